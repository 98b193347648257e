// The hunk and its temporary memory, the heap, user arenas, the file-data hash,
// the scratch stack and the shared strings.
#include "universal/com_memory.h"

#include "database/database.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "script/script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int MB = 1024 * 1024;

uintptr_t Address(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// The hunk is made once per process (it is large) and emptied around every
// test; the file-data hash is emptied too, since entries made outside the
// hunk are never pruned.
class HunkTest : public ::testing::Test
{
protected:
    // Each test starts with all four marks at zero, which is why the tests below can state exact
    // offsets from Base() and from the end of the hunk.
    void SetUp() override
    {
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
        Hunk_ClearFileData();
    }
    // The hash keeps the caller's data pointers, and the tests pass addresses of their own locals.
    // Emptying it here keeps a later test from finding a pointer into a stack frame that has
    // ended.
    void TearDown() override
    {
        Hunk_ClearAll();
        Hunk_ClearFileData();
    }

    static uint8_t *Base() { return com_hunk.base; }
    static int Total() { return com_hunk.total; }
};

// Raises under a trap and keeps the pending error unrecovered while the
// check looks at the hunk; then recovers.
template <class Work, class Check>
CapturedError RaiseAndInspect(Work &&work, Check &&check)
{
    // Without an error the check does not run at all, so a caller must also assert error.raised;
    // otherwise a missing error would skip the checks unnoticed.
    if (!Com_RunTrapped(work))
        return CapturedError{};
    check();
    return Test_RecoverCapturedError();
}
}  // namespace

// --- Hunk ---------------------------------------------------------------------------

TEST_F(HunkTest, CreationGivesAnEmptyPageAlignedBlockAndRegistersCommands)
{
    EXPECT_EQ(Address(Base()) % 4096, 0u);
    EXPECT_TRUE(Total() == 10 * MB || Total() == 160 * MB);
    // The marks are byte counts, not pointers: the low pair counts up from the base and the high
    // pair counts down from the end. At each end the temporary mark includes the permanent bytes,
    // so with no temporary memory in use the two are equal.
    EXPECT_EQ(com_hunk.lowPermanent + com_hunk.lowTemp + com_hunk.highPermanent + com_hunk.highTemp, 0);
    EXPECT_NE(Cmd_FindCommand("meminfo"), nullptr);
    EXPECT_NE(Cmd_FindCommand("pmeminfo"), nullptr);
}

TEST_F(HunkTest, LowPermanentAllocationsAlignFromTheStart)
{
    // Alignment 1 leaves offset 0 as it is, so the mark becomes 1. The next call then has
    // something to round: 1 goes up to 32.
    uint8_t *one = static_cast<uint8_t *>(Hunk_AllocLowAlign(1, 1));
    EXPECT_EQ(one, Base());
    // Size 0 only moves the mark by the rounding.
    EXPECT_EQ(Hunk_AllocLowAlign(0, 32), Base() + 32);
    EXPECT_EQ(com_hunk.lowPermanent, 32);

    // Once the temporary block is freed, the permanent mark moves on.
    void *temporary = Hunk_AllocateTempMemory(100);
    Hunk_FreeTempMemory(temporary);
    // Hunk_AllocLowBlock adds no rounding: 32 + 10 = 42, and both low marks move together. The
    // temporary block must be freed first, because a permanent block would start where the live
    // one lies.
    auto *block = static_cast<uint8_t *>(Hunk_AllocLowBlock(10));
    EXPECT_EQ(block, Base() + 32);
    EXPECT_EQ(com_hunk.lowPermanent, 42);
    EXPECT_EQ(com_hunk.lowTemp, 42);
    EXPECT_EQ(Hunk_LowPermanentUsed(), 42);
}

TEST_F(HunkTest, APermanentLowBlockWhileATemporaryOneIsLiveIsAnError)
{
    Hunk_AllocLowAlign(64, 1);
    auto *temporary = static_cast<uint8_t *>(Hunk_AllocateTempMemory(100));
    // A known fill shows whether the refused allocation cleared or overwrote any of the live
    // block. With the permanent mark at 64 the block's header starts there, exactly where the new
    // permanent block would have gone.
    std::memset(temporary, 0x5C, 100);
    // This is a copy by value, so the later comparison sees the marks as they were before the
    // failed call.
    const HunkState before = com_hunk;
    const CapturedError error = RaiseAndInspect([] { Hunk_AllocLowBlock(10); },
                                                [&] {
                                                    EXPECT_EQ(com_hunk.lowPermanent, before.lowPermanent);
                                                    EXPECT_EQ(com_hunk.lowTemp, before.lowTemp);
                                                    for (int i = 0; i < 100; ++i)
                                                        ASSERT_EQ(temporary[i], 0x5C) << i;
                                                });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("temporary low memory are in use"), std::string::npos) << error.message;
}

