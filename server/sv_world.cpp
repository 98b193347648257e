// The game's entities in the world: linking (absolute bounds, the packed
// solid size clients see, visibility clusters, the entry in the collision
// model's sector tree) and the traces, sight tests and contents queries the
// game asks for, with the per-entity tests the sector walks call back.
#include "server/sv_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "effects/effects.h"
#include "game/game.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_startup.h"
#include "universal/math_bounds.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int MAX_LINK_LEAFS = 128;
constexpr int MAX_ENTITY_CLUSTERS = 16;
constexpr int MAX_AREA_ENTITIES = 1024;
constexpr int CONTENTS_LINK_SOLID = 0x1 | 0x8000 | 0x2000000;
constexpr uint8_t SVF_FIXED_BOX = 0x02;
constexpr uint8_t SVF_BONE_TRACE = 0x04;
constexpr int TRACE_HIT_NONE = 0;
constexpr int TRACE_HIT_ENTITY = 1;

const float kLinkBoxMins[3] = {-36.0f, -36.0f, -10.0f};
const float kLinkBoxMaxs[3] = {36.0f, 36.0f, 72.0f};
const float kClientTraceBoxMins[3] = {-54.0f, -54.0f, -32.0f};
const float kClientTraceBoxMaxs[3] = {54.0f, 54.0f, 72.0f};
const float kZeroAngles[3] = {0.0f, 0.0f, 0.0f};

// The hit-box trace ranks bones by the priority of their part class (the
// game's hit locations): class 0 takes the class of its parent bone (1), the
// body locations 1 to 17 rank equally (3), and class 18 and every class past
// the game's locations are never hit (0).
constexpr int HIT_LOCATION_LAST_RANKED = 17;
struct HitBoxPriorities
{
    uint8_t byClass[256];
    constexpr HitBoxPriorities() : byClass()
    {
        byClass[0] = 1;
        for (int partClass = 1; partClass <= HIT_LOCATION_LAST_RANKED; partClass++)
            byClass[partClass] = 3;
    }
};
constexpr HitBoxPriorities kHitBoxPriorities;

GameEntityHead *SV_Head(gentity *entity) { return reinterpret_cast<GameEntityHead *>(entity); }

int SV_NumberOfSvEntity(const SvEntity *svEnt) { return static_cast<int>(svEnt - svMap.svEntities); }

GameEntityHead *SV_HeadOfSvEntity(const SvEntity *svEnt) { return SV_EntityHead(SV_NumberOfSvEntity(svEnt)); }

int SV_OwnerNumber(const GameEntityHead *ent) { return ent->r.ownerNum.number ? ent->r.ownerNum.number - 1 : -1; }

int SV_PackSolid(const GameEntityHead *ent)
{
    if (ent->r.bmodel)
        return 0xFFFFFF;
    if (!(ent->r.contents & CONTENTS_LINK_SOLID))
        return 0;
    auto clamp = [](int value) { return value < 1 ? 1 : (value > 255 ? 255 : value); };
    const int x = clamp(static_cast<int>(ent->r.maxs[0]));
    const int zd = clamp(static_cast<int>(1.0f - ent->r.mins[2]));
    const int zu = clamp(static_cast<int>(ent->r.maxs[2] + 32.0f));
    return x | zd << 8 | zu << 16;
}

ClipHandle SV_EntityClipHandle(GameEntityHead *ent)
{
    if (ent->r.bmodel)
        return ent->s.index;
    return CM_SetThreadBoxModel(ent->r.mins, ent->r.maxs, ent->r.contents);
}

const float *SV_PlacementAngles(const GameEntityHead *ent)
{
    return ent->r.bmodel ? ent->r.currentAngles : kZeroAngles;
}

void SV_FillRay(TraceRay *ray, const float *start, const float *end)
{
    for (int i = 0; i < 3; i++)
    {
        ray->start[i] = start[i];
        ray->end[i] = end[i];
    }
    CM_ComputeRayInverseDelta(ray);
}

// The line query from start to end against the linked entities.
void SV_FillLineClip(LineClip *clip, const float *start, const float *end, const TraceSkipInfo *skip, int contentmask,
                     bool models, bool hitBoxes)
{
    std::memset(clip, 0, sizeof(*clip));
    SV_FillRay(&clip->ray, start, end);
    clip->skip = skip;
    clip->contentmask = contentmask;
    clip->models = models ? 1 : 0;
    clip->hitBoxes = hitBoxes ? 1 : 0;
}

bool SV_IsPointBox(const float *mins, const float *maxs)
{
    return (maxs[0] - mins[0]) + (maxs[1] - mins[1]) + (maxs[2] - mins[2]) == 0.0f;
}

// Moves a world point into the entity's frame.
void SV_PointToEntityFrame(const GameEntityHead *ent, const float axis[3][3], const float *point, float *out)
{
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = point[i] - ent->r.currentOrigin[i];
    for (int i = 0; i < 3; i++)
        out[i] = d[0] * axis[i][0] + d[1] * axis[i][1] + d[2] * axis[i][2];
}

bool SV_UsesModelTest(const GameEntityHead *ent, bool models, bool hitBoxes, const DObj *instance)
{
    if (!models || !instance)
        return false;
    if ((ent->r.svFlags & SVF_BONE_TRACE) && !(ent->r.svFlags & SVF_FIXED_BOX))
        return true;
    return (ent->r.svFlags & SVF_FIXED_BOX) && hitBoxes;
}

