// Islands: union of bodies joined by records, counts, filing by kind, the
// substep count of each island and the dealing to the solver contexts.
#include "tests/physics/phys_test_world.h"

#include <vector>

namespace
{
// Each test builds a scene through the world calls, runs Build once the scene is complete, and
// then reads the results from the bodies, the records and contexts_.
class PhysIslandTest : public PhysWorldTest
{
protected:
    // A chain of n bodies joined by point constraints; returns the first.
    std::vector<phys_body *> Chain(int n)
    {
        std::vector<phys_body *> bodies;
        for (int i = 0; i < n; i++)
            bodies.push_back(Body(static_cast<float>(i)));
        // n bodies get n - 1 constraints, so every inner body of a chain is held by two and each
        // end body by one.
        for (int i = 1; i < n; i++)
            phys_world_create_point_constraint(bodies[i - 1], bodies[i]);
        return bodies;
    }

    int32_t Build(float substep = 0.05f)
    {
        // Cleared on every call, so the lists and body counts read afterwards come from this build
        // alone.
        for (phys_solver_context &context : contexts_)
            context = {};
        // No test expects -1, so it shows up if the build leaves the value unwritten; the empty
        // world has to yield 0.
        int32_t largest = -1;
        phys_world_build_islands(world_, contexts_, &largest, substep);
        return largest;
    }

    phys_solver_context contexts_[PHYS_STEP_CONTEXTS] = {};
};

// Walks every kind of record as a phys_constraint, so it is only valid for kinds that keep
// island_next in the same place. A null head gives 0.
int ListLength(void *head)
{
    int n = 0;
    for (phys_constraint *c = static_cast<phys_constraint *>(head); c;
         c = static_cast<phys_constraint *>(c->island_next))
        n++;
    return n;
}
}  // namespace

// Largest first, each island goes to the context with the fewest bodies, the lower index winning a
// tie: 5 to context 0, 3 to context 1, 3 to context 2. The single body then meets counts of 5, 3
// and 3 and goes to context 1, making 4.
TEST_F(PhysIslandTest, IslandsOfFiveThreeThreeOneAreDealtBySmallestCount)
{
    std::vector<phys_body *> five = Chain(5);
    std::vector<phys_body *> threeA = Chain(3);
    std::vector<phys_body *> threeB = Chain(3);
    phys_body *one = Body();
    EXPECT_EQ(Build(), 2);
    phys_body *headFive = five[0]->island_root;
    EXPECT_EQ(headFive->island_size, 5);
    EXPECT_EQ(contexts_[0].islands, headFive);
    EXPECT_EQ(headFive->next_island, nullptr);
    EXPECT_EQ(contexts_[0].body_count, 5);
    // Heads are taken in body-list order (newest first), so of the two threes
    // the later chain comes first.  The second context took it and then the
    // single body, pushed at its front.
    EXPECT_EQ(contexts_[1].islands, one);
    EXPECT_EQ(one->next_island, threeB[0]->island_root);
    EXPECT_EQ(contexts_[1].body_count, 4);
    EXPECT_EQ(contexts_[2].islands, threeA[0]->island_root);
    EXPECT_EQ(contexts_[2].body_count, 3);
    // Every member points at its head; the chain holds all of them.
    int members = 0;
    for (phys_body *body = headFive; body; body = body->island_next, members++)
        EXPECT_EQ(body->island_root, headFive);
    EXPECT_EQ(members, 5);
    EXPECT_EQ(ListLength(headFive->island_lists[0]), 4);
    EXPECT_EQ(five[2]->constraint_count, 2);
}

TEST_F(PhysIslandTest, SubstepCountsFollowTheShortestBodySubstep)
{
    struct Case
    {
        float substep;
        float bodyLimit;
        int32_t count;
    };
    // The count is the step over the shortest body limit, rounded up and at least 1: 0.05 / 0.02 =
    // 2.5 gives 3, while 0.01 / 0.02 = 0.5 gives 1.
    for (Case c : {Case{0.05f, PHYS_BODY_MAX_SUBSTEP, 2}, Case{0.03f, PHYS_BODY_MAX_SUBSTEP, 1},
                   Case{0.1f, PHYS_BODY_MAX_SUBSTEP, 3}, Case{0.05f, 0.02f, 3}, Case{0.01f, 0.02f, 1}})
    {
        phys_world_clear_all();
        std::vector<phys_body *> pair = Chain(2);
        // Only one of the two bodies gets the limit, so the count shows that the strictest member
        // decides for the whole island.
        pair[1]->max_substep = c.bodyLimit;
        EXPECT_EQ(Build(c.substep), c.count) << c.substep << " " << c.bodyLimit;
        EXPECT_EQ(pair[0]->island_root->island_substeps, c.count);
        // island_time holds the whole time passed to the build, not the length of one of the
        // island's substeps.
        EXPECT_FLOAT_EQ(pair[0]->island_root->island_time, c.substep);
    }
    phys_world_clear_all();
    EXPECT_EQ(Build(), 0);
}

