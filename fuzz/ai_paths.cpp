// The path network's stored data, then one search over what was loaded.
// The first byte of an input says which road the data comes by:
//   even  the stored paths of a map (the lump a map start reads once its
//         path nodes have spawned): bits 1 to 4 of the byte give the number
//         of nodes the map's entities made (1 to 16, on a square grid 64
//         units apart, nodes 2 and 3 a negotiation pair), the rest is the
//         lump;
//   odd   a zone's game map, whose finished network the map start takes as
//         it is: the rest is the zone's inflated image (as the zone target
//         has it), written as a zone and loaded.
// Once loaded, the network is readied as a level's first frame readies it
// and searched from its first node to its last, and from its last back.
#include "ai/ai_local.h"
#include "tests/ai/ai_node_line.h"
#include "database/database.h"
#include "fuzz/fuzz.h"
#include "fuzz/game_harness.h"
#include "tests/support/fs_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
std::string fuzz_install;
std::vector<pathnode> fuzz_nodes;
std::vector<PathNodeSummary> fuzz_summaries;

void Prepare()
{
    if (!fuzz_install.empty())
        return;
    Fuzz_InitCore();
    TestFs_StartWithFreshHome("fuzzpathhome");
    Dvar_AssignStringByName("fs_game", "");
    fuzz_install = Fuzz_StartZoneInstall("fuzzpathinstall");
}

// The nodes a map's entities would have spawned.
void SpawnNodes(int count)
{
    TestNodes_Reset(fuzz_nodes, fuzz_summaries);
    for (int i = 0; i < count; i++)
    {
        pathnode &node = fuzz_nodes[i];
        node.type = i == 2 ? NODE_NEGOTIATION_BEGIN : i == 3 ? NODE_NEGOTIATION_END : NODE_PATHNODE;
        node.origin[0] = fuzz_summaries[i].origin[0] = 64.0f * static_cast<float>(i % 4);
        node.origin[1] = fuzz_summaries[i].origin[1] = 64.0f * static_cast<float>(i / 4);
        node.overlapNodes[0] = node.overlapNodes[1] = -1;
        fuzz_summaries[i].typeBits = 1u << node.type;
    }
    fuzz_nodes[2].target = fuzz_nodes[3].targetname = 7;
    g_pathData.nodeCount = static_cast<uint32_t>(count);
    g_scriptNodeCount = static_cast<uint32_t>(count);
}

void Search()
{
    if (!g_pathData.nodeCount || !g_pathData.nodes)
        return;
    Path_PreSpawnInit();
    pathnode *first = &g_pathData.nodes[0];
    pathnode *last = &g_pathData.nodes[g_pathData.nodeCount - 1];
    Path_FindPath(1, first, last, nullptr, false);
    Path_FindPath(2, last, first, last->origin, true);
}

void Forget()
{
    g_pathData = PathData{};
    g_scriptNodeCount = 0;
    Path_ForgetNetwork();
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    FuzzGameLevel_StartNowAndThen();
    Path_ResetDisconnectPool();
    level.time = 10000;
    int raised;
    if (data[0] & 1)
    {
        const std::string file = ZoneTest_FileFromImage(std::vector<uint8_t>(data + 1, data + size));
        const std::string path = ZoneTest_ZonePath(fuzz_install, "fuzz_paths");
        if (!ZoneTest_WriteFile(path, file))
            Fuzz_Finding("cannot write %s", path.c_str());
        Fuzz_UseFastFile(true);
        raised = Fuzz_RunTrapped([] {
            const XZoneInfo zone = {"fuzz_paths", 8, 0};
            DB_LoadZoneList(&zone, 1, 0);
            DB_ForEachXAsset(
                ASSET_TYPE_GAME_MAP_MP,
                [](XAssetHeader header, void *) {
                    if (header.gameWorld)
                        g_pathData = header.gameWorld->pathData;
                },
                nullptr, false);
            Search();
        });
        Forget();
        Fuzz_RunTrapped([] { DB_UnloadAllZones(); });
        Fuzz_UseFastFile(false);
    }
    else
    {
        SpawnNodes(1 + ((data[0] >> 1) & 15));
        raised = Fuzz_RunTrapped([&] {
            Path_ReadLump(data + 1, static_cast<uint32_t>(size - 1));
            Search();
        });
        Forget();
    }
    if (raised >= 0 && raised != ERR_DROP)
        Fuzz_Finding("path data raised an error of level %d, not a drop", raised);
    Hunk_ClearAll();
}

