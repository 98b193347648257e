// Skeletal object instances: the build from a model list (attachments,
// melding of duplicate bones, the 128-bone limit, the bounding radius),
// release, clone, the save and rebuild around an asset change, and the
// queries on one instance that are not traces.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/math_matrix.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Shared handle that every instance without duplicates points at. Instances take no reference of
// their own on it, so release and clone compare against it before touching a reference count.
uint16_t dobj_noDuplicatePartsString;

// What an instance keeps of itself, written over its own storage, while the
// asset database changes.
struct DObjSavedModels
{
    // Attachments are kept by bone name because bone indices can shift when a model changes. A 0
    // means the model had no parent bone, and the rebuild then melds it by bone names instead.
    uint16_t boneNames[DOBJ_MAX_MODELS];
    // The instance's own model block, handed over rather than copied. DObj_RebuildFromSavedModels
    // reads the pointers from it and then frees it, with numModels giving the size.
    XModel **oldModels;
    uint32_t ignoreCollisionBits;
    uint16_t numModels;
    uint16_t entityRef;
    uint8_t flags;
    uint8_t ownerByte;
    XAnimTree *tree;
    uint32_t hiddenBones[4];
};
static_assert(sizeof(DObjSavedModels) <= sizeof(DObj), "the saved list lives in the instance's own storage");

// One pointer plus one parent byte per model: with 8-byte pointers, 3 models take 27 bytes.
// Allocation and free both compute the size here, so numModels must still hold the allocated count
// when the block is freed.
int DObj_ModelBlockSize(int numModels) { return numModels * static_cast<int>(sizeof(XModel *) + 1); }

// Forgets the calculated pose without freeing the matrices, since the instance only points at
// them. The next user has to supply storage and calculate again.
void DObj_ClearSkeleton(DObj *dobj)
{
    std::memset(dobj->localDoneBits, 0, sizeof(dobj->localDoneBits));
    std::memset(dobj->modelSpaceBits, 0, sizeof(dobj->modelSpaceBits));
    std::memset(dobj->finalDoneBits, 0, sizeof(dobj->finalDoneBits));
    dobj->skelStamp = 0;
    dobj->boneMatrices = nullptr;
}

const char *DObj_BoneNameText(uint32_t name)
{
    const char *text = Scr_StringText(name, 0);
    return text ? text : "";
}

// The record's byte length, read from the record itself: the 8-bit size
// field cannot hold records of more than 119 pairs.
int DObj_DuplicateRecordLength(const DObj *dobj)
{
    const uint8_t *record = DObj_DuplicateRecord(dobj);
    if (!record)
        return DOBJ_DUPLICATE_RECORD_HEADER;
    // The strlen is valid because pairs store bone index plus one, so no zero byte occurs before
    // the terminator. Two pairs give 4, for a total of 16 + 4 + 1 = 21 bytes. The count starts
    // after the 16 bytes of bits, which may contain zeros.
    return DOBJ_DUPLICATE_RECORD_HEADER + static_cast<int>(std::strlen(reinterpret_cast<const char *>(record) + 16));
}

// Drops the instance's reference on its own record, but leaves the shared empty one alone. The
// length is read from the record, so this has to happen while the handle is still set; zeroing it
// afterwards makes a repeated call do nothing.
void DObj_ReleaseDuplicateParts(DObj *dobj)
{
    if (dobj->duplicatePartsString && dobj->duplicatePartsString != dobj_noDuplicatePartsString)
        Scr_StringReleaseSized(0, dobj->duplicatePartsString, DObj_DuplicateRecordLength(dobj));
    dobj->duplicatePartsString = 0;
    dobj->duplicatePartsSize = 0;
}

// The bone an earlier model gives a name to, searched from model last down
// to model 0; false when none has it.
bool DObj_FindInEarlierModels(XModel *const *models, const int *firstBone, int last, uint32_t boneName, uint8_t *found)
{
    // Going backwards means the nearest earlier model wins when several share a bone name. Passing
    // firstBone[j] as the base makes the result an index into the whole instance, not into that
    // model.
    for (int j = last; j >= 0; j--)
    {
        if (XModel_FindBoneIndex(models[j], boneName, static_cast<uint8_t>(firstBone[j]), found))
            return true;
    }
    return false;
}

void DObj_DumpModelBones(const DObjModelEntry *entries, int count)
{
    // Runs on across models, so the printed numbers are instance-wide bone indices and can be
    // compared with the bone limit that triggers this dump.
    int bone = 0;
    for (int i = 0; i < count; i++)
    {
        const XModel *model = entries[i].model;
        Com_PrintToChannel(CON_CHANNEL_ANIM, "Model '%s':\n", model->name);
        for (int k = 0; k < model->numBones; k++, bone++)
            Com_PrintToChannel(CON_CHANNEL_ANIM, "Bone %d: '%s'\n", bone, DObj_BoneNameText(model->boneNames[k]));
    }
}

float DObj_TransLength(const XModelBaseMat &mat)
{
    return std::sqrt(mat.trans[0] * mat.trans[0] + mat.trans[1] * mat.trans[1] + mat.trans[2] * mat.trans[2]);
}

// The base-pose matrix of a bone of a model; the identity for a model that
// keeps no base pose (the default model).
XModelBaseMat DObj_ModelBaseMat(const XModel *model, int bone)
{
    if (model->baseMats && bone < model->numBones)
        return model->baseMats[bone];
    XModelBaseMat identity = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f};
    return identity;
}

