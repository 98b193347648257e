// Private helpers of the models and animation folder.
#pragma once

#include "animation/animation.h"

#include <cstring>

struct DvarRecord;

// A model, surface or animation file read whole; the buffer goes back when
// the holder ends (or at Free).
struct XFileBuffer
{
    void *data = nullptr;
    int length = -1;
    ~XFileBuffer() { Free(); }
    void Free();
};

// Reads "<folder>/<name>" whole into file; false, with the message naming
// the file as "<kind> '<name>'", for a path too long or a file missing or
// empty.
bool XFile_ReadWhole(const char *folder, const char *kind, const char *name, XFileBuffer *file);

// Little-endian reads from a file buffer that never pass its end: a read
// past the end yields zeros and marks the reader failed, so a loader checks
// Failed() (or Need() before a large run) and refuses the file.
class XFileReader
{
public:
    XFileReader(const void *data, int length)
        : pos_(static_cast<const uint8_t *>(data)), end_(static_cast<const uint8_t *>(data) + length)
    {}

    bool Failed() const { return failed_; }
    int Remaining() const { return static_cast<int>(end_ - pos_); }
    // Whether count more bytes are there (marks the reader failed if not).
    bool Need(int64_t count)
    {
        if (failed_ || count < 0 || count > Remaining())
        {
            failed_ = true;
            return false;
        }
        return true;
    }
    // Marks the reader failed (a value read was out of its range).
    void Fail() { failed_ = true; }
    bool ReadBytes(void *out, int count)
    {
        if (!Need(count))
        {
            std::memset(out, 0, static_cast<size_t>(count > 0 ? count : 0));
            return false;
        }
        std::memcpy(out, pos_, static_cast<size_t>(count));
        pos_ += count;
        return true;
    }
    bool Skip(int count)
    {
        if (!Need(count))
            return false;
        pos_ += count;
        return true;
    }
    uint8_t U8()
    {
        uint8_t value = 0;
        ReadBytes(&value, 1);
        return value;
    }
    uint16_t U16()
    {
        uint8_t b[2];
        ReadBytes(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32()
    {
        uint8_t b[4];
        ReadBytes(b, 4);
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                    (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    }
    float F32()
    {
        const uint32_t bits = static_cast<uint32_t>(I32());
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    // A zero-terminated string inside the buffer; "" (and failed) when the
    // terminator is missing.
    const char *String()
    {
        if (failed_)
            return "";
        const void *zero = std::memchr(pos_, 0, static_cast<size_t>(Remaining()));
        if (!zero)
        {
            failed_ = true;
            return "";
        }
        const char *text = reinterpret_cast<const char *>(pos_);
        pos_ = static_cast<const uint8_t *>(zero) + 1;
        return text;
    }

private:
    const uint8_t *pos_;
    const uint8_t *end_;
    bool failed_ = false;
};

// Shared state of the animation folder.
extern uint16_t xanim_endString;
extern bool xanim_debugNamesKept;
// Whether DObj_TraceLine reads the bones' classes only where it has written
// them, without clearing its table of classes first (tests clear it to run
// the plain form; both give the same hit).
extern bool dobj_traceReadsWrittenClasses;
// Whether DObj_GetTraceableBones reuses the set it last made for the same
// instance when nothing it reads has changed since (tests clear it to run
// the plain form; both give the same set).
extern bool dobj_traceableBonesKept;
// Counts every change of any instance's model list (build, clone, release,
// save and rebuild around an asset change, registry reset).  A kept
// traceable set is valid only under the count it was made with.
extern uint32_t dobj_modelListChanges;
inline void DObj_NoteModelListChange() { dobj_modelListChanges++; }
// DObj_AddDependentBones without asking the IK state for its bones: bone 0
// and every bone the set's bones are composed from.
void DObj_AddDependentBonesWithoutIK(const DObj *dobj, uint32_t *bones);

// Packed tracks: a track whose last key is below this keeps its 16-bit key
// frames in the short data; a longer one keeps a coarse table of every
// XANIM_COARSE_STEP-th frame there and its frames in the index array.
constexpr int XANIM_SHORT_INDEX_LIST_MAX = 64;
constexpr int XANIM_COARSE_STEP = 256;
// A bone map: the 16-byte mask of the bones it drives, the count byte, then
// one instance bone per clip bone.
constexpr int XANIM_BONE_MAP_HEADER = 17;

// Float nearest to 1 / 32767: the unit of stored quaternion components.
constexpr float XANIM_QUAT_UNIT = 1.0f / 32767.0f;

// w of a unit quaternion from its other stored components (units of 1/32767):
// the nearest integer to sqrt(32767^2 - sumSquares), 0 when that is not positive.
int16_t XAnim_QuatW(int64_t sumSquares);

// The first bone index of each model of an instance (the running sum of the
// bone counts of the models before it).
int DObj_FirstBoneOfModel(const DObj *dobj, int modelIndex);
// The model holding a bone of the instance, and the bone's index in it;
// -1 past the last bone.
int DObj_ModelOfBone(const DObj *dobj, int bone, int *boneInModel);
inline uint8_t *DObj_ParentBytes(const DObj *dobj)
{
    return reinterpret_cast<uint8_t *>(dobj->models + dobj->numModels);
}

// The default model made for a missing model file.
XModel *XModel_MakeDefault(XAllocFn alloc);

// --- The tree-node pool ------------------------------------------------------------------

extern XAnimTreeNode xanim_nodes[XANIM_NODE_POOL_SIZE];

inline bool XAnim_IsLeafNode(const XAnimTreeNode &node) { return node.boneMap != 0; }
inline bool XAnim_IsSyncMasterEntry(const XAnimSet *set, int index)
{
    const XAnimEntry &entry = set->entries[index];
    return entry.childCount != 0 && (entry.blend.flags & XANIM_FLAG_SYNC_MASTER) != 0;
}

// Takes a node off the free list; a drop error when the pool is exhausted.
uint16_t XAnim_PopFreeNode();
// Links a node into the child list of parent (the tree's root list for 0):
// before the first child whose anim index is >= the node's, or with
// afterEqual after the last child whose anim index is <= the node's.
void XAnim_LinkNode(XAnimTree *tree, uint16_t parent, uint16_t node, bool afterEqual);
// Clears time, oldTime, cycles, oldCycles, the weights, rate and weightSet.
void XAnim_ClearTimeAndWeights(XAnimTreeNode &node);
// Puts the node and its whole subtree back at time 0 of cycle 0, their note
// cursors unknown.
void XAnim_ResetNodeTime(uint16_t index);
// Releases a node's notify name (noteCursor back to unknown).
void XAnim_ReleaseNotify(XAnimTreeNode &node);
// The byte length under which a bone map is interned.
int XAnim_BoneMapLength(uint16_t boneMap);

// --- Node creation under a given parent, and cutting a node off -------------------------
// A new node of an entry linked under parent (0: the tree's root list), its
// leaf bone map built for dobj; the caller initialises the time block,
// notify and cursor.
uint16_t XAnim_AllocNodeUnder(const DObj *dobj, XAnimTree *tree, uint16_t parent, int animIndex, bool afterEqual);
// Fades a node and its subtree out over time seconds (at once for 0: weight
// 0, set directly); its notify is released.  forced restarts the blend time
// even of nodes already fading.
void XAnim_FadeOutNodeRecursive(uint16_t index, bool forced, float time);

// The script engine as notetracks reach it; tests may replace them.
struct XAnimScriptSeams
{
    // Sends notifyName with the note as its one argument to an entity.
    void (*notifyEntity)(int entityNumber, uint16_t notifyName, uint16_t note);
    void (*runWaitingThreads)();
};
extern XAnimScriptSeams xanim_scriptSeams;
extern const XAnimScriptSeams xanim_defaultScriptSeams;

// Fast inverse square root with one Newton step, as the blends use it.
inline float XAnim_FastInvSqrt(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    return y * (1.5f - 0.5f * x * y * y);
}

// The root motion of no motion: no turn (rotation z 0, w 1), no move.
void XAnim_NoDelta(float *rotation, float *translation);
// Stores an accumulated root motion; a turn of zero length reads as none.
void XAnim_StoreDelta(const XAnimDeltaAccum &accum, float *rotation, float *translation);

// The last index in [low, high] whose frame keyAt(index) is at or before
// frame, in a list of rising frames; low when there is none.
template <typename KeyAt>
inline int XAnim_BisectKeys(int low, int high, int frame, KeyAt keyAt)
{
    while (low < high)
    {
        const int mid = (low + high + 1) / 2;
        if (keyAt(mid) <= frame)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// The key interval k (keys[k] <= frame < keys[k + 1]) of lastKey + 1 rising
// frame indices, looked for first at the guess (kept inside the list), then
// by bisection on the side of the guess the frame lies.
template <typename Key>
inline int XAnim_SearchKeys(const Key *keys, int lastKey, int guess, int frame)
{
    int k = guess;
    if (k >= lastKey)
        k = lastKey - 1;
    if (k < 0)
        k = 0;
    const auto keyAt = [keys](int index) { return static_cast<int>(keys[index]); };
    if (frame < keys[k])
        return XAnim_BisectKeys(0, k - 1, frame, keyAt);
    if (frame < keys[k + 1])
        return k;
    return XAnim_BisectKeys(k + 1, lastKey - 1, frame, keyAt);
}

// Quaternion Hamilton product a (x) b (out may not alias the inputs).
// Inline: the skeleton composes one to three of them per bone.
inline void XAnim_QuatProduct(const float *a, const float *b, float *out)
{
    const float x = a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2];
    const float z = a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0];
    const float w = a[3] * b[3] - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}
// The duplicate-parts record of an instance: 16 bytes of set, then
// (duplicate + 1, original + 1) pairs, then a 0 byte; null for none.
const uint8_t *DObj_DuplicateRecord(const DObj *dobj);
// The set of an instance's duplicate bones (empty without a record).
void DObj_GetDuplicateBits(const DObj *dobj, uint32_t *bits);
// The source bone of a duplicate bone of an instance; -1 when it is none.
int DObj_DuplicateSource(const DObj *dobj, int bone);

// --- Inverse kinematics ------------------------------------------------------------------
// Row-vector 4x4 matrices: rows 0-2 the axes (fourth column 0), row 3 the
// translation (fourth column 1); p' = p * M, so A * B applies A first.

constexpr int IK_BONE_COUNT = 22;
constexpr int IK_STATE_COUNT = 256;
constexpr int IK_FEATURE_COUNT = 14;
constexpr int IK_LIMB_COUNT = 4;
constexpr float IK_ANKLE_HEIGHT = 4.7739468f;

struct IKMatrix
{
    float m[4][4];
};

struct IKLimb
{
    uint8_t measured;
    float upperLen;
    float invTwoUpper;
    float upperBias;
    float lowerLen;
    float invTwoLower;
    float lowerBias;
};

struct IKFeatureWeight
{
    int32_t time;
    float weight;
    uint8_t active;
};

struct IKState
{
    int32_t inUse;
    int32_t entityNumber;
    const DObj *dobj;
    int32_t bonesBound;
    int32_t time;
    int32_t lastUsedFrame;
    uint8_t boneIndex[IK_BONE_COUNT];
    uint8_t dobjToIK[DOBJ_MAX_BONES];
    int32_t limbsMeasured;
    IKLimb limbs[IK_LIMB_COUNT];
    float ankleHeight;
    uint32_t evaluatedIKBones;
    uint32_t requestedBones[4];
    uint32_t modifiedIKBones;
    IKMatrix footTargets[2];
    IKMatrix wristTargets[2];
    IKMatrix leftWristFromRight;
    IKMatrix entityFrame;
    IKMatrix handGripTags[2];
    IKMatrix *inputPose;
    IKMatrix *workPose;
    IKMatrix *deltas;
    IKMatrix *workWorld;
    IKMatrix *inputWorld;
    int32_t workWorldCached;
    float rootTrans[3];
    float rootQuat[4];
    float originCopy[3];
    float viewAngles[3];
    float footGround[2];
    float pelvisOffset;
    float lastOrigin[3];
    float tracedGround[2];
    float lastTraceXY[2][2];
    float gripAccumulators[2];
    int32_t traceHoldUntil;
    IKFeatureWeight features[IK_FEATURE_COUNT];
    int32_t footTime;
    int32_t handTestTime;
    int32_t leftGripTime;
    int32_t rightGripTime;
    uint8_t poseChanged;
    uint8_t isServerObject;
    int32_t owner;
    int32_t lastMovingTime;
    int32_t lastStillTime;
};

extern IKState ikStates[IK_STATE_COUNT];

// The IK skeleton: names, parents, limb chains {end, middle, upper, root}
// (left arm, right arm, left leg, right leg) and the end effectors.
extern const char *const ik_boneNameTexts[IK_BONE_COUNT];
extern const int ik_boneParents[IK_BONE_COUNT];
extern const int ik_limbChains[IK_LIMB_COUNT][4];

// The ik_ variables (declared by IK_RegisterDvars).
extern const DvarRecord *ik_enable;
extern const DvarRecord *ik_optimization;
extern const DvarRecord *ik_debug;
extern const DvarRecord *ik_pelvis_test;
extern const DvarRecord *ik_foot_test;
extern const DvarRecord *ik_hand_test;
extern const DvarRecord *ik_left_hand_lerp_test;
extern const DvarRecord *ik_right_hand_lerp_test;
extern const DvarRecord *ik_enable_player_hand;
extern const DvarRecord *ik_enable_player_terrain;
extern const DvarRecord *ik_enable_ai_hand;
extern const DvarRecord *ik_enable_ai_terrain;
// The script strings "left_hand_ik" and "right_hand_ik" (grip tags 0 and 1).
extern uint16_t ik_gripTagStrings[2];

bool IK_TablesInitialised();
void IK_RegisterDvars();
// Interns the 22 IK bone names and the two grip tags as script strings and
// writes the 22 names' texts into names.
void IK_RegisterBoneNames(const char **names);
// Whether the instance bone bound to IK bone ikBone is among the bones the
// state's current skeleton calculation computes.
bool IK_IsBoneCalculated(const IKState *state, int ikBone);
IKState *IKImport_GetDObjIKStateIndex(int entityNumber, const DObj *dobj);
IKState *IK_ClaimState(int entityNumber, const DObj *dobj);
bool IK_BindBone(IKState *state, int ikBone);
void IK_Printf(const char *format, ...) ATTR_PRINTF(1, 2);
float IK_UpdateFeatureWeight(IKState *state, int feature, float blendTime);
void IK_UpdateFeatureWeights(IKState *state);
void IK_GetBoneWorldMatrix(IKState *state, int ikBone, IKMatrix *poses, IKMatrix *out);
void IK_MeasureLimbs(IKState *state);
void IK_SolveLimb(IKState *state, const int *chain, int limb, IKMatrix *target);
void IK_SolveBody(IKState *state);
void IK_PlantFeet(IKState *state);
void IK_RotateBone(IKState *state, int ikBone, const float *angles, bool local);
void IK_BlendMatrix(const IKMatrix *a, const IKMatrix *b, float t, IKMatrix *out);
float IK_GetPelvisOffset(int entityNumber, const DObj *dobj);

// Matrix helpers shared by the IK files.
void IK_MatMul(const IKMatrix &a, const IKMatrix &b, IKMatrix &out);
void IK_MatInverse(const IKMatrix &a, IKMatrix &out);
// The translation scale of a bone matrix from its rotation (dobj_skel.cpp).
void DObj_SetTransScale(BoneMatrix &m);
void IK_MatFromBone(const BoneMatrix &bone, IKMatrix &out);
void IK_MatToBone(const IKMatrix &m, BoneMatrix &out);
void IK_MatIdentity(IKMatrix &out);
void IK_RotationOf(const IKMatrix &m, float rows[3][3]);
// a * b^-1: a relative to b.
IKMatrix IK_RelativeTo(const IKMatrix &a, const IKMatrix &b);
// The world matrix of an IK bone in the work pose.
inline IKMatrix IK_WorkWorld(IKState *state, int ikBone)
{
    IKMatrix out;
    IK_GetBoneWorldMatrix(state, ikBone, state->workPose, &out);
    return out;
}

// Points the state at the pass's pose buffers (IK_BONE_COUNT each) and
// clears the world matrices, which are filled as they are asked for.
inline void IK_BindPoseBuffers(IKState *state, IKMatrix *input, IKMatrix *work, IKMatrix *deltas, IKMatrix *workWorld,
                               IKMatrix *inputWorld)
{
    state->inputPose = input;
    state->workPose = work;
    state->deltas = deltas;
    state->workWorld = workWorld;
    state->inputWorld = inputWorld;
    std::memset(workWorld, 0, sizeof(IKMatrix) * IK_BONE_COUNT);
    std::memset(inputWorld, 0, sizeof(IKMatrix) * IK_BONE_COUNT);
    state->workWorldCached = 0;
}

// The entity an instance belongs to (-1 for none).
inline int IK_EntityNumberOf(const DObj *dobj) { return dobj->entityRef - 1; }
// Fills the record of an entity through the game's imports; false (and a
// record of no entity) when there is none.
bool IK_GetEntity(int entityNumber, IKEntityInfo *out);

// What IK reads of the game world for a state's entity.
void IKImport_ReadEntity(IKState *state);
void IKImport_GetVelocity(const IKState *state, float *out);
const WeaponDef *IKImport_GetWeaponDef(const IKState *state);
bool IKImport_IsOnGround(const IKState *state);
bool IKImport_IsMounted(const IKState *state);
bool IKImport_MountIsFiring(const IKState *state);
float IKImport_GetLean(const IKState *state);
bool IKImport_GetControllerAngles(const IKState *state, float out[6][3]);
bool IKImport_Trace(const IKState *state, const float *start, const float *end, float radius, float *point);
bool IKImport_IsPlayerEntity(const IKState *state);
int IKImport_GetFrameCount();
bool IK_FootTestEnabled();
// The base placement of a grip tag (0 "left_hand_ik", 1 "right_hand_ik") in
// the attached model that holds it; false when no attached model does.
bool IKImport_GetGripTag(const IKState *state, int which, IKMatrix *out);
// Whether the right hand may take the weapon's grip.
bool IKImport_RightHandGripEnabled(const IKState *state);

// The hand adjustments that no operation runs (test motions and weapon grips).
void IK_ApplyHandTest(IKState *state);
void IK_ApplyLeftHandGrip(IKState *state);
void IK_ApplyRightHandGrip(IKState *state);
// Whether the DObj bone of an IK bone is in the current calculation's set.
inline bool IK_IsRequested(const IKState *state, int ikBone)
{
    return Bones_Test(state->requestedBones, state->boneIndex[ikBone]);
}
// Records a write into the work pose: the pose changed, the work-pose world
// cache is stale and the bone is marked modified.
void IK_MarkWorkPoseChanged(IKState *state, int ikBone);

// --- Render surfaces ---------------------------------------------------------------------

// The 128-bit set of the bones that a level of detail's surfaces use, kept
// in the level's record.
void XModel_GetLodPartBits(const XModelLod *lod, uint32_t *out);
void XModel_SetLodPartBits(XModelLod *lod, const uint32_t *bits);
