// AI corpses: a dead actor's entity is replaced by a corpse entity that keeps
// the body's pose, at most ai_corpseCount of them; when the table is full,
// the corpse the player is least likely to notice goes first.  Also the
// ground probe that tilts a living or dying body to follow the slope under it.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include "animation/animation.h"
#include "game/game.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>

namespace
{
// Slot numbers also pick the animation tree a corpse is given, so each requested limit is clamped
// to this size before slots are walked.
constexpr int CORPSE_SLOTS = 8;
constexpr int CORPSE_CONTENTS = 0x4004000;
// Gives the new corpse 300 ms before its first think; Corpse_ScheduleThink then uses steps of 50
// ms.
constexpr int CORPSE_FIRST_THINK_MS = 300;

// Entity numbers are reused, so a number alone doesn't identify a corpse. The number together with
// the creation time does, and SlotEntity checks both.
struct ActorCorpse
{
    int32_t entNum;  // -1 free
    int32_t deathTime;
    // Set when a corpse is first recorded and left set when the slot is freed, so entNum is what
    // tells whether the slot is empty.
    uint8_t inUse;
};

// Empty slots must start at -1, because 0 is a valid entity number and the lookups by number below
// would match it.
ActorCorpse s_corpses[CORPSE_SLOTS] = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0},
                                       {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};

// The slot's corpse entity, or null when the slot is free.  A slot left over
// from an earlier level names an entity that is no longer its corpse.
gentity *SlotEntity(int slot)
{
    const ActorCorpse &corpse = s_corpses[slot];
    if (!corpse.inUse || corpse.entNum < 0 || corpse.entNum >= MAX_GENTITIES)
        return nullptr;
    gentity *ent = &g_entities[corpse.entNum];
    // Example: entity 200 became a corpse at time 5000, was freed, and the number went to another
    // corpse at 9000. The birth time 9000 differs from the recorded 5000, so the old slot counts
    // as free and the newer corpse is left alone.
    if (!ent->r.inUse || ent->s.eType != ET_ACTOR_CORPSE || ent->birthtime != corpse.deathTime)
        return nullptr;
    return ent;
}

void FreeSlot(int slot)
{
    // The entity is freed only after SlotEntity has confirmed it. A stale record is just cleared,
    // so whatever now uses that entity number survives.
    if (gentity *ent = SlotEntity(slot))
        G_FreeEntity(ent);
    s_corpses[slot].entNum = -1;
}

int ClampedCount(int count) { return count < 0 ? 0 : (count > CORPSE_SLOTS ? CORPSE_SLOTS : count); }

const gentity *FirstPlayer()
{
    for (int i = 0; i < MAX_GENTITIES; i++)
    {
        const gentity &ent = g_entities[i];
        // Testing that the classname is set first keeps an unnamed entity from matching. The
        // lowest-numbered player wins if there are several.
        if (ent.r.inUse && ent.classname && ent.classname == scr_const.player)
            return &ent;
    }
    return nullptr;
}
}  // namespace

// Frees the slots from count upward whatever the previous limit was, unlike Corpse_UpdateCount,
// which looks only at slots below the old limit.
void Corpse_Truncate(int count)
{
    count = ClampedCount(count);
    for (int slot = count; slot < CORPSE_SLOTS; slot++)
        FreeSlot(slot);
    level.aiCorpseLimit = count;
}

// Empties the table but leaves level.aiCorpseLimit as it is, so new corpses can be made straight
// away.
void Corpse_FreeAll()
{
    for (int slot = 0; slot < CORPSE_SLOTS; slot++)
        FreeSlot(slot);
}

void Corpse_UpdateCount()
{
    // Clamping comes before the comparison, so a setting of 20 with the limit already at 8 counts
    // as no change.
    const int wanted = ClampedCount(Dvar_GetInt(ai_corpseCount));
    if (wanted == level.aiCorpseLimit)
        return;
    // Going from 8 to 5 frees slots 5, 6 and 7 at once, without regard to what the player sees.
    // Raising the limit frees nothing.
    if (wanted < level.aiCorpseLimit)
    {
        for (int slot = wanted; slot < ClampedCount(level.aiCorpseLimit); slot++)
            FreeSlot(slot);
    }
    level.aiCorpseLimit = wanted;
}

