// The interpreter's own parts, shared by its files: the registers of one run,
// the value-stack helpers and the calls between the interpreter loop
// (scr_vm.cpp), calls and frames (scr_vm_calls.cpp), the built-in call
// (scr_builtin.cpp) and the error recovery and reports (scr_vm_errors.cpp).
#pragma once

#include "script/scr_local.h"

#include <cstring>

constexpr int SCR_MAX_CALL_DEPTH = 30;
constexpr int SCR_MAX_NESTED_RUNS = 33;
constexpr int SCR_STACK_SLACK = 8;  // values one instruction may push
constexpr const char *SCR_STACK_OVERFLOW = "script stack overflow (too many embedded function calls)";

template <class T>
inline T Vm_Read(const char *&position)
{
    T value;
    std::memcpy(&value, position, sizeof(value));
    position += sizeof(value);
    return value;
}

// Interpreter-only registers of one run.
struct RunState
{
    uint32_t currentObject = 0;
    uint32_t currentVariable = 0;
    uint32_t currentFieldName = 0;
    bool currentIsField = false;
    const char *instructionStart = nullptr;
    ScriptValue *nativeBase = nullptr;
    uint32_t pendingArgCount = 0;
};

inline void Vm_Raise(int instance, const char *message) { Scr_RaiseInternalError(instance, message, false); }

inline void Vm_RaiseIndexed(int instance, int index, const char *message)
{
    scr_instance[instance].errorArgIndex = static_cast<uint32_t>(index);
    Vm_Raise(instance, message);
}

inline void Vm_Overflow(int instance)
{
    scr_instance[instance].errorArgIndex = 0;
    Scr_RaiseInternalError(instance, SCR_STACK_OVERFLOW, true);
}

inline ScriptValue Vm_Undefined()
{
    ScriptValue value;
    value.type = VAR_UNDEFINED;
    value.u.intValue = 0;
    return value;
}

inline const char *Vm_KindName(int instance, const ScriptValue &value)
{
    if (value.type == VAR_OBJECT)
        return Scr_TypeName(Scr_ObjectType(instance, value.u.objectId));
    return Scr_TypeName(value.type);
}

inline ScriptVariable &Vm_LocalRecord(const ScriptVm &vm, int n) { return **(vm.localSlotTop - n); }
inline uint32_t Vm_Local(int instance, int n) { return Var_ChildId(instance, &Vm_LocalRecord(scr_vm[instance], n)); }

// A stack value read word by word: an operator's result was just stored so,
// and a read of both words at once would wait for that store to finish.
inline ScriptValue Vm_ReadWords(const ScriptValue *slot)
{
    ScriptValue value;
    value.u.rawValue = slot->u.rawValue;
    value.type = slot->type;
    return value;
}

inline void Vm_Pop(int instance)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    const ScriptValue old = Vm_ReadWords(r.top);
    r.top->type = VAR_UNDEFINED;
    r.top--;
    Scr_ReleaseScriptValue(instance, &old);
}

inline ScriptValue Vm_Take(int instance)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    const ScriptValue value = Vm_ReadWords(r.top);
    r.top->type = VAR_UNDEFINED;
    r.top--;
    return value;
}

inline void Vm_Push(int instance, const ScriptValue &value) { *++scr_vm[instance].regs.top = value; }

// Releases and pops values down to (not including) the first slot of the type.
inline void Vm_PopDownTo(int instance, int type)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    // Never below the running thread's base: what lies there is its starter's.
    while (r.top->type != type && r.top > r.threadBase)
        Vm_Pop(instance);
}

// The running function's self: its object's, or its frame's with slot locals.
inline uint32_t Vm_Self(int instance)
{
    const ScriptVm &vm = scr_vm[instance];
    return vm.regs.localsObject ? Scr_ThreadSelf(instance, vm.regs.localsObject) : vm.currentFrame->self;
}

// Types 1 to 4 hold references; the others are plain words.
inline bool Vm_Counted(uint32_t type) { return type - 1u < 4u; }

// Pushes a copy of the child's value above top; returns the new top.
[[gnu::always_inline]] inline ScriptValue *Vm_PushCopy(int instance, ScriptValue *top, uint32_t child)
{
    const ScriptVariable &var = Var_Child(instance, child);
    ScriptValue *slot = top + 1;
    slot->u.rawValue = var.value;
    slot->type = static_cast<int32_t>(var.statusWord & VAR_TYPE_MASK);
    if (Vm_Counted(static_cast<uint32_t>(slot->type)))
    {
        // The reference may be refused with an error, which finds the value
        // pushed.
        scr_vm[instance].regs.top = slot;
        Scr_AddScriptValueRef(instance, slot);
    }
    return slot;
}

