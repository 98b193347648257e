// Render surfaces of models: the surface files "xmodelsurfs/%s" and what is
// made of them (duplicate triangles dropped, triangles ordered for vertex
// reuse, packed vertices, a bounding-box tree per run of vertices bound to
// one bone), the queries on surfaces, the bounds of the level-0 surfaces and
// the bones that the surfaces of chosen levels of detail use.  The server
// reads no surface file itself; the readers serve tools and the render side.
#include "animation/xanim_local.h"

#include "universal/aabb_tree.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "filesystem/filesystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

// Reads surface files into scratch SurfBuild objects and turns them into packed XModelSurface
// records. XModelSurfs_ReadRawFile parses every surface before it allocates any output, then
// BuildSurface reorders, packs and copies each one. Every rigid run gets a tree on a 16-bit grid
// from BuildRunTree, and XModelSurf_QueryBox later maps a box to that same grid and walks the tree
// through QueryNode. Bone numbers are stored multiplied by 64 and divided again to set part bits.
// An outdated file or a wrong surface count returns null with a message, while damaged data raises
// a drop error.
void XModel_ReleaseSurfaceBuffers(XModelSurface *) {}
// Starts at a function that does nothing, so a call through the pointer is valid before anything
// else has been assigned.
void (*xmodel_releaseSurface)(XModelSurface *surface) = XModel_ReleaseSurfaceBuffers;

namespace
{
constexpr int XMODEL_SURFS_VERSION = 25;
// 393216 bytes, room for 32768 positions of 12 bytes.
constexpr int XMODEL_BOUNDS_BLOCK_SIZE = 0x60000;
// A size in bytes; the greatest number of nodes is this divided by sizeof(AabbTreeNode).
constexpr int XMODEL_TREE_SCRATCH_SIZE = 0x20000;
constexpr int XMODEL_TREE_LEAF_ITEMS = 16;
constexpr int XMODEL_MAX_WEIGHTS = 4;
// Lies far outside the grid of 0 to 65535, so clamping to it does not change which boxes overlap,
// yet it is small enough to convert to int.
constexpr float XMODEL_TREE_QUERY_LIMIT = 1000000.0f;
constexpr float XMODEL_TREE_GRID = 65535.0f;
// With 1024 steps per unit, 16 bits cover about 32 units on each side of the surface's mean.
constexpr float XMODEL_TEXCOORD_UNITS = 1024.0f;
// The top bit of a node's count, which leaves 15 bits for the number itself.
constexpr uint16_t XMODEL_TREE_LEAF = 0x8000;
// The part-bit words of a level of detail follow its first surface index,
// its two render bytes and two bytes of padding.
constexpr int LOD_PART_BITS_OFFSET = 6;

// One vertex as the surface file gives it.
struct SurfFileVertex
{
    float xyz[3];
    float normal[3];
    uint8_t colour[4];
    float texCoord[2];
    float tangent[3];
    float binormal[3];
};
// Fourteen floats and four colour bytes: 56 + 4. The bone weights that may follow a vertex are not
// part of it.
constexpr int SURF_FILE_VERTEX_BYTES = 60;

// A surface's packed vertex (32 bytes).
struct PackedVertex
{
    // The position has to stay first: XModel_GetLod0RotatedBounds copies the first twelve bytes of
    // a vertex without using this type.
    float xyz[3];
    // The binormal itself is not kept. This sign tells on which side of normal cross tangent it
    // lay.
    float binormalSign;
    uint8_t colour[4];
    int16_t texCoord[2];
    int8_t normal[4];
    int8_t tangent[4];
};
// Surfaces store vertices as rows of 32 bytes and reach them through a cast, so any other size
// would break the indexing.
static_assert(sizeof(PackedVertex) == 32);

// A node of a surface's bounding-box tree (16 bytes): its box on the tree's
// grid, then its first child (or, for a leaf, its first triangle entry) and
// its count, the top bit marking a leaf.
struct SurfTreeNode
{
    uint16_t mins[3];
    uint16_t maxs[3];
    uint16_t first;
    uint16_t count;
};
// Nodes are copied to and from rows of 16 bytes, which must match this layout exactly.
static_assert(sizeof(SurfTreeNode) == 16);

// A damaged surface file ends the map (a drop error never returns).
[[noreturn]] void XModelSurfs_Damaged(const char *name)
{
    Com_RaiseError(ERR_DROP, "xmodelsurfs '%s' is damaged", name);
    // Keeps the noreturn promise should the call above come back. Callers depend on it, as they
    // carry on after a check without a return of their own.
    throw ComErrorUnwind{ERR_DROP};
}

// Maps -1 to 1 onto -127 to 127, rounding to nearest: 0.5 gives 64. Clamping first keeps the
// result inside int8_t.
int8_t PackUnit(float v)
{
    const float clamped = std::clamp(v, -1.0f, 1.0f);
    return static_cast<int8_t>(std::lround(clamped * 127.0f));
}

// Normalises before packing, so (0, 0, 2) becomes (0, 0, 127). A zero vector gets scale 0 and
// stays zero instead of dividing by zero.
void PackDirection(const float *v, int8_t *out)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    for (int k = 0; k < 3; k++)
        out[k] = PackUnit(v[k] * scale);
    out[3] = 0;
}

