// Script movers: the spawn functions of script_origin, script_model and
// script_brushmodel, the three-phase move and rotation set-up (accelerate,
// constant speed, decelerate) and the "reached" handler that steps through
// the phases; and the per-frame run of movers that follows the
// trajectories and pushes, crushes or stops at what is in the way.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/math_bounds.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
constexpr int TR_GRAVITY_ALT = 11;
constexpr int PM_NOCLIP_MOVE = 8;  // a player moving this way is never blocked
// Longest phase a script can ask for (about twelve days): keeps level time
// plus a duration inside the integer range.
constexpr float MAX_PHASE_MS = 1.0e9f;

// Whole milliseconds of a time in seconds (truncated), kept in 0..MAX_PHASE_MS.
int PhaseMs(float seconds)
{
    const float ms = seconds * 1000.0f;
    // Written as a negated comparison so that a value that is not a number also ends up as 0.
    if (!(ms > 0.0f))
        return 0;
    // The limit is applied before the cast, because converting a float beyond the integer range is
    // undefined. 0.0125 seconds becomes 12.
    return static_cast<int>(ms < MAX_PHASE_MS ? ms : MAX_PHASE_MS);
}

// The same for a phase whose length divides a distance: at least 1 ms.
int PhaseDivisorMs(float seconds)
{
    const int ms = PhaseMs(seconds);
    // Callers compute 1000 / duration, so a phase of 0 ms would divide by zero.
    return ms < 1 ? 1 : ms;
}

// Starts a phase at the current level time. It overwrites the trajectory, so whatever is needed
// from the running one has to be evaluated before the call.
void StartPhase(Trajectory *tr, int type, int durationMs, const float *base, const float *delta)
{
    tr->trType = type;
    tr->trTime = level.time;
    tr->trDuration = durationMs;
    Math_CopyVec3(base, tr->trBase);
    Math_CopyVec3(delta, tr->trDelta);
}

// Evaluates the phase at its last moment, so the end point agrees with the whole milliseconds the
// phase really lasts.
void EndOfTrajectory(const Trajectory *tr, float *out) { BG_EvaluateTrajectory(tr, tr->trTime + tr->trDuration, out); }

// Pitch and roll into [-180, 180), yaw into [0, 360).
void NormalizeRestingAngles(float *angles)
{
    // Example: a pitch of 190 becomes -170 and a yaw of -90 becomes 270.
    angles[0] = Math_WrapAngle180(angles[0]);
    angles[1] = Math_WrapAngle360(angles[1]);
    angles[2] = Math_WrapAngle180(angles[2]);
}

// Phases shorter than a millisecond would have no whole duration: they
// become part of the constant phase.
float FoldShortPhase(float seconds) { return seconds < MOVER_MIN_PHASE_SECONDS ? 0.0f : seconds; }

bool IsPushCandidate(const gentity *ent)
{
    return ent->s.eType == ET_PLAYER || ent->s.eType == ET_ITEM || ent->s.eType == ET_MISSILE || ent->physicsItem;
}

// One entity the push moved, with what restores it when the mover is blocked.
struct PushedEntity
{
    gentity *ent;
    float origin[3];
    float stuckNormal[3];
    float deltaYaw;
};
// Belongs to one G_MoverAdvance call, which resets the count. G_TryPushEntity fills the next slot
// before it knows the outcome, and the slot counts only once CommitPush raises the count.
PushedEntity g_pushed[MAX_GENTITIES];
int g_pushedCount;

// The blocker of the entity moved from its origin to the point: a player
// not standing on the pusher sweeps its box, and a sweep stopped by the
// pusher is tested again at the point alone.
gentity *PositionBlocker(gentity *check, const gentity *pusher, const float *point)
{
    if (check->s.eType == ET_PLAYER && check->s.groundEntityNum != pusher->s.number)
    {
        gentity *blocker = G_TraceEntityBounds(check, check->r.currentOrigin, point);
        // A clear sweep returns null here as well, which callers read as free.
        if (blocker != pusher)
            return blocker;
    }
    return G_TraceEntityBoundsAt(check, point);
}

