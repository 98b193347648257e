// Loading the clip map from BSP lumps: the records, the entity filter, the
// static models, visibility, the leaf brush trees and the loader's errors.
#include "tests/collision/cm_test_support.h"

#include "animation/animation.h"
#include "physobjects/physobjects.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// Overwrites sizeof(T) bytes from the offset on, so the type of the argument sets the width: a
// plain int replaces four bytes, int16_t(5) only two. The copy goes through memcpy because a field
// in a lump need not be aligned for T. Offset plus size must stay within the bytes.
template <class T>
void Poke(Bytes &bytes, size_t offset, T value)
{
    std::memcpy(&bytes[offset], &value, sizeof(T));
}

using LoadMapTest = CollisionTest;

TEST_F(LoadMapTest, BoxRoomRecords)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.materials.push_back({"glass", 0x00100000, 0x10 | 0x4 | 0x20000000});
    ASSERT_FALSE(LoadMapBytes("room", TestBsp_BuildFile(map)).raised);
    EXPECT_EQ(std::string(cm.name), "maps/mp/room.mapbsp");
    EXPECT_EQ(cm.inUse, 1);
    EXPECT_EQ(cm.checksum, 0);
    EXPECT_EQ(cm.numMaterials, 2);
    EXPECT_EQ(cm.materials[1].contents, 0x10);  // bits 0x4 and 0x20000000 dropped
    // The slot just before the first material is readable and blank. The box brush has -1 as its
    // axial material number, so a lookup with that number lands here and yields no flags and no
    // contents.
    EXPECT_EQ(cm.materials[-1].surfaceFlags, 0);
    EXPECT_EQ(cm.materials[-1].contents, 0);
    EXPECT_EQ(cm.numBrushes, 6);
    // The box brush sits one past the map's own brushes, at index 6, and numBrushes does not count
    // it. Loops over numBrushes therefore pass it by.
    EXPECT_EQ(cm.boxBrush, &cm.brushes[6]);
    EXPECT_EQ(cm.boxBrush->contents, -1);
    EXPECT_EQ(cm.boxBrush->axialMaterialNum[1][2], -1);
    EXPECT_EQ(cm.brushes[0].sideCount, 0u);
    EXPECT_EQ(cm.brushes[0].sides, nullptr);
    EXPECT_EQ(cm.brushes[0].contents, TEST_CONTENTS_SOLID);
    EXPECT_EQ(cm.brushes[0].mins[2], -16.0f);
    EXPECT_EQ(cm.brushes[0].maxs[2], 0.0f);
    EXPECT_EQ(cm.numLeafs, 2);
    EXPECT_EQ(cm.numNodes, 1);
    EXPECT_EQ(cm.nodes[0].children[0], -1);
    EXPECT_EQ(cm.numSubModels, 1);
    // Submodel bounds are one unit wider than the brushes, while leaf bounds below are 0.125
    // wider: the outer face at -272 gives -273 here and -272.125 in the leaf.
    EXPECT_EQ(cm.subModels[0].mins[0], -273.0f);
    EXPECT_EQ(cm.subModels[0].maxs[2], 273.0f);
    // The radius reaches the far corner of the widened box: the square root of three times 273
    // squared, about 472.85.
    EXPECT_FLOAT_EQ(cm.subModels[0].radius, std::sqrt(3.0f * 273.0f * 273.0f));
    // Leaf 0 (x above 0) holds every brush but the -x wall.
    EXPECT_EQ(cm.leafs[0].brushContentsUnion, TEST_CONTENTS_SOLID);
    EXPECT_EQ(cm.leafs[0].mins[0], -272.125f);
    EXPECT_EQ(cm.leafs[0].maxs[2], 272.125f);
    // Brush node 0 is the shared empty node, so an index above 0 is what tells a leaf with brushes
    // from one without.
    EXPECT_GT(cm.leafs[0].brushNodeIndex, 0);
    EXPECT_EQ(cm.leafs[1].cluster, 1);
    // The box model: empty bounds, brushes of every contents, one brush.
    const ClipLeaf &boxLeaf = cm.boxModel.leaf;
    EXPECT_EQ(boxLeaf.brushContentsUnion, -1);
    // Empty bounds are inside out, with the minimum above the maximum, so that the first point
    // added replaces both ends.
    EXPECT_EQ(boxLeaf.mins[0], FLT_MAX);
    EXPECT_EQ(boxLeaf.maxs[0], -FLT_MAX);
    const BrushNode &boxNode = cm.brushNodes[boxLeaf.brushNodeIndex];
    EXPECT_EQ(boxNode.leafBrushCount, 1);
    // The leaf brush array has one entry beyond numLeafBrushes. It holds the number 6, through
    // which the box model's node reaches the box brush.
    EXPECT_EQ(boxNode.brushes, &cm.leafBrushes[cm.numLeafBrushes]);
    EXPECT_EQ(boxNode.brushes[0], 6);
    EXPECT_EQ(cm.brushNodes[0].leafBrushCount, 0);
    // Every thread record holds its own copies.
    for (int i = 0; i < TRACE_THREAD_COUNT; ++i)
    {
        // The brush and model are copied for each thread so that one thread can resize its box
        // without disturbing another. The copied model still names the same brush node as the
        // shared one.
        const TraceScratch *scratch = CM_ScratchForThread(i);
        EXPECT_EQ(scratch->visitCount, 0);
        EXPECT_EQ(scratch->boxBrush->contents, -1);
        EXPECT_NE(scratch->boxBrush, cm.boxBrush);
        EXPECT_EQ(scratch->boxModel->leaf.brushNodeIndex, boxLeaf.brushNodeIndex);
        EXPECT_EQ(*scratch->collmapSlot, nullptr);
    }
    // The temporary handle resolves to the calling thread's own box model and not to cm.boxModel,
    // so the result is only meaningful on the thread that asked.
    EXPECT_EQ(CM_ModelForClipHandle(TEMP_COLLMAP_HANDLE), CM_ThreadScratch()->boxModel);
    EXPECT_EQ(CM_ClipModelContents(0), 0);  // the world model keeps an empty leaf
}

