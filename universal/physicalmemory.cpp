// Physical-memory stacks: one block made once, used as two stacks from its
// two ends, with named allocations released newest first.
#include "universal/com_startup.h"
#include "universal/physicalmemory.h"

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "database/database.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace
{
// Hands out memory by moving two offsets towards each other across one mapped block; the gap
// between them is the free space both stacks share. PMem_BeginAlloc saves a stack's offset under a
// name, PMem_Alloc moves the offset, and PMem_Free puts the saved one back, so everything taken in
// between goes at once without a record per block. PMem_EndAlloc only clears the open name, by
// which PMem_FreePending finds loads that were begun and not ended.
constexpr const char *PMEM_SOURCE_TAG = "universal/physicalmemory";
// The out-of-memory exits name the place that ran out, by a fixed line tag.
constexpr int PMEM_LINE_BLOCK = 930;
constexpr int PMEM_LINE_STACK_LOW = 979;
constexpr int PMEM_LINE_STACK_HIGH = 1013;
constexpr int PMEM_BLOCK_ALIGNMENT = 4096;

PhysicalMemory pmem_state;

// The stack the calling thread last began an allocation on.
thread_local int pmem_threadStack;

// Keeps the sign of a shortfall too large for 32 bits; plain narrowing could turn a failed request
// into a negative, successful-looking one.
int32_t PMem_ClampToInt(int64_t value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int32_t>(value);
}

// With alignment 4096 the mask clears the low 12 bits: 4097 gives 4096 and -1 gives -4096.
// Alignment 1 returns the value unchanged.
int64_t PMem_AlignDown(int64_t value, int alignment)
{
    // Floor to a multiple of a power-of-two alignment (also for negatives).
    return value & ~static_cast<int64_t>(alignment - 1);
}

double PMem_Megabytes(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

const char *PMem_PrintableName(const char *name) { return name ? name : ""; }
}  // namespace

void PMem_Startup()
{
    if (pmem_state.started)
        return;
    pmem_state.started = true;

    // Page-aligned and zero from the system: nothing is written here, so the
    // block costs memory only as far as loads use it.
    static_assert(PMEM_BLOCK_ALIGNMENT <= 4096);
    void *block =
        mmap(nullptr, static_cast<size_t>(PMEM_TOTAL_SIZE), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        Sys_OutOfMemory(PMEM_SOURCE_TAG, PMEM_LINE_BLOCK);

    pmem_state.name = nullptr;
    pmem_state.base = nullptr;
    std::memset(pmem_state.stacks, 0, sizeof(pmem_state.stacks));
    pmem_state.total = 0;
    pmem_state.name = "main";
    pmem_state.base = static_cast<uint8_t *>(block);
    // An empty high stack starts one past the block's last byte, while the cleared low stack
    // starts at 0, so the whole block is free.
    pmem_state.stacks[PMEM_STACK_HIGH].position = PMEM_TOTAL_SIZE;
    pmem_state.total = PMEM_TOTAL_SIZE;
}

void PMem_BeginAlloc(const char *name, int stack)
{
    // An allocation begun before the block exists would save a position that
    // does not belong to the block and restore it on free.
    PMem_Startup();

    PhysicalMemoryStack &s = pmem_state.stacks[stack];
    // Checked before the write, since a count of 32 would index past the end of entries.
    if (s.count >= PMEM_MAX_ALLOCATIONS)
        Com_RaiseError(ERR_FATAL, "PMem_BeginAlloc: more than %i allocations on physical-memory stack %i ('%s')",
                       PMEM_MAX_ALLOCATIONS, stack, PMem_PrintableName(name));
    s.openName = name;
    s.entries[s.count].name = name;
    // Saved before any alignment padding is added, so a free recovers the padding too.
    s.entries[s.count].position = s.position;
    s.count++;
    pmem_threadStack = stack;
}

// The entry and its memory stay in place until PMem_Free.
void PMem_EndAlloc(const char *, int stack) { pmem_state.stacks[stack].openName = nullptr; }

void *PMem_Alloc(int size, int alignment, int, int stack)
{
    PMem_Startup();
    // A zero alignment would make the rounding mask zero and place the block at offset 0.
    if (alignment <= 0)
        alignment = 1;

    PhysicalMemoryStack &low = pmem_state.stacks[PMEM_STACK_LOW];
    PhysicalMemoryStack &high = pmem_state.stacks[PMEM_STACK_HIGH];
    if (stack == PMEM_STACK_LOW)
    {
        // Rounds up by adding alignment - 1 first: position 100 with alignment 16 gives 115, then
        // 112. The 64-bit sum cannot overflow.
        const int64_t start = PMem_AlignDown(static_cast<int64_t>(low.position) + alignment - 1, alignment);
        // Zero or less means the request fits; exactly zero uses up the gap. Start 112, size 100
        // and a high position of 200 fall 12 bytes short.
        const int64_t shortfall = start + size - high.position;
        pmem_state.lastShortfall = PMem_ClampToInt(shortfall);
        if (shortfall > 0)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM,
                                    "Need %i more bytes of '%s' physical ram for alloc to succeed\n",
                                    pmem_state.lastShortfall, pmem_state.name);
            Sys_OutOfMemory(PMEM_SOURCE_TAG, PMEM_LINE_STACK_LOW);
        }
        low.position = static_cast<int32_t>(start + size);
        return pmem_state.base + start;
    }

    // Subtracting before rounding down leaves the padding above the block: position 1000, size 100
    // and alignment 64 give 900, then 896. An oversized request makes start negative, which still
    // shows as a positive shortfall.
    const int64_t start = PMem_AlignDown(static_cast<int64_t>(high.position) - size, alignment);
    const int64_t shortfall = low.position - start;
    pmem_state.lastShortfall = PMem_ClampToInt(shortfall);
    if (shortfall > 0)
        Sys_OutOfMemory(PMEM_SOURCE_TAG, PMEM_LINE_STACK_HIGH);
    high.position = static_cast<int32_t>(start);
    return pmem_state.base + start;
}

