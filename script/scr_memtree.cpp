// The script memory tree: a buddy allocator over 65,536 nodes of 12 bytes per
// instance.  The free blocks of each size class form a tree that is a digital
// search tree on the block index and a heap on a priority derived from it;
// the priorities of the indexes 1 to 65,535 are the numbers 1 to 65,535, each
// once.  Such a tree is fixed by the set of its blocks, and all that
// allocation and freeing read of it is its head (the block of the highest
// priority) and whether a given buddy is in it.  So each class keeps its set
// as bits: one per possible block (is this block free?) and one per priority
// (which free block has it), the second with two summary levels, so that the
// head is found with three bit scans and nothing walks a tree.
#include "script/scr_local.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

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

// Free-block bits: class k's row starts at bit 2 * 65536 - (2 * 65536 >> k)
// and holds bit x >> k for the block at node x.
constexpr uint32_t MT_FREE_BIT_COUNT = 2 * MT_NODE_COUNT;
uint32_t mt_freeBits[SCRIPT_INSTANCE_COUNT][MT_FREE_BIT_COUNT / 32];

// Priority bits of one class: bit p of the leaves is set while the block of
// priority p is free; a bit of the middle level says that its leaf word is
// not zero, a bit of the top that its middle word is not.
struct PriorityBits
{
    uint32_t top[2];
    uint32_t middle[64];
    uint32_t leaves[MT_NODE_COUNT / 32];
};
PriorityBits mt_priorityBits[SCRIPT_INSTANCE_COUNT][MT_CLASS_COUNT];

uint32_t MT_FreeBitIndex(uint32_t x, int k) { return MT_FREE_BIT_COUNT - (MT_FREE_BIT_COUNT >> k) + (x >> k); }

bool MT_IsFree(int instance, uint32_t x, int k)
{
    const uint32_t bit = MT_FreeBitIndex(x, k);
    return (mt_freeBits[instance][bit >> 5] >> (bit & 31)) & 1;
}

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

// The free block of the highest priority in class k, 0 when there is none.
uint32_t MT_HighestFree(const PriorityBits &bits)
{
    const int half = bits.top[1] ? 1 : 0;
    if (!bits.top[half])
        return 0;
    const uint32_t m = 32 * half + 31 - __builtin_clz(bits.top[half]);
    const uint32_t leaf = 32 * m + 31 - __builtin_clz(bits.middle[m]);
    return mt_indexOfPriority[32 * leaf + 31 - __builtin_clz(bits.leaves[leaf])];
}

void MT_Insert(int instance, uint32_t x, int k)
{
    const uint32_t bit = MT_FreeBitIndex(x, k);
    mt_freeBits[instance][bit >> 5] |= 1u << (bit & 31);
    const uint32_t p = MT_PriorityOf(x);
    PriorityBits &bits = mt_priorityBits[instance][k];
    bits.leaves[p >> 5] |= 1u << (p & 31);
    bits.middle[p >> 10] |= 1u << ((p >> 5) & 31);
    bits.top[p >> 15] |= 1u << ((p >> 10) & 31);
    uint16_t &head = scr_memTree[instance].head[k];
    if (!head || MT_PriorityOf(head) < p)
        head = static_cast<uint16_t>(x);
    // A free block's first node holds its links, which read as none: what
    // was written there before the block came free does not stay.
    MemTreeNode &node = scr_memTree[instance].nodes[x];
    node.left = 0;
    node.right = 0;
}

void MT_Remove(int instance, uint32_t x, int k)
{
    const uint32_t bit = MT_FreeBitIndex(x, k);
    mt_freeBits[instance][bit >> 5] &= ~(1u << (bit & 31));
    const uint32_t p = MT_PriorityOf(x);
    PriorityBits &bits = mt_priorityBits[instance][k];
    if (!(bits.leaves[p >> 5] &= ~(1u << (p & 31))))
        if (!(bits.middle[p >> 10] &= ~(1u << ((p >> 5) & 31))))
            bits.top[p >> 15] &= ~(1u << ((p >> 10) & 31));
    uint16_t &head = scr_memTree[instance].head[k];
    if (head == x)
        head = static_cast<uint16_t>(MT_HighestFree(bits));
}

int MT_CountFree(int instance, int k)
{
    int count = 0;
    for (uint32_t word : mt_priorityBits[instance][k].leaves)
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
    for (uint16_t &head : tree.head)
        head = 0;
    for (uint32_t &word : mt_freeBits[instance])
        word = 0;
    for (PriorityBits &bits : mt_priorityBits[instance])
        bits = PriorityBits{};
    tree.nodes[0].left = 0;
    tree.nodes[0].right = 0;
    for (int k = 0; k < 16; k++)
        MT_Insert(instance, 1u << k, k);
    MT_NodeBase[instance] = tree.nodes;
}

int MT_GetSize(int instance, int size)
{
    if (size > MT_MAX_SIZE || size < 0)
    {
        MT_ReportFailure(instance, "MT_GetSize: max allocation exceeded", size);
        return -1;
    }
    const int n = (size + MT_NODE_SIZE - 1) / MT_NODE_SIZE - 1;
    if (n < 256)
        return mt_bitlen8[n];
    return mt_bitlen8[n >> 8] + 8;
}

uint16_t MT_AllocIndex(int instance, int size)
{
    const int wanted = MT_GetSize(instance, size);
    if (wanted < 0)
        return 0;
    ScriptMemoryTree &tree = scr_memTree[instance];
    int k = wanted;
    while (k < MT_CLASS_COUNT && !tree.head[k])
        k++;
    if (k == MT_CLASS_COUNT)
    {
        MT_ReportFailure(instance, "MT_AllocIndex", size);
        return 0;
    }
    const uint32_t block = tree.head[k];
    MT_Remove(instance, block, k);
    while (k > wanted)
    {
        k--;
        MT_Insert(instance, block + (1u << k), k);
    }
    return static_cast<uint16_t>(block);
}

void MT_FreeIndex(int instance, uint32_t index, int size)
{
    int k = MT_GetSize(instance, size);
    if (k < 0 || !index)
        return;
    uint32_t x = index;
    // Merge with the buddy for as long as it is free (node 0, the buddy of
    // node 1, never is); class 16 has no buddy.
    while (k < 16)
    {
        const uint32_t buddy = x ^ (1u << k);
        if (!buddy || !MT_IsFree(instance, buddy, k))
            break;
        MT_Remove(instance, buddy, k);
        x &= ~(1u << k);
        k++;
    }
    MT_Insert(instance, x, k);
}

void *MT_AllocBlock(int size, const char *, int instance)
{
    const uint16_t index = MT_AllocIndex(instance, size);
    if (!index)
        return nullptr;
    return &scr_memTree[instance].nodes[index];
}

void MT_FreeBlock(void *address, int size, int instance)
{
    if (!address)
        return;
    const MemTreeNode *node = static_cast<const MemTreeNode *>(address);
    MT_FreeIndex(instance, static_cast<uint32_t>(node - scr_memTree[instance].nodes), size);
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
int MT_CountSubtreeNodes(int instance, uint32_t node)
{
    if (!node)
        return 0;
    int k = 0;
    while (k < MT_CLASS_COUNT && !MT_IsFree(instance, node, k))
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
            if (!x || !MT_IsFree(instance, static_cast<uint32_t>(x), k))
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
