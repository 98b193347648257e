// Byte code of expressions, variables, calls, statements and control flow.
#include "script/scr_local.h"

#include "script/scr_opcodes.h"
#include "universal/com_error.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Tree words hold either the address of a node, a string id, a position or a plain number, and
// nothing in the word tells which. Apply this only to fields that the node's kind defines as
// nodes.
ScriptNode *Node(ScriptNodeWord w) { return Scr_WordPtr<ScriptNode>(w); }
int32_t Pos(ScriptNodeWord w) { return static_cast<int32_t>(w); }

CompileState &State(int instance) { return scr_compile[instance]; }
// Three values matter here: 0 is ordinary code, 1 is developer code that is kept, and 2 is
// developer code that is compiled and then thrown away. State 2 must leave no record that points
// into the code, because that code is removed afterwards.
int DeveloperState(int instance) { return scr_opcodeMarks[instance].developerState; }

// stackChange is the net effect on the operand stack, results included, so an operator that takes
// two values and leaves one passes -1. callKind is 1 for built-ins, 2 for thread starts and 3 for
// script calls. The position is added after the opcode is written, and callers add further
// positions in the same way.
void Op(int instance, int opcode, int stackChange, int32_t pos, int flags, int callKind = 0)
{
    Scr_WriteOpcode(instance, opcode, stackChange, callKind);
    AddOpcodePos(instance, pos, flags);
}

// Keeps the low byte alone and checks nothing, so the caller has to hold the value below 256, as
// EmitBuiltinCall does before it writes an argument count.
void U8(int v) { *static_cast<uint8_t *>(Scr_AllocScriptOperand(1)) = static_cast<uint8_t>(v); }
void U16(uint32_t v)
{
    // Copied bytewise because an operand follows its opcode directly and may sit at an odd
    // address.
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(Scr_AllocScriptOperand(2), &w, 2);
}
// Returns the operand's address so that a caller can write a zero now and the real value later, as
// the jumps, the switch table offset and the animation slot do.
uint8_t *U32(uint32_t v)
{
    auto *at = static_cast<uint8_t *>(Scr_AllocScriptOperand(4));
    std::memcpy(at, &v, 4);
    return at;
}
// A zeroed placeholder for a forward jump. The caller takes Scr_ProgramEnd right after it, as the
// distance is counted from the end of the operand, and hands both to Scr_PatchForward16 once the
// target is reached.
uint8_t *Forward16()
{
    auto *at = static_cast<uint8_t *>(Scr_AllocScriptOperand(2));
    at[0] = at[1] = 0;
    return at;
}

// The tree holds a reference for each name in it, and emitting the name uses that reference up.
// While keepStrings is set the same subtree will be emitted again, so the reference must stay.
void ReleaseTreeString(int instance, uint32_t s)
{
    if (!State(instance).keepStrings)
        Scr_StringRelease(instance, s);
}

// The u16 operand of a field name: its canonical id.
void FieldName(int instance, uint32_t name)
{
    // Discarded code gets a zero operand, so no canonical id is looked up for a name that occurs
    // just there. The name's own reference is still given back.
    if (DeveloperState(instance) == 2)
    {
        ReleaseTreeString(instance, name);
        U16(0);
        return;
    }
    // The conversion below takes over a reference. The extra one added here is spent on it, which
    // leaves the tree's own for the second emission.
    if (State(instance).keepStrings)
        Scr_StringAddRef(name, instance);
    U16(Scr_CanonicalIdFromString(instance, name));
}

// Front-first lists: the header word holds the head entry.
ScriptListEntry *FrontHead(ScriptNodeWord list)
{
    // Null for an empty list. The front entry is the one written last in the source: for f(a, b)
    // the head is b, and its next is a.
    return Scr_WordPtr<ScriptListEntry>(*Scr_WordPtr<ScriptNodeWord>(list));
}
ScriptPair *PairOf(const ScriptListEntry *e) { return Scr_WordPtr<ScriptPair>(e->value); }

template <class F>
void ForEachOrdered(ScriptNodeWord list, F &&f)
{
    // The first entry is a dummy that carries no value, so the walk starts at its successor and a
    // list with nothing else never calls f.
    for (ScriptListEntry *e = Scr_WordPtr<ScriptOrderedList>(list)->first->next; e; e = e->next)
        f(e);
}

bool IsUndefinedExpression(ScriptNodeWord expression)
{
    // Matches the bare word alone. In parentheses the primitive is an expression list, so "x.y =
    // (undefined)" is not recognized and takes the ordinary store path of EmitAssignment.
    ScriptNode *n = Node(expression);
    return n->kind == NODE_PRIMITIVE_EXPRESSION && Node(n->field[0])->kind == NODE_UNDEFINED;
}

void EmitPrimitiveValue(int instance, ScriptNodeWord primitive, LocalBlock *block);

// Depth of the running walk over one expression, per instance.
int emit_depth[SCRIPT_INSTANCE_COUNT];

// One level of an expression walk.  A tree too deep to walk (a chain of
// terms, fields or elements far longer than any script needs) is refused
// once, at the construct where the walk stopped; the report ends a load, and
// elsewhere every level of the walk returns at once.
class EmitDepth
{
public:
    // The count goes up even when the level is refused, since the destructor takes it down in
    // either case. An early return after TooDeep therefore leaves the counter balanced.
    EmitDepth(int instance, int32_t pos) : instance_(instance), ok_(++emit_depth[instance] <= SCR_MAX_EMIT_DEPTH)
    {
        // Reporting does not stop the caller. Each user has to test TooDeep and return before it
        // descends further.
        if (emit_depth[instance] == SCR_MAX_EMIT_DEPTH + 1)
            Scr_ReportCompileError(instance, pos, "bad syntax");
    }
    ~EmitDepth() { emit_depth[instance_]--; }
    EmitDepth(const EmitDepth &) = delete;
    EmitDepth &operator=(const EmitDepth &) = delete;
    bool TooDeep() const { return !ok_; }

private:
    int instance_;
    bool ok_;
};
void Scr_EmitVariableExpression(int instance, ScriptNodeWord variable, LocalBlock *block);
void Scr_EmitVariableRef(int instance, ScriptNodeWord variable, LocalBlock *block);
void Scr_EmitObject(int instance, ScriptNodeWord primitive, int32_t pos, LocalBlock *block);
void Scr_EmitCall(int instance, ScriptNode *call, bool statement, LocalBlock *block);
void Scr_EmitMethodCall(int instance, ScriptNode *method, bool statement, LocalBlock *block);
bool Scr_EmitPrimitiveExpression(int instance, ScriptNodeWord primitive, ScriptConstant *out, LocalBlock *block);

// --- Built-in look-ups -------------------------------------------------------------

// The handler of a built-in of that name, cached per load pass; null when
// there is none.
void *FindBuiltin(int instance, uint32_t name, bool method, int *developer)
{
    CompileSharedState &shared = scr_compileShared[instance];
    const uint32_t cache = method ? shared.builtinMethodCache : shared.builtinFunctionCache;
    // A cache id of 0 means there is no cache at the moment; the handler is then looked up afresh
    // on every call and not stored.
    uint32_t child = cache ? Scr_FindChild(instance, cache, name) : 0;
    // The child's value is the handler's address and its type carries the developer flag, so a hit
    // restores both results of the first search.
    if (child)
    {
        *developer = Scr_ChildType(instance, child) == VAR_DEVELOPER_CODEPOS;
        return reinterpret_cast<void *>(static_cast<uintptr_t>(Scr_ChildValue(instance, child)));
    }
    const char *text = Scr_StringText(name, instance);
    int dev = 0;
    void *handler = method ? reinterpret_cast<void *>(G_FindScriptMethod(&text, &dev))
                           : reinterpret_cast<void *>(G_FindScriptFunction(&text, &dev));
    if (!handler)
        dev = 0;
    // A null handler is stored as well, so a name that is no built-in is searched for once and
    // then answered from the cache.
    if (cache)
    {
        child = Scr_GetOrCreateChildId(instance, cache, name);
        ScriptValue v;
        v.type = dev ? VAR_DEVELOPER_CODEPOS : VAR_CODEPOS;
        v.u.codePosValue = static_cast<const char *>(handler);
        Scr_StoreChildValue(instance, child, &v);
    }
    *developer = dev;
    return handler;
}

// Returns the index that the call opcode carries as its u16 operand, adding the handler to the
// table on first use. An entry holds either a function or a method and the other pointer stays
// null, so the handler passed in must not be null or it would match an entry of the other sort.
uint32_t BuiltinIndex(int instance, void *handler, bool method)
{
    CompileSharedState &shared = scr_compileShared[instance];
    ScriptBuiltin *table = scr_builtins[instance];
    for (int i = 0; i < shared.builtinCount; i++)
    {
        if (method ? reinterpret_cast<void *>(table[i].method) == handler
                   : reinterpret_cast<void *>(table[i].function) == handler)
            return static_cast<uint32_t>(i);
    }
    // Checked before the entry is touched, so that the index stays inside the table. This relies
    // on the drop error not returning.
    if (shared.builtinCount >= SCR_FUNC_TABLE_SIZE)
        Com_RaiseError(ERR_DROP, "\025SCR_FUNC_TABLE_SIZE exceeded");
    ScriptBuiltin &entry = table[shared.builtinCount];
    entry = ScriptBuiltin{};
    if (method)
        entry.method = reinterpret_cast<ScriptMethodHandler>(handler);
    else
        entry.function = reinterpret_cast<ScriptFunctionHandler>(handler);
    // The old count is the new entry's index: with 7 entries in the table the new one gets 7 and
    // the count becomes 8.
    return static_cast<uint32_t>(shared.builtinCount++);
}

// A call by plain name of a function this file does not define may be a
// built-in: its name, else 0.
uint32_t BuiltinCandidate(int instance, ScriptNodeWord target)
{
    ScriptNode *t = Node(target);
    // Thread starts, calls through a pointer and functions named in another file are all ruled out
    // in turn. What is left is a plain call by local name.
    if (t->kind != NODE_SCRIPT_CALL)
        return 0;
    ScriptNode *callee = Node(t->field[0]);
    if (callee->kind != NODE_FUNCTION)
        return 0;
    ScriptNode *fn = Node(callee->field[0]);
    if (fn->kind != NODE_LOCAL_FUNCTION)
        return 0;
    // A function defined in this file wins over a built-in of the same name, so adding one to a
    // script changes what its calls mean.
    if (Scr_FindChild(instance, State(instance).fileFunctions, fn->field[0]))
        return 0;
    return fn->field[0];
}

