// The actor and sentient pools, the sentient layer and the sentient script
// fields.
#include <cmath>
#include <cstring>
#include <iterator>

#include "ai/ai_local.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

namespace
{
constexpr int SCR = 0;

// Both pools are fixed arrays whose slots are free while inUse is 0. Records do not move, so a
// pointer stays tied to its slot, and a sentient's index is its position in the array.
Actor s_actors[MAX_ACTORS];
Sentient s_sentients[MAX_SENTIENTS];

const char *const s_teamNames[AI_TEAM_COUNT] = {"free", "axis", "allies", "spectator"};
// Both tables are indexed by team number, so their rows must follow the AI_TEAM_ values. Only axis
// and allies oppose each other; the other two map to free.
const int s_opposingTeam[AI_TEAM_COUNT] = {AI_TEAM_FREE, AI_TEAM_ALLIES, AI_TEAM_AXIS, AI_TEAM_FREE};

// A player is aimed at this share of its view height above its origin.
constexpr float PLAYER_TARGET_HEIGHT_SHARE = 0.7f;

bool IsPlayerEntity(const gentity *ent) { return ent && ent->client; }

void Sentient_AiTeamGetter(Sentient *sentient) { Scr_PushString(Sentient_TeamName(sentient->aiteam), SCR); }

// Compares the script's first argument with the names without regard to case. A text that matches
// no row leaves the team unchanged and raises a script error.
void Sentient_AiTeamSetter(Sentient *sentient)
{
    const char *text = Scr_ArgString(0, SCR);
    static const struct
    {
        const char *name;
        int team;
    } order[] = {
        {"axis", AI_TEAM_AXIS}, {"allies", AI_TEAM_ALLIES}, {"spectator", AI_TEAM_SPECTATOR}, {"free", AI_TEAM_FREE}};
    for (const auto &row : order)
    {
        if (!I_CompareCaseless(text, row.name))
        {
            Sentient_SetTeam(sentient, row.team);
            return;
        }
    }
    char message[256];
    Com_FormatBuffer(message, sizeof(message), "unknown team '%s', should be axis, allies, or neutral\n", text);
    Scr_RaiseError(message, SCR);
}

// Ties a script field name to a member of Sentient. A null getter or setter means the value is
// moved generically by offset and type, so the type must fit the member's storage.
struct SentientFieldDef
{
    const char *name;
    int32_t offset;
    ScriptFieldType type;
    bool readOnly;
    void (*getter)(Sentient *);
    void (*setter)(Sentient *);
};

#define SOFS(field) static_cast<int32_t>(offsetof(Sentient, field))
// A field's position here is the row that G_RegisterSentientFields registers and that
// Sentient_GetField and Sentient_SetField look up. Adding a row also means changing the count
// asserted below.
const SentientFieldDef s_sentientFields[] = {
    {"aiteam", SOFS(aiteam), F_INT, false, Sentient_AiTeamGetter, Sentient_AiTeamSetter},
    {"script_owner", SOFS(script_owner), F_ENTHANDLE, true, nullptr, nullptr},
    {"threatbias", SOFS(threatbias), F_INT, false, nullptr, nullptr},
    {"threatbiasgroup", SOFS(threatbiasgroup), F_INT, true, nullptr, nullptr},
    {"attacker", SOFS(attacker), F_ENTITY, true, nullptr, nullptr},
    {"node", SOFS(node), F_PATHNODE, true, nullptr, nullptr},
    {"prevnode", SOFS(prevnode), F_PATHNODE, true, nullptr, nullptr},
    {"enemy", SOFS(enemy), F_ENTHANDLE, true, nullptr, nullptr},
    {"syncedmeleetarget", SOFS(syncedmeleetarget), F_ENTHANDLE, false, nullptr, nullptr},
    {"ignoreme", SOFS(ignoreme), F_BYTE, false, nullptr, nullptr},
    {"ignoreall", SOFS(ignoreall), F_BYTE, false, nullptr, nullptr},
    {"maxvisibledist", SOFS(maxvisibledist), F_FLOAT, false, nullptr, nullptr},
    {"attackeraccuracy", SOFS(attackeraccuracy), F_FLOAT, false, nullptr, nullptr},
    {"ignorerandombulletdamage", SOFS(ignorerandombulletdamage), F_BYTE, false, nullptr, nullptr},
    {"turretinvulnerability", SOFS(turretinvulnerability), F_BYTE, false, nullptr, nullptr},
    {"inmeleecharge", SOFS(inmeleecharge), F_BYTE, false, nullptr, nullptr},
};
#undef SOFS
static_assert(std::size(s_sentientFields) == 16);
}  // namespace

