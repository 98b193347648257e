// The dog's states: exposed (walking to the goal, taking a free side of
// its enemy and attacking), death, pain and negotiation-link traversal; and
// the per-frame decision of moving along a path among other characters.
#include "ai/ai_local.h"

#include <cmath>

#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

namespace
{
float HorizontalDistSq(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

// The height difference may be at most 80 units (6400 is 80 squared) whatever the horizontal
// reach. The caller passes that reach already squared.
bool Near(const float *a, const float *b, float horizontalSq)
{
    const float dz = a[2] - b[2];
    return dz * dz <= 6400.0f && HorizontalDistSq(a, b) <= horizontalSq;
}

const AnimScriptFunction *Entry(const Actor *actor, int slot) { return Actor_AnimScriptEntry(actor, slot); }

// An absent entry gives false, so an actor without a script doesn't count as running a script that
// isn't defined.
bool ScriptIs(const Actor *actor, int slot)
{
    const AnimScriptFunction *entry = Entry(actor, slot);
    return entry && actor->animScript == entry;
}

// The index in this table is also the index in the target's meleeAttackers, so the order of the
// four sides must not differ between dogs. The sides follow the world axes, not the way the enemy
// faces.
const float kAxes[4][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}};

void TraceBox(TraceResult *trace, const float *start, const float *mins, const float *maxs, const float *end, int pass,
              int mask)
{
    ai_traceBox(trace, start, mins, maxs, end, pass, mask);
}
}  // namespace

// --- Exposed -------------------------------------------------------------------------------

bool Actor_ExposedStart(Actor *actor, int)
{
    FadeState &fade = actor->bodyBlend;
    fade.active = 1;
    // Actor_ConformToGround returns at once without this flag, so the dog's pitch follows the
    // slope only between start and finish of this state.
    fade.pitchOrient = 1;
    fade.startTime = level.time;
    fade.duration = 500;
    // Decide compares this sub-state between two actors when no side step is possible.
    Actor_SetSubState(actor, 100);
    return true;
}

void Actor_ExposedFinish(Actor *actor, int)
{
    // Actor_DeathStart starts its own blend only while active is clear, so it has to be reset when
    // this state ends.
    actor->bodyBlend.active = 0;
    actor->bodyBlend.pitchOrient = 0;
    actor->bodyBlend.torsoPitch = 0.0f;
}

void Actor_ExposedSuspend(Actor *actor, int nextState) { Actor_ExposedFinish(actor, nextState); }

void Actor_ExposedTouch(Actor *actor, gentity *other)
{
    if (other && other->sentient)
        Actor_NoteSentient(actor, other->sentient);
}

// Tries four points around the enemy, at the attack distance, beginning with the side the dog is
// already on. The first that is unclaimed, roomy and has a floor is claimed and returned just
// above that floor. The dog's old claim is dropped before the search, so after a failed search it
// holds none.
bool Actor_FindMeleeSpot(Actor *actor, const float *enemyPoint, float *spot)
{
    gentity *ent = actor->ent;
    gentity *enemy = Actor_GetEnemyEntity(actor);
    Sentient *target = enemy ? enemy->sentient : nullptr;
    if (!target)
        return false;
    const float *origin = ent->r.currentOrigin;
    // Points from the enemy to the dog. If both share a spot the vector stays zero, all sides
    // score 0 and the table order decides.
    float d[2] = {origin[0] - enemyPoint[0], origin[1] - enemyPoint[1]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (length > 0.0f)
    {
        d[0] /= length;
        d[1] /= length;
    }
    int order[4] = {0, 1, 2, 3};
    float score[4];
    for (int k = 0; k < 4; k++)
        score[k] = kAxes[k][0] * d[0] + kAxes[k][1] * d[1];
    // Insertion sort, best score first. A dog offset by (3, 4) has direction (0.6, 0.8), so the
    // sides score 0.6, 0.8, -0.6, -0.8 and are tried as 1, 0, 2, 3.
    for (int i = 1; i < 4; i++)
    {
        for (int j = i; j > 0 && score[order[j]] > score[order[j - 1]]; j--)
        {
            const int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    }
    const int self = ent->s.number;
    // Zero marks an unclaimed side. Releasing first lets the dog change sides without blocking two
    // of them.
    for (int &slot : target->meleeAttackers)
    {
        if (slot == self)
            slot = 0;
    }
    static const float mins[3] = {-15.0f, -15.0f, 18.0f};
    static const float maxs[3] = {15.0f, 15.0f, 72.0f};
    for (int k : order)
    {
        float q[3] = {enemyPoint[0] + actor->meleeattackdist * kAxes[k][0],
                      enemyPoint[1] + actor->meleeattackdist * kAxes[k][1], enemyPoint[2]};
        const int holder = target->meleeAttackers[k];
        // A claim stands only while its holder is in use and at least as near to the spot as this
        // dog. A holder 60 units away loses the side to a dog 40 units away.
        if (holder && holder != self && holder < MAX_GENTITIES && g_entities[holder].r.inUse &&
            HorizontalDistSq(g_entities[holder].r.currentOrigin, q) <= HorizontalDistSq(origin, q))
            continue;
        TraceResult trace;
        // Start and end are the same point, so this trace only tests whether the box fits there.
        TraceBox(&trace, q, mins, maxs, q, enemy->s.number, 0x20000);
        if (trace.startSolid || trace.allSolid)
            continue;
        // The straight way from the spot to the enemy must be clear, or the dog would stand on the
        // far side of an obstruction.
        TraceBox(&trace, q, mins, maxs, enemyPoint, enemy->s.number, 0x2800011);
        if (trace.startSolid || trace.fraction < 1.0f)
            continue;
        // A full fraction means no floor within 90 units, which rules out spots over a drop.
        const float down[3] = {q[0], q[1], q[2] - 90.0f};
        TraceBox(&trace, q, mins, maxs, down, enemy->s.number, 0x2800011);
        if (trace.startSolid || trace.fraction >= 1.0f)
            continue;
        // Example: a spot at height 100 whose trace stops at fraction 0.2 is lowered by 18 and
        // raised by 1, giving 83.
        q[2] = q[2] - trace.fraction * 90.0f + 1.0f;
        target->meleeAttackers[k] = self;
        Math_CopyVec3(q, spot);
        return true;
    }
    return false;
}

// Paths to the node nearest the goal instead of to the goal itself. If the goal has no such node
// it falls back to Actor_FindPathToGoal; if the dog has no node near it, the path is left as it
// was.
void Actor_PathToGoalNode(Actor *actor)
{
    float point[3];
    Math_CopyVec3(actor->goal.pos, point);
    // Raises only the local copy used for the node search; the goal keeps its height.
    if (actor->goalType == AI_GOAL_ENEMY)
        point[2] += 64.0f;
    pathsort_t nodes[64];
    int count = 0;
    pathnode *node = Path_NearestNode(point, nodes, -2, actor->goal.radius, &count, 64, 0);
    if (!node)
    {
        Actor_FindPathToGoal(actor);
        return;
    }
    Sentient *sentient = actor->sentient;
    pathnode *start = Sentient_NearestNode(sentient);
    if (!start)
        return;
    const PathRequest request{&actor->path, actor->ent->r.currentOrigin, true};
    Path_FindPathOrNearest(Sentient_GetTeam(sentient), start, node, &request);
}

void Actor_FlashbangReaction(Actor *actor)
{
    Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_FLASHED), AI_MOVEMODE_STOP, 4);
    // Setting a script can run it and remove the dog, so the actor may be touched only after this
    // check. The caller has to check again for the same reason.
    if (Actor_StillOwns(actor->ent, actor))
        Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
}

