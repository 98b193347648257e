// Entities hanging on tags of other entities, models attached to an
// entity's model and the rebuild of its model instance, tag queries, and
// the small geometric helpers of entities.
#include "game/g_entity_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "database/database.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_startup.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"
#include "vehicles/vehicles.h"

#include <cstring>

namespace
{
// Movement types a player takes while it hangs on an entity.
constexpr int PM_NORMAL = 0;
constexpr int PM_NORMAL_LINKED = 1;
constexpr int PM_DEAD = 8;
constexpr int PM_DEAD_LINKED = 9;
constexpr int PLAYER_VEHICLE_TYPE_PLANE = 2;
// With this bit set and a non-zero vehiclePos, G_UpdatePlayerTagLink leaves the player's view and
// origin alone.
constexpr int EF_VEHICLE_SEATED = 0x4000;
constexpr int ENTITY_FLAG_DESTRUCTIBLE_PIECES = 0x20000;
constexpr int TELEFRAG_DAMAGE = 100000;

// Zero duration and zero delta leave trBase as the only part that carries a value, so the entity's
// place changes only when the base is written again.
void G_LinkedTrajectory(Trajectory *tr, const float *base)
{
    tr->trType = 1;
    tr->trTime = 0;
    tr->trDuration = 0;
    Math_CopyVec3(base, tr->trBase);
    tr->trDelta[0] = tr->trDelta[1] = tr->trDelta[2] = 0.0f;
}

// Whether ent is parent or one of the parents above it.
bool G_IsOnParentChain(const gentity *ent, const gentity *parent)
{
    // A chain holds every entity at most once; the bound keeps a damaged one finite.
    for (int steps = 0; parent && steps <= MAX_GENTITIES; steps++)
    {
        if (parent == ent)
            return true;
        parent = parent->tagLink ? parent->tagLink->parent : nullptr;
    }
    // A parent still left here means the step bound ran out. That counts as being on the chain, so
    // G_AttachEntityToTag refuses the link instead of extending a loop.
    return parent != nullptr;
}

// Takes ent out of its parent's child list, but neither frees nor clears its TagLink. The caller
// must hold a non-null ent->tagLink.
void G_UnlinkFromSiblings(gentity *ent)
{
    TagLink *link = ent->tagLink;
    // The cursor points at the field that leads to a child, first the parent's firstTagChild and
    // then each sibling's nextSibling, so the head needs no special case. With children A, B, C,
    // removing B writes C into A's nextSibling.
    gentity **cursor = &link->parent->firstTagChild;
    for (int steps = 0; *cursor && steps <= MAX_GENTITIES; steps++)
    {
        if (*cursor == ent)
        {
            *cursor = link->nextSibling;
            return;
        }
        if (!(*cursor)->tagLink)
            break;
        cursor = &(*cursor)->tagLink->nextSibling;
    }
    Com_RaiseError(ERR_DROP, "\x15G_DetachFromParentTag: entity %i is missing from its parent's children",
                   SV_NumForGentity(ent));
}

// Drops the slot's string reference and zeroes the id, so a second call on the same slot releases
// nothing. The model index and flag bit of the slot are left to the caller.
void G_ReleaseAttachedTag(gentity *ent, int slot)
{
    if (ent->attachedTags[slot])
        Scr_StringRelease(0, ent->attachedTags[slot]);
    ent->attachedTags[slot] = 0;
}
}  // namespace

// --- Entities on tags ---------------------------------------------------------------------

