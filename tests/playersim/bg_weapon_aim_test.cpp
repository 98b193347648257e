// Spread, kick, sway and bob numbers; the bullet penetration table and its
// exit step; the custom fields of vehicle files.
#include "tests/playersim/weapon_test_support.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"

#include "universal/com_memory.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
// Fixes the numbers the weapon rules give for known input. The AimTest cases share one registered
// weapon with round settings; they change ps or the definition behind bg_weaponDefs[weapon], call
// a rule and read the result from ps or from the arrays passed in. Two of them compare whole paths
// instead: the kick springs against a plain reference loop, and tabled bob sines against those
// worked out per call. The penetration cases write a table file, start the file system and only
// then load, clearing the table around each test because a loaded one stays.
class AimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PmTest_RegisterDvars();
        // ps has no initializer, so it is zeroed here; the fields that need another start value
        // must be set after this line.
        std::memset(&ps, 0, sizeof(ps));
        ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
        ps.holdBreathScale = 1.0f;
        ps.speed = 190;
        weapon = registry.Add("gun", [](WeaponDef &w) {
            w.hipSpreadStandMin = 2.0f;
            w.hipSpreadDuckedMin = 1.0f;
            w.hipSpreadProneMin = 0.5f;
            w.hipSpreadMax = 10.0f;
            w.hipSpreadDuckedMax = 6.0f;
            w.hipSpreadProneMax = 4.0f;
            w.hipSpreadDecayRate = 2.0f;
            w.hipSpreadDuckedDecay = 1.0f;
            w.hipSpreadProneDecay = 1.0f;
            // Equal ends leave each kick range a single possible value, so the kick tests can
            // compare exact numbers.
            w.hipViewKickPitchMin = w.hipViewKickPitchMax = 2.0f;
            w.hipViewKickYawMin = w.hipViewKickYawMax = 1.0f;
            w.adsViewKickPitchMin = w.adsViewKickPitchMax = 0.5f;
            w.adsViewKickYawMin = w.adsViewKickYawMax = -0.4f;
            w.hipGunKickPitchMin = w.hipGunKickPitchMax = 3.0f;
            w.hipGunKickYawMin = w.hipGunKickYawMax = -1.0f;
            w.adsGunKickPitchMin = w.adsGunKickPitchMax = 6.0f;
            w.adsGunKickYawMin = w.adsGunKickYawMax = 2.0f;
            // The two percentages differ so that a restricted kick shows which one was used: hip
            // pitch 2.0 becomes 1.0, sight pitch 0.5 becomes 0.125.
            w.hipGunKickReducedKickPercent = 50.0f;
            w.adsGunKickReducedKickPercent = 25.0f;
            w.swayMaxAngle = 30.0f;
            w.swayLerpSpeed = 6.0f;
            w.swayPitchScale = w.swayYawScale = 1.0f;
            w.adsSwayMaxAngle = 10.0f;
            w.adsSwayLerpSpeed = 2.0f;
            w.adsSwayPitchScale = w.adsSwayYawScale = 0.5f;
            // The gun kick tests run against these limits; the springs stop at 2 degrees either
            // way on both axes.
            w.gunMaxPitch = 2.0f;
            w.gunMaxYaw = 2.0f;
        });
        ps.weapon = weapon;
    }

    WeaponTestRegistry registry;
    PlayerNetState ps;
    int weapon = 0;
};

