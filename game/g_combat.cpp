// Damage and death: the one road by which anything is hurt, the death of a
// player, radius damage with its exposure test, the flashbang notification
// and the means-of-death names.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "animation/animation.h"
#include "database/db_records.h"
#include "physobjects/physobjects.h"
#include "vehicles/vehicles.h"
#include "playersim/playersim.h"
#include "playersim/bg_weapons.h"
#include "playersim/bg_anim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "collision/collision.h"

#include <cmath>
#include <cstring>

namespace
{
// The constant string of each means of death, in value order.
constexpr uint16_t ConstScriptStrings::*meansOfDeathNames[MOD_COUNT] = {
    &ConstScriptStrings::MOD_UNKNOWN,
    &ConstScriptStrings::MOD_PISTOL_BULLET,
    &ConstScriptStrings::MOD_RIFLE_BULLET,
    &ConstScriptStrings::MOD_GRENADE,
    &ConstScriptStrings::MOD_GRENADE_SPLASH,
    &ConstScriptStrings::MOD_PROJECTILE,
    &ConstScriptStrings::MOD_PROJECTILE_SPLASH,
    &ConstScriptStrings::MOD_MELEE,
    &ConstScriptStrings::MOD_BAYONET,
    &ConstScriptStrings::MOD_HEAD_SHOT,
    &ConstScriptStrings::MOD_CRUSH,
    &ConstScriptStrings::MOD_TELEFRAG,
    &ConstScriptStrings::MOD_FALLING,
    &ConstScriptStrings::MOD_SUICIDE,
    &ConstScriptStrings::MOD_TRIGGER_HURT,
    &ConstScriptStrings::MOD_EXPLOSIVE,
    &ConstScriptStrings::MOD_IMPACT,
    &ConstScriptStrings::MOD_BURNED,
    &ConstScriptStrings::MOD_HIT_BY_OBJECT,
    &ConstScriptStrings::MOD_DROWN,
};

// Movement types (7 and below count as alive).
constexpr int PM_NORMAL = 0;
// Either normal value lets player_die run. A linked player dies into PM_DEAD_LINKED, so the link
// survives the change of state.
constexpr int PM_NORMAL_LINKED = 1;
constexpr int PM_LASTSTAND = 6;
constexpr int PM_LAST_ALIVE = 7;
constexpr int PM_DEAD = 8;
constexpr int PM_DEAD_LINKED = 9;
// Two bits, 0x100 and 0x200; the tests below accept either one as using a turret.
constexpr int EF_USING_TURRET_BITS = 0x300;
constexpr int EF_USING_VEHICLE = 0x4000;
constexpr int POF_FOLLOW = 0x2;
constexpr int PWF_USING_OFFHAND = 0x2;
constexpr int PERK_GRENADE_PULL_DEATH = 0x80;
constexpr uint64_t ANIM_PERK_GRENADE_DEATH = 2;

constexpr float RADIUS_BOX_SCALE = 1.4142135f;
constexpr int AREA_ENTITY_MAX = 1024;
constexpr int RADIUS_DAMAGE_FLAGS = DAMAGE_FLAG_SPLASH | DAMAGE_FLAG_NO_KNOCKBACK;
constexpr int RADIUS_DAMAGE_CONTENTS = 0x802013;
constexpr int FLASHBANG_CONTENTS = 0x801;
constexpr int CORPSE_CONTENTS = 0x4000000;
// Lowest health an entity keeps after a killing hit: 20 health less 5000 damage gives -4980,
// stored as -999.
constexpr int HEALTH_FLOOR = -999;
constexpr int DESTRUCTIBLE_HEALTH_MIN = 200;

// Shared by every exposure test, so a replacement stays in force until null is set again.
ExposureTraceFn exposureTrace = nullptr;

// Each sample line of the exposure tests ends here, which lets one hook replace all of their
// traces. A false result counts as a blocked sample.
bool ExposureLinePassed(const float *start, const float *end, int pass1, int pass2, int contentMask)
{
    if (exposureTrace)
        return exposureTrace(start, end, pass1, pass2, contentMask);
    return G_LineTracePassed(start, end, pass1, pass2, contentMask, 0);
}

// The local bounds of the entity's root model; false without a model instance.
bool RootModelBounds(const gentity *ent, float *mins, float *maxs)
{
    const DObj *dobj = DObj_FindForServerEntity(ent->s.number);
    const XModel *model = dobj ? DObj_ModelAt(dobj, 0) : nullptr;
    if (!model)
        return false;
    XModel_LocalBounds(model, mins, maxs);
    return true;
}

// Stands in for a null inflictor or attacker in G_InflictDamage, so the code after it can use both
// without testing.
gentity *WorldEntity() { return &g_entities[ENTITYNUM_WORLD]; }

// The turret a player uses, or null when the player state names no entity.
gentity *UsedTurretEntity(const PlayerNetState &ps)
{
    // The upper bound also shuts out the world entity and the numbers above it. A valid number
    // alone does not prove that a turret is in use, so callers test the turret bits of eFlags as
    // well.
    if (ps.viewlocked_entNum < 0 || ps.viewlocked_entNum >= ENTITYNUM_WORLD)
        return nullptr;
    return &g_entities[ps.viewlocked_entNum];
}

// The weapon of an entity that delivers damage: a player's turret weapon
// or its effective weapon, else the entity's own.
int DeliveringWeapon(const gentity *ent)
{
    if (ent->client)
    {
        const PlayerNetState &ps = ent->client->ps;
        const gentity *turret = UsedTurretEntity(ps);
        if ((ps.eFlags & EF_USING_TURRET_BITS) && turret)
            return turret->s.weapon;
        return BG_PlayerEffectiveWeapon(&ps);
    }
    return ent->s.weapon;
}

// The weapon of the typed paths: the inflictor's, else the attacker's, else 0.
int TypedPathWeapon(int weapon, const gentity *inflictor, const gentity *attacker)
{
    // Only -1 asks for a lookup. A weapon of 0 is taken as given and passed on.
    if (weapon != -1)
        return weapon;
    if (inflictor)
        return DeliveringWeapon(inflictor);
    if (attacker)
        return DeliveringWeapon(attacker);
    return 0;
}

// Damage scaled by the hit location: the bullet weapon's own multiplier,
// else the level's table; melee is never scaled.  At least 1.
int ScaleByHitLocation(int damage, int mod, int weapon, int hitLoc)
{
    // Locations outside the table pass unscaled. Location 0 is inside it, so radius damage, which
    // always passes 0, still takes that entry's multiplier for players and actors.
    if (mod == MOD_MELEE || hitLoc < 0 || hitLoc >= HITLOC_COUNT)
        return damage;
    // The floor of 1 keeps a small multiplier from cancelling a hit: damage 1 at 0.2 would be 0.2
    // and is returned as 1.
    const int scaled = Math_DamageToInt(static_cast<float>(damage) * G_HitLocationMultiplier(hitLoc, weapon));
    return scaled < 1 ? 1 : scaled;
}

// The player path takes no health itself: it filters the hit, settles weapon and damage, and
// leaves the outcome to the damage callback. Players in noclip or ufo mode, not fully connected or
// already dead are skipped without any notify.
void InflictPlayerDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                         int damage, int dflags, int mod, int weapon, int hitLoc, int timeOffset)
{
    const GameClient *client = targ->client;
    if (!targ->takedamage || damage <= 0 || client->noclip || client->ufo || client->connected != CON_CONNECTED ||
        client->ps.pm_type == PM_DEAD)
        return;
    // The weapon must be settled before the scaling, because the multiplier can depend on it and
    // -1 is no weapon index.
    weapon = TypedPathWeapon(weapon, inflictor, attacker);
    damage = ScaleByHitLocation(damage, mod, weapon, hitLoc);
    G_PlayerDamageCallback(targ, inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitLoc, timeOffset);
}

