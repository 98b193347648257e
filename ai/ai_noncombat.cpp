// The non-combat exposed think: an exposed actor that fights when it knows
// of its enemy, walks its goal otherwise, moves to reacquire a lost enemy
// and reels while flashbanged; and the walk to the goal it shares between
// its sub-states (goal derivation, goal-node claims, the path search).
#include "ai/ai_local.h"

#include <cstdint>

#include "game/g_world.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

namespace
{
constexpr float NODE_NEAR_DIST = 15.0f;
constexpr float FIGHT_DIST_SLACK = 30.0f;
constexpr int64_t STOP_AFTER_REACQUIRE_MS = 1000;
constexpr uint16_t NODE_HAS_ANGLES = PNF_ANGLESVALID;

const float *Origin(const Actor *actor) { return actor->ent->r.currentOrigin; }

// Null both for an actor without a sentient and for one that holds no node.
pathnode *ClaimedNode(const Actor *actor) { return actor->sentient ? actor->sentient->node : nullptr; }

float HorizontalDistSq(const float *p, const float *q)
{
    const float dx = p[0] - q[0], dy = p[1] - q[1];
    return dx * dx + dy * dy;
}

// Where the actor fights from: the enemy's last known position in its own
// record of the enemy (the current origin for an enemy without a sentient).
const float *AttackPosition(Actor *actor, gentity *enemy)
{
    if (enemy->sentient)
    {
        // An actor that has no record of this enemy falls through to the enemy's current origin.
        if (const SentientInfo *info = Actor_SentientInfo(actor, enemy->sentient))
            return info->lastKnownPos;
    }
    return enemy->r.currentOrigin;
}

// The actor can attack from where it stands while it sees its enemy.
bool CanAttack(Actor *actor) { return Actor_GetEnemyEntity(actor) && Actor_CanSeeEnemy(actor); }

bool EnemyKnown(Actor *actor) { return Actor_EnemyKnownRecently(actor, 1) != 0; }

int SubState(const Actor *actor) { return actor->eSubState[actor->stateLevel]; }

bool HasAnglesNode(const pathnode *node) { return node && (node->spawnflags & NODE_HAS_ANGLES); }

// Relies on the cover types being contiguous in the node type enum. The node must not be null,
// unlike in HasAnglesNode.
bool IsCoverNode(const pathnode *node) { return node->type >= NODE_COVER_STAND && node->type <= NODE_COVER_WIDE_LEFT; }

void StopAnim(Actor *actor) { Actor_AnimMoveOrStop(actor, Actor_GetStopAnimScript(actor)); }

// The handler may take the actor away from its entity, so callers check Actor_StillOwns before
// they touch the actor again.
void Notify(Actor *actor, const char *name, gentity *originator)
{
    g_aiSenses.notify(actor->ent, name, originator, nullptr);
}

// Flashbang comes first, then the lack of an enemy; the current sub-state matters only after both.
// Combat is left only through those two tests, so an enemy that has not been known of lately does
// not end it.
void ChooseSubState(Actor *actor)
{
    if (actor->flashbanged)
    {
        Actor_SetSubState(actor, AISS_EXPOSED_FLASHBANGED);
        return;
    }
    if (!Actor_GetEnemyEntity(actor))
    {
        Actor_SetSubState(actor, AISS_EXPOSED_NONCOMBAT);
        return;
    }
    switch (SubState(actor))
    {
    case AISS_EXPOSED_REACQUIRE:
        // Without a path there is nothing left to walk, and following or being pushed takes
        // precedence over reacquiring.
        if (!Actor_HasPath(actor) || actor->followEnt || EntHandle_Target(actor->pushEnt))
            Actor_SetSubState(actor, AISS_EXPOSED_COMBAT);
        else if (CanAttack(actor))
        {
            // Starts the delay in ExposedCombat, which waits STOP_AFTER_REACQUIRE_MS from this
            // time before it may set the stop mode.
            actor->reacquireTime = level.time;
            Actor_SetSubState(actor, AISS_EXPOSED_COMBAT);
        }
        break;
    case AISS_EXPOSED_FLASHBANGED:
        Actor_SetSubState(actor, EnemyKnown(actor) ? AISS_EXPOSED_COMBAT : AISS_EXPOSED_NONCOMBAT);
        break;
    case AISS_EXPOSED_NONCOMBAT:
        if (EnemyKnown(actor))
            Actor_SetSubState(actor, AISS_EXPOSED_COMBAT);
        break;
    default:
        break;
    }
}

// Returns false when a notify handler took the actor away.
bool ExposedCombat(Actor *actor)
{
    // Kept in a local because the ownership checks need the entity after a handler may have
    // detached the actor.
    gentity *ent = actor->ent;
    actor->stateName = "exposed_combat";
    Actor_MoveToGoal(actor);
    if (!Actor_StillOwns(ent, actor))
        return false;
    gentity *enemy = Actor_GetEnemyEntity(actor);
    if (enemy && Actor_IsMoving(actor) && CanAttack(actor))
    {
        // It may fight from here: stop rather than walk on.
        const bool crowded = actor->followEnt || EntHandle_Target(actor->pushEnt);
        // A follower or a pushed actor stops as soon as it can attack. Others must also be inside
        // their goal and within pathenemyfightdist of the enemy's believed position.
        if (crowded || (Actor_PointInGoal(Origin(actor), &actor->goal) &&
                        AI_PointsNear(Origin(actor), AttackPosition(actor, enemy), actor->pathenemyfightdist)))
            Actor_ClearPath(actor);
    }
    // Tested after the possible Actor_ClearPath, so an actor that has just been stopped goes on to
    // the combat animation in the same think.
    if (Actor_HasPath(actor))
    {
        Actor_SetOrientMode(actor, AI_ORIENT_ENEMY_OR_MOTION);
        Actor_MoveAlongPath(actor, true, false, false);
        return Actor_StillOwns(ent, actor);
    }
    Actor_AnimCombat(actor);
    if (!Actor_StillOwns(ent, actor))
        return false;
    // Fetched again because the animation call may have run script that changed the enemy.
    enemy = Actor_GetEnemyEntity(actor);
    if (Actor_IsAtGoal(actor) && !ClaimedNode(actor) && actor->moveMode != 1 && actor->moveMode != 3)
    {
        // Widened to 64 bits so that the subtraction cannot overflow an int.
        const int64_t sinceReacquire = static_cast<int64_t>(level.time) - actor->reacquireTime;
        // Only an actor near the edge of its fighting distance or beyond it is set to stop: with a
        // distance of 512, the enemy must be more than 482 units away horizontally.
        const float slack = actor->pathenemyfightdist - FIGHT_DIST_SLACK;
        if (sinceReacquire >= STOP_AFTER_REACQUIRE_MS && enemy &&
            HorizontalDistSq(Origin(actor), AttackPosition(actor, enemy)) > slack * slack)
        {
            // moveMode and movemode are two separate fields, and both are set here.
            actor->moveMode = 1;
            actor->movemode = AI_MOVEMODE_STOP;
        }
    }
    // The facing of a claimed node is used only while the enemy is out of sight; otherwise the
    // actor faces the enemy.
    const bool longUnseen = !Actor_EnemySeenRecently(actor, 0);
    Actor_SetOrientMode(actor, longUnseen && HasAnglesNode(ClaimedNode(actor)) ? AI_ORIENT_GOAL : AI_ORIENT_ENEMY);
    return true;
}

// With a path the actor walks or runs along it. Without one it stands, and its facing depends on
// whether it is outside the goal, at a cover node or elsewhere in the goal. Returns false once the
// actor has been taken away.
bool NonCombat(Actor *actor)
{
    gentity *ent = actor->ent;
    Actor_MoveToGoal(actor);
    if (!Actor_StillOwns(ent, actor))
        return false;
    pathnode *claimed = ClaimedNode(actor);
    if (Actor_HasPath(actor))
    {
        actor->stateName = "noncombat_move";
        // Distance is measured in a straight line to points[0], the end of the path. With a
        // walkdist of 100, an actor 100 units away runs and one at 99 walks.
        const bool run =
            HorizontalDistSq(Origin(actor), actor->path.points[0].origin) >= actor->walkdist * actor->walkdist;
        // A valid value of the dvar replaces the default of facing along the motion, but the
        // arrival case below still overrides it.
        int mode = Dvar_GetInt(ai_moveOrientMode);
        if (mode == AI_ORIENT_INVALID)
            mode = AI_ORIENT_MOTION;
        // About to arrive at a node that gives the way to face: face it.
        if (HasAnglesNode(claimed) && AI_PointsNear(actor->path.points[0].origin, claimed->origin, 2.0f) &&
            Path_EndsWithin(&actor->path, actor->walkdist))
            mode = AI_ORIENT_GOAL;
        Actor_SetOrientMode(actor, mode);
        Actor_MoveAlongPath(actor, run, false, false);
        return Actor_StillOwns(ent, actor);
    }
    actor->stateName = "noncombat_stop";
    // Standing outside the goal without a path means that no way there is available now; the next
    // think searches again through Actor_MoveToGoal.
    if (!Actor_PointInGoal(Origin(actor), &actor->goal))
    {
        if (Actor_GetEnemyEntity(actor))
            Actor_AnimCombat(actor);
        else
            StopAnim(actor);
        if (!Actor_StillOwns(ent, actor))
            return false;
        Actor_SetOrientMode(actor, AI_ORIENT_ENEMY);
        return true;
    }
    if (claimed && IsCoverNode(claimed) && AI_PointsNear(Origin(actor), claimed->origin, NODE_NEAR_DIST))
    {
        StopAnim(actor);
        if (!Actor_StillOwns(ent, actor))
            return false;
        Actor_SetOrientMode(actor, AI_ORIENT_GOAL);
        return true;
    }
    StopAnim(actor);
    if (!Actor_StillOwns(ent, actor))
        return false;
    // A yaw of zero stands for no requested facing, which is why it is also the value written back
    // after use.
    if (actor->goal.angles[1] != 0.0f)
    {
        // The goal gives the way to face on arrival: face it once.
        actor->scriptOrient.mode = AI_ORIENT_DONT_CHANGE;
        // A valid scriptOrient mode takes precedence over the code's own request, and the
        // DONT_CHANGE mode keeps Actor_UpdateOrient from replacing these angles.
        AIOrient_SetAngles(&actor->scriptOrient, actor->scriptOrient.pitch, actor->goal.angles[1]);
        // Makes Actor_TurnBody send the orientdone notify once no turn is left.
        actor->orientDonePending = 1;
        actor->goal.angles[1] = 0.0f;
    }
    else
        Actor_SetOrientMode(actor, AI_ORIENT_ENEMY);
    return true;
}
}  // namespace

