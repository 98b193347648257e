// Bullets: hitscan pellets traced from the muzzle, their damage by distance
// and hit location, the impact events clients draw, and the bullet's way on
// through glass, through bodies (rifle bullets) and through surfaces up to a
// depth budget.  The spread of a pellet comes from a seeded generator that
// clients repeat from the same seed.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>

uint8_t g_bulletHitPart = BULLET_NO_HIT_PART;

namespace
{
// The minimal-standard generator: 16807 modulo 2^31 - 1 (Schrage's split).
constexpr int32_t RANDOM_MODULUS = 2147483647;
constexpr int32_t RANDOM_QUOTIENT = 127773;
constexpr int32_t RANDOM_REMAINDER = 2836;
constexpr int32_t RANDOM_TABLE_SIZE = 32;
constexpr int32_t RANDOM_TABLE_DIVISOR = 67108864;  // 1 + (modulus - 1) / table size
constexpr int RANDOM_WARMUP_STEPS = 8;
constexpr float RANDOM_MAX = 0.99999988f;
constexpr float CAPPED_ANGLE_DEGREES = 359.99997f;

constexpr int BULLET_CONTENT_MASK = 0x280e833;
constexpr int CONTENTS_GLASS = 0x10;
constexpr int SURF_SKY = 0x4;
constexpr int SURF_NOPENETRATE = 0x100;
constexpr int SURF_TYPE_SHIFT = 20;
constexpr int SURF_TYPE_MASK = 31;
constexpr int SURF_TYPE_FLESH = 7;

constexpr int WEAPCLASS_SPREAD = 3;
constexpr float BULLET_RANGE = 8192.0f;
constexpr int SIMPLE_PASS_TRACES = 12;
// A weapon file may ask for any pellet count; more than this would stall the
// frame, so such a weapon ends the map instead.
constexpr int MAX_BULLET_PELLETS = 64;
constexpr float SURFACE_EXIT_STEP = 0.135f;
constexpr float REVERSE_EXIT_STEP = 0.01f;
constexpr float SUPPRESSION_LEAD = 200.0f;

constexpr int DAMAGE_FLAG_ARMOR_PIERCING = 0x2;
constexpr int DAMAGE_FLAG_PENETRATED = 0x8;
constexpr int HIT_FLAG_HEAD = 0x1;
constexpr int HIT_FLAG_EXIT_HOLE = 0x4;

constexpr int AI_EVENT_GUNSHOT = 10;
constexpr int AI_EVENT_SILENCED_SHOT = 11;
constexpr int AI_EVENT_SUPPRESSION = 14;
constexpr int AI_FRIENDLY_SUPPRESSION_MASK = 6;

constexpr int EF_VIEWLOCKED_BITS = 0x4300;  // using a turret or riding a vehicle
constexpr int PERK_BULLET_PENETRATION = 0x40;

int SurfaceType(int surfaceFlags) { return (surfaceFlags >> SURF_TYPE_SHIFT) & SURF_TYPE_MASK; }

bool IsBody(const gentity *ent)
{
    const int type = ent->s.eType;
    return type == ET_PLAYER || type == ET_PLAYER_CORPSE || type == ET_ACTOR || type == ET_ACTOR_CORPSE;
}

// The weapon table's index of a definition; 0 when the table lacks it.
int WeaponIndexOfDef(const WeaponDef *weapDef)
{
    for (uint32_t i = 1; i <= bg_weaponDefCount && i < MAX_WEAPON_DEFS; i++)
    {
        if (bg_weaponDefs[i] == weapDef)
            return static_cast<int>(i);
    }
    return 0;
}

int OpposingTeam(int team)
{
    if (team == TEAM_AXIS)
        return TEAM_ALLIES;
    if (team == TEAM_ALLIES)
        return TEAM_AXIS;
    return TEAM_FREE;
}

// The depth a pellet may pass inside a surface type, with the penetration perk.
float PenetrationDepth(const WeaponDef *weapDef, int surfaceType, const gentity *shooter)
{
    float depth = BG_PenetrationDepthForSurface(weapDef, surfaceType);
    if (shooter->client && (shooter->client->ps.perks & PERK_BULLET_PENETRATION))
        depth *= Dvar_GetFloat(perk_bulletPenetrationMultiplier);
    return depth;
}

bool TraceBullet(const BulletPelletParams *bp, BulletHitResult *br, const gentity *shooter, int defaultSurfaceType)
{
    std::memset(br, 0, sizeof(*br));
    G_TracePointHitModelsNoOwnerSkip(&br->trace, bp->bullet.start, bp->end, bp->bullet.ignoreEntIndex,
                                     BULLET_CONTENT_MASK, 1);
    for (int i = 0; i < 3; i++)
        br->hitPos[i] = bp->bullet.start[i] + br->trace.fraction * (bp->end[i] - bp->bullet.start[i]);
    if (br->trace.fraction == 1.0f)
        return false;
    const int hitNum = CM_TraceHitEntityNum(&br->trace);
    br->hitEnt = hitNum < ENTITYNUM_WORLD ? &g_entities[hitNum] : nullptr;
    if (br->hitEnt && br->trace.surfaceFlags == 0 && IsBody(br->hitEnt))
        br->trace.surfaceFlags = SURF_TYPE_FLESH << SURF_TYPE_SHIFT;
    br->hitShooter = br->hitEnt == shooter;
    const int surfaceType = SurfaceType(br->trace.surfaceFlags);
    if (br->trace.surfaceFlags & SURF_NOPENETRATE)
        br->depthSurfaceType = 0;
    else
        br->depthSurfaceType = surfaceType ? surfaceType : defaultSurfaceType;
    return true;
}

// The impact event clients draw; null when none is made.
gentity *BulletHitEvent(const WeaponFireParams *wp, const BulletPelletParams *bp, const BulletHitResult *br, int flags,
                        const float *normal, const float *traceStart)
{
    if (br->hitShooter || (br->trace.surfaceFlags & SURF_SKY) || br->trace.fraction == 1.0f)
        return nullptr;
    if (br->hitEnt && br->hitEnt->sentient)
        return nullptr;
    if (Dvar_GetBool(sv_clientSideBullets))
        return nullptr;
    gentity *event = G_SpawnEventEntity(br->hitPos, EV_BULLET_HIT);
    event->s.weapon = WeaponIndexOfDef(wp->weaponDef);
    event->s.eventParm = Math_DirectionToByteIndex(normal);
    event->s.un1.bulletHitFlags = flags;
    event->s.surfType = SurfaceType(br->trace.surfaceFlags);
    event->s.index = br->trace.partIndex;
    std::memcpy(event->s.lerp.u.anonymous.data, traceStart, sizeof(float) * 3);
    event->s.otherEntityNum = bp->weaponEntIndex;
    event->s.groundEntityNum = br->hitEnt ? G_EntityNumber(br->hitEnt) : ENTITYNUM_NONE;
    return event;
}

void TellAIAboutShot(gentity *shooter, const WeaponFireParams *wp, const BulletPelletParams *bp,
                     const BulletHitResult *br)
{
    const int ownTeam = Sentient_GetTeam(shooter->sentient);
    const int enemyMask = 1 << OpposingTeam(ownTeam);
    if (bp->damageMultiplier == 1.0f)
        AI_BroadcastEventAtPoint(shooter, wp->weaponDef->silenced ? AI_EVENT_SILENCED_SHOT : AI_EVENT_GUNSHOT,
                                 enemyMask, bp->bullet.start, 0.0f);
    int mask = enemyMask;
    if (Dvar_GetBool(ai_friendlySuppression))
        mask = AI_FRIENDLY_SUPPRESSION_MASK;
    else if (shooter->client)
        mask |= 1 << ownTeam;
    float behind[3];
    Math_MultiplyAddVec3(bp->bullet.start, -SUPPRESSION_LEAD, bp->bullet.dir, behind);
    AI_BroadcastEventAlongLine(shooter, AI_EVENT_SUPPRESSION, mask, behind, br->hitPos, 0.0f);
}

int BulletDamage(const WeaponDef *weapDef, const BulletPelletParams *bp, const BulletHitResult *br)
{
    int damage = weapDef->damage;
    if (weapDef->minDamage != weapDef->damage && weapDef->minDamageRange != weapDef->maxDamageRange)
    {
        const float distance = Math_DistanceVec3(bp->origStart, br->hitPos);
        if (distance >= weapDef->minDamageRange)
            damage = weapDef->minDamage;
        else if (distance >= weapDef->maxDamageRange)
        {
            const float t = (distance - weapDef->maxDamageRange) / (weapDef->minDamageRange - weapDef->maxDamageRange);
            damage = Math_DamageToInt((1.0f - t) * static_cast<float>(weapDef->damage) +
                                      t * static_cast<float>(weapDef->minDamage));
        }
    }
    return Math_DamageToInt(static_cast<float>(damage) * bp->damageMultiplier);
}

// Damage, triggers, the impact event and AI notices of one hit; the hit flags.
int BulletHit(gentity *shooter, const WeaponFireParams *wp, const BulletPelletParams *bp, const BulletHitResult *br,
              int dflags, int time, bool impactEvent)
{
    const WeaponDef *weapDef = wp->weaponDef;
    if (shooter->sentient)
        TellAIAboutShot(shooter, wp, bp, br);
    const int damage = BulletDamage(weapDef, bp, br);
    G_DamageTriggersAlongPath(shooter, bp->bullet.start, br->hitPos, damage, bp->methodOfDeath);
    gentity *event = impactEvent ? BulletHitEvent(wp, bp, br, 0, br->trace.normal, bp->bullet.start) : nullptr;
    int pool = 0;
    const int dynEnt = CM_TraceHitDynEntIndex(&br->trace, &pool);
    if (dynEnt != 0xffff)
        DynEnt_ApplyDamage(dynEnt, pool, br->hitPos, bp->bullet.dir, damage, 0);
    int hitFlags = 0;
    gentity *target = br->hitEnt;
    if (target && target->takedamage && !br->hitShooter)
    {
        if (weapDef->armorPiercing)
            dflags |= DAMAGE_FLAG_ARMOR_PIERCING;
        const int hitLoc = br->trace.partIndex < HITLOC_COUNT ? br->trace.partIndex : 0;
        if (hitLoc == 1 || hitLoc == 2)
            hitFlags |= HIT_FLAG_HEAD;
        gentity *inflictor = shooter;
        if (shooter->client && (shooter->client->ps.eFlags & EF_VIEWLOCKED_BITS) &&
            shooter->client->ps.viewlocked_entNum != ENTITYNUM_NONE)
            inflictor = G_EntityForNumber(shooter->client->ps.viewlocked_entNum);
        g_bulletHitPart = static_cast<uint8_t>(br->trace.partIndex);
        G_InflictDamage(target, inflictor, shooter, bp->bullet.dir, br->hitPos, damage, dflags, bp->methodOfDeath,
                        WeaponIndexOfDef(weapDef), hitLoc, br->trace.modelIndex, br->trace.partName, level.time - time);
        g_bulletHitPart = BULLET_NO_HIT_PART;
    }
    if (event)
        event->s.un1.bulletHitFlags |= hitFlags;
    return hitFlags;
}

// Without penetration: through glass, past the shooter's own body and, for
// rifle bullets, through bodies at half damage.
void SimplePellet(gentity *shooter, const WeaponFireParams *wp, BulletPelletParams *bp, int time)
{
    const WeaponDef *weapDef = wp->weaponDef;
    for (int traces = 0; traces < SIMPLE_PASS_TRACES; traces++)
    {
        BulletHitResult br;
        if (!TraceBullet(bp, &br, shooter, 0))
            return;
        BulletHit(shooter, wp, bp, &br, 0, time, true);
        if (br.trace.contents & CONTENTS_GLASS)
        {
            if (!BG_BulletSurfaceExit(&bp->bullet, &br.trace, br.hitPos, SURFACE_EXIT_STEP))
                return;
            continue;
        }
        if (!br.hitEnt || !br.hitEnt->takedamage)
            return;
        if (!br.hitShooter)
        {
            if (!weapDef->rifleBullet || !br.hitEnt->sentient)
                return;
            if (BG_TeamFriendlyFireType() == 0 && G_ClientsShareTeam(br.hitEnt, shooter))
                return;
            bp->damageMultiplier *= 0.5f;
        }
        // An entity hit: the bullet goes on from the hit position, past that entity.
        BG_BulletSurfaceExit(&bp->bullet, &br.trace, br.hitPos, SURFACE_EXIT_STEP);
    }
}

// Through surfaces while the depth budget and the damage last.
void PenetratingPellet(gentity *shooter, const WeaponFireParams *wp, BulletPelletParams *bp, int time)
{
    const WeaponDef *weapDef = wp->weaponDef;
    BulletHitResult br;
    if (!TraceBullet(bp, &br, shooter, 0))
        return;
    int hitFlags = BulletHit(shooter, wp, bp, &br, 0, time, true);
    const float minFxDist = Dvar_GetFloat(bullet_penetrationMinFxDist);
    const int surfaces = Dvar_GetInt(penetrationCount);
    for (int pass = 0; pass < surfaces; pass++)
    {
        float budget = PenetrationDepth(weapDef, br.depthSurfaceType, shooter);
        if (budget <= 0.0f)
            return;
        float kept[3];
        Math_CopyVec3(br.hitPos, kept);
        if (!BG_BulletSurfaceExit(&bp->bullet, &br.trace, br.hitPos, SURFACE_EXIT_STEP))
            return;

        BulletHitResult onward;
        const bool onwardHit = TraceBullet(bp, &onward, shooter, br.depthSurfaceType);

        // Back from the far side to find where the bullet left the surface.
        BulletPelletParams reverse = *bp;
        Math_ScaleVec3(bp->bullet.dir, -1.0f, reverse.bullet.dir);
        Math_CopyVec3(bp->end, reverse.bullet.start);
        Math_MultiplyAddVec3(kept, REVERSE_EXIT_STEP, reverse.bullet.dir, reverse.end);
        if (onwardHit)
        {
            BulletHitResult flipped = onward;
            Math_ScaleVec3(onward.trace.normal, -1.0f, flipped.trace.normal);
            BG_BulletSurfaceExit(&reverse.bullet, &flipped.trace, flipped.hitPos, REVERSE_EXIT_STEP);
        }
        BulletHitResult back;
        const bool backHit = TraceBullet(&reverse, &back, shooter, onward.depthSurfaceType);

        const bool solid = (backHit && back.trace.allSolid) || (onward.trace.startSolid && back.trace.startSolid);
        float thickness;
        if (solid)
            thickness = Math_DistanceVec3(reverse.bullet.start, reverse.end);
        else if (backHit)
            thickness = Math_DistanceVec3(kept, back.hitPos);
        else
        {
            if (!onwardHit)
                return;
            const bool far = Math_DistanceVec3(onward.hitPos, kept) > minFxDist;
            hitFlags = BulletHit(shooter, wp, bp, &onward, DAMAGE_FLAG_PENETRATED, time, far);
            br = onward;
            continue;
        }
        if (thickness < 1.0f)
            thickness = 1.0f;
        if (backHit)
        {
            const float backDepth = PenetrationDepth(weapDef, back.depthSurfaceType, shooter);
            if (backDepth < budget)
                budget = backDepth;
            if (budget <= 0.0f)
                return;
        }
        bp->damageMultiplier -= thickness / budget;
        if (bp->damageMultiplier <= 0.0f)
            return;
        if (solid)
        {
            if (!onwardHit)
                return;
            br = onward;
            continue;
        }
        const bool far = Math_DistanceVec3(back.hitPos, onward.hitPos) > minFxDist;
        if (far && (!onwardHit || !(onward.trace.surfaceFlags & SURF_SKY)))
            BulletHitEvent(wp, bp, &back, hitFlags | HIT_FLAG_EXIT_HOLE, bp->bullet.dir, reverse.bullet.start);
        if (!onwardHit)
            return;
        hitFlags = BulletHit(shooter, wp, bp, &onward, DAMAGE_FLAG_PENETRATED, time, far);
        br = onward;
    }
}
}  // namespace

