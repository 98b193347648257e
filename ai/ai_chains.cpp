// Friendly chains: nodes joined by target and targetname into ordered
// chains, numbered at level start, and the nearest node of a chain.
#include <algorithm>

#include "ai/ai_local.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"

namespace
{
// Id 0 stands for no name and gives an empty string without a string lookup.
const char *NameOf(uint16_t name) { return name ? Scr_StringText(name, 0) : ""; }

// Sort order for chainOrder. Higher chain ids come first, so nodes with id 0 fall behind the
// numbered chains: ids 0, 2, 1 sort as 2, 1, 0. Path_BuildChains counts the leading run of
// positive ids and depends on this.
bool ChainOrderLess(uint16_t a, uint16_t b)
{
    const pathnode &na = g_pathData.nodes[a];
    const pathnode &nb = g_pathData.nodes[b];
    if (na.chainId != nb.chainId)
        return na.chainId > nb.chainId;
    if (na.chainDepth != nb.chainDepth)
        return na.chainDepth < nb.chainDepth;
    if (na.chainParent != nb.chainParent)
        return na.chainParent < nb.chainParent;
    if (na.type != nb.type)
        return na.type > nb.type;
    // The index settles full ties, so two different nodes never compare equal and the sorted order
    // does not vary from run to run.
    return a < b;
}
}  // namespace

