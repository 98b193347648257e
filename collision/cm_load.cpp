// Loading the clip map: from the zone's clip-map asset or from the lumps of
// the loaded BSP file; the game's entity text, the per-thread trace records,
// the in-use guard, the reset and the small accessors.
#include "collision/cm_local.h"

#include "database/database.h"
#include "game/game.h"
#include "physobjects/physobjects.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

// Builds the global clip map cm, either by looking up the clip-map asset when fast files are in
// use or by converting lumps of the loaded BSP into hunk arrays. The BSP steps run in a fixed
// order, because later tables hold pointers into earlier ones and are checked against their
// counts; a check that fails raises ERR_DROP. CM_LoadMap then gives each trace thread its own box
// brush, box model and visit stamps, notes the combined contents of the world's leafs under a new
// generation number, and sets cm.inUse. The remaining functions answer queries from cm, reset it,
// or keep the rope slot table in step with its constraints.
alignas(16) CollisionMap cm;

namespace
{
// The thread records' own box brushes, box models and collision-map words.
alignas(16) ClipBrush cm_threadBoxBrush[TRACE_THREAD_COUNT];
alignas(16) ClipModel cm_threadBoxModel[TRACE_THREAD_COUNT];
void *cm_threadCollmap[TRACE_THREAD_COUNT];
// A row of zeros for clusters outside the map's rows.
const uint8_t *cm_emptyVisibilityRow;

// These are the ids handed to Com_FindBspLump, so changing a value makes the loader read a
// different lump. Numbers that are absent from the list are not asked for here.
enum BspLump
{
    LUMP_MATERIALS = 0,
    LUMP_PLANES = 4,
    LUMP_BRUSHSIDES = 5,
    LUMP_BRUSHSIDEEDGECOUNTS = 6,
    LUMP_BRUSHEDGES = 7,
    LUMP_BRUSHES = 8,
    LUMP_PARTITIONINDICES = 21,
    LUMP_BRUSHVERTSCOUNTS = 22,
    LUMP_BRUSHVERTS = 23,
    LUMP_NODES = 27,
    LUMP_LEAFS = 28,
    LUMP_LEAFBRUSHES = 29,
    LUMP_LEAFSURFACES = 30,
    LUMP_COLLISIONVERTS = 31,
    LUMP_COLLISIONTRIS = 32,
    LUMP_EDGEWALKABLE = 33,
    LUMP_COLLISIONBORDERS = 34,
    LUMP_COLLISIONPARTITIONS = 35,
    LUMP_COLLISIONAABBS = 36,
    LUMP_MODELS = 37,
    LUMP_VISIBILITY = 38,
    LUMP_ENTITIES = 39,
};

struct BspBrush
{
    // Counts the six axial sides as well as the slanted ones, so a value below 6 is rejected by
    // CMod_LoadBrushes.
    int16_t sideCount;
    int16_t materialNum;
};
struct BspBrushSide
{
    // Position decides which member holds: a brush's first six sides give a box coordinate, and
    // the sides after them give a plane index.
    union
    {
        float coord;
        uint32_t planeIndex;
    };
    uint32_t materialNum;
};
// The leaf layout for BSP versions above 14; CM_ReadLeaf and CM_LeafLump must agree on which
// layout a version uses.
struct BspLeafV15
{
    int32_t cluster;
    int32_t firstCollAabbIndex;
    int32_t collAabbCount;
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
    int32_t unused;
};
// The 36-byte leaf layout for version 14 and below, with the same useful fields at other offsets.
struct BspLeafV14
{
    int32_t cluster;
    int32_t unused0;
    int32_t firstCollAabbIndex;
    int32_t collAabbCount;
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
    int32_t unused1[3];
};
struct BspModel
{
    float mins[3];
    float maxs[3];
    int32_t unused[2];
    int32_t firstCollAabbIndex;
    int32_t collAabbCount;
    int32_t firstBrush;
    int32_t numBrushes;
};
struct BspNode
{
    int32_t planeNum;
    int32_t children[2];
    int32_t unused[6];
};
struct BspPartition
{
    uint16_t unused;
    uint8_t triCount;
    uint8_t borderCount;
    int32_t firstTri;
    int32_t firstBorder;
    int32_t indexCount;
    int32_t firstIndex;
};
struct BspAabbTree
{
    float origin[3];
    float halfSize[3];
    uint16_t materialIndex;
    uint16_t childCount;
    uint32_t childOrPartition;
};
// These structs are laid directly over lump bytes and their sizes are the element sizes given to
// Com_FindBspLump, so any padding or added field would misread every record after the first.
static_assert(sizeof(BspBrush) == 4);
static_assert(sizeof(BspBrushSide) == 8);
static_assert(sizeof(BspLeafV15) == 24);
static_assert(sizeof(BspLeafV14) == 36);
static_assert(sizeof(BspModel) == 48);
static_assert(sizeof(BspNode) == 36);
static_assert(sizeof(BspPartition) == 20);
static_assert(sizeof(BspAabbTree) == 32);

// A leaf's fields as the loader reads them, from either leaf form.
struct LeafRecord
{
    int32_t cluster;
    int32_t firstCollAabbIndex;
    int32_t collAabbCount;
    int32_t firstLeafBrush;
    int32_t numLeafBrushes;
};

// Gives 32-byte aligned hunk memory, or null for a size of zero or less, so an empty lump ends up
// as a null table with a count of 0. The size is 64-bit so that count times element size is tested
// before it is narrowed to the allocator's int. Callers such as the one for the empty visibility
// row never write zeros themselves and so depend on the memory arriving cleared.
void *CM_Hunk_Alloc(int64_t size)
{
    if (size <= 0)
        return nullptr;
    if (size > 0x7fffffff)
        Com_RaiseError(ERR_DROP, "\025CM_LoadMap: clip map too large");
    return Hunk_AllocAlign(static_cast<int>(size), 32);
}

// The element size comes from T, so T must match the lump's record exactly. The result points at
// the loaded BSP's data and is not a copy; what must outlast the load is copied to the hunk.
template <class T>
const T *CM_Lump(int id, int *count)
{
    return static_cast<const T *>(Com_FindBspLump(id, sizeof(T), count));
}

// Copies a lump unchanged, for records whose layout in the file and in cm is the same. An empty
// lump sets the count to 0 and returns null, so callers have to test the count or the pointer
// before indexing.
template <class T>
T *CM_CopyLump(int id, int *count)
{
    const T *source = CM_Lump<T>(id, count);
    if (!*count)
        return nullptr;
    T *copy = static_cast<T *>(CM_Hunk_Alloc(int64_t(*count) * sizeof(T)));
    std::memcpy(copy, source, size_t(*count) * sizeof(T));
    return copy;
}

// True when [first, first + count) lies within [0, limit).
bool CM_RunFits(int64_t first, int64_t count, int64_t limit)
{
    // The 64-bit parameters keep first + count from overflowing for 32-bit input. With a limit of
    // 10, the run (8, 2) fits, (8, 3) does not, and the empty run (10, 0) fits.
    return first >= 0 && count >= 0 && first + count <= limit;
}

// The leaf pointer must come from CM_LeafLump with the same version, or the index steps by the
// wrong record size.
LeafRecord CM_ReadLeaf(const void *leafs, int index, int version)
{
    LeafRecord r;
    if (version <= 14)
    {
        const BspLeafV14 &in = static_cast<const BspLeafV14 *>(leafs)[index];
        r = {in.cluster, in.firstCollAabbIndex, in.collAabbCount, in.firstLeafBrush, in.numLeafBrushes};
    }
    else
    {
        const BspLeafV15 &in = static_cast<const BspLeafV15 *>(leafs)[index];
        r = {in.cluster, in.firstCollAabbIndex, in.collAabbCount, in.firstLeafBrush, in.numLeafBrushes};
    }
    return r;
}

const void *CM_LeafLump(int version, int *count)
{
    return Com_FindBspLump(LUMP_LEAFS, version <= 14 ? sizeof(BspLeafV14) : sizeof(BspLeafV15), count);
}

void CMod_LoadMaterials()
{
    int count = 0;
    const ClipMaterial *in = CM_Lump<ClipMaterial>(LUMP_MATERIALS, &count);
    if (!count)
        Com_RaiseError(ERR_DROP, "\025Map with no materials");
    // One entry more than the lump holds is allocated and cm.materials points at the second, so
    // index -1 is valid memory. The box brush made in CMod_LoadBrushRelated uses -1 as its
    // material number on all six sides.
    auto *block = static_cast<ClipMaterial *>(CM_Hunk_Alloc(int64_t(count + 1) * sizeof(ClipMaterial)));
    cm.materials = block + 1;
    cm.numMaterials = count;
    std::memcpy(cm.materials, in, size_t(count) * sizeof(ClipMaterial));
    // The two bits are removed before any brush is read, so they reach neither the brush contents
    // nor the contents unions, which are all derived from this table.
    for (int i = 0; i < count; ++i)
        cm.materials[i].contents &= ~(0x4 | 0x20000000);
}

// Returns a material number that is valid as an index and also fits the 16-bit brush fields. The
// parameter is unsigned, so a negative number from the file, such as -1, turns into 4294967295 and
// fails the first test.
int16_t CMod_CheckedMaterial(uint32_t materialNum)
{
    if (materialNum >= static_cast<uint32_t>(cm.numMaterials))
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: bad materialNum: %i", static_cast<int>(materialNum));
    if (materialNum > 0x7fff)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: axialMaterialNum exceeded");
    return static_cast<int16_t>(materialNum);
}

// Edge offsets are stored in 16 signed bits, so a brush whose running edge total passes 32767
// before its last side cannot be represented.
int16_t CMod_CheckedEdgeOffset(int offset)
{
    if (offset > 0x7fff)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: maximum edge offset exceeded");
    return static_cast<int16_t>(offset);
}

// Converts the brushes by walking four parallel lumps with running indexes. A brush with 8 sides
// moves sideIndex on by 8 but slantedIndex by only 2, because its six axial sides are folded into
// the brush as mins, maxs and per-side arrays. Materials and planes must already be loaded: sides
// store plane pointers, and brush contents are read from the material table.
void CMod_LoadBrushes()
{
    int brushCount = 0, sideCount = 0, edgeCountCount = 0, edgeCount = 0, vertCountCount = 0, vertCount = 0;
    const BspBrush *inBrushes = CM_Lump<BspBrush>(LUMP_BRUSHES, &brushCount);
    const BspBrushSide *inSides = CM_Lump<BspBrushSide>(LUMP_BRUSHSIDES, &sideCount);
    const uint8_t *inEdgeCounts = CM_Lump<uint8_t>(LUMP_BRUSHSIDEEDGECOUNTS, &edgeCountCount);
    if (edgeCountCount != sideCount)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: bad number of side edge counts: %i != %i", edgeCountCount,
                       sideCount);
    const uint8_t *inVertCounts = CM_Lump<uint8_t>(LUMP_BRUSHVERTSCOUNTS, &vertCountCount);
    if (vertCountCount != brushCount)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: bad number of brush verts counts: %i != %i", vertCountCount,
                       brushCount);
    // cm.numBrushes and the leaf brush lists are 16-bit. The limit also leaves the value
    // numBrushes itself representable, which is the index the box brush gets.
    if (brushCount > 0xffff)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: cm.numBrushes exceeded");
    // Every brush owns six axial sides, so only the rest need a ClipBrushSide: 14 sides for 2
    // brushes leave 14 - 12 = 2.
    const int64_t slantedSides = int64_t(sideCount) - 6 * int64_t(brushCount);
    if (slantedSides < 0)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: %i brush sides for %i brushes", sideCount, brushCount);

    cm.brushEdges = CM_CopyLump<uint8_t>(LUMP_BRUSHEDGES, &edgeCount);
    cm.numBrushEdges = edgeCount;
    cm.numBrushSides = static_cast<int>(slantedSides);
    cm.brushSides = static_cast<ClipBrushSide *>(CM_Hunk_Alloc(slantedSides * int64_t(sizeof(ClipBrushSide))));
    cm.numBrushes = static_cast<uint16_t>(brushCount);
    // The extra brush at index numBrushes is the box brush, which CMod_LoadBrushRelated fills in.
    cm.brushes = static_cast<ClipBrush *>(CM_Hunk_Alloc(int64_t(brushCount + 1) * sizeof(ClipBrush)));
    cm.brushVerts = reinterpret_cast<float(*)[3]>(CM_CopyLump<float[3]>(LUMP_BRUSHVERTS, &vertCount));
    cm.numBrushVerts = vertCount;

    int sideIndex = 0;      // into lumps 5 and 6
    int slantedIndex = 0;   // into brushSides
    int64_t edgeIndex = 0;  // into brushEdges
    int64_t vertIndex = 0;  // into brushVerts
    for (int b = 0; b < brushCount; ++b)
    {
        ClipBrush &brush = cm.brushes[b];
        const int sides = inBrushes[b].sideCount;
        // A brush's slanted sides must also fit the table the side count
        // sized: the sums are only known to agree once every brush is read.
        if (sides < 6 || !CM_RunFits(sideIndex, sides, sideCount) || !CM_RunFits(slantedIndex, sides - 6, slantedSides))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: brush %i has a bad side count %i", b, sides);
        brush.sideCount = static_cast<uint32_t>(sides - 6);
        brush.numVerts = inVertCounts[b];
        if (!CM_RunFits(vertIndex, brush.numVerts, vertCount))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: brush %i vertices exceed the vertex lump", b);
        brush.verts = brush.numVerts ? cm.brushVerts + vertIndex : nullptr;
        vertIndex += brush.numVerts;
        // Offsets of the sides count from this brush's own edgeBase and restart at 0 for each
        // brush, which keeps them small enough for 16 bits.
        brush.edgeBase = cm.brushEdges ? cm.brushEdges + edgeIndex : nullptr;
        brush.sides = brush.sideCount ? cm.brushSides + slantedIndex : nullptr;

        int edgeOffset = 0;
        for (int axis = 0; axis < 3; ++axis)
        {
            for (int side = 0; side < 2; ++side)
            {
                // The axial sides are stored as min x, max x, min y, max y, min z, max z. The
                // upper y side (axis 1, side 1) is therefore at sideIndex + 3, while the brush's
                // arrays are indexed by side first and axis second.
                const int s = sideIndex + axis * 2 + side;
                (side ? brush.maxs : brush.mins)[axis] = inSides[s].coord;
                brush.axialMaterialNum[side][axis] = CMod_CheckedMaterial(inSides[s].materialNum);
                brush.edgeByteCount[side][axis] = inEdgeCounts[s];
                // The offset is stored before this side's count is added. Side counts of 4, 4 and
                // 3 give offsets 0, 4 and 8, and leave 11 for the next side.
                brush.firstEdgeOffsets[side][axis] = CMod_CheckedEdgeOffset(edgeOffset);
                edgeOffset += inEdgeCounts[s];
            }
        }
        for (int k = 6; k < sides; ++k)
        {
            const BspBrushSide &in = inSides[sideIndex + k];
            // slantedIndex moves only here, so brush.sides, taken before this loop, stays at the
            // brush's first slanted side.
            ClipBrushSide &out = cm.brushSides[slantedIndex++];
            if (in.planeIndex >= static_cast<uint32_t>(cm.numPlanes))
                Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: bad plane index %u", in.planeIndex);
            out.plane = &cm.planes[in.planeIndex];
            out.materialNum = static_cast<uint32_t>(CMod_CheckedMaterial(in.materialNum));
            out.edgeByteCount = inEdgeCounts[sideIndex + k];
            out.firstEdgeOffset = CMod_CheckedEdgeOffset(edgeOffset);
            edgeOffset += inEdgeCounts[sideIndex + k];
        }
        // The brush's edge total is known only after its sides are summed, so the range is checked
        // here, before edgeIndex moves on to the next brush.
        if (!CM_RunFits(edgeIndex, edgeOffset, edgeCount))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadBrushes: brush %i edges exceed the edge lump", b);
        edgeIndex += edgeOffset;
        // Contents come from the brush's own material, not from those of its sides. The signed
        // 16-bit number is widened with its sign before it becomes unsigned, so a negative one
        // fails the range check.
        brush.contents =
            cm.materials[CMod_CheckedMaterial(static_cast<uint32_t>(static_cast<int32_t>(inBrushes[b].materialNum)))]
                .contents;
        sideIndex += sides;
    }
}