int32_t G_BulletRandomStep(int32_t state)
{
    const int32_t k = state / RANDOM_QUOTIENT;
    int32_t next = (state - k * RANDOM_QUOTIENT) * 16807 - k * RANDOM_REMAINDER;
    if (next < 0)
        next += RANDOM_MODULUS;
    return next;
}

namespace
{
// A draw takes the warm-up steps, one step for each table entry (the last
// entry first) and one more for the next seed.
constexpr int RANDOM_DRAW_STEPS = RANDOM_WARMUP_STEPS + RANDOM_TABLE_SIZE + 1;

// x modulo 2^31 - 1 for any x below 2^62: the bits above the 31st are worth
// their value shifted down, since 2^31 is 1 modulo 2^31 - 1.
constexpr uint32_t G_ReduceRandomModulus(uint64_t x)
{
    constexpr uint64_t modulus = static_cast<uint64_t>(RANDOM_MODULUS);
    x = (x & modulus) + (x >> 31);  // below 2^32 - 1
    x = (x & modulus) + (x >> 31);  // at most 2^31
    return static_cast<uint32_t>(x >= modulus ? x - modulus : x);
}

// 16807^n modulo 2^31 - 1, for the n steps a draw takes.
struct RandomStepPowers
{
    uint32_t power[RANDOM_DRAW_STEPS + 1];
    constexpr RandomStepPowers() : power()
    {
        power[0] = 1;
        for (int n = 1; n <= RANDOM_DRAW_STEPS; n++)
            power[n] = G_ReduceRandomModulus(static_cast<uint64_t>(power[n - 1]) * 16807u);
    }
};
constexpr RandomStepPowers kRandomStepPowers;

// The state after n steps from a start whose residue modulo 2^31 - 1 is
// given, for n from 1: every step, from any state, gives 16807 times it
// modulo 2^31 - 1 in the range 0 to 2^31 - 2, so n steps give 16807^n times
// the start, reduced.
inline int32_t G_RandomStateAfter(uint32_t residue, int n)
{
    return static_cast<int32_t>(
        G_ReduceRandomModulus(static_cast<uint64_t>(kRandomStepPowers.power[n]) * static_cast<uint64_t>(residue)));
}
}  // namespace

