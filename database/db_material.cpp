// Zone readers and mark walks of the render assets: materials, technique
// sets and images.  The server draws nothing: the records are kept in the
// virtual block so that models, weapons and effects can name them, and an
// image's pixels are read into the temp block and given up at once.
#include "database/db_local.h"

namespace
{
// --- Images -----------------------------------------------------------------------------------

// The pixels follow the image's name in the temp block; once read they are
// given up, so the field is cleared rather than left pointing at memory the
// next record overwrites.
void DB_LoadImagePixels(GfxImageData **field)
{
    DB_StreamPushBlock(XFILE_BLOCK_TEMP);
    const uint32_t stored = DB_StoredPointer(field);
    if (stored == DB_STREAM_FOLLOWS || stored == DB_STREAM_INSERT)
    {
        auto *pixels = reinterpret_cast<GfxImageData *>(DB_StreamAlign(3));
        uint32_t *slot = stored == DB_STREAM_INSERT ? DB_StreamReservePointerSlot() : nullptr;
        DB_StreamRead(true, pixels, sizeof(GfxImageData));
        DB_StreamRead(true, DB_StreamCursor(), pixels->dataSize);
        if (slot)
            *slot = 0;
    }
    else if (stored)
    {
        // A slot of pixels read earlier: those were given up as well.
        DB_StreamOffsetAddress(stored, 4);
    }
    *field = nullptr;
    DB_StreamPopBlock();
}

void DB_LoadImageRecord(void *record)
{
    auto *image = static_cast<GfxImage *>(record);
    DB_NoteImageRead();
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&image->name);
    DB_LoadImagePixels(&image->pixels);
    DB_StreamPopBlock();
}

// --- Technique sets ----------------------------------------------------------------------------

void DB_LoadShader(MaterialShader **field)
{
    auto *shader =
        static_cast<MaterialShader *>(DB_StreamLoadArrayOrOffset(DB_PointerField(field), 3, 1, sizeof(MaterialShader)));
    if (!shader)
        return;
    DB_StreamLoadString(&shader->name);
    DB_StreamLoadArray(DB_PointerField(&shader->program), 3, shader->programSize, sizeof(uint32_t));
}

void DB_LoadPass(MaterialPass *pass)
{
    DB_StreamLoadArrayOrOffset(DB_PointerField(&pass->vertexDecl), 3, 1, sizeof(MaterialVertexDeclaration));
    DB_LoadShader(&pass->firstProgram);
    DB_LoadShader(&pass->secondProgram);
    const int argCount = pass->perPrimArgCount + pass->perObjArgCount + pass->stableArgCount;
    auto *args = static_cast<MaterialShaderArgument *>(
        DB_StreamLoadArray(DB_PointerField(&pass->args), 3, argCount, sizeof(MaterialShaderArgument)));
    for (int i = 0; args && i < argCount; i++)
    {
        if (args[i].type == MATERIAL_ARG_LITERAL_VERTEX || args[i].type == MATERIAL_ARG_LITERAL_PIXEL)
            DB_StreamLoadArrayOrOffset(DB_PointerField(&args[i].literal), 3, 1, 4 * sizeof(float));
    }
}

// The fixed part and the passes are read first, the name last.
void DB_LoadTechnique(MaterialTechnique **field)
{
    const uint32_t stored = DB_StoredPointer(field);
    if (!stored)
        return;
    if (stored != DB_STREAM_FOLLOWS)
    {
        // The fixed part must lie in its block; its passes must too.
        DB_StreamResolveAlignedOffset(DB_PointerField(field), 8, 3);
        const MaterialTechnique *shared = *field;
        DB_StreamOffsetAddress(stored, 8 + static_cast<uint64_t>(shared->passCount) * sizeof(MaterialPass));
        return;
    }
    auto *technique = reinterpret_cast<MaterialTechnique *>(DB_StreamAlign(3));
    *field = technique;
    DB_StreamRead(true, technique, 8);
    DB_StreamRead(true, technique->passes, static_cast<uint64_t>(technique->passCount) * sizeof(MaterialPass));
    for (int i = 0; i < technique->passCount; i++)
        DB_LoadPass(&technique->passes[i]);
    DB_StreamLoadString(&technique->name);
}

