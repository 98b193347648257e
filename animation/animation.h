// Models and animation: model records (from zones or loose model files),
// skeletal object instances (DObj) and their registry, animation clips read
// from zones or "xanim/%s" files, animation sets, the trees that play them
// (node pool, goal weights, the per-frame update and notetracks, root
// motion), evaluation into skeletons, hit traces, and the small queries
// that scripts, the game and the server make on them.
#pragma once

#include "universal/base.h"
#include "database/db_records.h"

struct XAnimTree;
struct XAnimSet;
struct DObj;

typedef void *(*XAllocFn)(int size);

// --- Bone matrices and bone sets ------------------------------------------------------------

// One bone transform: rotation quaternion (x, y, z, w), translation and, in
// a final matrix, 2 / |quat|^2.
struct BoneMatrix
{
    float quat[4];
    float trans[3];
    float transScale;
};
static_assert(sizeof(BoneMatrix) == 32);
static_assert(sizeof(BoneMatrix) == sizeof(XModelBaseMat));

// The three axes of the rotation of quaternion q, with s the scale of its
// products (2 / |q|^2 for an exact rotation, or a bone matrix's transScale).
inline void XModel_QuatAxes(const float q[4], float s, float axes[3][3])
{
    const float xx = s * q[0] * q[0], xy = s * q[0] * q[1], xz = s * q[0] * q[2], xw = s * q[0] * q[3];
    const float yy = s * q[1] * q[1], yz = s * q[1] * q[2], yw = s * q[1] * q[3];
    const float zz = s * q[2] * q[2], zw = s * q[2] * q[3];
    axes[0][0] = 1.0f - (yy + zz);
    axes[0][1] = xy + zw;
    axes[0][2] = xz - yw;
    axes[1][0] = xy - zw;
    axes[1][1] = 1.0f - (xx + zz);
    axes[1][2] = yz + xw;
    axes[2][0] = xz + yw;
    axes[2][1] = yz - xw;
    axes[2][2] = 1.0f - (xx + yy);
}

constexpr int DOBJ_MAX_BONES = 128;
constexpr int DOBJ_MAX_MODELS = 32;
constexpr int XMODEL_MAX_FILE_BONES = 127;
constexpr uint8_t DOBJ_NO_PARENT = 255;
constexpr uint8_t DOBJ_BONE_CACHE_ABSENT = 255;

// Bone b of a 128-bit set is bit 0x80000000 >> (b % 32) of word b / 32.
inline bool Bones_Test(const uint32_t *set, int bone) { return (set[bone >> 5] & (0x80000000u >> (bone & 31))) != 0; }
inline void Bones_Set(uint32_t *set, int bone) { set[bone >> 5] |= 0x80000000u >> (bone & 31); }
// Whether any of the last three of four words is set.
inline bool Bones_AnyPastFirstWord(const uint32_t *set) { return set[1] || set[2] || set[3]; }

// --- Models ------------------------------------------------------------------------------------

// The bone part of a model as the file road keeps it (models of the same
// level-0 name share one).
struct XModelParts
{
    uint8_t numBones;
    uint8_t numRootBones;
    uint16_t *boneNames;
    uint8_t *parentList;
    int16_t (*quats)[4];
    float (*trans)[4];
    uint8_t *partClassification;
    XModelBaseMat *baseMats;
};

// A collision triangle as the model file gives it: the plane, then two
// in-plane axes with their offsets.  A point P of the plane lies inside when
// s = P.axis1 - offset1 >= 0, u = P.axis2 - offset2 >= 0 and s + u <= 1.
struct XModelCollTriangle
{
    float normal[3];
    float dist;
    float axis1[3];
    float offset1;
    float axis2[3];
    float offset2;
};
static_assert(sizeof(XModelCollTriangle) == sizeof(XModelCollisionTriangle));
XModelCollTriangle XModel_CollTriangle(const XModelCollisionTriangle *triangle);

XModel *XModel_FindOrLoad(const char *name, XAllocFn alloc, XAllocFn allocColl);
XModel *XModel_FindAsset(const char *name);
XModel *XModel_FindOrLoadRaw(const char *name, XAllocFn alloc, XAllocFn allocColl);
// XModel_FindOrLoad with zeroed permanent hunk memory for both.
XModel *Model_RegisterWithHunk(const char *name);
bool XModel_IsDefault(const XModel *model);
XModelPieces *XModelPieces_FindOrLoad(const char *name, XAllocFn alloc);
XModel *XModel_LookupFileData(const char *name);
XModelParts *XModelParts_LookupFileData(const char *name);
void XModelParts_StoreFileData(const char *name, XModelParts *parts, XAllocFn alloc);
void XModelParts_ReleaseBoneNames(XModelParts *parts);
void XModel_ReleaseSurfaces(XModel *model);
void XModel_SetParts(const XModelParts *parts, XModel *model);
void XModel_CopyReplacement(XModel *dest, const XModel *source);
void XModel_DumpInfo();

