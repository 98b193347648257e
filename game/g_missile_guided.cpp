// The steering of guided rockets (seeker, plunge, loft and ballistic) and the
// script table of missile attractors and repulsors.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_combat_local.h"
#include "game/g_scr_local.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "universal/com_memfile.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Steers guided missiles by rewriting their velocity once per step, and keeps a fixed table of
// attractors and repulsors for scripts. G_MissileGuidanceStep finds the target and the aim point,
// then hands over to SteerHoming or SteerLoft according to the weapon's guidance type. Progress
// between steps lives on the missile itself: loftStage for loft, and pos.trDuration as a "climb
// finished" latch for plunge. The table is separate from the steering here: scripts fill and empty
// it by slot index, entity cleanup clears slots by entity number, and the archive pair must write
// and read it in the same order.
MissileAttractor missileAttractors[MISSILE_ATTRACTOR_COUNT];

namespace
{
constexpr int SERVER_INSTANCE = 0;

// Past a target abeam or behind, a turn this much wider than the tightest
// one still steers at full acceleration.
constexpr float ABEAM_RADIUS_MARGIN = 60.0f;
// Above its ceiling a lofted missile keeps climbing only this far out.
constexpr float LOFT_MIN_CLIMB_DISTANCE = 400.0f;
// Turns of this many degrees or more in one frame do not accelerate.
constexpr float LOFT_NO_ACCEL_TURN = 30.0f;
// Measured on the same scale as turn in SteerLoft, which is linear in the dot product and not a
// true angle: 0.1 there is about 2.7 real degrees, and the 30 above is about 48.
constexpr float LOFT_ALIGNED_TURN = 0.1f;

// Limits the size and keeps the sign, so limit must not be negative: with a limit of 300, 396
// gives 300 and -396 gives -300.
float ClampAbs(float value, float limit)
{
    if (value > limit)
        return limit;
    if (value < -limit)
        return -limit;
    return value;
}

// The target point: the target's origin moved by the missile's offset.
void TargetPoint(const gentity *ent, const gentity *target, float out[3])
{
    // The offset is added along the world axes, so it does not turn with the target.
    Math_AddVec3(target->r.currentOrigin, ent->missileTargetOffset, out);
}

// Seeker, plunge and ballistic: homing in the horizontal plane, then the climb.
void SteerHoming(gentity *ent, const WeaponDef *def, const float target[3], float frameSeconds)
{
    Trajectory &pos = ent->s.lerp.pos;
    float *velocity = pos.trDelta;
    float h[2];
    // s2 is the horizontal speed before this frame's steering; the climb code below uses this same
    // value even after velocity has changed.
    const float s2 = Math_NormalizeVec2To(velocity, h);
    float d[3];
    Math_SubtractVec3(target, pos.trBase, d);
    // n points to the right of the heading: h = (1, 0) gives n = (0, -1). So f is the distance
    // ahead, l the distance to the right, and both go negative on the opposite side.
    const float n[2] = {h[1], -h[0]};
    const float f = Math_DotVec2(d, h);
    const float l = Math_DotVec2(d, n);
    // Radius of the circle that leaves along the current heading and passes through the target,
    // with the sign of l. With f = 1000 and l = 100 it is 1010000 / 200 = 5050. A target dead
    // ahead or dead astern has no such circle, so FLT_MAX stands for a straight line.
    const float radius = l != 0.0f ? (l * l + f * f) / (2.0f * l) : FLT_MAX;
    const float speed = static_cast<float>(def->projectileSpeed);
    const float maxAccel = def->maxSteeringAccel;
    // Uses the weapon's nominal speed, not the current one, so the tightest turn stays the same
    // while the missile speeds up or slows down.
    const float minRadius = speed * speed / maxAccel;

    float lateral = 0.0f;
    if (f > 0.0f)
    {
        // Following the circle takes s2 * s2 / radius; doubling it swings the nose onto the target
        // early. At s2 = 1000 and radius 5050 that is about 396, before the clamp. A target inside
        // the tightest circle gets no sideways steering, since the missile could not turn sharply
        // enough to reach it.
        if (l != 0.0f && std::fabs(radius) >= minRadius)
            lateral = ClampAbs(2.0f * s2 * s2 / radius, maxAccel);
    }
    else if (std::fabs(radius) >= minRadius + ABEAM_RADIUS_MARGIN)
        lateral = l > 0.0f ? maxAccel : -maxAccel;
    velocity[0] += n[0] * lateral * frameSeconds;
    velocity[1] += n[1] * lateral * frameSeconds;

    // Ballistic missiles are steered in the horizontal plane only; their vertical velocity is left
    // as it was.
    if (def->guidedMissileType == MISSILE_GUIDANCE_BALLISTIC)
        return;
    // Guards the divisions below when the target is directly above or below.
    const float horizontal = std::sqrt(f * f + l * l);
    if (horizontal == 0.0f)
        return;
    const float dz = d[2];
    // The vertical acceleration that reaches the wanted climb rate within one frame.
    const float catchUp = 1.0f / frameSeconds;
    // trDuration serves as the plunge latch: 0 while climbing, 1 afterwards. Once it is set,
    // plunge missiles use the same height tracking as seekers.
    if (def->guidedMissileType == MISSILE_GUIDANCE_PLUNGE && pos.trDuration == 0)
    {
        // Time to arrive at nominal speed, from the distance ahead when there is one, otherwise
        // from the straight horizontal distance, which keeps it above zero.
        const float time = f > 0.0f && s2 != 0.0f ? f / speed : horizontal / speed;
        // The upward speed that would bring the missile to the target's height on arrival if it
        // were pulled down at maxAccel all the way, cut by a tenth. Level with the target, with
        // time = 2 and maxAccel = 500, it is 0.5 * 500 * 2 * 0.9 = 450.
        float wanted = (dz / time + 0.5f * maxAccel * time) * 0.9f;
        const float slopeLimit = s2 * Dvar_GetFloat(missilePlungeMaxSlope);
        if (wanted > slopeLimit)
            wanted = slopeLimit;
        if (velocity[2] >= wanted)
        {
            pos.trDuration = 1;  // the climb is done for good
            return;
        }
        float vertical = (wanted - velocity[2]) * catchUp;
        if (vertical > Dvar_GetFloat(missilePlungeUpAccel))
            vertical = Dvar_GetFloat(missilePlungeUpAccel);
        if (vertical < -maxAccel)
            vertical = -maxAccel;
        velocity[2] += vertical * frameSeconds;
        return;
    }
    // Once the target is behind, the climb rate is left alone.
    if (f < 0.0f)
        return;
    // The sink or climb rate that follows the straight line to the target, based on the part of
    // the horizontal speed that closes on it. With dz = -100, f = 1000, l = 0 and s2 = 500 it is
    // -50.
    const float wanted = dz * std::fabs(f / horizontal * s2) / horizontal;
    velocity[2] += ClampAbs((wanted - velocity[2]) * catchUp, maxAccel) * frameSeconds;
}

float HorizontalDistance(const float a[3], const float b[3]) { return Math_Distance2D(a, b); }

// The point a climbing lofted missile aims at above the target.
void LoftClimbPoint(const gentity *ent, const gentity *target, const float targetPoint[3], float out[3])
{
    // Top attack aims straight above the target. Direct attack aims above a point shifted from the
    // target toward the owner, so the missile comes down from the shooter's side.
    if (!ent->loftDirect)
    {
        Math_CopyVec3(targetPoint, out);
        out[2] += Dvar_GetFloat(missileLoftClimbHeightTop);
        return;
    }
    const gentity *owner = EntHandle_Target(ent->r.ownerNum);
    if (!owner)
        owner = &g_entities[ENTITYNUM_NONE];
    float toOwner[2] = {owner->s.lerp.pos.trBase[0] - target->s.lerp.pos.trBase[0],
                        owner->s.lerp.pos.trBase[1] - target->s.lerp.pos.trBase[1]};
    Math_NormalizeVec2(toOwner);
    const float along = Dvar_GetFloat(missileLoftClimbToOwner);
    out[0] = targetPoint[0] + toOwner[0] * along;
    out[1] = targetPoint[1] + toOwner[1] * along;
    out[2] = targetPoint[2] + Dvar_GetFloat(missileLoftClimbHeightDirect);
}

void SteerLoft(gentity *ent, const WeaponDef *def, const gentity *target, const float targetPoint[3],
               float frameSeconds)
{
    Trajectory &pos = ent->s.lerp.pos;
    const bool debug = Dvar_GetBool(missileDebugText);
    if (ent->loftStage == 0)
    {
        // Until the ignition delay has passed the missile coasts with its launch velocity and
        // trajectory type untouched.
        if (level.time - ent->s.lerp.u.missile.launchTime < def->projIgnitionDelay)
        {
            if (debug)
                Com_PrintToChannel(CON_CHANNEL_SERVER, "Loft: softlaunch\n");
            return;
        }
        // From here on trBase is read as the missile's present position, so it has to be set from
        // currentOrigin before any of the maths below.
        ent->loftStage = 1;
        pos.trType = TR_INTERPOLATE;
        Math_CopyVec3(ent->r.currentOrigin, pos.trBase);
    }

    const bool direct = ent->loftDirect != 0;
    const float ceiling = Dvar_GetFloat(direct ? missileLoftClimbCeilingDirect : missileLoftClimbCeilingTop);
    float aim[3];
    if (ent->loftStage == 1)
    {
        const float height = pos.trBase[2] - targetPoint[2] - ent->missileTargetOffset[2];
        bool climb = height <= ceiling;
        if (!climb)
        {
            float h[2];
            Math_NormalizeVec2To(pos.trDelta, h);
            const float toTarget[2] = {targetPoint[0] - pos.trBase[0], targetPoint[1] - pos.trBase[1]};
            // Angle of the target away from straight down, counting only the distance along the
            // heading: 1000 ahead and 1000 below gives 45, directly below gives 0. Climbing goes
            // on above the ceiling while this angle is still large and the target is far enough
            // away.
            const float angle = std::fabs(static_cast<float>(MATH_RAD2DEG) *
                                          std::atan(Math_DotVec2(toTarget, h) / (targetPoint[2] - pos.trBase[2])));
            const float limit = Dvar_GetFloat(direct ? missileLoftClimbAngleDirect : missileLoftClimbAngleTop);
            const bool steep = angle >= limit;
            climb = steep && HorizontalDistance(pos.trBase, targetPoint) >= LOFT_MIN_CLIMB_DISTANCE;
            if (!climb)
            {
                // The descent is final: nothing in this function returns the stage to 1, even if
                // the missile drops below the ceiling again.
                ent->loftStage = 2;
                if (debug)
                    Com_PrintToChannel(CON_CHANNEL_SERVER, steep ? "Loft: *** Exceeded climb distance ***\n"
                                                                 : "Loft: *** Exceeded climb angle ***\n");
            }
        }
        if (climb)
            LoftClimbPoint(ent, target, targetPoint, aim);
        else
            Math_CopyVec3(targetPoint, aim);
    }
    else
        Math_CopyVec3(targetPoint, aim);

    float toAim[3];
    Math_SubtractVec3(aim, pos.trBase, toAim);
    float u[3];
    Math_NormalizeVec3(toAim, u);
    float v[3];
    float speed = Math_NormalizeVec3(pos.trDelta, v);
    // Reduces to (1 - dot) * 90: 0 when aligned, 90 at a right angle, 180 when opposite. In
    // between it differs from the real angle, for example 45 for a real 60 degrees, so the turn
    // rates and thresholds are in this scale.
    const float turn = ((Math_DotVec3(u, v) + 1.0f) * -0.5f + 1.0f) * 180.0f;
    const float rate = Dvar_GetFloat(direct ? missileLoftTurnRateDirect : missileLoftTurnRateTop);
    float dir[3];
    float slowDown = 0.0f;
    bool interpolated = false;
    if (turn <= LOFT_ALIGNED_TURN)
    {
        Math_CopyVec3(u, dir);
        if (debug)
            Com_PrintToChannel(CON_CHANNEL_SERVER, "dot:%.2f ", turn);
    }
    else
    {
        // The rate that would finish the turn in this one frame. Below the allowed rate the
        // missile snaps to the aim direction; otherwise it covers only rate / needed of the way. A
        // turn of 10 in 0.05 s needs 200, so a rate of 60 covers 0.3 of it.
        const float needed = turn / frameSeconds;
        if (needed < rate)
        {
            Math_CopyVec3(u, dir);
            if (debug)
                Com_PrintToChannel(CON_CHANNEL_SERVER, "dot:%.2f (%.0f > %.0f) ", turn, rate, needed);
        }
        else
        {
            float fromAngles[3];
            float toAngles[3];
            Math_DirectionToAngles(v, fromAngles);
            Math_DirectionToAngles(u, toAngles);
            // Roll is dropped from both ends so the blend changes pitch and yaw only.
            fromAngles[2] = 0.0f;
            toAngles[2] = 0.0f;
            float from[4];
            float to[4];
            Math_QuatFromAngles(fromAngles, from);
            Math_QuatFromAngles(toAngles, to);
            float between[4];
            Math_SlerpQuat(from, to, rate / needed, between);
            Math_NormalizeQuat(between);
            Math_QuatForwardVector(between, dir);
            slowDown = -turn / 180.0f;
            interpolated = true;
            if (debug)
                Com_PrintToChannel(CON_CHANNEL_SERVER, "dot:%.2f frac:%.2f =%.0f/%.0f ", turn, rate / needed, rate,
                                   needed);
        }
    }

    // Only a turn held back by the rate limit can block acceleration; one completed within the
    // frame still gains speed, however wide.
    if (!interpolated || turn < LOFT_NO_ACCEL_TURN)
    {
        // A missile in the descent stage keeps the climb limits until its velocity stops pointing
        // upward. fmin also cuts a speed already above the limit down to it.
        if (ent->loftStage == 1 || pos.trDelta[2] > 0.0f)
            speed = std::fmin(speed + frameSeconds * Dvar_GetFloat(missileLoftAccelClimb),
                              Dvar_GetFloat(missileLoftSpeedLimitClimb));
        else
            speed = std::fmin(speed + frameSeconds * Dvar_GetFloat(missileLoftAccelDescend),
                              Dvar_GetFloat(missileLoftSpeedLimitDescend));
    }
    // The speed is read back from trDelta on the next step, so the loss from a long turn builds up
    // frame after frame. A turn of 45 with a deceleration setting of 0.5 keeps 1 - 0.25 * 0.5 =
    // 0.875 of the speed.
    Math_ScaleVec3(dir, speed * (1.0f + slowDown * Dvar_GetFloat(missileLoftTurnDecel)), pos.trDelta);

    if (debug)
    {
        float full[3];
        Math_SubtractVec3(aim, pos.trBase, full);
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Loft:%s h:%.0f/%.0f dist 2d:%.0f 3d:%.0f\n",
                           ent->loftStage == 1 ? "A" : "D", pos.trBase[2] - aim[2] - ent->missileTargetOffset[2],
                           ceiling, HorizontalDistance(pos.trBase, aim), Math_LengthVec3(full));
    }
}

