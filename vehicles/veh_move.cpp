// Driven movement: the plane flight model and the ground movement of tanks,
// wheeled vehicles and boats, with the flip-over test.
#include "vehicles/veh_local.h"

#include "collision/collision.h"
#include "game/game.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float GRAVITY_STEP = 40.0f;  // units per second gained per tick
// Used by VEH_ClipVelocity to leave a little speed off the plane, so that the next trace does not
// start by pressing into it again.
constexpr float OVERCLIP = 1.01f;
// A normal with this z belongs to a slope of about 45.6 degrees; anything steeper is slid on, not
// driven on.
constexpr float WALKABLE_Z = 0.7f;
constexpr float STEP_HEIGHT = 18.0f;
constexpr float GROUND_PROBE = 0.25f;
// The wheel segments are 320 units long in all, so flat ground exactly at the wheel's own height
// is hit at fraction 64 / 320 = 0.2.
constexpr float WHEEL_TRACE_UP = 64.0f;
constexpr float WHEEL_TRACE_DOWN = 256.0f;
// The static world is gathered this far around the wheels' segments.
constexpr float WHEEL_WORLD_MARGIN = 30.0f;
// Kept above FLIP_LIMIT: were it 45 or less, the ground plane could not tilt a body far enough for
// VEH_CheckFlipOver to act.
constexpr float BODY_TILT_LIMIT = 60.0f;
constexpr float BODY_TILT_RATE = 6.0f;
constexpr float FLIP_LIMIT = 45.0f;
// The move direction and, on the ground, the ground normal take the first slots, which leaves
// three surfaces for one slide on the ground and four in the air.
constexpr int MAX_CLIP_PLANES = 5;
// The two masks differ in the single bit 0x10000, which is tested only for player-driven vehicles.
constexpr int WHEEL_MASK_PLAYER = 0x10211;
constexpr int WHEEL_MASK = 0x211;

// What the ground probe of this tick found, read by the slide move.
struct GroundContact
{
    // One record serves every vehicle, so it has to be refilled or invalidated for a vehicle
    // before that vehicle slides; otherwise its velocity is clipped to another one's ground.
    TraceResult trace;
    // The trace's normal may be used only while this is set.
    bool valid;
    // Set with valid, and only for a normal that reaches WALKABLE_Z.
    bool walking;
} veh_ground;

VehicleEjectOccupant veh_ejectOccupant;

bool IsZero(const float v[3]) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

}  // namespace

void VEH_TraceBox(TraceResult *result, const VehicleState *veh, const float start[3], const float end[3],
                  int contentMask)
{
    // Without the skip, the box would be traced against the very entity it stands in.
    TraceSkipInfo skip;
    SV_SetupTraceSkip(&skip, veh->ownerEntNum);
    SV_Trace(result, start, veh->mins, veh->maxs, end, &skip, contentMask, 0, 0, 0, 0, 0);
}

void VEH_TraceEnd(const float start[3], const float end[3], float fraction, float out[3])
{
    // Each component is read before it is written, so out may be start itself; the slide move
    // passes the origin as both.
    for (int k = 0; k < 3; k++)
        out[k] = start[k] + (end[k] - start[k]) * fraction;
}

void VEH_NotifyTwoVectors(const VehicleState *veh, uint32_t note, const float first[3], const float second[3])
{
    gentity *ent = G_EntityByNumber(veh->ownerEntNum);
    if (!ent)
        return;
    // Pushed in reverse, since the script takes the last value pushed as its first argument.
    Scr_PushVector(second, 0);
    Scr_PushVector(first, 0);
    G_NotifyEntity(ent, note, 2);
}

void VEH_SetEjectOccupantCallback(VehicleEjectOccupant eject) { veh_ejectOccupant = eject; }

// Wipes the stored trace too, whereas VEH_InvalidateGroundContact only drops the flag and leaves
// the old normal behind it.
void VEH_ClearGroundContact() { veh_ground = GroundContact{}; }

void VEH_InvalidateGroundContact() { veh_ground.valid = false; }

// --- Plane ---------------------------------------------------------------------------

float VEH_PlaneRollInput(float stick)
{
    // The range outside the dead zone is stretched back to 0 to 1, so the input does not jump at
    // the edge: with a dead zone of 0.2, a stick of 0.6 gives 0.4 / 0.8 = 0.5 and a full stick
    // still gives 1.
    const float dead = Dvar_GetFloat(vehPlaneRollDeadZone);
    if (stick >= -dead && stick <= dead)
        return 0.0f;
    if (stick > dead)
        return (stick - dead) / (1.0f - dead);
    return (stick + dead) / (1.0f - dead);
}

float VEH_PlaneFakeLift(const float up[3])
{
    // Nothing while the plane is level, growing as it banks, and the full force from a vertical
    // bank to upside down. With a force of 2, an up z of 0.75 gives -0.5, which VEH_PlaneFly adds
    // to the pitch step.
    const float down = up[2] < 0.0f ? 1.0f : 1.0f - up[2];
    return -Dvar_GetFloat(vehPlaneFakeLiftForce) * down;
}

