// Player traces, the slide and step moves, and ground contact with landing.
#include "playersim/bg_local.h"

#include "network/net_address.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{
// Moves a player's box through the world for one step of movement and works out what it stands on.
// A sweep first gathers nearby static geometry into the move record's cached list, then hands that
// list to the record's trace callback. The slide clips velocity against what it hits, the step
// move may repeat the slide from a raised start and keep the better result, and the ground check
// classifies the contact and measures landings. All of them change the player state's origin and
// velocity in place. The slides read the ground plane and ground trace in the step record, so
// these must be set beforehand.
constexpr int PLAYER_QUERY_CONTENTS = 0x3818813;
const float kQueryGrowth[3] = {70.0f, 70.0f, 20.0f};
constexpr int MAX_BUMPS = 4;
constexpr int MAX_PLANES = 8;
// Two unit normals with a larger dot product than this, less than about 2.6 degrees apart, count
// as the same plane.
constexpr float OVERBOUNCE_SAME_PLANE = 0.999f;
// A velocity counts as entering a plane when its dot product with the normal is below this, so
// motion exactly along the plane, with a dot of 0, is clipped too.
constexpr float ENTER_PLANE = 0.1f;
constexpr float STEP_DOWN_REACH = 9.0f;

// The 26 neighbours of a point on a grid of one unit, each combination of -1, 0 and 1 except no
// move at all. The ground check takes the first that is free, so the order is a preference:
// straight up comes first.
const float kEscapeOffsets[26][3] = {
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},  {0, 1, 1},    {-1, 0, 0},  {0, -1, 0}, {1, 0, 0},   {0, 1, 0},
    {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1}, {0, 1, -1},   {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},   {-1, 1, 1},
    {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},   {-1, 1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
};

void PM_ClearTrace(TraceResult *result)
{
    *result = TraceResult{};
    // A zeroed result would read as blocked at the start. With a fraction of 1, a record whose
    // callbacks hold no trace function reports a clear path instead.
    result->fraction = 1.0f;
}

void PM_CallTrace(PlayerMoveRecord *pm, TraceResult *result, const float start[3], const float mins[3],
                  const float maxs[3], const float end[3], int passEntityNum, int contentMask)
{
    PM_ClearTrace(result);
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(pm->callbackRow);
    if (callbacks->trace)
        callbacks->trace(result, start, mins, maxs, end, passEntityNum, contentMask, pm->collisionList.hits,
                         pm->collisionList.count);
}

void PM_ReachedPoint(const float start[3], const float end[3], float fraction, float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = start[i] + fraction * (end[i] - start[i]);
}

void PM_FireJumpAnimEvent(PlayerMoveRecord *pm, bool forced)
{
    bg_moveSeams.fireAnimEvent(pm->playerState, pm->command.forwardMove < 0 ? "JUMPBK" : "JUMP", forced);
}

