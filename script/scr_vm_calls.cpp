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

void Vm_CheckDepth(int instance, int errorIndex)
{
    if (scr_vm[instance].callDepth > SCR_MAX_CALL_DEPTH)
    {
        if (errorIndex >= 0)
            scr_instance[instance].errorArgIndex = static_cast<uint32_t>(errorIndex);
        Vm_Raise(instance, SCR_STACK_OVERFLOW);
    }
}

// Enters the function at target with a new locals object.
void Vm_EnterCall(int instance, uint32_t locals, const char *target)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    vm.currentFrame->resumePos = r.codePos;
    vm.currentFrame->localCount = r.localCount;
    r.localCount = 0;
    vm.callDepth++;
    vm.currentFrame = &vm.frames[vm.callDepth];
    vm.currentFrame->localsObject = locals;
    r.localsObject = locals;
    r.codePos = target;
}

void Vm_Call(int instance, uint32_t self, const char *target)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    Scr_AddObjectRef(instance, self);
    const uint32_t locals = Scr_NewCallFrame(instance, self, r.localsObject);
    Vm_EnterCall(instance, locals, target);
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

// Ends the running function with the result; true when the run ends.
bool Vm_EndFunction(int instance, const ScriptValue &result)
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
    ScriptRegisters &r = scr_vm[instance].regs;
    for (;;)
    {
        const bool first = !Scr_ParentFrame(instance, r.localsObject);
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
        vm.currentFrame->resumePos = r.codePos;
    }
    else
        vm.currentFrame->resumePos = codePos;
    vm.callDepth++;
    vm.currentFrame = &vm.frames[vm.callDepth];
    vm.currentFrame->localsObject = localsObject;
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
