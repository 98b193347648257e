// Actor movement physics: the frame's move turned into velocity and moved
// through the world with a ground trace, slide and step logic; footsteps
// after the move.
#include <cmath>
#include <cstring>

#include "ai/ai_local.h"
#include "playersim/bg_events.h"
#include "playersim/playersim.h"
#include "universal/dvar.h"
#include "universal/com_math.h"
#include "universal/com_print.h"

namespace
{
// Actor_Physics picks one of these two as the frame's stepHeight, by the prone flag. It is both
// the tallest ledge StepSlideMove climbs and the depth to which GroundTrace follows the floor
// downward.
constexpr float STEP_HEIGHT = 18.0f;
constexpr float STEP_HEIGHT_PRONE = 10.0f;
constexpr float GROUND_PROBE = 0.25f;
// Lowest upward part of a unit normal that still counts as floor: 0.3 admits slopes up to about 72
// degrees.
constexpr float MIN_WALK_NORMAL = 0.3f;
// Clipping takes away slightly more than the part going into a plane, and slightly less than a
// part leaving it, so that rounding does not leave the velocity pointing into the surface.
constexpr float OVERCLIP = 1.001f;
constexpr int MAX_BUMPS = 4;
constexpr int MAX_CLIP_PLANES = 5;
constexpr int FOOTSTEP_PERIOD_MS = 500;
constexpr int QUERY_CONTENTS = 0x2838013;
constexpr int BODY_CONTENTS = 0x02000000;
constexpr int FOLIAGE_CONTENTS = 0x2;

// Working data of the one actor being moved. Actor_Physics zeroes and fills it, and the helpers
// read and change it without passing it along, so two moves cannot be interleaved. StepSlideMove
// copies it together with the actor state in order to undo an attempt.
struct FrameRecord
{
    float frameTime;
    // Read together with walking. Both set: on a standable floor. Plane alone: on a slope too
    // steep to stand on. Neither: in the air. Walking alone: stuck in solid, with no usable plane.
    bool groundPlane;
    bool walking;
    TraceResult groundTrace;
    // Starts as the actor's clipMask. GroundTrace may take BODY_CONTENTS out of it, which then
    // holds for each later trace of the frame.
    int traceMask;
    float startOrigin[3];
    float startVelocity[3];
    float stepHeight;
} s_frame;

// Whatever is not a hit of type 1 is reported as the world, so callers get a usable entity number
// from every trace.
int HitEntity(const TraceResult &trace) { return trace.hitType == 1 ? trace.hitId : ENTITYNUM_WORLD_GROUND; }

// Collects the distinct entities met during the move. The world and the reserved numbers from
// ENTITYNUM_NONE_GROUND up are skipped, and once the list is full further contacts are dropped
// without notice.
void AddTouch(ActorPhysicsState *state, int entityNum)
{
    if (entityNum == ENTITYNUM_WORLD_GROUND || entityNum >= ENTITYNUM_NONE_GROUND)
        return;
    for (int i = 0; i < state->touchCount; i++)
    {
        if (state->touchEnts[i] == entityNum)
            return;
    }
    if (state->touchCount < ACTOR_MAX_TOUCH_ENTS)
        state->touchEnts[state->touchCount++] = entityNum;
}

void Trace(ActorPhysicsState *state, TraceResult *result, const float *start, const float *end)
{
    // Bounds of the whole sweep: the actor's box at both ends of the move, grown by one unit on
    // every side.
    float boxMin[3], boxMax[3];
    for (int a = 0; a < 3; a++)
    {
        boxMin[a] = std::fmin(start[a], end[a]) + state->mins[a] - 1.0f;
        boxMax[a] = std::fmax(start[a], end[a]) + state->maxs[a] + 1.0f;
    }
    const float margin[3] = {70.0f, 70.0f, 20.0f};
    ActorVisitor_Query(&state->visitor, boxMin, boxMax, QUERY_CONTENTS, margin);
    // A count equal to the capacity means the list is full and may lack entries, so it is emptied
    // rather than kept in part. The trace below does not read it.
    if (state->visitor.count == ACTOR_COLLISION_LIST_SIZE)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_AI, "code_warning_collision\n");
        state->visitor.clear();
    }
    // The world is traced whole; the cached list only bounds what a query
    // gathers.
    G_TraceBox(result, start, state->mins, state->maxs, end, state->entityNum, s_frame.traceMask, 0, 0);
}

