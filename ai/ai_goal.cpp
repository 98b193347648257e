// Goals and paths to goals: whether a point lies in a goal, the path
// searches toward a goal, a point or a node, and the report of a search
// that found nothing (at most every 500 ms per actor).
#include <cmath>

#include "ai/ai_local.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"

namespace
{
// Works out where an actor should go and finds the way there. Actor_UpdateGoal fills actor->goal,
// and the search functions then write their result into actor->path, so success is read back with
// Actor_HasPath. The path's points[0] is its goal end, which is why the arrival and reuse tests
// look at that point. A failed goal search sets pathRetryTime, which holds back the next one while
// the actor has no path. The later functions read the enemy, pass sightings between actors and
// walk the actor pool by team.
constexpr int SCR = 0;
constexpr int PATH_RETRY_MS = 500;
constexpr int BLOCKED_MS = 500;
constexpr float GOAL_MIN_RADIUS = 4.0f;
constexpr float GOAL_MIN_HEIGHT = 80.0f;
constexpr float NEAR_HEIGHT = 80.0f;
}  // namespace

// Tests an upright cylinder, not a sphere: up to 80 units up or down, and dist across, limits
// included. Points 9 and 12 apart in x and y and 50 in height are near for dist 15, since 81 + 144
// = 225.
bool AI_PointsNear(const float *p, const float *q, float dist)
{
    const float dz = p[2] - q[2];
    if (dz * dz > NEAR_HEIGHT * NEAR_HEIGHT)
        return false;
    const float dx = p[0] - q[0], dy = p[1] - q[1];
    return dx * dx + dy * dy <= dist * dist;
}

namespace
{
const float *Origin(const Actor *actor) { return actor->ent->r.currentOrigin; }

pathnode *NearestNodeTo(const float *point)
{
    // The array size and the 64 passed as the limit must stay equal. Callers test the result for
    // null before using it.
    pathsort_t results[64];
    int count = 0;
    return Path_NearestNode(point, results, -2, 192.0f, &count, 64, 0);
}

// An awareness of exactly 0 makes the search ignore bad places; any other value, even 0.01, does
// not.
bool IgnoreBadPlaces(const Actor *actor) { return actor->badplaceawareness == 0.0f; }

int ActorTeam(const Actor *actor) { return actor->sentient ? actor->sentient->aiteam : AI_TEAM_FREE; }

// Searches from the actor's nearest node and origin to the end node, the
// final point being target.
bool SearchTo(Actor *actor, pathnode *start, pathnode *end, const float *target, bool allowNegotiation)
{
    // The path comes back in actor->path through this request; callers check Actor_HasPath and not
    // the returned value.
    const PathRequest request = {&actor->path, Origin(actor), allowNegotiation};
    return Path_FindPath(ActorTeam(actor), start, end, target, IgnoreBadPlaces(actor), &request);
}

void ReportNoPath(Actor *actor)
{
    // With level.time at 10000, an actor without a path gets its next goal search at 10500.
    // Actor_FindPathToPoint does not look at this time.
    actor->pathRetryTime = level.time + PATH_RETRY_MS;
    actor->blockedUntil = level.time + BLOCKED_MS;
    const float *origin = Origin(actor);
    Com_PrintToChannel(CON_CHANNEL_SERVER, "%sAI (entity %d, origin %.1f %.1f %.1f) couldn't find path to goal.\n",
                       "^1", static_cast<int>(actor->ent - g_entities), origin[0], origin[1], origin[2]);
    // Pushed before the notify, because it is the one parameter that the notify's count of 1
    // refers to.
    Scr_PushVector(origin, SCR);
    G_NotifyEntity(actor->ent, scr_const.bad_path, 1);
}
}  // namespace

void Actor_ClearFollow(Actor *actor)
{
    actor->followActor = nullptr;
    actor->followEnt = nullptr;
}

