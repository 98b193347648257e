// Flame collision and burning: the moved elements of a side are swept
// against the world and the entities stream by stream; touches burn, and
// the burn records of an entity pulse every interval.
#include "effects/fx_local.h"

#include "collision/collision.h"
#include "game/g_world.h"
#include "physics/physics.h"
#include "physobjects/physobjects.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// A burn's interval or duration (milliseconds, from the weapon or a dvar)
// as whole milliseconds held to 0 .. G_TIME_SPAN_LIMIT_MS.
int BurnSpanMs(float ms) { return std::clamp(Math_TruncateToInt(ms), 0, G_TIME_SPAN_LIMIT_MS); }

// One mask serves the static-world visit, the entity query, the entity traces and the
// dynamic-entity clip, so a change here alters what flames meet in all four.
constexpr int FLAME_CONTENTS = 0x2C0EC33;
// Used for world geometry only. Entities and dynamic entities are traced along the bare line from
// start to end.
constexpr float FLAME_SWEEP_RADIUS = 5.0f;
constexpr int FLAME_FLESH_SURFACE_FLAGS = 0x700000;  // surface type 7
constexpr int FLAME_MAX_AREA_ENTITIES = 128;
constexpr int FLAME_MAX_DYNENTS = 100;
using FlameGeometryList = colgeom_visitor_inlined_t<FLAME_GEOMETRY_LIST_SIZE>;

float Var(const FlameTable *table, int index) { return table->flameVars[index]; }

// The game's generator (the C library's), not the flame generator.
float GameRandom() { return static_cast<float>(std::rand() * (1.0 / 2147483648.0)); }

bool BoxesOverlap(const float *aMin, const float *aMax, const float *bMin, const float *bMax)
{
    // The comparisons are strict, so boxes that merely touch count as overlapping.
    for (int i = 0; i < 3; i++)
        if (aMin[i] > bMax[i] || aMax[i] < bMin[i])
            return false;
    return true;
}

float DistanceSquaredToBox(const float *point, const float *mins, const float *maxs)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        // Each axis adds its distance outside the box and 0 when the point lies within. A point at
        // x = 3 beside a box ending at x = 1 gives 2, so 4 in the sum. The caller compares the
        // result with a squared reach and needs no root.
        const float d = point[i] < mins[i] ? mins[i] - point[i] : point[i] > maxs[i] ? point[i] - maxs[i] : 0.0f;
        sum += d * d;
    }
    return sum;
}

// The firing entity, what it owns and what shares its owner never stop or
// meet its flame (the skip rules of the engine's traces).
int OwnerOf(int number)
{
    // The stored handle is the entity number plus one, with 0 for no owner: handle 6 means entity
    // 5.
    const int handle = g_entities[number].r.ownerNum.number;
    return handle ? handle - 1 : -1;
}

bool IsFiringEntity(int number, int firing)
{
    if (number == firing)
        return true;
    // OwnerOf indexes g_entities with the firing number below, so a number out of range must leave
    // here.
    if (firing < 0 || firing >= MAX_GENTITIES)
        return false;
    const int owner = OwnerOf(number);
    // The test for owner >= 0 is essential: two entities without an owner both give -1 and would
    // otherwise count as sharing one.
    return owner >= 0 && (owner == firing || owner == OwnerOf(firing));
}

using FlameCounter = std::chrono::steady_clock;
// Time spent in element sweeps, for profiling; nothing reads it.
int64_t flameSweepMicroseconds = 0;
int32_t flameSweepCount = 0;
}  // namespace

