// Operations of other work that the combat code calls, each with the least
// behaviour it needs until that work exists.
#include "game/g_local.h"

#include "playersim/playersim.h"

// SEAM(game): no turret exists yet.
void G_ClientStopUsingTurret(gentity *) {}

// SEAM(game): the spawn-point scoring's team test, on the clients' teams.
bool G_ClientsShareTeam(const gentity *a, const gentity *b)
{
    return a->client && b->client && a->client->clientState.team != 0 &&
           a->client->clientState.team == b->client->clientState.team;
}
