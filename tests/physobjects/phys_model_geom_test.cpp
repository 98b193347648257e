// The collision shapes built for models, brush models and dynamic entities,
// and a body's boxes and inertia once its shape is placed.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_start.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "network/net_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The type sits from bit 20 upwards, so SurfaceFlags(21) is 0x1500000. The tests put flags in
// through this and expect the bare type, 21, back in surfaceType.
constexpr int32_t SurfaceFlags(int32_t type) { return type << 20; }

// Fixture that swaps in its own collision map and scratch memory for each test and checks that no
// pool is left with more or fewer active entries than it started with. Tests pass what they build
// through Keep, TearDown releases it, and the pool counts are then compared with those SetUp
// recorded. A shape that is built but not kept therefore fails the test in TearDown, even if every
// expectation in the body held.
class PhysModelGeomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first: the pool counts and the scratch swap below work on physics state that
        // is already running.
        phys_test::StartPhysicsOnce();
        for (int kind = 0; kind < PHYS_POOL_COUNT; kind++)
            activeBefore_[kind] = Phys_GetPool(static_cast<PhysPoolKind>(kind))->activeCount;
        // A member-by-member copy, so pointers inside the map are saved as pointers. The derived
        // fixture aims them at its own arrays, and TearDown puts the old ones back before those
        // arrays are destroyed.
        savedMap_ = cm;
        // Temporary shapes come from a scratch of the test's own.
        savedScratch_ = bp_env_singleton->scratch;
        // Begin and end of the buffer, then two pointers that both start at the begin. Setting
        // them anew for each test lets the one static buffer be reused from its start.
        bp_env_singleton->scratch = {scratch_, scratch_ + sizeof(scratch_), scratch_, scratch_};
        surface_.surfFlags = SurfaceFlags(21);
    }
    void TearDown() override
    {
        // Runs while the test's map and scratch are still in place, and before the counts are
        // compared, since a kept shape would otherwise count as left over.
        for (gjk_base_t *shape : made_)
            Phys_ReleaseGeom(shape);
        cm = savedMap_;
        bp_env_singleton->scratch = savedScratch_;
        for (int kind = 0; kind < PHYS_POOL_COUNT; kind++)
            EXPECT_EQ(Active(static_cast<PhysPoolKind>(kind)), 0) << "pool " << kind;
    }
    // Hands the shape straight back so that it can wrap a build call. Null passes through
    // unrecorded, which leaves the test free to assert on it and keeps TearDown from releasing
    // nothing.
    gjk_base_t *Keep(gjk_base_t *shape)
    {
        if (shape)
            made_.push_back(shape);
        return shape;
    }
    // Counts relative to SetUp, so entries that were already active before the test do not matter.
    int Active(PhysPoolKind kind) const { return Phys_GetPool(kind)->activeCount - activeBefore_[kind]; }
    // Only the address is used, as a recognisable owner word. The offset tells pieces apart:
    // Owner(3) marks the piece at index 2. The largest offset used here is 9, well inside the 64
    // bytes.
    void *Owner(int plus = 0) { return owner_ + plus; }

    // A model with bounds and, unless bare, one collision surface of wood.
    XModel Model(bool bare = false)
    {
        // Bounds run from (-1, -2, -3) to (2, 3, 4). They differ on each axis and are not
        // symmetric, so a mixed-up axis or a swapped minimum and maximum shows in the result.
        XModel model{};
        for (int k = 0; k < 3; k++)
        {
            model.mins[k] = -1.0f - k;
            model.maxs[k] = 2.0f + k;
        }
        if (!bare)
        {
            model.collSurfs = &surface_;
            model.numCollSurfs = 1;
        }
        return model;
    }
    static PhysCollisionShape BoxPiece(float x)
    {
        // The axes stay all zero, which is enough for a box because its orientation is not used.
        // Half extents of 1, 2 and 3 keep the three axes distinguishable.
        PhysCollisionShape piece{};
        piece.type = PHYS_SHAPE_BOX;
        piece.origin[0] = x;
        piece.halfExtents[0] = 1.0f;
        piece.halfExtents[1] = 2.0f;
        piece.halfExtents[2] = 3.0f;
        return piece;
    }

    XModelCollisionSurface surface_{};
    uint8_t owner_[64] = {};
    CollisionMap savedMap_{};
    phys_arena savedScratch_{};
    alignas(16) static inline uint8_t scratch_[16384];
    std::vector<gjk_base_t *> made_;
    int activeBefore_[PHYS_POOL_COUNT] = {};
};

