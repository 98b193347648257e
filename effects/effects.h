// Effects, flamethrower fire and water, as the engine core reaches them.
#pragma once

#include <cstdint>

void Flame_InitSystem();
void FX_ClearLoadedEffectDefs();
// Around a change of asset contents.
void FX_RewindAllSystems();
void FX_RespawnAllMarkedEffects();
void Water_AllocGrids();
void Water_RegisterDvars();
// Declares the world-fire variables (called by the shared player variables).
void Fire_RegisterDvars();

// The simulated water surface's height at a point; -32768 where there is none.
float Water_GetSurfaceHeight(const float *point);

struct FlameTable;
// Loads the flame table file of that name from the directory; null when it
// cannot be loaded.
FlameTable *FlameTable_Load(const char *directory, const char *name);

struct gentity;
// --- What the game frame uses ------------------------------------------------------

// The flamethrower simulation's frame.
void Flame_RunFrame(int levelTime);
// Applies the entity's pending flame damage pulses.
void Flame_ApplyEntityDamage(gentity *ent);

// What keeps an entity's flamethrower stream alive: its firing flag, where
// and which way it comes out, and the damage of the weapon's flame table.
struct FlameEmitterParams
{
    uint8_t firing;
    uint8_t secondFlag;
    float origin[3];
    float angles[3];
    float scale[3];
    float ownerOrigin[3];
    FlameTable *table;
    int damage;
    float damageDuration;
    float damageInterval;
};
// Keeps the entity's stream alive while firing and lets it die out otherwise.
void Flame_UpdateEntityEmitter(int entityNum, const FlameEmitterParams *params, int levelTime);

// --- World fire and the water simulation ---------------------------------------------

struct FxDef;
// The effect definition of a name, loaded on first use; null when none.
FxDef *FX_FindOrLoadEffectDef(const char *name);

// The world-fire manager's burn map: cells of 384 units split into 16 x 16
// sub-cells of 24 units, one burn mark bit per sub-cell.
constexpr int FIRE_MAX_BURN_MAP_BYTES = 1048576;
constexpr int FIRE_RECORD_COUNT = 256;
void Fire_InitBurnMap();
void Fire_ResetBurnMap();
void Fire_ShutdownBurnMap();
void Fire_SetBurnMark(int cell, int subX, int subY);
void Fire_ClearBurnMark(const float point[3]);
int Fire_FindFireAt(const float point[3]);
void Fire_UpdateBurnCells(int localClient, int now);
void Fire_AddWorldDamageVolume(const float point[3], int unused, int valueA, int valueB);
bool Fire_TraceGround(float point[3], float halfHeight);
bool Fire_IsFlamethrowerWeapon(int weaponIndex);
int Fire_Random();
// False for an index past the two tables (only index 0 lies inside them).
bool Fire_ResetSlotTables(int index);

struct FireRecord
{
    int32_t stageEndTime;
    int32_t cell;  // -1 free
    float spreadProbability;
    uint8_t subX;
    uint8_t subY;
    uint8_t stage;  // 0 pre-burn, 1 active burn, 2 post-burn, 3 ending
    int32_t value;
    uint8_t downwind;  // the neighbour mask of the last spread roll, 0 for none
};

// One item of the map's burn grid: its cell and its record number.
struct BurnGridItem
{
    int32_t x;
    int32_t y;
    int32_t index;
};

// What the manager holds, for the game's tests and tools.
struct FireState
{
    bool initialised;
    FxDef *effects[13];
    float originX;
    float originY;
    float minCellX;
    float minCellY;
    float maxCellX;
    float maxCellY;
    int32_t width;
    int32_t cellCount;
    uint8_t *burnMap;
    uint32_t *areaIndex;
    FireRecord fires[FIRE_RECORD_COUNT];
    int32_t nextUpdateTime;
    int32_t slotTables[2][8];
};
FireState *Fire_GetState();
// The burn grid of the loaded map file (bounds bx0, by0, bx1, by1 and the
// items), read from its lumps; empty without them.
void Fire_ReadBurnGrid(int32_t bounds[4], BurnGridItem **items, int32_t *itemCount);
// Builds the area index of a burn grid (the item number at each of its
// cells); items outside the grid's bounds are skipped.
void Fire_BuildAreaIndex(const int32_t bounds[4], const BurnGridItem *items, int32_t itemCount);

// The water simulation: a moving surface of 256 x 256 cells of 25 units in a
// window that follows a viewer, in 16 x 16 tiles of 16 x 16 cells.
constexpr int WATER_SIM_SIZE = 256;
constexpr int WATER_TILE_CELLS = 16;
constexpr int WATER_TILE_COUNT = 256;
constexpr int WATER_RELEASE_RING = 1024;
constexpr int WATER_PARTICLES = 800;
constexpr int WATER_DEBUG_MARKERS = 16;

// One cell of the moving surface, in cell units.
struct WaterSimCell
{
    float dispX;
    float height;
    float dispY;
    float foam;
};
static_assert(sizeof(WaterSimCell) == 16);

// One entry of the map's water grid.
struct WaterGridEntry
{
    int16_t height;
    uint8_t floorOffset;
    uint8_t mask;
    uint8_t attributes[4];
};
static_assert(sizeof(WaterGridEntry) == 8);

struct WaterTile
{
    int32_t gridX;
    int32_t gridY;
    int32_t cellX;
    int32_t cellY;
    int32_t cellZ;
    bool valid;
    float mins[3];
    float maxs[3];
    int32_t band;
    int32_t pending[4];
    int32_t pendingHead;
    int32_t pendingTail;
};

struct WaterReleaseEntry
{
    int32_t kind;  // 3 for a tile resource
    int32_t handle;
};

struct WaterSim
{
    bool inactive;
    int32_t centreX;
    int32_t centreY;
    int32_t ringX;
    int32_t ringY;
    int32_t phase;
    float cellSize;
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
    float viewerDepth;
    float stillness;
    float lastViewerPos[3];
    int32_t tuningFlagSwitch;
};
WaterSim *Water_GetSim();
void Water_FreeGrids();
void Water_CacheDvars();
void Water_ResetState();
void Water_ResetWindow(int32_t centreX, int32_t centreY);
void Water_UpdateWindow(const float viewer[3]);
bool Water_FillTile(WaterTile *tile);
void Water_StepBand(int32_t firstRow, int32_t source, int32_t destination);
void Water_StepSimulation(const float viewer[3]);
void Water_SeedWave();
void Water_PullHeight(const float point[3], float size, float target, float rate);
void Water_PullFoam(const float point[3], float size, float target, float rate);
void Water_PushCell(const float point[3], const float v[3], float scale);
void Water_Deactivate();
void Water_SetTuningDvarFlags(int32_t value);
int32_t Water_AllocParticle();
void Water_FreeParticle(int32_t slot);
int32_t Water_FreeParticleCount();
void Water_AddDebugMarker(const float point[3]);
void Water_ReleaseTileSlot(WaterTile *tile);
void Water_ReleaseTileSlots(WaterTile *tile);

// What the simulation takes of the map's water grid: the four entries of a
// world cell's block and its right, lower and lower-right neighbours (false
// outside the grid), the map height at a point, and a round bump raised on
// the moving surface.
bool Water_GetGridCorners(int32_t cellX, int32_t cellY, const WaterGridEntry *corners[4]);
float Water_GetMapGridHeight(const float point[3]);
void Water_AddRipple(const float point[3], float radius, float strength);
