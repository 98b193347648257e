// The game module's life for a map: started at map start, restarted in place
// by a fast restart, stopped before the next map and at shutdown, and the
// check of the game type the map is started with.
#include "server/sv_local.h"

#include "filesystem/snd_alias.h"

#include "game/game.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

namespace
{
bool sv_gameModuleRunning;

}  // namespace

void SV_InitGameModule(int restart, int keepPersistent)
{
    G_ResetEntityStringCursor();
    SV_ResetSkeletonArena();
    G_InitGame(svs.time, Sys_AbsoluteMilliseconds(), restart, keepPersistent);
    if (Dvar_GetInt(com_dedicated))
    {
        // by name: "scr_player_sprinttime" is made by the game type's scripts, read once per game start.
        const float sprintTime = Dvar_LookupFloat("scr_player_sprinttime");
        Dvar_AssignTextByNameWithSource("player_sprintTime", Com_FormatTemp("%f", sprintTime), DVAR_SOURCE_SERVER,
                                        DVAR_FLAG_NONE);
    }
    for (int i = 0; i < SV_MaxClients(); i++)
        svs.clients[i].gentity = nullptr;
    if (Dvar_GetInt(com_dedicated))
        Dvar_Dump(CON_CHANNEL_LOGFILEONLY, nullptr);
}

void SV_InitGameProgs(int keepPersistent)
{
    sv_gameModuleRunning = true;
    SV_InitGameModule(0, keepPersistent);
}

void SV_RestartGameProgs(int keepPersistent)
{
    Com_SyncBeforeWorldChange();
    ShutdownGame(0);
    SV_InitGameModule(1, keepPersistent);
}

void SV_ShutdownGameModule()
{
    Com_SyncBeforeWorldChange();
    svMap.state = SS_DEAD;
    // The map's alias lists go with the map.
    Com_UnloadSoundAliases(2);
    if (sv_gameModuleRunning)
    {
        ShutdownGame(1);
        sv_gameModuleRunning = false;
    }
}

void SV_ValidateGameType()
{
    sv_gametype = Dvar_DeclareString("g_gametype", "tdm", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_LATCHED, "Game Type");
    const char *source = sv_gametype->current.string;
    if (SV_IsRunning() && G_GetKeepPersistentData())
        source = svMap.gametype;
    char gametype[64];
    I_CopyBounded(gametype, source ? source : "", sizeof(gametype));
    I_LowerCase(gametype);
    if (!G_IsGameTypeKnown(gametype))
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "g_gametype %s is not a valid gametype, defaulting to dm\n", gametype);
        I_CopyBounded(gametype, "dm", sizeof(gametype));
    }
    Dvar_AssignText(sv_gametype, gametype);
}

int SV_GetInitialSessionTeam() { return 0; }

void SV_SessionTeamChanged(int, int) {}
