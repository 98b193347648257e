// The links of the trees a map brings: BSP nodes and bounding-box trees
// whose records are named by two parents or that run too deep are refused
// when the map loads; deep but sound trees are walked without running out of
// stack; the split search of a leaf's brush list stays fast for the largest
// list.
#include "tests/collision/cm_exercise.h"
#include "tests/collision/cm_test_support.h"

#include <chrono>
#include <cstring>
#include <functional>

namespace
{
// A node lump of count nodes on plane 0 (the world's split plane): node i
// names children[i] (a leaf c < 0 is leaf -1 - c).
Bytes NodeLump(int count, const std::function<std::array<int32_t, 2>(int)> &children)
{
    Bytes lump;
    for (int i = 0; i < count; ++i)
    {
        const std::array<int32_t, 2> c = children(i);
        const int32_t node[9] = {0, c[0], c[1], 0, 0, 0, 0, 0, 0};
        Bsp_Append(lump, node);
    }
    return lump;
}

class TreeLinkTest : public CollisionTest
{
protected:
    CapturedError LoadWithNodes(const Bytes &nodes)
    {
        std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_BoxRoom());
        TestCm_LumpOf(lumps, 27) = nodes;
        return LoadMapBytes("nodes", TestBsp_Write(31, lumps));
    }
};

TEST_F(TreeLinkTest, NodeTreesThatAreNotTreesAreRefused)
{
    struct Case
    {
        const char *what;
        int count;
        std::function<std::array<int32_t, 2>(int)> children;
        const char *message;
    };
    const Case cases[] = {
        // 64 nodes, each naming the next one twice: 2^63 paths to the leafs.
        {"one child from two parents", 64,
         [](int i) {
             return i < 63 ? std::array<int32_t, 2>{i + 1, i + 1} : std::array<int32_t, 2>{-1, -2};
         },
         "\025CMod_LoadNodes: a child of node 0 has a second parent"},
        // Node 2 is named by node 0 and, through its second child, node 1.
        {"a child shared across levels", 4,
         [](int i) {
             const std::array<int32_t, 2> links[] = {{1, 2}, {3, 2}, {-1, -2}, {-1, -2}};
             return links[i];
         },
         "\025CMod_LoadNodes: a child of node 1 has a second parent"},
        // A chain of 32,000 nodes: each walk would recurse 32,000 deep.
        {"a deep chain", 32000,
         [](int i) {
             return i < 31999 ? std::array<int32_t, 2>{i + 1, -2} : std::array<int32_t, 2>{-1, -2};
         },
         "\025CMod_LoadNodes: node tree deeper than 1024"},
        {"a child before its parent", 3,
         [](int i) {
             const std::array<int32_t, 2> links[] = {{1, 2}, {0, -2}, {-1, -2}};
             return links[i];
         },
         "\025CMod_LoadNodes: bad child of node 1"},
    };
    for (const Case &c : cases)
    {
        const CapturedError error = LoadWithNodes(NodeLump(c.count, c.children));
        EXPECT_TRUE(error.raised) << c.what;
        EXPECT_EQ(error.level, ERR_DROP) << c.what;
        EXPECT_EQ(error.message, c.message) << c.what;
        EXPECT_EQ(cm.inUse, 0) << c.what;
        Com_UnloadBsp();
        CM_ResetClipMap();
        Hunk_ClearAll();
    }
}

// A chain of 1,000 nodes on the world's split plane (each front child the
// next node, each back child leaf 1) answers as the single split does; the
// sanitizer build runs the walks at that depth.
TEST_F(TreeLinkTest, DeepChainsAreWalked)
{
    constexpr int depth = 1000;
    ASSERT_FALSE(LoadWithNodes(NodeLump(depth, [](int i) {
                     return i < depth - 1 ? std::array<int32_t, 2>{i + 1, -2} : std::array<int32_t, 2>{-1, -2};
                 })).raised);
    const float start[3] = {100, 0, 100}, end[3] = {100, 0, -100}, zero[3] = {};
    const TraceResult down = Test_TraceBox(start, end, zero, zero);
    EXPECT_FLOAT_EQ(down.fraction, (100.0f - 0.125f) / 200.0f);
    EXPECT_FLOAT_EQ(down.normal[2], 1.0f);
    const float across[3] = {-100, 0, 100};
    const TraceResult sideways = Test_TraceBox(start, across, zero, zero);
    EXPECT_EQ(sideways.fraction, 1.0f);
    uint16_t leafs[4];
    int lastLeaf = -1;
    const float mins[3] = {10, -10, 10}, maxs[3] = {20, 10, 20};
    ASSERT_EQ(CM_ListLeafsInBox(mins, maxs, leafs, 4, &lastLeaf), 1);
    EXPECT_EQ(leafs[0], 0);
    EXPECT_EQ(CM_LeafForPoint(start), 0);
    EXPECT_EQ(CM_LeafForPoint(across), 1);
    EXPECT_EQ(CM_WorldSightTest(0, start, across, zero, zero, 0, TEST_CONTENTS_SOLID), 0);
    EXPECT_TRUE(TestCm_ExerciseClipMap());
}

