// The broadphase environment, the sweep-and-prune, the GJK cache tree and
// the broadphase update of the collision pass.
#include "tests/physics/phys_collide_world.h"

#include <array>

namespace
{
TEST(BpEnvMaterials, IndexOfAnUnorderedPairOfIds)
{
    const struct
    {
        int32_t a, b, index;
    } cases[] = {{0, 0, 0}, {3, 31, 499}, {31, 3, 499}, {31, 31, 527}, {34, 34, 629}, {0, 1, 1}, {1, 1, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(bp_material_index(c.a, c.b), c.index) << c.a << "," << c.b;
    EXPECT_EQ(BP_MATERIAL_PAIRS, 630);
}

class BpEnvTest : public PhysCollideTest
{};

TEST_F(BpEnvTest, ExhaustedPoolsAnswerNull)
{
    bp_env_params params = PhysTest_BroadphaseParams();
    params.max_geoms = 2;
    params.max_objects = 1;
    params.max_links = 1;
    params.max_sap_boxes = 1;
    Create(PhysTest_GameParams(), params);
    bp_geom_inst *a = bp_env_alloc_geom();
    bp_geom_inst *b = bp_env_alloc_geom();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bp_env_alloc_geom(), nullptr);
    EXPECT_NE(bp_env_alloc_object(), nullptr);
    EXPECT_EQ(bp_env_alloc_object(), nullptr);
    EXPECT_NE(bp_env_alloc_link(), nullptr);
    EXPECT_EQ(bp_env_alloc_link(), nullptr);
    EXPECT_TRUE(bp_sap_add_box(a));
    EXPECT_FALSE(bp_sap_add_box(b));
    EXPECT_EQ(b->sap_box, nullptr);
    // A freed record is taken again.
    bp_env_free_geom(b);
    EXPECT_EQ(bp_env_alloc_geom(), b);
}

TEST_F(BpEnvTest, AwakeListOfTopLevelEntries)
{
    bp_geom_inst *a = bp_env_alloc_geom();
    bp_geom_inst *b = bp_env_alloc_geom();
    bp_object *object = bp_env_alloc_object();
    EXPECT_EQ(a->flags, BP_ENTRY_GEOM | BP_ENTRY_AWAKE);
    EXPECT_EQ(object->flags, BP_ENTRY_AWAKE);
    EXPECT_EQ(bp_env_singleton->awake_count, 3);
    EXPECT_EQ(bp_env_singleton->awake, object);  // pushed at the head
    // b joins the object as a member.
    bp_env_unlist_awake(b);
    b->flags |= BP_ENTRY_MEMBER;
    object->members = b;
    object->member_count = 1;
    EXPECT_EQ(bp_env_singleton->awake_count, 2);
    EXPECT_EQ(object->awake_next, a);
    // Unlisting again (no awake flag) changes nothing.
    bp_env_unlist_awake(b);
    EXPECT_EQ(bp_env_singleton->awake_count, 2);
    bp_env_free_geom_chain(object->members);
    bp_env_free_object(object);
    EXPECT_EQ(bp_env_singleton->awake_count, 1);
    EXPECT_EQ(bp_env_singleton->awake, a);
    EXPECT_EQ(bp_env_singleton->geoms.count, 1);
}

TEST_F(BpEnvTest, SweepAndPruneFindsAndDropsPairsIncrementally)
{
    // Boxes grow by 0.51: half extents 1 at a distance of 3.02 touch exactly.
    phys_body *a = Body(0.0f, 0.0f, 0.0f);
    phys_body *b = Body(3.02f, 0.0f, 0.0f);
    Geom(a, Box(1.0f, 1.0f, 1.0f));
    bp_geom_inst *gb = Geom(b, Box(1.0f, 1.0f, 1.0f));
    Collide();
    EXPECT_EQ(bp_sap_pair_count(), 0);
    b->position[0] = 3.0f;
    Collide();
    EXPECT_EQ(bp_sap_pair_count(), 1);
    // The pair's narrowphase found the boxes 1 apart: within the reach.
    EXPECT_EQ(Manifolds(a, b).size(), 1u);
    EXPECT_EQ(bp_sap_singleton->caches.count, 1);
    // Back to touching: the kept pair stays while the ranks still interleave.
    b->position[0] = 3.02f;
    Collide();
    EXPECT_EQ(bp_sap_pair_count(), 1);
    b->position[0] = 10.0f;
    Collide();
    EXPECT_EQ(bp_sap_pair_count(), 0);
    EXPECT_EQ(bp_sap_singleton->caches.count, 0);
    // Back in overlap, then the entry goes: its pairs and caches go with it.
    b->position[0] = 2.5f;
    Collide();
    EXPECT_EQ(bp_sap_pair_count(), 1);
    bp_sap_remove_object(gb);
    EXPECT_EQ(gb->sap_box, nullptr);
    EXPECT_EQ(bp_sap_pair_count(), 0);
    EXPECT_EQ(bp_sap_singleton->caches.count, 0);
    for (bp_sap_pair *head : bp_sap_singleton->lists)
        EXPECT_EQ(head, nullptr);
    for (int axis = 0; axis < 3; axis++)
    {
        int n = 0;
        for (bp_sap_endpoint *e = bp_sap_singleton->heads[axis]; e; e = e->next)
            n++;
        EXPECT_EQ(n, 2);
        EXPECT_EQ(bp_sap_singleton->tails[axis]->next, nullptr);
    }
}

TEST_F(BpEnvTest, FramedOwnersComeSecondAndTwoFramedOwnersNeverCollide)
{
    phys_body *a = Body(0.0f, 0.0f, 0.0f);
    phys_body *b = Body(2.5f, 0.0f, 0.0f);
    phys_body *c = Body(-2.5f, 0.0f, 0.0f);
    Geom(a, Box(1.0f, 1.0f, 1.0f));
    Geom(b, Box(1.0f, 1.0f, 1.0f));
    Geom(c, Box(1.0f, 1.0f, 1.0f));
    a->flags |= PHYS_BODY_FRAMED;
    b->flags |= PHYS_BODY_FRAMED;
    Collide();
    EXPECT_EQ(bp_sap_pair_count(), 2);
    EXPECT_EQ(phys_world_find_pair(a, b), nullptr);
    phys_body_pair *pair = phys_world_find_pair(a, c);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->body_a, c);
}

// A body of two boxes side by side (a compound object) and a box next to
// one of them: only that member makes a contact.
TEST_F(BpEnvTest, CompoundMembersMeetOtherEntriesOneByOne)
{
    phys_body *pair = Body(0.0f, 0.0f, 0.0f);
    phys_frame locals[2] = {PhysTest_Pose(-3.0f, 0.0f, 0.0f), PhysTest_Pose(3.0f, 0.0f, 0.0f)};
    phys_frame worlds[2] = {};
    bp_object *object = bp_env_alloc_object();
    ASSERT_NE(object, nullptr);
    for (int i = 0; i < 2; i++)
    {
        bp_geom_inst *member = Geom(pair, Box(1.0f, 1.0f, 1.0f), false);
        member->local = &locals[i];
        member->world = &worlds[i];
        member->flags |= BP_ENTRY_COMPOSE;
        bp_env_unlist_awake(member);
        member->flags |= BP_ENTRY_MEMBER;
        member->awake_next = object->members;
        object->members = member;
        object->member_count++;
        object->mask |= member->mask;
    }
    ASSERT_TRUE(bp_sap_add_box(object));
    // An empty compound object collides with nothing.
    bp_object *empty = bp_env_alloc_object();
    ASSERT_TRUE(bp_sap_add_box(empty));
    phys_body *other = Body(5.5f, 0.0f, 0.0f);  // 0.5 beyond the +x member
    Geom(other, Box(1.0f, 1.0f, 1.0f));
    Collide();
    EXPECT_FLOAT_EQ(worlds[1].position[0], 3.0f);  // composed from pose and local offset
    ASSERT_EQ(Manifolds(other, pair).size(), 1u);
    EXPECT_EQ(bp_sap_pair_count(), 1);
    // The other box moves next to the -x member.
    other->position[0] = -5.5f;
    Collide();
    std::vector<phys_contact_manifold *> manifolds = Manifolds(other, pair);
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_EQ(manifolds[0]->point_count, 4);
    EXPECT_EQ(bp_sap_pair_count(), 1);
}

// At the pair cap an overlap goes unrecorded; it is found again once there
// is room, although its boxes never separated.
TEST_F(BpEnvTest, PairMissedAtTheCapIsFoundOnceThereIsRoom)
{
    bp_env_params params = PhysTest_BroadphaseParams();
    params.max_sap_pairs = 1;
    Create(PhysTest_GameParams(), params);
    phys_body *a = Body(0.0f, 0.0f, 0.0f);
    phys_body *b = Body(2.5f, 0.0f, 0.0f);
    phys_body *c = Body(-2.5f, 0.0f, 0.0f);
    Geom(a, Box(1.0f, 1.0f, 1.0f));
    Geom(b, Box(1.0f, 1.0f, 1.0f));
    Geom(c, Box(1.0f, 1.0f, 1.0f));
    Collide();
    ASSERT_EQ(bp_sap_pair_count(), 1);
    phys_body *kept = phys_world_find_pair(a, b) ? b : c;
    phys_body *missed = kept == b ? c : b;
    EXPECT_EQ(phys_world_find_pair(a, missed), nullptr);
    kept->position[1] = 50.0f;
    Collide();
    Collide();
    EXPECT_EQ(bp_sap_pair_count(), 1);
    EXPECT_NE(phys_world_find_pair(a, missed), nullptr);
}

TEST(BpEnvSort, EntriesSortByTheirMinimumAndEqualKeysKeepTheirOrder)
{
    const float keys[5] = {3, 1, 2, 1, 3};
    bp_entry entries[5] = {};
    bp_entry *sorted[5];
    for (int i = 0; i < 5; i++)
    {
        for (float &m : entries[i].mins)
            m = keys[i];  // the same on every axis: whichever the sort axis is
        sorted[i] = &entries[i];
    }
    bp_env_sort_entries(sorted, 5);
    const int order[5] = {1, 3, 2, 0, 4};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(sorted[i], &entries[order[i]]) << i;
}

// A manifold goes under the pair it was matched with, else under its
// owners' pair (found or added), at the head of the pair's list; the pair's
// kind is the low three bits of the last one's flags.
TEST_F(BpEnvTest, ContactsAreFiledUnderTheirBodyPairs)
{
    phys_body *a = Body(0.0f, 0.0f, 0.0f);
    phys_body *b = Body(5.0f, 0.0f, 0.0f);
    phys_body *c = Body(10.0f, 0.0f, 0.0f);
    bp_geom_inst *ga = Geom(a, Box(1.0f, 1.0f, 1.0f), false);
    bp_geom_inst *gb = Geom(b, Box(1.0f, 1.0f, 1.0f), false);
    phys_body_pair *matched = phys_world_find_or_add_pair(a, c);
    ASSERT_NE(matched, nullptr);
    ASSERT_EQ(phys_world_find_pair(a, b), nullptr);
    bp_candidate_pair candidate = {nullptr, ga, gb, nullptr};
    phys_contact_manifold m[3] = {};
    const uint32_t flags[3] = {0x23, 0x05, 0x21};
    for (int i = 0; i < 3; i++)
    {
        m[i].candidate_pair = &candidate;
        m[i].flags = flags[i];
        m[i].next = i < 2 ? &m[i + 1] : nullptr;
    }
    m[2].matched_pair = matched;
    bp_env_file_contacts(&m[0]);
    phys_body_pair *added = phys_world_find_pair(a, b);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->manifolds, &m[1]);
    EXPECT_EQ(m[1].next, &m[0]);
    EXPECT_EQ(m[0].next, nullptr);
    EXPECT_EQ(added->kind, 5);
    EXPECT_EQ(matched->manifolds, &m[2]);
    EXPECT_EQ(m[2].next, nullptr);
    EXPECT_EQ(matched->kind, 1);
}

