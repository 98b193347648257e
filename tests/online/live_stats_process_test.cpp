// The real program with a player profile in a temporary home: readStats
// makes the statistics file and its backup, uploadStats writes only a changed
// block, a damaged file comes back from the backup, and without a backup it
// is set aside with the read error.
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

namespace
{
int CountCorrupt(const std::string &folder)
{
    int count = 0;
    if (DIR *dir = opendir(folder.c_str()))
    {
        while (dirent *entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name.rfind("mpdata", 0) == 0 && name.size() > 8 && name.compare(name.size() - 8, 8, ".corrupt") == 0)
                count++;
        }
        closedir(dir);
    }
    return count;
}

TEST(LiveStatsProcess, ReadAndUploadStatsInATemporaryHome)
{
    const std::string home = MakeTempFolder("lstatsproc");
    ASSERT_TRUE(TestFs_WriteMinimalBase(home));
    WriteWholeFile(home + "/players/profiles/active.txt", "Ranger\n");
    WriteWholeFile(home + "/players/profiles/Ranger/config_mp.cfg", "\n");
    const std::string folder = home + "/players/profiles/Ranger/";
    {
        ServerProcess server({"+set", "fs_homepath", home}, home);
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();

        server.Send("statGet 299\n");
        ASSERT_TRUE(server.WaitForStderr("Stat 299: 0\n")) << server.Stderr();
        server.Send("readStats\nstatGet 299\n");
        ASSERT_TRUE(server.WaitForStderr("Stat 299: 10\n")) << server.Stderr();
        EXPECT_NE(server.Stderr().find("Successfully wrote stats data\n"), std::string::npos) << server.Stderr();
        EXPECT_NE(server.Stderr().find("Successfully wrote backup stats data\n"), std::string::npos);
        const std::string written = ReadWholeFile(folder + "mpdata");
        ASSERT_EQ(written.size(), 12312u);
        EXPECT_EQ(written.substr(0, 4), "zqm0");
        EXPECT_EQ(ReadWholeFile(folder + "mpdatabk0000"), written);

        // Nothing changed: uploadStats leaves the file as it is.
        server.Send("uploadStats\nstatGet 3000\n");
        ASSERT_TRUE(server.WaitForStderr("Stat 3000: 9\n")) << server.Stderr();
        EXPECT_EQ(ReadWholeFile(folder + "mpdata"), written);

        // A flipped byte: the backup takes the file's place.
        std::string damaged = written;
        damaged[6000] ^= 0x10;
        WriteWholeFile(folder + "mpdata", damaged);
        server.Send("readStats\nstatGet 3100\n");
        ASSERT_TRUE(server.WaitForStderr("Stat 3100: 1\n")) << server.Stderr();
        EXPECT_EQ(ReadWholeFile(folder + "mpdata"), written);
        EXPECT_EQ(ReadWholeFile(folder + "mpdatabk0000"), written);
        EXPECT_EQ(CountCorrupt(folder), 1);
        EXPECT_EQ(server.Stderr().find("PLATFORM_STATSREADERROR"), std::string::npos) << server.Stderr();

        // The same without a backup: set aside, fresh statistics, read error.
        std::remove((folder + "mpdatabk0000").c_str());
        WriteWholeFile(folder + "mpdata", damaged);
        server.Send("readStats\n");
        ASSERT_TRUE(server.WaitForStderr("PLATFORM_STATSREADERROR")) << server.Stderr();
        server.Send("statGet 299\nstatGet 2301\n");
        ASSERT_TRUE(server.WaitForStderr("Stat 2301: 0\n")) << server.Stderr();
        EXPECT_EQ(CountCorrupt(folder), 2);
        EXPECT_EQ(ReadWholeFile(folder + "mpdata").size(), 12312u);
        EXPECT_EQ(ReadWholeFile(folder + "mpdatabk0000").size(), 12312u);

        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
    }
    RemoveTree(home);
}
}  // namespace
