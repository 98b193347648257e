// Linked entities along a line or a moving box: the walks descend the sector
// tree along the segment; the sight walks hand every linked entity of the
// nodes they reach to the server's per-entity sight tests, the trace walks
// hand each node's list to the server's trace tests in one call.
#include "collision/cm_local.h"

#include <cmath>

namespace
{
constexpr int SECTOR_ROOT = 1;

const SectorNode &Node(int index) { return cm_sectorTree.nodes[index]; }

// Hands the entities linked in a node to test in link order (each link read
// before its entity is tested); the first nonzero answer ends the walk and
// is returned.
template <typename Test>
int CM_TestNodeEntities(const SectorNode &node, Test test)
{
    for (uint16_t next = node.firstEntity; next;)
    {
        SvEntity *svEntity = SV_SvEntityForNum(next - 1);
        const SvSectorLink link = SV_SvEntitySectorLink(svEntity);
        next = *link.nextEntityInSector;
        if (const int hit = test(svEntity, link))
            return hit;
    }
    return 0;
}

// The child a box moving with ends t1 and t2 from a node's plane stays in
// (0 in front, 1 behind) when it keeps o or more off the plane; -1 when it
// reaches into the band of o on either side.
int CM_BandChild(float t1, float t2, float o)
{
    if ((t1 < t2 ? t1 : t2) >= o)
        return 0;
    if ((t1 > t2 ? t1 : t2) <= -o)
        return 1;
    return -1;
}

// Splits the N components of a segment p1..p2 whose ends lie t1 and t2 from
// a plane, in a band of o on either side: the child on the start's side is
// walked up to mid (fraction f1), the other from resume (f2) on.  Returns
// the start's child.
template <int N>
int CM_SplitBand(float t1, float t2, float o, const float *p1, const float *p2, float *mid, float *resume)
{
    const float d = t2 - t1;
    const float inv = 1.0f / static_cast<float>(std::fabs(d));
    int nearChild;
    float f1, f2;
    if (d > 0.0f)
    {
        nearChild = 1;
        f1 = (o - t1) * inv;
        f2 = (-t1 - o) * inv;
    }
    else
    {
        nearChild = 0;
        f1 = (t1 + o) * inv;
        f2 = (t1 - o) * inv;
    }
    if (f1 > 1.0f)
        f1 = 1.0f;
    if (f2 < 0.0f)
        f2 = 0.0f;
    for (int k = 0; k < N; ++k)
    {
        mid[k] = p1[k] + f1 * (p2[k] - p1[k]);
        resume[k] = p1[k] + f2 * (p2[k] - p1[k]);
    }
    return nearChild;
}

// --- Sight of a point: a node's entities are tested after both children ----

int CM_SightTraceEntitySectors_r(const SightClip *clip, int nodeIndex, const float start[3], const float end[3])
{
    if (!nodeIndex)
        return 0;
    const SectorNode &node = Node(nodeIndex);
    if (!(node.entityContents & clip->contentmask))
        return 0;
    const float t1 = start[node.axis] - node.dist;
    const float t2 = end[node.axis] - node.dist;
    int hit;
    if (t1 * t2 >= 0.0f)
    {
        hit = CM_SightTraceEntitySectors_r(clip, node.children[(t1 < t2 ? t1 : t2) >= 0.0f ? 0 : 1], start, end);
    }
    else
    {
        const float f = t1 / (t1 - t2);
        float mid[3];
        for (int k = 0; k < 3; ++k)
            mid[k] = start[k] + f * (end[k] - start[k]);
        const int nearChild = t2 >= 0.0f ? 1 : 0;
        hit = CM_SightTraceEntitySectors_r(clip, node.children[nearChild], start, mid);
        if (!hit)
            hit = CM_SightTraceEntitySectors_r(clip, node.children[1 - nearChild], mid, end);
    }
    if (hit)
        return hit;
    return CM_TestNodeEntities(
        node, [clip](SvEntity *svEntity, const SvSectorLink &) { return SV_SightTraceToEntity(clip, svEntity); });
}

// --- Sight of a moving box: a node's entities are tested before descending --

int CM_SightTraceBoxEntitySectors_r(const SightClip *clip, int nodeIndex, const float start[3], const float end[3])
{
    float p1[3] = {start[0], start[1], start[2]};
    while (nodeIndex)
    {
        const SectorNode &node = Node(nodeIndex);
        if (!(node.entityContents & clip->contentmask))
            return 0;
        const auto sight = [clip](SvEntity *svEntity, const SvSectorLink &) {
            return SV_SightTraceBoxToEntity(clip, svEntity);
        };
        if (const int hit = CM_TestNodeEntities(node, sight))
            return hit;
        const float o = clip->extentsPlusOne[node.axis];
        const float t1 = p1[node.axis] - node.dist;
        const float t2 = end[node.axis] - node.dist;
        if (const int child = CM_BandChild(t1, t2, o); child >= 0)
        {
            nodeIndex = node.children[child];
            continue;
        }
        if (t1 == t2)
        {
            const int hit = CM_SightTraceBoxEntitySectors_r(clip, node.children[0], p1, end);
            if (hit)
                return hit;
            nodeIndex = node.children[1];
            continue;
        }
        float mid[3], resume[3];
        const int nearChild = CM_SplitBand<3>(t1, t2, o, p1, end, mid, resume);
        const int hit = CM_SightTraceBoxEntitySectors_r(clip, node.children[nearChild], p1, mid);
        if (hit)
            return hit;
        for (int k = 0; k < 3; ++k)
            p1[k] = resume[k];
        nodeIndex = node.children[1 - nearChild];
    }
    return 0;
}

// --- Point trace: p1 and p2 carry a position and its trace fraction ---------

void CM_LineTraceEntitySectors_r(const LineClip *clip, TraceResult *result, int nodeIndex, const float start[4],
                                 const float end[4])
{
    float p1[4] = {start[0], start[1], start[2], start[3]};
    const float *p2 = end;
    while (nodeIndex)
    {
        const SectorNode &node = Node(nodeIndex);
        if (!(node.entityContents & clip->contentmask))
            return;
        if (node.firstEntity)
            SV_PointTraceToNodeEntities(clip, node.firstEntity, result);
        const float t1 = p1[node.axis] - node.dist;
        const float t2 = p2[node.axis] - node.dist;
        if (t1 * t2 >= 0.0f)
        {
            nodeIndex = node.children[(t1 < t2 ? t1 : t2) >= 0.0f ? 0 : 1];
            continue;
        }
        if (p1[3] >= result->fraction)
            return;
        const float f = t1 / (t1 - t2);
        float mid[4];
        for (int k = 0; k < 4; ++k)
            mid[k] = p1[k] + f * (p2[k] - p1[k]);
        const int nearChild = t2 >= 0.0f ? 1 : 0;
        CM_LineTraceEntitySectors_r(clip, result, node.children[nearChild], p1, mid);
        for (int k = 0; k < 4; ++k)
            p1[k] = mid[k];
        nodeIndex = node.children[1 - nearChild];
    }
}

// --- Box trace: only entities linked with contents in the mask are tested ---

void CM_BoxTraceEntitySectors_r(const BoxClip *clip, TraceResult *result, int nodeIndex, const float start[4],
                                const float end[4])
{
    float p1[4] = {start[0], start[1], start[2], start[3]};
    const float *p2 = end;
    while (nodeIndex)
    {
        const SectorNode &node = Node(nodeIndex);
        if (!(node.entityContents & clip->contentmask))
            return;
        if (node.firstEntity)
            SV_ClipMoveToNodeEntities(clip, node.firstEntity, result);
        const float o = clip->extentsPlusOne[node.axis];
        const float t1 = p1[node.axis] - node.dist;
        const float t2 = p2[node.axis] - node.dist;
        if (const int child = CM_BandChild(t1, t2, o); child >= 0)
        {
            nodeIndex = node.children[child];
            continue;
        }
        if (p1[3] >= result->fraction)
            return;
        if (t1 == t2)
        {
            CM_BoxTraceEntitySectors_r(clip, result, node.children[0], p1, p2);
            nodeIndex = node.children[1];
            continue;
        }
        float mid[4], resume[4];
        const int nearChild = CM_SplitBand<4>(t1, t2, o, p1, p2, mid, resume);
        CM_BoxTraceEntitySectors_r(clip, result, node.children[nearChild], p1, mid);
        for (int k = 0; k < 4; ++k)
            p1[k] = resume[k];
        nodeIndex = node.children[1 - nearChild];
    }
}
}  // namespace

