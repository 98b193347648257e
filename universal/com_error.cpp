// Errors and recovery.  A raise records the error in the one process-wide
// error state and throws ComErrorUnwind to the calling thread's trap; the
// trap's owner then runs the recovery (the frame) or stops the process (the
// start-up and the worker threads).
#include "universal/com_startup.h"
#include "universal/com_error.h"

#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_quit.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"
#include "animation/animation.h"
#include "collision/collision.h"
#include "database/database.h"
#include "effects/effects.h"
#include "filesystem/filesystem.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"

#include <cstdarg>
#include <cstring>

namespace
{
// Errors closer together than this belong to one burst.
constexpr int32_t COM_ERROR_BURST_GAP_MSEC = 99;
// The error that raises the burst count above this stops the process.
constexpr int32_t COM_ERROR_BURST_LIMIT = 3;

constexpr const char *COM_REPORT_RULE = "\n==========================\n";

// The error state (lock CRITSECT_ERROR).
struct ComErrorState
{
    int32_t pending;
    int32_t level;
    char message[COM_ERROR_MESSAGE_SIZE];
    int32_t recentCount;
    int32_t lastErrorTime;
};
ComErrorState com_error;

// Traps armed on this thread (they nest).
thread_local int32_t com_trapDepth;

void Com_ApplyDeveloperSettings(int instance)
{
    bool developer = Dvar_GetInt(com_developer) != 0;
    bool debugOn = developer || Dvar_GetInt(com_logfile) != 0;
    Scr_ApplyDeveloperSettings(debugOn, Dvar_GetBool(com_developerScript), developer, instance);
}

// Only sets dvars that exist: recovery must not create them.
void Com_ResetDvarByName(const char *name, bool isInt)
{
    const DvarRecord *dvar = Dvar_Lookup(name);  // by name: the recovery of an error, given a name
    if (!dvar)
        return;
    if (isInt && dvar->type == DVAR_TYPE_INT)
        Dvar_AssignInt(dvar, 0);
    else if (dvar->type == DVAR_TYPE_BOOL)
        Dvar_AssignBool(dvar, false);
    else
        Dvar_AssignText(dvar, "0");
}
}  // namespace

void Com_ArmErrorTrap() { com_trapDepth++; }

void Com_DisarmErrorTrap()
{
    if (com_trapDepth > 0)
        com_trapDepth--;
}

bool Com_IsErrorTrapArmed() { return com_trapDepth > 0; }

bool Com_TrapErrors(void (*work)(void *ctx), void *ctx)
{
    return Com_RunTrapped([work, ctx] { work(ctx); });
}

void Com_RaiseError(int32_t level, const char *fmt, ...)
{
    Sys_AcquireLock(CRITSECT_ERROR);
    if (com_error.pending)
        Sys_Error("%s", com_error.message);

    __atomic_store_n(&com_error.pending, 1, __ATOMIC_RELEASE);
    va_list args;
    va_start(args, fmt);
    Com_FormatBufferV(com_error.message, sizeof(com_error.message), fmt, args);
    va_end(args);

    if (level == ERR_SCRIPT || level == ERR_SCRIPT_DROP || level == ERR_LOCALIZATION)
        level = ERR_DROP;
    if (level == ERR_REPORT)
    {
        Sys_PrintText(COM_REPORT_RULE);
        Sys_PrintText(com_error.message);
        Sys_PrintText(COM_REPORT_RULE);
        __atomic_store_n(&com_error.pending, 0, __ATOMIC_RELEASE);
        Sys_ReleaseLock(CRITSECT_ERROR);
        return;
    }

    com_error.level = level;
    // Without a trap there is nowhere to unwind to.
    if (!Com_IsErrorTrapArmed())
        Sys_Error("%s", com_error.message);
    Sys_ReleaseLock(CRITSECT_ERROR);
    throw ComErrorUnwind{level};
}

bool Com_ErrorPending()
{
    Sys_AcquireLock(CRITSECT_ERROR);
    bool pending = com_error.pending != 0;
    Sys_ReleaseLock(CRITSECT_ERROR);
    return pending;
}

bool Com_ErrorPendingUnlocked() { return __atomic_load_n(&com_error.pending, __ATOMIC_ACQUIRE) != 0; }

int32_t Com_PendingErrorLevel() { return com_error.level; }

const char *Com_ErrorMessage() { return com_error.message; }

void Com_CheckPendingError()
{
    Sys_AcquireLock(CRITSECT_ERROR);
    bool pending = com_error.pending != 0;
    int32_t level = com_error.level;
    Sys_ReleaseLock(CRITSECT_ERROR);
    if (!pending)
        return;
    if (!Com_IsErrorTrapArmed())
        Sys_Error("%s", com_error.message);
    throw ComErrorUnwind{level};
}

