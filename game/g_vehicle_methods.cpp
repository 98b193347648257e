// The vehicle script methods: the 67 rows of the vehicle method table and the
// check every one of them makes of its entity.  Speeds scripts give in miles
// per hour are kept in units per second.
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"

#include "database/db_records.h"
#include "game/g_scr_local.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <cstring>
#include <iterator>

namespace
{
constexpr int SERVER_INSTANCE = 0;
// This bit and CONTENTS_USABLE are set and cleared together, by makevehicleusable and
// makevehicleunusable. isvehicleusable reads this bit alone.
constexpr int ENT_FLAG_USABLE = 0x1;
constexpr int ENT_FLAG_FIRING = 0x40;
constexpr int ENT_FLAG_TURRET_TARGET = 0x80000;
constexpr int CONTENTS_USABLE = 0x200000;
constexpr uint32_t VEH_FLAG_FORCED_MATERIAL_SPEED = 0x4;
// While this is set the three turret target methods return at once, without an error and without
// touching the aim.
constexpr uint32_t VEH_FLAG_TURRET_LOCKED = 0x10;

int Args() { return Scr_ArgCount(SERVER_INSTANCE); }
float ArgFloat(int index) { return Scr_ArgFiniteFloat(index, SERVER_INSTANCE); }
int ArgInt(int index) { return Scr_ArgInt(index, SERVER_INSTANCE); }
void RaiseError(const char *text) { Scr_RaiseError(text, SERVER_INSTANCE); }

// Whether the argument is a game entity (not undefined, a number or another object).
bool ArgIsEntity(int index)
{
    // Each test guards the next one, since the kind and the entity reference are meaningful for
    // objects and entities alone.
    return Scr_ArgType(index, SERVER_INSTANCE) == VAR_OBJECT &&
           Scr_ArgObjectKind(index, SERVER_INSTANCE) == VAR_ENTITY &&
           Scr_ArgEntityRef(index, SERVER_INSTANCE).classnum == SCRIPT_CLASS_ENTITY;
}

// What a method needs to know of its vehicle. The entity and its record are both set or both null,
// so testing one of them is enough.
struct MethodTarget
{
    gentity *ent;
    VehicleState *veh;
    const VehicleTypeDef *def;
};

// The vehicle a method runs on; all null (the method does nothing) when
// the check's script error only got recorded.
MethodTarget Target(uint32_t entref)
{
    gentity *ent = VEH_ScriptEntity(entref);
    if (!ent)
        return {nullptr, nullptr, nullptr};
    // The record can be read without a further test because VEH_ScriptEntity refuses an entity
    // that has none.
    return {ent, ent->vehicle, G_VehicleDefByIndex(ent->vehicle->defIndex)};
}

// The record of the vehicle a one-line method reads or writes; a scratch
// record when the check's script error only got recorded.
VehicleState *Veh(uint32_t entref)
{
    // One scratch record serves all one-line methods, so after a recorded error a setter writes
    // here and a getter may read that back. Its contents mean nothing and belong to no vehicle.
    static VehicleState scratch;
    const MethodTarget t = Target(entref);
    return t.veh ? t.veh : &scratch;
}

// Runs a method's body on the vehicle the method was called on; the body does
// not run when the check's script error only got recorded.
template <typename Body>
void OnVehicle(uint32_t entref, Body &&body)
{
    // Because the body is skipped when the check failed, bodies use their target without testing
    // it. A return inside a body leaves the body, not the method around it.
    const MethodTarget t = Target(entref);
    if (t.ent)
        body(t);
}

bool PlayerDriven(const VehicleState *veh) { return (veh->flags & VEH_FLAG_PLAYER_DRIVEN) != 0; }

// A gunner index argument (0 when absent); false after raising the error.
bool GunnerArg(int index, const char *error, int *gunner)
{
    *gunner = Args() > index ? ArgInt(index) : 0;
    // The index goes straight into the array of gunner targets, so it must be inside the range
    // before it is handed out. Callers have to stop on false, since the bad value stays in the
    // output.
    if (*gunner < 0 || *gunner >= VEH_MAX_GUNNERS)
    {
        RaiseError(error);
        return false;
    }
    return true;
}

// Shared by the table rows that have no effect, such as attachpath and startenginesound. The
// entity check still runs, so a wrong entity raises the same error as in the other methods.
void VehCmd_DoNothing(uint32_t entref, int) { VEH_ScriptEntity(entref); }

// A gunner argument of isgunnerfiring and disablegunnerfiring: 0 to 3.
bool GunnerIndexArg(int *gunner)
{
    *gunner = ArgInt(0);
    // Unlike GunnerArg this reads its index from argument 0 without a default, and the error is
    // tied to that argument and shows the value.
    if (*gunner < 0 || *gunner >= VEH_MAX_GUNNERS)
    {
        Scr_RaiseArgError(0, Com_FormatTemp("Invalid gunner index %i (gunners are 0 to 3)", *gunner), SERVER_INSTANCE);
        return false;
    }
    return true;
}
}  // namespace

void VehCmd_vehgetmodel(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        // The model is reported for vehicles that have a physics vehicle; for others the method
        // raises an error and pushes nothing.
        if (!t.veh->physVehicle)
        {
            RaiseError("Incorrect usage of GetModelName()");
            return;
        }
        Scr_PushStringId(G_ModelNameForIndex(t.ent->model), SERVER_INSTANCE);
    });
}

