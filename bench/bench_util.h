// Timing helpers shared by the benchmarks: the thread's CPU time (so other
// work on the machine does not count) and the median of repetitions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

inline double Bench_CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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

// Keeps a value alive so the optimiser cannot drop the work that made it.
inline volatile uint32_t bench_sink;
