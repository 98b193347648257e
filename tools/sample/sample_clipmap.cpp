// Writes a clip map that the engine built from a BSP file as the zone's
// collision-map asset.  The in-memory records are the zone records, so each
// array is written as it is, with its pointers turned into stored offsets of
// the shared arrays written before it.
#include "tools/sample/sample.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "script/script.h"
#include "tools/writers/zone_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The numbers handed to PushBlock: the clip map's and the common world's data go out under
// BLOCK_VIRTUAL, the dynamic entities' zeroed lists under BLOCK_RUNTIME. Every push here has its
// own pop.
constexpr int BLOCK_VIRTUAL = 4;
constexpr int BLOCK_RUNTIME = 1;

// The stored form of a pointer to element `index` of an array placed at
// `base` (itself a stored offset) with elements of `size` bytes.
uint32_t StoredElement(uint32_t base, size_t index, size_t size) { return base + static_cast<uint32_t>(index * size); }

// Turns a live pointer into a stored one by its index in the array it came from, so `array` must
// be the map's own table and not a patched copy. With 12-byte elements stored at 1000, a pointer
// to element 3 becomes 1036.
template <class T>
uint32_t StoredPointerInto(const T *pointer, const T *array, int32_t count, uint32_t base, const char *what)
{
    // Null stays null, even when the table itself is absent.
    if (!pointer)
        return 0;
    const ptrdiff_t index = pointer - array;
    // A pointer just behind the last element throws too, as does any pointer whose table is
    // missing.
    if (!array || index < 0 || index >= count)
        throw std::runtime_error(std::string("a ") + what + " pointer leaves its table");
    return StoredElement(base, static_cast<size_t>(index), sizeof(T));
}

// Overwrites four bytes at a byte offset, which lets a pointer field take a stored offset or a
// marker without a cast. Callers step from one pointer to the next by 4, so pointers are taken to
// be four bytes wide. A field set this way must not be dereferenced afterwards.
template <class T>
void SetWord(T *record, size_t offset, uint32_t value)
{
    std::memcpy(reinterpret_cast<uint8_t *>(record) + offset, &value, sizeof(value));
}

// An array that follows: aligned, its place noted, its bytes written.
uint32_t WriteArray(ZoneImageWriter &w, uint32_t alignMinusOne, const void *data, size_t size)
{
    // The argument is the alignment less one: 3 asks for 4 bytes, 15 for 16, 0 for none. The place
    // is read only after aligning, as otherwise it could name the padding instead of the first
    // element.
    w.Align(alignMinusOne);
    const uint32_t at = w.Here();
    w.Write(data, size);
    return at;
}

// Whether an array's data is written: it has elements and a place.
bool Follows(const void *pointer, int32_t count) { return pointer && count > 0; }

// Whether a brush node is the box model's: it lists the box brush from a slot
// behind the brush lists.
bool IsBoxNode(const CollisionMap &m, const BrushNode &node)
{
    // The address compared is one element past the lists, which no ordinary list can start at; the
    // count of 1 has to match as well.
    return node.brushes == m.leafBrushes + m.numLeafBrushes && node.leafBrushCount == 1;
}

