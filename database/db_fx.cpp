// Zone readers and mark walks of effect definitions and impact-effect
// tables.  Effects do not run on the server; they are loaded so that
// weapons, destructibles and dynamic entities can name them.
#include "database/db_local.h"

namespace
{
// One visual in place, by the element's type.
void DB_LoadFxVisual(uint8_t elemType, FxElemVisual *visual)
{
    switch (elemType)
    {
    case FX_ELEM_TYPE_MODEL:
        DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &visual->model);
        break;
    case FX_ELEM_TYPE_OMNI_LIGHT:
    case FX_ELEM_TYPE_SPOT_LIGHT:
        break;  // nothing is stored
    case FX_ELEM_TYPE_SOUND:
        DB_StreamLoadString(&visual->soundName);
        break;
    case FX_ELEM_TYPE_RUNNER:
        DB_StreamLoadFxName(&visual->effectDef);
        break;
    default:
        // Decals use an array of pairs; types past the runner do not exist.
        if (elemType == FX_ELEM_TYPE_DECAL || elemType > FX_ELEM_TYPE_RUNNER)
            DB_ZoneCorrupt();
        DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &visual->material);
        break;
    }
}

void DB_LoadFxVisuals(FxElemDef *elem)
{
    if (elem->elemType == FX_ELEM_TYPE_DECAL)
    {
        auto *pairs = static_cast<FxElemMarkVisuals *>(DB_StreamLoadArray(
            DB_PointerField(&elem->visuals.markArray), 3, elem->visualCount, sizeof(FxElemMarkVisuals)));
        for (int i = 0; pairs && i < elem->visualCount; i++)
        {
            DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &pairs[i].materials[0]);
            DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &pairs[i].materials[1]);
        }
        return;
    }
    if (elem->elemType == FX_ELEM_TYPE_OMNI_LIGHT || elem->elemType == FX_ELEM_TYPE_SPOT_LIGHT)
        return;
    if (elem->visualCount < 2)
    {
        DB_LoadFxVisual(elem->elemType, &elem->visuals.instance);
        return;
    }
    auto *visuals = static_cast<FxElemVisual *>(
        DB_StreamLoadArray(DB_PointerField(&elem->visuals.array), 3, elem->visualCount, sizeof(FxElemVisual)));
    for (int i = 0; visuals && i < elem->visualCount; i++)
        DB_LoadFxVisual(elem->elemType, &visuals[i]);
}

void DB_LoadFxElem(FxElemDef *elem)
{
    DB_StreamLoadArray(DB_PointerField(&elem->velSamples), 3, static_cast<int64_t>(elem->velIntervalCount) + 1,
                       sizeof(FxElemVelStateSample));
    DB_StreamLoadArray(DB_PointerField(&elem->visSamples), 3, static_cast<int64_t>(elem->visStateIntervalCount) + 1,
                       sizeof(FxElemVisStateSample));
    DB_LoadFxVisuals(elem);
    DB_StreamLoadFxName(&elem->effectOnImpact);
    DB_StreamLoadFxName(&elem->effectOnDeath);
    DB_StreamLoadFxName(&elem->effectEmitted);
    if (auto *trail =
            static_cast<FxTrailDef *>(DB_StreamLoadArray(DB_PointerField(&elem->trailDef), 3, 1, sizeof(FxTrailDef))))
    {
        DB_StreamLoadArray(DB_PointerField(&trail->verts), 3, trail->vertCount, sizeof(FxTrailVertex));
        DB_StreamLoadArray(DB_PointerField(&trail->inds), 1, trail->indCount, sizeof(uint16_t));
    }
}

int64_t DB_FxElemCount(const FxDef *fx)
{
    return static_cast<int64_t>(fx->loopingElemCount) + fx->oneShotElemCount + fx->emittedElemCount;
}

