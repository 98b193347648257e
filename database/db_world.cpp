// Zone readers and mark walks of a map's world assets beside the collision
// map: the common world (primary lights, water and burn grids), the game map
// (the stored path network with its kd-tree), light definitions and the
// renderer world, which the server keeps only so that the zone stays in
// step and the assets it names are registered.
#include "database/db_local.h"

#include "collision/collision.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{
// Bytes of a burn cell's data for the world-fire manager.
constexpr int DB_BURN_CELL_DATA_SIZE = 32;

// --- Common world -------------------------------------------------------------------------------

void DB_LoadComMapRecord(void *record)
{
    auto *map = static_cast<ComMap *>(record);
    // In use is the running server's state, never the zone's.
    map->inUse = 0;
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&map->name);
    // The light array is read whole, followed by the definition names in light order. A light
    // stores its definition as a name here and not as an asset reference.
    auto *lights = static_cast<PrimaryLight *>(
        DB_StreamLoadArray(DB_PointerField(&map->primaryLights), 3, map->numPrimaryLights, sizeof(PrimaryLight)));
    for (uint32_t i = 0; lights && i < map->numPrimaryLights; i++)
        DB_StreamLoadString(&lights[i].definitionName);
    // Nothing inside a water cell is followed, so the array needs no loop.
    DB_StreamLoadArray(DB_PointerField(&map->waterCells), 3, map->numWaterCells, sizeof(WaterCell));
    auto *cells = static_cast<BurnCell *>(
        DB_StreamLoadArray(DB_PointerField(&map->burnCells), 3, map->numBurnCells, sizeof(BurnCell)));
    // Each cell's data has a fixed size and no alignment: 3 cells with data add 96 bytes behind
    // the array of cells.
    for (int32_t i = 0; cells && i < map->numBurnCells; i++)
        DB_StreamLoadArray(DB_PointerField(&cells[i].data), 0, DB_BURN_CELL_DATA_SIZE, 1);
    DB_StreamPopBlock();
}

// --- Game map -------------------------------------------------------------------------------------

void DB_LoadPathNodeTreeData(PathNodeTree *tree, int depth);

// The node-tree records the loader read, sorted before the checks: a
// shared child is taken only when it is one of them, not any place in the
// zone whose bytes were never read as a record.
std::vector<const PathNodeTree *> db_loadedPathTrees;

// One inline or shared child of a split node.
void DB_LoadPathNodeTreeChild(PathNodeTree **child, int depth)
{
    // A result means the child record was stored right here and still needs its own data. A null
    // result means there is no child or it is shared, and a shared one is not read again.
    // DB_CheckPathTree later decides whether the pointer is acceptable.
    auto *inlineChild =
        static_cast<PathNodeTree *>(DB_StreamLoadArrayOrOffset(DB_PointerField(child), 3, 1, sizeof(PathNodeTree)));
    if (inlineChild)
        DB_LoadPathNodeTreeData(inlineChild, depth + 1);
}

void DB_LoadPathNodeTreeData(PathNodeTree *tree, int depth)
{
    // The tree comes from the zone, so the recursion needs a limit of its own. Each inline child
    // adds one level.
    if (depth > DB_MAX_RECORD_NESTING)
        DB_ZoneCorrupt();
    // Leaves and splits are both listed, since a shared child may be either.
    db_loadedPathTrees.push_back(tree);
    // A negative axis marks a leaf, which uses the node list in the union. Otherwise the same
    // storage holds the two children, so the axis must be looked at before either is touched.
    if (tree->axis < 0)
    {
        DB_StreamLoadArray(DB_PointerField(&tree->u.s.nodes), 1, tree->u.s.nodeCount, sizeof(uint16_t));
        return;
    }
    // Depth first: the front child's data comes before the back child.
    DB_LoadPathNodeTreeChild(&tree->u.child[0], depth);
    DB_LoadPathNodeTreeChild(&tree->u.child[1], depth);
}

// --- Path data checks ----------------------------------------------------------------------------
// The navigation code walks the stored network without further checks: its
// links, node tree, chain order and visibility are held to the network's
// nodes here, once, as the path data of a BSP file is when it is read.