void VehCmd_setwaitspeed(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        // The record holds units per second, so the script's miles per hour are converted on the
        // way in.
        t.veh->waitSpeed = ArgFloat(0) * VEH_MPH_TO_UNITS;
        if (t.veh->waitSpeed < 0.0f)
            Scr_RaiseArgError(0, "Cannot have a negative wait speed on a vehicle", SERVER_INSTANCE);
    });
}

// Reads the script's arguments itself, so it must be called from within a script method whose
// arguments are speed, acceleration and deceleration. The result tells whether the values passed
// the checks; setspeed ignores it.
bool VEH_SetSpeed(gentity *vehicle)
{
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    veh->speedMode = 1;
    veh->goalSpeed = ArgFloat(0) * VEH_MPH_TO_UNITS;
    if (veh->goalSpeed < 0.0f)
    {
        Scr_RaiseArgError(0, "Cannot set negative speed on vehicle", SERVER_INSTANCE);
        return false;
    }
    // Without a second argument the vehicle keeps its earlier acceleration, which then takes part
    // in the checks below.
    if (Args() > 1)
        veh->accel = ArgFloat(1) * VEH_MPH_TO_UNITS;
    // A helicopter that is speeding up may not gain more than its goal speed in one second. From
    // rest with goal 20 and acceleration 50, the acceleration becomes 20; slowing down is not
    // capped.
    if (def->type == VEH_TYPE_HELICOPTER && veh->goalSpeed > veh->speed && veh->goalSpeed < veh->accel)
    {
        Com_PrintToChannel(CON_CHANNEL_GAMENOTIFY, "WARNING: capping acceleration to speed / sec for vehicle '%d'\n",
                           vehicle->s.number);
        veh->accel = veh->goalSpeed;
    }
    // The default is half the acceleration and is worked out after the cap, so in the case of 20
    // above it is 10, not 25.
    veh->decel = Args() > 2 ? ArgFloat(2) * VEH_MPH_TO_UNITS : veh->accel * 0.5f;
    // Zero is refused too. A vehicle that never had an acceleration fails here when the script
    // gives the speed alone.
    if (veh->accel <= 0.0f || veh->decel <= 0.0f)
    {
        Scr_RaiseArgError(1, "Acceleration/deceleration must be > 0", SERVER_INSTANCE);
        return false;
    }
    return true;
}

void VehCmd_setspeed(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) { VEH_SetSpeed(t.ent); });
}

void VehCmd_getspeed(uint32_t entref, int) { Scr_PushFloat(Veh(entref)->speed, SERVER_INSTANCE); }
// Division by the factor undoes the conversion the setters make, so scripts get back the unit they
// gave.
void VehCmd_getspeedmph(uint32_t entref, int) { Scr_PushFloat(Veh(entref)->speed / VEH_MPH_TO_UNITS, SERVER_INSTANCE); }
void VehCmd_getgoalspeedmph(uint32_t entref, int)
{
    Scr_PushFloat(Veh(entref)->goalSpeed / VEH_MPH_TO_UNITS, SERVER_INSTANCE);
}
void VehCmd_setacceleration(uint32_t entref, int) { Veh(entref)->accel = ArgFloat(0) * VEH_MPH_TO_UNITS; }
void VehCmd_setdeceleration(uint32_t entref, int) { Veh(entref)->decel = ArgFloat(0) * VEH_MPH_TO_UNITS; }

void VehCmd_resumespeed(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        // Mode 2 replaces the mode 1 that setspeed and setvehgoalpos set. The goal speed is left
        // as it was, and an acceleration of 0 is accepted here.
        veh->speedMode = 2;
        veh->accel = ArgFloat(0) * VEH_MPH_TO_UNITS;
        if (veh->accel < 0.0f)
            RaiseError("Cannot set negative acceleration on vehicle");
    });
}

void VehCmd_setyawspeed(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        // The yaw values are stored as given, without the conversion used for driving speeds.
        veh->yawSpeed = ArgFloat(0);
        veh->yawAccel = ArgFloat(1);
        // A missing deceleration equals the acceleration, where setspeed would take half of it.
        veh->yawDecel = Args() > 2 ? ArgFloat(2) : veh->yawAccel;
        if (Args() > 3)
        {
            const float overshoot = ArgFloat(3);
            // The overshoot goes through a local and is stored after the range test, so a refused
            // value leaves the old one in the record.
            if (overshoot < 0.0f || overshoot > 1.0f)
            {
                RaiseError("Overshoot must be in 0 to 1 range");
                return;
            }
            veh->yawOvershoot = overshoot;
        }
        if (veh->yawSpeed < 0.0f)
            RaiseError("Cannot set negative yaw speed on vehicle");
        else if (veh->yawAccel < 0.0f)
            RaiseError("Cannot set negative yaw acceleration on vehicle");
    });
}