// --- Pools ------------------------------------------------------------------------------

Actor *AI_ActorArray() { return s_actors; }
Sentient *AI_SentientArray() { return s_sentients; }

void Actor_ResetAll()
{
    // Only the flags are cleared. The old contents stay until Actor_Alloc overwrites the slot.
    for (Actor &actor : s_actors)
        actor.inUse = 0;
}

void Sentient_ClearPool()
{
    for (Sentient &sentient : s_sentients)
        sentient.inUse = 0;
}

void Sentient_ResetAll() { Sentient_ClearPool(); }

// Takes the first free slot, or returns null when there is none. The flag is set after the reset,
// which overwrites it. Other starting values come from Actor_SetDefaults, a separate call.
Actor *Actor_Alloc()
{
    for (Actor &actor : s_actors)
    {
        if (!actor.inUse)
        {
            actor = Actor{};
            actor.physics.visitor.clear();
            actor.inUse = 1;
            return &actor;
        }
    }
    Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Actor allocation failed\n");
    return nullptr;
}

void Actor_SetDefaults(Actor *actor)
{
    actor->type = AI_TYPE_DOG;
    actor->allowpain = 1;
    actor->allowdeath = 0;
    actor->lookAtMaxSpeed = 120.0f;
    actor->lookAtLeftLimit = 90.0f;
    actor->lookAtRightLimit = 90.0f;
    actor->accuracy = 0.2f;
    actor->accuracyScale = 1.0f;
    actor->accuracyShots = 5;
    actor->finalaccuracy = ACTOR_FINAL_ACCURACY_UNSET;
    actor->traverseMode = 2;
    actor->safetochangescript = 1;
    actor->walkdist = 128.0f;
    actor->interval = 96.0f;
    actor->exposedduration = 5000;
    actor->fixednodesaferadius = 64.0f;
    actor->pacifistwait = 20000;
    // A cosine of 0.01 corresponds to about 89.4 degrees, just short of a right angle.
    actor->fovcosine = 0.01f;
    actor->maxsightdistsqrd = 8192.0f * 8192.0f;
    actor->talkToSpecies = 0xffffffffu;
    actor->grenadeawareness = 0.33f;
    actor->grenadethrowback = 1;
    actor->dropweapon = 1;
    actor->drawoncompass = 1;
    actor->activatecrosshair = 1;
    actor->ignoretriggers = 0;
    actor->pushable = 1;
    actor->badplaceawareness = 0.75f;
    actor->goodshootposvalid = 0;
    actor->goal.radius = actor->scriptGoal.radius = 4.0f;
    actor->goal.height = actor->scriptGoal.height = 80.0f;
    ActorPhysics_Init(&actor->physics);
    Path_InitRecord(&actor->path);
}

Sentient *Sentient_Alloc()
{
    for (Sentient &sentient : s_sentients)
    {
        if (!sentient.inUse)
        {
            // The whole record is zeroed, so ent stays null until the caller links it, as
            // G_TakePlayerSentient does. The two fields set below must not start at zero.
            std::memset(&sentient, 0, sizeof(sentient));
            sentient.inUse = 1;
            sentient.maxvisibledist = 8192.0f;
            sentient.attackeraccuracy = 1.0f;
            return &sentient;
        }
    }
    Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Sentient allocation failed\n");
    return nullptr;
}

Sentient *Sentient_ForIndex(int index)
{
    if (index < 0 || index >= MAX_SENTIENTS)
        return nullptr;
    return &s_sentients[index];
}

