// The steering of guided rockets and the script table of missile attractors
// and repulsors.
#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "universal/com_math.h"
#include "universal/com_memfile.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// A rocket flying at (vx, vy, vz) from the origin towards a target entity,
// with a weapon of the guidance type; speed 1000.
class GuidanceTest : public GameCoreTest
{
protected:
    // Puts a private copy of the default weapon in slot 1 of the global weapon table and readies
    // entity 100 as the rocket and 101 as its target. The old table is saved before slot 1 is
    // overwritten, because TearDown copies it back whole.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        savedCount_ = bg_weaponDefCount;
        std::memcpy(saved_, bg_weaponDefs, sizeof(saved_));
        // Copied by value, so the edits below and those the tests make later don't reach the
        // shared default definition.
        def_ = *BG_BuildDefaultWeaponDef();
        def_.name = "guided_mp";
        def_.weaponType = WEAPTYPE_PROJECTILE;
        def_.projectileSpeed = 1000;
        def_.maxSteeringAccel = 2000.0f;
        def_.projIgnitionDelay = 0;
        // The table holds a pointer to a member of this fixture, so a test can change def_ at any
        // time and the next guidance step sees it. The pointer is valid only as long as the
        // fixture lives.
        bg_weaponDefs[1] = &def_;
        bg_weaponDefCount = 1;
        level.time = 10000;
        level.frameTime = 50;
        SpawnUntil(110);
        missile_ = Entity(100);
        target_ = Entity(101);
        missile_->r.inUse = 1;
        target_->r.inUse = 1;
        missile_->s.weapon = 1;
        EntHandle_Set(&missile_->missileTarget, target_);
        missile_->loftDirect = 1;
    }

    // Undoes SetUp from the inside out, with the base fixture last. Without the copy back, slot 1
    // would go on pointing at def_ after the fixture is destroyed.
    void TearDown() override
    {
        EntHandle_Set(&missile_->missileTarget, nullptr);
        std::memcpy(bg_weaponDefs, saved_, sizeof(saved_));
        bg_weaponDefCount = savedCount_;
        GameCoreTest::TearDown();
    }

    // Sets up one shot. The rocket is put at the origin, so the target's coordinates are also its
    // offset from the rocket. Velocity and target are written afresh, so cases run one after
    // another don't add up. The target handle isn't touched: once a test clears it, it stays
    // cleared.
    void Aim(int type, const float velocity[3], const float target[3])
    {
        def_.guidedMissileType = type;
        std::memset(missile_->s.lerp.pos.trBase, 0, sizeof(float) * 3);
        std::memset(missile_->r.currentOrigin, 0, sizeof(float) * 3);
        Math_CopyVec3(velocity, missile_->s.lerp.pos.trDelta);
        Math_CopyVec3(target, target_->r.currentOrigin);
        // A plunging rocket keeps its phase here: 0 while it climbs, 1 once it homes. Each Aim
        // therefore starts a plunge again from the climb.
        missile_->s.lerp.pos.trDuration = 0;
    }

    // Points into the missile itself, so it shows the result of the latest step without being
    // fetched again.
    const float *Velocity() const { return missile_->s.lerp.pos.trDelta; }

    WeaponDef def_{};
    gentity *missile_ = nullptr;
    gentity *target_ = nullptr;
    // Holds the pointers of the whole table, not the definitions they point to.
    WeaponDef *saved_[MAX_WEAPON_DEFS]{};
    uint32_t savedCount_ = 0;
};

