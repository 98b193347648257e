// World collision: the BSP map file, the clip map `cm` and its loading, the
// static models, and the box and line traces through the world, its brush
// models and the calling thread's temporary box model.
#pragma once

#include "universal/base.h"
#include "database/database.h"
#include "database/db_records.h"

struct XModel;

// --- Clip map records ---------------------------------------------------------
// The in-memory layout on the 32-bit target is also the zone asset layout of
// the clip map (asset types col_map_sp and col_map_mp).

// CollisionPlane (normal, dist, type, signBits) is shared with the physics
// collision shapes (database/db_records.h).
static_assert(sizeof(CollisionPlane) == 20);

struct ClipMaterial
{
    char name[64];
    int32_t surfaceFlags;  // bits 20 to 24: the surface type
    int32_t contents;
};
static_assert(sizeof(ClipMaterial) == 72);

struct ClipBrushSide
{
    CollisionPlane *plane;
    uint32_t materialNum;
    int16_t firstEdgeOffset;
    uint8_t edgeByteCount;
    uint8_t pad;
};
static_assert(sizeof(ClipBrushSide) == 12);

struct ClipBrush
{
    float mins[3];
    int32_t contents;
    float maxs[3];
    uint32_t sideCount;              // non-axial faces
    ClipBrushSide *sides;            // null when sideCount is 0
    int16_t axialMaterialNum[2][3];  // [0] min faces, [1] max faces
    uint8_t *edgeBase;
    int16_t firstEdgeOffsets[2][3];
    uint8_t edgeByteCount[2][3];
    uint8_t pad[2];
    int32_t numVerts;
    float (*verts)[3];
};
static_assert(sizeof(ClipBrush) == 80);

struct ClipNode
{
    CollisionPlane *plane;
    int16_t children[2];  // >= 0 a node; c < 0 the leaf -1 - c
};
static_assert(sizeof(ClipNode) == 8);

struct ClipLeaf
{
    uint16_t firstCollAabbIndex;
    uint16_t collAabbCount;
    int32_t brushContentsUnion;
    int32_t terrainContentsUnion;
    float mins[3];
    float maxs[3];
    int32_t brushNodeIndex;  // 0: no brushes
    int16_t cluster;         // -1: none
    uint8_t pad[2];
};
static_assert(sizeof(ClipLeaf) == 44);

// One node of a leaf's brush tree.  leafBrushCount > 0: a leaf node listing
// that many brushes; 0: a split node; -1: a split node whose brushes that
// cross the split plane lie in the subtree starting at the next record.
struct BrushNode
{
    uint8_t axis;
    uint8_t pad;
    int16_t leafBrushCount;
    int32_t contents;
    union
    {
        uint16_t *brushes;  // leaf node
        float dist;         // split node
    };
    float clearance;
    uint16_t childStep[2];  // [0] above dist, [1] below
};
static_assert(sizeof(BrushNode) == 20);

struct CollisionAabbTree
{
    float origin[3];
    uint16_t materialNum;
    uint16_t childCount;
    float halfExtents[3];
    int32_t childOrPartition;
};
static_assert(sizeof(CollisionAabbTree) == 32);

struct CollisionBorder
{
    float linePlane[3];
    float heightBase;
    float heightSlope;
    float start;
    float length;
};
static_assert(sizeof(CollisionBorder) == 28);

struct CollisionPartition
{
    uint8_t triangleCount;
    uint8_t borderCount;
    uint8_t pad[2];
    int32_t firstTriangle;
    int32_t indexCount;
    int32_t firstIndex;
    CollisionBorder *borders;
};
static_assert(sizeof(CollisionPartition) == 20);

struct ClipModel
{
    float mins[3];
    float maxs[3];
    float radius;
    ClipLeaf leaf;
};
static_assert(sizeof(ClipModel) == 72);

// MapEnts (the entity text the game spawns from) is the database's record.
static_assert(sizeof(MapEnts) == 12);

struct StaticModel
{
    uint16_t nextInSector;  // index + 1 of the next static model in the sector
    uint8_t pad[2];
    XModel *model;
    float origin[3];
    float worldToModel[3][3];
    float absmin[3];
    float absmax[3];
};
static_assert(sizeof(StaticModel) == 80);