// One frame runs in a fixed order: settle the goal, repair or replace the path, then do one thing:
// attack, stop, move or react to a flashbang. The booleans set in the first part steer the later
// ones. After each step that can run script the dog's existence is checked before the actor is
// used again.
int dogexposedthink(Actor *actor)
{
    gentity *ent = actor->ent;
    actor->stateName = "exposed";
    // Warned by a bad place: flee (unless dazed by a flashbang).
    if (actor->fleeRequested && !actor->flashbanged)
    {
        Actor_SetState(actor, AIS_FLEE);
        return AI_THINK_AGAIN;
    }
    Actor_PrepareFrame(actor);
    gentity *enemy = Actor_GetEnemyEntity(actor);
    Sentient *target = enemy ? enemy->sentient : nullptr;
    bool inRange = false, spotGoal = false, attacking = false;
    // A combat script that hasn't declared itself safe to change is left to finish: no new spot is
    // searched and the goal isn't moved in the middle of the attack.
    if (ScriptIs(actor, ANIMSCRIPT_DOG_COMBAT) && Actor_IsAnimScriptRunning(actor) && !actor->safetochangescript)
    {
        attacking = true;
        if (!(target && Actor_PointInGoal(enemy->r.currentOrigin, &actor->goal)))
            actor->goalIsEnemy = 0;
    }
    else if (!target)
    {
        actor->goalIsEnemy = 0;
    }
    else
    {
        float p[3];
        Math_CopyVec3(enemy->r.currentOrigin, p);
        // A moving player is aimed at a quarter second ahead, with 15 more units of reach. At 200
        // units per second along x the point moves 50 units, and an attack distance of 64 gives a
        // reach of 94.
        float reach = actor->meleeattackdist + 15.0f;
        if (enemy->client)
        {
            const float *v = enemy->client->ps.velocity;
            if (v[0] * v[0] + v[1] * v[1] > 1.0f)
            {
                p[0] += 0.25f * v[0];
                p[1] += 0.25f * v[1];
                reach += 15.0f;
            }
        }
        // The raised point is used for the reach test and for the spot search alike.
        if (EntHandle_Target(target->syncedmeleetarget))
            p[2] += 64.0f;
        actor->goalIsEnemy = 1;
        const float *origin = ent->r.currentOrigin;
        inRange = Near(origin, p, reach * reach);
        float q[3];
        if (!Actor_FindMeleeSpot(actor, p, q))
        {
            // With no side to take, the dog may still attack from where it stands, provided a low
            // box can be swept to the enemy unobstructed.
            if (inRange)
            {
                static const float mins[3] = {-15.0f, -15.0f, 0.0f};
                static const float maxs[3] = {15.0f, 15.0f, 18.0f};
                TraceResult trace;
                TraceBox(&trace, origin, mins, maxs, p, enemy->s.number, 0x2820011);
                if (trace.startSolid || trace.fraction < 1.0f)
                    inRange = false;
            }
        }
        else
        {
            if (inRange)
            {
                float a[2] = {q[0] - p[0], q[1] - p[1]};
                float b[2] = {origin[0] - p[0], origin[1] - p[1]};
                const float la = std::sqrt(a[0] * a[0] + a[1] * a[1]);
                const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1]);
                // Being close is not enough: the dog must be within 45 degrees of its claimed
                // side, seen from the enemy. With the spot along +x, a dog at (60, 40) gives 0.83
                // and may attack, while one at (40, 60) gives 0.55 and walks on. A zero length
                // gives 0, which also means walk.
                const float dot = la > 0.0f && lb > 0.0f ? (a[0] * b[0] + a[1] * b[1]) / (la * lb) : 0.0f;
                inRange = dot > 0.707f;
            }
            // The claimed spot becomes a bare point goal, so the node and volume of the earlier
            // goal are cleared. The flag set below keeps Actor_UpdateGoal from replacing it in
            // this frame.
            Math_CopyVec3(q, actor->goal.pos);
            actor->goalType = AI_GOAL_ENEMY;
            actor->goal.node = nullptr;
            actor->goal.volume = nullptr;
            AIGoal_SetRadius(&actor->goal, actor->pathenemyfightdist);
            spotGoal = true;
        }
        // An enemy outside the goal area turns goalIsEnemy off, which makes the path code below
        // head for a node near the goal instead.
        if (!Actor_PointInGoal(enemy->r.currentOrigin, &actor->goal))
            actor->goalIsEnemy = 0;
    }
    // Outside an attack the body's pitch follows the ground.
    if (!attacking)
        Actor_ConformToGround(ent, true);
    if (!spotGoal)
        Actor_UpdateGoal(actor);
    // Point 0 is the far end of the path. Once it lies more than 15 units from the goal (225 is 15
    // squared) the path is outdated and a new one must be found.
    if (Actor_HasPath(actor) && HorizontalDistSq(actor->path.points[0].origin, actor->goal.pos) > 225.0f)
        Actor_ClearPath(actor);

    // Also decides whether Decide may dodge others: nododgemove is set when heading for the goal
    // itself or when keeping an existing path, and cleared when a fresh path to a node is
    // requested.
    if (!target || actor->goalIsEnemy)
    {
        Actor_FindPathToGoal(actor);
        actor->nododgemove = 1;
    }
    else if (Actor_HasPath(actor))
    {
        actor->nododgemove = 1;
    }
    else
    {
        Actor_PathToGoalNode(actor);
        actor->nododgemove = 0;
    }
    // Second attempt: the goal could not be reached directly, so with an enemy present the nearest
    // node will do.
    if (!Actor_HasPath(actor) && target)
    {
        Actor_PathToGoalNode(actor);
        actor->nododgemove = 0;
    }
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;

    // A dog that is the partner in its enemy's synced melee carries on even while flashbanged.
    const bool syncedOnMe = target && EntHandle_Target(target->syncedmeleetarget) == ent;
    if (!actor->flashbanged || syncedOnMe)
    {
        // An attack in progress goes on even if the enemy has moved out of range, because inRange
        // stays false while attacking is set.
        if (inRange || attacking)
        {
            if (EntHandle_Target(actor->sentient->enemy))
            {
                if (ScriptIs(actor, ANIMSCRIPT_DOG_COMBAT) && !Actor_IsAnimScriptRunning(actor))
                    Actor_StopAnimScript(actor);
                Actor_SetAnimScript(actor, Entry(actor, ANIMSCRIPT_DOG_COMBAT), AI_MOVEMODE_STOP, 1);
                // The script run may have deleted the dog.
                if (!Actor_StillOwns(ent, actor))
                    return AI_THINK_DONE;
            }
        }
        else if (!Actor_HasPath(actor))
        {
            Actor_AnimMoveOrStop(actor, Entry(actor, ANIMSCRIPT_DOG_STOP));
            if (!Actor_StillOwns(ent, actor))
                return AI_THINK_DONE;
        }
        else
        {
            Actor_SetOrientMode(actor, AI_ORIENT_MOTION);
            Actor_MoveAlongPath(actor, true, false, false);
            if (!Actor_StillOwns(ent, actor))
                return AI_THINK_DONE;
        }
    }
    else
    {
        Actor_FlashbangReaction(actor);
        if (!Actor_StillOwns(ent, actor))
            return AI_THINK_DONE;
    }
    Actor_PostThink(actor);
    return AI_THINK_DONE;
}

