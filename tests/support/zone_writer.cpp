/*
 * Collects script strings and asset writers, then turns them into a zone image and a compressed
 * file. The Add methods only store closures; nothing is laid out until BuildImage runs them
 * against a ZoneImageWriter, whose block cursors decide offsets and block sizes while bytes go to
 * the stream or the deferred list. The layout runs twice, because the asset list comes before the
 * data that fixes the slot offsets it refers to. The closures must therefore give the same layout
 * on each run. The free functions at the end wrap an image in a file, damage such a file, or write
 * a set of empty zones to disk.
 */
#include "tests/support/zone_writer.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"

#include "tests/support/zip_writer.h"

#include <zlib.h>

#include <cstring>

namespace
{
// Block numbers select the cursor that moves and where bytes go. Temp is rewound on pop, runtime
// takes up space without stream bytes, and virtual holds the lists, strings and pointer slots.
constexpr int BLOCK_TEMP = 0;
constexpr int BLOCK_RUNTIME = 1;
constexpr int BLOCK_VIRTUAL = 4;

constexpr int TYPE_MAP_ENTS = 16;
constexpr int TYPE_LOCALIZE = 23;
constexpr int TYPE_RAWFILE = 32;
constexpr int TYPE_STRINGTABLE = 33;
constexpr int TYPE_PACKINDEX = 34;

// Low byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void AppendU32(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Assembles a fixed-size record before it is placed, so that ZoneTest_WriteAssetRoot can write it
// in one piece at an aligned temp cursor.
struct RecordBytes
{
    std::vector<uint8_t> bytes;
    void U32(uint32_t value) { AppendU32(bytes, value); }
    void I32(int32_t value) { AppendU32(bytes, static_cast<uint32_t>(value)); }
};

// Any storedName other than ZONE_TEST_FOLLOWS goes into the record unchanged and no name bytes
// follow, so the text comes next in the stream.
void WriteRawFile(ZoneImageWriter &w, uint32_t header, uint32_t storedName, const std::string &name,
                  const std::string &text, uint32_t *slotOut)
{
    RecordBytes record;
    record.U32(storedName);
    // The stored length leaves out the terminator written after the text: "abc" stores 3 but takes
    // 4 bytes.
    record.I32(static_cast<int32_t>(text.size()));
    record.U32(ZONE_TEST_FOLLOWS);
    ZoneTest_WriteAssetRoot(w, header, record.bytes.data(), record.bytes.size(),
                            [&](ZoneImageWriter &data) {
                                data.PushBlock(BLOCK_VIRTUAL);
                                if (storedName == ZONE_TEST_FOLLOWS)
                                {
                                    data.Align(0);
                                    data.WriteString(name);
                                }
                                data.Align(0);
                                data.Write(text.data(), text.size());
                                const uint8_t zero = 0;
                                data.Write(&zero, 1);
                                data.PopBlock();
                            },
                            slotOut);
}
} // namespace

// --- ZoneImageWriter -----------------------------------------------------------------

ZoneImageWriter::ZoneImageWriter() = default;

// Saves the cursor of the block being entered, not of the one being left, together with the block
// to return to. Pushing the current block again is fine, and the nested data continues at its
// cursor.
void ZoneImageWriter::PushBlock(int block)
{
    stack_.emplace_back(cursors_[block], block_);
    block_ = block;
}

// Needs a matching PushBlock, since the stack is read without a check for empty.
void ZoneImageWriter::PopBlock()
{
    const auto [cursor, previous] = stack_.back();
    stack_.pop_back();
    // Only temp is rewound; the other blocks keep growing. The high-water mark stays, so two
    // successive 12-byte roots both start at temp offset 0 and the block needs 12 bytes, not 24.
    if (block_ == BLOCK_TEMP)
        cursors_[BLOCK_TEMP] = cursor;
    block_ = previous;
}

