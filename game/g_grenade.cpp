// Grenades: the bouncing missiles.  Their launch with a fuse a player may
// have cooked, the gravity flight with an optional tumble, the bounce or stop
// on each surface by the weapon's bounce tables and stickiness, the warning
// to players near a grenade that came to rest, the sticking of stick-to-all
// grenades to what they strike, and the smoke grenade that waits for landing
// before it bursts.  The flight, impact and explosion around these steps are
// the missile code's.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_combat_local.h"

#include "collision/collision.h"
#include "physobjects/physobjects.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/math_bounds.h"
#include "universal/math_vector.h"

#include "database/db_records.h"

#include <cmath>

namespace
{
// A tumbling grenade's pitch spin (degrees per second), either sign.
constexpr float TUMBLE_PITCH_SPEED_MIN = 320.0f;
constexpr float TUMBLE_PITCH_SPEED_MAX = 800.0f;
constexpr float TUMBLE_ROLL_SPEED_MIN = 180.0f;
constexpr float TUMBLE_ROLL_SPEED_MAX = 540.0f;
// A tumble starts with the nose this far below the flight direction.
constexpr float TUMBLE_PITCH_OFFSET = 120.0f;
// A bounce moves the grenade this far off the surface.
constexpr float BOUNCE_LIFT = 0.1f;
// Surfaces with a normal's z above this turn the spin toward the slope.
constexpr float TUMBLE_SLOPE_NORMAL_Z = 0.1f;
// The actor joint a grenade sticks to when the hit location names none.
constexpr const char ACTOR_FALLBACK_JOINT[] = "j_knee_ri";
constexpr const char DECOY_WEAPON_NAME[] = "decoy_noisemaker";
// The think time of a smoke grenade that waits for landing: already past,
// so it thinks again the next frame.
constexpr int SMOKE_GRENADE_RETHINK_TIME = 50;

const WeaponDef *GrenadeWeaponDef(const gentity *ent) { return BG_GetWeaponDef(ent->s.weapon); }

// The level time inside the last frame at which the trace's fraction of the move was reached.
int HitTime(const TraceResult *trace)
{
    return level.previousTime + static_cast<int>((level.time - level.previousTime) * trace->fraction);
}

gentity *StruckEntity(const TraceResult *trace)
{
    const int number = CM_TraceHitEntityNum(trace);
    return number < ENTITYNUM_NONE ? &g_entities[number] : nullptr;
}

// The surface type of a trace as an index of the weapon's bounce tables
// (which have no entry for the last value the five bits can hold).
int BounceSurface(const TraceResult *trace)
{
    const int surface = G_TraceSurfaceType(trace);
    constexpr int tableSize = sizeof(WeaponDef::parallelBounce) / sizeof(float);
    return surface >= 0 && surface < tableSize ? surface : 0;
}

// Whether the weapon's grenade may rest on (or stick to) the struck entity.
bool MayStick(const WeaponDef *def, const gentity *struck, int struckNum)
{
    const bool player = struckNum < MAX_GAME_CLIENTS;
    if (struck && struck->s.eType == ET_MISSILE)
        return false;
    if (def->stickiness == STICKINESS_ALL)
        return !(def->hasDetonator && (player || (struck && struck->s.eType == ET_ACTOR)));
    return !(def->stickiness != STICKINESS_NONE && player);
}

// Turns the roll of the angles so that their up axis leans toward the normal.
void RollOntoSurface(float *angles, const float *normal)
{
    angles[2] = 0.0f;
    float right[3];
    float up[3];
    Math_AnglesToVectors(angles, nullptr, right, up);
    angles[2] = static_cast<float>(atan2(Math_DotVec3(right, normal), Math_DotVec3(up, normal)) * MATH_RAD2DEG);
}

// "grenade danger" to every player within the grenade's explosion radius.
void NotifyGrenadeDanger(gentity *ent, const WeaponDef *def)
{
    const float radiusSq = static_cast<float>(def->explosionRadius) * static_cast<float>(def->explosionRadius);
    for (int n = 0; n < level.maxclients; n++)
    {
        gentity *player = &g_entities[n];
        if (!player->r.inUse)
            continue;
        const float distanceSq =
            player->r.bmodel ? Math_PointBoxDistanceSquared(ent->r.currentOrigin, player->r.absmin, player->r.absmax)
                             : Math_DistanceSquaredVec3(ent->r.currentOrigin, player->r.currentOrigin);
        if (distanceSq > radiusSq)
            continue;
        Scr_PushString(def->name ? def->name : "", 0);
        G_PushEntityOrUndefined(EntHandle_Target(ent->missileParent));
        G_PushEntityToScript(ent);
        G_NotifyEntity(player, scr_const.grenade_danger, 3);
    }
}

// The grenade comes to rest where it is, oriented on the surface.
void StopGrenade(gentity *ent, const WeaponDef *def, const TraceResult *trace)
{
    G_SetEntityOrigin(ent, ent->r.currentOrigin);
    const float *normal = trace->normal;
    float angles[3];
    if (def->stickiness == STICKINESS_GROUND_KEEP_YAW || (def->stickiness == STICKINESS_ALL && def->hasDetonator))
    {
        BG_EvaluateTrajectory(&ent->s.lerp.apos, HitTime(trace), angles);
        angles[0] = Math_SlopePitchAlongYaw(angles[1], normal);
        RollOntoSurface(angles, normal);
    }
    else if (def->stickiness == STICKINESS_GROUND)
    {
        float orientation[3];
        BG_EvaluateTrajectory(&ent->s.lerp.apos, HitTime(trace), orientation);
        float forward[3];
        Math_AnglesToVectors(orientation, forward, nullptr, nullptr);
        float along[3];
        Math_RemoveNormalComponent(forward, normal, along);
        Math_DirectionToAngles(along, angles);
        RollOntoSurface(angles, normal);
    }
    else
    {
        G_TumbleGrenadeAngles(ent, trace, true, angles);
    }
    G_SetEntityAngles(ent, angles);
    Math_CopyVec3(normal, ent->missileStuckNormal);
    if (!def->timedDetonation)
        ent->thinkTime = 0;
    NotifyGrenadeDanger(ent, def);
}
}  // namespace

