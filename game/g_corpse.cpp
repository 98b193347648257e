// Player corpses: the eight slots that cloneplayer fills, how a slot is taken
// (evicting the corpse farthest from the first player when all are held) and
// given back, and the corpse's step in every frame: it slides along the
// ground by its animation's root motion, falls when the ground gives way,
// lands and lies flat on the surface it lands on.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"

#include "animation/animation.h"
#include "playersim/bg_anim.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/math_vector.h"

#include <cstring>

// Each slot ties an entity number to a falling flag, animation info and clone time, with -1
// marking it free. G_PlayerCorpseFrame moves the corpse first, then, if the entity is still in
// use, refreshes its model and animation and runs its think. The move works through the entity's
// position trajectory: a resting corpse is pushed by root motion, a falling one follows the
// trajectory until a trace is blocked. The slot's falling flag and the trajectory type have to
// change together.
CorpseSlot g_playerCorpseSlots[PLAYER_CORPSE_SLOTS];

namespace
{
constexpr int TR_RESTING_SECOND = 12;  // stationary of the second trajectory family
constexpr int TR_FALLING_SECOND = 11;  // gravity of the second trajectory family
constexpr int CONTENTS_NODROP = static_cast<int>(0x80000000u);
constexpr int CONTENTS_PLAYER_CLIP = 0x10000;
constexpr float STUCK_LIFT = 32.0f;
// Compared with a squared length, so a change here must be squared too.
constexpr float ROOT_MOTION_MIN_SQ = 1.0f;

// Types 10 to 12 keep to their own family; every other type uses 1 and 5.
bool InSecondFamily(int trType) { return trType >= 10 && trType <= 12; }

void SetResting(Trajectory &tr, const float *origin)
{
    // The old type picks the new one, so the family survives: 11 becomes 12, while TR_GRAVITY
    // becomes TR_INTERPOLATE.
    tr.trType = InSecondFamily(tr.trType) ? TR_RESTING_SECOND : TR_INTERPOLATE;
    Math_CopyVec3(origin, tr.trBase);
    Math_ScaleVec3(tr.trDelta, 0.0f, tr.trDelta);
    tr.trTime = 0;
    tr.trDuration = 0;
}

int PassEntityOf(const gentity *ent)
{
    // An ownerless corpse yields ENTITYNUM_NONE, so its traces pass over no entity.
    const gentity *owner = EntHandle_Target(ent->r.ownerNum);
    return owner ? G_EntityNumber(owner) : ENTITYNUM_NONE;
}

CorpseSlot *SlotOfEntity(const gentity *ent)
{
    const int number = G_EntityNumber(ent);
    // Free slots hold -1, which matches no entity number.
    for (CorpseSlot &slot : g_playerCorpseSlots)
        if (slot.entityNum == number)
            return &slot;
    return nullptr;
}

// Linear step: from z 10 to z 2 at fraction 0.25 gives z 8. The difference is taken into a local
// first, so out may be the same array as to.
void PointAlong(const float *from, const float *to, float fraction, float *out)
{
    float delta[3];
    Math_SubtractVec3(to, from, delta);
    Math_MultiplyAddVec3(from, fraction, delta, out);
}

// Lays the corpse on the surface of normal n, keeping its forward as close to
// its old one as the surface allows.
void LieOnSurface(gentity *ent, const float *n)
{
    float forward[3];
    Math_AnglesToVectors(ent->r.currentAngles, forward, nullptr, nullptr);
    float axis[3][3];
    // The first product gives the left axis, the second the part of forward lying in the surface.
    // With n (0, 0, 1) and forward (0.8, 0, -0.6) they are (0, 0.8, 0) and (0.8, 0, 0): the
    // downward tilt is gone, the heading kept.
    Math_CrossVec3(n, forward, axis[1]);
    Math_CrossVec3(axis[1], n, axis[0]);
    Math_CopyVec3(n, axis[2]);
    float angles[3];
    Math_AnglesFromAxis(axis, angles);
    G_SetEntityAngles(ent, angles);
}
}  // namespace

