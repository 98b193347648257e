// The actor methods of movement, look-at, stances and modes: arrivals,
// may-move tests, teleports, the orientation, animation and traversal modes,
// what the last move hit, and the path and node queries scripts ask.
#include "ai/ai_local.h"

#include <cmath>
#include <cstring>

#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/math_vector.h"

namespace
{
// Stances are single bits, so a set of them fits in one mask and sets combine with | and &: stand
// and crouch give 1 | 2 = 3, all three give 7.
constexpr int STANCE_STAND = 1;
constexpr int STANCE_CROUCH = 2;
constexpr int STANCE_PRONE = 4;
constexpr int STANCE_ALL = STANCE_STAND | STANCE_CROUCH | STANCE_PRONE;
constexpr int AI_STATE_COVER_ARRIVAL = 5;
// Serves as a threshold and as a floor: a speed argument has to be above it to be taken, and
// setting a look-at target lifts a lower stored speed up to it.
constexpr float LOOK_AT_MIN_SPEED = 20.0f;
constexpr int EF_TELEPORT_BIT = 0x2;
// Has the same value as CONTENTS_BODY below but belongs to another field: this one is tested in an
// entity's flags, the other is set and cleared in a clip mask. They are not interchangeable.
constexpr int FL_OBSTACLE = 0x2000000;
constexpr int CONTENTS_BODY = 0x2000000;
constexpr int ANIMMODE_NOPHYSICS = 8;
// Both teleport limits are squared so that they compare with a squared distance without a root:
// 100 stands for 10 units, 16384 for 128 units.
constexpr float TELEPORT_NEAR_SQ = 100.0f;
constexpr float TELEPORT_FAR_SQ = 16384.0f;
// Used upwards and downwards from the target, so the ground probe is 144 units long.
constexpr float MAY_MOVE_PROBE_HEIGHT = 72.0f;
constexpr float MAY_MOVE_MAX_DROP = 32.0f;
constexpr int MAY_MOVE_GROUND_MASK = 0xA000;
constexpr int MAY_MOVE_PATH_MASK = 0x8004;
// The game's row of the movement callbacks: its traces see the game world.
constexpr uint8_t GAME_MOVE_CALLBACK_ROW = 1;

// The orientation request the actor turns by: the script's while it has one.
AIOrient &EffectiveOrient(Actor *actor)
{
    // Hands back a reference, so a write through it lands in the request that is in force and
    // leaves the other one as it was.
    return actor->scriptOrient.mode != AI_ORIENT_INVALID ? actor->scriptOrient : actor->codeOrient;
}

// Changes the yaw alone; the request's own pitch is passed back in.
void SetOrientYaw(AIOrient &orient, float yaw) { AIOrient_SetAngles(&orient, orient.pitch, yaw); }

// The body yaw the actor turns to from now on.
void SetDesiredYaw(Actor *actor, float yaw)
{
    // The request receives the yaw as given while desiredangle receives it wrapped, so -90 is
    // stored there as 270. Both are set together so that the turn target and the request agree.
    SetOrientYaw(EffectiveOrient(actor), yaw);
    actor->desiredangle = Math_WrapAngle360(yaw);
}

void ClearMove(Actor *actor)
{
    // Velocity and the pending displacement are cleared together; either one left over would carry
    // motion from before the stop into the next move.
    ActorPhysicsState &physics = actor->physics;
    physics.velocity[0] = physics.velocity[1] = physics.velocity[2] = 0.0f;
    physics.delta[0] = physics.delta[1] = physics.delta[2] = 0.0f;
}

// Puts the entity and its movement state at the point, relinking it when it
// was linked.
void PlaceEntity(Actor *actor, const float *origin)
{
    gentity *ent = actor->ent;
    // The entity and the physics state each hold an origin. Both have to be written, or the next
    // physics step would start from the old place.
    G_SetEntityOrigin(ent, origin);
    Math_CopyVec3(origin, actor->physics.origin);
    if (ent->r.linked)
        SV_AddEntityToWorld(ent);
}

// Tests the tag attachment to a parent entity, which is a different thing from r.linked, the
// entity's presence in the world that PlaceEntity looks at.
bool IsLinkedToEntity(const Actor *actor) { return actor->ent->tagLink != nullptr; }

void PushConstString(uint32_t id) { Scr_PushStringId(id, 0); }

// 1, 2 or 4 for "stand", "crouch" or "prone"; 0 for any other word.
int StanceBit(uint32_t word)
{
    if (word == scr_const.stand)
        return STANCE_STAND;
    if (word == scr_const.crouch)
        return STANCE_CROUCH;
    if (word == scr_const.prone)
        return STANCE_PRONE;
    return 0;
}

// An actor that never had its stances set may take every stance.
int AllowedStances(const Actor *actor) { return actor->allowedStances ? actor->allowedStances : STANCE_ALL; }

// Within 80 units in height and 15 across of the node's spot.
bool StandsAtNode(const Actor *actor, const pathnode *node)
{
    // The horizontal test works on squares and includes the limit: offsets of 9 and 12 give 81 +
    // 144 = 225, which equals 15 * 15 and still counts as standing there.
    const float *origin = actor->ent->r.currentOrigin;
    const float dx = origin[0] - node->origin[0], dy = origin[1] - node->origin[1];
    return std::fabs(origin[2] - node->origin[2]) <= 80.0f && dx * dx + dy * dy <= 15.0f * 15.0f;
}

// Enters an arrival state from script argument 0, the point, and argument 1, the yaw. States from
// AIS_FIRST_PUSHABLE up go on top of the state stack; lower ones replace the current state.
void StartArrival(Actor *actor, int state)
{
    if (state >= AIS_FIRST_PUSHABLE)
    {
        Actor_PushState(actor, state);
    }
    else
    {
        // A state requested earlier this frame still waits on the stack.
        if (actor->simulatedStateLevel)
            return;
        // Reached with simulatedStateLevel at zero. In the other case the function has already
        // left, with the arrival offset, yaw and motion unchanged.
        Actor_SetState(actor, state);
    }
    float point[3];
    Scr_ArgFiniteVector(0, point, 0);
    // The arrival is kept as an offset from where the actor stands now: from (100, 0, 0) to a
    // point at (130, 0, 0) it is (30, 0, 0).
    Math_SubtractVec3(point, actor->ent->r.currentOrigin, actor->arrivalOffset);
    actor->arrivalYaw = Scr_ArgFiniteFloat(1, 0);
    // The actor enters the arrival at rest, so speed from its run is not added to the approach.
    ClearMove(actor);
    SetDesiredYaw(actor, actor->arrivalYaw);
}

// Whether the actor may walk from a to b: ground under b that is not in
// solid (and, with the drop check, not more than 32 units below a), and a
// clear prediction trace between them.
bool MayMove(Actor *actor, const float *a, const float *b, bool dropCheck)
{
    // An attached actor is refused before any trace is made, whatever the two points are.
    if (IsLinkedToEntity(actor))
        return false;
    const int entityNum = actor->ent->s.number;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float top[3] = {b[0], b[1], b[2] + MAY_MOVE_PROBE_HEIGHT};
    const float bottom[3] = {b[0], b[1], b[2] - MAY_MOVE_PROBE_HEIGHT};
    TraceResult trace{};
    // Zero mins and maxs make the box trace a plain line down through b. The actor's own entity
    // number is passed so that it does not block its own probe.
    ai_traceBox(&trace, top, zero, zero, bottom, entityNum, actor->physics.clipMask | MAY_MOVE_GROUND_MASK);
    // The probe began inside something solid, so there is no open space at 72 units above b.
    if (trace.startSolid)
        return false;
    if (dropCheck)
    {
        // Turns the trace fraction into a height. With b at height 0 the line runs from 72 to -72:
        // a fraction of 0.5 puts the ground at 0, and 0.75 puts it at -36. From a at height 0 the
        // second is refused, since 0 > -36 + 32. A probe that hits nothing has fraction 1 and
        // counts as ground 72 units below b.
        const float ground = top[2] + trace.fraction * (bottom[2] - top[2]);
        if (a[2] > ground + MAY_MOVE_MAX_DROP)
            return false;
    }
    float reached[3];
    // A prone actor has its own step height, so the same ledge may give a different answer
    // depending on the stance.
    const float step = actor->physics.prone ? PATH_PRONE_STEP_HEIGHT : PATH_STEP_HEIGHT;
    // The point the trace got to is written to reached but not used here; the yes or no alone
    // decides.
    if (!Path_PredictionTrace(a, b, entityNum, actor->physics.clipMask | MAY_MOVE_PATH_MASK, reached, step, false,
                              entityNum))
        return false;
    // Stamped on success alone. A refused test leaves the time of the last move that was allowed.
    actor->lastMayMoveTime = level.time;
    return true;
}

// The first entity in use whose classname is "player".
gentity *FirstPlayer()
{
    for (int i = 0; i < level.num_entities; i++)
    {
        gentity *ent = &g_entities[i];
        // Class names are compared as string ids, not as text. The slot must be in use, since a
        // freed slot could still hold an old name.
        if (ent->r.inUse && ent->classname && ent->classname == scr_const.player)
            return ent;
    }
    return nullptr;
}

void PlayerEye(gentity *player, float *eye)
{
    // Takes the most exact eye there is: the sentient's, then the one from the client's player
    // state, and as a last resort the bare origin, which has no eye height.
    if (player->sentient)
        Sentient_GetEyePosition(player->sentient, eye);
    else if (player->client)
        G_PlayerEyePosition(&player->client->ps, eye);
    else
        Math_CopyVec3(player->r.currentOrigin, eye);
}

// Flips the bit instead of setting it, so two calls in one move leave the flags as they were.
void ToggleTeleportBit(gentity *ent) { ent->s.lerp.eFlags ^= EF_TELEPORT_BIT; }

bool InStoppingPhase(const Actor *actor)
{
    // A path is required first; the arrival timer and the stop-soon mode mean nothing for this
    // test without one.
    return Actor_HasPath(actor) && (actor->path.arrivalTimer || actor->movemode == AI_MOVEMODE_STOP_SOON);
}

// Moves the actor to argument 0 (facing argument 1 when given); guarded,
// the player must see neither end of a move over 10 units and a short move
// must not cut a stop short.
int Teleport(Actor *actor, bool guarded)
{
    gentity *ent = actor->ent;
    float origin[3];
    Scr_ArgFiniteVector(0, origin, 0);
    // Without a second argument the actor keeps its angles, its turn target and its look angles.
    const bool withAngles = Scr_ArgCount(0) > 1;
    float angles[3] = {0.0f, 0.0f, 0.0f};
    if (withAngles)
        Scr_ArgFiniteVector(1, angles, 0);
    // Measured before the entity is placed, because the goal and node steps further down still
    // need the length of the move after the origin has changed.
    const float distSq = Math_DistanceSquaredVec3(ent->r.currentOrigin, origin);
    const bool linked = IsLinkedToEntity(actor);
    if (linked)
        ToggleTeleportBit(ent);
    if (guarded)
    {
        // Moves of 10 units or less skip the player lookup and with it both sight tests. With no
        // player found, sight refuses nothing.
        gentity *player = distSq > TELEPORT_NEAR_SQ ? FirstPlayer() : nullptr;
        if (player)
        {
            float eye[3];
            PlayerEye(player, eye);
            // The destination is tested before the present position, so when both are in view the
            // message names the goal. Either one is enough to refuse.
            if (Actor_IsSpawnPointVisible(origin, eye, player->s.number, ent->s.number))
            {
                Com_PrintDeveloperToChannel(CON_CHANNEL_AI,
                                            "Teleport (of actor %i) failed because player could see goal pos.\n",
                                            ent->s.number);
                return 0;
            }
            if (Actor_IsSpawnPointVisible(ent->r.currentOrigin, eye, player->s.number, ent->s.number))
            {
                Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Teleport failed because player could see actor (%i).\n",
                                            ent->s.number);
                return 0;
            }
        }
        // A linked entity has toggled the bit already: a second toggle would
        // undo it.
        if (distSq > TELEPORT_FAR_SQ && !linked)
            ToggleTeleportBit(ent);
        // Covers the short moves that the sight tests skip. It cannot meet the toggle above in one
        // call: that needs more than 128 units, this at most 10.
        if (!linked && distSq <= TELEPORT_NEAR_SQ && InStoppingPhase(actor))
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_AI, "Teleport failed because actor (%i) in mid-stopping.\n",
                                        ent->s.number);
            return 0;
        }
    }
    PlaceEntity(actor, origin);
    ClearMove(actor);
    // A goal that follows the enemy survives only a move of at most 10 units that ends inside the
    // goal. Otherwise the flag is dropped first and the goal then updated without it.
    if (actor->goalIsEnemy && (!Actor_PointInGoal(origin, &actor->goal) || distSq > TELEPORT_NEAR_SQ))
    {
        actor->goalIsEnemy = 0;
        Actor_UpdateGoal(actor);
    }
    if (withAngles)
    {
        G_SetEntityAngles(ent, angles);
        // The code's request takes the new yaw in both kinds of teleport. The script's request is
        // changed in the guarded kind alone, and then only if it is in force, so a forced teleport
        // leaves the script's yaw in place.
        SetOrientYaw(actor->codeOrient, angles[1]);
        if (guarded && actor->scriptOrient.mode != AI_ORIENT_INVALID)
            SetOrientYaw(actor->scriptOrient, angles[1]);
        actor->desiredangle = Math_WrapAngle360(angles[1]);
        // The look yaw follows the new facing while the look pitch is kept.
        Actor_SetLookAngles(actor, actor->lookAngles[0], angles[1]);
    }
    // After a real change of place the claimed node and the remembered nearest node belong to the
    // old spot. The memory is invalidated before the new lookup, so that the lookup does not
    // answer with the old node.
    if (!linked && distSq > TELEPORT_NEAR_SQ)
    {
        Path_RelinquishNode(actor->sentient);
        Sentient_InvalidateNearestNode(actor->sentient);
        Sentient_NearestNode(actor->sentient);
    }
    return 1;
}