// The name of the bone a model hangs on, found in the nearest earlier model
// whose first bone is at or below the parent index; 0 for none.
uint16_t DObj_AttachBoneName(const DObj *dobj, int modelIndex)
{
    const uint8_t parent = DObj_ParentBytes(dobj)[modelIndex];
    if (modelIndex == 0 || parent == DOBJ_NO_PARENT)
        return 0;
    for (int j = modelIndex - 1; j >= 0; j--)
    {
        // Going backwards, the first model that starts at or below the parent is the one that can
        // contain it. With models of 10 and 5 bones and parent 12, model 1 starts at 10, so the
        // answer is its bone 2.
        const int first = DObj_FirstBoneOfModel(dobj, j);
        if (first <= parent)
        {
            const XModel *model = dobj->models[j];
            if (parent - first < model->numBones)
                return model->boneNames[parent - first];
            return 0;
        }
    }
    return 0;
}
}  // namespace

// Bones of all models are numbered in one run, so a model's first index is the sum of the bone
// counts before it. It is summed again on each call, and modelIndex may be at most numModels,
// which yields the total.
int DObj_FirstBoneOfModel(const DObj *dobj, int modelIndex)
{
    int first = 0;
    for (int i = 0; i < modelIndex; i++)
        first += dobj->models[i]->numBones;
    return first;
}

// Inverse of the running numbering: with models of 10 and 5 bones, bone 12 gives model 1 and
// boneInModel 2. On -1, for a negative or too large index, boneInModel is left unwritten, so
// callers must test the result first.
int DObj_ModelOfBone(const DObj *dobj, int bone, int *boneInModel)
{
    if (bone < 0)
        return -1;
    int first = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const int count = dobj->models[i]->numBones;
        if (bone < first + count)
        {
            *boneInModel = bone - first;
            return i;
        }
        first += count;
    }
    return -1;
}

// --- The shared empty duplicate-parts record -----------------------------------------------

void DObj_InitNoDuplicatePartsString()
{
    // Sixteen zero bytes of duplicate bits plus the pair terminator, interned by explicit size
    // because the content is all zeros. This has to run before instances are built, or they store
    // 0 instead of the shared handle.
    const char empty[DOBJ_DUPLICATE_RECORD_HEADER] = {};
    dobj_noDuplicatePartsString =
        static_cast<uint16_t>(Scr_InternStringOfSize(0, empty, 0, DOBJ_DUPLICATE_RECORD_HEADER));
}

void DObj_FreeNoDuplicatePartsString()
{
    // Instances should be released before this. Once the variable is 0, an instance still holding
    // the old handle no longer matches it, and DObj_ReleaseDuplicateParts would treat the handle
    // as one it owns.
    if (dobj_noDuplicatePartsString)
        Scr_StringReleaseSized(0, dobj_noDuplicatePartsString, DOBJ_DUPLICATE_RECORD_HEADER);
    dobj_noDuplicatePartsString = 0;
}

uint16_t DObj_NoDuplicatePartsString() { return dobj_noDuplicatePartsString; }

// --- Build and release --------------------------------------------------------------------------