// Drops every triangle that a later one repeats; returns how many went.
int DropDuplicateTriangles(std::vector<std::array<uint16_t, 3>> &tris)
{
    std::vector<std::array<uint16_t, 3>> kept;
    kept.reserve(tris.size());
    // A triangle's three rotations share one key: the rotation that starts
    // at its smallest vertex.
    std::set<std::array<uint16_t, 3>> later;
    const auto key = [](const std::array<uint16_t, 3> &t) {
        // Triangle (5, 2, 9) starts at its smallest vertex as (2, 9, 5). The opposite winding (9,
        // 2, 5) gives (2, 5, 9), so back-to-back faces are not taken for duplicates.
        int s = 0;
        if (t[1] < t[s])
            s = 1;
        if (t[2] < t[s])
            s = 2;
        return std::array<uint16_t, 3>{t[s], t[(s + 1) % 3], t[(s + 2) % 3]};
    };
    // Walking from the end keeps the last copy of each triangle, and the reverse below restores
    // the order: A, B, A becomes B, A.
    for (size_t i = tris.size(); i-- > 0;)
    {
        if (later.insert(key(tris[i])).second)
            kept.push_back(tris[i]);
    }
    std::reverse(kept.begin(), kept.end());
    const int dropped = static_cast<int>(tris.size() - kept.size());
    tris.swap(kept);
    return dropped;
}

// Orders triangles for vertex reuse: from the first one on, the next is the
// remaining triangle with the most vertices already used (plus one, times
// 2^24) less the sum of its vertex indices, the earliest of equals first.
void OrderForReuse(std::vector<std::array<uint16_t, 3>> &tris, int vertCount)
{
    const int n = static_cast<int>(tris.size());
    if (n < 2)
        return;
    // For each vertex, the triangles that use it. A triangle is listed once per corner, so one
    // that repeats a vertex also counts it repeatedly.
    std::vector<std::vector<int>> users(static_cast<size_t>(vertCount));
    for (int t = 0; t < n; t++)
        for (uint16_t v : tris[static_cast<size_t>(t)])
            users[v].push_back(t);
    std::vector<uint8_t> used(static_cast<size_t>(vertCount), 0);
    std::vector<int> usedCount(static_cast<size_t>(n), 0);
    std::vector<bool> taken(static_cast<size_t>(n), false);
    // Highest score first: fewest unused vertices, then smallest index sum,
    // then the earliest triangle.
    using Rank = std::tuple<int, int, int>;
    const auto rank = [&](int t) {
        const auto &tri = tris[static_cast<size_t>(t)];
        // The used count is negated so that the smallest rank is the best choice. A triangle with
        // two used vertices and index sum 15 ranks (-2, 15, t), ahead of (-1, 2, t).
        return Rank{-usedCount[static_cast<size_t>(t)], tri[0] + tri[1] + tri[2], t};
    };
    std::set<Rank> queue;
    // Triangle 0 starts the order and so does not enter the queue.
    for (int t = 1; t < n; t++)
        queue.insert(rank(t));
    std::vector<std::array<uint16_t, 3>> ordered;
    ordered.reserve(tris.size());
    int next = 0;
    for (;;)
    {
        taken[static_cast<size_t>(next)] = true;
        ordered.push_back(tris[static_cast<size_t>(next)]);
        for (uint16_t v : tris[static_cast<size_t>(next)])
        {
            // A vertex raises the counts of its triangles just once, on its first use.
            if (used[v])
                continue;
            used[v] = 1;
            for (int t : users[v])
            {
                if (taken[static_cast<size_t>(t)])
                    continue;
                // The entry must leave the set before usedCount changes. Afterwards rank(t) gives
                // a different key, the old entry would not be found, and the triangle could be
                // drawn twice.
                queue.erase(rank(t));
                usedCount[static_cast<size_t>(t)]++;
                queue.insert(rank(t));
            }
        }
        // The queue holds every triangle not yet taken, so when it is empty all have been placed.
        if (queue.empty())
            break;
        next = std::get<2>(*queue.begin());
        queue.erase(queue.begin());
    }
    tris.swap(ordered);
}

struct SurfBuild
{
    // Scratch form of one surface. The vertices of the groups come first, in group order;
    // weights[i] belongs to the i-th vertex after them.
    uint8_t firstByte = 0;
    int vertCount = 0;
    std::vector<std::pair<int, int>> groups;  // (vertex count, bone)
    std::vector<SurfFileVertex> verts;
    std::vector<std::vector<uint16_t>> weights;  // per weighted vertex: bone0, then (bone, weight) pairs
    std::vector<std::array<uint16_t, 3>> tris;
};

