// Links cut by blocking entities and restored when they stop blocking,
// over a few nodes and box entities linked into the server's world.
#include "tests/game/g_core_fixture.h"

#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/error_capture.h"

namespace
{
class PathDisconnectTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        level.time = 10000;
        nodes_.assign(8, pathnode{});
        summaries_.assign(8, PathNodeSummary{});
        g_pathData = PathData{};
        g_pathData.nodes = nodes_.data();
        g_pathData.summaries = summaries_.data();
        Path_ForgetNetwork();
        Path_ResetDisconnectPool();
        SpawnUntil(ENTITYNUM_FIRST_GENERAL + 4);
    }
    void TearDown() override
    {
        UnlinkAllEntities();
        g_pathData = PathData{};
        g_scriptNodeCount = 0;
        Path_ForgetNetwork();
        GameCoreTest::TearDown();
    }

    void AddNode(float x, float y)
    {
        pathnode &node = nodes_[g_pathData.nodeCount++];
        node = pathnode{};
        node.type = NODE_PATHNODE;
        node.origin[0] = x;
        node.origin[1] = y;
        node.overlapNodes[0] = node.overlapNodes[1] = -1;
        g_scriptNodeCount = g_pathData.nodeCount;
    }

    // links[i] lists the targets of node i (distance 100 each).
    void Install(const std::vector<std::vector<int>> &links)
    {
        std::vector<PathLink> all;
        for (size_t i = 0; i < links.size(); i++)
        {
            nodes_[i].totalLinkCount = static_cast<uint16_t>(links[i].size());
            for (const int target : links[i])
            {
                PathLink link{};
                link.nodeNum = static_cast<uint16_t>(target);
                link.dist = 100.0f;
                all.push_back(link);
            }
        }
        std::vector<uint8_t> vis(Path_VisBytes(g_pathData.nodeCount) + 1, 0);
        Path_InstallNetwork(all.data(), static_cast<uint32_t>(all.size()), vis.data(),
                            Path_VisBytes(g_pathData.nodeCount));
        for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
            nodes_[i].usableLinkCount = static_cast<int16_t>(nodes_[i].totalLinkCount);
    }

    // A solid 16-unit box standing across the line y = 0 at x.
    gentity *Door(int slot, float x)
    {
        gentity *ent = &g_entities[ENTITYNUM_FIRST_GENERAL + slot];
        LinkCube(ent, x, 0.0f, 40.0f, 1);
        ent->flags |= FL_BLOCKS_PATHS;
        return ent;
    }

    // The targets of node i's connected links, in link order.
    std::vector<int> Usable(int i) const
    {
        std::vector<int> targets;
        for (int k = 0; k < nodes_[i].usableLinkCount; k++)
            targets.push_back(nodes_[i].links[k].nodeNum);
        return targets;
    }

    int CountTo(int from, int to) const
    {
        for (int k = 0; k < nodes_[from].totalLinkCount; k++)
        {
            if (nodes_[from].links[k].nodeNum == to)
                return nodes_[from].links[k].disconnectCount;
        }
        return -1;
    }

    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
};

// Node 0 at the origin links to node 1 at (100, 0) through the doors and to
// node 2 at (0, 100) past them.
TEST_F(PathDisconnectTest, TwoDoorsCutALinkTwiceAndBothMustOpenToRestoreIt)
{
    AddNode(0.0f, 0.0f);
    AddNode(100.0f, 0.0f);
    AddNode(0.0f, 100.0f);
    Install({{1, 2}, {0}, {0}});
    gentity *first = Door(0, 40.0f);
    gentity *second = Door(1, 60.0f);

    Path_DisconnectPathsForEntity(first);
    EXPECT_EQ(Usable(0), std::vector<int>{2});
    EXPECT_TRUE(Usable(1).empty());
    EXPECT_EQ(CountTo(0, 1), 1);
    // Disconnecting again first restores, then cuts anew: no count grows.
    Path_DisconnectPathsForEntity(first);
    EXPECT_EQ(CountTo(0, 1), 1);
    EXPECT_EQ(CountTo(1, 0), 1);
    EXPECT_EQ(CountTo(0, 2), 0);

    Path_DisconnectPathsForEntity(second);
    EXPECT_EQ(CountTo(0, 1), 2);
    Path_ReconnectEntityPaths(first);
    EXPECT_EQ(CountTo(0, 1), 1);
    EXPECT_EQ(Usable(0), std::vector<int>{2});
    EXPECT_NE(first->flags & FL_PATHS_DISCONNECTED, 0);
    Path_ReconnectEntityPaths(second);
    EXPECT_EQ(CountTo(0, 1), 0);
    EXPECT_EQ(nodes_[0].usableLinkCount, 2);
    EXPECT_EQ(Usable(1), std::vector<int>{0});
}

