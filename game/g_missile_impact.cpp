// Missile impact and explosion: the direct hit, duds, bounce or explode, the
// explosion point in and out of water, the explosion events, fire and napalm,
// the lasting smoke and flash effect entities, radius damage and the flash,
// and the scripts' notifications.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_random.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
constexpr int AI_EVENT_PROJECTILE_IMPACT = 15;
// A projectile explodes on a head-on hit at this speed or more.
constexpr float HEAD_ON_MIN_SPEED = 500.0f;
// About 45 degrees: a flight direction closer than that to the surface normal counts as head-on, a
// flatter one as glancing.
constexpr float HEAD_ON_MIN_COSINE = 0.707f;
// Far below zero, so once it is stored the test of travelled distance against the activation
// distance in G_MissileHandleImpact holds again at later impacts, and the missile stays a dud
// while it bounces on.
constexpr float DUD_TRAVEL_MARK = -1e10f;
constexpr uint8_t SVF_EXPLOSION = 8;
constexpr float FUSE_GROUND_PROBE = 16.0f;
constexpr int FUSE_GROUND_MASK = 0x811;
constexpr float STUCK_PROBE_DISTANCE = 1.635f;
constexpr float FULL_SPHERE_CONE_ANGLE = 180.0f;

// A hit on anything but an entity gives the world entity instead of null, so callers can read
// fields such as takedamage without a test.
gentity *TraceEntity(const TraceResult *trace)
{
    if (trace->hitType == 1 && trace->hitId <= ENTITYNUM_NONE)
        return G_EntityForNumber(trace->hitId);
    return G_EntityForNumber(ENTITYNUM_WORLD);
}

bool IsPointInWater(const float *point)
{
    // The result is masked again with the water bit, so other contents at the point cannot make
    // the answer true.
    return (SV_ContentsAtPoint(point, ENTITYNUM_NONE, CONTENTS_WATER) & CONTENTS_WATER) != 0;
}

// Traces down from depth units above the point to it against water only:
// true with the surface point and normal when a surface was found.
bool FindWaterSurface(const float *point, int passEntityNum, float *surface, float *normal)
{
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // Example: with a depth of 50 and the point at height 100 the trace starts at 150; water at
    // 120 stops it at fraction 0.6, and 150 - 50 * 0.6 gives 120 back.
    const float start[3] = {point[0], point[1], point[2] + Dvar_GetFloat(missileWaterMaxDepth)};
    TraceResult trace;
    G_TraceBox(&trace, start, zero, zero, point, passEntityNum, CONTENTS_WATER, 0, 0);
    // Starting inside water means the surface lies higher than the trace reaches, and fraction 1
    // means no water was met. Either way surface and normal stay unwritten, so callers must not
    // read surface after a false result; they treat it as too deep.
    if (trace.startSolid || trace.allSolid || trace.fraction == 1.0f)
        return false;
    for (int k = 0; k < 3; k++)
        surface[k] = start[k] + (point[k] - start[k]) * trace.fraction;
    Math_CopyVec3(trace.normal, normal);
    return true;
}

// The splash means of death of the missile's row; heavy explosives count as explosive.
int SplashMeansOfDeath(const gentity *ent, const WeaponDef *def)
{
    const int mod = G_EntityHandler(ent).splashMethodOfDeath;
    // Other means of death from the row pass through unchanged even for heavy explosives.
    if (def->projExplosionType == PROJEXP_HEAVY_EXPLOSIVE && mod == MOD_GRENADE_SPLASH)
        return MOD_EXPLOSIVE;
    return mod;
}

// The cone angle as the cosine that G_DamageInRadius takes: 60 degrees gives 0.5. At 180 or more
// the result is -1, the lowest cosine there is, so no direction falls outside the cone.
float ConeCosine(const WeaponDef *def)
{
    if (def->damageConeAngle < FULL_SPHERE_CONE_ANGLE)
        return std::cos(static_cast<float>(def->damageConeAngle * MATH_DEG2RAD));
    return -1.0f;
}

bool IsVehicle(const gentity *ent) { return ent->vehicle != nullptr; }

