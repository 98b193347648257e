// Static models ("misc_model" props) and the two walks of the world's BSP tree
// that list the leafs a box or a swept sphere touches.
#include "collision/cm_local.h"
#include "universal/com_parse.h"
#include "universal/com_math.h"

#include "animation/animation.h"
#include "game/game.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_string.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Fills cm.staticModels from the map's entity text, traces lines against single entries of that
// table, and walks cm.nodes to find leafs. Each entry stores the inverse of its rotation and
// scale, so the traces carry a line into model space instead of moving the model. The node walks
// start at the index they are given and go down until it turns negative, which encodes a leaf as
// -1 - index. The list walks append to the caller's query, so one query can gather several
// branches.
void *CM_StaticModelAllocator(int size) { return Hunk_AllocAlign(size, 32); }

// Each out[i] is the offset from the origin dotted with model axis i and divided by the scale. For
// an unrotated model at x = 100 with scale 2, world x = 110 becomes (110 - 100) * 0.5 = 5.
void CM_ToModelSpace(const StaticModel *model, const float point[3], float out[3])
{
    const float d[3] = {point[0] - model->origin[0], point[1] - model->origin[1], point[2] - model->origin[2]};
    for (int i = 0; i < 3; ++i)
        out[i] = d[0] * model->worldToModel[0][i] + d[1] * model->worldToModel[1][i] + d[2] * model->worldToModel[2][i];
}

bool CM_IsMiscModel(const SpawnVarSet &block)
{
    const char *classname;
    G_LookupSpawnVar(&block, "classname", "", &classname);
    return I_CompareCaseless(classname, "misc_model") == 0;
}
}  // namespace

XModel *CM_RegisterStaticModel(const char *name)
{
    return XModel_FindOrLoad(name, CM_StaticModelAllocator, CM_StaticModelAllocator);
}

