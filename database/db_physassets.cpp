// Zone readers and mark walks of the physics assets: presets, constraint
// sets and destructible definitions.
#include "database/db_local.h"

// The set reader below calls this for one slot at a time. The calls follow the order of the fields
// in the record, and strings and the material are taken from the zone as they are met. Swapping
// two loading calls would therefore hand one field the data of another.
void DB_LoadPhysConstraint(PhysConstraint *constraint)
{
    DB_StreamRemapScriptString(&constraint->label);
    DB_StreamRemapScriptString(&constraint->attach1Name);
    DB_StreamLoadString(&constraint->bone1_name);
    DB_StreamRemapScriptString(&constraint->attach2Name);
    DB_StreamLoadString(&constraint->bone2_name);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &constraint->material);
}

// Counterpart of the loader: the script strings and the material are marked. The two bone names
// are plain text loaded with the record, so they have no entry of their own to mark. A slot
// without a material is harmless, since DB_MarkAssetTree returns at once on null.
void DB_MarkPhysConstraint(const PhysConstraint &constraint)
{
    DB_MarkScriptStringInUse(&constraint.label);
    DB_MarkScriptStringInUse(&constraint.attach1Name);
    DB_MarkScriptStringInUse(&constraint.attach2Name);
    DB_MarkAssetTree(ASSET_TYPE_MATERIAL, constraint.material);
}

namespace
{
// A preset refers to nothing but its two texts. It therefore has no mark walk here, and
// DB_MarkAssetTree handles it in its default case, which marks the entry alone.
void DB_LoadPhysPresetRecord(void *record)
{
    auto *preset = static_cast<PhysPreset *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&preset->name);
    DB_StreamLoadString(&preset->sndAliasPrefix);
    DB_StreamPopBlock();
}

// All slots are stored, whatever the set's count says.
void DB_LoadPhysConstraintsRecord(void *record)
{
    auto *set = static_cast<PhysConstraints *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&set->name);
    // Stopping at `count` would leave the texts and materials of the later slots unread, and the
    // next record would start reading in the middle of them.
    for (PhysConstraint &constraint : set->constraints)
        DB_LoadPhysConstraint(&constraint);
    DB_StreamPopBlock();
}

// The break sound is loaded as a sound reference, while `loopSound` is only a text. This is why
// the mark walk follows the first and passes over the second.
void DB_LoadDestructibleStage(DestructibleStage *stage)
{
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &stage->model);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &stage->breakEffect);
    DB_StreamLoadSound(&stage->breakSound);
    DB_StreamLoadString(&stage->breakNotify);
    DB_StreamLoadString(&stage->loopSound);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &stage->spawnModel1);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &stage->spawnModel2);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &stage->spawnModel3);
}

void DB_LoadDestructibleDefRecord(void *record)
{
    auto *def = static_cast<DestructibleDef *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&def->name);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &def->pristineModel);
    // The 3 is an alignment mask, so the array starts on a 4-byte boundary. Three pieces take 3 *
    // 248 = 744 bytes, read as one block before the data that the pieces refer to.
    auto *pieces = static_cast<DestructiblePiece *>(
        DB_StreamLoadArray(DB_PointerField(&def->pieces), 3, def->numPieces, sizeof(DestructiblePiece)));
    for (int32_t i = 0; pieces && i < def->numPieces; i++)
    {
        DestructiblePiece &piece = pieces[i];
        // What the five stages refer to comes first, then the piece's own references, and only
        // then the next piece.
        for (DestructibleStage &stage : piece.stages)
            DB_LoadDestructibleStage(&stage);
        DB_StreamLoadString(&piece.attachBone);
        DB_StreamRemapScriptString(&piece.attachBoneName);
        DB_StreamLoadAsset(ASSET_TYPE_PHYSCONSTRAINTS, &piece.physConstraint);
        DB_StreamLoadSound(&piece.damageSound);
        DB_StreamLoadAsset(ASSET_TYPE_FX, &piece.burnEffect);
        DB_StreamLoadSound(&piece.burnSound);
        DB_StreamRemapScriptString(&piece.pieceLabel);
    }
    DB_StreamPopBlock();
}
}  // namespace

// The three root readers differ only in the asset type and in the record loader they pass on. The
// type and the loader must match, because the loader casts the untyped record to its own struct.
void DB_ReadPhysPresetRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_PHYSPRESET, atStart, field, DB_LoadPhysPresetRecord);
}

void DB_ReadPhysConstraintsRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_PHYSCONSTRAINTS, atStart, field, DB_LoadPhysConstraintsRecord);
}

void DB_ReadDestructibleDefRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_DESTRUCTIBLEDEF, atStart, field, DB_LoadDestructibleDefRecord);
}

// --- Mark walks ---------------------------------------------------------------------------------

void DB_MarkPhysConstraintsTree(const PhysConstraints *set)
{
    DB_MarkXAssetInUse(ASSET_TYPE_PHYSCONSTRAINTS, set);
    // Walks the full 16 slots, as the loader does, so whatever the loader filled in is also
    // marked.
    for (const PhysConstraint &constraint : set->constraints)
        DB_MarkPhysConstraint(constraint);
}

// Marks the definition's own entry, then goes on through its models, effects, sounds and
// constraint sets, each of which marks what it refers to in turn. A reference added to the loader
// needs a matching line here, or its target could be released while this definition is in use.
void DB_MarkDestructibleDefTree(const DestructibleDef *def)
{
    DB_MarkXAssetInUse(ASSET_TYPE_DESTRUCTIBLEDEF, def);
    DB_MarkAssetTree(ASSET_TYPE_XMODEL, def->pristineModel);
    // The pointer is tested as well as the count, so a definition without a piece array ends after
    // its pristine model.
    for (int32_t i = 0; def->pieces && i < def->numPieces; i++)
    {
        const DestructiblePiece &piece = def->pieces[i];
        for (const DestructibleStage &stage : piece.stages)
        {
            DB_MarkAssetTree(ASSET_TYPE_XMODEL, stage.model);
            DB_MarkAssetTree(ASSET_TYPE_FX, stage.breakEffect);
            // Sounds go straight to DB_MarkSoundTree, which checks for itself that the pointer is
            // a record of the sound pool and then marks the loaded sounds behind the aliases.
            DB_MarkSoundTree(stage.breakSound);
            DB_MarkAssetTree(ASSET_TYPE_XMODEL, stage.spawnModel1);
            DB_MarkAssetTree(ASSET_TYPE_XMODEL, stage.spawnModel2);
            DB_MarkAssetTree(ASSET_TYPE_XMODEL, stage.spawnModel3);
        }
        DB_MarkScriptStringInUse(&piece.attachBoneName);
        DB_MarkAssetTree(ASSET_TYPE_PHYSCONSTRAINTS, piece.physConstraint);
        DB_MarkSoundTree(piece.damageSound);
        DB_MarkAssetTree(ASSET_TYPE_FX, piece.burnEffect);
        DB_MarkSoundTree(piece.burnSound);
        DB_MarkScriptStringInUse(&piece.pieceLabel);
    }
}