// Same order as the player path, but whether the target can still be hurt is asked of the actor
// and not of a movement type.
void InflictActorDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                        int damage, int dflags, int mod, int weapon, int hitLoc, int timeOffset)
{
    if (!targ->takedamage || damage <= 0 || !Actor_IsAlive(targ->actor))
        return;
    weapon = TypedPathWeapon(weapon, inflictor, attacker);
    damage = ScaleByHitLocation(damage, mod, weapon, hitLoc);
    G_ActorDamageCallback(targ, inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitLoc, timeOffset);
}

// Damage reaches the vehicle callback unscaled; the hit location is only handed on. This is the
// one typed path that also passes the attached model index and the part name.
void InflictVehicleDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                          int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                          int timeOffset)
{
    if (!targ->takedamage || damage <= 0 || targ->health <= 0)
        return;
    weapon = TypedPathWeapon(weapon, inflictor, attacker);
    // Needs the resolved weapon, so it follows the lookup above.
    const bool fromUnderneath = VEH_DamageFromUnderneath(targ, attacker, inflictor, point, mod, weapon);
    G_VehicleDamageCallback(targ, inflictor, attacker, damage, dflags, mod, weapon, point, dir, hitLoc, timeOffset,
                            fromUnderneath, attachIndex, partName);
}

