// World-collision benchmark II, in one run:
//  - the entity sector tree: 1,022 entities moving every frame (relinked)
//    and one area query per entity, beside a brute-force scan of the same
//    boxes for the same queries;
//  - mesh traces: 20,000 rays down onto a terrain of 8,192 triangles through
//    CM_TraceBox, beside a plain Moller-Trumbore loop over every triangle.
// Each figure is a median over passes; the ratio is ours / peer.
#include "bench/bench_util.h"
#include "bench/world_bench.h"
#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "network/net_records.h"
#include "script/script.h"
#include "server/server.h"
#include "tools/writers/bsp_writer.h"
#include "tools/writers/zip_writer.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int PASSES = 5;
// The record array and the result list hold 1024 entries, so entity numbers 0 to 1021 and the
// results of one query fit in both.
constexpr int ENTITIES = 1022;
constexpr int FRAMES = 40;
constexpr int GRID = 64;  // 64 x 64 quads, two triangles each
constexpr float CELL = 64.0f;
constexpr int RAYS = 20000;

// Corner indices run from 0 to GRID inclusive. Neighbouring quads ask for the same corner and get
// the same height, so the surface has no cracks. Heights stay within 32 of zero.
float TerrainHeight(int x, int y) { return 32.0f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f); }

// An array of these is passed to the server as gentity with this struct's size as the stride, so
// the order of the two members is part of the layout the server reads.
struct GameEntityRecord
{
    EntityNetState state;
    EntityServerInfo info;
};

struct Box
{
    float mins[3], maxs[3];
};

// Takes d as the whole move, not a unit vector, so t is a fraction of the move like a trace's
// fraction. With a = (0,0,0), b = (0,64,0), c = (64,0,0), o = (16,16,100) and d = (0,0,-200), det
// is -819200, u and v are 0.25 and t is 0.5, a hit at z = 0. t has a meaning for the caller only
// when the result is true.
bool Bench_RayTriangle(const float o[3], const float d[3], const float *a, const float *b, const float *c, float *t)
{
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A determinant near zero means the ray runs parallel to the plane or the triangle is
    // degenerate, and dividing by it would be useless. Testing the magnitude lets hits from either
    // side count.
    if (std::fabs(det) < 1e-8f)
        return false;
    const float inv = 1.0f / det;
    const float s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    *t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return *t >= 0.0f && *t <= 1.0f;
}
}  // namespace

