// Inverse kinematics for player skeletons: the 22-bone IK skeleton, the 256
// state records with their lookup, claim and eviction, the ik_ variables,
// what IK reads of the game world, and the pass that reads the IK bones out
// of an instance's skeleton, lets the body solve bend them and writes the
// change back.
#include "animation/xanim_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_frame.h"
#include "universal/com_print.h"
#include "universal/com_compiledout.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

IKState ikStates[IK_STATE_COUNT];

const char *const ik_boneNameTexts[IK_BONE_COUNT] = {
    "tag_origin",    "j_mainroot",    "j_spinelower",  "j_spineupper",     "j_spine4",   "j_neck",
    "j_head",        "j_clavicle_le", "j_shoulder_le", "j_elbow_le",       "j_wrist_le", "j_clavicle_ri",
    "j_shoulder_ri", "j_elbow_ri",    "j_wrist_ri",    "j_hip_le",         "j_knee_le",  "j_ankle_le",
    "j_hip_ri",      "j_knee_ri",     "j_ankle_ri",    "tag_weapon_right",
};
const int ik_boneParents[IK_BONE_COUNT] = {-1, 0, 1, 2, 3, 4, 5, 4, 7, 8, 9, 4, 11, 12, 13, 1, 15, 16, 1, 18, 19, 14};
const int ik_limbChains[IK_LIMB_COUNT][4] = {{10, 9, 8, 7}, {14, 13, 12, 11}, {17, 16, 15, 1}, {20, 19, 18, 1}};

namespace
{
const int ik_endEffectors[] = {6, 10, 21, 17, 20, -1};

struct IKGlobals
{
    uint8_t initialised;
    const char *boneNames[IK_BONE_COUNT];
    int32_t parents[IK_BONE_COUNT];
    int32_t limbChains[IK_LIMB_COUNT][4];
};
IKGlobals ikGlobals;

// Kept across a reset: the interned names and the variables.
ScriptString ik_boneNameStrings[IK_BONE_COUNT];
ScriptString ik_gripTagStrings[2];

const DvarRecord *ik_enable;
const DvarRecord *ik_optimization;
const DvarRecord *ik_debug;
const DvarRecord *ik_pelvis_test;
const DvarRecord *ik_foot_test;
const DvarRecord *ik_hand_test;
const DvarRecord *ik_left_hand_lerp_test;
const DvarRecord *ik_right_hand_lerp_test;
const DvarRecord *ik_enable_player_hand;
const DvarRecord *ik_enable_player_terrain;
const DvarRecord *ik_enable_ai_hand;
const DvarRecord *ik_enable_ai_terrain;

IKGameImports ik_imports;

bool Bool(const DvarRecord *dvar) { return dvar && dvar->current.enabled; }

bool IK_GetEntity(int entityNumber, IKEntityInfo *out)
{
    std::memset(out, 0, sizeof(*out));
    out->groundEntityNum = 1023;
    out->otherEntityNum = -1;
    if (entityNumber < 0 || entityNumber >= 1024 || !ik_imports.getEntity)
        return false;
    return ik_imports.getEntity(entityNumber, out);
}

int IK_EntityNumberOf(const DObj *dobj) { return dobj->entityRef - 1; }
}  // namespace

// --- Start-up, reset and variables -----------------------------------------------------------

void IK_SetGameImports(const IKGameImports *imports)
{
    if (imports)
        ik_imports = *imports;
    else
        std::memset(&ik_imports, 0, sizeof(ik_imports));
}