TEST_F(PhysIslandTest, EqualIslandsMergeIntoBodyAsIsland)
{
    std::vector<phys_body *> left = Chain(2);
    std::vector<phys_body *> right = Chain(2);
    phys_world_create_hinge_joint(right[1], left[0]);
    Build();
    // Each chain's constraint put its second body under its first; the joint
    // then appended body_b's (left) island to body_a's (right).
    phys_body *head = right[0];
    for (phys_body *body : {left[0], left[1], right[0], right[1]})
        EXPECT_EQ(body->island_root, head);
    EXPECT_EQ(head->island_size, 4);
    // The absorbed head is emptied, so it no longer stands for an island; its members are now
    // reached through right[0], ending at left[1].
    EXPECT_EQ(left[0]->island_size, 0);
    EXPECT_EQ(left[0]->island_tail, nullptr);
    EXPECT_EQ(head->island_tail, left[1]);
    EXPECT_EQ(ListLength(head->island_lists[PHYS_KIND_HINGE_JOINT]), 1);
}

// The framed body is tied to both a and b. If it joined islands, the two would end up in one;
// instead each stays its own root and files its own records.
TEST_F(PhysIslandTest, FixedAndFramedBodiesJoinNothing)
{
    phys_body *a = Body();
    phys_body *b = Body();
    phys_frame frame = PhysTest_Pose(0, 0, 0);
    phys_framed_body *framed = phys_world_alloc_framed_body();
    phys_framed_body_init(framed, &frame);
    phys_world_create_point_constraint(a, &world_->fixed_body);
    phys_world_create_point_constraint(framed, b);
    phys_world_create_point_constraint(framed, a);
    phys_point_constraint *unfiled = phys_world_create_point_constraint(framed, &world_->fixed_body);
    Build();
    EXPECT_EQ(a->island_root, a);
    EXPECT_EQ(b->island_root, b);
    EXPECT_EQ(a->island_size, 1);
    EXPECT_EQ(ListLength(a->island_lists[0]), 2);
    EXPECT_EQ(ListLength(b->island_lists[0]), 1);
    EXPECT_EQ(framed->island_root, nullptr);
    // Records are counted even on bodies that belong to no island: b, a and the fixed body for the
    // framed one, a and the framed body for the fixed one.
    EXPECT_EQ(framed->constraint_count, 3);
    EXPECT_EQ(world_->fixed_body.constraint_count, 2);
    EXPECT_EQ(unfiled->island_next, nullptr);
    // A lone body is an island of its own, dealt to a context.
    EXPECT_EQ(contexts_[0].body_count + contexts_[1].body_count + contexts_[2].body_count, 2);
}

TEST_F(PhysIslandTest, ContactRowsCountPairPointsAndStandingWheels)
{
    phys_body *a = Body();
    phys_body *b = Body();
    phys_body *c = Body();
    phys_contact_manifold now = {};
    now.point_count = 2;
    phys_contact_manifold before[2] = {};
    before[0].point_count = 3;
    before[1].point_count = 2;
    before[0].next = &before[1];
    phys_body_pair *pair = phys_world_find_or_add_pair(a, b);
    pair->manifolds = &now;
    pair->manifolds_previous = before;
    phys_ray *wheel = phys_world_create_vehicle_a(c, &world_->fixed_body);
    wheel->ray_flags = PHYS_RAY_HIT;
    phys_world_create_vehicle_a(c, nullptr);
    Build();
    // 5 is 3 + 2, the points summed along manifolds_previous; the 2 points of the current manifold
    // are not added.
    EXPECT_EQ(a->contact_rows, 5);
    EXPECT_EQ(b->contact_rows, 5);
    // A pair joins its bodies into one island without counting as a constraint on either.
    EXPECT_EQ(a->constraint_count, 0);
    EXPECT_EQ(a->island_root, b->island_root);
    // Only the wheel flagged as hit adds a contact row, yet both wheels count as constraints and
    // are filed in the ray list.
    EXPECT_EQ(c->contact_rows, 1);
    EXPECT_EQ(c->constraint_count, 2);
    phys_body *head = a->island_root;
    EXPECT_EQ(head->island_lists[PHYS_KIND_PAIR], pair);
    EXPECT_EQ(ListLength(c->island_lists[PHYS_KIND_RAY]), 2);
}

// Sizes 1, 3, 5, 3, 1, 4 come out as indices 2, 5, 1, 3, 0, 4: equal sizes keep their input order,
// 1 before 3 and 0 before 4.
TEST(PhysIslandSortTest, LargestFirstAndStable)
{
    phys_body bodies[6] = {};
    const int32_t sizes[6] = {1, 3, 5, 3, 1, 4};
    phys_body *heads[6];
    for (int i = 0; i < 6; i++)
    {
        bodies[i].island_size = sizes[i];
        heads[i] = &bodies[i];
    }
    phys_sort_islands(heads, 6);
    phys_body *expected[6] = {&bodies[2], &bodies[5], &bodies[1], &bodies[3], &bodies[0], &bodies[4]};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(heads[i], expected[i]) << i;
}