// Sweeps a sphere through the collected world pieces and leaves the nearest hit in trace. The
// fraction starts at 1 and serves as the mark for no hit after the loop.
void Flame_SweepGeometry(TraceResult *trace, const float *start, const float *end, float radius,
                         const TraceListEntry *results, int count)
{
    trace->fraction = 1.0f;
    float mins[3];
    float maxs[3];
    for (int i = 0; i < 3; i++)
    {
        // Bounds of the whole path widened by the radius, used to pass over pieces the sphere
        // cannot reach before the costlier sweeps.
        mins[i] = std::min(start[i], end[i]) - radius;
        maxs[i] = std::max(start[i], end[i]) + radius;
    }
    for (int n = 0; n < count; n++)
    {
        // isBrush decides the type behind the untyped item pointer, so the flag and the cast must
        // stay in step.
        if (results[n].isBrush)
        {
            const auto *brush = static_cast<const ClipBrush *>(results[n].item);
            if (BoxesOverlap(brush->mins, brush->maxs, mins, maxs))
                CM_SweepSphereThroughBrush(start, end, radius, brush, trace);
            continue;
        }
        const auto *group = static_cast<const CollisionAabbTree *>(results[n].item);
        float groupMins[3];
        float groupMaxs[3];
        for (int i = 0; i < 3; i++)
        {
            groupMins[i] = group->origin[i] - group->halfExtents[i];
            groupMaxs[i] = group->origin[i] + group->halfExtents[i];
        }
        if (BoxesOverlap(groupMins, groupMaxs, mins, maxs))
            CM_SweepSphereThroughTriangles(start, end, radius, group, trace);
    }
    // The list holds static world geometry, so whatever was struck is reported as the world
    // entity.
    if (trace->fraction != 1.0f)
    {
        trace->hitType = 1;
        trace->hitId = ENTITYNUM_WORLD;
    }
    else
    {
        trace->hitType = 0;
        trace->hitId = 0;
    }
    // Callers compare the fraction with 0 and 1 exactly, so a value slightly outside the range
    // must become one of those two.
    trace->fraction = std::clamp(trace->fraction, 0.0f, 1.0f);
}

void Flame_SweepElement(TraceResult *trace, const FlameElement *element, const float *start, const float *end,
                        const FlameSweepLists *lists, FlameTouches *touches)
{
    // The world comes first because its hit limits what follows: entities and dynamic entities
    // only count when they are nearer. With a fraction of 0 the element cannot move at all, and
    // the other tests are skipped.
    Flame_SweepGeometry(trace, start, end, FLAME_SWEEP_RADIUS, lists->geometry, lists->geometryCount);
    if (trace->fraction <= 0.0f)
        return;
    float boxMin[3];
    float boxMax[3];
    for (int i = 0; i < 3; i++)
    {
        boxMin[i] = std::min(start[i], end[i]);
        boxMax[i] = std::max(start[i], end[i]);
    }
    const FlameStream *stream = element->stream;
    const int firing = stream->entityNum;
    // Players are tested by distance from the end of the path and not by a trace. An element of
    // size 20 with a scale of 0.5 reaches 10, so a player whose box is 8 away burns, as 100 > 64.
    const float reach = element->size * Var(stream->flameTable, FV_COLLISION_VOLUME_SCALE);
    for (int n = 0; n < lists->entityCount; n++)
    {
        const int number = lists->entities[n];
        if (number < 0 || number >= MAX_GENTITIES || IsFiringEntity(number, firing))
            continue;
        gentity *ent = &g_entities[number];
        if (ent->client)
        {
            // Players within reach of the flame's end are burned without
            // stopping it, unless the world hides the centre of their box.
            if (touches->playerCount >= FLAME_MAX_TOUCHED)
                continue;
            if (!(reach * reach > DistanceSquaredToBox(end, ent->r.absmin, ent->r.absmax)))
                continue;
            float centre[3];
            for (int i = 0; i < 3; i++)
                centre[i] = 0.5f * (ent->r.absmin[i] + ent->r.absmax[i]);
            if (CM_SightTestLineAgainstList(start, centre, lists->geometry, lists->geometryCount))
                continue;
            touches->players[touches->playerCount++] = number;
            continue;
        }
        // A cheap box test that saves the full entity trace for anything the path does not come
        // near.
        if (!BoxesOverlap(boxMin, boxMax, ent->r.absmin, ent->r.absmax))
            continue;
        TraceResult hit;
        SV_TraceAgainstEntity(&hit, start, end, number, FLAME_CONTENTS, 1);
        if (ent->classname == scr_const.trigger_damage)
        {
            // Damage triggers are told of the flame and do not stop it.
            if (hit.fraction < trace->fraction && touches->triggerCount < FLAME_MAX_TOUCHED)
                touches->triggers[touches->triggerCount++] = number;
            continue;
        }
        // Only a nearer hit replaces the result, so the order of the entity list does not decide
        // which solid entity stops the flame.
        if (hit.fraction < trace->fraction)
            *trace = hit;
        if (trace->fraction <= 0.0f)
            return;
    }
    // The ray, its inverse delta and the mask are the same for each dynamic entity, so they are
    // set up once.
    LineClip clip{};
    Math_CopyVec3(start, clip.ray.start);
    Math_CopyVec3(end, clip.ray.end);
    CM_ComputeRayInverseDelta(&clip.ray);
    clip.contentmask = FLAME_CONTENTS;
    clip.models = 1;
    for (int kind = 0; kind < 2; kind++)
        for (int n = 0; n < lists->dynEntCounts[kind]; n++)
        {
            float mins[3];
            float maxs[3];
            DynEnt_GetLinkBounds(kind, lists->dynEnts[kind][n], mins, maxs);
            // This ends the list of this kind at the first entity lying wholly below the path and
            // leaves the rest untested, so the order of the list matters.
            if (maxs[2] < boxMin[2])
                break;
            if (!BoxesOverlap(boxMin, boxMax, mins, maxs))
                continue;
            // The trace goes in with the nearest hit found so far and is tested afterwards, so a
            // dynamic entity that leaves no room to move ends the search.
            DynEnt_TraceOne(lists->dynEnts[kind][n], kind, &clip, trace);
            if (trace->fraction <= 0.0f)
                return;
        }
}