// View heights 60, 40 and 11 give the standing, ducked and prone settings as they are, and heights
// between are blended: 50 lies halfway from 40 to 60, so the minimum is (2 + 1) / 2 = 1.5 and the
// maximum (10 + 6) / 2 = 8. Override state 1 replaces the maximum alone, state 2 both ends.
TEST_F(AimTest, SpreadConeFollowsTheViewHeightAndTheOverrides)
{
    const struct
    {
        float height;
        int overrideState;
        int perks;
        float min, max;
    } cases[] = {
        {60, 0, 0, 2.0f, 10.0f},
        {50, 0, 0, 1.5f, 8.0f},
        {40, 0, 0, 1.0f, 6.0f},
        {11, 0, 0, 0.5f, 4.0f},
        {60, 1, 0, 2.0f, 7.0f},
        {60, 2, 0, 7.0f, 7.0f},
        {60, 0, 1 << 2, 2.0f * 0.65f, 10.0f * 0.65f},
    };
    for (const auto &c : cases)
    {
        // ps is shared by all the cases, so each pass sets every input again; an override or perk
        // left from the case before would change the next cone.
        ps.viewHeightCurrent = c.height;
        ps.spreadOverrideState = c.overrideState;
        ps.spreadOverride = 7;
        ps.perks = c.perks;
        // No expected value is zero, so an output the call left unwritten would fail the
        // comparison.
        float low = 0.0f;
        float high = 0.0f;
        BG_PlayerWeaponSpread(&ps, bg_weaponDefs[weapon], &low, &high);
        EXPECT_FLOAT_EQ(low, c.min) << c.height << " " << c.overrideState;
        EXPECT_FLOAT_EQ(high, c.max) << c.height << " " << c.overrideState;
    }
}

// The scale moves by rate times seconds times 255. On the ground 200 falls by 2 * 0.1 * 255 = 51
// to 149; in the air 100 rises by 2.56 * 0.1 * 255 = 65.28.
TEST_F(AimTest, SpreadScaleDecaysAndAZeroRateResetsIt)
{
    PlayerMoveRecord pm{};
    pm.playerState = &ps;
    PlayerMoveStep step{};
    // Both fields state the same step, 100 ms and 0.1 s, and have to be changed together.
    step.msec = 100;
    step.frametime = 0.1f;
    ps.groundEntityNum = ENTITYNUM_WORLD;
    ps.aimSpreadScale = 200.0f;
    BG_UpdateAimSpreadScale(&pm, &step);
    EXPECT_FLOAT_EQ(ps.aimSpreadScale, 200.0f - 2.0f * 0.1f * 255.0f);
    ps.groundEntityNum = ENTITYNUM_NONE;  // in the air: +2.56 a second, decay halved but not applied
    ps.aimSpreadScale = 100.0f;
    BG_UpdateAimSpreadScale(&pm, &step);
    EXPECT_NEAR(ps.aimSpreadScale, 100.0f + 2.56f * 0.1f * 255.0f, 1e-3f);
    // A zero rate does not mean that the spread holds: the 165.28 left by the step before drops to
    // 0 in one call.
    bg_weaponDefs[weapon]->hipSpreadDecayRate = 0.0f;
    BG_UpdateAimSpreadScale(&pm, &step);
    EXPECT_FLOAT_EQ(ps.aimSpreadScale, 0.0f);
}

// The view kick is pitch negated, yaw as set, and roll at minus half the yaw: hip values 2 and 1
// give -2, 1 and -0.5. At half aim the two kicks part ways, the view still taking the hip values
// while the gun already takes those for the sights.
TEST_F(AimTest, FireKickUsesHipOrSightValuesAndTheReducedKick)
{
    const struct
    {
        float frac;
        int restrict;
        float view[3];
        float gun[2];
    } cases[] = {
        {0.0f, 0, {-2.0f, 1.0f, -0.5f}, {3.0f, -1.0f}}, {0.0f, 100, {-1.0f, 0.5f, -0.25f}, {1.5f, -0.5f}},
        {1.0f, 0, {-0.5f, -0.4f, 0.2f}, {6.0f, 2.0f}},  {1.0f, 100, {-0.125f, -0.1f, 0.05f}, {1.5f, 0.5f}},
        {0.5f, 0, {-2.0f, 1.0f, -0.5f}, {6.0f, 2.0f}},  // gun kick: any aim above 0 uses the sight values
    };
    for (const auto &c : cases)
    {
        ps.fWeaponPosFrac = c.frac;
        ps.weaponRestrictKickTime = c.restrict;
        float gun[2] = {0.0f, 0.0f};
        // The nines show that the view kick is written, not added: adding would give 7 instead of
        // -2 in the first case.
        float view[3] = {9.0f, 9.0f, 9.0f};
        BG_ApplyWeaponFireKick(&ps, gun, view);
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(view[i], c.view[i]) << c.frac << " " << c.restrict << " " << i;
        EXPECT_FLOAT_EQ(gun[0], c.gun[0]);
        EXPECT_FLOAT_EQ(gun[1], c.gun[1]);
    }
    // A gas weapon ignores the configured hip pitch of 2 and gets a fixed view pitch of -0.001.
    bg_weaponDefs[weapon]->weaponType = WEAPTYPE_GAS;
    ps.fWeaponPosFrac = 0.0f;
    ps.weaponRestrictKickTime = 0;
    float gun[2] = {0.0f, 0.0f};
    float view[3] = {0.0f, 0.0f, 0.0f};
    BG_ApplyWeaponFireKick(&ps, gun, view);
    EXPECT_FLOAT_EQ(view[0], -0.001f);
}

