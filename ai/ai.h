// AI actors and navigation, as the shared player simulation and the game
// module reach them.
#pragma once

struct WeaponDef;
struct gentity;
struct Actor;
struct Sentient;

// Loads the two accuracy graphs a weapon names into it; false when a named
// graph file is missing or invalid.
bool AI_LoadWeaponAccuracyFile(WeaponDef *weapDef);

// --- What the game module's start, frame and entity release use ---------------------

// The 16 actor records and the 80 sentient records (null while none exist).
Actor *AI_ActorArray();
Sentient *AI_SentientArray();
void Actor_ResetAll();
void Sentient_ResetAll();
void Actor_Free(Actor *actor);
// Releases every actor record still in use (game shutdown).
void Actor_FreeAllRecords();
void Sentient_Free(Sentient *sentient);
void AI_ForgetEntityNumber(int entityNum);
void AI_ReleaseCorpseSlot(gentity *ent);
// Frees the AI-corpse entities above a lowered ai_corpseCount and takes the new limit.
void AI_ApplyCorpseLimit();
void AI_BadPlacesFrame();
void AI_InitSpawners();
void Actor_StartFirstThinks();
void Path_PrepareLevelData(int restart);
void Path_CheckNodesAgainstWorld();
void Path_ResetNodeStates();
void Path_ReconnectEntityPaths(gentity *ent);
void Path_FreeNodeScriptObjects();
void Path_InitNetwork();
void Path_LinkNodeEntities();

// The handlers of the actor rows of the game's entity handler table.
void Actor_Think(gentity *ent);
void Actor_Touch(gentity *ent, gentity *other, int touched);
void Actor_Pain(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                int hitLoc, int weapon);
void Actor_Die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
               const float *dir, int hitLoc, int timeOffset);
void Actor_EntInfo(gentity *ent, float *offset);
void Actor_BoneController(const gentity *ent, int *partBits);

// --- What the game's map entity spawning uses -----------------------------------------

struct SpawnVarSet;
// Creates a path node of a "node_" classname from the block (a drop error
// for a classname no node kind has).
void Path_SpawnNodeByClassname(const SpawnVarSet *block, const char *classname);
// Stores the block's keys that the key-type files know as script fields of
// the next path node.
void G_SetPathnodeScriptVariable(const SpawnVarSet *block);
// The spawn function of "actor_" classnames: the entity holds its block's
// keys, origin and angles.
void G_SpawnActorEntity(gentity *ent);