void DB_LoadTechniqueSetRecord(void *record)
{
    auto *set = static_cast<MaterialTechniqueSet *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&set->name);
    for (MaterialTechnique *&technique : set->techniques)
        DB_LoadTechnique(&technique);
    DB_StreamPopBlock();
}

// --- Materials --------------------------------------------------------------------------------------

void DB_LoadWater(MaterialWater **field)
{
    auto *water =
        static_cast<MaterialWater *>(DB_StreamLoadArrayOrOffset(DB_PointerField(field), 3, 1, sizeof(MaterialWater)));
    if (!water)
        return;
    const int64_t cells = static_cast<int64_t>(water->gridRows) * water->gridColumns;
    if (water->gridRows < 0 || water->gridColumns < 0)
        DB_ZoneCorrupt();
    DB_StreamLoadArray(DB_PointerField(&water->gridPairs), 3, cells, 2 * sizeof(float));
    DB_StreamLoadArray(DB_PointerField(&water->gridValues), 3, cells, sizeof(float));
    DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &water->image);
}

// A texture table shared with an earlier material holds that material's
// images and water records, which the mark walk follows.
void DB_CheckSharedTextures(const Material *material)
{
    for (int i = 0; i < material->textureCount; i++)
    {
        const MaterialTextureDef &texture = material->textureTable[i];
        if (texture.textureKind != MATERIAL_TEXTURE_WATER)
        {
            DB_StreamCheckSharedAssets(ASSET_TYPE_IMAGE, reinterpret_cast<void *const *>(&texture.image), 1);
            continue;
        }
        if (!texture.water)
            continue;
        if (!DB_StreamHoldsAddress(texture.water, sizeof(MaterialWater)))
            DB_ZoneCorrupt();
        DB_StreamCheckSharedAssets(ASSET_TYPE_IMAGE, reinterpret_cast<void *const *>(&texture.water->image), 1);
    }
}

void DB_LoadMaterialRecord(void *record)
{
    auto *material = static_cast<Material *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&material->info.name);
    DB_StreamLoadAsset(ASSET_TYPE_TECHSET, &material->techniqueSet);
    const uint32_t storedTextures = DB_StoredPointer(&material->textureTable);
    auto *textures = static_cast<MaterialTextureDef *>(DB_StreamLoadArrayOrOffset(
        DB_PointerField(&material->textureTable), 3, material->textureCount, sizeof(MaterialTextureDef)));
    for (int i = 0; textures && i < material->textureCount; i++)
    {
        if (textures[i].textureKind == MATERIAL_TEXTURE_WATER)
            DB_LoadWater(&textures[i].water);
        else
            DB_StreamLoadAsset(ASSET_TYPE_IMAGE, &textures[i].image);
    }
    if (!textures && storedTextures)
        DB_CheckSharedTextures(material);
    DB_StreamLoadArrayOrOffset(DB_PointerField(&material->constantTable), 15, material->constantCount,
                               sizeof(MaterialConstantDef));
    DB_StreamLoadArrayOrOffset(DB_PointerField(&material->stateBitsTable), 3, material->stateBitsCount,
                               sizeof(MaterialStateBits));
    DB_StreamPopBlock();
}
}  // namespace

void DB_ReadImageRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_IMAGE, atStart, field, DB_LoadImageRecord);
}

void DB_ReadTechniqueSetRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_TECHSET, atStart, field, DB_LoadTechniqueSetRecord);
}

void DB_ReadMaterialRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_MATERIAL, atStart, field, DB_LoadMaterialRecord);
}

// --- Mark walks -----------------------------------------------------------------------------------

void DB_MarkMaterialTree(const Material *material)
{
    DB_MarkXAssetInUse(ASSET_TYPE_MATERIAL, material);
    DB_MarkAssetTree(ASSET_TYPE_TECHSET, material->techniqueSet);
    for (int i = 0; material->textureTable && i < material->textureCount; i++)
    {
        const MaterialTextureDef &texture = material->textureTable[i];
        if (texture.textureKind != MATERIAL_TEXTURE_WATER)
            DB_MarkAssetTree(ASSET_TYPE_IMAGE, texture.image);
        else if (texture.water)
            DB_MarkAssetTree(ASSET_TYPE_IMAGE, texture.water->image);
    }
}
