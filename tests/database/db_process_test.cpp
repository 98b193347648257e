// The real program with zones in use: the start-up zones load and quitting
// unloads them; a damaged start-up zone stops the start-up.
#include "tests/support/fs_install.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"

#include <gtest/gtest.h>

namespace
{
// The check is an EXPECT because gtest's ASSERT macros can't be used in a function that returns a
// value. An empty path therefore fails the test but is still handed back to the caller.
std::string MakeZoneInstallation()
{
    const std::string home = ZoneTest_MakeInstallation("dbproc");
    EXPECT_FALSE(home.empty());
    return home;
}
}  // namespace

TEST(ZoneProcess, StartUpLoadsTheCommonZonesAndQuitUnloadsThem)
{
    const std::string home = MakeZoneInstallation();
    {
        // The braces end the server object's life before RemoveTree deletes the home directory it
        // was started with.
        ServerProcess server({"+set", "useFastFile", "1"}, home);
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
        const std::string &err = server.Stderr();
        EXPECT_NE(err.find("Loading fastfile code_post_gfx_mp\n"), std::string::npos);
        EXPECT_NE(err.find("Loading fastfile 'patch_mp'\n"), std::string::npos);
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
        // The output is fetched again after Wait, so it covers what the server wrote while
        // quitting. A smaller offset means the line was printed earlier: patch_mp goes before
        // code_post_gfx_mp.
        const size_t patch = server.Stderr().find("Unloaded fastfile patch_mp\n");
        const size_t code = server.Stderr().find("Unloaded fastfile code_post_gfx_mp\n");
        EXPECT_NE(patch, std::string::npos) << server.Stderr();
        EXPECT_LT(patch, code);
    }
    RemoveTree(home);
}

TEST(ZoneProcess, DamagedStartUpZoneStopsTheStartUp)
{
    const std::string home = MakeZoneInstallation();
    const std::string path = ZoneTest_ZonePath(home, "common_mp");
    // The damaged bytes are made from the valid zone and written over it before the server starts.
    ASSERT_TRUE(ZoneTest_WriteFile(path, ZoneTest_Damage(ReadWholeFile(path), ZoneTestDamage::OutOfDate)));
    {
        ServerProcess server({"+set", "useFastFile", "1"}, home);
        // No quit is sent here: the process has to end by itself, with exit code 1.
        EXPECT_EQ(server.Wait(), 1);
        EXPECT_NE(server.Stderr().find("Fastfile for zone 'common_mp' is out of date (version 386, expecting 387)"),
                  std::string::npos)
            << server.Stderr();
    }
    RemoveTree(home);
}