// Turns the angles (degrees) about the vehicle's own axes. The three turns are blended, not
// chained: each starts from the same axes and the results are summed, so the order of the turns
// does not matter, but each one is diluted by the other two. A lone roll of 6 degrees tips the
// summed frame by atan(sin 6 / (2 + cos 6)), about 2 degrees.
void VEH_RotateLocal(VehicleState *veh, float roll, float pitch, float yaw)
{
    float axis[3][3];
    Math_AnglesToAxisMatrix(veh->angles, axis);
    const float *forward = axis[0];
    const float *left = axis[1];
    const float *up = axis[2];
    const float rollRad = roll * static_cast<float>(M_PI) / 180.0f;
    const float pitchRad = pitch * static_cast<float>(M_PI) / 180.0f;
    const float yawRad = yaw * static_cast<float>(M_PI) / 180.0f;
    // The signs: a positive roll tips left towards up, a positive pitch drops the nose and a
    // positive yaw turns the nose to the left.
    float sum[3][3] = {};
    for (int k = 0; k < 3; k++)
    {
        const float cr = std::cos(rollRad), sr = std::sin(rollRad);
        const float cp = std::cos(pitchRad), sp = std::sin(pitchRad);
        const float cy = std::cos(yawRad), sy = std::sin(yawRad);
        // About forward by the roll.
        sum[0][k] += forward[k];
        sum[1][k] += cr * left[k] + sr * up[k];
        sum[2][k] += cr * up[k] - sr * left[k];
        // About left by the pitch.
        sum[0][k] += cp * forward[k] - sp * up[k];
        sum[1][k] += left[k];
        sum[2][k] += cp * up[k] + sp * forward[k];
        // About up by the yaw.
        sum[0][k] += cy * forward[k] + sy * left[k];
        sum[1][k] += cy * left[k] - sy * forward[k];
        sum[2][k] += up[k];
    }
    Math_AnglesFromAxis(sum, veh->angles);
}

// Only reports: neither the origin nor the velocity changes, and the script receives the velocity
// the vehicle had when it hit. A vehicle at rest is not traced at all.
bool VEH_CheckCollision(VehicleState *veh, const float end[3])
{
    if (IsZero(veh->velocity))
        return false;
    TraceResult trace;
    VEH_TraceBox(&trace, veh, veh->origin, end);
    if (trace.fraction >= 1.0f)
        return false;
    VEH_NotifyTwoVectors(veh, scr_const.veh_collision, trace.normal, veh->velocity);
    return true;
}

// One tick of flight: stick to turn steps, turn, speed along the new nose, then the new origin.
// Without a present driver nothing is touched, not even freeLook.
void VEH_PlaneFly(VehicleState *veh, const VehicleDriverInput *driver, int *freeLook)
{
    if (!driver || !driver->present)
        return;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    *freeLook = 0;

    // These stay zero while the movement is locked or the driver looks around freely, so the turn
    // targets fall to zero and the speed is kept.
    float pitchInput = 0.0f, yawInput = 0.0f, rollInput = 0.0f, throttle = 0.0f;
    if (!driver->movementLocked && driver->freeLook)
        *freeLook = 1;
    else if (!driver->movementLocked)
    {
        pitchInput = driver->forward / 128.0f;
        yawInput = -driver->right / 128.0f;
        rollInput = VEH_PlaneRollInput(driver->right / 128.0f);
        // The tick length is already in the throttle, so the speed below adds throttle times the
        // acceleration without it.
        throttle = -driver->up / 128.0f * VEH_TICK_SECONDS;
    }

    // The targets are degrees per tick: the definition's rate times the tick length times the
    // stick's share.
    const float pitchTarget = def->maxBodyPitch * VEH_TICK_SECONDS * pitchInput;
    const float yawTarget = def->rotRate * VEH_TICK_SECONDS * yawInput;
    const float rollTarget = def->maxBodyRoll * VEH_TICK_SECONDS * rollInput;
    const float rollStep =
        Math_DecayTowards(rollTarget, veh->angularVelocity[2], Dvar_GetFloat(vehPlaneRollAccel), VEH_TICK_SECONDS);
    const float yawStep = Math_DecayTowards(yawTarget, veh->angularVelocity[1], def->rotRate, VEH_TICK_SECONDS);
    const float pitchStep =
        Math_DecayTowards(pitchTarget, veh->angularVelocity[0], Dvar_GetFloat(vehPlanePitchAccel), VEH_TICK_SECONDS);

    float axis[3][3];
    Math_AnglesToAxisMatrix(veh->angles, axis);
    float upBefore[3];
    // The up axis from before the turn serves both the fake lift and the real lift further down,
    // while the velocity follows the nose after the turn.
    Math_CopyVec3(axis[2], upBefore);
    // Rolling also yaws: with a scale of 0.5, a roll step of 2 takes 1 from the yaw step.
    VEH_RotateLocal(veh, rollStep, pitchStep + VEH_PlaneFakeLift(upBefore),
                    yawStep - rollStep * Dvar_GetFloat(vehPlaneYawFromRollScale));

    float speed = veh->localVelocity[0] + throttle * def->accel;
    // The plane never flies slower than the low speed, throttle or not. The maximum is applied
    // last and so wins if a definition sets it below the low speed.
    speed = std::max(speed, Dvar_GetFloat(vehPlaneLowSpeed));
    speed = std::min(speed, def->maxSpeed);
    veh->localVelocity[0] = speed;
    veh->localVelocity[1] = veh->localVelocity[2] = 0.0f;

    float forward[3];
    Math_AnglesToVectors(veh->angles, forward, nullptr, nullptr);
    Math_ScaleVec3(forward, speed, veh->velocity);

    float end[3];
    Math_MultiplyAddVec3(veh->origin, VEH_TICK_SECONDS, veh->velocity, end);
    // Gravity and lift shift only the end point and never enter the velocity, so they do not build
    // up from tick to tick. At equal forces they cancel in level flight and add up upside down.
    end[2] -= Dvar_GetFloat(vehPlaneGravityForce) * VEH_TICK_SECONDS;
    Math_MultiplyAddVec3(end, Dvar_GetFloat(vehPlaneLiftForce) * VEH_TICK_SECONDS, upBefore, end);
    // The result is not used: the origin takes the full end point on a hit too, and the script
    // answers through the notification.
    VEH_CheckCollision(veh, end);
    Math_CopyVec3(end, veh->origin);
    veh->speed = Math_LengthVec3(veh->localVelocity);
}

