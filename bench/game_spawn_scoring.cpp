// Spawn point scoring: 200 registered spawn points scored for one team
// against a full pool of 456 influencers (spheres and cylinders of every
// type and curve, spread along x), then sorted best first, as one
// getsortedspawnpoints call does.
//
// The peer is a plain brute-force loop over the same points and the same
// influencers with the same formulas (distance tests, curves, the per-type
// combination, the descending sort), without the spawn system's structures:
// every influencer is tested against every point, with no sweep along x.
// Both produce the same order (checked once before timing).
//
// Times are the thread's CPU time on one processor; the two pieces are taken
// in turn and the figure is the ratio of medians.
//
//   cmake --build build --target bench_game_spawn_scoring && build/bench/bench_game_spawn_scoring
#include "bench/bench_util.h"
#include "game/g_level_local.h"

#include "script/script.h"
#include "tests/support/error_capture.h"
#include "universal/com_math.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int REPEATS = 41;
constexpr int ROUNDS = 20;  // scorings per timed run
constexpr int FIRST_SPAWN_ENTITY = 100;
constexpr int TEAM = TEAM_ALLIES;

uint32_t g_seed = 12345u;
float RandomFloat(float low, float high)
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return low + (high - low) * static_cast<float>(g_seed >> 8) / 16777216.0f;
}
int RandomInt(int count) { return static_cast<int>(RandomFloat(0.0f, static_cast<float>(count))) % count; }

// One influencer as the peer keeps it: only what the formulas need.
struct PeerInfluencer
{
    int type;
    int shape;
    int curve;
    int teamMask;
    float radius;
    float length;
    float score;
    float origin[3];
    float up[3];
    float centre[3];
};

struct PeerPoint
{
    float origin[3];
    float score;
    int entityNumber;
};

std::vector<PeerPoint> g_peerPoints;
std::vector<PeerInfluencer> g_peerInfluencers;
std::vector<int> g_peerOrder;

float PeerCurve(int curve, float score, float t)
{
    switch (curve)
    {
    case 0:
        return score;
    case 1:
        return score * (1.0f - t);
    case 2:
        return score * t;
    default:
        return score * (2.0f * std::sqrt(t) - 1.0f);
    }
}

float PeerValue(const PeerInfluencer &inf, const float *p)
{
    float v[3];
    const float r2 = inf.radius * inf.radius;
    if (inf.shape == INFLUENCER_SPHERE)
    {
        Math_SubtractVec3(p, inf.origin, v);
        const float d2 = Math_LengthSquaredVec3(v);
        return r2 > d2 ? PeerCurve(inf.curve, inf.score, d2 / r2) : 0.0f;
    }
    Math_SubtractVec3(p, inf.centre, v);
    float axis[3];
    Math_NormalizeVec3(inf.up, axis);
    const float a = std::fabs(Math_DotVec3(v, axis));
    const float radial2 = Math_LengthSquaredVec3(v) - a * a;
    return inf.length * 0.5f > a && r2 > radial2 ? PeerCurve(inf.curve, inf.score, radial2 / r2) : 0.0f;
}

void PeerScoreAndSort()
{
    const int teamBit = 1 << TEAM;
    for (PeerPoint &point : g_peerPoints)
    {
        float sums[INFLUENCER_TYPE_COUNT] = {};
        float best = 0.0f;
        for (const PeerInfluencer &inf : g_peerInfluencers)
        {
            if (!(inf.teamMask & teamBit))
                continue;
            const float v = PeerValue(inf, point.origin);
            if (inf.type == INFLUENCER_PLAYER)
            {
                if (v > 0.0f)
                    best = std::max(best, v);
                else
                    sums[INFLUENCER_PLAYER] += v;
            }
            else if (inf.type == INFLUENCER_STRONGEST)
            {
                if (v != 0.0f && std::fabs(v) > std::fabs(sums[INFLUENCER_STRONGEST]))
                    sums[INFLUENCER_STRONGEST] = v;
            }
            else
            {
                sums[inf.type] += v;
            }
        }
        float score = 0.0f;
        for (float sum : sums)
            score += sum;
        point.score = score + best;
    }
    g_peerOrder.resize(g_peerPoints.size());
    for (size_t i = 0; i < g_peerPoints.size(); i++)
        g_peerOrder[i] = static_cast<int>(i);
    std::sort(g_peerOrder.begin(), g_peerOrder.end(),
              [](int a, int b) { return g_peerPoints[a].score > g_peerPoints[b].score; });
}