bool Standable(const TraceResult &trace) { return trace.normal[2] >= MIN_WALK_NORMAL; }

// Projects the velocity onto a standable plane keeping its horizontal
// direction, else clips it against the plane.
void ProjectOrClip(float *velocity, const float *normal, bool standable)
{
    const float horizontalSq = velocity[0] * velocity[0] + velocity[1] * velocity[1];
    if (standable && (velocity[2] == 0.0f || horizontalSq >= velocity[2] * velocity[2]))
    {
        // The vertical part must come first, because it needs the unscaled horizontal values. With
        // normal (-0.6, 0, 0.8), a velocity of (100, 0, 0) becomes (80, 0, 60), which lies in the
        // plane. Any earlier vertical speed is replaced.
        velocity[2] = -(velocity[0] * normal[0] + velocity[1] * normal[1]);
        velocity[0] *= normal[2];
        velocity[1] *= normal[2];
        return;
    }
    float into = Math_DotVec3(velocity, normal);
    // With 100 units going in, 100.1 are removed, leaving 0.1 outward; with 100 going out, 99.9
    // are removed, again leaving 0.1 outward.
    into = into < 0.0f ? into * OVERCLIP : into / OVERCLIP;
    for (int a = 0; a < 3; a++)
        velocity[a] -= normal[a] * into;
}

// Turns the velocity along the ground while keeping the former horizontal speed as its length.
// Projection alone loses speed when crossing a slope: with normal (-0.6, 0, 0.8), (0, 100, 0)
// shrinks to (0, 80, 0) and is scaled back to 100 here.
void ClipGround(float *velocity)
{
    const float before[3] = {velocity[0], velocity[1], 0.0f};
    const float speed = std::sqrt(before[0] * before[0] + before[1] * before[1]);
    ProjectOrClip(velocity, s_frame.groundTrace.normal, Standable(s_frame.groundTrace));
    // Speed is restored only if the result still heads the way the actor was going. A zero
    // velocity also fails this test and is left alone.
    if (Math_DotVec3(velocity, before) > 0.0f)
    {
        const float length = std::sqrt(Math_LengthSquaredVec3(velocity));
        if (length > 0.0f)
            Math_ScaleVec3(velocity, speed / length, velocity);
    }
}

// Keeps the first bump since the last reset; ENTITYNUM_NONE_GROUND in bumpEntityNum marks the
// record as empty. The position is the origin at the time of the call, so callers move the actor
// to the contact first. A null normal is stored as zero.
void RecordBump(ActorPhysicsState *state, int entityNum, const float *normal, bool stuck)
{
    if (state->bumpEntityNum != ENTITYNUM_NONE_GROUND)
        return;
    state->bumpEntityNum = entityNum;
    state->bumpPos[0] = state->origin[0];
    state->bumpPos[1] = state->origin[1];
    state->bumpNormal[0] = normal ? normal[0] : 0.0f;
    state->bumpNormal[1] = normal ? normal[1] : 0.0f;
    state->bumpWasStuck = stuck;
}