void DObj_BuildFromModels(const DObjModelEntry *entries, int count, XAnimTree *tree, DObj *dobj, int entityRef)
{
    DObj_NoteModelListChange();
    DObj_ClearSkeleton(dobj);
    // The handle and, further down, the model pointer are overwritten without being released. The
    // instance must therefore come in fresh, already released, or zeroed as the rebuild does it;
    // otherwise its block and string reference are lost.
    dobj->duplicatePartsString = 0;
    dobj->duplicatePartsSize = 0;
    dobj->ignoreCollisionBits = 0;
    std::memset(dobj->hiddenBones, 0, sizeof(dobj->hiddenBones));
    dobj->entityRef = static_cast<uint16_t>(entityRef);
    // The local arrays below have DOBJ_MAX_MODELS slots and are indexed by the entry number, so a
    // larger count has to be stopped before the loop.
    if (count > DOBJ_MAX_MODELS)
        Com_RaiseError(ERR_DROP, "\025dobj for xmodel '%s' has more than %d models", entries[0].model->name,
                       DOBJ_MAX_MODELS);
    if (count < 0)
        count = 0;

    uint32_t duplicates[4] = {};
    std::vector<uint8_t> pairs;
    XModel *models[DOBJ_MAX_MODELS];
    uint8_t parents[DOBJ_MAX_MODELS];
    int firstBone[DOBJ_MAX_MODELS];
    // Instance-wide index of the current model's first bone. It advances only at the end of each
    // pass, so everything inside the loop can add a model-local bone to it.
    int running = 0;
    for (int i = 0; i < count; i++)
    {
        XModel *model = entries[i].model;
        const int total = running + model->numBones;
        // Tested before any bone of this model is recorded, so the byte-sized indices and the
        // 4-word bit sets below stay in range. Exactly 128 bones pass; 100 bones followed by a
        // model of 29 do not.
        if (total > DOBJ_MAX_BONES)
        {
            DObj_DumpModelBones(entries, count);
            Com_RaiseError(ERR_DROP, "\025dobj for xmodel '%s' has more than %d bones (see console for details)",
                           entries[0].model->name, DOBJ_MAX_BONES);
        }
        models[i] = model;
        parents[i] = DOBJ_NO_PARENT;
        firstBone[i] = running;
        if (entries[i].ignoreCollision)
            dobj->ignoreCollisionBits |= 1u << i;
        // Model 0 is the root, so a bone name given in its entry is ignored. Later models either
        // hang on a named bone or, with no name or an empty one, are melded bone by bone.
        if (i > 0)
        {
            const uint32_t boneName = entries[i].boneName;
            const char *text = boneName ? Scr_StringText(boneName, 0) : nullptr;
            if (text && *text)
            {
                uint8_t found;
                // The search ends at model i - 1, so a model cannot attach to one of its own
                // bones. When the name is missing, the model is still added, but with no parent.
                if (DObj_FindInEarlierModels(models, firstBone, i - 1, boneName, &found))
                    parents[i] = found;
                else
                    Com_PrintWarningToChannel(CON_CHANNEL_ANIM,
                                              "WARNING: Part '%s' not found in model '%s' or any of its descendants\n",
                                              text, entries[0].model->name);
            }
            else
            {
                bool rooted = false;
                for (int k = 0; k < model->numBones; k++)
                {
                    uint8_t found;
                    // A bone with no namesake in an earlier model stays a bone of its own and
                    // keeps following its model's parent list. Only matching bones become
                    // duplicates.
                    if (!DObj_FindInEarlierModels(models, firstBone, i - 1, model->boneNames[k], &found))
                        continue;
                    // Both indices are stored plus one so that zero can end the list. If this
                    // model starts at 20 and its bone 3 matches bone 5, the pair is 24, 6 and bit
                    // 23 is set.
                    pairs.push_back(static_cast<uint8_t>(running + k + 1));
                    // The source may itself be a duplicate, since the nearest earlier model is
                    // searched first. It always has a lower index than the duplicate, so following
                    // sources one by one comes to an end.
                    pairs.push_back(static_cast<uint8_t>(found + 1));
                    Bones_Set(duplicates, running + k);
                    if (k == 0)
                        rooted = true;
                }
                // Without a matching root, nothing ties the model's first bone to the rest of the
                // skeleton. The build goes on regardless, keeping the bones that did match.
                if (!rooted)
                    Com_PrintWarningToChannel(
                        CON_CHANNEL_ANIM,
                        "WARNING: Attempting to meld model, but root part '%s' of model '%s' not found in model '%s' or any of its descendants\n",
                        model->numBones ? DObj_BoneNameText(model->boneNames[0]) : "(no bones)", model->name,
                        entries[0].model->name);
            }
        }
        running = total;
    }
    dobj->numModels = static_cast<uint8_t>(count);
    dobj->numBones = static_cast<uint8_t>(running);

    dobj->models = nullptr;
    if (count)
    {
        // The single block has room for the model pointers and the parent bytes together, which
        // lets DObj_Clone copy both with one memcpy and release free them in one call.
        dobj->models = static_cast<XModel **>(MT_AllocBlock(DObj_ModelBlockSize(count), "DObjCreate", 0));
        std::memcpy(dobj->models, models, static_cast<size_t>(count) * sizeof(XModel *));
        std::memcpy(DObj_ParentBytes(dobj), parents, static_cast<size_t>(count));
    }

    if (!pairs.empty())
    {
        // Layout: 16 bytes of duplicate bits, the byte pairs, then one zero that ends the list.
        // The bits answer whether a bone is a duplicate without walking the pairs.
        std::vector<char> record(16 + pairs.size() + 1, 0);
        std::memcpy(record.data(), duplicates, 16);
        std::memcpy(record.data() + 16, pairs.data(), pairs.size());
        const int length = static_cast<int>(record.size());
        // The cast keeps only the low 8 bits: 120 pairs make 16 + 240 + 1 = 257 bytes, stored as
        // 1. Release therefore measures the record itself instead of using this field.
        dobj->duplicatePartsSize = static_cast<uint8_t>(length);
        dobj->duplicatePartsString = static_cast<uint16_t>(Scr_InternStringOfSize(0, record.data(), 0, length));
    }
    else
    {
        dobj->duplicatePartsSize = DOBJ_DUPLICATE_RECORD_HEADER;
        dobj->duplicatePartsString = dobj_noDuplicatePartsString;
    }

    // The radius is the largest reach of the counted models from the instance origin in the base
    // pose. A model of radius 10 on a bone 5 units out reaches 15; models without a parent count
    // with their own radius alone.
    float radius = 0.0f;
    for (int i = 0; i < count; i++)
    {
        float extent = models[i]->radius;
        if (parents[i] != DOBJ_NO_PARENT)
        {
            // Only model 0's base matrices are used to place an attachment. A model hung on a bone
            // of a later model is left out of the radius.
            if (parents[i] >= models[0]->numBones)
                continue;
            extent += DObj_TransLength(DObj_ModelBaseMat(models[0], parents[i]));
        }
        if (extent > radius)
            radius = extent;
    }
    dobj->radius = radius;

    dobj->tree = tree;
    // Runs after the models, counts and duplicate record are in place, because the refresh is
    // handed this instance to work from.
    if (tree && tree->root)
        XAnim_RefreshLeafBoneMaps(dobj, tree->root);
    // A negative owner makes DObj_IsServerSide answer 1, so an instance from a plain build counts
    // as server side until an owner is set.
    dobj->ownerByte = -1;
    dobj->ikStateSlot = 0;
    dobj->flags = 0;
}

