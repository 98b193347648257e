// Command-buffer and dvar throughput.  A batch of 1,000 lines queued and run
// through the console buffer, beside running the same lines directly; `set`
// of a string dvar through the console beside assigning the same text to its
// record; and dvar lookups by name beside an open-addressing table of the same
// records kept here.
//
//   cmake --build build --target bench_cmd_dvar && build/bench/bench_cmd_dvar
#include "bench/bench_util.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "universal/cmd.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int REPEATS = 15;
constexpr int BATCH_LINES = 1000;
// One timed sample runs 50 batches of 1,000 lines, 50,000 commands in all.
constexpr int BATCHES = 50;
constexpr int SETS = 20000;
// Must stay below the peer table's 4096 slots: with no empty slot left, a lookup of an absent name
// would never end.
constexpr int LOOKUP_NAMES = 400;
constexpr int LOOKUP_ROUNDS = 50;

// Counts the lines that really ran, so main can tell a full batch from a shortened one before
// timing it.
uint32_t bench_calls;
CommandNode bench_nopNode;
void Bench_Nop_f() { bench_calls++; }

// The peer: linear probing over a power-of-two table, keys compared caselessly
// as dvar names are.
struct PeerTable
{
    // Runs parallel to hashes: entry i of both describes one record. A null slot marks the end of
    // a probe run, so a record can't be removed by simply clearing its slot.
    std::vector<const DvarRecord *> slots;
    std::vector<uint32_t> hashes;

