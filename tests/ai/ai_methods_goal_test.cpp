// Level scripts drive one dog beside one player in a flat room through the
// goal, volume, enemy, entity-target, threat, flashbang, species, knockback,
// owner and aim methods, with good and bad arguments; a freed entity leaves
// the event listeners and a dead player is forgotten by the actors.
#include "tests/game/g_script_calls.h"

#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/print_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/dvar.h"

namespace
{
constexpr int kPlayer = 0;
constexpr int kDog = 12;
constexpr int kVolume = 20;  // a box 128 across in x, 64 in y, around the origin
constexpr int kThing = 21;   // a plain entity

std::vector<std::pair<int, std::string>> *g_notified;

void RecordNotify(gentity *ent, const char *name, gentity *, const float *)
{
    g_notified->push_back({ent->s.number, name});
}

class GoalMethodsTest : public ScriptCallTest
{
protected:
    void SetUp() override
    {
        ScriptCallTest::SetUp();
        Mount("aigoalm");
        mod_.Write("maps/mp/aigoalm.mapbsp", TestBsp_BoxRoomFileText());
        LoadClipMap("maps/mp/aigoalm.mapbsp");
        savedSenses_ = g_aiSenses;
        g_notified = &notified_;
        g_aiSenses.notify = RecordNotify;
        Dvar_AssignIntByName("developer", 1);
        Fill();
    }
    void TearDown() override
    {
        g_aiSenses = savedSenses_;
        g_notified = nullptr;
        Dvar_AssignIntByName("developer", 0);
        Actor_ResetAll();
        Sentient_ClearPool();
        g_pathData = PathData{};
        g_scriptNodeCount = 0;
        UnlinkAllEntities();
        CM_ResetClipMap();
        ScriptCallTest::TearDown();
    }

    // The world every case starts from (a script error's recovery takes the
    // game's arrays away, so it is built again after one).
    void Fill()
    {
        ScriptRows_RestoreEntityArrays();
        EntHandle_InitRegistry();
        level.time = 20000;
        TestLevel_ClearAI();
        notified_.clear();

        // Node 0 is linked to node 1 (inside the volume); node 2 has no
        // links; node 3 has none either but is not meant to be linked.
        nodes_.assign(4, pathnode{});
        summaries_.assign(4, PathNodeSummary{});
        links_.assign(2, PathLink{});
        const float xs[4] = {200.0f, 30.0f, -200.0f, -300.0f};
        for (int i = 0; i < 4; i++)
        {
            nodes_[i].type = NODE_PATHNODE;
            nodes_[i].origin[0] = summaries_[i].origin[0] = xs[i];
            nodes_[i].origin[1] = summaries_[i].origin[1] = 8.0f;
            nodes_[i].overlapNodes[0] = nodes_[i].overlapNodes[1] = -1;
            summaries_[i].typeBits = 1u << NODE_PATHNODE;
        }
        links_[0].nodeNum = 1;
        links_[1].nodeNum = 0;
        nodes_[0].links = &links_[0];
        nodes_[0].totalLinkCount = 1;
        nodes_[1].links = &links_[1];
        nodes_[1].totalLinkCount = 1;
        nodes_[3].spawnflags = PNF_DONTLINK;
        g_pathData = PathData{};
        g_pathData.nodes = nodes_.data();
        g_pathData.summaries = summaries_.data();
        g_pathData.nodeCount = 4;
        g_scriptNodeCount = 4;

        for (int n : {kPlayer, kDog, kVolume, kThing})
            g_entities[n] = gentity{};

        // The dog stands at the origin on the room's floor, on the axis team.
        gentity *dog = Entity(kDog);
        for (int k = 0; k < 3; k++)
        {
            dog->r.mins[k] = k == 2 ? 0.0f : -15.0f;
            dog->r.maxs[k] = k == 2 ? 72.0f : 15.0f;
        }
        dog->health = 100;
        actor_ = TestActor_Spawn(dog);
        Sentient_SetTeam(actor_->sentient, AI_TEAM_AXIS);

        // The player stands 100 units east, on the allies.
        gentity *player = PlayingPlayer(kPlayer);
        StandOnFloor(player->client->ps, 100.0f, 0.0f, 180.0f, 0.0f);
        const float at[3] = {100.0f, 0.0f, 0.0f};
        G_SetEntityOrigin(player, at);
        player->sentient = Sentient_Alloc();
        player->sentient->ent = player;
        Sentient_SetTeam(player->sentient, AI_TEAM_ALLIES);

        gentity *volume = Entity(kVolume);
        const float mins[3] = {-64.0f, -32.0f, -50.0f}, maxs[3] = {64.0f, 32.0f, 100.0f};
        for (int k = 0; k < 3; k++)
        {
            volume->r.mins[k] = mins[k];
            volume->r.maxs[k] = maxs[k];
        }
        volume->r.contents = 0x40000000;
        Entity(kThing);
    }

