// The interpreter: runs byte code of one instance until the entered thread
// suspends or ends.  Runtime errors unwind (as ScriptErrorUnwind) to the
// innermost run, which reports them with the call chain, repairs the faulting
// instruction and goes on with the next one.
#include "script/scr_vm_local.h"
#include "script/scr_opcodes.h"

#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <cstring>

namespace
{
constexpr int SCR_LOOP_GUARD_MS = 2500;

// Reading the clock costs as much as a few dozen opcodes, so the loop guard
// reads it on every 256th backward jump only: even a loop of one opcode then
// reads it every few microseconds, far inside the guard's 2.5 s.  A built-in
// call (which may take long or move a test clock) forces the next reading.
constexpr int SCR_JUMPS_PER_CLOCK_READ = 256;

uint32_t Vm_FieldObject(int instance, const ScriptValue &value)
{
    if (value.type == VAR_OBJECT && Scr_IsFieldObject(instance, value.u.objectId))
        return value.u.objectId;
    Vm_Raise(instance, Com_FormatTemp("%s is not an object", Vm_KindName(instance, value)));
    return 0;
}

uint32_t Vm_SelfFieldObject(int instance)
{
    ScriptValue self;
    self.type = VAR_OBJECT;
    self.u.objectId = Vm_Self(instance);
    return Vm_FieldObject(instance, self);
}

void Vm_StoreLocal(int instance, uint32_t child, const ScriptValue &value)
{
    ScriptVariable &var = Var_Child(instance, child);
    if (!Vm_Counted(var.statusWord & VAR_TYPE_MASK))
    {
        var.value = value.u.rawValue;
        var.statusWord = (var.statusWord & ~VAR_TYPE_MASK) | static_cast<uint32_t>(value.type);
        return;
    }
    Scr_StoreChildValue(instance, child, &value);
}

// Int operands, the common case, are done here; the rest go to the value
// operators.
[[gnu::always_inline]] inline bool Vm_IntBinary(uint8_t opcode, ScriptValue *a, const ScriptValue *b)
{
    if (a->type != VAR_INT || b->type != VAR_INT)
        return false;
    const int32_t x = a->u.intValue;
    const int32_t y = b->u.intValue;
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    switch (opcode)
    {
    case OP_Add:
        a->u.intValue = static_cast<int32_t>(ux + uy);
        return true;
    case OP_Subtract:
        a->u.intValue = static_cast<int32_t>(ux - uy);
        return true;
    case OP_Multiply:
        a->u.intValue = static_cast<int32_t>(ux * uy);
        return true;
    case OP_Less:
        a->u.intValue = x < y;
        return true;
    case OP_Greater:
        a->u.intValue = x > y;
        return true;
    case OP_LessEqual:
        a->u.intValue = !(x > y);
        return true;
    case OP_GreaterEqual:
        a->u.intValue = !(x < y);
        return true;
    case OP_Equal:
        a->u.intValue = x == y;
        return true;
    case OP_NotEqual:
        a->u.intValue = x != y;
        return true;
    case OP_BitAnd:
        a->u.intValue = x & y;
        return true;
    case OP_BitOr:
        a->u.intValue = x | y;
        return true;
    case OP_BitXor:
        a->u.intValue = x ^ y;
        return true;
    case OP_Modulo:
        if (!y)
            return false;
        a->u.intValue = y == -1 ? 0 : x % y;
        return true;
    default:
        return false;
    }
}

constexpr uint32_t VM_NO_ELEMENT = ~0u;

// The element of an int key within the dense index of the array that a
// variable holds (0 when absent there), while the array has fewer than
// refLimit references; VM_NO_ELEMENT in every other case.
[[gnu::always_inline]] inline uint32_t Vm_DenseElement(int instance, const ScriptVariable &holder,
                                                       const ScriptValue &key, uint32_t refLimit)
{
    if (Var_TypeOf(holder) != VAR_OBJECT || key.type != VAR_INT)
        return VM_NO_ELEMENT;
    const uint32_t array = holder.value;
    const ScriptVariable &owner = Var_Object(instance, array);
    if (Var_TypeOf(owner) != VAR_ARRAY || (owner.value & 0xFFFF) >= refLimit)
        return VM_NO_ELEMENT;
    // A key from 0 below the dense capacity is a valid index whose position
    // is the key itself.
    const ScriptArrayIndex &x = scr_arrayIndex[instance][array];
    const uint32_t pos = static_cast<uint32_t>(key.u.intValue);
    return pos < x.denseCap ? x.dense[pos] : VM_NO_ELEMENT;
}

// The element of the array held by variable (0: the missing entity field)
// that key names, created when absent.
uint32_t Vm_SelectElement(int instance, uint32_t variable)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    const uint32_t array = Scr_ArrayForWrite(instance, variable);
    ScriptValue key = Vm_ReadWords(r.top);
    uint32_t name = 0;
    if (key.type == VAR_INT)
    {
        if (!Scr_IsValidArrayIndex(key.u.intValue))
        {
            Vm_Raise(instance, Com_FormatTemp("array index %d out of range", key.u.intValue));
            return 0;
        }
        name = Scr_IndexName(key.u.intValue);
    }
    else if (key.type == VAR_STRING)
        name = key.u.stringValue;
    else
    {
        Vm_Raise(instance, Com_FormatTemp("%s is not an array index", Scr_TypeName(key.type)));
        return 0;
    }
    const uint32_t element = Scr_GetOrCreateChildId(instance, array, name);
    Vm_Pop(instance);
    return element;
}

// The value stays on the stack until it is stored, so that a failed store
// leaves it to the repair.
void Vm_Store(int instance, RunState &state)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    ScriptValue value = Vm_ReadWords(r.top);
    if (state.currentIsField && value.type == VAR_UNDEFINED)
    {
        ScriptValue scratch = Vm_Undefined();
        Scr_RemoveField(instance, state.currentObject, state.currentFieldName, &scratch);
    }
    else if (state.currentIsField)
        Scr_StoreField(instance, state.currentVariable, &value);
    else
        Scr_StoreChildValue(instance, state.currentVariable, &value);
    r.top->type = VAR_UNDEFINED;
    r.top--;
}

void Vm_SelectFieldOf(int instance, RunState &state, uint32_t object, uint32_t name)
{
    state.currentObject = object;
    const uint32_t slot = Scr_FieldForWrite(instance, object, name);
    state.currentVariable = slot ? Scr_IdAtSlot(instance, slot) : 0;
    state.currentFieldName = name;
    state.currentIsField = true;
}

