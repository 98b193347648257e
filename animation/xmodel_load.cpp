// Loose model files: "xmodel/%s" (header, collision surfaces, bone boxes),
// "xmodelparts/%s" (bone names, hierarchy, local pose, part classes) and
// "xmodelpieces/%s" (the models of a breakable object).  Every count and
// offset is checked against the file's length before it is used; a damaged
// file is refused with an error line.
#include "animation/xanim_local.h"

#include "filesystem/filesystem.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Turns three kinds of loose binary file into runtime records. Each reader pulls its file into an
// XFileBuffer, checks a 16-bit version and walks the bytes with an XFileReader, testing its
// failure state before the results are used. A model comes first, because its first
// level-of-detail name leads to the bone parts; the parts then give the bone count needed to read
// the bone boxes at the end of the model file. The model and parts readers parse into temporary
// vectors before they allocate the record itself. Two file-level variables route and count the
// allocations of the model being read.
void XFileBuffer::Free()
{
    if (data)
        FS_FreeFileBuffer(data);
    // Clearing the pointer lets Free be called again without releasing the same buffer twice.
    data = nullptr;
}

// The folder goes into the path, while kind is used just for messages. On a missing or empty file
// the function returns false with file->data null, so the caller has nothing to release.
bool XFile_ReadWhole(const char *folder, const char *kind, const char *name, XFileBuffer *file)
{
    constexpr int XFILE_PATH_SIZE = 64;
    char path[XFILE_PATH_SIZE];
    // The path holds 63 characters and a terminator. "xmodelparts/" takes 12 of them, which leaves
    // 51 for the name.
    if (Com_FormatBuffer(path, sizeof(path), "%s/%s", folder, name) >= XFILE_PATH_SIZE)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: filename '%s' too long\n", path);
        return false;
    }
    file->length = FS_ReadFile(path, &file->data);
    // A negative length means no file was read, so the pointer is cleared rather than handed to
    // FS_FreeFileBuffer.
    if (file->length < 0)
    {
        file->data = nullptr;
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s '%s' not found\n", kind, name);
        return false;
    }
    if (file->length == 0)
    {
        file->Free();
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s '%s' has 0 length\n", kind, name);
        return false;
    }
    return true;
}

