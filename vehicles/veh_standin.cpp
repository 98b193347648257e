// STAND-IN(vehicles): stand-in for vehicles until they are built: no vehicle exists.
#include "vehicles/veh_local.h"

#include <cstring>
#include <iterator>

void VEH_ClearDriverlessInputs() {}

// STAND-IN(vehicles): no physics vehicle exists to take new values.
void PhysVehicle_ApplyAllTuning() {}

// STAND-IN(vehicles): no vehicle entity exists to run them.
void Vehicle_FirstThink(gentity *) {}
void Scr_Vehicle_think(gentity *) {}
void Helicopter_Think(gentity *) {}
void Helicopter_Pain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void Helicopter_Die(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void Helicopter_BoneController(const gentity *, int *) {}
// STAND-IN(vehicles): there are no helicopter dvars until helicopters are built.
void Helicopter_RegisterDvars() {}

// STAND-IN(vehicles): the goal and curve movement's methods read nothing and yield undefined.
void VehCmd_setspeedimmediate(uint32_t, int) {}
void VehCmd_setplanegoalpos(uint32_t, int) {}

// STAND-IN(vehicles): physics vehicles take no damage events.
void PhysVehicle_DamageEvent(PhysVehicle *, int, const float *, const float *, int) {}

namespace
{
// STAND-IN(vehicles): the helicopter's own methods read nothing and yield undefined.
void HeliCmd_freehelicopter(uint32_t, int) {}
void HeliCmd_setdamagestage(uint32_t, int) {}

struct VehicleMethodDef
{
    const char *name;
    VehicleMethodHandler handler;
};

const VehicleMethodDef helicopterMethodTable[] = {
    {"freehelicopter", HeliCmd_freehelicopter},
    {"setdamagestage", HeliCmd_setdamagestage},
    {"setspeed", VehCmd_setspeed},
    {"getspeed", VehCmd_getspeed},
    {"getspeedmph", VehCmd_getspeedmph},
    {"resumespeed", VehCmd_resumespeed},
    {"setyawspeed", VehCmd_setyawspeed},
    {"setmaxpitchroll", VehCmd_setmaxpitchroll},
    {"setturningability", VehCmd_setturningability},
    {"setairresistance", VehCmd_setairresistance},
    {"sethoverparams", VehCmd_sethoverparams},
    {"setneargoalnotifydist", VehCmd_setneargoalnotifydist},
    {"setvehgoalpos", VehCmd_setvehgoalpos},
    {"setgoalyaw", VehCmd_setgoalyaw},
    {"cleargoalyaw", VehCmd_cleargoalyaw},
    {"settargetyaw", VehCmd_settargetyaw},
    {"cleartargetyaw", VehCmd_cleartargetyaw},
    {"setlookatent", VehCmd_setlookatent},
    {"clearlookatent", VehCmd_clearlookatent},
    {"setvehweapon", VehCmd_setvehweapon},
    {"fireweapon", VehCmd_fireweapon},
    {"stopfireweapon", VehCmd_stopfireweapon},
    {"setturrettargetvec", VehCmd_setturrettargetvec},
    {"setturrettargetent", VehCmd_setturrettargetent},
    {"clearturrettarget", VehCmd_clearturrettarget},
    {"setvehicleteam", VehCmd_setvehicleteam},
};
static_assert(std::size(helicopterMethodTable) == 26);

template <int Count>
VehicleMethodHandler FindVehicleMethodRow(const VehicleMethodDef (&table)[Count], const char *name)
{
    for (const VehicleMethodDef &row : table)
    {
        if (!std::strcmp(row.name, name))
            return row.handler;
    }
    return nullptr;
}
}  // namespace

VehicleMethodHandler G_FindHelicopterMethod(const char *name)
{
    return FindVehicleMethodRow(helicopterMethodTable, name);
}

// STAND-IN(vehicles): no helicopter is made: the entity stays as the script
// spawn left it.
void G_SpawnHelicopter(gentity *, gentity *, const char *, const char *) {}