TEST_F(AimTest, AScopedWeaponAtFullAimHasNoSwayAndHalfAimAveragesTheSettings)
{
    WeaponDef *def = bg_weaponDefs[weapon];
    def->aimDownSight = 1;
    def->adsOverlayReticle = 1;
    ps.fWeaponPosFrac = 1.0f;
    float last[3] = {0.0f, 0.0f, 0.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    // The view has turned 40 degrees since last, which would sway the gun if the scope did not
    // suppress it. last must still move on to 40, or the whole turn would count in the first frame
    // after the scope.
    ps.viewangles[1] = 40.0f;
    BG_ComputeWeaponSway(&ps, last, offset, angles, 1.0f, 50);
    EXPECT_FLOAT_EQ(angles[0], 0.0f);
    EXPECT_FLOAT_EQ(angles[1], 0.0f);
    EXPECT_FLOAT_EQ(last[1], 40.0f);

    def->adsOverlayReticle = 0;
    ps.fWeaponPosFrac = 0.5f;
    // Without this reset the turn would be measured from 40 and come out as -39 degrees instead of
    // 1.
    last[1] = 0.0f;
    ps.viewangles[1] = 1.0f;  // 1 degree in 50 ms: 1 / (0.05 * 60) = 0.333 per frame, under both limits
    BG_ComputeWeaponSway(&ps, last, offset, angles, 1.0f, 50);
    // Halfway between the settings the scale is (1 + 0.5) / 2 = 0.75 and the lerp speed (6 + 2) /
    // 2 = 4. The target is therefore 0.333 * 0.75 = 0.25, approached from the zero angle the
    // scoped call left.
    const float rate = 1.0f / (0.05f * 60.0f);
    EXPECT_NEAR(angles[1], Math_DecayAngleTowards(rate * 0.75f, 0.0f, 4.0f, 0.05f), 1e-5f);
}

TEST_F(AimTest, AFlinch300MsOldWeighsAQuarterInTheViewBob)
{
    int clock = 0;
    // The flinch starts at 1000 and is seen at 1300. The speed of 0 keeps the walking bob out, so
    // the angles hold the flinch alone: 8 * 0.25 = 2 and 4 * 0.25 = 1.
    ViewBobInput input{&ps, 1000, 1300, 8.0f, 4.0f, 0.0f, 0.05f, 1.0f, &clock};
    float angles[3];
    BG_ComputeViewBobAngles(&input, angles);
    EXPECT_FLOAT_EQ(angles[0], 8.0f * 0.25f);
    EXPECT_FLOAT_EQ(angles[2], 4.0f * 0.25f);
    input.time = 1600;  // past 500 ms the flinch is over
    BG_ComputeViewBobAngles(&input, angles);
    EXPECT_FLOAT_EQ(angles[0], 0.0f);
}

TEST_F(AimTest, GunKickStopsAtItsLimitThenSpringsBack)
{
    WeaponDef *def = bg_weaponDefs[weapon];
    def->hipGunKickAccel = 100.0f;
    def->hipGunKickSpeedMax = 1000.0f;
    float rotation[3] = {};
    float stance = 1.0f;
    float kick[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {100.0f, 0.0f, 0.0f};
    const float sway[3] = {};
    int clock = 0;
    WeaponAnglesInput input{&ps, 0.0f, 0.05f, rotation, &stance, 0, 0, 0.0f, 0.0f, kick, velocity, sway, &clock};
    float angles[3];
    BG_ComputeWeaponBobAngles(&input, angles);
    // 100 units/s for 20 ms reaches 2 degrees; the velocity is then cleared
    // and the spring pulls back.
    EXPECT_LE(kick[0], 2.0f);
    EXPECT_GT(kick[0], 1.9f);
    // In 5 ms steps the fifth one hits the stop and clears the velocity. That step and the five
    // after it each pull by 100 * 0.005 = 0.5, so the frame ends near -3 degrees a second with the
    // kick at about 1.96.
    EXPECT_LT(velocity[0], 0.0f);
    EXPECT_GT(velocity[0], -3.5f);
}

// The springs as the rules step them: both axes together, 5 ms a step (the
// last step the rest of the frame); an axis under 0.25 degrees and 1 degree
// a second is set to rest for that step.
void SpringsSteppedTogether(const WeaponDef *w, float t, float kick[2], float velocity[2])
{
    const float limits[2] = {w->gunMaxPitch, w->gunMaxYaw};
    for (float remaining = t; remaining > 0.0f;)
    {
        // A frame of 0.0123 s runs as steps of 5, 5 and 2.3 ms; a frame of 0 runs none and leaves
        // kick and velocity untouched.
        const float dt = remaining > 0.005f ? 0.005f : remaining;
        remaining -= dt;
        for (int i = 0; i < 2; i++)
        {
            // Both conditions must hold: a small kick that is still moving fast keeps swinging.
            // The test is repeated at every step, so an axis can come to rest in the middle of a
            // frame, and continue skips that axis only.
            if (std::fabs(kick[i]) < 0.25f && std::fabs(velocity[i]) < 1.0f)
            {
                kick[i] = velocity[i] = 0.0f;
                continue;
            }
            // The kick moves by the velocity from before this step's pull. Reordering these
            // updates changes the last bits, and the test below compares exactly.
            kick[i] += dt * velocity[i];
            if (kick[i] > limits[i])
            {
                // At the stop only outward velocity is cleared; an axis already on its way back
                // keeps its speed.
                kick[i] = limits[i];
                if (velocity[i] > 0.0f)
                    velocity[i] = 0.0f;
            }
            else if (kick[i] < -limits[i])
            {
                kick[i] = -limits[i];
                if (velocity[i] < 0.0f)
                    velocity[i] = 0.0f;
            }
            // The pull has the same strength at any distance from the centre, and a kick of
            // exactly 0 gets none.
            if (kick[i] > 0.0f)
                velocity[i] -= dt * w->hipGunKickAccel;
            else if (kick[i] < 0.0f)
                velocity[i] += dt * w->hipGunKickAccel;
            velocity[i] -= dt * velocity[i] * w->hipGunKickSpeedDecay;
            // The static decay takes a fixed amount, 40 * 0.005 = 0.2 for a full step in the test
            // below, and stops at 0 so that it can never reverse the motion.
            const float step = dt * w->hipGunKickStaticDecay;
            if (velocity[i] < 0.0f)
                velocity[i] = velocity[i] + step < 0.0f ? velocity[i] + step : 0.0f;
            else
                velocity[i] = velocity[i] - step > 0.0f ? velocity[i] - step : 0.0f;
            if (velocity[i] > w->hipGunKickSpeedMax)
                velocity[i] = w->hipGunKickSpeedMax;
            else if (velocity[i] < -w->hipGunKickSpeedMax)
                velocity[i] = -w->hipGunKickSpeedMax;
        }
    }
}

// One axis coming to rest within the frame, at its start or never, while
// the other keeps moving: each axis ends where the two stepped together end.
TEST_F(AimTest, GunKickSpringsEndWhereBothAxesSteppedTogetherEnd)
{
    WeaponDef *def = bg_weaponDefs[weapon];
    def->hipGunKickAccel = 400.0f;
    def->hipGunKickSpeedMax = 1000.0f;
    def->hipGunKickSpeedDecay = 8.0f;
    def->hipGunKickStaticDecay = 40.0f;
    struct Case
    {
        float kick[2];
        float velocity[2];
        float frametime;
    };
    // Among the cases: pitch resting from the start while yaw swings, both axes running into
    // opposite stops in the first step (1.9 + 0.5 passes 2), values on either side of the rest
    // limits, a frame shorter than one step, and an empty frame.
    const Case cases[] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}, 0.05f},      {{0.1f, 1.5f}, {0.5f, -30.0f}, 0.05f},
        {{0.3f, 0.0f}, {-2.0f, 0.0f}, 0.2f},      {{0.0f, 0.2f}, {60.0f, 0.9f}, 0.1f},
        {{1.9f, -1.9f}, {100.0f, -100.0f}, 0.1f}, {{0.24f, 0.26f}, {0.99f, 1.01f}, 0.0123f},
        {{0.5f, 0.0f}, {0.0f, 5.0f}, 0.003f},     {{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f},
    };
    for (const Case &c : cases)
    {
        float rotation[3] = {};
        float stance = 1.0f;
        float kick[3] = {c.kick[0], c.kick[1], 0.0f};
        float velocity[3] = {c.velocity[0], c.velocity[1], 0.0f};
        const float sway[3] = {};
        int clock = 0;
        WeaponAnglesInput input{&ps,  0.0f, c.frametime, rotation, &stance, 0,     0,
                                0.0f, 0.0f, kick,        velocity, sway,    &clock};
        float angles[3];
        BG_ComputeWeaponBobAngles(&input, angles);
        // The call above changed kick and velocity in place, so the reference loop starts again
        // from the case's own numbers.
        float plainKick[2] = {c.kick[0], c.kick[1]};
        float plainVelocity[2] = {c.velocity[0], c.velocity[1]};
        SpringsSteppedTogether(def, c.frametime, plainKick, plainVelocity);
        for (int i = 0; i < 2; i++)
        {
            EXPECT_EQ(kick[i], plainKick[i]) << "axis " << i << ", kick " << c.kick[i];
            EXPECT_EQ(velocity[i], plainVelocity[i]) << "axis " << i << ", kick " << c.kick[i];
            // Negative and positive zero compare equal, so the sign is checked separately.
            EXPECT_EQ(std::signbit(kick[i]), std::signbit(plainKick[i]));
        }
    }
}

