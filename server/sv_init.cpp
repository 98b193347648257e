// The server's variables, the moment it becomes able to take clients, and the
// orderly end of a running server.
#include "server/sv_local.h"

#include "game/g_public.h"
#include "online/live_session.h"
#include "playersim/bg_public.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "filesystem/loc.h"

#include <climits>
#include <cstring>

const DvarRecord *sv_gametype;
const DvarRecord *sv_keywords;
const DvarRecord *sv_vxlsgerror;
const DvarRecord *sv_mapname;
const DvarRecord *sv_privateClients;
const DvarRecord *sv_maxclients;
const DvarRecord *sv_hostname;
const DvarRecord *sv_minPing;
const DvarRecord *sv_maxPing;
const DvarRecord *sv_floodProtect;
const DvarRecord *sv_showCommands;
const DvarRecord *sv_allowAnonymous;
const DvarRecord *sv_disableClientConsole;
const DvarRecord *sv_privatePassword;
const DvarRecord *sv_referencedZqdNames;
const DvarRecord *sv_voice;
const DvarRecord *sv_serverid;
const DvarRecord *sv_pure;
const DvarRecord *sv_rconPassword;
const DvarRecord *sv_fps;
const DvarRecord *sv_timeout;
const DvarRecord *sv_connectTimeout;
const DvarRecord *sv_showPingSpam;
const DvarRecord *sv_zombietime;
const DvarRecord *sv_reconnectlimit;
const DvarRecord *sv_packet_info;
const DvarRecord *sv_kickBanTime;
const DvarRecord *sv_botsRandomInput;
const DvarRecord *sv_botsPressAttackBtn;
const DvarRecord *sv_patchURL;

namespace
{
constexpr const char *MAXCLIENTS_DESCRIPTION = "The maximum number of clients that can connect to a server";

// The pair is always declared together, ui_maxclients first: its value is the
// maximum of sv_maxclients.
void SV_DeclareClientCount()
{
    const DvarRecord *uiMaxClients =
        Dvar_DeclareInt("ui_maxclients", 32, 1, MAX_CLIENTS,
                        DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO | DVAR_FLAG_LATCHED, MAXCLIENTS_DESCRIPTION);
    sv_maxclients = Dvar_DeclareInt("sv_maxclients", 32, 1, uiMaxClients->current.integer,
                                    DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO | DVAR_FLAG_LATCHED,
                                    MAXCLIENTS_DESCRIPTION);
}
} // namespace

void SV_RegisterDvars()
{
    sv_gametype = Dvar_DeclareString("g_gametype", "tdm", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_LATCHED,
                                     "Current game type");
    sv_keywords = Dvar_DeclareString("sv_keywords", "", DVAR_FLAG_SERVER_INFO, "Server keywords");
    sv_vxlsgerror = Dvar_DeclareBool("sv_vxlsgerror", false, DVAR_FLAG_NONE, "Volantis LSG error");
    sv_mapname = Dvar_DeclareString("mapname", "", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "Current map name");
    sv_privateClients = Dvar_DeclareInt("sv_privateClients", 0, 0, MAX_CLIENTS, DVAR_FLAG_SERVER_INFO,
                                        "Maximum number of private clients allowed on the server");
    SV_DeclareClientCount();
    sv_hostname = Dvar_DeclareString("sv_hostname", "ZeRUrAHost", DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO,
                                     "Host name of the server");
    sv_minPing = Dvar_DeclareInt("sv_minPing", 0, 0, 999, DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO,
                                 "Minimum ping allowed on the server");
    sv_maxPing = Dvar_DeclareInt("sv_maxPing", 0, 0, 999, DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO,
                                 "Maximum ping allowed on the server");
    sv_floodProtect = Dvar_DeclareInt("sv_floodprotect", 4, 0, INT_MAX, DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO,
                                      "Prevent malicious lagging by flooding the server with commands.  Is the number "
                                      "of client commands the server will process per 800ms.  0 means no flood "
                                      "protection.");
    sv_showCommands = Dvar_DeclareBool("sv_showCommands", false, DVAR_FLAG_NONE, "Print client commands in the log file");
    sv_allowAnonymous = Dvar_DeclareBool("sv_allowAnonymous", false, DVAR_FLAG_SERVER_INFO, "Allow anonymous access");
    sv_disableClientConsole = Dvar_DeclareBool("sv_disableClientConsole", false, DVAR_FLAG_SERVER_INFO,
                                               "Disallow remote clients from accessing the console");
    sv_privatePassword = Dvar_DeclareString("sv_privatePassword", "", DVAR_FLAG_NONE,
                                            "password for the privateClient slots");
    sv_referencedZqdNames = Dvar_DeclareString("sv_referencedZqdNames", "",
                                               DVAR_FLAG_SYSTEM_INFO | DVAR_FLAG_READ_ONLY,
                                               "Names of all referenced ZQD files");
    sv_voice = Dvar_DeclareBool("sv_voice", false, DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO | DVAR_FLAG_SYSTEM_INFO,
                                "Use server side voice communications");
    sv_serverid = Dvar_DeclareInt("sv_serverid", 0, INT_MIN, INT_MAX, DVAR_FLAG_SYSTEM_INFO | DVAR_FLAG_READ_ONLY,
                                  "Server identification");
    sv_pure = Dvar_DeclareBool("sv_pure", true, DVAR_FLAG_SERVER_INFO | DVAR_FLAG_SYSTEM_INFO,
                               "Cannot use modified ZQD files");
    sv_rconPassword = Dvar_DeclareString("rcon_password", "", DVAR_FLAG_NONE, "Password for the rcon command");
    sv_fps = Dvar_DeclareInt("sv_fps", 20, 10, 1000, DVAR_FLAG_NONE, "Server frames per second");
    sv_timeout = Dvar_DeclareInt("sv_timeout", 240, 0, 1800, DVAR_FLAG_NONE, "seconds without any message");
    sv_connectTimeout = Dvar_DeclareInt("sv_connectTimeout", 45, 0, 1800, DVAR_FLAG_NONE,
                                        "seconds without any message when a client is loading");
    sv_showPingSpam = Dvar_DeclareInt("sv_showPingSpam", 0, 0, 1, DVAR_FLAG_NONE, "Turns on ping info spam.");
    sv_zombietime = Dvar_DeclareInt("sv_zombietime", 2, 0, 1800, DVAR_FLAG_NONE,
                                    "seconds to sync messages after disconnect");
    sv_reconnectlimit = Dvar_DeclareInt("sv_reconnectlimit", 3, 0, 1800, DVAR_FLAG_ARCHIVE,
                                        "minimum seconds between connect messages");
    sv_packet_info = Dvar_DeclareBool("sv_packet_info", false, DVAR_FLAG_NONE,
                                      "Enable packet info debugging information");
    sv_kickBanTime = Dvar_DeclareFloat("sv_kickBanTime", 300.0f, 0.0f, 3600.0f, DVAR_FLAG_NONE,
                                       "Time in seconds for a player to be banned from the server after being kicked");
    sv_botsRandomInput = Dvar_DeclareBool("sv_botsRandomInput", false, DVAR_FLAG_NONE,
                                          "Allow testclients to randomly move and fire");
    sv_botsPressAttackBtn = Dvar_DeclareBool("sv_botsPressAttackBtn", true, DVAR_FLAG_NONE,
                                             "Allow testclients to press attack button");
    sv_patchURL = Dvar_DeclareString("sv_patchURL", "http://www.ironmarch.example/patch", DVAR_FLAG_NONE,
                                     "Where clients of an outdated version are sent for the latest patch");
}