void IK_RegisterDvars()
{
    constexpr uint16_t flags = 0x4080;
    ik_enable = Dvar_DeclareBool("ik_enable", true, flags, "Turn on/off IK");
    ik_optimization = Dvar_DeclareBool("ik_optimization", true, flags, "Turn on/off IK optimizations");
    ik_debug = Dvar_DeclareInt("ik_debug", 0, 0, 2, flags, "Set to one of the IK debug values in ik_types");
    ik_pelvis_test = Dvar_DeclareBool("ik_pelvis_test", false, flags, "Turn on/off IK pelvis test");
    ik_foot_test = Dvar_DeclareBool("ik_foot_test", false, flags, "Turn on/off IK foot test");
    ik_hand_test = Dvar_DeclareBool("ik_hand_test", false, flags, "Turn on/off IK hand test");
    ik_left_hand_lerp_test =
        Dvar_DeclareBool("ik_left_hand_lerp_test", false, flags, "Turn on/off left-hand lerp test");
    ik_right_hand_lerp_test =
        Dvar_DeclareBool("ik_right_hand_lerp_test", false, flags, "Turn on/off right-hand lerp test");
    ik_enable_player_hand = Dvar_DeclareBool("ik_enable_player_hand", false, flags, "Turn on/off player hand IK");
    ik_enable_player_terrain =
        Dvar_DeclareBool("ik_enable_player_terrain", true, flags, "Turn on/off player terrain IK");
    ik_enable_ai_hand = Dvar_DeclareBool("ik_enable_ai_hand", false, flags, "Turn on/off AI hand IK");
    ik_enable_ai_terrain = Dvar_DeclareBool("ik_enable_ai_terrain", true, flags, "Turn on/off AI terrain IK");
}

void IK_Init()
{
    IK_RegisterDvars();
    std::memset(ikStates, 0, sizeof(ikStates));
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        ik_boneNameStrings[i] = Scr_InternGameString(ik_boneNameTexts[i], 0);
        ikGlobals.boneNames[i] = ik_boneNameTexts[i];
        ikGlobals.parents[i] = ik_boneParents[i];
    }
    ik_gripTagStrings[0] = Scr_InternGameString("left_hand_ik", 0);
    ik_gripTagStrings[1] = Scr_InternGameString("right_hand_ik", 0);
    std::memcpy(ikGlobals.limbChains, ik_limbChains, sizeof(ik_limbChains));
    ikGlobals.initialised = 1;
}

void IK_ResetStates()
{
    std::memset(&ikGlobals, 0, sizeof(ikGlobals));
    std::memset(ikStates, 0, sizeof(ikStates));
}

bool IK_TablesInitialised() { return ikGlobals.initialised != 0; }

bool IK_IsEnabled() { return Bool(ik_enable); }

bool IK_IsOptimized() { return Bool(ik_optimization); }

bool IK_FootTestEnabled() { return Bool(ik_foot_test); }

void IK_MarkWorkPoseChanged(IKState *state, int ikBone)
{
    state->poseChanged = 1;
    if (state->workWorldCached)
    {
        std::memset(state->workWorld, 0, sizeof(IKMatrix) * IK_BONE_COUNT);
        state->workWorldCached = 0;
    }
    state->modifiedIKBones |= 1u << ikBone;
}

void IK_Printf(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Com_PrintToChannel(0, "%s", text);
}

void IK_SetEntityTime(int entityNumber, int time)
{
    if (!IK_IsEnabled())
        return;
    for (IKState &state : ikStates)
    {
        if (state.inUse && state.entityNumber == entityNumber)
            state.time = time;
    }
}

// --- States ---------------------------------------------------------------------------------------

bool IK_BindBone(IKState *state, int ikBone)
{
    uint8_t bone = 254;
    const DObj *dobj = state->dobj;
    if (!DObj_FindBoneIndexCached(dobj, ik_boneNameStrings[ikBone], &bone))
        return false;
    if (dobj->numModels < 1 || bone >= dobj->models[0]->numBones)
        return false;
    state->dobjToIK[bone] = static_cast<uint8_t>(ikBone + 1);
    state->boneIndex[ikBone] = bone;
    return true;
}

namespace
{
void IK_BindAllBones(IKState *state)
{
    std::memset(state->dobjToIK, 0, sizeof(state->dobjToIK));
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        if (!IK_BindBone(state, i))
        {
            state->bonesBound = 0;
            return;
        }
    }
    state->bonesBound = 1;
}
}  // namespace