void CMod_LoadLeafBrushes()
{
    int count = 0;
    const int32_t *in = CM_Lump<int32_t>(LUMP_LEAFBRUSHES, &count);
    cm.numLeafBrushes = count;
    // The spare slot at the end will hold the index of the box brush, so that its brush node can
    // point at a one-entry list like any other.
    cm.leafBrushes = static_cast<uint16_t *>(CM_Hunk_Alloc(int64_t(count + 1) * 2));
    for (int i = 0; i < count; ++i)
    {
        // The cast sends negative indexes above 0xffff, so the signed comparison below sees only
        // values from 0 to 65535.
        if (static_cast<uint32_t>(in[i]) > 0xffff)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafBrushes: brushIndex exceeded");
        if (in[i] >= cm.numBrushes)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafBrushes: bad brush index %i", in[i]);
        cm.leafBrushes[i] = static_cast<uint16_t>(in[i]);
    }
}

// Widens the file's tree records. Material numbers are checked here because CM_TerrainContents
// uses them as indexes soon after; child and partition numbers can be checked only in
// CMod_LoadCollisionMesh, once the partitions exist.
void CMod_LoadCollisionAabbTrees()
{
    int count = 0;
    const BspAabbTree *in = CM_Lump<BspAabbTree>(LUMP_COLLISIONAABBS, &count);
    cm.numAabbTrees = count;
    cm.aabbTrees = static_cast<CollisionAabbTree *>(CM_Hunk_Alloc(int64_t(count) * sizeof(CollisionAabbTree)));
    for (int i = 0; i < count; ++i)
    {
        CollisionAabbTree &out = cm.aabbTrees[i];
        for (int k = 0; k < 3; ++k)
        {
            out.origin[k] = in[i].origin[k];
            out.halfExtents[k] = in[i].halfSize[k];
        }
        if (in[i].materialIndex >= cm.numMaterials)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadCollisionAabbTrees: bad materialNum: %i", in[i].materialIndex);
        out.materialNum = in[i].materialIndex;
        out.childCount = in[i].childCount;
        out.childOrPartition = static_cast<int32_t>(in[i].childOrPartition);
    }
}