void AI_ApplyCorpseLimit() { Corpse_UpdateCount(); }

// Returns a slot that is ready to fill, or -1 if there is none. With allowFree the first empty
// slot is taken; otherwise, or when all are full, one corpse is evicted. With allowFree false
// empty slots are skipped, so a corpse is given up even if there is room.
int Corpse_ChooseSlot(bool allowFree)
{
    // These defaults apply when no player is found: distances are then measured from the world
    // origin, looking along +y.
    float viewer[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, 1.0f, 0.0f};
    bool flat = true;
    if (const gentity *player = FirstPlayer(); player && player->client)
    {
        const PlayerNetState &ps = player->client->ps;
        G_PlayerEyePosition(&ps, viewer);
        float forward[3];
        Math_AnglesToVectors(ps.viewangles, forward, nullptr, nullptr);
        float horizontal[3] = {forward[0], forward[1], 0.0f};
        // The horizontal part has zero length when the player looks straight up or down. The full
        // view direction is used then and heights count; in the normal case heights are dropped.
        if (Math_NormalizeVec3(horizontal, horizontal) == 0.0f)
        {
            Math_CopyVec3(forward, direction);
            flat = false;
        }
        else
            Math_CopyVec3(horizontal, direction);
    }

    // Starting below zero lets a corpse at distance 0 still be picked.
    int behind = -1, offAxis = -1, farthest = -1;
    float behindSq = -1.0f, offAxisSq = -1.0f, farthestSq = -1.0f;
    const int count = ClampedCount(level.aiCorpseLimit);
    for (int slot = 0; slot < count; slot++)
    {
        const gentity *ent = SlotEntity(slot);
        if (!ent)
        {
            if (allowFree)
            {
                s_corpses[slot].entNum = -1;
                return slot;
            }
            continue;
        }
        float v[3];
        Math_SubtractVec3(ent->r.currentOrigin, viewer, v);
        if (flat)
            v[2] = 0.0f;
        const float d2 = Math_DotVec3(v, v);
        const float t = Math_DotVec3(v, direction);
        // The direction has unit length, so t is the distance along the view and a negative value
        // means behind the player.
        if (t < 0.0f && d2 > behindSq)
        {
            behind = slot;
            behindSq = d2;
        }
        // True at 45 degrees or more off the view direction. A corpse 100 ahead and 120 aside has
        // d2 24400, and half of it, 12200, exceeds 10000, so it qualifies. At 80 aside the half is
        // 8200 and it does not.
        if (d2 * 0.5f >= t * t && d2 > offAxisSq)
        {
            offAxis = slot;
            offAxisSq = d2;
        }
        if (d2 > farthestSq)
        {
            farthest = slot;
            farthestSq = d2;
        }
    }
    // The group outranks the distance: a corpse 50 units behind the player goes before one 2000
    // units ahead.
    const int chosen = behind >= 0 ? behind : (offAxis >= 0 ? offAxis : farthest);
    if (chosen < 0)
        return -1;
    FreeSlot(chosen);
    return chosen;
}

// Clears the record by number alone, so that a later entity given the same number isn't taken for
// this corpse.
void Corpse_OnEntityFreed(gentity *ent)
{
    const int number = ent->s.number;
    for (ActorCorpse &corpse : s_corpses)
    {
        if (corpse.entNum == number)
            corpse.entNum = -1;
    }
}

int Corpse_SlotForEntity(const gentity *ent)
{
    const int number = ent->s.number;
    for (int slot = 0; slot < CORPSE_SLOTS; slot++)
    {
        if (s_corpses[slot].entNum == number)
            return slot;
    }
    return 0;
}

XAnimTree *Corpse_TreeForSlot(int slot) { return slot >= 0 && slot < CORPSE_SLOTS ? G_AiCorpseTree(slot) : nullptr; }

