// Private to the collision folder: the small vector maths and the triangle
// tests shared by the mesh traces and the queries against a list of pieces.
#pragma once

#include "collision/cm_local.h"

#include <cmath>

namespace cm_mesh
{
struct Vec3
{
    float x, y, z;
};

static inline Vec3 V(const float p[3]) { return {p[0], p[1], p[2]}; }
static inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
static inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static inline void Store(float out[3], Vec3 v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

struct Triangle
{
    Vec3 t0, t1, t2;
};

// Collision triangle t of the loaded map.
static inline Triangle CM_Triangle(int t)
{
    const uint16_t *idx = &cm.triangleVerts[3 * t];
    return {V(cm.verts[idx[0]]), V(cm.verts[idx[1]]), V(cm.verts[idx[2]])};
}

// The segment start + t * delta for t in [0, limit] against either face of
// the triangle: true with the crossing's t.
static inline bool CM_RayTriangleDoubleSided(Vec3 start, Vec3 delta, const Triangle &tri, float limit, float *tOut)
{
    const Vec3 e1 = tri.t1 - tri.t0;
    const Vec3 e2 = tri.t2 - tri.t0;
    const Vec3 dir = delta * -1.0f;
    const Vec3 n = Cross(e1, e2);
    const float det = Dot(dir, n);
    if (std::fabs(det) < 0.0001f)
        return false;
    const Vec3 s = start - tri.t0;
    const float t = Dot(s, n) / det;
    if (!(t >= 0.0f && t <= limit))
        return false;
    const float u = Dot(s, Cross(e2, dir)) / det;
    const float v = Dot(s, Cross(dir, e1)) / det;
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f))
        return false;
    *tOut = t;
    return true;
}
}  // namespace cm_mesh
