// The BSP map file: header checks, lump lookup in both directory forms,
// single lumps from disk, the checksum and the rewrite with one lump replaced.
#include "tests/collision/cm_test_support.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
// Checks loading, lump lookup and rewriting on maps that TestBsp_Write builds in memory and
// WriteMap puts on disk. Com_ReadBspFile leaves one map loaded as shared state; lookups, the
// checksum and Com_SaveBspLump work on it until Com_UnloadBsp, while Com_LoadBspLump goes to the
// disk by map name and needs none loaded. Errors are caught by Test_CaptureError, so a test can
// compare the message and carry on. Lump text made here has no terminator, so expected counts are
// plain character counts.
Bytes Test_Text(const char *text) { return Bytes(text, text + std::strlen(text)); }

uint32_t Test_Crc(const Bytes &bytes) { return uint32_t(crc32(0L, bytes.data(), uInt(bytes.size()))); }

// Reads the raw bytes through stream buffer iterators, which skip no whitespace; a file that
// cannot be opened gives an empty result.
Bytes Test_ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BspFileTest : public CollisionTest
{
protected:
    // Returns the captured error, with raised false after a good load, so callers assert on raised
    // before they use the map.
    CapturedError Read(const std::string &path)
    {
        return Test_CaptureError([&] { Com_ReadBspFile(path.c_str()); });
    }
};

TEST_F(BspFileTest, HeaderChecksAcceptVersionsSixToThirtyOne)
{
    struct Case
    {
        const char *name;
        Bytes file;
        bool accepted;
    };
    Bytes badIdent = TestBsp_Write(31, {});
    badIdent[0] = 'I';
    Bytes shortDirectory = TestBsp_Write(31, {});
    // Byte 8 is the low byte of the entry count, which follows the 8 bytes of ident and version.
    shortDirectory[8] = 5;  // five entries announced, none present
    Bytes shortFixed = TestBsp_Write(6, {});
    // Keeps the 8-byte header and 40 slots of 8 bytes, fewer than the version 6 directory needs.
    shortFixed.resize(8 + 8 * 40);
    const Case cases[] = {
        {"v5", TestBsp_Write(5, {}), false},  {"v6", TestBsp_Write(6, {}), true},
        {"v18", TestBsp_Write(18, {}), true}, {"v19", TestBsp_Write(19, {}), true},
        {"v31", TestBsp_Write(31, {}), true}, {"v32", TestBsp_Write(32, {}), false},
        {"ident", badIdent, false},           {"shortdir", shortDirectory, false},
        {"shortfixed", shortFixed, false},    {"tiny", Bytes{'Z', 'B'}, false},
    };
    for (const Case &c : cases)
    {
        const std::string path = WriteMap(c.name, c.file);
        const CapturedError error = Read(path);
        EXPECT_EQ(error.raised, !c.accepted) << c.name;
        if (!c.accepted)
        {
            // Each refusal, whether ident, version or size, gives this same message. The octal
            // escape ends after three digits, so the path cannot run into it.
            EXPECT_EQ(error.message, "EXE_ERR_WRONG_MAP_VERSION_NUM\025" + path) << c.name;
            EXPECT_FALSE(Com_IsBspLoaded()) << c.name;
        }
        else
            EXPECT_EQ(Com_GetBspVersion(), std::stoi(c.name + 1)) << c.name;
        Com_UnloadBsp();
    }
}

TEST_F(BspFileTest, MissingFileCannotLoad)
{
    const CapturedError error = Read("maps/mp/nothere.mapbsp");
    EXPECT_EQ(error.message, "EXE_ERR_COULDNT_LOAD\025maps/mp/nothere.mapbsp");
    EXPECT_FALSE(Com_IsBspLoaded());
}