// --- Ground movement -------------------------------------------------------------------

void VEH_ClipVelocity(float velocity[3], const float normal[3])
{
    // On walkable ground a mostly horizontal velocity is turned along the slope instead of losing
    // its part into it. The result is exactly perpendicular to the normal: (100, 0, 0) on normal
    // (-0.6, 0, 0.8) becomes (80, 0, 60), still 100 long.
    if (normal[2] >= WALKABLE_Z && velocity[2] * velocity[2] <= velocity[0] * velocity[0] + velocity[1] * velocity[1])
    {
        // Has to come before x and y are scaled, as it needs their old values.
        velocity[2] = -(velocity[0] * normal[0] + velocity[1] * normal[1]);
        velocity[0] *= normal[2];
        velocity[1] *= normal[2];
        return;
    }
    float d = Math_DotVec3(velocity, normal);
    // Leaves about one percent pointing off the plane in both cases: -100 along the normal ends as
    // +1, and +101 ends as +1.
    d = d < 0.0f ? d * OVERCLIP : d / OVERCLIP;
    for (int k = 0; k < 3; k++)
        velocity[k] -= normal[k] * d;
}

// Moves the box for one tick, turning the velocity along up to four obstacles on the way. The
// origin and velocity are changed in place; a caller that may want another try, such as
// VEH_StepSlideMove, has to save them first.
bool VEH_SlideMove(VehicleState *veh, bool gravity)
{
    // The velocity at the end of the tick is clipped in step with the one the move uses and
    // replaces it at the end when gravity applies.
    float endVelocity[3];
    Math_CopyVec3(veh->velocity, endVelocity);
    if (gravity)
    {
        endVelocity[2] = veh->velocity[2] - GRAVITY_STEP;
        // The move uses the mean of the start and end speeds, which gives the right distance under
        // a steady pull: from rest it falls at -20 while the end velocity is -40.
        veh->velocity[2] = (veh->velocity[2] + endVelocity[2]) * 0.5f;
        if (veh_ground.valid)
            VEH_ClipVelocity(veh->velocity, veh_ground.trace.normal);
    }

    float planes[MAX_CLIP_PLANES][3];
    int planeCount = 0;
    if (veh_ground.valid)
        Math_CopyVec3(veh_ground.trace.normal, planes[planeCount++]);
    // The direction of the move counts as a plane too, so that clipping cannot turn the vehicle
    // back against where it was heading.
    Math_NormalizeVec3(veh->velocity, planes[planeCount++]);

    float timeLeft = VEH_TICK_SECONDS;
    int bump = 0;
    for (; bump < 4; bump++)
    {
        float end[3];
        Math_MultiplyAddVec3(veh->origin, timeLeft, veh->velocity, end);
        TraceResult trace;
        VEH_TraceBox(&trace, veh, veh->origin, end);
        // Stuck inside something: the fall speed is cleared so that it does not grow while the
        // vehicle cannot move.
        if (trace.allSolid)
        {
            veh->velocity[2] = 0.0f;
            return true;
        }
        if (trace.fraction > 0.0f)
            VEH_TraceEnd(veh->origin, end, trace.fraction, veh->origin);
        if (trace.fraction == 1.0f)
            break;
        // Too many surfaces at once: stopping dead also keeps the plane array from overflowing.
        if (planeCount >= MAX_CLIP_PLANES)
        {
            veh->velocity[0] = veh->velocity[1] = veh->velocity[2] = 0.0f;
            return true;
        }
        bool repeated = false;
        for (int i = 0; i < planeCount; i++)
        {
            // A normal within about 8 degrees of a known plane is the same surface hit again,
            // which another clip would hardly change. The velocity is pushed one unit per second
            // along the normal and the trace repeated.
            if (Math_DotVec3(trace.normal, planes[i]) > 0.99f)
            {
                Math_AddVec3(trace.normal, veh->velocity, veh->velocity);
                repeated = true;
                break;
            }
        }
        if (repeated)
            continue;
        Math_CopyVec3(trace.normal, planes[planeCount++]);

        for (int i = 0; i < planeCount; i++)
        {
            // Planes the velocity already leaves by at least 0.1 need no clipping; the first one
            // it enters is handled, then the loop ends.
            if (Math_DotVec3(veh->velocity, planes[i]) >= 0.1f)
                continue;
            float clipped[3], clippedEnd[3];
            Math_CopyVec3(veh->velocity, clipped);
            Math_CopyVec3(endVelocity, clippedEnd);
            VEH_ClipVelocity(clipped, planes[i]);
            VEH_ClipVelocity(clippedEnd, planes[i]);
            bool stopped = false;
            for (int j = 0; j < planeCount && !stopped; j++)
            {
                // Clipping to plane i may have turned the velocity into another plane j, so it is
                // clipped to that one as well.
                if (j == i || Math_DotVec3(clipped, planes[j]) >= 0.1f)
                    continue;
                VEH_ClipVelocity(clipped, planes[j]);
                VEH_ClipVelocity(clippedEnd, planes[j]);
                // In a square corner this is where it ends: (-50, -30, 0) against walls facing x
                // and y becomes (0.5, 0.3, 0), clear of both. Only a sharper corner pushes the
                // velocity back into plane i.
                if (Math_DotVec3(clipped, planes[i]) >= 0.0f)
                    continue;
                float dir[3], crease[3];
                // Caught between two planes, the vehicle can only move along the line where they
                // meet, so just that part of both velocities is kept.
                Math_CrossVec3(planes[i], planes[j], crease);
                Math_NormalizeVec3(crease, dir);
                Math_ScaleVec3(dir, Math_DotVec3(dir, veh->velocity), clipped);
                Math_ScaleVec3(dir, Math_DotVec3(dir, endVelocity), clippedEnd);
                for (int k = 0; k < planeCount; k++)
                {
                    if (k == i || k == j)
                        continue;
                    // A third plane blocks the line as well, which leaves no way out.
                    if (Math_DotVec3(clipped, planes[k]) < 0.1f)
                    {
                        veh->velocity[0] = veh->velocity[1] = veh->velocity[2] = 0.0f;
                        return true;
                    }
                }
            }
            Math_CopyVec3(clipped, veh->velocity);
            Math_CopyVec3(clippedEnd, endVelocity);
            break;
        }
        // Only the unused part of the time is left for the next trace: after a hit at fraction
        // 0.25, three quarters of it remain.
        timeLeft -= timeLeft * trace.fraction;
    }
    if (gravity)
        Math_CopyVec3(endVelocity, veh->velocity);
    // Zero bumps means that the first trace ran clear to its end.
    return bump != 0;
}

