// Zone reader and mark walk of the collision map: planes, brushes, the BSP
// tree and its leafs, terrain meshes with their box trees, submodels, static
// models, visibility, the entity string, dynamic-entity definitions with
// their runtime lists, and the map's constraints.  Both clip-map types are
// read alike and entered as col_map_mp.
//
// Traces walk the record without further checks, so the pointers that a
// zone stores as offsets into the map's shared tables (a side's plane, a
// brush's sides, vertices and adjacent-side bytes, a brush tree's brush
// lists, a partition's borders) must name runs inside those tables.
#include "database/db_local.h"

#include "collision/collision.h"

namespace
{
// True when run [first, first + count) of elements of size elementSize lies
// inside the table of tableCount elements starting at table.
bool DB_RunInTable(const void *first, int64_t count, const void *table, int64_t tableCount, uint32_t elementSize)
{
    if (!table || count < 0)
        return false;
    const auto *p = static_cast<const uint8_t *>(first);
    const auto *begin = static_cast<const uint8_t *>(table);
    if (p < begin)
        return false;
    const uint64_t offset = static_cast<uint64_t>(p - begin);
    if (offset % elementSize)
        return false;
    return offset / elementSize + static_cast<uint64_t>(count) <= static_cast<uint64_t>(tableCount);
}

// An `array or offset` pointer into a shared table: inline data is one
// element (so a run of more is refused); an offset must name a run of count
// elements of the table.
template <class T>
T *DB_LoadClipShared(T **field, uint32_t alignMinusOne, uint32_t elementSize, int64_t count, const void *table,
                     int64_t tableCount)
{
    const uint32_t stored = DB_StoredPointer(field);
    // Inline data holds one element: a longer run would be read past it.
    if (stored == DB_STREAM_FOLLOWS && count > 1)
        DB_ZoneCorrupt();
    auto *inlineData = static_cast<T *>(DB_StreamLoadArrayOrOffset(
        DB_PointerField(field), alignMinusOne, stored == DB_STREAM_FOLLOWS ? 1 : count, elementSize));
    if (!inlineData && *field && !DB_RunInTable(*field, count, table, tableCount, elementSize))
        DB_ZoneCorrupt();
    return inlineData;
}

void DB_LoadClipPlane(const CollisionMap *map, CollisionPlane **plane)
{
    DB_LoadClipShared(plane, 3, sizeof(CollisionPlane), 1, map->planes, map->numPlanes);
}

void DB_LoadClipBrush(const CollisionMap *map, ClipBrush *brush)
{
    if (brush->sideCount > INT32_MAX || brush->numVerts < 0)
        DB_ZoneCorrupt();
    // Traces walk sideCount sides.
    if (brush->sideCount > 0 && !brush->sides)
        DB_ZoneCorrupt();
    if (auto *side = DB_LoadClipShared(&brush->sides, 3, sizeof(ClipBrushSide), brush->sideCount, map->brushSides,
                                       map->numBrushSides))
        DB_LoadClipPlane(map, &side->plane);
    // Adjacent-side runs are addressed from this byte on: it lies in the
    // table, or just past it for a brush without runs.
    DB_LoadClipShared(&brush->edgeBase, 0, 1, 0, map->brushEdges, map->numBrushEdges);
    DB_LoadClipShared(&brush->verts, 3, sizeof(float[3]), brush->numVerts, map->brushVerts, map->numBrushVerts);
}

void DB_LoadXModelPieces(XModelPieces **field)
{
    auto *pieces =
        static_cast<XModelPieces *>(DB_StreamLoadArrayOrOffset(DB_PointerField(field), 3, 1, sizeof(XModelPieces)));
    if (pieces)
    {
        DB_StreamLoadString(&pieces->name);
        auto *list = static_cast<XModelPiece *>(
            DB_StreamLoadArray(DB_PointerField(&pieces->pieces), 3, pieces->numPieces, sizeof(XModelPiece)));
        for (int32_t i = 0; list && i < pieces->numPieces; i++)
            DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &list[i].model);
        return;
    }
    // A list placed earlier: the mark walk follows its models.
    const XModelPieces *shared = *field;
    if (!shared || !shared->pieces)
        return;
    if (shared->numPieces < 0 ||
        !DB_StreamHoldsAddress(shared->pieces, static_cast<uint64_t>(shared->numPieces) * sizeof(XModelPiece)))
        DB_ZoneCorrupt();
    for (int32_t i = 0; i < shared->numPieces; i++)
        DB_StreamCheckSharedAssets(ASSET_TYPE_XMODEL, reinterpret_cast<void *const *>(&shared->pieces[i].model), 1);
}

