// Model records: the lookup on the zone and the file road, the default
// model that stands in for a missing file, piece lists and the accessors.
#include "animation/xanim_local.h"

#include "physobjects/physobjects.h"
#include "script/script.h"
#include "universal/com_startup.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cstring>

namespace
{

void *XModel_HunkAlloc(int size) { return Hunk_AllocAlign(size, 32); }

// What every default model shares: one unnamed root bone of class 0 with a
// 32-unit box and no hit box.
uint16_t xmodel_defaultBoneNames[1];
// All default models point at these same objects, so a write through one model would change the
// others.
uint8_t xmodel_defaultBoneClasses[1];
XModelBoneBounds xmodel_defaultBoneInfo = {{-16.0f, -16.0f, -16.0f}, {16.0f, 16.0f, 16.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};

// The level-of-detail bytes that the zone layout leaves to this code: the
// first surface index (u16) and the two render bytes after the surface count.
constexpr int LOD_SURF_INDEX_OFFSET = 0;
// Both offsets count from the start of the lod's unused bytes, not from the start of the record.
constexpr int LOD_RENDER_BYTE_OFFSET = 2;

uint16_t XModel_LodSurfIndex(const XModelLod *lod)
{
    uint16_t value;
    // The index sits in a plain byte array, so it is copied out rather than read through a u16
    // pointer, which would need alignment.
    std::memcpy(&value, lod->unused + LOD_SURF_INDEX_OFFSET, sizeof(value));
    return value;
}
}  // namespace

// Copies the leading bytes of the stored triangle as they are, so the two types must agree in
// layout.
XModelCollTriangle XModel_CollTriangle(const XModelCollisionTriangle *triangle)
{
    XModelCollTriangle out;
    std::memcpy(&out, triangle, sizeof(out));
    return out;
}

// Fields not set here, such as surfaces, numSurfs and collmap, keep what alloc returned, so alloc
// has to hand out zeroed memory.
XModel *XModel_MakeDefault(XAllocFn alloc)
{
    auto *model = static_cast<XModel *>(alloc(sizeof(XModel)));
    model->name = "DEFAULT";
    model->isDefault = 1;
    model->numBones = 1;
    model->numRootBones = 1;
    model->boneNames = xmodel_defaultBoneNames;
    model->boneClasses = xmodel_defaultBoneClasses;
    model->boneBounds = &xmodel_defaultBoneInfo;
    // One material slot for the single level of detail; the pointer in it is not set here.
    model->materials = static_cast<Material **>(alloc(sizeof(Material *)));
    model->numLods = 1;
    model->collisionLod = 0;
    model->memUsage = static_cast<int32_t>(sizeof(XModel));
    return model;
}

// --- Lookup --------------------------------------------------------------------------------------

XModel *XModel_FindAsset(const char *name) { return DB_LookupXAssetHeader(ASSET_TYPE_XMODEL, name, true).model; }

XModel *XModel_LookupFileData(const char *name)
{
    // The cache returns an untyped pointer, so the type tag used for the lookup must be the one
    // used for storing, or the cast would be wrong.
    return static_cast<XModel *>(Hunk_LookupFileData(FILEDATA_MODEL, name));
}

XModelParts *XModelParts_LookupFileData(const char *name)
{
    return static_cast<XModelParts *>(Hunk_LookupFileData(FILEDATA_MODEL_PARTS, name));
}

void XModelParts_StoreFileData(const char *name, XModelParts *parts, XAllocFn alloc)
{
    Hunk_StoreFileData(FILEDATA_MODEL_PARTS, name, parts, alloc);
}

// Tries the cache, then the file, then falls back to a default model, so a bad name still yields a
// model.
XModel *XModel_FindOrLoadRaw(const char *name, XAllocFn alloc, XAllocFn allocColl)
{
    if (XModel *model = XModel_LookupFileData(name))
        return model;
    XModel *model = XModel_ReadRawFile(name, alloc, allocColl);
    if (model)
    {
        // The name is taken from the cache's stored string, so the model does not depend on the
        // caller's buffer.
        model->name = Hunk_StoreFileData(FILEDATA_MODEL, name, model, alloc);
        return model;
    }
    Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: Cannot find xmodel '%s'.\n", name);
    model = XModel_MakeDefault(alloc);
    Hunk_StoreFileData(FILEDATA_MODEL, name, model, alloc);
    return model;
}

XModel *XModel_FindOrLoad(const char *name, XAllocFn alloc, XAllocFn allocColl)
{
    // On the zone road the allocators are not used, since the model comes from the asset lookup.
    if (Com_UsingFastFiles())
        return XModel_FindAsset(name);
    return XModel_FindOrLoadRaw(name, alloc, allocColl);
}

XModel *Model_RegisterWithHunk(const char *name) { return XModel_FindOrLoad(name, XModel_HunkAlloc, XModel_HunkAlloc); }

// The isDefault field counts only on the file road; with fast files the asset database is asked by
// name.
bool XModel_IsDefault(const XModel *model)
{
    if (Com_UsingFastFiles())
        return DB_XAssetUsesDefault(ASSET_TYPE_XMODEL, model->name);
    return model->isDefault != 0;
}

XModelPieces *XModelPieces_FindOrLoad(const char *name, XAllocFn alloc)
{
    if (auto *pieces = static_cast<XModelPieces *>(Hunk_LookupFileData(FILEDATA_MODEL_PIECES, name)))
        return pieces;
    XModelPieces *pieces = XModelPieces_ReadRawFile(name, alloc);
    if (!pieces)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PHYS, "ERROR: Cannot find xmodel pieces '%s'.\n", name);
        return nullptr;
    }
    pieces->name = Hunk_StoreFileData(FILEDATA_MODEL_PIECES, name, pieces, alloc);
    return pieces;
}