TEST_F(BpEnvTest, CacheNodeReorientsWhenTheShapeIdsSwap)
{
    phys_body *a = Body(0.0f, 0.0f, 0.0f);
    phys_body *b = Body(0.0f, 0.0f, 0.0f);
    bp_geom_inst *low = Geom(a, Box(1.0f, 1.0f, 1.0f), false);
    bp_geom_inst *high = Geom(b, Box(1.0f, 1.0f, 1.0f), false);
    ASSERT_LT(low->shape_id, high->shape_id);
    bp_gjk_cache *node = bp_env_find_gjk_cache(low, high);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, 0u);
    EXPECT_EQ(node->key_low, low->shape_id);
    EXPECT_EQ(node->key_high, high->shape_id);
    node->flags = BP_CACHE_AXIS | BP_CACHE_SIMPLEX;
    node->axis[0] = 1.0f;
    node->count = 2;
    for (int i = 0; i < 2; i++)
    {
        node->points_a[i][0] = 10.0f + i;
        node->points_b[i][0] = 20.0f + i;
    }
    EXPECT_EQ(bp_env_find_gjk_cache(high, low), node);
    EXPECT_EQ(node->flags, BP_CACHE_AXIS | BP_CACHE_SIMPLEX | BP_CACHE_SWAPPED);
    EXPECT_FLOAT_EQ(node->axis[0], -1.0f);
    EXPECT_FLOAT_EQ(node->points_a[1][0], 21.0f);
    EXPECT_FLOAT_EQ(node->points_b[1][0], 11.0f);
    // The same order again: nothing changes.
    EXPECT_EQ(bp_env_find_gjk_cache(high, low), node);
    EXPECT_FLOAT_EQ(node->axis[0], -1.0f);
    EXPECT_EQ(bp_env_gjk_cache_count(), 1);
}

