// Script string list and memory tree against their standard peers, on the
// same inputs in one run: interning and looking up identifier-like texts
// against std::unordered_set<std::string>, and allocating and freeing small
// blocks from the memory tree against malloc/free.  Each figure is the median
// over several rounds; the ratio is ours divided by the peer's (below 1 is
// faster).
#include "bench/bench_util.h"
#include "script/script.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
constexpr int INSTANCE = 1;
constexpr int ROUNDS = 15;
constexpr int TEXTS = 20000;
constexpr int LOOKUPS = 200000;
constexpr int BLOCKS = 6000;

using Clock = std::chrono::steady_clock;

template <class F>
double NanosecondsPerOp(F &&work, int operations)
{
    const Clock::time_point start = Clock::now();
    work();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ns / operations;
}

void Report(const char *label, const std::vector<double> &ours, const std::vector<double> &peer, const char *peerName)
{
    const double a = Bench_Median(ours);
    const double b = Bench_Median(peer);
    std::printf("%-28s script %8.1f ns/op   %-26s %8.1f ns/op   ratio %.2f\n", label, a, peerName, b, a / b);
}

volatile uint32_t sink;
}  // namespace

int main()
{
    Scr_StringListInit(INSTANCE);

    std::mt19937 random(102);
    std::vector<std::string> texts;
    for (int i = 0; i < TEXTS; i++)
    {
        static const char *const stems[] = {"origin", "targetname", "script_noteworthy", "tag_weapon",
                                            "player", "mp_",        "callback_",         "angles",
                                            "health", "model"};
        texts.push_back(std::string(stems[random() % 10]) + "_" + std::to_string(i) + "_" +
                        std::to_string(random() % 1000));
    }
    std::vector<const char *> lookups;
    for (int i = 0; i < LOOKUPS; i++)
        lookups.push_back(texts[random() % TEXTS].c_str());

    std::vector<double> internOurs, internPeer, findOurs, findPeer, releaseOurs, releasePeer;
    std::vector<ScriptString> numbers(TEXTS);
    for (int round = 0; round < ROUNDS; round++)
    {
        internOurs.push_back(NanosecondsPerOp(
            [&] {
                for (int i = 0; i < TEXTS; i++)
                    numbers[i] = Scr_InternString(texts[i].c_str(), 0, INSTANCE);
            },
            TEXTS));
        findOurs.push_back(NanosecondsPerOp(
            [&] {
                uint32_t sum = 0;
                for (const char *text : lookups)
                    sum += Scr_FindString(text, INSTANCE);
                sink = sum;
            },
            LOOKUPS));
        releaseOurs.push_back(NanosecondsPerOp(
            [&] {
                for (int i = 0; i < TEXTS; i++)
                    Scr_StringRelease(INSTANCE, numbers[i]);
            },
            TEXTS));

        std::unordered_set<std::string> set;
        internPeer.push_back(NanosecondsPerOp(
            [&] {
                for (int i = 0; i < TEXTS; i++)
                    set.insert(texts[i]);
            },
            TEXTS));
        findPeer.push_back(NanosecondsPerOp(
            [&] {
                uint32_t sum = 0;
                for (const char *text : lookups)
                    sum += static_cast<uint32_t>(set.count(text));
                sink = sum;
            },
            LOOKUPS));
        releasePeer.push_back(NanosecondsPerOp([&] { set.clear(); }, TEXTS));
    }

    std::vector<int> sizes(BLOCKS);
    for (int &size : sizes)
        size = 4 + static_cast<int>(random() % (random() % 8 == 0 ? 200 : 60));
    std::vector<int> order(BLOCKS);
    for (int i = 0; i < BLOCKS; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<void *> blocks(BLOCKS);
    std::vector<double> allocOurs, allocPeer;
    for (int round = 0; round < ROUNDS; round++)
    {
        allocOurs.push_back(NanosecondsPerOp(
            [&] {
                for (int i = 0; i < BLOCKS; i++)
                    blocks[i] = MT_AllocBlock(sizes[i], "bench", INSTANCE);
                for (int i : order)
                    MT_FreeBlock(blocks[i], sizes[i], INSTANCE);
            },
            BLOCKS));
        allocPeer.push_back(NanosecondsPerOp(
            [&] {
                for (int i = 0; i < BLOCKS; i++)
                    blocks[i] = std::malloc(static_cast<size_t>(sizes[i]));
                for (int i : order)
                    std::free(blocks[i]);
            },
            BLOCKS));
    }

    std::printf("script strings and memory tree (%d texts, %d lookups, %d blocks, median of %d rounds)\n", TEXTS,
                LOOKUPS, BLOCKS, ROUNDS);
    Report("intern new text", internOurs, internPeer, "unordered_set insert");
    Report("find interned text", findOurs, findPeer, "unordered_set count");
    Report("release last reference", releaseOurs, releasePeer, "unordered_set clear");
    Report("allocate and free a block", allocOurs, allocPeer, "malloc and free");
    return 0;
}