TEST_F(HunkTest, HighPermanentAllocationsCountDownFromTheEndZeroFilled)
{
    // Dirty the end of the hunk first; otherwise the zero checks below could pass on memory that
    // was simply untouched.
    std::memset(Base() + Total() - 128, 0xAB, 128);
    auto *first = static_cast<uint8_t *>(Hunk_AllocAlign(1, 32));
    // Hunk_Alloc takes no alignment but still works in steps of 32: the mark goes from 32 to 33
    // and rounds up to 64, so the second block lies 32 bytes below the first.
    auto *second = static_cast<uint8_t *>(Hunk_Alloc(1));
    EXPECT_EQ(first, Base() + Total() - 32);
    EXPECT_EQ(second, first - 32);
    EXPECT_EQ(Address(first) % 32, 0u);
    EXPECT_EQ(Address(second) % 32, 0u);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(Hunk_HighPermanentUsed(), 64);
    EXPECT_EQ(Hunk_PermanentUsed(), 64);

    // A permanent high allocation discards the high temporary memory.
    Hunk_AllocateTempMemoryHigh(100);
    // 64 + 100 = 164, rounded up to a multiple of 16, gives 176, which is 64 + 112.
    EXPECT_EQ(com_hunk.highTemp, 64 + 112);
    Hunk_AllocAlign(4096, 4096);
    // Counting from the permanent mark, 64 + 4096 = 4160, which rounds up to 8192. The rounded
    // mark gives an aligned address because the base and the total are both multiples of 4096.
    EXPECT_EQ(com_hunk.highPermanent, 8192);
    EXPECT_EQ(com_hunk.highTemp, 8192);
}

TEST_F(HunkTest, LowTemporaryBlocksCarryHeadersAndFreeNewestFirst)
{
    // The 16-byte header comes first, so the caller's block starts at 16 and the mark ends at 16 +
    // 100 = 116.
    auto *first = static_cast<uint8_t *>(Hunk_AllocateTempMemory(100));
    EXPECT_EQ(first, Base() + 16);
    EXPECT_EQ(com_hunk.lowTemp, 116);
    // The mark 116 is rounded up to 128 for the header, the block starts at 144 and ends at 244.
    auto *second = static_cast<uint8_t *>(Hunk_AllocateTempMemory(100));
    EXPECT_EQ(second, Base() + 144);
    EXPECT_EQ(com_hunk.lowTemp, 244);

    // The header lies directly before the pointer the caller holds, which is how the free finds
    // the block's size from the pointer alone.
    const auto *header = reinterpret_cast<const HunkTempHeader *>(second) - 1;
    EXPECT_EQ(header->magic, HUNK_TEMP_MAGIC);
    EXPECT_EQ(header->size, 128);  // 12 bytes of alignment, the header and the request

    // Freeing takes the recorded size off the mark: 244 - 128 = 116. Because the size includes the
    // alignment gap, the mark returns exactly to the end of the first block. That holds only when
    // blocks are freed in reverse order of allocation.
    Hunk_FreeTempMemory(second);
    // The header can still be read after the free, since the memory stays part of the hunk and
    // only the mark has moved.
    EXPECT_EQ(header->magic, HUNK_TEMP_MAGIC_FREED);
    EXPECT_EQ(com_hunk.lowTemp, 116);
    Hunk_FreeTempMemory(first);
    EXPECT_EQ(com_hunk.lowTemp, 0);
}

TEST_F(HunkTest, HighTemporaryMemoryIsSixteenByteAlignedAndResetsAsAWhole)
{
    // A permanent mark of 8 makes the rounding visible: 8 + 1 = 9 becomes 16, then 16 + 17 = 33
    // becomes 48. The returned addresses are that far below the end of the hunk.
    Hunk_AllocAlign(8, 8);
    auto *a = static_cast<uint8_t *>(Hunk_AllocateTempMemoryHigh(1));
    EXPECT_EQ(a, Base() + Total() - 16);
    auto *b = static_cast<uint8_t *>(Hunk_AllocateTempMemoryHigh(17));
    EXPECT_EQ(b, Base() + Total() - 48);
    // The reset goes back to the permanent mark, 8, and not to zero. High temporary blocks are
    // dropped together here instead of one by one.
    Hunk_ResetTempHigh();
    EXPECT_EQ(com_hunk.highTemp, 8);

    Hunk_AllocateTempMemory(10);
    Hunk_ResetTempLow();
    EXPECT_EQ(com_hunk.lowTemp, com_hunk.lowPermanent);
}