TEST_F(PhysModelGeomTest, ModelWithoutPieceMapGetsItsBoundsBox)
{
    XModel model = Model();
    auto *box = static_cast<gjk_aabb_t *>(Keep(Phys_BuildModelGeometry(&model, Owner(), false)));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->shape_type(), GJK_SHAPE_BOX);
    EXPECT_EQ(box->userData, Owner());
    EXPECT_EQ(box->surfaceType, 21);
    EXPECT_FLOAT_EQ(box->localMins[2], -3.0f);
    EXPECT_FLOAT_EQ(box->localMaxs[2], 4.0f);

    // Degenerate bounds: a box of half extents 5 about the origin; no
    // collision surface: metal.
    XModel flat = Model(true);
    // One axis without thickness is enough to drop the bounds altogether. The box still spans 3
    // along x and 7 along z, yet half extents of 5 are expected on all three axes.
    flat.mins[1] = flat.maxs[1] = 0.0f;
    auto *fallback = static_cast<gjk_aabb_t *>(Keep(Phys_BuildModelGeometry(&flat, Owner(), false)));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->surfaceType, 13);
    for (int k = 0; k < 3; k++)
    {
        EXPECT_FLOAT_EQ(fallback->boxCentre[k], 0.0f);
        EXPECT_FLOAT_EQ(fallback->halfExtents[k], 5.0f);
    }
    EXPECT_EQ(Phys_BuildModelGeometry(nullptr, Owner(), false), nullptr);
}

TEST_F(PhysModelGeomTest, PlainCollisionMapIsUsedUpToNinePieces)
{
    std::vector<PhysCollisionShape> pieces;
    for (int i = 0; i < 10; i++)
        pieces.push_back(BoxPiece(10.0f * i));
    // The list borrows the vector's storage, so the vector must not grow while a list points at
    // it. The list of nine further down uses the same array and merely stops one piece earlier.
    PhysCollisionShapeList ten = {10, pieces.data(), {}};
    XModel model = Model();
    model.collmap = &ten;
    // Ten pieces are one too many, so the model's bounds are used instead. The plain owner word
    // confirms it, as a shape made from a piece would carry an offset.
    gjk_base_t *bounds = Keep(Phys_BuildModelGeometry(&model, Owner(), false));
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->shape_type(), GJK_SHAPE_BOX);
    EXPECT_EQ(bounds->userData, Owner());

    PhysCollisionShapeList nine = {9, pieces.data(), {}};
    model.collmap = &nine;
    auto *list = static_cast<gjk_geom_list_t *>(Keep(Phys_BuildModelGeometry(&model, Owner(), false)));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->shape_type(), GJK_SHAPE_GEOM_LIST);
    EXPECT_EQ(list->userData, Owner());
    EXPECT_EQ(list->surfaceType, 21);
    ASSERT_EQ(Phys_GeomListCount(list), 9);
    // The last piece ends up first; piece i carries the owner word plus i + 1.
    int expected = 8;
    // Walks from piece 8 down to piece 0. The first child, for instance, must carry Owner(9) and
    // have its centre at x = 80. The count asserted above keeps the expected index from running
    // below zero inside the loop.
    for (gjk_base_t *child = list->firstChild; child; child = child->next, expected--)
    {
        ASSERT_EQ(child->shape_type(), GJK_SHAPE_BOX);
        EXPECT_EQ(child->userData, Owner(expected + 1));
        EXPECT_FLOAT_EQ(static_cast<gjk_aabb_t *>(child)->boxCentre[0], 10.0f * expected);
        EXPECT_EQ(child->surfaceType, 21);
    }
    // The physics collision map comes first, whatever its size.
    PhysCollisionShapeList empty = {0, pieces.data(), {}};
    // The model still has its nine-piece collmap and valid bounds. Null shows that an empty
    // physics map ends the search and neither of them is tried.
    model.physCollmap = &empty;
    EXPECT_EQ(Phys_BuildModelGeometry(&model, Owner(), false), nullptr);
}

