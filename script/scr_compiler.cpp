// The compiler's file level: the compile state, the opcode writer with its
// peephole merges and checksum, constants, function registration and
// developer blocks at file level, precache entries and the linking of
// function references across files.
#include "script/scr_local.h"

#include "script/scr_opcodes.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// Scr_CompileParseTree points this state at the tables of the file being compiled. Linking loads
// further files for the same instance, so LinkFile gets its tables and precache entries as
// parameters and does not read them from here.
CompileState scr_compile[SCRIPT_INSTANCE_COUNT];
CompileSharedState scr_compileShared[SCRIPT_INSTANCE_COUNT];

namespace
{
constexpr int CHANNEL_PARSERSCRIPT = 23;

ScriptNode *Node(ScriptNodeWord w) { return Scr_WordPtr<ScriptNode>(w); }

// With keepStrings set the tree holds on to its references, so emitting from it must not release
// them. Zero means no string.
void ReleaseTreeString(int instance, uint32_t s)
{
    if (s && !scr_compile[instance].keepStrings)
        Scr_StringRelease(instance, s);
}

// The tree's reference to a name goes to the load pass (user bit 2).
void GiveToLoadPass(int instance, uint32_t s)
{
    // The call below hands over one reference. With keepStrings the tree must still have its own
    // afterwards, so another is added first.
    if (scr_compile[instance].keepStrings)
        Scr_StringAddRef(s, instance);
    Scr_StringGiveToUser(instance, s, SL_USER_LOADPASS);
}

void WriteU8(int v) { *static_cast<uint8_t *>(Scr_AllocScriptOperand(1)) = static_cast<uint8_t>(v); }

// Operands are copied bytewise because they follow one-byte opcodes and may sit at unaligned
// addresses.
void WriteU16(uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(Scr_AllocScriptOperand(2), &w, 2);
}

void WriteU32(uint32_t v) { std::memcpy(Scr_AllocScriptOperand(4), &v, 4); }

ScriptValue CodePosValue(int type, const char *codePos)
{
    ScriptValue v;
    v.type = type;
    v.u.codePosValue = codePos;
    return v;
}

uint32_t ReferenceEntryName(int index) { return Scr_IndexName(index); }
}  // namespace

// Allocating zero bytes returns the current end of the code without moving it. This is the address
// the next byte is expected to take, and it serves as function start, jump target and discard
// mark.
const char *Scr_ProgramEnd() { return static_cast<const char *>(Scr_AllocScriptBytes(0)); }

// The two opcode marks are saved with the end of the code, because the peephole merges rewrite the
// byte they point to. If only the end were wound back, the next opcode could be merged into code
// that is gone.
ScriptDiscardMark Scr_MarkDiscardedCode(int instance)
{
    return {Scr_ProgramEnd(), scr_opcodeMarks[instance].lastOpcodeAt, scr_compile[instance].prevOpcodeAt};
}

// Restores the code end and the opcode marks only. The checksum is not part of the mark, so
// CompileFunction saves and restores it itself.
void Scr_DiscardCodeSince(int instance, const ScriptDiscardMark &mark)
{
    Scr_SetScriptHunkPos(const_cast<char *>(mark.end));
    scr_opcodeMarks[instance].lastOpcodeAt = mark.lastOpcodeAt;
    scr_compile[instance].prevOpcodeAt = mark.prevOpcodeAt;
}

// --- Opcode writer -------------------------------------------------------------