// --- Calls -----------------------------------------------------------------------

int CountArgs(ScriptNodeWord args)
{
    int n = 0;
    for (ScriptListEntry *e = FrontHead(args); e; e = e->next)
        n++;
    return n;
}

// Walks from the front of the list, so the last argument is pushed first: f(a, b) pushes b and
// then a, which leaves the first argument nearest the top.
void EmitArgs(int instance, ScriptNodeWord args, LocalBlock *block)
{
    for (ScriptListEntry *e = FrontHead(args); e; e = e->next)
        Scr_EmitExpressionValue(instance, PairOf(e)->first, block);
}

// Adds the argument positions in the same order in which EmitArgs pushed the values. Call it after
// the call opcode has been written, and keep the two walks alike.
void ArgPositions(int instance, ScriptNodeWord args)
{
    for (ScriptListEntry *e = FrontHead(args); e; e = e->next)
        AddOpcodePos(instance, Pos(PairOf(e)->second), 0);
}

void EmitBuiltinCall(int instance, void *handler, bool developerBuiltin, uint32_t name, ScriptNodeWord self,
                     int32_t selfPos, ScriptNodeWord args, int32_t pos, bool statement, LocalBlock *block)
{
    ScriptOpcodeWriterMarks &marks = scr_opcodeMarks[instance];
    const bool method = self != 0;
    // A developer built-in in ordinary code forms a small developer region of its own. Inside an
    // enclosing region, state 1 or 2, that region decides what is kept, and this call must not
    // reset the state.
    const bool ownCode = developerBuiltin && marks.developerState == 0;
    ScriptDiscardMark discard;
    if (ownCode)
    {
        if (scr_instance[instance].developerScript)
            marks.developerState = 1;
        else
        {
            // The mark has to be taken before the arguments are emitted, so that discarding back
            // to it removes them together with the call.
            discard = Scr_MarkDiscardedCode(instance);
            marks.developerState = 2;
        }
        // The whole call may be dropped when developer script is off, and then nothing would be
        // left on the stack for an expression to use.
        if (!statement)
        {
            Scr_ReportCompileError(
                instance, pos, "return value of developer command can not be accessed if not in a /# ... #/ comment");
            // Plain 0 is the right value to go back to, because ownCode is set only when the state
            // was 0 on entry.
            marks.developerState = 0;
            return;
        }
    }
    EmitArgs(instance, args, block);
    const int n = CountArgs(args);
    // The object goes on after the arguments, so a method call finds it on top of the stack.
    if (method)
        EmitPrimitiveValue(instance, self, block);
    // The count is written as one byte, so 255 is the largest that fits.
    if (n >= 256)
    {
        Scr_ReportCompileError(instance, pos, "parameter count exceeds 256");
        if (ownCode)
            marks.developerState = 0;
        return;
    }
    ReleaseTreeString(instance, name);
    if (method)
    {
        // Up to five arguments the count is part of the opcode: 3 gives OP_CallNativeMethod0 + 3
        // and no count byte, while 7 gives OP_CallNativeMethod followed by the byte 7. The stack
        // change is -n, as n arguments and the object go and one result comes: with 2 arguments, 3
        // values become 1.
        Scr_WriteOpcode(instance, n <= 5 ? OP_CallNativeMethod0 + n : OP_CallNativeMethod, -n, 1);
        AddOpcodePos(instance, pos, 9);
        if (n > 5)
            U8(n);
        U16(BuiltinIndex(instance, handler, true));
        AddOpcodePos(instance, selfPos, 0);
    }
    else
    {
        // Without an object the change is 1 - n: no arguments gives +1, for the result alone, and
        // 3 arguments give -2. The count byte, when there is one, comes before the table index.
        Scr_WriteOpcode(instance, n <= 5 ? OP_CallNative0 + n : OP_CallNative, 1 - n, 1);
        AddOpcodePos(instance, pos, 9);
        if (n > 5)
            U8(n);
        U16(BuiltinIndex(instance, handler, false));
    }
    ArgPositions(instance, args);
    // The call leaves a result even when the script does not use it, so a statement has to drop it
    // to keep the stack level.
    if (statement)
        Scr_WriteOpcode(instance, OP_Pop, -1, 0);
    if (ownCode)
    {
        // Comes after the pop above, so that the pop is discarded along with the call it belongs
        // to.
        if (marks.developerState == 2)
            Scr_DiscardCodeSince(instance, discard);
        marks.developerState = 0;
    }
}

// Expects the n arguments, and for a method the object, to be on the stack already. A called
// function is reached by name or by a function value, and the same choice is made again for thread
// starts.
void Scr_EmitCallTarget(int instance, ScriptNodeWord target, int n, bool method, LocalBlock *block)
{
    ScriptNode *t = Node(target);
    ScriptNode *callee = Node(t->field[0]);
    const bool byName = callee->kind == NODE_FUNCTION;
    if (t->kind == NODE_SCRIPT_CALL)
    {
        if (byName)
        {
            // The change counts the mark that EmitScriptCall pushed first. With 2 arguments, mark
            // and arguments are 3 values and -2 leaves the result; with an object they are 4 and
            // -3 leaves the result.
            Op(instance, method ? OP_CallScriptMethod : OP_CallScript, method ? -n - 1 : -n, Pos(t->field[1]), 3, 3);
            Scr_EmitFunctionReference(instance, callee->field[0], Pos(callee->field[1]));
        }
        else
        {
            // The function value is pushed last and so lies above the arguments and the object.
            // The pointer forms take one value more than the named ones, hence the extra -1 in the
            // stack change.
            Scr_EmitExpressionValue(instance, callee->field[0], block);
            Op(instance, method ? OP_CallScriptMethodPointer : OP_CallScriptPointer, method ? -n - 2 : -n - 1,
               Pos(callee->field[1]), 0, 3);
            AddOpcodePos(instance, Pos(t->field[1]), 1);
        }
        return;
    }
    // A thread start.
    if (byName)
    {
        // A thread start has no mark below its arguments, so the change is 1 - n, or -n with an
        // object. The number of arguments follows the function reference as a u32 operand instead.
        Op(instance, method ? OP_StartMethodThread : OP_StartThread, method ? -n : 1 - n, Pos(t->field[2]), 3, 2);
        Scr_EmitFunctionReference(instance, callee->field[0], Pos(callee->field[1]));
        U32(static_cast<uint32_t>(n));
        AddOpcodePos(instance, Pos(t->field[1]), 0);
    }
    else
    {
        Scr_EmitExpressionValue(instance, callee->field[0], block);
        Op(instance, method ? OP_StartMethodThreadPointer : OP_StartThreadPointer, method ? -n - 1 : -n,
           Pos(callee->field[1]), 1, 2);
        U32(static_cast<uint32_t>(n));
        AddOpcodePos(instance, Pos(t->field[1]), 0);
    }
}

void EmitScriptCall(int instance, ScriptNodeWord target, ScriptNodeWord self, ScriptNodeWord args, bool statement,
                    LocalBlock *block)
{
    // Direct script calls delimit their arguments with a mark and carry no count, while thread
    // starts write a count. The mark must go below the arguments, so it is pushed before them.
    if (Node(target)->kind == NODE_SCRIPT_CALL)
        Scr_WriteOpcode(instance, OP_PushArgMark, 1, 0);
    EmitArgs(instance, args, block);
    if (self)
        EmitPrimitiveValue(instance, self, block);
    Scr_EmitCallTarget(instance, target, CountArgs(args), self != 0, block);
    ArgPositions(instance, args);
    if (statement)
        Scr_WriteOpcode(instance, OP_Pop, -1, 0);
}

// NODE_CALL: call target; argument list; pos of "(".
void Scr_EmitCall(int instance, ScriptNode *call, bool statement, LocalBlock *block)
{
    if (const uint32_t name = BuiltinCandidate(instance, call->field[0]))
    {
        int developer = 0;
        if (void *handler = FindBuiltin(instance, name, false, &developer))
        {
            EmitBuiltinCall(instance, handler, developer != 0, name, 0, 0, call->field[1], Pos(call->field[2]),
                            statement, block);
            return;
        }
    }
    // Also reached when the name is neither in this file nor a built-in; what becomes of such a
    // name is then up to Scr_EmitFunctionReference.
    EmitScriptCall(instance, call->field[0], 0, call->field[1], statement, block);
}

// NODE_METHOD: self object; call target; argument list; pos of the object;
// pos of "(".
void Scr_EmitMethodCall(int instance, ScriptNode *method, bool statement, LocalBlock *block)
{
    // Built-in methods are looked up apart from built-in functions, so a name known as a function
    // alone falls through to the script call below.
    if (const uint32_t name = BuiltinCandidate(instance, method->field[1]))
    {
        int developer = 0;
        if (void *handler = FindBuiltin(instance, name, true, &developer))
        {
            EmitBuiltinCall(instance, handler, developer != 0, name, method->field[0], Pos(method->field[3]),
                            method->field[2], Pos(method->field[4]), statement, block);
            return;
        }
    }
    EmitScriptCall(instance, method->field[1], method->field[0], method->field[2], statement, block);
}

void EmitCallExpression(int instance, ScriptNodeWord callNode, bool statement, LocalBlock *block)
{
    ScriptNode *call = Node(callNode);
    // The object of a method call can be a call itself, and an argument can hold further calls, so
    // every call counts as a level of the walk. Both kinds are reported at the "(".
    const EmitDepth depth(instance, Pos(call->kind == NODE_CALL ? call->field[2] : call->field[4]));
    if (depth.TooDeep())
        return;
    if (call->kind == NODE_CALL)
        Scr_EmitCall(instance, call, statement, block);
    else
        Scr_EmitMethodCall(instance, call, statement, block);
}

// --- Variables ------------------------------------------------------------------

