// The statistics block and its file: the XXTEA cipher against published
// vectors, the file layout, reading, recovering from the backup, setting bad
// files aside, writing, the accessors and the statistics commands.
#include "online/live_local.h"

#include "filesystem/filesystem.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/com_checksum.h"
#include "universal/com_profile.h"
#include "universal/dvar.h"
#include "database/database.h"
#include "tools/writers/zone_writer.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Assembling the word byte by byte gives the same result on a host of any byte order and needs no
// alignment. The bytes 10 27 00 00 give 0x2710, which is 10000. Nothing checks the length, so the
// caller must know that at + 4 bytes exist.
uint32_t Le32(const std::string &data, size_t at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(data.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Turns each eight hex digits into one word, the first byte lowest: "ab043705" becomes 0x053704ab.
// The end of the string is looked for only at every eighth digit, so the length must be a multiple
// of eight.
std::vector<uint32_t> WordsOfHex(const char *hex)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; hex[i]; i += 8)
    {
        uint32_t word = 0;
        for (int b = 0; b < 4; b++)
            word |= static_cast<uint32_t>(std::stoul(std::string(hex + i + 2 * b, 2), nullptr, 16)) << (8 * b);
        words.push_back(word);
    }
    return words;
}

// Published XXTEA vectors: key, plain text and cipher text as bytes, words
// little-endian.
TEST(LiveStatsCipher, XxteaPublishedVectors)
{
    struct Vector
    {
        const char *key, *plain, *cipher;
    };
    const Vector vectors[] = {
        {"00000000000000000000000000000000", "0000000000000000", "ab043705808c5d57"},
        {"0102040810204080fffefcf8f0e0c080", "0000000000000000", "d1e78be2c746728a"},
        {"9e3779b99b9773e9b979379e6b695156", "ffffffffffffffff", "67ed0ea8e8973fc5"},
    };
    for (const Vector &v : vectors)
    {
        const std::vector<uint32_t> key = WordsOfHex(v.key);
        std::vector<uint32_t> data = WordsOfHex(v.plain);
        // The cipher works in place, so the plain words are kept aside for the comparison after
        // deciphering.
        const std::vector<uint32_t> plain = data;
        // The length is counted in 32-bit words, not bytes: sixteen hex digits are two words, the
        // shortest block XXTEA is defined for. The key is four words.
        Live_XxteaEncrypt(data.data(), static_cast<int>(data.size()), key.data());
        const std::vector<uint32_t> cipher = WordsOfHex(v.cipher);
        EXPECT_EQ(data, cipher) << v.key << " " << v.plain;
        Live_XxteaDecrypt(data.data(), static_cast<int>(data.size()), key.data());
        EXPECT_EQ(data, plain);
    }
}