void Scr_WriteOpcode(int instance, int opcode, int stackChange, int callKind)
{
    CompileState &c = scr_compile[instance];
    CompileSharedState &shared = scr_compileShared[instance];
    ScriptOpcodeWriterMarks &marks = scr_opcodeMarks[instance];

    // Constants held back by Scr_DeferConstant are written before the opcode that follows them.
    // Scr_EmitValue comes back into this function, so the count is zeroed first; otherwise the
    // inner call would start the same flush again.
    if (shared.deferredConstCount)
    {
        const int count = shared.deferredConstCount;
        shared.deferredConstCount = 0;
        for (int i = 0; i < count; i++)
            Scr_EmitValue(instance, &c.deferredConsts[i]);
    }

    // Taken before stackChange is applied: an opcode that finds the stack empty starts a
    // statement, even if it pushes a value itself.
    marks.statementStart = c.stackDepth == 0 || callKind == 2 || callKind == 3;
    c.stackDepth += stackChange;
    if (c.stackDepth > c.maxStackDepth)
        c.maxStackDepth = c.stackDepth;
    // A second maximum covers only opcodes with a nonzero callKind, so a deep expression without
    // calls raises maxStackDepth and leaves this one alone.
    if (callKind && c.stackDepth > c.maxCallStackDepth)
        c.maxCallStackDepth = c.stackDepth;
    // The checksum takes the opcode as requested, before any merge. SelectLocal followed by Store
    // adds both numbers, although only StoreLocal ends up in the code. Changing the merges
    // therefore leaves it the same.
    scr_instance[instance].checksum = scr_instance[instance].checksum * 31u + static_cast<uint32_t>(opcode);

    // A merge rewrites the last opcode byte in place and returns, so no new opcode byte is added
    // and both opcode marks normally stay as they are. Operands already written after that byte
    // stay valid, as the merged opcode uses them too. A case that finds no partner breaks out and
    // the opcode is appended below.
    if (marks.lastOpcodeAt)
    {
        uint8_t *last = reinterpret_cast<uint8_t *>(const_cast<char *>(marks.lastOpcodeAt));
        c.emitPos = last;
        const int l = *last;
        switch (opcode)
        {
        case OP_Index:
            if (l == OP_PushLocal)
            {
                *last = OP_IndexLocal;
                RemoveOpcodePos(instance);
                return;
            }
            // The short forms carry the local's number in the opcode, while IndexLocal reads it
            // from an operand. PushLocal2 followed by Index becomes IndexLocal with the operand
            // byte 2.
            if (l >= OP_PushLocal0 && l <= OP_PushLocal5)
            {
                *last = OP_IndexLocal;
                WriteU8(l - OP_PushLocal0);
                RemoveOpcodePos(instance);
                return;
            }
            break;
        case OP_SelectElement:
            if (l == OP_SelectLocal)
            {
                *last = OP_SelectLocalElement;
                RemoveOpcodePos(instance);
                return;
            }
            if (l == OP_SelectLocal0)
            {
                *last = OP_SelectLocalElement0;
                RemoveOpcodePos(instance);
                return;
            }
            break;
        case OP_PushField:
        case OP_SelectField: {
            const bool push = opcode == OP_PushField;
            if (l == OP_SelectSelf)
            {
                *last = push ? OP_PushSelfField : OP_SelectSelfField;
                return;
            }
            if (l == OP_SelectLevel)
            {
                *last = push ? OP_PushLevelField : OP_SelectLevelField;
                return;
            }
            if (l == OP_SelectAnim)
            {
                *last = push ? OP_PushAnimField : OP_SelectAnimField;
                return;
            }
            break;
        }
        case OP_TakeParam0:
            if (l == OP_DeclareLocal)
            {
                *last = OP_DeclareParam;
                return;
            }
            break;
        // Works on the result of earlier merges as well: SelectSelf and SelectField have become
        // SelectSelfField, which a following Store turns into StoreSelfField. Three requested
        // opcodes end as one, with the field operand still behind it.
        case OP_Store: {
            int merged = -1;
            if (l == OP_SelectLocal)
                merged = OP_StoreLocal;
            else if (l == OP_SelectLocal0)
                merged = OP_StoreLocal0;
            else if (l == OP_SelectSelfField)
                merged = OP_StoreSelfField;
            else if (l == OP_SelectLevelField)
                merged = OP_StoreLevelField;
            else if (l == OP_SelectAnimField)
                merged = OP_StoreAnimField;
            if (merged >= 0)
            {
                *last = static_cast<uint8_t>(merged);
                RemoveOpcodePos(instance);
                return;
            }
            break;
        }
        case OP_CallScript:
            if (l == OP_PushArgMark)
            {
                *last = OP_CallScriptNoArgs;
                return;
            }
            break;
        case OP_CallScriptMethod:
            // A method call on self needs no object pushed. If the opcode before PushSelf is
            // PushArgMark, there are no arguments either, and both collapse into CallScriptNoArgs.
            // Otherwise the PushSelf byte becomes a plain CallScript.
            if (l == OP_PushSelf)
            {
                RemoveOpcodePos(instance);
                if (c.prevOpcodeAt && static_cast<uint8_t>(*c.prevOpcodeAt) == OP_PushArgMark)
                {
                    // Winds the code back over the PushSelf byte, so that the PushArgMark byte is
                    // the last one and the operands of the call follow it directly.
                    Scr_SetScriptHunkPos(last);
                    uint8_t *mark = reinterpret_cast<uint8_t *>(const_cast<char *>(c.prevOpcodeAt));
                    marks.lastOpcodeAt = c.prevOpcodeAt;
                    // Only two opcodes are remembered. The earlier one has just become the last,
                    // and what came before it is not known, so the mark is emptied and must be
                    // tested before use.
                    c.prevOpcodeAt = nullptr;
                    c.emitPos = mark;
                    *mark = OP_CallScriptNoArgs;
                    return;
                }
                *last = OP_CallScript;
                return;
            }
            break;
        case OP_StartMethodThread:
            if (l == OP_PushSelf)
            {
                *last = OP_StartThread;
                RemoveOpcodePos(instance);
                return;
            }
            break;
        case OP_SelectObjectOfTop:
            if (l == OP_PushLocal)
            {
                *last = OP_SelectObjectOfLocal;
                return;
            }
            if (l >= OP_PushLocal0 && l <= OP_PushLocal5)
            {
                *last = OP_SelectObjectOfLocal;
                WriteU8(l - OP_PushLocal0);
                return;
            }
            break;
        case OP_JumpIfFalse:
            if (l == OP_Not)
            {
                *last = OP_JumpIfTrue;
                RemoveOpcodePos(instance);
                return;
            }
            break;
        default:
            break;
        }
    }

    // The marks move on only when an opcode is really appended, so prevOpcodeAt names the opcode
    // before the last one in the code, not the one requested before it.
    c.prevOpcodeAt = marks.lastOpcodeAt;
    uint8_t *at = static_cast<uint8_t *>(Scr_AllocScriptOperand(1));
    *at = static_cast<uint8_t>(opcode);
    marks.lastOpcodeAt = reinterpret_cast<const char *>(at);
    c.emitPos = at;
}

