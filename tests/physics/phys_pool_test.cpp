// Pools: free records first, constraint creation resets, removal of every
// record touching a freed body, and the bulk clears.
#include "tests/physics/phys_test_world.h"

TEST_F(PhysWorldTest, AFreedRecordIsTheNextHandedOut)
{
    phys_body *a = Body();
    phys_body *b = Body();
    phys_body *c = Body();
    // The in-use list has the newest first.
    EXPECT_EQ(world_->bodies.live, c);
    // Freeing the head moves the list on to the next newest body, b.
    phys_world_free_body(c);
    EXPECT_EQ(world_->bodies.live, b);
    EXPECT_EQ(phys_world_alloc_body(), c);
    // The bodies now go oldest first, so records are also unlinked from behind the head, until the
    // list is empty.
    phys_world_free_body(a);
    phys_world_free_body(b);
    phys_world_free_body(c);
    EXPECT_EQ(world_->bodies.live, nullptr);
    EXPECT_EQ(phys_world_body_count(), 0);
    phys_world_free_body(nullptr);

    phys_hinge_joint *joint = phys_world_create_hinge_joint(a, nullptr);
    phys_world_free_hinge_joint(joint);
    EXPECT_EQ(phys_world_create_hinge_joint(a, nullptr), joint);
}

TEST_F(PhysWorldTest, CreationResetsTheCaches)
{
    phys_body *a = Body();
    phys_body *b = Body();
    // Marks the caches with values that creation must not leave behind, so a reused record that
    // was not reset shows up.
    auto stale = [](phys_row_cache *caches, int n) {
        for (int i = 0; i < n; i++)
        {
            caches[i].stamp = 7;
            caches[i].value = 1.0f;
        }
    };
    phys_upright_constraint *upright = phys_world_create_vehicle_b(a, b);
    stale(upright->caches, 4);
    upright->upright = 1;
    upright->damping = 3.0f;
    phys_world_free_vehicle_b(upright);
    // The freed record is the next handed out, so this call gets the one spoiled above. The
    // swapped bodies show that both body fields are written anew as well.
    upright = phys_world_create_vehicle_b(b, a);
    EXPECT_EQ(upright->body_a, b);
    EXPECT_EQ(upright->body_b, a);
    for (const phys_row_cache &cache : upright->caches)
        EXPECT_EQ(cache.stamp, -1);
    EXPECT_EQ(upright->upright, 0);
    EXPECT_EQ(upright->damping, 100.0f);
    EXPECT_EQ(upright->strength, 100.0f);

    // No record of these types was freed earlier in this test, so from here on the checks cover
    // first creation, not reuse.
    phys_point_constraint *point = phys_world_create_point_constraint(a, b);
    EXPECT_EQ(point->caches[2].stamp, -1);
    EXPECT_EQ(point->load, 0.0f);
    phys_hinge_constraint *hinge = phys_world_create_hinge_constraint(a, b);
    EXPECT_EQ(hinge->caches[7].stamp, -1);
    phys_hinge_joint *joint = phys_world_create_hinge_joint(a, b);
    EXPECT_EQ(joint->caches[9].stamp, -1);
    EXPECT_EQ(joint->cone_count, 0);
    EXPECT_EQ(phys_world_create_spare(a, b)->caches[0].stamp, -1);
    EXPECT_EQ(phys_world_spare_count(), 1);
}

TEST_F(PhysWorldTest, FreeingABodyRemovesEverythingThatTouchesIt)
{
    phys_body *a = Body();
    phys_body *b = Body();
    phys_body *c = Body();
    // The body to be freed stands first in some records and second in others, and its partner may
    // be another body, the fixed body or null; removal has to find it in either place. Only the
    // point constraint and the pair joining b and c do not touch it.
    phys_world_create_point_constraint(a, b);
    phys_world_create_point_constraint(c, a);
    phys_point_constraint *kept = phys_world_create_point_constraint(b, c);
    phys_world_create_hinge_joint(a, nullptr);
    phys_world_create_vehicle_a(a, &world_->fixed_body);
    phys_world_create_vehicle_c(b, a);
    phys_world_find_or_add_pair(a, b);
    phys_body_pair *otherPair = phys_world_find_or_add_pair(b, c);
    phys_world_find_or_add_pair(c, a);

    phys_world_free_body(a);
    EXPECT_EQ(phys_world_point_count(), 1);
    EXPECT_EQ(world_->points.live, kept);
    EXPECT_EQ(phys_world_hinge_joint_count(), 0);
    EXPECT_EQ(phys_world_vehicle_a_count(), 0);
    EXPECT_EQ(phys_world_vehicle_c_count(), 0);
    EXPECT_EQ(phys_world_body_pair_count(), 1);
    // The body is freed by now, but a pair lookup needs only its address for the key.
    EXPECT_EQ(phys_world_find_pair(a, b), nullptr);
    EXPECT_EQ(phys_world_find_pair(c, a), nullptr);
    // Looked up in the reverse of the order it was made in: the surviving pair must still be
    // reachable after its neighbours left the tree.
    EXPECT_EQ(phys_world_find_pair(c, b), otherPair);
}

