// Spawn point scoring: the influence curves and the cylinder and sphere
// bounds, how influencer values combine by type, the sweep along x, the
// influencer pool and its upkeep, base weights, the visibility test's culls on
// an open map with one wall, and the spawn-point and influencer script
// functions called from compiled scripts on a small map.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/support/error_capture.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"

#include "collision/collision.h"
#include "server/server.h"
#include "tools/writers/bsp_writer.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// Absolute slack for comparing sums of float scores. The expected totals stay at or below about
// 100, where a float still resolves steps far finer than this, so a wrong curve or a missing
// influencer cannot hide inside it.
constexpr float kScoreTolerance = 1e-4f;

// Shared base for the tests below. Influencers stay in the pool between calls of the helpers while
// points are registered and dropped around them, so a test can change one switch and score the
// same influencers again.
class SpawnScoringTest : public GameCoreTest
{
protected:
    // The order matters: the base fixture comes up before the spawn system is initialised on it.
    // Lifetimes count from level.time, so with the clock at 1000 an influencer with a lifetime of
    // 100 expires at 1100. An expiry of 0 is kept for those that do not expire.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        SpawnSystem_Init();
        level.time = 1000;
    }

    void TearDown() override
    {
        // A failed ASSERT leaves a test early but still runs this, so the stacking switch is put
        // back here as well and does not reach the next test.
        Dvar_AssignBool(Dvar_Lookup("spawnsystem_friend_influencer_stacking"), false);
        GameCoreTest::TearDown();
    }

    // A spawn point entity standing at (x, y, z); registered points sit 35
    // units above it.
    static gentity *SpawnEntity(int number, float x, float y, float z = -35.0f, float yaw = 0.0f)
    {
        // The default z of -35 cancels the 35 units added at registration. The point then lies at
        // z 0, the plane in which Sphere puts its centres, and the distances in the tests depend
        // on x and y alone.
        gentity *ent = Entity(number);
        ent->r.currentOrigin[0] = x;
        ent->r.currentOrigin[1] = y;
        ent->r.currentOrigin[2] = z;
        ent->r.currentAngles[1] = yaw;
        return ent;
    }

    // The allies score of one point at (x, 0, 0), registered alone.
    static float ScoreAt(float x, const gentity *excluded = nullptr)
    {
        // Clearing first makes the new point index 0, which the return line relies on. It also
        // drops the points a test registered itself, so such a test has to add them again
        // afterwards. The influencers are left as they are, and entity 300 is moved and reused on
        // each call.
        SpawnSystem_ClearSpawnPoints();
        SpawnSystem_AddSpawnPoint(TEAM_ALLIES, SpawnEntity(300, x, 0.0f));
        SpawnSystem_ScoreAndSortTeam(excluded, TEAM_ALLIES, TEAM_ALLIES);
        return SpawnSystem_SpawnPoint(0)->score[TEAM_ALLIES];
    }

    // Empties the spawn system; the handle registry goes first, as at a map
    // start, so that the influencers' handles are forgotten with them.
    static void ResetSpawnSystem()
    {
        EntHandle_InitRegistry();
        SpawnSystem_Init();
    }

    // Takes the curve before the mask, while the function it calls wants the mask before the
    // curve; keep the swap in mind when reading the calls. The defaults give a flat curve, every
    // team, no entity to follow and no expiry. Returns the influencer's id, or -1 when the pool is
    // full.
    static int Sphere(int type, float x, float radius, float score, int curve = 0, int mask = 0,
                      int entity = ENTITYNUM_NONE, int lifetime = 0)
    {
        const float origin[3] = {x, 0.0f, 0.0f};
        return SpawnSystem_AddSphereInfluencer(type, origin, radius, score, mask, curve, entity, lifetime);
    }
};

// With radius 100 and score 10: curve 0 is flat, curve 1 falls as 10 (1 - t) and curve 2 rises as
// 10 t. Curve 3 runs from -10 to 10 with the plain distance instead of its square: at 50 it is 10
// (2 * 0.5 - 1) = 0, at 90 it is 8.
TEST_F(SpawnScoringTest, SphereCurvesFollowTheSquaredDistanceAndTheBoundaryGivesNothing)
{
    struct Case
    {
        int curve;
        float distance;
        float expected;
    };
    // Radius 100, score 10: t = d^2 / 100^2.
    const Case cases[] = {
        {0, 0.0f, 10.0f}, {0, 50.0f, 10.0f}, {0, 99.0f, 10.0f}, {0, 100.0f, 0.0f}, {0, 150.0f, 0.0f},
        {1, 0.0f, 10.0f}, {1, 50.0f, 7.5f},  {1, 100.0f, 0.0f}, {2, 0.0f, 0.0f},   {2, 50.0f, 2.5f},
        {2, 90.0f, 8.1f}, {2, 100.0f, 0.0f}, {3, 0.0f, -10.0f}, {3, 50.0f, 0.0f},  {3, 90.0f, 8.0f},
        {3, 99.0f, 9.8f}, {3, 100.0f, 0.0f},
    };
    for (const Case &c : cases)
    {
        // Built by hand and zeroed, so the sphere sits at the origin and the pool and the sweep
        // play no part. The score function gets just the shape, radius, score and curve set below.
        SpawnInfluencer inf{};
        inf.shape = INFLUENCER_SPHERE;
        inf.radius = 100.0f;
        inf.score = 10.0f;
        inf.curve = c.curve;
        const float point[3] = {0.0f, c.distance, 0.0f};
        EXPECT_NEAR(SpawnSystem_SphereScore(&inf, point), c.expected, kScoreTolerance)
            << "curve " << c.curve << " at " << c.distance;
    }
}

