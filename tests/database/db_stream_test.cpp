// The zone stream's cursors, blocks and stored pointers, on blocks held in
// memory (nothing here inflates: block 1 is zero-filled, blocks 2 and 3 are
// deferred, and stored offsets only resolve).
#include "database/db_local.h"
#include "tests/support/error_capture.h"
#include "tools/writers/zone_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Gives each test a zone stream over blocks that live in the fixture itself. The stream functions
// take no stream argument, so they share one state, which SetUp points at zone_. A test that swaps
// a block's memory, or goes on after an error that left blocks pushed, starts the stream again
// first.
class ZoneStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        // The fill tells a byte the stream zeroed from one it left alone. It also makes an
        // untouched pointer slot hold a nonzero value that is no registered asset.
        std::memset(memory_, 0xAB, sizeof(memory_));
        // Comes before the loop, which sets the pointers and sizes on top of the cleared record.
        DB_ClearZoneMemory(&zone_);
        for (int block = 0; block < XFILE_BLOCK_COUNT; block++)
        {
            zone_.blocks[block].data = memory_[block];
            zone_.blocks[block].size = BLOCK_SIZE;
        }
        // No file is read, but the ring is a real one, as every zone read has.
        static uint8_t ring[DB_ZONE_RING_SIZE];
        // The name given here is the one quoted in CORRUPT, so the two must change together. The
        // ring is static so that it outlasts SetUp.
        DB_BeginZoneRead("", nullptr, "unit", &zone_, nullptr, ring, 0);
        DB_StartZoneStream(&zone_);
    }

    static constexpr uint32_t BLOCK_SIZE = 256;
    // The 4096 alignment puts each 256-byte block on a multiple of 256. Rounding an address and
    // rounding an offset in its block then agree for the alignments tested here, up to 128.
    alignas(4096) uint8_t memory_[XFILE_BLOCK_COUNT][BLOCK_SIZE];
    ZoneMemory zone_;
};

const char *const CORRUPT = "Fastfile for zone 'unit' is corrupt or unreadable.";
}  // namespace

// A push of the temp block remembers its cursor and the matching pop puts it back, so whatever was
// placed there in between is scratch space. A push of another block in the middle must not disturb
// that.
TEST_F(ZoneStreamTest, PopOfTheTempBlockGivesUpWhatWasReadSincePush)
{
    EXPECT_EQ(DB_StreamCurrentBlock(), XFILE_BLOCK_TEMP);
    DB_StreamAdvance(8);
    uint8_t *before = DB_StreamCursor();

    DB_StreamPushBlock(XFILE_BLOCK_TEMP);
    // The cursor goes from 8 to 16 here and to 56 with the next advance; the last pop must bring
    // it back to 8.
    DB_StreamAlign(15);
    DB_StreamAdvance(40);
    DB_StreamPushBlock(XFILE_BLOCK_RUNTIME);
    DB_StreamAdvance(12);
    DB_StreamPopBlock();
    // The temp block is current both inside and outside the first push, so the depth of 0 checked
    // below is what shows that both pops were counted.
    EXPECT_EQ(DB_StreamCurrentBlock(), XFILE_BLOCK_TEMP);
    DB_StreamPopBlock();

    EXPECT_EQ(DB_StreamCursor(), before);
    EXPECT_EQ(DB_StreamDepth(), 0);
    // Other blocks keep their cursors across pops.
    DB_StreamPushBlock(XFILE_BLOCK_RUNTIME);
    EXPECT_EQ(DB_StreamCursor(), memory_[XFILE_BLOCK_RUNTIME] + 12);
    DB_StreamPopBlock();
}

