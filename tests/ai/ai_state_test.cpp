// The actor's state stack: queued requests merge and are refused by their
// tables, and the queue runs the handlers of a fake table in order.
#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_calls;
bool g_startAccepts[AIS_COUNT];

std::string Call(const char *op, int state, int argument)
{
    return std::string(op) + " " + std::to_string(state) + ":" + std::to_string(argument);
}

template <int S>
bool FakeStart(Actor *, int argument)
{
    g_calls.push_back(Call("start", S, argument));
    return g_startAccepts[S];
}
template <int S>
void FakeFinish(Actor *, int next)
{
    g_calls.push_back(Call("finish", S, next));
}
template <int S>
void FakeSuspend(Actor *, int pushed)
{
    g_calls.push_back(Call("suspend", S, pushed));
}
template <int S>
bool FakeResume(Actor *actor, int popped)
{
    g_calls.push_back(Call("resume", S, popped));
    return AI_GenericResume(actor, popped);
}

template <int S>
constexpr AIStateHandlers Row()
{
    return {FakeStart<S>, FakeFinish<S>, FakeSuspend<S>, FakeResume<S>, nullptr, nullptr, nullptr};
}

// The dog's states have rows; 2, 3, 5, 8 and 9 have none.
const AIStateHandlers s_fakeTable[AIS_COUNT] = {
    {}, Row<1>(), {}, {}, Row<4>(), {}, Row<6>(), Row<7>(), {}, {}, Row<10>(),
};

// The same table with handlers for 8 and 9, for the push rules.
const AIStateHandlers s_fullTable[AIS_COUNT] = {
    {}, Row<1>(), {}, {}, Row<4>(), {}, Row<6>(), Row<7>(), Row<8>(), Row<9>(), Row<10>(),
};

class ActorStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = g_aiStateTables[AI_TYPE_DOG];
        g_aiStateTables[AI_TYPE_DOG] = s_fakeTable;
        level = GameLevel{};
        level.time = 5000;
        actor_ = Actor{};
        actor_.type = AI_TYPE_DOG;
        actor_.physics.alive = 1;
        Actor_InitStateStack(&actor_);
        for (bool &accepts : g_startAccepts)
            accepts = true;
        g_calls.clear();
    }
    void TearDown() override { g_aiStateTables[AI_TYPE_DOG] = saved_; }

    std::vector<std::pair<int, int>> Queue() const
    {
        std::vector<std::pair<int, int>> entries;
        for (int i = 0; i < actor_.transitionCount; i++)
            entries.push_back({actor_.transitions[i].kind, actor_.transitions[i].state});
        return entries;
    }
    std::vector<int> Stack() const { return std::vector<int>(actor_.eState, actor_.eState + actor_.stateLevel + 1); }

    const AIStateHandlers *saved_ = nullptr;
    Actor actor_;
};

using Entries = std::vector<std::pair<int, int>>;

TEST_F(ActorStateTest, RequestsOfOneFrameMergeByTheTable)
{
    // Push then pop leaves nothing.
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    Actor_PopState(&actor_);
    EXPECT_EQ(Queue(), Entries{});
    EXPECT_EQ(actor_.simulatedStateLevel, 0);

    // Set then pop becomes one pop.
    Actor_SetState(&actor_, AIS_FLEE);
    Actor_PopState(&actor_);
    EXPECT_EQ(Queue(), (Entries{{AIST_POP, 0}}));
    actor_.transitionCount = 0;

    // Pop then push becomes one set of the pushed state.
    Actor_PopState(&actor_);
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    EXPECT_EQ(Queue(), (Entries{{AIST_SET, AIS_PAIN}}));
    actor_.transitionCount = 0;

    // Set then set keeps the last; push then push stays two entries.
    Actor_SetState(&actor_, AIS_FLEE);
    Actor_SetState(&actor_, AIS_EXPOSED);
    EXPECT_EQ(Queue(), (Entries{{AIST_SET, AIS_EXPOSED}}));
    actor_.transitionCount = 0;
    actor_.simulatedStateLevel = 0;
    g_aiStateTables[AI_TYPE_DOG] = s_fullTable;
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_SCRIPTED));
    // The scripted push first pops the pain level: push, pop merge away.
    EXPECT_EQ(Queue(), (Entries{{AIST_PUSH, AIS_SCRIPTED}}));
}