// The distance runs from after to the current end of the code, so this is called once the jump
// target is the next byte to be written. With after at offset 100 and the end at 140, the operand
// gets 40. On false the operand is left untouched.
bool Scr_PatchForward16(int instance, uint8_t *operand, const char *after, int32_t pos)
{
    const ptrdiff_t distance = Scr_ProgramEnd() - after;
    if (distance < 0 || distance > 0xFFFF)
    {
        Scr_ReportCompileError(instance, pos, "jump of %d bytes does not fit in 16 bits (at most 65535)",
                               static_cast<int>(distance));
        return false;
    }
    const uint16_t w = static_cast<uint16_t>(distance);
    std::memcpy(operand, &w, 2);
    return true;
}

// --- Constants -------------------------------------------------------------------

void Scr_EmitIntConstant(int instance, int32_t value, int32_t pos)
{
    // Picks the shortest encoding. For negative values the opcode holds the sign and the operand
    // the magnitude: -300 becomes PushIntNegU16 with 300, and -70000 takes the full PushInt32. The
    // smallest int32 also ends there, so it is never negated.
    if (value == 0)
    {
        Scr_WriteOpcode(instance, OP_PushIntZero, 1, 0);
        AddOpcodePos(instance, pos, 1);
    }
    else if (value > 0 && value <= 255)
    {
        Scr_WriteOpcode(instance, OP_PushIntU8, 1, 0);
        // The position is recorded between the opcode and its operand, as in the other branches,
        // while the opcode is still the last thing written.
        AddOpcodePos(instance, pos, 1);
        WriteU8(value);
    }
    else if (value > 0 && value <= 65535)
    {
        Scr_WriteOpcode(instance, OP_PushIntU16, 1, 0);
        AddOpcodePos(instance, pos, 1);
        WriteU16(static_cast<uint32_t>(value));
    }
    else if (value < 0 && value >= -255)
    {
        Scr_WriteOpcode(instance, OP_PushIntNegU8, 1, 0);
        AddOpcodePos(instance, pos, 1);
        WriteU8(-value);
    }
    else if (value < 0 && value >= -65535)
    {
        Scr_WriteOpcode(instance, OP_PushIntNegU16, 1, 0);
        AddOpcodePos(instance, pos, 1);
        WriteU16(static_cast<uint32_t>(-value));
    }
    else
    {
        Scr_WriteOpcode(instance, OP_PushInt32, 1, 0);
        AddOpcodePos(instance, pos, 1);
        WriteU32(static_cast<uint32_t>(value));
    }
}

void Scr_EmitValue(int instance, ScriptConstant *constant)
{
    const CompileState &c = scr_compile[instance];
    const ScriptValue &v = constant->value;
    switch (v.type)
    {
    case VAR_UNDEFINED:
        Scr_WriteOpcode(instance, OP_PushUndefined, 1, 0);
        AddOpcodePos(instance, constant->pos, 1);
        break;
    case VAR_STRING:
    case VAR_LOCALIZED_STRING:
        Scr_WriteOpcode(instance, v.type == VAR_STRING ? OP_PushString : OP_PushLocalizedString, 1, 0);
        AddOpcodePos(instance, constant->pos, 1);
        WriteU16(v.u.stringValue);
        // Kept code needs a string reference for as long as the game uses it, so one is given to
        // the game user. In state 2 the code will be thrown away, so the reference is released
        // instead. An owned constant brings a reference of its own, which is used up here even
        // when keepStrings is set.
        if (scr_opcodeMarks[instance].developerState != 2)
        {
            if (c.keepStrings && !constant->owned)
                Scr_StringAddRef(v.u.stringValue, instance);
            Scr_StringGiveToUser(instance, v.u.stringValue, SL_USER_GAME);
        }
        else if (!c.keepStrings || constant->owned)
            Scr_StringRelease(instance, v.u.stringValue);
        break;
    case VAR_VECTOR: {
        Scr_WriteOpcode(instance, OP_PushVectorConst, 1, 0);
        AddOpcodePos(instance, constant->pos, 1);
        // The twelve bytes are copied into the code before the vector is released, so the code
        // does not point at the vector's storage.
        std::memcpy(Scr_AllocScriptOperand(12), v.u.vectorValue, 12);
        Scr_ReleaseVector(instance, v.u.vectorValue);
        break;
    }
    case VAR_FLOAT:
        Scr_WriteOpcode(instance, OP_PushFloat, 1, 0);
        AddOpcodePos(instance, constant->pos, 1);
        WriteU32(v.u.rawValue);
        break;
    case VAR_INT:
        Scr_EmitIntConstant(instance, v.u.intValue, constant->pos);
        break;
    default:
        break;
    }
}

bool Scr_DeferConstant(int instance, const ScriptConstant *constant)
{
    CompileSharedState &shared = scr_compileShared[instance];
    // The count is checked before the store, because it is also the index written to. In
    // record-only mode the report returns, and the false tells the caller that the constant was
    // not taken.
    if (shared.deferredConstCount >= VALUE_STACK_SIZE)
    {
        Scr_ReportCompileError(instance, constant->pos, "VALUE_STACK_SIZE exceeded");
        return false;
    }
    scr_compile[instance].deferredConsts[shared.deferredConstCount++] = *constant;
    return true;
}