TEST_F(ZoneStreamTest, AlignmentRoundsTheCursorUp)
{
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamAdvance(1);
    // The argument is a mask, the alignment less one: 0 leaves the cursor at 1, 1 moves it to 2
    // and 3 moves it to 4.
    EXPECT_EQ(DB_StreamAlign(0), memory_[XFILE_BLOCK_VIRTUAL] + 1);
    EXPECT_EQ(DB_StreamAlign(1), memory_[XFILE_BLOCK_VIRTUAL] + 2);
    EXPECT_EQ(DB_StreamAlign(3), memory_[XFILE_BLOCK_VIRTUAL] + 4);
    EXPECT_EQ(DB_StreamAlign(127), memory_[XFILE_BLOCK_VIRTUAL] + 128);
    // A cursor already on the boundary stays there: (128 + 127) & ~127 is 128 again.
    EXPECT_EQ(DB_StreamAlign(127), memory_[XFILE_BLOCK_VIRTUAL] + 128);
    DB_StreamPopBlock();
}

TEST_F(ZoneStreamTest, RuntimeDataIsZeroedAndDeferredDataWaits)
{
    DB_StreamPushBlock(XFILE_BLOCK_RUNTIME);
    uint8_t *runtime = DB_StreamCursor();
    DB_StreamRead(true, runtime, 16);  // no stream bytes: nothing is inflated
    EXPECT_EQ(DB_StreamCursor(), runtime + 16);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(runtime[i], 0);
    // The byte after the 16 still has the fill of SetUp, so the zeroing stopped at the size asked
    // for.
    EXPECT_EQ(runtime[16], 0xAB);
    DB_StreamPopBlock();

    DB_StreamPushBlock(XFILE_BLOCK_LARGE_RUNTIME);
    // A read in this block or the physical runtime block moves the cursor at once but only notes
    // the bytes for later, one deferred entry for each read.
    DB_StreamRead(true, DB_StreamCursor(), 10);
    DB_StreamPopBlock();
    DB_StreamPushBlock(XFILE_BLOCK_PHYSICAL_RUNTIME);
    DB_StreamRead(true, DB_StreamCursor(), 20);
    EXPECT_EQ(DB_StreamCursor(), memory_[XFILE_BLOCK_PHYSICAL_RUNTIME] + 20);
    DB_StreamPopBlock();
    EXPECT_EQ(DB_StreamDeferredCount(), 2);
    EXPECT_EQ(memory_[XFILE_BLOCK_LARGE_RUNTIME][0], 0xAB);  // not read yet

    // Already read with the enclosing record, or empty: nothing happens.
    DB_StreamPushBlock(XFILE_BLOCK_LARGE_RUNTIME);
    DB_StreamRead(false, DB_StreamCursor(), 10);
    DB_StreamRead(true, DB_StreamCursor(), 0);
    DB_StreamPopBlock();
    EXPECT_EQ(DB_StreamDeferredCount(), 2);
}

// A stored offset is one more than its packed value, which keeps 0 free for null. The top three
// bits of the packed value are the block and the rest is the offset: 0x80000011 less 1 is
// 0x80000010, so block 4, offset 16.
TEST_F(ZoneStreamTest, StoredOffsetsNameABlockAndAnOffset)
{
    const struct
    {
        uint32_t stored;
        int block;
        uint32_t offset;
    } cases[] = {
        {1, 0, 0},
        {0x20000001, 1, 0},
        {0xC0000001, 6, 0},
        {0x80000011, 4, 16},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(DB_StreamOffsetAddress(c.stored, 4), memory_[c.block] + c.offset);
    }
}