// Squared distance from the point to the entity: to the nearest point of the
// absolute bounds for a brush model, else to its current origin.
float DistanceSquaredToEntity(const float *origin, const gentity *ent)
{
    // For a brush model each axis counts only the distance outside the box. With a box of 0 to 10
    // on each axis, the point (13, 5, -4) gives 3, 0 and 4, so 25 is returned; a point inside
    // gives 0.
    float delta[3];
    if (ent->r.bmodel)
    {
        for (int k = 0; k < 3; k++)
        {
            if (origin[k] < ent->r.absmin[k])
                delta[k] = ent->r.absmin[k] - origin[k];
            else if (origin[k] > ent->r.absmax[k])
                delta[k] = origin[k] - ent->r.absmax[k];
            else
                delta[k] = 0.0f;
        }
    }
    else
    {
        Math_SubtractVec3(ent->r.currentOrigin, origin, delta);
    }
    return Math_LengthSquaredVec3(delta);
}

// A sample outside the cone counts as blocked.
bool SampleVisible(const float *origin, const float *sample, float coneCos, const float *coneDir, int pass1, int pass2,
                   int contentMask)
{
    // A cosine of -1 takes in every direction, so the cone test is skipped, as it is without a
    // direction. Otherwise coneCos is the cosine of the half angle: 0.5 accepts samples up to 60
    // degrees off coneDir, which must be a unit vector for that to hold.
    if (coneCos != -1.0f && coneDir)
    {
        float toSample[3];
        Math_SubtractVec3(sample, origin, toSample);
        Math_NormalizeVec3(toSample, toSample);
        if (Math_DotVec3(toSample, coneDir) < coneCos)
            return false;
    }
    return ExposureLinePassed(origin, sample, pass1, pass2, contentMask);
}

// Tests five points on an upright rectangle turned to face the origin: its centre and four
// corners, 15 units to each side, at eye height and at the feet. Partial cover therefore lowers
// the damage in steps.
float PlayerExposure(gentity *target, const float *origin, float coneCos, const float *coneDir, int pass2,
                     int contentMask)
{
    const float *feet = target->r.currentOrigin;
    float eye[3];
    G_PlayerEyePosition(&target->client->ps, eye);
    float centre[3];
    // With feet at height 0 and eyes at 60, the centre lies at 30 and half the height is 30, so
    // the corners land at 60 and 0.
    for (int k = 0; k < 3; k++)
        centre[k] = (eye[k] + feet[k]) * 0.5f;
    const float halfHeight = (eye[2] - feet[2]) * 0.5f;
    float toOrigin[2] = {origin[0] - feet[0], origin[1] - feet[1]};
    float side[2] = {0.0f, 0.0f};
    // An origin straight above or below has no horizontal direction. side then stays zero and the
    // four corners fall together into one point at the top and one at the bottom.
    if (Math_NormalizeVec2(toOrigin) != 0.0f)
    {
        // The horizontal direction turned by 90 degrees: an origin towards (1, 0) gives side (0,
        // 1), so the corners spread across the line of sight and not along it.
        side[0] = -toOrigin[1];
        side[1] = toOrigin[0];
    }
    float samples[5][3];
    Math_CopyVec3(centre, samples[0]);
    const float signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; i++)
    {
        samples[i + 1][0] = centre[0] + signs[i][0] * 15.0f * side[0];
        samples[i + 1][1] = centre[1] + signs[i][0] * 15.0f * side[1];
        samples[i + 1][2] = centre[2] + signs[i][1] * halfHeight;
    }
    int clear = 0;
    for (const float *sample : samples)
        clear += SampleVisible(origin, sample, coneCos, coneDir, target->s.number, pass2, contentMask) ? 1 : 0;
    // Indexed by the number of clear samples, 0 to 5. Three clear points already count as fully
    // exposed: one clear sample turns 90 damage into 30, two into 60, and three or more leave 90.
    static const float fractions[6] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f};
    return fractions[clear];
}