TEST_F(BpEnvTest, CacheNodesUnusedForAWholeStepArePurged)
{
    phys_body *a = Body(0.0f, 0.0f, 0.0f);
    std::vector<bp_geom_inst *> geoms;
    for (int i = 0; i < 8; i++)
        geoms.push_back(Geom(Body(0.0f, 0.0f, 0.0f), Box(1.0f, 1.0f, 1.0f), false));
    bp_geom_inst *ga = Geom(a, Box(1.0f, 1.0f, 1.0f), false);
    for (bp_geom_inst *g : geoms)
        bp_env_find_gjk_cache(ga, g)->flags |= BP_CACHE_USED;
    ASSERT_EQ(bp_env_gjk_cache_count(), 8);
    // Used in the last step: kept, and marked unused.
    bp_env_purge_gjk_cache();
    EXPECT_EQ(bp_env_gjk_cache_count(), 8);
    for (int i = 0; i < 8; i += 2)
        bp_env_find_gjk_cache(ga, geoms[i])->flags |= BP_CACHE_USED;
    bp_env_purge_gjk_cache();
    EXPECT_EQ(bp_env_gjk_cache_count(), 4);
    // The tree still finds the survivors and no longer holds the others.
    for (int i = 0; i < 8; i++)
    {
        bp_gjk_cache *node = bp_env_find_gjk_cache(ga, geoms[i]);
        EXPECT_EQ((node->flags & BP_CACHE_USED) == 0, true);
    }
    EXPECT_EQ(bp_env_gjk_cache_count(), 8);
}