// Works out how hard the player hit the ground from the state before the move, then turns that
// into damage, slowdown, a landing animation and a sound event. It relies on the step's previous
// origin and velocity and on the ground trace already being stored.
void PM_HandleLanding(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const float v = step->previousVelocity[2];
    const float g = static_cast<float>(ps->gravity);
    // Without gravity nobody falls: there is no impact to measure.
    if (g <= 0.0f)
        return;
    // Solves a*t*t + v*t + c = 0 for the time at which a fall from the previous origin reaches the
    // present height, with c as the drop. A negative discriminant means that the arc never gets
    // there, and the landing is left without effects.
    const float a = -g / 2.0f;
    const float c = step->previousOrigin[2] - ps->origin[2];
    const float discriminant = v * v - 4.0f * a * c;
    if (discriminant < 0.0f)
        return;
    // As a is negative, subtracting the root gives the later of the two times, the one on the way
    // down.
    const float t = (-v - std::sqrt(discriminant)) / (2.0f * a);
    const float impact = -(v - g * t);
    // The impact speed is turned into the height of a fall from rest that would end at that speed.
    // With gravity 800, a previous speed of -400 and no drop, the time is 0, the impact 400 and
    // the height 160000 / 1600 = 100.
    const float height = impact * impact / (2.0f * g);

    const int surfaceFlags = step->groundTrace.surfaceFlags;
    const float minHeight = bg_fallDamageMinHeight->current.value;
    const float maxHeight = bg_fallDamageMaxHeight->current.value;
    int damage = 0;
    // This test also keeps the division below from a zero or negative range; with such settings a
    // landing does no damage.
    if (minHeight >= maxHeight)
    {
        Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP,
                           "bg_fallDamageMaxHeight must be greater than bg_fallDamageMinHeight\n");
    }
    else if (height <= minHeight || (surfaceFlags & SURF_NODAMAGE) || ps->pm_type > MOVE_LAST_STAND_LINKED)
    {
        damage = 0;
    }
    else if (height >= maxHeight)
    {
        damage = 100;
    }
    else
    {
        // Damage grows linearly between the two limits: with limits of 200 and 400, a height of
        // 250 gives 25. Fractions are cut, so anything under one point gives none.
        damage = static_cast<int>((height - minHeight) / (maxHeight - minHeight) * 100.0f);
        if (damage >= 100)
            damage = 100;
        else if (damage < 1)
            damage = 0;
    }
    // The halving comes after the cap, so a landing at this water level deals 50 at most and a
    // single point becomes 0, which then takes the path without damage.
    if (ps->waterLevel == 2)
        damage /= 2;

    int dip = 0;
    if (height > 12.0f)
    {
        // The dip starts at 4 and gains 4 for each 26 units of height above 12: a height of 38
        // gives 8, and the cap of 24 is reached at 142. It is passed on only with the landing
        // event of an undamaged player.
        dip = static_cast<int>(4.0f + (height - 12.0f) / 26.0f * 4.0f);
        if (dip > 24)
            dip = 24;
        bg_moveSeams.fireAnimEvent(ps, "LAND", true);
    }

    const int surface = PM_GroundSurfaceType(ps, surfaceFlags);
    if (damage)
    {
        // Full damage and slick ground take a fixed slowdown and set no landing timer.
        if (damage == 100 || (surfaceFlags & SURF_SLICK))
        {
            Math_ScaleVec3(ps->velocity, 0.67f, ps->velocity);
        }
        else
        {
            // Heavier damage gives a longer timer and a stronger slowdown. Damage of 25 gives 25 *
            // 35 + 500 = 1375, and a factor of 0.5 - 0.3 * 0.875 = 0.2375. From 29 points on the
            // factor stays at 0.2, and from 43 the time stays at 2000.
            int time = damage * 35 + 500;
            if (time > 2000)
                time = 2000;
            float factor;
            if (time <= 500)
                factor = 0.5f;
            else if (time < 1500)
                factor = static_cast<float>(time - 500) / 1000.0f * -0.3f + 0.5f;
            else
                factor = 0.2f;
            ps->pm_time = time;
            ps->pm_flags |= PMF_LANDING_TIMER;
            Math_ScaleVec3(ps->velocity, factor, ps->velocity);
        }
        // A surface type of 0 queues no event; the slowdown and the timer above still apply.
        if (surface)
            BG_QueuePlayerEventWithParm(EV_LANDING_PAIN_DEFAULT + surface, damage, ps);
    }
    else if (height > 4.0f)
    {
        // Without damage the height picks the event: above 4 and below 8 a walking step, from 8 to
        // below 12 a running step, from 12 on a landing that also slows the player. At 4 or less
        // nothing happens.
        if (height < 8.0f)
        {
            if (surface)
                BG_QueuePlayerEventWithParm(EV_FOOTSTEP_WALK, surface, ps);
        }
        else if (height < 12.0f)
        {
            if (surface)
                BG_QueuePlayerEventWithParm(EV_FOOTSTEP_RUN, surface, ps);
        }
        else
        {
            Math_ScaleVec3(ps->velocity, 0.67f, ps->velocity);
            if (surface)
                BG_QueuePlayerEventWithParm(EV_LANDING_DEFAULT + surface, dip, ps);
        }
    }
}
}  // namespace

// A stable sort of numbers that are all ordered has one result, which
// an insertion sort gives without the buffer the library's sort allocates;
// with a not-a-number dot the order depends on how the sort compares, and
// such planes are left to the library's stable sort.
void PM_StableSortPlanes(int order[], const float dots[], int count)
{
    for (int i = 0; i < count; i++)
    {
        // Only a not-a-number value differs from itself.
        if (dots[order[i]] != dots[order[i]])
        {
            std::stable_sort(order, order + count, [&](int a, int b) { return dots[a] < dots[b]; });
            return;
        }
    }
    for (int i = 1; i < count; i++)
    {
        const int moving = order[i];
        int j = i;
        // The strict comparison never moves an entry past an equal one, which keeps the sort
        // stable: dots of 0.5, -2 and 0.5 give the order 1, 0, 2.
        for (; j > 0 && dots[moving] < dots[order[j - 1]]; j--)
            order[j] = order[j - 1];
        order[j] = moving;
    }
}