// The bob angles and eye offsets with the bob's sines from the table and
// worked out per call agree to the bit for every bob cycle byte, in every
// stance, moving slowly and past the caps, from the hip and down a scope.
TEST_F(AimTest, TabledBobSinesGiveThePlainBobToTheBit)
{
    WeaponDef *def = bg_weaponDefs[weapon];
    def->aimDownSight = 1;
    def->adsViewBobMult = 0.6f;
    def->adsBobFactor = 0.3f;
    struct Stance
    {
        int viewHeight;
        int eFlags;
        int pmFlags;
    };
    const Stance stances[] = {{60, 0, 0}, {40, 0x4, 0}, {11, 0x8, 0}, {60, 0, PMF_SPRINTING}};
    const float speeds[] = {0.0f, 37.5f, 190.0f, 5000.0f};
    const float fracs[] = {0.0f, 0.5f, 1.0f};
    // Eight floats and nothing else, so there is no padding and memcmp may compare two results
    // byte by byte.
    struct Result
    {
        float eye[2];
        float view[3];
        float weapon[3];
    };
    const auto run = [&](bool tabled, float speed) {
        // The switch is global. It is put back before returning, and the clocks, kick and velocity
        // are local to the call, so one run leaves nothing for the next to pick up.
        const bool saved = bg_bobSinesTabled;
        bg_bobSinesTabled = tabled;
        Result r;
        BG_EyeBobOffsets(&ps, speed, &r.eye[0], &r.eye[1]);
        int viewClock = 0;
        ViewBobInput view{&ps, 0, 0, 0.0f, 0.0f, speed, 0.05f, 1.0f, &viewClock};
        BG_ComputeViewBobAngles(&view, r.view);
        float rotation[3] = {};
        float stance = 1.0f;
        float kick[3] = {};
        float velocity[3] = {};
        const float sway[3] = {};
        int weaponClock = 0;
        WeaponAnglesInput weaponInput{&ps,  speed, 0.05f, rotation, &stance, 0,           0,
                                      0.0f, 0.0f,  kick,  velocity, sway,    &weaponClock};
        BG_ComputeWeaponBobAngles(&weaponInput, r.weapon);
        bg_bobSinesTabled = saved;
        return r;
    };
    for (int reticle = 0; reticle < 2; reticle++)
    {
        def->adsOverlayReticle = reticle;
        for (const Stance &stance : stances)
        {
            for (float frac : fracs)
            {
                for (float speed : speeds)
                {
                    // Odd cycles also set bit 8, so cycle 5 is stored as 261 and must still bob
                    // like 5. The loops make 2 * 4 * 3 * 4 * 256 = 24576 comparisons, and the
                    // first mismatch ends the test.
                    for (int cycle = 0; cycle < 256; cycle++)
                    {
                        ps.viewHeightTarget = stance.viewHeight;
                        ps.eFlags = stance.eFlags;
                        ps.pm_flags = stance.pmFlags;
                        ps.fWeaponPosFrac = frac;
                        // The bits above the byte take no part.
                        ps.bobCycle = cycle | (cycle & 1) << 8;
                        const Result tabled = run(true, speed);
                        const Result plain = run(false, speed);
                        ASSERT_EQ(std::memcmp(&tabled, &plain, sizeof(Result)), 0)
                            << "cycle " << cycle << ", speed " << speed << ", frac " << frac << ", height "
                            << stance.viewHeight << ", reticle " << reticle;
                    }
                }
            }
        }
    }
}

