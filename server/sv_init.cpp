// The server's variables, the moment it becomes able to take clients, the
// start of every map, and the orderly end of a running server.
#include "server/sv_local.h"

#include "collision/collision.h"
#include "database/database.h"
#include "filesystem/filesystem.h"
#include "filesystem/fs_os.h"
#include "filesystem/loc.h"
#include "filesystem/snd_alias.h"
#include "game/game.h"
#include "online/online.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_frame.h"
#include "universal/com_gamedata.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#include <cstring>

// Registers the server's dvars, brings the server up, starts each map and shuts everything down
// again. SV_RegisterDvars has to run first, because the other functions read the dvar pointers it
// fills in. SV_StartMap is the main path: it stops the old game, zeroes svMap, goes through
// SV_Startup on a stopped server or SV_ChangeMaxClients on a running one, loads the world, starts
// the game, captures baselines and takes the remaining clients back in. svs, with its clients and
// clock, lives on from map to map, while svMap is wiped for each; SV_ShutdownServer clears both.
const DvarRecord *sv_gametype;
const DvarRecord *sv_keywords;
const DvarRecord *sv_vxlsgerror;
const DvarRecord *sv_mapname;
const DvarRecord *sv_clientSideBullets;
const DvarRecord *sv_clientSideVehicles;
const DvarRecord *penetrationCount;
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
const DvarRecord *sv_maxRate;
const DvarRecord *sv_padPackets;
const DvarRecord *sv_showAverageBPS;
const DvarRecord *sv_debugRate;
const DvarRecord *sv_debugReliableCmds;
const DvarRecord *sv_clientArchive;
const DvarRecord *sv_mapRotation;
const DvarRecord *sv_mapRotationCurrent;
const DvarRecord *sv_allowDownload;
const DvarRecord *sv_wwwDownload;
const DvarRecord *sv_wwwBaseURL;
const DvarRecord *sv_wwwDlDisconnected;
const DvarRecord *sv_cheats;
const DvarRecord *sv_nextmap;
const DvarRecord *sv_cheatUnlockValue;