// "none", "obstacle" or "world" for an entity number.
void PushHitEntityType(int entityNum)
{
    // The "none" number is tested before the range test, and the range test before g_entities is
    // indexed. A number outside the array is reported as "world".
    if (entityNum == ENTITYNUM_NONE_GROUND)
        PushConstString(scr_const.none);
    else if (entityNum >= 0 && entityNum < MAX_GENTITIES && (g_entities[entityNum].flags & FL_OBSTACLE))
        PushConstString(scr_const.obstacle);
    else
        PushConstString(scr_const.world);
}

// The negotiation link the actor's next path point starts, when it does.
bool NextLinkIsNegotiation(const Actor *actor)
{
    // Points are stored from the goal backwards, so the next point is the last in the array. With
    // pointCount 5 the link has to start at index 4 and ends at index 3, which is why at least two
    // points are needed.
    const ActorPath &path = actor->path;
    return Path_UsesNegotiation(&path) && path.pointCount >= 2 && path.negotiationStartIndex == path.pointCount - 1;
}

void PushPathPointNode(const Actor *actor, int index)
{
    // A path point may have no node, shown by a negative number. Nothing is pushed then, so the
    // script gets no node.
    const int nodeNum = actor->path.points[index].nodeNum;
    if (nodeNum >= 0)
        Path_PushNode(Path_NodeByIndex(static_cast<uint32_t>(nodeNum)));
}