// The instance a line query may test the entity's model with: only a query
// for models and an entity traced by bones or a fixed box can use one, so
// no other entity's instance is looked up.
DObj *SV_ModelTestInstance(const GameEntityHead *ent, int number, bool models)
{
    if (!models || !(ent->r.svFlags & (SVF_BONE_TRACE | SVF_FIXED_BOX)))
        return nullptr;
    return DObj_FindForServerEntity(number);
}

// The model-instance test of a line against an entity; the hit fraction, or
// 1 when nothing was hit (or the bounds were missed).
// The 0x02 case only runs when the trace asked for hit boxes
// (SV_UsesModelTest), so the hit-box trace always gets the priorities.
float SV_TraceEntityModel(GameEntityHead *ent, DObj *instance, const TraceRay *ray, int mask, float fraction,
                          DObjTrace *hit)
{
    std::memset(hit, 0, sizeof(*hit));
    hit->fraction = 1.0f;
    float mins[3];
    float maxs[3];
    const bool bones = (ent->r.svFlags & SVF_BONE_TRACE) != 0;
    if (bones)
    {
        if (!DObj_AnyModelHasContents(instance, mask))
            return 1.0f;
        std::memcpy(mins, ent->r.absmin, sizeof(mins));
        std::memcpy(maxs, ent->r.absmax, sizeof(maxs));
    }
    else
    {
        const bool player = ent->client != nullptr;
        for (int i = 0; i < 3; i++)
        {
            mins[i] = ent->r.currentOrigin[i] + (player ? kClientTraceBoxMins[i] : kLinkBoxMins[i]);
            maxs[i] = ent->r.currentOrigin[i] + (player ? kClientTraceBoxMaxs[i] : kLinkBoxMaxs[i]);
        }
    }
    if (CM_RayMissesBounds(ray, mins, maxs, fraction))
        return 1.0f;
    float axis[3][3];
    Math_AnglesToAxisMatrix(ent->r.currentAngles, axis);
    float localStart[3];
    float localEnd[3];
    SV_PointToEntityFrame(ent, axis, ray->start, localStart);
    SV_PointToEntityFrame(ent, axis, ray->end, localEnd);
    DObjPartBits partBits{};
    hit->fraction = fraction;
    if (bones)
    {
        DObj_GetBonesForContents(instance, mask, partBits.words);
        G_CalcEntityBonePose(reinterpret_cast<gentity *>(ent), &partBits);
        DObj_GeomTraceLine(instance, localStart, localEnd, mask, hit);
    }
    else
    {
        DObj_GetTraceableBones(instance, partBits.words);
        G_CalcEntityBonePose(reinterpret_cast<gentity *>(ent), &partBits);
        DObj_TraceLine(instance, localStart, localEnd, kHitBoxPriorities.byClass, hit);
    }
    if (hit->fraction < fraction)
    {
        // The normal back to world axes.
        float world[3];
        for (int i = 0; i < 3; i++)
            world[i] = hit->normal[0] * axis[0][i] + hit->normal[1] * axis[1][i] + hit->normal[2] * axis[2][i];
        std::memcpy(hit->normal, world, sizeof(world));
    }
    return hit->fraction;
}

// True when both ends of the segment lie beyond the same face of the box,
// the three axes in the lanes of one register: the slab test then finds the
// segment outside, at that face if not before it.  Most entities a line
// meets in its walk are left out by this test alone.  The boxes are an
// entity's bounds, whose fourth lanes read the next fields of the record
// and are dropped.
inline bool SV_SegmentEndsBeyondOneFace(const TraceRay *ray, const float *mins, const float *maxs)
{
    const __m128 start = _mm_loadu_ps(ray->start);
    const __m128 end = _mm_loadu_ps(ray->end);
    const __m128 low = _mm_loadu_ps(mins);
    const __m128 high = _mm_loadu_ps(maxs);
    const __m128 below = _mm_and_ps(_mm_cmplt_ps(start, low), _mm_cmplt_ps(end, low));
    const __m128 above = _mm_and_ps(_mm_cmpgt_ps(start, high), _mm_cmpgt_ps(end, high));
    return (_mm_movemask_ps(_mm_or_ps(below, above)) & 0x7) != 0;
}

bool SV_SkippedByTrace(const TraceSkipInfo *skip, int number, const GameEntityHead *ent)
{
    if (!skip || skip->passEntityNum == ENTITYNUM_NONE)
        return false;
    const int owner = SV_OwnerNumber(ent);
    if (skip->skipSelf && number == skip->passEntityNum)
        return true;
    if (skip->skipOwner && number == skip->passOwnerNum)
        return true;
    if (owner >= 0 && skip->skipSiblings && owner == skip->passOwnerNum && number != skip->passEntityNum)
        return true;
    if (owner >= 0 && skip->skipChildren && owner == skip->passEntityNum)
        return true;
    return false;
}
}  // namespace