// Local k's opcode: the short form shortOp + k for the first shortForms
// locals, else longOp followed by k.
void EmitLocalOp(int instance, int k, int shortOp, int shortForms, int longOp, int stackChange, int32_t pos, int flags)
{
    // The short forms must be consecutive opcodes. With OP_PushLocal0 and 6 short forms, local 4
    // is the single opcode OP_PushLocal0 + 4, while local 6 is OP_PushLocal followed by the byte
    // 6.
    if (k < shortForms)
        Op(instance, shortOp + k, stackChange, pos, flags);
    else
    {
        Op(instance, longOp, stackChange, pos, flags);
        U8(k);
    }
}

// The object of a field access, then the opcode with the field's name.
void EmitFieldOp(int instance, ScriptNode *access, int opcode, int stackChange, int32_t pos, LocalBlock *block)
{
    // Selecting the object leaves the operand stack as it was, so the opcode's own stack change is
    // that of the whole access: +1 to read a field, 0 to select or delete it. The name must
    // directly follow the opcode, being its operand.
    Scr_EmitObject(instance, access->field[0], Pos(access->field[2]), block);
    Op(instance, opcode, stackChange, pos, 0);
    FieldName(instance, access->field[1]);
}

// Reads a variable and leaves its value on the stack, one value more than before.
// Scr_EmitVariableRef is the counterpart for writing, which selects the variable and leaves the
// stack level.
void Scr_EmitVariableExpression(int instance, ScriptNodeWord variable, LocalBlock *block)
{
    ScriptNode *v = Node(variable);
    switch (v->kind)
    {
    case NODE_LOCAL_VARIABLE: {
        // The false marks a read; parameters, assignment targets and waittill arguments pass true.
        const int k = Scr_FindLocalVariable(instance, v->field[0], Pos(v->field[1]), false, block);
        EmitLocalOp(instance, k, OP_PushLocal0, 6, OP_PushLocal, 1, Pos(v->field[1]), 1);
        break;
    }
    case NODE_ARRAY_VARIABLE: {
        const EmitDepth depth(instance, Pos(v->field[2]));
        if (depth.TooDeep())
            return;
        // The index is pushed before the array, so the array is on top when OP_Index replaces the
        // two with the element. EmitElementOp has the same order, and swapping one of them changes
        // the order in which calls inside run.
        Scr_EmitExpressionValue(instance, v->field[1], block);
        EmitPrimitiveValue(instance, v->field[0], block);
        Op(instance, OP_Index, -1, Pos(v->field[3]), 0);
        AddOpcodePos(instance, Pos(v->field[2]), 1);
        break;
    }
    case NODE_FIELD_VARIABLE:
        EmitFieldOp(instance, v, OP_PushField, 1, Pos(v->field[2]), block);
        break;
    case NODE_SELF_FIELD:
        Scr_ReportCompileError(instance, Pos(v->field[1]),
                               scr_instance[instance].loadPassActive
                                   ? "self field can only be used in the script debugger"
                                   : "self field in assignment expression not currently supported");
        break;
    case NODE_OBJECT:
        // Outside a load pass the debugger compiles, and there "$" names are legal.
        // Scr_EmitDebuggerObject deals with the name's reference itself, so this branch must not
        // reach the release below.
        if (!scr_instance[instance].loadPassActive)
        {
            Scr_EmitDebuggerObject(instance, v->field[0], Pos(v->field[1]));
            break;
        }
        ReleaseTreeString(instance, v->field[0]);
        Scr_ReportCompileError(instance, Pos(v->field[1]), "$ can only be used in the script debugger");
        break;
    default:
        break;
    }
}

// The index and the selected array of an element that is written or
// deleted, then the opcode; false after "not an lvalue".
bool EmitElementOp(int instance, ScriptNode *element, int opcode, int posFlags, LocalBlock *block)
{
    // The index goes on the stack but the array is selected, not pushed, so the opcode has just
    // the index to take. For a[1][2] the code pushes 2, pushes 1, selects a, then selects element
    // 1 and lastly applies the opcode with 2.
    Scr_EmitExpressionValue(instance, element->field[1], block);
    ScriptNode *array = Node(element->field[0]);
    // Only a variable or "game" can be written through. The result of a call, as in f()[0] = 1,
    // ends in the error below.
    if (array->kind == NODE_VARIABLE)
        Scr_EmitVariableRef(instance, array->field[0], block);
    else if (array->kind == NODE_GAME)
        Op(instance, OP_SelectGameVariable, 0, Pos(element->field[2]), 1);
    else
    {
        Scr_ReportCompileError(instance, Pos(element->field[2]), "not an lvalue");
        return false;
    }
    Op(instance, opcode, -1, Pos(element->field[3]), 0);
    AddOpcodePos(instance, Pos(element->field[2]), posFlags);
    return true;
}

// Makes the variable the current target for the opcode that follows, such as OP_Store, with no net
// change of the stack. A value to be stored can therefore be pushed beforehand and still be on top
// afterwards.
void Scr_EmitVariableRef(int instance, ScriptNodeWord variable, LocalBlock *block)
{
    ScriptNode *v = Node(variable);
    switch (v->kind)
    {
    case NODE_LOCAL_VARIABLE: {
        // The true marks a write, so k may belong to a local that this statement is the first to
        // use.
        const int k = Scr_FindLocalVariable(instance, v->field[0], Pos(v->field[1]), true, block);
        EmitLocalOp(instance, k, OP_SelectLocal0, 1, OP_SelectLocal, 0, Pos(v->field[1]), 1);
        break;
    }
    case NODE_ARRAY_VARIABLE: {
        const EmitDepth depth(instance, Pos(v->field[2]));
        if (depth.TooDeep())
            return;
        EmitElementOp(instance, v, OP_SelectElement, 1, block);
        break;
    }
    case NODE_FIELD_VARIABLE:
        EmitFieldOp(instance, v, OP_SelectField, 0, Pos(v->field[2]), block);
        break;
    case NODE_SELF_FIELD:
    case NODE_OBJECT:
        // No code takes over the name of a refused "$" expression, so its reference is given back
        // here.
        if (v->kind == NODE_OBJECT)
            ReleaseTreeString(instance, v->field[0]);
        Scr_ReportCompileError(instance, Pos(v->field[1]),
                               scr_instance[instance].loadPassActive
                                   ? "$ and self field can only be used in the script debugger"
                                   : "not an lvalue");
        break;
    default:
        break;
    }
}

// Selects the object whose field is accessed and leaves the stack level. For a.b.c it is called
// for a.b, whose own field read calls it for a, so a long chain of fields is a deep recursion and
// needs the guard.
void Scr_EmitObject(int instance, ScriptNodeWord primitive, int32_t pos, LocalBlock *block)
{
    const EmitDepth depth(instance, pos);
    if (depth.TooDeep())
        return;
    ScriptNode *p = Node(primitive);
    switch (p->kind)
    {
    // The value is pushed by the ordinary read and then taken off again by the select, which gives
    // a net change of 0. Self, level and anim below skip the push.
    case NODE_VARIABLE:
        Scr_EmitVariableExpression(instance, p->field[0], block);
        Op(instance, OP_SelectObjectOfTop, -1, pos, 0);
        return;
    case NODE_CALL_EXPRESSION: {
        EmitCallExpression(instance, p->field[0], false, block);
        ScriptNode *call = Node(p->field[0]);
        Op(instance, OP_SelectObjectOfTop, -1, Pos(call->kind == NODE_CALL ? call->field[2] : call->field[4]), 0);
        return;
    }
    case NODE_SELF:
        Op(instance, OP_SelectSelf, 0, Pos(p->field[0]), 1);
        return;
    case NODE_LEVEL:
        Op(instance, OP_SelectLevel, 0, Pos(p->field[0]), 1);
        return;
    case NODE_ANIM:
        Op(instance, OP_SelectAnim, 0, Pos(p->field[0]), 1);
        return;
    // Looks through parentheses, so (a).b works like a.b and nested pairs are peeled one by one. A
    // list of three, or an operator expression such as (a + b).c, is not an object.
    case NODE_EXPRESSION_LIST: {
        ScriptListEntry *head = FrontHead(p->field[0]);
        if (head && !head->next)
        {
            ScriptNode *only = Node(PairOf(head)->first);
            if (only->kind == NODE_PRIMITIVE_EXPRESSION)
            {
                Scr_EmitObject(instance, only->field[0], pos, block);
                return;
            }
        }
        break;
    }
    default:
        break;
    }
    Scr_ReportCompileError(instance, pos, "not an object");
}

// --- Primitives and expressions ----------------------------------------------------

bool EmitExpressionList(int instance, ScriptNode *list, ScriptConstant *out, LocalBlock *block)
{
    // Returns true with a constant in out and no code for it written, or false when code has been
    // written or an error reported. The list runs from the back, so for (x, y, z) the head is z.
    ScriptListEntry *head = FrontHead(list->field[0]);
    int count = 0;
    for (ScriptListEntry *e = head; e; e = e->next)
        count++;
    // One element is just a parenthesized expression. It stays a constant if it was one, so (2)
    // can still be folded by an operator outside.
    if (count == 1)
        return Scr_EmitExpression(instance, PairOf(head)->first, out, block);
    if (count != 3)
    {
        Scr_ReportCompileError(instance, Pos(list->field[1]), "expression list must have 1 or 3 parameters");
        return false;
    }
    CompileSharedState &shared = scr_compileShared[instance];
    bool allConstant = true;
    int deferred = 0;
    for (ScriptListEntry *e = head; e; e = e->next)
    {
        ScriptConstant k;
        if (Scr_EmitExpression(instance, PairOf(e)->first, &k, block))
        {
            // Leading constants are queued in the hope that all three are constant. Once one
            // element has produced code a vector can no longer be folded, and later constants are
            // written at once. In (x, 2, 3) the 3 and the 2 are queued before x writes its code.
            if (allConstant)
            {
                if (!Scr_DeferConstant(instance, &k))
                    return false;
                deferred++;
            }
            else
                Scr_EmitValue(instance, &k);
        }
        else
            allConstant = false;
    }
    if (allConstant)
    {
        // Take the three back: z, y, x in queue order.
        shared.deferredConstCount -= deferred;
        // Points at the entries just given up, which stay readable as nothing is queued in
        // between. With 5 in the queue the count drops to 2, and q[0], q[1] and q[2] are z, y and
        // x.
        const ScriptConstant *q = &State(instance).deferredConsts[shared.deferredConstCount];
        float components[3];
        ScriptListEntry *e = head;
        for (int i = 0; i < 3; i++, e = e->next)
        {
            const ScriptValue &v = q[i].value;
            if (v.type == VAR_INT)
                components[2 - i] = static_cast<float>(v.u.intValue);
            else if (v.type == VAR_FLOAT)
                components[2 - i] = v.u.floatValue;
            else
            {
                Scr_ReportCompileError(instance, Pos(PairOf(e)->second), "type %s is not a float",
                                       Scr_TypeName(v.type));
                // The values left the queue above, so nobody else would release them. All three
                // go, including those already read as numbers.
                for (int j = 0; j < 3; j++)
                    Scr_ReleaseValue(instance, q[j].value.type, q[j].value.u);
                return false;
            }
        }
        out->value.type = VAR_VECTOR;
        out->value.u.vectorValue = Scr_NewVector(instance, components[0], components[1], components[2]);
        out->pos = Pos(list->field[1]);
        out->owned = true;
        return true;
    }
    // Three pushed components become one vector. The positions are added in list order, that is z,
    // y, x, as they were pushed.
    Op(instance, OP_MakeVector, -2, Pos(list->field[1]), 1);
    for (ScriptListEntry *e = head; e; e = e->next)
        AddOpcodePos(instance, Pos(PairOf(e)->second), 0);
    return false;
}