bool DB_PathFinite(const float *values, int count)
{
    for (int i = 0; i < count; i++)
    {
        // Refuses infinities as well as NaN, which would make later comparisons meaningless.
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// Accepts -1 for no node, and otherwise an index into the network: with 10 nodes, -1 to 9. The
// count is widened to a signed type because comparing -1 with an unsigned count would turn it into
// 4294967295 and refuse it.
bool DB_PathIndexFits(int32_t index, uint32_t nodeCount) { return index >= -1 && index < int64_t(nodeCount); }

// Holds one node to its valid ranges: type, coordinates, references to other nodes and links. It
// runs after all nodes are loaded, because links and chain parents may name later nodes.
void DB_CheckPathNode(const PathData &path, uint32_t i)
{
    const pathnode &node = path.nodes[i];
    if (node.type < 0 || node.type >= PATH_NODE_TYPE_COUNT)
        DB_ZoneCorrupt();
    // Three values for the origin, but just one each for the angle, the radius and the distance.
    if (!DB_PathFinite(node.origin, 3) || !DB_PathFinite(&node.angles, 1) || !DB_PathFinite(&node.radius, 1) ||
        !DB_PathFinite(&node.minusedistsq, 1))
        DB_ZoneCorrupt();
    if (!DB_PathIndexFits(node.overlapNodes[0], path.nodeCount) ||
        !DB_PathIndexFits(node.overlapNodes[1], path.nodeCount) || !DB_PathIndexFits(node.chainParent, path.nodeCount))
        DB_ZoneCorrupt();
    // Links may be missing only if the count is zero; the loop below reads them by that count.
    if (node.totalLinkCount && !node.links)
        DB_ZoneCorrupt();
    for (uint32_t k = 0; k < node.totalLinkCount; k++)
    {
        // The link is judged together with the index of the node that owns it and the size of the
        // network.
        if (PathLink_Fault(node.links[k], i, path.nodeCount))
            DB_ZoneCorrupt();
    }
}

// A walk of the node tree from its root: every split has both children and
// splits on x or y at a finite coordinate, every leaf lists nodes of the
// network, and no record is reached twice along a walk deeper than the
// loader's nesting (a shared child could close a loop).
void DB_CheckPathTree(const PathData &path, const PathNodeTree *tree, int depth, int *visits)
{
    // This must come before any field of the record is read: the lookup shows that the pointer
    // names a loaded record. The depth limit alone would still allow a huge walk, because shared
    // children can double the visits at each level, so the total number of visits is limited too.
    if (!tree || depth > DB_MAX_RECORD_NESTING || ++*visits > 2 * PATH_MAX_NODES ||
        !std::binary_search(db_loadedPathTrees.begin(), db_loadedPathTrees.end(), tree))
        DB_ZoneCorrupt();
    if (tree->axis < 0)
    {
        const int32_t count = tree->u.s.nodeCount;
        // A leaf may be empty, and only then may its list be null.
        if (count < 0 || uint32_t(count) > path.nodeCount || (count && !tree->u.s.nodes))
            DB_ZoneCorrupt();
        for (int32_t k = 0; k < count; k++)
        {
            // Entries are unsigned 16-bit indices, so only the upper end needs a test. With 10
            // nodes, 9 passes and 10 is refused.
            if (tree->u.s.nodes[k] >= path.nodeCount)
                DB_ZoneCorrupt();
        }
        return;
    }
    // Leaves have returned already, so the axis is not negative here and only 0 and 1 pass.
    if (tree->axis > 1 || !DB_PathFinite(&tree->dist, 1))
        DB_ZoneCorrupt();
    // A missing child needs no test here, because the call refuses a null tree at once.
    DB_CheckPathTree(path, tree->u.child[0], depth + 1, visits);
    DB_CheckPathTree(path, tree->u.child[1], depth + 1, visits);
}

void DB_CheckPathOrder(const uint16_t *order, uint32_t nodeCount)
{
    // A null order passes, as a network may go without one. If present, all nodeCount entries are
    // tested, not just the first chainNodeCount.
    for (uint32_t i = 0; order && i < nodeCount; i++)
    {
        if (order[i] >= nodeCount)
            DB_ZoneCorrupt();
    }
}

// Runs the checks on a completely loaded network. DB_LoadPathData must have sorted the list of
// tree records before the call, as the tree walk searches it by halves.
void DB_CheckPathData(const PathData &path)
{
    if (path.nodeCount && !path.nodes)
        DB_ZoneCorrupt();
    for (uint32_t i = 0; i < path.nodeCount; i++)
        DB_CheckPathNode(path, i);
    const uint32_t n = path.nodeCount;
    // One bit for each ordered pair of different nodes, rounded up to whole bytes: 5 nodes give 5
    // * 4 = 20 bits, so 3 bytes. With no nodes or one node the size is 0.
    const uint32_t visBytes = n ? (n * (n - 1) + 7) / 8 : 0;
    // The size matters only if the bits are present; a network without them is accepted.
    if (path.visBits && path.visBytes != visBytes)
        DB_ZoneCorrupt();
    // A network with chain nodes needs both orders, which map in opposite directions.
    if (path.chainNodeCount > n || (path.chainNodeCount && (!path.chainOrder || !path.chainOrderOfNode)))
        DB_ZoneCorrupt();
    DB_CheckPathOrder(path.chainOrder, n);
    DB_CheckPathOrder(path.chainOrderOfNode, n);
    if (path.tree)
    {
        // One counter for the whole walk, passed by address so that all branches add to the same
        // total.
        int visits = 0;
        DB_CheckPathTree(path, path.tree, 0, &visits);
    }
}

void DB_LoadPathData(PathData *path)
{
    // Refused before the count sizes any array, and the limit on tree visits is based on the same
    // maximum.
    if (path->nodeCount > PATH_MAX_NODES)
        DB_ZoneCorrupt();
    auto *nodes = static_cast<pathnode *>(
        DB_StreamLoadArray(DB_PointerField(&path->nodes), 3, path->nodeCount, sizeof(pathnode)));
    // The node array comes first; then each node has its five script strings remapped in place and
    // its links read, in node order.
    for (uint32_t i = 0; nodes && i < path->nodeCount; i++)
    {
        pathnode &node = nodes[i];
        DB_StreamRemapScriptString(&node.targetname);
        DB_StreamRemapScriptString(&node.script_linkname);
        DB_StreamRemapScriptString(&node.script_noteworthy);
        DB_StreamRemapScriptString(&node.target);
        DB_StreamRemapScriptString(&node.animscript);
        DB_StreamLoadArray(DB_PointerField(&node.links), 3, node.totalLinkCount, sizeof(PathLink));
    }
    // The fourth argument is the size of an element and the second an alignment less one, so 15
    // asks for a 16-byte boundary.
    DB_StreamLoadRuntime(DB_PointerField(&path->summaries), 15, path->nodeCount, sizeof(PathNodeSummary));
    DB_StreamLoadArray(DB_PointerField(&path->chainOrderOfNode), 1, path->nodeCount, sizeof(uint16_t));
    DB_StreamLoadArray(DB_PointerField(&path->chainOrder), 1, path->nodeCount, sizeof(uint16_t));
    DB_StreamLoadArray(DB_PointerField(&path->visBits), 0, path->visBytes, 1);
    auto *trees = static_cast<PathNodeTree *>(
        DB_StreamLoadArray(DB_PointerField(&path->tree), 3, path->treeNodeCount, sizeof(PathNodeTree)));
    // Addresses from an earlier load that never reached the clear at the end must not count as
    // records of this tree.
    db_loadedPathTrees.clear();
    // Each record of the array is loaded as a root with depth 0, and inline children go deeper
    // from there. The later check starts only from the first record.
    for (uint32_t i = 0; trees && i < path->treeNodeCount; i++)
        DB_LoadPathNodeTreeData(&trees[i], 0);
    // DB_CheckPathTree uses a binary search, which needs the list in order.
    std::sort(db_loadedPathTrees.begin(), db_loadedPathTrees.end());
    DB_CheckPathData(*path);
    // The addresses are of use only to the check just made.
    db_loadedPathTrees.clear();
}

// Serves both the single player and the multiplayer game map, whose records have the same layout
// here.
void DB_LoadGameMapRecord(void *record)
{
    auto *map = static_cast<GameMap *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&map->name);
    DB_LoadPathData(&map->pathData);
    DB_StreamPopBlock();
}

// --- Light definitions ------------------------------------------------------------------------

void DB_LoadLightDefRecord(void *record)
{
    auto *def = static_cast<LightDef *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&def->name);
    DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &def->image);
    DB_StreamPopBlock();
}

