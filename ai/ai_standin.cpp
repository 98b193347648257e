// STAND-IN(ai): the actor methods and fields not built yet do nothing.
// (Actors, sentients, the path network, the weapons' accuracy graphs, the AI
// corpses and bad places are built.)
#include "ai/ai.h"
#include "ai/ai_local.h"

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

// STAND-IN(ai): the actor field table has no rows.
void G_RegisterActorFields() {}
void G_GetActorField(Actor *, int) {}
void G_SetActorField(Actor *, int) {}