// Fills the tree range and cluster of each leaf. The trees and the leaf brushes must be loaded
// first, as the ranges are checked against their counts. The leaf's brush range is checked but not
// stored: CMod_LoadBrushRelated reads the lump again and relies on this check.
void CMod_LoadLeafs(bool withVisibility, int version)
{
    int count = 0;
    const void *in = CM_LeafLump(version, &count);
    if (!count)
        Com_RaiseError(ERR_DROP, "\025Map with no leafs");
    cm.numLeafs = count;
    cm.leafs = static_cast<ClipLeaf *>(CM_Hunk_Alloc(int64_t(count) * sizeof(ClipLeaf)));
    for (int i = 0; i < count; ++i)
    {
        const LeafRecord r = CM_ReadLeaf(in, i, version);
        ClipLeaf &out = cm.leafs[i];
        // Without visibility the lump's cluster is ignored and numClusters stays 0.
        if (withVisibility)
        {
            if (r.cluster < -0x8000 || r.cluster > 0x7fff)
                Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafs: cluster exceeded");
            if (r.cluster < -1)
                Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafs: bad cluster %i", r.cluster);
            out.cluster = static_cast<int16_t>(r.cluster);
            // Grows numClusters to the highest cluster plus one: clusters 0, -1 and 4 give 5. A
            // cluster of -1 is accepted and never raises the count.
            if (out.cluster >= cm.numClusters)
                cm.numClusters = out.cluster + 1;
        }
        if (static_cast<uint32_t>(r.firstCollAabbIndex) > 0xffff)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafs: firstCollAabbIndex exceeded");
        if (static_cast<uint32_t>(r.collAabbCount) > 0xffff)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafs: collAabbCount exceeded");
        if (!CM_RunFits(r.firstCollAabbIndex, r.collAabbCount, cm.numAabbTrees))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafs: leaf %i trees exceed the tree lump", i);
        if (!CM_RunFits(r.firstLeafBrush, r.numLeafBrushes, cm.numLeafBrushes))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafs: leaf %i brushes exceed the leaf brush lump", i);
        out.firstCollAabbIndex = static_cast<uint16_t>(r.firstCollAabbIndex);
        out.collAabbCount = static_cast<uint16_t>(r.collAabbCount);
    }
}