// Rebuilds actor->goal from the first source that applies: the enemy, the goal entity, then the
// script's goal. Positions are copied, so the goal follows a moving source only when this runs
// again.
void Actor_UpdateGoal(Actor *actor)
{
    AIGoal &goal = actor->goal;
    // Kept before anything is overwritten, for the comparison at the end.
    const float before[3] = {goal.pos[0], goal.pos[1], goal.pos[2]};
    // This branch returns early: the script's radius and height are not applied and a pending
    // arrival notify is left alone. It reads the enemy through actor->sentient, which must be set.
    if (actor->goalIsEnemy)
    {
        // Heads for where the enemy was last known to be; the height stays.
        const gentity *enemy = EntHandle_Target(actor->sentient->enemy);
        if (enemy && enemy->sentient)
            Math_CopyVec3(Actor_SentientInfo(actor, enemy->sentient)->lastKnownPos, goal.pos);
        actor->goalType = AI_GOAL_ENEMY;
        goal.node = nullptr;
        goal.volume = nullptr;
        AIGoal_SetRadius(&goal, actor->pathenemyfightdist);
        return;
    }
    if (const gentity *target = EntHandle_Target(actor->goalEntity))
    {
        goal.node = nullptr;
        goal.volume = nullptr;
        Math_CopyVec3(target->r.currentOrigin, goal.pos);
        actor->goalType = AI_GOAL_ENTITY;
    }
    else
    {
        Math_CopyVec3(actor->scriptGoal.pos, goal.pos);
        goal.node = actor->scriptGoal.node;
        goal.volume = actor->scriptGoal.volume;
        actor->goalType = AI_GOAL_SCRIPT;
    }
    AIGoal_SetRadius(&goal, actor->scriptGoal.radius);
    AIGoal_SetHeight(&goal, actor->scriptGoal.height);
    // The comparison is exact, so any movement of the goal, such as a goal entity taking a step,
    // cancels the pending notify.
    if (actor->arrivalNotifyPending &&
        (before[0] != goal.pos[0] || before[1] != goal.pos[1] || before[2] != goal.pos[2]))
        actor->arrivalNotifyPending = 0;
}

// The height counts both up and down from the goal position: with a height of 80 the goal is 160
// units tall. A volume narrows the goal further, as the point must lie in the cylinder and touch
// the volume.
bool Actor_PointInGoal(const float *point, const AIGoal *goal)
{
    const float dz = point[2] - goal->pos[2];
    if (dz * dz > goal->height * goal->height)
        return false;
    const float dx = point[0] - goal->pos[0], dy = point[1] - goal->pos[1];
    if (dx * dx + dy * dy > goal->radius * goal->radius)
        return false;
    if (goal->volume)
    {
        // Holds the point itself and serves as both corners, giving a box without size.
        const float zero[3] = {point[0], point[1], point[2]};
        return SV_BoxTouchesEntity(zero, zero, goal->volume);
    }
    return true;
}

// Raises small and negative radii to the minimum and sets no upper limit: 2 becomes 4, 300 stays
// 300.
void AIGoal_SetRadius(AIGoal *goal, float radius)
{
    goal->radius = radius < GOAL_MIN_RADIUS ? GOAL_MIN_RADIUS : radius;
}

void AIGoal_SetHeight(AIGoal *goal, float height)
{
    goal->height = height < GOAL_MIN_HEIGHT ? GOAL_MIN_HEIGHT : height;
}

bool Actor_PointInGoalWithMargin(const float *point, const AIGoal *goal, float margin)
{
    // Works on a copy, so the goal itself keeps its radius. Height and volume are not widened, and
    // a point outside the volume still fails.
    AIGoal wider = *goal;
    wider.radius += margin;
    return Actor_PointInGoal(point, &wider);
}

// The keepclaimednode flag wins even when no node is claimed. The weaker keepclaimednodeingoal
// holds while the claimed node lies in the current goal.
bool Actor_GoalNodeAcceptable(Actor *actor)
{
    if (actor->keepclaimednode)
        return true;
    if (!actor->keepclaimednodeingoal)
        return false;
    const pathnode *node = actor->sentient ? actor->sentient->node : nullptr;
    if (node && Actor_PointInGoal(node->origin, &actor->goal))
        return true;
    // The question has a side effect: once the node is gone or outside the goal, the flag is
    // cleared, and later calls fail until something sets it again.
    actor->keepclaimednodeingoal = 0;
    return false;
}