// A dynamic entity placed in the map (the physics objects' definition).
struct DynEntDef
{
    int32_t type;
    float orientation[4];
    float origin[3];
    XModel *model;
    uint16_t brushModel;
    uint16_t physicsBrushModel;
    FxDef *destroyEfx;
    XModelPieces *destroyPieces;
    PhysPreset *physPreset;
    uint8_t constraintIndex[4];
    int32_t health;
    float centerOfMass[3];
    int32_t flags;
    int32_t contents;
    uint16_t targetname;  // script string
    uint16_t pad;
};
static_assert(sizeof(DynEntDef) == 84);
static_assert(offsetof(DynEntDef, destroyPieces) == 44);
static_assert(offsetof(DynEntDef, targetname) == 80);

// The clip map.  The zone reader (database/db_clipmap.cpp) walks this same
// record in place.
struct CollisionMap
{
    const char *name;
    int32_t inUse;
    int32_t numPlanes;
    CollisionPlane *planes;
    int32_t numStaticModels;
    StaticModel *staticModels;
    int32_t numMaterials;
    ClipMaterial *materials;  // from a BSP: index -1 reads a zeroed record
    int32_t numBrushSides;
    ClipBrushSide *brushSides;
    int32_t numBrushEdges;
    uint8_t *brushEdges;
    int32_t numNodes;
    ClipNode *nodes;
    int32_t numLeafs;
    ClipLeaf *leafs;
    int32_t numBrushNodes;
    BrushNode *brushNodes;
    int32_t numLeafBrushes;
    uint16_t *leafBrushes;
    int32_t numLeafSurfaces;
    uint32_t *leafSurfaces;
    int32_t numVerts;
    float (*verts)[3];
    int32_t numBrushVerts;
    float (*brushVerts)[3];
    int32_t numPartitionIndices;
    uint16_t *partitionIndices;
    int32_t numTris;
    uint16_t *triangleVerts;
    uint8_t *edgeWalkable;
    int32_t numBorders;
    CollisionBorder *borders;
    int32_t numPartitions;
    CollisionPartition *partitions;
    int32_t numAabbTrees;
    CollisionAabbTree *aabbTrees;
    int32_t numSubModels;
    ClipModel *subModels;
    uint16_t numBrushes;
    uint8_t pad0[2];
    ClipBrush *brushes;  // numBrushes + 1: the last is the box brush
    int32_t numClusters;
    int32_t bytesPerCluster;
    uint8_t *visibility;
    int32_t hasVisibility;
    MapEnts *mapEnts;
    ClipBrush *boxBrush;
    ClipModel boxModel;
    // The dynamic-entity section, filled by the physics objects: the
    // definitions of the two pools (0 models, 1 brush models) and their
    // runtime lists of poses (32 bytes each), physics states (16), server
    // states (8) and collision records (32).
    uint16_t numMapModelDynEnts;
    uint16_t dynEntCount[2];
    uint16_t dynEntServerCount[2];
    uint8_t pad1[2];
    DynEntDef *dynEntDefs[2];
    uint8_t *dynEntPoses[2];
    uint8_t *dynEntPhysicsStates[2];
    uint8_t *dynEntServerStates[2];
    uint8_t *dynEntCollisions[4];
    int32_t numConstraints;
    PhysConstraint *constraints;
    int32_t checksum;
};
static_assert(sizeof(CollisionMap) == 332);
static_assert(offsetof(CollisionMap, brushNodes) == 68);
static_assert(offsetof(CollisionMap, edgeWalkable) == 120);
static_assert(offsetof(CollisionMap, numBrushes) == 156);
static_assert(offsetof(CollisionMap, hasVisibility) == 176);
static_assert(offsetof(CollisionMap, boxModel) == 188);
static_assert(offsetof(CollisionMap, numMapModelDynEnts) == 260);
static_assert(offsetof(CollisionMap, dynEntDefs) == 272);
static_assert(offsetof(CollisionMap, dynEntCollisions) == 304);
static_assert(offsetof(CollisionMap, numConstraints) == 320);
static_assert(offsetof(CollisionMap, checksum) == 328);

