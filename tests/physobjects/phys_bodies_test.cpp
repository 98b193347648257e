// Physics bodies: sharing by id, creation from a preset, the owner's
// transform with interpolation, drag, the rest test, character slots,
// save and restore, and a body dropped on a map's floor.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_start.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memfile.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Follows physics bodies from creation to release: a geometry is built, handed over with the
// fixture's preset, and the resulting record, engine body and broadphase entry are read or written
// directly. The fixture lists the bodies it makes and releases their remaining references
// afterwards; a test that has already released them all clears the list. The world, the pools and
// the dvars outlive a test, so counts are compared with earlier values and changed dvars are put
// back. The map fixtures load a room first and then step the world in 50 ms frames.
const float kUnit[4] = {0, 0, 0, 1};
const float kStill[3] = {0, 0, 0};

class PhysBodyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Phys_Init();
        // With 0 the steps are variable and the owner's transform is the current pose. A value
        // left above 0 would make it a blend with the last step.
        Dvar_AssignIntByName("phys_msecstep", 0);
        physGlob.lerpFraction = 1.0f;
        preset_.mass = 0.02f;
        preset_.friction = 0.7f;
        preset_.bounce = 0.2f;
        preset_.bodyTag = 3;
    }
    void TearDown() override
    {
        for (PhysBody *body : made_)
        {
            // A shared record stands in the list once for each creation. Its first visit releases
            // every reference, and the count or the null engine body then ends the loop at once
            // for the second.
            while (body->refCount > 0 && body->body)
                Phys_ReleaseBody(0, body);
        }
        Dvar_AssignIntByName("phys_msecstep", 0);
        physGlob.lerpFraction = 1.0f;
    }

    // A body of world list 0 with a box of the bounds.
    PhysBody *Box(const float position[3], const float mins[3], const float maxs[3], int id = -1,
                  const float quat[4] = kUnit)
    {
        // The geometry passes to the creation call, which also disposes of it when the id already
        // has a body. Nothing here may release it.
        gjk_aabb_t *box = Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false);
        PhysBody *body = Phys_CreateBodyFromPreset(0, position, quat, kStill, &preset_, box, id);
        // A refused body is null and is not listed; the caller has to check the result.
        if (body)
            made_.push_back(body);
        return body;
    }
    // A cube of 20 units centred on its origin, so the mass centre and the owner's position
    // coincide and tests can compare either one.
    PhysBody *Cube(float x, float y, float z, int id = -1)
    {
        const float p[3] = {x, y, z};
        const float mins[3] = {-10, -10, -10};
        const float maxs[3] = {10, 10, 10};
        return Box(p, mins, maxs, id);
    }

    PhysPreset preset_{};
    std::vector<PhysBody *> made_;
};

TEST_F(PhysBodyTest, OneIdSharesOneRecordUntilItsLastRelease)
{
    PhysPool *boxes = Phys_GetPool(PHYS_POOL_BOX);
    const int bodiesBefore = phys_world_body_count();
    const int boxesBefore = boxes->activeCount;
    PhysBody *first = Cube(0, 0, 0, 42);
    PhysBody *second = Cube(50, 0, 0, 42);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(phys_world_body_count(), bodiesBefore + 1);
    EXPECT_EQ(boxes->activeCount, boxesBefore + 1) << "the second geometry is released";

    // -1 never shares.
    PhysBody *a = Cube(0, 0, 0);
    PhysBody *b = Cube(0, 0, 0);
    EXPECT_NE(a, b);

    const int active = physBodies.activeCount;
    // Two creations took two references, so this release leaves the record, its engine body and
    // the active count as they were.
    Phys_ReleaseBody(0, first);
    EXPECT_EQ(physBodies.activeCount, active);
    EXPECT_NE(first->body, nullptr);
    Phys_ReleaseBody(0, first);
    EXPECT_EQ(physBodies.activeCount, active - 1);
    // The shared body is gone; the two unshared ones remain.
    EXPECT_EQ(phys_world_body_count(), bodiesBefore + 2);
    Phys_ReleaseBody(0, a);
    Phys_ReleaseBody(0, b);
    EXPECT_EQ(phys_world_body_count(), bodiesBefore);
    EXPECT_EQ(boxes->activeCount, boxesBefore);
    // Everything listed has been released, so TearDown must not go through these records again.
    made_.clear();
}