void VehCmd_setmaxpitchroll(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        // The type is tested before any argument is read, so the record of a ground vehicle stays
        // unchanged.
        if (t.def->type != VEH_TYPE_HELICOPTER && t.def->type != VEH_TYPE_PLANE)
        {
            RaiseError("Max Pitch Roll only valid for helicopters and planes.");
            return;
        }
        t.veh->maxPitch = ArgFloat(0);
        t.veh->maxRoll = ArgFloat(1);
        // The else keeps this to one error per call: when both limits are negative the pitch is
        // the one reported.
        if (t.veh->maxPitch < 0.0f)
            Scr_RaiseArgError(0, "Cannot set negative max pitch", SERVER_INSTANCE);
        else if (t.veh->maxRoll < 0.0f)
            Scr_RaiseArgError(1, "Cannot set negative max roll", SERVER_INSTANCE);
    });
}

void VehCmd_setturningability(uint32_t entref, int) { Veh(entref)->turningAbility = ArgFloat(0); }
void VehCmd_setairresistance(uint32_t entref, int) { Veh(entref)->airResistance = ArgFloat(0) * VEH_MPH_TO_UNITS; }

void VehCmd_sethoverparams(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        veh->hoverRadius = ArgFloat(0);
        // The radius must be given, while a missing speed or acceleration leaves the earlier value
        // in place.
        if (Args() > 1)
            veh->hoverSpeed = ArgFloat(1);
        if (Args() > 2)
            veh->hoverAccel = ArgFloat(2);
    });
}

void VehCmd_freevehicle(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        // A vehicle with a player driving it has to be left before it can be freed.
        if (PlayerDriven(t.veh))
        {
            RaiseError("Can't free vehicle that a player is using");
            return;
        }
        gentity *ent = t.ent;
        // The vehicle is freed and turned into a corpse here when it has no physics vehicle. One
        // that has gets the death notify below and nothing else from this method.
        if (!t.veh->physVehicle)
        {
            VEH_FreeVehicle(ent);
            ent->s.eType = ET_VEHICLE_CORPSE;
            // With the new class name VEH_ScriptEntity refuses the entity, so later vehicle
            // methods on the corpse raise an error.
            ent->classname = scr_const.script_vehicle_corpse;
        }
        G_NotifyEntity(ent, scr_const.death, 0);
    });
}

void VehCmd_getwheelsurface(uint32_t entref, int)
{
    // The position of a name is the wheel's index into wheelSurfaceType, so the order must match
    // that array. The two middle wheels have to stay at 4 and 5 for the test below.
    static const char *const wheelNames[VEH_WHEEL_COUNT] = {"front_left", "front_right", "back_left",
                                                            "back_right", "middle_left", "middle_right"};
    OnVehicle(entref, [&](const MethodTarget &t) {
        // This relies on the order of the type constants: those from the plane upwards have no
        // wheels.
        if (t.def->type >= VEH_TYPE_PLANE)
        {
            RaiseError(Com_FormatTemp("Vehicle type [%s] has no wheels\n", t.def->name));
            return;
        }
        const char *name = Scr_ArgString(0, SERVER_INSTANCE);
        int wheel = -1;
        for (int w = 0; w < VEH_WHEEL_COUNT; w++)
            if (!std::strcmp(name, wheelNames[w]))
                wheel = w;
        if (wheel >= 4 && t.def->type == VEH_TYPE_4_WHEEL)
        {
            Scr_RaiseArgError(0, "Vehicle has no middle wheels\n", SERVER_INSTANCE);
            return;
        }
        // An unknown name leaves the index at -1. Should the error only be recorded, wheel 0 keeps
        // the array read below in range.
        if (wheel < 0)
        {
            RaiseError("Valid wheel names are: [front_left, front_right, back_left, back_right, middle_left, "
                       "middle_right]\n");
            wheel = 0;
        }
        // Surface type 0 has no name of its own and is reported as "none".
        const int surface = t.veh->wheelSurfaceType[wheel];
        Scr_PushString(surface ? Com_SurfaceTypeName(surface) : "none", SERVER_INSTANCE);
    });
}

void VehCmd_getvehicleowner(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        // A vehicle without an owner pushes no value.
        if (gentity *owner = EntHandle_Target(t.ent->r.ownerNum))
            G_PushEntityToScript(owner);
    });
}

void VehCmd_isvehicleusable(uint32_t entref, int)
{
    OnVehicle(entref,
              [&](const MethodTarget &t) { Scr_PushInt((t.ent->flags & ENT_FLAG_USABLE) ? 1 : 0, SERVER_INSTANCE); });
}

void VehCmd_makevehicleusable(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        gentity *ent = t.ent;
        // The entity flag and the contents bit must change together; makevehicleunusable takes
        // both away again.
        ent->flags |= ENT_FLAG_USABLE;
        ent->r.contents |= CONTENTS_USABLE;
    });
}

void VehCmd_makevehicleunusable(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        gentity *ent = t.ent;
        // An owned vehicle keeps its usable state, so this must come before either bit is cleared.
        if (EntHandle_Target(ent->r.ownerNum))
        {
            RaiseError("Vehicle is already in use");
            return;
        }
        ent->flags &= ~ENT_FLAG_USABLE;
        ent->r.contents &= ~CONTENTS_USABLE;
    });
}