// A walk of the BSP node tree, a bounding-box tree or a brush tree goes down one level
// per step and visits a record once for every parent that names it.  The
// loaders refuse trees whose children do not follow their parent, whose
// records are named by two parents, or that run deeper than this.
constexpr int CLIP_TREE_MAX_DEPTH = 1024;
enum ClipTreeFault
{
    CLIP_TREE_SOUND,
    CLIP_TREE_BAD_CHILD,      // before its parent, or outside the tables
    CLIP_TREE_SECOND_PARENT,  // named by an earlier parent already
    CLIP_TREE_TOO_DEEP,
};
// The first fault of the node tree, with the node that names the child.
ClipTreeFault CM_CheckNodeTree(const ClipNode *nodes, int numNodes, int numLeafs, int *badNode);
// The first fault of the bounding-box trees (children or partition), with
// the tree that names it.
ClipTreeFault CM_CheckAabbTrees(const CollisionAabbTree *trees, int numTrees, int numPartitions, int *badTree);
// The first fault of the brush trees (a split node's crossing subtree and
// two children), with the node that names it.
ClipTreeFault CM_CheckBrushTrees(const BrushNode *nodes, int numNodes, int *badNode);
// A leaf's or submodel's run of bounding-box trees names roots only: a
// child of another tree named as a root is walked once for every root
// above it.  With trees that passed CM_CheckAabbTrees and runs that fit the
// table: false when a run names a child, with the first such leaf in
// *badLeaf and submodel in *badModel (-1 where there is none).
bool CM_CheckAabbTreeRoots(const CollisionAabbTree *trees, int numTrees, const ClipLeaf *leafs, int numLeafs,
                           const ClipModel *models, int numModels, int *badLeaf, int *badModel);

// The one clip map; it is also the single slot of the clip-map asset types.
extern CollisionMap cm;

// --- Traces -------------------------------------------------------------------

typedef uint32_t ClipHandle;
constexpr ClipHandle TEMP_BOX_HANDLE = 0x3fff;
constexpr ClipHandle TEMP_COLLMAP_HANDLE = 0x4000;
constexpr int MAX_SUBMODELS = 16383;
constexpr int TRACE_THREAD_COUNT = 11;
constexpr int WORLD_ENTITY_NUM = 1022;
constexpr int NO_PART_INDEX = 254;

struct TraceResult
{
    float normal[3];
    float fraction;
    int32_t surfaceFlags;
    int32_t contents;
    const ClipMaterial *material;
    int32_t hitType;  // 0 none, 1 entity (world 1022), 2 model dyn-ent, 3 brush dyn-ent
    uint16_t hitId;
    uint16_t modelIndex;
    uint16_t partName;
    uint16_t partIndex;  // 254: no part
    uint16_t boneIndex;
    uint8_t allSolid;
    uint8_t startSolid;
    uint8_t walkable;
};

// The calling thread's trace scratch (THREAD_VALUE_TRACE).
struct TraceScratch
{
    int32_t visitCount;
    int32_t *partitionVisitStamps;
    ClipBrush *boxBrush;
    ClipModel *boxModel;
    void **collmapSlot;
};
static_assert(sizeof(TraceScratch) == 20);

// An element of a caller-built list of world pieces.
struct TraceListEntry
{
    int32_t isBrush;  // nonzero: a ClipBrush of cm; 0: a leaf CollisionAabbTree
    const void *item;
};

// A segment for the slab tests.
struct TraceRay
{
    float start[3];
    float end[3];
    float inverseDelta[3];
};

// A model's collision map as the traces read it: a count, then the entries,
// each starting with a pointer to a brush.
struct ModelCollmapEntry
{
    const ClipBrush *brush;
};
struct ModelCollmap
{
    uint32_t count;
    const ModelCollmapEntry *entries;
};

// Clears result (fraction 1, partIndex 254) and traces.
void CM_TraceBox(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                 const float maxs[3], ClipHandle handle, int contentMask, const TraceListEntry *list = nullptr,
                 int listCount = 0);