// Takes a power of two minus one: with 3, a cursor of 5 moves to 8, and with 0 it stays. No
// padding enters the stream; only the block's cursor and high-water mark change.
void ZoneImageWriter::Align(uint32_t alignMinusOne)
{
    cursors_[block_] = (cursors_[block_] + alignMinusOne) & ~alignMinusOne;
    if (cursors_[block_] > highWater_[block_])
        highWater_[block_] = cursors_[block_];
}

void ZoneImageWriter::Advance(size_t size)
{
    cursors_[block_] += static_cast<uint32_t>(size);
    if (cursors_[block_] > highWater_[block_])
        highWater_[block_] = cursors_[block_];
}

void ZoneImageWriter::Write(const void *data, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    // Whichever way the bytes go, the cursor advances below, so a runtime block still reports the
    // size it needs although its contents are dropped.
    if (block_ == 2 || block_ == 3)
        deferred_.insert(deferred_.end(), bytes, bytes + size);
    else if (block_ != BLOCK_RUNTIME)
        stream_.insert(stream_.end(), bytes, bytes + size);
    Advance(size);
}

void ZoneImageWriter::WriteU32(uint32_t value)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Write(bytes, sizeof(bytes));
}

// Does not look at the current block as Write does: with block 1, 2 or 3 current, the text still
// goes into the stream while that block's cursor advances.
void ZoneImageWriter::WriteString(const std::string &text)
{
    stream_.insert(stream_.end(), text.begin(), text.end());
    stream_.push_back(0);
    Advance(text.size() + 1);
}

// Moves only the virtual cursor, by 4 bytes after alignment, and writes nothing to the stream. A
// cursor of 8 gives ((4 << 29) | 8) + 1 = 0x80000009. The caller's block is current again
// afterwards.
uint32_t ZoneImageWriter::ReserveSlot()
{
    PushBlock(BLOCK_VIRTUAL);
    Align(3);
    const uint32_t slot = ZoneTest_Offset(BLOCK_VIRTUAL, Cursor());
    Advance(4);
    PopBlock();
    return slot;
}

// With a header other than the two codes nothing is written. The data callback runs while temp is
// still pushed, so it must push the virtual block itself for strings, and nested roots land after
// this record.
void ZoneTest_WriteAssetRoot(ZoneImageWriter &writer, uint32_t header, const void *record, size_t recordSize,
                             const std::function<void(ZoneImageWriter &)> &data, uint32_t *slotOut)
{
    writer.PushBlock(BLOCK_TEMP);
    if (header == ZONE_TEST_FOLLOWS || header == ZONE_TEST_SHARED)
    {
        writer.Align(3);
        // The slot is taken even when nobody wants its offset, and before the pointed data.
        // Skipping or delaying it would shift the virtual offsets of what follows.
        if (header == ZONE_TEST_SHARED && slotOut)
            *slotOut = writer.ReserveSlot();
        else if (header == ZONE_TEST_SHARED)
            writer.ReserveSlot();
        writer.Write(record, recordSize);
        if (data)
            data(writer);
    }
    writer.PopBlock();
}

// --- ZoneTestWriter ----------------------------------------------------------------------

void ZoneTestWriter::AddScriptString(const std::string &text) { scriptStrings_.push_back(text); }

// The index returned is the position in the asset list, which is also the order in which data is
// written. AddSlotReference takes this index.
int ZoneTestWriter::AddAsset(int type, uint32_t header, ZoneTestAssetData data)
{
    assets_.push_back({type, header, -1, std::move(data)});
    return static_cast<int>(assets_.size() - 1);
}

int ZoneTestWriter::AddRawFile(const std::string &name, const std::string &text, uint32_t header)
{
    // Captures by value, because the closure runs in BuildImage, after the caller's arguments may
    // be gone.
    return AddAsset(TYPE_RAWFILE, header, [name, text, header](ZoneImageWriter &w, uint32_t *slotOut) {
        WriteRawFile(w, header, ZONE_TEST_FOLLOWS, name, text, slotOut);
    });
}