// --- Renderer world ----------------------------------------------------------------------------

// A count that the world computes from two of its values; -1 (refused
// where the data is present) when a factor is negative or the product
// passes what a block can hold.
int64_t DB_GfxProduct(int64_t a, int64_t b)
{
    // Dividing first keeps the test itself from overflowing, and a zero factor skips the division.
    // With a = 2048 the limit for b is 2097151, giving 4294965248; 2097152 would reach 4294967296
    // and returns -1.
    if (a < 0 || b < 0 || (a && b > 0xFFFFFFFFll / a))
        return -1;
    return a * b;
}

// The renderer hook that would take a vertex buffer: the server has none.
void DB_GfxBufferLoaded(GfxBufferData *, int32_t, uint32_t) {}

void DB_LoadGfxBuffer(GfxBufferData *buffer, int32_t count, uint32_t elementSize, uint32_t alignMinusOne)
{
    // The hook is called only if the zone holds the data. The size it gets is in bytes, count
    // times elementSize.
    if (DB_StreamLoadArray(DB_PointerField(&buffer->data), alignMinusOne, count, elementSize))
        DB_GfxBufferLoaded(buffer, count, static_cast<uint32_t>(count) * elementSize);
}

void DB_LoadGfxCell(GfxCell *cell, int depth);

