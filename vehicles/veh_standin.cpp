// STAND-IN(vehicles): the physics vehicle bodies and the destructible pieces not built yet.
#include "vehicles/veh_local.h"

// STAND-IN(vehicles): no physics vehicle exists to take new values.
void PhysVehicle_ApplyAllTuning() {}

// STAND-IN(vehicles): physics vehicles take no damage events.
void PhysVehicle_DamageEvent(PhysVehicle *, int, const float *, const float *, int) {}

// STAND-IN(physobjects): no destructible piece's health is readable yet: the default.
float VEH_PieceHealthFraction(const gentity *, const char *, float defaultFraction) { return defaultFraction; }
