// Weapon firing on the server: the firing record of a player's shot, the fire
// events by weapon type (bullets, thrown and launched grenades, rockets and
// bombs with their spread, flame streams), offhand throws, napalm blobs,
// melee traces and hits, the antilag rewind of the other players for a shot,
// and mounting and breaking down a deployable machine gun.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "effects/effects.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Builds the muzzle frame, spread and velocity of a shot or a melee swing, then calls through this
// table to launch missiles, deal damage, look up past origins and spawn turrets. The vehicle code
// fires bullets through the same table, so replacing an entry redirects both; the initialisers are
// positional and must keep the order of the struct's fields. A player's shot is sent on by weapon
// type, and a melee swing rewinds the players, traces, deals its damage and restores them before
// it returns. Deploying a gun runs traces for an edge and a rest height, then puts the player on a
// new turret.
WeaponFireServices g_weaponFireServices = {G_FireBulletWeapon, G_LaunchGrenade,     G_LaunchRocket,
                                           G_LaunchBomb,       G_InflictDamage,     SV_GetPastClientOrigin,
                                           G_PlayerDeploySpot, G_SpawnTurretEntity, G_TurretUse};

namespace
{
constexpr int EFLAG_FIRING = 0x40;
constexpr int EFLAG_USING_TURRET = 0x300;
// Masking with this and comparing with EFLAG_FIRING tests for firing while not on a turret in one
// step: 0x40 passes, 0x140 does not.
constexpr int EFLAG_FIRE_STATE = EFLAG_FIRING | EFLAG_USING_TURRET;
constexpr int WEAPCLASS_GRENADE = 5;
constexpr int GRENADE_FLAG_LAUNCHED = 0x20000;
constexpr bool THROWN_GRENADE_TUMBLES = true;
constexpr int FLAME_WATER_LEVEL_LIMIT = 3;
// Rockets and bombs spread on a disc 16 units ahead of the muzzle.
constexpr float SPREAD_DISC_DISTANCE = 16.0f;
constexpr float ROCKET_RECOIL_SPEED = 64.0f;

constexpr int MELEE_CONTENT_MASK = 0x280e893;
constexpr int SURF_NOIMPACT = 0x10;
constexpr int MELEE_DAMAGE_RANDOM_SPAN = 5;  // 0..4 on top of the weapon's melee damage
constexpr int MELEE_KIND_KNIFE = 1;
constexpr int MELEE_KIND_BAYONET = 2;
constexpr int MELEE_KIND_AI = 3;
constexpr int TRACE_HIT_ENTITY = 1;
constexpr int HITLOC_NONE = 0;

// Deploying a mountable weapon: the traces that find the edge it rests on
// and the height of the rest.
constexpr int DEPLOY_EDGE_MASK = 0x280e833;
constexpr int DEPLOY_BOX_MASKS[2] = {1, 64};
// The union of the two box masks, 1 | 64, so the rest can be found on what either of them would
// hit.
constexpr int DEPLOY_REST_MASK = 65;
constexpr float DEPLOY_REACH_EXTRA = 13.0f;
constexpr float DEPLOY_BOX_DROP = 12.0f;
constexpr float DEPLOY_BACKOFF = 8.0f;
constexpr float DEPLOY_NO_EDGE_ADVANCE = 4.0f;
constexpr float DEPLOY_POINT_RAISE = 30.0f;
constexpr float DEPLOY_BOX_RAISE = 12.0f;
constexpr float DEPLOY_POINT_LOWER_ON_RETRY = 18.0f;
constexpr float DEPLOY_REST_DROP = 12.0f;
constexpr float DEPLOY_STAND_HEIGHT = 40.0f;
constexpr float DEPLOY_CROUCH_HEIGHT = 20.0f;

constexpr float NAPALM_SCATTER = 36.0f;
constexpr float NAPALM_MIN_SPEED_SCALE = 0.125f;
constexpr float NAPALM_MAX_SPEED_SCALE = 0.25f;

// The five melee samples as (right, up) offsets; the first is straight ahead.
constexpr float MELEE_SAMPLE_OFFSETS[5][2] = {{0, 0}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// Index 0 passes; a caller for which 0 means no weapon must test for that itself, as G_UseOffhand
// does.
bool IsWeaponIndex(int weapon) { return weapon >= 0 && weapon < BG_WeaponIndexLimit(); }

// Both parts are needed: with the turret bits set but nothing active, the player's own weapon
// still works.
bool UsesActiveTurret(const gentity *ent, int eFlags) { return (eFlags & EFLAG_USING_TURRET) && ent->active; }

// Adds only the part of the thrower's velocity that lies along the throw, so moving sideways does
// not bend it. Running at (200, 0, 0) with a throw along (0.6, 0, 0.8) gives 120 along it and adds
// (72, 0, 96); backing away gives a negative part and slows the grenade.
void AddVelocityAlongThrow(gentity *grenade, const float *velocity, const float *throwVelocity)
{
    float dir[3];
    Math_NormalizeVec3(throwVelocity, dir);
    const float along = Math_DotVec3(velocity, dir);
    Math_MultiplyAddVec3(grenade->s.lerp.pos.trDelta, along, dir, grenade->s.lerp.pos.trDelta);
}

// Serves projectile weapons of the grenade class. Unlike G_ThrowGrenade it passes a fuse of 0 and
// no tumbling, and it marks the grenade as launched.
void LaunchGrenadeFromProjectile(gentity *ent, const WeaponFireParams *params)
{
    const WeaponDef *weapDef = params->weaponDef;
    float velocity[3];
    Math_ScaleVec3(params->forward, static_cast<float>(weapDef->projectileSpeed), velocity);
    velocity[2] += static_cast<float>(weapDef->projectileSpeedUp);
    gentity *grenade =
        g_weaponFireServices.launchGrenade(ent, params->muzzle, velocity, ent->s.weapon, ent->s.weaponModel, false, 0);
    if (!grenade)
        return;
    grenade->flags |= GRENADE_FLAG_LAUNCHED;
    if (ent->client)
        AddVelocityAlongThrow(grenade, ent->client->ps.velocity, velocity);
}

// The launch direction of a rocket or bomb: forward, tilted by up to the
// spread in a random direction.
void SpreadDirection(const WeaponFireParams *params, float spread, float *dir)
{
    // The disc's radius gives the largest tilt: a spread of 45 degrees makes it 16 at a distance
    // of 16, and a spread of 0 leaves the forward direction alone.
    const float radius = std::tan(spread * static_cast<float>(MATH_DEG2RAD)) * SPREAD_DISC_DISTANCE;
    // The turn is drawn before the reach; swapping the two draws would change the directions that
    // a given random sequence gives.
    const float turn = G_RandomFloat();
    const float reach = G_RandomFloat();
    const float theta = turn * 360.0f * static_cast<float>(MATH_DEG2RAD);
    float raw[3];
    Math_ScaleVec3(params->forward, SPREAD_DISC_DISTANCE, raw);
    Math_MultiplyAddVec3(raw, std::cos(theta) * reach * radius, params->right, raw);
    Math_MultiplyAddVec3(raw, std::sin(theta) * reach * radius, params->up, raw);
    Math_NormalizeVec3(raw, dir);
}

void SendFlameEmitter(gentity *ent, const WeaponFireParams *params, bool firing)
{
    const WeaponDef *weapDef = params->weaponDef;
    if (!weapDef)
        return;
    FlameEmitterParams emitter{};
    // The emitter is sent even when it is not firing, so that the flame code also learns of a
    // stream that has stopped.
    emitter.firing = firing ? 1 : 0;
    emitter.secondFlag = 0;
    Math_CopyVec3(params->muzzle, emitter.origin);
    // The second row of an axis matrix points left, so the right vector is negated before the
    // angles are taken.
    const float axis[3][3] = {{params->forward[0], params->forward[1], params->forward[2]},
                              {-params->right[0], -params->right[1], -params->right[2]},
                              {params->up[0], params->up[1], params->up[2]}};
    Math_AnglesFromAxis(axis, emitter.angles);
    emitter.scale[0] = emitter.scale[1] = emitter.scale[2] = 1.0f;
    Math_CopyVec3(ent->r.currentOrigin, emitter.ownerOrigin);
    emitter.table = weapDef->thirdPersonFlameTable;
    emitter.damage = weapDef->damage;
    emitter.damageDuration = weapDef->damageDuration;
    emitter.damageInterval = weapDef->damageInterval;
    Flame_UpdateEntityEmitter(G_EntityNumber(ent), &emitter, level.time);
}

// The entity a trace stopped on: the world for world and dynamic-entity
// hits, and for a hit number outside the entity array.
gentity *TraceHitEntity(const TraceResult &trace)
{
    if (trace.hitType == TRACE_HIT_ENTITY && trace.hitId < MAX_GENTITIES)
        return &g_entities[trace.hitId];
    return &g_entities[ENTITYNUM_WORLD];
}

void StopPoint(const float *start, const float *end, float fraction, float *out)
{
    for (int axis = 0; axis < 3; axis++)
        out[axis] = start[axis] + (end[axis] - start[axis]) * fraction;
}

// The offsets apply at full range, so the samples fan out from the muzzle. With a range of 64 and
// a width and height of 10, sample 1 ends 64 ahead, 10 right and 10 up, and the corners span a 20
// by 20 square.
void MeleeSampleEnd(const WeaponFireParams *params, float range, float width, float height, int sample, float *end)
{
    Math_MultiplyAddVec3(params->muzzle, range, params->forward, end);
    Math_MultiplyAddVec3(end, width * MELEE_SAMPLE_OFFSETS[sample][0], params->right, end);
    Math_MultiplyAddVec3(end, height * MELEE_SAMPLE_OFFSETS[sample][1], params->up, end);
}

// True when a melee trace hit; the trace and where it stopped come back.
bool MeleeTrace(gentity *attacker, const WeaponFireParams *params, float range, float width, float height,
                TraceResult *trace, float *endPoint)
{
    const int attackerNum = G_EntityNumber(attacker);
    // Without width and height all the samples would be the same line, so one is enough.
    const int samples = width > 0.0f || height > 0.0f ? 5 : 1;
    for (int sample = 0; sample < samples; sample++)
    {
        float end[3];
        MeleeSampleEnd(params, range, width, height, sample, end);
        G_TracePointHitModels(trace, params->muzzle, end, attackerNum, MELEE_CONTENT_MASK, 0);
        StopPoint(params->muzzle, end, trace->fraction, endPoint);
        // Triggers are damaged along the straight sample only, once per swing. This comes before
        // the hit test so that it happens on a hit and on a miss.
        if (sample == 0)
            G_DamageTriggersAlongPath(attacker, params->muzzle, endPoint, params->weaponDef->meleeDamage, MOD_MELEE);
        // A stop on a surface without impacts counts as a miss, and the next sample is tried.
        if (trace->fraction != 1.0f && !(trace->surfaceFlags & SURF_NOIMPACT))
            return true;
    }
    if (samples == 1)
        return false;
    // The edges between the upper corners and between the lower ones.
    for (int edge = 0; edge < 2; edge++)
    {
        float from[3];
        float to[3];
        // Edge 0 joins samples 1 and 2, edge 1 joins 3 and 4. These lines catch something narrow
        // that stands between the corner rays.
        MeleeSampleEnd(params, range, width, height, 1 + edge * 2, from);
        MeleeSampleEnd(params, range, width, height, 2 + edge * 2, to);
        G_TracePointHitModels(trace, from, to, attackerNum, MELEE_CONTENT_MASK, 0);
        StopPoint(from, to, trace->fraction, endPoint);
        // An edge trace starts out at full range and so may begin inside a wall; such a start is
        // no hit.
        if (trace->fraction != 1.0f && !(trace->surfaceFlags & SURF_NOIMPACT) && !trace->startSolid)
            return true;
    }
    return false;
}

// Gives back the entity hit even when it takes no damage, and the world for a wall, so a result
// that is not null does not mean that anything was hurt.
gentity *MeleeHit(gentity *attacker, const WeaponFireParams *params, const TraceResult &trace, const float *endPoint)
{
    const WeaponDef *weapDef = params->weaponDef;
    gentity *target = TraceHitEntity(trace);
    int kind = 0;
    // The first match wins: a weapon with a knife model counts as a knife even if it also has a
    // bayonet, and an AI attacker's own kind comes last.
    if (weapDef->knifeModel)
        kind = MELEE_KIND_KNIFE;
    else if (weapDef->bayonet)
        kind = MELEE_KIND_BAYONET;
    else if (attacker->actor)
        kind = MELEE_KIND_AI;

    if (attacker->client)
    {
        // by name: "scr_hardcore" is made by the game type's scripts, not declared here.
        const bool friendly = G_ClientsShareTeam(attacker, target) && !Dvar_LookupBool("scr_hardcore");
        // Teammates bleed only in hardcore, and sentients that are not clients always do. This
        // decides the blood event alone; the damage below is handed on without a team test.
        if ((target->client && !friendly) || (!target->client && target->sentient))
            G_QueueEntityEvent(attacker, EV_MELEE_BLOOD, kind);
    }

    const bool living = target->client || target->actor;
    gentity *event = G_SpawnEventEntity(endPoint, living ? EV_MELEE_HIT : EV_MELEE_MISS);
    event->s.otherEntityNum = G_EntityNumber(target);
    event->s.eventParm = attacker->client && weapDef->knifeModel ? 1 : 0;
    event->s.weapon = attacker->s.weapon;
    event->s.weaponModel = attacker->s.weaponModel;
    if (attacker->actor)
    {
        // For an AI attacker this replaces the knife flag set above, and the part that was hit
        // travels in the helicopterStage slot.
        event->s.eventParm = MELEE_KIND_AI;
        event->s.un1.helicopterStage = trace.partIndex;
    }

    if (target == &g_entities[ENTITYNUM_WORLD] || !target->takedamage)
        return target;
    const int damage = weapDef->meleeDamage + G_RandomIntInRange(0, MELEE_DAMAGE_RANDOM_SPAN);
    // The traces of this server carry no hit location.
    g_weaponFireServices.inflictDamage(target, attacker, attacker, params->forward, endPoint, damage, 0,
                                       weapDef->bayonet ? MOD_BAYONET : MOD_MELEE, -1, HITLOC_NONE, trace.modelIndex,
                                       trace.partName, 0);
    return target;
}

gentity *MeleeRewound(gentity *ent, const WeaponFireParams *params, float range, float width, float height,
                      int fireTime)
{
    AntilagState antilag;
    // The trace and the damage both run while the players stand at their past origins. The restore
    // must follow on a hit and on a miss alike, so no return may come between the two calls.
    G_AntilagRewind(fireTime, &antilag);
    TraceResult trace{};
    float endPoint[3];
    gentity *hit = nullptr;
    if (MeleeTrace(ent, params, range, width, height, &trace, endPoint))
        hit = MeleeHit(ent, params, trace, endPoint);
    G_AntilagRestore(&antilag);
    return hit;
}

// The world files a linked entity by its place, so it is taken out, moved and put back; moving it
// while linked would leave it filed at the old spot. The entity ends up linked, so this is only
// for entities that were linked before.
void MoveLinkedEntity(gentity *ent, const float *origin)
{
    SV_RemoveEntityFromWorld(ent);
    Math_CopyVec3(origin, ent->r.currentOrigin);
    SV_AddEntityToWorld(ent);
}

// One trace of the deployment: a point trace, or a thin box with its mask.
struct DeployProbe
{
    bool box;
    int mask;
};

void DeployTrace(TraceResult *trace, const DeployProbe &probe, const float *start, const float *end, int skipNum)
{
    // The thin box stands 24 units up from the trace line and is only 0.2 wide, so it also meets
    // edges above the line.
    static const float thinMins[3] = {-0.1f, -0.1f, 0.0f};
    static const float thinMaxs[3] = {0.1f, 0.1f, 24.0f};
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    if (probe.box)
        G_TraceBox(trace, start, thinMins, thinMaxs, end, skipNum, probe.mask, 0, 0);
    else
        G_TraceBox(trace, start, zero, zero, end, skipNum, probe.mask, 0, 0);
}

// A fraction of 0 is refused as well as 1: a trace that is stuck at its start has found no edge.
bool StoppedInside(const TraceResult &trace) { return trace.fraction > 0.0f && trace.fraction < 1.0f; }

// A trace straight down from above the point to below it; true with the
// height where it stopped.
bool RestHeight(const float *point, float raise, const float *mins, const float *maxs, int mask, int skipNum,
                float *height)
{
    // With the point at height 100 and a raise of 30 the trace runs from 130 down to 88, and a
    // stop at fraction 0.5 gives 109. Without a stop the caller's height is left as it was, which
    // the deployment relies on.
    const float start[3] = {point[0], point[1], point[2] + raise};
    const float end[3] = {point[0], point[1], point[2] - DEPLOY_REST_DROP};
    TraceResult trace{};
    G_TraceBox(&trace, start, mins, maxs, end, skipNum, mask, 0, 0);
    if (trace.fraction >= 1.0f)
        return false;
    *height = start[2] + (end[2] - start[2]) * trace.fraction;
    return true;
}
}  // namespace

// Fills the direction vectors and the muzzle only; the caller sets weaponDef. The player must have
// a client, as this is not checked.
void G_SetPlayerFireParams(gentity *player, WeaponFireParams *params)
{
    const GameClient *client = player->client;
    const PlayerNetState &ps = client->ps;
    float angles[3] = {client->viewBobPitch, client->viewBobYaw, ps.viewangles[2]};
    // The bob angles follow the view; a broken value falls back to the view itself.
    if (!std::isfinite(angles[0]) || !std::isfinite(angles[1]))
    {
        angles[0] = ps.viewangles[0];
        angles[1] = ps.viewangles[1];
    }
    Math_AnglesToVectors(angles, params->forward, params->right, params->up);
    G_PlayerEyePosition(&ps, params->muzzle);
}

// Only the bullet path is given fireTime; the thrown, launched and flame paths work without it. A
// player on an active turret returns before the notify, so scripts see no weapon_fired from here
// for it.
void G_PlayerFireWeapon(gentity *ent, int fireTime)
{
    GameClient *client = ent->client;
    if (!client || UsesActiveTurret(ent, client->ps.eFlags))
        return;
    G_NotifyEntity(ent, scr_const.weapon_fired, 0);
    const int weapon = ent->s.weapon;
    if (!IsWeaponIndex(weapon))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PLAYERWEAP, "fire of unknown weapon %i ignored\n", weapon);
        return;
    }
    WeaponFireParams params{};
    G_SetPlayerFireParams(ent, &params);
    params.weaponDef = BG_GetWeaponDef(weapon);
    const WeaponDef *weapDef = params.weaponDef;

    float minSpread = 0.0f;
    float maxSpread = 0.0f;
    BG_PlayerWeaponSpread(&client->ps, weapDef, &minSpread, &maxSpread);
    const float f = client->aimSpreadFraction;
    // The fraction f slides between a low and a high end, and only a complete aim uses adsSpread
    // as the low one. With adsSpread 1, minSpread 3, maxSpread 5 and f 0.5 the spread is 3 when
    // fully aimed and 4 otherwise.
    const float spread = client->ps.fWeaponPosFrac == 1.0f ? weapDef->adsSpread + (maxSpread - weapDef->adsSpread) * f
                                                           : minSpread + (maxSpread - minSpread) * f;

    const float zero[3] = {0.0f, 0.0f, 0.0f};
    switch (weapDef->weaponType)
    {
    case WEAPTYPE_BULLET:
        g_weaponFireServices.fireBullet(ent, spread, &params, ent, fireTime);
        break;
    case WEAPTYPE_GRENADE:
    case WEAPTYPE_MINE:
        G_ThrowGrenade(ent, weapon, ent->s.weaponModel, &params);
        break;
    case WEAPTYPE_PROJECTILE:
        // The grenade class is lobbed without spread. A rocket gets a zero launcher velocity, so
        // the player's own motion is not passed on to it.
        if (weapDef->weaponClass == WEAPCLASS_GRENADE)
            LaunchGrenadeFromProjectile(ent, &params);
        else
            G_FireRocketWeapon(ent, weapon, spread, &params, zero, nullptr, zero);
        break;
    case WEAPTYPE_GAS:
        G_FireFlameWeapon(ent, &params);
        break;
    case WEAPTYPE_BINOCULARS:
    case WEAPTYPE_BOMB:
        // The player's own movement can report these; the server has no shot for them.
        Com_PrintWarningToChannel(CON_CHANNEL_PLAYERWEAP, "fire of weapon %s of type %i ignored\n", weapDef->name,
                                  weapDef->weaponType);
        break;
    default:
        Com_RaiseError(ERR_DROP, "\025Unknown weapon type %i for %s\n", weapDef->weaponType, weapDef->name);
    }
}

