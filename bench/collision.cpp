// Collision benchmark: 100,000 rays and moving boxes traced with CM_TraceBox
// through a generated map of 3,000 axial brushes over a terrain of 8,192
// triangles, beside the same scene and queries in Bullet 3 (a peer program
// of its own, bench/peers/collision_bullet.cpp) with the shapes the engine
// traces: boxes square in plan against the brushes, vertical capsules
// against the terrain, rays against both.
//
// First every query's result is compared between the two (start-solid
// alike; end points within SCENE_DISTANCE_TOLERANCE along the move; hit
// normals within SCENE_NORMAL_COSINE) and the mismatches are counted.
// Then passes over all queries alternate between the engine and the peer,
// each timed by its own thread CPU clock on the same processor, and the
// figure is the ratio of the medians.
//
// The peer needs the Debian package libbullet-dev (apt-get install
// libbullet-dev); without it this benchmark reports only its own figure.
#include "bench/bench_peer.h"
#include "bench/bench_util.h"
#include "bench/collision_scene.h"
#include "bench/world_bench.h"
#include "collision/collision.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int SAMPLES = 7;
constexpr int TERRAIN_PIECE = 128;  // triangles a partition (at most 255)

// The Bullet peer: it says "ready" once its scene is built, and answers each
// "run" with its CPU seconds and hit count.
bool BulletPeer_Start(BenchPeer *peer, const char *program, const std::string &resultsPath)
{
    char line[64] = {};
    return BenchPeer_Start(peer, {program, resultsPath}) && std::fgets(line, sizeof(line), peer->replies) &&
           std::string(line) == "ready\n";
}

bool BulletPeer_Run(BenchPeer *peer, double *seconds, int *hits)
{
    char line[128] = {};
    return BenchPeer_Request(peer, "run") && std::fgets(line, sizeof(line), peer->replies) &&
           std::sscanf(line, "%lf %d", seconds, hits) == 2;
}

