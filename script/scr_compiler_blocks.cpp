// Local variables of compiled functions: the analysis pass that gives every
// scope its block of local names, the block operations that emission uses to
// keep the run-time local stack consistent on every path, and the
// evaluation of constant expressions.
#include "script/scr_local.h"

#include "script/scr_opcodes.h"
#include "universal/com_error.h"
#include "universal/com_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Chunks of zeroed memory, kept between files and reused.
struct CompilerPool
{
    // Chunks are only ever appended here. A pointer handed out by the pool points straight into
    // one of them, so none is freed or moved before the pool itself is destroyed.
    std::vector<char *> chunks;
    // Index of the chunk being filled. It may equal chunks.size(), which means the next request
    // must allocate a new chunk.
    size_t chunk = 0;
    // Bytes handed out from the current chunk, always a multiple of 8 because requests are rounded
    // up.
    size_t used = 0;
    ~CompilerPool()
    {
        for (char *c : chunks)
            std::free(c);
    }
};
// Also the upper limit for a single request, since an allocation never spans two chunks.
constexpr size_t POOL_CHUNK_SIZE = 1 << 20;
CompilerPool scr_compilerPool;

ScriptNode *Node(ScriptNodeWord w) { return Scr_WordPtr<ScriptNode>(w); }

bool HasName(const LocalBlock *block, uint32_t name)
{
    for (int i = 0; i < block->varCount; i++)
        if (block->varNames[i] == name)
            return true;
    return false;
}

// One bit per position in varNames, set once that local has a value on the current path. Position
// 10 is bit 2 of byte 1. The bits belong to positions, not names, so whatever moves a name must
// move its bit too.
bool Bit(const LocalBlock *block, int i) { return (block->initBits[i >> 3] >> (i & 7)) & 1; }
void SetBit(LocalBlock *block, int i, bool on)
{
    if (on)
        block->initBits[i >> 3] |= static_cast<uint8_t>(1 << (i & 7));
    else
        block->initBits[i >> 3] &= static_cast<uint8_t>(~(1 << (i & 7)));
}

void TooManyLocals() { Com_RaiseError(ERR_DROP, "LOCAL_VAR_STACK_SIZE exceeded"); }

// Moves the name at from to position to (to <= from), or inserts it at to
// when from is -1; the names in between shift up by one, with their bits.
void PlaceName(LocalBlock *block, int to, int from, uint32_t name)
{
    // Example: with names a, b, c, to = 0 and from = 2 the result is c, a, b. An insertion first
    // claims a slot at the end and then moves down from there in the same way.
    if (from < 0)
    {
        if (block->varCount >= LOCAL_VAR_STACK_SIZE)
            TooManyLocals();
        from = block->varCount++;
    }
    // Read before the shift, which overwrites the bit at from.
    const bool bit = from < block->varCount && Bit(block, from);
    // Runs downward so that each entry is copied before its own slot is overwritten.
    for (int k = from; k > to; k--)
    {
        block->varNames[k] = block->varNames[k - 1];
        SetBit(block, k, Bit(block, k - 1));
    }
    block->varNames[to] = static_cast<uint16_t>(name);
    SetBit(block, to, bit);
}

// The -1 for a missing name is also what PlaceName takes as a request to insert, so callers pass
// the result on unchecked.
int FindFrom(const LocalBlock *block, int start, uint32_t name)
{
    for (int j = start; j < block->varCount; j++)
        if (block->varNames[j] == name)
            return j;
    return -1;
}

void CopyBlock(LocalBlock *nested, const LocalBlock *enclosing)
{
    *nested = *enclosing;
    // Everything else is copied, including exitKind: a block nested in code that has already
    // exited starts as exited and gains no names. The inherited count stays 0 until AlignBlock or
    // Scr_EnterBlock sets it.
    nested->inheritedCount = 0;
}

// The block of a construct's compiler slot: allocated on first use.
LocalBlock *SlotBlock(ScriptNodeWord *slot)
{
    // The block's address is written back into the tree node, so whoever reads that slot later
    // gets the same block. A zero slot means no block yet.
    if (!*slot)
        *slot = Scr_Word(Scr_NewLocalBlock());
    return Scr_WordPtr<LocalBlock>(*slot);
}