// True means that out holds a constant which is not yet in the code, so the caller must emit or
// fold it; ignoring the result would lose the value. False means that code was written or an error
// reported, and out must not be used.
bool Scr_EmitPrimitiveExpression(int instance, ScriptNodeWord primitive, ScriptConstant *out, LocalBlock *block)
{
    ScriptNode *p = Node(primitive);
    switch (p->kind)
    {
    case NODE_VARIABLE:
        Scr_EmitVariableExpression(instance, p->field[0], block);
        return false;
    case NODE_FUNCTION:
        Op(instance, OP_PushFunctionPointer, 1, Pos(p->field[1]), 3);
        Scr_EmitFunctionReference(instance, p->field[0], Pos(p->field[1]));
        return false;
    case NODE_CALL_EXPRESSION:
        EmitCallExpression(instance, p->field[0], false, block);
        return false;
    case NODE_SELF:
        Op(instance, OP_PushSelf, 1, Pos(p->field[0]), 1);
        return false;
    case NODE_LEVEL:
        Op(instance, OP_PushLevel, 1, Pos(p->field[0]), 1);
        return false;
    case NODE_GAME:
        Op(instance, OP_PushGame, 1, Pos(p->field[0]), 1);
        return false;
    case NODE_ANIM:
        Op(instance, OP_PushAnim, 1, Pos(p->field[0]), 1);
        return false;
    case NODE_EMPTY_ARRAY:
        Op(instance, OP_PushNewArray, 1, Pos(p->field[0]), 1);
        return false;
    case NODE_SIZE: {
        const EmitDepth depth(instance, Pos(p->field[1]));
        if (depth.TooDeep())
            return false;
        // The size takes the place of the value it is asked of, so the stack stays level. A chain
        // of .size is a recursion through this case, which the guard above bounds.
        EmitPrimitiveValue(instance, p->field[0], block);
        Op(instance, OP_Size, 0, Pos(p->field[1]), 0);
        return false;
    }
    case NODE_ANIMATION: {
        Op(instance, OP_PushAnimation, 1, Pos(p->field[1]), 1);
        uint8_t *slot = U32(0xFFFFFFFFu);
        // The slot's address is registered along with the animation's name. Discarded code must
        // not be registered, because its slot goes away with the code.
        if (DeveloperState(instance) != 2)
            Scr_AddAnimationUse(instance, reinterpret_cast<uint32_t *>(slot), p->field[0], Pos(p->field[1]));
        ReleaseTreeString(instance, p->field[0]);
        return false;
    }
    case NODE_ANIMTREE:
        if (!Scr_UsingAnimTreeReferences(instance))
            Scr_ReportCompileError(instance, Pos(p->field[0]), "#using_animtree was not specified");
        else
            Scr_EmitIntConstant(instance, Scr_UsingAnimTreeIndex(instance), Pos(p->field[0]));
        return false;
    case NODE_EXPRESSION_LIST:
        return EmitExpressionList(instance, p, out, block);
    case NODE_BREAKON:
        Scr_ReportCompileError(instance, Pos(p->field[2]), "illegal function name");
        return false;
    default:
        // The remaining primitives are literals, which become constants without any code.
        return Scr_EvalConstantPrimitive(instance, primitive, out);
    }
}

// The form to use when the value is wanted on the stack whatever the primitive is: a constant is
// emitted here, anything else has already written its code.
void EmitPrimitiveValue(int instance, ScriptNodeWord primitive, LocalBlock *block)
{
    ScriptConstant k;
    if (Scr_EmitPrimitiveExpression(instance, primitive, &k, block))
        Scr_EmitValue(instance, &k);
}

// NODE_BOOL_OR / NODE_BOOL_AND: left; right; pos left; pos right; pos op.
void EmitBoolean(int instance, ScriptNode *n, LocalBlock *block)
{
    // Short circuit: the jump keeps the left value as the result when taken and drops it
    // otherwise, so the right side starts from a level stack. The changes add up as +1, -1, +1, 0,
    // one value on either path. Constant sides are emitted too; nothing is folded here.
    Scr_EmitExpressionValue(instance, n->field[0], block);
    Op(instance, n->kind == NODE_BOOL_OR ? OP_JumpIfTrueKeep : OP_JumpIfFalseKeep, -1, Pos(n->field[2]), 0);
    uint8_t *offset = Forward16();
    const char *after = Scr_ProgramEnd();
    Scr_EmitExpressionValue(instance, n->field[1], block);
    Op(instance, OP_ToBool, 0, Pos(n->field[3]), 0);
    // The target lies behind the OP_ToBool, so that conversion is applied to the right side alone.
    Scr_PatchForward16(instance, offset, after, Pos(n->field[4]));
}

// Tells whether a constant operand came straight from a string in the tree, whose reference the
// tree holds. A string in parentheses is an expression list and does not match.
bool IsStringLiteral(ScriptNodeWord expression)
{
    ScriptNode *n = Node(expression);
    if (n->kind != NODE_PRIMITIVE_EXPRESSION)
        return false;
    const int kind = Node(n->field[0])->kind;
    return kind == NODE_STRING || kind == NODE_ISTRING;
}

bool EmitBinary(int instance, ScriptNode *n, ScriptConstant *out, LocalBlock *block)
{
    // The node stores the opcode of its operator, which serves both to emit the operation and to
    // choose the one to fold.
    const int opcode = static_cast<int>(n->field[2]);
    const int32_t pos = Pos(n->field[3]);
    ScriptConstant left;
    if (Scr_EmitExpression(instance, n->field[0], &left, block))
    {
        // The left constant is queued and not written, because a constant on the right makes its
        // code unnecessary. If the right side is not constant the left one stays in the queue,
        // ahead of the code of the right.
        if (!Scr_DeferConstant(instance, &left))
        {
            Scr_ReleaseValue(instance, left.value.type, left.value.u);
            return false;
        }
        ScriptConstant right;
        if (Scr_EmitExpression(instance, n->field[1], &right, block))
        {
            CompileSharedState &shared = scr_compileShared[instance];
            // The right side puts back whatever it queues when it ends as a constant, so the last
            // entry is the left operand again.
            shared.deferredConstCount--;
            left = State(instance).deferredConsts[shared.deferredConstCount];
            // Folding consumes both operands; a string literal of a subtree
            // that is emitted twice must keep the tree's reference for the
            // second emission.
            if (State(instance).keepStrings)
            {
                if (IsStringLiteral(n->field[0]))
                    Scr_AddValueRef(instance, left.value.type, left.value.u);
                if (IsStringLiteral(n->field[1]))
                    Scr_AddValueRef(instance, right.value.type, right.value.u);
            }
            // The result is a constant once more and folding carries on upwards: in 1 + 2 + 3 the
            // inner node yields 3 and the outer one 6, with no operator written.
            return Scr_FoldConstants(instance, &left, &right, opcode, pos, out);
        }
    }
    else
        Scr_EmitExpressionValue(instance, n->field[1], block);
    // Reached when at least one side is not constant: the two values on the stack become one.
    Op(instance, opcode, -1, pos, 0);
    return false;
}

// --- Statements -----------------------------------------------------------------------

bool IsDeveloperList(ScriptNodeWord statement) { return Node(statement)->kind == NODE_DEVELOPER_STATEMENT_LIST; }

// Compiles an ordered statement list; the last one (or the last before
// developer lists that are discarded) gets the last-statement flag.
void CompileStatementList(int instance, ScriptNodeWord list, bool last, int32_t endPos, LocalBlock *block)
{
    const bool keepDeveloper = scr_instance[instance].developerScript;
    std::vector<ScriptNodeWord> items;
    // Gathered first because the last statement is searched for from the end, while the list can
    // be followed forwards only.
    ForEachOrdered(list, [&](ScriptListEntry *e) { items.push_back(e->value); });
    size_t lastIndex = items.size();
    if (last && !items.empty())
    {
        lastIndex = items.size() - 1;
        // Discarded developer lists write nothing, so the statement before them is the one that
        // really ends the function. For a, b, /# #/, /# #/ the index goes from 3 to 1 and b gets
        // the flag; it stops at 0 if the list has nothing else. The skipped lists get it too, but
        // EmitDeveloperBlock takes no such flag.
        if (!keepDeveloper)
            while (lastIndex > 0 && IsDeveloperList(items[lastIndex]))
                lastIndex--;
    }
    for (size_t i = 0; i < items.size(); i++)
        Scr_CompileStatementNode(instance, items[i], last && i >= lastIndex, endPos, block);
}