// Two passes read the same text: the first counts the blocks to size the array, the second fills
// it. The table is reset first, so the early returns leave it empty.
void CM_SpawnStaticModels()
{
    cm.numStaticModels = 0;
    cm.staticModels = nullptr;
    int length = 0;
    const char *text = Com_GetBspEntityString(&length);
    if (!text)
        return;

    // The lump need not end with a terminator: the blocks are read from a copy.
    const std::string source(text, size_t(length));
    SpawnVarSet block;
    int count = 0;
    {
        const CM_EntityTextReader reader(source.c_str());
        while (G_ParseSpawnVars(&block))
            if (CM_IsMiscModel(block))
                ++count;
    }
    if (!count)
        return;
    // The count is an upper limit: blocks skipped below leave unused entries at the end, and
    // numStaticModels tells how many are filled.
    cm.staticModels = static_cast<StaticModel *>(Hunk_AllocAlign(count * int(sizeof(StaticModel)), 32));

    const CM_EntityTextReader reader(source.c_str());
    while (cm.numStaticModels < count && G_ParseSpawnVars(&block))
    {
        if (!CM_IsMiscModel(block))
            continue;
        const char *name;
        G_LookupSpawnVar(&block, "model", "", &name);
        if (Com_HasModelFolderPrefix(name))
            name += 7;
        float origin[3] = {0, 0, 0};
        float angles[3] = {0, 0, 0};
        float scale = 1.0f;
        const char *value;
        if (G_LookupSpawnVar(&block, "origin", nullptr, &value))
            Com_ParseMapEntityVec3("misc_model", "origin", value, origin);
        if (G_LookupSpawnVar(&block, "angles", nullptr, &value))
            Com_ParseMapEntityVec3("misc_model", "angles", value, angles);
        if (G_LookupSpawnVar(&block, "modelscale", nullptr, &value))
            scale = Com_ParseMapEntityFloat("misc_model", "modelscale", value);
        if (!name[0])
            Com_RaiseError(ERR_DROP, "\025Missing model name at %.0f %.0f %.0f", origin[0], origin[1], origin[2]);
        // The inverse below divides by the scale. NaN needs its own test because it compares
        // unequal to zero.
        if (scale == 0.0f || std::isnan(scale))
            Com_RaiseError(ERR_DROP, "\025Static model [%s] has scale of 0.0", name);

        XModel *model = CM_RegisterStaticModel(name);
        if (!model)
            continue;
        float axis[3][3];
        Math_AnglesToAxisMatrix(angles, axis);
        float scaled[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                scaled[i][j] = axis[i][j] * scale;
        float mins[3], maxs[3];
        if (!XModel_GetRotatedCollBounds(model, scaled, mins, maxs))
            continue;

        // An entry is taken only once the model and its bounds are found, and the count rises
        // last, so a skipped block leaves no gap.
        StaticModel &out = cm.staticModels[cm.numStaticModels];
        out.model = model;
        const float inverse = 1.0f / scale;
        for (int i = 0; i < 3; ++i)
        {
            out.origin[i] = origin[i];
            // The transpose of a rotation is its inverse, and the factor 1 / scale undoes the
            // scaling.
            for (int j = 0; j < 3; ++j)
                out.worldToModel[i][j] = axis[j][i] * inverse;
            out.absmin[i] = mins[i] + origin[i];
            out.absmax[i] = maxs[i] + origin[i];
        }
        ++cm.numStaticModels;
    }
}

// Returns 1 when the line is clear and 0 when the model blocks it; the hit details stay in a local
// result and are dropped.
int CM_SightTraceStaticModel(const StaticModel *model, const float start[3], const float end[3], int contentMask)
{
    float localStart[3], localEnd[3];
    CM_ToModelSpace(model, start, localStart);
    CM_ToModelSpace(model, end, localEnd);
    TraceResult local{};
    local.fraction = 1.0f;
    return XModel_TraceLine(model->model, &local, localStart, localEnd, contentMask) == -1 ? 1 : 0;
}

// The fraction needs no conversion, since moving, turning and scaling a line keep the ratio along
// it; only the normal must be turned back.
void CM_TraceStaticModel(const StaticModel *model, TraceResult *result, const float start[3], const float end[3],
                         int contentMask)
{
    float localStart[3], localEnd[3];
    CM_ToModelSpace(model, start, localStart);
    CM_ToModelSpace(model, end, localEnd);
    if (XModel_TraceLine(model->model, result, localStart, localEnd, contentMask) < 0)
        return;
    result->hitType = 1;
    result->hitId = WORLD_ENTITY_NUM;
    float world[3];
    for (int i = 0; i < 3; ++i)
        world[i] = result->normal[0] * model->worldToModel[i][0] + result->normal[1] * model->worldToModel[i][1] +
                   result->normal[2] * model->worldToModel[i][2];
    // The product above turns the normal to world axes but leaves it scaled by 1 / scale: with
    // scale 2 a unit normal comes out 0.5 long, hence the division by its length.
    const float len = std::sqrt(Math_DotVec3(world, world));
    if (len != 0.0f)
        for (int i = 0; i < 3; ++i)
            result->normal[i] = world[i] / len;
}

void CM_ListLeafsInBox_r(BoxLeafsQuery *query, int nodeIndex)
{
    while (nodeIndex >= 0)
    {
        const ClipNode &node = cm.nodes[nodeIndex];
        const CollisionPlane &plane = *node.plane;
        // Choosing maxs or mins by the sign of n gives the box's highest and lowest projection on
        // the normal without testing eight corners.
        float high = 0.0f, low = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            const float n = plane.normal[k];
            high += n * (n >= 0.0f ? query->maxs[k] : query->mins[k]);
            low += n * (n >= 0.0f ? query->mins[k] : query->maxs[k]);
        }
        // A box that only touches the plane goes to one side: with x from 0 to 10 and a plane at x
        // = 10, high is not above 10, so only the back child is walked. A flat box lying in the
        // plane gives 0 and takes both.
        const int sides = (high > plane.dist ? 1 : 0) | (low < plane.dist ? 2 : 0);
        if (sides == 1)
            nodeIndex = node.children[0];
        else if (sides == 2)
            nodeIndex = node.children[1];
        else
        {
            CM_ListLeafsInBox_r(query, node.children[0]);
            nodeIndex = node.children[1];
        }
    }
    const int leaf = -1 - nodeIndex;
    // This is recorded even when the list is already full, and leafs with cluster -1 do not change
    // it.
    if (cm.leafs[leaf].cluster != -1)
        query->lastLeaf = leaf;
    if (query->count < query->maxCount)
        query->list[query->count++] = static_cast<uint16_t>(leaf);
    else
        query->overflowed = 1;
}