int main()
{
    WorldBench_StartCore();
    const std::string root = WorldBench_StartFileSystem("cmworld");
    Hunk_CreateMain();

    // The map: a floor 8192 wide, and the terrain grid in 64 pieces of 128
    // triangles each (a partition holds at most 255).
    TestBspMap map;
    map.materials = {{"stone", 0, 1}};
    // The floor's top at -150 lies below the rays' lowest point, -100, so the mesh traces meet the
    // terrain and never this brush.
    map.brushes.push_back({{-4096, -4096, -200}, {4096, 4096, -150}, 0, {}, 0});
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    map.lights.push_back({0, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    map.lights.push_back({1, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    // A flat copy of the triangles put into the map, so that the plain loop tests the same
    // geometry as the engine.
    std::vector<std::array<float, 9>> triangles;
    for (int piece = 0; piece < GRID * GRID * 2 / 128; ++piece)
    {
        TestBspTerrain terrain;
        terrain.material = 0;
        // With GRID at 64, each piece is one row of quads: piece 3 takes q from 192 to 255, which
        // is y = 3 and x from 0 to 63.
        for (int q = piece * 64; q < piece * 64 + 64; ++q)
        {
            const int x = q % GRID, y = q / GRID;
            // Subtracting half the grid centres the terrain on the origin, from -2048 to 2048 in x
            // and y.
            const float x0 = (float(x) - GRID / 2) * CELL, y0 = (float(y) - GRID / 2) * CELL;
            const std::array<float, 3> p00{x0, y0, TerrainHeight(x, y)}, p10{x0 + CELL, y0, TerrainHeight(x + 1, y)},
                p01{x0, y0 + CELL, TerrainHeight(x, y + 1)}, p11{x0 + CELL, y0 + CELL, TerrainHeight(x + 1, y + 1)};
            // Front faces up: (T0 - T2) x (T0 - T1) points to +z.
            terrain.triangles.push_back({{p00, p01, p10}, 0});
            terrain.triangles.push_back({{p10, p01, p11}, 0});
            for (const auto &t : {std::array<std::array<float, 3>, 3>{p00, p01, p10}, {p10, p01, p11}})
                triangles.push_back({t[0][0], t[0][1], t[0][2], t[1][0], t[1][1], t[1][2], t[2][0], t[2][1], t[2][2]});
        }
        map.terrain.push_back(terrain);
    }
    const std::string path = "maps/mp/benchworld.mapbsp";
    TestBsp_WriteFile(root + "/home/mods/bench/" + path, TestBsp_BuildFile(map));
    Com_ReadBspFile(path.c_str());
    int32_t checksum = 0;
    CM_LoadMap(path.c_str(), &checksum);
    CM_BuildSectorTree();

    // --- Sector tree ---------------------------------------------------------------
    std::vector<GameEntityRecord> entities(1024);
    // The server is given the address of this storage and the records are filled in later, so the
    // vector must not be resized while it is registered.
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities.data()), 1024, sizeof(GameEntityRecord), nullptr, 0);
    // The fixed seed repeats the same draws on every run with the same library. Boxes, moves and
    // rays share this generator, so an added draw changes everything drawn after it.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-4000.0f, 3900.0f), step(-40.0f, 40.0f);
    std::vector<Box> boxes(ENTITIES);
    for (Box &b : boxes)
        for (int k = 0; k < 3; ++k)
        {
            b.mins[k] = place(random);
            b.maxs[k] = b.mins[k] + (k == 2 ? 72.0f : 32.0f);
        }
    const float boxMins[3] = {-16, -16, 0}, boxMaxs[3] = {16, 16, 72};
    // The moves of every frame, the same for the tree and for the scan.
    std::vector<std::array<float, 2>> moves(size_t(FRAMES) * ENTITIES);
    for (auto &m : moves)
        m = {step(random), step(random)};
    std::vector<int> list(1024);
    std::vector<double> treeTimes, scanTimes;
    long treeFound = 0, scanFound = 0;
    for (int pass = 0; pass < PASSES; ++pass)
    {
        // Each pass starts again from the untouched boxes, as does the scan below, so both sides
        // do the same work every time. The copy is made before the clock starts.
        std::vector<Box> moving = boxes;
        treeFound = 0;
        auto begin = Bench_CpuSeconds();
        for (int frame = 0; frame < FRAMES; ++frame)
        {
            // Every entity is moved and linked before the first query of the frame, so the queries
            // see one settled set of positions, as in the scan.
            for (int n = 0; n < ENTITIES; ++n)
            {
                Box &b = moving[size_t(n)];
                // Moves are stored frame by frame: entity 5 in frame 2 uses entry 2 * 1022 + 5 =
                // 2049.
                const float dx = moves[size_t(frame * ENTITIES + n)][0], dy = moves[size_t(frame * ENTITIES + n)][1];
                b.mins[0] += dx, b.maxs[0] += dx, b.mins[1] += dy, b.maxs[1] += dy;
                EntityServerInfo &info = entities[size_t(n)].info;
                info.contents = 1;
                std::copy(b.mins, b.mins + 3, info.absmin);
                std::copy(b.maxs, b.maxs + 3, info.absmax);
                // The link below names its model by TEMP_BOX_HANDLE, so the box behind that handle
                // is set first.
                CM_SetThreadBoxModel(boxMins, boxMaxs, 1);
                CM_LinkEntityToSectors(SV_SvEntityForNum(n), b.mins, b.maxs, TEMP_BOX_HANDLE);
            }
            for (int n = 0; n < ENTITIES; ++n)
            {
                const Box &b = moving[size_t(n)];
                // The query is the entity's own box grown by 64 on each side: 100 to 132 in x
                // becomes 36 to 196. It therefore overlaps the entity itself as well as its
                // neighbours.
                const float qmins[3] = {b.mins[0] - 64, b.mins[1] - 64, b.mins[2] - 64};
                const float qmaxs[3] = {b.maxs[0] + 64, b.maxs[1] + 64, b.maxs[2] + 64};
                treeFound += CM_AreaEntities(qmins, qmaxs, list.data(), 1024, 1);
            }
        }
        treeTimes.push_back(Bench_CpuSeconds() - begin);

        // The brute-force peer: the same boxes moved the same way, every
        // query scanning every box.
        moving = boxes;
        scanFound = 0;
        begin = Bench_CpuSeconds();
        for (int frame = 0; frame < FRAMES; ++frame)
        {
            for (int n = 0; n < ENTITIES; ++n)
            {
                Box &b = moving[size_t(n)];
                const float dx = moves[size_t(frame * ENTITIES + n)][0], dy = moves[size_t(frame * ENTITIES + n)][1];
                b.mins[0] += dx, b.maxs[0] += dx, b.mins[1] += dy, b.maxs[1] += dy;
            }
            for (const Box &b : moving)
            {
                const float qmins[3] = {b.mins[0] - 64, b.mins[1] - 64, b.mins[2] - 64};
                const float qmaxs[3] = {b.maxs[0] + 64, b.maxs[1] + 64, b.maxs[2] + 64};
                int count = 0;
                for (const Box &o : moving)
                {
                    bool touch = true;
                    // Both comparisons include equality, so boxes that merely share a face count
                    // as touching.
                    for (int k = 0; k < 3; ++k)
                        touch = touch && o.mins[k] <= qmaxs[k] && qmins[k] <= o.maxs[k];
                    // The store imitates filling a result list; its value is not read. The mask
                    // keeps the index inside the 1024 entries, and with 1022 boxes it never wraps.
                    if (touch)
                        list[size_t(count++ & 1023)] = 1;
                }
                scanFound += count;
            }
        }
        scanTimes.push_back(Bench_CpuSeconds() - begin);
        // Unlinking happens after both clocks have stopped, so the next pass links its entities
        // afresh and the cost is in neither figure.
        for (int n = 0; n < ENTITIES; ++n)
            CM_UnlinkEntityFromSectors(SV_SvEntityForNum(n));
    }
    const double tree = Bench_Median(treeTimes), scan = Bench_Median(scanTimes);
    // One operation is a move plus a query, 40 * 1022 = 40,880 in a pass.
    const double ops = double(FRAMES) * ENTITIES;
    std::printf("collision_world: sector tree  %.0f link+query pairs/s (median %.4f s, %ld found)\n", ops / tree, tree,
                treeFound);
    std::printf("collision_world: brute force  %.0f move+scan pairs/s (median %.4f s, %ld found)\n", ops / scan, scan,
                scanFound);
    std::printf("collision_world: ratio of medians sector tree / brute force = %.3f\n", tree / scan);

    // --- Mesh traces ---------------------------------------------------------------
    std::vector<std::array<float, 6>> rays(RAYS);
    // Starts keep one unit inside the terrain's edge, but the sideways step can carry a ray out.
    // From x = 2040 with a step of 40 it leaves at z = 60, above the surface, so fewer hits than
    // RAYS is normal.
    std::uniform_real_distribution<float> across(-GRID / 2 * CELL + 1, GRID / 2 * CELL - 1);
    for (auto &r : rays)
    {
        // Start point, then end point. The two zeros are placeholders, replaced below by the start
        // plus a small step.
        r = {across(random), across(random), 100.0f, 0, 0, -100.0f};
        r[3] = r[0] + step(random);
        r[4] = r[1] + step(random);
    }
    const float zero[3] = {0, 0, 0};
    std::vector<double> meshTimes, loopTimes;
    int meshHits = 0, loopHits = 0;
    for (int pass = 0; pass < PASSES; ++pass)
    {
        meshHits = 0;
        auto begin = Bench_CpuSeconds();
        for (const auto &r : rays)
        {
            TraceResult result;
            // Zero extents make the box trace a ray.
            CM_TraceBox(&result, &r[0], &r[3], zero, zero, 0, 1);
            meshHits += result.fraction < 1.0f ? 1 : 0;
        }
        meshTimes.push_back(Bench_CpuSeconds() - begin);
        loopHits = 0;
        begin = Bench_CpuSeconds();
        for (const auto &r : rays)
        {
            const float d[3] = {r[3] - r[0], r[4] - r[1], r[5] - r[2]};
            // Any accepted t is at most 1, so 2 stands for no hit. Triangles come in no order
            // along the ray, so the loop tests them all to find the nearest.
            float best = 2.0f, t;
            for (const auto &tri : triangles)
                if (Bench_RayTriangle(&r[0], d, &tri[0], &tri[3], &tri[6], &t) && t < best)
                    best = t;
            loopHits += best <= 1.0f ? 1 : 0;
        }
        loopTimes.push_back(Bench_CpuSeconds() - begin);
    }
    const double mesh = Bench_Median(meshTimes), loop = Bench_Median(loopTimes);
    std::printf("collision_world: mesh traces  %.0f rays/s over %zu triangles (median %.4f s, %d hit)\n", RAYS / mesh,
                triangles.size(), mesh, meshHits);
    std::printf("collision_world: Moller-Trumbore loop %.0f rays/s (median %.4f s, %d hit)\n", RAYS / loop, loop,
                loopHits);
    std::printf("collision_world: ratio of medians mesh traces / loop = %.4f\n", mesh / loop);
    // The registration is cleared while the entity storage still exists, since that vector is
    // destroyed when main returns.
    SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
    std::error_code ec;
    // The error_code form does not throw on a file system error, so a failed clean-up leaves the
    // exit status at 0.
    std::filesystem::remove_all(root, ec);
    return 0;
}
