// AI actors and navigation, as the shared player simulation and the game
// module reach them.
#pragma once

#include <cstdint>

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
// Level start: no threat-bias groups but the default one, no event listeners.
void ThreatBias_Init();
void AI_ClearListeners();
void Actor_Free(Actor *actor);
// Releases every actor record still in use (game shutdown).
void Actor_FreeAllRecords();
void Sentient_Free(Sentient *sentient);
void AI_ForgetEntityNumber(int entityNum);
void Corpse_OnEntityFreed(gentity *ent);
// Frees the AI-corpse entities above a lowered ai_corpseCount and takes the new limit.
void AI_ApplyCorpseLimit();
void AI_BadPlacesFrame();
void AI_InitSpawners();
void Actor_StartFirstThinks();
void Path_PrepareLevelData(int restart);
void Path_CheckNodesAgainstWorld();
void Path_ResetNodeStates();
void Path_ReconnectEntityPaths(gentity *ent);
// Disconnects the path links that pass through the entity.
void Path_DisconnectEntityPaths(gentity *ent);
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

// --- What the player events use --------------------------------------------------------

// Tells the actors in range of the point about an event of the kind (team
// mask -1 all, 0 the entity's sentient's; radius 0 the kind's default).
void AI_BroadcastEventAtPoint(gentity *ent, int kind, int teamMask, const float *point, float radius);
// The same for an event along the segment from start to end.
void AI_BroadcastEventAlongLine(gentity *ent, int kind, int teamMask, const float *start, const float *end,
                                float radius);
// The origin of the sentient's entity.
void Sentient_GetOrigin(const Sentient *sentient, float *origin);
// The team of a sentient (0 none, 1 axis, 2 allies, 3 neutral).
int Sentient_GetTeam(const Sentient *sentient);
// The velocity of the sentient's actor, else of its player.
void Sentient_GetVelocity(const Sentient *sentient, float *velocity);
// The point enemies aim at: the actor's, else the player's eye.
void Sentient_GetShootAtPosition(const Sentient *sentient, float *point);
// The team of an actor (0 none, 1 axis, 2 allies, 3 neutral).
int Actor_GetTeam(const Actor *actor);

// --- Script built-ins of the AI ---------------------------------------------------------
// The path-node functions of the game's function table.
void GScr_GetNode();
void GScr_GetNodeArray();
void GScr_GetAllNodes();
// A handler gets the object a script called it on (entity number in the low
// 16 bits, object class above) and the local-client field.
using ActorMethodHandler = void (*)(uint32_t entref, int client);
// The handler of the actor method table row (73 rows) of that name (exact,
// lower case), or null; on a match *name becomes the table's own string.
ActorMethodHandler Actor_GetMethod(const char **name);
// The same search for the script method lookup's tables, by name alone.
ActorMethodHandler G_FindActorMethod(const char *name);
// --- Script fields of actors, sentients and path nodes ------------------------------

// The client command "ai" on the server's argument stack; the game runs it
// only for a living player while cheats are on.
void Cmd_AI_f();

struct pathnode;
// The actor table (field index 0x8000 + row) and the sentient table
// (0x4000 + row), registered for the entity class.
void G_RegisterActorFields();
void G_RegisterSentientFields();
// Push a field's value (nothing: undefined) / take script argument 0 into it.
void Actor_GetField(Actor *actor, int row);
void Actor_SetField(Actor *actor, int row);
void Sentient_GetField(Sentient *sentient, int row);
void Sentient_SetField(Sentient *sentient, int row);
// Fields of path-node objects (object class 2).
void G_GetPathnodeField(int nodeNumber, int fieldIndex);
void G_SetPathnodeField(int nodeNumber, int fieldIndex);
// The sentient record of an index (0..79) and the index of a record.
Sentient *Sentient_ForIndex(int index);
int Sentient_IndexOf(const Sentient *sentient);
// The script object of a path node; the path node of a path-node argument
// ("not a pathnode" otherwise).
void Path_PushNode(pathnode *node);
pathnode *Path_ScriptArgNode(int argIndex);
// --- Path nodes and the animation scripts the level's load pass fills ----------------

// Node types the game's load pass reads: 16 begins a traversal, 0 is a node
// taken out of the network.
constexpr int32_t NODE_TYPE_BAD = 0;
constexpr int32_t NODE_TYPE_BEGIN = 16;

// A path node of the map's path data (database/db_records.h).
struct pathnode;

// Calls visit(context, node) for every path node in index order.
using PathNodeVisitor = void (*)(int context, pathnode *node);
void Path_ForEachNode(int context, PathNodeVisitor visit);
// Registers the script fields of path-node objects (class 2).
void G_RegisterPathnodeFields();

// One function of an animation-script table: its code offset and its name.
struct AnimScriptFunction
{
    int32_t func;
    uint16_t name;
};

// The slots of the dog behaviour's animation-script table.
enum : int
{
    ANIMSCRIPT_DOG_COMBAT = 0,
    ANIMSCRIPT_DOG_DEATH = 12,
    ANIMSCRIPT_DOG_INIT = 14,
    ANIMSCRIPT_DOG_PAIN = 15,
    ANIMSCRIPT_DOG_MOVE = 16,
    ANIMSCRIPT_DOG_STOP = 18,
    ANIMSCRIPT_DOG_FLASHED = 20,
    ANIMSCRIPT_SLOT_COUNT = 21,
};

struct AnimScriptList
{
    AnimScriptFunction slots[ANIMSCRIPT_SLOT_COUNT];
};

// The table the dogs' behaviour reads; the level's load pass points it at
// the game's table (null before the first load pass).
extern const AnimScriptList *g_dogAnimScriptTable;
// --- What the game's map entity spawning uses -----------------------------------------

struct SpawnVarSet;
// Creates a path node of a "node_" classname from the block (a drop error
// for a classname no node kind has).
void SP_PathNode(const SpawnVarSet *block, const char *classname);
// Stores the block's keys that the key-type files know as script fields of
// the next path node.
void G_SetPathnodeScriptVariable(const SpawnVarSet *block);
// The spawn function of "actor_" classnames: the entity holds its block's
// keys, origin and angles.
void G_SpawnActorEntity(gentity *ent);
// An actor spawned from an actor spawner entity, named by the target name
// (a script string, 0 for none); unless forced the spawn is refused for a
// spawn box that would telefrag or a spawn point a player sees; with
// shareKnowledge the new actor learns what its team's actors know.  The
// actor's entity, or null when none was spawned.
gentity *Actor_SpawnFromSpawner(gentity *spawner, uint32_t targetName, int force, int shareKnowledge);

// Whether the actor still lives (damage to a dead actor is ignored).
bool Actor_IsAlive(const Actor *actor);
// Tells the player's sentient that the player died.
void Sentient_PlayerDied(gentity *player);
