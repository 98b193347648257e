// Runtime errors of the interpreter: the recovery after an error unwound
// the run (the error index adjusted, the report, the repair of the faulting
// instruction), and the reports with the call chain.
#include "script/scr_vm_local.h"

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

namespace
{
void Vm_AdjustErrorIndex(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    int32_t index = static_cast<int32_t>(scr_instance[instance].errorArgIndex);
    const uint8_t op = vm.opcode;
    if ((op >= 0x21 && op <= 0x24) || op == 0x84)
    {
        if (index < 0)
            index = 1;
    }
    else if (op == 0x29 || op == 0x2a || op == 0x2f || op == 0x39 || op == 0x3b || op == 0x64 || op == 0x65)
        index = 0;
    else if (op >= 0x3e && op <= 0x44)
    {
        if (index > 0)
            index = vm.argCount - index + 1;
    }
    else if (op >= 0x45 && op <= 0x4b)
    {
        if (index > 0)
            index = vm.argCount - index + 2;
        else if (index < 0)
            index = 1;
    }
    if (index < 0)
        index = 0;
    scr_instance[instance].errorArgIndex = static_cast<uint32_t>(index);
}

void Vm_ClearScratch(int instance, RunState &state)
{
    const uint32_t scratch = scr_instance[instance].scratchVariable;
    Scr_ClearChildValue(instance, scratch);
    state.currentVariable = scratch;
    state.currentIsField = false;
}

void Vm_ScratchStruct(int instance, RunState &state)
{
    const uint32_t scratch = scr_instance[instance].scratchVariable;
    Scr_ClearChildValue(instance, scratch);
    state.currentObject = Scr_ChildStruct(instance, scratch);
}

// Values down to the argument mark are released and popped.
void Vm_PopToArgMark(int instance) { Vm_PopDownTo(instance, VAR_PRECODEPOS); }

}  // namespace

void Vm_Recover(int instance, RunState &state)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    ScriptInstanceRecord &record = scr_instance[instance];
    Vm_AdjustErrorIndex(instance);
    Scr_ReportRuntimeError(instance, state.instructionStart + 1, static_cast<int>(record.errorArgIndex),
                           record.errorMessage ? record.errorMessage : "", vm.errorExtraText);
    record.errorMessage = nullptr;
    record.errorArgIndex = 0;
    vm.errorExtraText = nullptr;
    const uint8_t op = vm.opcode;
    // The faulting instruction's operands are already read: codePos is past it.
    switch (op)
    {
    case 0x1f:
    case 0x20:
        Vm_Pop(instance);
        Vm_Pop(instance);
        Vm_Push(instance, Vm_Undefined());
        break;
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x84:
        Vm_ClearScratch(instance, state);
        if (op != 0x84)
            Vm_Pop(instance);
        break;
    case 0x24:
    case 0x4c:
        Vm_Pop(instance);
        break;
    case 0x26:
        Vm_ScratchStruct(instance, state);
        break;
    case 0x29:
    case 0x2a:
        Vm_Push(instance, Vm_Undefined());
        break;
    case 0x2d:
    case 0x2e:
        Vm_ClearScratch(instance, state);
        break;
    case 0x2f:
        vm.argCount = 0;
        break;
    case 0x35:
        Vm_PopToArgMark(instance);
        r.top->type = VAR_CODEPOS;
        break;
    case 0x39:
        if (vm.argCount)
            vm.argCount = 0;
        Vm_Pop(instance);
        break;
    case 0x3b:
        Vm_Pop(instance);
        vm.argCount = 0;
        break;
    case 0x3e:
    case 0x3f:
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4a:
    case 0x4b:
        // Everything the built-in left above the place of its arguments goes.
        r.top = vm.stackTop;
        while (r.top > state.nativeBase)
            Vm_Pop(instance);
        Vm_Push(instance, Vm_Undefined());
        vm.argCount = 0;
        vm.resultCount = 0;
        vm.stackTop = r.top;
        break;
    case 0x4f:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
        Vm_PopToArgMark(instance);
        r.top->type = VAR_UNDEFINED;
        break;
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57: {
        // The arguments and, for the pointer and method forms, the function
        // pointer and the object are still on the stack.
        const uint32_t extra = (op == 0x55 || op == 0x57 ? 1 : 0) + (op == 0x56 || op == 0x57 ? 1 : 0);
        for (uint32_t i = 0; i < state.pendingArgCount + extra; i++)
            Vm_Pop(instance);
    }
        Vm_Push(instance, Vm_Undefined());
        break;
    case 0x59:
        Vm_ScratchStruct(instance, state);
        Vm_Pop(instance);
        break;
    case 0x5a:
        Vm_ScratchStruct(instance, state);
        break;
    case 0x5e:
    case 0x5f:
    case 0x60:
    case 0x61:
        r.top->type = VAR_UNDEFINED;
        r.top--;
        break;
    case 0x66:
    case 0x67:
    case 0x68:
    case 0x69:
    case 0x6a:
    case 0x6b:
    case 0x6c:
    case 0x6d:
    case 0x6e:
    case 0x6f:
    case 0x70:
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74:
    case 0x75:
        r.top->type = VAR_UNDEFINED;
        r.top--;
        break;
    case 0x77:
        r.codePos++;  // the count operand
        Vm_Pop(instance);
        Vm_Pop(instance);
        break;
    case 0x78:
    case 0x7a:
        Vm_Pop(instance);
        Vm_Pop(instance);
        break;
    case 0x79:
        Vm_PopToArgMark(instance);
        r.top->type = VAR_UNDEFINED;
        r.top--;
        break;
    case 0x7c: {
        // r.codePos is at the case table: skip it, taking the default.
        const char *cursor = r.codePos;
        const uint16_t count = Vm_Read<uint16_t>(cursor);
        const char *next = cursor + 8 * count;
        if (count)
        {
            const char *lastEntry = cursor + 8 * (count - 1);
            const uint32_t key = Vm_Read<uint32_t>(lastEntry);
            const char *target = Vm_Read<const char *>(lastEntry);
            next = key ? next : target;
        }
        r.codePos = next;
        Vm_Pop(instance);
        break;
    }
    case 0x7e:
        // The vector's inputs were released; only the result slot stays.
        r.top -= 2;
        break;
    default:
        break;
    }
}