// --- Precache entries and function references -----------------------------------

void Scr_AddPrecacheEntry(int instance, uint32_t fileName, int32_t pos, bool include, uint32_t *functions,
                          uint32_t *references)
{
    CompileState &c = scr_compile[instance];
    CompileSharedState &shared = scr_compileShared[instance];
    // Takes the next slot without a bounds check. Scr_CompileParseTree compares the whole expected
    // count with the limit before the first entry is added.
    PrecacheEntry *entry = c.precacheNext++;
    entry->fileName = static_cast<uint16_t>(fileName);
    entry->include = include ? 1 : 0;
    entry->pos = pos;
    // For an include both output pointers are left alone, so callers may pass null. For a far
    // function they receive the named file's function and reference tables, which are created if
    // they do not exist yet.
    if (include)
        return;
    *functions = Scr_ChildStruct(instance, Scr_GetOrCreateChildId(instance, shared.fileFunctionTables, fileName));
    *references = Scr_ChildStruct(instance, Scr_GetOrCreateChildId(instance, shared.fileReferenceTables, fileName));
}

void Scr_EmitFunctionReference(int instance, ScriptNodeWord functionNode, int32_t pos)
{
    CompileState &c = scr_compile[instance];
    CompileSharedState &shared = scr_compileShared[instance];
    const int developerState = scr_opcodeMarks[instance].developerState;
    ScriptNode *fn = Node(functionNode);
    const bool far = fn->kind == NODE_FAR_FUNCTION;
    const uint32_t name = far ? fn->field[1] : fn->field[0];

    // The code around this reference will be discarded, so no operand is written and nothing is
    // put on a list. The strings must still be released, and a far reference gives back its place
    // in the precache count because it adds no entry.
    if (developerState == 2)
    {
        ReleaseTreeString(instance, name);
        if (far)
        {
            ReleaseTreeString(instance, fn->field[0]);
            scr_precacheCount[instance]--;
        }
        return;
    }

    // A local reference goes on this file's own list with a placeholder of 0. A far one goes on
    // the list of the file it names, with a placeholder of 1. Scr_LinkFunctionReferences tells the
    // two apart by that value.
    uint32_t target = c.fileReferences;
    uint32_t placeholder = 0;
    if (far)
    {
        const ScriptString file = Scr_CanonicalFileName(instance, Scr_StringText(fn->field[0], instance));
        ReleaseTreeString(instance, fn->field[0]);
        uint32_t functions = 0, references = 0;
        Scr_AddPrecacheEntry(instance, file, pos, false, &functions, &references);
        const uint32_t compiled = Scr_FindChild(instance, shared.compiledFiles, file);
        // A value in this child means that the file has been linked, since LinkFile stores it as
        // its last step. Its functions have their final addresses, so the operand can be filled at
        // once. Nobody would link an entry added to its list now.
        if (compiled && Scr_ChildType(instance, compiled) != VAR_UNDEFINED)
        {
            const uint32_t found = Scr_FindChild(instance, functions, name);
            const int type = found ? Scr_ChildType(instance, found) : VAR_UNDEFINED;
            if (type == VAR_CODEPOS || (type == VAR_DEVELOPER_CODEPOS && developerState != 0))
            {
                ReleaseTreeString(instance, name);
                WriteU32(Scr_ChildValue(instance, found));
                return;
            }
            ReleaseTreeString(instance, name);
            // The operand is written on the error path too, so that in record-only mode, where the
            // report returns, the opcode still has its four bytes.
            WriteU32(0);
            if (type == VAR_DEVELOPER_CODEPOS)
                Scr_ReportCompileError(instance, pos,
                                       "normal script cannot reference a function in a /# ... #/ comment");
            else
                Scr_ReportCompileError(instance, pos, "unknown function");
            return;
        }
        target = references;
        placeholder = 1;
    }

    GiveToLoadPass(instance, name);
    uint8_t *operand = static_cast<uint8_t *>(Scr_AllocScriptOperand(4));
    std::memcpy(operand, &placeholder, 4);
    // Each name has a list in which entry 0 holds the count and entries 1 to count hold operand
    // addresses. The third reference to a name finds count 2, stores its address as entry 3 and
    // sets the count to 3.
    const uint32_t list = Scr_ChildStruct(instance, Scr_GetOrCreateChildId(instance, target, name));
    const uint32_t countChild = Scr_GetOrCreateChildId(instance, list, ReferenceEntryName(0));
    const int count =
        Scr_ChildType(instance, countChild) == VAR_INT ? static_cast<int>(Scr_ChildValue(instance, countChild)) : 0;
    const uint32_t entry = Scr_GetOrCreateChildId(instance, list, ReferenceEntryName(count + 1));
    // The type records where the reference was made, in developer code or in normal code. Linking
    // uses it to refuse a normal reference to a developer function.
    const ScriptValue where =
        CodePosValue(developerState ? VAR_DEVELOPER_CODEPOS : VAR_CODEPOS, reinterpret_cast<const char *>(operand));
    Scr_StoreChildValue(instance, entry, &where);
    ScriptValue newCount;
    newCount.type = VAR_INT;
    newCount.u.intValue = count + 1;
    Scr_StoreChildValue(instance, countChild, &newCount);
    AddOpcodePos(instance, pos, 0);
}

