// Anim trees: the trees that scripts name with #using_animtree and engine
// code names directly, the slots waiting for animation values, the parse of
// "animtrees/%s.atr" that keeps only what is used, the build of each tree's
// animation set and the built-in arguments that carry animations.
#include "script/scr_local.h"

#include "animation/animation.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Turns the animation names that scripts and engine code use into packed numbers, building an
// animation set for each tree that is named. Scr_BeginAnimTreePass opens a pass; naming a tree
// then gives it an index on its side and a references object, and each use of an animation links
// its slot onto a waiting list there. Scr_LoadAnimTrees comes after the uses are collected: it
// parses each .atr file, prunes it against the references, builds the set and overwrites the
// waiting slots. The functions for built-in arguments later take those numbers apart against the
// trees of side 1. The state is kept per script instance in scr_animTree and scr_atrParse.
AnimTreeState scr_animTree[SCRIPT_INSTANCE_COUNT];

namespace
{
constexpr int ATR_LOOPSYNC = 1;
constexpr int ATR_NONLOOPSYNC = 2;
constexpr int ATR_COMPLETE = 8;
constexpr int ATR_ADDITIVE = 16;
constexpr int ATR_FORCELOAD = 40;  // loads everything below it, and is complete
// ATR_FORCELOAD is 32 + 8, so testing against the whole value would also match a block that is
// only "complete". This bit alone tells the two apart.
constexpr int ATR_FORCELOAD_BIT = 32;
// Index 0 means "no tree", so one slot of each side is never given out.
constexpr int MAX_TREES_PER_SIDE = SCR_ANIMTREE_SLOTS - 1;

struct AnimTreeParseState
{
    const char *atrText;  // error positions count from here
    const char *cursor;
    uint32_t treeVars[SCR_ANIMTREE_SIDES][SCR_ANIMTREE_SLOTS];  // the treeNames child of each index
    // While set, names that nothing references are kept as well.
    bool animCheck;
};
AnimTreeParseState scr_atrParse[SCRIPT_INSTANCE_COUNT];

// The two children of a tree's entry object: its references object until
// the tree is built, then its animation set.
const uint32_t ENTRY_REFERENCES = Scr_IndexName(0);
// The presence of this child marks the tree as built; a second parse of it returns at once.
const uint32_t ENTRY_ANIMSET = Scr_IndexName(1);
// Element 0 of a block's node object: the block's property flags.
const uint32_t BLOCK_FLAGS = Scr_IndexName(0);

// The walks of a block count on its flags element falling outside this range; otherwise it would
// be taken for an animation.
bool IsStringName(uint32_t name) { return name >= 1 && name <= 0xFFFF; }

// Gives 0 for a missing child and for one that holds no object, so a Scr_FindChild result can be
// passed straight in. In a parsed tree, 0 marks a leaf animation and anything else is a block.
uint32_t ChildObject(int instance, uint32_t child)
{
    if (!child || Scr_ChildType(instance, child) != VAR_OBJECT)
        return 0;
    return Scr_ChildValue(instance, child);
}

// The id is zeroed at the end, so a repeated call does nothing.
void FreeObject(int instance, uint32_t *id)
{
    if (!*id)
        return;
    Scr_ClearChildren(instance, *id);
    Scr_DropObjectRef(instance, *id);
    *id = 0;
}

// Children with a string name, oldest first.
std::vector<uint32_t> NamedChildren(int instance, uint32_t object)
{
    std::vector<uint32_t> children;
    // Siblings are linked from the newest back, so the list is gathered in reverse and turned
    // round on return. Animation indices follow this order, which is that of the file.
    for (uint32_t c = Scr_NewestChild(instance, object); c; c = Scr_OlderSibling(instance, c))
        if (IsStringName(Scr_ChildName(instance, c)))
            children.push_back(c);
    return std::vector<uint32_t>(children.rbegin(), children.rend());
}

// Keeps a raw pointer in a script variable. Both the heads of the waiting lists and the finished
// XAnimSet are stored this way, and readers cast the value back.
void SetCodePos(int instance, uint32_t child, const void *address)
{
    ScriptValue value;
    value.type = VAR_CODEPOS;
    value.u.codePosValue = static_cast<const char *>(address);
    Scr_StoreChildValue(instance, child, &value);
}

// Puts a slot at the head of the name's waiting list; the slot holds the
// address of the next one, 0 at the end.
void AddWaitingSlot(int instance, uint32_t references, uint32_t name, void *slot)
{
    // Uses A and then B of one name leave the child pointing at B, B holding the address of A, and
    // A holding 0.
    uint32_t child = Scr_FindChild(instance, references, name);
    uint32_t next = 0;
    if (!child)
        child = Scr_NewChild(instance, references, name);
    else
        next = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Scr_ChildScriptValue(instance, child).u.codePosValue));
    // The link lives in the slot's own four bytes until the slot is resolved, so slot addresses
    // must fit 32 bits. The copy also works for a slot that is not aligned.
    std::memcpy(slot, &next, 4);
    SetCodePos(instance, child, slot);
}

