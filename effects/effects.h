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
