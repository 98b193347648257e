// The keyed record cache: lookups, pool order, recycling by age with the evict
// callback, key order, clearing, and the red-black shape under churn.
#include "universal/com_recordcache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace
{
// These tests run the keyed record cache over a small pool owned by a shared fixture and check
// which slot each call hands out. KeyCache_Init binds the cache to the first slots of the pool,
// after which keys are added, found, removed or cleared. The evict callback logs into two
// file-level vectors, which the fixture empties before each test. A recursive checker walks the
// links from the root to confirm key order, parent links, colours and black heights, and counts
// the nodes it reaches.
struct TestSlot
{
    KeyCacheNode node;
    // KeyCache_SlotStamp is handed only a node pointer and learns nothing of this struct, so the
    // order of node and stamp must stay as it is.
    int32_t stamp;
    int32_t payload;
};

// Runs parallel to the key list below: entry i of both describes the same eviction.
std::vector<KeyCacheNode *> recordCacheTest_evicted;
std::vector<uint64_t> recordCacheTest_evictedKeys;  // the key each slot held when it was evicted

void RecordCacheTest_Evict(KeyCacheNode *slot)
{
    recordCacheTest_evicted.push_back(slot);
    // The key has to be copied during the callback, because the slot carries its new key once
    // KeyCache_FindOrAdd returns. High word 1 and low word 5 give 0x100000005.
    recordCacheTest_evictedKeys.push_back(static_cast<uint64_t>(slot->keyHigh) << 32 | slot->keyLow);
}

// Checks the tree below node; returns its black height, or -1 when broken.
int RecordCacheTest_Check(const KeyCache *cache, const KeyCacheNode *node, const KeyCacheNode *parent, uint64_t low,
                          uint64_t high, int *count)
{
    // Leaves point at the cache's own nil node, not at null; an empty subtree has black height 1.
    if (node == &cache->nil)
        return 1;
    if (node->parent != parent)
        return -1;
    uint64_t key = static_cast<uint64_t>(node->keyHigh) << 32 | node->keyLow;
    if (key < low || key > high)
        return -1;
    // Reading the colours of both children needs no leaf test, since nil is a real node and was
    // found black before the walk began.
    if (node->colour == KEYCACHE_RED && (node->left->colour == KEYCACHE_RED || node->right->colour == KEYCACHE_RED))
        return -1;
    (*count)++;
    // The bounds shrink past the key itself: below key 7 the left side may hold 0 to 6 and the
    // right side 8 upward. For key 0 the subtraction would wrap to UINT64_MAX and lift the upper
    // bound, hence the special case.
    int left = RecordCacheTest_Check(cache, node->left, node, low, key == 0 ? 0 : key - 1, count);
    int right = RecordCacheTest_Check(cache, node->right, node, key + 1, high, count);
    if (left < 0 || right < 0 || left != right)
        return -1;
    // Only black nodes add height, so a lone black root returns 2: 1 from its nil children and 1
    // for itself.
    return left + (node->colour == KEYCACHE_BLACK ? 1 : 0);
}

bool RecordCacheTest_Valid(const KeyCache *cache, int *count)
{
    *count = 0;
    // The root hangs off the left link of top, which is a header and holds no key.
    const KeyCacheNode *root = cache->top.left;
    if (root != &cache->nil && root->colour != KEYCACHE_BLACK)
        return false;
    if (cache->nil.colour != KEYCACHE_BLACK || cache->nil.parent != &cache->top)
        return false;
    // An empty tree yields 1 and passes; a broken one yields -1, and the count is then only
    // partial.
    return RecordCacheTest_Check(cache, root, &cache->top, 0, UINT64_MAX, count) > 0;
}

class RecordCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        recordCacheTest_evicted.clear();
        recordCacheTest_evictedKeys.clear();
    }

    TestSlot pool_[64]{};
    KeyCache cache_{};
};
}  // namespace

