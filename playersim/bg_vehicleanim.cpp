// Player vehicle animations: entering, leaving and changing seats played as
// stages of the VEHICLE_ENTRY, VEHICLE_CHANGE_SEAT and VEHICLE_EXIT events,
// with one staging record per client.
#include "playersim/bg_local.h"

#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>

namespace
{
// Plays seat animations in stages. On each call VehAnim_Move compares the stage in the player
// state with the one last played in the client's record. When they differ, VehAnim_PlayStage
// stores the vehicle, seats and stage as animation conditions, then looks up and runs the event's
// command. The record carries seats, tag and result between calls.
const DvarRecord *vehanim_enable;
const DvarRecord *vehanim_debug;

// One entry per client number and a spare one for callers without a record.
VehAnimState vehAnimStates[65];

void ResetEntry(VehAnimState *state)
{
    // Seat 0 is valid, so -1 marks no seat. The tag, legsAnim and initialized are left as they
    // were.
    state->seatFrom = -1;
    state->seatTo = -1;
    state->stage = 0;
    state->result = 0;
}

// Seat 3 gives 8. Seats outside 0 to 63 give no bit, which also keeps the shift within the width
// of the type.
uint64_t SeatBit(int seat) { return seat >= 0 && seat < 64 ? uint64_t{1} << seat : 0; }
}  // namespace

void VehAnim_RegisterDvars()
{
    vehanim_enable = Dvar_DeclareBool("vehanim_enable", true, 0x180, "Enable player vehicle anims");
    vehanim_debug = Dvar_DeclareBool("vehanim_debug", false, 0x180, "Show debug information for vehicle anims");
}

// Zeroed seats would read as seat 0, but initialized is cleared too, so VehAnim_Move sets them to
// -1 before use.
void VehAnim_ClearTables() { std::memset(vehAnimStates, 0, sizeof(vehAnimStates)); }

VehAnimState *VehAnim_GetState(PlayerMoveRecord *pm, int clientNum)
{
    if (!pm || clientNum < 0 || clientNum >= 64)
        return &vehAnimStates[64];
    return &vehAnimStates[clientNum];
}

uint16_t VehAnim_GetTag(bool useSpare, int clientNum)
{
    if (!Dvar_GetBool(vehanim_enable))
        return 0;
    const VehAnimState *state =
        useSpare || clientNum < 0 || clientNum >= 64 ? &vehAnimStates[64] : &vehAnimStates[clientNum];
    return state->tag;
}

// Returns 1 once a command is found, even if running it then fails, and 0 when the vehicle has no
// index or the event has no command.
int VehAnim_PlayStage(PlayerMoveRecord *pm, VehAnimState *state, int stage)
{
    PlayerNetState *ps = pm->playerState;
    const PlayerMoveCallbacks *callbacks = PM_Callbacks(pm->callbackRow);
    const uint16_t name =
        callbacks->vehicleAnimIndex ? callbacks->vehicleAnimIndex(ps->clientNum, ps->viewlocked_entNum) : 0;
    const int vehicle = name ? BG_VehicleIndexForName(name) : -1;
    if (vehicle < 0)
        return 0;
    const int client = ps->clientNum;
    BG_StoreClientAnimCondition(client, ANIM_COND_VEHICLE_NAME, static_cast<uint64_t>(vehicle));
    BG_StoreClientAnimCondition(client, ANIM_COND_VEHICLE_SEAT_TO, SeatBit(state->seatTo));
    BG_StoreClientAnimCondition(client, ANIM_COND_VEHICLE_SEAT_FROM, SeatBit(state->seatFrom));
    if (state->seatFrom < 0)
        BG_StoreClientAnimCondition(client, ANIM_COND_VEHICLE_ENTRY_POS, static_cast<uint32_t>(ps->vehicleEntryPoint));
    // Exit stages start at 8 and are renumbered from 1: stage 8 is stored as 1 and 9 as 2, while 7
    // stays 7.
    BG_StoreClientAnimCondition(client, ANIM_COND_VEHICLE_ANIM_STAGE,
                                static_cast<uint32_t>(stage < 8 ? stage : stage - 7));
    // The exit test comes first because a leaving player can still have a seatFrom. Below stage 8,
    // no seatFrom means an entry.
    const int event = stage >= 8            ? ANIM_ET_VEHICLE_EXIT
                      : state->seatFrom < 0 ? ANIM_ET_VEHICLE_ENTRY
                                            : ANIM_ET_VEHICLE_CHANGE_SEAT;
    const AnimScriptCommand *command = BG_GetEventCommand(ps, event);
    if (!command)
        return 0;
    // The player simulation keeps the tag; linking the player to it is the
    // game's, which owns the entity records the link callback takes.
    if (command->tagName)
        state->tag = command->tagName;
    // The toggle bit is masked off, so the record holds the plain animation number.
    if (BG_ExecuteCommand(ps, command, true, false, true) >= 0)
        state->legsAnim = ps->legsAnim & ~ANIM_TOGGLEBIT;
    return 1;
}

