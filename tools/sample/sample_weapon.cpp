// Writes a weapon definition that the engine loaded from a weapon file as a
// zone weapon asset.  The in-memory record is the zone record: its numbers
// are written as they are, each text that is not empty follows the record
// in the order the zone reader loads them, and every reference the server
// leaves null (effects, materials, sounds) stays null.  A model field refers
// to a model asset written earlier into the zone.  Weapons of the sample
// have no hide tags, note-track sounds, bounce sounds, accuracy graphs or
// flame tables; one that has any is refused.
#include "tools/sample/sample.h"

#include "animation/animation.h"
#include "database/database.h"
#include "database/db_records.h"
#include "tools/writers/anim_file_writer.h"
#include "tools/writers/zone_writer.h"

#include <cstddef>
#include <cstring>
#include <map>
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
          &w.useHintString, &w.dropHintString, &w.script, &w.fireRumble, &w.meleeImpactRumble, &w.flameTableFirstPerson,
          &w.flameTableThirdPerson})
        texts.push_back(text);
    return texts;
}

// The model fields of the record.
std::vector<const XModel *const *> ModelFields(const WeaponDef &w)
{
    std::vector<const XModel *const *> fields;
    for (const XModel *const &model : w.gunModel)
        fields.push_back(&model);
    fields.push_back(&w.handModel);
    for (const XModel *const &model : w.worldModel)
        fields.push_back(&model);
    for (const XModel *const *model :
         {&w.worldClipModel, &w.rocketModel, &w.knifeModel, &w.worldKnifeModel, &w.mountedModel, &w.projectileModel})
        fields.push_back(model);
    return fields;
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

void Sample_AddWeapon(ZoneTestWriter &zone, const WeaponDef &weapon, const std::map<std::string, ZoneTestAsset> &models)
{
    const std::string name = weapon.name ? weapon.name : "";
    if (HasScriptStrings(weapon) || weapon.bounceSound || weapon.accuracyGraphKnots[0] ||
        weapon.accuracyGraphKnots[1] || weapon.originalAccuracyGraphKnots[0] || weapon.originalAccuracyGraphKnots[1] ||
        weapon.firstPersonFlameTable || weapon.thirdPersonFlameTable)
        throw std::runtime_error("weapon " + name +
                                 ": sample weapons have no hide tags, note-track or bounce sounds, accuracy "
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
          &WeaponDef::adsOverlayShader, &WeaponDef::adsOverlayShaderLowRes, &WeaponDef::killIcon, &WeaponDef::dpadIcon})
        ClearPointer(record, material);
    for (SoundAliasList **sound = &record.pickupSound; sound <= &record.overheatSoundPlayer; sound++)
        *sound = nullptr;
    for (SoundAliasList *WeaponDef::*sound :
         {&WeaponDef::projExplosionSound, &WeaponDef::projDudSound, &WeaponDef::mortarShellSound,
          &WeaponDef::tankShellSound, &WeaponDef::projIgnitionSound})
        ClearPointer(record, sound);

    // Models: the stored form of the earlier asset, filled in as the zone is
    // written.
    std::vector<std::pair<size_t, ZoneTestAsset>> modelRefs;
    const auto *base = reinterpret_cast<const uint8_t *>(&weapon);
    for (const XModel *const *field : ModelFields(weapon))
    {
        if (!*field)
            continue;
        // A model without its files loads as the engine's default one.
        if (XModel_IsDefault(*field))
            throw std::runtime_error("weapon " + name + ": a model it names has no model file");
        const std::string model = (*field)->name ? (*field)->name : "";
        const auto found = models.find(model);
        if (found == models.end())
            throw std::runtime_error("weapon " + name + ": the model " + model + " is not in the zone");
        modelRefs.emplace_back(reinterpret_cast<const uint8_t *>(field) - base, found->second.Ref());
    }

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

    zone.AddAsset(ASSET_TYPE_WEAPON, ZONE_TEST_FOLLOWS,
                  [record, follows, modelRefs](ZoneImageWriter &w, uint32_t *slotOut) {
                      WeaponDef stored = record;
                      for (const auto &[offset, model] : modelRefs)
                      {
                          const uint32_t value = model.Stored();
                          std::memcpy(reinterpret_cast<uint8_t *>(&stored) + offset, &value, sizeof(value));
                      }
                      ZoneTest_WriteAssetRoot(
                          w, ZONE_TEST_FOLLOWS, &stored, sizeof(stored),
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

TestXModel Sample_WeaponModel()
{
    TestXModel model;
    model.name = SAMPLE_WEAPON_MODEL;
    model.radius = 16.0f;
    model.bones = {{"tag_origin", -1, {0, 0, 0}, 0, {-16, -2, -2}, {16, 2, 2}}};
    return model;
}
