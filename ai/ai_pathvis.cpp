// Installing a path network: its links in permanent memory, the node
// visibility table and the 2D node tree; and the proximity queries over the
// tree.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ai/ai_local.h"
#include "collision/collision.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/math_vector.h"

namespace
{
// One block that holds the links of all nodes, one node after another. Each node's links pointer
// leads into it, so replacing the block means setting those pointers again.
PathLink *s_links;
// How many links the block can hold. After an install of 500 links, one of 300 reuses the memory
// and one of 600 allocates a new block.
uint32_t s_linkCapacity;
// Node numbers in tree order. The leaves point into this array instead of owning copies, so it
// must live as long as the tree and must not be reordered afterwards.
uint16_t *s_treeIndices;
bool s_networkInstalled;

// Size of the lists used by BuildVis and the limit in Path_GatherNearbyNodes. A list passed to
// that function must have room for this many entries.
constexpr int VIS_LIST_SIZE = 8192;

bool BitSet(uint32_t bit) { return (g_pathData.visBits[bit >> 3] >> (bit & 7)) & 1; }
void SetBit(uint8_t *vis, uint32_t bit) { vis[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7)); }

// First of two layouts that share one bit table, for potential visibility. The pair is ordered
// first, so (a, b) and (b, a) give the same bit. With 4 nodes, the pair 1 and 2 uses bit 1 + 4 * 1
// = 5. The two nodes must differ.
uint32_t PotentialBit(uint32_t a, uint32_t b, uint32_t n)
{
    const uint32_t lo = std::min(a, b), hi = std::max(a, b);
    return lo + n * (hi - 1);
}

// The direct sight bit of a pair. With 4 nodes, the pair 1 and 2 uses bit 2 + 4 * 1 = 6, beside
// its potential bit 5. For different nodes the two layouts never meet, and the highest bit, 11,
// still fits the 12 that Path_VisBytes provides.
uint32_t SightBit(uint32_t a, uint32_t b, uint32_t n)
{
    const uint32_t lo = std::min(a, b), hi = std::max(a, b);
    return hi + n * lo;
}

// Degrees to add to a node's yaw to face the side it leans out to, negative for right and positive
// for left. Zero means the type has no side, and Path_NodeEyePoint then leaves the eye above the
// node.
float NodeSideAngle(int type)
{
    switch (type)
    {
    case NODE_COVER_RIGHT:
    case NODE_COVER_WIDE_RIGHT:
        return -90.0f;
    case NODE_COVER_LEFT:
    case NODE_COVER_WIDE_LEFT:
        return 90.0f;
    default:
        return 0.0f;
    }
}

bool ListHas(const uint16_t *list, int count, uint16_t index)
{
    for (int i = 0; i < count; i++)
    {
        if (list[i] == index)
            return true;
    }
    return false;
}