int ZoneTestWriter::AddRawFileWithStoredName(uint32_t storedName, const std::string &text)
{
    return AddAsset(TYPE_RAWFILE, ZONE_TEST_FOLLOWS, [storedName, text](ZoneImageWriter &w, uint32_t *slotOut) {
        WriteRawFile(w, ZONE_TEST_FOLLOWS, storedName, "", text, slotOut);
    });
}

int ZoneTestWriter::AddLocalize(const std::string &name, const std::string &value, uint32_t header)
{
    return AddAsset(TYPE_LOCALIZE, header, [name, value, header](ZoneImageWriter &w, uint32_t *slotOut) {
        RecordBytes record;
        record.U32(ZONE_TEST_FOLLOWS);
        record.U32(ZONE_TEST_FOLLOWS);
        // The inner lambda may capture by reference, since ZoneTest_WriteAssetRoot calls it before
        // returning.
        ZoneTest_WriteAssetRoot(w, header, record.bytes.data(), record.bytes.size(),
                                [&](ZoneImageWriter &data) {
                                    data.PushBlock(BLOCK_VIRTUAL);
                                    data.Align(0);
                                    // The value comes before the name. Both record fields hold the
                                    // same code, so only this order tells the two strings apart.
                                    data.WriteString(value);
                                    data.Align(0);
                                    data.WriteString(name);
                                    data.PopBlock();
                                },
                                slotOut);
    });
}

int ZoneTestWriter::AddStringTable(const std::string &name, int columns, int rows, const std::vector<std::string> &cells)
{
    return AddAsset(TYPE_STRINGTABLE, ZONE_TEST_FOLLOWS, [name, columns, rows, cells](ZoneImageWriter &w, uint32_t *) {
        // Read where the reference lies, without the temp block.
        w.Align(3);
        w.WriteU32(ZONE_TEST_FOLLOWS);
        w.WriteI32(columns);
        w.WriteI32(rows);
        w.WriteU32(ZONE_TEST_FOLLOWS);
        w.Align(0);
        w.WriteString(name);
        w.Align(3);
        // Cells beyond the end of the given list count as empty. With 2 columns, 2 rows and 3
        // texts, the fourth cell is stored as 0.
        const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        for (size_t i = 0; i < count; i++)
            w.WriteU32(i < cells.size() && !cells[i].empty() ? ZONE_TEST_FOLLOWS : 0);
        for (size_t i = 0; i < count; i++)
        {
            // Must skip exactly the cells stored as 0 above; a string without its code, or a code
            // without its string, would shift all the data after it.
            if (i >= cells.size() || cells[i].empty())
                continue;
            w.Align(0);
            w.WriteString(cells[i]);
        }
    });
}

int ZoneTestWriter::AddMapEnts(const std::string &name, const std::string &entityText)
{
    return AddAsset(TYPE_MAP_ENTS, ZONE_TEST_FOLLOWS, [name, entityText](ZoneImageWriter &w, uint32_t *slotOut) {
        RecordBytes record;
        record.U32(ZONE_TEST_FOLLOWS);
        record.U32(ZONE_TEST_FOLLOWS);
        record.I32(static_cast<int32_t>(entityText.size()));
        ZoneTest_WriteAssetRoot(w, ZONE_TEST_FOLLOWS, record.bytes.data(), record.bytes.size(),
                                [&](ZoneImageWriter &data) {
                                    data.PushBlock(BLOCK_VIRTUAL);
                                    data.Align(0);
                                    data.WriteString(name);
                                    data.Align(0);
                                    // No terminator is added, unlike for a raw file: the stored
                                    // count equals the bytes written.
                                    data.Write(entityText.data(), entityText.size());
                                    data.PopBlock();
                                },
                                slotOut);
    });
}

