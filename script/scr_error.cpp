// Raising script runtime errors: the first message of a run is kept; while
// errors are only recorded (compiling, delivering a notify, an open load
// pass) the raise returns, otherwise it unwinds to the running interpreter,
// or stops the program when no script runs.
#include "script/scr_local.h"

#include "universal/com_compiledout.h"
#include "universal/com_error.h"
#include "universal/com_string.h"
#include "universal/sys_main.h"

namespace
{
// One per instance, so that a pending message of one is never overwritten
// by the other.
char scr_errorBuffer[SCRIPT_INSTANCE_COUNT][SCR_ERROR_MESSAGE_SIZE];
}  // namespace

void Scr_SetPendingError(int instance, const char *message)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    if (record.errorMessage)
        return;
    I_CopyBounded(scr_errorBuffer[instance], message, SCR_ERROR_MESSAGE_SIZE);
    record.errorMessage = scr_errorBuffer[instance];
}

bool Scr_ErrorsOnlyRecorded(int instance)
{
    return scr_instance[instance].recordOnly || scr_instance[instance].loadPassActive;
}

namespace
{
// Raises an exhaustion or a runtime error that has no interpreter run to
// unwind to as a drop: the map ends, the server goes on.
[[noreturn]] void Scr_DropForError(int instance, const char *message)
{
    char text[SCR_ERROR_MESSAGE_SIZE];
    I_CopyBounded(text, message, sizeof(text));
    Scr_AbandonRuns(instance);
    Com_RaiseError(ERR_DROP, "%s", text);
    throw ComErrorUnwind{ERR_DROP};
}

// Steps after the message is kept and terminalError set.
void Scr_FinishRaise(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    ScriptVm &vm = scr_vm[instance];
    if (Scr_ErrorsOnlyRecorded(instance))
    {
        // A terminal error cannot be recorded and gone on from; what raises
        // it there (a load pass running out of records) ends the map.
        if (vm.terminalError)
            Scr_DropForError(instance, record.errorMessage);
        return;
    }
    if (record.reportFlag && record.levelLoading)
        vm.terminalError = 1;
    if (!vm.callDepth && !vm.immediateMode)
        Sys_Error("%s", record.errorMessage);
    // Between two runs (the scheduler resuming threads) nothing catches the
    // unwind.
    if (vm.errorJumpDepth < 0)
        Scr_DropForError(instance, record.errorMessage);
    throw ScriptErrorUnwind{instance};
}
}  // namespace

void Scr_RaiseInternalError(int instance, const char *message, bool terminal)
{
    Scr_SetPendingError(instance, message);
    scr_vm[instance].terminalError = terminal ? 1 : 0;
    Scr_FinishRaise(instance);
}

void Scr_RaiseError(const char *message, int instance)
{
    scr_instance[instance].errorArgIndex = static_cast<uint32_t>(-1);
    Scr_RaiseInternalError(instance, message, false);
}

void Scr_RaiseArgError(int argIndex, const char *message, int instance)
{
    scr_instance[instance].errorArgIndex = static_cast<uint32_t>(argIndex + 1);
    Scr_RaiseInternalError(instance, message, false);
}

void Scr_RaiseErrorWithText(const char *message, const char *extraText, int instance)
{
    // The message replaces any pending one; the extra text goes with it into
    // the report.
    static char extraBuffer[SCRIPT_INSTANCE_COUNT][SCR_ERROR_MESSAGE_SIZE];
    scr_instance[instance].errorMessage = nullptr;
    Scr_SetPendingError(instance, message);
    I_CopyBounded(extraBuffer[instance], extraText ? extraText : "", SCR_ERROR_MESSAGE_SIZE);
    scr_vm[instance].errorExtraText = extraBuffer[instance];
    Scr_FinishRaise(instance);
}

void Scr_RaiseLoadError(const char *message, int instance)
{
    if (!scr_instance[instance].levelLoading)
    {
        Scr_RaiseInternalError(instance, message, false);
        return;
    }
    // While the level loads only the first message is kept, and the raise
    // always unwinds.
    Scr_SetPendingError(instance, message);
    if (scr_vm[instance].errorJumpDepth < 0)
        Scr_DropForError(instance, scr_instance[instance].errorMessage);
    throw ScriptErrorUnwind{instance};
}

// Engine code outside the script engine reports through the server's
// instance only.
void Scr_RaiseServerError(const char *message, bool terminal) { Scr_RaiseInternalError(0, message, terminal); }

// Running out of records or memory, or a count at its limit: nothing may go
// on with a record or a reference that does not exist, so the error is
// terminal and ends the map even when no script runs.
void Scr_RaiseExhaustedError(const char *message, int instance)
{
    Scr_DumpScriptThreads(instance);
    Scr_DebuggerErrorHook();
    const ScriptVm &vm = scr_vm[instance];
    if (!Scr_ErrorsOnlyRecorded(instance) && !vm.callDepth && !vm.immediateMode)
        Scr_DropForError(instance, message);
    Scr_RaiseInternalError(instance, message, true);
}

void Scr_ClearErrorState(int instance)
{
    scr_instance[instance].errorMessage = nullptr;
    scr_instance[instance].errorArgIndex = 0;
}
