// Effect definitions, the effects runtime and the water height grid: records
// shared by the files of this folder and its tests.
#pragma once

#include "database/db_records.h"
#include "effects/effects.h"
#include "universal/base.h"

#include <cstdint>

struct MemFile;

// --- Effect definition files ----------------------------------------------------------

constexpr int FX_MAX_ELEMS = 32;
constexpr int FX_MAX_VISUALS = 32;
constexpr int FX_MAX_DECALS = 16;
constexpr int FX_MAX_NAME = 64;
constexpr int FX_TRAIL_MAX_VERTS = 64;
constexpr int FX_TRAIL_MAX_INDS = 128;
constexpr int FX_CURVE_MAX_FLOATS = 512;
constexpr int FX_MAX_FILE_NESTING = 8;
constexpr uint8_t FX_VISUAL_NONE = 12;
constexpr uint32_t FX_ED_FLAG_BACKCOMPAT_VELOCITY = 0x400;

constexpr uint32_t FX_ELEM_SPAWN_RELATIVE = 0x2;
constexpr uint32_t FX_ELEM_SPAWN_FRUSTUM_CULL = 0x4;
constexpr uint32_t FX_ELEM_RUNNER_USES_RAND_ROT = 0x8;
constexpr uint32_t FX_ELEM_SPAWN_OFFSET_MASK = 0x30;
constexpr uint32_t FX_ELEM_SPAWN_OFFSET_SPHERE = 0x10;
constexpr uint32_t FX_ELEM_SPAWN_OFFSET_CYLINDER = 0x20;
constexpr uint32_t FX_ELEM_RUN_MASK = 0xc0;
constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_WORLD = 0x00;
constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_SPAWN = 0x40;
constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_EFFECT = 0x80;
constexpr uint32_t FX_ELEM_RUN_RELATIVE_TO_OFFSET = 0xc0;
constexpr uint32_t FX_ELEM_BLOCK_SIGHT = 0x1000;
constexpr uint32_t FX_ELEM_HAS_VELOCITY_GRAPH_LOCAL = 0x1000000;
constexpr uint32_t FX_ELEM_HAS_VELOCITY_GRAPH_WORLD = 0x2000000;
constexpr uint32_t FX_ELEM_USE_MODEL_PHYSICS = 0x8000000;

// A graph of keys: keyCount keys of 1 + dimension floats (time, values).
struct FxCurve
{
    int32_t dimension;
    int32_t keyCount;
    float keys[1];
};

union FxEditorVisuals
{
    void *single[FX_MAX_VISUALS];
    FxElemMarkVisuals decals[FX_MAX_DECALS];
};
static_assert(sizeof(FxEditorVisuals) == 128);

struct FxEditorTrailVertex
{
    float pos[2];
    float normal[2];
    float texCoord;
};

struct FxEditorTrailDef
{
    FxEditorTrailVertex verts[FX_TRAIL_MAX_VERTS];
    int32_t vertCount;
    uint16_t inds[FX_TRAIL_MAX_INDS];
    int32_t indCount;
};

struct FxEditorElemDef
{
    char name[48];
    uint32_t editorFlags;
    uint32_t flags;
    float spawnRange[2];
    float fadeInRange[2];
    float fadeOutRange[2];
    float spawnFrustumCullRadius;
    int32_t spawnLooping[2];
    int32_t spawnOneShot[2];
    int32_t spawnDelayMsec[2];
    int32_t lifeSpanMsec[2];
    float spawnOrg[3][2];
    float spawnOffsetRadius[2];
    float spawnOffsetHeight[2];
    float spawnAngles[3][2];
    float angularVelocity[3][2];
    float initialRot[2];
    float gravity[2];
    float elasticity[2];
    uint32_t atlasBehavior;
    int32_t atlasIndex;
    int32_t atlasFps;
    int32_t atlasLoopCount;
    int32_t atlasColIndexBits;
    int32_t atlasRowIndexBits;
    int32_t atlasEntryCount;
    float spare;
    float windInfluence;
    float velScale[2][3];
    const FxCurve *velShape[2][3][2];
    float rotScale;
    const FxCurve *rotShape[2];
    float sizeScale[2];
    const FxCurve *sizeShape[2][2];
    float scaleScale;
    const FxCurve *scaleShape[2];
    const FxCurve *colorShape[2];
    const FxCurve *alphaShape[2];
    float lightingFrac;
    float collOffset[3];
    float collRadius;
    FxDef *effectOnImpact;
    FxDef *effectOnDeath;
    int32_t sortOrder;
    FxDef *emission;
    float emitDist[2];
    float emitDistVariance[2];
    uint8_t visualType;
    int32_t visualCount;
    FxEditorVisuals visuals;
    int32_t trailSplitDist;
    int32_t trailRepeatDist;
    float trailScrollTime;
    FxEditorTrailDef trailDef;
};

struct FxEditorEffectDef
{
    char name[FX_MAX_NAME];
    int32_t elemCount;
    uint8_t efPriority;
    FxEditorElemDef elems[FX_MAX_ELEMS];
};

bool FX_LoadEfxFile(const char *name, FxEditorEffectDef *effect);
bool FX_ParseEfx(const char *text, const char *path, FxEditorEffectDef *effect);
bool FX_ParseCurve(const char **cursor, int dimension, const FxCurve **curve, float minimum, float maximum);
const FxCurve *FX_AllocGraph(const float *keys, int dimension, int keyCount);

// --- Effect definition lookup ---------------------------------------------------------

constexpr int FX_LOADED_DEF_COUNT = 512;
constexpr const char *FX_DEFAULT_EFFECT_NAME = "misc/missing_fx";

enum FxLoadState : uint8_t
{
    FX_LOAD_FREE = 0,
    FX_LOAD_LOADING = 1,
    FX_LOAD_DONE = 2,
};