int ZoneTestWriter::AddPackIndex(const std::string &name)
{
    return AddAsset(TYPE_PACKINDEX, ZONE_TEST_FOLLOWS, [name](ZoneImageWriter &w, uint32_t *slotOut) {
        RecordBytes record;
        record.U32(ZONE_TEST_FOLLOWS);
        record.U32(0);
        record.U32(0);
        record.I32(0);  // entryCount
        record.U32(0);
        record.U32(0);
        record.U32(0);  // entries
        ZoneTest_WriteAssetRoot(w, ZONE_TEST_FOLLOWS, record.bytes.data(), record.bytes.size(),
                                [&](ZoneImageWriter &data) {
                                    data.PushBlock(BLOCK_VIRTUAL);
                                    data.Align(0);
                                    data.WriteString(name);
                                    data.PopBlock();
                                },
                                slotOut);
    });
}

// The target must have been added with ZONE_TEST_SHARED: the asset writers here fill in a slot
// offset only then, and otherwise this entry would be stored as 0. With no data writer, the entry
// adds nothing after the list.
int ZoneTestWriter::AddSlotReference(int type, int sharedAssetIndex)
{
    assets_.push_back({type, 0, sharedAssetIndex, nullptr});
    return static_cast<int>(assets_.size() - 1);
}

// Slots holds one offset per asset for the list, and slotsOut receives those this layout produces.
// They must be different vectors, as slotsOut is cleared first.
std::vector<uint8_t> ZoneTestWriter::BuildImagePass(const std::vector<uint32_t> &slots,
                                                    std::vector<uint32_t> *slotsOut) const
{
    ZoneImageWriter w;
    slotsOut->assign(assets_.size(), 0);

    w.PushBlock(BLOCK_VIRTUAL);
    if (!scriptStrings_.empty())
    {
        w.Align(3);
        // All the codes come first, then the strings in the same order. The virtual cursor is not
        // reset afterwards, so the asset list follows at the next multiple of 4.
        for (size_t i = 0; i < scriptStrings_.size(); i++)
            w.WriteU32(ZONE_TEST_FOLLOWS);
        for (const std::string &text : scriptStrings_)
        {
            w.Align(0);
            w.WriteString(text);
        }
    }
    w.PopBlock();

    w.PushBlock(BLOCK_VIRTUAL);
    if (!assets_.empty())
    {
        w.Align(3);
        for (size_t i = 0; i < assets_.size(); i++)
        {
            const Entry &entry = assets_[i];
            w.WriteI32(entry.type);
            w.WriteU32(entry.slotOf >= 0 ? slots[static_cast<size_t>(entry.slotOf)] : entry.header);
        }
        for (size_t i = 0; i < assets_.size(); i++)
        {
            if (assets_[i].data)
                assets_[i].data(w, &(*slotsOut)[i]);
        }
    }
    w.PopBlock();

    std::vector<uint8_t> image;
    AppendU32(image, 0);  // size: not interpreted by the reader
    // The stream header is 13 values, 52 bytes: two sizes, seven block sizes, then a count and a
    // code for each of the two lists. Block sizes are known only after the layout, so the header
    // is built last.
    AppendU32(image, static_cast<uint32_t>(w.Deferred().size()));
    for (int block = 0; block < 7; block++)
    {
        uint32_t size = w.BlockSize(block);
        // When a block was forced more than once, the last size wins.
        for (const auto &[forced, forcedSize] : forcedSizes_)
            size = forced == block ? forcedSize : size;
        AppendU32(image, size);
    }
    AppendU32(image, static_cast<uint32_t>(scriptStrings_.size()));
    AppendU32(image, scriptStrings_.empty() ? 0 : ZONE_TEST_FOLLOWS);
    AppendU32(image, static_cast<uint32_t>(assets_.size()));
    AppendU32(image, assets_.empty() ? 0 : ZONE_TEST_FOLLOWS);
    image.insert(image.end(), w.Stream().begin(), w.Stream().end());
    image.insert(image.end(), w.Deferred().begin(), w.Deferred().end());
    return image;
}

void ZoneTestWriter::ForceBlockSize(int block, uint32_t size) { forcedSizes_.emplace_back(block, size); }