// The sound-alias loader's bracket: live temporary blocks become permanent
// while the loader works, what it leaves is dropped, and the blocks then free
// back to an empty low end.
TEST_F(HunkTest, KeepLowTempProtectsLiveBlocksAcrossAReset)
{
    void *live = Hunk_AllocateTempMemory(100);
    // The call returns the old permanent mark, which the caller must keep for the restore, and
    // raises the permanent mark to the temporary one, 116.
    const int mark = Hunk_KeepLowTemp();
    EXPECT_EQ(mark, 0);
    EXPECT_EQ(com_hunk.lowPermanent, 116);
    Hunk_AllocateTempMemory(5000);
    Hunk_ResetTempLow();
    EXPECT_EQ(com_hunk.lowTemp, 116);
    // Restoring lowers the permanent mark and leaves the temporary mark at 116. The live block
    // therefore still counts as temporary, and freeing it afterwards takes the mark back to 0.
    Hunk_RestoreLowMark(mark);
    EXPECT_EQ(com_hunk.lowPermanent, 0);
    Hunk_FreeTempMemory(live);
    EXPECT_EQ(com_hunk.lowTemp, 0);

    Hunk_AllocateTempMemoryHigh(64);
    EXPECT_EQ(Hunk_KeepHighTemp(), 0);
    EXPECT_EQ(com_hunk.highPermanent, 64);
    Hunk_RestoreHighMark(0);
    EXPECT_EQ(com_hunk.highPermanent, 0);
}

TEST_F(HunkTest, ResetsMoveBothMarksOfOneEnd)
{
    Hunk_AllocLowAlign(100, 4);
    Hunk_AllocateTempMemory(100);
    // The target lies below both marks, so this drops the live temporary block and part of the
    // permanent memory too. Pointers above offset 40 must not be used afterwards.
    Hunk_ResetLowTo(40);
    EXPECT_EQ(com_hunk.lowPermanent, 40);
    EXPECT_EQ(com_hunk.lowTemp, 40);

    Hunk_AllocAlign(100, 4);
    Hunk_AllocateTempMemoryHigh(100);
    Hunk_ResetHighTo(16);
    EXPECT_EQ(com_hunk.highPermanent, 16);
    EXPECT_EQ(com_hunk.highTemp, 16);
}

// The range is half open: the base belongs to it, while the address one past the last byte does
// not.
TEST_F(HunkTest, ContainsPointerCoversExactlyTheBlock)
{
    EXPECT_TRUE(Hunk_ContainsPointer(Base()));
    EXPECT_TRUE(Hunk_ContainsPointer(Base() + Total() - 1));
    EXPECT_FALSE(Hunk_ContainsPointer(Base() + Total()));
    EXPECT_FALSE(Hunk_ContainsPointer(Base() - 1));
    EXPECT_FALSE(Hunk_ContainsPointer(nullptr));
}