// Works in passes that depend on each other: find each node's parent, reject loops, number the
// chains from their heads, then sort. The loop check must come before the numbering, which follows
// the same links downward.
void Path_BuildChains()
{
    const uint32_t n = g_pathData.nodeCount;
    pathnode *nodes = g_pathData.nodes;
    for (uint32_t i = 0; i < n; i++)
    {
        nodes[i].chainParent = -1;
        nodes[i].chainId = 0;
        nodes[i].chainDepth = 0;
    }
    for (uint32_t i = 0; i < n; i++)
    {
        pathnode &node = nodes[i];
        // Without the targetname test, an unnamed node would match each node whose target is also
        // 0.
        if (!node.targetname || (node.spawnflags & PNF_NOTCHAIN))
            continue;
        for (uint32_t j = 0; j < n; j++)
        {
            if (nodes[j].target != node.targetname)
                continue;
            // The scan goes on after the first match so that a second node with the same target is
            // found here and reported.
            if (node.chainParent != -1)
                Com_RaiseError(ERR_DROP, "\025multiple nodes target node with name '%s'\n", NameOf(node.targetname));
            if (j == i)
                Com_RaiseError(ERR_DROP, "\025node with name '%s' targets itself\n", NameOf(node.targetname));
            node.chainParent = static_cast<int16_t>(j);
            // Marks j as having a node after it. A head is later recognised by this negative id
            // together with the lack of a parent, so a node that neither targets nor is targeted
            // keeps id 0.
            nodes[j].chainId = -1;
        }
    }
    for (uint32_t k = 0; k < n; k++)
    {
        uint32_t current = k;
        // Climbs the parents of k until it reaches a head or k itself. The step limit ends the
        // climb when k leads into a loop it is not part of; that loop is reported when k is one of
        // its own nodes.
        for (uint32_t step = 0; step < n && nodes[current].chainParent != -1; step++)
        {
            if (static_cast<uint32_t>(nodes[current].chainParent) == k)
                Com_RaiseError(ERR_DROP, "\025found chain loop including node with name '%s'\n",
                               NameOf(nodes[current].targetname));
            current = static_cast<uint32_t>(nodes[current].chainParent);
        }
    }
    int16_t nextChain = 1;
    for (uint32_t h = 0; h < n; h++)
    {
        pathnode &head = nodes[h];
        // Numbering a node replaces its -1 with the head's id, and a node with a parent is not a
        // head, so each chain is started once.
        if (head.chainId >= 0 || head.chainParent != -1)
            continue;
        // A head kept out of chains hands its id 0 and depth 0 on to the nodes after it, so that
        // whole run stays unnumbered.
        if (head.spawnflags & PNF_NOTCHAIN)
        {
            head.chainId = 0;
            head.chainDepth = 0;
        }
        else
        {
            head.chainId = nextChain++;
            head.chainDepth = 1;
        }
        uint32_t current = h;
        for (uint32_t guard = 0; guard < n; guard++)
        {
            const pathnode &cur = nodes[current];
            bool advanced = false;
            // Follows the first node by index whose targetname matches; a target of 0 ends the
            // chain.
            for (uint32_t t = 0; t < n && cur.target; t++)
            {
                if (nodes[t].targetname != cur.target)
                    continue;
                if (t == current)
                    Com_RaiseError(ERR_DROP, "\025node '%s' targets itself\n", NameOf(cur.targetname));
                if (nodes[t].spawnflags & PNF_NOTCHAIN)
                    continue;
                nodes[t].chainId = cur.chainId;
                // Depth counts up from the head: 1, 2, 3. A depth of 0 stays 0.
                nodes[t].chainDepth = cur.chainDepth ? static_cast<uint16_t>(cur.chainDepth + 1) : 0;
                current = t;
                advanced = true;
                break;
            }
            if (!advanced)
                break;
        }
    }
    // Allocated once at the largest node count, two bytes an entry, so a later call with more
    // nodes still fits.
    if (!g_pathData.chainOrder)
    {
        g_pathData.chainOrder = static_cast<uint16_t *>(Hunk_AllocAlign(PATH_MAX_NODES * 2, 4));
        g_pathData.chainOrderOfNode = static_cast<uint16_t *>(Hunk_AllocAlign(PATH_MAX_NODES * 2, 4));
    }
    for (uint32_t i = 0; i < n; i++)
        g_pathData.chainOrder[i] = static_cast<uint16_t>(i);
    std::sort(g_pathData.chainOrder, g_pathData.chainOrder + n, ChainOrderLess);
    g_pathData.chainNodeCount = 0;
    for (uint32_t i = 0; i < n; i++)
    {
        // The inverse of chainOrder: if chainOrder[0] is 7, chainOrderOfNode[7] is 0.
        g_pathData.chainOrderOfNode[g_pathData.chainOrder[i]] = static_cast<uint16_t>(i);
        // Grows only while no entry has been passed over, so it ends as the length of the leading
        // run with positive ids: ids 2, 2, 1, 0 give 3.
        if (g_pathData.chainNodeCount == i && nodes[g_pathData.chainOrder[i]].chainId > 0)
            g_pathData.chainNodeCount = i + 1;
    }
    for (uint32_t i = 0; i < g_pathData.chainNodeCount; i++)
    {
        const pathnode &node = nodes[g_pathData.chainOrder[i]];
        if (node.type == NODE_BADNODE)
            Com_RaiseError(ERR_DROP, "\025Error: bad node [%d] in friendly chain at (%g %g %g)\n", static_cast<int>(i),
                           node.origin[0], node.origin[1], node.origin[2]);
    }
}

// Needs chainOrder from Path_BuildChains. The entries scanned have positive ids, so a null current
// or one with id 0 finds nothing and the result is null. On equal distances the node earlier in
// the chain wins.
pathnode *Path_NearestChainNode(const float *point, const pathnode *current)
{
    const int chain = current ? current->chainId : 0;
    pathnode *best = nullptr;
    float bestDist = 0.0f;
    for (uint32_t i = 0; i < g_pathData.chainNodeCount; i++)
    {
        pathnode *node = Path_NodeByIndex(g_pathData.chainOrder[i]);
        if (node->chainId != chain)
            continue;
        float delta[3];
        Math_SubtractVec3(node->origin, point, delta);
        const float dist = Math_LengthSquaredVec3(delta);
        if (!best || dist < bestDist)
        {
            best = node;
            bestDist = dist;
        }
    }
    return best;
}