// The file road (loose "xmodel/%s", "xmodelparts/%s" and "xmodelpieces/%s").
XModel *XModel_ReadRawFile(const char *name, XAllocFn alloc, XAllocFn allocColl);
XModel *XModel_LoadRaw(const char *name, XAllocFn alloc, XAllocFn allocColl);
XModelPieces *XModelPieces_ReadRawFile(const char *name, XAllocFn alloc);

const char *XModel_NameOf(const XModel *model);
int XModel_BoneCount(const XModel *model);
bool XModel_FindBoneIndex(const XModel *model, uint32_t boneName, uint8_t base, uint8_t *out);
const uint16_t *XModel_BoneNames(const XModel *model);
const XModelBaseMat *XModel_GetBaseMats(const XModel *model);
float XModel_Radius(const XModel *model);
int XModel_GetFlags(const XModel *model);
int XModel_MemUsage(const XModel *model);
void XModel_LocalBounds(const XModel *model, float *mins, float *maxs);
int XModel_SurfaceContents(const XModel *model);
bool XModel_GetCollBounds(const XModel *model, float *mins, float *maxs);
bool XModel_GetRotatedCollBounds(const XModel *model, const float (*axes)[3], float *mins, float *maxs);
bool XModel_HasCollmaps(const XModel *model);
PhysCollisionShapeList *XModel_GetCollmaps(const XModel *model);
PhysConstraints *XModel_FindPhysConstraints(const char *name, XAllocFn alloc);
PhysPreset *XModel_FindPhysPreset(const char *name, XAllocFn alloc);
int XModel_GetNumLods(const XModel *model);
int XModel_GetCollLod(const XModel *model);
float XModel_GetLodDist(const XModel *model, int lod);
float XModel_GetMaxLodDist(const XModel *model);
int XModel_GetLodForDist(const XModel *model, float dist, float *previousDist);
const XModelLod *XModel_GetLodInfo(const XModel *model, int lod);
int XModel_GetLodSurfaceCount(const XModel *model, int lod);
int XModel_GetLodSurfaces(const XModel *model, int lod, XModelSurface **out);
XModelSurface *XModel_GetLodSurface(const XModel *model, int lod, int surf);
Material **XModel_GetLodMaterials(const XModel *model, int lod);
void XModel_SetLodRenderBytes(XModel *model, int lod, int index, int value);
int XModel_GetLodRenderBit(const XModel *model, int lod);

// --- Render surfaces --------------------------------------------------------------------------
// Read from "xmodelsurfs/%s" files (nothing on the server reads them).

constexpr int XMODEL_MAX_LODS = 4;

// The render side's release of one surface's buffers, called for every
// surface of a model whose asset is unloaded (XModel_ReleaseSurfaces); a
// dedicated server holds no render buffers, so the default,
// XModel_ReleaseSurfaceBuffers, does nothing.
extern void (*xmodel_releaseSurface)(XModelSurface *surface);
void XModel_ReleaseSurfaceBuffers(XModelSurface *surface);

// The render surfaces of a model read from a surface file.
struct XModelSurfs
{
    const char *name;
    XModelSurface *surfaces;
    int32_t numSurfs;
    uint32_t partBits[4];  // the OR of the surfaces' bone sets
};

// The box around every vertex of the level-0 surfaces, each turned as
// p.x * axes[0] + p.y * axes[1] + p.z * axes[2]; without vertices mins stay
// at 3.4028235e38 and maxs at -3.4028235e38.
void XModel_GetLod0RotatedBounds(const XModel *model, const float (*axes)[3], float *mins, float *maxs);
// Reads a surface file whose surface count must be expectedCount; none
// (with the message printed) for a missing, empty, outdated or conflicting
// file; a damaged one is a drop error.
XModelSurfs *XModelSurfs_ReadRawFile(const XModel *model, const char *name, XAllocFn alloc, int expectedCount);
// The surface's triangles with baseVertex added to every index.
void XModelSurf_CopyTriangles(const XModelSurface *surface, uint16_t (*out)[3], int baseVertex);
// 0: every vertex colour opaque white; 1: the others opaque greys (and at
// least one); 2: any other colour.
int XModelSurf_ClassifyColours(const XModelSurface *surface);
// Reports to callback every triangle of the leaves of a rigid run's box tree
// that the box reaches.
void XModelSurf_QueryBox(const XModelSurface *surface, int rigidList, const float *mins, const float *maxs,
                         void (*callback)(void *context, int triangle), void *context);

