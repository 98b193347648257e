// Small operations between the game-side subsystems and the data they share:
// skeletal instances of entities, animation trees from the server script
// instance's memory, the weapon-definition owner mark and map zone loading.
#pragma once

#include "universal/base.h"

struct DObj;
struct XAnimSet;
struct XAnimTree;

DObj *DObj_FindForServerEntity(int entityNumber);
DObj *DObj_FindForClientEntity(int entityNumber, int localClient);
XAnimTree *Com_AllocAnimTree(XAnimSet *animSet);
void Com_FreeAnimTree(XAnimTree *tree);
void Com_SetWeaponDefsOwner(int owner);
// Reloads the weapon assets when owner registered them, and forgets the mark.
void Com_ReleaseWeaponDefs(int owner);
int Com_WeaponDefsOwner();
void Com_LoadMapZone(const char *mapName);
void Com_LoadMapLoadZone(const char *mapName);
bool Com_IsMenuLevel();
void Com_SyncBeforeWorldChange();