namespace
{
constexpr const char *MAXCLIENTS_DESCRIPTION = "The maximum number of clients that can connect to a server";
constexpr uint16_t ARCHIVE_SERVER_INFO = DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO;
constexpr uint16_t SYSTEM_INFO_READ_ONLY = DVAR_FLAG_SYSTEM_INFO | DVAR_FLAG_READ_ONLY;
// Three frames of 100 ms: every map start moves svs.time on by 300 ms before the baselines are
// taken.
constexpr int SETTLING_FRAMES = 3;
constexpr int SETTLING_FRAME_MSEC = 100;
constexpr int LOADING_NEW_MAP_WAIT_MSEC = 250;

// These lists are filled by SV_SetPureDvars at each map start and reach the clients through the
// system info config string.
const DvarRecord *sv_zqds;
const DvarRecord *sv_zqdNames;
const DvarRecord *sv_referencedZqds;
const DvarRecord *sv_referencedFFCheckSums;
const DvarRecord *sv_referencedFFNames;

// The hunk usage "hunkusage.dat" records for the running map's BSP path;
// -1 when none was found.
int32_t sv_expectedHunkUsage = -1;

// The pair is always declared together, ui_maxclients first: its value is the
// maximum of sv_maxclients.
void SV_DeclareClientCount()
{
    // Its current value, not its default, caps the second declaration: with ui_maxclients at 24,
    // sv_maxclients may range from 1 to 24.
    const DvarRecord *uiMaxClients =
        Dvar_DeclareInt("ui_maxclients", 32, 1, MAX_CLIENTS,
                        DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO | DVAR_FLAG_LATCHED, MAXCLIENTS_DESCRIPTION);
    sv_maxclients =
        Dvar_DeclareInt("sv_maxclients", 32, 1, uiMaxClients->current.integer,
                        DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO | DVAR_FLAG_LATCHED, MAXCLIENTS_DESCRIPTION);
}

// Has to run again whenever sv_maxclients changes, since the client ring is sized from it;
// SV_Startup and SV_ChangeMaxClients both call it last, once the count is final.
void SV_SetSnapshotRingSizes()
{
    svs.numSnapshotEntities = NUM_SNAPSHOT_ENTITIES;
    // Grows with the square of the client count, as each of n clients may need up to n client
    // records in a snapshot: 32 clients give 32 * 32 * 32 = 32768 records, 64 clients give 131072.
    svs.numSnapshotClients = 32 * sv_maxclients->current.integer * sv_maxclients->current.integer;
}

// The high four bits count map starts and are never 0 once a map ran.
void SV_AdvanceServerIdForMap()
{
    // Adds one to the high four bits and keeps the low four: 0x15 becomes 0x25. From 0xF3 the sum
    // is 0x103, which the mask cuts to 0x03; the high bits are then 0, so a second step gives
    // 0x13.
    int id = (sv_serverId + 16) & 0xFF;
    if (!(id & 0xF0))
        id = (id + 16) & 0xFF;
    // The variable and the dvar must stay equal: the server compares against the variable, while
    // the dvar carries the value out with the system info.
    sv_serverId = id;
    Dvar_AssignInt(sv_serverid, sv_serverId);
}

// Runs while the old map is still up, so the clients learn of the change before its game is
// stopped. The game type sent is the one SV_ValidateGameType has just settled.
void SV_TellClientsOfNewMap(const char *mapName)
{
    // The heading, the second line break and the terminator take 16 bytes, which leaves 48 for the
    // map name and the game type together.
    char text[64];
    Com_FormatBuffer(text, sizeof(text), "loadingnewmap\n%s\n%s", mapName, Dvar_GetString(sv_gametype));
    for (ServerClient &client : svs.clients)
    {
        // Clients that are merely CS_CONNECTED are left out: they have not been sent a game state
        // yet and so have no map to leave.
        if (client.state == CS_CLIENTLOADING || client.state == CS_ACTIVE)
            NET_SendOutOfBandText(NS_SERVER, client.netchan.remoteAddress, text);
    }
    NET_WaitForInput(LOADING_NEW_MAP_WAIT_MSEC);
}

// Lets the freshly started game run a little before SV_CreateBaselines copies its entities, so
// that the baselines hold the state after these frames and not the one right after spawning.
void SV_RunSettlingFrames()
{
    for (int i = 0; i < SETTLING_FRAMES; i++)
    {
        // The clock moves before the frame runs, so each game frame sees a time 100 ms later than
        // the one before.
        svs.time += SETTLING_FRAME_MSEC;
        SV_RunGameFrame();
    }
}

// Has to run before SV_SetSystemInfoConfigstring in SV_StartMap: all of these dvars are system
// info, and a later change would miss the string built there.
void SV_SetPureDvars()
{
    if (Dvar_GetBool(sv_pure))
    {
        const char *sums = "";
        const char *names = "";
        FS_LoadedArchiveLists(&sums, &names);
        // Only warns: the map start goes on, with an empty checksum list.
        if (!sums[0])
            Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: sv_pure set but no ZQD files loaded\n");
        Dvar_AssignText(sv_zqds, sums);
        Dvar_AssignText(sv_zqdNames, names);
    }
    else
    {
        // Clears what an earlier map may have left here while sv_pure was on; otherwise clients
        // would still see the old lists.
        Dvar_AssignText(sv_zqds, "");
        Dvar_AssignText(sv_zqdNames, "");
    }
    const char *sums = "";
    const char *names = "";
    // The referenced lists are filled whether sv_pure is on or off; the switch governs the loaded
    // lists alone.
    FS_ReferencedArchiveLists(&sums, &names);
    Dvar_AssignText(sv_referencedZqds, sums);
    Dvar_AssignText(sv_referencedZqdNames, names);
    Dvar_AssignText(sv_referencedFFCheckSums, DB_ListLoadedZoneSizes());
    Dvar_AssignText(sv_referencedFFNames, DB_ListLoadedZoneNames());
}

// Runs at the end of SV_StartMap, after svMap was zeroed and the game started. When no multiplier
// can be fetched, the fields in svMap stay 0 and the scale dvars keep their values.
void SV_ApplyExperienceScale()
{
    int flags = 0;
    int multiplier = 1;
    if (!SV_FetchXpMultiplier(&flags, &multiplier))
        return;
    svMap.xpFlags = static_cast<uint8_t>(flags);
    svMap.xpMultiplier = static_cast<uint32_t>(multiplier);
    Com_PrintToChannel(CON_CHANNEL_SERVER, "\nCollectors: %s      Everyone: %s\t\tMultiplier: %u\n",
                       (flags & 1) ? "TRUE" : "FALSE", (flags & 2) ? "TRUE" : "FALSE",
                       static_cast<unsigned>(multiplier));
    // Bit 0 wins over bit 1: flags 3 with multiplier 2 sets scr_xpcollectorsscale to 2 and leaves
    // scr_xpscale alone. With neither bit set, the values are recorded in svMap but no scale
    // changes.
    if (flags & 1)
        Dvar_AssignIntByName("scr_xpcollectorsscale", multiplier);
    else if (flags & 2)
        Dvar_AssignIntByName("scr_xpscale", multiplier);
}
}  // namespace

// On a first map start this turns true halfway through SV_StartMap, when SV_Startup sets the dvar,
// so tests before and after that call give different answers.
bool SV_IsRunning() { return Dvar_GetBool(com_svRunning); }