void BuildMap(const std::string &root, const std::string &path, const std::vector<SceneBrush> &brushes,
              const std::vector<float> &triangles)
{
    TestBspMap map;
    map.materials = {{"stone", 0, 1}};
    for (const SceneBrush &b : brushes)
        map.brushes.push_back({{b.mins[0], b.mins[1], b.mins[2]}, {b.maxs[0], b.maxs[1], b.maxs[2]}, 0, {}, 0});
    const size_t triangleCount = triangles.size() / 9;
    for (size_t first = 0; first < triangleCount; first += TERRAIN_PIECE)
    {
        TestBspTerrain terrain;
        terrain.material = 0;
        for (size_t t = first; t < std::min(triangleCount, first + TERRAIN_PIECE); t++)
        {
            const float *c = &triangles[t * 9];
            terrain.triangles.push_back({{{c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}}, 0});
        }
        map.terrain.push_back(terrain);
    }
    map.lights.push_back({0, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    map.lights.push_back({1, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    TestBsp_WriteFile(root + "/home/mods/bench/" + path, TestBsp_BuildFile(map));
}

SceneResult EngineQuery(const SceneQuery &q)
{
    const float mins[3] = {-q.half[0], -q.half[1], -q.half[2]};
    TraceResult trace;
    CM_TraceBox(&trace, q.start, q.end, mins, q.half, 0, 1);
    return {trace.fraction, {trace.normal[0], trace.normal[1], trace.normal[2]}, trace.startSolid ? 1.0f : 0.0f};
}

int EnginePass(const std::vector<SceneQuery> &queries)
{
    int hits = 0;
    for (const SceneQuery &q : queries)
    {
        const SceneResult r = EngineQuery(q);
        hits += (r.fraction < 1.0f || r.startSolid != 0.0f) ? 1 : 0;
    }
    return hits;
}

const char *KindName(const SceneQuery &q, int index)
{
    if (q.half[0] == 0.0f)
        return "ray";
    return index % 3 == 2 ? "box over the terrain" : "box";
}

// Counts the queries whose results differ, by kind of query and by what
// differs, and shows the first few.
void CompareResults(const std::vector<SceneQuery> &queries, const std::vector<SceneResult> &ours,
                    const std::vector<SceneResult> &peers)
{
    int byKind[3] = {};
    int solidDiffers = 0, endDiffers = 0, normalDiffers = 0;
    int startSolid[2] = {};
    int shown = 0;
    for (size_t i = 0; i < queries.size(); i++)
    {
        const SceneResult &a = ours[i], &b = peers[i];
        startSolid[0] += a.startSolid != 0.0f;
        startSolid[1] += b.startSolid != 0.0f;
        if (Scene_ResultsAgree(queries[i], a, b))
            continue;
        byKind[i % 3]++;
        if ((a.startSolid != 0.0f) != (b.startSolid != 0.0f))
            solidDiffers++;
        else
        {
            // The same query with the normals taken as alike tells an end
            // point that differs from a normal that differs alone.
            SceneResult sameNormal = b;
            std::copy(a.normal, a.normal + 3, sameNormal.normal);
            if (Scene_ResultsAgree(queries[i], a, sameNormal))
                normalDiffers++;
            else
                endDiffers++;
        }
        if (shown++ < 5)
        {
            std::printf("collision:   mismatch, query %zu (%s): engine fraction %.5f normal (%.3f %.3f %.3f) solid %d; "
                        "Bullet fraction %.5f normal (%.3f %.3f %.3f) solid %d\n",
                        i, KindName(queries[i], static_cast<int>(i)), a.fraction, a.normal[0], a.normal[1], a.normal[2],
                        a.startSolid != 0.0f, b.fraction, b.normal[0], b.normal[1], b.normal[2], b.startSolid != 0.0f);
        }
    }
    std::printf("collision: start solid: engine %d, Bullet %d\n", startSolid[0], startSolid[1]);
    std::printf("collision: mismatches: %d of %d queries (rays %d, boxes %d, boxes over the terrain %d); start solid "
                "differs %d, end point differs %d, normal alone differs %d\n",
                byKind[0] + byKind[1] + byKind[2], static_cast<int>(queries.size()), byKind[0], byKind[1], byKind[2],
                solidDiffers, endDiffers, normalDiffers);
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    WorldBench_StartCore();
    const std::string root = WorldBench_StartFileSystem("cmbench");
    Hunk_CreateMain();

    std::vector<SceneBrush> brushes;
    std::vector<SceneQuery> queries;
    std::vector<float> triangles;
    Scene_Generate(brushes, queries);
    Scene_Terrain(triangles);
    const std::string path = "maps/mp/bench.mapbsp";
    BuildMap(root, path, brushes, triangles);
    const double loadBegin = Bench_CpuSeconds();
    Com_ReadBspFile(path.c_str());
    int32_t checksum = 0;
    CM_LoadMap(path.c_str(), &checksum);
    const double loadSeconds = Bench_CpuSeconds() - loadBegin;
    std::printf("collision: %d brushes and %zu triangles loaded in %.3f s; %d queries: rays, boxes (square in plan, "
                "half.z >= half.x) through the cube and boxes over the terrain\n",
                SCENE_BRUSH_COUNT, triangles.size() / 9, loadSeconds, SCENE_QUERY_COUNT);

    std::vector<SceneResult> ours(queries.size());
    for (size_t i = 0; i < queries.size(); i++)
        ours[i] = EngineQuery(queries[i]);

    BenchPeer peer;
    bool peerRunning = false;
#ifdef BULLET_PEER_PATH
    const std::string resultsPath = root + "/bullet_results.bin";
    peerRunning = BulletPeer_Start(&peer, BULLET_PEER_PATH, resultsPath);
    if (peerRunning)
    {
        std::vector<SceneResult> peers(queries.size());
        FILE *file = std::fopen(resultsPath.c_str(), "rb");
        const bool read = file && std::fread(peers.data(), sizeof(SceneResult), peers.size(), file) == peers.size();
        if (file)
            std::fclose(file);
        if (read)
            CompareResults(queries, ours, peers);
        else
            std::printf("collision: the Bullet peer's results could not be read\n");
    }
#endif

    std::vector<double> engineTimes, peerTimes;
    int hits = 0, peerHits = 0;
    for (int sample = 0; sample < SAMPLES; sample++)
    {
        const double begin = Bench_CpuSeconds();
        hits = EnginePass(queries);
        engineTimes.push_back(Bench_CpuSeconds() - begin);
        double seconds = 0.0;
        if (peerRunning && BulletPeer_Run(&peer, &seconds, &peerHits))
            peerTimes.push_back(seconds);
        else
            peerRunning = false;
    }
    const double engine = Bench_Median(engineTimes);
    std::printf("collision: CM_TraceBox  %.0f queries/s (median of %d passes: %.4f s CPU), %d hit or start solid\n",
                SCENE_QUERY_COUNT / engine, SAMPLES, engine, hits);
    if (peerRunning && peerTimes.size() == engineTimes.size())
    {
        const double theirs = Bench_Median(peerTimes);
        std::printf("collision: Bullet 3     %.0f queries/s (median of %d passes: %.4f s CPU), %d hit or start solid\n",
                    SCENE_QUERY_COUNT / theirs, SAMPLES, theirs, peerHits);
        std::printf("collision: ratio of medians CM_TraceBox / Bullet = %.3f (below 1 is faster)\n", engine / theirs);
    }
    else
        std::printf("collision: Bullet peer not available (apt-get install libbullet-dev)\n");
    BenchPeer_Stop(&peer, "quit");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
