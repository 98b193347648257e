// The entity handle registry: node order after a reset, rings, re-pointing,
// releasing a target, the registry limit, sentient rings and damaged handles.
#include "game/g_world.h"

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int ENT_A = 100;
constexpr int ENT_B = 200;
constexpr int ENT_C = 300;
constexpr int USABLE_NODES = ENT_HANDLE_NODE_COUNT - 1;

gentity *Ent(int number) { return &g_entities[number]; }

class EntHandleTest : public ::testing::Test
{
protected:
    void SetUp() override { EntHandle_InitRegistry(); }

    // Sets a fresh handle on the entity and returns the node it was given.
    int NodeOfNextSet(int number)
    {
        spare.emplace_back(new EntityHandle{});
        EntHandle_Set(spare.back().get(), Ent(number));
        return spare.back()->infoIndex;
    }

    std::vector<int> NodesOfNextSets(int count, int number)
    {
        std::vector<int> nodes;
        for (int i = 0; i < count; i++)
            nodes.push_back(NodeOfNextSet(number));
        return nodes;
    }

    std::vector<std::unique_ptr<EntityHandle>> spare;
};

// Runs the work under the error trap; the error's console banner is kept out
// of the test output.
template <class F>
CapturedError CaptureDrop(F &&work)
{
    PrintCapture quiet;
    return Test_CaptureError(std::forward<F>(work));
}

void ExpectEmpty(const EntityHandle &handle)
{
    EXPECT_EQ(handle.number, 0);
    EXPECT_EQ(handle.infoIndex, 0);
}

TEST_F(EntHandleTest, ResetHandsOutNodesFromOneAndForgetsOldRings)
{
    EXPECT_EQ(EntHandle_LiveCount(), 0);
    EntityHandle first{}, second{};
    EntHandle_Set(&first, Ent(ENT_A));
    EntHandle_Set(&second, Ent(ENT_B));
    EXPECT_EQ(first.number, ENT_A + 1);
    EXPECT_EQ(first.infoIndex, 1);
    EXPECT_EQ(second.number, ENT_B + 1);
    EXPECT_EQ(second.infoIndex, 2);
    EXPECT_EQ(EntHandle_Target(first), Ent(ENT_A));
    EXPECT_EQ(EntHandle_LiveCount(), 2);

    // A new level: the old handles' records are gone with it.
    EntHandle_InitRegistry();
    EXPECT_EQ(EntHandle_LiveCount(), 0);
    EntityHandle fresh{};
    EntHandle_Set(&fresh, Ent(ENT_B));
    EXPECT_EQ(fresh.infoIndex, 1);
    // Entity A has no ring any more: releasing it leaves node 1's handle alone.
    EntHandle_ClearAll(Ent(ENT_A));
    EXPECT_EQ(fresh.number, ENT_B + 1);
    EXPECT_EQ(NodeOfNextSet(ENT_C), 2);
}

TEST_F(EntHandleTest, SetNullAndSameTargetAndEmptyReads)
{
    EntityHandle handle{};
    EXPECT_EQ(EntHandle_Target(handle), nullptr);
    EntHandle_Set(&handle, nullptr);  // empty stays empty, no node used
    ExpectEmpty(handle);
    EXPECT_EQ(EntHandle_LiveCount(), 0);

    EntHandle_Set(&handle, Ent(ENT_A));
    EntHandle_Set(&handle, Ent(ENT_A));  // same target: nothing changes
    EXPECT_EQ(handle.infoIndex, 1);
    EXPECT_EQ(EntHandle_LiveCount(), 1);
    EXPECT_EQ(NodeOfNextSet(ENT_B), 2);

    // Not even the ring moves: with three handles on C (ring 3 -> 5 -> 4),
    // setting the head's handle again keeps the order the ring is freed in.
    EntityHandle onC[3] = {};
    for (EntityHandle &h : onC)
        EntHandle_Set(&h, Ent(ENT_C));
    EntHandle_Set(&onC[0], Ent(ENT_C));
    EntHandle_ClearAll(Ent(ENT_C));
    EXPECT_EQ(NodesOfNextSets(3, ENT_C), (std::vector<int>{3, 5, 4}));
    EntHandle_ClearAll(Ent(ENT_C));

    EntHandle_Set(&handle, nullptr);
    ExpectEmpty(handle);
    EXPECT_EQ(EntHandle_Target(handle), nullptr);
    EXPECT_EQ(EntHandle_LiveCount(), 1);
    EXPECT_EQ(NodeOfNextSet(ENT_B), 1);  // the released node is the first free one
}