// Fills s or raises the drop error; there is no failure result to test. Counts, bone numbers and
// vertex indices are checked here, and the later steps index their arrays without checking again.
void ReadSurface(XFileReader &reader, const char *name, int boneLimit, SurfBuild *s)
{
    s->firstByte = reader.U8();
    s->vertCount = reader.U16();
    const int triCount = reader.U16();
    // The running number of vertices bound to a single bone, which is also the index of the first
    // weighted vertex.
    int rigid = 0;
    for (;;)
    {
        const int count = reader.U16();
        // Tested on every turn, before a zero count can be taken for the end of the list.
        if (reader.Failed())
            XModelSurfs_Damaged(name);
        // A zero count ends the list and has no bone after it: 10, 3, 5, 0, 0 means ten vertices
        // on bone 3, five on bone 0, then the end.
        if (!count)
            break;
        const int bone = reader.U16();
        if (bone >= boneLimit || rigid + count > s->vertCount)
            XModelSurfs_Damaged(name);
        s->groups.push_back({count, bone});
        rigid += count;
    }
    // Covers the fixed 60 bytes of each vertex. The variable weight data is caught by later checks
    // of the reader.
    if (!reader.Need(static_cast<int64_t>(s->vertCount) * SURF_FILE_VERTEX_BYTES))
        XModelSurfs_Damaged(name);
    s->verts.resize(static_cast<size_t>(s->vertCount));
    int lastWeightCount = 1;
    for (int v = 0; v < s->vertCount; v++)
    {
        SurfFileVertex &out = s->verts[static_cast<size_t>(v)];
        for (float &f : out.xyz)
            f = reader.F32();
        for (float &f : out.normal)
            f = reader.F32();
        reader.ReadBytes(out.colour, 4);
        for (float &f : out.texCoord)
            f = reader.F32();
        for (float &f : out.tangent)
            f = reader.F32();
        for (float &f : out.binormal)
            f = reader.F32();
        // A vertex is made of finite numbers only.
        for (const float *run : {out.xyz, out.normal, out.tangent, out.binormal})
            if (!std::isfinite(run[0]) || !std::isfinite(run[1]) || !std::isfinite(run[2]))
                XModelSurfs_Damaged(name);
        if (!std::isfinite(out.texCoord[0]) || !std::isfinite(out.texCoord[1]))
            XModelSurfs_Damaged(name);
        // Vertices inside the groups have no weight record in the file.
        if (v < rigid)
            continue;
        // Weighted vertices come in rising order of their bone counts.
        const int count = reader.U8();
        // Counts of 1, 1, 2, 4 pass and 2, 1 does not; starting from 1 also refuses 0. The output
        // keeps just the number of vertices per bone count, so this order is what tells a reader
        // how long each entry is.
        if (count < lastWeightCount || count > XMODEL_MAX_WEIGHTS)
            XModelSurfs_Damaged(name);
        lastWeightCount = count;
        std::vector<uint16_t> entry;
        const int bone0 = reader.U16();
        if (bone0 >= boneLimit)
            XModelSurfs_Damaged(name);
        // Bones are stored as offsets of 64 per bone, so bone 3 becomes 192; 16 bits hold this up
        // to bone 1023. The first bone comes without a weight of its own.
        entry.push_back(static_cast<uint16_t>(bone0 * 64));
        for (int i = 1; i < count; i++)
        {
            const int bone = reader.U16();
            const uint16_t weight = reader.U16();
            if (bone >= boneLimit)
                XModelSurfs_Damaged(name);
            entry.push_back(static_cast<uint16_t>(bone * 64));
            entry.push_back(weight);
        }
        s->weights.push_back(std::move(entry));
    }
    if (!reader.Need(static_cast<int64_t>(triCount) * 6))
        XModelSurfs_Damaged(name);
    s->tris.resize(static_cast<size_t>(triCount));
    for (auto &tri : s->tris)
    {
        for (uint16_t &index : tri)
        {
            index = reader.U16();
            // Packing and tree building use these indices directly, so one beyond the vertices has
            // to be refused here.
            if (index >= s->vertCount)
                XModelSurfs_Damaged(name);
        }
    }
    if (reader.Failed())
        XModelSurfs_Damaged(name);
}