// The static world as the test lists it.
class TestTerrain : public broad_phase_terrain_query_callback
{
public:
    void query(const float mins[3], const float maxs[3], uint32_t mask, bp_query_result *result) override
    {
        queries++;
        result->pieces = nullptr;
        result->groups = nullptr;
        result->mask = mask;
        for (bp_world_piece *piece : pieces)
        {
            bool touch = true;
            for (int k = 0; k < 3; k++)
                touch = touch && piece->mins[k] <= maxs[k] && mins[k] <= piece->maxs[k];
            if (touch)
            {
                piece->slot_next[result->slot] = result->pieces;
                result->pieces = piece;
            }
        }
        for (bp_group *group : groups)
        {
            group->slot_next[result->slot] = result->groups;
            result->groups = group;
        }
    }

    int queries = 0;
    std::vector<bp_world_piece *> pieces;
    std::vector<bp_group *> groups;
};

class TestActivation : public phys_auto_activate_callback
{
public:
    void activate(bp_geom_inst *entry, void *) override
    {
        calls++;
        last = entry;
    }
    int calls = 0;
    bp_geom_inst *last = nullptr;
};

class BpUpdateTest : public PhysCollideTest
{
protected:
    void SetUp() override
    {
        PhysCollideTest::SetUp();
        bp_env_set_terrain_query(&terrain_);
    }

