// The real program started on maps whose path data or collision trees are
// hostile: each map start ends with its drop error, and the server goes on
// answering, starts the next map and quits cleanly.
#include "tools/writers/bsp_writer.h"
#include "tests/support/collision_maps.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string Text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The box room with two path nodes on its floor and lump 40 holding node
// 0's one link (to target, of dist) and the visibility of two nodes.
std::string RoomWithStoredLink(uint16_t target, float dist)
{
    TestBspMap map = TestBsp_BoxRoom();
    map.entities += "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"0 0 16\"\n}\n"
                    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"100 0 16\"\n}\n";
    std::vector<BspLumpData> lumps = TestBsp_BuildLumps(map);
    Bytes paths = {8, 0, 0, 0, 2, 0, 1, 0, static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8)};
    uint8_t bits[4];
    std::memcpy(bits, &dist, 4);
    paths.insert(paths.end(), bits, bits + 4);
    // Node 1 has no links; one visibility byte, as a literal run.
    paths.insert(paths.end(), {0, 0, 0xFE, 0x00});
    lumps.push_back({40, paths});
    return Text(TestBsp_Write(31, lumps));
}

// The ramp room whose terrain is a chain of count box trees, both leafs
// naming every one of them as a root.
std::string RampRoomNamingEveryTreeAsARoot(int count)
{
    std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_RampRoom());
    Bytes *trees = nullptr, *leafs = nullptr;
    for (BspLumpData &lump : lumps)
    {
        if (lump.id == 36)
            trees = &lump.data;
        if (lump.id == 28)
            leafs = &lump.data;
    }
    if (!trees || !leafs || trees->size() != 32 || leafs->size() != 48)
        return std::string();
    const Bytes terrainNode = *trees;
    trees->clear();
    for (int i = 0; i < count; ++i)
    {
        Bytes record = terrainNode;
        const uint16_t childCount = i + 1 < count ? 1 : 0;
        const uint32_t next = i + 1 < count ? uint32_t(i + 1) : 0;
        std::memcpy(&record[26], &childCount, 2);
        std::memcpy(&record[28], &next, 4);
        trees->insert(trees->end(), record.begin(), record.end());
    }
    for (int leaf = 0; leaf < 2; ++leaf)
        std::memcpy(&(*leafs)[size_t(24 * leaf + 8)], &count, 4);
    return Text(TestBsp_Write(31, lumps));
}

}  // namespace

TEST(HostileMapProcessTest, HostileMapsEndWithTheirDropErrorAndTheNextMapStarts)
{
    const struct
    {
        const char *map;
        std::string file;
        const char *error;
    } cases[] = {
        // The search once crashed on this link as soon as it expanded node 0.
        {"mp_selflink", RoomWithStoredLink(0, -5.0f),
         "Path data in bsp file is corrupt (link of a node to itself). Recompile the map to fix."},
        {"mp_nanlink", RoomWithStoredLink(1, std::nanf("")),
         "Path data in bsp file is corrupt (link distance out of range). Recompile the map to fix."},
        {"mp_inflink", RoomWithStoredLink(1, INFINITY),
         "Path data in bsp file is corrupt (link distance out of range). Recompile the map to fix."},
        // Walked 1,024 times per trace through a leaf, with 1,024 roots.
        {"mp_treeroots", RampRoomNamingEveryTreeAsARoot(1024),
         "CMod_LoadLeafs: leaf 0 names a child of another tree as a root"},
    };
    std::vector<ZipTestMember> members = {
        {"maps/mp/mp_next.mapbsp", TestBsp_BoxRoomFileText()},
        {"maps/mp/mp_next.gsc", "main()\n{\n    println(\"the next map runs its script\");\n}\n"},
        {"maps/mp/gametypes/tdm.gsc", "main()\n{\n}\n"},
    };
    for (const auto &c : cases)
    {
        ASSERT_FALSE(c.file.empty()) << c.map;
        members.push_back({std::string("maps/mp/") + c.map + ".mapbsp", c.file});
    }
    const std::string base = MakeTempFolder("hostilemapbase");
    const std::string home = MakeTempFolder("hostilemaphome");
    ASSERT_TRUE(TestGame_WriteMapBase(base, members));
    const std::string port = TestProcess_FreeUdpPort();
    ServerProcess server({"+set", "fs_basepath", base, "+set", "dedicated",        "1", "+set", "net_port",   port,
                          "+set", "developer",   "1",  "+set", "developer_script", "1", "+set", "g_gametype", "tdm",
                          "+set", "useFastFile", "0",  "+set", "g_connectpaths",   "0"},
                         home);
    const std::string started = "the next map runs its script\n";
    int attempt = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.map);
        attempt++;
        const int errorsBefore = TestProcess_Occurrences(server.Stderr(), c.error);
        server.Send(std::string("map ") + c.map + "\n");
        ASSERT_TRUE(server.WaitForStderrCount(c.error, errorsBefore + 1)) << server.Stderr();
        server.Send("map mp_next\n");
        ASSERT_TRUE(server.WaitForStderrCount(started, attempt)) << server.Stderr();
    }
    server.Send("cmdlist\n");
    EXPECT_TRUE(server.WaitForStderr(" commands\n", 20000)) << server.Stderr();
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();
    RemoveTree(base);
    RemoveTree(home);
}
