// The path-node built-ins of the game's function table, run by level
// scripts over three nodes.
#include "tests/game/g_script_calls.h"

#include "ai/ai_local.h"

#include <vector>

namespace
{
class ScriptPathnodesTest : public ScriptCallTest
{
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        nodes_.assign(8, pathnode{});
        summaries_.assign(8, PathNodeSummary{});
        Fill();
    }
    void TearDown() override
    {
        g_pathData = PathData{};
        g_scriptNodeCount = 0;
        ScriptCallTest::TearDown();
    }

    // Node 0 "alpha" at (1, 2, 3); nodes 1 and 2 both "shared".
    void Fill()
    {
        for (pathnode &node : nodes_)
            node = pathnode{};
        nodes_[0].targetname = static_cast<uint16_t>(Scr_InternString("alpha", 1, 0));
        nodes_[0].origin[0] = 1.0f;
        nodes_[0].origin[1] = 2.0f;
        nodes_[0].origin[2] = 3.0f;
        nodes_[0].type = NODE_PATHNODE;
        for (int i = 1; i < 3; i++)
        {
            nodes_[i].targetname = static_cast<uint16_t>(Scr_InternString("shared", 1, 0));
            nodes_[i].type = NODE_COVER_LEFT;
        }
        g_pathData = PathData{};
        g_pathData.nodes = nodes_.data();
        g_pathData.summaries = summaries_.data();
        g_pathData.nodeCount = 3;
        g_scriptNodeCount = 3;
    }

    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
};

TEST_F(ScriptPathnodesTest, NodesAreFoundByTheirStringFields)
{
    Mount("gnodes");
    const std::vector<ScriptCallCase> cases = {
        {"getallnodes().size", "i 3"},
        {"n = getnode(\"alpha\", \"targetname\"); log(n == getallnodes()[0]);", "i 1"},
        {"getnode(\"shared\", \"targetname\").type", nullptr, "getnode used with more than one node"},
        {"getnodearray(\"shared\", \"targetname\").size", "i 2"},
        {"getnodearray(\"nobody\", \"targetname\").size", "i 0"},
        {"getnode(\"alpha\", \"nosuchkey\")", "undefined"},
        {"getnodearray(\"alpha\", \"nosuchkey\")", nullptr, "key 'nosuchkey' does not internally belong to nodes"},
        {"getnode(\"1\", \"origin\")", nullptr, "key is not internally a string"},
    };
    Compile(cases);
    RunAll(cases, [this] { Fill(); });
}
}  // namespace
