// The AABB tree builder over small made box sets: leaves, gaps, nested boxes,
// flat items on the plane, redistribution, the node limit, and the tree and
// permutation invariants of larger builds.
#include "universal/aabb_tree.h"

#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace
{

// Items are 2-byte triangle numbers, as the model code builds them.
struct BoxSet
{
    std::vector<uint16_t> items;
    std::vector<std::array<float, 3>> mins;
    std::vector<std::array<float, 3>> maxs;
    std::vector<AabbTreeNode> nodes;

    void Add(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        items.push_back(static_cast<uint16_t>(items.size()));
        mins.push_back({x0, y0, z0});
        maxs.push_back({x1, y1, z1});
    }

    AabbTreeBuild Build(int maxLeafItems, int maxNodes = 256, int minPartCount = 1)
    {
        nodes.assign(static_cast<size_t>(maxNodes), AabbTreeNode{-1, -1, -1, -1});
        AabbTreeBuild build = {};
        build.items = items.data();
        build.itemCount = static_cast<int32_t>(items.size());
        build.itemSize = sizeof(uint16_t);
        build.permuteBounds = 1;
        build.mins = reinterpret_cast<float(*)[3]>(mins.data());
        build.maxs = reinterpret_cast<float(*)[3]>(maxs.data());
        build.nodes = nodes.data();
        build.maxNodes = maxNodes;
        build.minPartCount = minPartCount;
        build.maxLeafItems = maxLeafItems;
        return build;
    }
};

// Checks that the tree covers every item once, children are contiguous and
// cover their parent's items in order, and the items were permuted together
// with their bounds.
void ExpectValidTree(const BoxSet &set, const BoxSet &original, int nodeCount, int maxLeafItems)
{
    ASSERT_GE(nodeCount, 1);
    EXPECT_EQ(set.nodes[0].firstItem, 0);
    EXPECT_EQ(set.nodes[0].itemCount, static_cast<int>(set.items.size()));
    std::vector<int> parents(static_cast<size_t>(nodeCount), 0);
    int leafItems = 0;
    for (int n = 0; n < nodeCount; ++n)
    {
        const AabbTreeNode &node = set.nodes[static_cast<size_t>(n)];
        if (node.childCount == 0)
        {
            leafItems += node.itemCount;
            continue;
        }
        EXPECT_GE(node.childCount, 2);
        EXPECT_LE(node.childCount, 9);
        EXPECT_GT(node.itemCount, maxLeafItems);
        int next = node.firstItem;
        for (int c = 0; c < node.childCount; ++c)
        {
            const int childIndex = node.firstChild + c;
            ASSERT_LT(childIndex, nodeCount);
            ++parents[static_cast<size_t>(childIndex)];
            const AabbTreeNode &child = set.nodes[static_cast<size_t>(childIndex)];
            EXPECT_EQ(child.firstItem, next);
            EXPECT_GT(child.itemCount, 0);
            next += child.itemCount;
        }
        EXPECT_EQ(next, node.firstItem + node.itemCount);
    }
    EXPECT_EQ(leafItems, static_cast<int>(set.items.size()));
    for (int n = 1; n < nodeCount; ++n)
        EXPECT_EQ(parents[static_cast<size_t>(n)], 1) << n;
    std::vector<int> seen(set.items.size(), 0);
    for (size_t i = 0; i < set.items.size(); ++i)
    {
        const uint16_t was = set.items[i];
        ASSERT_LT(was, original.items.size());
        ++seen[was];
        EXPECT_EQ(set.mins[i], original.mins[was]);
        EXPECT_EQ(set.maxs[i], original.maxs[was]);
    }
    for (int count : seen)
        EXPECT_EQ(count, 1);
}

TEST(AabbTree, FewItemsMakeOneLeaf)
{
    BoxSet set;
    for (int i = 0; i < 5; ++i)
        set.Add(static_cast<float>(i) * 10, 0, 0, static_cast<float>(i) * 10 + 1, 1, 1);
    const BoxSet original = set;
    AabbTreeBuild build = set.Build(16);
    EXPECT_EQ(AABB_BuildTree(&build), 1);
    EXPECT_EQ(set.nodes[0].itemCount, 5);
    EXPECT_EQ(set.nodes[0].childCount, 0);
    EXPECT_EQ(set.items, original.items);

    BoxSet none;
    AabbTreeBuild empty = none.Build(16);
    EXPECT_EQ(AABB_BuildTree(&empty), 1);
    EXPECT_EQ(none.nodes[0].itemCount, 0);
}

TEST(AabbTree, TwoClustersSplitAtTheGap)
{
    BoxSet set;
    // Shuffled: far cluster first.
    set.Add(100, 0, 0, 101, 2, 1);
    set.Add(3, 0, 0, 4, 2, 1);
    set.Add(108, 0, 0, 110, 2, 1);
    set.Add(0, 0, 0, 2, 2, 1);
    set.Add(6, 0, 0, 10, 2, 1);
    set.Add(104, 0, 0, 106, 2, 1);
    std::vector<int32_t> order = {0, 1, 2, 3, 4, 5};
    AabbTreeBuild build = set.Build(2);
    int k = -1;
    int j = -1;
    ASSERT_TRUE(AABB_FindSplit(6, &build, order.data(), &k, &j));
    EXPECT_EQ(k, 3);
    EXPECT_EQ(j, 3);  // nothing straddles
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(set.maxs[static_cast<size_t>(order[static_cast<size_t>(i)])][0], 10);
    for (int i = 3; i < 6; ++i)
        EXPECT_GE(set.mins[static_cast<size_t>(order[static_cast<size_t>(i)])][0], 100);

    const BoxSet original = set;
    AabbTreeBuild tree = set.Build(2);
    const int nodes = AABB_BuildTree(&tree);
    ExpectValidTree(set, original, nodes, 2);
    // The near cluster comes first in the reordered items.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(set.maxs[static_cast<size_t>(i)][0], 10);
}

TEST(AabbTree, NestedBoxesCannotBeSplit)
{
    // Every box holds the origin strictly inside: no plane has two boxes on
    // each side.
    BoxSet set;
    for (int i = 1; i <= 20; ++i)
    {
        const float r = static_cast<float>(i);
        set.Add(-r, -r * 0.5f, -1, r, r * 0.5f, 1);
    }
    AabbTreeBuild build = set.Build(4);
    EXPECT_EQ(AABB_BuildTree(&build), 1);
    EXPECT_EQ(set.nodes[0].childCount, 0);
    EXPECT_EQ(set.nodes[0].itemCount, 20);
}

TEST(AabbTree, IdenticalBoxesStayOneLeaf)
{
    BoxSet set;
    for (int i = 0; i < 30; ++i)
        set.Add(1, 2, 3, 4, 5, 6);
    AabbTreeBuild build = set.Build(4);
    EXPECT_EQ(AABB_BuildTree(&build), 1);
    BoxSet points;
    for (int i = 0; i < 30; ++i)
        points.Add(7, 7, 7, 7, 7, 7);  // duplicate flat points
    AabbTreeBuild flat = points.Build(4);
    EXPECT_EQ(AABB_BuildTree(&flat), 1);
}

// Two boxes ending at x = 5, two starting there and a flat item at x = 5:
// the plane is 5 and the flat item straddles it.
BoxSet FlatOnThePlane()
{
    BoxSet set;
    set.Add(5, 0, 0, 5, 1, 1);  // flat in x
    set.Add(0, 0, 0, 5, 1, 1);
    set.Add(5, 0, 0, 9, 1, 1);
    set.Add(1, 0, 0, 5, 1, 1);
    set.Add(5, 0, 0, 10, 1, 1);
    return set;
}

TEST(AabbTree, FlatItemOnThePlaneStraddles)
{
    BoxSet set = FlatOnThePlane();
    std::vector<int32_t> order = {0, 1, 2, 3, 4};
    AabbTreeBuild build = set.Build(1);
    int k = -1;
    int j = -1;
    ASSERT_TRUE(AABB_FindSplit(5, &build, order.data(), &k, &j));
    EXPECT_EQ(k, 2);
    EXPECT_EQ(j, 3);
    EXPECT_EQ(order[2], 0);

    // With parts of at least two items the straddling item is given to the
    // side it grows least (here neither grows; the low side takes it).
    BoxSet again = FlatOnThePlane();
    std::vector<int32_t> order2 = {0, 1, 2, 3, 4};
    AabbTreeBuild strict = again.Build(1, 256, 2);
    ASSERT_TRUE(AABB_FindSplit(5, &strict, order2.data(), &k, &j));
    EXPECT_EQ(k, 3);
    EXPECT_EQ(j, 3);
    EXPECT_EQ(order2[2], 0);
}

TEST(AabbTree, StraddlerJoinsTheSideItGrowsLeast)
{
    // The best plane is x = 3; the box [2.5, 11] straddles it and grows the
    // high part's box less than the low part's.
    auto makeSet = [] {
        BoxSet set;
        set.Add(2.5f, 0, 0, 11, 1, 1);
        set.Add(0, 0, 0, 2, 1, 1);
        set.Add(10, 0, 0, 12, 1, 1);
        set.Add(1, 0, 0, 3, 1, 1);
        set.Add(11, 0, 0, 13, 1, 1);
        return set;
    };
    BoxSet loose = makeSet();
    AabbTreeBuild looseBuild = loose.Build(1, 256, 1);
    std::vector<int32_t> order = {0, 1, 2, 3, 4};
    int k = -1;
    int j = -1;
    ASSERT_TRUE(AABB_FindSplit(5, &looseBuild, order.data(), &k, &j));
    EXPECT_EQ(k, 2);
    EXPECT_EQ(j, 3);
    EXPECT_EQ(order[2], 0);

    BoxSet strict = makeSet();
    AabbTreeBuild strictBuild = strict.Build(1, 256, 2);
    std::vector<int32_t> order2 = {0, 1, 2, 3, 4};
    ASSERT_TRUE(AABB_FindSplit(5, &strictBuild, order2.data(), &k, &j));
    EXPECT_EQ(k, 2);
    EXPECT_EQ(j, 2);
    EXPECT_EQ(order2[2], 0);  // the first of the high part
}

TEST(AabbTree, RunningOutOfNodesIsADropError)
{
    BoxSet set;
    for (int i = 0; i < 40; ++i)
        set.Add(static_cast<float>(i) * 3, 0, 0, static_cast<float>(i) * 3 + 1, 1, 1);
    AabbTreeBuild build = set.Build(2, 3);
    const CapturedError error = Test_CaptureError([&] { AABB_BuildTree(&build); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("More than 3 AABB nodes needed"), std::string::npos) << error.message;

    // The same build with enough nodes succeeds afterwards.
    BoxSet again;
    for (int i = 0; i < 40; ++i)
        again.Add(static_cast<float>(i) * 3, 0, 0, static_cast<float>(i) * 3 + 1, 1, 1);
    const BoxSet original = again;
    AabbTreeBuild enough = again.Build(2, 256);
    const int nodes = AABB_BuildTree(&enough);
    EXPECT_GT(nodes, 3);
    ExpectValidTree(again, original, nodes, 2);
}

TEST(AabbTree, LargeBuildsKeepTheInvariants)
{
    // More than 64 items: the scratch lists come from the heap.
    BoxSet grid;
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 14; ++y)
        {
            const float fx = static_cast<float>(x) * 4 + static_cast<float>(y % 3);
            const float fy = static_cast<float>(y) * 5;
            grid.Add(fx, fy, 0, fx + 3, fy + 2 + static_cast<float>(x % 2), 1);
        }
    const BoxSet original = grid;
    AabbTreeBuild build = grid.Build(16, 8192);
    const int nodes = AABB_BuildTree(&build);
    EXPECT_GT(nodes, 1);
    ExpectValidTree(grid, original, nodes, 16);

    // Points along a line (flat in every axis), and overlapping boxes.
    BoxSet line;
    for (int i = 0; i < 70; ++i)
        line.Add(static_cast<float>(i), 0, 0, static_cast<float>(i), 0, 0);
    const BoxSet lineOriginal = line;
    AabbTreeBuild lineBuild = line.Build(4, 8192);
    const int lineNodes = AABB_BuildTree(&lineBuild);
    EXPECT_GT(lineNodes, 1);
    ExpectValidTree(line, lineOriginal, lineNodes, 4);

    BoxSet overlapping;
    for (int i = 0; i < 100; ++i)
    {
        const float f = static_cast<float>((i * 37) % 100);
        overlapping.Add(f, f * 0.5f, 0, f + 12, f * 0.5f + 9, 3);
    }
    const BoxSet overlapOriginal = overlapping;
    AabbTreeBuild overlapBuild = overlapping.Build(16, 8192);
    const int overlapNodes = AABB_BuildTree(&overlapBuild);
    ExpectValidTree(overlapping, overlapOriginal, overlapNodes, 16);
}

TEST(AabbTree, BoundsStayWhenNotPermuted)
{
    BoxSet set;
    for (int i = 0; i < 10; ++i)
        set.Add(static_cast<float>(9 - i) * 5, 0, 0, static_cast<float>(9 - i) * 5 + 1, 1, 1);
    const BoxSet original = set;
    AabbTreeBuild build = set.Build(2);
    build.permuteBounds = 0;
    AABB_BuildTree(&build);
    EXPECT_EQ(set.mins, original.mins);
    EXPECT_NE(set.items, original.items);
}

TEST(AabbTree, CompareFloats)
{
    const float a = 1;
    const float b = 2;
    EXPECT_EQ(AABB_CompareFloats(&a, &b), -1);
    EXPECT_EQ(AABB_CompareFloats(&b, &a), 1);
    EXPECT_EQ(AABB_CompareFloats(&a, &a), 0);
}

}  // namespace