void CMod_LoadSubmodels()
{
    int count = 0;
    const BspModel *in = CM_Lump<BspModel>(LUMP_MODELS, &count);
    if (!count)
        Com_RaiseError(ERR_DROP, "\025Map with no brush models (should at least have the world model)");
    if (count > MAX_SUBMODELS)
        Com_RaiseError(ERR_DROP, "\025MAX_SUBMODELS exceeded");
    cm.numSubModels = count;
    cm.subModels = static_cast<ClipModel *>(CM_Hunk_Alloc(int64_t(count) * sizeof(ClipModel)));
    for (int i = 0; i < count; ++i)
    {
        ClipModel &out = cm.subModels[i];
        float sq = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            // Bounds are grown by one unit on each side, and the radius is taken from the grown
            // bounds.
            out.mins[k] = in[i].mins[k] - 1.0f;
            out.maxs[k] = in[i].maxs[k] + 1.0f;
            // Takes the larger distance from the origin on each axis, so the radius reaches the
            // farthest corner of the box. File bounds of -2 and 1 on each axis grow to -3 and 2,
            // giving the square root of 27, about 5.2.
            const float m = std::fmax(std::fabs(out.mins[k]), std::fabs(out.maxs[k]));
            sq += m * m;
        }
        out.radius = std::sqrt(sq);
        // Model 0 is the world, which takes only bounds and radius here; its trees and brushes are
        // reached through the leafs.
        if (i == 0)
            continue;
        if (static_cast<uint32_t>(in[i].collAabbCount) > 0xffff)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadSubmodels: collAabbCount exceeded");
        if (static_cast<uint32_t>(in[i].firstCollAabbIndex) > 0xffff)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadSubmodels: firstCollAabbIndex exceeded");
        if (!CM_RunFits(in[i].firstCollAabbIndex, in[i].collAabbCount, cm.numAabbTrees))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadSubmodels: submodel %i trees exceed the tree lump", i);
        // A submodel names a consecutive run of brushes directly, unlike a leaf, whose run lies in
        // the leaf brush list.
        if (!CM_RunFits(in[i].firstBrush, in[i].numBrushes, cm.numBrushes))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadSubmodels: submodel %i brushes exceed the brush lump", i);
        out.leaf.collAabbCount = static_cast<uint16_t>(in[i].collAabbCount);
        out.leaf.firstCollAabbIndex = static_cast<uint16_t>(in[i].firstCollAabbIndex);
    }
}

// Combines the material contents of the trees listed by the leaf itself, without going down to
// their children. A leaf with no trees gives 0.
int CM_TerrainContents(const ClipLeaf &leaf)
{
    int contents = 0;
    for (int k = 0; k < leaf.collAabbCount; ++k)
        contents |= cm.materials[cm.aabbTrees[leaf.firstCollAabbIndex + k].materialNum].contents;
    return contents;
}

int CM_BrushListContents(const uint16_t *list, int count)
{
    int contents = 0;
    for (int k = 0; k < count; ++k)
        contents |= cm.brushes[list[k]].contents;
    return contents;
}

// Computes the contents unions and builds the brush nodes for leafs, submodels and the box model.
// All of them draw nodes from one pool, so the work has to lie between CMod_BeginBrushNodePool and
// CMod_FinishBrushNodePool. The leaf and submodel loaders must have run, since their range checks
// are not repeated.
void CMod_LoadBrushRelated(int version)
{
    CMod_BeginBrushNodePool();

    int leafCount = 0;
    const void *inLeafs = CM_LeafLump(version, &leafCount);
    for (int i = 0; i < leafCount; ++i)
    {
        const LeafRecord r = CM_ReadLeaf(inLeafs, i, version);
        ClipLeaf &leaf = cm.leafs[i];
        uint16_t *list = cm.leafBrushes + r.firstLeafBrush;
        leaf.brushContentsUnion = CM_BrushListContents(list, r.numLeafBrushes);
        leaf.terrainContentsUnion = CM_TerrainContents(leaf);
        CMod_PartitionLeafBrushes(list, r.numLeafBrushes, &leaf);
    }

    int modelCount = 0;
    const BspModel *inModels = CM_Lump<BspModel>(LUMP_MODELS, &modelCount);
    for (int i = 1; i < modelCount; ++i)
    {
        ClipLeaf &leaf = cm.subModels[i].leaf;
        const int count = inModels[i].numBrushes;
        // Submodels have no entries in the leaf brush list, so a list is made for each: firstBrush
        // 12 with 3 brushes gives 12, 13, 14. With no brushes the allocation is null and the list
        // is handed on with a count of 0.
        auto *list = static_cast<uint16_t *>(CM_Hunk_Alloc(int64_t(count) * 2));
        for (int k = 0; k < count; ++k)
        {
            const int64_t value = int64_t(inModels[i].firstBrush) + k;
            if (value > 0xffff)
                Com_RaiseError(ERR_DROP, "\025CMod_LoadSubmodelBrushNodes: leafBrushes exceeded");
            list[k] = static_cast<uint16_t>(value);
        }
        leaf.brushContentsUnion = CM_BrushListContents(list, count);
        leaf.terrainContentsUnion = CM_TerrainContents(leaf);
        CMod_PartitionLeafBrushes(list, count, &leaf);
    }

    // The box brush sits just past the counted brushes, so a loop up to numBrushes does not meet
    // it, yet an index can still reach it. It has no slanted sides, and its contents have every
    // bit set, so any nonzero contents mask matches it.
    cm.boxBrush = &cm.brushes[cm.numBrushes];
    cm.boxBrush->sideCount = 0;
    cm.boxBrush->sides = nullptr;
    cm.boxBrush->contents = -1;
    for (int side = 0; side < 2; ++side)
        for (int axis = 0; axis < 3; ++axis)
            cm.boxBrush->axialMaterialNum[side][axis] = -1;

    ClipLeaf &boxLeaf = cm.boxModel.leaf;
    boxLeaf.brushContentsUnion = -1;
    boxLeaf.terrainContentsUnion = 0;
    for (int k = 0; k < 3; ++k)
    {
        // Minimum above maximum marks bounds that hold no point.
        boxLeaf.mins[k] = FLT_MAX;
        boxLeaf.maxs[k] = -FLT_MAX;
    }
    const int boxNode = CMod_TakeBrushNode();
    BrushNode *node = CMod_BrushNodeAt(boxNode);
    node->leafBrushCount = 1;
    node->contents = 0;
    // The node's list is the spare last slot of leafBrushes, which holds numBrushes, the index of
    // the box brush. Both spare entries must have been allocated by their loaders for this to stay
    // in range.
    node->brushes = &cm.leafBrushes[cm.numLeafBrushes];
    cm.leafBrushes[cm.numLeafBrushes] = cm.numBrushes;
    boxLeaf.brushNodeIndex = boxNode;

    // Has to come after the last node is taken, and the box node is that last one.
    CMod_FinishBrushNodePool();
}