void DObj_BuildFromModelsWithFlags(const DObjModelEntry *entries, int count, XAnimTree *tree, DObj *dobj, int entityRef,
                                   bool serverFlag, bool localPlayerFlag, int ownerByte)
{
    // The build resets flags and ownerByte at its end, so both must be set after it and not
    // before.
    DObj_BuildFromModels(entries, count, tree, dobj, entityRef);
    if (serverFlag)
        dobj->flags |= DOBJ_FLAG_SERVER;
    if (localPlayerFlag)
        dobj->flags |= DOBJ_FLAG_LOCAL_PLAYER;
    dobj->ownerByte = static_cast<int8_t>(ownerByte);
}

void DObj_Release(DObj *dobj)
{
    DObj_NoteModelListChange();
    // The block size comes from numModels, so the free has to precede zeroing the count. The tree
    // is only detached below, not freed, and a second release finds nothing left to free.
    if (dobj->models)
        MT_FreeBlock(dobj->models, DObj_ModelBlockSize(dobj->numModels), 0);
    dobj->models = nullptr;
    dobj->numModels = 0;
    dobj->tree = nullptr;
    DObj_ReleaseDuplicateParts(dobj);
}

void DObj_Clone(const DObj *source, DObj *dest, int ownerByte)
{
    DObj_NoteModelListChange();
    // Copies every field first, then replaces those that must not be shared. Whatever dest held is
    // overwritten without a release, while flags, hidden bones, radius and the entity reference
    // carry over.
    std::memcpy(dest, source, sizeof(DObj));
    DObj_ClearSkeleton(dest);
    // Both instances will release this handle, so the copy needs a reference of its own. The
    // shared empty record is exempt here just as it is on release.
    if (dest->duplicatePartsString && dest->duplicatePartsString != dobj_noDuplicatePartsString)
        Scr_StringAddRef(dest->duplicatePartsString, 0);
    dest->tree = nullptr;
    dest->ownerByte = static_cast<int8_t>(ownerByte);
    dest->ikStateSlot = 0;
    // The clone gets its own block, because each instance frees its own and a shared pointer would
    // be freed twice. The models pointed at remain shared.
    if (source->models)
    {
        const int size = DObj_ModelBlockSize(source->numModels);
        dest->models = static_cast<XModel **>(MT_AllocBlock(size, "DObjClone", 0));
        std::memcpy(dest->models, source->models, static_cast<size_t>(size));
    }
}

void DObj_SetTree(DObj *dobj, XAnimTree *tree)
{
    // The previous tree is replaced without being freed, so whoever set it still has to deal with
    // it. Leaf bone maps depend on the instance's bones and are refreshed for the new pairing.
    dobj->tree = tree;
    if (tree && tree->root)
        XAnim_RefreshLeafBoneMaps(dobj, tree->root);
}

XAnimTree *DObj_TreeOf(const DObj *dobj) { return dobj->tree; }

// --- Flags, owner and bounds ----------------------------------------------------------------

void DObj_StoreHiddenBoneBits(DObj *dobj, const uint32_t *bits)
{
    std::memcpy(dobj->hiddenBones, bits, sizeof(dobj->hiddenBones));
}

int DObj_GetOwnerByte(const DObj *dobj) { return dobj->ownerByte; }

bool DObj_TestFlags(const DObj *dobj, int mask) { return (dobj->flags & mask) != 0; }

void DObj_SetFlags(DObj *dobj, int mask, bool on)
{
    if (on)
        dobj->flags = static_cast<uint8_t>(dobj->flags | mask);
    else
        dobj->flags = static_cast<uint8_t>(dobj->flags & ~mask);
}

bool DObj_IsLocalPlayer(const DObj *dobj) { return (dobj->flags & DOBJ_FLAG_LOCAL_PLAYER) != 0; }

// The server flag decides first, even when an owner is set. Without it a negative owner byte also
// counts as server side, so owner 0 with no flag gives 0.
int DObj_IsServerSide(const DObj *dobj)
{
    if (dobj->flags & DOBJ_FLAG_SERVER)
        return 1;
    return dobj->ownerByte < 0 ? 1 : 0;
}

float DObj_GetRadius(const DObj *dobj) { return dobj->radius; }

void DObj_GetRadiusBounds(const DObj *dobj, float *mins, float *maxs)
{
    // A cube around the instance origin, in which only the radius matters: radius 15 gives -15 to
    // 15 on each axis.
    for (int k = 0; k < 3; k++)
    {
        mins[k] = -dobj->radius;
        maxs[k] = dobj->radius;
    }
}

const char *DObj_GetRootModelName(const DObj *dobj) { return dobj->numModels ? dobj->models[0]->name : nullptr; }

void DObj_GetRootModelBounds(const DObj *dobj, float *mins, float *maxs)
{
    if (!dobj->numModels)
    {
        std::memset(mins, 0, 3 * sizeof(float));
        std::memset(maxs, 0, 3 * sizeof(float));
        return;
    }
    XModel_LocalBounds(dobj->models[0], mins, maxs);
}

PhysPreset *DObj_GetRootModelPhysPreset(const DObj *dobj)
{
    return dobj->numModels ? dobj->models[0]->physPreset : nullptr;
}