// Fixture for a profile named Ranger with statistics version 10, backups on and the version check
// off. The statistics block, the dvars and the commands belong to the process, not to the fixture,
// so what a test changes lasts until it is set back.
class LiveStatsTest : public FsTestBase
{
protected:
    LiveStatsTest() : FsTestBase("lstats") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        TestCore_DeclarePrintDvars();
        // Commands can already be registered by an earlier test in the same process, so they are
        // started only when "exec" is not found.
        if (!Cmd_FindCommand("exec"))
            Cmd_Startup();
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_));
        Start();
        com_playerProfile = Dvar_DeclareString("com_playerProfile", "", DVAR_FLAG_READ_ONLY, "Player profile");
        Dvar_AssignFromString(com_playerProfile, "Ranger");
        PrintCapture quiet;
        LiveStorage_RegisterCommands();
        // These three values are the common ground of the tests. A test that needs another setting
        // changes it after this point, often after WriteGood has written a file with version 10.
        Dvar_AssignBoolByName("stats_backup", true);
        Dvar_AssignBoolByName("stats_version_check", false);
        Dvar_AssignIntByName("stat_version", 10);
        Rank_SetTableForTest(nullptr);
    }

    void TearDown() override
    {
        // The profile name and the block outlive the fixture. Emptying both keeps the next test
        // from finding statistics it did not read itself.
        Dvar_AssignFromString(com_playerProfile, "");
        LiveStorage_ClearStatsBuffer();
        FsTestBase::TearDown();
    }

    // Ends with a slash, so file names are appended directly.
    std::string Folder() const { return home_ + "/players/profiles/Ranger/"; }
    std::string Main() const { return Folder() + "mpdata"; }
    std::string Backup() const { return Folder() + "mpdatabk0000"; }

    // Reads the statistics and reports what was printed and raised.
    std::string Read(CapturedError *error = nullptr)
    {
        // The capture stands outside the error capture, so text printed before a raised error is
        // still returned.
        PrintCapture capture;
        const CapturedError raised = Test_CaptureError([] { LiveStorage_ReadStats(""); });
        // Written even when nothing was raised, so one CapturedError can serve several reads
        // without keeping an old result.
        if (error)
            *error = raised;
        return capture.Text();
    }

    // Fresh statistics written as the file and its backup, experience 777.
    void WriteGood()
    {
        // With no files in the folder this read makes fresh statistics and writes them. Experience
        // then starts at 0, so setting 777 is a real change and the write below is not skipped.
        Read();
        ASSERT_TRUE(LiveStorage_StatsObtained());
        LiveStorage_SetStat(LIVE_STAT_EXPERIENCE, 777);
        PrintCapture quiet;
        LiveStorage_WriteStats();
        // The two files must be equal byte for byte, because later checks compare a restored main
        // file with the backup. A failed assertion leaves only this helper; the calling test goes
        // on.
        ASSERT_EQ(ReadWholeFile(Main()), ReadWholeFile(Backup()));
    }

    // Lists the files set aside after a bad read. A folder that does not exist gives an empty
    // list, and readdir promises no order, so callers count the names or take the single one.
    std::vector<std::string> CorruptFiles() const
    {
        std::vector<std::string> names;
        if (DIR *dir = opendir(Folder().c_str()))
        {
            while (dirent *entry = readdir(dir))
            {
                const std::string name = entry->d_name;
                // The size test comes first so that size() - 8 cannot wrap around. It also leaves
                // out a file named just ".corrupt".
                if (name.size() > 8 && name.compare(name.size() - 8, 8, ".corrupt") == 0)
                    names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }
};

TEST_F(LiveStatsTest, FreshStatisticsAreWrittenAsAFileOfTheFormatAndItsBackup)
{
    // The clock is read on both sides of the write, so the value stored in the file must lie
    // between the two readings.
    const uint32_t before = LiveStorage_GetStatsClock();
    const std::string printed = Read();
    const uint32_t after = LiveStorage_GetStatsClock();
    EXPECT_NE(printed.find("No stats found, zeroing out stats buffer\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Successfully wrote stats data\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Successfully wrote backup stats data\n"), std::string::npos) << printed;
    ASSERT_TRUE(LiveStorage_StatsObtained());
    EXPECT_FALSE(LiveStorage_StatsDirty());
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_VERSION_INDEX), 10);
    // The default classes of a fresh block.
    EXPECT_EQ(LiveStorage_GetStat(205), 184);
    // Indices below 2000 are single bytes and those from 2000 on are 32-bit values, so these
    // default class checks cover both kinds.
    EXPECT_EQ(LiveStorage_GetStat(184), 1);
    EXPECT_EQ(LiveStorage_GetStat(3000), 9);
    EXPECT_EQ(LiveStorage_GetStat(3100), 1);

    const std::string file = ReadWholeFile(Main());
    // 12312 is 4120 bytes ahead of the block plus the block's 8192. The assertion must stop the
    // test here, since the reads below use fixed offsets.
    ASSERT_EQ(file.size(), 12312u);
    EXPECT_EQ(file.substr(0, 4), "zqm0");
    // The clock follows the four magic bytes and is readable without deciphering.
    const uint32_t clock = Le32(file, 4);
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
    EXPECT_GE(before, 300000u);
    EXPECT_EQ(ReadWholeFile(Backup()), file);

    // Deciphered: the owner field and the block with its CRC of bytes 4 on.
    std::vector<uint8_t> image(file.begin(), file.end());
    ASSERT_TRUE(LiveStorage_DecodeStatsFile(image.data(), ""));
    // The owner text starts at byte 24. This file belongs to no mod folder, so its first byte is
    // the terminator.
    EXPECT_EQ(image[24], 0);
    const uint8_t *block = image.data() + 4120;
    EXPECT_EQ(std::memcmp(block, LiveStorage_GetStatsBlock(), LIVE_STATS_BLOCK_SIZE), 0);
    uint32_t crc;
    std::memcpy(&crc, block, 4);
    // The CRC occupies the first four bytes of the block and does not cover itself, which leaves
    // 8192 - 4 = 8188 bytes.
    EXPECT_EQ(crc, Com_Crc32(block + 4, 8188, 0));
    // Byte statistics follow the CRC directly, so index n is at byte 4 + n. The version, index
    // 299, is at 303.
    EXPECT_EQ(block[4 + 299], 10);
}

