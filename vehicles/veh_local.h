// Inside the vehicle subsystem: what its files share.
#pragma once

#include "vehicles/vehicles.h"

// The physics vehicles take their definitions' values again after a re-read.
void PhysVehicle_ApplyAllTuning();
// The first record of the physics vehicles' list (newest first).
PhysVehicle *PhysVehicle_ListHead();

struct TraceResult;

// A trace of the vehicle's box (mins, maxs) that skips the vehicle's entity,
// with the vehicle clip mask unless another mask is given.
void VEH_TraceBox(TraceResult *result, const VehicleState *veh, const float start[3], const float end[3],
                  int contentMask = VEH_CLIP_MASK);
// start + (end - start) * fraction.
void VEH_TraceEnd(const float start[3], const float end[3], float fraction, float out[3]);