IKState *IKImport_GetDObjIKStateIndex(int entityNumber, const DObj *dobj)
{
    if (!dobj)
        return nullptr;
    DObj *mutableDObj = const_cast<DObj *>(dobj);
    if (dobj->ikStateSlot > 0 && dobj->ikStateSlot <= IK_STATE_COUNT)
    {
        IKState &cached = ikStates[dobj->ikStateSlot - 1];
        if (cached.dobj == dobj)
            return &cached;
        IK_Printf("IKImport_GetDObjIKStateIndex() failed (entityNum = %i)\n", entityNumber);
        mutableDObj->ikStateSlot = 0;
    }
    const int owner = DObj_GetOwnerByte(dobj);
    if (entityNumber >= 1023)
    {
        for (int i = 0; i < IK_STATE_COUNT; i++)
        {
            IKState &state = ikStates[i];
            if (state.inUse && state.owner == owner && state.dobj == dobj)
            {
                mutableDObj->ikStateSlot = static_cast<uint16_t>(i + 1);
                return &state;
            }
        }
        return nullptr;
    }
    const int serverSide = DObj_IsServerSide(dobj);
    for (int i = 0; i < IK_STATE_COUNT; i++)
    {
        IKState &state = ikStates[i];
        if (!state.inUse || state.entityNumber != entityNumber || state.owner != owner)
            continue;
        if (state.dobj == dobj)
        {
            mutableDObj->ikStateSlot = static_cast<uint16_t>(i + 1);
            return &state;
        }
        if (state.isServerObject == (serverSide ? 1 : 0))
        {
            // The entity's instance was rebuilt: the state follows it.
            state.dobj = dobj;
            IK_BindAllBones(&state);
            mutableDObj->ikStateSlot = static_cast<uint16_t>(i + 1);
            return &state;
        }
    }
    return nullptr;
}

IKState *IK_ClaimState(int entityNumber, const DObj *dobj)
{
    Sys_AcquireLock(CRITSECT_IK);
    IKState *chosen = nullptr;
    for (IKState &state : ikStates)
    {
        if (!state.inUse)
        {
            chosen = &state;
            break;
        }
    }
    if (!chosen)
    {
        chosen = &ikStates[0];
        for (IKState &state : ikStates)
        {
            if (state.lastUsedFrame < chosen->lastUsedFrame)
                chosen = &state;
        }
        chosen->lastUsedFrame++;
    }
    chosen->inUse = 1;
    chosen->entityNumber = entityNumber;
    chosen->dobj = dobj;
    chosen->limbsMeasured = 0;
    chosen->footTime = 0;
    chosen->handTestTime = 0;
    chosen->leftGripTime = 0;
    chosen->rightGripTime = 0;
    chosen->isServerObject = DObj_IsServerSide(dobj) ? 1 : 0;
    chosen->owner = DObj_GetOwnerByte(dobj);
    IK_BindAllBones(chosen);
    Sys_ReleaseLock(CRITSECT_IK);
    return chosen;
}

// --- What IK reads of the game world ---------------------------------------------------------

void IKImport_ReadEntity(IKState *state)
{
    IKEntityInfo info;
    if (!IK_GetEntity(state->entityNumber, &info) || !info.inUse)
        return;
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
    if (info.lerpEFlags & (0x4000 | 0x40000))
        return false;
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
    if (!ik_imports.worldTraceBox)
        return false;
    const float mins[3] = {-radius, -radius, -radius};
    const float maxs[3] = {radius, radius, radius};
    TraceResult result = {};
    result.fraction = 1.0f;
    ik_imports.worldTraceBox(&result, start, mins, maxs, end, state->entityNumber, 0x810011);
    // A trace that starts inside the ground stands on it at its start, not
    // on whatever lies under the solid it started in.
    if (result.startSolid)
        result.fraction = 0.0f;
    for (int c = 0; c < 3; c++)
        point[c] = start[c] + result.fraction * (end[c] - start[c]);
    return result.fraction < 1.0f || result.startSolid;
}

