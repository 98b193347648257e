// The flee state: an actor warned by a bad place claims the nearest usable
// node outside every bad place and runs there; it goes back to the exposed
// state once nothing asks it to flee, or no such node is found.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include "game/game.h"
#include "universal/com_math.h"

#include <algorithm>

namespace
{
constexpr int BADPLACE_SLOT_COUNT = 256;
constexpr float FLEE_SEARCH_MARGIN = 100.0f;
constexpr float FLEE_SEARCH_HEIGHT = 80.0f;
constexpr int FLEE_MAX_CANDIDATES = 256;
constexpr float COVER_KEY_SCALE = 0.9f;
constexpr float AT_NODE_HORIZONTAL = 32.0f;
constexpr float AT_NODE_VERTICAL = 80.0f;

// The largest radius of the bad places in use; -1 when there are none.
float LargestBadPlaceRadius()
{
    float largest = -1.0f;
    for (int slot = 0; slot < BADPLACE_SLOT_COUNT; slot++)
    {
        const BadPlace *place = BadPlace_Slot(slot);
        if (!place || place->type == BADPLACE_FREE)
            continue;
        const float radius = place->type == BADPLACE_VOLUME ? place->volume.radius : place->arc.radius;
        largest = std::max(largest, radius);
    }
    return largest;
}

bool UsableFleeNode(Actor *actor, pathnode *node)
{
    return !BadPlace_PointInAny(node->origin) && Path_CanClaimNode(node, actor->sentient);
}

// Takes the node as where the actor runs: a path to it (or standing at it).
bool TakeFleeNode(Actor *actor, pathnode *node)
{
    if (!Actor_FindPathToNode(actor, node))
        return false;
    Actor_GoalChangeReset(actor);
    Sentient_ClaimNode(actor->sentient, node);
    return true;
}

bool IsCoverLike(const pathnode *node)
{
    return (node->type >= NODE_COVER_STAND && node->type <= NODE_CONCEALMENT_PRONE) || node->type == NODE_TURRET;
}

bool StandsAtClaimedNode(const Actor *actor)
{
    const pathnode *node = actor->sentient ? actor->sentient->node : nullptr;
    if (!node)
        return false;
    const float *origin = actor->ent->r.currentOrigin;
    const float dx = origin[0] - node->origin[0], dy = origin[1] - node->origin[1];
    const float dz = origin[2] - node->origin[2];
    return dz * dz <= AT_NODE_VERTICAL * AT_NODE_VERTICAL &&
           dx * dx + dy * dy <= AT_NODE_HORIZONTAL * AT_NODE_HORIZONTAL;
}

int BackToExposed(Actor *actor)
{
    actor->fleeRequested = 0;
    Actor_SetState(actor, AIS_EXPOSED);
    return AI_THINK_AGAIN;
}
}  // namespace

int Actor_FindFleeNode(Actor *actor)
{
    const float radius = LargestBadPlaceRadius();
    if (radius < 0.0f || !actor->sentient)
        return 0;

    // The nodes of the path come first, from the actor's end of it toward
    // the goal; the first one that cannot be taken ends that scan.
    for (int i = actor->path.pointCount - 1; i >= 0; i--)
    {
        const int nodeNum = actor->path.points[i].nodeNum;
        pathnode *node = nodeNum >= 0 ? Path_NodeByIndex(static_cast<uint32_t>(nodeNum)) : nullptr;
        if (!node || !UsableFleeNode(actor, node))
            continue;
        if (TakeFleeNode(actor, node))
            return 1;
        break;
    }

    pathsort_t found[FLEE_MAX_CANDIDATES];
    const float *origin = actor->ent->r.currentOrigin;
    const int count =
        Path_NodesInRadius(origin, radius + FLEE_SEARCH_MARGIN, FLEE_SEARCH_HEIGHT, found, FLEE_MAX_CANDIDATES, -2);
    pathsort_t kept[FLEE_MAX_CANDIDATES];
    int keptCount = 0;
    for (int i = 0; i < count; i++)
    {
        pathnode *node = found[i].node;
        if (!node || !UsableFleeNode(actor, node))
            continue;
        if (std::any_of(kept, kept + keptCount, [node](const pathsort_t &k) { return k.node == node; }))
            continue;
        float key = Math_DistanceSquaredVec3(origin, node->origin);
        if (IsCoverLike(node))
            key *= COVER_KEY_SCALE;
        kept[keptCount++] = {node, key};
    }
    std::stable_sort(kept, kept + keptCount,
                     [](const pathsort_t &a, const pathsort_t &b) { return a.distSq < b.distSq; });
    for (int i = 0; i < keptCount; i++)
    {
        if (TakeFleeNode(actor, kept[i].node))
            return 1;
    }
    return 0;
}

bool Flee_Start(Actor *actor, int)
{
    if (!Actor_FindFleeNode(actor))
        actor->fleeRequested = 0;
    return true;
}

int fleethink(Actor *actor)
{
    if (!actor->fleeRequested)
    {
        Actor_SetState(actor, AIS_EXPOSED);
        return AI_THINK_AGAIN;
    }
    gentity *ent = actor->ent;
    Actor_PrepareFrame(actor);
    actor->stateName = "badplace_flee";
    if (Actor_HasPath(actor))
    {
        Actor_SetOrientMode(actor, AI_ORIENT_ENEMY_OR_MOTION);
        actor->blockedUntil = 0;
        Actor_MoveAlongPath(actor, true, false, false);
        if (!Actor_StillOwns(ent, actor))
            return AI_THINK_DONE;
        // Pushed aside or blocked, the animation-driven motion would start
        // afresh; the server keeps none between frames (each frame's root
        // motion is read from the tree), so there is nothing to reset.
        Actor_PostThink(actor);
        return AI_THINK_DONE;
    }
    if (Actor_InBadPlace(actor))
    {
        if (StandsAtClaimedNode(actor))
            Path_RelinquishNode(actor->sentient);
        if (Actor_FindFleeNode(actor))
        {
            Actor_AnimMoveOrStop(actor, Actor_GetStopAnimScript(actor));
            if (!Actor_StillOwns(ent, actor))
                return AI_THINK_DONE;
            Actor_PostThink(actor);
            return AI_THINK_DONE;
        }
    }
    return BackToExposed(actor);
}