TEST_F(LiveStatsTest, EncodeAndDecodeCheckMagicDigestAndOwner)
{
    std::vector<uint8_t> block(LIVE_STATS_BLOCK_SIZE, 0);
    // The CRC field of this block stays zero, yet decoding succeeds below. Decoding checks the
    // file around the block; the block's own CRC is a separate check made when statistics are
    // read.
    block[100] = 42;
    std::vector<uint8_t> image(LIVE_STATS_FILE_SIZE);
    struct Case
    {
        const char *written, *expected;
        bool matches;
    };
    // Owners compare without regard to case, to the kind of slash or to doubled slashes. An owner
    // against none is a mismatch, while none against none matches.
    const Case cases[] = {
        {"mods/Alpha", "MODS\\\\alpha", true},
        {"mods//alpha", "mods/alpha", true},
        {"mods/alpha", "mods/beta", false},
        {"", "", true},
        {"mods/alpha", "", false},
    };
    for (const Case &c : cases)
    {
        // The image is encoded anew for each case because decoding overwrites it.
        LiveStorage_EncodeStatsFile(image.data(), block.data(), c.written, 300123);
        EXPECT_EQ(LiveStorage_DecodeStatsFile(image.data(), c.expected), c.matches) << c.written << " " << c.expected;
    }
    LiveStorage_EncodeStatsFile(image.data(), block.data(), "", 300123);
    // Each decode gets its own copy, so one enciphered image serves all the checks below.
    std::vector<uint8_t> copy = image;
    ASSERT_TRUE(LiveStorage_DecodeStatsFile(copy.data(), ""));
    EXPECT_EQ(copy[4120 + 100], 42);
    // Any change of an enciphered byte, of the clock or of the magic fails.
    for (size_t at : {size_t(4), size_t(9), size_t(30), size_t(8000), size_t(12311)})
    {
        copy = image;
        // Flipping one bit always changes the byte. The positions reach the clock (4), the bytes
        // between clock and owner (9), the owner field (30), the block (8000) and the last byte of
        // the file (12311).
        copy[at] ^= 0x01;
        EXPECT_FALSE(LiveStorage_DecodeStatsFile(copy.data(), "")) << at;
    }
    copy = image;
    copy[0] = 'Z';
    EXPECT_FALSE(LiveStorage_DecodeStatsFile(copy.data(), ""));
}

TEST_F(LiveStatsTest, AGoodFileIsReadBack)
{
    WriteGood();
    // Emptying memory first means the 777 checked below can only have come from the file.
    LiveStorage_ClearStatsBuffer();
    const std::string printed = Read();
    EXPECT_EQ(printed.find("No stats found"), std::string::npos) << printed;
    EXPECT_TRUE(LiveStorage_StatsObtained());
    EXPECT_FALSE(LiveStorage_StatsDirty());
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 777);
    // Writing again without a change writes nothing.
    PrintCapture capture;
    // An unchanged block is not dirty, and only a dirty one is written. Tests that expect a write
    // must first store a different value.
    LiveStorage_WriteStats();
    EXPECT_EQ(capture.Text().find("Successfully wrote"), std::string::npos);
}

// Damaged main files: each is set aside or replaced by the good backup,
// which is never lost.
TEST_F(LiveStatsTest, DamagedFilesWithABackupAreRestoredFromIt)
{
    struct Case
    {
        const char *name;
        void (*damage)(std::string &file);
    };
    // The first two miss the right size by one byte on either side. The third has the right size
    // but a changed byte inside the block, at 5000 - 4120 = 880, so it is found only by decoding.
    const Case cases[] = {
        {"short", [](std::string &f) { f.resize(12311); }},
        {"long", [](std::string &f) { f.push_back('x'); }},
        {"flipped", [](std::string &f) { f[5000] ^= 0x20; }},
        {"missing", nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the file set aside by the case before, so exactly one can be expected below. It
        // also lets WriteGood start from experience 0; with 777 read back there would be no change
        // to write.
        RemoveTree(home_ + "/players");
        WriteGood();
        // Taken before the damage, so the comparisons below show both that the main file was
        // restored and that the backup was not touched.
        const std::string good = ReadWholeFile(Backup());
        std::string damaged = good;
        if (c.damage)
        {
            c.damage(damaged);
            WriteWholeFile(Main(), damaged);
        }
        else
            std::remove(Main().c_str());
        LiveStorage_ClearStatsBuffer();
        CapturedError error;
        const std::string printed = Read(&error);
        EXPECT_FALSE(error.raised) << error.message;
        EXPECT_EQ(printed.find("No stats found"), std::string::npos) << printed;
        EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 777);
        // The main file is restored as an exact copy, with the old clock in it, rather than
        // encoded again.
        EXPECT_EQ(ReadWholeFile(Main()), good);
        EXPECT_EQ(ReadWholeFile(Backup()), good);
        const std::vector<std::string> aside = CorruptFiles();
        // A missing main file leaves nothing to set aside; a damaged one is kept with its damaged
        // bytes unchanged.
        if (c.damage)
        {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(aside[0].rfind("mpdata", 0), 0u);
            EXPECT_EQ(ReadWholeFile(Folder() + aside[0]), damaged);
        }
        else
            EXPECT_TRUE(aside.empty());
    }
}

