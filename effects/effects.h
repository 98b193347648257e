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