FxDef *FX_LoadEffectDefByName(const char *name);
FxDef *FX_LoadEffectDefFromFile(const char *name);
int FX_HashName(const char *name);
// The state of a slot of the loaded-definition table (for tests).
FxLoadState FX_LoadedDefState(int slot);
FxDef *FX_LoadedDefAt(int slot);
// Enters a definition built elsewhere (tests build theirs in code) into the
// table under its own name, as a finished load; false when the table is full.
bool FX_InstallLoadedEffectDef(FxDef *def);

// --- Runtime definitions and the random table -----------------------------------------

constexpr int FX_RAND_ROWS = 479;
constexpr int FX_RANDOM_TABLE_SIZE = 508;
extern const float fx_randomTable[FX_RANDOM_TABLE_SIZE];

constexpr int FXRAND_VELOCITY = 0;
constexpr int FXRAND_ANGULAR_VELOCITY = 3;
constexpr int FXRAND_ORIGIN = 6;
constexpr int FXRAND_OFFSET_YAW = 9;
constexpr int FXRAND_OFFSET_HEIGHT = 10;
constexpr int FXRAND_OFFSET_RADIUS = 11;
constexpr int FXRAND_ANGLES = 12;
constexpr int FXRAND_LIFE_SPAN = 17;
constexpr int FXRAND_SPAWN_DELAY = 18;
constexpr int FXRAND_SPAWN_COUNT = 19;
constexpr int FXRAND_VISUAL = 21;
constexpr int FXRAND_RUNNER_ROT = 24;

inline int FX_RandomRow(int seed, int msecBirth, int sequence)
{
    return static_cast<int>(static_cast<uint32_t>(seed + msecBirth + 296 * sequence) % FX_RAND_ROWS);
}
inline float FX_Rand(int row, int k) { return fx_randomTable[row + k]; }
inline uint32_t FX_Rand16(int row, int k)
{
    float value = fx_randomTable[row + k];
    uint32_t bits;
    __builtin_memcpy(&bits, &value, 4);
    return bits & 0xffff;
}
inline int FX_IntRange(const FxIntRange &range, uint32_t r16)
{
    return range.base + static_cast<int>((static_cast<uint32_t>(range.amplitude + 1) * r16) >> 16);
}

struct FxSampleTable
{
    int32_t intervalCount;
    float *samples;  // intervalCount + 1 values (dimension each); the value itself for 0 intervals
    float constant[3];
};

void FX_SampleCurve1(const float *keys, int keyCount, FxSampleTable *out);
void FX_SampleCurve3(const float *keys, int keyCount, FxSampleTable *out);
float FX_CurveSampleError(int dimension, const float *keys, int keyCount, int intervalCount, float limit);
float FX_IntegrateSamples1(const FxSampleTable *table, float a, float b);
void FX_IntegrateSamples3(const FxSampleTable *table, float a, float b, float out[3]);
struct PhysPreset;
const PhysPreset *FX_RegisterPhysPreset(const char *name);

// --- The effects system ---------------------------------------------------------------

constexpr int FX_EFFECT_LIMIT = 1024;
constexpr int FX_ELEM_LIMIT = 2048;
constexpr int FX_TRAIL_LIMIT = 128;
constexpr int FX_TRAIL_ELEM_LIMIT = 2048;
constexpr int FX_SPOT_LIGHT_LIMIT = 1;
constexpr int FX_CLOUD_LIMIT = 256;
constexpr int FX_VIS_BLOCKER_LIMIT = 256;
constexpr uint16_t FX_NONE = 0xffff;

constexpr uint32_t FX_STATUS_REF_COUNT_MASK = 0xffff;
constexpr uint32_t FX_STATUS_HAS_PENDING_LOOP_ELEMS = 0x10000;
constexpr uint32_t FX_STATUS_OWNED_EFFECTS_SHIFT = 17;
constexpr uint32_t FX_STATUS_OWNED_EFFECTS_UNIT = 0x20000;
constexpr uint32_t FX_STATUS_OWNED_EFFECTS_MASK = 0x7fe0000;
constexpr uint32_t FX_STATUS_SELF_OWNED = 0x10000000;
constexpr uint32_t FX_STATUS_LOCK_UNIT = 0x20000000;
constexpr uint32_t FX_STATUS_LOCK_MASK = 0x60000000;

constexpr int FX_BONE_NONE = 4095;
constexpr int FX_ENT_NONE = 511;
constexpr int FX_MARK_ENT_NONE = 1023;
constexpr int FX_SORT_ORDER_DEFAULT = 255;

struct FxCamera
{
    float origin[3];
    int32_t isValid;
    float frustum[6][4];
    float axis[3][3];
    int32_t frustumPlaneCount;
    float viewOffset[3];
    uint8_t unused[12];
};

struct FxSpatialFrame
{
    float quat[4];
    float origin[3];
};

struct FxEffect
{
    const FxDef *def;
    volatile uint32_t status;
    uint16_t firstElemHandle[3];
    uint16_t firstSortedElemHandle;
    uint16_t firstTrailHandle;
    uint16_t randomSeed;
    uint16_t owner;
    uint16_t shade;
    uint32_t boltAndSortOrder;
    int32_t unused;
    int32_t msecBegin;
    int32_t msecLastUpdate;
    FxSpatialFrame frameAtSpawn;
    FxSpatialFrame frameNow;
    FxSpatialFrame framePrev;
    float distanceTravelled;
    float boltOffset[12];
    uint32_t handle;
};