// Jumps with a four byte operand are collected, newest first, until their target is known. The
// distance counts from the end of the operand, hence the + 4.
JumpRecord *PushJump(JumpRecord *list, uint8_t *operand)
{
    auto *j = static_cast<JumpRecord *>(Scr_CompilerAlloc(sizeof(JumpRecord)));
    j->operand = operand;
    j->after = reinterpret_cast<const char *>(operand + 4);
    j->next = list;
    return j;
}

// Sends each jump of the list to the current end of the program, so call it exactly when the
// target is about to be written. An operand at 100 with the program end at 150 gets 150 - 104 =
// 46.
void PatchJumps(JumpRecord *list)
{
    const char *end = Scr_ProgramEnd();
    for (JumpRecord *j = list; j; j = j->next)
    {
        const int32_t offset = static_cast<int32_t>(end - j->after);
        std::memcpy(j->operand, &offset, 4);
    }
}

void WriteDropLocals(int instance, int count)
{
    // A block that declared nothing needs no opcode. The number is written as one byte.
    if (count <= 0)
        return;
    Scr_WriteOpcode(instance, OP_DropLocals, 0, 0);
    U8(count);
}

void EmitBreakOrContinue(int instance, ScriptNode *n, bool isBreak, LocalBlock *block)
{
    CompileState &c = State(instance);
    const int32_t pos = Pos(n->field[0]);
    // A block that has already ended in a return, break or continue accepts no second exit, even
    // inside a loop.
    if (!(isBreak ? c.breakAllowed : c.continueAllowed) || block->exitKind)
    {
        Scr_ReportCompileError(instance, pos, isBreak ? "illegal break statement" : "illegal continue statement");
        return;
    }
    // In discarded code neither the block nor the jump may be recorded: the operand will be gone
    // when PatchJumps writes to its address, and the path does not exist for the join of the
    // locals.
    const bool keep = DeveloperState(instance) != 2;
    if (isBreak)
    {
        // breakBlocks is null for a loop with a test, as the code behind it can be reached without
        // a break and its locals do not depend on the breaks.
        if (c.breakBlocks && keep)
            Scr_AppendBlock(c.breakBlocks, c.breakBlockCount, block);
        // A break has to drop everything declared since the loop body or case began, which may be
        // more than its own block holds. With 5 locals declared and 3 inherited by the target
        // block, 2 are dropped. Without a target the block's own inherited count serves.
        const int target = c.breakTargetBlock ? c.breakTargetBlock->inheritedCount : block->inheritedCount;
        if (block->declaredCount != target)
        {
            WriteDropLocals(instance, block->declaredCount - target);
            block->declaredCount = block->inheritedCount;
        }
        block->exitKind = EXIT_BREAK;
    }
    else
    {
        if (c.continueBlocks && keep)
            Scr_AppendBlock(c.continueBlocks, c.continueBlockCount, block);
        if (block->declaredCount != block->inheritedCount)
        {
            WriteDropLocals(instance, block->declaredCount - block->inheritedCount);
            block->declaredCount = block->inheritedCount;
        }
        block->exitKind = EXIT_CONTINUE;
    }
    Op(instance, OP_Jump, 0, pos, 1);
    uint8_t *operand = U32(0);
    if (keep)
    {
        if (isBreak)
            c.breakJumps = PushJump(c.breakJumps, operand);
        else
            c.continueJumps = PushJump(c.continueJumps, operand);
    }
}

LocalBlock *SlotBlock(ScriptNodeWord *slot)
{
    // A node whose slot is still empty gets a new block, which is stored in the node so that a
    // later use of the slot finds the same one.
    if (!*slot)
        *slot = Scr_Word(Scr_NewLocalBlock());
    return Scr_WordPtr<LocalBlock>(*slot);
}

void EmitIf(int instance, ScriptNode *n, bool last, int32_t endPos, LocalBlock *block)
{
    // The test pops the condition, so both paths start with a level stack. The locals of the body
    // live in its own block, and the enclosing one is not joined with it, since the body may not
    // run.
    Scr_EmitExpressionValue(instance, n->field[0], block);
    Op(instance, OP_JumpIfFalse, -1, Pos(n->field[2]), 0);
    uint8_t *offset = Forward16();
    const char *after = Scr_ProgramEnd();
    LocalBlock *then = SlotBlock(&n->field[3]);
    Scr_EnterBlock(block, then);
    Scr_CompileStatementNode(instance, n->field[1], last, endPos, then);
    // Taken before the end of the block is written. The checksum then becomes this value plus one,
    // so it comes out the same whether the block ends in OP_EndFunction or by leaving the block.
    const uint32_t sum = scr_instance[instance].checksum;
    // When nothing follows in the function the body returns right here, with no need to drop its
    // locals first.
    if (last)
        Op(instance, OP_EndFunction, 0, endPos, 1);
    else
        Scr_LeaveBlock(instance, then);
    scr_instance[instance].checksum = sum + 1;
    // The false path lands behind the end of the block, and so does not drop locals that it never
    // declared.
    Scr_PatchForward16(instance, offset, after, Pos(n->field[2]));
}

void EmitIfElse(int instance, ScriptNode *n, bool last, int32_t endPos, LocalBlock *block)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    Scr_EmitExpressionValue(instance, n->field[0], block);
    Op(instance, OP_JumpIfFalse, -1, Pos(n->field[3]), 0);
    uint8_t *offset = Forward16();
    const char *after = Scr_ProgramEnd();

    // Collects the branches whose end reaches the code after the statement. One that ends in a
    // return, break or continue is left out, as its locals say nothing about what exists there.
    LocalBlock *set[2];
    int count = 0;
    LocalBlock *then = SlotBlock(&n->field[5]);
    Scr_EnterBlock(block, then);
    Scr_CompileStatementNode(instance, n->field[1], last, endPos, then);
    if (!then->exitKind)
    {
        Scr_LeaveBlock(instance, then);
        set[count++] = then;
    }
    uint32_t sum = record.checksum;
    uint8_t *skip = nullptr;
    // As the last statement the first branch returns instead of jumping over the second. Four zero
    // bytes follow where the jump would have its operand, and skip stays null so that nothing
    // patches them.
    if (last)
    {
        Op(instance, OP_EndFunction, 0, endPos, 1);
        U32(0);
    }
    else
    {
        Op(instance, OP_Jump, 0, Pos(n->field[4]), 1);
        skip = U32(0);
    }
    const char *afterSkip = Scr_ProgramEnd();
    record.checksum = sum + 1;
    // Must come after the skip jump is written, since the false path has to land on the first
    // opcode of the else branch.
    Scr_PatchForward16(instance, offset, after, Pos(n->field[3]));

    LocalBlock *otherwise = SlotBlock(&n->field[6]);
    Scr_EnterBlock(block, otherwise);
    Scr_CompileStatementNode(instance, n->field[2], last, endPos, otherwise);
    sum = record.checksum;
    if (last)
        Op(instance, OP_EndFunction, 0, endPos, 1);
    else if (!otherwise->exitKind)
        Scr_LeaveBlock(instance, otherwise);
    record.checksum = sum + 1;
    if (!otherwise->exitKind)
        set[count++] = otherwise;
    if (skip)
    {
        // Counted from the end of the skip operand. For a last statement there is no such jump, as
        // both branches have returned.
        const int32_t distance = static_cast<int32_t>(Scr_ProgramEnd() - afterSkip);
        std::memcpy(skip, &distance, 4);
    }
    // With both branches running to their end, the enclosing block takes over what the two have in
    // common; with one, that branch alone counts; with none, the set is empty.
    Scr_JoinBlocks(block, set, count);
}

// Declares the loop block's inherited locals not declared yet, so that every
// iteration starts with the same locals.
void DeclareInherited(int instance, LocalBlock *loop, LocalBlock *enclosing)
{
    // With 2 declared and 4 inherited locals, numbers 2 and 3 are declared here. The code must be
    // written before the loop start is noted, or every pass would declare them again.
    for (int i = loop->declaredCount; i < loop->inheritedCount; i++)
    {
        Scr_WriteOpcode(instance, OP_DeclareLocal, 0, 0);
        // The block keeps its names, and the conversion to a canonical id uses up a reference, so
        // one is added for it.
        Scr_StringAddRef(loop->varNames[i], instance);
        U16(Scr_CanonicalIdFromString(instance, loop->varNames[i]));
    }
    if (loop->declaredCount < loop->inheritedCount)
        loop->declaredCount = loop->inheritedCount;
    // The declarations stand in front of the loop and thus belong to the enclosing block, whose
    // count has to follow or its later locals would get wrong numbers.
    enclosing->declaredCount = loop->declaredCount;
}

// A loop condition: writes its test and returns the exit offset to patch,
// or null for a loop without a test.
uint8_t *EmitLoopCondition(int instance, ScriptNodeWord cond, int32_t pos, LocalBlock *block, const char **after)
{
    ScriptConstant k;
    if (Scr_EmitExpression(instance, cond, &k, block))
    {
        // A numeric constant is decided now and needs no test: while (1) yields null and an
        // endless loop, while (0) is an error. A constant of another type is emitted and tested
        // when the script runs.
        if (k.value.type == VAR_INT || k.value.type == VAR_FLOAT)
        {
            const bool truth = k.value.type == VAR_INT ? k.value.u.intValue != 0 : k.value.u.floatValue != 0.0f;
            if (!truth)
                Scr_ReportCompileError(instance, pos, "conditional expression cannot be always false");
            return nullptr;
        }
        Scr_EmitValue(instance, &k);
    }
    // The caller patches the returned offset behind the jump back, so that a failed test leaves
    // the loop.
    Op(instance, OP_JumpIfFalse, -1, pos, 0);
    uint8_t *offset = Forward16();
    *after = Scr_ProgramEnd();
    return offset;
}

void WriteJumpBack(int instance, const char *loopStart, int32_t keywordPos, ScriptNodeWord body)
{
    Op(instance, OP_JumpBack, 0, keywordPos, 0);
    if (Node(body)->kind == NODE_STATEMENT_LIST)
        AddOpcodePos(instance, Pos(Node(body)->field[2]), 1);
    // The operand is reserved before the distance is taken, because the jump counts from its end:
    // a loop starting at 100 whose operand ends at 150 stores 50.
    auto *operand = static_cast<uint8_t *>(Scr_AllocScriptOperand(2));
    const ptrdiff_t distance = Scr_ProgramEnd() - loopStart;
    // 65535 is the largest distance that 16 bits hold. Beyond it the loop is reported and the
    // operand is left unwritten.
    if (distance > 0xFFFF)
    {
        Scr_ReportCompileError(instance, keywordPos, "loop of %d bytes does not fit a 16-bit jump (at most 65535)",
                               static_cast<int>(distance));
        return;
    }
    const uint16_t w = static_cast<uint16_t>(distance);
    std::memcpy(operand, &w, 2);
}