// The brush lists as the zone stores them: the leafs' lists, then a copy of
// the list of each brush node whose list lies elsewhere (the brush models'
// lists are made apart from the leafs'); *nodeStart gets each brush node's
// first index into them (-1 for none).
std::vector<uint16_t> ZoneLeafBrushes(const CollisionMap &m, std::vector<int64_t> *nodeStart)
{
    std::vector<uint16_t> lists;
    if (Follows(m.leafBrushes, m.numLeafBrushes))
        lists.assign(m.leafBrushes, m.leafBrushes + m.numLeafBrushes);
    // One entry for each brush node, in the same order, so the writer can use the node's own
    // index. A null node array or a negative count gives no entries.
    nodeStart->assign(m.brushNodes ? static_cast<size_t>(std::max(m.numBrushNodes, 0)) : 0, -1);
    for (size_t i = 0; i < nodeStart->size(); i++)
    {
        const BrushNode &node = m.brushNodes[i];
        // These nodes keep -1. The writer passes over the empty ones and the box node before it
        // looks at the start, so only a null list with a positive count gets as far as its error.
        if (node.leafBrushCount <= 0 || !node.brushes || IsBoxNode(m, node))
            continue;
        // Compared as addresses: the list may lie in another allocation.
        const uintptr_t at = reinterpret_cast<uintptr_t>(node.brushes);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m.leafBrushes);
        const uintptr_t end = begin + sizeof(uint16_t) * static_cast<size_t>(std::max(m.numLeafBrushes, 0));
        // The whole list must lie inside, not just its start. With 50 entries at 1000 to 1100, a
        // list of 3 at 1040 ends at 1046 and gets index 20; one of 3 at 1096 would end at 1102 and
        // is copied instead.
        if (m.leafBrushes && at >= begin && at + sizeof(uint16_t) * node.leafBrushCount <= end)
        {
            (*nodeStart)[i] = static_cast<int64_t>((at - begin) / sizeof(uint16_t));
            continue;
        }
        (*nodeStart)[i] = static_cast<int64_t>(lists.size());
        // The start was taken before this insert: after 50 entries a copied list of 3 starts at 50
        // and the next copied one at 53. Two nodes that share an outside list each get their own
        // copy.
        lists.insert(lists.end(), node.brushes, node.brushes + node.leafBrushCount);
    }
    // 65535 entries still pass. Sample_AddClipMap makes these lists once itself, so this error
    // comes up before the asset is added.
    if (lists.size() > 0xffff)
        throw std::runtime_error("the brush lists exceed what a zone holds");
    return lists;
}

