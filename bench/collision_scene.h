// The scene of the collision benchmark, generated the same way by the
// engine's benchmark and by its Bullet peer: a few thousand axis-aligned
// brushes scattered through a cube, and 100,000 queries (half rays, half
// moving boxes) between random points of the cube.  Header-only and free of
// engine types so that the peer, a 64-bit program of its own, shares it.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SCENE_BRUSH_COUNT = 3000;
constexpr int SCENE_QUERY_COUNT = 100000;
constexpr float SCENE_HALF_SIZE = 2048.0f;
constexpr float SCENE_MAX_MOVE = 768.0f;

struct SceneBrush
{
    float mins[3];
    float maxs[3];
};

struct SceneQuery
{
    float start[3];
    float end[3];
    float half[3];  // box half extents; zero for a ray
};

struct SceneRandom
{
    uint32_t state;
    float Next01()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) * (1.0f / 16777216.0f);
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next01(); }
};

inline void Scene_Generate(std::vector<SceneBrush> &brushes, std::vector<SceneQuery> &queries)
{
    SceneRandom random{12345u};
    brushes.clear();
    for (int i = 0; i < SCENE_BRUSH_COUNT; ++i)
    {
        SceneBrush b;
        for (int k = 0; k < 3; ++k)
        {
            const float centre = random.Range(-SCENE_HALF_SIZE, SCENE_HALF_SIZE);
            const float half = random.Range(8.0f, 96.0f);
            b.mins[k] = float(int(centre - half));
            b.maxs[k] = float(int(centre + half));
        }
        brushes.push_back(b);
    }
    queries.clear();
    for (int i = 0; i < SCENE_QUERY_COUNT; ++i)
    {
        SceneQuery q;
        for (int k = 0; k < 3; ++k)
        {
            q.start[k] = random.Range(-SCENE_HALF_SIZE, SCENE_HALF_SIZE);
            q.end[k] = q.start[k] + random.Range(-SCENE_MAX_MOVE, SCENE_MAX_MOVE);
        }
        const bool box = (i & 1) != 0;
        for (int k = 0; k < 3; ++k)
            q.half[k] = box ? random.Range(4.0f, 32.0f) : 0.0f;
        queries.push_back(q);
    }
}