void VEH_StepSlideMove(VehicleState *veh, bool gravity)
{
    float startOrigin[3], startVelocity[3];
    Math_CopyVec3(veh->origin, startOrigin);
    Math_CopyVec3(veh->velocity, startVelocity);
    // An unblocked slide is final; the step is tried only after a hit.
    if (!VEH_SlideMove(veh, gravity))
        return;

    TraceResult trace;
    float down[3] = {startOrigin[0], startOrigin[1], startOrigin[2] - STEP_HEIGHT};
    VEH_TraceBox(&trace, veh, startOrigin, down);
    // A rising vehicle may step only from walkable ground, or it would climb walls in the air; the
    // plain slide's result stands.
    if (veh->velocity[2] > 0.0f && (trace.fraction == 1.0f || trace.normal[2] < WALKABLE_Z))
        return;

    const float up[3] = {startOrigin[0], startOrigin[1], startOrigin[2] + STEP_HEIGHT};
    VEH_TraceBox(&trace, veh, startOrigin, up);
    if (trace.allSolid)
        return;
    // A low ceiling shortens the step: at fraction 0.5 the box rises 9 units and is lowered by the
    // same 9 afterwards.
    const float stepHeight = STEP_HEIGHT * trace.fraction;
    VEH_TraceEnd(startOrigin, up, trace.fraction, veh->origin);
    // The second slide starts over from the saved start, only higher, so the first slide's
    // velocity must not carry into it.
    Math_CopyVec3(startVelocity, veh->velocity);
    VEH_SlideMove(veh, gravity);

    // Puts the vehicle back down by the height it was raised, onto the obstacle or the ground
    // behind it.
    Math_CopyVec3(veh->origin, down);
    down[2] -= stepHeight;
    VEH_TraceBox(&trace, veh, veh->origin, down);
    if (!trace.allSolid)
        VEH_TraceEnd(veh->origin, down, trace.fraction, veh->origin);
    if (trace.fraction < 1.0f)
        VEH_ClipVelocity(veh->velocity, trace.normal);
}