void CommitPush(gentity *check, const gentity *pusher, const float *point, const float *amove,
                const float rotation[3][3], bool turnMissile)
{
    // Something pushed from the side may no longer be above what it stood on, so its ground is
    // cleared. Riders keep the pusher as their ground.
    if (check->s.groundEntityNum != pusher->s.number)
        check->s.groundEntityNum = ENTITYNUM_NONE;
    Math_CopyVec3(point, check->r.currentOrigin);
    // The trajectory base moves along with the current origin; otherwise the next evaluation would
    // put the entity back where it was.
    Math_CopyVec3(point, check->s.lerp.pos.trBase);
    if (check->client)
    {
        // Only the yaw is carried over, so a turning platform turns its rider's view but does not
        // tilt it.
        check->client->ps.delta_angles[1] += amove[1];
        Math_CopyVec3(point, check->client->ps.origin);
    }
    if (check->s.eType == ET_MISSILE)
    {
        // G_TryPushEntity passes true for the direct push and false for a nearby free spot. The
        // stuck normal turns in both cases, because the surface it belongs to has turned.
        if (turnMissile)
        {
            Math_AddVec3(check->r.currentAngles, amove, check->r.currentAngles);
            Math_AddVec3(check->s.lerp.apos.trBase, amove, check->s.lerp.apos.trBase);
        }
        Math_RotateByAxis(check->missileStuckNormal, rotation);
    }
    g_pushedCount++;
}

void CrushEntity(gentity *check, gentity *pusher)
{
    G_InflictDamage(check, pusher, pusher, nullptr, nullptr, MOVER_CRUSH_DAMAGE, 0, MOD_CRUSH, -1, 0, 0, 0, 0);
}

// Puts every moved entity back and holds the mover where it was this frame.
void RestoreBlockedPush(gentity *pusher, gentity *blocker)
{
    for (int i = g_pushedCount - 1; i >= 0; i--)
    {
        PushedEntity &record = g_pushed[i];
        gentity *ent = record.ent;
        Math_CopyVec3(record.origin, ent->r.currentOrigin);
        Math_CopyVec3(record.origin, ent->s.lerp.pos.trBase);
        if (ent->client)
        {
            // Takes back exactly the yaw that CommitPush added.
            ent->client->ps.delta_angles[1] -= record.deltaYaw;
            Math_CopyVec3(record.origin, ent->client->ps.origin);
        }
        if (ent->s.eType == ET_MISSILE)
            Math_CopyVec3(record.stuckNormal, ent->missileStuckNormal);
        SV_AddEntityToWorld(ent);
    }
    // The trajectories slide by the frame's real length, so the mover
    // stands still this frame whatever the frame rate.
    const int frameTime = level.time - level.previousTime;
    // Example: with a phase begun at 1000 and a frame from 1250 to 1300, the start moves to 1050.
    // The elapsed time is again 250, so the mover is where it was last frame and the phase ends 50
    // ms later.
    pusher->s.lerp.pos.trTime += frameTime;
    pusher->s.lerp.apos.trTime += frameTime;
    BG_EvaluateTrajectory(&pusher->s.lerp.pos, level.time, pusher->r.currentOrigin);
    BG_EvaluateTrajectory(&pusher->s.lerp.apos, level.time, pusher->r.currentAngles);
    SV_AddEntityToWorld(pusher);
    const EntityHandler &row = G_EntityHandler(pusher);
    // Called last, when the pushed entities and the mover are back in place, so the handler sees
    // the state before the push.
    if (row.blocked)
        row.blocked(pusher, blocker);
}

bool PhaseEnded(const Trajectory &tr) { return level.time >= tr.trTime + tr.trDuration; }
}  // namespace

// --- Spawning -------------------------------------------------------------------------------

namespace
{
// The steps every mover shares (a script mover at rest where it stands).
void InitScriptMover(gentity *ent)
{
    // The server flags are cleared here, so the spawn functions add their own after this call.
    // SP_script_model also replaces the handler afterwards.
    ent->handler = ENT_HANDLER_SCRIPT_MOVER;
    ent->s.lerp.eFlags |= EF_SCRIPT_MOVER;
    ent->r.svFlags = 0;
    ent->s.eType = ET_SCRIPTMOVER;
    G_SetEntityOrigin(ent, ent->r.currentOrigin);
    G_SetEntityAngles(ent, ent->r.currentAngles);
    ent->flags |= FL_SCRIPT_MOVER;
}
}  // namespace

void SP_script_origin(gentity *ent)
{
    InitScriptMover(ent);
    // Without contents it stops no trace and only marks a place that scripts can move.
    ent->r.contents = 0;
    SV_AddEntityToWorld(ent);
    ent->r.svFlags |= SVF_SCRIPT_ORIGIN;
}