int G_AttachEntityToTag(gentity *ent, gentity *parent, uint32_t tagName)
{
    // Any earlier link goes before the checks, so a call that returns 0 still leaves ent without
    // its former parent. The detach also turns a linked pm_type back, which the PM_NORMAL and
    // PM_DEAD tests below depend on.
    G_DetachFromParentTag(ent);
    int tagIndex = -1;
    // A zero tagName links to the entity as a whole: no model instance is needed and tagIndex
    // stays -1.
    if (tagName)
    {
        if (!SV_EntityHasDObj(parent))
            return 0;
        tagIndex = SV_GetEntityBoneIndex(parent, tagName);
        if (tagIndex < 0)
            return 0;
    }
    // Refuses ent as its own parent, and a parent that already hangs on ent directly or through
    // others, since either would close the chain into a loop.
    if (G_IsOnParentChain(ent, parent))
        return 0;
    auto *link = static_cast<TagLink *>(MT_AllocBlock(sizeof(TagLink), "TagLink", 0));
    if (!link)
        Com_RaiseError(ERR_DROP, "\x15G_AttachEntityToTag: out of tag links");
    // The offset stays all zero here; G_AttachEntityToTagWithOffset fills it after this function
    // returns.
    std::memset(link, 0, sizeof(*link));
    link->parent = parent;
    link->nextSibling = parent->firstTagChild;
    link->tagName = static_cast<uint16_t>(tagName);
    // The link holds its own reference to the tag name, which G_DetachFromParentTag gives back.
    if (tagName)
        Scr_StringAddRef(tagName, 0);
    link->tagIndex = tagIndex;
    // New children go to the front, so the list runs from the newest to the oldest.
    parent->firstTagChild = ent;
    ent->tagLink = link;
    if (GameClient *client = ent->client)
    {
        PlayerNetState &ps = client->ps;
        if (ps.pm_type == PM_NORMAL)
        {
            ps.pm_type = PM_NORMAL_LINKED;
            if (parent->vehicle && ps.vehicleAnimStage > 0)
                ps.vehicleAnimBoneIndex = tagIndex + 1;
        }
        else if (ps.pm_type == PM_DEAD)
        {
            ps.pm_type = PM_DEAD_LINKED;
        }
        if (parent->s.eType == ET_PLANE)
        {
            ps.vehicleType = PLAYER_VEHICLE_TYPE_PLANE;
            ps.viewlocked = 1;
            ps.viewlocked_entNum = parent->s.number;
        }
    }
    return 1;
}

int G_AttachEntityToTagWithOffset(gentity *ent, gentity *parent, uint32_t tagName, const float *originOffset,
                                  const float *angleOffset)
{
    if (!G_AttachEntityToTag(ent, parent, tagName))
        return 0;
    // Rows 0 to 2 of the offset hold the rotation and row 3 the translation. They live in the
    // link, so the attach has to succeed first.
    Math_AnglesToAxisMatrix(angleOffset, ent->tagLink->offset);
    Math_CopyVec3(originOffset, ent->tagLink->offset[3]);
    return 1;
}

int G_AttachEntityToTagKeepOffset(gentity *ent, gentity *parent, uint32_t tagName)
{
    if (!G_AttachEntityToTag(ent, parent, tagName))
        return 0;
    G_CaptureTagOffset(ent, 0);
    return 1;
}

// Ends the link and leaves the entity where it last stood. Without a link it does nothing, so
// callers need not test for one.
void G_DetachFromParentTag(gentity *ent)
{
    TagLink *link = ent->tagLink;
    if (!link)
        return;
    G_SetEntityOrigin(ent, ent->r.currentOrigin);
    G_SetEntityAngles(ent, ent->r.currentAngles);
    if (ent->client)
    {
        // A player keeps pitch and yaw but loses any roll; the entity's own pitch is then zeroed
        // as well, so only the view stays tilted.
        const float viewAngles[3] = {ent->client->ps.viewangles[0], ent->client->ps.viewangles[1], 0.0f};
        G_SetPlayerViewAngles(ent, viewAngles);
        ent->r.currentAngles[0] = 0.0f;
    }
    // Must come before the link is freed, because the walk reads the parent and next sibling from
    // it.
    G_UnlinkFromSiblings(ent);
    if (ent->client)
    {
        PlayerNetState &ps = ent->client->ps;
        // Only the two linked types are mapped back, so any other movement type set in the
        // meantime survives.
        if (ps.pm_type == PM_NORMAL_LINKED)
            ps.pm_type = PM_NORMAL;
        else if (ps.pm_type == PM_DEAD_LINKED)
            ps.pm_type = PM_DEAD;
    }
    if (link->tagName)
        Scr_StringRelease(0, link->tagName);
    MT_FreeBlock(link, sizeof(TagLink), 0);
    ent->tagLink = nullptr;
}