// Unlike players, other entities are all or nothing: one clear sample out of five gives full
// exposure. The samples are the centre of the bounds and four corners of a rectangle that faces
// the origin.
float EntityExposure(gentity *target, const float *origin, float coneCos, const float *coneDir, int pass2,
                     int contentMask)
{
    float mins[3];
    float maxs[3];
    // A script_model is measured by its root model's bounds moved to the current origin.
    // Everything else, and a script_model whose bounds can't be found, uses the absolute bounds.
    if (target->classname == scr_const.script_model && target->model && RootModelBounds(target, mins, maxs))
    {
        Math_AddVec3(mins, target->r.currentOrigin, mins);
        Math_AddVec3(maxs, target->r.currentOrigin, maxs);
    }
    else
    {
        Math_CopyVec3(target->r.absmin, mins);
        Math_CopyVec3(target->r.absmax, maxs);
    }
    float centre[3];
    float extents[3];
    for (int k = 0; k < 3; k++)
    {
        centre[k] = (mins[k] + maxs[k]) * 0.5f;
        extents[k] = (maxs[k] - mins[k]) * 0.5f;
    }
    float f[3];
    Math_SubtractVec3(origin, centre, f);
    Math_NormalizeVec3(f, f);
    float side[3] = {0.0f, 1.0f, 0.0f};
    float up[3] = {0.0f, 0.0f, 1.0f};
    const float horizontalSq = f[0] * f[0] + f[1] * f[1];
    // Below this limit the origin is almost straight above or below. Dividing by h would then be
    // unstable, or a division by zero, so the fixed axes set above stay in use.
    if (horizontalSq >= 0.001f)
    {
        // Builds two unit axes at right angles to f. For f = (0.6, 0, 0.8), h is 0.6, side becomes
        // (0, 1, 0) and up becomes (-0.8, 0, 0.6).
        const float h = std::sqrt(horizontalSq);
        side[0] = -f[1] / h;
        side[1] = f[0] / h;
        side[2] = 0.0f;
        up[0] = -f[0] * f[2] / h;
        up[1] = -f[1] * f[2] / h;
        up[2] = horizontalSq / h;
    }
    // Half the width and height of the box as seen along f. Extents (10, 20, 30) with side (0, 1,
    // 0) and up (-0.8, 0, 0.6) give w = 20 and u = 8 + 18 = 26. side has no vertical part, so w
    // needs no third term.
    const float w = std::fabs(side[0] * extents[0]) + std::fabs(side[1] * extents[1]);
    const float u = std::fabs(up[0] * extents[0]) + std::fabs(up[1] * extents[1]) + std::fabs(up[2] * extents[2]);
    float samples[5][3];
    Math_CopyVec3(centre, samples[0]);
    const float signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; i++)
    {
        for (int k = 0; k < 3; k++)
            samples[i + 1][k] = centre[k] + signs[i][0] * side[k] * w + signs[i][1] * up[k] * u;
    }
    // The loop below stops at the first clear sample. With the debug dvar set, all five are run
    // here first and their results dropped, so the answer stays the same.
    if (Dvar_GetBool(radius_damage_debug))
    {
        for (const float *sample : samples)
            SampleVisible(origin, sample, coneCos, coneDir, target->s.number, pass2, contentMask);
    }
    for (const float *sample : samples)
    {
        if (SampleVisible(origin, sample, coneCos, coneDir, target->s.number, pass2, contentMask))
            return 1.0f;
    }
    return 0.0f;
}

// Pushes the team's name, or undefined with a warning for a value outside 0..3.
void AddScrTeamName(int team)
{
    static const char *const names[] = {"free", "axis", "allies", "spectator"};
    // Both outcomes push exactly one value, which keeps the count of 4 in the flashbang notify
    // right.
    if (team >= 0 && team < 4)
    {
        Scr_PushString(names[team], 0);
        return;
    }
    Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "AddScrTeamName(): Unhandled team name %i.\n", team);
    Scr_PushUndefined(0);
}

// The held grenade a dying player lets go: random velocity, from 40 above the origin.
gentity *DropDeathGrenade(gentity *self, int weapon, int fuseTime)
{
    float velocity[3];
    // Each axis is drawn on its own within 160 either way, so the grenade can also start
    // downwards.
    for (float &axis : velocity)
        axis = G_RandomSignedUnit() * 160.0f;
    float start[3];
    Math_CopyVec3(self->r.currentOrigin, start);
    start[2] += 40.0f;
    const int variant = self->client->ps.weaponModels[weapon & 0xFF];
    return G_LaunchGrenade(self, start, velocity, weapon, variant, 1, fuseTime);
}

// Up to two grenades can leave a dying player: the one being held, with the fuse time it has left,
// and the one of the death perk, with its weapon's full fuse. player_die skips this for players in
// a vehicle.
void ReleaseHeldGrenades(gentity *self, int mod)
{
    PlayerNetState &ps = self->client->ps;
    // A nonzero time left means a grenade is in hand. The weapon is picked in order: a thrown-back
    // grenade counts as a frag grenade whatever the player carries, then the offhand weapon, then
    // the current one.
    if (ps.grenadeTimeLeft)
    {
        int weapon;
        if (ps.throwBackGrenadeOwner != ENTITYNUM_NONE)
            weapon = G_FindOrRegisterWeapon("frag_grenade_mp");
        else if (ps.weapFlags & PWF_USING_OFFHAND)
            weapon = ps.offHandIndex;
        else
            weapon = ps.weapon;
        const WeaponDef *def =
            weapon && BG_IsWeaponIndexValid(static_cast<uint32_t>(weapon)) ? BG_GetWeaponDef(weapon) : nullptr;
        // Index 0 and invalid indices leave def null, so nothing is dropped for them; a held
        // satchel charge is not dropped either.
        if (def && std::strcmp(def->name, "satchel_charge_mp") != 0)
            DropDeathGrenade(self, weapon, ps.grenadeTimeLeft);
    }
    // A suicide gives no perk grenade, though the held grenade above is still released.
    if (mod != MOD_SUICIDE && (ps.perks & PERK_GRENADE_PULL_DEATH))
    {
        const int weapon = BG_LookupWeaponIndex(Dvar_GetString(perk_grenadeDeath));
        if (weapon)
        {
            gentity *grenade = DropDeathGrenade(self, weapon, BG_GetWeaponDef(weapon)->fuseTime);
            if (grenade)
                grenade->flags |= FL_DEATH_PERK_GRENADE;
            // Stored even when the launch returned no grenade. In player_die this comes before the
            // death animation event is fired.
            BG_StoreClientAnimCondition(ps.clientNum, ANIM_COND_PERK, ANIM_PERK_GRENADE_DEATH);
        }
    }
}