TEST_F(LiveStatsTest, DamagedFilesWithoutABackup)
{
    struct Case
    {
        const char *name;
        void (*damage)(std::string &file);
        bool dropped;
    };
    // A file of the wrong size is passed over without an error. One of the right size that fails
    // to decode raises a drop. Both end in fresh statistics.
    const Case cases[] = {
        {"short", [](std::string &f) { f.resize(12311); }, false},
        {"long", [](std::string &f) { f.push_back('x'); }, false},
        {"flipped", [](std::string &f) { f[5000] ^= 0x20; }, true},
        {"magic", [](std::string &f) { f[3] = '1'; }, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        RemoveTree(home_ + "/players");
        WriteGood();
        std::string damaged = ReadWholeFile(Main());
        c.damage(damaged);
        WriteWholeFile(Main(), damaged);
        // Without this the read would restore the backup and never reach the fresh statistics.
        std::remove(Backup().c_str());
        LiveStorage_ClearStatsBuffer();
        CapturedError error;
        const std::string printed = Read(&error);
        // The error does not end the reading halfway: the checks below find fresh statistics in
        // memory and on disk whether or not it was raised.
        EXPECT_EQ(error.raised, c.dropped);
        if (c.dropped)
        {
            EXPECT_EQ(error.level, ERR_DROP);
            EXPECT_NE(error.message.find("PLATFORM_STATSREADERROR"), std::string::npos) << error.message;
        }
        // Fresh statistics with the default classes, the bad file kept aside.
        EXPECT_NE(printed.find("No stats found, zeroing out stats buffer\n"), std::string::npos) << printed;
        EXPECT_TRUE(LiveStorage_StatsObtained());
        EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 0);
        EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_VERSION_INDEX), 10);
        EXPECT_EQ(LiveStorage_GetStat(205), 184);
        EXPECT_EQ(ReadWholeFile(Main()).size(), 12312u);
        const std::vector<std::string> aside = CorruptFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadWholeFile(Folder() + aside[0]), damaged);
        // "mpdata<clock>.corrupt", the clock a reading of the stats clock.
        const std::string digits = aside[0].substr(6, aside[0].size() - 6 - 8);
        // The name is cut by 6 characters in front and 8 behind: "mpdata300012.corrupt" has 20,
        // which leaves the 6 digits 300012. Text that does not start with a number would make
        // stoul throw.
        EXPECT_GE(std::stoul(digits), 300000u) << aside[0];
    }
}

