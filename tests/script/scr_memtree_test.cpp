/*
 * Exercises the script memory tree as a buddy allocator: a request is rounded up to a power of two
 * of 12-byte nodes, larger free blocks are split for smaller requests, and freed buddies merge
 * again. Every test starts from the bare tree that the fixture sets up. A few requests have their
 * exact indexes pinned; long random runs are then judged by a map of owned nodes, by a recorded
 * hash and, step by step, by a plain model on sets. Freeing takes the size as well as the index,
 * so the tests keep both for each live block. The last test covers requests that cannot be met.
 */
#include "tests/script/scr_test_support.h"

#include "tests/support/error_capture.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace
{
class MemTreeTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The string list and the interpreter start state took blocks; start
        // from a bare tree.
        MT_Init(inst);
    }

    // Builds the text MT_PrintFreeBuckets must give for a fresh tree: one free block in each of
    // the classes 0 to 15 and none in class 16. For k = 3 the line reads "3 subtree has 1 * 8 = 8
    // free buckets".
    static std::string FreshDump()
    {
        std::string text = "********************************\n";
        for (int k = 0; k < 17; k++)
        {
            // A block of class 16 would be all 65536 nodes, node 0 included. Node 0 stands for
            // null and is not handed out, so this class stays empty.
            const int count = k < 16 ? 1 : 0;
            text += std::to_string(k) + " subtree has " + std::to_string(count) + " * " + std::to_string(1 << k) +
                    " = " + std::to_string(count << k) + " free buckets\n";
        }
        for (int i = 0; i < 3; i++)
            text += "********************************\n";
        return text;
    }

    // A fresh tree has the block at 1 << k as the only one of class k. Together these blocks hold
    // 1 + 2 + 4 + ... + 32768 = 65535 nodes, which is every node but 0, so the test also finds any
    // block that was lost or left unmerged.
    static bool IsFresh()
    {
        for (int k = 0; k < 16; k++)
            if (scr_memTree[inst].head[k] != (1u << k) || MT_CountSubtreeNodes(inst, scr_memTree[inst].head[k]) != 1)
                return false;
        return scr_memTree[inst].head[16] == 0;
    }
};

TEST_F(MemTreeTest, FreshTreeHasOneBlockPerClassAndPrintsIt)
{
    EXPECT_TRUE(IsFresh());
    EXPECT_EQ(ScrTest_Prints([] { MT_PrintFreeBuckets(inst); }), FreshDump());
}