// Uses x and y only; a difference in height has no effect on the yaw.
float YawTowards(const gentity *self, const gentity *other)
{
    const float delta[2] = {other->r.currentOrigin[0] - self->r.currentOrigin[0],
                            other->r.currentOrigin[1] - self->r.currentOrigin[1]};
    return Math_YawOfVec2(delta);
}
// The entities in the box around the origin that reaches radius x sqrt(2)
// along each axis (at most AREA_ENTITY_MAX, into list); returns their count.
int EntitiesAroundPoint(const float *origin, float radius, int *list)
{
    // A radius of 100 reaches about 141.4 along each axis, so the list holds entities outside the
    // radius. Callers must test the exact distance themselves.
    float mins[3];
    float maxs[3];
    for (int k = 0; k < 3; k++)
    {
        mins[k] = origin[k] - radius * RADIUS_BOX_SCALE;
        maxs[k] = origin[k] + radius * RADIUS_BOX_SCALE;
    }
    return CM_AreaEntities(mins, maxs, list, AREA_ENTITY_MAX, -1);
}
}  // namespace

// Compares squares and so needs no root. The limit itself is outside: with radiusSquared 100, an
// entity at distance 10 is not within.
bool G_PointWithinEntityRadius(const float *point, float radiusSquared, const gentity *ent)
{
    return DistanceSquaredToEntity(point, ent) < radiusSquared;
}

void G_SetExposureTraceForTest(ExposureTraceFn trace) { exposureTrace = trace; }

uint32_t G_MeansOfDeathNameString(int mod)
{
    if (mod < 0 || mod >= MOD_COUNT)
        return 0;
    // The table holds member pointers, so the string id is read from scr_const at the time of the
    // call and not when the constant table is built.
    return scr_const.*meansOfDeathNames[mod];
}

// Pushes one value for every input, which the fixed count of 9 in the damage notify relies on.
void G_PushMeansOfDeath(int mod)
{
    const uint32_t name = G_MeansOfDeathNameString(mod);
    if (name)
        Scr_PushStringId(name, 0);
    else
        Scr_PushString("badMOD", 0);
}

int G_ScriptArgMeansOfDeath(int argIndex)
{
    const uint32_t name = Scr_ArgStringId(argIndex, 0);
    // Compares string ids, not text, so a name matches only if it is the same script string as the
    // constant.
    for (int mod = 0; mod < MOD_COUNT; mod++)
    {
        if (name == G_MeansOfDeathNameString(mod))
            return mod;
    }
    Scr_RaiseArgError(argIndex, Com_FormatTemp("Unknown means of death \"%s\"\n", Scr_StringText(name, 0)), 0);
    return 0;
}