// Speed at the hit time and the cosine between the reversed flight and the normal.
void HitSpeedAndCosine(const gentity *ent, const TraceResult *trace, float *speed, float *cosine)
{
    // The frame's time at which the hit fell: from 1000 to 1050 with fraction 0.5 it is 1025. On a
    // curved flight the speed at the end of the frame would differ from the speed at the surface.
    const int hitTime =
        level.previousTime + static_cast<int>(static_cast<float>(level.time - level.previousTime) * trace->fraction);
    float velocity[3];
    // Flying straight into the surface gives cosine 1, sliding along it 0. A missile at rest would
    // divide by zero, so its cosine is set to 0 and it cannot count as head-on.
    BG_EvaluateTrajectoryDelta(&ent->s.lerp.pos, hitTime, velocity);
    *speed = Math_LengthVec3(velocity);
    *cosine = *speed > 0.0f ? -Math_DotVec3(velocity, trace->normal) / *speed : 0.0f;
}

// The bounce of a missile that does not explode here; the event is queued
// when the bounce asks for one and the trace did not start inside a solid.
bool BounceMissile(gentity *ent, const TraceResult *trace, int surfType, bool stick)
{
    const bool bounced = G_GrenadeBounce(ent, trace);
    if (bounced && !trace->startSolid)
    {
        // Sticking needs both the caller's flag and the weapon's stickiness. G_MissileHandleImpact
        // passes false for its second bounce, off a damageable entity, so nothing sticks there.
        if (stick && BG_GetWeaponDef(ent->s.weapon)->stickiness == 1)
            G_GrenadeStickOnImpact(ent, trace);
        G_QueueEntityEvent(ent, EV_GRENADE_BOUNCE, surfType);
    }
    return bounced;
}

// The count given to G_NotifyEntity has to match the values pushed before it: one with an owner,
// none without. Scripts woken here may remove the missile, so the caller checks it again
// afterwards.
void NotifyDeath(gentity *ent, gentity *owner)
{
    if (owner)
    {
        G_PushEntityToScript(owner);
        G_NotifyEntity(ent, scr_const.death, 1);
    }
    else
        G_NotifyEntity(ent, scr_const.death, 0);
}

// An entity that carries the explosion: the missile's weapon, model and contents.
gentity *SpawnExplosionCarrier(const gentity *missile)
{
    // A separate entity lets the effect outlast the missile, which can then be freed at once. The
    // caller still has to set its origin, queue its event and add it to the world.
    gentity *ent = G_Spawn();
    ent->s.eType = ET_GENERAL;
    ent->s.lerp.eFlags |= EF_MISSILE_EXPLODED;
    ent->s.weapon = missile->s.weapon;
    ent->model = missile->model;
    ent->r.contents = missile->r.contents;
    ent->r.svFlags = SVF_EXPLOSION;
    return ent;
}

// A lasting effect entity: cleared of its starting flag by its think, freed
// by the entity loop once time2 has passed.
void MakeLastingEffect(gentity *ent, int lifetime)
{
    // The origin is cut to whole units toward zero: 12.9 becomes 12 and -12.9 becomes -12.
    float origin[3];
    for (int k = 0; k < 3; k++)
        origin[k] = std::trunc(ent->r.currentOrigin[k]);
    G_SetEntityOrigin(ent, origin);
    ent->s.lerp.eFlags |= EF_LASTING_EFFECT | EF_EFFECT_STARTING;
    ent->s.lerp.u.missile.launchTime = level.time;
    ent->s.time2 = level.time + lifetime;
    ent->handler = ENT_HANDLER_TIMED_OBJECT;
    // The think falls due one millisecond after this frame's time, so the starting flag is still
    // set when this frame ends.
    ent->thinkTime = level.time + 1;
}
}  // namespace