// The clip map's data in its stream order, block 4 pushed.
void WriteClipMapData(ZoneImageWriter &w, const CollisionMap &m, const std::string &name,
                      const std::vector<PhysConstraint> &constraints)
{
    // From here on, each array is written under the same condition that set its marker in
    // Sample_AddClipMap, and in a fixed order. An array without its marker, or a marker without
    // its array, would put everything behind it out of step, so the two functions must be changed
    // together.
    w.Align(0);
    w.WriteString(name);

    // Stays 0 when there are no planes; that is never used as a base, because a side or node that
    // still has a plane pointer then throws.
    uint32_t planesAt = 0;
    if (Follows(m.planes, m.numPlanes))
        planesAt = WriteArray(w, 3, m.planes, sizeof(CollisionPlane) * m.numPlanes);
    if (Follows(m.materials, m.numMaterials))
        WriteArray(w, 3, m.materials, sizeof(ClipMaterial) * m.numMaterials);

    uint32_t sidesAt = 0;
    if (Follows(m.brushSides, m.numBrushSides))
    {
        // A copy is patched because the map is the engine's live data. The plane pointer is read
        // before SetWord replaces it, and its index is counted in the map's own plane table.
        std::vector<ClipBrushSide> sides(m.brushSides, m.brushSides + m.numBrushSides);
        for (ClipBrushSide &side : sides)
            SetWord(&side, 0, StoredPointerInto(side.plane, m.planes, m.numPlanes, planesAt, "brush side plane"));
        sidesAt = WriteArray(w, 3, sides.data(), sizeof(ClipBrushSide) * sides.size());
    }
    uint32_t edgesAt = 0;
    // Edges are single bytes, so the count is the size and no alignment is needed. The place is
    // kept for the brushes' edgeBase.
    if (Follows(m.brushEdges, m.numBrushEdges))
        edgesAt = WriteArray(w, 0, m.brushEdges, static_cast<size_t>(m.numBrushEdges));

    if (Follows(m.nodes, m.numNodes))
    {
        // The plane pointer is the first word of a node; the rest of the node is stored unchanged.
        std::vector<ClipNode> nodes(m.nodes, m.nodes + m.numNodes);
        for (ClipNode &node : nodes)
            SetWord(&node, 0, StoredPointerInto(node.plane, m.planes, m.numPlanes, planesAt, "node plane"));
        WriteArray(w, 3, nodes.data(), sizeof(ClipNode) * nodes.size());
    }
    if (Follows(m.leafs, m.numLeafs))
        WriteArray(w, 3, m.leafs, sizeof(ClipLeaf) * m.numLeafs);

    // The brush lists come before the brush-tree nodes that point into them.
    std::vector<int64_t> nodeStart;
    // Made a second time, after Sample_AddClipMap took the count from the first. Both runs must
    // give the same lists, so the map may not change in between.
    const std::vector<uint16_t> leafBrushes = ZoneLeafBrushes(m, &nodeStart);
    uint32_t leafBrushesAt = 0;
    if (!leafBrushes.empty())
        leafBrushesAt = WriteArray(w, 1, leafBrushes.data(), sizeof(uint16_t) * leafBrushes.size());
    if (Follows(m.brushNodes, m.numBrushNodes))
    {
        std::vector<BrushNode> nodes(m.brushNodes, m.brushNodes + m.numBrushNodes);
        for (size_t i = 0; i < nodes.size(); i++)
        {
            BrushNode &node = nodes[i];
            if (node.leafBrushCount <= 0)
                continue;
            // The box model's node lists the box brush from a slot behind the
            // brush lists; in a zone the box brush stands alone and traces
            // take it directly, so that node lists nothing.
            if (IsBoxNode(m, node))
            {
                // Clearing the whole node also clears its count, so it reads as a node without
                // brushes.
                std::memset(&node, 0, sizeof(node));
                continue;
            }
            if (nodeStart[i] < 0)
                throw std::runtime_error("a brush list pointer leaves its table");
            // The list pointer sits at byte 8 of the node. With the lists stored at 2000, a start
            // of 50 becomes 2100, as each entry takes two bytes.
            SetWord(&node, 8, StoredElement(leafBrushesAt, static_cast<size_t>(nodeStart[i]), sizeof(uint16_t)));
        }
        WriteArray(w, 3, nodes.data(), sizeof(BrushNode) * nodes.size());
    }

    if (Follows(m.leafSurfaces, m.numLeafSurfaces))
        WriteArray(w, 3, m.leafSurfaces, sizeof(uint32_t) * m.numLeafSurfaces);
    if (Follows(m.verts, m.numVerts))
        WriteArray(w, 3, m.verts, sizeof(float[3]) * m.numVerts);
    // Kept for the brushes below, whose vertex pointers lead into this array and not into the
    // map's general vertices.
    uint32_t brushVertsAt = 0;
    if (Follows(m.brushVerts, m.numBrushVerts))
        brushVertsAt = WriteArray(w, 3, m.brushVerts, sizeof(float[3]) * m.numBrushVerts);
    if (Follows(m.partitionIndices, m.numPartitionIndices))
        WriteArray(w, 1, m.partitionIndices, sizeof(uint16_t) * m.numPartitionIndices);
    // Three 16-bit indices for each triangle.
    if (Follows(m.triangleVerts, m.numTris))
        WriteArray(w, 1, m.triangleVerts, sizeof(uint16_t) * 3 * m.numTris);
    // One bit for each triangle edge, rounded up to whole 32-bit words: 10 triangles have 30 bits
    // and take 4 bytes, 11 have 33 bits and take 8.
    if (Follows(m.edgeWalkable, m.numTris))
        WriteArray(w, 0, m.edgeWalkable, static_cast<size_t>(((m.numTris * 3 + 31) >> 3) & ~3));

    uint32_t bordersAt = 0;
    if (Follows(m.borders, m.numBorders))
        bordersAt = WriteArray(w, 3, m.borders, sizeof(CollisionBorder) * m.numBorders);
    if (Follows(m.partitions, m.numPartitions))
    {
        // The border pointer is the word at byte 16. The borders are written first so that their
        // place is known here; a partition without borders keeps a null pointer.
        std::vector<CollisionPartition> partitions(m.partitions, m.partitions + m.numPartitions);
        for (CollisionPartition &partition : partitions)
            SetWord(&partition, 16,
                    StoredPointerInto(partition.borders, m.borders, m.numBorders, bordersAt, "partition border"));
        WriteArray(w, 3, partitions.data(), sizeof(CollisionPartition) * partitions.size());
    }
    if (Follows(m.aabbTrees, m.numAabbTrees))
        WriteArray(w, 15, m.aabbTrees, sizeof(CollisionAabbTree) * m.numAabbTrees);
    if (Follows(m.subModels, m.numSubModels))
        WriteArray(w, 3, m.subModels, sizeof(ClipModel) * m.numSubModels);

    // Makes the stored copy of one brush. It uses the places of the sides, edges and vertices, so
    // it may run only after those three arrays are written.
    auto brushRecord = [&](const ClipBrush &brush, bool inlineBox) {
        ClipBrush copy = brush;
        if (inlineBox)
        {
            // Written on its own: it points at nothing.
            SetWord(&copy, offsetof(ClipBrush, sides), 0);
            SetWord(&copy, offsetof(ClipBrush, edgeBase), 0);
            SetWord(&copy, offsetof(ClipBrush, verts), 0);
            // The counts go to zero along with the pointers, so nothing walks a list that is not
            // there.
            copy.sideCount = 0;
            copy.numVerts = 0;
            return copy;
        }
        // Each pointer is resolved from the original brush against the map's table, and throws if
        // it leads outside. As this runs while the zone is built, such an error comes from the
        // build and not from Sample_AddClipMap.
        SetWord(&copy, offsetof(ClipBrush, sides),
                StoredPointerInto(brush.sides, m.brushSides, m.numBrushSides, sidesAt, "brush side"));
        SetWord(&copy, offsetof(ClipBrush, edgeBase),
                StoredPointerInto(brush.edgeBase, m.brushEdges, m.numBrushEdges, edgesAt, "brush edge"));
        SetWord(&copy, offsetof(ClipBrush, verts),
                StoredPointerInto(brush.verts, m.brushVerts, m.numBrushVerts, brushVertsAt, "brush vertex"));
        return copy;
    };
    if (Follows(m.brushes, m.numBrushes))
    {
        std::vector<ClipBrush> brushes;
        for (int i = 0; i < m.numBrushes; i++)
            brushes.push_back(brushRecord(m.brushes[i], false));
        WriteArray(w, 15, brushes.data(), sizeof(ClipBrush) * brushes.size());
    }
    // Size and condition are the same product that sets the marker: clusters times bytes per
    // cluster.
    if (Follows(m.visibility, m.numClusters * m.bytesPerCluster))
        WriteArray(w, 0, m.visibility, static_cast<size_t>(m.numClusters * m.bytesPerCluster));
    if (m.mapEnts)
    {
        // The text is taken by its stored length and not up to a terminator.
        const std::string text(m.mapEnts->entityText, static_cast<size_t>(m.mapEnts->entityTextLength));
        // Entity text without a name of its own goes under the clip map's name.
        ZoneTest_MapEnts(m.mapEnts->name ? m.mapEnts->name : name, text).WriteData(w);
    }
    if (m.boxBrush)
    {
        const ClipBrush box = brushRecord(*m.boxBrush, true);
        WriteArray(w, 15, &box, sizeof(box));
    }
    // Brush dynamic entities refer to no asset: their model, effect, pieces
    // and preset are stored empty, and their names as "no string".
    for (int kind = 0; kind < 2; kind++)
    {
        if (!Follows(m.dynEntDefs[kind], m.dynEntCount[kind]))
            continue;
        // Only the copies lose their references; the engine's definitions stay as they are.
        std::vector<DynEntDef> defs(m.dynEntDefs[kind], m.dynEntDefs[kind] + m.dynEntCount[kind]);
        for (DynEntDef &def : defs)
        {
            def.model = nullptr;
            def.destroyEfx = nullptr;
            def.destroyPieces = nullptr;
            def.physPreset = nullptr;
            def.targetname = 0;
        }
        WriteArray(w, 3, defs.data(), sizeof(DynEntDef) * defs.size());
    }
    // Bytes per entity and the counts for the five runtime lists, in the order of the record's
    // fields: poses, physics states, server states, then the two collision lists. The third and
    // fifth go by the server counts. With 3 entities of a kind the first list takes 96 zero bytes
    // and the second 48.
    for (auto [size, counts] :
         {std::pair{32u, m.dynEntCount}, std::pair{16u, m.dynEntCount}, std::pair{8u, m.dynEntServerCount},
          std::pair{32u, m.dynEntCount}, std::pair{32u, m.dynEntServerCount}})
    {
        for (int kind = 0; kind < 2; kind++)
        {
            // The same test as for the marker: the count alone decides, whether or not the map has
            // the list in memory.
            if (!counts[kind])
                continue;
            w.PushBlock(BLOCK_RUNTIME);
            w.Align(3);
            w.WriteZeros(size * counts[kind]);
            w.PopBlock();
        }
    }
    if (!constraints.empty())
        WriteArray(w, 3, constraints.data(), sizeof(PhysConstraint) * constraints.size());
}