// Makes the list cover the box swept from start to end, gathering again only when the cached
// bounds or mask don't serve. The list must stay unchanged between this call and the trace that
// reads it.
void PM_GatherCollision(PlayerCollisionList *list, const float start[3], const float mins[3], const float maxs[3],
                        const float end[3], int contentMask)
{
    // The box of the sweep grown by 1, the three axes in the lanes of one
    // register: each lane makes the operations of one axis in their order
    // (minps (end, start) is std::min (start, end), maxps (end, start) is
    // std::max (start, end), for equal and not-a-number ends too), so the box
    // holds the bits a loop over the axes gives.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 boxLow = Math_LoadVec3Lanes(mins);
    const __m128 boxHigh = Math_LoadVec3Lanes(maxs);
    const __m128 centre = _mm_mul_ps(_mm_add_ps(boxLow, boxHigh), _mm_set1_ps(0.5f));
    const __m128 half = _mm_sub_ps(boxHigh, centre);
    const __m128 from = Math_LoadVec3Lanes(start);
    const __m128 to = Math_LoadVec3Lanes(end);
    // On one axis, a sweep from 0 to 10 with a box from -15 to 15 gives a low of 0 + 0 - 15 - 1 =
    // -16 and a high of 10 + 0 + 15 + 1 = 26. Regrouping these sums could change the rounding.
    const __m128 low = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_min_ps(to, from), centre), half), one);
    const __m128 high = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_max_ps(to, from), centre), half), one);
    // Most queries find the box strictly inside the cached one, with the
    // same mask, and keep the list: the list's own query makes the same test
    // before it gathers anew.
    if (contentMask == list->contentMask)
    {
        const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(low, Math_LoadVec3Lanes(list->bounds[0])),
                                         _mm_cmplt_ps(high, Math_LoadVec3Lanes(list->bounds[1])));
        // Only the lower three lanes hold axes, so the fourth is masked out. A not-a-number bound
        // compares false and leads to a new query.
        if ((_mm_movemask_ps(inside) & 0x7) == 0x7)
            return;
    }
    float boxMins[3];
    float boxMaxs[3];
    Math_StoreVec3Lanes(boxMins, low);
    Math_StoreVec3Lanes(boxMaxs, high);
    // Every list given here is a move record's own PlayerCollisionList: its
    // query is called directly, in line.
    list->PlayerCollisionList::query_box(boxMins, boxMaxs, contentMask, kQueryGrowth);
}

namespace
{
// The static world near the box's sweep, as every player trace gathers it
// before tracing.
void PM_GatherPlayerCollision(PlayerMoveRecord *pm, const float start[3], const float mins[3], const float maxs[3],
                              const float end[3])
{
    // The query uses one fixed mask whatever mask the trace itself has, so traces with different
    // masks can share the cached list.
    PM_GatherCollision(&pm->collisionList, start, mins, maxs, end, PLAYER_QUERY_CONTENTS);
    // A list filled to its limit is treated as overflowed, even if the last entry just fitted. The
    // count goes to 0 after the warning, and the trace that follows is given no gathered geometry.
    if (pm->collisionList.count == PLAYER_COLLISION_LIST_SIZE)
    {
        Com_ReportCodeWarning("code_warning_collision", 3000, CON_CHANNEL_GFX);
        pm->collisionList.count = 0;
    }
}

// The player trace; true when the start inside another player made it trace
// again through players.
bool PM_PlayerTraceRetraced(PlayerMoveRecord *pm, TraceResult *result, const float start[3], const float mins[3],
                            const float maxs[3], const float end[3], int passEntityNum, int contentMask)
{
    PM_TraceBox(pm, result, start, mins, maxs, end, passEntityNum, contentMask);
    if (!(result->startSolid && (result->contents & PLAYER_SOLID_CONTENTS)))
        return false;
    // The touched player is recorded from the first result, because the second trace overwrites
    // it.
    PM_AddTouchEntity(pm, CM_TraceHitEntityNum(result));
    // Clearing the bits in the move record makes later traces that read the mask afresh pass
    // through players too. A caller that copied the mask earlier still has the bits and may come
    // through here again.
    pm->traceMask &= ~PLAYER_SOLID_CONTENTS;
    // The second trace reuses the list gathered by the first, since the sweep is the same.
    PM_CallTrace(pm, result, start, mins, maxs, end, passEntityNum,
                 contentMask & ~static_cast<int>(PLAYER_SOLID_CONTENTS));
    return true;
}
}  // namespace

void PM_TraceBox(PlayerMoveRecord *pm, TraceResult *result, const float start[3], const float mins[3],
                 const float maxs[3], const float end[3], int passEntityNum, int contentMask)
{
    PM_GatherPlayerCollision(pm, start, mins, maxs, end);
    PM_CallTrace(pm, result, start, mins, maxs, end, passEntityNum, contentMask);
}

void PM_PlayerTrace(PlayerMoveRecord *pm, TraceResult *result, const float start[3], const float mins[3],
                    const float maxs[3], const float end[3], int passEntityNum, int contentMask)
{
    PM_PlayerTraceRetraced(pm, result, start, mins, maxs, end, passEntityNum, contentMask);
}