// Object references without the call where no limit or release is near.
inline void Vm_AddObjectRef(int instance, uint32_t id)
{
    ScriptVariable &rec = Var_Object(instance, id);
    if ((rec.value & 0xFFFF) < VAR_MAX_REFCOUNT - 1)
        rec.value++;
    else
        Scr_AddObjectRef(instance, id);
}
inline void Vm_DropObjectRef(int instance, uint32_t id)
{
    ScriptVariable &rec = Var_Object(instance, id);
    if ((rec.value & 0xFFFF) >= 2)
        rec.value--;
    else
        Scr_DropObjectRef(instance, id);
}

// Calls and frames (scr_vm_calls.cpp).
inline void Vm_CheckDepth(int instance, int errorIndex)
{
    if (scr_vm[instance].callDepth > SCR_MAX_CALL_DEPTH)
    {
        if (errorIndex >= 0)
            scr_instance[instance].errorArgIndex = static_cast<uint32_t>(errorIndex);
        Vm_Raise(instance, SCR_STACK_OVERFLOW);
    }
}

// Whether one of the running function's count slot locals (the newest at
// slotTop) has the name.
inline bool Vm_SlotLocalNamed(ScriptVariable *const *slotTop, int32_t count, uint32_t name)
{
    for (int32_t n = 0; n < count; n++)
    {
        if (Var_NameOf(*slotTop[-n]) == name)
            return true;
    }
    return false;
}

// Declares a local of a function with slot locals; returns its record.
inline ScriptVariable &Vm_DeclareSlotLocal(int instance, uint32_t name)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    // A second declaration of a name finds the first one's variable: the
    // object form has the name once, so the frame takes its object.
    if (Vm_SlotLocalNamed(vm.localSlotTop, r.localCount, name))
    {
        Vm_GiveFramesObjects(instance);
        ScriptVariable &child = Var_Child(instance, Scr_GetOrCreateChildId(instance, r.localsObject, name));
        *++vm.localSlotTop = &child;
        return child;
    }
    const uint32_t id = vm.spareCount ? vm.spareRecords[--vm.spareCount] : Scr_NewStandaloneValue(instance);
    ScriptVariable &record = Var_Child(instance, id);
    if (id)
        record.statusWord = VAR_STAT_DETACHED | name << VAR_NAME_SHIFT;
    *++vm.localSlotTop = &record;
    return record;
}

// Drops the newest slot local.
inline void Vm_DropSlotLocal(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptVariable &record = **vm.localSlotTop--;
    const uint32_t id = Var_ChildId(instance, &record);
    if (!id)
        return;
    // Undefined and nameless while its value's references go, as a freed
    // record would be; then kept for the next declaration.
    ScriptValue value;
    value.u.rawValue = record.value;
    value.type = static_cast<int32_t>(Var_TypeOf(record));
    record.statusWord = VAR_STAT_DETACHED;
    record.value = 0;
    Scr_ReleaseScriptValue(instance, &value);
    if (vm.spareCount < SCR_LOCAL_SLOTS)
        vm.spareRecords[vm.spareCount++] = id;
    else
        Scr_FreeStandaloneValue(instance, id);
}

// Enters the function at target in a new frame with the locals object (0:
// slot locals, which hold the call's self).  The frame is reached through a
// copy of its address: a store of its one-byte field may otherwise alias the
// interpreter's pointers, which would be read again after it.
// The caller goes on at resumePos.
inline void Vm_EnterFrame(int instance, uint32_t locals, uint32_t self, uint8_t slotLocals, const char *target,
                          const char *resumePos)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    ScriptFrame *const caller = vm.currentFrame;
    caller->resumePos = resumePos;
    caller->localCount = r.localCount;
    const int32_t depth = vm.callDepth + 1;
    ScriptFrame *const frame = &vm.frames[depth];
    vm.callDepth = depth;
    vm.currentFrame = frame;
    r.localCount = 0;
    r.localsObject = locals;
    r.codePos = target;
    frame->localsObject = locals;
    frame->self = self;
    frame->slotLocals = slotLocals;
}

// Enters the function at target with the locals object.
inline void Vm_EnterCall(int instance, uint32_t locals, const char *target)
{
    Vm_EnterFrame(instance, locals, 0, 0, target, scr_vm[instance].regs.codePos);
}

// A called function starts with slot locals: no object until one is needed.
// The caller goes on at resumePos.
inline void Vm_CallFrom(int instance, uint32_t self, const char *target, const char *resumePos)
{
    Vm_AddObjectRef(instance, self);
    scr_vm[instance].slotFrames++;
    Vm_EnterFrame(instance, 0, self, 1, target, resumePos);
}
inline void Vm_Call(int instance, uint32_t self, const char *target)
{
    Vm_CallFrom(instance, self, target, scr_vm[instance].regs.codePos);
}