// --- Release hooks ----------------------------------------------------------------------------

void XModelParts_ReleaseBoneNames(XModelParts *parts)
{
    for (int i = 0; i < parts->numBones; i++)
        Scr_StringRelease(0, parts->boneNames[i]);
}

// Calls the release hook for each surface; the array itself is not freed.
void XModel_ReleaseSurfaces(XModel *model)
{
    if (!model->surfaces)
        return;
    for (int i = 0; i < model->numSurfs; i++)
        xmodel_releaseSurface(&model->surfaces[i]);
}

// Shares the arrays of the parts instead of copying them, so the parts must live at least as long
// as each model that uses them.
void XModel_SetParts(const XModelParts *parts, XModel *model)
{
    model->numBones = parts->numBones;
    model->numRootBones = parts->numRootBones;
    model->boneNames = parts->boneNames;
    model->parentList = parts->parentList;
    model->boneQuats = parts->quats;
    model->boneTrans = parts->trans;
    model->boneClasses = parts->partClassification;
    model->baseMats = parts->baseMats;
}

void XModel_CopyReplacement(XModel *dest, const XModel *source)
{
    // Checked before the copy, so dest is still unchanged when the error is raised.
    if (XModel_IsDefault(source))
        Com_RaiseError(ERR_DROP, "Could not load replacement model.");
    // The copy overwrites the name as well, so it is saved and put back to keep dest known under
    // its own name. The copy is shallow: afterwards both models point at the same bones, surfaces
    // and materials.
    const char *name = dest->name;
    std::memcpy(dest, source, sizeof(XModel));
    dest->name = name;
}

void XModel_DumpInfo()
{
    Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "Could not dump model info.  Not implemented for this platform.\n");
}

// --- Accessors -------------------------------------------------------------------------------------

const char *XModel_NameOf(const XModel *model) { return model->name; }

int XModel_BoneCount(const XModel *model) { return model->numBones; }

// The result is the bone's place in this model plus base: bone 3 with a base of 20 gives 23. The
// sum is cut to 8 bits, so it must stay below 256. If the name is not found, out is not written.
bool XModel_FindBoneIndex(const XModel *model, uint32_t boneName, uint8_t base, uint8_t *out)
{
    for (int i = 0; i < model->numBones; i++)
    {
        if (model->boneNames[i] == boneName)
        {
            *out = static_cast<uint8_t>(base + i);
            return true;
        }
    }
    return false;
}

const uint16_t *XModel_BoneNames(const XModel *model) { return model->boneNames; }

const XModelBaseMat *XModel_GetBaseMats(const XModel *model) { return model->baseMats; }

float XModel_Radius(const XModel *model) { return model->radius; }

int XModel_GetFlags(const XModel *model) { return model->flags; }

int XModel_MemUsage(const XModel *model) { return model->memUsage; }

void XModel_LocalBounds(const XModel *model, float *mins, float *maxs)
{
    for (int k = 0; k < 3; k++)
    {
        mins[k] = model->mins[k];
        maxs[k] = model->maxs[k];
    }
}

int XModel_SurfaceContents(const XModel *model) { return model->contents; }

// The box around all collision surfaces. Without any it returns false and leaves mins and maxs
// untouched.
bool XModel_GetCollBounds(const XModel *model, float *mins, float *maxs)
{
    if (model->numCollSurfs <= 0)
        return false;
    for (int k = 0; k < 3; k++)
    {
        mins[k] = model->collSurfs[0].mins[k];
        maxs[k] = model->collSurfs[0].maxs[k];
    }
    for (int i = 1; i < model->numCollSurfs; i++)
    {
        for (int k = 0; k < 3; k++)
        {
            if (model->collSurfs[i].mins[k] < mins[k])
                mins[k] = model->collSurfs[i].mins[k];
            if (model->collSurfs[i].maxs[k] > maxs[k])
                maxs[k] = model->collSurfs[i].maxs[k];
        }
    }
    return true;
}