void SV_RegisterDvars()
{
    SV_AddOperatorCommandSet();

    sv_gametype =
        Dvar_DeclareString("g_gametype", "tdm", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_LATCHED, "Current game type");
    sv_keywords = Dvar_DeclareString("sv_keywords", "", DVAR_FLAG_SERVER_INFO, "Server keywords");
    sv_vxlsgerror = Dvar_DeclareBool("sv_vxlsgerror", false, DVAR_FLAG_NONE, "Volantis LSG error");
    // Default, minimum and maximum are the same number, so the dvar can hold nothing but
    // PROTOCOL_VERSION.
    Dvar_DeclareInt("protocol", PROTOCOL_VERSION, PROTOCOL_VERSION, PROTOCOL_VERSION,
                    DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "Protocol version");
    sv_mapname = Dvar_DeclareString("mapname", "", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "Current map name");
    sv_privateClients = Dvar_DeclareInt("sv_privateClients", 0, 0, MAX_CLIENTS, DVAR_FLAG_SERVER_INFO,
                                        "Maximum number of private clients allowed on the server");
    // Declared here for the first time and again in SV_Startup and SV_ChangeMaxClients, where the
    // count is settled for the coming map.
    SV_DeclareClientCount();
    sv_hostname = Dvar_DeclareString("sv_hostname", "ZeRUrAHost", ARCHIVE_SERVER_INFO, "Host name of the server");
    sv_clientSideBullets = Dvar_DeclareBool("sv_clientSideBullets", true, DVAR_FLAG_SYSTEM_INFO,
                                            "If true, clients will synthesize tracers and bullet impacts");
    sv_clientSideVehicles =
        Dvar_DeclareBool("sv_clientSideVehicles", true, DVAR_FLAG_SYSTEM_INFO,
                         "If true, vehicles will be predicted on the client reducing response time");
    penetrationCount = Dvar_DeclareInt("penetrationCount", 5, 0, 5, DVAR_FLAG_SERVER_INFO,
                                       "Maximum number of private clients allowed on the server");
    Dvar_DeclareFloat("fxfrustumCutoff", 1000.0f, 0.0f, 5000.0f, DVAR_FLAG_SERVER_INFO,
                      "Hit effects that are more than <this value> outside of the frustum will be culled.");
    sv_maxRate = Dvar_DeclareInt("sv_maxRate", 5000, 0, 25000, ARCHIVE_SERVER_INFO, "Maximum bit rate");
    sv_minPing = Dvar_DeclareInt("sv_minPing", 0, 0, 999, ARCHIVE_SERVER_INFO, "Minimum ping allowed on the server");
    sv_maxPing = Dvar_DeclareInt("sv_maxPing", 0, 0, 999, ARCHIVE_SERVER_INFO, "Maximum ping allowed on the server");
    sv_floodProtect = Dvar_DeclareInt(
        "sv_floodprotect", 4, 0, INT_MAX, ARCHIVE_SERVER_INFO,
        "Prevent malicious lagging by flooding the server with commands.  Is the number of client commands the server will process per 800ms.  0 means no flood protection.");
    sv_showCommands =
        Dvar_DeclareBool("sv_showCommands", false, DVAR_FLAG_NONE, "Print client commands in the log file");
    sv_allowAnonymous = Dvar_DeclareBool("sv_allowAnonymous", false, DVAR_FLAG_SERVER_INFO, "Allow anonymous access");
    sv_disableClientConsole = Dvar_DeclareBool("sv_disableClientConsole", false, DVAR_FLAG_SERVER_INFO,
                                               "Disallow remote clients from accessing the console");
    sv_privatePassword =
        Dvar_DeclareString("sv_privatePassword", "", DVAR_FLAG_SECRET, "password for the privateClient slots");
    sv_allowDownload = Dvar_DeclareBool("sv_allowDownload", true, DVAR_FLAG_ARCHIVE, "Allow auto download of files");
    sv_zqds = Dvar_DeclareString("sv_zqds", "", SYSTEM_INFO_READ_ONLY, "ZQD server checksums");
    sv_zqdNames = Dvar_DeclareString("sv_zqdNames", "", SYSTEM_INFO_READ_ONLY, "Names of ZQD files used by the server");
    sv_referencedZqds =
        Dvar_DeclareString("sv_referencedZqds", "", SYSTEM_INFO_READ_ONLY, "Checksum of all referenced ZQD files");
    sv_referencedZqdNames =
        Dvar_DeclareString("sv_referencedZqdNames", "", SYSTEM_INFO_READ_ONLY, "Names of all referenced ZQD files");
    Dvar_DeclareString("sv_FFCheckSums", "", SYSTEM_INFO_READ_ONLY, "Fast File server checksums");
    Dvar_DeclareString("sv_FFNames", "", SYSTEM_INFO_READ_ONLY, "Names of Fast Files used by the server");
    sv_referencedFFCheckSums = Dvar_DeclareString("sv_referencedFFCheckSums", "", SYSTEM_INFO_READ_ONLY,
                                                  "Checksum of all referenced Fast Files");
    sv_referencedFFNames =
        Dvar_DeclareString("sv_referencedFFNames", "", SYSTEM_INFO_READ_ONLY, "Names of all referenced Fast Files");
    sv_voice = Dvar_DeclareBool("sv_voice", false, DVAR_FLAG_ARCHIVE | DVAR_FLAG_SERVER_INFO | DVAR_FLAG_SYSTEM_INFO,
                                "Use server side voice communications");
    Dvar_DeclareInt("sv_voiceQuality", 3, 0, 9, DVAR_FLAG_SYSTEM_INFO, "Voice quality");
    sv_cheats = Dvar_DeclareBool("sv_cheats", false, DVAR_FLAG_SYSTEM_INFO | DVAR_FLAG_WRITE_PROTECTED,
                                 "Enable cheats on the server");
    // Declared with the full integer range, though SV_AdvanceServerIdForMap only ever writes 16 to
    // 255.
    sv_serverid = Dvar_DeclareInt("sv_serverid", 0, INT_MIN, INT_MAX, SYSTEM_INFO_READ_ONLY, "Server identification");
    sv_pure = Dvar_DeclareBool("sv_pure", true, DVAR_FLAG_SERVER_INFO | DVAR_FLAG_SYSTEM_INFO,
                               "Cannot use modified ZQD files");
    sv_rconPassword = Dvar_DeclareString("rcon_password", "", DVAR_FLAG_SECRET, "Password for the rcon command");
    // The default of 20 means a frame of 50 ms; the limits of 10 and 1000 stand for frames of 100
    // ms and 1 ms.
    sv_fps = Dvar_DeclareInt("sv_fps", 20, 10, 1000, DVAR_FLAG_NONE, "Server frames per second");
    sv_timeout = Dvar_DeclareInt("sv_timeout", 240, 0, 1800, DVAR_FLAG_NONE, "seconds without any message");
    sv_connectTimeout = Dvar_DeclareInt("sv_connectTimeout", 45, 0, 1800, DVAR_FLAG_NONE,
                                        "seconds without any message when a client is loading");
    sv_showPingSpam = Dvar_DeclareInt("sv_showPingSpam", 0, 0, 1, DVAR_FLAG_NONE, "Turns on ping info spam.");
    sv_zombietime =
        Dvar_DeclareInt("sv_zombietime", 2, 0, 1800, DVAR_FLAG_NONE, "seconds to sync messages after disconnect");
    sv_reconnectlimit =
        Dvar_DeclareInt("sv_reconnectlimit", 3, 0, 1800, DVAR_FLAG_ARCHIVE, "minimum seconds between connect messages");
    sv_padPackets = Dvar_DeclareInt("sv_padPackets", 0, 0, INT_MAX, DVAR_FLAG_NONE, "add nop bytes to messages");
    Dvar_DeclareString("sv_allowedClan1", "", DVAR_FLAG_NONE, "Allow this clan to join the server");
    Dvar_DeclareString("sv_allowedClan2", "", DVAR_FLAG_NONE, "Allow this clan to join the server");
    sv_packet_info =
        Dvar_DeclareBool("sv_packet_info", false, DVAR_FLAG_NONE, "Enable packet info debugging information");
    sv_showAverageBPS =
        Dvar_DeclareBool("sv_showAverageBPS", false, DVAR_FLAG_NONE, "Show average bytes per second for net debugging");
    sv_kickBanTime = Dvar_DeclareFloat("sv_kickBanTime", 300.0f, 0.0f, 3600.0f, DVAR_FLAG_NONE,
                                       "Time in seconds for a player to be banned from the server after being kicked");
    sv_botsRandomInput =
        Dvar_DeclareBool("sv_botsRandomInput", false, DVAR_FLAG_NONE, "Allow testclients to randomly move and fire");
    sv_botsPressAttackBtn =
        Dvar_DeclareBool("sv_botsPressAttackBtn", true, DVAR_FLAG_NONE, "Allow testclients to press attack button");
    sv_mapRotation = Dvar_DeclareString("sv_mapRotation", "", DVAR_FLAG_NONE, "List of maps for the server to play");
    sv_mapRotationCurrent =
        Dvar_DeclareString("sv_mapRotationCurrent", "", DVAR_FLAG_NONE, "Current map in the map rotation");
    sv_debugRate = Dvar_DeclareBool("sv_debugRate", false, DVAR_FLAG_NONE, "Enable snapshot rate debugging info");
    sv_debugReliableCmds = Dvar_DeclareBool("sv_debugReliableCmds", false, DVAR_FLAG_NONE,
                                            "Enable debugging information for 'reliable' commands");
    sv_nextmap = Dvar_DeclareString("nextmap", "", DVAR_FLAG_NONE, "Next map to play");
    Dvar_DeclareBool("com_movieIsPlaying", false, DVAR_FLAG_NONE, "Is a movie playiner.");
    sv_wwwDownload = Dvar_DeclareBool("sv_wwwDownload", false, DVAR_FLAG_ARCHIVE, "Enable http downloads");
    sv_wwwBaseURL =
        Dvar_DeclareString("sv_wwwBaseURL", "", DVAR_FLAG_ARCHIVE, "The base url for files downloaded via http");
    sv_wwwDlDisconnected = Dvar_DeclareBool("sv_wwwDlDisconnected", false, DVAR_FLAG_ARCHIVE,
                                            "Should clients stay connected while downloading?");
    sv_clientArchive = Dvar_DeclareBool("sv_clientArchive", true, DVAR_FLAG_NONE,
                                        "Have the clients archive data to save bandwidth on the server");

    // Where outdated clients are sent, and the value that unlocks cheats for
    // developers (see SV_Map_f): settings rather than built into the code.
    sv_patchURL = Dvar_DeclareString("sv_patchURL", "http://www.ironmarch.example/patch", DVAR_FLAG_NONE,
                                     "Where clients of an outdated version are sent for the latest patch");
    sv_cheatUnlockValue =
        Dvar_DeclareInt("sv_cheatUnlockValue", 5173, INT_MIN, INT_MAX, DVAR_FLAG_NONE,
                        "The value of thereisacow that turns cheats on with map while developer is 2");
    Squad_Init();
}

