// Private to the collision folder and its tests.
#pragma once

#include "collision/collision.h"
#include "universal/com_math.h"

#include <cmath>

constexpr float SURFACE_CLIP_EPSILON = 0.125f;
constexpr float WALKABLE_NORMAL_Z = 0.7f;
constexpr float TRACE_PARALLEL_EPSILON = 4.76837158e-7f;  // 2^-21

// The working record of one query, on the caller's stack.
struct TraceQuery
{
    float delta[3];
    float midpoint[3];
    float halfMove[3];
    float halfMoveAbs[3];
    float size[3];
    float bounds[2][3];
    float axialOffset[3];
    TraceRay ray;
    float moveLength;
    float moveLengthSq;
    int32_t contents;
    uint8_t pointOnly;
    uint8_t tightSweep;
    uint8_t doubleSided;
    float radius;
    float coreHalfHeight;
    float sizeLen;
    TraceScratch scratchRecord;
};

// One axial face of a brush against a move from start to end (inverse:
// 1 / (start - end) per axis, 0 where they are equal) held offset[Axis] off
// the face (Side 0 the face at the brush's mins, whose outward normal points
// down the axis, 1 the face at its maxs): false when the move cannot touch
// the brush.  enterFrac, leaveFrac, getOut (false once the move ends outside
// a face) and leadSide (side * 3 + axis of the face entered last, -1 none)
// carry over from face to face.  The side's sign is fixed, so that the
// distances need no multiplication by it: -(x) and x are exactly -1 * x and
// 1 * x.
template <int Side, int Axis>
[[gnu::always_inline]] inline bool CM_ClipToAxialFace(const float start[3], const float end[3], const float inverse[3],
                                                      const float offset[3], const ClipBrush *brush, float &enterFrac,
                                                      float &leaveFrac, bool &getOut, int &leadSide)
{
    const float o = offset[Axis];
    const float face = Side ? brush->maxs[Axis] : brush->mins[Axis];
    const float startOff = start[Axis] - face;
    const float endOff = end[Axis] - face;
    const float d1 = (Side ? startOff : -startOff) - o;
    const float d2 = (Side ? endOff : -endOff) - o;
    if (d1 > 0.0f)
    {
        if (d2 >= (d1 < SURFACE_CLIP_EPSILON ? d1 : SURFACE_CLIP_EPSILON))
            return false;
        const float lead = d1 - SURFACE_CLIP_EPSILON;
        const float f = (Side ? lead : -lead) * inverse[Axis];
        if (f >= leaveFrac)
            return false;
        if (d2 > 0.0f)
            getOut = false;
        if (f > enterFrac)
        {
            enterFrac = f;
            leadSide = Side * 3 + Axis;
        }
        else if (leadSide < 0)
            leadSide = Side * 3 + Axis;
    }
    else if (d2 > 0.0f)
    {
        const float f = (Side ? d1 : -d1) * inverse[Axis];
        if (f <= enterFrac)
            return false;
        getOut = false;
        if (f < leaveFrac)
            leaveFrac = f;
    }
    return true;
}

// The six axial faces of a brush in turn, mins then maxs, x then y then z.
[[gnu::always_inline]] inline bool CM_ClipToAxialFaces(const float start[3], const float end[3], const float inverse[3],
                                                       const float offset[3], const ClipBrush *brush, float &enterFrac,
                                                       float &leaveFrac, bool &getOut, int &leadSide)
{
    return CM_ClipToAxialFace<0, 0>(start, end, inverse, offset, brush, enterFrac, leaveFrac, getOut, leadSide) &&
           CM_ClipToAxialFace<0, 1>(start, end, inverse, offset, brush, enterFrac, leaveFrac, getOut, leadSide) &&
           CM_ClipToAxialFace<0, 2>(start, end, inverse, offset, brush, enterFrac, leaveFrac, getOut, leadSide) &&
           CM_ClipToAxialFace<1, 0>(start, end, inverse, offset, brush, enterFrac, leaveFrac, getOut, leadSide) &&
           CM_ClipToAxialFace<1, 1>(start, end, inverse, offset, brush, enterFrac, leaveFrac, getOut, leadSide) &&
           CM_ClipToAxialFace<1, 2>(start, end, inverse, offset, brush, enterFrac, leaveFrac, getOut, leadSide);
}