// Finds what the actor stands on and sets groundPlane, walking and the ground entity, which decide
// the kind of move Actor_Physics makes. It may also lower the origin onto the floor.
void GroundTrace(ActorPhysicsState *state)
{
    float start[3] = {state->origin[0], state->origin[1], state->origin[2] + GROUND_PROBE};
    // An actor that was on the ground and is not rising looks a whole step down, so it stays on
    // stairs and downhill slopes. One that is airborne or rising finds ground only within 0.25
    // units.
    const float drop = state->velocity[2] <= 0.0f && state->groundEntityNum != ENTITYNUM_NONE_GROUND
                           ? s_frame.stepHeight
                           : GROUND_PROBE;
    float end[3] = {state->origin[0], state->origin[1], state->origin[2] - drop};
    TraceResult &trace = s_frame.groundTrace;
    Trace(state, &trace, start, end);
    if (trace.startSolid)
    {
        if (trace.hitType == 1 && trace.hitId != ENTITYNUM_WORLD_GROUND)
        {
            AddTouch(state, trace.hitId);
            // Starting inside another entity: drop the body contents from the mask and try again,
            // so that overlapping bodies do not pin each other for this frame.
            s_frame.traceMask &= ~BODY_CONTENTS;
            Trace(state, &trace, start, end);
        }
        if (trace.startSolid)
        {
            // Still solid from the raised start, so test the exact origin, which may be free where
            // the point 0.25 above it is not.
            Trace(state, &trace, state->origin, state->origin);
            if (trace.startSolid)
            {
                state->groundEntityNum = static_cast<uint16_t>(HitEntity(trace));
                s_frame.groundPlane = false;
                // Stuck at the origin too: walking without a plane lets Actor_Physics still try
                // the requested move, and the startSolid left in groundTrace makes SlideMove
                // report 2 if it cannot start.
                s_frame.walking = true;
                return;
            }
        }
    }
    // Airborne when nothing lies below, or when the actor is rising and leaving the surface at
    // more than 10 units per second. Without the second test a launched actor would be held to the
    // floor it is leaving.
    if (trace.fraction == 1.0f || (state->velocity[2] > 0.0f && Math_DotVec3(state->velocity, trace.normal) > 10.0f))
    {
        state->groundEntityNum = ENTITYNUM_NONE_GROUND;
        s_frame.groundPlane = false;
        s_frame.walking = false;
        return;
    }
    if (Standable(trace))
    {
        const float height = start[2] + trace.fraction * (end[2] - start[2]);
        // With the origin at 100 and a drop of 18 the trace runs from 100.25 to 82, so a fraction
        // of 0.5 gives 91.125 and the actor is set down there. Outside the Z-only mode the origin
        // is only lowered, so the raised start of the trace cannot lift the actor.
        if (height < state->origin[2] || state->physicsMode == AIPHYS_ZONLY_PHYSICS_RELATIVE)
            state->origin[2] = height;
        s_frame.groundPlane = true;
        s_frame.walking = true;
        state->groundEntityNum = static_cast<uint16_t>(HitEntity(trace));
        AddTouch(state, HitEntity(trace));
        return;
    }
    // Too steep to stand on: the plane is kept so that the velocity is clipped along it, but with
    // walking off the actor falls under gravity and has no ground entity.
    state->groundEntityNum = ENTITYNUM_NONE_GROUND;
    s_frame.groundPlane = true;
    s_frame.walking = false;
    if (trace.normal[0] != 0.0f || trace.normal[1] != 0.0f)
        RecordBump(state, HitEntity(trace), trace.normal, false);
}