void SV_Startup()
{
    SV_ResetOnlineSession();
    Dvar_AssignBoolByName("r_gfxopt_water_simulation", false);
    if (Dvar_LookupInt("dedicated") == 2)
    {
        Live_NetStart(1);
        while (Live_NetStatus() == LIVE_NET_STARTING)
            vxNetPump();
    }

    SV_DeclareClientCount();
    Dvar_ResetModifiedFlag(sv_maxclients);
    if (sv_maxclients->current.integer < 1)
        Dvar_AssignInt(sv_maxclients, 1);

    svs.numSnapshotEntities = NUM_SNAPSHOT_ENTITIES;
    svs.numSnapshotClients = 32 * sv_maxclients->current.integer * sv_maxclients->current.integer;
    svs.initialized = 1;
    if (const DvarRecord *running = Dvar_Lookup("sv_running"))
        Dvar_AssignBool(running, true);
}

void SV_PreShutdownHook() {}

void SV_ShutdownGameModule()
{
    Com_SyncBeforeWorldChange();
    svMap.state = SS_DEAD;
}

int SV_GameConsoleCommand()
{
    if (svMap.state != SS_GAME)
        return 0;
    return G_RunServerConsoleCommand() ? 1 : 0;
}

void SV_ShutdownServer(const char *reason)
{
    const DvarRecord *running = Dvar_Lookup("sv_running");
    if (!running || !running->current.enabled)
        return;
    if (!reason)
        reason = "";

    Com_SyncBeforeWorldChange();
    Com_PrintToChannel(CON_CHANNEL_SERVER, "----- Server Shutdown -----\n");
    const char *translated = Loc_TranslateIfEnabled(reason);
    const bool reasonIsKey = translated && translated[0];

    // Every client hears the final message twice, in case one is lost.
    for (int pass = 0; pass < 2; pass++)
    {
        for (ServerClient &client : svs.clients)
        {
            if (client.state <= CS_ZOMBIE || client.netchan.remoteAddress.type == ADDR_LOOPBACK)
                continue;
            char displayName[32];
            SV_ClientDisplayName(&client, displayName, sizeof(displayName));
            SV_SendDropNotice(&client, client.state, reason, reasonIsKey, displayName);
        }
    }

    SV_ShutdownGameModule();
    for (ServerClient &client : svs.clients)
    {
        if (client.state > CS_ZOMBIE)
            SV_DisconnectClient(&client, "EXE_DISCONNECTED", false);
    }
    SV_FreeAllClientResources();

    std::memset(&svMap, 0, sizeof(svMap));
    Dvar_AssignBool(running, false);
    std::memset(&svs, 0, sizeof(svs));
    bgs = nullptr;
    Com_PrintToChannel(CON_CHANNEL_SERVER, "---------------------------\n");
}
