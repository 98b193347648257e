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

bool Near(const float *a, const float *b, float horizontalSq)
{
    const float dz = a[2] - b[2];
    return dz * dz <= 6400.0f && HorizontalDistSq(a, b) <= horizontalSq;
}

gentity *EnemyEntity(const Actor *actor) { return EntHandle_Target(actor->sentient->enemy); }

const AnimScriptFunction *Entry(const Actor *actor, int slot) { return Actor_AnimScriptEntry(actor, slot); }

bool ScriptIs(const Actor *actor, int slot)
{
    const AnimScriptFunction *entry = Entry(actor, slot);
    return entry && actor->animScript == entry;
}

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
    fade.pitchOrient = 1;
    fade.startTime = level.time;
    fade.duration = 500;
    Actor_SetSubState(actor, 100);
    return true;
}

void Actor_ExposedFinish(Actor *actor, int)
{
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

bool Actor_FindMeleeSpot(Actor *actor, const float *enemyPoint, float *spot)
{
    gentity *ent = actor->ent;
    gentity *enemy = EnemyEntity(actor);
    Sentient *target = enemy ? enemy->sentient : nullptr;
    if (!target)
        return false;
    const float *origin = ent->r.currentOrigin;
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
        if (holder && holder != self && holder < MAX_GENTITIES && g_entities[holder].r.inUse &&
            HorizontalDistSq(g_entities[holder].r.currentOrigin, q) <= HorizontalDistSq(origin, q))
            continue;
        TraceResult trace;
        TraceBox(&trace, q, mins, maxs, q, enemy->s.number, 0x20000);
        if (trace.startSolid || trace.allSolid)
            continue;
        TraceBox(&trace, q, mins, maxs, enemyPoint, enemy->s.number, 0x2800011);
        if (trace.startSolid || trace.fraction < 1.0f)
            continue;
        const float down[3] = {q[0], q[1], q[2] - 90.0f};
        TraceBox(&trace, q, mins, maxs, down, enemy->s.number, 0x2800011);
        if (trace.startSolid || trace.fraction >= 1.0f)
            continue;
        q[2] = q[2] - trace.fraction * 90.0f + 1.0f;
        target->meleeAttackers[k] = self;
        Math_CopyVec3(q, spot);
        return true;
    }
    return false;
}

void Actor_PathToGoalNode(Actor *actor)
{
    float point[3];
    Math_CopyVec3(actor->goal.pos, point);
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
    if (Actor_StillOwns(actor->ent, actor))
        Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
}

int dogexposedthink(Actor *actor)
{
    gentity *ent = actor->ent;
    actor->stateName = "exposed";
    Actor_PrepareFrame(actor);
    gentity *enemy = EnemyEntity(actor);
    Sentient *target = enemy ? enemy->sentient : nullptr;
    bool inRange = false, spotGoal = false, attacking = false;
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
        if (EntHandle_Target(target->syncedmeleetarget))
            p[2] += 64.0f;
        actor->goalIsEnemy = 1;
        const float *origin = ent->r.currentOrigin;
        inRange = Near(origin, p, reach * reach);
        float q[3];
        if (!Actor_FindMeleeSpot(actor, p, q))
        {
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
                const float dot = la > 0.0f && lb > 0.0f ? (a[0] * b[0] + a[1] * b[1]) / (la * lb) : 0.0f;
                inRange = dot > 0.707f;
            }
            Math_CopyVec3(q, actor->goal.pos);
            actor->goalType = AI_GOAL_ENEMY;
            actor->goal.node = nullptr;
            actor->goal.volume = nullptr;
            AIGoal_SetRadius(&actor->goal, actor->pathenemyfightdist);
            spotGoal = true;
        }
        if (!Actor_PointInGoal(enemy->r.currentOrigin, &actor->goal))
            actor->goalIsEnemy = 0;
    }
    if (!spotGoal)
        Actor_UpdateGoal(actor);
    if (Actor_HasPath(actor) && HorizontalDistSq(actor->path.points[0].origin, actor->goal.pos) > 225.0f)
        Actor_ClearPath(actor);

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
    if (!Actor_HasPath(actor) && target)
    {
        Actor_PathToGoalNode(actor);
        actor->nododgemove = 0;
    }
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;

    const bool syncedOnMe = target && EntHandle_Target(target->syncedmeleetarget) == ent;
    if (!actor->flashbanged || syncedOnMe)
    {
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
    if (actor->moveMode != 8 && !ent->tagLink && !actor->bodyBlend.active && !(trType >= 10 && trType <= 12))
    {
        FadeState &fade = actor->bodyBlend;
        fade.startTime = level.time;
        fade.active = 1;
        fade.corpseOrient = 1;
        fade.duration = 500;
        fade.torsoPitch = 0.0f;
        fade.waistPitch = 0.0f;
    }
    Actor_SetSubState(actor, 200);
    return true;
}