bool IKImport_IsPlayerEntity(const IKState *state) { return state->entityNumber < 64; }

int IKImport_GetFrameCount() { return com_frameCount; }

// --- Matrices -------------------------------------------------------------------------------------

void IK_MatIdentity(IKMatrix &out)
{
    std::memset(&out, 0, sizeof(out));
    for (int i = 0; i < 4; i++)
        out.m[i][i] = 1.0f;
}

void IK_MatMul(const IKMatrix &a, const IKMatrix &b, IKMatrix &out)
{
    IKMatrix r;
    Math_MultiplyMatrix44(a.m, b.m, r.m);
    out = r;
}

void IK_MatInverse(const IKMatrix &a, IKMatrix &out)
{
    IKMatrix r;
    Math_InvertMatrix44(a.m, r.m);
    out = r;
}

void IK_MatFromBone(const BoneMatrix &bone, IKMatrix &out)
{
    float rows[3][3];
    const float lengthSq = bone.quat[0] * bone.quat[0] + bone.quat[1] * bone.quat[1] + bone.quat[2] * bone.quat[2] +
                           bone.quat[3] * bone.quat[3];
    if (lengthSq == 0.0f)
    {
        std::memset(rows, 0, sizeof(rows));
        rows[0][0] = rows[1][1] = rows[2][2] = 1.0f;
    }
    else
    {
        Math_QuatToMatrix33(bone.quat, rows);
    }
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            out.m[r][c] = rows[r][c];
        out.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; c++)
        out.m[3][c] = bone.trans[c];
    out.m[3][3] = 1.0f;
}

namespace
{
void IK_RotationOf(const IKMatrix &m, float rows[3][3])
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            rows[r][c] = m.m[r][c];
}
}  // namespace

void IK_MatToBone(const IKMatrix &m, BoneMatrix &out)
{
    float rows[3][3];
    IK_RotationOf(m, rows);
    Math_QuatFromAxis(rows, out.quat);
    for (int c = 0; c < 3; c++)
        out.trans[c] = m.m[3][c];
}

void IK_GetBoneWorldMatrix(IKState *state, int bone, IKMatrix *poses, IKMatrix *out)
{
    IKMatrix *cache = nullptr;
    if (poses == state->workPose)
        cache = state->workWorld;
    else if (poses == state->inputPose)
        cache = state->inputWorld;
    if (cache && cache[bone].m[3][3] != 0.0f)
    {
        *out = cache[bone];
        return;
    }
    const int parent = ik_boneParents[bone];
    if (parent < 0)
    {
        *out = poses[bone];
    }
    else
    {
        IKMatrix parentWorld;
        IK_GetBoneWorldMatrix(state, parent, poses, &parentWorld);
        IK_MatMul(poses[bone], parentWorld, *out);
    }
    if (cache)
    {
        cache[bone] = *out;
        state->workWorldCached = 1;
    }
}

// --- Feature weights ------------------------------------------------------------------------------

namespace
{
const float ik_blendTimes[IK_FEATURE_COUNT] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,
                                               0.0f, 0.1f, 0.2f, 0.3f, 0.3f, 0.0f, 0.3f};
}