void SP_script_model(gentity *ent)
{
    // Comes first because the bounds and contents below are read from the model object this
    // builds.
    G_RebuildEntityDObj(ent);
    InitScriptMover(ent);
    ent->r.svFlags |= SVF_SCRIPT_MODEL;
    const DObj *dobj = DObj_FindForServerEntity(ent->s.number);
    ent->r.contents = CONTENTS_SCRIPT_MODEL | (dobj ? DObj_CombinedContents(dobj) : 0);
    if (dobj)
    {
        DObj_GetBaseBounds(dobj, ent->r.mins, ent->r.maxs);
    }
    else
    {
        // Without a model object the entity still gets a box, 8 by 8 units and 10 high, standing
        // on its origin.
        const float mins[3] = {-4.0f, -4.0f, 0.0f}, maxs[3] = {4.0f, 4.0f, 10.0f};
        Math_CopyVec3(mins, ent->r.mins);
        Math_CopyVec3(maxs, ent->r.maxs);
    }
    SV_AddEntityToWorld(ent);
    ent->handler = ENT_HANDLER_SCRIPT_MODEL;
    if (ent->spawnflags & 1)
        ent->flags |= FL_MOVER_SPAWNFLAG_1;
}

void SP_script_brushmodel(gentity *ent)
{
    // On failure the entity is freed here, so the caller must not use it after this function
    // returns.
    if (!SV_ApplyBrushModel(ent))
    {
        const float *at = ent->s.lerp.pos.trBase;
        Com_PrintToChannel(CON_CHANNEL_ERROR,
                           "Killing script_brushmodel at (%f %f %f) because the brush model is invalid.\n", at[0],
                           at[1], at[2]);
        G_FreeEntity(ent);
        return;
    }
    InitScriptMover(ent);
    SV_AddEntityToWorld(ent);
    if (ent->spawnflags & 1)
        ent->flags |= FL_MOVER_SPAWNFLAG_1;
}

// --- Moves and rotations --------------------------------------------------------------------

MoverPhaseSet ScriptMover_MoveSet(gentity *ent)
{
    // The set points into the entity, so what the set-up writes is what the phase steps read
    // later. pos1 is where acceleration ends, pos2 where deceleration begins and pos3 where the
    // mover rests.
    return {&ent->moverSpeed, &ent->moverMidTime, &ent->moverDecelTime, ent->moverPos1, ent->moverPos2, ent->moverPos3};
}

// The same layout for angles, which lets ScriptMover_AdvancePhase serve moves and rotations alike.
MoverPhaseSet ScriptMover_RotateSet(gentity *ent)
{
    return {&ent->rotatorSpeed, &ent->rotatorMidTime, &ent->rotatorDecelTime,
            ent->rotatorPos1,   ent->rotatorPos2,     ent->rotatorPos3};
}

void ScriptMover_SetupMove(Trajectory *tr, const float *end, float total, float accel, float decel, float *start,
                           const MoverPhaseSet &set)
{
    float delta[3];
    Math_SubtractVec3(end, start, delta);
    float from[3];
    Math_CopyVec3(start, from);
    // A mover already under way starts the new move from where its trajectory has it now.
    if (tr->trType != TR_STATIONARY)
        BG_EvaluateTrajectory(tr, level.time, from);
    // Folding comes before the constant time is worked out, so the time of a dropped phase goes to
    // the constant one.
    accel = FoldShortPhase(accel);
    decel = FoldShortPhase(decel);
    if (accel == 0.0f && decel == 0.0f)
    {
        // The velocity is the distance over the rounded duration, not over total, so the last
        // millisecond lands on the end: 100 units in 2 seconds give 50 per second.
        const int duration = PhaseDivisorMs(total);
        float velocity[3];
        Math_ScaleVec3(delta, 1000.0f / static_cast<float>(duration), velocity);
        StartPhase(tr, TR_LINEAR_STOP, duration, from, velocity);
        *set.midTime = total;
        *set.decelTime = 0.0f;
        Math_CopyVec3(end, set.pos3);
        return;
    }
    const float mid = total - accel - decel;
    *set.midTime = mid;
    *set.decelTime = decel;
    // Ramps cover half the distance of full speed. For 100 units in 4 seconds with 1 second at
    // each end, the speed is 200 / 6, about 33.3, and the phases cover 16.7, 66.7 and 16.7 units.
    // The two ramps together must not exceed total, or the constant time turns negative.
    const float speed = 2.0f * Math_LengthVec3(delta) / (2.0f * total - accel - decel);
    float direction[3];
    Math_NormalizeVec3(delta, direction);
    float velocity[3];
    Math_ScaleVec3(direction, speed, velocity);
    if (accel > 0.0f)
    {
        // Speed grows from rest to the full velocity. pos1 is then read from the trajectory
        // itself, so the next phase starts where this one really stops.
        StartPhase(tr, TR_ACCELERATE, PhaseDivisorMs(accel), from, velocity);
        EndOfTrajectory(tr, set.pos1);
    }
    else
    {
        Math_CopyVec3(from, set.pos1);
        // With neither acceleration nor a usable constant phase the mover starts at full speed and
        // slows from the first moment.
        if (mid < MOVER_MIN_PHASE_SECONDS)
        {
            StartPhase(tr, TR_DECELERATE, PhaseDivisorMs(decel), from, velocity);
        }
        else
        {
            const int duration = PhaseDivisorMs(mid);
            float scaled[3];
            // Makes up for the rounding: 12.5 ms run as 12 ms, so the velocity is raised by 12.5 /
            // 12 and the same distance is covered.
            Math_ScaleVec3(velocity, mid * 1000.0f / static_cast<float>(duration), scaled);
            StartPhase(tr, TR_LINEAR_STOP, duration, from, scaled);
        }
    }
    Math_MultiplyAddVec3(set.pos1, mid, velocity, set.pos2);
    // The requested end is stored as it is, so rounding in the phases before it cannot shift the
    // resting place.
    Math_CopyVec3(end, set.pos3);
    *set.speed = speed;
}