// --- Skeletal object instances -------------------------------------------------------------

// One model of a build: the model, the name of the bone of an earlier model
// it hangs on (0 or the empty text: meld onto the earlier models' skeleton)
// and whether it takes no part in hit traces.
struct DObjModelEntry
{
    XModel *model;
    uint16_t boneName;
    uint8_t ignoreCollision;
};

struct DObj
{
    XAnimTree *tree;
    uint16_t duplicatePartsString;
    uint16_t entityRef;  // entity number + 1, 0 for none
    uint8_t duplicatePartsSize;
    uint8_t numModels;
    uint8_t numBones;
    uint8_t pad0;
    uint32_t ignoreCollisionBits;
    // The skeleton state, filled per frame by the skeleton calculation.
    uint32_t localDoneBits[4];
    uint32_t modelSpaceBits[4];
    uint32_t finalDoneBits[4];
    int32_t skelStamp;
    BoneMatrix *boneMatrices;
    float radius;
    uint32_t hiddenBones[4];
    int8_t ownerByte;
    uint8_t flags;         // bit 0: server entity; bit 1: the local player's own entity
    uint16_t ikStateSlot;  // index + 1 of the IK state, 0 for none
    XModel **models;       // numModels pointers, then numModels parent-bone bytes
};

constexpr uint8_t DOBJ_FLAG_SERVER = 1;
constexpr uint8_t DOBJ_FLAG_LOCAL_PLAYER = 2;
constexpr int DOBJ_DUPLICATE_RECORD_HEADER = 17;  // the 16-byte set and the terminator

void DObj_InitNoDuplicatePartsString();
void DObj_FreeNoDuplicatePartsString();
uint16_t DObj_NoDuplicatePartsString();

void DObj_BuildFromModels(const DObjModelEntry *entries, int count, XAnimTree *tree, DObj *dobj, int entityRef);
void DObj_BuildFromModelsWithFlags(const DObjModelEntry *entries, int count, XAnimTree *tree, DObj *dobj, int entityRef,
                                   bool serverFlag, bool localPlayerFlag, int ownerByte);
void DObj_Release(DObj *dobj);
void DObj_Clone(const DObj *source, DObj *dest, int ownerByte);
void DObj_SetTree(DObj *dobj, XAnimTree *tree);
XAnimTree *DObj_TreeOf(const DObj *dobj);
void DObj_StoreHiddenBoneBits(DObj *dobj, const uint32_t *bits);
int DObj_GetOwnerByte(const DObj *dobj);
bool DObj_TestFlags(const DObj *dobj, int mask);
void DObj_SetFlags(DObj *dobj, int mask, bool on);
bool DObj_IsLocalPlayer(const DObj *dobj);
int DObj_IsServerSide(const DObj *dobj);
float DObj_GetRadius(const DObj *dobj);
void DObj_GetRadiusBounds(const DObj *dobj, float *mins, float *maxs);
const char *DObj_GetRootModelName(const DObj *dobj);
void DObj_GetRootModelBounds(const DObj *dobj, float *mins, float *maxs);
PhysPreset *DObj_GetRootModelPhysPreset(const DObj *dobj);
PhysCollisionShapeList *DObj_GetRootModelCollmaps(const DObj *dobj);
bool DObj_HasRootModelCollmaps(const DObj *dobj);
int DObj_CombinedContents(const DObj *dobj);
bool DObj_AnyModelHasContents(const DObj *dobj, int mask);
bool DObj_AnyModelIsDefault(const DObj *dobj);
bool DObj_FindBoneIndexInModelCached(const DObj *dobj, const char *modelName, uint32_t boneName, uint8_t *cache);
void DObj_GetBoneChain(const DObj *dobj, int bone, uint32_t *set);
void DObj_GetBoneBaseTransform(const DObj *dobj, int bone, BoneMatrix *out);
void DObj_GetBaseBounds(const DObj *dobj, float *mins, float *maxs);
bool DObj_SetPendingBoneMatrix(DObj *dobj, const uint32_t *partBits, int bone, const float *origin,
                               const float *angles);
