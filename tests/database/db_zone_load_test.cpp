// Reading zones made by the zone writer: the header checks, the text assets,
// script strings, pointer slots, and damaged files.
#include "tests/database/db_test_support.h"

#include "script/script.h"

#include <zlib.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace
{
ZoneTestWriter CommonZone()
{
    ZoneTestWriter zone;
    zone.AddScriptString("tag_origin");
    zone.AddRawFile("maps/mp/gametypes/_gametypes.txt", "dm\ntdm\n");
    zone.AddLocalize("MENU_OK", "OK");
    zone.AddStringTable("mp/defaultStringTable.csv", 2, 1, {"default", ""});
    zone.AddStringTable("mp/ranks.csv", 3, 2, {"0", "rank_a", "", "1", "rank_b", "100"});
    zone.AddRawFile("empty.cfg", "");
    zone.AddStringTable("mp/no_rows.csv", 3, 0, {});
    // A localized string without a text.
    zone.AddAsset(ASSET_TYPE_LOCALIZE_ENTRY, ZONE_TEST_FOLLOWS, [](ZoneImageWriter &w, uint32_t *slot) {
        const uint32_t record[2] = {0, ZONE_TEST_FOLLOWS};
        ZoneTest_WriteAssetRoot(
            w, ZONE_TEST_FOLLOWS, record, sizeof(record),
            [](ZoneImageWriter &data) {
                data.PushBlock(XFILE_BLOCK_VIRTUAL);
                data.WriteString("NO_TEXT");
                data.PopBlock();
            },
            slot);
    });
    zone.AddRawFile("last.cfg", "last");
    return zone;
}
}  // namespace

TEST_F(ZoneTest, ZoneLoadsAndItsAssetsAreFoundIgnoringCase)
{
    WriteZone("code_post_gfx_mp", CommonZone());
    CapturedError error = LoadOne("code_post_gfx_mp", 4);
    ASSERT_FALSE(error.raised) << error.message;
    EXPECT_NE(printed_.find("Loading fastfile code_post_gfx_mp\n"), std::string::npos) << printed_;
    EXPECT_NE(printed_.find("Loading fastfile 'code_post_gfx_mp'\n"), std::string::npos);
    EXPECT_NE(printed_.find(" MB memory in DB alloc\n"), std::string::npos);
    EXPECT_TRUE(DB_IsZoneNameLoaded("CODE_POST_GFX_MP"));
    EXPECT_FALSE(DB_IsZoneLoading());

    RawFile *rawfile = FindRawFile("MAPS/mp/GameTypes/_gametypes.txt");
    ASSERT_NE(rawfile, nullptr);
    EXPECT_STREQ(rawfile->name, "maps/mp/gametypes/_gametypes.txt");
    EXPECT_EQ(rawfile->len, 7);
    EXPECT_STREQ(rawfile->buffer, "dm\ntdm\n");

    // A raw file of length 0 still carries its terminating zero.
    RawFile *empty = FindRawFile("empty.cfg");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->len, 0);
    EXPECT_STREQ(empty->buffer, "");

    LocalizedString *localize = DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "menu_ok", false).localize;
    ASSERT_NE(localize, nullptr);
    EXPECT_STREQ(localize->value, "OK");
    EXPECT_STREQ(localize->name, "MENU_OK");

    StringTable *table = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/RANKS.csv", false).stringTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnCount, 3);
    EXPECT_EQ(table->rowCount, 2);
    EXPECT_STREQ(table->values[1], "rank_a");
    EXPECT_EQ(table->values[2], nullptr);  // an empty cell
    EXPECT_STREQ(table->values[1 + 1 * 3], "rank_b");
    EXPECT_FALSE(DB_XAssetUsesDefault(ASSET_TYPE_STRINGTABLE, "mp/ranks.csv"));

    // No rows: the cells pointer is set, and nothing was read for it.
    StringTable *noRows = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/no_rows.csv", false).stringTable;
    EXPECT_EQ(noRows->rowCount, 0);
    EXPECT_NE(noRows->values, nullptr);
    LocalizedString *noText = DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "NO_TEXT", false).localize;
    ASSERT_NE(noText, nullptr);
    EXPECT_EQ(noText->value, nullptr);
    EXPECT_STREQ(FindRawFile("last.cfg")->buffer, "last");

    // The zone's script strings went into the script string list.
    const ZoneAssetList *list = DB_CurrentZoneAssetList();
    ASSERT_EQ(list->scriptStringCount, 1);
    EXPECT_STREQ(Scr_StringText(list->scriptStrings[0], 0), "tag_origin");
}