// Called when a phase has ended; starts the next one, passing over those that are too short, and
// returns true when the mover has come to rest. Each phase starts from a stored point, so errors
// do not add up over the phases.
bool ScriptMover_AdvancePhase(Trajectory *tr, const MoverPhaseSet &set)
{
    if (tr->trType == TR_ACCELERATE && *set.midTime >= MOVER_MIN_PHASE_SECONDS)
    {
        const int duration = PhaseDivisorMs(*set.midTime);
        float velocity[3];
        // The velocity is taken from the two stored points, so the constant phase ends on pos2
        // whatever its duration was rounded to.
        Math_SubtractVec3(set.pos2, set.pos1, velocity);
        Math_ScaleVec3(velocity, 1000.0f / static_cast<float>(duration), velocity);
        StartPhase(tr, TR_LINEAR_STOP, duration, set.pos1, velocity);
        return false;
    }
    // Also reached straight from acceleration when there is no constant phase. A plain constant
    // move stored a deceleration time of 0 and goes on to the rest below.
    if ((tr->trType == TR_LINEAR_STOP || tr->trType == TR_ACCELERATE) && *set.decelTime > 0.0f)
    {
        float direction[3];
        Math_SubtractVec3(set.pos3, set.pos2, direction);
        Math_NormalizeVec3(direction, direction);
        float velocity[3];
        Math_ScaleVec3(direction, *set.speed, velocity);
        StartPhase(tr, TR_DECELERATE, PhaseDivisorMs(*set.decelTime), set.pos2, velocity);
        return false;
    }
    float rest[3];
    // A fall has no planned end, so the mover rests where it is now. The others snap to pos3,
    // which for a vibration holds the angles it started from.
    if (tr->trType == TR_GRAVITY || tr->trType == TR_GRAVITY_ALT)
        BG_EvaluateTrajectory(tr, level.time, rest);
    else
        Math_CopyVec3(set.pos3, rest);
    Math_CopyVec3(rest, tr->trBase);
    tr->trType = TR_STATIONARY;
    tr->trTime = level.time;
    tr->trDuration = 0;
    tr->trDelta[0] = tr->trDelta[1] = tr->trDelta[2] = 0.0f;
    return true;
}

void ScriptMover_Reached(gentity *ent)
{
    Trajectory *pos = &ent->s.lerp.pos;
    if (pos->trType != TR_STATIONARY && PhaseEnded(*pos))
    {
        const bool done = ScriptMover_AdvancePhase(pos, ScriptMover_MoveSet(ent));
        BG_EvaluateTrajectory(pos, level.time, ent->r.currentOrigin);
        SV_AddEntityToWorld(ent);
        // The notification comes after the new position is in the world, so a script that reads
        // the mover sees it at rest at its end.
        if (done)
            G_NotifyEntity(ent, scr_const.movedone, 0);
        // A script woken by the notification may have removed the mover.
        if (!ent->r.inUse)
            return;
    }
    Trajectory *apos = &ent->s.lerp.apos;
    if (apos->trType != TR_STATIONARY && PhaseEnded(*apos))
    {
        const bool done = ScriptMover_AdvancePhase(apos, ScriptMover_RotateSet(ent));
        BG_EvaluateTrajectory(apos, level.time, ent->r.currentAngles);
        SV_AddEntityToWorld(ent);
        if (done)
        {
            NormalizeRestingAngles(ent->r.currentAngles);
            G_NotifyEntity(ent, scr_const.rotatedone, 0);
        }
    }
}

