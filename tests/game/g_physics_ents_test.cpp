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

namespace
{

class PhysicsEntityTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        saved_ = *Phys_StandInBodies();
        PhysStandInBodies &bodies = *Phys_StandInBodies();
        bodies = PhysStandInBodies{};
        bodies.quat[3] = 1.0f;
        level.time = 5000;
        SV_SetGameEntityArrays(g_entities, MAX_GENTITIES, sizeof(gentity), g_clients, sizeof(GameClient));
        preset_.mass = 5.0f;
        preset_.bulletForceScale = 2.0f;
        preset_.explosiveForceScale = 7.0f;
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        *Phys_StandInBodies() = saved_;
        GameCoreTest::TearDown();
    }

    // A model entity at rest at (10, 20, 30) facing yaw 90, launched at the
    // point with the force.
    gentity *Launched(int number, const char *modelName, const float point[3], const float force[3])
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
        G_SetEntityOrigin(ent, origin);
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

    static void ExpectStationaryAt(const Trajectory &tr, float x, float y, float z, const char *what)
    {
        EXPECT_EQ(tr.trType, TR_STATIONARY) << what;
        ExpectVec3Near(tr.trBase, x, y, z, what);
    }

    PhysStandInBodies saved_{};
    PhysPreset preset_{};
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

