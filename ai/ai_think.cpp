// The actor think: carries out the queued state changes, yields to other
// characters, runs the current state's think and publishes the result; the
// common end of the state thinks and their once-per-frame preparation.
#include "ai/ai_local.h"

#include <cmath>

#include "script/script.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

namespace
{
// One bit per node type: bits 2 to 12 and bit 18 are set, so a node of type 5 passes and one of
// type 13 does not.
constexpr uint32_t COVER_TYPE_MASK = 0x41FFC;

float HorizontalDistSq(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// The horizontal limit is passed squared: 225 means 15 units and 4 means 2 units. Height may
// differ by up to 80 units, the root of 6400.
bool Near(const float *a, const float *b, float horizontalSq)
{
    const float dz = a[2] - b[2];
    return dz * dz <= 6400.0f && HorizontalDistSq(a, b) <= horizontalSq;
}

bool IsCoverNode(const pathnode *node)
{
    return node && ((1u << node->type) & COVER_TYPE_MASK) && (node->spawnflags & PNF_ANGLESVALID);
}

bool InGoalTests(const float *point, const AIGoal &goal) { return Actor_PointInGoal(point, &goal); }

// A state without a think counts as done, so the actor is simply scheduled again.
int RunStateThink(Actor *actor)
{
    const AIStateHandlers *table = g_aiStateTables[0];
    const int state = Actor_CurrentState(actor);
    if (!table || state < 0 || state >= AIS_COUNT || !table[state].think)
        return AI_THINK_DONE;
    return table[state].think(actor);
}

// Players about to walk into the actor: it yields to them.
void YieldToPlayers(Actor *actor)
{
    gentity *ent = actor->ent;
    for (int i = 0; i < MAX_GAME_CLIENTS; i++)
    {
        gentity *player = &g_entities[i];
        if (!player->r.inUse || !player->client || !player->sentient)
            continue;
        // A player who is already the push entity needs no second handling.
        gentity *push = EntHandle_Target(actor->pushEnt);
        if (push && push == player)
            continue;
        // No yielding when the actor is told not to avoid players, or when the player belongs to
        // the opposing team.
        if (actor->dontavoidplayer || !(actor->physics.clipMask & 0x2000000) || Actor_CurrentState(actor) == 2 ||
            actor->sentient->aiteam == AI_OpposingTeam(player->sentient->aiteam))
            continue;
        const float *velocity = player->client->ps.velocity;
        const float *origin = player->r.currentOrigin;
        // The player's box is moved ahead by a tenth of a second of velocity. At x 100 with a
        // speed of 190 the centre becomes 119 and the box spans 104 to 134.
        const float mins[3] = {origin[0] + velocity[0] * 0.1f - 15.0f, origin[1] + velocity[1] * 0.1f - 15.0f,
                               origin[2] + velocity[2] * 0.1f};
        const float maxs[3] = {mins[0] + 30.0f, mins[1] + 30.0f, mins[2] + 70.0f};
        if (!SV_BoxTouchesEntity(mins, maxs, ent))
            continue;
        // The claimed node is given up to the player only if the actor stands within 15 units of
        // it horizontally.
        pathnode *claimed = actor->sentient->node;
        if (claimed && Near(claimed->origin, ent->r.currentOrigin, 225.0f))
            Sentient_GiveClaimedNode(actor->sentient, player->sentient);
        EntHandle_Set(&actor->pushEnt, player);
    }
}
}  // namespace

// moveMode and movemode are two separate fields that differ only in case; both must agree.
bool Actor_IsMoving(const Actor *actor) { return actor->moveMode == 1 && actor->movemode != AI_MOVEMODE_STOP; }

// Holds for half a second of level time; followers of this actor also read it to decide whether to
// go on waiting.
void Actor_SetBlocked(Actor *actor) { actor->blockedUntil = level.time + 500; }

void Actor_ClearBlocked(Actor *actor) { actor->blockedUntil = 0; }

// Shortens a chain of followers so that this actor points straight at its head, the actor whose
// followActor is itself. The follow is cleared when the chain is broken, its head is no longer
// blocked, or the head waits for this very actor.
void Actor_UpdateFollowChain(Actor *actor)
{
    if (!actor->physics.alive)
        return;
    if (actor->moveMode != 1)
    {
        Actor_ClearFollow(actor);
        return;
    }
    if (!actor->followActor || actor->followActor == actor)
        return;
    Actor *head = actor->followActor;
    // The step limit ends the walk when the links form a ring without a head, such as B to C and
    // back to B; the check after the loop then clears the follow.
    for (int guard = 0; guard < MAX_ACTORS + 1; guard++)
    {
        if (!head || !head->inUse)
        {
            Actor_ClearFollow(actor);
            return;
        }
        if (head->followActor == head)
            break;
        head = head->followActor;
    }
    if (!head || head->followActor != head)
    {
        Actor_ClearFollow(actor);
        return;
    }
    int until = head->blockedUntil;
    // A head still due to think this frame may yet renew its block, so it gets 50 more. Blocked
    // until 1000 at time 1000, it counts as blocked until 1050.
    if (head->ent && head->ent->thinkTime <= level.time)
        until += 50;
    if (level.time >= until || head->followEnt == actor->ent)
    {
        Actor_ClearFollow(actor);
        return;
    }
    actor->followActor = head;
    actor->followEnt = head->followEnt;
}

bool Actor_IsAtScriptGoal(Actor *actor)
{
    if (!InGoalTests(actor->ent->r.currentOrigin, actor->scriptGoal))
        return false;
    // With a path, its points[0] must lie in the goal too, so merely crossing the goal on the way
    // elsewhere does not count.
    return !Actor_HasPath(actor) || InGoalTests(actor->path.points[0].origin, actor->scriptGoal);
}

void Actor_PrepareFrame(Actor *actor)
{
    // Keeps the sight and threat work to one run per level time, even when the think is repeated
    // after a state change.
    if (actor->lastPrepTime == level.time)
        return;
    actor->lastPrepTime = level.time;
    if (gentity *favourite = EntHandle_Target(actor->favoriteenemy))
    {
        if (favourite->sentient)
            Actor_NoteSentient(actor, favourite->sentient);
    }
    Actor_UpdateSight(actor);
    Actor_UpdateThreat(actor);
}

void Actor_PostThink(Actor *actor)
{
    gentity *ent = actor->ent;
    Sentient *sentient = actor->sentient;
    Actor_MoveAndTurn(actor);
    // Moving can cost the actor its entity, so nothing more may be read through these pointers
    // until ownership is confirmed.
    if (!Actor_StillOwns(ent, actor))
        return;
    Actor_RunDogAnimState(actor, ent);
    // lastPos still holds the position before this move, because Actor_Think updates it only after
    // the state's think returns.
    if (actor->moveMode != 1 && Actor_HasPath(actor))
        Path_UpdateLookaheadAfterMove(&actor->path, sentient->lastPos, ent->r.currentOrigin);

    if (actor->physics.alive && !actor->fixednode && !actor->arrivalNotifyPending && !actor->keepclaimednode)
    {
        bool done = false;
        // The flag holds the claim only while the node exists and lies inside the goal; otherwise
        // it clears itself and the ordinary search follows.
        if (actor->keepclaimednodeingoal)
        {
            if (sentient->node && Actor_PointInGoal(sentient->node->origin, &actor->goal))
                done = true;
            else
                actor->keepclaimednodeingoal = 0;
        }
        if (!done)
        {
            // Nodes are judged against where the path leads, or against the actor's own position
            // when it has none.
            const float *reference = Actor_HasPath(actor) ? actor->path.points[0].origin : ent->r.currentOrigin;
            bool search = true;
            if (sentient->node)
            {
                // A claim within 15 units of the reference is kept without a search. One farther
                // off is released, unless the actor is still marked as blocked.
                if (Near(sentient->node->origin, reference, 225.0f))
                    search = false;
                else if (level.time >= actor->blockedUntil)
                    Path_RelinquishNode(sentient);
            }
            if (search)
            {
                pathnode *nearest = Sentient_NearestNode(sentient);
                if (IsCoverNode(nearest) && Near(nearest->origin, reference, 225.0f))
                {
                    if (Path_CanClaimNode(nearest, sentient))
                        Sentient_ClaimNode(sentient, nearest);
                    else
                        Sentient_InvalidateNearestNode(sentient);
                }
            }
        }
    }

    // With the pushing entity close to the claimed node, a path ending within 2 units of that node
    // is dropped, so the actor does not head back there.
    gentity *push = EntHandle_Target(actor->pushEnt);
    if (sentient->node && push && Near(push->r.currentOrigin, sentient->node->origin, 225.0f))
    {
        if (Actor_HasPath(actor) && Near(actor->path.points[0].origin, sentient->node->origin, 4.0f))
            Actor_ClearPath(actor);
        Path_ReserveNodeAgainstTeam(sentient->node, sentient->aiteam);
    }
}

void Actor_Think(gentity *ent)
{
    Actor *actor = ent->actor;
    if (!actor)
        return;
    // The think stays scheduled while AI is switched off, so actors carry on once it is switched
    // on again.
    if (!Dvar_GetBool(g_ai))
    {
        ent->thinkTime = level.time + 50;
        return;
    }
    if (!DObj_FindForServerEntity(ent->s.number))
    {
        Com_PrintToChannel(CON_CHANNEL_AI, "^3Deleting AI without a model.\n");
        // The death notification must go out before the entity is freed, while it can still be
        // named to scripts.
        g_aiSenses.notify(ent, "death", nullptr, nullptr);
        G_FreeEntity(ent);
        return;
    }
    Actor_UpdateFollowChain(actor);

    int result = AI_THINK_DONE;
    // A handler returns 1 after a state change; a bounded number of
    // repeats keeps a faulty one from holding the frame.
    for (int repeat = 0; repeat < AI_MAX_THINK_REPEATS; repeat++)
    {
        // Done on each repeat, so a state requested by the previous think starts and thinks within
        // the same frame.
        if (actor->transitionCount)
            Actor_ProcessStateTransitions(actor);
        Actor_CheckPushAside(actor);
        YieldToPlayers(actor);
        G_CheckPhysicsObjectImpacts(ent);
        if (!Actor_StillOwns(ent, actor))
            return;
        result = RunStateThink(actor);
        // A script run inside the think may have deleted the actor.
        if (!Actor_StillOwns(ent, actor))
            return;
        if (result != AI_THINK_AGAIN)
            break;
    }
    // Running out of repeats is treated as done, and the actor goes on with the rest of the frame
    // normally.
    if (result == AI_THINK_AGAIN)
        result = AI_THINK_DONE;

    Sentient *sentient = actor->sentient;
    const float *origin = ent->r.currentOrigin;
    // Has to be worked out before lastPos is overwritten just below.
    const bool moved =
        origin[0] != sentient->lastPos[0] || origin[1] != sentient->lastPos[1] || origin[2] != sentient->lastPos[2];
    Math_CopyVec3(origin, sentient->lastPos);

    Trajectory &pos = ent->s.lerp.pos;
    pos.trType = pos.trType >= 10 && pos.trType <= 12 ? 12 : 1;
    Math_CopyVec3(origin, pos.trBase);
    Trajectory &apos = ent->s.lerp.apos;
    apos.trType = apos.trType >= 10 && apos.trType <= 12 ? 12 : 1;
    Math_CopyVec3(ent->r.currentAngles, apos.trBase);

    // The world link and the physics origin are refreshed only when the position really changed.
    if (moved)
    {
        SV_AddEntityToWorld(ent);
        Math_CopyVec3(origin, actor->physics.origin);
    }
    if (Sentient_UpdateMoved(sentient, moved))
        Sentient_InvalidateNearestNode(sentient);
    Sentient_CheckClaimedNode(sentient);

    if (!FadeState_IsActive(&actor->bodyBlend, level.time))
        actor->physics.prone = 0;
    Actor_UpdateLookAt(actor);
    // A delayed death waits until neither a scripted state nor a negotiation is on the simulated
    // stack. The damage is one more than the remaining health: 100 health takes 101.
    if (actor->delayeddeath && !Actor_IsStateSimulated(actor, AIS_SCRIPTED) &&
        !Actor_IsStateSimulated(actor, AIS_NEGOTIATION))
    {
        G_InflictDamage(ent, nullptr, nullptr, nullptr, ent->r.currentOrigin, ent->health + 1, 2, MOD_UNKNOWN, -1, 0, 0,
                        0, 0);
        if (!Actor_StillOwns(ent, actor))
            return;
    }
    if (actor->physics.alive && !actor->ignoretriggers)
    {
        // Touching triggers can end in the actor's removal, hence the ownership check straight
        // after.
        G_TouchEntityTriggers(ent);
        if (!Actor_StillOwns(ent, actor))
            return;
    }

    if (result != AI_THINK_DELETE)
    {
        if (Actor_IsAtScriptGoal(actor))
        {
            bool facing = true;
            pathnode *claimed = sentient->node;
            // Facing matters only for a claimed node outside the cover types with valid angles,
            // and only without a script orientation. The actor must be within 20 degrees: node
            // angle 90 against yaw 75 gives 15 and passes.
            if (actor->scriptOrient.mode == AI_ORIENT_INVALID && actor->codeOrient.mode == AI_ORIENT_GOAL && claimed &&
                !((1u << claimed->type) & COVER_TYPE_MASK) && (claimed->spawnflags & PNF_ANGLESVALID))
            {
                const float delta = AI_FoldAngle180(claimed->angles - ent->r.currentAngles[1]);
                facing = delta >= -20.0f && delta <= 20.0f;
            }
            if (facing)
            {
                g_aiSenses.notify(ent, "goal", nullptr, nullptr);
                if (!Actor_StillOwns(ent, actor))
                    return;
            }
        }
        if (actor->arrivalNotifyPending && Near(origin, actor->arrivalPos, 4.0f))
        {
            // Cleared before the notification, so a new arrival request made by a script in
            // response is not wiped out.
            actor->arrivalNotifyPending = 0;
            g_aiSenses.notify(ent, "runto_arrived", nullptr, nullptr);
            if (!Actor_StillOwns(ent, actor))
                return;
        }
    }

    ent->s.lerp.u.actor.index.actorNum = Actor_PoolIndex(actor);
    // For a spectator the published team keeps its previous value.
    if (sentient->aiteam != AI_TEAM_SPECTATOR)
        ent->s.lerp.u.actor.team = sentient->aiteam;

    if (result == AI_THINK_DELETE)
    {
        // The entity is freed only if it could not become a corpse. Either way no further actor
        // think is scheduled here.
        if (!Actor_BecomeCorpse(ent))
            G_FreeEntity(ent);
        return;
    }
    ent->thinkTime = level.time + 50;
}
