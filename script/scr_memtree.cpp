// The script memory tree: a buddy allocator over 65,536 nodes of 12 bytes per
// instance.  The free blocks of each size class form a tree that is a digital
// search tree on the block index and a heap on a priority derived from it;
// the priorities of the indexes 1 to 65,535 are the numbers 1 to 65,535, each
// once.  Such a tree is fixed by the set of its blocks, and all that
// allocation and freeing read of it is its head (the block of the highest
// priority) and whether a given buddy is in it.  So each class keeps its set
// as one bit per priority (is the block of that priority free?) with two
// summary levels: a buddy is looked up by its priority, and the head is
// found with three bit scans; nothing walks a tree.
#include "script/scr_local.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <cstring>

ScriptMemoryTree scr_memTree[SCRIPT_INSTANCE_COUNT];
MemTreeNode *MT_NodeBase[SCRIPT_INSTANCE_COUNT];

namespace
{
uint8_t mt_tz8[256];
uint8_t mt_pop8[256];
uint8_t mt_bitlen8[256];
// The block index of each priority (index 0 for priority 0, which none has).
uint16_t mt_indexOfPriority[MT_NODE_COUNT];
HunkUserArena *scr_scriptArena;

// Priority bits of one class: bit p of the leaves is set while the block of
// priority p is free; a bit of the middle level says that its leaf word is
// not zero, a bit of the top that its middle word is not.
struct PriorityBits
{
    uint32_t top[2];
    uint32_t middle[64];
    uint32_t leaves[MT_NODE_COUNT / 32];
};

// Everything one instance's classes keep besides the heads, in one place so
// that an operation reaches it from one base: a bit per class that has a
// free block, the priority of each head (0 for none) and each class's
// priority bits.
struct ClassBits
{
    uint32_t classesWithBlocks;
    uint32_t headPriority[MT_CLASS_COUNT];
    PriorityBits priority[MT_CLASS_COUNT];
};
ClassBits mt_classBits[SCRIPT_INSTANCE_COUNT];

// The priority of a block index: with m = 65536 - index, m less the bits set
// in its low 16 bits plus 2 to the power of its trailing zeros (m is 1 to
// 65,536, so those are what the tz8 table gives for its low byte, plus its
// high byte's when the low byte is 0).
inline uint32_t MT_PriorityOf(uint32_t index)
{
    const uint32_t m = 65536 - index;
    const uint32_t pop = mt_pop8[m & 255] + mt_pop8[(m >> 8) & 255];
    return m - pop + (1u << __builtin_ctz(m));
}

void MT_BuildTables()
{
    for (int v = 0; v < 256; v++)
    {
        int tz = 0;
        if (v == 0)
            tz = 8;
        else
            while (!((v >> tz) & 1))
                tz++;
        int pop = 0;
        int len = 0;
        for (int b = 0; b < 8; b++)
        {
            if ((v >> b) & 1)
            {
                pop++;
                len = b + 1;
            }
        }
        mt_tz8[v] = static_cast<uint8_t>(tz);
        mt_pop8[v] = static_cast<uint8_t>(pop);
        mt_bitlen8[v] = static_cast<uint8_t>(len);
    }
    for (uint32_t x = 1; x < MT_NODE_COUNT; x++)
        mt_indexOfPriority[MT_PriorityOf(x)] = static_cast<uint16_t>(x);
}

// Whether the block of priority p is free in the class of these bits.
inline bool MT_IsFreeAt(const PriorityBits &bits, uint32_t p) { return (bits.leaves[p >> 5] >> (p & 31)) & 1; }

// The highest priority set in the bits, 0 when none is.
inline uint32_t MT_HighestPriority(const PriorityBits &bits)
{
    const int half = bits.top[1] ? 1 : 0;
    if (!bits.top[half])
        return 0;
    const uint32_t m = 32 * half + 31 - __builtin_clz(bits.top[half]);
    const uint32_t leaf = 32 * m + 31 - __builtin_clz(bits.middle[m]);
    return 32 * leaf + 31 - __builtin_clz(bits.leaves[leaf]);
}

__attribute__((always_inline)) inline void MT_Insert(ScriptMemoryTree &tree, ClassBits &state, uint32_t x, int k)
{
    const uint32_t p = MT_PriorityOf(x);
    PriorityBits &bits = state.priority[k];
    bits.leaves[p >> 5] |= 1u << (p & 31);
    bits.middle[p >> 10] |= 1u << ((p >> 5) & 31);
    bits.top[p >> 15] |= 1u << ((p >> 10) & 31);
    if (state.headPriority[k] < p)
    {
        state.headPriority[k] = p;
        tree.head[k] = static_cast<uint16_t>(x);
        state.classesWithBlocks |= 1u << k;
    }
    // The block's nodes are not touched: its place among the free blocks is
    // the bits, so the links a tree walk would keep in its first node mean
    // nothing here and are not written.
}

// Takes the block of priority p out of class k.  When it was the head, the
// next head is the highest priority left, and every bit above p is clear:
// when p's leaf word keeps a bit, its highest is the one; when the leaf word
// is empty but its middle word is not, the highest leaf that word marks
// holds it; only otherwise are the levels searched from the top.
__attribute__((always_inline)) inline void MT_Remove(ScriptMemoryTree &tree, ClassBits &state, uint32_t p, int k)
{
    PriorityBits &bits = state.priority[k];
    uint32_t &leafWord = bits.leaves[p >> 5];
    const uint32_t leaf = leafWord & ~(1u << (p & 31));
    leafWord = leaf;
    uint32_t next;
    if (leaf)
    {
        if (state.headPriority[k] != p)
            return;
        next = (p & ~31u) + 31 - __builtin_clz(leaf);
    }
    else
    {
        uint32_t &middleWord = bits.middle[p >> 10];
        const uint32_t middle = middleWord & ~(1u << ((p >> 5) & 31));
        middleWord = middle;
        if (!middle)
            bits.top[p >> 15] &= ~(1u << ((p >> 10) & 31));
        if (state.headPriority[k] != p)
            return;
        if (middle)
        {
            const uint32_t leafIndex = (p >> 10) * 32 + 31 - __builtin_clz(middle);
            next = leafIndex * 32 + 31 - __builtin_clz(bits.leaves[leafIndex]);
        }
        else
            next = MT_HighestPriority(bits);
    }
    state.headPriority[k] = next;
    tree.head[k] = mt_indexOfPriority[next];
    if (!next)
        state.classesWithBlocks &= ~(1u << k);
}

int MT_CountFree(int instance, int k)
{
    int count = 0;
    for (uint32_t word : mt_classBits[instance].priority[k].leaves)
        count += __builtin_popcount(word);
    return count;
}

void MT_ReportFailure(int instance, const char *label, int size)
{
    MT_PrintFreeBuckets(instance);
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s: failed memory allocation of %d bytes for script usage\n", label,
                       size);
    Scr_RaiseExhaustedError("failed memory allocation for script usage", instance);
}
}  // namespace