// A single-bone surface: duplicates dropped, triangles ordered for reuse and
// vertices renumbered in order of first use.
void OptimiseSingleBone(SurfBuild *s)
{
    const int before = static_cast<int>(s->tris.size());
    const int dropped = DropDuplicateTriangles(s->tris);
    if (dropped)
        std::printf("deleted %d duplicate polys from %d poly mesh %s\n", dropped, before, "(null)");
    OrderForReuse(s->tris, s->vertCount);
    // Old index to new index, with -1 for a vertex that no triangle has reached yet.
    std::vector<int> newIndex(static_cast<size_t>(s->vertCount), -1);
    std::vector<SurfFileVertex> verts;
    verts.reserve(s->verts.size());
    for (auto &tri : s->tris)
    {
        for (uint16_t &index : tri)
        {
            if (newIndex[index] < 0)
            {
                // If the first triangle is (7, 2, 9), old vertices 7, 2 and 9 become 0, 1 and 2.
                newIndex[index] = static_cast<int>(verts.size());
                verts.push_back(s->verts[index]);
            }
            index = static_cast<uint16_t>(newIndex[index]);
        }
    }
    // Vertices that no triangle uses go to the end, so the number of vertices still equals
    // vertCount.
    for (int v = 0; v < s->vertCount; v++)
    {
        if (newIndex[static_cast<size_t>(v)] < 0)
            verts.push_back(s->verts[static_cast<size_t>(v)]);
    }
    s->verts.swap(verts);
}

// out needs room for all vertices of s. The mean texture coordinate is taken off before packing
// and handed back in meanOut, so that it can be added again.
void PackVertices(const SurfBuild &s, PackedVertex *out, int16_t *meanOut)
{
    double sum[2] = {0.0, 0.0};
    for (const SurfFileVertex &v : s.verts)
        for (int k = 0; k < 2; k++)
            sum[k] += v.texCoord[k];
    float mean[2] = {0.0f, 0.0f};
    for (int k = 0; k < 2; k++)
    {
        // Rounded to a whole number: a mean of 3.4 becomes 3, and a coordinate of 3.5 is then
        // packed as 0.5 * 1024 = 512.
        mean[k] =
            s.verts.empty() ? 0.0f : static_cast<float>(std::lround(sum[k] / static_cast<double>(s.verts.size())));
        meanOut[k] = static_cast<int16_t>(std::clamp(mean[k], -32768.0f, 32767.0f));
    }
    for (size_t i = 0; i < s.verts.size(); i++)
    {
        const SurfFileVertex &v = s.verts[i];
        PackedVertex &p = out[i];
        std::memcpy(p.xyz, v.xyz, sizeof(p.xyz));
        // Bytes 0 and 2 change places; bytes 1 and 3 stay where they are.
        p.colour[0] = v.colour[2];
        p.colour[1] = v.colour[1];
        p.colour[2] = v.colour[0];
        p.colour[3] = v.colour[3];
        for (int k = 0; k < 2; k++)
        {
            const float units = (v.texCoord[k] - mean[k]) * XMODEL_TEXCOORD_UNITS;
            // A coordinate more than about 32 units from the mean is held at the end of the 16-bit
            // range instead of wrapping round.
            p.texCoord[k] = static_cast<int16_t>(std::lround(std::clamp(units, -32768.0f, 32767.0f)));
        }
        PackDirection(v.normal, p.normal);
        PackDirection(v.tangent, p.tangent);
        const float cross[3] = {v.normal[1] * v.tangent[2] - v.normal[2] * v.tangent[1],
                                v.normal[2] * v.tangent[0] - v.normal[0] * v.tangent[2],
                                v.normal[0] * v.tangent[1] - v.normal[1] * v.tangent[0]};
        // Negative when the binormal points against normal cross tangent. A product of zero counts
        // as positive.
        const float triple = cross[0] * v.binormal[0] + cross[1] * v.binormal[1] + cross[2] * v.binormal[2];
        p.binormalSign = triple < 0.0f ? -1.0f : 1.0f;
    }
}

// A coordinate on a tree's grid, kept inside [low, high]; a value that is
// not a number (an overflowing extent) counts as low.
float GridClamp(float q, float low, float high)
{
    // Written as a negated test because each comparison with a NaN is false; a plain q <= low
    // would let one through.
    if (!(q > low))
        return low;
    return q < high ? q : high;
}
// Low sides round down and high sides round up, so a stored box is not smaller than the real one:
// 10.3 to 20.2 becomes 10 to 21.
uint16_t GridLow(float v, float origin, float scale)
{
    return static_cast<uint16_t>(std::floor(GridClamp((v - origin) * scale, 0.0f, XMODEL_TREE_GRID)));
}
uint16_t GridHigh(float v, float origin, float scale)
{
    return static_cast<uint16_t>(std::ceil(GridClamp((v - origin) * scale, 0.0f, XMODEL_TREE_GRID)));
}

