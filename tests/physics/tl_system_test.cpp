// The physics system layer: the alignment rule, failure texts through the
// error callback, the shared scratch block, file loading and reallocation.
#include "physics/physics.h"

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/com_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Drives the physics system layer through a callback table of recording stubs: the allocator stub
// logs what it is asked for and can be told to fail, and the error stub keeps the texts it
// receives. The fixture empties those logs before a test and installs a zeroed table after it, so
// one test's stubs cannot serve the next. Live allocation counts are compared with a value taken
// at the start of the test, because they are global to the process. The last test swaps the stubs
// for the engine's own callbacks.
struct AllocCall
{
    int32_t size;
    int32_t alignment;
};
std::vector<AllocCall> tlTest_calls;
std::vector<std::string> tlTest_errors;
// Read after the request has been logged, so a failed allocation still shows up in tlTest_calls.
bool tlTest_failAlloc = false;

void *TlTest_Alloc(int32_t size, int32_t alignment, uint32_t)
{
    tlTest_calls.push_back({size, alignment});
    // malloc is not told the alignment. With the stubs installed a test can check the alignment
    // requested, not the address of the block.
    return tlTest_failAlloc ? nullptr : std::malloc(static_cast<size_t>(size));
}
void TlTest_Free(void *block) { std::free(block); }
void TlTest_Error(const char *message) { tlTest_errors.push_back(message); }

class TlSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tlTest_calls.clear();
        tlTest_errors.clear();
        tlTest_failAlloc = false;
    }
    void TearDown() override
    {
        tl_callbacks none = {};
        tl_set_callbacks(&none);
    }
    // alloc and free are set as a pair, since TlTest_Free may only be given what malloc returned.
    void Install(bool alloc)
    {
        tl_callbacks table = {};
        table.error = TlTest_Error;
        if (alloc)
        {
            table.alloc = TlTest_Alloc;
            table.free = TlTest_Free;
        }
        tl_set_callbacks(&table);
    }
};
}  // namespace

TEST_F(TlSystemTest, MultiplesOfSixteenAreServedSixteenAligned)
{
    Install(true);
    struct Case
    {
        int32_t size, alignment, served;
    };
    // 48 is a multiple of 16, so an alignment of 4 is raised to 16; 40 is not, so 4 stays. The
    // rule only raises: 32 is kept, while 15 and 0 both become 16.
    for (Case c : {Case{48, 4, 16}, Case{40, 4, 4}, Case{48, 32, 32}, Case{16, 15, 16}, Case{48, 0, 16}})
    {
        tlTest_calls.clear();
        void *block = tl_alloc(c.size, c.alignment, 0);
        // Fatal on a mismatch, because the next lines index the first entry.
        ASSERT_EQ(tlTest_calls.size(), 1u);
        EXPECT_EQ(tlTest_calls[0].size, c.size);
        EXPECT_EQ(tlTest_calls[0].alignment, c.served) << c.size << " " << c.alignment;
        tl_free(block);
    }
    // Without callbacks the C library serves the same alignment.
    tl_callbacks none = {};
    tl_set_callbacks(&none);
    void *block = tl_alloc(48, 4, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    tl_free(block);
}

TEST_F(TlSystemTest, FailuresReportTheirTextUnlessQuiet)
{
    Install(true);
    tlTest_failAlloc = true;
    EXPECT_EQ(tl_alloc(48, 4, 0), nullptr);
    EXPECT_EQ(tl_alloc(40, 8, TL_ALLOC_QUIET), nullptr);
    // Two requests failed but one text arrived: TL_ALLOC_QUIET silences the second.
    ASSERT_EQ(tlTest_errors.size(), 1u);
    // The text names the alignment after raising, 16, not the 4 that was passed.
    EXPECT_EQ(tlTest_errors[0], "Memory allocation failed. 48 bytes, 16 align");

    // With no callbacks at all a failure returns null and nothing is delivered.
    tl_callbacks none = {};
    tl_set_callbacks(&none);
    tlTest_errors.clear();
    EXPECT_EQ(tl_alloc(0x7ffffff0, 16, 0), nullptr);
    EXPECT_TRUE(tlTest_errors.empty());
    // The result tells whether the text was delivered: 1 with no error callback, 0 once one has
    // taken it.
    EXPECT_EQ(tl_report_error("lost"), 1);
    Install(false);
    EXPECT_EQ(tl_report_error("kept"), 0);
    EXPECT_EQ(tlTest_errors.back(), "kept");
}

TEST_F(TlSystemTest, ScratchBlockIsSharedUntilTheLastRelease)
{
    Install(true);
    int32_t live = tl_live_allocations();
    void *first = tl_acquire_scratch();
    void *second = tl_acquire_scratch();
    EXPECT_EQ(first, second);
    ASSERT_EQ(tlTest_calls.size(), 1u);
    EXPECT_EQ(tlTest_calls[0].size, TL_SCRATCH_SIZE);
    EXPECT_EQ(tlTest_calls[0].alignment, 16);
    EXPECT_EQ(tl_live_allocations(), live + 1);
    tl_release_scratch();
    // Two users acquired the block, so the first release only drops a user and the block stays
    // live.
    EXPECT_EQ(tl_live_allocations(), live + 1);
    tl_release_scratch();
    EXPECT_EQ(tl_live_allocations(), live);
    // Nothing is cached after the last release: a new acquire goes back to the allocator, the
    // second request logged.
    tl_acquire_scratch();
    EXPECT_EQ(tlTest_calls.size(), 2u);
    tl_release_scratch();
}

TEST_F(TlSystemTest, LoadsWholeFilesAndReleasesThemToZero)
{
    int32_t live = tl_live_allocations();
    tl_file file = {};
    EXPECT_FALSE(tl_load_file("/nonexistent/ironmarch/physics.bin", &file, 16, 0));
    EXPECT_EQ(tl_live_allocations(), live);

    // mkstemp writes the chosen name over the X characters, so this must be a writable array.
    char path[] = "/tmp/tl_load_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "seventeen bytes!";
    // Sixteen characters and the terminating null make the 17 bytes.
    ASSERT_EQ(write(fd, text, 17), 17);
    close(fd);
    ASSERT_TRUE(tl_load_file(path, &file, 16, 0));
    unlink(path);
    EXPECT_EQ(file.size, 17);
    EXPECT_EQ(std::memcmp(file.data, text, 17), 0);
    EXPECT_EQ(tl_live_allocations(), live + 1);
    tl_release_file(&file);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.reserved, 0);
    EXPECT_EQ(tl_live_allocations(), live);
}

