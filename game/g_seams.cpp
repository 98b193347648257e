// Operations of the game module that later work fills in, each with the
// least behaviour its callers need today: client connection and commands,
// map entity spawning, the combat and mover code.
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


// --- Clients and votes --------------------------------------------------------

// SEAM(game): no squad obituary reaches a client yet.
void G_SquadObituaryToClient(int, int, int) {}

// SEAM(game):
void G_SquadObituaryToSquad(int, int, int) {}

// --- Entity kinds ---------------------------------------------------------------------------------
// The step of movers runs the think itself.

// SEAM(game):
void G_MoverRunFrame(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game): the mover's reached handler does nothing yet.
void ScriptMover_Reached(gentity *) {}

// --- Built-ins ----------------------------------------------------------------------------------

// SEAM(game): no tag cache holds a tag name yet.
void G_ReleaseLevelString() {}