TEST_F(PhysBodyTest, APresetBodyCentresItsMassOnItsBoundsAndTakesThePresetValues)
{
    // Yaw 90: the bounds' centre (2, 0, 5) turns to (0, 2, 5).
    const float half = std::sqrt(0.5f);
    // Quaternions are x, y, z, w. A 90 degree yaw has the half angle 45, whose sine and cosine are
    // both the root of 0.5.
    const float yaw90[4] = {0, 0, half, half};
    const float position[3] = {100, 200, 300};
    const float mins[3] = {-2, -4, 0};
    const float maxs[3] = {6, 4, 10};
    preset_.canFloat = 1;
    PhysBody *body = Box(position, mins, maxs, -1, yaw90);
    ASSERT_NE(body, nullptr);
    // localFrame places the owner's origin as seen from the mass centre, hence the negated centre
    // of the bounds: x (-2 + 6) / 2 = 2 and z (0 + 10) / 2 = 5.
    EXPECT_NEAR(body->localFrame.position[0], -2.0f, 1e-5f);
    EXPECT_NEAR(body->localFrame.position[2], -5.0f, 1e-5f);
    EXPECT_NEAR(body->body->position[0], 100.0f, 1e-4f);
    EXPECT_NEAR(body->body->position[1], 202.0f, 1e-4f);
    EXPECT_NEAR(body->body->position[2], 305.0f, 1e-4f);
    EXPECT_FLOAT_EQ(body->body->gravity[2], -800.0f);
    EXPECT_FLOAT_EQ(body->body->gravity[1], 0.0f);
    EXPECT_FLOAT_EQ(body->body->inverse_mass, 1.0f / 0.02f);
    // The inertia of a uniform 8 x 8 x 10 box of the mass.
    EXPECT_NEAR(1.0f / body->body->inverse_inertia[2], 0.02f * (64.0f + 64.0f) / 12.0f, 1e-6f);
    EXPECT_FLOAT_EQ(body->friction, 0.7f);
    EXPECT_FLOAT_EQ(body->bounce, 0.2f);
    EXPECT_EQ(body->presetKind, 3);
    // -1 means that no time is set. A preset that can float does not start the float time at
    // creation.
    EXPECT_EQ(body->floatStartTime, -1);
    EXPECT_EQ(body->nextRippleTime, -1);
    EXPECT_NEAR(body->silenceTime, 0.31f, 1e-6f);
    EXPECT_NEAR(body->reevalTime, 5.01f, 1e-6f);
    // The owner's pose comes back as it was given.
    float p[3], q[4];
    Phys_GetBodyTransform(body, p, q);
    EXPECT_NEAR(p[0], 100.0f, 1e-4f);
    EXPECT_NEAR(p[1], 200.0f, 1e-4f);
    EXPECT_NEAR(p[2], 300.0f, 1e-4f);
    // A quaternion and its negative are the same rotation, so only the magnitudes are compared.
    EXPECT_NEAR(std::fabs(q[2]), half, 1e-4f);
    EXPECT_NEAR(std::fabs(q[3]), half, 1e-4f);
    // In the broadphase as one instance of the body material and group 7.
    ASSERT_NE(body->broadphaseHandle, nullptr);
    // The cast holds because a single box is registered as a geometry entry; a list of several
    // would give a bp_object group.
    auto *geom = static_cast<bp_geom_inst *>(body->broadphaseHandle);
    EXPECT_EQ(geom->material, 31);
    EXPECT_EQ(geom->mask, 7u);
    EXPECT_TRUE(geom->flags & BP_ENTRY_COMPOSE);
    // The entry points at the engine body, not at the PhysBody record.
    EXPECT_EQ(geom->owner, body->body);
}

TEST_F(PhysBodyTest, BuoyancyFollowsGravityAndTheFloatFlag)
{
    struct Case
    {
        float gravity;
        int canFloat;
        int buoyancy;
    };
    // Buoyancy is the size of gravity times 1.1 for a floating preset and 0.9 for a sinking one:
    // 800 gives 880 or 720. The result is cut to an integer, not rounded: 333 x 0.9 = 299.7 gives
    // 299.
    for (const Case &c : {Case{-800, 1, 880}, Case{-800, 0, 720}, Case{-500, 1, 550}, Case{-333, 0, 299}})
    {
        // Set before the body is made, since its buoyancy is worked out at creation.
        Dvar_AssignFloatByName("phys_gravity", c.gravity);
        preset_.canFloat = c.canFloat;
        PhysBody *body = Cube(0, 0, 0);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->buoyancy, c.buoyancy) << c.gravity << " " << c.canFloat;
    }
    // TearDown does not restore this dvar, so the test does it itself.
    Dvar_AssignFloatByName("phys_gravity", -800.0f);
}