void SV_AddEntityToWorld(gentity *entity)
{
    SvEntity *svEnt = SV_SvEntityForGentity(entity);
    GameEntityHead *ent = SV_Head(entity);

    ent->s.solid = SV_PackSolid(ent);
    for (float &angle : ent->r.currentAngles)
    {
        const float nearest = std::round(angle);
        if ((angle - nearest) * (angle - nearest) < 1.0e-6f)
            angle = nearest;
    }

    const float *origin = ent->r.currentOrigin;
    const float *angles = ent->r.currentAngles;
    if (ent->r.bmodel && (angles[0] != 0.0f || angles[2] != 0.0f))
    {
        const float r = Math_BoxRadius(ent->r.mins, ent->r.maxs);
        for (int i = 0; i < 3; i++)
        {
            ent->r.absmin[i] = origin[i] - r;
            ent->r.absmax[i] = origin[i] + r;
        }
    }
    else if (ent->r.bmodel && angles[1] != 0.0f)
    {
        const float r = Math_BoxRadius2D(ent->r.mins, ent->r.maxs);
        for (int i = 0; i < 2; i++)
        {
            ent->r.absmin[i] = origin[i] - r;
            ent->r.absmax[i] = origin[i] + r;
        }
        ent->r.absmin[2] = origin[2] + ent->r.mins[2];
        ent->r.absmax[2] = origin[2] + ent->r.maxs[2];
    }
    else if (ent->sentient)
    {
        for (int i = 0; i < 3; i++)
        {
            ent->r.absmin[i] = origin[i] + ent->r.mins[i];
            ent->r.absmax[i] = origin[i] + ent->r.maxs[i];
        }
    }
    else
    {
        const float r = Math_BoxRadius(ent->r.mins, ent->r.maxs);
        for (int i = 0; i < 3; i++)
        {
            ent->r.absmin[i] = origin[i] - r;
            ent->r.absmax[i] = origin[i] + r;
        }
    }
    for (int i = 0; i < 3; i++)
    {
        ent->r.absmin[i] -= 1.0f;
        ent->r.absmax[i] += 1.0f;
    }

    svEnt->numClusters = 0;
    svEnt->lastCluster = 0;
    if (!(ent->r.svFlags & (0x01 | 0x08 | 0x10)))
    {
        uint16_t leafs[MAX_LINK_LEAFS];
        int lastLeaf = 0;
        const int count = CM_ListLeafsInBox(ent->r.absmin, ent->r.absmax, leafs, MAX_LINK_LEAFS, &lastLeaf);
        if (count == 0)
        {
            CM_UnlinkEntityFromSectors(svEnt);
            return;
        }
        for (int i = 0; i < count; i++)
        {
            const int cluster = CM_ClusterOfLeaf(leafs[i]);
            if (cluster == -1)
                continue;
            svEnt->clusternums[svEnt->numClusters++] = cluster;
            if (svEnt->numClusters == MAX_ENTITY_CLUSTERS)
            {
                svEnt->lastCluster = CM_ClusterOfLeaf(lastLeaf);
                break;
            }
        }
    }

    ent->r.linked = 1;
    if (!ent->r.contents)
    {
        CM_UnlinkEntityFromSectors(svEnt);
        return;
    }

    const ClipHandle handle = SV_EntityClipHandle(ent);
    float linkMins[3];
    float linkMaxs[3];
    DObj *instance = DObj_FindForServerEntity(SV_NumberOfSvEntity(svEnt));
    if (instance && (ent->r.svFlags & SVF_FIXED_BOX))
    {
        for (int i = 0; i < 3; i++)
        {
            linkMins[i] = origin[i] + kLinkBoxMins[i];
            linkMaxs[i] = origin[i] + kLinkBoxMaxs[i];
        }
    }
    else if (instance && (ent->r.svFlags & SVF_BONE_TRACE))
    {
        float radiusMins[3];
        float radiusMaxs[3];
        DObj_GetRadiusBounds(instance, radiusMins, radiusMaxs);
        for (int i = 0; i < 3; i++)
        {
            linkMins[i] = origin[i] + radiusMins[i];
            linkMaxs[i] = origin[i] + radiusMaxs[i];
        }
    }
    else
    {
        std::memcpy(linkMins, ent->r.absmin, sizeof(linkMins));
        std::memcpy(linkMaxs, ent->r.absmax, sizeof(linkMaxs));
    }
    CM_LinkEntityToSectors(svEnt, linkMins, linkMaxs, handle);
}

void SV_RemoveEntityFromWorld(gentity *entity)
{
    SvEntity *svEnt = SV_SvEntityForGentity(entity);
    SV_Head(entity)->r.linked = 0;
    CM_UnlinkEntityFromSectors(svEnt);
}

int SV_ApplyBrushModel(gentity *entity)
{
    GameEntityHead *ent = SV_Head(entity);
    // Model 0 is the world itself; an index past the map's models names none.
    if (ent->s.index <= 0 || ent->s.index >= cm.numSubModels)
        return 0;
    CM_GetClipModelBounds(ent->s.index, ent->r.mins, ent->r.maxs);
    ent->r.bmodel = 1;
    ent->r.contents = CM_ClipModelContents(ent->s.index);
    SV_AddEntityToWorld(entity);
    return 1;
}

int SV_ClipHandleForEntity(gentity *entity) { return SV_EntityClipHandle(SV_Head(entity)); }

void SV_SetupTraceSkip(TraceSkipInfo *skip, int entityNumber)
{
    skip->passEntityNum = entityNumber;
    skip->passOwnerNum = -1;
    if (entityNumber != ENTITYNUM_NONE)
    {
        if (const GameEntityHead *ent = SV_EntityHead(entityNumber))
            skip->passOwnerNum = SV_OwnerNumber(ent);
    }
    skip->skipSelf = 1;
    skip->skipOwner = 0;
    skip->skipSiblings = 1;
    skip->skipChildren = 1;
}