// Builds the node tree with plane pointers and 16-bit children. It runs after the planes, which
// the nodes point into, and after the leafs, whose count is needed to validate children.
void CMod_LoadNodes()
{
    int count = 0;
    const BspNode *in = CM_Lump<BspNode>(LUMP_NODES, &count);
    if (!count)
        Com_RaiseError(ERR_DROP, "\025Map has no nodes");
    cm.numNodes = count;
    cm.nodes = static_cast<ClipNode *>(CM_Hunk_Alloc(int64_t(count) * sizeof(ClipNode)));
    for (int i = 0; i < count; ++i)
    {
        if (static_cast<uint32_t>(in[i].planeNum) >= static_cast<uint32_t>(cm.numPlanes))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadNodes: bad plane index %i", in[i].planeNum);
        cm.nodes[i].plane = &cm.planes[in[i].planeNum];
        for (int k = 0; k < 2; ++k)
        {
            const int child = in[i].children[k];
            if (child < -0x8000 || child > 0x7fff)
                Com_RaiseError(ERR_DROP, "\025CMod_LoadNodes: children exceeded");
            cm.nodes[i].children[k] = static_cast<int16_t>(child);
        }
    }
    int node = 0;
    // The tree is checked only after all children are copied, since a fault such as a second
    // parent shows only across the whole table. The depth limit bounds how far a walk down the
    // tree can go.
    const ClipTreeFault fault = CM_CheckNodeTree(cm.nodes, count, cm.numLeafs, &node);
    if (fault == CLIP_TREE_BAD_CHILD)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadNodes: bad child of node %i", node);
    else if (fault == CLIP_TREE_SECOND_PARENT)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadNodes: a child of node %i has a second parent", node);
    else if (fault == CLIP_TREE_TOO_DEEP)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadNodes: node tree deeper than %i", CLIP_TREE_MAX_DEPTH);
}

// Loads the triangle mesh and its partitions. Vertices come before the index tables that name
// them, and triangles, borders and partition indices before the partitions whose runs are checked
// against them.
void CMod_LoadCollisionMesh()
{
    int count = 0;
    cm.leafSurfaces = CM_CopyLump<uint32_t>(LUMP_LEAFSURFACES, &count);
    cm.numLeafSurfaces = count;
    cm.verts = reinterpret_cast<float(*)[3]>(CM_CopyLump<float[3]>(LUMP_COLLISIONVERTS, &count));
    cm.numVerts = count;
    int indexCount = 0;
    cm.triangleVerts = CM_CopyLump<uint16_t>(LUMP_COLLISIONTRIS, &indexCount);
    // Rounds down, so one or two indices left over at the end of the lump belong to no triangle
    // and are not checked.
    cm.numTris = indexCount / 3;
    for (int i = 0; i < cm.numTris * 3; ++i)
        if (cm.triangleVerts[i] >= cm.numVerts)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadCollisionTriangles: bad vertex index %i", cm.triangleVerts[i]);
    cm.partitionIndices = CM_CopyLump<uint16_t>(LUMP_PARTITIONINDICES, &count);
    cm.numPartitionIndices = count;
    for (int i = 0; i < count; ++i)
        if (cm.partitionIndices[i] >= cm.numVerts)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadPartitionIndices: bad vertex index %i", cm.partitionIndices[i]);
    int walkableCount = 0;
    cm.edgeWalkable = CM_CopyLump<uint8_t>(LUMP_EDGEWALKABLE, &walkableCount);
    // Requires one bit for each triangle edge, rounded up to whole bytes: 5 triangles have 15
    // edges and need (15 + 7) / 8 = 2 bytes.
    if (walkableCount < (int64_t(cm.numTris) * 3 + 7) / 8)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadCollisionEdgeWalkable: %i bytes for %i triangles", walkableCount,
                       cm.numTris);
    cm.borders = CM_CopyLump<CollisionBorder>(LUMP_COLLISIONBORDERS, &count);
    cm.numBorders = count;

    const BspPartition *in = CM_Lump<BspPartition>(LUMP_COLLISIONPARTITIONS, &count);
    cm.numPartitions = count;
    cm.partitions = static_cast<CollisionPartition *>(CM_Hunk_Alloc(int64_t(count) * sizeof(CollisionPartition)));
    for (int i = 0; i < count; ++i)
    {
        CollisionPartition &out = cm.partitions[i];
        if (!CM_RunFits(in[i].firstTri, in[i].triCount, cm.numTris) ||
            !CM_RunFits(in[i].firstBorder, in[i].borderCount, cm.numBorders) ||
            !CM_RunFits(in[i].firstIndex, in[i].indexCount, cm.numPartitionIndices))
            Com_RaiseError(ERR_DROP, "\025CMod_LoadCollisionPartitions: partition %i exceeds its lumps", i);
        out.triangleCount = in[i].triCount;
        out.borderCount = in[i].borderCount;
        out.firstTriangle = in[i].firstTri;
        out.indexCount = in[i].indexCount;
        out.firstIndex = in[i].firstIndex;
        // Null goes only with a border count of 0, because the run check above allows nothing else
        // when the map has no borders.
        out.borders = cm.borders ? &cm.borders[in[i].firstBorder] : nullptr;
    }

    // The trees name partitions and children that are known only now.
    int tree = 0;
    const ClipTreeFault fault = CM_CheckAabbTrees(cm.aabbTrees, cm.numAabbTrees, cm.numPartitions, &tree);
    if (fault == CLIP_TREE_BAD_CHILD)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadCollisionAabbTrees: bad child or partition of tree %i", tree);
    else if (fault == CLIP_TREE_SECOND_PARENT)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadCollisionAabbTrees: a child of tree %i has a second parent", tree);
    else if (fault == CLIP_TREE_TOO_DEEP)
        Com_RaiseError(ERR_DROP, "\025CMod_LoadCollisionAabbTrees: tree deeper than %i", CLIP_TREE_MAX_DEPTH);
    int badLeaf = -1, badModel = -1;
    // Leafs and submodels must name the roots of trees. This can be checked only after the trees
    // themselves are known to be well formed.
    if (!CM_CheckAabbTreeRoots(cm.aabbTrees, cm.numAabbTrees, cm.leafs, cm.numLeafs, cm.subModels, cm.numSubModels,
                               &badLeaf, &badModel))
    {
        // badLeaf stays -1 when the fault lies in a submodel, so the order of these two errors
        // tells the cases apart.
        if (badLeaf >= 0)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadLeafs: leaf %i names a child of another tree as a root", badLeaf);
        Com_RaiseError(ERR_DROP, "\025CMod_LoadSubmodels: submodel %i names a child of another tree as a root",
                       badModel);
    }
}