void VehCmd_setvehiclelookattext(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        Scr_StringSlotAssign(&veh->lookAtText, Scr_ArgStringId(0, SERVER_INSTANCE), SERVER_INSTANCE);
        // The second text is optional, and leaving it out keeps the one set earlier.
        if (Args() > 1)
            Scr_StringSlotAssign(&veh->lookAtLocText, Scr_ArgLocStringId(1, SERVER_INSTANCE), SERVER_INSTANCE);
    });
}

void VehCmd_setvehicleteam(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        const uint32_t team = Scr_ArgStringId(0, SERVER_INSTANCE);
        // Script strings are compared by their ids, without looking at characters. The stored
        // teams are 1 for axis, 2 for allies and 0 for none, and an unknown name keeps the
        // previous team.
        if (team == scr_const.axis)
            veh->team = 1;
        else if (team == scr_const.allies)
            veh->team = 2;
        else if (team == scr_const.none)
            veh->team = 0;
        else
            RaiseError("setVehicleTeam: invalid team used must be 'axis', 'allies', or 'none'\n");
    });
}

void VehCmd_setneargoalnotifydist(uint32_t entref, int) { Veh(entref)->nearGoalNotifyDist = ArgFloat(0); }

void VehCmd_setvehgoalpos(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        veh->speedMode = 1;
        Scr_ArgFiniteVector(0, veh->goalPos, SERVER_INSTANCE);
        // Without a second argument the vehicle is not told to stop at the goal.
        veh->stopAtGoal = Args() > 1 && ArgInt(1) != 0;
        // setspeed has to come before the first goal, as it supplies all three values. The
        // position is already stored at this point, but the goal is not switched on until the test
        // has passed.
        if (veh->goalSpeed == 0.0f || veh->accel == 0.0f || veh->decel == 0.0f)
        {
            RaiseError("Speed and acceleration must not be zero before setting goal pos");
            return;
        }
        // The flag, the move mode and the cleared stopping state together start the new goal, also
        // for a vehicle that was stopping at an earlier one.
        veh->flags |= VEH_FLAG_GOAL_ACTIVE;
        veh->moveMode = 1;
        veh->stopping = 0;
    });
}

void VehCmd_setplanebarrelroll(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        veh->barrelRollCount = ArgInt(0);
        veh->barrelRollActive = 1.0f;
        // The roll lasts 2 unless the script says otherwise, and its clock starts again at 0 with
        // each call.
        veh->barrelRollDuration = Args() > 1 ? ArgFloat(1) : 2.0f;
        veh->barrelRollTime = 0.0f;
        // The roll follows the turn the vehicle is making. A yaw going from 10 to 15 gives -5, so
        // the angle is negative, and two rolls make it -720.
        const float turned = veh->prevAngles[1] - veh->angles[1];
        const bool left = turned < 0.0f || (turned == 0.0f && G_RandomIntInRange(0, 1) != 0);
        veh->barrelRollAngle = (left ? -360.0f : 360.0f) * static_cast<float>(veh->barrelRollCount);
    });
}

namespace
{
// Sets a yaw from argument 0 and turns it on, or clears it to 0 and off.
void SetOrClearYaw(uint32_t entref, float VehicleState::*yaw, int32_t VehicleState::*active, bool set)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        // The member pointers choose which yaw and which switch are meant. The argument is read
        // when setting alone, so the two clear methods can be called without one.
        t.veh->*yaw = set ? ArgFloat(0) : 0.0f;
        t.veh->*active = set ? 1 : 0;
    });
}
}  // namespace

void VehCmd_setgoalyaw(uint32_t entref, int)
{
    SetOrClearYaw(entref, &VehicleState::goalYaw, &VehicleState::goalYawActive, true);
}
void VehCmd_cleargoalyaw(uint32_t entref, int)
{
    SetOrClearYaw(entref, &VehicleState::goalYaw, &VehicleState::goalYawActive, false);
}
void VehCmd_settargetyaw(uint32_t entref, int)
{
    // The target yaw has its own value and switch, so setting or clearing it leaves the goal yaw
    // as it is.
    SetOrClearYaw(entref, &VehicleState::targetYaw, &VehicleState::targetYawActive, true);
}
void VehCmd_cleartargetyaw(uint32_t entref, int)
{
    SetOrClearYaw(entref, &VehicleState::targetYaw, &VehicleState::targetYawActive, false);
}

void VehCmd_setlookatent(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        if (PlayerDriven(t.veh))
        {
            RaiseError("Can't set target on player's vehicle");
            return;
        }
        // A destroyed vehicle keeps its entity but no longer takes orders, so it is refused before
        // the argument is looked at.
        if (t.ent->health <= 0)
        {
            RaiseError("Vehicle must have health to control");
            return;
        }
        // Anything but a live entity (undefined among them) is refused with the
        // method's own text.
        gentity *target = ArgIsEntity(0) ? G_ScriptArgEntity(0) : nullptr;
        if (!target)
        {
            RaiseError("Invalid entity");
            return;
        }
        // The entity's number is stored, not a pointer, with VEH_FREE_RECORD meaning nobody.
        t.veh->lookAtEnt = target->s.number;
    });
}

void VehCmd_clearlookatent(uint32_t entref, int) { Veh(entref)->lookAtEnt = VEH_FREE_RECORD; }