// Ignores case. 0 stands for an unknown word, which works because no property has the value 0.
int PropertyFlag(const char *token)
{
    static const struct
    {
        const char *name;
        int flag;
    } properties[] = {
        {"loopsync", ATR_LOOPSYNC}, {"nonloopsync", ATR_NONLOOPSYNC}, {"complete", ATR_COMPLETE},
        {"additive", ATR_ADDITIVE}, {"forceload", ATR_FORCELOAD},
    };
    for (const auto &p : properties)
        if (!I_CompareCaseless(token, p.name))
            return p.flag;
    return 0;
}

// A parse error of an .atr file: reported once the parse session is closed.
struct AtrFail
{
    std::string message;
    int32_t pos;
};

// Tells the caller what stopped the block, since the right answer depends on the level: the file's
// top level must run to the end of the text, a nested block must meet its "}".
enum class BlockEnd
{
    AtEnd,
    Closed,
};

// A recursive parser that prunes while it reads: a name is stored as a child of its block and
// removed again once it proves unwanted. Syntax errors leave as an AtrFail exception, which
// Scr_AnimTreeParse catches.
class AtrParser
{
public:
    AtrParser(int instance, uint32_t references) : instance_(instance), references_(references) {}

    // Reads entries into node until "}" or the end of the text. The name read last stays open as
    // current, because only the next token shows whether it is a leaf or the head of a block. With
    // forced set, nothing below is pruned.
    BlockEnd Block(uint32_t node, bool keepIfEmpty, bool loop, bool forced)
    {
        AnimTreeParseState &state = scr_atrParse[instance_];
        uint32_t current = 0;
        uint32_t currentName = 0;
        bool droppable = false;
        // Settles the open name as a leaf, removing it if nothing wants it. For "a" followed by
        // "b", reading "b" is what decides about "a".
        auto dropCurrent = [&] {
            if (current && droppable)
                Scr_RemoveChild(instance_, node, currentName);
            current = 0;
        };
        BlockEnd end;
        for (;;)
        {
            const std::string token = Com_ReadToken(&state.cursor);
            // Must come before the identifier test, because Scr_IsIdentifier accepts an empty
            // text.
            if (token.empty())
            {
                end = BlockEnd::AtEnd;
                break;
            }
            if (Scr_IsIdentifier(token.c_str()))
            {
                // The previous name is settled before the duplicate test, so that test sees only
                // the names kept so far in this block.
                dropCurrent();
                currentName = Scr_InternLowercaseString(token.c_str(), SL_USER_LOADPASS, instance_);
                if (Scr_FindChild(instance_, node, currentName))
                    Fail("duplicate animation");
                current = Scr_GetOrCreateChildId(instance_, node, currentName);
                // A name stays if a block above forces it, if something references it, or if
                // animCheck is on. A droppable name that opens a block can still survive through
                // what the block contains.
                droppable = !forced && !Scr_FindChild(instance_, references_, currentName) && !state.animCheck;
                // Only ":" and properties may follow a name on its line. A "{" there is a bad
                // token; it has to come on a later line.
                const std::string rest = Com_ReadTokenOnLine(&state.cursor);
                if (rest.empty())
                    continue;
                if (Scr_IsIdentifier(rest.c_str()))
                    Fail("FIXME: aliases not yet implemented");
                if (rest != ":")
                    Fail("bad token");
                // Properties add up: ": loopsync complete" gives 1 | 8 = 9.
                int flags = 0;
                for (;;)
                {
                    const std::string property = Com_ReadTokenOnLine(&state.cursor);
                    if (property.empty())
                        break;
                    const int flag = PropertyFlag(property.c_str());
                    if (!flag)
                        Fail("unknown anim property");
                    flags |= flag;
                }
                if (std::string(Com_ReadToken(&state.cursor)) != "{")
                    Fail("properties cannot be applied to primitive animations");
                SubBlock(node, &current, currentName, droppable, flags, forced);
                continue;
            }
            if (token[0] == '}')
            {
                if (token.size() > 1)
                    Fail("bad token");
                if (Com_ReadTokenOnLine(&state.cursor)[0])
                    Fail("token not allowed after '}'");
                end = BlockEnd::Closed;
                break;
            }
            if (token[0] == '{')
            {
                if (token.size() > 1)
                    Fail("bad token");
                // A block without properties. If no name is open, for instance straight after a
                // "}", SubBlock rejects it.
                SubBlock(node, &current, currentName, droppable, 0, forced);
                continue;
            }
            Fail("bad token");
        }
        // The last name of a block has no successor to settle it, so that is done here.
        dropCurrent();
        // A block that must stay but ended up with no entries gets one placeholder leaf,
        // "void_loop" if it has loopsync and "void" if not. The root is always parsed with
        // keepIfEmpty, so a built tree has at least one animation below its root.
        if (keepIfEmpty && NamedChildren(instance_, node).empty())
            Scr_NewChild(instance_, node,
                         Scr_InternLowercaseString(loop ? "void_loop" : "void", SL_USER_LOADPASS, instance_));
        return end;
    }