namespace
{
// Asks the system for huge pages under the whole 2 MB pages of an array: the
// frame walks these large arrays for every client, and fewer page-table
// misses make it faster; the contents are the same.  A refusal changes
// nothing but the speed.
void SV_AdviseHugePages(void *array, size_t size)
{
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(array);
    // The start is rounded up and the end down, so that only huge pages lying wholly inside the
    // array are advised and its neighbours are left alone. An array of 5 MB starting at 3 MB
    // covers 3 to 8 MB; the advice goes to 4 to 8 MB, two pages.
    const uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
    // An array that holds no whole huge page can give a last at or below first. The sizes are
    // unsigned, so without this test the difference could wrap to an enormous length.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

// Faults in the pages of an array now, writable, without changing a byte: the
// archive rings are written a little further every frame and wrap only after
// a minute or so of play, so their first pass would otherwise clear a fresh
// 2 MB page in the middle of a frame every few seconds.  A refusal (an older
// kernel) leaves the pages to be faulted in when first written.
void SV_PrefaultArray(void *array, size_t size)
{
    constexpr uintptr_t PAGE = 4096;
    // madvise demands a page-aligned start, so the start is rounded down here, the opposite of
    // SV_AdviseHugePages. That may take in bytes in front of the array, which does no harm because
    // populating a page leaves its contents as they are. The end needs no rounding, as the kernel
    // extends the length to whole pages itself.
    const uintptr_t first = reinterpret_cast<uintptr_t>(array) & ~(PAGE - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(array) + size;
    madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
}
}  // namespace

// Reached from SV_StartMap only while the server is not running; a later map goes through
// SV_ChangeMaxClients instead. It leaves the server marked as running, with the client count and
// the ring sizes settled.
void SV_Startup()
{
    SV_AdviseHugePages(&svs, sizeof(svs));
    SV_AdviseHugePages(sv_snapshotEntities, sizeof(sv_snapshotEntities));
    SV_AdviseHugePages(sv_snapshotClients, sizeof(sv_snapshotClients));
    SV_AdviseHugePages(sv_archivedSnapshotBuffer, sizeof(sv_archivedSnapshotBuffer));
    // Has to follow the huge page advice for the same array: pages faulted in before it would
    // already be small ones.
    SV_PrefaultArray(sv_archivedSnapshotBuffer, sizeof(sv_archivedSnapshotBuffer));
    SV_AdviseHugePages(sv_cachedSnapshotEntities, sizeof(sv_cachedSnapshotEntities));
    SV_AdviseHugePages(sv_cachedSnapshotClients, sizeof(sv_cachedSnapshotClients));
    SV_PrefaultArray(sv_cachedSnapshotEntities, sizeof(sv_cachedSnapshotEntities));
    SV_PrefaultArray(sv_cachedSnapshotClients, sizeof(sv_cachedSnapshotClients));
    SV_ResetOnlineSession();
    Dvar_AssignBoolByName("r_gfxopt_water_simulation", false);
    // Only the value 2 brings up the online service and waits for it here; any other value goes
    // straight on.
    if (Dvar_GetInt(com_dedicated) == 2)
    {
        Live_NetStart(true);
        Live_WaitForNetStart(LIVE_NET_START_WAIT_MS);
    }

    SV_DeclareClientCount();
    Dvar_ResetModifiedFlag(sv_maxclients);
    // The count must not be 0: the snapshot client ring would then have no records at all.
    if (sv_maxclients->current.integer < 1)
        Dvar_AssignInt(sv_maxclients, 1);

    SV_SetSnapshotRingSizes();
    svs.initialized = 1;
    // Set last, so that SV_IsRunning answers true only once the client count and the rings are
    // ready. SV_StartMap relies on it later, when it asks the clients for their statistics.
    if (com_svRunning)
        Dvar_AssignBool(com_svRunning, true);
}

// Applies a new sv_maxclients between two maps without moving or dropping anyone who is connected.
// The old count has to be read before the redeclaration, which is the step that can change it.
void SV_ChangeMaxClients()
{
    const int oldCount = SV_MaxClients();
    // Becomes the highest slot in use plus one: clients in slots 0 and 5 give 6. Starting at 1
    // keeps at least one slot on an empty server.
    int needed = 1;
    for (int i = 0; i < oldCount; i++)
    {
        if (svs.clients[i].state > CS_ZOMBIE)
            needed = i + 1;
    }

    SV_DeclareClientCount();
    Dvar_ResetModifiedFlag(sv_maxclients);
    // A count too small for the clients present is raised: with slot 5 in use, a setting of 4 ends
    // up as 6.
    if (sv_maxclients->current.integer < needed)
        Dvar_AssignInt(sv_maxclients, needed);
    const int newCount = SV_MaxClients();
    if (newCount == oldCount)
        return;

    // Slots keep their numbers: the clients in use stay where they are and
    // every other slot up to the larger count is cleared, so that no zombie
    // is left behind where the loops no longer look.  (A client record is
    // large: none is copied.)
    const int cleared = newCount > oldCount ? newCount : oldCount;
    // With 32 slots going down to 16 and clients in 0 and 5, slots 1 to 4 and 6 to 31 are cleared.
    // When the count grows, the new slots lie at or above needed and are cleared whatever they
    // hold.
    for (int i = 0; i < cleared; i++)
    {
        if (i >= needed || svs.clients[i].state <= CS_ZOMBIE)
            std::memset(static_cast<void *>(&svs.clients[i]), 0, sizeof(ServerClient));
    }
    // The rings are divided up differently from here on; SV_StartMap then sets both write
    // positions back to 0, so nothing is read by the old layout.
    SV_SetSnapshotRingSizes();
}

// Looks up one map in a text file of path and number pairs. A missing file is no error: the
// function returns and the stored value stays as it was. SV_StartMap calls it only when fast files
// are off.
void SV_ReadHunkUsage(const char *bspPath)
{
    void *buffer = nullptr;
    if (FS_ReadFile("hunkusage.dat", &buffer) < 0 || !buffer)
        return;
    const char *cursor = static_cast<const char *>(buffer);
    Com_BeginParseSession("hunkusage.dat");
    Com_SetSpaceDelimited(1);
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        if (!token[0])
            break;
        // Steps one token at a time, not one pair, so the numbers are compared with the path too
        // and simply fail to match. Looking for b in "a 100 b 200", it passes a and 100, matches b
        // and reads 200.
        if (I_CompareCaseless(token, bspPath))
            continue;
        const char *value = Com_ReadToken(&cursor);
        // A path that ends the file without a number leaves the stored value unchanged.
        if (value[0])
            sv_expectedHunkUsage = static_cast<int32_t>(std::strtol(value, nullptr, 10));
        break;
    }
    // Both ways out of the loop are breaks, not returns, so the parse session is closed and the
    // file buffer freed whether or not the map was found.
    Com_EndParseSession();
    FS_FreeFileBuffer(buffer);
}

int SV_ExpectedHunkUsage() { return sv_expectedHunkUsage; }

// Splits a list at white space without copying: word points into the caller's text and is not
// terminated, so length must be used with it. On "  dm tdm" the calls yield "dm" with 2, then
// "tdm" with 3, then false with 0.
bool SV_NextListWord(const char **cursor, const char **word, int *length)
{
    // A null list counts as an empty one, and the caller's cursor is then left on an empty string
    // instead of null.
    const char *c = *cursor ? *cursor : "";
    while (I_IsWhiteSpace(static_cast<unsigned char>(*c)))
        c++;
    *word = c;
    while (*c && !I_IsWhiteSpace(static_cast<unsigned char>(*c)))
        c++;
    *length = static_cast<int>(c - *word);
    *cursor = c;
    return *length > 0;
}

// Fills the baselines that SV_WriteBaselines later sends to each client as part of the game state.
// It depends on svMap having been zeroed for this map, because skipped entities must keep a
// baseline number of 0.
void SV_CreateBaselines()
{
    // Starts at 1 because SV_WriteBaselines takes the number 0 to mean that a slot has no
    // baseline.
    for (int number = 1; number < svMap.numEntities && number < MAX_GENTITIES; number++)
    {
        GameEntityHead *entity = SV_EntityHead(number);
        if (!entity)
            break;
        EntityNetState *state = &entity->s;
        const EntityServerInfo *info = &entity->r;
        // Unlinked entities, vehicles and actors get no baseline, so the game state leaves them
        // out.
        if (!info->linked || state->eType == ET_VEHICLE || state->eType == ET_ACTOR)
            continue;
        // Has to be set before the state is copied: the copy's number is what marks the baseline
        // as present.
        state->number = number;
        EntitySnapshotRecord *baseline = &svMap.svEntities[number].baseline;
        baseline->es = *state;
        baseline->svFlags = info->svFlags;
        baseline->clientMask[0] = static_cast<int32_t>(info->clientMask[0]);
        baseline->clientMask[1] = static_cast<int32_t>(info->clientMask[1]);
        std::memcpy(baseline->absmin, info->absmin, sizeof(baseline->absmin));
        std::memcpy(baseline->absmax, info->absmax, sizeof(baseline->absmax));
        // Comes after the copy, so the cap changes the live entity only and the baseline keeps the
        // number it was captured with.
        if (state->clientNum > MAX_CLIENTS - 1)
            state->clientNum = MAX_CLIENTS;
    }
}

// Starts a map on a stopped or a running server. The order of the steps matters throughout: what
// has to survive is read from the old map first, then the old map is torn down, and only then is
// the new one built.
void SV_StartMap(const char *mapName)
{
    Com_SyncBeforeWorldChange();
    // The list comes before the check, since SV_ValidateGameType asks the game whether the type is
    // known and falls back to dm if it is not.
    G_BuildGameTypeList();
    // Must come before svMap is zeroed: when persistent data is kept, it takes the game type from
    // the old map's svMap.gametype and not from the dvar.
    SV_ValidateGameType();
    if (Dvar_GetBool(com_useFastFile))
        DB_SyncXAssets();

    const bool wasRunning = SV_IsRunning();
    int keepPersistent = 0;
    if (wasRunning)
    {
        // Read while the old game is still up and handed to the new one through SV_InitGameProgs.
        keepPersistent = G_GetKeepPersistentData() ? 1 : 0;
        SV_TellClientsOfNewMap(mapName);
    }

    Dvar_AssignText(sv_mapname, mapName);
    // The old game stops while svMap and the config strings still exist; both are torn down right
    // after it.
    SV_ShutdownGameModule();
    Com_PrintToChannel(CON_CHANNEL_SERVER, "------ Server Initialization ------\n");
    Com_PrintToChannel(CON_CHANNEL_SERVER, "Server: %s\n", mapName);

    // Must precede the memset, which would wipe the references to the strings before they were
    // released.
    SV_ReleaseConfigstrings();
    std::memset(&svMap, 0, sizeof(svMap));
    if (!Dvar_GetBool(com_useFastFile))
        FS_ShutdownSearchPath();
    Com_RestartGameSubsystems();

    if (SV_IsRunning())
        SV_ChangeMaxClients();
    else
        SV_Startup();
    // Copied after svMap is zeroed, so that the next map start or a persistent restart can find
    // the type this map was started with.
    I_CopyBounded(svMap.gametype, Dvar_GetString(sv_gametype), sizeof(svMap.gametype));

    // The feed makes the archive checksums of this map unpredictable.
    svMap.checksumFeed = static_cast<int32_t>(SV_RandomUInt32());
    FS_Restart(svMap.checksumFeed);

    char bspPath[256];
    FS_FormatBspPath(bspPath, sizeof(bspPath), mapName);
    if (Dvar_GetBool(com_useFastFile))
        Com_LoadMapZone(mapName);
    else
        SV_ReadHunkUsage(bspPath);

    SV_InitConfigstrings();
    Dvar_ClearFlag400All();
    Squad_Init();

    // The ring sizes may just have changed and the old map's snapshots are of no more use, so
    // writing begins again at the front.
    svs.nextSnapshotEntities = 0;
    svs.nextSnapshotClients = 0;
    SV_ResetArchivedSnapshots();
    // Flips one bit per map start, from 0 to 0x10 and back, so that two maps in a row never carry
    // the same flag.
    svs.snapshotServerFlag ^= 0x10;
    // Makes a repeat of this map the default for what follows, until something sets nextmap to
    // another command.
    Dvar_AssignText(sv_nextmap, "map_restart");
    Dvar_AssignIntByName("cl_paused", 0);

    const bool pathBuilding = G_SkipScriptsForConnectPaths();
    if (!Dvar_GetBool(com_useFastFile))
        Com_ReadBspFile(bspPath);
    int32_t checksum = 0;
    CM_LoadMap(bspPath, &checksum);
    Com_LoadWorld(bspPath);
    // When connect paths are being built, the BSP data is kept in memory past this point, and the
    // sound alias files below are not read.
    if (!Dvar_GetBool(com_useFastFile) && !pathBuilding)
        Com_FreeBspFile();
    // Needs the collision map loaded above, and has to be done before the game starts and places
    // its entities in the world.
    CM_BuildSectorTree();

    // A new id also lifts the resend limit: SV_ResendClientGameState holds a client back only
    // while the id is unchanged, so a new map's game state goes out without the one-second wait.
    SV_AdvanceServerIdForMap();
    svMap.startTime = com_frameTime;
    // Lasts until the config strings are published below; meanwhile SV_GameConsoleCommand turns
    // commands away.
    svMap.state = SS_LOADING;
    if (!Dvar_GetBool(com_useFastFile) && !pathBuilding)
        Com_ReadSoundAliasFiles(bspPath, "all_mp", 2);

    // These three steps depend on their order: the game creates its entities, the settling frames
    // run them, and the baselines record the result.
    SV_InitGameProgs(keepPersistent);
    SV_RunSettlingFrames();
    SV_CreateBaselines();

    // The clients in svs outlived the map change, but the new game knows nothing of them, so each
    // is offered to it again. One that is refused is dropped with the game's reason; the others
    // fall back to CS_CONNECTED, from where SV_SendClientGameState takes them on to loading.
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state <= CS_ZOMBIE)
            continue;
        const char *denied = G_ConnectClient(i, client->scriptObject);
        if (denied)
            SV_DisconnectClient(client, denied, true);
        else
            client->state = CS_CONNECTED;
    }
    // True on a first start as well, since SV_Startup has set the dvar by now. Clients refused
    // just above are passed over by the state test.
    if (SV_IsRunning())
    {
        for (int i = 0; i < SV_MaxClients(); i++)
        {
            ServerClient *client = &svs.clients[i];
            if (client->state <= CS_ZOMBIE)
                continue;
            // Makes SV_SendClientGameState wait for the full set of statistics again. Should this
            // request get lost, that function repeats it for as long as the mask is 0.
            client->statsPacketMask = 0;
            NET_SendOutOfBandText(NS_SERVER, client->netchan.remoteAddress, "requeststats\n");
        }
    }

    // The dvars come first, then the config strings built from them, and only then does the state
    // become SS_GAME.
    SV_SetPureDvars();
    SV_SetSystemInfoConfigstring();
    SV_SetServerInfoConfigstring();
    SV_PublishDvarConfigstrings();

    svMap.state = SS_GAME;
    SV_Heartbeat_f();
    Com_PrintToChannel(CON_CHANNEL_SERVER, "-----------------------------------\n");
    SV_ApplyExperienceScale();
}