// Loads a map without visibility data and then one with it, because the row size and the answer
// for an unknown cluster differ between the two.
TEST_F(LoadMapTest, LeafClustersAndVisibilityRows)
{
    TestBspMap map = TestBsp_BoxRoom();
    // The highest cluster number sets the row size when there is no visibility lump: clusters 0 to
    // 69 need 70 bits, or 9 bytes, and rows grow in steps of 8 bytes, which gives 16.
    map.clusters[0] = 69;
    map.clusters[1] = -1;
    ASSERT_FALSE(LoadMapBytes("novis", TestBsp_BuildFile(map)).raised);
    EXPECT_EQ(cm.hasVisibility, 0);
    EXPECT_EQ(cm.numClusters, 1);
    EXPECT_EQ(cm.bytesPerCluster, 16);
    // Without visibility data there is one row for every cluster, with all bits set, so everything
    // sees everything. That is why numClusters is 1 although a leaf names cluster 69.
    EXPECT_EQ(CM_GetClusterVisibility(5), cm.visibility);
    EXPECT_EQ(CM_GetClusterVisibility(69), cm.visibility);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cm.visibility[i], 0xff);
    EXPECT_EQ(CM_ClusterOfLeaf(0), 69);
    EXPECT_EQ(CM_ClusterOfLeaf(1), -1);

    // Both steps are needed for a fresh start: the first drops the loaded file, the second the
    // records built from it. Dropping only the file keeps the records, as SameMapTwiceIsBuiltOnce
    // shows.
    Com_UnloadBsp();
    CM_ResetClipMap();
    map.clusters[0] = 0;
    map.clusters[1] = 2;
    map.withVisibility = true;
    std::vector<BspLumpData> lumps = TestBsp_BuildLumps(map);
    Bytes &vis = TestCm_LumpOf(lumps, 38);
    // The lump starts with an 8-byte header, followed by rows of 8 bytes, so the row of cluster 2
    // begins at byte 24. Bit n of a row stands for cluster n, and 0x05 sets bits 0 and 2.
    vis[8 + 8 * 2] = 0x05;  // row of cluster 2: clusters 0 and 2
    ASSERT_FALSE(LoadMapBytes("vis", TestBsp_Write(31, lumps)).raised);
    EXPECT_EQ(cm.hasVisibility, 1);
    EXPECT_EQ(cm.numClusters, 3);
    EXPECT_EQ(cm.bytesPerCluster, 8);
    // The header is not kept in cm.visibility, so the row starts at 2 * 8 = 16 and not at 24.
    EXPECT_EQ(CM_GetClusterVisibility(2), cm.visibility + 16);
    EXPECT_EQ(CM_GetClusterVisibility(2)[0], 0x05);
    // Clusters outside the rows see nothing instead of reading past them.
    EXPECT_EQ(CM_GetClusterVisibility(-1)[0], 0);
    EXPECT_EQ(CM_GetClusterVisibility(3)[0], 0);
}