    // The position is the offset of the last token from the start of the text, or 0 when no usable
    // token start is known. It throws instead of reporting because the parse session is still open
    // at this point.
    [[noreturn]] void Fail(const char *message)
    {
        const char *start = scr_atrParse[instance_].atrText;
        const char *at = Com_LastTokenStart();
        throw AtrFail{message, at && at >= start ? static_cast<int32_t>(at - start) : 0};
    }

private:
    // The block of the current animation, just opened by "{".
    void SubBlock(uint32_t node, uint32_t *current, uint32_t currentName, bool droppable, int flags, bool forced)
    {
        AnimTreeParseState &state = scr_atrParse[instance_];
        if (Com_ReadTokenOnLine(&state.cursor)[0])
            Fail("token not allowed after '{'");
        if (!*current)
            Fail("no animation specified for this block");
        // Blocks nest by recursion here and in every later walk of the tree.
        if (depth_ == SCR_MAX_PARSE_DEPTH)
            Fail("blocks nested too deeply");
        // The destructor lowers the depth on every way out, including an exception from a nested
        // block.
        struct Level
        {
            int &depth;
            ~Level() { depth--; }
        } level{++depth_};
        const uint32_t block = Scr_ChildArray(instance_, *current);
        // "forceload" keeps everything below even if nothing references the block itself.
        // "complete" does so only for a block that is wanted in its own right; below an
        // unreferenced one, pruning goes on as usual.
        const bool blockForced = forced || (flags & ATR_FORCELOAD_BIT) || ((flags & ATR_COMPLETE) && !droppable);
        if (Block(block, !droppable, (flags & ATR_LOOPSYNC) != 0, blockForced) == BlockEnd::AtEnd)
            Fail("unexpected end of file");
        // An unreferenced block stays when anything below it survived, since that entry needs its
        // parents. An empty one is removed along with its name, so pruning works from the
        // innermost blocks outwards.
        if (!NamedChildren(instance_, block).empty())
        {
            ScriptValue value;
            value.type = VAR_INT;
            value.u.intValue = flags;
            Scr_StoreChildValue(instance_, Scr_GetOrCreateChildId(instance_, block, BLOCK_FLAGS), &value);
        }
        else
            Scr_RemoveChild(instance_, node, currentName);
        *current = 0;
    }

    int instance_;
    uint32_t references_;
    int depth_ = 0;
};

// A leaf counts 1, and a node with entries counts their sum plus 1 for itself. A root with leaf
// "a" and a block "b" of "c" and "d" gives 1 + (2 + 1) + 1 = 5. The total must match the indices
// that TreeBuilder::Build hands out, because it sizes the set.
int CountEntries(int instance, uint32_t node)
{
    int sum = 0;
    for (uint32_t child : NamedChildren(instance, node))
    {
        const uint32_t block = ChildObject(instance, child);
        sum += block ? CountEntries(instance, block) : 1;
    }
    return sum ? sum + 1 : 0;
}

void *AllocPartsFromHunk(int size) { return Hunk_AllocAlign(size, 4); }

void LoadLeafParts(int instance, uint32_t node)
{
    for (uint32_t child : NamedChildren(instance, node))
    {
        if (const uint32_t block = ChildObject(instance, child))
            LoadLeafParts(instance, block);
        else
            XAnim_FindPartsOrDefault(Scr_StringText(Scr_ChildName(instance, child), instance), AllocPartsFromHunk);
    }
}

