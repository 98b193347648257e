// STAND-IN(ai): the actor methods and fields not built yet do nothing.
// (Actors, sentients, the path network, the weapons' accuracy graphs, the AI
// corpses and bad places are built.)
#include "ai/ai.h"
#include "ai/ai_local.h"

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

// STAND-IN(ai): the actor field table has no rows.
void G_RegisterActorFields() {}
void G_GetActorField(Actor *, int) {}
void G_SetActorField(Actor *, int) {}
