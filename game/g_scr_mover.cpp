// The script methods of movers (script_origin, script_model,
// script_brushmodel and lights): moves, rotations, gravity, vibration,
// solidity, damage and the hand-over to physics.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"

#include "collision/collision.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include <cmath>

namespace
{
// Turns script method calls on entities into trajectory setups and changes of entity state. A
// command first resolves its entref to an entity, and all but setcandamage insist on one of four
// mover classes. The timed moves and rotations share one path: argument 0 gives the target or
// offset, ScriptMover_ReadMoveTimes takes the timing from argument 1 on, and the position or angle
// trajectory is set up from where the entity is now. The other motion commands check their own
// arguments and pass them to a ScriptMover or physics function. Whatever changes solidity or
// starts a timed move to a target ends by adding the entity to the world again.
constexpr int SERVER_INSTANCE = 0;
// How far accel plus decel may exceed the total before it is an error; up
// to this the total is stretched to make room for them.
constexpr float MOVE_TIME_STRETCH = 1.0000005f;

// The entity of the method call, which must be a mover.
gentity *MoverEntity(uint32_t entref)
{
    gentity *ent = G_MethodEntity(entref);
    const uint16_t name = ent->classname;
    if (name != scr_const.script_brushmodel && name != scr_const.script_model && name != scr_const.script_origin &&
        name != scr_const.light)
    {
        Scr_RaiseError(Com_FormatTemp("entity %i is not a script_brushmodel, script_model, script_origin, or light",
                                      G_EntityNumber(ent)),
                       SERVER_INSTANCE);
    }
    return ent;
}

// Callers use argument 0 for the target, because the times are read here from arguments 1 to 3.
// The move starts at the current origin, so an order given in the middle of a move continues from
// the place reached.
void MoveTo(gentity *ent, const float *end)
{
    const ScriptMoverTimes times = ScriptMover_ReadMoveTimes();
    ScriptMover_SetupMove(&ent->s.lerp.pos, end, times.total, times.accel, times.decel, ent->r.currentOrigin,
                          ScriptMover_MoveSet(ent));
    SV_AddEntityToWorld(ent);
}

// Argument 0 is a distance relative to the current origin, and axis indexes x, y or z as 0 to 2.
// From (10, 20, 30), movez with 5 gives the end (10, 20, 35).
void MoveAlong(uint32_t entref, int axis)
{
    gentity *ent = MoverEntity(entref);
    float end[3];
    Math_CopyVec3(ent->r.currentOrigin, end);
    end[axis] += Scr_ArgFloat(0, SERVER_INSTANCE);
    MoveTo(ent, end);
}

// The counterpart of MoveTo for angles: it fills the apos trajectory and starts from the current
// angles.
void RotateTo(gentity *ent, const float *end)
{
    const ScriptMoverTimes times = ScriptMover_ReadMoveTimes();
    ScriptMover_SetupMove(&ent->s.lerp.apos, end, times.total, times.accel, times.decel, ent->r.currentAngles,
                          ScriptMover_RotateSet(ent));
    SV_AddEntityToWorld(ent);
}

// The offset is added without wrapping, unlike in rotateto, so whole turns survive: a yaw of 90
// with an argument of 720 gives the target 810.
void RotateAbout(uint32_t entref, int axis)
{
    gentity *ent = MoverEntity(entref);
    float end[3];
    Math_CopyVec3(ent->r.currentAngles, end);
    end[axis] += Scr_ArgFloat(0, SERVER_INSTANCE);
    RotateTo(ent, end);
}

bool IsFiniteVector(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
}  // namespace

// Argument 1 is the total, 2 the optional accel and 3 the optional decel, all in seconds; missing
// phases stay 0. Every command that calls this must keep that argument order.
ScriptMoverTimes ScriptMover_ReadMoveTimes()
{
    ScriptMoverTimes times{Scr_ArgFloat(1, SERVER_INSTANCE), 0.0f, 0.0f};
    // Written as a negated comparison so that NaN, which fails every comparison, is refused as
    // well; the accel and decel checks below do the same.
    if (!(times.total > 0.0f))
        Scr_RaiseArgError(1, "total time must be positive", SERVER_INSTANCE);
    // An endless time would leave the phase lengths undefined.
    if (!std::isfinite(times.total))
        Scr_RaiseArgError(1, "total time must be finite", SERVER_INSTANCE);
    // A tiny positive total is raised, not refused. This comes before the phases are compared with
    // it, so they are measured against the raised value.
    if (times.total < MOVER_MIN_PHASE_SECONDS)
        times.total = MOVER_MIN_PHASE_SECONDS;
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count > 2)
    {
        times.accel = Scr_ArgFloat(2, SERVER_INSTANCE);
        if (!(times.accel >= 0.0f))
            Scr_RaiseArgError(2, "accel time must be nonnegative", SERVER_INSTANCE);
        if (count > 3)
        {
            times.decel = Scr_ArgFloat(3, SERVER_INSTANCE);
            if (!(times.decel >= 0.0f))
                Scr_RaiseArgError(3, "decel time must be nonnegative", SERVER_INSTANCE);
        }
    }
    // Allows for float rounding in scripts that split the total into phases. With a total of 1 and
    // phases adding up to 1.0000001, the sum is over the total but under the limit of about
    // 1.0000005, so the total becomes that limit and the phases fit. A sum of 1.01 is an error.
    if (times.accel + times.decel > times.total)
    {
        if (times.accel + times.decel > times.total * MOVE_TIME_STRETCH)
            Scr_RaiseError("accel time plus decel time is greater than total time", SERVER_INSTANCE);
        times.total *= MOVE_TIME_STRETCH;
    }
    return times;
}

