// The pool of 16 vehicle records, their spawn defaults and the seat rules.
#include "vehicles/veh_local.h"

#include "physobjects/physobjects.h"
#include "script/script.h"
#include "universal/com_error.h"

#include <cfloat>
#include <cstring>

namespace
{
// A slot's ownerEntNum alone decides whether it is in use: VEH_FREE_RECORD (1023) means free, any
// other value is the owning entity's number. Records are handed out as pointers into this array,
// so a pointer kept after its record is freed may later show another vehicle.
VehicleState veh_records[VEH_MAX_VEHICLES];

// Every record is free from the start, before the first level's reset.
const bool veh_recordsFree = [] {
    // Static storage starts zeroed, and an ownerEntNum of 0 would read as a vehicle owned by
    // entity 0.
    for (VehicleState &veh : veh_records)
        veh.ownerEntNum = VEH_FREE_RECORD;
    return true;
}();
}  // namespace

void VEH_InitVehicleRecords()
{
    for (VehicleState &veh : veh_records)
        veh.ownerEntNum = VEH_FREE_RECORD;
    // The last level's physics vehicles leave the physics world with it.
    PhysVehicle_ReleaseAll();
}

VehicleState *VEH_AllocVehicleRecord(int entityNum, int defIndex)
{
    VehicleState *veh = nullptr;
    // Lowest free slot wins, so a freed record is the first to be reused if it lies before the
    // others.
    for (VehicleState &candidate : veh_records)
    {
        if (candidate.ownerEntNum == VEH_FREE_RECORD)
        {
            veh = &candidate;
            break;
        }
    }
    // The code below dereferences veh at once, so it relies on this drop error not returning.
    if (!veh)
        Com_RaiseError(ERR_DROP, "\025Hit max vehicle count [%d]\n", VEH_MAX_VEHICLES);

    *veh = VehicleState{};
    // The wipe above left zeros, but 0 is a usable index; absent tags, brushes and nodes need -1,
    // and absent entities need 1023.
    for (int i = 0; i < VEH_WHEEL_COUNT; i++)
    {
        veh->wheelTraceBrush[i] = -1;
        veh->wheelTraceDist[i] = FLT_MAX;
        veh->tagWheel[i] = -1;
    }
    veh->turretTargetEnt = VEH_FREE_RECORD;
    veh->lookAtEnt = VEH_FREE_RECORD;
    veh->defIndex = static_cast<int16_t>(defIndex);
    veh->ownerEntNum = entityNum;
    veh->currentNode = -1;
    veh->curveSlot = -1;
    veh->waitSpeed = -1.0f;
    veh->yawGoalPrev = -1.0f;
    veh->yawOvershoot = 0.1f;
    // 60 mph * 17.6 = 1056 units per second.
    veh->airResistance = 60.0f * VEH_MPH_TO_UNITS;
    veh->turningAbility = 0.5f;
    veh->turretRotRateScale = 1.0f;
    veh->hoverRadius = 30.0f;
    veh->hoverSpeed = 0.8f * VEH_MPH_TO_UNITS;
    veh->hoverAccel = 0.5f * VEH_MPH_TO_UNITS;
    veh->pitchSpeed = 45.0f;
    veh->rollSpeed = 45.0f;
    veh->yawSpeed = 90.0f;
    veh->yawAccel = 25.0f;
    veh->yawDecel = 15.0f;
    veh->maxPitch = 25.0f;
    veh->maxRoll = 25.0f;
    for (int &occupant : veh->seatOccupant)
        occupant = VEH_FREE_RECORD;
    for (int &tag : veh->tagSeat)
        tag = -1;
    veh->tagEnterLeft = veh->tagEnterRight = veh->tagEnterBack = -1;
    veh->tagBarrel = -1;
    for (int &tag : veh->tagGunnerBarrel)
        tag = -1;
    veh->tagTurretBase = -1;
    for (int &tag : veh->tagFlash)
        tag = -1;
    for (VehicleGunnerTags &tags : veh->gunnerTags)
        tags = {-1, -1, -1, -1};
    for (VehicleGunnerTarget &target : veh->gunnerTarget)
        target.targetEnt = VEH_FREE_RECORD;
    return veh;
}

