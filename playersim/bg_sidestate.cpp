// What movement keeps of each client slot beside the networked player state:
// the scripted-animation end, the death view yaw, the weapon mount offer and
// the legs' turn in place, and their reset when a new player takes the slot.
#include "playersim/bg_local.h"

#include <cstring>

namespace
{
PlayerMoveSideState bg_sideStates[BG_MAX_CLIENTS];
PlayerMoveSideState bg_sideScratch;
}  // namespace

PlayerMoveSideState *BG_PlayerSideState(int clientNum)
{
    if (clientNum < 0 || clientNum >= BG_MAX_CLIENTS)
        return &bg_sideScratch;
    return &bg_sideStates[clientNum];
}

void BG_ResetClientSlot(int clientNum)
{
    std::memset(BG_PlayerSideState(clientNum), 0, sizeof(PlayerMoveSideState));
    BG_SetClientNeedsRevive(clientNum, false);
}
