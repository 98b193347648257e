// The common start-up.  The order of the steps is a contract: each step
// relies on the ones before it.
#include "universal/com_startup.h"

#include "universal/cmd.h"
#include "universal/com_build.h"
#include "universal/com_compiledout.h"
#include "universal/com_constcs.h"
#include "universal/com_error.h"
#include "universal/com_frame.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_profile.h"
#include "universal/com_quit.h"
#include "universal/com_string.h"
#include "universal/com_worker.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"
#include "animation/animation.h"
#include "database/database.h"
#include "effects/effects.h"
#include "filesystem/filesystem.h"
#include "filesystem/loc.h"
#include "network/network.h"
#include "online/online.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "server/server.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

// Brings the whole program up from one command-line string and holds the common dvars. Com_Startup
// runs Com_StartSubsystems under an error trap, then runs the start-up lines as commands under a
// second one. Com_SplitCommandLine cuts the string in place into com_startupLines; the set,
// safe-mode and command passes all read that one table, so the split has to come first.
// Com_StartSubsystems applies the "set" lines several times, because later steps declare more
// dvars or run text that may change them. The useFastFile dvar decides whether the zone loading
// steps run at all.
const DvarRecord *com_dedicated;
const DvarRecord *com_useFastFile;
const DvarRecord *com_smpAllowed;
const DvarRecord *com_developer;
const DvarRecord *com_developerScript;
const DvarRecord *com_logfile;
const DvarRecord *com_timescale;
const DvarRecord *com_timescaleCheat;
const DvarRecord *com_fixedtime;
const DvarRecord *com_svRunning;
const DvarRecord *com_doubleSidedRaycasts;
const DvarRecord *com_svPaused;
const DvarRecord *com_clPaused;
const DvarRecord *com_testForDpadItem;
const DvarRecord *com_rifleGrenadeSwitchFix;
const DvarRecord *com_filterOutput;
const DvarRecord *com_animCheck;
const DvarRecord *com_logAppend;
const DvarRecord *com_dynEntExplodeMaxEnts;

// A name's position is the dvar's value: 0 is the listen server, 1 the LAN server, 2 the internet
// server. Reordering the names changes what a stored number means.
const char *const com_dedicatedNames[] = {"listen server", "dedicated LAN server", "dedicated internet server",
                                          nullptr};

namespace
{
constexpr const char *PLATFORM = "linux-i386";
constexpr const char *BANNER_DATE = "Nov 18 2009";

// Pointers into the caller's command line, not copies, so that text must stay writable and alive
// for as long as the lines are read. Only the first com_startupLineCount entries are lines.
char *com_startupLines[COM_MAX_STARTUP_LINES];
int com_startupLineCount;
// Once Com_ForceSafeMode sets this it stays set, whereas a "safe" start-up line counts once,
// because finding it empties it.
bool com_safeMode;
bool com_startupComplete;

// True when the tokenised line's first word is the word, ignoring case.
bool Com_LineStartsWith(const char *word)
{
    // The count is tested first because an empty line has no first word to compare.
    return Cmd_ArgumentCount() > 0 && !I_CompareCaseless(Cmd_Argument(0), word);
}

// Empties the first start-up line whose first word is "safe" or
// "dvar_restart"; true when there was one.
bool Com_TakeSafeModeLine()
{
    for (int i = 0; i < com_startupLineCount; i++)
    {
        // The pop follows before any return, so each push is matched and the tokens of a command
        // already in progress are not left covered.
        Cmd_PushTokens(com_startupLines[i]);
        bool safe = Com_LineStartsWith("safe") || Com_LineStartsWith("dvar_restart");
        Cmd_PopTokens();
        if (safe)
        {
            // Emptying the line does two jobs: a later search no longer finds it, and
            // Com_RunStartupLines skips it instead of running "safe" as a command. Only one line
            // is taken per call, so a second such line makes the next call return true as well.
            com_startupLines[i][0] = 0;
            return true;
        }
    }
    return false;
}

void Com_StartupTrapped(void *commandLine) { Com_StartSubsystems(static_cast<char *>(commandLine)); }

// One error trap covers the whole loop, so an error that leaves it also drops the lines after the
// failing one. The "set" lines are still in the table and run here once more. The parameter is
// there only to fit the trap's signature.
void Com_RunStartupLines(void *)
{
    // Static keeps 32 KB off the stack, but all calls share it, so this function must not be
    // entered again while a line is executing.
    static char line[32768];
    for (int i = 0; i < com_startupLineCount; i++)
    {
        if (!com_startupLines[i][0])
            continue;
        Com_FormatBuffer(line, sizeof(line), "%s\n", com_startupLines[i]);
        Cmd_ExecuteText(line);
    }
}

int64_t Com_WallClockMicroseconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    // The seconds are widened before the multiplication: 1,000,000,000 seconds become 10^15
    // microseconds, far beyond 32 bits.
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}
}  // namespace