// Unlike a move, a rotation is given by its velocity and time, and the end angles follow from
// them. They are stored in pos3 so that ScriptMover_AdvancePhase can finish it the same way.
void ScriptMover_RotateSpeed(gentity *ent, const float *velocity, float total, float accel, float decel)
{
    Trajectory *tr = &ent->s.lerp.apos;
    const MoverPhaseSet set = ScriptMover_RotateSet(ent);
    float *angles = ent->r.currentAngles;
    // A rotation already running is read into the current angles first, and the new one starts
    // from there.
    if (tr->trType != TR_STATIONARY)
        BG_EvaluateTrajectory(tr, level.time, angles);
    accel = FoldShortPhase(accel);
    decel = FoldShortPhase(decel);
    if (accel == 0.0f && decel == 0.0f)
    {
        // No division by the duration here, so a time of 0 is allowed and simply ends at once.
        StartPhase(tr, TR_LINEAR_STOP, PhaseMs(total), angles, velocity);
        *set.midTime = total;
        *set.decelTime = 0.0f;
        EndOfTrajectory(tr, set.pos3);
        SV_AddEntityToWorld(ent);
        return;
    }
    const float mid = total - accel - decel;
    *set.midTime = mid;
    *set.decelTime = decel;
    *set.speed = Math_LengthVec3(velocity);
    if (accel > 0.0f)
    {
        StartPhase(tr, TR_ACCELERATE, PhaseDivisorMs(accel), angles, velocity);
        EndOfTrajectory(tr, set.pos1);
    }
    else
    {
        Math_CopyVec3(angles, set.pos1);
        // With no acceleration the first phase is the constant one, or the deceleration when the
        // constant time is too short to run.
        if (mid >= MOVER_MIN_PHASE_SECONDS)
            StartPhase(tr, TR_LINEAR_STOP, PhaseDivisorMs(mid), angles, velocity);
        else
            StartPhase(tr, TR_DECELERATE, PhaseDivisorMs(decel), angles, velocity);
    }
    // Example: 90 degrees per second for 4 seconds with 1 second ramps turns 45 while speeding up,
    // 180 at constant speed and 45 while slowing, 270 in all.
    Math_MultiplyAddVec3(set.pos1, mid, velocity, set.pos2);
    if (decel != 0.0f)
    {
        // A scratch trajectory, never given to the entity: it plays the later deceleration in
        // advance to learn where it will stop.
        Trajectory slowing{};
        StartPhase(&slowing, TR_DECELERATE, PhaseDivisorMs(decel), set.pos2, velocity);
        EndOfTrajectory(&slowing, set.pos3);
    }
    else
    {
        Math_CopyVec3(set.pos2, set.pos3);
    }
    BG_EvaluateTrajectory(tr, level.time, angles);
    SV_AddEntityToWorld(ent);
}

void ScriptMover_Vibrate(gentity *ent, const float *direction, float amplitude, float period, float time)
{
    float dir[3];
    Math_NormalizeVec3(direction, dir);
    float axis[3][3];
    Math_AnglesToAxisMatrix(ent->r.currentAngles, axis);
    Trajectory *tr = &ent->s.lerp.apos;
    // The direction is split over the mover's own axes: its forward share swings the pitch, its
    // left share the roll, and yaw stays still. A push straight along forward with amplitude 5
    // gives a swing of 5, 0, 0.
    const float swing[3] = {amplitude * Math_DotVec3(dir, axis[0]), 0.0f, -amplitude * Math_DotVec3(dir, axis[1])};
    StartPhase(tr, TR_SINE, PhaseDivisorMs(period), ent->r.currentAngles, swing);
    // The start lies ahead by the given time, which puts off the phase end: with a period of 0.2
    // and a time of 2 seconds, PhaseEnded holds after 2200 ms.
    tr->trTime = level.time + PhaseMs(time);
    // ScriptMover_AdvancePhase rests the angles on pos3, so the vibration ends as it began.
    Math_CopyVec3(ent->r.currentAngles, ent->rotatorPos3);
}

