// Script markers and primary lights spawned from a level's entity text: a
// marker's position made stationary, a light without "pl#" dropped, and the
// light state (colour bytes, intensity, exponent, radius, cone, angles,
// bounds, kind) taken from the map's primary light records; and the place
// and scale of an entity's information label.
#include "tests/game/g_core_fixture.h"

#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "server/server.h"
#include "tests/support/error_capture.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/math_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Gives each test a loaded box room and a primary light table of its own. comMap.primaryLights
// points straight into lights_, so tests may change the four records in place but must not resize
// the vector, which could move its storage and leave the map with a stale pointer.
class MiscEntityTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("gmiscbase");
        home_ = MakeTempFolder("gmischome");
        // The map file has to be in the base folder before LoadClipMap can read it through the
        // file system started below.
        const Bytes bytes = TestBsp_BuildFile(TestBsp_BoxRoom());
        ASSERT_TRUE(
            TestGame_WriteMapBase(base_, {{"maps/mp/mp_misc.mapbsp", std::string(bytes.begin(), bytes.end())}}));
        {
            PrintCapture quiet;
            TestFs_Start(base_, home_);
        }
        LoadClipMap("maps/mp/mp_misc.mapbsp");
        level.initializing = 1;
        G_IsPathBuildingRun();  // declares g_connectpaths
        Dvar_AssignInt(g_connectpaths, 0);
        // Copied before the light fields are replaced, so that TearDown can put the whole record
        // back.
        savedMap_ = comMap;
        // Four records make 0 to 3 the valid light numbers, and 4 the first one missing.
        lights_.assign(4, PrimaryLight{});
        comMap.numPrimaryLights = static_cast<uint32_t>(lights_.size());
        comMap.primaryLights = lights_.data();
    }

    void TearDown() override
    {
        // Done while lights_ still exists, so the global map never points at a destroyed vector.
        comMap = savedMap_;
        UnlinkAllEntities();
        G_SetEntityStringCursor(nullptr);
        CM_ResetClipMap();
        FS_ShutdownSearchPath();
        GameCoreTest::TearDown();
    }

    // Runs the blocks through the same SpawnEntities path as a level. The worldspawn block is put
    // in front here, so callers pass only their own entities. An error raised on the way is
    // returned for the test to check.
    static CapturedError SpawnText(const std::string &text)
    {
        const std::string all = "{\n\"classname\" \"worldspawn\"\n}\n" + text;
        G_SetEntityStringCursor(all.c_str());
        PrintCapture quiet;
        return Test_CaptureError([] { SpawnEntities(); });
    }

    // Walks the general entity slots in rising order and skips free ones. The result is thus
    // sorted by entity number, which lets the tests address lights by position.
    static std::vector<gentity *> EntitiesOfType(int eType)
    {
        std::vector<gentity *> found;
        for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
        {
            if (g_entities[n].r.inUse && g_entities[n].s.eType == eType)
                found.push_back(&g_entities[n]);
        }
        return found;
    }

    // classname is a script string handle, so it is turned into text before the comparison.
    // Entities without one are passed over first.
    static int CountOfClass(const char *classname)
    {
        int count = 0;
        for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
        {
            if (g_entities[n].r.inUse && g_entities[n].classname &&
                !std::strcmp(Scr_StringText(g_entities[n].classname, 0), classname))
                count++;
        }
        return count;
    }

    static void SetColor(PrimaryLight &light, float r, float g, float b)
    {
        light.color[0] = r;
        light.color[1] = g;
        light.color[2] = b;
    }

    std::string base_;
    std::string home_;
    ComMap savedMap_{};
    std::vector<PrimaryLight> lights_;
};

TEST_F(MiscEntityTest, AMarkerIsMadeStationaryAtItsOrigin)
{
    gentity *marker = G_Spawn();
    const float origin[3] = {5, 6, 7};
    Math_CopyVec3(origin, marker->r.currentOrigin);
    // A moving trajectory is set beforehand, so the stationary one found afterwards must come from
    // SP_info_notnull.
    marker->s.lerp.pos.trType = TR_GRAVITY;
    marker->s.lerp.pos.trTime = 300;
    SP_info_notnull(marker);
    EXPECT_EQ(marker->s.lerp.pos.trType, TR_STATIONARY);
    ExpectVec3Near(marker->s.lerp.pos.trBase, 5, 6, 7, "stationary at the origin");
    EXPECT_TRUE(marker->r.inUse);
    EXPECT_FALSE(marker->r.linked);
}

