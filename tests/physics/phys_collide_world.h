// A world and broadphase made in one block the way the game's start-up makes
// them, with the test's own box and sphere shapes and material callback.
#pragma once

#include "tests/physics/phys_test_world.h"
#include "tests/support/phys_box_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

// The shared box, remembering what its last feature query asked for.
class PhysTestBox : public PhysBoxShape
{
public:
    using PhysBoxShape::PhysBoxShape;

    bool feature(phys_feature_query *query) const override
    {
        // The values are saved before the base class runs, so they are the ones the caller asked
        // for even if the base class changes the query.
        lastRadius = query->radius;
        lastTolerance = query->tolerance;
        return PhysBoxShape::feature(query);
    }

    // Both fields are mutable because the feature query is a const method.
    mutable float lastRadius = 0.0f;  // of the last feature query
    mutable float lastTolerance = 0.0f;
};

// A ball of radius r; its feature is the one point facing the query.
class PhysTestSphere : public phys_gjk_geom
{
public:
    PhysTestSphere(float r, uint32_t shapeId) : radius(r) { id = shapeId; }

    // Scales the direction to the radius, so its length does not matter: radius 2 with (0, 3, 4)
    // gives (0, 1.2, 1.6). A zero direction would divide by zero, so it answers (radius, 0, 0),
    // which is still on the surface.
    void support(const float d[3], float out[3]) const override
    {
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; k++)
            out[k] = len > 0.0f ? radius * d[k] / len : (k == 0 ? radius : 0.0f);
    }
    void centre(float out[3]) const override { out[0] = out[1] = out[2] = 0.0f; }
    // The support point is taken against the query direction: for radius 2 and direction (0, 0, 1)
    // the vertex is (0, 0, -2) and the normal is (0, 0, 1). It returns false, with the normal
    // untouched, when no vertex can be allocated.
    bool feature(phys_feature_query *query) const override
    {
        phys_feature_vertex *vertex = phys_feature_alloc(query, 1);
        if (!vertex)
            return false;
        float p[3];
        const float negative[3] = {-query->direction[0], -query->direction[1], -query->direction[2]};
        support(negative, p);
        phys_feature_set_vertex(query, vertex, p);
        for (int k = 0; k < 3; k++)
            query->normal[k] = query->direction[k];
        return true;
    }
    // A ball looks the same however it is turned, so only the position of the frame is used.
    void world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const override
    {
        for (int j = 0; j < 3; j++)
        {
            mins[j] = t->position[j] - radius;
            maxs[j] = t->position[j] + radius;
        }
    }

    float radius;
};

// A convex hull of points; its feature is every point within 0.2 of the
// farthest against the query direction.
class PhysTestHull : public phys_gjk_geom
{
public:
    // The list must hold at least one point, because the support search starts from the first and
    // the centre divides by their number.
    PhysTestHull(std::vector<std::array<float, 3>> vertices, uint32_t shapeId) : points(std::move(vertices))
    {
        id = shapeId;
    }