float G_BulletRandom(int32_t *seed)
{
    // Negated without overflow for the lowest seed.
    const int32_t state = static_cast<int32_t>(0u - static_cast<uint32_t>(*seed));
    // Its residue modulo 2^31 - 1 (a negative state is raised by the modulus
    // once, or twice for the lowest).
    int64_t start = state;
    while (start < 0)
        start += RANDOM_MODULUS;
    const uint32_t residue = G_ReduceRandomModulus(static_cast<uint64_t>(start));
    // The table's entry e holds the state after the warm-up and
    // RANDOM_TABLE_SIZE - e more steps; entry 0, the last filled, picks the
    // entry drawn.  Only those two entries and the next seed are worked out.
    const int lastEntryStep = RANDOM_WARMUP_STEPS + RANDOM_TABLE_SIZE;
    const int32_t first = G_RandomStateAfter(residue, lastEntryStep);
    const int32_t drawn = G_RandomStateAfter(residue, lastEntryStep - first / RANDOM_TABLE_DIVISOR);
    *seed = G_RandomStateAfter(residue, RANDOM_DRAW_STEPS);
    const float value = static_cast<float>(static_cast<double>(drawn) / RANDOM_MODULUS);
    return value > RANDOM_MAX ? RANDOM_MAX : value;
}