// The number passed after the text picks the conversion, and the offset says where the result
// lands in the record. Names become list positions, 25 becomes 25 * 17.6 = 440, and 1500 is
// divided by 1000.
TEST(VehicleFields, CustomKindsConvertTheirValues)
{
    struct Record
    {
        int16_t type;
        int16_t pad;
        int32_t traction;
        float speed;
        float mass;
        uint16_t tag;
    } record{};
    EXPECT_TRUE(VEH_ParseCustomField(&record, "HELICOPTER", 12, offsetof(Record, type)));
    EXPECT_EQ(record.type, 5);
    EXPECT_TRUE(VEH_ParseCustomField(&record, "traction_type_all_wd", 13, offsetof(Record, traction)));
    EXPECT_EQ(record.traction, 2);
    EXPECT_TRUE(VEH_ParseCustomField(&record, "25", 14, offsetof(Record, speed)));
    EXPECT_FLOAT_EQ(record.speed, 440.0f);
    EXPECT_TRUE(VEH_ParseCustomField(&record, "1500", 15, offsetof(Record, mass)));
    EXPECT_FLOAT_EQ(record.mass, 1.5f);
    // The 77 makes the write visible: a tag name that was never interned has to store 0, not leave
    // the field alone.
    record.tag = 77;
    EXPECT_TRUE(VEH_ParseCustomField(&record, "tag_never_interned_wheel", 16, offsetof(Record, tag)));
    EXPECT_EQ(record.tag, 0);
    EXPECT_EQ(Test_CaptureError([&] { VEH_ParseCustomField(&record, "submarine", 12, 0); }).message,
              "\025Unknown vehicle type [s]\n");
    EXPECT_EQ(Test_CaptureError([&] { VEH_ParseCustomField(&record, "x", 13, 4); }).message,
              "\025Unknown traction type [s]\n");
    EXPECT_EQ(Test_CaptureError([&] { VEH_ParseCustomField(&record, "x", 17, 4); }).message,
              "\025Bad vehicle field type 17\n");
}

