// The collision shapes: their support, features and boxes, and where their
// records come from and go back to.
#include "physobjects/phys_obj_local.h"

#include "universal/com_math.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Phys_Init runs at most once however many tests call this, because the flag is a function-local
// static that outlives each fixture.
void StartPhysics()
{
    static bool started = false;
    if (!started)
        Phys_Init();
    started = true;
}

// Uses EXPECT rather than ASSERT, so a wrong x still lets y and z be reported, and the test body
// goes on.
void ExpectVec(const float *v, float x, float y, float z, const char *what)
{
    EXPECT_FLOAT_EQ(v[0], x) << what;
    EXPECT_FLOAT_EQ(v[1], y) << what;
    EXPECT_FLOAT_EQ(v[2], z) << what;
}

// The empty initialiser zeroes the position and the off-diagonal terms; the loop then sets only
// the diagonal, giving no rotation and no move.
phys_frame Identity()
{
    phys_frame frame = {};
    for (int k = 0; k < 3; k++)
        frame.axes[k][k] = 1.0f;
    return frame;
}

// Shapes passed to Keep are released in TearDown, even when an ASSERT leaves the test body early.
// A shape handed to a geometry list must not go through Keep as well, since releasing the list
// releases its children.
class PhysShapeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartPhysics();
        // Pools are global and may already hold shapes when a test starts, so the counts are
        // stored here and Active reports only the difference since then.
        for (int kind = 0; kind < PHYS_POOL_COUNT; kind++)
            activeBefore_[kind] = Phys_GetPool(static_cast<PhysPoolKind>(kind))->activeCount;
    }
    void TearDown() override
    {
        for (gjk_base_t *shape : made_)
            Phys_ReleaseGeom(shape);
    }
    // Returns the derived type so callers can read its own fields, while made_ holds the base
    // pointer. A null shape only marks the test as failed here, so tests that go on to dereference
    // the result need their own ASSERT.
    template <class T>
    T *Keep(T *shape)
    {
        EXPECT_NE(shape, nullptr);
        made_.push_back(shape);
        return shape;
    }
    int Active(PhysPoolKind kind) const { return Phys_GetPool(kind)->activeCount - activeBefore_[kind]; }

    // A feature query about a point along a direction, with the engine's tolerances.
    phys_feature_query Query(float px, float py, float pz, float dx, float dy, float dz)
    {
        phys_feature_query query = {};
        const float point[3] = {px, py, pz};
        const float direction[3] = {dx, dy, dz};
        Math_CopyVec3(point, query.point);
        Math_CopyVec3(direction, query.direction);
        query.radius = 1.7f;
        query.tolerance = 0.030154f;
        // Each call rewinds the arena to its first byte, so results of an earlier query must be
        // read before the next one is built. The arena is a member because the query returned by
        // value still points at it.
        arena_ = {arenaBytes_, arenaBytes_ + sizeof(arenaBytes_), arenaBytes_, arenaBytes_};
        query.arena = &arena_;
        return query;
    }

    std::vector<gjk_base_t *> made_;
    int activeBefore_[PHYS_POOL_COUNT] = {};
    alignas(16) uint8_t arenaBytes_[4096] = {};
    phys_arena arena_ = {};
};

