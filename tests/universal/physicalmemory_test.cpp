// The physical-memory stacks: alignment on both stacks, named allocations
// released newest first, exhaustion, and the usage report.
#include "universal/physicalmemory.h"

#include "tests/support/error_capture.h"
#include "tests/support/fs_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// Every test leaves the stacks as it found them; the tests that need an
// empty stack check that they got one.
class PhysicalMemoryTest : public ::testing::Test
{
protected:
    // The lower stack starts at 0 and grows up, the upper one starts at PMEM_TOTAL_SIZE and grows
    // down. The ASSERTs stop a test at once if an earlier one left something allocated, as the
    // offsets checked later would not hold.
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        PMem_Startup();
        state = PMem_GetState();
        ASSERT_EQ(state->stacks[0].count, 0);
        ASSERT_EQ(state->stacks[1].count, 0);
        ASSERT_EQ(state->stacks[0].position, 0);
        ASSERT_EQ(state->stacks[1].position, PMEM_TOTAL_SIZE);
    }

    // Distance from the start of the block, so that expected values do not depend on where the
    // block lies in memory.
    uintptr_t Offset(const void *address) const
    {
        return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(state->base);
    }

    // Read-only view of the allocator's own state: the tests look at it directly but change it
    // only through the PMem functions.
    const PhysicalMemory *state = nullptr;
};
}  // namespace

TEST_F(PhysicalMemoryTest, BlockIsMadeOnceWithBothStacksEmpty)
{
    const uint8_t *base = state->base;
    // The fixture has already called this once. The second call must keep the block, or addresses
    // handed out before would be lost.
    PMem_Startup();
    EXPECT_EQ(state->base, base);
    EXPECT_STREQ(state->name, "main");
    // 210 * 1024 * 1024 bytes. The size is a multiple of 4096 and so is the base address, so an
    // aligned offset is also an aligned address.
    EXPECT_EQ(PMem_TotalSize(), 220200960);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
    EXPECT_EQ(PMem_FreeBytes(), PMEM_TOTAL_SIZE);
    EXPECT_EQ(PMem_UsedBytes(), 0);
}

TEST_F(PhysicalMemoryTest, AllocationsAlignOnBothStacks)
{
    static const char low[] = "low zone";
    PMem_BeginAlloc(low, 0);
    // Compares the pointers and not the text: an allocation is known by the address of its name.
    EXPECT_EQ(PMem_OpenAllocation(0), low);
    EXPECT_EQ(PMem_CurrentStack(), 0);
    EXPECT_EQ(Offset(PMem_Alloc(100, 4096, 1, 0)), 0u);
    EXPECT_EQ(state->stacks[0].position, 100);
    // The shortfall is the space needed less the space there is, so a negative value is the room
    // left over.
    EXPECT_EQ(PMem_LastShortfall(), 100 - PMEM_TOTAL_SIZE);
    // The position 100 is rounded up to 4096 before the 100 bytes are taken, which leaves it at
    // 4196.
    EXPECT_EQ(Offset(PMem_Alloc(100, 4096, 0, 0)), 4096u);
    EXPECT_EQ(state->stacks[0].position, 4196);
    PMem_EndAlloc(low, 0);
    EXPECT_EQ(PMem_OpenAllocation(0), nullptr);

    static const char high[] = "high zone";
    PMem_BeginAlloc(high, 1);
    EXPECT_EQ(PMem_CurrentStack(), 1);
    // The upper stack subtracts first and then rounds down: 100 bytes below the top becomes 4096
    // below it. The next request for 10 bytes at alignment 4 takes 12 in the same way.
    EXPECT_EQ(Offset(PMem_Alloc(100, 4096, 0, 1)), static_cast<uintptr_t>(PMEM_TOTAL_SIZE - 4096));
    EXPECT_EQ(Offset(PMem_Alloc(10, 4, 0, 1)), static_cast<uintptr_t>(PMEM_TOTAL_SIZE - 4096 - 12));
    EXPECT_EQ(PMem_FreeBytes(), PMEM_TOTAL_SIZE - 4096 - 12 - 4196);
    // Bytes lost to alignment count as used.
    EXPECT_EQ(PMem_UsedBytes(), 4096 + 12 + 4196);
    PMem_EndAlloc(high, 1);

    // The order of release matters within one stack only, so either stack may be emptied first.
    PMem_Free(high, 1);
    PMem_Free(low, 0);
    EXPECT_EQ(PMem_FreeBytes(), PMEM_TOTAL_SIZE);
}