// True when the moving box of the query cannot touch a bounding-box tree
// node: separated on an axis or, unless the sweep is tight, across one of
// the move's cross axes.
inline bool CM_NodeBoxMissesSweep(const TraceQuery *tw, const CollisionAabbTree *node)
{
    float e[3], d[3];
    for (int i = 0; i < 3; ++i)
    {
        e[i] = node->halfExtents[i] + tw->size[i];
        d[i] = tw->midpoint[i] - node->origin[i];
        if (std::fabs(d[i]) > e[i] + tw->halfMoveAbs[i])
            return true;
    }
    if (tw->tightSweep)
        return false;
    const float *h = tw->halfMove;
    const float *ha = tw->halfMoveAbs;
    if (std::fabs(h[1] * d[2] - h[2] * d[1]) > e[1] * ha[2] + e[2] * ha[1])
        return true;
    if (std::fabs(h[2] * d[0] - h[0] * d[2]) > e[2] * ha[0] + e[0] * ha[2])
        return true;
    if (std::fabs(h[0] * d[1] - h[1] * d[0]) > e[0] * ha[1] + e[1] * ha[0])
        return true;
    return false;
}

// The box trace's pieces that the sight traces share.
// Fills every field of the query but the contents mask and the mode flags.
void CM_SetupTraceQuery(TraceQuery *tw, const float start[3], const float end[3], const float mins[3],
                        const float maxs[3]);
// Gives the query a fresh stamp for the partitions it visits.
void CM_TakeTraceStamp(TraceQuery *tw);
// A single-sided point query of a segment, with a fresh stamp.
void CM_SetupPointQuery(TraceQuery *tw, const float start[3], const float end[3], int contentMask);
// The calling thread's temporary collision map, or null.
const ModelCollmap *CM_ThreadCollmap(const TraceQuery *tw);

// The steps the node walks take at every node, in line.
// Which side of a node's plane the query's swept segment from p1 to p2
// lies on: 0 wholly in front, 1 wholly behind, -1 across it.  t1 and t2
// are the ends' signed distances from the plane and offset how far the
// swept box reaches across it.
inline int CM_SegmentSideOfNode(const TraceQuery *tw, const ClipNode &node, const float *p1, const float *p2, float *t1,
                                float *t2, float *offset)
{
    const CollisionPlane &plane = *node.plane;
    if (plane.type < 3)
    {
        *t1 = p1[plane.type] - plane.dist;
        *t2 = p2[plane.type] - plane.dist;
        *offset = tw->size[plane.type] + SURFACE_CLIP_EPSILON;
    }
    else
    {
        *t1 = Math_DotVec3(plane.normal, p1) - plane.dist;
        *t2 = Math_DotVec3(plane.normal, p2) - plane.dist;
        *offset = tw->pointOnly ? SURFACE_CLIP_EPSILON : tw->sizeLen + SURFACE_CLIP_EPSILON;
    }
    if ((*t1 < *t2 ? *t1 : *t2) >= *offset)
        return 0;
    if ((*t1 > *t2 ? *t1 : *t2) <= -*offset)
        return 1;
    return -1;
}

// The same for a split node of a brush tree, whose children stand the
// node's clearance apart: BRUSH_NODE_NEITHER_SIDE when the swept segment
// reaches neither child.
constexpr int BRUSH_NODE_NEITHER_SIDE = 2;
inline int CM_SegmentSideOfBrushNode(const TraceQuery *tw, const BrushNode *node, const float *p1, const float *p2,
                                     float *t1, float *t2, float *offset)
{
    const int axis = node->axis;
    *t1 = p1[axis] - node->dist;
    *t2 = p2[axis] - node->dist;
    *offset = tw->size[axis] + SURFACE_CLIP_EPSILON - node->clearance;
    const float lo = *t1 < *t2 ? *t1 : *t2;
    const float hi = *t1 < *t2 ? *t2 : *t1;
    if (lo >= *offset)
        return hi <= -*offset ? BRUSH_NODE_NEITHER_SIDE : 0;
    if (hi <= -*offset)
        return 1;
    return -1;
}

// Splits a segment at a plane for the node walks: the child on the start's
// side with (p1, mid), then the other side from p1 moved by frac2.
struct SplitPlan
{
    int side;
    float frac;
    float frac2;
};
inline SplitPlan CM_PlanSplit(float t1, float t2, float offset)
{
    SplitPlan plan;
    const float diff = std::fabs(t2 - t1);
    if (diff > TRACE_PARALLEL_EPSILON)
    {
        plan.side = t2 >= t1 ? 1 : 0;
        const float t = plan.side ? -t1 : t1;
        plan.frac = (t + offset) / diff;
        if (plan.frac > 1.0f)
            plan.frac = 1.0f;
        plan.frac2 = (t - offset) / diff;
    }
    else
    {
        plan.side = 0;
        plan.frac = 1.0f;
        plan.frac2 = 0.0f;
    }
    return plan;
}

