// The choice of an actor's enemy among the sentients it knows of, and the
// threat-bias groups of the level.
#include "ai/ai_local.h"

#include <climits>
#include <cmath>
#include <numbers>
#include <cstring>

#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

// Scores the opposing team's sentients that an actor knows of and passes the winner, or null, to
// Sentient_SetEnemy. Actor_UpdateThreat waits for its turn on the level clock, lets ignoreall or a
// full-strength entityTarget settle the matter, and only then scans. The scan reads the bias
// table, which ThreatBias_Init must clear before groups are created, and the unattackable marks
// kept in the actor's sentient records. The random generator at the end shares no state with this;
// its sequence lives in the caller's seed.
uint16_t g_threatGroupNames[THREAT_GROUP_MAX];
int32_t g_threatGroupCount;
// The row is the group of the possible threat, the column that of the actor judging it, so a pair
// has two separate values.
int32_t g_threatBias[THREAT_GROUP_MAX][THREAT_GROUP_MAX];

namespace
{
constexpr int FL_NOT_A_THREAT = 0x4;
constexpr int EF_NOT_A_THREAT = 0x4000;
constexpr float OFF_GRID_DIST_SQ = 200.0f * 200.0f;
constexpr float NEAR_LAST_KNOWN_SQ = 64.0f * 64.0f;
constexpr int DISTANCE_TERM_RANGE = 2500;
constexpr int FAVOURITE_SCORE = INT_MAX - 1;
constexpr float ENTITY_TARGET_SCALE = 7000.0f;

int Group(const Sentient *sentient)
{
    const int group = sentient->threatbiasgroup;
    return group >= 0 && group < THREAT_GROUP_MAX ? group : 0;
}

// The distance term: up to 5000 at distance 0, nothing from 2500 on.
int DistanceTerm(float distance)
{
    if (distance >= DISTANCE_TERM_RANGE)
        return 0;
    // At distance 1250 the term is 1250, a quarter of the maximum. Without the cut-off above, the
    // square would grow again past 2500.
    const float gap = static_cast<float>(DISTANCE_TERM_RANGE) - distance;
    return static_cast<int>(std::floor(gap * gap * 0.0008f + 0.5f));
}
}  // namespace

void Actor_InitThreatUpdateTime(Actor *actor)
{
    const int interval = Dvar_GetInt(ai_threatUpdateInterval);
    // With interval 500 at time 1230 the first update falls at 1000 plus a random offset, which
    // spreads the actors' scans over time.
    actor->nextThreatUpdateTime = interval ? (level.time / interval) * interval + G_RandomIntInRange(0, interval) : 0;
}

void Actor_SetPotentialThreat(Actor *actor, float yaw)
{
    const float radians = yaw * (std::numbers::pi_v<float> / 180.0f);
    actor->potentialThreat.valid = 1;
    actor->potentialThreat.direction[0] = std::cos(radians);
    actor->potentialThreat.direction[1] = std::sin(radians);
}

void Actor_ClearPotentialThreat(Actor *actor) { actor->potentialThreat.valid = 0; }

void Actor_FlagEnemyUnattackable(Actor *actor)
{
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (!enemy || !enemy->sentient || Actor_CurrentState(actor) != AIS_EXPOSED)
        return;
    // INT_MAX keeps this enemy out of the recent class in Actor_UpdateThreat until
    // Actor_ClearUnattackableFlags resets it.
    Actor_SentientInfo(actor, enemy->sentient)->unattackableUntil = INT_MAX;
    Actor_SetSubState(actor, AISS_EXPOSED_NONCOMBAT);
}

void Actor_ClearUnattackableFlags(Actor *actor)
{
    const uint32_t mask = 1u << AI_OpposingTeam(actor->sentient->aiteam);
    for (Sentient *other = Sentient_FirstInTeam(mask); other; other = Sentient_NextInTeam(other, mask))
        Actor_SentientInfo(actor, other)->unattackableUntil = 0;
}