// Works in two passes over a table that must start zeroed, since bits are set but not cleared. The
// first traces each pair of eye points; the second marks further pairs as potentially visible
// through their neighbours. The second pass walks the node links, so these must already be in
// place.
void BuildVis(uint8_t *vis)
{
    const uint32_t n = g_pathData.nodeCount;
    Com_PrintToChannel(CON_CHANNEL_AI, "Building node vis...\n");
    int lastProgress = -1;
    for (uint32_t j = 0; j < n; j++)
    {
        float eyeJ[3];
        Path_NodeEyePoint(&g_pathData.nodes[j], eyeJ);
        // Starting at j + 1 traces each pair once, in one direction, and the result counts for
        // both.
        for (uint32_t k = j + 1; k < n; k++)
        {
            float eyeK[3];
            Path_NodeEyePoint(&g_pathData.nodes[k], eyeK);
            if (!CM_LineSightTraceWithHint(0, eyeJ, eyeK, 0x2809803))
            {
                SetBit(vis, SightBit(j, k, n));
                // Direct sight also counts as potential visibility, so the second pass can skip
                // this pair.
                SetBit(vis, PotentialBit(j, k, n));
            }
        }
        // Integer steps of 5, with the first pass covering the first half: for 100 nodes, j = 49
        // gives 50 * 20 / 200 * 5 = 25. The second pass goes on from there to 100.
        const int progress = static_cast<int>((j + 1) * 20 / (2 * n) * 5);
        if (progress != lastProgress)
        {
            Com_PrintToChannel(CON_CHANNEL_AI, "%d%%\n", progress);
            lastProgress = progress;
        }
    }
    std::unique_ptr<uint16_t[]> lists(new uint16_t[2 * VIS_LIST_SIZE]);
    uint16_t *listK = lists.get();
    uint16_t *listE = lists.get() + VIS_LIST_SIZE;
    // Equal nodes must be answered before the table is read, because the sight bit formula for a
    // node with itself lands on the potential bit of that node and the next one. Just sight bits
    // are read, so potential bits set during this pass do not spread further.
    const auto sees = [&](uint32_t a, uint32_t b) {
        return a == b || ((vis[SightBit(a, b, n) >> 3] >> (SightBit(a, b, n) & 7)) & 1);
    };
    for (uint32_t k = 0; k < n; k++)
    {
        listK[0] = static_cast<uint16_t>(k);
        // The list starts with the node itself and grows by what can be reached over links of at
        // most 256 units in total.
        const int countK = Path_GatherNearbyNodes(&g_pathData.nodes[k], listK, 1, 256.0f);
        for (uint32_t e = k + 1; e < n; e++)
        {
            const uint32_t bit = PotentialBit(k, e, n);
            if ((vis[bit >> 3] >> (bit & 7)) & 1)
                continue;
            listE[0] = static_cast<uint16_t>(e);
            const int countE = Path_GatherNearbyNodes(&g_pathData.nodes[e], listE, 1, 256.0f);
            bool visible = false;
            // One sighting between the two neighbourhoods is enough, and both loops stop at it.
            // Two nodes hidden from each other are thus potentially visible if a neighbour of one
            // sees a neighbour of the other.
            for (int a = 0; a < countK && !visible; a++)
            {
                for (int b = 0; b < countE && !visible; b++)
                    visible = sees(listK[a], listE[b]);
            }
            if (visible)
                SetBit(vis, bit);
        }
        const int progress = static_cast<int>((n + 1 + k) * 20 / (2 * n) * 5);
        if (progress != lastProgress)
        {
            Com_PrintToChannel(CON_CHANNEL_AI, "%d%%\n", progress);
            lastProgress = progress;
        }
    }
    Com_PrintToChannel(CON_CHANNEL_AI, "Building node vis done.\n");
}

PathNodeTree *NewTreeRecord()
{
    auto *record = static_cast<PathNodeTree *>(Hunk_AllocAlign(sizeof(PathNodeTree), 4));
    g_pathData.treeNodeCount++;
    return record;
}

float NodeCoord(uint16_t index, int axis) { return g_pathData.nodes[index].origin[axis]; }

// The radius query's parameters while it runs.
struct RadiusQuery
{
    // The parameters sit in one static record so that the recursive VisitTree needs to pass just
    // the tree. A second query started while one is running would overwrite them.
    float origin[3];
    float radius;
    float radiusSq;
    float heightSq;
    int typeMask;
    pathsort_t *results;
    int capacity;
    int count;
} s_query;

// Returns false when the result array is full.
bool VisitTree(const PathNodeTree *tree)
{
    // Follows one side while the circle lies wholly beyond the split, and recurses into the low
    // side when it crosses. With a split at 100 and a query at 150, radius 30 visits just the high
    // child, while radius 60 visits both.
    while (tree->axis >= 0)
    {
        const float diff = s_query.origin[tree->axis] - tree->dist;
        if (diff > s_query.radius)
        {
            tree = tree->u.child[1];
        }
        else if (diff < -s_query.radius)
        {
            tree = tree->u.child[0];
        }
        else
        {
            if (!VisitTree(tree->u.child[0]))
                return false;
            tree = tree->u.child[1];
        }
    }
    for (int i = 0; i < tree->u.s.nodeCount; i++)
    {
        const uint16_t index = tree->u.s.nodes[i];
        const PathNodeSummary &summary = g_pathData.summaries[index];
        const float dx = summary.origin[0] - s_query.origin[0];
        const float dy = summary.origin[1] - s_query.origin[1];
        const float distSq = dx * dx + dy * dy;
        // The radius is measured in 2D, and height has its own limit below. The cheap tests on the
        // summary come first, so the full node record is not touched for rejected entries.
        if (distSq > s_query.radiusSq)
            continue;
        if (!(summary.typeBits & static_cast<uint32_t>(s_query.typeMask)))
            continue;
        // Nodes that must not be linked are found just when bit 0 of the mask is set, even if
        // their type matches.
        if ((summary.typeBits & PATH_SUMMARY_DONTLINK_BIT) && !(s_query.typeMask & 1))
            continue;
        const float dz = summary.origin[2] - s_query.origin[2];
        if (dz * dz > s_query.heightSq)
            continue;
        // Tested when a further match turns up, so a result that exactly fills the array is still
        // complete. Beyond that the search stops, and what was kept depends on tree order, not on
        // distance.
        if (s_query.count == s_query.capacity)
            return false;
        s_query.results[s_query.count++] = {Path_NodeByIndex(index), distSq};
    }
    return true;
}

