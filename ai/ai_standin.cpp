// STAND-IN(ai): AI actors and navigation are not built yet: no actor,
// sentient, path node or AI corpse exists, and weapons carry no accuracy graphs.
#include "ai/ai.h"

// STAND-IN(ai): the graphs are not read, and a weapon loads without them.
bool AI_LoadWeaponAccuracyFile(WeaponDef *) { return true; }

// STAND-IN(ai): there are no actor and sentient records.
Actor *AI_ActorArray() { return nullptr; }
Sentient *AI_SentientArray() { return nullptr; }
void Actor_ResetAll() {}
void Sentient_ResetAll() {}
void Actor_Free(Actor *) {}
void Actor_FreeAllRecords() {}
void Sentient_Free(Sentient *) {}
void AI_ForgetEntityNumber(int) {}
void AI_ReleaseCorpseSlot(gentity *) {}
void AI_ApplyCorpseLimit() {}
void AI_BadPlacesFrame() {}
void AI_InitSpawners() {}
void Actor_StartFirstThinks() {}

// STAND-IN(ai): the map has no path nodes.
void Path_PrepareLevelData(int) {}
void Path_CheckNodesAgainstWorld() {}
void Path_ResetNodeStates() {}
void Path_ReconnectEntityPaths(gentity *) {}
void Path_FreeNodeScriptObjects() {}
void Path_InitNetwork() {}
void Path_LinkNodeEntities() {}

// STAND-IN(ai): no actor entity exists to run them.
void Actor_Think(gentity *) {}
void Actor_Touch(gentity *, gentity *, int) {}
void Actor_Pain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void Actor_Die(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void Actor_EntInfo(gentity *, float *) {}
void Actor_BoneController(const gentity *, int *) {}

// STAND-IN(ai): no path node is kept: a node block makes nothing.
void Path_SpawnNodeByClassname(const SpawnVarSet *, const char *) {}
void G_SetPathnodeScriptVariable(const SpawnVarSet *) {}

// STAND-IN(ai): no actor is made: the entity stays as its block made it.
void G_SpawnActorEntity(gentity *) {}