void Actor_UpdateThreat(Actor *actor)
{
    const int interval = Dvar_GetInt(ai_threatUpdateInterval);
    if (interval)
    {
        if (level.time < actor->nextThreatUpdateTime)
            return;
        actor->nextThreatUpdateTime += interval;
        // A late update skips the missed turns but keeps its phase: interval 500, next 1200 and
        // time 3000 give 1700, then 200 + 500 * 7 = 3700.
        if (actor->nextThreatUpdateTime <= level.time)
            actor->nextThreatUpdateTime =
                actor->nextThreatUpdateTime % interval + interval * (level.time / interval + 1);
    }
    Sentient *self = actor->sentient;
    if (self->ignoreall)
    {
        if (EntHandle_Target(self->enemy))
            Sentient_SetEnemy(self, nullptr, 1);
        return;
    }
    gentity *target = EntHandle_Target(self->entityTarget);
    // Exactly 1 takes the target without the filters and scores below; other values are weighed
    // against the best score after the loop.
    if (target && self->entityTargetThreat == 1.0f)
    {
        Sentient_SetEnemy(self, target, 1);
        return;
    }

    const gentity *currentEnemy = EntHandle_Target(self->enemy);
    const gentity *owner = EntHandle_Target(self->script_owner);
    const gentity *favourite = EntHandle_Target(actor->favoriteenemy);
    const int maxAttackers = Dvar_GetInt(ai_maxAttackerCount);
    const int giveUp = Dvar_GetInt(ai_noPathToEnemyGiveupTime);
    int best = -INT_MAX;
    gentity *bestEntity = nullptr;
    bool bestRecent = false;
    const uint32_t mask = 1u << AI_OpposingTeam(self->aiteam);
    for (Sentient *other = Sentient_FirstInTeam(mask); other; other = Sentient_NextInTeam(other, mask))
    {
        gentity *ent = other->ent;
        const SentientInfo *info = Actor_SentientInfo(actor, other);
        if (!ent || info->lastKnownTime <= 0 || (ent->flags & FL_NOT_A_THREAT) || other->ignoreme)
            continue;
        const int bias = g_threatBias[Group(other)][Group(self)];
        if (bias == THREAT_BIAS_NEVER)
            continue;
        if (ent->client && ent->client->sessionState != 0)
            continue;
        if (other == self || ent == owner || ent->actor)
            continue;
        if (ent->client && (ent->client->ps.eFlags & EF_NOT_A_THREAT))
            continue;
        const bool recent = (AI_IsRecentTime(info->lastVisibleTime) || AI_IsRecentTime(info->lastAttackTime)) &&
                            level.time >= info->unattackableUntil;
        // Recent candidates form a higher class: once one leads, the others are skipped, and the
        // first one displaces a leader that isn't recent whatever the scores.
        if (!recent && bestRecent)
            continue;
        if (actor->pacifist && !(info->lastAttackTime && level.time - info->lastAttackTime < actor->pacifistwait))
            continue;
        const float distance = Math_DistanceVec3(actor->ent->r.currentOrigin, info->lastKnownPos);
        const bool isEnemy = ent == currentEnemy;
        // The current enemy is exempt, or an actor counted among its attackers could drop it at
        // the limit.
        if (!isEnemy && other->targetedBy >= maxAttackers)
            continue;
        pathnode *node = Sentient_NearestNode(other);
        if (!node)
            continue;
        if (Math_DistanceSquaredVec3(ent->r.currentOrigin, node->origin) >= OFF_GRID_DIST_SQ)
        {
            // Far from its nearest node, only the current enemy is kept, until giveUp milliseconds
            // have passed since lastOnGridTime.
            if (!isEnemy || level.time - actor->lastOnGridTime >= giveUp)
                continue;
        }
        else
        {
            actor->lastOnGridTime = level.time;
        }

        int visibility = 0;
        bool seenClass = false;
        bool knownClass = false;
        const bool knownRecently = AI_IsRecentTime(info->lastKnownTime);
        if (info->visible)
        {
            visibility = 1000;
            seenClass = true;
        }
        else if (isEnemy && Math_DistanceSquaredVec3(ent->r.currentOrigin, info->lastKnownPos) < NEAR_LAST_KNOWN_SQ &&
                 (self->node ? self->node : Sentient_NearestNode(self)) &&
                 Path_NodesVisible(self->node ? self->node : Sentient_NearestNode(self), node))
        {
            // An unseen current enemy still ranks as seen while it is near its last known position
            // and its node is visible from the actor's.
            visibility = 500;
            seenClass = true;
        }
        else if (!isEnemy && knownRecently)
        {
            visibility = 500;
            seenClass = true;
        }
        else if (isEnemy && knownRecently)
        {
            visibility = 250;
            knownClass = true;
        }

        int crowd = other->targetedBy - (isEnemy ? 1 : 0);
        int crowdTerm = -150 * crowd;
        // Six other attackers cost 900; a seventh would make 1050 and is held at 1000.
        if (crowdTerm < -1000)
            crowdTerm = -1000;
        const gentity *synced = EntHandle_Target(other->syncedmeleetarget);
        // Applied after the clamp to keep its full weight: sight, enemy and distance terms reach
        // 7000 at most, so without biases such a candidate scores below zero.
        if (synced && synced != actor->ent)
            crowdTerm -= 10000;
        int enemyTerm = 0;
        if (isEnemy)
        {
            if (seenClass)
                enemyTerm = ent->client && ent->health < 0.8f * static_cast<float>(ent->maxhealth) ? 1000 : 500;
            else if (knownClass)
                enemyTerm = 200;
            else
                enemyTerm = 250;
        }
        const int coverTerm = distance > 256.0f && actor->providecoveringfire && !Actor_IsMoving(actor) ? -3000 : 0;
        int score = crowdTerm + visibility + enemyTerm + DistanceTerm(distance) + bias + other->threatbias + coverTerm;
        bool chosen = score > best || (recent && !bestRecent);
        if (ent == favourite)
        {
            // A favourite must still pass the filters above. Ordinary scores can't exceed this
            // one, so only a recent candidate can displace a favourite that isn't recent.
            chosen = true;
            score = FAVOURITE_SCORE;
        }
        if (chosen)
        {
            best = score;
            bestEntity = ent;
            bestRecent = recent;
        }
    }
    // With entityTargetThreat 0.5 the target wins unless the best score reaches 3500. Without
    // candidates best is still -INT_MAX, so an ordinary fraction picks the target.
    if (target && static_cast<float>(best) / ENTITY_TARGET_SCALE < self->entityTargetThreat)
        bestEntity = target;
    Sentient_SetEnemy(self, bestEntity, 1);
}

