// Zone readers and mark walks of animation clips and models, with the
// variable-length root-motion tracks of clips and the surfaces, collision
// data and physics shapes of models.
#include "database/db_local.h"

#include "animation/animation.h"

#include <vector>

namespace
{
// --- Animation clips ---------------------------------------------------------------------------

uint32_t DB_FrameIndexSize(const XAnimClip *clip) { return XAnim_UsesByteIndices(clip) ? 1 : 2; }

// Reads count bytes right at the cursor, as part of a variable-length record.
void DB_StreamReadHere(uint64_t count) { DB_StreamRead(true, DB_StreamCursor(), count); }

// The track varies in length, so it is read piece by piece: a 4-byte head that holds the size,
// then either one constant (size 0) or the key data. The head has to arrive first because the size
// decides what follows. When the field holds no stored pointer, no track is read.
void DB_LoadRootTranslation(const XAnimClip *clip, XAnimRootTranslation **field)
{
    if (!DB_StoredPointer(field))
        return;
    // Alignment arguments in these loaders are masks, one less than the alignment in bytes, so 3
    // puts the record on a multiple of 4.
    auto *track = reinterpret_cast<XAnimRootTranslation *>(DB_StreamAlign(3));
    *field = track;
    DB_StreamRead(true, track, 4);
    if (!track->size)
    {
        DB_StreamReadHere(sizeof(track->constant));
        return;
    }
    DB_StreamReadHere(28);
    // A track of size n has n + 1 keys. Size 9 gives 10 keys, whose frame indices take 10 bytes in
    // a clip with byte indices and 20 bytes otherwise. The sum is done in 64 bits so that adding
    // one can't wrap.
    const uint64_t keys = static_cast<uint64_t>(track->size) + 1;
    DB_StreamReadHere(keys * DB_FrameIndexSize(clip));
    // Small steps take 3 bytes a key with no alignment, the others 6 bytes a key on a 4-byte
    // boundary. Ten keys thus take 30 or 60 bytes, and a wrong choice would shift the reads that
    // follow.
    if (track->smallSteps)
        DB_StreamLoadArray(&track->keys.frames, 0, static_cast<int64_t>(keys), 3);
    else
        DB_StreamLoadArray(&track->keys.frames, 3, static_cast<int64_t>(keys), 6);
}

// Follows the same steps as the translation track, but there is a single key format of 4 bytes a
// key, so size 9 loads 40 bytes of keys.
void DB_LoadRootRotation(const XAnimClip *clip, XAnimRootRotation **field)
{
    if (!DB_StoredPointer(field))
        return;
    auto *track = reinterpret_cast<XAnimRootRotation *>(DB_StreamAlign(3));
    *field = track;
    DB_StreamRead(true, track, 4);
    if (!track->size)
    {
        DB_StreamReadHere(sizeof(track->constant));
        return;
    }
    // The pointer field is read before the frame indices because it precedes them in the record,
    // and the array load below needs it in memory.
    DB_StreamReadHere(sizeof(track->frames));
    const uint64_t keys = static_cast<uint64_t>(track->size) + 1;
    DB_StreamReadHere(keys * DB_FrameIndexSize(clip));
    DB_StreamLoadArray(DB_PointerField(&track->frames), 3, static_cast<int64_t>(keys), 4);
}

// The stream runs forward, so the loads have to keep the order in which the data lies in the zone;
// moving, adding or dropping one makes later loads read the wrong bytes. The counts come from the
// clip record, which must be in memory before this runs. The block pushed here is popped at the
// end, so the caller's block is current again.
void DB_LoadXAnimRecord(void *record)
{
    auto *clip = static_cast<XAnimClip *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&clip->name);
    // A null result means that no array followed, so there is nothing to remap.
    if (DB_StreamLoadArray(DB_PointerField(&clip->boneNames), 1, clip->numBones, sizeof(uint16_t)))
    {
        for (int i = 0; i < clip->numBones; i++)
            DB_StreamRemapScriptString(&clip->boneNames[i]);
    }
    if (DB_StreamLoadArray(DB_PointerField(&clip->notifies), 3, clip->notifyCount, sizeof(XAnimNotify)))
    {
        for (int i = 0; i < clip->notifyCount; i++)
            DB_StreamRemapScriptString(&clip->notifies[i].name);
    }
    if (auto *motion = static_cast<XAnimRootMotion *>(
            DB_StreamLoadArray(DB_PointerField(&clip->rootMotion), 3, 1, sizeof(XAnimRootMotion))))
    {
        // Both tracks need the clip as well, since it decides how wide their frame indices are.
        DB_LoadRootTranslation(clip, &motion->translation);
        DB_LoadRootRotation(clip, &motion->rotation);
    }
    DB_StreamLoadArray(DB_PointerField(&clip->dataBytes), 0, clip->dataByteCount, 1);
    DB_StreamLoadArray(DB_PointerField(&clip->dataShorts), 1, clip->dataShortCount, 2);
    DB_StreamLoadArray(DB_PointerField(&clip->dataInts), 3, clip->dataIntCount, 4);
    DB_StreamLoadArray(DB_PointerField(&clip->frameDataShorts), 1, clip->frameDataShortCount, 2);
    DB_StreamLoadArray(DB_PointerField(&clip->frameDataBytes), 0, clip->frameDataByteCount, 1);
    DB_StreamLoadArray(DB_PointerField(&clip->frameDataInts), 3, clip->frameDataIntCount, 4);
    // The index size also yields the alignment mask: 1-byte indices give mask 0, 2-byte indices
    // give mask 1.
    const uint32_t indexSize = DB_FrameIndexSize(clip);
    DB_StreamLoadArray(&clip->indices, indexSize - 1, clip->indexCount, indexSize);
    // Evaluation walks the packed arrays by the bone counts without checks.
    if (!XAnim_ClipArraysFit(clip))
        DB_ZoneCorrupt();
    DB_StreamPopBlock();
}