float IK_UpdateFeatureWeight(IKState *state, int k, float blendTime)
{
    IKFeatureWeight &record = state->features[k];
    if (record.time == state->time)
        return record.weight;
    float dt = static_cast<float>(state->time - record.time) * 0.001f;
    record.time = state->time;
    if (dt < 0.0f)
        dt = 0.0f;
    else if (dt > 1.0f)
        record.weight = 0.0f;

    IKEntityInfo info;
    IK_GetEntity(state->entityNumber, &info);
    const int e = info.lerpEFlags;
    const bool mounted = (e & 0x300) != 0;
    bool gate;
    if (k == 7)
        gate = (e & 0x14000) == 0x4000;
    else if (k == 9)
        gate = mounted;
    else
        gate = !(e & 0x20000) && !(e & (0x4000 | 0x10000)) && !(mounted && k != 1 && k != 8) &&
               !((e & 0x8) && k != 12) && !(e & 0x8000);

    const int entityNumber = IK_EntityNumberOf(state->dobj);
    switch (k)
    {
    case 0:
        gate = gate && Bool(ik_pelvis_test);
        break;
    case 1:
        gate = gate && entityNumber >= 0 && entityNumber <= 1023 &&
               (entityNumber < 64 ? Bool(ik_enable_player_terrain) : Bool(ik_enable_ai_terrain));
        break;
    case 2:
        gate = gate && Bool(ik_hand_test);
        break;
    case 3:
    case 4:
        gate = Bool(ik_hand_test);
        break;
    case 5: {
        const WeaponDef *weapon = IKImport_GetWeaponDef(state);
        gate = gate && !(weapon && weapon->weaponClass == 5);
        break;
    }
    case 8:
        gate = gate && mounted && IKImport_MountIsFiring(state);
        break;
    case 10:
        gate = (e & 0x4) != 0;
        break;
    case 11:
        gate = (e & 0x8) != 0;
        break;
    case 12:
        gate = gate && state->entityNumber <= 63;
        break;
    case 13:
        gate = state->lastMovingTime < state->time - 200 && state->lastMovingTime < state->lastStillTime;
        break;
    default:
        break;
    }
    if (info.trType >= 10 && info.trType <= 12)
    {
        blendTime = 0.1f;
        gate = false;
    }
    if (!IK_IsEnabled())
        gate = false;

    if (blendTime == 0.0f)
    {
        record.weight = gate ? 1.0f : 0.0f;
    }
    else
    {
        record.weight += gate ? dt / blendTime : -dt / blendTime;
        if (record.weight < 0.0f)
            record.weight = 0.0f;
        else if (record.weight > 1.0f)
            record.weight = 1.0f;
    }
    record.active = gate ? 1 : 0;
    return record.weight;
}

void IK_UpdateFeatureWeights(IKState *state)
{
    state->poseChanged = 0;
    for (int k = 0; k < IK_FEATURE_COUNT; k++)
    {
        if (IK_UpdateFeatureWeight(state, k, ik_blendTimes[k]) > 0.0f)
            state->poseChanged = 1;
    }
}

// --- Entry operations -----------------------------------------------------------------------------

bool IK_DObjUsesIK(const DObj *dobj)
{
    if (!IK_IsEnabled())
        return false;
    if (!IK_TablesInitialised())
        IK_Init();
    if (!dobj || dobj->numModels == 0)
        return false;
    const int entityNumber = IK_EntityNumberOf(dobj);
    if (entityNumber < 0 || entityNumber > 1023 || !DObj_IsServerSide(dobj))
        return false;
    IKEntityInfo info;
    if (!IK_GetEntity(entityNumber, &info) || info.eType != 1)
        return false;
    if (info.hasClient && info.connectionState != 2)
        return false;
    if (IKState *state = IKImport_GetDObjIKStateIndex(entityNumber, dobj))
    {
        IK_UpdateFeatureWeights(state);
        return state->poseChanged != 0;
    }
    if (!info.hasClient)
        return false;
    return (info.clientEFlags & 0x20000) == 0;
}