// A write cut short (here by a file-size limit, as a full disk or a kill
// would) leaves the old file whole, even with no backup to fall back on.
TEST_F(LiveStatsTest, AWriteCutShortLeavesTheOldFileWhole)
{
    WriteGood();
    const std::string before = ReadWholeFile(Main());
    // With the backup off, the main file is the only copy, and the write under test is the only
    // one made.
    Dvar_AssignBoolByName("stats_backup", false);
    LiveStorage_SetStat(LIVE_STAT_EXPERIENCE, 999);
    ASSERT_TRUE(LiveStorage_StatsDirty());
    // The limit is set in a child because a lowered hard limit cannot normally be raised again.
    // The child also works on its own copy of the block, so the parent's stays dirty for the
    // second write.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // By default this signal kills the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the code under test has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // 4096 is less than the 12312 bytes of the file, so the write begins and then fails
        // partway.
        const rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        PrintCapture quiet;
        LiveStorage_WriteStats();
        // _exit skips the exit handlers and buffered output inherited from the test program. A
        // block still dirty means the write was seen to fail, reported as status 0.
        _exit(LiveStorage_StatsDirty() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write was not refused";
    EXPECT_EQ(ReadWholeFile(Main()), before);
    // The unfinished temporary file beside the main one must be gone as well.
    EXPECT_FALSE(FS_OSPathExists((Main() + ".tmp").c_str()));

    // Without the limit the same write replaces it.
    PrintCapture quiet;
    // The parent's block still holds 999 and is still dirty, so this call does write.
    LiveStorage_WriteStats();
    EXPECT_NE(ReadWholeFile(Main()), before);
    EXPECT_EQ(ReadWholeFile(Main()).size(), 12312u);
}

// A folder where the backup belongs is no backup: the write says so, and a
// damaged main file then is read as one without a backup, with no exit.
TEST_F(LiveStatsTest, AFolderAtTheBackupPathIsNoBackup)
{
    WriteGood();
    std::remove(Backup().c_str());
    // The file has to be removed first, since mkdir fails on a path that exists.
    ASSERT_EQ(mkdir(Backup().c_str(), 0700), 0);
    LiveStorage_SetStat(LIVE_STAT_EXPERIENCE, 888);
    std::string printed;
    {
        PrintCapture capture;
        LiveStorage_WriteStats();
        printed = capture.Text();
    }
    // A failed backup does not undo or hide the main write; each of the two reports its own
    // result.
    EXPECT_NE(printed.find("Successfully wrote stats data\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Successfully wrote backup stats data"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unable to write backup stats: profiles/Ranger/mpdatabk0000.\n"), std::string::npos)
        << printed;

    std::string damaged = ReadWholeFile(Main());
    damaged[5000] ^= 0x20;
    WriteWholeFile(Main(), damaged);
    LiveStorage_ClearStatsBuffer();
    CapturedError error;
    Read(&error);
    // The folder is not taken for a backup worth trying, so the outcome is that of a damaged file
    // with none: a drop, then fresh statistics.
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("PLATFORM_STATSREADERROR"), std::string::npos) << error.message;
    EXPECT_TRUE(LiveStorage_StatsObtained());
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 0);
    EXPECT_EQ(ReadWholeFile(Main()).size(), 12312u);
    const std::vector<std::string> aside = CorruptFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadWholeFile(Folder() + aside[0]), damaged);
    // The folder must survive both the writes and the recovery; it is neither removed nor replaced
    // by a file. The word struct is needed because stat is also the name of the function.
    struct stat status;
    EXPECT_TRUE(stat(Backup().c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// A file of another mod folder decodes but belongs to another owner.
TEST_F(LiveStatsTest, AFileOfAnotherOwner)
{
    WriteGood();
    std::vector<uint8_t> foreign(LIVE_STATS_FILE_SIZE);
    // The block comes from a good write and the image is encoded properly, so the owner is the
    // only thing that can make the read refuse it.
    LiveStorage_EncodeStatsFile(foreign.data(), LiveStorage_GetStatsBlock(), "mods/other", 300000);
    const std::string foreignText(foreign.begin(), foreign.end());
    const std::string good = ReadWholeFile(Backup());

    WriteWholeFile(Main(), foreignText);
    LiveStorage_ClearStatsBuffer();
    CapturedError error;
    Read(&error);
    EXPECT_FALSE(error.raised);
    EXPECT_EQ(ReadWholeFile(Main()), good);
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 777);

    // The first half put the good file back as the main one, so the foreign file is written again,
    // this time with no backup to turn to.
    WriteWholeFile(Main(), foreignText);
    std::remove(Backup().c_str());
    LiveStorage_ClearStatsBuffer();
    Read(&error);
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("PLATFORM_STATSREADERROR"), std::string::npos);
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 0);
    // Both foreign files were kept aside.
    EXPECT_EQ(CorruptFiles().size(), 2u);
}