void Vm_SelectCreatedField(int instance, RunState &state, uint32_t object, uint32_t name)
{
    state.currentObject = object;
    state.currentVariable = Scr_GetOrCreateChildId(instance, object, name);
    state.currentFieldName = name;
    state.currentIsField = true;
}

void Vm_Step(int instance, RunState &state, bool increment)
{
    if (!state.currentIsField)
    {
        ScriptVariable &var = Var_Child(instance, state.currentVariable);
        if ((var.statusWord & VAR_TYPE_MASK) == VAR_INT)
        {
            var.value += increment ? 1u : ~0u;
            return;
        }
    }
    const char *label = increment ? "++" : "--";
    ScriptValue value = state.currentIsField ? Scr_ReadVariable(instance, state.currentVariable)
                                             : Scr_CopyChildValue(instance, state.currentVariable);
    if (value.type != VAR_INT)
    {
        const char *name = Scr_TypeName(value.type);
        Scr_ReleaseScriptValue(instance, &value);
        Vm_Raise(instance, Com_FormatTemp("%s must be applied to an int (applied to %s)", label, name));
        return;
    }
    value.u.intValue = static_cast<int32_t>(static_cast<uint32_t>(value.u.intValue) + (increment ? 1u : ~0u));
    if (state.currentIsField)
        Scr_StoreField(instance, state.currentVariable, &value);
    else
        Scr_StoreChildValue(instance, state.currentVariable, &value);
}

void Vm_Switch(int instance)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    const int32_t offset = Vm_Read<int32_t>(r.codePos);
    const char *table = r.codePos + offset;
    r.codePos = table;  // where the repair of a failed switch searches
    const ScriptValue value = *r.top;
    uint32_t key = 0;
    if (value.type == VAR_STRING)
    {
        key = value.u.stringValue;
        Vm_Pop(instance);
    }
    else if (value.type == VAR_INT)
    {
        if (!Scr_IsValidArrayIndex(value.u.intValue))
        {
            Vm_Raise(instance, Com_FormatTemp("switch index %d out of range", value.u.intValue));
            return;
        }
        key = Scr_SwitchIntKey(value.u.intValue);
        Vm_Pop(instance);
    }
    else
    {
        Vm_Raise(instance, Com_FormatTemp("cannot switch on %s", Scr_TypeName(value.type)));
        return;
    }
    r.codePos = Scr_SwitchCaseTarget(table, key);
}

// Read when the jump count runs out: false when the running thread is to be
// ended.  While the level loads the loop is only reported as a warning, but
// it is ended all the same: the loading frames run every thread to its next
// wait, so a loop that never waits would keep the server from ever
// answering again.
bool Vm_LoopGuard(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    vm.jumpsUntilClockRead = SCR_JUMPS_PER_CLOCK_READ;
    if (Sys_ElapsedMilliseconds() - vm.loopTimerStart < SCR_LOOP_GUARD_MS)
        return true;
    if (scr_instance[instance].levelLoading)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT,
                                  "script runtime warning: potential infinite loop in script.\n");
        Scr_PrintCodePos(instance, CON_CHANNEL_PARSERSCRIPT, vm.regs.codePos, 0);
        vm.loopTimerStart = Sys_ElapsedMilliseconds();
        return false;
    }
    if (!vm.developer)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PARSERSCRIPT,
                                "script runtime error: potential infinite loop in script - killing thread.\n");
        Scr_PrintCodePos(instance, CON_CHANNEL_PARSERSCRIPT, vm.regs.codePos, 0);
        vm.loopTimerStart = Sys_ElapsedMilliseconds();
        return false;
    }
    Scr_DumpScriptThreads(instance);
    Vm_Raise(instance, "potential infinite loop in script");
    return true;
}

// --- Straight runs -------------------------------------------------------------