XAnimTree *Corpse_TreeForEntity(const gentity *ent) { return Corpse_TreeForSlot(Corpse_SlotForEntity(ent)); }

void Corpse_ScheduleThink(gentity *ent)
{
    ent->thinkTime = level.time + 50;
    if (ent->tagLink)
        G_UpdateAttachedEntityPosition(ent);
}

// The order matters: the slot is chosen first, which may evict another corpse, then the new entity
// is filled from the old one, and the actor is released only after its velocity and animation tree
// have been read.
int Corpse_Create(gentity *ent)
{
    Actor *actor = ent->actor;
    if (actor)
    {
        FadeState_GetFraction(&actor->bodyBlend, level.time);
        AI_RemoveAllListenersOf(ent->s.number);
    }

    // Without a free or freeable slot (ai_corpseCount 0) no corpse is made:
    // the actor's entity is freed as it is, after the same "death" notify.
    const int slot = Corpse_ChooseSlot(true);
    if (slot < 0)
    {
        if (actor)
            Actor_Free(actor);
        g_aiSenses.notify(ent, "death", nullptr, nullptr);
        return 0;
    }

    gentity *corpse = G_Spawn();
    // Bit 0x2 is kept from the freshly spawned entity instead of being copied from the actor; the
    // other flags come from the actor, with 0x10 and 0x40000 added.
    corpse->s.lerp.eFlags = ((ent->s.lerp.eFlags | 0x10 | 0x40000) & ~0x2) | (corpse->s.lerp.eFlags & 0x2);
    G_SetEntityOrigin(corpse, ent->r.currentOrigin);
    G_SetEntityAngles(corpse, ent->r.currentAngles);
    Trajectory &pos = corpse->s.lerp.pos;
    pos.trTime = level.time;
    const float *velocity = actor ? actor->physics.velocity : ent->s.lerp.pos.trDelta;
    Math_CopyVec3(velocity, pos.trDelta);
    const float maxVelocity = Dvar_GetFloat(g_clonePlayerMaxVelocity);
    for (int k = 0; k < 2; k++)
    {
        if (pos.trDelta[k] > maxVelocity)
            pos.trDelta[k] = maxVelocity;
    }
    corpse->s.eType = ET_ACTOR_CORPSE;
    Math_CopyVec3(ent->r.mins, corpse->r.mins);
    Math_CopyVec3(ent->r.maxs, corpse->r.maxs);
    Math_CopyVec3(ent->r.absmin, corpse->r.absmin);
    Math_CopyVec3(ent->r.absmax, corpse->r.absmax);
    corpse->model = ent->model;
    corpse->s.index = ent->s.index;
    corpse->s.lerp.u = ent->s.lerp.u;
    corpse->s.un2 = ent->s.un2;
    corpse->s.weapon = ent->s.weapon;
    corpse->s.weaponModel = ent->s.weaponModel;
    std::memcpy(corpse->s.partBits, ent->s.partBits, sizeof(corpse->s.partBits));
    corpse->r.contents = CORPSE_CONTENTS;
    corpse->handler = ENT_HANDLER_ACTOR_CORPSE;
    corpse->thinkTime = level.time + CORPSE_FIRST_THINK_MS;
    // Must equal the deathTime recorded below. If either is changed later, SlotEntity no longer
    // recognises the corpse and its slot is handed out again.
    corpse->birthtime = level.time;
    corpse->s.groundEntityNum = ENTITYNUM_NONE;

    ActorCorpse &record = s_corpses[slot];
    record.entNum = corpse->s.number;
    record.deathTime = level.time;
    record.inUse = 1;
    // The corpse gets its slot's own tree with the pose copied in, so it doesn't hold on to the
    // tree of the entity it replaces.
    XAnimTree *tree = G_AiCorpseTree(slot);
    if (tree && ent->animTree)
        XAnim_CopyTreeNodes(ent->animTree, tree);
    corpse->animTree = tree;

    G_SetEntityOrigin(ent, corpse->r.currentOrigin);
    pos.trType = TR_STATIONARY;
    Math_CopyVec3(corpse->r.currentOrigin, pos.trBase);

    if (actor)
        Actor_Free(actor);
    g_aiSenses.notify(ent, "death", nullptr, nullptr);
    G_RebuildEntityDObj(corpse);
    SV_AddEntityToWorld(corpse);
    return 0;
}