void VEH_FreeVehicleRecordOf(VehicleState *veh)
{
    if (!veh)
        return;
    // A curve the vehicle still follows goes back to the pool.
    VEH_ReleaseCurve(veh);
    PhysVehicle_ReleaseOf(veh);
    // Only the owner is reset; seats, tags and the rest keep their old values until the next
    // allocation wipes them, so check the owner before reading them.
    veh->ownerEntNum = VEH_FREE_RECORD;
}

int VEH_CountVehicles()
{
    int count = 0;
    for (const VehicleState &veh : veh_records)
        count += veh.ownerEntNum != VEH_FREE_RECORD ? 1 : 0;
    return count;
}

// An index in range yields the slot even when it is free; callers must test ownerEntNum.
VehicleState *VEH_RecordAt(int index) { return index >= 0 && index < VEH_MAX_VEHICLES ? &veh_records[index] : nullptr; }

VehicleState *VEH_RecordOfEntity(int entityNum)
{
    // Without this test, 1023 would match the first free slot.
    if (entityNum == VEH_FREE_RECORD)
        return nullptr;
    for (VehicleState &veh : veh_records)
        if (veh.ownerEntNum == entityNum)
            return &veh;
    return nullptr;
}

bool VEH_IsSeatValid(const VehicleTypeDef *def, int seat)
{
    if (!def || seat < 0 || seat >= VEH_SEAT_COUNT)
        return false;
    if (seat == 0)
        return def->isDrivable != 0;
    if (seat < def->numberOfGunners + 1)
        return true;
    // Passengers are what remains of numberOfSeats after the gunners and the driver, numbered from
    // 5. With 4 seats, 1 gunner and isDrivable 1, the bound is 4 - 1 - 1 + 5 = 7, so seats 5 and 6
    // are valid. isDrivable is subtracted as a number, so it must be 0 or 1.
    return seat >= 5 && seat < def->numberOfSeats - def->numberOfGunners - def->isDrivable + 5;
}

int VEH_SeatOfOccupant(const VehicleState *veh, int entityNum)
{
    const VehicleTypeDef *def = G_VehicleDefByIndex(veh->defIndex);
    // Invalid seats are skipped even if their slot holds the entity, and a null definition makes
    // every seat invalid, giving -1.
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
        if (VEH_IsSeatValid(def, seat) && veh->seatOccupant[seat] == entityNum)
            return seat;
    return -1;
}

uint32_t G_VehicleAnimSetString(int entityNum)
{
    for (const VehicleState &veh : veh_records)
    {
        // Freed records still hold their old occupants, which the seat search below would
        // otherwise match.
        if (veh.ownerEntNum == VEH_FREE_RECORD)
            continue;
        if (veh.ownerEntNum != entityNum && VEH_SeatOfOccupant(&veh, entityNum) < 0)
            continue;
        const VehicleTypeDef *def = G_VehicleDefByIndex(veh.defIndex);
        if (!def)
            return 0;
        // Interns the name only when the lookup misses.
        const ScriptString found = Scr_FindString(def->animSet, 0);
        return found ? found : Scr_InternString(def->animSet, 22, 0);
    }
    return 0;
}

float VEH_PieceHealthFraction(const DestructibleState *instance, const char *pieceName, float defaultFraction)
{
    if (!instance || !pieceName)
        return defaultFraction;
    // Piece labels are lower-case script strings; a name never interned
    // labels no piece.
    const uint32_t label = Scr_FindLowercaseString(pieceName, 0);
    const DestructibleDef *def = Destructible_GetDef(instance);
    const int index = label ? DestructibleDef_FindPieceIndex(def, label) : -1;
    if (index < 0)
        return defaultFraction;
    // A piece without positive maximum health gives the default, which also avoids dividing by
    // zero.
    const int maxHealth = DestructibleDef_GetPieceMaxHealth(def, index);
    if (maxHealth <= 0)
        return defaultFraction;
    // Both sides are converted first, as integer division would turn 150 / 200 into 0 instead of
    // 0.75. The result is not clamped.
    return static_cast<float>(Destructible_GetPieceHealth(instance, index)) / static_cast<float>(maxHealth);
}
