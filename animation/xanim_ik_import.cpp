// What inverse kinematics reads of the game world: the entity and its
// client record through the imports the game installs, the weapon in use,
// ground and mount state, lean, bone-controller angles, a world trace, and
// the grip tags of an attached weapon model.
#include "animation/xanim_local.h"

#include "collision/collision.h"
#include "playersim/bg_weapons.h"
#include "universal/com_frame.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cstring>

namespace
{
// Static storage starts zeroed, so until imports are installed each pointer is null and the null
// checks below take their fallback.
IKGameImports ik_imports;
}  // namespace

// Fills the record with defaults before anything can fail. Several callers ignore the result and
// rely on this: with a bad number or no import they see no flags, no lean, no ground entity and no
// other entity.
bool IK_GetEntity(int entityNumber, IKEntityInfo *out)
{
    std::memset(out, 0, sizeof(*out));
    out->groundEntityNum = 1023;
    out->otherEntityNum = -1;
    if (entityNumber < 0 || entityNumber >= 1024 || !ik_imports.getEntity)
        return false;
    return ik_imports.getEntity(entityNumber, out);
}

void IK_SetGameImports(const IKGameImports *imports)
{
    // The table is copied, so the caller's structure need not outlive the call; a null pointer
    // uninstalls the imports.
    if (imports)
        ik_imports = *imports;
    else
        std::memset(&ik_imports, 0, sizeof(ik_imports));
}

void IKImport_ReadEntity(IKState *state)
{
    IKEntityInfo info;
    // On failure the frame, origin and view angles of the last good read remain in the state.
    if (!IK_GetEntity(state->entityNumber, &info) || !info.inUse)
        return;
    // Pitch and roll are dropped so that the entity frame stays upright; foot planting treats its
    // z axis as vertical.
    const float yawOnly[3] = {0.0f, info.angles[1], 0.0f};
    float axis[3][3];
    Math_AnglesToAxisMatrix(yawOnly, axis);
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            state->entityFrame.m[r][c] = axis[r][c];
        state->entityFrame.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; c++)
    {
        state->entityFrame.m[3][c] = info.origin[c];
        state->originCopy[c] = info.origin[c];
    }
    state->entityFrame.m[3][3] = 1.0f;
    if (info.hasClient)
        std::memcpy(state->viewAngles, info.viewangles, sizeof(state->viewAngles));
}

void IKImport_GetVelocity(const IKState *state, float *out)
{
    // Zero is the answer for non-players and for clients not in state 2, which gives foot planting
    // its slowest rate.
    out[0] = out[1] = out[2] = 0.0f;
    IKEntityInfo info;
    if (state->entityNumber < 64 && IK_GetEntity(state->entityNumber, &info) && info.hasClient &&
        info.connectionState == 2)
        std::memcpy(out, info.velocity, 3 * sizeof(float));
}

const WeaponDef *IKImport_GetWeaponDef(const IKState *state)
{
    IKEntityInfo info;
    if (!IK_GetEntity(state->entityNumber, &info) || !info.hasClient || info.connectionState != 2)
        return nullptr;
    const int index = (info.weapFlags & 0x2) ? info.offHandIndex : info.weapon;
    // The index comes from the entity's record, so it is checked against the 256 weapon slots
    // before the lookup.
    if (index < 0 || index >= 256)
        return nullptr;
    return BG_GetWeaponDef(index);
}

bool IKImport_IsOnGround(const IKState *state)
{
    const int entityNumber = IK_EntityNumberOf(state->dobj);
    IKEntityInfo info;
    if (entityNumber < 0 || entityNumber > 1023 || !IK_GetEntity(entityNumber, &info))
        return false;
    // Either flag means not on the ground, whatever the ground entity says.
    if (info.lerpEFlags & (0x4000 | 0x40000))
        return false;
    // 1023 stands for no ground entity, matching the default set by IK_GetEntity. A mounted entity
    // still counts as grounded through the test below.
    if (info.groundEntityNum != 1023)
        return true;
    return (info.lerpEFlags & 0x300) != 0;
}

bool IKImport_IsMounted(const IKState *state)
{
    IKEntityInfo info;
    IK_GetEntity(state->entityNumber, &info);
    return (info.lerpEFlags & 0x300) != 0;
}