// Traces into a prepared result: the fraction only ever decreases.
void CM_Trace(TraceResult *result, const float start[3], const float end[3], const float mins[3], const float maxs[3],
              ClipHandle handle, int contentMask, const TraceListEntry *list = nullptr, int listCount = 0);
// What CM_TraceBox gives a world trace (handle 0, no list) that meets
// nothing: the cleared result, with the trace's stamp taken as the trace
// takes it.
void CM_TraceMeetingNothing(TraceResult *result);
// False when a world trace (handle 0, no list) with the mask meets nothing
// wherever it runs: no map is loaded, or no leaf of the world holds any of
// the mask's contents.  CM_TraceBox then gives what CM_TraceMeetingNothing
// gives.
bool CM_WorldMayHold(int contentMask);
// The number of the world that world traces (handle 0, no list) read now:
// it changes with every map load and is 0 while no load has noted the
// world held in the clip map (none loaded, the map reset, or a map in the
// clip map other than the one the last load noted).  Two equal numbers
// other than 0 mean the same world, so the same world trace gives the same
// result under both.
uint32_t CM_WorldGeneration();
// Takes a trace's stamp without tracing: the calling thread's visit count
// moves on by one, as every trace moves it.
void CM_PassTraceStamp();
// A ray through the world tree alone; returns the hit surface's flags when
// they meet surfaceMask (and writes the hit point), else 0.
int CM_WorldLineTrace(const float start[3], const float end[3], int contentMask, int surfaceMask, float hitPoint[3],
                      float *fractionOut);

void CM_NewTraceStamp(TraceScratch *out);
ClipHandle CM_SetThreadBoxModel(const float mins[3], const float maxs[3], int contents);
ClipHandle CM_TempCollmapModelHandle(const ModelCollmap *collmap);
ClipModel *CM_ModelForClipHandle(ClipHandle handle);
int CM_ClipModelContents(ClipHandle handle);
float CM_ClipModelRadius(ClipHandle handle);
void CM_GetClipModelBounds(ClipHandle handle, float mins[3], float maxs[3]);

void CM_ComputeRayInverseDelta(TraceRay *ray);
// The slab test of a segment against a box, narrowing [tmin, tmax] to the
// part of the segment inside it; 1 when that part empties.  A segment
// running along a face counts as inside.
inline int CM_ClipRaySlabs(const TraceRay *ray, const float mins[3], const float maxs[3], float &tmin, float &tmax)
{
    for (int side = 0; side < 2; ++side)
    {
        const float sign = side ? 1.0f : -1.0f;
        const float *faces = side ? maxs : mins;
        for (int i = 0; i < 3; ++i)
        {
            const float d1 = sign * (ray->start[i] - faces[i]);
            const float d2 = sign * (ray->end[i] - faces[i]);
            const float f = sign * d1 * ray->inverseDelta[i];
            if (d1 > 0.0f)
            {
                if (d2 > 0.0f || f >= tmax)
                    return 1;
                if (f > tmin)
                    tmin = f;
            }
            else if (d2 > 0.0f)
            {
                if (f <= tmin)
                    return 1;
                if (f < tmax)
                    tmax = f;
            }
        }
    }
    return 0;
}

// 1 when the segment misses the box from fraction 0 up to tmax, 0 when it
// overlaps it.  In line: the entity walks of the traces test every linked
// entity they meet.
inline int CM_RayMissesBounds(const TraceRay *ray, const float mins[3], const float maxs[3], float tmax)
{
    float tmin = 0.0f;
    return CM_ClipRaySlabs(ray, mins, maxs, tmin, tmax);
}
inline int CM_RayHitsBounds(const TraceRay *ray, const float mins[3], const float maxs[3], float tmax)
{
    return CM_RayMissesBounds(ray, mins, maxs, tmax);
}

// --- Leaf walks and static models -------------------------------------------

struct BoxLeafsQuery
{
    int32_t count;
    int32_t maxCount;
    int32_t overflowed;
    uint16_t *list;
    float mins[3];
    float maxs[3];
    int32_t lastLeaf;
};

struct SegmentLeafsQuery
{
    int32_t count;
    int32_t maxCount;
    int32_t *list;
};