TEST_F(ActorStateTest, ADeadActorKeepsOnlyItsFirstRequest)
{
    actor_.physics.alive = 0;
    Actor_SetState(&actor_, AIS_FLEE);
    Actor_SetState(&actor_, AIS_EXPOSED);
    EXPECT_EQ(Queue(), (Entries{{AIST_SET, AIS_FLEE}}));

    // The forced death replaces whatever was queued.
    actor_.physics.alive = 1;
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    actor_.requestarrivalnotify = 1;
    Actor_ForceState(&actor_, AIS_DEATH);
    EXPECT_EQ(Queue(), (Entries{{AIST_SET, AIS_DEATH}}));
    EXPECT_EQ(actor_.simulatedStateLevel, 0);
    EXPECT_EQ(actor_.eSimulatedState[0], AIS_DEATH);
    EXPECT_EQ(actor_.requestarrivalnotify, 0);
}

TEST_F(ActorStateTest, PushRulesRefuseAndReplaceLevels)
{
    g_aiStateTables[AI_TYPE_DOG] = s_fullTable;
    // Pain is refused while a negotiation is simulated.
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_NEGOTIATION));
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_PAIN));
    EXPECT_EQ(actor_.simulatedStateLevel, 1);
    // A custom animation is refused during a negotiation, a negotiation
    // during a scripted state.
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_CUSTOMANIM));
    Actor_ProcessStateTransitions(&actor_);
    Actor_PopState(&actor_);
    Actor_ProcessStateTransitions(&actor_);
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_SCRIPTED));
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_NEGOTIATION));
    Actor_ProcessStateTransitions(&actor_);
    Actor_PopState(&actor_);
    Actor_ProcessStateTransitions(&actor_);

    // A negotiation pushed over pain replaces the pain level.
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    Actor_ProcessStateTransitions(&actor_);
    ASSERT_EQ(Stack(), (std::vector<int>{AIS_EXPOSED, AIS_PAIN}));
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_NEGOTIATION));
    EXPECT_EQ(Queue(), (Entries{{AIST_SET, AIS_NEGOTIATION}}));
    EXPECT_EQ(actor_.simulatedStateLevel, 1);
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(Stack(), (std::vector<int>{AIS_EXPOSED, AIS_NEGOTIATION}));

    // States below 7 are never pushed.
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_FLEE));
}

TEST_F(ActorStateTest, TheQueueRunsTheHandlersInOrder)
{
    actor_.stateChangeTime = 0;
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"suspend 1:7", "start 7:7"}));
    EXPECT_EQ(Stack(), (std::vector<int>{AIS_EXPOSED, AIS_PAIN}));
    EXPECT_EQ(actor_.transitionCount, 0);
    EXPECT_EQ(actor_.simulatedStateLevel, 1);

    // A pop finishes the top with the state below and resumes it; generic
    // resume starts the resumed state with the popped one.
    g_calls.clear();
    Actor_PopState(&actor_);
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"finish 7:1", "resume 1:7", "start 1:7"}));
    EXPECT_EQ(Stack(), (std::vector<int>{AIS_EXPOSED}));

    // A set at the base records the state change time.
    g_calls.clear();
    level.time = 7000;
    Actor_SetState(&actor_, AIS_FLEE);
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"finish 1:4", "start 4:4"}));
    EXPECT_EQ(actor_.stateChangeTime, 7000);
    EXPECT_EQ(Stack(), (std::vector<int>{AIS_FLEE}));
}