TEST_F(PhysModelGeomTest, PieceKindsBecomeBrushBoxAndCylinder)
{
    static const float verts[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    PhysCollisionBrush brush{};
    brush.numVerts = 4;
    brush.verts = const_cast<float(*)[3]>(verts);
    PhysCollisionShape pieces[3] = {};
    // The type stays at zero here. With the brush pointer set, the piece is expected to become a
    // brush shape.
    pieces[0].brush = &brush;
    pieces[1] = BoxPiece(5.0f);
    // A box ignores its orientation.
    pieces[1].axes[0][1] = 1.0f;
    pieces[2].type = PHYS_SHAPE_CYLINDER;
    // Row 0 turns the cylinder's own x axis onto z, row 1 leaves y alone and row 2 sends z to -x,
    // which together make a proper rotation. Since the cylinder runs along its local axis 0, it
    // ends up standing along z.
    pieces[2].axes[0][2] = 1.0f;
    pieces[2].axes[1][1] = 1.0f;
    pieces[2].axes[2][0] = -1.0f;
    pieces[2].origin[0] = 7.0f;
    pieces[2].origin[1] = 8.0f;
    pieces[2].origin[2] = 9.0f;
    // For a cylinder the first half extent is the half height and the second the radius. The third
    // stays zero and plays no part in the expected values.
    pieces[2].halfExtents[0] = 4.0f;
    pieces[2].halfExtents[1] = 1.5f;

    XModel model = Model();
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        PhysCollisionShapeList one = {1, &pieces[i], {}};
        model.physCollmap = &one;
        gjk_base_t *shape = Keep(Phys_BuildModelGeometry(&model, Owner(), false));
        ASSERT_NE(shape, nullptr);
        // A single piece is no list, and still carries the owner word plus 1.
        EXPECT_EQ(shape->userData, Owner(1));
        EXPECT_EQ(shape->surfaceType, 21);
        if (i == 0)
        {
            ASSERT_EQ(shape->shape_type(), GJK_SHAPE_BRUSH);
            auto *b = static_cast<gjk_brush_t *>(shape);
            EXPECT_EQ(b->sourceBrush, &brush);
            EXPECT_EQ(b->vertexCount, 4);
            // The same pointer, not equal contents: the shape refers to the brush's vertex array
            // and makes no copy of it.
            EXPECT_EQ(b->vertices, brush.verts);
        }
        else if (i == 1)
        {
            ASSERT_EQ(shape->shape_type(), GJK_SHAPE_BOX);
            auto *b = static_cast<gjk_aabb_t *>(shape);
            EXPECT_FLOAT_EQ(b->boxCentre[0], 5.0f);
            EXPECT_FLOAT_EQ(b->halfExtents[1], 2.0f);
            EXPECT_FLOAT_EQ(b->localMaxs[0], 6.0f);
        }
        else
        {
            ASSERT_EQ(shape->shape_type(), GJK_SHAPE_CYLINDER);
            auto *c = static_cast<gjk_cylinder_t *>(shape);
            EXPECT_EQ(c->axis, 0);
            EXPECT_FLOAT_EQ(c->halfHeight, 4.0f);
            EXPECT_FLOAT_EQ(c->radius, 1.5f);
            EXPECT_FLOAT_EQ(c->placement.axes[0][2], 1.0f);
            EXPECT_FLOAT_EQ(c->placement.axes[2][0], -1.0f);
            EXPECT_FLOAT_EQ(c->placement.position[1], 8.0f);
            // The axis runs along z: ends at 9 - 4 and 9 + 4, widened by the radius.
            EXPECT_FLOAT_EQ(c->localMins[2], 3.5f);
            EXPECT_FLOAT_EQ(c->localMaxs[2], 14.5f);
        }
    }
}