// Aligns nested with enclosing: nested starts with enclosing's names in order.
void AlignBlock(LocalBlock *nested, const LocalBlock *enclosing)
{
    // Example: enclosing a, b and nested c, b. Position 0 lacks a, which is inserted to give a, c,
    // b; position 1 then finds b at 2 and moves it, giving a, b, c with two names inherited. The
    // enclosing block must have all its names by now, because names it gains later are not passed
    // on here.
    nested->inheritedCount = enclosing->varCount;
    for (int i = 0; i < enclosing->varCount; i++)
    {
        const uint32_t name = enclosing->varNames[i];
        // The search can start at i because the positions below it already match the enclosing
        // block.
        const int j = FindFrom(nested, i, name);
        if (j != i)
            PlaceName(nested, i, j, name);
    }
}

// The enclosing block gains every name of the first block that all the
// others hold too.
void GainCommon(LocalBlock *enclosing, LocalBlock **blocks, int count)
{
    if (count <= 0)
        return;
    // Example: blocks holding a, b and b, c give the enclosing block only b. New names follow the
    // order of the first block, and a single block passes on all its names.
    for (int i = 0; i < blocks[0]->varCount; i++)
    {
        const uint32_t name = blocks[0]->varNames[i];
        if (HasName(enclosing, name))
            continue;
        bool everywhere = true;
        for (int b = 1; b < count && everywhere; b++)
            everywhere = HasName(blocks[b], name);
        if (everywhere)
            Scr_AddBlockName(enclosing, name);
    }
}

// Unlike GainCommon this takes the union: a name need not be present on the other paths.
void GainAll(LocalBlock *enclosing, const LocalBlock *block)
{
    for (int i = 0; i < block->varCount; i++)
        Scr_AddBlockName(enclosing, block->varNames[i]);
}

LocalBlock **NewBlockArray()
{
    // The array comes zeroed, has room for exactly the number of entries Scr_AppendBlock allows,
    // and lives until the compiler memory is reset.
    return static_cast<LocalBlock **>(Scr_CompilerAlloc(MAX_SWITCH_CASES * sizeof(void *)));
}

// A constant condition of a loop that is always true.
bool AlwaysTrue(int instance, ScriptNodeWord cond)
{
    ScriptNode *n = Node(cond);
    ScriptConstant k;
    bool constant = false;
    bool owned = false;
    if (n->kind == NODE_PRIMITIVE_EXPRESSION)
    {
        constant = Scr_EvalConstantPrimitive(instance, n->field[0], &k);
        // Records whether the value must be released below. Operator results always carry a
        // reference of their own.
        owned = constant && k.value.type == VAR_VECTOR;
    }
    else if (n->kind == NODE_BINARY)
    {
        constant = Scr_EvalConstantOperator(instance, n->field[0], n->field[1], static_cast<int>(n->field[2]),
                                            static_cast<int32_t>(n->field[3]), &k);
        owned = constant;
    }
    if (!constant)
        return false;
    // Only a nonzero integer or float counts as true. A constant string, vector or undefined value
    // gives false, so the loop is treated as one that may end by its condition.
    bool result = false;
    if (k.value.type == VAR_INT)
        result = k.value.u.intValue != 0;
    else if (k.value.type == VAR_FLOAT)
        result = k.value.u.floatValue != 0.0f;
    if (owned)
        Scr_ReleaseValue(instance, k.value.type, k.value.u);
    return result;
}

void AnalyzeList(int instance, ScriptOrderedList *list, LocalBlock *block)
{
    // The entry at first is a list head without a statement, so the walk starts at its successor
    // and an empty list does nothing.
    for (ScriptListEntry *e = list->first->next; e; e = e->next)
        Scr_AnalyzeStatementNode(instance, e->value, block);
}

