// The scene of the GJK benchmark, shared with its Bullet peer: pairs of
// boxes in random orientations whose centres lie a random distance apart,
// from just touching to 3 units beyond touching along their centre line.
// Plain C++17 without engine headers, so that the peer builds on its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

constexpr int GJK_SCENE_PAIRS = 4000;
constexpr int GJK_SCENE_ROUNDS = 20;  // passes over every pair per timed run

struct GjkSceneBox
{
    float half[3];
    float axes[3][3];  // row k: the world direction of local axis k
    float position[3];
};

struct GjkScenePair
{
    GjkSceneBox a;
    GjkSceneBox b;
};

struct GjkSceneRandom
{
    uint32_t state;
    float Next()  // [0, 1)
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    }
};

inline void GjkScene_Orient(GjkSceneRandom *random, float axes[3][3])
{
    float q[4], len = 0.0f;
    for (float &c : q)
    {
        c = random->Next() * 2.0f - 1.0f;
        len += c * c;
    }
    len = std::sqrt(len);
    for (float &c : q)
        c /= len;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            axes[r][c] = m[r][c];
}

// The extent of a box along a unit direction (half its width there).
inline float GjkScene_Reach(const GjkSceneBox &box, const float d[3])
{
    float sum = 0.0f;
    for (int k = 0; k < 3; k++)
        sum += box.half[k] * std::fabs(box.axes[k][0] * d[0] + box.axes[k][1] * d[1] + box.axes[k][2] * d[2]);
    return sum;
}

inline GjkScenePair GjkScene_Pair(int index)
{
    GjkSceneRandom random{static_cast<uint32_t>(index) * 2654435761u + 12345u};
    GjkScenePair pair{};
    for (GjkSceneBox *box : {&pair.a, &pair.b})
    {
        for (float &h : box->half)
            h = 0.5f + 2.0f * random.Next();
        GjkScene_Orient(&random, box->axes);
    }
    float d[3], len = 0.0f;
    for (float &c : d)
    {
        c = random.Next() * 2.0f - 1.0f;
        len += c * c;
    }
    len = std::sqrt(len);
    for (float &c : d)
        c /= len;
    // Separated along d by at least the sum of the reaches: the boxes are
    // apart, some within the query's reach of 1.02, some beyond it.
    const float distance = GjkScene_Reach(pair.a, d) + GjkScene_Reach(pair.b, d) + 3.0f * random.Next();
    for (int k = 0; k < 3; k++)
    {
        pair.a.position[k] = 0.0f;
        pair.b.position[k] = d[k] * distance;
    }
    return pair;
}