    // A piece of the static world: a box of the fixed body at a place.
    bp_world_piece *Piece(float x, float y, float z, float half, phys_frame *pose)
    {
        *pose = PhysTest_Pose(x, y, z);
        auto *piece = new bp_world_piece{};
        owned_.emplace_back(piece);
        piece->flags = BP_ENTRY_GEOM;
        piece->owner = phys_world_fixed_body();
        piece->pose = pose;
        piece->world = pose;
        piece->local = pose;
        piece->shape = Box(half, half, half);
        piece->shape_id = piece->shape->id;
        piece->mask = 2;
        piece->shape->world_bounds(pose, piece->mins, piece->maxs);
        terrain_.pieces.push_back(piece);
        return piece;
    }

    TestTerrain terrain_;
    std::vector<std::unique_ptr<bp_world_piece>> owned_;
    phys_frame poses_[4] = {};
};

TEST_F(BpUpdateTest, OneTerrainQueryPerClusterOfAtMost170Units)
{
    const struct
    {
        std::vector<std::array<float, 2>> bodies;  // x position, half extent
        int queries;
    } cases[] = {
        {{{0.0f, 1.0f}}, 1},
        {{{0.0f, 1.0f}, {160.0f, 1.0f}}, 1},  // the union 163.02 wide
        {{{0.0f, 1.0f}, {168.0f, 1.0f}}, 2},  // the union 171.02 wide
        {{{0.0f, 1.0f}, {100.0f, 1.0f}, {500.0f, 1.0f}}, 2},
        {{{0.0f, 90.0f}, {10.0f, 1.0f}}, 2},  // a box wider than 170 stays alone
    };
    for (const auto &c : cases)
    {
        Create(PhysTest_GameParams(), PhysTest_BroadphaseParams());
        bp_env_set_terrain_query(&terrain_);
        terrain_.queries = 0;
        for (const auto &body : c.bodies)
            Geom(Body(body[0], 0.0f, 0.0f), Box(body[1], 1.0f, 1.0f));
        Collide();
        EXPECT_EQ(terrain_.queries, c.queries) << c.bodies.size() << " bodies";
        EXPECT_EQ(bp_sort_axis(), 0);
    }
}

TEST_F(BpUpdateTest, SortAxisIsTheAxisOfGreatestSpread)
{
    const struct
    {
        float second[3];
        int32_t axis;
    } cases[] = {
        {{0.0f, 50.0f, 0.0f}, 1}, {{0.0f, 0.0f, 50.0f}, 2}, {{50.0f, 50.0f, 0.0f}, 0}, {{0.0f, 50.0f, 50.0f}, 1}};
    for (const auto &c : cases)
    {
        Create(PhysTest_GameParams(), PhysTest_BroadphaseParams());
        Geom(Body(0.0f, 0.0f, 0.0f), Box(1.0f, 1.0f, 1.0f));
        Geom(Body(c.second[0], c.second[1], c.second[2]), Box(1.0f, 1.0f, 1.0f));
        Collide();
        EXPECT_EQ(bp_sort_axis(), c.axis);
    }
}

TEST_F(BpUpdateTest, WorldPiecesUnderABodyBecomeContacts)
{
    Piece(0.0f, 0.0f, -5.0f, 5.0f, &poses_[0]);
    phys_body *box = Body(0.0f, 0.0f, 1.0f);
    Geom(box, Box(1.0f, 1.0f, 1.0f));
    Collide();
    std::vector<phys_contact_manifold *> manifolds = Manifolds(box, phys_world_fixed_body());
    ASSERT_EQ(manifolds.size(), 1u);
    EXPECT_EQ(manifolds[0]->point_count, 4);
}

// The collision pass as the world's collision callback over the step scratch,
// as the game installs it.
void BpTest_CollisionCallback()
{
    bp_env_collide(phys_world_singleton->step_scratch, phys_world_singleton->step_scratch_size);
}