    // Compiles the cases, then runs each with the check that follows it.
    using Check = std::function<void()>;
    void RunSteps(const std::vector<std::pair<ScriptCallCase, Check>> &steps)
    {
        std::vector<ScriptCallCase> cases;
        for (const auto &step : steps)
            cases.push_back(step.first);
        Compile(cases);
        for (size_t i = 0; i < steps.size(); i++)
        {
            const ScriptCallCase &c = steps[i].first;
            const CapturedError error = Run(i);
            const std::string logged = ScriptCall_Join(g_scriptCallLog);
            if (c.error)
            {
                EXPECT_TRUE(error.raised) << c.code << " logged " << logged;
                EXPECT_NE(error.message.find(c.error), std::string::npos) << c.code << ": " << error.message;
                Fill();
                continue;
            }
            EXPECT_FALSE(error.raised) << c.code << ": " << error.message;
            EXPECT_TRUE(ScriptCall_Matches(c.expected, logged)) << c.code << " logged " << logged;
            if (steps[i].second)
            {
                SCOPED_TRACE(c.code);
                steps[i].second();
            }
        }
    }

    // Lets the dog know where the player was, the given time ago.
    void KnowPlayerAt(float x, float y, float z, int age)
    {
        SentientInfo *info = Actor_SentientInfo(actor_, g_entities[kPlayer].sentient);
        info->lastKnownTime = level.time - age;
        info->lastKnownPos[0] = x;
        info->lastKnownPos[1] = y;
        info->lastKnownPos[2] = z;
    }

    bool Notified(const char *name) const
    {
        for (const auto &n : notified_)
        {
            if (n.first == kDog && n.second == name)
                return true;
        }
        return false;
    }