// Works in a fixed order: direct damage, the two chances to bounce, damage to triggers, the
// explosion event, the death notification, radius damage. A missile that bounces returns early and
// keeps flying; one that explodes is turned into a general entity that carries its own event,
// except for a napalm blob.
void G_MissileHandleImpact(gentity *ent, const TraceResult *trace, const float *dir, const float *endPos)
{
    const WeaponDef *def = BG_GetWeaponDef(ent->s.weapon);
    // Kept to recognise the missile after calls that deal damage or wake scripts. These can free
    // it, and then it is either not in use or has another number, and the function must return
    // without touching it.
    const int number = ent->s.number;
    gentity *struck = TraceEntity(trace);
    const int surfType = G_TraceSurfaceType(trace);
    gentity *owner = EntHandle_Target(ent->r.ownerNum);
    gentity *parent = EntHandle_Target(ent->missileParent);

    // Three ways to be a dud: marked as one, stopped short of the activation distance, or
    // loft-guided and still in stage 0. With an activation distance of 1000, a missile that has
    // flown 400 is a dud; a distance of 0 turns that test off.
    const bool dud =
        ent->missileIsDud ||
        (def->projectileActivateDist > 0 && ent->missileTravelled < static_cast<float>(def->projectileActivateDist)) ||
        (ent->s.eType == ET_MISSILE && def->guidedMissileType == MISSILE_GUIDANCE_LOFT && ent->loftStage == 0);
    int explosionType = def->projExplosionType;
    bool impactExplode = def->projImpactExplode != 0;
    int mod;
    int hitLoc;
    if (dud)
    {
        ent->missileTravelled = DUD_TRAVEL_MARK;
        explosionType = PROJEXP_DUD;
        // With this off a dud takes the bounce paths below and is barred from radius damage,
        // though the direct hit still hurts as an impact.
        impactExplode = false;
        mod = MOD_IMPACT;
        hitLoc = G_TraceHitLocation(trace);
    }
    else if (!impactExplode)
    {
        mod = MOD_IMPACT;
        hitLoc = G_TraceHitLocation(trace);
    }
    else
    {
        mod = G_EntityHandler(ent).methodOfDeath;
        // A missile that explodes on impact names a hit location only when its row counts the hit
        // as a plain impact; otherwise it is 0.
        hitLoc = mod == MOD_IMPACT ? G_TraceHitLocation(trace) : 0;
    }

    // The owner is the originator: its sentient gives the teams addressed,
    // and the actors that hear the impact learn where the owner is.
    if (owner)
        AI_BroadcastEventAlongLine(owner, AI_EVENT_PROJECTILE_IMPACT, 0, owner->s.lerp.pos.trBase, endPos, 0.0f);

    if (struck->takedamage && def->damage > 0)
    {
        float velocity[3];
        BG_EvaluateTrajectoryDelta(&ent->s.lerp.pos, level.time, velocity);
        // The velocity doubles as the damage direction. A missile that has all but stopped would
        // give a zero vector, so straight up takes its place.
        if (Math_LengthSquaredVec3(velocity) < 0.001f)
        {
            velocity[0] = velocity[1] = 0.0f;
            velocity[2] = 1.0f;
        }
        G_InflictDamage(struck, ent, parent, velocity, ent->r.currentOrigin, def->damage, 0, mod, ent->s.weapon, hitLoc,
                        trace->modelIndex, trace->partName, 0);
        if (!ent->r.inUse || ent->s.number != number)
            return;
    }

    float hitSpeed;
    float hitCosine;
    HitSpeedAndCosine(ent, trace, &hitSpeed, &hitCosine);
    // Example: speed 600 at 30 degrees from the normal has cosine 0.87 and is head-on; at 60
    // degrees the cosine is 0.5 and it is not.
    const bool headOn = hitSpeed >= HEAD_ON_MIN_SPEED && hitCosine > HEAD_ON_MIN_COSINE;
    if ((ent->s.lerp.eFlags & EF_MISSILE_BOUNCE) && !impactExplode)
    {
        // This tests the missile's own dud mark, not the wider dud value above. A projectile that
        // is a dud only because it flew too short a way can therefore go on to the explosion code,
        // where its type is PROJEXP_DUD.
        const bool explodes =
            def->weaponType == WEAPTYPE_PROJECTILE && !ent->missileIsDud && (surfType == SURF_TYPE_FLESH || headOn);
        if (!explodes)
        {
            BounceMissile(ent, trace, surfType, true);
            // A dud that is still moving after the bounce carries on. One that came to rest sends
            // its change event and is freed once that event is out.
            if (dud && ent->s.lerp.pos.trType == TR_STATIONARY)
            {
                G_QueueEntityEvent(ent, EV_CHANGE_TO_DUD, Math_DirectionToByteIndex(trace->normal));
                G_SetFreeAfterEvent(ent);
            }
            return;
        }
    }

    // Water at the explosion: the surface above the missile, or water contents around it.
    const float *origin = ent->r.currentOrigin;
    const float waterLevel = SV_WaterLevelAtPoint(origin);
    bool inWater = false;
    float waterPoint[3] = {origin[0], origin[1], origin[2]};
    // At or below the water level the explosion point is lifted to it: a missile at height 90
    // under a level of 100 shows at 100. Water found by contents alone leaves the point at the
    // missile.
    if (origin[2] <= waterLevel)
    {
        inWater = true;
        waterPoint[2] = waterLevel;
    }
    else if (IsPointInWater(origin))
        inWater = true;
    const bool fire = explosionType == PROJEXP_FIRE;

    // This zero affects the enemy test and the triggers below. The direct hit has already been
    // dealt with the full damage.
    const int impactDamage = fire && inWater ? 0 : def->damage;
    bool enemyHit = false;
    if (struck->takedamage && impactDamage)
        enemyHit = G_IsEnemyPlayerHit(struck, parent ? parent : G_EntityForNumber(ENTITYNUM_NONE));

    // The second chance to bounce, for missiles that skipped the first one. A projectile the first
    // test let through struck flesh or hit head-on and is no marked dud, so it passes here as
    // well. A client with the default surface counts as flesh.
    if (!impactExplode && struck->takedamage)
    {
        const bool fleshy = surfType == SURF_TYPE_FLESH || (struck->client && surfType == SURF_TYPE_DEFAULT);
        if (ent->missileIsDud || def->weaponType != WEAPTYPE_PROJECTILE || (!fleshy && !headOn))
        {
            BounceMissile(ent, trace, surfType, false);
            return;
        }
    }

    if (impactDamage)
    {
        // The path runs from the missile's old origin to the end position, so this has to come
        // before G_SetEntityOrigin moves the missile there. Without an owner the world is the one
        // who activates the triggers.
        G_DamageTriggersAlongPath(owner ? owner : G_EntityForNumber(ENTITYNUM_WORLD), ent->r.currentOrigin, endPos,
                                  impactDamage, mod);
        if (!ent->r.inUse || ent->s.number != number)
            return;
    }
    // Hitting an enemy player or a model part selects the NOMARKS events for rockets and custom
    // explosions.
    const bool bodyHit = enemyHit || trace->partName != 0;

    // Where the explosion shows and which way it faces.
    float point[3] = {endPos[0], endPos[1], endPos[2]};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    bool tooDeep = false;
    if (inWater && !fire)
    {
        // When no surface is in reach the normal keeps its upward default and the explosion stays
        // at the end position.
        tooDeep = !FindWaterSurface(endPos, number, point, normal);
        if (tooDeep)
            Math_CopyVec3(endPos, point);
    }
    else if (inWater)
        Math_CopyVec3(waterPoint, point);
    else
    {
        const gentity *target = EntHandle_Target(ent->missileTarget);
        // A lofted missile that comes down on its intended target keeps the upward normal instead
        // of the normal of the surface it struck.
        const bool topAttackHit =
            def->guidedMissileType == MISSILE_GUIDANCE_LOFT && ent->loftDirect == 0 && target && target == struck;
        if (!def->projExplosionEffectForceNormalUp && !topAttackHit)
            Math_CopyVec3(trace->normal, normal);
    }
    const int parm = Math_DirectionToByteIndex(normal);

    gentity *napalm = nullptr;
    bool radiusDamage = true;
    // Too deep, the dud event replaces the event of whichever type the weapon has. Only the look
    // changes: radiusDamage stays true.
    if (tooDeep)
        G_QueueEntityEvent(ent, EV_DUD_EXPLODE, parm);
    else
    {
        switch (explosionType)
        {
        case PROJEXP_GRENADE:
        case PROJEXP_HEAVY_EXPLOSIVE:
            G_QueueEntityEvent(ent, EV_GRENADE_EXPLODE, parm);
            break;
        case PROJEXP_ROCKET:
            G_QueueEntityEvent(ent, bodyHit ? EV_ROCKET_EXPLODE_NOMARKS : EV_ROCKET_EXPLODE, parm);
            break;
        case PROJEXP_FLASHBANG:
            G_QueueEntityEvent(ent, EV_FLASHBANG_EXPLODE, parm);
            break;
        case PROJEXP_NONE:
            G_QueueEntityEvent(ent, bodyHit ? EV_CUSTOM_EXPLODE_NOMARKS : EV_CUSTOM_EXPLODE, parm);
            break;
        case PROJEXP_DUD:
            // A lofted dud faces its effect back along the flight, not along the surface normal:
            // falling straight down, it points straight up.
            if (def->guidedMissileType == MISSILE_GUIDANCE_LOFT)
            {
                float velocity[3];
                BG_EvaluateTrajectoryDelta(&ent->s.lerp.pos, level.time, velocity);
                float back[3];
                Math_NormalizeVec3(velocity, back);
                Math_ScaleVec3(back, -1.0f, back);
                G_QueueEntityEvent(ent, EV_DUD_IMPACT, Math_DirectionToByteIndex(back));
            }
            else
                G_QueueEntityEvent(ent, EV_DUD_EXPLODE, parm);
            break;
        case PROJEXP_FIRE:
            // Over water a firebottle only floats: it gets no napalm and no radius damage.
            if (inWater)
            {
                G_QueueEntityEvent(ent, EV_FIREBOTTLE_FLOAT, parm);
                radiusDamage = false;
            }
            else
            {
                // Also true for a part linked directly to a vehicle. The fire event still plays
                // there, but no blobs are spawned.
                const bool onVehicle = IsVehicle(struck) || (struck->tagLink && struck->tagLink->parent &&
                                                             IsVehicle(struck->tagLink->parent));
                if (!onVehicle)
                    G_SpawnNapalmBlobs(ent, Dvar_GetInt(missileFirebottleBlobNum));
                ent->s.attackerEntityNum = parent ? parent->s.number : -1;
                G_QueueEntityEvent(ent, EV_FIRE_EXPLODE, parm);
            }
            break;
        case PROJEXP_NAPALMBLOB: {
            // The flame lives on in this carrier. The missile gets no event of its own, so it can
            // be freed at the end instead of waiting for one.
            napalm = SpawnExplosionCarrier(ent);
            float at[3];
            for (int k = 0; k < 3; k++)
                at[k] = std::trunc(endPos[k]);
            G_SetEntityOrigin(napalm, at);
            G_QueueEntityEvent(napalm, EV_FIRE_EXPLODE, parm);
            MakeLastingEffect(napalm, static_cast<int>(Dvar_GetFloat(missileFirebottleBlobTime) * 1000.0f));
            // Taken over now because the missile that holds the number is freed below.
            napalm->s.attackerEntityNum = ent->s.attackerEntityNum;
            napalm->s.weapon = ent->s.weapon;
            break;
        }
        // Types without a case, such as smoke, queue no event, yet the notifications, damage and
        // freeing below still run for them.
        default:
            break;
        }
    }

    ent->s.surfType = inWater ? SURF_TYPE_WATER : surfType;
    NotifyDeath(ent, owner);
    if (!ent->r.inUse || ent->s.number != number)
        return;
    ent->s.eType = ET_GENERAL;
    ent->s.lerp.eFlags = (ent->s.lerp.eFlags ^ EF_MISSILE_EXPLODE_TOGGLE) | EF_MISSILE_EXPLODED;
    // In reachable water the entity sits on the surface so that its event shows there. The radius
    // damage below is still measured from the end position.
    G_SetEntityOrigin(ent, inWater && !tooDeep ? point : endPos);

    // Duds and missiles that do not explode on impact stop at impactExplode. Unlike in
    // G_MissileExplode, a missile without a parent deals no radius damage here. The struck entity
    // is passed along as the one to leave out, having taken the direct hit.
    if (impactExplode && radiusDamage && def->explosionInnerDamage && parent)
    {
        G_DamageInRadius(endPos, ent, parent, static_cast<float>(def->explosionInnerDamage),
                         static_cast<float>(def->explosionOuterDamage), static_cast<float>(def->explosionRadius),
                         ConeCosine(def), dir, struck, SplashMeansOfDeath(ent, def), ent->s.weapon);
        // The radius damage may have removed the parent itself, so it is tested before values are
        // pushed for a notification to it.
        if (parent->r.inUse)
        {
            Scr_PushInt(def->explosionRadius, 0);
            Scr_PushVector(endPos, 0);
            Scr_PushString(def->name, 0);
            G_NotifyEntity(parent, scr_const.projectile_impact, 3);
        }
        if (!ent->r.inUse || ent->s.number != number)
            return;
    }

    if (explosionType == PROJEXP_FLASHBANG)
        G_FlashbangNotify(endPos, static_cast<float>(def->explosionRadius), static_cast<float>(def->explosionRadiusMin),
                          parent, ent->missileTeam);
    if (napalm)
    {
        G_FreeEntity(ent);
        SV_AddEntityToWorld(napalm);
        return;
    }
    // The explosion event is queued on the missile itself, so it must outlive this call until the
    // event has gone out.
    G_SetFreeAfterEvent(ent);
    SV_AddEntityToWorld(ent);
}