TEST_F(GuidanceTest, HomingTurnsTowardsTheTargetWithinTheSteeringLimits)
{
    struct Case
    {
        const char *what;
        int type;
        // Becomes the weapon's maxSteeringAccel. It also sets the tightest turn, Rmin = speed
        // squared / maxAccel: 1000 x 1000 / 2000 = 500.
        float maxAccel;
        float target[3];
        int frameMs;
        // The velocity after a single step, not a position.
        float expected[3];
    };
    // Velocity (1000, 0, 0): the horizontal normal is (0, -1); f = target x, l = -target y.
    const Case cases[] = {
        // R = (500^2 + 1000^2) / (2 x -500) = -1250, Rmin 500: a = 2 x 1000^2 / -1250 = -1600.
        {"ahead, to the left", MISSILE_GUIDANCE_SEEKER, 2000.0f, {1000, 500, 0}, 50, {1000, 80, 0}},
        {"ahead, a longer frame", MISSILE_GUIDANCE_SEEKER, 2000.0f, {1000, 500, 0}, 100, {1000, 160, 0}},
        // Rmin 1000 <= 1250: -1600 clamped to -1000.
        {"ahead, clamped", MISSILE_GUIDANCE_SEEKER, 1000.0f, {1000, 500, 0}, 50, {1000, 50, 0}},
        // R = (50^2 + 100^2) / -100 = -125, tighter than Rmin 500.
        {"ahead, too tight", MISSILE_GUIDANCE_SEEKER, 2000.0f, {100, 50, 0}, 50, {1000, 0, 0}},
        {"on the flight line", MISSILE_GUIDANCE_SEEKER, 2000.0f, {1000, 0, 0}, 50, {1000, 0, 0}},
        // Behind: R = (10^2 + 100^2) / -20 = -505 < 500 + 60: no turn at all.
        {"behind, close", MISSILE_GUIDANCE_SEEKER, 2000.0f, {-100, 10, 0}, 50, {1000, 0, 0}},
        // Behind: R = (300^2 + 1000^2) / 600 = 1816.7: full acceleration to the side of the target.
        {"behind, wide", MISSILE_GUIDANCE_SEEKER, 2000.0f, {-1000, -300, 0}, 50, {1000, -100, 0}},
        // Climb: w = 100 x |1000 / 1000 x 1000| / 1000 = 100; (100 - 0) x 20 = 2000 within the limit.
        {"seeker climbs", MISSILE_GUIDANCE_SEEKER, 2000.0f, {1000, 0, 100}, 50, {1000, 0, 100}},
        {"seeker climb, clamped", MISSILE_GUIDANCE_SEEKER, 1000.0f, {1000, 0, 100}, 50, {1000, 0, 50}},
        {"seeker, target behind: no climb", MISSILE_GUIDANCE_SEEKER, 2000.0f, {-1000, -300, 100}, 50, {1000, -100, 0}},
        {"ballistic turns but never climbs", MISSILE_GUIDANCE_BALLISTIC, 2000.0f, {1000, 500, 100}, 50, {1000, 80, 0}},
    };
    // The acceleration works along the normal for one frame: -1600 along (0, -1) is +1600 in y,
    // and 1600 x 0.05 s = 80. At 100 ms the same acceleration gives 160, and full acceleration to
    // the other side gives -2000 x 0.05 = -100.
    const float velocity[3] = {1000, 0, 0};
    for (const Case &c : cases)
    {
        // Both the limit and the frame length belong to the case and have to be in place before
        // the step, which reads them from the weapon and the level.
        def_.maxSteeringAccel = c.maxAccel;
        level.frameTime = c.frameMs;
        Aim(c.type, velocity, c.target);
        G_MissileGuidanceStep(missile_);
        // x is checked as well: steering only adds a sideways or upward part and doesn't scale the
        // velocity back to its old speed. (1000, 80, 0) is about 1003 long.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(Velocity()[k], c.expected[k], 0.01f) << c.what << " axis " << k;
    }
}

