// Operations of the game module that later work fills in, each with the
// least behaviour its callers need today: client connection and commands,
// map entity spawning, the combat and turret code.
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

// --- Clients and votes --------------------------------------------------------

// SEAM(game): no squad obituary reaches a client yet.
void G_SquadObituaryToClient(int, int, int) {}

// SEAM(game):
void G_SquadObituaryToSquad(int, int, int) {}

// --- Entity kinds ---------------------------------------------------------------------------------
// The step of corpses runs the think itself.

// SEAM(game):
void G_RunCorpse(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game): the handlers of turrets do nothing yet.
void G_TurretInitThink(gentity *) {}
void G_TurretIdleThink(gentity *) {}
void G_TurretUse(gentity *, gentity *, gentity *) {}
void G_TurretController(const gentity *, int *) {}

// --- Built-ins ----------------------------------------------------------------------------------

// SEAM(game): no tag cache holds a tag name yet.
void G_ReleaseLevelString() {}