TEST_F(PhysicalMemoryTest, FreeingNewestFirstRestoresSavedPositions)
{
    static const char first[] = "first";
    static const char second[] = "second";
    // The same text at another address is another allocation.
    static const char secondCopy[] = "second";

    PMem_BeginAlloc(first, 1);
    PMem_Alloc(5000, 16, 0, 1);
    PMem_EndAlloc(first, 1);
    // 5000 bytes at alignment 16 take 5008, so this is PMEM_TOTAL_SIZE - 5008, the position that
    // freeing the second allocation must bring back.
    const int32_t afterFirst = state->stacks[1].position;

    PMem_BeginAlloc(second, 1);
    PMem_Alloc(7000, 16, 0, 1);
    PMem_EndAlloc(second, 1);
    ASSERT_EQ(state->stacks[1].count, 2);

    PrintCapture capture;
    // A name that matches no allocation changes nothing: both allocations are still there
    // afterwards.
    PMem_Free(secondCopy, 1);
    EXPECT_EQ(state->stacks[1].count, 2);
    PMem_Free(second, 1);
    EXPECT_EQ(state->stacks[1].count, 1);
    EXPECT_EQ(state->stacks[1].position, afterFirst);
    PMem_Free(first, 1);
    EXPECT_EQ(state->stacks[1].count, 0);
    EXPECT_EQ(state->stacks[1].position, PMEM_TOTAL_SIZE);
    std::string text = capture.Text();
    EXPECT_NE(text.find("PMem_Free( second, 1 )\n"), std::string::npos);
    EXPECT_NE(text.find("PMem_Free( first, 1 )\n"), std::string::npos);
}

TEST_F(PhysicalMemoryTest, FreePendingReleasesTheOpenAllocation)
{
    static const char closed[] = "closed";
    static const char open[] = "open";
    PMem_BeginAlloc(closed, 0);
    PMem_Alloc(64, 4, 0, 0);
    PMem_EndAlloc(closed, 0);
    PMem_BeginAlloc(open, 0);
    PMem_Alloc(64, 4, 0, 0);

    // Releases the allocation that was begun but not ended and goes back to the position saved at
    // its start, 64. The closed one below it stays.
    PMem_FreePending();
    EXPECT_EQ(PMem_OpenAllocation(0), nullptr);
    EXPECT_EQ(state->stacks[0].count, 1);
    EXPECT_EQ(state->stacks[0].position, 64);
    PMem_Free(closed, 0);
    EXPECT_EQ(state->stacks[0].position, 0);
}

TEST_F(PhysicalMemoryTest, UsageReportListsBothStacks)
{
    static const char init[] = "$init";
    static const char map[] = "mp_testmap";
    PMem_BeginAlloc(init, 1);
    PMem_Alloc(3 * 1024 * 1024, 4096, 0, 1);
    PMem_EndAlloc(init, 1);
    PMem_BeginAlloc(map, 0);
    PMem_Alloc(1024 * 1024 + 512 * 1024, 4096, 0, 0);
    PMem_EndAlloc(map, 0);

    PrintCapture capture;
    PMem_PrintUsage();
    std::string text = capture.Text();
    // The upper stack is listed first, then the free space, then the lower stack, in units of 1024
    // * 1024 bytes: 210 - 3 - 1.5 = 205.5. Both sizes are multiples of 4096, so no alignment loss
    // blurs the figures.
    EXPECT_EQ(text, "$init                3.0\n"
                    "free physical      205.5\n"
                    "mp_testmap           1.5\n"
                    "------------------------\n");

    PMem_Free(map, 0);
    PMem_Free(init, 1);
}

