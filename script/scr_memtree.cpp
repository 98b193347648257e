// The script memory tree: a buddy allocator over 65,536 nodes of 12 bytes per
// instance.  The free blocks of each size class sit in a tree that is a digital
// search tree on the block index and a heap on a priority derived from it.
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

// One step down from a position toward key: returns the link taken.
uint16_t *MT_Step(int instance, uint32_t node, uint32_t key, int32_t *mid, int32_t *halfWidth)
{
    *halfWidth >>= 1;
    MemTreeNode &n = MT_Node(instance, node);
    if (static_cast<int32_t>(key) < *mid)
    {
        *mid -= *halfWidth;
        return &n.left;
    }
    *mid += *halfWidth;
    return &n.right;
}

void MT_Insert(int instance, uint32_t x, int k)
{
    uint16_t *slot = &scr_memTree[instance].head[k];
    MemTreeNode &xn = MT_Node(instance, x);
    if (!*slot)
    {
        *slot = static_cast<uint16_t>(x);
        xn.left = 0;
        xn.right = 0;
        return;
    }
    const uint32_t px = MT_Priority(x);
    int32_t mid = 0;
    int32_t halfWidth = 65536;
    uint32_t occupant = *slot;
    while (MT_Priority(occupant) >= px)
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

void MT_RemoveFromSlot(int instance, uint16_t *slot)
{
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
            moved = MT_Priority(left) < MT_Priority(right) ? right : left;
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

uint32_t MT_Priority(uint32_t index)
{
    const uint32_t m = 65536 - index;
    const uint32_t low = m & 255;
    const uint32_t high = (m >> 8) & 255;
    uint32_t tz = mt_tz8[low];
    if (!low)
        tz += mt_tz8[high];
    const uint32_t pop = mt_pop8[low] + mt_pop8[high];
    return m - pop + (1u << tz);
}

void MT_Init(int instance)
{
    MT_BuildTables();
    ScriptMemoryTree &tree = scr_memTree[instance];
    for (uint16_t &head : tree.head)
        head = 0;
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
    MT_RemoveFromSlot(instance, &tree.head[k]);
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
            tree.head[k] = static_cast<uint16_t>(x);
            MT_Node(instance, x).left = 0;
            MT_Node(instance, x).right = 0;
            return;
        }
        uint16_t *found = nullptr;
        if (tree.head[k] == buddy)
            found = &tree.head[k];
        else if (buddy)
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
        MT_RemoveFromSlot(instance, found);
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