uint32_t MT_Priority(uint32_t index) { return MT_PriorityOf(index); }

void MT_Init(int instance)
{
    MT_BuildTables();
    ScriptMemoryTree &tree = scr_memTree[instance];
    ClassBits &state = mt_classBits[instance];
    for (uint16_t &head : tree.head)
        head = 0;
    std::memset(&state, 0, sizeof(state));
    tree.nodes[0].left = 0;
    tree.nodes[0].right = 0;
    for (int k = 0; k < 16; k++)
        MT_Insert(tree, state, 1u << k, k);
    MT_NodeBase[instance] = tree.nodes;
}

namespace
{
// The class of a size, -1 (after the report) for one above MT_MAX_SIZE.
__attribute__((always_inline)) inline int MT_ClassOf(int instance, int size)
{
    if (size > MT_MAX_SIZE || size < 0) [[unlikely]]
    {
        MT_ReportFailure(instance, "MT_GetSize: max allocation exceeded", size);
        return -1;
    }
    // Size 0, which no caller asks for, takes class 0 like size 1 instead of
    // reading before the table.
    const uint32_t nodes = (static_cast<uint32_t>(size) + MT_NODE_SIZE - 1) / MT_NODE_SIZE;
    const uint32_t n = nodes ? nodes - 1 : 0;
    if (n < 256)
        return mt_bitlen8[n];
    return mt_bitlen8[n >> 8] + 8;
}

__attribute__((always_inline)) inline uint16_t MT_Alloc(int instance, int size)
{
    const int wanted = MT_ClassOf(instance, size);
    if (wanted < 0)
        return 0;
    ScriptMemoryTree &tree = scr_memTree[instance];
    ClassBits &state = mt_classBits[instance];
    const uint32_t candidates = state.classesWithBlocks >> wanted << wanted;
    if (!candidates) [[unlikely]]
    {
        MT_ReportFailure(instance, "MT_AllocIndex", size);
        return 0;
    }
    int k = __builtin_ctz(candidates);
    const uint32_t block = tree.head[k];
    MT_Remove(tree, state, state.headPriority[k], k);
    while (k > wanted)
    {
        k--;
        MT_Insert(tree, state, block + (1u << k), k);
    }
    return static_cast<uint16_t>(block);
}

__attribute__((always_inline)) inline void MT_Free(int instance, uint32_t index, int size)
{
    int k = MT_ClassOf(instance, size);
    if (k < 0 || !index)
        return;
    ScriptMemoryTree &tree = scr_memTree[instance];
    ClassBits &state = mt_classBits[instance];
    uint32_t x = index;
    // Merge with the buddy for as long as it is free (node 0, the buddy of
    // node 1, never is); class 16 has no buddy.
    while (k < 16)
    {
        const uint32_t buddy = x ^ (1u << k);
        if (!buddy)
            break;
        const uint32_t p = MT_PriorityOf(buddy);
        if (!MT_IsFreeAt(state.priority[k], p))
            break;
        MT_Remove(tree, state, p, k);
        x &= ~(1u << k);
        k++;
    }
    MT_Insert(tree, state, x, k);
}
}  // namespace