TEST_F(BspFileTest, LumpDirectoryLookupPaddingDuplicatesAndEmptyLumps)
{
    const Bytes file = TestBsp_Write(31, {{1, Test_Text("abcde")},
                                          {2, Test_Text("WXYZ")},
                                          {2, Test_Text("second")},
                                          {3, {}},
                                          {4, Test_Text("12345678")}});
    ASSERT_FALSE(Read(WriteMap("dir", file)).raised);
    // The checksum is the CRC-32 of the whole file, header, directory and padding included.
    EXPECT_EQ(uint32_t(Com_GetBspChecksum()), Test_Crc(file));

    int count = -1;
    const auto *one = static_cast<const uint8_t *>(Com_FindBspLump(1, 1, &count));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(count, 5);
    const auto *two = static_cast<const uint8_t *>(Com_FindBspLump(2, 2, &count));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two - one, 8);  // 5 bytes rounded up to 8
    // Elements are 2 bytes here, so 4 / 2 = 2; the later entry "second" would have given 6 / 2 =
    // 3.
    EXPECT_EQ(count, 2);      // the first entry of id 2, 4 bytes
    EXPECT_EQ(std::memcmp(two, "WXYZ", 4), 0);
    // An empty lump looks like an absent one: null, with the count set to 0 over the 2 left from
    // the last lookup.
    EXPECT_EQ(Com_FindBspLump(3, 1, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(Com_BspHasLump(3));
    EXPECT_EQ(Com_FindBspLump(7, 1, &count), nullptr);
    EXPECT_TRUE(Com_BspHasLump(4));

    // 5 bytes do not divide into elements of 4, which is an error and not a count rounded down.
    const CapturedError funny = Test_CaptureError([&] { Com_FindBspLump(1, 4, &count); });
    EXPECT_EQ(funny.message, "\025LoadMap: lump 1 has funny size");
}

TEST_F(BspFileTest, FixedDirectoryUsesOffsets)
{
    // Ids are slot numbers in this form, so the lumps need not be given in id order.
    const Bytes file =
        TestBsp_Write(12, {{39, Test_Text("{ }")}, {4, Test_Text("0123456789abcdef")}, {50, Test_Text("x")}});
    ASSERT_FALSE(Read(WriteMap("fixed", file)).raised);
    int length = 0;
    const char *text = Com_GetBspEntityString(&length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(text, 3), "{ }");
    int count = 0;
    EXPECT_NE(Com_FindBspLump(4, 16, &count), nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Com_FindBspLump(50, 1, &count), nullptr);  // beyond the 43 lumps of version 12
}

TEST_F(BspFileTest, LumpsPastTheEndOfTheFileAreDropErrors)
{
    Bytes file = TestBsp_Write(31, {{4, Test_Text("0123456789abcdef")}});
    // The lump keeps its announced 16 bytes but only 12 remain in the file.
    file.resize(file.size() - 4);
    // Loading still succeeds, because a lump's extent is checked when it is looked up.
    ASSERT_FALSE(Read(WriteMap("cut", file)).raised);
    int count = 0;
    EXPECT_EQ(Test_CaptureError([&] { Com_FindBspLump(4, 16, &count); }).message,
              "\025LoadMap: lump 4 extends past end of file");

    // A length near 2^32 cannot wrap the offset check.
    Bytes fixed = TestBsp_Write(18, {{4, Test_Text("abcd")}});
    // In 32-bit arithmetic an offset of 384 plus this length would wrap to 368 and seem to lie
    // inside the file.
    const uint32_t length = 0xfffffff0u;
    // Slot 4 starts at byte 8 + 8 * 4 = 40 and holds the length first, then the offset.
    std::memcpy(&fixed[8 + 8 * 4], &length, 4);
    Com_UnloadBsp();
    ASSERT_FALSE(Read(WriteMap("wrap", fixed)).raised);
    // An element size of 1 divides every length, so the size check cannot answer in place of the
    // bounds check.
    EXPECT_EQ(Test_CaptureError([&] { Com_FindBspLump(4, 1, &count); }).message,
              "\025LoadMap: lump 4 extends past end of file");
}

TEST_F(BspFileTest, SingleLumpsFromDiskWithoutALoadedFile)
{
    WriteMap("disk", TestBsp_Write(31, {{40, Test_Text("pathdata")}, {41, {}}}));
    WriteMap("diskold", TestBsp_Write(10, {{40, Test_Text("oldpaths")}}));
    int count = -1;
    // Takes the bare map name, where Com_ReadBspFile takes the full path. A lump handed out is
    // given back with Com_FreeBspLump before the next load.
    const void *data = Com_LoadBspLump("disk", 40, 1, &count);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(std::memcmp(data, "pathdata", 8), 0);
    Com_FreeBspLump();
    EXPECT_EQ(Com_LoadBspLump("disk", 41, 1, &count), nullptr);
    EXPECT_EQ(count, 0);
    // Id 12 is not in the directory, which gives null just as the empty lump 41 does.
    EXPECT_EQ(Com_LoadBspLump("disk", 12, 1, &count), nullptr);
    data = Com_LoadBspLump("diskold", 40, 4, &count);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(count, 2);
    Com_FreeBspLump();
    // A missing file is no error here, unlike in Com_ReadBspFile: the result is null and the count
    // 0.
    EXPECT_EQ(Com_LoadBspLump("missing", 40, 1, &count), nullptr);
    EXPECT_EQ(count, 0);
    // 8 bytes leave a remainder of 2 with elements of 3.
    EXPECT_EQ(Test_CaptureError([&] { Com_LoadBspLump("disk", 40, 3, &count); }).message,
              "\025LoadMap: lump 40 has funny size");
}

TEST_F(BspFileTest, SavingALumpRewritesTheFileAsVersionThirtyOne)
{
    const std::string path = WriteMap(
        "save", TestBsp_Write(25, {{1, Test_Text("one")}, {40, Test_Text("oldpath")}, {7, Test_Text("seven")}}));
    ASSERT_FALSE(Read(path).raised);
    const int before = Com_GetBspChecksum();
    // The last argument decides whether the rewritten map is loaded again; the next save relies on
    // that.
    ASSERT_FALSE(Test_CaptureError([] { Com_SaveBspLump(40, "newer", 5, true); }).raised);
    const Bytes replaced = Test_ReadFile(FolderPath(path));
    // The new lump takes the old one's place in the directory, and the shorter data moves the
    // lumps behind it.
    EXPECT_EQ(replaced, TestBsp_Write(31, {{1, Test_Text("one")}, {40, Test_Text("newer")}, {7, Test_Text("seven")}}));
    EXPECT_EQ(uint32_t(Com_GetBspChecksum()), Test_Crc(replaced));
    EXPECT_NE(Com_GetBspChecksum(), before);
    EXPECT_TRUE(Com_IsBspLoaded());

    // Null data of length 0 removes the lump's entry altogether.
    ASSERT_FALSE(Test_CaptureError([] { Com_SaveBspLump(1, nullptr, 0, true); }).raised);
    // An id the directory lacks is added at its end, and false leaves no map loaded.
    ASSERT_FALSE(Test_CaptureError([] { Com_SaveBspLump(44, "appended", 8, false); }).raised);
    EXPECT_FALSE(Com_IsBspLoaded());
    EXPECT_EQ(Test_ReadFile(FolderPath(path)),
              TestBsp_Write(31, {{40, Test_Text("newer")}, {7, Test_Text("seven")}, {44, Test_Text("appended")}}));
    // No temporary file may remain beside the map once the save is done.
    EXPECT_FALSE(std::ifstream(FolderPath(path) + ".tmp").good());
}

TEST_F(BspFileTest, SavingIsRefusedForOldFilesAndLongDirectories)
{
    ASSERT_FALSE(Read(WriteMap("old", TestBsp_Write(18, {{40, Test_Text("x")}}))).raised);
    // Version 18 can be read but not saved, even though lump 40 is present.
    EXPECT_TRUE(Test_CaptureError([] { Com_SaveBspLump(40, "y", 1, true); }).raised);
    Com_UnloadBsp();

    // Ids 100 to 199 fill the directory to its limit of 100, so saving the absent lump 40 would
    // need a 101st entry.
    std::vector<BspLumpData> many;
    for (uint32_t id = 0; id < 100; ++id)
        many.push_back({id + 100, Test_Text("z")});
    ASSERT_FALSE(Read(WriteMap("many", TestBsp_Write(31, many))).raised);
    const CapturedError error = Test_CaptureError([] { Com_SaveBspLump(40, "y", 1, true); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("more than 100 lumps"), std::string::npos);
    // Replacing one of the hundred keeps the directory within bounds.
    ASSERT_FALSE(Read("maps/mp/many.mapbsp").raised);
    EXPECT_FALSE(Test_CaptureError([] { Com_SaveBspLump(100, "y", 1, true); }).raised);
}
}  // namespace
