// The destructible pieces a vehicle's treads read, until destructibles are built.
#include "vehicles/veh_local.h"

// STAND-IN(physobjects): no destructible piece's health is readable yet: the default.
float VEH_PieceHealthFraction(const gentity *, const char *, float defaultFraction) { return defaultFraction; }