TEST_F(SpawnScoringTest, CylindersMeasureAlongAndAcrossTheirAxisFromTheCentre)
{
    // Base at the origin, axis +z, length 200 (centre at z 100), radius 50,
    // score 10, falling curve: t = radial^2 / 50^2.
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // The up vector is the axis the cylinder extends along; forward merely completes the
    // orientation. The origin is the middle of the base, not of the body.
    const float forward[3] = {1.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    // After the score come the mask (0), the curve (1), the entity and the lifetime. The mask of 0
    // is stored as 7, which is free 1, axis 2 and allies 4 together.
    const int id = SpawnSystem_AddCylinderInfluencer(INFLUENCER_PLAIN, origin, forward, up, 50.0f, 200.0f, 10.0f, 0, 1,
                                                     ENTITYNUM_NONE, 0);
    const SpawnInfluencer *inf = SpawnSystem_Influencer(id);
    ASSERT_NE(inf, nullptr);
    EXPECT_FLOAT_EQ(inf->centre[2], 100.0f);
    // The bound is the half length plus the radius, 100 + 50. That is looser than the exact corner
    // distance of about 112 but holds for every direction of the axis, so the x range is the
    // centre's x plus and minus 150.
    EXPECT_FLOAT_EQ(inf->boundRadius, 150.0f);
    EXPECT_FLOAT_EQ(inf->minX, -150.0f);
    EXPECT_FLOAT_EQ(inf->maxX, 150.0f);
    EXPECT_EQ(inf->teamMask, 7);
    struct Case
    {
        float p[3];
        float expected;
    };
    // The position along the axis decides just whether the point is inside; the value depends on
    // the radial distance. At (0, 30, 150) t = 900 / 2500 = 0.36, giving 6.4, while (0, 0, 199)
    // still gives the full 10. Both end faces and the side surface count as outside.
    const Case cases[] = {
        {{0, 0, 100}, 10.0f}, {{25, 0, 100}, 7.5f},
        {{0, 30, 150}, 6.4f}, {{0, 0, 199}, 10.0f},
        {{0, 0, 1}, 10.0f},   {{0, 0, 200}, 0.0f},
        {{0, 0, 0}, 0.0f},    {{0, 0, -1}, 0.0f},
        {{50, 0, 100}, 0.0f}, {{0, -49, 20}, 10.0f * (1.0f - 49.0f * 49.0f / 2500.0f)},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(SpawnSystem_CylinderScore(inf, c.p), c.expected, kScoreTolerance)
            << c.p[0] << " " << c.p[1] << " " << c.p[2];
}

// The bounds are spheres around the centres at x 500 and 1500, with radius 500 + 50. The x ranges
// are therefore -50..1050 and 950..2050, wider than the bodies, and a range reckoned from the
// origin instead of the centre would lose the far ends.
TEST_F(SpawnScoringTest, TheSweepReachesBothEndsOfACylinderLyingAlongX)
{
    // Length 1000, radius 50, from x 0 towards +x and from x 2000 towards -x:
    // points near the far ends are inside and score.
    const float forward[3] = {0.0f, 0.0f, 1.0f};
    const float alongX[3] = {1.0f, 0.0f, 0.0f};
    const float backX[3] = {-1.0f, 0.0f, 0.0f};
    const float start[3] = {0.0f, 0.0f, 0.0f};
    const float end[3] = {2000.0f, 0.0f, 0.0f};
    SpawnSystem_AddCylinderInfluencer(INFLUENCER_PLAIN, start, forward, alongX, 50.0f, 1000.0f, 3.0f, 0, 0,
                                      ENTITYNUM_NONE, 0);
    SpawnSystem_AddCylinderInfluencer(INFLUENCER_PLAIN, end, forward, backX, 50.0f, 1000.0f, 5.0f, 0, 0, ENTITYNUM_NONE,
                                      0);
    struct Case
    {
        float x;
        float expected;
    };
    // At 999 and 1001 the point is in both x ranges, and the cylinder test alone tells the two
    // apart. At 1000 it lies on both end faces and gets nothing. At -10 and 2010 it is within a
    // range but behind the base.
    for (const Case &c : {Case{10, 3}, Case{900, 3}, Case{999, 3}, Case{1000, 0}, Case{1001, 5}, Case{1100, 5},
                          Case{1990, 5}, Case{-10, 0}, Case{2010, 0}})
        EXPECT_NEAR(ScoreAt(c.x), c.expected, kScoreTolerance) << c.x;
}

TEST_F(SpawnScoringTest, PlayerInfluencersKeepTheBestUnlessStackedAndStrongestOnlyKeepsTheLargestMagnitude)
{
    // The pointer is handed to the assign calls below, so a missing variable has to end the test
    // here.
    const DvarRecord *stacking = Dvar_Lookup("spawnsystem_friend_influencer_stacking");
    ASSERT_NE(stacking, nullptr);
    // Two player influencers on one spot: the better one counts, 8, and with stacking they add up
    // to 13. The same two score differently after the switch is flipped, so it is read while
    // scoring and not when an influencer is added.
    Sphere(INFLUENCER_PLAYER, 0.0f, 100.0f, 5.0f);
    Sphere(INFLUENCER_PLAYER, 0.0f, 100.0f, 8.0f);
    EXPECT_NEAR(ScoreAt(0.0f), 8.0f, kScoreTolerance);
    Dvar_AssignBool(stacking, true);
    EXPECT_NEAR(ScoreAt(0.0f), 13.0f, kScoreTolerance);
    Dvar_AssignBool(stacking, false);
    // A negative player value is always summed.
    Sphere(INFLUENCER_PLAYER, 0.0f, 100.0f, -3.0f);
    EXPECT_NEAR(ScoreAt(0.0f), 5.0f, kScoreTolerance);

    // Drops the three player influencers, which would otherwise add their 5 to the sums below.
    ResetSpawnSystem();
    // Of 4, -7 and 6 the one of largest magnitude is kept with its sign, so -7 stands although 6
    // is the larger number. Plain and weapon values are summed on top: -7 + 1.5 + 2 = -3.5.
    Sphere(INFLUENCER_STRONGEST, 0.0f, 100.0f, 4.0f);
    Sphere(INFLUENCER_STRONGEST, 0.0f, 100.0f, -7.0f);
    Sphere(INFLUENCER_STRONGEST, 0.0f, 100.0f, 6.0f);
    Sphere(INFLUENCER_PLAIN, 0.0f, 100.0f, 1.5f);
    Sphere(INFLUENCER_WEAPON, 0.0f, 100.0f, 2.0f);
    EXPECT_NEAR(ScoreAt(0.0f), -7.0f + 1.5f + 2.0f, kScoreTolerance);
}

TEST_F(SpawnScoringTest, RandomVariationAddsUpToItsValueAndTinyVariationsNothing)
{
    // The flat score of 2 is the base line. A variation of 0.0009 of either sign leaves it exactly
    // 2, hence the comparison without the wider tolerance.
    Sphere(INFLUENCER_PLAIN, 0.0f, 100.0f, 2.0f);
    SpawnSystem_SetRandomVariation(0.0009f);
    EXPECT_FLOAT_EQ(ScoreAt(0.0f), 2.0f);
    SpawnSystem_SetRandomVariation(-0.0009f);
    EXPECT_FLOAT_EQ(ScoreAt(0.0f), 2.0f);
    SpawnSystem_SetRandomVariation(0.5f);
    // The bounds alone would also pass if nothing were added. Twenty draws that all leave the
    // score at exactly 2 are practically impossible with a working variation of 0.5, so one
    // differing draw is enough.
    bool varied = false;
    for (int i = 0; i < 20; i++)
    {
        const float score = ScoreAt(0.0f);
        EXPECT_GE(score, 2.0f);
        EXPECT_LT(score, 2.5f);
        varied = varied || score != 2.0f;
    }
    EXPECT_TRUE(varied);
}

// The values 1, 10, 100 and 1000 are powers of ten, so the digits of a sum show which influencers
// took part.
TEST_F(SpawnScoringTest, DisabledWrongTeamExcludedAndOutOfReachInfluencersAreLeftOut)
{
    gentity *player = GamePlayer(1);
    // Mask bits are 1 shifted by the team number: 1 free, 2 axis, 4 allies. The point is scored
    // for the allies, so the mask of 2 leaves the 10 out until it is changed to 4. The fourth
    // sphere spans x 200 to 400 and does not reach the point.
    const int plain = Sphere(INFLUENCER_PLAIN, 0.0f, 100.0f, 1.0f);
    const int axisOnly = Sphere(INFLUENCER_PLAIN, 0.0f, 100.0f, 10.0f, 0, 2);
    const int followsPlayer = Sphere(INFLUENCER_PLAIN, 0.0f, 100.0f, 100.0f, 0, 4, 1);
    Sphere(INFLUENCER_PLAIN, 300.0f, 100.0f, 1000.0f);
    // In turn: 1 + 100; the 100 left out for its player; the 100 disabled; the 10 opened to the
    // allies; the 1 narrowed to the free team. Changes to an influencer accumulate from line to
    // line, so the order of these steps is part of the expected values.
    EXPECT_NEAR(ScoreAt(0.0f), 101.0f, kScoreTolerance);
    EXPECT_NEAR(ScoreAt(0.0f, player), 1.0f, kScoreTolerance) << "the excluded player's influencer";
    EXPECT_EQ(SpawnSystem_EnableInfluencer(followsPlayer, false), 1);
    EXPECT_NEAR(ScoreAt(0.0f), 1.0f, kScoreTolerance);
    EXPECT_EQ(SpawnSystem_SetInfluencerTeamMask(axisOnly, 4), 1);
    EXPECT_NEAR(ScoreAt(0.0f), 11.0f, kScoreTolerance);
    EXPECT_EQ(SpawnSystem_SetInfluencerTeamMask(plain, 1), 1);
    EXPECT_NEAR(ScoreAt(0.0f), 10.0f, kScoreTolerance);
    // Valid ids run from 0 to MAX_SPAWN_INFLUENCERS - 1, so the first two lie just outside at
    // either end. The functions answer 0 when there is nothing to change and 1 when they did
    // change something.
    for (int id : {-1, MAX_SPAWN_INFLUENCERS, 400})
    {
        EXPECT_EQ(SpawnSystem_EnableInfluencer(id, true), 0) << id;
        EXPECT_EQ(SpawnSystem_SetInfluencerTeamMask(id, 7), 0) << id;
        EXPECT_EQ(SpawnSystem_RemoveInfluencer(id), 0) << id;
    }
}

// Checks that the sweep along x does not depend on the order of adding. The covering influencers
// are worth 1, 2, 4 and 8, so a total below 15 names the ones missed, and 1000 or more shows that
// one out of reach was counted.
TEST_F(SpawnScoringTest, TheSweepCountsEveryInfluencerWhateverOrderTheyWereAdded)
{
    // Added right to left, wide ones last: each covers the point at x 0, and
    // influencers that start beyond the point come first in time.
    Sphere(INFLUENCER_PLAIN, 900.0f, 100.0f, 1000.0f);
    Sphere(INFLUENCER_PLAIN, 90.0f, 100.0f, 1.0f);
    Sphere(INFLUENCER_PLAIN, 50.0f, 100.0f, 2.0f);
    Sphere(INFLUENCER_PLAIN, -50.0f, 100.0f, 4.0f);
    Sphere(INFLUENCER_PLAIN, 0.0f, 500.0f, 8.0f);
    Sphere(INFLUENCER_PLAIN, -600.0f, 100.0f, 1000.0f);
    EXPECT_NEAR(ScoreAt(0.0f), 15.0f, kScoreTolerance);
    // After the frame's re-sort as well.
    level.time = 1050;
    G_UpdateSpawnPointScores();
    EXPECT_NEAR(ScoreAt(0.0f), 15.0f, kScoreTolerance);
}

TEST_F(SpawnScoringTest, AFullPoolRefusesWithMinusOneAndTheMapGoesOn)
{
    // Ids are handed out from 0 upwards on an empty pool. ASSERT stops at the first wrong id,
    // because the rest of the test depends on a pool that is exactly full.
    for (int i = 0; i < MAX_SPAWN_INFLUENCERS; i++)
        ASSERT_EQ(Sphere(INFLUENCER_PLAIN, 0.0f, 10.0f, 1.0f), i);
    PrintCapture capture;
    // Starts at 0 so that the -1 checked below must have come from the call. A full pool prints
    // its message and returns; it does not raise an error that would end the map.
    int id = 0;
    const CapturedError error = Test_CaptureError([&] { id = Sphere(INFLUENCER_PLAIN, 0.0f, 10.0f, 1.0f); });
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(id, -1);
    EXPECT_NE(capture.Text().find("No more free spawn influencers"), std::string::npos) << capture.Text();
    // A removed id is the next one handed out.
    EXPECT_EQ(SpawnSystem_RemoveInfluencer(123), 1);
    EXPECT_EQ(SpawnSystem_RemoveInfluencer(123), 0);
    EXPECT_EQ(Sphere(INFLUENCER_PLAIN, 0.0f, 10.0f, 2.0f), 123);
}

TEST_F(SpawnScoringTest, TheRegistryHoldsTwoHundredPointsAndAPointGainsTeams)
{
    // Entities 100 to 299 stand at x 0 down to -199, so the order by x is the reverse of the order
    // of registration and the sort has to move the points.
    for (int i = 0; i < MAX_SPAWN_POINTS; i++)
        ASSERT_EQ(SpawnSystem_AddSpawnPoint(TEAM_ALLIES, SpawnEntity(100 + i, float(-i), 0.0f)), 1);
    // An entity already registered gains a team even with the registry full.
    EXPECT_EQ(SpawnSystem_AddSpawnPoint(TEAM_AXIS, &g_entities[150]), 1);
    EXPECT_EQ(SpawnSystem_AddSpawnPoint(TEAM_ALLIES, SpawnEntity(400, 5.0f, 0.0f)), 0);
    EXPECT_EQ(SpawnSystem_SpawnPointCount(), MAX_SPAWN_POINTS);
    EXPECT_EQ(SpawnSystem_FindSpawnPoint(400), -1);
    // Sorting changes the indexes. An index taken earlier would now name another point, which is
    // why entity 150 is looked up again below.
    SpawnSystem_SortSpawnPoints();
    EXPECT_EQ(SpawnSystem_SpawnPoint(0)->entityNumber, 299) << "ordered by x ascending";
    EXPECT_FLOAT_EQ(SpawnSystem_SpawnPoint(0)->origin[2], 0.0f) << "35 above the entity";
    const int index = SpawnSystem_FindSpawnPoint(150);
    ASSERT_GE(index, 0);
    EXPECT_EQ(SpawnSystem_SpawnPoint(index)->teamMask, 4 | 2);
    // One point has the axis bit, so the axis list holds 150 alone. No point belongs to the free
    // team, and the call returns 0 for it.
    EXPECT_EQ(SpawnSystem_ScoreAndSortTeam(nullptr, TEAM_AXIS, TEAM_AXIS), 1);
    EXPECT_EQ(SpawnSystem_SortedSpawnEntity(TEAM_AXIS, 0), 150);
    EXPECT_EQ(SpawnSystem_ScoreAndSortTeam(nullptr, TEAM_FREE, TEAM_FREE), 0);
    SpawnSystem_ClearSpawnPoints();
    EXPECT_EQ(SpawnSystem_SpawnPointCount(), 0);
}

// Follows influencers through their life: expiry by time, moving with an entity, and what is left
// when that entity is freed. The clock only goes forward, and later expiry times are counted from
// the time then set.
TEST_F(SpawnScoringTest, InfluencersExpireFollowTheirEntityAndOutliveItOnlyWithLifetimeLeft)
{
    // The entity type decides whether an influencer may be tied to it; a script mover is accepted.
    gentity *mover = Entity(200);
    mover->s.eType = ET_SCRIPTMOVER;
    const int timed = Sphere(INFLUENCER_PLAIN, 0.0f, 50.0f, 1.0f, 0, 0, ENTITYNUM_NONE, 100);
    EXPECT_EQ(SpawnSystem_Influencer(timed)->expiryTime, 1100);
    // An influencer lasts through the very millisecond of its expiry: kept at 1100, gone at 1101.
    level.time = 1100;
    G_UpdateSpawnPointScores();
    EXPECT_NE(SpawnSystem_Influencer(timed), nullptr) << "expiry is strictly before the level time";
    level.time = 1101;
    G_UpdateSpawnPointScores();
    EXPECT_EQ(SpawnSystem_Influencer(timed), nullptr);

    // Both follow entity 200. The first is added at 1101 with 1000 to live and so expires at 2101;
    // the second has lifetime 0 and no expiry. That difference decides what happens to them when
    // the entity is freed.
    const int follows = Sphere(INFLUENCER_PLAIN, 0.0f, 50.0f, 1.0f, 0, 0, 200, 1000);
    const int forever = Sphere(INFLUENCER_PLAIN, 0.0f, 50.0f, 1.0f, 0, 0, 200, 0);
    // The move takes effect at the next update, which also renews the x range, 400 plus and minus
    // 50. With the old range of -50..50 the sweep would miss the point at 410, although the centre
    // had moved. Both spheres hold it, hence 2.
    mover->r.currentOrigin[0] = 400.0f;
    level.time = 1150;
    G_UpdateSpawnPointScores();
    EXPECT_FLOAT_EQ(SpawnSystem_Influencer(follows)->origin[0], 400.0f);
    EXPECT_FLOAT_EQ(SpawnSystem_Influencer(follows)->minX, 350.0f);
    EXPECT_FLOAT_EQ(SpawnSystem_Influencer(follows)->maxX, 450.0f);
    EXPECT_NEAR(ScoreAt(410.0f), 2.0f, kScoreTolerance);

    G_FreeEntity(mover);
    ASSERT_NE(SpawnSystem_Influencer(follows), nullptr) << "lifetime left: detached, stays where it is";
    EXPECT_EQ(SpawnSystem_Influencer(forever), nullptr) << "no expiry: freed with its entity";
    // Entity number 200 is taken again, now at x -400. The detached influencer must stay at 400;
    // following by bare number would drag it to the new entity.
    mover = Entity(200);
    mover->r.currentOrigin[0] = -400.0f;
    level.time = 1200;
    G_UpdateSpawnPointScores();
    EXPECT_FLOAT_EQ(SpawnSystem_Influencer(follows)->origin[0], 400.0f);

    // The highest slot taken expires too, with a free slot below it.
    const int below = Sphere(INFLUENCER_PLAIN, 0.0f, 50.0f, 1.0f, 0, 0, ENTITYNUM_NONE, 100);
    const int top = Sphere(INFLUENCER_PLAIN, 0.0f, 50.0f, 1.0f, 0, 0, ENTITYNUM_NONE, 200);
    ASSERT_GT(top, below);
    level.time = 1301;
    G_UpdateSpawnPointScores();
    EXPECT_EQ(SpawnSystem_Influencer(below), nullptr);
    ASSERT_NE(SpawnSystem_Influencer(top), nullptr);
    level.time = 1401;
    G_UpdateSpawnPointScores();
    EXPECT_EQ(SpawnSystem_Influencer(top), nullptr);
}

TEST_F(SpawnScoringTest, BaseWeightsGoToPointsFacingThePositionWithinTheAngle)
{
    // Points at x 0 facing +x (yaw 0), +y (yaw 90) and -x (yaw 180); the
    // objective lies ahead along +x.
    SpawnSystem_AddSpawnPoint(TEAM_ALLIES, SpawnEntity(100, 0.0f, 0.0f, -35.0f, 0.0f));
    SpawnSystem_AddSpawnPoint(TEAM_ALLIES, SpawnEntity(101, 0.0f, 10.0f, -35.0f, 90.0f));
    SpawnSystem_AddSpawnPoint(TEAM_ALLIES, SpawnEntity(102, 0.0f, 20.0f, -35.0f, 180.0f));
    // Entity 100 gets the axis team as well, so the check on the axis weight can show that a mask
    // of 4 leaves it at 0.
    SpawnSystem_AddSpawnPoint(TEAM_AXIS, &g_entities[100]);
    struct Case
    {
        float angle;
        float expected[3];  // entities 100, 101, 102
    };
    // The angle is measured from each point's own position. From (0, 10) the objective lies about
    // 0.57 degrees off +x, so the point facing +y is about 90.57 degrees away from it: outside 90
    // but inside 91. The weight stays 5 over the repeated calls, so a call replaces it and does
    // not add.
    const Case cases[] = {{45.0f, {5, 0, 0}}, {91.0f, {5, 5, 0}}, {180.0f, {5, 5, 5}}};
    for (const Case &c : cases)
    {
        const float objective[3] = {1000.0f, 0.0f, 0.0f};
        SpawnSystem_SetBaseWeight(4, objective, c.angle, 5.0f);
        for (int k = 0; k < 3; k++)
        {
            const SpawnPointEntry *point = SpawnSystem_SpawnPoint(SpawnSystem_FindSpawnPoint(100 + k));
            EXPECT_NEAR(point->baseWeight[TEAM_ALLIES], c.expected[k], 0.01f) << c.angle << " " << k;
            EXPECT_FLOAT_EQ(point->baseWeight[TEAM_AXIS], 0.0f);
        }
    }
    // Scores a newly registered point: the weights belong to the registered points and do not
    // carry over to one added later.
    EXPECT_NEAR(ScoreAt(0.0f), 0.0f, kScoreTolerance);
    SpawnSystem_ClearSpawnPoints();
    SpawnSystem_AddSpawnPoint(TEAM_ALLIES, SpawnEntity(100, 0.0f, 0.0f, -35.0f, 0.0f));
    const float objective[3] = {1000.0f, 0.0f, 0.0f};
    // There is no influencer in this test, so the score of 3 is the base weight alone.
    SpawnSystem_SetBaseWeight(0, objective, 10.0f, 3.0f);
    SpawnSystem_ScoreAndSortTeam(nullptr, TEAM_ALLIES, TEAM_ALLIES);
    EXPECT_FLOAT_EQ(SpawnSystem_SpawnPoint(0)->score[TEAM_ALLIES], 3.0f) << "mask 0 means every team";
    // The mask of 2 clears the axis weight and must leave the allies weight alone.
    SpawnSystem_ClearBaseWeight(2);
    EXPECT_FLOAT_EQ(SpawnSystem_SpawnPoint(0)->baseWeight[TEAM_ALLIES], 3.0f);
    EXPECT_FLOAT_EQ(SpawnSystem_SpawnPoint(0)->baseWeight[TEAM_AXIS], 0.0f);
}

// Sets the debug variables and reads how many points the update sorted for each team. The single
// point belongs to all three teams, so a count is 1 where a team was scored and 0 where it was
// not.
TEST_F(SpawnScoringTest, TheDebugModeScoresTheDebugTeamsEveryFrame)
{
    gentity *player = GamePlayer(1);
    player->client->connected = CON_CONNECTED;
    player->client->clientState.team = TEAM_AXIS;
    std::strcpy(player->client->clientState.name, "Sniper");
    struct Case
    {
        const char *team;
        const char *player;
        bool sideSwitched;
        int expectedCounts[3];  // free, axis, allies lists
    };
    // A known player name wins over the team variable: "free" with "sniper" scores axis, the
    // player's team. Letter case is ignored. Switched sides swap axis and allies but leave free
    // alone. An unknown team such as "spectator", or an unknown name with no team set, falls back
    // to all three teams.
    const Case cases[] = {
        {"", "", false, {1, 1, 1}},           {"AXIS", "", false, {0, 1, 0}},  {"axis", "", true, {0, 0, 1}},
        {"Allies", "", false, {0, 0, 1}},     {"free", "", true, {1, 0, 0}},   {"spectator", "", false, {1, 1, 1}},
        {"free", "sniper", false, {0, 1, 0}}, {"", "SNIPER", true, {0, 0, 1}}, {"", "nobody", false, {1, 1, 1}},
    };
    for (const Case &c : cases)
    {
        // Starts each case afresh, so a list sorted in the case before cannot pass for a result of
        // this one.
        ResetSpawnSystem();
        SpawnSystem_AddSpawnPoint(TEAM_FREE, SpawnEntity(100, 0.0f, 0.0f));
        SpawnSystem_AddSpawnPoint(TEAM_AXIS, &g_entities[100]);
        SpawnSystem_AddSpawnPoint(TEAM_ALLIES, &g_entities[100]);
        Dvar_AssignTextByName("spawnsystem_debug_team", c.team);
        Dvar_AssignTextByName("spawnsystem_debug_player", c.player);
        SpawnSystem_SetSideSwitched(c.sideSwitched);
        Dvar_AssignTextByName("spawnsystem_debug", "1");
        // Moves the clock on by 50 so that each case is scored at a level time of its own.
        level.time += 50;
        G_UpdateSpawnPointScores();
        for (int team = 0; team < 3; team++)
            EXPECT_EQ(SpawnSystem_TeamPointCount(team), c.expectedCounts[team])
                << c.team << "/" << c.player << " " << team;
    }
    // The variables outlive the spawn system and are put back by hand; left set, they would make
    // later tests score the debug teams.
    Dvar_AssignTextByName("spawnsystem_debug", "0");
    Dvar_AssignTextByName("spawnsystem_debug_team", "");
    Dvar_AssignTextByName("spawnsystem_debug_player", "");
    SpawnSystem_SetSideSwitched(false);
}

// Two clients on team 0 do not share a team, since on the free team everyone plays alone. An
// entity without a client gives false in either argument position.
TEST_F(SpawnScoringTest, TheClientsShareATeamOnlyWhenBothHaveClientsAndTheTeamIsNotFree)
{
    gentity *a = GamePlayer(1);
    gentity *b = GamePlayer(2);
    gentity *thing = Entity(100);
    struct Case
    {
        int teamA;
        int teamB;
        bool shared;
    };
    for (const Case &c : {Case{1, 1, true}, Case{2, 2, true}, Case{0, 0, false}, Case{1, 2, false}})
    {
        a->client->clientState.team = c.teamA;
        b->client->clientState.team = c.teamB;
        EXPECT_EQ(G_ClientsShareTeam(a, b), c.shared) << c.teamA << " " << c.teamB;
    }
    EXPECT_FALSE(G_ClientsShareTeam(a, thing));
    EXPECT_FALSE(G_ClientsShareTeam(thing, a));
}

// --- Visibility on an open floor with one wall --------------------------------------------

class SpawnVisibilityTest : public SpawnScoringTest
{
protected:
    void SetUp() override
    {
        // Only the room's frame is kept; its brushes are replaced by a floor slab with its top at
        // z 0 and one free-standing wall. Lines that pass the wall at y beyond 100 in either
        // direction are open.
        SpawnScoringTest::SetUp();
        TestBspMap map = TestBsp_BoxRoom();
        map.brushes.clear();
        map.brushes.push_back({{-3000, -3000, -16}, {3000, 3000, 0}, 0, {}, 0});
        // A wall across x 500..520 for y -100..100.
        map.brushes.push_back({{500, -100, 0}, {520, 100, 256}, 0, {}, 0});
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // map. The sector tree is built after the mount, from the map that it loaded.
        ASSERT_TRUE(mount_.Mount("gspawnvis", "mp_open", TestBsp_BuildFile(map)));
        CM_BuildSectorTree();
    }

    void TearDown() override
    {
        // Taken down in the reverse of the order of set-up: the map first, then the spawn system
        // and the game.
        mount_.Unmount();
        SpawnScoringTest::TearDown();
    }

    MapMount mount_;
};

TEST_F(SpawnVisibilityTest, EnemiesSeeThePointUnlessCulledByDistanceFacingStateOrAWall)
{
    // The spawn point at the origin faces +x; one enemy (axis) player.
    struct Case
    {
        const char *what;
        float origin[2];
        float yaw;
        int team;
        int session;
        int connected;
        bool ignored;
        int visible;
    };
    // Either direction of view is enough: the enemy ahead of the point counts though he faces
    // away, and the one behind it counts when he faces it. If neither looks towards the other, the
    // point is not visible. The limit lies between 1799 and 1801 units. The enemy behind the wall
    // faces the point at x 800, so the wall alone hides it.
    const Case cases[] = {
        {"ahead, facing away", {300, 0}, 0, 1, 0, 2, false, 1},
        {"behind, facing away", {-300, 0}, 180, 1, 0, 2, false, 0},
        {"behind, facing the point", {-300, 0}, 0, 1, 0, 2, false, 1},
        {"beside, facing along", {0, 300}, 90, 1, 0, 2, false, 0},
        {"within the distance", {0, -1799}, 90, 1, 0, 2, false, 1},
        {"beyond the distance", {0, -1801}, 90, 1, 0, 2, false, 0},
        {"behind the wall", {800, 0}, 180, 1, 0, 2, false, 0},
        {"of the other team", {300, 0}, 0, 2, 0, 2, false, 0},
        {"dead", {300, 0}, 0, 1, 1, 2, false, 0},
        {"connecting", {300, 0}, 0, 1, 0, 1, false, 0},
        {"the ignored player", {300, 0}, 0, 1, 0, 2, true, 0},
    };
    // An ally, whose view does not count when the axis team is asked for. He serves as the ignored
    // player in the cases that should ignore nobody of interest.
    gentity *other = GamePlayer(2);
    other->client->clientState.team = 2;
    for (const Case &c : cases)
    {
        gentity *player = GamePlayer(1);
        // Position, view, team and both states are written afresh for each case, so nothing set by
        // the case before carries over.
        player->r.currentOrigin[0] = c.origin[0];
        player->r.currentOrigin[1] = c.origin[1];
        player->r.currentOrigin[2] = 0.0f;
        player->r.currentAngles[1] = c.yaw;
        player->client->clientState.team = c.team;
        player->client->sessionState = c.session;
        player->client->connected = c.connected;
        const float point[3] = {0.0f, 0.0f, 0.0f};
        const float angles[3] = {0.0f, 0.0f, 0.0f};
        EXPECT_EQ(SpawnSystem_IsPointVisible(point, angles, TEAM_AXIS, c.ignored ? player : other), c.visible)
            << c.what;
    }
}

TEST_F(SpawnVisibilityTest, AWeaponCylinderFollowsTheViewAndIsCutShortByTheWall)
{
    // Axis along the view's forward (local up = forward, local forward = up),
    // 1,000 long, from the eye of a player at x 300 facing the wall at x 500.
    gentity *player = GamePlayer(1);
    // The entity has to be a player with a view height: the cylinder is carried along at his eye
    // and turned with his view.
    player->s.eType = ET_PLAYER;
    player->r.currentOrigin[0] = 300.0f;
    player->client->ps.viewHeightCurrent = 60.0f;
    const float eye[3] = {300.0f, 0.0f, 60.0f};
    const float forward[3] = {0.0f, 0.0f, 1.0f};
    const float up[3] = {1.0f, 0.0f, 0.0f};
    // Tied to entity 1, with no expiry. The pointer fetched below stays on the same slot and is
    // read again after each update.
    const int id =
        SpawnSystem_AddCylinderInfluencer(INFLUENCER_WEAPON, eye, forward, up, 20.0f, 1000.0f, 1.0f, 0, 0, 1, 0);
    const SpawnInfluencer *inf = SpawnSystem_Influencer(id);
    ASSERT_NE(inf, nullptr);
    // The sight line stops at the wall: fraction 0.2, plus the 50 push-through.
    EXPECT_NEAR(inf->length, 0.2f * 1000.0f + 50.0f, 1.0f);
    EXPECT_NEAR(inf->centre[0], 300.0f + inf->length * 0.5f, 0.01f);

    // Turned to face +y: the axis turns with the view; the next sight check
    // waits out its 151 ms interval.
    player->client->ps.viewangles[1] = 90.0f;
    level.time = 1100;
    G_UpdateSpawnPointScores();
    EXPECT_NEAR(inf->up[0], 0.0f, 1e-4f);
    EXPECT_NEAR(inf->up[1], 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(inf->origin[2], 60.0f) << "the eye: the origin plus the view height";
    EXPECT_NEAR(inf->length, 250.0f, 1.0f);
    // 200 ms after the first check a new one is due. Along +y the line is clear, so 1000 + 50 is
    // cut to the 1000 given, and the centre moves to y 500. The point 900 ahead on the axis is now
    // inside, where the length of 250 would have left it out.
    level.time = 1200;
    G_UpdateSpawnPointScores();
    EXPECT_FLOAT_EQ(inf->length, 1000.0f) << "a clear line: capped at the length given";
    EXPECT_NEAR(inf->centre[1], 500.0f, 0.01f);
    const float ahead[3] = {300.0f, 900.0f, 60.0f};
    EXPECT_NEAR(SpawnSystem_CylinderScore(inf, ahead), 1.0f, kScoreTolerance);
}

// --- Script functions on a small map -------------------------------------------------------

// What the scripts log: "spawnlog(value)" records entities by number, ints,
// floats, vectors and undefined.
struct LoggedValue
{
    int type;
    int number;  // entity number or int
    float vector[3];
};
// Global because a script builtin is a plain function with no object to write to. It is emptied in
// SetUp and again by the tests that run several scripts.
std::vector<LoggedValue> g_spawnLog;

void SpawnLog()
{
    LoggedValue value{};
    value.type = Scr_ArgType(0, 0);
    // An entity arrives as a general object, and its kind has to be asked for separately. Storing
    // VAR_ENTITY lets the tests tell entities from other objects by the type field alone.
    if (value.type == VAR_OBJECT && Scr_ArgObjectKind(0, 0) == VAR_ENTITY)
    {
        value.type = VAR_ENTITY;
        value.number = Scr_ArgEntityRef(0, 0).entnum;
    }
    else if (value.type == VAR_INT)
    {
        value.number = Scr_ArgInt(0, 0);
    }
    else if (value.type == VAR_VECTOR)
    {
        Scr_ArgVector(0, value.vector, 0);
    }
    g_spawnLog.push_back(value);
}

// "testent(n)": the entity of the number.
void TestEnt() { G_PushEntityToScript(G_EntityForNumber(Scr_ArgInt(0, 0))); }

// Knows the two test builtins and returns null for other names. The scripts here also call
// functions such as addspawnpoints that are not listed, so a null answer leaves the game's own
// functions reachable.
void *SpawnLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "spawnlog"))
        return reinterpret_cast<void *>(&SpawnLog);
    if (!std::strcmp(name, "testent"))
        return reinterpret_cast<void *>(&TestEnt);
    return nullptr;
}

