// STAND-IN(physobjects): stand-in for physics objects until they are built.
#include "physobjects/physobjects.h"

#include "network/msg.h"
#include "universal/com_memfile.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

void Ragdoll_Init() {}

// STAND-IN(physobjects): the map has no rope constraints, and the rope
// section has no count and no terminator: nothing is written.
void Rope_WriteEntityNumbers(MsgBuffer *) {}

// STAND-IN(physobjects): the slot table alone; no rope is made during the
// game yet, so only the world collision's reset and detach touch it.
RopeSlots *Rope_GetSlots()
{
    static RopeSlots slots;
    return &slots;
}

#include "physics/physics.h"

// STAND-IN(physobjects): no collision map can be read yet.
PhysCollisionShapeList *CollMap_Load(const char *, bool, PhysAlloc) { return nullptr; }

#include "database/db_records.h"
#include "physobjects/phys_obj_local.h"
#include "universal/com_string.h"
#include "universal/math_vector.h"

#include <cstring>

namespace
{
PhysVehicleWheels *standInWheels[PHYS_VEHICLE_MAX];
}  // namespace

// STAND-IN(vehicles): a slot per listed wheel side; a full list keeps the
// earlier ones.
void Phys_SetVehicleWheels(PhysVehicleWheels *wheels)
{
    if (!wheels || !wheels->vehicle)
        return;
    PhysVehicleWheels **empty = nullptr;
    for (PhysVehicleWheels *&slot : standInWheels)
    {
        if (slot && slot->vehicle == wheels->vehicle)
        {
            slot = wheels;
            return;
        }
        if (!slot && !empty)
            empty = &slot;
    }
    if (empty)
        *empty = wheels;
}

// STAND-IN(vehicles): see above.
PhysVehicleWheels *Phys_VehicleWheels(const PhysVehicle *vehicle)
{
    for (PhysVehicleWheels *slot : standInWheels)
        if (vehicle && slot && slot->vehicle == vehicle)
            return slot;
    return nullptr;
}

// STAND-IN(vehicles): see above.
void Phys_ClearVehicleWheels(const PhysVehicle *vehicle)
{
    for (PhysVehicleWheels *&slot : standInWheels)
        if (slot && slot->vehicle == vehicle)
            slot = nullptr;
}