// Follows trDuration through a plunge: it stays 0 while the rocket still climbs towards its wanted
// rate, and turns 1 in the step that finds it climbing faster than that.
TEST_F(GuidanceTest, APlungeClimbsAtItsWantedRateThenHomesLikeASeeker)
{
    Dvar_AssignFloat(missilePlungeMaxSlope, 0.5f);
    Dvar_AssignFloat(missilePlungeUpAccel, 1000.0f);
    def_.maxSteeringAccel = 500.0f;
    const float target[3] = {1000, 0, 0};
    // t = 1000 / 1000 = 1 s: w = (0 / 1 + 0.5 x 500 x 1) x 0.9 = 225, under 1000 x 0.5;
    // (225 - 0) x 20 = 4500, at most 1000 up: +50 this frame.
    const float flat[3] = {1000, 0, 0};
    Aim(MISSILE_GUIDANCE_PLUNGE, flat, target);
    G_MissileGuidanceStep(missile_);
    // The upward limit decides here, not the steering limit of 500: 1000 x 0.05 s = 50.
    EXPECT_NEAR(Velocity()[2], 50.0f, 0.01f);
    EXPECT_EQ(missile_->s.lerp.pos.trDuration, 0);

    // A slow plunge: w is limited to 400 x 0.5 = 200; (200 - 190) x 20 = 200: +10.
    const float slow[3] = {400, 0, 190};
    // At this lower speed the flight takes longer and the climb formula asks for more than 500, so
    // the slope limit of 200 decides. The missing 10 is made up in one frame: 200 x 0.05 s = 10.
    Aim(MISSILE_GUIDANCE_PLUNGE, slow, target);
    G_MissileGuidanceStep(missile_);
    EXPECT_NEAR(Velocity()[2], 200.0f, 0.01f);
    EXPECT_EQ(missile_->s.lerp.pos.trDuration, 0);

    // Already climbing faster than 225: the climb is over and nothing changes this frame...
    const float fast[3] = {1000, 0, 300};
    Aim(MISSILE_GUIDANCE_PLUNGE, fast, target);
    G_MissileGuidanceStep(missile_);
    EXPECT_FLOAT_EQ(Velocity()[2], 300.0f);
    // The step that ends the climb only changes the phase and leaves the velocity alone. The next
    // step follows without an Aim between them, since Aim would set the phase back to 0.
    EXPECT_EQ(missile_->s.lerp.pos.trDuration, 1);
    // ...then it homes like a seeker: w = 0, (0 - 300) x 20 clamped to -500: -25.
    G_MissileGuidanceStep(missile_);
    // Now the weapon's steering limit of 500 applies in place of the 1000 of the climb: 500 x 0.05
    // s = 25 off the 300.
    EXPECT_NEAR(Velocity()[2], 275.0f, 0.01f);
    EXPECT_EQ(missile_->s.lerp.pos.trDuration, 1);
}

// Two cases in which a step must leave the velocity exactly as it was: no horizontal direction to
// steer in, and no target at all.
TEST_F(GuidanceTest, NoTargetOrATargetStraightOverheadLeavesTheVelocity)
{
    // Flight and target lie on one vertical line, so horizontal speed and horizontal distance are
    // both 0 and the turn and climb formulas have nothing to divide by. A NaN from such a division
    // would fail the comparisons below too.
    const float velocity[3] = {0, 0, 500};
    const float overhead[3] = {0, 0, 1000};
    Aim(MISSILE_GUIDANCE_SEEKER, velocity, overhead);
    G_MissileGuidanceStep(missile_);
    EXPECT_FLOAT_EQ(Velocity()[0], 0.0f);
    EXPECT_FLOAT_EQ(Velocity()[1], 0.0f);
    EXPECT_FLOAT_EQ(Velocity()[2], 500.0f);

    const float flying[3] = {1000, 0, 0};
    // With a target this point would turn the rocket left by 80 and lift it by 100, so an
    // unchanged velocity shows that the missing target stopped the steering.
    const float aside[3] = {1000, 500, 100};
    Aim(MISSILE_GUIDANCE_SEEKER, flying, aside);
    // Comes last in the test because Aim doesn't set the handle again.
    EntHandle_Set(&missile_->missileTarget, nullptr);
    G_MissileGuidanceStep(missile_);
    EXPECT_FLOAT_EQ(Velocity()[0], 1000.0f);
    EXPECT_FLOAT_EQ(Velocity()[1], 0.0f);
    EXPECT_FLOAT_EQ(Velocity()[2], 0.0f);
}

// Sets the loft dvars to round numbers the expected values can be worked out from, and turns on
// the debug text that several of the tests read.
class LoftTest : public GuidanceTest
{
protected:
    void SetUp() override
    {
        GuidanceTest::SetUp();
        Dvar_AssignFloat(missileLoftClimbCeilingDirect, 0.0f);
        Dvar_AssignFloat(missileLoftClimbAngleDirect, 60.0f);
        // In degrees per second: 600 allows 30 degrees in a 50 ms frame.
        Dvar_AssignFloat(missileLoftTurnRateDirect, 600.0f);
        // The share of speed that a full 180 degree turn costs. A 90 degree turn costs half of it,
        // so 1000 drops to 900.
        Dvar_AssignFloat(missileLoftTurnDecel, 0.2f);
        Dvar_AssignFloat(missileLoftAccelClimb, 1000.0f);
        // Like the descent limit below, far above the speeds reached here, so it doesn't cut the
        // expected values.
        Dvar_AssignFloat(missileLoftSpeedLimitClimb, 5000.0f);
        Dvar_AssignFloat(missileLoftAccelDescend, 2000.0f);
        Dvar_AssignFloat(missileLoftSpeedLimitDescend, 5000.0f);
        Dvar_AssignFloat(missileLoftClimbHeightDirect, 1000.0f);
        Dvar_AssignFloat(missileLoftClimbToOwner, 0.0f);
        // The tests look for the printed "Loft:" lines, which come only with this dvar on;
        // TearDown turns it off again.
        Dvar_AssignBool(missileDebugText, true);
    }

