// The entity handle registry: every handle that points somewhere owns one
// node; the nodes of the handles that point at one target form a circular
// doubly linked ring whose head is kept per target, so that freeing the
// target walks the ring and clears its handles.  Entity rings and sentient
// rings share the node pool; all storage is fixed, nothing is allocated.
//
// Handles live in game records that may be stale or damaged, so a node index
// or target number read from a handle is checked before it is used: an index
// outside the registry, a node that does not belong to the handle, or a
// number that does not match the node's ring is a drop-level error, raised
// after the handle itself has been emptied so that the shutdown that follows
// does not trip over it again.
#include "game/g_world.h"

#include "universal/com_error.h"

#include <cstring>

namespace
{
// Rings 0..1023 are the entities', 1024..1103 the sentients'.
constexpr int ENTITY_RING_BASE = 0;
constexpr int SENTIENT_RING_BASE = MAX_GENTITIES;
constexpr int RING_HEAD_COUNT = MAX_GENTITIES + MAX_SENTIENTS;

struct EntHandleNode
{
    EntityHandle *handle;  // null while the node is free
    uint16_t next;
    uint16_t prev;
    uint16_t ring;  // the ring the node is linked into, while in use
};

struct EntHandleRegistry
{
    EntHandleNode nodes[ENT_HANDLE_NODE_COUNT];
    uint16_t freeHead;                    // 0 = no free node
    uint16_t ringHeads[RING_HEAD_COUNT];  // 0 = no handle points at that target
    int liveCount;
};

EntHandleRegistry registry;

void EntHandle_Empty(EntityHandle *handle)
{
    handle->number = 0;
    handle->infoIndex = 0;
}

// Returns the handle's node to the free list (step one of every set): the
// ring's head moves on to the next node when the node was the head.  A node
// index outside the registry or a node of another handle is never followed;
// a node whose ring does not match the handle's number is still unlinked
// from the ring it is on, so the registry stays whole.
void EntHandle_Release(EntityHandle *handle, int ringBase, int ringCount)
{
    int nodeIndex = handle->infoIndex;
    if (nodeIndex >= ENT_HANDLE_NODE_COUNT)
    {
        EntHandle_Empty(handle);
        Com_RaiseError(ERR_DROP, "Entity handle names node %i, outside the handle registry (1 to %i)", nodeIndex,
                       ENT_HANDLE_NODE_COUNT - 1);
    }
    EntHandleNode &node = registry.nodes[nodeIndex];
    if (node.handle != handle)
    {
        EntHandle_Empty(handle);
        Com_RaiseError(ERR_DROP, "Entity handle names node %i, which does not belong to it", nodeIndex);
    }
    int target = handle->number - 1;
    bool ringMatches = target >= 0 && target < ringCount && node.ring == ringBase + target;

    uint16_t &head = registry.ringHeads[node.ring];
    if (head == nodeIndex)
        head = node.next == nodeIndex ? 0 : node.next;
    registry.nodes[node.prev].next = node.next;
    registry.nodes[node.next].prev = node.prev;

    node.handle = nullptr;
    node.next = registry.freeHead;
    registry.freeHead = static_cast<uint16_t>(nodeIndex);
    registry.liveCount--;
    EntHandle_Empty(handle);

    if (!ringMatches)
        Com_RaiseError(ERR_DROP, "Entity handle points at %i, but its node %i is on the ring of another target", target,
                       nodeIndex);
}

void EntHandle_SetInRing(EntityHandle *handle, int ringBase, int ringCount, int target)
{
    if (target >= 0 && handle->number == target + 1)
        return;
    if (handle->infoIndex != 0)
        EntHandle_Release(handle, ringBase, ringCount);
    if (target < 0)
    {
        EntHandle_Empty(handle);
        return;
    }

    uint16_t nodeIndex = registry.freeHead;
    if (nodeIndex == 0)
        Com_RaiseError(ERR_DROP, "ENT_HANDLE_COUNT exceeded - increase size");
    EntHandleNode &node = registry.nodes[nodeIndex];
    registry.freeHead = node.next;
    registry.liveCount++;

    int ring = ringBase + target;
    node.handle = handle;
    node.ring = static_cast<uint16_t>(ring);
    uint16_t &head = registry.ringHeads[ring];
    if (head != 0)
    {
        EntHandleNode &headNode = registry.nodes[head];
        node.next = headNode.next;
        node.prev = head;
        registry.nodes[headNode.next].prev = nodeIndex;
        headNode.next = nodeIndex;
    }
    else
    {
        node.next = nodeIndex;
        node.prev = nodeIndex;
        head = nodeIndex;
    }

    handle->infoIndex = nodeIndex;
    handle->number = static_cast<uint16_t>(target + 1);
}

// Clears every handle on the ring and gives the ring back to the free list
// in one step: its last node is chained to the old free head.
void EntHandle_ClearRing(int ring)
{
    uint16_t head = registry.ringHeads[ring];
    if (head == 0)
        return;
    registry.ringHeads[ring] = 0;

    uint16_t nodeIndex = head;
    do
    {
        EntHandleNode &node = registry.nodes[nodeIndex];
        EntHandle_Empty(node.handle);
        node.handle = nullptr;
        registry.liveCount--;
        nodeIndex = node.next;
    } while (nodeIndex != head);

    registry.nodes[registry.nodes[head].prev].next = registry.freeHead;
    registry.freeHead = head;
}

void SentientHandle_CheckIndex(int sentientIndex)
{
    if (sentientIndex < 0 || sentientIndex >= MAX_SENTIENTS)
        Com_RaiseError(ERR_DROP, "Sentient index %i is outside the sentient array (0 to %i)", sentientIndex,
                       MAX_SENTIENTS - 1);
}

int EntHandle_EntityNumber(const gentity *ent)
{
    if (ent < g_entities || ent >= g_entities + MAX_GENTITIES)
        Com_RaiseError(ERR_DROP, "Entity handle pointed at a record outside the entity array");
    return static_cast<int>(ent - g_entities);
}
}  // namespace

