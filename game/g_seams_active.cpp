// Operations of the client code that the client think calls, with the least
// behaviour it needs until they are built.
#include "game/g_local.h"

// SEAM(game): the player is placed where asked.
void G_SpawnClient(gentity *ent, const float *origin, const float *angles)
{
    GameClient *client = ent->client;
    client->ps.clientNum = static_cast<int>(ent - g_entities);
    client->ps.otherFlags = (client->ps.otherFlags | 0x4) & ~0x2;
    for (int i = 0; i < 3; i++)
    {
        client->ps.origin[i] = origin[i];
        ent->r.currentOrigin[i] = origin[i];
        client->ps.viewangles[i] = angles[i];
    }
}

// SEAM(game): the spectator returns to free look.
void G_StopFollowing(gentity *ent)
{
    GameClient *client = ent->client;
    client->spectatorclient = -1;
    client->killcamentity = -1;
    client->followedClient = -1;
    client->ps.otherFlags &= ~0x2;
    client->ps.clientNum = static_cast<int>(ent - g_entities);
}

// SEAM(game): the compass reports nobody.
int G_CompassPlayerInfo(gentity *, const float *, int) { return 0; }

// SEAM(game): gunners stay where the move left them.
void G_PositionVehicleGunner(gentity *, gentity *) {}

// SEAM(game): there is nobody to follow yet.
void Cmd_FollowCycle_f(gentity *, int) {}

// SEAM(game): the use buttons act on nothing yet.
void G_PlayerUse(gentity *) {}

// SEAM(game): no cursor hint is shown yet.
void G_UpdateCursorHints(gentity *) {}

// SEAM(game): no hud element exists yet.
void HudSlot_ClearPlayerArrays(GameClient *, int) {}

// SEAM(game): no mounted or deployed gun is near until turrets and deploying are built.
bool G_IsMountedWeaponNearby(const gentity *) { return false; }