    void TearDown() override
    {
        Dvar_AssignBool(missileDebugText, false);
        GuidanceTest::TearDown();
    }

    // Places the rocket in a given stage: 0 is the soft launch, 1 the climb, 2 the descent. Aim
    // has to come first, because it zeroes the base and the origin that are then set to the given
    // point. The trajectory type and launch time aren't set here; a test that depends on them sets
    // them afterwards.
    void Loft(int stage, const float base[3], const float velocity[3], const float target[3])
    {
        Aim(MISSILE_GUIDANCE_LOFT, velocity, target);
        missile_->loftStage = stage;
        Math_CopyVec3(base, missile_->s.lerp.pos.trBase);
        Math_CopyVec3(base, missile_->r.currentOrigin);
    }
};

TEST_F(LoftTest, TheSoftLaunchKeepsTheGravityFlightUntilTheIgnitionDelay)
{
    def_.projIgnitionDelay = 200;
    const float base[3] = {0, 0, 0};
    const float velocity[3] = {300, 0, 100};
    const float target[3] = {5000, 0, 0};
    Loft(0, base, velocity, target);
    missile_->s.lerp.pos.trType = TR_GRAVITY;
    // 150 ms old against a delay of 200, so the rocket is still in its soft launch.
    missile_->s.lerp.u.missile.launchTime = level.time - 150;
    // Kept apart from the trajectory base at the origin, so the test can tell whether a step moved
    // the base. The x follows from the flight: 300 x 0.15 s = 45.
    const float here[3] = {45, 0, 10};
    Math_CopyVec3(here, missile_->r.currentOrigin);
    {
        // The block ends this capture before the second one begins.
        PrintCapture capture;
        G_MissileGuidanceStep(missile_);
        EXPECT_NE(capture.Text().find("Loft: softlaunch\n"), std::string::npos) << capture.Text();
    }
    EXPECT_EQ(missile_->loftStage, 0);
    EXPECT_EQ(missile_->s.lerp.pos.trType, TR_GRAVITY);
    EXPECT_FLOAT_EQ(Velocity()[0], 300.0f);
    // A gravity path is worked out from its base and start time, so the base must stay at the
    // launch point as long as that path is in use.
    EXPECT_FLOAT_EQ(missile_->s.lerp.pos.trBase[0], 0.0f);

    // Exactly as old as the delay: the ignition counts from 200 ms on, not only after it.
    missile_->s.lerp.u.missile.launchTime = level.time - 200;
    PrintCapture quiet;
    G_MissileGuidanceStep(missile_);
    EXPECT_EQ(missile_->loftStage, 1);
    EXPECT_EQ(missile_->s.lerp.pos.trType, TR_INTERPOLATE);
    // At ignition the base moves to where the rocket is. From here the path is built up frame by
    // frame, and with the old base the rocket would jump back to its launch point.
    EXPECT_FLOAT_EQ(missile_->s.lerp.pos.trBase[0], 45.0f);
    EXPECT_FLOAT_EQ(missile_->s.lerp.pos.trBase[2], 10.0f);
}