TEST_F(PhysModelGeomTest, PieceThatCannotBeMadeFailsTheWholeModel)
{
    PhysCollisionShape pieces[3] = {BoxPiece(0.0f), BoxPiece(1.0f), BoxPiece(2.0f)};
    PhysCollisionShapeList three = {3, pieces, {}};
    XModel model = Model();
    model.physCollmap = &three;
    PhysPool *boxes = Phys_GetPool(PHYS_POOL_BOX);
    // Copies the whole pool record, then leaves the pool with no free entry and an empty block, so
    // that it has no box to give. The record goes back right after the build, before any
    // expectation can end the test early.
    const PhysPool saved = *boxes;
    PhysMemoryBlock empty = {};
    boxes->freeHead = nullptr;
    boxes->block = &empty;
    gjk_base_t *shape = Phys_BuildModelGeometry(&model, Owner(), false);
    *boxes = saved;
    EXPECT_EQ(shape, nullptr);
    // Restoring the box pool's record also restores its active count, so that count says nothing
    // about this build. The list pool was left alone, and a list given up halfway would still show
    // here.
    EXPECT_EQ(Active(PHYS_POOL_GEOM_LIST), 0);
}

// --- Brush models -------------------------------------------------------------------------------

class PhysBrushModelGeomTest : public PhysModelGeomTest
{
protected:
    void SetUp() override
    {
        // The base must run before cm is changed below. It saves the map, and saving it later
        // would make TearDown restore pointers into this fixture's arrays.
        PhysModelGeomTest::SetUp();
        for (int i = 0; i < 3; i++)
        {
            brushes_[i] = {};
            brushes_[i].numVerts = 4;
            brushes_[i].verts = const_cast<float(*)[3]>(verts_[i]);
            // Only this one entry is set, the others stay at material 0. Brush i thus refers to
            // material i, whose type is 3 + i, giving 3, 4 and 5.
            brushes_[i].axialMaterialNum[0][0] = static_cast<int16_t>(i);
            // Vertex 0 is the corner and vertices 1 to 3 lie one unit along x, y and z from it.
            // Each brush is shifted by ten on all axes: brush 2 has its corner at (20, 20, 20) and
            // vertex 1 at (21, 20, 20).
            for (int v = 0; v < 4; v++)
                for (int k = 0; k < 3; k++)
                    verts_[i][v][k] = static_cast<float>(10 * i + (v == k + 1 ? 1 : 0));
            materials_[i] = {};
            materials_[i].surfaceFlags = SurfaceFlags(3 + i);
        }
        cm.brushes = brushes_;
        cm.numBrushes = 3;
        cm.materials = materials_;
        cm.numMaterials = 3;
        cm.brushNodes = nodes_;
        cm.subModels = models_;
        cm.numSubModels = 2;
        models_[0] = {};
        models_[1] = {};
        models_[1].leaf.brushNodeIndex = 1;
    }
    // Stores the nodes from slot 1, because a brushNodeIndex of 0 means a model has no tree. The
    // count includes the unused slot. There is room for seven nodes, and nothing here checks that.
    // The first node given becomes the root of model 1.
    void SetNodes(std::vector<BrushNode> nodes)
    {
        for (size_t i = 0; i < nodes.size(); i++)
            nodes_[i + 1] = nodes[i];
        cm.numBrushNodes = static_cast<int32_t>(nodes.size()) + 1;
    }
    // Keeps the caller's pointer, so the brush list must live until the geometry has been built.
    static BrushNode Leaf(uint16_t *list, int16_t count)
    {
        BrushNode node{};
        node.leafBrushCount = count;
        node.brushes = list;
        return node;
    }
    // Child steps are relative to the node itself. From the root in slot 1, steps 1 and 2 lead to
    // slots 2 and 3, which are the second and third nodes passed to SetNodes.
    static BrushNode Split(uint16_t above, uint16_t below)
    {
        BrushNode node{};
        node.leafBrushCount = 0;
        node.dist = 0.0f;
        node.childStep[0] = above;
        node.childStep[1] = below;
        return node;
    }