// Sends the hit to the first kind that fits: player, actor, then vehicle, each with its own checks
// and a callback that decides. Anything else is handled here: health is lowered, scripts get
// "damage", and then the entity's pain or die handler runs.
void G_InflictDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                     int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                     int timeOffset)
{
    if (targ->client)
    {
        InflictPlayerDamage(targ, inflictor, attacker, dir, point, damage, dflags, mod, weapon, hitLoc, timeOffset);
        return;
    }
    if (targ->actor)
    {
        InflictActorDamage(targ, inflictor, attacker, dir, point, damage, dflags, mod, weapon, hitLoc, timeOffset);
        return;
    }
    if (targ->vehicle)
    {
        InflictVehicleDamage(targ, inflictor, attacker, dir, point, damage, dflags, mod, weapon, hitLoc, attachIndex,
                             partName, timeOffset);
        return;
    }
    if (!targ->takedamage)
        return;
    if (!inflictor)
        inflictor = WorldEntity();
    if (!attacker)
        attacker = WorldEntity();
    // The inflictor is never null by this point, so the lookup always has an entity. The
    // attacker's weapon is not considered here, unlike in the typed paths.
    if (weapon == -1)
        weapon = DeliveringWeapon(inflictor);

    // The handlers get the unit direction, or zero without one; the script notify below gets dir
    // as it was passed in.
    float unitDir[3] = {0.0f, 0.0f, 0.0f};
    if (dir)
        Math_NormalizeVec3(dir, unitDir);

    // God mode drops the whole hit: no health change, no notify, no handler.
    if (targ->flags & FL_GODMODE)
        return;
    // Comes before the demigod limit, which may lower the damage to 0 again. Players, actors and
    // vehicles ignore a hit of 0, but here it costs 1 health.
    if (damage < 1)
        damage = 1;
    // Leaves the target 1 health: at 50 health a hit of 80 becomes 49. At 1 health it becomes 0,
    // and the notify and pain handler still run.
    if ((targ->flags & FL_DEMI_GODMODE) && targ->health - damage <= 0)
        damage = targ->health - 1;
    if (Dvar_GetBool(g_debugDamage))
        Com_PrintToChannel(CON_CHANNEL_SERVER, "target:%i health:%i damage:%i\n", targ->s.number, targ->health, damage);
    if (targ->destructible)
    {
        if (mod == MOD_MELEE)
            return;
        if (damage != 0 && !(dflags & DAMAGE_FLAG_SPLASH))
        {
            // Below 200 health a direct hit costs the entity nothing, but the damage notify still
            // goes out with a damage of 0.
            damage = targ->health >= DESTRUCTIBLE_HEALTH_MIN
                         ? Destructible_Damage(targ, attacker, dir, point, damage, mod, attachIndex, partName)
                         : 0;
        }
    }
    targ->health -= damage;

    // "damage": damage, attacker, direction, point, means of death, attached
    // model and tag, part name, flags; pushed from the last value.
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // The notify's count of 9 must match the pushes, so every branch pushes as many values as its
    // alternative, empty strings included.
    Scr_PushInt(dflags, 0);
    if (partName)
        Scr_PushStringId(partName, 0);
    else
        Scr_PushString("", 0);
    // attachIndex counts from 1, with 0 for no attached model: index 1 reads entry 0 of both
    // arrays.
    if (attachIndex > 0 && attachIndex <= MAX_ATTACHED_MODELS && !targ->destructible)
    {
        Scr_PushStringId(targ->attachedTags[attachIndex - 1], 0);
        Scr_PushString(SV_ConfigstringText(CS_MODELS + targ->attachedModels[attachIndex - 1]), 0);
    }
    else
    {
        Scr_PushString("", 0);
        Scr_PushString("", 0);
    }
    G_PushMeansOfDeath(mod);
    Scr_PushVector(point ? point : zero, 0);
    Scr_PushVector(dir ? dir : zero, 0);
    G_PushEntityToScript(attacker);
    Scr_PushInt(damage, 0);
    G_NotifyEntity(targ, scr_const.damage, 9);

    // Handler and health are read after the notify, so a change made to them during it decides
    // what follows. Exactly 0 health counts as death.
    const EntityHandler &handler = G_EntityHandler(targ);
    if (targ->health > 0)
    {
        if (handler.pain)
            handler.pain(targ, attacker, damage, point, mod, unitDir, hitLoc, weapon);
        return;
    }
    if (targ->health < HEALTH_FLOOR)
        targ->health = HEALTH_FLOOR;
    G_PushEntityToScript(attacker);
    G_NotifyEntity(targ, scr_const.death, 1);
    if (handler.die)
        handler.die(targ, inflictor, attacker, damage, mod, weapon, unitDir, hitLoc, timeOffset);
}

// Last stand still counts as alive here. The answer depends on the target's present movement type,
// so it has to be asked before damage that might kill.
bool G_IsEnemyPlayerHit(const gentity *target, const gentity *attacker)
{
    return target->takedamage && target != attacker && target->client && attacker && attacker->client &&
           target->client->ps.pm_type <= PM_LAST_ALIVE && !G_ClientsShareTeam(target, attacker);
}

float G_RadiusDamageExposure(gentity *target, gentity *inflictor, const float *origin, float coneCos,
                             const float *coneDir, int contentMask)
{
    // The target and the inflictor are the two pass entities of every trace, so neither blocks the
    // line between them.
    const int pass2 = inflictor ? inflictor->s.number : ENTITYNUM_NONE;
    if (target->client)
        return PlayerExposure(target, origin, coneCos, coneDir, pass2, contentMask);
    return EntityExposure(target, origin, coneCos, coneDir, pass2, contentMask);
}