// The explosion without an impact. The effect goes to a separate carrier, which is added to the
// world near the end, while the missile stays as the source of the damage and is freed last.
void G_MissileExplode(gentity *ent)
{
    // Returns before anything is changed, so the same missile can be exploded by a later call.
    if (G_SmokeGrenadeAwaitsLanding(ent))
        return;
    const WeaponDef *def = BG_GetWeaponDef(ent->s.weapon);
    const int number = ent->s.number;
    gentity *parent = EntHandle_Target(ent->missileParent);

    float origin[3];
    BG_EvaluateTrajectory(&ent->s.lerp.pos, level.time, origin);
    for (float &component : origin)
        component = std::trunc(component);
    G_SetEntityOrigin(ent, origin);

    bool inWater = false;
    bool tooDeep = false;
    float surface[3];
    float waterNormal[3] = {0.0f, 0.0f, 1.0f};
    if (IsPointInWater(origin))
    {
        inWater = true;
        // If this fails no carrier is made and nothing is shown, but the damage further down still
        // applies.
        tooDeep = !FindWaterSurface(origin, number, surface, waterNormal);
    }
    ent->s.lerp.eFlags |= EF_MISSILE_EXPLODED;
    Scr_PushVector(origin, 0);
    // Scripts hear of the explosion before the carrier exists, so a missile removed by them leaves
    // no stray effect entity behind.
    G_NotifyEntity(ent, scr_const.explode, 1);
    if (!ent->r.inUse || ent->s.number != number)
        return;

    gentity *explosion = nullptr;
    if (!tooDeep)
    {
        explosion = SpawnExplosionCarrier(ent);
        float normal[3] = {0.0f, 0.0f, 1.0f};
        if (inWater)
        {
            // The surface is valid here: this branch is reached only when FindWaterSurface
            // succeeded.
            G_SetEntityOrigin(explosion, surface);
            explosion->s.surfType = SURF_TYPE_WATER;
            Math_CopyVec3(waterNormal, normal);
        }
        else
        {
            G_SetEntityOrigin(explosion, origin);
            float below[3];
            // A stuck charge looks for its surface against the stuck normal: on a wall facing +x
            // it probes 16 units toward -x. Other missiles look straight down.
            if (def->stickiness == 1 && ent->s.groundEntityNum != ENTITYNUM_NONE)
                Math_MultiplyAddVec3(origin, -FUSE_GROUND_PROBE, ent->missileStuckNormal, below);
            else
            {
                Math_CopyVec3(origin, below);
                below[2] -= FUSE_GROUND_PROBE;
            }
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            TraceResult ground;
            G_TraceBox(&ground, origin, zero, zero, below, number, FUSE_GROUND_MASK, 0, 0);
            if (!def->projExplosionEffectForceNormalUp)
                Math_CopyVec3(ground.normal, normal);
            explosion->s.surfType = G_TraceSurfaceType(&ground);
        }
        const int parm = Math_DirectionToByteIndex(normal);
        switch (def->projExplosionType)
        {
        case PROJEXP_GRENADE:
        case PROJEXP_HEAVY_EXPLOSIVE:
            G_QueueEntityEvent(explosion, EV_GRENADE_EXPLODE, parm);
            break;
        case PROJEXP_ROCKET:
            G_QueueEntityEvent(explosion, EV_ROCKET_EXPLODE, parm);
            break;
        case PROJEXP_FLASHBANG:
            G_QueueEntityEvent(explosion, EV_FLASHBANG_EXPLODE, parm);
            explosion->s.lerp.u.missile.launchTime = level.time;
            break;
        // Unlike at an impact, types without a case of their own, smoke and fire among them, send
        // the custom event.
        default:
            G_QueueEntityEvent(explosion, EV_CUSTOM_EXPLODE, parm);
            explosion->s.lerp.u.missile.launchTime = level.time;
            break;
        }
        // Smoke and flash stay in the world only if the weapon names an effect. Other carriers go
        // as soon as their event is out.
        const bool lasting = (def->projExplosionType == PROJEXP_SMOKE || def->projExplosionType == PROJEXP_FLASHBANG) &&
                             def->projExplosionEffect;
        if (lasting)
        {
            MakeLastingEffect(explosion, SMOKE_EFFECT_LIFETIME_MS);
            const float *at = explosion->r.currentOrigin;
            Com_PrintToChannel(CON_CHANNEL_SERVER, "Sending smoke grenade that starts at %i and is at ( %f, %f, %f )\n",
                               level.time, at[0], at[1], at[2]);
        }
        else
            G_SetFreeAfterEvent(explosion);
    }

    // A charge stuck to a vehicle hurts it directly; the radius damage then spares it.
    gentity *spared = ent;
    const int ground = ent->s.groundEntityNum;
    if (ground != ENTITYNUM_WORLD && ground != ENTITYNUM_NONE && def->stickiness == 1 &&
        IsVehicle(G_EntityForNumber(ground)))
    {
        gentity *vehicle = G_EntityForNumber(ground);
        float probe[3];
        // A short probe into the vehicle finds the model and part the charge sits on. If it meets
        // nothing, fraction 1 puts the hit at the end of the probe.
        Math_MultiplyAddVec3(origin, -STUCK_PROBE_DISTANCE, ent->missileStuckNormal, probe);
        TraceResult trace;
        G_TracePointHitModels(&trace, origin, probe, number, MISSILE_CLIP_MASK, 0);
        float hit[3];
        for (int k = 0; k < 3; k++)
            hit[k] = origin[k] + (probe[k] - origin[k]) * trace.fraction;
        float into[3];
        Math_ScaleVec3(ent->missileStuckNormal, -1.0f, into);
        G_InflictDamage(vehicle, ent, parent, into, hit, def->explosionInnerDamage, 0,
                        G_EntityHandler(ent).methodOfDeath, ent->s.weapon, 0, trace.modelIndex, trace.partName, 0);
        if (!ent->r.inUse || ent->s.number != number)
            return;
        // The vehicle has just taken the full inner damage, so leaving it out below keeps it from
        // being hurt twice.
        spared = vehicle;
    }

    if (def->explosionInnerDamage)
    {
        float forward[3];
        // The damage cone follows the missile's own facing, since there is no impact direction to
        // use.
        Math_AnglesToVectors(ent->r.currentAngles, forward, nullptr, nullptr);
        // The radius damage has no attacker without one: the world is credited.
        gentity *attacker = parent ? parent : G_EntityForNumber(ENTITYNUM_WORLD);
        G_DamageInRadius(origin, ent, attacker, static_cast<float>(def->explosionInnerDamage),
                         static_cast<float>(def->explosionOuterDamage), static_cast<float>(def->explosionRadius),
                         ConeCosine(def), forward, spared, SplashMeansOfDeath(ent, def), ent->s.weapon);
        if (!ent->r.inUse || ent->s.number != number)
            return;
    }
    if (def->projExplosionType == PROJEXP_FLASHBANG)
        G_FlashbangNotify(origin, static_cast<float>(def->explosionRadius), static_cast<float>(def->explosionRadiusMin),
                          parent, ent->missileTeam);

    if (explosion)
        SV_AddEntityToWorld(explosion);
    G_NotifyEntity(ent, scr_const.death, 0);
    // The death notification can make a script remove the missile, and freeing it again would hit
    // an unused or reused entity.
    if (ent->r.inUse && ent->s.number == number)
        G_FreeEntity(ent);
}