// An aligned reallocation to a larger size copies only what the old block held.
TEST_F(TlSystemTest, AlignedReallocationCopiesOnlyTheOldBlock)
{
    // Runs without the stubs, whose malloc could not promise the 64-byte alignment checked below.
    uint8_t *block = static_cast<uint8_t *>(tl_alloc(24, 8, 0));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 24; i++)
        block[i] = static_cast<uint8_t>(i + 1);
    // Growing from 24 bytes to 1048576 would read far past the old block if the new size governed
    // the copy.
    uint8_t *grown = static_cast<uint8_t *>(tl_realloc(block, 1 << 20, 64, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 64, 0u);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(grown[i], i + 1);
    uint8_t *shrunk = static_cast<uint8_t *>(tl_realloc(grown, 8, 16, 0));
    ASSERT_NE(shrunk, nullptr);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(shrunk[i], i + 1);
    uint8_t *plain = static_cast<uint8_t *>(tl_realloc(shrunk, 4096, 0, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain[7], 8);
    // Each reallocation takes over the block passed to it, so only the last pointer is freed.
    tl_free(plain);
}

TEST_F(TlSystemTest, VersionStatusAndClock)
{
    EXPECT_EQ(tl_version(), 66560);
    EXPECT_EQ(tl_status(), 0);
    int64_t before = tl_time_usec();
    // usleep waits at least the time given and may wait longer, so the check has a lower bound
    // only.
    usleep(2000);
    EXPECT_GE(tl_time_usec() - before, 2000);
}

// The engine's installer: allocations come from its fixed user arena, the
// warning and print entries go to the "client" channel, and the unused
// entries stop the process.
TEST_F(TlSystemTest, EngineCallbacksUseTheArenaAndTheConsole)
{
    TestCore_DeclarePrintDvars();
    TL_InstallEngineCallbacks(65536);
    const tl_callbacks *table = tl_get_callbacks();
    void *block = tl_alloc(100, 16, TL_ALLOC_QUIET);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    void *next = tl_alloc(16, 4, 0);
    EXPECT_GE(static_cast<uint8_t *>(next), static_cast<uint8_t *>(block) + 100);
    EXPECT_LT(static_cast<uint8_t *>(next), static_cast<uint8_t *>(block) + 65536);
    {
        PrintCapture capture;
        table->warning("pool low");
        table->print("hello\n");
        const std::string text = capture.Text();
        EXPECT_NE(text.find("TL Warning: pool low\n"), std::string::npos) << text;
        EXPECT_NE(text.find("hello\n"), std::string::npos) << text;
    }
    // The statement runs in a child process, so the exit does not end the test run. Should tl_free
    // return normally, exit code 7 fails the match with 1.
    EXPECT_EXIT(
        {
            if (Com_RunTrapped([block] { tl_free(block); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "no implementation");
}