// An exhausted hunk is a drop error whose figures include the failed request;
// the marks themselves stay where they were, so the hunk stays consistent.
TEST_F(HunkTest, ExhaustionIsADropErrorThatLeavesTheMarksAlone)
{
    const int totalMB = Total() / MB;
    struct Case
    {
        // A plain function pointer is enough because the lambdas capture nothing; they read the
        // size from the global com_hunk when they run.
        void (*work)();
        std::string message;
    };
    // Each case starts with 1 MB used low and 2 MB used high, and the figure for the failing end
    // includes the request. Asking Hunk_AllocAlign for total - 1 MB gives a high figure of 2 +
    // total - 1 = total + 1 MB. In the fourth case the request alone would fit exactly, 1 + 2 +
    // (total - 3) = total, so the 16-byte header is what makes it fail, and the message asks for
    // 16 more bytes. In the last case, 2147483646 + 16 = 2147483662 exceeds a signed 32-bit int.
    const Case cases[] = {
        {[] { Hunk_AllocLowAlign(com_hunk.total, 1); }, "\025Hunk_AllocLowAlign failed on " + std::to_string(Total()) +
                                                            " bytes (total " + std::to_string(totalMB) + " MB, low " +
                                                            std::to_string(totalMB + 1) + " MB, high 2 MB)"},
        {[] { Hunk_AllocAlign(com_hunk.total - MB, 32); },
         "\025Hunk_AllocAlign failed on " + std::to_string(Total() - MB) + " bytes (total " + std::to_string(totalMB) +
             " MB, low 1 MB, high " + std::to_string(totalMB + 1) + " MB)"},
        {[] { Hunk_AllocateTempMemoryHigh(com_hunk.total - 2 * MB); },
         "\025Hunk_AllocateTempMemoryHigh: failed on " + std::to_string(Total() - 2 * MB) + " bytes (total " +
             std::to_string(totalMB) + " MB, low 1 MB, high " + std::to_string(totalMB) + " MB)"},
        {[] { Hunk_AllocateTempMemory(com_hunk.total - 3 * MB); },
         "\025Hunk_AllocateTempMemory: failed on " + std::to_string(Total() - 3 * MB + 16) + " bytes (total " +
             std::to_string(totalMB) + " MB, low " + std::to_string(totalMB - 2) + " MB, high 2 MB), needs " +
             "16 more hunk bytes"},
        // The header added to a size near the 32-bit limit does not wrap.
        {[] { Hunk_AllocateTempMemory(0x7FFFFFFE); },
         "\025Hunk_AllocateTempMemory: failed on 2147483662 bytes (total " + std::to_string(totalMB) +
             " MB, low 2049 MB, high 2 MB), needs " + std::to_string(2147483662LL + MB + 2 * MB - Total()) +
             " more hunk bytes"},
    };
    for (const Case &c : cases)
    {
        // Rebuild the same layout for every case, since the expected messages are worked out from
        // these two sizes.
        Hunk_ClearAll();
        Hunk_AllocLowAlign(MB, 1);
        Hunk_AllocAlign(2 * MB, 1);
        const HunkState before = com_hunk;
        const CapturedError error = RaiseAndInspect(c.work, [&] {
            EXPECT_EQ(com_hunk.lowPermanent, before.lowPermanent);
            EXPECT_EQ(com_hunk.lowTemp, before.lowTemp);
            EXPECT_EQ(com_hunk.highPermanent, before.highPermanent);
            EXPECT_EQ(com_hunk.highTemp, before.highTemp);
        });
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, c.message);
    }
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run and the
// parent's hunk stays as it was.
TEST_F(HunkTest, FreeingABlockWithoutTheLiveMagicIsFatal)
{
    void *block = Hunk_AllocateTempMemory(32);
    Hunk_FreeTempMemory(block);
    // The first free changed the header's magic to the freed value, which is how a second free of
    // the same block is recognised.
    EXPECT_EXIT(Hunk_FreeTempMemory(block), ::testing::ExitedWithCode(1), "Hunk_FreeTempMemory: bad magic");
    auto *plain = static_cast<uint8_t *>(Hunk_AllocLowBlock(64));
    // This pointer is inside the hunk but not the start of a temporary block, so the bytes before
    // it are not a live header. Being in the hunk's range is not enough to be freed.
    EXPECT_EXIT(Hunk_FreeTempMemory(plain + 32), ::testing::ExitedWithCode(1), "Hunk_FreeTempMemory: bad magic");
}

TEST(HunkWithoutBlock, TemporaryMemoryComesFromTheHeapZeroed)
{
    // An empty state has no base, which sends temporary requests to the heap. The real state must
    // be put back, or the next hunk test would find no base and create a second large block.
    const HunkState saved = com_hunk;
    com_hunk = HunkState{};
    auto *block = static_cast<uint8_t *>(Hunk_AllocateTempMemory(256));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(com_hunk.lowTemp, 0);
    // Free while the state is still empty, so that the free meets the same hunk state as the
    // allocation did.
    Hunk_FreeTempMemory(block);
    com_hunk = saved;
}

TEST_F(HunkTest, MemInfoReportsTheMarksAndTempLinesOnlyWhenInUse)
{
    Hunk_AllocLowAlign(1000, 4);
    Hunk_AllocAlign(2000, 4);
    // With fast files the physical-memory report follows the hunk's lines.
    auto report = [] {
        PrintCapture capture;
        Hunk_MemInfo_f();
        std::string text = capture.Text();
        // Keep the text through "in use" and its line break, 7 characters, then add the blank line
        // that ends the expected text. This lets one expected string serve with and without fast
        // files.
        if (Com_UsingFastFiles() && text.size() > 1)
            text = text.substr(0, text.find("in use\n") + 7) + "\n";
        return text;
    };
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "%8i bytes total hunk\n\n    1000 low permanent\n\n    2000 high permanent\n\n    3000 total hunk "
                  "in use\n\n",
                  Total());
    EXPECT_EQ(report(), expected);

    Hunk_AllocateTempMemory(100);
    Hunk_AllocateTempMemoryHigh(100);
    // Temporary figures include the permanent bytes below them. Low: 1000 rounds to 1008, plus the
    // 16-byte header and 100 gives 1124. High: 2000 + 100 = 2100 rounds to 2112. The total in use
    // stays 3000 because it adds the permanent marks alone.
    std::snprintf(expected, sizeof(expected),
                  "%8i bytes total hunk\n\n    1000 low permanent\n    1124 low temp\n\n    2000 high permanent\n"
                  "    2112 high temp\n\n    3000 total hunk in use\n\n",
                  Total());
    EXPECT_EQ(report(), expected);
}