// A frame whose slot locals are gone drops its call's self and is a slot
// frame no more.
[[gnu::always_inline]] inline void Vm_EndSlotFrame(int instance, ScriptFrame &frame)
{
    const uint32_t self = frame.self;
    frame.self = 0;
    frame.slotLocals = 0;
    scr_vm[instance].slotFrames--;
    Vm_DropObjectRef(instance, self);
}

// Ends the slot locals of the running function, newest first, then drops
// the call's self: what ending its object would do.
inline void Vm_FreeSlotLocals(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    for (int32_t n = vm.regs.localCount; n > 0; n--)
        Vm_DropSlotLocal(instance);
    Vm_EndSlotFrame(instance, *vm.currentFrame);
}

// Ends a function that has its locals object (it may be a thread's first).
bool Vm_EndObjectFunction(int instance, const ScriptValue &result);
void Vm_StartThread(int instance, uint32_t self, const char *target, uint32_t argCount);
// The running thread leaves (ended or suspended).  True when the run ends.
bool Vm_LeaveThread(int instance);
// The caller of a function with slot locals goes on, with the result where
// the call's mark was.
// The caller's frame is current again; returns where its code goes on.
[[gnu::always_inline]] inline const char *Vm_ReturnToCaller(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    vm.callDepth--;
    ScriptFrame &caller = vm.frames[vm.callDepth];
    vm.currentFrame = &caller;
    r.localCount = caller.localCount;
    r.localsObject = caller.localsObject;
    return caller.resumePos;
}
inline void Vm_ResumeCaller(int instance, const ScriptValue &result)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    *r.top = result;
    r.codePos = Vm_ReturnToCaller(instance);
}

// The common end of a called function, what Vm_EndFunction does in that
// case: slot locals that hold no references and all fit among the spare
// records, nothing left above the call's mark (mark, with slotTop the local
// slots' top).  With anySelf false, also only where the self keeps a
// reference besides the frame's, so that dropping it releases nothing.  The
// caller's frame is then current, and its code position is returned, for the
// result to be stored at the mark; nullptr (nothing done) in any other case.
[[gnu::always_inline]] inline const char *Vm_EndPlainCall(int instance, ScriptVariable **&slotTop,
                                                          const ScriptValue *mark, bool anySelf)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    ScriptFrame &frame = *vm.currentFrame;
    const int32_t count = r.localCount;
    if (!frame.slotLocals || mark->type != VAR_CODEPOS || vm.spareCount > SCR_LOCAL_SLOTS - count)
        return nullptr;
    const uint32_t self = frame.self;
    if (!anySelf && (Var_Object(instance, self).value & 0xFFFF) < 2)
        return nullptr;
    ScriptVariable **const slots = slotTop;
    const ScriptVariable *const none = &Var_Child(instance, 0);
    for (int32_t n = 0; n < count; n++)
    {
        if (slots[-n] == none || Vm_Counted(Var_TypeOf(*slots[-n])))
            return nullptr;
    }
    // Newest first, as Vm_DropSlotLocal takes them.
    for (int32_t n = 0; n < count; n++)
    {
        ScriptVariable &record = *slots[-n];
        record.statusWord = VAR_STAT_DETACHED;
        record.value = 0;
        vm.spareRecords[vm.spareCount++] = Var_ChildId(instance, &record);
    }
    slotTop = slots - count;
    Vm_EndSlotFrame(instance, frame);
    return Vm_ReturnToCaller(instance);
}

[[gnu::always_inline]] inline bool Vm_EndCallQuickly(int instance, const ScriptValue &result)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    const char *const resumePos = Vm_EndPlainCall(instance, vm.localSlotTop, r.top, true);
    if (!resumePos)
        return false;
    *r.top = result;
    r.codePos = resumePos;
    return true;
}

// Ends the running function with the result; true when the run ends.
inline bool Vm_EndFunction(int instance, const ScriptValue &result)
{
    ScriptVm &vm = scr_vm[instance];
    if (!vm.currentFrame->slotLocals)
        return Vm_EndObjectFunction(instance, result);
    if (Vm_EndCallQuickly(instance, result))
        return false;
    // A called function: its caller goes on.
    Vm_FreeSlotLocals(instance);
    Vm_PopDownTo(instance, VAR_CODEPOS);
    Vm_ResumeCaller(instance, result);
    return false;
}
// Ends every function of the running thread down to its first one; true
// when the run ends.
bool Vm_KillThread(int instance);

// The built-in call of OP_CallNative and OP_CallNativeMethod (scr_builtin.cpp).
void Vm_CallBuiltin(int instance, RunState &state, int argCount, bool method);

// Reports the error that unwound the run and repairs the faulting
// instruction (scr_vm_errors.cpp).
void Vm_Recover(int instance, RunState &state);
