// Reacquire moves: while an exposed actor has lost sight of its enemy, script
// moves it to a place from which it sees and can attack the enemy again (a
// step sideways, a stored node, a direct or a nearby path trimmed at the
// first point that sees the enemy).  A move that starts switches the exposed
// sub-state to reacquire.  Also the path searches to a node, to a sentient
// and near a goal that these moves use, and the eight script methods.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include "game/game.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/math_vector.h"

namespace
{
constexpr int SCR = 0;
constexpr float NODE_LOOKUP_RADIUS = 192.0f;
constexpr float REACQUIRE_NODE_EYE_HEIGHT = 64.0f;
constexpr int STEP_EXTRA_MASK = 0x4;

const float *Origin(const Actor *actor) { return actor->ent->r.currentOrigin; }

int ActorTeam(const Actor *actor) { return actor->sentient ? actor->sentient->aiteam : AI_TEAM_FREE; }

// Only an awareness of exactly zero makes the path searches ignore bad places.
bool IgnoreBadPlaces(const Actor *actor) { return actor->badplaceawareness == 0.0f; }

// The reacquire operations act only for an exposed actor with an enemy.
bool MayReacquire(const Actor *actor)
{
    return Actor_GetEnemyEntity(actor) && Actor_CurrentState(actor) == AIS_EXPOSED;
}

// Considers at most 64 nodes within 192 units of the point. Callers must be ready for null.
pathnode *NearestNodeTo(const float *point)
{
    pathsort_t results[64];
    int count = 0;
    return Path_NearestNode(point, results, -2, NODE_LOOKUP_RADIUS, &count, 64, 0);
}

// The cached nearest node may belong to where the actor stood earlier, so it is discarded first;
// otherwise a path could start from the wrong place. Returns null for an actor without a sentient.
pathnode *FreshStartNode(Actor *actor)
{
    if (!actor->sentient)
        return nullptr;
    Sentient_InvalidateNearestNode(actor->sentient);
    return Sentient_NearestNode(actor->sentient);
}

bool SearchBetween(Actor *actor, pathnode *start, pathnode *end, const float *target, bool allowNegotiation)
{
    // The request points at the actor's own path, so the search writes its result straight there,
    // and success is read from that path rather than from the call's return value.
    const PathRequest request = {&actor->path, Origin(actor), allowNegotiation};
    Path_FindPath(ActorTeam(actor), start, end, target, IgnoreBadPlaces(actor), &request);
    return Actor_HasPath(actor);
}

// Filter for Path_FindPathToSightInGoal. The context must be the Actor, as Actor_FindPathNearGoal
// passes it.
bool NodeInActorGoal(const pathnode *node, void *context)
{
    return Actor_PointInGoal(node->origin, &static_cast<Actor *>(context)->goal);
}

void SetReacquireSubState(Actor *actor) { Actor_SetSubState(actor, AISS_EXPOSED_REACQUIRE); }
}  // namespace

// --- Path searches toward a node, a sentient and near a goal ----------------------------

bool Actor_FindPathToNode(Actor *actor, pathnode *node)
{
    // True means a path is available, which need not come from a new search: a path that already
    // leads to the node is kept. False can also come before any search, when the node, a linked
    // substitute or a start node is lacking.
    if (!node)
        return false;
    if (node->spawnflags & PNF_DONTLINK)
    {
        // A node without links stands for the linked node nearest to it.
        node = NearestNodeTo(node->origin);
        if (!node)
            return false;
    }
    if (Actor_PathAlreadyThere(actor, node->origin))
        return true;
    pathnode *start = FreshStartNode(actor);
    if (!start)
        return false;
    return SearchBetween(actor, start, node, node->origin, true);
}

// Searches to the sentient's nearest node with its current origin as the target. The actor's own
// node is looked up afresh, whereas the target's is taken as Sentient_NearestNode gives it.
bool Actor_FindPathToSentient(Actor *actor, Sentient *sentient, bool allowNegotiation)
{
    if (!sentient || !sentient->ent)
        return false;
    const float *target = sentient->ent->r.currentOrigin;
    if (Actor_PathAlreadyThere(actor, target))
        return true;
    pathnode *start = FreshStartNode(actor);
    if (!start)
        return false;
    pathnode *end = Sentient_NearestNode(sentient);
    if (!end)
        return false;
    return SearchBetween(actor, start, end, target, allowNegotiation);
}