void DB_LoadDynEntDefs(DynEntDef **field, int count)
{
    auto *defs = static_cast<DynEntDef *>(DB_StreamLoadArray(DB_PointerField(field), 3, count, sizeof(DynEntDef)));
    for (int i = 0; defs && i < count; i++)
    {
        DynEntDef &def = defs[i];
        DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &def.model);
        DB_StreamLoadAsset(ASSET_TYPE_FX, &def.destroyEfx);
        DB_LoadXModelPieces(&def.destroyPieces);
        DB_StreamLoadAsset(ASSET_TYPE_PHYSPRESET, &def.physPreset);
        DB_StreamRemapScriptString(&def.targetname);
    }
}

void DB_LoadClipConstraints(CollisionMap *map)
{
    auto *constraints = static_cast<PhysConstraint *>(
        DB_StreamLoadArray(DB_PointerField(&map->constraints), 3, map->numConstraints, sizeof(PhysConstraint)));
    for (int32_t i = 0; constraints && i < map->numConstraints; i++)
        DB_LoadPhysConstraint(&constraints[i]);
}

// --- Index checks ------------------------------------------------------------------------------------
// Traces index the map's tables with the numbers its records hold; a zone
// whose numbers leave their tables is refused here, once, instead.

bool DB_RangeFits(int64_t first, int64_t count, int64_t size)
{
    return first >= 0 && count >= 0 && first + count <= size;
}

void DB_CheckClipLeaf(const CollisionMap *map, const ClipLeaf &leaf)
{
    if (!DB_RangeFits(leaf.firstCollAabbIndex, leaf.collAabbCount, map->numAabbTrees))
        DB_ZoneCorrupt();
    if (leaf.brushNodeIndex < 0 || (leaf.brushNodeIndex && leaf.brushNodeIndex >= map->numBrushNodes))
        DB_ZoneCorrupt();
    if (map->visibility && leaf.cluster >= map->numClusters)
        DB_ZoneCorrupt();
}

bool DB_MaterialFits(const CollisionMap *map, int64_t material)
{
    return material >= -1 && material < map->numMaterials;
}

// An adjacent-side run [base + offset, base + offset + count) of the brush.
void DB_CheckAdjacentRun(const CollisionMap *map, const ClipBrush &brush, uint32_t offset, uint32_t count)
{
    if (!count)
        return;
    if (!brush.edgeBase || !DB_RunInTable(brush.edgeBase + offset, count, map->brushEdges, map->numBrushEdges, 1))
        DB_ZoneCorrupt();
}

void DB_CheckClipBrush(const CollisionMap *map, const ClipBrush &brush)
{
    for (int side = 0; side < 2; side++)
    {
        for (int axis = 0; axis < 3; axis++)
        {
            if (!DB_MaterialFits(map, brush.axialMaterialNum[side][axis]))
                DB_ZoneCorrupt();
            DB_CheckAdjacentRun(map, brush, brush.firstEdgeOffsets[side][axis], brush.edgeByteCount[side][axis]);
        }
    }
    for (uint32_t i = 0; brush.sides && i < brush.sideCount; i++)
    {
        const ClipBrushSide &side = brush.sides[i];
        if (!side.plane || !DB_MaterialFits(map, static_cast<int32_t>(side.materialNum)))
            DB_ZoneCorrupt();
        DB_CheckAdjacentRun(map, brush, side.firstEdgeOffset, side.edgeByteCount);
    }
}