    Actor *actor_ = nullptr;
    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
    std::vector<PathLink> links_;
    std::vector<std::pair<int, std::string>> notified_;
    AISenseServices savedSenses_{};
};

// Every method of the family refuses a player and a plain entity before it
// reads an argument.
TEST_F(GoalMethodsTest, EveryMethodOnAPlayerOrAPlainEntityIsNotAnActor)
{
    const char *const methods[] = {
        "setgoalnode",
        "setgoalpos",
        "setgoalentity",
        "setgoalvolume",
        "getgoalvolume",
        "cleargoalvolume",
        "setfixednodesafevolume",
        "getfixednodesafevolume",
        "clearfixednodesafevolume",
        "isingoal",
        "setruntopos",
        "nearnode",
        "clearenemy",
        "setentitytarget",
        "clearentitytarget",
        "setpotentialthreat",
        "clearpotentialthreat",
        "setflashbangimmunity",
        "setflashbanged",
        "getflashbangedstrength",
        "isknownenemyinradius",
        "isknownenemyinvolume",
        "settalktospecies",
        "knockback",
        "setentityowner",
        "clearentityowner",
        "setaimanimweights",
    };
    std::vector<std::string> codes;
    for (const char *method : methods)
    {
        for (int ent : {kPlayer, kThing})
            codes.push_back("testent(" + std::to_string(ent) + ") " + method + "(); log(1);");
    }
    std::vector<ScriptCallCase> cases;
    for (const std::string &code : codes)
        cases.push_back({code.c_str(), nullptr, "not an actor"});
    // The table finds every one of them on a dog.
    cases.push_back({"testent(12) cleargoalvolume(); testent(12) clearentityowner(); log(1);", "i 1"});
    Compile(cases);
    RunAll(cases, [this] { Fill(); });
}

TEST_F(GoalMethodsTest, GoalPositionsNodesEntitiesAndVolumes)
{
    const auto resetFlagsSet = [this] {
        actor_->keepclaimednode = actor_->keepclaimednodeingoal = 1;
        actor_->runToPosValid = 1;
        actor_->requestarrivalnotify = 1;
    };
    const auto resetFlagsClear = [this] {
        EXPECT_EQ(actor_->keepclaimednode, 0);
        EXPECT_EQ(actor_->keepclaimednodeingoal, 0);
        EXPECT_EQ(actor_->runToPosValid, 0);
        EXPECT_EQ(actor_->requestarrivalnotify, 0);
    };
    const AIGoal &goal = actor_->scriptGoal;
    RunSteps({
        // A position with angles, without a volume: the result is 0.
        {{"testent(12) setgoalpos((10, 20, 0), (0, 90, 0))", "i 0"},
         [&] {
             ExpectVec3Near(goal.pos, 10.0f, 20.0f, 0.0f, "pos");
             ExpectVec3Near(goal.angles, 0.0f, 90.0f, 0.0f, "angles");
             resetFlagsClear();
             resetFlagsSet();
         }},
        {{"testent(12) getgoalvolume()", "undefined"}, nullptr},
        // The goal lies in the box: the volume is taken and the flags reset.
        {{"d = testent(12); d setgoalvolume(testent(20)); log(d getgoalvolume() == testent(20));", "i 1"},
         [&] {
             EXPECT_EQ(goal.volume, &g_entities[kVolume]);
             resetFlagsClear();
         }},
        // A point in the volume keeps it (result 1); without angles they are zero.
        {{"testent(12) setgoalpos((-50, -20, 10))", "i 1"},
         [&] {
             EXPECT_EQ(goal.volume, &g_entities[kVolume]);
             ExpectVec3Near(goal.angles, 0.0f, 0.0f, 0.0f, "angles");
         }},
        // A point outside drops it.
        {{"testent(12) setgoalpos((500, 0, 0))", "i 0"}, [&] { EXPECT_EQ(goal.volume, nullptr); }},
        {{"d = testent(12); d setgoalpos((500, 0, 0)); d setgoalvolume(testent(20)); log(1);", nullptr,
          "cannot set goal volume which does not contain goal position (goal pt 500.000000, 0.000000, 0.000000)"},
         nullptr},
        {{"d = testent(12); d setgoalvolume(testent(20)); d cleargoalvolume(); log(d getgoalvolume());", "undefined"},
         [&] { EXPECT_EQ(goal.volume, nullptr); }},
        // A goal entity clears the node and the volume and forbids a volume.
        // A node in the volume keeps it.
        {{"d = testent(12); d setgoalpos((0, 0, 0)); d setgoalvolume(testent(20));"
          "log(d setgoalnode(getallnodes()[1]));",
          "i 1"},
         [&] {
             EXPECT_EQ(goal.node, &nodes_[1]);
             EXPECT_EQ(goal.volume, &g_entities[kVolume]);
         }},
        {{"testent(12) setgoalentity(testent(21)); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(EntHandle_Target(actor_->goalEntity), &g_entities[kThing]);
             EXPECT_EQ(goal.node, nullptr);
             EXPECT_EQ(goal.volume, nullptr);
         }},
        {{"d = testent(12); d setgoalentity(testent(21)); d setgoalvolume(testent(20)); log(1);", nullptr,
          "cannot set goal volume when a goal entity is set"},
         nullptr},
        // A new position lets go of the goal entity.
        {{"d = testent(12); d setgoalentity(testent(21)); d setgoalpos((1, 2, 3)); log(1);", "i 1"},
         [&] { EXPECT_EQ(EntHandle_Target(actor_->goalEntity), nullptr); }},
        {{"testent(12) setgoalentity(5)", nullptr, "not an entity"}, nullptr},
    });
}

TEST_F(GoalMethodsTest, AGoalNodeWithoutLinksIsReportedUnlessItIsNotMeantToBeLinked)
{
    Compile({
        {"testent(12) setgoalnode(getallnodes()[0])", "i 0"},
        {"testent(12) setgoalnode(getallnodes()[2])", "i 0"},
        {"testent(12) setgoalnode(getallnodes()[3])", "i 0"},
        {"testent(12) setgoalnode(testent(21))", nullptr, "not a pathnode"},
    });
    const char *const warning = "does not have any path links";
    std::string printed;
    actor_->scriptGoal.angles[1] = 45.0f;
    ASSERT_FALSE(Run(0, &printed).raised);
    EXPECT_EQ(printed.find(warning), std::string::npos);
    EXPECT_EQ(actor_->scriptGoal.node, &nodes_[0]);
    ExpectVec3Near(actor_->scriptGoal.pos, 200.0f, 8.0f, 0.0f, "pos");
    ExpectVec3Near(actor_->scriptGoal.angles, 0.0f, 0.0f, 0.0f, "angles");

    ASSERT_FALSE(Run(1, &printed).raised);
    EXPECT_NE(printed.find("AI 12's goal node at (-200, 8, 0) does not have any path links\n"), std::string::npos)
        << printed;
    EXPECT_EQ(actor_->scriptGoal.node, &nodes_[2]);

    ASSERT_FALSE(Run(2, &printed).raised);
    EXPECT_EQ(printed.find(warning), std::string::npos);

    const CapturedError error = Run(3);
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("not a pathnode"), std::string::npos) << error.message;
}