// --- Physics collision shapes -----------------------------------------------------------------------

void DB_LoadCollisionBrush(PhysCollisionBrush *brush)
{
    // The side array is stored with the brush, whereas the side planes, the vertices and the plane
    // array can also refer to data read earlier. The side planes come right after the sides, so
    // the loop has to finish before the edge data is read.
    auto *sides = static_cast<CollisionBrushSide *>(
        DB_StreamLoadArray(DB_PointerField(&brush->sides), 3, brush->numSides, sizeof(CollisionBrushSide)));
    for (int32_t i = 0; sides && i < brush->numSides; i++)
        DB_StreamLoadArrayOrOffset(DB_PointerField(&sides[i].plane), 3, 1, sizeof(CollisionPlane));
    DB_StreamLoadArray(DB_PointerField(&brush->edgeData), 0, brush->edgeDataSize, 1);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&brush->verts), 3, brush->numVerts, 12);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&brush->planes), 3, brush->numSides, sizeof(CollisionPlane));
}

void DB_LoadShapeList(PhysCollisionShapeList **field)
{
    // A null result means that no list follows here: the field is empty, or it refers to a list
    // read earlier whose shapes were loaded then. Loading the shapes again would take bytes that
    // belong to the next item.
    auto *list = static_cast<PhysCollisionShapeList *>(
        DB_StreamLoadArrayOrOffset(DB_PointerField(field), 3, 1, sizeof(PhysCollisionShapeList)));
    if (!list)
        return;
    auto *shapes = static_cast<PhysCollisionShape *>(
        DB_StreamLoadArray(DB_PointerField(&list->shapes), 3, list->count, sizeof(PhysCollisionShape)));
    for (int32_t i = 0; shapes && i < list->count; i++)
    {
        // The same rule holds for each brush, so its arrays are read just when the brush itself
        // followed.
        if (auto *brush = static_cast<PhysCollisionBrush *>(
                DB_StreamLoadArrayOrOffset(DB_PointerField(&shapes[i].brush), 3, 1, sizeof(PhysCollisionBrush))))
            DB_LoadCollisionBrush(brush);
    }
}

// --- Models -------------------------------------------------------------------------------------------

