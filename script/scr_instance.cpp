// Script instances: the virtual machine's start state, the settings the
// engine hands over, and the release of the permanent variables.
#include "script/scr_local.h"

#include "universal/dvar.h"
#include "universal/sys_services.h"

// Brings an instance to the state before its level objects exist. The ids are overwritten, not
// released, so their owner must drop the objects first, as Scr_StopInstance does with the four
// that Scr_CreateLevelObjects makes.
void Scr_InitInstanceVM(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    Scr_ResetClassMap(instance);
    Scr_AbandonRuns(instance);
    // A restart after a stop from inside a script keeps its temporary variable.
    if (record.scratchVariable)
        Scr_ClearChildValue(instance, record.scratchVariable);
    else
        record.scratchVariable = Scr_NewStandaloneValue(instance);
    // While this is 0, Scr_IsInstanceActive reports false and Scr_StopInstance has no threads to
    // end.
    record.timeArray = 0;
    record.waitRegistrations = 0;
    record.levelObject = 0;
    record.gameVariable = 0;
    record.animObject = 0;
    record.pendingEntities = 0;
    record.levelLoading = 0;
    if (instance == 0)
        Dvar_DeclareBool("sv_clientside", false, 0, "Used to toggle systems in script on and off on the server.");
    record.loadPassActive = 0;
    record.vmInitialised = 1;
}

void Scr_ApplyDeveloperSettings(bool debugOn, bool developerScript, bool developer, int instance)
{
    // Together with levelLoading this flag makes a runtime error terminal, see Scr_FinishRaise.
    scr_instance[instance].reportFlag = debugOn ? 1 : 0;
    scr_instance[instance].developerScript = developerScript ? 1 : 0;
    scr_vm[instance].developer = developer ? 1 : 0;
}

// While this is set, Scr_RaiseLoadError unwinds even when errors are otherwise only recorded.
void Scr_SetLevelLoading(int value, int instance) { scr_instance[instance].levelLoading = value ? 1 : 0; }

void Scr_ShutdownVariables(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    if (!record.vmInitialised)
        return;
    // Cleared at once, so a second call returns early and frees nothing twice.
    record.vmInitialised = 0;
    if (record.scratchVariable)
    {
        Scr_FreeStandaloneValue(instance, record.scratchVariable);
        // Scr_InitInstanceVM reuses a nonzero id; zeroing it makes the next start create a new
        // variable.
        record.scratchVariable = 0;
    }
    Scr_FreeGameVariable(instance);
}

// Gives back the reference that comes with a handle from Scr_StartLevelThread or
// Scr_StartEntityThread.
void Scr_ReleaseThreadHandle(uint32_t threadHandle, int instance)
{
    // 0 is no thread: a start that did not happen.
    if (threadHandle)
        Scr_DropObjectRef(instance, threadHandle);
}

// Runs after Scr_InitInstanceVM, which would otherwise overwrite these ids without releasing them.
void Scr_CreateLevelObjects(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    record.timeArray = Scr_NewStruct(instance);
    record.waitRegistrations = Scr_NewArray(instance);
    record.levelObject = Scr_NewStruct(instance);
    record.animObject = Scr_NewStruct(instance);
    record.time = 0;
    // A negative depth means that no run is there to catch an unwind, so an error raised then
    // drops the map.
    scr_vm[instance].errorJumpDepth = -1;
}

bool Scr_IsInstanceActive(int instance)
{
    return scr_instance[instance].timeArray && !scr_instance[instance].errorMessage;
}

// Takes back the step made at the end of Scr_RunFrame. Time is a 24-bit counter, so stepping back
// from 0 gives 0xFFFFFF.
void Scr_RewindTime(int instance) { scr_instance[instance].time = (scr_instance[instance].time - 1) & 0xFFFFFF; }

// Waiting threads run at the current time, then pending entities are freed, and only then does the
// clock advance, going from 0xFFFFFF to 0.
void Scr_RunFrame(int instance)
{
    Scr_RunWaitingThreads(instance);
    Scr_FreePendingEntities(instance);
    scr_instance[instance].time = (scr_instance[instance].time + 1) & 0xFFFFFF;
}