gentity *G_ThrowGrenade(gentity *ent, int weapon, int modelVariant, const WeaponFireParams *params)
{
    const WeaponDef *weapDef = BG_GetWeaponDef(weapon);
    float velocity[3];
    Math_ScaleVec3(params->forward, static_cast<float>(weapDef->projectileSpeed), velocity);
    velocity[2] += static_cast<float>(weapDef->projectileSpeedUp);
    // This part goes along the level heading at full strength whatever the pitch: looking along
    // (0.6, 0, 0.8) with a value of 100 adds (100, 0). Looking straight up or down leaves no
    // heading, and nothing is added.
    if (weapDef->projectileSpeedForward)
    {
        float flat[2] = {params->forward[0], params->forward[1]};
        if (Math_NormalizeVec2(flat) > 0.0f)
        {
            velocity[0] += flat[0] * static_cast<float>(weapDef->projectileSpeedForward);
            velocity[1] += flat[1] * static_cast<float>(weapDef->projectileSpeedForward);
        }
    }
    const int fuse = ent->client ? weapDef->fuseTime : weapDef->aifuseTime;
    gentity *grenade = g_weaponFireServices.launchGrenade(ent, params->muzzle, velocity, weapon, modelVariant,
                                                          THROWN_GRENADE_TUMBLES, fuse);
    // Added after the launch, so the launcher sees the pure throw velocity and the grenade's own
    // motion gets the rest. Only clients pass on their movement.
    if (grenade && ent->client)
        AddVelocityAlongThrow(grenade, ent->client->ps.velocity, velocity);
    return grenade;
}

