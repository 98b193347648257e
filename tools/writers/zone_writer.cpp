/*
 * Lays out binary zone images in memory and packs them into zlib-compressed files, intact or
 * damaged, for tests. Asset builders capture their description by value and return closures that
 * make a fixed-size record at build time and then write the data behind it through a writer that
 * tracks a cursor per block. Inline data carries no offset: a field holds a follows marker, and
 * the order of the writes ties the bytes to their fields. The layout runs twice, because offsets
 * of shared slots and arrays sit in cells that the first pass fills and the second reads.
 */
#include "tools/writers/zone_writer.h"

#include "tools/writers/zip_writer.h"

#include <zlib.h>

#include <cstring>

namespace
{
// The three blocks treated specially by name: 0 is rewound when popped, 1 takes up space but puts
// no bytes in the stream, and 4 receives the bulk of the asset data. Blocks 2 and 3 have no names
// here; Write sends their bytes to the deferred list.
constexpr int BLOCK_TEMP = 0;
constexpr int BLOCK_RUNTIME = 1;
constexpr int BLOCK_VIRTUAL = 4;

// These numbers go into the asset list as they stand, ahead of the entry's header word.
// ZoneTest_AddDefaultAssets keeps its own list of further type numbers, so a change of numbering
// touches both places.
constexpr int TYPE_MAP_ENTS = 16;
constexpr int TYPE_LOCALIZE = 23;
constexpr int TYPE_RAWFILE = 32;
constexpr int TYPE_STRINGTABLE = 33;
constexpr int TYPE_PACKINDEX = 34;

// Shifting instead of copying memory fixes the byte order whatever the host: 0x01020304 becomes 04
// 03 02 01.
void AppendU32(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A record that grows field by field, so the order of the calls decides the offsets.
// ZoneTestRecord, used further down, has a fixed size and sets fields by offset instead.
struct RecordBytes
{
    std::vector<uint8_t> bytes;
    void U32(uint32_t value) { AppendU32(bytes, value); }
    void I32(int32_t value) { AppendU32(bytes, static_cast<uint32_t>(value)); }
};

// Writes the 12-byte record (name, length, text) in the temp block and its strings in block 4.
// storedName goes into the name field unchanged, so a caller can store something other than the
// follows marker; the name's bytes are then left out, since nothing in the record announces them.
void WriteRawFile(ZoneImageWriter &w, uint32_t header, uint32_t storedName, const std::string &name,
                  const std::string &text, uint32_t *slotOut)
{
    RecordBytes record;
    record.U32(storedName);
    // The length leaves out the closing zero byte that the data below adds: "abc" stores 3 and
    // writes 4 bytes. Entity text differs, as its length counts the zero.
    record.I32(static_cast<int32_t>(text.size()));
    record.U32(ZONE_TEST_FOLLOWS);
    ZoneTest_WriteAssetRoot(
        w, header, record.bytes.data(), record.bytes.size(),
        [&](ZoneImageWriter &data) {
            data.PushBlock(BLOCK_VIRTUAL);
            // This test must match the name field of the record. Name bytes without the marker, or
            // the marker without bytes, would shift whatever is read after them.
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
}  // namespace

// --- ZoneImageWriter -----------------------------------------------------------------

ZoneImageWriter::ZoneImageWriter() = default;

// Makes another block current and remembers two things for PopBlock: the new block's cursor at
// this moment and the block that was current before. Pushing the block that is already current is
// fine and continues at its cursor. Each push needs its own pop, in reverse order.
void ZoneImageWriter::PushBlock(int block)
{
    stack_.emplace_back(cursors_[block], block_);
    block_ = block;
}

void ZoneImageWriter::PopBlock()
{
    const auto [cursor, previous] = stack_.back();
    stack_.pop_back();
    // Only the temp block goes back to where it stood at the push, so the next record reuses the
    // same space. The other blocks keep what was added; rewinding them would give two pieces of
    // data the same offset.
    if (block_ == BLOCK_TEMP)
        cursors_[BLOCK_TEMP] = cursor;
    block_ = previous;
}

// Takes the alignment less one, as a mask, so the alignment must be a power of two: Align(3) moves
// a cursor of 5 to (5 + 3) & ~3 = 8, and Align(0) moves nothing. Only the cursor changes. No
// padding bytes enter the stream, so offsets in a block and positions in the stream drift apart.
void ZoneImageWriter::Align(uint32_t alignMinusOne)
{
    cursors_[block_] = (cursors_[block_] + alignMinusOne) & ~alignMinusOne;
    if (cursors_[block_] > highWater_[block_])
        highWater_[block_] = cursors_[block_];
}

// Moves the current block's cursor without storing bytes. The high-water mark keeps the furthest
// point reached, which matters for the temp block, whose cursor goes back at each pop while its
// mark stays.
void ZoneImageWriter::Advance(size_t size)
{
    cursors_[block_] += static_cast<uint32_t>(size);
    if (cursors_[block_] > highWater_[block_])
        highWater_[block_] = cursors_[block_];
}

// Adds the bytes where the current block keeps them: blocks 2 and 3 in the deferred list, block 1
// nowhere, the rest in the stream. The cursor advances in each case, so data written to block 1
// shows up as block size alone.
void ZoneImageWriter::Write(const void *data, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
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

// Writes the text and one zero byte, and counts both in the cursor: "abc" advances it by 4. The
// bytes go straight to the stream without the block test that Write makes, so call it while a
// block that lives in the stream is current.
void ZoneImageWriter::WriteString(const std::string &text)
{
    stream_.insert(stream_.end(), text.begin(), text.end());
    stream_.push_back(0);
    Advance(text.size() + 1);
}

// In the runtime block this reserves room without adding to the stream, because Write drops the
// bytes there and still advances the cursor. In a stream block the zeros are really stored.
void ZoneImageWriter::WriteZeros(size_t size)
{
    const std::vector<uint8_t> zeros(size, 0);
    Write(zeros.data(), zeros.size());
}

// The encoded offset of the next byte in the current block. Call it after Align; before it, the
// value could point into the gap that the alignment skips.
uint32_t ZoneImageWriter::Here() const { return ZoneTest_Offset(block_, cursors_[block_]); }

// Sets aside four aligned bytes in block 4 and returns their encoded offset, which later
// references store. Nothing is written to the stream for a slot. The push and pop let the caller
// stay in the temp block, and block 4 keeps the four bytes because its cursor is not rewound.
uint32_t ZoneImageWriter::ReserveSlot()
{
    PushBlock(BLOCK_VIRTUAL);
    Align(3);
    const uint32_t slot = ZoneTest_Offset(BLOCK_VIRTUAL, Cursor());
    Advance(4);
    PopBlock();
    return slot;
}

// Writes an asset's record in the temp block, then lets data write what the record refers to. Any
// header other than the follows or shared marker writes nothing. slotOut is set for a shared
// header alone and may be null. The data callback starts in the temp block, so it must push block
// 4 itself for data that outlives the record.
void ZoneTest_WriteAssetRoot(ZoneImageWriter &writer, uint32_t header, const void *record, size_t recordSize,
                             const std::function<void(ZoneImageWriter &)> &data, uint32_t *slotOut)
{
    writer.PushBlock(BLOCK_TEMP);
    if (header == ZONE_TEST_FOLLOWS || header == ZONE_TEST_SHARED)
    {
        writer.Align(3);
        // The slot is taken after the alignment and before the record and its data, so it lies
        // ahead of them in block 4. Space is taken even when the caller does not want the offset,
        // or the data behind it would be laid out four bytes too early.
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

// Adds an entry whose header word is fixed now; the -1 marks it as no slot reference. The returned
// index is the entry's place in the asset list, which AddSlotReference takes.
int ZoneTestWriter::AddAsset(int type, uint32_t header, ZoneTestAssetData data)
{
    assets_.push_back({type, header, -1, std::move(data), nullptr});
    return static_cast<int>(assets_.size() - 1);
}

// Copies the asset, but leaves its header word to be asked for during each layout pass, when
// Stored can see the offsets found so far. The slot argument is ignored because the asset fills
// its own cell. Other assets therefore refer to this one through Ref, not through
// AddSlotReference, whose list entry for it stays 0.
int ZoneTestWriter::AddAsset(int type, const ZoneTestAsset &asset)
{
    ZoneTestAsset copy = asset;
    assets_.push_back(
        {type, 0, -1, [copy](ZoneImageWriter &w, uint32_t *) { copy.WriteData(w); }, [copy] { return copy.Stored(); }});
    return static_cast<int>(assets_.size() - 1);
}

int ZoneTestWriter::AddRawFile(const std::string &name, const std::string &text, uint32_t header)
{
    return AddAsset(TYPE_RAWFILE, header, [name, text, header](ZoneImageWriter &w, uint32_t *slotOut) {
        WriteRawFile(w, header, ZONE_TEST_FOLLOWS, name, text, slotOut);
    });
}

// Puts a chosen word in the record's name field, such as an offset to a string elsewhere in the
// zone. The empty name passed on is not written unless that word is the follows marker.
int ZoneTestWriter::AddRawFileWithStoredName(uint32_t storedName, const std::string &text)
{
    return AddAsset(TYPE_RAWFILE, ZONE_TEST_FOLLOWS, [storedName, text](ZoneImageWriter &w, uint32_t *slotOut) {
        WriteRawFile(w, ZONE_TEST_FOLLOWS, storedName, "", text, slotOut);
    });
}

// Both fields of the record hold the follows marker, so the order of the strings alone tells them
// apart: the value comes first, then the name.
int ZoneTestWriter::AddLocalize(const std::string &name, const std::string &value, uint32_t header)
{
    return AddAsset(TYPE_LOCALIZE, header, [name, value, header](ZoneImageWriter &w, uint32_t *slotOut) {
        RecordBytes record;
        record.U32(ZONE_TEST_FOLLOWS);
        record.U32(ZONE_TEST_FOLLOWS);
        ZoneTest_WriteAssetRoot(
            w, header, record.bytes.data(), record.bytes.size(),
            [&](ZoneImageWriter &data) {
                data.PushBlock(BLOCK_VIRTUAL);
                data.Align(0);
                data.WriteString(value);
                data.Align(0);
                data.WriteString(name);
                data.PopBlock();
            },
            slotOut);
    });
}

// Lays the table out in block 4, where BuildImagePass runs the asset data: a 16-byte record, the
// name, one word per cell, then the cell texts. cells runs on without row breaks and may be
// shorter than columns times rows. The slot argument is not used, so a string table cannot be the
// target of a slot reference.
int ZoneTestWriter::AddStringTable(const std::string &name, int columns, int rows,
                                   const std::vector<std::string> &cells)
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
        // Both factors are widened before the multiplication, so a large table does not overflow
        // int. Neither may be negative, as the conversion would turn it into a huge count.
        const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        // Missing and empty cells get a zero word and no text. A table of 2 by 2 with the cells
        // "a", "", "b" stores marker, 0, marker, 0, followed by the two texts. The loop below
        // repeats the same test so that words and texts stay in step.
        for (size_t i = 0; i < count; i++)
            w.WriteU32(i < cells.size() && !cells[i].empty() ? ZONE_TEST_FOLLOWS : 0);
        for (size_t i = 0; i < count; i++)
        {
            if (i >= cells.size() || cells[i].empty())
                continue;
            w.Align(0);
            w.WriteString(cells[i]);
        }
    });
}

namespace
{
// The entity text as the zone stores it: ended by a zero byte, which its
// length counts.  A text given with its zero byte is taken as it is.
std::string ZoneTest_TerminatedText(const std::string &text)
{
    return !text.empty() && text.back() == 0 ? text : text + '\0';
}
}  // namespace

// Writes name and text behind a 12-byte record. The stored length comes from the terminated text,
// so "abc" is stored as 4 bytes with length 4, and a text already ending in a zero byte does not
// gain another.
int ZoneTestWriter::AddMapEnts(const std::string &name, const std::string &text)
{
    const std::string entityText = ZoneTest_TerminatedText(text);
    return AddAsset(TYPE_MAP_ENTS, ZONE_TEST_FOLLOWS, [name, entityText](ZoneImageWriter &w, uint32_t *slotOut) {
        RecordBytes record;
        record.U32(ZONE_TEST_FOLLOWS);
        record.U32(ZONE_TEST_FOLLOWS);
        record.I32(static_cast<int32_t>(entityText.size()));
        ZoneTest_WriteAssetRoot(
            w, ZONE_TEST_FOLLOWS, record.bytes.data(), record.bytes.size(),
            [&](ZoneImageWriter &data) {
                data.PushBlock(BLOCK_VIRTUAL);
                data.Align(0);
                data.WriteString(name);
                data.Align(0);
                data.Write(entityText.data(), entityText.size());
                data.PopBlock();
            },
            slotOut);
    });
}

// An index with a name and nothing else: the entry count and the remaining words are 0, so no data
// but the name follows the record.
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
        ZoneTest_WriteAssetRoot(
            w, ZONE_TEST_FOLLOWS, record.bytes.data(), record.bytes.size(),
            [&](ZoneImageWriter &data) {
                data.PushBlock(BLOCK_VIRTUAL);
                data.Align(0);
                data.WriteString(name);
                data.PopBlock();
            },
            slotOut);
    });
}

// Adds a list entry with no data, whose header word is the slot of another entry. sharedAssetIndex
// is an index returned by an Add method, and that asset must have a shared header and pass its
// slot pointer on, as raw files and localized strings do. It is used unchecked as an index into
// the slots.
int ZoneTestWriter::AddSlotReference(int type, int sharedAssetIndex)
{
    assets_.push_back({type, 0, sharedAssetIndex, nullptr, nullptr});
    return static_cast<int>(assets_.size() - 1);
}

// Runs one complete layout: script strings, the asset list, the asset data, then the image header
// in front of it all. slots supplies the words for slot references and slotsOut receives those
// found in this pass. The layout has the same size whatever the slot values are, since each takes
// one 4-byte word.
std::vector<uint8_t> ZoneTestWriter::BuildImagePass(const std::vector<uint32_t> &slots,
                                                    std::vector<uint32_t> *slotsOut) const
{
    ZoneImageWriter w;
    slotsOut->assign(assets_.size(), 0);

    w.PushBlock(BLOCK_VIRTUAL);
    if (!scriptStrings_.empty())
    {
        w.Align(3);
        // The list of markers comes first and the texts follow in the same order; nothing else
        // links a text to its list entry.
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
        // The whole list, 8 bytes per entry, is written before any asset data. A reference's word
        // is thus needed before the shared asset has been placed, which is why one pass is not
        // enough.
        for (size_t i = 0; i < assets_.size(); i++)
        {
            const Entry &entry = assets_[i];
            w.WriteI32(entry.type);
            // An entry made from a ZoneTestAsset computes its word now, so a cell filled in the
            // first pass is seen in the second. Otherwise a slot reference takes its target's
            // slot, and a plain entry its fixed header.
            if (entry.headerOf)
                w.WriteU32(entry.headerOf());
            else
                w.WriteU32(entry.slotOf >= 0 ? slots[static_cast<size_t>(entry.slotOf)] : entry.header);
        }
        for (size_t i = 0; i < assets_.size(); i++)
        {
            // Slot references have no data function and are skipped. The others run in list order
            // within block 4, each with its own element of slotsOut; the vector was sized at the
            // top and does not grow, so the pointers stay valid.
            if (assets_[i].data)
                assets_[i].data(w, &(*slotsOut)[i]);
        }
    }
    w.PopBlock();

    // The image header is 13 words or 52 bytes: size, deferred length, seven block sizes, then
    // count and marker for the strings and for the assets. It is made last because the block sizes
    // are known only after the layout.
    std::vector<uint8_t> image;
    AppendU32(image, 0);  // size: not interpreted by the reader
    AppendU32(image, static_cast<uint32_t>(w.Deferred().size()));
    for (int block = 0; block < 7; block++)
    {
        uint32_t size = w.BlockSize(block);
        // The whole list is searched, so the last size forced for a block wins. Forcing changes
        // the header word alone, not the layout.
        for (const auto &[forced, forcedSize] : forcedSizes_)
            size = forced == block ? forcedSize : size;
        AppendU32(image, size);
    }
    AppendU32(image, static_cast<uint32_t>(scriptStrings_.size()));
    AppendU32(image, scriptStrings_.empty() ? 0 : ZONE_TEST_FOLLOWS);
    AppendU32(image, static_cast<uint32_t>(assets_.size()));
    AppendU32(image, assets_.empty() ? 0 : ZONE_TEST_FOLLOWS);
    // The deferred bytes go behind the entire stream. Their length is in the second header word,
    // so the two parts can be told apart.
    image.insert(image.end(), w.Stream().begin(), w.Stream().end());
    image.insert(image.end(), w.Deferred().begin(), w.Deferred().end());
    return image;
}

// Makes the image claim a size for a block that need not match its contents, for testing how a
// reader treats such a header.
void ZoneTestWriter::ForceBlockSize(int block, uint32_t size) { forcedSizes_.emplace_back(block, size); }

// The image comes from the second pass; the first is run for the offsets it leaves in found and in
// the cells that assets share. Both passes must write the same amounts in the same order, so a
// closure that writes data must not base its size on a slot's value.
std::vector<uint8_t> ZoneTestWriter::BuildImage() const
{
    // Slot offsets are known once the assets before them are laid out: a
    // first pass finds them, the second writes them into the list.
    std::vector<uint32_t> slots(assets_.size(), ZoneTest_Offset(BLOCK_VIRTUAL, 0));
    std::vector<uint32_t> found;
    BuildImagePass(slots, &found);
    std::vector<uint32_t> unused;
    return BuildImagePass(found, &unused);
}

std::string ZoneTestWriter::BuildFile(const char *magic, uint32_t version) const
{
    return ZoneTest_FileFromImage(BuildImage(), magic, version);
}

// Puts a 12-byte header, 8 bytes of magic and the version in little-endian order, before the zlib
// stream of the image. magic must have at least 8 characters, since exactly 8 are copied without
// looking for its end.
std::string ZoneTest_FileFromImage(const std::vector<uint8_t> &image, const char *magic, uint32_t version)
{
    // compressBound gives the largest size the result can have. compress2 then replaces size with
    // the length really used, and the string is cut to that; without the cut, zero bytes would
    // trail the zlib stream.
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef *>(compressed.data()), &size, image.data(), static_cast<uLong>(image.size()),
              Z_BEST_COMPRESSION);
    compressed.resize(size);