// The lump a map's paths were saved as: the nodes spawned, linked as given,
// every node seeing the others.
std::string Lump(int nodes, const std::vector<std::vector<std::pair<int, float>>> &links)
{
    SpawnNodes(nodes);
    std::vector<PathLink> all;
    for (int i = 0; i < nodes; i++)
    {
        for (const auto &[to, dist] : links[i])
        {
            PathLink link{};
            link.nodeNum = static_cast<uint16_t>(to);
            link.dist = dist;
            all.push_back(link);
            fuzz_nodes[i].totalLinkCount++;
        }
    }
    std::vector<uint8_t> vis(Path_VisBytes(nodes) + 1, 0xff);
    Path_InstallNetwork(all.data(), static_cast<uint32_t>(all.size()), vis.data(), Path_VisBytes(nodes));
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> lump(Path_BuildLump(&length));
    Forget();
    Hunk_ClearAll();
    return std::string(reinterpret_cast<const char *>(lump.get()), length);
}

std::string ZoneSeed(const std::vector<ZoneTestPathNode> &nodes, int visBytes, int treeDepth)
{
    ZoneTestWriter zone;
    for (const char *text : {"", "tag_origin", "guard_post", "door"})
        zone.AddScriptString(text);
    ZoneTestGameMap game;
    game.name = "maps/mp/mp_test.mapbsp";
    game.nodes = nodes;
    game.visBytes = visBytes;
    game.treeDepth = treeDepth;
    zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(game));
    const std::vector<uint8_t> image = zone.BuildImage();
    std::string seed(1, '\1');
    seed.append(image.begin(), image.end());
    return seed;
}

std::vector<std::string> Seeds()
{
    // The network is installed in hunk memory, as at a map start.
    Fuzz_InitCore();
    if (!com_hunk.base)
        Hunk_CreateMain();
    // Four nodes in a row linked both ways; 2 -> 3 is the negotiation link.
    const std::vector<std::vector<std::pair<int, float>>> row = {
        {{1, 64.0f}}, {{0, 64.0f}, {2, 64.0f}}, {{1, 64.0f}, {3, 64.0f}}, {{2, 64.0f}}};
    // Eight nodes of two rows, each linked to its neighbours across and down.
    std::vector<std::vector<std::pair<int, float>>> grid(8);
    for (int i = 0; i < 8; i++)
    {
        if (i % 4 < 3)
        {
            grid[i].push_back({i + 1, 64.0f});
            grid[i + 1].push_back({i, 64.0f});
        }
        if (i < 4)
        {
            grid[i].push_back({i + 4, 64.0f});
            grid[i + 4].push_back({i, 64.0f});
        }
    }
    ZoneTestPathNode a, b, c;
    a.targetname = 2;
    a.links = {{64.0f, 1}};
    b.links = {{64.0f, 0}, {90.5f, 2}};
    b.origin[0] = 64.0f;
    c.type = 19;
    c.target = 2;
    c.links = {{90.5f, 1}};
    c.origin[1] = 64.0f;
    return {
        std::string(1, static_cast<char>(3 << 1)) + Lump(4, row),
        std::string(1, static_cast<char>(7 << 1)) + Lump(8, grid),
        std::string(1, static_cast<char>(0 << 1)) + Lump(1, {{}}),
        ZoneSeed({a, b, c}, 1, 2),
        ZoneSeed({a, b}, 1, 0),
    };
}
}  // namespace

FUZZ_TARGET(ai_paths, Run, Seeds);