std::vector<uint8_t> ZoneTestWriter::BuildImage() const
{
    // Slot offsets are known once the assets before them are laid out: a
    // first pass finds them, the second writes them into the list.
    std::vector<uint32_t> slots(assets_.size(), ZoneTest_Offset(BLOCK_VIRTUAL, 0));
    std::vector<uint32_t> found;
    // The placeholder offsets take the same 4 bytes as the real ones, so both passes place
    // everything alike and the offsets found here hold in the second.
    BuildImagePass(slots, &found);
    std::vector<uint32_t> unused;
    return BuildImagePass(found, &unused);
}

std::string ZoneTestWriter::BuildFile(const char *magic, uint32_t version) const
{
    return ZoneTest_FileFromImage(BuildImage(), magic, version);
}

std::string ZoneTest_FileFromImage(const std::vector<uint8_t> &image, const char *magic, uint32_t version)
{
    // Size goes in as the buffer's capacity, the worst case for this input, and comes back as the
    // length used, to which the string is then cut.
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef *>(compressed.data()), &size, image.data(), static_cast<uLong>(image.size()),
              Z_BEST_COMPRESSION);
    compressed.resize(size);

    // Takes exactly 8 characters without looking for a terminator, so magic must have at least
    // that many.
    std::string file(magic, 8);
    for (int i = 0; i < 4; i++)
        file.push_back(static_cast<char>(version >> (8 * i)));
    return file + compressed;
}

std::string ZoneTest_Damage(const std::string &file, ZoneTestDamage damage)
{
    std::string damaged = file;
    // Magic (8) plus version (4); the zlib stream starts here. The cases that halve the body rely
    // on the file being at least this long.
    const size_t body = 12;
    switch (damage)
    {
    case ZoneTestDamage::BadMagic:
        damaged.replace(0, 8, "ZQffX100");
        break;
    case ZoneTestDamage::UnsupportedMagic:
        damaged.replace(0, 8, "ZQff0100");
        break;
    case ZoneTestDamage::OutOfDate:
    case ZoneTestDamage::TooNew:
    {
        const uint32_t version = damage == ZoneTestDamage::OutOfDate ? 386 : 388;
        for (int i = 0; i < 4; i++)
            damaged[8 + i] = static_cast<char>(version >> (8 * i));
        break;
    }
    case ZoneTestDamage::Truncated:
        // A file of 112 bytes keeps 12 + 100 / 2 = 62, so the magic and version stay intact.
        damaged.resize(body + (file.size() - body) / 2);
        break;
    case ZoneTestDamage::BitFlipped:
        damaged[body + (file.size() - body) / 2] ^= 0x10;
        break;
    case ZoneTestDamage::ChecksumFlipped:
        // A zlib stream ends with its Adler-32 checksum, highest byte first, so this flips the
        // checksum's lowest bit and leaves the compressed data as it was.
        damaged[file.size() - 1] ^= 0x01;
        break;
    case ZoneTestDamage::TooShort:
        damaged.resize(6);
        break;
    }
    return damaged;
}

bool ZoneTest_WriteFile(const std::string &path, const std::string &contents)
{
    return ZipTest_WriteRaw(path, contents);
}

std::string ZoneTest_ZonePath(const std::string &install, const std::string &name)
{
    return install + "/zone/english/" + name + ".ff";
}

bool ZoneTest_WriteStartupZones(const std::string &install)
{
    // Without strings or assets the image is just the 52-byte stream header, with both lists
    // stored as 0.
    const ZoneTestWriter empty;
    for (const char *name : {"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "localized_common_mp",
                             "common_mp", "patch_mp"})
    {
        if (!ZoneTest_WriteFile(ZoneTest_ZonePath(install, name), empty.BuildFile()))
            return false;
    }
    return true;
}

// Returns an empty string when either step fails, so callers must check for that before using the
// path. The folder already made is not removed here.
std::string ZoneTest_MakeInstallation(const char *tag)
{
    const std::string home = MakeTempFolder(tag);
    if (!TestFs_WriteMinimalBase(home) || !ZoneTest_WriteStartupZones(home))
        return std::string();
    return home;
}
