// Body pairs: one record per pair of bodies in contact, kept in an AVL tree
// keyed by the two body addresses (the lower first) and in the world's list.
#include "physics/phys_local.h"

namespace
{
// Sorted so that low is never above high: bodies at 0x2000 and 0x1000 give {0x1000, 0x2000}
// whichever comes first.
struct phys_pair_key
{
    uint32_t low;
    uint32_t high;
};

phys_pair_key Phys_PairKey(const phys_body *a, const phys_body *b)
{
    uint32_t x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
    uint32_t y = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
    return x < y ? phys_pair_key{x, y} : phys_pair_key{y, x};
}

// Compares rather than subtracts, since the difference of two unsigned keys may not fit an int.
int Phys_ComparePair(const phys_body_pair *node, const phys_pair_key &key)
{
    if (key.low != node->key_low)
        return key.low < node->key_low ? -1 : 1;
    if (key.high != node->key_high)
        return key.high < node->key_high ? -1 : 1;
    return 0;
}
}  // namespace

phys_body_pair *phys_world_find_pair(phys_body *a, phys_body *b)
{
    return phys_avl_find(phys_world_singleton->pair_tree, Phys_PairKey(a, b), Phys_ComparePair);
}

phys_body_pair *phys_world_find_or_add_pair(phys_body *a, phys_body *b)
{
    phys_world *world = phys_world_singleton;
    phys_pair_key key = Phys_PairKey(a, b);
    phys_body_pair *pair = phys_avl_find(world->pair_tree, key, Phys_ComparePair);
    if (pair)
        return pair;
    pair = phys_pool_take<phys_body_pair>(&world->body_pairs, 4);
    if (!pair)
        return nullptr;
    // The record keeps the caller's order of bodies, not the sorted one; Manifold_Match turns its
    // manifolds to suit it.
    pair->body_a = a;
    pair->body_b = b;
    pair->island_next = nullptr;
    pair->manifolds = nullptr;
    pair->manifolds_previous = nullptr;
    pair->kind = 0;
    pair->key_low = key.low;
    pair->key_high = key.high;
    // A pair the tree refuses goes back to the pool, so no live record is out of reach of
    // phys_world_find_pair.
    if (!phys_avl_insert(&world->pair_tree, pair, key, Phys_ComparePair))
    {
        phys_pool_return(&world->body_pairs, pair);
        return nullptr;
    }
    return pair;
}

void phys_world_pair_tree_remove(phys_body_pair *pair)
{
    phys_avl_remove(&phys_world_singleton->pair_tree, pair, phys_pair_key{pair->key_low, pair->key_high},
                    Phys_ComparePair);
}

void phys_world_free_pair(phys_body_pair *pair)
{
    if (!pair)
        return;
    // The tree comes first, since the removal reads the key out of the record.
    phys_world_pair_tree_remove(pair);
    phys_pool_return(&phys_world_singleton->body_pairs, pair);
}