// A new slot for a create call, or a script error when all are taken.
MissileAttractor *FreeAttractorSlot(int *index)
{
    for (int i = 0; i < MISSILE_ATTRACTOR_COUNT; i++)
    {
        if (!missileAttractors[i].inUse)
        {
            *index = i;
            return &missileAttractors[i];
        }
    }
    Scr_RaiseError(Com_FormatTemp("Ran out of attractor/repulsors.  Max allowed: %i", MISSILE_ATTRACTOR_COUNT),
                   SERVER_INSTANCE);
    return nullptr;
}

// The create functions: entity or point in argument 0, then strength and maxDist.
void CreateAttractor(bool attractor, bool onEntity)
{
    int index = 0;
    MissileAttractor *slot = FreeAttractorSlot(&index);
    if (!slot)
        return;
    // Built in a local first, so a rejected argument leaves the table unchanged and the slot free.
    MissileAttractor made{};
    gentity *ent = nullptr;
    if (onEntity)
    {
        ent = G_ScriptArgEntity(0);
        if (!ent)
            return;
        made.entityNum = ent->s.number;
    }
    else
    {
        made.entityNum = ENTITYNUM_NONE;
        Scr_ArgFiniteVector(0, made.origin, SERVER_INSTANCE);
    }
    made.strength = Scr_ArgFloat(1, SERVER_INSTANCE);
    made.maxDist = Scr_ArgFloat(2, SERVER_INSTANCE);
    // Written as a negated test so that NaN is refused along with zero and negative values.
    if (!(made.maxDist > 0.0f))
    {
        Scr_RaiseArgError(2, "maxDist must be greater than zero", SERVER_INSTANCE);
        return;
    }
    made.inUse = 1;
    made.isAttractor = attractor ? 1 : 0;
    *slot = made;
    // Attractors and repulsors alike leave the table with their entity.
    if (ent)
        ent->flags |= FL_MISSILE_ATTRACTORS;
    // The slot index is the script's handle, the number that GScr_MissileDeleteAttractor expects.
    // A freed index can be handed out again by a later create call.
    Scr_PushInt(index, SERVER_INSTANCE);
}
}  // namespace