int VehAnim_Move(PlayerMoveRecord *pm)
{
    if (!Dvar_GetBool(vehanim_enable) || pm->callbackRow != 1)
        return 0;
    if (Dvar_GetBool(vehanim_debug))
        Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP, "VehAnim_Move() begin.\n");
    PlayerNetState *ps = pm->playerState;
    VehAnimState *state = VehAnim_GetState(pm, ps->clientNum);
    if (!state->initialized)
    {
        state->seatFrom = -1;
        state->seatTo = -1;
        state->initialized = 1;
    }
    // Cleared on each enabled call, so a request of 2 comes only from a stage that failed in this
    // call.
    pm->vehicleAnimRequest = 0;
    if ((ps->eFlags & 0x4000) && (ps->eFlags & 0x10000))
    {
        // A stage that has played out moves on to the next one once.
        for (int pass = 0; pass < 2; pass++)
        {
            if (ps->vehicleAnimStage != state->stage)
            {
                // Must be set before VehAnim_PlayStage, which chooses between entry and seat
                // change by it.
                state->seatFrom = ps->vehiclePos;
                if (VehAnim_PlayStage(pm, state, ps->vehicleAnimStage))
                {
                    // Recorded only on success. After a failure the stages still differ, so the
                    // next call tries again.
                    state->stage = ps->vehicleAnimStage;
                    state->result = 0;
                }
                else
                {
                    state->result = 2;
                    pm->vehicleAnimRequest = 2;
                    state->seatTo = state->seatFrom;
                }
                break;
            }
            // A stage counts as played out once both timers are at 199 or less. With timers 150
            // and 0 at stage 2, this pass raises the stage to 3 and the second pass plays it in
            // the same call.
            if (ps->legsTimer > 199 || ps->torsoTimer > 199)
                break;
            ps->vehicleAnimStage++;
        }
    }
    else
    {
        // The two flags reset different things: losing 0x10000 restarts the stage count, losing
        // 0x4000 clears the record. With only 0x10000 lost, the last result is still returned.
        if (!(ps->eFlags & 0x10000))
            ps->vehicleAnimStage = 0;
        if (!(ps->eFlags & 0x4000))
        {
            ResetEntry(state);
            return 0;
        }
    }
    return state->result;
}

void VehAnim_ApplyRootMotion(const EntityNetState *, ClientAnimInfo *ci, float *position, float *angles)
{
    const PlayerAnim *anim = ci->legs.animation;
    if (!anim || !ci->tree || !bgs->animSet)
        return;
    // The subtraction is valid only because the legs animation points into bgs->anims.
    const int index = static_cast<int>(anim - bgs->anims);
    // Holds the sine and cosine of half the yaw, hence the doubling below: 0.7071 and 0.7071 give
    // 45 degrees, a turn of 90.
    float rotation[2];
    float translation[3];
    XAnim_CalcDeltaAtTime(bgs->animSet, index, XAnim_TimeOfAnim(ci->tree, index), rotation, translation);
    float axis[3][3];
    Math_AnglesToAxisMatrix(angles, axis);
    // The translation is in the animation's own axes and is turned by the angles as passed in, so
    // the yaw may change only afterwards. At yaw 90, a forward 10 adds 10 to y.
    for (int i = 0; i < 3; i++)
        position[i] += translation[0] * axis[0][i] + translation[1] * axis[1][i] + translation[2] * axis[2][i];
    // The delta rotation is (0, 0, z, w) about the up axis.
    angles[1] = Math_WrapAngle360(angles[1] + 2.0f * std::atan2(rotation[0], rotation[1]) * 180.0f / 3.14159265f);
}
