// The script string list against its standard peer, on the same inputs in
// one run (the memory tree under it has a benchmark of its own).
//
// Strings: interning new identifier-like texts, looking them up and releasing
// each one's last reference, against a reference-counted
// std::unordered_map<std::string, int> that does the same work: it is sized
// once for the texts (as the string table is), finds and interns from the
// text without building a std::string (transparent hashing; only a new text
// is copied into the map, as the string list copies it into its memory
// tree), and releases the texts one by one through the handle the intern gave
// (an iterator, where the string list takes the string's number).  A sample
// is as many rounds of intern, find and release as make each step last at
// least 50 ms of CPU time; the two sides take turns sample by sample.
//
// Each figure is the median over the samples; the ratio is ours divided by
// the peer's (below 1 is faster).
#include "bench/bench_util.h"
#include "script/script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int INSTANCE = 1;
constexpr int STRING_SAMPLES = 9;
// Sized from one round to twice the 50 ms a step's sample must at least last.
constexpr double STRING_SAMPLE_SECONDS = 0.1;
constexpr int TEXTS = 20000;
constexpr int LOOKUPS = 200000;

volatile uint32_t sink;

struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// The peer: text -> reference count.
using PeerTable = std::unordered_map<std::string, int, TextHash, std::equal_to<>>;

// CPU seconds of each step (intern, find, release) summed over rounds.
struct StepSeconds
{
    double intern = 0;
    double find = 0;
    double release = 0;
};

// A sample's rounds: every round interns and releases the texts, the first
// findRounds of them also look the lookups up (a find step is ten times
// longer than the others).
struct SampleRounds
{
    int rounds = 1;
    int findRounds = 1;
};

void OursRounds(SampleRounds rounds, const std::vector<std::string> &texts, const std::vector<const char *> &lookups,
                std::vector<ScriptString> *numbers, StepSeconds *seconds)
{
    for (int round = 0; round < rounds.rounds; round++)
    {
        const double start = Bench_CpuSeconds();
        for (int i = 0; i < TEXTS; i++)
            (*numbers)[i] = Scr_InternString(texts[i].c_str(), 0, INSTANCE);
        const double interned = Bench_CpuSeconds();
        if (round < rounds.findRounds)
        {
            uint32_t sum = 0;
            for (const char *text : lookups)
                sum += Scr_FindString(text, INSTANCE);
            sink = sum;
        }
        const double found = Bench_CpuSeconds();
        for (int i = 0; i < TEXTS; i++)
            Scr_StringRelease(INSTANCE, (*numbers)[i]);
        const double released = Bench_CpuSeconds();
        seconds->intern += interned - start;
        seconds->find += found - interned;
        seconds->release += released - found;
    }
}

void PeerRounds(SampleRounds rounds, const std::vector<std::string> &texts, const std::vector<const char *> &lookups,
                PeerTable *table, std::vector<PeerTable::iterator> *handles, StepSeconds *seconds)
{
    for (int round = 0; round < rounds.rounds; round++)
    {
        const double start = Bench_CpuSeconds();
        for (int i = 0; i < TEXTS; i++)
        {
            const std::string_view text(texts[i].c_str());
            auto it = table->find(text);
            if (it == table->end())
                it = table->emplace(std::string(text), 0).first;
            it->second++;
            (*handles)[i] = it;
        }
        const double interned = Bench_CpuSeconds();
        if (round < rounds.findRounds)
        {
            uint32_t sum = 0;
            for (const char *text : lookups)
                sum += table->find(std::string_view(text)) != table->end();
            sink = sum;
        }
        const double found = Bench_CpuSeconds();
        for (int i = 0; i < TEXTS; i++)
        {
            const PeerTable::iterator it = (*handles)[i];
            if (--it->second == 0)
                table->erase(it);
        }
        const double released = Bench_CpuSeconds();
        seconds->intern += interned - start;
        seconds->find += found - interned;
        seconds->release += released - found;
    }
}

int RoundsFor(double seconds)
{
    return std::max(1, static_cast<int>(std::ceil(STRING_SAMPLE_SECONDS / std::max(seconds, 1e-6))));
}

SampleRounds RoundsPerSample(const StepSeconds &one)
{
    SampleRounds rounds;
    rounds.findRounds = RoundsFor(one.find);
    rounds.rounds = std::max(RoundsFor(std::min(one.intern, one.release)), rounds.findRounds);
    return rounds;
}

void ReportStep(const char *label, const std::vector<double> &ours, const std::vector<double> &peer,
                const char *peerName, int operations)
{
    const double a = Bench_Median(ours) * 1e9 / operations;
    const double b = Bench_Median(peer) * 1e9 / operations;
    std::printf("%-28s script %8.1f ns/op   %-26s %8.1f ns/op   ratio %.2f\n", label, a, peerName, b, a / b);
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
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

    // A first round of each side warms the caches and sizes the samples.
    std::vector<ScriptString> numbers(TEXTS);
    PeerTable table;
    table.reserve(TEXTS);
    std::vector<PeerTable::iterator> handles(TEXTS);
    StepSeconds oursOne, peerOne;
    OursRounds(SampleRounds{}, texts, lookups, &numbers, &oursOne);
    PeerRounds(SampleRounds{}, texts, lookups, &table, &handles, &peerOne);
    oursOne = peerOne = StepSeconds{};
    OursRounds(SampleRounds{}, texts, lookups, &numbers, &oursOne);
    PeerRounds(SampleRounds{}, texts, lookups, &table, &handles, &peerOne);
    const SampleRounds oursRounds = RoundsPerSample(oursOne);
    const SampleRounds peerRounds = RoundsPerSample(peerOne);
    std::vector<double> internOurs, internPeer, findOurs, findPeer, releaseOurs, releasePeer;
    for (int sample = 0; sample < STRING_SAMPLES; sample++)
    {
        StepSeconds ours, peer;
        OursRounds(oursRounds, texts, lookups, &numbers, &ours);
        PeerRounds(peerRounds, texts, lookups, &table, &handles, &peer);
        internOurs.push_back(ours.intern / oursRounds.rounds);
        findOurs.push_back(ours.find / oursRounds.findRounds);
        releaseOurs.push_back(ours.release / oursRounds.rounds);
        internPeer.push_back(peer.intern / peerRounds.rounds);
        findPeer.push_back(peer.find / peerRounds.findRounds);
        releasePeer.push_back(peer.release / peerRounds.rounds);
    }
    std::printf("script strings (%d texts, %d lookups; CPU time, samples taken in turn, median of %d samples; a sample "
                "interns and releases all texts %d and %d times and looks up %d and %d times)\n",
                TEXTS, LOOKUPS, STRING_SAMPLES, oursRounds.rounds, peerRounds.rounds, oursRounds.findRounds,
                peerRounds.findRounds);
    ReportStep("intern new text", internOurs, internPeer, "unordered_map find+emplace", TEXTS);
    ReportStep("find interned text", findOurs, findPeer, "unordered_map find", LOOKUPS);
    ReportStep("release last reference", releaseOurs, releasePeer, "unordered_map erase", TEXTS);

    return 0;
}