// Cells and portals load each other in turn. A cell already stored elsewhere comes back as null
// here and is not entered again, so portals can lead back to known cells without a loop.
void DB_LoadGfxPortal(GfxPortal *portal, int depth)
{
    // A cell stored inline is loaded whole, with its own portals, at once.
    auto *cell =
        static_cast<GfxCell *>(DB_StreamLoadArrayOrOffset(DB_PointerField(&portal->cell), 3, 1, sizeof(GfxCell)));
    if (cell)
        DB_LoadGfxCell(cell, depth + 1);
    // The portal's vertices come behind the whole cell, with all that the cell holds. Each is
    // three floats, or 12 bytes.
    DB_StreamLoadArray(DB_PointerField(&portal->vertices), 3, portal->vertexCount, sizeof(float[3]));
}

void DB_LoadGfxCell(GfxCell *cell, int depth)
{
    // Limits the recursion through portals and inline cells, for which the zone sets the depth.
    if (depth > DB_MAX_RECORD_NESTING)
        DB_ZoneCorrupt();
    auto *entries = static_cast<GfxCellEntry *>(
        DB_StreamLoadArray(DB_PointerField(&cell->entries), 3, cell->entryCount, sizeof(GfxCellEntry)));
    // Index lists may be shared by offset, and since they hold only numbers the result is not
    // needed.
    for (int32_t i = 0; entries && i < cell->entryCount; i++)
        DB_StreamLoadArrayOrOffset(DB_PointerField(&entries[i].indices), 1, entries[i].indexCount, sizeof(uint16_t));
    auto *portals = static_cast<GfxPortal *>(
        DB_StreamLoadArray(DB_PointerField(&cell->portals), 3, cell->portalCount, sizeof(GfxPortal)));
    // The depth is passed on unchanged; DB_LoadGfxPortal adds the level when it enters a cell.
    for (int32_t i = 0; portals && i < cell->portalCount; i++)
        DB_LoadGfxPortal(&portals[i], depth);
    DB_StreamLoadArray(DB_PointerField(&cell->words), 3, cell->wordCount, sizeof(uint32_t));
    DB_StreamLoadArray(DB_PointerField(&cell->bytes), 0, cell->byteCount, 1);
}

void DB_LoadGfxGrid(GfxGrid *grid)
{
    // The axis and bounds only serve to size the row starts, so they are not checked when there
    // are none.
    if (grid->rowStarts)
    {
        // The axis selects one of three bounds and must be in range before it is used as an index.
        if (grid->rowAxis < 0 || grid->rowAxis > 2)
            DB_ZoneCorrupt();
        // Both bounds belong to the grid: a minimum of 10 and a maximum of 14 give 5 rows. The
        // first operand is widened so that the subtraction cannot overflow.
        const int64_t rows = static_cast<int64_t>(grid->maxs[grid->rowAxis]) - grid->mins[grid->rowAxis] + 1;
        DB_StreamLoadArray(DB_PointerField(&grid->rowStarts), 1, rows, sizeof(uint16_t));
    }
    DB_StreamLoadArray(DB_PointerField(&grid->rowData), 0, grid->rowDataSize, 1);
    DB_StreamLoadArray(DB_PointerField(&grid->entries), 3, grid->entryCount, sizeof(uint32_t));
    DB_StreamLoadArray(DB_PointerField(&grid->values), 3, grid->valueCount, 168);
}

