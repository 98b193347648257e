// Trajectories, the event ring, entity-type and event names and the entity
// state of players.
#include "tests/playersim/pm_test_support.h"
#include "tests/support/error_capture.h"

#include <cmath>
#include <memory>

namespace
{
// Times are in milliseconds, b is the base position and d the delta, whose meaning depends on the
// type: a speed per second for type 2, the amplitude for type 4.
Trajectory MakeTrajectory(int type, int time, int duration, float bx, float by, float bz, float dx, float dy, float dz)
{
    Trajectory tr{};
    tr.trType = type;
    tr.trTime = time;
    tr.trDuration = duration;
    tr.trBase[0] = bx;
    tr.trBase[1] = by;
    tr.trBase[2] = bz;
    tr.trDelta[0] = dx;
    tr.trDelta[1] = dy;
    tr.trDelta[2] = dz;
    return tr;
}

TEST(BgTrajectoryTest, PositionsAndVelocitiesOfEveryType)
{
    // Elapsed milliseconds become seconds first. Linear for 2 s at 10 gives 20, and the stopping
    // kind counts at most its 500 ms, so 100 * 0.5 = 50. A quarter period of the sine is its peak,
    // 10 + 4 = 14, where the speed is 0. Gravity is 800: after 1.5 s the fall is 0.5 * 800 * 2.25
    // = 900, which leaves 100 of 1000, at a speed of 800 * 1.5 = 1200 downwards. Accelerating half
    // way covers 0.5 * 100 * 0.25 = 12.5.
    const struct
    {
        const char *label;
        Trajectory tr;
        int time;
        float position[3];
        float velocity[3];  // NaN: the velocity evaluation refuses the type
    } cases[] = {
        {"stationary", MakeTrajectory(0, 1000, 0, 1, 2, 3, 9, 9, 9), 5000, {1, 2, 3}, {0, 0, 0}},
        {"interpolated", MakeTrajectory(1, 1000, 0, 1, 2, 3, 9, 9, 9), 5000, {1, 2, 3}, {0, 0, 0}},
        {"linear", MakeTrajectory(2, 1000, 0, 0, 0, 0, 10, -20, 5), 3000, {20, -40, 10}, {10, -20, 5}},
        {"linear stop before the start", MakeTrajectory(3, 1000, 500, 5, 5, 5, 100, 0, 0), 500, {5, 5, 5}, {100, 0, 0}},
        {"linear stop running", MakeTrajectory(3, 1000, 500, 0, 0, 0, 100, 0, 0), 1250, {25, 0, 0}, {100, 0, 0}},
        {"linear stop after the end", MakeTrajectory(3, 1000, 500, 0, 0, 0, 100, 0, 0), 9000, {50, 0, 0}, {0, 0, 0}},
        {"sine at a quarter period", MakeTrajectory(4, 0, 1000, 0, 0, 10, 0, 0, 4), 250, {0, 0, 14}, {0, 0, 0}},
        {"gravity at 1.5 s", MakeTrajectory(5, 0, 0, 0, 0, 1000, 0, 0, 0), 1500, {0, 0, 100}, {0, 0, -1200}},
        {"gravity with speed", MakeTrajectory(5, 0, 0, 0, 0, 0, 10, 0, 400), 1000, {10, 0, 0}, {10, 0, -400}},
        {"accelerating at the end", MakeTrajectory(6, 0, 1000, 0, 0, 0, 100, 0, 0), 1000, {50, 0, 0}, {100, 0, 0}},
        {"accelerating after the end", MakeTrajectory(6, 0, 1000, 0, 0, 0, 100, 0, 0), 3000, {50, 0, 0}, {0, 0, 0}},
        {"accelerating half way", MakeTrajectory(6, 0, 1000, 0, 0, 0, 100, 0, 0), 500, {12.5f, 0, 0}, {25, 0, 0}},
        {"decelerating at the end", MakeTrajectory(7, 0, 1000, 0, 0, 0, 100, 0, 0), 1000, {50, 0, 0}, {100, 0, 0}},
        {"type 8 stands", MakeTrajectory(8, 0, 0, 1, 1, 1, 5, 5, 5), 1000, {1, 1, 1}, {NAN, 0, 0}},
        {"type 9 is linear", MakeTrajectory(9, 0, 0, 0, 0, 0, 5, 0, 0), 2000, {10, 0, 0}, {NAN, 0, 0}},
        {"type 11 falls", MakeTrajectory(11, 0, 0, 0, 0, 0, 0, 0, 0), 1000, {0, 0, -400}, {NAN, 0, 0}},
        {"type 12 stands", MakeTrajectory(12, 0, 0, 3, 3, 3, 5, 0, 0), 1000, {3, 3, 3}, {NAN, 0, 0}},
    };
    for (const auto &c : cases)
    {
        float result[3];
        BG_EvaluateTrajectory(&c.tr, c.time, result);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(result[i], c.position[i], 0.001f) << c.label << " position " << i;
        // NaN is unequal even to itself, so the mark needs isnan. Only the first component carries
        // it. The rows so marked, types 8, 9, 11 and 12, have a position but raise an error when
        // asked for a velocity.
        if (std::isnan(c.velocity[0]))
        {
            CapturedError error = Test_CaptureError([&] { BG_EvaluateTrajectoryDelta(&c.tr, c.time, result); });
            EXPECT_TRUE(error.raised) << c.label;
            EXPECT_EQ(error.message, std::string("\025") +
                                         "BG_EvaluateTrajectoryDelta: unknown trType: " + std::to_string(c.tr.trType))
                << c.label;
            continue;
        }
        BG_EvaluateTrajectoryDelta(&c.tr, c.time, result);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(result[i], c.velocity[i], 0.001f) << c.label << " velocity " << i;
    }
}

TEST(BgTrajectoryTest, UnknownTypesAreDropErrors)
{
    // 13 comes directly after 12, the highest type whose position is evaluated above.
    for (int type : {13, -1, 100})
    {
        const Trajectory tr = MakeTrajectory(type, 0, 0, 0, 0, 0, 0, 0, 0);
        float result[3];
        CapturedError error = Test_CaptureError([&] { BG_EvaluateTrajectory(&tr, 0, result); });
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message,
                  std::string("\025") + "BG_EvaluateTrajectory: unknown trType: " + std::to_string(type));
    }
}