TEST_F(PhysBodyTest, FixedStepModeBlendsTheOwnerPoseBetweenTheLastTwoSteps)
{
    PhysBody *body = Cube(0, 0, 0);
    ASSERT_NE(body, nullptr);
    const float last[3] = {-40, 10, 0};
    Math_CopyVec3(last, body->lastPosition);
    // Only the engine body is moved. lastPosition keeps the older pose, which gives the blend two
    // different ends.
    body->body->position[0] = 60.0f;
    float p[3], q[4];
    Phys_GetBodyTransform(body, p, q);
    EXPECT_FLOAT_EQ(p[0], 60.0f) << "variable steps: the current pose";
    Dvar_AssignIntByName("phys_msecstep", 30);
    physGlob.lerpFraction = 0.5f;
    Phys_GetBodyTransform(body, p, q);
    // Halfway from -40 to 60 is 10; on y, halfway from 10 to 0 is 5.
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[1], 5.0f);
    // Both ends have the same rotation, so the blend has to stay the unit quaternion.
    EXPECT_NEAR(q[3], 1.0f, 1e-5f);
}

TEST_F(PhysBodyTest, VelocitiesAndImpulsesReachTheEngineBody)
{
    PhysBody *body = Cube(0, 0, 100);
    ASSERT_NE(body, nullptr);
    const float rates[3] = {10, 20, 30};
    Phys_SetBodyAngularVelocityFromAngles(body, rates);
    float linear[3], angular[3];
    Phys_GetBodyVelocity(body, linear, angular);
    // The rates come as pitch, yaw, roll and turn about y, z, x in that order, so (10, 20, 30)
    // becomes (30, 10, 20).
    EXPECT_FLOAT_EQ(angular[0], 30.0f);
    EXPECT_FLOAT_EQ(angular[1], 10.0f);
    EXPECT_FLOAT_EQ(angular[2], 20.0f);

    // A bullet along +x hitting (5, 0, 100): the point is pushed out by
    // phys_bulletSpinScale 3 to (20, 0, 100), the direction raised by 0.5
    // and normalised; magnitude 100 x scale 2 x 0.001.
    const float hit[3] = {5, 0, 100};
    const float dir[3] = {1, 0, 0};
    Phys_ApplyBulletImpulse(body, hit, dir, 100.0f, 2.0f);
    // 100 x 2 x 0.001 = 0.2 is the impulse's size, and the root of 1.25 is the length of the
    // raised direction (1, 0, 0.5).
    const float k = 0.2f / std::sqrt(1.25f);
    EXPECT_NEAR(body->body->force[0], k, 1e-6f);
    EXPECT_NEAR(body->body->force[2], 0.5f * k, 1e-6f);
    // Its turn: (20, 0, 0) x (k, 0, k / 2) = (0, -10 k, 0).
    EXPECT_NEAR(body->body->torque[1], -10.0f * k, 1e-5f);
}

TEST_F(PhysBodyTest, TheRestTestReadsTheSleepFlagOrAFallOutOfTheWorld)
{
    PhysBody *body = Cube(0, 0, 0);
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(Phys_BodyIsAtRest(body));
    body->body->flags |= PHYS_BODY_ASLEEP;
    EXPECT_TRUE(Phys_BodyIsAtRest(body));
    EXPECT_FALSE(Phys_BodyIsDisabled(body));
    // Assigned rather than or-ed in, so the sleep flag is cleared and the resting flag is tested
    // alone. The two queries read different flags: asleep is at rest but not disabled, resting is
    // the reverse.
    body->body->flags = PHYS_BODY_RESTING;
    EXPECT_FALSE(Phys_BodyIsAtRest(body));
    EXPECT_TRUE(Phys_BodyIsDisabled(body));
    body->body->flags = 0;
    // With no flags set, the height alone decides, and both queries then answer true.
    body->body->position[2] = -10000.5f;
    EXPECT_TRUE(Phys_BodyIsAtRest(body));
    EXPECT_TRUE(Phys_BodyIsDisabled(body));
}

