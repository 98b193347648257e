// Zone reader and mark walk of weapon definitions and their flame tables.
#include "database/db_local.h"

#include <initializer_list>

namespace
{
// The single sound fields, pickupSound to overheatSoundPlayer, lie one
// after the other.
constexpr int WEAPON_SOUND_FIELD_COUNT = 59;

// Gives the address of the first sound field, so that the whole run can be indexed as sounds[0] to
// sounds[58] in stored order.
SoundAliasList **DB_WeaponSoundFields(WeaponDef *weapon) { return &weapon->pickupSound; }

// The same run for DB_MarkWeaponTree, which has only a const weapon.
const SoundAliasList *const *DB_WeaponSoundFields(const WeaponDef *weapon) { return &weapon->pickupSound; }

// From the first to the last of 59 fields there are 58 steps, or 232 bytes with 4-byte pointers. A
// sound field added to the run needs a higher count. Only the distance is compared, so whatever
// lies between the two ends must be sound list pointers.
static_assert(offsetof(WeaponDef, overheatSoundPlayer) - offsetof(WeaponDef, pickupSound) ==
              (WEAPON_SOUND_FIELD_COUNT - 1) * sizeof(SoundAliasList *));

// As with the weapon sounds, the first field stands for a run: fire to streamFlame2 for the
// materials and, below, flameOffLoopSound to flameCooldownSound for the sounds.
Material **DB_FlameTableMaterials(FlameTable *table) { return &table->fire; }
SoundAliasList **DB_FlameTableSounds(FlameTable *table) { return &table->flameOffLoopSound; }

constexpr int FLAME_TABLE_MATERIAL_COUNT = 8;
constexpr int FLAME_TABLE_SOUND_COUNT = 4;

// Eight materials are seven steps apart, 28 bytes with 4-byte pointers.
static_assert(offsetof(FlameTable, streamFlame2) - offsetof(FlameTable, fire) ==
              (FLAME_TABLE_MATERIAL_COUNT - 1) * sizeof(Material *));
// Four sounds are three steps apart, 12 bytes with 4-byte pointers.
static_assert(offsetof(FlameTable, flameCooldownSound) - offsetof(FlameTable, flameOffLoopSound) ==
              (FLAME_TABLE_SOUND_COUNT - 1) * sizeof(SoundAliasList *));

// Loads a weapon's flame table, either stored here or shared by offset. A table stored here has
// its name, eight materials and four sounds read behind it, in that order.
void DB_LoadFlameTable(FlameTable **field)
{
    // A null result has two meanings: the weapon has no table, or the field now points to one that
    // was stored before. The field itself tells them apart afterwards.
    auto *table =
        static_cast<FlameTable *>(DB_StreamLoadArrayOrOffset(DB_PointerField(field), 3, 1, sizeof(FlameTable)));
    if (!table)
    {
        // Shared with an earlier weapon: its references are walked later.
        if (*field)
        {
            // The shared table's own references are not loaded again, as their bytes are not
            // repeated in the stream. They are only checked for the expected asset type, materials
            // here and sounds below.
            DB_StreamCheckSharedAssets(ASSET_TYPE_MATERIAL,
                                       reinterpret_cast<void *const *>(DB_FlameTableMaterials(*field)),
                                       FLAME_TABLE_MATERIAL_COUNT);
            DB_StreamCheckSharedAssets(ASSET_TYPE_SOUND, reinterpret_cast<void *const *>(DB_FlameTableSounds(*field)),
                                       FLAME_TABLE_SOUND_COUNT);
        }
        return;
    }
    DB_StreamLoadString(&table->name);
    Material **materials = DB_FlameTableMaterials(table);
    for (int i = 0; i < FLAME_TABLE_MATERIAL_COUNT; i++)
        DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &materials[i]);
    SoundAliasList **sounds = DB_FlameTableSounds(table);
    for (int i = 0; i < FLAME_TABLE_SOUND_COUNT; i++)
        DB_StreamLoadSound(&sounds[i]);
}

// The weapon holds a pointer to an array of WEAPON_BOUNCE_SOUND_COUNT sound pointers, hence the
// three levels. Like a flame table, the array may be stored here, shared or absent.
void DB_LoadBounceSounds(SoundAliasList ***field)
{
    auto *sounds = static_cast<SoundAliasList **>(
        DB_StreamLoadArrayOrOffset(DB_PointerField(field), 3, WEAPON_BOUNCE_SOUND_COUNT, sizeof(SoundAliasList *)));
    if (sounds)
    {
        // The array of pointers is read whole before the first sound is loaded.
        for (int i = 0; i < WEAPON_BOUNCE_SOUND_COUNT; i++)
            DB_StreamLoadSound(&sounds[i]);
    }
    else if (*field)
    {
        // Reached only for a shared array: its entries are checked as sounds, not loaded a second
        // time.
        DB_StreamCheckSharedAssets(ASSET_TYPE_SOUND, reinterpret_cast<void *const *>(*field),
                                   WEAPON_BOUNCE_SOUND_COUNT);
    }
}