void ScriptMoverCmd_moveto(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    float end[3];
    Scr_ArgFiniteVector(0, end, SERVER_INSTANCE);
    MoveTo(ent, end);
}

void ScriptMoverCmd_movex(uint32_t entref, int) { MoveAlong(entref, 0); }

void ScriptMoverCmd_movey(uint32_t entref, int) { MoveAlong(entref, 1); }

void ScriptMoverCmd_movez(uint32_t entref, int) { MoveAlong(entref, 2); }

void ScriptMoverCmd_movegravity(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    float velocity[3];
    Scr_ArgVector(0, velocity, SERVER_INSTANCE);
    const float time = Scr_ArgFloat(1, SERVER_INSTANCE);
    // The vector is read without the finite check of the other commands, so that this error can
    // show the offending components.
    if (!IsFiniteVector(velocity))
    {
        Scr_RaiseError(Com_FormatTemp("invalid velocity parameter in movegravity command: %f %f %f", velocity[0],
                                      velocity[1], velocity[2]),
                       SERVER_INSTANCE);
    }
    ScriptMover_MoveGravity(ent, velocity, time);
}

void ScriptMoverCmd_rotateto(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    float end[3];
    Scr_ArgFiniteVector(0, end, SERVER_INSTANCE);
    // The nearest equivalent angles: at most half a turn per axis.
    for (int i = 0; i < 3; i++)
    {
        // d is the turn asked for; subtracting the nearest multiple of 360 brings it into -180 up
        // to, but not including, 180. From 350 to 10, d is -340 and the floor gives -1, so the end
        // becomes 370: a turn of +20 instead of -340. An exact half turn comes out as -180.
        const float start = ent->r.currentAngles[i];
        const float d = end[i] - start;
        end[i] = start + d - 360.0f * std::floor(d / 360.0f + 0.5f);
    }
    RotateTo(ent, end);
}

void ScriptMoverCmd_rotatepitch(uint32_t entref, int) { RotateAbout(entref, 0); }

void ScriptMoverCmd_rotateyaw(uint32_t entref, int) { RotateAbout(entref, 1); }

void ScriptMoverCmd_rotateroll(uint32_t entref, int) { RotateAbout(entref, 2); }

// The developer's turning aids do nothing on a server.
void ScriptMoverCmd_devaddpitch(uint32_t entref, int) { MoverEntity(entref); }

// The lookup stays for its class check, so a call on something other than a mover still raises the
// script error.
void ScriptMoverCmd_devaddyaw(uint32_t entref, int) { MoverEntity(entref); }

void ScriptMoverCmd_devaddroll(uint32_t entref, int) { MoverEntity(entref); }