// Loads the draw data in stored order, with runtime arrays and zone arrays mixed. Two of the
// counts, for surfaces and draw records, lie in the world and not in the draw data, which is why
// the whole world is passed.
void DB_LoadGfxDrawData(GfxWorld *world)
{
    GfxDrawData &draw = world->drawData;
    for (uint8_t *&runtime : draw.staticModelRuntime)
        DB_StreamLoadRuntime(DB_PointerField(&runtime), 0, draw.staticModelCount, 1);
    for (uint8_t *&runtime : draw.itemRuntime)
        DB_StreamLoadRuntime(DB_PointerField(&runtime), 0, draw.itemCount, 1);
    DB_StreamLoadRuntime(DB_PointerField(&draw.runtimeRecords), 127, draw.runtimeRecordCount, 8);
    DB_StreamLoadArray(DB_PointerField(&draw.itemValues), 1, draw.itemCount, sizeof(uint16_t));
    DB_StreamLoadArray(DB_PointerField(&draw.staticModelRecords), 3, draw.staticModelCount, 28);
    // The surfaces are read as one array, and their materials follow in surface order.
    auto *surfaces = static_cast<GfxSurface *>(
        DB_StreamLoadArray(DB_PointerField(&draw.surfaces), 3, world->numSurfaces, sizeof(GfxSurface)));
    for (int32_t i = 0; surfaces && i < world->numSurfaces; i++)
        DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &surfaces[i].material);
    DB_StreamLoadArray(DB_PointerField(&draw.drawRecords), 3, world->drawRecordCount, 32);
    // The same pattern for the models. Their count also sizes the runtime bytes and the 28-byte
    // records above, so the arrays have one element per static model.
    auto *models = static_cast<GfxStaticModel *>(
        DB_StreamLoadArray(DB_PointerField(&draw.staticModels), 3, draw.staticModelCount, sizeof(GfxStaticModel)));
    for (int32_t i = 0; models && i < draw.staticModelCount; i++)
        DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &models[i].model);
    DB_StreamLoadRuntime(DB_PointerField(&draw.itemRecordRuntime), 3, draw.itemCount, 8);
    DB_StreamLoadRuntime(DB_PointerField(&draw.runtimeWords), 127, draw.runtimeWordCount, sizeof(uint32_t));
}

void DB_LoadGfxRuntimeLists(GfxWorld *world)
{
    GfxRuntimeLists &lists = world->runtimeData;
    // The first two lists hold 4-byte elements, a given number for each cell: 3 per cell and 100
    // cells make 300 elements. A negative cell count turns the product into -1.
    const int32_t cellCount = world->cellTable.cellCount;
    DB_StreamLoadRuntime(DB_PointerField(&lists.lists[0]), 3, DB_GfxProduct(lists.listCounts[0], cellCount), 4);
    DB_StreamLoadRuntime(DB_PointerField(&lists.lists[1]), 3, DB_GfxProduct(lists.listCounts[1], cellCount), 4);
    // Offsets 24, 36, 28, 40, 32 and 44: the two counts take turns.
    for (int list : {2, 5, 3, 6, 4, 7})
        DB_StreamLoadRuntime(DB_PointerField(&lists.lists[list]), 15, lists.listCounts[list >= 5 ? 1 : 0], 32);
}