void G_UpdateAttachedEntityPosition(gentity *ent)
{
    if (!ent->tagLink)
        return;
    // The transform has to run before the trajectories are written, because they copy
    // currentOrigin and currentAngles.
    G_ApplyTagTransform(ent, 0);
    G_LinkedTrajectory(&ent->s.lerp.pos, ent->r.currentOrigin);
    G_LinkedTrajectory(&ent->s.lerp.apos, ent->r.currentAngles);
    SV_AddEntityToWorld(ent);
}

void G_UpdatePlayerTagLink(gentity *ent)
{
    GameClient *client = ent->client;
    if (!client || !ent->tagLink)
        return;
    PlayerNetState &ps = client->ps;
    if ((ps.eFlags & EF_VEHICLE_SEATED) && ps.vehiclePos)
        return;
    float tag[4][3];
    G_CalcTagParentAxis(ent, tag);
    float tagQuat[4];
    Math_QuatFromAxis(tag, tagQuat);
    float tagAngles[3];
    Math_AnglesFromAxis(tag, tagAngles);

    // The world rotation W that turned the previous tag orientation P into
    // this one (T = P W), eased in by the client's fraction.
    float turn[3][3];
    // Matrices act on row vectors, so W is P transposed times T. If the tag yawed from 0 to 40
    // degrees and the fraction is 0.25, the eased turn is 10 degrees of yaw.
    if (client->tagLinkValid)
    {
        float previous[3][3];
        Math_UnitQuatToMatrix33(client->tagLinkPrevQuat, previous);
        float previousTranspose[3][3];
        Math_TransposeMatrix33(previous, previousTranspose);
        float full[3][3];
        Math_MultiplyMatrix33(previousTranspose, tag, full);
        float fullQuat[4];
        Math_QuatFromAxis(full, fullQuat);
        const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float eased[4];
        Math_SlerpQuat(identity, fullQuat, client->tagLinkFraction, eased);
        Math_NormalizeQuat(eased);
        Math_UnitQuatToMatrix33(eased, turn);
    }
    else
    {
        // With no previous orientation to compare against, this update turns nothing and only
        // records the tag for the next one.
        client->tagLinkValid = 1;
        Math_IdentityMatrix33(turn);
    }
    // The full new orientation is kept, not the eased one, so the part of a turn that the fraction
    // held back is not made up later.
    std::memcpy(client->tagLinkPrevQuat, tagQuat, sizeof(tagQuat));

    float view[3][3];
    Math_AnglesToAxisMatrix(ps.viewangles, view);
    float turnedView[3][3];
    Math_MultiplyMatrix33(view, turn, turnedView);
    float turnedAngles[3];
    Math_AnglesFromAxis(turnedView, turnedAngles);
    // Only pitch and yaw follow the tag; roll from the turned view is dropped. Wrapping keeps the
    // step short: from 170 to -170 degrees the raw difference is -340 and the change applied is
    // 20. The delta angles move by the same amount as the view angles.
    for (int i = 0; i < 2; i++)
    {
        const float change = Math_WrapAngle180(turnedAngles[i] - ps.viewangles[i]);
        ps.delta_angles[i] += change;
        ps.viewangles[i] += change;
    }
    Math_CopyVec3(tagAngles, client->linkAngles);

    float origin[3];
    if (client->eyeAtTag)
    {
        // Places the eye, not the feet, relative to the tag. The eye point is rotated with the
        // tag, then the height is taken off straight down. On an upright tag the two cancel and
        // the origin is the tag's; on a tag rolled by 90 degrees the eye ends up beside it at the
        // tag's height.
        const float eye[3] = {0.0f, 0.0f, ps.viewHeightCurrent};
        Math_TransformPoint43(eye, tag, origin);
        origin[2] -= ps.viewHeightCurrent;
    }
    else
    {
        Math_CopyVec3(tag[3], origin);
    }
    G_LinkedTrajectory(&ent->s.lerp.pos, origin);
    Math_CopyVec3(origin, ent->r.currentOrigin);
    SV_AddEntityToWorld(ent);
}

