// Turrets: mounted guns a player takes over.  Spawning (map, scripts and
// deployed bipod guns), taking and leaving a turret, the used turret's step
// of each server frame (aim within the arcs, firing, sounds), the idle gun's
// return to rest, the bipod's arcs beside walls, and the bone controller that
// turns the gun for clients and hit tests.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "animation/animation.h"
#include "database/db_records.h"
#include "universal/com_gamedata.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Runs mounted guns from spawn to release. A turret entity takes a record from this fixed table
// and G_FreeTurret gives it back. G_TurretUse ties user and gun together from both sides;
// G_TurretClientFrame then aims, places the user, fires and times the sounds, and StopUsing undoes
// the tie. With nobody at the gun, G_TurretIdleThink eases it toward the drop pitch sought by
// G_TurretInitThink. The gun angles in the entity state link these parts: use, frame and idle
// steps write them, and G_TurretController turns the bones by them.
TurretRecord g_turretRecords[MAX_TURRETS];

namespace
{
constexpr int SERVER_INSTANCE = 0;
constexpr int TURRET_CLIP_CONTENTS = 0x200004;
constexpr int TURRET_ENT_FLAG = 0x1000;
constexpr int TURRET_THINK_INTERVAL_MS = 50;
constexpr int TURRET_ANGLE_TRAJECTORY = 3;
constexpr int TURRET_DEFAULT_HEALTH = 100;
constexpr float TURRET_REST_DEGREES_PER_SECOND = 200.0f;
// Counting from 0 in steps of -3 degrees, 31 steps reach -90.
constexpr int DROP_PITCH_STEPS = 31;
constexpr float DROP_PITCH_STEP = -3.0f;
constexpr int DROP_PITCH_TRACE_MASK = 0x811;

constexpr int EF_TELEPORT_TOGGLE = 0x2;
constexpr int EF_TURRET_FIRING = 0x40;
constexpr int EF_TURRET_PRONE = 0x100;
constexpr int EF_TURRET_DUCK = 0x200;
// Either bit means that a turret is in use, and which of them stay set depends on the stance.
// Tests therefore use the pair, and release clears both.
constexpr int EF_USING_TURRET = EF_TURRET_PRONE | EF_TURRET_DUCK;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int MANTLE_NO_DUCK_ON_TURRET = 0x200;

constexpr int VIEWLOCK_ON_TURRET = 1;
// Stands only until the user's next frame, which puts VIEWLOCK_ON_TURRET back.
constexpr int VIEWLOCK_FIRED = 2;
constexpr int FIRETYPE_SINGLE_SHOT = 1;
constexpr int TURRET_STANCE_DUCK = 1;
constexpr int TURRET_STANCE_PRONE = 2;

// The player body a bipod gun must leave room for: the player's movement mask
// less the player-clip and vehicle-clip bits.
constexpr int BIPOD_SWEEP_MASK = PLAYER_CLIP_MASK & ~0x02010000;
constexpr float BIPOD_RADIUS_EXTRA = 24.0f;
constexpr float BIPOD_PRONE_RADIUS_EXTRA = 30.0f;
constexpr float BIPOD_SWEEP_RAISE = 4.0f;
constexpr float BIPOD_SWEEP_WIDEN = 5.0f;
constexpr float BIPOD_GROUND_DEPTH_RIGHT = 14.0f;
constexpr float BIPOD_GROUND_DEPTH_LEFT = 8.0f;

constexpr int PRONE_VIEW_HEIGHT = 11;
constexpr int CROUCH_VIEW_HEIGHT = 40;
constexpr int STAND_VIEW_HEIGHT = 60;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Moves value toward target by at most step.
float Approach(float value, float target, float step)
{
    // Wrapping the difference makes the turn go the short way: from 170 toward -170 with a step of
    // 5 the result is 175. The sum itself is not wrapped, so 178 becomes 183.
    const float delta = Math_WrapAngle180(target - value);
    if (delta > step)
        return value + step;
    if (delta < -step)
        return value - step;
    return target;
}

// Null when nobody owns the turret or the owner is not a client, so callers may use user->client
// without a test.
gentity *TurretUser(const gentity *turret)
{
    gentity *user = EntHandle_Target(turret->r.ownerNum);
    return user && user->client ? user : nullptr;
}

const WeaponDef *TurretWeapon(const gentity *turret) { return BG_GetWeaponDef(turret->s.weapon); }

int ElapsedFrameTime()
{
    const int dt = level.time - level.previousTime;
    // Never negative, so a clock that steps back cannot lengthen a fire delay or a sound.
    return dt > 0 ? dt : 0;
}

// The loop fire sound plays while loopSoundTime lasts; when it runs out the
// stop sound plays once.
void UpdateFireSounds(gentity *turret, int dt)
{
    if (!Dvar_GetBool(g_UseServerTurretSound))
        return;
    TurretRecord *t = turret->turret;
    // A time of 0 means the loop has already ended, so the stop sound cannot repeat. With 150 ms
    // left and steps of 50, the loop holds for two calls and the third plays the stop sound.
    if (t->loopSoundTime > 0)
    {
        turret->s.loopSound = t->loopFireSound;
        t->loopSoundTime -= dt;
        if (t->loopSoundTime <= 0)
        {
            t->loopSoundTime = 0;
            turret->s.loopSound = 0;
            G_PlaySoundAliasEvent(turret, t->stopFireSound);
        }
    }
}

// Turns two limits around the turret's angle into a middle and a half width. For a turret at 90
// with limits -45 and 30, the range is 37.5 and the base 90 + 30 - 37.5 = 82.5, which covers 45 to
// 120.
void ClampRangeAndBase(float turretAngle, float arcMin, float arcMax, float *base, float *range)
{
    *range = Math_WrapAngle180((std::fabs(arcMin) + std::fabs(arcMax)) * 0.5f);
    *base = Math_WrapAngle360(turretAngle + arcMax - *range);
}

uint16_t WeaponSound(const SoundAliasList *sound)
{
    // Index 0 stands for no sound, whether the weapon has no list or the list has no name.
    return sound && sound->aliasName ? G_SoundConfigIndex(sound->aliasName) : 0;
}

// A turret weapon usable now: registered (while the level initialises it is
// loaded and registered here), of the turret class.
int UsableTurretWeapon(const char *weaponName)
{
    const int weapon = G_FindOrRegisterWeapon(weaponName);
    // Weapon 0 is ruled out first, before its definition is looked at. These are the conditions
    // under which G_SpawnTurret would raise an error.
    if (!weapon || BG_GetWeaponDef(weapon)->weaponClass != WEAPCLASS_TURRET ||
        (!level.initializing && !itemRegistered[weapon]))
        return 0;
    return weapon;
}

// Only finds a record. It stays free until G_SpawnTurret sets inUse, so two searches in a row give
// the same one.
TurretRecord *FreeTurretRecord()
{
    for (TurretRecord &t : g_turretRecords)
        if (!t.inUse)
            return &t;
    return nullptr;
}

// The arc's key of the block being spawned, or the weapon's value.
float SpawnArc(const char *key, float weaponValue)
{
    float value = 0.0f;
    // Keys are read only while a map block is being spawned; a turret from a script or a player
    // has the weapon's arcs.
    if (level.spawnVars.spawnVarsValid && G_LevelSpawnVarFloat(key, "0", &value))
        return value;
    return weaponValue;
}

// The end point of a bipod arc, seen from behind the gun.
void BipodArcPoint(const float *center, float turretYaw, float arc, float radius, float z, float *out)
{
    float s;
    float c;
    // The half turn moves the point to the user's side of the gun: at yaw 0, arc 0 and radius 74
    // it lies 74 units along negative x from the centre.
    Math_YawSinCos(turretYaw + 180.0f + arc, &s, &c);
    out[0] = center[0] + c * radius;
    out[1] = center[1] + s * radius;
    out[2] = z;
}

// Narrows a bipod arc: the player's widened body is swept from start to the
// arc's end, then the end is stepped back toward the centre in thirds until
// the ground lies within depth below it.
float NarrowBipodArc(gentity *player, const float *center, float turretYaw, float arc, float radius, const float *start,
                     float depth)
{
    // The body is widened to the sides only; its height stays the player's own.
    const float mins[3] = {player->r.mins[0] - BIPOD_SWEEP_WIDEN, player->r.mins[1] - BIPOD_SWEEP_WIDEN,
                           player->r.mins[2]};
    const float maxs[3] = {player->r.maxs[0] + BIPOD_SWEEP_WIDEN, player->r.maxs[1] + BIPOD_SWEEP_WIDEN,
                           player->r.maxs[2]};
    float end[3];
    BipodArcPoint(center, turretYaw, arc, radius, start[2], end);
    TraceResult trace{};
    G_TraceBox(&trace, start, mins, maxs, end, player->s.number, BIPOD_SWEEP_MASK, 0, 0);
    // The share of the straight sweep that was free is taken as the share of the arc: 45 degrees
    // stopped at 0.8 leave 36.
    if (trace.fraction < 1.0f)
        arc *= trace.fraction;

    // Measured after the cut and carrying the arc's sign: from -36 the step is -12, and the tries
    // are -36, -24 and -12 before the arc ends at 0.
    const float step = arc / 3.0f;
    const float footMins[3] = {-0.25f, -0.25f, 0.0f};
    const float footMaxs[3] = {0.25f, 0.25f, 8.0f};
    // An arc of 0 is accepted without a look at the ground.
    while (arc != 0.0f)
    {
        float point[3];
        BipodArcPoint(center, turretYaw, arc, radius, start[2], point);
        const float below[3] = {point[0], point[1], point[2] - depth};
        TraceResult ground{};
        G_TraceBox(&ground, point, footMins, footMaxs, below, player->s.number, BIPOD_SWEEP_MASK, 0, 0);
        if (ground.fraction < 1.0f)
            break;
        const float next = arc - step;
        // A changed sign or a remainder under 1e-4 counts as 0. Otherwise rounding could carry the
        // arc past the centre, and the loop would go on along the other side.
        arc = (next > 0.0f) != (arc > 0.0f) || std::fabs(next) < 1e-4f ? 0.0f : next;
    }
    return arc;
}

// Ends the use of a turret. With no user left it still silences the gun and clears its marks. When
// freeDeployed is set, a deployed gun no longer exists on return.
void StopUsing(gentity *turret, bool freeDeployed)
{
    TurretRecord *t = turret->turret;
    // Looked up first, because the owner handle that leads to the user is cleared further down.
    gentity *user = TurretUser(turret);
    t->loopSoundTime = 0;
    turret->s.loopSound = 0;
    if (user)
    {
        GameClient *client = user->client;
        PlayerNetState &ps = client->ps;
        // -1 means that there is no stance to restore; 0, 1 and 2 are standing, crouched and
        // prone. Resetting it afterwards keeps the stance event to one per use.
        if (t->priorStance >= 0)
        {
            int event = EV_STANCE_FORCE_STAND;
            // Both stance flags are cleared first, so the branches below need only add the saved
            // one.
            ps.pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
            ps.viewHeightTarget = STAND_VIEW_HEIGHT;
            if (t->priorStance == 2)
            {
                ps.pm_flags |= PMF_PRONE;
                ps.viewHeightTarget = PRONE_VIEW_HEIGHT;
                event = EV_STANCE_FORCE_PRONE;
            }
            else if (t->priorStance == 1)
            {
                ps.pm_flags |= PMF_CROUCHED;
                ps.viewHeightTarget = CROUCH_VIEW_HEIGHT;
                event = EV_STANCE_FORCE_CROUCH;
            }
            G_QueueEntityEvent(user, event, 0);
            t->priorStance = -1;
        }
        // Copied out because G_PlacePlayerAt changes the player state that these angles come from.
        const float angles[3] = {ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]};
        G_PlacePlayerAt(user, t->userPosition, angles);
        // Once these bits are gone, G_PlayerTurret no longer finds a turret for this player.
        ps.eFlags &= ~EF_USING_TURRET;
        ps.viewlocked = 0;
        ps.viewlocked_entNum = ENTITYNUM_NONE;
        user->active = 0;
        user->s.otherEntityNum = 0;
        Com_PrintToChannel(CON_CHANNEL_CLIENT, "G_ClientStopUsingTurret: Player %i %s is unlinking from turret.\n",
                           user->s.number, client->clientState.name);
    }
    turret->active = 0;
    EntHandle_Set(&turret->r.ownerNum, nullptr);
    // Covers a user who leaves before their first frame at the gun has cleared the mark.
    t->flags &= ~TURRET_FLAG_NEWLY_TAKEN;
    // Has to come last, as nothing may touch the turret after it is freed.
    if (freeDeployed && turret->classname == scr_const.deployed_turret)
        G_FreeEntity(turret);
}