void CM_ListLeafsInBox_r(BoxLeafsQuery *query, int nodeIndex);
void CM_SegmentLeafnums_r(const float start[3], const float end[3], float radius, int nodeIndex,
                          SegmentLeafsQuery *query);
int CM_LeafForPoint_r(const float point[3], int nodeIndex);

void CM_SpawnStaticModels();
int CM_SightTraceStaticModel(const StaticModel *model, const float start[3], const float end[3], int contentMask);
void CM_TraceStaticModel(const StaticModel *model, TraceResult *result, const float start[3], const float end[3],
                         int contentMask);

// --- The BSP map file ---------------------------------------------------------

constexpr int BSP_VERSION_MIN = 6;
constexpr int BSP_VERSION = 31;
constexpr int BSP_MAX_SAVED_LUMPS = 100;

void Com_ReadBspFile(const char *bspPath);
void Com_UnloadBsp();
// Error recovery: forgets the last lump and unloads the file.
void Com_ClearBspOnError();
// The server's name for unloading after the map start (Com_UnloadBsp).
void Com_FreeBspFile();
const void *Com_FindBspLump(int id, int elementSize, int *count);
bool Com_BspHasLump(int id);
const char *Com_GetBspEntityString(int *length);
int Com_GetBspVersion();
int Com_GetBspChecksum();
bool Com_IsBspLoaded();
int Com_BspLumpCountForVersion(int version);
bool Com_IsBspHeaderInvalid();
const void *Com_LoadBspLump(const char *mapName, int id, int elementSize, int *count);
void Com_FreeBspLump();
void Com_SaveBspLump(int id, const void *data, int length, bool reload);
char *Com_HunkCopyString(const char *text);

// --- Loading ------------------------------------------------------------------

void CM_RecoveryHook();
void CM_ClearOnError();
void CM_ResetClipMap();
// Stops the program when the clip map is unloaded while in use.
void CM_CheckCollisionNotInUse();
void Com_CheckWorldNotInUse();
void Com_ClearWorldInUse();

// The map's clip map, from the zone's clip-map asset or the BSP file; the
// map checksum comes back in checksum.
void CM_LoadMap(const char *bspPath, int32_t *checksum);
MapEnts *CM_LoadMapFromBsp(const char *bspPath, bool withVisibility);
// The game's entity text of the loaded BSP file's entity lump.
MapEnts *CMod_LoadEntityStringFromBsp(const char *bspPath);
// The rope slots of the physics objects: reset at game start (the ropes of
// the map come first), cleared at game shutdown (with every constraint's
// attached flag); an entity that goes away is let go of by the rope that
// holds it, with a detach event.
void CM_ResetRopeSlots();
void CM_ClearRopeSlots();
// Among the map's attach (rope) constraints in order, the position of the
// first whose label is the value; -1 when none has it.
int CM_AttachConstraintOrdinal(int value);
void CM_DetachRopesFromEntity(int entityNum);
// The map's entity text.
const char *CM_EntityString();
const char *CM_GetEntityString();
int CM_ClusterOfLeaf(int leaf);
const uint8_t *CM_GetClusterVisibility(int cluster);
int CM_GetSubmodelSurfaceFlags(ClipHandle handle);
CollisionPlane *CM_GetPlanes();
int CM_GetNumPlanes();

// Rebuilds the entity sector tree from the world bounds.
void CM_BuildSectorTree();
// The map's world data (its primary lights).
void Com_LoadWorld(const char *bspPath);
// With zones: looks the world asset of the map up (reporting a missing one).
void Com_FindWorldAsset(const char *bspPath);

// --- Point contents, leafs and single-brush tests ---------------------------

constexpr int NO_ENTITY_NUM = 1023;

int CM_LeafForPoint(const float point[3]);
// Up to maxCount leafs the box touches; lastLeaf gets the last one reached
// that has a cluster (0 when none).
int CM_ListLeafsInBox(const float mins[3], const float maxs[3], uint16_t *list, int maxCount, int *lastLeaf);
int CM_ContentsAtPoint(const float point[3], ClipHandle handle);
int CM_TransformedContentsAtPoint(const float point[3], ClipHandle handle, const float origin[3],
                                  const float angles[3]);