// Moves the origin through up to four hits and bends the velocity along the planes met. It returns
// true if anything was hit, even when the rest of the move was clear, and false only when the
// first trace ran its full length.
bool PM_SlideAlongPlanes(PlayerMoveRecord *pm, PlayerMoveStep *step, bool gravity)
{
    PlayerNetState *ps = pm->playerState;
    float *velocity = ps->velocity;
    float primal[3];
    float endVelocity[3];
    Math_CopyVec3(velocity, primal);
    Math_CopyVec3(velocity, endVelocity);
    if (gravity)
    {
        endVelocity[2] -= static_cast<float>(ps->gravity) * step->frametime;
        // The move uses the mean of the vertical speeds at the start and end of the frame, which
        // gives the exact fall under constant gravity. From rest, with gravity 800 and 0.05
        // seconds, the end speed is -40, the mean -20 and the drop 1 unit.
        velocity[2] = (velocity[2] + endVelocity[2]) * 0.5f;
        primal[2] = endVelocity[2];
        if (step->groundPlane)
            PM_ClipVelocity(velocity, step->groundTrace.normal, velocity);
    }
    float timeLeft = step->frametime;

    float planes[MAX_PLANES][3];
    int planeCount = 0;
    if (step->groundPlane)
        Math_CopyVec3(step->groundTrace.normal, planes[planeCount++]);
    // The direction of travel is stored as a plane as well, so a clipped velocity that would turn
    // back against it is treated as entering a plane.
    Math_NormalizeVec3(velocity, planes[planeCount++]);

    int bump = 0;
    for (; bump < MAX_BUMPS; bump++)
    {
        float end[3];
        Math_MultiplyAddVec3(ps->origin, timeLeft, velocity, end);
        TraceResult trace;
        // The mask is read from the move record for each trace, so once a trace has dropped the
        // player bits, the remaining bumps ignore players.
        PM_PlayerTrace(pm, &trace, ps->origin, pm->mins, pm->maxs, end, ps->clientNum, static_cast<int>(pm->traceMask));
        if (trace.allSolid)
        {
            // Inside solid the vertical speed is dropped so that falling speed can't build up,
            // while the sideways speed stays. This exit skips the velocity restores at the end.
            velocity[2] = 0.0f;
            return true;
        }
        if (trace.startSolid && Dvar_GetBool(player_push_enabled))
            Math_AddVec3(ps->origin, trace.normal, ps->origin);
        if (trace.fraction > 0.0f)
        {
            float reached[3];
            PM_ReachedPoint(ps->origin, end, trace.fraction, reached);
            Math_CopyVec3(reached, ps->origin);
        }
        if (trace.fraction == 1.0f)
            break;

        PM_AddTouchEntity(pm, CM_TraceHitEntityNum(&trace));

        if (planeCount >= MAX_PLANES)
        {
            velocity[0] = velocity[1] = velocity[2] = 0.0f;
            return true;
        }

        bool known = false;
        for (int i = 0; i < planeCount; i++)
        {
            // A plane met before is not added again. The velocity is clipped to it and pushed out
            // along the normal, so the next trace leads away from the surface.
            if (Math_DotVec3(trace.normal, planes[i]) > OVERBOUNCE_SAME_PLANE)
            {
                known = true;
                break;
            }
        }
        if (known)
        {
            PM_ClipVelocity(velocity, trace.normal, velocity);
            Math_AddVec3(trace.normal, velocity, velocity);
            continue;
        }

        Math_CopyVec3(trace.normal, planes[planeCount++]);
        int order[MAX_PLANES];
        float dots[MAX_PLANES];
        for (int i = 0; i < planeCount; i++)
        {
            order[i] = i;
            dots[i] = Math_DotVec3(velocity, planes[i]);
        }
        // After the sort the first entry is the plane the velocity runs into hardest, and the
        // clipping starts from it.
        PM_StableSortPlanes(order, dots, planeCount);

        const float *first = planes[order[0]];
        if (dots[order[0]] < ENTER_PLANE)
        {
            // Keeps the hardest impact over the bumps, and over both slides when the step move
            // runs a second one.
            if (-dots[order[0]] > step->impactSpeed)
                step->impactSpeed = -dots[order[0]];
            float clipped[3];
            float endClipped[3];
            PM_ClipVelocity(velocity, first, clipped);
            // The end-of-frame velocity goes through the same clips as the moving one, so that
            // gravity's full share is also bent along the planes.
            PM_ClipVelocity(endVelocity, first, endClipped);
            for (int j = 1; j < planeCount; j++)
            {
                const float *plane = planes[order[j]];
                if (Math_DotVec3(clipped, plane) >= ENTER_PLANE)
                    continue;
                PM_ClipVelocity(clipped, plane, clipped);
                PM_ClipVelocity(endClipped, plane, endClipped);
                // Clipping to the second plane may turn the velocity back into the first. If it
                // does not, the clipped result stands.
                if (Math_DotVec3(clipped, first) >= 0.0f)
                    continue;
                float crease[3];
                // Between two planes that both block, the only free direction is the line where
                // they meet, so the original velocities are projected onto that crease.
                Math_CrossVec3(first, plane, crease);
                Math_NormalizeVec3(crease, crease);
                Math_ScaleVec3(crease, Math_DotVec3(crease, velocity), clipped);
                Math_ScaleVec3(crease, Math_DotVec3(crease, endVelocity), endClipped);
                for (int k = 1; k < planeCount; k++)
                {
                    if (k == j)
                        continue;
                    // A third plane that the crease runs into leaves no way out, as in a corner,
                    // and the player stops dead.
                    if (Math_DotVec3(clipped, planes[order[k]]) < ENTER_PLANE)
                    {
                        velocity[0] = velocity[1] = velocity[2] = 0.0f;
                        return true;
                    }
                }
            }
            Math_CopyVec3(clipped, velocity);
            Math_CopyVec3(endClipped, endVelocity);
        }
        // The fraction is of the time still left: 0.05 seconds and a fraction of 0.4 leave 0.03.
        timeLeft -= timeLeft * trace.fraction;
    }

    // The mean velocity served only to move the origin; the player leaves the frame with the
    // end-of-frame one.
    if (gravity)
        Math_CopyVec3(endVelocity, velocity);
    // While the movement timer runs, the speed from before the collisions comes back, with gravity
    // applied if asked for. The clips then shape the path but not the resulting velocity.
    if (ps->pm_time)
        Math_CopyVec3(primal, velocity);
    return bump != 0;
}