// A good decode whose block CRC does not hold: the backup is tried first.
TEST_F(LiveStatsTest, ABlockCrcMismatchFallsBackToTheBackup)
{
    WriteGood();
    const std::string good = ReadWholeFile(Backup());
    uint8_t block[LIVE_STATS_BLOCK_SIZE];
    // A copy is altered, so the statistics in memory keep their matching CRC.
    std::memcpy(block, LiveStorage_GetStatsBlock(), sizeof(block));
    block[500] ^= 1;  // the stored CRC no longer matches
    std::vector<uint8_t> image(LIVE_STATS_FILE_SIZE);
    // Encoding takes the block as it is and does not renew its CRC. The file therefore decodes,
    // and only the later check of the block can find the change.
    LiveStorage_EncodeStatsFile(image.data(), block, "", 300001);
    WriteWholeFile(Main(), std::string(image.begin(), image.end()));
    LiveStorage_ClearStatsBuffer();
    CapturedError error;
    Read(&error);
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(ReadWholeFile(Main()), good);
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 777);
}

TEST_F(LiveStatsTest, VersionMismatch)
{
    WriteGood();
    // The file written above holds version 10. With the version check off, the difference is only
    // reported and the old statistics stay in use.
    Dvar_AssignIntByName("stat_version", 11);
    LiveStorage_ClearStatsBuffer();
    std::string printed = Read();
    EXPECT_NE(printed.find("Stats had a version of 10 but we expected a version of 11\n"), std::string::npos)
        << printed;
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 777);

    // With the check on, the same file is given up for fresh statistics carrying the expected
    // version, and the message for the player is left in com_errorMessage.
    Dvar_AssignBoolByName("stats_version_check", true);
    LiveStorage_ClearStatsBuffer();
    printed = Read();
    EXPECT_NE(printed.find("No stats found"), std::string::npos) << printed;
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 0);
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_VERSION_INDEX), 11);
    EXPECT_STREQ(Dvar_LookupString("com_errorMessage"), "MENU_RESETCUSTOMCLASSES");
}

TEST_F(LiveStatsTest, WithoutAProfileNoFileIsTouched)
{
    Dvar_AssignFromString(com_playerProfile, "");
    Read();
    EXPECT_FALSE(LiveStorage_StatsObtained());
    PrintCapture quiet;
    // Zeroing must not create a file or folder either while no profile is set.
    LiveStorage_ZeroStats();
    EXPECT_FALSE(FS_OSPathExists((home_ + "/players/profiles").c_str()));
}

TEST_F(LiveStatsTest, ModFolderOwnersHaveTheirOwnFile)
{
    PrintCapture quiet;
    // The owner becomes a path below the profile folder, with its own main file and backup there.
    // The folders in between do not exist yet and are made by the write.
    Test_CaptureError([] { LiveStorage_ReadStats("mods/alpha"); });
    EXPECT_EQ(ReadWholeFile(Folder() + "mods/alpha/mpdata").size(), 12312u);
    EXPECT_EQ(ReadWholeFile(Folder() + "mods/alpha/mpdatabk0000").size(), 12312u);
    EXPECT_STREQ(LiveStorage_StatsOwner(), "mods/alpha");
}

// Profile and owner names that would reach outside the profile's folder.
TEST_F(LiveStatsTest, UnsafeProfileAndOwnerNamesAreRefused)
{
    struct Case
    {
        const char *profile, *owner;
    };
    // The names climb with "..", start at a root, or hold a backslash or colon. "a/../.." shows
    // that a climb is refused in the middle of a name as well as at its start.
    const Case cases[] = {
        {"..", ""},         {"a/../..", ""},     {"/tmp", ""},
        {"a\\b", ""},       {"c:x", ""},         {"Ranger", "../../.."},
        {"Ranger", "/abs"}, {"Ranger", "\\abs"}, {"Ranger", "mods/../.."},
    };
    for (const Case &c : cases)
    {
        Dvar_AssignFromString(com_playerProfile, c.profile);
        char mainPath[4096];
        char backupPath[4096];
        PrintCapture capture;
        EXPECT_FALSE(LiveStorage_BuildStatsPaths(c.owner, mainPath, backupPath)) << c.profile << " " << c.owner;
        EXPECT_NE(capture.Text().find("Refusing statistics path"), std::string::npos);
        // Emptied for each case, so that the check after the read speaks of this name alone.
        LiveStorage_ClearStatsBuffer();
        const std::string owner = c.owner;
        Test_CaptureError([&] { LiveStorage_ReadStats(owner.c_str()); });
        EXPECT_FALSE(LiveStorage_StatsObtained());
    }
    // Checked once after the loop: none of the refused names may have left a folder behind.
    EXPECT_FALSE(FS_OSPathExists((home_ + "/players/profiles").c_str()));
    EXPECT_FALSE(Com_IsSafeProfileName("../x"));
    EXPECT_FALSE(Com_IsSafeProfileName(""));
    EXPECT_TRUE(Com_IsSafeProfileName("Ranger"));
    PrintCapture quiet;
    EXPECT_FALSE(Com_CreateProfile("../escape"));
    // A profile name is a single folder name, so even a slash that stays inside the profiles
    // folder is refused. Owners, by contrast, may hold slashes.
    EXPECT_FALSE(Com_CreateProfile("a/b"));
}