TEST_F(PhysShapeTest, BoxSupportFeaturesAndBounds)
{
    const float centre[3] = {1.0f, 2.0f, 3.0f};
    const float half[3] = {1.0f, 2.0f, 3.0f};
    gjk_aabb_t *box = Keep(Phys_CreateBoxGeom(centre, half, nullptr, 7, false));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->shape_type(), 1);
    EXPECT_EQ(box->surfaceType, 7);
    EXPECT_EQ(box->temporary, 0);
    // Centre minus and plus half extents: 1-1, 2-2, 3-3 gives the mins and 1+1, 2+2, 3+3 the maxs.
    ExpectVec(box->localMins, 0.0f, 0.0f, 0.0f, "local mins");
    ExpectVec(box->localMaxs, 2.0f, 4.0f, 6.0f, "local maxs");

    float out[3];
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    box->support(zero, out);
    // A zero component counts as positive, so a zero direction yields the max corner instead of an
    // undefined one.
    ExpectVec(out, 2.0f, 4.0f, 6.0f, "zero direction");
    const float d[3] = {-1.0f, 0.5f, -2.0f};
    box->support(d, out);
    // Each axis is chosen by sign alone: -1 takes min x 0, 0.5 takes max y 4, -2 takes min z 0.
    ExpectVec(out, 0.0f, 4.0f, 0.0f, "mixed direction");

    // A quarter turn about z, then a move: x -> y, y -> -x.
    phys_frame t = {};
    // Row k of axes is where local axis k points in the world, so a local point (x, y, z) lands at
    // (10 - y, x, z). With y in 0..4 and x in 0..2 the world box spans 6..10 on x and 0..2 on y.
    t.axes[0][1] = 1.0f;
    t.axes[1][0] = -1.0f;
    t.axes[2][2] = 1.0f;
    t.position[0] = 10.0f;
    float mins[3];
    float maxs[3];
    box->world_bounds(&t, mins, maxs);
    ExpectVec(mins, 6.0f, 0.0f, 0.0f, "world mins");
    ExpectVec(maxs, 10.0f, 2.0f, 6.0f, "world maxs");
    // world_bounds also stores its result in the shape, besides filling the caller's arrays.
    ExpectVec(box->worldMins, 6.0f, 0.0f, 0.0f, "cached mins");

    // Resting on its bottom face: the four bottom corners, in corner order.
    phys_feature_query query = Query(1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(box->feature(&query));
    ASSERT_EQ(query.vertex_count, 4);
    // Vertices are relative to the query point: corner (2, 4, 0) minus (1, 2, 0) is (1, 2, 0).
    ExpectVec(query.vertices[0].position, 1.0f, 2.0f, 0.0f, "(+,+,-)");
    ExpectVec(query.vertices[3].position, -1.0f, -2.0f, 0.0f, "(-,-,-)");
    // 1 + 4 + 0 = 5. This corner lies about 2.24 from the point, beyond the query radius of 1.7,
    // and is still listed.
    EXPECT_FLOAT_EQ(query.vertices[0].length_sq, 5.0f);
    ExpectVec(query.normal, 0.0f, 0.0f, 1.0f, "normal");
}

TEST_F(PhysShapeTest, BrushAndPartitionSupportKeepTheFirstOfEqualVertices)
{
    // Static storage keeps the vertices and indices alive until TearDown releases the shapes,
    // which happens after the test body has returned.
    static const float vertices[4][3] = {
        {0.0f, 0.0f, 0.0f}, {1.0f, 5.0f, 0.0f}, {1.0f, -5.0f, 0.0f}, {0.5f, 0.0f, 9.0f}};
    static const uint16_t indices[3] = {3, 2, 1};
    gjk_brush_t *brush = Keep(Phys_CreateBrushGeom(vertices, 4, nullptr, 0, false));
    gjk_partition_t *partition = Keep(Phys_CreatePartitionGeom(vertices, indices, 3, nullptr, 0, false));
    ASSERT_TRUE(brush && partition);
    const float x[3] = {1.0f, 0.0f, 0.0f};
    float out[3];
    brush->support(x, out);
    // Vertices 1 and 2 both score 1 along +x. A later equal score does not replace the earlier
    // one, so vertex 1 wins here.
    ExpectVec(out, 1.0f, 5.0f, 0.0f, "brush tie");
    partition->support(x, out);
    // The indices visit vertices 3, 2, 1 with scores 0.5, 1, 1, so vertex 2 is met first and kept.
    ExpectVec(out, 1.0f, -5.0f, 0.0f, "partition tie in index order");
    ExpectVec(brush->localMins, 0.0f, -5.0f, 0.0f, "brush mins");
    ExpectVec(brush->localMaxs, 1.0f, 5.0f, 9.0f, "brush maxs");
    // Vertex 0 is not indexed and so does not count towards the bounds: the smallest x is 0.5 from
    // vertex 3, where the brush has 0.
    ExpectVec(partition->localMins, 0.5f, -5.0f, 0.0f, "partition mins");
    brush->centre(out);
    // The brush centre is not the middle of its bounds, which would be (0.5, 0, 4.5).
    ExpectVec(out, 0.0f, 0.0f, 0.0f, "brush centre");
    EXPECT_EQ(brush->shape_type(), 2);
    EXPECT_EQ(partition->shape_type(), 3);
}