void AnalyzeLoop(int instance, ScriptNode *n, LocalBlock *block)
{
    CompileState &c = scr_compile[instance];
    const bool isFor = n->kind == NODE_FOR;
    bool alwaysTrue;
    // A for loop without a condition holds a NOP node here; otherwise the condition sits one node
    // deeper than in a while loop.
    if (isFor)
        alwaysTrue = Node(n->field[1])->kind == NODE_NOP || AlwaysTrue(instance, Node(n->field[1])->field[0]);
    else
        alwaysTrue = AlwaysTrue(instance, n->field[0]);

    // The compile state holds only the innermost loop's arrays, so the outer ones are kept here
    // and put back at the end.
    LocalBlock **savedBreak = c.breakBlocks;
    int32_t *savedBreakCount = c.breakBlockCount;
    LocalBlock **savedContinue = c.continueBlocks;
    int32_t *savedContinueCount = c.continueBlockCount;

    c.continueBlocks = NewBlockArray();
    c.continueBlockCount = static_cast<int32_t *>(Scr_CompilerAlloc(sizeof(int32_t)));
    // Without an array, break statements are not recorded. A loop whose condition can fail may end
    // without reaching any break, so names common to the breaks would not be certain to exist
    // after it.
    c.breakBlocks = alwaysTrue ? NewBlockArray() : nullptr;
    c.breakBlockCount = static_cast<int32_t *>(Scr_CompilerAlloc(sizeof(int32_t)));

    // The initialiser runs exactly once before the loop, so its names go straight into the
    // enclosing block, and before the copies below are taken.
    if (isFor)
        Scr_AnalyzeStatementNode(instance, n->field[0], block);
    LocalBlock *body = SlotBlock(&n->field[isFor ? 6 : 4]);
    CopyBlock(body, block);
    LocalBlock *increment = nullptr;
    if (isFor)
    {
        increment = SlotBlock(&n->field[7]);
        // Copied before the body is analysed, so the increment starts from the enclosing names and
        // not from the body's.
        CopyBlock(increment, block);
    }
    Scr_AnalyzeStatementNode(instance, n->field[isFor ? 3 : 1], body);
    // Falling off the end of the body leads to the next pass just as continue does.
    if (!body->exitKind)
        Scr_AppendBlock(c.continueBlocks, c.continueBlockCount, body);
    // Names from any path into the next pass move to the enclosing block. The alignment further
    // down then makes them inherited by the body, so leaving the body at run time does not drop
    // them.
    if (!block->exitKind)
        for (int i = 0; i < *c.continueBlockCount; i++)
            GainAll(block, c.continueBlocks[i]);
    if (isFor)
    {
        Scr_AnalyzeStatementNode(instance, n->field[2], increment);
        if (!block->exitKind)
        {
            GainAll(block, increment);
            AlignBlock(increment, block);
        }
    }
    // With a condition that is always true, the breaks are the recorded ways to the code after the
    // loop, so a name present at every one of them can be used there.
    if (alwaysTrue && *c.breakBlockCount && !block->exitKind)
        GainCommon(block, c.breakBlocks, *c.breakBlockCount);
    // Must come last, after every gain, so that the body's leading names match the enclosing
    // block's final list.
    if (!block->exitKind)
        AlignBlock(body, block);

    c.breakBlocks = savedBreak;
    c.breakBlockCount = savedBreakCount;
    c.continueBlocks = savedContinue;
    c.continueBlockCount = savedContinueCount;
}

void AnalyzeSwitch(int instance, ScriptNode *n, LocalBlock *block)
{
    CompileState &c = scr_compile[instance];
    // Only the break target is replaced. A continue inside a switch still belongs to the
    // surrounding loop, so the continue arrays stay as they are.
    LocalBlock **savedBreak = c.breakBlocks;
    int32_t *savedBreakCount = c.breakBlockCount;
    c.breakBlocks = NewBlockArray();
    c.breakBlockCount = static_cast<int32_t *>(Scr_CompilerAlloc(sizeof(int32_t)));

    std::vector<LocalBlock *> cases;
    auto addCase = [&](LocalBlock *b) {
        if (cases.size() >= static_cast<size_t>(MAX_SWITCH_CASES))
            Com_RaiseError(ERR_DROP, "MAX_SWITCH_CASES exceeded");
        cases.push_back(b);
    };
    LocalBlock *current = nullptr;
    // Starts at the return kind and is lowered by std::min as cases end in other ways.
    int minimum = EXIT_RETURN;
    bool hasDefault = false;
    auto *list = Scr_WordPtr<ScriptOrderedList>(n->field[1]);
    for (ScriptListEntry *e = list->first->next; e; e = e->next)
    {
        ScriptNode *item = Node(e->value);
        if (item->kind == NODE_CASE || item->kind == NODE_DEFAULT)
        {
            // Each label starts a fresh copy of the enclosing block, so names from the case before
            // it are not carried over. A case still open at this point is not added to cases.
            current = SlotBlock(&item->field[item->kind == NODE_CASE ? 2 : 1]);
            CopyBlock(current, block);
            if (item->kind == NODE_DEFAULT)
                hasDefault = true;
            continue;
        }
        // Statements before the first label, or after a case has ended, are not analysed.
        if (!current)
            continue;
        Scr_AnalyzeStatementNode(instance, e->value, current);
        if (!current->exitKind)
            continue;
        if (current->exitKind == EXIT_BREAK)
        {
            // The break leaves the switch and nothing further out, so the exit is cleared and the
            // case can be aligned with the code that follows.
            current->exitKind = EXIT_NONE;
            addCase(current);
            minimum = 0;
        }
        else
            minimum = std::min(minimum, current->exitKind);
        current = nullptr;
    }
    // Without a default the value may match no case, so the switch neither passes names to the
    // enclosing block nor marks it as exited.
    if (hasDefault)
    {
        // The last case may run off the end of the switch, which has the same effect as a closing
        // break.
        if (current)
        {
            if (scr_opcodeMarks[instance].developerState != 2)
                Scr_AppendBlock(c.breakBlocks, c.breakBlockCount, current);
            addCase(current);
            minimum = 0;
        }
        if (!block->exitKind)
            block->exitKind = minimum;
        // The gains come first and the alignment second, since the cases must match the enclosing
        // block's completed list.
        if (!block->exitKind)
        {
            GainCommon(block, c.breakBlocks, *c.breakBlockCount);
            for (LocalBlock *b : cases)
                AlignBlock(b, block);
        }
    }
    c.breakBlocks = savedBreak;
    c.breakBlockCount = savedBreakCount;
}
}  // namespace

