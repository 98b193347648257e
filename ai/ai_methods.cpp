// The actor method table: scripts call these on an actor's entity.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include <cstring>
#include <iterator>

namespace
{
// One row pairs the name a script calls with the function that carries it out. Rows are constant,
// and Actor_GetMethod is what reads them.
struct ActorMethodDef
{
    // Points at a string literal, which lives as long as the program. Actor_GetMethod relies on
    // that when it hands the pointer to its caller.
    const char *name;
    // Called with the entity reference the script used. The handler has to find the actor behind
    // it for itself, as the goal methods do through Actor_MethodActor.
    ActorMethodHandler handler;
};

// Searched from the top, so the order affects only the speed of a lookup; with two rows of one
// name the first would win and hide the other. Names are in lower case and must be written that
// way, since the comparison is exact.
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
// A row added or removed stops the build until this count is changed too, so a method cannot get
// lost unnoticed in an edit.
static_assert(std::size(actorMethodTable) == 73);
}  // namespace

// Takes the name by address because it is an in-out argument: on a match it is replaced by the
// table's own copy, which stays valid after the caller's buffer is gone. Neither the pointer nor
// the string may be null.
ActorMethodHandler Actor_GetMethod(const char **name)
{
    for (const ActorMethodDef &row : actorMethodTable)
    {
        // The comparison respects case: "setgoalpos" finds its row, while "SetGoalPos" runs
        // through the whole table and finds nothing. A caller with mixed-case names has to lower
        // them first.
        if (!std::strcmp(row.name, *name))
        {
            *name = row.name;
            return row.handler;
        }
    }
    // On a miss the caller's name is left as it was, so it can still be used to look elsewhere or
    // to report the error.
    return nullptr;
}

// For callers that need just the handler. The address passed is that of the local parameter, so
// the swapped name is lost on return and the caller's pointer does not change.
ActorMethodHandler G_FindActorMethod(const char *name) { return Actor_GetMethod(&name); }
