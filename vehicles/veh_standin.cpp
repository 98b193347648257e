// STAND-IN(vehicles): stand-in for vehicles until they are built: no vehicle exists.
#include "vehicles/veh_local.h"

#include "game/g_world.h"
#include "script/script.h"

#include <cstring>
#include <iterator>

// STAND-IN(vehicles): seat switching and the use prompt come with the use code.
void VEH_SwitchClientToSeat(gentity *, gentity *) {}
int VEH_SeatHintStringForPlayer(const gentity *, const gentity *) { return -1; }

// STAND-IN(vehicles): the touch, use, pain, die and bone controllers come with their code.
void Vehicle_Touch(gentity *, gentity *, int) {}
void Vehicle_Use(gentity *, gentity *, gentity *) {}
void Vehicle_Pain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void Scr_Vehicle_Die(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void Vehicle_BoneController(const gentity *, int *) {}

namespace
{
#define VEHICLE_METHOD_STANDIN(handler)                                                                                \
    void handler(uint32_t, int) {}

// STAND-IN(vehicles): the vehicle and helicopter methods read nothing and
// yield undefined.
VEHICLE_METHOD_STANDIN(VehCmd_attachpath)
VEHICLE_METHOD_STANDIN(VehCmd_vehgetmodel)
VEHICLE_METHOD_STANDIN(VehCmd_getattachpos)
VEHICLE_METHOD_STANDIN(VehCmd_startpath)
VEHICLE_METHOD_STANDIN(VehCmd_setswitchnode)
VEHICLE_METHOD_STANDIN(VehCmd_setwaitnode)
VEHICLE_METHOD_STANDIN(VehCmd_setwaitspeed)
VEHICLE_METHOD_STANDIN(VehCmd_setspeed)
VEHICLE_METHOD_STANDIN(VehCmd_getspeed)
VEHICLE_METHOD_STANDIN(VehCmd_getspeedmph)
VEHICLE_METHOD_STANDIN(VehCmd_getgoalspeedmph)
VEHICLE_METHOD_STANDIN(VehCmd_setacceleration)
VEHICLE_METHOD_STANDIN(VehCmd_setdeceleration)
VEHICLE_METHOD_STANDIN(VehCmd_resumespeed)
VEHICLE_METHOD_STANDIN(VehCmd_setyawspeed)
VEHICLE_METHOD_STANDIN(VehCmd_setmaxpitchroll)
VEHICLE_METHOD_STANDIN(VehCmd_setturningability)
VEHICLE_METHOD_STANDIN(VehCmd_setairresistance)
VEHICLE_METHOD_STANDIN(VehCmd_sethoverparams)
VEHICLE_METHOD_STANDIN(VehCmd_joltbody)
VEHICLE_METHOD_STANDIN(VehCmd_freevehicle)
VEHICLE_METHOD_STANDIN(VehCmd_getwheelsurface)
VEHICLE_METHOD_STANDIN(VehCmd_getvehicleowner)
VEHICLE_METHOD_STANDIN(VehCmd_startenginesound)
VEHICLE_METHOD_STANDIN(VehCmd_stopenginesound)
VEHICLE_METHOD_STANDIN(VehCmd_isvehicleusable)
VEHICLE_METHOD_STANDIN(VehCmd_makevehicleusable)
VEHICLE_METHOD_STANDIN(VehCmd_makevehicleunusable)
VEHICLE_METHOD_STANDIN(VehCmd_setvehiclelookattext)
VEHICLE_METHOD_STANDIN(VehCmd_setvehicleteam)
VEHICLE_METHOD_STANDIN(VehCmd_setneargoalnotifydist)
VEHICLE_METHOD_STANDIN(VehCmd_setvehgoalpos)
VEHICLE_METHOD_STANDIN(VehCmd_setplanebarrelroll)
VEHICLE_METHOD_STANDIN(VehCmd_setgoalyaw)
VEHICLE_METHOD_STANDIN(VehCmd_cleargoalyaw)
VEHICLE_METHOD_STANDIN(VehCmd_settargetyaw)
VEHICLE_METHOD_STANDIN(VehCmd_cleartargetyaw)
VEHICLE_METHOD_STANDIN(VehCmd_setlookatent)
VEHICLE_METHOD_STANDIN(VehCmd_clearlookatent)
VEHICLE_METHOD_STANDIN(VehCmd_setturrettargetvec)
VEHICLE_METHOD_STANDIN(VehCmd_setturrettargetent)
VEHICLE_METHOD_STANDIN(VehCmd_clearturrettarget)
VEHICLE_METHOD_STANDIN(VehCmd_setgunnertargetvec)
VEHICLE_METHOD_STANDIN(VehCmd_setgunnertargetent)
VEHICLE_METHOD_STANDIN(VehCmd_cleargunnertarget)
VEHICLE_METHOD_STANDIN(VehCmd_setvehweapon)
VEHICLE_METHOD_STANDIN(VehCmd_fireweapon)
VEHICLE_METHOD_STANDIN(VehCmd_firegunnerweapon)
VEHICLE_METHOD_STANDIN(VehCmd_stopfireweapon)
VEHICLE_METHOD_STANDIN(VehCmd_isturretready)
VEHICLE_METHOD_STANDIN(VehCmd_vehforcematerialspeed)
VEHICLE_METHOD_STANDIN(VehCmd_setvehmaxspeed)
VEHICLE_METHOD_STANDIN(VehCmd_getvehoccupants)
VEHICLE_METHOD_STANDIN(VehCmd_getseatoccupant)
VEHICLE_METHOD_STANDIN(VehCmd_getoccupantseat)
VEHICLE_METHOD_STANDIN(VehCmd_seathasweapon)
VEHICLE_METHOD_STANDIN(VehCmd_getseatfiringorigin)
VEHICLE_METHOD_STANDIN(VehCmd_getseatfiringangles)
VEHICLE_METHOD_STANDIN(VehCmd_isgunnerfiring)
VEHICLE_METHOD_STANDIN(VehCmd_disablegunnerfiring)
VEHICLE_METHOD_STANDIN(VehCmd_gettreadhealth)
VEHICLE_METHOD_STANDIN(VehCmd_finishvehicledamage)
VEHICLE_METHOD_STANDIN(VehCmd_finishvehicleradiusdamage)
VEHICLE_METHOD_STANDIN(VehCmd_isvehicleimmunetodamage)

struct VehicleMethodDef
{
    const char *name;
    VehicleMethodHandler handler;
};

const VehicleMethodDef vehicleMethodTable[] = {
    {"attachpath", VehCmd_attachpath},
    {"vehgetmodel", VehCmd_vehgetmodel},
    {"getattachpos", VehCmd_getattachpos},
    {"startpath", VehCmd_startpath},
    {"setswitchnode", VehCmd_setswitchnode},
    {"setwaitnode", VehCmd_setwaitnode},
    {"setwaitspeed", VehCmd_setwaitspeed},
    {"setspeed", VehCmd_setspeed},
    {"setspeedimmediate", VehCmd_setspeedimmediate},
    {"getspeed", VehCmd_getspeed},
    {"getspeedmph", VehCmd_getspeedmph},
    {"getgoalspeedmph", VehCmd_getgoalspeedmph},
    {"setacceleration", VehCmd_setacceleration},
    {"setdeceleration", VehCmd_setdeceleration},
    {"resumespeed", VehCmd_resumespeed},
    {"setyawspeed", VehCmd_setyawspeed},
    {"setmaxpitchroll", VehCmd_setmaxpitchroll},
    {"setturningability", VehCmd_setturningability},
    {"setairresistance", VehCmd_setairresistance},
    {"sethoverparams", VehCmd_sethoverparams},
    {"joltbody", VehCmd_joltbody},
    {"freevehicle", VehCmd_freevehicle},
    {"getwheelsurface", VehCmd_getwheelsurface},
    {"getvehicleowner", VehCmd_getvehicleowner},
    {"startenginesound", VehCmd_startenginesound},
    {"stopenginesound", VehCmd_stopenginesound},
    {"isvehicleusable", VehCmd_isvehicleusable},
    {"makevehicleusable", VehCmd_makevehicleusable},
    {"makevehicleunusable", VehCmd_makevehicleunusable},
    {"usevehicle", VehCmd_usevehicle},
    {"setvehiclelookattext", VehCmd_setvehiclelookattext},
    {"setvehicleteam", VehCmd_setvehicleteam},
    {"setneargoalnotifydist", VehCmd_setneargoalnotifydist},
    {"setvehgoalpos", VehCmd_setvehgoalpos},
    {"setplanegoalpos", VehCmd_setplanegoalpos},
    {"setplanebarrelroll", VehCmd_setplanebarrelroll},
    {"setgoalyaw", VehCmd_setgoalyaw},
    {"cleargoalyaw", VehCmd_cleargoalyaw},
    {"settargetyaw", VehCmd_settargetyaw},
    {"cleartargetyaw", VehCmd_cleartargetyaw},
    {"setlookatent", VehCmd_setlookatent},
    {"clearlookatent", VehCmd_clearlookatent},
    {"setturrettargetvec", VehCmd_setturrettargetvec},
    {"setturrettargetent", VehCmd_setturrettargetent},
    {"clearturrettarget", VehCmd_clearturrettarget},
    {"setgunnertargetvec", VehCmd_setgunnertargetvec},
    {"setgunnertargetent", VehCmd_setgunnertargetent},
    {"cleargunnertarget", VehCmd_cleargunnertarget},
    {"setvehweapon", VehCmd_setvehweapon},
    {"fireweapon", VehCmd_fireweapon},
    {"firegunnerweapon", VehCmd_firegunnerweapon},
    {"stopfireweapon", VehCmd_stopfireweapon},
    {"isturretready", VehCmd_isturretready},
    {"vehforcematerialspeed", VehCmd_vehforcematerialspeed},
    {"setvehmaxspeed", VehCmd_setvehmaxspeed},
    {"getvehoccupants", VehCmd_getvehoccupants},
    {"getseatoccupant", VehCmd_getseatoccupant},
    {"getoccupantseat", VehCmd_getoccupantseat},
    {"seathasweapon", VehCmd_seathasweapon},
    {"getseatfiringorigin", VehCmd_getseatfiringorigin},
    {"getseatfiringangles", VehCmd_getseatfiringangles},
    {"isgunnerfiring", VehCmd_isgunnerfiring},
    {"disablegunnerfiring", VehCmd_disablegunnerfiring},
    {"gettreadhealth", VehCmd_gettreadhealth},
    {"finishvehicledamage", VehCmd_finishvehicledamage},
    {"finishvehicleradiusdamage", VehCmd_finishvehicleradiusdamage},
    {"isvehicleimmunetodamage", VehCmd_isvehicleimmunetodamage},
};
static_assert(std::size(vehicleMethodTable) == 67);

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

VehicleMethodHandler G_FindVehicleMethod(const char *name) { return FindVehicleMethodRow(vehicleMethodTable, name); }

VehicleMethodHandler G_FindHelicopterMethod(const char *name)
{
    return FindVehicleMethodRow(helicopterMethodTable, name);
}

// STAND-IN(vehicles): no vehicle has damage zones or seats yet.
bool VEH_DamageFromUnderneath(gentity *, gentity *, gentity *, const float *, int, int) { return false; }

// STAND-IN(physobjects): no destructible piece's health is readable yet: the default.
float VEH_PieceHealthFraction(const gentity *, const char *, float defaultFraction) { return defaultFraction; }

// STAND-IN(vehicles): the setspeed arguments as the script speed: speed,
// acceleration (kept when absent) and deceleration (half the acceleration
// when absent), miles per hour.
void VEH_SetSpeed(gentity *vehicle)
{
    VehicleState *veh = vehicle->vehicle;
    const int count = Scr_ArgCount(0);
    veh->goalSpeed = Scr_ArgFloat(0, 0) * VEH_MPH_TO_UNITS;
    if (count > 1)
        veh->accel = Scr_ArgFloat(1, 0) * VEH_MPH_TO_UNITS;
    veh->decel = count > 2 ? Scr_ArgFloat(2, 0) * VEH_MPH_TO_UNITS : veh->accel / 2.0f;
}

// STAND-IN(vehicles): turret aiming, weapon firing and touching come with
// their code: the think's steps for them do nothing.
void VEH_ThinkWorldCollision(gentity *) {}
void VEH_ThinkTouchEntities(gentity *) {}
void VEH_ThinkMainGunAndDriverAim(gentity *) {}
void VEH_UpdateMainTurret(gentity *) {}
void VEH_ThinkGunnerTurret(gentity *, int) {}
void VEH_ThinkGunnerFiring(gentity *, int) {}
bool VEH_MainTurretOverheated(const VehicleState *) { return false; }
bool VEH_GunnerOverheated(const VehicleState *, int) { return false; }