TEST_F(ZoneTest, BackslashAndSlashShareABucketButNotAName)
{
    WriteZone("code_post_gfx_mp", CommonZone());
    ASSERT_FALSE(LoadOne("code_post_gfx_mp", 4).raised);
    EXPECT_EQ(DB_HashAssetName(ASSET_TYPE_RAWFILE, "maps\\mp\\gametypes\\_gametypes.txt"),
              DB_HashAssetName(ASSET_TYPE_RAWFILE, "maps/mp/gametypes/_gametypes.txt"));
    EXPECT_EQ(FindRawFile("maps\\mp\\gametypes\\_gametypes.txt"), nullptr);
}

TEST_F(ZoneTest, SharedAssetIsReachedThroughItsPointerSlot)
{
    ZoneTestWriter zone;
    const int shared = zone.AddRawFile("shared.cfg", "set a 1\n", ZONE_TEST_SHARED);
    zone.AddSlotReference(ASSET_TYPE_RAWFILE, shared);
    WriteZone("slots", zone);
    ASSERT_FALSE(LoadOne("slots", 4).raised);

    const ZoneAssetList *list = DB_CurrentZoneAssetList();
    ASSERT_EQ(list->assetCount, 2);
    RawFile *registered = FindRawFile("shared.cfg");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(list->assets[0].header.rawfile, registered);
    EXPECT_EQ(list->assets[1].header.rawfile, registered);
    // One entry only: the second listing named the first.
    int count = DB_ListXAssetsOfType(ASSET_TYPE_RAWFILE, nullptr, 0);
    EXPECT_EQ(count, 1);

    // When the shared asset overrides an existing one, the slot holds the
    // existing entry's header.
    ZoneTestWriter later;
    const int again = later.AddRawFile("shared.cfg", "set a 2\n", ZONE_TEST_SHARED);
    later.AddSlotReference(ASSET_TYPE_RAWFILE, again);
    WriteZone("slots_later", later);
    ASSERT_FALSE(LoadOne("slots_later", 16).raised);
    EXPECT_EQ(list->assets[0].header.rawfile, registered);
    EXPECT_EQ(list->assets[1].header.rawfile, registered);
}

TEST_F(ZoneTest, TypesWithoutAZoneReaderAreSkipped)
{
    ZoneTestWriter zone;
    zone.AddAsset(ASSET_TYPE_XMODELPIECES, 0, nullptr);
    zone.AddAsset(ASSET_TYPE_CHARACTER, 0, nullptr);
    zone.AddRawFile("after.cfg", "x");
    WriteZone("skips", zone);
    ASSERT_FALSE(LoadOne("skips", 4).raised);
    EXPECT_NE(FindRawFile("after.cfg"), nullptr);
    EXPECT_EQ(DB_ListXAssetsOfType(ASSET_TYPE_XMODELPIECES, nullptr, 0), 0);
}

TEST_F(ZoneTest, SmallZoneIsReadByOneChunkAndLeavesProgressTotals)
{
    WriteZone("map_small", CommonZone());
    ASSERT_FALSE(LoadOne("map_small", 16).raised);
    // Flag 16 tracks progress, but a zone under 1 MiB leaves the totals alone.
    EXPECT_TRUE(db_loadProgress.trackProgress);
    EXPECT_EQ(db_loadProgress.chunksRead, 1);
    EXPECT_EQ(db_loadProgress.totalChunks, 0);
    EXPECT_EQ(DB_GetZoneLoadFraction(), 0.0f);
    EXPECT_TRUE(DB_AllZonesRead());
}