bool Actor_NearClaimedNode(const Actor *actor, float dist)
{
    const pathnode *node = actor->sentient ? actor->sentient->node : nullptr;
    return node && AI_PointsNear(Origin(actor), node->origin, dist);
}

bool Actor_AtClaimedNode(const Actor *actor) { return Actor_NearClaimedNode(actor, 15.0f); }

bool Actor_KeepsClaimedNode(Actor *actor) { return Actor_GoalNodeAcceptable(actor) || Actor_AtClaimedNode(actor); }

bool Actor_AtNodeOfEntity(const pathnode *node, gentity *ent)
{
    return SV_BoxTouchesEntity(node->origin, node->origin, ent);
}

namespace
{
// The claimed node lets the actor count as arrived: none, one it keeps,
// one in the goal it may keep there, or one it stands on.
bool ClaimedNodeAllowsArrival(Actor *actor, float dist)
{
    if (!actor->sentient || !actor->sentient->node)
        return true;
    return Actor_GoalNodeAcceptable(actor) || Actor_NearClaimedNode(actor, dist);
}
}  // namespace

bool Actor_ScriptGoalDiffers(const Actor *actor)
{
    // Positions and radius are compared exactly. A live goal entity counts as a difference even
    // before Actor_UpdateGoal has switched to it. Height, angles, node and volume are not
    // compared.
    const AIGoal &goal = actor->goal, &script = actor->scriptGoal;
    return actor->goalType != AI_GOAL_SCRIPT || EntHandle_Target(actor->goalEntity) || goal.pos[0] != script.pos[0] ||
           goal.pos[1] != script.pos[1] || goal.pos[2] != script.pos[2] || goal.radius != script.radius;
}

// The destination's position is left as it was. Radius and height are copied as they stand,
// without the minimums that the setters apply.
void AIGoal_CopyLimits(AIGoal *dest, const AIGoal *src)
{
    Math_CopyVec3(src->angles, dest->angles);
    dest->radius = src->radius;
    dest->height = src->height;
    dest->node = src->node;
    dest->volume = src->volume;
}

bool Actor_IsAtGoal(Actor *actor)
{
    if (!Actor_PointInGoal(Origin(actor), &actor->goal))
        return false;
    if (!Actor_HasPath(actor))
        return ClaimedNodeAllowsArrival(actor, 15.0f);
    // With a path left, its end must lie in the goal too, and a claimed node the actor may not
    // otherwise keep must be within 2 units instead of 15. An actor still walking the last steps
    // to its node has therefore not arrived.
    return Actor_PointInGoal(actor->path.points[0].origin, &actor->goal) && ClaimedNodeAllowsArrival(actor, 2.0f);
}

bool Actor_HasPath(const Actor *actor) { return Path_Exists(&actor->path); }

bool Actor_PathDone(const Actor *actor) { return !Actor_HasPath(actor) || actor->pathTrimDone; }

// Initialises the path record whether or not a path exists, while Actor_ClearPath acts only on an
// existing one and records the actor's position as its end.
void Actor_ResetPath(Actor *actor)
{
    Path_InitRecord(&actor->path);
    actor->avoidUntil = 0;
}

void Actor_ClearPath(Actor *actor)
{
    if (Path_Exists(&actor->path))
    {
        // The path ends where the actor stands.
        Math_CopyVec3(Origin(actor), actor->path.finalGoal);
        Path_Clear(&actor->path);
        actor->avoidUntil = 0;
    }
}

// True means that no search is needed, not that the actor stands at the point: an existing path
// ending within 2 units of it is enough. Callers that care about the difference check
// Actor_HasPath afterwards. An actor linked to a parent entity loses its path and also gets true.
bool Actor_PathAlreadyThere(Actor *actor, const float *point)
{
    if (actor->ent->tagLink)
    {
        Actor_ClearPath(actor);
        return true;
    }
    if (Actor_HasPath(actor))
    {
        if (AI_PointsNear(actor->path.points[0].origin, point, 2.0f))
            return true;
        // An old path to somewhere else is dropped and false returned even if the actor stands at
        // the point, so the caller searches again.
        Actor_ClearPath(actor);
        return false;
    }
    return AI_PointsNear(Origin(actor), point, 2.0f);
}