void CM_SegmentLeafnums_r(const float start[3], const float end[3], float radius, int nodeIndex,
                          SegmentLeafsQuery *query)
{
    float p1[3] = {start[0], start[1], start[2]};
    const float p2[3] = {end[0], end[1], end[2]};
    while (nodeIndex >= 0)
    {
        const ClipNode &node = cm.nodes[nodeIndex];
        const CollisionPlane &plane = *node.plane;
        float t1, t2;
        if (plane.type < 3)
        {
            t1 = p1[plane.type] - plane.dist;
            t2 = p2[plane.type] - plane.dist;
        }
        else
        {
            t1 = plane.normal[0] * p1[0] + plane.normal[1] * p1[1] + plane.normal[2] * p1[2] - plane.dist;
            t2 = plane.normal[0] * p2[0] + plane.normal[1] * p2[1] + plane.normal[2] * p2[2] - plane.dist;
        }
        if ((t1 < t2 ? t1 : t2) >= radius)
        {
            nodeIndex = node.children[0];
            continue;
        }
        if ((t1 > t2 ? t1 : t2) <= -radius)
        {
            nodeIndex = node.children[1];
            continue;
        }
        int side;
        float frac1, frac2;
        if (std::fabs(t2 - t1) > TRACE_PARALLEL_EPSILON)
        {
            float d, m;
            if (t1 > t2)
            {
                side = 0;
                d = t1 - t2;
                m = t1;
            }
            else
            {
                side = 1;
                d = t2 - t1;
                m = -t1;
            }
            // The two parts overlap by the radius on either side of the plane. With t1 = 30, t2 =
            // -30 and radius 6, frac1 is 36 / 60 = 0.6 and frac2 is 24 / 60 = 0.4: the near child
            // gets 0 to 0.6, the far child 0.4 to 1.
            frac1 = (m + radius) / d;
            if (frac1 > 1.0f)
                frac1 = 1.0f;
            frac2 = (m - radius) / d;
        }
        else
        {
            // A line nearly parallel to the plane and within the radius has no useful crossing, so
            // both children get all of it.
            side = 0;
            frac1 = 1.0f;
            frac2 = 0.0f;
        }
        float mid[3];
        for (int k = 0; k < 3; ++k)
            mid[k] = p1[k] + frac1 * (p2[k] - p1[k]);
        CM_SegmentLeafnums_r(p1, mid, radius, node.children[side], query);
        // The start moves up only after the recursion, which still needed the old one. A start
        // already within the radius gives a negative frac2, held at 0.
        const float f = frac2 > 0.0f ? frac2 : 0.0f;
        for (int k = 0; k < 3; ++k)
            p1[k] = p1[k] + f * (p2[k] - p1[k]);
        nodeIndex = node.children[1 - side];
    }
    if (query->count < query->maxCount)
        query->list[query->count++] = -1 - nodeIndex;
}

int CM_LeafForPoint_r(const float point[3], int nodeIndex)
{
    while (nodeIndex >= 0)
    {
        const ClipNode &node = cm.nodes[nodeIndex];
        const CollisionPlane &plane = *node.plane;
        const float d =
            plane.normal[0] * point[0] + plane.normal[1] * point[1] + plane.normal[2] * point[2] - plane.dist;
        // A point exactly on the plane goes to the front child, as in CM_LeafForPoint.
        nodeIndex = node.children[d >= 0.0f ? 0 : 1];
    }
    return -1 - nodeIndex;
}