TEST_F(PhysBodyTest, DragPullsAgainstLinearAndLimitedAngularVelocity)
{
    PhysBody *body = Cube(0, 0, 0);
    ASSERT_NE(body, nullptr);
    const float v[3] = {100, 0, 0};
    const float w[3] = {0, 0, 20};
    Math_CopyVec3(v, body->body->velocity);
    Math_CopyVec3(w, body->body->angular_velocity);
    // A 0.25 s step is taken as 0.1 s.
    Phys_UpdateBody(body, 0.25f);
    // Step 0.1 x drag 0.03 x mass 0.02 x speed 100 gives a force of 0.006 against the motion.
    EXPECT_NEAR(body->body->force[0], -(0.1f * 0.03f * 0.02f) * 100.0f, 1e-7f);
    // The spin of 20 counts as 8: -(0.1 x 0.5) x I x 8, I = 0.02 x 800 / 12.
    const float inertia = 0.02f * 800.0f / 12.0f;
    // For a cube of side 20 the inertia is 0.02 x (400 + 400) / 12 = 1.333, so the torque is -0.05
    // x 1.333 x 8 = -0.533.
    EXPECT_NEAR(body->body->torque[2], -0.05f * inertia * 8.0f, 1e-5f);
    // The limit of 8 applies to the drag calculation only; the body's own spin is not cut.
    EXPECT_FLOAT_EQ(body->body->angular_velocity[2], 20.0f);
    // The timer starts at 0.31 and advances by the limited step of 0.1, not by 0.25.
    EXPECT_FLOAT_EQ(body->silenceTime, 0.41f);
    // The owner's pose at the start of the step is kept.
    body->body->position[0] = 7.0f;
    Phys_UpdateBody(body, 0.05f);
    EXPECT_FLOAT_EQ(body->lastPosition[0], 7.0f);
}

TEST_F(PhysBodyTest, SixteenCharacterBodiesFillTheSlotsAndTheNextStaysOut)
{
    std::vector<PhysBody *> characters;
    for (int i = 0; i < 17; i++)
    {
        // Spaced 100 apart so that the characters do not overlap.
        const float p[3] = {static_cast<float>(i) * 100.0f, 0, 0};
        // Each character has its own id, so each call makes a new body. These bodies are not in
        // made_, and the test has to release them.
        PhysBody *body = Phys_CreateCharacterBody(p, 1000 + i);
        ASSERT_NE(body, nullptr) << i;
        characters.push_back(body);
    }
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(physBodies.characterSlots[i], characters[i]);
    // Without a slot the seventeenth is still a complete body, with its frame flag and its capsule
    // geometry.
    ASSERT_TRUE(characters[16]->body->flags & PHYS_BODY_FRAMED);
    ASSERT_NE(characters[16]->geometry, nullptr);
    EXPECT_EQ(characters[16]->geometry->shape_type(), GJK_SHAPE_DOUBLE_SPHERE);
    EXPECT_EQ(characters[16]->geometry->surfaceType, 7);
    // The capsule reaches from z 25 to z 65: its centre 45 above the feet.
    EXPECT_NEAR(characters[16]->body->position[2], 45.0f, 1e-4f);
    // Id 1003 is in use, so the call returns the existing body and adds a reference. That is why
    // two releases follow before its slot becomes free.
    EXPECT_EQ(Phys_CreateCharacterBody(kStill, 1003), characters[3]);
    Phys_ReleaseBody(0, characters[3]);
    Phys_ReleaseBody(0, characters[3]);
    EXPECT_EQ(physBodies.characterSlots[3], nullptr);
    for (int i = 0; i < 17; i++)
    {
        // Number 3 has already had both of its references released.
        if (i != 3)
            Phys_ReleaseBody(0, characters[i]);
    }
}

