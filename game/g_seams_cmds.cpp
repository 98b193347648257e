// Operations of other work that the client commands call, with the least
// behaviour they need until they are built.
#include "game/g_local.h"

// SEAM(game): placing a player moves the entity and its player state only.
void G_PlacePlayerAt(gentity *ent, const float *origin, const float *angles)
{
    G_SetEntityOrigin(ent, origin);
    if (ent->client)
    {
        for (int i = 0; i < 3; i++)
            ent->client->ps.origin[i] = origin[i];
        G_SetPlayerViewAngles(ent, angles);
    }
}