// The active goal is 4 units wide and 80 high around the origin.
TEST_F(GoalMethodsTest, IsInGoalTakesExactlyOnePoint)
{
    const std::vector<ScriptCallCase> cases = {
        {"testent(12) isingoal((3, 0, 79))", "i 1"},
        {"testent(12) isingoal((5, 0, 0))", "i 0"},
        {"testent(12) isingoal((0, 0, -81))", "i 0"},
        {"testent(12) isingoal()", nullptr, "illegal call to isingoal()"},
        {"testent(12) isingoal((0, 0, 0), (0, 0, 0))", nullptr, "illegal call to isingoal()"},
    };
    Compile(cases);
    RunAll(cases, [this] { Fill(); });
}

TEST_F(GoalMethodsTest, ARunToPositionNotifiesGoalChangedOnlyWhenItChanges)
{
    const auto count = [this] {
        int n = 0;
        for (const auto &entry : notified_)
            n += entry.first == kDog && entry.second == "goal_changed";
        return n;
    };
    RunSteps({
        {{"testent(12) setruntopos((64, 0, 0)); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(count(), 1);
             EXPECT_EQ(actor_->runToPosValid, 1);
             ExpectVec3Near(actor_->runToPos, 64.0f, 0.0f, 0.0f, "run-to");
         }},
        {{"testent(12) setruntopos((64, 0, 0)); log(1);", "i 1"}, [&] { EXPECT_EQ(count(), 1); }},
        {{"testent(12) setruntopos((64, 1, 0)); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(count(), 2);
             ExpectVec3Near(actor_->runToPos, 64.0f, 1.0f, 0.0f, "run-to");
         }},
        // A new goal invalidates it: the same point is news again.
        {{"d = testent(12); d setgoalpos((0, 0, 0)); d setruntopos((64, 1, 0)); log(1);", "i 1"},
         [&] { EXPECT_EQ(count(), 3); }},
        {{"testent(12) setruntopos()", nullptr, "parameter 1 does not exist"}, nullptr},
    });
}

// The dog stands at the origin; node 0 is moved around it.
TEST_F(GoalMethodsTest, NearNodeIsTheNodesStandingBox)
{
    struct Case
    {
        float x, y, z;
        int expected;
    } table[] = {
        {0.0f, 0.0f, 0.0f, 1}, {15.9f, -15.9f, 0.0f, 1}, {16.0f, 0.0f, 0.0f, 0},  {0.0f, -16.0f, 0.0f, 0},
        {0.0f, 0.0f, 0.9f, 1}, {0.0f, 0.0f, 1.0f, 0},    {0.0f, 0.0f, -72.9f, 1}, {0.0f, 0.0f, -73.0f, 0},
    };
    Compile({{"testent(12) nearnode(getallnodes()[0])", "in i 0 2"},
             {"testent(12) nearnode((0, 0, 0))", nullptr, "not a pathnode"}});
    for (const Case &c : table)
    {
        nodes_[0].origin[0] = c.x;
        nodes_[0].origin[1] = c.y;
        nodes_[0].origin[2] = c.z;
        ASSERT_FALSE(Run(0).raised);
        EXPECT_EQ(ScriptCall_Join(g_scriptCallLog), "i " + std::to_string(c.expected))
            << c.x << " " << c.y << " " << c.z;
    }
    EXPECT_TRUE(Run(1).raised);
}