// Builds one tree's animation set from its parsed file and writes the
// animation values into the slots waiting for them.
class TreeBuilder
{
public:
    TreeBuilder(int instance, int treeIndex, const char *treeName, uint32_t references, XAnimSet *set, bool checksum)
        : instance_(instance), treeIndex_(treeIndex), treeName_(treeName), references_(references), set_(set),
          checksum_(checksum)
    {}

    // Gives the node's children one unbroken range of indices from firstChild, places deeper
    // blocks after that range, and returns the first index still free. For a root with "a" and "b"
    // {"c", "d"}, "a" is 1, "b" is 2, "c" and "d" are 3 and 4, and the call returns 5, equal to
    // CountEntries.
    int Build(uint32_t node, const char *name, int index, int firstChild, int flags)
    {
        const std::vector<uint32_t> children = NamedChildren(instance_, node);
        const int count = static_cast<int>(children.size());
        uint32_t &checksum = scr_instance[instance_].checksum;
        // Folds the node's index, first child, child count and low 16 flag bits into the
        // instance's running checksum. Names are not included. The result depends on the order of
        // the walk, so changing that order changes the checksum.
        if (checksum_)
            checksum = (((checksum * 31 + static_cast<uint32_t>(index)) * 31 + static_cast<uint32_t>(firstChild)) * 31 +
                        static_cast<uint32_t>(count)) *
                           31 +
                       static_cast<uint32_t>(flags & 0xFFFF);
        XAnimBlend(set_, index, name, firstChild, count, flags);
        int next = firstChild + count;
        int childIndex = firstChild;
        // The first sweep takes leaves and ordinary blocks, the second additive blocks, so
        // additive ones get the highest indices among their siblings. For "a", an additive block
        // "x" and "b", starting at 1, the indices are a = 1, b = 2, x = 3.
        for (int sweep = 0; sweep < 2; sweep++)
        {
            for (uint32_t child : children)
            {
                const uint32_t childName = Scr_ChildName(instance_, child);
                const char *text = Scr_StringText(childName, instance_);
                if (const uint32_t block = ChildObject(instance_, child))
                {
                    const uint32_t flagsChild = Scr_FindChild(instance_, block, BLOCK_FLAGS);
                    const int blockFlags = flagsChild && Scr_ChildType(instance_, flagsChild) == VAR_INT
                                               ? static_cast<int>(Scr_ChildValue(instance_, flagsChild))
                                               : 0;
                    if (((blockFlags & ATR_ADDITIVE) ? 1 : 0) != sweep)
                        continue;
                    // The returned index is where the next block's children start, which keeps the
                    // ranges of sibling blocks from overlapping.
                    next = Build(block, text, childIndex, next, blockFlags);
                }
                else
                {
                    if (sweep != 0)
                        continue;
                    if (checksum_)
                        checksum = checksum * 31 + static_cast<uint32_t>(childIndex);
                    XAnimCreate(set_, childIndex, text);
                }
                // Blocks are resolved too, so a whole block can be referenced by name just like a
                // single animation.
                Resolve(childName, childIndex);
                childIndex++;
            }
        }
        return next;
    }

    // Walks the name's waiting list and replaces each link with the packed animation value. A name
    // without a references child has no slots waiting and is skipped.
    void Resolve(uint32_t name, int index)
    {
        if (!name)
            return;
        const uint32_t child = Scr_FindChild(instance_, references_, name);
        if (!child)
            return;
        char *slot = const_cast<char *>(Scr_ChildScriptValue(instance_, child).u.codePosValue);
        // A null head means the name was already resolved in this tree. The parser catches repeats
        // only within one block; this catches a referenced name that appears in two different
        // blocks.
        if (!slot)
            Com_RaiseError(ERR_DROP, "\025duplicate animation '%s' in 'animtrees/%s.atr'",
                           Scr_StringText(name, instance_), treeName_);
        // Tree 3 and entry 5 pack to 0x00030005, so an entry index has to fit 16 bits.
        const uint32_t value = (static_cast<uint32_t>(treeIndex_) << 16) | static_cast<uint32_t>(index);
        while (slot)
        {
            uint32_t next;
            // The link has to be read before the value is written, since both use the same four
            // bytes.
            std::memcpy(&next, slot, 4);
            std::memcpy(slot, &value, 4);
            slot = reinterpret_cast<char *>(static_cast<uintptr_t>(next));
        }
        // The child stays with a null head: the duplicate test needs it, and the check after the
        // build reads it as "defined".
        SetCodePos(instance_, child, nullptr);
    }

private:
    int instance_;
    int treeIndex_;
    // Borrowed from the caller, whose string must outlive the builder.
    const char *treeName_;
    uint32_t references_;
    XAnimSet *set_;
    bool checksum_;
};