TEST_F(LoadMapTest, PlanesSlantedSidesAndSubmodels)
{
    TestBspMap map = TestBsp_RampAndDoorRoom();
    // Two more sides join the one the ramp already has. With the node plane that makes four planes
    // but three brush sides, since the six axial faces are held as bounds and get no side records.
    map.brushes[6].slanted.push_back({{-1, 0, 0}, -8.0f});
    map.brushes[6].slanted.push_back({{0, 1, 0}, 60.0f});
    ASSERT_FALSE(LoadMapBytes("slant", TestBsp_BuildFile(map)).raised);
    ASSERT_EQ(cm.numPlanes, 4);
    EXPECT_EQ(cm.planes[0].type, 0);  // the node plane x = 0
    EXPECT_EQ(cm.planes[1].type, 3);
    // Sign bit i is set when component i of the normal is negative, so a normal that is negative
    // only in x gives 1. Types 0 to 2 are for normals along a positive axis; everything else is
    // type 3.
    EXPECT_EQ(cm.planes[1].signBits, 1);
    EXPECT_EQ(cm.planes[2].type, 3);  // (-1, 0, 0) is not axial
    EXPECT_EQ(cm.planes[2].signBits, 1);
    EXPECT_EQ(cm.planes[3].type, 1);
    EXPECT_EQ(cm.planes[3].signBits, 0);
    EXPECT_EQ(cm.numBrushSides, 3);
    const ClipBrush &ramp = cm.brushes[6];
    EXPECT_EQ(ramp.sideCount, 3u);
    EXPECT_EQ(ramp.sides, &cm.brushSides[0]);
    EXPECT_EQ(ramp.sides[1].plane, &cm.planes[2]);
    EXPECT_EQ(ramp.sides[0].materialNum, 1u);
    EXPECT_EQ(ramp.axialMaterialNum[0][0], 1);
    ASSERT_EQ(cm.numSubModels, 2);
    const ClipModel &door = cm.subModels[1];
    EXPECT_EQ(door.mins[0], -201.0f);
    EXPECT_EQ(door.maxs[2], 129.0f);
    EXPECT_EQ(door.leaf.brushContentsUnion, TEST_CONTENTS_SOLID);
    EXPECT_EQ(door.leaf.mins[0], -200.125f);
    float mins[3], maxs[3];
    CM_GetClipModelBounds(1, mins, maxs);
    EXPECT_EQ(mins[1], -9.0f);
    EXPECT_EQ(CM_GetSubmodelSurfaceFlags(1), 0x00300000);
    // The map has submodels 0 and 1, so 2 is the first number out of range. It gives no flags
    // instead of an error, as does the temporary box handle.
    EXPECT_EQ(CM_GetSubmodelSurfaceFlags(2), 0);
    EXPECT_EQ(CM_GetSubmodelSurfaceFlags(TEMP_BOX_HANDLE), 0);
    EXPECT_EQ(CM_ClipModelContents(1), TEST_CONTENTS_SOLID);
}

TEST_F(LoadMapTest, EntityStringKeepsWhatTheGameSpawns)
{
    TestBspMap map = TestBsp_BoxRoom();
    // Each block tries one rule of the filter. Func_Group is dropped in spite of its capitals, so
    // case does not matter, and the light stays only because it has a "pl#" key.
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                   "{\n\"classname\" \"misc_model\"\n\"model\" \"crate\"\n}\n"
                   "{\n\"classname\" \"light\"\n}\n"
                   "{\n\"classname\" \"LIGHT\"\n\"pl#\" \"3\"\n}\n"
                   "{\n\"classname\" \"Func_Group\"\n}\n"
                   "{\n\"classname\" \"info_player_start\"\n\"origin\" \"1 2 3\"\n}\n";
    ASSERT_FALSE(LoadMapBytes("ents", TestBsp_BuildFile(map)).raised);
    // Kept blocks are joined by a newline in front of each but the first, with none after the
    // last. The stored length is one more than the string's, for the closing null.
    const std::string expected = "{\n\"classname\" \"worldspawn\"\n}"
                                 "\n{\n\"classname\" \"LIGHT\"\n\"pl#\" \"3\"\n}"
                                 "\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"1 2 3\"\n}";
    EXPECT_EQ(std::string(CM_GetEntityString()), expected);
    EXPECT_EQ(cm.mapEnts->entityTextLength, int(expected.size()) + 1);
    EXPECT_STREQ(CM_EntityString(), CM_GetEntityString());
    // The second argument says whether the entity has a "pl#" key. The key rescues a light, but
    // not a dyn_model.
    EXPECT_TRUE(CMod_IsEntityDroppedFromGame("dyn_model", true));
    EXPECT_FALSE(CMod_IsEntityDroppedFromGame("light", true));

    // The same text again from the loaded file, under another name.
    const MapEnts *again = CMod_LoadEntityStringFromBsp("maps/mp/again.mapbsp");
    // This call makes a record of its own under the name it was given and leaves the one the clip
    // map holds alone.
    ASSERT_NE(again, cm.mapEnts);
    EXPECT_STREQ(again->name, "maps/mp/again.mapbsp");
    EXPECT_EQ(std::string(again->entityText), expected);
    EXPECT_EQ(again->entityTextLength, int(expected.size()) + 1);
}