// 1022 for dynamic entities, the entity for an entity hit, else 1023.
int CM_TraceHitEntityNum(const TraceResult *result);
// The dynamic-entity index (pool 0 model, 1 brush), else 0xffff.
int CM_TraceHitDynEntIndex(const TraceResult *result, int *pool);
bool CM_IsValidClipHandle(ClipHandle handle);
void CM_TraceLineWithRadiusThroughBrush(const float start[3], const float delta[3], float *fraction, float radius,
                                        const ClipBrush *brush, float normal[3], int *surfaceFlags);
void CM_TraceLineThroughBrush(const float start[3], const float delta[3], float *fraction, const ClipBrush *brush,
                              float normal[3], int *surfaceFlags);
int CM_LineIntersectsBrush(const float start[3], const float end[3], const ClipBrush *brush);
int CM_PushSphereOutOfBrush(const float point[3], float radius, const ClipBrush *brush, float out[3]);
void CM_ClosestPointInTriangle(const float a[3], const float b[3], const float c[3], const float p[3], float out[3]);
int CM_ListLeafsInSphere(const float centre[3], float radius, int *list, int maxCount);
bool CM_SameSide2D(const float p[3], const float q[3], const float r[3], const float normal[3]);

// --- The common world: primary lights, water grid, burn cells ---------------

struct PrimaryLight
{
    uint8_t type;  // 3: no cone; below 2: no definition name
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint16_t short4;
    uint8_t pad[2];
    float color[3];
    float dir[3];  // from the lit area back toward the light
    float origin[3];
    float radius;
    float cosOuter;
    float cosInner;
    float cosExpanded;
    float cosWiden;
    float extra;
    const char *definitionName;
};
static_assert(sizeof(PrimaryLight) == 72);

struct WaterCell
{
    int16_t height;
    uint8_t byte2;
    uint8_t byte3;
    uint32_t word4;
};
static_assert(sizeof(WaterCell) == 8);

struct BurnCell
{
    int32_t x;
    int32_t y;
    uint8_t *data;  // 32 bytes
};
static_assert(sizeof(BurnCell) == 12);

struct ComMap
{
    const char *name;
    int32_t inUse;
    uint32_t numPrimaryLights;
    PrimaryLight *primaryLights;
    int32_t waterBounds[4];
    int32_t numWaterCells;
    WaterCell *waterCells;
    int32_t burnBounds[4];
    int32_t numBurnCells;
    BurnCell *burnCells;
};
static_assert(sizeof(ComMap) == 64);

// The one common world; also the single slot of the com_map asset type.
extern ComMap comMap;

void Com_LoadWorldFromBsp(const char *bspPath);
int Com_NearestPrimaryLight(const float point[3]);
bool Com_PrimaryLightAffectsPoint(const PrimaryLight *light, const float point[3]);

// --- Sight traces and traces against placed models --------------------------

// 0 when nothing blocks; else the hint (a brush that still blocks), the
// blocker (brush index + 1, or numBrushes + tree index + 1 for terrain), or
// -1 for the temporary box model and collision map.
int CM_WorldSightTest(int hint, const float start[3], const float end[3], const float mins[3], const float maxs[3],
                      ClipHandle handle, int contentMask);
int CM_LineSightTraceWithHint(int hint, const float start[3], const float end[3], int contentMask,
                              const TraceListEntry *list = nullptr, int listCount = 0);
int CM_SightTraceAgainstPlacedModel(int hint, const float start[3], const float end[3], const float mins[3],
                                    const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                                    const float angles[3]);
void CM_TraceAgainstPlacedModel(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                                const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                                const float angles[3]);
void CM_NewTraceAgainstPlacedModel(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                                   const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                                   const float angles[3]);
void CM_TraceRotatedModel(TraceResult *result, const float start[3], const float end[3], const float mins[3],
                          const float maxs[3], ClipHandle handle, int contentMask, const float origin[3],
                          const float axis[3][3]);

// --- Windings -------------------------------------------------------------------

constexpr int MAX_POINTS_ON_WINDING = 64;

