// Bad places on a three-node line A - B - C: the link counts an arc adds and
// removes, expiry one update after the flag, the allocation's messages, a
// full table and the warnings that make an actor inside flee.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_calls.h"

#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/print_capture.h"
#include "universal/dvar.h"

namespace
{
class BadPlaceTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        level.time = 10000;
        savedData_ = g_pathData;
        savedScriptCount_ = g_scriptNodeCount;
        nodes_.assign(3, pathnode{});
        summaries_.assign(3, PathNodeSummary{});
        links_.assign(4, PathLink{});
        for (int i = 0; i < 3; i++)
        {
            nodes_[i].origin[0] = summaries_[i].origin[0] = 100.0f * static_cast<float>(i);
            nodes_[i].overlapNodes[0] = nodes_[i].overlapNodes[1] = -1;
            summaries_[i].typeBits = 1u << NODE_PATHNODE;
        }
        // A -> B, B -> A, B -> C, C -> B.
        links_[0].nodeNum = 1;
        links_[1].nodeNum = 0;
        links_[2].nodeNum = 2;
        links_[3].nodeNum = 1;
        nodes_[0].links = &links_[0];
        nodes_[0].totalLinkCount = 1;
        nodes_[1].links = &links_[1];
        nodes_[1].totalLinkCount = 2;
        nodes_[2].links = &links_[3];
        nodes_[2].totalLinkCount = 1;
        g_pathData = PathData{};
        g_pathData.nodes = nodes_.data();
        g_pathData.summaries = summaries_.data();
        g_pathData.nodeCount = 3;
        g_scriptNodeCount = 3;
        Sentient_ClearPool();
        Actor_ResetAll();
        BadPlace_Init();
        Dvar_AssignBool(ai_enableBadPlaces, true);
    }
    void TearDown() override
    {
        BadPlace_Init();
        Actor_ResetAll();
        Sentient_ClearPool();
        g_pathData = savedData_;
        g_scriptNodeCount = savedScriptCount_;
        GameCoreTest::TearDown();
    }

    // Counts of team 1 on A->B, B->A, B->C, C->B.
    std::vector<int> Counts() const
    {
        std::vector<int> out;
        for (const PathLink &link : links_)
            out.push_back(link.badPlaceCount[1]);
        return out;
    }

    static BadPlaceArc Circle(float x, float radius = 50.0f)
    {
        return BadPlaceArc{{x, 0.0f, 0.0f}, radius, 50.0f, 0.0f, 360.0f};
    }

    PathData savedData_{};
    uint32_t savedScriptCount_ = 0;
    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
    std::vector<PathLink> links_;
};

const std::vector<int> kOnlyIntoC = {0, 0, 1, 0};
const std::vector<int> kNone = {0, 0, 0, 0};

TEST_F(BadPlaceTest, TheDebugDisplayShowsBoundsACylinderOrAnArcOnlyWhileAsked)
{
    BadPlace_CreateArc(0, 1000, 0x2, Circle(200.0f, 40.0f));
    BadPlace_CreateArc(0, 1000, 0x2, BadPlaceArc{{0.0f, 0.0f, 0.0f}, 40.0f, 50.0f, 0.0f, 90.0f});
    BadPlace_CreateLimitedArc(0, 1000, 0x2, BadPlaceArc{{0.0f, 0.0f, 0.0f}, 0.0f, 50.0f, 0.0f, 360.0f});
    gentity *volume = &g_entities[80];
    volume->r.inUse = 1;
    BadPlace_CreateVolume(0, 1000, 0x2, volume);
    float radius = -1.0f;
    Dvar_AssignBool(ai_showBadPlaces, false);
    EXPECT_EQ(BadPlace_DebugDraw(0, &radius), BADPLACE_DRAW_NONE);

    Dvar_AssignBool(ai_showBadPlaces, true);
    EXPECT_EQ(BadPlace_DebugDraw(0, &radius), BADPLACE_DRAW_CYLINDER);
    EXPECT_FLOAT_EQ(radius, 40.0f);
    EXPECT_EQ(BadPlace_DebugDraw(1, &radius), BADPLACE_DRAW_ARC);
    EXPECT_FLOAT_EQ(radius, 40.0f);
    // A zero radius is drawn at the distance its warning event reaches.
    EXPECT_EQ(BadPlace_DebugDraw(2, &radius), BADPLACE_DRAW_CYLINDER);
    EXPECT_FLOAT_EQ(radius, Dvar_GetFloat(ai_eventDistBadPlace));
    EXPECT_EQ(BadPlace_DebugDraw(3, &radius), BADPLACE_DRAW_BOUNDS);
    EXPECT_EQ(BadPlace_DebugDraw(4, &radius), BADPLACE_DRAW_NONE);  // free
    EXPECT_EQ(BadPlace_DebugDraw(-1, &radius), BADPLACE_DRAW_NONE);
    Dvar_AssignBool(ai_showBadPlaces, false);
}