// The actor's entity itself is freed by the caller once the corpse stands in
// for it.
bool Actor_BecomeCorpse(gentity *ent) { return Corpse_Create(ent) != 0; }

// --- Ground conforming ---------------------------------------------------------------------

namespace
{
constexpr float PROBE_START_HEIGHT = 30.0f;
// The two samples lie up to 10.9 units ahead and behind, a baseline of at most 21.8 units.
constexpr float PROBE_STEP = 10.9f;
constexpr float PROBE_DROP = 30.0f;
constexpr float PROBE_DROP_DOG = 45.0f;
// Both change limits are per call: a slope that jumps from 0 to 30 degrees is reached as 12, 24,
// 30 over three smooth calls.
constexpr float MAX_TILT_CHANGE = 12.0f;
constexpr float MAX_HEIGHT_CHANGE = 0.6f;
constexpr float ROLL_PITCH_LIMIT = 30.0f;
constexpr int CONFORM_MASK_DROP = 0x02000000 | 0x8000;

void Lerp(const float *from, const float *to, float fraction, float *out)
{
    for (int k = 0; k < 3; k++)
        out[k] = from[k] + fraction * (to[k] - from[k]);
}

// The slope along the direction: the pitch from the ground behind to the
// ground ahead, and the mean height of the two and the origin.  A probe
// that cannot leave its start (inside a wall) gives a flat sample at the
// origin's height.
void SampleSlope(int entityNum, int clipMask, const float *origin, const float *dir, float drop, float *pitch,
                 float *height)
{
    static const float mins[3] = {-4.0f, -4.0f, 0.0f};
    static const float maxs[3] = {4.0f, 4.0f, 8.0f};
    const float start[3] = {origin[0], origin[1], origin[2] + PROBE_START_HEIGHT};
    float ground[2][3];
    // Side 0 is ahead and side 1 behind. Each probe moves out at raised height and then drops, so
    // low bumps don't stop it.
    for (int side = 0; side < 2; side++)
    {
        const float step = side == 0 ? PROBE_STEP : -PROBE_STEP;
        const float end[3] = {start[0] + step * dir[0], start[1] + step * dir[1], start[2]};
        TraceResult trace;
        ai_traceBox(&trace, start, mins, maxs, end, entityNum, clipMask);
        if (trace.fraction == 0.0f)
        {
            *pitch = 0.0f;
            *height = origin[2];
            return;
        }
        float reached[3];
        Lerp(start, end, trace.fraction, reached);
        // The drop ends below the origin, so a fall of 30 means a trace of 60 units. If nothing is
        // hit the origin stands in, which makes a ledge read as level instead of as a steep slope.
        const float below[3] = {reached[0], reached[1], origin[2] - drop};
        ai_traceBox(&trace, reached, mins, maxs, below, entityNum, clipMask);
        if (!trace.startSolid && trace.fraction < 1.0f)
            Lerp(reached, below, trace.fraction, ground[side]);
        else
            Math_CopyVec3(origin, ground[side]);
    }
    float rise[3];
    Math_SubtractVec3(ground[0], ground[1], rise);
    if (rise[0] == 0.0f && rise[1] == 0.0f && rise[2] == 0.0f)
        *pitch = 0.0f;
    else
    {
        float angles[3];
        // The pitch is wrapped to the range around zero because the caller compares its absolute
        // value with ROLL_PITCH_LIMIT: 350 has to count as 10.
        Math_DirectionToAngles(rise, angles);
        *pitch = Math_WrapAngle180(angles[0]);
    }
    *height = (ground[0][2] + ground[1][2] + origin[2]) / 3.0f;
}

// Moves current toward target by at most limit (angles on the circle).
float Approach(float current, float target, float limit, bool angle)
{
    // From 170 toward -170 the wrapped difference is 20, so a limit of 12 gives 182. The next call
    // adds the remaining 8 and gives 190; the result itself isn't wrapped, which keeps it
    // continuous.
    const float diff = angle ? Math_WrapAngle180(target - current) : target - current;
    if (diff > limit)
        return current + limit;
    if (diff < -limit)
        return current - limit;
    return angle ? current + diff : target;
}

// Does nothing unless the matching flag in bodyBlend is set: corpseOrient with roll, pitchOrient
// without. The pitch lands in torsoPitch, the roll in waistPitch and the height offset in spare.
void Conform(gentity *ent, bool smooth, bool withRoll)
{
    Actor *actor = ent ? ent->actor : nullptr;
    if (!actor)
        return;
    FadeState &fade = actor->bodyBlend;
    if (!(withRoll ? fade.corpseOrient : fade.pitchOrient))
        return;
    const int mask = actor->physics.clipMask & ~CONFORM_MASK_DROP;
    float pitch = 0.0f, roll = 0.0f, offset = 0.0f;
    Actor_ProbeGround(ent->s.number, mask, ent->r.currentOrigin, ent->r.currentAngles[1], &pitch,
                      withRoll ? &roll : nullptr, &offset);
    if (!smooth)
    {
        fade.torsoPitch = pitch;
        if (withRoll)
            fade.waistPitch = roll;
        fade.spare = offset;
    }
    else
    {
        fade.torsoPitch = Approach(fade.torsoPitch, pitch, MAX_TILT_CHANGE, true);
        if (withRoll)
            fade.waistPitch = Approach(fade.waistPitch, roll, MAX_TILT_CHANGE, true);
        fade.spare = Approach(fade.spare, offset, MAX_HEIGHT_CHANGE, false);
    }
    if (!withRoll)
        ent->s.lerp.u.actor.proneInfo.fBodyPitch = fade.torsoPitch;
}
}  // namespace