// Grenades keep no dvars of their own: the dvar declarations' slot for them declares nothing.
void Grenade_RegisterDvars() {}

gentity *G_LaunchGrenade(gentity *owner, const float *start, const float *velocity, int weapon, uint8_t weaponModel,
                         bool tumble, int fuseTime)
{
    if (!BG_IsWeaponIndexValid(static_cast<uint32_t>(weapon)) || !BG_GetWeaponDef(weapon))
        Com_RaiseError(ERR_DROP, "\025G_LaunchGrenade: weapon %i has no definition", weapon);
    const WeaponDef *def = BG_GetWeaponDef(weapon);
    gentity *grenade = G_Spawn();
    // The entity holds its own reference to the name, which freeing it gives back.
    Scr_StringSlotAssign(&grenade->classname, scr_const.grenade, 0);
    grenade->s.weapon = weapon;
    grenade->s.weaponModel = weaponModel;
    grenade->missileIsDud = 0;
    grenade->s.attackerEntityNum = owner->client ? owner->client->ps.clientNum : -1;
    G_SetupMissileEntity(owner, grenade);
    G_SetGrenadeTrajectory(grenade, start, velocity, tumble && def->rotate);
    if (owner->client)
        grenade->s.lerp.u.missile.launchTime += G_MissileLaunchLead(Math_LengthVec3(velocity));

    if (!(def->projectileActivateDist != 0 && fuseTime <= 0))
    {
        if (!owner->client)
        {
            grenade->thinkTime = level.time + fuseTime;
        }
        else
        {
            PlayerNetState &ps = owner->client->ps;
            if (def->timedDetonation)
                grenade->thinkTime = level.time + (ps.grenadeTimeLeft ? ps.grenadeTimeLeft : fuseTime);
            ps.grenadeTimeLeft = 0;
        }
    }
    grenade->missileLaunchLevelTime = level.time;
    if (!grenade->thinkTime)
        grenade->thinkTime = level.time + GRENADE_DEFAULT_LIFETIME_MS;
    if (grenade->thinkTime > level.time + GRENADE_MAX_LIFETIME_MS)
        grenade->thinkTime = level.time + GRENADE_MAX_LIFETIME_MS;

    if (def->projectileModel)
        G_SetEntityModel(grenade, def->projectileModel->name);
    G_RebuildEntityDObj(grenade);

    Scr_PushString(def->name ? def->name : "", 0);
    G_PushEntityToScript(grenade);
    G_NotifyEntity(owner, def->projectileActivateDist != 0 ? scr_const.grenade_launcher_fire : scr_const.grenade_fire,
                   2);
    return grenade;
}