void RaiseOrientModeUsage()
{
    Scr_RaiseError("orientMode must be 'face angle', 'face current', 'face direction', 'face enemy', 'face enemy or "
                   "motion', 'face goal', 'face motion', 'face point', or 'face default'\n'face direction' and 'face "
                   "point' take a second argument that is a vector giving the way to face\n'face angle' takes a "
                   "second argument that is a yaw angle\n",
                   0);
}
}  // namespace

// --- Look-at ---------------------------------------------------------------------------------

void Actor_SetLookAt(Actor *actor, const float *point, float speed)
{
    Math_CopyVec3(point, actor->lookAtPos);
    // A speed of 20 or less, such as the 0 passed for a missing argument, keeps the speed from
    // before. After a call with 50, a call with 0 still turns at 50; with nothing stored yet it
    // ends at 20.
    if (speed > LOOK_AT_MIN_SPEED)
        actor->lookAtMaxSpeed = speed;
    if (actor->lookAtMaxSpeed < LOOK_AT_MIN_SPEED)
        actor->lookAtMaxSpeed = LOOK_AT_MIN_SPEED;
    actor->lookAtHasTarget = 1;
}

// Ends the look-at but leaves lookAtPos alone. A speed above 20 replaces the stored maximum, which
// also carries over to a later look-at that gives no speed.
void Actor_StopLookAt(Actor *actor, float speed)
{
    if (speed > LOOK_AT_MIN_SPEED)
        actor->lookAtMaxSpeed = speed;
    actor->lookAtHasTarget = 0;
}