// The bounding-box tree over the triangles of one rigid run (those whose
// vertices all lie in [first, first + count)).
XModelCollisionTree *BuildRunTree(const SurfBuild &s, int first, int count, XAllocFn alloc)
{
    std::vector<uint16_t> items;
    for (size_t t = 0; t < s.tris.size(); t++)
    {
        const auto &tri = s.tris[t];
        // A triangle with corners in different runs belongs to no tree.
        if (std::all_of(tri.begin(), tri.end(), [&](uint16_t v) { return v >= first && v < first + count; }))
            items.push_back(static_cast<uint16_t>(t));
    }
    auto *tree = static_cast<XModelCollisionTree *>(alloc(sizeof(XModelCollisionTree)));
    // A run without triangles still gets a tree. With zeroed memory from alloc its nodeCount is 0,
    // which XModelSurf_QueryBox takes as nothing to search.
    if (items.empty())
        return tree;
    std::vector<std::array<float, 3>> mins(items.size()), maxs(items.size());
    // Starts inside out, so the first triangle sets both sides.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < items.size(); i++)
    {
        const auto &tri = s.tris[items[i]];
        for (int k = 0; k < 3; k++)
        {
            mins[i][k] = std::min({s.verts[tri[0]].xyz[k], s.verts[tri[1]].xyz[k], s.verts[tri[2]].xyz[k]});
            maxs[i][k] = std::max({s.verts[tri[0]].xyz[k], s.verts[tri[1]].xyz[k], s.verts[tri[2]].xyz[k]});
            lo[k] = std::min(lo[k], mins[i][k]);
            hi[k] = std::max(hi[k], maxs[i][k]);
        }
    }
    std::vector<AabbTreeNode> nodes(XMODEL_TREE_SCRATCH_SIZE / sizeof(AabbTreeNode));
    AabbTreeBuild build = {};
    build.items = items.data();
    build.itemCount = static_cast<int32_t>(items.size());
    build.itemSize = sizeof(uint16_t);
    // The build reorders the items. The boxes have to move with them, because the node loop below
    // looks up mins and maxs by item position.
    build.permuteBounds = 1;
    build.mins = reinterpret_cast<float(*)[3]>(mins.data());
    build.maxs = reinterpret_cast<float(*)[3]>(maxs.data());
    build.nodes = nodes.data();
    build.maxNodes = static_cast<int32_t>(nodes.size());
    build.minPartCount = 1;
    build.maxLeafItems = XMODEL_TREE_LEAF_ITEMS;
    const int nodeCount = AABB_BuildTree(&build);

    float scale[3];
    for (int k = 0; k < 3; k++)
    {
        tree->placement[k] = lo[k];
        // An extent from 0 to 131.07 gives 500 grid steps per unit. A flat axis has no extent to
        // divide by and gets 1.
        scale[k] = hi[k] > lo[k] ? XMODEL_TREE_GRID / (hi[k] - lo[k]) : 1.0f;
        // The placement holds the grid's origin in its first three floats and the scale in the
        // last three; queries need both to reach the same grid.
        tree->placement[3 + k] = scale[k];
    }
    tree->nodeCount = nodeCount;
    tree->nodes = static_cast<uint8_t(*)[16]>(alloc(nodeCount * static_cast<int>(sizeof(SurfTreeNode))));
    for (int n = 0; n < nodeCount; n++)
    {
        const AabbTreeNode &node = nodes[static_cast<size_t>(n)];
        SurfTreeNode out = {};
        float boxLo[3] = {INFINITY, INFINITY, INFINITY}, boxHi[3] = {-INFINITY, -INFINITY, -INFINITY};
        // The box is made afresh from the exact triangle bounds in the node's item range, for
        // inner nodes as well as leaves.
        for (int i = node.firstItem; i < node.firstItem + node.itemCount; i++)
        {
            for (int k = 0; k < 3; k++)
            {
                boxLo[k] = std::min(boxLo[k], mins[static_cast<size_t>(i)][k]);
                boxHi[k] = std::max(boxHi[k], maxs[static_cast<size_t>(i)][k]);
            }
        }
        for (int k = 0; k < 3; k++)
        {
            out.mins[k] = GridLow(boxLo[k], lo[k], scale[k]);
            out.maxs[k] = GridHigh(boxHi[k], lo[k], scale[k]);
        }
        if (node.childCount)
        {
            // Children lie next to each other, so the first index and a count are enough to find
            // them.
            out.first = static_cast<uint16_t>(node.firstChild);
            out.count = static_cast<uint16_t>(node.childCount);
        }
        else
        {
            // A position in leafs, not a triangle number. The count carries the top bit, so five
            // items are stored as 0x8005.
            out.first = static_cast<uint16_t>(node.firstItem);
            out.count = static_cast<uint16_t>(node.itemCount | XMODEL_TREE_LEAF);
        }
        std::memcpy(tree->nodes[n], &out, sizeof(out));
    }
    tree->leafCount = static_cast<int32_t>(items.size());
    tree->leafs = static_cast<uint16_t *>(alloc(static_cast<int>(items.size() * sizeof(uint16_t))));
    // Copied after the build, since the nodes refer to the items in their new order.
    std::memcpy(tree->leafs, items.data(), items.size() * sizeof(uint16_t));
    return tree;
}