// Damage falls off in a straight line from maxDamage at the origin to minDamage at the radius,
// then is multiplied by the exposure. With 200, 50 and radius 300, a target at 100 takes 50 + 150
// x 2/3 = 150, or 50 if one third exposed.
int G_DamageInRadius(const float *origin, gentity *inflictor, gentity *attacker, float maxDamage, float minDamage,
                     float radius, float coneCos, const float *coneDir, gentity *ignore, int mod, int weapon)
{
    // Without an attacker nothing is damaged, dynamic entities included.
    if (!attacker)
        return 0;
    // Keeps the division by radius below from meeting zero.
    if (radius < 1.0f)
        radius = 1.0f;
    int list[AREA_ENTITY_MAX];
    const int count = EntitiesAroundPoint(origin, radius, list);
    int enemyHit = 0;
    for (int i = 0; i < count; i++)
    {
        gentity *ent = &g_entities[list[i]];
        if (ent == ignore || !ent->takedamage || (ent->client && level.playerIgnoreRadiusDamage))
            continue;
        const float distSq = DistanceSquaredToEntity(origin, ent);
        // The box search returns entities beyond the radius; this removes them and keeps the
        // falloff from dropping below its edge value.
        if (!(distSq < radius * radius))
            continue;
        float points = minDamage + (maxDamage - minDamage) * (1.0f - std::sqrt(distSq) / radius);
        // Vehicles get no exposure test and never count as an enemy hit here; the callback
        // receives origin, radius and cone along with the damage.
        if (ent->vehicle)
        {
            G_VehicleRadiusDamageCallback(ent, inflictor, attacker, Math_DamageToInt(points), maxDamage, minDamage,
                                          RADIUS_DAMAGE_FLAGS, mod, weapon, origin, radius, coneCos, coneDir, 0);
            continue;
        }
        // A destructible's pieces take the blast by their own distances; the
        // entity keeps what they pass on (splash damage skips the pieces in
        // G_InflictDamage).
        if (ent->destructible)
            points = Destructible_RadiusDamage(ent, origin, maxDamage, minDamage, radius, mod, attacker);
        // A blocked destructible skips only the entity's own damage; its pieces were already
        // handled above.
        const float exposure = G_RadiusDamageExposure(ent, inflictor, origin, coneCos, coneDir, RADIUS_DAMAGE_CONTENTS);
        if (exposure <= 0.0f)
            continue;
        // Asked before the damage below, which may change the target's movement type and with it
        // the answer.
        if (G_IsEnemyPlayerHit(ent, attacker))
            enemyHit = 1;
        float dir[3];
        Math_SubtractVec3(ent->r.currentOrigin, origin, dir);
        // Tilts the direction upwards without normalizing it: a target 100 away on level ground
        // gets (100, 0, 24), and scripts see that length.
        dir[2] += 24.0f;
        G_InflictDamage(ent, inflictor, attacker, dir, origin, Math_DamageToInt(points * exposure), RADIUS_DAMAGE_FLAGS,
                        mod, weapon, 0, 0, 0, 0);
    }
    DynEnt_RadiusDamage(origin, radius, coneCos, coneDir, maxDamage, minDamage);
    return enemyHit;
}

// Notifies each player in reach whose view is not fully blocked, and leaves the effect to script.
// It passes two factors from 0 to 1, one for distance and one for facing; exposure only decides
// whether the player is notified.
void G_FlashbangNotify(const float *origin, float outerRadius, float innerRadius, gentity *attacker, int team)
{
    // The inner radius is raised first, since the outer one is then fitted to it. The other order
    // could leave outer below inner.
    if (innerRadius < 1.0f)
        innerRadius = 1.0f;
    if (outerRadius < innerRadius)
        outerRadius = innerRadius;
    int list[AREA_ENTITY_MAX];
    const int count = EntitiesAroundPoint(origin, outerRadius, list);
    for (int i = 0; i < count; i++)
    {
        gentity *ent = &g_entities[list[i]];
        if (!ent->client || !ent->takedamage)
            continue;
        const float dist = std::sqrt(DistanceSquaredToEntity(origin, ent));
        if (dist > outerRadius)
            continue;
        // Without a cone direction the cone test is skipped, so the 1.0 has no effect.
        if (G_RadiusDamageExposure(ent, attacker, origin, 1.0f, nullptr, FLASHBANG_CONTENTS) <= 0.0f)
            continue;
        float distanceScale = 1.0f;
        // Full strength inside the inner radius, then a straight fall to 0 at the outer one: with
        // 200 and 600, a distance of 300 gives 0.75. The divisor can't be zero, because dist lies
        // above inner and at most at outer.
        if (dist > innerRadius)
            distanceScale = 1.0f - (dist - innerRadius) / (outerRadius - innerRadius);
        const PlayerNetState &ps = ent->client->ps;
        float forward[3];
        Math_AnglesToVectors(ps.viewangles, forward, nullptr, nullptr);
        // Measured from the current view height and not from the feet, so crouching changes the
        // angle.
        float toOrigin[3] = {origin[0] - ps.origin[0], origin[1] - ps.origin[1],
                             origin[2] - (ps.origin[2] + ps.viewHeightCurrent)};
        Math_NormalizeVec3(toOrigin, toOrigin);
        // Maps the cosine from -1..1 to 0..1: looking straight at the flash gives 1, sideways 0.5,
        // directly away 0.
        const float angleScale = (Math_DotVec3(forward, toOrigin) + 1.0f) * 0.5f;
        // The last value pushed is the script's first: distance, angle, attacker, team.
        AddScrTeamName(team);
        G_PushEntityOrUndefined(attacker);
        Scr_PushFloat(angleScale, 0);
        Scr_PushFloat(distanceScale, 0);
        G_NotifyEntity(ent, scr_const.flashbang, 4);
    }
}