// Whether every bone name is a script string of the zone being read (0, no
// string, is one).
bool DB_AreZoneScriptStrings(const uint16_t *names, int count)
{
    const ZoneAssetList *list = DB_CurrentZoneAssetList();
    // One bit for each 16-bit value, 1024 words in all, so no name can index past the end. The
    // test costs one pass over the strings and one over the names.
    std::vector<uint64_t> known(65536 / 64, 0);
    known[0] = 1;
    for (int32_t i = 0; list->scriptStrings && i < list->scriptStringCount; i++)
    {
        // Value 130, for example, sets bit 2 of word 2 (130 >> 6 is 2 and 130 & 63 is 2).
        const uint16_t value = static_cast<uint16_t>(list->scriptStrings[i] & 0xFFFF);
        known[value >> 6] |= uint64_t{1} << (value & 63);
    }
    for (int i = 0; i < count; i++)
    {
        if (!(known[names[i] >> 6] & (uint64_t{1} << (names[i] & 63))))
            return false;
    }
    return true;
}

// The skeleton code walks a model's bones without further checks: the
// names must be there and be script strings of this zone (the mark walk adds
// users to them; names that followed were remapped to such strings), and
// each non-root bone's parent must be an earlier bone.
void DB_CheckModelBones(const XModel *model, bool namesRemapped)
{
    // Root bones have no entry in the parent list, so a model with roots alone may lack the list,
    // but a model with any bones needs its names. More roots than bones gives a negative count and
    // is refused.
    const int children = model->numBones - model->numRootBones;
    if (children < 0 || (model->numBones && !model->boneNames) || (children > 0 && !model->parentList))
        DB_ZoneCorrupt();
    for (int k = 0; k < children; k++)
    {
        // The entry is a distance back from the bone, not a bone index. With 2 roots and k = 1 the
        // bone is number 3, so distances 1 to 3 reach bones 2 to 0; distance 0 would be the bone
        // itself and 4 would fall before the first bone.
        const int offset = model->parentList[k];
        if (offset == 0 || offset > model->numRootBones + k)
            DB_ZoneCorrupt();
    }
    if (!namesRemapped && model->numBones && !DB_AreZoneScriptStrings(model->boneNames, model->numBones))
        DB_ZoneCorrupt();
}

// The nodes and leafs are read just when the tree itself follows; a tree shared with earlier data
// already has them.
void DB_LoadCollisionTree(XModelCollisionTree **field)
{
    auto *tree = static_cast<XModelCollisionTree *>(
        DB_StreamLoadArrayOrOffset(DB_PointerField(field), 3, 1, sizeof(XModelCollisionTree)));
    if (!tree)
        return;
    DB_StreamLoadArray(DB_PointerField(&tree->nodes), 15, tree->nodeCount, 16);
    DB_StreamLoadArray(DB_PointerField(&tree->leafs), 1, tree->leafCount, sizeof(uint16_t));
}

void DB_LoadModelSurface(XModelSurface *surface)
{
    const XModelVertexWeights &weights = surface->vertexWeights;
    // A vertex moved by n bones takes 2n - 1 shorts. Counts of 10, 4, 2 and 1 give 10 + 12 + 10 +
    // 7 = 39 shorts, or 78 bytes. The sum is done in 64 bits so that large counts don't overflow.
    const int64_t weightCount = static_cast<int64_t>(weights.count1) + 3 * static_cast<int64_t>(weights.count2) +
                                5 * static_cast<int64_t>(weights.count3) + 7 * static_cast<int64_t>(weights.count4);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&surface->vertexWeights.weights), 1, weightCount, sizeof(uint16_t));
    DB_StreamLoadArrayOrOffset(DB_PointerField(&surface->vertices), 15, surface->vertCount, 32);
    auto *lists = static_cast<XModelRigidVertexList *>(DB_StreamLoadArrayOrOffset(
        DB_PointerField(&surface->rigidLists), 3, surface->rigidListCount, sizeof(XModelRigidVertexList)));
    // The trees follow the list array directly and come before the triangles.
    for (int32_t i = 0; lists && i < surface->rigidListCount; i++)
        DB_LoadCollisionTree(&lists[i].collisionTree);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&surface->triangles), 15, surface->triCount, 6);
}