// The parse session and the current source of one .atr file, closed and
// restored however the parse ends.
class AtrScope
{
public:
    explicit AtrScope(int instance) : instance_(instance) { Scr_PushCurrentSource(instance); }
    ~AtrScope()
    {
        // Does nothing if the session was never opened, or was already closed by the error path.
        CloseSession();
        Scr_PopCurrentSource(instance_);
    }
    AtrScope(const AtrScope &) = delete;
    AtrScope &operator=(const AtrScope &) = delete;

    void OpenSession()
    {
        Com_BeginParseSession("Scr_AnimTreeParse");
        sessionOpen_ = true;
    }
    void CloseSession()
    {
        if (sessionOpen_)
            Com_EndParseSession();
        sessionOpen_ = false;
    }

private:
    int instance_;
    bool sessionOpen_ = false;
};

void RaiseTreeLimit(const char *treeName)
{
    Com_RaiseError(ERR_DROP, "\025too many anim trees: '%s' would be tree %d of one side (at most %d)", treeName,
                   MAX_TREES_PER_SIDE + 1, MAX_TREES_PER_SIDE);
}
}  // namespace

// Letters, digits and underscores in any order, so a leading digit passes and so does an empty
// text. The cast is needed because isalnum is undefined for negative char values.
bool Scr_IsIdentifier(const char *text)
{
    for (const char *p = text; *p; p++)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_')
            return false;
    return true;
}

void Scr_BeginAnimTreePass(int instance, int side)
{
    AnimTreeState &state = scr_animTree[instance];
    state.animTreePassActive = 1;
    // Lookups in treeVars run from 1 to this count, so entries of an earlier pass are out of reach
    // without being cleared.
    state.treeCount[side] = 0;
    // The sets of the previous pass may live in memory that went with its
    // level: no index of this side may reach them any more.
    for (int i = 0; i < SCR_ANIMTREE_SLOTS; i++)
    {
        state.trees[side][i] = nullptr;
        state.treeNameTexts[side][i][0] = 0;
    }
    FreeObject(instance, &state.treeNames);
    state.treeNames = Scr_NewArray(instance);
    // An error raised in the middle of a build leaves its parse root behind; it is freed here.
    FreeObject(instance, &state.parseRoot);
}

// Finds or creates the tree's entry and returns the object that collects its waiting slots. The
// canonical string is held for the length of the call, so every way out must release it, including
// those that raise an error.
uint32_t Scr_GetAnimTreeReferences(int instance, const char *treeName, int side, int *treeIndex)
{
    AnimTreeState &state = scr_animTree[instance];
    AnimTreeParseState &parse = scr_atrParse[instance];
    if (!state.treeNames)
        Com_RaiseError(ERR_DROP, "\025anim tree '%s' named outside a load pass", treeName);
    const ScriptString canonical = Scr_CanonicalFileName(instance, treeName);
    if (std::strlen(Scr_StringText(canonical, instance)) > SCR_ANIMTREE_MAX_NAME)
    {
        Scr_StringRelease(instance, canonical);
        Com_RaiseError(ERR_DROP, "\025anim tree name '%s' is longer than %d characters", treeName,
                       SCR_ANIMTREE_MAX_NAME);
    }
    uint32_t child = Scr_FindChild(instance, state.treeNames, canonical);
    // Stays 0 if the name is known but not listed for this side.
    int index = 0;
    if (child)
    {
        for (int i = 1; i <= state.treeCount[side]; i++)
        {
            if (parse.treeVars[side][i] == child)
            {
                index = i;
                break;
            }
        }
    }
    else
    {
        if (state.treeCount[side] >= MAX_TREES_PER_SIDE)
        {
            Scr_StringRelease(instance, canonical);
            RaiseTreeLimit(treeName);
        }
        child = Scr_NewChild(instance, state.treeNames, canonical);
        // Counting up before use makes the first tree index 1.
        index = ++state.treeCount[side];
        parse.treeVars[side][index] = child;
    }
    const uint32_t entry = Scr_ChildArray(instance, child);
    const uint32_t references = Scr_ChildArray(instance, Scr_GetOrCreateChildId(instance, entry, ENTRY_REFERENCES));
    Scr_StringRelease(instance, canonical);
    if (treeIndex)
        *treeIndex = index;
    return references;
}