// The opcodes of tight loops and calls (locals, array elements, int
// constants and arithmetic, jumps, calls of script functions and their
// returns) run here, one after the other, until an opcode of the
// interpreter's switch comes: that one is left unread at r.codePos.  The
// handlers work on copies of the code position and the stack top (pc, top)
// that the compiler can keep in registers in a function this small; scr_vm's
// registers are brought up to date (VM_SAVE) before anything else may read
// them: a call out of a handler, an error, the return.  Each handler ends by
// going straight to the next instruction's handler through a table of
// labels, so that every handler has an indirect jump of its own, which the
// processor predicts far better than one shared jump.  True when the running
// thread was ended and the run with it.  Made once for each instance, so
// that every address of the instance's state is a constant: on this
// processor the registers are too few to keep one for it.
// Each handler keeps its own jump to the next one: gcc would otherwise
// merge the handlers' equal tails into one shared jump.  The run starts on a
// cache line, so that where its handlers fall does not move with the size
// of the code linked before it.
#if defined(__GNUC__) && !defined(__clang__)
#define VM_OWN_JUMPS __attribute__((optimize("no-crossjumping"), aligned(64)))
#else
#define VM_OWN_JUMPS
#endif
template <int INSTANCE>
VM_OWN_JUMPS bool Vm_RunStraightOf(RunState &state)
{
    constexpr int instance = INSTANCE;
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    static const void *handlers[256];
    if (!handlers[0])
    {
        for (const void *&handler : handlers)
            handler = &&leave;
        for (int op = OP_PushLocal0; op <= OP_PushLocal5; op++)
            handlers[op] = &&pushLocalN;
        handlers[OP_PushLocal] = &&pushLocal;
        handlers[OP_PushIntZero] = &&pushIntZero;
        handlers[OP_PushIntU8] = &&pushIntU8;
        handlers[OP_PushInt32] = &&pushInt32;
        handlers[OP_PushArgMark] = &&pushMark;
        handlers[OP_PushNotifyMark] = &&pushMark;
        handlers[OP_SelectLocal0] = &&selectLocal0;
        handlers[OP_SelectLocal] = &&selectLocal;
        handlers[OP_StoreLocal0] = &&storeLocal;
        handlers[OP_StoreLocal] = &&storeLocal;
        handlers[OP_Store] = &&store;
        handlers[OP_JumpIfFalse] = &&jumpIf;
        handlers[OP_JumpIfTrue] = &&jumpIf;
        handlers[OP_Jump] = &&jump;
        handlers[OP_JumpBack] = &&jumpBack;
        handlers[OP_EndFunction] = &&endFunction;
        handlers[OP_ReturnValue] = &&returnValue;
        handlers[OP_DeclareLocal] = &&declare;
        handlers[OP_DeclareParam] = &&declare;
        handlers[OP_CloseParams] = &&closeParams;
        handlers[OP_CallScriptNoArgs] = &&callScript;
        handlers[OP_CallScript] = &&callScript;
        handlers[OP_IndexLocal] = &&indexLocal;
        handlers[OP_Index] = &&index;
        handlers[OP_SelectLocalElement0] = &&selectElement;
        handlers[OP_SelectLocalElement] = &&selectElement;
        handlers[OP_SelectElement] = &&selectElement;
        handlers[OP_Increment] = &&step;
        handlers[OP_Decrement] = &&step;
        for (int op = OP_BitOr; op <= OP_Modulo; op++)
            handlers[op] = &&binary;
        handlers[OP_Add] = &&add;
        handlers[OP_Subtract] = &&subtract;
        handlers[OP_Multiply] = &&multiply;
        handlers[OP_Equal] = &&equal;
        handlers[OP_NotEqual] = &&notEqual;
        handlers[OP_Less] = &&less;
        handlers[OP_Greater] = &&greater;
        handlers[OP_LessEqual] = &&lessEqual;
        handlers[OP_GreaterEqual] = &&greaterEqual;
    }
    const char *pc = r.codePos;
    ScriptValue *top = r.top;
    // The local slots' top, kept here as pc and top are.
    ScriptVariable **slotTop = vm.localSlotTop;
    // Fixed while the instance runs.
    const ScriptValue *const stackLimit = vm.stackLimit - SCR_STACK_SLACK;
    ScriptVariable *const children = &Var_Child(instance, 0);
    const char *start = pc;
// The running instruction's opcode, read again where needed rather than
// kept: it would take a register or a store for every instruction.
#define VM_OPCODE (static_cast<uint8_t>(*start))
    // The operands of the int operators' handlers.
    int32_t x = 0;
    int32_t y = 0;
// The instruction's start and opcode, which an error's recovery reads, are
// stored with them: no handler raises an error before it saves.
#define VM_SAVE()                                                                                                      \
    (r.codePos = pc, r.top = top, vm.localSlotTop = slotTop, state.instructionStart = start, vm.opcode = VM_OPCODE)
#define VM_LOAD() (pc = r.codePos, top = r.top, slotTop = vm.localSlotTop)
// The running function's local n (0 the newest).
#define VM_LOCAL(n) (**(slotTop - (n)))
// The next instruction: the stack check, then its handler.  The check and
// the fetch are those of the interpreter's loop, which also raises the
// overflow.
#define VM_NEXT()                                                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if (top >= stackLimit)                                                                                         \
            goto leave;                                                                                                \
        goto *handlers[static_cast<uint8_t>(*pc)];                                                                     \
    } while (0)
// The next instruction after one that did not raise the stack top: the
// check made before it still holds.
#define VM_NEXT_LOWER()                                                                                                \
    do                                                                                                                 \
    {                                                                                                                  \
        goto *handlers[static_cast<uint8_t>(*pc)];                                                                     \
    } while (0)
// The start of a handler: the instruction is read.
#define VM_BEGIN()                                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        start = pc++;                                                                                                  \
    } while (0)
    VM_NEXT();
pushIntZero:
    VM_BEGIN();
    *++top = ScriptValue{{0}, VAR_INT};
    VM_NEXT();
pushIntU8:
    VM_BEGIN();
    *++top = ScriptValue{{static_cast<int32_t>(Vm_Read<uint8_t>(pc))}, VAR_INT};
    VM_NEXT();
pushInt32:
    VM_BEGIN();
    *++top = ScriptValue{{Vm_Read<int32_t>(pc)}, VAR_INT};
    VM_NEXT();
pushMark:
    VM_BEGIN();
    *++top = ScriptValue{{0}, VAR_PRECODEPOS};
    VM_NEXT();
// A local's copy: only a counted value takes a reference, which may raise
// an error and so needs the registers saved.
#define VM_PUSH_LOCAL(n)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        const ScriptVariable &var = VM_LOCAL(n);                                                                       \
        ++top;                                                                                                         \
        top->u.rawValue = var.value;                                                                                   \
        top->type = static_cast<int32_t>(var.statusWord & VAR_TYPE_MASK);                                              \
        if (Vm_Counted(static_cast<uint32_t>(top->type)))                                                              \
        {                                                                                                              \
            VM_SAVE();                                                                                                 \
            Scr_AddScriptValueRef(instance, top);                                                                      \
        }                                                                                                              \
    } while (0)
pushLocalN:
    VM_BEGIN();
    VM_PUSH_LOCAL(VM_OPCODE - OP_PushLocal0);
    VM_NEXT();
pushLocal:
    VM_BEGIN();
    VM_PUSH_LOCAL(Vm_Read<uint8_t>(pc));
    VM_NEXT();
// A local's selection; the step that most often follows it (i++) on an
// int local is done here, as the step's handler would do it.
#define VM_SELECT_LOCAL(n)                                                                                             \
    do                                                                                                                 \
    {                                                                                                                  \
        ScriptVariable &var = VM_LOCAL(n);                                                                             \
        state.currentVariable = Var_ChildId(instance, &var);                                                           \
        state.currentIsField = false;                                                                                  \
        const uint8_t next = static_cast<uint8_t>(*pc);                                                                \
        if ((next == OP_Increment || next == OP_Decrement) && Var_TypeOf(var) == VAR_INT)                              \
        {                                                                                                              \
            var.value += next == OP_Increment ? 1u : ~0u;                                                              \
            pc += 2; /* the step and the OP_Store byte it stands for */                                                \
        }                                                                                                              \
    } while (0)
selectLocal0:
    VM_BEGIN();
    VM_SELECT_LOCAL(0);
    VM_NEXT_LOWER();
selectLocal:
    VM_BEGIN();
    VM_SELECT_LOCAL(Vm_Read<uint8_t>(pc));
    VM_NEXT_LOWER();