// The same points and influencers given to the spawn system and the peer.
void BuildScene()
{
    for (int i = 0; i < MAX_SPAWN_POINTS; i++)
    {
        gentity *ent = &g_entities[FIRST_SPAWN_ENTITY + i];
        ent->s.number = FIRST_SPAWN_ENTITY + i;
        ent->r.inUse = 1;
        ent->r.currentOrigin[0] = RandomFloat(-4000.0f, 4000.0f);
        ent->r.currentOrigin[1] = RandomFloat(-4000.0f, 4000.0f);
        ent->r.currentOrigin[2] = RandomFloat(0.0f, 300.0f);
        SpawnSystem_AddSpawnPoint(TEAM, ent);
        PeerPoint point{};
        Math_CopyVec3(ent->r.currentOrigin, point.origin);
        point.origin[2] += 35.0f;
        point.entityNumber = FIRST_SPAWN_ENTITY + i;
        g_peerPoints.push_back(point);
    }
    level.num_entities = FIRST_SPAWN_ENTITY + MAX_SPAWN_POINTS;
    SpawnSystem_SortSpawnPoints();

    for (int i = 0; i < MAX_SPAWN_INFLUENCERS; i++)
    {
        PeerInfluencer inf{};
        inf.type = RandomInt(INFLUENCER_TYPE_COUNT);
        inf.shape = RandomInt(4) == 0 ? INFLUENCER_CYLINDER : INFLUENCER_SPHERE;
        inf.curve = RandomInt(INFLUENCER_CURVE_COUNT);
        inf.teamMask = 1 + RandomInt(7);
        inf.radius = RandomFloat(100.0f, 700.0f);
        inf.score = RandomFloat(-50.0f, 50.0f);
        inf.origin[0] = RandomFloat(-4000.0f, 4000.0f);
        inf.origin[1] = RandomFloat(-4000.0f, 4000.0f);
        inf.origin[2] = RandomFloat(0.0f, 300.0f);
        if (inf.shape == INFLUENCER_CYLINDER)
        {
            // A level cylinder along a random direction of the floor.
            const float yaw = RandomFloat(0.0f, 6.2831853f);
            inf.up[0] = std::cos(yaw);
            inf.up[1] = std::sin(yaw);
            inf.length = RandomFloat(200.0f, 1200.0f);
            const float forward[3] = {0.0f, 0.0f, 1.0f};
            SpawnSystem_AddCylinderInfluencer(inf.type, inf.origin, forward, inf.up, inf.radius, inf.length, inf.score,
                                              inf.teamMask, inf.curve, ENTITYNUM_NONE, 0);
            Math_MultiplyAddVec3(inf.origin, inf.length * 0.5f, inf.up, inf.centre);
        }
        else
        {
            SpawnSystem_AddSphereInfluencer(inf.type, inf.origin, inf.radius, inf.score, inf.teamMask, inf.curve,
                                            ENTITYNUM_NONE, 0);
        }
        g_peerInfluencers.push_back(inf);
    }
}

}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    TestCore_StartScriptStrings();
    TestCore_DeclarePrintDvars();
    std::memset(g_entities, 0, sizeof(g_entities));
    std::memset(&level, 0, sizeof(level));
    EntHandle_InitRegistry();
    SpawnSystem_Init();
    BuildScene();

    // Both must agree before their times mean anything.
    SpawnSystem_ScoreAndSortTeam(nullptr, TEAM, TEAM);
    PeerScoreAndSort();
    int mismatches = 0;
    for (int rank = 0; rank < MAX_SPAWN_POINTS; rank++)
    {
        const int engine = SpawnSystem_SortedSpawnEntity(TEAM, rank);
        const int peer = g_peerPoints[g_peerOrder[rank]].entityNumber;
        const SpawnPointEntry *point = SpawnSystem_SpawnPoint(SpawnSystem_FindSpawnPoint(engine));
        if (engine != peer && std::fabs(point->score[TEAM] - g_peerPoints[g_peerOrder[rank]].score) > 1e-3f)
            mismatches++;
    }
    if (mismatches)
    {
        std::printf("spawn scoring: engine and peer disagree at %d ranks\n", mismatches);
        return 1;
    }

    const auto medians = Bench_MedianSecondsInTurn(
        REPEATS,
        [] {
            for (int round = 0; round < ROUNDS; round++)
                bench_sink = bench_sink + static_cast<uint32_t>(SpawnSystem_ScoreAndSortTeam(nullptr, TEAM, TEAM));
        },
        [] {
            for (int round = 0; round < ROUNDS; round++)
            {
                PeerScoreAndSort();
                bench_sink = bench_sink + static_cast<uint32_t>(g_peerOrder[0]);
            }
        });
    const double engineUs = medians[0] / ROUNDS * 1e6;
    const double peerUs = medians[1] / ROUNDS * 1e6;
    std::printf("spawn scoring (%d points, %d influencers, one team, sorted):\n", MAX_SPAWN_POINTS,
                MAX_SPAWN_INFLUENCERS);
    std::printf("  engine      %9.1f us per scoring\n", engineUs);
    std::printf("  brute force %9.1f us per scoring\n", peerUs);
    std::printf("  engine / brute force = %.3f (ratio of medians over %d runs)\n", medians[0] / medians[1], REPEATS);
    return 0;
}