void DB_LoadAccuracyGraph(WeaponDef *weapon, int graph)
{
    // One count serves both arrays of a graph, the current knots and the original ones. A knot is
    // two floats, so 5 knots take 40 bytes in each array.
    const int32_t knots = weapon->accuracyGraphKnotCount[graph];
    // Either array may be an offset to knots stored before. Knots hold no references, so the
    // result can be ignored.
    DB_StreamLoadArrayOrOffset(DB_PointerField(&weapon->accuracyGraphKnots[graph]), 3, knots, 2 * sizeof(float));
    DB_StreamLoadArrayOrOffset(DB_PointerField(&weapon->originalAccuracyGraphKnots[graph]), 3, knots,
                               2 * sizeof(float));
}

// Reads what a weapon record points to. The calls follow the stored order and not a grouping by
// kind, which is why strings, models, effects and sounds alternate. A call that is moved, added or
// left out shifts the stream for the rest of the weapon and what comes after it.
void DB_LoadWeaponRecord(void *record)
{
    auto *weapon = static_cast<WeaponDef *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&weapon->name);
    DB_StreamLoadString(&weapon->displayName);
    DB_StreamLoadString(&weapon->AIOverlayDescription);
    // The loop variable is a reference to the pointer slot, because the load has to fill in the
    // slot itself. The other loops over fields below do the same.
    for (XModel *&model : weapon->gunModel)
        DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &model);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &weapon->handModel);
    for (const char *&anim : weapon->animNames)
        DB_StreamLoadString(&anim);
    DB_StreamLoadString(&weapon->modeName);
    // Tags are 16-bit script string numbers, rewritten in place. DB_MarkWeaponTree later marks the
    // rewritten values.
    for (uint16_t &tag : weapon->hideTags)
        DB_StreamRemapScriptString(&tag);
    // Both halves of the map hold script strings, so each entry is remapped, the first half before
    // the second.
    for (auto &half : weapon->notetrackSoundMap)
    {
        for (uint16_t &entry : half)
            DB_StreamRemapScriptString(&entry);
    }
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->viewFlashEffect);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->worldFlashEffect);
    // The run is loaded by index instead of by name; the assert on its length keeps the loop from
    // reaching past overheatSoundPlayer.
    SoundAliasList **sounds = DB_WeaponSoundFields(weapon);
    for (int i = 0; i < WEAPON_SOUND_FIELD_COUNT; i++)
        DB_StreamLoadSound(&sounds[i]);
    // The bounce sounds are a separate array behind a pointer, so they are not part of the run
    // above.
    DB_LoadBounceSounds(&weapon->bounceSound);
    DB_StreamLoadString(&weapon->standMountedWeapdef);
    DB_StreamLoadString(&weapon->crouchMountedWeapdef);
    DB_StreamLoadString(&weapon->proneMountedWeapdef);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->viewShellEjectEffect);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->worldShellEjectEffect);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->viewLastShotEjectEffect);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->worldLastShotEjectEffect);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->reticleCenter);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->reticleSide);
    for (XModel *&model : weapon->worldModel)
        DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &model);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &weapon->worldClipModel);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &weapon->rocketModel);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &weapon->knifeModel);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &weapon->worldKnifeModel);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &weapon->mountedModel);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->hudIcon);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->ammoCounterIcon);
    DB_StreamLoadString(&weapon->ammoName);
    DB_StreamLoadString(&weapon->clipName);
    DB_StreamLoadString(&weapon->sharedAmmoCapName);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->adsOverlayShader);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->adsOverlayShaderLowRes);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->killIcon);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &weapon->dpadIcon);
    // The alternate weapon is kept as a name, not as an asset reference, so loading this weapon
    // does not load the other one. The mounted weapon names above are handled alike.
    DB_StreamLoadString(&weapon->altWeapon);
    DB_StreamLoadAsset(ASSET_TYPE_XMODEL, &weapon->projectileModel);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->projExplosionEffect);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->projDudEffect);
    DB_StreamLoadSound(&weapon->projExplosionSound);
    DB_StreamLoadSound(&weapon->projDudSound);
    DB_StreamLoadSound(&weapon->mortarShellSound);
    DB_StreamLoadSound(&weapon->tankShellSound);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->projTrailEffect);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->projIgnitionEffect);
    DB_StreamLoadSound(&weapon->projIgnitionSound);
    // Graph by graph: its name, then its two knot arrays.
    DB_StreamLoadString(&weapon->aiVsAiAccuracyGraph);
    // Index 0 belongs to the graph of AI against AI and index 1 to that of AI against players.
    DB_LoadAccuracyGraph(weapon, 0);
    DB_StreamLoadString(&weapon->aiVsPlayerAccuracyGraph);
    DB_LoadAccuracyGraph(weapon, 1);
    DB_StreamLoadString(&weapon->useHintString);
    DB_StreamLoadString(&weapon->dropHintString);
    DB_StreamLoadString(&weapon->script);
    DB_StreamLoadString(&weapon->fireRumble);
    DB_StreamLoadString(&weapon->meleeImpactRumble);
    // These two are only the names; the tables themselves follow in the next two calls.
    DB_StreamLoadString(&weapon->flameTableFirstPerson);
    DB_StreamLoadString(&weapon->flameTableThirdPerson);
    DB_LoadFlameTable(&weapon->firstPersonFlameTable);
    // The third person table can share the one just loaded for first person, since the loader
    // accepts an offset.
    DB_LoadFlameTable(&weapon->thirdPersonFlameTable);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->tagFx_preparationEffect);
    DB_StreamLoadAsset(ASSET_TYPE_FX, &weapon->tagFlash_preparationEffect);
    DB_StreamPopBlock();
}