// 0: the first trace ran through; 1: it was blocked; 2: stuck at once.
int SlideMove(ActorPhysicsState *state, bool gravity, bool projection)
{
    float endVelocity[3];
    // The velocity at the end of the frame is carried beside the one used for moving, and both are
    // clipped by the same planes.
    Math_CopyVec3(state->velocity, endVelocity);
    if (gravity)
    {
        endVelocity[2] -= state->gravity * s_frame.frameTime;
        // Moving at the mean of the old and new vertical speed gives the right distance under
        // constant gravity. At gravity 800 and 0.05 s, a drop from rest ends at -40, moves at -20
        // and so falls 1 unit.
        state->velocity[2] = (state->velocity[2] + endVelocity[2]) * 0.5f;
        if (s_frame.groundPlane && !projection)
            ProjectOrClip(state->velocity, s_frame.groundTrace.normal, Standable(s_frame.groundTrace));
    }
    float planes[MAX_CLIP_PLANES][3];
    int planeCount = 0;
    if (s_frame.groundPlane)
        Math_CopyVec3(s_frame.groundTrace.normal, planes[planeCount++]);
    {
        float dir[3];
        // The starting direction is entered as a plane of its own, so that clipping cannot turn
        // the actor back against the way it set out. A zero velocity has no direction and adds
        // none.
        if (Math_NormalizeVec3(state->velocity, dir) > 0.0f)
            Math_CopyVec3(dir, planes[planeCount++]);
    }
    float timeLeft = s_frame.frameTime;
    int bump = 0;
    for (; bump < MAX_BUMPS; bump++)
    {
        float end[3];
        Math_MultiplyAddVec3(state->origin, timeLeft, state->velocity, end);
        TraceResult trace;
        Trace(state, &trace, state->origin, end);
        if (trace.allSolid || (trace.startSolid && trace.fraction == 0.0f))
        {
            // Stuck in solid: clear the vertical speed so that falling speed does not build up
            // from frame to frame. Result 2 is kept for a first trace that fails when the ground
            // trace began in solid as well; StepSlideMove undoes its second attempt on it.
            state->velocity[2] = 0.0f;
            if (bump == 0 && s_frame.groundTrace.startSolid)
                return 2;
            RecordBump(state, HitEntity(trace), nullptr, true);
            return 1;
        }
        if (trace.fraction > 0.0f)
        {
            for (int a = 0; a < 3; a++)
                state->origin[a] += trace.fraction * (end[a] - state->origin[a]);
        }
        if (trace.fraction == 1.0f)
            break;
        state->bumpedThisFrame = 1;
        if (!Standable(trace) && (trace.normal[0] != 0.0f || trace.normal[1] != 0.0f))
            RecordBump(state, HitEntity(trace), trace.normal, false);
        AddTouch(state, HitEntity(trace));
        // Only the unused part of the time goes to the next bump: 0.05 s with a fraction of 0.4
        // leaves 0.03 s.
        timeLeft -= timeLeft * trace.fraction;
        // The ground and the direction can fill two of the five places. Then three new planes fit,
        // and a fourth contact stops the actor.
        if (planeCount >= MAX_CLIP_PLANES)
        {
            state->velocity[0] = state->velocity[1] = state->velocity[2] = 0.0f;
            return 1;
        }
        bool same = false;
        for (int i = 0; i < planeCount; i++)
        {
            if (Math_DotVec3(trace.normal, planes[i]) > 0.99f)
            {
                // Nearly the same plane again, so clipping once more would gain nothing. A nudge
                // of one unit per second along the normal gets the actor off the surface, at the
                // cost of one bump.
                Math_AddVec3(trace.normal, state->velocity, state->velocity);
                same = true;
                break;
            }
        }
        if (same)
            continue;
        Math_CopyVec3(trace.normal, planes[planeCount++]);
        const float before[2] = {state->velocity[0], state->velocity[1]};
        for (int i = 0; i < planeCount; i++)
        {
            // Planes the velocity clearly leaves need no work. The first one it enters or runs
            // along is handled, together with its conflicts with the others, and then the search
            // ends.
            if (Math_DotVec3(state->velocity, planes[i]) >= 0.1f)
                continue;
            float clipped[3], endClipped[3];
            Math_CopyVec3(state->velocity, clipped);
            Math_CopyVec3(endVelocity, endClipped);
            ProjectOrClip(clipped, planes[i], planes[i][2] >= MIN_WALK_NORMAL);
            ProjectOrClip(endClipped, planes[i], planes[i][2] >= MIN_WALK_NORMAL);
            bool stopped = false;
            for (int j = 0; j < planeCount && !stopped; j++)
            {
                if (j == i || Math_DotVec3(clipped, planes[j]) >= 0.1f)
                    continue;
                ProjectOrClip(clipped, planes[j], planes[j][2] >= MIN_WALK_NORMAL);
                ProjectOrClip(endClipped, planes[j], planes[j][2] >= MIN_WALK_NORMAL);
                // Clipping against the second plane may push the velocity back into the first. If
                // it does not, this result stands and the next plane is checked.
                if (Math_DotVec3(clipped, planes[i]) >= 0.0f)
                    continue;
                float crease[3];
                // Caught between two planes, the actor can only follow the line where they meet.
                // For normals (0, 0, 1) and (-1, 0, 0) that is the y axis, so (30, 40, 0) becomes
                // (0, 40, 0).
                Math_CrossVec3(planes[i], planes[j], crease);
                Math_NormalizeVec3(crease, crease);
                Math_ScaleVec3(crease, Math_DotVec3(crease, state->velocity), clipped);
                Math_ScaleVec3(crease, Math_DotVec3(crease, endVelocity), endClipped);
                for (int k = 0; k < planeCount; k++)
                {
                    // A third plane blocks the crease as well, so no direction is left and the
                    // move ends in the corner.
                    if (k != i && k != j && Math_DotVec3(clipped, planes[k]) < 0.1f)
                    {
                        state->velocity[0] = state->velocity[1] = state->velocity[2] = 0.0f;
                        return 1;
                    }
                }
            }
            Math_CopyVec3(clipped, state->velocity);
            Math_CopyVec3(endClipped, endVelocity);
            break;
        }
        if (state->bumpEntityNum == ENTITYNUM_NONE_GROUND)
        {
            // Reached with no bump recorded when the surface was standable or had no horizontal
            // normal. The horizontal change of velocity then stands in for the normal.
            const float change[3] = {state->velocity[0] - before[0], state->velocity[1] - before[1], 0.0f};
            RecordBump(state, HitEntity(trace), change, false);
        }
    }
    // The mean speed was only for covering the distance; the next frame must start from the full
    // end velocity. The early returns above skip this.
    if (gravity)
        Math_CopyVec3(endVelocity, state->velocity);
    return bump == 0 ? 0 : 1;
}