    ClipBrush brushes_[3];
    float verts_[3][4][3] = {};
    ClipMaterial materials_[3];
    BrushNode nodes_[8] = {};
    ClipModel models_[2];
};

TEST_F(PhysBrushModelGeomTest, BrushesOfALeafListBecomeAListWithTheirOwnSurfaces)
{
    uint16_t all[3] = {0, 1, 2};
    SetNodes({Leaf(all, 3)});
    auto *list = static_cast<gjk_geom_list_t *>(Keep(Phys_BuildBrushModelGeometry(1, Owner(), false)));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->shape_type(), GJK_SHAPE_GEOM_LIST);
    EXPECT_EQ(list->userData, Owner());
    // The list takes the type of the first brush collected, brush 0 with material type 3, while
    // each child keeps its own.
    EXPECT_EQ(list->surfaceType, 3);
    ASSERT_EQ(Phys_GeomListCount(list), 3);
    int expected = 2;
    for (gjk_base_t *child = list->firstChild; child; child = child->next, expected--)
    {
        ASSERT_EQ(child->shape_type(), GJK_SHAPE_BRUSH);
        EXPECT_EQ(child->userData, Owner(expected + 1));
        EXPECT_EQ(child->surfaceType, 3 + expected);
        EXPECT_EQ(static_cast<gjk_brush_t *>(child)->sourceBrush, &brushes_[expected]);
    }

    uint16_t second[1] = {1};
    SetNodes({Leaf(second, 1)});
    gjk_base_t *single = Keep(Phys_BuildBrushModelGeometry(1, Owner(), true));
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->shape_type(), GJK_SHAPE_BRUSH);
    EXPECT_EQ(single->temporary, 1);
    // No offset here: a lone brush of a brush model carries the plain owner word, whereas a lone
    // piece of a model's map carries it plus 1.
    EXPECT_EQ(single->userData, Owner());
    EXPECT_EQ(single->surfaceType, 4);
    EXPECT_EQ(static_cast<gjk_brush_t *>(single)->vertices, brushes_[1].verts);
}