void Scr_CheckFunctionRedefinition(int instance, uint32_t variable, uint32_t name, int32_t pos)
{
    const int type = Scr_ChildType(instance, variable);
    // A child just created by the caller has no value yet and passes. The caller must therefore
    // check before it stores the new definition, or each function would clash with itself.
    if (type == VAR_UNDEFINED)
        return;
    const char *text = Scr_StringText(name, instance);
    const char *codePos = reinterpret_cast<const char *>(static_cast<uintptr_t>(Scr_ChildValue(instance, variable)));
    // RegisterFunctions stores a null address until the body is compiled. A null here means a
    // second definition in the file being registered; a real address lets the message name the
    // file that holds the earlier one.
    if (!codePos)
    {
        Scr_ReportCompileError(instance, pos, "function '%s' already defined", text);
        return;
    }
    const char *fileName = "";
    const char *source = nullptr;
    Scr_SourceBufferOf(instance, Scr_FindSourceBufferIndex(instance, codePos), &fileName, &source);
    Scr_ReportCompileError(instance, pos, "function '%s' already defined in '%s'", text, fileName);
}

// Writes the target's address into every operand on the list and empties the list, so that no
// operand is linked twice. LinkFile passes final as false for functions that come from an include
// and as true for the file's own.
void Scr_LinkFunctionReferences(int instance, uint32_t referenceList, const ScriptValue *target, bool final)
{
    const uint32_t countChild = Scr_FindChild(instance, referenceList, ReferenceEntryName(0));
    if (!countChild)
        return;
    const int count = static_cast<int>(Scr_ChildValue(instance, countChild));
    for (int k = 1; k <= count; k++)
    {
        const uint32_t entry = Scr_FindChild(instance, referenceList, ReferenceEntryName(k));
        if (!entry)
            continue;
        const int type = Scr_ChildType(instance, entry);
        uint8_t *operand = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(Scr_ChildValue(instance, entry)));
        const char *at = reinterpret_cast<const char *>(operand);
        if (target->type == VAR_DEVELOPER_CODEPOS && type == VAR_CODEPOS)
            Scr_ReportCompileErrorAtCodePos(instance, at,
                                            "normal script cannot reference a function in a /# ... #/ comment");
        else if (target->type == VAR_UNDEFINED)
            Scr_ReportCompileErrorAtCodePos(instance, at, "unknown function");
        else
        {
            uint32_t held;
            std::memcpy(&held, operand, 4);
            // A held 1 marks a reference made from another file by naming this one. It may reach
            // only functions that this file defines itself. If A names B for a function that B
            // merely includes from C, the link is refused here.
            if (!final && held == 1)
                Scr_ReportCompileErrorAtCodePos(instance, at, "unknown function");
            else
            {
                const uint32_t value = target->u.rawValue;
                std::memcpy(operand, &value, 4);
            }
        }
        Scr_RemoveChild(instance, referenceList, ReferenceEntryName(k));
    }
    // The count goes last, after the loop has removed the entries it describes.
    Scr_RemoveChild(instance, referenceList, ReferenceEntryName(0));
}

// --- Compile error at a code position ------------------------------------------

void Scr_ReportCompileErrorAtCodePos(int instance, const char *codePos, const char *fmt, ...)
{
    char message[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);

    // Found after emission, at link time: this always ends the load, also
    // in the record-only mode.
    const char *side = instance == 0 ? "Server" : "Client";
    Com_PrintErrorToChannel(CHANNEL_PARSERSCRIPT, "\n");
    Com_PrintErrorToChannel(CHANNEL_PARSERSCRIPT, "******* %s script compile error *******\n", side);
    Com_PrintErrorToChannel(CHANNEL_PARSERSCRIPT, "%s: ", message);
    Scr_PrintCodePos(instance, CHANNEL_PARSERSCRIPT, codePos, 0);
    Com_PrintToChannel(CHANNEL_PARSERSCRIPT, "************************************\n");
    // Starts as a single zero byte, so that data() is a valid empty string when the source line
    // cannot be found.
    std::vector<char> lineText(1, '\0');
    int32_t pos = 0;
    const char *fileName = nullptr;
    const char *text = nullptr;
    // The tests run from left to right and each depends on the one before: the address must be a
    // real place in the program before its source position and buffer are looked up. The lookups
    // use the byte before codePos, because codePos is the operand and the code that owns it lies
    // in front.
    if (scr_instance[instance].reportFlag && codePos && codePos != scr_removedThreadMarker &&
        Scr_IsInProgram(instance, codePos) && Scr_SourcePosOfCodePos(instance, codePos - 1, 0, &pos) &&
        Scr_SourceBufferOf(instance, Scr_FindSourceBufferIndex(instance, codePos - 1), &fileName, &text) && text &&
        pos >= 0)
    {
        // The buffer has zero bytes for line breaks, so the line starts after the last zero before
        // pos. With "ab", zero, "cd" and pos 4, start is 3. The copy includes the closing zero.
        int start = 0;
        for (int i = 0; i < pos; i++)
            if (text[i] == '\0')
                start = i + 1;
        lineText.assign(text + start, text + start + std::strlen(text + start) + 1);
    }
    Com_RaiseError(ERR_SCRIPT_DROP, "\025%s script compile error\n%s\n%s\n(see console for details)\n", side, message,
                   lineText.data());
}