TEST_F(ZoneTest, ZoneLargerThanTheRingIsReadInChunks)
{
    // Bytes that do not compress: several 256 KiB chunks through the ring.
    std::string text;
    uint32_t seed = 12345;
    for (int i = 0; i < 1200000; i++)
    {
        seed = seed * 1103515245 + 12345;
        text.push_back(static_cast<char>(1 + (seed >> 16) % 255));
    }
    ZoneTestWriter zone;
    zone.AddRawFile("big.txt", text);
    zone.AddRawFile("after.txt", "end");
    WriteZone("big", zone);
    ASSERT_FALSE(LoadOne("big", 16).raised);
    RawFile *big = FindRawFile("big.txt");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->len, static_cast<int>(text.size()));
    EXPECT_EQ(std::memcmp(big->buffer, text.data(), text.size()), 0);
    EXPECT_STREQ(FindRawFile("after.txt")->buffer, "end");
    // The totals were set from the file's size.
    EXPECT_GT(db_loadProgress.totalChunks, 2);
}

TEST_F(ZoneTest, LocalizedCodeZoneSetsItsFlagIgnoringCase)
{
    WriteZone("Localized_Code_Post_GFX_mp", CommonZone());
    EXPECT_FALSE(DB_LocalizedCodeZoneLoaded());
    ASSERT_FALSE(LoadOne("Localized_Code_Post_GFX_mp", 0).raised);
    EXPECT_TRUE(DB_LocalizedCodeZoneLoaded());
    DB_UnloadAllZones();
    EXPECT_FALSE(DB_LocalizedCodeZoneLoaded());
}

// --- Damaged zones -------------------------------------------------------------------

struct DamageCase
{
    const char *label;
    ZoneTestDamage damage;
    const char *message;  // the whole message, or a part of it when partial
    bool partial;
};

TEST_F(ZoneTest, DamagedZonesGiveTheirErrorAndLeaveNothingBehind)
{
    const DamageCase cases[] = {
        {"magic", ZoneTestDamage::BadMagic, "Fastfile for zone 'bad' is corrupt or unreadable.", false},
        {"short", ZoneTestDamage::TooShort, "Fastfile for zone 'bad' is corrupt or unreadable.", false},
        {"unsupported", ZoneTestDamage::UnsupportedMagic,
         "Fastfile for zone 'bad' could not be loaded (file not supported)", false},
        {"old", ZoneTestDamage::OutOfDate, "Fastfile for zone 'bad' is out of date (version 386, expecting 387)",
         false},
        {"new", ZoneTestDamage::TooNew,
         "Fastfile for zone 'bad' is newer than client executable (version 388, expecting 387)", false},
        {"truncated", ZoneTestDamage::Truncated, "Fastfile for zone 'bad' is corrupt or unreadable.", false},
        {"checksum", ZoneTestDamage::ChecksumFlipped,
         "Fastfile for zone 'bad' appears corrupt or unreadable (code 107.)", false},
        {"flipped", ZoneTestDamage::BitFlipped, "corrupt", true},
    };
    ZoneTestWriter good = CommonZone();
    for (int i = 0; i < 200; i++)
        good.AddRawFile("filler" + std::to_string(i) + ".cfg", "set filler " + std::to_string(i) + "\n");
    const std::string file = good.BuildFile();
    const int freeEntries = DB_FreeAssetEntryCount();

    for (const DamageCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteZoneBytes("bad", ZoneTest_Damage(file, c.damage));
        CapturedError error = LoadOne("bad", 16);
        ASSERT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        if (c.partial)
        {
            EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        }
        else
        {
            EXPECT_EQ(error.message, c.message);
        }
        EXPECT_FALSE(DB_IsZoneNameLoaded("bad"));
        EXPECT_FALSE(DB_IsZoneLoading());
        EXPECT_EQ(FindRawFile("filler1.cfg"), nullptr);
        EXPECT_EQ(DB_FreeAssetEntryCount(), freeEntries);
        EXPECT_EQ(PMem_FreeBytes(), freeBytes_);
    }

    // The process goes on: the undamaged file loads.
    WriteZoneBytes("bad", file);
    ASSERT_FALSE(LoadOne("bad", 16).raised);
    EXPECT_NE(FindRawFile("filler1.cfg"), nullptr);
}

