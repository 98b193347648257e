// Entity delta writing: snapshots of moving entities coded against their
// previous states with the general entity field list, beside the limit of
// writing the same bits (the delta's field widths and values) with a plain
// 64-bit word writer.
//
//   cmake --build build --target bench_entity_delta && build/bench/bench_entity_delta
#include "bench/bench_util.h"
#include "network/msg.h"
#include "network/net_fields.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int REPEATS = 15;
constexpr int ENTITIES = 512;
constexpr int FRAMES = 20;

using Word = Bench_WordWriter;

__attribute__((noinline)) void Word_Put(Word *w, uint32_t value, int bits) { Bench_WordPut(w, value, bits); }
}  // namespace

int main()
{
    MSG_InitHuffman();
    const float center[3] = {0, 0, 0};
    MSG_SetDeltaCodecState(center, 0);
    const DeltaFieldList &list = entityStateFieldLists[0];

    // FRAMES + 1 states of every entity: origins and angles move a little,
    // now and then an event.
    std::vector<std::vector<EntityNetState>> frames(FRAMES + 1, std::vector<EntityNetState>(ENTITIES));
    uint32_t seed = 5;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int e = 0; e < ENTITIES; e++)
    {
        EntityNetState &s = frames[0][e];
        std::memset(&s, 0, sizeof(s));
        s.number = e;
        s.lerp.pos.trBase[0] = static_cast<float>(next() % 4000) - 2000.0f;
        s.lerp.pos.trBase[1] = static_cast<float>(next() % 4000) - 2000.0f;
        s.lerp.pos.trBase[2] = static_cast<float>(next() % 400);
    }
    for (int f = 1; f <= FRAMES; f++)
        for (int e = 0; e < ENTITIES; e++)
        {
            EntityNetState s = frames[f - 1][e];
            if (next() % 3)
            {
                s.lerp.pos.trBase[0] += static_cast<float>(next() % 200) * 0.1f - 10.0f;
                s.lerp.pos.trBase[1] += static_cast<float>(next() % 200) * 0.1f - 10.0f;
                s.lerp.apos.trBase[1] = static_cast<float>(next() % 360);
            }
            if (next() % 10 == 0)
                s.eventSequence++;
            frames[f][e] = s;
        }

    std::vector<uint8_t> buffer(1 << 20);
    int bits = 0;
    auto write = [&] {
        bits = 0;
        for (int f = 1; f <= FRAMES; f++)
        {
            MsgBuffer msg;
            MSG_InitBuffer(&msg, buffer.data(), static_cast<int>(buffer.size()));
            MSG_ResetEntityRef(&msg);
            for (int e = 0; e < ENTITIES; e++)
                bits += MSG_WriteDeltaStruct(nullptr, &msg, 1000 + f * 50, &frames[f - 1][e], &frames[f][e], false,
                                             list.fields, list.count, ENTITY_INDEX_BITS, true);
            if (msg.overflowed)
                std::fprintf(stderr, "entity_delta: the message overflowed\n");
        }
        bench_sink = static_cast<uint32_t>(bits);
    };
    write();
    const int totalBits = bits;

    // The limit: the same number of bits in fields of the table's widths.
    std::vector<int> widths;
    for (int i = 0; i < list.count; i++)
        widths.push_back(list.fields[i].bits > 0 ? (list.fields[i].bits > 32 ? 32 : list.fields[i].bits) : 16);
    auto limit = [&] {
        Word w{buffer.data(), 0, 0};
        int left = totalBits;
        // The widths in turn: a division per field would be work that the
        // delta writer does not do.
        size_t row = 0;
        for (int i = 0; left > 0; i++, row = row + 1 == widths.size() ? 0 : row + 1)
        {
            int n = widths[row];
            if (n > left)
                n = left;
            Word_Put(&w, static_cast<uint32_t>(i) & ((1u << (n & 31)) - 1u), n);
            left -= n;
        }
        bench_sink = static_cast<uint32_t>(w.out - buffer.data());
    };

    const auto [coded, words] = Bench_MedianRunSecondsInTurn(REPEATS, 0.05, write, limit);
    const double deltas = FRAMES * ENTITIES / 1e6;
    std::printf(
        "entity_delta: %d entity deltas, %.1f bits each, medians of %d samples of at least 50 ms taken in turn (CPU time)\n",
        FRAMES * ENTITIES, static_cast<double>(totalBits) / (FRAMES * ENTITIES), REPEATS);
    std::printf("entity delta writing: %.2f M deltas/s, %.1f Mbit/s; the same bits by a word writer %.1f Mbit/s, "
                "ratio %.2f\n",
                deltas / coded, totalBits / 1e6 / coded, totalBits / 1e6 / words, coded / words);
    return 0;
}