// The time only decides when the fall stops; no end point is stored, and the mover rests wherever
// it is by then.
void ScriptMover_MoveGravity(gentity *ent, const float *velocity, float time)
{
    StartPhase(&ent->s.lerp.pos, TR_GRAVITY, PhaseMs(time), ent->r.currentOrigin, velocity);
    BG_EvaluateTrajectory(&ent->s.lerp.pos, level.time, ent->r.currentOrigin);
    SV_AddEntityToWorld(ent);
}

// --- The run and the push -------------------------------------------------------------------

gentity *G_TraceEntityBounds(gentity *ent, const float *start, const float *end)
{
    if (ent->client && ent->client->ps.pm_type == PM_NOCLIP_MOVE)
        return nullptr;
    // No entity of this game keeps a clip mask of its own: all use the default.
    int skip = ent->s.number;
    // A missile's trace passes over its owner instead of the missile itself, so the owner does not
    // count as a blocker. Without an owner no entity is skipped.
    if (ent->s.eType == ET_MISSILE)
    {
        const gentity *owner = EntHandle_Target(ent->r.ownerNum);
        skip = owner ? owner->s.number : ENTITYNUM_NONE;
    }
    TraceResult trace;
    G_TraceBox(&trace, start, ent->r.mins, ent->r.maxs, end, skip, MOVER_DEFAULT_CLIP_MASK, 0, 0);
    // A test at a single point has no way to travel, so being stuck shows in the solid flags and
    // not in the fraction. Both have to be checked.
    if (!trace.startSolid && !trace.allSolid && trace.fraction >= 1.0f)
        return nullptr;
    const int hit = CM_TraceHitEntityNum(&trace);
    // Numbers outside the entity range become the world, so a blocked trace does not come back as
    // null.
    return G_EntityForNumber(hit >= 0 && hit < ENTITYNUM_WORLD ? hit : ENTITYNUM_WORLD);
}

gentity *G_TraceEntityBoundsAt(gentity *ent, const float *point) { return G_TraceEntityBounds(ent, point, point); }

void Math_AnglesToAxisLeft(const float *angles, float axis[3][3]) { Math_AnglesToAxisMatrix(angles, axis); }