TEST_F(LiveStatsTest, AccessorsKeepToTheBlock)
{
    // Before statistics are obtained: every read is 0, every set refused.
    PrintCapture capture;
    EXPECT_EQ(LiveStorage_GetStat(299), 0);
    LiveStorage_SetStat(10, 5);
    EXPECT_NE(capture.Text().find("Tried to set stat index 10 before we have obtained player stats\n"),
              std::string::npos);
    EXPECT_FALSE(LiveStorage_StatsDirty());
    // This setter does not wait for statistics to be obtained: the same index and value now make
    // the block dirty.
    LiveStorage_SetStatIfChanged(10, 5);
    EXPECT_TRUE(LiveStorage_StatsDirty());

    Read();
    ASSERT_TRUE(LiveStorage_StatsObtained());
    // Storing the value already there is no change and leaves the block clean.
    LiveStorage_SetStat(10, LiveStorage_GetStat(10));
    EXPECT_FALSE(LiveStorage_StatsDirty());
    // From index 2000 on, statistics are 32-bit values at byte 2004 + 4 * (index - 2000). Index
    // 2301 is at 3208, lowest byte first.
    LiveStorage_SetStat(2301, 123456);
    EXPECT_EQ(LiveStorage_GetStat(2301), 123456);
    EXPECT_TRUE(LiveStorage_StatsDirty());
    const uint8_t *block = LiveStorage_GetStatsBlock();
    EXPECT_EQ(block[2004 + 4 * 301], 0x40);  // 123456 = 0x0001E240
    EXPECT_EQ(block[2004 + 4 * 301 + 1], 0xE2);
    EXPECT_EQ(block[2004 + 4 * 301 + 2], 0x01);
    // 3497 is the last index. Wide statistics are signed, so -1 comes back as -1.
    LiveStorage_SetStat(3497, -1);
    EXPECT_EQ(LiveStorage_GetStat(3497), -1);
    // 1999 is the last byte statistic and 255 the largest value it holds. It is at byte 2003,
    // right before the first wide one.
    LiveStorage_SetStat(1999, 255);
    EXPECT_EQ(LiveStorage_GetStat(1999), 255);
    EXPECT_EQ(block[4 + 1999], 255);

    // A value too large for a byte is not cut down to fit; it raises an error that ends the
    // connection to the server.
    const CapturedError error = Test_CaptureError([] { LiveStorage_SetStat(12, 256); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_SERVERDISCONNECT);
    EXPECT_NE(error.message.find("Trying to set index 12 (which is a byte value) to invalid value 256"),
              std::string::npos)
        << error.message;

    // Indices before and past the block are refused: nothing is stored, the
    // bytes around the block stay as they were.
    LiveStorage_ClearStatsDirty();
    uint8_t before[LIVE_STATS_BLOCK_SIZE];
    std::memcpy(before, block, sizeof(before));
    // The limit is the index, not the size of the block: 3498 would be at byte 2004 + 4 * 1498 =
    // 7996, still within the 8192, and is refused all the same.
    for (int index : {-1, -5, -2000, 3498, 5000})
    {
        EXPECT_EQ(LiveStorage_GetStat(index), 0) << index;
        LiveStorage_SetStat(index, 7);
        LiveStorage_SetStatIfChanged(index, 7);
    }
    EXPECT_EQ(std::memcmp(before, block, sizeof(before)), 0);
    EXPECT_FALSE(LiveStorage_StatsDirty());
}

TEST_F(LiveStatsTest, ConsoleCommands)
{
    EXPECT_EQ(Cmd_FindCommand("statSet"), nullptr);
    struct Case
    {
        const char *line, *printed;
    };
    {
        PrintCapture capture;
        // Before any read the command answers 0, as the accessor does. This has to run ahead of
        // readStats, which fills the block.
        Cmd_ExecuteLine("statGet 299");
        EXPECT_NE(capture.Text().find("Stat 299: 0\n"), std::string::npos) << capture.Text();
    }
    {
        PrintCapture capture;
        Cmd_ExecuteLine("readStats");
        EXPECT_NE(capture.Text().find("Successfully wrote stats data\n"), std::string::npos) << capture.Text();
    }
    // These lines rely on the readStats above: index 299 now holds version 10. An index out of
    // range gets a message with the valid range in place of a value.
    const Case cases[] = {
        {"statGet 299", "Stat 299: 10\n"},
        {"statGet", "statget usage: statget <index>\n"},
        {"statGet -5", "statget: index -5 is outside 0 to 3497\n"},
        {"statGet 5000", "statget: index 5000 is outside 0 to 3497\n"},
        {"statGet 2301", "Stat 2301: 0\n"},
        {"uploadStats", ""},
    };
    for (const Case &c : cases)
    {
        PrintCapture capture;
        Cmd_ExecuteLine(c.line);
        EXPECT_NE(capture.Text().find(c.printed), std::string::npos) << c.line << ": " << capture.Text();
    }
    // uploadStats writes a changed block.
    LiveStorage_SetStat(2301, 55);
    PrintCapture capture;
    Cmd_ExecuteLine("uploadStats");
    EXPECT_NE(capture.Text().find("Successfully wrote stats data\n"), std::string::npos) << capture.Text();
    EXPECT_STREQ(Dvar_LookupString("customclass1"), "CLASS_SLOT1");
    EXPECT_STREQ(Dvar_LookupString("prestigeclass5"), "CLASS_PRESTIGE5");
}

// The statistics names table comes with a zone and may name any number: a
// table index near the int limit, or one that an offset carries past the
// block, reads 0 and stores nothing instead of overflowing the sum.
TEST_F(LiveStatsTest, NamedStatisticsKeepToTheBlockWhateverTheTableSays)
{
    Read();
    ASSERT_TRUE(LiveStorage_StatsObtained());
    const std::string install = MakeTempFolder("lstatsinstall");
    Sys_SetInstallDirectory(install.c_str());
    // Zones left by earlier tests are unloaded before the memory they are loaded into is started
    // afresh.
    DB_UnloadAllZones();
    PMem_Startup();
    ZoneTestWriter zone;
    // Two columns and four rows. Each row gives an index and a name, and the tests below pick a
    // row by its number, 0 to 3.
    zone.AddStringTable(
        "mp/playerStatsTable.csv", 2, 4,
        {"2147483647", "RANKXP", "3497", "PLEVEL", "-2147483648", "BLOB_REV_NUM", "2000", "WEBTOKEN_1"});
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "lstats_names"), zone.BuildFile()));
    Test_UseFastFile(true);
    {
        PrintCapture quiet;
        const XZoneInfo info = {"lstats_names", 8, 0};
        ASSERT_FALSE(Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); }).raised);
    }
    // 3497 is the index in row 1 and 2000 the one in row 3, so these two values show which
    // statistic a row and offset really reached.
    LiveStorage_SetStat(3497, 77);
    LiveStorage_SetStat(2000, 5);
    LiveStorage_ClearStatsDirty();
    struct Case
    {
        int name, offset, read;
    };
    // The offset is added to the row's index: 3497 - 1497 = 2000 reads 5, and 2000 + 1497 = 3497
    // reads 77. 2147483647 + 1 does not fit an int, and -2147483648 + 2147483647 is -1; both read
    // 0.
    const Case cases[] = {
        {0, 0, 0},  {0, 1, 0},          {1, 0, 77}, {1, 1, 0},     {1, -1497, 5},
        {2, -1, 0}, {2, 2147483647, 0}, {3, 0, 5},  {3, 1497, 77}, {3, 1498, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LiveStorage_GetStatByName(c.name, c.offset), c.read) << c.name << " " << c.offset;
    // Writes past the block change nothing; the last statistic takes its value.
    LiveStorage_SetStatByName(0, 9, 1);
    // Here the value comes second and the offset third. Row 1 with offset 1 means index 3498, one
    // past the end, so the 9 is dropped and 77 stays.
    LiveStorage_SetStatByName(1, 9, 1);
    LiveStorage_SetStatByName(2, 9, 0);
    EXPECT_EQ(LiveStorage_GetStat(3497), 77);
    LiveStorage_SetStatByName(1, 9, 0);
    EXPECT_EQ(LiveStorage_GetStat(3497), 9);
    // The fast file setting and the loaded zone would carry over to later tests, so both are
    // undone before the install folder is removed.
    Test_UseFastFile(false);
    DB_UnloadAllZones();
    RemoveTree(install);
}
}  // namespace