    static uint32_t Hash(const char *name)
    {
        // Setting bit 0x20 folds letter case: 'A' (0x41) and 'a' (0x61) both hash as 0x61. It also
        // merges some other characters, such as '@' and '`', which costs at most an extra name
        // comparison in Find.
        uint32_t h = 2166136261u;
        for (; *name; name++)
            h = (h ^ static_cast<uint8_t>(*name | 0x20)) * 16777619u;
        return h;
    }
    // Discards earlier contents and stores the record pointers themselves, so the records must
    // outlive the table. Names aren't checked for duplicates; of two equal ones, Find returns the
    // one inserted first.
    void Build(const std::vector<const DvarRecord *> &records)
    {
        slots.assign(4096, nullptr);
        hashes.assign(4096, 0);
        for (const DvarRecord *record : records)
        {
            uint32_t h = Hash(record->name);
            // The mask equals a modulo because 4096 is a power of two; a probe at slot 4095 goes
            // on at (4095 + 1) & 4095 = 0.
            uint32_t i = h & 4095;
            while (slots[i])
                i = (i + 1) & 4095;
            slots[i] = record;
            hashes[i] = h;
        }
    }
    const DvarRecord *Find(const char *name) const
    {
        uint32_t h = Hash(name);
        // Must probe in the same order as Build. The stored hash is tested first, so names are
        // compared only when all 32 bits agree.
        for (uint32_t i = h & 4095; slots[i]; i = (i + 1) & 4095)
            if (hashes[i] == h && !I_CompareCaseless(slots[i]->name, name))
                return slots[i];
        return nullptr;
    }
};
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    TestCore_StartScriptStrings();
    TestCore_DeclarePrintDvars();
    if (!Cmd_FindCommand("exec"))
        Cmd_Startup();
    Cbuf_Startup();
    Cmd_AddCommand("bench_nop", Bench_Nop_f, &bench_nopNode);

    // --- Command buffer ---
    std::string batch;
    std::vector<std::string> lines;
    for (int i = 0; i < BATCH_LINES; i++)
    {
        lines.push_back("bench_nop " + std::to_string(i));
        batch += lines.back() + "\n";
    }
    bench_calls = 0;
    // An untimed trial: the whole batch, 13,890 bytes, has to fit in the buffer at once for the
    // count below to match.
    Cbuf_AddText(0, batch.c_str());
    Cbuf_RunBuffer(0);
    if (bench_calls != BATCH_LINES)
    {
        std::fprintf(stderr, "cmd_dvar: the batch ran %u of %d lines\n", bench_calls, BATCH_LINES);
        return 1;
    }
    // The medians come back in the order of the lambdas, so swapping the two pieces of work would
    // swap the names here.
    auto [buffered, direct] = Bench_MedianSecondsInTurn(
        REPEATS,
        [&] {
            for (int b = 0; b < BATCHES; b++)
            {
                Cbuf_AddText(0, batch.c_str());
                Cbuf_RunBuffer(0);
            }
        },
        [&] {
            for (int b = 0; b < BATCHES; b++)
                for (const std::string &line : lines)
                    Cmd_ExecuteLine(line.c_str());
        });

    // --- set ---
    const DvarRecord *text = Dvar_DeclareString("bench_text", "", 0, "benchmark text");
    std::vector<std::string> setLines, values;
    // A power of two, so that i & 63 cycles through the texts; neighbouring texts differ, so each
    // assignment changes the value.
    for (int i = 0; i < 64; i++)
    {
        values.push_back("value_" + std::to_string(i * 7919));
        setLines.push_back("set bench_text " + values.back());
    }
    auto [viaSet, viaRecord] = Bench_MedianSecondsInTurn(
        REPEATS,
        [&] {
            for (int i = 0; i < SETS; i++)
                Cmd_ExecuteLine(setLines[i & 63].c_str());
        },
        [&] {
            for (int i = 0; i < SETS; i++)
                Dvar_AssignText(text, values[i & 63].c_str());
        });
    // Both loops end at i = 19999, and 19999 & 63 = 31, so the text left behind is "value_245489"
    // (31 * 7919).
    if (std::strcmp(Dvar_CurrentText(text), values[(SETS - 1) & 63].c_str()) != 0)
    {
        std::fprintf(stderr, "cmd_dvar: set left '%s'\n", Dvar_CurrentText(text));
        return 1;
    }

    // --- Lookup by name ---
    std::vector<std::string> names;
    std::vector<const DvarRecord *> records;
    // Without the reservation, growth would move the strings, and the characters of short ones
    // move with them.
    names.reserve(LOOKUP_NAMES);  // the records keep pointers to the names
    for (int i = 0; i < LOOKUP_NAMES; i++)
    {
        names.push_back("bench_lookup_" + std::to_string(i * 31));
        records.push_back(Dvar_DeclareInt(names.back().c_str(), i, 0, 1 << 30, 0, "benchmark lookup"));
    }
    static PeerTable peer;
    peer.Build(records);
    // Both sides must return the very same record, not just an equal name, before their speeds are
    // compared.
    for (int i = 0; i < LOOKUP_NAMES; i++)
        if (Dvar_Lookup(names[i].c_str()) != records[i] || peer.Find(names[i].c_str()) != records[i])
        {
            std::fprintf(stderr, "cmd_dvar: lookup of %s failed\n", names[i].c_str());
            return 1;
        }
    auto [lookup, peerLookup] = Bench_MedianSecondsInTurn(
        REPEATS,
        [&] {
            uintptr_t sum = 0;
            for (int r = 0; r < LOOKUP_ROUNDS; r++)
                for (const std::string &name : names)
                    sum += reinterpret_cast<uintptr_t>(Dvar_Lookup(name.c_str()));
            // Summing the pointers and storing the result makes every lookup count, so none can be
            // optimised away.
            bench_sink = static_cast<uint32_t>(sum);
        },
        [&] {
            uintptr_t sum = 0;
            for (int r = 0; r < LOOKUP_ROUNDS; r++)
                for (const std::string &name : names)
                    sum += reinterpret_cast<uintptr_t>(peer.Find(name.c_str()));
            bench_sink = static_cast<uint32_t>(sum);
        });

    // Millions of lines per sample, here 0.05; a median of 0.01 s would print as 5 M lines/s.
    const double batchLines = BATCHES * BATCH_LINES / 1e6;
    std::printf("cmd_dvar: CPU time, medians of %d\n", REPEATS);
    // Ratios divide times, not rates: above 1, the first path named is the slower one.
    std::printf("command buffer, batches of %d lines: %.2f M lines/s, run directly %.2f M/s, ratio %.2f "
                "(goal <= 1.5)\n",
                BATCH_LINES, batchLines / buffered, batchLines / direct, buffered / direct);
    std::printf("set of a string dvar: %.2f M/s, assigning its record %.2f M/s, ratio %.2f\n", SETS / 1e6 / viaSet,
                SETS / 1e6 / viaRecord, viaSet / viaRecord);
    const double lookups = LOOKUP_ROUNDS * LOOKUP_NAMES / 1e6;
    std::printf("dvar lookup by name: %.2f M/s, open-addressing table %.2f M/s, ratio %.2f\n", lookups / lookup,
                lookups / peerLookup, lookup / peerLookup);
    return 0;
}