struct FxElem
{
    uint8_t defIndex;
    uint8_t sequence;
    uint8_t atRestFraction;
    uint8_t emitResidual;
    uint16_t nextElemHandle;
    uint16_t prevElemHandle;
    int32_t msecBegin;
    float baseVel[3];
    union
    {
        float origin[3];
        int32_t physObjId;
    } u;
    union
    {
        float trailTexCoord;
        uint16_t lightingHandle;
    } u2;
    uint8_t clientFlags[2];
    uint8_t unused[2];
};
static_assert(sizeof(FxElem) == 44);

struct FxTrail
{
    uint16_t nextTrailHandle;
    uint16_t firstElemHandle;
    uint16_t lastElemHandle;
    uint8_t defIndex;
    uint8_t sequence;
};

struct FxTrailElem
{
    float origin[3];
    float spawnDist;
    int32_t msecBegin;
    uint16_t nextTrailElemHandle;
    int16_t baseVelZ;
    int8_t basis[2][3];
    uint8_t sequence;
    uint8_t unused;
};
static_assert(sizeof(FxTrailElem) == 32);

struct FxVisBlocker
{
    float origin[3];
    uint16_t radius;
    uint16_t visibility;
};
static_assert(sizeof(FxVisBlocker) == 16);

struct FxVisState
{
    FxVisBlocker blocker[FX_VIS_BLOCKER_LIMIT];
    int32_t blockerCount;
};
static_assert(sizeof(FxVisState) == 4100);

// The pools of one system, in one block (saved as it lies in memory).
struct FxSystemBuffers
{
    FxEffect effects[FX_EFFECT_LIMIT];
    FxElem elems[FX_ELEM_LIMIT];
    FxTrail trails[FX_TRAIL_LIMIT];
    FxTrailElem trailElems[FX_TRAIL_ELEM_LIMIT];
    FxVisState visState[2];
    uint8_t deferredElems[256];
};

struct FxPriorityList
{
    uint16_t entries[FX_EFFECT_LIMIT];
    int32_t count;
    int32_t insertPos;
    int32_t dirty;
};

struct FxSystem
{
    FxCamera camera;
    FxCamera cameraPrev;
    uint8_t unused0[16];
    FxEffect *effects;
    FxElem *elems;
    FxTrail *trails;
    FxTrailElem *trailElems;
    uint8_t *deferredElems;
    volatile int32_t firstFreeElem;
    volatile int32_t firstFreeTrailElem;
    volatile int32_t firstFreeTrail;
    int32_t deferredElemCount;
    volatile int32_t activeElems;
    volatile int32_t activeTrailElems;
    volatile int32_t activeTrails;
    volatile int32_t activeClouds;
    FxVisState *visStateBufferRead;
    FxVisState *visStateBufferWrite;
    FxVisState *visState;
    volatile int32_t firstActiveEffect;
    volatile int32_t firstNewEffect;
    volatile int32_t firstFreeEffect;
    uint16_t allEffectHandles[FX_EFFECT_LIMIT];
    volatile int32_t activeSpotLights;
    volatile int32_t activeSpotLightElems;
    uint16_t activeSpotLightEffect;
    uint16_t activeSpotLightElem;
    int32_t unused1;
    volatile int32_t iteratorCount;
    int32_t msecNow;
    int32_t msecDraw;
    int32_t frameCount;
    uint8_t isInitialized;
    uint8_t needsGarbageCollection;
    uint8_t unused2;
    uint8_t localClientNum;
    uint32_t restartList[32];
    FxPriorityList priority;
};

// The dvars the runtime reads (registered by FX_RegisterDvars).
struct DvarRecord;
extern const DvarRecord *fx_enable;
extern const DvarRecord *fx_cull_elem_spawn;
extern const DvarRecord *fx_cull_effect_spawn;
extern const DvarRecord *fx_visMinTraceDist;
extern const DvarRecord *fx_priority_enable;
bool FX_DvarEnabled(const DvarRecord *dvar);
// The flamethrower's dvars (registered by Flame_RegisterDvars): the testing
// toggles, the damage a flame stream without its own gives, and the view
// model's kick.
extern const DvarRecord *flame_test;
extern const DvarRecord *flame_use_dvars;
extern const DvarRecord *flame_render;
extern const DvarRecord *flame_defaultHitDamage;
extern const DvarRecord *flame_defaultDamageDuration;
extern const DvarRecord *flame_defaultDamageInterval;
extern const DvarRecord *flame_kick_offset;
extern const DvarRecord *flame_kick_speed;
extern const DvarRecord *flame_kick_recover_speed;

FxSystem *FX_GetSystem(int localClientNum);
FxSystemBuffers *FX_GetSystemBuffers(int localClientNum);
void FX_RegisterDvars();
void FX_RelocateSystem(FxSystem *system, FxSystemBuffers *buffers);
void FX_RelocateVisState(FxSystem *system, intptr_t delta);
void FX_SwapVisStateBuffers(FxSystem *system);
void FX_AddVisBlocker(FxSystem *system, const float origin[3], float radius, float opacity);
float FX_GetVisibility(const float start[3], const float end[3]);
uint32_t FX_EffectHandleAt(FxSystem *system, int index);
int FX_EffectIndexOf(const FxSystem *system, const FxEffect *effect);
void FX_BeginFrame(int localClientNum, int msec);
struct FxViewParams
{
    float origin[3];
    float axis[3][3];
    float tanHalfFovX;
    float tanHalfFovY;
    float viewOffset[3];
};
void FX_SetCamera(int localClientNum, const FxViewParams *view, float zFar);

void FX_InitHandleTable();
uint32_t FX_AllocHandle(FxEffect *effect);
void FX_FreeHandle(FxEffect *effect);
FxEffect *FX_EffectFromHandle(uint32_t handle);
void FX_FreeAllHandles(FxSystem *system);
// The generation of a handle-table slot (for tests).
uint16_t FX_HandleGeneration(int slot);

