// Inverse kinematics for player skeletons: the 22-bone IK skeleton, the ik_
// variables, the 256 state records with their lookup, claim and eviction,
// and the entry operations that tell which instances IK bends and which
// bones it needs.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Keeps a fixed pool of IK records and ties them to animated instances. The entry operations check
// ik_enable; two of them also build the tables on first use. They then look the record up by
// instance, and IK_AddIKBones claims one when the lookup finds none. Claiming, or finding that an
// entity has a new instance, binds the 22 IK bones to bones of the instance's first model, and
// bone requests and pelvis offsets are given only when that binding is complete. The instance
// remembers its record as a slot number, which is checked against the record each time it is used.
IKState ikStates[IK_STATE_COUNT];

// The position in this list is the IK bone number. The parent table, the limb chains, the end
// effectors and the bits of modifiedIKBones all count in it, so a change of order must be made in
// all of them.
const char *const ik_boneNameTexts[IK_BONE_COUNT] = {
    "tag_origin",    "j_mainroot",    "j_spinelower",  "j_spineupper",     "j_spine4",   "j_neck",
    "j_head",        "j_clavicle_le", "j_shoulder_le", "j_elbow_le",       "j_wrist_le", "j_clavicle_ri",
    "j_shoulder_ri", "j_elbow_ri",    "j_wrist_ri",    "j_hip_le",         "j_knee_le",  "j_ankle_le",
    "j_hip_ri",      "j_knee_ri",     "j_ankle_ri",    "tag_weapon_right",
};
// Each parent has a lower number than its child, so a loop from 0 upwards meets a parent before
// its children. The root has -1, and the weapon tag (21) hangs from the right wrist (14).
const int ik_boneParents[IK_BONE_COUNT] = {-1, 0, 1, 2, 3, 4, 5, 4, 7, 8, 9, 4, 11, 12, 13, 1, 15, 16, 1, 18, 19, 14};
// Each row runs from the end of a limb towards the body: 10, 9, 8, 7 is left wrist, elbow,
// shoulder, clavicle. The leg rows end at j_mainroot (1).
const int ik_limbChains[IK_LIMB_COUNT][4] = {{10, 9, 8, 7}, {14, 13, 12, 11}, {17, 16, 15, 1}, {20, 19, 18, 1}};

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

// Kept across a reset: the interned names.
ScriptString ik_gripTagStrings[2];

namespace
{
// Head, left wrist, weapon tag and both ankles; -1 ends the walk in IK_AddIKBones. The right arm
// is entered at the weapon tag, whose parent in ik_boneParents is the right wrist.
const int ik_endEffectors[] = {6, 10, 21, 17, 20, -1};

struct IKGlobals
{
    // Set as the last step of IK_Init and cleared by IK_ResetStates, so a nonzero value means that
    // the tables below are filled.
    uint8_t initialised;
    const char *boneNames[IK_BONE_COUNT];
    int32_t parents[IK_BONE_COUNT];
    int32_t limbChains[IK_LIMB_COUNT][4];
};
IKGlobals ikGlobals;

ScriptString ik_boneNameStrings[IK_BONE_COUNT];

// The entity numbers of the claimed states, side by side, so that the
// per-frame time update reads one small array instead of every state record.
// A claim takes the lowest free record and records are freed only all at
// once (start-up and reset), so the claimed records are exactly the first
// ikClaimedCount; entries at and past that count are not read.
int32_t ikClaimedEntityNumbers[IK_STATE_COUNT];
// A high-water mark: evicting a record reuses a slot below it and leaves the count as it is.
int ikClaimedCount;
}  // namespace

// --- Start-up, reset and variables -----------------------------------------------------------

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

// The caller's array must hold IK_BONE_COUNT pointers. It receives the static texts, while the
// interned forms go to ik_boneNameStrings, which IK_BindBone searches with.
void IK_RegisterBoneNames(const char **names)
{
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        ik_boneNameStrings[i] = Scr_InternGameString(ik_boneNameTexts[i], 0);
        names[i] = ik_boneNameTexts[i];
    }
    ik_gripTagStrings[0] = Scr_InternGameString("left_hand_ik", 0);
    ik_gripTagStrings[1] = Scr_InternGameString("right_hand_ik", 0);
}

// Drops all claimed records as well as filling the tables, so it belongs at start-up or after a
// reset, not in the middle of use.
void IK_Init()
{
    IK_RegisterDvars();
    std::memset(ikStates, 0, sizeof(ikStates));
    ikClaimedCount = 0;
    IK_RegisterBoneNames(ikGlobals.boneNames);
    for (int i = 0; i < IK_BONE_COUNT; i++)
        ikGlobals.parents[i] = ik_boneParents[i];
    std::memcpy(ikGlobals.limbChains, ik_limbChains, sizeof(ik_limbChains));
    ikGlobals.initialised = 1;
}

// Clearing ikGlobals also clears its initialised byte, so the next IK_DObjUsesIK or IK_AddIKBones
// runs IK_Init again. IK_GetPelvisOffset does not; it answers 0 until then.
void IK_ResetStates()
{
    std::memset(&ikGlobals, 0, sizeof(ikGlobals));
    std::memset(ikStates, 0, sizeof(ikStates));
    ikClaimedCount = 0;
}

bool IK_TablesInitialised() { return ikGlobals.initialised != 0; }

bool IK_IsEnabled() { return Dvar_GetBool(ik_enable); }

bool IK_IsOptimized() { return Dvar_GetBool(ik_optimization); }

bool IK_FootTestEnabled() { return Dvar_GetBool(ik_foot_test); }

