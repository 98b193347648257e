// The entity methods that hide an entity from clients or show it to some,
// and those that mark aim-assist targets and stable missile targets.  A
// hidden entity is either not drawn (the entity-state flag) or not sent at
// all (the client mask, one bit per client).
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"

#include "script/script.h"
#include "server/server.h"
#include "vehicles/vehicles.h"

#include <cstdint>

namespace
{
constexpr int SERVER_INSTANCE = 0;
constexpr int EF_NODRAW = 0x20;
constexpr int EF_AIM_ASSIST = 0x800;
constexpr int SVF_VISIBLE_TO_SQUAD = 0x80;
constexpr int FL_STABLE_MISSILE_TARGET = 0x20000;

void SetClientMask(gentity *ent, uint32_t bits)
{
    ent->r.clientMask[0] = bits;
    ent->r.clientMask[1] = bits;
}

void ShowToClient(gentity *ent, int clientNum) { ent->r.clientMask[clientNum >> 5] &= ~(1u << (clientNum & 31)); }

// The not-drawn flag of the entity, and of a player's own state.
void SetNoDraw(gentity *ent, bool on)
{
    if (on)
        ent->s.lerp.eFlags |= EF_NODRAW;
    else
        ent->s.lerp.eFlags &= ~EF_NODRAW;
    if (!ent->client)
        return;
    if (on)
        ent->client->ps.eFlags |= EF_NODRAW;
    else
        ent->client->ps.eFlags &= ~EF_NODRAW;
}

// The entity of an aim-assist method: only brush models are targets.
gentity *AimAssistEntity(uint32_t entref)
{
    gentity *ent = G_MethodEntity(entref);
    if (!ent->r.bmodel)
    {
        Scr_RaiseError("Currently only supported on entities with brush models", SERVER_INSTANCE);
        return nullptr;
    }
    return ent;
}
}  // namespace

void ScriptEntCmd_setvisibletosquad(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
    {
        Scr_RaiseArgError(0, "setvisibletosquad requires squad number as parameter. ", SERVER_INSTANCE);
        return;
    }
    const int squad = Scr_ArgInt(0, SERVER_INSTANCE);
    SetClientMask(ent, UINT32_MAX);
    ent->r.svFlags |= SVF_VISIBLE_TO_SQUAD;
    for (int i = 0; i < level.maxclients && i < MAX_GAME_CLIENTS; i++)
    {
        const gentity &player = g_entities[i];
        if (!player.client)
            continue;
        const int clientNum = player.client->ps.clientNum;
        if (clientNum >= 0 && clientNum < MAX_GAME_CLIENTS && Squad_GetClientSquadState(clientNum) == squad)
            ShowToClient(ent, clientNum);
    }
}

void ScriptEntCmd_setstablemissile(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const int on = Scr_ArgInt(0, SERVER_INSTANCE);
    if (ent->s.eType != ET_PLAYER)
    {
        Scr_RaiseError("Type should be a player", SERVER_INSTANCE);
        return;
    }
    if (on)
        ent->flags |= FL_STABLE_MISSILE_TARGET;
    else
        ent->flags &= ~FL_STABLE_MISSILE_TARGET;
}

void ScriptEntCmd_show(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    SetNoDraw(ent, false);
    SetClientMask(ent, 0);
}

void ScriptEntCmd_hide(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    SetNoDraw(ent, true);
    SetClientMask(ent, UINT32_MAX);
    if (ent->s.eType == ET_VEHICLE)
        VEH_HideVehicle(ent);
}

void ScriptEntCmd_ghost(uint32_t entref, int) { SetNoDraw(G_MethodEntity(entref), true); }

void ScriptEntCmd_showtoplayer(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const int clientNum = G_EntityNumber(G_ScriptArgEntity(0));
    if (clientNum >= MAX_GAME_CLIENTS)
    {
        Scr_RaiseError("showToClient error: param must be a client entity\n", SERVER_INSTANCE);
        return;
    }
    ent->s.lerp.eFlags &= ~EF_NODRAW;
    ShowToClient(ent, clientNum);
}

void ScriptEntCmd_enableaimassist(uint32_t entref, int)
{
    if (gentity *ent = AimAssistEntity(entref))
        ent->s.lerp.eFlags |= EF_AIM_ASSIST;
}

void ScriptEntCmd_disableaimassist(uint32_t entref, int)
{
    if (gentity *ent = AimAssistEntity(entref))
        ent->s.lerp.eFlags &= ~EF_AIM_ASSIST;
}