void FX_TransformPointByAxis(const float point[3], const float axis[3][3], float out[3]);
void FX_TransformPointByAxisOrigin(const float point[3], const float axis[3][3], const float origin[3], float out[3]);
void FX_TransformPointToLocal(const float point[3], const float origin[3], const float axis[3][3], float out[3]);

// --- Spawning, references and retirement ----------------------------------------------

uint32_t FX_SpawnEffect(FxSystem *system, const FxDef *def, int msecBegin, const float origin[3],
                        const float axis[3][3], int boneIndex, int entNum, int runnerSortOrder, uint16_t owner,
                        int markEntnum, const float *boltOffset);
uint32_t FX_SpawnEffectAt(const FxDef *def, int msecBegin, const float origin[3], const float axis[3][3],
                          int markEntnum);
void FX_PlayEffect(const FxDef *def, int msecBegin, const float origin[3], const float axis[3][3]);
void FX_PlayEffectWithMarkEntity(const FxDef *def, int msecBegin, const float origin[3], const float axis[3][3],
                                 int markEntnum);
uint32_t FX_SpawnBoltedEffect(const FxDef *def, int msecBegin, int boneIndex, int entNum, const float origin[3],
                              const float axis[3][3]);
uint32_t FX_SpawnEffectOnDynEnt(const FxDef *def, int msecBegin, int dynEntId);
void FX_ReleaseEffectByHandle(uint32_t handle);
void FX_SetEffectOrigin(FxEffect *effect, const float origin[3]);
void FX_SetEffectAxis(FxEffect *effect, const float axis[3][3]);
void FX_StopEffect(FxSystem *system, FxEffect *effect);
void FX_KillEffect(FxSystem *system, FxEffect *effect);
void FX_ThroughWithEffect(FxSystem *system, FxEffect *effect, bool kill);
void FX_KillAllEffects(FxSystem *system);
void FX_KillEffectDef(FxSystem *system, const FxDef *def);
void FX_StopEffectsOnEntity(FxSystem *system, int markEntnum, const FxDef *const defs[2]);
void FX_RetriggerEffect(FxSystem *system, FxEffect *effect, int msec);
void FX_AddRefToEffect(FxSystem *system, FxEffect *effect);
void FX_DelRefToEffect(FxSystem *system, FxEffect *effect);
void FX_EffectNoLongerReferenced(FxSystem *system, FxEffect *effect, int depth);
void FX_RunGarbageCollection(FxSystem *system);
void FX_LockEffect(FxEffect *effect);
void FX_UnlockEffect(FxEffect *effect);
bool FX_BeginIteratingOverEffects(FxSystem *system);
void FX_EndIteratingOverEffects(FxSystem *system);
int FX_RefCount(const FxEffect *effect);
void FX_FreeElem(FxSystem *system, FxEffect *effect, uint16_t elemHandle, int list);
bool FX_DefHasSpotLight(const FxDef *def);

// --- Element spawning and geometry ----------------------------------------------------

struct FxOrientation
{
    float origin[3];
    float axis[3][3];
};

inline int FX_ElemDefCount(const FxDef *def)
{
    return def->loopingElemCount + def->oneShotElemCount + def->emittedElemCount;
}

void FX_SpawnElem(FxSystem *system, FxEffect *effect, int elemDefIndex, const FxSpatialFrame *frame, int msecBegin,
                  float distance, int sequence);
void FX_SpawnOneShotElems(FxSystem *system, FxEffect *effect, int firstIndex, int count, const FxSpatialFrame *frame,
                          int msec);
void FX_SpawnLoopingFirst(FxSystem *system, FxEffect *effect, int firstIndex, int count,
                          const FxSpatialFrame *framePrev, const FxSpatialFrame *frameNow, int msecPrev, int msecNow);
void FX_SpawnEffectElems(FxSystem *system, FxEffect *effect);
void FX_SpawnPendingLoopingElems(FxSystem *system, FxEffect *effect, int firstIndex, int count,
                                 const FxSpatialFrame *frameA, const FxSpatialFrame *frameB, int msecA, int msecB);
void FX_SpawnTrailElem(FxSystem *system, FxEffect *effect, FxTrail *trail, const FxSpatialFrame *frame, int msec,
                       float distance);
void FX_SpawnTrailElemThinned(FxSystem *system, FxEffect *effect, FxTrail *trail, const FxSpatialFrame *frame, int msec,
                              float distance);
void FX_SortElems(FxSystem *system, FxEffect *effect);
int FX_GetEffectLifetime(const FxElemDef *elemDef, bool looping, int limit);
void FX_GetSpawnOrigin(const FxSpatialFrame *frame, const FxElemDef *elemDef, int row, float out[3]);
void FX_OffsetSpawnOrigin(const FxSpatialFrame *frame, const FxElemDef *elemDef, int row, float origin[3]);
void FX_RandomDir(int row, float dir[3]);
void FX_GetOrientation(const FxElemDef *elemDef, const FxSpatialFrame *frameAtSpawn, const FxSpatialFrame *frameNow,
                       int row, FxOrientation *out);
void FX_GetOriginForTime(const FxElemDef *elemDef, int row, int lifeMsec, int elapsedMsec,
                         const FxOrientation *orientation, const float start[3], float out[3]);
void FX_GetElemAxis(const FxElemDef *elemDef, int row, const FxOrientation *orientation, float msec, float axis[3][3]);
void FX_TransformPoint(const FxSpatialFrame *frame, const float point[3], float out[3]);
void FX_FrameToAxis(const FxSpatialFrame *frame, float axis[3][3]);
int FX_ElemList(uint8_t elemType);
bool FX_CullElemForSpawn(const FxSystem *system, const FxElemDef *elemDef, const float origin[3]);
const void *FX_ElemVisual(const FxElemDef *elemDef, int row);