bool sv_traceSkipsDryWorld = true;

void SV_WorldTrace(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end, int,
                   int contentmask, int, int)
{
    CM_TraceBox(result, start, end, mins, maxs, 0, contentmask);
    if (result->fraction < 1.0f)
    {
        result->hitType = TRACE_HIT_ENTITY;
        result->hitId = ENTITYNUM_WORLD;
    }
    else
    {
        result->hitType = TRACE_HIT_NONE;
        result->hitId = 0;
    }
}

bool sv_traceRepeatsWorld = true;

namespace
{
// The last upright world trace that each client's entity passed, with its
// result.  A player's move ends with the trace for the ground under him,
// straight down, and his next move most often starts with the same trace
// from the same place (2,859 of 2,976 moves in the recorded match).  A world
// trace reads only its path, box, mask, the double-sided flag and the
// world, which stays as it is while CM_WorldGeneration gives the same
// number: the same trace then gives the same result, bit for bit.  Its
// stamp is still taken; the stamps the walk would have written on the
// world's partitions are only ever compared with the stamp of the trace
// writing them, so leaving them older changes no later trace.  Only
// upright traces (start and end across the same) are kept, which spares
// the other traces the copy.
struct WorldTraceMemo
{
    float path[4][4];  // start, end, mins, maxs (the fourth lanes 0)
    int32_t contentmask;
    uint32_t generation;  // 0: nothing kept
    uint32_t doubleSided;
    TraceResult result;
};
WorldTraceMemo sv_worldTraceMemos[MAX_CLIENTS];

inline __m128i SV_SameBits(__m128 v, const float *kept)
{
    return _mm_cmpeq_epi32(_mm_castps_si128(v), _mm_loadu_si128(reinterpret_cast<const __m128i *>(kept)));
}

// SV_WorldTrace for the trace SV_Trace makes, taking the result of the
// passing client's last upright world trace when it is the same trace.
// The vectors are compared by their bits: a -0 is not a 0, and a
// not-a-number equals itself.
void SV_WorldTraceOfPass(TraceResult *result, const float *start, const float *mins, const float *maxs,
                         const float *end, int passEntityNum, int contentmask, int a, int b)
{
    if (!sv_traceRepeatsWorld || passEntityNum < 0 || passEntityNum >= MAX_CLIENTS)
    {
        SV_WorldTrace(result, start, mins, maxs, end, passEntityNum, contentmask, a, b);
        return;
    }
    WorldTraceMemo &memo = sv_worldTraceMemos[passEntityNum];
    const __m128 from = Math_LoadVec3Lanes(start);
    const __m128 to = Math_LoadVec3Lanes(end);
    // Most traces differ from the kept one at their start.
    if (_mm_movemask_epi8(_mm_and_si128(SV_SameBits(from, memo.path[0]), SV_SameBits(to, memo.path[1]))) == 0xFFFF &&
        memo.contentmask == contentmask && memo.generation != 0)
    {
        const __m128i box = _mm_and_si128(SV_SameBits(Math_LoadVec3Lanes(mins), memo.path[2]),
                                          SV_SameBits(Math_LoadVec3Lanes(maxs), memo.path[3]));
        if (_mm_movemask_epi8(box) == 0xFFFF && memo.generation == CM_WorldGeneration() &&
            memo.doubleSided == (Dvar_GetBool(com_doubleSidedRaycasts) ? 1u : 0u))
        {
            CM_PassTraceStamp();
            *result = memo.result;
            return;
        }
    }
    SV_WorldTrace(result, start, mins, maxs, end, passEntityNum, contentmask, a, b);
    if ((_mm_movemask_epi8(_mm_castps_si128(_mm_cmpeq_ps(from, to))) & 0xFF) != 0xFF)
    {
        // Across, the two ends differ, or one is not a number: not kept.
        return;
    }
    _mm_storeu_ps(memo.path[0], from);
    _mm_storeu_ps(memo.path[1], to);
    _mm_storeu_ps(memo.path[2], Math_LoadVec3Lanes(mins));
    _mm_storeu_ps(memo.path[3], Math_LoadVec3Lanes(maxs));
    memo.contentmask = contentmask;
    memo.generation = CM_WorldGeneration();
    memo.doubleSided = Dvar_GetBool(com_doubleSidedRaycasts) ? 1 : 0;
    memo.result = *result;
}
}  // namespace