bool DObj_IsBoneMatrixCalculated(const DObj *dobj, int bone);
bool DObj_HasSkeletonForFrame(const DObj *dobj, int frame);
const char *DObj_GetAttachBoneName(const DObj *dobj, int modelIndex);
const char *DObj_GetBoneNameByIndex(const DObj *dobj, int bone);
int DObj_GetModelList(const DObj *dobj, DObjModelEntry *entries, int count, XAnimTree **tree, int *entityRef);
int DObj_CountSurfaces(const DObj *dobj, const int8_t *lods);
int DObj_GetCollSurfBoundsForBone(const DObj *dobj, int modelIndex, int bone, float *mins, float *maxs);
void DObj_PrintModelsAndBones(const DObj *dobj);
void DObj_SaveModelList(DObj *dobj);
void DObj_RebuildFromSavedModels(DObj *dobj);

// Queries on one instance.
bool DObj_FindBoneIndexCached(const DObj *dobj, uint32_t boneName, uint8_t *cache);
XModel *DObj_ModelAt(const DObj *dobj, int modelIndex);
int DObj_GetNumModels(const DObj *dobj);
int DObj_GetNumBones(const DObj *dobj);
void DObj_GetHiddenBones(const DObj *dobj, uint32_t *out);
int DObj_GetParentBone(const DObj *dobj, int bone);
int DObj_GetEntityRef(const DObj *dobj);
int DObj_GetRootBoneCount(const DObj *dobj);
void DObj_GetBoneInfoList(const DObj *dobj, const XModelBoneBounds **out);
int DObj_GetChildBones(const DObj *dobj, int bone, int *out, int max);
bool DObj_FindBoneInModel(const DObj *dobj, int modelIndex, uint32_t boneName, uint8_t *cache);
bool DObj_FindModelWithBone(const DObj *dobj, uint32_t boneName, int *outModelIndex);
int DObj_SelectLod(const DObj *dobj, int modelIndex, float distance);
// The surfaces of the chosen level of detail of every model whose byte in
// lods is not negative: their count, and in out the bones they use (model
// 0's set first, the others moved up by their models' first bones).
int DObj_GetLodSurfaceBones(const DObj *dobj, uint32_t *out, const int8_t *lods);

// --- The skeletal object registry ----------------------------------------------------------

constexpr int DOBJ_POOL_SIZE = 3072;
constexpr int DOBJ_SERVER_SLOT_COUNT = 1024;
constexpr int DOBJ_CLIENT_SLOT_COUNT = 1792;
// The slot maps of server entities and of the local client's entities
// (record index 0 = none).
extern uint16_t dobj_serverSlotMap[DOBJ_SERVER_SLOT_COUNT];
extern uint16_t dobj_clientSlotMap[1][DOBJ_CLIENT_SLOT_COUNT];

void DObj_InitRegistry();
// Clears the registry's initialised flag (quit, restart).
void DObj_ShutdownRegistry();
bool DObj_RegistryInitialised();
// The record at a registry index; null for 0 and past the pool.
DObj *DObj_RecordAtSlot(int slot);
int DObj_FreeRecordCount();
DObj *DObj_CreateForServerEntity(const DObjModelEntry *entries, int count, XAnimTree *tree, int entityNumber);
void DObj_FreeForServerEntity(int entityNumber);
DObj *DObj_CreateForClientEntity(const DObjModelEntry *entries, int count, XAnimTree *tree, int index, int ownerByte);
void DObj_FreeForClientEntity(int index);
void DObj_ResetClientSkeletons();
// Around a change of asset contents: instances keep their model lists by
// bone name and are rebuilt afterwards.
void DObj_SaveAllForAssetReload();
void DObj_RestoreAllAfterAssetReload();

// --- Animation clips -------------------------------------------------------------------------

constexpr int XANIM_FILE_VERSION = 17;
constexpr int XANIM_MAX_BONES = 128;

// Bone track kinds: rotations 0 to 4, translations 5 to 8.
enum XAnimTrackKind : int
{
    XANIM_ROT_NONE = 0,
    XANIM_ROT_2D_KEYS = 1,
    XANIM_ROT_3D_KEYS = 2,
    XANIM_ROT_2D_ONE = 3,
    XANIM_ROT_3D_ONE = 4,
    XANIM_TRANS_SMALL_KEYS = 5,
    XANIM_TRANS_KEYS = 6,
    XANIM_TRANS_ONE = 7,
    XANIM_TRANS_NONE = 8,
};

// Root-motion accumulator: rotation z and w, weight sum, translation.
struct XAnimDeltaAccum
{
    float rotZ;
    float rotW;
    float weight;
    float trans[3];
};