void *Scr_CompilerAlloc(int size)
{
    CompilerPool &pool = scr_compilerPool;
    // Rounds up to a multiple of 8, which keeps every returned address 8-byte aligned: 13 becomes
    // 20, and masking gives 16.
    const size_t need = (static_cast<size_t>(size) + 7) & ~static_cast<size_t>(7);
    if (need > POOL_CHUNK_SIZE)
        Com_RaiseError(ERR_FATAL, "compiler memory request of %d bytes is too large", size);
    // The unused tail of a chunk is skipped and not revisited before the next reset. A later chunk
    // starts empty, so a request that passed the size check fits there at once.
    while (pool.chunk < pool.chunks.size() && pool.used + need > POOL_CHUNK_SIZE)
    {
        pool.chunk++;
        pool.used = 0;
    }
    // Reached on the very first request and whenever all kept chunks are full. calloc provides the
    // zeroed memory that callers rely on for empty blocks and zero counts.
    if (pool.chunk == pool.chunks.size())
    {
        char *chunk = static_cast<char *>(std::calloc(1, POOL_CHUNK_SIZE));
        if (!chunk)
            Com_RaiseError(ERR_FATAL, "out of memory for the script compiler");
        pool.chunks.push_back(chunk);
        pool.used = 0;
    }
    char *at = pool.chunks[pool.chunk] + pool.used;
    pool.used += need;
    return at;
}

void Scr_ResetCompilerMemory()
{
    // Every pointer obtained from Scr_CompilerAlloc becomes invalid here, including the blocks
    // stored in tree slots. Chunks before the current one are cleared whole because their fill
    // level was not kept; those after it have stayed zero since the last reset.
    CompilerPool &pool = scr_compilerPool;
    // Only the used parts need clearing for the next file.
    for (size_t i = 0; i < pool.chunks.size() && i <= pool.chunk; i++)
        std::memset(pool.chunks[i], 0, i < pool.chunk ? POOL_CHUNK_SIZE : pool.used);
    pool.chunk = 0;
    pool.used = 0;
}

// Zeroed memory is a valid empty block: no names, nothing declared, no exit and every initialised
// bit clear.
LocalBlock *Scr_NewLocalBlock() { return static_cast<LocalBlock *>(Scr_CompilerAlloc(sizeof(LocalBlock))); }

void Scr_AddBlockName(LocalBlock *block, uint32_t name)
{
    // Once a block has exited, the statements after the exit add no names. Emission later
    // recognises such a missing name as unreachable code.
    if (block->exitKind || HasName(block, name))
        return;
    if (block->varCount >= LOCAL_VAR_STACK_SIZE)
        TooManyLocals();
    // Names are kept in 16 bits. The initialised bit is left alone: registering a name does not
    // give it a value.
    block->varNames[block->varCount++] = static_cast<uint16_t>(name);
}

void Scr_AppendBlock(LocalBlock **array, int32_t *count, LocalBlock *block)
{
    if (*count >= MAX_SWITCH_CASES)
        Com_RaiseError(ERR_DROP, "MAX_SWITCH_CASES exceeded");
    array[(*count)++] = block;
}