store:
    VM_BEGIN();
    if (!state.currentIsField)
    {
        // Over a variable without references nothing is released: no call.
        ScriptVariable &var = children[state.currentVariable];
        if (!Vm_Counted(var.statusWord & VAR_TYPE_MASK))
        {
            const ScriptValue value = Vm_ReadWords(top);
            var.value = value.u.rawValue;
            var.statusWord = (var.statusWord & ~VAR_TYPE_MASK) | static_cast<uint32_t>(value.type);
            top->type = VAR_UNDEFINED;
            top--;
            VM_NEXT_LOWER();
        }
    }
    VM_SAVE();
    Vm_Store(instance, state);
    VM_LOAD();
    VM_NEXT_LOWER();
storeLocal:
    VM_BEGIN();
    {
        const int n = VM_OPCODE == OP_StoreLocal ? Vm_Read<uint8_t>(pc) : 0;
        const ScriptValue value = Vm_ReadWords(top);
        top->type = VAR_UNDEFINED;
        top--;
        // Over a value without references nothing is released: no call.
        ScriptVariable &var = VM_LOCAL(n);
        if (!Vm_Counted(var.statusWord & VAR_TYPE_MASK))
        {
            var.value = value.u.rawValue;
            var.statusWord = (var.statusWord & ~VAR_TYPE_MASK) | static_cast<uint32_t>(value.type);
            VM_NEXT_LOWER();
        }
        VM_SAVE();
        Vm_StoreLocal(instance, Vm_Local(instance, n), value);
        VM_NEXT_LOWER();
    }
jumpIf:
    VM_BEGIN();
    {
        const uint16_t offset = Vm_Read<uint16_t>(pc);
        if (top->type != VAR_INT)
        {
            VM_SAVE();
            Scr_CastToBool(instance, top);
        }
        const bool value = top->u.intValue != 0;
        top->type = VAR_UNDEFINED;
        top--;
        if (value == (VM_OPCODE == OP_JumpIfTrue))
            pc += offset;
        VM_NEXT_LOWER();
    }
jump:
    VM_BEGIN();
    {
        const int32_t offset = Vm_Read<int32_t>(pc);
        pc += offset;
        VM_NEXT_LOWER();
    }
jumpBack:
    VM_BEGIN();
    {
        const uint16_t offset = Vm_Read<uint16_t>(pc);
        if (--vm.jumpsUntilClockRead <= 0)
        {
            VM_SAVE();
            if (!Vm_LoopGuard(instance))
                return Vm_KillThread(instance);
        }
        pc -= offset;
        VM_NEXT_LOWER();
    }
endFunction:
    VM_BEGIN();
    if (const char *resumePos = Vm_EndPlainCall(instance, slotTop, top, false))
    {
        *top = Vm_Undefined();
        pc = resumePos;
        VM_NEXT_LOWER();
    }
    VM_SAVE();
    if (!Vm_EndCallQuickly(instance, Vm_Undefined()) && Vm_EndFunction(instance, Vm_Undefined()))
        return true;
    VM_LOAD();
    VM_NEXT();
returnValue:
    VM_BEGIN();
    {
        if (const char *resumePos = Vm_EndPlainCall(instance, slotTop, top - 1, false))
        {
            const ScriptValue result = Vm_ReadWords(top);
            top->type = VAR_UNDEFINED;
            *--top = result;
            pc = resumePos;
            VM_NEXT_LOWER();
        }
        VM_SAVE();
        const ScriptValue result = Vm_Take(instance);
        if (!Vm_EndCallQuickly(instance, result) && Vm_EndFunction(instance, result))
            return true;
        VM_LOAD();
        VM_NEXT();
    }
declare:
    VM_BEGIN();
    {
        const uint16_t name = Vm_Read<uint16_t>(pc);
        // The usual declaration of a called function: a name not declared
        // before, a spare record (undefined and valued 0) and room in the
        // slots.  The record is written once, with the parameter's value.
        if (vm.currentFrame->slotLocals && vm.spareCount && slotTop < &vm.slots[SCR_LOCAL_SLOTS] &&
            !Vm_SlotLocalNamed(slotTop, r.localCount, name))
        {
            ScriptVariable &record = children[vm.spareRecords[--vm.spareCount]];
            uint32_t status = VAR_STAT_DETACHED | static_cast<uint32_t>(name) << VAR_NAME_SHIFT;
            if (VM_OPCODE == OP_DeclareParam && top->type != VAR_PRECODEPOS)
            {
                const ScriptValue value = Vm_ReadWords(top);
                top->type = VAR_UNDEFINED;
                top--;
                record.value = value.u.rawValue;
                status |= static_cast<uint32_t>(value.type);
            }
            record.statusWord = status;
            *++slotTop = &record;
            r.localCount++;
            VM_NEXT_LOWER();
        }
        VM_SAVE();
        if (vm.localSlotTop >= &vm.slots[SCR_LOCAL_SLOTS])
            Vm_Overflow(instance);
        // The declared record, kept for the parameter's value: read back
        // from the slot just written it would wait for that store.
        ScriptVariable *declared;
        if (vm.currentFrame->slotLocals)
            declared = &Vm_DeclareSlotLocal(instance, name);
        else
        {
            declared = &Var_Child(instance, Scr_GetOrCreateChildId(instance, r.localsObject, name));
            *++vm.localSlotTop = declared;
        }
        slotTop = vm.localSlotTop;
        r.localCount++;
        if (VM_OPCODE == OP_DeclareParam && top->type != VAR_PRECODEPOS)
        {
            const ScriptValue value = Vm_ReadWords(top);
            top->type = VAR_UNDEFINED;
            top--;
            // A new local is undefined: nothing to release.
            if (Var_TypeOf(*declared) == VAR_UNDEFINED)
            {
                declared->value = value.u.rawValue;
                declared->statusWord |= static_cast<uint32_t>(value.type);
            }
            else
            {
                VM_SAVE();
                Scr_StoreChildValue(instance, Var_ChildId(instance, declared), &value);
            }
        }
        VM_NEXT();
    }
closeParams:
    VM_BEGIN();
    if (top->type != VAR_PRECODEPOS)
    {
        VM_SAVE();
        Vm_Raise(instance, "function called with too many parameters");
    }
    top->type = VAR_CODEPOS;
    VM_NEXT_LOWER();