TEST(BgEventNameTest, EntityTypesEventsAndValuesOutsideBothTables)
{
    // Values below 20 name entity types; from 20 on, the value is 20 plus an event number, so 115
    // is event 95. The last event checked, 174, sits at 194, and 195 is already outside.
    EXPECT_STREQ(BG_EventName(0), "General");
    EXPECT_STREQ(BG_EventName(4), "Missle");
    EXPECT_STREQ(BG_EventName(19), "Actor corpse");
    EXPECT_STREQ(BG_EventName(20), "Event EV_NONE (0)");
    EXPECT_STREQ(BG_EventName(20 + 95), "Event EV_FOOTSTEP_RUN (95)");
    EXPECT_STREQ(BG_EventName(20 + 174), "Event EV_CANNOTPLANT (174)");
    EXPECT_STREQ(BG_EventName(195), "unknown");
    EXPECT_STREQ(BG_EventName(-1), "unknown");
    EXPECT_STREQ(BG_EventName(1 << 30), "unknown");
}

class BgEntityStateTest : public PmTest
{
protected:
    // Static because the hook has no captures and cannot reach the fixture object. That makes it
    // outlive a single test, so SetUp has to empty it.
    static inline std::vector<int> hooked;
    void SetUp() override
    {
        PmTest::SetUp();
        hooked.clear();
        // Slot 1 belongs to the 1 that these tests pass as the last argument of
        // BG_EntityStateFromPlayerState.
        bg_playerMoveCallbacks[1].eventHook = [](int, int event) { hooked.push_back(event); };
        es = std::make_unique<EntityNetState>();
        // Clears every byte, so the unions un2 and lerp.u read as zero through whichever member a
        // test looks at.
        std::memset(es.get(), 0, sizeof(EntityNetState));
    }
    std::unique_ptr<EntityNetState> es;
};

