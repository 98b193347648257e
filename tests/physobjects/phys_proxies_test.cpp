// Entity collision proxies: made at the first touch, kept for three frames
// after the last, following their entity; entities that are skipped or get
// no proxy; and the piece count and collision-map choice of models.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_start.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Swaps a small hand-made collision map and a private scratch buffer into the engine's globals for
// each test. SetUp saves what was there, and TearDown puts it back once the proxies have run out.
class PhysProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        phys_test::StartPhysicsOnce();
        // The engine's per-pass scratch, as a collision pass lends it.
        saved_ = bp_env_singleton->scratch;
        // An empty arena has its cursor at the start. The fixture rewinds it only here, once per
        // test.
        bp_env_singleton->scratch.start = scratch_;
        bp_env_singleton->scratch.cursor = scratch_;
        bp_env_singleton->scratch.end = scratch_ + sizeof(scratch_);
        // Brush model 1 is brush 0, a box 0..10 on every axis (further
        // brushes, 20 apart along x, when a test lists them).
        savedMap_ = cm;
        for (int b = 0; b < 3; b++)
        {
            // Bit k of v picks the low or high side on axis k. Corner 5 (binary 101) of brush 1 is
            // x 10 + 20 = 30, y 0, z 10.
            for (int v = 0; v < 8; v++)
                for (int k = 0; k < 3; k++)
                    verts_[b][v][k] = ((v >> k) & 1 ? 10.0f : 0.0f) + (k == 0 ? 20.0f * b : 0.0f);
            brushes_[b] = {};
            brushes_[b].numVerts = 8;
            brushes_[b].verts = verts_[b];
            // The index list is the identity, so a leaf that counts n brushes holds brushes 0 to n
            // - 1. Raising leafBrushCount is then enough to give the model more pieces.
            brushIndices_[b] = static_cast<uint16_t>(b);
        }
        nodes_[1] = {};
        nodes_[1].leafBrushCount = 1;
        nodes_[1].brushes = brushIndices_;
        models_[0] = {};
        models_[1] = {};
        // Leads from the model to nodes_[1], whose list leads on to the brushes; node 0 and model
        // 0 stay empty.
        models_[1].leaf.brushNodeIndex = 1;
        cm.brushes = brushes_;
        cm.numBrushes = 3;
        cm.brushNodes = nodes_;
        cm.numBrushNodes = 2;
        cm.subModels = models_;
        cm.numSubModels = 2;
        entity_ = {};
        entity_.state.eType = 6;
        entity_.state.number = 70;
        entity_.state.solid = 0xffffff;  // a brush model
        // Selects models_[1], the only model here with brushes.
        entity_.state.index = 1;
        entity_.model = 0xFFFFFF;
        entity_.origin[0] = 10.0f;
        entity_.origin[1] = 20.0f;
        entity_.origin[2] = 30.0f;
        entity_.angles[1] = 90.0f;
    }
    void TearDown() override
    {
        // Proxies hang on a global list, so one left over would spoil the next test's ProxyCount.
        // An untouched proxy goes at the third update; the fourth is one to spare.
        for (int i = 0; i < 4; i++)
            Phys_UpdateEntityProxies();
        bp_env_singleton->scratch = saved_;
        // The swapped-in map points at arrays inside this fixture, which die with it, so the
        // globals must not keep it.
        cm = savedMap_;
        DvarRecord *ragdoll = Dvar_Lookup("ragdoll_enable");
        // The dvar need not exist yet: in this fixture only SkippedEntityTypes declares it.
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

    // The pieces listed in the result, newest first.
    std::vector<const bp_world_piece *> Pieces() const
    {
        std::vector<const bp_world_piece *> pieces;
        // A piece carries several next links, one per slot. The walk must use the slot of the
        // result that listed it.
        for (const bp_world_piece *piece = result_.pieces; piece; piece = piece->slot_next[result_.slot])
            pieces.push_back(piece);
        return pieces;
    }

    PhysClientEntity entity_;
    // Starts zeroed, and later queries add to it. A test that wants only the newest pieces must
    // clear it first.
    bp_query_result result_ = {};
    CollisionMap savedMap_;
    ClipBrush brushes_[3];
    float verts_[3][8][3] = {};
    uint16_t brushIndices_[3] = {};
    BrushNode nodes_[2] = {};
    ClipModel models_[2];
    phys_arena saved_ = {};
    alignas(16) uint8_t scratch_[4096];
};