TEST_F(GoalMethodsTest, TheFixedNodeSafeVolumeKeepsItsHorizontalRadiusSquared)
{
    RunSteps({
        {{"testent(12) getfixednodesafevolume()", "undefined"}, nullptr},
        {{"d = testent(12); d setfixednodesafevolume(testent(20)); log(d getfixednodesafevolume() == testent(20));",
          "i 1"},
         [&] { EXPECT_FLOAT_EQ(actor_->fixedNodeSafeRadiusSq, 64.0f * 64.0f + 32.0f * 32.0f); }},
        {{"d = testent(12); d setfixednodesafevolume(testent(20)); d clearfixednodesafevolume();"
          "log(d getfixednodesafevolume());",
          "undefined"},
         [&] { EXPECT_EQ(actor_->fixedNodeSafeRadiusSq, 0.0f); }},
        {{"testent(12) setfixednodesafevolume((1, 2, 3))", nullptr, "not an entity"}, nullptr},
    });
    // The larger of the two sides counts on each axis.
    g_entities[kVolume].r.mins[0] = -100.0f;
    g_entities[kVolume].r.maxs[1] = 10.0f;
    Compile({{"testent(12) setfixednodesafevolume(testent(20)); log(1);", "i 1"}});
    ASSERT_FALSE(Run(0).raised);
    EXPECT_FLOAT_EQ(actor_->fixedNodeSafeRadiusSq, 100.0f * 100.0f + 32.0f * 32.0f);
}

// Both queries answer 0 when a known enemy is there, 1 when the place is clear.
TEST_F(GoalMethodsTest, KnownEnemiesInARadiusOrAVolume)
{
    Compile({
        {"testent(12) isknownenemyinradius((0, 0, 0), 60)", "in i 0 2"},
        {"testent(12) isknownenemyinradius((0, 0, 0), 0)", "in i 0 2"},
        {"testent(12) isknownenemyinvolume(testent(20))", "in i 0 2"},
    });
    const auto answer = [&](size_t i) {
        EXPECT_FALSE(Run(i).raised);
        return ScriptCall_Join(g_scriptCallLog);
    };
    gentity &player = g_entities[kPlayer];

    // Nothing known yet.
    EXPECT_EQ(answer(0), "i 1");
    struct Case
    {
        const char *what;
        float x, y, z;
        int age;
        const char *expected;
    } radius[] = {
        {"inside", 50.0f, 10.0f, 0.0f, 100, "i 0"},   {"on the radius", 60.0f, 0.0f, 0.0f, 100, "i 0"},
        {"outside", 61.0f, 0.0f, 0.0f, 100, "i 1"},   {"80 above", 0.0f, 0.0f, 80.0f, 100, "i 0"},
        {"81 below", 0.0f, 0.0f, -81.0f, 100, "i 1"}, {"10 s old", 50.0f, 0.0f, 0.0f, 10000, "i 0"},
        {"older", 50.0f, 0.0f, 0.0f, 10001, "i 1"},
    };
    for (const Case &c : radius)
    {
        KnowPlayerAt(c.x, c.y, c.z, c.age);
        EXPECT_EQ(answer(0), c.expected) << c.what;
    }
    // Radius 0 finds nothing even on the spot.
    KnowPlayerAt(0.0f, 0.0f, 0.0f, 100);
    EXPECT_EQ(answer(1), "i 1");
    // A dead player and one of the dog's own team are no enemies.
    KnowPlayerAt(50.0f, 0.0f, 0.0f, 100);
    player.health = 0;
    EXPECT_EQ(answer(0), "i 1");
    player.health = 100;
    Sentient_SetTeam(player.sentient, AI_TEAM_AXIS);
    EXPECT_EQ(answer(0), "i 1");
    Sentient_SetTeam(player.sentient, AI_TEAM_ALLIES);
    EXPECT_EQ(answer(0), "i 0");

    // The volume needs the safe radius of the fixed-node safe volume: none
    // is set, so nothing is near enough.
    KnowPlayerAt(50.0f, 10.0f, 0.0f, 100);
    EXPECT_EQ(answer(2), "i 1");
    actor_->fixedNodeSafeRadiusSq = 64.0f * 64.0f + 32.0f * 32.0f;
    EXPECT_EQ(answer(2), "i 0");
    KnowPlayerAt(70.0f, 0.0f, 0.0f, 100);  // within the radius, outside the box
    EXPECT_EQ(answer(2), "i 1");
    actor_->fixedNodeSafeRadiusSq = 40.0f * 40.0f;
    KnowPlayerAt(50.0f, 10.0f, 0.0f, 100);  // inside the box, beyond the radius
    EXPECT_EQ(answer(2), "i 1");
}