TEST_F(LoftTest, AboveTheCeilingTheClimbEndsOnTheAngleOrTheDistance)
{
    struct Case
    {
        const char *what;
        float baseZ;
        float targetX;
        int stage;
        // Null when the climb goes on, since there is then no message to look for.
        const char *message;
    };
    // Velocity along +x.  At the ceiling (0) the climb goes on.  Above it the
    // angle is |atan(target x / -100)|: 87.1 degrees at 2000 (steep, far: climb
    // on), 71.6 at 300 (steep but nearer than 400), and with the limit 89 below.
    const Case cases[] = {
        {"at the ceiling", 0.0f, 2000.0f, 1, nullptr},
        {"steep and far", 100.0f, 2000.0f, 1, nullptr},
        {"too near", 100.0f, 300.0f, 2, "Loft: *** Exceeded climb distance ***\n"},
    };
    const float velocity[3] = {1000, 0, 0};
    for (const Case &c : cases)
    {
        // The rocket is above the target by baseZ, which gives the -100 in the angle for the two
        // cases above the ceiling.
        const float base[3] = {0, 0, c.baseZ};
        const float target[3] = {c.targetX, 0, 0};
        // Puts the stage back to 1, which an earlier case may have moved on to 2.
        Loft(1, base, velocity, target);
        PrintCapture capture;
        G_MissileGuidanceStep(missile_);
        EXPECT_EQ(missile_->loftStage, c.stage) << c.what;
        if (c.message)
        {
            EXPECT_NE(capture.Text().find(c.message), std::string::npos) << c.what << ": " << capture.Text();
        }
        // The status line already names the new stage in the frame that ends the climb: D, not A.
        EXPECT_NE(capture.Text().find(c.stage == 1 ? "Loft:A h:" : "Loft:D h:"), std::string::npos) << capture.Text();
    }
    // The same positions as in "steep and far", with only the limit changed. 87.1 degrees is now
    // below it, and at 2000 the distance can't be what ends the climb.
    Dvar_AssignFloat(missileLoftClimbAngleDirect, 89.0f);
    const float base[3] = {0, 0, 100};
    const float target[3] = {2000, 0, 0};
    Loft(1, base, velocity, target);
    PrintCapture capture;
    G_MissileGuidanceStep(missile_);
    EXPECT_EQ(missile_->loftStage, 2);
    EXPECT_NE(capture.Text().find("Loft: *** Exceeded climb angle ***\n"), std::string::npos) << capture.Text();
}

// Compares the two ways a lofted rocket turns. A turn too fast for the turn rate is done in part
// and costs speed; one within it is done at once and the rocket accelerates. The measure c comes
// from the cosine and equals the true angle only at 0, 90 and 180 degrees. In a 50 ms frame the
// limit c = 30 is a true angle of about 48 degrees.
TEST_F(LoftTest, AWideTurnIsSpreadOverFramesAndSlowsWhileASmallOneAccelerates)
{
    // The debug text is on for this fixture; it is caught here but not looked at.
    PrintCapture quiet;
    const float base[3] = {0, 0, 0};
    const float velocity[3] = {1000, 0, 0};
    // Target abeam: c = ((0 + 1) x -0.5 + 1) x 180 = 90; q = 90 / 0.05 = 1800 > 600:
    // a third of the way to yaw 90 (yaw 30), no acceleration, speed x (1 - 0.2 x 90 / 180).
    // A 100 ms frame: q = 900, two thirds of the way (yaw 60).
    struct Case
    {
        int frameMs;
        float yaw;
    };
    for (const Case &c : {Case{50, 30.0f}, Case{100, 60.0f}})
    {
        level.frameTime = c.frameMs;
        const float target[3] = {0, 1000, 0};
        Loft(2, base, velocity, target);
        G_MissileGuidanceStep(missile_);
        const float radians = c.yaw * 3.14159265f / 180.0f;
        // Both frame lengths expect 900: the loss of speed depends on the size of the turn, not on
        // the time. At yaw 30 that is about 779 in x and 450 in y.
        EXPECT_NEAR(Velocity()[0], 900.0f * std::cos(radians), 0.5f) << c.frameMs;
        EXPECT_NEAR(Velocity()[1], 900.0f * std::sin(radians), 0.5f) << c.frameMs;
        EXPECT_NEAR(Velocity()[2], 0.0f, 0.5f) << c.frameMs;
    }

    // A small turn (20 degrees: c = 5.4, q = 108.5 < 600) points at the target at
    // once and accelerates: descending by 2000 x 0.05, climbing (stage 1) by 1000 x 0.05.
    level.frameTime = 50;
    const float radians = 20.0f * 3.14159265f / 180.0f;
    const float target[3] = {1000.0f * std::cos(radians), 1000.0f * std::sin(radians), 0};
    struct Stage
    {
        int stage;
        float speed;
    };
    for (const Stage &s : {Stage{2, 1100.0f}, Stage{1, 1050.0f}})
    {
        Dvar_AssignFloat(missileLoftClimbCeilingDirect, 100.0f);  // below it: climbing
        // With no climb height the climbing rocket stays level like the descending one, so its
        // whole speed of 1050 shows in x and y.
        Dvar_AssignFloat(missileLoftClimbHeightDirect, 0.0f);
        Loft(s.stage, base, velocity, target);
        G_MissileGuidanceStep(missile_);
        EXPECT_NEAR(Velocity()[0], s.speed * std::cos(radians), 0.5f) << s.stage;
        EXPECT_NEAR(Velocity()[1], s.speed * std::sin(radians), 0.5f) << s.stage;
    }
}