TEST_F(PhysProxyTest, AProxyLivesThreeFramesAfterItsLastTouch)
{
    // The physics world is shared by all the tests, so the body count is compared with its value
    // at the start.
    const int32_t framedBefore = phys_world_framed_body_count();
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    Phys_TouchEntityProxy(&entity_, &result_, 2);  // a second query of the same frame
    ASSERT_EQ(ProxyCount(), 1);
    PhysEntityProxy *proxy = Phys_EntityProxyList();
    EXPECT_EQ(phys_world_framed_body_count(), framedBefore + 1);
    // Each touch lists the entity's brush as a piece carried by the proxy's
    // body, placed at the entity's pose (yawed 90 degrees) as group word 2.
    const std::vector<const bp_world_piece *> pieces = Pieces();
    // The second touch reused the proxy and its body but listed the brush again: one proxy, two
    // pieces.
    ASSERT_EQ(pieces.size(), 2u);
    for (const bp_world_piece *piece : pieces)
    {
        EXPECT_EQ(piece->owner, static_cast<phys_body *>(proxy->body));
        EXPECT_EQ(piece->mask, 2u);
        EXPECT_EQ(piece->flags, 4u);
        EXPECT_FLOAT_EQ(piece->world->position[1], 20.0f);
        // At a yaw of 90 degrees the model's x axis points along world +y.
        EXPECT_NEAR(piece->world->axes[0][1], 1.0f, 1e-6f);
        // For a proxied entity the pose stays the identity; the placement is in the world frame
        // alone.
        EXPECT_FLOAT_EQ(piece->pose->axes[0][0], 1.0f);
        EXPECT_FLOAT_EQ(piece->pose->position[0], 0.0f);
        // The box 0..10 yawed about (10, 20, 30) lies at x 0..10, y 20..30,
        // z 30..40; widened by 0.51.
        EXPECT_NEAR(piece->mins[0], -0.51f, 1e-4f);
        // The yaw takes a model point (x, y) to (10 - y, 20 + x). The largest x therefore comes
        // from y = 0: 10, plus 0.51.
        EXPECT_NEAR(piece->maxs[0], 10.51f, 1e-4f);
        EXPECT_NEAR(piece->mins[1], 19.49f, 1e-4f);
        EXPECT_NEAR(piece->maxs[2], 40.51f, 1e-4f);
    }

    // The updates of frames 2 and 3 keep it and move it with the entity.
    entity_.origin[2] = 40.0f;
    // No new touch is made: the update reads the changed origin from the entity itself, so the
    // entity must outlive its proxy.
    Phys_UpdateEntityProxies();
    ASSERT_EQ(ProxyCount(), 1);
    EXPECT_FLOAT_EQ(proxy->body->frame->position[2], 40.0f);
    Phys_UpdateEntityProxies();
    EXPECT_EQ(ProxyCount(), 1);
    // Frame 4's update drops it and frees its body.
    Phys_UpdateEntityProxies();
    // The proxy pointer taken above is stale from here on, so only the counts are read.
    EXPECT_EQ(ProxyCount(), 0);
    EXPECT_EQ(phys_world_framed_body_count(), framedBefore);
}

TEST_F(PhysProxyTest, ATouchRefreshesTheProxy)
{
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    Phys_UpdateEntityProxies();
    Phys_UpdateEntityProxies();
    // Starts the count again. Without this touch the next update, the third since the first touch,
    // would drop the proxy.
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    Phys_UpdateEntityProxies();
    Phys_UpdateEntityProxies();
    EXPECT_EQ(ProxyCount(), 1);
    // Removal takes effect at once, without waiting for an update.
    Phys_RemoveEntityProxy(&entity_);
    EXPECT_EQ(ProxyCount(), 0);
}