void DB_LoadFxRecord(void *record)
{
    auto *fx = static_cast<FxDef *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&fx->name);
    if (fx->loopingElemCount < 0 || fx->oneShotElemCount < 0 || fx->emittedElemCount < 0)
        DB_ZoneCorrupt();
    const int64_t count = DB_FxElemCount(fx);
    auto *elems =
        static_cast<FxElemDef *>(DB_StreamLoadArray(DB_PointerField(&fx->elemDefs), 3, count, sizeof(FxElemDef)));
    for (int64_t i = 0; elems && i < count; i++)
        DB_LoadFxElem(&elems[i]);
    DB_StreamPopBlock();
}

void DB_LoadImpactFxRecord(void *record)
{
    auto *table = static_cast<FxImpactTable *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&table->name);
    auto *entries = static_cast<FxImpactEntry *>(
        DB_StreamLoadArray(DB_PointerField(&table->table), 3, FX_IMPACT_TYPE_COUNT, sizeof(FxImpactEntry)));
    for (int i = 0; entries && i < FX_IMPACT_TYPE_COUNT; i++)
    {
        for (FxDef *&fx : entries[i].surfaceEffects)
            DB_StreamLoadAsset(ASSET_TYPE_FX, &fx);
        for (FxDef *&fx : entries[i].extraEffects)
            DB_StreamLoadAsset(ASSET_TYPE_FX, &fx);
    }
    DB_StreamPopBlock();
}

void DB_MarkFxVisual(uint8_t elemType, const FxElemVisual &visual)
{
    // Runner effects are named, not referenced: they are not followed.
    if (elemType == FX_ELEM_TYPE_MODEL)
        DB_MarkAssetTree(ASSET_TYPE_XMODEL, visual.model);
    else if (elemType <= FX_ELEM_TYPE_CLOUD)
        DB_MarkAssetTree(ASSET_TYPE_MATERIAL, visual.material);
}
}  // namespace

void DB_ReadFxRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_FX, atStart, field, DB_LoadFxRecord);
}

void DB_ReadImpactFxRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_IMPACTFX, atStart, field, DB_LoadImpactFxRecord);
}

// --- Mark walks ---------------------------------------------------------------------------------

void DB_MarkFxTree(const FxDef *fx)
{
    DB_MarkXAssetInUse(ASSET_TYPE_FX, fx);
    const int64_t count = DB_FxElemCount(fx);
    for (int64_t i = 0; fx->elemDefs && i < count; i++)
    {
        const FxElemDef &elem = fx->elemDefs[i];
        // Lights store nothing, sounds and runners only names.
        if (elem.elemType > FX_ELEM_TYPE_MODEL && elem.elemType != FX_ELEM_TYPE_DECAL)
            continue;
        if (elem.elemType == FX_ELEM_TYPE_DECAL)
        {
            for (int v = 0; elem.visuals.markArray && v < elem.visualCount; v++)
            {
                DB_MarkAssetTree(ASSET_TYPE_MATERIAL, elem.visuals.markArray[v].materials[0]);
                DB_MarkAssetTree(ASSET_TYPE_MATERIAL, elem.visuals.markArray[v].materials[1]);
            }
        }
        else if (elem.visualCount < 2)
        {
            DB_MarkFxVisual(elem.elemType, elem.visuals.instance);
        }
        else
        {
            for (int v = 0; elem.visuals.array && v < elem.visualCount; v++)
                DB_MarkFxVisual(elem.elemType, elem.visuals.array[v]);
        }
    }
}

void DB_MarkImpactFxTree(const FxImpactTable *table)
{
    DB_MarkXAssetInUse(ASSET_TYPE_IMPACTFX, table);
    for (int i = 0; table->table && i < FX_IMPACT_TYPE_COUNT; i++)
    {
        for (const FxDef *fx : table->table[i].surfaceEffects)
            DB_MarkAssetTree(ASSET_TYPE_FX, fx);
        for (const FxDef *fx : table->table[i].extraEffects)
            DB_MarkAssetTree(ASSET_TYPE_FX, fx);
    }
}