// Runs the script functions end to end: Compile stores the offsets of the source's functions, Run
// starts one of them as a thread, and the script reports back through g_spawnLog. Compile must
// come before Run, which looks the offset up by name.
class SpawnScriptTest : public SpawnScoringTest
{
protected:
    void SetUp() override
    {
        SpawnScoringTest::SetUp();
        // The level objects may be there already; creating them is needed only when the script
        // instance is not active.
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        g_spawnLog.clear();
        // The mount comes first, as the map file is then written into it and loaded from it. The
        // file is copied as a byte range, so zero bytes in it do not cut it short.
        ASSERT_TRUE(mod_.Mount("gspawn"));
        const Bytes bytes = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write("maps/mp/mp_spawnroom.mapbsp", std::string(bytes.begin(), bytes.end()));
        LoadClipMap("maps/mp/mp_spawnroom.mapbsp");
        G_SetTestBuiltinLookups(SpawnLookup, nullptr);
    }

    void TearDown() override
    {
        // Run switches the developer settings on. They are switched off here so that the next test
        // does not inherit them.
        CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        SpawnScoringTest::TearDown();
    }

    // Compiles the file's functions; their offsets by name.
    void Compile(const std::string &text)
    {
        // The source is written to the mounted directory before the load begins, and the offsets
        // are looked up before the pass is ended. A test's source defines one of the four names
        // and runs that one, so the entries for the others go unused.
        mod_.Write("gspawn.gsc", text);
        Scr_BeginLoadScripts(0, 1);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gspawn"), 0u);
        for (const char *name : {"sorted", "errors", "shapes", "misc"})
            offsets_[name] = Scr_FindScriptFunction(0, "gspawn", name);
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
    }

