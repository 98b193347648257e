// Ropes: the game-state section of rope ends tied to script entities, and
// the rope records with their particles, pins, steps, pushes and traces.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "game/g_world.h"
#include "network/msg.h"
#include "physics/physics.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Puts a small world of twelve entities in place of the loaded one. The tests point the global
// clip map at arrays on their own stack, so the original pointer and counts are saved first and
// put back afterwards.
class RopeSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        savedConstraints_ = cm.constraints;
        savedCount_ = cm.numConstraints;
        savedEntities_ = level.num_entities;
        level.num_entities = 12;
        // Entities are found by targetname, so a name left from another test would change which
        // number is sent.
        for (int i = 0; i < 12; i++)
            g_entities[i].targetname = 0;
    }
    void TearDown() override
    {
        // Without this the clip map would keep pointing at a test's local array after the test has
        // returned.
        cm.constraints = savedConstraints_;
        cm.numConstraints = savedCount_;
        level.num_entities = savedEntities_;
        for (int i = 0; i < 12; i++)
            g_entities[i].targetname = 0;
    }

    // A game-state message as a client receives it, with the rope section
    // written by the ropes.
    static NetBytes GameStateMessage()
    {
        // The sections are written in the order the reader takes them, with a byte ahead of the
        // dynamic entities, the destructibles and the ropes. The rope section holds bare numbers,
        // so its length cannot be read from the message; callers tell GameState_Read how many to
        // expect.
        std::vector<uint8_t> bytes(4096);
        MsgBuffer msg;
        MSG_InitBuffer(&msg, bytes.data(), static_cast<int>(bytes.size()));
        MSG_WriteUInt8(&msg, 1);
        MSG_WriteInt32(&msg, 3);
        MSG_WriteUInt8(&msg, 2);
        MSG_WriteInt16(&msg, 0);
        MSG_WriteUInt8(&msg, 12);
        MSG_WriteInt32(&msg, 0);
        // Comes back from the reader as checksumFeed.
        MSG_WriteInt32(&msg, 1234);
        MSG_WriteUInt8(&msg, 5);
        {
            PrintCapture quiet;  // the dynamic entities report their size
            DynEnt_WriteGameState(&msg);
        }
        MSG_WriteUInt8(&msg, 6);
        Destructible_WriteGameState(&msg);
        MSG_WriteUInt8(&msg, 7);
        Rope_WriteEntityNumbers(&msg);
        MSG_WriteUInt8(&msg, 12);
        // Only the bytes written are returned, not the whole 4096.
        return NetBytes(bytes.begin(), bytes.begin() + msg.cursize);
    }

    PhysConstraint *savedConstraints_ = nullptr;
    int32_t savedCount_ = 0;
    int savedEntities_ = 0;
};

// Builds a constraint with the given ends; a null name leaves the name id at 0. Interning the same
// text gives the same id, which is how an end matches an entity's targetname.
PhysConstraint Constraint(int type, int kind1, const char *name1, int kind2, const char *name2)
{
    PhysConstraint c{};
    c.type = type;
    c.attach1Type = kind1;
    c.attach2Type = kind2;
    c.attach1Name = name1 ? static_cast<uint16_t>(Scr_InternString(name1, 1, 0)) : 0;
    c.attach2Name = name2 ? static_cast<uint16_t>(Scr_InternString(name2, 1, 0)) : 0;
    // 77 is a marker outside the twelve entities: an end that still holds it after reading was not
    // touched.
    c.attach1Index = 77;
    c.attach2Index = 77;
    return c;
}