TEST(ZoneChecksum, Adler32MatchesZlibForEveryLengthAndAlignment)
{
    // Lengths about the 32-byte steps, the blocks between reductions and
    // zlib's own 5552-byte span; all-0xFF bytes give the largest sums.
    std::vector<uint8_t> noise(200000 + 64);
    uint32_t seed = 99;
    for (uint8_t &b : noise)
    {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    std::vector<uint8_t> ones(noise.size(), 0xFF);
    const uint32_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 4095, 4096, 4097, 5551, 5552, 5553, 200000};
    for (const std::vector<uint8_t> *bytes : {&noise, &ones})
    {
        for (uint32_t length : lengths)
        {
            for (uint32_t offset : {0u, 1u, 7u, 15u})
            {
                SCOPED_TRACE(testing::Message()
                             << (bytes == &ones ? "0xFF" : "noise") << " length " << length << " offset " << offset);
                const uint8_t *data = bytes->data() + offset;
                const uint32_t expected = static_cast<uint32_t>(adler32(1, data, length));
                EXPECT_EQ(DB_Adler32(1, data, length), expected);
                // Continued from a sum taken over the bytes before.
                const uint32_t split = length / 3;
                EXPECT_EQ(DB_Adler32(DB_Adler32(1, data, split), data + split, length - split), expected);
            }
        }
    }
}

TEST_F(ZoneTest, ChecksumAcrossTheRingsEndIsReadWholeAndADamagedOneRefused)
{
    // Stored (uncompressed) deflate blocks make the file's size follow the
    // image's: a raw file is sized so that the stream's four check bytes
    // straddle the end of the 512 KiB input ring, two on each side.
    constexpr size_t FILE_SIZE = DB_ZONE_RING_SIZE + 2;
    std::string file;
    size_t textSize = DB_ZONE_RING_SIZE - 4096;
    for (int attempt = 0; attempt < 8 && file.size() != FILE_SIZE; attempt++)
    {
        ZoneTestWriter zone;
        zone.AddRawFile("wide.txt", std::string(textSize, 'w'));
        const std::vector<uint8_t> image = zone.BuildImage();
        uLongf size = compressBound(static_cast<uLong>(image.size()));
        std::string stream(size, '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(stream.data()), &size, image.data(),
                            static_cast<uLong>(image.size()), Z_NO_COMPRESSION),
                  Z_OK);
        stream.resize(size);
        file = std::string("ZQffu100", 8);
        for (int i = 0; i < 4; i++)
            file.push_back(static_cast<char>(DB_FASTFILE_VERSION >> (8 * i)));
        file += stream;
        textSize += FILE_SIZE - file.size();
    }
    ASSERT_EQ(file.size(), FILE_SIZE);

    WriteZoneBytes("wide", file);
    ASSERT_FALSE(LoadOne("wide", 16).raised);
    ASSERT_NE(FindRawFile("wide.txt"), nullptr);
    EXPECT_EQ(FindRawFile("wide.txt")->buffer[0], 'w');
    DB_UnloadAllZones();

    for (size_t back = 1; back <= 4; back++)
    {
        SCOPED_TRACE(back);
        std::string damaged = file;
        damaged[file.size() - back] ^= 0x10;
        WriteZoneBytes("wide", damaged);
        const CapturedError error = LoadOne("wide", 16);
        EXPECT_EQ(error.message, "Fastfile for zone 'wide' appears corrupt or unreadable (code 107.)");
        EXPECT_EQ(FindRawFile("wide.txt"), nullptr);
        EXPECT_EQ(PMem_FreeBytes(), freeBytes_);
    }
}

TEST_F(ZoneTest, OldMagicWithWrongVersionIsRefusedForTheVersion)
{
    const std::string file = CommonZone().BuildFile("ZQff0100", 386);
    WriteZoneBytes("bad", file);
    EXPECT_EQ(LoadOne("bad", 16).message, "Fastfile for zone 'bad' is out of date (version 386, expecting 387)");
}

TEST_F(ZoneTest, OutOfBlockOffsetEndsTheLoad)
{
    const uint32_t offsets[] = {
        ZoneTest_Offset(4, 0x100000),  // past the end of the virtual block
        ZoneTest_Offset(7, 0),         // no block 7
        ZoneTest_Offset(1, 0),         // the runtime block: empty in this zone
    };
    for (uint32_t stored : offsets)
    {
        SCOPED_TRACE(stored);
        ZoneTestWriter zone;
        zone.AddRawFile("first.cfg", "kept only with its zone");
        zone.AddRawFileWithStoredName(stored, "text");
        WriteZone("offsets", zone);
        CapturedError error = LoadOne("offsets", 16);
        EXPECT_EQ(error.message, "Fastfile for zone 'offsets' is corrupt or unreadable.");
        EXPECT_EQ(FindRawFile("first.cfg"), nullptr);
    }
}

