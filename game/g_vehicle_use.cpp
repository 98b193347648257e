// Using vehicles: which seat a player standing by a vehicle may take, the
// hint his cursor shows, the use handler of the vehicle rows, and switching
// to the next free seat.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr int SERVER_INSTANCE = 0;
constexpr int EF_IN_VEHICLE = 0x4000;
constexpr int CONTENTS_USABLE = 0x200000;
constexpr uint32_t VEH_FLAG_MANTLE_ONLY = 0x8;
// Compared with a squared distance, which saves the square root.
constexpr float ENTER_RADIUS_SQUARED = 80.0f * 80.0f;

// The level time of each client's last seat switch.
int lastSeatSwitchTime[MAX_GAME_CLIENTS];
// The level time at the last SwitchTimeOf call, used to notice that the clock has gone backwards.
int lastSeatSwitchLevel = -1;

// Reads client without a test, so callers must first make sure that the entity is a player.
int PlayerTeam(const gentity *ent) { return ent->client->clientState.team; }

const VehicleTypeDef *DefOf(const gentity *vehicle) { return G_VehicleDefByIndex(vehicle->vehicle->defIndex); }

// Gives -1 when the string gets no slot, which callers pass on as no hint.
int HintIndex(const char *text)
{
    int slot = -1;
    return G_HintStringIndex(&slot, text) ? slot : -1;
}

// The weapon's own hint wins if it has a non-empty one. A weapon index of 0, such as a gunner
// weapon not yet looked up, falls back to the general text.
int WeaponHintOr(int weapon, const char *fallback)
{
    const WeaponDef *def = weapon > 0 ? BG_GetWeaponDef(weapon) : nullptr;
    if (def && def->useHintString && def->useHintString[0])
        return def->useHintStringIndex;
    return HintIndex(fallback);
}

int *SwitchTimeOf(const gentity *player)
{
    // A new level starts its clock again: forget the old level's switches.
    if (lastSeatSwitchLevel > level.time)
        std::fill(std::begin(lastSeatSwitchTime), std::end(lastSeatSwitchTime), -1000000);
    // Stored after the check above, so the reset runs once per backward jump. The large negative
    // times it fills in make the first switch of the new level pass any ordinary delay.
    lastSeatSwitchLevel = level.time;
    return &lastSeatSwitchTime[player->s.number % MAX_GAME_CLIENTS];
}

// The rules a use hint needs before any seat is looked for; the seat (or -1)
// when they pass, with *mantle set for the mantle hint instead.
int HintSeat(gentity *vehicle, gentity *player, bool *mantle)
{
    *mantle = false;
    // Returning early leaves *mantle false, so the caller shows no hint at all.
    if (!player->client || !vehicle->vehicle || (player->client->ps.eFlags & EF_IN_VEHICLE) ||
        EntHandle_Target(player->r.ownerNum) || vehicle->health <= 0 || !(vehicle->r.contents & CONTENTS_USABLE))
        return -1;
    VehicleState *veh = vehicle->vehicle;
    const VehicleTypeDef *def = DefOf(vehicle);
    // On a mantle-only vehicle, a player without a team or of another team is offered the mantle
    // hint or nothing. A player of the vehicle's team goes on to the seat search.
    if ((veh->flags & VEH_FLAG_MANTLE_ONLY) && (PlayerTeam(player) == 0 || PlayerTeam(player) != veh->team))
    {
        *mantle = VEH_GetMantleSide(vehicle, player) != 4;
        return -1;
    }
    (void)def;
    // Roll is compared by size, but pitch is wrapped to 0 to 360, so level lies at both ends of
    // the range. A pitch of -30 becomes 330 and passes; -50 becomes 310 and is refused.
    const float roll = std::fabs(Math_WrapAngle180(vehicle->r.currentAngles[2]));
    const float pitch = Math_WrapAngle360(vehicle->r.currentAngles[0]);
    if (roll > 45.0f || (pitch > 45.0f && pitch < 315.0f))
        return -1;
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
    {
        if (veh->seatOccupant[seat] == VEH_FREE_RECORD)
            continue;
        const gentity *occupant = G_EntityForNumber(veh->seatOccupant[seat]);
        // One occupant of another team, or of no team, is enough to withhold the hint.
        if (occupant->client && (PlayerTeam(occupant) == 0 || PlayerTeam(occupant) != PlayerTeam(player)))
            return -1;
    }
    return VEH_FindSeatForPlayer(vehicle, player, false, nullptr);
}
}  // namespace