// --- Death, pain and negotiation -----------------------------------------------------------

void Actor_ClearClaimFlags(Actor *actor)
{
    actor->keepclaimednode = 0;
    actor->keepclaimednodeingoal = 0;
    actor->arrivalNotifyPending = 0;
}

bool Actor_DeathStart(Actor *actor, int)
{
    Actor_ClearClaimFlags(actor);
    Path_RelinquishNode(actor->sentient);
    gentity *ent = actor->ent;
    const int trType = ent->s.lerp.pos.trType;
    // The tilt blend is started only for an unattached body with no blend running. In the other
    // cases corpseOrient isn't set here.
    if (actor->moveMode != 8 && !ent->tagLink && !actor->bodyBlend.active && !(trType >= 10 && trType <= 12))
    {
        FadeState &fade = actor->bodyBlend;
        fade.startTime = level.time;
        fade.active = 1;
        // Has to be set before the conform call below, which otherwise returns without doing
        // anything. The call passes false, so the body takes the slope at once instead of in
        // limited steps.
        fade.corpseOrient = 1;
        fade.duration = 500;
        fade.torsoPitch = 0.0f;
        fade.waistPitch = 0.0f;
        Actor_ConformToGroundWithRoll(ent, false);
    }
    // 200 means the death event is still to be sent; DeathEvent moves on to 201.
    Actor_SetSubState(actor, 200);
    return true;
}

namespace
{
// The callers test for sub-state 200 and this sets 201, so the event goes out once per death. The
// broadcast comes before the sentient is dissociated.
void DeathEvent(Actor *actor)
{
    Sentient_BroadcastEvent(actor->sentient, AI_EV_DEATH);
    Sentient_Dissociate(actor->sentient);
    Actor_ClearPath(actor);
    Actor_SetSubState(actor, 201);
}

int SubState(const Actor *actor) { return actor->eSubState[actor->stateLevel]; }
}  // namespace

int deaththink(Actor *actor)
{
    actor->stateName = "death";
    // The event is held back until 800 ms after the state change; the second test below sends it
    // sooner if the death script ends first.
    if (SubState(actor) == 200 && level.time - actor->stateChangeTime > 799)
        DeathEvent(actor);
    // Even a death script shorter than 800 ms gets its event out before the dog is deleted.
    if (ScriptIs(actor, ANIMSCRIPT_DOG_DEATH) && !Actor_IsAnimScriptRunning(actor))
    {
        if (SubState(actor) == 200)
            DeathEvent(actor);
        return AI_THINK_DELETE;
    }
    // Kept in a local because the animation call can end the actor, and the ownership check needs
    // the entity afterwards.
    gentity *ent = actor->ent;
    Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
    Actor_AnimDeath(actor);
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;
    Actor_PostThink(actor);
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;
    // The comparison with the target value makes the change, and the relinking that goes with it,
    // happen once instead of on each later frame.
    if (level.time - actor->stateChangeTime >= 500 && ent->r.contents != 0x4002000)
    {
        ent->r.contents = 0x4002000;
        SV_AddEntityToWorld(ent);
    }
    return AI_THINK_DONE;
}

bool Actor_PainStart(Actor *actor, int)
{
    // Base of both timers in painthink: the earliest end of the state and the delay of the pain
    // event.
    actor->painTime = level.time;
    Actor_ClearPath(actor);
    gentity *ent = actor->ent;
    Actor_AnimPain(actor);
    if (Actor_StillOwns(ent, actor))
        g_aiSenses.notify(ent, "pain", nullptr, nullptr);
    return true;
}

void Actor_PainFinish(Actor *actor, int)
{
    // A set attacker also means that the pain event hasn't been sent. Both senders clear it, so if
    // the state ends before 500 ms the event goes out here, and otherwise it isn't repeated.
    if (actor->sentient->attacker)
    {
        Sentient_BroadcastEvent(actor->sentient, AI_EV_PAIN);
        actor->sentient->attacker = nullptr;
    }
}

int painthink(Actor *actor)
{
    actor->stateName = "pain";
    // Strictly later than the start, so the state lasts beyond the frame it began in even if the
    // script ends at once: with a start at 5000, a think at 5000 stays and one at 5050 may leave.
    if (level.time > actor->painTime && !Actor_IsAnimScriptRunning(actor))
    {
        Actor_PopState(actor);
        return AI_THINK_AGAIN;
    }
    if (actor->sentient->attacker && level.time - actor->painTime > 499)
    {
        Sentient_BroadcastEvent(actor->sentient, AI_EV_PAIN);
        actor->sentient->attacker = nullptr;
    }
    gentity *ent = actor->ent;
    Actor_PrepareFrame(actor);
    Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
    Actor_AnimPain(actor);
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;
    Actor_PostThink(actor);
    return AI_THINK_DONE;
}