// Turns a living player into a corpse in a fixed order: let go of turret and grenades, notify
// scripts, switch to the dead state, run the killed callback, then reshape the entity.
void player_die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon, const float *dir,
                int hitLoc, int timeOffset)
{
    GameClient *client = self->client;
    PlayerNetState &ps = client->ps;
    // A player already dead is turned away here, so a second call does nothing. The same goes for
    // one without a model instance or one who is following another player.
    if (!DObj_FindForServerEntity(self->s.number) ||
        (ps.pm_type != PM_NORMAL && ps.pm_type != PM_NORMAL_LINKED && ps.pm_type != PM_LASTSTAND) ||
        (ps.otherFlags & POF_FOLLOW))
        return;
    gentity *turret = UsedTurretEntity(ps);
    if ((ps.eFlags & EF_USING_TURRET_BITS) && turret && turret->turret)
        G_ClientStopUsingTurret(turret);
    // A mounted gun hands the kill to its owner. Notifies, callback and death yaw below all use
    // the replaced attacker.
    if (attacker && attacker->s.eType == ET_MOUNTED_MG)
    {
        gentity *owner = EntHandle_Target(attacker->r.ownerNum);
        if (owner)
            attacker = owner;
    }
    if (!(ps.eFlags & EF_USING_VEHICLE))
        ReleaseHeldGrenades(self, mod);

    Scr_PushBool(ps.poisoned != 0, 0);
    Scr_PushBool(ps.visionSetLerpRatio > 0.001f, 0);
    G_PushEntityOrUndefined(attacker);
    G_NotifyEntity(self, scr_const.flared_or_gassed_death, 3);
    G_PushEntityOrUndefined(attacker);
    G_NotifyEntity(self, scr_const.death, 1);

    // Set after the notifies and before the callback, so a further player_die for this player,
    // even from inside the callback, returns at the first check.
    ps.pm_type = ps.pm_type == PM_NORMAL_LINKED ? PM_DEAD_LINKED : PM_DEAD;
    const int deathAnimDuration = BG_FireAnimEvent(&ps, ANIM_ET_DEATH, false, true);
    ps.stats[STAT_HEALTH] = 0;
    G_PlayerKilledCallback(self, inflictor, attacker, damage, mod, weapon, dir, hitLoc, timeOffset, deathAnimDuration);

    // Connected spectators who follow the dead player are sent the scoreboard.
    for (int n = 0; n < level.maxclients; n++)
    {
        GameClient *watcher = &level.clients[n];
        if (watcher->connected == CON_CONNECTED && watcher->sessionState == SESS_STATE_SPECTATOR &&
            watcher->followedClient == self->s.number)
            G_SendScoreboard(&g_entities[n]);
    }

    self->takedamage = 1;
    self->r.contents = CORPSE_CONTENTS;
    self->r.currentAngles[2] = 0.0f;
    // The yaw points to the attacker, else to the inflictor, else stays the player's own, as in a
    // suicide. The stat holds whole degrees: 91.8 is stored as 91.
    float killerYaw = self->r.currentAngles[1];
    if (attacker && attacker != self)
        killerYaw = YawTowards(self, attacker);
    else if (inflictor && inflictor != self)
        killerYaw = YawTowards(self, inflictor);
    ps.stats[STAT_DEAD_YAW] = static_cast<int>(killerYaw);
    // Copied after the roll was cleared above, so the dead view is level too.
    Math_CopyVec3(self->r.currentAngles, ps.viewangles);

    self->s.loopSound = 0;
    Sentient_PlayerDied(self);
    if (ps.eFlags & EF_USING_VEHICLE)
        VEH_UnlinkPlayer(self, 0, "player_die");

    // The entity is taken out of the world while its height changes and put back after, so the
    // world links it with the corpse's bounds.
    SV_RemoveEntityFromWorld(self);
    self->r.maxs[2] = 30.0f;
    SV_AddEntityToWorld(self);
    self->health = 0;
    // Later handler lookups for this entity use the dead player's row.
    self->handler = ENT_HANDLER_CLIENT_DEAD;
}