// Room for MAX_SWITCH_CASES blocks, the capacity for the exits of a loop as well as of a switch.
LocalBlock **NewBlockArray()
{
    return static_cast<LocalBlock **>(Scr_CompilerAlloc(MAX_SWITCH_CASES * sizeof(void *)));
}
// The count is read even if no block was ever appended, so it depends on Scr_CompilerAlloc handing
// out zeroed memory.
int32_t *NewCount() { return static_cast<int32_t *>(Scr_CompilerAlloc(sizeof(int32_t))); }

// NODE_WHILE: condition; body; pos of the condition; pos of "while"; slot.
// NODE_FOR: first; condition; increment; body; pos of the condition; pos of
// "for"; body slot; increment slot.
void EmitLoop(int instance, ScriptNode *n, int32_t endPos, LocalBlock *block)
{
    CompileState &c = State(instance);
    const bool isFor = n->kind == NODE_FOR;
    // Copies just the LoopTargets part of the state: the break and continue settings of the
    // enclosing loop or switch. The last line puts them back, so every way out of this function
    // has to pass it.
    const LoopTargets saved = c;
    // Off while the first statement and the condition are compiled, which are not inside the loop
    // yet. They are turned on for the body alone and off again before the increment.
    c.breakAllowed = false;
    c.continueAllowed = false;

    // Compiled in the enclosing block, so that a local first set here is known to the condition,
    // body and increment alike.
    if (isFor)
        Scr_CompileStatementNode(instance, n->field[0], false, endPos, block);
    LocalBlock *body = SlotBlock(&n->field[isFor ? 6 : 4]);
    Scr_EnterBlock(block, body);
    // Comes before loopStart, so the declarations run once, and before the increment block is
    // entered, so that block starts with them counted.
    DeclareInherited(instance, body, block);
    LocalBlock *increment = nullptr;
    if (isFor)
    {
        increment = SlotBlock(&n->field[7]);
        Scr_EnterBlock(block, increment);
    }

    const char *loopStart = Scr_ProgramEnd();
    uint8_t *exitOffset = nullptr;
    const char *exitAfter = nullptr;
    const int32_t condPos = Pos(n->field[isFor ? 4 : 2]);
    if (isFor)
    {
        ScriptNode *cond = Node(n->field[1]);
        // An empty condition, as in for (;;), writes no test and makes the loop unconditional,
        // just like a constant that is true.
        if (cond->kind != NODE_NOP)
            exitOffset = EmitLoopCondition(instance, cond->field[0], condPos, block, &exitAfter);
    }
    else
        exitOffset = EmitLoopCondition(instance, n->field[0], condPos, block, &exitAfter);
    // Without a test the only way to the code behind the loop is a break. Then the locals known
    // there are those shared by all breaks, which is why the breaking blocks are collected in this
    // case.
    const bool unconditional = exitOffset == nullptr;

    // A "for" needs the continuing blocks because its increment runs after any of them and may use
    // just the locals they share. A "while" jumps straight back and has no such code.
    c.continueBlocks = isFor ? NewBlockArray() : nullptr;
    c.continueBlockCount = NewCount();
    c.breakTargetBlock = body;
    c.breakBlocks = unconditional ? NewBlockArray() : nullptr;
    c.breakBlockCount = NewCount();
    c.breakAllowed = true;
    c.continueAllowed = true;
    c.breakJumps = nullptr;
    c.continueJumps = nullptr;

    const ScriptNodeWord bodyStatement = n->field[isFor ? 3 : 1];
    Scr_CompileStatementNode(instance, bodyStatement, false, endPos, body);
    if (isFor)
    {
        // Running off the end of the body is one more path into the increment, beside the continue
        // statements.
        if (!body->exitKind && DeveloperState(instance) != 2)
            Scr_AppendBlock(c.continueBlocks, c.continueBlockCount, body);
    }
    else if (body->exitKind != EXIT_RETURN)
        body->exitKind = EXIT_NONE;
    c.breakAllowed = false;
    c.continueAllowed = false;

    // Continue jumps land here: on the increment of a "for", or on the jump back of a "while".
    PatchJumps(c.continueJumps);
    if (isFor)
    {
        if (*c.continueBlockCount)
            Scr_JoinBlocks(increment, c.continueBlocks, *c.continueBlockCount);
        Scr_CompileStatementNode(instance, n->field[2], false, endPos, increment);
    }
    WriteJumpBack(instance, loopStart, Pos(n->field[isFor ? 5 : 3]), bodyStatement);

    // Patched after the jump back, so that a failed test lands behind it, at the same place as the
    // breaks below.
    if (exitOffset)
        Scr_PatchForward16(instance, exitOffset, exitAfter, condPos);
    PatchJumps(c.breakJumps);
    if (unconditional && *c.breakBlockCount)
        Scr_JoinBlocks(block, c.breakBlocks, *c.breakBlockCount);
    static_cast<LoopTargets &>(c) = saved;
}

// NODE_SWITCH: expression; statement list; pos of the expression.
void EmitSwitch(int instance, ScriptNode *n, bool last, int32_t endPos, LocalBlock *block)
{
    CompileState &c = State(instance);
    const int developerState = DeveloperState(instance);
    // Only the break side is saved and replaced. The continue settings stay those of the enclosing
    // loop, so continue inside a switch still goes on with that loop.
    CaseRecord *savedCases = c.switchCases;
    const bool savedBreakAllowed = c.breakAllowed;
    JumpRecord *savedBreakJumps = c.breakJumps;
    c.breakAllowed = false;

    const int32_t exprPos = Pos(n->field[2]);
    Scr_EmitExpressionValue(instance, n->field[0], block);
    // Takes the value off the stack. Its operand is the distance to the case table, which is
    // written after the bodies because their addresses are known only then.
    Op(instance, OP_Switch, -1, exprPos, 0);
    uint8_t *tableOffset = U32(0);
    const char *afterSwitch = Scr_ProgramEnd();

    c.switchCases = nullptr;
    c.breakJumps = nullptr;
    LocalBlock **savedBlocks = c.breakBlocks;
    int32_t *savedBlockCount = c.breakBlockCount;
    LocalBlock *savedTarget = c.breakTargetBlock;
    c.breakBlocks = NewBlockArray();
    c.breakBlockCount = NewCount();
    c.breakTargetBlock = nullptr;

    std::vector<ScriptNodeWord> items;
    ForEachOrdered(n->field[1], [&](ScriptListEntry *e) { items.push_back(e->value); });
    const bool keepDeveloper = scr_instance[instance].developerScript;
    LocalBlock *current = nullptr;
    bool hasDefault = false;
    for (size_t i = 0; i < items.size(); i++)
    {
        ScriptNode *item = Node(items[i]);
        if (item->kind == NODE_CASE || item->kind == NODE_DEFAULT)
        {
            if (current)
            {
                // The previous case falls through into this one. Its block is left first, so the
                // new case starts with the locals of the enclosing block whether it is entered
                // from above or from the table.
                c.breakAllowed = false;
                Scr_LeaveBlock(instance, current);
            }
            current = SlotBlock(&item->field[item->kind == NODE_CASE ? 2 : 1]);
            // The target moves along with the cases: a break drops what was declared since its own
            // label, not since the switch.
            c.breakTargetBlock = current;
            const int32_t labelPos = Pos(item->field[item->kind == NODE_CASE ? 1 : 0]);
            bool accepted = true;
            // The default entry keeps the key 0 and goes into the table like the others.
            uint32_t key = 0;
            if (item->kind == NODE_CASE)
            {
                ScriptNode *value = Node(item->field[0]);
                if (value->kind == NODE_INTEGER)
                {
                    const int32_t v = static_cast<int32_t>(value->field[0]);
                    // Both limits themselves are accepted. A label that fails gets no record, but
                    // its statements are still compiled.
                    if (v < VAR_MIN_INDEX || v > VAR_MAX_INDEX)
                    {
                        Scr_ReportCompileError(instance, labelPos, "case index %d out of range", v);
                        accepted = false;
                    }
                    else
                        key = Scr_IndexName(v);
                }
                else if (value->kind == NODE_STRING)
                {
                    // The string's id is the key in the table, so the running code needs a
                    // reference of its own; the tree's is handed over, or an added one when the
                    // tree must keep its own.
                    key = value->field[0];
                    if (developerState != 2)
                    {
                        if (c.keepStrings)
                            Scr_StringAddRef(key, instance);
                        Scr_StringGiveToUser(instance, key, SL_USER_GAME);
                    }
                    else
                        ReleaseTreeString(instance, key);
                }
                else
                {
                    Scr_ReportCompileError(instance, labelPos, "case expression must be an int or string");
                    accepted = false;
                }
            }
            else
                hasDefault = true;
            // Records the address where the statements of the label begin. In discarded code there
            // is no record, as the address would point into code that is taken back.
            if (accepted && developerState != 2)
            {
                auto *record = static_cast<CaseRecord *>(Scr_CompilerAlloc(sizeof(CaseRecord)));
                *record = CaseRecord{key, Scr_ProgramEnd(), labelPos, c.switchCases};
                c.switchCases = record;
            }
            Scr_EnterBlock(block, current);
            c.breakAllowed = true;
            continue;
        }
        // Hit by a statement before the first label, and also by one that follows a break or
        // return without a new label, since current is cleared there. The walk over the list ends.
        if (!current)
        {
            Scr_ReportCompileError(instance, endPos, "missing case statement");
            break;
        }
        bool statementLast = false;
        if (last)
        {
            // Looks ahead past developer lists that will be discarded. With the items case, a, /#
            // #/ and developer script off, j goes from 2 to 3 for a, which equals the size, so a
            // counts as last.
            size_t j = i + 1;
            if (!keepDeveloper)
                while (j < items.size() && IsDeveloperList(items[j]))
                    j++;
            statementLast = j == items.size();
        }
        Scr_CompileStatementNode(instance, items[i], statementLast, endPos, current);
        // The exit has closed the block, so Scr_LeaveBlock must not be called for it again;
        // current is cleared to prevent that.
        if (current->exitKind)
        {
            current = nullptr;
            c.breakAllowed = false;
        }
    }
    if (current)
    {
        Scr_LeaveBlock(instance, current);
        c.breakAllowed = false;
    }
    // Without a default the value may match no case at all, so nothing declared in the cases can
    // be counted on afterwards. With one, some case is bound to run, and the locals shared by all
    // ways out are passed on.
    if (hasDefault)
    {
        // A last case that runs off the end is a way out just like a break.
        if (current && developerState != 2)
            Scr_AppendBlock(c.breakBlocks, c.breakBlockCount, current);
        if (*c.breakBlockCount)
            Scr_JoinBlocks(block, c.breakBlocks, *c.breakBlockCount);
    }
    c.breakBlocks = savedBlocks;
    c.breakBlockCount = savedBlockCount;
    c.breakTargetBlock = savedTarget;

    // A last case without a break runs into this opcode, while breaks jump behind the table.
    Op(instance, OP_CaseTable, 0, exprPos, 0);
    auto *countField = static_cast<uint8_t *>(Scr_AllocScriptOperand(2));
    // Measured from the end of the switch operand to the count field, not to the opcode before it:
    // with 104 and 160 the offset is 56.
    const int32_t toTable = static_cast<int32_t>(reinterpret_cast<const char *>(countField) - afterSwitch);
    std::memcpy(tableOffset, &toTable, 4);
    struct Entry
    {
        uint32_t key;
        uint32_t codePos;
        // The index in the record list. Records are put in front, so order 0 is the label written
        // last.
        int order;
        int32_t pos;
    };
    std::vector<Entry> entries;
    // Code addresses are stored in 32 bits, as the table has four bytes for each.
    for (CaseRecord *r = c.switchCases; r; r = r->next)
        entries.push_back({r->key, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->codePos)),
                           static_cast<int>(entries.size()), r->pos});
    // The count field has 16 bits.
    if (entries.size() > 0xFFFF)
        Scr_ReportCompileError(instance, exprPos, "switch has %d cases, at most 65535",
                               static_cast<int>(entries.size()));
    const uint16_t count = static_cast<uint16_t>(entries.size());
    std::memcpy(countField, &count, 2);
    std::vector<Entry> sorted = entries;
    // The table is sorted by falling key, which also brings equal keys next to each other for the
    // duplicate check below.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.key > b.key; });
    // Each entry is a key and an address of four bytes each, so 3 cases take 24 bytes.
    auto *table = static_cast<uint8_t *>(Scr_AllocScriptBytes(static_cast<int>(8 * count)));
    for (size_t i = 0; i < count; i++)
    {
        std::memcpy(table + 8 * i, &sorted[i].key, 4);
        std::memcpy(table + 8 * i + 4, &sorted[i].codePos, 4);
    }
    int firstDuplicate = -1;
    for (size_t i = 1; i < sorted.size(); i++)
    {
        if (sorted[i].key != sorted[i - 1].key)
            continue;
        // The smallest order is reported, which is the latest label in the source. For case 1,
        // case 2, case 1 the orders are 2, 1, 0; the two equal keys have 2 and 0, and the error
        // goes to the last label. Two defaults clash too, both having key 0.
        const int order = std::min(sorted[i].order, sorted[i - 1].order);
        if (firstDuplicate < 0 || order < firstDuplicate)
            firstDuplicate = order;
    }
    if (firstDuplicate >= 0)
        Scr_ReportCompileError(instance, entries[firstDuplicate].pos, "duplicate case expression");

    // Only now is the program end behind the table, where the breaks have to land.
    PatchJumps(c.breakJumps);
    c.switchCases = savedCases;
    c.breakAllowed = savedBreakAllowed;
    c.breakJumps = savedBreakJumps;
}