TEST_F(PhysBodyTest, ASavedBodyIsRestoredWithItsParameters)
{
    PhysBody *body = Cube(5, 6, 7, 77);
    ASSERT_NE(body, nullptr);
    const float v[3] = {1, 2, 3};
    Math_CopyVec3(v, body->body->velocity);
    uint8_t buffer[256];
    MemFile file;
    MemFile_InitForWriting(&file, sizeof(buffer), buffer, false, false);
    // Run encoding is turned off for writing and again for reading: both sides must agree, and the
    // fixed byte offsets below hold only for plain bytes.
    MemFile_StopRunEncoding(&file);
    Phys_SaveBody(body, &file);
    // The size is read after this call. It serves as the end from which the record is located and
    // as the length given to the reader.
    MemFile_BeginSegment(&file, -1);
    const int written = file.size;
    // The body's 104 bytes close the file: position first, then the axes,
    // the velocities and the mass.
    ASSERT_GE(written, 104);
    const uint8_t *record = buffer + written - 104;
    float saved[3];
    // Copied out because a position in a byte buffer need not be aligned for a float.
    std::memcpy(saved, record, sizeof(saved));
    EXPECT_FLOAT_EQ(saved[2], 7.0f);
    float mass;
    // The mass follows 12 bytes of position, 36 of axes and 24 of linear and angular velocity: 72
    // in all.
    std::memcpy(&mass, record + 72, sizeof(mass));
    EXPECT_FLOAT_EQ(mass, 0.02f);
    // Released before the restore, so no live record with id 77 is left for the restored one to
    // share.
    Phys_ReleaseBody(0, body);
    made_.clear();

    MemFile in;
    MemFile_InitForReading(&in, written, buffer, false);
    MemFile_StopRunEncoding(&in);
    const float mins[3] = {-10, -10, -10};
    const float maxs[3] = {10, 10, 10};
    // The geometry is not taken from the saved data; the caller supplies a new one of the same
    // bounds.
    PhysBody *restored = Phys_RestoreBody(0, &in, Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false));
    ASSERT_NE(restored, nullptr);
    made_.push_back(restored);
    EXPECT_EQ(restored->id, 77);
    EXPECT_NEAR(restored->body->position[1], 6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(restored->body->velocity[2], 3.0f);
}

TEST_F(PhysBodyTest, AGeometryListRegistersAGroupOfItsChildrenOrItsOnlyChild)
{
    const float aMins[3] = {-10, -10, 0};
    const float aMaxs[3] = {0, 10, 10};
    const float bMins[3] = {0, -10, 0};
    const float bMaxs[3] = {10, 10, 20};
    struct Case
    {
        int children;
        bool group;
    };
    // With a single child the list is registered as a plain geometry entry, without a group around
    // it.
    for (const Case &c : {Case{2, true}, Case{1, false}})
    {
        gjk_geom_list_t *list = Phys_CreateGeomList(nullptr, 0, false);
        ASSERT_NE(list, nullptr);
        Phys_GeomListAdd(list, Phys_CreateBoxGeomFromBounds(aMins, aMaxs, nullptr, 0, false));
        if (c.children == 2)
            Phys_GeomListAdd(list, Phys_CreateBoxGeomFromBounds(bMins, bMaxs, nullptr, 0, false));
        PhysBody *body = Phys_CreateBodyFromPreset(0, kStill, kUnit, kStill, &preset_, list, -1);
        ASSERT_NE(body, nullptr);
        made_.push_back(body);
        bp_entry *handle = body->broadphaseHandle;
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ((handle->flags & BP_ENTRY_GEOM) == 0, c.group) << c.children;
        // The handle may only be cast to bp_object when it is a group, so the single child stops
        // here.
        if (!c.group)
            continue;
        auto *group = static_cast<bp_object *>(handle);
        EXPECT_EQ(group->member_count, 2);
        EXPECT_EQ(group->mask, 7u);
        // Members are chained through awake_next. They must not carry the awake flag, as that link
        // is taken by the group's own list.
        for (bp_geom_inst *m = group->members; m; m = static_cast<bp_geom_inst *>(m->awake_next))
        {
            EXPECT_TRUE(m->flags & BP_ENTRY_MEMBER);
            EXPECT_FALSE(m->flags & BP_ENTRY_AWAKE);
            EXPECT_EQ(m->owner, body->body);
        }
        // The mass centre is the middle of the list's bounds (-10..10, -10..10, 0..20).
        EXPECT_NEAR(body->localFrame.position[2], -10.0f, 1e-5f);
    }
}

