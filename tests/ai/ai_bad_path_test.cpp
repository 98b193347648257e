// A goal search that finds nothing tells the actor's script "bad_path" with
// the actor's origin, at most once every 500 ms.
#include "tests/game/g_script_calls.h"

#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"

#include <memory>
#include <vector>

namespace
{
constexpr int kActorEnt = 12;

class BadPathTest : public ScriptCallTest
{
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        // One node far from the actor: no node is near enough to start from.
        nodes_.assign(4, pathnode{});
        summaries_.assign(4, PathNodeSummary{});
        nodes_[0].origin[0] = summaries_[0].origin[0] = 100.0f;
        nodes_[0].overlapNodes[0] = nodes_[0].overlapNodes[1] = -1;
        summaries_[0].typeBits = 1u << NODE_PATHNODE;
        g_pathData = PathData{};
        g_pathData.nodes = nodes_.data();
        g_pathData.summaries = summaries_.data();
        g_pathData.nodeCount = 1;
        Sentient_ClearPool();
        Actor_ResetAll();
        gentity *ent = Entity(kActorEnt);
        ent->r.currentOrigin[0] = 5000.0f;
        ent->r.currentOrigin[1] = 2.5f;
        ent->r.currentOrigin[2] = -3.0f;
        actor_ = TestActor_Spawn(ent);
        s_actor = actor_;
        level.time = 10000;
        g_scriptCallBuiltins["failgoal"] = [] { Actor_FindPathToGoalNode(s_actor, &g_pathData.nodes[0]); };
        g_scriptCallBuiltins["later"] = [] { level.time += Scr_ArgInt(0, 0); };
    }
    void TearDown() override
    {
        Actor_ResetAll();
        Sentient_ClearPool();
        g_pathData = PathData{};
        ScriptCallTest::TearDown();
    }

    static inline Actor *s_actor = nullptr;
    Actor *actor_ = nullptr;
    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
};

TEST_F(BadPathTest, AFailedGoalSearchNotifiesBadPathWithTheOriginAtMostEveryHalfSecond)
{
    Mount("aibadpath");
    const std::vector<ScriptCallCase> cases = {
        {"e = testent(12); e thread watch(); log(1);", "i 1"},
        {"failgoal(); failgoal(); log(1);", "i 1"},
        {"later(499); failgoal(); log(1);", "i 1"},
        {"later(1); failgoal(); log(1);", "i 1"},
    };
    Compile(cases, "watch() { for (;;) { self waittill(\"bad_path\", where); log(where); } }\n");
    // What the watcher logged once the woken threads have run.
    const auto watched = [&](size_t i) {
        EXPECT_FALSE(Run(i).raised);
        g_scriptCallLog.clear();
        Scr_RunWaitingThreads(0);
        return ScriptCall_Join(g_scriptCallLog);
    };
    EXPECT_EQ(watched(0), "");
    EXPECT_TRUE(ScriptCall_Matches("v 5000 2.5 -3", watched(1)));  // the second search is within 500 ms
    EXPECT_EQ(watched(2), "");                                     // 499 ms later: still quiet
    EXPECT_TRUE(ScriptCall_Matches("v 5000 2.5 -3", watched(3)));  // 500 ms later: reported again
}
}  // namespace