// The inverse of Sentient_ForIndex. The pointer must come from the pool; null gives -1, which that
// function in turn answers with null.
int Sentient_IndexOf(const Sentient *sentient)
{
    if (!sentient)
        return -1;
    return static_cast<int>(sentient - s_sentients);
}

// Cuts the sentient's ties and then frees its slot. Null or a slot that is already free is
// ignored, so a second call does nothing.
void Sentient_Free(Sentient *sentient)
{
    if (!sentient || !sentient->inUse)
        return;
    gentity *ent = sentient->ent;
    for (Actor &actor : s_actors)
    {
        if (actor.inUse && ent && actor.followEnt == ent)
        {
            actor.followEnt = nullptr;
            actor.followActor = nullptr;
        }
    }
    Sentient_Dissociate(sentient);
    // Handles this sentient holds leave the registry with it (the record is
    // cleared when the slot is taken again).
    EntHandle_Set(&sentient->script_owner, nullptr);
    EntHandle_Set(&sentient->syncedmeleetarget, nullptr);
    EntHandle_Set(&sentient->enemy, nullptr);
    EntHandle_Set(&sentient->entityTarget, nullptr);
    // The entity's link back is cut only after Sentient_Dissociate, because Sentient_SetEnemy
    // reaches this sentient through it to lower targetedBy when others drop it as their enemy.
    if (ent)
        ent->sentient = nullptr;
    SentientHandle_ClearAll(Sentient_IndexOf(sentient));
    // The slot is released last, after the handles for its index have been cleared, since the next
    // sentient placed here gets the same index.
    sentient->inUse = 0;
}

Sentient *Sentient_FirstInTeam(uint32_t teamMask)
{
    for (Sentient &sentient : s_sentients)
    {
        // Bit n of the mask selects team n, so a mask with the bits of AI_TEAM_AXIS and
        // AI_TEAM_ALLIES finds sentients of both, in slot order.
        if (sentient.inUse && (teamMask & (1u << sentient.aiteam)))
            return &sentient;
    }
    return nullptr;
}

Sentient *Sentient_NextInTeam(Sentient *sentient, uint32_t teamMask)
{
    // Resumes one slot past the given sentient: after slot 4 the scan starts at 5. A null sentient
    // has index -1, so the scan then starts at slot 0, as in Sentient_FirstInTeam.
    for (int i = Sentient_IndexOf(sentient) + 1; i < MAX_SENTIENTS; i++)
    {
        if (s_sentients[i].inUse && (teamMask & (1u << s_sentients[i].aiteam)))
            return &s_sentients[i];
    }
    return nullptr;
}

// A team out of range is ignored and the old one stays. This keeps aiteam usable as a shift count
// in the mask tests.
void Sentient_SetTeam(Sentient *sentient, int team)
{
    if (sentient && team >= 0 && team < AI_TEAM_COUNT)
        sentient->aiteam = team;
}

const char *Sentient_TeamName(int team)
{
    if (team < 0 || team >= AI_TEAM_COUNT)
        return "";
    return s_teamNames[team];
}

int AI_OpposingTeam(int team)
{
    if (team < 0 || team >= AI_TEAM_COUNT)
        return AI_TEAM_FREE;
    return s_opposingTeam[team];
}

int Sentient_GetTeam(const Sentient *sentient) { return sentient ? sentient->aiteam : 0; }

int Actor_GetTeam(const Actor *actor) { return actor && actor->sentient ? actor->sentient->aiteam : 0; }

void Sentient_GetOrigin(const Sentient *sentient, float *origin)
{
    if (sentient && sentient->ent)
        Math_CopyVec3(sentient->ent->r.currentOrigin, origin);
    else
        origin[0] = origin[1] = origin[2] = 0.0f;
}

void Sentient_GetVelocity(const Sentient *sentient, float *velocity)
{
    const gentity *ent = sentient ? sentient->ent : nullptr;
    if (ent && ent->actor)
        Math_CopyVec3(ent->actor->physics.velocity, velocity);
    else if (ent && ent->client)
        Math_CopyVec3(ent->client->ps.velocity, velocity);
    else
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
}

