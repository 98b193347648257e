// STAND-IN(ai): the actor methods and fields do nothing.  (Actors,
// sentients, the path network, the weapons' accuracy graphs, the AI corpses
// and bad places are built.)
#include "ai/ai.h"
#include "ai/ai_local.h"

#include <cstring>
#include <iterator>
#include "script/script.h"

// STAND-IN(ai): no actor keeps what it knows of other entities.
void AI_ForgetEntityNumber(int) {}

namespace
{
#define ACTOR_METHOD_STANDIN(handler)                                                                                  \
    void handler(uint32_t, int) {}

// STAND-IN(ai): the actor methods read nothing and yield undefined.
ACTOR_METHOD_STANDIN(ActorCmd_startcoverarrival)
ACTOR_METHOD_STANDIN(ActorCmd_starttraversearrival)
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
ACTOR_METHOD_STANDIN(ActorCmd_setaimanimweights)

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

// STAND-IN(ai): the actor field table has no rows.
void G_RegisterActorFields() {}
void G_GetActorField(Actor *, int) {}
void G_SetActorField(Actor *, int) {}

// STAND-IN(ai): no actor reacts to a player's death.
void Sentient_PlayerDied(gentity *) {}