// --- File-data hash -------------------------------------------------------------

namespace
{
// Places an entry in low permanent memory, so that a reset of the low end can release it.
void *HunkEntryAlloc(int size) { return Hunk_AllocLowAlign(size, 4); }

// Owns the entries made outside the hunk. When the outer vector grows, the inner vectors are moved
// and keep their buffers, so addresses already handed to the hash stay valid. Clear it only after
// the hash has let go of them.
std::vector<std::vector<uint8_t>> heapEntries;
void *HeapEntryAlloc(int size)
{
    heapEntries.emplace_back(static_cast<size_t>(size));
    return heapEntries.back().data();
}

// The context must be a std::vector<void *>; the cast cannot check this.
void CollectData(XAssetHeader header, void *context)
{
    static_cast<std::vector<void *> *>(context)->push_back(header.data);
}
}  // namespace

TEST_F(HunkTest, FileDataLookupFindsTheNewestEntryIgnoringCase)
{
    int oldModel = 1;
    int newModel = 2;
    int preset = 3;
    // The returned name is the stored copy: it keeps the case it was given, although lookups
    // ignore case, and it lies in the memory the allocator supplied.
    const char *stored = Hunk_StoreFileData(FILEDATA_MODEL, "Vehicle_Tank", &oldModel, HunkEntryAlloc);
    EXPECT_STREQ(stored, "Vehicle_Tank");
    EXPECT_TRUE(Hunk_ContainsPointer(stored));
    Hunk_StoreFileData(FILEDATA_MODEL, "vehicle_tank", &newModel, HunkEntryAlloc);
    Hunk_StoreFileData(FILEDATA_PHYS_PRESET, "crate", &preset, HunkEntryAlloc);

    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_MODEL, "VEHICLE_TANK"), &newModel);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_PHYS_PRESET, "CRATE"), &preset);
    // The type is part of the key, so a preset's name is not found among the models.
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_MODEL, "crate"), nullptr);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_MODEL, "vehicle_jeep"), nullptr);

    int replaced = 4;
    // Two entries match this name. The replacement goes to the one that lookups find, the newest.
    Hunk_ReplaceFileData(FILEDATA_MODEL, "Vehicle_Tank", &replaced);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_MODEL, "vehicle_tank"), &replaced);
    Hunk_ReplaceFileData(FILEDATA_MODEL, "nothing", &replaced);  // no entry: nothing changes
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_MODEL, "nothing"), nullptr);
}

TEST_F(HunkTest, ForEachAndListWalkOnlyModels)
{
    int models[3];
    int preset = 0;
    Hunk_StoreFileData(FILEDATA_MODEL, "a", &models[0], HunkEntryAlloc);
    Hunk_StoreFileData(FILEDATA_MODEL, "b", &models[1], HunkEntryAlloc);
    Hunk_StoreFileData(FILEDATA_MODEL, "c", &models[2], HunkEntryAlloc);
    Hunk_StoreFileData(FILEDATA_PHYS_PRESET, "d", &preset, HunkEntryAlloc);

    std::vector<void *> seen;
    // A preset does exist at this point, yet the walk visits nothing for a type other than models.
    Hunk_ForEachFileData(FILEDATA_PHYS_PRESET, CollectData, &seen);
    EXPECT_TRUE(seen.empty());
    Hunk_ForEachFileData(FILEDATA_MODEL, CollectData, &seen);
    EXPECT_EQ(seen.size(), 3u);

    XAssetHeader list[4] = {};
    EXPECT_EQ(Hunk_ListFileData(FILEDATA_MODEL, list, 4), 3);
    if (!Com_UsingFastFiles())
    {
        EXPECT_EQ(Com_ListAssetsOfType(FILEDATA_MODEL, list, 4), 3);
    }
    // A list shorter than the assets is filled, never overrun.
    XAssetHeader shortList[3] = {};
    // The array has one element more than the limit passed in; that spare third element shows
    // whether the call writes past the limit.
    EXPECT_EQ(Hunk_ListFileData(FILEDATA_MODEL, shortList, 2), 2);
    EXPECT_EQ(shortList[2].data, nullptr);
}