bool Actor_FindPathToPoint(Actor *actor, const float *point, bool flag)
{
    if (Actor_PathAlreadyThere(actor, point))
        return true;
    if (!actor->sentient)
        return false;
    Sentient_InvalidateNearestNode(actor->sentient);
    pathnode *start = Sentient_NearestNode(actor->sentient);
    if (!start)
        return false;
    pathnode *end = NearestNodeTo(point);
    if (!end)
        return false;
    SearchTo(actor, start, end, point, flag);
    // The check above leaves no old path behind when it returns false, so a path found here is the
    // new one.
    return Actor_HasPath(actor);
}

bool Actor_FindPathToGoalNode(Actor *actor, pathnode *node)
{
    // The wait applies to actors without a path; one that has a path may search for a new one at
    // any time.
    if (!Actor_HasPath(actor) && level.time < actor->pathRetryTime)
    {
        Actor_ClearFollow(actor);
        return false;
    }
    // Noted before the search, which can clear or replace the path.
    const bool hadPath = Actor_HasPath(actor);
    const bool found = Actor_FindPathToPoint(actor, node->origin, true);
    if (Actor_HasPath(actor))
    {
        // A range test on the node type, so it depends on the order of the enumerators between
        // these two.
        const bool coverSide = node->type >= NODE_COVER_RIGHT && node->type <= NODE_COVER_WIDE_LEFT;
        // A fresh path that starts within 15 units of the node and inside the goal is dropped as
        // not worth walking. The result is still true, so success here can leave the actor without
        // a path.
        if (!hadPath && !coverSide && AI_PointsNear(Origin(actor), node->origin, 15.0f) &&
            Actor_PointInGoal(Origin(actor), &actor->goal))
            Actor_ClearPath(actor);
        Actor_ClearFollow(actor);
        return true;
    }
    Actor_ClearFollow(actor);
    // Found without a path means that the actor is already at the node or rides a parent entity,
    // so nothing is reported.
    if (found)
        return true;
    ReportNoPath(actor);
    return false;
}

void Actor_FindPathToGoal(Actor *actor)
{
    if (!Actor_HasPath(actor) && level.time < actor->pathRetryTime)
    {
        Actor_ClearFollow(actor);
        return;
    }
    if (Actor_HasPath(actor))
    {
        // A path that still ends inside the goal is kept, so a goal that shifts a little does not
        // cause a new search.
        if (Actor_PointInGoal(actor->path.points[0].origin, &actor->goal))
            return;
        actor->avoidUntil = 0;
    }
    else if (actor->meleeattackdist == 0.0f && Actor_PointInGoal(Origin(actor), &actor->goal))
        return;

    const float offset = std::fabs(actor->pathSideOffset);
    const float room = actor->goal.radius - 15.0f;
    // Limits the sideways shift so the aim stays 15 units inside the goal's edge. For a radius of
    // 100, an offset of 40 stays 40 and one of 120 becomes 85. A radius of 10 gives -5, which
    // takes the direct search below.
    const float m = offset < room ? offset : room;
    // Standing on the goal position (or riding a parent entity) needs no
    // path and is no failed search.
    bool alreadyThere = false;
    if (m <= 0.0f)
        alreadyThere = Actor_FindPathToPoint(actor, actor->goal.pos, true) && !Actor_HasPath(actor);
    else if (actor->sentient)
    {
        Sentient_InvalidateNearestNode(actor->sentient);
        pathnode *start = Sentient_NearestNode(actor->sentient);
        pathnode *goalNode = start ? NearestNodeTo(actor->goal.pos) : nullptr;
        if (goalNode)
        {
            // Aim beside the goal, across the way the actor is heading.
            const float sign = actor->pathSideOffset < 0.0f ? -1.0f : 1.0f;
            // Turns the heading by a quarter in the horizontal plane. Heading along +x with m at
            // 40 and a goal at (500, 0), a positive offset aims at (500, 40) and a negative one at
            // (500, -40).
            const float shifted[3] = {actor->goal.pos[0] - sign * m * actor->path.lookaheadDir[1],
                                      actor->goal.pos[1] + sign * m * actor->path.lookaheadDir[0], actor->goal.pos[2]};
            pathnode *closest = Path_FindClosestReachableNode(ActorTeam(actor), goalNode, shifted);
            float reached[3];
            Path_PredictionTrace(closest->origin, shifted, ENTITYNUM_NONE, PATH_PREDICTION_MASK, reached,
                                 actor->physics.prone ? PATH_PRONE_STEP_HEIGHT : PATH_STEP_HEIGHT, true,
                                 ENTITYNUM_NONE);
            // One search is run, to the first end that qualifies: the traced point beside the
            // goal, the node nearest to it, or the goal position itself. The first two are used
            // only if they lie in the goal.
            if (Actor_PointInGoal(reached, &actor->goal))
                SearchTo(actor, start, closest, reached, true);
            else if (Actor_PointInGoal(closest->origin, &actor->goal))
                SearchTo(actor, start, closest, closest->origin, true);
            else
                SearchTo(actor, start, goalNode, actor->goal.pos, true);
        }
    }
    if (Actor_HasPath(actor))
        return;
    // Reached without a path; unlike Actor_FindPathToGoalNode, a successful search here leaves the
    // follow fields alone.
    Actor_ClearFollow(actor);
    if (!alreadyThere)
        ReportNoPath(actor);
}