void Com_FatalWithPendingError() { Sys_Error("%s", com_error.message); }

void Com_SetErrorMessageDvars(const char *text)
{
    const DvarRecord *message =
        Dvar_DeclareString("com_errorMessage", "", DVAR_FLAG_READ_ONLY, "Most recent error message");
    Dvar_DeclareString("com_errorTitle", "", DVAR_FLAG_READ_ONLY, "Title of the most recent error message");
    Dvar_AssignText(message, text ? text : "");
}

void Com_RestartGameSubsystems()
{
    SV_ShutdownGameModule();

    DObj_ShutdownRegistry();
    DObj_FreeNoDuplicatePartsString();
    XAnim_ReleaseEndString();
    IK_ResetStates();
    Com_ClearWorldInUse();
    CM_ResetClipMap();

    Hunk_ClearAll();
    Hunk_ResetDebugArena();

    if (Com_UsingFastFiles())
        DB_ResetInUseFlags();

    Com_ApplyDeveloperSettings(0);
    Com_ApplyDeveloperSettings(1);

    XAnim_InitNodePool();
    DObj_InitNoDuplicatePartsString();
    DObj_InitRegistry();
    Flame_InitSystem();
}

void Com_ShutdownServerAndReset(const char *reason)
{
    SV_PreShutdownHook();
    SV_ShutdownServer(reason);
    Com_RestartGameSubsystems();
}

void Com_RecoverFromError()
{
    Sys_AcquireLock(CRITSECT_ERROR);
    if (!com_error.pending)
    {
        Sys_ReleaseLock(CRITSECT_ERROR);
        return;
    }

    // What an unwound operation may have left behind.
    Com_ScratchReset();
    Cmd_ResetTokenStacks();
    Dvar_SetLoadingDefaults(false);
    bool useFastFile = Com_UsingFastFiles();
    if (useFastFile)
        DB_ShutdownHook();
    Hunk_ResetTempLow();
    Hunk_ResetTempHigh();
    BG_ResetEventGlobals();
    if (!useFastFile)
        FX_ClearLoadedEffectDefs();

    Com_ResetDvarByName("cl_paused", true);
    Com_ResetDvarByName("long_blocking_call", false);
    Com_ResetDvarByName("sv_network_warning", false);
    Com_ResetDvarByName("cl_network_warning", false);

    FS_SetPureList("", "");

    // The reason given to the server; the state's buffer may be overwritten by
    // a report raised during the shutdown.
    char message[COM_ERROR_MESSAGE_SIZE];
    I_CopyBounded(message, com_error.message, sizeof(message));
    int32_t level = com_error.level;

    Com_FreeBspFile();
    CM_RecoveryHook();
    Com_ResetParseSessions();
    FS_ResetLoadStack();

    if (level == ERR_DROP)
        Cbuf_Startup();

    // Errors in quick succession: the fifth of a burst is fatal.
    int32_t now = Sys_ElapsedMilliseconds();
    // The clock wraps in 32 bits: take the gap modulo 2^32.
    int32_t gap = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(com_error.lastErrorTime));
    if (gap > COM_ERROR_BURST_GAP_MSEC)
    {
        com_error.recentCount = 0;
    }
    else if (++com_error.recentCount > COM_ERROR_BURST_LIMIT)
    {
        com_error.level = ERR_FATAL;
        Sys_Error("%s", message);
    }
    com_error.lastErrorTime = now;

    if (level != ERR_DROP && level != ERR_SERVERDISCONNECT && level != ERR_DISCONNECT)
        Sys_Error("%s", message);

    if (level == ERR_SERVERDISCONNECT)
    {
        Com_ShutdownServerAndReset("EXE_DISCONNECTEDFROMOWNLISTENSERVER");
    }
    else
    {
        if (level == ERR_DROP)
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "********************\nERROR: %s\n********************\n",
                                    message);
        else
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "********************\nDisconnecting: %s\n********************\n",
                               message);
        Com_ShutdownServerAndReset(message);
    }
    // The message dvars keep their text in the script string list: set after
    // the shutdown, when the level's scripts have released their strings, a
    // drop for a full string list finds room for its message.
    if (level != ERR_DISCONNECT)
        Com_SetErrorMessageDvars(message);
    // The error is still pending, so quit ends the process at once.
    if (level == ERR_DROP && Com_QuitOnErrorSet())
        Com_Quit_f();

    bgs = nullptr;
    __atomic_store_n(&com_error.pending, 0, __ATOMIC_RELEASE);
    Sys_ReleaseLock(CRITSECT_ERROR);
}

void Com_Error_f()
{
    if (Cmd_ArgumentCount() > 1)
        Com_RaiseError(ERR_DROP, "\025Testing drop error");
    else
        Com_RaiseError(ERR_FATAL, "\025Testing fatal error");
}