TEST_F(RecordCacheTest, SameKeyGivesSameSlotAndPoolOrder)
{
    KeyCache_Init(&cache_, pool_, sizeof(TestSlot), 4, 10, RecordCacheTest_Evict);
    KeyCacheNode *first = KeyCache_FindOrAdd(&cache_, 1, 0);
    EXPECT_EQ(first, &pool_[0].node);
    EXPECT_EQ(cache_.taken, 1);
    // Reset by hand, so that the next check shows whether a plain hit sets it again.
    cache_.taken = 0;
    EXPECT_EQ(KeyCache_FindOrAdd(&cache_, 1, 0), first);
    EXPECT_EQ(cache_.taken, 0);
    EXPECT_EQ(cache_.usedCount, 1);
    EXPECT_EQ(KeyCache_FindOrAdd(&cache_, 2, 0), &pool_[1].node);
    EXPECT_EQ(cache_.usedCount, 2);
}

TEST_F(RecordCacheTest, FullPoolRecyclesOnlyOldEnoughSlots)
{
    KeyCache_Init(&cache_, pool_, sizeof(TestSlot), 2, 10, RecordCacheTest_Evict);
    cache_.now = 100;
    KeyCacheNode *a = KeyCache_FindOrAdd(&cache_, 1, 0);
    *KeyCache_SlotStamp(a) = 100;
    KeyCacheNode *b = KeyCache_FindOrAdd(&cache_, 2, 0);
    *KeyCache_SlotStamp(b) = 105;

    cache_.now = 109;
    // At 109 the slots are 9 and 4 old, both short of the minimum age of 10. The refusal must
    // leave both keys findable.
    EXPECT_EQ(KeyCache_FindOrAdd(&cache_, 3, 0), nullptr);
    EXPECT_TRUE(recordCacheTest_evicted.empty());
    EXPECT_EQ(KeyCache_Find(&cache_, 1, 0), a);
    EXPECT_EQ(KeyCache_Find(&cache_, 2, 0), b);

    cache_.now = 110;  // a is now 10 old
    KeyCacheNode *c = KeyCache_FindOrAdd(&cache_, 3, 0);
    EXPECT_EQ(c, a);
    ASSERT_EQ(recordCacheTest_evicted.size(), 1u);
    EXPECT_EQ(recordCacheTest_evicted[0], a);
    EXPECT_EQ(KeyCache_Find(&cache_, 1, 0), nullptr);
    EXPECT_EQ(KeyCache_Find(&cache_, 3, 0), c);
    EXPECT_EQ(KeyCache_Find(&cache_, 2, 0), b);
    int count;
    EXPECT_TRUE(RecordCacheTest_Valid(&cache_, &count));
    EXPECT_EQ(count, 2);
}

TEST_F(RecordCacheTest, HighWordOrdersFirst)
{
    KeyCache_Init(&cache_, pool_, sizeof(TestSlot), 8, 0, nullptr);
    KeyCache_FindOrAdd(&cache_, 5, 1);
    KeyCache_FindOrAdd(&cache_, 7, 0);
    KeyCache_FindOrAdd(&cache_, 0xFFFFFFFFu, 0);
    // In-order walk: the leftmost node is the smallest key.
    const KeyCacheNode *node = cache_.top.left;
    while (node->left != &cache_.nil)
        node = node->left;
    // As 64-bit numbers the keys are 0x100000005, 7 and 0xFFFFFFFF, so 7 is leftmost although 5 is
    // the smallest low word.
    EXPECT_EQ(node->keyLow, 7u);
    EXPECT_EQ(node->keyHigh, 0u);
    node = cache_.top.left;
    while (node->right != &cache_.nil)
        node = node->right;
    EXPECT_EQ(node->keyLow, 5u);
    EXPECT_EQ(node->keyHigh, 1u);
}