// --- Files ----------------------------------------------------------------------

namespace
{
template <class F>
void ForEachItem(ScriptOrderedList *list, F &&f)
{
    if (!list)
        return;
    // The walk starts at the entry after first, so the head entry is never passed to f.
    for (ScriptListEntry *e = list->first->next; e; e = e->next)
        f(e->value);
}

// Registration pass: function names and developer-block markers.
void RegisterFunctions(int instance, ScriptOrderedList *items)
{
    // Runs over the whole file before any body is compiled, so all names are in the table, with
    // null addresses, and doubled names are found before code is written. Errors of block nesting
    // are also reported here, which lets CompileFunctions simply switch the flag.
    CompileState &c = scr_compile[instance];
    c.inDeveloperBlock = false;
    ForEachItem(items, [&](ScriptNodeWord w) {
        ScriptNode *item = Node(w);
        switch (item->kind)
        {
        case NODE_DEVELOPER_BEGIN:
            if (c.inDeveloperBlock)
                Scr_ReportCompileError(instance, static_cast<int32_t>(item->field[0]), "cannot recurse /#");
            else
            {
                c.inDeveloperBlock = true;
                c.developerBlockPos = static_cast<int32_t>(item->field[0]);
            }
            break;
        case NODE_DEVELOPER_END:
            if (c.inDeveloperBlock)
                c.inDeveloperBlock = false;
            else
                Scr_ReportCompileError(instance, static_cast<int32_t>(item->field[0]), "#/ has no matching /#");
            break;
        case NODE_FUNCTION_DEFINITION: {
            // With developer scripts off the name is left out of the table, so a call to it from
            // normal code later ends as an unknown function.
            if (c.inDeveloperBlock && !scr_instance[instance].developerScript)
                break;
            const uint32_t name = item->field[0];
            const uint32_t child = Scr_GetOrCreateChildId(instance, c.fileFunctions, name);
            Scr_CheckFunctionRedefinition(instance, child, name, static_cast<int32_t>(item->field[3]));
            const ScriptValue v = CodePosValue(c.inDeveloperBlock ? VAR_DEVELOPER_CODEPOS : VAR_CODEPOS, nullptr);
            Scr_StoreChildValue(instance, child, &v);
            break;
        }
        default:
            break;
        }
    });
    if (c.inDeveloperBlock)
        Scr_ReportCompileError(instance, c.developerBlockPos, "/# has no matching #/");
}

void CompileFunction(int instance, ScriptNode *fn, bool developer)
{
    CompileState &c = scr_compile[instance];
    ScriptOpcodeWriterMarks &marks = scr_opcodeMarks[instance];
    c.noCreateLocals = false;

    // Parameters are added to the top block before the statements are analysed, so the statements
    // see them as names that already exist. All of this comes before the first opcode of the body.
    LocalBlock *top = Scr_NewLocalBlock();
    ForEachItem(Scr_WordPtr<ScriptOrderedList>(fn->field[1]),
                [&](ScriptNodeWord p) { Scr_AddBlockName(top, Scr_WordPtr<ScriptPair>(p)->first); });
    ForEachItem(Scr_WordPtr<ScriptOrderedList>(fn->field[2]),
                [&](ScriptNodeWord s) { Scr_AnalyzeStatementNode(instance, s, top); });

    ScriptDiscardMark discard;
    uint32_t savedChecksum = 0;
    // State 0 is normal code, 1 is developer code that is kept, and 2 is developer code that is
    // compiled and then thrown away. In state 2 the body still goes through the emitter, so its
    // errors are found and its strings released.
    if (!developer)
        marks.developerState = 0;
    else if (scr_instance[instance].developerScript)
        marks.developerState = 1;
    else
    {
        discard = Scr_MarkDiscardedCode(instance);
        savedChecksum = scr_instance[instance].checksum;
        marks.developerState = 2;
    }

    // These fields are shared by all functions of the instance, so jumps and permissions left from
    // the function before must not reach this one.
    c.switchCases = nullptr;
    c.breakAllowed = false;
    c.breakJumps = nullptr;
    c.continueAllowed = false;
    c.continueJumps = nullptr;
    c.breakBlocks = nullptr;
    c.continueBlocks = nullptr;

    // The first normal and the first developer function each put an EndFunction in front of them.
    // In state 2 the discard mark was taken earlier, so this opcode is thrown away with the body.
    bool &first = developer ? c.firstDeveloperFunction : c.firstFunction;
    if (first)
    {
        first = false;
        Scr_WriteOpcode(instance, OP_EndFunction, 0, 0);
        AddOpcodePos(instance, 0, 0);
        AddOpcodePos(instance, -2, 0);
    }
    // The address is taken after the leading EndFunction and before the body, so it names the
    // body's first byte. The type set at registration is kept. In state 2 no address is stored,
    // since the code will not stay.
    if (marks.developerState != 2)
    {
        const uint32_t child = Scr_FindChild(instance, c.fileFunctions, fn->field[0]);
        if (child)
        {
            const ScriptValue v = CodePosValue(Scr_ChildType(instance, child), Scr_ProgramEnd());
            Scr_StoreChildValue(instance, child, &v);
        }
    }
    Scr_EmitFunctionBody(instance, fn, static_cast<int32_t>(fn->field[3]), static_cast<int32_t>(fn->field[4]), top);
    if (marks.developerState == 2)
    {
        Scr_DiscardCodeSince(instance, discard);
        // The opcodes of the discarded body were added to the checksum as they were requested.
        // Restoring it gives the same value as if the function had not been compiled.
        scr_instance[instance].checksum = savedChecksum;
    }
    marks.developerState = 0;
}

void CompileFunctions(int instance, ScriptOrderedList *items)
{
    CompileState &c = scr_compile[instance];
    c.firstFunction = true;
    c.firstDeveloperFunction = true;
    c.inDeveloperBlock = false;
    ForEachItem(items, [&](ScriptNodeWord w) {
        ScriptNode *item = Node(w);
        switch (item->kind)
        {
        case NODE_DEVELOPER_BEGIN:
            c.inDeveloperBlock = true;
            break;
        case NODE_DEVELOPER_END:
            c.inDeveloperBlock = false;
            break;
        case NODE_USING_ANIMTREE:
            if (c.inDeveloperBlock)
                Scr_ReportCompileError(instance, static_cast<int32_t>(item->field[1]),
                                       "cannot put #using_animtree inside /# ... #/ comment");
            else
            {
                Scr_UsingAnimTree(instance, Scr_StringText(item->field[0], instance),
                                  static_cast<int32_t>(item->field[2]));
                Scr_StringRelease(instance, item->field[0]);
                Scr_TreeStringConsumed(item->field[0]);
            }
            break;
        case NODE_FUNCTION_DEFINITION:
            // The functions before have consumed their strings; this one
            // consumes its own, up to its closing brace.
            Scr_TreeStringsConsumedThrough(static_cast<int32_t>(item->field[4]));
            CompileFunction(instance, item, c.inDeveloperBlock);
            break;
        default:
            break;
        }
    });
}

void LinkFile(int instance, uint32_t functions, uint32_t references, uint32_t compiledChild, PrecacheEntry *precache,
              PrecacheEntry *entries, int count)
{
    // The first index after this file's entries, at which the files loaded from here place their
    // own. With entries starting at index 3 and a count of 4, next is 7.
    const int next = static_cast<int>(entries - precache) + count;
    // Collects the names brought in by all includes so far, so that two included files defining
    // the same function are reported even if this file never calls it.
    const uint32_t included = Scr_NewStruct(instance);
    bool stopped = false;
    for (int i = 0; i < count && !stopped; i++)
    {
        PrecacheEntry &entry = entries[i];
        const uint32_t fileFunctions =
            Scr_LoadAndCompileFile(instance, Scr_StringText(entry.fileName, instance), precache, next);
        if (!fileFunctions)
        {
            Scr_ReportCompileError(instance, entry.pos, "Could not find script '%s'",
                                   Scr_StringText(entry.fileName, instance));
            // The entries before i released their names at the end of their own round, so only
            // those from i onward are still held. This path matters in record-only mode, where the
            // report returns.
            for (int j = i; j < count; j++)
                Scr_StringRelease(instance, entries[j].fileName);
            stopped = true;
            break;
        }
        if (entry.include)
        {
            // Includes are entered before any function is compiled, so they stand together at the
            // front and the search can stop at the first entry that is not one. Equal canonical
            // names share one string id, so comparing ids is enough.
            for (int j = i + 1; j < count && entries[j].include; j++)
            {
                if (entries[j].fileName == entry.fileName)
                {
                    Scr_ReportCompileError(instance, entries[j].pos, "Duplicate #include");
                    stopped = true;
                    break;
                }
            }
            if (stopped)
            {
                for (int j = i; j < count; j++)
                    Scr_StringRelease(instance, entries[j].fileName);
                break;
            }
            entry.include = 0;
            // The names are gathered first and then handled in reverse. The children run from
            // newest to oldest, so this goes from the oldest on and does not walk the table while
            // the work below uses it.
            std::vector<uint32_t> names;
            for (uint32_t f = Scr_NewestChild(instance, fileFunctions); f; f = Scr_OlderSibling(instance, f))
                names.push_back(Scr_ChildName(instance, f));
            for (auto it = names.rbegin(); it != names.rend(); ++it)
            {
                const uint32_t name = *it;
                const uint32_t theirs = Scr_FindChild(instance, fileFunctions, name);
                const uint32_t ours = Scr_FindChild(instance, functions, name);
                if (ours)
                    Scr_CheckFunctionRedefinition(instance, ours, name, entry.pos);
                const uint32_t imported = Scr_GetOrCreateChildId(instance, included, name);
                Scr_CheckFunctionRedefinition(instance, imported, name, entry.pos);
                const ScriptValue value = Scr_ChildScriptValue(instance, theirs);
                const ScriptValue target = CodePosValue(VAR_CODEPOS, value.u.codePosValue);
                Scr_StoreChildValue(instance, imported, &target);
                const uint32_t list = Scr_FindChild(instance, references, name);
                if (list)
                {
                    // Linked with the included function's own value, so that
                    // a developer function stays out of reach of normal code.
                    Scr_LinkFunctionReferences(instance, Scr_ChildValue(instance, list), &value, false);
                    // Once linked, the name leaves the table. Otherwise the last pass below would
                    // look for it among this file's own functions and report it as unknown.
                    Scr_RemoveChild(instance, references, name);
                }
            }
        }
        Scr_StringRelease(instance, entry.fileName);
    }
    // The collection served only the clash checks, so its contents and the reference taken by
    // Scr_NewStruct are given up on the stopped path as well.
    Scr_EmptyObject(instance, included);
    Scr_DropObjectRef(instance, included);
    if (stopped)
        return;

    // What is left was not supplied by an include, so it must be defined in this file. That covers
    // references other files have placed on this list, which is why this pass comes after the
    // loads above.
    std::vector<uint32_t> names;
    for (uint32_t r = Scr_NewestChild(instance, references); r; r = Scr_OlderSibling(instance, r))
        names.push_back(Scr_ChildName(instance, r));
    for (auto it = names.rbegin(); it != names.rend(); ++it)
    {
        const uint32_t list = Scr_FindChild(instance, references, *it);
        const uint32_t defined = Scr_FindChild(instance, functions, *it);
        ScriptValue target;
        // A name without a definition keeps an undefined target, and the link step reports it at
        // each place that refers to it.
        target.type = VAR_UNDEFINED;
        target.u.rawValue = 0;
        if (defined)
            target = Scr_ChildScriptValue(instance, defined);
        Scr_LinkFunctionReferences(instance, Scr_ChildValue(instance, list), &target, true);
    }
    Scr_EmptyObject(instance, references);
    // Stored only after every reference is linked. Scr_EmitFunctionReference takes this value as
    // proof that addresses can be copied directly. Set earlier, it would turn references between
    // files that name each other into errors or unfinished addresses.
    if (compiledChild)
    {
        ScriptValue done;
        done.type = VAR_INT;
        done.u.intValue = 1;
        Scr_StoreChildValue(instance, compiledChild, &done);
    }
}
}  // namespace