TEST_F(LoadMapTest, StaticModelsFromMiscModels)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                   "{\n\"classname\" \"misc_model\"\n\"model\" \"XMODEL/crate\"\n\"origin\" \"10 20 0\"\n"
                   "\"angles\" \"0 90 0\"\n\"modelscale\" \"2\"\n}\n"
                   "{\n\"classname\" \"misc_model\"\n\"model\" \"nocollision_bush\"\n}\n"
                   "{\n\"classname\" \"misc_model\"\n\"model\" \"barrel\"\n\"origin\" \"-50 0 0\"\n}\n";
    // The model files must exist before the map is loaded, since the loader opens each
    // misc_model's model while it builds the static models.
    WriteBoxModel("crate");
    WriteBoxModel("barrel");
    WriteBoxModel("nocollision_bush", false);
    ASSERT_FALSE(LoadMapBytes("props", TestBsp_BuildFile(map)).raised);
    ASSERT_EQ(cm.numStaticModels, 2);  // the model without collision gets no record
    const StaticModel &crate = cm.staticModels[0];
    // The entity said "XMODEL/crate": the leading folder is removed whatever its case, and the
    // rest is the name the model is found under.
    EXPECT_EQ(crate.model, XModel_FindOrLoad("crate", nullptr, nullptr));
    EXPECT_EQ(crate.origin[0], 10.0f);
    // Yaw 90 turns forward to +y; scale 2 halves model distances: the world
    // point 2 units along +y from the origin is model point (1, 0, 0).
    const float p[3] = {10.0f, 22.0f, 0.0f};
    float local[3];
    // The offset from the origin is multiplied as a row vector, so the first index of worldToModel
    // is the world axis. Here the offset is (0, 2, 0) and row 1 is (0.5, 0, 0), which gives (1, 0,
    // 0).
    for (int i = 0; i < 3; ++i)
        local[i] = (p[0] - crate.origin[0]) * crate.worldToModel[0][i] +
                   (p[1] - crate.origin[1]) * crate.worldToModel[1][i] +
                   (p[2] - crate.origin[2]) * crate.worldToModel[2][i];
    EXPECT_NEAR(local[0], 1.0f, 1e-5f);
    EXPECT_NEAR(local[1], 0.0f, 1e-5f);
    // The model's box (-8, -8, 0)-(8, 8, 16), doubled and turned (the model
    // loader keeps collision boxes a thousandth wider).
    constexpr float kModelSlack = 0.005f;
    // Doubled, the box reaches 16 units to each side in x and y and 32 up. Around the origin (10,
    // 20, 0) that is x from -6 to 26, y from 4 to 36 and z up to 32.
    EXPECT_NEAR(crate.absmin[0], -6.0f, kModelSlack);
    EXPECT_NEAR(crate.absmax[1], 36.0f, kModelSlack);
    EXPECT_NEAR(crate.absmax[2], 32.0f, kModelSlack);
    const StaticModel &barrel = cm.staticModels[1];
    EXPECT_NEAR(barrel.absmin[0], -58.0f, kModelSlack);
    EXPECT_EQ(barrel.worldToModel[0][0], 1.0f);
    EXPECT_EQ(cm.staticModels[1].nextInSector, 0);

    // A line through the barrel from the side: model-space hit, world normal.
    TraceResult result{};
    // The braces above leave the fraction at 0, which would mean that the line is already blocked
    // at its start. The caller sets it to 1, the whole line, before the trace.
    result.fraction = 1.0f;
    const float start[3] = {-100.0f, 0.0f, 8.0f}, end[3] = {0.0f, 0.0f, 8.0f};
    CM_TraceStaticModel(&barrel, &result, start, end, TEST_CONTENTS_SOLID);
    // Model traces stop 0.125 model units short of the surface.
    EXPECT_NEAR(result.fraction, (42.0f - 0.125f) / 100.0f, kModelSlack / 100.0f);
    EXPECT_EQ(result.hitType, 1);
    EXPECT_EQ(result.hitId, WORLD_ENTITY_NUM);
    EXPECT_EQ(result.normal[0], -1.0f);
    // Here 0 means blocked and 1 means clear, the reverse of CM_SightTestLineAgainstList, which
    // returns 1 for a blocked line.
    EXPECT_EQ(CM_SightTraceStaticModel(&barrel, start, end, TEST_CONTENTS_SOLID), 0);
    const float above[3] = {-100.0f, 0.0f, 40.0f}, aboveEnd[3] = {0.0f, 0.0f, 40.0f};
    EXPECT_EQ(CM_SightTraceStaticModel(&barrel, above, aboveEnd, TEST_CONTENTS_SOLID), 1);
    // The crate turned by 90 degrees: a line along -x meets its +y... face in
    // model space and reports the world normal +x.
    TraceResult crateHit{};
    crateHit.fraction = 1.0f;
    const float cs[3] = {100.0f, 30.0f, 8.0f}, ce[3] = {0.0f, 30.0f, 8.0f};
    CM_TraceStaticModel(&crate, &crateHit, cs, ce, TEST_CONTENTS_SOLID);
    // The stopping gap is measured in model space, so scale 2 turns 0.125 into 0.25 world units.
    // The face is at x 26, which gives (100 - 26 - 0.25) / 100 = 0.7375.
    EXPECT_NEAR(crateHit.fraction, (100.0f - 26.0f - 2.0f * 0.125f) / 100.0f, kModelSlack / 100.0f);
    EXPECT_NEAR(crateHit.normal[0], 1.0f, 1e-5f);
    EXPECT_NEAR(crateHit.normal[1], 0.0f, 1e-5f);
}

