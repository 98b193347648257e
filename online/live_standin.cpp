// STAND-IN(online): stand-in for the statistics until they are built; the
// statistics clock is real because process entry fixes its base.
#include "online/online.h"

#include <sys/time.h>

void LiveStorage_ClearStatsBuffer() {}

int64_t LiveStorage_GetStatsClock()
{
    static int64_t base = 0;
    timeval now;
    gettimeofday(&now, nullptr);
    int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    if (base == 0)
        base = ms - 300000;
    return ms - base;
}

void LiveStorage_ReadStatsAndClasses(int) {}

void LiveStorage_RegisterCommands() {}