void DB_CheckClipMapIndices(const CollisionMap *stored)
{
    // A table that is not there holds nothing, whatever its count says.
    CollisionMap view = *stored;
    const CollisionMap *map = &view;
    view.numNodes = view.nodes ? view.numNodes : 0;
    view.numLeafs = view.leafs ? view.numLeafs : 0;
    view.numMaterials = view.materials ? view.numMaterials : 0;
    view.numBrushNodes = view.brushNodes ? view.numBrushNodes : 0;
    view.numLeafBrushes = view.leafBrushes ? view.numLeafBrushes : 0;
    view.numBrushes = view.brushes ? view.numBrushes : 0;
    view.numAabbTrees = view.aabbTrees ? view.numAabbTrees : 0;
    view.numPartitions = view.partitions ? view.numPartitions : 0;
    view.numPartitionIndices = view.partitionIndices ? view.numPartitionIndices : 0;
    view.numTris = view.triangleVerts ? view.numTris : 0;
    view.numVerts = view.verts ? view.numVerts : 0;
    view.numSubModels = view.subModels ? view.numSubModels : 0;
    for (int32_t i = 0; map->nodes && i < map->numNodes; i++)
    {
        if (!map->nodes[i].plane)
            DB_ZoneCorrupt();
    }
    // Every walk down the trees ends, visits each record once and stays
    // shallow.
    int bad = 0;
    if (CM_CheckNodeTree(map->nodes, map->numNodes, map->numLeafs, &bad) != CLIP_TREE_SOUND ||
        CM_CheckBrushTrees(map->brushNodes, map->numBrushNodes, &bad) != CLIP_TREE_SOUND ||
        CM_CheckAabbTrees(map->aabbTrees, map->numAabbTrees, map->numPartitions, &bad) != CLIP_TREE_SOUND)
        DB_ZoneCorrupt();
    for (int32_t i = 0; map->leafs && i < map->numLeafs; i++)
        DB_CheckClipLeaf(map, map->leafs[i]);
    for (int32_t i = 0; map->subModels && i < map->numSubModels; i++)
        DB_CheckClipLeaf(map, map->subModels[i].leaf);
    int badModel = 0;
    if (!CM_CheckAabbTreeRoots(map->aabbTrees, map->numAabbTrees, map->leafs, map->numLeafs, map->subModels,
                               map->numSubModels, &bad, &badModel))
        DB_ZoneCorrupt();
    for (int32_t i = 0; map->leafBrushes && i < map->numLeafBrushes; i++)
    {
        if (map->leafBrushes[i] >= map->numBrushes)
            DB_ZoneCorrupt();
    }
    for (int i = 0; map->brushes && i < map->numBrushes; i++)
        DB_CheckClipBrush(map, map->brushes[i]);
    for (int32_t i = 0; map->aabbTrees && i < map->numAabbTrees; i++)
    {
        if (map->aabbTrees[i].materialNum >= map->numMaterials)
            DB_ZoneCorrupt();
    }
    for (int32_t i = 0; map->partitions && i < map->numPartitions; i++)
    {
        const CollisionPartition &partition = map->partitions[i];
        if (!DB_RangeFits(partition.firstTriangle, partition.triangleCount, map->numTris) ||
            !DB_RangeFits(partition.firstIndex, partition.indexCount, map->numPartitionIndices))
            DB_ZoneCorrupt();
    }
    for (int64_t i = 0; map->triangleVerts && i < static_cast<int64_t>(map->numTris) * 3; i++)
    {
        if (map->triangleVerts[i] >= map->numVerts)
            DB_ZoneCorrupt();
    }
}