    // Runs the function as a thread of the world entity with the string
    // argument; a script error ends the run with its message.
    CapturedError Run(const char *function, const char *arg = "")
    {
        // The developer settings are set before each run, as the tests of bad arguments read the
        // error text. The print capture keeps what the scripts print out of the test output.
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        PrintCapture quiet;
        // The string is pushed before the thread starts and becomes its one argument. An error
        // leaves the lambda before the handle is released and comes back in the result, so callers
        // check raised first.
        return Test_CaptureError([&] {
            Scr_PushString(arg, 0);
            Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, ENTITYNUM_WORLD, 0, offsets_[function], 1, 0), 0);
        });
    }

    std::vector<int> LoggedEntities() const
    {
        // Values that are not entities become -1. A script that ends by logging the size of its
        // list thus gives the entity numbers in order, then one -1.
        std::vector<int> out;
        for (const LoggedValue &v : g_spawnLog)
            out.push_back(v.type == VAR_ENTITY ? v.number : -1);
        return out;
    }

    GameScriptMod mod_;
    std::map<std::string, int> offsets_;
};

TEST_F(SpawnScriptTest, SortedSpawnPointsComeBestFirstAsTheInfluencersScoreThem)
{
    // Five points along x at -200 .. 200 (entities scrambled so that neither
    // the array nor the entity numbers follow x), registered 35 units up at z 0.
    SpawnEntity(100, 100.0f, 0.0f);
    SpawnEntity(101, -200.0f, 0.0f);
    SpawnEntity(102, 200.0f, 0.0f);
    SpawnEntity(103, 0.0f, 0.0f);
    SpawnEntity(104, -100.0f, 0.0f);
    // The player stands 35 below the point at x 100. The influencer tied to him has radius 50 and
    // a flat curve, so that point gets the full 20 whether it is measured from the given origin or
    // from the player's.
    gentity *player = GamePlayer(1);
    player->r.currentOrigin[0] = 100.0f;
    player->r.currentOrigin[2] = -35.0f;
    // Builds the same points and influencers whatever the argument, which selects just the final
    // query. In getsortedspawnpoints the first team picks the points and the second the
    // influencers. The script functions take the mask before the curve. The size is logged last,
    // so an empty list still leaves one entry.
    Compile("sorted(which)\n"
            "{\n"
            "    points = [];\n"
            "    points[0] = testent(100);\n"
            "    points[1] = testent(101);\n"
            "    points[2] = testent(102);\n"
            "    points[3] = testent(103);\n"
            "    points[4] = testent(104);\n"
            "    addspawnpoints(\"allies\", points);\n"
            "    axispoints = [];\n"
            "    axispoints[0] = testent(103);\n"
            "    axispoints[1] = testent(101);\n"
            "    addspawnpoints(\"axis\", axispoints);\n"
            "    addsphereinfluencer(0, (0, 0, 0), 150, 10, 0, 1);\n"
            "    addsphereinfluencer(0, (200, 0, 0), 50, 8, 4);\n"
            "    addcylinderinfluencer(0, (-250, 0, 0), (0, 1, 0), (1, 0, 0), 50, 100, 6, 4);\n"
            "    addsphereinfluencer(0, (100, 0, 0), 10, -5, 2);\n"
            "    addsphereinfluencer(1, (100, 0, 0), 50, 20, 4, 0, 0, testent(1));\n"
            "    addsphereinfluencer(0, (100, 0, 0), 30, 1, 4);\n"
            "    if (which == \"excluded\")\n"
            "        sorted = getsortedspawnpoints(\"allies\", \"allies\", testent(1));\n"
            "    else if (which == \"axisinfluence\")\n"
            "        sorted = getsortedspawnpoints(\"allies\", \"axis\");\n"
            "    else if (which == \"axispoints\")\n"
            "        sorted = getsortedspawnpoints(\"axis\", \"axis\");\n"
            "    else if (which == \"free\")\n"
            "        sorted = getsortedspawnpoints(\"free\", \"allies\");\n"
            "    else\n"
            "        sorted = getsortedspawnpoints(\"allies\", \"allies\");\n"
            "    for (i = 0; i < sorted.size; i++)\n"
            "        spawnlog(sorted[i]);\n"
            "    spawnlog(sorted.size);\n"
            "}\n");
    // Scores for allies (x: value):
    //   falling sphere at 0 (r 150, 10): 0: 10, +-100: 10 (1 - 100^2 / 150^2) = 5.556
    //   sphere at 200 (r 50, 8): 200: 8
    //   cylinder along x from -250, length 100 (centre -200), r 50, 6: -200: 6
    //   axis-only sphere at 100: none for allies
    //   player sphere at 100 (r 50, 20): 100: 20, unless its player is excluded
    //   sphere at 100 (r 30, 1): 100: 1
    // allies: 100: 26.556, 0: 10, 200: 8, -200: 6, -100: 5.556
    // excluding the player: 0: 10, 200: 8, 100: 6.556, -200: 6, -100: 5.556
    struct Case
    {
        const char *which;
        std::vector<int> expected;  // entity numbers, then the count (-1 marks it)
    };
    // Leaving the player out takes 100 from 26.556 to 6.556, from first place to third, between 8
    // and 6. Of the axis points, 103 gets 10 from the sphere open to every team and 101 gets 0, as
    // the cylinder is for the allies. No point is on the free team, so just the count is logged.
    const Case cases[] = {
        {"all", {100, 103, 102, 101, 104, -1}},
        {"excluded", {103, 102, 100, 101, 104, -1}},
        {"axispoints", {103, 101, -1}},
        {"free", {-1}},
    };
    for (const Case &c : cases)
    {
        // Each run adds its influencers again; without a reset they would pile up and the scores
        // would grow from case to case.
        ResetSpawnSystem();
        g_spawnLog.clear();
        const CapturedError error = Run("sorted", c.which);
        EXPECT_FALSE(error.raised) << error.message;
        EXPECT_EQ(LoggedEntities(), c.expected) << c.which;
    }
    // Axis influencers over allies points: the falling sphere (mask 0 is
    // every team) and the axis-only -5 at 100: 0: 10, -100: 5.556, 100: 0.556.
    ResetSpawnSystem();
    g_spawnLog.clear();
    ASSERT_FALSE(Run("sorted", "axisinfluence").raised);
    // Five points and the count. Just the first three places are compared, because 101 and 102
    // both score 0 for the axis and their order is not fixed by the scores.
    ASSERT_EQ(g_spawnLog.size(), 6u);
    EXPECT_EQ(LoggedEntities()[0], 103);
    EXPECT_EQ(LoggedEntities()[1], 104);
    EXPECT_EQ(LoggedEntities()[2], 100);
}