void Sentient_GetShootAtPosition(const Sentient *sentient, float *point) { Sentient_GetEyePosition(sentient, point); }

void Sentient_GetClampedEyePosition(const Sentient *sentient, float *point)
{
    gentity *ent = sentient->ent;
    if (ent && ent->actor)
        Actor_GetClampedEyePosition(ent->actor, point);
    else
        Sentient_GetEyePosition(sentient, point);
}

// An actor gives its eye position. A player gives a point at 0.7 of the current view height, so a
// view height of 60 puts it 42 above the origin. Other entities give their origin.
void Sentient_GetTargetPoint(const Sentient *sentient, float *point)
{
    const gentity *ent = sentient->ent;
    if (ent && ent->actor)
    {
        Actor_GetEyePosition(ent->actor, point);
        return;
    }
    Sentient_GetOrigin(sentient, point);
    if (ent && ent->client)
        point[2] += PLAYER_TARGET_HEIGHT_SHARE * ent->client->ps.viewHeightCurrent;
}

void Sentient_GetMidPoint(const Sentient *sentient, float *point)
{
    Sentient_GetOrigin(sentient, point);
    // Half of a fixed body height: 36 units above the origin for an actor, 35 otherwise. Stance
    // does not enter into it.
    point[2] += (sentient->ent && sentient->ent->actor ? 72.0f : 70.0f) * 0.5f;
}

void Sentient_GetForward(const Sentient *sentient, float *forward)
{
    // Only yaw is used, so the result is level and of unit length. Yaw 90 gives about (0, 1, 0),
    // and a sentient without an entity gets (1, 0, 0).
    const float yaw = sentient->ent ? sentient->ent->r.currentAngles[1] * (static_cast<float>(M_PI) / 180.0f) : 0.0f;
    forward[0] = std::cos(yaw);
    forward[1] = std::sin(yaw);
    forward[2] = 0.0f;
}

float Sentient_GetSizeFactor(const Sentient *sentient) { return sentient->ent && sentient->ent->actor ? 6.0f : 10.0f; }

// --- Nodes ----------------------------------------------------------------------------------

void Sentient_ClaimNode(Sentient *sentient, pathnode *node)
{
    // Claiming the node already held changes nothing, which keeps prevnode from being overwritten
    // with the current node.
    if (node == sentient->node)
        return;
    // Recorded before the claim is given up, while node still names the old one. A null argument
    // gives up the claim and takes no new one.
    sentient->prevnode = sentient->node;
    if (sentient->node)
        Path_RelinquishNode(sentient);
    if (!node)
        return;
    // While a priority node's freeTime has not passed, the claim goes through Path_ClaimNodeFrom,
    // the call that also hands a node from one sentient to another.
    if ((node->spawnflags & PNF_PRIORITY) && level.time <= node->freeTime[0])
        Path_ClaimNodeFrom(node, sentient);
    else
        Path_ClaimNode(node, sentient);
}

void Sentient_GiveClaimedNode(Sentient *from, Sentient *to)
{
    if (from->node)
        Path_ClaimNodeFrom(from->node, to);
}

void Sentient_DropPathToClaimedNode(Sentient *sentient)
{
    Actor *actor = sentient->ent ? sentient->ent->actor : nullptr;
    if (!actor || !sentient->node || !Actor_HasPath(actor))
        return;
    // Point 0 is taken as the end of the path. The path is dropped when that end lies within 2
    // units across and 80 up or down of the claimed node: an offset of (1, 1) gives 2, which is
    // within the squared limit of 4.
    const float *end = actor->path.points[0].origin;
    const float *node = sentient->node->origin;
    const float dz = end[2] - node[2];
    const float dx = end[0] - node[0], dy = end[1] - node[1];
    if (dz * dz <= 80.0f * 80.0f && dx * dx + dy * dy <= 2.0f * 2.0f)
        Actor_ClearPath(actor);
}