// Slides once as a plain move, then tries the same move from a raised start and settles it down
// again. The plain result is saved so that it can be restored whenever the step gains nothing or
// ends on something unsuitable.
void PM_SlideWithSteps(PlayerMoveRecord *pm, PlayerMoveStep *step, bool gravity)
{
    PlayerNetState *ps = pm->playerState;
    bool canStepDown;
    if (ps->pm_flags & PMF_ON_LADDER)
    {
        canStepDown = false;
        bg_moveSeams.jumpClearJumpedFlag(ps);
    }
    else if (!step->groundPlane)
    {
        canStepDown = false;
        if ((ps->pm_flags & PMF_JUMPED) && ps->pm_time)
            bg_moveSeams.jumpClearJumpedFlag(ps);
    }
    else
    {
        canStepDown = true;
    }

    float startOrigin[3];
    float startVelocity[3];
    Math_CopyVec3(ps->origin, startOrigin);
    Math_CopyVec3(ps->velocity, startVelocity);
    const bool blocked = PM_SlideAlongPlanes(pm, step, gravity);
    float stepHeight = (ps->pm_flags & PMF_PRONE) ? 10.0f : 18.0f;

    bool jumpStep = false;
    // In the air only two cases go on to a step: a blocked jump for which the jump code grants a
    // step, possibly with another height, and a climb upwards on a ladder. Otherwise the plain
    // slide is final.
    if (ps->groundEntityNum == ENTITYNUM_NONE)
    {
        if ((ps->pm_flags & PMF_JUMPED) && ps->pm_time)
            bg_moveSeams.jumpClearJumpedFlag(ps);
        if (blocked && (ps->pm_flags & PMF_JUMPED) && bg_moveSeams.jumpComputeStepUp(ps, startOrigin, &stepHeight))
        {
            jumpStep = true;
            if (stepHeight < 1.0f)
                return;
        }
        else if (!((ps->pm_flags & PMF_ON_LADDER) && ps->velocity[2] > 0.0f))
        {
            return;
        }
    }

    float downOrigin[3];
    float downVelocity[3];
    Math_CopyVec3(ps->origin, downOrigin);
    Math_CopyVec3(ps->velocity, downVelocity);

    // This copy is taken once, so the traces below don't see player bits cleared from the record
    // by a later trace.
    const int mask = static_cast<int>(pm->traceMask);
    TraceResult trace;
    float up = 0.0f;
    // A step is also tried on ground tilted by more than about 26 degrees, even when the plain
    // slide met nothing.
    if (blocked || (step->groundPlane && step->groundTrace.normal[2] < 0.9f))
    {
        float top[3] = {startOrigin[0], startOrigin[1], startOrigin[2] + stepHeight + 1.0f};
        PM_PlayerTrace(pm, &trace, startOrigin, pm->mins, pm->maxs, top, ps->clientNum, mask);
        // The trace goes one unit higher than the step, and that unit is taken off again as
        // headroom. For a step of 18, a clear trace gives 19 - 1 = 18 and a fraction of 0.5 gives
        // 8.5; results below 1 count as no step.
        up = (stepHeight + 1.0f) * trace.fraction - 1.0f;
        if (up >= 1.0f)
        {
            Math_CopyVec3(startOrigin, ps->origin);
            ps->origin[2] += up;
            // The second slide must begin with the starting velocity, since the first has already
            // bent the current one.
            Math_CopyVec3(startVelocity, ps->velocity);
            PM_SlideAlongPlanes(pm, step, gravity);
        }
        else
        {
            up = 0.0f;
        }
    }

    auto restoreDown = [&]() {
        Math_CopyVec3(downOrigin, ps->origin);
        Math_CopyVec3(downVelocity, ps->velocity);
    };
    // Traces down by the reach and moves onto what it finds; false when the
    // move must end where the plain slide left the player.
    bool settleRetraced = false;
    auto settleDown = [&](float reach) -> bool {
        float bottom[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - reach};
        settleRetraced =
            PM_PlayerTraceRetraced(pm, &trace, ps->origin, pm->mins, pm->maxs, bottom, ps->clientNum, mask);
        if (trace.fraction < 1.0f)
        {
            const int hit = CM_TraceHitEntityNum(&trace);
            // Landing on an entity numbered 0 to 63 rejects the step, as does a surface that is
            // neither walkable nor at least slightly upward facing.
            if (hit >= 0 && hit < 64)
                return false;
            if (!trace.walkable && trace.normal[2] < 0.3f)
                return false;
            float reached[3];
            PM_ReachedPoint(ps->origin, bottom, trace.fraction, reached);
            Math_CopyVec3(reached, ps->origin);
            PM_ProjectVelocityOnPlane(ps->velocity, trace.normal, ps->velocity);
        }
        else if (up != 0.0f && reach > up)
        {
            // Nothing was found within the longer reach, so only the raise is taken back. The
            // player walks off the edge at the old height instead of dropping by the whole reach.
            ps->origin[2] -= up;
        }
        return true;
    };

    if (canStepDown)
    {
        // The reach undoes the raise and looks 9 units further, which keeps a walking player on
        // the ground down stairs and slopes.
        if (!settleDown(up + STEP_DOWN_REACH))
        {
            restoreDown();
            return;
        }
    }
    else if (up != 0.0f)
    {
        if (!settleDown(up))
        {
            restoreDown();
            return;
        }
    }

    // Progress is the horizontal displacement measured along the starting velocity, so sideways
    // sliding doesn't count. With a velocity of (100, 0), a stepped move of 5 units scores 500
    // against 200 for a plain one of 2.
    const float progress =
        (ps->origin[0] - startOrigin[0]) * startVelocity[0] + (ps->origin[1] - startOrigin[1]) * startVelocity[1];
    const float plainProgress =
        (downOrigin[0] - startOrigin[0]) * startVelocity[0] + (downOrigin[1] - startOrigin[1]) * startVelocity[1];
    // The step must win by a small margin, so a tie goes to the plain slide.
    if (progress <= plainProgress + 0.001f || (jumpStep && bg_moveSeams.jumpHasPassedMaxHeight(ps)))
    {
        restoreDown();
        if (canStepDown)
        {
            float bottom[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - STEP_DOWN_REACH};
            // Without a step up the settle above traced from this origin by
            // this reach, and nothing has moved since: its result (still in
            // trace) is this trace's, unless it had to trace again through
            // players, which this trace would repeat.
            if (up == 0.0f && !settleRetraced)
                PM_GatherPlayerCollision(pm, ps->origin, pm->mins, pm->maxs, bottom);
            else
                PM_PlayerTrace(pm, &trace, ps->origin, pm->mins, pm->maxs, bottom, ps->clientNum, mask);
            if (trace.fraction < 1.0f)
            {
                float reached[3];
                PM_ReachedPoint(ps->origin, bottom, trace.fraction, reached);
                Math_CopyVec3(reached, ps->origin);
                PM_ClipVelocity(ps->velocity, trace.normal, ps->velocity);
            }
        }
    }
    else if (jumpStep)
    {
        bg_moveSeams.jumpCapStepUpVelocity(ps, downOrigin);
    }

    if (!canStepDown || ps->pm_type >= MOVE_DEAD)
        return;
    if (ps->pm_flags & PMF_PRONE)
    {
        // A prone player needs room for the whole body, not just the box. Without it the entire
        // move is undone, plain slide included.
        if (!BG_TestProneSpace(ps->clientNum, ps->origin, pm->maxs[0], pm->maxs[2], ps->proneDirection, nullptr,
                               nullptr, true, true, step->groundTrace.walkable != 0, pm->callbackRow, 0, 50.0f))
        {
            Math_CopyVec3(startOrigin, ps->origin);
            Math_CopyVec3(startVelocity, ps->velocity);
            return;
        }
    }
    // The height change is measured against the plain slide's end, so climbing a slope by sliding
    // alone doesn't count as a step.
    const float change = ps->origin[2] - downOrigin[2];
    const int rounded = static_cast<int>(std::floor(change + 0.5f));
    if (std::fabs(change) <= 0.5f || rounded == 0)
        return;
    // A second pass at the same command time adds nothing more. A stored time over 1000 ahead of
    // the command is taken as out of date and replaced.
    if (pm->stepChangeTime < ps->commandTime || pm->stepChangeTime > ps->commandTime + 1000)
    {
        pm->stepChange += change;
        pm->stepChangeTime = ps->commandTime;
    }
    // The larger the height difference from the start, the more speed is lost: none keeps nearly
    // all of it, 9 of a step height of 18 keeps about 0.6, and the full 18 about 0.2.
    const float scale = (1.0f - std::fabs(ps->origin[2] - startOrigin[2]) / stepHeight) * 0.8f + 0.19999999f;
    Math_ScaleVec3(ps->velocity, scale, ps->velocity);
    // The stored horizontal speed has to follow, because the velocity was just scaled.
    pm->horizontalSpeed = std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
    if (std::abs(rounded) >= 4 && ps->groundEntityNum != ENTITYNUM_NONE && PM_FootstepsAudible(pm))
    {
        const int oldCycle = ps->bobCycle & 0xFF;
        const float half = std::min(change / 2.0f, 4.0f);
        // A rise of 8 or more advances the cycle by 4 * 1.25 + 7 = 12, and a drop of 8 by 2. The
        // mask wraps it into a byte: 250 + 12 becomes 6. The footstep code gets both values to
        // compare.
        const int newCycle = (oldCycle + static_cast<int>(half * 1.25f + 7.0f)) & 0xFF;
        ps->bobCycle = newCycle;
        bg_moveSeams.footstepEvent(pm, step, oldCycle, newCycle);
    }
}