void IK_AddIKBones(const DObj *dobj, uint32_t *bones)
{
    if (!IK_IsEnabled())
        return;
    if (!IK_TablesInitialised())
        IK_Init();
    const int entityNumber = IK_EntityNumberOf(dobj);
    IKState *state = IKImport_GetDObjIKStateIndex(entityNumber, dobj);
    if (!state)
        state = IK_ClaimState(entityNumber, dobj);
    if (!state->bonesBound)
        return;
    const XModel *root = dobj->models[0];
    for (int e = 0; ik_endEffectors[e] >= 0; e++)
    {
        int b = state->boneIndex[ik_endEffectors[e]];
        if (b >= root->numBones)
            continue;
        Bones_Set(bones, b);
        while (b >= root->numRootBones)
        {
            b -= root->parentList[b - root->numRootBones];
            Bones_Set(bones, b);
        }
    }
}

float IK_GetPelvisOffset(int entityNumber, const DObj *dobj)
{
    if (!IK_IsEnabled() || !IK_TablesInitialised() || !IK_DObjUsesIK(dobj))
        return 0.0f;
    IKState *state = IKImport_GetDObjIKStateIndex(entityNumber, dobj);
    return state && state->bonesBound ? state->pelvisOffset : 0.0f;
}

// --- Reading and writing the pose -----------------------------------------------------------------

namespace
{
bool IK_IsRootBoneOf(const XModel *model, int bone) { return bone < model->numRootBones; }

void IK_ReadDObjPose(IKState *state, int mode)
{
    const DObj *dobj = state->dobj;
    BoneMatrix *matrices = dobj->boneMatrices;
    const XModel *root = dobj->models[0];
    std::memcpy(state->rootTrans, matrices[0].trans, sizeof(state->rootTrans));
    std::memcpy(state->rootQuat, matrices[0].quat, sizeof(state->rootQuat));
    if (mode == 0)
    {
        bool any = false;
        for (int c = 0; c < 3; c++)
            any = any || state->rootTrans[c] != 0.0f;
        for (int c = 0; c < 4; c++)
            any = any || state->rootQuat[c] != 0.0f;
        IKMatrix inverseRoot;
        if (any)
        {
            IKMatrix rootMatrix;
            IK_MatFromBone(matrices[0], rootMatrix);
            IK_MatInverse(rootMatrix, inverseRoot);
        }
        for (int i = 0; i < IK_BONE_COUNT; i++)
        {
            IKMatrix bone;
            IK_MatFromBone(matrices[state->boneIndex[i]], bone);
            if (any)
                IK_MatMul(bone, inverseRoot, state->inputPose[i]);
            else
                state->inputPose[i] = bone;
        }
        return;
    }

    matrices[0] = BoneMatrix{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
    for (int b = 0; b < root->numBones; b++)
    {
        if (Bones_Test(dobj->localDoneBits, b))
            DObj_SetTransScale(matrices[b]);
    }
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        int cur = state->boneIndex[i];
        BoneMatrix result = matrices[cur];
        if (!IK_IsRootBoneOf(root, cur))
        {
            for (;;)
            {
                const int local = cur - root->numRootBones;
                const int parent = cur - root->parentList[local];
                if (state->dobjToIK[parent] || IK_IsRootBoneOf(root, parent))
                    break;
                // Compose with the non-IK parent: the child's base translation
                // added and turned by the parent, the parent's translation added.
                float offset[3];
                for (int c = 0; c < 3; c++)
                    offset[c] = result.trans[c] + (root->boneTrans ? root->boneTrans[local][c] : 0.0f);
                const BoneMatrix &p = matrices[parent];
                IKMatrix pm;
                IK_MatFromBone(p, pm);
                for (int c = 0; c < 3; c++)
                    result.trans[c] =
                        p.trans[c] + offset[0] * pm.m[0][c] + offset[1] * pm.m[1][c] + offset[2] * pm.m[2][c];
                float quat[4];
                XAnim_QuatProduct(p.quat, result.quat, quat);
                std::memcpy(result.quat, quat, sizeof(quat));
                cur = parent;
            }
            if (root->boneTrans)
            {
                for (int c = 0; c < 3; c++)
                    result.trans[c] += root->boneTrans[cur - root->numRootBones][c];
            }
            DObj_SetTransScale(result);
        }
        IK_MatFromBone(result, state->inputPose[i]);
    }
}

void IK_ReadPose(IKState *state, int mode)
{
    IK_ReadDObjPose(state, mode);
    if (mode == 1)
        return;
    IKMatrix world[IK_BONE_COUNT];
    IKMatrix inverse[IK_BONE_COUNT];
    std::memcpy(world, state->inputPose, sizeof(world));
    for (int i = 0; i < IK_BONE_COUNT; i++)
        IK_MatInverse(world[i], inverse[i]);
    for (int i = 1; i < IK_BONE_COUNT; i++)
        IK_MatMul(world[i], inverse[ik_boneParents[i]], state->inputPose[i]);
}

void IK_Inverse33(const IKMatrix &m, float out[3][3])
{
    const float(*a)[4] = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    out[0][0] = c00 * inv;
    out[1][0] = c01 * inv;
    out[2][0] = c02 * inv;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
}

void IK_ComputeDeltas(IKState *state, int mode)
{
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        IKMatrix &delta = state->deltas[i];
        if (mode == 0)
        {
            IKMatrix work, input, inverse;
            IK_GetBoneWorldMatrix(state, i, state->workPose, &work);
            IK_GetBoneWorldMatrix(state, i, state->inputPose, &input);
            IK_MatInverse(input, inverse);
            IK_MatMul(work, inverse, delta);
            continue;
        }
        float inverse[3][3];
        IK_Inverse33(state->inputPose[i], inverse);
        const IKMatrix &work = state->workPose[i];
        for (int r = 0; r < 3; r++)
        {
            for (int c = 0; c < 3; c++)
                delta.m[r][c] =
                    work.m[r][0] * inverse[0][c] + work.m[r][1] * inverse[1][c] + work.m[r][2] * inverse[2][c];
            delta.m[r][3] = 0.0f;
        }
        for (int c = 0; c < 3; c++)
            delta.m[3][c] = work.m[3][c] - state->inputPose[i].m[3][c];
        delta.m[3][3] = 1.0f;
    }
}