PhysCollisionShapeList *DObj_GetRootModelCollmaps(const DObj *dobj)
{
    return dobj->numModels ? XModel_GetCollmaps(dobj->models[0]) : nullptr;
}

bool DObj_HasRootModelCollmaps(const DObj *dobj) { return dobj->numModels && XModel_HasCollmaps(dobj->models[0]); }

int DObj_CombinedContents(const DObj *dobj)
{
    int contents = 0;
    for (int i = 0; i < dobj->numModels; i++)
        contents |= XModel_SurfaceContents(dobj->models[i]);
    return contents;
}

bool DObj_AnyModelHasContents(const DObj *dobj, int mask)
{
    for (int i = 0; i < dobj->numModels; i++)
    {
        if (XModel_SurfaceContents(dobj->models[i]) & mask)
            return true;
    }
    return false;
}

bool DObj_AnyModelIsDefault(const DObj *dobj)
{
    for (int i = dobj->numModels - 1; i >= 0; i--)
    {
        if (XModel_IsDefault(dobj->models[i]))
            return true;
    }
    return false;
}

// --- Bones ------------------------------------------------------------------------------------------

bool DObj_FindBoneIndexInModelCached(const DObj *dobj, const char *modelName, uint32_t boneName, uint8_t *cache)
{
    // The caller's cache byte has three states. The absent mark ends the lookup at once and stays
    // until the caller resets it, an index below numBones is checked before use, and any other
    // value starts a search.
    if (*cache == DOBJ_BONE_CACHE_ABSENT)
        return false;
    if (*cache < dobj->numBones)
    {
        int boneInModel;
        const int m = DObj_ModelOfBone(dobj, *cache, &boneInModel);
        // A cached index may date from another model list, so it counts only if the bone there
        // still has this name. The model name is compared too, since other models can have a bone
        // of the same name.
        if (m >= 0 && dobj->models[m]->boneNames[boneInModel] == boneName &&
            !I_CompareCaseless(dobj->models[m]->name, modelName))
            return true;
    }
    if (!dobj->numModels)
    {
        *cache = DOBJ_BONE_CACHE_ABSENT;
        return false;
    }
    int first = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        // If the named model appears twice and the first copy lacks the bone, the loop goes on to
        // the next. The running first index makes the cached result instance-wide.
        if (!I_CompareCaseless(model->name, modelName) &&
            XModel_FindBoneIndex(model, boneName, static_cast<uint8_t>(first), cache))
            return true;
        first += model->numBones;
    }
    *cache = DOBJ_BONE_CACHE_ABSENT;
    return false;
}

void DObj_GetBoneChain(const DObj *dobj, int bone, uint32_t *set)
{
    // Collects the bone and everything its pose depends on, so a caller can calculate just those.
    // An invalid bone leaves the set empty; otherwise bone 0 is always in it, along with the IK
    // bones when IK is in use.
    std::memset(set, 0, 16);
    if (bone < 0 || bone >= dobj->numBones)
        return;
    Bones_Set(set, 0);
    if (IK_DObjUsesIK(dobj))
        IK_AddIKBones(dobj, set);
    uint32_t duplicates[4];
    DObj_GetDuplicateBits(dobj, duplicates);
    // A chain holds at most every bone once.
    for (int steps = 0; steps < DOBJ_MAX_BONES; steps++)
    {
        Bones_Set(set, bone);
        // A duplicate takes its pose from its source, so the walk jumps there and ignores the
        // duplicate's own parent. The next pass marks the source and tests it again, since it may
        // be a duplicate as well.
        if (Bones_Test(duplicates, bone))
        {
            bone = DObj_DuplicateSource(dobj, bone);
            if (bone < 0)
                return;
            continue;
        }
        int boneInModel = 0;
        const int m = DObj_ModelOfBone(dobj, bone, &boneInModel);
        if (m < 0)
            return;
        const XModel *model = dobj->models[m];
        // The parent list skips root bones and holds distances back, not indices. With 1 root
        // bone, model bone 3 reads entry 2; if that is 2 and the instance bone is 13, the parent
        // is 11.
        if (boneInModel >= model->numRootBones)
        {
            bone -= model->parentList[boneInModel - model->numRootBones];
            continue;
        }
        // A root bone continues at the bone its model hangs on. With a 10-bone model 0 and model 1
        // attached to bone 4, the walk goes from bone 10 to bone 4. Melded and unattached models
        // have no parent, so it ends there.
        const uint8_t parent = DObj_ParentBytes(dobj)[m];
        if (parent == DOBJ_NO_PARENT)
            return;
        bone = parent;
    }
}

void DObj_GetBoneBaseTransform(const DObj *dobj, int bone, BoneMatrix *out)
{
    if (!dobj->numModels || bone < 0 || bone >= dobj->numBones)
    {
        *out = BoneMatrix{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f};
        return;
    }
    // Model 0 starts at index 0 and its base matrices are already relative to the instance, so no
    // skeleton is needed. The memcpy relies on XModelBaseMat and BoneMatrix having the same
    // layout.
    if (bone < dobj->models[0]->numBones)
    {
        const XModelBaseMat mat = DObj_ModelBaseMat(dobj->models[0], bone);
        std::memcpy(out, &mat, sizeof(*out));
        return;
    }
    uint32_t chain[4];
    DObj_GetBoneChain(dobj, bone, chain);
    // Indexed by instance-wide bone, hence the full-size array, although only the bones in the
    // chain are requested.
    BoneMatrix matrices[DOBJ_MAX_BONES] = {};
    DObj_CalcBaseSkeleton(dobj, matrices, chain);
    *out = matrices[bone];
}