struct Winding
{
    int32_t numPoints;
    float points[MAX_POINTS_ON_WINDING][3];  // only numPoints are allocated
};

Winding *NewWinding(int count);
void FreeWinding(Winding *w);
Winding *DuplicateWinding(const Winding *w);
Winding *BaseWindingForPlane(const float normal[3], float dist);
// Keeps the part in front of the plane; *inout becomes null when none is.
void ClipWinding(Winding **inout, const float normal[3], float dist, float epsilon);
int Winding_ActiveCount();
int Winding_PeakCount();

// --- Queries against a caller's list of world pieces --------------------------

// Keeps the nearest hit; brushIndexOut is -1, the brush hit, or triangle
// number + numBrushes.
void CM_TraceLineAgainstList(TraceResult *result, const float start[3], const float end[3], const TraceListEntry *list,
                             int count, int *brushIndexOut);
int CM_SightTestLineAgainstList(const float start[3], const float end[3], const TraceListEntry *list, int count);
int CM_PushSphereOutOfList(const float centre[3], float radius, float out[3], const TraceListEntry *list, int count);
int CM_PointInClipModelBrush(const float point[3], ClipHandle handle, const float origin[3]);
// A sphere of the radius swept from start to end against one brush or one
// leaf of a triangle tree: lowers the trace's fraction to the first touch and
// sets its normal and surface flags (the brush's edges and corners are round).
void CM_SweepSphereThroughBrush(const float start[3], const float end[3], float radius, const ClipBrush *brush,
                                TraceResult *trace);
void CM_SweepSphereThroughTriangles(const float start[3], const float end[3], float radius,
                                    const CollisionAabbTree *group, TraceResult *trace);
void CM_SweepSphereThroughPartitionNode(const float start[3], const float direction[3], float *distance, float radius,
                                        const CollisionAabbTree *node, float normalOut[3], int *surfaceFlagsOut);
// Client-side entities in a box (local client, box, list, capacity, mask):
// always 0 on the server.
int CG_ListEntitiesInBox(int localClient, const float *mins, const float *maxs, int *list, int maxCount,
                         int contentMask);

// --- The entity sector tree -----------------------------------------------------

constexpr int SECTOR_NODE_COUNT = 1024;
constexpr float SECTOR_MIN_SPLIT_SIZE = 512.0f;

struct SectorNode
{
    int32_t staticModelContents;
    int32_t entityContents;
    uint16_t firstEntity;       // entity number + 1
    uint16_t firstStaticModel;  // static model index + 1
    float dist;
    uint16_t axis;         // 0 x, 1 y
    uint16_t parent;       // the free list's link while the node is free
    uint16_t children[2];  // [0] above dist, [1] below
};

struct SectorTree
{
    float mins[3];
    float maxs[3];
    uint16_t firstFree;
    SectorNode nodes[SECTOR_NODE_COUNT];
};
extern SectorTree cm_sectorTree;

// What the sector tree keeps in and reads of the server's entities (the
// server implements these over its SvEntity records and the game's entities).
struct SvEntity;
struct SvSectorLink
{
    uint16_t *sector;
    uint16_t *nextEntityInSector;
    int32_t *contents;  // of the clip model the entity was linked with
    float *mins;        // the absolute bounds it was linked with
    float *maxs;
};
int SV_SvEntityNum(const SvEntity *svEntity);
SvEntity *SV_SvEntityForNum(int entityNum);
SvSectorLink SV_SvEntitySectorLink(SvEntity *svEntity);
int SV_GEntityContents(int entityNum);
void SV_GEntityAbsBounds(int entityNum, float mins[3], float maxs[3]);
// The area query over one sector node's list of linked entities, from its
// first (entity number + 1; 0 for an empty list) in link order, each link
// read before its entity is tested: appends to list (at *count) the entity
// numbers whose game contents (SV_GEntityContents) meet the mask and whose
// absolute bounds (SV_GEntityAbsBounds) touch the box.  Returns false, the
// list left at maxCount, when an entity to append finds it full.
bool SV_AreaEntitiesInNodeList(uint16_t firstEntity, const float mins[3], const float maxs[3], int mask, int *list,
                               int maxCount, int *count);