XAnimClip *XAnimLoadFile(const char *name, XAllocFn alloc);
void XAnim_ReleaseClipStrings(XAnimClip *clip, int instance);
void XAnim_SampleDelta(const XAnimClip *clip, float time, float *rotation, float *translation);
void XAnim_AccumDeltaBetweenTimes(const XAnimClip *clip, XAnimDeltaAccum *accum, int frameChoice, float weight,
                                  float t0, float t1);
void XAnim_CalcDeltaBetweenTimes(const XAnimSet *set, int index, float *rotation, float *translation, float t0,
                                 float t1);
XAnimClip *XAnim_FindRawClip(const char *name);
XAnimClip *XAnim_FindZoneClip(const char *name);
void *XAnim_HunkAlloc(int size);
// Whether a clip's packed track arrays hold every track its bone counts
// describe, each translation naming a bone of the clip (a zone's clip is
// refused otherwise).
bool XAnim_ClipArraysFit(const XAnimClip *clip);

// --- Animation sets ----------------------------------------------------------------------------

constexpr uint16_t XANIM_FLAG_LOOPSYNC = 1;
constexpr uint16_t XANIM_FLAG_NONLOOPSYNC = 2;
constexpr uint16_t XANIM_FLAG_SYNC_MASTER = 4;
constexpr uint16_t XANIM_FLAG_COMPLETE = 8;
constexpr uint16_t XANIM_FLAG_ADDITIVE = 16;
constexpr uint16_t XANIM_FLAG_FORCELOAD = 32;

struct XAnimEntry
{
    uint16_t leafMark;    // 1 for a leaf
    uint16_t childCount;  // 0: leaf
    uint16_t parent;
    union
    {
        XAnimClip *parts;
        struct
        {
            uint16_t flags;
            uint16_t firstChild;
        } blend;
    };
};
static_assert(sizeof(XAnimEntry) == 12);

struct XAnimSet
{
    const char *name;  // only with debug names
    uint32_t count;
    const char **debugNames;  // only with debug names
    XAnimEntry entries[1];    // count entries
};

// The playing state of a set (its nodes live in the tree-node pool).
struct XAnimTree
{
    XAnimSet *anims;
    uint16_t root;
};
static_assert(sizeof(XAnimTree) == 8);

XAnimSet *XAnimCreateAnims(const char *name, int count, XAllocFn alloc);
void XAnim_FreeSetDebugNames(XAnimSet *set);
void XAnimBlend(XAnimSet *set, int index, const char *name, int firstChild, int childCount, int flags);
void XAnimCreate(XAnimSet *set, int index, const char *name);
XAnimClip *XAnim_FindPartsOrDefault(const char *name, XAllocFn alloc);
void XAnim_SetupNodeSync(XAnimSet *set);
int XAnim_LeafDurationMs(const XAnimSet *set, int index);
void XAnim_ReleaseAnimSet(XAnimSet *set, void (*freeFn)(void *set, int size, int user), int user);
// Whether the tree-node pool keeps debug names (developer at its start-up).
bool XAnim_DebugNamesKept();

const char *XAnim_SetName(const XAnimSet *set);
int XAnim_SetEntryCount(const XAnimSet *set);
XAnimSet *XAnim_AnimSetOfTree(const XAnimTree *tree);
bool XAnim_TreeHasRoot(const XAnimTree *tree);
int XAnim_ChildCount(const XAnimSet *set, int index);
int XAnim_NthChildIndex(const XAnimSet *set, int index, int n);
bool XAnim_IsLeafAnim(const XAnimSet *set, int index);
bool XAnim_EntryLoops(const XAnimSet *set, int index);
const char *XAnim_EntryName(const XAnimSet *set, int index);
const char *XAnim_DisplayNameOfEntry(const XAnimSet *set, int index);
float XAnim_LeafDurationSec(const XAnimSet *set, int index);
bool XAnim_FindNote(const XAnimSet *set, int index, uint32_t noteName, int *noteIndex);
void XAnim_PushNoteTimes(const XAnimSet *set, int index, uint32_t noteName);
int XAnim_TreeEntryCount(const XAnimTree *tree);
int XAnim_TreeSize();
int XAnim_LeafFrameCount(const XAnimSet *set, int index);
int XAnim_LeafClipType(const XAnimSet *set, int index);
bool XAnim_IsLeafOrSynced(const XAnimSet *set, int index);

// --- Trees, node pool and IK (as the engine core reaches them) -----------------------------