// --- Attractors and repulsors ------------------------------------------------------------

std::vector<int> g_logged;

// Script function that notes its integer argument, which is how the slot index returned inside a
// script reaches the C++ checks.
void AttractorLog() { g_logged.push_back(Scr_ArgInt(0, 0)); }
// Gives the script the entity of a number, so the test script can hand chosen entities to the
// calls under test.
void TestEnt() { G_PushEntityToScript(G_EntityForNumber(Scr_ArgInt(0, 0))); }

// Knows only the two helpers above. Null for other names leaves the missile_ functions under test
// to be found outside this lookup.
void *AttractorLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "attractorlog"))
        return reinterpret_cast<void *>(&AttractorLog);
    if (!std::strcmp(name, "testent"))
        return reinterpret_cast<void *>(&TestEnt);
    return nullptr;
}

// made() creates one of each kind, a point attractor, an entity repulsor, an entity attractor and
// a point repulsor, and logs the index each call returns. errors() runs the one branch that its
// argument names. Its "full" loop goes one past the 32 slots, so the 33rd call is the one that
// fails.
const char kAttractorScript[] = "made(which)\n"
                                "{\n"
                                "    attractorlog(missile_createattractororigin((1, 2, 3), 5, 100));\n"
                                "    attractorlog(missile_createrepulsorent(testent(100), -2, 50));\n"
                                "    attractorlog(missile_createattractorent(testent(101), 3, 25));\n"
                                "    attractorlog(missile_createrepulsororigin((4, 5, 6), 1, 10));\n"
                                "}\n"
                                "errors(which)\n"
                                "{\n"
                                "    if (which == \"full\")\n"
                                "        for (i = 0; i < 33; i++)\n"
                                "            attractorlog(missile_createattractororigin((0, 0, 0), 1, 1));\n"
                                "    if (which == \"maxdist\")\n"
                                "        missile_createattractororigin((0, 0, 0), 1, 0);\n"
                                "    if (which == \"negative\")\n"
                                "        missile_createrepulsorent(testent(100), 1, -5);\n"
                                "    if (which == \"notent\")\n"
                                "        missile_createattractorent((1, 0, 0), 1, 5);\n"
                                "    if (which == \"delete-1\")\n"
                                "        missile_deleteattractor(-1);\n"
                                "    if (which == \"delete32\")\n"
                                "        missile_deleteattractor(32);\n"
                                "    if (which == \"deletefree\")\n"
                                "        missile_deleteattractor(7);\n"
                                "    if (which == \"delete0\")\n"
                                "        missile_deleteattractor(0);\n"
                                "}\n";

class AttractorTest : public GameCoreTest
{
protected:
    // Writes and compiles the test script and leaves the attractor table empty. The script file
    // must be written before it is compiled, and the functions can be looked up only after that.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        // The log is shared by the tests of this file, so entries of an earlier one would be
        // counted here.
        g_logged.clear();
        SpawnUntil(110);
        for (int n : {100, 101})
            Entity(n)->r.inUse = 1;
        ASSERT_TRUE(mod_.Mount("gattract"));
        G_SetTestBuiltinLookups(AttractorLookup, nullptr);
        mod_.Write("gattract.gsc", kAttractorScript);
        Scr_BeginLoadScripts(0, 1);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gattract"), 0u);
        // The order fixes the numbers passed to Run: 0 is made, 1 is errors.
        for (const char *name : {"made", "errors"})
            offsets_.push_back(Scr_FindScriptFunction(0, "gattract", name));
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
        Missile_ClearAttractors();
    }

    // Empties the global table so no slot outlives the test, and turns off the developer settings
    // that Run turned on.
    void TearDown() override
    {
        Missile_ClearAttractors();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Runs one script function on the world entity and returns the script error it raised, if any,
    // instead of letting it end the test. The argument is pushed before the start because the
    // thread is told to take one parameter; made() ignores it.
    CapturedError Run(int function, const char *arg = "")
    {
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        PrintCapture quiet;
        return Test_CaptureError([&] {
            Scr_PushString(arg, 0);
            Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, ENTITYNUM_WORLD, 0, offsets_[function], 1, 0), 0);
        });
    }

    GameScriptMod mod_;
    std::vector<int> offsets_;
};