pathnode *Sentient_FindNearbyNode(Sentient *sentient, int typeMask, pathsort_t *results, int capacity)
{
    int count = 0;
    return Path_NearestNodeInPlanes(sentient->ent->r.currentOrigin, results, typeMask, 192.0f, nullptr, nullptr, 0,
                                    &count, capacity, 0);
}

// Clears only the flag. The old node stays in cachedNode and remains the answer if the next lookup
// finds nothing.
void Sentient_InvalidateNearestNode(Sentient *sentient) { sentient->cachedNodeValid = 0; }

// Answers from the cache while it is valid and otherwise looks the node up anew. Only players are
// checked for movement here; for others a move takes effect after Sentient_InvalidateNearestNode.
// The sentient must have an entity, and the result can be null.
pathnode *Sentient_NearestNode(Sentient *sentient)
{
    const gentity *ent = sentient->ent;
    const float *origin = ent->r.currentOrigin;
    const bool player = IsPlayerEntity(ent);
    if (sentient->cachedNodeValid)
    {
        if (player)
        {
            float delta[3];
            Math_SubtractVec3(origin, sentient->cachedNodePos, delta);
            // The limit is 100 units, squared. A move of (60, 80, 0) gives exactly 10000 and keeps
            // the cache. A longer one drops the node as well as the flag, so a failed lookup does
            // not bring the old node back.
            if (Math_LengthSquaredVec3(delta) > 10000.0f)
            {
                sentient->cachedNodeValid = 0;
                sentient->cachedNode = nullptr;
            }
        }
        if (sentient->cachedNodeValid)
            return sentient->cachedNode;
    }

    pathsort_t results[64];

    int count = 0;
    // A node returned directly is not marked approximate. If there is none but candidates were
    // listed, one of those serves and is marked. Only a player without candidates gets a second
    // try, with 512 in place of 192.
    if (pathnode *node = Path_NearestNode(origin, results, -2, 192.0f, &count, 64, 0))
    {
        sentient->cachedNode = node;
        sentient->cachedNodeApprox = 0;
    }
    else if (count)
    {
        sentient->cachedNode = Path_NearestListed(results, count, origin);
        sentient->cachedNodeApprox = 1;
    }
    else if (player)
    {
        if (pathnode *far = Path_NearestNode(origin, results, -2, 512.0f, &count, 64, 0))
        {
            sentient->cachedNode = far;
            sentient->cachedNodeApprox = 0;
        }
        else
        {
            if (count)
                sentient->cachedNode = Path_NearestListed(results, count, origin);
            sentient->cachedNodeApprox = 1;
        }
    }
    else
    {
        sentient->cachedNodeApprox = 1;
    }
    // Set even when nothing was found, so a failed lookup is not repeated on the next call.
    sentient->cachedNodeValid = 1;
    Math_CopyVec3(origin, sentient->cachedNodePos);
    return sentient->cachedNode;
}

bool Sentient_UpdateMoved(Sentient *sentient, bool moved)
{
    // Remembers a move until this sentient's turn comes, so that moves between turns are not lost.
    if (moved)
        sentient->eyeMoved = 1;
    const int number = sentient->ent ? sentient->ent->s.number : 0;
    // Spreads the work over time by entity number: number 3 adds 150, so its turns fall at
    // level.time 850, 1850 and so on. At other times the answer is false.
    if ((50 * number + level.time) % 1000)
        return false;
    if (sentient->eyeMoved)
    {
        sentient->eyeMoved = 0;
        return true;
    }
    // A sentient that has not moved still reports true when its cached node is missing or has no
    // links.
    return !sentient->cachedNode || !sentient->cachedNode->totalLinkCount;
}

void Sentient_UpdateNearNode(Sentient *sentient)
{
    if (sentient->nearNodeTime == level.time)
        return;
    sentient->nearNodeTime = level.time;
    // The previous node is passed in and stays in place when the lookup returns nothing. The time
    // stamp limits this to one lookup per level.time.
    if (pathnode *node = Path_NearestChainNode(sentient->ent->r.currentOrigin, sentient->nearNode))
        sentient->nearNode = node;
}

