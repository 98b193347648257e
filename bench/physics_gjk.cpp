// GJK benchmark: one closest-points query per pair of boxes (tolerance 1.02,
// no penetration depth, no motion, no cache) over the pairs of
// bench/gjk_scene.h, beside Bullet's GJK pair detector on the same pairs in
// a peer program of its own; prints the time per query of both and their
// ratio of medians, measured in the same run.
//
// The peer needs the Debian package libbullet-dev; without it this benchmark
// reports only its own figure.
#include "bench/bench_peer.h"
#include "bench/bench_util.h"
#include "bench/gjk_scene.h"
#include "physics/physics.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int RUNS = 7;

class BenchBox : public phys_gjk_geom
{
public:
    explicit BenchBox(const float h[3]) { std::memcpy(half, h, sizeof(half)); }
    void support(const float d[3], float out[3]) const override
    {
        for (int k = 0; k < 3; k++)
            out[k] = d[k] < 0.0f ? -half[k] : half[k];
    }
    void centre(float out[3]) const override { out[0] = out[1] = out[2] = 0.0f; }
    bool feature(phys_feature_query *) const override { return false; }
    void world_bounds(const phys_frame *, float mins[3], float maxs[3]) const override
    {
        for (int k = 0; k < 3; k++)
        {
            mins[k] = -half[k];
            maxs[k] = half[k];
        }
    }
    float half[3];
};

bool Bench_RunPeer(double *seconds, int *near)
{
    char line[256] = {};
    return BenchPeer_RunOnce(BENCH_BULLET_PEER, "7", line, sizeof(line)) &&
           std::sscanf(line, "bullet %lf %d", seconds, near) == 2;
}

phys_frame Bench_Frame(const GjkSceneBox &box)
{
    phys_frame frame;
    std::memcpy(frame.axes, box.axes, sizeof(frame.axes));
    std::memcpy(frame.position, box.position, sizeof(frame.position));
    return frame;
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    std::vector<BenchBox> shapes;
    std::vector<phys_frame> frames;
    shapes.reserve(2 * GJK_SCENE_PAIRS);
    for (int i = 0; i < GJK_SCENE_PAIRS; i++)
    {
        GjkScenePair pair = GjkScene_Pair(i);
        shapes.emplace_back(pair.a.half);
        shapes.emplace_back(pair.b.half);
        frames.push_back(Bench_Frame(pair.a));
        frames.push_back(Bench_Frame(pair.b));
    }
    std::vector<double> times;
    int near = 0;
    for (int run = 0; run < RUNS; run++)
    {
        near = 0;
        const double start = Bench_CpuSeconds();
        for (int round = 0; round < GJK_SCENE_ROUNDS; round++)
        {
            for (int i = 0; i < GJK_SCENE_PAIRS; i++)
            {
                phys_gjk_input input = {};
                input.shape_a = &shapes[2 * i];
                input.shape_b = &shapes[2 * i + 1];
                input.transform_a = &frames[2 * i];
                input.transform_b = &frames[2 * i + 1];
                phys_gjk_state state;
                if (phys_gjk_query(&state, &input, PHYS_GJK_TOLERANCE, false, true))
                    near++;
            }
        }
        times.push_back(Bench_CpuSeconds() - start);
    }
    const double queries = double(GJK_SCENE_PAIRS) * GJK_SCENE_ROUNDS;
    const double ours = Bench_Median(times);
    std::printf("gjk query: %d box pairs x %d: median %.1f ns per query (%d within 1.02)\n", GJK_SCENE_PAIRS,
                GJK_SCENE_ROUNDS, ours / queries * 1e9, near / GJK_SCENE_ROUNDS);
    double peer = 0.0;
    int peerNear = 0;
    if (Bench_RunPeer(&peer, &peerNear))
        std::printf(
            "bullet gjk pair detector: median %.1f ns per query (%d within 1.02); ratio ironmarch / bullet %.2f\n",
            peer / queries * 1e9, peerNear, ours / peer);
    else
        std::printf("bullet peer not available\n");
    return 0;
}