// Takes the lowest valid free seat, so the driver's seat is filled first. The result is a seat
// number or -1.
int VEH_FindSeatForPlayer(gentity *vehicle, gentity *player, bool ignoreDistance, int *enterTag)
{
    VehicleState *veh = vehicle->vehicle;
    // A player whose origin is above the top of the vehicle's bounds gets no seat, even with
    // ignoreDistance.
    if (!veh || player->r.currentOrigin[2] > vehicle->r.currentOrigin[2] + vehicle->r.maxs[2])
        return -1;
    const VehicleTypeDef *def = DefOf(vehicle);
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
    {
        if (!VEH_IsSeatValid(def, seat) || veh->seatOccupant[seat] != VEH_FREE_RECORD)
            continue;
        if (ignoreDistance)
            return seat;
        const int tags[3] = {veh->tagEnterLeft, veh->tagEnterRight, veh->tagEnterBack};
        // Any entry point will do for any seat; the tags do not belong to particular seats.
        for (int t = 0; t < 3; t++)
        {
            if (tags[t] < 0)
                continue;
            float orientation[4][3];
            G_GetEntityTagOrientation(vehicle, tags[t], orientation);
            const float dx = orientation[3][0] - player->r.currentOrigin[0];
            const float dy = orientation[3][1] - player->r.currentOrigin[1];
            // Only the horizontal distance counts. An offset of 48 and 64 gives 2304 + 4096 =
            // 6400, which is exactly the limit and so is too far.
            if (dx * dx + dy * dy < ENTER_RADIUS_SQUARED)
            {
                // Written only when an entry point was close enough: 0 left, 1 right, 2 back. On
                // failure, or with ignoreDistance, the caller's value stays untouched.
                if (enterTag)
                    *enterTag = t;
                return seat;
            }
        }
        // Later seats are not tried, since they would be measured against the same entry points
        // and fail too.
        return -1;
    }
    return -1;
}

void Vehicle_Use(gentity *vehicle, gentity *player, gentity *)
{
    VehicleState *veh = vehicle->vehicle;
    if (!veh || !player->client || (veh->flags & VEH_FLAG_MANTLE_ONLY) || (player->client->ps.eFlags & EF_IN_VEHICLE))
        return;
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
    {
        if (veh->seatOccupant[seat] == VEH_FREE_RECORD)
            continue;
        const gentity *occupant = G_EntityForNumber(veh->seatOccupant[seat]);
        if (!occupant->client)
            continue;
        // The first occupant who is a client decides for the whole vehicle, and the loop stops
        // there. One without a team does not keep others out.
        if (PlayerTeam(occupant) != 0 && PlayerTeam(occupant) != PlayerTeam(player))
            return;
        break;
    }
    const int seat = VEH_FindSeatForPlayer(vehicle, player, false, nullptr);
    if (seat < 0)
        return;
    VEH_LinkPlayer(vehicle, player, seat, 0);
    // Sent after the player is linked, so script hearing it finds him in the seat.
    if (seat == 0)
        G_NotifyEntity(player, scr_const.vehicle_driver, 0);
}

int VEH_GetUseHintString(gentity *vehicle, gentity *player)
{
    bool mantle;
    const int seat = HintSeat(vehicle, player, &mantle);
    // Tested before the seat, because the mantle case also comes back with a seat of -1.
    if (mantle)
        return HintIndex("PLATFORM_MANTLEVEHICLE");
    if (seat < 0)
        return -1;
    if (player->client->disallowvehicleusage)
        return HintIndex("GAME_CANNOTUSEVEHICLE");
    if (seat == 0)
        return WeaponHintOr(vehicle->s.weapon, "PLATFORM_USEVEHICLE");
    // Seats 1 to VEH_MAX_GUNNERS are the guns, so seat 1 reads weapon 0. Higher seats are
    // passengers.
    if (seat <= VEH_MAX_GUNNERS)
        return WeaponHintOr(DefOf(vehicle)->gunnerWeaponIndex[seat - 1], "PLATFORM_USEVEHICLEGUNNER");
    return HintIndex("PLATFORM_RIDEVEHICLE");
}

// The game's use list names the seat on the cursor; the same rules decide
// whether there is one.
int VEH_SeatHintStringForPlayer(const gentity *vehicle, const gentity *player)
{
    // The result is the seat number or -1, not a string index. The mantle answer is dropped, so a
    // vehicle that can only be mantled gives -1.
    bool mantle;
    return HintSeat(const_cast<gentity *>(vehicle), const_cast<gentity *>(player), &mantle);
}

