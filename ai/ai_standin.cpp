// STAND-IN(ai): AI actors and navigation are not built yet: no actor,
// sentient, path node or AI corpse exists, and weapons carry no accuracy graphs.
#include "ai/ai.h"

#include <cstring>
#include <iterator>
#include "script/script.h"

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
void Path_DisconnectEntityPaths(gentity *) {}
void Path_FreeNodeScriptObjects() {}
void Path_InitNetwork() {}
void Path_LinkNodeEntities() {}
void Path_ForEachNode(int, PathNodeVisitor) {}

// STAND-IN(ai): path nodes have no script fields yet.
void G_RegisterPathnodeFields() {}

// STAND-IN(ai): no dog reads its animation scripts yet; the pointer is kept
// for the dog behaviour.
const AnimScriptList *g_dogAnimScriptTable;

// STAND-IN(ai): no actor entity exists to run them.
void Actor_Think(gentity *) {}
void Actor_Touch(gentity *, gentity *, int) {}
void Actor_Pain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void Actor_Die(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void Actor_EntInfo(gentity *, float *) {}
void Actor_BoneController(const gentity *, int *) {}

// STAND-IN(ai): no actor hears an event yet.
void AI_BroadcastEventAtPoint(gentity *, int, int, const float *, float) {}
void AI_BroadcastEventAlongLine(gentity *, int, int, const float *, const float *, float) {}

// STAND-IN(ai): no sentient record exists to have a team.
int Sentient_GetTeam(const Sentient *) { return 0; }

// STAND-IN(ai): no sentient record exists to have an origin.
void Sentient_GetOrigin(const Sentient *, float *origin) { origin[0] = origin[1] = origin[2] = 0.0f; }

// STAND-IN(ai): no sentient record exists to move or be aimed at.
void Sentient_GetVelocity(const Sentient *, float *velocity) { velocity[0] = velocity[1] = velocity[2] = 0.0f; }
void Sentient_GetShootAtPosition(const Sentient *, float *point) { point[0] = point[1] = point[2] = 0.0f; }

// STAND-IN(ai): no actor record exists to have a team.
int Actor_GetTeam(const Actor *) { return 0; }

// STAND-IN(ai): the map has no path nodes to find.
void GScr_GetNode() {}
void GScr_GetNodeArray() {}
void GScr_GetAllNodes() {}

namespace
{
#define ACTOR_METHOD_STANDIN(handler)                                                                                  \
    void handler(uint32_t, int) {}

// STAND-IN(ai): the actor methods read nothing and yield undefined.
ACTOR_METHOD_STANDIN(ActorCmd_startcoverarrival)
ACTOR_METHOD_STANDIN(ActorCmd_starttraversearrival)
ACTOR_METHOD_STANDIN(ActorCmd_melee)
ACTOR_METHOD_STANDIN(ActorCmd_reacquirestep)
ACTOR_METHOD_STANDIN(ActorCmd_findreacquirenode)
ACTOR_METHOD_STANDIN(ActorCmd_getreacquirenode)
ACTOR_METHOD_STANDIN(ActorCmd_usereacquirenode)
ACTOR_METHOD_STANDIN(ActorCmd_findreacquiredirectpath)
ACTOR_METHOD_STANDIN(ActorCmd_trimpathtoattack)
ACTOR_METHOD_STANDIN(ActorCmd_reacquiremove)
ACTOR_METHOD_STANDIN(ActorCmd_findreacquireproximatepath)
ACTOR_METHOD_STANDIN(ActorCmd_flagenemyunattackable)
ACTOR_METHOD_STANDIN(ActorCmd_clearpitchorient)
ACTOR_METHOD_STANDIN(ActorCmd_setlookatanimnodes)
ACTOR_METHOD_STANDIN(ActorCmd_setlookat)
ACTOR_METHOD_STANDIN(ActorCmd_setlookatyawlimits)
ACTOR_METHOD_STANDIN(ActorCmd_stoplookat)
ACTOR_METHOD_STANDIN(ActorCmd_cansee)
ACTOR_METHOD_STANDIN(ActorCmd_maymovetopoint)
ACTOR_METHOD_STANDIN(ActorCmd_maymovefrompointtopoint)
ACTOR_METHOD_STANDIN(ActorCmd_teleport)
ACTOR_METHOD_STANDIN(ActorCmd_forceteleport)
ACTOR_METHOD_STANDIN(ActorCmd_withinapproxpathdist)
ACTOR_METHOD_STANDIN(ActorCmd_ispathdirect)
ACTOR_METHOD_STANDIN(ActorCmd_allowedstances)
ACTOR_METHOD_STANDIN(ActorCmd_isstanceallowed)
ACTOR_METHOD_STANDIN(ActorCmd_traversemode)
ACTOR_METHOD_STANDIN(ActorCmd_animmode)
ACTOR_METHOD_STANDIN(ActorCmd_orientmode)
ACTOR_METHOD_STANDIN(ActorCmd_getmotionangle)
ACTOR_METHOD_STANDIN(ActorCmd_getanglestolikelyenemypath)
ACTOR_METHOD_STANDIN(ActorCmd_lerpposition)
ACTOR_METHOD_STANDIN(ActorCmd_predictoriginandangles)
ACTOR_METHOD_STANDIN(ActorCmd_predictanim)
ACTOR_METHOD_STANDIN(ActorCmd_gethitenttype)
ACTOR_METHOD_STANDIN(ActorCmd_gethityaw)
ACTOR_METHOD_STANDIN(ActorCmd_getgroundenttype)
ACTOR_METHOD_STANDIN(ActorCmd_isdeflected)
ACTOR_METHOD_STANDIN(ActorCmd_animcustom)
ACTOR_METHOD_STANDIN(ActorCmd_canattackenemynode)
ACTOR_METHOD_STANDIN(ActorCmd_getnegotiationstartnode)
ACTOR_METHOD_STANDIN(ActorCmd_getnegotiationendnode)
ACTOR_METHOD_STANDIN(ActorCmd_checkprone)
ACTOR_METHOD_STANDIN(ActorCmd_pushplayer)
ACTOR_METHOD_STANDIN(ActorCmd_setgoalnode)
ACTOR_METHOD_STANDIN(ActorCmd_setgoalpos)
ACTOR_METHOD_STANDIN(ActorCmd_setgoalentity)
ACTOR_METHOD_STANDIN(ActorCmd_setgoalvolume)
ACTOR_METHOD_STANDIN(ActorCmd_getgoalvolume)
ACTOR_METHOD_STANDIN(ActorCmd_cleargoalvolume)
ACTOR_METHOD_STANDIN(ActorCmd_setfixednodesafevolume)
ACTOR_METHOD_STANDIN(ActorCmd_getfixednodesafevolume)
ACTOR_METHOD_STANDIN(ActorCmd_clearfixednodesafevolume)
ACTOR_METHOD_STANDIN(ActorCmd_isingoal)
ACTOR_METHOD_STANDIN(ActorCmd_setruntopos)
ACTOR_METHOD_STANDIN(ActorCmd_nearnode)
ACTOR_METHOD_STANDIN(ActorCmd_clearenemy)
ACTOR_METHOD_STANDIN(ActorCmd_setentitytarget)
ACTOR_METHOD_STANDIN(ActorCmd_clearentitytarget)
ACTOR_METHOD_STANDIN(ActorCmd_setpotentialthreat)
ACTOR_METHOD_STANDIN(ActorCmd_clearpotentialthreat)
ACTOR_METHOD_STANDIN(ActorCmd_setflashbangimmunity)
ACTOR_METHOD_STANDIN(ActorCmd_setflashbanged)
ACTOR_METHOD_STANDIN(ActorCmd_getflashbangedstrength)
ACTOR_METHOD_STANDIN(ActorCmd_isknownenemyinradius)
ACTOR_METHOD_STANDIN(ActorCmd_isknownenemyinvolume)
ACTOR_METHOD_STANDIN(ActorCmd_settalktospecies)
ACTOR_METHOD_STANDIN(ActorCmd_knockback)
ACTOR_METHOD_STANDIN(ActorCmd_setentityowner)
ACTOR_METHOD_STANDIN(ActorCmd_clearentityowner)
ACTOR_METHOD_STANDIN(ActorCmd_setanimstate)
ACTOR_METHOD_STANDIN(ActorCmd_setaimanimweights)
ACTOR_METHOD_STANDIN(ActorCmd_finishactordamage)

struct ActorMethodDef
{
    const char *name;
    ActorMethodHandler handler;
};

const ActorMethodDef actorMethodTable[] = {
    {"startcoverarrival", ActorCmd_startcoverarrival},
    {"starttraversearrival", ActorCmd_starttraversearrival},
    {"melee", ActorCmd_melee},
    {"reacquirestep", ActorCmd_reacquirestep},
    {"findreacquirenode", ActorCmd_findreacquirenode},
    {"getreacquirenode", ActorCmd_getreacquirenode},
    {"usereacquirenode", ActorCmd_usereacquirenode},
    {"findreacquiredirectpath", ActorCmd_findreacquiredirectpath},
    {"trimpathtoattack", ActorCmd_trimpathtoattack},
    {"reacquiremove", ActorCmd_reacquiremove},
    {"findreacquireproximatepath", ActorCmd_findreacquireproximatepath},
    {"flagenemyunattackable", ActorCmd_flagenemyunattackable},
    {"clearpitchorient", ActorCmd_clearpitchorient},
    {"setlookatanimnodes", ActorCmd_setlookatanimnodes},
    {"setlookat", ActorCmd_setlookat},
    {"setlookatyawlimits", ActorCmd_setlookatyawlimits},
    {"stoplookat", ActorCmd_stoplookat},
    {"cansee", ActorCmd_cansee},
    {"maymovetopoint", ActorCmd_maymovetopoint},
    {"maymovefrompointtopoint", ActorCmd_maymovefrompointtopoint},
    {"teleport", ActorCmd_teleport},
    {"forceteleport", ActorCmd_forceteleport},
    {"withinapproxpathdist", ActorCmd_withinapproxpathdist},
    {"ispathdirect", ActorCmd_ispathdirect},
    {"allowedstances", ActorCmd_allowedstances},
    {"isstanceallowed", ActorCmd_isstanceallowed},
    {"traversemode", ActorCmd_traversemode},
    {"animmode", ActorCmd_animmode},
    {"orientmode", ActorCmd_orientmode},
    {"getmotionangle", ActorCmd_getmotionangle},
    {"getanglestolikelyenemypath", ActorCmd_getanglestolikelyenemypath},
    {"lerpposition", ActorCmd_lerpposition},
    {"predictoriginandangles", ActorCmd_predictoriginandangles},
    {"predictanim", ActorCmd_predictanim},
    {"gethitenttype", ActorCmd_gethitenttype},
    {"gethityaw", ActorCmd_gethityaw},
    {"getgroundenttype", ActorCmd_getgroundenttype},
    {"isdeflected", ActorCmd_isdeflected},
    {"animcustom", ActorCmd_animcustom},
    {"canattackenemynode", ActorCmd_canattackenemynode},
    {"getnegotiationstartnode", ActorCmd_getnegotiationstartnode},
    {"getnegotiationendnode", ActorCmd_getnegotiationendnode},
    {"checkprone", ActorCmd_checkprone},
    {"pushplayer", ActorCmd_pushplayer},
    {"setgoalnode", ActorCmd_setgoalnode},
    {"setgoalpos", ActorCmd_setgoalpos},
    {"setgoalentity", ActorCmd_setgoalentity},
    {"setgoalvolume", ActorCmd_setgoalvolume},
    {"getgoalvolume", ActorCmd_getgoalvolume},
    {"cleargoalvolume", ActorCmd_cleargoalvolume},
    {"setfixednodesafevolume", ActorCmd_setfixednodesafevolume},
    {"getfixednodesafevolume", ActorCmd_getfixednodesafevolume},
    {"clearfixednodesafevolume", ActorCmd_clearfixednodesafevolume},
    {"isingoal", ActorCmd_isingoal},
    {"setruntopos", ActorCmd_setruntopos},
    {"nearnode", ActorCmd_nearnode},
    {"clearenemy", ActorCmd_clearenemy},
    {"setentitytarget", ActorCmd_setentitytarget},
    {"clearentitytarget", ActorCmd_clearentitytarget},
    {"setpotentialthreat", ActorCmd_setpotentialthreat},
    {"clearpotentialthreat", ActorCmd_clearpotentialthreat},
    {"setflashbangimmunity", ActorCmd_setflashbangimmunity},
    {"setflashbanged", ActorCmd_setflashbanged},
    {"getflashbangedstrength", ActorCmd_getflashbangedstrength},
    {"isknownenemyinradius", ActorCmd_isknownenemyinradius},
    {"isknownenemyinvolume", ActorCmd_isknownenemyinvolume},
    {"settalktospecies", ActorCmd_settalktospecies},
    {"knockback", ActorCmd_knockback},
    {"setentityowner", ActorCmd_setentityowner},
    {"clearentityowner", ActorCmd_clearentityowner},
    {"setanimstate", ActorCmd_setanimstate},
    {"setaimanimweights", ActorCmd_setaimanimweights},
    {"finishactordamage", ActorCmd_finishactordamage},
};
static_assert(std::size(actorMethodTable) == 73);
}  // namespace

ActorMethodHandler G_FindActorMethod(const char *name)
{
    for (const ActorMethodDef &row : actorMethodTable)
    {
        if (!std::strcmp(row.name, name))
            return row.handler;
    }
    return nullptr;
}

// STAND-IN(ai): the actor, sentient and path-node field tables have no rows,
// and no path node exists to push or to be an argument.
void G_RegisterActorFields() {}
void G_RegisterSentientFields() {}
void G_GetActorField(Actor *, int) {}
void G_SetActorField(Actor *, int) {}
void G_GetSentientField(Sentient *, int) {}
void G_SetSentientField(Sentient *, int) {}
void G_GetPathnodeField(int, int) {}
void G_SetPathnodeField(int, int) {}
Sentient *Sentient_ForIndex(int) { return nullptr; }
int Sentient_IndexOf(const Sentient *) { return -1; }
void Scr_PushPathnode(pathnode *) {}
pathnode *Scr_ArgPathnode(int argIndex)
{
    Scr_RaiseArgError(argIndex, "not a pathnode", 0);
    return nullptr;
}
// STAND-IN(ai): no path node is kept: a node block makes nothing.
void Path_SpawnNodeByClassname(const SpawnVarSet *, const char *) {}
void G_SetPathnodeScriptVariable(const SpawnVarSet *) {}

// STAND-IN(ai): no actor is made: the entity stays as its block made it.
void G_SpawnActorEntity(gentity *) {}

// STAND-IN(ai): no actor record exists, so a spawner spawns nothing.
gentity *Actor_SpawnFromSpawner(gentity *, uint32_t, int, int) { return nullptr; }

// STAND-IN(ai): no actor lives, and a player has no sentient to tell.
bool Actor_IsAlive(const Actor *) { return false; }
void Sentient_PlayerDied(gentity *) {}