// Works on side 1 while com_svRunning is set and on side 0 otherwise. A malformed name is a
// compile error on side 1 but is silently ignored on side 0.
void Scr_UsingAnimTree(int instance, const char *treeName, int32_t sourcePos)
{
    const bool valid = Scr_IsIdentifier(treeName);
    int side = 0;
    if (Dvar_GetBool(com_svRunning))
    {
        if (!valid)
        {
            Scr_ReportCompileError(instance, sourcePos, "bad anim tree name");
            return;
        }
        side = 1;
    }
    else if (!valid)
        return;
    AnimTreeState &state = scr_animTree[instance];
    // Scr_GetAnimTreeReferences enforces the same limits by raising an error. Testing them here
    // first turns a script's mistake into a compile error with a source position.
    if (std::strlen(treeName) > SCR_ANIMTREE_MAX_NAME)
    {
        Scr_ReportCompileError(instance, sourcePos, "anim tree name '%s' is longer than %d characters", treeName,
                               SCR_ANIMTREE_MAX_NAME);
        return;
    }
    // Looks the name up without creating a string. A tree that is already known passes even when
    // the side is full, because it takes no new index.
    const ScriptString known = Scr_FindLowercaseString(treeName, instance);
    if ((!known || !state.treeNames || !Scr_FindChild(instance, state.treeNames, known)) &&
        state.treeCount[side] >= MAX_TREES_PER_SIDE)
    {
        Scr_ReportCompileError(instance, sourcePos, "too many anim trees (at most %d)", MAX_TREES_PER_SIDE);
        return;
    }
    int index = 0;
    state.usingAnimTree = Scr_GetAnimTreeReferences(instance, treeName, side, &index);
    state.usingAnimTreeIndex = index;
}

// The slot must stay where it is until the tree is built: its address goes into the list and it is
// written to later.
void Scr_AddAnimationUse(int instance, uint32_t *slot, uint32_t animName, int32_t sourcePos)
{
    const AnimTreeState &state = scr_animTree[instance];
    if (!state.usingAnimTree)
    {
        Scr_ReportCompileError(instance, sourcePos, "#using_animtree was not specified");
        return;
    }
    AddWaitingSlot(instance, state.usingAnimTree, animName, slot);
}

// From here on an animation use is a compile error until another tree is chosen.
void Scr_ClearUsingAnimTree(int instance)
{
    scr_animTree[instance].usingAnimTree = 0;
    scr_animTree[instance].usingAnimTreeIndex = 0;
}

uint32_t Scr_UsingAnimTreeReferences(int instance) { return scr_animTree[instance].usingAnimTree; }

int Scr_UsingAnimTreeIndex(int instance) { return scr_animTree[instance].usingAnimTreeIndex; }

void Scr_AddAnimReference(int instance, const char *treeName, const char *animName, void *slot, int side)
{
    // The parser lowercases names as well, so a reference and a file entry meet under the same
    // string id.
    const ScriptString name = Scr_InternLowercaseString(animName, 0, instance);
    const uint32_t references = Scr_GetAnimTreeReferences(instance, treeName, side, nullptr);
    AddWaitingSlot(instance, references, name, slot);
    Scr_StringRelease(instance, name);
}

void Scr_LoadAnimTrees(int instance, ScriptAnimAllocFn alloc, int side, bool checksum)
{
    // Trees are handled in the order they were named, which also fixes the order in which they
    // enter the checksum.
    for (int t = 1; t <= scr_animTree[instance].treeCount[side]; t++)
        Scr_AnimTreeParse(instance, t, alloc, side, checksum);
}