void PMem_Free(const char *name, int stack)
{
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "PMem_Free( %s, %d )\n", PMem_PrintableName(name), stack);

    PhysicalMemoryStack &s = pmem_state.stacks[stack];
    int found = -1;
    for (int i = 0; i < s.count; i++)
    {
        // The search runs from the oldest entry, so a pointer begun twice on one stack matches the
        // older one and fails the newest-first check.
        if (s.entries[i].name == name)
        {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;

    // Cleared before the order check, so an entry released too early is already marked for the
    // loop below.
    s.entries[found].name = nullptr;
    if (found != s.count - 1)
        Com_RaiseError(ERR_FATAL, "free does not match allocation");

    s.position = s.entries[found].position;
    s.count--;
    // Entries below that were released out of order earlier go with it.
    while (s.count > 0 && !s.entries[s.count - 1].name)
    {
        // If B was released early in A, B, C, freeing C also drops B and the position returns to
        // where B began.
        s.count--;
        s.position = s.entries[s.count].position;
    }
}

void PMem_FreePending()
{
    for (int stack = 0; stack < PMEM_STACK_COUNT; stack++)
    {
        const char *name = pmem_state.stacks[stack].openName;
        if (!name)
            continue;
        // PMem_Free does not touch openName, so it is cleared here, or a second call would try the
        // same name again.
        pmem_state.stacks[stack].openName = nullptr;
        PMem_Free(name, stack);
    }
}

void PMem_PrintUsage()
{
    const PhysicalMemoryStack &high = pmem_state.stacks[PMEM_STACK_HIGH];
    for (int i = 0; i < high.count; i++)
    {
        // A high entry ends where the next one began, and the newest ends at the current position:
        // saved offsets 1000 and 900 with position 850 give sizes 100 and 50.
        const int32_t below = i + 1 < high.count ? high.entries[i + 1].position : high.position;
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%-18.18s %5.1f\n", PMem_PrintableName(high.entries[i].name),
                           PMem_Megabytes(static_cast<int64_t>(high.entries[i].position) - below));
    }

    const PhysicalMemoryStack &low = pmem_state.stacks[PMEM_STACK_LOW];
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "free physical      %5.1f\n",
                       PMem_Megabytes(static_cast<int64_t>(high.position) - low.position));

    // Going from newest to oldest continues the report down through the block, each entry's start
    // becoming the upper end of the one before it.
    int32_t above = low.position;
    for (int i = low.count - 1; i >= 0; i--)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%-18.18s %5.1f\n", PMem_PrintableName(low.entries[i].name),
                           PMem_Megabytes(static_cast<int64_t>(above) - low.entries[i].position));
        above = low.entries[i].position;
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "------------------------\n");
}

int PMem_LastShortfall() { return pmem_state.lastShortfall; }

const char *PMem_OpenAllocation(int stack) { return pmem_state.stacks[stack].openName; }

int PMem_TotalSize() { return pmem_state.total; }

int PMem_FreeBytes()
{
    return pmem_state.stacks[PMEM_STACK_HIGH].position - pmem_state.stacks[PMEM_STACK_LOW].position;
}

int PMem_UsedBytes()
{
    // Adds the used parts at both ends: total 1000, low 200 and high 700 give 500.
    return pmem_state.total + pmem_state.stacks[PMEM_STACK_LOW].position - pmem_state.stacks[PMEM_STACK_HIGH].position;
}

int PMem_CurrentStack()
{
    if (Com_UsingFastFiles() && DB_IsZoneLoading())
        return DB_GetLoadingZoneMemType();
    // Zero, the low stack, on a thread that has not begun an allocation.
    return pmem_threadStack;
}

const PhysicalMemory *PMem_GetState() { return &pmem_state; }