// The map's constraints as the zone stores them: their names as indices
// into the zone's script strings (0, the empty text, for none), no bone
// names or material, nothing held at run time.
std::vector<PhysConstraint> ZoneConstraints(ZoneTestWriter &zone, const CollisionMap &map)
{
    std::vector<PhysConstraint> stored;
    if (!Follows(map.constraints, map.numConstraints))
        return stored;
    // Makes index 0 the empty text, since 0 stands for "no name" below. If the zone already has
    // strings, its first one must be the empty one.
    if (zone.ScriptStringCount() == 0)
        zone.AddScriptString("");
    // Covers the strings added in this call only; a text the zone got earlier from elsewhere is
    // added again under a new index.
    std::map<std::string, uint16_t> indices;
    auto index = [&](uint16_t id) -> uint16_t {
        if (!id)
            return 0;
        const std::string text = Scr_StringText(id, 0);
        auto found = indices.find(text);
        if (found != indices.end())
            return found->second;
        // The count before adding is the index of the new string. With only the empty text
        // present, the first name gets 1 and the next different one 2; the first name met again
        // gets 1 once more.
        const auto added = static_cast<uint16_t>(zone.ScriptStringCount());
        zone.AddScriptString(text);
        indices[text] = added;
        return added;
    };
    for (int i = 0; i < map.numConstraints; i++)
    {
        PhysConstraint constraint = map.constraints[i];
        // Refused outright, because the stored constraint has no place for these references and
        // dropping them would change the constraint silently.
        if (constraint.bone1_name || constraint.bone2_name || constraint.material)
            throw std::runtime_error("constraints with bone names or a material are not written to sample zones");
        constraint.label = index(constraint.label);
        constraint.attach1Name = index(constraint.attach1Name);
        constraint.attach2Name = index(constraint.attach2Name);
        // Run-time state is cleared so that nothing from the loaded map ends up in the zone.
        constraint.attached = 0;
        std::memset(constraint.unused2, 0, sizeof(constraint.unused2));
        stored.push_back(constraint);
    }
    return stored;
}
}  // namespace