void Flame_TimedSweep(TraceResult *trace, const FlameElement *element, const float *start, const float *end,
                      const FlameSweepLists *lists, FlameTouches *touches)
{
    const FlameCounter::time_point begin = FlameCounter::now();
    Flame_SweepElement(trace, element, start, end, lists, touches);
    flameSweepMicroseconds +=
        std::chrono::duration_cast<std::chrono::microseconds>(FlameCounter::now() - begin).count();
    flameSweepCount++;
}

// The count must be at least 1 and the elements must share one stream, since the first one's
// stream is checked on behalf of the batch. Flame_RunPhysics forms its batches that way.
void Flame_CollideBatch(int side, int count, FlameElement **elements)
{
    // Inverted bounds, so that the first element's positions replace them whatever they are.
    float mins[3] = {1e30f, 1e30f, 1e30f};
    float maxs[3] = {-1e30f, -1e30f, -1e30f};
    for (int n = 0; n < count; n++)
        for (int i = 0; i < 3; i++)
        {
            mins[i] = std::min({mins[i], elements[n]->origin[i], elements[n]->nextOrigin[i]});
            maxs[i] = std::max({maxs[i], elements[n]->origin[i], elements[n]->nextOrigin[i]});
        }
    for (int i = 0; i < 3; i++)
    {
        // The margin must exceed FLAME_SWEEP_RADIUS, or the sweeps could miss geometry beside the
        // path that the queries never collected: 8 against 5.
        mins[i] -= 8.0f;
        maxs[i] += 8.0f;
    }
    // Without a stream or table the batch is left where it is, as the sweep and the collision
    // response both read the table.
    if (!elements[0]->stream || !elements[0]->stream->flameTable)
        return;
    // One static-world visit, dynamic-entity query and entity query serve
    // every element of the batch.
    static FlameGeometryList geometry;
    // The list is static and keeps the previous batch's hits until cleared. Because it is shared
    // between calls, two batches must not run at the same time.
    geometry.clear();
    const float visitMins[3] = {mins[0] - 1.0f, mins[1] - 1.0f, mins[2] - 1.0f};
    const float visitMaxs[3] = {maxs[0] + 1.0f, maxs[1] + 1.0f, maxs[2] + 1.0f};
    Phys_VisitStaticWorldInBox(&geometry, visitMins, visitMaxs, FLAME_CONTENTS);
    // Zeroed so that a side other than the server, which skips the queries below, has empty entity
    // and dynamic-entity lists.
    FlameSweepLists lists{};
    lists.geometry = geometry.hits;
    lists.geometryCount = geometry.count;
    uint16_t dynEnts[2][FLAME_MAX_DYNENTS];
    int entities[FLAME_MAX_AREA_ENTITIES];
    if (side == FLAME_SIDE_SERVER)
    {
        for (int kind = 0; kind < 2; kind++)
        {
            lists.dynEnts[kind] = dynEnts[kind];
            lists.dynEntCounts[kind] = DynEnt_BoxQuery(kind, mins, maxs, -1, FLAME_MAX_DYNENTS, dynEnts[kind]);
        }
        lists.entities = entities;
        lists.entityCount = CM_AreaEntities(mins, maxs, entities, FLAME_MAX_AREA_ENTITIES, FLAME_CONTENTS);
    }
    for (int n = 0; n < count; n++)
    {
        FlameElement *element = elements[n];
        // A fraction of 1 means a free path. Off the server no sweep changes it, so
        // Flame_ResolveCollision simply takes the element to its next position.
        TraceResult trace{};
        trace.fraction = 1.0f;
        FlameTouches touches{};
        const float start[3] = {element->origin[0], element->origin[1], element->origin[2]};
        const float end[3] = {element->nextOrigin[0], element->nextOrigin[1], element->nextOrigin[2]};
        if (side == FLAME_SIDE_SERVER)
            Flame_TimedSweep(&trace, element, start, end, &lists, &touches);
        // Resolved before any damage is dealt, so the damage calls see the origin and velocity
        // that the collision left behind.
        Flame_ResolveCollision(side, &trace, element);
        // Both bounds are strict: a free path and a hit at the very start deal no contact damage
        // from this trace.
        if (trace.fraction > 0.0f && trace.fraction < 1.0f)
            Flame_DamageOnContact(side, element, &trace);
        const int *touched[2] = {touches.players, touches.triggers};
        const int counts[2] = {touches.playerCount, touches.triggerCount};
        for (int l = 0; l < 2; l++)
            for (int k = 0; k < counts[l]; k++)
            {
                // Players and triggers that were touched but did not stop the flame get a made-up
                // trace, so they pass through the same damage path as a real hit.
                TraceResult touch{};
                touch.hitType = 1;  // an entity
                touch.hitId = static_cast<uint16_t>(touched[l][k]);
                touch.fraction = 0.0f;
                Flame_DamageOnContact(side, element, &touch);
            }
    }
}

