// STAND-IN(ai): the actor methods and fields not built yet do nothing.
// (Actors, sentients, the path network, the weapons' accuracy graphs, the AI
// corpses and bad places are built.)
#include "ai/ai.h"
#include "ai/ai_local.h"

// STAND-IN(ai): no actor keeps what it knows of other entities.
void AI_ForgetEntityNumber(int) {}

// STAND-IN(ai): the reacquire methods: they read nothing and yield undefined.
void ActorCmd_reacquirestep(uint32_t, int) {}
void ActorCmd_findreacquirenode(uint32_t, int) {}
void ActorCmd_getreacquirenode(uint32_t, int) {}
void ActorCmd_usereacquirenode(uint32_t, int) {}
void ActorCmd_findreacquiredirectpath(uint32_t, int) {}
void ActorCmd_trimpathtoattack(uint32_t, int) {}
void ActorCmd_reacquiremove(uint32_t, int) {}
void ActorCmd_findreacquireproximatepath(uint32_t, int) {}

// ----------------------------------------------------------------------------

// STAND-IN(ai): the actor's movement, look-at, stance and mode methods: they read nothing and yield undefined.
void ActorCmd_startcoverarrival(uint32_t, int) {}
void ActorCmd_starttraversearrival(uint32_t, int) {}
void ActorCmd_flagenemyunattackable(uint32_t, int) {}
void ActorCmd_clearpitchorient(uint32_t, int) {}
void ActorCmd_setlookatanimnodes(uint32_t, int) {}
void ActorCmd_setlookat(uint32_t, int) {}
void ActorCmd_setlookatyawlimits(uint32_t, int) {}
void ActorCmd_stoplookat(uint32_t, int) {}
void ActorCmd_cansee(uint32_t, int) {}
void ActorCmd_maymovetopoint(uint32_t, int) {}
void ActorCmd_maymovefrompointtopoint(uint32_t, int) {}
void ActorCmd_teleport(uint32_t, int) {}
void ActorCmd_forceteleport(uint32_t, int) {}
void ActorCmd_withinapproxpathdist(uint32_t, int) {}
void ActorCmd_ispathdirect(uint32_t, int) {}
void ActorCmd_allowedstances(uint32_t, int) {}
void ActorCmd_isstanceallowed(uint32_t, int) {}
void ActorCmd_traversemode(uint32_t, int) {}
void ActorCmd_animmode(uint32_t, int) {}
void ActorCmd_orientmode(uint32_t, int) {}
void ActorCmd_getmotionangle(uint32_t, int) {}
void ActorCmd_getanglestolikelyenemypath(uint32_t, int) {}
void ActorCmd_lerpposition(uint32_t, int) {}
void ActorCmd_predictoriginandangles(uint32_t, int) {}
void ActorCmd_predictanim(uint32_t, int) {}
void ActorCmd_gethitenttype(uint32_t, int) {}
void ActorCmd_gethityaw(uint32_t, int) {}
void ActorCmd_getgroundenttype(uint32_t, int) {}
void ActorCmd_isdeflected(uint32_t, int) {}
void ActorCmd_animcustom(uint32_t, int) {}
void ActorCmd_canattackenemynode(uint32_t, int) {}
void ActorCmd_getnegotiationstartnode(uint32_t, int) {}
void ActorCmd_getnegotiationendnode(uint32_t, int) {}
void ActorCmd_checkprone(uint32_t, int) {}
void ActorCmd_pushplayer(uint32_t, int) {}

// ----------------------------------------------------------------------------

// STAND-IN(ai): the actor's goal, enemy, threat and owner methods: they read nothing and yield undefined.
void ActorCmd_setgoalnode(uint32_t, int) {}
void ActorCmd_setgoalpos(uint32_t, int) {}
void ActorCmd_setgoalentity(uint32_t, int) {}
void ActorCmd_setgoalvolume(uint32_t, int) {}
void ActorCmd_getgoalvolume(uint32_t, int) {}
void ActorCmd_cleargoalvolume(uint32_t, int) {}
void ActorCmd_setfixednodesafevolume(uint32_t, int) {}
void ActorCmd_getfixednodesafevolume(uint32_t, int) {}
void ActorCmd_clearfixednodesafevolume(uint32_t, int) {}
void ActorCmd_isingoal(uint32_t, int) {}
void ActorCmd_setruntopos(uint32_t, int) {}
void ActorCmd_nearnode(uint32_t, int) {}
void ActorCmd_clearenemy(uint32_t, int) {}
void ActorCmd_setentitytarget(uint32_t, int) {}
void ActorCmd_clearentitytarget(uint32_t, int) {}
void ActorCmd_setpotentialthreat(uint32_t, int) {}
void ActorCmd_clearpotentialthreat(uint32_t, int) {}
void ActorCmd_setflashbangimmunity(uint32_t, int) {}
void ActorCmd_setflashbanged(uint32_t, int) {}
void ActorCmd_getflashbangedstrength(uint32_t, int) {}
void ActorCmd_isknownenemyinradius(uint32_t, int) {}
void ActorCmd_isknownenemyinvolume(uint32_t, int) {}
void ActorCmd_settalktospecies(uint32_t, int) {}
void ActorCmd_knockback(uint32_t, int) {}
void ActorCmd_setentityowner(uint32_t, int) {}
void ActorCmd_clearentityowner(uint32_t, int) {}
void ActorCmd_setaimanimweights(uint32_t, int) {}

// ----------------------------------------------------------------------------

// STAND-IN(ai): no actor reacts to a player's death.
void Sentient_PlayerDied(gentity *) {}