// Sets up one row of cluster bits per cluster. It must follow CMod_LoadLeafs, which counts the
// clusters the leafs use. Without visibility a filled lump is an error, and both row pointers stay
// null from the reset at the start of the load.
void CMod_LoadVisibility(bool withVisibility)
{
    int length = 0;
    const uint8_t *in = CM_Lump<uint8_t>(LUMP_VISIBILITY, &length);
    if (!withVisibility)
    {
        if (length)
            Com_RaiseError(ERR_DROP, "In single player, do not compile the bsp with visibility");
        return;
    }
    if (length)
    {
        int32_t header[2] = {};
        if (length < 8)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadVisibility: visibility lump too short");
        // The lump starts with the number of rows and the bytes in each row; the rows follow from
        // byte 8.
        std::memcpy(header, in, 8);
        const int leafClusters = cm.numClusters;
        // A row needs a bit for every cluster, there must be a row for each cluster used by a
        // leaf, and all rows must lie in the lump. For 100 rows a width of 12 bytes (96 bits)
        // fails, while 13 bytes passes if at least 1300 bytes follow the header.
        if (header[0] < 0 || header[1] < 0 || int64_t(header[1]) * 8 < header[0] || header[0] < leafClusters ||
            int64_t(header[0]) * header[1] > int64_t(length) - 8)
            Com_RaiseError(ERR_DROP, "\025CMod_LoadVisibility: %i rows of %i bytes do not fit the lump", header[0],
                           header[1]);
        cm.hasVisibility = 1;
        cm.numClusters = header[0];
        cm.bytesPerCluster = header[1];
        cm.visibility = static_cast<uint8_t *>(CM_Hunk_Alloc(length - 8));
        std::memcpy(cm.visibility, in + 8, size_t(length - 8));
    }
    else
    {
        // With no lump, a single row with every bit set makes all clusters visible. Its width is
        // rounded up to a multiple of 64 bits: 70 clusters give 128 bits, or 16 bytes. It has to
        // be computed before numClusters is overwritten with 1.
        cm.bytesPerCluster = ((cm.numClusters + 63) & ~63) >> 3;
        cm.numClusters = 1;
        cm.visibility = static_cast<uint8_t *>(CM_Hunk_Alloc(cm.bytesPerCluster));
        if (cm.visibility)
            std::memset(cm.visibility, 0xff, size_t(cm.bytesPerCluster));
        cm.hasVisibility = 0;
    }
    // At least 8 bytes are asked for, so the row is not null even when there are no clusters.
    cm_emptyVisibilityRow =
        static_cast<const uint8_t *>(CM_Hunk_Alloc(cm.bytesPerCluster > 0 ? cm.bytesPerCluster : 8));
}

// The names are compared without regard to case, and a map entity with one of them is left out of
// the game's entity text.
bool CMod_IsDroppedClassname(const char *classname)
{
    static const char *const dropped[] = {
        "misc_model",          "misc_prefab",         "dyn_brushmodel",
        "dyn_model",           "dyn_pointconstraint", "dyn_distanceconstraint",
        "dyn_hingeconstraint", "reflection_probe",    "info_corona",
        "info_null",           "func_group",
    };
    for (const char *name : dropped)
        if (I_CompareCaseless(classname, name) == 0)
            return true;
    return false;
}
}  // namespace

// A light is kept only if it carries the primary light key, whatever the key's value; the
// classnames in the fixed list are dropped either way.
bool CMod_IsEntityDroppedFromGame(const char *classname, bool hasPrimaryLightKey)
{
    if (CMod_IsDroppedClassname(classname))
        return true;
    return I_CompareCaseless(classname, "light") == 0 && !hasPrimaryLightKey;
}

// Points the game's shared entity string cursor at the text for the lifetime of the reader. The
// cursor is global, so two readers must not overlap, and the text has to outlive the reader.
CM_EntityTextReader::CM_EntityTextReader(const char *text) { G_SetEntityStringCursor(text); }

CM_EntityTextReader::~CM_EntityTextReader() { G_ResetEntityStringCursor(); }

// Copies the entity text block by block, leaving out entities the game does not need. Kept blocks
// are copied as they stand rather than rebuilt from their parsed keys. The path serves only as the
// name of the result, and a null text gives an empty string.
MapEnts *CMod_LoadEntityString(const char *path, const char *text, int length)
{
    auto *ents = static_cast<MapEnts *>(CM_Hunk_Alloc(sizeof(MapEnts)));
    ents->name = Com_HunkCopyString(path);
    // Kept blocks are spans of the input, so they can never need more than its length plus the
    // terminator.
    char *entityText = static_cast<char *>(CM_Hunk_Alloc(int64_t(length) + 1));
    ents->entityText = entityText;
    int used = 0;
    // The lump need not end with a terminator: the blocks are read from a copy.
    const std::string source = text ? std::string(text, size_t(length)) : std::string();
    SpawnVarSet block;
    // Declared after the source string so that it is destroyed first, resetting the cursor before
    // the text it points at is freed.
    const CM_EntityTextReader reader(source.c_str());
    for (;;)
    {
        // The position is taken before parsing, so the span up to the position after parsing
        // covers one whole block.
        const char *blockStart = G_EntityStringLastPosition();
        if (!G_ParseSpawnVars(&block))
            break;
        const char *classname;
        G_LookupSpawnVar(&block, "classname", "", &classname);
        const char *primaryLight;
        if (CMod_IsEntityDroppedFromGame(classname, G_LookupSpawnVar(&block, "pl#", nullptr, &primaryLight) != 0))
            continue;
        const int n = static_cast<int>(G_EntityStringLastPosition() - blockStart);
        std::memcpy(entityText + used, blockStart, size_t(n));
        used += n;
    }
    entityText[used] = 0;
    // The length counts the terminator: kept blocks of 40 and 30 characters give 71, and no kept
    // blocks give 1.
    ents->entityTextLength = used + 1;
    return ents;
}