namespace
{
// Aims at the entity of argument 0 (none: 1023) with the offset of argument 1
// (absent: none); the target position is cleared.
gentity *AimAtArgEntity(int32_t *targetEnt, float offset[3], float pos[3])
{
    gentity *ent = G_ScriptArgEntity(0);
    *targetEnt = ent ? ent->s.number : VEH_FREE_RECORD;
    // The offset is zeroed before the optional argument is read, so an offset from an earlier
    // target cannot carry over.
    Math_ScaleVec3(offset, 0.0f, offset);
    if (Args() > 1)
        Scr_ArgFiniteVector(1, offset, SERVER_INSTANCE);
    // An aim is either an entity with an offset or a fixed position, so taking the entity clears
    // the position.
    Math_ScaleVec3(pos, 0.0f, pos);
    return ent;
}

// Forgets the aim: no entity, no offset, no position.
void ClearAim(int32_t *targetEnt, float offset[3], float pos[3])
{
    *targetEnt = VEH_FREE_RECORD;
    Math_ScaleVec3(pos, 0.0f, pos);
    Math_ScaleVec3(offset, 0.0f, offset);
}
}  // namespace

void VehCmd_setturrettargetvec(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        // The lock is tested first, so on a locked turret even calls that would be errors pass in
        // silence.
        if (veh->flags & VEH_FLAG_TURRET_LOCKED)
            return;
        if (PlayerDriven(veh))
        {
            RaiseError("Can't set target position on player's vehicle");
            return;
        }
        if (t.ent->health <= 0)
        {
            RaiseError("Vehicle must have health to control the turret");
            return;
        }
        veh->turretTargetActive = 1;
        // Aiming at a position is the reverse of AimAtArgEntity: the entity is released, the
        // position filled in and the offset zeroed.
        veh->turretTargetEnt = VEH_FREE_RECORD;
        Scr_ArgFiniteVector(0, veh->turretTargetPos, SERVER_INSTANCE);
        Math_ScaleVec3(veh->turretTargetOffset, 0.0f, veh->turretTargetOffset);
    });
}

void VehCmd_setturrettargetent(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        if (veh->flags & VEH_FLAG_TURRET_LOCKED)
            return;
        // A player-driven vehicle is accepted here, while setturrettargetvec refuses it.
        if (t.ent->health <= 0)
        {
            RaiseError("Vehicle must have health to control the turret");
            return;
        }
        veh->turretTargetActive = 1;
        gentity *target = AimAtArgEntity(&veh->turretTargetEnt, veh->turretTargetOffset, veh->turretTargetPos);
        // The mark goes on the target's own entity flags, not on the vehicle.
        if (target)
            target->flags |= ENT_FLAG_TURRET_TARGET;
    });
}

void VehCmd_clearturrettarget(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        if (veh->flags & VEH_FLAG_TURRET_LOCKED)
            return;
        // With a player driving, the aim is forgotten but the turret's target stays switched on.
        if (!PlayerDriven(veh))
            veh->turretTargetActive = 0;
        ClearAim(&veh->turretTargetEnt, veh->turretTargetOffset, veh->turretTargetPos);
    });
}

namespace
{
// Runs the body on the target record of the gunner named by the argument;
// nothing after a script error for the vehicle or the index.
template <typename Body>
void OnGunnerTarget(uint32_t entref, int arg, const char *message, Body &&body)
{
    // The vehicle is checked before the gunner index, so a call with both wrong raises the
    // vehicle's error first.
    const MethodTarget t = Target(entref);
    if (!t.ent)
        return;
    int gunner;
    // The position of the index differs by method, as it follows each method's other arguments. If
    // it is left out, gunner 0 is meant.
    if (GunnerArg(arg, message, &gunner))
        body(t.veh->gunnerTarget[gunner]);
}
}  // namespace

void VehCmd_setgunnertargetvec(uint32_t entref, int)
{
    OnGunnerTarget(entref, 1, "Invalid gunner index set in SetGunnerTargetVec", [](VehicleGunnerTarget &target) {
        Scr_ArgFiniteVector(0, target.targetPos, SERVER_INSTANCE);
        Math_ScaleVec3(target.targetOffset, 0.0f, target.targetOffset);
        // Each gunner has a record of its own, so this switches on one gunner's target and leaves
        // the others and the main turret alone.
        target.active = 1;
        target.targetEnt = VEH_FREE_RECORD;
    });
}

void VehCmd_setgunnertargetent(uint32_t entref, int)
{
    // The index is argument 2 because argument 1 is the offset. A script that names a gunner
    // therefore has to give an offset as well.
    OnGunnerTarget(entref, 2, "Invalid gunner index set in SetGunnerTargetEnt", [](VehicleGunnerTarget &target) {
        target.active = 1;
        AimAtArgEntity(&target.targetEnt, target.targetOffset, target.targetPos);
    });
}

void VehCmd_cleargunnertarget(uint32_t entref, int)
{
    OnGunnerTarget(entref, 0, "Invalid gunner index set in ClearGunnerTarget", [](VehicleGunnerTarget &target) {
        target.active = 0;
        ClearAim(&target.targetEnt, target.targetOffset, target.targetPos);
    });
}

