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
