// Body pairs: lookup in either order, and an AVL tree that stays balanced
// and ordered through insertions and removals.
#include "tests/physics/phys_test_world.h"

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// Height of a subtree, checking balances and key order on the way.
int PairTreeHeight(const phys_body_pair *node, uint64_t *previous, int *count, bool *ok)
{
    // An empty subtree has height 0 and adds nothing to the count, so a null root passes as
    // ordered and balanced.
    if (!node)
        return 0;
    int left = PairTreeHeight(node->left, previous, count, ok);
    // key_low fills the upper 32 bits, so keys compare by key_low first and key_high breaks ties.
    uint64_t key = (static_cast<uint64_t>(node->key_low) << 32) | node->key_high;
    // The walk is in order (left, node, right), so each key must exceed the one before it; a
    // duplicate fails too. The count test exempts the first node, which has no predecessor.
    if (*count > 0 && key <= *previous)
        *ok = false;
    *previous = key;
    ++*count;
    int right = PairTreeHeight(node->right, previous, count, ok);
    // The balance is right height minus left: 0 for a leaf, 1 for a node with a lone right leaf.
    // Heights are recomputed here, so a stale balance fails even when it lies within -1 to 1.
    if (node->balance != right - left || node->balance < -1 || node->balance > 1)
        *ok = false;
    return 1 + std::max(left, right);
}

struct TreeShape
{
    int height;
    int count;
    bool ok;
};

TreeShape CheckTree(const phys_world *world)
{
    uint64_t previous = 0;
    TreeShape shape = {0, 0, true};
    shape.height = PairTreeHeight(world->pair_tree, &previous, &shape.count, &shape.ok);
    return shape;
}

// Body addresses for keys only: pairs never read their bodies here.
phys_body *FakeBody(uintptr_t n) { return reinterpret_cast<phys_body *>(0x1000 + 16 * n); }
}  // namespace

TEST_F(PhysWorldTest, PairsAreFoundInEitherOrder)
{
    phys_body *a = Body();
    phys_body *b = Body();
    phys_body_pair *pair = phys_world_find_or_add_pair(b, a);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(phys_world_find_or_add_pair(a, b), pair);
    EXPECT_EQ(phys_world_find_pair(a, b), pair);
    // The pair keeps the bodies in the order of the call that made it, while its key is ordered
    // low before high; that is why both argument orders reach the same record.
    EXPECT_EQ(pair->body_a, b);
    EXPECT_EQ(pair->body_b, a);
    EXPECT_EQ(pair->manifolds, nullptr);
    EXPECT_EQ(pair->kind, 0);
    EXPECT_LT(pair->key_low, pair->key_high);
    EXPECT_EQ(phys_world_body_pair_count(), 1);
    phys_world_free_pair(pair);
    EXPECT_EQ(phys_world_find_pair(a, b), nullptr);
    phys_world_free_pair(nullptr);
}

TEST_F(PhysWorldTest, PairTreeStaysBalancedInIncreasingOrder)
{
    // For 2304 nodes the bound below gives 1.44 x log2(2306) - 0.328, about 15.8, hence at most 15
    // levels. Without rebalancing, keys added in rising order would form a chain 2304 deep.
    const int count = 2304;
    for (int i = 0; i < count; i++)
        ASSERT_NE(phys_world_find_or_add_pair(FakeBody(0), FakeBody(i + 1)), nullptr) << i;
    TreeShape shape = CheckTree(world_);
    EXPECT_TRUE(shape.ok);
    EXPECT_EQ(shape.count, count);
    // AVL bound: 1.44 log2(n + 2) - 0.328.
    EXPECT_LE(shape.height, 15);
    for (int i = 0; i < count; i++)
        EXPECT_NE(phys_world_find_pair(FakeBody(i + 1), FakeBody(0)), nullptr);
}

TEST_F(PhysWorldTest, PairTreeRemovalKeepsOrderAndBalance)
{
    std::vector<phys_body_pair *> pairs;
    std::mt19937 random(52);
    std::vector<int> keys(600);
    for (int i = 0; i < 600; i++)
        keys[i] = i;
    std::shuffle(keys.begin(), keys.end(), random);
    // The second number differs for every key, so all 600 pairs are distinct, and its range 1000
    // to 1599 never meets 0 to 36, so no body is paired with itself. First bodies repeat, which
    // makes many keys differ in one half only.
    for (int key : keys)
        pairs.push_back(phys_world_find_or_add_pair(FakeBody(key % 37), FakeBody(1000 + key)));
    std::shuffle(pairs.begin(), pairs.end(), random);
    // The root always has two children here: removing it takes its successor.
    phys_body_pair *root = world_->pair_tree;
    ASSERT_TRUE(root->left && root->right);
    phys_world_free_pair(root);
    // The root is already freed, so it must leave the list or the loop below would free it a
    // second time.
    pairs.erase(std::find(pairs.begin(), pairs.end(), root));
    TreeShape shape = CheckTree(world_);
    EXPECT_TRUE(shape.ok);
    EXPECT_EQ(shape.count, 599);
    for (size_t i = 0; i < pairs.size(); i++)
    {
        phys_world_free_pair(pairs[i]);
        if (i % 50 == 0)
        {
            shape = CheckTree(world_);
            ASSERT_TRUE(shape.ok) << i;
            // The vector keeps its 599 entries while the tree shrinks: after the first removal (i
            // = 0) 598 nodes remain.
            ASSERT_EQ(shape.count, static_cast<int>(pairs.size() - i - 1));
        }
    }
    EXPECT_EQ(world_->pair_tree, nullptr);
    EXPECT_EQ(phys_world_body_pair_count(), 0);
}

TEST_F(PhysWorldTest, AnExhaustedPoolLeavesTheTreeUnchanged)
{
    phys_world_params params;
    phys_world_params_init(&params);
    params.max_body_pairs = 3;
    Create(params);
    int made = 0;
    while (phys_world_find_or_add_pair(FakeBody(0), FakeBody(made + 1)))
        made++;
    // The pool may hold more than the 3 pairs asked for, so the rest of the test goes by the
    // number really made.
    EXPECT_GE(made, 3);
    phys_body_pair *root = world_->pair_tree;
    // The loop ended on this same key, so the call asks again for a pair that is not in the tree
    // and must fail without linking anything.
    EXPECT_EQ(phys_world_find_or_add_pair(FakeBody(0), FakeBody(made + 1)), nullptr);
    EXPECT_EQ(world_->pair_tree, root);
    EXPECT_EQ(CheckTree(world_).count, made);
}