// Returns an index whose entityNum is -1. The slot isn't marked as taken here, so the caller must
// store an entity number before asking again, or it gets the same slot.
int G_TakePlayerCorpseSlot()
{
    const gentity *player = G_FindEntityByStringField(nullptr, offsetof(gentity, classname), scr_const.player);
    // With no player entity, distances are measured from the world origin.
    float reference[3] = {0.0f, 0.0f, 0.0f};
    if (player)
        Math_CopyVec3(player->s.lerp.pos.trBase, reference);

    for (int i = 0; i < PLAYER_CORPSE_SLOTS; i++)
        if (g_playerCorpseSlots[i].entityNum == -1)
            return i;

    int farthest = 0;
    // Starting below zero lets even a corpse at distance 0 be chosen. On a tie the lower index
    // stays: squares 100, 400, 400 pick index 1.
    float farthestSq = -1.0f;
    for (int i = 0; i < PLAYER_CORPSE_SLOTS; i++)
    {
        const gentity *corpse = G_EntityForNumber(g_playerCorpseSlots[i].entityNum);
        const float distSq = Math_DistanceSquaredVec3(corpse->r.currentOrigin, reference);
        if (distSq > farthestSq)
        {
            farthestSq = distSq;
            farthest = i;
        }
    }
    CorpseSlot &slot = g_playerCorpseSlots[farthest];
    Com_PrintToChannel(CON_CHANNEL_CLIENT, "Freeing Corpse Entity %i entnum %i %i %i\n", farthest, slot.entityNum,
                       slot.cloneTime, level.time);
    G_FreeEntity(G_EntityForNumber(slot.entityNum));
    slot.entityNum = -1;
    return farthest;
}

// Gives back the slot only and leaves the entity alone; an entity without a slot is ignored.
void G_ReleasePlayerCorpseSlot(gentity *ent)
{
    CorpseSlot *slot = SlotOfEntity(ent);
    if (!slot)
        return;
    Com_PrintToChannel(CON_CHANNEL_CLIENT, "Freeing Corpse %i entnum %i %i %i\n",
                       static_cast<int>(slot - g_playerCorpseSlots), slot->entityNum, slot->cloneTime, level.time);
    slot->entityNum = -1;
}

// The result 0 stands both for the first slot and for an entity that holds none.
int G_CorpseSlotForEntity(const gentity *ent)
{
    const CorpseSlot *slot = SlotOfEntity(ent);
    return slot ? static_cast<int>(slot - g_playerCorpseSlots) : 0;
}