namespace
{
// The model file and the parts file are both checked against this number, so a change to it
// outdates both kinds together.
constexpr int XMODEL_FILE_VERSION = 25;
constexpr int XMODELPIECES_FILE_VERSION = 1;
// Must match the bytes that reading one triangle's 32-bit values consumes, or the length check and
// the read loop disagree.
constexpr int XMODEL_COLL_TRIANGLE_BYTES = 48;
// The 36 bytes are six floats and three 32-bit integers, 24 + 12. The total of 40 is the size of a
// surface without triangles.
constexpr int XMODEL_COLL_SURFACE_BYTES = 4 + 36;  // count, then bounds, bone, contents and flags
constexpr int XMODEL_BONE_BOX_BYTES = 24;
// One parent byte, three floats and three 16-bit rotation parts: 1 + 12 + 6.
constexpr int XMODEL_PARTS_BONE_BYTES = 19;
constexpr int XMODEL_PIECE_NAME_SIZE = 64;
constexpr float XMODEL_LOD_FAR = 1000000.0f;
// Clears bits 2 and 29 and keeps the rest.
constexpr uint32_t XMODEL_FILE_CONTENTS_MASK = 0xDFFFFFFBu;
constexpr float XMODEL_COLL_BOUNDS_EPSILON = 0.001f;

// Allocations of alloc made while one model is read are counted into its
// memory use.
XAllocFn xmodel_countedAlloc;
// Holds bytes requested through XModel_CountingAlloc since the last reset. Collision memory from
// allocColl does not pass through it.
int xmodel_countedBytes;

// The signature has no room for a context, so the real allocator and the running total live in the
// two variables above. Both must be set before the first call.
void *XModel_CountingAlloc(int size)
{
    xmodel_countedBytes += size;
    return xmodel_countedAlloc(size);
}

// Reads "<kind>/<name>" whole and checks its u16 version; prints the kind's
// message for a path too long, or a missing, empty or outdated file.
bool XModel_OpenVersioned(const char *kind, const char *name, int version, XFileBuffer *file)
{
    // The kind serves as folder and as message word at once.
    if (!XFile_ReadWhole(kind, kind, name, file))
        return false;
    // Guards the two version bytes read directly from the buffer below.
    if (file->length < 2)
    {
        file->Free();
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s '%s' is truncated or damaged\n", kind, name);
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(file->data);
    // The version is stored low byte first: bytes 0x19, 0x00 give 25.
    const int fileVersion = bytes[0] | (bytes[1] << 8);
    if (fileVersion != version)
    {
        file->Free();
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s '%s' out of date (version %d, expecting %d).\n", kind,
                                name, fileVersion, version);
        return false;
    }
    return true;
}

void XModel_PrintDamaged(const char *kind, const char *name)
{
    Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s '%s' is truncated or damaged\n", kind, name);
}

// One non-root bone as the parts file gives it.
struct PartsFileBone
{
    // An absolute bone index here; the stored record keeps a distance back to the parent instead.
    uint8_t parent;
    float trans[3];
    // The first three parts of a quaternion. The fourth is not in the file and is worked out from
    // these.
    int16_t rot[3];
};

// Reads "xmodelparts/%s" into a parts record and stores it under the name.
XModelParts *XModelParts_ReadRawFile(const char *name, XAllocFn alloc)
{
    XFileBuffer file;
    if (!XModel_OpenVersioned("xmodelparts", name, XMODEL_FILE_VERSION, &file))
        return nullptr;
    XFileReader reader(file.data, file.length);
    reader.Skip(2);
    // The count of non-root bones comes first in the file, then the count of root bones.
    const int numNonRoot = reader.I16();
    const int numRoot = reader.I16();
    if (reader.Failed() || numNonRoot < 0 || numRoot < 0)
    {
        XModel_PrintDamaged("xmodelparts", name);
        return nullptr;
    }
    const int numBones = numRoot + numNonRoot;
    // The bone counts are narrowed to uint8_t further down, so this limit has to stay within 255.
    if (numBones > XMODEL_MAX_FILE_BONES)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: xmodel '%s' has more than %d bones\n", name,
                                XMODEL_MAX_FILE_BONES);
        return nullptr;
    }
    std::vector<PartsFileBone> bones(static_cast<size_t>(numNonRoot));
    // Checks the whole table before the loop. The 64-bit product cannot overflow for any count.
    if (reader.Need(static_cast<int64_t>(numNonRoot) * XMODEL_PARTS_BONE_BYTES))
    {
        for (int k = 0; k < numNonRoot; k++)
        {
            PartsFileBone &bone = bones[static_cast<size_t>(k)];
            // With two root bones, the non-root bone k = 2 is bone 4 and may name bones 0 to 3 as
            // its parent.
            bone.parent = reader.U8();
            for (float &t : bone.trans)
                t = reader.F32();
            for (int16_t &r : bone.rot)
                r = reader.I16();
            // A parent is an earlier bone: the base pose is built in bone order.
            if (bone.parent >= numRoot + k)
                reader.Fail();
        }
    }
    // The vector keeps pointers, not copies, so the strings must stay valid until the interning
    // loop below has run.
    std::vector<const char *> names(static_cast<size_t>(numBones));
    for (const char *&boneName : names)
        boneName = reader.String();
    std::vector<uint8_t> classes(static_cast<size_t>(numBones));
    if (numBones)
        reader.ReadBytes(classes.data(), numBones);
    const uint8_t translationFlag = reader.U8();
    // Parsing ends here, before the first call of alloc, so a damaged file costs no lasting
    // memory.
    if (reader.Failed())
    {
        XModel_PrintDamaged("xmodelparts", name);
        return nullptr;
    }

    // alloc has to hand out zeroed memory: the root bones' positions and the first three parts of
    // their rotations are not written below, nor are the array pointers of a model without bones.
    auto *parts = static_cast<XModelParts *>(alloc(sizeof(XModelParts)));
    parts->numBones = static_cast<uint8_t>(numBones);
    parts->numRootBones = static_cast<uint8_t>(numRoot);
    if (numBones)
    {
        parts->boneNames = static_cast<uint16_t *>(alloc(numBones * static_cast<int>(sizeof(uint16_t))));
        parts->baseMats = static_cast<XModelBaseMat *>(alloc(numBones * static_cast<int>(sizeof(XModelBaseMat))));
        parts->partClassification = static_cast<uint8_t *>(alloc(numBones));
    }
    // These three arrays skip the root bones. Entry k belongs to bone numRootBones + k.
    if (numNonRoot)
    {
        parts->parentList = static_cast<uint8_t *>(alloc(numNonRoot));
        parts->quats = static_cast<int16_t(*)[4]>(alloc(numNonRoot * static_cast<int>(sizeof(int16_t[4]))));
        parts->trans = static_cast<float(*)[4]>(alloc(numNonRoot * static_cast<int>(sizeof(float[4]))));
    }
    for (int k = 0; k < numNonRoot; k++)
    {
        const PartsFileBone &bone = bones[static_cast<size_t>(k)];
        // Stored as a distance: with one root, k = 2 is bone 3, and parent 1 is kept as 2. The
        // earlier check on parents makes it at least 1.
        parts->parentList[k] = static_cast<uint8_t>(numRoot + k - bone.parent);
        for (int c = 0; c < 3; c++)
        {
            parts->trans[k][c] = bone.trans[c];
            parts->quats[k][c] = bone.rot[c];
        }
        // Summed in 64 bits because three squares of -32768 reach 3221225472, which does not fit
        // an int32_t.
        const int64_t sum = static_cast<int64_t>(bone.rot[0]) * bone.rot[0] +
                            static_cast<int64_t>(bone.rot[1]) * bone.rot[1] +
                            static_cast<int64_t>(bone.rot[2]) * bone.rot[2];
        parts->quats[k][3] = XAnim_QuatW(sum);
    }
    for (int i = 0; i < numBones; i++)
    {
        const char *boneName = names[static_cast<size_t>(i)];
        // The size passed includes the terminator, and the returned string id is kept in 16 bits.
        parts->boneNames[i] =
            static_cast<uint16_t>(Scr_InternStringOfSize(0, boneName, 0, static_cast<int>(std::strlen(boneName)) + 1));
        parts->partClassification[i] = classes[static_cast<size_t>(i)];
    }

    // Base pose in model space, parents before children.
    for (int i = 0; i < numRoot; i++)
    {
        XModelBaseMat &mat = parts->baseMats[i];
        // Together with the zeroed fields this is the identity rotation at the origin.
        mat.quat[3] = 1.0f;
        mat.extra = 2.0f;
    }
    for (int k = 0; k < numNonRoot; k++)
    {
        const int bone = numRoot + k;
        // The parent has a smaller index, so its matrix is complete by now.
        const XModelBaseMat &parent = parts->baseMats[bone - parts->parentList[k]];
        XModelBaseMat &mat = parts->baseMats[bone];
        float q[4];
        for (int c = 0; c < 4; c++)
            q[c] = parts->quats[k][c] * XANIM_QUAT_UNIT;
        const float *p = parent.quat;
        // Quaternion product with the parent on the left and the local rotation on the right. The
        // order matters: swapped, the child would turn about the wrong axes.
        mat.quat[0] = p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1];
        mat.quat[1] = p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0];
        mat.quat[2] = p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3];
        mat.quat[3] = p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2];
        const float lengthSq = mat.quat[0] * mat.quat[0] + mat.quat[1] * mat.quat[1] + mat.quat[2] * mat.quat[2] +
                               mat.quat[3] * mat.quat[3];
        // A zero quaternion has no direction and would divide by zero below, so the identity takes
        // its place.
        if (lengthSq == 0.0f)
        {
            mat.quat[3] = 1.0f;
            mat.extra = 2.0f;
        }
        else
        {
            // Keeps two over the squared length so that axes can be made from an unnormalised
            // quaternion: a squared length of 1 gives 2, and 4 gives 0.5.
            mat.extra = 2.0f / lengthSq;
        }
        float axes[3][3];
        // The local offset is turned by the parent's axes, not by the bone's own, then added to
        // the parent's position.
        XModel_QuatAxes(parent.quat, parent.extra, axes);
        const float *t = parts->trans[k];
        for (int c = 0; c < 3; c++)
            mat.trans[c] = parent.trans[c] + t[0] * axes[0][c] + t[1] * axes[1][c] + t[2] * axes[2][c];
    }
    // This must follow the base pose, which is built from the file's offsets. With a zero flag the
    // local offsets are wiped, while baseMats keeps the positions made from them.
    if (translationFlag == 0 && numNonRoot)
        std::memset(parts->trans, 0, static_cast<size_t>(numNonRoot) * sizeof(float[4]));

    XModelParts_StoreFileData(name, parts, alloc);
    return parts;
}