bool PointInsidePlanes(const float *p, const float (*planes)[2], const float *dists, int count)
{
    // A point is inside while its dot product with each normal does not exceed that plane's
    // distance. For normal (1, 0) and distance 100, x = 100 is inside and 101 is not. Without
    // planes every point is inside.
    for (int j = 0; j < count; j++)
    {
        if (p[0] * planes[j][0] + p[1] * planes[j][1] > dists[j])
            return false;
    }
    return true;
}

bool TraceReachesNode(const float *point, const pathnode *node)
{
    // A box 30 units wide that starts 17 above the point, so low obstacles under that height do
    // not block the way.
    const float mins[3] = {-15.0f, -15.0f, 17.0f};
    const float maxs[3] = {15.0f, 15.0f, 72.0f};
    int hint = 0;
    return !SV_SightTrace(&hint, point, mins, maxs, node->origin, ENTITYNUM_NONE, ENTITYNUM_NONE, 0x820011);
}
}  // namespace

// --- Visibility -------------------------------------------------------------------------------

void Path_NodeEyePoint(const pathnode *node, float *out)
{
    Math_CopyVec3(node->origin, out);
    const bool coverType =
        (node->type >= NODE_COVER_STAND && node->type <= NODE_CONCEALMENT_PRONE) || node->type == NODE_TURRET;
    const float side = NodeSideAngle(node->type);
    // Side covers with a valid yaw look from 44 units out to their side, past the edge of the
    // cover. A right cover with yaw 0 turns to -90 and moves the eye by (0, -44). Other nodes look
    // from straight above their origin.
    if ((node->spawnflags & PNF_ANGLESVALID) && coverType && side != 0.0f)
    {
        const float radians = (node->angles + side) * (static_cast<float>(M_PI) / 180.0f);
        out[0] += 44.0f * std::cos(radians);
        out[1] += 44.0f * std::sin(radians);
    }
    out[2] += 64.0f;
}

// Answers from the potential bit, so it can be true without a direct line; Path_NodesSeeEachOther
// reads the stricter sight bit. Without a table a node still sees itself but no other.
bool Path_NodesVisible(const pathnode *a, const pathnode *b)
{
    if (a == b)
        return true;
    if (!g_pathData.visBits)
        return false;
    return BitSet(PotentialBit(Path_NodeIndex(a), Path_NodeIndex(b), g_pathData.nodeCount));
}

bool Path_NodesSeeEachOther(const pathnode *a, const pathnode *b)
{
    if (a == b)
        return true;
    if (!g_pathData.visBits)
        return false;
    return BitSet(SightBit(Path_NodeIndex(a), Path_NodeIndex(b), g_pathData.nodeCount));
}

// Follows links depth first, taking each link's length off the budget: of 256 units, a link of 100
// leaves 156 for the next step. The list doubles as the record of visited nodes, which stops
// loops, so the caller should put the start node in it.
int Path_GatherNearbyNodes(const pathnode *start, uint16_t *list, int count, float budget)
{
    for (int i = 0; i < start->totalLinkCount; i++)
    {
        const PathLink &link = start->links[i];
        if (link.dist > budget || ListHas(list, count, link.nodeNum) || count >= VIS_LIST_SIZE)
            continue;
        list[count++] = link.nodeNum;
        count = Path_GatherNearbyNodes(Path_NodeByIndex(link.nodeNum), list, count, budget - link.dist);
    }
    return count;
}

// --- Installation ----------------------------------------------------------------------------

void Path_ForgetNetwork()
{
    // Drops the pointers without freeing, as the memory came from the hunk. The next install then
    // allocates links and builds the tree anew.
    s_links = nullptr;
    s_linkCapacity = 0;
    s_treeIndices = nullptr;
    s_networkInstalled = false;
}

bool Path_NetworkInstalled() { return s_networkInstalled; }

