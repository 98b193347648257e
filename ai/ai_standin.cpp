// STAND-IN(ai): the actor methods and fields not built yet do nothing.
// (Actors, sentients, the path network, the weapons' accuracy graphs, the AI
// corpses and bad places are built.)
#include "ai/ai.h"
#include "ai/ai_local.h"

// STAND-IN(ai): the actor field table has no rows.
void G_RegisterActorFields() {}
void G_GetActorField(Actor *, int) {}
void G_SetActorField(Actor *, int) {}