bool Actor_NegotiationStart(Actor *actor, int)
{
    // Refuses to start when the path has no link to traverse.
    if (!Path_UsesNegotiation(&actor->path))
        return false;
    Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
    // Mode 2 makes negotiationthink choose 6 below. The move direction is zeroed here and rebuilt
    // from the desired angle when the traversal ends.
    actor->traverseMode = 2;
    actor->moveDir[0] = actor->moveDir[1] = 0.0f;
    return true;
}

// While the traversal script runs, each frame just moves and animates the dog. The first frame
// after it ends does the handover: fix the cached node, drop the velocity, resume the path and
// return to the earlier state.
int negotiationthink(Actor *actor)
{
    gentity *ent = actor->ent;
    const int defaultMode = actor->traverseMode == 1 ? 4 : actor->traverseMode == 3 ? 5 : 6;
    Actor_AnimSpecific(actor, actor->animScript, defaultMode, 1);
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;
    actor->pushable = 0;
    if (Actor_IsAnimScriptRunning(actor))
    {
        actor->stateName = "negotiation";
        Actor_PrepareFrame(actor);
        Actor_MoveAndTurn(actor);
        Actor_RunDogAnimState(actor, ent);
        return AI_THINK_DONE;
    }
    ActorPath &path = actor->path;
    // Points are stored with the goal first, so with 5 points index 3 is the far end of the
    // current leg. Its node is cached as the dog's own, so that the next path starts beyond the
    // link and not before it. A point without a node leaves the cache alone.
    if (Path_UsesNegotiation(&path) && path.pointCount >= 2)
    {
        Sentient *sentient = actor->sentient;
        const int far = path.pointCount - 2;
        if (path.points[far].nodeNum >= 0)
        {
            sentient->cachedNode = Path_NodeByIndex(static_cast<uint32_t>(path.points[far].nodeNum));
            sentient->cachedNodeValid = 1;
            sentient->cachedNodeApprox = 0;
        }
    }
    // Speed gained during the traversal must not carry into normal walking.
    actor->physics.velocity[0] = actor->physics.velocity[1] = actor->physics.velocity[2] = 0.0f;
    const float yaw = actor->desiredangle * (3.14159265f / 180.0f);
    actor->moveDir[0] = std::cos(yaw);
    actor->moveDir[1] = std::sin(yaw);
    // The path must be usable again before the state is popped, because the state underneath is
    // asked to think again.
    Actor_ResumePathAfterNegotiation(actor);
    Actor_PopState(actor);
    return AI_THINK_AGAIN;
}

// --- Moving along a path among other characters --------------------------------------------

bool Actor_GetPathMoveVector(Actor *actor, float *out, bool *stop, float *speedSq)
{
    const float *v = actor->physics.velocity;
    out[0] = v[0];
    out[1] = v[1];
    *stop = false;
    float lengthSq = v[0] * v[0] + v[1] * v[1];
    // Below one unit per second the velocity says nothing about the direction, so the path's
    // lookahead direction at an assumed speed of 300 takes its place.
    if (lengthSq < 1.0f)
    {
        out[0] = actor->path.lookaheadDir[0] * 300.0f;
        out[1] = actor->path.lookaheadDir[1] * 300.0f;
        lengthSq = out[0] * out[0] + out[1] * out[1];
        // No direction at all returns true. The path is given up and stop is set only if no side
        // step is recorded; otherwise the path is kept and just the speed is zero.
        if (lengthSq == 0.0f)
        {
            if (actor->path.sideStepPoints == 0)
            {
                Actor_ClearPath(actor);
                *stop = true;
            }
            *speedSq = 0.0f;
            return true;
        }
    }
    *speedSq = lengthSq;
    return false;
}

namespace
{
// Go lets the caller's run preference decide, while Walk overrides it.
enum class PathOutcome
{
    Stop,
    Go,
    Walk,
};

// Collects the result of one pass over the sentients. The two distances start at the search limits
// and shrink with each hit, which leaves the nearest obstacle and the nearest leader; collected
// holds the entity numbers that the side-step traces are given.
struct Scan
{
    Sentient *obstacle = nullptr;
    float obstacleDistSq = 0.0f;
    Sentient *follow = nullptr;
    float followDistSq = 0.0f;
    float followMotion[2] = {0.0f, 0.0f};
    int collected[MAX_SENTIENTS];
    int collectedCount = 0;
};

float Dot2(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1]; }

// True if the point lies ahead along the steering direction and less than 30 units beside it. With
// direction (1, 0), an offset of (50, 20) has 50 ahead and 20 aside, 400 against 900, and passes.
bool SteerTest(const ActorPath &path, const float *d2)
{
    const float s = Dot2(d2, path.steerDir);
    const float rest[2] = {d2[0] - s * path.steerDir[0], d2[1] - s * path.steerDir[1]};
    return s > 0.0f && Dot2(rest, rest) < 900.0f;
}