TEST_F(RopeSectionTest, ScriptEntityEndsAreSentAsEntityNumbersWithoutCountOrTerminator)
{
    const uint16_t bell = static_cast<uint16_t>(Scr_InternString("rope_bell", 1, 0));
    const uint16_t post = static_cast<uint16_t>(Scr_InternString("rope_post", 1, 0));
    g_entities[9].targetname = bell;
    g_entities[5].targetname = bell;  // the lower number of two is sent
    g_entities[7].targetname = post;
    // Type 8 is a rope and kind 2 a script entity; an end is sent only when both hold. That makes
    // two numbers from the first record and one from the third, three in all.
    PhysConstraint constraints[] = {
        Constraint(8, 2, "rope_bell", 2, "rope_nobody"),  // both ends: 5, then -1
        Constraint(3, 2, "rope_post", 2, "rope_post"),    // a hinge: not a rope
        Constraint(8, 0, nullptr, 2, "rope_post"),        // the second end only: 7
        Constraint(8, 1, "rope_bell", 1, "rope_post"),    // dynamic entities: nothing
        Constraint(8, 0, nullptr, 0, nullptr),            // world points: nothing
    };
    cm.constraints = constraints;
    cm.numConstraints = 5;

    // The 3 is the number of rope ends to read, which the message does not carry.
    const GameStateReading reading = GameState_Read(GameStateMessage(), 3);
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(reading.checksumFeed, 1234);
    // Order is by constraint, then first end before second. A name that no entity has is sent as
    // -1, so the numbers after it keep their places.
    EXPECT_EQ(reading.ropeEntityNumbers, (std::vector<int32_t>{5, -1, 7}));

    // The client's side reads the same ends into the constraints.
    std::vector<uint8_t> bytes(64);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, bytes.data(), static_cast<int>(bytes.size()));
    Rope_WriteEntityNumbers(&msg);
    // Three 32-bit numbers and nothing else.
    EXPECT_EQ(msg.cursize, 12);
    MsgBuffer in;
    std::memset(&in, 0, sizeof(in));
    MSG_InitForReading(&in, bytes.data(), msg.cursize);
    MSG_StartReading(&in);
    // The reader walks the constraints by the same rule as the writer, so both sides need the same
    // list; one rope end more or less would shift the numbers that follow.
    Rope_ReadEntityNumbers(&in);
    EXPECT_EQ(constraints[0].attach1Index, 5);
    EXPECT_EQ(constraints[0].attach2Index, -1);
    // The hinge names a script entity too but was passed over, so it keeps the marker.
    EXPECT_EQ(constraints[1].attach1Index, 77);
    EXPECT_EQ(constraints[2].attach1Index, 77);
    EXPECT_EQ(constraints[2].attach2Index, 7);
    EXPECT_EQ(constraints[3].attach1Index, 77);
}

TEST_F(RopeSectionTest, MapWithoutRopeEndsAddsNothingAfterTheSectionByte)
{
    cm.constraints = nullptr;
    cm.numConstraints = 0;
    // With no constraints, the next section byte follows directly, and the reader is told to
    // expect zero numbers.
    const GameStateReading reading = GameState_Read(GameStateMessage(), 0);
    EXPECT_EQ(reading.error, "");
    EXPECT_TRUE(reading.ropeEntityNumbers.empty());
}

// Rope records are global, so each slot is reset before and after a test; otherwise Rope_Count
// would include ropes of other tests.
class RopeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        for (int i = 0; i < ROPE_MAX; i++)
            Rope_Reset(i);
    }
    void TearDown() override
    {
        for (int i = 0; i < ROPE_MAX; i++)
            Rope_Reset(i);
    }
};

TEST_F(RopeTest, AllocationSpacesTheParticlesAlongTheRope)
{
    struct Case
    {
        float length;
        int particles;
    };
    const float start[3] = {0, 0, 100};
    const float end[3] = {100, 0, 100};
    // The counts fit one particle for 25 units, kept between 4 and 25: 200 gives 8, 60 is raised
    // to 4 and 1000 is held at 25.
    for (const Case &c : {Case{60, 4}, Case{1000, 25}, Case{200, 8}})
    {
        Rope_Alloc(0, start, end, c.length, 1.0f, 0, 1.0f, 0);
        const Rope *rope = Rope_Get(0);
        EXPECT_EQ(rope->particleCount, c.particles) << c.length;
        // A new rope has just the links between neighbouring particles; pins are added to the same
        // list later.
        EXPECT_EQ(rope->constraintCount, c.particles - 1);
        EXPECT_EQ(rope->entityPinIndex, -1);
        EXPECT_FLOAT_EQ(rope->segmentLength, c.length / static_cast<float>(c.particles - 1));
        // The chain is laid out straight at its full length towards the end point, even past it:
        // with the end at x 100, a rope of 1000 reaches x 1000.
        EXPECT_NEAR(rope->particles[c.particles - 1].pos[0], c.length, 1e-3f);
    }
    // Start and end together: the chain hangs straight down.
    Rope_Alloc(1, start, start, 90.0f, 1.0f, 0, 1.0f, 0);
    const Rope *hanging = Rope_Get(1);
    // Three links of 30 lead down from 100 to 10.
    EXPECT_FLOAT_EQ(hanging->particles[3].pos[2], 10.0f);
    EXPECT_FLOAT_EQ(hanging->particles[3].pos[0], 0.0f);
    // Slot 0 was filled three times but counts once.
    EXPECT_EQ(Rope_Count(), 2);

    PrintCapture capture;
    // Valid indices are 0 to 74, so 75 is refused with the warning and the count stays as it was.
    Rope_Alloc(75, start, end, 100.0f, 1.0f, 0, 1.0f, 0);
    EXPECT_NE(capture.Text().find("WARNING: Ran out of ropes. Max is 75"), std::string::npos);
    EXPECT_EQ(Rope_Count(), 2);
    EXPECT_FALSE(Rope_IsValidIndex(-1));
}