void DObj_GetBaseBounds(const DObj *dobj, float *mins, float *maxs)
{
    // The starting box is a minimum: models can only enlarge it, and an instance without models
    // returns exactly these values.
    mins[0] = -4.0f;
    mins[1] = -4.0f;
    mins[2] = 0.0f;
    maxs[0] = 4.0f;
    maxs[1] = 4.0f;
    maxs[2] = 10.0f;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        const uint8_t parent = DObj_ParentBytes(dobj)[i];
        float boxMins[3];
        float boxMaxs[3];
        if (i == 0 || parent == DOBJ_NO_PARENT)
        {
            XModel_LocalBounds(model, boxMins, boxMaxs);
        }
        else
        {
            // As with the radius, placement uses model 0's base pose only, so a model hung on a
            // later model's bone adds nothing to the box.
            if (parent >= dobj->models[0]->numBones)
                continue;
            const XModelBaseMat mat = DObj_ModelBaseMat(dobj->models[0], parent);
            float axes[3][3];
            Math_QuatToMatrix33(mat.quat, axes);
            if (!XModel_GetRotatedCollBounds(model, axes, boxMins, boxMaxs))
                continue;
            // The box was rotated about the model's origin; adding the bone's translation moves it
            // into instance space, where it can be merged with the others.
            for (int k = 0; k < 3; k++)
            {
                boxMins[k] += mat.trans[k];
                boxMaxs[k] += mat.trans[k];
            }
        }
        for (int k = 0; k < 3; k++)
        {
            if (boxMins[k] < mins[k])
                mins[k] = boxMins[k];
            if (boxMaxs[k] > maxs[k])
                maxs[k] = boxMaxs[k];
        }
    }
}

bool DObj_SetPendingBoneMatrix(DObj *dobj, const uint32_t *partBits, int bone, const float *origin, const float *angles)
{
    // Refuses bones outside partBits and those already marked, so the first matrix set for a bone
    // stands until the skeleton is cleared.
    if (bone < 0 || bone >= DOBJ_MAX_BONES || !Bones_Test(partBits, bone) || Bones_Test(dobj->localDoneBits, bone))
        return false;
    // The bone is claimed even when no matrix storage is attached. The call then returns true
    // without having written a matrix.
    Bones_Set(dobj->localDoneBits, bone);
    if (!dobj->boneMatrices)
        return true;
    BoneMatrix &mat = dobj->boneMatrices[bone];
    if (angles)
    {
        Math_QuatFromAngles(angles, mat.quat);
    }
    else
    {
        mat.quat[0] = mat.quat[1] = mat.quat[2] = 0.0f;
        mat.quat[3] = 1.0f;
    }
    for (int k = 0; k < 3; k++)
        mat.trans[k] = origin[k];
    mat.transScale = 0.0f;
    return true;
}

bool DObj_IsBoneMatrixCalculated(const DObj *dobj, int bone)
{
    // Tests the final bits, not the local ones, so a bone set through DObj_SetPendingBoneMatrix
    // does not count as calculated by that alone.
    return bone >= 0 && bone < DOBJ_MAX_BONES && Bones_Test(dobj->finalDoneBits, bone);
}

bool DObj_HasSkeletonForFrame(const DObj *dobj, int frame)
{
    // The stamp alone is not enough: clearing the skeleton sets it to 0, which would match frame
    // 0. The pointer test rules that case out.
    return dobj->skelStamp == frame && dobj->boneMatrices != nullptr;
}

const char *DObj_GetAttachBoneName(const DObj *dobj, int modelIndex)
{
    const uint16_t name = DObj_AttachBoneName(dobj, modelIndex);
    return name ? Scr_StringText(name, 0) : nullptr;
}

const char *DObj_GetBoneNameByIndex(const DObj *dobj, int bone)
{
    int boneInModel;
    const int m = DObj_ModelOfBone(dobj, bone, &boneInModel);
    if (m < 0)
        return nullptr;
    return Scr_StringText(dobj->models[m]->boneNames[boneInModel], 0);
}

// Recovers the entries a build would take, turning each parent index back into a bone name. At
// most count entries are written but the full model count is returned, so a result above count
// means the list was cut short.
int DObj_GetModelList(const DObj *dobj, DObjModelEntry *entries, int count, XAnimTree **tree, int *entityRef)
{
    for (int i = 0; i < dobj->numModels && i < count; i++)
    {
        entries[i].model = dobj->models[i];
        entries[i].boneName = DObj_AttachBoneName(dobj, i);
        entries[i].ignoreCollision = static_cast<uint8_t>((dobj->ignoreCollisionBits >> i) & 1);
    }
    *tree = dobj->tree;
    *entityRef = dobj->entityRef;
    return dobj->numModels;
}

int DObj_CountSurfaces(const DObj *dobj, const int8_t *lods)
{
    int total = 0;
    for (int i = dobj->numModels - 1; i >= 0; i--)
    {
        // A negative level of detail leaves the model out of the total. The lods array needs one
        // element per model.
        if (lods[i] >= 0)
            total += XModel_GetLodSurfaceCount(dobj->models[i], lods[i]);
    }
    return total;
}