void EntHandle_InitRegistry()
{
    // Every node goes back on the free list, so a sentient ring head kept
    // across the reset could only name a free node: all heads are cleared.
    std::memset(&registry, 0, sizeof(registry));
    for (int i = 1; i < ENT_HANDLE_NODE_COUNT - 1; i++)
        registry.nodes[i].next = static_cast<uint16_t>(i + 1);
    registry.freeHead = 1;
}

void EntHandle_Set(EntityHandle *handle, gentity *target)
{
    EntHandle_SetInRing(handle, ENTITY_RING_BASE, MAX_GENTITIES, target ? EntHandle_EntityNumber(target) : -1);
}

void SentientHandle_Set(EntityHandle *handle, Sentient *target, int sentientIndex)
{
    if (target)
        SentientHandle_CheckIndex(sentientIndex);
    EntHandle_SetInRing(handle, SENTIENT_RING_BASE, MAX_SENTIENTS, target ? sentientIndex : -1);
}

void EntHandle_ClearAll(gentity *ent) { EntHandle_ClearRing(ENTITY_RING_BASE + EntHandle_EntityNumber(ent)); }

void SentientHandle_ClearAll(int sentientIndex)
{
    SentientHandle_CheckIndex(sentientIndex);
    EntHandle_ClearRing(SENTIENT_RING_BASE + sentientIndex);
}

gentity *EntHandle_Target(const EntityHandle &handle)
{
    if (handle.number == 0)
        return nullptr;
    int number = handle.number - 1;
    if (number >= MAX_GENTITIES)
        Com_RaiseError(ERR_DROP, "Entity handle points at entity %i, outside the entity array (0 to %i)", number,
                       MAX_GENTITIES - 1);
    return &g_entities[number];
}

int EntHandle_LiveCount() { return registry.liveCount; }