// Turns true at the end of Com_StartSubsystems, which is before the start-up lines run, so
// commands given on the command line already see a completed start-up.
bool Com_StartupComplete() { return com_startupComplete; }

int Com_StartupLineCount() { return com_startupLineCount; }

const char *Com_StartupLine(int index)
{
    return index >= 0 && index < com_startupLineCount ? com_startupLines[index] : nullptr;
}

void Com_Startup(char *commandLine)
{
    // An error while the subsystems come up ends the program, since later steps rely on the
    // earlier ones. An error in a start-up line, below, is only recovered from, because by then
    // everything is running.
    if (Com_TrapErrors(Com_StartupTrapped, commandLine))
        Sys_Error("%s", Com_FormatTemp("Error during initialization:\n%s\n", Com_ErrorMessage()));

    Com_TrapErrors(Com_RunStartupLines, nullptr);
    if (Com_ErrorPending())
        Com_RecoverFromError();
}

void Com_SplitCommandLine(char *text)
{
    com_startupLines[0] = text;
    com_startupLineCount = 1;
    for (char *c = text; *c; c++)
    {
        if (*c != '+' && *c != '\n')
            continue;
        // With the table full the loop stops before cutting, so the last line keeps all the
        // remaining text, separators included.
        if (com_startupLineCount == COM_MAX_STARTUP_LINES)
            break;
        *c = 0;
        com_startupLines[com_startupLineCount++] = c + 1;
    }
}

// A null name applies every "set" and "seta" line; otherwise only lines for that dvar are applied.
// The command word ignores case but the dvar name does not: for "developer", the line "SET
// developer 1" counts and "set Developer 1" doesn't. The lines are left in the table, so the pass
// can be repeated.
void Com_ApplyStartupSets(const char *name)
{
    for (int i = 0; i < com_startupLineCount; i++)
    {
        Cmd_PushTokens(com_startupLines[i]);
        bool wanted = !name || (Cmd_ArgumentCount() >= 2 && !std::strcmp(Cmd_Argument(1), name));
        if (wanted && Cmd_ArgumentCount() > 0)
        {
            // The two handlers take no arguments and work on the tokens pushed above, so they have
            // to run before the pop.
            if (!I_CompareCaseless(Cmd_Argument(0), "set"))
                Dvar_Set_f();
            else if (!I_CompareCaseless(Cmd_Argument(0), "seta"))
                Dvar_SetA_f();
        }
        Cmd_PopTokens();
    }
}

bool Com_CheckStartupSafeMode()
{
    // The table is searched before the flag is looked at, so a "safe" line is used up even when
    // safe mode was already forced.
    if (Com_TakeSafeModeLine())
        return true;
    return com_safeMode;
}