// --- Rewind and respawn ---------------------------------------------------------------

void FX_RewindSystem(int localClientNum, int msec);
void FX_RespawnMarkedEffects(int localClientNum);
void FX_RestartAtTime(int localClientNum, int msec);

// --- Priority list, reports, draw order and marks -------------------------------------

void FX_AddToPriorityList(FxSystem *system, int effectIndex);
void FX_RebuildPriorityList(FxSystem *system);
bool FX_PriorityListNeedsWork(const FxSystem *system);
void FX_ResetPriorityList(FxSystem *system);
uint16_t FX_FindEffectToReplace(FxSystem *system, uint16_t ownerIndex, const FxDef *def);
uint16_t FX_FindEffectToSacrifice(FxSystem *system, const FxEffect *effect);
int FX_LiveEffectCount(const FxSystem *system);
bool FX_HasOneReference(const FxEffect *effect);
int FX_EffectPriority(const FxEffect *effect);
bool FX_ComparePriority(const FxEffect *a, const FxEffect *b);
typedef void (*FxPrintFunc)(const char *line, void *user);
void FX_PrintPriorityReport(FxSystem *system, FxPrintFunc print, void *user);
void FX_PrintUsageReport(FxSystem *system, FxPrintFunc print, void *user);
void FX_SortEffects(FxSystem *system);
struct DObj;
struct XModel;
// The models of a skeleton instance with their bone names (at most 32).
struct FxModelListRecord
{
    int32_t modelCount;
    XModel *models[32];
    const char *boneNames[32];
    uint16_t a;
    uint16_t b;
};
int FX_FillModelList(FxModelListRecord *record, const DObj *skeleton, int a, int b);

constexpr int FX_MARK_LIMIT = 256;
constexpr int FX_MARK_TRI_GROUPS = 1024;
constexpr int FX_MARK_POINT_GROUPS = 1536;
constexpr int FX_MARK_ENTITY_HEADS = 1536;

struct FxMark
{
    uint16_t prevMark;
    uint16_t nextMark;
    int32_t frameCountDrawn;
    uint8_t data[69];
    uint8_t kind;  // top two bits: 00 world brush, 01 world model, 10 entity brush, 11 entity model
    uint8_t unused[2];
};
static_assert(sizeof(FxMark) == 80);

struct FxTriGroup
{
    uint8_t data[24];
};
struct FxPointGroup
{
    uint8_t data[68];
};

struct FxMarksSystem
{
    uint16_t frameCounter;
    uint16_t unused;
    uint16_t firstFreeMark;
    uint16_t worldMarkHead;
    uint16_t entityMarkHeads[FX_MARK_ENTITY_HEADS];
    int32_t firstFreeTriGroup;
    int32_t firstFreePointGroup;
    FxMark marks[FX_MARK_LIMIT];
    FxTriGroup triGroups[FX_MARK_TRI_GROUPS];
    FxPointGroup pointGroups[FX_MARK_POINT_GROUPS];
    int32_t allocCount;
    int32_t freeCount;
};
FxMarksSystem *FX_GetMarksSystem();
void FX_InitPools(FxMarksSystem *marks);
void FX_PrintMarksReport(FxPrintFunc print, void *user);

// --- Save and restore -----------------------------------------------------------------

void FX_SaveLoadedEffectDefNames(MemFile *file);
void FX_SaveEffectAssetNames(MemFile *file);

// --- The water height grid and the simulation window ---------------------------------------

constexpr float WATER_GRID_CELL_SIZE = 25.0f;
constexpr int32_t WATER_GRID_BLOCK_CELLS = 16;
constexpr float WATER_NO_HEIGHT = -32768.0f;
constexpr int32_t WATER_SIM_SIZE = 256;
constexpr int32_t WATER_SIM_REACH = 127;

// The map's grid of water heights: one entry for each block of 16 x 16 cells
// from block (minX, minY) up to, not including, (maxX, maxY), row-major.
struct WaterMapGrid
{
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    uint32_t entryCount;
    const WaterGridEntry *entries;
};
extern WaterMapGrid waterMapGrid;

// One cell of the moving surface, in cell units.
struct WaterSimCell
{
    float dispX;
    float height;
    float dispY;
    float foam;
};
static_assert(sizeof(WaterSimCell) == 16);

constexpr int32_t WATER_TILE_CELLS = 16;
constexpr int32_t WATER_TILE_COUNT = 256;
constexpr int32_t WATER_RELEASE_RING = 1024;
constexpr int32_t WATER_PARTICLES = 800;
constexpr int32_t WATER_DEBUG_MARKERS = 16;

// The simulation's window of 256 x 256 cells around a viewer.  It wraps: the
// centre cell sits at (ringX, ringY).  Each row has its newest state in one of
// the two cell buffers and the state one sweep older in the other.  The six
// buffers (cells, base heights, floor levels, water masks and attributes,
// row-major, row * 256 + column) come from Water_AllocGrids.
struct WaterSimWindow
{
    bool inactive;
    int32_t centreX;
    int32_t centreY;
    int32_t ringX;
    int32_t ringY;
    uint32_t phase;
    float cellSize;
    float viewerDepth;  // the viewer's depth below the surface, kept by the window update
    WaterSimCell *cells[2];
    int16_t *baseHeight;
    uint8_t *floorLevel;
    uint8_t *waterMask;
    uint8_t *attributes;
    int32_t bufferSizes[6];
    bool allocated;
    bool registered;
    WaterTile tiles[WATER_TILE_COUNT];
    WaterReleaseEntry releaseRing[WATER_RELEASE_RING];
    int32_t releaseHead;
    int32_t releaseTail;
    int32_t particleFree[WATER_PARTICLES];
    int32_t particleFreeCount;
    float debugMarkers[WATER_DEBUG_MARKERS][3];
    int32_t debugHead;
    int32_t debugTail;
    float waveTimer;
    uint32_t waveSeed;
    float seedRadius;
    float seedStrength;
    float dampingDivisor;
    float smoothedHeight;
    float stillness;
    float lastViewerPos[3];
    int32_t tuningFlagSwitch;
};
extern WaterSimWindow waterSim;