// --- Reports -------------------------------------------------------------------

bool Scr_IsInProgram(int instance, const char *codePos)
{
    const ScriptInstanceRecord &record = scr_instance[instance];
    if (!record.programStart || !codePos)
        return false;
    // While a pass still compiles, the program ends where the compiler got to.
    const char *end =
        record.programEnd ? record.programEnd : record.programStart + scr_compileShared[instance].programSize;
    return codePos >= record.programStart && codePos < end;
}

void Scr_PrintCodePos(int instance, int channel, const char *codePos, int positionIndex)
{
    if (!codePos)
    {
        Com_DispatchPrintText(channel, "<frozen thread>\n");
        return;
    }
    if (codePos == scr_removedThreadMarker || codePos == scr_removedThreadMarker + 1)
    {
        Com_DispatchPrintText(channel, "<removed thread>\n");
        return;
    }
    // With source positions the byte before the saved position names the
    // opcode, its file and line.
    if (scr_instance[instance].reportFlag && Scr_IsInProgram(instance, codePos))
    {
        const char *fileName = nullptr;
        const char *text = nullptr;
        int32_t pos = 0;
        if (Scr_SourceBufferOf(instance, Scr_FindSourceBufferIndex(instance, codePos - 1), &fileName, &text) &&
            Scr_SourcePosOfCodePos(instance, codePos - 1, positionIndex, &pos))
        {
            Scr_PrintSourcePos(instance, channel, fileName, text, pos);
            return;
        }
    }
    // Without source positions a code position prints as its offset from the
    // program start; a position outside the program is never read as text.
    const uintptr_t start = reinterpret_cast<uintptr_t>(scr_instance[instance].programStart);
    const int32_t offset = static_cast<int32_t>(reinterpret_cast<uintptr_t>(codePos) - start);
    Com_DispatchPrintText(channel, Com_FormatTemp("@ %d\n", offset));
}

void Scr_ReportRuntimeError(int instance, const char *codePos, int positionIndex, const char *message,
                            const char *extraText)
{
    ScriptVm &vm = scr_vm[instance];
    const ScriptInstanceRecord &record = scr_instance[instance];
    if (!record.reportFlag && !vm.terminalError)
        return;
    if (vm.immediateMode)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s\n", message);
        if (!vm.terminalError)
            return;
    }
    else
    {
        const int channel = (vm.developer || vm.terminalError) ? CON_CHANNEL_PARSERSCRIPT : CON_CHANNEL_LOGFILEONLY;
        Com_PrintErrorToChannel(channel, "\n******* script runtime error *******\n%s: ", message);
        Scr_PrintCodePos(instance, channel, codePos, positionIndex);
        if (vm.callDepth)
        {
            for (int i = vm.callDepth - 1; i >= 1; i--)
            {
                Com_PrintErrorToChannel(channel, "called from:\n");
                // A frame the engine entered (for a function it called) has
                // no locals.
                const ScriptFrame &frame = vm.frames[i];
                Scr_PrintCodePos(instance, CON_CHANNEL_DONTFILTER, frame.resumePos,
                                 frame.localsObject || frame.slotLocals ? 0 : 1);
            }
            Com_PrintErrorToChannel(channel, "started from:\n");
            Scr_PrintCodePos(instance, CON_CHANNEL_DONTFILTER, vm.frames[0].resumePos, 1);
        }
        Com_PrintErrorToChannel(channel, "************************************\n");
        if (channel == CON_CHANNEL_LOGFILEONLY)
            return;
    }
    // The raise ends the map: the runs it unwinds are left behind first, so
    // that the shutdown sees no script running.
    char text[SCR_ERROR_MESSAGE_SIZE];
    I_CopyBounded(text, message, sizeof(text));
    const int level = vm.terminalError ? ERR_SCRIPT_DROP : ERR_SCRIPT;
    Scr_AbandonRuns(instance);
    Com_RaiseError(level, "\025script runtime error\n(see console for details)\n%s%s%s", text, extraText ? "\n" : "",
                   extraText ? extraText : "");
}

void Scr_AbandonRuns(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptInstanceRecord &record = scr_instance[instance];
    Scr_InitValueStack(instance);
    vm.currentFrame = &vm.frames[0];
    vm.localSlotTop = &vm.slots[0];
    vm.nestedThreads = 0;
    vm.errorExtraText = nullptr;
    record.recordOnly = 0;
    Scr_ClearErrorState(instance);
}
