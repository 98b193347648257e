// Calls and frames: script calls and thread starts, the end of a function
// and of a thread, and a function entered by the engine.
#include "script/scr_vm_local.h"
#include "script/scr_opcodes.h"

#include "universal/sys_main.h"

const char scr_removedThreadMarker[1] = {OP_EndFunction};

namespace
{
// Ends the running function's locals: its variables and the slots.
void Vm_FreeLocals(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    vm.localSlotTop -= vm.regs.localCount;
    Scr_TerminateThreadObject(instance, vm.regs.localsObject);
}

}  // namespace

void Vm_GiveFramesObjects(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    if (!vm.currentFrame->slotLocals)
        return;
    // The thread's frames with slot locals are the newest ones down to its
    // first function, which always has its object; the lowest of them is
    // given its object first, so that each finds its caller's.
    int first = vm.callDepth;
    ScriptVariable **slot = vm.localSlotTop - r.localCount;
    while (vm.frames[first - 1].slotLocals)
    {
        first--;
        slot -= vm.frames[first].localCount;
    }
    for (int f = first; f <= vm.callDepth; f++)
    {
        ScriptFrame &frame = vm.frames[f];
        const int32_t count = f == vm.callDepth ? r.localCount : frame.localCount;
        vm.slotFrames--;
        frame.slotLocals = 0;
        frame.localsObject = Scr_NewCallFrame(instance, frame.self, vm.frames[f - 1].localsObject);
        frame.self = 0;
        for (int32_t n = 0; n < count; n++)
        {
            const uint32_t id = Var_ChildId(instance, *++slot);
            if (!id)
                continue;
            // The value moves, with its references, to a child of the same
            // name; the record goes back to the pool first, so that the move
            // needs no record more than the frame holds.
            ScriptVariable &record = Var_Child(instance, id);
            const uint32_t name = Var_NameOf(record);
            const ScriptValue value = Scr_ChildScriptValue(instance, id);
            record.statusWord = VAR_STAT_DETACHED;
            Scr_FreeStandaloneValue(instance, id);
            const uint32_t child = Scr_GetOrCreateChildId(instance, frame.localsObject, name);
            if (child)
                Scr_SetNewChildValue(instance, child, &value);
            *slot = &Var_Child(instance, child);
        }
    }
    r.localsObject = vm.currentFrame->localsObject;
}

void Vm_StartThread(int instance, uint32_t self, const char *target, uint32_t argCount)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    Scr_AddObjectRef(instance, self);
    const uint32_t thread = Scr_NewThreadObject(instance, self);
    vm.currentFrame->savedBase = r.threadBase;
    r.threadBase = r.top - argCount;
    vm.currentFrame->savedTop = r.threadBase;
    vm.currentFrame->savedBaseType = r.threadBase->type;
    r.threadBase->type = VAR_PRECODEPOS;
    vm.nestedThreads++;
    Vm_EnterCall(instance, thread, target);
}

// The running thread leaves (ended or suspended).  True when the run ends.
bool Vm_LeaveThread(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    if (!vm.nestedThreads)
        return true;
    vm.nestedThreads--;
    Scr_DropObjectRef(instance, r.localsObject);
    ScriptFrame &frame = *vm.currentFrame;
    r.codePos = frame.resumePos;
    r.localsObject = frame.localsObject;
    r.localCount = frame.localCount;
    r.top = frame.savedTop;
    r.threadBase = frame.savedBase;
    r.top->type = frame.savedBaseType;
    r.top++;
    return false;
}

bool Vm_EndObjectFunction(int instance, const ScriptValue &result)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    const uint32_t parent = Scr_ParentFrame(instance, r.localsObject);
    Vm_FreeLocals(instance);
    Vm_PopDownTo(instance, VAR_CODEPOS);
    vm.callDepth--;
    vm.currentFrame = &vm.frames[vm.callDepth];
    if (parent)
    {
        *r.top = result;
        Scr_DropObjectRef(instance, r.localsObject);
        r.codePos = vm.currentFrame->resumePos;
        r.localCount = vm.currentFrame->localCount;
        r.localsObject = parent;
        return false;
    }
    r.top = r.threadBase + 1;
    *r.top = result;
    return Vm_LeaveThread(instance);
}

// Ends every function of the running thread down to its first one; true
// when the run ends.
bool Vm_KillThread(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    for (;;)
    {
        const bool first = !vm.currentFrame->slotLocals && !Scr_ParentFrame(instance, vm.regs.localsObject);
        if (Vm_EndFunction(instance, Vm_Undefined()))
            return true;
        if (first)
            return false;
    }
}

uint32_t Scr_EnterFunction(int instance, uint32_t localsObject, const char *codePos, int argCount)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    Vm_PopArgs(instance);
    if (vm.callDepth > SCR_MAX_CALL_DEPTH - 1)
    {
        Scr_TerminateThreadObject(instance, localsObject);
        for (int i = 0; i < argCount; i++)
        {
            const ScriptValue old = *vm.stackTop;
            vm.stackTop->type = VAR_UNDEFINED;
            vm.stackTop--;
            Scr_ReleaseScriptValue(instance, &old);
        }
        *++vm.stackTop = Vm_Undefined();
        vm.resultCount = vm.resultCount - argCount + 1;
        Scr_ReportRuntimeError(instance, codePos, 0, SCR_STACK_OVERFLOW, nullptr);
        return localsObject;
    }
    const ScriptRegisters saved = r;
    const int32_t savedNested = vm.nestedThreads;
    const int32_t savedResults = vm.resultCount;
    ScriptValue *const base = vm.stackTop - argCount;
    const bool emptyFrame = vm.callDepth != 0;
    if (emptyFrame)
    {
        vm.currentFrame->resumePos = r.codePos;
        vm.callDepth++;
        vm.currentFrame = &vm.frames[vm.callDepth];
        vm.currentFrame->localsObject = 0;
        vm.currentFrame->slotLocals = 0;
        vm.currentFrame->resumePos = r.codePos;
    }
    else
        vm.currentFrame->resumePos = codePos;
    vm.callDepth++;
    vm.currentFrame = &vm.frames[vm.callDepth];
    vm.currentFrame->localsObject = localsObject;
    vm.currentFrame->slotLocals = 0;
    const int32_t baseType = base->type;
    base->type = VAR_PRECODEPOS;
    r.threadBase = base;
    vm.resultCount = 0;
    r.top = vm.stackTop;
    r.codePos = codePos;
    r.localCount = 0;
    r.localsObject = localsObject;
    vm.nestedThreads = 0;
    const uint32_t result = Scr_InterpretThread(instance);
    r = saved;
    vm.nestedThreads = savedNested;
    base->type = baseType;
    vm.stackTop = base + 1;
    vm.resultCount = savedResults - argCount + 1;
    Scr_ClearChildValue(instance, scr_instance[instance].scratchVariable);
    if (emptyFrame)
    {
        vm.callDepth--;
        vm.currentFrame = &vm.frames[vm.callDepth];
    }
    return result;
}

bool Scr_VmLeaveSuspended(int instance) { return Vm_LeaveThread(instance); }
