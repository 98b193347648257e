// The zip reader over archives made in the test: stored and deflated members,
// comments, leading bytes and damaged variants.
#include "filesystem/filesystem.h"

#include "tests/support/server_process.h"
#include "tools/writers/zip_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Builds archives in a temporary folder, some of them damaged on purpose, and reads them back
// through the zip reader. A reader has a current entry, chosen by walking, by name or by a
// remembered position; Zip_OpenEntry opens that one, and only then can Zip_ReadEntry deliver its
// bytes. The tests compare those bytes with the data that went in, or expect a set error. This
// function supplies the larger contents, repeatable from the seed.
std::string PatternData(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; i++)
    {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on each run.
        x = x * 1103515245u + 12345u;
        // Compressible but not trivial: letters drawn from a small alphabet.
        data[i] = static_cast<char>('a' + ((x >> 16) % 7));
    }
    return data;
}

class ZipReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { folder_ = MakeTempFolder("zip"); }
    void TearDown() override { RemoveTree(folder_); }

    std::string Write(const std::string &name, const std::vector<ZipTestMember> &members,
                      const ZipTestOptions &options = {})
    {
        std::string path = folder_ + "/" + name;
        // Must not be an ASSERT: those return without a value, and this function has to return the
        // path.
        EXPECT_TRUE(ZipTest_WriteFile(path, members, options));
        return path;
    }

    // Makes the entry named name current; false when it is not in the archive.
    static bool GoTo(ZipReader *reader, const char *name) { return Zip_LocateEntry(reader, name, 0) == ZIP_OK; }

    static std::string ReadAll(ZipReader *reader, uint32_t chunk)
    {
        std::string out;
        std::vector<char> buffer(chunk);
        for (;;)
        {
            int n = Zip_ReadEntry(reader, buffer.data(), chunk);
            // Zero is the normal end and a negative number an error. Both end the loop, so a
            // damaged entry cannot hold it up.
            if (n <= 0)
            {
                EXPECT_GE(n, 0);
                return out;
            }
            // The last read is often shorter than the chunk, so only the n bytes delivered are
            // taken.
            out.append(buffer.data(), static_cast<size_t>(n));
        }
    }

    std::string folder_;
};
}  // namespace