TEST_F(LoadMapTest, StaticModelErrors)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.entities = "{\n\"classname\" \"misc_model\"\n\"model\" \"crate\"\n\"modelscale\" \"0\"\n}\n";
    // The messages start with a control character, octal 25, which belongs to the text and is
    // compared with it.
    EXPECT_EQ(LoadMapBytes("scale0", TestBsp_BuildFile(map)).message, "\025Static model [crate] has scale of 0.0");
    map.entities = "{\n\"classname\" \"misc_model\"\n\"origin\" \"1 2 3\"\n}\n";
    EXPECT_EQ(LoadMapBytes("noname", TestBsp_BuildFile(map)).message, "\025Missing model name at 1 2 3");
}

TEST_F(LoadMapTest, SameMapTwiceIsBuiltOnce)
{
    const std::string path = WriteMap("twice", TestBsp_BuildFile(TestBsp_BoxRoom()));
    ASSERT_FALSE(LoadMap(path).raised);
    // An unchanged address shows that the records were reused and not built again. Only the file
    // is unloaded in between; the clip map is left as it was.
    const CollisionPlane *planes = cm.planes;
    CM_ThreadScratch()->visitCount = 7;
    Com_UnloadBsp();
    ASSERT_FALSE(LoadMap(path).raised);
    EXPECT_EQ(cm.planes, planes);
    EXPECT_EQ(CM_ThreadScratch()->visitCount, 0);  // the thread records are refilled
}