namespace
{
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
    if (SubState(actor) == 200 && level.time - actor->stateChangeTime > 799)
        DeathEvent(actor);
    if (ScriptIs(actor, ANIMSCRIPT_DOG_DEATH) && !Actor_IsAnimScriptRunning(actor))
    {
        if (SubState(actor) == 200)
            DeathEvent(actor);
        return AI_THINK_DELETE;
    }
    gentity *ent = actor->ent;
    Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
    Actor_AnimDeath(actor);
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;
    Actor_PostThink(actor);
    if (!Actor_StillOwns(ent, actor))
        return AI_THINK_DONE;
    if (level.time - actor->stateChangeTime >= 500 && ent->r.contents != 0x4002000)
    {
        ent->r.contents = 0x4002000;
        SV_AddEntityToWorld(ent);
    }
    return AI_THINK_DONE;
}

bool Actor_PainStart(Actor *actor, int)
{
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
    if (actor->sentient->attacker)
    {
        Sentient_BroadcastEvent(actor->sentient, AI_EV_PAIN);
        actor->sentient->attacker = nullptr;
    }
}

int painthink(Actor *actor)
{
    actor->stateName = "pain";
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
    if (!Path_UsesNegotiation(&actor->path))
        return false;
    Actor_SetOrientMode(actor, AI_ORIENT_DONT_CHANGE);
    actor->traverseMode = 2;
    actor->moveDir[0] = actor->moveDir[1] = 0.0f;
    return true;
}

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
        return AI_THINK_DONE;
    }
    ActorPath &path = actor->path;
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
    actor->physics.velocity[0] = actor->physics.velocity[1] = actor->physics.velocity[2] = 0.0f;
    const float yaw = actor->desiredangle * (3.14159265f / 180.0f);
    actor->moveDir[0] = std::cos(yaw);
    actor->moveDir[1] = std::sin(yaw);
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
    if (lengthSq < 1.0f)
    {
        out[0] = actor->path.lookaheadDir[0] * 300.0f;
        out[1] = actor->path.lookaheadDir[1] * 300.0f;
        lengthSq = out[0] * out[0] + out[1] * out[1];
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

void Actor_MoveAlongPath(Actor *actor, bool preferRun, bool useInterval, bool checkYield)
{
    gentity *ent = actor->ent;
    enum Outcome
    {
        STOP,
        GO,
        WALK
    } outcome = GO;
    bool wasMoving = false;
    ActorPath &path = actor->path;
    if (actor->moveMode != 7)
    {
        wasMoving = Actor_IsMoving(actor);
        if (!wasMoving)
        {
            actor->moveMode = 1;
            actor->movemode = AI_MOVEMODE_STOP;
            if (Actor_CurrentState(actor) != AIS_NEGOTIATION)
                actor->moveDir[0] = actor->moveDir[1] = 0.0f;
        }
        const float *p = ent->r.currentOrigin;
        if (level.time < actor->blockedUntil)
        {
            outcome = STOP;
        }
        else if (EntHandle_Target(actor->pushEnt))
        {
            actor->blockedUntil = level.time + 50;
            outcome = STOP;
        }
        else
        {
            float m[2] = {actor->physics.velocity[0], actor->physics.velocity[1]};
            float v = std::sqrt(m[0] * m[0] + m[1] * m[1]);
            float u[2] = {v > 0.0f ? m[0] / v : 0.0f, v > 0.0f ? m[1] / v : 0.0f};
            bool haveVector = true;
            if (v < 1.0f)
            {
                u[0] = path.lookaheadDir[0];
                u[1] = path.lookaheadDir[1];
                if (u[0] == 0.0f && u[1] == 0.0f)
                {
                    haveVector = false;
                    if (path.sideStepPoints)
                    {
                        outcome = GO;
                    }
                    else
                    {
                        Actor_ClearPath(actor);
                        outcome = STOP;
                    }
                }
                else
                {
                    v = 300.0f;
                    m[0] = u[0] * v;
                    m[1] = u[1] * v;
                }
            }
            if (haveVector)
            {
                float nearSq = 900.0f;
                if (useInterval)
                {
                    const float interval = actor->interval;
                    if (interval / 2.0f < 37.5f)
                        nearSq = interval >= 30.0f ? interval * interval : 900.0f;
                    else
                        nearSq = interval * interval;
                }
                const float scanSq = nearSq > v * v ? nearSq : v * v;
                const float lead = actor->movemode != AI_MOVEMODE_STOP ? v * v * 0.01f : 0.0f;
                const bool exhausted = Path_LookaheadExhausted(&path);
                const bool yielding = actor->followActor || (checkYield && Actor_IsAtGoal(actor));
                int collected[MAX_SENTIENTS];
                int collectedCount = 0;
                Sentient *obstacle = nullptr;
                float obstacleDistSq = scanSq;
                Sentient *sentients = AI_SentientArray();
                for (int i = 0; i < MAX_SENTIENTS; i++)
                {
                    Sentient *s = &sentients[i];
                    if (!s->inUse || !s->ent || s == actor->sentient)
                        continue;
                    gentity *e = s->ent;
                    Actor *b = e->actor;
                    if (b && (s->aiteam == Sentient_OpposingTeam(actor->sentient->aiteam) || b->followEnt == ent))
                        continue;
                    const float dz = p[2] - e->r.currentOrigin[2];
                    if (dz * dz >= 6400.0f)
                        continue;
                    const float d[2] = {e->r.currentOrigin[0] - p[0], e->r.currentOrigin[1] - p[1]};
                    const float distSq = d[0] * d[0] + d[1] * d[1];
                    if (distSq >= scanSq)
                        continue;
                    if (!(m[0] * d[0] + m[1] * d[1] - lead > 0.0f ||
                          path.steerDir[0] * d[0] + path.steerDir[1] * d[1] > 0.0f || exhausted))
                        continue;
                    if (!b && !(actor->physics.clipMask & 0x2000000))
                        continue;
                    float motion[2] = {0.0f, 0.0f};
                    if (b && !b->followActor && !EntHandle_Target(b->pushEnt))
                    {
                        motion[0] = b->physics.delta[0] * 20.0f;
                        motion[1] = b->physics.delta[1] * 20.0f;
                    }
                    else if (!b && e->client)
                    {
                        motion[0] = e->client->ps.velocity[0];
                        motion[1] = e->client->ps.velocity[1];
                    }
                    const float mSq = motion[0] * motion[0] + motion[1] * motion[1];
                    const float vASq = actor->physics.velocity[0] * actor->physics.velocity[0] +
                                       actor->physics.velocity[1] * actor->physics.velocity[1];
                    const bool standing = actor->followActor == actor || mSq < 1.0f || mSq * 25.0f <= vASq;
                    if (!standing)
                    {
                        if (distSq >= nearSq)
                            continue;
                        // Of two oncoming characters only the lower entity
                        // number treats the other as an obstacle.
                        if (m[0] * motion[0] + m[1] * motion[1] < 0.0f && ent->s.number >= e->s.number && !yielding)
                            continue;
                        if (m[0] * motion[0] + m[1] * motion[1] >= 0.0f)
                            continue;
                    }
                    if (b && collectedCount < MAX_SENTIENTS)
                        collected[collectedCount++] = e->s.number;
                    const float lateral = u[0] * d[1] - u[1] * d[0];
                    const float a = u[0] * d[0] + u[1] * d[1] - path.lookaheadDist;
                    if (lateral * lateral >= 900.0f || (a > 0.0f && a * a + lateral * lateral >= 1406.25f))
                        continue;
                    if (distSq < obstacleDistSq)
                    {
                        obstacle = s;
                        obstacleDistSq = distSq;
                    }
                }
                if (!obstacle || actor->nododgemove || Dvar_GetBool(ai_noDodge))
                {
                    if (path.sideStepEntNum != ENTITYNUM_NONE && path.sideStepPoints <= 0)
                    {
                        path.sideStepEntNum = ENTITYNUM_NONE;
                        if (path.sideStepPoints < 0)
                            path.sideStepPoints = 0;
                    }
                    actor->avoidUntil = 0;
                    outcome = GO;
                }
                else
                {
                    gentity *o = obstacle->ent;
                    if (path.sideStepEntNum != o->s.number)
                    {
                        actor->avoidUntil = 0;
                        if (path.sideStepPoints < 0)
                            path.sideStepPoints = 0;
                        path.sideStepEntNum = static_cast<int16_t>(o->s.number);
                    }
                    if (obstacle->aiteam == Sentient_OpposingTeam(actor->sentient->aiteam))
                    {
                        if (obstacleDistSq < 1406.25f)
                        {
                            if (EntHandle_Target(actor->sentient->enemy) == o)
                                Actor_ClearPath(actor);
                            actor->blockedUntil = level.time + 500;
                            outcome = STOP;
                        }
                    }
                    else if (level.time < actor->avoidUntil)
                    {
                        outcome = GO;
                    }
                    else
                    {
                        int rejoin = path.pointCount - 1 - (path.sideStepPoints > 0 ? path.sideStepPoints : 0);
                        if (path.lookaheadIndex < rejoin)
                            rejoin = path.lookaheadIndex;
                        const bool lookaheadRejoin =
                            path.lookaheadDistToNext != 0.0f && path.lookaheadDist >= std::sqrt(obstacleDistSq) + 37.5f;
                        const int mask = actor->physics.clipMask | (o->actor ? 0x4 : 0x8004);
                        const float r[2] = {u[1], -u[0]};
                        const float *oo = o->r.currentOrigin;
                        float s1[3] = {oo[0] - 37.5f * u[0] + 37.5f * r[0], oo[1] - 37.5f * u[1] + 37.5f * r[1], oo[2]};
                        float s2[3] = {s1[0] + 75.0f * u[0], s1[1] + 75.0f * u[1], oo[2]};
                        bool stepped = Path_AttemptSideStep(&path, p, s1, s2, rejoin, collected, collectedCount,
                                                            ent->s.number, mask, lookaheadRejoin);
                        if (!stepped)
                        {
                            for (int k = 0; k < 2; k++)
                            {
                                s1[k] -= 75.0f * r[k];
                                s2[k] -= 75.0f * r[k];
                            }
                            stepped = Path_AttemptSideStep(&path, p, s1, s2, rejoin, collected, collectedCount,
                                                           ent->s.number, mask, lookaheadRejoin);
                        }
                        actor->avoidUntil = level.time + 1000;
                        if (stepped)
                        {
                            outcome = actor->movemode != AI_MOVEMODE_STOP ? GO : STOP;
                        }
                        else
                        {
                            // Nowhere to step: queue behind it.
                            if (!(o->actor && o->actor->followEnt == ent))
                            {
                                actor->followActor = actor;
                                actor->followEnt = o;
                            }
                            actor->blockedUntil = level.time + 500;
                            outcome = STOP;
                        }
                    }
                }
            }
        }
    }
    if (outcome == STOP)
    {
        Actor_AnimMoveOrStop(actor, Actor_GetStopAnimScript(actor));
        if (Actor_StillOwns(ent, actor))
            actor->arrivalNotifyPending = 0;
        return;
    }
    if (outcome == GO && preferRun)
        Actor_AnimMoveRun(actor);
    else
        Actor_AnimMoveWalk(actor);
    if (!Actor_StillOwns(ent, actor))
        return;
    actor->requestarrivalnotify = 0;
    if (!wasMoving && Actor_IsMoving(actor))
    {
        Actor_ClearVelocityRing(actor);
        ent->flags &= ~(0x4000000 | 0x8000000);
        path.arrivalTimer = 0;
    }
}
