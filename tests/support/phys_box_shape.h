// A box shape for the physics engine's collision tests and the pile
// benchmark: half extents about its frame's origin, margin 0, the support,
// feature and world-box operations the narrowphase and broadphase ask for.
#pragma once

#include "physics/physics.h"

#include <cmath>

class PhysBoxShape : public phys_gjk_geom
{
public:
    PhysBoxShape(float hx, float hy, float hz, uint32_t shapeId) : half{hx, hy, hz} { id = shapeId; }

    void support(const float d[3], float out[3]) const override
    {
        for (int k = 0; k < 3; k++)
            out[k] = d[k] < 0.0f ? -half[k] : half[k];
    }
    void centre(float out[3]) const override { out[0] = out[1] = out[2] = 0.0f; }
    // The corners facing against the query direction: an axis nearly across
    // it (within the angle tolerance) leaves both of its signs, so that an
    // edge or a face is reported whole.
    bool feature(phys_feature_query *query) const override
    {
        const float *d = query->direction;
        float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        bool free[3];
        int count = 1;
        for (int k = 0; k < 3; k++)
        {
            free[k] = d[k] * d[k] <= query->tolerance * dd;
            count *= free[k] ? 2 : 1;
        }
        phys_feature_vertex *vertices = phys_feature_alloc(query, count);
        if (!vertices)
            return false;
        int n = 0;
        for (int corner = 0; corner < 8; corner++)
        {
            float p[3];
            bool wanted = true;
            for (int k = 0; k < 3; k++)
            {
                float sign = (corner >> k) & 1 ? 1.0f : -1.0f;
                if (!free[k] && sign != (d[k] < 0.0f ? 1.0f : -1.0f))
                    wanted = false;
                p[k] = sign * half[k];
            }
            if (wanted)
                phys_feature_set_vertex(query, &vertices[n++], p);
        }
        for (int k = 0; k < 3; k++)
            query->normal[k] = d[k];
        return true;
    }
    void world_bounds(const phys_frame *t, float mins[3], float maxs[3]) const override
    {
        for (int j = 0; j < 3; j++)
        {
            float e = 0.0f;
            for (int k = 0; k < 3; k++)
                e += std::fabs(t->axes[k][j]) * half[k];
            mins[j] = t->position[j] - e;
            maxs[j] = t->position[j] + e;
        }
    }

    float half[3];
};