TEST_F(MemTreeTest, PrioritiesFavourLowAndRoundIndexes)
{
    // The free block of the highest priority is the head of its class and is handed out first.
    // Among small indexes the rounder one wins over the lower one: 8 ranks above 4, 4 above 2, and
    // 1 above 3.
    const struct
    {
        uint32_t index;
        uint32_t priority;
    } cases[] = {{32768, 65535}, {8, 65523}, {4, 65522}, {2, 65521}, {1, 65520}, {3, 65519}, {65535, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(MT_Priority(c.index), c.priority) << c.index;
}

TEST_F(MemTreeTest, SizeClassesAndSplitting)
{
    // The sizes sit on both sides of the class borders. 48 bytes are 4 nodes and class 2, while 49
    // need 5 nodes and go to class 3 with 8; 65535 bytes need 5462 nodes and go to class 13 with
    // 8192.
    const struct
    {
        int size;
        int sizeClass;
    } classes[] = {{0, 0},  {1, 0},  {12, 0}, {13, 1},   {24, 1},   {25, 2},
                   {48, 2}, {49, 3}, {96, 3}, {3072, 8}, {3073, 9}, {65535, 13}};
    for (const auto &c : classes)
        EXPECT_EQ(MT_GetSize(inst, c.size), c.sizeClass) << c.size;

    // Class 0 gives its only block, 1, and class 1 gives 2. The third request finds class 1 empty,
    // which is what forces the split.
    EXPECT_EQ(MT_AllocIndex(inst, 12), 1);
    EXPECT_EQ(MT_AllocIndex(inst, 24), 2);
    EXPECT_EQ(MT_AllocIndex(inst, 13), 4);  // block 4..7 split: 6 goes to class 1
    EXPECT_EQ(scr_memTree[inst].head[1], 6);
    // The half left over by the split serves this request, so no further block is cut.
    EXPECT_EQ(MT_AllocIndex(inst, 20), 6);

    MT_Init(inst);
    EXPECT_EQ(MT_AllocIndex(inst, 65535), 8192);
    // The sizes 13 and 24 both take two nodes, so they share a block size. 12 takes one node and
    // 13 takes two, so these do not.
    EXPECT_TRUE(MT_SizeFitsBlock(inst, 13, 24));
    EXPECT_FALSE(MT_SizeFitsBlock(inst, 12, 13));
}

TEST_F(MemTreeTest, FreeingEverythingInAnyOrderRestoresTheFreshTree)
{
    std::mt19937 random(20);
    for (int round = 0; round < 4; round++)
    {
        struct Block
        {
            uint32_t index;
            int size;
        };
        std::vector<Block> blocks;
        // One byte per node, 1 while a live block covers it. This finds overlapping blocks without
        // relying on what the allocator reports.
        std::vector<uint8_t> owner(MT_NODE_COUNT, 0);
        for (int i = 0; i < 3000; i++)
        {
            // One request in ten goes up to 3000 bytes and the others stay at 60 or less, so large
            // blocks keep being split among many small ones.
            const int size = 1 + static_cast<int>(random() % (i % 10 == 0 ? 3000 : 60));
            const uint32_t index = MT_AllocIndex(inst, size);
            ASSERT_NE(index, 0u);
            // The nodes the block really covers, not those asked for: 25 bytes need 3 nodes but
            // occupy 4.
            const uint32_t nodes = 1u << MT_GetSize(inst, size);
            ASSERT_EQ(index % nodes, 0u) << "a block starts at a multiple of its size";
            for (uint32_t n = index; n < index + nodes; n++)
            {
                ASSERT_EQ(owner[n], 0) << "blocks overlap at node " << n;
                owner[n] = 1;
            }
            blocks.push_back({index, size});
            // Free some blocks along the way too.
            if (random() % 3 == 0)
            {
                const size_t pick = random() % blocks.size();
                const uint32_t freedNodes = 1u << MT_GetSize(inst, blocks[pick].size);
                // The marks have to go before the next allocation, which may rightly return these
                // same nodes.
                for (uint32_t n = blocks[pick].index; n < blocks[pick].index + freedNodes; n++)
                    owner[n] = 0;
                MT_FreeIndex(inst, blocks[pick].index, blocks[pick].size);
                blocks.erase(blocks.begin() + static_cast<long>(pick));
            }
        }
        // The remaining blocks go back in an order unrelated to that of their allocation, so
        // merging must not depend on which buddy is freed first.
        std::shuffle(blocks.begin(), blocks.end(), random);
        for (const Block &b : blocks)
            MT_FreeIndex(inst, b.index, b.size);
        EXPECT_TRUE(IsFresh()) << "round " << round;
    }
    // Node 1 never merges: its buddy is the null node.
    EXPECT_EQ(MT_AllocIndex(inst, 1), 1);
    MT_FreeIndex(inst, 1, 1);
    EXPECT_EQ(scr_memTree[inst].head[0], 1);
    EXPECT_TRUE(IsFresh());
}

// The blocks handed out over a long mixed run of allocations and frees, and
// the class heads along the way, folded into one number.  The expected value
// was recorded with the tree walked node by node, before the classes were
// kept as bits: the two hand out the same blocks in the same order.
TEST_F(MemTreeTest, ALongRunHandsOutTheSameBlocksAsTheTreeWalk)
{
    // The seed, the number of draws and their order are all part of the recorded value. An extra
    // call of random anywhere in the loop changes the whole run and with it the hash.
    std::mt19937 random(101);
    struct Block
    {
        uint32_t index;
        int size;
    };
    std::vector<Block> live;
    uint32_t hash = 2166136261u;
    // Each value is mixed in and the sum then multiplied, so the same indexes in another order
    // give another result.
    auto fold = [&hash](uint32_t v) { hash = (hash ^ v) * 16777619u; };
    for (int step = 0; step < 40000; step++)
    {
        if (live.empty() || random() % 100 < 55)
        {
            const uint32_t pick = random() % 3;
            const int size = 1 + static_cast<int>(random() % (pick == 0 ? 60 : pick == 1 ? 300 : 3000));
            const uint32_t index = MT_AllocIndex(inst, size);
            ASSERT_NE(index, 0u) << step;
            fold(index);
            live.push_back({index, size});
        }
        else
        {
            const size_t pick = random() % live.size();
            MT_FreeIndex(inst, live[pick].index, live[pick].size);
            // The last block fills the gap. This decides which block later picks meet, so another
            // way of removing it would change the hash too.
            live[pick] = live.back();
            live.pop_back();
        }
        if (step % 1000 == 0)
            for (uint16_t head : scr_memTree[inst].head)
                fold(head);
        // Keeps the run from filling the tree: at most 251 blocks are live, and even at 3000
        // bytes, or 256 nodes each, they cover 64256 of the 65535 nodes.
        if (live.size() > 250)
        {
            for (const Block &b : live)
                MT_FreeIndex(inst, b.index, b.size);
            live.clear();
        }
    }
    EXPECT_EQ(hash, 773465316u);
}

// The allocator as its rules read, on plain sets: each class's free blocks,
// the head the one of the highest priority, splitting and merging.
struct ReferenceTree
{
    // The set at k holds the first nodes of the free blocks of 1 << k nodes. The set at 16 stays
    // empty, because the last merge would need node 0.
    std::set<uint32_t> free[17];

    ReferenceTree()
    {
        for (int k = 0; k < 16; k++)
            free[k].insert(1u << k);
    }
    // With m = 65536 - x the result is m, less its number of set bits, plus its lowest set bit.
    // For x = 8, m is 65528 with 13 bits set and lowest bit 8: 65528 - 13 + 8 = 65523. The index
    // must stay below 65536, since an m of 0 has no set bit at which the first loop could stop.
    static uint32_t Priority(uint32_t x)
    {
        const uint32_t m = 65536 - x;
        uint32_t tz = 0;
        while (!((m >> tz) & 1))
            tz++;
        uint32_t pop = 0;
        for (int b = 0; b < 16; b++)
            pop += (m >> b) & 1;
        return m - pop + (1u << tz);
    }
    // Rounds up to whole nodes and then to a power of two: 25 bytes are 3 nodes and give class 2.
    // A size of 0 ends in class 0, like a size of 1.
    static int ClassOf(int size)
    {
        const int nodes = (size + 11) / 12;
        int k = 0;
        while ((1 << k) < nodes)
            k++;
        return k;
    }
    // Gives 0 for an empty class, which is unambiguous because no block starts at node 0.
    uint32_t Head(int k) const
    {
        uint32_t head = 0;
        for (uint32_t x : free[k])
            if (!head || Priority(x) > Priority(head))
                head = x;
        return head;
    }
    // Takes the head of the smallest class that has a block and returns the lower part. If a
    // request for class 0 gets block 4 of class 2, then 6 goes to class 1, 5 to class 0, and 4 is
    // returned. 0 means that no class had room.
    uint32_t Alloc(int size)
    {
        const int wanted = ClassOf(size);
        int k = wanted;
        while (k < 17 && free[k].empty())
            k++;
        if (k == 17)
            return 0;
        const uint32_t block = Head(k);
        free[k].erase(block);
        while (k > wanted)
        {
            k--;
            free[k].insert(block + (1u << k));
        }
        return block;
    }
    // Merges upward for as long as the buddy is free. If 5 is freed while 4 is free in class 0 and
    // 6 in class 1, then 5 and 4 become block 4 of two nodes, and that joins 6 to become block 4
    // of four.
    void Free(uint32_t x, int size)
    {
        int k = ClassOf(size);
        while (k < 16)
        {
            const uint32_t buddy = x ^ (1u << k);
            // A buddy of 0 is the null node, so a block whose index is exactly 1 << k stays as it
            // is.
            if (!buddy || !free[k].count(buddy))
                break;
            free[k].erase(buddy);
            // Clearing the bit gives the lower of the two starts, whichever of them was being
            // freed.
            x &= ~(1u << k);
            k++;
        }
        free[k].insert(x);
    }
};

// Random runs against the reference, every block handed out and every head
// compared after each step: small blocks by the thousand (classes with many
// free blocks side by side), mixed sizes up to the largest, frees in any
// order, and everything freed now and then.
TEST_F(MemTreeTest, BlocksAndHeadsFollowTheRulesOverRandomRuns)
{
    std::mt19937 random(7);
    ReferenceTree reference;
    struct Block
    {
        uint32_t index;
        int size;
    };
    std::vector<Block> live;
    // The heads are compared on every call. The number of blocks per class is compared only when
    // asked for, which the main loop does at every 500th step.
    auto checkHeads = [&](int step, bool counts) {
        for (int k = 0; k < 17; k++)
        {
            ASSERT_EQ(scr_memTree[inst].head[k], reference.Head(k)) << "class " << k << " step " << step;
            if (counts)
            {
                ASSERT_EQ(MT_CountSubtreeNodes(inst, scr_memTree[inst].head[k]),
                          static_cast<int>(reference.free[k].size()))
                    << "class " << k << " step " << step;
            }
        }
    };
    for (int step = 0; step < 24000; step++)
    {
        const int phase = step / 4000;  // 0, 2, 4: small blocks; 1, 3, 5: mixed
        // The phases with small blocks let 3000 of them live at once, the mixed ones only 100,
        // which leaves room for the large requests.
        const int limit = phase % 2 ? 100 : 3000;
        if (live.size() < static_cast<size_t>(limit) && (live.empty() || random() % 100 < 60))
        {
            const uint32_t pick = random() % 64;
            int size = 1 + static_cast<int>(random() % 24);
            if (phase % 2)
                size = pick == 0 ? 1 + static_cast<int>(random() % 65535) : 1 + static_cast<int>(random() % 2000);
            // The model goes first: if the tree were full, the 0 it returns would stop the test
            // here, before the real allocator is asked and raises its error.
            const uint32_t expected = reference.Alloc(size);
            ASSERT_NE(expected, 0u) << "the run is meant to stay within the tree";
            ASSERT_EQ(MT_AllocIndex(inst, size), expected) << "step " << step;
            live.push_back({expected, size});
        }
        else if (!live.empty())
        {
            const size_t pick = random() % live.size();
            reference.Free(live[pick].index, live[pick].size);
            MT_FreeIndex(inst, live[pick].index, live[pick].size);
            live[pick] = live.back();
            live.pop_back();
        }
        checkHeads(step, step % 500 == 0);
        // True at steps 3999, 7999 and so on, the last of each phase. Everything is freed in
        // shuffled order, so each phase begins with a fresh tree.
        if (step % 4000 == 3999)
        {
            std::shuffle(live.begin(), live.end(), random);
            for (const Block &b : live)
            {
                reference.Free(b.index, b.size);
                MT_FreeIndex(inst, b.index, b.size);
                checkHeads(step, false);
            }
            live.clear();
            EXPECT_TRUE(IsFresh()) << "step " << step;
        }
    }
}

TEST_F(MemTreeTest, OversizedAndExhaustedRequestsReportAndRaise)
{
    std::string error;
    // The two captures are nested because the request both prints a report and raises an error.
    // The printed dump is that of a fresh tree, so the refused request has taken nothing from it.
    const std::string printed =
        ScrTest_Prints([&] { error = ScrTest_RuntimeError([] { MT_AllocIndex(inst, 65536); }); });
    EXPECT_EQ(error, "failed memory allocation for script usage");
    EXPECT_EQ(printed, FreshDump() +
                           "MT_GetSize: max allocation exceeded: failed memory allocation of 65536 bytes for script "
                           "usage\n");

    // Seven blocks of class 13 fit (8192, then the halves of 16384 and 32768).
    for (int i = 0; i < 7; i++)
        ASSERT_NE(MT_AllocIndex(inst, 65535), 0);
    // Only the nodes 1 to 8191 are still free, and they hold no block of 8192, so the eighth
    // request fails although its size is allowed.
    std::string second;
    const std::string report =
        ScrTest_Prints([&] { second = ScrTest_RuntimeError([] { MT_AllocIndex(inst, 65535); }); });
    EXPECT_EQ(second, "failed memory allocation for script usage");
    // Searched for and not compared whole, since the dump printed with it is no longer that of a
    // fresh tree.
    EXPECT_NE(report.find("MT_AllocIndex: failed memory allocation of 65535 bytes for script usage\n"),
              std::string::npos);

    // While errors are only recorded (a load pass, a notify) there is no
    // run to end: the map ends.
    scr_instance[inst].recordOnly = 1;
    CapturedError dropped;
    ScrTest_Prints([&] { dropped = Test_CaptureError([] { MT_AllocIndex(inst, 65535); }); });
    EXPECT_EQ(dropped.level, ERR_DROP);
    EXPECT_EQ(dropped.message, "failed memory allocation for script usage");
    // The test does not reset the flag itself: the failed allocation has put it back to 0 on its
    // way out.
    EXPECT_EQ(scr_instance[inst].recordOnly, 0);
}
}  // namespace
