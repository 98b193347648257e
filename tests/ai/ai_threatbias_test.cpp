// The threat-bias accessors, the no-threat and stale-knowledge tests and
// the accuracy over the distance to a player.
#include "tests/game/g_core_fixture.h"

#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"

#include <gtest/gtest.h>

#include "universal/dvar.h"

namespace
{
// These tests check how the AI judges a threat: accuracy over distance, the bias between two
// groups, and how long knowledge of a sentient stays fresh. Each one starts at level time 10,000
// with empty sentient and actor pools and a fresh bias table, set up after the base fixture and
// emptied before it tears down. The bias test needs just two bare sentients, while the staleness
// test binds an actor to a spawned entity.
class ThreatHelperTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        level.time = 10000;
        Sentient_ClearPool();
        Actor_ResetAll();
        ThreatBias_Init();
    }
    void TearDown() override
    {
        Actor_ResetAll();
        Sentient_ClearPool();
        GameCoreTest::TearDown();
    }
};

TEST_F(ThreatHelperTest, AccuracyFollowsTheDistanceToThePlayer)
{
    // Defaults: near 0.5 up to 800, far 0.1 from 2000.
    const struct
    {
        float distance, expected;
    } cases[] = {{0.0f, 2.5f}, {800.0f, 2.5f}, {1400.0f, 1.5f}, {2000.0f, 0.5f}, {5000.0f, 0.5f}};
    // Between the two ranges the accuracy is blended linearly: 1400 is halfway from 800 to 2000,
    // giving 0.3. The expected values are five times the accuracy, so 1.5.
    for (const auto &c : cases)
        EXPECT_NEAR(Actor_PlayerRangeAccuracy(c.distance), c.expected, 1e-5f) << c.distance;
    Dvar_AssignFloat(ai_playerFarAccuracy, 0.5f);
    EXPECT_NEAR(Actor_PlayerRangeAccuracy(1400.0f), 2.5f, 1e-5f);
    // The dvar is global and neither override above resets it, so the default is put back here.
    Dvar_AssignFloat(ai_playerFarAccuracy, 0.1f);
}

TEST_F(ThreatHelperTest, TheBiasTableAndTheNoThreatTest)
{
    Sentient *judge = Sentient_Alloc();
    Sentient *other = Sentient_Alloc();
    judge->threatbiasgroup = 1;
    other->threatbiasgroup = 2;
    EXPECT_FALSE(Sentient_IgnoresAsThreat(judge, other));
    // The threat's group comes first and the judge's second, and the pair has a direction: group 1
    // now ignores group 2, but not the reverse.
    ThreatBias_SetNeverThreat(2, 1);
    EXPECT_EQ(ThreatBias_Get(2, 1), static_cast<int32_t>(0x80000000));
    EXPECT_TRUE(Sentient_IgnoresAsThreat(judge, other));
    EXPECT_FALSE(Sentient_IgnoresAsThreat(other, judge));
    ThreatBias_Set(2, 1, 300);
    EXPECT_EQ(ThreatBias_Get(2, 1), 300);
    EXPECT_FALSE(Sentient_IgnoresAsThreat(judge, other));
    // This flag wins even though the bias of the pair is an ordinary 300 again.
    other->ignoreme = 1;
    EXPECT_TRUE(Sentient_IgnoresAsThreat(judge, other));
    EXPECT_EQ(ThreatBias_FindGroup(Scr_InternString("nosuchgroup", 0, 0)), -1);
}

TEST_F(ThreatHelperTest, KnowledgeGoesStaleAfterTwoSeconds)
{
    gentity *ent = G_Spawn();
    Actor *actor = TestActor_Spawn(ent);
    Sentient *seen = Sentient_Alloc();
    SentientInfo *info = Actor_SentientInfo(actor, seen);
    ASSERT_NE(info, nullptr);
    info->lastKnownTime = 0;
    EXPECT_TRUE(Actor_KnowledgeStale(actor, seen));
    // The limit itself counts as stale: an age of 1999 is still fresh, 2000 is not.
    info->lastKnownTime = level.time - 1999;
    EXPECT_FALSE(Actor_KnowledgeStale(actor, seen));
    info->lastKnownTime = level.time - 2000;
    EXPECT_TRUE(Actor_KnowledgeStale(actor, seen));

    actor->potentialThreat.valid = 1;
    actor->potentialThreat.direction[0] = 0.6f;
    actor->potentialThreat.direction[1] = 0.8f;
    float direction[2] = {};
    EXPECT_TRUE(Actor_GetPotentialThreat(actor, direction));
    EXPECT_FLOAT_EQ(direction[1], 0.8f);
    Actor_ClearPotentialThreat(actor);
    EXPECT_FALSE(Actor_GetPotentialThreat(actor, direction));
}
}  // namespace