void Scr_RegisterLocalVariable(ScriptNodeWord lvalue, LocalBlock *block)
{
    ScriptNode *n = Node(lvalue);
    // Assigning to an element also creates the array variable. For a[0][1] = x the recursion
    // passes through both index levels and registers a. Other kinds of target register nothing.
    if (n->kind == NODE_LOCAL_VARIABLE)
        Scr_AddBlockName(block, n->field[0]);
    else if (n->kind == NODE_ARRAY_VARIABLE)
    {
        ScriptNode *array = Node(n->field[0]);
        if (array->kind == NODE_VARIABLE)
            Scr_RegisterLocalVariable(array->field[0], block);
    }
}

void Scr_AnalyzeStatementNode(int instance, ScriptNodeWord statement, LocalBlock *block)
{
    CompileState &c = scr_compile[instance];
    ScriptNode *n = Node(statement);
    switch (n->kind)
    {
    case NODE_ASSIGNMENT:
    case NODE_INC:
    case NODE_DEC:
    case NODE_BINARY_EQUALS:
        Scr_RegisterLocalVariable(n->field[0], block);
        break;
    case NODE_WAITTILL: {
        auto *list = Scr_WordPtr<ScriptOrderedList>(n->field[1]);
        // Two entries are passed over, the list head and the first argument; the remaining ones
        // name variables that receive values.
        ScriptListEntry *e = list->first->next;
        for (e = e ? e->next : nullptr; e; e = e->next)
            Scr_AddBlockName(block, Scr_WordPtr<ScriptPair>(e->value)->first);
        break;
    }
    case NODE_RETURN:
    case NODE_RETURN_VALUE:
        // The first exit wins; a later return, break or continue in the same block is unreachable
        // and changes nothing.
        if (!block->exitKind)
            block->exitKind = EXIT_RETURN;
        break;
    case NODE_BREAK:
        if (!block->exitKind)
        {
            // The block itself is recorded, not a copy. Setting exitKind right after stops
            // Scr_AddBlockName from adding to it, so the names seen at the join are those that
            // existed at the break.
            if (c.breakBlocks && scr_opcodeMarks[instance].developerState != 2)
                Scr_AppendBlock(c.breakBlocks, c.breakBlockCount, block);
            block->exitKind = EXIT_BREAK;
        }
        break;
    case NODE_CONTINUE:
        if (!block->exitKind)
        {
            if (c.continueBlocks && scr_opcodeMarks[instance].developerState != 2)
                Scr_AppendBlock(c.continueBlocks, c.continueBlockCount, block);
            block->exitKind = EXIT_CONTINUE;
        }
        break;
    case NODE_STATEMENT_LIST:
        AnalyzeList(instance, Scr_WordPtr<ScriptOrderedList>(n->field[0]), block);
        break;
    case NODE_IF: {
        LocalBlock *then = SlotBlock(&n->field[3]);
        CopyBlock(then, block);
        Scr_AnalyzeStatementNode(instance, n->field[1], then);
        // The branch may not run, so its new names stay in its own block, and neither they nor its
        // exit reach the enclosing one.
        if (!block->exitKind)
            AlignBlock(then, block);
        break;
    }
    case NODE_IF_ELSE: {
        LocalBlock *then = SlotBlock(&n->field[5]);
        LocalBlock *otherwise = SlotBlock(&n->field[6]);
        CopyBlock(then, block);
        CopyBlock(otherwise, block);
        Scr_AnalyzeStatementNode(instance, n->field[1], then);
        Scr_AnalyzeStatementNode(instance, n->field[2], otherwise);
        // If either branch reaches its end the minimum is no exit, and the code after the if is
        // reachable. If both leave, the smaller kind is taken.
        const int combined = std::min(then->exitKind, otherwise->exitKind);
        if (!block->exitKind)
            block->exitKind = combined;
        if (!block->exitKind)
        {
            LocalBlock *set[2];
            int count = 0;
            // Only branches that reach the end matter: in if (c) return; else x = 1; the enclosing
            // block gains x, although the first branch never sets it.
            if (!then->exitKind)
                set[count++] = then;
            if (!otherwise->exitKind)
                set[count++] = otherwise;
            GainCommon(block, set, count);
            for (int i = 0; i < count; i++)
                AlignBlock(set[i], block);
        }
        break;
    }
    case NODE_WHILE:
    case NODE_FOR:
        AnalyzeLoop(instance, n, block);
        break;
    case NODE_SWITCH:
        AnalyzeSwitch(instance, n, block);
        break;
    case NODE_DEVELOPER_STATEMENT_LIST: {
        LocalBlock *dev = SlotBlock(&n->field[2]);
        CopyBlock(dev, block);
        AnalyzeList(instance, Scr_WordPtr<ScriptOrderedList>(n->field[0]), dev);
        // Names first used in a developer block are not passed to the enclosing block, nor is its
        // exit.
        if (!block->exitKind)
            AlignBlock(dev, block);
        break;
    }
    default:
        break;
    }
}