// Turns the corners of each surface's box and bounds the results, since after a rotation the old
// minimum and maximum corners need not be the extreme ones. The box can be larger than the turned
// geometry. No offset is added.
bool XModel_GetRotatedCollBounds(const XModel *model, const float (*axes)[3], float *mins, float *maxs)
{
    if (model->numCollSurfs <= 0)
        return false;
    bool first = true;
    for (int i = 0; i < model->numCollSurfs; i++)
    {
        const XModelCollisionSurface &surf = model->collSurfs[i];
        for (int corner = 0; corner < 8; corner++)
        {
            // Bits 0, 1 and 2 of the corner number choose the maximum on x, y and z: corner 5
            // takes maximum x, minimum y and maximum z.
            const float c[3] = {(corner & 1) ? surf.maxs[0] : surf.mins[0], (corner & 2) ? surf.maxs[1] : surf.mins[1],
                                (corner & 4) ? surf.maxs[2] : surf.mins[2]};
            float p[3];
            // Row i of axes is where the model's axis i points after the turn, so a first row of
            // (0, 1, 0) carries x over to y.
            for (int k = 0; k < 3; k++)
                p[k] = c[0] * axes[0][k] + c[1] * axes[1][k] + c[2] * axes[2][k];
            for (int k = 0; k < 3; k++)
            {
                // The first corner sets both bounds, so whatever the caller's arrays held before
                // does not matter.
                if (first || p[k] < mins[k])
                    mins[k] = p[k];
                if (first || p[k] > maxs[k])
                    maxs[k] = p[k];
            }
            first = false;
        }
    }
    return true;
}

bool XModel_HasCollmaps(const XModel *model) { return model->collmap != nullptr; }

PhysCollisionShapeList *XModel_GetCollmaps(const XModel *model) { return model->collmap; }

PhysConstraints *XModel_FindPhysConstraints(const char *name, XAllocFn alloc)
{
    return PhysConstraints_FindOrLoad(name, alloc);
}

PhysPreset *XModel_FindPhysPreset(const char *name, XAllocFn alloc) { return PhysPreset_FindOrLoad(name, alloc); }

int XModel_GetNumLods(const XModel *model) { return model->numLods; }

int XModel_GetCollLod(const XModel *model) { return model->collisionLod; }

float XModel_GetLodDist(const XModel *model, int lod) { return model->lods[lod].distance; }

// Takes the last level's distance as the greatest, which relies on levels being ordered from near
// to far.
float XModel_GetMaxLodDist(const XModel *model)
{
    if (model->numLods < 1)
        return 0.0f;
    return model->lods[model->numLods - 1].distance;
}

// Picks the first level whose distance is beyond dist. With distances 500 and 1000, a dist of 500
// gives level 1 and a previousDist of 500, because the comparison is strict. Past the last level
// the result is -1 with a previousDist of 0.
int XModel_GetLodForDist(const XModel *model, float dist, float *previousDist)
{
    // At most four levels are searched, whatever numLods says.
    const int count = model->numLods < 4 ? model->numLods : 4;
    for (int lod = 0; lod < count; lod++)
    {
        if (model->lods[lod].distance > dist)
        {
            *previousDist = lod ? model->lods[lod - 1].distance : 0.0f;
            return lod;
        }
    }
    *previousDist = 0.0f;
    return -1;
}

const XModelLod *XModel_GetLodInfo(const XModel *model, int lod) { return &model->lods[lod]; }

int XModel_GetLodSurfaceCount(const XModel *model, int lod) { return model->lods[lod].numSurfs; }

// The surfaces of a level are one unbroken run in the model's array. The count is returned even
// when the model has no surfaces and out is null, so callers must test the pointer.
int XModel_GetLodSurfaces(const XModel *model, int lod, XModelSurface **out)
{
    const XModelLod &info = model->lods[lod];
    *out = model->surfaces ? model->surfaces + XModel_LodSurfIndex(&info) : nullptr;
    return info.numSurfs;
}

XModelSurface *XModel_GetLodSurface(const XModel *model, int lod, int surf)
{
    // surf counts within the level: with a first index of 5, surf 2 is the model's surface 7. The
    // model must have surfaces, as there is no null test here.
    return model->surfaces + XModel_LodSurfIndex(&model->lods[lod]) + surf;
}

Material **XModel_GetLodMaterials(const XModel *model, int lod)
{
    // Materials run parallel to the surfaces, so the same first index serves both arrays.
    return model->materials + XModel_LodSurfIndex(&model->lods[lod]);
}

void XModel_SetLodRenderBytes(XModel *model, int lod, int index, int value)
{
    // Stored one higher, so index 0 becomes 1 and can be told from a byte that is still zero.
    // Index 255 would wrap to 0.
    model->lods[lod].unused[LOD_RENDER_BYTE_OFFSET] = static_cast<uint8_t>(index + 1);
    model->lods[lod].unused[LOD_RENDER_BYTE_OFFSET + 1] = static_cast<uint8_t>(value);
}

// Reads the second render byte as a bit number, so a stored 3 gives 8. The value must be small
// enough for a shift of an int.
int XModel_GetLodRenderBit(const XModel *model, int lod)
{
    return 1 << model->lods[lod].unused[LOD_RENDER_BYTE_OFFSET + 1];
}