// Works in two steps: the record with its markers and the script strings are made now, while the
// arrays are written later by the callback given to AddAsset. What is refused here throws before
// the asset is added.
void Sample_AddClipMap(ZoneTestWriter &zone, const CollisionMap &map)
{
    if (map.numStaticModels)
        throw std::runtime_error("static models are not written to sample zones");
    if (map.numMapModelDynEnts)
        throw std::runtime_error("model dynamic entities are not written to sample zones");

    // The record as the zone stores it: every array that follows is -1, the
    // rest 0; the dynamic-entity lists are all empty and null.
    CollisionMap record;
    // Brings over the counts and plain values; the pointer fields copied along with them hold live
    // addresses and are all replaced below.
    std::memcpy(&record, &map, sizeof(record));
    constexpr uint32_t F = ZONE_TEST_FOLLOWS;
    auto follows = [](const void *pointer, int32_t count) { return Follows(pointer, count) ? F : 0u; };
    // Set even for a map without a name, because the writer then puts out an empty string.
    SetWord(&record, offsetof(CollisionMap, name), F);
    record.inUse = 0;
    SetWord(&record, offsetof(CollisionMap, planes), follows(map.planes, map.numPlanes));
    SetWord(&record, offsetof(CollisionMap, staticModels), 0);
    SetWord(&record, offsetof(CollisionMap, materials), follows(map.materials, map.numMaterials));
    SetWord(&record, offsetof(CollisionMap, brushSides), follows(map.brushSides, map.numBrushSides));
    SetWord(&record, offsetof(CollisionMap, brushEdges), follows(map.brushEdges, map.numBrushEdges));
    SetWord(&record, offsetof(CollisionMap, nodes), follows(map.nodes, map.numNodes));
    SetWord(&record, offsetof(CollisionMap, leafs), follows(map.leafs, map.numLeafs));
    SetWord(&record, offsetof(CollisionMap, brushNodes), follows(map.brushNodes, map.numBrushNodes));
    std::vector<int64_t> nodeStart;
    const size_t leafBrushCount = ZoneLeafBrushes(map, &nodeStart).size();
    // The map's own count would leave out the lists copied from elsewhere: 50 entries and one
    // outside list of 3 make 53 here.
    record.numLeafBrushes = static_cast<int32_t>(leafBrushCount);
    SetWord(&record, offsetof(CollisionMap, leafBrushes), leafBrushCount ? F : 0u);
    SetWord(&record, offsetof(CollisionMap, leafSurfaces), follows(map.leafSurfaces, map.numLeafSurfaces));
    SetWord(&record, offsetof(CollisionMap, verts), follows(map.verts, map.numVerts));
    SetWord(&record, offsetof(CollisionMap, brushVerts), follows(map.brushVerts, map.numBrushVerts));
    SetWord(&record, offsetof(CollisionMap, partitionIndices), follows(map.partitionIndices, map.numPartitionIndices));
    SetWord(&record, offsetof(CollisionMap, triangleVerts), follows(map.triangleVerts, map.numTris));
    // Goes by the triangle count like the indices above, as there is no separate count for the
    // edge bits.
    SetWord(&record, offsetof(CollisionMap, edgeWalkable), follows(map.edgeWalkable, map.numTris));
    SetWord(&record, offsetof(CollisionMap, borders), follows(map.borders, map.numBorders));
    SetWord(&record, offsetof(CollisionMap, partitions), follows(map.partitions, map.numPartitions));
    SetWord(&record, offsetof(CollisionMap, aabbTrees), follows(map.aabbTrees, map.numAabbTrees));
    SetWord(&record, offsetof(CollisionMap, subModels), follows(map.subModels, map.numSubModels));
    SetWord(&record, offsetof(CollisionMap, brushes), follows(map.brushes, map.numBrushes));
    const int32_t visibilityBytes = map.numClusters * map.bytesPerCluster;
    SetWord(&record, offsetof(CollisionMap, visibility), follows(map.visibility, visibilityBytes));
    SetWord(&record, offsetof(CollisionMap, mapEnts), map.mapEnts ? F : 0);
    SetWord(&record, offsetof(CollisionMap, boxBrush), map.boxBrush ? F : 0);
    // The dynamic-entity lists: the definitions follow, the runtime lists
    // are made zeroed by the reader.
    for (int kind = 0; kind < 2; kind++)
    {
        // Each of these fields is an array of pointers with one for each kind, so kind 1 lies 4
        // bytes on.
        SetWord(&record, offsetof(CollisionMap, dynEntDefs) + 4 * kind,
                follows(map.dynEntDefs[kind], map.dynEntCount[kind]));
        SetWord(&record, offsetof(CollisionMap, dynEntPoses) + 4 * kind, map.dynEntCount[kind] ? F : 0u);
        SetWord(&record, offsetof(CollisionMap, dynEntPhysicsStates) + 4 * kind, map.dynEntCount[kind] ? F : 0u);
        SetWord(&record, offsetof(CollisionMap, dynEntServerStates) + 4 * kind, map.dynEntServerCount[kind] ? F : 0u);
        SetWord(&record, offsetof(CollisionMap, dynEntCollisions) + 4 * kind, map.dynEntCount[kind] ? F : 0u);
        // The collision field has four pointers: two that go by dynEntCount, then two that go by
        // dynEntServerCount. Kind 1 of the second pair lies at byte 12.
        SetWord(&record, offsetof(CollisionMap, dynEntCollisions) + 4 * (2 + kind),
                map.dynEntServerCount[kind] ? F : 0u);
    }
    // Must be done here and not in the callback, as it adds the names to the zone's script
    // strings.
    const std::vector<PhysConstraint> constraints = ZoneConstraints(zone, map);
    record.numConstraints = static_cast<int32_t>(constraints.size());
    SetWord(&record, offsetof(CollisionMap, constraints), constraints.empty() ? 0u : F);

    const std::string name = map.name ? map.name : "";
    const CollisionMap *source = &map;
    // The record, name and constraints are held by value, but the map only by pointer: its arrays
    // are read when the callback runs.
    zone.AddAsset(ASSET_TYPE_COL_MAP_MP, F, [record, name, source, constraints](ZoneImageWriter &w, uint32_t *slotOut) {
        ZoneTest_WriteAssetRoot(
            w, ZONE_TEST_FOLLOWS, &record, sizeof(record),
            [&](ZoneImageWriter &inner) {
                inner.PushBlock(BLOCK_VIRTUAL);
                WriteClipMapData(inner, *source, name, constraints);
                inner.PopBlock();
            },
            slotOut);
    });
}