TEST_F(ZoneTest, OffsetToAStringPlacedEarlierResolves)
{
    // The second raw file's name is the first one's name: block 4, offset 0
    // after the asset list of two entries (16 bytes).
    ZoneTestWriter zone;
    zone.AddRawFile("a.cfg", "1");
    zone.AddRawFileWithStoredName(ZoneTest_Offset(4, 16), "2");
    WriteZone("names", zone);
    // Both carry the same name, and the second is the zone's own override of
    // the first (equal flags), applied at the next sync.
    ASSERT_FALSE(LoadOne("names", 16).raised) << printed_;
    DB_SyncXAssets();
    EXPECT_STREQ(FindRawFile("a.cfg")->buffer, "2");
}

TEST_F(ZoneTest, AssetWhoseRecordIsMissingEndsTheLoad)
{
    ZoneTestWriter zone;
    zone.AddRawFile("first.cfg", "x");
    zone.AddAsset(ASSET_TYPE_SOUND, ZONE_TEST_FOLLOWS, nullptr);
    WriteZone("sounds", zone);
    CapturedError error = LoadOne("sounds", 16);
    EXPECT_EQ(error.message, "Fastfile for zone 'sounds' is corrupt or unreadable.");
    EXPECT_EQ(FindRawFile("first.cfg"), nullptr);
}