TEST_F(BgEntityStateTest, FiveQueuedEventsKeepTheLastFourAndPublishThem)
{
    const int events[5] = {EV_FOOTSTEP_RUN, EV_JUMP, EV_FIRE_WEAPON, EV_RESET_ADS, EV_LANDING_DEFAULT};
    // The parameters 10 to 14 number the events, so a parameter seen later tells which event it
    // came from.
    for (int i = 0; i < 5; i++)
        BG_QueuePlayerEventWithParm(events[i], 10 + i, ps.get());
    EXPECT_EQ(ps->eventSequence, 5);
    // EV_NONE is not queued at all: the counter stays at 5 and no kept event is overwritten.
    BG_QueuePlayerEventWithParm(EV_NONE, 1, ps.get());
    EXPECT_EQ(ps->eventSequence, 5);

    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    // The first event is gone; the hook sees the other four, the entity all
    // but the private EV_RESET_ADS.
    EXPECT_EQ(hooked, (std::vector<int>{EV_JUMP, EV_FIRE_WEAPON, EV_RESET_ADS, EV_LANDING_DEFAULT}));
    // Four events were kept and one of them is withheld, so the entity's counter stands at 3, not
    // at the player's 5. The landing event takes slot 2 directly, without a gap.
    EXPECT_EQ(es->eventSequence, 3);
    EXPECT_EQ(es->events[0], EV_JUMP);
    EXPECT_EQ(es->eventParms[0], 11);
    EXPECT_EQ(es->events[1], EV_FIRE_WEAPON);
    EXPECT_EQ(es->events[2], EV_LANDING_DEFAULT);
    EXPECT_EQ(es->eventParms[2], 14);
    // One parameter per call, starting with the oldest kept.
    EXPECT_EQ(es->eventParm, 11);
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    // The second call moves on to the next parameter, 12, but publishes no event again, so the
    // hook still has its four.
    EXPECT_EQ(es->eventParm, 12);
    EXPECT_EQ(hooked.size(), 4u);
}

TEST_F(BgEntityStateTest, EventsArePublishedAcrossTheWrapOfTheCounter)
{
    for (int i = 0; i < 254; i++)
        BG_QueuePlayerEventWithParm(EV_FOOTSTEP_WALK, 0, ps.get());
    // This call brings the published state up to 254. The record is then emptied so that only the
    // events queued across the wrap are compared.
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    hooked.clear();
    BG_QueuePlayerEventWithParm(EV_JUMP, 0, ps.get());
    BG_QueuePlayerEventWithParm(EV_JUMP, 0, ps.get());
    BG_QueuePlayerEventWithParm(EV_FIRE_WEAPON, 0, ps.get());
    // The counter keeps 8 bits: 254 + 3 = 257 becomes 1. That is less than the 254 already
    // published, so a plain "greater than" test would find nothing new.
    EXPECT_EQ(ps->eventSequence, 1);
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    EXPECT_EQ(hooked, (std::vector<int>{EV_JUMP, EV_JUMP, EV_FIRE_WEAPON}));
}