// May reorder s in place. The output is expected to be zeroed: part bits are only added, and
// arrays without entries are not assigned. The two offsets are the totals of the surfaces before
// this one.
void BuildSurface(SurfBuild &s, XModelSurface *out, XAllocFn alloc, int firstTriangle, int firstVertex)
{
    // True when one group covers every vertex. Only then may vertices be renumbered, since with
    // several groups or weights it would move them out of their run.
    const bool singleBone = s.groups.size() == 1 && s.groups[0].first == s.vertCount;
    if (singleBone)
        OptimiseSingleBone(&s);
    out->firstByte = s.firstByte;
    out->skinned = s.weights.empty() ? 0 : 1;
    out->vertCount = static_cast<uint16_t>(s.vertCount);
    // Read after the optimisation, which may have removed triangles.
    out->triCount = static_cast<uint16_t>(s.tris.size());
    out->firstTriangle = static_cast<uint16_t>(firstTriangle);
    out->firstVertex = static_cast<uint16_t>(firstVertex);
    if (!s.tris.empty())
    {
        out->triangles = static_cast<uint16_t(*)[3]>(alloc(static_cast<int>(s.tris.size() * 6)));
        for (size_t t = 0; t < s.tris.size(); t++)
            std::memcpy(out->triangles[t], s.tris[t].data(), 6);
    }
    if (s.vertCount)
    {
        out->vertices = static_cast<uint8_t(*)[32]>(alloc(s.vertCount * static_cast<int>(sizeof(PackedVertex))));
        int16_t mean[2];
        PackVertices(s, reinterpret_cast<PackedVertex *>(out->vertices), mean);
        // Despite its name, unused0 carries the texture-coordinate mean that PackVertices
        // subtracted.
        std::memcpy(out->unused0, mean, sizeof(mean));
    }
    int counts[XMODEL_MAX_WEIGHTS] = {};
    size_t entries = 0;
    for (const auto &w : s.weights)
    {
        // Entries have 1, 3, 5 or 7 values for one to four bones, so (7 - 1) / 2 selects the last
        // counter.
        counts[(w.size() - 1) / 2]++;
        entries += w.size();
        // The first bone, then (bone, weight) pairs.
        Bones_Set(out->partBits, w[0] / 64);
        // Odd positions are bone offsets and the even ones after them are weights, hence the step
        // of two.
        for (size_t i = 1; i < w.size(); i += 2)
            Bones_Set(out->partBits, w[i] / 64);
    }
    out->vertexWeights.count1 = static_cast<int16_t>(counts[0]);
    out->vertexWeights.count2 = static_cast<int16_t>(counts[1]);
    out->vertexWeights.count3 = static_cast<int16_t>(counts[2]);
    out->vertexWeights.count4 = static_cast<int16_t>(counts[3]);
    if (entries)
    {
        out->vertexWeights.weights = static_cast<uint16_t *>(alloc(static_cast<int>(entries * sizeof(uint16_t))));
        size_t at = 0;
        // The lists are joined without separators. Two one-bone vertices and one two-bone vertex
        // take 1 + 1 + 3 = 5 values.
        for (const auto &w : s.weights)
            for (uint16_t e : w)
                out->vertexWeights.weights[at++] = e;
    }
    out->rigidListCount = static_cast<int32_t>(s.groups.size());
    if (!s.groups.empty())
    {
        out->rigidLists = static_cast<XModelRigidVertexList *>(
            alloc(static_cast<int>(s.groups.size() * sizeof(XModelRigidVertexList))));
        // Runs lie back to back, so the start of each is the sum of the counts before it.
        int first = 0;
        for (size_t g = 0; g < s.groups.size(); g++)
        {
            XModelRigidVertexList &list = out->rigidLists[g];
            list.boneOffset = static_cast<uint16_t>(s.groups[g].second * 64);
            list.vertCount = static_cast<uint16_t>(s.groups[g].first);
            // Built from the final triangle order, so the numbers in the tree match
            // out->triangles.
            list.collisionTree = BuildRunTree(s, first, s.groups[g].first, alloc);
            Bones_Set(out->partBits, s.groups[g].second);
            first += s.groups[g].first;
        }
    }
}

// Visits a node and, if its box meets the query, its children. The callback receives the
// triangle's index within the surface.
void QueryNode(const XModelCollisionTree *tree, int index, const int *lo, const int *hi,
               void (*callback)(void *context, int triangle), void *context)
{
    SurfTreeNode node;
    std::memcpy(&node, tree->nodes[index], sizeof(node));
    for (int k = 0; k < 3; k++)
    {
        // Boxes that merely touch count as overlapping. One axis apart is enough to drop the whole
        // branch.
        if (node.maxs[k] < lo[k] || node.mins[k] > hi[k])
            return;
    }
    if (node.count & XMODEL_TREE_LEAF)
    {
        const int count = node.count & ~XMODEL_TREE_LEAF;
        // The second condition keeps a leaf's range inside the leafs array.
        for (int i = node.first; i < node.first + count && i < tree->leafCount; i++)
            callback(context, tree->leafs[i]);
        return;
    }
    for (int c = node.first; c < node.first + node.count && c < tree->nodeCount; c++)
        QueryNode(tree, c, lo, hi, callback, context);
}
}  // namespace

