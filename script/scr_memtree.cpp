// The script memory tree: a buddy allocator over 65,536 nodes of 12 bytes per
// instance.  The free blocks of each size class sit in a tree that is a digital
// search tree on the block index and a heap on a priority derived from it.
// Beside the trees, a bit per possible block of each class says whether that
// block is free, so that freeing searches a class's tree for a buddy only
// when the buddy is there to be found.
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
HunkUserArena *scr_scriptArena;

// Free-block bits: class k's row starts at bit 2 * 65536 - (2 * 65536 >> k)
// and holds bit x >> k for the block at node x.
constexpr uint32_t MT_FREE_BIT_COUNT = 2 * MT_NODE_COUNT;
uint32_t mt_freeBits[SCRIPT_INSTANCE_COUNT][MT_FREE_BIT_COUNT / 32];

uint32_t MT_FreeBitIndex(uint32_t x, int k) { return MT_FREE_BIT_COUNT - (MT_FREE_BIT_COUNT >> k) + (x >> k); }

void MT_MarkFree(int instance, uint32_t x, int k)
{
    const uint32_t bit = MT_FreeBitIndex(x, k);
    mt_freeBits[instance][bit >> 5] |= 1u << (bit & 31);
}

void MT_MarkTaken(int instance, uint32_t x, int k)
{
    const uint32_t bit = MT_FreeBitIndex(x, k);
    mt_freeBits[instance][bit >> 5] &= ~(1u << (bit & 31));
}

bool MT_IsFree(int instance, uint32_t x, int k)
{
    const uint32_t bit = MT_FreeBitIndex(x, k);
    return (mt_freeBits[instance][bit >> 5] >> (bit & 31)) & 1;
}

// The priority of a block index: with m = 65536 - index, m less the bits set
// in its low 16 bits plus 2 to the power of its trailing zeros (m is 1 to
// 65,536, so those are what the tz8 table gives for its low byte, plus its
// high byte's when the low byte is 0).  Inline for the tree walks.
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
}

MemTreeNode &MT_Node(int instance, uint32_t index) { return scr_memTree[instance].nodes[index]; }

// One step down from a position toward key: returns the link taken.  The
// side is chosen without a branch: it is as good as random, and a branch on
// it would be mispredicted half the time, once per level of the walk.
uint16_t *MT_Step(int instance, uint32_t node, uint32_t key, int32_t *mid, int32_t *halfWidth)
{
    const int32_t half = *halfWidth >> 1;
    *halfWidth = half;
    MemTreeNode &n = MT_Node(instance, node);
    const bool right = static_cast<int32_t>(key) >= *mid;
    *mid += right ? half : -half;
    return right ? &n.right : &n.left;
}

void MT_Insert(int instance, uint32_t x, int k)
{
    MT_MarkFree(instance, x, k);
    uint16_t *slot = &scr_memTree[instance].head[k];
    MemTreeNode &xn = MT_Node(instance, x);
    if (!*slot)
    {
        *slot = static_cast<uint16_t>(x);
        xn.left = 0;
        xn.right = 0;
        return;
    }
    const uint32_t px = MT_PriorityOf(x);
    int32_t mid = 0;
    int32_t halfWidth = 65536;
    uint32_t occupant = *slot;
    while (MT_PriorityOf(occupant) >= px)
    {
        uint16_t *link = MT_Step(instance, occupant, x, &mid, &halfWidth);
        if (!*link)
        {
            *link = static_cast<uint16_t>(x);
            xn.left = 0;
            xn.right = 0;
            return;
        }
        slot = link;
        occupant = *link;
    }
    // x takes the occupant's place; the occupant is pushed down below it.
    MemTreeNode &on = MT_Node(instance, occupant);
    *slot = static_cast<uint16_t>(x);
    xn.left = on.left;
    xn.right = on.right;
    uint32_t from = x;
    uint32_t displaced = occupant;
    for (;;)
    {
        uint16_t *link = MT_Step(instance, from, displaced, &mid, &halfWidth);
        const uint32_t taken = *link;
        MemTreeNode &dn = MT_Node(instance, displaced);
        *link = static_cast<uint16_t>(displaced);
        if (!taken)
        {
            dn.left = 0;
            dn.right = 0;
            return;
        }
        MemTreeNode &tn = MT_Node(instance, taken);
        dn.left = tn.left;
        dn.right = tn.right;
        from = displaced;
        displaced = taken;
    }
}

// Takes the block in the slot (a head or a link of class k's tree) out.
void MT_RemoveFromSlot(int instance, uint16_t *slot, int k)
{
    MT_MarkTaken(instance, *slot, k);
    MemTreeNode &removed = MT_Node(instance, *slot);
    uint32_t left = removed.left;
    uint32_t right = removed.right;
    for (;;)
    {
        uint32_t moved;
        if (!left)
        {
            *slot = static_cast<uint16_t>(right);
            if (!right)
                return;
            moved = right;
        }
        else if (!right)
        {
            *slot = static_cast<uint16_t>(left);
            moved = left;
        }
        else
        {
            moved = MT_PriorityOf(left) < MT_PriorityOf(right) ? right : left;
            *slot = static_cast<uint16_t>(moved);
        }
        MemTreeNode &mn = MT_Node(instance, moved);
        const uint32_t ownLeft = mn.left;
        const uint32_t ownRight = mn.right;
        if (moved == left)
        {
            mn.left = 0;
            mn.right = static_cast<uint16_t>(right);
            slot = &mn.left;
        }
        else
        {
            mn.left = static_cast<uint16_t>(left);
            mn.right = 0;
            slot = &mn.right;
        }
        left = ownLeft;
        right = ownRight;
    }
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
    MT_RemoveFromSlot(instance, &tree.head[k], k);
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
    ScriptMemoryTree &tree = scr_memTree[instance];
    uint32_t x = index;
    for (;;)
    {
        if (k == 16)
        {
            MT_Insert(instance, x, k);
            return;
        }
        const uint32_t buddy = x ^ (1u << k);
        if (!tree.head[k])
        {
            MT_Insert(instance, x, k);
            return;
        }
        uint16_t *found = nullptr;
        if (tree.head[k] == buddy)
            found = &tree.head[k];
        else if (buddy && MT_IsFree(instance, buddy, k))
        {
            int32_t mid = 0;
            int32_t halfWidth = 65536;
            uint32_t node = tree.head[k];
            for (;;)
            {
                uint16_t *link = MT_Step(instance, node, buddy, &mid, &halfWidth);
                if (!*link)
                    break;
                if (*link == buddy)
                {
                    found = link;
                    break;
                }
                if (static_cast<uint32_t>(mid) == buddy)
                    break;
                node = *link;
            }
        }
        if (!found)
        {
            MT_Insert(instance, x, k);
            return;
        }
        MT_RemoveFromSlot(instance, found, k);
        x &= ~(1u << k);
        k++;
    }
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

int MT_CountSubtreeNodes(int instance, uint32_t node)
{
    if (!node)
        return 0;
    const MemTreeNode &n = MT_Node(instance, node);
    return 1 + MT_CountSubtreeNodes(instance, n.left) + MT_CountSubtreeNodes(instance, n.right);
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