// The buffer that holds the row's newest state and the row's age fraction.
int32_t Water_RowNewestBuffer(int32_t row);
float Water_RowAge(int32_t row);

// --- Flamethrower simulation (fx_flame*.cpp) ----------------------------------------------

struct TraceResult;

// Indices of the flame table's values used by the simulation.
enum FlameVar : int
{
    FV_CHUNK_GRAVITY_START = 0,
    FV_CHUNK_GRAVITY_END = 1,
    FV_CHUNK_MAX_SIZE = 2,
    FV_CHUNK_START_SIZE = 3,
    FV_CHUNK_END_SIZE = 4,
    FV_CHUNK_START_SIZE_RAND = 5,
    FV_CHUNK_END_SIZE_RAND = 6,
    FV_CHUNK_DIST_SCALAR = 7,
    FV_CHUNK_SPEED = 10,
    FV_CHUNK_DECEL = 11,
    FV_CHUNK_DURATION = 13,
    FV_CHUNK_DURATION_SCALE_MAX_VEL = 14,
    FV_CHUNK_DURATION_VEL_SCALAR = 15,
    FV_CHUNK_SIZE_SPEED_SCALE = 16,
    FV_CHUNK_SIZE_AGE_SCALE = 17,
    FV_CHUNK_SPAWN_FIRE_INTERVAL_START = 18,
    FV_CHUNK_SPAWN_FIRE_INTERVAL_END = 19,
    FV_CHUNK_SPAWN_FIRE_MIN_LIFE_FRAC = 20,
    FV_CHUNK_SPAWN_FIRE_MAX_LIFE_FRAC = 21,
    FV_CHUNK_FIRE_MIN_LIFE_FRAC = 22,
    FV_CHUNK_FIRE_MIN_LIFE_FRAC_START = 23,
    FV_CHUNK_FIRE_MIN_LIFE_FRAC_END = 24,
    FV_CHUNK_ROTATION_RANGE = 28,
    FV_SIZE_RAND_SIN_WAVE = 29,
    FV_SIZE_RAND_COS_WAVE = 30,
    FV_DRIPS_CHUNK_INTERVAL = 31,
    FV_DRIPS_CHUNK_MIN_FRAC = 32,
    FV_DRIPS_CHUNK_RAND_FRAC = 33,
    FV_SMOKE_CHUNK_INTERVAL = 34,
    FV_SMOKE_CHUNK_MIN_FRAC = 35,
    FV_SMOKE_CHUNK_RAND_FRAC = 36,
    FV_CHUNK_CULL_DIST_SIZE_FRAC = 37,
    FV_CHUNK_CULL_MIN_LIFE = 38,
    FV_CHUNK_CULL_MAX_LIFE = 39,
    FV_DRIPS_LIFE = 72,
    FV_DRIPS_LIFE_RAND = 73,
    FV_DRIPS_SPEED_SCALE = 74,
    FV_DRIPS_SPEED_SCALE_RAND = 75,
    FV_DRIPS_VELOCITY_ADD_Z = 76,
    FV_DRIPS_VELOCITY_ADD_Z_RAND = 77,
    FV_DRIPS_VELOCITY_ADD_SIDEWAYS = 78,
    FV_DRIPS_GRAVITY = 79,
    FV_DRIPS_GRAVITY_END = 80,
    FV_DRIPS_MAX_ROT_VEL = 81,
    FV_DRIPS_FRICTION = 82,
    FV_DRIPS_START_SIZE_SCALE = 84,
    FV_COLLISION_SPEED_SCALE = 104,
    FV_COLLISION_VOLUME_SCALE = 105,
};
// The value index of a float key of flame table files; -1 for another key.
int FlameTable_KeyIndex(const char *key);

constexpr int FLAME_SIDE_CLIENT = 0;
constexpr int FLAME_SIDE_SERVER = 1;
constexpr int FLAME_STREAMS_PER_SIDE = 64;
constexpr int FLAME_CHUNKS_PER_SIDE = 800;
constexpr int FLAME_DRIPS_PER_SIDE = 250;
constexpr int FLAME_EMITTERS_PER_SIDE = 32;
constexpr int FLAME_FIRE_COUNT = 2400;  // client side only
constexpr int FLAME_SMOKE_COUNT = 250;  // client side only
constexpr float FLAME_FIRE_MAX_SIZE_RATE = 70.0f;
constexpr int FLAME_TABLE_NAME_MAX = 16;
constexpr int FLAME_COLLISION_LIST_MAX = 1000;
constexpr int FLAME_ENTITY_MAP_SIZE = 1022;
constexpr int FLAME_SPAWN_WINDOW_MS = 24;

constexpr uint32_t FLAME_KIND_STREAM = 0;
constexpr uint32_t FLAME_KIND_CHUNK = 1;
constexpr uint32_t FLAME_KIND_FIRE = 2;
constexpr uint32_t FLAME_KIND_SMOKE = 3;
constexpr uint32_t FLAME_KIND_DRIP = 4;
constexpr uint32_t FLAME_FLAG_KIND_MASK = 7;
constexpr uint32_t FLAME_FLAG_STRUCK = 8;

struct FlameStream;