// The IK bone of a bone, or of its nearest ancestor that is one; -1 for none.
int IK_FindIKAncestor(const IKState *state, const XModel *root, int bone)
{
    for (;;)
    {
        if (state->dobjToIK[bone])
            return state->dobjToIK[bone] - 1;
        if (IK_IsRootBoneOf(root, bone))
            return -1;
        bone -= root->parentList[bone - root->numRootBones];
    }
}

void IK_WritePose(IKState *state, int mode)
{
    const DObj *dobj = state->dobj;
    BoneMatrix *matrices = dobj->boneMatrices;
    const XModel *root = dobj->models[0];
    if (mode == 0)
    {
        if (!state->poseChanged)
            return;
        for (int b = root->numRootBones; b < root->numBones; b++)
        {
            if (!Bones_Test(dobj->localDoneBits, b))
                continue;
            const int k = IK_FindIKAncestor(state, root, b);
            if (k < 0)
                continue;
            IKMatrix m, ik, inverse, step, result;
            IK_MatFromBone(matrices[b], m);
            IK_MatFromBone(matrices[state->boneIndex[k]], ik);
            IK_MatInverse(ik, inverse);
            IK_MatMul(m, inverse, step);
            IK_MatMul(step, state->deltas[k], result);
            IK_MatMul(result, ik, step);
            IK_MatToBone(step, matrices[b]);
            DObj_SetTransScale(matrices[b]);
        }
        return;
    }
    if (state->poseChanged)
    {
        for (int i = 0; i < IK_BONE_COUNT; i++)
        {
            if (!(state->modifiedIKBones & (1u << i)))
                continue;
            BoneMatrix &bone = matrices[state->boneIndex[i]];
            if (i != 0)
            {
                float rows[3][3];
                IK_RotationOf(state->deltas[i], rows);
                float q[4], quat[4];
                Math_QuatFromAxis(rows, q);
                XAnim_QuatProduct(bone.quat, q, quat);
                std::memcpy(bone.quat, quat, sizeof(quat));
                DObj_SetTransScale(bone);
            }
            for (int c = 0; c < 3; c++)
                bone.trans[c] += state->deltas[i].m[3][c];
        }
    }
    BoneMatrix rootBone = {};
    std::memcpy(rootBone.quat, state->rootQuat, sizeof(rootBone.quat));
    std::memcpy(rootBone.trans, state->rootTrans, sizeof(rootBone.trans));
    IKMatrix current, rootMatrix, result;
    IK_MatFromBone(matrices[0], current);
    IK_MatFromBone(rootBone, rootMatrix);
    IK_MatMul(current, rootMatrix, result);
    IK_MatToBone(result, matrices[0]);
}