// Removes the part of the velocity along the normal and leaves a thousandth of it pointing away
// from the surface. With d at -100, away is -100.1 and the result moves off at 0.1. The normal
// must have unit length.
void Flame_ClipVelocity(const float *velocity, const float *normal, float *out)
{
    const float d = velocity[0] * normal[0] + velocity[1] * normal[1] + velocity[2] * normal[2];
    const float away = d - 0.001f * std::fabs(d);
    for (int i = 0; i < 3; i++)
        out[i] = velocity[i] - normal[i] * away;
}

void Flame_RunPhysics(int side)
{
    FlameCollisionList &list = Flame_GetSide(side)->collision;
    if (list.count == 0)
        return;
    // Sorting by stream puts elements of one stream side by side, which the batching below needs.
    // The stable sort keeps their queued order within the stream.
    std::stable_sort(list.elements, list.elements + list.count,
                     [](const FlameElement *a, const FlameElement *b) { return a->stream < b->stream; });
    int begin = 0;
    // Each pass takes the longest run with the same stream: streams A, A, B give one batch of two
    // and one of one.
    while (begin < list.count)
    {
        int end = begin + 1;
        while (end < list.count && list.elements[end]->stream == list.elements[begin]->stream)
            end++;
        Flame_CollideBatch(side, end - begin, list.elements + begin);
        begin = end;
    }
    list.count = 0;
}