TEST_F(PhysBodyTest, ABodyTheBroadphaseHasNoEntryForIsRefusedWhole)
{
    // Take every broadphase geometry entry but one: a one-piece body still
    // fits, a two-piece body is refused and gives back what it took.
    std::vector<bp_geom_inst *> taken;
    // Allocation returns null once the pool is empty, which ends the loop.
    while (bp_geom_inst *geom = bp_env_alloc_geom())
        taken.push_back(geom);
    ASSERT_FALSE(taken.empty());
    // Leaves exactly one free entry: enough for one box, one short for two.
    bp_env_free_geom(taken.back());
    taken.pop_back();
    // Taken before the attempt, so an equal count afterwards shows that the refused body's record
    // was given back.
    const int32_t before = Phys_BodiesInUse();
    const float aMins[3] = {-10, -10, 0};
    const float aMaxs[3] = {0, 10, 10};
    const float bMins[3] = {0, -10, 0};
    const float bMaxs[3] = {10, 10, 20};
    gjk_geom_list_t *list = Phys_CreateGeomList(nullptr, 0, false);
    ASSERT_NE(list, nullptr);
    Phys_GeomListAdd(list, Phys_CreateBoxGeomFromBounds(aMins, aMaxs, nullptr, 0, false));
    Phys_GeomListAdd(list, Phys_CreateBoxGeomFromBounds(bMins, bMaxs, nullptr, 0, false));
    PrintCapture capture;
    PhysBody *refused = Phys_CreateBodyFromPreset(0, kStill, kUnit, kStill, &preset_, list, -1);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(Phys_BodiesInUse(), before);
    EXPECT_NE(capture.Text().find("Maximum number of physics bodies exceeded"), std::string::npos);
    // This needs the one free entry, so it succeeds only if the refused body returned the entry it
    // had taken for its first piece.
    PhysBody *single = Cube(0, 0, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_NE(single->broadphaseHandle, nullptr);
    // The pool is shared with later tests, which could not register a body while these entries are
    // held.
    for (bp_geom_inst *geom : taken)
        bp_env_free_geom(geom);
}

TEST_F(PhysBodyTest, APoseTeleportsTheBodyWithItsCentreOffset)
{
    const float mins[3] = {-10, -10, 0};
    const float maxs[3] = {10, 10, 20};
    // The bounds run from z 0 to 20, which puts the mass centre 10 above the owner's origin.
    PhysBody *body = Box(kStill, mins, maxs);
    ASSERT_NE(body, nullptr);
    // Rolled a half turn about x: the centre, 10 above the owner's origin,
    // lies 10 below the new position.
    const float roll180[4] = {1, 0, 0, 0};
    const float to[3] = {50, 60, 70};
    Phys_SetBodyPose(body, to, roll180);
    EXPECT_NEAR(body->body->position[0], 50.0f, 1e-4f);
    EXPECT_NEAR(body->body->position[2], 60.0f, 1e-4f);
    // The start of the sweep moves with the body; left at the old place, it would span the whole
    // jump.
    EXPECT_NEAR(body->body->sweep_start[2], 60.0f, 1e-4f);
    EXPECT_NEAR(body->body->axes[2][2], -1.0f, 1e-5f);
    // Moved without turning: the offset is added as it is.
    const float there[3] = {0, 0, 100};
    Phys_SetBodyPosition(body, there);
    // The body is still upside down, so the turned offset of -10 applies: 100 - 10 = 90.
    EXPECT_NEAR(body->body->position[2], 90.0f, 1e-4f);
    // lastPosition holds the owner's position, not that of the mass centre.
    EXPECT_FLOAT_EQ(body->lastPosition[2], 100.0f);
}

TEST(PhysTransformTest, ProductsAndInversesOfRigidTransforms)
{
    // a: yaw 90 then up 10; b: along x by 5.
    phys_frame a = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 10}};
    phys_frame b = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {5, 0, 0}};
    phys_frame out;
    // The first argument acts first: a carries the origin to (0, 0, 10), then b adds 5 along x,
    // giving (5, 0, 10). In the other order the 5 would be turned onto y.
    Phys_MultiplyTransforms(&a, &b, &out);
    EXPECT_FLOAT_EQ(out.position[0], 5.0f);
    EXPECT_FLOAT_EQ(out.position[2], 10.0f);
    EXPECT_FLOAT_EQ(out.axes[0][1], 1.0f);
    phys_frame inverse;
    Phys_InvertTransform(&a, &inverse);
    Phys_MultiplyTransforms(&a, &inverse, &a);  // in place
    for (int k = 0; k < 3; k++)
    {
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(a.axes[k][j], k == j ? 1.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(a.position[k], 0.0f, 1e-6f);
    }
    float r[3][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}};
    // The one array is both factors and the result, so the product must not overwrite a row that
    // is still needed. Two yaws of 90 make 180, which reverses x and y.
    Phys_MultiplyRotations(r, r, r);
    EXPECT_FLOAT_EQ(r[0][0], -1.0f);
    EXPECT_FLOAT_EQ(r[1][1], -1.0f);
}