class PenetrationTest : public FsTestBase
{
protected:
    PenetrationTest() : FsTestBase("bulletpen") {}
    void SetUp() override
    {
        FsTestBase::SetUp();
        PmTest_RegisterDvars();
        Test_UseFastFile(false);
        // The table outlives a test and a second load does not replace it, so it must be empty
        // before each one; TearDown clears it again for whatever runs next.
        BG_ClearBulletPenetrationTable();
    }
    void TearDown() override
    {
        BG_ClearBulletPenetrationTable();
        FsTestBase::TearDown();
    }
};

TEST_F(PenetrationTest, OnlyTheKeysOfTheFileSetDepthsAndTheFirstLoadStays)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(
        base_,
        {{"info/bullet_penetration_mp", "BULLET_PEN_TABLE\n\\small_wood\\4\\large_default\\9\\large_metal\\2.5"}}));
    Start();
    BG_LoadBulletPenetrationTable();
    WeaponDef def{};
    // Type 1 with surface 21 reads small_wood and type 3 with surface 13 reads large_metal. The
    // file also sets large_default to 9, yet type 3 with surfaces 0 and 31 gives 0: a default
    // entry does not fill in for other surfaces.
    const struct
    {
        int penetrateType;
        int surface;
        float depth;
    } cases[] = {{1, 21, 4.0f}, {2, 21, 0.0f}, {0, 21, 0.0f}, {3, 13, 2.5f}, {3, 0, 0.0f}, {3, 31, 0.0f}};
    for (const auto &c : cases)
    {
        def.penetrateType = c.penetrateType;
        EXPECT_FLOAT_EQ(BG_PenetrationDepthForSurface(&def, c.surface), c.depth) << c.penetrateType << " " << c.surface;
    }
    // The second file says 1 for small_wood, but the depth stays 4 even after a fresh start of the
    // file system.
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"info/bullet_penetration_mp", "BULLET_PEN_TABLE\n\\small_wood\\1"}}));
    Start();
    BG_LoadBulletPenetrationTable();
    def.penetrateType = 1;
    EXPECT_FLOAT_EQ(BG_PenetrationDepthForSurface(&def, 21), 4.0f);
}

