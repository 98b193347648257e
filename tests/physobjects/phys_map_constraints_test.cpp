// A rope's map constraint made into an engine attachment between the
// entities its ends name and the world.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "game/g_world.h"
#include "physics/physics.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kEntities = 8;
const float kStill[3] = {0, 0, 0};

class MapAttachConstraintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Phys_Init();
        Dvar_AssignIntByName("phys_msecstep", 0);
        savedConstraints_ = cm.constraints;
        savedCount_ = cm.numConstraints;
        savedEntities_ = level.num_entities;
        level.num_entities = kEntities;
        for (int i = 0; i < kEntities; i++)
            ClearEntity(i);
        preset_.mass = 1.0f;
        preset_.friction = 0.5f;
    }
    void TearDown() override
    {
        for (int i = 0; i < kEntities; i++)
        {
            if (PhysBody *body = Phys_BodyOfHandle(g_entities[i].physicsBody))
                Phys_ReleaseBody(0, body);
            ClearEntity(i);
        }
        cm.constraints = savedConstraints_;
        cm.numConstraints = savedCount_;
        level.num_entities = savedEntities_;
    }
    static void ClearEntity(int i)
    {
        g_entities[i].targetname = 0;
        g_entities[i].physicsBody = 0;
        g_entities[i].s.number = i;
        g_entities[i].classname = 0;
    }
    static uint16_t Name(const char *text) { return static_cast<uint16_t>(Scr_InternString(text, 1, 0)); }

    // Entity i named `name` with a body of the box at the placement (unit
    // quaternion of a yaw only).
    phys_body *GiveBody(int i, const char *name, const float origin[3], float yawDegrees, const float mins[3],
                        const float maxs[3])
    {
        g_entities[i].targetname = Name(name);
        const float half = yawDegrees * 0.5f * 3.14159265f / 180.0f;
        const float quat[4] = {0, 0, std::sin(half), std::cos(half)};
        gjk_aabb_t *box = Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false);
        PhysBody *body = Phys_CreateBodyFromPreset(0, origin, quat, kStill, &preset_, box, -1);
        EXPECT_NE(body, nullptr);
        g_entities[i].physicsBody = Phys_HandleOfBody(body);
        return body ? PhysBody_SimBody(body) : nullptr;
    }

    // A rope record; kind 2 ends name entities, kind 0 ends are world points.
    static PhysConstraint Rope(int kind1, const char *name1, const float pos1[3], int kind2, const char *name2,
                               const float pos2[3], float length)
    {
        PhysConstraint c{};
        c.type = PHYS_CONSTRAINT_ROPE;
        c.attach1Type = kind1;
        c.attach2Type = kind2;
        c.attach1Name = name1 ? Name(name1) : 0;
        c.attach2Name = name2 ? Name(name2) : 0;
        c.attach1Index = -1;
        c.attach2Index = -1;
        c.offsetX = pos1[0];
        c.offsetY = pos1[1];
        c.offsetZ = pos1[2];
        MapConstraintExtra *extra = MapConstraint_Extra(&c);
        for (int k = 0; k < 3; k++)
            extra->pos2[k] = pos2[k];
        extra->length = length;
        return c;
    }

    void Use(std::vector<PhysConstraint> &records)
    {
        cm.constraints = records.data();
        cm.numConstraints = static_cast<int>(records.size());
    }

    static void ExpectVec(const float got[3], float x, float y, float z)
    {
        EXPECT_NEAR(got[0], x, 1e-4f);
        EXPECT_NEAR(got[1], y, 1e-4f);
        EXPECT_NEAR(got[2], z, 1e-4f);
    }

    PhysPreset preset_{};
    PhysConstraint *savedConstraints_ = nullptr;
    int32_t savedCount_ = 0;
    int savedEntities_ = 0;
};

// The first end on a turned entity whose box is off its origin, the second
// a world point: the entity's body comes first, its anchor the local point
// in the body's centre-of-mass frame, the fixed body second at the world
// point; the rope's length is the longest distance, 0 the shortest.
TEST_F(MapAttachConstraintTest, AnEntityEndIsCarriedByItsBodyAndTheWorldEndStaysWhereItIs)
{
    const float origin[3] = {100, 0, 0};
    const float mins[3] = {0, 0, 0};
    const float maxs[3] = {20, 20, 20};       // the centre of mass at (10, 10, 10) in the entity's frame
    g_entities[2].targetname = Name("bell");  // a lower entity of the name is the one taken
    phys_body *bell = GiveBody(3, "bell", origin, 90.0f, mins, maxs);
    g_entities[2].targetname = 0;
    const float local[3] = {5, 0, 0};
    const float hook[3] = {100, 5, 200};
    std::vector<PhysConstraint> records = {
        Rope(0, nullptr, kStill, 0, nullptr, kStill, 10.0f),  // an earlier rope: not this one
        Rope(2, "bell", local, 0, nullptr, hook, 195.0f),
    };
    Use(records);

    G_CreateMapAttachConstraint(1);
    phys_attach_constraint *attachment = MapConstraint_GetAttachment(1);
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(records[1].attached, 1);
    EXPECT_EQ(records[1].attach1Index, 3);
    EXPECT_EQ(records[1].attach2Index, -1);
    EXPECT_EQ(attachment->body_a, bell);
    EXPECT_EQ(attachment->body_b, phys_world_fixed_body());
    // (5, 0, 0) less the centre (10, 10, 10): the turn moves both alike.
    ExpectVec(attachment->anchor_a, -5, -10, -10);
    ExpectVec(attachment->anchor_b, 100, 5, 200);
    EXPECT_FLOAT_EQ(attachment->min_length, 0.0f);
    EXPECT_FLOAT_EQ(attachment->length, 195.0f);
    EXPECT_EQ(MapConstraint_GetAttachment(0), nullptr);

    // A record that keeps one already is left as it is.
    G_CreateMapAttachConstraint(1);
    EXPECT_EQ(MapConstraint_GetAttachment(1), attachment);
    MapConstraint_FreeAttachment(1);
}