// --- Emission-side block operations --------------------------------------------

int Scr_FindLocalVariable(int instance, uint32_t name, int32_t pos, bool create, LocalBlock *block)
{
    const CompileState &c = scr_compile[instance];
    // A null block marks code that emission knows cannot be reached. As on the other paths, the
    // caller's reference to name is given up unless keepStrings is set.
    if (!block)
    {
        if (!c.keepStrings)
            Scr_StringRelease(instance, name);
        Scr_ReportCompileError(instance, pos, "unreachable code");
        return 0;
    }
    for (int i = 0; i < block->varCount; i++)
    {
        // Locals are declared lazily but strictly in block order, so that a name's index equals
        // its place on the run-time stack. With names a, b, c and only a declared, looking up c
        // first declares b, then c, and returns 0.
        if (i == block->declaredCount)
        {
            block->declaredCount++;
            Scr_WriteOpcode(instance, OP_DeclareLocal, 0, 0);
            Scr_StringAddRef(block->varNames[i], instance);
            const uint16_t id = static_cast<uint16_t>(Scr_CanonicalIdFromString(instance, block->varNames[i]));
            std::memcpy(Scr_AllocScriptOperand(2), &id, 2);
        }
        if (block->varNames[i] != name)
            continue;
        if (!c.keepStrings)
            Scr_StringRelease(instance, name);
        // The result is the distance from the newest local: with three declared, index 0 gives 2
        // and index 2 gives 0.
        if (Bit(block, i))
            return block->declaredCount - 1 - i;
        if (create && !c.noCreateLocals)
        {
            // From here on, reads in this block find the variable initialised.
            SetBit(block, i, true);
            return block->declaredCount - 1 - i;
        }
        Scr_ReportCompileError(instance, pos, "uninitialised variable '%s'", Scr_StringText(name, instance));
        return 0;
    }
    // The text is read before the tree's reference goes.
    char text[256];
    I_CopyBounded(text, Scr_StringText(name, instance), sizeof(text));
    if (!c.keepStrings)
        Scr_StringRelease(instance, name);
    // Analysis registers every name an assignment can create, except after the block's exit. A
    // name missing at a creating access therefore points to unreachable code, while a plain read
    // means the variable was never set.
    if (create && !c.noCreateLocals)
        Scr_ReportCompileError(instance, pos, "unreachable code");
    else
        Scr_ReportCompileError(instance, pos, "uninitialised variable '%s'", text);
    return 0;
}

void Scr_EnterBlock(LocalBlock *enclosing, LocalBlock *nested)
{
    // Covers both what analysis marked as inherited and what the enclosing block has declared
    // since. With one inherited name and three declared, i runs to 2 and the inherited count
    // becomes 3, so leaving the nested block cannot drop locals of the enclosing one.
    for (int i = 0; i < nested->inheritedCount || i < enclosing->declaredCount; i++)
    {
        if (i >= enclosing->varCount)
            break;
        const uint32_t name = enclosing->varNames[i];
        const int j = FindFrom(nested, i, name);
        if (j != i)
            PlaceName(nested, i, j, name);
        if (nested->inheritedCount < i + 1)
            nested->inheritedCount = i + 1;
        // The bits copied during analysis are out of date; what counts is which locals emission
        // has initialised by this point.
        SetBit(nested, i, Bit(enclosing, i));
    }
    // Both blocks describe the same run-time stack at the moment of entry.
    nested->declaredCount = enclosing->declaredCount;
    // The exit found by analysis is cleared, because Scr_LeaveBlock would otherwise emit nothing
    // for this block.
    nested->exitKind = EXIT_NONE;
}

void Scr_LeaveBlock(int instance, LocalBlock *block)
{
    // Nothing is emitted for a block that has exited or that has declared no more than it
    // inherits.
    if (block->exitKind || block->declaredCount <= block->inheritedCount)
        return;
    // With five declared and three inherited, the operand is 2. Lowering the count afterwards
    // keeps the block in step with the stack.
    Scr_WriteOpcode(instance, OP_DropLocals, 0, 0);
    *static_cast<uint8_t *>(Scr_AllocScriptOperand(1)) =
        static_cast<uint8_t>(block->declaredCount - block->inheritedCount);
    block->declaredCount = block->inheritedCount;
}