callScript:
    VM_BEGIN();
    {
        if (VM_OPCODE == OP_CallScriptNoArgs)
            *++top = ScriptValue{{0}, VAR_PRECODEPOS};
        const char *target = Vm_Read<const char *>(pc);
        // Below the depth limit, and with the self's count far from the
        // reference limit, nothing can raise: the call is made here.
        const uint32_t self = Vm_Self(instance);
        if (vm.callDepth <= SCR_MAX_CALL_DEPTH && (Var_Object(instance, self).value & 0xFFFF) < VAR_MAX_REFCOUNT - 1)
        {
            Vm_CallFrom(instance, self, target, pc);
            pc = target;
            VM_NEXT();
        }
        VM_SAVE();
        Vm_CheckDepth(instance, -1);
        Vm_Call(instance, self, target);
        VM_LOAD();
        VM_NEXT();
    }
indexLocal:
    VM_BEGIN();
    {
        const ScriptVariable &holder = VM_LOCAL(Vm_Read<uint8_t>(pc));
        // An int key that the dense index of the local's array covers, an
        // element without references: what the copy of the array and its
        // index would give, without the array's reference taken and dropped
        // (one short of the reference limit, where taking it raises).
        const uint32_t element = Vm_DenseElement(instance, holder, *top, VAR_MAX_REFCOUNT - 1);
        if (element != VM_NO_ELEMENT)
        {
            if (!element)
            {
                *top = Vm_Undefined();
                VM_NEXT_LOWER();
            }
            const ScriptVariable &var = children[element];
            if (!Vm_Counted(Var_TypeOf(var)))
            {
                top->u.rawValue = var.value;
                top->type = static_cast<int32_t>(Var_TypeOf(var));
                VM_NEXT_LOWER();
            }
        }
        VM_SAVE();
        top = Vm_PushCopy(instance, top, Var_ChildId(instance, &holder));
        goto indexTop;
    }
index:
    VM_BEGIN();
indexTop:
    VM_SAVE();
    Scr_IndexValue(instance, top, top - 1);
    top->type = VAR_UNDEFINED;
    top--;
    VM_NEXT_LOWER();
selectElement:
    VM_BEGIN();
    {
        uint32_t variable = state.currentVariable;
        if (VM_OPCODE == OP_SelectLocalElement0)
            variable = Var_ChildId(instance, &VM_LOCAL(0));
        else if (VM_OPCODE == OP_SelectLocalElement)
            variable = Var_ChildId(instance, &VM_LOCAL(Vm_Read<uint8_t>(pc)));
        // An existing element of an int key in the dense index of an array
        // that only this variable holds: no copy to make, nothing to create.
        if (variable)
        {
            const uint32_t element = Vm_DenseElement(instance, children[variable], *top, 1);
            if (element && element != VM_NO_ELEMENT)
            {
                state.currentVariable = element;
                state.currentIsField = false;
                top->type = VAR_UNDEFINED;
                top--;
                VM_NEXT_LOWER();
            }
        }
        VM_SAVE();
        state.currentVariable = Vm_SelectElement(instance, variable);
        state.currentIsField = false;
        VM_LOAD();
        VM_NEXT_LOWER();
    }
step:
    VM_BEGIN();
    pc++;  // the OP_Store byte it stands for
    if (!state.currentIsField)
    {
        // An int local steps in place.
        ScriptVariable &var = children[state.currentVariable];
        if ((var.statusWord & VAR_TYPE_MASK) == VAR_INT)
        {
            var.value += VM_OPCODE == OP_Increment ? 1u : ~0u;
            VM_NEXT_LOWER();
        }
    }
    VM_SAVE();
    Vm_Step(instance, state, VM_OPCODE == OP_Increment);
    VM_NEXT_LOWER();
// The usual operators of two ints have a handler each, which spares the
// operator's own switch; other operands go to the shared handler.  The
// operands are read and the second one popped: the result goes in top.
#define VM_TWO_INTS(label)                                                                                             \
    label:                                                                                                             \
    if (top[-1].type != VAR_INT || top->type != VAR_INT)                                                               \
        goto binary;                                                                                                   \
    VM_BEGIN();                                                                                                        \
    x = top[-1].u.intValue;                                                                                            \
    y = top->u.intValue;                                                                                               \
    top->type = VAR_UNDEFINED;                                                                                         \
    top--;
#define VM_INT_OPERATOR(label, expression)                                                                             \
    VM_TWO_INTS(label)                                                                                                 \
    {                                                                                                                  \
        const uint32_t ux = static_cast<uint32_t>(x);                                                                  \
        const uint32_t uy = static_cast<uint32_t>(y);                                                                  \
        top->u.intValue = static_cast<int32_t>(expression);                                                            \
    }                                                                                                                  \
    VM_NEXT_LOWER();
// A comparison that a conditional jump reads at once is done with the jump,
// as the jump's handler would do it on an int.
#define VM_INT_COMPARISON(label, expression)                                                                           \
    VM_TWO_INTS(label)                                                                                                 \
    {                                                                                                                  \
        const bool value = (expression);                                                                               \
        const uint8_t next = static_cast<uint8_t>(*pc);                                                                \
        if (next == OP_JumpIfFalse || next == OP_JumpIfTrue)                                                           \
        {                                                                                                              \
            top->type = VAR_UNDEFINED;                                                                                 \
            top--;                                                                                                     \
            start = pc++;                                                                                              \
            const uint16_t offset = Vm_Read<uint16_t>(pc);                                                             \
            if (value == (next == OP_JumpIfTrue))                                                                      \
                pc += offset;                                                                                          \
            VM_NEXT_LOWER();                                                                                           \
        }                                                                                                              \
        top->u.intValue = value;                                                                                       \
    }                                                                                                                  \
    VM_NEXT_LOWER();
    VM_INT_OPERATOR(add, ux + uy)
    VM_INT_OPERATOR(subtract, ux - uy)
    VM_INT_OPERATOR(multiply, ux * uy)
    VM_INT_COMPARISON(equal, x == y)
    VM_INT_COMPARISON(notEqual, x != y)
    VM_INT_COMPARISON(less, x < y)
    VM_INT_COMPARISON(greater, x > y)
    VM_INT_COMPARISON(lessEqual, !(x > y))
    VM_INT_COMPARISON(greaterEqual, !(x < y))
binary:
    VM_BEGIN();
    if (!Vm_IntBinary(VM_OPCODE, top - 1, top))
    {
        VM_SAVE();
        Scr_FoldBinaryOp(instance, VM_OPCODE, top - 1, top);
    }
    top->type = VAR_UNDEFINED;
    top--;
    VM_NEXT_LOWER();
leave:
    VM_SAVE();
    return false;