// Looks the bone up again by name after the parent's model instance changed, since the stored
// index belongs to the old one. A tag that is gone, or a zero keepIfPossible, detaches the entity.
void G_RefreshTagLink(gentity *ent, int keepIfPossible)
{
    TagLink *link = ent->tagLink;
    if (!link)
        return;
    if (!link->tagName)
    {
        // A link without a tag name needs no bone, so it survives even when the parent has lost
        // its model.
        link->tagIndex = -1;
        return;
    }
    const int tagIndex = keepIfPossible ? SV_GetEntityBoneIndex(link->parent, link->tagName) : -1;
    if (tagIndex < 0)
        G_DetachFromParentTag(ent);
    else
        link->tagIndex = tagIndex;
}

void G_RefreshTagChildren(gentity *ent, int keepIfPossible)
{
    gentity *next = nullptr;
    for (gentity *child = ent->firstTagChild; child; child = next)
    {
        // Read before the refresh, which may detach the child and free the link that holds the
        // next pointer.
        next = child->tagLink ? child->tagLink->nextSibling : nullptr;
        G_RefreshTagLink(child, keepIfPossible);
    }
}

// --- Tag queries ------------------------------------------------------------------------------

void G_GetEntityTagOrientation(gentity *ent, int boneIndex, float (*axisAndOrigin)[3])
{
    // The bone index is not checked here; the ByName variants turn away negative ones first.
    G_BoneMatrixToWorld(ent, G_EntityBoneMatrix(ent, boneIndex), axisAndOrigin);
}

void G_GetEntityTagOrigin(gentity *ent, int boneIndex, float *origin)
{
    float orientation[4][3];
    G_GetEntityTagOrientation(ent, boneIndex, orientation);
    Math_CopyVec3(orientation[3], origin);
}

// Returns 0 and leaves the output untouched when the entity has no such tag, so callers must test
// the result before using the matrix.
int G_GetEntityTagOrientationByName(gentity *ent, uint32_t tagName, float (*axisAndOrigin)[3])
{
    const int boneIndex = SV_GetEntityBoneIndex(ent, tagName);
    if (boneIndex < 0)
        return 0;
    G_GetEntityTagOrientation(ent, boneIndex, axisAndOrigin);
    return 1;
}

int G_GetEntityTagOriginByName(gentity *ent, uint32_t tagName, float *origin)
{
    const int boneIndex = SV_GetEntityBoneIndex(ent, tagName);
    if (boneIndex < 0)
        return 0;
    G_GetEntityTagOrigin(ent, boneIndex, origin);
    return 1;
}

// The gun tags are named by the vehicle record, which the vehicles keep; no
// vehicle keeps them yet, so nothing is hit along any gun.
void G_TraceAlongTagForward(gentity *, TraceResult *trace, int)
{
    std::memset(trace, 0, sizeof(*trace));
    trace->fraction = 1.0f;
    trace->hitId = ENTITYNUM_NONE;
}

// --- Attached models --------------------------------------------------------------------------

int G_AttachModel(gentity *ent, const char *modelName, uint32_t tagName, int flag)
{
    // Used slots are contiguous from 0, and other loops stop at the first empty one.
    // G_RemoveAttachedModel closes gaps to keep it so.
    int slot = 0;
    while (slot < MAX_ATTACHED_MODELS && ent->attachedModels[slot])
        slot++;
    if (slot == MAX_ATTACHED_MODELS)
        return 0;
    const int modelIndex = G_ModelIndex(modelName);
    // Index 0 marks a free slot and therefore cannot be stored as a model.
    if (!modelIndex)
        return 0;
    ent->attachedModels[slot] = static_cast<uint16_t>(modelIndex);
    Scr_StringSlotAssign(&ent->attachedTags[slot], tagName, 0);
    if (flag)
        ent->attachedModelFlags |= 1u << slot;
    G_RebuildEntityDObj(ent);
    return 1;
}