int DObj_GetCollSurfBoundsForBone(const DObj *dobj, int modelIndex, int bone, float *mins, float *maxs)
{
    const XModel *model = dobj->models[modelIndex];
    if (model->collisionLod < 0)
        return -1;
    for (int i = 0; i < model->numCollSurfs; i++)
    {
        // Only the first surface stored for the bone is reported. On -1, when the model has no
        // collision level or no such surface, mins and maxs stay untouched.
        const XModelCollisionSurface &surf = model->collSurfs[i];
        if (surf.boneIdx != bone)
            continue;
        for (int k = 0; k < 3; k++)
        {
            mins[k] = surf.mins[k];
            maxs[k] = surf.maxs[k];
        }
        return 1;
    }
    return -1;
}

void DObj_PrintModelsAndBones(const DObj *dobj)
{
    if (!dobj)
    {
        Com_PrintToChannel(CON_CHANNEL_ANIM, "No Dobj\n");
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_ANIM, "\nModels:\n");
    int first = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        Com_PrintToChannel(CON_CHANNEL_ANIM, "%d: '%s'\n", first, dobj->models[i]->name);
        first += dobj->models[i]->numBones;
    }
    Com_PrintToChannel(CON_CHANNEL_ANIM, "\nBones:\n");
    for (int bone = 0; bone < dobj->numBones; bone++)
    {
        const char *name = DObj_GetBoneNameByIndex(dobj, bone);
        Com_PrintToChannel(CON_CHANNEL_ANIM, "Bone %d: '%s'\n", bone, name ? name : "");
    }
    if (const uint8_t *record = DObj_DuplicateRecord(dobj))
    {
        Com_PrintToChannel(CON_CHANNEL_ANIM, "\nPart duplicates:\n");
        // The first byte of a pair is never zero, so a zero there marks the end. A stored pair 24,
        // 6 prints as 23 -> 5.
        for (const uint8_t *pair = record + 16; pair[0]; pair += 2)
        {
            const int duplicate = pair[0] - 1;
            const int original = pair[1] - 1;
            const char *duplicateName = DObj_GetBoneNameByIndex(dobj, duplicate);
            const char *originalName = DObj_GetBoneNameByIndex(dobj, original);
            Com_PrintToChannel(CON_CHANNEL_ANIM, "%d ('%s') -> %d ('%s')\n", duplicate,
                               duplicateName ? duplicateName : "", original, originalName ? originalName : "");
        }
    }
    else
    {
        Com_PrintToChannel(CON_CHANNEL_ANIM, "\nNo part duplicates.\n");
    }
    Com_PrintToChannel(CON_CHANNEL_ANIM, "\n");
}

// --- Save and rebuild around an asset change ------------------------------------------------

void DObj_SaveModelList(DObj *dobj)
{
    DObj_NoteModelListChange();
    DObjSavedModels saved = {};
    // Attachment names are derived from the parent bytes and the models' bone lists, so they must
    // be read while the model list is still attached and before the assets change.
    for (int i = 0; i < dobj->numModels; i++)
        saved.boneNames[i] = DObj_AttachBoneName(dobj, i);
    saved.oldModels = dobj->models;
    saved.ignoreCollisionBits = dobj->ignoreCollisionBits;
    saved.numModels = dobj->numModels;
    saved.entityRef = dobj->entityRef;
    saved.flags = dobj->flags;
    saved.ownerByte = static_cast<uint8_t>(dobj->ownerByte);
    saved.tree = dobj->tree;
    std::memcpy(saved.hiddenBones, dobj->hiddenBones, sizeof(saved.hiddenBones));

    dobj->models = nullptr;
    dobj->numModels = 0;
    dobj->tree = nullptr;
    // Has to come before the memset, which would wipe the handle and lose the reference. The pairs
    // need not be saved, because the rebuild matches the bones again.
    DObj_ReleaseDuplicateParts(dobj);
    std::memset(dobj, 0, sizeof(DObj));
    // From here until DObj_RebuildFromSavedModels the storage holds a DObjSavedModels, so nothing
    // may use it as a normal instance.
    std::memcpy(dobj, &saved, sizeof(saved));
}

void DObj_RebuildFromSavedModels(DObj *dobj)
{
    DObj_NoteModelListChange();
    DObjSavedModels saved;
    // Copied out first, because the rebuild writes the new instance over the same bytes.
    std::memcpy(&saved, dobj, sizeof(saved));
    const int count = saved.numModels;
    DObjModelEntry entries[DOBJ_MAX_MODELS];
    for (int i = 0; i < count; i++)
    {
        // The same model pointers are used again, but their bones are read afresh. If an
        // attachment bone moved from index 4 to 6, the search by name finds it at 6.
        entries[i].model = saved.oldModels[i];
        entries[i].boneName = saved.boneNames[i];
        entries[i].ignoreCollision = static_cast<uint8_t>((saved.ignoreCollisionBits >> i) & 1);
    }
    if (saved.oldModels)
        MT_FreeBlock(saved.oldModels, DObj_ModelBlockSize(count), 0);
    // The entries already hold the pointers, so the old block can go first. The zeroed instance is
    // what the build expects, as it releases nothing itself.
    std::memset(dobj, 0, sizeof(DObj));
    DObj_BuildFromModels(entries, count, saved.tree, dobj, saved.entityRef);
    // The build resets flags, owner and hidden bones, so they are restored after it. Only the
    // server and local player flags survive; any other flag bit is dropped.
    dobj->flags = static_cast<uint8_t>(saved.flags & (DOBJ_FLAG_SERVER | DOBJ_FLAG_LOCAL_PLAYER));
    dobj->ownerByte = static_cast<int8_t>(saved.ownerByte);
    std::memcpy(dobj->hiddenBones, saved.hiddenBones, sizeof(dobj->hiddenBones));
}