int MT_GetSize(int instance, int size) { return MT_ClassOf(instance, size); }

uint16_t MT_AllocIndex(int instance, int size) { return MT_Alloc(instance, size); }

void MT_FreeIndex(int instance, uint32_t index, int size) { MT_Free(instance, index, size); }

void *MT_AllocBlock(int size, const char *, int instance)
{
    const uint16_t index = MT_Alloc(instance, size);
    if (!index)
        return nullptr;
    return &scr_memTree[instance].nodes[index];
}

void MT_FreeBlock(void *address, int size, int instance)
{
    if (!address)
        return;
    const MemTreeNode *node = static_cast<const MemTreeNode *>(address);
    MT_Free(instance, static_cast<uint32_t>(node - scr_memTree[instance].nodes), size);
}

bool MT_SizeFitsBlock(int instance, int oldSize, int newSize)
{
    const int oldClass = MT_GetSize(instance, oldSize);
    const int newClass = MT_GetSize(instance, newSize);
    if (oldClass < 0 || newClass < 0)
        return false;
    return newClass <= oldClass;
}

// The tree is held as its set of blocks.  Below the head that is the whole
// set; below another node the tree is rebuilt in thought: walking from the
// head toward the node, each position holds the block of the highest
// priority in its index range that no position above holds, and the
// node's subtree is what of its range ranks below it.
namespace
{
// Whether the class-k block that holds node x is free (node 0 never is).
bool MT_HoldingBlockIsFree(const ClassBits &state, uint32_t x, int k)
{
    const uint32_t block = x >> k << k;
    return block && MT_IsFreeAt(state.priority[k], MT_PriorityOf(block));
}
}  // namespace

int MT_CountSubtreeNodes(int instance, uint32_t node)
{
    if (!node)
        return 0;
    int k = 0;
    while (k < MT_CLASS_COUNT && !MT_HoldingBlockIsFree(mt_classBits[instance], node, k))
        k++;
    if (k == MT_CLASS_COUNT)
        return 0;
    if (scr_memTree[instance].head[k] == node)
        return MT_CountFree(instance, k);
    const uint32_t nodePriority = MT_PriorityOf(node);
    int32_t mid = 0;
    int32_t halfWidth = 65536;
    uint32_t above = 65536;  // the priority held by the position above
    for (;;)
    {
        const int32_t low = mid - halfWidth < 0 ? 0 : mid - halfWidth;
        uint32_t occupant = 0;
        uint32_t best = 0;
        int count = 0;
        for (int32_t x = low; x < mid + halfWidth; x += 1 << k)
        {
            if (!x || !MT_HoldingBlockIsFree(mt_classBits[instance], static_cast<uint32_t>(x), k))
                continue;
            const uint32_t p = MT_PriorityOf(static_cast<uint32_t>(x));
            if (p < above && p > best)
            {
                best = p;
                occupant = static_cast<uint32_t>(x);
            }
            if (p <= nodePriority)
                count++;
        }
        if (occupant == node || !occupant)
            return count;
        above = best;
        halfWidth >>= 1;
        mid += static_cast<int32_t>(node) >= mid ? halfWidth : -halfWidth;
    }
}

void MT_PrintFreeBuckets(int instance)
{
    const char *rule = "********************************\n";
    Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s", rule);
    for (int k = 0; k < MT_CLASS_COUNT; k++)
    {
        const int count = MT_CountSubtreeNodes(instance, scr_memTree[instance].head[k]);
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%d subtree has %d * %d = %d free buckets\n", k, count, 1 << k,
                           count << k);
    }
    for (int i = 0; i < 3; i++)
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%s", rule);
}

// --- The current script arena ------------------------------------------------------

void Scr_SetScriptHunkUser(HunkUserArena *arena) { scr_scriptArena = arena; }

void *Scr_AllocScriptBytes(int size)
{
    if (!scr_scriptArena)
        Com_RaiseError(ERR_DROP, "script bytes requested with no script arena selected");
    // A fixed arena would stop the program when full; what fills it (a
    // script program, a keys file) is content, so it ends the map instead.
    const HunkUserArena *block = scr_scriptArena->current;
    if (scr_scriptArena->fixed && size > block->end - block->position)
        Com_RaiseError(ERR_DROP, "Scr_AllocScriptBytes: %d more bytes do not fit in the full arena '%s'", size,
                       scr_scriptArena->name);
    return Hunk_UserAlloc(scr_scriptArena, size, 1);
}

void *Scr_AllocScriptOperand(int size) { return Scr_AllocScriptBytes(size); }

void Scr_SetScriptHunkPos(void *position) { Hunk_SetUserArenaPos(scr_scriptArena, position); }