TEST_F(ActorStateTest, ARefusedStartFallsBackToExposed)
{
    // A set whose start refuses stores exposed at the level.
    Actor_SetState(&actor_, AIS_FLEE);
    Actor_ProcessStateTransitions(&actor_);
    g_calls.clear();
    g_startAccepts[AIS_DEATH] = false;
    Actor_SetState(&actor_, AIS_DEATH);
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"finish 4:6", "start 6:6", "start 1:1"}));
    EXPECT_EQ(Stack(), (std::vector<int>{AIS_EXPOSED}));

    // A push whose start refuses unwinds to the state below, which resumes.
    g_calls.clear();
    g_startAccepts[AIS_PAIN] = false;
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"suspend 1:7", "start 7:7", "resume 1:7", "start 1:7"}));
    EXPECT_EQ(Stack(), (std::vector<int>{AIS_EXPOSED}));
}

TEST_F(ActorStateTest, StatesWithoutHandlersAreNeverEntered)
{
    // The dog has no rows for 8 and 9 (animcustom asks for 9): refused.
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_CUSTOMANIM));
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_SCRIPTED));
    EXPECT_EQ(actor_.transitionCount, 0);
    // A set of a state without a row becomes a set of exposed.
    Actor_SetState(&actor_, AIS_GRENADE);
    EXPECT_EQ(Queue(), (Entries{{AIST_SET, AIS_EXPOSED}}));
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"finish 1:1", "start 1:1"}));

    // The table the server runs has no row for them either, and holds no
    // operation that is called through null.
    g_aiStateTables[AI_TYPE_DOG] = saved_;
    g_calls.clear();
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_CUSTOMANIM));
    EXPECT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    Actor_PopState(&actor_);
    Actor_SetState(&actor_, AIS_FLEE);
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_EQ(Stack(), (std::vector<int>{AIS_FLEE}));
}

TEST_F(ActorStateTest, TheQueueNeverRunsPastElevenEntries)
{
    g_aiStateTables[AI_TYPE_DOG] = s_fullTable;
    // A set and pushes that merge with nothing fill the queue; the stack
    // bound stops the pushes first, and the queue stays within its room.
    for (int i = 0; i < 40; i++)
    {
        if (i % 2)
            Actor_PushState(&actor_, AIS_PAIN);
        else
            Actor_SetState(&actor_, i % 4 ? AIS_FLEE : AIS_EXPOSED);
        ASSERT_LE(actor_.transitionCount, AI_MAX_TRANSITIONS);
        ASSERT_LT(actor_.simulatedStateLevel, AI_STATE_LEVELS);
    }
    // A queue already full refuses further requests instead of writing past it.
    actor_.transitionCount = AI_MAX_TRANSITIONS;
    for (int i = 0; i < AI_MAX_TRANSITIONS; i++)
        actor_.transitions[i] = {AIST_PUSH, AIS_PAIN};
    actor_.simulatedStateLevel = 0;
    EXPECT_FALSE(Actor_PushState(&actor_, AIS_PAIN));
    Actor_SetState(&actor_, AIS_FLEE);
    Actor_PopState(&actor_);
    EXPECT_EQ(actor_.transitionCount, AI_MAX_TRANSITIONS);
    EXPECT_EQ(actor_.transitions[AI_MAX_TRANSITIONS - 1].kind, AIST_PUSH);
}

TEST_F(ActorStateTest, QueriesOfTheStackAndTheQueue)
{
    ASSERT_TRUE(Actor_PushState(&actor_, AIS_PAIN));
    EXPECT_TRUE(Actor_IsStateSimulated(&actor_, AIS_PAIN));
    EXPECT_TRUE(Actor_IsStateQueued(&actor_, AIS_PAIN));
    EXPECT_FALSE(Actor_IsInPainState(&actor_));
    Actor_ProcessStateTransitions(&actor_);
    EXPECT_TRUE(Actor_IsInPainState(&actor_));
    EXPECT_FALSE(Actor_IsStateQueued(&actor_, AIS_PAIN));
    Actor_PopState(&actor_);
    EXPECT_FALSE(Actor_IsStateSimulated(&actor_, AIS_PAIN));
    EXPECT_FALSE(Actor_IsStateQueued(&actor_, AIS_NONE));
}
}  // namespace
