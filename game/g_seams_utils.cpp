// Least forms of game functions that later work builds, which the entity
// utilities and the attach code already call.
#include "game/g_local.h"

// SEAM(game): the level-script load pass keeps the code offset of
// "corescripts/delete" main; until it does there is none, and no delete
// thread is started.
int G_DeleteScriptEntryPoint() { return 0; }

// SEAM(game): damage is applied by the combat code of a later issue
void G_InflictDamage(gentity *, gentity *, gentity *, const float *, const float *, int, int, int, int, int, int,
                     uint32_t, int)
{}

// SEAM(game): the client code's view-angle setter (with its delta angles and
// prone and turret limits); until it exists the player state takes the angles.
void G_SetPlayerViewAngles(gentity *ent, const float *angles)
{
    if (!ent->client)
        return;
    for (int i = 0; i < 3; i++)
        ent->client->ps.viewangles[i] = angles[i];
}