// What decides an entry's fate is where the entry itself was allocated, not where its data lies:
// all the data here are locals on the stack. The allocator passed to each call therefore puts an
// entry below the mark, above it, at the high end or outside the hunk.
TEST_F(HunkTest, ResetsPruneExactlyTheEntriesInReleasedMemory)
{
    int kept = 1;
    int dropped = 2;
    int outside = 3;
    // Types whose pruning calls the animation code's release functions are
    // left out: those read the data as their own records.
    Hunk_StoreFileData(FILEDATA_DESTRUCTIBLE_DEF, "kept", &kept, HunkEntryAlloc);
    Hunk_AddAnonymousFileData(FILEDATA_TRAVERSE_SCRIPT, &kept, HunkEntryAlloc);
    const int mark = com_hunk.lowPermanent;
    Hunk_StoreFileData(FILEDATA_DESTRUCTIBLE_DEF, "dropped", &dropped, HunkEntryAlloc);
    Hunk_AddAnonymousFileData(FILEDATA_TRAVERSE_SCRIPT, &dropped, HunkEntryAlloc);
    Hunk_StoreFileData(FILEDATA_DESTRUCTIBLE_DEF, "outside", &outside, HeapEntryAlloc);
    Hunk_StoreFileData(FILEDATA_PHYS_PRESET, "preset", &dropped, Hunk_Alloc);
    Hunk_StoreFileData(FILEDATA_PHYS_CONSTRAINTS, "constraints", &dropped, Hunk_Alloc);

    // Releases just the low entries made after the mark was taken; the heap entry made later than
    // those survives because its memory is not in the hunk.
    Hunk_ResetLowTo(mark);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_DESTRUCTIBLE_DEF, "kept"), &kept);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_DESTRUCTIBLE_DEF, "dropped"), nullptr);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_DESTRUCTIBLE_DEF, "outside"), &outside);
    // The high end still holds its entries.
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_PHYS_PRESET, "preset"), &dropped);

    Hunk_ClearAll();
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_DESTRUCTIBLE_DEF, "kept"), nullptr);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_PHYS_PRESET, "preset"), nullptr);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_PHYS_CONSTRAINTS, "constraints"), nullptr);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_DESTRUCTIBLE_DEF, "outside"), &outside);
    // The hash must be emptied before the vector is cleared, since until then it still refers to
    // the "outside" entry in one of these buffers.
    Hunk_ClearFileData();
    heapEntries.clear();
}

// --- User arenas ----------------------------------------------------------------

TEST(HunkUserArenaTest, AllocationsBumpAndAGrowingArenaChainsBlocks)
{
    HunkUserArena *arena = Hunk_CreateUserArena(4096, "test arena", false, true, false, 7);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(Address(arena) % 4096, 0u);
    EXPECT_EQ(arena->current, arena);
    const auto *first = reinterpret_cast<const uint8_t *>(arena);

    // One byte leaves the position unaligned on purpose. The next request, aligned to 32, has to
    // skip ahead and lands at offset 96 from the start of the block.
    auto *a = static_cast<uint8_t *>(Hunk_UserAlloc(arena, 1, 1));
    EXPECT_EQ(a, first + HUNK_USER_ARENA_DATA_OFFSET);
    EXPECT_EQ(a[0], 0);
    auto *b = static_cast<uint8_t *>(Hunk_UserAlloc(arena, 8, 32));
    EXPECT_EQ(b, first + 96);
    char *copy = Hunk_CopyStringToArena(arena, "maps/mp/test");
    EXPECT_STREQ(copy, "maps/mp/test");
    // Strings are packed without alignment, right behind the 8 bytes of b. The copy takes 13 bytes
    // with its terminator and ends at offset 117.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(copy), b + 8);

    // 4,000 bytes do not fit behind what is used: a new block takes them, and
    // the rest of the first block is not used again.
    auto *big = static_cast<uint8_t *>(Hunk_UserAlloc(arena, 4000, 4));
    // 117 + 4000 exceeds 4096, so a second block is chained. The caller keeps passing the first
    // block, whose current field leads to the one in use.
    ASSERT_NE(arena->next, nullptr);
    HunkUserArena *second = arena->next;
    EXPECT_EQ(big, reinterpret_cast<uint8_t *>(second) + HUNK_USER_ARENA_DATA_OFFSET);
    EXPECT_EQ(arena->current, second);
    auto *big2 = static_cast<uint8_t *>(Hunk_UserAlloc(arena, 4000, 4));
    HunkUserArena *third = second->next;
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(arena->current, third);
    EXPECT_EQ(third->current, third);
    // A chained block takes over the name, flags and category of the arena it extends.
    EXPECT_STREQ(third->name, "test arena");
    EXPECT_EQ(third->flag1, 1);
    EXPECT_EQ(third->category, 7);
    EXPECT_EQ(third->fixed, 0);
    auto *small = static_cast<uint8_t *>(Hunk_UserAllocUnaligned(arena, 10));
    EXPECT_EQ(small, big2 + 4000);
    // The unaligned call left the position at an arbitrary byte, and alignment 1 continues from
    // there with no gap.
    EXPECT_EQ(Hunk_UserAlloc(arena, 1, 1), small + 10);

    // The reset unlinks the chained blocks and starts again at the first data byte, so pointers
    // handed out earlier must no longer be used.
    Hunk_ResetUserArena(arena);
    EXPECT_EQ(arena->next, nullptr);
    EXPECT_EQ(arena->current, arena);
    EXPECT_EQ(Hunk_UserAlloc(arena, 4, 4), a);
    EXPECT_EQ(static_cast<uint8_t *>(Hunk_UserAlloc(arena, 4, 4))[0], 0);
    Hunk_DestroyUserArena(arena);
}

