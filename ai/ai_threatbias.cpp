// Accessors of the threat-bias table, the no-threat and stale-knowledge
// tests, the potential-threat record and the accuracy over the distance to
// a player.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include "universal/dvar.h"

namespace
{
// Guards the shared threat-bias table by index: writes outside it are dropped and reads give 0, so
// the -1 of ThreatBias_FindGroup changes nothing when passed on. A sentient's own out-of-range
// group counts as group 0 instead. The actor queries only read what other code has recorded.
constexpr int STALE_KNOWLEDGE_MS = 2000;

int GroupOf(const Sentient *sentient)
{
    const int group = sentient->threatbiasgroup;
    return group >= 0 && group < THREAT_GROUP_MAX ? group : 0;
}

bool ValidGroup(int group) { return group >= 0 && group < THREAT_GROUP_MAX; }
}  // namespace

bool Sentient_IgnoresAsThreat(const Sentient *sentient, const Sentient *other)
{
    // The other's group selects the row, so the answer can differ when the two sentients are
    // swapped.
    return other->ignoreme || g_threatBias[GroupOf(other)][GroupOf(sentient)] == THREAT_BIAS_NEVER;
}

bool Actor_KnowledgeStale(Actor *actor, const Sentient *sentient)
{
    const SentientInfo *info = Actor_SentientInfo(actor, sentient);
    if (!info)
        return true;
    return info->lastKnownTime <= 0 || level.time - info->lastKnownTime >= STALE_KNOWLEDGE_MS;
}

int ThreatBias_FindGroup(uint32_t name)
{
    for (int i = 0; i < g_threatGroupCount && i < THREAT_GROUP_MAX; i++)
    {
        // Group 0 has no name after ThreatBias_Init, so name 0 finds index 0.
        if (g_threatGroupNames[i] == name)
            return i;
    }
    return -1;
}

void ThreatBias_Set(int a, int b, int32_t value)
{
    if (ValidGroup(a) && ValidGroup(b))
        g_threatBias[a][b] = value;
}

void ThreatBias_SetNeverThreat(int a, int b) { ThreatBias_Set(a, b, THREAT_BIAS_NEVER); }

int32_t ThreatBias_Get(int a, int b) { return ValidGroup(a) && ValidGroup(b) ? g_threatBias[a][b] : 0; }

bool Actor_GetPotentialThreat(const Actor *actor, float *direction)
{
    // On false, direction is left untouched.
    if (!actor->potentialThreat.valid)
        return false;
    direction[0] = actor->potentialThreat.direction[0];
    direction[1] = actor->potentialThreat.direction[1];
    return true;
}

float Actor_PlayerRangeAccuracy(float distance)
{
    const float nearAccuracy = Dvar_GetFloat(ai_playerNearAccuracy);
    const float farAccuracy = Dvar_GetFloat(ai_playerFarAccuracy);
    const float nearRange = Dvar_GetFloat(ai_playerNearRange);
    const float farRange = Dvar_GetFloat(ai_playerFarRange);
    if (distance <= nearRange)
        return 5.0f * nearAccuracy;
    if (distance >= farRange || nearAccuracy == farAccuracy)
        return 5.0f * farAccuracy;
    // The returns above leave distance strictly between the ranges, so the divisor is positive.
    // Accuracies 0.8 and 0.2 over 200 to 1000 give fraction 0.5 at 600, and 5 * 0.5 = 2.5.
    const float fraction = (distance - nearRange) / (farRange - nearRange);
    return 5.0f * (nearAccuracy + (farAccuracy - nearAccuracy) * fraction);
}