int StepSlideMove(ActorPhysicsState *state, bool gravity, bool projection)
{
    float start[3], startVelocity[3];
    Math_CopyVec3(state->origin, start);
    Math_CopyVec3(state->velocity, startVelocity);
    // An unblocked slide needs no step. Otherwise its result stays in the state as the fallback
    // for the returns below.
    if (SlideMove(state, gravity, projection) == 0)
        return 1;
    const float step = s_frame.stepHeight;
    // While rising off the ground, a step is allowed only if standable floor lies within step
    // height below the start, so a jump does not gain extra height at a ledge.
    if (gravity && startVelocity[2] > 0.0f && !s_frame.groundPlane)
    {
        float down[3] = {start[0], start[1], start[2] - step};
        TraceResult trace;
        Trace(state, &trace, start, down);
        if (trace.fraction == 1.0f || !Standable(trace))
            return 1;
    }
    float up[3] = {start[0], start[1], start[2] + step};
    TraceResult trace;
    Trace(state, &trace, start, up);
    if (trace.allSolid || trace.startSolid)
        return Math_LengthSquaredVec3(startVelocity) > 0.0f;
    // Under a low ceiling the actor rises only as far as there is room: from 100 with a step of 18
    // and a fraction of 0.5, to 109.
    const float raised = start[2] + trace.fraction * step;
    // Try again from the raised point; the first attempt is undone when the
    // step does not help.
    ActorPhysicsState *saved = new ActorPhysicsState(*state);
    const FrameRecord savedFrame = s_frame;
    state->origin[0] = start[0];
    state->origin[1] = start[1];
    state->origin[2] = raised;
    // The obstacle of the first slide may be the very step being climbed, so its bump is forgotten
    // and the second slide records its own.
    state->bumpEntityNum = ENTITYNUM_NONE_GROUND;
    // Without this the raised slide would still be clipped against the floor the actor has just
    // been lifted from.
    s_frame.groundPlane = false;
    Math_CopyVec3(startVelocity, state->velocity);
    if (SlideMove(state, gravity, projection) == 2)
    {
        *state = *saved;
        s_frame = savedFrame;
        delete saved;
        return 1;
    }
    delete saved;
    const float gained = raised - start[2];
    // Gives back just the height gained. If the slide kept its height, an actor raised from 100 to
    // 109 is lowered by up to 9, and a ledge at 106 stops it at a fraction of one third.
    float down[3] = {state->origin[0], state->origin[1], state->origin[2] - gained};
    Trace(state, &trace, state->origin, down);
    if (!trace.startSolid)
    {
        for (int a = 0; a < 3; a++)
            state->origin[a] += trace.fraction * (down[a] - state->origin[a]);
    }
    if (trace.fraction < 1.0f && trace.normal[2] >= MIN_WALK_NORMAL)
    {
        // Landed on standable floor, so the velocity is laid along that surface for the next
        // frame.
        ProjectOrClip(state->velocity, trace.normal, true);
        if (state->origin[2] > std::fmax(start[2], raised) + 0.1f)
            state->bumpEntityNum = ENTITYNUM_NONE_GROUND;
    }
    return 1;
}
}  // namespace