void G_UseOffhand(gentity *ent)
{
    if (!ent->client)
        return;
    const PlayerNetState &ps = ent->client->ps;
    // While a grenade is being thrown back, the frag grenade is used in place of the chosen
    // offhand weapon.
    const int weapon =
        ps.throwBackGrenadeOwner == ENTITYNUM_NONE ? ps.offHandIndex : BG_LookupWeaponIndex("frag_grenade_mp");
    if (weapon <= 0 || !IsWeaponIndex(weapon))
        return;
    WeaponFireParams params{};
    G_SetPlayerFireParams(ent, &params);
    params.weaponDef = BG_GetWeaponDef(weapon);
    G_ThrowGrenade(ent, weapon, ps.weaponModels[weapon], &params);
}

// The target and its offset may be null for an unguided shot, as the gunner turrets pass them.
gentity *G_FireRocketWeapon(gentity *ent, int weapon, float spread, const WeaponFireParams *params,
                            const float *launcherVelocity, gentity *target, const float *targetOffset)
{
    float dir[3];
    SpreadDirection(params, spread, dir);
    gentity *rocket =
        g_weaponFireServices.launchRocket(ent, weapon, params->muzzle, dir, launcherVelocity, target, targetOffset);
    // The recoil follows the aim and not the spread direction, so it does not vary from shot to
    // shot: firing level along x takes 64 from the x velocity. Shooters without a client get none.
    if (ent->client)
    {
        // The recoil pushes back and down, never up.
        float *velocity = ent->client->ps.velocity;
        velocity[0] -= params->forward[0] * ROCKET_RECOIL_SPEED;
        velocity[1] -= params->forward[1] * ROCKET_RECOIL_SPEED;
        if (params->forward[2] > 0.0f)
            velocity[2] -= params->forward[2] * ROCKET_RECOIL_SPEED;
    }
    return rocket;
}