// Parses and builds one tree: read the file into parseRoot, count the entries, create the set,
// fill it while resolving slots, then check that no slot is still waiting. A syntax error is
// reported and leaves the tree's set null, while a missing file or an undefined animation raises
// an error.
void Scr_AnimTreeParse(int instance, int treeIndex, ScriptAnimAllocFn alloc, int side, bool checksum)
{
    AnimTreeState &state = scr_animTree[instance];
    AnimTreeParseState &parse = scr_atrParse[instance];
    if (treeIndex < 1 || treeIndex > state.treeCount[side])
        return;
    const uint32_t treeChild = parse.treeVars[side][treeIndex];
    const std::string treeName = Scr_StringText(Scr_ChildName(instance, treeChild), instance);
    const uint32_t entry = ChildObject(instance, treeChild);
    if (Scr_FindChild(instance, entry, ENTRY_ANIMSET))
        return;
    const uint32_t references = ChildObject(instance, Scr_FindChild(instance, entry, ENTRY_REFERENCES));
    if (!references)
    {
        state.trees[side][treeIndex] = nullptr;
        return;
    }

    FreeObject(instance, &state.parseRoot);
    state.parseRoot = Scr_NewArray(instance);
    char path[SCR_ANIMTREE_PATH_SIZE];
    Com_FormatBuffer(path, sizeof(path), "animtrees/%s.atr", treeName.c_str());
    {
        AtrScope scope(instance);
        const char *text = Scr_LoadSourceText(instance, path, nullptr);
        if (!text)
            Com_RaiseError(ERR_DROP, "unknown anim tree '%s'", treeName.c_str());
        scope.OpenSession();
        parse.atrText = text;
        parse.cursor = text;
        AtrParser parser(instance, references);
        try
        {
            // The top level has no opening brace, so ending on "}" means a stray one. Fail is
            // called inside the try so that it takes the same path as other syntax errors.
            if (parser.Block(state.parseRoot, true, false, false) == BlockEnd::Closed)
                parser.Fail("bad token");
        }
        catch (const AtrFail &fail)
        {
            scope.CloseSession();
            Hunk_ResetTempHigh();
            // Reported before scope is destroyed, while the .atr file is still the current source
            // that the position refers to.
            Scr_ReportCompileError(instance, fail.pos, "%s", fail.message.c_str());
            // Only recorded: the tree is not built.
            FreeObject(instance, &state.parseRoot);
            state.trees[side][treeIndex] = nullptr;
            return;
        }
        scope.CloseSession();
        parse.atrText = nullptr;
        parse.cursor = nullptr;
    }
    Hunk_ResetTempHigh();

    const int count = CountEntries(instance, state.parseRoot);
    XAnimSet *set = XAnimCreateAnims(treeName.c_str(), count, alloc);
    TreeBuilder builder(instance, treeIndex, treeName.c_str(), references, set, checksum);
    // The root is always entry 0 and is resolved first. A referenced animation that is itself
    // called "root" therefore ends in the duplicate error.
    builder.Resolve(Scr_FindString("root", instance), 0);
    // Without fast files, the parts of each leaf are looked up, or given a default, before the
    // build.
    if (!Dvar_GetBool(com_useFastFile))
        LoadLeafParts(instance, state.parseRoot);
    builder.Build(state.parseRoot, "root", 0, 1, 0);

    // Any list that still has a head belongs to a name the file does not define. The head is the
    // slot added last, so the message points at the latest use.
    for (uint32_t child : NamedChildren(instance, references))
    {
        const char *slot = Scr_ChildScriptValue(instance, child).u.codePosValue;
        if (!slot)
            continue;
        const char *message =
            Com_FormatTemp("animation '%s' not defined in anim tree '%s'",
                           Scr_StringText(Scr_ChildName(instance, child), instance), treeName.c_str());
        if (Scr_IsInProgram(instance, slot))
            Scr_ReportCompileErrorAtCodePos(instance, slot, "%s", message);
        Com_RaiseError(ERR_DROP, "\025%s", message);
    }

    // Only now can the references go, since the check above reads them. Storing the set under
    // ENTRY_ANIMSET then marks the tree as built.
    Scr_RemoveChild(instance, entry, ENTRY_REFERENCES);
    FreeObject(instance, &state.parseRoot);
    SetCodePos(instance, Scr_GetOrCreateChildId(instance, entry, ENTRY_ANIMSET), set);
    XAnim_SetupNodeSync(set);
    state.trees[side][treeIndex] = set;
    I_CopyBounded(state.treeNameTexts[side][treeIndex], treeName.c_str(), SCR_ANIMTREE_MAX_NAME + 1);
}

// Returns null if no pass has begun, if the name is unknown, or if the tree has not been built.
XAnimSet *Scr_FindAnimTree(int instance, const char *treeName)
{
    const AnimTreeState &state = scr_animTree[instance];
    if (!state.treeNames)
        return nullptr;
    const ScriptString canonical = Scr_CanonicalFileName(instance, treeName);
    const uint32_t entry = ChildObject(instance, Scr_FindChild(instance, state.treeNames, canonical));
    Scr_StringRelease(instance, canonical);
    const uint32_t built = entry ? Scr_FindChild(instance, entry, ENTRY_ANIMSET) : 0;
    if (!built)
        return nullptr;
    return reinterpret_cast<XAnimSet *>(const_cast<char *>(Scr_ChildScriptValue(instance, built).u.codePosValue));
}

// Looks at side 1 only. The range test matters because callers pass the upper half of an animation
// value unchecked.
XAnimSet *Scr_AnimTreeByIndex(int index, int instance)
{
    if (index < 1 || index >= SCR_ANIMTREE_SLOTS)
        return nullptr;
    return scr_animTree[instance].trees[1][index];
}