// The shot of the used turret along the user's view, from the eye out to the
// distance of the turret's flash tag.
void FireTurret(gentity *turret, gentity *user)
{
    TurretRecord *t = turret->turret;
    GameClient *client = user->client;
    PlayerNetState &ps = client->ps;
    WeaponDef *weapDef = BG_GetWeaponDef(turret->s.weapon);
    // Remembers the pull of the trigger, so that G_TurretClientFrame can hold back a single-shot
    // gun until the button is let go.
    t->fireHeld = 1;
    int fireTime = weapDef->fireTime;
    // The perk scales the delay, rounded to whole milliseconds: 100 ms at a multiplier of 0.75
    // becomes 75. A turret with the vehicle bit keeps the weapon's own time.
    if ((ps.perks & (1 << PERK_ROF)) && !(turret->s.lerp.eFlags & EF_IN_VEHICLE))
        fireTime = static_cast<int>(std::lround(fireTime * Dvar_GetFloat(perk_weapRateMultiplier)));
    t->fireDelay = fireTime;
    // Lasts three fire intervals and is renewed by each shot, so the loop does not break off
    // between the shots of steady fire.
    t->loopSoundTime = 3 * fireTime;

    WeaponFireParams params{};
    params.weaponDef = weapDef;
    G_PlayerEyePosition(&ps, params.muzzle);
    Math_AnglesToVectors(ps.viewangles, params.forward, params.right, params.up);
    float flash[3];
    if (!G_GetEntityTagOriginByName(turret, scr_const.tag_flash, flash))
        Com_RaiseError(ERR_DROP, "\025Couldn't find %s on turret (entity %d, classname '%s').", "tag_flash",
                       turret->s.number, turret->classname ? Scr_StringText(turret->classname, SERVER_INSTANCE) : "");
    // The shot starts on the line of sight and not at the flash tag: with the tag 40 units from
    // the eye, the muzzle lies 40 units straight ahead of the eye.
    const float reach = Math_DistanceVec3(params.muzzle, flash);
    for (int k = 0; k < 3; k++)
        params.muzzle[k] += params.forward[k] * reach;
    Math_CopyVec3(params.forward, params.gunForward);

    const float zero[3] = {0.0f, 0.0f, 0.0f};
    if (weapDef->weaponType == WEAPTYPE_BULLET)
        g_weaponFireServices.fireBullet(user, t->playerSpread, &params, turret, level.time);
    else if (weapDef->weaponType == WEAPTYPE_GAS)
        G_FireFlameWeapon(user, &params);
    else
        G_FireRocketWeapon(user, turret->s.weapon, t->playerSpread, &params, zero, nullptr, zero);
    G_QueueEntityEvent(turret, EV_FIRE_WEAPON_MOUNTED_MG, user->s.number);
    // Only in the deployed state does a shot cost ammunition here, and it comes from the clip of
    // the weapon the player holds. The clip index is checked before use and the count does not
    // drop below 0.
    if (ps.weaponstate == WEAPSTATE_DEPLOYED)
    {
        const int clip = BG_WeaponClipIndex(ps.weapon);
        if (clip >= 0 && clip < MAX_WEAPONS && ps.ammoclip[clip] > 0)
            ps.ammoclip[clip]--;
    }
    ps.viewlocked = VIEWLOCK_FIRED;
    // Marks the frame of a shot: G_UpdateTurretHeat reads the bit, and the next client or idle
    // step clears it.
    turret->s.lerp.eFlags |= EF_TURRET_FIRING;
}

