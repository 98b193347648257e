// The actor's motion for a frame: code motion along the path or the root
// motion of its animation, turning, the body-pitch blend's bone controller,
// and the physical move that follows (collision, yielding and side steps).
#include "ai/ai_local.h"

#include <cmath>
#include <cstdlib>

#include "animation/animation.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

namespace
{
constexpr float DEG2RAD = 3.14159265f / 180.0f;
// Actor_PathStep compares speed * 20 with this length for actors of any type: up to half of it
// they steer along the lookahead direction, from the full length along the following segment, and
// in between by a mix.
constexpr float DOG_CORNER_LENGTH = 300.0f;
// Both flags live in ent->flags and carry the chosen side into the next frame, where a change of
// side is noticed. n is the flattened normal of the bumped surface.
constexpr int SIDE_FLAG_A = 0x4000000;  // sidestepping along (n.y, -n.x)
constexpr int SIDE_FLAG_B = 0x8000000;  // sidestepping along (-n.y, n.x)
constexpr int SIDE_FLAGS = SIDE_FLAG_A | SIDE_FLAG_B;

// The outputs are zeroed first, so an entity without a model object or animation tree yields no
// motion. The rotation comes back as the sine and cosine of half the yaw, which is why the angle
// is doubled: (0.7071, 0.7071) is 45 degrees doubled to 90, and the starting pair (0, 1) means no
// turn.
void GameRootMotion(gentity *ent, int flag, float *translation, float *yawChange)
{
    translation[0] = translation[1] = translation[2] = 0.0f;
    *yawChange = 0.0f;
    const DObj *dobj = DObj_FindForServerEntity(ent->s.number);
    if (!dobj || !ent->animTree)
        return;
    float rotation[2] = {0.0f, 1.0f};
    XAnim_CalcTreeNodeDelta(dobj, 0, rotation, translation, flag != 0);
    *yawChange = 2.0f * std::atan2(rotation[0], rotation[1]) / DEG2RAD;
}

// fmod keeps the sign of its input, so negative remainders need a full turn added: 725 gives 5,
// and -30 gives 330.
float WrapAngle(float angle)
{
    angle = std::fmod(angle, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    return angle;
}

float Length2D(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// The root motion's horizontal part as the physics delta, no vertical move.
void PlanarDelta(ActorPhysicsState &physics, const float *root)
{
    physics.delta[0] = root[0];
    physics.delta[1] = root[1];
    physics.delta[2] = 0.0f;
}

// Callers compare the result with squared limits to avoid a square root, so 900 there means 30
// units and 225 means 15.
float HorizontalDistSq(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

int DebugEntity() { return Dvar_GetInt(ai_debugAnimDeltas); }

// Whether the entity the actor last bumped into still blocks its path.
bool BlockerStale(const Actor *actor, int entityNum, int untilTime)
{
    // True means the entity still blocks, in spite of the function's name. The range check must
    // come before the array access, since bump numbers can also stand for the world or for no
    // entity.
    if (entityNum < 0 || entityNum >= ENTITYNUM_WORLD)
        return false;
    const gentity *other = &g_entities[entityNum];
    if (!other->r.inUse)
        return false;
    // A sentient can walk off, so it counts only until the given time. Anything else blocks for as
    // long as it has not disconnected the paths itself and the actor's path has a valid time.
    if (other->sentient)
        return level.time < untilTime;
    return !(other->flags & FL_PATHS_DISCONNECTED) && actor->path.pathTime >= 0;
}

// Yaw 0 gives forward (1, 0) and right (0, -1); yaw 90 gives forward (0, 1) and right (1, 0).
void ForwardRight(float yaw, float *forward, float *right)
{
    const float rad = yaw * DEG2RAD;
    forward[0] = std::cos(rad);
    forward[1] = std::sin(rad);
    right[0] = std::sin(rad);
    right[1] = -std::cos(rad);
}
}  // namespace

// Actor_UpdateMotion reads root motion only through this pointer, so another source can stand in
// for the animation tree. The caller zeroes both outputs before the call.
AI_RootMotionFn ai_rootMotion = GameRootMotion;

// --- Angles --------------------------------------------------------------------------------

void Actor_SetYaw(Actor *actor, float yaw)
{
    gentity *ent = actor->ent;
    // Pitch is cleared but roll is left alone, unlike in Actor_ApplyDeltaAngles, which clears
    // both.
    ent->r.currentAngles[0] = 0.0f;
    ent->r.currentAngles[1] = WrapAngle(yaw);
    if (DebugEntity() == ent->s.number)
        Com_PrintToChannel(CON_CHANNEL_AI, "%i currentYaw = %g\n", level.time, ent->r.currentAngles[1]);
}

// Turns the entity, both orients and the look angles by the same amount. If one were left out, the
// later turning steps would start from a facing that no longer matches the body.
void Actor_ApplyDeltaAngles(Actor *actor, float pitchChange, float yawChange)
{
    for (AIOrient *orient : {&actor->codeOrient, &actor->scriptOrient})
    {
        orient->pitch = WrapAngle(orient->pitch + pitchChange);
        // The new yaw is built from the body yaw, so an unfinished turn is dropped: yaw 90 with
        // body yaw 10 and a change of 20 leaves both at 30.
        orient->yaw = orient->bodyYaw = WrapAngle(orient->bodyYaw + yawChange);
    }
    gentity *ent = actor->ent;
    ent->r.currentAngles[0] = 0.0f;
    ent->r.currentAngles[2] = 0.0f;
    ent->r.currentAngles[1] = WrapAngle(ent->r.currentAngles[1] + yawChange);
    Actor_SetLookAngles(actor, actor->lookAngles[0] + pitchChange, actor->lookAngles[1] + yawChange);
}

// --- Body blend --------------------------------------------------------------------------------

void Actor_BeginBodyBlendIn(Actor *actor, int duration)
{
    FadeState &fade = actor->bodyBlend;
    if (fade.active)
    {
        // Calling this again with the same duration, or on a blend whose duration is 0, changes
        // nothing, so it can be repeated without restarting the blend.
        if (fade.duration == 0 || fade.duration == duration)
            return;
        // The fraction must be read before the duration is overwritten. The start time is then
        // moved so the blend goes on from where it was: half done with a new duration of 400 puts
        // the start 200 ms in the past.
        const float fraction = FadeState_GetFraction(&fade, level.time);
        if (fraction < 1.0f)
            fade.startTime = level.time - static_cast<int32_t>(fraction * static_cast<float>(duration));
        fade.duration = duration;
        return;
    }
    fade.corpseOrient = 0;
    fade.startTime = level.time;
    fade.active = 1;
    fade.duration = duration;
    actor->physics.prone = 1;
    gentity *ent = actor->ent;
    // The prone test also fills in the fade's torso and waist pitch; Actor_BoneController later
    // scales the torso pitch. Only the yes or no answer goes into proneok.
    actor->proneok = BG_TestProneSpace(ent->s.number, ent->r.currentOrigin, 15.0f, 48.0f, ent->r.currentAngles[1],
                                       &fade.torsoPitch, &fade.waistPitch, false, true, true, 0, 0, 50.0f)
                         ? 1
                         : 0;
}

void Actor_BoneController(const gentity *ent, int *partBits)
{
    Actor *actor = ent->actor;
    if (!actor || !actor->bodyBlend.active || !partBits)
        return;
    const auto *bones = reinterpret_cast<const uint32_t *>(partBits);
    // The highest bit of the first word stands for bone 0, the one overridden below. Without it
    // the caller has not asked for that bone and no work is needed.
    if (!(bones[0] & 0x80000000u))
        return;
    DObj *dobj = DObj_FindForServerEntity(ent->s.number);
    if (!dobj)
        return;
    const float fraction = FadeState_GetFraction(&actor->bodyBlend, level.time);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // The pitch grows with the blend: a torso pitch of 20 at fraction 0.5 tilts the bone by 10
    // degrees.
    const float angles[3] = {fraction * actor->bodyBlend.torsoPitch, 0.0f, 0.0f};
    DObj_OverrideBoneMatrix(dobj, bones, 0, zero, angles);
}

// --- Motion ------------------------------------------------------------------------------

float Actor_PathMomentum(Actor *actor, float *direction, float speed)
{
    // At low speed there is no momentum: the wanted direction is taken at once and stored as the
    // base for the next frame, while the lean keeps its last value.
    if (speed <= 15.0f)
    {
        actor->moveDir[0] = direction[0];
        actor->moveDir[1] = direction[1];
        return speed;
    }
    ActorPath &path = actor->path;
    const float *origin = actor->ent->r.currentOrigin;
    bool nearEnd = false;
    // Points run from the goal at index 0 back to the start, so with three points index 1 is the
    // last corner before the goal. Near means within 100 units across and 80 units up or down.
    if (path.pointCount == 3)
    {
        const float *p = path.points[1].origin;
        const float dz = p[2] - origin[2];
        nearEnd = dz * dz <= 6400.0f && HorizontalDistSq(p, origin) <= 10000.0f;
    }
    if (nearEnd)
    {
        // Clearing the old direction drops the momentum before the last corner. The mix below then
        // only shortens the wanted direction, and normalizing restores it, so the actor steers
        // exactly where asked.
        actor->moveDir[0] = actor->moveDir[1] = 0.0f;
        actor->leanamount = 0.0f;
    }
    else
    {
        // The dot product of wanted and last direction: 1 when going straight on, 0 at a right
        // angle, negative when turning back.
        actor->leanamount = direction[0] * actor->moveDir[0] + direction[1] * actor->moveDir[1];
    }
    // Kept before the sign flip below, because the speed depends on how well the directions agree
    // and not on the side of the turn.
    const float k = actor->leanamount;
    actor->ent->s.un2.animState.fLeanAmount = actor->leanamount;
    // The sign of the lean tells the side: with last direction (1, 0) and wanted direction (0.6,
    // 0.8), a left turn, the cross product is -0.8 and the lean becomes -0.6. Leans of zero or
    // less are not flipped.
    if (actor->leanamount > 0.0f && direction[0] * actor->moveDir[1] - direction[1] * actor->moveDir[0] < 0.0f)
    {
        actor->leanamount = -actor->leanamount;
        actor->ent->s.un2.animState.fLeanAmount = actor->leanamount;
    }
    // A momentum of 0 takes the wanted direction outright and 1 keeps the old one.
    const float blend = Dvar_GetFloat(ai_pathMomentum);
    float d[2] = {direction[0] + (actor->moveDir[0] - direction[0]) * blend,
                  direction[1] + (actor->moveDir[1] - direction[1]) * blend};
    const float length = Length2D(d);
    // Opposite directions can cancel out; the wanted direction then stays as it was instead of
    // being divided by zero.
    if (length > 0.0f)
    {
        direction[0] = d[0] / length;
        direction[1] = d[1] / length;
    }
    // Going straight keeps the full speed, a right angle gives 0.75 of it and a full reversal 0.5.
    speed *= (k + 1.0f) * 0.25f + 0.5f;
    actor->moveDir[0] = direction[0];
    actor->moveDir[1] = direction[1];
    return speed;
}

// Turns a distance for this frame into a delta along the path. The lookahead is refreshed first,
// then the direction is mixed, the speed cut for the corner and capped by the remaining path, and
// last of all dogs get their momentum.
void Actor_PathStep(Actor *actor, float speed)
{
    ActorPath &path = actor->path;
    gentity *ent = actor->ent;
    const bool blocking = BlockerStale(actor, actor->physics.bumpEntityNum, actor->blockedUntil);
    Path_UpdateLookahead(&path, ent->r.currentOrigin, blocking, false, true);
    // The lookahead update can leave the path empty, and the code below reads points without
    // checking again.
    if (path.pointCount <= 0)
    {
        actor->physics.delta[0] = actor->physics.delta[1] = actor->physics.delta[2] = 0.0f;
        return;
    }
    float d1[3] = {path.lookaheadDir[0], path.lookaheadDir[1], path.lookaheadDir[2]};
    // The segment after the lookahead point (the one that ends one point
    // nearer the goal).
    float d2[2] = {d1[0], d1[1]};
    const int next = path.lookaheadIndex - 1;
    if (next >= 0 && next < path.pointCount)
    {
        d2[0] = path.points[next].dir[0];
        d2[1] = path.points[next].dir[1];
    }
    const float half = 0.5f * DOG_CORNER_LENGTH;
    // Goes from 0 at a speed of 7.5 per frame to 1 at 15: at 11.25 the value is (225 - 150) / 150
    // = 0.5, an even mix. Faster actors therefore begin the turn earlier.
    const float h = (speed * 20.0f - half) / half;
    float dir[2];
    if (h <= 0.0f)
    {
        dir[0] = d1[0];
        dir[1] = d1[1];
    }
    else if (h >= 1.0f)
    {
        dir[0] = d2[0];
        dir[1] = d2[1];
    }
    else
    {
        dir[0] = h * d2[0] + (1.0f - h) * d1[0];
        dir[1] = h * d2[1] + (1.0f - h) * d1[1];
    }
    // Slows the actor for the corner by the cube root of the cosine between the two directions,
    // but never below 0.6. A 60 degree corner has cosine 0.5 and keeps about 0.79 of the speed; a
    // right angle ends at 0.6. The cosine is clamped above zero first because pow of a negative
    // base with a fractional exponent is not a number.
    float c = d1[0] * d2[0] + d1[1] * d2[1];
    if (c < 0.000001f)
        c = 0.000001f;
    c = std::pow(c, 0.333f);
    if (c < 0.6f)
        c = 0.6f;
    speed *= c;
    // What is left of the path: to the end of the current segment, then
    // the segments after it.
    float remaining = 0.0f;
    if (path.pointCount >= 2)
    {
        // Each point holds the length of the segment that ends at it. With four points this is the
        // distance to point 2 plus the lengths stored in points 1 and 0.
        remaining = std::sqrt(HorizontalDistSq(path.points[path.pointCount - 2].origin, ent->r.currentOrigin));
        for (int k = 0; k < path.pointCount - 2; k++)
            remaining += path.points[k].length;
    }
    else
    {
        remaining = std::sqrt(HorizontalDistSq(path.points[0].origin, ent->r.currentOrigin));
    }
    // Keeps one frame's step from running past the goal.
    if (speed > remaining)
        speed = remaining;
    if (actor->type == AI_TYPE_DOG && (path.flags & PATH_FLAG_LOOKAHEAD_OK))
        speed = Actor_PathMomentum(actor, dir, speed);
    actor->physics.delta[0] = speed * dir[0];
    actor->physics.delta[1] = speed * dir[1];
    // The climb follows the unmixed lookahead direction, since the mix above covers only the
    // horizontal part.
    actor->physics.delta[2] = speed * d1[2];
    Actor_UpdateVelocityRing(actor, dir);
}

// Only the horizontal length of the root motion is used here; the direction comes from the path.
// After the step, the checks run in a fixed order: stop notification, start of a negotiation link,
// then the eased arrival.
void Actor_PathMotion(Actor *actor, const float *rootMove)
{
    ActorPhysicsState &physics = actor->physics;
    gentity *ent = actor->ent;
    ActorPath &path = actor->path;
    if (actor->movemode == AI_MOVEMODE_STOP || !Actor_HasPath(actor) || EntHandle_Target(actor->pushEnt))
    {
        if (Actor_HasPath(actor))
        {
            // An actor that is halted or being pushed still refreshes its lookahead, so the path
            // matches its position when it moves again. The velocity ring gets only a tenth of the
            // direction.
            const bool blocking = BlockerStale(actor, physics.bumpEntityNum, actor->blockedUntil);
            Path_UpdateLookahead(&path, ent->r.currentOrigin, blocking, false, true);
            const float ring[2] = {path.lookaheadDir[0] * 0.1f, path.lookaheadDir[1] * 0.1f};
            Actor_UpdateVelocityRing(actor, ring);
        }
        physics.physicsMode = AIPHYS_NORMAL_ABSOLUTE;
        physics.delta[0] = physics.delta[1] = physics.delta[2] = 0.0f;
        return;
    }
    physics.physicsMode = AIPHYS_NORMAL_ABSOLUTE;
    Actor_PathStep(actor, Length2D(rootMove));
    // Both conditions are tested again after the step, because the code below reads path.points[0]
    // and writes to the actor. The same ownership test follows each notification further down.
    if (!Actor_StillOwns(ent, actor) || !Actor_HasPath(actor))
        return;

    // An actor closing in for melee should run right up to its enemy, so this holds back both the
    // stop notification and the eased arrival.
    const bool meleeGoal = actor->meleeattackdist != 0.0f && actor->goalIsEnemy;
    if (actor->stopanimdistsq > 0.0f)
    {
        const float distSq = HorizontalDistSq(ent->r.currentOrigin, path.points[0].origin);
        // The pending flag makes the notification fire once on entering the stop distance. It is
        // rearmed only when the distance grows past the limit again, and that also sends "run".
        if (!actor->stopSoonPending && distSq < actor->stopanimdistsq && !meleeGoal)
        {
            // The argument must be on the script stack before the notify, whose last parameter
            // counts it. The script receives the plain distance: a squared distance of 4096
            // arrives as 64. The interned string is released once the notify has used it.
            Scr_PushFloat(std::sqrt(distSq), 0);
            const ScriptString text = Scr_InternString("stop_soon", 0, 0);
            Scr_NotifyEntity(0, ent->s.number, SCRIPT_CLASS_ENTITY, text, 1);
            Scr_StringRelease(0, text);
            actor->stopSoonPending = 1;
            if (!Actor_StillOwns(ent, actor))
                return;
        }
        else if (actor->stopSoonPending && distSq > actor->stopanimdistsq)
        {
            actor->stopSoonPending = 0;
            g_aiSenses.notify(ent, "run", nullptr, nullptr);
            if (!Actor_StillOwns(ent, actor))
                return;
        }
    }
    const bool onGround = physics.groundEntityNum != ENTITYNUM_NONE_GROUND;
    // The point now walked toward is pointCount - 2, so the test holds when the link starts there
    // or at the point behind it.
    const bool linkNext = Path_UsesNegotiation(&path) && path.negotiationStartIndex >= path.pointCount - 2;
    if (!path.arrivalTimer && onGround && linkNext)
    {
        const float *start = path.points[path.negotiationStartIndex].origin;
        const float velocitySq = physics.velocity[0] * physics.velocity[0] + physics.velocity[1] * physics.velocity[1];
        // The reach grows with speed: at 200 units per second the limit is 0.005 * 40000 = 200
        // squared, about 14 units. The small constant lets an actor standing exactly on the start
        // pass with no speed.
        if (HorizontalDistSq(start, ent->r.currentOrigin) <= 0.005f * velocitySq + 0.000001f &&
            Actor_PushState(actor, AIS_NEGOTIATION))
        {
            for (int k = 0; k < 2; k++)
                physics.delta[k] = start[k] - ent->r.currentOrigin[k];
        }
        return;
    }
    // These cases keep the easing from starting, but do not stop one whose timer is already
    // running.
    if (!path.arrivalTimer && (linkNext || actor->stopSoonPending || actor->arrivalNotifyPending || meleeGoal))
        return;
    if (actor->stopanimdistsq > 0.0f)
        return;
    // Arrival: the last stretch to the path's next point is eased in over 500 ms.
    const int next = path.pointCount >= 2 ? path.pointCount - 2 : 0;
    const bool endsHere = next == 0;
    float d[3];
    Math_SubtractVec3(path.points[next].origin, ent->r.currentOrigin, d);
    if (!path.arrivalTimer)
    {
        const float velocitySq = physics.velocity[0] * physics.velocity[0] + physics.velocity[1] * physics.velocity[1];
        const float distSq = d[0] * d[0] + d[1] * d[1];
        // Easing begins at the path's final point once it is no more than a quarter second away at
        // the current speed: at 120 units per second that is 30 units. At an earlier point it
        // begins only if the actor stands exactly on it.
        if ((distSq != 0.0f && !endsHere) || velocitySq * 0.0625f < distSq)
            return;
        path.arrivalTimer = level.time + 500;
    }
    const int t = path.arrivalTimer - level.time;
    // Time is up: the path is cleared and the whole remaining offset is taken in one step. That
    // offset was computed above, before the points were cleared.
    if (t <= 0)
    {
        Actor_ClearPath(actor);
        path.arrivalTimer = 0;
        Math_CopyVec3(d, physics.delta);
        return;
    }
    float scale = 1.0f;
    // On a slope the move is lengthened by the inverse of the ground normal's height: 0.8 gives a
    // factor of 1.25. A zero normal leaves the scale at 1 and avoids the division.
    if (physics.groundNormalZ > 0.0f)
        scale = 1.0f / physics.groundNormalZ;
    // Each 50 ms step covers (2 - r) * r of what is left, so the actor slows toward the point.
    // With 500 ms left r is 0.1 and the step is 0.19 of the distance; with 100 ms left it is 0.75,
    // and with 50 ms left all of it.
    const float r = 50.0f / static_cast<float>(t);
    Math_ScaleVec3(d, (2.0f - r) * r * scale, physics.delta);
}

// Fills physics.delta and physicsMode for the move that follows, then turns the actor. moveMode
// picks the source of motion and is a different field from movemode, which Actor_PathMotion
// compares with AI_MOVEMODE_STOP.
void Actor_UpdateMotion(Actor *actor)
{
    gentity *ent = actor->ent;
    ActorPhysicsState &physics = actor->physics;
    // Only mode 1 runs Actor_PathMotion, which ends an arrival by itself. In the other modes an
    // expired timer must be ended here, or the old path would linger.
    if (actor->moveMode != 1 && actor->path.arrivalTimer && level.time >= actor->path.arrivalTimer)
    {
        Actor_ClearPath(actor);
        actor->path.arrivalTimer = 0;
    }
    float root[3] = {0.0f, 0.0f, 0.0f};
    float yawChange = 0.0f;
    if (actor->moveMode >= 1 && actor->moveMode <= 7)
        ai_rootMotion(ent, actor->animDeltaFlag, root, &yawChange);
    if (DebugEntity() == ent->s.number)
        Com_PrintToChannel(CON_CHANNEL_AI, "%i deltas = %g %g %g\n", level.time, root[0], root[1], root[2]);
    float turn = 0.0f;
    switch (actor->moveMode)
    {
    case 1:
        Actor_PathMotion(actor, root);
        if (!Actor_StillOwns(ent, actor))
            return;
        break;
    case 2:
        physics.physicsMode = AIPHYS_NORMAL_RELATIVE;
        PlanarDelta(physics, root);
        break;
    // Turning in place: the animation's travel is thrown away and only its yaw is used.
    case 3:
        physics.physicsMode = AIPHYS_NORMAL_ABSOLUTE;
        physics.delta[0] = physics.delta[1] = physics.delta[2] = 0.0f;
        turn = yawChange;
        break;
    case 4:
        physics.physicsMode = AIPHYS_NORMAL_RELATIVE;
        PlanarDelta(physics, root);
        turn = yawChange;
        break;
    // This mode and the next keep the vertical part of the root motion, which PlanarDelta drops
    // for modes 2, 4 and 7.
    case 5:
        physics.physicsMode = AIPHYS_NOCLIP;
        Math_CopyVec3(root, physics.delta);
        turn = yawChange;
        break;
    case 6:
        physics.physicsMode = AIPHYS_FLYING_ABSOLUTE;
        Math_CopyVec3(root, physics.delta);
        turn = yawChange;
        break;
    case 7:
        physics.physicsMode = AIPHYS_ZONLY_PHYSICS_RELATIVE;
        PlanarDelta(physics, root);
        turn = yawChange;
        break;
    // The orient is set to the present angles and the function returns before the turning steps,
    // so the facing is held.
    case 9:
        physics.physicsMode = AIPHYS_ZONLY_PHYSICS_RELATIVE;
        AIOrient_SetAngles(&actor->codeOrient, ent->r.currentAngles[0], ent->r.currentAngles[1]);
        physics.velocity[0] = physics.velocity[1] = physics.velocity[2] = 0.0f;
        physics.delta[0] = physics.delta[1] = physics.delta[2] = 0.0f;
        return;
    // Any other mode leaves the delta and the physics mode as they were, with no turn from the
    // animation.
    default:
        break;
    }
    if (DebugEntity() == ent->s.number)
        Com_PrintToChannel(CON_CHANNEL_AI, "%i yawChange = %g\n", level.time, turn);
    // The animation's turn goes in first, so that the orient, body and eye updates below work from
    // the angles it leaves.
    if (turn != 0.0f)
        Actor_ApplyDeltaAngles(actor, 0.0f, turn);
    Actor_UpdateOrient(actor);
    Actor_TurnBody(actor);
    Actor_TurnEyes(actor);
}

// Mode 8 does nothing at all. An actor linked to a tag skips the physical move, while a free one
// runs the motion first and the physics second, because the physics consumes the delta the motion
// has set.
void Actor_MoveAndTurn(Actor *actor)
{
    if (actor->moveMode == 8)
        return;
    gentity *ent = actor->ent;
    if (ent->tagLink)
    {
        G_UpdateAttachedEntityPosition(ent);
        if (Actor_HasPath(actor))
            Actor_ClearPath(actor);
        // Run for its turning; the link decides the position. The delta and velocity it may leave
        // are cleared so they cannot carry into a later free move, and the position is updated
        // once more after the turn.
        Actor_UpdateMotion(actor);
        if (!Actor_StillOwns(ent, actor))
            return;
        actor->physics.velocity[0] = actor->physics.velocity[1] = actor->physics.velocity[2] = 0.0f;
        actor->physics.delta[0] = actor->physics.delta[1] = actor->physics.delta[2] = 0.0f;
        G_UpdateAttachedEntityPosition(ent);
        return;
    }
    Actor_UpdateMotion(actor);
    if (!Actor_StillOwns(ent, actor))
        return;
    Actor_MoveWithPhysics(actor);
    const int bumped = actor->physics.bumpEntityNum;
    // PathBranch may clear the bump number after a good side step around a sentient, and in that
    // case the actor is not marked as blocked.
    if (bumped >= 0 && bumped < ENTITYNUM_WORLD && g_entities[bumped].sentient && !actor->nododgemove)
        Actor_SetBlocked(actor);
}

void Actor_RunDogAnimState(Actor *actor, gentity *ent)
{
    if (Actor_StillOwns(ent, actor))
        Dog_RunAnimState(-1, &ent->s, &actor->dogAnimInfo);
}

// One 0.05 second step. The animation time advances last, so the motion is read for the present
// time and the next call gets the following stretch.
void Actor_SimulateFrame(Actor *actor)
{
    Actor_UpdateMotion(actor);
    if (!Actor_StillOwns(actor->ent, actor))
        return;
    Actor_MoveWithPhysics(actor);
    SV_AdvanceEntityAnimTime(actor->ent, 0.05f);
}

// --- The physical move ----------------------------------------------------------------------

void Actor_PhysicsAddTouched(ActorPhysicsState *state, int entityNum)
{
    // The world is not recorded, a full list drops further entities without notice, and the loop
    // below keeps each number to one entry.
    if (entityNum == ENTITYNUM_WORLD || state->touchCount >= ACTOR_MAX_TOUCH_ENTS)
        return;
    for (int i = 0; i < state->touchCount; i++)
    {
        if (state->touchEnts[i] == entityNum)
            return;
    }
    state->touchEnts[state->touchCount++] = entityNum;
}

// Reports whether the new position keeps clear of other actors, and also asks those in the way to
// yield by making this actor their pusher. It does not stop at the first one found, so everyone in
// the way is asked.
bool Actor_ClearWayAhead(Actor *actor, const float *newPos)
{
    bool clear = true;
    Actor *actors = AI_ActorArray();
    gentity *push = EntHandle_Target(actor->pushEnt);
    const float *origin = actor->ent->r.currentOrigin;
    for (int i = 0; i < MAX_ACTORS; i++)
    {
        Actor *other = &actors[i];
        if (!other->inUse || other == actor || !other->ent || other->ent == push)
            continue;
        const float *at = other->ent->r.currentOrigin;
        const float dz = at[2] - newPos[2];
        // Only a new approach counts: an actor 40 units away now and 25 after the move blocks it,
        // but one already within 30 units is ignored, or two overlapping actors could never
        // separate. A height difference above 80 units is ignored too.
        if (HorizontalDistSq(at, newPos) >= 900.0f || HorizontalDistSq(at, origin) < 900.0f || dz * dz > 6400.0f)
            continue;
        clear = false;
        if (!EntHandle_Target(other->pushEnt))
        {
            pathnode *claimed = other->sentient ? other->sentient->node : nullptr;
            // An actor standing within 15 units of its claimed node still blocks the way but is
            // not asked to leave it.
            const bool atNode = claimed && (claimed->origin[2] - at[2]) * (claimed->origin[2] - at[2]) <= 6400.0f &&
                                HorizontalDistSq(claimed->origin, at) <= 225.0f;
            if (!atNode)
                EntHandle_Set(&other->pushEnt, actor->ent);
        }
    }
    return clear;
}

namespace
{
// What a repeated Actor_Physics call must start from again. The position is handed to Restore
// separately, and the delta is not saved, because each new attempt sets its own.
struct SavedMove
{
    float velocity[3];
    uint16_t groundEntityNum;
    float groundNormalZ;
    int32_t walking;
};

SavedMove Save(const ActorPhysicsState &state)
{
    SavedMove saved;
    Math_CopyVec3(state.velocity, saved.velocity);
    saved.groundEntityNum = state.groundEntityNum;
    saved.groundNormalZ = state.groundNormalZ;
    saved.walking = state.walking;
    return saved;
}

void Restore(ActorPhysicsState &state, const SavedMove &saved, const float *origin)
{
    Math_CopyVec3(saved.velocity, state.velocity);
    state.groundEntityNum = saved.groundEntityNum;
    state.groundNormalZ = saved.groundNormalZ;
    state.walking = saved.walking;
    Math_CopyVec3(origin, state.origin);
}

// Puts the actor back at its starting position and moves it only up or down toward the nearest
// node's height. Without a node it simply stays where it was.
void StuckRecovery(Actor *actor)
{
    ActorPhysicsState &physics = actor->physics;
    const float *origin = actor->ent->r.currentOrigin;
    pathsort_t nodes[64];
    const int count = Path_NodesInRadius(origin, 384.0f, 128.0f, nodes, 64, -1);
    pathnode *best = Path_NearestListed(nodes, count, origin);
    Math_CopyVec3(origin, physics.origin);
    if (!best)
        return;
    // The step is limited to 8 units: a node 20 above gives 8, one 5 above gives 5. Nodes up to 18
    // below are ignored as an ordinary drop, and one 30 below gives -8.
    float rise = best->origin[2] - origin[2];
    if (rise > 8.0f)
        rise = 8.0f;
    else if (rise < 0.0f)
        rise = rise < -18.0f ? -8.0f : 0.0f;
    physics.origin[2] += rise;
    physics.velocity[2] = 0.0f;
}

bool Blocks(const Actor *actor, int entityNum)
{
    if (entityNum < 0 || entityNum >= ENTITYNUM_WORLD)
        return false;
    const gentity *other = &g_entities[entityNum];
    // Sentients block only while the avoid time runs; other entities block unless they have
    // disconnected the paths.
    if (other->sentient)
        return level.time < actor->avoidUntil;
    return !(other->flags & FL_PATHS_DISCONNECTED);
}

bool HasSentient(int entityNum)
{
    return entityNum >= 0 && entityNum < ENTITYNUM_WORLD && g_entities[entityNum].sentient != nullptr;
}

// Whether the actor's body fits at the point without overlapping solid.
bool BodyFitsAt(const ActorPhysicsState &physics, const float *point)
{
    TraceResult trace{};
    // Start and end are the same point, so the trace tests only for overlap there.
    ai_traceBox(&trace, point, physics.mins, physics.maxs, point, physics.entityNum, physics.clipMask);
    return !trace.startSolid && !trace.allSolid;
}

// The frame's move taken as it is, without a sweep; refused where the body
// would overlap solid (the position stays where the physics left it), so
// that it never carries the actor into the floor or through a wall.
void Fallback(Actor *actor)
{
    ActorPhysicsState &physics = actor->physics;
    float moved[3];
    Math_AddVec3(actor->ent->r.currentOrigin, physics.delta, moved);
    if (BodyFitsAt(physics, moved))
        Math_CopyVec3(moved, physics.origin);
    // The move was not made by the physics, so its vertical speed is discarded. The side step
    // target is forgotten too, and the lookahead is raised to at least 64.
    physics.velocity[2] = 0.0f;
    actor->path.sideStepEntNum = ENTITYNUM_NONE;
    if (actor->path.lookaheadAmount < 64.0f)
        actor->path.lookaheadAmount = 64.0f;
}

// The path branch; false when the stuck recovery must follow.
void PathBranch(Actor *actor)
{
    ActorPhysicsState &physics = actor->physics;
    gentity *ent = actor->ent;
    const float *origin = ent->r.currentOrigin;
    // The state and the wanted move are kept before the first physics call, because a side step
    // overwrites the delta and must start from the unchanged state.
    const SavedMove saved = Save(physics);
    const float move[3] = {physics.delta[0], physics.delta[1], physics.delta[2]};
    Math_CopyVec3(origin, physics.origin);
    // The side taken last frame. It is read before the flags change and is compared below with the
    // side chosen now.
    const int before = ent->flags & SIDE_FLAGS;
    if (!Actor_Physics(&physics))
    {
        ent->flags &= ~SIDE_FLAGS;
        Fallback(actor);
        return;
    }
    const int b0 = physics.bumpEntityNum;
    if (b0 == ENTITYNUM_NONE)
    {
        ent->flags &= ~SIDE_FLAGS;
    }
    else
    {
        int chosen = 0;
        if (!physics.bumpWasStuck && Blocks(actor, b0) && Path_HasLeftStartNode(&actor->path))
        {
            float s = Length2D(move);
            // Two tries, each with a shorter step: a move of 10 gives side steps of 7.5 and then
            // 5.625. The bump normal is read anew each time, since the second try may have hit
            // another surface.
            for (int attempt = 0; attempt < 2; attempt++)
            {
                s *= 0.75f;
                float n[2] = {physics.bumpNormal[0], physics.bumpNormal[1]};
                const float nl = Length2D(n);
                if (nl > 0.0f)
                {
                    n[0] /= nl;
                    n[1] /= nl;
                }
                const float *c = actor->path.currentPoint;
                const int seg = actor->path.pointCount - 2 >= 0 ? actor->path.pointCount - 2 : 0;
                const float dseg[2] = {actor->path.points[seg].dir[0], actor->path.points[seg].dir[1]};
                float side[2];
                // Picks the side on which the path line lies. With a segment along (1, 0) and the
                // bump 5 units to the right of the current point, the test is 0 < 5; a normal of
                // (-1, 0) then gives the side step (0, s), to the left.
                if ((c[0] - physics.bumpPos[0]) * dseg[1] < (c[1] - physics.bumpPos[1]) * dseg[0])
                {
                    side[0] = s * n[1];
                    side[1] = -s * n[0];
                    chosen = SIDE_FLAG_A;
                }
                else
                {
                    side[0] = -s * n[1];
                    side[1] = s * n[0];
                    chosen = SIDE_FLAG_B;
                }
                const int other = chosen == SIDE_FLAG_A ? SIDE_FLAG_B : SIDE_FLAG_A;
                // If the last frame went the other way, the actor keeps its forward move and adds
                // only a third of the side step, which damps swinging from side to side.
                if (before & other)
                {
                    physics.delta[0] = move[0] + 0.33f * side[0];
                    physics.delta[1] = move[1] + 0.33f * side[1];
                }
                else
                {
                    physics.delta[0] = side[0];
                    physics.delta[1] = side[1];
                }
                physics.delta[2] = move[2];
                Restore(physics, saved, origin);
                if (!Actor_Physics(&physics))
                {
                    ent->flags &= ~SIDE_FLAGS;
                    Fallback(actor);
                    return;
                }
                // A try is good enough when nothing that still blocks was hit; the second is made
                // only otherwise.
                if (physics.bumpWasStuck || !Blocks(actor, physics.bumpEntityNum))
                    break;
            }
        }
        // Switching sides between frames means neither way round is working, so a new path is
        // wanted.
        bool replan = before && chosen && before != chosen;
        ent->flags = (ent->flags & ~SIDE_FLAGS) | chosen;
        if (physics.bumpEntityNum == ENTITYNUM_NONE)
        {
            // The side step came through without a bump, but the first obstacle is still reported
            // so that later code knows what was in the way.
            physics.bumpEntityNum = b0;
        }
        else
        {
            const int b = physics.bumpEntityNum;
            if (!replan)
            {
                replan = Path_LookaheadExhausted(&actor->path);
                if (!replan)
                {
                    const float ml = Length2D(move);
                    if (ml > 0.0f)
                    {
                        // The distance gained is measured along the wanted direction. A move of 10
                        // must gain at least 2.5 or the path is planned again.
                        const float progress =
                            ((physics.origin[0] - origin[0]) * move[0] + (physics.origin[1] - origin[1]) * move[1]) /
                            ml;
                        replan = progress < 0.25f * ml;
                    }
                }
            }
            if (!HasSentient(b0) && !HasSentient(b))
            {
                if (replan)
                {
                    const int points = actor->path.pointCount;
                    Actor_ResumePathAfterNegotiation(actor);
                    // An unchanged point count is taken to mean that no new route was found, so
                    // the move is forced instead.
                    if (actor->path.pointCount == points)
                    {
                        Fallback(actor);
                        return;
                    }
                }
                else
                {
                    physics.bumpEntityNum = b0;
                }
            }
            else
            {
                // The first bump is preferred when both hit a sentient. With no need to replan,
                // the bump is cleared, which keeps Actor_MoveAndTurn from marking the actor as
                // blocked.
                const int x = HasSentient(b0) ? b0 : b;
                actor->path.sideStepEntNum = static_cast<int16_t>(x);
                if (actor->path.sideStepPoints == 0)
                    actor->path.sideStepPoints = -1;
                if (!replan)
                    physics.bumpEntityNum = ENTITYNUM_NONE;
                else if (HasSentient(b0))
                    physics.bumpEntityNum = b0;
            }
        }
    }
    if (actor->path.lookaheadDir[2] > 4.0f && physics.delta[2] > 0.0f && origin[2] >= physics.origin[2])
    {
        Fallback(actor);
        return;
    }
    // Far from every node the cached node is approximate; the move is then
    // forced only when the physics was held up by something, never over
    // open ground the physics crossed as asked.
    Sentient *sentient = actor->sentient;
    if (sentient->cachedNodeApprox)
    {
        // The cached node is looked up afresh before its approximate flag is relied on, since the
        // old entry may date from before the move.
        Sentient_InvalidateNearestNode(sentient);
        Sentient_NearestNode(sentient);
        if (sentient->cachedNodeApprox && physics.bumpedThisFrame)
            Fallback(actor);
    }
}

// The yield branch; true when it handled the move, false when the path
// branch (or the stuck recovery) must follow.
enum class YieldResult
{
    Done,
    PathBranch,
    Stuck,
    Plain,
};

// Moves the actor out of the pusher's way: straight away from a pusher without a client, sideways
// off the line of one with a client. A failed try is followed by two side steps along the bumped
// surface, and if those fail too the actor stays put and passes the push on.
YieldResult YieldBranch(Actor *actor, gentity *pusher, const float *root)
{
    ActorPhysicsState &physics = actor->physics;
    gentity *ent = actor->ent;
    if (physics.physicsMode == AIPHYS_NOCLIP || !actor->pushable)
        return YieldResult::Plain;
    const SavedMove saved = Save(physics);
    const float *origin = ent->r.currentOrigin;
    Math_CopyVec3(origin, physics.origin);
    const float *p = pusher->r.currentOrigin;
    float away[2];
    float speed, minProgressSq;
    if (!pusher->client)
    {
        away[0] = origin[0] - p[0];
        away[1] = origin[1] - p[1];
        // Standing on the same spot gives no direction away, so a random one is used.
        if (away[0] == 0.0f && away[1] == 0.0f)
        {
            away[0] = static_cast<float>(std::rand() % 2001 - 1000);
            away[1] = static_cast<float>(std::rand() % 2001 - 1000);
        }
        const float length = Length2D(away);
        if (length > 0.0f)
        {
            away[0] /= length;
            away[1] /= length;
        }
        const float s2 = root[0] * root[0] + root[1] * root[1];
        // The step is at least 1.5 units long. The progress asked for is half the step, kept
        // squared: 0.5625 is 0.75 squared.
        if (s2 >= 2.25f)
        {
            speed = std::sqrt(s2);
            minProgressSq = 0.25f * s2;
        }
        else
        {
            speed = 1.5f;
            minProgressSq = 0.5625f;
        }
    }
    else
    {
        const float *velocity = pusher->client->ps.velocity;
        float v[2] = {velocity[0], velocity[1]};
        // A moving client is judged by its velocity, one standing still by the way it is looking.
        const float l = Length2D(v);
        if (l > 0.0f)
        {
            v[0] /= l;
            v[1] /= l;
        }
        else
        {
            const float yaw = pusher->client->ps.viewangles[1] * DEG2RAD;
            v[0] = std::cos(yaw);
            v[1] = std::sin(yaw);
        }
        const float toActor[2] = {origin[0] - p[0], origin[1] - p[1]};
        // The actor steps to the side it is already on: with the client heading along (1, 0) and
        // the actor at positive y, it goes along (0, 1) and does not cross in front.
        if (v[0] * toActor[1] - v[1] * toActor[0] >= 0.0f)
        {
            away[0] = -v[1];
            away[1] = v[0];
        }
        else
        {
            away[0] = v[1];
            away[1] = -v[0];
        }
        // 60 units per second is 3 units in a 0.05 second frame, so both cases meet at that speed.
        // Here too half the step is required, 1.5 squared being 2.25.
        if (l >= 60.0f)
        {
            speed = l * 0.05f;
            minProgressSq = 0.25f * speed * speed;
        }
        else
        {
            speed = 3.0f;
            minProgressSq = 2.25f;
        }
    }
    const float startDistSq = HorizontalDistSq(origin, p);
    // A try counts when it ends farther from the pusher, has moved enough and has a clear way.
    // Actor_ClearWayAhead stays last because it makes other actors yield, which should happen only
    // for a move that is otherwise good.
    auto accepted = [&](float minSq) {
        const float progressSq = HorizontalDistSq(physics.origin, origin);
        return HorizontalDistSq(physics.origin, p) > startDistSq && progressSq > minSq &&
               Actor_ClearWayAhead(actor, physics.origin);
    };
    physics.delta[0] = speed * away[0];
    physics.delta[1] = speed * away[1];
    physics.delta[2] = 0.0f;
    const float move[2] = {physics.delta[0], physics.delta[1]};
    if (!Actor_Physics(&physics))
    {
        ent->flags &= ~SIDE_FLAGS;
        return actor->moveMode == 1 && Actor_HasPath(actor) ? YieldResult::PathBranch : YieldResult::Stuck;
    }
    if (accepted(minProgressSq))
    {
        ent->flags &= ~SIDE_FLAGS;
        return YieldResult::Done;
    }
    // In the air the physics result stands as it is; side steps are tried only on the ground.
    if (physics.groundEntityNum == ENTITYNUM_NONE_GROUND)
        return YieldResult::Done;
    if (physics.bumpEntityNum != ENTITYNUM_NONE || physics.bumpedThisFrame)
    {
        for (int attempt = 0; attempt < 2; attempt++)
        {
            float n[2] = {physics.bumpNormal[0], physics.bumpNormal[1]};
            const float nl = Length2D(n);
            if (nl > 0.0f)
            {
                n[0] /= nl;
                n[1] /= nl;
            }
            speed *= 0.75f;
            float side[2];
            int chosen;
            // Of the two directions along the surface, this takes the one that does not lead back
            // toward the pusher.
            if (away[0] * n[1] <= away[1] * n[0])
            {
                side[0] = -n[1] * speed;
                side[1] = n[0] * speed;
                chosen = SIDE_FLAG_B;
            }
            else
            {
                side[0] = n[1] * speed;
                side[1] = -n[0] * speed;
                chosen = SIDE_FLAG_A;
            }
            const int other = chosen == SIDE_FLAG_A ? SIDE_FLAG_B : SIDE_FLAG_A;
            // The flags may come from the last frame or from the first try in this loop, so a
            // change of side within the loop is damped as well.
            if (ent->flags & other)
            {
                physics.delta[0] = move[0] + 0.33f * side[0];
                physics.delta[1] = move[1] + 0.33f * side[1];
            }
            else
            {
                physics.delta[0] = side[0];
                physics.delta[1] = side[1];
            }
            ent->flags |= chosen;
            Restore(physics, saved, origin);
            if (!Actor_Physics(&physics))
            {
                ent->flags &= ~SIDE_FLAGS;
                return actor->moveMode == 1 && Actor_HasPath(actor) ? YieldResult::PathBranch : YieldResult::Stuck;
            }
            // The step shrinks to 0.75 of its length, so the squared progress limit shrinks by
            // 0.75 squared.
            minProgressSq *= 0.5625f;
            if (accepted(minProgressSq))
            {
                ent->flags = (ent->flags & ~SIDE_FLAGS) | chosen;
                return YieldResult::Done;
            }
        }
    }
    const int bumped = physics.bumpEntityNum;
    if (bumped >= 0 && bumped < ENTITYNUM_WORLD)
    {
        gentity *blocker = &g_entities[bumped];
        // The obstacle is asked to yield to this actor unless it already has a pusher, so a push
        // travels down a line of actors over several frames.
        if (blocker->actor && !EntHandle_Target(blocker->actor->pushEnt))
            EntHandle_Set(&blocker->actor->pushEnt, ent);
    }
    ent->flags &= ~SIDE_FLAGS;
    // The failed tries are undone, leaving the actor at its starting position with its old
    // velocity; Done then keeps the caller from moving it again.
    Restore(physics, saved, origin);
    return YieldResult::Done;
}
}  // namespace

void Actor_MoveWithPhysics(Actor *actor)
{
    gentity *ent = actor->ent;
    ActorPhysicsState &physics = actor->physics;
    const uint16_t groundBefore = physics.groundEntityNum;
    // The delta before rotation; YieldBranch needs only its horizontal length, which a rotation
    // would not change.
    float root[3] = {physics.delta[0], physics.delta[1], physics.delta[2]};
    // In all modes but this one the delta is relative to the actor's facing, with y pointing left,
    // and must be rotated into the world. At an angle of 90 the delta (10, 2) becomes (-2, 10).
    if (physics.physicsMode != AIPHYS_NORMAL_ABSOLUTE)
    {
        float forward[2], right[2];
        ForwardRight(actor->desiredangle, forward, right);
        const float x = physics.delta[0], y = physics.delta[1];
        physics.delta[0] = forward[0] * x - right[0] * y;
        physics.delta[1] = forward[1] * x - right[1] * y;
    }
    physics.gravity = Dvar_GetFloat(g_gravity);
    gentity *pusher = EntHandle_Target(actor->pushEnt);
    const bool pathing = actor->moveMode == 1 && actor->movemode != AI_MOVEMODE_STOP && Actor_HasPath(actor);

    YieldResult yield = YieldResult::Plain;
    // A pusher goes before the path. YieldBranch may still hand the move back to the path branch,
    // so its result is tested separately below.
    if (pusher)
        yield = YieldBranch(actor, pusher, root);
    else if (pathing)
        yield = YieldResult::PathBranch;

    if (yield == YieldResult::PathBranch)
    {
        PathBranch(actor);
    }
    else if (yield == YieldResult::Plain)
    {
        ent->flags &= ~SIDE_FLAGS;
        Math_CopyVec3(ent->r.currentOrigin, physics.origin);
        if (!Actor_Physics(&physics))
            StuckRecovery(actor);
    }
    else if (yield == YieldResult::Stuck)
    {
        StuckRecovery(actor);
    }

    // Each branch leaves its final position in physics.origin, and only here does it reach the
    // entity. The ground notification comes last, when the entity already holds its new position
    // and ground.
    G_SetEntityOrigin(ent, physics.origin);
    // The mode lasts for one move; Actor_UpdateMotion sets it again for modes 1 to 7 and 9.
    physics.physicsMode = 0;
    ent->s.groundEntityNum = physics.groundEntityNum;
    if (physics.groundEntityNum != groundBefore)
        g_aiSenses.notify(ent, "groundEntChanged", nullptr, nullptr);
}

bool Actor_IsBlockerStale(const Actor *actor, int entityNum)
{
    // Uses the avoid time as the limit for sentients, whereas the lookahead updates above use
    // blockedUntil.
    return BlockerStale(actor, entityNum, actor->avoidUntil);
}