// The spawn code parses a map's entity text as one zero-terminated string: a
// text whose last byte is not zero, or that has no byte at all, ends the map
// with a drop error.
TEST_F(ZoneTest, MapEntityTextMustEndInAZeroByte)
{
    struct Case
    {
        const char *label;
        std::string stored;  // the text bytes as the zone holds them
        bool loads;
    };
    const Case cases[] = {
        {"terminated", std::string("{}\0", 3), true},
        {"unterminated", "{}", false},
        {"zero inside, none at the end", std::string("{\0}", 3), false},
        {"empty with a pointer", "", false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        ZoneTestWriter zone;
        zone.AddAsset(ASSET_TYPE_MAP_ENTS, ZONE_TEST_FOLLOWS, [&c](ZoneImageWriter &w, uint32_t *slot) {
            const uint32_t record[3] = {ZONE_TEST_FOLLOWS, ZONE_TEST_FOLLOWS, static_cast<uint32_t>(c.stored.size())};
            ZoneTest_WriteAssetRoot(
                w, ZONE_TEST_FOLLOWS, record, sizeof(record),
                [&c](ZoneImageWriter &data) {
                    data.PushBlock(XFILE_BLOCK_VIRTUAL);
                    data.WriteString("maps/mp/mp_x.mapbsp");
                    data.Write(c.stored.data(), c.stored.size());
                    data.PopBlock();
                },
                slot);
        });
        WriteZone("ents", zone);
        const CapturedError error = LoadOne("ents", 16);
        if (c.loads)
        {
            ASSERT_FALSE(error.raised) << error.message;
            const MapEnts *ents = DB_LookupXAssetHeader(ASSET_TYPE_MAP_ENTS, "maps/mp/mp_x.mapbsp", false).mapEnts;
            ASSERT_NE(ents, nullptr);
            EXPECT_STREQ(ents->entityText, "{}");
            EXPECT_EQ(ents->entityTextLength, 3);
        }
        else
        {
            EXPECT_EQ(error.level, ERR_DROP);
            EXPECT_EQ(error.message, "Fastfile for zone 'ents' is corrupt or unreadable.");
            EXPECT_FALSE(DB_IsZoneNameLoaded("ents"));
        }
        DB_UnloadAllZones();
    }
}

TEST_F(ZoneTest, AssetTypeOutsideTheTableEndsTheLoad)
{
    ZoneTestWriter zone;
    zone.AddAsset(35, ZONE_TEST_FOLLOWS, nullptr);
    WriteZone("types", zone);
    EXPECT_EQ(LoadOne("types", 16).message, "Fastfile for zone 'types' is corrupt or unreadable.");
}

TEST_F(ZoneTest, BlockSizesAreCheckedAgainstTheZonesNeeds)
{
    // More than the physical memory has: refused before anything is taken.
    ZoneTestWriter huge;
    huge.AddRawFile("a.cfg", "x");
    huge.ForceBlockSize(XFILE_BLOCK_LARGE, 0x7FFFFFFF);
    WriteZone("huge", huge);
    CapturedError error = LoadOne("huge", 16);
    EXPECT_EQ(
        error.message.rfind("Could not allocate 2048.00 MB of type 'large' for zone 'huge' needed an additional ", 0),
        0u)
        << error.message;

    // A virtual block smaller than the data placed in it.
    ZoneTestWriter small;
    small.AddRawFile("a.cfg", "some text that does not fit");
    small.ForceBlockSize(XFILE_BLOCK_VIRTUAL, 20);
    WriteZone("small", small);
    EXPECT_EQ(LoadOne("small", 16).message, "Fastfile for zone 'small' is corrupt or unreadable.");

    // A temp block too small for the record read into it.
    ZoneTestWriter temp;
    temp.AddRawFile("a.cfg", "x");
    temp.ForceBlockSize(XFILE_BLOCK_TEMP, 8);
    WriteZone("temp", temp);
    EXPECT_EQ(LoadOne("temp", 16).message, "Fastfile for zone 'temp' is corrupt or unreadable.");
    EXPECT_EQ(FindRawFile("a.cfg"), nullptr);
}

TEST_F(ZoneTest, EveryDamagedByteOfTheImageLoadsOrIsRefused)
{
    // Damage under an intact zlib stream reaches the zone reader itself:
    // each variant must load or end with an error, never reach outside the
    // zone's memory or leave the zone behind.
    ZoneTestWriter zone;
    zone.AddScriptString("tag");
    const int shared = zone.AddRawFile("a.cfg", "abc", ZONE_TEST_SHARED);
    zone.AddSlotReference(ASSET_TYPE_RAWFILE, shared);
    zone.AddLocalize("KEY", "value");
    zone.AddStringTable("mp/t.csv", 2, 2, {"a", "", "c", "d"});
    zone.AddMapEnts("maps/mp/mp_x.mapbsp", "{}");
    const std::vector<uint8_t> image = zone.BuildImage();
    const int freeEntries = DB_FreeAssetEntryCount();
    int refused = 0;
    for (size_t position = 0; position < image.size(); position++)
    {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(image[position] ^ 0x80)})
        {
            std::vector<uint8_t> damaged = image;
            damaged[position] = value;
            WriteZoneBytes("fuzz", ZoneTest_FileFromImage(damaged));
            CapturedError error = LoadOne("fuzz", 16);
            refused += error.raised ? 1 : 0;
            if (error.raised)
            {
                EXPECT_EQ(error.level, ERR_DROP) << position;
            }
            DB_UnloadAllZones();
            ASSERT_EQ(PMem_FreeBytes(), freeBytes_) << position;
            ASSERT_EQ(DB_FreeAssetEntryCount(), freeEntries) << position;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(ZoneTest, StringsLongerThanTheReadAheadAndThoseAcrossItsEndLoadWhole)
{
    // Strings are cut from inflated read-ahead of 256 KB: one longer than it,
    // and many short ones, of which some straddle a refill, come back whole.
    std::string longText(300000, ' ');
    for (size_t i = 0; i < longText.size(); i++)
        longText[i] = static_cast<char>('a' + i % 26);
    ZoneTestWriter zone;
    zone.AddLocalize("LONG_TEXT", longText);
    std::vector<std::string> cells;
    for (int i = 0; i < 40000; i++)
        cells.push_back("cell_" + std::to_string(i));
    zone.AddStringTable("mp/many_cells.csv", 4, 10000, cells);
    zone.AddLocalize("AFTER", "after");
    WriteZone("long_strings", zone);
    CapturedError error = LoadOne("long_strings", 4);
    ASSERT_FALSE(error.raised) << error.message;

    LocalizedString *localize = DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "LONG_TEXT", false).localize;
    ASSERT_NE(localize, nullptr);
    EXPECT_EQ(std::string(localize->value), longText);
    StringTable *table = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/many_cells.csv", false).stringTable;
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 40000; i++)
        ASSERT_STREQ(table->values[i], cells[i].c_str()) << i;
    LocalizedString *after = DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "AFTER", false).localize;
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after->value, "after");
}