TEST_F(LoadMapTest, OlderVersionWithLongLeafs)
{
    TestBspMap map = TestBsp_RampAndDoorRoom();
    map.clusters[1] = 4;
    // Version 12 stores longer leaf records. Reading them with the wrong size would spoil the
    // second leaf first, which is why the cluster is set and checked there.
    ASSERT_FALSE(LoadMapBytes("old", TestBsp_BuildFile(map, 12)).raised);
    EXPECT_EQ(cm.numLeafs, 2);
    EXPECT_EQ(cm.leafs[1].cluster, 4);
    EXPECT_EQ(cm.numSubModels, 2);
    const float start[3] = {-100, -100, 100}, end[3] = {-100, -100, -100}, zero[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(Test_TraceBox(start, end, zero, zero).fraction, (100.0f - 0.125f) / 200.0f);
}

TEST_F(LoadMapTest, CheckCollisionNotInUseStopsTheProgram)
{
    ASSERT_FALSE(LoadMapBytes("inuse", TestBsp_BuildFile(TestBsp_BoxRoom())).raised);
    // The exit happens in a child process, so this process goes on with its map still in use.
    // After the reset the same call must return, or the whole test program would end.
    EXPECT_EXIT(CM_CheckCollisionNotInUse(), ::testing::ExitedWithCode(1),
                "Cannot unload collision while it is in use");
    CM_ResetClipMap();
    CM_CheckCollisionNotInUse();
}

struct LoaderErrorCase
{
    const char *name;
    // Runs on finished lumps, after the builder and before the file is written, so it can create
    // states the builder would not produce.
    std::function<void(TestBspMap &, std::vector<BspLumpData> &)> damage;
    std::string message;
};

TEST_F(LoadMapTest, LoaderErrors)
{
    // Sizes and values lie just outside what is allowed. Planes take 16 bytes and models 48, so
    // 65537 planes and 16384 models are one too many. Six brushes with six axial sides need 36
    // edge counts, and one vertex count each. Side records take 8 bytes, so 8 * 3 + 4 is the
    // material of the fourth side. 40000 does not fit a signed 16-bit field, nor 70000 an unsigned
    // one.
    const LoaderErrorCase cases[] = {
        {"nomaterials", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 0).clear(); },
         "\025Map with no materials"},
        {"noplanes", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 4).clear(); },
         "\025Map with no planes"},
        {"manyplanes", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 4).resize(16 * 65537); },
         "\025Number of planes exceeds 65536"},
        {"edgecounts", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 6).pop_back(); },
         "\025CMod_LoadBrushes: bad number of side edge counts: 35 != 36"},
        {"vertcounts", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 22).push_back(0); },
         "\025CMod_LoadBrushes: bad number of brush verts counts: 7 != 6"},
        {"sidematerial", [](TestBspMap &, std::vector<BspLumpData> &l) { Poke(TestCm_LumpOf(l, 5), 8 * 3 + 4, -1); },
         "\025CMod_LoadBrushes: bad materialNum: -1"},
        {"brushmaterial", [](TestBspMap &, std::vector<BspLumpData> &l) { Poke(TestCm_LumpOf(l, 8), 2, int16_t(5)); },
         "\025CMod_LoadBrushes: bad materialNum: 5"},
        {"leafbrush", [](TestBspMap &, std::vector<BspLumpData> &l) { Poke(TestCm_LumpOf(l, 29), 0, 70000); },
         "\025CMod_LoadLeafBrushes: brushIndex exceeded"},
        {"noleafs", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 28).clear(); },
         "\025Map with no leafs"},
        {"cluster", [](TestBspMap &, std::vector<BspLumpData> &l) { Poke(TestCm_LumpOf(l, 28), 0, 40000); },
         "\025CMod_LoadLeafs: cluster exceeded"},
        {"aabbfirst", [](TestBspMap &, std::vector<BspLumpData> &l) { Poke(TestCm_LumpOf(l, 28), 4, 70000); },
         "\025CMod_LoadLeafs: firstCollAabbIndex exceeded"},
        {"nomodels", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 37).clear(); },
         "\025Map with no brush models (should at least have the world model)"},
        {"manymodels", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 37).resize(48 * 16384); },
         "\025MAX_SUBMODELS exceeded"},
        {"nonodes", [](TestBspMap &, std::vector<BspLumpData> &l) { TestCm_LumpOf(l, 27).clear(); },
         "\025Map has no nodes"},
        {"nodechild", [](TestBspMap &, std::vector<BspLumpData> &l) { Poke(TestCm_LumpOf(l, 27), 4, 40000); },
         "\025CMod_LoadNodes: children exceeded"},
    };
    for (const LoaderErrorCase &c : cases)
    {
        TestBspMap map = TestBsp_BoxRoom();
        std::vector<BspLumpData> lumps = TestBsp_BuildLumps(map);
        c.damage(map, lumps);
        const CapturedError error = LoadMapBytes(c.name, TestBsp_Write(31, lumps));
        EXPECT_EQ(error.message, c.message) << c.name;
        // A failed load must leave neither a clip map in use nor a file open, or the next case in
        // the loop would start from the remains of this one.
        EXPECT_EQ(cm.inUse, 0) << c.name;
        EXPECT_FALSE(Com_IsBspLoaded()) << c.name;
    }
    EXPECT_EQ(Test_CaptureError([] { CM_LoadMap("", nullptr); }).message, "\025CM_LoadMap: NULL name");
    EXPECT_EQ(Test_CaptureError([] { CM_LoadMap(nullptr, nullptr); }).message, "\025CM_LoadMap: NULL name");
}

// The other side of the manyplanes and manymodels cases: exactly 65536 planes and 16383 submodels
// still load. The records added by resize are all zero, so the extra models name no brushes.
TEST_F(LoadMapTest, LimitsThatStillLoad)
{
    std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_BoxRoom());
    Bytes &planes = TestCm_LumpOf(lumps, 4);
    planes.resize(16 * 65536);
    Bytes &models = TestCm_LumpOf(lumps, 37);
    models.resize(48 * 16383);
    ASSERT_FALSE(LoadMapBytes("limits", TestBsp_Write(31, lumps)).raised);
    EXPECT_EQ(cm.numPlanes, 65536);
    EXPECT_EQ(cm.numSubModels, 16383);
}

