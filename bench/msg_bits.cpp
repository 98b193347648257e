// MSG_PutBits / MSG_GetBits against a plain 64-bit-word bit writer and reader
// kept here.  A message of bits only is one LSB-first bit stream, so both
// give the same bytes; that is checked before anything is timed.  The sides
// take turns, PASSES messages of 2^20 fields a sample (over 50 ms each), and
// the figures are ratios of the median CPU times.
//
//   cmake --build build --target bench_msg_bits && build/bench/bench_msg_bits
#include "bench/bench_util.h"
#include "network/msg.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int REPEATS = 21;
constexpr int FIELD_COUNT = 1 << 20;
constexpr int PASSES = 8;

struct Field
{
    int32_t value;
    int bits;
};

// Field widths as entity deltas use them: many flags and small fields.
std::vector<Field> Fields()
{
    static const int widths[] = {1, 1, 2, 5, 8, 10, 1, 16, 3, 32, 1, 7, 24, 4, 1, 12};
    std::vector<Field> fields(FIELD_COUNT);
    uint32_t seed = 99;
    for (int i = 0; i < FIELD_COUNT; i++)
    {
        seed = seed * 1664525u + 1013904223u;
        int bits = widths[i & 15];
        uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
        fields[i] = {static_cast<int32_t>(seed & mask), bits};
    }
    return fields;
}

// The peer is called once per field, out of line, as the engine is.  The
// engine's functions live in another file and take their arguments on the
// stack, as the platform's calling convention has it; the compiler may give a
// function private to this file register arguments and a lighter call
// instead.  The peer measured against the goal keeps the standard convention
// ("noipa"); the same peer with the compiler's private call is shown beside it.
using PeerWriter = Bench_WordWriter;

__attribute__((noipa)) void Peer_PutBits(PeerWriter *w, uint32_t value, int bits) { Bench_WordPut(w, value, bits); }
__attribute__((noinline)) void Peer_PutBitsPrivate(PeerWriter *w, uint32_t value, int bits)
{
    Bench_WordPut(w, value, bits);
}

template <void (*Put)(PeerWriter *, uint32_t, int)>
int Peer_Write(const std::vector<Field> &fields, uint8_t *out)
{
    PeerWriter w{out, 0, 0};
    for (const Field &f : fields)
        Put(&w, static_cast<uint32_t>(f.value), f.bits);
    for (; w.count > 0; w.count -= 8, w.word >>= 8)
        *w.out++ = static_cast<uint8_t>(w.word);
    return static_cast<int>(w.out - out);
}

struct PeerReader
{
    const uint8_t *in;
    int length;
    int next;
    uint64_t word;
    int count;
};

inline __attribute__((always_inline)) uint32_t Peer_GetBitsBody(PeerReader *r, int bits)
{
    if (r->count < bits)
    {
        if (r->next + 4 <= r->length)
        {
            uint32_t more;
            std::memcpy(&more, r->in + r->next, 4);
            r->word |= static_cast<uint64_t>(more) << r->count;
            r->next += 4;
            r->count += 32;
        }
        else
            while (r->count < bits && r->next < r->length)
            {
                r->word |= static_cast<uint64_t>(r->in[r->next++]) << r->count;
                r->count += 8;
            }
    }
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    uint32_t value = static_cast<uint32_t>(r->word) & mask;
    r->word >>= bits;
    r->count -= bits;
    return value;
}

__attribute__((noipa)) uint32_t Peer_GetBits(PeerReader *r, int bits) { return Peer_GetBitsBody(r, bits); }
__attribute__((noinline)) uint32_t Peer_GetBitsPrivate(PeerReader *r, int bits) { return Peer_GetBitsBody(r, bits); }

template <uint32_t (*Get)(PeerReader *, int)>
uint32_t Peer_Read(const std::vector<Field> &fields, const uint8_t *in, int length)
{
    PeerReader r{in, length, 0, 0, 0};
    uint32_t sum = 0;
    for (const Field &f : fields)
        sum += Get(&r, f.bits);
    return sum;
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    std::vector<Field> fields = Fields();
    int64_t totalBits = 0;
    for (const Field &f : fields)
        totalBits += f.bits;
    const int size = static_cast<int>(totalBits / 8 + 16);
    std::vector<uint8_t> engineBytes(size), peerBytes(size);

    MsgBuffer msg;
    auto engineWrite = [&] {
        MSG_InitBuffer(&msg, engineBytes.data(), size);
        for (const Field &f : fields)
            MSG_PutBits(&msg, f.value, f.bits);
    };
    engineWrite();
    int peerSize = Peer_Write<Peer_PutBits>(fields, peerBytes.data());
    if (msg.overflowed || msg.cursize != peerSize || std::memcmp(engineBytes.data(), peerBytes.data(), peerSize))
    {
        std::fprintf(stderr, "msg_bits: the peer writer gives other bytes than the engine\n");
        return 1;
    }
    const int written = msg.cursize;
    uint32_t expected = 0;
    for (const Field &f : fields)
        expected += static_cast<uint32_t>(f.value);
    auto engineRead = [&] {
        MsgBuffer in;
        MSG_InitForReading(&in, engineBytes.data(), written);
        MSG_StartReading(&in);
        uint32_t sum = 0;
        for (const Field &f : fields)
            sum += static_cast<uint32_t>(MSG_GetBits(&in, f.bits));
        bench_sink = sum;
        return sum;
    };
    if (engineRead() != expected || Peer_Read<Peer_GetBits>(fields, peerBytes.data(), peerSize) != expected ||
        Peer_Read<Peer_GetBitsPrivate>(fields, peerBytes.data(), peerSize) != expected ||
        Peer_Write<Peer_PutBitsPrivate>(fields, peerBytes.data()) != peerSize)
    {
        std::fprintf(stderr, "msg_bits: reading does not give the fields back\n");
        return 1;
    }

    auto passes = [](auto &&work) {
        return [work] {
            for (int pass = 0; pass < PASSES; pass++)
                work();
        };
    };
    auto [write, peerWrite, privateWrite] = Bench_MedianSecondsInTurn(
        REPEATS, passes(engineWrite), passes([&] { bench_sink = Peer_Write<Peer_PutBits>(fields, peerBytes.data()); }),
        passes([&] { bench_sink = Peer_Write<Peer_PutBitsPrivate>(fields, peerBytes.data()); }));
    auto [read, peerRead, privateRead] = Bench_MedianSecondsInTurn(
        REPEATS, passes(engineRead),
        passes([&] { bench_sink = Peer_Read<Peer_GetBits>(fields, peerBytes.data(), peerSize); }),
        passes([&] { bench_sink = Peer_Read<Peer_GetBitsPrivate>(fields, peerBytes.data(), peerSize); }));

    const double calls = static_cast<double>(FIELD_COUNT) * PASSES / 1e6;
    std::printf("msg_bits: %d messages of %d fields of 1 to 32 bits a sample, medians of %d (CPU time)\n", PASSES,
                FIELD_COUNT, REPEATS);
    std::printf("MSG_PutBits: %.1f M calls/s, 64-bit word writer %.1f M/s, ratio %.2f (goal <= 1.3); "
                "with a private call %.1f M/s, ratio %.2f\n",
                calls / write, calls / peerWrite, write / peerWrite, calls / privateWrite, write / privateWrite);
    std::printf("MSG_GetBits: %.1f M calls/s, 64-bit word reader %.1f M/s, ratio %.2f (goal <= 1.3); "
                "with a private call %.1f M/s, ratio %.2f\n",
                calls / read, calls / peerRead, read / peerRead, calls / privateRead, read / privateRead);
    return 0;
}