// Takes the same arguments as the rocket version so that callers can treat them alike, but the
// target is ignored and the shooter gets no recoil.
gentity *G_FireBombWeapon(gentity *ent, int weapon, float spread, const WeaponFireParams *params,
                          const float *launcherVelocity, gentity *, const float *targetOffset)
{
    float dir[3];
    SpreadDirection(params, spread, dir);
    return g_weaponFireServices.launchBomb(ent, weapon, params->muzzle, dir, launcherVelocity, targetOffset);
}

// A client's stream burns only if its eFlags already show it firing off a turret. Other entities
// have no such input, so the bit is set for them here, and later calls to G_UpdateFlameEmitter
// find it.
void G_FireFlameWeapon(gentity *ent, const WeaponFireParams *params)
{
    bool firing = true;
    if (ent->client)
        firing = (ent->client->ps.eFlags & EFLAG_FIRE_STATE) == EFLAG_FIRING;
    else
        ent->s.lerp.eFlags |= EFLAG_FIRING;
    SendFlameEmitter(ent, params, firing);
}

// Unlike G_FireFlameWeapon this only reads the firing bit, so it must be set beforehand, and it
// also puts out a client's stream once the water level reaches 3.
void G_UpdateFlameEmitter(gentity *ent, const WeaponFireParams *params)
{
    bool firing;
    if (ent->client)
    {
        const PlayerNetState &ps = ent->client->ps;
        firing = (ps.eFlags & EFLAG_FIRE_STATE) == EFLAG_FIRING && ps.waterLevel < FLAME_WATER_LEVEL_LIMIT;
    }
    else
        firing = (ent->s.lerp.eFlags & EFLAG_FIRING) != 0;
    SendFlameEmitter(ent, params, firing);
}