bool IKImport_MountIsFiring(const IKState *state)
{
    IKEntityInfo info;
    IK_GetEntity(state->entityNumber, &info);
    if (!(info.lerpEFlags & 0x300))
        return (info.lerpEFlags & 0x40) != 0;
    // Without a linked entity the firing flag is read from the entity itself.
    const int other = info.otherEntityNum < 0 ? state->entityNumber : info.otherEntityNum;
    IKEntityInfo mount;
    IK_GetEntity(other, &mount);
    return (mount.lerpEFlags & 0x40) != 0;
}

float IKImport_GetLean(const IKState *state)
{
    IKEntityInfo info;
    IK_GetEntity(state->entityNumber, &info);
    return info.leanf;
}

bool IKImport_GetControllerAngles(const IKState *state, float out[6][3])
{
    return ik_imports.getControllerAngles && ik_imports.getControllerAngles(state->entityNumber, out);
}

bool IKImport_Trace(const IKState *state, const float *start, const float *end, float radius, float *point)
{
    // Reported as a miss, so foot planting falls back to the origin's height.
    if (!ik_imports.worldTraceBox)
        return false;
    const float mins[3] = {-radius, -radius, -radius};
    const float maxs[3] = {radius, radius, radius};
    TraceResult result = {};
    // Preset to a full, unobstructed path, so a trace that writes nothing reads as a miss.
    result.fraction = 1.0f;
    ik_imports.worldTraceBox(&result, start, mins, maxs, end, state->entityNumber, 0x810011);
    // A trace that starts inside the ground stands on it at its start, not
    // on whatever lies under the solid it started in.
    if (result.startSolid)
        result.fraction = 0.0f;
    // The point is where the centre of the box stopped, radius units above a flat floor; callers
    // take the radius off themselves.
    for (int c = 0; c < 3; c++)
        point[c] = start[c] + result.fraction * (end[c] - start[c]);
    // A start in solid counts as a hit even though no distance was covered.
    return result.fraction < 1.0f || result.startSolid;
}

bool IKImport_IsPlayerEntity(const IKState *state) { return state->entityNumber < 64; }

int IKImport_GetFrameCount() { return com_frameCount; }

bool IKImport_GetGripTag(const IKState *state, int which, IKMatrix *out)
{
    const DObj *dobj = state->dobj;
    // Model 0 is the base model, so a grip tag needs at least one attached model.
    if (dobj->numModels < 2)
        return false;
    // The tag is looked for first where the attached models begin.
    uint8_t bone = dobj->models[0]->numBones;
    if (!DObj_FindBoneIndexCached(dobj, ik_gripTagStrings[which], &bone))
        return false;
    int boneInModel = 0;
    const int modelIndex = DObj_ModelOfBone(dobj, bone, &boneInModel);
    // The lookup may still land on a bone of model 0, which is not a grip.
    if (modelIndex < 1)
        return false;
    const XModel *model = dobj->models[modelIndex];
    // A root tag has no base-pose entry: it sits at its model's origin.
    if (boneInModel < model->numRootBones || !model->boneQuats || !model->boneTrans)
    {
        IK_MatIdentity(*out);
        return true;
    }
    // The base-pose arrays leave out root bones: in a model with 1 root, bone 3 is entry 2.
    const int local = boneInModel - model->numRootBones;
    BoneMatrix base = {};
    // Quaternion parts are stored as scaled integers, and the unit turns them back into fractions.
    for (int c = 0; c < 4; c++)
        base.quat[c] = static_cast<float>(model->boneQuats[local][c]) * XANIM_QUAT_UNIT;
    for (int c = 0; c < 3; c++)
        base.trans[c] = model->boneTrans[local][c];
    IK_MatFromBone(base, *out);
    return true;
}

bool IKImport_RightHandGripEnabled(const IKState *state)
{
    const int entityNumber = state->entityNumber;
    // The test variable overrides the player and AI settings: the grip is on for 1.5 seconds and
    // off for 1.5, so the blend can be watched both ways.
    if (Dvar_GetBool(ik_right_hand_lerp_test))
        return entityNumber >= 0 && entityNumber <= 1023 && state->time % 3000 < 1500;
    if (entityNumber < 0)
        return false;
    const bool on = entityNumber < 64 ? Dvar_GetBool(ik_enable_player_hand) : Dvar_GetBool(ik_enable_ai_hand);
    uint8_t bone = 0;
    // The setting alone is not enough; the model must also have the right-hand tag, or the grip
    // factor falls back to zero.
    return on && DObj_FindBoneIndexCached(state->dobj, ik_gripTagStrings[1], &bone);
}
