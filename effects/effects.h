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

struct FlameTable;
// Loads the flame table file of that name from the directory; null when it
// cannot be loaded.
FlameTable *FlameTable_Load(const char *directory, const char *name);
// The table of that name (letter case ignored) among those loaded since the
// list was last emptied, else a new load.
FlameTable *FlameTable_FindOrLoad(const char *directory, const char *name);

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

// --- Effect definitions and the effects runtime ----------------------------------

struct FxDef;
struct MemFile;

// The effect definition of that name: the zone asset (or the zones' default)
// with zones, else the file "fx/<name>.efx" through the loaded-definition
// table.  Never null.
FxDef *FX_FindOrLoadEffectDef(const char *name);
// Looks up "misc/missing_fx" and keeps it as the default effect.
FxDef *FX_LoadDefaultEffect();
// Calls callback for every definition of the loaded-definition table, in slot
// order; returns the last callback's result (0 when none ran).
int FX_ForEachLoadedEffectDef(int (*callback)(const FxDef *def, void *user), void *user);
// FX_ClearLoadedEffectDefs (above) forgets every file-loaded definition and
// the default: their memory goes with the hunk.

// Starts the effects system of the local client (pools, handles, dvars).
void FX_InitSystem(int localClientNum);
// Returns the effects system and the loaded-definition table to zero.
void FX_ResetSystem();
// FX_RewindAllSystems and FX_RespawnAllMarkedEffects (above) kill the live
// effects of every system, marking those to restart, and restart them.
// The live effects, their definitions' names and pools, into a memory file,
// and back; a restore checks what it reads and raises a drop error when the
// stream does not describe a sound system.
void FX_SaveSystem(int localClientNum, MemFile *file);
void FX_RestoreSystem(int localClientNum, MemFile *file, int msec);

// --- World fire ---------------------------------------------------------------------------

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

// --- The water height grid and surface queries ------------------------------------------

// One block of the map's water grid, 8 bytes as the map file stores them.
struct WaterGridEntry
{
    int16_t height;  // -32768: no water in the block
    int8_t floorOffset;
    uint8_t mask;
    uint8_t attributes[4];
};
static_assert(sizeof(WaterGridEntry) == 8);

struct WaterSurfaceSample
{
    float origin[3];
    float axisX[3];
    float axisY[3];
    float normal[3];
    float push[3];
};
static_assert(sizeof(WaterSurfaceSample) == 60);

// Empties the map's water grid: every query answers "no water".
void Water_ClearMapGrid();
// Replaces the grid: bounds minX, minY, maxX, maxY in blocks, then the
// entries (8-byte records in the map file's layout), which are copied.
void Water_SetMapGrid(const int32_t bounds[4], const void *entries, uint32_t entryCount);
// The map grid's water height at a point (z not read); -32768 where there is none.
float Water_GetSurfaceHeightRaw(const float *point);
float Water_GetSurfaceHeight(const float *point);
// False with an empty grid; else a height of the grid that has water, when
// one of the sampled entries has any.
bool Water_GetFirstGridHeight(float *height);
// The entries of a world cell's block and of its right, lower and
// lower-right neighbours (the block itself past the grid's edge); false
// outside the grid.
bool Water_GetGridCorners(int32_t cellX, int32_t cellY, const WaterGridEntry *corners[4]);
// The simulation grid's cell of a point; false outside the window.
bool Water_WorldToSimCell(const float *point, int32_t *column, int32_t *row);
float Water_GetBaseHeight(const float *point);
bool Water_IsUnderwater(const float *point);
// The surface's normal and push at a point (and, outside the simulation
// window, the whole flat sample).
void Water_SampleSurface(const float *point, WaterSurfaceSample *sample);
void Water_SampleSurfaceFrame(const float *point, WaterSurfaceSample *sample);
// A round bump on the moving surface; radius and strength in world units.
void Water_AddRipple(const float *point, float radius, float strength);
// The same with radius and strength in cells.
void Water_AddImpactRipple(const float *point, int32_t radiusCells, float strengthCells);
void Water_AddSplashRipple(const float *point, int32_t radiusCells, float strengthCells);
void Water_AddDefaultRipple(const float *point);

// --- The water simulation -------------------------------------------------------------

// The simulation's window, its buffers, tiles and queues (one record, kept
// with the effects' own definitions).
struct WaterSimWindow;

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

WaterSimWindow *Water_GetSim();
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

// --- Flamethrower streams, emitters and burns ------------------------------------------

struct gentity;
// One burn on an entity: armed by a flame's touch, pulsed every interval.
struct FlameBurn
{
    gentity *attacker;
    int32_t damage;
    float duration;     // ms
    float interval;     // ms
    int32_t startTime;  // 0: free
    int32_t rearmTime;
    int32_t lastPulseTime;
};
static_assert(sizeof(FlameBurn) == 28);
constexpr int FLAME_BURNS_PER_ENTITY = 4;

// Gives back the server emitter slot held by the entity (when it is freed).
void Flame_FreeEntityEmitter(int entityNum);