// Bounding-box tree 0 names trees 1 and 2, tree 1 names 2 and 3, and so on:
// every trace through the leaf would visit tree k once per path to it.
TEST_F(TreeLinkTest, BoundingBoxTreesThatAreNotTreesAreRefused)
{
    std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_RampRoom());
    Bytes &trees = TestCm_LumpOf(lumps, 36);
    ASSERT_EQ(trees.size(), 32u);
    const Bytes terrainNode = trees;
    trees.clear();
    constexpr int count = 40;
    for (int i = 0; i < count; ++i)
    {
        Bytes record = terrainNode;
        const uint16_t childCount = i < count - 2 ? 2 : 0;
        const uint32_t first = i < count - 2 ? uint32_t(i + 1) : 0;
        std::memcpy(&record[26], &childCount, 2);
        std::memcpy(&record[28], &first, 4);
        trees.insert(trees.end(), record.begin(), record.end());
    }
    const CapturedError error = LoadMapBytes("trees", TestBsp_Write(31, lumps));
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025CMod_LoadCollisionAabbTrees: a child of tree 1 has a second parent");
    EXPECT_EQ(cm.inUse, 0);
}

// The ramp room's terrain as a chain of four bounding-box trees (each naming
// the next, the last the partition): the leafs may name the chain's root
// only.  Leafs naming every record of chains as roots walk each chain once
// per record (a few thousand records kept a server busy for seconds per
// trace); they are refused.
TEST_F(TreeLinkTest, LeafsNamingTheChildOfATreeAsARootAreRefused)
{
    for (const int named : {1, 2, 4})
    {
        SCOPED_TRACE(named);
        std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_RampRoom());
        Bytes &trees = TestCm_LumpOf(lumps, 36);
        ASSERT_EQ(trees.size(), 32u);
        const Bytes terrainNode = trees;
        trees.clear();
        for (int i = 0; i < 4; ++i)
        {
            Bytes record = terrainNode;
            const uint16_t childCount = i < 3 ? 1 : 0;
            const uint32_t next = i < 3 ? uint32_t(i + 1) : 0;
            std::memcpy(&record[26], &childCount, 2);
            std::memcpy(&record[28], &next, 4);
            trees.insert(trees.end(), record.begin(), record.end());
        }
        // Both leafs (cluster, first tree, tree count, ...) name trees 0 to named - 1.
        Bytes &leafs = TestCm_LumpOf(lumps, 28);
        ASSERT_EQ(leafs.size(), 48u);
        for (int leaf = 0; leaf < 2; ++leaf)
            std::memcpy(&leafs[size_t(24 * leaf + 8)], &named, 4);
        const CapturedError error = LoadMapBytes("roots", TestBsp_Write(31, lumps));
        if (named == 1)
        {
            EXPECT_FALSE(error.raised) << error.message;
            const float start[3] = {-190, -190, 100}, end[3] = {-190, -190, 0}, zero[3] = {};
            EXPECT_LT(Test_TraceBox(start, end, zero, zero).fraction, 1.0f);
            EXPECT_TRUE(TestCm_ExerciseClipMap());
        }
        else
        {
            EXPECT_EQ(error.level, ERR_DROP);
            EXPECT_EQ(error.message, "\025CMod_LoadLeafs: leaf 0 names a child of another tree as a root");
            EXPECT_EQ(cm.inUse, 0);
        }
        Com_UnloadBsp();
        CM_ResetClipMap();
        Hunk_ClearAll();
    }
}