void DB_MarkFlameTable(const FlameTable *table)
{
    // A weapon may have no flame table, and DB_MarkWeaponTree passes both fields without testing
    // them.
    if (!table)
        return;
    // Walks the adjacent fields by address, with the last one included. The asserts on the
    // distances near the top hold for this loop and the next one too.
    for (const Material *const *material = &table->fire; material <= &table->streamFlame2; material++)
        DB_MarkAssetTree(ASSET_TYPE_MATERIAL, *material);
    for (const SoundAliasList *const *sound = &table->flameOffLoopSound; sound <= &table->flameCooldownSound; sound++)
        DB_MarkSoundTree(*sound);
}
}  // namespace

void DB_ReadWeaponRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_WEAPON, atStart, field, DB_LoadWeaponRecord);
}

void DB_MarkWeaponTree(const WeaponDef *weapon)
{
    // Marks the weapon and then visits the same assets and script strings that DB_LoadWeaponRecord
    // took in. A reference added to the loader must be added here as well, or it stays unmarked
    // through this weapon.
    DB_MarkXAssetInUse(ASSET_TYPE_WEAPON, weapon);
    for (const XModel *model : weapon->gunModel)
        DB_MarkAssetTree(ASSET_TYPE_XMODEL, model);
    DB_MarkAssetTree(ASSET_TYPE_XMODEL, weapon->handModel);
    // The loop variable is a reference, so the address passed is that of the weapon's own field
    // and not that of a local copy.
    for (const uint16_t &tag : weapon->hideTags)
        DB_MarkScriptStringInUse(&tag);
    for (const auto &half : weapon->notetrackSoundMap)
    {
        for (const uint16_t &entry : half)
            DB_MarkScriptStringInUse(&entry);
    }
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->viewFlashEffect);
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->worldFlashEffect);
    const SoundAliasList *const *sounds = DB_WeaponSoundFields(weapon);
    for (int i = 0; i < WEAPON_SOUND_FIELD_COUNT; i++)
        DB_MarkSoundTree(sounds[i]);
    // Without bounce sounds the pointer is null, and the test in the condition keeps the loop from
    // running.
    for (int i = 0; weapon->bounceSound && i < WEAPON_BOUNCE_SOUND_COUNT; i++)
        DB_MarkSoundTree(weapon->bounceSound[i]);
    // The fields in this list are not treated as a run, so they are named one by one. The lists
    // below work the same way.
    for (const FxDef *fx : {weapon->viewShellEjectEffect, weapon->worldShellEjectEffect,
                            weapon->viewLastShotEjectEffect, weapon->worldLastShotEjectEffect})
        DB_MarkAssetTree(ASSET_TYPE_FX, fx);
    for (const Material *material : {weapon->reticleCenter, weapon->reticleSide})
        DB_MarkAssetTree(ASSET_TYPE_MATERIAL, material);
    for (const XModel *model : weapon->worldModel)
        DB_MarkAssetTree(ASSET_TYPE_XMODEL, model);
    for (const XModel *model : {weapon->worldClipModel, weapon->rocketModel, weapon->knifeModel,
                                weapon->worldKnifeModel, weapon->mountedModel})
        DB_MarkAssetTree(ASSET_TYPE_XMODEL, model);
    for (const Material *material : {weapon->hudIcon, weapon->ammoCounterIcon, weapon->adsOverlayShader,
                                     weapon->adsOverlayShaderLowRes, weapon->killIcon, weapon->dpadIcon})
        DB_MarkAssetTree(ASSET_TYPE_MATERIAL, material);
    DB_MarkAssetTree(ASSET_TYPE_XMODEL, weapon->projectileModel);
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->projExplosionEffect);
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->projDudEffect);
    for (const SoundAliasList *sound :
         {weapon->projExplosionSound, weapon->projDudSound, weapon->mortarShellSound, weapon->tankShellSound})
        DB_MarkSoundTree(sound);
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->projTrailEffect);
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->projIgnitionEffect);
    DB_MarkSoundTree(weapon->projIgnitionSound);
    // Two weapons, or the two views of one weapon, may share a table; its assets are then marked
    // once for each use.
    DB_MarkFlameTable(weapon->firstPersonFlameTable);
    DB_MarkFlameTable(weapon->thirdPersonFlameTable);
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->tagFx_preparationEffect);
    DB_MarkAssetTree(ASSET_TYPE_FX, weapon->tagFlash_preparationEffect);
}