TEST_F(PhysWorldTest, FramedLinksAndClears)
{
    phys_body *a = Body();
    phys_body *b = Body();
    phys_frame frame = PhysTest_Pose(0, 5, 0);
    phys_framed_body *framed = phys_world_alloc_framed_body();
    phys_framed_body_init(framed, &frame);
    EXPECT_EQ(phys_world_find_framed_body(&frame), framed);
    phys_frame other = PhysTest_Pose(1, 1, 1);
    EXPECT_EQ(phys_world_find_framed_body(&other), nullptr);

    // Joins two ordinary bodies, so it must outlast both removals and the clear below.
    phys_point_constraint *dynamicPair = phys_world_create_point_constraint(a, b);
    phys_world_create_point_constraint(a, framed);
    phys_world_create_actuator_constraint(framed, b);
    phys_world_create_attach_constraint(nullptr, framed);

    // Only records joining the body to a framed body go; a null body_a never matches.
    phys_world_remove_framed_links(a);
    // Of the two point constraints only the one from a to the framed body goes. The actuator also
    // touches the framed body, but its other end is b, so it stays.
    EXPECT_EQ(phys_world_point_count(), 1);
    EXPECT_EQ(phys_world_actuator_count(), 1);
    // Here the framed body is body_a and b is body_b, the reverse of the case above; the link must
    // go all the same.
    phys_world_remove_framed_links(b);
    EXPECT_EQ(phys_world_actuator_count(), 0);
    EXPECT_EQ(phys_world_attach_point_count(), 1);

    // Gives the clear a link with a body at its other end, beside the attach constraint whose
    // body_a is null. Both must go with the framed body, since they would otherwise point at a
    // freed record.
    phys_world_create_hinge_joint(b, framed);
    phys_world_clear_framed();
    EXPECT_EQ(phys_world_framed_body_count(), 0);
    EXPECT_EQ(phys_world_hinge_joint_count(), 0);
    EXPECT_EQ(phys_world_attach_point_count(), 0);
    EXPECT_EQ(world_->points.live, dynamicPair);
}

TEST_F(PhysWorldTest, UnconstrainedFramedBodiesGoByTheLastCounts)
{
    phys_body *a = Body();
    phys_frame frames[2] = {PhysTest_Pose(0, 0, 0), PhysTest_Pose(0, 1, 0)};
    phys_framed_body *held = phys_world_alloc_framed_body();
    phys_framed_body_init(held, &frames[0]);
    phys_framed_body *loose = phys_world_alloc_framed_body();
    phys_framed_body_init(loose, &frames[1]);
    phys_world_create_hinge_joint(a, held);
    // Counted after the joint is made, so each of its ends shows 1. The loose framed body has no
    // link and is the one removed below.
    phys_world_count_links();
    EXPECT_EQ(held->constraint_count, 1);
    EXPECT_EQ(a->constraint_count, 1);
    phys_world_free_unconstrained_framed();
    EXPECT_EQ(phys_world_framed_body_count(), 1);
    EXPECT_EQ(world_->framed_bodies.live, held);
}

TEST_F(PhysWorldTest, ClearAllLeavesFramedBodies)
{
    phys_body *a = Body();
    phys_body *b = Body();
    phys_frame frame = PhysTest_Pose(0, 0, 0);
    // Nothing is linked to this framed body, so it is not a constraint that keeps it through the
    // clear.
    phys_framed_body *framed = phys_world_alloc_framed_body();
    phys_framed_body_init(framed, &frame);
    phys_world_create_point_constraint(a, b);
    phys_world_create_hinge_constraint(a, b);
    phys_world_create_vehicle_b(a, b);
    phys_world_find_or_add_pair(a, b);
    phys_world_clear_all();
    EXPECT_EQ(phys_world_body_count(), 0);
    EXPECT_EQ(phys_world_point_count(), 0);
    EXPECT_EQ(phys_world_hinge_constraint_count(), 0);
    EXPECT_EQ(phys_world_vehicle_b_count(), 0);
    EXPECT_EQ(phys_world_body_pair_count(), 0);
    // The tree root has to be reset together with the pair records, or the next lookup would walk
    // freed nodes.
    EXPECT_EQ(world_->pair_tree, nullptr);
    EXPECT_EQ(phys_world_framed_body_count(), 1);
    // The cleared records come back before new ones are carved.
    uint8_t *cursor = block_.arena.cursor;
    // Two bodies and one point constraint were in use before the clear, and the same number is
    // taken again, so the freed records suffice and the arena cursor must not move.
    Body();
    Body();
    phys_world_create_point_constraint(a, b);
    EXPECT_EQ(block_.arena.cursor, cursor);
}