void DB_LoadXModelRecord(void *record)
{
    auto *model = static_cast<XModel *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&model->name);
    // An array shared with an earlier model was remapped there.
    const bool namesFollow =
        DB_StreamLoadArrayOrOffset(DB_PointerField(&model->boneNames), 1, model->numBones, sizeof(uint16_t));
    if (namesFollow)
    {
        for (int i = 0; i < model->numBones; i++)
            DB_StreamRemapScriptString(&model->boneNames[i]);
    }
    // Parents, rotations and translations are stored for the non-root bones alone, while classes,
    // base matrices and bounds have an entry for every bone.
    const int64_t childBones = static_cast<int64_t>(model->numBones) - model->numRootBones;
    DB_StreamLoadArrayOrOffset(DB_PointerField(&model->parentList), 0, childBones, 1);
    // The check needs the names and the parent list in memory, so it can't move above their loads.
    // Whether the names followed here tells it if they still have to be compared with the strings
    // of this zone.
    DB_CheckModelBones(model, namesFollow);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&model->boneQuats), 1, childBones, 8);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&model->boneTrans), 3, childBones, 16);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&model->boneClasses), 0, model->numBones, 1);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&model->baseMats), 3, model->numBones, sizeof(XModelBaseMat));
    auto *surfaces = static_cast<XModelSurface *>(
        DB_StreamLoadArray(DB_PointerField(&model->surfaces), 3, model->numSurfs, sizeof(XModelSurface)));
    for (int i = 0; surfaces && i < model->numSurfs; i++)
        DB_LoadModelSurface(&surfaces[i]);
    // There is one material per surface, so the array shares the surface count, and the material
    // at index i belongs to surface i.
    auto *materials = static_cast<Material **>(
        DB_StreamLoadArray(DB_PointerField(&model->materials), 3, model->numSurfs, sizeof(Material *)));
    for (int i = 0; materials && i < model->numSurfs; i++)
        DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &materials[i]);
    auto *collSurfs = static_cast<XModelCollisionSurface *>(
        DB_StreamLoadArray(DB_PointerField(&model->collSurfs), 3, model->numCollSurfs, sizeof(XModelCollisionSurface)));
    for (int32_t i = 0; collSurfs && i < model->numCollSurfs; i++)
    {
        DB_StreamLoadArray(DB_PointerField(&collSurfs[i].tris), 3, collSurfs[i].numTris,
                           sizeof(XModelCollisionTriangle));
    }
    DB_StreamLoadArray(DB_PointerField(&model->boneBounds), 3, model->numBones, sizeof(XModelBoneBounds));
    DB_StreamLoadAsset(ASSET_TYPE_PHYSPRESET, &model->physPreset);
    DB_LoadShapeList(&model->physCollmap);
    DB_LoadShapeList(&model->collmap);
    DB_StreamLoadAsset(ASSET_TYPE_PHYSCONSTRAINTS, &model->physConstraints);
    DB_StreamPopBlock();
}
}  // namespace

// Hands over the clip loader as a callback, which the root reader runs on the record to load what
// hangs off it.
void DB_ReadXAnimRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_XANIM, atStart, field, DB_LoadXAnimRecord);
}

void DB_ReadXModelRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_XMODEL, atStart, field, DB_LoadXModelRecord);
}

// --- Mark walks ---------------------------------------------------------------------------------------

void DB_MarkXAnimTree(const XAnimClip *clip)
{
    DB_MarkXAssetInUse(ASSET_TYPE_XANIM, clip);
    // The strings marked here are the ones the loader remaps. A new script string field in the
    // clip needs a line in both places. The arrays can be null even when their count isn't zero,
    // so the pointers are tested too.
    for (int i = 0; clip->boneNames && i < clip->numBones; i++)
        DB_MarkScriptStringInUse(&clip->boneNames[i]);
    for (int i = 0; clip->notifies && i < clip->notifyCount; i++)
        DB_MarkScriptStringInUse(&clip->notifies[i].name);
}

// Covers the model's own strings and the assets its loader reads by reference: materials, physics
// preset and physics constraints. A reference added to the loader has to be marked here as well.
// Surfaces and collision data hold neither strings nor assets that the loader handles, so they are
// not walked.
void DB_MarkXModelTree(const XModel *model)
{
    DB_MarkXAssetInUse(ASSET_TYPE_XMODEL, model);
    for (int i = 0; model->boneNames && i < model->numBones; i++)
        DB_MarkScriptStringInUse(&model->boneNames[i]);
    for (int i = 0; model->materials && i < model->numSurfs; i++)
        DB_MarkAssetTree(ASSET_TYPE_MATERIAL, model->materials[i]);
    DB_MarkAssetTree(ASSET_TYPE_PHYSPRESET, model->physPreset);
    DB_MarkAssetTree(ASSET_TYPE_PHYSCONSTRAINTS, model->physConstraints);
}