void VEH_GroundClipStepSlideMove(VehicleState *veh, bool gravity)
{
    // Reads the shared ground record, so the caller must have probed for this vehicle or
    // invalidated the record this tick.
    if (veh_ground.valid)
        VEH_ClipVelocity(veh->velocity, veh_ground.trace.normal);
    VEH_StepSlideMove(veh, gravity);
}

namespace
{
// Everything the ground plane is worked out from: the definition's wheel
// count and travel, the body's place and angles, the wheels, and the state
// of the world list the wheels trace.
void GatherGroundPlaneInputs(const VehicleState *veh, const VehicleTypeDef *def, bool airborneWheels,
                             VehicleGroundPlaneInputs *in)
{
    // The inputs are compared byte for byte, so any new value that UpdateGroundPlane comes to read
    // has to be gathered here too; otherwise a remembered plane is reused after that value
    // changed. The current origin's z is absent because the plane starts from the previous one.
    in->airborneWheels = airborneWheels ? 1 : 0;
    in->wheelCount = def->type == VEH_TYPE_4_WHEEL ? 4 : VEH_WHEEL_COUNT;
    in->playerDriven = (veh->flags & VEH_FLAG_PLAYER_DRIVEN) ? 1 : 0;
    in->suspensionTravel = def->suspensionTravel;
    in->originXY[0] = veh->origin[0];
    in->originXY[1] = veh->origin[1];
    in->prevOriginZ = veh->prevOrigin[2];
    std::memcpy(in->angles, veh->angles, sizeof(in->angles));
    std::memcpy(in->prevAngles, veh->prevAngles, sizeof(in->prevAngles));
    std::memcpy(in->wheelTagPos, veh->wheelTagPos, sizeof(in->wheelTagPos));
    std::memcpy(in->wheelHeight, veh->wheelHeight, sizeof(in->wheelHeight));
    std::memcpy(in->wheelFallSpeed, veh->wheelFallSpeed, sizeof(in->wheelFallSpeed));
    // Handed to each wheel's trace by pointer, so it is an input as well as a result.
    std::memcpy(in->wheelTraceBrush, veh->wheelTraceBrush, sizeof(in->wheelTraceBrush));
    in->listCount = veh->collisionVisitor.count;
    in->listMask = veh->collisionVisitor.contentMask;
    std::memcpy(in->listBounds, veh->collisionVisitor.bounds, sizeof(in->listBounds));
}

// Whether the body height was set: it is left alone for a driven body and
// for an upright plane.
bool UpdateGroundPlane(VehicleState *veh, const VehicleTypeDef *def, bool airborneWheels);
}  // namespace

// The plane depends on nothing but the gathered inputs and the static world
// in the list, so a resting vehicle whose inputs repeat bit for bit gets the
// same result without its traces. The result is remembered only when the
// call kept the world list as it was: a new list would not be restored.
void VEH_UpdateGroundPlane(VehicleState *veh, bool airborneWheels)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    VehicleGroundPlaneMemo &memo = veh->groundPlaneMemo;
    VehicleGroundPlaneInputs in;
    GatherGroundPlaneInputs(veh, def, airborneWheels, &in);
    const int wheelCount = in.wheelCount;
    // A wheel at rest falls and lands again within the tick, ending with the same height and zero
    // fall speed, so its inputs can repeat. A wheel still in the air changes them each tick.
    if (memo.valid && std::memcmp(&in, &memo.inputs, sizeof(in)) == 0)
    {
        // This branch has to restore everything UpdateGroundPlane writes to the vehicle apart from
        // the world list.
        veh->angles[0] = memo.pitch;
        veh->angles[2] = memo.roll;
        if (memo.originZSet)
            veh->origin[2] = memo.originZ;
        std::memcpy(veh->angularVelocity, memo.angularVelocity, sizeof(memo.angularVelocity));
        for (int w = 0; w < wheelCount; w++)
        {
            veh->wheelHeight[w] = memo.wheelHeight[w];
            veh->wheelFallSpeed[w] = memo.wheelFallSpeed[w];
            veh->wheelSurfaceType[w] = memo.wheelSurfaceType[w];
            veh->wheelTraceBrush[w] = memo.wheelTraceBrush[w];
        }
        memo.reuses++;
        return;
    }
    const bool originZSet = UpdateGroundPlane(veh, def, airborneWheels);
    const colgeom_visitor_inlined_t<VEH_WORLD_CACHE_PIECES> &list = veh->collisionVisitor;
    // The gathered inputs still hold the list's state from before the call, so a difference here
    // shows that the query fetched a new list.
    memo.valid = list.count == in.listCount && list.contentMask == in.listMask &&
                 std::memcmp(list.bounds, in.listBounds, sizeof(in.listBounds)) == 0;
    if (!memo.valid)
        return;
    // Stores the inputs from before the call, since the call has overwritten the angles and wheel
    // states they were taken from.
    memo.inputs = in;
    memo.pitch = veh->angles[0];
    memo.roll = veh->angles[2];
    memo.originZSet = originZSet ? 1 : 0;
    memo.originZ = veh->origin[2];
    std::memcpy(memo.angularVelocity, veh->angularVelocity, sizeof(memo.angularVelocity));
    std::memcpy(memo.wheelHeight, veh->wheelHeight, sizeof(memo.wheelHeight));
    std::memcpy(memo.wheelFallSpeed, veh->wheelFallSpeed, sizeof(memo.wheelFallSpeed));
    std::memcpy(memo.wheelSurfaceType, veh->wheelSurfaceType, sizeof(memo.wheelSurfaceType));
    std::memcpy(memo.wheelTraceBrush, veh->wheelTraceBrush, sizeof(memo.wheelTraceBrush));
}

