// The compiler's side of the script debugger: one statement compiled to run
// at once, and the "$" expressions that name objects and entities by number.
// Outside a load pass only the debugger compiles; nothing on the server does.
#include "script/scr_local.h"

#include "script/scr_opcodes.h"

#include <cstdlib>
#include <cstring>

namespace
{
void Dbg_Op(int instance, int opcode, int32_t pos)
{
    Scr_WriteOpcode(instance, opcode, 1, 0);
    AddOpcodePos(instance, pos, 0);
}

template <class T>
void Dbg_Operand(T value)
{
    std::memcpy(Scr_AllocScriptOperand(sizeof(value)), &value, sizeof(value));
}

// The decimal number that is the whole of text: non-zero, or the text "0";
// false for anything else (and for numbers of more than nine digits).
bool Dbg_ParseNumber(const char *text, uint32_t *out)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > 9)
        return false;
    for (size_t i = 0; i < length; i++)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    *out = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    return *out != 0 || std::strcmp(text, "0") == 0;
}

bool Dbg_IsThreadKind(int kind)
{
    return (kind >= VAR_THREAD && kind <= VAR_CHILD_THREAD) || kind == VAR_REMOVED_THREAD;
}

// The statements that compile without a local block: the debugger's
// statement has none.
bool Dbg_NeedsNoBlock(int kind)
{
    switch (kind)
    {
    case NODE_ASSIGNMENT:
    case NODE_CALL_EXPRESSION_STATEMENT:
    case NODE_WAIT:
    case NODE_INC:
    case NODE_DEC:
    case NODE_BINARY_EQUALS:
    case NODE_WAITTILL:
    case NODE_WAITTILLMATCH:
    case NODE_WAITTILLFRAMEEND:
    case NODE_NOTIFY:
    case NODE_ENDON:
        return true;
    default:
        return false;
    }
}
}  // namespace

void Scr_EmitDebuggerObject(int instance, uint32_t name, int32_t pos)
{
    const char *text = Scr_StringText(name, instance);
    uint32_t number = 0;
    if (text[0] == 't' && Dbg_ParseNumber(text + 1, &number) && number >= 1 && number <= VAR_OBJECT_LAST &&
        !Scr_IsFreeObject(instance, number) && Dbg_IsThreadKind(Scr_ObjectType(instance, number)))
    {
        Dbg_Op(instance, OP_DebugPushObject, pos);
        Dbg_Operand(static_cast<uint16_t>(number));
    }
    else if (text[0] == 'a')
        Scr_ReportCompileError(instance, pos, "argument expressions not supported in statements");
    else if (const int classnum = text[0] ? Scr_ClassOfLetter(instance, text[0]) : -1;
             classnum >= 0 && Dbg_ParseNumber(text + 1, &number))
    {
        Dbg_Op(instance, OP_DebugPushEntity, pos);
        Dbg_Operand(static_cast<uint32_t>(classnum));
        Dbg_Operand(number);
    }
    else
        Scr_ReportCompileError(instance, pos, "bad expression");
    if (!scr_compile[instance].keepStrings)
        Scr_StringRelease(instance, name);
}

void Scr_EmitDebuggerStatement(int instance, ScriptNodeWord statement)
{
    const ScriptNode *node = Scr_WordPtr<ScriptNode>(statement);
    if (!Dbg_NeedsNoBlock(node->kind))
    {
        Scr_ReportCompileError(instance, -1, "statement not supported in the debugger");
        return;
    }
    Scr_CompileStatementNode(instance, statement, false, -1, nullptr);
    Scr_WriteOpcode(instance, OP_LeaveInterpreter, 0, 0);
    AddOpcodePos(instance, -1, 0);
}