// Stands the user behind the gun by the turret animations of its legs: the
// legs node's children are height layers, each a row of yaw poses across the
// gun's arcs.  The layers that bracket the user's height under the weapon
// tag and the yaw poses that bracket the gun's yaw are blended; the root
// motion of that blend, turned by the gun's yaw and offset from the weapon
// tag, places the user, its height set from the aim point so that the eye
// sits behind the gun.
void PlaceUserBehindGun(gentity *turret, gentity *user)
{
    const int clientNum = G_EntityNumber(user);
    // The number indexes clientAnimInfo below, so it is tested first. Each early return in this
    // function comes before the user's origin or angles are written.
    if (clientNum < 0 || clientNum >= BG_MAX_CLIENTS || !bgs || !bgs->animSet)
        return;
    const ClientAnimInfo *ci = &level_bgs.clientAnimInfo[clientNum];
    const PlayerAnim *anim = ci->legs.animation;
    if (!ci->infoValid || !anim || !(anim->flags & ANIMFL_TURRET) || !DObj_FindForServerEntity(turret->s.number))
        return;
    float weaponTag[4][3];
    if (!G_GetEntityTagOrientationByName(turret, scr_const.tag_weapon, weaponTag))
    {
        Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP,
                           "WARNING: aborting player positioning on turret since '%s' does not exist\n", "tag_weapon");
        return;
    }
    DObj *playerObj = DObj_FindForServerEntity(clientNum);
    if (!playerObj)
        return;

    Orientation frame;
    // The sums are done in the turret's own frame and turned to the world at the end, so they also
    // hold for a tilted mount.
    Math_CopyVec3(turret->r.currentOrigin, frame.origin);
    Math_AnglesToAxisMatrix(turret->r.currentAngles, frame.axis);
    Orientation weapon;
    G_TagToLocalOrientation(frame, weaponTag, &weapon);
    float weaponAngles[3];
    Math_AnglesFromAxis(weapon.axis, weaponAngles);
    const float yaw = weaponAngles[1];

    const bool inVehicle = (user->s.lerp.eFlags & EF_IN_VEHICLE) != 0;
    const WeaponDef *weapDef = TurretWeapon(turret);
    const float arcSpan = weapDef->rightArc + weapDef->leftArc;
    const auto yawPosition = [&](int poseCount) {
        // The middle pose is used in a vehicle and also when the weapon has no arc, where the
        // division below would be by zero.
        if (inVehicle || arcSpan <= 0.0f)
            return G_MiddlePosePosition(poseCount);
        // Spreads the arc evenly over the poses: with 45 degrees to each side and 5 poses, yaw -45
        // gives 0, yaw 0 gives 2 and yaw 45 gives 4.
        return (weapDef->rightArc + yaw) * static_cast<float>(poseCount - 1) / arcSpan;
    };
    PlayerNetState &ps = user->client->ps;
    float fromTurret[3];
    Math_SubtractVec3(ps.origin, frame.origin, fromTurret);
    // The user's height along the turret's up axis, counted from the weapon tag; it selects the
    // layers to blend.
    const float needed = Math_DotVec3(fromTurret, frame.axis[2]) - weapon.origin[2];
    if (!G_BlendPlayerAnimHeightLayers(playerObj, bgs->animSet, anim, needed, yawPosition))
        return;
    // The animation's place in the array also serves as its node number in the tree.
    const int node = static_cast<int>(anim - bgs->anims);

    // The user's height: the aim point pulled back along its forward axis by
    // the pivot offset, lowered by the animation's vertical motion.
    float aimTag[4][3];
    float aimHeight = weapon.origin[2];
    if (G_GetEntityTagOrientationByName(turret, scr_const.tag_aim, aimTag))
    {
        Orientation aim;
        G_TagToLocalOrientation(frame, aimTag, &aim);
        aimHeight = aim.origin[2] - aim.axis[0][2] * turret->s.lerp.u.turret.pivotOffset;
    }
    float rotation[2];
    float translation[3];
    // Reads the root motion of the goal weights, so it must follow the blend call that sets them.
    XAnim_CalcTreeGoalDelta(playerObj, node, rotation, translation);
    float yawSin;
    float yawCos;
    Math_YawSinCos(yaw, &yawSin, &yawCos);
    // Turns the motion by the gun's yaw around the weapon tag: at yaw 90 a motion of (-30, 0)
    // becomes (0, -30).
    const float local[3] = {weapon.origin[0] + translation[0] * yawCos - translation[1] * yawSin,
                            weapon.origin[1] + translation[0] * yawSin + translation[1] * yawCos,
                            aimHeight + translation[2]};
    // The pair holds the sine and cosine of half the turn, hence the doubling: (0.707, 0.707) is 2
    // * 45 = 90 degrees.
    const float motionYaw = 2.0f * std::atan2(rotation[0], rotation[1]) * (180.0f / static_cast<float>(M_PI));
    const float localAngles[3] = {0.0f, motionYaw + yaw, 0.0f};

    float world[3];
    Math_OrientPointToWorld(&frame, local, world);
    Math_CopyVec3(world, ps.origin);
    G_SetEntityOrigin(user, ps.origin);
    // In a vehicle only the position follows the gun, and the body's angles are left alone.
    if (!inVehicle)
    {
        float localAxis[3][3];
        Math_AnglesToAxisMatrix(localAngles, localAxis);
        float worldAxis[3][3];
        for (int k = 0; k < 3; k++)
            Math_OrientVectorToWorld(&frame, localAxis[k], worldAxis[k]);
        Math_AnglesFromAxis(worldAxis, user->r.currentAngles);
    }
    // Links the user again, now at the new origin.
    SV_AddEntityToWorld(user);
}
}  // namespace