// The leaf brush trees, read back from a leaf that holds the listed boxes.
class BrushTreeTest : public CollisionTest
{
protected:
    // Turns each box into a world brush, in the order given, so brush numbers follow the list. The
    // returned leaf lives in cm and is valid only until the clip map is reset or loaded again.
    const ClipLeaf &LoadLeaf(const std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> &boxes)
    {
        TestBspMap map;
        map.materials = {{"stone", 0, TEST_CONTENTS_SOLID}};
        map.splitX = -10000.0f;  // everything in leaf 0
        for (const auto &box : boxes)
            map.brushes.push_back(
                {{box.first[0], box.first[1], box.first[2]}, {box.second[0], box.second[1], box.second[2]}, 0, {}, 0});
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that has to return one.
        EXPECT_FALSE(LoadMapBytes("tree", TestBsp_BuildFile(map)).raised);
        return cm.leafs[0];
    }
};

TEST_F(BrushTreeTest, ThreeBrushesNeverSplit)
{
    const ClipLeaf &leaf = LoadLeaf({{{0, 0, 0}, {1, 1, 1}}, {{4, 0, 0}, {5, 1, 1}}, {{8, 0, 0}, {9, 1, 1}}});
    const BrushNode &root = cm.brushNodes[leaf.brushNodeIndex];
    // Node 0 is taken by the empty node, so the first tree of a map starts at 1. The gaps of 3
    // units would leave room for a plane, but three brushes stay together.
    EXPECT_EQ(leaf.brushNodeIndex, 1);
    EXPECT_EQ(root.leafBrushCount, 3);
    EXPECT_EQ(leaf.mins[0], -0.125f);
    EXPECT_EQ(leaf.maxs[0], 9.125f);
}

TEST_F(BrushTreeTest, FourInARowSplitBetweenTheSecondAndThird)
{
    const ClipLeaf &leaf =
        LoadLeaf({{{0, 0, 0}, {1, 1, 1}}, {{4, 0, 0}, {5, 1, 1}}, {{10, 0, 0}, {11, 1, 1}}, {{14, 0, 0}, {15, 1, 1}}});
    const BrushNode &root = cm.brushNodes[leaf.brushNodeIndex];
    EXPECT_EQ(root.leafBrushCount, 0);
    EXPECT_EQ(root.axis, 0);
    // The plane goes in the middle of the widest gap, from 5 to 10, and the clearance is the free
    // distance on either side: 7.5 - 5 = 2.5.
    EXPECT_EQ(root.dist, 7.5f);
    EXPECT_EQ(root.clearance, 2.5f);
    EXPECT_EQ(root.contents, TEST_CONTENTS_SOLID);
    // Child steps are relative to the node itself, not indices into cm.brushNodes. Step 0 leads to
    // the side above the plane and step 1 to the side below.
    const BrushNode &above = (&root)[root.childStep[0]];
    const BrushNode &below = (&root)[root.childStep[1]];
    EXPECT_EQ(above.leafBrushCount, 2);
    EXPECT_EQ(below.leafBrushCount, 2);
    EXPECT_EQ(cm.brushes[above.brushes[0]].mins[0], 10.0f);
    EXPECT_EQ(cm.brushes[below.brushes[1]].mins[0], 4.0f);
    EXPECT_EQ(root.childStep[0], 1);
    // Children are stored depth first, upper side first. The upper child is a single node, so the
    // lower one follows at step 2.
    EXPECT_EQ(root.childStep[1], 2);
}

TEST_F(BrushTreeTest, CrossingBrushesFollowTheirNode)
{
    const ClipLeaf &leaf = LoadLeaf({{{0, 0, 0}, {1, 1, 1}},
                                     {{4, 0, 0}, {5, 1, 1}},
                                     {{10, 0, 0}, {11, 1, 1}},
                                     {{14, 0, 0}, {15, 1, 1}},
                                     {{4.5f, 0, 0}, {9, 1, 1}}});
    const BrushNode &root = cm.brushNodes[leaf.brushNodeIndex];
    // A count of -1 marks a split node with brushes that cross its plane: the box from 4.5 to 9
    // spans 7.5. These sit in the very next node, which pushes the upper child from step 1 to step
    // 2.
    EXPECT_EQ(root.leafBrushCount, -1);
    const BrushNode &crossing = (&root)[1];
    ASSERT_EQ(crossing.leafBrushCount, 1);
    EXPECT_EQ(cm.brushes[crossing.brushes[0]].mins[0], 4.5f);
    EXPECT_EQ(root.dist, 7.5f);
    EXPECT_EQ(root.childStep[0], 2);
    EXPECT_EQ((&root)[root.childStep[0]].leafBrushCount, 2);
    EXPECT_EQ((&root)[root.childStep[1]].leafBrushCount, 2);
}