TEST_F(AttractorTest, CreateCallsFillTheFirstFreeSlotsAndReturnTheirIndices)
{
    const CapturedError error = Run(0);
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_EQ(g_logged, (std::vector<int>{0, 1, 2, 3}));
    struct Expected
    {
        int isAttractor;
        int entityNum;
        float origin[3];
        float strength;
        float maxDist;
    };
    // Point slots carry ENTITYNUM_NONE, entity slots a zero origin. The kind is held in
    // isAttractor and not in the sign of the strength: the repulsor's -2 is stored as given.
    const Expected expected[] = {
        {1, ENTITYNUM_NONE, {1, 2, 3}, 5, 100},
        {0, 100, {0, 0, 0}, -2, 50},
        {1, 101, {0, 0, 0}, 3, 25},
        {0, ENTITYNUM_NONE, {4, 5, 6}, 1, 10},
    };
    for (int i = 0; i < 4; i++)
    {
        const MissileAttractor &slot = missileAttractors[i];
        EXPECT_EQ(slot.inUse, 1) << i;
        EXPECT_EQ(slot.isAttractor, expected[i].isAttractor) << i;
        EXPECT_EQ(slot.entityNum, expected[i].entityNum) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(slot.origin[k], expected[i].origin[k]) << i;
        EXPECT_FLOAT_EQ(slot.strength, expected[i].strength) << i;
        EXPECT_FLOAT_EQ(slot.maxDist, expected[i].maxDist) << i;
    }
    EXPECT_EQ(missileAttractors[4].inUse, 0);
    EXPECT_TRUE(Entity(101)->flags & FL_MISSILE_ATTRACTORS);

    // A deleted slot is the next one taken.
    ASSERT_FALSE(Run(1, "delete0").raised);
    EXPECT_EQ(missileAttractors[0].inUse, 0);
    g_logged.clear();
    ASSERT_FALSE(Run(0).raised);
    // Slots 1 to 3 are still held from the first run, so after the freed 0 the next free ones are
    // 4, 5 and 6.
    EXPECT_EQ(g_logged, (std::vector<int>{0, 4, 5, 6}));
}

// Each bad call must raise its own message. The exception is "deletefree": 7 is within 0 to 31,
// and deleting a slot that is already free does nothing and raises no error.
TEST_F(AttractorTest, BadArgumentsAndAFullTableRaiseScriptErrors)
{
    struct Case
    {
        const char *which;
        const char *message;  // null: no error
    };
    const Case cases[] = {
        {"full", "Ran out of attractor/repulsors.  Max allowed: 32"},
        {"maxdist", "maxDist must be greater than zero"},
        {"negative", "maxDist must be greater than zero"},
        {"notent", "not an entity"},
        {"delete-1", "Invalid attractor or repulsor"},
        {"delete32", "Invalid attractor or repulsor"},
        {"deletefree", nullptr},
    };
    for (const Case &c : cases)
    {
        // Each case starts with an empty table; after "full" no create call could succeed.
        Missile_ClearAttractors();
        g_logged.clear();
        const CapturedError error = Run(1, c.which);
        EXPECT_EQ(error.raised, c.message != nullptr) << c.which << ": " << error.message;
        if (c.message)
        {
            EXPECT_NE(error.message.find(c.message), std::string::npos) << c.which << ": " << error.message;
        }
    }
    // The full table: 32 indices, 0..31, before the error.
    Missile_ClearAttractors();
    g_logged.clear();
    // The error is expected and its result not used. What was logged before it stays, which gives
    // the 32 entries.
    Run(1, "full");
    ASSERT_EQ(g_logged.size(), 32u);
    EXPECT_EQ(g_logged.front(), 0);
    EXPECT_EQ(g_logged.back(), 31);
    // A refused maxDist leaves the slot free.
    Missile_ClearAttractors();
    Run(1, "maxdist");
    // Slot 0 is the one the call would have taken in an empty table.
    EXPECT_EQ(missileAttractors[0].inUse, 0);
}