void SV_Trace(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
              const TraceSkipInfo *skip, int contentmask, int models, int hitBoxes, int staticModels, int a, int b)
{
    // A mask the world does not hold meets nothing in it: the result of a
    // world trace that met nothing, without setting the trace up.  (The
    // linked entities' walks below cannot be left out so: the sector tree's
    // nodes hold every content once a box entity is linked, as its box
    // takes the entity's contents at each trace.)
    if (sv_traceSkipsDryWorld && !CM_WorldMayHold(contentmask))
    {
        CM_TraceMeetingNothing(result);
        result->hitType = TRACE_HIT_NONE;
        result->hitId = 0;
    }
    else
    {
        SV_WorldTraceOfPass(result, start, mins, maxs, end, skip ? skip->passEntityNum : ENTITYNUM_NONE, contentmask, a,
                            b);
        if (result->fraction == 0.0f)
            return;
    }
    if (SV_IsPointBox(mins, maxs))
    {
        if (staticModels)
        {
            CM_LineTraceStaticModels(result, start, end, contentmask);
            if (result->fraction == 0.0f)
                return;
        }
        LineClip clip;
        SV_FillLineClip(&clip, start, end, skip, contentmask, models, hitBoxes);
        CM_LineTraceLinkedEntities(&clip, result);
        DynEnt_ClipTrace(&clip, result);
        return;
    }
    // Every field of the clip is written below, the three axes in the lanes
    // of one register: each lane makes the operations of one axis in their
    // order, so every field holds the bits a loop over the axes gives.
    BoxClip clip;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 boxMins = Math_LoadVec3Lanes(mins);
    const __m128 boxMaxs = Math_LoadVec3Lanes(maxs);
    const __m128 halfExtents = _mm_mul_ps(_mm_sub_ps(boxMaxs, boxMins), half);
    const __m128 centre = _mm_mul_ps(_mm_add_ps(boxMaxs, boxMins), half);
    const __m128 pathStart = _mm_add_ps(Math_LoadVec3Lanes(start), centre);
    const __m128 pathEnd = _mm_add_ps(Math_LoadVec3Lanes(end), centre);
    Math_StoreVec3Lanes(clip.halfExtents, halfExtents);
    Math_StoreVec3Lanes(clip.extentsPlusOne, _mm_add_ps(halfExtents, _mm_set1_ps(1.0f)));
    Math_StoreVec3Lanes(clip.start, pathStart);
    Math_StoreVec3Lanes(clip.end, pathEnd);
    Math_StoreVec3Lanes(clip.ray.start, pathStart);
    Math_StoreVec3Lanes(clip.ray.end, pathEnd);
    CM_ComputeRayInverseDelta(&clip.ray);
    clip.passEntityNum = skip ? skip->passEntityNum : ENTITYNUM_NONE;
    clip.passOwnerNum = skip ? skip->passOwnerNum : -1;
    clip.contentmask = contentmask;
    CM_BoxTraceLinkedEntities(&clip, result);
    DynEnt_ClipPointTrace(&clip, result);
}

namespace
{
// Whether a line query can test the entity by its bounds only (no model
// test is open to it).
inline bool SV_LineTestsBoundsOnly(const LineClip *clip, const GameEntityHead *ent)
{
    return !clip->models || !(ent->r.svFlags & (SVF_BONE_TRACE | SVF_FIXED_BOX));
}

// The first tests of a line against an entity, in line in the node walk,
// which meets most entities only to leave them out here: its contents, and
// for an entity tested by its bounds alone, a line with both ends beyond
// one face of them (which the bounds test would miss; the tests in between
// would leave the entity out or pass it on to that test, without a side
// effect either way).
inline GameEntityHead *SV_PointTraceCandidate(const LineClip *clip, int number)
{
    GameEntityHead *ent = SV_EntityHead(number);
    if (!ent || !(ent->r.contents & clip->contentmask))
        return nullptr;
    if (SV_LineTestsBoundsOnly(clip, ent) && SV_SegmentEndsBeyondOneFace(&clip->ray, ent->r.absmin, ent->r.absmax))
        return nullptr;
    return ent;
}

// The rest of a line's test against an entity that passed the tests above.
void SV_PointTraceToCandidate(const LineClip *clip, GameEntityHead *ent, int number, TraceResult *result)
{
    const bool boundsOnly = SV_LineTestsBoundsOnly(clip, ent);
    if (SV_SkippedByTrace(clip->skip, number, ent))
        return;

    const float before = result->fraction;
    DObj *instance = SV_ModelTestInstance(ent, number, clip->models);
    if (SV_UsesModelTest(ent, clip->models, clip->hitBoxes, instance))
    {
        DObjTrace hit;
        const float fraction =
            SV_TraceEntityModel(ent, instance, &clip->ray, clip->contentmask, result->fraction, &hit);
        if (fraction < result->fraction)
        {
            result->fraction = fraction;
            result->surfaceFlags = hit.surfaceFlags;
            result->modelIndex = hit.modelIndex;
            result->partName = hit.boneName;
            result->partIndex = hit.partClass;
            result->boneIndex = static_cast<uint16_t>(hit.hitBone);
            std::memcpy(result->normal, hit.normal, sizeof(result->normal));
            result->walkable = result->normal[2] >= 0.7f;
        }
    }
    else
    {
        if (!ent->r.bmodel && ent->s.eType == ET_SCRIPTMOVER)
            return;
        if (!(svMap.sectorLinkContents[number] & clip->contentmask))
            return;
        if ((!boundsOnly && SV_SegmentEndsBeyondOneFace(&clip->ray, ent->r.absmin, ent->r.absmax)) ||
            CM_RayMissesBounds(&clip->ray, ent->r.absmin, ent->r.absmax, result->fraction))
            return;
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        CM_TraceAgainstPlacedModel(result, clip->ray.start, clip->ray.end, zero, zero, SV_EntityClipHandle(ent),
                                   clip->contentmask, ent->r.currentOrigin, SV_PlacementAngles(ent));
        if (result->fraction < before)
        {
            result->modelIndex = 0;
            result->partName = 0;
            result->partIndex = 0;
            result->boneIndex = 0;
        }
    }
    if (result->fraction < before)
    {
        result->hitType = TRACE_HIT_ENTITY;
        result->hitId = static_cast<uint16_t>(number);
        result->contents = ent->r.contents;
        result->material = nullptr;
    }
}
}  // namespace