TEST_F(PhysicsEntityTest, TheBodyGetsTheLaunchOnceIsFollowedAndIsReleasedAtRest)
{
    XModel *model = Crate("crate");
    model->physPreset = &preset_;
    const float point[3] = {11, 21, 31};
    const float force[3] = {0, 0, 50};
    gentity *ent = Launched(90, "crate", point, force);
    ent->s.lerp.pos.trDuration = 3;
    PhysStandInBodies &bodies = *Phys_StandInBodies();
    const float moved[3] = {1, 2, 3};
    Math_CopyVec3(moved, bodies.position);
    // Yaw 90 as a unit quaternion: a half turn of 45 degrees about z.
    const float half = std::sqrt(0.5f);
    const float yaw90[4] = {0, 0, half, half};
    std::memcpy(bodies.quat, yaw90, sizeof(yaw90));

    G_RunPhysicsEntity(ent);
    ASSERT_EQ(bodies.created, 1);
    EXPECT_EQ(ent->physicsBody, 1);
    EXPECT_EQ(bodies.lastEntityNum, 90);
    ExpectVec3Near(bodies.lastPosition, 10, 20, 30, "body position");
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(bodies.lastQuat[k], yaw90[k], 1e-4f) << "body orientation " << k;
    EXPECT_FLOAT_EQ(bodies.lastMass, 5.0f) << "the model's preset";
    EXPECT_EQ(bodies.defaultParamsMade, 0);
    EXPECT_EQ(bodies.impulses, 1);
    ExpectVec3Near(bodies.impulsePoint, 11, 21, 31, "impulse point");
    ExpectVec3Near(bodies.impulseDir, 0, 0, 1, "impulse direction");
    EXPECT_FLOAT_EQ(bodies.impulseMagnitude, 50.0f);
    EXPECT_FLOAT_EQ(bodies.impulseForceScale, 2.0f) << "the preset's bullet force scale";
    EXPECT_EQ(bodies.stateClears, 1);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 0);
    ExpectVec3Near(ent->r.currentOrigin, 1, 2, 3, "following the body");
    EXPECT_NEAR(ent->r.currentAngles[1], 90.0f, 0.01f);
    EXPECT_TRUE(ent->r.linked);

    // A second launch while the body moves: the type again, no new body, no new force.
    const float push[3] = {100, 0, 0};
    G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, push);
    EXPECT_EQ(ent->s.lerp.pos.trDuration, 1);
    const float further[3] = {5, 6, 7};
    Math_CopyVec3(further, bodies.position);
    G_RunPhysicsEntity(ent);
    EXPECT_EQ(bodies.created, 1);
    EXPECT_EQ(bodies.impulses, 1);
    ExpectVec3Near(ent->r.currentOrigin, 5, 6, 7, "still following");
    EXPECT_EQ(ent->s.lerp.pos.trType, TR_PHYSICS_BODY);

    // At rest (or fallen out of the world): released, stationary where last seen, on the world.
    bodies.atRest = true;
    const float last[3] = {8, 9, -10001};
    Math_CopyVec3(last, bodies.position);
    G_RunPhysicsEntity(ent);
    EXPECT_EQ(bodies.released, 1);
    EXPECT_EQ(ent->physicsBody, 0);
    ExpectStationaryAt(ent->s.lerp.pos, 8, 9, -10001, "position");
    EXPECT_EQ(ent->s.lerp.apos.trType, TR_STATIONARY);
    EXPECT_NEAR(ent->s.lerp.apos.trBase[1], 90.0f, 0.01f);
    EXPECT_EQ(ent->s.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(PhysicsEntityTest, AModelWithoutPresetGetsDefaultsFromItsBoundsAndFirstSurface)
{
    XModel *plain = Crate("barrel");
    XModelCollisionSurface surface{};
    surface.surfFlags = static_cast<int32_t>(7u << SURF_TYPE_SHIFT);
    plain->collSurfs = &surface;
    plain->numCollSurfs = 1;
    Crate("rock");  // no collision surfaces at all
    struct Case
    {
        const char *model;
        int surfaceType;
    };
    const float point[3] = {0, 0, 0};
    const float force[3] = {0, 0, 10};
    int number = 90;
    for (const Case &c : {Case{"barrel", 7}, Case{"rock", 13}})
    {
        PhysStandInBodies &bodies = *Phys_StandInBodies();
        const int madeBefore = bodies.defaultParamsMade;
        gentity *ent = Launched(number++, c.model, point, force);
        G_RunPhysicsEntity(ent);
        EXPECT_EQ(bodies.defaultParamsMade, madeBefore + 1) << c.model;
        EXPECT_EQ(bodies.defaultSurfaceType, c.surfaceType) << c.model;
        ExpectVec3Near(bodies.defaultSize, 8, 12, 10, c.model);
        EXPECT_GT(ent->physicsBody, 0) << c.model;
    }
}

TEST_F(PhysicsEntityTest, AFailedBodyWarnsLeavesTheEntityStationaryAndIsNotTriedAgain)
{
    Crate("crate")->physPreset = &preset_;
    struct Case
    {
        const char *model;  // null: no model at all
        bool refuse;
        const char *warning;
    };
    const Case cases[] = {
        {nullptr, false, "Failed to create physics object for 'sbmodel'.  No physics preset.\n"},
        {"crate", true, "Failed to create physics object for 'crate'.\n"},
    };
    const float point[3] = {0, 0, 0};
    const float force[3] = {0, 0, 10};
    int number = 90;
    for (const Case &c : cases)
    {
        PhysStandInBodies &bodies = *Phys_StandInBodies();
        bodies.refuseCreation = c.refuse;
        gentity *ent = Launched(number++, c.model, point, force);
        PrintCapture capture;
        G_RunPhysicsEntity(ent);
        EXPECT_NE(capture.Text().find(c.warning), std::string::npos) << capture.Text();
        EXPECT_EQ(ent->physicsBody, -1);
        ExpectStationaryAt(ent->s.lerp.pos, 10, 20, 30, "position");
        EXPECT_EQ(ent->s.lerp.apos.trType, TR_STATIONARY);
        EXPECT_EQ(bodies.impulses, 0);
        EXPECT_TRUE(ent->r.linked);

        // Launched again it keeps its failed mark: no new attempt.
        G_PhysicsLaunchTrajectories(&ent->s.lerp.pos, &ent->s.lerp.apos, point, force);
        bodies.refuseCreation = false;
        const int createdBefore = bodies.created;
        PrintCapture quiet;
        G_RunPhysicsEntity(ent);
        EXPECT_EQ(bodies.created, createdBefore);
        EXPECT_EQ(ent->physicsBody, -1);
        EXPECT_EQ(ent->s.lerp.pos.trType, TR_STATIONARY);
    }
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

    const float point[3] = {0, 0, 0};
    const float force[3] = {0, 0, 10};
    gentity *ent = Launched(90, nullptr, point, force);
    ent->classname = static_cast<uint16_t>(scr_const.script_brushmodel);
    ent->r.bmodel = 1;
    ent->s.index = 1;
    G_RunPhysicsEntity(ent);
    const PhysStandInBodies &bodies = *Phys_StandInBodies();
    EXPECT_EQ(bodies.defaultParamsMade, 1);
    EXPECT_EQ(bodies.defaultSurfaceType, 9);
    // The clip bounds are the brush's widened by 1 on every side.
    ExpectVec3Near(bodies.defaultSize, 22, 42, 32, "brush model size");
    EXPECT_GT(ent->physicsBody, 0);
    EXPECT_FLOAT_EQ(bodies.impulseForceScale, 1.0f) << "the default set's bullet force scale";

    SV_RemoveEntityFromWorld(ent);
    CM_ResetClipMap();
    mod.Unmount();
}

}  // namespace