void EmitDeveloperBlock(int instance, ScriptNode *n, int32_t endPos, LocalBlock *block)
{
    ScriptOpcodeWriterMarks &marks = scr_opcodeMarks[instance];
    if (marks.developerState)
    {
        Scr_ReportCompileError(instance, Pos(n->field[1]), "cannot recurse /#");
        return;
    }
    // Put back at the end, so that the checksum of a script does not depend on its developer
    // blocks or on whether they are kept.
    const uint32_t sum = scr_instance[instance].checksum;
    LocalBlock *dev = SlotBlock(&n->field[2]);
    Scr_EnterBlock(block, dev);
    if (scr_instance[instance].developerScript)
    {
        marks.developerState = 1;
        CompileStatementList(instance, n->field[0], false, endPos, dev);
        Scr_LeaveBlock(instance, dev);
    }
    else
    {
        // The block is compiled even though its code is dropped: its errors are still reported and
        // the strings in its tree are still released. The mark must precede the first opcode, and
        // state 2 keeps addresses out of the jump, case and animation records meanwhile.
        const ScriptDiscardMark discard = Scr_MarkDiscardedCode(instance);
        marks.developerState = 2;
        CompileStatementList(instance, n->field[0], false, endPos, dev);
        Scr_DiscardCodeSince(instance, discard);
    }
    marks.developerState = 0;
    scr_instance[instance].checksum = sum;
}

void EmitAssignment(int instance, ScriptNode *n, LocalBlock *block)
{
    ScriptNode *target = Node(n->field[0]);
    // Assigning undefined to an element or a field deletes it by an opcode of its own, with no
    // value pushed. A local is left to the ordinary store, which writes the undefined value.
    if (IsUndefinedExpression(n->field[1]) && target->kind != NODE_LOCAL_VARIABLE)
    {
        switch (target->kind)
        {
        case NODE_ARRAY_VARIABLE:
            EmitElementOp(instance, target, OP_DeleteElement, 0, block);
            return;
        case NODE_FIELD_VARIABLE:
            EmitFieldOp(instance, target, OP_DeleteField, 0, Pos(n->field[3]), block);
            return;
        case NODE_SELF_FIELD:
        case NODE_OBJECT:
            // Neither kind can be assigned, and the reference emitter is called for its error
            // message.
            Scr_EmitVariableRef(instance, n->field[0], block);
            return;
        default:
            return;
        }
    }
    // The value is pushed first and the target selected second, so the selection is still current
    // when the store runs. Calls on the right side therefore run before those in an index on the
    // left.
    Scr_EmitExpressionValue(instance, n->field[1], block);
    Scr_EmitVariableRef(instance, n->field[0], block);
    Op(instance, OP_Store, -1, Pos(n->field[2]), 0);
}

// NODE_BINARY_EQUALS: variable; expression; operator opcode; pos of the
// operator.
void Scr_EmitCompoundAssignment(int instance, ScriptNode *n, LocalBlock *block)
{
    CompileState &c = State(instance);
    const int32_t pos = Pos(n->field[3]);
    // The variable's subtree is emitted twice, to read the value and to select the target, so its
    // strings must survive the first walk. The right side is emitted once, so the flag is cleared
    // before it. The code of an index is written twice as well, so in a[f()] += 1 the call runs
    // twice.
    c.keepStrings = true;
    Scr_EmitVariableExpression(instance, n->field[0], block);
    c.keepStrings = false;
    Scr_EmitExpressionValue(instance, n->field[1], block);
    Op(instance, static_cast<int>(n->field[2]), -1, pos, 0);
    Scr_EmitVariableRef(instance, n->field[0], block);
    Op(instance, OP_Store, -1, pos, 0);
}

void EmitWaittill(int instance, ScriptNode *n, LocalBlock *block)
{
    // The first real entry is the name of the event and must be there; the entries after it are
    // variables.
    ScriptListEntry *nameEntry = Scr_WordPtr<ScriptOrderedList>(n->field[1])->first->next;
    ScriptPair *name = PairOf(nameEntry);
    Scr_EmitExpressionValue(instance, name->first, block);
    EmitPrimitiveValue(instance, n->field[0], block);
    Op(instance, OP_WaitNotify, -2, Pos(n->field[3]), 0);
    AddOpcodePos(instance, Pos(n->field[3]), 0);
    AddOpcodePos(instance, Pos(n->field[2]), 0);
    AddOpcodePos(instance, Pos(name->second), 0);
    for (ScriptListEntry *e = nameEntry->next; e; e = e->next)
    {
        ScriptPair *var = PairOf(e);
        // The variables are set by code that runs after the wait, one opcode for each in source
        // order. Passing true lets a variable first appear here.
        const int k = Scr_FindLocalVariable(instance, var->first, Pos(var->second), true, block);
        Op(instance, OP_TakeNotifyArg, 0, Pos(var->second), 0);
        U8(k);
    }
    Scr_WriteOpcode(instance, OP_DropToFrameMark, 0, 0);
}

void EmitWaittillMatch(int instance, ScriptNode *n, LocalBlock *block)
{
    ScriptListEntry *nameEntry = Scr_WordPtr<ScriptOrderedList>(n->field[1])->first->next;
    // Counts the values to match without the name. The values are pushed first, then the name, and
    // the object ends up on top.
    int count = 0;
    for (ScriptListEntry *e = nameEntry->next; e; e = e->next, count++)
        Scr_EmitExpressionValue(instance, PairOf(e)->first, block);
    Scr_EmitExpressionValue(instance, PairOf(nameEntry)->first, block);
    EmitPrimitiveValue(instance, n->field[0], block);
    // With 2 values to match, the values, the name and the object are 4, and -(2 + 2) takes them
    // all.
    Op(instance, OP_WaitMatch, -(count + 2), Pos(n->field[3]), 0);
    AddOpcodePos(instance, Pos(n->field[3]), 0);
    AddOpcodePos(instance, Pos(n->field[2]), 0);
    for (ScriptListEntry *e = nameEntry; e; e = e->next)
        AddOpcodePos(instance, Pos(PairOf(e)->second), 0);
    U8(count);
    Scr_WriteOpcode(instance, OP_DropToFrameMark, 0, 0);
}