void SV_PointTraceToEntity(const LineClip *clip, SvEntity *svEnt, TraceResult *result)
{
    const int number = SV_NumberOfSvEntity(svEnt);
    if (GameEntityHead *ent = SV_PointTraceCandidate(clip, number))
        SV_PointTraceToCandidate(clip, ent, number, result);
}

namespace
{
// The tests that leave an entity out of a moving box's trace before its
// model is looked at: its contents, the entity the trace passes and the
// box of its bounds grown by the moving box.  In line in the node walk,
// which meets most entities only to leave them out here.
inline GameEntityHead *SV_ClipMoveCandidate(const BoxClip *clip, int number, const TraceResult *result)
{
    GameEntityHead *ent = SV_EntityHead(number);
    if (!ent || !(ent->r.contents & clip->contentmask))
        return nullptr;
    if (clip->passEntityNum != ENTITYNUM_NONE)
    {
        const int owner = SV_OwnerNumber(ent);
        if (number == clip->passEntityNum ||
            (owner >= 0 && (owner == clip->passEntityNum || owner == clip->passOwnerNum)))
            return nullptr;
    }
    // The bounds grown by the moving box, the three axes in the lanes of one
    // register (each lane makes the same operation the loop over the axes
    // makes, so the bounds hold the same bits); the fourth lanes read the
    // next fields of the records and are dropped.
    const __m128 grow = _mm_loadu_ps(clip->extentsPlusOne);
    const __m128 low = _mm_sub_ps(_mm_loadu_ps(ent->r.absmin), grow);
    const __m128 high = _mm_add_ps(_mm_loadu_ps(ent->r.absmax), grow);
    // A path whose two ends lie beyond the same face misses the box: the slab
    // test answers so for that face, whatever it met before it.  Most
    // entities a walk meets are left out here, without the slab test.
    const __m128 start = _mm_loadu_ps(clip->ray.start);
    const __m128 end = _mm_loadu_ps(clip->ray.end);
    const __m128 below = _mm_and_ps(_mm_cmplt_ps(start, low), _mm_cmplt_ps(end, low));
    const __m128 above = _mm_and_ps(_mm_cmpgt_ps(start, high), _mm_cmpgt_ps(end, high));
    if (_mm_movemask_ps(_mm_or_ps(below, above)) & 0x7)
        return nullptr;
    float mins[4];
    float maxs[4];
    _mm_storeu_ps(mins, low);
    _mm_storeu_ps(maxs, high);
    if (CM_RayMissesBounds(&clip->ray, mins, maxs, result->fraction))
        return nullptr;
    return ent;
}

// The trace of a moving box against an entity that passed the tests above.
void SV_ClipMoveToCandidate(const BoxClip *clip, GameEntityHead *ent, int number, TraceResult *result)
{
    ClipHandle handle;
    const float *angles;
    // Only the kinds traced against their models need their instance
    // (players, actors and brush models never are).
    DObj *instance = BG_EntityTracesAgainstModel(&ent->s) ? DObj_FindForServerEntity(number) : nullptr;
    if (instance)
    {
        if (!DObj_HasRootModelCollmaps(instance) || !DObj_AnyModelHasContents(instance, clip->contentmask))
            return;
        // The models' collision maps are kept as physics shape lists, which
        // the clip-model traces cannot read; such an entity is traced as its
        // box, turned with the entity.
        handle = SV_EntityClipHandle(ent);
        angles = ent->r.currentAngles;
    }
    else
    {
        if (!ent->r.bmodel && ent->s.eType == ET_SCRIPTMOVER)
            return;
        handle = SV_EntityClipHandle(ent);
        angles = SV_PlacementAngles(ent);
    }
    const float before = result->fraction;
    float boxMins[3];
    float boxMaxs[3];
    for (int i = 0; i < 3; i++)
    {
        boxMins[i] = -clip->halfExtents[i];
        boxMaxs[i] = clip->halfExtents[i];
    }
    CM_TraceAgainstPlacedModel(result, clip->start, clip->end, boxMins, boxMaxs, handle, clip->contentmask,
                               ent->r.currentOrigin, angles);
    if (result->fraction < before)
    {
        result->hitType = TRACE_HIT_ENTITY;
        result->hitId = static_cast<uint16_t>(number);
    }
}
}  // namespace

void SV_ClipMoveToEntity(const BoxClip *clip, SvEntity *svEnt, TraceResult *result)
{
    const int number = SV_NumberOfSvEntity(svEnt);
    if (GameEntityHead *ent = SV_ClipMoveCandidate(clip, number, result))
        SV_ClipMoveToCandidate(clip, ent, number, result);
}

// The node walks read the records directly: the list is followed through
// the same fields the sector accessors hand out, one call per node instead
// of three per entity.
void SV_PointTraceToNodeEntities(const LineClip *clip, uint16_t firstEntity, TraceResult *result)
{
    for (uint16_t next = firstEntity; next;)
    {
        const int number = next - 1;
        next = svMap.sectorNextEntity[number];
        if (GameEntityHead *ent = SV_PointTraceCandidate(clip, number))
            SV_PointTraceToCandidate(clip, ent, number, result);
    }
}