TEST_F(SpawnScriptTest, TheFunctionsRefuseBadArgumentsWithTheirMessages)
{
    SpawnEntity(100, 0.0f, 0.0f);
    gentity *trigger = Entity(110);
    trigger->s.eType = ET_GENERAL;
    // The script mover stands in for an entity of the wrong kind: neither a player nor a vehicle.
    gentity *mover = Entity(111);
    mover->s.eType = ET_SCRIPTMOVER;
    // Each branch makes one bad call, or a good one followed by a bad one. The log at the end is
    // reached only if the call returned, so an empty log shows that the error ended the thread.
    Compile(
        "errors(which)\n"
        "{\n"
        "    if (which == \"sphere4\") addsphereinfluencer(0, (0, 0, 0), 1, 1);\n"
        "    if (which == \"sphere9\") addsphereinfluencer(0, (0, 0, 0), 1, 1, 0, 0, 0, testent(111), 1);\n"
        "    if (which == \"cylinder7\") addcylinderinfluencer(0, (0, 0, 0), (1, 0, 0), (0, 0, 1), 1, 1, 1);\n"
        "    if (which == \"type7\") addsphereinfluencer(7, (0, 0, 0), 1, 1, 0);\n"
        "    if (which == \"typeminus\") addcylinderinfluencer(-1, (0, 0, 0), (1, 0, 0), (0, 0, 1), 1, 1, 1, 0);\n"
        "    if (which == \"curve4\") addsphereinfluencer(0, (0, 0, 0), 1, 1, 0, 4);\n"
        "    if (which == \"player\") addsphereinfluencer(1, (0, 0, 0), 1, 1, 0);\n"
        "    if (which == \"weapon\") addsphereinfluencer(2, (0, 0, 0), 1, 1, 0, 0, 0, testent(111));\n"
        "    if (which == \"dog\") addcylinderinfluencer(3, (0, 0, 0), (1, 0, 0), (0, 0, 1), 1, 1, 1, 0);\n"
        "    if (which == \"vehicle\") addsphereinfluencer(4, (0, 0, 0), 1, 1, 0, 0, 0, testent(111));\n"
        "    if (which == \"squad\") addsphereinfluencer(5, (0, 0, 0), 1, 1, 0);\n"
        "    if (which == \"remove\") { id = addsphereinfluencer(0, (0, 0, 0), 1, 1, 0); removeinfluencer(id); "
        "removeinfluencer(id); }\n"
        "    if (which == \"removeusage\") removeinfluencer();\n"
        "    if (which == \"enable\") enableinfluencer(77, 1);\n"
        "    if (which == \"enableusage\") enableinfluencer(0);\n"
        "    if (which == \"mask\") setinfluencerteammask(77, 1);\n"
        "    if (which == \"maskusage\") setinfluencerteammask(1, 2, 3);\n"
        "    if (which == \"weight\") setspawnpointsbaseweight(1, (0, 0, 0), 3);\n"
        "    if (which == \"variation\") setspawnpointrandomvariation();\n"
        "    if (which == \"team\") getsortedspawnpoints(\"Allies\", \"axis\");\n"
        "    if (which == \"team2\") getsortedspawnpoints(\"axis\", \"spectator\");\n"
        "    if (which == \"notplayer\") getsortedspawnpoints(\"axis\", \"axis\", testent(111));\n"
        "    if (which == \"notentity\") { a = []; a[0] = testent(100); a[1] = 5; addspawnpoints(\"free\", a); }\n"
        "    if (which == \"visusage\") isspawnpointvisible((0, 0, 0), (0, 0, 0), \"axis\");\n"
        "    if (which == \"visentity\") isspawnpointvisible((0, 0, 0), (0, 0, 0), \"axis\", 3);\n"
        "    if (which == \"fullregistry\") { a = []; a[0] = testent(100); a[1] = testent(111); addspawnpoints(\"axis\", "
        "a); }\n"
        "    if (which == \"full\") addsphereinfluencer(0, (0, 0, 0), 1, 1, 0);\n"
        "    if (which == \"fullcylinder\") addcylinderinfluencer(0, (0, 0, 0), (1, 0, 0), (0, 0, 1), 1, 1, 1, 0);\n"
        "    spawnlog(1);\n"
        "}\n");
    struct Case
    {
        const char *which;
        const char *message;
    };
    // The messages are looked for inside the error text. Four arguments are one too few for a
    // sphere and nine one too many. Team names are matched with their case here, so "Allies" is
    // refused, unlike in the debug variable.
    const Case cases[] = {
        {"sphere4",
         "USAGE: addsphereinfluencer( <type>, <origin>, <radius>, <score>, <team mask>, <curve>, <timeout>, <entity> )\n"},
        {"sphere9",
         "USAGE: addsphereinfluencer( <type>, <origin>, <radius>, <score>, <team mask>, <curve>, <timeout>, <entity> )\n"},
        {"cylinder7",
         "USAGE: addcylinderinfluencer( <type>, <origin>, <forward>, <up>, <radius>, <axis length>, <score>, <team mask>, <curve>, <timeout>, <entity> )\n"},
        {"type7", "USAGE: addsphereinfluencer type must be a value from 0 to 6\n"},
        {"typeminus", "USAGE: addcylinderinfluencer type must be a value from 0 to 6\n"},
        {"curve4", "USAGE: addsphereinfluencer curve must be a value from 0 to 3\n"},
        {"player", "USAGE: addsphereinfluencer type PLAYER can only be called on players\n"},
        {"weapon", "USAGE: addsphereinfluencer type WEAPON can only be called on players\n"},
        {"dog", "USAGE: addcylinderinfluencer type DOG can only be called on dogs\n"},
        {"vehicle", "USAGE: addsphereinfluencer type VEHICLE can only be called on vehicles\n"},
        {"squad", "USAGE: addsphereinfluencer type SQUAD can only be called on players\n"},
        {"remove", "Trying to remove influencer that does not exist\n"},
        {"removeusage", "USAGE: removeinfluencer(<influencer id> )\n"},
        {"enable", "Trying to enable influencer that does not exist\n"},
        {"enableusage", "USAGE: enableinfluencer(<influencer id>, <enable> )\n"},
        {"mask", "Trying to set influencer team mask on an influencer that does not exist\n"},
        {"maskusage", "USAGE: setinfluencerteammask( <influencer id>, <team mask> )\n"},
        {"weight", "USAGE: setspawnpointsbaseweight( <team mask>, <objective position>, <angle>, <score> )\n"},
        {"variation", "USAGE: setspawnpointrandomvariation( <variation> )\n"},
        {"team", "team \"Allies\" should be \"allies\", \"axis\", or \"free\""},
        {"team2", "team \"spectator\" should be \"allies\", \"axis\", or \"free\""},
        {"notplayer", "getsortedspawnpoints: Entity must be a player"},
        {"notentity", "contents of spawnpoints array must be entities"},
        {"visusage", "USAGE: isspawnpointvisible( <point>, <angle>, <team>, <ignore player> )\n"},
    };
    for (const Case &c : cases)
    {
        g_spawnLog.clear();
        const CapturedError error = Run("errors", c.which);
        EXPECT_TRUE(error.raised) << c.which;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.which << ": " << error.message;
        EXPECT_TRUE(g_spawnLog.empty()) << c.which << ": the call ends the thread";
    }
    // The point registered before the bad element stays registered.
    EXPECT_EQ(SpawnSystem_FindSpawnPoint(100), 0);

    // A full registry refuses a new entity; the one already registered
    // gains its team.
    SpawnSystem_ClearSpawnPoints();
    SpawnSystem_AddSpawnPoint(TEAM_FREE, &g_entities[100]);
    for (int i = 1; i < MAX_SPAWN_POINTS; i++)
        SpawnSystem_AddSpawnPoint(TEAM_FREE, SpawnEntity(200 + i, float(i), 0.0f));
    const CapturedError full = Run("errors", "fullregistry");
    EXPECT_NE(full.message.find("Adding to many spawn points to spawnpoint system.  Max: 200\n"), std::string::npos)
        << full.message;
    EXPECT_EQ(SpawnSystem_SpawnPoint(SpawnSystem_FindSpawnPoint(100))->teamMask, 1 | 2);
    EXPECT_EQ(SpawnSystem_FindSpawnPoint(111), -1);

    // A full pool is a script error, not the end of the map.
    ResetSpawnSystem();
    // Filled directly and without a script, so the single call each script makes is the one that
    // fails.
    for (int i = 0; i < MAX_SPAWN_INFLUENCERS; i++)
        Sphere(INFLUENCER_PLAIN, 0.0f, 1.0f, 1.0f);
    for (const Case &c : {Case{"full", "USAGE: addsphereinfluencer could not create influencer \n"},
                          Case{"fullcylinder", "USAGE: addcylinderinfluencer could not create influencer \n"}})
    {
        const CapturedError error = Run("errors", c.which);
        EXPECT_TRUE(error.raised) << c.which;
        // Three checks: the failure is a script runtime error, the pool's own printed message is
        // not what ended the run, and the text is that of the function called.
        EXPECT_NE(error.message.find("script runtime error"), std::string::npos) << c.which << ": " << error.message;
        EXPECT_EQ(error.message.find("No more free spawn influencers"), std::string::npos) << error.message;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.which << ": " << error.message;
    }
}