// Marks every record free at once but leaves the pointers that entities hold into the table. Call
// it only when no turret entity is alive, or a record could serve two guns.
void G_ClearTurrets() { std::memset(g_turretRecords, 0, sizeof(g_turretRecords)); }

void SP_turret(gentity *ent)
{
    const char *weaponName = nullptr;
    if (!G_LevelSpawnVar("weaponinfo", "", &weaponName))
        Com_RaiseError(ERR_DROP, "\025no weaponinfo specified for turret");
    G_SpawnTurret(ent, weaponName);
}

// Null means that the weapon is accepted. The tests match those of UsableTurretWeapon, with a
// reason added, so a change to one belongs in the other as well.
const char *G_TurretWeaponRefusal(int weapon, const char *weaponName)
{
    if (BG_GetWeaponDef(weapon)->weaponClass != WEAPCLASS_TURRET)
        return Com_FormatTemp(
            "G_SpawnTurret: weapon '%s' isn't a turret. This usually indicates that the weapon failed to load.",
            weaponName);
    if (!level.initializing && !itemRegistered[weapon])
        return Com_FormatTemp("turret '%s' not precached", weaponName);
    return nullptr;
}

void G_SpawnTurret(gentity *ent, const char *weaponName)
{
    TurretRecord *t = FreeTurretRecord();
    if (!t)
        Com_RaiseError(ERR_DROP, "\025G_SpawnTurret: max number of turrets (%d) exceeded", MAX_TURRETS);
    // A record may have served another gun, so its old heat, sounds and flags are wiped before it
    // is marked as taken.
    std::memset(t, 0, sizeof(*t));
    t->inUse = 1;
    ent->turret = t;

    const int weapon = G_FindOrRegisterWeapon(weaponName);
    if (!weapon)
        Com_RaiseError(ERR_DROP, "\025bad weaponinfo '%s' specified for turret", weaponName);
    ent->s.weapon = weapon;
    ent->s.weaponModel = 0;
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    if (const char *refusal = G_TurretWeaponRefusal(weapon, weaponName))
        Scr_RaiseError(refusal, SERVER_INSTANCE);

    t->fireDelay = 0;
    t->stance = weapDef->stance;
    t->priorStance = -1;
    t->loopSoundTime = 0;
    t->loopFireSound = WeaponSound(weapDef->loopFireSound);
    t->loopFireSoundPlayer = WeaponSound(weapDef->loopFireSoundPlayer);
    t->stopFireSound = WeaponSound(weapDef->stopFireSound);
    t->stopFireSoundPlayer = WeaponSound(weapDef->stopFireSoundPlayer);
    t->flags = TURRET_FLAGS_SPAWNED;
    // Tells G_TurretInitThink that the drop pitch has still to be measured.
    t->dropPitch = TURRET_DROP_PITCH_UNKNOWN;
    t->lastThinkTime = level.time;

    const float rightArc = SpawnArc("rightarc", weapDef->rightArc);
    const float leftArc = SpawnArc("leftarc", weapDef->leftArc);
    const float topArc = SpawnArc("toparc", weapDef->topArc);
    const float bottomArc = SpawnArc("bottomarc", weapDef->bottomArc);
    // Right and top become negative limits, left and bottom positive ones, so 0 always lies within
    // them. A right arc of 45 is stored as -45, and one of -10 as 0.
    t->arcMinYaw = std::min(-rightArc, 0.0f);
    t->arcMaxYaw = std::max(leftArc, 0.0f);
    t->arcMinPitch = std::min(-topArc, 0.0f);
    t->arcMaxPitch = std::max(bottomArc, 0.0f);

    // Health given to the entity earlier is kept; only 0 takes the default.
    if (!ent->health)
        ent->health = TURRET_DEFAULT_HEALTH;
    int damage = weapDef->damage;
    float spread = weapDef->playerSpread;
    // Keys of the map block take precedence over the weapon's damage and spread, and negative
    // results are raised to 0 below.
    if (level.spawnVars.spawnVarsValid)
    {
        int keyDamage = 0;
        if (G_LevelSpawnVarInt("damage", "0", &keyDamage))
            damage = keyDamage;
        float keySpread = 0.0f;
        if (G_LevelSpawnVarFloat("playerSpread", "0", &keySpread))
            spread = keySpread;
    }
    ent->dmg = std::max(damage, 0);
    t->playerSpread = std::max(spread, 0.0f);

    ent->r.contents = TURRET_CLIP_CONTENTS;
    ent->r.svFlags = 0;
    ent->s.eType = ET_MOUNTED_MG;
    ent->flags |= TURRET_ENT_FLAG;
    // Builds the animated object, which the tag lookups of the first think rely on.
    G_RebuildEntityDObj(ent);
    const float mins[3] = {-32.0f, -32.0f, 0.0f};
    const float maxs[3] = {32.0f, 32.0f, 56.0f};
    Math_CopyVec3(mins, ent->r.mins);
    Math_CopyVec3(maxs, ent->r.maxs);
    G_SetEntityOrigin(ent, ent->r.currentOrigin);
    G_SetEntityAngles(ent, ent->r.currentAngles);
    for (float &angle : ent->s.lerp.u.turret.gunAngles)
        angle = 0.0f;
    ent->s.lerp.apos.trType = TURRET_ANGLE_TRAJECTORY;
    // The first think, one interval from now, goes to G_TurretInitThink, which then hands over to
    // the normal handler.
    ent->handler = ENT_HANDLER_TURRET_INIT;
    ent->thinkTime = level.time + TURRET_THINK_INTERVAL_MS;
    ent->takedamage = 0;
    SV_AddEntityToWorld(ent);
}