// --- Levels of detail ------------------------------------------------------------------------

void XModel_GetLodPartBits(const XModelLod *lod, uint32_t *out)
{
    // Four words, 128 bone bits, are copied bytewise from the raw area. XModel_SetLodPartBits must
    // use the same offset.
    std::memcpy(out, lod->unused + LOD_PART_BITS_OFFSET, 4 * sizeof(uint32_t));
}

void XModel_SetLodPartBits(XModelLod *lod, const uint32_t *bits)
{
    std::memcpy(lod->unused + LOD_PART_BITS_OFFSET, bits, 4 * sizeof(uint32_t));
}

// Bounds of the level-0 vertices after rotation, without any translation. If there is nothing to
// measure, the box stays inside out, with mins at the largest float and maxs at the smallest.
void XModel_GetLod0RotatedBounds(const XModel *model, const float (*axes)[3], float *mins, float *maxs)
{
    for (int k = 0; k < 3; k++)
    {
        mins[k] = 3.4028235e38f;
        maxs[k] = -3.4028235e38f;
    }
    XModelSurface *surfaces = nullptr;
    const int count = XModel_GetLodSurfaces(model, 0, &surfaces);
    // Leaves before the temporary block is taken, so there is nothing to free on this path.
    if (!surfaces)
        return;
    // Positions are unpacked into a temporary block, a block's worth at a time.
    auto *block = static_cast<float(*)[3]>(Hunk_AllocateTempMemory(XMODEL_BOUNDS_BLOCK_SIZE));
    constexpr int capacity = XMODEL_BOUNDS_BLOCK_SIZE / static_cast<int>(sizeof(float[3]));
    for (int s = 0; s < count; s++)
    {
        const XModelSurface &surface = surfaces[s];
        if (!surface.vertices)
            continue;
        // A block holds 32768 positions, so a surface of 40000 vertices takes two rounds, of 32768
        // and 7232.
        for (int start = 0; start < surface.vertCount; start += capacity)
        {
            const int run = std::min(capacity, surface.vertCount - start);
            for (int v = 0; v < run; v++)
                std::memcpy(block[v], surface.vertices[start + v], sizeof(float[3]));
            for (int v = 0; v < run; v++)
            {
                const float *p = block[v];
                for (int k = 0; k < 3; k++)
                {
                    // Each row of axes is where one model axis ends up: with axes[0] = (0, 1, 0),
                    // the point (2, 0, 0) moves to (0, 2, 0).
                    const float r = p[0] * axes[0][k] + p[1] * axes[1][k] + p[2] * axes[2][k];
                    mins[k] = std::min(mins[k], r);
                    maxs[k] = std::max(maxs[k], r);
                }
            }
        }
    }
    Hunk_FreeTempMemory(block);
}

// Needs one entry in lods for each model. Returns the number of surfaces at the chosen levels and
// leaves their bones, numbered across the whole object, in the four words of out.
int DObj_GetLodSurfaceBones(const DObj *dobj, uint32_t *out, const int8_t *lods)
{
    std::memset(out, 0, 4 * sizeof(uint32_t));
    int total = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const int lod = lods[i];
        // A level outside the range leaves the model out of both the total and the bones.
        if (lod < 0 || lod >= XMODEL_MAX_LODS)
            continue;
        const XModelLod &info = dobj->models[i]->lods[lod];
        total += info.numSurfs;
        uint32_t bits[4];
        XModel_GetLodPartBits(&info, bits);
        if (i == 0)
        {
            // The first model's bits need no shift and are copied whole.
            std::memcpy(out, bits, sizeof(bits));
            continue;
        }
        const int first = DObj_FirstBoneOfModel(dobj, i);
        // Moves the bits up to the model's place in the object: with first bone 40, bit 3 becomes
        // 43. The loop stops where the object's bones end.
        for (int b = 0; b + first < DOBJ_MAX_BONES; b++)
        {
            if (Bones_Test(bits, b))
                Bones_Set(out, b + first);
        }
    }
    return total;
}

// --- Surface files ---------------------------------------------------------------------------