// Loads the planes that brush sides and nodes point into, so the table must not move afterwards.
void CMod_LoadPlanes()
{
    int count = 0;
    const float(*in)[4] = CM_Lump<float[4]>(LUMP_PLANES, &count);
    if (!count)
        Com_RaiseError(ERR_DROP, "\025Map with no planes");
    if (count > 65536)
        Com_RaiseError(ERR_DROP, "\025Number of planes exceeds 65536");
    cm.numPlanes = count;
    cm.planes = static_cast<CollisionPlane *>(CM_Hunk_Alloc(int64_t(count) * sizeof(CollisionPlane)));
    for (int i = 0; i < count; ++i)
    {
        CollisionPlane &out = cm.planes[i];
        for (int k = 0; k < 3; ++k)
            out.normal[k] = in[i][k];
        out.dist = in[i][3];
        // Types 0, 1 and 2 mean the normal is exactly +1 along x, y or z. Everything else is 3,
        // including a normal of -1 along an axis.
        out.type = out.normal[0] == 1.0f ? 0 : out.normal[1] == 1.0f ? 1 : out.normal[2] == 1.0f ? 2 : 3;
        // Bit 0, 1 or 2 is set when x, y or z of the normal is negative: (0.5, -0.5, -0.7) gives 2
        // + 4 = 6. Zero counts as not negative.
        out.signBits = static_cast<uint8_t>((out.normal[0] < 0) | (out.normal[1] < 0) << 1 | (out.normal[2] < 0) << 2);
    }
}

// Rebuilds cm from the loaded BSP and returns its entity text. The old contents note is dropped
// before cm is cleared, and a new one is taken only after every table is in place.
MapEnts *CM_LoadMapFromBsp(const char *bspPath, bool withVisibility)
{
    CM_ForgetWorldLeafContents();
    // Loaders count on starting from zeros; CMod_LoadLeafs, for one, grows numClusters from
    // whatever it finds.
    std::memset(&cm, 0, sizeof(cm));
    cm_emptyVisibilityRow = nullptr;
    cm.name = Com_HunkCopyString(bspPath);
    const int version = Com_GetBspVersion();

    // Do not reorder these calls freely. Brushes need materials and planes; leafs and submodels
    // need the trees, brushes and leaf brushes; the brush nodes need leafs and submodels; nodes
    // need the leaf count; the mesh step checks the trees and their roots; visibility needs the
    // clusters found in the leafs.
    CMod_LoadMaterials();
    CMod_LoadPlanes();
    CMod_LoadBrushes();
    CMod_LoadLeafBrushes();
    CMod_LoadCollisionAabbTrees();
    CMod_LoadLeafs(withVisibility, version);
    CMod_LoadSubmodels();
    CMod_LoadBrushRelated(version);
    CMod_LoadNodes();
    CMod_LoadCollisionMesh();
    CMod_LoadVisibility(withVisibility);

    cm.mapEnts = CMod_LoadEntityStringFromBsp(cm.name);
    CM_NoteWorldLeafContents();
    return cm.mapEnts;
}

// The text comes from the BSP that is already loaded; bspPath does not open a file, it only names
// the result.
MapEnts *CMod_LoadEntityStringFromBsp(const char *bspPath)
{
    int length = 0;
    const char *text = Com_GetBspEntityString(&length);
    return CMod_LoadEntityString(bspPath, text, length);
}

namespace
{
void CM_LoadRawCollision(const char *bspPath)
{
    // A map of the same name that is still in use is kept, with its static models and dynamic
    // entities, instead of being spawned again. CM_LoadMap still renews the thread records and the
    // generation afterwards.
    if (cm.inUse && cm.name && I_CompareCaseless(cm.name, bspPath) == 0)
        return;
    cm.inUse = 0;
    CM_LoadMapFromBsp(bspPath, true);
    // Both spawns come after the load because loading clears the whole of cm, and anything spawned
    // into it earlier would be lost.
    CM_SpawnStaticModels();
    DynEnt_SpawnFromMapEntities();
}

// The returned header is not used. CM_LoadMap goes on to read cm directly, so the lookup must have
// filled it by the time it returns.
void CM_FindClipMapAsset(const char *bspPath) { DB_LookupXAssetHeader(ASSET_TYPE_COL_MAP_MP, bspPath, true); }
}  // namespace

TraceScratch *CM_ScratchForThread(int threadIndex)
{
    return static_cast<TraceScratch *>(Com_TraceScratchForThread(threadIndex));
}

// Gives each trace thread its own state for the current map. It must run after every load, because
// the stamp table has one 4-byte entry per partition and the box records are copied from cm.
void CM_InitThreadTraceRecords()
{
    for (int i = 0; i < TRACE_THREAD_COUNT; ++i)
    {
        TraceScratch *scratch = CM_ScratchForThread(i);
        scratch->visitCount = 0;
        scratch->partitionVisitStamps = static_cast<int32_t *>(CM_Hunk_Alloc(int64_t(cm.numPartitions) * 4));
        // Without a box brush the thread keeps the contents its record already had, but its
        // pointer is still set.
        if (cm.boxBrush)
            cm_threadBoxBrush[i] = *cm.boxBrush;
        scratch->boxBrush = &cm_threadBoxBrush[i];
        // This copies the struct only: the leaf's brush node index still names the one node shared
        // by all threads.
        cm_threadBoxModel[i] = cm.boxModel;
        scratch->boxModel = &cm_threadBoxModel[i];
        cm_threadCollmap[i] = nullptr;
        scratch->collmapSlot = &cm_threadCollmap[i];
    }
}

void CM_LoadMap(const char *bspPath, int32_t *checksum)
{
    if (!bspPath || !bspPath[0])
        Com_RaiseError(ERR_DROP, "\025CM_LoadMap: NULL name");
    if (Com_UsingFastFiles())
        CM_FindClipMapAsset(bspPath);
    else
        CM_LoadRawCollision(bspPath);

    CM_InitThreadTraceRecords();
    // Needed for the asset path, which takes no note here. On a fresh BSP load it is a second
    // noting and simply uses up another generation number.
    CM_NoteWorldLeafContents();
    cm.inUse = 1;
    // The caller may pass null. CM_LoadMapFromBsp clears the checksum with the rest of cm and does
    // not compute one.
    if (checksum)
        *checksum = cm.checksum;
}

void CM_RecoveryHook() { CM_ClearOnError(); }

void CM_ClearOnError() {}

// The state with no map noted: contents of -1 rule nothing out, and generation 0 is never given to
// a noted map.
WorldLeafContents cm_worldLeafContents = {nullptr, 0, -1, 0};

namespace
{
// Kept outside cm so that clearing the map does not restart the numbering and hand an old number
// to a new map.
uint32_t cm_lastWorldGeneration = 0;
}  // namespace

