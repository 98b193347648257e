// The push-out of a stuck player against the pieces of his collision list,
// on a small map: the box room with a low block standing on its floor.
#include "playersim/bg_local.h"

#include "collision/collision.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace
{
class PmUnstickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home_ = TestCm_StartTempMapFolder("pmunstick", "mods/pmunstick");
        // Brush 6: a block x -50..50, y -50..50, z 0..20.
        TestBspMap map = TestBsp_BoxRoom();
        map.brushes.push_back({{-50, -50, 0}, {50, 50, 20}, 0, {}, 0});
        const std::string path = "maps/mp/pmunstick.mapbsp";
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/pmunstick/" + path, TestBsp_BuildFile(map)));
        ASSERT_FALSE(Test_CaptureError([&] {
                         Com_ReadBspFile(path.c_str());
                         int32_t checksum = -1;
                         CM_LoadMap(path.c_str(), &checksum);
                     }).raised);
        pm_.playerState = &ps_;
        const float mins[3] = {-15, -15, 0}, maxs[3] = {15, 15, 70};
        for (int k = 0; k < 3; k++)
        {
            pm_.mins[k] = mins[k];
            pm_.maxs[k] = maxs[k];
        }
        pm_.collisionList.hits[0] = TraceListEntry{1, &cm.brushes[0]};  // the floor
        pm_.collisionList.hits[1] = TraceListEntry{1, &cm.brushes[6]};  // the block
        pm_.collisionList.count = 2;
    }
    void TearDown() override { TestCm_EndTempMapFolder(home_); }

    std::string home_;
    PlayerNetState ps_{};
    PlayerMoveRecord pm_{};
};

TEST_F(PmUnstickTest, APlayerSunkIntoABlockIsPushedOntoItsTop)
{
    // The lowest sphere (centre 15.001 above the origin, inside the block) is
    // pushed out of the top at z 20, the origin following it; the two higher
    // spheres are clear.  The probe never reports success.
    ps_.origin[2] = 0.0f;
    EXPECT_EQ(PM_UnstickProbe(&pm_, 15.001f), 0);
    EXPECT_NEAR(ps_.origin[2], 20.0f, 0.02f);
    EXPECT_FLOAT_EQ(ps_.origin[0], 0.0f);

    // The push-out moves him 20 (more than its radius); from his old origin
    // raised by a third (23.3) and two thirds of his height nothing blocks the
    // way up, so he stays on the block.
    ps_.origin[2] = 0.0f;
    PM_TryUnstick(&pm_);
    EXPECT_NEAR(ps_.origin[2], 20.0f, 0.02f);

    // A player standing clear is not moved.
    ps_.origin[0] = 150.0f;
    ps_.origin[2] = 0.5f;
    PM_TryUnstick(&pm_);
    EXPECT_FLOAT_EQ(ps_.origin[0], 150.0f);
    EXPECT_NEAR(ps_.origin[2], 0.5f, 0.01f);
}
}  // namespace

namespace
{
// The gather of the static world near a sweep works the box's three axes at
// once: over a run of sweeps (inside the cached box or moving it on, with
// equal ends, ends that are not numbers and signed zeros), the list holds
// what the list's own query holds when it is given the box worked axis by
// axis, the sweep's ends apart grown by the box and by 1.
TEST_F(PmUnstickTest, TheGatherKeepsTheListTheQueryOfTheSweptBoxKeeps)
{
    constexpr int QUERY_CONTENTS = 0x3818813;
    const float growth[3] = {70.0f, 70.0f, 20.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float sweeps[][2][3] = {
        {{-180, 0, 1}, {-174, 0, 0.5f}},      {{-170, 0, 1}, {-168, 0, 1}},
        {{-120, 0, 1}, {-60, 0, 1}},          {{-60, 0, 1}, {-60, 0, 1}},
        {{-55, 2, 1}, {-58, -3, 0.75f}},      {{0, 0, 30}, {0, 0, 0}},
        {{0.0f, -0.0f, 1}, {-0.0f, 0.0f, 1}}, {{10, 20, 1}, {nan, 20, 1}},
        {{10, 20, 1}, {12, 22, 1}},           {{nan, 0, 1}, {0, 0, 1}},
        {{60, 0, 1}, {150, 40, 10}},          {{140, 30, 5}, {145, 35, 5}},
    };
    const float mins[3] = {-15, -15, 0}, maxs[3] = {15, 15, 70};
    PlayerCollisionList gathered;
    PlayerCollisionList plain;
    int nonEmpty = 0;
    for (const auto &sweep : sweeps)
    {
        float boxMins[3], boxMaxs[3];
        for (int i = 0; i < 3; i++)
        {
            const float centre = (mins[i] + maxs[i]) * 0.5f;
            const float half = maxs[i] - centre;
            boxMins[i] = std::min(sweep[0][i], sweep[1][i]) + centre - half - 1.0f;
            boxMaxs[i] = std::max(sweep[0][i], sweep[1][i]) + centre + half + 1.0f;
        }
        plain.query_box(boxMins, boxMaxs, QUERY_CONTENTS, growth);
        PM_GatherCollision(&gathered, sweep[0], mins, maxs, sweep[1], QUERY_CONTENTS);
        SCOPED_TRACE(testing::Message() << "sweep from " << sweep[0][0] << " " << sweep[0][1] << " " << sweep[0][2]);
        ASSERT_EQ(gathered.count, plain.count);
        EXPECT_EQ(gathered.contentMask, plain.contentMask);
        EXPECT_EQ(std::memcmp(gathered.bounds, plain.bounds, sizeof(plain.bounds)), 0);
        for (int i = 0; i < plain.count; i++)
        {
            EXPECT_EQ(gathered.hits[i].isBrush, plain.hits[i].isBrush);
            EXPECT_EQ(gathered.hits[i].item, plain.hits[i].item);
        }
        nonEmpty += plain.count > 0;
    }
    EXPECT_GT(nonEmpty, 0);
}
}  // namespace