// --- Arrivals, enemies and the body pitch ---------------------------------------------------

void ActorCmd_startcoverarrival(uint32_t entref, int)
{
    // Actor_MethodActor yields null when there is no actor to act on. The commands here then stop
    // before reading arguments or pushing a result.
    if (Actor *actor = Actor_MethodActor(entref))
        StartArrival(actor, AI_STATE_COVER_ARRIVAL);
}

void ActorCmd_starttraversearrival(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        StartArrival(actor, AIS_NEGOTIATION);
}

void ActorCmd_flagenemyunattackable(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Actor_FlagEnemyUnattackable(actor);
}

void ActorCmd_clearpitchorient(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        actor->bodyBlend.corpseOrient = actor->bodyBlend.pitchOrient = 0;
}

void ActorCmd_setlookatanimnodes(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const XAnimTree *tree = Actor_GetLookAtWord(actor);
    uint16_t nodes[3];
    // An animation argument is cut to its low 16 bits, the part that is stored as a node number.
    // All three are read before the actor is changed.
    for (int i = 0; i < 3; i++)
        nodes[i] = static_cast<uint16_t>(Scr_ArgAnim(i, tree, 0) & 0xFFFF);
    Actor_SetLookAtAnimNodes(actor, nodes[0], nodes[1], nodes[2]);
}