TEST_F(RecordCacheTest, ClearForgetsKeysAndOldSlotsRecycleSafely)
{
    KeyCache_Init(&cache_, pool_, sizeof(TestSlot), 3, 0, RecordCacheTest_Evict);
    KeyCache_FindOrAdd(&cache_, 1, 0);
    KeyCache_FindOrAdd(&cache_, 2, 0);
    KeyCache_Clear(&cache_);
    EXPECT_EQ(KeyCache_Find(&cache_, 1, 0), nullptr);
    EXPECT_EQ(KeyCache_Find(&cache_, 2, 0), nullptr);
    // A fresh slot while the pool has one, then the slots from before the
    // clear are recycled without being unlinked a second time.
    EXPECT_EQ(KeyCache_FindOrAdd(&cache_, 10, 0), &pool_[2].node);
    EXPECT_EQ(KeyCache_FindOrAdd(&cache_, 11, 0), &pool_[0].node);
    // The cursor stays on the recycled slot, which is old enough again (the
    // minimum age is 0): it now leaves the tree properly.
    EXPECT_EQ(KeyCache_FindOrAdd(&cache_, 12, 0), &pool_[0].node);
    EXPECT_EQ(KeyCache_Find(&cache_, 11, 0), nullptr);
    // One eviction was for key 11, which took over a slot from before the clear, and one for key
    // 12. The callback therefore runs for cleared slots too.
    EXPECT_EQ(recordCacheTest_evicted.size(), 2u);
    int count;
    EXPECT_TRUE(RecordCacheTest_Valid(&cache_, &count));
    EXPECT_EQ(count, 2);
    EXPECT_NE(KeyCache_Find(&cache_, 10, 0), nullptr);
}

TEST_F(RecordCacheTest, ChurnKeepsRedBlackShapeAndMatchesAMap)
{
    // The loop draws from 200 * 3 = 600 keys for 48 slots, so the pool fills and recycling goes on
    // throughout.
    constexpr int capacity = 48;
    KeyCache_Init(&cache_, pool_, sizeof(TestSlot), capacity, 0, RecordCacheTest_Evict);
    // A fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 random(1234);
    std::map<uint64_t, KeyCacheNode *> reference;
    for (int round = 0; round < 4000; round++)
    {
        uint32_t low = random() % 200;
        uint32_t high = random() % 3;
        uint64_t key = static_cast<uint64_t>(high) << 32 | low;
        recordCacheTest_evicted.clear();
        recordCacheTest_evictedKeys.clear();
        KeyCacheNode *slot = KeyCache_FindOrAdd(&cache_, low, high);
        ASSERT_NE(slot, nullptr);
        for (size_t i = 0; i < recordCacheTest_evicted.size(); i++)
        {
            // A slot the owner removed earlier may still carry a key that
            // now lives in another slot.
            auto entry = reference.find(recordCacheTest_evictedKeys[i]);
            if (entry != reference.end() && entry->second == recordCacheTest_evicted[i])
                reference.erase(entry);
        }
        auto found = reference.find(key);
        if (found != reference.end())
        {
            // Evictions were applied to the map first, so a key still present here must be a hit
            // on its old slot.
            ASSERT_EQ(found->second, slot);
        }
        reference[key] = slot;
        if (round % 7 == 0 && !reference.empty())
        {
            // The owner may also drop a record itself.
            auto victim = reference.begin();
            std::advance(victim, static_cast<long>(random() % reference.size()));
            // The iterator supplies the slot, so the map entry can be erased only after this call.
            KeyCache_Remove(&cache_, victim->second);
            reference.erase(victim);
        }
        int count;
        ASSERT_TRUE(RecordCacheTest_Valid(&cache_, &count)) << "round " << round;
        ASSERT_EQ(count, static_cast<int>(reference.size()));
    }
    for (const auto &[key, slot] : reference)
        EXPECT_EQ(KeyCache_Find(&cache_, static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)), slot);
}

TEST_F(RecordCacheTest, InsertWithoutFindOrAddHasNoNodeSourceCache)
{
    KeyCache_Init(&cache_, pool_, sizeof(TestSlot), 4, 0, nullptr);
    // Four slots are free, yet a direct insert returns null and leaves the used count at 0.
    EXPECT_EQ(KeyCache_Insert(&cache_, 1, 0), nullptr);
    EXPECT_EQ(cache_.usedCount, 0);
}