// Slots tied to an entity end with it, for repulsors as well as attractors, while slots made from
// a point have no entity and stay until they are deleted or the table is cleared.
TEST_F(AttractorTest, FreeingAnAttractorOrRepulsorEntityClearsItsSlotsAndPointsStay)
{
    ASSERT_FALSE(Run(0).raised);
    EXPECT_TRUE(Entity(100)->flags & FL_MISSILE_ATTRACTORS);
    PrintCapture quiet;
    G_FreeEntity(Entity(100));  // the repulsor's entity
    G_FreeEntity(Entity(101));  // the attractor's entity
    EXPECT_EQ(missileAttractors[0].inUse, 1);
    EXPECT_EQ(missileAttractors[1].inUse, 0);
    // A freed slot holds 0 and not ENTITYNUM_NONE. Since 0 is also an entity number, only inUse
    // tells whether a slot counts.
    EXPECT_EQ(missileAttractors[1].entityNum, 0);
    EXPECT_EQ(missileAttractors[2].inUse, 0);
    EXPECT_EQ(missileAttractors[3].inUse, 1);

    Missile_ClearAttractors();
    for (const MissileAttractor &slot : missileAttractors)
        EXPECT_EQ(slot.inUse, 0);
}

// Compares the saved table byte for byte and then reads it back, so a change of the record or its
// order shows up here.
TEST_F(AttractorTest, TheArchiveHoldsAByteAndTheRecordOfEachUsedSlot)
{
    // Slot 2 in use: 2 free bytes, 1 and its 28 bytes, 29 free bytes.
    MissileAttractor record{};
    record.inUse = 1;
    record.isAttractor = 0;
    record.entityNum = 77;
    record.origin[0] = 8.0f;
    record.strength = 2.5f;
    record.maxDist = 64.0f;
    // One byte for each of the 32 slots plus one record of 28 bytes: 60 in all.
    std::vector<uint8_t> expected(2 + 1 + 28 + 29, 0);
    expected[2] = 1;
    std::memcpy(&expected[3], &record, 28);
    missileAttractors[2] = record;

    // Filled with a value other than zero, so a free slot whose byte was not written would differ
    // from the expected 0.
    std::vector<uint8_t> written(256, 0xee);
    MemFile writer{};
    MemFile_InitForWriting(&writer, static_cast<int>(written.size()), written.data(), false, false);
    // Without run encoding the bytes stand in the buffer as they were written and can be compared
    // directly. The reader has to be set the same way, or it would take them for encoded data.
    MemFile_StopRunEncoding(&writer);
    Missile_ArchiveAttractors(&writer);
    // Closes the segment, so that its length word is in place and the size is final: 4 + 60 = 64.
    MemFile_BeginSegment(&writer, -1);
    ASSERT_FALSE(writer.failed);
    // The segment: its length word, then the archive.
    ASSERT_EQ(writer.size, static_cast<int>(4 + expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 4, written.begin() + writer.size), expected);

    // Restoring clears what was there and reads the same layout back.
    Missile_ClearAttractors();
    // A used slot that the archive holds as free; it shows that restoring empties the table
    // instead of only adding to it.
    missileAttractors[5].inUse = 1;
    MemFile reader{};
    // Reads the 64 bytes written, not the whole buffer of 256.
    MemFile_InitForReading(&reader, writer.size, written.data(), false);
    MemFile_StopRunEncoding(&reader);
    Missile_RestoreAttractors(&reader);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(missileAttractors[5].inUse, 0);
    EXPECT_EQ(missileAttractors[2].inUse, 1);
    EXPECT_EQ(missileAttractors[2].entityNum, 77);
    EXPECT_FLOAT_EQ(missileAttractors[2].origin[0], 8.0f);
    EXPECT_FLOAT_EQ(missileAttractors[2].maxDist, 64.0f);
}

}  // namespace