void G_SpawnNapalmBlobs(gentity *missile, int count)
{
    const int napalm = G_FindOrRegisterWeapon("napalmblob_mp");
    if (!napalm)
        return;
    const WeaponDef *weapDef = BG_GetWeaponDef(napalm);
    float forward[3];
    Math_AnglesToVectors(missile->r.currentAngles, forward, nullptr, nullptr);
    const float speedBase = static_cast<float>(weapDef->projectileSpeed);
    gentity *parent = EntHandle_Target(missile->missileParent);
    for (int blob = 0; blob < count; blob++)
    {
        float origin[3];
        for (int axis = 0; axis < 3; axis++)
            origin[axis] = missile->r.currentOrigin[axis] + G_RandomFloatInRange(-NAPALM_SCATTER, NAPALM_SCATTER);
        // A projectileSpeed of 800 gives speeds from 100 to 200.
        const float speed =
            G_RandomFloatInRange(speedBase * NAPALM_MIN_SPEED_SCALE, speedBase * NAPALM_MAX_SPEED_SCALE);
        float velocity[3];
        // The negative speed sends the blobs back against the missile's heading, before the upward
        // part is added.
        Math_ScaleVec3(forward, -speed, velocity);
        velocity[2] += static_cast<float>(weapDef->projectileSpeedUp);
        gentity *launched =
            g_weaponFireServices.launchGrenade(parent ? parent : missile, origin, velocity, napalm, 0, false, 0);
        // When the parent is gone the missile stands in for the launch, which needs an entity. The
        // links are then cleared so that the blob does not stay tied to the missile.
        if (launched && !parent)
        {
            EntHandle_Set(&launched->r.ownerNum, nullptr);
            EntHandle_Set(&launched->missileParent, nullptr);
        }
    }
}