TEST(HunkUserArenaTest, AFullFixedArenaAndAnOversizeRequestAreFatal)
{
    HunkUserArena *fixed = Hunk_CreateUserArena(4096, "fixed", true, false, false, 0);
    Hunk_UserAlloc(fixed, 4000, 1);
    // With 4000 bytes taken, 100 more cannot fit in 4096, and a fixed arena does not chain another
    // block.
    EXPECT_EXIT(Hunk_UserAlloc(fixed, 100, 1), ::testing::ExitedWithCode(1), "Hunk_UserAlloc: out of memory");
    Hunk_DestroyUserArena(fixed);

    HunkUserArena *growing = Hunk_CreateUserArena(4096, "growing", false, false, false, 0);
    // A growing arena fails as well when the request is larger than a block's data room. The
    // block's own header uses part of the 4096 bytes, so a fresh block could not hold it either.
    EXPECT_EXIT(Hunk_UserAlloc(growing, 4096, 1), ::testing::ExitedWithCode(1), "Hunk_UserAlloc: out of memory");
    // The largest request a block holds still succeeds.
    EXPECT_NE(Hunk_UserAlloc(growing, 4096 - HUNK_USER_ARENA_DATA_OFFSET, 1), nullptr);
    Hunk_DestroyUserArena(growing);
}

TEST(HunkUserArenaTest, SetPositionTakesBackTheLastBytes)
{
    HunkUserArena *arena = Hunk_CreateUserArena(4096, "script", true, false, false, 7);
    auto *a = static_cast<uint8_t *>(Hunk_UserAllocUnaligned(arena, 10));
    // Moves the position back into the last allocation: 4 of its 10 bytes are kept, and the other
    // 6 go to the next request.
    Hunk_SetUserArenaPos(arena, a + 4);
    EXPECT_EQ(Hunk_UserAllocUnaligned(arena, 1), a + 4);
    Hunk_DestroyUserArena(arena);
}

TEST(HunkDebugArena, AllocatesWordAlignedAndResets)
{
    Hunk_InitDebugMemory();
    ASSERT_NE(com_debugArena, nullptr);
    EXPECT_EQ(com_debugArena->blockSize, 32 * MB);
    EXPECT_STREQ(com_debugArena->name, "Hunk_InitDebugMemory");
    auto *a = static_cast<uint8_t *>(Hunk_AllocFromDebugArena(1));
    auto *b = static_cast<uint8_t *>(Hunk_AllocFromDebugArena(1));
    // Each one-byte request uses a full 4-byte word.
    EXPECT_EQ(b, a + 4);
    Hunk_ResetDebugArena();
    EXPECT_EQ(com_debugArena->position, reinterpret_cast<uint8_t *>(com_debugArena) + HUNK_USER_ARENA_DATA_OFFSET);
    // Clearing, unlike the reset above, leaves the global pointer null, so the arena has to be
    // initialised again before use.
    Hunk_ClearDebugArena();
    EXPECT_EQ(com_debugArena, nullptr);
}

// --- Scratch stack --------------------------------------------------------------