void SV_PreShutdownHook() {}

// Returns 0 while a map is loading, after the game was stopped and when no server runs, so the
// game is asked only when it is fully up.
int SV_GameConsoleCommand()
{
    if (svMap.state != SS_GAME)
        return 0;
    return G_RunServerConsoleCommand() ? 1 : 0;
}

// Does nothing when no server runs, so a second call is harmless. A null reason is treated as an
// empty one.
void SV_ShutdownServer(const char *reason)
{
    if (!SV_IsRunning())
        return;
    if (!reason)
        reason = "";

    Com_SyncBeforeWorldChange();
    Com_PrintToChannel(CON_CHANNEL_SERVER, "----- Server Shutdown -----\n");
    // The translation only serves as a test: the notice carries the untranslated reason, with a
    // flag telling whether a text was found for it.
    const char *translated = Loc_TranslateIfEnabled(reason);
    const bool reasonIsKey = translated && translated[0];

    // Every client hears the final message twice, in case one is lost.
    for (int pass = 0; pass < 2; pass++)
    {
        for (ServerClient &client : svs.clients)
        {
            // A loopback client gets no drop notice, but it does get the final message below.
            if (client.state <= CS_ZOMBIE || client.netchan.remoteAddress.type == ADDR_LOOPBACK)
                continue;
            char displayName[32];
            SV_ClientDisplayName(&client, displayName, sizeof(displayName));
            SV_SendDropNotice(&client, client.state, reason, reasonIsKey, displayName);
        }
        // This call and SV_ReadBackSvsHeader bracket the building of the messages, as they do in
        // SV_SendClientGameState, and are repeated for each pass.
        SV_UpdateSvsHeader();
        for (ServerClient &client : svs.clients)
        {
            if (client.state <= CS_ZOMBIE)
                continue;
            client.nextSnapshotTime = -1;
            MsgBuffer msg;
            SV_BeginClientMessage(&client, &msg);
            SV_FinishClientMessage(&client, &msg);
        }
        SV_ReadBackSvsHeader();
    }

    // The goodbyes above go out while the game is still up; only then is it stopped, and the
    // clients are disconnected after that.
    SV_ShutdownGameModule();
    for (ServerClient &client : svs.clients)
    {
        if (client.state > CS_ZOMBIE)
            SV_DisconnectClient(&client, "EXE_DISCONNECTED", false);
    }
    // Has to come before svs is zeroed, which would lose the references to what the clients still
    // hold.
    SV_FreeAllClientResources();

    SV_ReleaseConfigstrings();
    std::memset(&svMap, 0, sizeof(svMap));
    Dvar_AssignBool(com_svRunning, false);
    // Zeroes the client slots, the clock and the initialized mark together, so that the next
    // SV_StartMap begins afresh through SV_Startup.
    std::memset(&svs, 0, sizeof(svs));
    bgs = nullptr;
    Com_PrintToChannel(CON_CHANNEL_SERVER, "---------------------------\n");
}
// Runs on across map changes, because svs is not cleared between maps, and is back at 0 after
// SV_ShutdownServer.
int SV_ServerTime() { return svs.time; }