gentity *G_SpawnTurretEntity(uint16_t classname, const float *origin, const char *weaponName)
{
    // A player deploying a gun must not be able to end the map: without a
    // free record or a usable turret weapon nothing is spawned.
    if (!FreeTurretRecord() || !UsableTurretWeapon(weaponName))
        return nullptr;
    gentity *ent = G_Spawn();
    Scr_StringSlotAssign(&ent->classname, classname, SERVER_INSTANCE);
    G_SetEntityOrigin(ent, origin);
    G_SpawnTurret(ent, weaponName);
    return ent;
}

// Takes effect when the gun is next taken, because G_TurretUse reads the stance at that moment. An
// entity without a record is left alone.
void G_SetTurretStance(gentity *turret, int stance)
{
    if (turret->turret)
        turret->turret->stance = stance;
}

void G_SetEntityModelAndRelink(gentity *ent, const char *modelName)
{
    // The model comes first, as the object is built from it, and the entity is linked last with
    // both in place.
    G_SetEntityModel(ent, modelName);
    G_RebuildEntityDObj(ent);
    SV_AddEntityToWorld(ent);
}

int G_TurretCanBeUsedBy(const gentity *turret, const gentity *player)
{
    const TurretRecord *t = turret->turret;
    if (turret->active || !t || !player->client)
        return 0;
    // The player has to be behind the gun, so the middle of the arc is compared with the direction
    // from player to turret. For a gun at yaw 0 with limits of -45 and 45, a player at (-50, 0) is
    // 0 degrees off and accepted, while one at (0, -50) is 90 degrees off and refused.
    const float centerYaw = turret->r.currentAngles[1] + (t->arcMinYaw + t->arcMaxYaw) * 0.5f;
    const float halfArc = (std::fabs(t->arcMinYaw) + std::fabs(t->arcMaxYaw)) * 0.5f;
    float forward[2];
    float right[2];
    Math_YawToVec2Pair(centerYaw, forward, right);
    float toTurret[2] = {turret->r.currentOrigin[0] - player->r.currentOrigin[0],
                         turret->r.currentOrigin[1] - player->r.currentOrigin[1]};
    Math_NormalizeVec2(toTurret);
    // Rounding can push the product of two unit vectors slightly past 1, where acos gives no
    // number.
    const float dot = Clamp(forward[0] * toTurret[0] + forward[1] * toTurret[1], -1.0f, 1.0f);
    if (std::acos(dot) * static_cast<float>(1.0 / MATH_DEG2RAD) > halfArc)
        return 0;
    const PlayerNetState &ps = player->client->ps;
    // A running grenade timer rules the player out, as does having no ground underfoot in the last
    // test.
    if (ps.grenadeTimeLeft)
        return 0;
    return ps.groundEntityNum != ENTITYNUM_NONE ? 1 : 0;
}