void ActorCmd_setlookat(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // lookAtActive has to be set before a target is accepted; the error leaves the present target
    // and speed untouched.
    if (!actor->lookAtActive)
    {
        Scr_RaiseError("LookAt Called without setLookAtAnimNodes being called first.", 0);
        return;
    }
    float point[3];
    Scr_ArgFiniteVector(0, point, 0);
    const float speed = Scr_ArgCount(0) > 1 ? Scr_ArgFiniteFloat(1, 0) : 0.0f;
    Actor_SetLookAt(actor, point, speed);
}

void ActorCmd_setlookatyawlimits(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Actor_SetLookAtYawLimits(actor, Scr_ArgFiniteFloat(0, 0), Scr_ArgFiniteFloat(1, 0), Scr_ArgFiniteFloat(2, 0));
}

void ActorCmd_stoplookat(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Actor_StopLookAt(actor, Scr_ArgCount(0) > 0 ? Scr_ArgFiniteFloat(0, 0) : 0.0f);
}

// --- Sight and movement tests ----------------------------------------------------------------

void ActorCmd_cansee(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    gentity *other = G_ScriptArgEntity(0);
    int seen;
    // An entity without a sentient takes the uncached test, and a second argument is ignored for
    // it.
    if (!other->sentient)
    {
        seen = Actor_CanSeeEntityDefault(actor, other);
    }
    else
    {
        // The oldest sight result accepted, given in seconds and kept in milliseconds: 0.5 becomes
        // 500, and no argument means 250. The clamp bounds it to the span limit in both
        // directions.
        const int maxAge = Scr_ArgCount(0) > 1 ? std::clamp(Math_TruncateToInt(Scr_ArgFiniteFloat(1, 0) * 1000.0f),
                                                            -G_TIME_SPAN_LIMIT_MS, G_TIME_SPAN_LIMIT_MS)
                                               : 250;
        seen = Actor_CanSeeSentientCached(actor, other->sentient, maxAge);
    }
    Scr_PushInt(seen ? 1 : 0, 0);
}

void ActorCmd_maymovetopoint(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    float to[3];
    Scr_ArgFiniteVector(0, to, 0);
    // The drop check is on unless the script passes 0 as the second argument.
    const bool dropCheck = Scr_ArgCount(0) > 1 ? Scr_ArgInt(1, 0) != 0 : true;
    Scr_PushInt(MayMove(actor, actor->ent->r.currentOrigin, to, dropCheck) ? 1 : 0, 0);
}

void ActorCmd_maymovefrompointtopoint(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    float from[3], to[3];
    Scr_ArgFiniteVector(0, from, 0);
    Scr_ArgFiniteVector(1, to, 0);
    const bool dropCheck = Scr_ArgCount(0) > 2 ? Scr_ArgInt(2, 0) != 0 : true;
    Scr_PushInt(MayMove(actor, from, to, dropCheck) ? 1 : 0, 0);
}

void ActorCmd_teleport(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Scr_PushInt(Teleport(actor, true), 0);
}

void ActorCmd_forceteleport(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Scr_PushInt(Teleport(actor, false), 0);
}

void ActorCmd_withinapproxpathdist(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const float dist = Scr_ArgFiniteFloat(0, 0);
    // The path helper answers the opposite question, so its yes becomes 0. The result is pushed as
    // a float, not as an integer.
    Scr_PushFloat(Path_RemainingLongerThan(&actor->path, dist) ? 0.0f : 1.0f, 0);
}

// A direct path: the lookahead reaches the path's end and its last check
// found the way there clear.
void ActorCmd_ispathdirect(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const ActorPath &path = actor->path;
    // A path with a negotiation in it is not direct, even when both lookahead flags are set.
    const bool direct = Path_Exists(&path) && !Path_UsesNegotiation(&path) &&
                        (path.flags & PATH_FLAG_LOOKAHEAD_AT_END) && (path.flags & PATH_FLAG_LOOKAHEAD_OK);
    Scr_PushInt(direct ? 1 : 0, 0);
}

// --- Stances and modes -----------------------------------------------------------------------