// Refreshes the goal, settles the claim on its node, then searches for a path. Each notify can
// detach the actor, so every step after one depends on Actor_StillOwns, and callers must repeat
// that check on return.
void Actor_MoveToGoal(Actor *actor)
{
    gentity *ent = actor->ent;
    float before[3];
    // Copied because Actor_UpdateGoal changes the position in place.
    Math_CopyVec3(actor->goal.pos, before);
    Actor_UpdateGoal(actor);
    if (before[0] != actor->goal.pos[0] || before[1] != actor->goal.pos[1] || before[2] != actor->goal.pos[2])
    {
        Notify(actor, "goal_changed", nullptr);
        if (!Actor_StillOwns(ent, actor))
            return;
    }
    // Read before the search so that start_move is sent only when the actor goes from having no
    // path to having one.
    const bool hadPath = Actor_HasPath(actor);
    gentity *enemy = Actor_GetEnemyEntity(actor);
    // An enemy within fighting distance of the goal: go on as planned.
    if (hadPath && enemy && AI_PointsNear(enemy->r.currentOrigin, actor->goal.pos, actor->pathenemyfightdist))
        return;

    Sentient *sentient = actor->sentient;
    pathnode *node = actor->goal.node;
    if (node && sentient)
    {
        if (sentient->node != node)
        {
            if (Path_CanClaimNode(node, sentient))
                Sentient_ClaimNode(sentient, node);
            else
            {
                Sentient *owner = Path_NodeOwner(node);
                // A taken node does not end the attempt: if the actor survives the notify, the
                // path search below still heads for the node.
                Notify(actor, "node_taken", owner ? owner->ent : nullptr);
                if (!Actor_StillOwns(ent, actor))
                    return;
            }
        }
        else if (actor->fixednode)
        {
            gentity *volume = EntHandle_Target(actor->fixedNodeSafeVolume);
            // With a safe volume the radius is passed as zero; without one fixednodesaferadius is
            // used around the node.
            if (gentity *threat = Actor_FindKnownSentientNear(actor, volume, node->origin,
                                                              volume ? 0.0f : actor->fixednodesaferadius))
            {
                // A known enemy stands at the fixed node: give it up.
                Path_RelinquishNode(sentient);
                // Sent after the claim is released, so a handler already sees the actor without
                // its node.
                Notify(actor, "node_not_safe", threat);
                if (!Actor_StillOwns(ent, actor))
                    return;
            }
        }
        Actor_FindPathToGoalNode(actor, node);
    }
    else
        Actor_FindPathToGoal(actor);
    if (!Actor_StillOwns(ent, actor))
        return;
    if (!hadPath && Actor_HasPath(actor))
        Notify(actor, "start_move", nullptr);
}