// One collision surface as the model file gives it.
struct ModelFileCollSurf
{
    std::vector<XModelCollisionTriangle> tris;
    float mins[3];
    float maxs[3];
    int32_t bone;
    int32_t contents;
    int32_t surfFlags;
};
}  // namespace

// Returns null after an error line on failure. Collision surfaces and their triangles come from
// allocColl; the model, its bone bounds and newly read parts come from alloc through the counter.
XModel *XModel_ReadRawFile(const char *name, XAllocFn alloc, XAllocFn allocColl)
{
    if (Com_HasModelFolderPrefix(name))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: Remove xmodel prefix from model name '%s'\n", name);
        return nullptr;
    }
    XFileBuffer file;
    if (!XModel_OpenVersioned("xmodel", name, XMODEL_FILE_VERSION, &file))
        return nullptr;

    XFileReader reader(file.data, file.length);
    reader.Skip(2);
    const uint8_t flags = reader.U8();
    // All six floats are read to keep the reader in step, though just header[3], the radius, is
    // used.
    float header[6];
    for (float &value : header)
        value = reader.F32();
    // Copied into std::string because the physics lookups use these names after the file buffer
    // has been freed.
    const std::string presetName = reader.String();
    const std::string constraintsName = reader.String();
    // The file has four slots in any case. An unused one still holds a distance, followed by an
    // empty name.
    float lodDist[4];
    std::string lodName[4];
    for (int lod = 0; lod < 4; lod++)
    {
        lodDist[lod] = reader.F32();
        lodName[lod] = reader.String();
    }
    const int32_t collLod = reader.I32();
    const int32_t numCollSurfs = reader.I32();
    std::vector<ModelFileCollSurf> collSurfs;
    if (!reader.Failed() && numCollSurfs >= 0 &&
        reader.Need(static_cast<int64_t>(numCollSurfs) * XMODEL_COLL_SURFACE_BYTES))
    {
        collSurfs.resize(static_cast<size_t>(numCollSurfs));
        for (ModelFileCollSurf &surf : collSurfs)
        {
            // Each triangle count is tested against the remaining bytes before the resize, so a
            // damaged count cannot ask for a huge vector.
            const int32_t numTris = reader.I32();
            if (numTris < 0 || !reader.Need(static_cast<int64_t>(numTris) * XMODEL_COLL_TRIANGLE_BYTES))
            {
                reader.Fail();
                break;
            }
            surf.tris.resize(static_cast<size_t>(numTris));
            for (XModelCollisionTriangle &tri : surf.tris)
            {
                for (uint32_t &value : tri.values)
                    value = static_cast<uint32_t>(reader.I32());
            }
            for (float &value : surf.mins)
                value = reader.F32();
            for (float &value : surf.maxs)
                value = reader.F32();
            surf.bone = reader.I32();
            surf.contents = reader.I32();
            surf.surfFlags = reader.I32();
        }
    }
    else
    {
        reader.Fail();
    }
    uint16_t lodSurfCount[4] = {};
    for (int lod = 0; lod < 4 && !reader.Failed(); lod++)
    {
        if (lodName[lod].empty())
            continue;
        // Unnamed slots have no surface list in the file, so reading a count for one would shift
        // everything after it. The surface names are read just to step over them.
        lodSurfCount[lod] = reader.U16();
        for (int i = 0; i < lodSurfCount[lod] && !reader.Failed(); i++)
            reader.String();
    }
    if (reader.Failed())
    {
        XModel_PrintDamaged("xmodel", name);
        return nullptr;
    }

    // The counter must be ready before the parts are read, since they may be allocated through it.
    xmodel_countedAlloc = alloc;
    xmodel_countedBytes = 0;
    // The first level's name also names the skeleton. Parts that are already stored are shared and
    // add nothing to this model's memory use.
    XModelParts *parts = XModelParts_LookupFileData(lodName[0].c_str());
    if (!parts)
        parts = XModelParts_ReadRawFile(lodName[0].c_str(), XModel_CountingAlloc);
    if (!parts)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: Cannot find xmodelparts '%s'.\n", lodName[0].c_str());
        return nullptr;
    }
    const int numBones = parts->numBones;
    // The file does not state how many boxes follow; the number is the parts' bone count.
    std::vector<float> boneBoxes(static_cast<size_t>(numBones) * 6);
    if (reader.Need(static_cast<int64_t>(numBones) * XMODEL_BONE_BOX_BYTES))
    {
        for (float &value : boneBoxes)
            value = reader.F32();
    }
    // A collision surface follows a bone of this model.
    for (const ModelFileCollSurf &surf : collSurfs)
    {
        // This check waits until here because the surfaces were read before the bone count was
        // known.
        if (surf.bone < 0 || surf.bone >= numBones)
            reader.Fail();
    }
    if (reader.Failed())
    {
        XModel_PrintDamaged("xmodel", name);
        return nullptr;
    }
    file.Free();

    auto *model = static_cast<XModel *>(XModel_CountingAlloc(sizeof(XModel)));
    if (numCollSurfs)
    {
        model->collSurfs = static_cast<XModelCollisionSurface *>(
            allocColl(numCollSurfs * static_cast<int>(sizeof(XModelCollisionSurface))));
        model->numCollSurfs = numCollSurfs;
        for (int i = 0; i < numCollSurfs; i++)
        {
            const ModelFileCollSurf &src = collSurfs[static_cast<size_t>(i)];
            XModelCollisionSurface &dst = model->collSurfs[i];
            dst.numTris = static_cast<int32_t>(src.tris.size());
            if (dst.numTris)
            {
                dst.tris = static_cast<XModelCollisionTriangle *>(
                    allocColl(dst.numTris * static_cast<int>(sizeof(XModelCollisionTriangle))));
                std::memcpy(dst.tris, src.tris.data(), src.tris.size() * sizeof(XModelCollisionTriangle));
            }
            for (int k = 0; k < 3; k++)
            {
                // Widens the box on both sides, so a flat surface from 0 to 0 becomes -0.001 to
                // 0.001 and keeps some thickness.
                dst.mins[k] = src.mins[k] - XMODEL_COLL_BOUNDS_EPSILON;
                dst.maxs[k] = src.maxs[k] + XMODEL_COLL_BOUNDS_EPSILON;
            }
            dst.boneIdx = src.bone;
            dst.contents = static_cast<int32_t>(static_cast<uint32_t>(src.contents) & XMODEL_FILE_CONTENTS_MASK);
            dst.surfFlags = src.surfFlags;
            // The model's contents are the union of its surfaces' masked bits.
            model->contents |= dst.contents;
        }
    }
    model->numLods = 0;
    for (int lod = 0; lod < 4; lod++)
    {
        // A zero distance stands for no limit and becomes 1000000, in unnamed slots too.
        model->lods[lod].distance = lodDist[lod] == 0.0f ? XMODEL_LOD_FAR : lodDist[lod];
        if (lodName[lod].empty())
            continue;
        model->numLods++;
        model->lods[lod].numSurfs = lodSurfCount[lod];
    }
    XModel_SetParts(parts, model);
    if (numBones)
    {
        model->boneBounds = static_cast<XModelBoneBounds *>(
            XModel_CountingAlloc(numBones * static_cast<int>(sizeof(XModelBoneBounds))));
        for (int i = 0; i < numBones; i++)
        {
            XModelBoneBounds &info = model->boneBounds[i];
            // Six floats per bone, minimums first: the box of bone 2 starts at float 12.
            const float *box = &boneBoxes[static_cast<size_t>(i) * 6];
            float distanceSq = 0.0f;
            for (int k = 0; k < 3; k++)
            {
                info.mins[k] = box[k];
                info.maxs[k] = box[3 + k];
                info.center[k] = (info.mins[k] + info.maxs[k]) * 0.5f;
                const float d = info.maxs[k] - info.center[k];
                distanceSq += d * d;
            }
            // The squared half-diagonal. A box of 4 by 2 by 2 gives 4 + 1 + 1 = 6.
            info.radiusSquared = distanceSq;
        }
    }
    model->radius = header[3];
    model->collisionLod = static_cast<int16_t>(collLod);
    model->flags = flags;
    // Taken before the physics loads below, which use alloc directly and are not counted.
    model->memUsage = xmodel_countedBytes;
    // The pointer itself is kept, so the caller's string must live as long as the model.
    model->name = name;
    if (!presetName.empty())
        model->physPreset = PhysPreset_FindOrLoad(presetName.c_str(), alloc);
    if (!constraintsName.empty())
        model->physConstraints = PhysConstraints_FindOrLoad(constraintsName.c_str(), alloc);
    model->physCollmap = CollMap_Load(name, true, alloc);
    model->collmap = CollMap_Load(name, false, alloc);
    return model;
}