// --- Queries ------------------------------------------------------------------------------------------

bool DObj_FindBoneIndexCached(const DObj *dobj, uint32_t boneName, uint8_t *cache)
{
    if (*cache == DOBJ_BONE_CACHE_ABSENT)
        return false;
    if (*cache < dobj->numBones)
    {
        int boneInModel;
        const int m = DObj_ModelOfBone(dobj, *cache, &boneInModel);
        if (m >= 0 && dobj->models[m]->boneNames[boneInModel] == boneName)
            return true;
    }
    // Searches from model 0 upwards, so for a melded bone a fresh lookup yields the earliest
    // model's copy. The check above accepts a cached duplicate too, because its name matches.
    int first = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        if (XModel_FindBoneIndex(dobj->models[i], boneName, static_cast<uint8_t>(first), cache))
            return true;
        first += dobj->models[i]->numBones;
    }
    *cache = DOBJ_BONE_CACHE_ABSENT;
    return false;
}

XModel *DObj_ModelAt(const DObj *dobj, int modelIndex) { return dobj->models[modelIndex]; }

int DObj_GetNumModels(const DObj *dobj) { return dobj->numModels; }

int DObj_GetNumBones(const DObj *dobj) { return dobj->numBones; }

void DObj_GetHiddenBones(const DObj *dobj, uint32_t *out) { std::memcpy(out, dobj->hiddenBones, 16); }

// Looks only inside the bone's own model: a root bone gives -1 even when its model is attached,
// unlike in DObj_GetBoneChain. An index outside the instance gives 0, which cannot be told apart
// from a real parent 0.
int DObj_GetParentBone(const DObj *dobj, int bone)
{
    if (bone >= dobj->numBones)
        return 0;
    int boneInModel;
    const int m = DObj_ModelOfBone(dobj, bone, &boneInModel);
    if (m < 0)
        return 0;
    const XModel *model = dobj->models[m];
    // A root bone has no parent inside its model.
    if (boneInModel < model->numRootBones)
        return -1;
    return bone - model->parentList[boneInModel - model->numRootBones];
}

int DObj_GetEntityRef(const DObj *dobj) { return dobj->entityRef; }

int DObj_GetRootBoneCount(const DObj *dobj) { return dobj->numModels ? dobj->models[0]->numRootBones : 0; }

void DObj_GetBoneInfoList(const DObj *dobj, const XModelBoneBounds **out)
{
    // The out array needs room for numBones pointers, in instance-wide order. They point into the
    // models' own data, so they are usable only as long as the models are.
    int bone = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        for (int k = 0; k < model->numBones; k++)
            out[bone++] = &model->boneBounds[k];
    }
}

int DObj_GetChildBones(const DObj *dobj, int bone, int *out, int max)
{
    int boneInModel;
    const int m = DObj_ModelOfBone(dobj, bone, &boneInModel);
    if (m < 0)
        return 0;
    const XModel *model = dobj->models[m];
    const int first = bone - boneInModel;
    int found = 0;
    // Starts past the root bones, as those have no entry in the parent list. Bones of other models
    // attached to this bone are not reported, and the result stops at max.
    for (int k = model->numRootBones; k < model->numBones && found < max; k++)
    {
        if (first + k - model->parentList[k - model->numRootBones] == bone)
            out[found++] = first + k;
    }
    return found;
}

bool DObj_FindBoneInModel(const DObj *dobj, int modelIndex, uint32_t boneName, uint8_t *cache)
{
    // Unlike the cached lookups, this one ignores what the cache holds and searches each time. The
    // byte receives the instance-wide index, or the absent mark when the model index or the bone
    // is not valid.
    if (modelIndex >= 0 && modelIndex < dobj->numModels &&
        XModel_FindBoneIndex(dobj->models[modelIndex], boneName,
                             static_cast<uint8_t>(DObj_FirstBoneOfModel(dobj, modelIndex)), cache))
        return true;
    *cache = DOBJ_BONE_CACHE_ABSENT;
    return false;
}

bool DObj_FindModelWithBone(const DObj *dobj, uint32_t boneName, int *outModelIndex)
{
    for (int i = 0; i < dobj->numModels; i++)
    {
        uint8_t index;
        // Only the model number is wanted, so the base is 0 and the bone index is thrown away. The
        // first model with the bone wins, and outModelIndex is written only on success.
        if (XModel_FindBoneIndex(dobj->models[i], boneName, 0, &index))
        {
            *outModelIndex = i;
            return true;
        }
    }
    return false;
}

int DObj_SelectLod(const DObj *dobj, int modelIndex, float distance)
{
    // Needed only to satisfy the call, which also reports a distance; the value is discarded.
    float previous;
    return XModel_GetLodForDist(dobj->models[modelIndex], distance, &previous);
}