void Com_ExecStartupConfigs(int commandBuffer, const char *configPath)
{
    Cbuf_AddText(commandBuffer, "exec default_mp.cfg\n");
    Cbuf_AddText(commandBuffer, "exec language.cfg\n");
    if (configPath)
        Cbuf_AddText(commandBuffer, Com_FormatTemp("exec %s\n", configPath));
    // The first files run before the safe-mode file is queued, so the safe-mode settings come last
    // and override theirs.
    Cbuf_RunBuffer(commandBuffer);
    Com_ToggleLoadingDefaults(commandBuffer);
    if (Com_TakeSafeModeLine() || com_safeMode)
        Cbuf_AddText(commandBuffer, "exec safemode_mp.cfg\n");
    Cbuf_RunBuffer(commandBuffer);
}

void Com_ForceSafeMode() { com_safeMode = true; }

void Com_ToggleLoadingDefaults(int commandBuffer)
{
    // A negative buffer index skips the toggle. Otherwise the flag is off again when this returns.
    if (commandBuffer < 0)
        return;
    Dvar_SetLoadingDefaults(true);
    Dvar_SetLoadingDefaults(false);
}

// Can run twice in one start-up: Com_StartSubsystems calls it again when a latched dvar was
// modified by the text it ran. Each call stores the returned pointers afresh.
void Com_DeclareCommonDvars()
{
    com_dedicated =
        Dvar_DeclareEnum("dedicated", com_dedicatedNames, 2, DVAR_FLAG_LATCHED, "True if this is a dedicated server");
    // Only 0 is replaced; 1 and 2 stay as they were set. The correction has to precede the second
    // declaration, which adds the read-only flag.
    if (com_dedicated->current.integer == 0)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "warning: dedicated was set to zero, forcing to 2.\n");
        Dvar_AssignInt(com_dedicated, 2);
    }
    com_dedicated = Dvar_DeclareEnum("dedicated", com_dedicatedNames, 2, DVAR_FLAG_LATCHED | DVAR_FLAG_READ_ONLY,
                                     "True if this is a dedicated server");

    Dvar_DeclareInt("com_maxfps", 85, 0, 1000, DVAR_FLAG_ARCHIVE, "Cap frames per second");
    com_useFastFile =
        Dvar_DeclareBool("useFastFile", true, DVAR_FLAG_WRITE_PROTECTED, "Enables loading data from fast files.");
    Dvar_DeclareBool(
        "sys_lockThreads", false, 0,
        "Prevents threads from changing CPUs; improves profiling and may fix some bugs, but can hurt performance");
    com_smpAllowed = Dvar_DeclareBool("sys_smp_allowed", false, DVAR_FLAG_WRITE_PROTECTED, "Allow multi-threading");
    Dvar_DeclareString("masterServerName", "master.ironmarch.example", DVAR_FLAG_CHEAT,
                       "Master server name for listing public inet games");
    Dvar_DeclareInt("masterPort", 20810, 0, 65535, DVAR_FLAG_CHEAT, "Master server port");
    com_developer = Dvar_DeclareInt("developer", 0, 0, 2, 0, "Enable development options");
    com_developerScript = Dvar_DeclareBool("developer_script", false, 0, "Enable developer script comments");
    com_logfile = Dvar_DeclareInt("logfile", 0, 0, 2, 0,
                                  "Write to log file - 0 = disabled, 1 = async file write, 2 = Sync every write");
    Dvar_DeclareBool("com_statmon", false, 0, "Draw stats monitor");
    com_timescale = Dvar_DeclareFloat("com_timescale", 1.0f, 0.001f, 1000.0f,
                                      DVAR_FLAG_READ_ONLY | DVAR_FLAG_CHEAT | DVAR_FLAG_SYSTEM_INFO | 0x1000,
                                      "Scale time of each frame");
    // A separate dvar from com_timescale, although both have the same range. The lower bound of
    // 0.001 keeps either scale above zero, so time can be slowed but not stopped or reversed by
    // them.
    com_timescaleCheat = Dvar_DeclareFloat("timescale", 1.0f, 0.001f, 1000.0f, DVAR_FLAG_CHEAT | DVAR_FLAG_SYSTEM_INFO,
                                           "Scale time of each frame");
    com_fixedtime = Dvar_DeclareInt("fixedtime", 0, 0, 1000, DVAR_FLAG_CHEAT, "Use a fixed time rate for each frame");
    Dvar_DeclareInt("com_maxFrameTime", 100, 50, 5000, 0,
                    "Time slows down if a frame takes longer than this many milliseconds");
    Dvar_DeclareBool("long_blocking_call", false, 0, "Enable SCR_DrawPleaseWait dialog");
    Dvar_DeclareBool("sv_network_warning", false, 0, "Alternative enable SCR_DrawPleaseWait dialog");
    Dvar_DeclareBool("cl_network_warning", false, 0, "Alternative enable SCR_DrawPleaseWait dialog");
    com_svPaused = Dvar_DeclareInt("sv_paused", 0, 0, 2, DVAR_FLAG_READ_ONLY, "Pause the server");
    Dvar_DeclareInt("cl_paused", 0, 0, 2, DVAR_FLAG_READ_ONLY, "Pause the client");
    com_clPaused = Dvar_DeclareInt("cl_paused", 0, 0, 2, 0, "Pause the client");
    com_svRunning = Dvar_DeclareBool("sv_running", false, DVAR_FLAG_READ_ONLY, "Server is running");
    Dvar_DeclareInt("com_voip_resume_time", 0, 0, 2147483647, 0, "Time at which voip can resume");
    Dvar_DeclareBool("com_voip_bandwidth_restricted", true, DVAR_FLAG_READ_ONLY,
                     "Use VOIP inhibitor during high bandwidth usage");
    Dvar_DeclareInt("com_voip_disable_threshold", 1200, 0, 2147483647, 0,
                    "Message size at which voip becomes disabled");
    com_filterOutput = Dvar_DeclareBool("com_filter_output", false, 0, "Use console filters for filtering output.");
    Dvar_DeclareBool("com_introPlayed", false, DVAR_FLAG_ARCHIVE, "Intro movie has been played");
    Dvar_DeclareBool("com_startupIntroPlayed", false, DVAR_FLAG_ARCHIVE, "Game startup intro movie(s) has been played");
    com_animCheck = Dvar_DeclareBool("com_animCheck", false, 0, "Check anim tree");
    Dvar_DeclareBool("hiDef", true, DVAR_FLAG_READ_ONLY, "True if the game video is running in high-def.");
    Dvar_DeclareBool("wideScreen", true, DVAR_FLAG_READ_ONLY,
                     "True if the game video is running in 16x9 aspect, false if 4x3.");
    com_testForDpadItem =
        Dvar_DeclareBool("g_testForDpadItem", true, DVAR_FLAG_CHEAT, "Turn off fix for tracker entry 42531");
    com_rifleGrenadeSwitchFix =
        Dvar_DeclareBool("rifleGrenadeSwitchFix", true, DVAR_FLAG_CHEAT, "Fix for rifle grenade switching");
    com_doubleSidedRaycasts =
        Dvar_DeclareBool("doublesided_raycasts", false, DVAR_FLAG_CHEAT, "turn on double sided ray casts");
    com_logAppend = Dvar_DeclareBool("log_append", false, DVAR_FLAG_ARCHIVE, "Open log file in append mode");
}