void IK_Init();
void IK_ResetStates();
// "ik_enable": inverse kinematics is on (false before IK_Init declares it).
bool IK_IsEnabled();
XAnimTree *XAnim_AllocTree(XAnimSet *animSet, void *(*alloc)(int size));
void XAnim_InitNodePool();
void XAnim_ReleaseEndString();
// The node pool's "end" string (0 when released).
uint16_t XAnim_EndString();
void XAnim_ReleaseTree(XAnimTree *tree, void (*freeFn)(void *tree, int size, int user), int user);
void XAnim_RefreshLeafBoneMaps(DObj *dobj, uint16_t rootNode);
bool IK_DObjUsesIK(const DObj *dobj);
void IK_AddIKBones(const DObj *dobj, uint32_t *set);
// Computes the base-pose skeleton of the bones of a set into matrices (one
// per bone of the instance).
void DObj_CalcBaseSkeleton(const DObj *dobj, BoneMatrix *matrices, const uint32_t *bones);

// --- Animation trees and the tree-node pool -------------------------------------------------

constexpr int XANIM_NODE_POOL_SIZE = 4096;
constexpr int XANIM_NOTE_LIST_SIZE = 512;

// One playing entry of a tree; all references are pool indices, 0 none.
struct XAnimTreeNode
{
    uint16_t syncLeafAnim;  // synced blend node with a notify: the leaf entry driving it
    int16_t noteCursor;     // first notetrack at or after time; -1 unknown
    uint16_t notifyName;    // script string (one reference held)
    uint16_t notifyType;
    uint16_t prevSibling;  // in the free list: the previous free node
    uint16_t nextSibling;  // in the free list: the next free node
    uint16_t firstChild;
    uint16_t parent;
    uint16_t animIndex;
    uint16_t boneMap;  // leaf: script string of its bone map; blend node: 0
    union
    {
        XAnimClip *parts;  // leaf
        struct
        {
            uint16_t flags;
            uint16_t firstChild;
        } blend;
    };
    // The time block, then the weights.
    float time;
    float oldTime;
    uint16_t cycles;
    uint16_t oldCycles;
    float blendTime;
    float goalWeight;
    float weight;
    float rate;
    uint8_t weightSet;
};
static_assert(sizeof(void *) != 4 || sizeof(XAnimTreeNode) == 56);

// One entry of the note list of a stepped update.
struct XAnimNoteInfo
{
    const char *name;
    int32_t notifyType;
    float fraction;
};

// The pool record of a node index.
XAnimTreeNode *XAnim_NodeAt(uint16_t index);
int XAnim_FreeNodeCount();
void XAnim_ResetTree(XAnimTree *tree);
void XAnim_FreeNode(XAnimTree *tree, uint16_t node);
void XAnim_CopyTreeNodes(const XAnimTree *from, XAnimTree *to);
void XAnim_CloneTreeNoNotify(const XAnimTree *from, XAnimTree *to);
uint16_t XAnim_FindNode(uint16_t node, int animIndex);
// The current node of an entry of a tree (the first copy), 0 for none.
uint16_t XAnim_FindNodeOfAnim(const XAnimTree *tree, int animIndex);
uint16_t XAnim_GetOrCreateBlendNode(DObj *dobj, int animIndex);
uint16_t XAnim_AllocNode(DObj *dobj, int animIndex, bool afterEqual);
XAnimTreeNode *XAnim_AllocNodePtr(DObj *dobj, int animIndex, bool afterEqual);

float XAnim_WeightOfAnim(const XAnimTree *tree, int animIndex);
float XAnim_TimeOfAnim(const XAnimTree *tree, int animIndex);
void XAnim_ForceAnimTime(XAnimTree *tree, int animIndex, float time);
void XAnim_SetAnimRate(XAnimTree *tree, int animIndex, float rate);
bool XAnim_IsAnimOff(const XAnimTree *tree, int animIndex);
bool XAnim_IsAnimGoalOff(const XAnimTree *tree, int animIndex);
bool XAnim_HasAnimWrapped(const XAnimTree *tree, int animIndex);
bool XAnim_HasSyncNotifyLeaf(const XAnimTree *tree, int animIndex);
bool XAnim_IsAnimUnder(const XAnimTree *tree, int animIndex, int ancestorIndex);
void XAnim_StartTimeFromMs(DObj *dobj, int animIndex, int ms);
void XAnim_FormatTree(const DObj *dobj, const char *prefix, char *buffer, int size);
void XAnim_PrintTree(const DObj *dobj, const char *prefix);

