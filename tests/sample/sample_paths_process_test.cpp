// The path-building run on the sample arena: with g_connectpaths 2 and the
// map read from its BSP file, the server links the arena's path nodes when a
// player takes client slot 0, writes them into lump 40 of a loose copy of the
// map file and exits with status 0; a second start reads the links back.
#include "tests/sample/sample_install.h"
#include "tests/support/server_process.h"
#include "tests/support/test_client.h"

#include "filesystem/filesystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
uint32_t U32(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

uint16_t U16(const std::string &bytes, size_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

// Lump 40 of a BSP file with a lump directory ("ZBSP", version, count, then
// {id, length} pairs and the lumps, each padded to 4 bytes); empty when absent.
std::string PathLump(const std::string &file)
{
    if (file.size() < 12 || file.compare(0, 4, "ZBSP") != 0)
        return std::string();
    const uint32_t count = U32(file, 8);
    size_t offset = 12 + 8 * size_t(count);
    for (uint32_t i = 0; i < count; i++)
    {
        const uint32_t id = U32(file, 12 + 8 * i);
        const uint32_t length = U32(file, 16 + 8 * i);
        if (id == 40)
            return offset + length <= file.size() ? file.substr(offset, length) : std::string();
        offset += (length + 3) & ~3u;
    }
    return std::string();
}

// The copy of the arena's map below the folder that holds stored paths.
std::string FindWrittenMap(const std::string &root)
{
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
    {
        if (entry.is_regular_file() && entry.path().filename() == "mp_sample.mapbsp" &&
            !PathLump(ReadWholeFile(entry.path().string())).empty())
            return entry.path().string();
    }
    return std::string();
}

class SamplePaths : public SampleInstallTest
{
protected:
    SamplePaths() : SampleInstallTest("samplepaths") {}

    // Copies the arena's BSP file out of the archive into the mod folder, as a
    // loose file the path-building run may rewrite.
    void CopyMapIntoMod()
    {
        void *buffer = nullptr;
        const int length = FS_ReadFile("maps/mp/mp_sample.mapbsp", &buffer);
        ASSERT_GT(length, 0);
        const std::string bytes(static_cast<const char *>(buffer), static_cast<size_t>(length));
        FS_FreeFileBuffer(buffer);
        ASSERT_TRUE(PathLump(bytes).empty()) << "the sample's map already holds paths";
        std::filesystem::create_directories(install + "/mods/paths/maps/mp");
        WriteWholeFile(install + "/mods/paths/maps/mp/mp_sample.mapbsp", bytes);
    }

    std::vector<std::string> Arguments(const std::string &port, const char *connect)
    {
        return {"+set",        "fs_basepath", install,     "+set",     "fs_game", "mods/paths", "+set",
                "useFastFile", "0",           "+set",      "net_port", port,      "+set",       "g_connectpaths",
                connect,       "+set",        "developer", "1",        "+map",    "mp_sample"};
    }
};

TEST_F(SamplePaths, ABuildRunLinksTheArenasNodesSavesThemAndASecondStartReadsThem)
{
    CopyMapIntoMod();
    std::string written;
    {
        const std::string port = TestProcess_FreeUdpPort();
        ServerProcess server(Arguments(port, "2"), install);
        ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 20000)) << server.Stderr();
        const int opened = ServerProcess_OpenedPort(server.Stderr());
        ASSERT_GT(opened, 0) << server.Stderr();
        TestClient client(static_cast<uint16_t>(opened));
        ASSERT_TRUE(client.GetChallenge());
        std::string reply;
        client.Connect({{"name", "Builder"}}, &reply, 2000);
        EXPECT_EQ(server.Wait(30000), 0) << server.Stderr() << server.Stdout();
        const std::string printed = server.Stdout() + server.Stderr();
        EXPECT_NE(printed.find("Connecting paths...\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("Building node vis done.\n"), std::string::npos);
        EXPECT_NE(printed.find("Saving paths done.\n"), std::string::npos);
        // Both nodes by the ledge are reported, each at its spot on its floor.
        EXPECT_NE(printed.find("ERROR: Pathnode (Path) at (0 320 64"), std::string::npos) << printed;
        EXPECT_NE(printed.find("ERROR: Pathnode (Path) at (0 150 0"), std::string::npos) << printed;
        written = FindWrittenMap(install);
    }
    ASSERT_FALSE(written.empty());
    const std::string lump = PathLump(ReadWholeFile(written));
    ASSERT_GE(lump.size(), 6u);
    EXPECT_EQ(U32(lump, 0), 8u);
    ASSERT_EQ(U16(lump, 4), 6);
    // Every node of the open ground reaches the other three: 150, 90 and
    // 174.9 units away on flat floor.  The node above the ledge does not
    // step 64 units down to the one below it (a drop of more than 32), and
    // the one below walks into the upper floor's wall.
    size_t at = 6;
    for (int node = 0; node < 6; node++)
    {
        ASSERT_LE(at + 2, lump.size());
        const uint16_t links = U16(lump, at);
        EXPECT_EQ(links, node < 4 ? 3 : 0) << "node " << node;
        std::vector<int> targets;
        for (uint16_t k = 0; k < links; k++)
        {
            targets.push_back(U16(lump, at + 2 + 6 * k));
            float dist = 0.0f;
            std::memcpy(&dist, lump.data() + at + 4 + 6 * k, 4);
            EXPECT_GT(dist, 89.0f);
            EXPECT_LT(dist, 176.0f);
        }
        for (int target : targets)
            EXPECT_NE(target, node);
        at += 2 + 6 * size_t(links);
    }
    // Six nodes have (6 x 5 + 7) / 8 = 4 visibility bytes: runs follow.
    EXPECT_GT(lump.size(), at);

    // The second start reads the stored links: no mismatch, no corrupt data,
    // and the match runs.
    const std::string port = TestProcess_FreeUdpPort();
    ServerProcess again(Arguments(port, "0"), install);
    ASSERT_TRUE(again.WaitForStderr("-----------------------------------\n", 20000)) << again.Stderr();
    const std::string printed = again.Stdout() + again.Stderr();
    EXPECT_EQ(printed.find("Path node count mismatch"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Path data in bsp file is corrupt"), std::string::npos) << printed;
    again.Send("quit\n");
    again.Wait(10000);
}
}  // namespace

namespace
{
// The arena's zones carry a game map without nodes: its node blocks make no
// script nodes and the start says nothing about them.
TEST_F(SamplePaths, AZoneMapWithoutNodesStartsWithoutAWordAboutItsNodeBlocks)
{
    const std::string port = TestProcess_FreeUdpPort();
    ServerProcess server({"+set", "fs_basepath", install, "+set", "useFastFile", "1", "+set", "net_port", port, "+set",
                          "developer", "1", "+map", "mp_sample"},
                         install);
    ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 20000)) << server.Stderr();
    const std::string printed = server.Stdout() + server.Stderr();
    EXPECT_EQ(printed.find("path data"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("PATH_MAX_NODES"), std::string::npos) << printed;
    server.Send("quit\n");
    server.Wait(10000);
}
}  // namespace