// A free path moves the element to nextOrigin. Any other result records the hit and then either
// marks the element as struck or lets it slide along the surface.
void Flame_ResolveCollision(int, TraceResult *trace, FlameElement *element)
{
    float delta[3];
    for (int i = 0; i < 3; i++)
        delta[i] = element->nextOrigin[i] - element->origin[i];
    if (trace->fraction == 1.0f)
    {
        Math_CopyVec3(element->nextOrigin, element->origin);
        return;
    }
    if (trace->fraction == 0.0f)
    {
        // A hit at the very start gets a normal pointing back along the movement. An element that
        // hardly moves has no usable direction, and it returns unchanged to avoid dividing by
        // almost 0.
        const float length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
        if (!(length > 0.0001f))
            return;
        for (int i = 0; i < 3; i++)
            trace->normal[i] = -delta[i] / length;
    }
    // The value only rises. StopIfBehindCollision reads it to halt fire and smoke that carry an
    // older serial.
    const uint32_t serial = element->flags >> 4;
    if (serial > flameNewestCollidedSerial)
        flameNewestCollidedSerial = serial;
    // About seven hits in ten only mark the element, which keeps its origin and velocity. The
    // others go on to slide.
    if (GameRandom() < 0.7f)
    {
        element->flags |= FLAME_FLAG_STRUCK;
        return;
    }
    const float d = element->velocity[0] * trace->normal[0] + element->velocity[1] * trace->normal[1] +
                    element->velocity[2] * trace->normal[2];
    // A velocity of (100, 0, -50) against a floor with normal (0, 0, 1) gives d = -50 and away =
    // -50.05, so the z speed becomes 0.05. A keep of 0.5 then leaves (50, 0, 0.025).
    const float away = d - 0.001f * std::fabs(d);
    const float keep = Var(element->stream->flameTable, FV_COLLISION_SPEED_SCALE);
    for (int i = 0; i < 3; i++)
    {
        element->velocity[i] = (element->velocity[i] - trace->normal[i] * away) * keep;
        // The element goes to the point of impact and a hair off the surface, so that the next
        // sweep does not start on it.
        element->origin[i] = element->origin[i] + delta[i] * trace->fraction + trace->normal[i] * 0.001f;
    }
}