bool IK_AnyIKBoneRequested(const IKState *state)
{
    for (int i = 1; i < IK_BONE_COUNT; i++)
    {
        if (Bones_Test(state->requestedBones, state->boneIndex[i]))
            return true;
    }
    return false;
}

void IK_RunSolvers(IKState *state, int mode)
{
    IKMatrix input[IK_BONE_COUNT], work[IK_BONE_COUNT], deltas[IK_BONE_COUNT], workWorld[IK_BONE_COUNT],
        inputWorld[IK_BONE_COUNT];
    state->inputPose = input;
    state->workPose = work;
    state->deltas = deltas;
    state->workWorld = workWorld;
    state->inputWorld = inputWorld;
    std::memset(workWorld, 0, sizeof(workWorld));
    std::memset(inputWorld, 0, sizeof(inputWorld));
    state->workWorldCached = 0;
    state->poseChanged = 1;
    if (IK_AnyIKBoneRequested(state))
    {
        state->modifiedIKBones = 0;
        IK_ReadPose(state, mode);
        std::memcpy(work, input, sizeof(work));
        if (!state->limbsMeasured)
            IK_MeasureLimbs(state);
        IK_SolveBody(state);
        if (state->poseChanged)
            IK_ComputeDeltas(state, mode);
        IK_WritePose(state, mode);
        // ik_debug 2 would draw the bones here; this program draws nothing.
    }
    state->inputPose = nullptr;
    state->workPose = nullptr;
    state->deltas = nullptr;
    state->workWorld = nullptr;
    state->inputWorld = nullptr;
}
}  // namespace

void IK_UpdateBones(int entityNumber, DObj *dobj, int mode, uint32_t *bones)
{
    Com_ProfileMark(0, "IK - update bones");
    if (!IK_TablesInitialised())
        IK_Init();
    if (!IK_IsEnabled() || !IK_DObjUsesIK(dobj))
        return;
    IKState *state = IKImport_GetDObjIKStateIndex(entityNumber, dobj);
    if (!state)
        state = IK_ClaimState(entityNumber, dobj);
    if (!state->bonesBound)
        return;
    const int frame = IKImport_GetFrameCount();
    if (state->lastUsedFrame < frame || state->lastUsedFrame > frame + 5)
        state->lastUsedFrame = frame;
    std::memcpy(state->requestedBones, bones, sizeof(state->requestedBones));
    if (!Bones_Test(bones, state->boneIndex[1]))
        return;
    state->evaluatedIKBones = 0;
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        if (Bones_Test(dobj->localDoneBits, state->boneIndex[i]))
            state->evaluatedIKBones |= 0x80000000u >> i;
    }
    IK_UpdateFeatureWeights(state);
    float velocity[3];
    IKImport_GetVelocity(state, velocity);
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    if (speed < 1.0f)
        state->lastStillTime = state->time;
    else
        state->lastMovingTime = state->time;
    if (state->time == 0)
        state->time = 10000;
    IKState copy = *state;
    IKImport_ReadEntity(&copy);
    copy.dobj = dobj;
    IK_RunSolvers(&copy, mode);
    *state = copy;
}