void Actor_DropPathIfGoalOff(Actor *actor)
{
    // Only points[0] is tested against the goal, so the rest of the path may run outside it.
    if (Actor_HasPath(actor) && !Actor_PointInGoal(actor->path.points[0].origin, &actor->goal))
        Actor_ClearPath(actor);
}

bool Actor_FindPathNearGoal(Actor *actor, const float *goalPos, pathnode *goalNode, float distSq, bool allowNegotiation)
{
    // The old path goes first, so a missing node or a failed search leaves the actor with no path
    // rather than an outdated one.
    Actor_ClearPath(actor);
    if (!goalNode)
        return false;
    const PathRequest request = {&actor->path, Origin(actor), allowNegotiation};
    Path_FindPathToSightInGoal(ActorTeam(actor), Origin(actor), goalPos, goalNode, distSq, NodeInActorGoal, actor,
                               &request);
    return Actor_HasPath(actor);
}

// Starts a trim: the probe's position is stored on the actor so that Actor_TrimPathToAttack can go
// on from it in later calls. The mark is also what the script methods for trimming and moving
// demand. It is set even if the search found no path.
void Actor_MarkPathTrim(Actor *actor)
{
    PathVisibilityProbe probe;
    Path_InitVisibilityProbe(&actor->path, &probe);
    actor->pathTrimIndex = probe.index;
    actor->pathTrimStep = probe.step;
    actor->pathTrimMarked = 1;
    actor->pathTrimDone = 0;
}

// Does one piece of the search for a point that sees the enemy and stores where it stopped. True
// means there is more to do and the caller should call again; false means it has finished or could
// not run.
bool Actor_TrimPathToAttack(Actor *actor)
{
    gentity *enemy = Actor_GetEnemyEntity(actor);
    if (!enemy || Actor_CurrentState(actor) != AIS_EXPOSED || Actor_PathDone(actor))
        return false;
    float eye[3];
    Actor_GetEnemyAimPoint(actor, eye);
    // Resumes where the previous call stopped; the two fields are written back below whatever the
    // outcome.
    PathVisibilityProbe probe = {actor->pathTrimIndex, actor->pathTrimStep};
    const bool again =
        Path_ProbeVisiblePoint(&actor->path, &probe, actor, actor->maxsightdistsqrd, enemy->s.number, eye);
    actor->pathTrimIndex = probe.index;
    actor->pathTrimStep = probe.step;
    if (!again)
        actor->pathTrimDone = 1;
    return again;
}

// --- Reacquire operations -----------------------------------------------------------------

bool Actor_ReacquireMove(Actor *actor)
{
    // The trim state is used up here even if the move then fails, so each move needs a new path
    // search before it.
    actor->pathTrimMarked = 0;
    actor->pathTrimDone = 0;
    actor->pathTrimIndex = 0;
    actor->pathTrimStep = 0;
    // Losing the enemy or leaving the exposed state since the search makes the path pointless, so
    // it is cleared, not just refused.
    if (!MayReacquire(actor))
    {
        Actor_ClearPath(actor);
        return false;
    }
    if (!Actor_HasPath(actor))
        return false;
    SetReacquireSubState(actor);
    return true;
}

// Takes nodes from the end of the list: with three stored it returns index 2 and leaves two. Each
// node is thus handed out once.
pathnode *Actor_GetReacquireNode(Actor *actor)
{
    if (!MayReacquire(actor) || actor->reacquireNodeCount <= 0)
        return nullptr;
    // An actor without a path that is still blocked gives up the whole list, not just this one
    // node.
    if (!Actor_HasPath(actor) && level.time < actor->blockedUntil)
    {
        actor->reacquireNodeCount = 0;
        return nullptr;
    }
    // Keeps the index below inside the array if the count exceeds its capacity.
    if (actor->reacquireNodeCount > AI_REACQUIRE_NODES)
        actor->reacquireNodeCount = AI_REACQUIRE_NODES;
    return actor->reacquireNodes[--actor->reacquireNodeCount];
}

