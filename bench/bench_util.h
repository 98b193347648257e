// Timing helpers shared by the benchmarks: the thread's CPU time (so other
// work on the machine does not count) and the median of repetitions.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <vector>

inline double Bench_CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Keeps the calling thread on the processor it runs on now.  On a shared,
// loaded machine a thread that moves between processors mid-measurement
// meets cold caches and busy sibling threads at random; one processor gives
// the engine and its peer the same conditions.
inline void Bench_StayOnThisCpu()
{
    int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

inline double Bench_Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median CPU seconds of one run of work over repeats runs.
template <typename Work>
double Bench_MedianSeconds(int repeats, Work &&work)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; i++)
    {
        double start = Bench_CpuSeconds();
        work();
        times.push_back(Bench_CpuSeconds() - start);
    }
    return Bench_Median(times);
}

// Median CPU seconds of one run of each piece of work over repeats runs,
// the pieces taken in turn, so that a change in the machine's load during the
// measurement weighs on all of them alike.
template <typename... Works>
std::array<double, sizeof...(Works)> Bench_MedianSecondsInTurn(int repeats, Works &&...works)
{
    constexpr size_t count = sizeof...(Works);
    std::array<std::vector<double>, count> times;
    for (int i = 0; i < repeats; i++)
    {
        size_t which = 0;
        auto one = [&](auto &work) {
            double start = Bench_CpuSeconds();
            work();
            times[which++].push_back(Bench_CpuSeconds() - start);
        };
        (one(works), ...);
    }
    std::array<double, count> medians{};
    for (size_t k = 0; k < count; k++)
        medians[k] = Bench_Median(times[k]);
    return medians;
}

// As Bench_MedianSecondsInTurn, but a sample of each piece of work repeats it
// as often as makes the sample last at least minSeconds of CPU time (counted
// from one run of each beforehand, with room to spare); the medians are CPU
// seconds per single run.
template <typename... Works>
std::array<double, sizeof...(Works)> Bench_MedianRunSecondsInTurn(int repeats, double minSeconds, Works &&...works)
{
    constexpr size_t count = sizeof...(Works);
    std::array<int, count> runs{};
    size_t which = 0;
    auto measure = [&](auto &work) {
        const double start = Bench_CpuSeconds();
        work();
        const double one = Bench_CpuSeconds() - start;
        runs[which++] = one > 0 ? static_cast<int>(2.0 * minSeconds / one) + 1 : 1000;
    };
    (measure(works), ...);
    std::array<std::vector<double>, count> times;
    for (int i = 0; i < repeats; i++)
    {
        which = 0;
        auto one = [&](auto &work) {
            const double start = Bench_CpuSeconds();
            for (int run = 0; run < runs[which]; run++)
                work();
            times[which].push_back((Bench_CpuSeconds() - start) / runs[which]);
            which++;
        };
        (one(works), ...);
    }
    std::array<double, count> medians{};
    for (size_t k = 0; k < count; k++)
        medians[k] = Bench_Median(times[k]);
    return medians;
}

// Keeps a value alive so the optimiser cannot drop the work that made it.
inline volatile uint32_t bench_sink;

// The peer bit writer of the bit-stream benchmarks: bits go in LSB first
// into a 64-bit word, which gives out four bytes whenever it holds 32.
struct Bench_WordWriter
{
    uint8_t *out;
    uint64_t word;
    int count;
};

inline __attribute__((always_inline)) void Bench_WordPut(Bench_WordWriter *w, uint32_t value, int bits)
{
    w->word |= static_cast<uint64_t>(value) << w->count;
    w->count += bits;
    if (w->count >= 32)
    {
        uint32_t low = static_cast<uint32_t>(w->word);
        std::memcpy(w->out, &low, 4);
        w->out += 4;
        w->word >>= 32;
        w->count -= 32;
    }
}