// Ties user and gun together without asking about arc, grenade or ground, which is the part of
// G_TurretCanBeUsedBy.
void G_TurretUse(gentity *ent, gentity *other, gentity *)
{
    TurretRecord *t = ent->turret;
    if (!t || !other || !other->client)
        return;
    PlayerNetState &ps = other->client->ps;
    ent->active = 1;
    other->active = 1;
    // The turret's owner handle and the player's viewlocked_entNum must point at each other, or
    // G_PlayerTurret finds no turret.
    EntHandle_Set(&ent->r.ownerNum, other);
    other->flags |= FL_TURRET_OWNER;
    ps.viewlocked = VIEWLOCK_ON_TURRET;
    ps.viewlocked_entNum = ent->s.number;
    t->flags |= TURRET_FLAG_NEWLY_TAKEN;
    // StopUsing puts the user back here, so the spot is saved before the first frame moves them
    // behind the gun.
    Math_CopyVec3(ps.origin, t->userPosition);
    ent->s.otherEntityNum = other->s.number;
    other->s.otherEntityNum = ent->s.number;

    t->priorStance = (ps.pm_flags & PMF_PRONE) ? 2 : ((ps.pm_flags & PMF_CROUCHED) ? 1 : 0);
    // Both bits go on and the stance then takes one off; a stance that matches neither case keeps
    // both. The mantle flag forces the prone bit even for a crouching gun.
    ps.eFlags |= EF_USING_TURRET;
    if (t->stance == TURRET_STANCE_PRONE || (ps.mantleState.flags & MANTLE_NO_DUCK_ON_TURRET))
        ps.eFlags &= ~EF_TURRET_DUCK;
    else if (t->stance == TURRET_STANCE_DUCK)
        ps.eFlags &= ~EF_TURRET_PRONE;

    float *gun = ent->s.lerp.u.turret.gunAngles;
    // The view is taken relative to the mount and wrapped before it is clamped: a view yaw of 10
    // at a turret facing 350 counts as 20, not -340.
    gun[0] = Clamp(Math_WrapAngle180(ps.viewangles[0] - ent->r.currentAngles[0]), t->arcMinPitch, t->arcMaxPitch);
    gun[1] = Clamp(Math_WrapAngle180(ps.viewangles[1] - ent->r.currentAngles[1]), t->arcMinYaw, t->arcMaxYaw);
    gun[2] = 0.0f;

    // Holds the player's own view to the turret's arcs, in world angles.
    ClampRangeAndBase(ent->r.currentAngles[0], t->arcMinPitch, t->arcMaxPitch, &ps.viewAngleClampBase[0],
                      &ps.viewAngleClampRange[0]);
    ClampRangeAndBase(ent->r.currentAngles[1], t->arcMinYaw, t->arcMaxYaw, &ps.viewAngleClampBase[1],
                      &ps.viewAngleClampRange[1]);

    // Comes after the stance bits and view limits, because it reads EF_TURRET_PRONE and may
    // replace the yaw limits just set.
    if (ent->classname == scr_const.deployed_turret)
        G_TurretSetBipodArcs(other, ent);
}

// Narrows only the yaw limits of the player's view. The record keeps its arcs, so the next user
// starts from the full width again.
void G_TurretSetBipodArcs(gentity *player, gentity *turret)
{
    TurretRecord *t = turret->turret;
    float aim[4][3];
    float weapon[4][3];
    // A model that lacks either tag keeps the pivot offset it already has.
    if (G_GetEntityTagOrientationByName(turret, scr_const.tag_aim, aim) &&
        G_GetEntityTagOrientationByName(turret, scr_const.tag_weapon, weapon))
        turret->s.lerp.u.turret.pivotOffset = Math_DistanceVec3(aim[3], weapon[3]) - Dvar_GetFloat(g_turretBipodOffset);

    PlayerNetState &ps = player->client->ps;
    const float *center = turret->r.currentOrigin;
    const float turretYaw = turret->r.currentAngles[1];
    float toPlayer[2] = {ps.origin[0] - center[0], ps.origin[1] - center[1]};
    // The call returns the length and leaves a unit vector in toPlayer, which the start point
    // below needs. A player 50 units away gets a radius of 74, or 104 when prone.
    float radius = Math_NormalizeVec2(toPlayer) + BIPOD_RADIUS_EXTRA;
    if (ps.eFlags & EF_TURRET_PRONE)
        radius += BIPOD_PRONE_RADIUS_EXTRA;
    const float start[3] = {center[0] + toPlayer[0] * radius, center[1] + toPlayer[1] * radius,
                            ps.origin[2] + BIPOD_SWEEP_RAISE};
    const float right =
        NarrowBipodArc(player, center, turretYaw, t->arcMinYaw, radius, start, BIPOD_GROUND_DEPTH_RIGHT);
    const float left = NarrowBipodArc(player, center, turretYaw, t->arcMaxYaw, radius, start, BIPOD_GROUND_DEPTH_LEFT);
    // The exact comparison holds because NarrowBipodArc returns its argument untouched when
    // nothing stood in the way. The limits from G_TurretUse then stay.
    if (right == t->arcMinYaw && left == t->arcMaxYaw)
        return;
    // With the turret at 90, right -30 and left 45, the range is 37.5 and the base 97.5, so the
    // view runs from 60 to 135.
    ps.viewAngleClampRange[1] = Math_WrapAngle180((std::fabs(right) + std::fabs(left)) * 0.5f);
    ps.viewAngleClampBase[1] = Math_WrapAngle360(turretYaw + (right + left) * 0.5f);
}