void IK_MarkWorkPoseChanged(IKState *state, int ikBone)
{
    state->poseChanged = 1;
    // The whole cache of world matrices is dropped, not just this bone's entry, because a changed
    // bone also moves the bones below it.
    if (state->workWorldCached)
    {
        std::memset(state->workWorld, 0, sizeof(IKMatrix) * IK_BONE_COUNT);
        state->workWorldCached = 0;
    }
    // One bit for each IK bone: bone 10 sets 0x400. The 22 bones fit in the 32-bit mask.
    state->modifiedIKBones |= 1u << ikBone;
}

void IK_Printf(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // Text past 255 characters is cut off. The result is printed through "%s", so a percent sign
    // in it is not read as a format again.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Com_PrintToChannel(0, "%s", text);
}

void IK_SetEntityTime(int entityNumber, int time)
{
    if (!IK_IsEnabled())
        return;
    // Every record in use with this entity number takes the time; the record
    // itself is checked too, so a record the list does not know cannot be
    // stamped by mistake.
    for (int i = 0; i < ikClaimedCount; i++)
    {
        // The loop goes on after a match, since records that differ in owner or in server side can
        // carry the same entity number.
        if (ikClaimedEntityNumbers[i] != entityNumber)
            continue;
        IKState &state = ikStates[i];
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
    // Only bones of the first model count, because IK_AddIKBones later walks that model's parent
    // list with these indices.
    if (dobj->numModels < 1 || bone >= dobj->models[0]->numBones)
        return false;
    // Stored as IK bone + 1, so the 0 left by the clearing in IK_BindAllBones means no IK bone. IK
    // bone 0 found at model bone 3 gives dobjToIK[3] = 1.
    state->dobjToIK[bone] = static_cast<uint8_t>(ikBone + 1);
    state->boneIndex[ikBone] = bone;
    return true;
}

namespace
{
// All or nothing: the first missing bone ends the loop with bonesBound at 0. The maps may then be
// half filled and must not be used.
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

// Finds the record of an instance, or null; it does not claim one. It tries the slot number kept
// in the instance first, then searches the records and stores the slot it finds. Slots are kept as
// index + 1, so 0 means none.
IKState *IKImport_GetDObjIKStateIndex(int entityNumber, const DObj *dobj)
{
    if (!dobj)
        return nullptr;
    DObj *mutableDObj = const_cast<DObj *>(dobj);
    if (dobj->ikStateSlot > 0 && dobj->ikStateSlot <= IK_STATE_COUNT)
    {
        IKState &cached = ikStates[dobj->ikStateSlot - 1];
        // The record may have been given to another instance since the slot was stored. The
        // pointer comparison catches that; the slot is then cleared and the search below decides.
        if (cached.dobj == dobj)
            return &cached;
        IK_Printf("IKImport_GetDObjIKStateIndex() failed (entityNum = %i)\n", entityNumber);
        mutableDObj->ikStateSlot = 0;
    }
    const int owner = DObj_GetOwnerByte(dobj);
    // Entity numbers from 1023 up do not single out an entity here, so only the same instance
    // pointer with the same owner is a match, and no record is handed on to a new instance.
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
        // Server and client instances of one entity have separate records; without this test one
        // side would take over the other's.
        if (state.isServerObject == (serverSide ? 1 : 0))
        {
            // The entity's instance was rebuilt: the state follows it.
            state.dobj = dobj;
            // The new instance may number its bones differently, so both bone maps are rebuilt
            // before the record is returned.
            IK_BindAllBones(&state);
            mutableDObj->ikStateSlot = static_cast<uint16_t>(i + 1);
            return &state;
        }
    }
    return nullptr;
}

// Takes the first free record under the lock, or else the one with the lowest lastUsedFrame. Look
// the instance up first, or an entity can end up with two records. The instance's slot number is
// not written here; the next lookup stores it.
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
        // Makes the next eviction choose another record. With all of them at 7, record 0 is taken
        // and raised to 8, so the following claim takes record 1.
        chosen->lastUsedFrame++;
    }
    chosen->inUse = 1;
    chosen->entityNumber = entityNumber;
    const int slot = static_cast<int>(chosen - ikStates);
    ikClaimedEntityNumbers[slot] = entityNumber;
    if (slot >= ikClaimedCount)
        ikClaimedCount = slot + 1;
    chosen->dobj = dobj;
    // The limb measurements and times belong to the instance that held the record before, so they
    // start again from zero.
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
        // The weights must be updated before poseChanged is read.
        IK_UpdateFeatureWeights(state);
        return state->poseChanged != 0;
    }
    if (!info.hasClient)
        return false;
    // With no record yet, a client's instance is accepted on its flags alone, which lets
    // IK_AddIKBones claim its record later. Entities without a client were turned away above.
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
    // Asking for bones is what creates a record, so this call can evict another instance's record
    // when the pool is full.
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
            // parentList holds the distance back to the parent and has no entries for root bones.
            // With one root bone, bone 5 reads entry 4; a 2 there leads to bone 3. The walk ends
            // once a root bone is set.
            b -= root->parentList[b - root->numRootBones];
            Bones_Set(bones, b);
        }
    }
}

float IK_GetPelvisOffset(int entityNumber, const DObj *dobj)
{
    if (!IK_IsEnabled() || !IK_TablesInitialised() || !IK_DObjUsesIK(dobj))
        return 0.0f;
    // IK_DObjUsesIK can accept an instance that has no record yet, so the lookup may still give
    // null and the offset is then 0.
    IKState *state = IKImport_GetDObjIKStateIndex(entityNumber, dobj);
    return state && state->bonesBound ? state->pelvisOffset : 0.0f;
}
