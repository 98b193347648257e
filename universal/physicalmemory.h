// Physical-memory stacks from which zones take their memory.
//
// One large block is used as two stacks growing towards each other: stack 0
// from the block's start upward, stack 1 from its end downward. Each zone
// load is bracketed as a named allocation (PMem_BeginAlloc / PMem_EndAlloc)
// and released as a whole, newest first, with PMem_Free. Names are matched
// by pointer, not by text: free with the same pointer the allocation began
// with.
#pragma once

#include <cstdint>

// Size of the physical-memory block: 210 MB.
constexpr int PMEM_TOTAL_SIZE = 0xD200000;
// Named allocations that may be open on one stack at a time.
constexpr int PMEM_MAX_ALLOCATIONS = 32;

// The stack growing upward from the block's start.
constexpr int PMEM_STACK_LOW = 0;
// The stack growing downward from the block's end ("$init" lives here).
constexpr int PMEM_STACK_HIGH = 1;
constexpr int PMEM_STACK_COUNT = 2;

struct PhysicalMemoryAllocation
{
    const char *name;
    int32_t position;
};

struct PhysicalMemoryStack
{
    const char *openName;
    int32_t count;
    // Stack 0: bytes used from the start; stack 1: offset of its lowest used
    // byte (starts at the block size).
    int32_t position;
    PhysicalMemoryAllocation entries[PMEM_MAX_ALLOCATIONS];
};

struct PhysicalMemory
{
    const char *name;
    uint8_t *base;
    PhysicalMemoryStack stacks[PMEM_STACK_COUNT];
    int32_t total;
    int32_t lastShortfall;
    bool started;
};

// Creates the block once; later calls do nothing.
void PMem_Startup();
// Opens a named allocation on a stack and makes that stack the calling
// thread's current one. A 33rd open allocation on one stack is a fatal error.
void PMem_BeginAlloc(const char *name, int stack);
// Closes the open allocation of a stack (the name is not used).
void PMem_EndAlloc(const char *name, int stack);
// Takes size bytes aligned to alignment (a power of two) from a stack;
// exhausting the block is the out-of-memory exit. `physical` is accepted and
// not used.
void *PMem_Alloc(int size, int alignment, int physical, int stack);
// Releases the named allocation, which must be the stack's newest one
// (fatal error "free does not match allocation" otherwise). An unknown name
// does nothing beyond the trace line.
void PMem_Free(const char *name, int stack);
// Frees the allocation still open on each stack.
void PMem_FreePending();
// The usage report printed by "meminfo".
void PMem_PrintUsage();
// The shortfall computed by the most recent PMem_Alloc (positive when it
// failed).
int PMem_LastShortfall();
// Name of the allocation being built on a stack, or null.
const char *PMem_OpenAllocation(int stack);
int PMem_TotalSize();
int PMem_FreeBytes();
int PMem_UsedBytes();
// The stack new blocks go to: the loading zone's memory type while a zone
// loads with fast files, otherwise the stack the calling thread last began an
// allocation on.
int PMem_CurrentStack();

// Read access to the record for reports and tests.
const PhysicalMemory *PMem_GetState();