// The head every flame element record starts with.
struct FlameElement
{
    float origin[3];
    float nextOrigin[3];
    float velocity[3];
    float invStartSpeed;
    float gravity;
    float rotation;
    float rotationSpeed;
    float size;
    float sizeRate;
    int32_t time;
    int32_t birthTime;
    int32_t deathTime;
    float invLifetime;
    FlameElement *poolPrev;
    FlameElement *poolNext;
    FlameElement *ownerPrev;
    FlameElement *ownerNext;
    FlameStream *stream;
    uint32_t flags;  // kind in bits 0-2, struck bit 3, serial from bit 4
};

struct FlameChunk
{
    FlameElement e;
    int32_t fireInterval;
    int32_t fireTime;
    int32_t dripAge;
    int32_t smokeAge;
};

struct FlameDrip
{
    FlameElement e;
    void *owner;
};

// Fire: flames a chunk leaves behind, drawn by the client.
struct FlameFire
{
    FlameElement e;
    void *owner;
};

struct Material;
// Smoke a chunk gives off, drawn by the client with the table's effect.
struct FlameSmoke
{
    FlameElement e;
    const Material *effect;
    float fadeIn;
    float fadeOut;
    float maxAlpha;
    float brightness;
};

// The client-side owner a stream refers to: the lists of the fire and drip
// elements it draws (the server never makes one).
struct FlameOwner
{
    FlameElement *fire;
    FlameElement *drips;
};

struct FlameStream
{
    FlameElement e;
    const FlameTable *flameTable;
    void *owner;
    FlameElement *chunks;  // newest first, through the owner links
    int32_t lastSmokeChunkTime;
    int32_t lastDripChunkTime;
    int32_t entityNum;
    int32_t damage;
    float damageDuration;
    float damageInterval;
};

struct FlameEmitter
{
    float lastOrigin[3];
    float lastAngles[3];
    float lastOwnerOrigin[3];
    FlameStream *stream;
    int32_t lastSpawnTime;
    int32_t entityNum;
    uint8_t lastFiring;
    uint8_t inUse;
    uint8_t isServer;
};

struct FlameChunkSpawn
{
    int32_t time;
    int32_t duration;
    float origin[3];
    float angles[3];
    float speed;
    float decel;
    float gravityStart;
    float gravityEnd;
    float maxSize;
    float startSize;
    float endSize;
    float sizeRate;
};

struct FlamePool
{
    FlameElement *freeHead;
    FlameElement *activeHead;
};

struct FlameCollisionList
{
    FlameElement *elements[FLAME_COLLISION_LIST_MAX];
    int32_t count;
};

// One side's pools, emitters and collision list.
struct FlameSide
{
    FlameStream streams[FLAME_STREAMS_PER_SIDE];
    FlameChunk chunks[FLAME_CHUNKS_PER_SIDE];
    FlameDrip drips[FLAME_DRIPS_PER_SIDE];
    FlamePool streamPool;
    FlamePool chunkPool;
    FlamePool dripPool;
    FlameEmitter emitters[FLAME_EMITTERS_PER_SIDE];
    uint8_t entityMap[FLAME_ENTITY_MAP_SIZE];
    FlameCollisionList collision;
};
FlameSide *Flame_GetSide(int side);

// One entry of the flame-table name registry.
struct FlameTableName
{
    char name[136];
};
static_assert(sizeof(FlameTableName) == 136);

// The client's view-model state the flamethrower kick reads and moves.
struct FlameViewKick
{
    bool firing;       // the local player is firing
    int frameMsec;     // the frame time
    float offset[3];   // the kick kept between frames
    float axis[3][3];  // the view axes
    float origin[3];   // the view-model origin, moved by the kick
};
extern uint32_t flameNextChunkSerial;
extern uint32_t flameNewestCollidedSerial;
extern uint32_t flameRandomState;

float Flame_Random();
float Flame_RandomSigned();
float Flame_InverseSpan(int32_t start, int32_t end);
float Flame_SafeRatio(float a, float b);
float Flame_SizeWave(float a, float b, float t);
int Flame_ChunkStep(const FlameTable *table);

void FlamePool_Init(void *array, int recordSize, int count, FlamePool *pool);
void FlamePool_Move(FlameElement *element, FlameElement **fromHead, FlameElement **toHead);
void FlameList_PushFront(FlameElement *element, FlameElement **head);
void FlameList_Remove(FlameElement *element, FlameElement **head);
void FlameElement_Clear(FlameElement *element, int recordSize);

