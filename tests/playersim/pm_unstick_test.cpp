// The push-out of a stuck player against the pieces of his collision list,
// on a small map: the box room with a low block standing on its floor.
#include "playersim/bg_local.h"

#include "collision/collision.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"

#include <gtest/gtest.h>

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