// --- On a map --------------------------------------------------------------------------------

class PhysBodyMapTest : public PhysBodyTest
{
protected:
    void SetUp() override
    {
        PhysBodyTest::SetUp();
        home_ = TestCm_StartTempMapFolder("physbody", "mods/physbody");
        const std::string path = "maps/mp/physbody.mapbsp";
        ASSERT_TRUE(TestBsp_WriteFile(home_ + "/mods/physbody/" + path, TestBsp_BuildFile(Map())));
        // An error raised while loading is caught here and becomes a failed assertion with its
        // message.
        CapturedError error = Test_CaptureError([&] {
            Com_ReadBspFile(path.c_str());
            int32_t checksum = -1;
            CM_LoadMap(path.c_str(), &checksum);
        });
        ASSERT_FALSE(error.raised) << error.message;
    }
    void TearDown() override
    {
        // The bodies are released before the map's folder is removed.
        PhysBodyTest::TearDown();
        TestCm_EndTempMapFolder(home_);
    }
    // Subclasses replace this to load another map. It is called from SetUp and not from a
    // constructor, so the override takes effect.
    virtual TestBspMap Map() const { return TestBsp_BoxRoom(); }
    std::string home_;
};

TEST_F(PhysBodyMapTest, ABodyDroppedOnTheFloorBrushRestsAtTheFloorsHeight)
{
    // The box room's floor brush has its top at z 0; a 20-unit cube's centre
    // comes to rest 10 above it.
    PhysBody *body = Cube(30, -20, 120);
    ASSERT_NE(body, nullptr);
    const float lowest = phys_test::SettleBody(body);
    EXPECT_TRUE(Phys_BodyIsAtRest(body));
    float p[3], q[4];
    Phys_GetBodyTransform(body, p, q);
    EXPECT_NEAR(p[2], 10.0f, 1.0f);
    // The centre rests at 10, so staying above 9 means the cube sank less than one unit into the
    // floor on landing.
    EXPECT_GT(lowest, 9.0f);
    EXPECT_NEAR(p[0], 30.0f, 0.5f);
    EXPECT_NEAR(p[1], -20.0f, 0.5f);
    // Squared, because w may be 1 or -1 for the same untilted pose.
    EXPECT_NEAR(q[3] * q[3], 1.0f, 1e-3f) << "it lands flat and stays so";
}
}  // namespace

namespace
{
// The first contact of the body in the world's pair tree (of the last
// solved step), or null.
const phys_contact_manifold *ContactOf(const phys_body_pair *pair, const phys_body *body)
{
    // Ends the recursion at a missing child and also covers an empty tree.
    if (!pair)
        return nullptr;
    // The body can be on either side of a pair. A matching pair without manifolds does not end the
    // search, as another pair may hold the contact.
    if (pair->body_a == body || pair->body_b == body)
    {
        if (pair->manifolds)
            return pair->manifolds;
        if (pair->manifolds_previous)
            return pair->manifolds_previous;
    }
    // Nothing here uses the tree's ordering: the left side is searched completely before the
    // right.
    if (const phys_contact_manifold *found = ContactOf(pair->left, body))
        return found;
    return ContactOf(pair->right, body);
}

TEST_F(PhysBodyMapTest, AContactWithTheFloorTakesTheBodysFrictionAndBounceScaledByTheSurfacePair)
{
    PhysBody *body = Cube(30, -20, 40);
    ASSERT_NE(body, nullptr);
    // Time continues from the world's last step, so the first frame is one of 50 ms and not a jump
    // from zero.
    int time = physGlob.lastStepTime;
    const phys_contact_manifold *contact = nullptr;
    // Stops at the first contact, before a further step can change the manifold it points to; 100
    // frames allow 5 seconds of falling.
    for (int frame = 0; frame < 100 && !contact; frame++)
    {
        time += 50;
        Phys_RunFrame(time);
        contact = ContactOf(phys_world_singleton->pair_tree, body->body);
    }
    ASSERT_NE(contact, nullptr);
    // The preset's friction 0.7 and bounce 0.2, scaled by the entry of the
    // body material 31 and the floor's stone (surface type 5).
    const bp_material_pair *surfaces = bp_env_material_pair(31, 5);
    ASSERT_NE(surfaces, nullptr);
    EXPECT_FLOAT_EQ(contact->friction, 0.7f * surfaces->friction);
    EXPECT_FLOAT_EQ(contact->bounce, 0.2f * surfaces->bounce);
    // Guards against a pair entry of zero, which would let the comparison above pass with no
    // friction at all.
    EXPECT_GT(contact->friction, 0.0f);
    EXPECT_EQ(contact->max_bounce_speed, 3400.0f);
    EXPECT_EQ(contact->flags, 0x20u);
}
}  // namespace