int VEH_FindNextFreeSeat(gentity *player)
{
    if (!player->client)
        return -1;
    // The vehicle is found through the entity the player's view is locked to, and the number is
    // checked before it is used as an index.
    const int vehicleNum = player->client->ps.viewlocked_entNum;
    if (vehicleNum < 0 || vehicleNum >= MAX_GENTITIES)
        return -1;
    gentity *vehicle = G_EntityForNumber(vehicleNum);
    VehicleState *veh = vehicle->vehicle;
    if (!veh)
        return -1;
    const VehicleTypeDef *def = DefOf(vehicle);
    const int current = VEH_SeatOfOccupant(veh, player->s.number);
    auto freeSeat = [&](int seat) {
        // Switching may not reach the driver's seat if the vehicle cannot be driven or its
        // definition forbids it. VEH_FindSeatForPlayer has no such rule for players getting in.
        if (seat == 0 && (!def->isDrivable || def->noSwitchToDriver))
            return false;
        return VEH_IsSeatValid(def, seat) && veh->seatOccupant[seat] == VEH_FREE_RECORD;
    };
    if (current < 0)
    {
        for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
            if (freeSeat(seat))
                return seat;
        return -1;
    }
    // The search goes round from the seat after the current one, so repeated switches visit every
    // free seat. From seat 2 it tries 3 and up, then 0 and 1.
    for (int seat = current + 1; seat < VEH_SEAT_COUNT; seat++)
        if (freeSeat(seat))
            return seat;
    for (int seat = 0; seat < current; seat++)
        if (freeSeat(seat))
            return seat;
    return -1;
}

void VEH_SwitchClientToSeat(gentity *vehicle, gentity *player)
{
    int *lastSwitch = SwitchTimeOf(player);
    // Too early a request is ignored without restarting the delay.
    if (static_cast<float>(level.time - *lastSwitch) / 1000.0f < Dvar_GetFloat(vehicle_switch_seat_delay))
        return;
    // Found while the player is still seated, because the search starts from his present seat. If
    // nothing is free he stays put and the delay is not used up.
    const int next = VEH_FindNextFreeSeat(player);
    if (next < 0)
        return;
    *lastSwitch = level.time;
    // Read before the unlink, which gives up the seat; the notifies below need the old number.
    const int old = G_VehicleSeatOfEntity(vehicle, player);
    VEH_UnlinkPlayer(player, 1, "VEH_SwitchClientToSeat");
    VEH_LinkPlayer(vehicle, player, next, 1);
    // Both notifies carry three values, and the count passed must match the pushes. The player's
    // names the vehicle and the vehicle's names the player.
    Scr_PushInt(next, SERVER_INSTANCE);
    Scr_PushInt(old, SERVER_INSTANCE);
    G_PushEntityToScript(vehicle);
    G_NotifyEntity(player, scr_const.change_seat, 3);
    Scr_PushInt(next, SERVER_INSTANCE);
    Scr_PushInt(old, SERVER_INSTANCE);
    G_PushEntityToScript(player);
    G_NotifyEntity(vehicle, scr_const.change_seat, 3);
    if (next == 0)
        G_NotifyEntity(player, scr_const.vehicle_driver, 0);
}

// False for an entity that is not a vehicle. A vehicle with no valid seats at all counts as full.
bool VEH_AllSeatsOccupied(const gentity *vehicle)
{
    if (!vehicle->vehicle)
        return false;
    const VehicleTypeDef *def = DefOf(vehicle);
    for (int seat = 0; seat < VEH_SEAT_COUNT; seat++)
        if (VEH_IsSeatValid(def, seat) && vehicle->vehicle->seatOccupant[seat] == VEH_FREE_RECORD)
            return false;
    return true;
}

bool VEH_AnySeatOccupied(const gentity *vehicle)
{
    if (!vehicle->vehicle)
        return false;
    // Any occupant counts here, client or not, and seats the definition does not use are looked at
    // as well.
    for (int occupant : vehicle->vehicle->seatOccupant)
        if (occupant != VEH_FREE_RECORD)
            return true;
    return false;
}

// Returns 0 front, 1 back, 2 left, 3 right or 4 for no side. The entity must have vehicle state,
// since DefOf reads it without a test.
int VEH_GetMantleSide(const gentity *vehicle, const gentity *other)
{
    const VehicleTypeDef *def = DefOf(vehicle);
    float dir[3];
    Math_SubtractVec3(other->r.currentOrigin, vehicle->r.currentOrigin, dir);
    Math_NormalizeVec3(dir, dir);
    float axis[3][3];
    Math_AnglesToAxisMatrix(vehicle->r.currentAngles, axis);
    // Both vectors have unit length, so the dot products are cosines and the mantleAngle limits
    // are compared as cosines, not degrees. With a front limit of 0.7, a player 30 degrees off the
    // nose gives 0.87 and is at the front. Height counts too: standing far above makes both values
    // small.
    const float f = std::clamp(Math_DotVec3(dir, axis[0]), -1.0f, 1.0f);
    const float l = std::clamp(Math_DotVec3(dir, axis[1]), -1.0f, 1.0f);
    // The order settles corners where two limits are passed at once: front and back win over the
    // sides, and right is tried before left.
    if (f > def->mantleAngleFront)
        return 0;
    if (-f > def->mantleAngleBack)
        return 1;
    if (-l > def->mantleAngleRight)
        return 3;
    if (l > def->mantleAngleLeft)
        return 2;
    return 4;
}