TEST_F(BpUpdateTest, WorldStepRunsThePassAndTheStepAfterwardsPurgesUnusedCaches)
{
    Piece(0.0f, 0.0f, -5.0f, 5.0f, &poses_[0]);
    phys_body *box = Body(0.0f, 0.0f, 1.0f);
    Geom(box, Box(1.0f, 1.0f, 1.0f));
    phys_world_set_collision_callback(BpTest_CollisionCallback);
    phys_world_step(0.05f);
    phys_body_pair *pair = phys_world_find_pair(box, phys_world_fixed_body());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->body_b, phys_world_fixed_body());  // the static world comes second
    EXPECT_EQ(phys_manifold_points(pair->manifolds) + phys_manifold_points(pair->manifolds_previous), 4);
    EXPECT_EQ(bp_env_gjk_cache_count(), 1);
    bp_env_purge_gjk_cache();
    EXPECT_EQ(bp_env_gjk_cache_count(), 1);  // used in the step
    bp_env_purge_gjk_cache();
    EXPECT_EQ(bp_env_gjk_cache_count(), 0);  // a step without a query
    phys_world_set_collision_callback(nullptr);
}

TEST_F(BpUpdateTest, TriggerFiresOncePerStepForTwoEntries)
{
    bp_world_piece *trigger = Piece(0.0f, 0.0f, 0.0f, 5.0f, &poses_[0]);
    TestActivation activation;
    trigger->flags |= BP_ENTRY_TRIGGER;
    trigger->callback = &activation;
    Geom(Body(-4.0f, 0.0f, 0.0f), Box(1.0f, 1.0f, 1.0f));
    Geom(Body(4.0f, 0.0f, 0.0f), Box(1.0f, 1.0f, 1.0f));
    Collide();
    EXPECT_EQ(activation.calls, 1);
    EXPECT_TRUE(trigger->flags & BP_ENTRY_FIRED);
    Collide();  // a further substep of the same step
    EXPECT_EQ(activation.calls, 1);
    trigger->flags &= ~BP_ENTRY_FIRED;  // the game's next step
    Collide();
    EXPECT_EQ(activation.calls, 2);
    // A trigger makes no contact.
    EXPECT_EQ(phys_world_singleton->body_pairs.count, 0);
}

TEST_F(BpUpdateTest, AsleepGroupIsWokenOnceByAnEntryWithinReach)
{
    phys_frame pose = PhysTest_Pose(3.5f, 0.0f, 0.0f);
    bp_geom_inst member = {};
    member.flags = BP_ENTRY_GEOM;
    member.owner = phys_world_fixed_body();
    member.pose = member.world = &pose;
    member.local = &pose;
    member.shape = Box(1.0f, 1.0f, 1.0f);
    member.shape_id = member.shape->id;
    member.mask = 2;
    member.shape->world_bounds(&pose, member.mins, member.maxs);
    for (int k = 0; k < 3; k++)
    {
        member.mins[k] -= 1.0f;  // a loose box: the proximity test decides
        member.maxs[k] += 1.0f;
    }
    bp_group group = {};
    group.flags = BP_GROUP_ASLEEP;
    group.mask = 2;
    Math_CopyVec3(member.mins, group.mins);
    Math_CopyVec3(member.maxs, group.maxs);
    group.members = &member;
    TestActivation activation;
    group.callback = &activation;
    terrain_.groups.push_back(&group);
    phys_body *near = Body(0.0f, 0.0f, 0.0f);  // 1.5 apart: beyond the reach
    bp_geom_inst *geom = Geom(near, Box(1.0f, 1.0f, 1.0f));
    Collide();
    EXPECT_EQ(activation.calls, 0);
    near->position[0] = 0.6f;  // 0.9 apart
    Collide();
    Collide();
    EXPECT_EQ(activation.calls, 1);
    EXPECT_EQ(activation.last, geom);
    EXPECT_TRUE(group.flags & BP_GROUP_WOKEN);
    EXPECT_EQ(phys_world_singleton->body_pairs.count, 0);
}
}  // namespace