// Start-up of the pools, in the order Flame_InitSystem runs them;
// Flame_ResetPools runs them all without the emitters and dvars.
void Flame_InitChunkPools();
// The move every flame element shares after its size step: drag, gravity over
// the life fraction f and the position it sweeps to (nextOrigin).
void Flame_MoveBody(FlameElement *e, float dt, float f, float drag, float gravityStart, float gravityEnd);
// Moves the element's clock to t.  False when it is there already or its life
// is over; otherwise its life fraction f and the step dt in seconds.
bool Flame_StepClock(FlameElement *e, int t, float *f, float *dt);
// Starts a fire or drip's life of lifeSeconds as far into it as its chunk is
// into its own (at least minLifeFrac); answers that fraction.
float Flame_StartLifeFromChunk(FlameElement *e, const FlameElement &chunk, int t, float lifeSeconds, float minLifeFrac);
void Flame_InitFirePool();
void Flame_InitSmokePool();
void Flame_InitStreamPools();
void Flame_InitDripPools();
void Flame_ResetPools();
FlamePool *Flame_FirePool();
FlamePool *Flame_SmokePool();
// A record moved from the free to the active list without a lock or a
// spawn; a stream also loses its chunks, owner and table.
FlameChunk *Flame_TakeChunkRecord(int side);
FlameDrip *Flame_TakeDripRecord(int side);
FlameStream *Flame_TakeStreamRecord(int side);
FlameFire *Flame_TakeFireRecord();
FlameSmoke *Flame_TakeSmokeRecord();
// Releases: unlinked from the owner's list, freed and cleared.
void Flame_FreeDrip(int side, FlameDrip *drip);
void Flame_FreeFire(FlameFire *fire);
void Flame_FreeSmoke(FlameSmoke *smoke);
void Flame_FreeStreamFire(FlameStream *stream);
void Flame_FreeStreamSmoke(FlameStream *stream);
// The client side's fire and smoke (none for the server side).
FlameFire *Flame_SpawnFire(int side, FlameChunk *chunk, int t, float minLifeFrac);
void Flame_MoveFire(FlameFire *fire, int t);
FlameSmoke *Flame_SpawnSmoke(FlameChunk *chunk, int t);
void Flame_MoveSmoke(FlameSmoke *smoke, int t);
void Flame_UpdateFire(int side, int now);
void Flame_UpdateSmoke(int side, int now);
void Flame_RunFrameClient(int time);
// A walk over a stream's chunks that yields nothing, and a merge that hands
// a chunk's pending smoke and drip ages to another before freeing it.
void Flame_WalkStreamChunks(const FlameStream *stream);
void Flame_MergeChunkInto(int side, FlameChunk *from, FlameChunk *into);
// 1 - (1 - durationVelScalar) min(|velocity| / speed, maxVel) / maxVel; 1 for
// a speed of 0 or less.
float Flame_ChunkDurationScale(const float *velocity, const FlameTable *table, float speed);
// The registered entry of a name, appended when new (16 at most; null for
// a further or too long name).
FlameTableName *Flame_RegisterTableName(const char *name);
void Flame_ClearTableNames();
int Flame_TableNameCount();
bool Flame_IsListedTableName(const char *name);
// The render pass, which nothing on the server calls: nothing while
// "flame_render" is off, else the (empty) render hook of the fire pool, of
// the smoke pool and of every registered flame-table name; answers how many
// hooks it called.
int Flame_Render();
void Flame_ApplyViewKick(FlameViewKick *view);
// Insert the opposite of the current value at the front of command buffer 0.
void Flame_ToggleUseDvars();
void Flame_ToggleTest();
void FlameTable_ClearLoaded();
void Flame_RegisterDvars();
void Flame_InitEmitters();
void Flame_UpdateElements(int side, int now);
void Flame_UpdateStreams(int side);
void Flame_UpdateDrips(int side, int now);
void Flame_FreeChunk(int side, FlameChunk *chunk);
void Flame_FreeStream(int side, FlameStream *stream);
void Flame_FreeStreamDrips(int side, FlameStream *stream);
void Flame_CullStreamChunks(int side, FlameStream *stream);

FlameChunk *Flame_SpawnChunk(int side, const FlameChunkSpawn *spawn, FlameElement **chunkList, const float *addVelocity,
                             const FlameTable *table);
void Flame_MoveChunk(FlameChunk *chunk, int t, FlameCollisionList *list);
void Flame_AdvanceChunk(FlameChunk *chunk, int t);
void Flame_RunChunkEvents(int side, int t, FlameChunk *chunk);
FlameDrip *Flame_SpawnDrip(int side, FlameChunk *chunk, int t, float minLifeFrac);
void Flame_MoveDrip(FlameDrip *drip, int t, FlameCollisionList *list);

FlameEmitter *Flame_GetServerEmitter(int entityNum);
FlameEmitter *Flame_AllocServerEmitter(int entityNum);
FlameEmitter *Flame_GetClientEmitter(int entityNum);
FlameEmitter *Flame_AllocClientEmitter(int entityNum);
void Flame_UpdateEmitter(FlameEmitter *emitter, const FlameEmitterParams *input, int now, void *owner);
// The entity update's steps after the slot lookup, on a given slot.
void Flame_UpdateEmitterSlot(FlameEmitter *emitter, const FlameEmitterParams *input, int now);
void Flame_UpdateEmitterSlotWithOwner(FlameEmitter *emitter, const FlameEmitterParams *input, int now, void *owner);
void Flame_SetEmitterFiring(FlameEmitter *emitter, const FlameEmitterParams *input);

// Collision and burning.
constexpr int FLAME_GEOMETRY_LIST_SIZE = 500;
constexpr int FLAME_MAX_TOUCHED = 16;
struct TraceListEntry;
// What one batch gathered for its element sweeps: static-world pieces,
// dynamic entities of each kind and entities near the batch.
struct FlameSweepLists
{
    const TraceListEntry *geometry;
    int geometryCount;
    const uint16_t *dynEnts[2];
    int dynEntCounts[2];
    const int *entities;
    int entityCount;
};
// The players within reach and the damage triggers an element touched.
struct FlameTouches
{
    int players[FLAME_MAX_TOUCHED];
    int playerCount;
    int triggers[FLAME_MAX_TOUCHED];
    int triggerCount;
};
void Flame_RunPhysics(int side);
void Flame_CollideBatch(int side, int count, FlameElement **elements);
// A sphere of the radius against the listed world pieces: a hit is a world
// hit (entity 1022), the fraction in [0, 1].
void Flame_SweepGeometry(TraceResult *trace, const float *start, const float *end, float radius,
                         const TraceListEntry *results, int count);
void Flame_SweepElement(TraceResult *trace, const FlameElement *element, const float *start, const float *end,
                        const FlameSweepLists *lists, FlameTouches *touches);
void Flame_TimedSweep(TraceResult *trace, const FlameElement *element, const float *start, const float *end,
                      const FlameSweepLists *lists, FlameTouches *touches);
// out = velocity - normal (d - 0.001 |d|), d = velocity . normal.
void Flame_ClipVelocity(const float *velocity, const float *normal, float *out);
void Flame_ResolveCollision(int side, TraceResult *trace, FlameElement *element);
void Flame_DamageOnContact(int side, FlameElement *element, const TraceResult *trace);