void CM_LinkEntityToSectors(SvEntity *svEntity, const float absmin[3], const float absmax[3], ClipHandle handle);
void CM_UnlinkEntityFromSectors(SvEntity *svEntity);
// Entity numbers whose game contents meet the mask and whose absolute bounds
// touch the box, at most maxCount.
int CM_AreaEntities(const float mins[3], const float maxs[3], int *list, int maxCount, int contentMask);
void CM_GetSectorTreeBounds(float mins[3], float maxs[3]);

// --- Static models and linked things along a line ----------------------------

// 1 when no static model blocks the line.
int CM_SightTraceStaticModels(const float start[3], const float end[3], int contentMask);
int CM_SightTestStaticModels(const float start[3], const float end[3], int contentMask);
// Lowers the result to the nearest static model hit.
void CM_LineTraceStaticModels(TraceResult *result, const float start[3], const float end[3], int contentMask);
// 1 when the centre is at least radius from the segment part up to maxFraction.
int CM_SphereMissesSegment(const float start[3], const float end[3], const float centre[3], float radius,
                           float maxFraction);
// The slab test on the caller's [enter, leave], narrowing it; 1 when it empties.
int CM_ClipRayToBounds(const TraceRay *ray, const float mins[3], const float maxs[3], float *enter, float *leave);

// --- Linked entities along a line or a moving box ----------------------------
// The walks hand the whole query record to the server's per-entity test of
// each linked entity they reach; the tests read the rest of the record.

// The pass-entity record of a server trace.
struct TraceSkipInfo
{
    int32_t passEntityNum;  // 1023: none
    int32_t passOwnerNum;   // -1: none
    uint8_t skipSelf;
    uint8_t skipOwner;
    uint8_t skipSiblings;
    uint8_t skipChildren;
};
static_assert(sizeof(TraceSkipInfo) == 12);

// The point trace query.
struct LineClip
{
    TraceRay ray;
    const TraceSkipInfo *skip;  // null: no entity is skipped
    int32_t contentmask;
    uint8_t models;    // test model instances
    uint8_t hitBoxes;  // and their bone hit boxes
};

// The box trace query.
struct BoxClip
{
    float halfExtents[3];
    float extentsPlusOne[3];
    float start[3];  // the centre path
    float end[3];
    TraceRay ray;
    int32_t passEntityNum;
    int32_t passOwnerNum;
    int32_t contentmask;
};

// The point and box sight query.
struct SightClip
{
    TraceRay ray;
    float halfExtents[3];
    float extentsPlusOne[3];
    int32_t passEntityNum[2];
    int32_t contentmask;
    uint8_t models;
    uint8_t hitBoxes;
};

// The server's per-entity tests that the walks call back.
void SV_PointTraceToEntity(const LineClip *clip, SvEntity *svEntity, TraceResult *result);
void SV_ClipMoveToEntity(const BoxClip *clip, SvEntity *svEntity, TraceResult *result);
// The same tests over one sector node's list of linked entities, from its
// first (entity number + 1; 0 for an empty list) in link order, each link
// read before its entity is tested; the box test takes only the entities
// linked with contents in the clip's mask.  The trace walks hand every node
// to these in one call.
void SV_PointTraceToNodeEntities(const LineClip *clip, uint16_t firstEntity, TraceResult *result);
void SV_ClipMoveToNodeEntities(const BoxClip *clip, uint16_t firstEntity, TraceResult *result);
int SV_SightTraceToEntity(const SightClip *clip, SvEntity *svEntity);
int SV_SightTraceBoxToEntity(const SightClip *clip, SvEntity *svEntity);

// Clips the result against every linked entity the line or the moving box
// meets.
void CM_LineTraceLinkedEntities(const LineClip *clip, TraceResult *result);
void CM_BoxTraceLinkedEntities(const BoxClip *clip, TraceResult *result);
// The first nonzero per-entity result of a linked entity that blocks the
// line (or the moving box), else 0.
int CM_SightTraceEntitySectors(const SightClip *clip);
int CM_SightTraceBoxEntitySectors(const SightClip *clip);