void VehCmd_setvehweapon(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        gentity *ent = t.ent;
        ent->s.weapon = BG_LookupWeaponIndex(Scr_ArgString(0, SERVER_INSTANCE));
        // The weapon model goes back to index 0 along with the change, so the choice made for the
        // previous weapon is not kept.
        ent->s.weaponModel = 0;
    });
}

void VehCmd_stopfireweapon(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        // Firing is noted both on the entity and in the vehicle record, and both have to be
        // cleared to end it.
        t.ent->flags &= ~ENT_FLAG_FIRING;
        t.veh->flags &= ~VEH_FLAG_FIRING;
    });
}

void VehCmd_isturretready(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        if (!PlayerDriven(veh))
        {
            RaiseError("Must be called on a player controlled vehicle");
            return;
        }
        // The turret is ready once its fire time has run down below 1.
        Scr_PushInt(veh->turretFire.fireTime < 1 ? 1 : 0, SERVER_INSTANCE);
    });
}

void VehCmd_vehforcematerialspeed(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        // The speed in argument 1 is read when switching on; to switch off, a single 0 is enough.
        if (ArgInt(0))
        {
            veh->flags |= VEH_FLAG_FORCED_MATERIAL_SPEED;
            veh->forcedMaterialSpeed = ArgFloat(1);
        }
        else
            veh->flags &= ~VEH_FLAG_FORCED_MATERIAL_SPEED;
    });
}

void VehCmd_setvehmaxspeed(uint32_t entref, int) { Veh(entref)->maxSpeedOverride = ArgFloat(1); }

void VehCmd_getvehoccupants(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        Scr_PushNewArray(SERVER_INSTANCE);
        for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
        {
            // Empty seats are skipped, so a place in the array is not a seat number: with seats 0
            // and 2 taken the array has two entries. An empty vehicle gives an empty array.
            if (veh->seatOccupant[seat] == VEH_FREE_RECORD)
                continue;
            G_PushEntityToScript(G_EntityForNumber(veh->seatOccupant[seat]));
            Scr_AppendArrayValue(SERVER_INSTANCE);
        }
    });
}

void VehCmd_getseatoccupant(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        const int seat = ArgInt(0);
        // The seat indexes the nine occupants: anything else is the script's mistake.
        if (seat < 0 || seat >= VEH_SEAT_COUNT)
        {
            Scr_RaiseArgError(0, Com_FormatTemp("Invalid seat index %i (seats are 0 to 8)", seat), SERVER_INSTANCE);
            return;
        }
        // An empty seat pushes no value, which a script can tell apart from the error for a bad
        // index.
        if (gentity *occupant = VEH_GetSeat(t.ent, seat))
            G_PushEntityToScript(occupant);
    });
}

void VehCmd_getoccupantseat(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        gentity *occupant = G_ScriptArgEntity(0);
        const int seat = G_VehicleSeatOfEntity(t.ent, occupant);
        // A negative seat means the entity does not sit in this vehicle, and then nothing is
        // pushed.
        if (seat >= 0)
            Scr_PushInt(seat, SERVER_INSTANCE);
    });
}

void VehCmd_isgunnerfiring(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        int gunner;
        // A fire time above 0 counts as firing, the opposite of the test isturretready makes for
        // the main turret.
        if (GunnerIndexArg(&gunner))
            Scr_PushBool(veh->gunnerFire[gunner].fireTime > 0, SERVER_INSTANCE);
    });
}

void VehCmd_disablegunnerfiring(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        VehicleState *veh = t.veh;
        int gunner;
        if (!GunnerIndexArg(&gunner))
            return;
        // A nonzero second argument disables the gun and 0 enables it again. The other fire flags
        // of that gunner are kept.
        if (ArgInt(1))
            veh->gunnerFire[gunner].flags |= VEH_FIRE_DISABLED;
        else
            veh->gunnerFire[gunner].flags &= ~VEH_FIRE_DISABLED;
    });
}

void VehCmd_gettreadhealth(uint32_t entref, int)
{
    // The value is the entity's own health, the same number finishvehicledamage lowers, so it can
    // be negative for a wreck.
    OnVehicle(entref, [&](const MethodTarget &t) { Scr_PushInt(t.ent->health, SERVER_INSTANCE); });
}

void VehCmd_finishvehicleradiusdamage(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        gentity *vehicle = t.ent;
        // As in finishvehicledamage, the amount is read first so that an empty hit ends before a
        // weapon is registered.
        const int damage = ArgInt(2);
        if (damage < 1)
            return;
        auto argEntity = [](int index) {
            return ArgIsEntity(index) ? G_ScriptArgEntity(index) : G_EntityForNumber(ENTITYNUM_WORLD);
        };
        gentity *inflictor = argEntity(0);
        gentity *attacker = argEntity(1);
        const int dflags = ArgInt(5);
        const int mod = G_ScriptArgMeansOfDeath(6);
        const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(7, SERVER_INSTANCE));
        float point[3];
        Scr_ArgFiniteVector(8, point, SERVER_INSTANCE);
        // The positions follow the script callback's argument list: the point is argument 8 and
        // the radius argument 10, and the ones between the used positions are passed over.
        const float radius = Scr_ArgFiniteFloat(10, SERVER_INSTANCE);
        // The scale joins distance and exposure. It is 0 for a vehicle out of reach or fully
        // covered, and then no damage call is made at all.
        const float scale = VEH_RadiusDamageScale(vehicle, inflictor, point, radius);
        if (scale <= 0.0f)
            return;
        float dir[3];
        // The direction leads from the blast to the vehicle and is handed on with its full length.
        Math_SubtractVec3(vehicle->r.currentOrigin, point, dir);
        // With 200 damage, radius 400, a blast 100 away and full exposure, the scale is 0.75 and
        // the vehicle is dealt 150.
        const float scaled = scale * static_cast<float>(damage);
        // This enters the general damage call and not VEH_FinishDamage, so no zone multiplier has
        // been applied at this point.
        g_vehicleDamageRoads.inflictDamage(vehicle, inflictor, attacker, dir, point, Math_DamageToInt(scaled), dflags,
                                           mod, weapon, 0, 0, 0, 0);
    });
}