// Sets the link pointers first, then the visibility table, then the tree. The order matters when
// no table is given, because BuildVis follows the links.
void Path_InstallNetwork(const PathLink *links, uint32_t linkCount, const uint8_t *vis, uint32_t visSize)
{
    if (!s_links || s_linkCapacity < linkCount)
    {
        s_links =
            static_cast<PathLink *>(Hunk_AllocAlign(static_cast<int>(std::max(linkCount, 1u) * sizeof(PathLink)), 4));
        s_linkCapacity = linkCount;
    }
    if (linkCount)
        std::memcpy(s_links, links, linkCount * sizeof(PathLink));
    uint32_t next = 0;
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
    {
        pathnode &node = g_pathData.nodes[i];
        // The links must arrive grouped by node, in node order. Link counts of 2, 0 and 3 give the
        // first node offset 0, the second a null pointer and the third offset 2.
        node.links = node.totalLinkCount ? s_links + next : nullptr;
        next += node.totalLinkCount;
    }

    const uint32_t visBytes = Path_VisBytes(g_pathData.nodeCount);
    std::unique_ptr<uint8_t[]> built;
    if (!vis)
    {
        // The trailing parentheses zero the array, which BuildVis needs. The buffer is temporary;
        // its content is copied to the hunk below.
        built.reset(new uint8_t[visBytes ? visBytes : 1]());
        BuildVis(built.get());
        vis = built.get();
        visSize = visBytes;
    }
    if (!g_pathData.visBits)
        g_pathData.visBits = static_cast<uint8_t *>(Hunk_AllocAlign(static_cast<int>(std::max(visSize, 1u)), 4));
    g_pathData.visBytes = visSize;
    std::memcpy(g_pathData.visBits, vis, visSize);

    // The tree depends on node positions and not on links, so installing again with new links
    // keeps the existing one.
    if (!s_treeIndices)
    {
        const uint32_t n = g_pathData.nodeCount;
        s_treeIndices = static_cast<uint16_t *>(Hunk_AllocAlign(static_cast<int>(std::max(n, 1u) * 2), 4));
        for (uint32_t i = 0; i < n; i++)
            s_treeIndices[i] = static_cast<uint16_t>(i);
        g_pathData.treeNodeCount = 0;
        g_pathData.tree = Path_BuildNodeTree(s_treeIndices, static_cast<int>(n));
    }
    s_networkInstalled = true;
}

// Splits the nodes on their wider horizontal axis until a group has fewer than 4 nodes or spreads
// at most 192 units. It sorts the index array in place, and each child works on its own part of
// it.
PathNodeTree *Path_BuildNodeTree(uint16_t *indices, int count)
{
    if (count >= 4)
    {
        float mins[2] = {NodeCoord(indices[0], 0), NodeCoord(indices[0], 1)};
        float maxs[2] = {mins[0], mins[1]};
        for (int i = 1; i < count; i++)
        {
            for (int a = 0; a < 2; a++)
            {
                mins[a] = std::min(mins[a], NodeCoord(indices[i], a));
                maxs[a] = std::max(maxs[a], NodeCoord(indices[i], a));
            }
        }
        const int axis = maxs[1] - mins[1] > maxs[0] - mins[0] ? 1 : 0;
        if (maxs[axis] - mins[axis] > 192.0f)
        {
            // The split lies halfway between the outermost nodes. As the spread is above 192, at
            // least one node is strictly below it and one strictly above, so neither child is
            // empty and the recursion ends.
            const float split = (mins[axis] + maxs[axis]) * 0.5f;
            int left = 0, right = count - 1;
            // Partitions from both ends: lower coordinates move to the front and higher ones to
            // the back. Nodes exactly on the split can end up on either side.
            for (;;)
            {
                while (left <= right && NodeCoord(indices[left], axis) < split)
                    left++;
                while (right >= left && NodeCoord(indices[right], axis) > split)
                    right--;
                if (left >= right)
                    break;
                std::swap(indices[left], indices[right]);
                left++;
                right--;
            }
            // Nodes exactly on the split may belong to either child, so the border is moved across
            // them towards the middle to even out the two halves. VisitTree searches both children
            // when a query lies on the split, so such nodes are still found.
            int s = left;
            while (2 * s < count && NodeCoord(indices[s], axis) == split)
                s++;
            while (2 * s > count && NodeCoord(indices[s - 1], axis) == split)
                s--;
            PathNodeTree *low = Path_BuildNodeTree(indices, s);
            PathNodeTree *high = Path_BuildNodeTree(indices + s, count - s);
            PathNodeTree *record = NewTreeRecord();
            record->axis = axis;
            record->dist = split;
            record->u.child[0] = low;
            record->u.child[1] = high;
            return record;
        }
    }
    PathNodeTree *leaf = NewTreeRecord();
    // A negative axis marks a leaf, and VisitTree stops descending on it. It also tells which
    // member of the union is in use.
    leaf->axis = -1;
    leaf->dist = 0.0f;
    leaf->u.s.nodeCount = count;
    leaf->u.s.nodes = indices;
    return leaf;
}

