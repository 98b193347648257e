// What the script debugger uses of the engine: running one compiled
// statement on a thread, the two walkers that find the next instruction or
// the next stop in the byte code, and the look-ups of built-ins by name.
// Nothing on the dedicated server calls these; a debugger front-end does.
#include "script/scr_local.h"
#include "script/scr_opcodes.h"

#include <cstring>

namespace
{
// The length of the instruction at codePos when its opcode is opcode (a
// debugger may have put another byte in its place).
int Dbg_InstructionLength(const char *codePos, int opcode)
{
    if (opcode == OP_CaseTable)
        return 3 + 8 * Scr_ReadOperand<uint16_t>(codePos + 1);
    // Every other length follows from the opcode alone.
    const uint8_t single = static_cast<uint8_t>(opcode);
    return Scr_InstructionLength(&single);
}

// The truth of a copy of value; an error of the cast counts as false and is
// forgotten.
bool Dbg_Truth(int instance, const ScriptValue *value, bool *valid)
{
    ScriptValue copy = *value;
    Scr_AddScriptValueRef(instance, &copy);
    *valid = false;
    try
    {
        Scr_CastToBool(instance, &copy);
    }
    catch (const ScriptErrorUnwind &error)
    {
        if (error.instance != instance)
            throw;
        return false;
    }
    // A recorded (not raised) error has released the copy already.
    if (copy.type != VAR_INT)
        return false;
    *valid = true;
    return copy.u.intValue != 0;
}

// Where a switch on value goes; a value that cannot be switched on takes
// key 0, which only the default entry has.
const char *Dbg_SwitchTarget(const ScriptValue *value, const char *table)
{
    uint32_t key = 0;
    if (value->type == VAR_STRING)
        key = value->u.stringValue;
    else if (value->type == VAR_INT && Scr_IsValidArrayIndex(value->u.intValue))
        key = Scr_SwitchIntKey(value->u.intValue);
    return Scr_SwitchCaseTarget(table, key);
}

// The target of a script call or thread start at codePos, or null when the
// operands do not name one.
const char *Dbg_CallTarget(const ScriptValue *top, const char *codePos, int opcode)
{
    switch (opcode)
    {
    case OP_CallScriptNoArgs:
    case OP_CallScript:
    case OP_StartThread:
        return Scr_ReadOperand<const char *>(codePos + 1);
    case OP_CallScriptMethod:
    case OP_StartMethodThread:
        return top->type == VAR_OBJECT ? Scr_ReadOperand<const char *>(codePos + 1) : nullptr;
    case OP_CallScriptPointer:
    case OP_CallScriptMethodPointer:
    case OP_StartThreadPointer:
    case OP_StartMethodThreadPointer:
        return top->type == VAR_FUNCTION ? top->u.codePosValue : nullptr;
    default:
        return nullptr;
    }
}

const char *Dbg_Next(int instance, const ScriptValue *top, const char *codePos, int opcode, int mode)
{
    const ScriptVm &vm = scr_vm[instance];
    switch (opcode)
    {
    case OP_JumpIfFalse:
    case OP_JumpIfTrue:
    case OP_JumpIfFalseKeep:
    case OP_JumpIfTrueKeep: {
        bool valid = false;
        const bool truth = Dbg_Truth(instance, top, &valid);
        const bool onTrue = opcode == OP_JumpIfTrue || opcode == OP_JumpIfTrueKeep;
        if (valid && truth == onTrue)
            return codePos + 3 + Scr_ReadOperand<uint16_t>(codePos + 1);
        return codePos + 3;
    }
    case OP_Jump:
        return codePos + 5 + Scr_ReadOperand<int32_t>(codePos + 1);
    case OP_JumpBack:
        return codePos + 3 - Scr_ReadOperand<uint16_t>(codePos + 1);
    case OP_Switch:
        return Dbg_SwitchTarget(top, codePos + 5 + Scr_ReadOperand<int32_t>(codePos + 1));
    case OP_EndFunction:
    case OP_ReturnValue: {
        if (vm.callDepth < 2)
            return nullptr;
        const char *resume = vm.frames[vm.callDepth - 1].resumePos;
        return resume == scr_removedThreadMarker ? nullptr : resume;
    }
    default:
        break;
    }
    if (mode == SCR_STEP_INTO && vm.callDepth + 1 < SCR_MAX_FRAMES)
    {
        if (const char *target = Dbg_CallTarget(top, codePos, opcode))
            return target;
    }
    const char *next = codePos + Dbg_InstructionLength(codePos, opcode);
    if (static_cast<uint8_t>(*next) == OP_Store)
        next++;
    return next;
}
}  // namespace

void Scr_RunImmediateStatement(int instance, const char *codePos, uint32_t thread)
{
    ScriptVm &vm = scr_vm[instance];
    Scr_MarkTimeoutStart(instance);
    vm.immediateMode = 1;
    uint32_t ownThread = 0;
    if (!thread)
    {
        const uint32_t level = scr_instance[instance].levelObject;
        Scr_AddObjectRef(instance, level);
        ownThread = Scr_NewThreadObject(instance, level);
        thread = ownThread;
    }
    Scr_EnterFunction(instance, thread, codePos, 0);
    if (ownThread)
        Scr_DropObjectRef(instance, ownThread);
    vm.immediateMode = 0;
    // The statement left its thread's frame behind at OP_LeaveInterpreter.
    if (vm.callDepth)
    {
        vm.callDepth--;
        vm.currentFrame = &vm.frames[vm.callDepth];
    }
    const ScriptValue result = *vm.stackTop;
    vm.stackTop->type = VAR_UNDEFINED;
    vm.stackTop--;
    Scr_ReleaseScriptValue(instance, &result);
    vm.resultCount = 0;
}

int Scr_SkipToStopOpcode(const char *codePos)
{
    for (;;)
    {
        const uint8_t opcode = static_cast<uint8_t>(*codePos);
        if (opcode == OP_Nop || (opcode >= OP_LeaveInterpreter && opcode <= OP_DebugSelectLocalByName) ||
            opcode >= OP_COUNT)
            return opcode;
        codePos += Scr_InstructionLength(reinterpret_cast<const uint8_t *>(codePos));
    }
}

const char *Scr_NextInstruction(int instance, const ScriptValue *top, const char *codePos, int opcode, int mode)
{
    const char *next = Dbg_Next(instance, top, codePos, opcode, mode);
    Scr_ClearErrorState(instance);
    scr_vm[instance].errorExtraText = nullptr;
    return next;
}

ScriptFunctionHandler Scr_FindBuiltinFunctionEntry(const char **name, int *developer)
{
    return G_FindScriptFunction(name, developer);
}

ScriptMethodHandler Scr_FindBuiltinMethodEntry(const char **name, int *developer)
{
    return G_FindScriptMethod(name, developer);
}