// Whether the sentient at the entity lies in the actor's way (all in 2D).
bool ObstacleTest(Actor *actor, const gentity *e, const float *p, const float *d, float distSq, const float *m,
                  const float *u, float v, float lead, bool exhausted, bool yielding)
{
    ActorPath &path = actor->path;
    // Since u has unit length, lateral is the sideways distance from the line of travel and a is
    // how far the character lies beyond the lookahead point. Past that point it must be within
    // 37.5 units: with a lookahead of 100, one at 130 ahead and 10 aside gives 1000 against
    // 1406.25 and stays in.
    const float lateral = u[0] * d[1] - u[1] * d[0];
    const float a = Dot2(u, d) - path.lookaheadDist;
    if (lateral * lateral >= 900.0f || (a > 0.0f && a * a + lateral * lateral >= 1406.25f))
        return false;
    // With the lookahead used up there is no further path to check against, so being in the
    // corridor is enough.
    if (exhausted)
        return true;
    // The time in seconds until the closest approach, less the lead. At speed 200 with a lead of
    // 400, a character 100 units straight ahead gives 19600 / 40000, or 0.49, and the offset left
    // at that moment is 2 units.
    const float t = (Dot2(m, d) - lead) / (v * v);
    const float perp[2] = {d[0] - t * m[0], d[1] - t * m[1]};
    const float perpSq = Dot2(perp, perp);
    float ahead[3];
    const bool hasAhead = Path_PointAhead(&path, p, ahead);
    auto steerFromAhead = [&]() {
        const float d2[2] = {e->r.currentOrigin[0] - ahead[0], e->r.currentOrigin[1] - ahead[1]};
        return SteerTest(path, d2);
    };
    auto aheadTest = [&]() {
        if (!hasAhead)
            return true;
        const float d2[2] = {e->r.currentOrigin[0] - ahead[0], e->r.currentOrigin[1] - ahead[1]};
        // If the character isn't ahead of the path point any more, the actor has to get past it to
        // reach that point, so it is in the way.
        if (Dot2(d2, m) <= 0.0f)
            return true;
        return SteerTest(path, d2);
    };
    // Three cases: passing within 37.5 units in the future takes the full test, a character
    // already level or behind counts only within 60 units, and a wider pass counts only within 60
    // units and with a path point to steer from.
    auto general = [&]() {
        if (perpSq < 1406.25f)
        {
            if (t > 0.0f)
                return aheadTest();
            if (distSq < 3600.0f)
                return hasAhead ? steerFromAhead() : true;
            return false;
        }
        return distSq < 3600.0f && hasAhead ? steerFromAhead() : false;
    };
    // The character being stepped around has its own rules. While yielding it stays an obstacle as
    // long as the lookahead ends short of it plus 37.5: at distance 80 a lookahead of 110 is less
    // than 117.5. During the avoid time the passing width shrinks from 37.5 to 30.
    if (path.sideStepEntNum == e->s.number)
    {
        if (yielding)
        {
            if ((path.sideStepPoints != 0 || (path.flags & PATH_FLAG_LOOKAHEAD_OK)) &&
                !(path.flags & PATH_FLAG_NO_LOOKAHEAD) && path.lookaheadDist < std::sqrt(distSq) + 37.5f)
                return true;
            return general();
        }
        if (actor->movemode != AI_MOVEMODE_STOP && level.time < actor->avoidUntil)
        {
            if (t <= 0.0f || perpSq >= 900.0f)
                return false;
            return aheadTest();
        }
    }
    return general();
}

// 1 stops and 2 walks; any other value lets the actor go at its preferred pace.
PathOutcome ByState(int state)
{
    return state == 1 ? PathOutcome::Stop : state == 2 ? PathOutcome::Walk : PathOutcome::Go;
}

// Such a character has no reason to move off by itself, so NOSTEP doesn't choose to wait for it.
bool AtGoalStanding(Actor *b)
{
    return (b->moveMode == 1 || b->moveMode == 7) && b->movemode == AI_MOVEMODE_STOP && Actor_IsAtGoal(b);
}

bool InScriptedState(const Actor *b)
{
    const int state = Actor_CurrentState(b);
    return state == AIS_SCRIPTED || state == AIS_CUSTOMANIM;
}