TEST_F(PhysProxyTest, AnEntityOfTypeZeroCollidesAsAStillPieceOfTheWorld)
{
    entity_.state.eType = 0;
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    EXPECT_EQ(ProxyCount(), 0);
    const std::vector<const bp_world_piece *> pieces = Pieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->owner, phys_world_fixed_body());
    // The entity is yawed by 90 degrees, which would make this 0; the local frame stays the
    // identity.
    EXPECT_FLOAT_EQ(pieces[0]->local->axes[1][1], 1.0f);
    EXPECT_FLOAT_EQ(pieces[0]->local->position[0], 0.0f);
    EXPECT_FLOAT_EQ(pieces[0]->world->position[0], 10.0f);
    // Here the pose carries the entity's origin too, unlike the identity pose of a proxied piece.
    EXPECT_FLOAT_EQ(pieces[0]->pose->position[2], 30.0f);
}

TEST_F(PhysProxyTest, SkippedEntityTypes)
{
    ragdoll_dvars.enable = Dvar_DeclareBool("ragdoll_enable", true, 0, "Turn on ragdoll death animations");
    // Type 8 is skipped whether it stands in eType or eType2. Types 10 and 12 are skipped in the
    // cases with ragdolls on, while 12 gets a proxy with them off.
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
        entity.state.eType = c.eType;
        entity.eType2 = c.eType2;
        Phys_TouchEntityProxy(&entity, &result_, 2);
        EXPECT_EQ(ProxyCount(), c.proxy ? 1 : 0) << c.eType << "/" << c.eType2;
        // The proxy refers to this loop-local copy, so it must go before the copy does. For the
        // skipped types the call finds no proxy to remove.
        Phys_RemoveEntityProxy(&entity);
    }
    // An entity with a model collides only with a collision map of its
    // skeletal model; the server has no client-side models.
    entity_.model = 3;
    // Drops the pieces listed by the cases above, or the check for an empty list would fail.
    result_ = {};
    Phys_TouchEntityProxy(&entity_, &result_, 2);
    EXPECT_EQ(ProxyCount(), 0);
    EXPECT_TRUE(Pieces().empty());
}