// --- Threat-bias groups --------------------------------------------------------------

void ThreatBias_Init()
{
    std::memset(g_threatGroupNames, 0, sizeof(g_threatGroupNames));
    std::memset(g_threatBias, 0, sizeof(g_threatBias));
    // Index 0 stays the nameless default group, which out-of-range groups also fall back to;
    // created groups start at 1.
    g_threatGroupCount = 1;
}

void ThreatBias_Shutdown()
{
    for (uint16_t &name : g_threatGroupNames)
    {
        if (name)
            Scr_StringRelease(0, name);
        // Forgetting the released string keeps a repeated shutdown from releasing it twice.
        name = 0;
    }
    std::memset(g_threatBias, 0, sizeof(g_threatBias));
    g_threatGroupCount = 0;
}

void ThreatBias_CreateGroup(const char *name)
{
    if (g_threatGroupCount >= THREAT_GROUP_MAX)
    {
        Com_PrintToChannel(CON_CHANNEL_AI, "Too many threat groups, can't create '%s'\n", name);
        return;
    }
    for (int i = 1; i < g_threatGroupCount; i++)
    {
        if (g_threatGroupNames[i] && !std::strcmp(Scr_StringText(g_threatGroupNames[i], 0), name))
            return;
    }
    g_threatGroupNames[g_threatGroupCount++] = Scr_InternString(name, 1, 0);
}

void ThreatBias_FillRow(int group, uint8_t byte)
{
    if (group >= 0 && group < THREAT_GROUP_MAX)
        std::memset(g_threatBias[group], byte, sizeof(g_threatBias[group]));
}

// --- Random numbers ------------------------------------------------------------------

namespace
{
constexpr int32_t RANDOM_MULTIPLIER = 16807;
constexpr int32_t RANDOM_MODULUS = 2147483647;
constexpr int32_t RANDOM_QUOTIENT = 127773;  // modulus / multiplier
constexpr int32_t RANDOM_REMAINDER = 2836;   // modulus % multiplier
constexpr int RANDOM_TABLE_SIZE = 32;
constexpr int RANDOM_WARM_UP = 8;
// This is 67108864, so a state of at most RANDOM_MODULUS - 1 divides to a table index from 0 to
// 31.
constexpr int32_t RANDOM_DIVISOR = 1 + (RANDOM_MODULUS - 1) / RANDOM_TABLE_SIZE;
constexpr float RANDOM_MAX = 0.99999988f;

// One step of the minimal-standard generator without overflowing 32 bits.
int32_t RandomStep(int32_t seed)
{
    const int32_t high = seed / RANDOM_QUOTIENT;
    // Splitting the seed keeps both products within 32 bits. Seed 127773 gives high 1 and -2836,
    // and adding the modulus yields 2147480811.
    seed = RANDOM_MULTIPLIER * (seed - high * RANDOM_QUOTIENT) - RANDOM_REMAINDER * high;
    return seed < 0 ? seed + RANDOM_MODULUS : seed;
}
}  // namespace

float Random_Uniform(int32_t *seed)
{
    // A negative cell starts a new sequence from its negation; a positive one
    // (what the last call left) goes on from itself.  0 would stay 0.
    int32_t state = *seed;
    // INT32_MIN has no positive counterpart in 32 bits, so it is replaced instead of negated.
    if (state < 0)
        state = state == INT32_MIN ? RANDOM_MODULUS - 1 : -state;
    if (state < 1)
        state = 1;
    int32_t table[RANDOM_TABLE_SIZE];
    // The table is rebuilt on each call: the first 8 steps are discarded, the next 32 fill it from
    // the top down.
    for (int j = RANDOM_TABLE_SIZE + RANDOM_WARM_UP - 1; j >= 0; j--)
    {
        state = RandomStep(state);
        if (j < RANDOM_TABLE_SIZE)
            table[j] = state;
    }
    const int32_t last = table[0];
    state = RandomStep(state);
    const int32_t drawn = table[last / RANDOM_DIVISOR];
    *seed = state;
    const float value = static_cast<float>(drawn) * (1.0f / static_cast<float>(RANDOM_MODULUS));
    // Draws near the modulus round to 1.0f as floats; the cap keeps the result below 1.
    return value > RANDOM_MAX ? RANDOM_MAX : value;
}
