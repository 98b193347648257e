// Entities that follow a physics body: the launch, the body's creation with
// its parameters and launch impulse, following it and coming to rest.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/support/print_capture.h"

#include "collision/collision.h"
#include "tools/writers/bsp_writer.h"

#include "database/db_records.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

namespace
{

class PhysicsEntityTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // The world lives until the process ends; its clock starts again.
        Phys_Init();
        physicsTime_ = 0;
        Phys_RunFrame(physicsTime_);
        level.time = 5000;
        SV_SetGameEntityArrays(g_entities, MAX_GENTITIES, sizeof(gentity), g_clients, sizeof(GameClient));
        preset_.mass = 0.005f;
        preset_.bulletForceScale = 2.0f;
        preset_.explosiveForceScale = 7.0f;
    }

    void TearDown() override
    {
        for (int i = 0; i < MAX_GENTITIES; i++)
        {
            gentity &ent = g_entities[i];
            if (PhysBody *body = Phys_BodyOfHandle(ent.physicsBody))
                Phys_ReleaseBody(0, body);
            ent.physicsBody = 0;
        }
        UnlinkAllEntities();
        GameCoreTest::TearDown();
    }

    // A model entity at rest at the origin given (default (10, 20, 30)) facing
    // yaw 90, launched at the point with the force.
    gentity *Launched(int number, const char *modelName, const float point[3], const float force[3],
                      const float *at = nullptr)
    {
        gentity *ent = Entity(number);
        ent->r.svFlags |= 0x01;  // sent to no client: linked without a map's leaves
        if (modelName)
        {
            level.initializing = 1;
            GiveModel(ent, modelName);
            level.initializing = 0;
        }
        const float origin[3] = {10, 20, 30};
        const float angles[3] = {0, 90, 0};
        G_SetEntityOrigin(ent, at ? at : origin);
        G_SetEntityAngles(ent, angles);
        G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, force);
        return ent;
    }

    XModel *Crate(const char *name)
    {
        XModel *model = Model(name, {{"tag_origin", -1, {}}});
        const float mins[3] = {-4, -6, 0};
        const float maxs[3] = {4, 6, 10};
        Math_CopyVec3(mins, model->mins);
        Math_CopyVec3(maxs, model->maxs);
        return model;
    }

    // One game frame of 50 ms: the physics step, then the entity.
    void Frame(gentity *ent)
    {
        level.time += 50;
        physicsTime_ += 50;
        Phys_RunFrame(physicsTime_);
        G_RunPhysicsEntity(ent);
    }

    // The linear velocity of the entity's body.
    static void Velocity(const gentity *ent, float out[3])
    {
        PhysBody *body = Phys_BodyOfHandle(ent->physicsBody);
        ASSERT_NE(body, nullptr);
        Phys_GetBodyVelocity(body, out, nullptr);
    }

    static void ExpectStationaryAt(const Trajectory &tr, float x, float y, float z, const char *what)
    {
        EXPECT_EQ(tr.trType, TR_STATIONARY) << what;
        ExpectVec3Near(tr.trBase, x, y, z, what);
    }

    // Maps the box room (floor top at z 0) with the given map's extras.
    void LoadRoom(GameScriptMod &mod, const TestBspMap &map, const char *name)
    {
        const Bytes bytes = TestBsp_BuildFile(map);
        mod.Write(name, std::string(bytes.begin(), bytes.end()));
        PrintCapture quiet;
        LoadClipMap(name);
    }

    PhysPreset preset_{};
    int physicsTime_ = 0;
};