void EmitNotify(int instance, ScriptNode *n, LocalBlock *block)
{
    Op(instance, OP_PushNotifyMark, 1, Pos(n->field[2]), 1);
    int count = 0;
    ScriptListEntry *nameEntry = nullptr;
    // The list runs from the back, so the entry seen last is the event's name, which is pushed
    // last of the arguments. Here count includes the name.
    for (ScriptListEntry *e = FrontHead(n->field[1]); e; e = e->next, count++)
    {
        Scr_EmitExpressionValue(instance, PairOf(e)->first, block);
        nameEntry = e;
    }
    EmitPrimitiveValue(instance, n->field[0], block);
    // Takes the mark, the arguments and the object. For notify("hit", 5) the stack holds the mark,
    // 5, "hit" and the object, and count is 2, so -(2 + 2) brings it back to level.
    Op(instance, OP_Notify, -(count + 2), Pos(n->field[3]), 16);
    if (nameEntry)
        AddOpcodePos(instance, Pos(PairOf(nameEntry)->second), 0);
    AddOpcodePos(instance, Pos(n->field[2]), 0);
}

// Where an expression is reported: its operator, or the primitive itself.
int32_t ExpressionPos(const ScriptNode *n)
{
    switch (n->kind)
    {
    case NODE_PRIMITIVE_EXPRESSION:
    case NODE_BOOL_NOT:
    case NODE_BOOL_COMPLEMENT:
        return Pos(n->field[1]);
    case NODE_BINARY:
        return Pos(n->field[3]);
    case NODE_BOOL_OR:
    case NODE_BOOL_AND:
        return Pos(n->field[4]);
    default:
        return 0;
    }
}
}  // namespace

// --- Interfaces -----------------------------------------------------------------

bool Scr_EmitExpression(int instance, ScriptNodeWord expression, ScriptConstant *out, LocalBlock *block)
{
    ScriptNode *n = Node(expression);
    // Expressions nest through here whatever their kind, so this guard bounds them all. A refused
    // level returns false like one that has written its code, and the callers need no special
    // case.
    const EmitDepth depth(instance, ExpressionPos(n));
    if (depth.TooDeep())
        return false;
    switch (n->kind)
    {
    case NODE_PRIMITIVE_EXPRESSION:
        return Scr_EmitPrimitiveExpression(instance, n->field[0], out, block);
    case NODE_BOOL_OR:
    case NODE_BOOL_AND:
        EmitBoolean(instance, n, block);
        return false;
    case NODE_BINARY:
        return EmitBinary(instance, n, out, block);
    case NODE_BOOL_NOT:
        // A constant is not folded by these two operators: the operand is emitted and the
        // operation is done when the script runs.
        Scr_EmitExpressionValue(instance, n->field[0], block);
        Op(instance, OP_Not, 0, Pos(n->field[1]), 0);
        return false;
    case NODE_BOOL_COMPLEMENT:
        Scr_EmitExpressionValue(instance, n->field[0], block);
        Op(instance, OP_BitNot, 0, Pos(n->field[1]), 0);
        return false;
    default:
        return false;
    }
}

// Leaves the value on the stack in either case. Callers that can do something with a constant call
// Scr_EmitExpression instead.
void Scr_EmitExpressionValue(int instance, ScriptNodeWord expression, LocalBlock *block)
{
    ScriptConstant k;
    if (Scr_EmitExpression(instance, expression, &k, block))
        Scr_EmitValue(instance, &k);
}

void Scr_EmitFunctionBody(int instance, ScriptNode *function, int32_t namePos, int32_t endPos, LocalBlock *top)
{
    CompileState &c = State(instance);
    AddFunctionStartOpcodePos(instance, namePos);
    // The depths are tracked per function and compared with the limit at the end, so they start
    // from zero.
    c.stackDepth = 0;
    c.maxStackDepth = 0;
    c.maxCallStackDepth = 0;
    const uint32_t name = function->field[0];
    if (DeveloperState(instance) == 2)
        ReleaseTreeString(instance, name);
    else
    {
        // The name's reference passes to the load pass below. If the tree has to keep its own,
        // another one is added to be passed on.
        if (c.keepStrings)
            Scr_StringAddRef(name, instance);
        Scr_StringGiveToUser(instance, name, SL_USER_LOADPASS);
    }
    top->exitKind = EXIT_NONE;
    // Declares the parameters in source order before any statement, so they get the lowest local
    // numbers. Local 0 has the short opcode, and each of the others is followed by its number.
    ForEachOrdered(function->field[1], [&](ScriptListEntry *e) {
        ScriptPair *param = PairOf(e);
        const int k = Scr_FindLocalVariable(instance, param->first, Pos(param->second), true, top);
        EmitLocalOp(instance, k, OP_TakeParam0, 1, OP_TakeParam, 0, Pos(param->second), 0);
    });
    Op(instance, OP_CloseParams, 0, namePos, 0);
    CompileStatementList(instance, function->field[2], true, endPos, top);
    // Written even when the last statement has returned already, because the false path of a
    // closing "if" lands here.
    Op(instance, OP_EndFunction, 0, endPos, 1);
    AddOpcodePos(instance, -2, 0);
    // Every level of nested calls counts as 32 on top of the deepest operand stack: 3 levels with
    // a depth of 40 make 96 + 40 = 136, which is compared with the limit.
    if (c.maxCallStackDepth * 32 + c.maxStackDepth > SCR_FUNCTION_STACK_LIMIT)
        Scr_ReportCompileError(instance, namePos, "function exceeds operand stack size");
}

void Scr_CompileStatementNode(int instance, ScriptNodeWord statement, bool last, int32_t endPos, LocalBlock *block)
{
    ScriptNode *n = Node(statement);
    switch (n->kind)
    {
    case NODE_ASSIGNMENT:
        EmitAssignment(instance, n, block);
        break;
    case NODE_CALL_EXPRESSION_STATEMENT:
        EmitCallExpression(instance, n->field[0], true, block);
        break;
    case NODE_RETURN_VALUE:
        // The first exit of a block stands; a return that follows another one does not replace it.
        // The mark is set before the value is emitted.
        if (!block->exitKind)
            block->exitKind = EXIT_RETURN;
        Scr_EmitExpressionValue(instance, n->field[0], block);
        Op(instance, OP_ReturnValue, -1, Pos(n->field[1]), 0);
        break;
    case NODE_RETURN:
        if (!block->exitKind)
            block->exitKind = EXIT_RETURN;
        Op(instance, OP_EndFunction, 0, Pos(n->field[0]), 1);
        break;
    case NODE_WAIT:
        Scr_EmitExpressionValue(instance, n->field[0], block);
        Op(instance, OP_Wait, -1, Pos(n->field[2]), 0);
        AddOpcodePos(instance, Pos(n->field[2]), 0);
        AddOpcodePos(instance, Pos(n->field[1]), 0);
        break;
    case NODE_INC:
    case NODE_DEC: {
        CompileState &c = State(instance);
        // Off again right after the reference, since other statements may create the locals they
        // write. Here the variable is read as well, so there has to be an old value.
        c.noCreateLocals = true;
        Scr_EmitVariableRef(instance, n->field[0], block);
        c.noCreateLocals = false;
        // The opcode pushes the changed value of the selected variable, +1, and the store takes it
        // off again, -1.
        Op(instance, n->kind == NODE_INC ? OP_Increment : OP_Decrement, 1, Pos(n->field[1]), 0);
        Op(instance, OP_Store, -1, Pos(n->field[1]), 0);
        break;
    }
    case NODE_BINARY_EQUALS:
        Scr_EmitCompoundAssignment(instance, n, block);
        break;
    case NODE_STATEMENT_LIST:
        CompileStatementList(instance, n->field[0], last, endPos, block);
        break;
    case NODE_DEVELOPER_STATEMENT_LIST:
        EmitDeveloperBlock(instance, n, endPos, block);
        break;
    case NODE_IF:
        EmitIf(instance, n, last, endPos, block);
        break;
    case NODE_IF_ELSE:
        EmitIfElse(instance, n, last, endPos, block);
        break;
    case NODE_WHILE:
    case NODE_FOR:
        EmitLoop(instance, n, endPos, block);
        break;
    case NODE_SWITCH:
        EmitSwitch(instance, n, last, endPos, block);
        break;
    case NODE_WAITTILL:
        EmitWaittill(instance, n, block);
        break;
    case NODE_WAITTILLMATCH:
        EmitWaittillMatch(instance, n, block);
        break;
    case NODE_WAITTILLFRAMEEND:
        Op(instance, OP_WaitFrameEnd, 0, Pos(n->field[0]), 1);
        AddOpcodePos(instance, Pos(n->field[0]), 0);
        break;
    case NODE_NOTIFY:
        EmitNotify(instance, n, block);
        break;
    case NODE_ENDON:
        // The event is pushed before the object, so the object is on top, and the opcode takes
        // both.
        Scr_EmitExpressionValue(instance, n->field[1], block);
        EmitPrimitiveValue(instance, n->field[0], block);
        Op(instance, OP_EndOn, -2, Pos(n->field[3]), 0);
        AddOpcodePos(instance, Pos(n->field[2]), 0);
        break;
    // EmitSwitch consumes the labels directly in its list itself, so one that arrives here stands
    // outside a switch or inside a nested statement.
    case NODE_CASE:
        Scr_ReportCompileError(instance, Pos(n->field[1]), "illegal case statement");
        break;
    case NODE_DEFAULT:
        Scr_ReportCompileError(instance, Pos(n->field[0]), "illegal default statement");
        break;
    case NODE_BREAK:
        EmitBreakOrContinue(instance, n, true, block);
        break;
    case NODE_CONTINUE:
        EmitBreakOrContinue(instance, n, false, block);
        break;
    case NODE_PROF_BEGIN:
    case NODE_PROF_END:
        // Code is written only with developer script on, but the name's reference is given back in
        // both cases.
        if (scr_instance[instance].developerScript)
        {
            Scr_WriteOpcode(instance, n->kind == NODE_PROF_BEGIN ? OP_Skip1 : OP_Skip1Alt, 0, 0);
            U8(0);
        }
        ReleaseTreeString(instance, n->field[0]);
        break;
    default:
        break;
    }
}