// The contents of every brush and terrain piece of the world's leaves
// together, noted for the leaves a map load left in cm.  A leaf adds to a
// world trace only what its brushes' or terrain's contents share with the
// trace's mask, so a mask with none of these contents meets nothing in any
// leaf the walk reaches.  Leaves other than the noted ones (another load
// that did not note them, or none noted) are taken to hold every content.
struct WorldLeafContents
{
    const ClipLeaf *leafs;
    int32_t numLeafs;
    int32_t contents;
    // A number of this noting, never 0 and never given to another noting
    // (0 once forgotten): CM_WorldGeneration.
    uint32_t generation;
};
extern WorldLeafContents cm_worldLeafContents;
// Notes the contents of cm's leaves as they are now.
void CM_NoteWorldLeafContents();
// Forgets them: every mask may meet the world.
void CM_ForgetWorldLeafContents();
// False when no leaf of the world holds any of the mask's contents.
inline bool CM_WorldLeavesMayHold(int contentMask)
{
    const WorldLeafContents &noted = cm_worldLeafContents;
    return noted.leafs != cm.leafs || noted.numLeafs != cm.numLeafs || (noted.contents & contentMask) != 0;
}

// Whether a link into a node without children that can take none (no
// free node, or a region too small to split) leaves out the walk that moves
// the node's entities and static models down (tests clear it to run the
// walk; it moves nothing there).
extern bool cm_sectorSkipsClosedLeaves;

// The calling thread's scratch record.
TraceScratch *CM_ThreadScratch();
// The scratch record of a thread index (0 to 10).
TraceScratch *CM_ScratchForThread(int threadIndex);
// Points the eleven thread records at their own box brush, box model and
// collision-map word, copied from cm's, with fresh partition stamps.
void CM_InitThreadTraceRecords();

// Loading.
void CMod_LoadPlanes();
MapEnts *CMod_LoadEntityString(const char *path, const char *text, int length);
bool CMod_IsEntityDroppedFromGame(const char *classname, bool hasPrimaryLightKey);
// Points the game's entity-string cursor at a text of the loader's own for
// the reader's life (the game's spawn-variable parser reads the blocks), and
// back at the game's entity string afterwards, also when an error unwinds.
struct CM_EntityTextReader
{
    explicit CM_EntityTextReader(const char *text);
    ~CM_EntityTextReader();
    CM_EntityTextReader(const CM_EntityTextReader &) = delete;
    CM_EntityTextReader &operator=(const CM_EntityTextReader &) = delete;
};
void CMod_PartitionLeafBrushes(uint16_t *list, int count, ClipLeaf *leaf);
// The node pool of the brush trees being built.
void CMod_BeginBrushNodePool();
BrushNode *CMod_BrushNodeAt(int index);
int CMod_BrushNodePoolCount();
int CMod_TakeBrushNode();
void CMod_FinishBrushNodePool();
void CMod_AbandonBrushNodePool();

// Trace pieces.
void CM_TestCapsuleInBoxModel(const TraceQuery *tw, TraceResult *result);
void CM_TraceCapsuleThroughBoxModel(const TraceQuery *tw, TraceResult *result);
bool CM_SightCapsuleThroughBoxModel(const TraceQuery *tw, const TraceResult *result);

void CM_ClipTraceToAabbTree(const TraceQuery *tw, const CollisionAabbTree *tree, TraceResult *result);
void CM_ClipTraceToPartition(const TraceQuery *tw, int partitionIndex, TraceResult *result);
// The trace's capsule (its start, radius and core half height along the up
// axis) swept along its delta against the face of one triangle (corners a, b,
// c): a face turned along the motion is skipped; a touch nearer than the
// result's fraction writes the fraction and the face normal and clears
// walkable and startSolid.  Nothing on this server calls it: the mesh traces
// are the live form.
void CM_CapsuleTriangleSweep(const TraceQuery *tw, const float *a, const float *b, const float *c, const float *up,
                             TraceResult *result);
void CM_TestStartInLeafTerrain(const TraceQuery *tw, const ClipLeaf *leaf, TraceResult *result);
void CM_TestStartInPartitionNode(const TraceQuery *tw, const CollisionAabbTree *node, TraceResult *result);

bool CM_IsEmptyLeafBounds(const ClipLeaf *leaf);