XModel *XModel_LoadRaw(const char *name, XAllocFn alloc, XAllocFn allocColl)
{
    return XModel_ReadRawFile(name, alloc, allocColl);
}

XModelPieces *XModelPieces_ReadRawFile(const char *name, XAllocFn alloc)
{
    XFileBuffer file;
    if (!XModel_OpenVersioned("xmodelpieces", name, XMODELPIECES_FILE_VERSION, &file))
        return nullptr;
    XFileReader reader(file.data, file.length);
    reader.Skip(2);
    const int count = reader.I16();
    // Each piece takes at least its name's terminator and three floats.
    if (reader.Failed() || (count > 0 && !reader.Need(static_cast<int64_t>(count) * 13)))
    {
        XModel_PrintDamaged("xmodelpieces", name);
        return nullptr;
    }
    auto *pieces = static_cast<XModelPieces *>(alloc(sizeof(XModelPieces)));
    // A count of zero or less is a valid empty set, not an error.
    if (count < 1)
        return pieces;
    pieces->pieces = static_cast<XModelPiece *>(alloc(count * static_cast<int>(sizeof(XModelPiece))));
    for (int i = 0; i < count; i++)
    {
        const char *pieceName = reader.String();
        if (reader.Failed())
        {
            XModel_PrintDamaged("xmodelpieces", name);
            return nullptr;
        }
        if (std::strlen(pieceName) >= XMODEL_PIECE_NAME_SIZE)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: piecename '%s' too long\n", pieceName);
            return nullptr;
        }
        XModelPiece &piece = pieces->pieces[i];
        // One piece that cannot be registered refuses the whole set.
        piece.model = Model_RegisterWithHunk(pieceName);
        if (!piece.model)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ERROR,
                                    "ERROR: xmodel piece '%s' missing from pieces model 'xmodelpieces/%s'\n", pieceName,
                                    name);
            return nullptr;
        }
        for (float &value : piece.offset)
            value = reader.F32();
        if (reader.Failed())
        {
            XModel_PrintDamaged("xmodelpieces", name);
            return nullptr;
        }
        // Raised only after a piece is complete, so the count does not cover a half-filled entry.
        pieces->numPieces = i + 1;
    }
    return pieces;
}