void Sentient_CheckClaimedNode(Sentient *sentient)
{
    if (level.time < sentient->nodeCheckTime)
        return;
    sentient->nodeCheckTime = level.time + 4950;
    pathnode *claimed = sentient->node;
    if (!claimed || !(claimed->spawnflags & 0x8000))
        return;
    pathsort_t results[64];
    const int count = Path_NodesInRadius(claimed->origin, 80.0f, 80.0f, results, 64, 0x41FFC);
    for (int i = 0; i < count; i++)
    {
        pathnode *other = results[i].node;
        if (!(other->spawnflags & 0x8000) || other->freeTime[0] == PATH_CLAIM_FOREVER)
            continue;
        float dir[2] = {claimed->origin[0] - other->origin[0], claimed->origin[1] - other->origin[1]};
        // A length of zero means that both nodes share the same x and y, as the claimed node does
        // with itself, so there is no direction to test.
        if (Math_NormalizeVec2(dir) == 0.0f)
            continue;
        // dir points from the other node to the claimed one. With unit forward vectors, both must
        // face each other within 60 degrees. Another node at (0, 0) facing (1, 0) and a claimed
        // one at (60, 0) facing (-1, 0) give products of 1 and -1, so the other is reserved.
        if (Math_DotVec2(dir, claimed->forward) <= -0.5f && Math_DotVec2(dir, other->forward) >= 0.5f)
            Path_ReserveNodeAgainstTeam(other, sentient->aiteam);
    }
}

// --- Enemy --------------------------------------------------------------------------------

namespace
{
constexpr int AI_EVENT_NEW_ENEMY = 4;

void BroadcastNewEnemy(Sentient *sentient)
{
    if (sentient->ent)
        AI_BroadcastEventAtPoint(sentient->ent, AI_EVENT_NEW_ENEMY, 0, sentient->ent->r.currentOrigin, 0.0f);
    // Zero means that no event is pending, so one new enemy is announced at most once.
    sentient->enemyEventTime = 0;
}
}  // namespace

void Sentient_SetEnemy(Sentient *sentient, gentity *enemy, int notify)
{
    gentity *old = EntHandle_Target(sentient->enemy);
    Sentient *oldSentient = old ? old->sentient : nullptr;
    // A due event is sent even when the enemy stays the same, so this precedes the early return.
    // An enemy taken at 5000 is due from 6000; a call at 5950 with the same enemy sends nothing.
    if (notify && oldSentient && sentient->enemyEventTime && sentient->enemyEventTime <= level.time)
        BroadcastNewEnemy(sentient);
    if (enemy == old)
        return;
    if (oldSentient)
    {
        // Leaving an enemy before its event is due sends the event now, since the time is
        // overwritten below. If it was sent above, enemyEventTime is 0 and it does not go out
        // twice.
        if (notify && sentient->enemyEventTime)
            BroadcastNewEnemy(sentient);
        // Pairs with the increment below. Both apply only to enemies that have a sentient, which
        // keeps the count balanced over changes of enemy.
        oldSentient->targetedBy--;
    }
    if (enemy && enemy->sentient)
    {
        enemy->sentient->targetedBy++;
        sentient->enemyEventTime = level.time + 1000;
    }
    else
    {
        sentient->enemyEventTime = 0;
    }
    EntHandle_Set(&sentient->enemy, enemy);
    if (notify && Scr_IsInstanceActive(SCR) && sentient->ent)
        G_NotifyEntity(sentient->ent, scr_const.enemy, 0);
    Actor *actor = sentient->ent ? sentient->ent->actor : nullptr;
    if (actor && actor->sentient == sentient)
    {
        if (actor->goalIsEnemy)
        {
            actor->goalIsEnemy = 0;
            Actor_UpdateGoal(actor);
        }
        // The reacquire list belonged to the old enemy.
        actor->reacquireListWord = 0;
        actor->reacquireNodeCount = 0;
        // With covering fire on, the new enemy's eye position counts as its last seen position at
        // once. Otherwise the old position is voided before the update runs.
        if (actor->providecoveringfire && enemy && enemy->sentient)
        {
            actor->lastenemysightposvalid = 1;
            Sentient_GetEyePosition(enemy->sentient, actor->lastenemysightpos);
        }
        else
        {
            actor->lastenemysightposvalid = 0;
            Actor_UpdateLastEnemySightPos(actor);
        }
    }
    if (sentient->ent)
        sentient->ent->s.otherEntityNum = enemy ? enemy->s.number : ENTITYNUM_NONE_GROUND;
}