void G_MissileGuidanceStep(gentity *ent)
{
    const gentity *target = EntHandle_Target(ent->missileTarget);
    const float frameSeconds = G_MissileFrameSeconds();
    // The steering divides by frameSeconds, so a zero-length step must stop here. Without a target
    // the missile keeps its velocity.
    if (!target || !(frameSeconds > 0.0f))
        return;
    const WeaponDef *def = BG_GetWeaponDef(ent->s.weapon);
    float targetPoint[3];
    TargetPoint(ent, target, targetPoint);
    switch (def->guidedMissileType)
    {
    case MISSILE_GUIDANCE_SEEKER:
    case MISSILE_GUIDANCE_PLUNGE:
    case MISSILE_GUIDANCE_BALLISTIC:
        SteerHoming(ent, def, targetPoint, frameSeconds);
        break;
    case MISSILE_GUIDANCE_LOFT:
        SteerLoft(ent, def, target, targetPoint, frameSeconds);
        break;
    default:
        break;
    }
}

// --- Attractors and repulsors ----------------------------------------------------------------

void Missile_ClearAttractors() { std::memset(missileAttractors, 0, sizeof(missileAttractors)); }

void Missile_ForgetEntityAttractors(gentity *ent)
{
    const int number = G_EntityNumber(ent);
    // Goes through the whole table, because one entity can hold several slots.
    for (MissileAttractor &slot : missileAttractors)
    {
        if (slot.inUse && slot.entityNum == number)
            slot = MissileAttractor{};
    }
}