// Reads back through the pool what one script set up, then compares ids, times, masks and curves.
TEST_F(SpawnScriptTest, InfluencerFunctionsReadLifetimesEntitiesAndSwitches)
{
    gentity *trigger = Entity(110);
    trigger->s.eType = ET_GENERAL;
    gentity *player = GamePlayer(1);
    player->r.currentOrigin[0] = 40.0f;
    SpawnEntity(100, 0.0f, 0.0f);
    // Timeouts are in seconds and are kept in milliseconds: 2.5 becomes 2500, while 0.0005 comes
    // to less than one millisecond and counts as no expiry. The visibility query ignores the one
    // player there is, so it gives 0.
    Compile("misc(which)\n"
            "{\n"
            "    spawnlog(addsphereinfluencer(0, (0, 0, 0), 10, 1, 0, 0, 0.0005));\n"
            "    spawnlog(addsphereinfluencer(0, (0, 0, 0), 10, 1, 0, 0, 2.5));\n"
            "    spawnlog(addsphereinfluencer(0, (0, 0, 0), 10, 1, 0, 0, 0, testent(110)));\n"
            "    spawnlog(addcylinderinfluencer(2, (5, 0, 0), (1, 0, 0), (0, 0, 1), 10, 20, 1, 3, 2, 1, "
            "testent(1)));\n"
            "    enableinfluencer(1, 0);\n"
            "    setinfluencerteammask(0, 2);\n"
            "    setspawnpointrandomvariation(0.5);\n"
            "    a = [];\n"
            "    a[0] = testent(100);\n"
            "    addspawnpoints(\"allies\", a);\n"
            "    setspawnpointsbaseweight(4, (100, 0, 0), 30, 2.5);\n"
            "    spawnlog(isspawnpointvisible((0, 0, 0), (0, 0, 0), \"axis\", testent(1)));\n"
            "    clearspawnpoints();\n"
            "    spawnlog(getsortedspawnpoints(\"allies\", \"allies\").size);\n"
            "}\n");
    // Set before the run, because expiry times are reckoned from the level time at which the
    // influencers are added: 2000 + 2500 = 4500 and 2000 + 1000 = 3000.
    level.time = 2000;
    const CapturedError error = Run("misc");
    ASSERT_FALSE(error.raised) << error.message;
    ASSERT_EQ(g_spawnLog.size(), 6u);
    EXPECT_EQ(g_spawnLog[0].type, VAR_INT);
    // The ids are 0, 1 and 2 although four calls were made: the refused one for the trigger
    // returned undefined and used up no slot.
    EXPECT_EQ(g_spawnLog[0].number, 0);
    EXPECT_EQ(g_spawnLog[1].number, 1);
    EXPECT_EQ(g_spawnLog[2].type, VAR_UNDEFINED) << "a trigger is not followed: nothing is made";
    EXPECT_EQ(g_spawnLog[3].number, 2);
    EXPECT_EQ(g_spawnLog[4].number, 0);
    EXPECT_EQ(g_spawnLog[5].number, 0);

    const SpawnInfluencer *never = SpawnSystem_Influencer(0);
    const SpawnInfluencer *timed = SpawnSystem_Influencer(1);
    const SpawnInfluencer *weapon = SpawnSystem_Influencer(2);
    ASSERT_NE(never, nullptr);
    ASSERT_NE(timed, nullptr);
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(SpawnSystem_Influencer(3), nullptr);
    EXPECT_EQ(never->expiryTime, 0);
    EXPECT_EQ(never->teamMask, 2);
    EXPECT_EQ(timed->expiryTime, 2000 + 2500);
    EXPECT_EQ(timed->enabled, 0);
    EXPECT_EQ(weapon->type, INFLUENCER_WEAPON);
    EXPECT_EQ(weapon->shape, INFLUENCER_CYLINDER);
    EXPECT_EQ(weapon->curve, 2);
    EXPECT_EQ(weapon->teamMask, 3);
    EXPECT_EQ(weapon->expiryTime, 3000);
    EXPECT_EQ(SpawnSystem_SpawnPointCount(), 0);
}

