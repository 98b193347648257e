// The parse tree's node arena: one per script instance, bump-allocated in
// 64 KB blocks and destroyed as a whole once the file is compiled.
#include "script/scr_local.h"

#include "universal/com_memory.h"

#include <vector>

namespace
{
// Builds the parse tree out of small arena allocations and keeps account of the string references
// its tokens hold. Nodes, lists and pairs are never freed one by one; they live until the
// instance's arena is destroyed. One string tracker serves all instances, so it follows a single
// parse at a time: it is begun, fed with references as they are taken, replaced or consumed, and
// then either gives the remainder back or simply ends.
constexpr int NODE_ARENA_BLOCK_SIZE = 65536;
constexpr int NODE_ARENA_CATEGORY = 0;
HunkUserArena *scr_nodeArena[SCRIPT_INSTANCE_COUNT];

// The string references of the current parse and its compile: one entry per
// reference, with the position of its token.
struct TreeString
{
    uint32_t stringIndex;
    int32_t pos;
};
struct TreeStrings
{
    int instance = 0;
    bool active = false;
    int32_t consumedThrough = -1;  // tokens at or before it may have been consumed
    std::vector<TreeString> taken;
} scr_treeStrings;

void *NodeAlloc(int instance, int size)
{
    // The arena is created on first use, so the builders below need no earlier init call.
    if (!scr_nodeArena[instance])
        Scr_InitAllocNode(instance);
    return Hunk_UserAlloc(scr_nodeArena[instance], size, 4);
}
}  // namespace

void Scr_InitAllocNode(int instance)
{
    // Drops the earlier arena first, since its pointer is about to be overwritten. Nodes built
    // before this call are invalid afterwards.
    Scr_ShutdownAllocNode(instance);
    scr_nodeArena[instance] =
        Hunk_CreateUserArena(NODE_ARENA_BLOCK_SIZE, "Scr_InitAllocNode", false, false, false, NODE_ARENA_CATEGORY);
}

void Scr_ShutdownAllocNode(int instance)
{
    if (!scr_nodeArena[instance])
        return;
    Hunk_DestroyUserArena(scr_nodeArena[instance]);
    scr_nodeArena[instance] = nullptr;
}

bool Scr_HasNodeArena(int instance) { return scr_nodeArena[instance] != nullptr; }

ScriptNode *Scr_NewNode(int instance, int32_t kind, std::initializer_list<ScriptNodeWord> fields)
{
    const int count = static_cast<int>(fields.size());
    // Four bytes for the kind and four per field: a node with three fields takes 16 bytes.
    auto *node = static_cast<ScriptNode *>(NodeAlloc(instance, 4 + 4 * count));
    node->kind = kind;
    int i = 0;
    for (ScriptNodeWord w : fields)
        node->field[i++] = w;
    return node;
}

ScriptOrderedList *Scr_NewList(int instance, ScriptNodeWord value)
{
    auto *entry = static_cast<ScriptListEntry *>(NodeAlloc(instance, sizeof(ScriptListEntry)));
    entry->value = value;
    entry->next = nullptr;
    auto *list = static_cast<ScriptOrderedList *>(NodeAlloc(instance, sizeof(ScriptOrderedList)));
    list->first = entry;
    list->last = entry;
    return list;
}

// Needs a list with at least one entry, because it writes through the tail; Scr_NewList guarantees
// that.
ScriptOrderedList *Scr_ListAppend(int instance, ScriptOrderedList *list, ScriptNodeWord value)
{
    auto *entry = static_cast<ScriptListEntry *>(NodeAlloc(instance, sizeof(ScriptListEntry)));
    entry->value = value;
    entry->next = nullptr;
    list->last->next = entry;
    list->last = entry;
    return list;
}

ScriptNodeWord Scr_ListPrepend(int instance, ScriptNodeWord value, ScriptNodeWord list)
{
    auto *header = Scr_WordPtr<ScriptNodeWord>(list);
    auto *entry = static_cast<ScriptListEntry *>(NodeAlloc(instance, sizeof(ScriptListEntry)));
    entry->value = value;
    // Take the old head before the header word is overwritten, or the entry would link to itself.
    entry->next = Scr_WordPtr<ScriptListEntry>(*header);
    *header = Scr_Word(entry);
    return list;
}

ScriptPair *Scr_NewPair(int instance, ScriptNodeWord first, ScriptNodeWord second)
{
    auto *pair = static_cast<ScriptPair *>(NodeAlloc(instance, sizeof(ScriptPair)));
    pair->first = first;
    pair->second = second;
    return pair;
}

// Splices in constant time without copying. Both headers then share entries, so the second must
// not be appended to or joined again.
ScriptOrderedList *Scr_ListConcat(ScriptOrderedList *first, ScriptOrderedList *second)
{
    first->last->next = second->first;
    first->last = second->last;
    return first;
}

void Scr_TreeStringsBegin(int instance, bool track)
{
    scr_treeStrings.instance = instance;
    scr_treeStrings.active = track;
    scr_treeStrings.consumedThrough = -1;
    scr_treeStrings.taken.clear();
}

// Zero is not recorded. A string taken twice gets two entries, one for each reference.
void Scr_TreeStringTaken(uint32_t stringIndex, int32_t pos)
{
    if (scr_treeStrings.active && stringIndex)
        scr_treeStrings.taken.push_back({stringIndex, pos});
}

// Changes only the newest match and keeps its position: with 5, 7, 5 recorded, replacing 5 by 9
// leaves 5, 7, 9.
void Scr_TreeStringReplaced(uint32_t taken, uint32_t replacement)
{
    if (!scr_treeStrings.active)
        return;
    // The token replaced is one of the latest.
    for (auto it = scr_treeStrings.taken.rbegin(); it != scr_treeStrings.taken.rend(); ++it)
    {
        if (it->stringIndex == taken)
        {
            it->stringIndex = replacement;
            return;
        }
    }
}

// Removes a single entry, the oldest match beyond the consumed mark. With string 5 at positions 10
// and 40 and the mark at 20, the entry at 40 goes.
void Scr_TreeStringConsumed(uint32_t stringIndex)
{
    if (!scr_treeStrings.active)
        return;
    for (auto it = scr_treeStrings.taken.begin(); it != scr_treeStrings.taken.end(); ++it)
    {
        if (it->stringIndex == stringIndex && it->pos > scr_treeStrings.consumedThrough)
        {
            scr_treeStrings.taken.erase(it);
            return;
        }
    }
}

// The mark only rises, so a late call with a smaller position cannot bring entries back into play.
void Scr_TreeStringsConsumedThrough(int32_t pos)
{
    if (pos > scr_treeStrings.consumedThrough)
        scr_treeStrings.consumedThrough = pos;
}

void Scr_TreeStringsGiveBack()
{
    if (scr_treeStrings.active)
    {
        for (const TreeString &entry : scr_treeStrings.taken)
        {
            // Entries up to the mark may have lost their reference already, and releasing them
            // here could drop it twice.
            if (entry.pos > scr_treeStrings.consumedThrough)
                Scr_StringRelease(scr_treeStrings.instance, entry.stringIndex);
        }
    }
    Scr_TreeStringsEnd();
}

// Forgets the entries without releasing them, unlike Scr_TreeStringsGiveBack.
void Scr_TreeStringsEnd()
{
    scr_treeStrings.active = false;
    scr_treeStrings.consumedThrough = -1;
    scr_treeStrings.taken.clear();
}