TEST_F(BrushTreeTest, OneBrushIsOneLeafNode)
{
    const ClipLeaf &leaf = LoadLeaf({{{0, 0, 0}, {2, 2, 2}}});
    EXPECT_EQ(cm.brushNodes[leaf.brushNodeIndex].leafBrushCount, 1);
    EXPECT_EQ(leaf.maxs[1], 2.125f);
    EXPECT_EQ(cm.leafs[1].brushNodeIndex, 0);  // the other leaf has no brushes
    // A leaf without brushes keeps zero bounds, unlike the box model, whose empty bounds are
    // inside out.
    EXPECT_EQ(cm.leafs[1].mins[0], 0.0f);
}

// The rope slots over the map's constraints: two ropes and a hinge.
TEST_F(LoadMapTest, RopeSlots)
{
    ASSERT_FALSE(LoadMapBytes("ropes", TestBsp_BuildFile(TestBsp_BoxRoom())).raised);
    PhysConstraint constraints[3] = {};
    constraints[0].type = 8;
    constraints[0].attach1Type = 1;  // not an entity: its index 10 is no entity number
    constraints[0].attach1Index = 10;
    constraints[0].attach2Type = 2;
    constraints[0].attach2Index = 11;
    constraints[1].type = 3;  // a hinge holding entity 12
    constraints[1].attach1Type = 2;
    constraints[1].attach1Index = 12;
    constraints[1].attached = 1;
    constraints[2].type = 8;  // a rope that holds nothing
    constraints[2].attach1Type = 2;
    constraints[2].attach1Index = 13;
    // The clip map borrows this array from the stack, so it has to be taken out again before the
    // test returns.
    cm.constraints = constraints;
    cm.numConstraints = 3;

    RopeSlots *slots = Rope_GetSlots();
    // A leftover value, there to show that the reset overwrites slots and does not merely move
    // start and end.
    slots->entityNums[0] = 99;
    CM_ResetRopeSlots();
    // The map's own ropes take the first slots, one for each constraint of type 8, attached or
    // not. The hinge is not counted, so ropes made during the game start at 2.
    EXPECT_EQ(slots->start, 2);
    EXPECT_EQ(slots->end, 2);
    for (int entityNum : slots->entityNums)
        EXPECT_EQ(entityNum, -1);

    // Ropes made during the game hold 10, 11, 12 and 13 in slots 2 to 5;
    // slot 0, below the start, holds 14.
    constraints[0].attached = 1;
    // The end is exclusive: slots 2 to 5 are in use.
    slots->end = 6;
    const int held[] = {10, 11, 12, 13};
    for (int i = 0; i < 4; ++i)
        slots->entityNums[2 + i] = held[i];
    slots->entityNums[0] = 14;
    // The rows run in order on the same slots, so a slot cleared by one row stays cleared for the
    // next. A rope of the map that holds the entity is found first, and then no slot is touched,
    // even if one names the same entity.
    struct
    {
        int entityNum;
        int slot;  // cleared to -1, or -1 when none is
    } detaches[] = {
        {11, -1},  // the attached map rope holds it by its second attachment
        {10, 2},   // the map rope's first attachment is not an entity
        {12, 4},   // held by a hinge, not a rope
        {13, 5},   // the map rope naming it is not attached
        {14, -1},  // slot 0 lies before the game's ropes
        {15, -1},
    };
    for (const auto &d : detaches)
    {
        // A fresh snapshot for each row, so that the check covers every slot: the expected one
        // becomes -1 and all others keep their value.
        int before[ROPE_SLOT_COUNT];
        std::memcpy(before, slots->entityNums, sizeof(before));
        CM_DetachRopesFromEntity(d.entityNum);
        for (int i = 0; i < ROPE_SLOT_COUNT; ++i)
            EXPECT_EQ(slots->entityNums[i], i == d.slot ? -1 : before[i]) << d.entityNum << " slot " << i;
    }

    CM_ClearRopeSlots();
    // Unlike the reset, which starts behind the map's ropes, clearing sets both ends to 0. It also
    // detaches every constraint, the hinge included.
    EXPECT_EQ(slots->start, 0);
    EXPECT_EQ(slots->end, 0);
    for (const PhysConstraint &c : constraints)
        EXPECT_EQ(c.attached, 0);
    // Without this the clip map would go on pointing at an array that is gone once the test
    // returns.
    cm.constraints = nullptr;
    cm.numConstraints = 0;
}
}  // namespace