TEST_F(PhysicsEntityTest, ALaunchPutsBothTrajectoriesIntoThePhysicsTypeAndCountsRepeats)
{
    gentity *ent = Entity(90);
    // Moving linearly: the bases become the values at the level time.
    ent->s.lerp.pos.trType = TR_LINEAR;
    ent->s.lerp.pos.trTime = level.time - 500;
    const float base[3] = {0, 0, 100};
    const float velocity[3] = {40, 0, 0};
    Math_CopyVec3(base, ent->s.lerp.pos.trBase);
    Math_CopyVec3(velocity, ent->s.lerp.pos.trDelta);
    ent->s.lerp.pos.trDuration = 9;
    ent->s.lerp.apos.trType = TR_STATIONARY;
    ent->s.lerp.apos.trBase[1] = 45.0f;
    const float point[3] = {1, 2, 3};
    const float force[3] = {0, 0, 50};
    G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, force);
    EXPECT_EQ(ent->s.lerp.pos.trType, TR_PHYSICS_BODY);
    EXPECT_EQ(ent->s.lerp.apos.trType, TR_PHYSICS_BODY);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 0);
    EXPECT_EQ(ent->s.lerp.pos.trTime, level.time);
    ExpectVec3Near(ent->s.lerp.pos.trBase, 20, 0, 100, "position base");
    ExpectVec3Near(ent->s.lerp.apos.trBase, 0, 45, 0, "angle base");
    ExpectVec3Near(ent->s.lerp.pos.trDelta, 1, 2, 3, "launch point");
    ExpectVec3Near(ent->s.lerp.apos.trDelta, 0, 0, 50, "launch force");

    level.time += 100;
    const float again[3] = {0, 30, 0};
    G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, again);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 1);
    EXPECT_EQ(ent->s.lerp.pos.trTime, level.time);
    ExpectVec3Near(ent->s.lerp.apos.trDelta, 0, 30, 0, "second force");
    G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, again);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 2);
}

// The launch impulse is the force's direction raised by phys_bulletUpBias
// 0.5 and normalised, times the force's length and the preset's bullet
// force scale, times 0.001: for (50, 0, 0), scale 2 and mass 0.005 the body
// gains (2, 0, 1) / sqrt 5 x 0.1 / 0.005 = (17.89, 0, 8.94) units/s.
constexpr float kLaunchSpeedX = 17.888544f;

