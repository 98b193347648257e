// The script fields of game objects: the entity field table, through which
// map keys become entity fields and scripts read and assign them.
#include "game/g_scr_local.h"

#include "script/script.h"
#include "server/server.h"

#include <cstddef>

namespace
{
constexpr int PLAYER_STAT_HEALTH = 0;
}  // namespace

// The row order is the field index scripts use for the entity class.
const EntityFieldDef entityFields[ENTITY_FIELD_COUNT] = {
    {"classname", offsetof(gentity, classname), F_STRING, G_ReadOnlyEntityField},
    {"origin", offsetof(gentity, r.currentOrigin), F_VECTOR, G_SetOriginField},
    {"model", offsetof(gentity, model), F_MODEL, G_ReadOnlyEntityField},
    {"spawnflags", offsetof(gentity, spawnflags), F_INT, G_ReadOnlyEntityField},
    {"target", offsetof(gentity, target), F_STRING, nullptr},
    {"targetname", offsetof(gentity, targetname), F_STRING, nullptr},
    {"script_noteworthy", offsetof(gentity, script_noteworthy), F_STRING, nullptr},
    {"count", offsetof(gentity, count), F_INT, nullptr},
    {"health", offsetof(gentity, health), F_INT, G_SetHealthField},
    {"dmg", offsetof(gentity, dmg), F_INT, nullptr},
    {"angles", offsetof(gentity, r.currentAngles), F_VECTOR, G_SetAnglesField},
    {"birthtime", offsetof(gentity, birthtime), F_INT, G_ReadOnlyEntityField},
};

void G_ReadOnlyEntityField(gentity *, int) { Scr_RaiseServerError("Tried to set a read only entity field", false); }

void G_SetOriginField(gentity *ent, int)
{
    float origin[3];
    Scr_ArgVector(0, origin, 0);
    G_SetEntityOrigin(ent, origin);
    if (ent->r.linked)
        SV_AddEntityToWorld(ent);
}

void G_SetAnglesField(gentity *ent, int)
{
    float angles[3];
    Scr_ArgVector(0, angles, 0);
    G_SetEntityAngles(ent, angles);
}

void G_SetHealthField(gentity *ent, int)
{
    ent->health = Scr_ArgInt(0, 0);
    if (ent->client)
        ent->client->ps.stats[PLAYER_STAT_HEALTH] = ent->health;
    else
        ent->maxhealth = ent->health;
}

void G_RegisterEntityFields()
{
    for (int row = 0; row < ENTITY_FIELD_COUNT; row++)
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, entityFields[row].name, uint32_t(row), 0);
}

// SEAM(game): "getent" and "getentarray" find nothing yet.
void GScr_GetEnt() {}
void GScr_GetEntArray() {}