// The smaller sphere becomes sphere 0 and its radius the margin; each inner radius is what remains
// of that sphere's radius after the margin. Radii 1 and 3 therefore give margin 1 and inner radii
// 0 and 2. The extent centre is the middle of the span covered by both spheres, (-1 + 13) / 2 = 6
// in the last case.
TEST_F(PhysShapeTest, DoubleSphereFromTwoSpheres)
{
    struct Case
    {
        float a[3], b[3];
        float ra, rb;
        float extent[3];
        float first[3];
        float margin, inner;
    };
    const Case cases[] = {
        // A small sphere inside a large one: the extent is the large centre.
        {{0, 0, 0}, {1, 0, 0}, 5.0f, 1.0f, {0, 0, 0}, {1, 0, 0}, 1.0f, 4.0f},
        // Equal radii: B is sphere 0.
        {{0, 0, 0}, {4, 0, 0}, 2.0f, 2.0f, {2, 0, 0}, {4, 0, 0}, 2.0f, 0.0f},
        // Apart, B larger: the extent runs from -1 (A's far side) to 13.
        {{0, 0, 0}, {10, 0, 0}, 1.0f, 3.0f, {6, 0, 0}, {0, 0, 0}, 1.0f, 2.0f},
    };
    for (const Case &c : cases)
    {
        gjk_double_sphere_t *shape = Keep(Phys_CreateDoubleSphereGeom(c.a, c.b, c.ra, c.rb, nullptr, 0, false));
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->sphereCount, 2);
        ExpectVec(shape->extentCentre, c.extent[0], c.extent[1], c.extent[2], "extent centre");
        ExpectVec(shape->centres[0], c.first[0], c.first[1], c.first[2], "sphere 0");
        EXPECT_FLOAT_EQ(shape->margin(), c.margin);
        EXPECT_FLOAT_EQ(shape->innerRadius[0], 0.0f);
        EXPECT_FLOAT_EQ(shape->innerRadius[1], c.inner);
    }
    const float middle[3] = {0.0f, 0.0f, 5.0f};
    // Radius 2, half length 3, axis z: the end centres are 5 + 3 = 8 and 5 - 3 = 2, and the bounds
    // add the radius to reach 0 and 10.
    gjk_double_sphere_t *capsule = Keep(Phys_CreateAxisCapsuleGeom(middle, 2.0f, 3.0f, 2, nullptr, 0, false));
    ExpectVec(capsule->centres[0], 0.0f, 0.0f, 8.0f, "capsule end A");
    ExpectVec(capsule->centres[1], 0.0f, 0.0f, 2.0f, "capsule end B");
    ExpectVec(capsule->localMins, -2.0f, -2.0f, 0.0f, "capsule mins");
    ExpectVec(capsule->localMaxs, 2.0f, 2.0f, 10.0f, "capsule maxs");
    const float down[3] = {0.0f, 0.0f, -1.0f};
    float out[3];
    capsule->support(down, out);
    // The surface ends at z 0, but support returns the end's centre at z 2; code that needs the
    // surface has to add margin() itself.
    ExpectVec(out, 0.0f, 0.0f, 2.0f, "capsule support (margin left out)");
}