// Works from the yaw alone, so the tilt already applied to the body doesn't feed back into the
// next measurement.
void Actor_ProbeGround(int entityNum, int clipMask, const float *origin, float yaw, float *pitch, float *roll,
                       float *heightOffset)
{
    float forward[3], right[3];
    Math_YawToVectors(yaw, forward, right);
    const gentity *ent = entityNum >= 0 && entityNum < MAX_GENTITIES ? &g_entities[entityNum] : nullptr;
    const float drop = ent && ent->actor && ent->actor->type == AI_TYPE_DOG ? PROBE_DROP_DOG : PROBE_DROP;
    float height = origin[2];
    SampleSlope(entityNum, clipMask, origin, forward, drop, pitch, &height);
    if (roll)
    {
        *roll = 0.0f;
        // On pitches of 30 degrees or more the sideways probes are skipped and the roll stays 0.
        // Otherwise both mean heights are averaged: 4 along and 2 across give 3.
        if (std::fabs(*pitch) < ROLL_PITCH_LIMIT)
        {
            float sideHeight = origin[2];
            SampleSlope(entityNum, clipMask, origin, right, drop, roll, &sideHeight);
            height = (height + sideHeight) * 0.5f;
        }
    }
    if (!heightOffset)
        return;
    // A positive offset is passed on as it is. A negative one survives only if a body-sized box
    // can move down one unit, so a body resting on an edge isn't sunk into it.
    float offset = height - origin[2];
    if (offset < 0.0f)
    {
        // The body is only lowered where it has room to go down.
        static const float mins[3] = {-15.0f, -15.0f, 0.0f};
        static const float maxs[3] = {15.0f, 15.0f, 72.0f};
        const float below[3] = {origin[0], origin[1], origin[2] - 1.0f};
        TraceResult trace;
        ai_traceBox(&trace, origin, mins, maxs, below, entityNum, clipMask);
        if (trace.startSolid || trace.fraction < 1.0f)
            offset = 0.0f;
    }
    *heightOffset = offset;
}

void Actor_ConformToGround(gentity *ent, bool smooth) { Conform(ent, smooth, false); }

void Actor_ConformToGroundWithRoll(gentity *ent, bool smooth) { Conform(ent, smooth, true); }