TEST_F(EntHandleTest, TenHandlesOnOneEntityAreClearedAtOnceAndTheirNodesReused)
{
    EntityHandle handles[10] = {};
    for (int i = 0; i < 10; i++)
        EntHandle_Set(&handles[i], Ent(ENT_A));
    EntityHandle other{};
    EntHandle_Set(&other, Ent(ENT_B));
    ASSERT_EQ(other.infoIndex, 11);

    EntHandle_ClearAll(Ent(ENT_A));
    for (const EntityHandle &handle : handles)
        ExpectEmpty(handle);
    EXPECT_EQ(other.number, ENT_B + 1);
    EXPECT_EQ(EntHandle_LiveCount(), 1);
    EntHandle_ClearAll(Ent(ENT_A));  // no ring left: nothing happens
    EXPECT_EQ(EntHandle_LiveCount(), 1);

    // Each new node went in right after the head (node 1), so the ring runs
    // 1, 10, 9, ..., 2; the whole ring went back in front of the free list.
    EXPECT_EQ(NodesOfNextSets(11, ENT_C), (std::vector<int>{1, 10, 9, 8, 7, 6, 5, 4, 3, 2, 12}));
    EXPECT_EQ(EntHandle_LiveCount(), 12);
}

TEST_F(EntHandleTest, RePointingLeavesTheOldRingWhole)
{
    struct Case
    {
        const char *name;
        int moved;  // which of three handles on A (nodes 1, 2, 3) goes to B
        std::vector<int> nodesAfterClearingA;
    };
    // Ring of A: 1 -> 3 -> 2 -> 1 with head 1.  Moving the head hands it to
    // its next (3); the moved handle gets its own node back from the free list.
    const Case cases[] = {
        {"head moved", 0, {3, 2, 4}},
        {"middle moved", 1, {1, 3, 4}},
        {"last moved", 2, {1, 2, 4}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EntHandle_InitRegistry();
        EntityHandle onA[3] = {};
        for (EntityHandle &handle : onA)
            EntHandle_Set(&handle, Ent(ENT_A));

        EntHandle_Set(&onA[c.moved], Ent(ENT_B));
        EXPECT_EQ(onA[c.moved].number, ENT_B + 1);
        EXPECT_EQ(onA[c.moved].infoIndex, c.moved + 1);
        EXPECT_EQ(EntHandle_LiveCount(), 3);

        EntHandle_ClearAll(Ent(ENT_A));
        for (int i = 0; i < 3; i++)
        {
            if (i != c.moved)
                ExpectEmpty(onA[i]);
        }
        EXPECT_EQ(EntHandle_Target(onA[c.moved]), Ent(ENT_B));
        EXPECT_EQ(NodesOfNextSets(3, ENT_C), c.nodesAfterClearingA);

        EntHandle_ClearAll(Ent(ENT_B));
        ExpectEmpty(onA[c.moved]);
        spare.clear();
    }
}

TEST_F(EntHandleTest, TheLastNodeIsTheLimit)
{
    std::vector<EntityHandle> handles(USABLE_NODES);
    for (int i = 0; i < USABLE_NODES; i++)
        EntHandle_Set(&handles[i], Ent(i % MAX_GENTITIES));
    EXPECT_EQ(handles.back().infoIndex, USABLE_NODES);
    EXPECT_EQ(EntHandle_LiveCount(), USABLE_NODES);

    EntityHandle one_too_many{};
    CapturedError error = CaptureDrop([&] { EntHandle_Set(&one_too_many, Ent(ENT_A)); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "ENT_HANDLE_COUNT exceeded - increase size");
    ExpectEmpty(one_too_many);

    // Re-pointing at the same target allocates nothing; re-pointing elsewhere
    // frees a node before it takes one.
    error = CaptureDrop([&] {
        EntHandle_Set(&handles[0], EntHandle_Target(handles[0]));
        EntHandle_Set(&handles[1], Ent(ENT_C));
    });
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(handles[1].number, ENT_C + 1);
    EXPECT_EQ(handles[1].infoIndex, 2);
    EXPECT_EQ(EntHandle_LiveCount(), USABLE_NODES);
}

TEST_F(EntHandleTest, SentientRingsAreApartFromEntityRings)
{
    constexpr int SENTIENT = 5;
    Sentient *sentient = reinterpret_cast<Sentient *>(&g_entities[0]);  // only its address is kept
    EntityHandle onSentient{}, onEntity{};
    SentientHandle_Set(&onSentient, sentient, SENTIENT);
    EntHandle_Set(&onEntity, Ent(SENTIENT));
    EXPECT_EQ(onSentient.number, SENTIENT + 1);
    EXPECT_EQ(onSentient.infoIndex, 1);

    EntHandle_ClearAll(Ent(SENTIENT));
    ExpectEmpty(onEntity);
    EXPECT_EQ(onSentient.number, SENTIENT + 1);
    SentientHandle_ClearAll(SENTIENT);
    ExpectEmpty(onSentient);
    EXPECT_EQ(EntHandle_LiveCount(), 0);

    // A sentient ring left over from the previous level is gone after a
    // reset: its old head must not draw new handles into another ring.
    SentientHandle_Set(&onSentient, sentient, 3);
    EntHandle_InitRegistry();
    EntityHandle entityHandle{}, sentientHandle{};
    EntHandle_Set(&entityHandle, Ent(ENT_A));  // node 1, the stale head's number
    SentientHandle_Set(&sentientHandle, sentient, 3);
    EntHandle_ClearAll(Ent(ENT_A));
    EXPECT_EQ(sentientHandle.number, 4);
    SentientHandle_ClearAll(3);
    ExpectEmpty(sentientHandle);

    for (int index : {-1, MAX_SENTIENTS})
    {
        EntityHandle handle{};
        CapturedError error = CaptureDrop([&] { SentientHandle_Set(&handle, sentient, index); });
        ASSERT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message,
                  "Sentient index " + std::to_string(index) + " is outside the sentient array (0 to 79)");
        ExpectEmpty(handle);
        error = CaptureDrop([&] { SentientHandle_ClearAll(index); });
        EXPECT_TRUE(error.raised);
    }
}

TEST_F(EntHandleTest, DamagedHandlesRaiseADropErrorAndLeaveTheRegistryWhole)
{
    struct Case
    {
        const char *name;
        EntityHandle damaged;
        std::string message;
    };
    // Live handles for the damaged ones to collide with: A has nodes 1 and 2.
    EntityHandle onA1{}, onA2{};
    EntHandle_Set(&onA1, Ent(ENT_A));
    EntHandle_Set(&onA2, Ent(ENT_A));
    const Case cases[] = {
        {"node beyond the registry",
         {ENT_B + 1, ENT_HANDLE_NODE_COUNT},
         "Entity handle names node 4096, outside the handle registry (1 to 4095)"},
        {"node index at the top of its range",
         {ENT_B + 1, 0xffff},
         "Entity handle names node 65535, outside the handle registry (1 to 4095)"},
        {"copy of a live handle", onA1, "Entity handle names node 1, which does not belong to it"},
        {"free node", {ENT_B + 1, 3}, "Entity handle names node 3, which does not belong to it"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        for (gentity *target : {Ent(ENT_C), static_cast<gentity *>(nullptr)})
        {
            EntityHandle handle = c.damaged;
            CapturedError error = CaptureDrop([&] { EntHandle_Set(&handle, target); });
            ASSERT_TRUE(error.raised);
            EXPECT_EQ(error.level, ERR_DROP);
            EXPECT_EQ(error.message, c.message);
            ExpectEmpty(handle);
            EXPECT_EQ(EntHandle_LiveCount(), 2);
        }
    }
    EXPECT_EQ(onA1.infoIndex, 1);
    EXPECT_EQ(onA2.infoIndex, 2);
    EXPECT_EQ(NodeOfNextSet(ENT_B), 3);

    // A number that no longer matches the node's ring: the node still leaves
    // the ring it is on.
    onA1.number = ENT_C + 1;
    CapturedError error = CaptureDrop([&] { EntHandle_Set(&onA1, Ent(ENT_B)); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.message, "Entity handle points at 300, but its node 1 is on the ring of another target");
    ExpectEmpty(onA1);
    EXPECT_EQ(EntHandle_LiveCount(), 2);
    EntHandle_ClearAll(Ent(ENT_A));
    ExpectEmpty(onA2);
    EXPECT_EQ(NodesOfNextSets(3, ENT_C), (std::vector<int>{2, 1, 4}));

    EntityHandle beyond{MAX_GENTITIES + 1, 0};
    error = CaptureDrop([&] { EntHandle_Target(beyond); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "Entity handle points at entity 1024, outside the entity array (0 to 1023)");
    EXPECT_EQ(EntHandle_Target(EntityHandle{MAX_GENTITIES, 0}), Ent(MAX_GENTITIES - 1));
}
}  // namespace
