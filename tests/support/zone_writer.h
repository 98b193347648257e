// Builds zone files ("fastfiles") in code: the header, the inflated image with
// its stream header, asset list, script strings and assets laid out exactly
// as the zone reader walks them, zlib compression, and damaged variants.
//
// ZoneImageWriter mirrors the reader's block cursors, so that block sizes and
// pointer-slot offsets come out right; record writers of more asset types
// are added on top of it (ZoneTestWriter::AddAsset).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Stored-pointer codes of the zone image.
constexpr uint32_t ZONE_TEST_FOLLOWS = 0xFFFFFFFFu;  // the data follows now
constexpr uint32_t ZONE_TEST_SHARED = 0xFFFFFFFEu;   // follows, and gets a pointer slot

// The stored offset of a location already placed: block and offset.
constexpr uint32_t ZoneTest_Offset(int block, uint32_t offset)
{
    return ((static_cast<uint32_t>(block) << 29) | offset) + 1;
}

class ZoneImageWriter
{
public:
    ZoneImageWriter();

    void PushBlock(int block);
    // Leaving the temp block gives up what was placed in it since the push.
    void PopBlock();
    int Block() const { return block_; }
    // Offset of the current block's cursor from the block's start.
    uint32_t Cursor() const { return cursors_[block_]; }
    void Align(uint32_t alignMinusOne);
    // Bytes placed at the cursor: in the stream now (blocks 0, 4, 5, 6), not
    // at all (block 1) or at the stream's end (blocks 2 and 3).
    void Write(const void *data, size_t size);
    void WriteU32(uint32_t value);
    void WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }
    // A string's bytes and terminator, always in the stream.
    void WriteString(const std::string &text);
    // Takes a pointer slot in the virtual block; returns its stored offset.
    uint32_t ReserveSlot();

    // The sizes the blocks need: the highest cursor each reached.
    uint32_t BlockSize(int block) const { return highWater_[block]; }
    const std::vector<uint8_t> &Stream() const { return stream_; }
    const std::vector<uint8_t> &Deferred() const { return deferred_; }

private:
    void Advance(size_t size);

    int block_ = 0;
    uint32_t cursors_[7] = {};
    uint32_t highWater_[7] = {};
    std::vector<std::pair<uint32_t, int>> stack_;
    std::vector<uint8_t> stream_;
    std::vector<uint8_t> deferred_;
};

// Writes one asset's data after its entry in the asset list. slotOut
// receives the stored offset of the asset's pointer slot when it has one.
typedef std::function<void(ZoneImageWriter &writer, uint32_t *slotOut)> ZoneTestAssetData;

class ZoneTestWriter
{
public:
    void AddScriptString(const std::string &text);

    // Text assets.  header: ZONE_TEST_FOLLOWS or ZONE_TEST_SHARED.  Each
    // returns the asset's index in the list.
    int AddRawFile(const std::string &name, const std::string &text, uint32_t header = ZONE_TEST_FOLLOWS);
    int AddLocalize(const std::string &name, const std::string &value, uint32_t header = ZONE_TEST_FOLLOWS);
    // cells: columns * rows texts, cell (column, row) at column + row * columns;
    // an empty text is stored as an empty (null) cell.
    int AddStringTable(const std::string &name, int columns, int rows, const std::vector<std::string> &cells);
    int AddMapEnts(const std::string &name, const std::string &entityText);
    // A pack index without entries.
    int AddPackIndex(const std::string &name);
    // A raw file whose name field holds the given stored value as it is (for
    // damaged zones: an offset outside its block).
    int AddRawFileWithStoredName(uint32_t storedName, const std::string &text);
    // A second list entry of an earlier asset stored with ZONE_TEST_SHARED,
    // referring to it through its pointer slot.
    int AddSlotReference(int type, int sharedAssetIndex);
    // Any asset: its type, the stored header code of its list entry and the
    // writer of its data.
    int AddAsset(int type, uint32_t header, ZoneTestAssetData data);

    // Writes this size for a block into the stream header in place of the
    // size the layout needs (for damaged zones).
    void ForceBlockSize(int block, uint32_t size);

    // The inflated image: stream header, asset list, data, deferred data.
    std::vector<uint8_t> BuildImage() const;
    // The whole file: magic, version and the compressed image.
    std::string BuildFile(const char *magic = "ZQffu100", uint32_t version = 387) const;

private:
    struct Entry
    {
        int type;
        uint32_t header;
        int slotOf;  // >= 0: refers to that asset's slot
        ZoneTestAssetData data;
    };
    std::vector<uint8_t> BuildImagePass(const std::vector<uint32_t> &slots, std::vector<uint32_t> *slotsOut) const;

    std::vector<std::string> scriptStrings_;
    std::vector<Entry> assets_;
    std::vector<std::pair<int, uint32_t>> forcedSizes_;
};

// The full-form root of an asset: its record in the temp block, then its
// pointed data (as the reader's root reader walks it).
void ZoneTest_WriteAssetRoot(ZoneImageWriter &writer, uint32_t header, const void *record, size_t recordSize,
                             const std::function<void(ZoneImageWriter &)> &data, uint32_t *slotOut);

// A zone file holding the given inflated image.
std::string ZoneTest_FileFromImage(const std::vector<uint8_t> &image, const char *magic = "ZQffu100",
                                   uint32_t version = 387);

enum class ZoneTestDamage
{
    BadMagic,          // the magic is neither of the two known ones
    UnsupportedMagic,  // "ZQff0100"
    OutOfDate,         // version 386
    TooNew,            // version 388
    Truncated,         // the compressed stream is cut in the middle
    BitFlipped,        // one bit of the compressed data is flipped
    ChecksumFlipped,   // one bit of the stream's checksum is flipped
    TooShort,          // only the first 6 bytes of the file
};

// A damaged copy of a file made by BuildFile.
std::string ZoneTest_Damage(const std::string &file, ZoneTestDamage damage);

// Writes a file, making its folders.  False when it could not be written.
bool ZoneTest_WriteFile(const std::string &path, const std::string &contents);
// The path of a zone of the zone folder: <install>/zone/english/<name>.ff.
std::string ZoneTest_ZonePath(const std::string &install, const std::string &name);
// Writes the zones the start-up loads when zones are in use (each with no
// assets), so that a server started in that folder gets past its start-up.
bool ZoneTest_WriteStartupZones(const std::string &install);
// A new temporary folder holding the minimal installation and the start-up
// zones: a HOME (and base path) for a server started with zones in use.
std::string ZoneTest_MakeInstallation(const char *tag);