TEST_F(PhysShapeTest, CylinderAlongItsAxisGivesTheFourCapPoints)
{
    phys_frame placement = Identity();
    gjk_cylinder_t *cylinder = Keep(Phys_CreateCylinderGeom(2, 2.0f, 1.0f, &placement, nullptr, 0, false));
    ASSERT_NE(cylinder, nullptr);
    // Along the axis the bounds reach half length plus radius, 2 + 1 = 3, although the caps sit at
    // -2 and 2. Across it they reach the radius alone.
    ExpectVec(cylinder->localMins, -1.0f, -1.0f, -3.0f, "local mins");
    ExpectVec(cylinder->localMaxs, 1.0f, 1.0f, 3.0f, "local maxs");
    // The point is the middle of the lower cap and the direction runs up into the cylinder, so the
    // cap's points come back relative to it with z 0.
    phys_feature_query query = Query(0.0f, 0.0f, -2.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(cylinder->feature(&query));
    ASSERT_EQ(query.vertex_count, 4);
    ExpectVec(query.vertices[0].position, 1.0f, 0.0f, 0.0f, "sin 1");
    ExpectVec(query.vertices[1].position, 0.0f, 1.0f, 0.0f, "cos 1");
    ExpectVec(query.vertices[2].position, -1.0f, 0.0f, 0.0f, "sin -1");
    ExpectVec(query.vertices[3].position, 0.0f, -1.0f, 0.0f, "cos -1");

    float out[3];
    const float side[3] = {3.0f, 4.0f, 0.0f};
    cylinder->support(side, out);
    // The level part is scaled to the radius: (3, 4) / 5 gives (0.6, 0.8). A zero axial component
    // selects the cap at -2, unlike the box, where zero selects the max side.
    ExpectVec(out, 0.6f, 0.8f, -2.0f, "a level direction picks the lower cap");
    // A side contact: the two ends of the side line facing against the normal.
    query = Query(-1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(cylinder->feature(&query));
    ASSERT_EQ(query.vertex_count, 2);
    // The side line facing against +x is at x -1. Its ends (-1, 0, 2) and (-1, 0, -2) minus the
    // point (-1, 0, 0) leave only the z parts.
    ExpectVec(query.vertices[0].position, 0.0f, 0.0f, 2.0f, "upper end");
    ExpectVec(query.vertices[1].position, 0.0f, 0.0f, -2.0f, "lower end");
}

TEST_F(PhysShapeTest, GeometryListUsesItsFirstChildAndReleasesAll)
{
    // Neither the list nor its children go through Keep, because the test releases the list itself
    // and the children go with it.
    gjk_geom_list_t *list = Phys_CreateGeomList(nullptr, 0, false);
    ASSERT_NE(list, nullptr);
    const float c1[3] = {0.0f, 0.0f, 0.0f};
    const float c2[3] = {10.0f, 0.0f, 0.0f};
    const float half[3] = {1.0f, 1.0f, 1.0f};
    gjk_aabb_t *first = Phys_CreateBoxGeom(c1, half, nullptr, 0, false);
    gjk_aabb_t *second = Phys_CreateBoxGeom(c2, half, nullptr, 0, false);
    EXPECT_EQ(Phys_GeomListAdd(list, first), nullptr);
    // Adding puts the child at the head and returns the former head, which is null for an empty
    // list.
    EXPECT_EQ(Phys_GeomListAdd(list, second), first);
    EXPECT_EQ(Phys_GeomListCount(list), 2);
    EXPECT_EQ(Active(PHYS_POOL_BOX), 2);

    float out[3];
    list->centre(out);
    ExpectVec(out, 10.0f, 0.0f, 0.0f, "the last added child is first");
    // Sevens are a marker value: world_bounds on a list leaves the output arrays alone, so callers
    // must use update_world_bounds and read the list's stored box.
    float mins[3] = {7.0f, 7.0f, 7.0f};
    float maxs[3] = {7.0f, 7.0f, 7.0f};
    phys_frame t = Identity();
    list->world_bounds(&t, mins, maxs);
    ExpectVec(mins, 7.0f, 7.0f, 7.0f, "untouched");
    list->update_world_bounds(&t);
    ExpectVec(list->worldMins, -1.0f, -1.0f, -1.0f, "merged mins");
    // The children span -1..1 and 9..11 on x, so the union ends at 11.
    ExpectVec(list->worldMaxs, 11.0f, 1.0f, 1.0f, "merged maxs");
    list->compute_local_bounds();
    ExpectVec(list->localMaxs, 11.0f, 1.0f, 1.0f, "local maxs");

    Phys_ReleaseGeom(list);
    EXPECT_EQ(Active(PHYS_POOL_BOX), 0);
    EXPECT_EQ(Active(PHYS_POOL_GEOM_LIST), 0);
}

// The segment runs from x -5 to 5 through the origin, where all the non-empty shapes lie, and
// ray_cast still returns false for each kind.
TEST_F(PhysShapeTest, NoShapeAnswersARayHit)
{
    const float c[3] = {0.0f, 0.0f, 0.0f};
    const float half[3] = {1.0f, 1.0f, 1.0f};
    phys_frame placement = Identity();
    static const float vertices[1][3] = {{0.0f, 0.0f, 0.0f}};
    static const uint16_t indices[1] = {0};
    gjk_base_t *shapes[] = {
        Keep(Phys_CreateBoxGeom(c, half, nullptr, 0, false)),
        Keep(Phys_CreateBrushGeom(vertices, 1, nullptr, 0, false)),
        Keep(Phys_CreatePartitionGeom(vertices, indices, 1, nullptr, 0, false)),
        Keep(Phys_CreateSphereGeom(c, 1.0f, nullptr, 0, false)),
        Keep(Phys_CreateCylinderGeom(0, 1.0f, 1.0f, &placement, nullptr, 0, false)),
        Keep(Phys_CreateGeomList(nullptr, 0, false)),
    };
    for (gjk_base_t *shape : shapes)
    {
        ASSERT_NE(shape, nullptr);
        const float start[3] = {-5.0f, 0.0f, 0.0f};
        const float segment[3] = {10.0f, 0.0f, 0.0f};
        float fraction = 1.0f;
        float normal[3];
        EXPECT_FALSE(shape->ray_cast(start, segment, 1.0f, &fraction, normal)) << shape->shape_type();
    }
}

TEST_F(PhysShapeTest, TemporaryShapesUseTheScratchAndFullPoolsGiveNone)
{
    bp_env *env = bp_env_singleton;
    // The environment is shared by the whole process, so its scratch is put back before the test
    // goes on to pooled shapes.
    const phys_arena savedScratch = env->scratch;
    alignas(16) static uint8_t scratch[256];
    env->scratch = {scratch, scratch + sizeof(scratch), scratch, scratch};
    const float c[3] = {0.0f, 0.0f, 0.0f};
    const float half[3] = {1.0f, 1.0f, 1.0f};
    gjk_aabb_t *temporary = Phys_CreateBoxGeom(c, half, nullptr, 0, true);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->temporary, 1);
    EXPECT_GE(reinterpret_cast<uint8_t *>(temporary), scratch);
    EXPECT_LT(reinterpret_cast<uint8_t *>(temporary), scratch + sizeof(scratch));
    Phys_ReleaseGeom(temporary);
    EXPECT_EQ(Active(PHYS_POOL_BOX), 0);
    // The scratch used up: no temporary shape.
    while (Phys_CreateBoxGeom(c, half, nullptr, 0, true))
    {}
    // The loop stops when less than a box's room is left; this relies on a list record not fitting
    // in that remainder either.
    EXPECT_EQ(Phys_CreateGeomList(nullptr, 0, true), nullptr);
    env->scratch = savedScratch;

    // A pool with nothing free over a used-up block: no pooled shape.
    PhysPool *pool = Phys_GetPool(PHYS_POOL_CYLINDER);
    // A whole copy lets one assignment restore the free list, block and count together.
    const PhysPool saved = *pool;
    PhysMemoryBlock empty = {};
    pool->freeHead = nullptr;
    // The pool now points at a local variable and must be restored before this function returns.
    // Hence the check on the result below is an EXPECT, which cannot leave early as an ASSERT
    // would.
    pool->block = &empty;
    phys_frame placement = Identity();
    gjk_cylinder_t *none = Phys_CreateCylinderGeom(0, 1.0f, 1.0f, &placement, nullptr, 0, false);
    EXPECT_EQ(none, nullptr);
    *pool = saved;
    // What could not be made stays out of a list.
    gjk_geom_list_t *list = Keep(Phys_CreateGeomList(nullptr, 0, false));
    ASSERT_NE(list, nullptr);
    Phys_GeomListAdd(list, none);
    // Adding a null child is ignored, so callers may pass a failed creation straight on.
    EXPECT_EQ(Phys_GeomListCount(list), 0);
    EXPECT_EQ(list->firstChild, nullptr);
}
}  // namespace