TEST_F(ZipReaderTest, ReadsStoredDeflatedEmptyAndDirectoryMembers)
{
    // Larger than both the input buffer and the middle chunk size used below, so refilling and
    // resuming are exercised.
    const std::string big = PatternData(100000, 7);  // spans several 16 KB input buffers
    const std::vector<ZipTestMember> members = {
        {"maps/", ""},
        {"maps/mp/Stored.gsc", "stored bytes\n", false},
        {"big.bin", big, true},
        {"empty.txt", "", false},
        {"small.cfg", "set x 1\n", true},
    };
    ZipTestOptions options;
    options.comment = "made in a test";
    std::string path = Write("all.zqd", members, options);

    ZipReader *reader = Zip_Open(path.c_str());
    ASSERT_NE(reader, nullptr);
    ZipGlobalInfo global;
    ASSERT_EQ(Zip_GetGlobalInfo(reader, &global), ZIP_OK);
    // The directory entry "maps/" counts as a member like the files.
    EXPECT_EQ(global.entryCount, 5u);
    EXPECT_EQ(global.commentLength, options.comment.size());

    // Walking the central directory visits every member in order.
    std::vector<std::string> names;
    for (int r = Zip_GoToFirstEntry(reader); r == ZIP_OK; r = Zip_GoToNextEntry(reader))
    {
        char name[ZIP_MAX_NAME];
        ZipEntryInfo info;
        // The two null buffers of size 0 leave out the remaining texts of the entry; only its name
        // is fetched.
        ASSERT_EQ(Zip_GetEntryInfo(reader, &info, name, sizeof(name), nullptr, 0, nullptr, 0), ZIP_OK);
        names.push_back(name);
        // The same stamp is expected for every member. Zip times keep seconds in steps of two, so
        // an even number comes back unchanged.
        EXPECT_EQ(info.year, 2009u);
        EXPECT_EQ(info.month, 1u);  // February, counted from 0
        EXPECT_EQ(info.day, 11u);
        EXPECT_EQ(info.hour, 10u);
        EXPECT_EQ(info.minute, 30u);
        EXPECT_EQ(info.second, 8u);
    }
    // Asking again at the end gives the same answer instead of starting over.
    EXPECT_EQ(Zip_GoToNextEntry(reader), ZIP_END_OF_LIST);
    // Stops the test on a mismatch, since the loop below indexes names by the member count.
    ASSERT_EQ(names.size(), members.size());
    for (size_t i = 0; i < members.size(); i++)
        EXPECT_EQ(names[i], members[i].name);

    for (const ZipTestMember &member : members)
    {
        ASSERT_TRUE(GoTo(reader, member.name.c_str())) << member.name;
        ASSERT_EQ(Zip_OpenEntry(reader), ZIP_OK) << member.name;
        // One byte at a time, a part of the large member, and more than any member holds: the
        // result must not depend on how the reads are cut.
        for (uint32_t chunk : {1u, 4096u, 200000u})
        {
            Zip_OpenEntry(reader);  // reopening starts the member again
            EXPECT_EQ(ReadAll(reader, chunk), member.data) << member.name << " chunk " << chunk;
            EXPECT_EQ(Zip_AtEnd(reader), 1);
        }
        EXPECT_EQ(Zip_CloseEntry(reader), ZIP_OK);
    }
    // The entry was closed in the loop, so a second close has nothing to act on and is refused.
    EXPECT_EQ(Zip_CloseEntry(reader), ZIP_PARAM_ERROR);
    // A null buffer is allowed while an entry is open, so this error comes from the missing entry
    // alone.
    EXPECT_EQ(Zip_ReadEntry(reader, nullptr, 10), ZIP_PARAM_ERROR);
    EXPECT_EQ(Zip_Tell(reader), ZIP_PARAM_ERROR);

    char comment[64];
    // Returns the length of the comment; the 64 bytes leave room for the terminator.
    EXPECT_EQ(Zip_GetComment(reader, comment, sizeof(comment)), static_cast<int>(options.comment.size()));
    EXPECT_EQ(std::string(comment), options.comment);
    Zip_Close(reader);
}

TEST_F(ZipReaderTest, DiscardingReadsAdvanceTellLikeCopyingReads)
{
    const std::string data = PatternData(40000, 3);
    // Stored and deflated data take different ways through the reader, yet both must keep the same
    // count.
    for (bool deflated : {false, true})
    {
        std::string path = Write(deflated ? "d.zqd" : "s.zqd", {{"x.bin", data, deflated}});
        ZipReader *reader = Zip_Open(path.c_str());
        ASSERT_NE(reader, nullptr);
        // A newly opened reader already stands on its first entry, so no search is needed.
        ASSERT_EQ(Zip_OpenEntry(reader), ZIP_OK);
        EXPECT_EQ(Zip_Tell(reader), 0);
        // A null buffer skips data. The 25,000 bytes reach past one input buffer, so the skip has
        // to refill as well.
        EXPECT_EQ(Zip_ReadEntry(reader, nullptr, 25000), 25000);
        EXPECT_EQ(Zip_Tell(reader), 25000);
        char rest[20000];
        // 20,000 bytes are asked for but only 40,000 - 25,000 = 15,000 remain, and the short count
        // says so.
        EXPECT_EQ(Zip_ReadEntry(reader, rest, sizeof(rest)), 15000);
        EXPECT_EQ(std::string(rest, 15000), data.substr(25000));
        EXPECT_EQ(Zip_Tell(reader), 40000);
        EXPECT_EQ(Zip_ReadEntry(reader, rest, 0), 0);
        Zip_Close(reader);
    }
}

TEST_F(ZipReaderTest, LeadingBytesShiftEveryPosition)
{
    ZipTestOptions options;
    options.prefix = std::string(777, 'P');
    std::string path = Write("prefixed.zqd", {{"a.txt", "alpha", false}, {"b.txt", "bravo bravo", true}}, options);
    ZipReader *reader = Zip_Open(path.c_str());
    ASSERT_NE(reader, nullptr);
    // Positions stored in the archive do not include the prefix, so this number has to be added to
    // each of them.
    EXPECT_EQ(reader->leadingBytes, 777u);
    // The second member is found only if its directory position and its data position are both
    // shifted.
    ASSERT_TRUE(GoTo(reader, "b.txt"));
    ASSERT_EQ(Zip_OpenEntry(reader), ZIP_OK);
    EXPECT_EQ(ReadAll(reader, 64), "bravo bravo");
    Zip_Close(reader);
}