TEST_F(ZoneStreamTest, OffsetsOutsideTheirBlockAreRefused)
{
    // The string case starts at this last byte, and the search for a terminator must end with the
    // block instead of running into the next one.
    memory_[XFILE_BLOCK_VIRTUAL][BLOCK_SIZE - 1] = 'x';  // a string without its end
    zone_.blocks[XFILE_BLOCK_LARGE].data = nullptr;
    // With a size of 0 even offset 0 lies outside the block, which is what 0xA0000001 (block 5,
    // offset 0) asks for.
    zone_.blocks[XFILE_BLOCK_LARGE].size = 0;
    const struct
    {
        const char *label;
        // A plain function pointer holds these lambdas because they capture nothing, so a case
        // cannot use the fixture's members.
        void (*resolve)();
    } cases[] = {
        {"block 7", [] { DB_StreamOffsetAddress(0xE0000001, 1); }},
        {"past the end", [] { DB_StreamOffsetAddress(ZoneTest_Offset(4, BLOCK_SIZE - 2), 4); }},
        {"empty block", [] { DB_StreamOffsetAddress(0xA0000001, 1); }},
        {"unterminated string",
         [] {
             // The packed value is 0x800000FF: block 4, offset 255, the last byte of the block.
             const char *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(0x80000001 + BLOCK_SIZE - 1));
             DB_StreamResolveStringOffset(&text);
         }},
        {"slot outside the virtual block",
         [] {
             XAssetHeader field;
             // This is block 0, offset 0: a valid place, but asset slots have to lie in the
             // virtual block.
             field.data = reinterpret_cast<void *>(static_cast<uintptr_t>(0x00000001));
             DB_StreamResolveSlot(ASSET_TYPE_RAWFILE, &field);
         }},
        {"misaligned slot",
         [] {
             XAssetHeader field;
             // The offset is 2, and a slot must start on a multiple of 4.
             field.data = reinterpret_cast<void *>(static_cast<uintptr_t>(0x80000003));
             DB_StreamResolveSlot(ASSET_TYPE_RAWFILE, &field);
         }},
        {"slot holding no registered asset",
         [] {
             XAssetHeader field;
             // Offset 0 is aligned and inside the block, so only the slot's content is wrong: it
             // still holds the 0xAB fill.
             field.data = reinterpret_cast<void *>(static_cast<uintptr_t>(0x80000001));
             DB_StreamResolveSlot(ASSET_TYPE_RAWFILE, &field);
         }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        CapturedError error = Test_CaptureError(c.resolve);
        EXPECT_EQ(error.message, CORRUPT);
    }
}

TEST_F(ZoneStreamTest, ReservedSlotResolvesToTheHeaderStoredInIt)
{
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    // Leaves the virtual cursor at 5, so the reservation has to round up to 8 before it takes its
    // four bytes.
    DB_StreamAdvance(5);
    DB_StreamPopBlock();
    // The slot is taken from the virtual block although the temp block is current, and the current
    // block is the same afterwards.
    uint32_t *slot = DB_StreamReservePointerSlot();
    EXPECT_EQ(reinterpret_cast<uint8_t *>(slot), memory_[XFILE_BLOCK_VIRTUAL] + 8);
    EXPECT_EQ(*slot, 0u);
    EXPECT_EQ(DB_StreamCurrentBlock(), XFILE_BLOCK_TEMP);

    XAssetHeader field;
    field.data = reinterpret_cast<void *>(static_cast<uintptr_t>(ZoneTest_Offset(4, 8)));
    DB_StreamResolveSlot(ASSET_TYPE_RAWFILE, &field);
    // A reserved slot starts as 0 and resolves to null without an error, unlike a slot with a
    // nonzero value that matches no asset.
    EXPECT_EQ(field.data, nullptr);  // not registered yet
}

TEST_F(ZoneStreamTest, WritesOutsideTheCurrentBlockAreRefused)
{
    CapturedError error = Test_CaptureError([] {
        DB_StreamPushBlock(XFILE_BLOCK_RUNTIME);
        // The cursor is now at 252, so a read of 8 bytes would end at 260 in a block of 256.
        DB_StreamAdvance(BLOCK_SIZE - 4);
        DB_StreamRead(true, DB_StreamCursor(), 8);
    });
    EXPECT_EQ(error.message, CORRUPT);

    // The error left the runtime block pushed with its cursor near the end; the second case needs
    // a fresh start.
    DB_StartZoneStream(&zone_);
    error = Test_CaptureError([&] {
        DB_StreamPushBlock(XFILE_BLOCK_RUNTIME);
        // An address of another block is not inside the current one.
        DB_StreamRead(true, memory_[XFILE_BLOCK_VIRTUAL], 4);
    });
    EXPECT_EQ(error.message, CORRUPT);
}