// Sets the starting values that Actor_Physics relies on. Other fields are not touched, so the
// caller must have prepared them. A non-zero msec matters because moves are divided by the frame
// time.
void ActorPhysics_Init(ActorPhysicsState *state)
{
    state->groundEntityNum = ENTITYNUM_WORLD_GROUND;
    state->alive = 1;
    state->msec = 50;
    state->clipMask = 0x2820011;
    state->bumpEntityNum = ENTITYNUM_NONE_GROUND;
    state->visitor.clear();
}

// Runs one frame for one actor: resets the results, turns delta into a velocity as the physics
// mode demands, moves, and reports the ground. Each path returns 1.
int Actor_Physics(ActorPhysicsState *state)
{
    state->bumpEntityNum = ENTITYNUM_NONE_GROUND;
    state->touchCount = 0;
    state->bumpedThisFrame = 0;
    // At rest on the world nothing can change, so all tracing is skipped; walking and the ground
    // values keep what the previous frame left. Standing on another entity does not qualify.
    if (state->groundEntityNum == ENTITYNUM_WORLD_GROUND && state->delta[0] == 0.0f && state->delta[1] == 0.0f &&
        state->delta[2] == 0.0f)
    {
        state->velocity[0] = state->velocity[1] = state->velocity[2] = 0.0f;
        return 1;
    }
    std::memset(&s_frame, 0, sizeof(s_frame));
    s_frame.traceMask = state->clipMask;
    Math_CopyVec3(state->origin, s_frame.startOrigin);
    Math_CopyVec3(state->velocity, s_frame.startVelocity);
    // Delta is a distance for this frame, so dividing by seconds gives a speed: 10 units in 50 ms
    // is 200 units per second. A msec of zero would divide by zero below.
    s_frame.frameTime = static_cast<float>(state->msec) / 1000.0f;
    s_frame.stepHeight = state->prone ? STEP_HEIGHT_PRONE : STEP_HEIGHT;
    state->walking = 0;
    state->groundNormalZ = 0.0f;

    if (state->physicsMode == AIPHYS_NOCLIP)
    {
        // No trace, touch or bump here: the origin is simply shifted, and velocity and ground
        // entity stay as they were.
        Math_AddVec3(state->origin, state->delta, state->origin);
        return 1;
    }
    if (state->physicsMode == AIPHYS_FLYING_ABSOLUTE)
    {
        Math_ScaleVec3(state->delta, 1.0f / s_frame.frameTime, state->velocity);
        // Flight uses all three axes of delta and skips the ground trace, so the zeroed record
        // means no ground plane and no step is tried.
        SlideMove(state, false, true);
        return 1;
    }
    GroundTrace(state);
    if (state->physicsMode == AIPHYS_ZONLY_PHYSICS_RELATIVE)
    {
        state->velocity[0] = state->delta[0] / s_frame.frameTime;
        state->velocity[1] = state->delta[1] / s_frame.frameTime;
        // In this mode the horizontal move follows delta whatever the ground trace found, and
        // gravity starts from zero vertical speed each frame.
        state->velocity[2] = 0.0f;
        StepSlideMove(state, true, true);
    }
    else if (s_frame.walking)
    {
        state->velocity[0] = state->delta[0] / s_frame.frameTime;
        state->velocity[1] = state->delta[1] / s_frame.frameTime;
        state->velocity[2] = 0.0f;
        if (s_frame.groundPlane)
            ClipGround(state->velocity);
        // Once on a plane with no horizontal speed there is nothing to move. A stuck actor has no
        // plane and still gets its attempt.
        if (!(s_frame.groundPlane && state->velocity[0] == 0.0f && state->velocity[1] == 0.0f))
            StepSlideMove(state, false, false);
    }
    else
    {
        if (s_frame.groundPlane)
            ClipGround(state->velocity);
        // In the air or on a steep slope delta is not used; the actor keeps its own velocity and
        // gravity acts on it.
        StepSlideMove(state, true, false);
    }
    if (s_frame.groundPlane && s_frame.groundTrace.normal[2] >= MIN_WALK_NORMAL)
    {
        state->walking = 1;
        state->groundNormalZ = s_frame.groundTrace.normal[2];
        // The surface type sits in bits 20 to 24 of the flags: 0x00500000 gives 5.
        state->groundSurfaceType = (s_frame.groundTrace.surfaceFlags >> 20) & 0x1f;
    }
    else
    {
        state->groundSurfaceType = 0;
    }
    return 1;
}