// Gives null when the player may not swing or nothing was hit. The aim comes from the view angles
// and not from the bob angles that G_SetPlayerFireParams uses.
gentity *G_PlayerMelee(gentity *ent, int fireTime)
{
    GameClient *client = ent->client;
    if (!client || UsesActiveTurret(ent, client->ps.eFlags) || !IsWeaponIndex(ent->s.weapon))
        return nullptr;
    WeaponFireParams params{};
    BG_PlayerViewAngleVectors(&client->ps, params.forward, params.right, params.up);
    G_PlayerEyePosition(&client->ps, params.muzzle);
    params.weaponDef = BG_GetWeaponDef(ent->s.weapon);
    const float range = Dvar_GetFloat(params.weaponDef->bayonet ? player_bayonetRange : player_meleeRange);
    return MeleeRewound(ent, &params, range, Dvar_GetFloat(player_meleeWidth), Dvar_GetFloat(player_meleeHeight),
                        fireTime);
}

// For callers with their own frame and sizes; params must carry a weaponDef, since the trace reads
// its melee damage unchecked.
gentity *G_MeleeWithAntilag(gentity *ent, const WeaponFireParams *params, float range, float width, float height,
                            int fireTime)
{
    return MeleeRewound(ent, params, range, width, height, fireTime);
}