// Each function returns one vector per point, in the order given: 1 or 0 for inside, then two
// squared distances. A point outside gives (0, 0, 0), so the result has as many elements as the
// input.
TEST_F(SpawnScriptTest, PointsAreTestedAgainstPillsCylindersBoxesAndCones)
{
    // The points sit on or just beside the surfaces, where a wrong comparison would show. The last
    // branches pass one bad parameter each: a radius written as 10 is an int and not a float, and
    // 257 points are one more than the limit.
    Compile(
        "shapes(which)\n"
        "{\n"
        "    p = [];\n"
        "    r = [];\n"
        "    if (which == \"cylinder\") {\n"
        "        p[0] = (3, 4, 10); p[1] = (10, 0, 10); p[2] = (0, 0, 20); p[3] = (0, 0, 19.5); p[4] = (0, 0, -1);\n"
        "        r = collisiontestpointsincylinder(p, (0, 0, 0), 10.0, 20.0, (0, 0, 1));\n"
        "    }\n"
        "    if (which == \"pill\") {\n"
        "        p[0] = (0, 0, -4); p[1] = (3, 0, 24); p[2] = (3, 0, 23); p[3] = (5, 0, 10); p[4] = (4, 0, 10);\n"
        "        r = collisiontestpointsinpill(p, (0, 0, 0), 5.0, 20.0, (0, 0, 1), (1, 0, 0));\n"
        "    }\n"
        "    if (which == \"box\") {\n"
        "        p[0] = (4, 14, 9); p[1] = (5, 0, 0); p[2] = (0, 15, 0); p[3] = (0, 0, 10); p[4] = (0, 0, 0);\n"
        "        r = collisiontestpointsinbox(p, (0, 0, 0), 10.0, 20.0, 30.0, (1, 0, 0), (0, 0, 1));\n"
        "    }\n"
        "    if (which == \"cone\") {\n"
        "        p[0] = (0, 0, 5); p[1] = (4, 0, 5); p[2] = (6, 0, 5); p[3] = (8, 0, 5); p[4] = (0, 0, 20);\n"
        "        r = collisiontestpointsincone(p, (0, 0, 0), 10.0, 20.0, (0, 0, 1), (1, 0, 0));\n"
        "    }\n"
        "    if (which == \"intradius\") r = collisiontestpointsincylinder(p, (0, 0, 0), 10, 20.0, (0, 0, 1));\n"
        "    if (which == \"notarray\") r = collisiontestpointsinbox(3, (0, 0, 0), 1.0, 1.0, 1.0, (1, 0, 0), (0, 0, "
        "1));\n"
        "    if (which == \"badorigin\") r = collisiontestpointsincone(p, \"o\", 1.0, 1.0, (0, 0, 1), (1, 0, 0));\n"
        "    if (which == \"badup\") r = collisiontestpointsinbox(p, (0, 0, 0), 1.0, 1.0, 1.0, (1, 0, 0), 2.0);\n"
        "    if (which == \"toomany\") {\n"
        "        for (i = 0; i < 257; i++) p[i] = (i, 0, 0);\n"
        "        r = collisiontestpointsinpill(p, (0, 0, 0), 5.0, 20.0, (0, 0, 1), (1, 0, 0));\n"
        "    }\n"
        "    if (which == \"notvectors\") {\n"
        "        p[0] = (1, 0, 0); p[1] = 7;\n"
        "        r = collisiontestpointsincylinder(p, (0, 0, 0), 10.0, 20.0, (0, 0, 1));\n"
        "    }\n"
        "    for (i = 0; i < r.size; i++) spawnlog(r[i]);\n"
        "}\n");
    using Vec = std::array<float, 3>;
    struct Case
    {
        const char *which;
        std::vector<Vec> expected;
    };
    // Surfaces count as outside. In the pill (3, 0, 24) is exactly 5 from the end sphere's centre
    // at z 20, 9 + 16 = 25, and fails; (3, 0, 23) gives 9 + 9 = 18 and passes, with a = 9 + 529 =
    // 538. The box reaches 5, 15 and 10 along x, y and z. The cone's radius at z 5 is 10 (1 - 5 /
    // 20) = 7.5, so x 6 passes and x 8 does not.
    const Case cases[] = {
        // Cylinder r 10, height 20 up z: mid (0, 0, 10); a = |P - origin|^2, b = radial^2.
        {"cylinder", {{1, 125, 25}, {0, 0, 0}, {0, 0, 0}, {1, 380.25f, 0}, {0, 0, 0}}},
        // Pill r 5, height 20: end spheres at z 0 and 20; b = (P . x)^2.
        {"pill", {{1, 16, 0}, {0, 0, 0}, {1, 538, 9}, {0, 0, 0}, {1, 116, 16}}},
        // Box 10 (x) by 20 (z) by 30 (y, forward x up = -y) about the origin.
        {"box", {{1, 293, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}},
        // Cone r 10, height 20, apex (0, 0, 20): at z 5 the radius is 7.5.
        {"cone", {{1, 25, 0}, {1, 41, 16}, {1, 61, 36}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case &c : cases)
    {
        g_spawnLog.clear();
        const CapturedError error = Run("shapes", c.which);
        ASSERT_FALSE(error.raised) << c.which << ": " << error.message;
        // ASSERT, since the loop below indexes the log by the expected size and would read past
        // its end if entries were missing.
        ASSERT_EQ(g_spawnLog.size(), c.expected.size()) << c.which;
        for (size_t i = 0; i < c.expected.size(); i++)
        {
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(g_spawnLog[i].vector[k], c.expected[i][k], 0.01f) << c.which << " point " << i;
        }
    }
    struct ErrorCase
    {
        const char *which;
        const char *message;
    };
    // The message names the type the script passed and the parameter it was meant for. In
    // "notvectors" the first element is a proper vector, so the second one, an int, is what raises
    // the error.
    const ErrorCase errors[] = {
        {"intradius", "Parameter 'int' must be a floating point value (cylinder radius)"},
        {"notarray", "Parameter 'int' must be an array"},
        {"badorigin", "Parameter 'string' must be a vector (3D point origin)"},
        {"badup", "Parameter 'float' must be a vector (up)"},
        {"toomany", "contents of vector array are too large (must be <= 256) (spawn points)"},
        {"notvectors", "contents of array must be vectors (spawn points)"},
    };
    for (const ErrorCase &c : errors)
    {
        g_spawnLog.clear();
        const CapturedError error = Run("shapes", c.which);
        EXPECT_TRUE(error.raised) << c.which;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.which << ": " << error.message;
    }
}

}  // namespace