TEST_F(ZoneStreamTest, DeferredListAndPushDepthHaveLimits)
{
    // One byte more than the limit, so the read that must fail still fits the block and only the
    // length of the list can refuse it.
    static uint8_t large[DB_STREAM_MAX_DEFERRED + 1];
    zone_.blocks[XFILE_BLOCK_LARGE_RUNTIME].data = large;
    zone_.blocks[XFILE_BLOCK_LARGE_RUNTIME].size = sizeof(large);
    // Starts again after the swap so that the cursors begin in the new memory.
    DB_StartZoneStream(&zone_);
    CapturedError error = Test_CaptureError([] {
        DB_StreamPushBlock(XFILE_BLOCK_LARGE_RUNTIME);
        for (int i = 0; i < DB_STREAM_MAX_DEFERRED; i++)
            DB_StreamRead(true, DB_StreamCursor(), 1);
    });
    EXPECT_FALSE(error.raised);
    EXPECT_EQ(DB_StreamDeferredCount(), DB_STREAM_MAX_DEFERRED);
    // Goes on in the block the previous lambda left pushed; a restart here would empty the full
    // list.
    error = Test_CaptureError([] { DB_StreamRead(true, DB_StreamCursor(), 1); });
    EXPECT_EQ(error.message, CORRUPT);

    DB_StartZoneStream(&zone_);
    error = Test_CaptureError([] {
        // The <= makes one push more than the limit.
        for (int i = 0; i <= DB_STREAM_MAX_DEPTH; i++)
            DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    });
    EXPECT_EQ(error.message, CORRUPT);
}

TEST_F(ZoneStreamTest, ScriptStringFieldsTakeTheZoneTableEntry)
{
    ZoneAssetList *list = DB_CurrentZoneAssetList();
    // The list is shared and the table below is a local array, so the old contents must go back
    // before the test returns or the list would point at a dead stack frame.
    const ZoneAssetList saved = *list;
    // The last entry does not fit 16 bits: a field that names it receives the low half, 0x11.
    uint32_t table[3] = {7, 9, 0x10011};
    list->scriptStringCount = 3;
    list->scriptStrings = table;
    // These index the table, which has three entries, so 3 is the first index past its end and
    // must be refused.
    uint16_t fields[3] = {0, 2, 3};
    DB_StreamRemapScriptString(&fields[0]);
    DB_StreamRemapScriptString(&fields[1]);
    EXPECT_EQ(fields[0], 7);  // index 0 is entry 0 too
    EXPECT_EQ(fields[1], 0x11);
    CapturedError error = Test_CaptureError([&] { DB_StreamRemapScriptString(&fields[2]); });
    EXPECT_EQ(error.message, CORRUPT);
    *list = saved;
}