void G_AntilagRewind(int fireTime, AntilagState *state)
{
    // Clearing first means that every early return leaves a state with nothing moved, for which
    // G_AntilagRestore does nothing.
    std::memset(state, 0, sizeof(*state));
    if (!Dvar_GetBool(g_antilag))
        return;
    // The time is the client's: its age is worked out wide so that no value overflows.
    const int64_t age = static_cast<int64_t>(level.time) - fireTime;
    // A shot no older than one frame, one with a time in the future (a negative age) and one past
    // the limit all run against the present positions. With frames of 50 ms, an age of 50 is not
    // rewound and 51 is.
    if (age <= SV_FrameMsec() || age > ANTILAG_MAX_AGE_MS)
        return;
    for (int clientNum = 0; clientNum < MAX_GAME_CLIENTS; clientNum++)
    {
        gentity *ent = &g_entities[clientNum];
        const GameClient *client = ent->client;
        // An unlinked player is skipped because MoveLinkedEntity would link it.
        if (!ent->r.inUse || !client || client->connected != CON_CONNECTED ||
            client->sessionState != SESS_STATE_PLAYING || !ent->r.linked)
            continue;
        float past[3];
        // A player with no stored origin for that time stays where it is now.
        if (!g_weaponFireServices.pastClientOrigin(clientNum, fireTime, past))
            continue;
        // The present origin must be saved before the move, and the moved mark is what tells the
        // restore to use it. The shooter is rewound too, which does not shift its shot if the
        // muzzle was worked out before.
        Math_CopyVec3(ent->r.currentOrigin, state->origins[clientNum]);
        MoveLinkedEntity(ent, past);
        state->moved[clientNum] = 1;
    }
}

// Puts the saved origins back whatever happened since, so it must run before anything else moves
// the players.
void G_AntilagRestore(const AntilagState *state)
{
    for (int clientNum = 0; clientNum < MAX_GAME_CLIENTS; clientNum++)
        if (state->moved[clientNum])
            MoveLinkedEntity(&g_entities[clientNum], state->origins[clientNum]);
}

bool G_PlayerDeploySpot(const gentity *player, float *position, float *yaw)
{
    if (!player->client)
        return false;
    // The mantle check clears the offer every move; the spot it stored stays
    // until the next offer, which is what the finished deploy reads.
    const PlayerMoveSideState *side = BG_PlayerSideState(player->client->ps.clientNum);
    Math_CopyVec3(side->mountOrigin, position);
    *yaw = side->mountYaw;
    return true;
}

void G_BreakDownMountedWeapon(gentity *ent)
{
    GameClient *client = ent->client;
    if (!client || client->lastStand)
        return;
    const int lockedNum = client->ps.viewlocked_entNum;
    // The locked number may name no entity, or one that is not a turret, so the range and the
    // turret pointer are both tested first.
    if (lockedNum >= 0 && lockedNum < MAX_GENTITIES && g_entities[lockedNum].turret)
        G_ClientStopUsingTurret(&g_entities[lockedNum]);
}