namespace
{
// Traces the wheels down to the ground, lays a plane through their contacts, and eases the body's
// pitch and roll towards it. The height and angular velocity follow from that plane.
bool UpdateGroundPlane(VehicleState *veh, const VehicleTypeDef *def, bool airborneWheels)
{
    const int wheelCount = def->type == VEH_TYPE_4_WHEEL ? 4 : VEH_WHEEL_COUNT;
    const int mask = (veh->flags & VEH_FLAG_PLAYER_DRIVEN) ? WHEEL_MASK_PLAYER : WHEEL_MASK;
    float axis[3][3];
    Math_AnglesToAxisMatrix(veh->angles, axis);
    const float base[3] = {veh->origin[0], veh->origin[1], veh->prevOrigin[2]};

    // Each wheel's vertical segment, and the box of them all.
    float tops[VEH_WHEEL_COUNT][3], bottoms[VEH_WHEEL_COUNT][3];
    // Starts inside out, so that the first wheel's segment replaces both corners.
    float segMins[3] = {1e38f, 1e38f, 1e38f}, segMaxs[3] = {-1e38f, -1e38f, -1e38f};
    for (int w = 0; w < wheelCount; w++)
    {
        float wheel[3];
        // The wheel's place in the body's frame turned into the world. VEH_GroundMove has set
        // pitch and roll to 0 by now, so only the yaw turns it.
        for (int k = 0; k < 3; k++)
            wheel[k] = base[k] + veh->wheelTagPos[w][0] * axis[0][k] + veh->wheelTagPos[w][1] * axis[1][k] +
                       veh->wheelTagPos[w][2] * axis[2][k];
        for (int k = 0; k < 3; k++)
        {
            tops[w][k] = bottoms[w][k] = wheel[k];
        }
        tops[w][2] += WHEEL_TRACE_UP;
        bottoms[w][2] -= WHEEL_TRACE_DOWN;
        for (int k = 0; k < 3; k++)
        {
            segMins[k] = std::min(segMins[k], bottoms[w][k]);
            segMaxs[k] = std::max(segMaxs[k], tops[w][k]);
        }
    }
    // The static world around them, gathered again only when they leave the
    // box of the last query or the mask changes.
    const float margin[3] = {WHEEL_WORLD_MARGIN, WHEEL_WORLD_MARGIN, WHEEL_WORLD_MARGIN};
    veh->collisionVisitor.query_box(segMins, segMaxs, mask, margin);

    float points[VEH_WHEEL_COUNT][3];
    for (int w = 0; w < wheelCount; w++)
    {
        const float *top = tops[w];
        const float *bottom = bottoms[w];
        TraceResult trace;
        CM_TraceLineAgainstList(&trace, top, bottom, veh->collisionVisitor.hits, veh->collisionVisitor.count,
                                &veh->wheelTraceBrush[w]);
        float contact[3];
        // A trace that hits nothing puts the contact at the segment's end, 256 units below the
        // wheel.
        VEH_TraceEnd(top, bottom, trace.fraction, contact);
        // The surface type sits in bits 20 to 24 of the flags: 0x700000 gives 7. It is 0 without
        // ground.
        veh->wheelSurfaceType[w] = trace.fraction < 1.0f ? (trace.surfaceFlags >> 20) & 0x1f : 0;
        if (!airborneWheels)
        {
            veh->wheelHeight[w] = contact[2];
            veh->wheelFallSpeed[w] = 0.0f;
        }
        else
        {
            // The wheel falls at its own speed, so it drops off a ledge over several ticks instead
            // of snapping down. Rising ground lifts it at once, as it may never be below the
            // contact.
            veh->wheelFallSpeed[w] -= GRAVITY_STEP;
            veh->wheelHeight[w] += veh->wheelFallSpeed[w] * VEH_TICK_SECONDS;
            if (veh->wheelHeight[w] < contact[2])
            {
                veh->wheelHeight[w] = contact[2];
                veh->wheelFallSpeed[w] = 0.0f;
            }
        }
        points[w][0] = contact[0];
        points[w][1] = contact[1];
        points[w][2] = veh->wheelHeight[w];
    }

    float a[3], b[3], normal[3];
    for (int k = 0; k < 3; k++)
    {
        // One edge runs from wheels 0 and 2 to wheels 1 and 3, the other from wheels 2 and 3 to
        // wheels 0 and 1. Their cross product points up only when 0 and 1 are the front pair and 0
        // and 2 the left one. Further wheels do not shape the normal, but can raise the plane
        // below.
        a[k] = (points[1][k] + points[3][k]) * 0.5f - (points[0][k] + points[2][k]) * 0.5f;
        b[k] = (points[0][k] + points[1][k]) * 0.5f - (points[2][k] + points[3][k]) * 0.5f;
    }
    Math_NormalizeVec3(a, a);
    Math_NormalizeVec3(b, b);
    Math_CrossVec3(a, b, normal);
    // The plane starts at wheel 0 and is raised until no wheel stands more than the suspension
    // travel above it: at distance 100, with a wheel at 112 and a travel of 8, it moves to 104.
    float dist = Math_DotVec3(normal, points[0]);
    for (int w = 1; w < wheelCount; w++)
    {
        const float height = Math_DotVec3(normal, points[w]) - dist;
        if (height > def->suspensionTravel)
            dist = Math_DotVec3(normal, points[w]) - def->suspensionTravel;
    }

    float frame[3][3], left[3];
    // Rebuilds the axes around the new normal, keeping the forward axis as close to the old
    // heading as the plane allows.
    Math_CrossVec3(normal, axis[0], left);
    Math_NormalizeVec3(left, frame[1]);
    float forward[3];
    Math_CrossVec3(frame[1], normal, forward);
    Math_NormalizeVec3(forward, frame[0]);
    Math_CopyVec3(normal, frame[2]);
    float target[3];
    Math_AnglesFromAxis(frame, target);
    // Eased from the previous tick's angles, because the current pitch and roll were zeroed for
    // the move. The yaw is not taken from the plane.
    veh->angles[0] = std::clamp(Math_DecayAngleTowards(target[0], veh->prevAngles[0], BODY_TILT_RATE, VEH_TICK_SECONDS),
                                -BODY_TILT_LIMIT, BODY_TILT_LIMIT);
    veh->angles[2] = std::clamp(Math_DecayAngleTowards(target[2], veh->prevAngles[2], BODY_TILT_RATE, VEH_TICK_SECONDS),
                                -BODY_TILT_LIMIT, BODY_TILT_LIMIT);

    const bool originZSet = !(veh->flags & VEH_FLAG_PLAYER_DRIVEN) && normal[2] != 0.0f;
    // Solves the plane for z at the origin's x and y: normal (0.6, 0, 0.8), distance 80 and x = 20
    // give (80 - 12) / 0.8 = 85. The test above keeps the divisor from being zero.
    if (originZSet)
        veh->origin[2] = (dist - normal[0] * veh->origin[0] - normal[1] * veh->origin[1]) / normal[2];

    float delta[3];
    Math_WrappedAnglesDifference(veh->angles, veh->prevAngles, delta);
    // Taken from the turn that really happened, after easing and clamping, in degrees per second.
    Math_ScaleVec3(delta, 1.0f / VEH_TICK_SECONDS, veh->angularVelocity);
    return originZSet;
}
}  // namespace