TEST_F(PhysBrushModelGeomTest, SplitRootIsWalkedToEveryBrushOnce)
{
    // Root split: above at +1 (brushes 2 and 0), below at +2 (brushes 0 and 1).
    uint16_t above[2] = {2, 0};
    uint16_t below[2] = {0, 1};
    SetNodes({Split(1, 2), Leaf(above, 2), Leaf(below, 2)});
    auto *list = static_cast<gjk_geom_list_t *>(Keep(Phys_BuildBrushModelGeometry(1, Owner(), false)));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->shape_type(), GJK_SHAPE_GEOM_LIST);
    ASSERT_EQ(Phys_GeomListCount(list), 3);
    std::vector<const void *> sources;
    // Children are linked last to first, so inserting each at the front recovers the order of the
    // walk. The side above is visited first, giving 2 and 0, then 1 from below. Brush 0 stands in
    // both leaves and must appear once.
    for (gjk_base_t *child = list->firstChild; child; child = child->next)
        sources.insert(sources.begin(), static_cast<gjk_brush_t *>(child)->sourceBrush);
    EXPECT_EQ(sources, (std::vector<const void *>{&brushes_[2], &brushes_[0], &brushes_[1]}));
    EXPECT_EQ(list->surfaceType, 5);

    // A node whose crossing brushes sit in the subtree right after it.
    uint16_t crossing[1] = {1};
    uint16_t side[1] = {2};
    BrushNode cross = Split(2, 0);
    // A count of -1 marks the node right after this one as holding the crossing brushes, here
    // brush 1. The step of 2 leads on to the leaf with brush 2. The step of 0 would lead back to
    // the node itself and stands for no child, hence two brushes in total.
    cross.leafBrushCount = -1;
    SetNodes({cross, Leaf(crossing, 1), Leaf(side, 1)});
    auto *both = static_cast<gjk_geom_list_t *>(Keep(Phys_BuildBrushModelGeometry(1, Owner(), false)));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(Phys_GeomListCount(both), 2);

    // No brushes (a model without a brush tree) give nothing.
    models_[1].leaf.brushNodeIndex = 0;
    EXPECT_EQ(Phys_BuildBrushModelGeometry(1, Owner(), false), nullptr);
}

TEST_F(PhysBrushModelGeomTest, DynamicEntitiesUseThePhysicsMapThenBrushThenBounds)
{
    const float mins[3] = {-1, -2, -3};
    const float maxs[3] = {1, 2, 3};
    PhysCollisionShape piece = BoxPiece(4.0f);
    PhysCollisionShapeList one = {1, &piece, {}};
    XModel model = Model();
    model.collmap = &one;
    DynEntDef def{};
    def.model = &model;
    // Only a plain collision map: the bounds box with the model's surface.
    auto *box = static_cast<gjk_aabb_t *>(Keep(Phys_BuildDynEntGeometry(&def, Owner(), mins, maxs, true)));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->shape_type(), GJK_SHAPE_BOX);
    EXPECT_EQ(box->surfaceType, 21);
    EXPECT_EQ(box->userData, Owner());
    // Comes from the mins and maxs passed in. The model's own bounds span 7 along z and would have
    // given 3.5.
    EXPECT_FLOAT_EQ(box->halfExtents[2], 3.0f);

    model.physCollmap = &one;
    gjk_base_t *mapped = Keep(Phys_BuildDynEntGeometry(&def, Owner(), mins, maxs, true));
    ASSERT_NE(mapped, nullptr);
    // The offset proves that the shape came from the piece map, since the bounds box above carried
    // the plain owner word.
    EXPECT_EQ(mapped->userData, Owner(1));

    uint16_t all[3] = {0, 1, 2};
    SetNodes({Leaf(all, 3)});
    DynEntDef brushDef{};
    brushDef.physicsBrushModel = 1;
    gjk_base_t *brushes = Keep(Phys_BuildDynEntGeometry(&brushDef, Owner(), mins, maxs, true));
    ASSERT_NE(brushes, nullptr);
    EXPECT_EQ(brushes->shape_type(), GJK_SHAPE_GEOM_LIST);

    // A model-less entity takes its brush model's surface type.
    brushDef.physicsBrushModel = 0;
    brushDef.brushModel = 1;
    gjk_base_t *plain = Keep(Phys_BuildDynEntGeometry(&brushDef, Owner(), mins, maxs, true));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->shape_type(), GJK_SHAPE_BOX);
    EXPECT_EQ(plain->surfaceType, 3);
    EXPECT_EQ(Phys_GetObjectSurfaceType(nullptr, 1), 3);
    EXPECT_EQ(Phys_GetObjectSurfaceType(&model, 0), 21);
    // Only two submodels exist, so index 5 is out of range and yields type 0 without touching the
    // array.
    EXPECT_EQ(Phys_GetObjectSurfaceType(nullptr, 5), 0);
}