void DB_LoadGfxWorldRecord(void *record)
{
    auto *world = static_cast<GfxWorld *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&world->name);
    DB_StreamLoadString(&world->baseName);
    DB_StreamLoadArray(DB_PointerField(&world->shorts), 1, world->shortCount, sizeof(uint16_t));
    DB_StreamLoadArray(DB_PointerField(&world->words), 3, world->wordCount, sizeof(uint32_t));
    DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &world->image);
    DB_StreamLoadString(&world->text);

    // There are three cases: a light stored here gets its definition loaded, a shared light has
    // its definition checked only, and a missing light needs neither. After a null result, the
    // field itself separates the last two.
    if (auto *light =
            static_cast<GfxLight *>(DB_StreamLoadArrayOrOffset(DB_PointerField(&world->light), 3, 1, sizeof(GfxLight))))
        DB_StreamLoadAsset(ASSET_TYPE_LIGHTDEF, &light->def);
    else if (world->light)
        DB_StreamCheckSharedAssets(ASSET_TYPE_LIGHTDEF, reinterpret_cast<void *const *>(&world->light->def), 1);

    // The array comes first, then one image for each probe in order.
    auto *probes = static_cast<GfxProbe *>(
        DB_StreamLoadArray(DB_PointerField(&world->probes), 3, world->numProbes, sizeof(GfxProbe)));
    for (int32_t i = 0; probes && i < world->numProbes; i++)
        DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &probes[i].image);
    DB_StreamLoadRuntime(DB_PointerField(&world->probeRuntime), 3, world->numProbes, sizeof(uint32_t));
    DB_StreamLoadArray(DB_PointerField(&world->records32), 3, world->records32Count, 32);

    GfxCellTable &table = world->cellTable;
    // The planes are taken by offset if they were already stored in the zone.
    DB_StreamLoadArrayOrOffset(DB_PointerField(&table.planes), 3, world->numPlanes, sizeof(CollisionPlane));
    DB_StreamLoadArray(DB_PointerField(&table.indices), 1, world->cellIndexCount, sizeof(uint16_t));
    // 2048 bytes for each cell, so 3 cells need 6144 bytes.
    DB_StreamLoadRuntime(DB_PointerField(&table.runtime), 3, DB_GfxProduct(table.cellCount, 2048), 1);

    auto *cells =
        static_cast<GfxCell *>(DB_StreamLoadArray(DB_PointerField(&world->cells), 3, table.cellCount, sizeof(GfxCell)));
    // Nesting is counted anew for each cell of the table; only cells reached through portals go
    // deeper.
    for (int32_t i = 0; cells && i < table.cellCount; i++)
        DB_LoadGfxCell(&cells[i], 0);

    auto *pairs = static_cast<GfxImagePair *>(
        DB_StreamLoadArray(DB_PointerField(&world->imagePairs), 3, world->numImagePairs, sizeof(GfxImagePair)));
    for (int32_t i = 0; pairs && i < world->numImagePairs; i++)
    {
        DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &pairs[i].images[0]);
        DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &pairs[i].images[1]);
    }
    DB_LoadGfxGrid(&world->grid);
    // Two runtime arrays with one 32-bit word for each image pair. They come after the grid and
    // not directly behind the pairs.
    DB_StreamLoadRuntime(DB_PointerField(&world->pairRuntime[0]), 3, world->numImagePairs, sizeof(uint32_t));
    DB_StreamLoadRuntime(DB_PointerField(&world->pairRuntime[1]), 3, world->numImagePairs, sizeof(uint32_t));
    DB_StreamLoadArray(DB_PointerField(&world->records56), 3, world->records56Count, 56);
    auto *entries = static_cast<GfxMaterialEntry *>(DB_StreamLoadArray(
        DB_PointerField(&world->materialEntries), 3, world->numMaterialEntries, sizeof(GfxMaterialEntry)));
    for (int32_t i = 0; entries && i < world->numMaterialEntries; i++)
        DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &entries[i].material);

    // The two vertex buffers come after the material entries.
    DB_LoadGfxBuffer(&world->vertexData, world->vertexCount, 44, 3);
    // This buffer's count is already in bytes, hence the element size of 1 and no alignment.
    DB_LoadGfxBuffer(&world->vertexLayerData, world->vertexLayerDataSize, 1, 0);

    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &world->materials[0]);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &world->materials[1]);
    DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &world->secondImage);

    const int32_t items = world->runtimeData.itemCounts[0];
    const int32_t wordItems = world->runtimeData.itemCounts[1];
    // Widened before the subtraction, so that extreme range values cannot overflow. A range from 2
    // to 6 has a span of 4.
    const int64_t span = static_cast<int64_t>(world->rangeEnd) - world->rangeStart;
    // One row of bits for each cell, with a bit per cell, rounded up to 32-bit words. With 33
    // cells a row takes 2 words and the table 66 words, or 264 bytes.
    DB_StreamLoadRuntime(DB_PointerField(&world->cellVisibility), 3,
                         DB_GfxProduct(table.cellCount, (static_cast<int64_t>(table.cellCount) + 31) >> 5), 4);
    DB_StreamLoadRuntime(DB_PointerField(&world->itemRuntime), 3, DB_GfxProduct(items, 6), 1);
    DB_StreamLoadRuntime(DB_PointerField(&world->itemWordRuntime), 3, wordItems, 4);
    // The size is 32768 bytes for each step of the span except one: a span of 4 gives 131072 -
    // 32768 = 98304. A refused product stays -1 and is not lowered further.
    const int64_t spanBytes = DB_GfxProduct(span, 32768);
    DB_StreamLoadRuntime(DB_PointerField(&world->rangeRuntime), 3, spanBytes < 0 ? -1 : spanBytes - 32768, 1);
    // These two use the span less one as well: a span of 4 and 10 items make 30 words.
    DB_StreamLoadRuntime(DB_PointerField(&world->rangeItemRuntime[0]), 3, DB_GfxProduct(span - 1, items), 4);
    DB_StreamLoadRuntime(DB_PointerField(&world->rangeItemRuntime[1]), 3, DB_GfxProduct(span - 1, wordItems), 4);
    DB_StreamLoadRuntime(DB_PointerField(&world->itemByteRuntime), 0, items, 1);

    // The arrays from here on have rangeEnd elements, counted from zero, and not the span used
    // above.
    auto *listPairs = static_cast<GfxIndexListPair *>(
        DB_StreamLoadArray(DB_PointerField(&world->indexListPairs), 3, world->rangeEnd, sizeof(GfxIndexListPair)));
    for (int32_t i = 0; listPairs && i < world->rangeEnd; i++)
    {
        // The two lists of a pair have separate counts and are read one after the other before the
        // next pair.
        DB_StreamLoadArray(DB_PointerField(&listPairs[i].list0), 1, listPairs[i].count0, sizeof(uint16_t));
        DB_StreamLoadArray(DB_PointerField(&listPairs[i].list1), 1, listPairs[i].count1, sizeof(uint16_t));
    }
    auto *groupLists = static_cast<GfxGroupList *>(
        DB_StreamLoadArray(DB_PointerField(&world->groupLists), 3, world->rangeEnd, sizeof(GfxGroupList)));
    for (int32_t i = 0; groupLists && i < world->rangeEnd; i++)
    {
        // Groups are handled as raw bytes of GFX_GROUP_SIZE each, with the count and the list
        // pointer found at fixed offsets. The group array is read whole before the first of its
        // lists.
        auto *groups = static_cast<uint8_t *>(
            DB_StreamLoadArray(DB_PointerField(&groupLists[i].groups), 3, groupLists[i].count, GFX_GROUP_SIZE));
        for (int32_t g = 0; groups && g < groupLists[i].count; g++)
        {
            uint8_t *group = groups + static_cast<size_t>(g) * GFX_GROUP_SIZE;
            int32_t count;
            // Copied out because the group is a plain byte array, not a typed record whose field
            // could be read directly.
            std::memcpy(&count, group + GFX_GROUP_COUNT_OFFSET, sizeof(count));
            // The pointer slot inside the group is filled in place, so the offset must be that of
            // a pointer.
            DB_StreamLoadArray(reinterpret_cast<void **>(group + GFX_GROUP_LIST_OFFSET), 3, count,
                               GFX_GROUP_ELEMENT_SIZE);
        }
    }

    DB_LoadGfxDrawData(world);
    DB_LoadGfxRuntimeLists(world);
    DB_StreamLoadArray(DB_PointerField(&world->records24), 3, world->records24Count, 24);
    DB_StreamLoadArray(DB_PointerField(&world->records12), 3, world->records12Count, 12);
    DB_StreamLoadArray(DB_PointerField(&world->tailWords), 3, world->tailWordCount, sizeof(uint32_t));
    // The size is rounded down to a multiple of 16: a size of 40 loads 32 bytes, and one below 16
    // loads none. A negative size is passed on as -1.
    for (GfxSizedBlob &blob : world->blobs)
        DB_StreamLoadArray(DB_PointerField(&blob.data), 3, blob.size < 0 ? -1 : (blob.size & ~15), 1);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &world->lastMaterial);
    DB_StreamPopBlock();
}
}  // namespace