TEST_F(PhysicsEntityTest, TheBodyGetsTheLaunchOnceIsFollowedAndFallsOutOfTheWorldToRest)
{
    XModel *model = Crate("crate");
    model->physPreset = &preset_;
    const float point[3] = {11, 21, 31};
    const float force[3] = {50, 0, 0};
    gentity *ent = Launched(90, "crate", point, force);
    ent->s.lerp.pos.trDuration = 3;

    G_RunPhysicsEntity(ent);
    PhysBody *body = Phys_BodyOfHandle(ent->physicsBody);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 0);
    // Before any step it stands where the entity stood, facing yaw 90.
    ExpectVec3Near(ent->r.currentOrigin, 10, 20, 30, "at the start");
    EXPECT_NEAR(ent->r.currentAngles[1], 90.0f, 0.01f);
    EXPECT_TRUE(ent->r.linked);

    Frame(ent);
    float velocity[3];
    Velocity(ent, velocity);
    EXPECT_NEAR(velocity[0], kLaunchSpeedX, 0.05f);
    EXPECT_NEAR(velocity[1], 0.0f, 0.05f);
    // Up by the launch, down by 800 x 0.05 s of gravity.
    EXPECT_NEAR(velocity[2], kLaunchSpeedX / 2.0f - 40.0f, 0.5f);
    EXPECT_LT(ent->r.currentOrigin[2], 30.0f);

    // A second launch while the body moves: the type again, the same body, no new force.
    const float push[3] = {100, 0, 0};
    G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, push);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 1);
    Frame(ent);
    EXPECT_EQ(Phys_BodyOfHandle(ent->physicsBody), body);
    Velocity(ent, velocity);
    EXPECT_NEAR(velocity[0], kLaunchSpeedX, 0.1f) << "no second impulse";
    EXPECT_EQ(ent->s.lerp.pos.trType, TR_PHYSICS_BODY);

    // Without a map there is nothing below: past -10,000 it counts as at
    // rest, is released and stays where it was last seen, on the world.
    int frames = 0;
    while (ent->physicsBody != 0 && frames++ < 400)
        Frame(ent);
    EXPECT_EQ(ent->physicsBody, 0);
    EXPECT_LT(ent->s.lerp.pos.trBase[2], -10000.0f);
    EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
    EXPECT_EQ(ent->s.lerp.apos.trType, TR_STATIONARY);
    EXPECT_EQ(ent->s.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(PhysicsEntityTest, AModelWithoutPresetGetsDefaultsFromItsBoundsAndFirstSurface)
{
    // The default mass is the surface's density x (8 + 12 + 10) x 0.001 and
    // the bullet force scale 1: wood (21, density 0.5) weighs 0.015, a model
    // without collision surfaces is metal (density 1) and weighs 0.030.  The
    // force (50, 0, 0) gives 0.1 / sqrt 5 = 0.04472 along x.
    XModel *plain = Crate("barrel");
    XModelCollisionSurface surface{};
    surface.surfFlags = static_cast<int32_t>(21u << SURF_TYPE_SHIFT);
    plain->collSurfs = &surface;
    plain->numCollSurfs = 1;
    Crate("rock");
    struct Case
    {
        const char *model;
        float speedX;
    };
    const float point[3] = {0, 0, 0};
    const float force[3] = {50, 0, 0};
    int number = 90;
    for (const Case &c : {Case{"barrel", 0.044721f / 0.015f}, Case{"rock", 0.044721f / 0.030f}})
    {
        // Each crate at its own place: crates that overlap push and drag
        // each other through their contacts' friction.
        const float at[3] = {10.0f, 20.0f + 100.0f * float(number - 90), 30.0f};
        gentity *ent = Launched(number++, c.model, point, force, at);
        G_RunPhysicsEntity(ent);
        ASSERT_NE(Phys_BodyOfHandle(ent->physicsBody), nullptr) << c.model;
        Frame(ent);
        float velocity[3];
        Velocity(ent, velocity);
        EXPECT_NEAR(velocity[0], c.speedX, 0.01f) << c.model;
    }
}

TEST_F(PhysicsEntityTest, AFailedBodyWarnsLeavesTheEntityStationaryAndIsNotTriedAgain)
{
    Crate("crate")->physPreset = &preset_;
    const float point[3] = {0, 0, 0};
    const float force[3] = {0, 0, 10};
    const float unit[4] = {0, 0, 0, 1};
    const float still[3] = {0, 0, 0};
    const float mins[3] = {-1, -1, -1};
    const float maxs[3] = {1, 1, 1};
    // Every engine body taken: the next creation fails.
    std::vector<PhysBody *> filler;
    for (int i = 0; i < 1000; i++)
    {
        PrintCapture quiet;
        PhysBody *body = Phys_CreateBodyFromPreset(0, still, unit, still, &preset_,
                                                   Phys_CreateBoundsGeometry(mins, maxs, nullptr, 0), -1);
        if (!body)
            break;
        filler.push_back(body);
    }
    EXPECT_EQ(filler.size(), 468u);
    struct Case
    {
        const char *model;  // null: no model at all
        const char *warning;
    };
    const Case cases[] = {
        {nullptr, "Failed to create physics object for 'sbmodel'.  No physics preset.\n"},
        {"crate", "Failed to create physics object for 'crate'.\n"},
    };
    int number = 90;
    std::vector<gentity *> failed;
    for (const Case &c : cases)
    {
        gentity *ent = Launched(number++, c.model, point, force);
        PrintCapture capture;
        G_RunPhysicsEntity(ent);
        EXPECT_NE(capture.Text().find(c.warning), std::string::npos) << capture.Text();
        if (c.model)
        {
            EXPECT_NE(capture.Text().find("Maximum number of physics bodies exceeded\n"), std::string::npos);
        }
        EXPECT_EQ(ent->physicsBody, -1);
        ExpectStationaryAt(ent->s.lerp.pos, 10, 20, 30, "position");
        EXPECT_EQ(ent->s.lerp.apos.trType, TR_STATIONARY);
        EXPECT_TRUE(ent->r.linked);
        failed.push_back(ent);
    }
    // Launched again, with bodies free, they keep their failed mark: no new attempt.
    for (PhysBody *body : filler)
        Phys_ReleaseBody(0, body);
    for (gentity *ent : failed)
    {
        G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, force);
        PrintCapture quiet;
        G_RunPhysicsEntity(ent);
        EXPECT_EQ(ent->physicsBody, -1);
        EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
    }
}