void G_PlacePlayerAt(gentity *ent, const float *origin, const float *angles)
{
    // The player is taken out of the world for the move and put back only if they were in it, so
    // an unlinked player stays unlinked.
    const bool linked = ent->r.linked != 0;
    if (linked)
        SV_RemoveEntityFromWorld(ent);
    PlayerNetState &ps = ent->client->ps;
    Math_CopyVec3(origin, ps.origin);
    ps.origin[2] += 1.0f;
    // The bit is flipped, not set, so that each jump shows as a change and clients do not smooth
    // the movement.
    ps.eFlags ^= EF_TELEPORT_TOGGLE;
    G_SetPlayerViewAngles(ent, angles);
    if (!ent->tagLink)
        ent->r.currentAngles[0] = 0.0f;
    // The entity state is derived from the player state, so this waits until origin, bit and
    // angles have been changed.
    BG_EntityStateFromPlayerState(&ps, &ent->s, 1, ent->handler);
    G_SetEntityOrigin(ent, ps.origin);
    if (linked)
        SV_AddEntityToWorld(ent);
}

gentity *G_PlayerTurret(const gentity *player)
{
    if (!player->client)
        return nullptr;
    const PlayerNetState &ps = player->client->ps;
    // The number is tested here because it indexes g_entities next.
    if (!(ps.eFlags & EF_USING_TURRET) || ps.viewlocked_entNum < 0 || ps.viewlocked_entNum >= ENTITYNUM_WORLD)
        return nullptr;
    gentity *turret = &g_entities[ps.viewlocked_entNum];
    // The turret must name this player as its owner, so a lock left over from a gun that has
    // changed hands does not count. A turret returned from here has a record.
    return turret->turret && EntHandle_Target(turret->r.ownerNum) == player ? turret : nullptr;
}

// A deployed gun is freed by this call, so the pointer must not be used afterwards.
void G_ClientStopUsingTurret(gentity *turret)
{
    if (turret && turret->turret)
        StopUsing(turret, true);
}

void G_TurretClientFrame(gentity *turret)
{
    TurretRecord *t = turret->turret;
    gentity *user = TurretUser(turret);
    if (!t || !user)
        return;
    GameClient *client = user->client;
    PlayerNetState &ps = client->ps;
    // A user who is no longer marked active, is not playing or is in last stand loses the gun. The
    // return follows at once because the turret may have been freed.
    if (user->active != 1 || client->sessionState != SESS_STATE_PLAYING || ps.pm_type == MOVE_LAST_STAND)
    {
        G_ClientStopUsingTurret(turret);
        return;
    }
    const int dt = ElapsedFrameTime();

    ps.viewlocked = VIEWLOCK_ON_TURRET;
    ps.viewlocked_entNum = turret->s.number;
    float *gun = turret->s.lerp.u.turret.gunAngles;
    const float pitch = Math_WrapAngle180(ps.viewangles[0] - turret->r.currentAngles[0]);
    // The gun pitches only as far as the server's limits, and the rest goes to gun[2]: a pitch of
    // 50 under a limit of 30 is split into 30 and 20.
    gun[0] = Clamp(pitch, -Dvar_GetFloat(g_turretServerPitchMax), Dvar_GetFloat(g_turretServerPitchMin));
    gun[1] = Clamp(Math_WrapAngle180(ps.viewangles[1] - turret->r.currentAngles[1]), t->arcMinYaw, t->arcMaxYaw);
    gun[2] = pitch - gun[0];
    if (t->flags & TURRET_FLAG_NEWLY_TAKEN)
    {
        t->flags &= ~TURRET_FLAG_NEWLY_TAKEN;
        // Flipped once per taking, so clients jump to the gun's new angles instead of swinging it
        // there.
        turret->s.lerp.eFlags ^= EF_TELEPORT_TOGGLE;
    }
    // Done before any shot, since FireTurret measures from the user's eye.
    PlaceUserBehindGun(turret, user);

    // Cleared ahead of the fire test, so the bit stands only on frames that fire.
    turret->s.lerp.eFlags &= ~EF_TURRET_FIRING;
    t->fireDelay -= dt;
    if (t->fireDelay <= 0)
    {
        // Time beyond the delay is dropped, so shots fall on frame boundaries: with a fire time of
        // 70 and frames of 50 ms, the delay goes to 20, then to -30, and the gun fires every 100
        // ms.
        t->fireDelay = 0;
        // The button is looked at only when the delay has run out, so that is also when a release
        // is noticed.
        if (!(client->buttons & BUTTON_ATTACK) || (ps.pm_flags & PMF_FROZEN))
            t->fireHeld = 0;
        else if (!(TurretWeapon(turret)->fireType == FIRETYPE_SINGLE_SHOT && t->fireHeld))
            FireTurret(turret, user);
    }
    // Follows the shot, which renews the loop time that this call counts down.
    UpdateFireSounds(turret, dt);
}

void G_TurretInitThink(gentity *ent)
{
    TurretRecord *t = ent->turret;
    // Changing the handler makes this a one-time step. The next think is set before the early
    // return, so a gun without the tags still goes on to idle.
    ent->handler = ENT_HANDLER_TURRET;
    ent->thinkTime = level.time + TURRET_THINK_INTERVAL_MS;
    t->lastThinkTime = level.time;
    float aim[4][3];
    float butt[4][3];
    if (t->dropPitch != TURRET_DROP_PITCH_UNKNOWN || !G_GetEntityTagOrientationByName(ent, scr_const.tag_aim, aim) ||
        !G_GetEntityTagOrientationByName(ent, scr_const.tag_butt, butt))
        return;
    // The butt's offset from the aim point in the turret's own frame, turned
    // down step by step until the butt would meet something.
    float axis[3][3];
    Math_AnglesToAxisMatrix(ent->r.currentAngles, axis);
    float worldOffset[3];
    Math_SubtractVec3(butt[3], aim[3], worldOffset);
    // Dot products with the turret's axes bring the world offset into its own frame, where it can
    // be pitched by itself.
    const float local[3] = {Math_DotVec3(worldOffset, axis[0]), Math_DotVec3(worldOffset, axis[1]),
                            Math_DotVec3(worldOffset, axis[2])};
    for (int i = 0; i < DROP_PITCH_STEPS; i++)
    {
        const float pitch = DROP_PITCH_STEP * static_cast<float>(i);
        const float turn[3] = {pitch, 0.0f, 0.0f};
        float pitched[3][3];
        Math_AnglesToAxisMatrix(turn, pitched);
        float rotated[3];
        for (int k = 0; k < 3; k++)
            rotated[k] = pitched[0][k] * local[0] + pitched[1][k] * local[1] + pitched[2][k] * local[2];
        float end[3];
        for (int k = 0; k < 3; k++)
            end[k] = aim[3][k] + axis[0][k] * rotated[0] + axis[1][k] * rotated[1] + axis[2][k] * rotated[2];
        TraceResult trace{};
        G_TracePointHitModels(&trace, aim[3], end, ent->s.number, DROP_PITCH_TRACE_MASK, 0);
        // The first blocked step wins: an obstacle met at i = 5 gives a drop pitch of -15.
        if (trace.fraction < 1.0f)
        {
            t->dropPitch = pitch;
            return;
        }
    }
}