void ActorCmd_allowedstances(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const int count = Scr_ArgCount(0);
    if (!count)
    {
        Scr_RaiseError("no stances given in allowedStances()\n", 0);
        return;
    }
    int mask = 0;
    for (int i = 0; i < count; i++)
    {
        const int bit = StanceBit(Scr_ArgStringId(i, 0));
        // An unknown word is reported and adds no bit, while repeated words add the same bit again
        // without effect.
        if (!bit)
            Scr_RaiseError(Com_FormatTemp("invalid stance '%s' in allowedStances()\n", Scr_ArgString(i, 0)), 0);
        mask |= bit;
    }
    // A stored 0 stands for "not set", so an empty mask is replaced by all stances before it is
    // saved.
    if (!mask)
    {
        mask = STANCE_ALL;
        Scr_RaiseError("no allowed stances given", 0);
    }
    actor->allowedStances = static_cast<uint8_t>(mask);
}

void ActorCmd_isstanceallowed(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const int bit = StanceBit(Scr_ArgStringId(0, 0));
    if (!bit)
    {
        Scr_RaiseError(Com_FormatTemp("invalid stance '%s' in isStanceAllowed()\n", Scr_ArgString(0, 0)), 0);
        return;
    }
    // Starts from every stance and is narrowed by the path ahead, or without a path by the claimed
    // node, provided the actor stands at it.
    int permitted = STANCE_ALL;
    const pathnode *claimed = actor->sentient->node;
    if (Actor_HasPath(actor))
        permitted = Path_AllowedStancesAhead(&actor->path);
    else if (claimed && StandsAtNode(actor, claimed))
        permitted = Path_NodeAllowedStances(claimed);
    const int allowed = AllowedStances(actor);
    // The surroundings narrow the actor's own stances but may not leave it with none. Permitted 3
    // and allowed 6 give 2, crouch. Permitted 1 and allowed 6 share nothing, so the actor's own 6
    // decides: crouch and prone pass, stand does not.
    const int both = permitted & allowed;
    Scr_PushInt(((both ? both : allowed) & bit) ? 1 : 0, 0);
}

void ActorCmd_traversemode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // An unknown word raises the error and leaves the traverse mode as it was.
    const uint32_t word = Scr_ArgStringId(0, 0);
    if (word == scr_const.gravity)
        actor->traverseMode = 1;
    else if (word == scr_const.nogravity)
        actor->traverseMode = 2;
    else if (word == scr_const.noclip)
        actor->traverseMode = 3;
    else
        Scr_RaiseError("traverseMode must be 'gravity', 'nogravity', or 'noclip'\n", 0);
}

// The server keeps no animation-driven motion between frames: each frame's
// root motion is read from the tree, so a new mode needs no reset.
void ActorCmd_animmode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const uint32_t word = Scr_ArgStringId(0, 0);
    struct ModeWord
    {
        uint16_t word;
        int mode;
    };
    const ModeWord modes[] = {
        {scr_const.nophysics, ANIMMODE_NOPHYSICS},
        {scr_const.gravity, 4},
        {scr_const.nogravity, 6},
        {scr_const.angle_deltas, 3},
        {scr_const.zonly_physics, 7},
        {scr_const.none, 0},
        {scr_const.normal, 1},
    };
    for (const ModeWord &mode : modes)
    {
        if (word != mode.word)
            continue;
        actor->animMode = mode.mode;
        // The entity flag has to follow the mode: "nophysics" sets it and the other modes clear
        // it, so that it does not outlast a mode change.
        if (mode.mode == ANIMMODE_NOPHYSICS)
            actor->ent->flags |= EF_ANIM_SCRIPTED;
        else
            actor->ent->flags &= ~EF_ANIM_SCRIPTED;
        return;
    }
    Scr_RaiseError("illegal call to animmode()\n", 0);
}