// Records which contents bits occur anywhere in the world's leafs, together with the table they
// were taken from. The leafs' unions must be final by then; a later change to them needs a new
// noting.
void CM_NoteWorldLeafContents()
{
    int32_t contents = 0;
    for (int i = 0; i < cm.numLeafs; ++i)
        contents |= cm.leafs[i].brushContentsUnion | cm.leafs[i].terrainContentsUnion;
    // Every noting takes a number of its own, skipping 0 when the count
    // wraps.
    if (++cm_lastWorldGeneration == 0)
        ++cm_lastWorldGeneration;
    cm_worldLeafContents = {cm.leafs, cm.numLeafs, contents, cm_lastWorldGeneration};
}

void CM_ForgetWorldLeafContents() { cm_worldLeafContents = {nullptr, 0, -1, 0}; }

// Returns 0 when cm's leaf table is not the one that was noted, and also after a reset, where both
// sides are empty and the stored generation is 0. Only pointer and count are compared, so leafs
// edited in place keep the old number.
uint32_t CM_WorldGeneration()
{
    const WorldLeafContents &noted = cm_worldLeafContents;
    return noted.leafs == cm.leafs && noted.numLeafs == cm.numLeafs ? noted.generation : 0;
}

// Clears everything but the name, including inUse. Memory is not freed here; the pointers to it
// are simply dropped.
void CM_ResetClipMap()
{
    const char *name = cm.name;
    CM_ForgetWorldLeafContents();
    std::memset(&cm, 0, sizeof(cm));
    cm.name = name;
    cm_emptyVisibilityRow = nullptr;
}

void CM_CheckCollisionNotInUse()
{
    if (cm.inUse)
        Sys_Error("Cannot unload collision while it is in use");
}

// Returns an empty string rather than null when no map or no entity text is present.
const char *CM_GetEntityString() { return cm.mapEnts && cm.mapEnts->entityText ? cm.mapEnts->entityText : ""; }

const char *CM_EntityString() { return CM_GetEntityString(); }

// Returns -1 for a leaf number outside the table, which CM_GetClusterVisibility answers with the
// empty row when the map has visibility.
int CM_ClusterOfLeaf(int leaf)
{
    if (leaf < 0 || leaf >= cm.numLeafs)
        return -1;
    return cm.leafs[leaf].cluster;
}

const uint8_t *CM_GetClusterVisibility(int cluster)
{
    // Without a visibility lump the same row serves every cluster, so the number is not looked at.
    // The row is null if the map was loaded without visibility.
    if (!cm.hasVisibility)
        return cm.visibility;
    if (cluster < 0 || cluster >= cm.numClusters)
        return cm_emptyVisibilityRow;
    // Rows lie one after another: cluster 3 with 16 bytes per row starts at byte 48. The product
    // is taken in 64 bits so that it cannot overflow.
    return cm.visibility + int64_t(cluster) * cm.bytesPerCluster;
}

// Reports the surface flags of one material as those of the whole submodel: the lower x side of
// the first brush found. An unknown handle, a model without brush nodes or an invalid material
// number gives 0.
int CM_GetSubmodelSurfaceFlags(ClipHandle handle)
{
    if (handle >= static_cast<ClipHandle>(cm.numSubModels))
        return 0;
    int index = cm.subModels[handle].leaf.brushNodeIndex;
    // Go down to the first leaf node: a split node holds a coordinate where
    // a leaf node holds its brush list.
    while (index > 0 && index < cm.numBrushNodes)
    {
        const BrushNode &node = cm.brushNodes[index];
        if (node.leafBrushCount > 0)
        {
            const ClipBrush &brush = cm.brushes[node.brushes[0]];
            const int material = brush.axialMaterialNum[0][0];
            return material >= 0 && material < cm.numMaterials ? cm.materials[material].surfaceFlags : 0;
        }
        // A negative count leads to the node right after this one; a count of 0 marks a split,
        // whose first child is a relative step away. A split at index 5 with a step of 3 leads to
        // node 8.
        index += node.leafBrushCount < 0 ? 1 : node.childStep[0];
        // A split with a step of 0 would lead back to itself, and the walk would never end.
        if (node.leafBrushCount == 0 && node.childStep[0] == 0)
            break;
    }
    return 0;
}

CollisionPlane *CM_GetPlanes() { return cm.planes; }

int CM_GetNumPlanes() { return cm.numPlanes; }

// --- Rope slots -------------------------------------------------------------

void CM_ResetRopeSlots()
{
    int ropes = 0;
    for (int i = 0; cm.constraints && i < cm.numConstraints; ++i)
    {
        if (cm.constraints[i].type == PHYS_CONSTRAINT_ROPE)
            ++ropes;
    }
    RopeSlots *slots = Rope_GetSlots();
    // Slots for ropes made during play begin after the map's own ropes. With 4 ropes in the map
    // both ends are 4, an empty range.
    slots->start = ropes;
    slots->end = ropes;
    for (int &entityNum : slots->entityNums)
        entityNum = -1;
}

void CM_ClearRopeSlots()
{
    // Clears the flag on every constraint, not only on ropes.
    for (int i = 0; cm.constraints && i < cm.numConstraints; ++i)
        cm.constraints[i].attached = 0;
    RopeSlots *slots = Rope_GetSlots();
    // The entity numbers are left as they are; with both ends at 0, CM_DetachRopesFromEntity reads
    // none of them.
    slots->start = 0;
    slots->end = 0;
}

void CM_DetachRopesFromEntity(int entityNum)
{
    // The map's own ropes are searched first, and the first attached rope with either end on the
    // entity ends the search. One call therefore raises at most one event, and the constraint's
    // attached flag is not changed here.
    for (int i = 0; cm.constraints && i < cm.numConstraints; ++i)
    {
        const PhysConstraint &rope = cm.constraints[i];
        if (rope.type != PHYS_CONSTRAINT_ROPE || !rope.attached)
            continue;
        if ((rope.attach1Type == PHYS_ATTACH_ENTITY && rope.attach1Index == entityNum) ||
            (rope.attach2Type == PHYS_ATTACH_ENTITY && rope.attach2Index == entityNum))
        {
            G_DetachEntityEvent(entityNum);
            return;
        }
    }
    // The slots of the ropes made during the game; a table whose indexes
    // leave it is read only where it has slots.
    RopeSlots *slots = Rope_GetSlots();
    // Clamps the range to the table: a start of -2 becomes 0, and an end above ROPE_SLOT_COUNT
    // becomes ROPE_SLOT_COUNT.
    const int first = slots->start > 0 ? slots->start : 0;
    const int last = slots->end < ROPE_SLOT_COUNT ? slots->end : ROPE_SLOT_COUNT;
    for (int i = first; i < last; ++i)
    {
        if (slots->entityNums[i] == entityNum)
        {
            G_DetachEntityEvent(entityNum);
            // Frees the slot, so a later call for the same entity does not match it again.
            slots->entityNums[i] = -1;
            return;
        }
    }
}