void VehCmd_isvehicleimmunetodamage(uint32_t entref, int)
{
    OnVehicle(entref, [&](const MethodTarget &t) {
        gentity *vehicle = t.ent;
        // Scripts give the flags before the means of death, whereas the immunity check takes the
        // means first.
        const int dflags = ArgInt(0);
        const int mod = G_ScriptArgMeansOfDeath(1);
        const int weapon = G_FindOrRegisterWeapon(Scr_ArgString(2, SERVER_INSTANCE));
        Scr_PushBool(G_VehicleImmuneToMeansOfDeath(vehicle, mod, dflags, weapon), SERVER_INSTANCE);
    });
}

namespace
{
struct VehicleMethodDef
{
    const char *name;
    VehicleMethodHandler handler;
    int developer;
};

// The names are matched exactly, including case, so rows are written in lower case and a lookup
// has to use the same spelling. The first matching row wins.
const VehicleMethodDef vehicleMethodTable[] = {
    {"attachpath", VehCmd_DoNothing, 0},
    {"vehgetmodel", VehCmd_vehgetmodel, 0},
    {"getattachpos", VehCmd_DoNothing, 0},
    {"startpath", VehCmd_DoNothing, 0},
    {"setswitchnode", VehCmd_DoNothing, 0},
    {"setwaitnode", VehCmd_DoNothing, 0},
    {"setwaitspeed", VehCmd_setwaitspeed, 0},
    {"setspeed", VehCmd_setspeed, 0},
    {"setspeedimmediate", VehCmd_setspeedimmediate, 0},
    {"getspeed", VehCmd_getspeed, 0},
    {"getspeedmph", VehCmd_getspeedmph, 0},
    {"getgoalspeedmph", VehCmd_getgoalspeedmph, 0},
    {"setacceleration", VehCmd_setacceleration, 0},
    {"setdeceleration", VehCmd_setdeceleration, 0},
    {"resumespeed", VehCmd_resumespeed, 0},
    {"setyawspeed", VehCmd_setyawspeed, 0},
    {"setmaxpitchroll", VehCmd_setmaxpitchroll, 0},
    {"setturningability", VehCmd_setturningability, 0},
    {"setairresistance", VehCmd_setairresistance, 0},
    {"sethoverparams", VehCmd_sethoverparams, 0},
    {"joltbody", VehCmd_joltbody, 0},
    {"freevehicle", VehCmd_freevehicle, 0},
    {"getwheelsurface", VehCmd_getwheelsurface, 0},
    {"getvehicleowner", VehCmd_getvehicleowner, 0},
    {"startenginesound", VehCmd_DoNothing, 0},
    {"stopenginesound", VehCmd_DoNothing, 0},
    {"isvehicleusable", VehCmd_isvehicleusable, 0},
    {"makevehicleusable", VehCmd_makevehicleusable, 0},
    {"makevehicleunusable", VehCmd_makevehicleunusable, 0},
    {"usevehicle", VehCmd_usevehicle, 0},
    {"setvehiclelookattext", VehCmd_setvehiclelookattext, 0},
    {"setvehicleteam", VehCmd_setvehicleteam, 0},
    {"setneargoalnotifydist", VehCmd_setneargoalnotifydist, 0},
    {"setvehgoalpos", VehCmd_setvehgoalpos, 0},
    {"setplanegoalpos", VehCmd_setplanegoalpos, 0},
    {"setplanebarrelroll", VehCmd_setplanebarrelroll, 0},
    {"setgoalyaw", VehCmd_setgoalyaw, 0},
    {"cleargoalyaw", VehCmd_cleargoalyaw, 0},
    {"settargetyaw", VehCmd_settargetyaw, 0},
    {"cleartargetyaw", VehCmd_cleartargetyaw, 0},
    {"setlookatent", VehCmd_setlookatent, 0},
    {"clearlookatent", VehCmd_clearlookatent, 0},
    {"setturrettargetvec", VehCmd_setturrettargetvec, 0},
    {"setturrettargetent", VehCmd_setturrettargetent, 0},
    {"clearturrettarget", VehCmd_clearturrettarget, 0},
    {"setgunnertargetvec", VehCmd_setgunnertargetvec, 0},
    {"setgunnertargetent", VehCmd_setgunnertargetent, 0},
    {"cleargunnertarget", VehCmd_cleargunnertarget, 0},
    {"setvehweapon", VehCmd_setvehweapon, 0},
    {"fireweapon", VehCmd_fireweapon, 0},
    {"firegunnerweapon", VehCmd_firegunnerweapon, 0},
    {"stopfireweapon", VehCmd_stopfireweapon, 0},
    {"isturretready", VehCmd_isturretready, 0},
    {"vehforcematerialspeed", VehCmd_vehforcematerialspeed, 0},
    {"setvehmaxspeed", VehCmd_setvehmaxspeed, 0},
    {"getvehoccupants", VehCmd_getvehoccupants, 0},
    {"getseatoccupant", VehCmd_getseatoccupant, 0},
    {"getoccupantseat", VehCmd_getoccupantseat, 0},
    {"seathasweapon", VehCmd_seathasweapon, 0},
    {"getseatfiringorigin", VehCmd_getseatfiringorigin, 0},
    {"getseatfiringangles", VehCmd_getseatfiringangles, 0},
    {"isgunnerfiring", VehCmd_isgunnerfiring, 0},
    {"disablegunnerfiring", VehCmd_disablegunnerfiring, 0},
    {"gettreadhealth", VehCmd_gettreadhealth, 0},
    {"finishvehicledamage", VehCmd_finishvehicledamage, 0},
    {"finishvehicleradiusdamage", VehCmd_finishvehicleradiusdamage, 0},
    {"isvehicleimmunetodamage", VehCmd_isvehicleimmunetodamage, 0},
};
// A new or removed row has to change this number as well, which keeps a row from being lost
// unnoticed.
static_assert(std::size(vehicleMethodTable) == 67);

// The player helicopter's own two methods and the vehicle methods it shares.
const VehicleMethodDef helicopterMethodTable[] = {
    {"freehelicopter", HeliCmd_freehelicopter, 0},
    {"setdamagestage", HeliCmd_setdamagestage, 0},
    {"setspeed", VehCmd_setspeed, 0},
    {"getspeed", VehCmd_getspeed, 0},
    {"getspeedmph", VehCmd_getspeedmph, 0},
    {"resumespeed", VehCmd_resumespeed, 0},
    {"setyawspeed", VehCmd_setyawspeed, 0},
    {"setmaxpitchroll", VehCmd_setmaxpitchroll, 0},
    {"setturningability", VehCmd_setturningability, 0},
    {"setairresistance", VehCmd_setairresistance, 0},
    {"sethoverparams", VehCmd_sethoverparams, 0},
    {"setneargoalnotifydist", VehCmd_setneargoalnotifydist, 0},
    {"setvehgoalpos", VehCmd_setvehgoalpos, 0},
    {"setgoalyaw", VehCmd_setgoalyaw, 0},
    {"cleargoalyaw", VehCmd_cleargoalyaw, 0},
    {"settargetyaw", VehCmd_settargetyaw, 0},
    {"cleartargetyaw", VehCmd_cleartargetyaw, 0},
    {"setlookatent", VehCmd_setlookatent, 0},
    {"clearlookatent", VehCmd_clearlookatent, 0},
    {"setvehweapon", VehCmd_setvehweapon, 0},
    {"fireweapon", VehCmd_fireweapon, 0},
    {"stopfireweapon", VehCmd_stopfireweapon, 0},
    {"setturrettargetvec", VehCmd_setturrettargetvec, 0},
    {"setturrettargetent", VehCmd_setturrettargetent, 0},
    {"clearturrettarget", VehCmd_clearturrettarget, 0},
    {"setvehicleteam", VehCmd_setvehicleteam, 0},
};
static_assert(std::size(helicopterMethodTable) == 26);

// Taking the table by reference keeps its length in the type, so one search serves both tables
// without a separate count. A name in neither row nor table gives null, which callers must test.
template <int Count>
VehicleMethodHandler FindMethodRow(const VehicleMethodDef (&table)[Count], const char *name)
{
    for (const VehicleMethodDef &row : table)
        if (!std::strcmp(row.name, name))
            return row.handler;
    return nullptr;
}
}  // namespace

// The gate the vehicle methods pass through. It gives an entity that has both the vehicle class
// name and a record, or raises an error and gives null. Callers must stop on null, because the
// error may return here.
gentity *VEH_ScriptEntity(uint32_t entref)
{
    gentity *ent = G_MethodEntity(entref);
    if (ent->classname != scr_const.script_vehicle)
    {
        RaiseError(Com_FormatTemp("entity %i is not a script_vehicle\n", ent->s.number));
        return nullptr;
    }
    // The class name alone does not prove there is a record, and the methods read the record
    // without asking again.
    if (!ent->vehicle)
    {
        RaiseError(Com_FormatTemp("entity %i doesn't have a script_vehicle\n", ent->s.number));
        return nullptr;
    }
    return ent;
}

VehicleMethodHandler VEH_FindScriptMethod(const char *name) { return FindMethodRow(vehicleMethodTable, name); }

// The shared rows point at the same handlers as the vehicle table, so a change to setspeed or
// setgoalyaw changes helicopters too, and their entity must pass the same class name check.
VehicleMethodHandler G_FindHelicopterMethod(const char *name) { return FindMethodRow(helicopterMethodTable, name); }