TEST_F(BgEntityStateTest, ThePlayersStateBecomesItsEntity)
{
    // With the third argument 1, positions and angles lose their fraction towards zero: -3.2
    // becomes -3, where rounding down would give -4. The later call with 0 keeps 10.7.
    ps->origin[0] = 10.7f;
    ps->origin[1] = -3.2f;
    ps->origin[2] = 0.9f;
    ps->viewangles[1] = 90.6f;
    ps->movementDir = -20;
    // 0x4 passes through unchanged. 0x40000 does not come out for a player in MOVE_NORMAL, and the
    // 0x80000 expected below is not in the input but stands for PMF_AIMING.
    ps->eFlags = 0x40000 | 0x4;
    ps->pm_flags = PMF_AIMING;
    ps->pm_type = MOVE_NORMAL;
    ps->legsAnim = 0x205;
    ps->torsoAnim = 7;
    ps->leanf = 0.5f;
    ps->weapon = 3;
    // The model is looked up by the weapon in hand, so the entry for weapon 3 is the one that
    // reaches the entity.
    ps->weaponModels[3] = 2;
    ps->clientNum = 6;
    ps->groundEntityNum = ENTITYNUM_WORLD;
    ps->loopSound = 99;
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 1, 1);
    EXPECT_EQ(es->lerp.pos.trType, TR_INTERPOLATE);
    EXPECT_FLOAT_EQ(es->lerp.pos.trBase[0], 10.0f);
    EXPECT_FLOAT_EQ(es->lerp.pos.trBase[1], -3.0f);
    EXPECT_FLOAT_EQ(es->lerp.pos.trBase[2], 0.0f);
    EXPECT_FLOAT_EQ(es->lerp.apos.trBase[1], 90.0f);
    EXPECT_EQ(es->lerp.u.player.movementDir, -20);
    EXPECT_EQ(es->lerp.eFlags, 0x80000 | 0x4);
    EXPECT_EQ(es->eType, ET_INVISIBLE);
    EXPECT_EQ(es->un2.anim.legsAnim, 0x205);
    EXPECT_FLOAT_EQ(es->lerp.u.player.leanf, 0.5f);
    EXPECT_EQ(es->weapon, 3);
    EXPECT_EQ(es->weaponModel, 2);
    EXPECT_EQ(es->clientNum, 6);
    EXPECT_EQ(es->groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_EQ(es->loopSound, 99);

    ps->otherFlags = 0x2;
    ps->pm_type = MOVE_DEAD;
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    EXPECT_EQ(es->eType, ET_PLAYER);
    // The player's own eFlags still hold the same 0x40000 as in the first call; it is MOVE_DEAD
    // that makes it appear in the entity now.
    EXPECT_NE(es->lerp.eFlags & 0x40000, 0);
    EXPECT_FLOAT_EQ(es->lerp.pos.trBase[0], 10.7f);
}

TEST_F(BgEntityStateTest, PronePitchesFollowTheViewHeightTransition)
{
    ps->viewHeightTarget = 11;
    ps->fTorsoPitch = 370.0f;  // 10 degrees
    ps->fWaistPitch = -20.0f;
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    EXPECT_NEAR(es->un2.anim.fTorsoPitch, 10.0f, 0.001f);
    EXPECT_NEAR(es->un2.anim.fWaistPitch, -20.0f, 0.001f);

    // A quarter into a 400 ms downward transition to prone.
    ps->viewHeightLerpTime = ps->commandTime - 100;
    ps->viewHeightLerpTarget = 11;
    ps->viewHeightLerpDown = 1;
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    // 100 of 400 ms have passed, so a quarter of the 10 degrees is shown.
    EXPECT_NEAR(es->un2.anim.fTorsoPitch, 2.5f, 0.001f);

    // The transition fields still describe a move to prone, but a target of 60 is not prone, so
    // the pitch is exactly 0 whatever they say.
    ps->viewHeightTarget = 60;
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    EXPECT_EQ(es->un2.anim.fTorsoPitch, 0.0f);
}

TEST_F(BgEntityStateTest, RidersAndMountedPlayersNameTheirVehicleOrTurret)
{
    // The same bit marks a rider in the sprint time test. The vehicle's number is taken from
    // viewlocked_entNum, and vehiclePos appears in the entity as vehicleSeat.
    ps->eFlags = 0x4000;
    ps->viewlocked_entNum = 300;
    ps->vehicleAnimBoneIndex = 4;
    ps->vehiclePos = 2;
    ps->vehicleType = 1;
    BG_EntityStateFromPlayerState(ps.get(), es.get(), 0, 1);
    EXPECT_EQ(es->otherEntityNum, 300);
    EXPECT_EQ(es->lerp.u.player.vehicleAnimBoneIndex, 4);
    EXPECT_EQ(es->lerp.u.player.vehicleSeat, 2);
    EXPECT_EQ(es->lerp.u.player.vehicleType, 1);
}
}  // namespace