// --- Merging one tree into another -----------------------------------------------------------
// The target object's tree (of the same set as the source) follows the
// source tree: matching nodes take its times, goal weights, rates and blend
// times, missing ones are created, the others cut off.

// Merges the source node into the target node (created under targetParent
// when it is 0 or of a smaller anim index); returns the target node.
uint16_t XAnim_MergeNode(const DObj *target, uint16_t targetNode, uint16_t targetParent, uint16_t sourceNode);
// Runs the target's weight update for seconds, then merges the source tree.
void XAnim_MergeTreeUpdate(const XAnimTree *source, DObj *target, float seconds);
// The same from the source object's tree; the target also takes the source's
// hidden bones.
void XAnim_MergeTree(const DObj *source, DObj *target, float seconds);

// --- Goal weights, fades and restarts ---------------------------------------------------------

int XAnim_SetNodeGoalWeight(DObj *dobj, int animIndex, float goalWeight, float blendTime, float rate,
                            uint32_t notifyName, int notifyType, bool restart);
int XAnim_SetGoalWeightRaiseParents(DObj *dobj, int animIndex, float goalWeight, float blendTime, float rate,
                                    uint32_t notifyName, int notifyType, bool restart);
int XAnim_SetGoalWeightFadeSiblings(DObj *dobj, int animIndex, float goalWeight, float blendTime, float rate,
                                    uint32_t notifyName, int notifyType, bool restart);
int XAnim_SetGoalWeightFadeSiblingsRaiseParents(DObj *dobj, int animIndex, float goalWeight, float blendTime,
                                                float rate, uint32_t notifyName, int notifyType, bool restart);
int XAnim_SetGoalWeightKnob(DObj *dobj, int animIndex, int rootAnim, float goalWeight, float blendTime, float rate,
                            uint32_t notifyName, int notifyType, bool restart);
int XAnim_SetGoalWeightKnobOnce(DObj *dobj, int animIndex, int rootAnim, float goalWeight, float blendTime, float rate,
                                uint32_t notifyName, int notifyType, bool restart);
void XAnim_FadeOutAnim(XAnimTree *tree, int animIndex, float blendTime);
void XAnim_FadeOutChildren(XAnimTree *tree, int animIndex, float blendTime);
void XAnim_ClearGoalWeight(XAnimTree *tree, int animIndex, float blendTime);
void XAnim_ClearGoalWeightChildren(XAnimTree *tree, int animIndex, float blendTime);

// --- Per-frame update and notetracks -----------------------------------------------------------

void XAnim_UpdateWeights(DObj *dobj, float seconds);
int XAnim_UpdateTime(DObj *dobj, float seconds, bool stepToNotify);
void XAnim_UpdateWeightsAndTime(DObj *dobj, float seconds, int flags);
float XAnim_AverageFrequency(uint16_t node);
// The note list of the last stepped update: its array and its count.
int XAnim_GetNoteList(const XAnimNoteInfo **out);

// --- Root-motion deltas and key-frame lookup --------------------------------------------------

struct XAnimFramePos
{
    float time;
    float frame;
    int32_t wholeFrame;
};

void XAnim_CalcDeltaAtTime(const XAnimSet *set, int animIndex, float time, float *rotation, float *translation);
void XAnim_CalcTreeGoalDelta(const DObj *dobj, int animIndex, float *rotation, float *translation);
void XAnim_CalcTreeNodeDelta(const DObj *dobj, int animIndex, float *rotation, float *translation, bool useGoalWeights);
void XAnim_MakeFramePos(float time, int frameCount, XAnimFramePos *out);
void XAnim_FindKeyInterval(const XAnimFramePos *pos, const uint16_t *keys, int keyCount, int *index, float *fraction);

// --- Evaluation and the skeleton ------------------------------------------------------------------

constexpr int XANIM_CALC_BUFFER_SIZE = 768;

void DObj_CalcAnimation(DObj *dobj, const uint32_t *bones);
void DObj_CalcBoneMatrices(DObj *dobj, const uint32_t *bones);
void DObj_AddDependentBones(const DObj *dobj, uint32_t *bones);
bool DObj_IsSkeletonCurrent(DObj *dobj, int frame);
int DObj_GetSkeletonSize(const DObj *dobj);
void DObj_SetSkeletonBuffer(DObj *dobj, BoneMatrix *buffer, int frame);
bool DObj_AreBonesFinal(const DObj *dobj, const uint32_t *bones);
BoneMatrix *DObj_GetSkeletonMatrices(const DObj *dobj);
bool DObj_ClaimLocalBone(DObj *dobj, const uint32_t *bones, int bone);
bool DObj_ClaimModelSpaceBone(DObj *dobj, const uint32_t *bones, int bone);
bool DObj_ClaimFinalBone(DObj *dobj, const uint32_t *bones, int bone);
void DObj_OverrideBoneMatrix(DObj *dobj, const uint32_t *bones, int bone, const float *translation,
                             const float *angles);