// Gives 1 only when the player ends up on the new turret. It finds an edge near the offered spot,
// then the height of the rest just past it, and that height picks the stance and the turret
// weapon. The last two parameters are not used.
int G_DeployMountableWeapon(gentity *ent, int, float)
{
    GameClient *client = ent->client;
    if (!client)
        return 0;
    PlayerNetState &ps = client->ps;
    // The player must stand on something, not be moving down and not be on a turret already.
    if ((ps.eFlags & EFLAG_USING_TURRET) || client->lastStand || ps.groundEntityNum == ENTITYNUM_NONE ||
        ps.velocity[2] < 0.0f || !IsWeaponIndex(ps.weapon))
        return 0;
    const WeaponDef *weapDef = BG_GetWeaponDef(ps.weapon);
    float spot[3];
    float yaw = 0.0f;
    if (!weapDef->mountableWeapon || !g_weaponFireServices.deploySpot(ent, spot, &yaw))
        return 0;
    const int skipNum = G_EntityNumber(ent);
    float forward[3];
    Math_YawToVectors(yaw, forward, nullptr);
    const float toSpot[2] = {spot[0] - ps.origin[0], spot[1] - ps.origin[1]};
    // The trace runs this far to both sides of the spot. A spot 30 units away gives 43, so for a
    // player squarely behind it the trace starts 13 units behind the player.
    const float reach = std::sqrt(Math_DotVec2(toSpot, toSpot)) + DEPLOY_REACH_EXTRA;

    // The edge the gun rests on: at the spot's height, else lower with thin boxes.
    DeployProbe probe{false, DEPLOY_EDGE_MASK};
    float drop = 0.0f;
    TraceResult trace{};
    float from[3];
    float to[3];
    Math_MultiplyAddVec3(spot, -reach, forward, from);
    Math_MultiplyAddVec3(spot, reach, forward, to);
    DeployTrace(&trace, probe, from, to, skipNum);
    bool found = StoppedInside(trace);
    for (int i = 0; !found && i < 2; i++)
    {
        // Both passes run 12 units below the spot and differ only in the mask, and the second runs
        // only if the first found nothing. The probe keeps the last setting, which the traces from
        // the far side then reuse.
        probe = {true, DEPLOY_BOX_MASKS[i]};
        drop = DEPLOY_BOX_DROP;
        from[2] = to[2] = spot[2] - drop;
        DeployTrace(&trace, probe, from, to, skipNum);
        found = StoppedInside(trace);
    }

    float place[3];
    float backoff = DEPLOY_BACKOFF;
    // With no edge the gun goes 4 units past the spot, and the full backoff still applies.
    if (!found)
        Math_MultiplyAddVec3(spot, DEPLOY_NO_EDGE_ADVANCE, forward, place);
    else
    {
        StopPoint(from, to, trace.fraction, place);
        // A box trace ran lower than the spot, so the height is put back and only the flat
        // position comes from the edge.
        place[2] = spot[2];
        // The far side of the edge: a thin rest brings the gun closer to it.
        TraceResult back{};
        DeployTrace(&back, probe, to, from, skipNum);
        float backFrom[3];
        Math_CopyVec3(to, backFrom);
        if (!probe.box && back.fraction >= 1.0f)
        {
            // The reverse point trace met nothing, so it is tried once more from 8 units farther
            // out.
            Math_MultiplyAddVec3(spot, reach + DEPLOY_BACKOFF, forward, backFrom);
            DeployTrace(&back, probe, backFrom, from, skipNum);
        }
        if (back.fraction < 1.0f)
        {
            float backStop[3];
            StopPoint(backFrom, from, back.fraction, backStop);
            const float gap[2] = {backStop[0] - place[0], backStop[1] - place[1]};
            const float distance = std::sqrt(Math_DotVec2(gap, gap));
            if (distance < DEPLOY_BACKOFF)
            {
                // The thickness of the rest scales the step: 8 or more keeps the full 8, 4.5 gives
                // u = 0.5 and a step of 4, and 1 or less gives 0.
                const float u = (DEPLOY_BACKOFF - distance) / 7.0f;
                backoff = u > 1.0f ? 0.0f : (1.0f - u) * DEPLOY_BACKOFF;
            }
        }
    }

    // The height of the rest under the point moved on over the edge.
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    static const float smallMins[3] = {-4.0f, -4.0f, 0.0f};
    static const float smallMaxs[3] = {4.0f, 4.0f, 8.0f};
    static const float wideMins[3] = {-12.0f, -12.0f, 0.0f};
    static const float wideMaxs[3] = {12.0f, 12.0f, 24.0f};
    const bool pointHit = found && !probe.box;
    float raise = pointHit ? DEPLOY_POINT_RAISE : DEPLOY_BOX_RAISE;
    float point[3];
    // Despite its name the backoff moves the point forward, from the near edge onto the rest.
    Math_MultiplyAddVec3(place, backoff, forward, point);
    // This is the height that stays if every try below fails.
    float height = place[2];
    // The point trace is tried only after a point trace found the edge; short-circuiting keeps it
    // from running otherwise.
    bool rested = pointHit && RestHeight(point, raise, zero, zero, DEPLOY_EDGE_MASK, skipNum, &height);
    if (!rested)
    {
        // 30 - 18 = 12, so the retry starts as low as the box case does.
        if (pointHit)
            raise -= DEPLOY_POINT_LOWER_ON_RETRY;
        rested = RestHeight(point, raise, smallMins, smallMaxs, DEPLOY_REST_MASK, skipNum, &height);
    }
    if (!rested)
    {
        // As a last try the step over the edge is given up and a wider box is dropped at the edge
        // itself. Its result is not tested, because a miss keeps the height from before.
        Math_CopyVec3(place, point);
        RestHeight(point, raise, wideMins, wideMaxs, DEPLOY_REST_MASK, skipNum, &height);
    }
    point[2] = height;

    const float above = height - ent->r.currentOrigin[2];
    int stance = 0;
    const char *turretWeapon = weapDef->standMountedWeapdef;
    // The height over the player's origin picks the stance: 45 is standing (0), 30 crouched (1)
    // and 15 prone (2).
    if (above <= DEPLOY_STAND_HEIGHT)
    {
        stance = above > DEPLOY_CROUCH_HEIGHT ? 1 : 2;
        turretWeapon = stance == 1 ? weapDef->crouchMountedWeapdef : weapDef->proneMountedWeapdef;
    }
    // A weapon without a mounted version for this stance cannot be deployed here, and nothing has
    // been spawned yet.
    if (!turretWeapon || !turretWeapon[0])
        return 0;
    gentity *turret = g_weaponFireServices.spawnTurret(scr_const.deployed_turret, point, turretWeapon);
    if (!turret)
        return 0;
    if (stance)
        G_SetTurretStance(turret, stance);
    if (weapDef->mountedModel)
        G_SetEntityModelAndRelink(turret, weapDef->mountedModel->name);
    const float angles[3] = {0.0f, yaw, 0.0f};
    G_SetEntityAngles(turret, angles);
    g_weaponFireServices.turretUse(turret, ent, ent);
    // ps refers to the client's live state, so this sees whether the use call really put the
    // player on the turret.
    return (ps.eFlags & EFLAG_USING_TURRET) ? 1 : 0;
}
