// The scene of the collision benchmark, generated the same way by the
// engine's benchmark and by its Bullet peer: a few thousand axis-aligned
// brushes scattered through a cube, a terrain of 8,192 triangles below them,
// and 100,000 queries: rays and moving boxes between random points of the
// cube, and boxes moving over the terrain.  Every box is square in plan and
// no wider than it is tall, the shape the engine's tracer takes: a box
// against the brushes' axial faces, a vertical capsule (radius half.x, core
// half length half.z - half.x) against the triangles.  Every query starts
// above the terrain.  Header-only and free of engine types so that the
// peer, a 64-bit program of its own, shares it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

constexpr int SCENE_BRUSH_COUNT = 3000;
constexpr int SCENE_QUERY_COUNT = 100000;
constexpr float SCENE_HALF_SIZE = 2048.0f;
constexpr float SCENE_MAX_MOVE = 768.0f;

// The terrain: a grid of SCENE_GRID x SCENE_GRID cells over the cube's
// plan, two triangles a cell, its heights within 32 of SCENE_TERRAIN_Z.  It
// lies below the lowest point the queries through the cube reach, and the
// boxes over the terrain stay below the brushes: each shape meets its own
// geometry, and no query starts inside a brush and then hits the terrain
// (a mesh hit reports the start-solid state of the mesh alone).
constexpr int SCENE_GRID = 64;
constexpr float SCENE_CELL = 2.0f * SCENE_HALF_SIZE / SCENE_GRID;
constexpr float SCENE_TERRAIN_Z = -(SCENE_HALF_SIZE + SCENE_MAX_MOVE + 160.0f);
constexpr float SCENE_TERRAIN_TOP = SCENE_TERRAIN_Z + 32.0f;

// The per-query tolerances of the comparison: the end points within this
// distance along the normal of the nearer hit (the engine stops 0.125 short
// of what it hits), and the normals of hits within this cosine.
constexpr float SCENE_DISTANCE_TOLERANCE = 0.5f;
constexpr float SCENE_NORMAL_COSINE = 0.99f;

struct SceneBrush
{
    float mins[3];
    float maxs[3];
};

struct SceneQuery
{
    float start[3];
    float end[3];
    float half[3];  // box half extents, half[0] == half[1] <= half[2]; zero for a ray
};

// What a query reports, on either side: the fraction of the move made, the
// normal of what stopped it (meaningful when fraction < 1), and whether it
// started inside something.
struct SceneResult
{
    float fraction;
    float normal[3];
    float startSolid;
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

inline float Scene_TerrainHeight(int x, int y)
{
    return SCENE_TERRAIN_Z + 32.0f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
}

// The terrain's triangles, nine floats each (three corners), front faces up.
inline void Scene_Terrain(std::vector<float> &triangles)
{
    triangles.clear();
    for (int y = 0; y < SCENE_GRID; ++y)
    {
        for (int x = 0; x < SCENE_GRID; ++x)
        {
            const float x0 = -SCENE_HALF_SIZE + float(x) * SCENE_CELL;
            const float y0 = -SCENE_HALF_SIZE + float(y) * SCENE_CELL;
            const float p00[3] = {x0, y0, Scene_TerrainHeight(x, y)};
            const float p10[3] = {x0 + SCENE_CELL, y0, Scene_TerrainHeight(x + 1, y)};
            const float p01[3] = {x0, y0 + SCENE_CELL, Scene_TerrainHeight(x, y + 1)};
            const float p11[3] = {x0 + SCENE_CELL, y0 + SCENE_CELL, Scene_TerrainHeight(x + 1, y + 1)};
            for (const float *corner : {p00, p01, p10, p10, p01, p11})
                triangles.insert(triangles.end(), corner, corner + 3);
        }
    }
}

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
        // One in three a ray, one in three a box through the cube, one in
        // three a box moving over the terrain.
        const int kind = i % 3;
        SceneQuery q;
        const float width = kind == 0 ? 0.0f : random.Range(4.0f, 32.0f);
        const float height = kind == 0 ? 0.0f : random.Range(width, 48.0f);
        q.half[0] = q.half[1] = width;
        q.half[2] = height;
        for (int k = 0; k < 3; ++k)
        {
            q.start[k] = random.Range(-SCENE_HALF_SIZE, SCENE_HALF_SIZE);
            q.end[k] = q.start[k] + random.Range(-SCENE_MAX_MOVE, SCENE_MAX_MOVE);
        }
        if (kind == 2)
        {
            q.start[2] = random.Range(SCENE_TERRAIN_TOP + height + 8.0f, SCENE_TERRAIN_TOP + 200.0f);
            q.end[2] = q.start[2] - random.Range(0.0f, 256.0f);
        }
        queries.push_back(q);
    }
}

// Whether two results of one query agree: start-solid alike; for a query
// that did not start solid, the end points within the distance tolerance
// along the normal of the nearer hit and, when both hit, the normals within
// the cosine.
inline bool Scene_ResultsAgree(const SceneQuery &q, const SceneResult &a, const SceneResult &b)
{
    if ((a.startSolid != 0.0f) != (b.startSolid != 0.0f))
        return false;
    if (a.startSolid != 0.0f || (a.fraction >= 1.0f && b.fraction >= 1.0f))
        return true;
    const SceneResult &nearer = a.fraction < b.fraction ? a : b;
    float along = 0.0f;
    for (int k = 0; k < 3; ++k)
        along += (q.end[k] - q.start[k]) * nearer.normal[k];
    if (std::fabs(a.fraction - b.fraction) * std::fabs(along) > SCENE_DISTANCE_TOLERANCE)
        return false;
    if (a.fraction >= 1.0f || b.fraction >= 1.0f)
        return true;
    const float cosine = a.normal[0] * b.normal[0] + a.normal[1] * b.normal[1] + a.normal[2] * b.normal[2];
    return cosine >= SCENE_NORMAL_COSINE;
}