void G_SetGrenadeTrajectory(gentity *ent, const float *start, const float *velocity, bool tumble)
{
    ent->missileTravelled = 0.0f;
    Trajectory &pos = ent->s.lerp.pos;
    pos.trType = TR_GRAVITY;
    pos.trTime = level.time;
    Math_CopyVec3(start, ent->r.currentOrigin);
    Math_CopyVec3(start, pos.trBase);
    float angles[3];
    Math_DirectionToAngles(velocity, angles);
    for (int k = 0; k < 3; k++)
        pos.trDelta[k] = std::trunc(velocity[k]);

    if (!tumble)
    {
        G_SetEntityAngles(ent, angles);
        return;
    }
    Trajectory &apos = ent->s.lerp.apos;
    apos.trType = TR_LINEAR;
    apos.trTime = level.time;
    apos.trDuration = 0;
    Math_CopyVec3(angles, apos.trBase);
    apos.trBase[0] = Math_WrapAngle360(angles[0] - TUMBLE_PITCH_OFFSET);
    const float pitchSpeed = G_RandomFloatInRange(TUMBLE_PITCH_SPEED_MIN, TUMBLE_PITCH_SPEED_MAX);
    apos.trDelta[0] = pitchSpeed * static_cast<float>(G_RandomIntInRange(0, 2) * 2 - 1);
    apos.trDelta[1] = 0.0f;
    const float rollSpeed = G_RandomFloatInRange(TUMBLE_ROLL_SPEED_MIN, TUMBLE_ROLL_SPEED_MAX);
    apos.trDelta[2] = rollSpeed * static_cast<float>(G_RandomIntInRange(0, 2) * 2 - 1);
    Math_CopyVec3(apos.trBase, ent->r.currentAngles);
}

void G_TumbleGrenadeAngles(gentity *ent, const TraceResult *trace, bool resting, float *angles)
{
    const int hitTime = HitTime(trace);
    Trajectory &apos = ent->s.lerp.apos;
    BG_EvaluateTrajectory(&apos, hitTime, angles);
    const float *normal = trace->normal;
    if (normal[2] > TUMBLE_SLOPE_NORMAL_Z)
    {
        const float slope = Math_SlopePitchAlongYaw(angles[1], normal);
        const float diff = Math_WrapAngle180(slope - angles[0]);
        const float turn = std::fabs(diff);
        if (!resting)
        {
            Math_CopyVec3(angles, apos.trBase);
            apos.trTime = hitTime;
            const float scale = 0.85f + 0.3f * G_RandomFloat();
            apos.trDelta[0] = turn < 80.0f ? -apos.trDelta[0] * scale : apos.trDelta[0] * scale;
        }
        angles[0] = Math_WrapAngle180(angles[0]);
        if (resting || turn < 45.0f)
            angles[0] = std::fabs(angles[0]) <= 90.0f ? Math_WrapAngle360(slope) : Math_WrapAngle360(slope + 180.0f);
        else if (turn < 80.0f)
            angles[0] = Math_WrapAngle360(angles[0] + diff * 0.25f);
        else
            angles[0] = Math_WrapAngle360(angles[0]);
    }
    else if (!resting)
    {
        apos.trDelta[0] = Math_WrapAngle360(apos.trDelta[0] + static_cast<float>((G_RandomInt() & 127) - 63));
    }
}

