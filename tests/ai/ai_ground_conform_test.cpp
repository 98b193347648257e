// The ground probe that tilts a body to the slope under it, over a ground
// given by a height function: flat ground, slopes ahead and across, a ridge,
// a body hovering over the floor, a probe starting inside a wall; and the
// smoothed conforming of a living dog's pitch.
#include "tests/game/g_core_fixture.h"

#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace
{
constexpr float kPi = 3.14159265f;
float TanDegrees(float degrees) { return std::tan(degrees * kPi / 180.0f); }

// The ground of the current case, and whether every box starts in a wall.
std::function<float(float, float)> g_ground;
bool g_inWall;

// Boxes move freely above the ground; a box moving down stops where its
// bottom meets the ground under its centre.
void GroundTrace(TraceResult *result, const float *start, const float *mins, const float *, const float *end, int, int)
{
    *result = TraceResult{};
    result->fraction = 1.0f;
    if (g_inWall)
    {
        result->fraction = 0.0f;
        result->startSolid = 1;
        result->allSolid = 1;
        return;
    }
    if (end[2] >= start[2])
        return;
    const float ground = g_ground(start[0], start[1]);
    const float bottom = start[2] + mins[2];
    if (bottom < ground)
    {
        result->fraction = 0.0f;
        result->startSolid = 1;
        return;
    }
    const float t = (bottom - ground) / (start[2] - end[2]);
    if (t < 1.0f)
        result->fraction = t;
}

class GroundConformTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        saved_ = ai_traceBox;
        ai_traceBox = GroundTrace;
        g_inWall = false;
        g_ground = [](float, float) { return 0.0f; };
        Actor_ResetAll();
    }
    void TearDown() override
    {
        ai_traceBox = saved_;
        Actor_ResetAll();
        GameCoreTest::TearDown();
    }

    // A dog standing at the origin facing along +x.
    gentity *Dog(float z = 0.0f)
    {
        gentity *ent = G_Spawn();
        const float origin[3] = {0.0f, 0.0f, z};
        G_SetEntityOrigin(ent, origin);
        Actor *actor = Actor_Alloc();
        Actor_SetDefaults(actor);
        actor->ent = ent;
        ent->actor = actor;
        actor->physics.clipMask = 0x2820011;
        return ent;
    }

    AI_TraceBoxFn saved_ = nullptr;
};

TEST_F(GroundConformTest, TheProbeReadsTheSlopeUnderTheBody)
{
    struct Case
    {
        const char *name;
        std::function<float(float, float)> ground;
        float originZ;
        bool inWall;
        float pitch, roll, offset;
    };
    const float t20 = TanDegrees(20.0f), t40 = TanDegrees(40.0f);
    const Case cases[] = {
        {"flat", [](float, float) { return 0.0f; }, 0.0f, false, 0.0f, 0.0f, 0.0f},
        // Uphill ahead: the body looks up, a negative pitch.
        {"uphill ahead", [t20](float x, float) { return x * t20; }, 0.0f, false, -20.0f, 0.0f, 0.0f},
        // Rising to the right (towards -y): the roll is read across the body.
        {"rising across", [t20](float, float y) { return -y * t20; }, 0.0f, false, 0.0f, -20.0f, 0.0f},
        // From 30 degrees of pitch on the roll is not sampled.
        {"steep ahead, across", [t40](float x, float y) { return x * t40 - y * t40; }, 0.0f, false, -40.0f, 0.0f, 0.0f},
        // On a ridge the mean height is below the body, which cannot go down.
        {"ridge", [t20](float x, float) { return -std::fabs(x) * t20; }, 0.0f, false, 0.0f, 0.0f, 0.0f},
        // Hovering 5 above flat ground: lowered to the mean of 0, 0 and 5.
        {"hovering", [](float, float) { return 0.0f; }, 5.0f, false, 0.0f, 0.0f, -10.0f / 3.0f},
        {"in a wall", [t20](float x, float) { return x * t20; }, 0.0f, true, 0.0f, 0.0f, 0.0f},
    };
    for (const Case &c : cases)
    {
        g_ground = c.ground;
        g_inWall = c.inWall;
        const float origin[3] = {0.0f, 0.0f, c.originZ};
        float pitch = 99.0f, roll = 99.0f, offset = 99.0f;
        Actor_ProbeGround(ENTITYNUM_NONE, 0x2820011, origin, 0.0f, &pitch, &roll, &offset);
        EXPECT_NEAR(pitch, c.pitch, 0.01f) << c.name;
        EXPECT_NEAR(roll, c.roll, 0.01f) << c.name;
        EXPECT_NEAR(offset, c.offset, 0.01f) << c.name;
    }
}

TEST_F(GroundConformTest, ALivingDogsPitchReachesTheSlopeTwelveDegreesAtATime)
{
    gentity *ent = Dog();
    FadeState &fade = ent->actor->bodyBlend;
    // Without the pitch-orient flag nothing changes.
    const float t20 = TanDegrees(20.0f);
    g_ground = [t20](float x, float) { return x * t20; };
    Actor_ConformToGround(ent, true);
    EXPECT_EQ(fade.torsoPitch, 0.0f);

    fade.pitchOrient = 1;
    Actor_ConformToGround(ent, true);
    EXPECT_NEAR(fade.torsoPitch, -12.0f, 0.01f);
    EXPECT_NEAR(ent->s.lerp.u.actor.proneInfo.fBodyPitch, -12.0f, 0.01f);
    Actor_ConformToGround(ent, true);
    EXPECT_NEAR(fade.torsoPitch, -20.0f, 0.01f);
    EXPECT_NEAR(ent->s.lerp.u.actor.proneInfo.fBodyPitch, -20.0f, 0.01f);

    // Back on flat ground, unsmoothed: at once.  The height eases by 0.6.
    g_ground = [](float, float) { return 0.0f; };
    Actor_ConformToGround(ent, false);
    EXPECT_EQ(fade.torsoPitch, 0.0f);
    G_SetEntityOrigin(ent, std::array<float, 3>{0.0f, 0.0f, 5.0f}.data());
    Actor_ConformToGround(ent, true);
    EXPECT_NEAR(fade.spare, -0.6f, 0.001f);

    // The corpse form also keeps the roll; it acts only on a dying body.
    fade.pitchOrient = 0;
    fade.corpseOrient = 1;
    g_ground = [t20](float, float y) { return -y * t20; };
    G_SetEntityOrigin(ent, std::array<float, 3>{0.0f, 0.0f, 0.0f}.data());
    Actor_ConformToGroundWithRoll(ent, false);
    EXPECT_NEAR(fade.waistPitch, -20.0f, 0.01f);
    EXPECT_NEAR(fade.torsoPitch, 0.0f, 0.01f);
}
}  // namespace
