// Entity collision proxies: made at the first touch, kept for three frames
// after the last, following their entity; entities that are skipped or get
// no proxy; and the piece count and collision-map choice of models.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class PhysProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool started = false;
        if (!started)
            Phys_Init();
        started = true;
        // The engine's per-pass scratch, as a collision pass lends it.
        saved_ = bp_env_singleton->scratch;
        bp_env_singleton->scratch.start = scratch_;
        bp_env_singleton->scratch.cursor = scratch_;
        bp_env_singleton->scratch.end = scratch_ + sizeof(scratch_);
        *Phys_StandInClientEntityAdds() = {};
        entity_ = {};
        entity_.eType = 6;
        entity_.model = 0xFFFFFF;
        entity_.number = 70;
        entity_.origin[0] = 10.0f;
        entity_.origin[1] = 20.0f;
        entity_.origin[2] = 30.0f;
        entity_.angles[1] = 90.0f;
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; i++)
            Phys_UpdateEntityProxies();
        bp_env_singleton->scratch = saved_;
        DvarRecord *ragdoll = Dvar_Lookup("ragdoll_enable");
        if (ragdoll)
            Dvar_AssignBoolByName("ragdoll_enable", false);
    }
    static int ProxyCount()
    {
        int count = 0;
        for (PhysEntityProxy *proxy = Phys_EntityProxyList(); proxy; proxy = proxy->nextProxy)
            count++;
        return count;
    }

    PhysClientEntity entity_;
    bp_query_result result_ = {};
    phys_arena saved_ = {};
    alignas(16) uint8_t scratch_[4096];
};

TEST_F(PhysProxyTest, AProxyLivesThreeFramesAfterItsLastTouch)
{
    const int32_t framedBefore = phys_world_framed_body_count();
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    Phys_TouchEntityProxy(&entity_, &result_, 2);  // a second query of the same frame
    ASSERT_EQ(ProxyCount(), 1);
    PhysEntityProxy *proxy = Phys_EntityProxyList();
    EXPECT_EQ(phys_world_framed_body_count(), framedBefore + 1);
    const PhysStandInClientEntityAdd *added = Phys_StandInClientEntityAdds();
    EXPECT_EQ(added->calls, 2);
    EXPECT_EQ(added->body, proxy->body);
    EXPECT_EQ(added->entity, &entity_);
    // The body stands at the entity's pose: yawed 90 degrees.
    EXPECT_FLOAT_EQ(added->world.position[1], 20.0f);
    EXPECT_NEAR(added->world.axes[0][1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(added->bodyTransform.axes[0][0], 1.0f);
    EXPECT_FLOAT_EQ(added->bodyTransform.position[0], 0.0f);

    // The updates of frames 2 and 3 keep it and move it with the entity.
    entity_.origin[2] = 40.0f;
    Phys_UpdateEntityProxies();
    ASSERT_EQ(ProxyCount(), 1);
    EXPECT_FLOAT_EQ(proxy->body->frame->position[2], 40.0f);
    Phys_UpdateEntityProxies();
    EXPECT_EQ(ProxyCount(), 1);
    // Frame 4's update drops it and frees its body.
    Phys_UpdateEntityProxies();
    EXPECT_EQ(ProxyCount(), 0);
    EXPECT_EQ(phys_world_framed_body_count(), framedBefore);
}

TEST_F(PhysProxyTest, ATouchRefreshesTheProxy)
{
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    Phys_UpdateEntityProxies();
    Phys_UpdateEntityProxies();
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    Phys_UpdateEntityProxies();
    Phys_UpdateEntityProxies();
    EXPECT_EQ(ProxyCount(), 1);
    Phys_RemoveEntityProxy(&entity_);
    EXPECT_EQ(ProxyCount(), 0);
}

TEST_F(PhysProxyTest, AnEntityOfTypeZeroCollidesAsAStillPieceOfTheWorld)
{
    entity_.eType = 0;
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    EXPECT_EQ(ProxyCount(), 0);
    const PhysStandInClientEntityAdd *added = Phys_StandInClientEntityAdds();
    ASSERT_EQ(added->calls, 1);
    EXPECT_EQ(added->body, phys_world_fixed_body());
    EXPECT_FLOAT_EQ(added->relative.axes[1][1], 1.0f);
    EXPECT_FLOAT_EQ(added->relative.position[0], 0.0f);
    EXPECT_FLOAT_EQ(added->world.position[0], 10.0f);
    EXPECT_FLOAT_EQ(added->bodyTransform.position[2], 30.0f);
}

TEST_F(PhysProxyTest, SkippedEntityTypes)
{
    Dvar_DeclareBool("ragdoll_enable", true, 0, "Turn on ragdoll death animations");
    struct Case
    {
        int32_t eType;
        int32_t eType2;
        bool ragdolls;
        bool proxy;
    } cases[] = {
        {8, 0, false, false}, {6, 8, false, false}, {10, 0, true, false}, {6, 12, true, false},
        {11, 0, false, true}, {12, 0, false, true}, {13, 0, true, true},
    };
    for (const Case &c : cases)
    {
        Dvar_AssignBoolByName("ragdoll_enable", c.ragdolls);
        PhysClientEntity entity = entity_;
        entity.eType = c.eType;
        entity.eType2 = c.eType2;
        Phys_TouchEntityProxy(&entity, &result_, 2);
        EXPECT_EQ(ProxyCount(), c.proxy ? 1 : 0) << c.eType << "/" << c.eType2;
        Phys_RemoveEntityProxy(&entity);
    }
    // An entity with a model collides only with a collision map of its
    // skeletal model; the server has no client-side models.
    entity_.model = 3;
    *Phys_StandInClientEntityAdds() = {};
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    EXPECT_EQ(ProxyCount(), 0);
    EXPECT_EQ(Phys_StandInClientEntityAdds()->calls, 0);
}

TEST(PhysDynEntPiecesTest, PiecesOfModelsAndTheCollisionMapChoice)
{
    PhysCollisionShapeList physics = {4, nullptr, {}};
    PhysCollisionShapeList small = {9, nullptr, {}};
    PhysCollisionShapeList large = {10, nullptr, {}};
    XModel model = {};
    DynEntDef def = {};
    EXPECT_EQ(Phys_CountDynEntPieces(&def), 1);  // neither model nor brush model
    def.model = &model;
    EXPECT_EQ(Phys_CountDynEntPieces(&def), 1);  // a model without a physics map
    model.physCollmap = &physics;
    EXPECT_EQ(Phys_CountDynEntPieces(&def), 4);

    EXPECT_EQ(Phys_GetModelCollisionMap(&model), &physics);
    model.physCollmap = nullptr;
    model.collmap = &small;
    EXPECT_EQ(Phys_GetModelCollisionMap(&model), &small);
    model.collmap = &large;
    EXPECT_EQ(Phys_GetModelCollisionMap(&model), nullptr);
}
}  // namespace