int G_RemoveAttachedModel(gentity *ent, const char *modelName, uint32_t tagName)
{
    if (!modelName || !modelName[0])
        return 0;
    // Names are compared as string ids. A name that has no id yet cannot belong to an attached
    // model, so the search ends early.
    const uint32_t modelId = Scr_FindLowercaseString(modelName, 0);
    if (!modelId)
        return 0;
    int slot = 0;
    for (; slot < MAX_ATTACHED_MODELS && ent->attachedModels[slot]; slot++)
    {
        // Model and tag must both match, and with duplicates only the one in the lowest slot is
        // removed.
        if (ent->attachedTags[slot] == tagName && G_ModelNameForIndex(ent->attachedModels[slot]) == modelId)
            break;
    }
    if (slot == MAX_ATTACHED_MODELS || !ent->attachedModels[slot])
        return 0;
    // Only the removed slot gives up its reference. The shift below moves the other ids along with
    // their references, so the last slot is zeroed without a release.
    G_ReleaseAttachedTag(ent, slot);
    for (int i = slot; i < MAX_ATTACHED_MODELS - 1; i++)
    {
        ent->attachedModels[i] = ent->attachedModels[i + 1];
        ent->attachedTags[i] = ent->attachedTags[i + 1];
    }
    ent->attachedModels[MAX_ATTACHED_MODELS - 1] = 0;
    ent->attachedTags[MAX_ATTACHED_MODELS - 1] = 0;
    // Drops the bit of the removed slot and moves the higher ones down by one, in step with the
    // models. Removing slot 1 from binary 1101 gives below 0001 and above 0110, together 0111. The
    // final mask clears the bit of the last slot, which is now empty.
    const uint32_t below = ent->attachedModelFlags & ((1u << slot) - 1);
    const uint32_t above = (ent->attachedModelFlags >> (slot + 1)) << slot;
    ent->attachedModelFlags = (below | above) & ((1u << (MAX_ATTACHED_MODELS - 1)) - 1);
    G_RebuildEntityDObj(ent);
    return 1;
}

void G_DetachAllModels(gentity *ent)
{
    for (int slot = 0; slot < MAX_ATTACHED_MODELS; slot++)
    {
        ent->attachedModels[slot] = 0;
        G_ReleaseAttachedTag(ent, slot);
    }
    ent->attachedModelFlags = 0;
    G_RebuildEntityDObj(ent);
}

// Builds the model instance anew from the model, the attached models and any destructible pieces.
// It must run after each change to those fields, as the attach and detach functions do. Entities
// with a client are skipped.
void G_RebuildEntityDObj(gentity *ent)
{
    if (ent->client)
        return;
    const int number = SV_NumForGentity(ent);
    DObj_FreeForServerEntity(number);
    if (!ent->model)
    {
        // Without a model there are no bones, so children on named tags are detached while those
        // linked without a tag stay.
        G_RefreshTagChildren(ent, 0);
        return;
    }
    DObjModelEntry models[DOBJ_MAX_MODELS];
    int count = 0;
    XModel *root = G_CachedModelForIndex(ent->model);
    if (!root)
        Com_RaiseError(ERR_DROP, "\x15G_RebuildEntityDObj: entity %i has model index %i without a model", number,
                       ent->model);
    models[count++] = {root, 0, 0};
    // Mirrors the model index into the entity state, in a field that depends on the entity type;
    // types not listed keep their state as it is.
    switch (ent->s.eType)
    {
    case ET_GENERAL:
    case ET_SCRIPTMOVER:
    case ET_MOUNTED_MG:
    case ET_PLANE:
    case ET_ACTOR:
    case ET_ACTOR_CORPSE:
        ent->s.index = ent->model;
        break;
    case ET_HELICOPTER:
    case ET_VEHICLE:
        ent->s.un3 = ent->model;
        break;
    default:
        break;
    }
    for (int slot = 0; slot < MAX_ATTACHED_MODELS && ent->attachedModels[slot]; slot++)
    {
        XModel *model = G_CachedModelForIndex(ent->attachedModels[slot]);
        if (!model)
            Com_RaiseError(ERR_DROP, "\x15G_RebuildEntityDObj: entity %i has attached model index %i without a model",
                           number, ent->attachedModels[slot]);
        // The root is entry 0, so attached slot n becomes entry n + 1, with its parent tag and its
        // own flag bit.
        models[count++] = {model, ent->attachedTags[slot],
                           static_cast<uint8_t>((ent->attachedModelFlags >> slot) & 1u)};
    }
    if (ent->destructible || (ent->s.lerp.eFlags & ENTITY_FLAG_DESTRUCTIBLE_PIECES))
    {
        // The pieces go into the same array after the entries already there, and the result is the
        // new total, hence never less than count.
        const int withPieces = Destructible_BuildModelList(ent, models, count, DOBJ_MAX_MODELS);
        if (withPieces < count || withPieces > DOBJ_MAX_MODELS)
            Com_RaiseError(ERR_DROP, "\x15G_RebuildEntityDObj: %i models for entity %i", withPieces, number);
        count = withPieces;
    }
    DObj *instance = DObj_CreateForServerEntity(models, count, ent->animTree, number);
    uint32_t hidden[4];
    // The new instance is given the hidden part bits kept in the entity state, so they carry over
    // a rebuild.
    std::memcpy(hidden, ent->s.partBits, sizeof(hidden));
    DObj_StoreHiddenBoneBits(instance, hidden);
    if (ent->vehicle)
        VEH_RefreshModelData(ent);
    // Comes last because the children look up their bones in the new instance.
    G_RefreshTagChildren(ent, 1);
}