namespace
{
// The registry's name hash as the layout defines it: h = type; per byte (a
// signed 8-bit value) folded to lower case, a backslash taken as '/',
// h = h * 31 + c; the bucket is the low 15 bits.
uint32_t ReferenceNameHash(int type, const std::string &name)
{
    uint32_t h = static_cast<uint32_t>(type);
    for (char ch : name)
    {
        int c = static_cast<signed char>(ch);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        else if (c == '\\')
            c = '/';
        h = h * 31 + static_cast<uint32_t>(c);
    }
    return h;
}

// The natural size of a block of a zone: read from the stream header at the
// start of the inflated image (size, external size, then the seven blocks).
uint32_t ImageBlockSize(const ZoneTestWriter &zone, int block)
{
    const std::vector<uint8_t> image = zone.BuildImage();
    uint32_t size;
    std::memcpy(&size, image.data() + 8 + 4 * block, sizeof(size));
    return size;
}
}  // namespace

TEST_F(ZoneTest, AssetNameHashFollowsItsDefinitionForEveryKindOfByte)
{
    // Lengths 0 to 9 cover the four-byte steps and every tail; the bytes
    // cover case folding, the backslash, and bytes above 0x7F.
    const std::string names[] = {"",
                                 "a",
                                 "Ab",
                                 "a\\B",
                                 "MAPS",
                                 "maps\\mp\\",
                                 "\xC3\xA9t\xE9",
                                 "x\xFF\x80y\x7F",
                                 "ZZZZZZZZZ",
                                 "mp/defaultStringTable.csv",
                                 "BENCH_STRING_1234"};
    for (int type : {0, static_cast<int>(ASSET_TYPE_RAWFILE), static_cast<int>(ASSET_TYPE_LOCALIZE_ENTRY), 34})
        for (const std::string &name : names)
            EXPECT_EQ(DB_HashAssetName(type, name.c_str()), ReferenceNameHash(type, name) & 0x7FFF)
                << type << " '" << name << "'";
}

TEST_F(ZoneTest, NamesSharingABucketAreEachFoundAndOnlyByTheirOwnName)
{
    // Three names of one bucket: two loaded, one not.
    std::vector<std::string> sameBucket;
    const uint32_t bucket = ReferenceNameHash(ASSET_TYPE_LOCALIZE_ENTRY, "SHARED_0") & 0x7FFF;
    for (int i = 0; sameBucket.size() < 3 && i < 10000000; i++)
    {
        const std::string name = "SHARED_" + std::to_string(i);
        if ((ReferenceNameHash(ASSET_TYPE_LOCALIZE_ENTRY, name) & 0x7FFF) == bucket)
            sameBucket.push_back(name);
    }
    ASSERT_EQ(sameBucket.size(), 3u);
    ZoneTestWriter zone;
    zone.AddLocalize(sameBucket[0], "first");
    zone.AddLocalize(sameBucket[1], "second");
    WriteZone("buckets", zone);
    ASSERT_FALSE(LoadOne("buckets", 4).raised);

    auto find = [](std::string name) {
        return DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, name.c_str(), false).localize;
    };
    ASSERT_NE(find(sameBucket[0]), nullptr);
    ASSERT_NE(find(sameBucket[1]), nullptr);
    EXPECT_STREQ(find(sameBucket[0])->value, "first");
    EXPECT_STREQ(find(sameBucket[1])->value, "second");
    std::string lower = sameBucket[1];
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(find(lower), find(sameBucket[1]));
    EXPECT_EQ(find(sameBucket[2]), nullptr);

    // Unloaded and loaded again: the names are found as before.
    DB_UnloadAllZones();
    EXPECT_EQ(find(sameBucket[0]), nullptr);
    ASSERT_FALSE(LoadOne("buckets", 4).raised);
    ASSERT_NE(find(sameBucket[0]), nullptr);
    EXPECT_STREQ(find(sameBucket[0])->value, "first");
}