void DB_ReadComMapRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_COM_MAP, atStart, field, DB_LoadComMapRecord);
}

void DB_ReadGameMapSpRoot(bool atStart, XAssetHeader *field)
{
    // Shares the record reader with the multiplayer root; only the asset type differs.
    DB_StreamReadAssetRoot(ASSET_TYPE_GAME_MAP_SP, atStart, field, DB_LoadGameMapRecord);
}

void DB_ReadGameMapMpRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_GAME_MAP_MP, atStart, field, DB_LoadGameMapRecord);
}

void DB_ReadLightDefRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_LIGHTDEF, atStart, field, DB_LoadLightDefRecord);
}

void DB_ReadGfxWorldRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_GFX_MAP, atStart, field, DB_LoadGfxWorldRecord);
}

// --- Mark walks ---------------------------------------------------------------------------------

void DB_MarkGameMapTree(const GameMap *map)
{
    DB_MarkXAssetInUse(ASSET_TYPE_GAME_MAP_MP, map);
    const PathData &path = map->pathData;
    // Besides the map itself, only the script strings of the nodes need marking. The links, the
    // tree and the visibility hold plain numbers or pointers within the map. The five fields are
    // the ones DB_LoadPathData remapped.
    for (uint32_t i = 0; path.nodes && i < path.nodeCount; i++)
    {
        const pathnode &node = path.nodes[i];
        DB_MarkScriptStringInUse(&node.targetname);
        DB_MarkScriptStringInUse(&node.script_linkname);
        DB_MarkScriptStringInUse(&node.script_noteworthy);
        DB_MarkScriptStringInUse(&node.target);
        DB_MarkScriptStringInUse(&node.animscript);
    }
}