void G_OverrideModel(int modelIndex, const char *modelName)
{
    if (modelIndex <= 0 || modelIndex >= MAX_MODELS)
        Com_RaiseError(ERR_DROP, "\x15G_OverrideModel: bad model index %i", modelIndex);
    // With fast files the asset named by the index's configstring is overwritten, so index and
    // name stay as they were; otherwise only the cached model of the index is replaced.
    if (Com_UsingFastFiles())
    {
        DB_OverwriteXModel(SV_ConfigstringText(CS_MODELS + modelIndex), modelName);
        return;
    }
    G_SetCachedModel(modelIndex, SV_RegisterXModel(modelName));
}

bool G_IsModelIndexDefault(int modelIndex)
{
    const XModel *model = G_CachedModelForIndex(modelIndex);
    // An index without a cached model gives false, not true.
    return model && XModel_IsDefault(model);
}

// --- Geometry helpers -------------------------------------------------------------------------

void G_EntityBoundsCenter(const gentity *ent, float *point)
{
    float center[3];
    for (int i = 0; i < 3; i++)
        center[i] = (ent->r.mins[i] + ent->r.maxs[i]) * 0.5f;
    float axis[3][3];
    Math_AnglesToAxisMatrix(ent->r.currentAngles, axis);
    float turned[3];
    Math_MultiplyVecByMatrix33(axis, center, turned);
    Math_AddVec3(ent->r.currentOrigin, turned, point);
}

void G_TelefragPlayersInBounds(gentity *ent)
{
    int touched[MAX_GENTITIES];
    // Uses the stored absmin and absmax, which must already match the place where ent now stands.
    const int count = CM_AreaEntities(ent->r.absmin, ent->r.absmax, touched, MAX_GENTITIES, -1);
    for (int i = 0; i < count && i < MAX_GENTITIES; i++)
    {
        // Client entities occupy the lowest numbers, so anything from MAX_GAME_CLIENTS up is
        // passed over.
        const int number = touched[i];
        if (number < 0 || number >= MAX_GAME_CLIENTS)
            continue;
        gentity *other = &g_entities[number];
        // Tested per entry as the loop reaches it, so a player unlinked by earlier damage in this
        // loop is left out.
        if (other == ent || !other->client || !other->r.linked)
            continue;
        G_InflictDamage(other, ent, ent, nullptr, nullptr, TELEFRAG_DAMAGE, 0, MOD_TELEFRAG, 0, 0, 0, 0, 0);
    }
}