void Com_ApplyScriptDeveloperSettings()
{
    bool developer = com_developer && com_developer->current.integer != 0;
    // The log file alone is enough to turn debugging on: developer 0 with logfile 1 gives debugOn
    // true and developer false.
    bool debugOn = developer || (com_logfile && com_logfile->current.integer != 0);
    bool developerScript = Dvar_GetBool(com_developerScript);
    // The two calls differ only in the last argument, so script instances 0 and 1 get the same
    // settings.
    Scr_ApplyDeveloperSettings(debugOn, developerScript, developer, 0);
    Scr_ApplyDeveloperSettings(debugOn, developerScript, developer, 1);
}

void Com_LoadStartupZones()
{
    // Exactly enough room: six fixed zones plus the optional mod zone. Another zone needs a larger
    // array, or the write at count 7 runs past its end.
    XZoneInfo zones[7];
    int count = 0;
    zones[count++] = {"code_post_gfx_mp", 4, 0};
    zones[count++] = {"localized_code_post_gfx_mp", 0, 0};
    if (DB_ModZoneExists())
        zones[count++] = {"mod", 0x800, 0};
    zones[count++] = {"ui_mp", 0x10, 0};
    zones[count++] = {"localized_common_mp", 1, 0};
    zones[count++] = {"common_mp", 8, 0};
    zones[count++] = {"patch_mp", 0x200, 0};
    DB_LoadZoneList(zones, count, 0);
}

