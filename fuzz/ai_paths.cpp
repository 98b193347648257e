// The path network's stored data, then one search over what was loaded.
// The first byte of an input says which road the data comes by:
//   even  the stored paths of a map (the lump a map start reads once its
//         path nodes have spawned): bits 1 to 4 of the byte give the number
//         of nodes the map's entities made (1 to 16, on a square grid 64
//         units apart); two bytes for each node follow, then the lump.  The
//         first is the node's kind (its low five bits, modulo the number of
//         kinds: path, cover, concealment, negotiation, turret, guard and
//         the rest), bit 5 marks its angles as set and bits 6 and 7 give
//         them in quarter turns; the second names it (low four bits) and
//         the node it targets (high four bits), names 1 to 15 being "n1" to
//         "n15" and 0 none, so that the friendly chains the map start builds
//         from targets before it reads the lump, and the negotiation links
//         the lump reader marks, come from the input;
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
#include "script/script.h"
#include "tests/support/fs_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <algorithm>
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

// The script string of node name 1 to 15, 0 for none.
uint16_t NodeName(int number)
{
    if (!number)
        return 0;
    const std::string text = "n" + std::to_string(number);
    ScriptString name = Scr_FindString(text.c_str(), 0);
    if (!name)
        name = Scr_InternString(text.c_str(), 0, 0);
    return static_cast<uint16_t>(name);
}

// The nodes a map's entities would have spawned, two bytes of kinds and
// names each (zero where the bytes run out).
void SpawnNodes(int count, const uint8_t *kinds, size_t length)
{
    TestNodes_Reset(fuzz_nodes, fuzz_summaries);
    for (int i = 0; i < count; i++)
    {
        const size_t at = 2 * static_cast<size_t>(i);
        const uint8_t kind = at < length ? kinds[at] : 0;
        const uint8_t names = at + 1 < length ? kinds[at + 1] : 0;
        pathnode &node = fuzz_nodes[i];
        node.type = (kind & 31) % NODE_NUMTYPES;
        if (kind & 32)
        {
            node.spawnflags |= PNF_ANGLESVALID;
            node.angles = 90.0f * static_cast<float>(kind >> 6);
        }
        node.targetname = NodeName(names & 15);
        node.target = NodeName(names >> 4);
        node.origin[0] = fuzz_summaries[i].origin[0] = 64.0f * static_cast<float>(i % 4);
        node.origin[1] = fuzz_summaries[i].origin[1] = 64.0f * static_cast<float>(i / 4);
        node.overlapNodes[0] = node.overlapNodes[1] = -1;
        fuzz_summaries[i].typeBits = 1u << node.type;
    }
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
        const int count = 1 + ((data[0] >> 1) & 15);
        const size_t kinds = std::min(size - 1, 2 * static_cast<size_t>(count));
        SpawnNodes(count, data + 1, kinds);
        raised = Fuzz_RunTrapped([&] {
            Path_BuildChains();
            Path_ReadLump(data + 1 + kinds, static_cast<uint32_t>(size - 1 - kinds));
            Search();
        });
        Forget();
    }
    if (raised >= 0 && raised != ERR_DROP)
        Fuzz_Finding("path data raised an error of level %d, not a drop", raised);
    Hunk_ClearAll();
}

// An input of the map road: the nodes of the kinds and names given (two
// bytes a node), linked as given, every node seeing the others, saved as a
// map's paths are.
std::string MapSeed(const std::string &kinds, const std::vector<std::vector<std::pair<int, float>>> &links)
{
    const int nodes = static_cast<int>(kinds.size() / 2);
    SpawnNodes(nodes, reinterpret_cast<const uint8_t *>(kinds.data()), kinds.size());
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
    return std::string(1, static_cast<char>((nodes - 1) << 1)) + kinds +
           std::string(reinterpret_cast<const char *>(lump.get()), length);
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
    // Path nodes, nodes 2 and 3 a negotiation pair (2 targets "n1", which
    // names 3).
    const std::string negotiation("\1\0\1\0\20\20\21\1", 8);
    // Cover and concealment nodes facing each way, in one friendly chain
    // 0 -> 1 -> ... -> 7, and a guard and a turret node.
    std::string cover;
    const int coverKinds[8] = {NODE_COVER_STAND,     NODE_COVER_RIGHT,  NODE_COVER_LEFT,        NODE_COVER_WIDE_RIGHT,
                               NODE_COVER_WIDE_LEFT, NODE_COVER_CROUCH, NODE_CONCEALMENT_STAND, NODE_TURRET};
    for (int i = 0; i < 8; i++)
    {
        cover += static_cast<char>(coverKinds[i] | 32 | (i % 4) << 6);
        cover += static_cast<char>((i + 1) | (i < 7 ? (i + 2) << 4 : 0));
    }
    return {
        MapSeed(negotiation, row),
        MapSeed(cover, grid),
        MapSeed(std::string("\1\0", 2), {{}}),
        MapSeed(std::string("\23\0\2\1\22\0\2\0", 8), row),
        ZoneSeed({a, b, c}, 1, 2),
        ZoneSeed({a, b}, 1, 0),
    };
}
}  // namespace

FUZZ_TARGET(ai_paths, Run, Seeds);
