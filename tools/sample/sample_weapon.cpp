// Writes a weapon definition that the engine loaded from a weapon file as a
// zone weapon asset.  The in-memory record is the zone record: its numbers
// are written as they are, each text that is not empty follows the record
// in the order the zone reader loads them, and every reference the server
// leaves null (effects, materials, sounds) stays null.  Weapons of the
// sample have no models, hide tags, note-track sounds, bounce sounds,
// accuracy graphs or flame tables; one that has any is refused.
#include "tools/sample/sample.h"

#include "database/database.h"
#include "database/db_records.h"
#include "tools/writers/zone_writer.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int BLOCK_VIRTUAL = 4;

// The text fields in the order the zone reader loads them.
std::vector<const char *const *> WeaponTexts(const WeaponDef &w)
{
    std::vector<const char *const *> texts = {&w.name, &w.displayName, &w.AIOverlayDescription};
    for (const char *const &anim : w.animNames)
        texts.push_back(&anim);
    for (const char *const *text :
         {&w.modeName, &w.standMountedWeapdef, &w.crouchMountedWeapdef, &w.proneMountedWeapdef, &w.ammoName,
          &w.clipName, &w.sharedAmmoCapName, &w.altWeapon, &w.aiVsAiAccuracyGraph, &w.aiVsPlayerAccuracyGraph,
          &w.useHintString, &w.dropHintString, &w.script, &w.fireRumble, &w.meleeImpactRumble,
          &w.flameTableFirstPerson, &w.flameTableThirdPerson})
        texts.push_back(text);
    return texts;
}

bool HasModel(const WeaponDef &w)
{
    for (const XModel *model : w.gunModel)
        if (model)
            return true;
    for (const XModel *model : w.worldModel)
        if (model)
            return true;
    return w.handModel || w.worldClipModel || w.rocketModel || w.knifeModel || w.worldKnifeModel ||
           w.mountedModel || w.projectileModel;
}

bool HasScriptStrings(const WeaponDef &w)
{
    for (uint16_t tag : w.hideTags)
        if (tag)
            return true;
    for (const auto &half : w.notetrackSoundMap)
        for (uint16_t entry : half)
            if (entry)
                return true;
    return false;
}

// A null pointer field (asset, sound, array) of the stored record.
template <class T>
void ClearPointer(WeaponDef &record, T *WeaponDef::*field)
{
    record.*field = nullptr;
}
}  // namespace

void Sample_AddWeapon(ZoneTestWriter &zone, const WeaponDef &weapon)
{
    const std::string name = weapon.name ? weapon.name : "";
    if (HasModel(weapon) || HasScriptStrings(weapon) || weapon.bounceSound || weapon.accuracyGraphKnots[0] ||
        weapon.accuracyGraphKnots[1] || weapon.originalAccuracyGraphKnots[0] ||
        weapon.originalAccuracyGraphKnots[1] || weapon.firstPersonFlameTable || weapon.thirdPersonFlameTable)
        throw std::runtime_error("weapon " + name +
                                 ": sample weapons have no models, hide tags, note-track or bounce sounds, accuracy "
                                 "graphs or flame tables");

    // What the server leaves null stays null: effects, materials and sounds.
    WeaponDef record;
    std::memcpy(&record, &weapon, sizeof(record));
    for (FxDef *WeaponDef::*fx :
         {&WeaponDef::viewFlashEffect, &WeaponDef::worldFlashEffect, &WeaponDef::viewShellEjectEffect,
          &WeaponDef::worldShellEjectEffect, &WeaponDef::viewLastShotEjectEffect, &WeaponDef::worldLastShotEjectEffect,
          &WeaponDef::projExplosionEffect, &WeaponDef::projDudEffect, &WeaponDef::projTrailEffect,
          &WeaponDef::projIgnitionEffect, &WeaponDef::tagFx_preparationEffect, &WeaponDef::tagFlash_preparationEffect})
        ClearPointer(record, fx);
    for (Material *WeaponDef::*material :
         {&WeaponDef::reticleCenter, &WeaponDef::reticleSide, &WeaponDef::hudIcon, &WeaponDef::ammoCounterIcon,
          &WeaponDef::adsOverlayShader, &WeaponDef::adsOverlayShaderLowRes, &WeaponDef::killIcon,
          &WeaponDef::dpadIcon})
        ClearPointer(record, material);
    for (SoundAliasList **sound = &record.pickupSound; sound <= &record.overheatSoundPlayer; sound++)
        *sound = nullptr;
    for (SoundAliasList *WeaponDef::*sound : {&WeaponDef::projExplosionSound, &WeaponDef::projDudSound,
                                              &WeaponDef::mortarShellSound, &WeaponDef::tankShellSound,
                                              &WeaponDef::projIgnitionSound})
        ClearPointer(record, sound);

    // Texts: a marker for each that follows, null for an empty one.
    std::vector<std::string> follows;
    const std::vector<const char *const *> sourceTexts = WeaponTexts(weapon);
    const std::vector<const char *const *> storedTexts = WeaponTexts(record);
    for (size_t i = 0; i < sourceTexts.size(); i++)
    {
        const char *text = *sourceTexts[i];
        const bool present = text && text[0];
        const uint32_t stored = present ? ZONE_TEST_FOLLOWS : 0;
        std::memcpy(const_cast<const char **>(storedTexts[i]), &stored, sizeof(stored));
        if (present)
            follows.emplace_back(text);
    }

    zone.AddAsset(ASSET_TYPE_WEAPON, ZONE_TEST_FOLLOWS, [record, follows](ZoneImageWriter &w, uint32_t *slotOut) {
        ZoneTest_WriteAssetRoot(
            w, ZONE_TEST_FOLLOWS, &record, sizeof(record),
            [&](ZoneImageWriter &inner) {
                inner.PushBlock(BLOCK_VIRTUAL);
                for (const std::string &text : follows)
                {
                    inner.Align(0);
                    inner.WriteString(text);
                }
                inner.PopBlock();
            },
            slotOut);
    });
}