void VEH_CheckFlipOver(VehicleState *veh)
{
    const float roll = std::fabs(veh->angles[2]);
    const float pitch = std::fabs(veh->angles[0]);
    // A pitch may also come as 0 to 360, where 350 means a tilt of only 10 degrees, hence the
    // upper bound of 315. The roll has no such bound and is expected signed.
    if (!(roll > FLIP_LIMIT || (pitch > FLIP_LIMIT && pitch < 360.0f - FLIP_LIMIT)))
        return;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    auto eject = [veh](int seat) {
        const int occupant = veh->seatOccupant[seat];
        if (occupant == VEH_FREE_RECORD)
            return;
        const char *reason = "Tank has flipped over, ejecting passenger!";
        if (veh_ejectOccupant)
            veh_ejectOccupant(occupant, reason);
        else if (gentity *player = G_EntityByNumber(occupant))
            VEH_UnlinkPlayer(player, 0, reason);
    };
    if (def->isDrivable)
        eject(0);
    // Seat 0 is the driver's, the gunners follow from 1, and passengers start at 5 however few
    // gunners there are. A drivable vehicle with 6 seats and 1 gunner has 6 - 1 - 1 = 4
    // passengers, in seats 5 to 8.
    for (int seat = 1; seat <= def->numberOfGunners; seat++)
        eject(seat);
    const int passengers = def->numberOfSeats - def->numberOfGunners - def->isDrivable;
    for (int seat = 5; seat <= 4 + passengers; seat++)
        eject(seat);
}