void Actor_FindReacquireNode(Actor *actor)
{
    // No node search exists for reacquiring: the list only empties.
    if (MayReacquire(actor))
        actor->reacquireNodeCount = 0;
}

// Starts a move to the given node if the actor can claim it, would see the enemy from it and can
// reach it. A failed claim or sight test leaves the current path alone; an ineligible call clears
// it.
bool Actor_UseReacquireNode(Actor *actor, pathnode *node)
{
    if (!MayReacquire(actor) || !node || !actor->sentient)
    {
        Actor_ClearPath(actor);
        return false;
    }
    if (!Path_CanClaimNode(node, actor->sentient))
        return false;
    float aim[3];
    gentity *enemy = Actor_GetEnemyEntity(actor);
    Actor_GetEnemyAimPoint(actor, aim);
    // Sight is judged from where the actor's eyes would be at the node, not from where it stands:
    // a node at height 100 is tested from 164.
    const float eye[3] = {node->origin[0], node->origin[1], node->origin[2] + REACQUIRE_NODE_EYE_HEIGHT};
    if (!Actor_CanSeePointsWithin(actor, eye, aim, 0.0f, enemy->s.number))
        return false;
    if (!Actor_FindPathToNode(actor, node))
        return false;
    // Claimed only after a path is certain, so a failed attempt does not hold the node.
    Sentient_ClaimNode(actor->sentient, node);
    actor->reacquireNodeCount = 0;
    SetReacquireSubState(actor);
    return true;
}

// Finds a path to the enemy itself and prepares it for trimming. The sub-state does not change
// until Actor_ReacquireMove. For an enemy with a sentient, a true flag turns negotiation off.
void Actor_FindReacquireDirectPath(Actor *actor, bool flag)
{
    gentity *enemy = Actor_GetEnemyEntity(actor);
    if (!MayReacquire(actor))
    {
        Actor_ClearPath(actor);
        return;
    }
    float target[3];
    Math_CopyVec3(enemy->r.currentOrigin, target);
    if (enemy->sentient)
        Actor_FindPathToSentient(actor, enemy->sentient, !flag);
    else
        Actor_FindPathToPoint(actor, target, flag);
    // If the enemy stands inside the goal the path is accepted as it is; otherwise it survives
    // only if its points[0] lies in the goal.
    if (!Actor_PointInGoal(target, &actor->goal))
        Actor_DropPathIfGoalOff(actor);
    Actor_MarkPathTrim(actor);
}

// Looks for a path to a spot in the goal area near the enemy instead of to the enemy itself, then
// prepares it for trimming like the direct search.
void Actor_FindReacquireProximatePath(Actor *actor, bool flag)
{
    gentity *enemy = Actor_GetEnemyEntity(actor);
    if (!MayReacquire(actor))
    {
        Actor_ClearPath(actor);
        return;
    }
    const float *target = enemy->r.currentOrigin;
    const float quarter = Math_DistanceSquaredVec3(Origin(actor), target) * 0.25f;
    const float sightPart = actor->maxsightdistsqrd / 16.0f;
    // Squared distances: the smaller of half the way to the enemy and a quarter of the sight
    // range. With the enemy at 800 and a sight range of 2000 that is 160000 against 250000, so a
    // radius of 400.
    const float distSq = quarter < sightPart ? quarter : sightPart;
    pathnode *enemyNode = enemy->sentient ? Sentient_NearestNode(enemy->sentient) : NearestNodeTo(target);
    Actor_FindPathNearGoal(actor, target, enemyNode, distSq, flag);
    Actor_MarkPathTrim(actor);
}