// Cuts ties in both directions: first what this sentient holds, then what others hold on it. Its
// own loss of an enemy is silent because notify is 0. The slot stays in use, and Sentient_Free is
// what releases it.
void Sentient_Dissociate(Sentient *sentient)
{
    Sentient_SetEnemy(sentient, nullptr, 0);
    if (sentient->node)
        Path_RelinquishNode(sentient);
    sentient->aiteam = AI_TEAM_SPECTATOR;
    for (Sentient &other : s_sentients)
    {
        if (other.inUse && &other != sentient)
            Sentient_RemoveReferences(sentient, &other);
    }
}

void Sentient_RemoveReferences(Sentient *sentient, Sentient *other)
{
    // With no entity the number is -1, and the ground and melee tests below then do nothing.
    const int number = sentient->ent ? sentient->ent->s.number : -1;
    gentity *otherEnt = other->ent;
    if (otherEnt && otherEnt->actor && EntHandle_Target(other->enemy) == sentient->ent)
    {
        Sentient_SetEnemy(other, nullptr, 1);
        // Voided after the call, because Sentient_SetEnemy itself updates the last sight position.
        otherEnt->actor->lastenemysightposvalid = 0;
    }
    if (otherEnt && otherEnt->client && number >= 0 && otherEnt->client->ps.groundEntityNum == number)
        otherEnt->client->ps.groundEntityNum = ENTITYNUM_WORLD_GROUND;
    for (int32_t &slot : other->meleeAttackers)
    {
        if (number >= 0 && slot == number)
            slot = 0;
    }
}

// --- Script fields ---------------------------------------------------------------------------

void G_RegisterSentientFields()
{
    // The row shares one number with the table's tag, so the row count must stay below the tag's
    // bits.
    for (uint32_t row = 0; row < std::size(s_sentientFields); row++)
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, s_sentientFields[row].name, row | FIELD_TABLE_SENTIENT, SCR);
}

void Sentient_GetField(Sentient *sentient, int row)
{
    if (row < 0 || row >= static_cast<int>(std::size(s_sentientFields)))
        return;
    const SentientFieldDef &def = s_sentientFields[row];
    if (def.getter)
        def.getter(sentient);
    else
        G_PushFieldToScript(sentient, def.type, def.offset, 0);
}

void Sentient_SetField(Sentient *sentient, int row)
{
    if (row < 0 || row >= static_cast<int>(std::size(s_sentientFields)))
        return;
    const SentientFieldDef &def = s_sentientFields[row];
    // Checked ahead of both the setter and the generic write, so neither can change a read-only
    // field.
    if (def.readOnly)
    {
        char message[128];
        Com_FormatBuffer(message, sizeof(message), "sentient property '%s' is read-only", def.name);
        Scr_RaiseError(message, SCR);
        return;
    }
    if (def.setter)
        def.setter(sentient);
    else
        G_SetFieldFromScript(sentient, def.type, def.offset, 0, 0);
}

// --- What the game's client code uses ---------------------------------------------------------

bool G_TakePlayerSentient(gentity *ent, int team)
{
    Sentient *sentient = Sentient_Alloc();
    if (!sentient)
        return false;
    // The link is made in both directions, because code here goes from entity to sentient as well
    // as back. Sentient_Free cuts the entity's side again. When the pool is full, the entity is
    // left untouched.
    sentient->ent = ent;
    ent->sentient = sentient;
    Math_CopyVec3(ent->r.currentOrigin, sentient->lastPos);
    Sentient_SetTeam(sentient, team);
    return true;
}

void G_SetSentientTeam(Sentient *sentient, int team) { Sentient_SetTeam(sentient, team); }