void SV_ClipMoveToNodeEntities(const BoxClip *clip, uint16_t firstEntity, TraceResult *result)
{
    for (uint16_t next = firstEntity; next;)
    {
        const int number = next - 1;
        next = svMap.sectorNextEntity[number];
        if (!(svMap.sectorLinkContents[number] & clip->contentmask))
            continue;
        if (GameEntityHead *ent = SV_ClipMoveCandidate(clip, number, result))
            SV_ClipMoveToCandidate(clip, ent, number, result);
    }
}

bool SV_AreaEntitiesInNodeList(uint16_t firstEntity, const float mins[3], const float maxs[3], int mask, int *list,
                               int maxCount, int *count)
{
    for (uint16_t next = firstEntity; next;)
    {
        const int entityNum = next - 1;
        next = svMap.sectorNextEntity[entityNum];
        // An entity past the game's count or without a record has no contents.
        if (entityNum >= svMap.numEntities)
            continue;
        const GameEntityHead *ent = SV_EntityHead(entityNum);
        if (!ent || !(ent->r.contents & mask))
            continue;
        bool touches = true;
        for (int k = 0; k < 3; ++k)
            if (ent->r.absmin[k] > maxs[k] || mins[k] > ent->r.absmax[k])
                touches = false;
        if (!touches)
            continue;
        if (*count == maxCount)
            return false;
        list[(*count)++] = entityNum;
    }
    return true;
}

namespace
{
bool SV_SightPassSkips(const SightClip *clip, int number, const GameEntityHead *ent)
{
    const int owner = SV_OwnerNumber(ent);
    for (int pass : clip->passEntityNum)
    {
        if (pass == ENTITYNUM_NONE)
            continue;
        if (number == pass || owner == pass)
            return true;
    }
    return false;
}

void SV_FillSightClip(SightClip *clip, const float *start, const float *mins, const float *maxs, const float *end,
                      int pass1, int pass2, int mask, bool models, bool hitBoxes)
{
    std::memset(clip, 0, sizeof(*clip));
    SV_FillRay(&clip->ray, start, end);
    for (int i = 0; i < 3; i++)
    {
        clip->halfExtents[i] = (maxs[i] - mins[i]) * 0.5f;
        clip->extentsPlusOne[i] = clip->halfExtents[i] + 1.0f;
    }
    clip->passEntityNum[0] = pass1;
    clip->passEntityNum[1] = pass2;
    clip->contentmask = mask;
    clip->models = models ? 1 : 0;
    clip->hitBoxes = hitBoxes ? 1 : 0;
}
}  // namespace

int SV_SightTraceToEntity(const SightClip *clip, SvEntity *svEnt)
{
    const int number = SV_NumberOfSvEntity(svEnt);
    GameEntityHead *ent = SV_HeadOfSvEntity(svEnt);
    if (!ent || !(ent->r.contents & clip->contentmask) || SV_SightPassSkips(clip, number, ent))
        return 0;
    DObj *instance = SV_ModelTestInstance(ent, number, clip->models);
    if (SV_UsesModelTest(ent, clip->models, clip->hitBoxes, instance))
    {
        DObjTrace hit;
        return SV_TraceEntityModel(ent, instance, &clip->ray, clip->contentmask, 1.0f, &hit) < 1.0f;
    }
    if (!ent->r.bmodel && ent->s.eType == ET_SCRIPTMOVER)
        return 0;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    return CM_SightTraceAgainstPlacedModel(0, clip->ray.start, clip->ray.end, zero, zero, SV_EntityClipHandle(ent),
                                           clip->contentmask, ent->r.currentOrigin, SV_PlacementAngles(ent)) != 0;
}

int SV_SightTraceBoxToEntity(const SightClip *clip, SvEntity *svEnt)
{
    const int number = SV_NumberOfSvEntity(svEnt);
    GameEntityHead *ent = SV_HeadOfSvEntity(svEnt);
    if (!ent || !(ent->r.contents & clip->contentmask) || SV_SightPassSkips(clip, number, ent))
        return 0;
    float mins[3];
    float maxs[3];
    for (int i = 0; i < 3; i++)
    {
        mins[i] = -clip->halfExtents[i];
        maxs[i] = clip->halfExtents[i];
    }
    return CM_SightTraceAgainstPlacedModel(0, clip->ray.start, clip->ray.end, mins, maxs, SV_EntityClipHandle(ent),
                                           clip->contentmask, ent->r.currentOrigin, SV_PlacementAngles(ent)) != 0;
}

int SV_SightTracePoint(int *hint, const float *start, const float *end, int pass1, int pass2, int contentmask, int, int)
{
    *hint = CM_LineSightTraceWithHint(*hint, start, end, contentmask);
    if (*hint == 0)
    {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        SightClip clip;
        SV_FillSightClip(&clip, start, zero, zero, end, pass1, pass2, contentmask, false, false);
        *hint = CM_SightTraceEntitySectors(&clip);
    }
    return *hint;
}

int SV_SightTrace(int *hint, const float *start, const float *mins, const float *maxs, const float *end, int pass1,
                  int pass2, int contentmask)
{
    *hint = CM_WorldSightTest(*hint, start, end, mins, maxs, 0, contentmask);
    if (*hint == 0)
    {
        SightClip clip;
        SV_FillSightClip(&clip, start, mins, maxs, end, pass1, pass2, contentmask, false, false);
        *hint = SV_IsPointBox(mins, maxs) ? CM_SightTraceEntitySectors(&clip) : CM_SightTraceBoxEntitySectors(&clip);
    }
    return *hint;
}