void Actor_ResumePathAfterNegotiation(Actor *actor)
{
    if (!Actor_HasPath(actor) || !actor->sentient)
        return;
    // The path is searched again from where the negotiation left the actor
    // to the old end, keeping whether it may take negotiation links.
    const float end[3] = {actor->path.finalGoal[0], actor->path.finalGoal[1], actor->path.finalGoal[2]};
    // Read before the clear, like the end point above, because both belong to the path that is
    // about to go.
    const bool allowNegotiation = (actor->path.flags & PATH_FLAG_NEGOTIATION_ALLOWED) != 0;
    Path_Clear(&actor->path);
    actor->path.flags |= PATH_FLAG_RESET_LOOKAHEAD;
    Sentient_InvalidateNearestNode(actor->sentient);
    pathnode *start = Sentient_NearestNode(actor->sentient);
    pathnode *goal = start ? NearestNodeTo(end) : nullptr;
    // The old path is already cleared here, so the actor is left without one. Nothing is reported
    // and pathRetryTime stays as it was.
    if (!goal)
        return;
    const PathRequest request = {&actor->path, Origin(actor), allowNegotiation};
    Path_FindPath(ActorTeam(actor), start, goal, end, IgnoreBadPlaces(actor), &request);
}

namespace
{
constexpr int ANIMSCRIPT_SLOT_YIELD = 19;
}  // namespace

// Keeps the present pushEnt as long as its handle resolves. Otherwise it takes the first match in
// pool order within 30 units, which need not be the nearest actor.
void Actor_UpdatePushEnt(Actor *actor)
{
    if (EntHandle_Target(actor->pushEnt))
        return;
    // The null test comes first so that an actor without a script does not match an empty slot.
    const bool settled =
        (actor->animScript && actor->animScript == Actor_AnimScriptEntry(actor, ANIMSCRIPT_SLOT_YIELD)) ||
        Actor_AtClaimedNode(actor);
    Actor *actors = AI_ActorArray();
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor &other = actors[i];
        if (!other.inUse || &other == actor || !other.ent || !AI_PointsNear(Origin(actor), Origin(&other), 30.0f))
            continue;
        if (settled)
        {
            // Only an actor that has just bumped into someone is let by.
            const int bumped = other.physics.bumpEntityNum;
            // The number is checked against the entity array before it is used as an index, since
            // it may name no entity.
            if (bumped < 0 || bumped >= MAX_GENTITIES || !g_entities[bumped].sentient)
                continue;
        }
        EntHandle_Set(&actor->pushEnt, other.ent);
        return;
    }
}

// Drops the flags tied to the former goal. The node claim itself is not touched; the flee code
// calls this just before claiming its new node.
void Actor_GoalChangeReset(Actor *actor)
{
    actor->keepclaimednode = 0;
    actor->keepclaimednodeingoal = 0;
    actor->runToPosValid = 0;
    actor->requestarrivalnotify = 0;
}

