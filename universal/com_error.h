// Errors and recovery.  Com_RaiseError records an error and unwinds with a
// ComErrorUnwind exception to the calling thread's trap (the start-up, the
// frame or a worker thread).  Only the traps catch ComErrorUnwind.
#pragma once

#include "universal/base.h"

enum ErrorLevel : int32_t
{
    ERR_FATAL = 0,             // the process stops
    ERR_DROP = 1,              // the running map is shut down, the server goes on
    ERR_SERVERDISCONNECT = 2,  // shut down with "EXE_DISCONNECTEDFROMOWNLISTENSERVER"
    ERR_DISCONNECT = 3,        // shut down, printed as "Disconnecting"
    ERR_SCRIPT = 4,            // stored as ERR_DROP
    ERR_SCRIPT_DROP = 5,       // stored as ERR_DROP
    ERR_LOCALIZATION = 6,      // stored as ERR_DROP
    ERR_REPORT = 7,            // printed between two rules; the raise returns
};

constexpr int COM_ERROR_MESSAGE_SIZE = 4096;

// What a raise throws.  Deliberately not derived from std::exception, so that
// no ordinary handler swallows it.
struct ComErrorUnwind
{
    int32_t level;
};

// Records the error and unwinds to the trap; returns only for ERR_REPORT.
// Raised with no trap armed on the calling thread, the error is fatal.
void Com_RaiseError(int32_t level, const char *fmt, ...) ATTR_PRINTF(2, 3);

// Trap: runs work with the calling thread's trap armed.  Returns true when an
// error unwound out of it (the error is then pending: the caller decides
// between Com_RecoverFromError and Com_FatalWithPendingError).
bool Com_TrapErrors(void (*work)(void *ctx), void *ctx);

// Arms (and on destruction disarms) the calling thread's trap; traps nest.
void Com_ArmErrorTrap();
void Com_DisarmErrorTrap();
struct ComErrorTrapScope
{
    ComErrorTrapScope() { Com_ArmErrorTrap(); }
    ~ComErrorTrapScope() { Com_DisarmErrorTrap(); }
    ComErrorTrapScope(const ComErrorTrapScope &) = delete;
    ComErrorTrapScope &operator=(const ComErrorTrapScope &) = delete;
};

template <class F>
bool Com_RunTrapped(F &&work)
{
    ComErrorTrapScope scope;
    try
    {
        work();
    }
    catch (const ComErrorUnwind &)
    {
        return true;
    }
    return false;
}

bool Com_IsErrorTrapArmed();

// The error state (guarded by lock 4, CRITSECT_ERROR).
bool Com_ErrorPending();
// The pending flag read without the lock: false means no error was pending
// when it was read (one raised on another thread at that moment may be
// missed, as it would be just after a locked read).
bool Com_ErrorPendingUnlocked();
int32_t Com_PendingErrorLevel();
// The message of the last recorded error (also kept after a report).
const char *Com_ErrorMessage();

// Releases what an unwound operation left behind, shuts the running map down
// or stops the process, and clears the pending error.
void Com_RecoverFromError();
ATTR_NORETURN void Com_FatalWithPendingError();
// Unwinds to the calling thread's trap when an error is pending.
void Com_CheckPendingError();

void Com_SetErrorMessageDvars(const char *text);
void Com_ShutdownServerAndReset(const char *reason);
void Com_RestartGameSubsystems();

// Console command "error": with an argument a drop error, else a fatal one.
void Com_Error_f();