// The world's fixed body goes second: a rope from a world point to an
// entity swaps its ends; one between two entities keeps their order.
TEST_F(MapAttachConstraintTest, TheFixedBodyGoesSecondAndTwoEntitiesKeepTheirOrder)
{
    const float mins[3] = {-10, -10, -10};
    const float maxs[3] = {10, 10, 10};
    const float at1[3] = {0, 0, 50};
    const float at2[3] = {0, 300, 50};
    phys_body *lamp = GiveBody(1, "lamp", at1, 0.0f, mins, maxs);
    phys_body *post = GiveBody(4, "post", at2, 0.0f, mins, maxs);
    const float ceiling[3] = {0, 0, 400};
    const float below[3] = {0, 0, -10};
    const float side[3] = {10, 0, 0};
    std::vector<PhysConstraint> records = {
        Rope(0, nullptr, ceiling, 2, "lamp", below, 340.0f),
        Rope(2, "post", side, 2, "lamp", below, 300.0f),
    };
    Use(records);

    G_CreateMapAttachConstraint(0);
    G_CreateMapAttachConstraint(1);
    phys_attach_constraint *hung = MapConstraint_GetAttachment(0);
    phys_attach_constraint *tied = MapConstraint_GetAttachment(1);
    ASSERT_NE(hung, nullptr);
    ASSERT_NE(tied, nullptr);
    EXPECT_EQ(hung->body_a, lamp);
    EXPECT_EQ(hung->body_b, phys_world_fixed_body());
    ExpectVec(hung->anchor_a, 0, 0, -10);
    ExpectVec(hung->anchor_b, 0, 0, 400);
    EXPECT_EQ(records[0].attach2Index, 1);
    EXPECT_EQ(tied->body_a, post);
    EXPECT_EQ(tied->body_b, lamp);
    ExpectVec(tied->anchor_a, 10, 0, 0);
    ExpectVec(tied->anchor_b, 0, 0, -10);
    EXPECT_EQ(records[1].attach1Index, 4);
    EXPECT_EQ(records[1].attach2Index, 1);
    MapConstraint_FreeAttachment(0);
    MapConstraint_FreeAttachment(1);
}

// No attachment for an end that names no entity, for an entity whose body
// cannot be made (no model: marked failed, with the warning), for an end
// without a name or for a record that is no rope.
TEST_F(MapAttachConstraintTest, NoAttachmentWithoutAnEntityABodyOrARope)
{
    const float mins[3] = {-10, -10, -10};
    const float maxs[3] = {10, 10, 10};
    GiveBody(1, "lamp", kStill, 0.0f, mins, maxs);
    g_entities[6].targetname = Name("ghost");  // a script model without a model, no body yet
    g_entities[6].classname = Name("script_model");
    std::vector<PhysConstraint> records = {
        Rope(2, "nobody", kStill, 0, nullptr, kStill, 50.0f), Rope(0, nullptr, kStill, 2, "ghost", kStill, 50.0f),
        Rope(2, "lamp", kStill, 0, nullptr, kStill, 50.0f),
        Rope(2, nullptr, kStill, 0, nullptr, kStill, 50.0f),  // no name: not the entities without one
    };
    records[2].type = 3;  // a hinge
    Use(records);

    G_CreateMapAttachConstraint(0);
    EXPECT_EQ(MapConstraint_GetAttachment(0), nullptr);
    EXPECT_EQ(records[0].attached, 0);
    {
        PrintCapture capture;
        G_CreateMapAttachConstraint(1);
        EXPECT_NE(capture.Text().find("Failed to create physics object for 'sbmodel'.  No physics preset.\n"),
                  std::string::npos);
    }
    EXPECT_EQ(g_entities[6].physicsBody, -1);
    EXPECT_EQ(records[1].attach2Index, 6);
    EXPECT_EQ(MapConstraint_GetAttachment(1), nullptr);
    G_CreateMapAttachConstraint(2);
    EXPECT_EQ(records[2].attached, 0);
}
}  // namespace