void Scr_CompileParseTree(int instance, void *parseTree, uint32_t fileFunctions, uint32_t fileReferences,
                          uint32_t compiledFileChild, PrecacheEntry *precache, int startIndex)
{
    // An error that abandons the compile gives back the parse's references
    // that the compile had not consumed yet.
    struct GiveBackUnconsumed
    {
        bool done = false;
        // Runs on every way out, including an error that unwinds the stack. done is set after
        // Scr_TreeStringsEnd, so the references are not given back a second time after a normal
        // compile.
        ~GiveBackUnconsumed()
        {
            if (!done)
                Scr_TreeStringsGiveBack();
        }
    } giveBack;
    CompileState &c = scr_compile[instance];
    c.fileFunctions = fileFunctions;
    c.fileReferences = fileReferences;
    c.keepStrings = false;
    Scr_ClearUsingAnimTree(instance);
    scr_opcodeMarks[instance].developerState = 0;
    scr_compileShared[instance].deferredConstCount = 0;

    if (startIndex + scr_precacheCount[instance] > MAX_PRECACHE_ENTRIES)
        Com_RaiseError(ERR_DROP, "MAX_PRECACHE_ENTRIES exceeded");
    PrecacheEntry *entries = precache + startIndex;
    c.precacheNext = entries;

    auto *root = static_cast<ScriptPair *>(parseTree);
    ForEachItem(Scr_WordPtr<ScriptOrderedList>(root->first), [&](ScriptNodeWord w) {
        ScriptNode *include = Node(w);
        // The canonical name is made before the tree's string is released, because it is built
        // from that string's text. The entry then holds the canonical name until LinkFile releases
        // it.
        const ScriptString file = Scr_CanonicalFileName(instance, Scr_StringText(include->field[0], instance));
        Scr_StringRelease(instance, include->field[0]);
        Scr_TreeStringConsumed(include->field[0]);
        Scr_AddPrecacheEntry(instance, file, static_cast<int32_t>(include->field[1]), true, nullptr, nullptr);
    });

    auto *items = Scr_WordPtr<ScriptOrderedList>(root->second);
    RegisterFunctions(instance, items);
    CompileFunctions(instance, items);

    // Measured once this file's functions are written and before linking, which may load more
    // files and extend the program.
    scr_compileShared[instance].programSize =
        static_cast<int32_t>(Scr_ProgramEnd() - scr_instance[instance].programStart);
    Scr_ShutdownAllocNode(instance);
    Scr_TreeStringsEnd();
    giveBack.done = true;
    // The parse tree is not used after this point. Its memory is given back before LinkFile, so
    // that the files loaded there do not add their trees on top of this one.
    Scr_ResetCompilerMemory();
    if (com_hunk.base)
        Hunk_ResetTempHigh();

    // Read before LinkFile, since a nested compile for this instance moves precacheNext to its own
    // entries.
    const int count = static_cast<int>(c.precacheNext - entries);
    LinkFile(instance, fileFunctions, fileReferences, compiledFileChild, precache, entries, count);
}