// Unlike the clip map, the lights and their names are copied here, so the callback does not go
// back to the map.
void Sample_AddComMap(ZoneTestWriter &zone, const ComMap &map)
{
    if (map.numWaterCells || map.numBurnCells)
        throw std::runtime_error("water and burn cells are not written to sample zones");
    constexpr uint32_t F = ZONE_TEST_FOLLOWS;
    ComMap record;
    std::memcpy(&record, &map, sizeof(record));
    SetWord(&record, offsetof(ComMap, name), F);
    record.inUse = 0;
    // One flag decides both the marker and whether lights are gathered, so a count with a null
    // array stores none and the array is never indexed.
    const bool lights = map.primaryLights && map.numPrimaryLights;
    SetWord(&record, offsetof(ComMap, primaryLights), lights ? F : 0);
    SetWord(&record, offsetof(ComMap, waterCells), 0);
    SetWord(&record, offsetof(ComMap, burnCells), 0);

    const std::string name = map.name ? map.name : "";
    std::vector<PrimaryLight> stored;
    std::vector<std::string> definitions;
    for (uint32_t i = 0; lights && i < map.numPrimaryLights; i++)
    {
        PrimaryLight light = map.primaryLights[i];
        const bool named = light.definitionName != nullptr;
        // Unnamed lights get an empty entry so that both lists keep the same indices. The name is
        // copied before the marker replaces its pointer.
        definitions.push_back(named ? light.definitionName : "");
        SetWord(&light, offsetof(PrimaryLight, definitionName), named ? F : 0);
        stored.push_back(light);
    }
    zone.AddAsset(ASSET_TYPE_COM_MAP, F, [record, name, stored, definitions](ZoneImageWriter &w, uint32_t *slotOut) {
        ZoneTest_WriteAssetRoot(
            w, ZONE_TEST_FOLLOWS, &record, sizeof(record),
            [&](ZoneImageWriter &inner) {
                inner.PushBlock(BLOCK_VIRTUAL);
                inner.Align(0);
                inner.WriteString(name);
                if (!stored.empty())
                {
                    // All the light records come first, then the names in light order. If the
                    // second of three lights has no name, the strings of the first and third
                    // follow each other directly.
                    WriteArray(inner, 3, stored.data(), sizeof(PrimaryLight) * stored.size());
                    for (size_t i = 0; i < stored.size(); i++)
                    {
                        // This now holds the marker and not an address, so it may be tested but
                        // not read through. A name that is empty but not null still counts as
                        // named and is written.
                        if (stored[i].definitionName)
                        {
                            inner.Align(0);
                            inner.WriteString(definitions[i]);
                        }
                    }
                }
                inner.PopBlock();
            },
            slotOut);
    });
}