// Gives 0 for a set that is not listed. The set must not be null, as null would match an unused
// slot.
int Scr_AnimTreeIndex(const XAnimSet *set, int instance)
{
    for (int i = SCR_ANIMTREE_SLOTS - 1; i >= 1; i--)
        if (scr_animTree[instance].trees[1][i] == set)
            return i;
    return 0;
}

void Com_SetAnimCheck(int value, int instance) { scr_atrParse[instance].animCheck = value != 0; }

// Splits the packed value: 0x00030005 is entry 5 of tree 3. Returns null if that tree has no set
// or the entry lies past its end.
const char *Scr_AnimationDisplayName(int instance, uint32_t animation)
{
    const XAnimSet *set = Scr_AnimTreeByIndex(static_cast<int>(animation >> 16), instance);
    const int index = static_cast<int>(animation & 0xFFFF);
    if (!set || index >= XAnim_SetEntryCount(set))
        return nullptr;
    return XAnim_DisplayNameOfEntry(set, index);
}

// --- Built-in arguments ---------------------------------------------------------

namespace
{
// Argument 0 is at the top of the stack and later ones lie below it. The error message counts from
// 1.
ScriptValue *AnimArg(int index, int instance)
{
    ScriptVm &vm = scr_vm[instance];
    if (index < 0 || index >= vm.argCount)
    {
        Scr_RaiseInternalError(instance, Com_FormatTemp("parameter %d does not exist", index + 1), false);
        return nullptr;
    }
    return vm.stackTop - index;
}

// The argument becomes undefined and the message replaces any pending one.
void AnimArgError(int index, ScriptValue *arg, const char *message, int instance)
{
    // Copied first, because the message may sit in the temporary format buffer, which further
    // calls could overwrite.
    const std::string text = message;
    // Released before the type is overwritten; afterwards the value it held could no longer be
    // found.
    Scr_ReleaseScriptValue(instance, arg);
    arg->type = VAR_UNDEFINED;
    arg->u.intValue = 0;
    scr_instance[instance].errorArgIndex = static_cast<uint32_t>(index + 1);
    scr_instance[instance].errorMessage = nullptr;
    Scr_RaiseInternalError(instance, text.c_str(), false);
}

// The name a tree of side 1 was built under.
const char *TreeNameOf(const XAnimSet *set, int instance)
{
    const int index = set ? Scr_AnimTreeIndex(set, instance) : 0;
    return index ? scr_animTree[instance].treeNameTexts[1][index] : "";
}
}  // namespace

// Returns the packed animation value, or 0 after an error. If a tree is given, the animation's set
// must be the very set that tree was made from, compared by pointer; a null tree skips that check.
uint32_t Scr_ArgAnim(int index, const XAnimTree *tree, int instance)
{
    ScriptValue *arg = AnimArg(index, instance);
    if (!arg)
        return 0;
    if (arg->type != VAR_ANIMATION)
    {
        AnimArgError(index, arg, Com_FormatTemp("type %s is not an anim", Scr_TypeName(arg->type)), instance);
        return 0;
    }
    const uint32_t animation = arg->u.rawValue;
    if (tree)
    {
        const XAnimSet *own = Scr_AnimTreeByIndex(static_cast<int>(animation >> 16), instance);
        const XAnimSet *given = XAnim_AnimSetOfTree(tree);
        if (own != given)
        {
            const char *display = Scr_AnimationDisplayName(instance, animation);
            AnimArgError(index, arg,
                         Com_FormatTemp("anim '%s' in animtree '%s' does not belong to the entity's animtree '%s'",
                                        display ? display : "", TreeNameOf(own, instance), TreeNameOf(given, instance)),
                         instance);
            return 0;
        }
    }
    return animation;
}

// After an error it falls back to the first tree of side 1, which is null if that tree was not
// built.
XAnimSet *Scr_ArgAnimTree(int index, int instance)
{
    const AnimTreeState &state = scr_animTree[instance];
    ScriptValue *arg = AnimArg(index, instance);
    if (!arg)
        return state.trees[1][1];
    if (arg->type != VAR_INT)
    {
        AnimArgError(index, arg, Com_FormatTemp("type %s is not an animtree", Scr_TypeName(arg->type)), instance);
        return state.trees[1][1];
    }
    const int tree = arg->u.intValue;
    // An index within the count can still have no set, for example after a syntax error in its
    // file.
    if (tree < 1 || tree > state.treeCount[1] || !state.trees[1][tree])
    {
        AnimArgError(index, arg, "bad anim tree", instance);
        return state.trees[1][1];
    }
    return state.trees[1][tree];
}
