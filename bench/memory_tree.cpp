// The script memory tree against malloc/free on the same requests in the
// same order: 6,000 blocks of 4 to 63 bytes (one in eight of 4 to 203, as
// strings and vectors ask for) allocated one after the other, then freed in
// a shuffled order, which makes the tree merge buddies back up to its fresh
// layout.  One sample runs that pattern PASSES times (well over 50 ms on
// either side); the sides take turns, and the figure is the ratio of the
// median CPU times (tree / malloc).
//
//   cmake --build build --target bench_memory_tree && build/bench/bench_memory_tree
#include "bench/bench_util.h"
#include "script/script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
constexpr int INSTANCE = 1;
constexpr int REPEATS = 21;
constexpr int BLOCKS = 6000;
constexpr int PASSES = 60;
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    MT_Init(INSTANCE);

    std::mt19937 random(102);
    std::vector<int> sizes(BLOCKS);
    for (int &size : sizes)
        size = 4 + static_cast<int>(random() % (random() % 8 == 0 ? 200 : 60));
    std::vector<int> order(BLOCKS);
    for (int i = 0; i < BLOCKS; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<void *> blocks(BLOCKS);

    auto tree = [&] {
        for (int pass = 0; pass < PASSES; pass++)
        {
            for (int i = 0; i < BLOCKS; i++)
                blocks[i] = MT_AllocBlock(sizes[i], "bench", INSTANCE);
            for (int i : order)
                MT_FreeBlock(blocks[i], sizes[i], INSTANCE);
        }
    };
    auto peer = [&] {
        for (int pass = 0; pass < PASSES; pass++)
        {
            for (int i = 0; i < BLOCKS; i++)
                blocks[i] = std::malloc(static_cast<size_t>(sizes[i]));
            for (int i : order)
                std::free(blocks[i]);
        }
    };
    tree();
    peer();
    const auto [treeSeconds, peerSeconds] = Bench_MedianSecondsInTurn(REPEATS, tree, peer);

    const double operations = 2.0 * BLOCKS * PASSES;
    std::printf("memory_tree: %d blocks of 4 to 203 bytes allocated, then freed shuffled, %d passes a sample, "
                "medians of %d (CPU time)\n",
                BLOCKS, PASSES, REPEATS);
    std::printf("  MT_AllocBlock + MT_FreeBlock %.1f ns/op, malloc + free %.1f ns/op, ratio %.2f (goal <= 2)\n",
                treeSeconds / operations * 1e9, peerSeconds / operations * 1e9, treeSeconds / peerSeconds);
    return 0;
}