    void support(const float d[3], float out[3]) const override
    {
        const std::array<float, 3> *best = &points[0];
        for (const std::array<float, 3> &p : points)
        {
            // The strict comparison keeps the earliest point on a tie, so the answer depends on
            // the order of the points but is the same on every call.
            if (Math_DotVec3(p.data(), d) > Math_DotVec3(best->data(), d))
                best = &p;
        }
        Math_CopyVec3(best->data(), out);
    }
    // This is the plain mean of the vertices, not the centre of the volume, so a cluster of points
    // pulls it to its side.
    void centre(float out[3]) const override
    {
        out[0] = out[1] = out[2] = 0.0f;
        for (const std::array<float, 3> &p : points)
            Math_AddVec3(out, p.data(), out);
        Math_ScaleVec3(out, 1.0f / static_cast<float>(points.size()), out);
    }
    // Works in three passes: find the farthest height, count the points near it, then write them.
    // The 0.2 band is a distance only if the query direction has unit length. With heights 1.0,
    // 0.9 and 0.7 the limit is 0.8 and two points are kept.
    bool feature(phys_feature_query *query) const override
    {
        const float u[3] = {-query->direction[0], -query->direction[1], -query->direction[2]};
        float top = -1e30f;
        for (const std::array<float, 3> &p : points)
            top = std::max(top, Math_DotVec3(p.data(), u));
        int count = 0;
        // This test and the one in the filling loop must stay identical, since exactly this many
        // vertices are allocated.
        for (const std::array<float, 3> &p : points)
            count += Math_DotVec3(p.data(), u) >= top - 0.2f;
        phys_feature_vertex *vertices = phys_feature_alloc(query, count);
        if (!vertices)
            return false;
        int n = 0;
        for (const std::array<float, 3> &p : points)
        {
            if (Math_DotVec3(p.data(), u) >= top - 0.2f)
                phys_feature_set_vertex(query, &vertices[n++], p.data());
        }
        Math_CopyVec3(query->direction, query->normal);
        return true;
    }
    void world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const override
    {
        for (int j = 0; j < 3; j++)
        {
            // Starts the bounds inside out, so the first point replaces both ends.
            mins[j] = 1e30f;
            maxs[j] = -1e30f;
        }
        for (const std::array<float, 3> &p : points)
        {
            for (int j = 0; j < 3; j++)
            {
                // The rows of the frame's axes are the shape's own axes in world space, so a point
                // is the sum of its coordinates times those rows, plus the position.
                float w = p[0] * t->axes[0][j] + p[1] * t->axes[1][j] + p[2] * t->axes[2][j] + t->position[j];
                mins[j] = std::min(mins[j], w);
                maxs[j] = std::max(maxs[j], w);
            }
        }
    }

    std::vector<std::array<float, 3>> points;
};

inline bp_env_params PhysTest_BroadphaseParams()
{
    bp_env_params params;
    // Clears first, so that parameters not set below hold their cleared values instead of
    // indeterminate ones.
    bp_env_params_clear(&params);
    params.max_gjk_cache = 2048;
    params.max_geoms = 468;
    params.max_objects = 36;
    params.max_links = 528;
    // Equal to the geometry limit, so there is room for a box for every geometry instance.
    params.max_sap_boxes = 468;
    params.max_sap_pairs = 2048;
    return params;
}

// What the test material callback was given.
struct PhysTestMaterialLog
{
    int calls = 0;
};
// One inline object is shared by all files that include this header, and the fixture resets it
// whenever it creates a world.
inline PhysTestMaterialLog physTestMaterialLog;

// Friction 0.5 and bounce 0.25 for every contact, flags 0x20.
inline void PhysTest_Material(phys_contact_manifold *manifold, const bp_candidate_pair *pair)
{
    physTestMaterialLog.calls++;
    manifold->friction = 0.5f;
    manifold->bounce = 0.25f;
    manifold->max_bounce_speed = 3400.0f;
    manifold->flags = 0x20;
    // The only value taken from the candidate pair.
    manifold->second_entry = pair->second;
}

class PhysCollideTest : public PhysWorldTest
{
protected:
    void SetUp() override { Create(PhysTest_GameParams(), PhysTest_BroadphaseParams()); }
    void TearDown() override { Release(); }

    // A test may call this again to replace the default world with one of other sizes, which is
    // why it releases the old one first.
    void Create(const phys_world_params &world, const bp_env_params &broadphase)
    {
        Release();
        PhysWorldTest::Create(world, &broadphase);
        // A fatal assertion in the base class only returns from that function, so the failure has
        // to be checked before the setup goes on.
        if (HasFatalFailure())
            return;
        bp_env_set_material_callback(PhysTest_Material);
        physTestMaterialLog = {};
        for (int k = 0; k < 3; k++)
            identity_.axes[k][k] = 1.0f;
    }

    // Also runs at the start of every creation, so it is called before the first world exists. The
    // broadphase is shut down before the world. The shape ids are not reset and go on counting.
    void Release()
    {
        shapes_.clear();
        worldPoses_.clear();
        bp_env_shutdown();
        PhysWorldTest::Release();
    }

    PhysTestBox *Box(float hx, float hy, float hz)
    {
        // The fixture owns the shape and the caller gets a plain pointer that lasts until release.
        // Growth of the vector moves only the owning pointers, not the shapes.
        shapes_.push_back(std::make_unique<PhysTestBox>(hx, hy, hz, nextId_++));
        return static_cast<PhysTestBox *>(shapes_.back().get());
    }