TEST_F(PhysBrushModelGeomTest, ClientEntitiesMarkedAsBrushModelsUseTheirBrushModel)
{
    uint16_t all[3] = {0, 1, 2};
    SetNodes({Leaf(all, 3)});
    EntityNetState entity{};
    entity.number = 900;
    // This solid value marks the entity as a brush model, and index then names the submodel, here
    // model 1.
    entity.solid = 0xffffff;
    entity.index = 1;
    EXPECT_EQ(Phys_CountClientEntityPieces(0, &entity), 3);
    gjk_base_t *list = Keep(Phys_BuildClientEntityGeometry(0, &entity, false));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->shape_type(), GJK_SHAPE_GEOM_LIST);
    EXPECT_EQ(list->userData, &entity);
    // Entity types 14 and 16 are never brush models: without a client-side
    // instance there is nothing to build.
    for (int32_t type : {14, 16})
    {
        entity.eType = type;
        EXPECT_EQ(Phys_CountClientEntityPieces(0, &entity), 0);
        EXPECT_EQ(Phys_BuildClientEntityGeometry(0, &entity, false), nullptr);
    }
    // A split root counts no brushes.
    entity.eType = 0;
    uint16_t one[1] = {0};
    SetNodes({Split(1, 1), Leaf(one, 1)});
    // The count is read from the root node alone. The root is a split with a count of 0, so the
    // brush in its leaf is not found.
    EXPECT_EQ(Phys_CountClientEntityPieces(0, &entity), 0);
}

// --- A placed body --------------------------------------------------------------------------------

TEST_F(PhysModelGeomTest, RefreshPlacesTheShapeAndSetsTheInertiaFromItsBox)
{
    const float centre[3] = {0, 0, 0};
    const float half[3] = {1, 2, 3};
    gjk_aabb_t *box = static_cast<gjk_aabb_t *>(Keep(Phys_CreateBoxGeom(centre, half, nullptr, 0, false)));
    ASSERT_NE(box, nullptr);
    phys_body body{};
    // Turned a quarter about z: x goes to y, y to -x.
    body.axes[0][1] = 1.0f;
    body.axes[1][0] = -1.0f;
    body.axes[2][2] = 1.0f;
    body.position[0] = 10.0f;
    body.inverse_mass = 0.5f;
    phys_frame local{};
    for (int k = 0; k < 3; k++)
        local.axes[k][k] = 1.0f;
    local.position[0] = 1.0f;
    phys_frame placed{};
    // The local offset (1, 0, 0) is turned to (0, 1, 0) and added to the body's (10, 0, 0), which
    // places the shape at (10, 1, 0). After the turn the box reaches 2 along world x and 1 along
    // world y, hence 8 to 12 and 0 to 2.
    Phys_RefreshBodyGeometry(&body, box, &local, &placed);
    EXPECT_FLOAT_EQ(placed.position[0], 10.0f);
    EXPECT_FLOAT_EQ(placed.position[1], 1.0f);
    EXPECT_FLOAT_EQ(placed.axes[0][1], 1.0f);
    EXPECT_FLOAT_EQ(placed.axes[1][0], -1.0f);
    EXPECT_FLOAT_EQ(box->worldMins[0], 8.0f);
    EXPECT_FLOAT_EQ(box->worldMaxs[0], 12.0f);
    EXPECT_FLOAT_EQ(box->worldMins[1], 0.0f);
    EXPECT_FLOAT_EQ(box->worldMaxs[1], 2.0f);
    EXPECT_FLOAT_EQ(box->worldMaxs[2], 3.0f);
    // Extents 2 x 4 x 6: volume 48, unit inertia 4 x (52, 40, 20), scaled
    // by mass 2 over the volume; the body keeps the reciprocals.
    const float inertia[3] = {208.0f / 24.0f, 160.0f / 24.0f, 80.0f / 24.0f};
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(body.inverse_inertia[k], 1.0f / inertia[k]) << k;
}
}  // namespace