// --- Proximity -------------------------------------------------------------------------------

pathnode *Path_NearestListed(const pathsort_t *nodes, int count, const float *point)
{
    // Compares full 3D distances, unlike the distSq stored in the list, which is 2D. On a tie the
    // earlier entry is kept, and an empty list gives null.
    pathnode *best = nullptr;
    float bestDist = 0.0f;
    for (int i = 0; i < count; i++)
    {
        float delta[3];
        Math_SubtractVec3(nodes[i].node->origin, point, delta);
        const float dist = Math_LengthSquaredVec3(delta);
        if (!best || dist < bestDist)
        {
            best = nodes[i].node;
            bestDist = dist;
        }
    }
    return best;
}

int Path_NodesInRadiusAnyHeight(const float *origin, float radius, pathsort_t *results, int capacity, int typeMask)
{
    return Path_NodesInRadius(origin, radius, 1e9f, results, capacity, typeMask);
}

int Path_NodesInRadius(const float *origin, float radius, float height, pathsort_t *results, int capacity, int typeMask)
{
    // Without an installed tree there is nothing to search, and the result array is left
    // untouched.
    if (!g_pathData.tree)
        return 0;
    Math_CopyVec3(origin, s_query.origin);
    s_query.radius = radius;
    s_query.radiusSq = radius * radius;
    s_query.heightSq = height * height;
    s_query.typeMask = typeMask;
    s_query.results = results;
    s_query.capacity = capacity;
    s_query.count = 0;
    VisitTree(g_pathData.tree);
    return s_query.count;
}

pathnode *Path_NearestNodeInPlanes(const float *point, pathsort_t *results, int typeMask, float radius,
                                   const float (*planes)[2], const float *planeDists, int planeCount, int *outCount,
                                   int capacity, int anyHeight)
{
    float origin[3] = {point[0], point[1], point[2]};
    float height = 1e9f;
    if (!anyHeight)
    {
        // Lowers the centre by 120 and allows 184 either way, which covers nodes from 304 below
        // the point to 64 above it. A point high in the air can so still find the ground nodes
        // beneath.
        origin[2] -= 120.0f;
        height = 184.0f;
    }
    const int count = Path_NodesInRadius(origin, radius, height, results, capacity, typeMask);
    *outCount = count;
    // Nodes with usable links come first, and within each group the nearer ones, so the loop below
    // can return the first node that passes.
    std::sort(results, results + count, [](const pathsort_t &a, const pathsort_t &b) {
        const bool linkedA = a.node->usableLinkCount > 0, linkedB = b.node->usableLinkCount > 0;
        if (linkedA != linkedB)
            return linkedA;
        return a.distSq < b.distSq;
    });
    // Holds the second choices: nodes without usable links and those outside the planes. They are
    // traced after the better ones have failed, still in sorted order.
    std::unique_ptr<pathnode *[]> aside(new pathnode *[count ? count : 1]);
    int asideCount = 0;
    for (int i = 0; i < count; i++)
    {
        pathnode *node = results[i].node;
        if (node->usableLinkCount <= 0)
        {
            aside[asideCount++] = node;
            continue;
        }
        // A point practically standing on the node, within 16 units on both axes and between 1
        // below and 73 above it, is accepted without a trace or a plane test.
        if (std::fabs(point[0] - node->origin[0]) < 16.0f && std::fabs(point[1] - node->origin[1]) < 16.0f &&
            node->origin[2] - 1.0f < point[2] && point[2] < node->origin[2] + 73.0f)
            return node;
        if (planeCount && !PointInsidePlanes(node->origin, planes, planeDists, planeCount))
        {
            aside[asideCount++] = node;
            continue;
        }
        if (TraceReachesNode(point, node))
            return node;
    }
    // Reaching this loop means no preferred node could be reached, so any second choice with a
    // clear trace is better than none. If these fail too the result is null, although outCount
    // still tells how many were found.
    for (int i = 0; i < asideCount; i++)
    {
        if (TraceReachesNode(point, aside[i]))
            return aside[i];
    }
    return nullptr;
}

pathnode *Path_NearestNode(const float *point, pathsort_t *results, int typeMask, float radius, int *outCount,
                           int capacity, int anyHeight)
{
    // A plane count of 0 switches the plane test off, so the null plane arrays are not read.
    return Path_NearestNodeInPlanes(point, results, typeMask, radius, nullptr, nullptr, 0, outCount, capacity,
                                    anyHeight);
}