// Looks for the nearest character in the way and the nearest one to walk behind, then chooses
// between going, walking and stopping. It also records the choice for later frames: blockedUntil
// keeps a stop in force, avoidUntil a dodge, the side-step fields name who is being passed, and
// the follow fields who is being waited for. It may replace part of the path or clear it.
PathOutcome Decide(Actor *actor, bool useInterval, bool checkYield)
{
    gentity *ent = actor->ent;
    ActorPath &path = actor->path;
    const float *p0 = ent->r.currentOrigin;
    float p[3] = {p0[0], p0[1], p0[2]};
    // A stop decided earlier holds until its time runs out, without another scan.
    if (level.time < actor->blockedUntil)
        return PathOutcome::Stop;
    if (EntHandle_Target(actor->pushEnt))
    {
        actor->blockedUntil = level.time + 50;
        return PathOutcome::Stop;
    }
    float m[2] = {actor->physics.velocity[0], actor->physics.velocity[1]};
    float v = std::sqrt(Dot2(m, m));
    float u[2] = {0.0f, 0.0f};
    if (v >= 1.0f)
    {
        u[0] = m[0] / v;
        u[1] = m[1] / v;
    }
    else
    {
        // Same substitution as in Actor_GetPathMoveVector: a standing actor is judged as if it
        // were walking along its path at 300.
        u[0] = path.lookaheadDir[0];
        u[1] = path.lookaheadDir[1];
        if (u[0] == 0.0f && u[1] == 0.0f)
        {
            if (path.sideStepPoints)
                return PathOutcome::Go;
            Actor_ClearPath(actor);
            return PathOutcome::Stop;
        }
        v = 300.0f;
        m[0] = u[0] * v;
        m[1] = u[1] * v;
    }
    // The defaults are 30 and 37.5 units. With the interval in use, 60 gives a near radius of 60
    // and keeps 37.5; 100 gives 100 and 50; 20 leaves both at the defaults.
    float nearSq = 900.0f, farSq = 1406.25f;
    if (useInterval)
    {
        const float interval = actor->interval;
        if (interval / 2.0f < 37.5f)
            nearSq = interval >= 30.0f ? interval * interval : 900.0f;
        else
        {
            nearSq = interval * interval;
            farSq = (interval / 2.0f) * (interval / 2.0f);
        }
    }
    // Looks one second of travel ahead, but at least the near radius: 200 units at speed 200.
    const float scanSq = nearSq > v * v ? nearSq : v * v;
    const bool yielding = actor->followActor || (checkYield && Actor_IsAtGoal(actor));
    const float lead = actor->movemode != AI_MOVEMODE_STOP ? v * v * 0.01f : 0.0f;
    const bool exhausted = Path_LookaheadExhausted(&path);
    const int myTeam = actor->sentient->aiteam;
    const int opposing = AI_OpposingTeam(myTeam);

    Scan scan;
    scan.obstacleDistSq = scanSq;
    scan.followDistSq = nearSq;
    // The actor's real speed, which stays near 0 while it stands. v can't be used for this, as it
    // may hold the assumed 300.
    const float vASq = Dot2(actor->physics.velocity, actor->physics.velocity);
    Sentient *sentients = AI_SentientArray();
    for (int i = 0; i < MAX_SENTIENTS; i++)
    {
        Sentient *s = &sentients[i];
        if (!s->inUse || !s->ent || s == actor->sentient)
            continue;
        gentity *e = s->ent;
        Actor *b = e->actor;
        // Skipping actors that wait for this one prevents two from waiting for each other.
        // Opposing characters without an actor pass on to the tests below.
        if (b && (s->aiteam == opposing || b->followEnt == ent))
            continue;
        const float dz = p[2] - e->r.currentOrigin[2];
        if (std::fabs(dz) >= 80.0f)
            continue;
        const float d[2] = {e->r.currentOrigin[0] - p[0], e->r.currentOrigin[1] - p[1]};
        const float distSq = Dot2(d, d);
        if (distSq >= scanSq)
            continue;
        // Only characters ahead of the motion or of the steering direction matter, unless the
        // lookahead is used up, when those behind count too.
        if (!(Dot2(m, d) - lead > 0.0f || Dot2(path.steerDir, d) > 0.0f || exhausted))
            continue;
        const bool close = distSq < 900.0f;
        float motion[2] = {0.0f, 0.0f};
        bool toObstacleTest = false;
        if (!b)
        {
            if (!(distSq < scan.obstacleDistSq) || !(actor->physics.clipMask & 0x2000000))
                continue;
            // An opponent is taken as an obstacle whatever its motion, so it isn't followed.
            if (s->aiteam == opposing)
                toObstacleTest = true;
            else if (e->client)
            {
                motion[0] = e->client->ps.velocity[0];
                motion[1] = e->client->ps.velocity[1];
            }
        }
        else
        {
            // The movement of one frame times 20 gives units per second, so 10 units count as 200.
            // An actor that is waiting in a queue or being pushed counts as motionless.
            if (!b->followActor && !EntHandle_Target(b->pushEnt))
            {
                motion[0] = b->physics.delta[0] * 20.0f;
                motion[1] = b->physics.delta[1] * 20.0f;
            }
            const int bumped = b->physics.bumpEntityNum;
            if (close && !EntHandle_Target(actor->pushEnt) && bumped >= 0 && bumped < ENTITYNUM_WORLD &&
                g_entities[bumped].sentient)
                EntHandle_Set(&actor->pushEnt, e);
        }
        if (!toObstacleTest)
        {
            const float mSq = Dot2(motion, motion);
            // Standing also covers anyone at a fifth of the actor's speed or less, since 25 is 5
            // squared: against 200, a character doing 40 is treated as standing.
            const bool standing = actor->followActor == actor || mSq < 1.0f || mSq * 25.0f <= vASq;
            bool followCandidate = false;
            if (standing)
            {
                if (b && scan.collectedCount < MAX_SENTIENTS)
                    scan.collected[scan.collectedCount++] = e->s.number;
                if (!(distSq < scan.obstacleDistSq))
                    continue;
                toObstacleTest = true;
            }
            else
            {
                if (distSq >= nearSq)
                    continue;
                // For two meeting head on, the entity number settles who dodges: the one with the
                // higher number ignores the other, and the one with the lower number treats it as
                // an obstacle. Otherwise both might step to the same side.
                if (Dot2(m, motion) < 0.0f)
                {
                    if (yielding || (vASq < 1.0f && close))
                        followCandidate = true;
                    else if (ent->s.number >= e->s.number)
                        continue;
                    else
                    {
                        if (b && scan.collectedCount < MAX_SENTIENTS)
                            scan.collected[scan.collectedCount++] = e->s.number;
                        if (!(distSq < scan.obstacleDistSq && distSq < scan.followDistSq))
                            continue;
                        toObstacleTest = true;
                    }
                }
                else
                {
                    // Someone moving the same way but not ahead needs no attention.
                    if (Dot2(m, d) <= 0.0f)
                        continue;
                    if (b && e->s.number < ent->s.number && Dot2(d, motion) < lead)
                        continue;
                    followCandidate = true;
                }
                if (followCandidate)
                {
                    if (b && scan.collectedCount < MAX_SENTIENTS)
                        scan.collected[scan.collectedCount++] = e->s.number;
                    // It has to be nearer than the current obstacle as well, as there is no use in
                    // following someone beyond it.
                    if (distSq < scan.obstacleDistSq && distSq < scan.followDistSq)
                    {
                        scan.follow = s;
                        scan.followDistSq = distSq;
                        scan.followMotion[0] = motion[0];
                        scan.followMotion[1] = motion[1];
                    }
                    continue;
                }
            }
        }
        if (toObstacleTest && ObstacleTest(actor, e, p, d, distSq, m, u, v, lead, exhausted, yielding))
        {
            // Shrinking the distance makes later candidates prove themselves nearer, whatever
            // their order in the array.
            scan.obstacle = s;
            scan.obstacleDistSq = distSq;
        }
    }

    int state = 0;
    // A leader counts only if it is nearer than the obstacle. One that comes toward the actor, or
    // isn't an AI actor, can't be followed, so the actor stops for half a second.
    if (scan.follow && scan.followDistSq < scan.obstacleDistSq)
    {
        Actor *f = scan.follow->ent->actor;
        if (!f || Dot2(m, scan.followMotion) < 0.0f)
        {
            actor->blockedUntil = level.time + 500;
            return PathOutcome::Stop;
        }
        // A running leader, or a walking one far enough away, makes the actor walk behind it.
        // Anything slower or closer becomes the obstacle and goes through the dodge steps below.
        if (f->moveMode == 1 &&
            (f->movemode == AI_MOVEMODE_RUN || (f->movemode == AI_MOVEMODE_WALK && scan.followDistSq >= farSq)))
            state = 2;
        else
        {
            scan.obstacle = scan.follow;
            scan.obstacleDistSq = scan.followDistSq;
        }
    }
    // From here on the old waiting link is gone; WAIT or JOIN must set it anew if it still
    // applies.
    Actor_ClearFollow(actor);

    if (!scan.obstacle || actor->nododgemove || Dvar_GetBool(ai_noDodge))
    {
        const float followMotionSq = Dot2(scan.followMotion, scan.followMotion);
        // The leader is slower than the actor, so it is noted as the one to pass. -1 marks a side
        // step that has no points in the path yet.
        if (!exhausted && scan.follow && followMotionSq < v * v)
        {
            if (path.sideStepPoints == 0)
                path.sideStepPoints = -1;
            path.sideStepEntNum = static_cast<int16_t>(scan.follow->ent->s.number);
            return PathOutcome::Go;
        }
        // The side step stays on record while the character is within 60 units, so that the detour
        // isn't dropped halfway past it.
        if (path.sideStepPoints != 0)
        {
            if (path.sideStepEntNum != ENTITYNUM_NONE && (path.sideStepPoints > 0 || path.lookaheadDist >= 37.5f) &&
                HorizontalDistSq(g_entities[path.sideStepEntNum].r.currentOrigin, p) < 3600.0f)
                return ByState(state);
            if (path.sideStepPoints < 0)
                path.sideStepPoints = 0;
        }
        if (path.sideStepEntNum != ENTITYNUM_NONE)
        {
            path.sideStepEntNum = ENTITYNUM_NONE;
            if (actor->movemode == AI_MOVEMODE_STOP && level.time >= actor->avoidUntil)
                return PathOutcome::Stop;
        }
        actor->avoidUntil = 0;
        return ByState(state);
    }

    gentity *o = scan.obstacle->ent;
    Actor *bo = o->actor;
    // A different obstacle makes the old avoid time meaningless. Clearing it allows a dodge at
    // once instead of after the rest of that second.
    if (path.sideStepEntNum != o->s.number)
    {
        actor->avoidUntil = 0;
        if (path.sideStepPoints < 0)
            path.sideStepPoints = 0;
        path.sideStepEntNum = static_cast<int16_t>(o->s.number);
    }
    // Opponents aren't stepped around: at 37.5 units the actor stops, and if it is its own enemy
    // the path is dropped as well. Farther away it keeps going.
    if (scan.obstacle->aiteam == opposing)
    {
        if (scan.obstacleDistSq < 1406.25f)
        {
            if (EntHandle_Target(actor->sentient->enemy) == o)
                Actor_ClearPath(actor);
            actor->blockedUntil = level.time + 500;
            return PathOutcome::Stop;
        }
        return ByState(state);
    }

    const bool flag1 = (path.flags & PATH_FLAG_NO_LOOKAHEAD) != 0;
    const bool flag2 = (path.flags & PATH_FLAG_LOOKAHEAD_OK) != 0;
    // Decides whether to queue behind the obstacle before trying to step around it. A standing
    // actor queues first unless its lookahead is confirmed and either reaches 60 units or is
    // flagged off; a moving one needs a short, unconfirmed lookahead.
    bool joinFirst;
    if (actor->movemode == AI_MOVEMODE_STOP)
        joinFirst = !flag2 || (path.lookaheadDist < 60.0f && !flag1);
    else
        joinFirst = !flag2 && path.lookaheadDist < 60.0f && !flag1;

    // A small state machine: SIDESTEP tries a detour, NOSTEP picks what to do without one, GIVEUP
    // and CHECK adjust the path marker, WAIT stops behind the obstacle, HOLD keeps the present
    // course and JOIN enters an existing queue.
    enum Step
    {
        SIDESTEP,
        NOSTEP,
        GIVEUP,
        CHECK,
        WAIT,
        HOLD,
        JOIN,
        DONE
    };
    Step step = joinFirst ? JOIN : SIDESTEP;
    PathOutcome result = PathOutcome::Go;
    bool triedJoin = false;
    // Bounds the number of transitions. If it ran out, the result would come from state alone.
    for (int guard = 0; guard < 16 && step != DONE; guard++)
    {
        switch (step)
        {
        case SIDESTEP: {
            if (level.time < actor->avoidUntil)
            {
                result = ByState(state);
                step = DONE;
                break;
            }
            // Points run from the goal at 0 to the current leg at last. Any recorded side-step
            // points sit at the end and are skipped: 8 points with 2 of them side steps give a
            // rejoin index of 5.
            const int last = path.pointCount - 1;
            int rejoin = last - (path.sideStepPoints > 0 ? path.sideStepPoints : 0);
            if (path.lookaheadIndex < rejoin)
                rejoin = path.lookaheadIndex;
            if (rejoin == last && HorizontalDistSq(path.currentPoint, p) < scan.obstacleDistSq)
                rejoin--;
            if (rejoin != last)
            {
                // Moves the rejoin point toward the goal while it is nearer than the obstacle,
                // because rejoining there would end the detour before the obstacle is passed.
                while (rejoin >= path.negotiationStartIndex && rejoin >= 0 &&
                       HorizontalDistSq(path.points[rejoin].origin, p) < scan.obstacleDistSq)
                    rejoin--;
            }
            const bool lookaheadRejoin =
                path.lookaheadDistToNext != 0.0f && path.lookaheadDist >= std::sqrt(scan.obstacleDistSq) + 37.5f;
            // A detour may not skip a negotiation link. If no point before the link is left, the
            // only other choice is the lookahead point, provided it lies 37.5 units or more beyond
            // the obstacle's distance.
            if (!lookaheadRejoin && rejoin < path.negotiationStartIndex)
            {
                step = NOSTEP;
                break;
            }
            const int mask = actor->physics.clipMask | (bo ? 0x4 : 0x8004);
            const float *oo = o->r.currentOrigin;
            // Too close to turn, so the detour starts from a point backed off to 37.5 units. At
            // distance 30 the factor is -0.25, which moves back 7.5 units. The trace limits this
            // to where the actor can really go.
            if (scan.obstacleDistSq < 1406.25f && HorizontalDistSq(oo, p) < 1406.25f)
            {
                const float dist = std::sqrt(HorizontalDistSq(oo, p));
                float back[3] = {p[0], p[1], p[2]};
                if (dist > 0.0f)
                {
                    const float k = (dist - 37.5f) / dist;
                    back[0] = p[0] + (oo[0] - p[0]) * k;
                    back[1] = p[1] + (oo[1] - p[1]) * k;
                }
                float out[3];
                Path_PredictionTraceWithEntities(p, back, scan.collected, scan.collectedCount, ent->s.number, mask,
                                                 out);
                Math_CopyVec3(out, p);
            }
            // r is the right-hand side of the travel direction. Moving along (1, 0) with the
            // obstacle at (100, 0), the detour runs through (62.5, -37.5) and (137.5, -37.5); if
            // that fails, the second attempt mirrors it to +37.5.
            const float r[2] = {u[1], -u[0]};
            float s1[3] = {oo[0] - 37.5f * u[0] + 37.5f * r[0], oo[1] - 37.5f * u[1] + 37.5f * r[1], oo[2]};
            float s2[3] = {s1[0] + 75.0f * u[0], s1[1] + 75.0f * u[1], oo[2]};
            bool stepped = Path_AttemptSideStep(&path, p, s1, s2, rejoin, scan.collected, scan.collectedCount,
                                                ent->s.number, mask, lookaheadRejoin);
            if (!stepped)
            {
                for (int k = 0; k < 2; k++)
                {
                    s1[k] -= 75.0f * r[k];
                    s2[k] -= 75.0f * r[k];
                }
                stepped = Path_AttemptSideStep(&path, p, s1, s2, rejoin, scan.collected, scan.collectedCount,
                                               ent->s.number, mask, lookaheadRejoin);
            }
            if (!stepped)
            {
                step = NOSTEP;
                break;
            }
            // Keeps the new detour for a second. A standing actor still stops for this frame,
            // though the detour is already in its path.
            actor->avoidUntil = level.time + 1000;
            result = actor->movemode != AI_MOVEMODE_STOP ? ByState(state) : PathOutcome::Stop;
            step = DONE;
            break;
        }
        case NOSTEP: {
            const bool far = path.lookaheadDist >= 60.0f || flag1;
            // In the exposed sub-state, someone who isn't in it or has no path is not expected to
            // clear the way, so waiting is skipped.
            if (bo && actor->eSubState[actor->stateLevel] == 100 &&
                (bo->eSubState[bo->stateLevel] != 100 || !Actor_HasPath(bo)))
            {
                step = HOLD;
                break;
            }
            // The obstacle isn't yet in contact range: a moving actor carries on, and a standing
            // one holds if it has 60 units of room and enough lookahead.
            if (scan.obstacleDistSq >= 1406.25f)
            {
                if (actor->movemode != AI_MOVEMODE_STOP)
                {
                    result = ByState(state);
                    step = DONE;
                    break;
                }
                if (scan.obstacleDistSq >= 3600.0f && far)
                {
                    step = HOLD;
                    break;
                }
            }
            if (path.sideStepPoints < 0)
                step = far ? GIVEUP : CHECK;
            else if (path.sideStepPoints == 0 && bo && (AtGoalStanding(bo) || InScriptedState(bo)))
                step = HOLD;
            else
                step = GIVEUP;
            break;
        }
        case GIVEUP:
            // True for half a second in every two, for example at level times 2000 to 2499. The
            // path is marked or cleared only then, so a short blockage doesn't cost the actor its
            // path.
            if ((level.time / 500) % 4 == 0)
            {
                if (path.sideStepPoints < 0)
                {
                    step = CHECK;
                    break;
                }
                if (path.sideStepPoints == 0 && !exhausted)
                    path.sideStepPoints = -1;
                else
                    Actor_ClearPath(actor);
            }
            step = WAIT;
            break;
        case CHECK:
            // Someone who may still move off is waited for, and the marker is taken back; a
            // character under script or in mode 1 is not.
            if (!bo || (bo->moveMode != 1 && !InScriptedState(bo)))
            {
                path.sideStepPoints = 0;
                step = WAIT;
            }
            else
                step = HOLD;
            break;
        case WAIT:
            // Following itself marks the actor as the head of a queue, which JOIN in other actors
            // looks for. No link is made if the obstacle already waits for this actor, as that
            // would close a circle.
            if (!(bo && bo->followEnt == ent))
            {
                actor->followActor = actor;
                actor->followEnt = o;
            }
            actor->blockedUntil = level.time + 500;
            result = PathOutcome::Stop;
            step = DONE;
            break;
        case HOLD:
            // A moving actor goes on at once. A standing one is sent to JOIN, if that wasn't tried
            // yet; should it fail, SIDESTEP sees the time set here and returns a stop through
            // state 1.
            actor->avoidUntil = level.time + 1000;
            if (actor->movemode != AI_MOVEMODE_STOP)
            {
                result = ByState(state);
                step = DONE;
            }
            else
            {
                state = 1;
                if (joinFirst || triedJoin)
                {
                    result = PathOutcome::Stop;
                    step = DONE;
                }
                else
                    step = JOIN;
            }
            break;
        case JOIN:
            triedJoin = true;
            if (bo)
            {
                // The obstacle's link is refreshed before its head is read. The actor joins only
                // if that head isn't the actor itself and the obstacle doesn't wait for it;
                // otherwise the queue would have no end.
                Actor_UpdateFollowChain(bo);
                Actor *head = bo->followActor;
                if (head && head != actor && bo->followEnt != ent && Actor_CurrentState(actor) != AIS_GRENADE)
                {
                    if (path.sideStepPoints < 0)
                        path.sideStepPoints = 0;
                    actor->followActor = head;
                    actor->followEnt = bo->followEnt;
                    actor->blockedUntil = level.time + 500;
                    actor->avoidUntil = 0;
                    result = PathOutcome::Stop;
                    step = DONE;
                    break;
                }
            }
            step = SIDESTEP;
            break;
        case DONE:
            break;
        }
    }
    return step == DONE ? result : ByState(state);
}
}  // namespace