#undef VM_INT_COMPARISON
#undef VM_INT_OPERATOR
#undef VM_TWO_INTS
#undef VM_SELECT_LOCAL
#undef VM_PUSH_LOCAL
#undef VM_BEGIN
#undef VM_NEXT_LOWER
#undef VM_NEXT
#undef VM_LOCAL
#undef VM_OPCODE
#undef VM_LOAD
#undef VM_SAVE
}

bool Vm_RunStraight(int instance, RunState &state)
{
    static_assert(SCRIPT_INSTANCE_COUNT == 2, "one straight run for each instance");
    return instance ? Vm_RunStraightOf<1>(state) : Vm_RunStraightOf<0>(state);
}

// Runs until the entered thread leaves; returns its locals object, or 0
// for OP_LeaveInterpreter.
uint32_t Vm_Run(int instance, RunState &state)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    ScriptInstanceRecord &record = scr_instance[instance];
    uint8_t opcode;
    for (;;)
    {
        if (r.top >= vm.stackLimit - SCR_STACK_SLACK)
        {
            vm.opcode = OP_Nop;
            Vm_Overflow(instance);
        }
        state.instructionStart = r.codePos;
        opcode = static_cast<uint8_t>(*r.codePos++);
        vm.opcode = opcode;
        switch (opcode)
        {
        case OP_EndFunction:
        case OP_ReturnValue:
        case OP_DeclareLocal:
        case OP_DeclareParam:
        case OP_CloseParams:
        case OP_CallScriptNoArgs:
        case OP_CallScript:
        case OP_IndexLocal:
        case OP_Index:
        case OP_SelectLocalElement0:
        case OP_SelectLocalElement:
        case OP_SelectElement:
        case OP_PushLocal0:
        case OP_PushLocal1:
        case OP_PushLocal2:
        case OP_PushLocal3:
        case OP_PushLocal4:
        case OP_PushLocal5:
        case OP_PushLocal:
        case OP_PushIntZero:
        case OP_PushIntU8:
        case OP_PushInt32:
        case OP_PushArgMark:
        case OP_PushNotifyMark:
        case OP_SelectLocal0:
        case OP_SelectLocal:
        case OP_StoreLocal0:
        case OP_StoreLocal:
        case OP_Store:
        case OP_JumpIfFalse:
        case OP_JumpIfTrue:
        case OP_Jump:
        case OP_JumpBack:
        case OP_Increment:
        case OP_Decrement:
        case OP_BitOr:
        case OP_BitXor:
        case OP_BitAnd:
        case OP_Equal:
        case OP_NotEqual:
        case OP_Less:
        case OP_Greater:
        case OP_LessEqual:
        case OP_GreaterEqual:
        case OP_ShiftLeft:
        case OP_ShiftRight:
        case OP_Add:
        case OP_Subtract:
        case OP_Multiply:
        case OP_Divide:
        case OP_Modulo:
            // Tight loops run in a function of their own until an opcode
            // of the switch comes.
            r.codePos = state.instructionStart;
            if (Vm_RunStraight(instance, state))
                return r.localsObject;
            break;
        case OP_PushUndefined:
            Vm_Push(instance, Vm_Undefined());
            break;
        case OP_PushIntNegU8:
            Vm_Push(instance, ScriptValue{{-static_cast<int32_t>(Vm_Read<uint8_t>(r.codePos))}, VAR_INT});
            break;
        case OP_PushIntU16:
            Vm_Push(instance, ScriptValue{{static_cast<int32_t>(Vm_Read<uint16_t>(r.codePos))}, VAR_INT});
            break;
        case OP_PushIntNegU16:
            Vm_Push(instance, ScriptValue{{-static_cast<int32_t>(Vm_Read<uint16_t>(r.codePos))}, VAR_INT});
            break;
        case OP_PushFloat: {
            ScriptValue v;
            v.type = VAR_FLOAT;
            v.u.floatValue = Vm_Read<float>(r.codePos);
            Vm_Push(instance, v);
            break;
        }
        case OP_PushString:
        case OP_PushLocalizedString: {
            ScriptValue v;
            v.u.stringValue = Vm_Read<uint16_t>(r.codePos);
            v.type = opcode == OP_PushString ? VAR_STRING : VAR_LOCALIZED_STRING;
            Scr_StringAddRef(v.u.stringValue, instance);
            Vm_Push(instance, v);
            break;
        }
        case OP_PushVectorConst: {
            ScriptValue v;
            v.type = VAR_VECTOR;
            v.u.vectorValue = reinterpret_cast<const float *>(r.codePos);
            r.codePos += 12;
            Vm_Push(instance, v);
            break;
        }
        case OP_SelectLevel:
            state.currentObject = record.levelObject;
            break;
        case OP_SelectAnim:
            state.currentObject = record.animObject;
            break;
        case OP_PushSelf:
        case OP_PushLevel:
        case OP_PushAnim: {
            const uint32_t id = opcode == OP_PushSelf    ? Vm_Self(instance)
                                : opcode == OP_PushLevel ? record.levelObject
                                                         : record.animObject;
            Scr_AddObjectRef(instance, id);
            Vm_Push(instance, ScriptValue{{static_cast<int32_t>(id)}, VAR_OBJECT});
            break;
        }
        case OP_PushGame:
            if (record.gameVariable)
                r.top = Vm_PushCopy(instance, r.top, record.gameVariable);
            else
                Vm_Push(instance, Vm_Undefined());
            break;
        case OP_PushAnimation: {
            ScriptValue v;
            v.type = VAR_ANIMATION;
            v.u.rawValue = Vm_Read<uint32_t>(r.codePos);
            Vm_Push(instance, v);
            break;
        }
        case OP_SelectGameVariable:
            state.currentVariable = record.gameVariable;
            state.currentIsField = false;
            break;
        case OP_PushFunctionPointer: {
            ScriptValue v;
            v.type = VAR_FUNCTION;
            v.u.codePosValue = Vm_Read<const char *>(r.codePos);
            Vm_Push(instance, v);
            break;
        }
        case OP_DropLocals: {
            const int count = Vm_Read<uint8_t>(r.codePos);
            for (int i = 0; i < count && r.localCount > 0; i++)
            {
                r.localCount--;
                if (vm.currentFrame->slotLocals)
                {
                    Vm_DropSlotLocal(instance);
                    continue;
                }
                const uint32_t id = Var_ChildId(instance, *vm.localSlotTop--);
                Scr_RemoveChild(instance, r.localsObject, Scr_ChildName(instance, id));
            }
            break;
        }
        case OP_DeleteElement: {
            ScriptValue key = *r.top;
            Scr_RemoveArrayElement(instance, state.currentVariable, &key);
            r.top->type = VAR_UNDEFINED;
            r.top--;
            break;
        }
        case OP_PushNewArray:
            Vm_Push(instance, ScriptValue{{static_cast<int32_t>(Scr_NewArray(instance))}, VAR_OBJECT});
            break;
        case OP_SelectSelf:
            state.currentObject = Vm_SelfFieldObject(instance);
            break;
        case OP_PushLevelField:
        case OP_PushAnimField:
        case OP_PushSelfField:
        case OP_PushField: {
            const uint16_t name = Vm_Read<uint16_t>(r.codePos);
            uint32_t object = state.currentObject;
            if (opcode == OP_PushLevelField)
                object = record.levelObject;
            else if (opcode == OP_PushAnimField)
                object = record.animObject;
            else if (opcode == OP_PushSelfField)
                object = Vm_SelfFieldObject(instance);
            Vm_Push(instance, Scr_ReadField(instance, object, name));
            break;
        }
        case OP_SelectLevelField:
            Vm_SelectCreatedField(instance, state, record.levelObject, Vm_Read<uint16_t>(r.codePos));
            break;
        case OP_SelectAnimField:
            Vm_SelectCreatedField(instance, state, record.animObject, Vm_Read<uint16_t>(r.codePos));
            break;
        case OP_SelectSelfField: {
            const uint16_t name = Vm_Read<uint16_t>(r.codePos);
            Vm_SelectFieldOf(instance, state, Vm_SelfFieldObject(instance), name);
            break;
        }
        case OP_SelectField:
            Vm_SelectFieldOf(instance, state, state.currentObject, Vm_Read<uint16_t>(r.codePos));
            break;
        case OP_DeleteField: {
            ScriptValue scratch = Vm_Undefined();
            Scr_RemoveField(instance, state.currentObject, Vm_Read<uint16_t>(r.codePos), &scratch);
            break;
        }
        case OP_TakeParam0:
        case OP_TakeParam: {
            const int n = opcode == OP_TakeParam ? Vm_Read<uint8_t>(r.codePos) : 0;
            if (r.top->type != VAR_PRECODEPOS)
            {
                const ScriptValue value = Vm_Take(instance);
                Scr_StoreChildValue(instance, Vm_Local(instance, n), &value);
            }
            break;
        }
        case OP_TakeNotifyArg: {
            const int n = Vm_Read<uint8_t>(r.codePos);
            if (r.top->type == VAR_CODEPOS)
                Scr_ClearChildValue(instance, Vm_Local(instance, n));
            else
            {
                const ScriptValue value = Vm_Take(instance);
                Scr_StoreChildValue(instance, Vm_Local(instance, n), &value);
            }
            break;
        }
        case OP_DropToFrameMark:
            Vm_PopDownTo(instance, VAR_CODEPOS);
            break;
        case OP_StoreLevelField:
            Vm_SelectCreatedField(instance, state, record.levelObject, Vm_Read<uint16_t>(r.codePos));
            Vm_Store(instance, state);
            break;
        case OP_StoreAnimField:
            Vm_SelectCreatedField(instance, state, record.animObject, Vm_Read<uint16_t>(r.codePos));
            Vm_Store(instance, state);
            break;
        case OP_StoreSelfField: {
            const uint16_t name = Vm_Read<uint16_t>(r.codePos);
            Vm_SelectFieldOf(instance, state, Vm_SelfFieldObject(instance), name);
            Vm_Store(instance, state);
            break;
        }
        case 0x3e:
        case 0x3f:
        case 0x40:
        case 0x41:
        case 0x42:
        case 0x43:
            Vm_CallBuiltin(instance, state, opcode - OP_CallNative0, false);
            break;
        case OP_CallNative:
            Vm_CallBuiltin(instance, state, Vm_Read<uint8_t>(r.codePos), false);
            break;
        case 0x45:
        case 0x46:
        case 0x47:
        case 0x48:
        case 0x49:
        case 0x4a:
            Vm_CallBuiltin(instance, state, opcode - OP_CallNativeMethod0, true);
            break;
        case OP_CallNativeMethod:
            Vm_CallBuiltin(instance, state, Vm_Read<uint8_t>(r.codePos), true);
            break;
        case OP_Wait:
            if (Scr_VmWait(instance))
                return r.localsObject;
            break;
        case OP_WaitFrameEnd:
            if (Scr_VmWaitFrameEnd(instance))
                return r.localsObject;
            break;
        case OP_CallScriptPointer: {
            if (r.top->type != VAR_FUNCTION)
                Vm_Raise(instance, Com_FormatTemp("%s is not a function pointer", Vm_KindName(instance, *r.top)));
            Vm_CheckDepth(instance, 1);
            const char *target = Vm_Take(instance).u.codePosValue;
            Vm_Call(instance, Vm_Self(instance), target);
            break;
        }
        case OP_CallScriptMethod: {
            const char *target = Vm_Read<const char *>(r.codePos);
            if (r.top->type != VAR_OBJECT)
                Vm_RaiseIndexed(instance, 1, Com_FormatTemp("%s is not an object", Scr_TypeName(r.top->type)));
            Vm_CheckDepth(instance, 1);
            const ScriptValue self = Vm_Take(instance);
            Vm_Call(instance, self.u.objectId, target);
            Scr_DropObjectRef(instance, self.u.objectId);
            break;
        }
        case OP_CallScriptMethodPointer: {
            if (r.top->type != VAR_FUNCTION)
                Vm_Raise(instance, Com_FormatTemp("%s is not a function pointer", Vm_KindName(instance, *r.top)));
            if (r.top[-1].type != VAR_OBJECT)
                Vm_RaiseIndexed(instance, 2, Com_FormatTemp("%s is not an object", Scr_TypeName(r.top[-1].type)));
            Vm_CheckDepth(instance, 1);
            const char *target = Vm_Take(instance).u.codePosValue;
            const ScriptValue self = Vm_Take(instance);
            Vm_Call(instance, self.u.objectId, target);
            Scr_DropObjectRef(instance, self.u.objectId);
            break;
        }
        case OP_StartThread:
        case OP_StartThreadPointer:
        case OP_StartMethodThread:
        case OP_StartMethodThreadPointer: {
            const char *target = nullptr;
            if (opcode == OP_StartThread || opcode == OP_StartMethodThread)
                target = Vm_Read<const char *>(r.codePos);
            const uint32_t argCount = Vm_Read<uint32_t>(r.codePos);
            state.pendingArgCount = argCount;
            const bool pointer = opcode == OP_StartThreadPointer || opcode == OP_StartMethodThreadPointer;
            const bool methodCall = opcode == OP_StartMethodThread || opcode == OP_StartMethodThreadPointer;
            if (pointer && r.top->type != VAR_FUNCTION)
                Vm_Raise(instance, Com_FormatTemp("%s is not a function pointer", Vm_KindName(instance, *r.top)));
            if (methodCall && r.top[pointer ? -1 : 0].type != VAR_OBJECT)
                Vm_RaiseIndexed(instance, 2,
                                Com_FormatTemp("%s is not an object", Scr_TypeName(r.top[pointer ? -1 : 0].type)));
            Vm_CheckDepth(instance, 1);
            if (pointer)
                target = Vm_Take(instance).u.codePosValue;
            uint32_t self = Vm_Self(instance);
            ScriptValue selfValue = Vm_Undefined();
            if (methodCall)
            {
                selfValue = Vm_Take(instance);
                self = selfValue.u.objectId;
            }
            Vm_StartThread(instance, self, target, argCount);
            if (methodCall)
                Scr_DropObjectRef(instance, selfValue.u.objectId);
            break;
        }
        case OP_Pop:
            Vm_Pop(instance);
            break;
        case OP_SelectObjectOfTop: {
            state.currentObject = Vm_FieldObject(instance, *r.top);
            // The temporary variable keeps the object alive while it is used.
            const ScriptValue value = Vm_Take(instance);
            Scr_StoreChildValue(instance, record.scratchVariable, &value);
            break;
        }
        case OP_SelectObjectOfLocal:
            state.currentObject = Vm_FieldObject(
                instance, Scr_ChildScriptValue(instance, Vm_Local(instance, Vm_Read<uint8_t>(r.codePos))));
            break;
        case OP_ToBool:
            Scr_CastToBool(instance, r.top);
            break;
        case OP_Not:
            Scr_OpNot(instance, r.top);
            break;
        case OP_BitNot:
            Scr_OpBitNot(instance, r.top);
            break;
        case OP_JumpIfFalseKeep:
        case OP_JumpIfTrueKeep: {
            const uint16_t offset = Vm_Read<uint16_t>(r.codePos);
            Scr_CastToBool(instance, r.top);
            const bool value = r.top->u.intValue != 0;
            if (value == (opcode == OP_JumpIfTrueKeep))
                r.codePos += offset;
            else
            {
                r.top->type = VAR_UNDEFINED;
                r.top--;
            }
            break;
        }
        case OP_Size:
            Scr_SizeOfValue(instance, r.top);
            break;
        case OP_WaitMatch:
        case OP_WaitNotify:
            if (Scr_VmWaitNotify(instance, opcode == OP_WaitMatch))
                return r.localsObject;
            break;
        case OP_Notify:
            Scr_VmNotify(instance);
            break;
        case OP_EndOn:
            Scr_VmEndOn(instance);
            break;
        case OP_Switch:
            Vm_Switch(instance);
            break;
        case OP_CaseTable: {
            const uint16_t count = Vm_Read<uint16_t>(r.codePos);
            r.codePos += 8 * count;
            break;
        }
        case OP_MakeVector:
            Scr_BuildVector(instance, r.top);
            r.top -= 2;
            break;
        case OP_Nop:
            break;
        case OP_LeaveInterpreter:
            return 0;
        case OP_DebugPushEntity: {
            const uint32_t classnum = Vm_Read<uint32_t>(r.codePos);
            const uint32_t entnum = Vm_Read<uint32_t>(r.codePos);
            const uint32_t id = classnum < SCRIPT_CLASS_COUNT ? Scr_FindEntityObject(instance, static_cast<int>(entnum),
                                                                                     static_cast<int>(classnum))
                                                              : 0;
            if (!id)
                Vm_Raise(instance, "unknown object");
            Scr_AddObjectRef(instance, id);
            Vm_Push(instance, ScriptValue{{static_cast<int32_t>(id)}, VAR_OBJECT});
            break;
        }
        case OP_DebugPushObject: {
            const uint32_t id = Vm_Read<uint16_t>(r.codePos);
            if (!id || id > VAR_OBJECT_LAST || Scr_IsFreeObject(instance, id))
                Vm_Raise(instance, "unknown object");
            Scr_AddObjectRef(instance, id);
            Vm_Push(instance, ScriptValue{{static_cast<int32_t>(id)}, VAR_OBJECT});
            break;
        }
        case OP_DebugPushLocalByName: {
            Vm_GiveFramesObjects(instance);
            const uint32_t child = Scr_FindChild(instance, r.localsObject, Vm_Read<uint16_t>(r.codePos));
            if (child)
                r.top = Vm_PushCopy(instance, r.top, child);
            else
                Vm_Push(instance, Vm_Undefined());
            break;
        }
        case OP_DebugSelectLocalByName: {
            Vm_GiveFramesObjects(instance);
            const uint32_t child = Scr_FindChild(instance, r.localsObject, Vm_Read<uint16_t>(r.codePos));
            if (!child)
                Vm_Raise(instance, "cannot create a new local variable in the debugger");
            state.currentVariable = child;
            state.currentIsField = false;
            break;
        }
        case OP_Skip1:
        case OP_Skip1Alt:
            r.codePos++;
            break;
        default:
            break;  // not an opcode: a one-byte instruction that does nothing
        }
    }
}
}  // namespace

uint32_t Scr_InterpretThread(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    if (vm.errorJumpDepth + 1 >= SCR_MAX_NESTED_RUNS)
        Sys_Error("%s", SCR_STACK_OVERFLOW);
    vm.errorJumpDepth++;
    struct DepthGuard
    {
        ScriptVm &vm;
        ~DepthGuard() { vm.errorJumpDepth--; }
    } guard{vm};
    RunState state;
    for (;;)
    {
        try
        {
            return Vm_Run(instance, state);
        }
        catch (const ScriptErrorUnwind &error)
        {
            if (error.instance != instance)
                throw;
            Vm_Recover(instance, state);
        }
    }
}

void Scr_MarkTimeoutStart(int instance) { scr_vm[instance].loopTimerStart = Sys_ElapsedMilliseconds(); }
