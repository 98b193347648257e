// Operations of the game module that later work fills in, each with the
// least behaviour its callers need today: client connection and commands,
// map entity spawning, the combat, item, missile, mover, trigger, turret and
// hud code.
#include "game/g_scr_local.h"

#include "network/msg.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

#include <cstring>
#include <string>

// --- Map entities and the level's records ------------------------------------------------------

// SEAM(game): no turret exists yet.
void G_ClearTurrets() {}

// SEAM(game):
void G_FreeTurret(gentity *ent) { ent->turret = nullptr; }

// SEAM(game): no player corpse exists yet.
void G_FreePlayerCorpse(gentity *) {}

// SEAM(game): no missile attractor exists yet.
void Missile_ClearAttractors() {}

// SEAM(game):
void Missile_ForgetEntityAttractors(gentity *) {}

// --- Hud elements, clients and votes --------------------------------------------------------

// SEAM(game): no hud element exists yet.
void HudSlot_FreeAll() {}

// SEAM(game):
void G_CopyHudElemsToClient(GameClient *, int, int) {}

// SEAM(game): the firing axes are the view's.
void G_SetPlayerFireParams(gentity *, WeaponFireParams *) {}

// SEAM(game): no flame stream is kept yet.
void G_UpdateFlameEmitter(gentity *, const WeaponFireParams *) {}

// SEAM(game):
void G_ResetPlayerTriggerMarkers() {}

// SEAM(game): no vote is called yet.
void G_ResolveVote() {}

// SEAM(game):
void G_SendScoreboard(gentity *) {}

namespace
{
GameClientCommandWatcher g_clientCommandWatcher;
}

// SEAM(game): the command is only shown to a watching test.
void G_DispatchClientCommand(int clientNum)
{
    if (g_clientCommandWatcher)
        g_clientCommandWatcher(clientNum);
}

void G_StandinWatchClientCommands(GameClientCommandWatcher watcher) { g_clientCommandWatcher = watcher; }

// SEAM(game): no squad obituary reaches a client yet.
void G_SquadObituaryToClient(int, int, int) {}

// SEAM(game):
void G_SquadObituaryToSquad(int, int, int) {}

// --- Entity kinds ---------------------------------------------------------------------------------
// The steps of missiles, items, corpses and movers run the think themselves.

// SEAM(game):
void G_MissileRunFrame(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game):
void G_RunItem(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game):
void G_RunCorpse(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game):
void G_MoverRunFrame(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game): the handlers of triggers, movers, missiles, items, players and
// turrets do nothing yet.
void G_TriggerTouch(gentity *, gentity *, int) {}
void G_HurtTriggerTouch(gentity *, gentity *, int) {}
void G_DamageTriggerUse(gentity *, gentity *, gentity *) {}
void G_DamageTriggerPain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void G_DamageTriggerDie(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void ScriptMover_Reached(gentity *) {}
void G_MissileExplode(gentity *) {}
void G_ItemTouch(gentity *, gentity *, int) {}
void G_TurretInitThink(gentity *) {}
void G_TurretIdleThink(gentity *) {}
void G_TurretUse(gentity *, gentity *, gentity *) {}
void G_TurretController(const gentity *, int *) {}
void G_DroppedItemThink(gentity *) {}
void FinishSpawningItem(gentity *) {}

// --- Built-ins ----------------------------------------------------------------------------------

// SEAM(game): no tag cache holds a tag name yet.
void G_ReleaseLevelString() {}

// SEAM(game): the hint config strings are not kept yet: nothing is
// registered and every text reports the first slot.
int G_HintStringIndex(int *slot, const char *)
{
    *slot = 0;
    return 1;
}

// SEAM(game): grenades have no dvars to declare yet.
void Grenade_RegisterDvars() {}