TEST_F(RopeTest, ConstraintsBeyondThirtyAreRefusedWithAWarning)
{
    const float start[3] = {0, 0, 0};
    const float end[3] = {1000, 0, 0};
    // A length of 1000 gives 25 particles and so 24 links, which leaves room for exactly six pins
    // below the limit of 30.
    Rope_Alloc(2, start, end, 1000.0f, 1.0f, 0, 1.0f, 0);
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(Rope_AddPin(2, i, start, 0, 0, 1));
    EXPECT_EQ(Rope_Get(2)->constraintCount, 30);
    PrintCapture capture;
    EXPECT_FALSE(Rope_AddPin(2, 6, start, 0, 0, 1));
    EXPECT_NE(capture.Text().find("too many constraints"), std::string::npos);
    EXPECT_EQ(Rope_Get(2)->constraintCount, 30);
}

TEST_F(RopeTest, SettledRopeHangsBetweenItsPinsAndFallsAsleep)
{
    const float start[3] = {0, 0, 200};
    const float end[3] = {200, 0, 200};
    // 250 units of rope over a span of 200 leave slack, without which it could not sag.
    Rope_Alloc(3, start, end, 250.0f, 1.0f, 0, 0.0f, 0);
    const int last = Rope_GetParticleCount(3) - 1;
    Rope_AddPin(3, 0, start, 0, 0, 1);
    Rope_AddPin(3, last, end, 0, 0, 1);
    Rope_SetFlags(3, 4, true);
    Rope_Settle(3);
    const Rope *rope = Rope_Get(3);
    EXPECT_FLOAT_EQ(rope->particles[0].pos[0], 0.0f);
    // The last particle was laid out at x 250; its pin has brought it back to 200.
    EXPECT_FLOAT_EQ(rope->particles[last].pos[0], 200.0f);
    EXPECT_FLOAT_EQ(rope->particles[last].pos[2], 200.0f);
    EXPECT_LT(rope->particles[last / 2].pos[2], 200.0f - 10.0f);  // it sags
    // Once it has stopped swinging, more than 30 still steps put it to sleep.
    for (int step = 0; step < 1000 && rope->stillSteps <= 30; step++)
    {
        // The sleep flag, bit 2, must stay clear for as long as the still count is 30 or less.
        EXPECT_EQ(rope->flags & 2u, 0u);
        Rope_Simulate(3, true, 0.017f);
    }
    // Shows that the loop ended on the still count and not on its cap of 1000 steps.
    EXPECT_EQ(rope->stillSteps, 31);
    EXPECT_EQ(rope->flags & 2u, 2u);
    // A sleeping rope is not marked for an update.
    Rope_UpdateAll(100);
    EXPECT_EQ(rope->wantsUpdate, 0);
}

TEST_F(RopeTest, EntityPinsDetachAndTraceHitsLetGoOfAnEnd)
{
    const float start[3] = {0, 0, 100};
    const float end[3] = {100, 0, 100};
    Rope_Alloc(4, start, end, 100.0f, 1.0f, 0, 1.0f, 0);
    Rope_AddPin(4, 0, start, 0, 0, 1);
    EXPECT_TRUE(Rope_AddEntityPin(4, 3, end, 42, 0));
    // Links take constraints 0 to 2 and the world pin 3, so the entity pin is number 4 and the
    // count is 5.
    EXPECT_EQ(Rope_Get(4)->entityPinIndex, 4);
    EXPECT_EQ(Rope_EntityTiedCount(), 1);
    // Entity 41 holds no rope, so nothing is removed; 42 then takes its pin along and the index
    // returns to -1.
    Rope_DetachFromEntity(41);
    EXPECT_EQ(Rope_Get(4)->constraintCount, 5);
    Rope_DetachFromEntity(42);
    EXPECT_EQ(Rope_Get(4)->constraintCount, 4);
    EXPECT_EQ(Rope_Get(4)->entityPinIndex, -1);
    EXPECT_EQ(Rope_EntityTiedCount(), 0);

    // Two trace hits: the world pin at particle 0 goes on the second.
    Rope *rope = Rope_Get(4);
    Rope_SetBreakHits(4, 2);
    for (int k = 0; k < 3; k++)
    {
        // The bounds and curve points are set by hand because no step has been run; the box must
        // enclose the trace for the rope to be hit.
        rope->mins[k] = -10.0f;
        rope->maxs[k] = 110.0f;
    }
    for (int i = 0; i < 3 * rope->particleCount; i++)
    {
        rope->curvePoints[i][0] = 500.0f;  // out of the way but for one point
        rope->curvePoints[i][2] = 100.0f;
    }
    // One of the twelve curve points goes back to x 50, z 100, the line along which the trace
    // runs.
    rope->curvePoints[4][0] = 50.0f;
    const float from[3] = {50, -50, 100};
    const float to[3] = {50, 50, 100};
    Rope_Trace(from, to);
    // The first hit only counts down; the second reaches zero and removes the pin, leaving the
    // three links.
    EXPECT_EQ(rope->hitsToBreak, 1);
    EXPECT_EQ(rope->constraintCount, 4);
    Rope_Trace(from, to);
    EXPECT_EQ(rope->hitsToBreak, 0);
    EXPECT_EQ(rope->constraintCount, 3);

    float distance = 0.0f;
    float point[3];
    const float dir[3] = {0, 1, 0};
    const float centre[3] = {0, 10, 0};
    const float origin[3] = {0, 0, 0};
    EXPECT_TRUE(Rope_RaySphere(origin, dir, centre, 5.0f, &distance, point));
    // The sphere's centre is 10 away with radius 5, so the ray enters at 10 - 5 = 5. Turned round,
    // the ray has the sphere behind it, which is no hit.
    EXPECT_FLOAT_EQ(distance, 5.0f);
    const float away[3] = {0, -1, 0};
    EXPECT_FALSE(Rope_RaySphere(origin, away, centre, 5.0f, &distance, point));
}

