// Collision benchmark: 100,000 random rays and moving boxes traced through a
// generated map of 3,000 axial brushes with CM_TraceBox, beside the same
// scene traced by Bullet 3 (box sweeps and rays against the brushes as
// convex hulls), measured in the same run by a peer program of its own.
//
// The peer needs the Debian package libbullet-dev (apt-get install
// libbullet-dev); without it this benchmark reports only its own figure.
#include "bench/collision_scene.h"
#include "bench/bench_util.h"
#include "bench/world_bench.h"
#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "script/script.h"
#include "tools/writers/bsp_writer.h"
#include "tools/writers/zip_writer.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int PASSES = 5;

bool Bench_RunPeer(double *seconds, int *hits)
{
#ifdef BULLET_PEER_PATH
    FILE *pipe = popen(BULLET_PEER_PATH " 5", "r");
    if (!pipe)
        return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    return read && std::sscanf(line, "bullet %lf %d", seconds, hits) == 2;
#else
    (void)seconds;
    (void)hits;
    return false;
#endif
}
}  // namespace

int main()
{
    WorldBench_StartCore();
    const std::string root = WorldBench_StartFileSystem("cmbench");
    Hunk_CreateMain();

    std::vector<SceneBrush> brushes;
    std::vector<SceneQuery> queries;
    Scene_Generate(brushes, queries);
    TestBspMap map;
    map.materials = {{"stone", 0, 1}};
    for (const SceneBrush &b : brushes)
        map.brushes.push_back({{b.mins[0], b.mins[1], b.mins[2]}, {b.maxs[0], b.maxs[1], b.maxs[2]}, 0, {}, 0});
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    const std::string path = "maps/mp/bench.mapbsp";
    TestBsp_WriteFile(root + "/home/mods/bench/" + path, TestBsp_BuildFile(map));

    const auto loadBegin = std::chrono::steady_clock::now();
    Com_ReadBspFile(path.c_str());
    int32_t checksum = 0;
    CM_LoadMap(path.c_str(), &checksum);
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadBegin).count();

    std::vector<double> times;
    int hits = 0;
    for (int pass = 0; pass < PASSES; ++pass)
    {
        hits = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (const SceneQuery &q : queries)
        {
            const float mins[3] = {-q.half[0], -q.half[1], -q.half[2]};
            TraceResult result;
            CM_TraceBox(&result, q.start, q.end, mins, q.half, 0, 1);
            hits += (result.fraction < 1.0f || result.startSolid) ? 1 : 0;
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    const double ours = Bench_Median(times);
    std::printf("collision: %d brushes loaded in %.3f s; %d traces (rays and boxes), %d hit\n", SCENE_BRUSH_COUNT,
                loadSeconds, SCENE_QUERY_COUNT, hits);
    std::printf("collision: CM_TraceBox  %.0f traces/s (median of %d passes: %.4f s)\n", SCENE_QUERY_COUNT / ours,
                PASSES, ours);
    double peer = 0.0;
    int peerHits = 0;
    if (Bench_RunPeer(&peer, &peerHits))
    {
        std::printf("collision: Bullet 3     %.0f traces/s (median of %d passes: %.4f s), %d hit\n",
                    SCENE_QUERY_COUNT / peer, PASSES, peer, peerHits);
        std::printf("collision: ratio of medians CM_TraceBox / Bullet = %.3f (below 1 is faster)\n", ours / peer);
    }
    else
        std::printf("collision: Bullet peer not available (apt-get install libbullet-dev)\n");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