// --- The enemy, the actors of a team and what they tell each other --------------------------

gentity *Actor_GetEnemyEntity(const Actor *actor)
{
    return actor->sentient ? EntHandle_Target(actor->sentient->enemy) : nullptr;
}

Sentient *Actor_GetEnemySentient(const Actor *actor)
{
    const gentity *enemy = Actor_GetEnemyEntity(actor);
    return enemy ? enemy->sentient : nullptr;
}

const float *Actor_GetEnemyOrigin(const Actor *actor)
{
    const gentity *enemy = Actor_GetEnemyEntity(actor);
    return enemy ? enemy->r.currentOrigin : nullptr;
}

// Gives the eye position of an enemy with a sentient, otherwise the middle of its bounds: from 0
// to 72 in height that is 36. Without an enemy it returns false and leaves out unwritten.
bool Actor_GetEnemyAimPoint(const Actor *actor, float *out)
{
    const gentity *enemy = Actor_GetEnemyEntity(actor);
    if (!enemy)
        return false;
    if (enemy->sentient)
    {
        Sentient_GetEyePosition(enemy->sentient, out);
        return true;
    }
    for (int k = 0; k < 3; k++)
        out[k] = (enemy->r.absmin[k] + enemy->r.absmax[k]) * 0.5f;
    return true;
}

bool Actor_NearGoalWithEnemyKnown(Actor *actor)
{
    const gentity *enemy = Actor_GetEnemyEntity(actor);
    if (!enemy)
        return false;
    // An enemy with a sentient counts only if this actor's knowledge of it is recent; any other
    // entity needs no sighting.
    if (enemy->sentient)
    {
        const SentientInfo *info = Actor_SentientInfo(actor, enemy->sentient);
        if (!info || !AI_IsRecentTime(info->lastKnownTime))
            return false;
    }
    // Caps the distance at 64, so a goal of radius 300 does not make a far enemy count as near.
    const float dist = actor->goal.radius < 64.0f ? actor->goal.radius : 64.0f;
    return AI_PointsNear(enemy->r.currentOrigin, actor->goal.pos, dist);
}

bool Actor_CopySentientInfo(Actor *actor, Actor *teller, const Sentient *known)
{
    const SentientInfo *theirs = Actor_SentientInfo(teller, known);
    SentientInfo *mine = Actor_SentientInfo(actor, known);
    // talkToSpecies holds one bit per actor type, so a listener of type 2 needs bit value 4. The
    // news must be strictly newer, which keeps two actors from passing the same sighting back and
    // forth.
    if (!theirs || !mine || !(teller->talkToSpecies & (1u << actor->type)) ||
        theirs->lastKnownTime <= mine->lastKnownTime)
        return false;
    mine->lastKnownTime = theirs->lastKnownTime;
    Math_CopyVec3(theirs->lastKnownPos, mine->lastKnownPos);
    mine->lastKnownNode = theirs->lastKnownNode;
    // The attack times are not taken from the teller; they start again at 0 for the listener.
    mine->lastAttackTime = 0;
    mine->unattackableUntil = 0;
    return true;
}

// Pointer subtraction, valid only for an actor inside the pool array.
int Actor_PoolIndex(const Actor *actor) { return static_cast<int>(actor - AI_ActorArray()); }

// Pass null to start and the last result to go on; null marks the end. The position comes from the
// address alone, so the walk can continue after that actor has been freed.
Actor *Actor_NextInTeam(const Actor *after, uint32_t teamMask)
{
    Actor *actors = AI_ActorArray();
    for (int i = after ? Actor_PoolIndex(after) + 1 : 0; i < MAX_ACTORS; i++)
    {
        Actor &actor = actors[i];
        // The team is checked to be 0 to 31 before the shift, which would be undefined outside
        // that range. A mask of 5 matches teams 0 and 2.
        if (actor.inUse && actor.sentient && actor.sentient->aiteam >= 0 && actor.sentient->aiteam < 32 &&
            (teamMask & (1u << actor.sentient->aiteam)))
            return &actor;
    }
    return nullptr;
}

Actor *Actor_FirstInTeam(uint32_t teamMask) { return Actor_NextInTeam(nullptr, teamMask); }
