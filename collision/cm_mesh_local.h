// Private to the collision folder: the small vector maths and the triangle
// tests shared by the mesh traces and the queries against a list of pieces.
#pragma once

#include "collision/cm_local.h"
#include "universal/com_math.h"

#include <cmath>

namespace cm_mesh
{
struct MeshVec3
{
    float v[3];
};

static inline MeshVec3 V(const float p[3]) { return {{p[0], p[1], p[2]}}; }
static inline MeshVec3 operator-(MeshVec3 a, MeshVec3 b)
{
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}
static inline MeshVec3 operator+(MeshVec3 a, MeshVec3 b)
{
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]}};
}
static inline MeshVec3 operator*(MeshVec3 a, float s) { return {{a.v[0] * s, a.v[1] * s, a.v[2] * s}}; }
static inline MeshVec3 Cross(MeshVec3 a, MeshVec3 b)
{
    MeshVec3 r;
    Math_CrossVec3(a.v, b.v, r.v);
    return r;
}
static inline void Store(float out[3], MeshVec3 v) { Math_CopyVec3(v.v, out); }

struct Triangle
{
    MeshVec3 t0, t1, t2;
};

// Collision triangle t of the loaded map.
static inline Triangle CM_Triangle(int t)
{
    const uint16_t *idx = &cm.triangleVerts[3 * t];
    return {V(cm.verts[idx[0]]), V(cm.verts[idx[1]]), V(cm.verts[idx[2]])};
}

// The segment start + t * delta for t in [0, limit] against either face of
// the triangle: true with the crossing's t.
static inline bool CM_RayTriangleDoubleSided(MeshVec3 start, MeshVec3 delta, const Triangle &tri, float limit,
                                             float *tOut)
{
    const MeshVec3 e1 = tri.t1 - tri.t0;
    const MeshVec3 e2 = tri.t2 - tri.t0;
    const MeshVec3 dir = delta * -1.0f;
    const MeshVec3 n = Cross(e1, e2);
    const float det = Math_DotVec3(dir.v, n.v);
    if (std::fabs(det) < 0.0001f)
        return false;
    const MeshVec3 s = start - tri.t0;
    const float t = Math_DotVec3(s.v, n.v) / det;
    if (!(t >= 0.0f && t <= limit))
        return false;
    const float u = Math_DotVec3(s.v, Cross(e2, dir).v) / det;
    const float v = Math_DotVec3(s.v, Cross(dir, e1).v) / det;
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f))
        return false;
    *tOut = t;
    return true;
}
}  // namespace cm_mesh