void G_BulletSpreadEndpoint(int32_t seed, float spread, float *end, float *dir, const WeaponFireParams *wp, float range)
{
    const float radius = std::tan(spread * MATH_PI / 180.0f) * range;
    const float u1 = G_BulletRandom(&seed);
    const float u2 = G_BulletRandom(&seed);
    const float degrees = u1 == RANDOM_MAX ? CAPPED_ANGLE_DEGREES : u1 * 360.0f;
    const float theta = degrees * MATH_PI / 180.0f;
    const float side = std::cos(theta) * u2 * radius;
    const float lift = std::sin(theta) * u2 * radius;
    for (int i = 0; i < 3; i++)
        end[i] = wp->muzzle[i] + wp->forward[i] * range + wp->right[i] * side + wp->up[i] * lift;
    if (dir)
    {
        float delta[3];
        Math_SubtractVec3(end, wp->muzzle, delta);
        Math_NormalizeVec3(delta, dir);
    }
}

void G_FireBulletWeapon(gentity *shooter, float spread, const WeaponFireParams *wp, gentity *skip, int time)
{
    const WeaponDef *weapDef = wp->weaponDef;
    int pellets = 1;
    float range = BULLET_RANGE;
    if (weapDef->weaponClass == WEAPCLASS_SPREAD)
    {
        pellets = weapDef->shotCount;
        range = weapDef->minDamageRange;
        if (pellets > MAX_BULLET_PELLETS)
            Com_RaiseError(ERR_DROP, "\025Weapon %s fires %i pellets a shot; at most %i are allowed\n", weapDef->name,
                           pellets, MAX_BULLET_PELLETS);
    }
    AntilagState saved;
    G_AntilagRewind(time, &saved);
    const bool penetrates = Dvar_GetBool(bullet_penetrationEnabled) && weapDef->penetrateType != 0;
    const int startNum = skip ? G_EntityNumber(skip) : ENTITYNUM_WORLD;
    for (int i = 0; i < pellets; i++)
    {
        BulletPelletParams bp;
        bp.weaponEntIndex = startNum;
        bp.bullet.ignoreEntIndex = startNum;
        bp.damageMultiplier = 1.0f;
        bp.methodOfDeath = weapDef->rifleBullet ? MOD_RIFLE_BULLET : MOD_PISTOL_BULLET;
        Math_CopyVec3(wp->muzzle, bp.origStart);
        Math_CopyVec3(wp->muzzle, bp.bullet.start);
        G_BulletSpreadEndpoint(time + i, spread, bp.end, bp.bullet.dir, wp, range);
        if (penetrates)
            PenetratingPellet(shooter, wp, &bp, time);
        else
            SimplePellet(shooter, wp, &bp, time);
    }
    G_AntilagRestore(&saved);
}