void DB_MarkLightDefTree(const LightDef *def)
{
    DB_MarkXAssetInUse(ASSET_TYPE_LIGHTDEF, def);
    DB_MarkAssetTree(ASSET_TYPE_IMAGE, def->image);
}

void DB_MarkGfxWorldTree(const GfxWorld *world)
{
    // Marks the world, then the assets DB_LoadGfxWorldRecord and DB_LoadGfxDrawData took in, in
    // the same order. A new asset field in either loader needs a line here too.
    DB_MarkXAssetInUse(ASSET_TYPE_GFX_MAP, world);
    DB_MarkAssetTree(ASSET_TYPE_IMAGE, world->image);
    // The light is optional, and its definition can be reached only through it.
    if (world->light)
        DB_MarkAssetTree(ASSET_TYPE_LIGHTDEF, world->light->def);
    // Pointer and count are tested together, as in the loader: a null array may come with a count
    // that is not zero. The loops below keep to the same rule.
    for (int32_t i = 0; world->probes && i < world->numProbes; i++)
        DB_MarkAssetTree(ASSET_TYPE_IMAGE, world->probes[i].image);
    for (int32_t i = 0; world->imagePairs && i < world->numImagePairs; i++)
    {
        DB_MarkAssetTree(ASSET_TYPE_IMAGE, world->imagePairs[i].images[0]);
        DB_MarkAssetTree(ASSET_TYPE_IMAGE, world->imagePairs[i].images[1]);
    }
    for (int32_t i = 0; world->materialEntries && i < world->numMaterialEntries; i++)
        DB_MarkAssetTree(ASSET_TYPE_MATERIAL, world->materialEntries[i].material);
    DB_MarkAssetTree(ASSET_TYPE_MATERIAL, world->materials[0]);
    DB_MarkAssetTree(ASSET_TYPE_MATERIAL, world->materials[1]);
    DB_MarkAssetTree(ASSET_TYPE_IMAGE, world->secondImage);
    const GfxDrawData &draw = world->drawData;
    // The surface count is the world's own, while the static models below are counted in the draw
    // data.
    for (int32_t i = 0; draw.surfaces && i < world->numSurfaces; i++)
        DB_MarkAssetTree(ASSET_TYPE_MATERIAL, draw.surfaces[i].material);
    for (int32_t i = 0; draw.staticModels && i < draw.staticModelCount; i++)
        DB_MarkAssetTree(ASSET_TYPE_XMODEL, draw.staticModels[i].model);
    DB_MarkAssetTree(ASSET_TYPE_MATERIAL, world->lastMaterial);
}