void CM_LineTraceLinkedEntities(const LineClip *clip, TraceResult *result)
{
    const float p1[4] = {clip->ray.start[0], clip->ray.start[1], clip->ray.start[2], 0.0f};
    const float p2[4] = {clip->ray.end[0], clip->ray.end[1], clip->ray.end[2], result->fraction};
    CM_LineTraceEntitySectors_r(clip, result, SECTOR_ROOT, p1, p2);
}

void CM_BoxTraceLinkedEntities(const BoxClip *clip, TraceResult *result)
{
    const float p1[4] = {clip->ray.start[0], clip->ray.start[1], clip->ray.start[2], 0.0f};
    const float p2[4] = {clip->ray.end[0], clip->ray.end[1], clip->ray.end[2], result->fraction};
    CM_BoxTraceEntitySectors_r(clip, result, SECTOR_ROOT, p1, p2);
}

int CM_SightTraceEntitySectors(const SightClip *clip)
{
    return CM_SightTraceEntitySectors_r(clip, SECTOR_ROOT, clip->ray.start, clip->ray.end);
}

int CM_SightTraceBoxEntitySectors(const SightClip *clip)
{
    return CM_SightTraceBoxEntitySectors_r(clip, SECTOR_ROOT, clip->ray.start, clip->ray.end);
}