TEST_F(ZoneTest, TableCellsOfEveryKindLoadInOrder)
{
    // One row of cells: strings in a row, an empty cell breaking the row, a
    // cell naming the table's own name (a string placed earlier), and
    // strings again, the last of them ending the block.
    ZoneTestWriter zone;
    zone.AddAsset(ASSET_TYPE_STRINGTABLE, ZONE_TEST_FOLLOWS, [](ZoneImageWriter &w, uint32_t *) {
        w.Align(3);
        w.WriteU32(ZONE_TEST_FOLLOWS);
        w.WriteI32(6);
        w.WriteI32(1);
        w.WriteU32(ZONE_TEST_FOLLOWS);
        w.Align(0);
        const uint32_t nameAt = w.Here();
        w.WriteString("mp/cells.csv");
        w.Align(3);
        for (uint32_t cell : {ZONE_TEST_FOLLOWS, ZONE_TEST_FOLLOWS, 0u, nameAt, ZONE_TEST_FOLLOWS, ZONE_TEST_FOLLOWS})
            w.WriteU32(cell);
        for (const char *text : {"first", "", "after the gap", "last"})
            w.WriteString(text);
    });
    WriteZone("cells", zone);
    CapturedError error = LoadOne("cells", 4);
    ASSERT_FALSE(error.raised) << error.message;
    const StringTable *table = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/cells.csv", false).stringTable;
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->values[0], "first");
    EXPECT_STREQ(table->values[1], "");
    EXPECT_EQ(table->values[2], nullptr);
    EXPECT_EQ(table->values[3], table->name);
    EXPECT_STREQ(table->values[4], "after the gap");
    EXPECT_STREQ(table->values[5], "last");
    // Strings in a row lie one after another.
    EXPECT_EQ(table->values[1], table->values[0] + 6);
    EXPECT_EQ(table->values[5], table->values[4] + 14);
}

TEST_F(ZoneTest, ACellRunningPastTheBlockIsRefusedAndOneEndingAtItLoads)
{
    // The table is the last thing of the virtual block: its last cell's NUL
    // is the block's last byte.
    auto build = [](uint32_t virtualSize) {
        ZoneTestWriter zone;
        std::vector<std::string> cells;
        for (int i = 0; i < 300; i++)
            cells.push_back(i % 7 == 3 ? "" : "cell_" + std::to_string(i));
        cells.back() = "the last cell";
        zone.AddStringTable("mp/edge.csv", 3, 100, cells);
        if (virtualSize)
            zone.ForceBlockSize(XFILE_BLOCK_VIRTUAL, virtualSize);
        return zone;
    };
    const uint32_t natural = ImageBlockSize(build(0), XFILE_BLOCK_VIRTUAL);
    ASSERT_GT(natural, 300u);

    WriteZone("edge", build(natural));
    CapturedError error = LoadOne("edge", 4);
    ASSERT_FALSE(error.raised) << error.message;
    const StringTable *table = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/edge.csv", false).stringTable;
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->values[299], "the last cell");
    EXPECT_STREQ(table->values[298], "cell_298");
    EXPECT_EQ(table->values[297], nullptr);
    DB_UnloadAllZones();

    // One byte short: the last cell has no NUL inside the block; a few bytes
    // short: it starts inside and runs out.  Both are corrupt zones.
    for (uint32_t shortBy : {1u, 5u, 13u})
    {
        WriteZone("edge", build(natural - shortBy));
        EXPECT_EQ(LoadOne("edge", 4).message, "Fastfile for zone 'edge' is corrupt or unreadable.") << shortBy;
        EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, "mp/edge.csv"), nullptr);
    }
}

TEST_F(ZoneTest, ImagesOfEachZoneAreSettledAlsoAfterAZoneWithoutImages)
{
    auto imageZone = [](const char *name) {
        ZoneTestWriter zone;
        ZoneTestImage image;
        image.name = name;
        image.dataSize = 4;
        image.pendingBytes = 50;
        zone.AddAsset(ASSET_TYPE_IMAGE, ZoneTest_Image(image));
        return zone;
    };
    ZoneTestWriter plain;
    plain.AddRawFile("plain.cfg", "x");
    WriteZone("images_a", imageZone("image_a"));
    WriteZone("images_none", plain);
    WriteZone("images_b", imageZone("image_b"));
    for (const char *zoneName : {"images_a", "images_none", "images_b"})
        ASSERT_FALSE(Load({{zoneName, 4, 0}}).raised) << zoneName;
    for (const char *imageName : {"image_a", "image_b"})
    {
        const auto *image = DB_LookupXAssetHeader(ASSET_TYPE_IMAGE, imageName, false).image;
        ASSERT_NE(image, nullptr) << imageName;
        EXPECT_EQ(image->hasPendingData, 0) << imageName;
        EXPECT_EQ(image->pendingBytes, 0) << imageName;
    }
}