TEST_F(ZipReaderTest, UnusableFilesAreNotOpened)
{
    const std::vector<ZipTestMember> one = {{"a.txt", "alpha", false}};
    std::string good = ZipTest_Build(one);

    struct Case
    {
        const char *what;
        std::string bytes;
    };
    ZipTestOptions countsDiffer;
    countsDiffer.endRecordCountDelta = 1;
    // The end record is 22 bytes long and can be followed by at most 65,535 bytes of comment, so
    // 70,000 trailing bytes put it out of reach. The last case cuts out the single directory
    // entry, 46 bytes and the 5 of "a.txt", but keeps the end record, which then describes a
    // directory that does not fit before it.
    std::vector<Case> cases = {
        {"empty file", ""},
        {"not a zip", std::string(5000, 'x')},
        {"truncated before the end record", good.substr(0, good.size() - 10)},
        {"end record 70,000 bytes before the end", good + std::string(70000, '\0')},
        {"record counts differ", ZipTest_Build(one, countsDiffer)},
        {"central directory beyond the end record",
         good.substr(0, good.size() - 22 - 46 - 5) + good.substr(good.size() - 22)},
    };
    for (const Case &c : cases)
    {
        std::string path = folder_ + "/bad.zqd";
        ASSERT_TRUE(ZipTest_WriteRaw(path, c.bytes));
        ZipReader *reader = Zip_Open(path.c_str());
        EXPECT_EQ(reader, nullptr) << c.what;
        // Runs with the expected null, so Zip_Close has to accept one.
        Zip_Close(reader);
    }
    EXPECT_EQ(Zip_Open((folder_ + "/missing.zqd").c_str()), nullptr);

    // A comment that keeps the end record within the last 65,535 bytes is fine.
    ZipTestOptions longComment;
    longComment.comment = std::string(60000, 'c');
    ZipReader *reader = Zip_Open(Write("comment.zqd", one, longComment).c_str());
    ASSERT_NE(reader, nullptr);
    Zip_Close(reader);
}

TEST_F(ZipReaderTest, DamagedMembersGiveErrorsNotEndlessReads)
{
    ZipTestMember badHeader{"badheader.txt", "some text", false};
    badHeader.badLocalHeader = true;
    ZipTestMember otherMethod{"method.txt", "some text", false};
    otherMethod.methodMismatch = true;
    ZipTestMember shortStored{"short.bin", PatternData(30000, 5), false};
    shortStored.compressedSizeDelta = -20000;  // claims 10,000 bytes of data for 30,000 bytes of output
    ZipTestMember shortDeflated{"shortdeflate.bin", PatternData(30000, 9), true};
    shortDeflated.compressedSizeDelta = -200;  // the deflate stream is cut short
    std::string path = Write("damaged.zqd", {badHeader, otherMethod, shortStored, shortDeflated, {"fine.txt", "ok"}});

    ZipReader *reader = Zip_Open(path.c_str());
    ASSERT_NE(reader, nullptr);
    for (const char *name : {"badheader.txt", "method.txt"})
    {
        ASSERT_TRUE(GoTo(reader, name));
        // The local header is compared with the central directory when the entry is opened, so
        // these two fail before any data is read.
        EXPECT_EQ(Zip_OpenEntry(reader), ZIP_BAD_ZIPFILE) << name;
        char buffer[16];
        // A failed open leaves no entry open, and a read is refused as if none had been tried.
        EXPECT_EQ(Zip_ReadEntry(reader, buffer, sizeof(buffer)), ZIP_PARAM_ERROR) << name;
    }

    for (const char *name : {"short.bin", "shortdeflate.bin"})
    {
        ASSERT_TRUE(GoTo(reader, name));
        // Opening succeeds here because the headers agree; the lack of data shows only while
        // reading.
        ASSERT_EQ(Zip_OpenEntry(reader), ZIP_OK);
        std::vector<char> buffer(30000);
        int n = Zip_ReadEntry(reader, buffer.data(), 30000);
        // Either an error or a short count will do, but not the full 30,000 bytes.
        EXPECT_TRUE(n < 0 || n < 30000) << name << " read " << n;
        // Reading on never blocks and never produces the missing bytes.
        int again = Zip_ReadEntry(reader, buffer.data(), 30000);
        EXPECT_LE(again, 0) << name;
    }

    // The damage of other members does not touch a sound one.
    ASSERT_TRUE(GoTo(reader, "fine.txt"));
    ASSERT_EQ(Zip_OpenEntry(reader), ZIP_OK);
    EXPECT_EQ(ReadAll(reader, 16), "ok");
    Zip_Close(reader);
}