void Flame_DamageOnContact(int side, FlameElement *element, const TraceResult *trace)
{
    if (side != FLAME_SIDE_SERVER || !element->stream)
        return;
    const FlameStream *stream = element->stream;
    // The stream's own damage, duration and interval each win when above 0. Otherwise the matching
    // dvar supplies the default, separately for each.
    int damage = stream->damage > 0 ? stream->damage : Math_DamageToInt(Dvar_GetFloat(flame_defaultHitDamage));
    const float duration =
        stream->damageDuration > 0.0f ? stream->damageDuration : Dvar_GetFloat(flame_defaultDamageDuration);
    const float interval =
        stream->damageInterval > 0.0f ? stream->damageInterval : Dvar_GetFloat(flame_defaultDamageInterval);
    const float dir[3] = {0.0f, 1.0f, 0.0f};

    // A flame on a dynamic entity hurts it like a bullet would.
    if (trace->hitType == 2 || trace->hitType == 3)
    {
        if (damage > 0)
            DynEnt_ApplyDamage(trace->hitId, trace->hitType - 2, element->origin, dir, damage, 0);
        return;
    }
    const int number = CM_TraceHitEntityNum(trace);
    if (number == ENTITYNUM_WORLD || number < 0 || number >= MAX_GENTITIES)
        return;
    if (stream->entityNum < 0 || stream->entityNum >= MAX_GENTITIES)
        return;
    gentity *target = &g_entities[number];
    gentity *attacker = &g_entities[stream->entityNum];
    // Players, and corpses the trace found no surface on, burn as flesh.
    TraceResult hit = *trace;
    if (target->s.eType == ET_PLAYER || (target->s.eType == ET_PLAYER_CORPSE && hit.surfaceFlags == 0))
        hit.surfaceFlags = FLAME_FLESH_SURFACE_FLAGS;
    if (target == attacker)
        return;
    // Called before the rearm test, so a damage trigger is told of each contact and not just of
    // those that start a burn.
    G_FireDamageTrigger(target, attacker, damage, element->origin, MOD_BURNED, element->velocity);

    FlameBurn &burn = target->flameBurns[0];
    // Limits how often contact can renew the burn. With an interval of 250 and a burn begun at
    // 1000, a touch at 1100 does nothing and one at 1250 starts afresh.
    if (burn.rearmTime != 0 && burn.rearmTime > level.time)
        return;
    burn.attacker = attacker;
    // The burn carries the stream's damage, so its pulses hurt.
    burn.damage = damage;
    burn.duration = duration;
    burn.interval = interval;
    burn.startTime = level.time;
    // Zero tells Flame_ApplyEntityDamage to count pulses from startTime, so a renewed burn does
    // not carry on from the old one's pulses.
    burn.lastPulseTime = 0;
    burn.rearmTime = level.time + BurnSpanMs(interval);
    // The contact itself hurts once at once. The later pulses come from the record filled above.
    if (attacker->r.inUse)
        G_InflictDamage(target, attacker, attacker, dir, element->origin, damage, 0, MOD_BURNED, -1, 0, 0, hit.partName,
                        0);
}

void Flame_ApplyEntityDamage(gentity *ent)
{
    const int now = level.time;
    for (FlameBurn &burn : ent->flameBurns)
    {
        // A startTime of 0 marks an idle slot.
        if (burn.startTime == 0)
            continue;
        // An interval under 1 ms (0, or a fraction cut to 0) would never
        // advance the pulses and divides by zero: pulse every millisecond.
        const int interval = std::max(1, BurnSpanMs(burn.interval));
        const float intervalDivisor = std::max(1.0f, burn.interval);
        const int end = burn.startTime + BurnSpanMs(burn.duration);
        if (burn.lastPulseTime == 0)
            burn.lastPulseTime = burn.startTime;
        // Pulses that fell due since the last call are added up and dealt as a single hit, so a
        // long frame loses none of them.
        int sum = 0;
        if (burn.lastPulseTime < end)
        {
            int next = burn.lastPulseTime + interval;
            while (now >= next)
            {
                burn.lastPulseTime = next;
                // Pulses weaken by one point per interval passed. With start 1000, interval 250,
                // duration 1000 and damage 10, a call at 1600 handles 1250 and 1500 for 9 + 8 =
                // 17.
                sum += burn.damage - Math_DamageToInt(static_cast<float>(next - burn.startTime) / intervalDivisor);
                if (next >= end)
                    break;
                next += interval;
            }
        }
        gentity *attacker = burn.attacker;
        // The record is retired after the sum is taken, so pulses due in the final call still
        // count. Clearing rearmTime lets the next contact burn at once.
        if (now > end)
        {
            burn.startTime = 0;
            burn.lastPulseTime = 0;
            burn.rearmTime = 0;
        }
        // This comes after the timing above, so the burn on a dead entity still runs out although
        // it deals no more damage.
        if (ent->health < 0 && !ent->destructible)
            continue;
        // Late pulses can fall to zero or below once more intervals have passed than the burn has
        // damage. Such a sum is dropped, so it cannot reach the damage call as a negative amount.
        if (sum >= 1 && attacker)
        {
            const float dir[3] = {0.0f, 1.0f, 0.0f};
            G_InflictDamage(ent, attacker, attacker, dir, dir, sum, 0, MOD_BURNED, -1, 0, 0, 0, 0);
        }
    }
}