// The check itself, as the zone road's clip map uses it: leafs and
// submodels (whose runs the loaders have fitted to the table) name roots.
TEST_F(TreeLinkTest, RunsOfTreeRootsOfLeafsAndSubmodels)
{
    // Trees 0 (children 1 and 2) and 3 (no children) are roots.
    std::vector<CollisionAabbTree> trees(4);
    trees[0].childCount = 2;
    trees[0].childOrPartition = 1;
    auto leafOf = [](uint16_t first, uint16_t count) {
        ClipLeaf leaf{};
        leaf.firstCollAabbIndex = first;
        leaf.collAabbCount = count;
        return leaf;
    };
    auto modelOf = [&](uint16_t first, uint16_t count) {
        ClipModel model{};
        model.leaf = leafOf(first, count);
        return model;
    };
    struct Case
    {
        std::vector<ClipLeaf> leafs;
        std::vector<ClipModel> models;
        int badLeaf, badModel;
    };
    const Case cases[] = {
        {{leafOf(0, 1), leafOf(3, 1), leafOf(2, 0)}, {modelOf(0, 0), modelOf(3, 1)}, -1, -1},
        {{leafOf(0, 1), leafOf(0, 2), leafOf(1, 3)}, {modelOf(0, 1)}, 1, -1},
        {{leafOf(3, 1)}, {modelOf(0, 0), modelOf(2, 2), modelOf(1, 1)}, -1, 1},
        {{leafOf(0, 4)}, {modelOf(2, 1)}, 0, 0},
    };
    for (const Case &c : cases)
    {
        int badLeaf = 7, badModel = 7;
        EXPECT_EQ(CM_CheckAabbTreeRoots(trees.data(), int(trees.size()), c.leafs.data(), int(c.leafs.size()),
                                        c.models.data(), int(c.models.size()), &badLeaf, &badModel),
                  c.badLeaf < 0 && c.badModel < 0);
        EXPECT_EQ(badLeaf, c.badLeaf);
        EXPECT_EQ(badModel, c.badModel);
    }
}

// The zone road checks stored brush trees with the same rules.
TEST_F(TreeLinkTest, BrushTreeLinks)
{
    auto split = [](uint16_t above, uint16_t below, int16_t count = 0) {
        BrushNode node{};
        node.leafBrushCount = count;
        node.contents = 1;
        node.childStep[0] = above;
        node.childStep[1] = below;
        return node;
    };
    BrushNode list{};
    list.leafBrushCount = 1;
    list.contents = 1;
    struct Case
    {
        std::vector<BrushNode> nodes;
        ClipTreeFault fault;
        int bad;
    };
    const Case cases[] = {
        {{BrushNode{}, split(1, 2), list, list}, CLIP_TREE_SOUND, 0},
        // Node 1's crossing subtree (node 2) is also its child below.
        {{BrushNode{}, split(2, 1, -1), list, list}, CLIP_TREE_SECOND_PARENT, 1},
        // Nodes 1 and 2 share node 3.
        {{BrushNode{}, split(1, 2), split(1, 2), list, list}, CLIP_TREE_SECOND_PARENT, 2},
        {{BrushNode{}, split(1, 5), list}, CLIP_TREE_BAD_CHILD, 1},
        {{BrushNode{}, split(0, 1), list}, CLIP_TREE_BAD_CHILD, 1},
    };
    for (const Case &c : cases)
    {
        int bad = 0;
        EXPECT_EQ(CM_CheckBrushTrees(c.nodes.data(), int(c.nodes.size()), &bad), c.fault);
        EXPECT_EQ(bad, c.bad);
    }
    // A chain of depth splits, each with a list node of its own below and
    // the next split above: as deep as the limit, then one deeper.
    for (const int depth : {CLIP_TREE_MAX_DEPTH, CLIP_TREE_MAX_DEPTH + 1})
    {
        std::vector<BrushNode> chain(size_t(2 * depth + 2), list);
        chain[0] = BrushNode{};
        for (int i = 1; i <= depth; ++i)
            chain[size_t(i)] = split(1, uint16_t(depth + 1));
        int bad = 0;
        EXPECT_EQ(CM_CheckBrushTrees(chain.data(), int(chain.size()), &bad),
                  depth > CLIP_TREE_MAX_DEPTH ? CLIP_TREE_TOO_DEEP : CLIP_TREE_SOUND)
            << depth;
    }
}

// 32,767 identical brushes in one leaf: no candidate splits them, and the
// search over them takes a moment rather than many seconds.
TEST_F(TreeLinkTest, LargestBrushListIsSplitQuickly)
{
    TestBspMap map;
    map.materials = {{"stone", TEST_SURFACE_FLAGS_STONE, TEST_CONTENTS_SOLID}};
    map.splitX = -1000.0f;
    map.brushes.assign(32767, TestBspBrush{{0, 0, 0}, {16, 16, 16}, 0, {}});
    const Bytes file = TestBsp_BuildFile(map);
    const auto before = std::chrono::steady_clock::now();
    const CapturedError error = LoadMapBytes("crowd", file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_LT(seconds, 4.0);
    const BrushNode &root = cm.brushNodes[cm.leafs[0].brushNodeIndex];
    EXPECT_EQ(root.leafBrushCount, 32767);
    const float start[3] = {8, 8, 100}, end[3] = {8, 8, -100}, zero[3] = {};
    EXPECT_FLOAT_EQ(Test_TraceBox(start, end, zero, zero).fraction, (100.0f - 16.0f - 0.125f) / 200.0f);
}
}  // namespace