TEST_F(BadPlaceTest, AnArcCountsTheLinksIntoItUntilItExpires)
{
    BadPlace_CreateArc(0, 1000, 0x2, Circle(200.0f));
    EXPECT_EQ(Counts(), kOnlyIntoC);
    EXPECT_EQ(links_[2].badPlaceCount[0], 0);  // team 0 is not flagged

    level.time += 1000;
    BadPlace_Update();  // flags it
    EXPECT_EQ(Counts(), kOnlyIntoC);
    BadPlace_Update();  // removes it
    EXPECT_EQ(Counts(), kNone);
    EXPECT_EQ(BadPlace_Slot(0)->type, BADPLACE_FREE);
}

TEST_F(BadPlaceTest, AnArcAcrossALinkCountsItOnlyWhenTheLinkCutsTheArc)
{
    // A quarter arc at B facing +y: the A -> B link ends inside; a circle
    // between A and B cuts the link from A without either end inside.
    BadPlace_CreateArc(0, 1000, 0x2, BadPlaceArc{{50.0f, 0.0f, 0.0f}, 20.0f, 50.0f, 0.0f, 360.0f});
    EXPECT_EQ(Counts(), (std::vector<int>{1, 1, 0, 0}));
    BadPlace_RemoveByIndex(0);
    BadPlace_Update();
    EXPECT_EQ(Counts(), kNone);
}

// Of a link inside an arc only the direction towards the arc's centre of
// area counts.  A quarter arc of radius 200 at x = 31 facing +x has it at
// 31 + 200 sin(45) / 90 x 240 / pi = 151.04 along its axis: just nearer C
// (x = 200) than B (x = 100), so B -> C counts and C -> B does not.
TEST_F(BadPlaceTest, APartialArcCountsTheLinksTowardsItsCentreOfArea)
{
    BadPlace_CreateArc(0, 1000, 0x2, BadPlaceArc{{31.0f, 0.0f, 0.0f}, 200.0f, 50.0f, 315.0f, 45.0f});
    const std::vector<int> counts = Counts();
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[3], 0);
    // Two units back the centre falls short of the middle: C -> B counts.
    BadPlace_RemoveByIndex(0);
    BadPlace_Update();
    BadPlace_CreateArc(0, 1000, 0x2, BadPlaceArc{{29.0f, 0.0f, 0.0f}, 200.0f, 50.0f, 315.0f, 45.0f});
    const std::vector<int> moved = Counts();
    EXPECT_EQ(moved[2], 0);
    EXPECT_EQ(moved[3], 1);
}

TEST_F(BadPlaceTest, CountsStopAtTheirLimits)
{
    const BadPlaceArc arc = Circle(200.0f);
    for (int i = 0; i < 300; i++)
        Path_MarkArcLinks(arc, 0x2, 1);
    EXPECT_EQ(links_[2].badPlaceCount[1], 255);
    for (int i = 0; i < 300; i++)
        Path_MarkArcLinks(arc, 0x2, -1);
    EXPECT_EQ(Counts(), kNone);
}

TEST_F(BadPlaceTest, AllocationMessagesAndNames)
{
    {
        PrintCapture capture;
        BadPlace_CreateArc(0, 100, 0x2, Circle(200.0f));
        EXPECT_NE(capture.Text().find("WARNING: A badplace was created with duration [0.10 second], which is less "
                                      "than the ping time [0.25 second]\n"),
                  std::string::npos);
        EXPECT_EQ(BadPlace_Slot(0)->endTime, level.time + 100);
    }
    const uint32_t name = Scr_InternString("smoke", 0, 0);
    BadPlace_CreateArc(name, 0, 0x2, Circle(200.0f));
    EXPECT_EQ(BadPlace_Slot(1)->endTime, 2147483647);
    // The same name again replaces the first at the next update.
    BadPlace_CreateArc(name, 0, 0x2, Circle(200.0f));
    EXPECT_EQ(links_[2].badPlaceCount[1], 3);
    BadPlace_Update();
    EXPECT_EQ(links_[2].badPlaceCount[1], 2);
    EXPECT_EQ(BadPlace_Slot(1)->type, BADPLACE_FREE);
    EXPECT_EQ(BadPlace_Slot(2)->type, BADPLACE_ARC);

    // Switched off: nothing is created.
    Dvar_AssignBool(ai_enableBadPlaces, false);
    BadPlace_CreateArc(0, 1000, 0x2, Circle(200.0f));
    EXPECT_EQ(BadPlace_Slot(1)->type, BADPLACE_FREE);
}

