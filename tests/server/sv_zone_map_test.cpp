// A map started with zones in use: the map zone made by the zone writer
// brings the collision map, and the server's world traces hit its brush.
#include "tests/server/sv_test_support.h"

#include "collision/collision.h"
#include "database/database.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_memory.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

#include <string>

namespace
{
class ZoneMapTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        base_ = MakeTempFolder("zonemapbase");
        home_ = MakeTempFolder("zonemaphome");
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
        TestFs_Start(base_, home_);
        Sys_SetInstallDirectory(base_.c_str());
        DB_UnloadAllZones();
        PMem_Startup();
        ReadyMapStart(true);
    }

    void TearDown() override
    {
        {
            PrintCapture quiet;
            SV_ShutdownServer("EXE_SERVERQUIT");
            // The map's world is given up before its zone, as quitting does.
            Com_ClearWorldInUse();
            CM_ResetClipMap();
            DB_UnloadAllZones();
        }
        ServerTest::TearDown();
        Sys_SetInstallDirectory("");
        RemoveTree(base_);
        RemoveTree(home_);
    }

    std::string base_;
    std::string home_;
};

// The map zone of "mp_zoned": its collision map (one solid brush from -64
// to 64 on every axis, below one plane at x = 64), its com map, and what the
// game's start reads (its text files and mantle clips).  No start-up zone is
// loaded here, so the map zone also holds the default assets (the default
// clip "void" and the default weapon among them).
std::string ZonedMapFile()
{
    const std::string bsp = "maps/mp/mp_zoned.mapbsp";
    ZoneTestWriter zone;
    ZoneTestClipMap clip;
    clip.name = bsp;
    clip.mapEnts = ZoneTest_MapEnts(bsp, "{\n\"classname\" \"worldspawn\"\n}\n");
    clip.checksum = 0x5151;
    zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(clip));
    ZoneTestComMap com;
    com.name = bsp;
    zone.AddAsset(ASSET_TYPE_COM_MAP, ZoneTest_ComMap(com));
    ZoneTest_AddDefaultAssets(zone);
    TestGame_AddMapStartRawFiles(zone);
    return zone.BuildFile();
}
}  // namespace

TEST_F(ZoneMapTest, TheMapRunsOnTheZoneCollisionMapAndWorldTracesHitItsBrush)
{
    // Without the map's zone the map is not found, whatever the archives hold.
    EXPECT_NE(Run("map mp_zoned").find("Can't find map \"mp_zoned\""), std::string::npos);
    EXPECT_NE(svMap.state, SS_GAME);

    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(base_, "mp_zoned"), ZonedMapFile()));
    // A map's zone comes with its localized zone, loaded first.
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(base_, "localized_mp_zoned"), ZoneTestWriter().BuildFile()));
    const std::string printed = Run("map mp_zoned");
    ASSERT_EQ(svMap.state, SS_GAME) << printed;
    EXPECT_NE(printed.find("mp_zoned"), std::string::npos);
    EXPECT_STREQ(Dvar_LookupString("mapname"), "mp_zoned");
    EXPECT_STREQ(cm.name, "maps/mp/mp_zoned.mapbsp");
    EXPECT_EQ(cm.inUse, 1);
    EXPECT_STREQ(CM_EntityString(), "{\n\"classname\" \"worldspawn\"\n}\n");

    struct Case
    {
        const char *label;
        float start[3];
        float end[3];
        float mins[3];
        float maxs[3];
        float fraction;  // where the trace stops; 1 for a miss
        float normal[3];
    };
    const Case cases[] = {
        // Point traces stop at the brush's faces (x = -64, z = 64).
        {"along x into the -x face", {-200, 0, 0}, {200, 0, 0}, {}, {}, 136.0f / 400.0f, {-1, 0, 0}},
        {"down onto the top", {0, 0, 200}, {0, 0, -200}, {}, {}, 136.0f / 400.0f, {0, 0, 1}},
        {"above the brush", {-200, 0, 100}, {200, 0, 100}, {}, {}, 1.0f, {}},
        // A box stops when its side meets the face.
        {"a box along x", {-200, 0, 0}, {200, 0, 0}, {-8, -8, -8}, {8, 8, 8}, 128.0f / 400.0f, {-1, 0, 0}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        TraceResult result;
        SV_WorldTrace(&result, c.start, c.mins, c.maxs, c.end, ENTITYNUM_NONE, 1, 0, 0);
        EXPECT_NEAR(result.fraction, c.fraction, 0.001f);
        if (c.fraction < 1.0f)
        {
            EXPECT_FLOAT_EQ(result.normal[0], c.normal[0]);
            EXPECT_FLOAT_EQ(result.normal[2], c.normal[2]);
        }
    }
    // The brush is solid inside and empty outside.
    const float inside[3] = {0, 0, 0}, outside[3] = {0, 0, 100};
    EXPECT_EQ(SV_ContentsAtPoint(inside, ENTITYNUM_NONE, -1) & 1, 1);
    EXPECT_EQ(SV_ContentsAtPoint(outside, ENTITYNUM_NONE, -1), 0);
}