    std::string file(magic, 8);
    for (int i = 0; i < 4; i++)
        file.push_back(static_cast<char>(version >> (8 * i)));
    return file + compressed;
}

// Returns a changed copy of a complete zone file. The file must be longer than the 12 header
// bytes, as the damage to the body is placed by its distance from byte 12.
std::string ZoneTest_Damage(const std::string &file, ZoneTestDamage damage)
{
    std::string damaged = file;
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
    case ZoneTestDamage::TooNew: {
        // The version is at bytes 8 to 11, low byte first: 386 is 0x182 and is written as 82 01 00
        // 00. The magic and the compressed body stay as they were.
        const uint32_t version = damage == ZoneTestDamage::OutOfDate ? 386 : 388;
        for (int i = 0; i < 4; i++)
            damaged[8 + i] = static_cast<char>(version >> (8 * i));
        break;
    }
    case ZoneTestDamage::Truncated:
        // Keeps the header and half of the body: a file of 112 bytes has a body of 100 and is cut
        // to 12 + 50 = 62 bytes.
        damaged.resize(body + (file.size() - body) / 2);
        break;
    case ZoneTestDamage::BitFlipped:
        // Flips one bit in the middle of the compressed body and keeps the length, so the header
        // still reads correctly and the damage lies in the zlib data.
        damaged[body + (file.size() - body) / 2] ^= 0x10;
        break;
    case ZoneTestDamage::ChecksumFlipped:
        // A zlib stream ends with the Adler-32 checksum of the unpacked data. Changing the last
        // byte leaves the compressed data intact, so the image unpacks fully and fails at the
        // final comparison.
        damaged[file.size() - 1] ^= 0x01;
        break;
    case ZoneTestDamage::TooShort:
        // Six bytes do not even hold the 8-byte magic.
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

// Writes the same empty zone, without strings or assets, under each of the startup names. It stops
// at the first file that cannot be written and leaves the earlier ones in place.
bool ZoneTest_WriteStartupZones(const std::string &install)
{
    const ZoneTestWriter empty;
    for (const char *name :
         {"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "localized_common_mp", "common_mp", "patch_mp"})
    {
        if (!ZoneTest_WriteFile(ZoneTest_ZonePath(install, name), empty.BuildFile()))
            return false;
    }
    return true;
}

// --- Record writers of the asset layouts ------------------------------------------------------------

ZoneTestRecord &ZoneTestRecord::U8(size_t offset, uint8_t value)
{
    // The checked access throws when an offset lies outside the record, so a wrong offset stops
    // the test instead of growing the record. The wider setters all end up here and get the same
    // check for each byte.
    bytes.at(offset) = value;
    return *this;
}

ZoneTestRecord &ZoneTestRecord::U16(size_t offset, uint16_t value)
{
    U8(offset, static_cast<uint8_t>(value));
    return U8(offset + 1, static_cast<uint8_t>(value >> 8));
}

ZoneTestRecord &ZoneTestRecord::U32(size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; i++)
        U8(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

// Stores the float's bit pattern; a cast to an integer would store the rounded value. 1.0f is
// 0x3F800000 and is written as 00 00 80 3F.
ZoneTestRecord &ZoneTestRecord::F32(size_t offset, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return U32(offset, bits);
}

// A cell holds one offset, shared by the asset that is placed and those that refer to it. It
// starts with the beginning of block 4, the same stand-by value that BuildImage gives its slots,
// until the first layout pass puts the real offset in.
ZoneTestCell ZoneTest_Cell() { return std::make_shared<uint32_t>(ZoneTest_Offset(BLOCK_VIRTUAL, 0)); }

// Writes the record and its data if this asset is defined here. References, null or other header
// words, and assets without a layout function write nothing. The caller has already stored the
// matching word, so both must be taken from the same asset object. A shared header also fills the
// slot cell.
void ZoneTestAsset::WriteData(ZoneImageWriter &writer) const
{
    if (slotOf || (header != ZONE_TEST_FOLLOWS && header != ZONE_TEST_SHARED) || !root)
        return;
    root(writer, header, slot.get());
}

// The reference shares the cell and copies no offset, so it can be made before the asset is laid
// out and picks up the slot found later.
ZoneTestAsset ZoneTestAsset::Ref() const
{
    ZoneTestAsset reference;
    reference.slotOf = slot;
    return reference;
}

namespace
{
constexpr uint32_t F = ZONE_TEST_FOLLOWS;

// The word for a text field: the marker if there is a text, otherwise 0. It goes with WriteText,
// which makes the same test; a field that uses one without the other puts the following data out
// of step.
uint32_t TextStored(const ZoneTestText &text) { return text ? F : 0; }

void WriteText(ZoneImageWriter &w, const ZoneTestText &text)
{
    if (!text)
        return;
    w.Align(0);
    w.WriteString(*text);
}

// A sound field's data: a 4-byte record holding the alias name.
void WriteSound(ZoneImageWriter &w, const ZoneTestText &name)
{
    if (!name)
        return;
    w.Align(3);
    w.WriteU32(F);
    w.Align(0);
    w.WriteString(*name);
}

// Aligns and notes where a shared array that follows is placed.
bool BeginShared(ZoneImageWriter &w, const ZoneTestShared &shared, uint32_t alignMinusOne)
{
    // Nothing is placed for an absent array or a reference to one placed elsewhere; the caller
    // must then skip the contents too. When it returns true the caller has to write them at once,
    // because the offset has just been noted as their start.
    if (!shared.Follows())
        return false;
    w.Align(alignMinusOne);
    *shared.placedAt = w.Here();
    return true;
}

void WriteRecord(ZoneImageWriter &w, const ZoneTestRecord &record)
{
    w.Write(record.bytes.data(), record.bytes.size());
}

// The first count values (zero past the end of the given ones).
template <typename T>
void WriteValues(ZoneImageWriter &w, std::vector<T> values, size_t count)
{
    // Works on its own copy: too many values are cut, missing ones become zero. The stored size is
    // therefore count elements whatever the test supplied, which keeps it in line with the counts
    // in the record. The elements are written as they lie in memory.
    values.resize(count, T{});
    w.Write(values.data(), count * sizeof(T));
}

// The full-form root: the record in the temp block, its data in block 4.
ZoneTestAsset MakeAsset(uint32_t header, std::function<ZoneTestRecord()> record,
                        std::function<void(ZoneImageWriter &)> data)
{
    ZoneTestAsset asset;
    asset.header = header;
    // The closure receives header and slot from ZoneTestAsset::WriteData when it runs. The inner
    // push of block 4 is what lets the data survive, as the record's temp space is reused after
    // the pop.
    asset.root = [record, data](ZoneImageWriter &w, uint32_t code, uint32_t *slotOut) {
        // The record is made anew in each pass, not once in the builder. Its Stored words read
        // cells that the first pass fills, so a record made early would keep their starting
        // values.
        const ZoneTestRecord bytes = record();
        ZoneTest_WriteAssetRoot(
            w, code, bytes.bytes.data(), bytes.bytes.size(),
            [&](ZoneImageWriter &inner) {
                inner.PushBlock(BLOCK_VIRTUAL);
                data(inner);
                inner.PopBlock();
            },
            slotOut);
    };
    return asset;
}

// Multiplication and addition wrap at 32 bits, which is defined for unsigned values, so the same
// seed gives the same word on each platform.
uint32_t PatternWord(uint32_t seed) { return seed * 2654435761u + 12345u; }

// Each byte is the top byte of the word for seed + position: seed 0 gives 00 9E 3C and so on. A
// run with seed 1 is the run with seed 0 moved by one byte. The seeds passed below keep
// neighbouring arrays from starting alike, so that a misplaced read can be noticed.
void WritePattern(ZoneImageWriter &w, size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>(PatternWord(seed + static_cast<uint32_t>(i)) >> 24);
    w.Write(bytes.data(), bytes.size());
}
}  // namespace

// The frame number given to a key: 0, 1, 2 become 1, 8, 15. Tests can call this to work out the
// values they should find, as they can ZoneTest_SampleByte. Narrow clips store the low byte alone,
// so key 37, with 260, is stored as 4.
uint16_t ZoneTest_FrameIndex(int key) { return static_cast<uint16_t>(key * 7 + 1); }

// Counts up from 0x40 and wraps at one byte: index 192 gives 0.
uint8_t ZoneTest_SampleByte(int index) { return static_cast<uint8_t>(0x40 + index); }

// Makes a 48-byte record, with the name and the sound prefix behind it in the order of their
// fields at 0 and 28. An absent prefix stores 0 and adds no bytes.
ZoneTestAsset ZoneTest_PhysPreset(const ZoneTestPhysPreset &preset, uint32_t header)
{
    return MakeAsset(
        header,
        [preset] {
            ZoneTestRecord r(48);
            r.U32(0, F).F32(8, preset.mass).F32(16, preset.friction).U32(28, TextStored(preset.sndAliasPrefix));
            r.U32(40, static_cast<uint32_t>(preset.canFloat));
            return r;
        },
        [preset](ZoneImageWriter &w) {
            WriteText(w, preset.name);
            WriteText(w, preset.sndAliasPrefix);
        });
}

// The record is 2440 bytes: 8 bytes of name and count, then 16 constraints of 152 bytes. The count
// is stored as given and does not limit what is written, so a test can set it apart from the
// contents.
ZoneTestAsset ZoneTest_PhysConstraints(const ZoneTestPhysConstraints &set, uint32_t header)
{
    return MakeAsset(
        header,
        [set] {
            ZoneTestRecord r(2440);
            r.U32(0, F).U32(4, static_cast<uint32_t>(set.count));
            for (size_t i = 0; i < 16; i++)
            {
                const ZoneTestConstraint &c = set.constraints[i];
                // Constraint 1 starts at 8 + 152 = 160, and the last one ends at 2440, the end of
                // the record.
                const size_t at = 8 + 152 * i;
                r.U16(at, c.label).U32(at + 4, static_cast<uint32_t>(c.type)).U16(at + 16, c.attach1Name);
                r.U32(at + 20, TextStored(c.bone1)).U16(at + 32, c.attach2Name).U32(at + 36, TextStored(c.bone2));
                r.U32(at + 140, c.material.Stored());
            }
            return r;
        },
        [set](ZoneImageWriter &w) {
            WriteText(w, set.name);
            // The data follows constraint by constraint, in the order of the fields: both bone
            // names, then the material. A material that is a reference adds nothing here.
            for (const ZoneTestConstraint &c : set.constraints)
            {
                WriteText(w, c.bone1);
                WriteText(w, c.bone2);
                c.material.WriteData(w);
            }
        });
}

// Writes the definition, then an array of 248-byte pieces, then the data of each piece. With
// piecesFollow off, the count is still stored but the pointer is 0 and no pieces are written.
ZoneTestAsset ZoneTest_DestructibleDef(const ZoneTestDestructibleDef &def, uint32_t header)
{
    return MakeAsset(
        header,
        [def] {
            ZoneTestRecord r(20);
            r.U32(0, F).U32(4, def.pristineModel.Stored()).U32(8, static_cast<uint32_t>(def.pieces.size()));
            r.U32(12, def.piecesFollow ? F : 0).U32(16, static_cast<uint32_t>(def.clientOnly));
            return r;
        },
        [def](ZoneImageWriter &w) {
            WriteText(w, def.name);
            def.pristineModel.WriteData(w);
            if (!def.piecesFollow)
                return;
            w.Align(3);
            for (const ZoneTestDestructiblePiece &piece : def.pieces)
            {
                ZoneTestRecord r(248);
                for (size_t s = 0; s < 5; s++)
                {
                    const ZoneTestDestructibleStage &stage = piece.stages[s];
                    // Five stages of 40 bytes fill the first 200 bytes of a piece; stage 2 starts
                    // at 80, and its spawn models are at 108, 112 and 116. The piece's own fields
                    // begin at 200.
                    const size_t at = 40 * s;
                    r.U32(at, stage.model.Stored()).F32(at + 4, stage.breakHealth);
                    r.U32(at + 8, static_cast<uint32_t>(stage.explosiveDamageOnly));
                    r.U32(at + 12, stage.breakEffect.Stored()).U32(at + 16, TextStored(stage.breakSound));
                    r.U32(at + 20, TextStored(stage.breakNotify)).U32(at + 24, TextStored(stage.loopSound));
                    for (size_t m = 0; m < 3; m++)
                        r.U32(at + 28 + 4 * m, stage.spawnModels[m].Stored());
                }
                r.U32(200, TextStored(piece.attachBone)).U16(204, piece.attachBoneName);
                r.U16(206, static_cast<uint16_t>(piece.parentPiece)).F32(208, piece.parentDamage);
                r.F32(212, piece.bulletDamageScale).F32(216, piece.explosiveDamageScale);
                r.F32(220, piece.damageEntity).U32(224, piece.physConstraint.Stored());
                r.U32(228, static_cast<uint32_t>(piece.health)).U32(232, TextStored(piece.damageSound));
                r.U32(236, piece.burnEffect.Stored()).U32(240, TextStored(piece.burnSound));
                r.U16(244, piece.pieceLabel);
                WriteRecord(w, r);
            }
            // The second walk comes after all piece records, because the array must be unbroken.
            // Within a piece the order is that of the fields. The break sound goes through
            // WriteSound, with its extra 4-byte record, while the loop sound is a plain text;
            // swapping the two would shift everything after them.
            for (const ZoneTestDestructiblePiece &piece : def.pieces)
            {
                for (const ZoneTestDestructibleStage &stage : piece.stages)
                {
                    stage.model.WriteData(w);
                    stage.breakEffect.WriteData(w);
                    WriteSound(w, stage.breakSound);
                    WriteText(w, stage.breakNotify);
                    WriteText(w, stage.loopSound);
                    for (const ZoneTestAsset &model : stage.spawnModels)
                        model.WriteData(w);
                }
                WriteText(w, piece.attachBone);
                piece.physConstraint.WriteData(w);
                WriteSound(w, piece.damageSound);
                piece.burnEffect.WriteData(w);
                WriteSound(w, piece.burnSound);
            }
        });
}

namespace
{
// Writes the indices without aligning, directly behind the record before them. A narrow clip keeps
// the low byte of each index, so its frame numbers are those of ZoneTest_FrameIndex modulo 256.
void WriteFrameIndices(ZoneImageWriter &w, int keys, bool wide)
{
    for (int k = 0; k < keys; k++)
    {
        const uint16_t index = ZoneTest_FrameIndex(k);
        if (wide)
        {
            w.Write(&index, 2);
        }
        else
        {
            const uint8_t narrow = static_cast<uint8_t>(index);
            w.Write(&narrow, 1);
        }
    }
}

void WriteSamples(ZoneImageWriter &w, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = ZoneTest_SampleByte(static_cast<int>(i));
    w.Write(bytes.data(), bytes.size());
}

// The pointer word for a plain array. WriteArray makes the same test for emptiness, so an empty
// array has neither marker nor data, nor does it move the cursor by aligning.
template <class T>
uint32_t ArrayStored(const std::vector<T> &values)
{
    return values.empty() ? 0 : F;
}

template <class T>
void WriteArray(ZoneImageWriter &w, const std::vector<T> &values, uint32_t alignMinusOne)
{
    if (values.empty())
        return;
    w.Align(alignMinusOne);
    w.Write(values.data(), values.size() * sizeof(T));
}
}  // namespace

// Makes the 88-byte clip record with its counts and pointers, then the data in an order that
// differs from the pointers: the notifies (field 80) and the root motion (84) come right after the
// bone names, before the arrays of fields 52 to 76.
ZoneTestAsset ZoneTest_XAnim(const ZoneTestXAnim &clip, uint32_t header)
{
    // Frame indices take two bytes from 256 frames on and one byte below that. The choice applies
    // to the whole clip: the root motion's key frames and the index array.
    const bool wide = clip.numFrames >= 256;
    return MakeAsset(
        header,
        [clip] {
            ZoneTestRecord r(88);
            r.U32(0, F).U16(4, static_cast<uint16_t>(clip.dataBytes.size()));
            r.U16(6, static_cast<uint16_t>(clip.dataShorts.size())).U16(8, static_cast<uint16_t>(clip.dataInts.size()));
            r.U16(10, static_cast<uint16_t>(clip.frameDataBytes.size()));
            r.U16(12, static_cast<uint16_t>(clip.frameDataInts.size())).U16(14, clip.numFrames);
            r.U8(16, clip.looping).U8(17, clip.rootMotion ? 1 : 0).U8(27, static_cast<uint8_t>(clip.boneNames.size()));
            r.U8(28, static_cast<uint8_t>(clip.notifies.size()));
            for (int k = 0; k < 5; k++)
                r.U8(18 + k, clip.rotationBoneCounts[k]);
            for (int k = 0; k < 4; k++)
                r.U8(23 + k, clip.translationBoneCounts[k]);
            r.U32(32, static_cast<uint32_t>(clip.frameDataShorts.size()))
                .U32(36, static_cast<uint32_t>(clip.indices.size()));
            // The value at 44 is the rate divided by the number of frames: 30 over 60 gives 0.5. A
            // clip without frames stores 0 and avoids the division by zero.
            r.F32(40, clip.frameRate).F32(44, clip.numFrames ? clip.frameRate / clip.numFrames : 0.0f);
            r.U32(48, ArrayStored(clip.boneNames)).U32(52, ArrayStored(clip.dataBytes));
            r.U32(56, ArrayStored(clip.dataShorts)).U32(60, ArrayStored(clip.dataInts));
            r.U32(64, ArrayStored(clip.frameDataShorts)).U32(68, ArrayStored(clip.frameDataBytes));
            r.U32(72, ArrayStored(clip.frameDataInts)).U32(76, ArrayStored(clip.indices));
            r.U32(80, ArrayStored(clip.notifies)).U32(84, clip.rootMotion ? F : 0);
            return r;
        },
        [clip, wide](ZoneImageWriter &w) {
            WriteText(w, clip.name);
            WriteArray(w, clip.boneNames, 1);
            if (!clip.notifies.empty())
            {
                w.Align(3);
                for (const auto &[name, time] : clip.notifies)
                {
                    ZoneTestRecord r(8);
                    r.U16(0, name).F32(4, time);
                    WriteRecord(w, r);
                }
            }
            if (clip.rootMotion)
            {
                w.Align(3);
                // The root motion starts with two pointer words. The translation data, with all
                // its keys, comes before the rotation, and a part that is absent takes up only its
                // zero word.
                w.WriteU32(clip.translation ? F : 0);
                w.WriteU32(clip.rotation ? F : 0);
                if (const auto &t = clip.translation)
                {
                    w.Align(3);
                    ZoneTestRecord fixed(4);
                    fixed.U16(0, t->size).U8(2, t->smallSteps);
                    WriteRecord(w, fixed);
                    // A size of 0 means one constant value of three floats and no keys. Any other
                    // size is the number of the last key, so size + 1 keys follow: 4 stands for
                    // five.
                    if (!t->size)
                    {
                        ZoneTestRecord constant(12);
                        constant.F32(0, t->values[0]).F32(4, t->values[1]).F32(8, t->values[2]);
                        WriteRecord(w, constant);
                    }
                    else
                    {
                        ZoneTestRecord box(28);
                        box.F32(0, t->values[0]).F32(4, t->values[1]).F32(8, t->values[2]);
                        box.F32(12, t->boxSize[0]).F32(16, t->boxSize[1]).F32(20, t->boxSize[2]);
                        box.U32(24, t->framesFollow ? F : 0);
                        WriteRecord(w, box);
                        // With no keys supplied, the indices come from the generated sequence.
                        // Supplied key frames are written as the list stands, so the list needs
                        // size + 1 entries to agree with the record.
                        if (t->keys.empty())
                            WriteFrameIndices(w, t->size + 1, wide);
                        else
                        {
                            for (uint16_t frame : t->keyFrames)
                            {
                                if (wide)
                                    w.Write(&frame, 2);
                                else
                                {
                                    const uint8_t narrow = static_cast<uint8_t>(frame);
                                    w.Write(&narrow, 1);
                                }
                            }
                        }
                        if (t->framesFollow)
                        {
                            // Small steps take one byte per axis and need no alignment, full steps
                            // two bytes. For a size of 4 that is 5 * 3 = 15 or 5 * 6 = 30 bytes.
                            w.Align(t->smallSteps ? 0 : 3);
                            if (t->keys.empty())
                                WriteSamples(w, static_cast<size_t>(t->size + 1) * (t->smallSteps ? 3 : 6));
                            else
                            {
                                // Supplied keys are written as three 16-bit values, 6 bytes each,
                                // so they belong to a translation with smallSteps off.
                                for (const std::array<uint16_t, 3> &key : t->keys)
                                    w.Write(key.data(), 6);
                            }
                        }
                    }
                }
                if (const auto &rot = clip.rotation)
                {
                    w.Align(3);
                    ZoneTestRecord fixed(4);
                    fixed.U16(0, rot->size);
                    WriteRecord(w, fixed);
                    if (!rot->size)
                    {
                        ZoneTestRecord constant(4);
                        constant.U16(0, static_cast<uint16_t>(rot->constant[0]));
                        constant.U16(2, static_cast<uint16_t>(rot->constant[1]));
                        WriteRecord(w, constant);
                    }
                    else
                    {
                        // Unlike the translation there is no box of floats: the pointer word
                        // stands alone and the key indices follow it directly. The samples take 4
                        // bytes per key, so a size of 4 gives 20 bytes.
                        w.WriteU32(rot->framesFollow ? F : 0);
                        WriteFrameIndices(w, rot->size + 1, wide);
                        if (rot->framesFollow)
                        {
                            w.Align(3);
                            WriteSamples(w, static_cast<size_t>(rot->size + 1) * 4);
                        }
                    }
                }
            }
            WriteArray(w, clip.dataBytes, 0);
            WriteArray(w, clip.dataShorts, 1);
            WriteArray(w, clip.dataInts, 3);
            WriteArray(w, clip.frameDataShorts, 1);
            WriteArray(w, clip.frameDataBytes, 0);
            WriteArray(w, clip.frameDataInts, 3);
            if (!clip.indices.empty())
            {
                // The alignment follows the width of the elements: two-byte indices start on an
                // even offset, single bytes anywhere.
                w.Align(wide ? 1 : 0);
                for (uint16_t index : clip.indices)
                {
                    if (wide)
                    {
                        w.Write(&index, 2);
                    }
                    else
                    {
                        const uint8_t narrow = static_cast<uint8_t>(index);
                        w.Write(&narrow, 1);
                    }
                }
            }
        });
}

namespace
{
// Writes a 20-byte list record, the 68-byte shapes, then the brushes of those shapes that have
// one. The list itself can be shared: a second model that refers to it stores the offset and
// writes nothing here.
void WriteShapeList(ZoneImageWriter &w, const ZoneTestShapeList &list)
{
    if (!BeginShared(w, list.list, 3))
        return;
    ZoneTestRecord r(20);
    r.U32(0, static_cast<uint32_t>(list.shapes.size())).U32(4, list.shapes.empty() ? 0 : F);
    WriteRecord(w, r);
    if (list.shapes.empty())
        return;
    w.Align(3);
    for (const ZoneTestShape &shape : list.shapes)
    {
        ZoneTestRecord s(68);
        // Type 0 is the shape with a brush. For other types the field is 0 even if a brush was
        // set, which matches the skip in the loop below.
        s.U32(0, shape.type == 0 ? shape.brush.Stored() : 0).U32(4, static_cast<uint32_t>(shape.type));
        for (int i = 0; i < 3; i++)
            s.F32(44 + 4 * i, shape.origin[i]).F32(56 + 4 * i, shape.halfExtents[i]);
        WriteRecord(w, s);
    }
    for (const ZoneTestShape &shape : list.shapes)
    {
        // A brush that refers to one already placed is skipped along with shapes of other types;
        // only its offset is in the shape's record.
        if (shape.type != 0 || !BeginShared(w, shape.brush, 3))
            continue;
        ZoneTestRecord b(96);
        // A brush of 96 bytes with one side. Edge bytes and vertices are optional, and their
        // pointers are 0 when the counts are. The data below comes as side, plane, edge bytes,
        // vertices.
        b.U32(28, 1).U32(32, F).U32(48, shape.edgeData.empty() ? 0 : F).U32(72, static_cast<uint32_t>(shape.numVerts));
        b.U32(76, shape.numVerts ? F : 0).U32(80, static_cast<uint32_t>(shape.edgeData.size()));
        // The brush's planes are its one side's plane, placed after the
        // brush record (the offset comes from the writer's first pass).
        b.U32(84, shape.plane.Follows() ? *shape.plane.placedAt : shape.plane.Stored());
        WriteRecord(w, b);
        // sides: one side, then its plane
        w.Align(3);
        ZoneTestRecord side(12);
        side.U32(0, shape.plane.Stored()).U32(4, 2).U16(8, 0).U8(10, static_cast<uint8_t>(shape.edgeData.size()));
        WriteRecord(w, side);
        if (BeginShared(w, shape.plane, 3))
        {
            ZoneTestRecord plane(20);
            plane.F32(0, 1.0f).F32(12, 8.0f).U8(16, 0);
            WriteRecord(w, plane);
        }
        if (!shape.edgeData.empty())
        {
            w.Align(0);
            w.Write(shape.edgeData.data(), shape.edgeData.size());
        }
        if (shape.numVerts)
        {
            w.Align(3);
            WritePattern(w, static_cast<size_t>(shape.numVerts) * 12, 7);
        }
    }
}
}  // namespace

// Makes the 228-byte model record, then writes its data in the order of the pointer fields. The
// bone arrays are shared arrays: another model can refer to them by offset, and a reference writes
// nothing here. The sizes come from the bone counts and not from the lengths of the supplied
// lists.
ZoneTestAsset ZoneTest_XModel(const ZoneTestXModel &model, uint32_t header)
{
    return MakeAsset(
        header,
        [model] {
            ZoneTestRecord r(228);
            r.U32(0, F)
                .U8(4, model.numBones)
                .U8(5, model.numRootBones)
                .U8(6, static_cast<uint8_t>(model.surfaces.size()));
            r.U32(8, model.boneNames.Stored()).U32(12, model.parentList.Stored()).U32(16, model.boneQuats.Stored());
            r.U32(20, model.boneTrans.Stored()).U32(24, model.boneClasses.Stored()).U32(28, model.baseMats.Stored());
            r.U32(32, model.surfaces.empty() ? 0 : F).U32(36, model.materials.empty() ? 0 : F);
            r.F32(40, 1000.0f).U16(44, static_cast<uint16_t>(model.surfaces.size()));
            r.U32(152, model.collSurfTris.empty() ? 0 : F).U32(156, static_cast<uint32_t>(model.collSurfTris.size()));
            r.U32(160, static_cast<uint32_t>(model.contents)).U32(164, model.boneBounds ? F : 0).F32(168, model.radius);
            r.F32(172, -model.radius)
                .F32(184, model.radius)
                .U16(196, 1)
                .U16(198, static_cast<uint16_t>(model.collisionLod));
            r.U32(212, model.physPreset.Stored()).U32(216, model.physCollmap.list.Stored());
            r.U32(220, model.collmap.list.Stored()).U32(224, model.physConstraints.Stored());
            return r;
        },
        [model](ZoneImageWriter &w) {
            WriteText(w, model.name);
            const size_t bones = model.numBones;
            // The root bones have no parent, so the parent, rotation and translation arrays hold
            // the other bones alone. numRootBones must not exceed numBones, or the unsigned
            // difference wraps to a huge size. With 5 bones and 1 root there are 4 children: 4, 32
            // and 64 bytes.
            const size_t children = bones - model.numRootBones;
            if (BeginShared(w, model.boneNames, 1))
            {
                std::vector<uint16_t> names = model.boneNameIndices;
                names.resize(bones, 0);
                w.Write(names.data(), names.size() * 2);
            }
            if (BeginShared(w, model.parentList, 0))
            {
                std::vector<uint8_t> offsets = model.parentOffsets;
                // Missing parent offsets are filled with 1, and missing bone names above with 0,
                // so a test need not supply either list.
                offsets.resize(children, 1);
                w.Write(offsets.data(), offsets.size());
            }
            if (BeginShared(w, model.boneQuats, 1))
            {
                // Supplied values are counted as four elements per child and must take the same
                // room as the pattern, 8 bytes a child. An empty list selects the pattern.
                if (model.quatValues.empty())
                    WritePattern(w, children * 8, 1);
                else
                    WriteValues(w, model.quatValues, children * 4);
            }
            if (BeginShared(w, model.boneTrans, 3))
            {
                if (model.transValues.empty())
                    WritePattern(w, children * 16, 2);
                else
                    WriteValues(w, model.transValues, children * 4);
            }
            if (BeginShared(w, model.boneClasses, 0))
            {
                if (model.classValues.empty())
                    WritePattern(w, bones, 3);
                else
                    WriteValues(w, model.classValues, bones);
            }
            if (BeginShared(w, model.baseMats, 3))
            {
                if (!model.baseMatValues.empty())
                    WriteValues(w, model.baseMatValues, bones * 8);
                // The loop's condition makes it the alternative to the line above it: it runs only
                // when no matrices were supplied. Each bone then gets 32 bytes with 1.0 at offset
                // 12 and its own number at 16.
                for (size_t b = 0; model.baseMatValues.empty() && b < bones; b++)
                {
                    ZoneTestRecord mat(32);
                    mat.F32(12, 1.0f).F32(16, static_cast<float>(b));
                    WriteRecord(w, mat);
                }
            }
            if (!model.surfaces.empty())
            {
                w.Align(3);
                uint16_t firstVertex = 0;
                for (const ZoneTestSurface &surface : model.surfaces)
                {
                    ZoneTestRecord r(64);
                    // The flag is set when any vertex has more than one weight, that is, when one
                    // of the last three counts is not zero.
                    r.U8(1, surface.weightCounts[1] || surface.weightCounts[2] || surface.weightCounts[3] ? 1 : 0);
                    r.U16(2, surface.vertCount).U16(4, surface.triCount).U16(8, firstVertex);
                    r.U32(12, surface.triangles.Stored());
                    for (int i = 0; i < 4; i++)
                        r.U16(16 + 2 * i, static_cast<uint16_t>(surface.weightCounts[i]));
                    r.U32(24, surface.weights.Stored()).U32(28, surface.vertices.Stored());
                    r.U32(36, surface.rigidList ? 1 : 0).U32(40, surface.rigidList ? F : 0);
                    for (int i = 0; i < 4; i++)
                        r.U32(48 + 4 * i, surface.partBits[i]);
                    WriteRecord(w, r);
                    // Surfaces number their vertices one after another: with 10 and 20 vertices
                    // the first fields are 0 and 10. The sum is kept in 16 bits.
                    firstVertex = static_cast<uint16_t>(firstVertex + surface.vertCount);
                }
                for (const ZoneTestSurface &surface : model.surfaces)
                {
                    // Vertices in the four groups take 1, 3, 5 and 7 words of 16 bits. The counts
                    // 2, 1, 0, 0 give 2 + 3 = 5 words, or 10 bytes.
                    const size_t weights =
                        static_cast<size_t>(surface.weightCounts[0] + 3 * surface.weightCounts[1] +
                                            5 * surface.weightCounts[2] + 7 * surface.weightCounts[3]);
                    // A surface's data does not follow its record's field order: weights, vertices
                    // and the rigid list come first, the triangles last, although their pointer is
                    // the first of the four.
                    if (BeginShared(w, surface.weights, 1))
                        WritePattern(w, weights * 2, 4);
                    if (BeginShared(w, surface.vertices, 15))
                        WritePattern(w, static_cast<size_t>(surface.vertCount) * 32, 5);
                    // One rigid list covering all the surface's vertices, with a collision tree of
                    // one 16-byte node and one 2-byte leaf. Each part follows the one that points
                    // to it, with its own alignment.
                    if (surface.rigidList)
                    {
                        w.Align(3);
                        ZoneTestRecord list(12);
                        list.U16(0, 0).U16(2, surface.vertCount).U32(8, F);
                        WriteRecord(w, list);
                        w.Align(3);
                        ZoneTestRecord tree(40);
                        tree.U32(24, 1).U32(28, F).U32(32, 1).U32(36, F);
                        WriteRecord(w, tree);
                        w.Align(15);
                        WritePattern(w, 16, 6);
                        w.Align(1);
                        const uint16_t leaf = 0;
                        w.Write(&leaf, 2);
                    }
                    if (BeginShared(w, surface.triangles, 15))
                    {
                        for (uint16_t t = 0; t < surface.triCount; t++)
                        {
                            // The triangles form a fan around vertex 0: (0, 1, 2), (0, 2, 3) and
                            // so on. The highest index is triCount + 1, so a surface needs at
                            // least triCount + 2 vertices for the indices to stay in range.
                            const uint16_t tri[3] = {0, static_cast<uint16_t>(t + 1), static_cast<uint16_t>(t + 2)};
                            w.Write(tri, sizeof(tri));
                        }
                    }
                }
            }
            if (!model.materials.empty())
            {
                w.Align(3);
                // The words of all materials come first as one array, then the data of those
                // defined here. A later element can refer to an earlier one in the same list
                // through its slot.
                for (const ZoneTestAsset &material : model.materials)
                    w.WriteU32(material.Stored());
                for (const ZoneTestAsset &material : model.materials)
                    material.WriteData(w);
            }
            if (!model.collSurfTris.empty())
            {
                w.Align(3);
                for (int32_t tris : model.collSurfTris)
                {
                    ZoneTestRecord r(44);
                    r.U32(0, tris ? F : 0).U32(4, static_cast<uint32_t>(tris)).F32(20, 4.0f).U32(36, 1).U32(40, 0x100);
                    WriteRecord(w, r);
                }
                // Each triangle takes 48 bytes. A surface without triangles stored a null pointer
                // above and is skipped here, without even an alignment.
                for (int32_t tris : model.collSurfTris)
                {
                    if (!tris)
                        continue;
                    w.Align(3);
                    WritePattern(w, static_cast<size_t>(tris) * 48, 8);
                }
            }
            // boneBounds decides whether the array exists, and supplied values replace only its
            // contents. Either way it takes 40 bytes, or ten floats, per bone. Values given with
            // boneBounds off are not written.
            if (model.boneBounds && !model.boneBoundValues.empty())
            {
                w.Align(3);
                WriteValues(w, model.boneBoundValues, bones * 10);
            }
            else if (model.boneBounds)
            {
                w.Align(3);
                for (size_t b = 0; b < bones; b++)
                {
                    ZoneTestRecord r(40);
                    r.F32(0, -1.0f).F32(12, 1.0f).F32(36, 4.0f);
                    WriteRecord(w, r);
                }
            }
            model.physPreset.WriteData(w);
            WriteShapeList(w, model.physCollmap);
            WriteShapeList(w, model.collmap);
            model.physConstraints.WriteData(w);
        });
}

// Makes a 36-byte image record. The pixel word can mark pixels that follow, be another image's
// slot, or hold any plain value. The name's pointer is the record's last word, but its text is
// written before the pixels.
ZoneTestAsset ZoneTest_Image(const ZoneTestImage &image, uint32_t header)
{
    return MakeAsset(
        header,
        [image] {
            ZoneTestRecord r(36);
            // pixelsOf refers to the slot of an image that shares its pixels and wins over pixels.
            // It is read when the record is made, so the second pass stores the final offset.
            r.U32(4, image.pixelsOf ? *image.pixelsOf : image.pixels)
                .U32(16, static_cast<uint32_t>(image.pendingBytes));
            r.U8(31, image.pendingBytes ? 1 : 0).U32(32, F);
            return r;
        },
        [image](ZoneImageWriter &w) {
            WriteText(w, image.name);
            // Only the follows and shared markers bring pixel data with them. A reference, or a
            // plain value such as 0, ends the image after its name.
            if (image.pixelsOf || (image.pixels != F && image.pixels != ZONE_TEST_SHARED))
                return;
            // The pixels go to the temp block and are given up after reading.
            w.PushBlock(BLOCK_TEMP);
            w.Align(3);
            // As for asset roots, the slot lies in block 4 and is taken after the alignment and
            // before the record. pixelsSlot must point to a cell when the shared marker is used.
            if (image.pixels == ZONE_TEST_SHARED)
                *image.pixelsSlot = w.ReserveSlot();
            ZoneTestRecord data(16);
            data.U32(12, image.dataSize);
            WriteRecord(w, data);
            WritePattern(w, image.dataSize, 9);
            w.PopBlock();
        });
}

// The record is 12 bytes and 59 technique words, 248 bytes in all. A technique's slot must be from
// 0 to 58; slot 2, for example, has its word at 20. No two techniques may have the same slot, as
// both would be written behind a single word.
ZoneTestAsset ZoneTest_TechniqueSet(const ZoneTestTechniqueSet &set, uint32_t header)
{
    return MakeAsset(
        header,
        [set] {
            ZoneTestRecord r(248);
            r.U32(0, F);
            for (const ZoneTestTechnique &technique : set.techniques)
                r.U32(12 + 4 * static_cast<size_t>(technique.slot), F);
            return r;
        },
        [set](ZoneImageWriter &w) {
            WriteText(w, set.name);
            // Walking the slots and searching the list for each puts the data in the order of the
            // record's words, whatever order the test listed its techniques in.
            for (int slot = 0; slot < 59; slot++)
            {
                for (const ZoneTestTechnique &technique : set.techniques)
                {
                    if (technique.slot != slot)
                        continue;
                    w.Align(3);
                    ZoneTestRecord fixed(8);
                    fixed.U32(0, F).U16(6, static_cast<uint16_t>(technique.passes.size()));
                    WriteRecord(w, fixed);
                    for (const ZoneTestPass &pass : technique.passes)
                    {
                        ZoneTestRecord r(20);
                        r.U32(0, pass.vertexDecl ? F : 0).U32(4, pass.firstProgram ? F : 0);
                        // The three argument counts are stored as given and not worked out from
                        // args, so a test that wants a consistent pass has to set both.
                        r.U8(12, pass.argCounts[0]).U8(13, pass.argCounts[1]).U8(14, pass.argCounts[2]);
                        r.U32(16, pass.argsFollow ? F : 0);
                        WriteRecord(w, r);
                    }
                    // The passes form an unbroken array of 20-byte records, so their data waits
                    // until the last of them is written.
                    for (const ZoneTestPass &pass : technique.passes)
                    {
                        if (pass.vertexDecl)
                        {
                            w.Align(3);
                            WritePattern(w, 104, 10);
                        }
                        if (pass.firstProgram)
                        {
                            w.Align(3);
                            ZoneTestRecord shader(16);
                            // programSize counts 4-byte words: a size of 3 brings 12 bytes of
                            // program. With 0 the shader keeps its record and name, and its
                            // program pointer is null.
                            shader.U32(0, F).U32(8, pass.programSize ? F : 0).U16(12, pass.programSize);
                            WriteRecord(w, shader);
                            WriteText(w, *pass.firstProgram);
                            if (pass.programSize)
                            {
                                w.Align(3);
                                WritePattern(w, static_cast<size_t>(pass.programSize) * 4, 11);
                            }
                        }
                        if (!pass.argsFollow)
                            continue;
                        w.Align(3);
                        for (const ZoneTestShaderArg &arg : pass.args)
                        {
                            ZoneTestRecord a(8);
                            // Arguments of type 1 and 7 point to a literal of four floats; the
                            // others hold their code in the word itself. The literals come after
                            // all the argument records, and the loop below picks the same two
                            // types.
                            a.U16(0, arg.type).U32(4, arg.type == 1 || arg.type == 7 ? F : arg.code);
                            WriteRecord(w, a);
                        }
                        for (const ZoneTestShaderArg &arg : pass.args)
                        {
                            if (arg.type != 1 && arg.type != 7)
                                continue;
                            w.Align(3);
                            ZoneTestRecord literal(16);
                            literal.F32(0, 0.5f).F32(12, 1.0f);
                            WriteRecord(w, literal);
                        }
                    }
                    // The technique's name is the first field of its record, yet its text comes
                    // after the data of all passes.
                    WriteText(w, technique.name);
                }
            }
        });
}

// Makes a 112-byte material, followed by its technique set, textures, constants and state bits.
// Counts of zero store null pointers for the last two and write nothing.
ZoneTestAsset ZoneTest_Material(const ZoneTestMaterial &material, uint32_t header)
{
    // A table defined here is counted from its textures. A reference to another material's table
    // has no textures of its own, so the test has to supply the count.
    const uint8_t textureCount =
        material.textureTable.Follows() ? static_cast<uint8_t>(material.textures.size()) : material.textureCount;
    return MakeAsset(
        header,
        [material, textureCount] {
            ZoneTestRecord r(112);
            r.U32(0, F).U8(91, textureCount).U8(92, material.constantCount).U8(93, material.stateBitsCount);
            r.U32(96, material.techniqueSet.Stored()).U32(100, material.textureTable.Stored());
            r.U32(104, material.constantCount ? F : 0).U32(108, material.stateBitsCount ? F : 0);
            return r;
        },
        [material](ZoneImageWriter &w) {
            WriteText(w, material.name);
            material.techniqueSet.WriteData(w);
            if (BeginShared(w, material.textureTable, 3))
            {
                for (const ZoneTestTexture &texture : material.textures)
                {
                    ZoneTestRecord r(16);
                    r.U8(7, texture.kind);
                    // For kind 11 the word points to a water record, and the image hangs from that
                    // record at offset 64. For other kinds the word is the image itself.
                    r.U32(12, texture.kind == 11 ? (texture.water ? F : 0) : texture.image.Stored());
                    WriteRecord(w, r);
                }
                for (const ZoneTestTexture &texture : material.textures)
                {
                    if (texture.kind != 11)
                    {
                        texture.image.WriteData(w);
                        continue;
                    }
                    if (!texture.water)
                        continue;
                    // The water's two arrays hold 8 and 4 bytes per grid cell: a grid of 4 by 8
                    // has 32 cells and takes 256 and 128 bytes. The image comes after both arrays.
                    const size_t cells =
                        static_cast<size_t>(texture.gridRows) * static_cast<size_t>(texture.gridColumns);
                    w.Align(3);
                    ZoneTestRecord water(68);
                    water.U32(4, F).U32(8, F).U32(12, static_cast<uint32_t>(texture.gridRows));
                    water.U32(16, static_cast<uint32_t>(texture.gridColumns)).U32(64, texture.image.Stored());
                    WriteRecord(w, water);
                    w.Align(3);
                    WritePattern(w, cells * 8, 12);
                    w.Align(3);
                    WritePattern(w, cells * 4, 13);
                    texture.image.WriteData(w);
                }
            }
            if (material.constantCount)
            {
                w.Align(15);
                WritePattern(w, static_cast<size_t>(material.constantCount) * 32, 14);
            }
            if (material.stateBitsCount)
            {
                w.Align(3);
                WritePattern(w, static_cast<size_t>(material.stateBitsCount) * 8, 15);
            }
        });
}

namespace
{
// Visuals of types 9 and 11 are names and those of 7 and 8 store nothing; the rest are assets, and
// type 10 has two of them per visual. FxVisualStored and WriteFxVisual both rely on this split, so
// that word and data agree.
bool FxVisualIsText(uint8_t elemType) { return elemType == 9 || elemType == 11; }

uint32_t FxVisualStored(uint8_t elemType, const ZoneTestFxVisual &visual)
{
    if (elemType == 7 || elemType == 8)
        return 0;
    return FxVisualIsText(elemType) ? TextStored(visual.text) : visual.asset.Stored();
}

void WriteFxVisual(ZoneImageWriter &w, uint8_t elemType, const ZoneTestFxVisual &visual)
{
    if (FxVisualIsText(elemType))
        WriteText(w, visual.text);
    else if (elemType != 7 && elemType != 8)
        visual.asset.WriteData(w);
}

// Writes an element's 256 bytes. The impact, death and emitted effects are stored as names, not as
// asset references.
void WriteFxElemRecord(ZoneImageWriter &w, const ZoneTestFxElem &elem)
{
    ZoneTestRecord r(256);
    r.U32(4, 100).U32(8, 2147483647).U8(180, elem.elemType).U8(181, elem.visualCount);
    r.U8(182, elem.velIntervalCount).U8(183, elem.visStateIntervalCount).U32(184, F).U32(188, F);
    uint32_t visuals = 0;
    // The word at 192 has two meanings. Type 10, or two or more visuals, makes it a pointer to an
    // array; one visual is stored in the word directly. Types 7 and 8 leave it 0 through
    // FxVisualStored or an empty list. WriteFxElemData has to take the same branches.
    if (elem.elemType == 10 || (elem.visualCount >= 2 && elem.elemType != 7 && elem.elemType != 8))
        visuals = elem.visualsFollow ? F : 0;
    else if (!elem.visuals.empty())
        visuals = FxVisualStored(elem.elemType, elem.visuals[0]);
    r.U32(192, visuals).U32(220, TextStored(elem.effectOnImpact)).U32(224, TextStored(elem.effectOnDeath));
    r.U32(228, TextStored(elem.effectEmitted)).U32(248, elem.trail ? F : 0);
    WriteRecord(w, r);
}

// Writes what one element's record points to, in the order of its fields: the two sample arrays,
// the visuals, the three effect names, then the trail.
void WriteFxElemData(ZoneImageWriter &w, const ZoneTestFxElem &elem)
{
    w.Align(3);
    // There is one sample more than there are intervals, so even a count of 0 writes one: 96 bytes
    // here and 48 in the next array. Their pointers are set in each element for that reason.
    WritePattern(w, (static_cast<size_t>(elem.velIntervalCount) + 1) * 96, 16);
    w.Align(3);
    WritePattern(w, (static_cast<size_t>(elem.visStateIntervalCount) + 1) * 48, 17);
    if (elem.elemType == 10)
    {
        if (elem.visualsFollow)
        {
            w.Align(3);
            for (const ZoneTestFxVisual &visual : elem.visuals)
            {
                // Each type 10 visual is a pair of assets, 8 bytes in the array. Their data
                // follows pair by pair once the array is complete.
                w.WriteU32(visual.asset.Stored());
                w.WriteU32(visual.second.Stored());
            }
            for (const ZoneTestFxVisual &visual : elem.visuals)
            {
                visual.asset.WriteData(w);
                visual.second.WriteData(w);
            }
        }
    }
    else if (elem.elemType == 7 || elem.elemType == 8)
    {}
    else if (elem.visualCount < 2)
    {
        // The only visual sits in the record's word, so there is no array, and its name or asset
        // is written directly.
        if (!elem.visuals.empty())
            WriteFxVisual(w, elem.elemType, elem.visuals[0]);
    }
    else if (elem.visualsFollow)
    {
        w.Align(3);
        for (const ZoneTestFxVisual &visual : elem.visuals)
            w.WriteU32(FxVisualStored(elem.elemType, visual));
        for (const ZoneTestFxVisual &visual : elem.visuals)
            WriteFxVisual(w, elem.elemType, visual);
    }
    WriteText(w, elem.effectOnImpact);
    WriteText(w, elem.effectOnDeath);
    WriteText(w, elem.effectEmitted);
    if (elem.trail)
    {
        w.Align(3);
        ZoneTestRecord trail(28);
        // A small fixed trail: 2 vertices of 20 bytes and 3 indices of 2 bytes, with the counts at
        // 12 and 20 and the pointers behind them.
        trail.U32(12, 2).U32(16, F).U32(20, 3).U32(24, F);
        WriteRecord(w, trail);
        w.Align(3);
        WritePattern(w, 2 * 20, 18);
        w.Align(1);
        const uint16_t inds[3] = {0, 1, 0};
        w.Write(inds, sizeof(inds));
    }
}
}  // namespace

// The elements form one array whose length is the sum of the looping, one-shot and emitted counts
// as the record states them. The counts are not taken from elems, so the test has to keep them in
// agreement.
ZoneTestAsset ZoneTest_Fx(const ZoneTestFx &fx, uint32_t header)
{
    return MakeAsset(
        header,
        [fx] {
            ZoneTestRecord r(36);
            r.U32(0, F).U32(16, static_cast<uint32_t>(fx.looping)).U32(20, static_cast<uint32_t>(fx.oneShot));
            r.U32(24, static_cast<uint32_t>(fx.emitted)).U32(32, fx.elems.empty() ? 0 : F);
            return r;
        },
        [fx](ZoneImageWriter &w) {
            WriteText(w, fx.name);
            if (fx.elems.empty())
                return;
            w.Align(3);
            for (const ZoneTestFxElem &elem : fx.elems)
                WriteFxElemRecord(w, elem);
            for (const ZoneTestFxElem &elem : fx.elems)
                WriteFxElemData(w, elem);
        });
}

ZoneTestAsset ZoneTest_ImpactFx(const ZoneTestImpactFx &table, uint32_t header)
{
    return MakeAsset(
        header,
        [table] {
            ZoneTestRecord r(8);
            r.U32(0, F).U32(4, table.tableFollows ? F : 0);
            return r;
        },
        [table](ZoneImageWriter &w) {
            WriteText(w, table.name);
            if (!table.tableFollows)
                return;
            w.Align(3);
            // A table of 16 entries with 35 effect words each, 140 bytes an entry. The effect for
            // entry 2, slot 3 is at 2 * 140 + 3 * 4 = 292. Positions without an effect are not
            // set.
            ZoneTestRecord entries(16 * 140);
            for (const auto &[at, fx] : table.effects)
                entries.U32(static_cast<size_t>(at.first) * 140 + static_cast<size_t>(at.second) * 4, fx.Stored());
            WriteRecord(w, entries);
            // The table is walked by position so that the data comes in the order of its words,
            // however the test listed the effects.
            for (int entry = 0; entry < 16; entry++)
            {
                for (int slot = 0; slot < 35; slot++)
                {
                    for (const auto &[at, fx] : table.effects)
                    {
                        if (at.first == entry && at.second == slot)
                            fx.WriteData(w);
                    }
                }
            }
        });
}

namespace
{
// Makes one 476-byte flame table with its name, fire material and ignition sound. A weapon's two
// tables can be one: the second then refers to the first and returns here without writing.
void WriteFlameTable(ZoneImageWriter &w, const ZoneTestShared &shared, const ZoneTestFlameTable &table)
{
    if (!BeginShared(w, shared, 3))
        return;
    ZoneTestRecord r(476);
    r.F32(0, 0.25f).U32(424, F).U32(428, table.fire.Stored()).U32(464, TextStored(table.igniteSound));
    WriteRecord(w, r);
    WriteText(w, table.name);
    table.fire.WriteData(w);
    WriteSound(w, table.igniteSound);
}

// Each knot takes 8 bytes. count has to be the value stored in the weapon record, as the array
// carries no length of its own.
void WriteKnots(ZoneImageWriter &w, const ZoneTestShared &knots, int32_t count)
{
    if (BeginShared(w, knots, 3))
        WritePattern(w, static_cast<size_t>(count) * 8, 19);
}
}  // namespace

// Sets the fields the tests need in a record of 2476 bytes; the other fields are not touched. The
// data follows the order of the fields, except around the accuracy graphs, whose names and knots
// are written graph by graph.
ZoneTestAsset ZoneTest_Weapon(const ZoneTestWeapon &weapon, uint32_t header)
{
    return MakeAsset(
        header,
        [weapon] {
            ZoneTestRecord r(2476);
            r.U32(0, F).U32(4, TextStored(weapon.displayName)).U32(12, weapon.gunModel.Stored());
            r.U32(76, weapon.handModel.Stored()).U32(84, TextStored(weapon.idleAnim)).U16(224, weapon.hideTag);
            r.U16(240, weapon.notetrack[0]).U16(280, weapon.notetrack[1]).U32(380, weapon.viewFlashEffect.Stored());
            r.U32(416, TextStored(weapon.fireSound)).U32(620, TextStored(weapon.overheatSoundPlayer));
            r.U32(624, weapon.bounceSound.Stored()).U32(668, weapon.reticleCenter.Stored());
            r.U32(900, weapon.worldModel.Stored()).U32(1592, TextStored(weapon.altWeapon));
            r.U32(2012, TextStored(weapon.projIgnitionSound)).U32(2176, TextStored(weapon.aiVsAiAccuracyGraph));
            r.U32(2180, TextStored(weapon.aiVsPlayerAccuracyGraph));
            for (int g = 0; g < 2; g++)
            {
                r.U32(2184 + 4 * g, weapon.knots[g].Stored()).U32(2192 + 4 * g, weapon.originalKnots[g].Stored());
                // One count serves both the current and the original knots of a graph, so it is
                // stored twice: at 2200 and 2208 for the first graph, 2204 and 2212 for the
                // second.
                r.U32(2200 + 4 * g, static_cast<uint32_t>(weapon.knotCounts[g]));
                r.U32(2208 + 4 * g, static_cast<uint32_t>(weapon.knotCounts[g]));
            }
            r.U32(2316, static_cast<uint32_t>(weapon.valueAt2316)).U32(2452, TextStored(weapon.flameTableFirstPerson));
            r.U32(2460, weapon.firstPersonFlameTable.Stored()).U32(2464, weapon.thirdPersonFlameTable.Stored());
            r.U32(2472, weapon.tagFlashEffect.Stored());
            return r;
        },
        [weapon](ZoneImageWriter &w) {
            WriteText(w, weapon.name);
            WriteText(w, weapon.displayName);
            weapon.gunModel.WriteData(w);
            weapon.handModel.WriteData(w);
            WriteText(w, weapon.idleAnim);
            weapon.viewFlashEffect.WriteData(w);
            WriteSound(w, weapon.fireSound);
            WriteSound(w, weapon.overheatSoundPlayer);
            if (BeginShared(w, weapon.bounceSound, 3))
            {
                // The table has 31 words, one per surface. A surface number outside 0 to 30 throws
                // at the checked access. Surfaces without a sound store 0 and write no sound
                // record.
                std::vector<ZoneTestText> names(31);
                for (const auto &[surface, name] : weapon.bounceSounds)
                    names.at(static_cast<size_t>(surface)) = name;
                for (const ZoneTestText &name : names)
                    w.WriteU32(TextStored(name));
                for (const ZoneTestText &name : names)
                    WriteSound(w, name);
            }
            weapon.reticleCenter.WriteData(w);
            weapon.worldModel.WriteData(w);
            WriteText(w, weapon.altWeapon);
            WriteSound(w, weapon.projIgnitionSound);
            WriteText(w, weapon.aiVsAiAccuracyGraph);
            // For each graph the name is followed by its knots and its original knots. The second
            // graph's name, at 2180, therefore comes after the first one's knots, although its
            // pointer lies before theirs.
            WriteKnots(w, weapon.knots[0], weapon.knotCounts[0]);
            WriteKnots(w, weapon.originalKnots[0], weapon.knotCounts[0]);
            WriteText(w, weapon.aiVsPlayerAccuracyGraph);
            WriteKnots(w, weapon.knots[1], weapon.knotCounts[1]);
            WriteKnots(w, weapon.originalKnots[1], weapon.knotCounts[1]);
            WriteText(w, weapon.flameTableFirstPerson);
            WriteFlameTable(w, weapon.firstPersonFlameTable, weapon.flameTable);
            WriteFlameTable(w, weapon.thirdPersonFlameTable, weapon.flameTable);
            weapon.tagFlashEffect.WriteData(w);
        });
}

// --- World, interface and sound records ---------------------------------------------------------------

namespace
{
// Used for primed sound data. Its bytes go into the normal stream, as Write singles out blocks 1
// to 3 only, but they are counted in this block's own cursor.
constexpr int BLOCK_LARGE = 5;

void WriteF32(ZoneImageWriter &w, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    w.WriteU32(bits);
}

// The 80-byte brush record: no stored sides, adjacent bytes or vertices.
ZoneTestRecord ClipBrushRecord(const float mins[3], int32_t contents, const float maxs[3], int16_t axialMaterial)
{
    ZoneTestRecord r(80);
    for (int i = 0; i < 3; i++)
        r.F32(4 * i, mins[i]).F32(16 + 4 * i, maxs[i]);
    r.U32(12, static_cast<uint32_t>(contents));
    for (int i = 0; i < 6; i++)
        r.U16(36 + 2 * i, static_cast<uint16_t>(axialMaterial));
    return r;
}

// One leaf (44 bytes) with the given brush contents and brush-tree root.
ZoneTestRecord ClipLeafRecord(int32_t brushContents, const float mins[3], const float maxs[3])
{
    ZoneTestRecord r(44);
    r.U32(4, static_cast<uint32_t>(brushContents));
    for (int i = 0; i < 3; i++)
        r.F32(12 + 4 * i, mins[i]).F32(24 + 4 * i, maxs[i]);
    r.U32(36, 1);  // the brush tree's root; cluster 0
    return r;
}
}  // namespace

// The same 12-byte layout as ZoneTestWriter::AddMapEnts, but as an asset object, so that a
// collision map can hold it or refer to it.
ZoneTestAsset ZoneTest_MapEnts(const std::string &name, const std::string &text, uint32_t header)
{
    const std::string entityText = ZoneTest_TerminatedText(text);
    return MakeAsset(
        header,
        [entityText] {
            ZoneTestRecord r(12);
            r.U32(0, F).U32(4, F).U32(8, static_cast<uint32_t>(entityText.size()));
            return r;
        },
        [name, entityText](ZoneImageWriter &w) {
            WriteText(w, name);
            w.Align(0);
            w.Write(entityText.data(), entityText.size());
        });
}

// Makes a minimal collision map: one plane, material, node, leaf, brush and submodel, with
// triangles, a tree chain, a split node and dynamic entities as options. Each option changes a
// count in the 332-byte record and a part of the data below, and the two must be changed together.
ZoneTestAsset ZoneTest_ClipMap(const ZoneTestClipMap &map, uint32_t header)
{
    return MakeAsset(
        header,
        [map] {
            ZoneTestRecord r(332);
            const bool tris = map.numTriangles > 0;
            const uint32_t runtime = map.nullRuntimeLists ? 0 : F;
            r.U32(0, F).U32(4, static_cast<uint32_t>(map.storedInUse)).U32(8, 1).U32(12, F).U32(24, 1).U32(28, F);
            r.U32(48, 1).U32(52, F).U32(56, 1).U32(60, F);
            // The node count matches the data: an empty node 0, the node with the brush list, and
            // the split node if asked for.
            r.U32(64, map.splitNode ? 3 : 2).U32(68, F).U32(72, 1).U32(76, F);
            if (tris)
                r.U32(88, 3).U32(92, F);
            r.U32(112, static_cast<uint32_t>(map.numTriangles)).U32(116, tris ? F : 0).U32(120, tris ? F : 0);
            if (map.aabbChain > 0)
                r.U32(132, 1).U32(136, F).U32(140, static_cast<uint32_t>(map.aabbChain)).U32(144, F);
            r.U32(148, 1).U32(152, F).U16(156, 1).U32(160, F);
            r.U32(164, 1).U32(168, 1).U32(172, F).U32(176, 1);
            r.U32(180, map.mapEnts.Stored()).U32(184, F);
            r.U32(188 + 28 + 4, 0xFFFFFFFFu);  // the box model's leaf: brush contents -1
            r.U16(262, map.dynEnts).U16(266, map.dynEnts);
            if (map.dynEnts)
                r.U32(272, F);
            for (size_t offset : {280u, 288u, 296u, 304u, 312u})
                r.U32(offset, runtime);
            r.U32(328, static_cast<uint32_t>(map.checksum));
            return r;
        },
        [map](ZoneImageWriter &w) {
            WriteText(w, map.name);
            // One plane: x = 64.
            w.Align(3);
            // The plane's offset is taken just before it is written and used by the node below. As
            // the plane comes earlier in the stream, a local variable is enough and no cell filled
            // by the first pass is needed.
            const uint32_t plane = w.Here();
            ZoneTestRecord p(20);
            p.F32(0, 1.0f).F32(12, 64.0f).U8(16, 0);
            WriteRecord(w, p);
            // One material.
            w.Align(3);
            ZoneTestRecord material(72);
            const char materialName[] = "clip_test";
            for (size_t i = 0; i < sizeof(materialName) - 1; i++)
                material.U8(i, static_cast<uint8_t>(materialName[i]));
            material.U32(64, 0x100).U32(68, 1);
            WriteRecord(w, material);
            // One node whose children are both leaf 0.
            w.Align(3);
            w.WriteU32(plane);
            // Two signed 16-bit children share one word, the first in the low half. The cast to
            // uint16_t comes first so that a negative child does not spill into the other half: -1
            // and -2 give 0xFFFEFFFF.
            w.WriteU32(static_cast<uint16_t>(map.nodeChildren[0]) |
                       static_cast<uint32_t>(static_cast<uint16_t>(map.nodeChildren[1])) << 16);
            w.Align(3);
            ZoneTestRecord leaf = ClipLeafRecord(map.brushContents, map.brushMins, map.brushMaxs);
            leaf.U16(2, map.leafAabbCount);
            WriteRecord(w, leaf);
            // The brush list, then the brush-tree nodes.
            w.Align(1);
            const uint32_t leafBrushes = w.Here();
            const uint16_t brushIndex = map.leafBrush;
            w.Write(&brushIndex, 2);
            // Node 0 stands for "no brushes"; node 1 lists the brush.
            w.Align(3);
            w.WriteZeros(20);
            ZoneTestRecord node(20);
            // This node lists one brush, through the offset of the list noted above. Leaf and
            // submodel name it as their root with the value 1, so it has to stay the second in the
            // array.
            node.U16(2, 1).U32(4, static_cast<uint32_t>(map.brushContents)).U32(8, leafBrushes);
            WriteRecord(w, node);
            if (map.splitNode)
            {
                // A split node without contents, its data word -1.
                ZoneTestRecord split(20);
                split.U8(0, 1).U16(2, 0).U32(8, 0xFFFFFFFFu).F32(12, 8.0f);
                WriteRecord(w, split);
            }
            if (map.numTriangles > 0)
            {
                // Three vertices for the triangles to use.
                w.Align(3);
                for (int i = 0; i < 9; i++)
                    WriteF32(w, static_cast<float>(i));
                w.Align(1);
                for (int32_t i = 0; i < map.numTriangles * 3; i++)
                {
                    // All triangles use the same three vertices, with the indices 0, 1, 2
                    // repeated, so any number of triangles stays within the vertex list.
                    const uint16_t index = static_cast<uint16_t>(i % 3);
                    w.Write(&index, 2);
                }
                w.Align(0);
                // One bit per triangle edge, rounded up to whole 4-byte words: 10 triangles have
                // 30 bits and take 4 bytes, 11 have 33 bits and take 8.
                const size_t bits = static_cast<size_t>(((map.numTriangles * 3 + 31) >> 3) & ~3);
                std::vector<uint8_t> walkable(bits, 0xA5);
                w.Write(walkable.data(), walkable.size());
            }
            if (map.aabbChain > 0)
            {
                // The partition, then the chain of trees.
                w.Align(3);
                w.WriteZeros(20);
                w.Align(15);
                for (int32_t i = 0; i < map.aabbChain; i++)
                {
                    const bool last = i + 1 == map.aabbChain;
                    ZoneTestRecord tree(32);
                    // Each tree has one child, the next in the array, and the last has none. A
                    // chain of 3 stores the child indices 1, 2 and 0, which gives a tree as deep
                    // as the chain is long.
                    tree.U16(14, last ? 0 : 1).U32(28, last ? 0 : static_cast<uint32_t>(i + 1));
                    for (int k = 0; k < 3; k++)
                        tree.F32(16 + 4 * k, 8.0f);
                    WriteRecord(w, tree);
                }
            }
            // The world submodel.
            w.Align(3);
            ZoneTestRecord submodel(72);
            for (int i = 0; i < 3; i++)
                submodel.F32(4 * i, map.brushMins[i]).F32(12 + 4 * i, map.brushMaxs[i]);
            submodel.F32(24, 110.0f).U32(28 + 4, static_cast<uint32_t>(map.brushContents)).U32(28 + 36, 1);
            WriteRecord(w, submodel);
            w.Align(15);
            WriteRecord(w, ClipBrushRecord(map.brushMins, map.brushContents, map.brushMaxs, 0));
            // One visibility row: the one cluster sees itself.
            w.Align(0);
            const uint8_t row = 1;
            w.Write(&row, 1);
            map.mapEnts.WriteData(w);
            // The box brush.
            w.Align(15);
            const float zero[3] = {};
            ZoneTestRecord box = ClipBrushRecord(zero, -1, zero, -1);
            if (map.boxBrushInlineSides > 0)
                box.U32(28, static_cast<uint32_t>(map.boxBrushInlineSides)).U32(32, ZONE_TEST_FOLLOWS);
            WriteRecord(w, box);
            if (map.boxBrushInlineSides > 0)
            {
                // One side inline, its plane inline behind it.
                w.Align(3);
                ZoneTestRecord side(12);
                side.U32(0, ZONE_TEST_FOLLOWS);
                WriteRecord(w, side);
                w.Align(3);
                ZoneTestRecord plane(20);
                plane.F32(0, 1.0f);
                WriteRecord(w, plane);
            }
            if (map.dynEnts)
            {
                w.Align(3);
                for (uint16_t i = 0; i < map.dynEnts; i++)
                {
                    ZoneTestRecord def(84);
                    // The entities stand in a row, told apart by the float at 20: 0, 10, 20 and so
                    // on.
                    def.U32(0, 1).F32(20, 10.0f * i).U32(52, 0xFFFFFFFFu).U32(56, 100);
                    WriteRecord(w, def);
                }
            }
            if (!map.nullRuntimeLists)
            {
                // Poses, physics states, server states and collisions, in
                // runtime space only.
                for (size_t size : {32u, 16u, 8u, 32u, 32u})
                {
                    // Each list gets its own push and alignment in the runtime block. The stream
                    // gains nothing, but the block must grow by the same amounts, since the
                    // record's pointers announce these lists without any stored bytes.
                    w.PushBlock(BLOCK_RUNTIME);
                    w.Align(3);
                    w.WriteZeros(size * map.dynEnts);
                    w.PopBlock();
                }
            }
        });
}

// Makes a 64-byte record with optional lights, water cells and burn cells. An empty group stores a
// count of 0 and a null pointer and writes nothing.
ZoneTestAsset ZoneTest_ComMap(const ZoneTestComMap &map, uint32_t header)
{
    return MakeAsset(
        header,
        [map] {
            ZoneTestRecord r(64);
            r.U32(0, F).U32(8, static_cast<uint32_t>(map.lights.size())).U32(12, map.lights.empty() ? 0 : F);
            r.U32(32, static_cast<uint32_t>(map.waterCells)).U32(36, map.waterCells ? F : 0);
            r.U32(56, static_cast<uint32_t>(map.burnCells)).U32(60, map.burnCells ? F : 0);
            return r;
        },
        [map](ZoneImageWriter &w) {
            WriteText(w, map.name);
            if (!map.lights.empty())
            {
                w.Align(3);
                for (const ZoneTestPrimaryLight &light : map.lights)
                {
                    ZoneTestRecord r(72);
                    r.U8(0, light.type).F32(44, light.radius).U32(68, TextStored(light.defName));
                    WriteRecord(w, r);
                }
                // The light names come after the whole array of 72-byte lights, in the same order;
                // a light without a name is passed over.
                for (const ZoneTestPrimaryLight &light : map.lights)
                    WriteText(w, light.defName);
            }
            if (map.waterCells)
            {
                w.Align(3);
                for (int32_t i = 0; i < map.waterCells; i++)
                {
                    ZoneTestRecord cell(8);
                    // The values differ from cell to cell, so tests can tell them apart: cell 2
                    // stores 32 and 0x22222222.
                    cell.U16(0, static_cast<uint16_t>(i * 16)).U32(4, 0x11111111u * static_cast<uint32_t>(i));
                    WriteRecord(w, cell);
                }
            }
            if (map.burnCells)
            {
                w.Align(3);
                for (int32_t i = 0; i < map.burnCells; i++)
                {
                    ZoneTestRecord cell(12);
                    cell.U32(0, static_cast<uint32_t>(i)).U32(4, 2).U32(8, F);
                    WriteRecord(w, cell);
                }
                // Each burn cell owns 32 bytes. The cell number is the seed, so neighbouring cells
                // hold the same sequence moved by one byte.
                for (int32_t i = 0; i < map.burnCells; i++)
                {
                    w.Align(0);
                    WritePattern(w, 32, static_cast<uint32_t>(i));
                }
            }
        });
}

namespace
{
// The back child of a split: a leaf listing no node.
void WriteEmptyPathLeaf(ZoneImageWriter &w)
{
    w.Align(3);
    ZoneTestRecord empty(16);
    empty.U32(0, 0xFFFFFFFFu).U32(8, 0).U32(12, 0);
    WriteRecord(w, empty);
}

// A split node whose front child follows inline depth levels deep, each
// split's back child an empty leaf; the innermost front child is a leaf
// listing node 0 and secondNode.
void WritePathTreeData(ZoneImageWriter &w, int depth, uint16_t secondNode)
{
    w.Align(3);
    if (depth == 0)
    {
        ZoneTestRecord leaf(16);
        // A leaf of the path tree holds -1 where a split has its axis, then the number of nodes
        // and their list. This one lists two.
        leaf.U32(0, 0xFFFFFFFFu).U32(8, 2).U32(12, F);
        WriteRecord(w, leaf);
        w.Align(1);
        for (uint16_t node : {uint16_t(0), secondNode})
            w.Write(&node, 2);
        return;
    }
    ZoneTestRecord split(16);
    split.U32(0, 0).F32(4, 32.0f).U32(8, F).U32(12, F);
    WriteRecord(w, split);
    // The front child's whole subtree has to be complete before the back child is written, as both
    // pointers in the split are mere markers.
    WritePathTreeData(w, depth - 1, secondNode);
    WriteEmptyPathLeaf(w);
}
}  // namespace

// Makes path nodes with their links, the lists over them, the visibility bytes and the node tree.
// Without nodes the four node pointers are 0 and none of the node lists is written.
ZoneTestAsset ZoneTest_GameMap(const ZoneTestGameMap &map, uint32_t header)
{
    return MakeAsset(
        header,
        [map] {
            ZoneTestRecord r(44);
            const uint32_t count = static_cast<uint32_t>(map.nodes.size());
            r.U32(0, F).U32(4, count).U32(8, count ? F : 0).U32(12, count ? F : 0).U32(16, count);
            r.U32(20, count ? F : 0).U32(24, count ? F : 0);
            r.U32(28, static_cast<uint32_t>(map.visBytes)).U32(32, map.visBytes ? F : 0);
            r.U32(36, map.treeDepth ? 1 : 0).U32(40, map.treeDepth ? F : 0);
            return r;
        },
        [map](ZoneImageWriter &w) {
            WriteText(w, map.name);
            if (!map.nodes.empty())
            {
                w.Align(3);
                for (const ZoneTestPathNode &node : map.nodes)
                {
                    ZoneTestRecord r(128);
                    r.U32(0, static_cast<uint32_t>(node.type)).U16(6, node.targetname).U16(12, node.target);
                    for (int i = 0; i < 3; i++)
                        r.F32(20 + 4 * i, node.origin[i]);
                    r.U16(62, static_cast<uint16_t>(node.links.size()));
                    // linksStoredWithoutLinks sets the pointer although the count is 0, to test
                    // that combination. The loop below then writes no links but still aligns, just
                    // as if the array were there.
                    r.U32(64, node.links.empty() && !node.linksStoredWithoutLinks ? 0 : F);
                    WriteRecord(w, r);
                }
                for (const ZoneTestPathNode &node : map.nodes)
                {
                    if (node.links.empty() && !node.linksStoredWithoutLinks)
                        continue;
                    w.Align(3);
                    for (const ZoneTestPathLink &link : node.links)
                    {
                        ZoneTestRecord r(12);
                        r.F32(0, link.dist).U16(4, link.nodeNum);
                        WriteRecord(w, r);
                    }
                }
                // One 16-byte element per node in runtime space, between the links and the two
                // lists, in the place of the pointer at 12. It changes the block's size and not
                // the stream.
                w.PushBlock(BLOCK_RUNTIME);
                w.Align(15);
                w.WriteZeros(16 * map.nodes.size());
                w.PopBlock();
                for (int list = 0; list < 2; list++)
                {
                    w.Align(1);
                    for (size_t i = 0; i < map.nodes.size(); i++)
                    {
                        // The first list counts up and the second counts down: three nodes give 0,
                        // 1, 2 and 2, 1, 0. firstChainOrder, unless negative, replaces the first
                        // element of the second list, for instance with a number out of range.
                        uint16_t value = static_cast<uint16_t>(list ? map.nodes.size() - 1 - i : i);
                        if (list && i == 0 && map.firstChainOrder >= 0)
                            value = static_cast<uint16_t>(map.firstChainOrder);
                        w.Write(&value, 2);
                    }
                }
            }
            if (map.visBytes)
            {
                w.Align(0);
                WritePattern(w, static_cast<size_t>(map.visBytes), 3);
            }
            if (map.treeDepth)
            {
                // The root is the tree array's one element.
                w.Align(3);
                ZoneTestRecord root(16);
                // The root's back child is a word chosen by the test, which may be an offset to a
                // node already placed. Data for it follows only when it is the follows marker.
                root.U32(0, 1).F32(4, 0.0f).U32(8, F).U32(12, map.treeBackChild);
                WriteRecord(w, root);
                // treeDepth counts the root as well. Depth 1 gives the root an empty front leaf,
                // depth 2 the leaf with two nodes, and depth 3 puts one more split between them.
                if (map.treeDepth > 1)
                    WritePathTreeData(w, map.treeDepth - 2, map.treeLeafSecondNode);
                else
                    WriteEmptyPathLeaf(w);
                if (map.treeBackChild == F)
                    WriteEmptyPathLeaf(w);
            }
        });
}

ZoneTestAsset ZoneTest_LightDef(const ZoneTestLightDef &def, uint32_t header)
{
    return MakeAsset(
        header,
        [def] {
            ZoneTestRecord r(16);
            r.U32(0, F).U32(4, def.image.Stored()).U32(8, 0x12345678u).U32(12, 7);
            return r;
        },
        [def](ZoneImageWriter &w) {
            WriteText(w, def.name);
            def.image.WriteData(w);
        });
}

namespace
{
// A cell (56 bytes): with depth >= 0 one portal whose cell follows inline
// depth - 1 levels further; the innermost has no portals.
ZoneTestRecord GfxCellRecord(bool portal)
{
    ZoneTestRecord cell(56);
    cell.U32(32, portal ? 1 : 0).U32(36, portal ? F : 0);
    return cell;
}

// Writes a portal of 68 bytes and then the cell it leads to, and repeats this for that cell. The
// record says whether a cell has a portal, so the test depth > 1 has to foresee what the next call
// will do.
void WriteGfxCellData(ZoneImageWriter &w, int depth)
{
    if (depth <= 0)
        return;
    w.Align(3);
    ZoneTestRecord portal(68);
    portal.U32(32, F).U8(40, 0);
    WriteRecord(w, portal);
    w.Align(3);
    WriteRecord(w, GfxCellRecord(depth > 1));
    WriteGfxCellData(w, depth - 1);
}
}  // namespace

// Sets parts of an 800-byte world record, each of them optional: the light, a chain of cells, the
// light grid, the runtime lists, two data blobs and a material. The data follows in the order of
// the fields.
ZoneTestAsset ZoneTest_GfxWorld(const ZoneTestGfxWorld &world, uint32_t header)
{
    return MakeAsset(
        header,
        [world] {
            ZoneTestRecord r(800);
            r.U32(0, F);
            if (world.light)
                r.U32(216, F);
            // A negative cellDepth means no cells, 0 one cell without portals, and 2 a first cell
            // followed by two more, each reached through a portal.
            if (world.cellDepth >= 0)
                r.U32(264, 1).U32(284, F);
            for (int i = 0; i < 2; i++)
                r.U32(780 + 8 * i, static_cast<uint32_t>(world.blobSizes[i]))
                    .U32(784 + 8 * i, world.blobSizes[i] ? F : 0);
            r.U32(796, world.material.Stored());
            // The grid at 296.
            for (int axis = 0; axis < 3; axis++)
                r.U16(304 + 2 * axis, world.gridMins[axis]).U16(310 + 2 * axis, world.gridMaxs[axis]);
            r.U32(316, static_cast<uint32_t>(world.gridRowAxis)).U32(324, world.gridRowStarts.empty() ? 0 : F);
            r.U32(328, static_cast<uint32_t>(world.gridRowData.size())).U32(332, world.gridRowData.empty() ? 0 : F);
            // The runtime lists at 704: two counts, then six list pointers from 24.
            if (world.runtimeListCounts[0] || world.runtimeListCounts[1])
            {
                r.U32(704, static_cast<uint32_t>(world.runtimeListCounts[0]));
                r.U32(708, static_cast<uint32_t>(world.runtimeListCounts[1]));
                for (int list = 2; list < 8; list++)
                    r.U32(720 + 4 * list, F);
            }
            return r;
        },
        [world](ZoneImageWriter &w) {
            WriteText(w, world.name);
            if (world.light)
            {
                w.Align(3);
                ZoneTestRecord light(64);
                light.F32(0, 0.5f).U32(60, world.lightDef.Stored());
                WriteRecord(w, light);
                world.lightDef.WriteData(w);
            }
            if (world.cellDepth >= 0)
            {
                w.Align(3);
                WriteRecord(w, GfxCellRecord(world.cellDepth > 0));
                WriteGfxCellData(w, world.cellDepth);
            }
            if (!world.gridRowStarts.empty())
            {
                w.Align(1);
                for (uint16_t start : world.gridRowStarts)
                    w.Write(&start, sizeof(start));
            }
            if (!world.gridRowData.empty())
            {
                w.Align(0);
                w.Write(world.gridRowData.data(), world.gridRowData.size());
            }
            if (world.runtimeListCounts[0] || world.runtimeListCounts[1])
            {
                // Runtime space, in the order the reader takes it.
                w.PushBlock(BLOCK_RUNTIME);
                for (int list : {2, 5, 3, 6, 4, 7})
                {
                    w.Align(15);
                    // Lists 2 to 4 use the first count and 5 to 7 the second, with 32 bytes per
                    // element. The counts 3 and 1 reserve 96 bytes for list 2, then 32 for list 5,
                    // and so on in turn.
                    w.WriteZeros(32 * static_cast<size_t>(world.runtimeListCounts[list >= 5 ? 1 : 0]));
                }
                w.PopBlock();
            }
            for (int32_t size : world.blobSizes)
            {
                if (!size)
                    continue;
                w.Align(3);
                // The record holds the size as given, while the data is rounded down to a multiple
                // of 16: a size of 100 brings 96 bytes, and one below 16 none.
                WritePattern(w, static_cast<size_t>(size & ~15), 5);
            }
            world.material.WriteData(w);
        });
}

// Makes a 24-byte font record, followed by the material and 24 bytes of pattern per glyph.
// glyphCount of 0 leaves the glyph pointer null.
ZoneTestAsset ZoneTest_Font(const ZoneTestFont &font, uint32_t header)
{
    return MakeAsset(
        header,
        [font] {
            ZoneTestRecord r(24);
            r.U32(0, F).U32(8, static_cast<uint32_t>(font.glyphCount)).U32(12, font.material.Stored());
            r.U32(20, font.glyphCount ? F : 0);
            return r;
        },
        [font](ZoneImageWriter &w) {
            WriteText(w, font.name);
            font.material.WriteData(w);
            if (font.glyphCount)
            {
                w.Align(3);
                WritePattern(w, 24 * static_cast<size_t>(font.glyphCount), 11);
            }
        });
}

namespace
{
// An expression is an array of pointers, each of them the marker, followed by 12-byte entries. An
// entry of data type 2 is a string, and its text comes directly behind it, before the next entry.
// Other types hold a fixed value in place of the pointer.
void WriteMenuExpression(ZoneImageWriter &w, const std::vector<std::pair<int32_t, std::string>> &operands)
{
    if (operands.empty())
        return;
    w.Align(3);
    for (size_t i = 0; i < operands.size(); i++)
        w.WriteU32(F);
    for (const auto &[dataType, text] : operands)
    {
        w.Align(3);
        ZoneTestRecord entry(12);
        entry.U32(0, 1).U32(4, static_cast<uint32_t>(dataType)).U32(8, dataType == 2 ? F : 0x42u);
        WriteRecord(w, entry);
        if (dataType == 2)
            WriteText(w, text);
    }
}

// Writes an item's 376-byte record and at once its data: name, sound, the data for its type, then
// the expression. Items are therefore not one array; each is complete before the next begins.
void WriteMenuItem(ZoneImageWriter &w, const ZoneTestMenuItem &item)
{
    w.Align(3);
    ZoneTestRecord r(376);
    r.U32(0, F).U32(80, 0x5u).U32(180, static_cast<uint32_t>(item.type)).U32(292, item.sound.Stored());
    r.U32(304, item.typeData);
    if (!item.expression.empty())
        r.U32(312, static_cast<uint32_t>(item.expression.size())).U32(316, F);
    WriteRecord(w, r);
    WriteText(w, item.name);
    item.sound.WriteData(w);
    // typeData is the word stored at 304. Data follows only for the marker, so a test can store 0
    // or another value there with no bytes behind it.
    if (item.typeData == F)
    {
        // The item's type decides what the marker stands for: a 364-byte record with text and
        // material for 6, a 392-byte one with a text for 12, the bare text for 13, and 32 bytes
        // for the group below. Types not named here write nothing, even with the marker set.
        switch (item.type)
        {
        case 6: {
            w.Align(3);
            ZoneTestRecord materials(364);
            materials.U32(288, F).U32(352, item.typeMaterial.Stored());
            WriteRecord(w, materials);
            WriteText(w, item.typeText);
            item.typeMaterial.WriteData(w);
            break;
        }
        case 12: {
            w.Align(3);
            ZoneTestRecord strings(392);
            strings.U32(0, F);
            WriteRecord(w, strings);
            WriteText(w, item.typeText);
            break;
        }
        case 13:
            WriteText(w, item.typeText);
            break;
        case 0:
        case 4:
        case 9:
        case 10:
        case 11:
        case 14:
        case 16:
        case 17:
        case 18:
            w.Align(3);
            WritePattern(w, 32, 13);
            break;
        default:
            break;
        }
    }
    WriteMenuExpression(w, item.expression);
}
}  // namespace

// Makes a 288-byte menu record, then the chain of key handlers and the items. itemsStored is put
// in the record unchanged, while the item count at 164 comes from the list.
ZoneTestAsset ZoneTest_Menu(const ZoneTestMenu &menu, uint32_t header)
{
    return MakeAsset(
        header,
        [menu] {
            ZoneTestRecord r(288);
            r.U32(0, F).U32(80, 0x30u).U32(164, static_cast<uint32_t>(menu.items.size()));
            r.U32(212, menu.keyActions.empty() ? 0 : F).U32(284, menu.itemsStored);
            return r;
        },
        [menu](ZoneImageWriter &w) {
            WriteText(w, menu.name);
            // The key-handler chain: each handler, then its action.
            for (size_t i = 0; i < menu.keyActions.size(); i++)
            {
                w.Align(3);
                ZoneTestRecord handler(12);
                // The keys are 13, 14 and so on by position. The next pointer is the marker except
                // in the last handler, whose 0 ends the chain. The next handler comes after this
                // one's action text, because the action's field is the earlier one.
                handler.U32(0, static_cast<uint32_t>(i + 13)).U32(4, F).U32(8, i + 1 < menu.keyActions.size() ? F : 0);
                WriteRecord(w, handler);
                WriteText(w, menu.keyActions[i]);
            }
            // Only 0 leaves the items out. For any other word the pointer list and the items are
            // written, so a value that is not the marker goes with an empty item list unless the
            // mismatch is wanted.
            if (menu.itemsStored == 0)
                return;
            w.Align(3);
            for (size_t i = 0; i < menu.items.size(); i++)
                w.WriteU32(F);
            for (const ZoneTestMenuItem &item : menu.items)
                WriteMenuItem(w, item);
        });
}

// Stores one word per menu and then the data of those defined in this list; menus that are
// references add nothing.
ZoneTestAsset ZoneTest_MenuList(const ZoneTestMenuList &list, uint32_t header)
{
    return MakeAsset(
        header,
        [list] {
            ZoneTestRecord r(12);
            r.U32(0, F).U32(4, static_cast<uint32_t>(list.menus.size())).U32(8, list.menus.empty() ? 0 : F);
            return r;
        },
        [list](ZoneImageWriter &w) {
            WriteText(w, list.name);
            if (list.menus.empty())
                return;
            w.Align(3);
            for (const ZoneTestAsset &menu : list.menus)
                w.WriteU32(menu.Stored());
            for (const ZoneTestAsset &menu : list.menus)
                menu.WriteData(w);
        });
}

// Tests can compare primed data with this sequence: 3, 10, 17 and so on, wrapping at one byte, so
// that index 37, with 262, gives 6. It repeats after 256 bytes.
uint8_t ZoneTest_PrimedByte(size_t index) { return static_cast<uint8_t>(index * 7 + 3); }

// Writes the sound's name, an unbroken array of 184-byte aliases, then each alias's strings and
// file data. The position in the array is stored in the alias at 4.
ZoneTestAsset ZoneTest_Sound(const ZoneTestSound &sound, uint32_t header)
{
    return MakeAsset(
        header,
        [sound] {
            ZoneTestRecord r(12);
            r.U32(0, F).U32(4, sound.headStored).U32(8, static_cast<uint32_t>(sound.aliases.size()));
            return r;
        },
        [sound](ZoneImageWriter &w) {
            WriteText(w, sound.name);
            // headStored is put in the record as it is. Anything but the marker ends the sound
            // after its name, although the record still counts the aliases.
            if (sound.headStored != F)
                return;
            w.Align(3);
            for (size_t i = 0; i < sound.aliases.size(); i++)
            {
                ZoneTestRecord alias(184);
                alias.U32(0, F).U32(4, static_cast<uint32_t>(i)).U32(8, F).U32(20, F);
                WriteRecord(w, alias);
            }
            for (const ZoneTestSoundAlias &alias : sound.aliases)
            {
                WriteText(w, alias.aliasName);
                WriteText(w, alias.aliasName + "_subtitle");
                w.Align(3);
                ZoneTestRecord file(20);
                file.U8(0, alias.fileType);
                // File type 1 refers to a loaded sound and needs nothing more. The other types
                // name a folder and a file and may bring primed data.
                if (alias.fileType == 1)
                {
                    file.U32(4, alias.loaded.Stored()).U32(8, 0xDEADBEEFu);
                    WriteRecord(w, file);
                    alias.loaded.WriteData(w);
                    continue;
                }
                // primedSize has three cases: negative stores a null pointer and no record, 0 a
                // record without data, and a positive size a record with that many bytes.
                file.U32(8, F).U32(12, F).U32(16, alias.primedSize >= 0 ? F : 0);
                WriteRecord(w, file);
                WriteText(w, alias.dir);
                WriteText(w, alias.fileName);
                if (alias.primedSize < 0)
                    continue;
                w.Align(3);
                ZoneTestRecord primed(12);
                primed.U32(0, F).U32(4, alias.primedSize ? F : 0).U32(8, static_cast<uint32_t>(alias.primedSize));
                WriteRecord(w, primed);
                WriteText(w, alias.fileName);
                w.PushBlock(BLOCK_LARGE);
                if (alias.primedSize)
                {
                    // The primed bytes start on a 2048-byte boundary of block 5. The push must
                    // come before the alignment, or it would move the cursor of block 4 instead.
                    w.Align(2047);
                    std::vector<uint8_t> bytes(static_cast<size_t>(alias.primedSize));
                    for (size_t i = 0; i < bytes.size(); i++)
                        bytes[i] = ZoneTest_PrimedByte(i);
                    w.Write(bytes.data(), bytes.size());
                }
                w.PopBlock();
            }
        });
}

// Makes a 12-byte record with the name and the raw bytes, which need no alignment. Empty data
// stores a null pointer and a length of 0.
ZoneTestAsset ZoneTest_LoadedSound(const ZoneTestLoadedSound &sound, uint32_t header)
{
    return MakeAsset(
        header,
        [sound] {
            ZoneTestRecord r(12);
            r.U32(0, F).U32(4, sound.data.empty() ? 0 : F).U32(8, static_cast<uint32_t>(sound.data.size()));
            return r;
        },
        [sound](ZoneImageWriter &w) {
            WriteText(w, sound.name);
            if (!sound.data.empty())
            {
                w.Align(0);
                w.Write(sound.data.data(), sound.data.size());
            }
        });
}

namespace
{
// An asset of the record type with only its name set, laid out by make.
template <class Record>
ZoneTestAsset NamedAsset(const std::string &name, ZoneTestAsset (*make)(const Record &, uint32_t),
                         uint32_t header = ZONE_TEST_FOLLOWS)
{
    // The record type is deduced from the layout function, so one template serves them all. Fields
    // other than the name keep their defaults.
    Record record;
    record.name = name;
    return make(record, header);
}
}  // namespace

ZoneTestAsset ZoneTest_NamedMaterial(const std::string &name, uint32_t header)
{
    return NamedAsset(name, ZoneTest_Material, header);
}

// Built by hand because pixels must be 0 here, so that the image carries no pixel data; NamedAsset
// sets nothing but the name.
ZoneTestAsset ZoneTest_NamedImage(const std::string &name, uint32_t header)
{
    ZoneTestImage image;
    image.name = name;
    image.pixels = 0;
    return ZoneTest_Image(image, header);
}

ZoneTestAsset ZoneTest_NamedXModel(const std::string &name, uint32_t header)
{
    return NamedAsset(name, ZoneTest_XModel, header);
}

// --- Default assets -------------------------------------------------------------------------------------

void ZoneTest_AddDefaultAssets(ZoneTestWriter &zone)
{
    // Asset type numbers of the zone's asset list.
    enum
    {
        // These join the type numbers at the top of the file, and together they cover what this
        // function adds. An asset has to be added under the number that fits its layout function,
        // as nothing checks the pair.
        PHYSPRESET = 1,
        PHYSCONSTRAINTS = 2,
        XANIM = 4,
        XMODEL = 5,
        MATERIAL = 6,
        TECHSET = 7,
        IMAGE = 8,
        SOUND = 9,
        LOADED_SOUND = 10,
        LIGHTDEF = 18,
        FONT = 20,
        MENUFILE = 21,
        MENU = 22,
        WEAPON = 24,
        FX = 26,
        IMPACTFX = 27,
    };
    // Each asset has a name and otherwise default contents, and none refers to another, so their
    // order in the list does not matter for the layout.
    zone.AddAsset(PHYSPRESET, NamedAsset("default", ZoneTest_PhysPreset));
    zone.AddAsset(PHYSCONSTRAINTS, NamedAsset("default", ZoneTest_PhysConstraints));
    zone.AddAsset(XANIM, NamedAsset("void", ZoneTest_XAnim));
    zone.AddAsset(XMODEL, ZoneTest_NamedXModel("void"));
    zone.AddAsset(MATERIAL, ZoneTest_NamedMaterial("$default"));
    zone.AddAsset(TECHSET, NamedAsset("default", ZoneTest_TechniqueSet));
    zone.AddAsset(IMAGE, ZoneTest_NamedImage("$white"));
    zone.AddAsset(SOUND, NamedAsset("null", ZoneTest_Sound));
    zone.AddAsset(LOADED_SOUND, NamedAsset("null.wav", ZoneTest_LoadedSound));
    zone.AddAsset(LIGHTDEF, NamedAsset("light_dynamic", ZoneTest_LightDef));
    zone.AddAsset(FONT, NamedAsset("fonts/consolefont", ZoneTest_Font));
    zone.AddAsset(MENUFILE, NamedAsset("ui/default.menu", ZoneTest_MenuList));
    zone.AddAsset(MENU, NamedAsset("default_menu", ZoneTest_Menu));
    zone.AddAsset(WEAPON, NamedAsset("defaultweapon_mp", ZoneTest_Weapon));
    zone.AddAsset(FX, NamedAsset("misc/missing_fx", ZoneTest_Fx));
    ZoneTestImpactFx impacts;
    impacts.name = "default";
    // Without the table the record holds a name and a null pointer, which saves the 2240 bytes of
    // the 16 entries.
    impacts.tableFollows = false;
    zone.AddAsset(IMPACTFX, ZoneTest_ImpactFx(impacts));
    zone.AddStringTable("mp/defaultStringTable.csv", 1, 1, {"default"});
}