TEST_F(PenetrationTest, AFileOfAnotherKindIsADropError)
{
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"info/bullet_penetration_mp", "SOMETHING_ELSE\n\\small_wood\\4"}}));
    Start();
    const CapturedError error = Test_CaptureError([] { BG_LoadBulletPenetrationTable(); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("bullet penetration table"), std::string::npos) << error.message;
}

TEST(BulletExit, GrazingHitsStopAndSteeperOnesStepBehindTheSurface)
{
    const float pi = 3.14159265f;
    const struct
    {
        float degrees;
        int result;
    } cases[] = {{85.0f, 0}, {80.0f, 1}, {0.0f, 1}};
    for (const auto &c : cases)
    {
        // The bullet travels along -normal rotated by the angle.
        const float a = c.degrees * pi / 180.0f;
        BulletFireParams bullet{};
        bullet.dir[0] = std::sin(a);
        // The surface normal points straight up, so the cosine of the angle is the part of the
        // travel that goes into the surface.
        bullet.dir[2] = -std::cos(a);
        TraceResult hit{};
        hit.normal[2] = 1.0f;
        hit.hitType = 1;
        hit.hitId = ENTITYNUM_WORLD;
        const float position[3] = {10.0f, 0.0f, 0.0f};
        EXPECT_EQ(BG_BulletSurfaceExit(&bullet, &hit, position, 0.135f), c.result) << c.degrees;
        EXPECT_EQ(bullet.ignoreEntIndex, ENTITYNUM_WORLD);
        // To get 0.135 behind the plane the step along the path is 0.135 / cos. At 80 degrees that
        // is 0.78. At 85 it would be 1.55, more than eight depths (1.08), so the result is 0, and
        // the start still moves on by 1.08.
        const float step = c.result ? 0.135f / std::cos(a) : 8.0f * 0.135f;
        EXPECT_NEAR(bullet.start[0], 10.0f + bullet.dir[0] * step, 1e-4f) << c.degrees;
        EXPECT_NEAR(bullet.start[2], bullet.dir[2] * step, 1e-4f) << c.degrees;
        if (c.result)
        {
            EXPECT_NEAR(bullet.start[2], -0.135f, 1e-4f);  // that far behind the plane
        }
        // A depth of 0 succeeds at every angle here, 85 degrees included, and puts the start back
        // on the hit position.
        EXPECT_EQ(BG_BulletSurfaceExit(&bullet, &hit, position, 0.0f), 1);
        EXPECT_FLOAT_EQ(bullet.start[0], 10.0f);
    }
}
}  // namespace