TEST_F(ZipReaderTest, ReopenedCopyReadsIndependently)
{
    std::string path = Write("two.zqd", {{"one.txt", "first member", true}, {"two.txt", "second member", false}});
    ZipReader *reader = Zip_Open(path.c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(GoTo(reader, "one.txt"));
    // The position is noted while its entry is current, for the direct return at the end.
    uint32_t onePosition;
    Zip_GetEntryPosition(reader, &onePosition);
    ASSERT_EQ(Zip_OpenEntry(reader), ZIP_OK);
    char first[6];
    // Stops in the middle of the deflated data, with "first " read and "member" still to come.
    ASSERT_EQ(Zip_ReadEntry(reader, first, 6), 6);

    ZipReader *copy = Zip_Reopen(path.c_str(), reader);
    ASSERT_NE(copy, nullptr);
    // With a shared stream, reads through the copy would move the file position under the
    // original.
    EXPECT_NE(copy->stream, reader->stream);
    // The copy does not take over the open entry and has to choose and open its own.
    EXPECT_EQ(copy->openEntry, nullptr);
    ASSERT_TRUE(GoTo(copy, "two.txt"));
    ASSERT_EQ(Zip_OpenEntry(copy), ZIP_OK);
    EXPECT_EQ(ReadAll(copy, 4), "second member");

    // The original's open entry goes on where it stopped.
    EXPECT_EQ(std::string(first, 6) + ReadAll(reader, 3), "first member");
    Zip_Close(copy);

    // A remembered position makes its entry current again directly.
    EXPECT_EQ(Zip_SetEntryPosition(reader, onePosition), ZIP_OK);
    // The entry was read to its end before, so opening it again must start from the first byte.
    ASSERT_EQ(Zip_OpenEntry(reader), ZIP_OK);
    EXPECT_EQ(ReadAll(reader, 100), "first member");
    Zip_Close(reader);
}

TEST_F(ZipReaderTest, LocateEntryCaseModes)
{
    std::string path = Write("case.zqd", {{"Maps/MP/X.gsc", "x"}, {"other", "o"}});
    ZipReader *reader = Zip_Open(path.c_str());
    ASSERT_NE(reader, nullptr);
    // Mode 1 compares case exactly, so the lower-case name is not found.
    EXPECT_EQ(Zip_LocateEntry(reader, "maps/mp/x.gsc", 1), ZIP_END_OF_LIST);
    // A failed search keeps the entry that was current.
    uint32_t position;
    Zip_GetEntryPosition(reader, &position);
    // The first entry lies at the start of the central directory, so this equality shows the
    // reader has not moved.
    EXPECT_EQ(position, reader->centralOffset);
    EXPECT_EQ(Zip_LocateEntry(reader, "maps/mp/x.gsc", 2), ZIP_OK);
    EXPECT_EQ(Zip_LocateEntry(reader, "Maps/MP/X.gsc", 0), ZIP_OK);
    // A name of 256 characters is refused as a bad argument before any entry is compared.
    EXPECT_EQ(Zip_LocateEntry(reader, std::string(256, 'n').c_str(), 2), ZIP_PARAM_ERROR);
    // With case ignored 'c' sorts before 'd'. An exact comparison would give 1, because 'a' is
    // greater than 'A'.
    EXPECT_EQ(Zip_CompareNames("abc", "ABD", 2), -1);
    EXPECT_EQ(Zip_CompareNames("abc", "ABC", 0), 1);
    // Mode 5 ignores case just as 2 does, while 0 compares exactly.
    EXPECT_EQ(Zip_CompareNames("abc", "ABC", 5), 0);
    Zip_Close(reader);
}