// A second dog, of the allies, is a known sentient unless it is left out of
// the safety checks or is dying.
TEST_F(GoalMethodsTest, DogsLeftOutOfSafetyChecksOrDyingAreNoKnownEnemies)
{
    gentity *other = Entity(13);
    other->health = 100;
    Actor *dog = TestActor_Spawn(other);
    Sentient_SetTeam(dog->sentient, AI_TEAM_ALLIES);
    SentientInfo *info = Actor_SentientInfo(actor_, dog->sentient);
    info->lastKnownTime = level.time;
    info->lastKnownPos[0] = 20.0f;
    const float point[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(Actor_FindKnownSentientNear(actor_, nullptr, point, 30.0f), other);
    dog->ignoreforfixednodesafecheck = 1;
    EXPECT_EQ(Actor_FindKnownSentientNear(actor_, nullptr, point, 30.0f), nullptr);
    dog->ignoreforfixednodesafecheck = 0;
    dog->eState[0] = AIS_DEATH;
    EXPECT_EQ(Actor_FindKnownSentientNear(actor_, nullptr, point, 30.0f), nullptr);
}

TEST_F(GoalMethodsTest, EntityTargetsAndClearingTheEnemy)
{
    const auto enemy = [&] { return EntHandle_Target(actor_->sentient->enemy); };
    const auto target = [&] { return EntHandle_Target(actor_->sentient->entityTarget); };
    RunSteps({
        // Scale 2 is stored as 1, and the target is the enemy at once.
        {{"testent(12) setentitytarget(testent(21), 2); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(target(), &g_entities[kThing]);
             EXPECT_FLOAT_EQ(actor_->sentient->entityTargetThreat, 1.0f);
             EXPECT_EQ(enemy(), &g_entities[kThing]);
             EXPECT_EQ(g_entities[kDog].s.otherEntityNum, kThing);
         }},
        // Clearing it drops the enemy it became.
        {{"testent(12) clearentitytarget(); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(target(), nullptr);
             EXPECT_EQ(enemy(), nullptr);
         }},
        // Scale 0.5 only stores it; a negative scale is stored as 0.
        {{"testent(12) setentitytarget(testent(21), 0.5); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(target(), &g_entities[kThing]);
             EXPECT_FLOAT_EQ(actor_->sentient->entityTargetThreat, 0.5f);
             EXPECT_EQ(enemy(), nullptr);
         }},
        {{"testent(12) setentitytarget(testent(21), -3); log(1);", "i 1"},
         [&] { EXPECT_FLOAT_EQ(actor_->sentient->entityTargetThreat, 0.0f); }},
        // Without a scale it is 1.
        {{"testent(12) setentitytarget(testent(21)); log(1);", "i 1"},
         [&] {
             EXPECT_FLOAT_EQ(actor_->sentient->entityTargetThreat, 1.0f);
             EXPECT_EQ(enemy(), &g_entities[kThing]);
         }},
        // clearenemy drops an entity target that is the enemy.
        {{"testent(12) clearenemy(); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(enemy(), nullptr);
             EXPECT_EQ(target(), nullptr);
         }},
        {{"testent(12) setentitytarget(testent(0))", nullptr,
          "Do not use setentitytarget to set an AI or player as a target"},
         nullptr},
        {{"testent(12) setentitytarget(testent(12))", nullptr,
          "Do not use setentitytarget to set an AI or player as a target"},
         nullptr},
        {{"testent(12) setentitytarget()", nullptr, "parameter 1 does not exist"}, nullptr},
    });
}

// The player is the enemy: clearing the enemy forgets when it was last known
// and leaves an entity target that is not the enemy alone.
TEST_F(GoalMethodsTest, ClearEnemyForgetsWhenThePlayerWasLastKnown)
{
    Compile({{"d = testent(12); d setentitytarget(testent(21), 0.5); d clearenemy(); log(1);", "i 1"},
             {"d = testent(12); d clearentitytarget(); log(1);", "i 1"}});
    gentity &player = g_entities[kPlayer];
    KnowPlayerAt(100.0f, 0.0f, 0.0f, 10);
    actor_->lastOnGridTime = level.time;
    Sentient_SetEnemy(actor_->sentient, &player, 0);
    ASSERT_EQ(player.sentient->targetedBy, 1);
    ASSERT_FALSE(Run(0).raised);
    EXPECT_EQ(EntHandle_Target(actor_->sentient->enemy), nullptr);
    EXPECT_EQ(Actor_SentientInfo(actor_, player.sentient)->lastKnownTime, 0);
    EXPECT_EQ(actor_->lastOnGridTime, 0);
    EXPECT_EQ(player.sentient->targetedBy, 0);
    EXPECT_EQ(EntHandle_Target(actor_->sentient->entityTarget), &g_entities[kThing]);
    EXPECT_EQ(g_entities[kDog].s.otherEntityNum, ENTITYNUM_NONE);

    // Clearing an entity target that is not the enemy keeps the enemy.
    Sentient_SetEnemy(actor_->sentient, &player, 0);
    ASSERT_FALSE(Run(1).raised);
    EXPECT_EQ(EntHandle_Target(actor_->sentient->entityTarget), nullptr);
    EXPECT_EQ(EntHandle_Target(actor_->sentient->enemy), &player);
}

TEST_F(GoalMethodsTest, PotentialThreatsAndFlashbangsCheckTheirArgumentCounts)
{
    RunSteps({
        {{"testent(12) setpotentialthreat(90); log(1);", "i 1"},
         [&] {
             EXPECT_EQ(actor_->potentialThreat.valid, 1);
             EXPECT_NEAR(actor_->potentialThreat.direction[0], 0.0f, 1e-6f);
             EXPECT_NEAR(actor_->potentialThreat.direction[1], 1.0f, 1e-6f);
         }},
        {{"d = testent(12); d setpotentialthreat(90); d clearpotentialthreat(); log(1);", "i 1"},
         [&] { EXPECT_EQ(actor_->potentialThreat.valid, 0); }},
        {{"testent(12) setpotentialthreat()", nullptr, "illegal call to setpotentialthreat()"}, nullptr},
        {{"testent(12) setpotentialthreat(1, 2)", nullptr, "illegal call to setpotentialthreat()"}, nullptr},
        {{"testent(12) clearpotentialthreat(1)", nullptr, "illegal call to clearpotentialthreat()"}, nullptr},

        // The strength only rises while flashbanged; 1 without one.
        {{"d = testent(12); d setflashbanged(1, 0.4); d setflashbanged(1, 0.2); log(d getflashbangedstrength());",
          "f 0.4"},
         [&] { EXPECT_EQ(actor_->flashbanged, 1); }},
        {{"d = testent(12); d setflashbanged(1); log(d getflashbangedstrength());", "f 1"},
         [&] { EXPECT_EQ(actor_->flashbanged, 1); }},
        {{"d = testent(12); d setflashbanged(0); log(d getflashbangedstrength());", "f 1"},
         [&] { EXPECT_EQ(actor_->flashbanged, 0); }},
        // An immune dog is never flashbanged; the strength stays.
        {{"d = testent(12); d setflashbangimmunity(1); d setflashbanged(1, 0.5); log(d getflashbangedstrength());",
          "f 1"},
         [&] {
             EXPECT_EQ(actor_->flashbangimmunity, 1);
             EXPECT_EQ(actor_->flashbanged, 0);
         }},
        {{"testent(12) setflashbangimmunity()", nullptr, "Invalid call to setFlashbangImmunity()."}, nullptr},
        {{"testent(12) setflashbangimmunity(1, 2)", nullptr, "Invalid call to setFlashbangImmunity()."}, nullptr},
        {{"testent(12) setflashbanged()", nullptr, "Invalid call to setFlashBanged()."}, nullptr},
        {{"testent(12) setflashbanged(1, 1, 1)", nullptr, "Invalid call to setFlashBanged()."}, nullptr},
    });
}

TEST_F(GoalMethodsTest, SpeciesKnockbackOwnerAndAimWeights)
{
    gentity &dog = g_entities[kDog];
    RunSteps({
        {{"testent(12) settalktospecies(\"dog\"); log(1);", "i 1"}, [&] { EXPECT_EQ(actor_->talkToSpecies, 1u); }},
        {{"testent(12) settalktospecies(\"dog\", \"all\", \"dog\"); log(1);", "i 1"},
         [&] { EXPECT_EQ(actor_->talkToSpecies, 0xffffffffu); }},
        {{"testent(12) settalktospecies(); log(1);", "i 1"}, [&] { EXPECT_EQ(actor_->talkToSpecies, 0u); }},

        {{"testent(12) knockback(0); log(1);", "i 1"}, [&] { EXPECT_EQ(dog.flags & 8, 8); }},
        {{"testent(12) knockback(1); log(1);", "i 1"}, [&] { EXPECT_EQ(dog.flags & 8, 0); }},
        {{"testent(12) knockback(2); log(1);", "i 1"}, [&] { EXPECT_EQ(dog.flags & 8, 8); }},
        {{"testent(12) knockback()", nullptr, "parameter 1 does not exist"}, nullptr},

        {{"testent(12) setentityowner(testent(0)); log(1);", "i 1"},
         [&] { EXPECT_EQ(EntHandle_Target(actor_->sentient->script_owner), &g_entities[kPlayer]); }},
        {{"d = testent(12); d setentityowner(testent(0)); d clearentityowner(); log(1);", "i 1"},
         [&] { EXPECT_EQ(EntHandle_Target(actor_->sentient->script_owner), nullptr); }},
        {{"testent(12) setentityowner(\"me\")", nullptr, "not an entity"}, nullptr},

        {{"testent(12) setaimanimweights(0.25, -0.5); log(1);", "i 1"},
         [&] {
             EXPECT_FLOAT_EQ(dog.s.un2.animState.fAimUpDown, 0.25f);
             EXPECT_FLOAT_EQ(dog.s.un2.animState.fAimLeftRight, -0.5f);
         }},
        {{"testent(12) setaimanimweights(0.25)", nullptr, "parameter 2 does not exist"}, nullptr},
    });
}

// --- What the AI forgets -----------------------------------------------------------------

TEST_F(GoalMethodsTest, AFreedEntityLeavesTheEventListeners)
{
    gentity *listener = G_Spawn();
    gentity *other = G_Spawn();
    AI_AddEventListener(listener, "gunshot");
    AI_AddEventListener(other, "explode");
    ASSERT_EQ(AI_GetListenerCount(), 2);
    G_FreeEntity(listener);
    EXPECT_EQ(AI_GetListenerCount(), 1);
    EXPECT_EQ(AI_ListenerEntity(0), other->s.number);
    G_FreeEntity(other);
    EXPECT_EQ(AI_GetListenerCount(), 0);
}

TEST_F(GoalMethodsTest, ADeadPlayerIsForgottenByTheActors)
{
    gentity &player = g_entities[kPlayer];
    KnowPlayerAt(100.0f, 0.0f, 0.0f, 10);
    Actor_SentientInfo(actor_, player.sentient)->visible = 1;
    Sentient_SetEnemy(actor_->sentient, &player, 0);
    actor_->lastenemysightposvalid = 1;
    ASSERT_EQ(player.sentient->targetedBy, 1);
    notified_.clear();

    Sentient_PlayerDied(&player);
    const SentientInfo *info = Actor_SentientInfo(actor_, player.sentient);
    EXPECT_EQ(info->lastKnownTime, 0);
    EXPECT_EQ(info->visible, 0);
    EXPECT_EQ(EntHandle_Target(actor_->sentient->enemy), nullptr);
    EXPECT_EQ(player.sentient->targetedBy, 0);
    EXPECT_EQ(actor_->lastenemysightposvalid, 0);
    // The player stays a sentient of its team, ready for its next life.
    EXPECT_NE(player.sentient, nullptr);
    EXPECT_EQ(player.sentient->aiteam, AI_TEAM_ALLIES);
    // A player without a sentient is nothing to forget.
    gentity *plain = &g_entities[kThing];
    Sentient_PlayerDied(plain);
}
}  // namespace