TEST_F(PhysProxyTest, AClientEntityOfSeveralPiecesIsAGroupAndADestructibleOneATrigger)
{
    phys_frame identity = {};
    for (int k = 0; k < 3; k++)
        identity.axes[k][k] = 1.0f;
    phys_frame placed = identity;
    placed.position[2] = 100.0f;
    // Only a destructible entity queried with bit 8 set (0xa = 2 + 8) becomes a trigger. That adds
    // 0x200 to a single piece's flags (0x204) and 0x80 to a group's (0x88).
    struct Case
    {
        const char *name;
        int16_t pieces;
        bool destructible;
        uint32_t flags;
        bool group;
        uint32_t entryFlags;
        bool trigger;
    } cases[] = {
        {"one piece", 1, false, 2, false, 0x4, false},
        {"one destructible piece, wide query", 1, true, 0xa, false, 0x204, true},
        {"one destructible piece, narrow query", 1, true, 2, false, 0x4, false},
        {"three pieces", 3, false, 2, true, 0x8, false},
        {"three destructible pieces, wide query", 3, true, 0xa, true, 0x88, true},
    };
    for (const Case &c : cases)
    {
        nodes_[1].leafBrushCount = c.pieces;
        entity_.destructible = c.destructible ? 1 : 0;
        result_ = {};
        // The frames go in by address, and the piece checked below points straight at placed, so
        // they must live as long as the result is read.
        Phys_QueryAddClientEntity(phys_world_fixed_body(), &entity_, &identity, &placed, &placed, &result_, c.flags);
        // Bit 8 of the wide query does not reach the mask: both 2 and 0xa give 2.
        EXPECT_EQ(result_.mask, 2u) << c.name;
        EXPECT_EQ(Phys_TerrainQueryInstanceCount(&result_), c.group ? 0 : 1) << c.name;
        // A group counts once, and its three members are not counted as instances.
        EXPECT_EQ(Phys_TerrainQueryGroupCount(&result_), c.group ? 1 : 0) << c.name;
        phys_auto_activate_callback *callback = nullptr;
        void *argument = nullptr;
        if (c.group)
        {
            ASSERT_NE(result_.groups, nullptr) << c.name;
            const bp_group *group = result_.groups;
            EXPECT_EQ(group->flags, c.entryFlags) << c.name;
            EXPECT_EQ(group->mask, 2u) << c.name;
            int members = 0;
            for (const bp_entry *m = group->members; m; m = m->awake_next)
            {
                // Members carry their own flag in every group case; the trigger bit sits on the
                // group alone.
                EXPECT_EQ(m->flags, 0x100u) << c.name;
                EXPECT_EQ(m->mask, 2u) << c.name;
                members++;
            }
            EXPECT_EQ(members, 3) << c.name;
            // The group's box holds the three boxes, raised to z 100.
            EXPECT_NEAR(group->mins[0], -0.51f, 1e-4f) << c.name;
            // The third box starts at x 40 and ends at 50, plus the 0.51 margin.
            EXPECT_NEAR(group->maxs[0], 50.51f, 1e-4f) << c.name;
            EXPECT_NEAR(group->mins[2], 99.49f, 1e-4f) << c.name;
            callback = group->callback;
            argument = group->callback_argument;
        }
        else
        {
            ASSERT_NE(result_.pieces, nullptr) << c.name;
            EXPECT_EQ(result_.pieces->flags, c.entryFlags) << c.name;
            EXPECT_EQ(result_.pieces->world, &placed) << c.name;
            // The box top at 10, raised by 100, plus 0.51.
            EXPECT_NEAR(result_.pieces->maxs[2], 110.51f, 1e-4f) << c.name;
            callback = result_.pieces->callback;
            argument = result_.pieces->callback_argument;
        }
        // An entry that is no trigger must have no callback at all.
        EXPECT_EQ(callback, c.trigger ? Phys_DestructibleActivation() : nullptr) << c.name;
        if (c.trigger)
        {
            // The activation queues the entity's number.
            Phys_ResetActivationQueue();
            callback->activate(nullptr, argument);
            EXPECT_EQ(Phys_ActivationQueueCount(), 1) << c.name;
            // The queue is global, so it is emptied again for whatever runs next.
            Phys_ResetActivationQueue();
        }
    }
}

TEST(PhysDynEntPiecesTest, PiecesOfModelsAndTheCollisionMapChoice)
{
    // The first field is the piece count. The lists need no shapes, since only the counts and the
    // addresses are checked.
    PhysCollisionShapeList physics = {4, nullptr, {}};
    PhysCollisionShapeList small = {9, nullptr, {}};
    PhysCollisionShapeList large = {10, nullptr, {}};
    XModel model = {};
    DynEntDef def = {};
    EXPECT_EQ(Phys_CountDynEntPieces(&def), 1);  // neither model nor brush model
    def.model = &model;
    EXPECT_EQ(Phys_CountDynEntPieces(&def), 1);  // a model without a physics map
    model.physCollmap = &physics;
    // The count now comes from the physics map's list, no longer the fallback of 1.
    EXPECT_EQ(Phys_CountDynEntPieces(&def), 4);

    EXPECT_EQ(Phys_GetModelCollisionMap(&model), &physics);
    model.physCollmap = nullptr;
    model.collmap = &small;
    // Without a physics map the other collision map serves, here with 9 pieces.
    EXPECT_EQ(Phys_GetModelCollisionMap(&model), &small);
    model.collmap = &large;
    // Ten pieces are too many for that fallback, so the limit lies between 9 and 10 and callers
    // must be ready for null.
    EXPECT_EQ(Phys_GetModelCollisionMap(&model), nullptr);
}
}  // namespace