// Tries a sidestep to one side, then the other, and takes the first that sees the enemy, can be
// walked, ends in the goal and yields a path. If neither does, the sub-state and orientation stay
// unchanged.
bool Actor_ReacquireStep(Actor *actor, float distance)
{
    if (!MayReacquire(actor))
    {
        Actor_ClearPath(actor);
        return false;
    }
    gentity *ent = actor->ent;
    gentity *enemy = Actor_GetEnemyEntity(actor);
    float forward[3], right[3];
    Math_YawToVectors(ent->r.currentAngles[1], forward, right);
    float eye[3], aim[3];
    Actor_GetEyePosition(actor, eye);
    Actor_GetEnemyAimPoint(actor, aim);
    // A random first side keeps actors from all stepping the same way. With a distance of 40 and
    // first at -1, the offsets tried are -40 and then 40 along the right vector.
    const float first = (G_RandomInt() & 1) ? 1.0f : -1.0f;
    for (const float side : {first, -first})
    {
        const float offset = side * distance;
        const float from[3] = {eye[0] + offset * right[0], eye[1] + offset * right[1], eye[2]};
        // Sight from the shifted eye comes first, so a side that would not show the enemy costs no
        // movement trace or path search.
        if (!Actor_CanSeePointsWithin(actor, from, aim, actor->maxsightdistsqrd, enemy->s.number))
            continue;
        const float *origin = Origin(actor);
        const float to[3] = {origin[0] + offset * right[0], origin[1] + offset * right[1], origin[2]};
        float end[3];
        const float stepHeight = actor->physics.prone ? PATH_PRONE_STEP_HEIGHT : PATH_STEP_HEIGHT;
        // Checks that the actor can walk the step with the step height of its posture, and yields
        // the end point that the goal test and the path then use.
        if (!Path_PredictionTrace(origin, to, ent->s.number, actor->physics.clipMask | STEP_EXTRA_MASK, end, stepHeight,
                                  true, ent->s.number))
            continue;
        if (!Actor_PointInGoal(end, &actor->goal))
            continue;
        Actor_FindPathToPoint(actor, end, false);
        if (Actor_HasPath(actor))
        {
            SetReacquireSubState(actor);
            // Keeps the actor facing the enemy while it moves sideways.
            Actor_SetOrientMode(actor, AI_ORIENT_ENEMY);
            return true;
        }
    }
    return false;
}

void Actor_SetExposedCombat(Actor *actor) { Actor_SetSubState(actor, AISS_EXPOSED_COMBAT); }

// --- Script methods -------------------------------------------------------------------------

namespace
{
// Optional boolean argument i: true only when given and non-zero.
bool OptionalFlag(int index) { return Scr_ArgCount(SCR) > index && Scr_ArgInt(index, SCR) != 0; }
}  // namespace

void ActorCmd_reacquirestep(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    Scr_PushBool(Actor_ReacquireStep(actor, Scr_ArgFloat(0, SCR)), SCR);
}

void ActorCmd_findreacquirenode(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Actor_FindReacquireNode(actor);
}

void ActorCmd_getreacquirenode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // Nothing is pushed when no node is left, so the script gets no value.
    if (pathnode *node = Actor_GetReacquireNode(actor))
        Path_PushNode(node);
}

void ActorCmd_usereacquirenode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // Checked before the argument is read, since using another node would change the actor's
    // claim.
    if (actor->keepclaimednode)
    {
        Scr_RaiseError("cannot change node when keepclaimednode is set", SCR);
        return;
    }
    pathnode *node = Path_ScriptArgNode(0);
    if (!node)
        return;
    Scr_PushBool(Actor_UseReacquireNode(actor, node), SCR);
}

void ActorCmd_findreacquiredirectpath(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Actor_FindReacquireDirectPath(actor, OptionalFlag(0));
}

void ActorCmd_trimpathtoattack(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // The probe position is only meaningful after a path search has set it, so an unmarked call is
    // a script error rather than a false result.
    if (!actor->pathTrimMarked)
    {
        Scr_RaiseError(
            "TrimPathToAttack may only called after calling FindReacquireDirectPath or FindReacquireProximatePath",
            SCR);
        return;
    }
    Scr_PushBool(Actor_TrimPathToAttack(actor), SCR);
}

void ActorCmd_reacquiremove(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // Actor_ReacquireMove clears the mark, so calling this twice after a single path search raises
    // the error the second time.
    if (!actor->pathTrimMarked)
    {
        Scr_RaiseError(
            "ReacquireMove may only called after calling FindReacquireDirectPath or FindReacquireProximatePath", SCR);
        return;
    }
    Scr_PushBool(Actor_ReacquireMove(actor), SCR);
}

void ActorCmd_findreacquireproximatepath(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Actor_FindReacquireProximatePath(actor, OptionalFlag(0));
}