void Scr_JoinBlocks(LocalBlock *enclosing, LocalBlock **blocks, int count)
{
    if (count <= 0)
        return;
    // The paths may inherit different numbers of names, and only the positions shared by all of
    // them can be relied on after the join.
    int smallest = blocks[0]->inheritedCount;
    for (int b = 1; b < count; b++)
        smallest = std::min(smallest, blocks[b]->inheritedCount);
    enclosing->declaredCount = smallest;
    for (int i = 0; i < smallest; i++)
    {
        if (Bit(enclosing, i))
            continue;
        // A local counts as initialised after the join only if every path set it: set in one
        // branch of two, it stays uninitialised. Bits the enclosing block already has are kept.
        bool all = true;
        for (int b = 0; b < count && all; b++)
            all = Bit(blocks[b], i);
        if (all)
            SetBit(enclosing, i, true);
    }
}

// --- Constant expressions ---------------------------------------------------------

namespace
{
// Depth of the running evaluation, per instance: a tree too deep to walk
// counts as not constant, and emission refuses it.
int eval_depth[SCRIPT_INSTANCE_COUNT];

bool EvalConstantOperand(int instance, ScriptNodeWord expression, ScriptConstant *out, bool *owned)
{
    // The caller must check the result before owned: a binary node sets owned before it is
    // evaluated, so it can be true when there is no value.
    ScriptNode *n = Node(expression);
    if (n->kind == NODE_PRIMITIVE_EXPRESSION)
    {
        const bool ok = Scr_EvalConstantPrimitive(instance, n->field[0], out);
        *owned = ok && out->value.type == VAR_VECTOR;
        return ok;
    }
    if (n->kind == NODE_BINARY && eval_depth[instance] < SCR_MAX_EMIT_DEPTH)
    {
        *owned = true;
        // Restored also when a folding error's report unwinds.
        struct Level
        {
            int &depth;
            ~Level() { depth--; }
        } level{++eval_depth[instance]};
        return Scr_EvalConstantOperator(instance, n->field[0], n->field[1], static_cast<int>(n->field[2]),
                                        static_cast<int32_t>(n->field[3]), out);
    }
    return false;
}
}  // namespace

// Applies a binary operator to two constants (consuming both); false after
// reporting the operator's error as a compile error.
bool Scr_FoldConstants(int instance, ScriptConstant *left, ScriptConstant *right, int opcode, int32_t pos,
                       ScriptConstant *out)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    // An error already pending before the fold is not reported again as this operator's error.
    const bool hadError = record.errorMessage != nullptr;
    ScriptValue a = left->value;
    ScriptValue b = right->value;
    Scr_FoldBinaryOp(instance, opcode, &a, &b);
    if (!hadError && record.errorMessage)
    {
        char message[SCR_ERROR_MESSAGE_SIZE];
        // Copied first, because clearing the error state may take the message with it.
        I_CopyBounded(message, record.errorMessage, sizeof(message));
        if (!record.recordOnly)
            Scr_ClearErrorState(instance);
        Scr_ReleaseValue(instance, a.type, a.u);
        Scr_ReportCompileError(instance, pos, "%s", message);
        return false;
    }
    // The result is left in the first operand and now belongs to the caller, who must release it.
    out->value = a;
    out->pos = pos;
    out->owned = true;
    return true;
}

bool Scr_EvalConstantOperator(int instance, ScriptNodeWord left, ScriptNodeWord right, int opcode, int32_t pos,
                              ScriptConstant *out)
{
    ScriptConstant a, b;
    bool ownedA = false, ownedB = false;
    if (!EvalConstantOperand(instance, left, &a, &ownedA))
        return false;
    // A left value that was created for this evaluation has to be released when the right side
    // turns out not to be constant.
    if (!EvalConstantOperand(instance, right, &b, &ownedB))
    {
        if (ownedA)
            Scr_ReleaseValue(instance, a.value.type, a.value.u);
        return false;
    }
    // Folding consumes both operands. A borrowed value, such as a string held by the tree, gets an
    // extra reference so that the tree keeps its own.
    if (!ownedA)
        Scr_AddValueRef(instance, a.value.type, a.value.u);
    if (!ownedB)
        Scr_AddValueRef(instance, b.value.type, b.value.u);
    return Scr_FoldConstants(instance, &a, &b, opcode, pos, out);
}