// Decides whether the player stands, slides on something too steep, or is in the air, and records
// it in the player state and the step. It may also move the origin, to free a player whose box is
// stuck in solid.
void PM_TraceGround(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const int mask = static_cast<int>(pm->traceMask);
    float start[3];
    float end[3];
    Math_CopyVec3(ps->origin, start);
    Math_CopyVec3(ps->origin, end);
    if (ps->eFlags & 0x300)
    {
        end[2] -= 1.0f;
    }
    else
    {
        // Starting slightly above the origin lets the trace meet ground the box is already
        // touching.
        start[2] += 0.25f;
        end[2] -= 0.25f;
    }
    TraceResult trace;
    PM_PlayerTrace(pm, &trace, start, pm->mins, pm->maxs, end, ps->clientNum, mask);
    step->groundTrace = trace;

    if (trace.allSolid)
    {
        bool escaped = false;
        for (const float *offset : kEscapeOffsets)
        {
            float point[3];
            Math_AddVec3(ps->origin, offset, point);
            // Start and end are the same point, so this only tests whether the box fits there.
            PM_PlayerTrace(pm, &trace, point, pm->mins, pm->maxs, point, ps->clientNum, mask);
            if (trace.startSolid)
                continue;
            Math_CopyVec3(point, ps->origin);
            // From the free point the box is dropped by up to 1.25 units, which more than undoes a
            // one-unit lift. That trace replaces the stuck one and goes through the checks below
            // like any other.
            float below[3] = {point[0], point[1], point[2] - 1.25f};
            PM_PlayerTrace(pm, &trace, point, pm->mins, pm->maxs, below, ps->clientNum, mask);
            step->groundTrace = trace;
            PM_ReachedPoint(point, below, trace.fraction, ps->origin);
            escaped = true;
            break;
        }
        if (!escaped)
        {
            PM_ClearGround(ps, step);
            bg_moveSeams.jumpClearJumpedFlag(ps);
            return;
        }
    }

    if (trace.startSolid)
    {
        float lowered[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 0.001f};
        // Here the start was solid but the way was not solid throughout, so the trace is repeated
        // from just under the origin instead of the raised start. If that is solid too, the player
        // is given no ground.
        PM_PlayerTrace(pm, &trace, lowered, pm->mins, pm->maxs, end, ps->clientNum, mask);
        if (trace.startSolid)
        {
            PM_ClearGround(ps, step);
            return;
        }
        step->groundTrace = trace;
    }

    // Sampled before the branches below overwrite the ground entity; the landing check needs the
    // earlier state.
    const bool wasAirborne = ps->groundEntityNum == ENTITYNUM_NONE;
    if (trace.fraction == 1.0f)
    {
        TraceResult probe;
        if (wasAirborne)
        {
            float below[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 1.0f};
            PM_TraceBox(pm, &probe, ps->origin, pm->mins, pm->maxs, below, ps->clientNum, mask);
            step->almostOnGround = probe.fraction < 1.0f;
        }
        else
        {
            float below[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 64.0f};
            // A player who has just left the ground is probed 64 units down. A hit closer than
            // 1/64 of that, one unit, counts as almost on the ground, the same distance as in the
            // airborne probe. Only an entirely clear probe plays the jump animation.
            PM_TraceBox(pm, &probe, ps->origin, pm->mins, pm->maxs, below, ps->clientNum, mask);
            if (probe.fraction < 1.0f)
            {
                step->almostOnGround = probe.fraction < 1.0f / 64.0f;
            }
            else
            {
                PM_FireJumpAnimEvent(pm, true);
                step->almostOnGround = 0;
            }
        }
        ps->groundEntityNum = ENTITYNUM_NONE;
        step->walking = 0;
        step->groundPlane = 0;
        return;
    }

    // Moving up and away from the surface at more than 10 means the player is leaving it. Without
    // this exit, the ground just below would catch a jump in its first frames.
    if (!(ps->pm_flags & PMF_ON_LADDER) && ps->velocity[2] > 0.0f && Math_DotVec3(ps->velocity, trace.normal) > 10.0f)
    {
        PM_FireJumpAnimEvent(pm, false);
        PM_ClearGround(ps, step);
        return;
    }

    if (!trace.walkable)
    {
        ps->groundEntityNum = ENTITYNUM_NONE;
        // Too steep to stand on: there is no ground entity and no walking, yet the plane stays
        // set, so the slide still clips the velocity to the slope.
        step->groundPlane = 1;
        step->almostOnGround = 1;
        step->walking = 0;
        bg_moveSeams.jumpClearJumpedFlag(ps);
        return;
    }

    step->walking = 1;
    step->groundPlane = 1;
    step->almostOnGround = 1;
    // Only a change from air to walkable ground is a landing, and at water level 3 it has no
    // effect. The landing code reads the ground trace stored in the step above.
    if (wasAirborne && ps->waterLevel != 3)
        PM_HandleLanding(pm, step);
    ps->groundEntityNum = CM_TraceHitEntityNum(&trace);
    PM_AddTouchEntity(pm, ps->groundEntityNum);
}