// Asks Decide what to do and turns the answer into a single animation call. That call may remove
// the actor, so nothing on it is touched afterwards without the ownership check.
void Actor_MoveAlongPath(Actor *actor, bool preferRun, bool useInterval, bool checkYield)
{
    gentity *ent = actor->ent;
    bool wasMoving = false;
    PathOutcome outcome = PathOutcome::Go;
    // Mode 7 skips Decide and keeps the default Go, so others in the way are not considered.
    if (actor->moveMode != 7)
    {
        wasMoving = Actor_IsMoving(actor);
        // Must come before Decide, which reads movemode to tell a standing actor from a moving
        // one.
        if (!wasMoving)
        {
            actor->moveMode = 1;
            actor->movemode = AI_MOVEMODE_STOP;
            if (Actor_CurrentState(actor) != AIS_NEGOTIATION)
                actor->moveDir[0] = actor->moveDir[1] = 0.0f;
        }
        outcome = Decide(actor, useInterval, checkYield);
    }
    if (outcome == PathOutcome::Stop)
    {
        Actor_AnimMoveOrStop(actor, Actor_GetStopAnimScript(actor));
        if (Actor_StillOwns(ent, actor))
            actor->arrivalNotifyPending = 0;
        return;
    }
    if (outcome == PathOutcome::Go && preferRun)
        Actor_AnimMoveRun(actor);
    else
        Actor_AnimMoveWalk(actor);
    if (!Actor_StillOwns(ent, actor))
        return;
    actor->requestarrivalnotify = 0;
    // Runs on the change from standing to moving: old velocity samples, two entity flags and the
    // arrival timer belong to the previous move and must not affect this one.
    if (!wasMoving && Actor_IsMoving(actor))
    {
        Actor_ClearVelocityRing(actor);
        ent->flags &= ~(0x4000000 | 0x8000000);
        actor->path.arrivalTimer = 0;
    }
}