bool Scr_EvalConstantPrimitive(int instance, ScriptNodeWord primitive, ScriptConstant *out)
{
    ScriptNode *n = Node(primitive);
    ScriptValue &v = out->value;
    // Clears the whole value first, so that an undefined constant does not carry leftover bits.
    v.u.rawValue = 0;
    out->owned = false;
    switch (n->kind)
    {
    case NODE_INTEGER:
        v.type = VAR_INT;
        v.u.intValue = static_cast<int32_t>(n->field[0]);
        out->pos = static_cast<int32_t>(n->field[1]);
        return true;
    case NODE_FLOAT:
        v.type = VAR_FLOAT;
        // The node holds the float's bit pattern, so it is copied raw and not converted.
        v.u.rawValue = n->field[0];
        out->pos = static_cast<int32_t>(n->field[1]);
        return true;
    case NODE_MINUS_INTEGER:
        v.type = VAR_INT;
        // Negated as unsigned, because negating the smallest integer as signed would overflow; 5
        // becomes -5 and 0x80000000 stays as it is.
        v.u.intValue = static_cast<int32_t>(0u - n->field[0]);
        out->pos = static_cast<int32_t>(n->field[1]);
        return true;
    case NODE_MINUS_FLOAT: {
        float f;
        std::memcpy(&f, &n->field[0], 4);
        v.type = VAR_FLOAT;
        v.u.floatValue = -f;
        out->pos = static_cast<int32_t>(n->field[1]);
        return true;
    }
    case NODE_STRING:
    case NODE_ISTRING:
        v.type = n->kind == NODE_STRING ? VAR_STRING : VAR_LOCALIZED_STRING;
        // The string is borrowed from the tree: no reference is added and owned stays false.
        v.u.stringValue = n->field[0];
        out->pos = static_cast<int32_t>(n->field[1]);
        return true;
    case NODE_UNDEFINED:
        v.type = VAR_UNDEFINED;
        out->pos = static_cast<int32_t>(n->field[0]);
        return true;
    case NODE_FALSE:
    case NODE_TRUE:
        v.type = VAR_INT;
        v.u.intValue = n->kind == NODE_TRUE;
        out->pos = static_cast<int32_t>(n->field[0]);
        return true;
    case NODE_EXPRESSION_LIST: {
        // This list has no empty head entry, so counting starts at its first element.
        ScriptListEntry *head = Scr_WordPtr<ScriptListEntry>(*Scr_WordPtr<ScriptNodeWord>(n->field[0]));
        int count = 0;
        for (ScriptListEntry *e = head; e; e = e->next)
            count++;
        // A single element is just a parenthesised expression and takes the value of what it
        // holds.
        if (count == 1)
        {
            bool owned;
            return EvalConstantOperand(instance, Scr_WordPtr<ScriptPair>(head->value)->first, out, &owned);
        }
        // Three elements form a vector; any other count is not a constant.
        if (count != 3)
            return false;
        float components[3];
        int index = 2;  // the list holds z first
        for (ScriptListEntry *e = head; e; e = e->next, index--)
        {
            auto *pair = Scr_WordPtr<ScriptPair>(e->value);
            ScriptConstant k;
            bool owned = false;
            // Nothing needs releasing here, since the components gathered so far are plain
            // numbers.
            if (!EvalConstantOperand(instance, pair->first, &k, &owned))
                return false;
            if (k.value.type == VAR_INT)
                components[index] = static_cast<float>(k.value.u.intValue);
            else if (k.value.type == VAR_FLOAT)
                components[index] = k.value.u.floatValue;
            else
            {
                // A constant of the wrong type is reported as an error at the component's own
                // position, unlike a component that is merely not constant.
                Scr_ReportCompileError(instance, static_cast<int32_t>(pair->second), "type %s is not a float",
                                       Scr_TypeName(k.value.type));
                if (owned)
                    Scr_ReleaseValue(instance, k.value.type, k.value.u);
                return false;
            }
        }
        v.type = VAR_VECTOR;
        // The vector is newly created, so it is marked as owned, unlike the literals above.
        v.u.vectorValue = Scr_NewVector(instance, components[0], components[1], components[2]);
        out->pos = static_cast<int32_t>(n->field[1]);
        out->owned = true;
        return true;
    }
    default:
        return false;
    }
}