namespace
{
struct SlopeCase
{
    float degrees;
};

// The box room with a ramp of stone rising along +x from its foot at
// (-200, 0, 0).
class PhysBodySlopeTest : public PhysBodyMapTest, public ::testing::WithParamInterface<SlopeCase>
{
protected:
    TestBspMap Map() const override
    {
        TestBspMap map = TestBsp_BoxRoom();
        const float mins[3] = {-200, -100, 0}, maxs[3] = {200, 100, 200}, foot[3] = {-200, 0, 0};
        // The foot lies at x -200, so the ramp's height at x is (x + 200) times the tangent of its
        // angle.
        map.brushes.push_back(TestBsp_SlopeBrush(mins, maxs, 0, GetParam().degrees, foot));
        return map;
    }
};
}  // namespace

// A cube set down on the ramp, turned to lie on it, comes to rest; at rest
// (asleep) it keeps still frame after frame.
TEST_P(PhysBodySlopeTest, ACubeAtRestOnARampKeepsStill)
{
    const float a = GetParam().degrees * 3.14159265f / 180.0f;
    // The ramp rises along +x, so its normal leans back towards -x.
    const float normal[3] = {-sinf(a), 0.0f, cosf(a)};
    // The point of the ramp above x 0 is 200 units from the foot; at 20 degrees its height is 200
    // x 0.364 = 72.8.
    const float surface[3] = {0.0f, 0.0f, 200.0f * tanf(a)};
    float position[3];
    // The centre is set 11 along the normal while half the cube is 10, which leaves a gap of one
    // unit and no overlap at the start.
    Math_MultiplyAddVec3(surface, 11.0f, normal, position);
    // Turned about y so that its bottom face lies on the ramp.
    const float quat[4] = {0.0f, -sinf(a / 2), 0.0f, cosf(a / 2)};
    const float mins[3] = {-10, -10, -10}, maxs[3] = {10, 10, 10};
    PhysBody *body = Box(position, mins, maxs, -1, quat);
    ASSERT_NE(body, nullptr);
    int time = physGlob.lastStepTime;
    // At most 200 frames, or 10 seconds; the assertion after the loop catches a cube that never
    // settles.
    for (int frame = 0; frame < 200 && !Phys_BodyIsAtRest(body); frame++)
    {
        time += 50;
        Phys_RunFrame(time);
    }
    ASSERT_TRUE(Phys_BodyIsAtRest(body));
    float rested[3], q[4];
    Phys_GetBodyTransform(body, rested, q);
    float offset[3];
    Math_SubtractVec3(rested, surface, offset);
    // The dot product is the centre's distance from the ramp's plane, so a slide along the ramp
    // before resting does not affect it.
    EXPECT_NEAR(Math_DotVec3(offset, normal), 10.0f, 1.5f) << "on the ramp";
    for (int frame = 0; frame < 40; frame++)
    {
        time += 50;
        Phys_RunFrame(time);
        float p[3];
        Phys_GetBodyTransform(body, p, q);
        float moved[3];
        // Measured from the rested pose and not from the previous frame, so a slow creep adds up
        // over the 40 frames and is caught.
        Math_SubtractVec3(p, rested, moved);
        ASSERT_LT(Math_LengthVec3(moved), 0.01f) << "frame " << frame;
        ASSERT_TRUE(Phys_BodyIsAtRest(body)) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Ramps, PhysBodySlopeTest,
                         ::testing::Values(SlopeCase{10.0f}, SlopeCase{20.0f}, SlopeCase{25.0f}),
                         [](const ::testing::TestParamInfo<SlopeCase> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // angle is cut to a whole number to avoid a decimal point. Two angles
                             // with the same whole part would get the same name.
                             return std::to_string(static_cast<int>(info.param.degrees)) + "_degrees";
                         });