using PhysicalMemoryDeathTest = PhysicalMemoryTest;

TEST_F(PhysicalMemoryDeathTest, FreeingOutOfOrderIsFatal)
{
    static const char older[] = "older";
    static const char newer[] = "newer";
    // The statement runs in a child process, so the allocations made there and its exit leave the
    // stacks of the test itself empty.
    EXPECT_EXIT(
        {
            PMem_BeginAlloc(older, 0);
            PMem_BeginAlloc(newer, 0);
            PMem_Free(older, 0);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: free does not match allocation");
}

TEST_F(PhysicalMemoryDeathTest, ThirtyThirdAllocationIsFatal)
{
    // One name more than the stack can hold, each an array with an address of its own.
    static const char names[PMEM_MAX_ALLOCATIONS + 1][8] = {};
    // If the last call did not end the process, or the stack did not hold 32 allocations before
    // it, the child would exit with 0 and fail the test.
    EXPECT_EXIT(
        {
            for (int i = 0; i < PMEM_MAX_ALLOCATIONS; i++)
                PMem_BeginAlloc(names[i], 1);
            if (state->stacks[1].count == PMEM_MAX_ALLOCATIONS)
                PMem_BeginAlloc(names[PMEM_MAX_ALLOCATIONS], 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: PMem_BeginAlloc: more than 32 allocations");
}

TEST_F(PhysicalMemoryDeathTest, ExhaustedStacksExitOutOfMemory)
{
    // The first request should leave 4095 bytes, but rounding its position down to a multiple of
    // 4096 gives 0, so nothing is left. The lower stack then lacks all of its 4096 bytes, the
    // number in the message.
    EXPECT_EXIT(PMem_Alloc(PMEM_TOTAL_SIZE - 4095, 4096, 0, 1);
                PMem_Alloc(4096, 4096, 0, 0), ::testing::ExitedWithCode(255),
                "Need 4096 more bytes of 'main' physical ram for alloc to succeed\n.*"
                "OUT OF MEMORY! ABORTING!!! \\(universal/physicalmemory:979\\)");
    // The upper stack would have to go down to 99 while the lower one already reaches 100, one
    // byte too many. The number at the end of the message differs between the two stacks.
    EXPECT_EXIT(PMem_Alloc(100, 1, 0, 0); PMem_Alloc(PMEM_TOTAL_SIZE - 99, 1, 0, 1), ::testing::ExitedWithCode(255),
                                          "OUT OF MEMORY! ABORTING!!! \\(universal/physicalmemory:1013\\)");
}

TEST(PhysicalMemoryProcess, MeminfoListsTheStartupAllocation)
{
    // The "$init" allocation exists only while zones are in use.
    const std::string home = ZoneTest_MakeInstallation("pmem");
    ASSERT_FALSE(home.empty());
    ServerProcess server({"+set", "useFastFile", "1"}, home);
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    server.Send("meminfo\n");
    EXPECT_TRUE(server.WaitForStderr("free physical      ")) << server.Stderr();
    // The dashes close the report, so once they have arrived the whole list can be searched.
    EXPECT_TRUE(server.WaitForStderr("------------------------\n")) << server.Stderr();
    const std::string &err = server.Stderr();
    const size_t init = err.find("$init             ");
    EXPECT_NE(init, std::string::npos) << err;
    EXPECT_LT(init, err.find("free physical")) << err;
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
    // The folder is removed only after the server has ended, as it runs with this folder as its
    // home.
    RemoveTree(home);
}