// A crate launched in the box room falls through the physics world's
// collision with the map's floor brush and rests on it, its origin (the
// bottom of its bounds) at the floor's top, z 0.
TEST_F(PhysicsEntityTest, ALaunchedCrateFallsAndRestsOnTheMapFloor)
{
    GameScriptMod mod;
    ASSERT_TRUE(mod.Mount("gphysfloor"));
    LoadRoom(mod, TestBsp_BoxRoom(), "maps/mp/mp_physfloor.mapbsp");
    Crate("crate")->physPreset = &preset_;
    const float point[3] = {0, 0, 64};
    const float force[3] = {0, 0, -1};
    const float start[3] = {0, 0, 64};
    gentity *ent = Launched(90, "crate", point, force, start);
    G_RunPhysicsEntity(ent);
    ASSERT_NE(Phys_BodyOfHandle(ent->physicsBody), nullptr);
    int frames = 0;
    float lowest = 1e9f;
    while (ent->physicsBody != 0 && frames++ < 400)
    {
        Frame(ent);
        lowest = std::min(lowest, ent->r.currentOrigin[2]);
    }
    EXPECT_EQ(ent->physicsBody, 0) << "at rest after " << frames << " frames";
    EXPECT_GT(lowest, -1.0f) << "never sank into the floor";
    EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
    EXPECT_NEAR(ent->s.lerp.pos.trBase[0], 0.0f, 1.0f);
    EXPECT_NEAR(ent->s.lerp.pos.trBase[1], 0.0f, 1.0f);
    EXPECT_NEAR(ent->s.lerp.pos.trBase[2], 0.0f, 1.0f);
    EXPECT_NEAR(ent->s.lerp.apos.trBase[1], 90.0f, 1.0f);
    EXPECT_EQ(ent->s.groundEntityNum, ENTITYNUM_WORLD);
    SV_RemoveEntityFromWorld(ent);
    CM_ResetClipMap();
    mod.Unmount();
}

TEST_F(PhysicsEntityTest, TheFirstEntityOfATargetnameBelowTheCountIsFound)
{
    const uint32_t rope = Scr_InternString("rope_end", 0, 0);
    const uint32_t other = Scr_InternString("other", 0, 0);
    Entity(95)->targetname = static_cast<uint16_t>(rope);
    Entity(92)->targetname = static_cast<uint16_t>(rope);
    Entity(93)->targetname = static_cast<uint16_t>(other);
    EXPECT_EQ(G_FindFirstByTargetname(rope), Entity(92));
    EXPECT_EQ(G_FindFirstByTargetname(other), Entity(93));
    level.num_entities = 92;
    EXPECT_EQ(G_FindFirstByTargetname(rope), nullptr);
}

// A script_brushmodel takes its defaults from its brush model: the size of
// its clip bounds and the surface type of its first brush.
TEST_F(PhysicsEntityTest, ABrushModelGetsDefaultsFromItsBoundsAndFirstBrush)
{
    GameScriptMod mod;
    ASSERT_TRUE(mod.Mount("gphysbrush"));
    TestBspMap map = TestBsp_BoxRoom();
    map.materials.push_back({"glass", 9 << SURF_TYPE_SHIFT, TEST_CONTENTS_SOLID});
    const int glass = static_cast<int>(map.materials.size()) - 1;
    map.brushes.push_back({{-10, -20, 0}, {10, 20, 30}, glass, {}, 1});
    map.submodelCount = 1;
    const Bytes bytes = TestBsp_BuildFile(map);
    mod.Write("maps/mp/mp_physbrush.mapbsp", std::string(bytes.begin(), bytes.end()));
    {
        PrintCapture quiet;
        LoadClipMap("maps/mp/mp_physbrush.mapbsp");
    }

    // The brush's clip bounds, widened by 1 on every side, are 22 x 42 x 32:
    // glass (density 1) gives the mass 0.096, and the default set's bullet
    // force scale 1 turns the force (10, 0, 0) into 0.02 / sqrt 5 along x.
    const float point[3] = {0, 0, 0};
    const float force[3] = {10, 0, 0};
    const float high[3] = {0, 0, 100};
    gentity *ent = Launched(90, nullptr, point, force, high);
    ent->classname = static_cast<uint16_t>(scr_const.script_brushmodel);
    ent->r.bmodel = 1;
    ent->s.index = 1;
    G_RunPhysicsEntity(ent);
    ASSERT_NE(Phys_BodyOfHandle(ent->physicsBody), nullptr);
    Frame(ent);
    float velocity[3];
    Velocity(ent, velocity);
    EXPECT_NEAR(velocity[0], 0.0089443f / 0.096f, 0.002f);
    SV_RemoveEntityFromWorld(ent);
    CM_ResetClipMap();
    mod.Unmount();
}

}  // namespace