void DB_LoadClipMapRecord(void *record)
{
    auto *map = static_cast<CollisionMap *>(record);
    // In use is the running server's state, never the zone's: a stored
    // value would make the map impossible to unload.
    map->inUse = 0;
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&map->name);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&map->planes), 3, map->numPlanes, sizeof(CollisionPlane));

    auto *staticModels = static_cast<StaticModel *>(
        DB_StreamLoadArray(DB_PointerField(&map->staticModels), 3, map->numStaticModels, sizeof(StaticModel)));
    for (int32_t i = 0; staticModels && i < map->numStaticModels; i++)
        DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &staticModels[i].model);
    DB_StreamLoadArray(DB_PointerField(&map->materials), 3, map->numMaterials, sizeof(ClipMaterial));

    auto *sides = static_cast<ClipBrushSide *>(
        DB_StreamLoadArray(DB_PointerField(&map->brushSides), 3, map->numBrushSides, sizeof(ClipBrushSide)));
    for (int32_t i = 0; sides && i < map->numBrushSides; i++)
        DB_LoadClipPlane(map, &sides[i].plane);
    DB_StreamLoadArray(DB_PointerField(&map->brushEdges), 0, map->numBrushEdges, 1);

    auto *nodes =
        static_cast<ClipNode *>(DB_StreamLoadArray(DB_PointerField(&map->nodes), 3, map->numNodes, sizeof(ClipNode)));
    for (int32_t i = 0; nodes && i < map->numNodes; i++)
        DB_LoadClipPlane(map, &nodes[i].plane);
    DB_StreamLoadArray(DB_PointerField(&map->leafs), 3, map->numLeafs, sizeof(ClipLeaf));

    // The brush indices come before the brush-tree nodes that list them.
    DB_StreamLoadArray(DB_PointerField(&map->leafBrushes), 1, map->numLeafBrushes, sizeof(uint16_t));
    auto *brushNodes = static_cast<BrushNode *>(
        DB_StreamLoadArray(DB_PointerField(&map->brushNodes), 3, map->numBrushNodes, sizeof(BrushNode)));
    for (int32_t i = 0; brushNodes && i < map->numBrushNodes; i++)
    {
        BrushNode &node = brushNodes[i];
        if (node.leafBrushCount <= 0)
            continue;  // a split node: the word holds the split position
        if (!node.brushes)
            DB_ZoneCorrupt();
        DB_LoadClipShared(&node.brushes, 1, sizeof(uint16_t), node.leafBrushCount, map->leafBrushes,
                          map->numLeafBrushes);
    }

    DB_StreamLoadArray(DB_PointerField(&map->leafSurfaces), 3, map->numLeafSurfaces, sizeof(uint32_t));
    DB_StreamLoadArray(DB_PointerField(&map->verts), 3, map->numVerts, sizeof(float[3]));
    DB_StreamLoadArray(DB_PointerField(&map->brushVerts), 3, map->numBrushVerts, sizeof(float[3]));
    DB_StreamLoadArray(DB_PointerField(&map->partitionIndices), 1, map->numPartitionIndices, sizeof(uint16_t));
    const int64_t triangleIndices = map->numTris < 0 ? -1 : static_cast<int64_t>(map->numTris) * 3;
    DB_StreamLoadArray(DB_PointerField(&map->triangleVerts), 1, triangleIndices, sizeof(uint16_t));
    DB_StreamLoadArray(DB_PointerField(&map->edgeWalkable), 0,
                       map->numTris < 0 ? -1 : DB_WalkableBitBytes(map->numTris), 1);
    DB_StreamLoadArray(DB_PointerField(&map->borders), 3, map->numBorders, sizeof(CollisionBorder));
    auto *partitions = static_cast<CollisionPartition *>(
        DB_StreamLoadArray(DB_PointerField(&map->partitions), 3, map->numPartitions, sizeof(CollisionPartition)));
    for (int32_t i = 0; partitions && i < map->numPartitions; i++)
        DB_LoadClipShared(&partitions[i].borders, 3, sizeof(CollisionBorder), partitions[i].borderCount, map->borders,
                          map->numBorders);
    DB_StreamLoadArray(DB_PointerField(&map->aabbTrees), 15, map->numAabbTrees, sizeof(CollisionAabbTree));

    if (map->numSubModels > MAX_SUBMODELS)
        DB_ZoneCorrupt();
    DB_StreamLoadArray(DB_PointerField(&map->subModels), 3, map->numSubModels, sizeof(ClipModel));

    auto *brushes = static_cast<ClipBrush *>(
        DB_StreamLoadArray(DB_PointerField(&map->brushes), 15, map->numBrushes, sizeof(ClipBrush)));
    for (int i = 0; brushes && i < map->numBrushes; i++)
        DB_LoadClipBrush(map, &brushes[i]);

    const int64_t visibilityBytes = map->numClusters < 0 || map->bytesPerCluster < 0
                                        ? -1
                                        : static_cast<int64_t>(map->numClusters) * map->bytesPerCluster;
    DB_StreamLoadArray(DB_PointerField(&map->visibility), 0, visibilityBytes, 1);
    DB_StreamLoadAsset(ASSET_TYPE_MAP_ENTS, &map->mapEnts);
    if (auto *box = DB_LoadClipShared(&map->boxBrush, 15, sizeof(ClipBrush), 1, map->brushes, map->numBrushes))
        DB_LoadClipBrush(map, box);

    DB_LoadDynEntDefs(&map->dynEntDefs[0], map->dynEntCount[0]);
    DB_LoadDynEntDefs(&map->dynEntDefs[1], map->dynEntCount[1]);
    for (int i = 0; i < 2; i++)
        DB_StreamLoadRuntime(DB_PointerField(&map->dynEntPoses[i]), 3, map->dynEntCount[i], DYN_ENT_POSE_SIZE);
    for (int i = 0; i < 2; i++)
        DB_StreamLoadRuntime(DB_PointerField(&map->dynEntPhysicsStates[i]), 3, map->dynEntCount[i],
                             DYN_ENT_PHYSICS_STATE_SIZE);
    for (int i = 0; i < 2; i++)
        DB_StreamLoadRuntime(DB_PointerField(&map->dynEntServerStates[i]), 3, map->dynEntServerCount[i],
                             DYN_ENT_SERVER_STATE_SIZE);
    for (int i = 0; i < 2; i++)
        DB_StreamLoadRuntime(DB_PointerField(&map->dynEntCollisions[i]), 3, map->dynEntCount[i],
                             DYN_ENT_COLLISION_SIZE);
    for (int i = 0; i < 2; i++)
        DB_StreamLoadRuntime(DB_PointerField(&map->dynEntCollisions[2 + i]), 3, map->dynEntServerCount[i],
                             DYN_ENT_COLLISION_SIZE);

    DB_LoadClipConstraints(map);
    DB_CheckClipMapIndices(map);
    DB_StreamPopBlock();
}