void Scr_StopInstance(int instance, bool freeGameVariable)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    ScriptVm &vm = scr_vm[instance];
    Scr_FreePendingEntities(instance);
    if (!record.timeArray)
        return;
    Scr_KeepGameVariable(instance, freeGameVariable);
    // Remembered before it is cleared: a nonzero depth means the stop came from inside a running
    // script, and the machine is set up again at the end.
    const int32_t depth = vm.callDepth;
    vm.callDepth = 0;
    // Every waiting thread ends.
    while (const uint32_t entry = Scr_NewestChild(instance, record.timeArray))
    {
        const uint32_t list = Scr_ChildValue(instance, entry);
        // Keeps the list alive while its threads are taken off it; it is dropped after the inner
        // loop, before its entry is removed.
        Scr_AddObjectRef(instance, list);
        while (const uint32_t child = Scr_NewestChild(instance, list))
        {
            const uint32_t thread = Scr_ChildObjectKey(instance, child);
            // The saved stack is read before the type bits are cleared. Without its type the child
            // no longer claims the stack when it is removed, and Scr_CutThreadStack receives it
            // instead.
            const ScriptValue saved = Scr_ChildScriptValue(instance, child);
            Var_Child(instance, child).statusWord &= ~VAR_TYPE_MASK;
            // The thread is the key of the child about to be removed, so it needs a reference of
            // its own until its stack is cut.
            Scr_AddObjectRef(instance, thread);
            Scr_RemoveNewestChild(instance, list);
            Scr_MarkThreadRunning(instance, thread);
            Scr_CutThreadStack(instance, thread, thread, saved.u.stackValue);
            Scr_DropObjectRef(instance, thread);
        }
        Scr_DropObjectRef(instance, list);
        Scr_RemoveChildIfPresent(instance, record.timeArray, Scr_ChildName(instance, entry));
    }
    // Then every registration, through the objects waited on.
    while (const uint32_t entry = Scr_NewestChild(instance, record.waitRegistrations))
    {
        const uint32_t list = Scr_ChildValue(instance, entry);
        const uint32_t last = Scr_NewestChild(instance, list);
        // An empty list names no object to wait on, so its entry is removed directly. Otherwise
        // the entry stays for now, and the loop gets on only because ending the waits on the
        // object takes registrations away.
        if (!last)
        {
            Scr_RemoveNewestChild(instance, record.waitRegistrations);
            continue;
        }
        const uint32_t object = Scr_ChildValue(instance, last);
        Scr_AddObjectRef(instance, object);
        Scr_EndWaitsOnObject(instance, object);
        Scr_DropObjectRef(instance, object);
    }
    // The ids are copied and the record cleared before the first drop, so whatever a release sets
    // off finds the instance inactive rather than ids of objects being freed.
    const uint32_t level = record.levelObject;
    const uint32_t anim = record.animObject;
    const uint32_t timeArray = record.timeArray;
    const uint32_t registrations = record.waitRegistrations;
    record.levelObject = 0;
    record.animObject = 0;
    record.timeArray = 0;
    record.waitRegistrations = 0;
    Scr_DropObjectRef(instance, level);
    Scr_DropObjectRef(instance, anim);
    Scr_DropObjectRef(instance, timeArray);
    Scr_DropObjectRef(instance, registrations);
    Scr_EmptyAllStructs(instance);
    if (depth)
    {
        record.vmInitialised = 0;
        Scr_InitInstanceVM(instance);
    }
}

// --- Engine to script -------------------------------------------------------------

namespace
{
// The arguments must already be on the script stack, and codeOffset counts from programStart, so
// Scr_SetProgramCode comes first. The timeout is started only when no script runs; a nested start
// shares the limit of the outer run.
uint32_t Inst_Start(int instance, uint32_t self, int codeOffset, int argCount)
{
    ScriptVm &vm = scr_vm[instance];
    if (!vm.callDepth)
        Scr_MarkTimeoutStart(instance);
    Scr_AddObjectRef(instance, self);
    const uint32_t thread = Scr_NewThreadObject(instance, self);
    return Scr_EnterFunction(instance, thread, scr_instance[instance].programStart + codeOffset, argCount);
}

// Starts a thread and discards its result, but keeps the handle, whose reference passes to the
// caller.
uint32_t Inst_StartThread(int instance, uint32_t self, int codeOffset, int argCount)
{
    ScriptVm &vm = scr_vm[instance];
    const uint32_t handle = Inst_Start(instance, self, codeOffset, argCount);
    const ScriptValue result = *vm.stackTop;
    // The slot is emptied before the copy is released, so the stack and the copy never both own
    // the value.
    vm.stackTop->type = VAR_UNDEFINED;
    vm.stackTop--;
    vm.resultCount--;
    Scr_ReleaseScriptValue(instance, &result);
    return handle;
}

// Keeps the result and drops the thread instead. The value stays on top of the stack and moves
// from the result count to the argument count, so with counts of 0 arguments and 1 result it ends
// as 1 and 0.
void Inst_Call(int instance, uint32_t self, int codeOffset, int argCount)
{
    ScriptVm &vm = scr_vm[instance];
    const uint32_t thread = Inst_Start(instance, self, codeOffset, argCount);
    Scr_DropObjectRef(instance, thread);
    vm.argCount++;
    vm.resultCount--;
}
}  // namespace

// Needs the level object, so Scr_CreateLevelObjects must have run. The returned handle goes back
// through Scr_ReleaseThreadHandle.
uint32_t Scr_StartLevelThread(int instance, int codeOffset, int argCount)
{
    return Inst_StartThread(instance, scr_instance[instance].levelObject, codeOffset, argCount);
}

uint32_t Scr_StartEntityThread(int instance, int entnum, int classnum, int codeOffset, int argCount, int client)
{
    return Inst_StartThread(instance, Scr_EntityObject(instance, entnum, classnum, client), codeOffset, argCount);
}

// Returns no handle; the function's result is left on the script stack, counted as an argument.
void Scr_CallLevelFunction(int instance, int codeOffset, int argCount)
{
    Inst_Call(instance, scr_instance[instance].levelObject, codeOffset, argCount);
}

void Scr_CallEntityFunction(int instance, int entnum, int classnum, int codeOffset, int argCount)
{
    Inst_Call(instance, Scr_EntityObject(instance, entnum, classnum, 0), codeOffset, argCount);
}

// Only the pointers are stored, so the code must stay in place as long as scripts can run; start
// is the base for the code offsets given to the functions above.
void Scr_SetProgramCode(int instance, const char *start, const char *end)
{
    scr_instance[instance].programStart = start;
    scr_instance[instance].programEnd = end;
}