void Com_StartSubsystems(char *commandLine)
{
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s %s build %s %s\n", Com_BuildVersionString(), Com_ShortProductName(),
                       PLATFORM, BANNER_DATE);
    Com_SplitCommandLine(commandLine);

    Scr_StringListInit(0);
    Scr_StringListInit(1);
    Com_InitByteOrder();
    Cbuf_Startup();
    Cmd_Startup();

    // Needs the split above and the command tokeniser, and runs before the declarations so that
    // values from the command line are already there when the common dvars are declared.
    Com_ApplyStartupSets(nullptr);

    Com_DeclareCommonDvars();
    Com_InitConstantConfigStrings();
    IK_Init();
    Live_ImpCountInit();

    int initStart = 0;
    // The steps in this block are closed by the matching block near the end. Everything allocated
    // from "$init" in between belongs to that one scope, so an early return added between the two
    // would leave it open.
    if (com_useFastFile->current.enabled)
    {
        PMem_Startup();
        DB_SetInitInProgress(true);
        Com_PrintToChannel(CON_CHANNEL_CONSOLEONLY, "begin $init\n");
        initStart = Sys_ElapsedMilliseconds();
        PMem_BeginAlloc("$init", 1);
        DB_PostInitHook();
    }

    FS_InitFilesystem();

    Con_StartChannels();
    LiveStorage_RegisterCommands();

    Com_ProfileStartup(0);
    Cbuf_RunBuffer(0);

    // The command buffer has just run and may have changed a latched dvar, so the common dvars are
    // declared again. The "set" lines follow, which lets the command line win over whatever that
    // text set.
    if (dvar_modifiedFlags & DVAR_FLAG_LATCHED)
        Com_DeclareCommonDvars();
    Com_ApplyStartupSets(nullptr);

    if (!com_useFastFile->current.enabled)
        Loc_Init();
    Hunk_CreateMain();
    Hunk_InitDebugMemory();

    // Forgets the archive changes made so far, so that only later ones show up as modified.
    dvar_modifiedFlags &= ~DVAR_FLAG_ARCHIVE;
    Com_SetTimeScaleBase(1.0f);
    Dvar_DeclareInt("scr_xpcollectorsscale", 1, 0, 9, DVAR_FLAG_READ_ONLY, "");
    Dvar_DeclareInt("scr_xpscale", 1, 0, 9, DVAR_FLAG_READ_ONLY, "");

    // Tested once, here: raising "developer" later in the session doesn't add these four commands.
    if (com_developer->current.integer)
    {
        // Static because each node is handed over by address and has to outlive this call.
        static CommandNode errorCommand, crashCommand, freezeCommand, assertCommand;
        Cmd_AddCommand("error", Com_Error_f, &errorCommand);
        Cmd_AddCommand("crash", Com_Crash_f, &crashCommand);
        Cmd_AddCommand("freeze", Com_Freeze_f, &freezeCommand);
        Cmd_AddCommand("assert", Com_Assert_f, &assertCommand);
    }
    static CommandNode quitCommand, writeConfigCommand, writeDefaultsCommand;
    Cmd_AddCommand("quit", Com_Quit_f, &quitCommand);
    Cmd_AddCommand("writeconfig", Com_WriteConfig_f, &writeConfigCommand);
    Cmd_AddCommand("writedefaults", Com_WriteDefaults_f, &writeDefaultsCommand);

    static char versionText[256];
    Com_FormatBuffer(versionText, sizeof(versionText), "%s %s build %s %s", Com_ProductName(), Com_ShortProductName(),
                     Com_BuildVersionString(), PLATFORM);
    // Declared empty and filled by a separate assignment, since the text is put together at run
    // time and the dvar is read-only to users.
    const DvarRecord *version = Dvar_DeclareString("version", "", DVAR_FLAG_READ_ONLY, "Game version");
    Dvar_AssignText(version, versionText);
    Dvar_DeclareString("shortversion", "1", DVAR_FLAG_READ_ONLY | DVAR_FLAG_SERVER_INFO, "Short game version");
    Sys_DeclareSystemDvars();

    // The two terms add up to the full microsecond count, and the cast keeps its low 32 bits, so
    // the number passed on varies from one start to the next.
    int64_t micros = Com_WallClockMicroseconds();
    Netchan_Init(static_cast<int>((micros / 1000000) * 1000000 + micros % 1000000));

    Scr_InitVariablePools(0);
    Scr_InitInstanceVM(0);
    Com_ApplyScriptDeveloperSettings();
    XAnim_InitNodePool();
    DObj_InitNoDuplicatePartsString();

    SV_RegisterDvars();
    NET_Init();
    Dvar_DeclareBool("onlinegame", true, DVAR_FLAG_CHEAT,
                     "Current game is an online game with stats, custom classes, unlocks");

    Flame_InitSystem();
    Phys_Init();
    Ragdoll_Init();
    // Declared here rather than with the common dvars, so the pointer is null until this step.
    com_dynEntExplodeMaxEnts = Dvar_DeclareInt("dynEnt_explodeMaxEnts", 20, 0, 256, DVAR_FLAG_CHEAT,
                                               "The maximum number of dynents that can be awakened by one explosion");
    Dvar_DeclareFloat("dynEnt_bulletForce", 800.0f, 0.0f, 1000000.0f, DVAR_FLAG_CHEAT, "Force applied from bullet hit");
    Dvar_DeclareFloat("dynEnt_explodeForce", 12500.0f, 0.0f, 1000000.0f, DVAR_FLAG_CHEAT,
                      "Force applied from explosion hit");
    Water_AllocGrids();
    Water_RegisterDvars();

    WorkerCmd_Init();

    com_frameTime = Sys_ElapsedMilliseconds();
    // The last pass reaches the dvars declared since the previous one, such as those of the
    // server, physics and water.
    Com_ApplyStartupSets(nullptr);
    Com_SyncHook();
    Live_Init();
    Live_ClearFriendTables();

    if (com_useFastFile->current.enabled)
    {
        // The "$init" scope is closed before the zones are loaded, so their memory is not counted
        // as part of it.
        PMem_EndAlloc("$init", 1);
        DB_SetInitInProgress(false);
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "end $init %d ms\n", Sys_ElapsedMilliseconds() - initStart);
        Com_LoadStartupZones();
    }

    com_startupComplete = true;
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "--- Common Initialization Complete ---\n");
    Dvar_Dump(CON_CHANNEL_LOGFILEONLY, nullptr);
    // The first frame measures from here: the start-up's own time (and the
    // clock's start within its base second) is no frame time.
    Com_ResetFrameTime();
}

void Com_Crash_f()
{
    // Ends the process abnormally, as a crash would, for testing crash handling.
    std::abort();
}

// Keeps the calling thread busy instead of sleeping, so nothing else on it runs meanwhile. "freeze
// 2" spins for about two seconds; text that is no number reads as 0 and ends almost at once, and a
// negative number ends immediately. The required count of 2 includes the command word.
void Com_Freeze_f()
{
    if (Cmd_ArgumentCount() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "freeze <seconds>\n");
        return;
    }
    double seconds = std::atof(Cmd_Argument(1));
    int start = Sys_ElapsedMilliseconds();
    while ((Sys_ElapsedMilliseconds() - start) * 0.001 <= seconds)
    {}
}

void Com_Assert_f() {}

bool Com_UsingFastFiles() { return Dvar_GetBool(com_useFastFile); }