void ActorCmd_orientmode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    gentity *ent = actor->ent;
    // The words below write the script's request, which outranks the code's until "face default"
    // makes its mode invalid again.
    AIOrient &orient = actor->scriptOrient;
    const uint32_t word = Scr_ArgStringId(0, 0);
    if (word == scr_const.face_angle)
    {
        // The words that give a fixed yaw share this mode and differ in where the yaw comes from:
        // an argument, the present facing, a direction or a point.
        orient.mode = AI_ORIENT_DONT_CHANGE;
        SetOrientYaw(orient, Scr_ArgFiniteFloat(1, 0));
    }
    else if (word == scr_const.face_current)
    {
        orient.mode = AI_ORIENT_DONT_CHANGE;
        SetOrientYaw(orient, ent->r.currentAngles[1]);
    }
    else if (word == scr_const.face_direction)
    {
        float dir[3];
        Scr_ArgFiniteVector(1, dir, 0);
        // A vector with no horizontal part has no yaw. It is refused before the request is
        // touched, so the earlier orientation stays in force.
        if (dir[0] == 0.0f && dir[1] == 0.0f)
        {
            Scr_RaiseError("cannot face (0, 0, *)", 0);
            return;
        }
        orient.mode = AI_ORIENT_DONT_CHANGE;
        SetOrientYaw(orient, Math_YawOfVec2(dir));
    }
    else if (word == scr_const.face_point)
    {
        float point[3];
        Scr_ArgFiniteVector(1, point, 0);
        orient.mode = AI_ORIENT_DONT_CHANGE;
        const float offset[2] = {point[0] - ent->r.currentOrigin[0], point[1] - ent->r.currentOrigin[1]};
        // A point less than one unit away gives no dependable direction, so the request keeps its
        // former yaw though its mode has changed. An offset of (0.6, 0.6) gives 0.72 and is such a
        // case.
        if (offset[0] * offset[0] + offset[1] * offset[1] >= 1.0f)
            SetOrientYaw(orient, Math_YawOfVec2(offset));
    }
    else if (word == scr_const.face_enemy)
        orient.mode = AI_ORIENT_ENEMY;
    else if (word == scr_const.face_enemy_or_motion)
        orient.mode = AI_ORIENT_ENEMY_OR_MOTION;
    else if (word == scr_const.face_goal)
        orient.mode = AI_ORIENT_GOAL;
    else if (word == scr_const.face_motion)
        orient.mode = AI_ORIENT_MOTION;
    else if (word == scr_const.face_default)
        orient.mode = AI_ORIENT_INVALID;
    else
    {
        RaiseOrientModeUsage();
        return;
    }
    // Read through EffectiveOrient and not from orient, because after "face default" the yaw that
    // counts is the code's.
    actor->desiredangle = EffectiveOrient(actor).bodyYaw;
    // A third argument above 0 turns the body at once instead of over time. Its position is fixed,
    // so words that need no second argument still have to pass one to reach it.
    if (Scr_ArgCount(0) > 2 && Scr_ArgInt(2, 0) > 0)
        Actor_SetYaw(actor, actor->desiredangle);
}

// --- Motion queries and prediction -----------------------------------------------------------

void ActorCmd_getmotionangle(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const float *velocity = actor->physics.velocity;
    float yaw = 0.0f;
    // The velocity counts as motion above one unit per second. Below that its direction is mostly
    // noise, and the path's lookahead direction is used if there is a path.
    if (velocity[0] * velocity[0] + velocity[1] * velocity[1] > 1.0f)
        yaw = Math_YawOfVec2(velocity);
    else if (Actor_HasPath(actor))
        yaw = Math_YawOfVec2(actor->path.lookaheadDir);
    // The angle is relative to the body and wrapped to the half turn on either side: motion at 350
    // with the body at 10 gives 340, which is pushed as -20.
    Scr_PushFloat(AI_WrapAngle180(yaw - actor->ent->r.currentAngles[1]), 0);
}

// No search of this game yields the enemy's likely path, so its direction
// is never known.
void ActorCmd_getanglestolikelyenemypath(uint32_t entref, int) { Actor_MethodActor(entref); }

void ActorCmd_lerpposition(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // Other modes let the physics move the actor, which would work against a position set by the
    // script.
    if (actor->animMode != ANIMMODE_NOPHYSICS)
    {
        Scr_RaiseError("cannot lerp position if animMode is not 'nophysics'", 0);
        return;
    }
    gentity *ent = actor->ent;
    float origin[3], angles[3];
    Scr_ArgFiniteVector(0, origin, 0);
    Scr_ArgFiniteVector(1, angles, 0);
    G_SetEntityAngles(ent, angles);
    SetDesiredYaw(actor, angles[1]);
    ActorPhysicsState &physics = actor->physics;
    for (int k = 0; k < 3; k++)
    {
        // The velocity that covers the distance in 0.05 seconds: a step of 3 units gives 60 units
        // per second. It has to be worked out before PlaceEntity changes the origin it is measured
        // from.
        physics.velocity[k] = (origin[k] - ent->r.currentOrigin[k]) * 20.0f;
        physics.delta[k] = 0.0f;
    }
    PlaceEntity(actor, origin);
    // The old ground may not be under the new place, so the actor counts as standing on nothing
    // and getgroundenttype answers "none".
    physics.groundEntityNum = ENTITYNUM_NONE_GROUND;
}

