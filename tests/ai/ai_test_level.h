// A level and actors for the AI tests: the game's dvars, the entity handles
// and cleared entities, clients, sentients and actors; an actor with its
// defaults and a sentient, bound to its entity both ways.
#pragma once

#include "ai/ai_local.h"

#include <cstring>

#include "game/game.h"
#include "tests/support/error_capture.h"

// A fresh level at time 10,000 with nothing in it.
inline void TestLevel_Reset()
{
    TestCore_DeclarePrintDvars();
    if (!ai_pathNegotiationOverlapCost)
        G_RegisterGameDvars();
    EntHandle_InitRegistry();
    level = GameLevel{};
    level.time = 10000;
    std::memset(g_entities, 0, sizeof(g_entities));
    std::memset(g_clients, 0, sizeof(g_clients));
    level.gentities = g_entities;
    Sentient_ClearPool();
    Actor_ResetAll();
}

// Empty sentient and actor pools, no listeners and the threat biases of a
// level start.
inline void TestLevel_ClearAI()
{
    Sentient_ClearPool();
    Actor_ResetAll();
    AI_ClearListeners();
    ThreatBias_Init();
}

inline Actor *TestActor_Spawn(gentity *ent)
{
    Actor *actor = Actor_Alloc();
    Actor_SetDefaults(actor);
    actor->ent = ent;
    ent->actor = actor;
    actor->sentient = Sentient_Alloc();
    actor->sentient->ent = ent;
    ent->sentient = actor->sentient;
    return actor;
}