    PhysTestHull *Hull(std::vector<std::array<float, 3>> points)
    {
        shapes_.push_back(std::make_unique<PhysTestHull>(std::move(points), nextId_++));
        return static_cast<PhysTestHull *>(shapes_.back().get());
    }

    PhysTestSphere *Sphere(float r)
    {
        shapes_.push_back(std::make_unique<PhysTestSphere>(r, nextId_++));
        return static_cast<PhysTestSphere *>(shapes_.back().get());
    }

    // A geometry instance of the body's shape, as the game layer fills it.
    bp_geom_inst *Geom(phys_body *owner, phys_gjk_geom *shape, bool withBox = true)
    {
        bp_geom_inst *geom = bp_env_alloc_geom();
        EXPECT_NE(geom, nullptr);
        // The expectation above does not stop the test, so a null instance has to be turned away
        // here before it is written to.
        if (!geom)
            return nullptr;
        geom->owner = owner;
        geom->pose = phys_body_pose(owner);
        geom->world = phys_body_pose(owner);
        // With an identity local frame the shape sits exactly on the body, so the body's pose also
        // serves as the shape's world frame. All such instances share this one frame.
        geom->local = &identity_;
        geom->shape = shape;
        geom->shape_id = shape->id;
        geom->material = BP_BODY_MATERIAL;
        geom->mask = BP_BODY_MASK;
        shape->world_bounds(geom->world, geom->mins, geom->maxs);
        // Without the box the instance still has its bounds filled in from the pose.
        if (withBox)
        {
            EXPECT_TRUE(bp_sap_add_box(geom));
        }
        return geom;
    }

    // A box of the static world (the fixed body's), centred on the point.
    void WorldBox(float hx, float hy, float hz, float x, float y, float z)
    {
        WorldBox(hx, hy, hz, PhysTest_Pose(x, y, z));
    }

    void WorldBox(float hx, float hy, float hz, const phys_frame &pose)
    {
        // The instance keeps pointers to its frame, so the pose is copied to the heap, where its
        // address stays the same as more world boxes are added.
        worldPoses_.push_back(std::make_unique<phys_frame>(pose));
        bp_geom_inst *geom = bp_env_alloc_geom();
        geom->owner = phys_world_fixed_body();
        geom->pose = phys_body_pose(phys_world_fixed_body());
        geom->world = worldPoses_.back().get();
        geom->local = worldPoses_.back().get();
        // The shape must be made before its id is read on the next line.
        geom->shape = Box(hx, hy, hz);
        geom->shape_id = geom->shape->id;
        geom->material = BP_BODY_MATERIAL;
        geom->mask = BP_BODY_MASK;
        EXPECT_TRUE(bp_sap_add_box(geom));
    }

    // One substep's collision pass, with the hand-over the world's substep
    // makes around it: the last manifolds become the previous ones and the
    // contact arenas change places.
    void Collide()
    {
        for (phys_body_pair *p = phys_pool_first<phys_body_pair>(&world_->body_pairs); p; p = p->next)
        {
            p->manifolds_previous = p->manifolds;
            p->manifolds = nullptr;
        }
        // The arenas are swapped by value and only the new current one is rewound. Contact data of
        // pass 1 therefore survives pass 2, as the previous contacts, and is written over from
        // pass 3 on.
        phys_arena swap = world_->contacts;
        world_->contacts = world_->contacts_previous;
        world_->contacts_previous = swap;
        world_->contacts.cursor = world_->contacts.start;
        bp_env_collide(scratch_, PHYS_TEST_STEP_SCRATCH);
    }

    // The manifolds filed under the pair of two bodies.
    std::vector<phys_contact_manifold *> Manifolds(phys_body *a, phys_body *b)
    {
        std::vector<phys_contact_manifold *> out;
        phys_body_pair *pair = phys_world_find_pair(a, b);
        // Two bodies without a pair give an empty list, the same as a pair without manifolds.
        for (phys_contact_manifold *m = pair ? pair->manifolds : nullptr; m; m = m->next)
            out.push_back(m);
        return out;
    }

    // All zeros until creation puts ones on the diagonal.
    phys_frame identity_ = {};
    std::vector<std::unique_ptr<phys_gjk_geom>> shapes_;
    std::vector<std::unique_ptr<phys_frame>> worldPoses_;  // of the world boxes
    // Counts across all shape kinds, so no two shapes of a test share an id.
    uint32_t nextId_ = 10;
};