TEST_F(BadPlaceTest, AFullTableGivesUpTheReallyBadArcNearestItsExpiry)
{
    // 256 queued really-bad arcs; the one ending first lies over C.
    BadPlace_QueueCreate(0, 500, 0x2, Circle(200.0f));
    for (int i = 1; i < 256; i++)
        BadPlace_QueueCreate(0, 1000 + i, 0x2, Circle(5000.0f));
    BadPlace_Update();
    EXPECT_EQ(BadPlace_Slot(255)->type, BADPLACE_REALLY_BAD_ARC);
    EXPECT_EQ(Counts(), kOnlyIntoC);
    BadPlace_CreateArc(0, 2000, 0x4, Circle(200.0f));
    EXPECT_EQ(Counts(), kNone);  // the evicted arc's counts went with it
    EXPECT_EQ(links_[2].badPlaceCount[2], 1);
    EXPECT_EQ(BadPlace_Slot(0)->type, BADPLACE_ARC);

    // A table without really-bad arcs refuses.
    BadPlace_Init();
    for (int i = 0; i < 256; i++)
        BadPlace_CreateArc(0, 1000, 0x2, Circle(5000.0f));
    PrintCapture capture;
    EXPECT_EQ(BadPlace_Alloc(0, 1000), -1);
    EXPECT_NE(capture.Text().find("no free bad place slot"), std::string::npos);
}

TEST_F(BadPlaceTest, ARemovalAskedForAFreeSlotHighInTheTableIsSpentByTheNextFrame)
{
    // Slot 200 is free when its removal is asked for: the next frame drops
    // the request, so the place later created there lives on until it expires.
    BadPlace_CreateArc(0, 1000, 0x2, Circle(5000.0f));
    BadPlace_RemoveByIndex(200);
    AI_BadPlacesFrame();
    for (int i = 1; i <= 200; i++)
        BadPlace_CreateArc(0, 1000, 0x2, Circle(5000.0f));
    ASSERT_EQ(BadPlace_Slot(200)->type, BADPLACE_ARC);
    AI_BadPlacesFrame();
    EXPECT_EQ(BadPlace_Slot(200)->type, BADPLACE_ARC);
    level.time += 1000;
    AI_BadPlacesFrame();  // flags it
    AI_BadPlacesFrame();  // removes it
    EXPECT_EQ(BadPlace_Slot(200)->type, BADPLACE_FREE);
    EXPECT_EQ(BadPlace_Slot(0)->type, BADPLACE_FREE);
}

TEST_F(BadPlaceTest, ActorsInsideAreWarnedEveryQuarterSecondAndFlee)
{
    gentity *ent = G_Spawn();
    const float origin[3] = {210.0f, 5.0f, 0.0f};
    G_SetEntityOrigin(ent, origin);
    Actor *actor = TestActor_Spawn(ent);
    Sentient_SetTeam(actor->sentient, AI_TEAM_AXIS);
    actor->badplaceawareness = 1.0f;

    BadPlace_CreateArc(0, 5000, 0xF, Circle(200.0f));
    level.time += 249;
    BadPlace_Think();
    EXPECT_EQ(actor->fleeRequested, 0);
    level.time += 1;
    BadPlace_Think();
    EXPECT_EQ(actor->fleeRequested, 1);
    EXPECT_TRUE(Actor_InBadPlace(actor));
    EXPECT_TRUE(BadPlace_PointInAny(origin));

    // No awareness: the request is never taken.
    actor->fleeRequested = 0;
    actor->badplaceawareness = 0.0f;
    level.time += 250;
    BadPlace_Think();
    EXPECT_EQ(actor->fleeRequested, 0);
}
}  // namespace

namespace
{
// Bad places are made from script methods: the refusal is a script error of
// the calling script.
class BadPlaceScriptTest : public ScriptCallTest
{
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        BadPlace_Init();
        g_scriptCallBuiltins["anonymousforever"] = [] { BadPlace_Alloc(0, 0); };
        g_scriptCallBuiltins["anonymousbrief"] = [] { BadPlace_Alloc(0, 100); };
    }
    void TearDown() override
    {
        BadPlace_Init();
        ScriptCallTest::TearDown();
    }
};

TEST_F(BadPlaceScriptTest, AnAnonymousBadPlaceNeedsADuration)
{
    Mount("aibadplace");
    const std::vector<ScriptCallCase> cases = {
        {"anonymousforever(); log(1);", nullptr, "anonymous bad places must have a duration"},
        {"anonymousbrief(); log(1);", "i 1"},
    };
    Compile(cases);
    RunAll(cases);
}
}  // namespace