TEST(ComScratch, BlocksRoundToWordsAndPopRestoresTheTop)
{
    Com_ScratchReset();
    ComScratchBlock outer;
    Com_ScratchPush(&outer, 1);
    EXPECT_EQ(outer.offset, 0);
    // The block records the size asked for, 1, while the top moves by the rounded size, 4. The
    // inner block therefore starts at offset 4.
    EXPECT_EQ(outer.size, 1);
    EXPECT_EQ(Com_ScratchTop(), 4);
    ComScratchBlock inner;
    Com_ScratchPush(&inner, 8);
    EXPECT_EQ(Com_ScratchPointer(&inner), static_cast<uint8_t *>(Com_ScratchPointer(&outer)) + 4);
    // Blocks are popped in reverse order of pushing, each pop putting the top back to where its
    // block began: 12 to 4, then 4 to 0.
    Com_ScratchPop(&inner);
    EXPECT_EQ(Com_ScratchTop(), 4);
    Com_ScratchPop(&outer);
    EXPECT_EQ(Com_ScratchTop(), 0);

    EXPECT_EQ(Com_ScratchAlloc(5), 0);
    // Com_ScratchAlloc returns an offset, not a pointer. The 5 bytes before it took 8, so this one
    // starts at 8.
    EXPECT_EQ(Com_ScratchAlloc(4), 8);
    EXPECT_EQ(Com_ScratchAddress(8), static_cast<uint8_t *>(Com_ScratchAddress(0)) + 8);
    Com_ScratchSetTop(4);
    EXPECT_EQ(Com_ScratchTop(), 4);
    Com_ScratchReset();
    EXPECT_EQ(Com_ScratchTop(), 0);
}

TEST(ComScratch, OverflowIsFatal)
{
    Com_ScratchReset();
    ComScratchBlock whole;
    // A request for the whole stack is accepted, which places the limit exactly: one further byte
    // is the first that fails.
    Com_ScratchPush(&whole, COM_SCRATCH_SIZE);
    EXPECT_EXIT(Com_ScratchAlloc(1), ::testing::ExitedWithCode(1), "Com_ScratchPush");
    Com_ScratchPop(&whole);
    EXPECT_EQ(Com_ScratchTop(), 0);
}

// --- Heap and shared strings ------------------------------------------------------

TEST(ZoneHeap, AllocationsAreZeroedAndPageAlignedOnesAligned)
{
    auto *block = static_cast<uint8_t *>(Z_Malloc(1000));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(block[i], 0);
    Z_FreeBlock(block);
    // 5000 bytes reach into a second page, so the check of byte 4999 also covers memory beyond the
    // first.
    auto *page = static_cast<uint8_t *>(Z_MallocPageAligned(5000));
    EXPECT_EQ(Address(page) % 4096, 0u);
    EXPECT_EQ(page[4999], 0);
    Com_FreeBuffer(page);
    // The Try form reports failure with a null pointer, where Z_Malloc ends the program.
    EXPECT_EQ(Z_TryMalloc(-1), nullptr);  // no heap holds that much
}

TEST(ZoneHeap, ExhaustionStopsTheProgram)
{
    // A negative size stands for a request no heap can meet (as unsigned it
    // is nearly the whole address space).
    EXPECT_EXIT(Z_Malloc(-1), ::testing::ExitedWithCode(255),
                "Failed to Z_Malloc -1 bytes.*OUT OF MEMORY! ABORTING!!! \\(universal/com_memory:551\\)");
    // The expected text is a regular expression, so the literal parentheses are escaped. Running
    // out of heap exits with code 255, unlike the code 1 of the fatal hunk and arena errors above.
    EXPECT_EXIT(Z_MallocPageAlignedChecked(-1), ::testing::ExitedWithCode(255),
                "OUT OF MEMORY! ABORTING!!! \\(universal/com_memory:1022\\)");
}

TEST(SharedStrings, DuplicatesShareOneCopyAndReplaceReleasesTheOldOne)
{
    // Both calls return the same pointer, but each takes its own reference, so each needs its own
    // release.
    const char *a = Com_DuplicateString("mem_test_shared", 0);
    const char *b = Com_DuplicateString("mem_test_shared", 0);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "mem_test_shared");

    const char *slot = a;
    // Gives up the reference held through slot, takes one on the new text and updates the pointer.
    // The old text stays pooled through b until that is released as well.
    Com_ReplaceString(&slot, "mem_test_other", 0);
    EXPECT_STREQ(slot, "mem_test_other");
    EXPECT_NE(Scr_FindString("mem_test_shared", 0), 0u);  // b still holds it
    Com_ReleaseString(b, 0);
    EXPECT_EQ(Scr_FindString("mem_test_shared", 0), 0u);

    // Replacing a string by itself keeps it alive.
    Com_ReplaceString(&slot, "mem_test_other", 0);
    EXPECT_NE(Scr_FindString("mem_test_other", 0), 0u);
    // One release is enough to remove the string, which shows that replacing it by itself left the
    // number of references unchanged.
    Com_ReleaseString(slot, 0);
    EXPECT_EQ(Scr_FindString("mem_test_other", 0), 0u);
    // Releasing text that was not pooled must simply return.
    Com_ReleaseString("never_pooled", 0);
}