int SV_TracePassed(const float *start, const float *mins, const float *maxs, const float *end, int pass1, int pass2,
                   int contentmask, int models, int hitBoxes, int staticModels)
{
    if (CM_WorldSightTest(0, start, end, mins, maxs, 0, contentmask))
        return 0;
    if (staticModels && !CM_SightTestStaticModels(start, end, contentmask))
        return 0;
    SightClip clip;
    const bool point = SV_IsPointBox(mins, maxs);
    SV_FillSightClip(&clip, start, mins, maxs, end, pass1, pass2, contentmask, point && models, point && hitBoxes);
    return (point ? CM_SightTraceEntitySectors(&clip) : CM_SightTraceBoxEntitySectors(&clip)) ? 0 : 1;
}

int SV_ContentsAtPoint(const float *point, int passEntityNum, int contentmask)
{
    int contents = CM_ContentsAtPoint(point, 0);
    int list[MAX_AREA_ENTITIES];
    const int count = CM_AreaEntities(point, point, list, MAX_AREA_ENTITIES, contentmask);
    for (int i = 0; i < count; i++)
    {
        if (list[i] == passEntityNum)
            continue;
        GameEntityHead *ent = SV_EntityHead(list[i]);
        if (!ent)
            continue;
        contents |=
            CM_TransformedContentsAtPoint(point, SV_EntityClipHandle(ent), ent->r.currentOrigin, ent->r.currentAngles);
    }
    return contents & contentmask;
}

bool SV_BoxTouchesEntity(const float *mins, const float *maxs, gentity *entity)
{
    GameEntityHead *ent = SV_Head(entity);
    const uint8_t flags = ent->r.svFlags;
    if (!(flags & (SVF_CYLINDER | SVF_DISC)))
    {
        TraceResult result;
        std::memset(&result, 0, sizeof(result));
        result.fraction = 1.0f;
        float boxMins[3];
        float boxMaxs[3];
        for (int i = 0; i < 3; i++)
        {
            boxMins[i] = mins[i] - ent->r.currentOrigin[i];
            boxMaxs[i] = maxs[i] - ent->r.currentOrigin[i];
        }
        CM_TraceAgainstPlacedModel(&result, ent->r.currentOrigin, ent->r.currentOrigin, boxMins, boxMaxs,
                                   SV_EntityClipHandle(ent), -1, ent->r.currentOrigin, ent->r.currentAngles);
        return result.startSolid != 0;
    }
    const float centre[2] = {(mins[0] + maxs[0]) * 0.5f, (mins[1] + maxs[1]) * 0.5f};
    const float dx = ent->r.currentOrigin[0] - centre[0];
    const float dy = ent->r.currentOrigin[1] - centre[1];
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float r = (maxs[0] - centre[0]) + ent->r.maxs[0];
    if (flags & SVF_CYLINDER)
    {
        if (ent->r.currentOrigin[2] >= maxs[2] || mins[2] >= ent->r.currentOrigin[2] + ent->r.maxs[2])
            return false;
        return distance < r;
    }
    // A disc at any height: its bounds reach 64 units past its radius (so that
    // area queries find it), and the box touches it inside that radius.
    return distance < r - 64.0f;
}

int SV_SweepTouchesEntity(const float *start, const float *mins, const float *maxs, const float *end, int entityNumber,
                          int contentmask)
{
    GameEntityHead *ent = SV_EntityHead(entityNumber);
    if (!ent || !(ent->r.contents & contentmask))
        return 0;
    for (int i = 0; i < 3; i++)
    {
        const float low = (start[i] < end[i] ? start[i] : end[i]) + mins[i] - 1.0f;
        const float high = (start[i] > end[i] ? start[i] : end[i]) + maxs[i] + 1.0f;
        if (ent->r.absmin[i] > high || ent->r.absmax[i] < low)
            return 0;
    }
    return CM_SightTraceAgainstPlacedModel(0, start, end, mins, maxs, SV_EntityClipHandle(ent), contentmask,
                                           ent->r.currentOrigin, SV_PlacementAngles(ent))
               ? -1
               : 0;
}

void SV_TraceAgainstEntity(TraceResult *result, const float *start, const float *end, int entityNumber, int contentmask,
                           int models)
{
    std::memset(result, 0, sizeof(*result));
    result->fraction = 1.0f;
    if (entityNumber < 0 || entityNumber >= MAX_GENTITIES)
        Com_RaiseError(ERR_DROP, "\025SV_SvEntityForGentity: bad gEnt %d", entityNumber);
    LineClip clip;
    SV_FillLineClip(&clip, start, end, nullptr, contentmask, models, true);
    SV_PointTraceToEntity(&clip, &svMap.svEntities[entityNumber], result);
}

float SV_WaterLevelAtPoint(const float *point)
{
    const float height = Water_GetSurfaceHeight(point);
    const float top[3] = {point[0], point[1], point[2] + 200.0f};
    const float bottom[3] = {point[0], point[1], point[2] - 200.0f};
    float hit[3];
    if (!CM_WorldLineTrace(top, bottom, 0x20, 0x1F00000, hit, nullptr))
        return height;
    const float above[3] = {point[0], point[1], point[2] + 5.0f};
    float fraction = 0.0f;
    float blocked[3];
    CM_WorldLineTrace(above, hit, 0x811, 0x1F00000, blocked, &fraction);
    if (fraction == 1.0f)
        return hit[2] > height ? hit[2] : height;
    return height;
}