// Pushes three spheres, at the feet, the middle and the head, out of the gathered geometry and
// moves the origin along with each. For a box 70 high and a radius of 15 the centres lie at 15, 35
// and 55. It makes no gather of its own and works on the list as the last one left it.
int PM_UnstickProbe(PlayerMoveRecord *pm, float radius)
{
    float *origin = pm->playerState->origin;
    const PlayerCollisionList &list = pm->collisionList;
    const float heights[3] = {radius, pm->maxs[2] * 0.5f, pm->maxs[2] - radius};
    for (const float height : heights)
    {
        // The centre is built from the origin as already moved, so each push starts where the one
        // before ended.
        const float centre[3] = {origin[0], origin[1], origin[2] + height};
        float pushed[3];
        CM_PushSphereOutOfList(centre, radius, pushed, list.hits, list.count);
        origin[0] = pushed[0];
        origin[1] = pushed[1];
        origin[2] = pushed[2] - height;
    }
    return 0;
}

void PM_TryUnstick(PlayerMoveRecord *pm)
{
    constexpr float UNSTICK_RADIUS = 15.001f;
    float *origin = pm->playerState->origin;
    const float before[3] = {origin[0], origin[1], origin[2]};
    // The probe never reports success, so a chain of probes stops at the first.
    PM_UnstickProbe(pm, UNSTICK_RADIUS);
    float moved[3];
    Math_SubtractVec3(origin, before, moved);
    // Compares squared lengths, which avoids a root. A push no longer than the sphere's radius is
    // accepted as it is; only longer ones go on to the line tests.
    if (Math_DotVec3(moved, moved) <= UNSTICK_RADIUS * UNSTICK_RADIUS)
        return;
    const float third = (pm->maxs[2] - pm->mins[2]) * 0.333f;
    const PlayerCollisionList &list = pm->collisionList;
    for (int step = 1; step <= 2; step++)
    {
        // The lines run at about one and two thirds of the box height: 23.3 and 46.6 for a box
        // from 0 to 70.
        const float lift = third * static_cast<float>(step);
        const float from[3] = {before[0], before[1], before[2] + lift};
        const float to[3] = {origin[0], origin[1], origin[2] + lift};
        if (CM_SightTestLineAgainstList(from, to, list.hits, list.count))
            Math_CopyVec3(from, origin);
    }
}