// Takes exactly four arguments: direction, amplitude, period and time. The negated period test
// refuses NaN too.
void ScriptMoverCmd_vibrate(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    if (Scr_ArgCount(SERVER_INSTANCE) != 4)
        Scr_RaiseError("illegal call to vibrate()\n", SERVER_INSTANCE);
    float direction[3];
    Scr_ArgFiniteVector(0, direction, SERVER_INSTANCE);
    const float amplitude = Scr_ArgFloat(1, SERVER_INSTANCE);
    const float period = Scr_ArgFloat(2, SERVER_INSTANCE);
    const float time = Scr_ArgFloat(3, SERVER_INSTANCE);
    // The sine divides by its period: it needs a whole millisecond.
    if (!(period >= MOVER_MIN_PHASE_SECONDS))
        Scr_RaiseArgError(2, "period must be at least 0.001 seconds", SERVER_INSTANCE);
    ScriptMover_Vibrate(ent, direction, amplitude, period, time);
}

// Argument 0 is a velocity here, not a target, so it is passed on without the angle wrapping of
// rotateto; the times sit in the usual places.
void ScriptMoverCmd_rotatevelocity(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    float velocity[3];
    Scr_ArgFiniteVector(0, velocity, SERVER_INSTANCE);
    const ScriptMoverTimes times = ScriptMover_ReadMoveTimes();
    ScriptMover_RotateSpeed(ent, velocity, times.total, times.accel, times.decel);
}

namespace
{
// solid and notsolid leave a script_origin as it is.
bool RefuseScriptOrigin(const gentity *ent)
{
    // True tells the caller to stop without touching the entity. The script gets no error, only a
    // console line when com_developer is nonzero.
    if (ent->classname != scr_const.script_origin)
        return false;
    if (Dvar_GetInt(com_developer))
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT,
                           "cannot use the solid/notsolid commands on a script_origin entity( number %i )\n",
                           G_EntityNumber(ent));
    }
    return true;
}
}  // namespace

void ScriptMoverCmd_solid(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    if (RefuseScriptOrigin(ent))
        return;
    // Script origins are already turned away, so the second value goes to brush models and lights.
    // Contents and the nonsolid flag must change together, before the entity is added to the world
    // again.
    ent->r.contents = ent->classname == scr_const.script_model ? CONTENTS_SCRIPT_MODEL : CONTENTS_SOLID_MOVER;
    ent->s.lerp.eFlags &= ~EF_NONSOLID_MOVER;
    SV_AddEntityToWorld(ent);
}

void ScriptMoverCmd_notsolid(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    if (RefuseScriptOrigin(ent))
        return;
    // The old contents are not saved; a later solid chooses them afresh from the class name.
    ent->r.contents = 0;
    ent->s.lerp.eFlags |= EF_NONSOLID_MOVER;
    SV_AddEntityToWorld(ent);
}

void ScriptMoverCmd_setcandamage(uint32_t entref, int)
{
    // Uses the plain entity lookup, so this command also works on entities that are not movers.
    gentity *ent = G_MethodEntity(entref);
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
        Scr_RaiseError("illegal call to setcandamage()\n", SERVER_INSTANCE);
    ent->takedamage = static_cast<uint8_t>(Scr_ArgInt(0, SERVER_INSTANCE));
}

void ScriptMoverCmd_physicslaunch(uint32_t entref, int)
{
    gentity *ent = MoverEntity(entref);
    float point[3] = {0.0f, 0.0f, 0.0f};
    float force[3] = {0.0f, 0.0f, 0.0f};
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    // Point and force come as a pair; with no arguments both stay zero vectors.
    if (count == 1)
        Scr_RaiseError("physicslaunch takes a point and a force, or nothing", SERVER_INSTANCE);
    if (count >= 2)
    {
        Scr_ArgFiniteVector(0, point, SERVER_INSTANCE);
        Scr_ArgFiniteVector(1, force, SERVER_INSTANCE);
    }
    // The class test comes first because s.index is read as a clip handle just for brush models.
    // One whose brush node index is 0 has no brushes to launch, so it gets a warning and its
    // trajectories stay as they were.
    if (ent->classname == scr_const.script_brushmodel &&
        !CM_ModelForClipHandle(static_cast<ClipHandle>(ent->s.index))->leaf.brushNodeIndex)
    {
        const float *at = ent->r.currentOrigin;
        Com_PrintToChannel(CON_CHANNEL_PHYS, "WARNING: Brushmodel without brushes '%s' (%.1f %.1f %.1f)\n",
                           ent->targetname ? Scr_StringText(ent->targetname, SERVER_INSTANCE) : "", at[0], at[1],
                           at[2]);
        return;
    }
    G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, force);
}