void Math_TransposeAxis(const float axis[3][3], float out[3][3])
{
    // Copied first so that the input and output may be the same array.
    const float in[3][3] = {{axis[0][0], axis[0][1], axis[0][2]},
                            {axis[1][0], axis[1][1], axis[1][2]},
                            {axis[2][0], axis[2][1], axis[2][2]}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = in[j][i];
}

void Math_RotateByAxis(float *vec, const float axis[3][3])
{
    // The copy keeps the input whole while its components are overwritten one after another.
    const float copy[3] = {vec[0], vec[1], vec[2]};
    for (int i = 0; i < 3; i++)
        vec[i] = Math_DotVec3(axis[i], copy);
}

// Climbs the chain of tag links from other to its root. The push uses it to leave out what hangs
// on the mover, at any depth; an entity is not its own ancestor.
bool G_IsLinkAncestor(const gentity *ent, const gentity *other)
{
    for (const TagLink *link = other->tagLink; link; link = link->parent->tagLink)
    {
        if (link->parent == ent)
            return true;
    }
    return false;
}

// True means the entity does not stop the mover: it was pushed, moved to a spot nearby, or can
// stay where it is. False makes it a blocker. The mover must already be at its new place.
bool G_TryPushEntity(gentity *check, gentity *pusher, const float *move, const float *amove)
{
    PushedEntity &record = g_pushed[g_pushedCount];
    record.ent = check;
    Math_CopyVec3(check->r.currentOrigin, record.origin);
    Math_CopyVec3(check->missileStuckNormal, record.stuckNormal);
    record.deltaYaw = amove[1];

    float point[3];
    Math_AddVec3(check->r.currentOrigin, move, point);
    // The transpose of the turn's forward, left, up axis turns a vector
    // about the pusher by the turn.
    float axis[3][3];
    Math_AnglesToAxisLeft(amove, axis);
    float rotation[3][3];
    // Example: a yaw of 90 degrees turns an arm of 10, 0, 0 into 0, 10, 0.
    Math_TransposeAxis(axis, rotation);
    float arm[3];
    // Both ends have the move added, so this is the offset from before the move. With the pusher
    // now at x 10 and the point at x 30 the arm is 20 along x; a quarter turn puts the entity at
    // 10, 20, 0.
    Math_SubtractVec3(point, pusher->r.currentOrigin, arm);
    float turned[3];
    Math_CopyVec3(arm, turned);
    Math_RotateByAxis(turned, rotation);
    Math_AddVec3(point, turned, point);
    Math_SubtractVec3(point, arm, point);

    gentity *blocker = PositionBlocker(check, pusher, point);
    // Touching the pusher is no obstacle here, only something else in the way is.
    if (!blocker || blocker == pusher)
    {
        CommitPush(check, pusher, point, amove, rotation, true);
        return true;
    }
    // Look for a free spot nearby, in steps of 4 units up to half the width.
    const float half = check->r.maxs[0] * 0.5f;
    if (half > 4.0f)
    {
        // Example: maxs of 15 give a half of 7.5, so the heights are 0, -4 and 4, and x and y are
        // each -4 or 4: 12 spots. Both x and y shift at every spot, and an entity with maxs of 8
        // or less is not searched for at all.
        for (int zi = 0; 4 * ((zi + 1) / 2) < half; zi++)
        {
            const float z = static_cast<float>(zi == 0 ? 0 : (zi % 2 ? -4 : 4) * ((zi + 1) / 2));
            for (int xi = 1; 4 * ((xi + 1) / 2) < half; xi++)
            {
                const float x = static_cast<float>((xi % 2 ? -4 : 4) * ((xi + 1) / 2));
                for (int yi = 1; 4 * ((yi + 1) / 2) < half; yi++)
                {
                    const float y = static_cast<float>((yi % 2 ? -4 : 4) * ((yi + 1) / 2));
                    const float spot[3] = {point[0] + x, point[1] + y, point[2] + z};
                    blocker = PositionBlocker(check, pusher, spot);
                    if (!blocker || blocker == pusher)
                    {
                        CommitPush(check, pusher, spot, amove, rotation, false);
                        return true;
                    }
                }
            }
        }
    }
    // Last resort: the entity stays put if its old place is free, the pusher included. It is not
    // recorded, so there is nothing to undo if a later entity blocks the mover.
    if (G_TraceEntityBoundsAt(check, check->r.currentOrigin))
        return false;
    check->s.groundEntityNum = ENTITYNUM_NONE;
    return true;
}

void G_MoverAdvance(gentity *ent)
{
    const int type = ent->s.lerp.pos.trType;
    if (type == TR_PHYSICS_BODY)
    {
        G_RunPhysicsEntity(ent);
        return;
    }
    // These types neither push nor come to a phase end here.
    if (type >= 9 && type <= 12)
        return;

    g_pushedCount = 0;
    float origin[3], angles[3], move[3], amove[3];
    BG_EvaluateTrajectory(&ent->s.lerp.pos, level.time, origin);
    BG_EvaluateTrajectory(&ent->s.lerp.apos, level.time, angles);
    // The turn and shift of this frame are measured against the current values, which still hold
    // last frame's state.
    Math_SubtractVec3(origin, ent->r.currentOrigin, move);
    Math_SubtractVec3(angles, ent->r.currentAngles, amove);

    float mins[3], maxs[3];
    Math_CopyVec3(ent->r.mins, mins);
    Math_CopyVec3(ent->r.maxs, maxs);
    float modelMins[3], modelMaxs[3];
    if (ent->s.eType == ET_SCRIPTMOVER && ent->model && G_ModelBoundsForIndex(ent->model, modelMins, modelMaxs))
    {
        for (int i = 0; i < 3; i++)
        {
            // The model can reach beyond the entity's own box, so the larger of the two is used on
            // each side.
            mins[i] = std::fmin(mins[i], modelMins[i]);
            maxs[i] = std::fmax(maxs[i], modelMaxs[i]);
        }
    }
    const float *at = ent->r.currentOrigin;
    const bool turning = ent->r.currentAngles[0] != 0.0f || ent->r.currentAngles[1] != 0.0f ||
                         ent->r.currentAngles[2] != 0.0f || amove[0] != 0.0f || amove[1] != 0.0f || amove[2] != 0.0f;
    float boxMins[3], boxMaxs[3];
    // A turned or turning mover can stick out in any direction, so a cube around its full radius
    // is searched. Otherwise the box grown by one unit is enough to find what rests against it.
    const float radius = turning ? Math_BoxRadius(mins, maxs) : 0.0f;
    for (int i = 0; i < 3; i++)
    {
        boxMins[i] = turning ? at[i] - radius : at[i] + mins[i] - 1.0f;
        boxMaxs[i] = turning ? at[i] + radius : at[i] + maxs[i] + 1.0f;
    }
    float newMins[3], newMaxs[3];
    // Taken before the search box is stretched: this is the box at the new place, while the
    // stretched one covers the old place and the way there.
    Math_AddVec3(boxMins, move, newMins);
    Math_AddVec3(boxMaxs, move, newMaxs);
    for (int i = 0; i < 3; i++)
    {
        if (move[i] > 0.0f)
            boxMaxs[i] += move[i];
        else
            boxMins[i] += move[i];
    }

    // Out of the world during the search so that the mover does not list itself. It returns at its
    // new place, which the overlap tests and pushes below rely on.
    SV_RemoveEntityFromWorld(ent);
    static int listed[MAX_GENTITIES];
    const int count = CM_AreaEntities(boxMins, boxMaxs, listed, MAX_GENTITIES, MOVER_PUSH_CONTENTS);
    Math_AddVec3(ent->r.currentOrigin, move, ent->r.currentOrigin);
    Math_AddVec3(ent->r.currentAngles, amove, ent->r.currentAngles);
    SV_AddEntityToWorld(ent);

    static gentity *kept[MAX_GENTITIES];
    int keptCount = 0;
    for (int i = 0; i < count; i++)
    {
        gentity *check = G_EntityForNumber(listed[i]);
        if (!check->r.inUse || !IsPushCandidate(check) || G_IsLinkAncestor(ent, check))
            continue;
        // Riders are kept without a test, since they must move along even when the mover sinks
        // away from them. Others count only if they are inside the new box and the mover is what
        // they are stuck in.
        if (check->s.groundEntityNum != ent->s.number)
        {
            bool overlaps = true;
            for (int k = 0; k < 3; k++)
            {
                if (check->r.absmin[k] >= newMaxs[k] || check->r.absmax[k] <= newMins[k])
                    overlaps = false;
            }
            if (!overlaps || G_TraceEntityBoundsAt(check, check->r.currentOrigin) != ent)
                continue;
        }
        kept[keptCount++] = check;
    }

    // All are taken out before the first push, so entities that move together do not block each
    // other.
    for (int i = 0; i < keptCount; i++)
        SV_RemoveEntityFromWorld(kept[i]);
    gentity *blocker = nullptr;
    const bool vibrating = ent->s.lerp.pos.trType == TR_SINE || ent->s.lerp.apos.trType == TR_SINE;
    for (int i = 0; i < keptCount; i++)
    {
        gentity *check = kept[i];
        if (G_TryPushEntity(check, ent, move, amove))
            continue;
        // Items and missiles that cannot be pushed do not stop a mover.
        if (check->s.eType == ET_ITEM || check->s.eType == ET_MISSILE)
            continue;
        // A vibrating mover hurts what it cannot push and carries on with the rest; it is not held
        // back.
        if (vibrating)
        {
            CrushEntity(check, ent);
            continue;
        }
        // Crushing does not clear the way this frame: the entity still blocks, and the mover is
        // held until a later frame.
        if (ent->flags & FL_MOVER_CRUSHES)
            CrushEntity(check, ent);
        blocker = check;
        break;
    }
    for (int i = 0; i < keptCount; i++)
    {
        // Crush damage may have freed some of them, and those must not return to the world.
        if (kept[i]->r.inUse)
            SV_AddEntityToWorld(kept[i]);
    }

    if (blocker)
    {
        RestoreBlockedPush(ent, blocker);
        // A held mover returns before the phase checks, so its move does not finish in a blocked
        // frame.
        return;
    }
    const EntityHandler &row = G_EntityHandler(ent);
    const Trajectory &pos = ent->s.lerp.pos;
    if (pos.trType != TR_STATIONARY && pos.trType != TR_PHYSICS_BODY && PhaseEnded(pos) && row.reached)
        row.reached(ent);
    const Trajectory &apos = ent->s.lerp.apos;
    // The first call can free the mover through a script, so it is checked again. That call may
    // also have advanced the rotation; the trajectory is read afresh here, and a phase that has
    // just been started with a length is not due yet.
    if (ent->r.inUse && apos.trType != TR_STATIONARY && pos.trType != TR_PHYSICS_BODY && PhaseEnded(apos) &&
        row.reached)
        row.reached(ent);
}

void G_MoverRunFrame(gentity *ent)
{
    // A linked mover follows its parent, and its own trajectories do not run or push anything
    // while the link lasts.
    if (ent->tagLink)
        G_UpdateAttachedEntityPosition(ent);
    else if (ent->s.lerp.pos.trType != TR_STATIONARY || ent->s.lerp.apos.trType != TR_STATIONARY)
        G_MoverAdvance(ent);
    // The think also runs for movers at rest, but not for one that was removed while it moved.
    if (ent->r.inUse)
        G_RunEntityThink(ent);
}