TEST_F(MiscEntityTest, OnlyLightsWithAPrimaryLightNumberBecomeEntities)
{
    // Records 0 and 2 get different radii to show that a light takes the record its \"pl#\" names
    // and not the next in line. The block with number 0 also shows that 0 is a valid number,
    // unlike a missing key.
    lights_[0].radius = 100;
    lights_[2].radius = 300;
    ASSERT_FALSE(SpawnText("{\n\"classname\" \"light\"\n\"origin\" \"1 2 3\"\n}\n"
                           "{\n\"classname\" \"light\"\n\"pl#\" \"0\"\n\"origin\" \"10 20 30\"\n}\n"
                           "{\n\"classname\" \"light\"\n\"pl#\" \"2\"\n\"origin\" \"-10 0 50\"\n}\n")
                     .raised);
    EXPECT_EQ(CountOfClass("light"), 2);
    const std::vector<gentity *> lights = EntitiesOfType(ET_PRIMARY_LIGHT);
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0]->s.index, 0);
    ExpectVec3Near(lights[0]->r.currentOrigin, 10, 20, 30, "light 0 where its block put it");
    EXPECT_FLOAT_EQ(lights[0]->s.lerp.u.primaryLight.radius, 100.0f);
    EXPECT_EQ(lights[1]->s.index, 2);
    EXPECT_FLOAT_EQ(lights[1]->s.lerp.u.primaryLight.radius, 300.0f);
}

TEST_F(MiscEntityTest, ALightCarriesItsNormalisedColourIntensityAndExponent)
{
    // The largest component becomes the intensity, and each colour is divided by it, scaled to 255
    // and rounded to the nearest whole number. For 0.2, 2, 1 the intensity is 2 and the bytes are
    // 25.5 to 26, 255 and 127.5 to 128. Black has no largest component to divide by, so it has its
    // own result.
    const struct
    {
        float color[3];
        uint8_t bytes[3];
        float intensity;
    } cases[] = {
        {{0.5f, 0.25f, 0.0f}, {255, 128, 0}, 0.5f},   // 0.5 x 255 = 127.5 rounds up
        {{1.0f, 1.0f, 1.0f}, {255, 255, 255}, 1.0f},  // white
        {{0.0f, 0.0f, 0.0f}, {255, 255, 255}, 0.0f},  // black: white at no intensity
        {{0.2f, 2.0f, 1.0f}, {26, 255, 128}, 2.0f},   // 0.1 x 255 = 25.5 rounds up
        {{-0.5f, 1.0f, 0.002f}, {0, 255, 1}, 1.0f},   // clamped at 0; 0.51 rounds up
        {{3.0f, 0.0059f, 0.0f}, {255, 1, 0}, 3.0f},   // 0.5015 rounds up, 0 stays 0
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.color[0] << " " << c.color[1] << " " << c.color[2]);
        // Starts from an empty record, so nothing carries over from the case before.
        lights_[1] = PrimaryLight{};
        SetColor(lights_[1], c.color[0], c.color[1], c.color[2]);
        lights_[1].byte2 = 37;
        gentity *ent = G_Spawn();
        // SP_light takes its \"pl#\" from level.spawnVars, so the block must be parsed into a
        // cleared set before the call. Calling it directly leaves out the class lookup, and the
        // block needs no classname.
        level.spawnVars = SpawnVarSet{};
        G_SetEntityStringCursor("{\n\"pl#\" \"1\"\n}\n");
        ASSERT_EQ(G_ParseSpawnVars(&level.spawnVars), 1);
        SP_light(ent);
        const auto &state = ent->s.lerp.u.primaryLight;
        EXPECT_EQ(state.colorAndExp[0], c.bytes[0]);
        EXPECT_EQ(state.colorAndExp[1], c.bytes[1]);
        EXPECT_EQ(state.colorAndExp[2], c.bytes[2]);
        EXPECT_EQ(state.colorAndExp[3], 37) << "the exponent";
        EXPECT_FLOAT_EQ(state.intensity, c.intensity);
        G_FreeEntity(ent);
    }
}