bool G_GrenadeBounce(gentity *ent, const TraceResult *trace)
{
    const WeaponDef *def = GrenadeWeaponDef(ent);
    const float *normal = trace->normal;
    const bool inWater =
        (SV_ContentsAtPoint(ent->r.currentOrigin, ENTITYNUM_NONE, CONTENTS_WATER) & CONTENTS_WATER) != 0;

    float velocity[3];
    BG_EvaluateTrajectoryDelta(&ent->s.lerp.pos, HitTime(trace), velocity);
    const float dot = Math_DotVec3(velocity, normal);
    float bounced[3];
    Math_MultiplyAddVec3(velocity, -2.0f * dot, normal, bounced);

    const int struckNum = CM_TraceHitEntityNum(trace);
    gentity *struck = StruckEntity(trace);
    const bool mayStick = MayStick(def, struck, struckNum);
    const bool floor = normal[2] > GRENADE_FLOOR_NORMAL_Z;
    if (mayStick && (def->stickiness == STICKINESS_ALL || floor) && struck)
    {
        ent->s.groundEntityNum = struckNum;
        struck->flags |= FL_GROUND_SUPPORT;
    }

    bool stop = false;
    if (ent->s.lerp.eFlags & EF_MISSILE_BOUNCE)
    {
        const float speed = Math_LengthVec3(velocity);
        if (speed > 0.0f && dot <= 0.0f)
        {
            const int surface = BounceSurface(trace);
            const float parallel = def->parallelBounce[surface];
            const float perpendicular = def->perpendicularBounce[surface];
            Math_ScaleVec3(bounced, parallel + (perpendicular - parallel) * (-dot / speed), bounced);
        }
        stop = mayStick &&
               (def->stickiness == STICKINESS_ALL ||
                (floor && (def->stickiness == STICKINESS_GROUND || def->stickiness == STICKINESS_GROUND_KEEP_YAW ||
                           Math_LengthVec3(bounced) < GRENADE_STOP_SPEED)));
    }

    if (stop)
    {
        StopGrenade(ent, def, trace);
        return true;
    }

    ent->r.currentOrigin[0] += BOUNCE_LIFT * normal[0];
    ent->r.currentOrigin[1] += BOUNCE_LIFT * normal[1];
    ent->r.currentOrigin[2] += BOUNCE_LIFT * std::fmin(normal[2], 0.0f);
    Trajectory &pos = ent->s.lerp.pos;
    Math_CopyVec3(ent->r.currentOrigin, pos.trBase);
    pos.trTime = level.time;
    Math_CopyVec3(bounced, pos.trDelta);
    float angles[3];
    G_TumbleGrenadeAngles(ent, trace, false, angles);
    Math_CopyVec3(angles, ent->s.lerp.apos.trBase);
    ent->s.lerp.apos.trTime = level.time;
    if (inWater)
        return false;
    float change[3];
    Math_SubtractVec3(bounced, velocity, change);
    return Math_LengthVec3(change) > GRENADE_BOUNCE_EVENT_SPEED;
}

void G_MakeGrenadeTouchable(gentity *ent)
{
    for (int k = 0; k < 3; k++)
    {
        ent->r.mins[k] = -1.0f;
        ent->r.maxs[k] = 1.0f;
    }
    ent->r.contents |= CONTENTS_GRENADE_PICKUP;
    ent->s.index = BG_WeaponItemEntry(ent->s.weapon, ent->s.weaponModel);
    ent->s.clientNum = GRENADE_PICKUP_CLIENTNUM;
}

void G_GrenadeStickOnImpact(gentity *ent, const TraceResult *trace)
{
    const WeaponDef *def = GrenadeWeaponDef(ent);
    if (def->stickiness != STICKINESS_ALL)
        return;
    const int struckNum = CM_TraceHitEntityNum(trace);
    gentity *struck = StruckEntity(trace);
    if (!struck)
        return;
    if (struckNum < MAX_GAME_CLIENTS && !def->hasDetonator)
    {
        ent->flags |= FL_STUCK_GRENADE;
        uint32_t joint = 0;
        G_HitLocationToJoint(G_TraceHitLocation(trace), &joint);
        G_AttachEntityToTagKeepOffset(ent, struck, joint);
        ent->s.lerp.pos.trType = TR_STATIONARY;
        G_NotifyEntity(ent, scr_const.stuck_to_player, 0);
    }
    else if (struck->s.eType == ET_ACTOR && !def->hasDetonator)
    {
        ent->flags |= FL_STUCK_GRENADE;
        uint32_t joint = 0;
        G_HitLocationToJoint(G_TraceHitLocation(trace), &joint);
        if (!joint)
            joint = Scr_FindString(ACTOR_FALLBACK_JOINT, 0);
        G_AttachEntityToTagKeepOffset(ent, struck, joint);
        ent->s.lerp.pos.trType = TR_STATIONARY;
    }
    else if (struck->vehicle)
    {
        ent->flags |= FL_STUCK_GRENADE;
        G_AttachEntityToTagKeepOffset(ent, struck, trace->partName);
        ent->s.lerp.pos.trType = TR_STATIONARY;
    }
    G_PushEntityToScript(ent);
    G_NotifyEntity(struck, scr_const.sticky_grenade, 1);
}

bool G_SmokeGrenadeAwaitsLanding(gentity *ent)
{
    const WeaponDef *def = GrenadeWeaponDef(ent);
    if (def->offhandClass != OFFHAND_CLASS_SMOKE_GRENADE || ent->s.groundEntityNum != ENTITYNUM_NONE ||
        !I_CompareCaseless(def->name ? def->name : "", DECOY_WEAPON_NAME))
        return false;
    if (level.time - ent->missileLaunchLevelTime < SMOKE_GRENADE_LANDING_WAIT_MS)
    {
        ent->thinkTime = SMOKE_GRENADE_RETHINK_TIME;
        return true;
    }
    G_NotifyEntity(ent, scr_const.death, 0);
    G_FreeEntity(ent);
    return true;
}