namespace
{
// A moving actor in foliage rustles, more often the faster it goes, by the
// players' foliage rules.
void UpdateFoliageSound(ActorPhysicsState *state)
{
    const float speed = std::sqrt(state->velocity[0] * state->velocity[0] + state->velocity[1] * state->velocity[1]);
    const float minSpeed = Dvar_GetFloat(bg_foliagesnd_minspeed);
    if (speed < minSpeed)
    {
        // After a long enough slow spell the time is forgotten, so the next brush through foliage
        // can sound at once; a brief pause keeps the old interval running.
        if (state->lastFoliageSoundTime + Dvar_GetInt(bg_foliagesnd_resetinterval) < level.time)
            state->lastFoliageSoundTime = 0;
        return;
    }
    // An empty speed span counts every audible speed as fast.
    const float span = Dvar_GetFloat(bg_foliagesnd_maxspeed) - minSpeed;
    const float f = span > 0.0f ? std::fmin(1.0f, (speed - minSpeed) / span) : 1.0f;
    const int slow = Dvar_GetInt(bg_foliagesnd_slowinterval);
    const int fast = Dvar_GetInt(bg_foliagesnd_fastinterval);
    // Interpolates from the slow to the fast interval. With speeds from 40 to 180 and intervals of
    // 700 and 300, a speed of 110 gives f = 0.5 and 500 ms.
    const int interval = static_cast<int>(static_cast<float>(slow) + f * static_cast<float>(fast - slow));
    if (state->lastFoliageSoundTime + interval >= level.time)
        return;
    // The box is smaller than the actor's own, so merely brushing the edge of foliage makes no
    // sound.
    const float mins[3] = {state->mins[0] * 0.75f, state->mins[1] * 0.75f, state->mins[2] * 0.75f};
    const float maxs[3] = {state->maxs[0] * 0.75f, state->maxs[1] * 0.75f, state->maxs[2] * 0.9f};
    TraceResult trace;
    // Start and end are the same point, which makes the trace a pure overlap test; startSolid is
    // the answer.
    G_TraceBox(&trace, state->origin, mins, maxs, state->origin, state->entityNum, FOLIAGE_CONTENTS, 0, 0);
    if (!trace.startSolid)
        return;
    G_QueueEntityEvent(&g_entities[state->entityNum], EV_FOLIAGE_SOUND, 0);
    // Set only when a sound was queued, so an actor outside foliage is tested again next frame and
    // sounds as soon as it enters.
    state->lastFoliageSoundTime = level.time;
}
}  // namespace

namespace
{
void UpdateFootsteps(ActorPhysicsState *state)
{
    const int timer = state->footstepTimer;
    // Cleared in advance, so a frame off the ground or in another physics mode restarts the count
    // from zero.
    state->footstepTimer = 0;
    const bool groundMode = state->physicsMode == AIPHYS_NORMAL_ABSOLUTE ||
                            state->physicsMode == AIPHYS_NORMAL_RELATIVE ||
                            state->physicsMode == AIPHYS_ZONLY_PHYSICS_RELATIVE;
    if (state->groundEntityNum != ENTITYNUM_NONE_GROUND && groundMode)
    {
        state->footstepTimer = timer + state->msec;
        if (state->footstepTimer >= FOOTSTEP_PERIOD_MS)
        {
            gentity *ent = &g_entities[state->entityNum];
            const int team = ent->sentient ? AI_OpposingTeam(ent->sentient->aiteam) : AI_TEAM_FREE;
            // The event goes only to the team opposing the actor's own, as a one-bit mask; an
            // actor without a sentient uses AI_TEAM_FREE.
            AI_BroadcastEventAtPoint(ent, 2, 1 << team, state->origin, 0.0f);
            // Carries the remainder over so the average period stays at 500 ms: 520 leaves 20
            // rather than 0.
            state->footstepTimer %= FOOTSTEP_PERIOD_MS;
        }
    }
}
}  // namespace

// Must follow Actor_Physics, since both helpers read the ground entity, origin or velocity it
// leaves. Footsteps need a living actor; the foliage sound does not.
void Actor_PostPhysics(ActorPhysicsState *state)
{
    if (state->alive)
        UpdateFootsteps(state);
    UpdateFoliageSound(state);
}