void DB_MarkDynEntDefs(const DynEntDef *defs, int count)
{
    for (int i = 0; defs && i < count; i++)
    {
        const DynEntDef &def = defs[i];
        DB_MarkAssetTree(ASSET_TYPE_XMODEL, def.model);
        DB_MarkAssetTree(ASSET_TYPE_FX, def.destroyEfx);
        if (def.destroyPieces)
        {
            for (int32_t p = 0; def.destroyPieces->pieces && p < def.destroyPieces->numPieces; p++)
                DB_MarkAssetTree(ASSET_TYPE_XMODEL, def.destroyPieces->pieces[p].model);
        }
        DB_MarkAssetTree(ASSET_TYPE_PHYSPRESET, def.physPreset);
        DB_MarkScriptStringInUse(&def.targetname);
    }
}
}  // namespace

void DB_ReadClipMapRoot(bool atStart, XAssetHeader *field)
{
    // Both clip-map types have the one record; the map is found as col_map_mp.
    DB_StreamReadAssetRootAs(ASSET_TYPE_COL_MAP_MP, ASSET_TYPE_COL_MAP_MP, atStart, field, DB_LoadClipMapRecord,
                             nullptr);
}

void DB_MarkClipMapTree(const void *clipMap)
{
    const auto *map = static_cast<const CollisionMap *>(clipMap);
    DB_MarkXAssetInUse(ASSET_TYPE_COL_MAP_MP, map);
    for (int32_t i = 0; map->staticModels && i < map->numStaticModels; i++)
        DB_MarkAssetTree(ASSET_TYPE_XMODEL, map->staticModels[i].model);
    DB_MarkAssetTree(ASSET_TYPE_MAP_ENTS, map->mapEnts);
    DB_MarkDynEntDefs(map->dynEntDefs[0], map->dynEntCount[0]);
    DB_MarkDynEntDefs(map->dynEntDefs[1], map->dynEntCount[1]);
    for (int32_t i = 0; map->constraints && i < map->numConstraints; i++)
        DB_MarkPhysConstraint(map->constraints[i]);
}