// One tick on the ground: input to accelerations, yaw, velocity, ground probe, slide, then the
// tilt to the ground. A vehicle with a physics record skips all this and gets only the flip-over
// test.
void VEH_GroundMove(VehicleState *veh, const VehicleDriverInput *driver)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    if (!veh->physVehicle)
    {
        // Without a driver, or with locked movement, the inputs are zero but the tick still runs,
        // so an empty vehicle goes on moving and settling.
        int forward = 0, right = 0, look = 0;
        float viewYaw = 0.0f;
        if (driver && driver->present && !driver->movementLocked)
        {
            forward = driver->forward;
            right = driver->right;
            look = driver->freeLook ? 127 : 0;
            viewYaw = driver->viewYaw;
        }
        float linear[3], angular[3];
        VEH_GroundDriverInput(veh, forward, right, look, viewYaw, linear, angular);
        Math_MultiplyAddVec3(veh->angularVelocity, VEH_TICK_SECONDS, angular, veh->angularVelocity);
        veh->angles[1] = Math_WrapAngle180(veh->prevAngles[1] + veh->angularVelocity[1] * VEH_TICK_SECONDS);
        // The move is worked out level. UpdateGroundPlane sets pitch and roll again for
        // four-wheeled vehicles and tanks; other types stay level.
        veh->angles[0] = 0.0f;
        veh->angles[2] = 0.0f;

        float yawAxis[3][3];
        const float yawOnly[3] = {0.0f, veh->angles[1], 0.0f};
        Math_AnglesToAxisMatrix(yawOnly, yawAxis);
        for (int k = 0; k < 3; k++)
            veh->velocity[k] +=
                (linear[0] * yawAxis[0][k] + linear[1] * yawAxis[1][k] + linear[2] * yawAxis[2][k]) * VEH_TICK_SECONDS;

        if (!IsZero(veh->velocity))
        {
            // Cleared before probing, as the record may still describe another vehicle's ground.
            veh_ground.valid = false;
            veh_ground.walking = false;
            const float top[3] = {veh->origin[0], veh->origin[1], veh->origin[2] + GROUND_PROBE};
            const float bottom[3] = {veh->origin[0], veh->origin[1], veh->origin[2] - GROUND_PROBE};
            VEH_TraceBox(&veh_ground.trace, veh, top, bottom);
            // Airborne means stuck with no free spot, nothing within the probe's reach, or rising
            // off the surface at more than 10 units per second along its normal.
            bool airborne = false;
            if (veh_ground.trace.startSolid && !VEH_UnstickFromSolid(&veh_ground.trace, veh))
                airborne = true;
            else if (veh_ground.trace.fraction == 1.0f)
                airborne = true;
            else if (veh->velocity[2] > 0.0f && Math_DotVec3(veh->velocity, veh_ground.trace.normal) > 10.0f)
                airborne = true;
            if (!airborne)
            {
                veh_ground.valid = true;
                veh_ground.walking = veh_ground.trace.normal[2] >= WALKABLE_Z;
            }

            // Ground too steep to drive on counts as a contact but still gets gravity, so the
            // vehicle slides down it.
            if (!veh_ground.walking)
            {
                if (veh_ground.valid)
                    VEH_ClipVelocity(veh->velocity, veh_ground.trace.normal);
                VEH_StepSlideMove(veh, true);
            }
            else
            {
                float before[3];
                Math_CopyVec3(veh->velocity, before);
                const float speedBefore = Math_LengthVec3(before);
                VEH_ClipVelocity(veh->velocity, veh_ground.trace.normal);
                // Driving onto a slope costs no speed: the redirected velocity gets its former
                // length back, unless it no longer points the way the vehicle was going.
                if (Math_DotVec3(veh->velocity, before) > 0.0f)
                {
                    float direction[3];
                    Math_NormalizeVec3(veh->velocity, direction);
                    Math_ScaleVec3(direction, speedBefore, veh->velocity);
                }
                if (veh->velocity[0] != 0.0f || veh->velocity[1] != 0.0f)
                    VEH_StepSlideMove(veh, false);
            }
        }

        if (def->type == VEH_TYPE_4_WHEEL || def->type == VEH_TYPE_TANK)
            VEH_UpdateGroundPlane(veh, true);

        // Measured along the yaw axes alone, without the tilt. The speed is the size of the
        // forward part, so it is positive in reverse too and leaves out sideways slip.
        for (int k = 0; k < 3; k++)
            veh->localVelocity[k] = Math_DotVec3(veh->velocity, yawAxis[k]);
        veh->speed = std::fabs(veh->localVelocity[0]);
    }
    VEH_CheckFlipOver(veh);
}