void G_MovePlayerCorpse(gentity *ent)
{
    CorpseSlot *slot = SlotOfEntity(ent);
    if (!slot)
    {
        // Every corpse in use holds a slot; one that lost it only thinks.
        G_RunEntityThink(ent);
        return;
    }
    Trajectory &tr = ent->s.lerp.pos;
    float origin[3];
    Math_CopyVec3(ent->r.currentOrigin, origin);

    float target[3];
    float rootMotion[3] = {0.0f, 0.0f, 0.0f};
    bool movedByRootMotion = false;
    const DObj *dobj = DObj_FindForServerEntity(G_EntityNumber(ent));
    if (dobj)
    {
        float rotation[2];
        float translation[3];
        XAnim_CalcTreeNodeDelta(dobj, 0, rotation, translation, false);
        BG_EvaluateTrajectory(&tr, level.time, target);
        if (!slot->falling)
        {
            // Too small a step leaves a resting corpse untouched: (0.6, 0.7, 0) has squared length
            // 0.85 and ends the move here.
            if (Math_LengthSquaredVec3(translation) <= ROOT_MOTION_MIN_SQ)
                return;
            float forward[3];
            float right[3];
            Math_AnglesToVectors(ent->r.currentAngles, forward, right, nullptr);
            Math_ScaleVec3(forward, translation[0], rootMotion);
            // Subtracted because translation[1] counts to the left and the vector points right.
            // translation[2] counts only in the length test above.
            Math_MultiplyAddVec3(rootMotion, -translation[1], right, rootMotion);
            Math_AddVec3(target, rootMotion, target);
            movedByRootMotion = true;
        }
    }
    else
    {
        if (!slot->falling)
            return;
        // Without a model there is no root motion, but a fall that has begun still goes on.
        BG_EvaluateTrajectory(&tr, level.time, target);
    }

    const int pass = PassEntityOf(ent);
    TraceResult trace;
    G_TraceBox(&trace, origin, ent->r.mins, ent->r.maxs, target, pass, PLAYER_CORPSE_CLIP_MASK, 0, 0);
    // Starting inside something counts as no progress, so the corpse stays at its origin and takes
    // the blocked path below.
    if (trace.startSolid)
        trace.fraction = 0.0f;
    float moved[3];
    PointAlong(origin, target, trace.fraction, moved);
    Math_CopyVec3(moved, ent->r.currentOrigin);

    SV_AddEntityToWorld(ent);
    G_RunEntityThink(ent);
    // The think may have freed the entity, so nothing below may touch it before this test.
    if (!ent->r.inUse)
        return;

    if (trace.fraction == 1.0f)
    {
        if (slot->falling || !movedByRootMotion)
            return;
        // The reached point becomes the new base; otherwise the next frame would add its root
        // motion to the old position.
        SetResting(tr, moved);
        float below[3];
        Math_CopyVec3(target, below);
        // The ground test sweeps one unit down from the reached point; a clear sweep means nothing
        // holds the corpse up.
        below[2] -= 1.0f;
        if (G_TraceIsUnobstructed(moved, ent->r.mins, ent->r.maxs, below, pass, PLAYER_CORPSE_CLIP_MASK))
        {
            slot->falling = 1;
            tr.trType = InSecondFamily(tr.trType) ? TR_FALLING_SECOND : TR_GRAVITY;
            Math_CopyVec3(moved, tr.trBase);
            Math_CopyVec3(rootMotion, tr.trDelta);
            // The fall is evaluated from this time, so it must be set along with the base.
            tr.trTime = level.time;
            tr.trDuration = 0;
        }
        return;
    }

    if (SV_ContentsAtPoint(ent->r.currentOrigin, -1, CONTENTS_NODROP) & CONTENTS_NODROP)
    {
        G_FreeEntity(ent);
        return;
    }
    if (!slot->falling)
        return;

    if (trace.allSolid)
    {
        float raised[3];
        Math_CopyVec3(moved, raised);
        raised[2] += STUCK_LIFT;
        TraceResult lifted;
        G_TraceBox(&lifted, raised, ent->r.mins, ent->r.maxs, target, pass,
                   PLAYER_CORPSE_CLIP_MASK & ~CONTENTS_PLAYER_CLIP, 0, 0);
        if (!lifted.allSolid)
        {
            PointAlong(raised, moved, lifted.fraction, moved);
            Math_CopyVec3(moved, ent->r.currentOrigin);
        }
        // The lifted trace replaces the first one, so its allSolid, normal and hit entity decide
        // the landing below.
        trace = lifted;
    }

    Math_ScaleVec3(tr.trDelta, 0.0f, tr.trDelta);
    // Any upward-facing surface ends the fall, however steep. A corpse still stuck in solid is
    // also put to rest, since it has no way to fall on.
    if (trace.allSolid || trace.normal[2] > 0.0f)
    {
        slot->falling = 0;
        SetResting(tr, moved);
        const int groundNum = CM_TraceHitEntityNum(&trace);
        ent->s.groundEntityNum = groundNum;
        G_EntityForNumber(groundNum)->flags |= FL_GROUND_SUPPORT;
        if (trace.allSolid)
        {
            // Stuck in solid, there is no surface to align to, so the present angles are kept.
            const float angles[3] = {ent->r.currentAngles[0], ent->r.currentAngles[1], ent->r.currentAngles[2]};
            G_SetEntityAngles(ent, angles);
        }
        else
            LieOnSurface(ent, trace.normal);
        // Origin or angles may have changed since the link made before the think, so the entity is
        // linked again.
        SV_AddEntityToWorld(ent);
        return;
    }

    // A wall or ceiling: step off it and fall on from there with no velocity.
    Math_MultiplyAddVec3(ent->r.currentOrigin, 1.0f, trace.normal, ent->r.currentOrigin);
    // Base and time restart together, and the falling flag stays set. A normal of (-1, 0, 0) puts
    // the new base one unit back along x.
    Math_CopyVec3(ent->r.currentOrigin, tr.trBase);
    tr.trTime = level.time;
}

void G_PlayerCorpseFrame(gentity *ent)
{
    G_MovePlayerCorpse(ent);
    if (ent->r.inUse)
    {
        // Looked up afresh, as the slot may have been given up during the move.
        CorpseSlot *slot = SlotOfEntity(ent);
        if (slot)
        {
            // The animation calls work on the global bgs, so it points at the level's data for
            // their duration and must be put back on leaving.
            BgAnimData *const savedBgs = bgs;
            bgs = &level_bgs;
            BG_RefreshPlayerModel(-1, true, &ent->s, &slot->animInfo, 0);
            if (DObj_FindForServerEntity(G_EntityNumber(ent)))
                BG_UpdatePlayerAnimState(-1, &ent->s, &slot->animInfo);
            bgs = savedBgs;
        }
        G_RunEntityThink(ent);
    }
}