// The array forms read the whole array at once and then hand each element to
// its reader, which finds its bytes in place: the runtime block's zeros read
// as null references, stored values already in place are resolved element by
// element, and a bad element, type or count ends the zone.
TEST_F(ZoneStreamTest, ArrayFormsReadTheArrayAndThenEachElement)
{
    // Read as a whole: one read of count elements, all null.
    DB_StreamPushBlock(XFILE_BLOCK_RUNTIME);
    auto *headers = reinterpret_cast<XAssetHeader *>(DB_StreamCursor());
    DB_StreamReadAssetRootArray(ASSET_TYPE_RAWFILE, true, headers, 3);
    // Three headers take 12 bytes because a stored pointer is 32 bits wide.
    EXPECT_EQ(DB_StreamCursor(), memory_[XFILE_BLOCK_RUNTIME] + 12);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(headers[i].data, nullptr) << i;
    auto *assets = reinterpret_cast<XAsset *>(DB_StreamCursor());
    DB_StreamReadAssetArray(true, assets, 2);
    auto *lists = reinterpret_cast<ZoneAssetList *>(DB_StreamCursor());
    DB_StreamReadZoneAssetListArray(true, lists, 2);
    // 12 + 16 + 32 puts the cursor at 60: eight bytes for each asset entry and sixteen for each
    // list.
    EXPECT_EQ(DB_StreamCursor(), memory_[XFILE_BLOCK_RUNTIME] + 12 + 2 * 8 + 2 * 16);
    DB_StreamPopBlock();
    EXPECT_EQ(DB_StreamDeferredCount(), 0);

    // In place: every element is resolved, the last one too.
    const uint32_t *slot = DB_StreamReservePointerSlot();
    const uint32_t slotRef = ZoneTest_Offset(XFILE_BLOCK_VIRTUAL, 0);
    // The references below are built for offset 0, so the test stops here if the slot landed
    // elsewhere.
    ASSERT_EQ(reinterpret_cast<const uint8_t *>(slot), memory_[XFILE_BLOCK_VIRTUAL]);
    auto stored = [](uint32_t value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); };
    // The last two elements name the same slot; a loop that stopped one short would leave the
    // third with its stored value.
    XAssetHeader inPlace[3];
    inPlace[0].data = nullptr;
    inPlace[1].data = stored(slotRef);
    inPlace[2].data = stored(slotRef);
    DB_StreamReadAssetRootArray(ASSET_TYPE_RAWFILE, false, inPlace, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(inPlace[i].data, nullptr) << i;  // the slot holds no asset yet

    // An asset-list entry of a type without a reader keeps its stored value.
    XAsset entries[3] = {{ASSET_TYPE_RAWFILE, {stored(slotRef)}},
                         {ASSET_TYPE_XMODELPIECES, {stored(1234)}},
                         {ASSET_TYPE_LOCALIZE_ENTRY, {stored(slotRef)}}};
    DB_StreamReadAssetArray(false, entries, 3);
    EXPECT_EQ(entries[0].header.data, nullptr);
    EXPECT_EQ(entries[1].header.data, stored(1234));
    EXPECT_EQ(entries[2].header.data, nullptr);

    ZoneAssetList empty[2] = {};
    DB_StreamReadZoneAssetListArray(false, empty, 2);
    EXPECT_EQ(empty[1].assets, nullptr);

    const struct
    {
        const char *label;
        void (*read)();
    } faults[] = {
        {"a bad last element",
         [] {
             // The first element is null and valid, so the error shows that the reader got as far
             // as the second.
             XAssetHeader fields[2] = {};
             fields[1].data = reinterpret_cast<void *>(static_cast<uintptr_t>(0x80000003));  // misaligned slot
             DB_StreamReadAssetRootArray(ASSET_TYPE_RAWFILE, false, fields, 2);
         }},
        {"a type without a reader", [] { DB_StreamReadAssetRootArray(ASSET_TYPE_UI_MAP, false, nullptr, 0); }},
        {"a negative count", [] { DB_StreamReadAssetRootArray(ASSET_TYPE_RAWFILE, false, nullptr, -1); }},
        {"an entry of an unknown type",
         [] {
             XAsset bad[2] = {{ASSET_TYPE_RAWFILE, {nullptr}}, {static_cast<XAssetType>(40), {nullptr}}};
             DB_StreamReadAssetArray(false, bad, 2);
         }},
        {"a negative entry count", [] { DB_StreamReadAssetArray(false, nullptr, -1); }},
        {"a list with a negative asset count",
         [] {
             ZoneAssetList bad[2] = {};
             bad[1].assetCount = -1;
             // A marker that data follows goes with the negative count, so the count cannot be
             // passed over as belonging to a null array.
             bad[1].assets = reinterpret_cast<XAsset *>(static_cast<uintptr_t>(DB_STREAM_FOLLOWS));
             DB_StreamReadZoneAssetListArray(false, bad, 2);
         }},
    };
    for (const auto &f : faults)
    {
        SCOPED_TRACE(f.label);
        // Each fault starts from a fresh stream, whatever the one before left behind.
        DB_StartZoneStream(&zone_);
        EXPECT_EQ(Test_CaptureError(f.read).message, CORRUPT);
    }
}