XModelSurfs *XModelSurfs_ReadRawFile(const XModel *model, const char *name, XAllocFn alloc, int expectedCount)
{
    XFileBuffer file;
    if (!XFile_ReadWhole("xmodelsurfs", "xmodelsurf", name, &file))
        return nullptr;
    const int length = file.length;
    XFileReader reader(file.data, length);
    const int version = reader.U16();
    if (reader.Failed())
        XModelSurfs_Damaged(name);
    if (version != XMODEL_SURFS_VERSION)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: xmodelsurfs '%s' out of date (version %d, expecting %d).\n",
                                name, version, XMODEL_SURFS_VERSION);
        return nullptr;
    }
    const int count = reader.U16();
    if (reader.Failed())
        XModelSurfs_Damaged(name);
    // The caller states how many surfaces it expects, and any other number means that the file
    // does not belong to this model.
    if (count != expectedCount)
    {
        Com_PrintErrorToChannel(
            CON_CHANNEL_ANIM,
            "ERROR: File conflict (between non-zqd and zqd file) on xmodelsurfs '%s' for xmodel '%s'.\nRename the export file to fix.\n",
            name, XModel_NameOf(model));
        return nullptr;
    }
    // A bone must exist in the model and also fit the part bits, so the smaller limit holds.
    const int boneLimit = std::min(static_cast<int>(model->numBones), DOBJ_MAX_BONES);
    // Every surface is parsed before the first alloc, so a damaged file raises its error with no
    // output allocated.
    std::vector<SurfBuild> builds(static_cast<size_t>(count));
    for (SurfBuild &s : builds)
        ReadSurface(reader, name, boneLimit, &s);

    auto *surfs = static_cast<XModelSurfs *>(alloc(sizeof(XModelSurfs)));
    const int nameSize = static_cast<int>(std::strlen(name)) + 1;
    // The name is copied, so the caller's string need not outlive the call.
    char *nameCopy = static_cast<char *>(alloc(nameSize));
    std::memcpy(nameCopy, name, static_cast<size_t>(nameSize));
    surfs->name = nameCopy;
    surfs->numSurfs = count;
    if (count)
        surfs->surfaces = static_cast<XModelSurface *>(alloc(count * static_cast<int>(sizeof(XModelSurface))));
    int firstTriangle = 0;
    int firstVertex = 0;
    for (int i = 0; i < count; i++)
    {
        XModelSurface &surface = surfs->surfaces[i];
        BuildSurface(builds[static_cast<size_t>(i)], &surface, alloc, firstTriangle, firstVertex);
        // Uses the built surface's count, not the file's, as dropped duplicates no longer take up
        // room.
        firstTriangle += surface.triCount;
        firstVertex += surface.vertCount;
        for (int w = 0; w < 4; w++)
            surfs->partBits[w] |= surface.partBits[w];
    }
    return surfs;
}

// out needs triCount rows. With base 100, triangle (0, 1, 2) becomes (100, 101, 102); base plus
// index has to stay within 65535 to fit.
void XModelSurf_CopyTriangles(const XModelSurface *surface, uint16_t (*out)[3], int baseVertex)
{
    for (int t = 0; t < surface->triCount; t++)
        for (int k = 0; k < 3; k++)
            out[t][k] = static_cast<uint16_t>(surface->triangles[t][k] + baseVertex);
}

// Returns 0 if every vertex is opaque white, which includes a surface without vertices, 1 if
// opaque greys occur as well, and 2 for anything else.
int XModelSurf_ClassifyColours(const XModelSurface *surface)
{
    bool grey = false;
    for (int v = 0; v < surface->vertCount; v++)
    {
        const uint8_t *c = surface->vertices[v] + offsetof(PackedVertex, colour);
        if (c[0] == 255 && c[1] == 255 && c[2] == 255 && c[3] == 255)
            continue;
        // (200, 200, 200, 255) counts as grey. Black does not, and neither does a grey that is
        // partly transparent.
        if (c[0] == c[1] && c[1] == c[2] && c[0] != 0 && c[3] == 255)
        {
            grey = true;
            continue;
        }
        return 2;
    }
    return grey ? 1 : 0;
}

// The box must be in the same space as the surface's vertex positions. Triangles are reported by
// the boxes of their leaves, so a reported one may still miss the query box.
void XModelSurf_QueryBox(const XModelSurface *surface, int rigidList, const float *mins, const float *maxs,
                         void (*callback)(void *context, int triangle), void *context)
{
    if (rigidList < 0 || rigidList >= surface->rigidListCount)
        return;
    const XModelCollisionTree *tree = surface->rigidLists[rigidList].collisionTree;
    if (!tree || tree->nodeCount <= 0)
        return;
    int lo[3], hi[3];
    for (int k = 0; k < 3; k++)
    {
        const float origin = tree->placement[k];
        const float scale = tree->placement[3 + k];
        // Limits the value before it becomes an int, since converting a float outside int's range
        // is undefined.
        const float qlo = GridClamp((mins[k] - origin) * scale, -XMODEL_TREE_QUERY_LIMIT, XMODEL_TREE_QUERY_LIMIT);
        const float qhi = GridClamp((maxs[k] - origin) * scale, -XMODEL_TREE_QUERY_LIMIT, XMODEL_TREE_QUERY_LIMIT);
        // Half a grid step is added outwards before rounding to absorb small float errors: 10.2
        // gives 9 on the low side and 20.2 gives 21 on the high side.
        lo[k] = static_cast<int>(std::floor(qlo - 0.5f));
        hi[k] = static_cast<int>(std::ceil(qhi + 0.5f));
    }
    QueryNode(tree, 0, lo, hi, callback, context);
}