void G_TurretIdleThink(gentity *ent)
{
    TurretRecord *t = ent->turret;
    ent->thinkTime = level.time + TURRET_THINK_INTERVAL_MS;
    const int elapsed = std::max(level.time - t->lastThinkTime, 0);
    // Kept up to date even while the gun is in use, so the first idle step after release covers
    // one interval and not the whole time of use.
    t->lastThinkTime = level.time;
    if (ent->tagLink)
        G_UpdateAttachedEntityPosition(ent);
    // A used gun is aimed and timed by G_TurretClientFrame; turning it here as well would pull it
    // away from the user's aim.
    if (TurretUser(ent))
        return;
    UpdateFireSounds(ent, elapsed);
    ent->s.lerp.eFlags &= ~EF_TURRET_FIRING;

    // The gun returns to rest at a fixed angular speed over the real time
    // since the last think (10 degrees per think at 20 frames a second).
    const float step = TURRET_REST_DEGREES_PER_SECOND * static_cast<float>(elapsed) / 1000.0f;
    float *gun = ent->s.lerp.u.turret.gunAngles;
    // The whole pitch is the sum of both parts. With parts of 30 and 20, a drop pitch of -15 and a
    // step of 10, the whole goes from 50 to 40, gun[0] follows to 40 and gun[2] becomes 0.
    const float truePitch = Approach(gun[0] + gun[2], t->dropPitch, step);
    gun[0] = Approach(gun[0], truePitch, step);
    gun[2] = Math_WrapAngle180(truePitch - gun[0]);
    gun[1] = Approach(gun[1], 0.0f, step);
}

void G_TurretController(const gentity *ent, int *partBits)
{
    DObj *dobj = DObj_FindForServerEntity(G_EntityNumber(ent));
    if (!dobj)
        return;
    const auto *bones = reinterpret_cast<const uint32_t *>(partBits);
    const float *gun = ent->s.lerp.u.turret.gunAngles;
    const float u = ent->s.lerp.u.turret.pivotOffset;
    const float pitch = gun[0] * static_cast<float>(MATH_DEG2RAD);
    const float yaw = gun[1] * static_cast<float>(MATH_DEG2RAD);
    const float sp = std::sin(pitch);
    const float cp = std::cos(pitch);
    const float sy = std::sin(yaw);
    const float cy = std::cos(yaw);
    const float aimAngles[3] = {gun[0], gun[1], 0.0f};
    // Carries the aim bone along the gun's direction by the pivot offset: an offset of 10 gives
    // (10, 0, 0) at rest, (0, 10, 0) at yaw 90 and about (8.66, 0, -5) at pitch 30. The term with
    // -1.3 is zero when pitch or yaw is 0, so it only matters when both are turned.
    const float translation[3] = {u * cp + (cy - 1.0f) * (1.0f - cp) * u * -1.3f + u * (cy - 1.0f), u * sy * cp,
                                  -u * sp};
    const int aim = SV_GetEntityBoneIndex(ent, scr_const.tag_aim);
    // A model without one of these tags simply goes without that turn; the other bones are still
    // set.
    if (aim >= 0)
        DObj_OverrideBoneMatrix(dobj, bones, aim, translation, aimAngles);
    const int aimAnimated = SV_GetEntityBoneIndex(ent, scr_const.tag_aim_animated);
    if (aimAnimated >= 0)
        DObj_OverrideBoneRotation(dobj, bones, aimAnimated, aimAngles);
    // The flash bone takes the part of the pitch that the server's limits kept from the gun
    // itself.
    const float flashAngles[3] = {gun[2], 0.0f, 0.0f};
    const int flash = SV_GetEntityBoneIndex(ent, scr_const.tag_flash);
    if (flash >= 0)
        DObj_OverrideBoneRotation(dobj, bones, flash, flashAngles);
}

void G_FreeTurret(gentity *ent)
{
    // Comes first because StopUsing works on the record. It passes false so that the release does
    // not free an entity that is already being given up.
    if (TurretUser(ent))
        StopUsing(ent, false);
    ent->active = 0;
    ent->turret->inUse = 0;
    ent->turret = nullptr;
}

void G_UpdateTurretHeat(gentity *player, int dt)
{
    const gentity *turret = G_PlayerTurret(player);
    if (!turret)
        return;
    const WeaponDef *weapDef = TurretWeapon(turret);
    // The firing bit is set only on frames with a shot, so holding the trigger between shots adds
    // no heat here.
    if (!weapDef->overheatWeapon || !(turret->s.lerp.eFlags & EF_TURRET_FIRING))
        return;
    TurretRecord *t = turret->turret;
    // The rate counts per second: a rate of 40 over 50 ms adds 2.
    t->heat += static_cast<float>(dt) * weapDef->overheatRate / 1000.0f;
    // Heat is capped at 100, and reaching the cap marks the gun as overheated.
    if (t->heat >= 100.0f)
    {
        t->heat = 100.0f;
        t->overheated = 1;
    }
}

// Gives the arc in world degrees without wrapping: a turret at 350 with a limit of 45 reports 395.
// On false the outputs are left untouched.
bool G_TurretYawArc(const gentity *ent, float *minYaw, float *maxYaw)
{
    if (!ent || !ent->turret)
        return false;
    *minYaw = ent->r.currentAngles[1] + ent->turret->arcMinYaw;
    *maxYaw = ent->r.currentAngles[1] + ent->turret->arcMaxYaw;
    return true;
}