// Returns AI_THINK_AGAIN after switching to another state, so that the new state can think at
// once, and AI_THINK_DONE otherwise.
int noncombatthink(Actor *actor)
{
    gentity *ent = actor->ent;
    actor->stateName = "exposed";
    // A flashbanged actor skips both state changes and reels first, leaving the grenade or the
    // flee request for a later think.
    if (!actor->flashbanged)
    {
        if (EntHandle_Target(actor->grenade))
        {
            Actor_SetState(actor, AIS_GRENADE);
            return AI_THINK_AGAIN;
        }
        if (actor->fleeRequested)
        {
            Actor_SetState(actor, AIS_FLEE);
            return AI_THINK_AGAIN;
        }
    }
    Actor_PrepareFrame(actor);
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;
    ChooseSubState(actor);
    bool owned = true;
    switch (SubState(actor))
    {
    case AISS_EXPOSED_COMBAT:
        owned = ExposedCombat(actor);
        break;
    case AISS_EXPOSED_REACQUIRE:
        // This sub-state does not call Actor_MoveToGoal, so the reacquire path is not replaced by
        // one to the goal.
        actor->stateName = "exposed_reacquire_move";
        Actor_SetOrientMode(actor, AI_ORIENT_ENEMY_OR_MOTION_SIDESTEP);
        Actor_MoveAlongPath(actor, true, false, false);
        owned = Actor_StillOwns(ent, actor);
        break;
    case AISS_EXPOSED_FLASHBANGED:
        actor->stateName = "exposed_flashbanged";
        Actor_FlashbangReaction(actor);
        owned = Actor_StillOwns(ent, actor);
        if (owned)
            Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
        break;
    default:
        owned = NonCombat(actor);
        break;
    }
    // Skipped when a handler took the actor away, because it may no longer be used.
    if (owned)
        Actor_PostThink(actor);
    return AI_THINK_DONE;
}