void Missile_ArchiveAttractors(MemFile *file)
{
    for (const MissileAttractor &slot : missileAttractors)
    {
        // Every slot writes a flag byte, and only used slots add their contents, so indices held
        // by scripts still match after loading. The struct is stored as raw bytes, so its layout
        // and the slot count are part of the saved format.
        const uint8_t used = slot.inUse ? 1 : 0;
        MemFile_WriteData(file, 1, &used);
        if (used)
            MemFile_WriteData(file, sizeof(slot), &slot);
    }
}

void Missile_RestoreAttractors(MemFile *file)
{
    // Slots saved as unused have no data to read, so they must be emptied beforehand.
    Missile_ClearAttractors();
    for (MissileAttractor &slot : missileAttractors)
    {
        uint8_t used = 0;
        MemFile_ReadData(file, 1, &used);
        if (used)
            MemFile_ReadData(file, sizeof(slot), &slot);
    }
}

void GScr_MissileCreateAttractorEnt() { CreateAttractor(true, true); }

void GScr_MissileCreateAttractorOrigin() { CreateAttractor(true, false); }

void GScr_MissileCreateRepulsorEnt() { CreateAttractor(false, true); }

void GScr_MissileCreateRepulsorOrigin() { CreateAttractor(false, false); }

void GScr_MissileDeleteAttractor()
{
    const int index = Scr_ArgInt(0, SERVER_INSTANCE);
    if (index < 0 || index >= MISSILE_ATTRACTOR_COUNT)
    {
        Scr_RaiseArgError(0, "Invalid attractor or repulsor", SERVER_INSTANCE);
        return;
    }
    // Deleting a slot that is already empty does no harm; it is just zeroed again.
    missileAttractors[index] = MissileAttractor{};
}