void DObj_OverrideBoneRotation(DObj *dobj, const uint32_t *bones, int bone, const float *angles);
void DObj_WriteBoneMatrix(DObj *dobj, const float *translation, const float *angles, int bone);
void BoneMatrix_SetTranslation(BoneMatrix *matrix, const float *translation);
void DObj_GetLocalDoneBits(const DObj *dobj, uint32_t *out);
void DObj_MarkBonesDone(DObj *dobj, const uint32_t *bones);
void DObj_ClearSkeletonSets(DObj *dobj);
BoneMatrix *DObj_GetBoneMatrixBuffer(const DObj *dobj);
void BoneMatrix_SetIdentityRotation(BoneMatrix *matrix);
void BoneMatrix_Clear(int, int, int, BoneMatrix *matrix);
bool IK_IsOptimized();
void IK_UpdateBones(int entityNumber, DObj *dobj, int early, uint32_t *work);

// --- Inverse kinematics: what it reads of the game world ---------------------------------

// The fields of an entity and of its client record that inverse kinematics
// reads.
struct IKEntityInfo
{
    bool inUse;
    int eType;            // 1: a player
    int lerpEFlags;       // lerp.eFlags of the entity state
    int trType;           // lerp.pos.trType
    float leanf;          // lerp.u.player.leanf
    int otherEntityNum;   // the entity a mounted player uses; negative for none
    int groundEntityNum;  // 1023: none
    float origin[3];      // current origin
    float angles[3];      // current angles
    bool hasClient;
    int connectionState;  // 2: in the game
    float velocity[3];
    float viewangles[3];
    int weapon;
    int offHandIndex;
    int weapFlags;     // bit 0x2: the offhand weapon is in use
    int clientEFlags;  // eFlags of the player state
};

struct TraceResult;

// The game world installs these when it starts; until then no entity
// exists for inverse kinematics, so no instance is bent.
struct IKGameImports
{
    // Fills the record of an entity number; false when there is none.
    bool (*getEntity)(int entityNumber, IKEntityInfo *out);
    // A box trace through the world's collision only, skipping an entity.
    void (*worldTraceBox)(TraceResult *result, const float *start, const float *mins, const float *maxs,
                          const float *end, int passEntityNumber, int contentMask);
    // The six bone-controller angle triples of a client's player animation
    // (lower back, mid back, upper back, neck, head, waist pitch); false when
    // its animation record is not valid.
    bool (*getControllerAngles)(int entityNumber, float out[6][3]);
};
void IK_SetGameImports(const IKGameImports *imports);
void IK_SetEntityTime(int entityNumber, int time);

// --- Hit traces ----------------------------------------------------------------------------------

struct TraceResult;

// The hit record of the two instance traces.
struct DObjTrace
{
    float fraction;  // in: the fraction already reached; out: the hit's
    int32_t surfaceFlags;
    float normal[3];
    uint16_t modelIndex;
    uint16_t boneName;
    uint16_t partClass;
    int32_t hitBone;  // within its model; 254 when nothing is hit
};

constexpr int DOBJ_TRACE_NO_BONE = 254;

void DObj_TraceLine(const DObj *dobj, const float *start, const float *end, const uint8_t *priorityTable,
                    DObjTrace *hit);
void DObj_GeomTraceLine(const DObj *dobj, const float *start, const float *end, int contentsMask, DObjTrace *hit);
int XModel_TraceLine(const XModel *model, TraceResult *result, const float *start, const float *end, int contentsMask);
int XModel_TraceLineAnimated(const DObj *dobj, int modelIndex, int firstBone, TraceResult *result,
                             const BoneMatrix *boneMatrices, const float *start, const float *end, int contentsMask);
void DObj_GetTraceableBones(const DObj *dobj, uint32_t *set);
void DObj_GetBonesForContents(const DObj *dobj, int contentsMask, uint32_t *set);
void DObj_AddModelContentsBones(const DObj *dobj, int modelIndex, int firstBone, int contentsMask, uint32_t *set);

// --- Model instances as the server's services use them ------------------------

// A 128-bit bone set.
struct DObjPartBits
{
    uint32_t words[4];
};