TEST_F(PathDisconnectTest, NegotiationLinksFarFromTheEntityAreStillTested)
{
    // Both nodes lie more than 266 units from the door's bounds.
    AddNode(-400.0f, 0.0f);
    AddNode(400.0f, 0.0f);
    nodes_[0].type = NODE_NEGOTIATION_BEGIN;
    nodes_[1].type = NODE_NEGOTIATION_END;
    Install({{1}, {}});
    Path_DisconnectPathsForEntity(Door(0, 0.0f));
    EXPECT_EQ(CountTo(0, 1), 1);
    EXPECT_TRUE(Usable(0).empty());
}

// The pool holds 2,047 usable records: the 2,048th cut link is a drop error.
TEST_F(PathDisconnectTest, ThePoolOfDisconnectRecordsRunsOutWithADropError)
{
    AddNode(0.0f, 0.0f);
    AddNode(100.0f, 0.0f);
    Install({std::vector<int>(PATH_DISCONNECT_POOL - 1, 1), {}});
    gentity *door = Door(0, 50.0f);
    const CapturedError fits = Test_CaptureError([&] { Path_DisconnectPathsForEntity(door); });
    EXPECT_FALSE(fits.raised) << fits.message;
    EXPECT_EQ(nodes_[0].usableLinkCount, 0);
    Path_ReconnectEntityPaths(door);
    EXPECT_EQ(nodes_[0].usableLinkCount, PATH_DISCONNECT_POOL - 1);

    g_pathData = PathData{};
    g_pathData.nodes = nodes_.data();
    g_pathData.summaries = summaries_.data();
    Path_ForgetNetwork();
    Path_ResetDisconnectPool();
    g_pathData.nodeCount = 0;
    AddNode(0.0f, 0.0f);
    AddNode(100.0f, 0.0f);
    Install({std::vector<int>(PATH_DISCONNECT_POOL, 1), {}});
    const CapturedError error = Test_CaptureError([&] { Path_DisconnectPathsForEntity(door); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\x15Max number of disconnected paths exceeded");
}

// A link already cut 255 times raises the script error before a record is
// taken for it: reconnecting the entity leaves its count alone.
TEST_F(PathDisconnectTest, ALinkCutTwoHundredAndFiftyFiveTimesIsRefusedBeforeARecordIsQueued)
{
    AddNode(0.0f, 0.0f);
    AddNode(100.0f, 0.0f);
    Install({{1}, {}});
    nodes_[0].links[0].disconnectCount = 255;
    nodes_[0].usableLinkCount = 0;
    gentity *door = Door(0, 50.0f);
    const CapturedError error = Test_CaptureError([&] { Path_DisconnectPathsForEntity(door); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("too many disconnects on a single path link (overflow on disconnect count)"),
              std::string::npos)
        << error.message;
    EXPECT_EQ(nodes_[0].links[0].disconnectCount, 255);
    Path_ReconnectEntityPaths(door);
    EXPECT_EQ(nodes_[0].links[0].disconnectCount, 255);
    EXPECT_EQ(nodes_[0].usableLinkCount, 0);
}
}  // namespace