// One frame of the actor's motion in the animation's mode, carried out at
// once; the motion mode the actor had comes back afterwards.
void ActorCmd_predictoriginandangles(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    if (IsLinkedToEntity(actor))
    {
        Scr_RaiseError("cannot predict when linked to an entity", 0);
        return;
    }
    if (actor->animMode == ANIMMODE_NOPHYSICS)
    {
        Scr_RaiseError("cannot predict when using no physics", 0);
        return;
    }
    const int saved = actor->moveMode;
    // An animation mode of 0 cannot drive the frame, so 4, the mode "gravity" selects, takes its
    // place.
    actor->moveMode = actor->animMode ? actor->animMode : 4;
    gentity *ent = actor->ent;
    Actor_SimulateFrame(actor);
    // The simulated frame may end with the entity no longer owning this actor. The entity pointer
    // was fetched beforehand so that this can be asked without reading the actor, and the mode is
    // restored only if it still holds.
    if (Actor_StillOwns(ent, actor))
        actor->moveMode = saved;
}

void Actor_PushAnimQuery(const gentity *ent) { Scr_PushInt(SV_UpdateEntityAnimTree(ent, 0.05f, Scr_ArgInt(0, 0)), 0); }

void ActorCmd_predictanim(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        SV_AdvanceEntityAnimTime(actor->ent, 0.05f);
}

void ActorCmd_gethitenttype(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        PushHitEntityType(actor->physics.bumpEntityNum);
}

void ActorCmd_gethityaw(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    if (actor->physics.bumpEntityNum == ENTITYNUM_NONE_GROUND)
    {
        Scr_RaiseError("nothing was hit", 0);
        return;
    }
    // The normal points from the surface to the actor, so it is reversed to give the yaw towards
    // what was hit: a normal of (-1, 0) gives (1, 0), yaw 0.
    const float away[2] = {-actor->physics.bumpNormal[0], -actor->physics.bumpNormal[1]};
    Scr_PushFloat(Math_YawOfVec2(away), 0);
}

void ActorCmd_getgroundenttype(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        PushHitEntityType(actor->physics.groundEntityNum);
}

void ActorCmd_isdeflected(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Scr_PushInt(actor->physics.bumpedThisFrame ? 1 : 0, 0);
}

// The state machine refuses the push for every AI type of this game (the
// dog has no custom-animation state), so the function never starts.
void ActorCmd_animcustom(uint32_t entref, int)
{
    if (Actor *actor = Actor_MethodActor(entref))
        Actor_PushState(actor, AIS_CUSTOMANIM);
}

// --- Nodes, prone space and pushing ----------------------------------------------------------

void ActorCmd_canattackenemynode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    const gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    bool visible = false;
    if (enemy && enemy->sentient)
    {
        // Sight is judged between the nodes nearest to the two, not between the two themselves. If
        // either has no node the answer is 0.
        const pathnode *own = Sentient_NearestNode(actor->sentient);
        const pathnode *theirs = Sentient_NearestNode(enemy->sentient);
        visible = own && theirs && Path_NodesVisible(own, theirs);
    }
    Scr_PushInt(visible ? 1 : 0, 0);
}

void ActorCmd_getnegotiationstartnode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    // Pushes no value unless the next link is a negotiation, so the script has to expect an
    // undefined result.
    if (actor && NextLinkIsNegotiation(actor))
        PushPathPointNode(actor, actor->path.pointCount - 1);
}

void ActorCmd_getnegotiationendnode(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (actor && NextLinkIsNegotiation(actor))
        PushPathPointNode(actor, actor->path.pointCount - 2);
}

void ActorCmd_checkprone(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    float point[3];
    Scr_ArgFiniteVector(0, point, 0);
    const float yaw = Scr_ArgFiniteFloat(1, 0);
    const bool alreadyProne = Scr_ArgInt(2, 0) != 0;
    float torsoPitch = 0.0f, waistPitch = 0.0f;
    // The two pitches are required outputs of the test and are dropped; the script learns only
    // whether the body fits.
    const bool fits = BG_TestProneSpace(actor->ent->s.number, point, 15.0f, 48.0f, yaw, &torsoPitch, &waistPitch,
                                        alreadyProne, true, true, GAME_MOVE_CALLBACK_ROW, 0, 50.0f);
    Scr_PushInt(fits ? 1 : 0, 0);
}

void ActorCmd_pushplayer(uint32_t entref, int)
{
    Actor *actor = Actor_MethodActor(entref);
    if (!actor)
        return;
    // With the body bit out of the clip mask the actor's moves are no longer stopped by bodies.
    // MayMove builds its traces on the same mask, so this also changes what the may-move tests
    // answer.
    if (Scr_ArgInt(0, 0))
        actor->physics.clipMask &= ~CONTENTS_BODY;
    else
        actor->physics.clipMask |= CONTENTS_BODY;
}