TEST_F(MiscEntityTest, ALightTakesItsRadiusConeAndDirectionAndIsLinked)
{
    PrimaryLight &light = lights_[3];
    SetColor(light, 1, 1, 1);
    light.radius = 250;
    // The two cosines differ so that swapped fields would show. The outer cone is the wider one
    // and has the smaller cosine: 0.5 is 60 degrees, 0.75 about 41.
    light.cosOuter = 0.5f;
    light.cosInner = 0.75f;
    // Shining straight down: the direction points from the lit area up.
    light.dir[2] = 1.0f;
    ASSERT_FALSE(SpawnText("{\n\"classname\" \"light\"\n\"pl#\" \"3\"\n\"origin\" \"0 0 100\"\n}\n").raised);
    const std::vector<gentity *> lights = EntitiesOfType(ET_PRIMARY_LIGHT);
    ASSERT_EQ(lights.size(), 1u);
    const gentity &ent = *lights[0];
    const auto &state = ent.s.lerp.u.primaryLight;
    EXPECT_FLOAT_EQ(state.radius, 250.0f);
    EXPECT_FLOAT_EQ(state.cosHalfFovOuter, 0.5f);
    EXPECT_FLOAT_EQ(state.cosHalfFovInner, 0.75f);
    float forward[3];
    // The angles are checked through the vector they give, as different angles can describe the
    // same direction. The record's direction 0 0 1 comes out reversed as 0 0 -1, within a small
    // tolerance for the trip through angles.
    Math_AnglesToVectors(ent.r.currentAngles, forward, nullptr, nullptr);
    ExpectVec3Near(forward, 0, 0, -1, "pointing along the light", 1e-4f);
    EXPECT_EQ(ent.s.lerp.apos.trType, TR_STATIONARY);
    EXPECT_EQ(ent.s.lerp.pos.trType, TR_STATIONARY);
    ExpectVec3Near(ent.s.lerp.pos.trBase, 0, 0, 100, "stationary at its origin");
    // The bounds are a cube of the light's radius, relative to its origin: the height of 100 does
    // not appear in them.
    ExpectVec3Near(ent.r.mins, -250, -250, -250, "mins");
    ExpectVec3Near(ent.r.maxs, 250, 250, 250, "maxs");
    EXPECT_EQ(ent.handler, ENT_HANDLER_PRIMARY_LIGHT);
    EXPECT_TRUE(ent.flags & 0x1000);
    EXPECT_TRUE(ent.r.linked);
}

TEST_F(MiscEntityTest, ALightNamingAMissingPrimaryLightEndsTheMap)
{
    // One number just past the four records and one below zero, to cover both ends of the range.
    for (const char *number : {"4", "-1"})
    {
        const CapturedError error =
            SpawnText(std::string("{\n\"classname\" \"light\"\n\"pl#\" \"") + number + "\"\n}\n");
        EXPECT_TRUE(error.raised) << number;
        EXPECT_EQ(error.level, ERR_DROP) << number;
    }
}
TEST_F(MiscEntityTest, AnInformationLabelGrowsWithDistanceUnlessAllEntitiesAreShownFromAfar)
{
    // The product comes to about 1.0: tan 40 degrees is 0.8391, times 0.75 is 0.6293, times 1.589
    // is 1.0. G_EntInfoTextScale multiplies it by g_entinfo_scale.
    const float base = std::tan(40.0f * 3.14159265f / 180.0f) * 0.75f * 1.5890048f;
    Dvar_AssignFloat(g_entinfo_scale, 2.0f);
    EXPECT_NEAR(G_EntInfoTextScale(), 2.0f * base, 1e-5f);
    Dvar_AssignFloat(g_entinfo_scale, 1.0f);
    EXPECT_NEAR(G_EntInfoTextScale(), base, 1e-5f);

    gentity *ent = G_Spawn();
    // These bounds stay put while the cases move currentOrigin. The centre is therefore 0 10 30
    // each time, and the distance is seen to come from the origin: measured to the centre it would
    // be about 32.
    const float absmin[3] = {-10, 0, 0};
    const float absmax[3] = {10, 20, 60};
    Math_CopyVec3(absmin, ent->r.absmin);
    Math_CopyVec3(absmax, ent->r.absmax);
    // Sets the limit that the cases at 3000 exceed and those at 384 and 768 do not.
    Dvar_AssignFloat(g_entinfo_maxdist, 2048.0f);
    // Growth is distance / 384, so 768 gives 2 and 3000 gives 7.8125. Beyond 2048 modes 0 and 1
    // fall back to the plain base scale, while mode 2 ignores the limit.
    const struct
    {
        int mode;
        float distance;
        float scale;  // in base scales
    } cases[] = {
        {1, 3000, 1},              // all entities, beyond the largest distance
        {1, 384, 1},               // the distance of the base scale
        {1, 768, 2},               // nearer than the largest distance it grows
        {2, 3000, 3000.0f / 384},  // one selected entity grows however far
        {0, 3000, 1},              // off counts with the all-entities modes
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " at " << c.distance);
        Dvar_AssignInt(g_entinfo, c.mode);
        const float viewer[3] = {0, 0, 0};
        const float origin[3] = {c.distance, 0, 0};
        Math_CopyVec3(origin, ent->r.currentOrigin);
        float centre[3];
        float scale = 0;
        float distance = 0;
        G_EntInfoLabel(ent, viewer, centre, &scale, &distance);
        ExpectVec3Near(centre, 0, 10, 30, "the centre of the absolute bounds");
        EXPECT_NEAR(distance, c.distance, 1e-2f);
        EXPECT_NEAR(scale, c.scale * base, 1e-4f);
    }
    // Switches the labels off again, since the loop leaves the mode of its last case in the dvar.
    Dvar_AssignInt(g_entinfo, 0);
}
}  // namespace