// The rope's map constraint (the one of the rope's index) keeps an engine
// attachment; the trace hit that uses up the rope's hits frees it, and it
// goes back to the engine's pool.
TEST_F(RopeTest, ARopeThatLetsGoOnItsSecondHitFreesItsConstraintsAttachment)
{
    Phys_Init();
    // Saved here because this fixture looks after the ropes only, not the clip map.
    PhysConstraint *savedConstraints = cm.constraints;
    const int savedCount = cm.numConstraints;
    PhysConstraint constraints[2] = {};
    constraints[0].type = 3;  // a hinge keeps no attachment
    constraints[1].type = PHYS_CONSTRAINT_ROPE;
    cm.constraints = constraints;
    cm.numConstraints = 2;

    phys_body *fixed = phys_world_fixed_body();
    phys_attach_constraint *attachment = phys_world_create_attach_constraint(fixed, fixed);
    ASSERT_NE(attachment, nullptr);
    // Setting an attachment on a constraint that is not a rope is ignored, so the pointer is still
    // free to be given to constraint 1.
    MapConstraint_SetAttachment(0, attachment);
    EXPECT_EQ(MapConstraint_GetAttachment(0), nullptr);
    EXPECT_EQ(constraints[0].attached, 0);
    MapConstraint_SetAttachment(1, attachment);
    EXPECT_EQ(constraints[1].attached, 1);

    const float start[3] = {0, 0, 100};
    const float end[3] = {100, 0, 100};
    // The rope has index 1 to match constraints[1]; that shared index is the tie between the two.
    Rope_Alloc(1, start, end, 100.0f, 1.0f, 0, 1.0f, 0);
    Rope_AddPin(1, 0, start, 0, 0, 1);
    Rope_AddPin(1, 3, end, 0, 0, 1);
    Rope_SetBreakHits(1, 2);
    Rope *rope = Rope_Get(1);
    for (int k = 0; k < 3; k++)
    {
        rope->mins[k] = -10.0f;
        rope->maxs[k] = 110.0f;
    }
    for (int i = 0; i < 3 * rope->particleCount; i++)
    {
        rope->curvePoints[i][0] = 500.0f;
        rope->curvePoints[i][2] = 100.0f;
    }
    rope->curvePoints[4][0] = 50.0f;
    const float from[3] = {50, -50, 100};
    const float to[3] = {50, 50, 100};

    // Still held: the engine hands out another record.
    Rope_Trace(from, to);
    EXPECT_EQ(MapConstraint_GetAttachment(1), attachment);
    // A different record proves that the first is still in use. It is given back at once, before
    // the rope frees its own, so that the rope's record is the last one freed.
    phys_attach_constraint *other = phys_world_create_attach_constraint(fixed, fixed);
    EXPECT_NE(other, attachment);
    phys_world_free_attach_constraint(other);

    Rope_Trace(from, to);
    // Three links and two pins made 5; the second hit took one pin away.
    EXPECT_EQ(rope->constraintCount, 4);
    EXPECT_EQ(MapConstraint_GetAttachment(1), nullptr);
    EXPECT_EQ(constraints[1].attached, 0);
    // Freed: it is the next record the engine hands out.
    phys_attach_constraint *again = phys_world_create_attach_constraint(fixed, fixed);
    // The pool hands out the record freed last, so getting the same pointer shows that it really
    // went back.
    EXPECT_EQ(again, attachment);
    phys_world_free_attach_constraint(again);
    // A further hit finds nothing left to free.
    Rope_Trace(from, to);
    EXPECT_EQ(constraints[1].attached, 0);

    // The array is local, so the clip map must let go of it before the test returns.
    cm.constraints = savedConstraints;
    cm.numConstraints = savedCount;
}
}  // namespace
