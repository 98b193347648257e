// The sample's start-up zones carry the default asset of every asset type
// that has one, so that a map zone holding such assets (materials, models,
// sounds) can be unloaded while they are in use: each takes its type's
// default in place instead of ending the process.
#include "tests/sample/sample_install.h"
#include "universal/com_startup.h"
#include "tools/writers/zone_writer.h"
#include "universal/physicalmemory.h"
#include "database/db_records.h"
#include "animation/animation.h"
#include "playersim/bg_weapons.h"
#include "universal/com_memory.h"

#include <map>
#include <string>
#include <utility>

namespace
{
// Checks the sample installation through the process's global asset database. The first test loads
// the start-up zones, checks the defaults and then loads and unloads a small map zone over them.
// The second reads every weapon of its table twice, by way of zones and by way of loose files, and
// holds both readings against the same expected numbers. Each test first sets the install
// directory, physical memory and the fast-file switch, because the zone load that follows depends
// on them. Loads run inside an error capture, so a failed load becomes a test failure with its
// message.
class SampleDefaults : public SampleInstallTest
{
protected:
    SampleDefaults() : SampleInstallTest("sampledefaults") {}
};
}  // namespace

// The steps build on each other: the defaults are checked while only the start-up zones are
// loaded, and the map zone comes and goes afterwards. A failed ASSERT returns at once, so the
// unload is not reached unless what it relies on is there.
TEST_F(SampleDefaults, StartupZonesHoldEveryDefaultAndAMapZoneUnloadsOverThem)
{
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    Test_UseFastFile(true);
    // Declared outside the block so that it outlives the print capture: the output is quiet while
    // the zones load, and the error is judged once the capture has ended.
    CapturedError error;
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] { Com_LoadStartupZones(); });
    }
    ASSERT_FALSE(error.raised) << error.message;

    // Every type with a default asset, by its default name.
    const struct
    {
        XAssetType type;
        const char *name;
    } defaults[] = {
        {ASSET_TYPE_PHYSPRESET, "default"},
        {ASSET_TYPE_PHYSCONSTRAINTS, "default"},
        {ASSET_TYPE_XANIM, "void"},
        {ASSET_TYPE_XMODEL, "void"},
        {ASSET_TYPE_MATERIAL, "$default"},
        {ASSET_TYPE_TECHSET, "default"},
        {ASSET_TYPE_IMAGE, "$white"},
        {ASSET_TYPE_SOUND, "null"},
        {ASSET_TYPE_LOADED_SOUND, "null.wav"},
        {ASSET_TYPE_LIGHTDEF, "light_dynamic"},
        {ASSET_TYPE_FONT, "fonts/consolefont"},
        {ASSET_TYPE_MENUFILE, "ui/default.menu"},
        {ASSET_TYPE_MENU, "default_menu"},
        {ASSET_TYPE_LOCALIZE_ENTRY, "CGAME_UNKNOWN"},
        {ASSET_TYPE_WEAPON, "defaultweapon_mp"},
        {ASSET_TYPE_FX, "misc/missing_fx"},
        {ASSET_TYPE_IMPACTFX, "default"},
        {ASSET_TYPE_STRINGTABLE, "mp/defaultStringTable.csv"},
    };
    // Collects the result over the whole table. The EXPECTs in the loop let it run on, so one run
    // names every missing default, and the single ASSERT after it then stops the test.
    bool allThere = true;
    for (const auto &d : defaults)
    {
        SCOPED_TRACE(DB_XAssetTypeName(d.type));
        EXPECT_TRUE(DB_DefaultXAssetExists(d.type));
        // A default has to be present under its own name as a real asset. If the name itself were
        // answered by the fallback, the type would have nothing genuine to fall back on.
        EXPECT_FALSE(DB_XAssetUsesDefault(d.type, d.name)) << d.name;
        allThere = allThere && DB_DefaultXAssetExists(d.type);
    }
    // Without them the unload below ends the process.
    ASSERT_TRUE(allThere);

    // A map zone with a material and a model in use, unloaded as a map
    // change unloads it.
    ZoneTestWriter map;
    // Neither name is in the table of defaults, so finding them later shows that this zone was
    // loaded. The zone name in the file path has to be the one in the load record below, or the
    // loader looks for another file.
    map.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_NamedMaterial("mp_defaults_stone"));
    map.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_NamedXModel("mp_defaults_crate"));
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "mp_defaults"), map.BuildFile()));
    const XZoneInfo load = {"mp_defaults", 64, 64};
    // The unload record names no zone. It picks the map zone by the 64 in its last field, which is
    // the number the load record gives in its middle field. If the two differed, mp_defaults would
    // stay loaded and the check at the end would fail.
    const XZoneInfo unload = {nullptr, 0, 64};
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] { DB_LoadZoneList(&load, 1, 0); });
        ASSERT_FALSE(error.raised) << error.message;
        // Both assets must be found before the unload. Without this the unload could succeed
        // merely because there was nothing to replace.
        ASSERT_NE(DB_LookupXAssetHeader(ASSET_TYPE_MATERIAL, "mp_defaults_stone", false).data, nullptr);
        ASSERT_NE(DB_LookupXAssetHeader(ASSET_TYPE_XMODEL, "mp_defaults_crate", false).data, nullptr);
        // The result of the load has been asserted by now, so the variable can be used again for
        // the unload.
        error = Test_CaptureError([&] { DB_LoadZoneList(&unload, 1, 0); });
    }
    EXPECT_FALSE(error.raised) << error.message;
    // The two checks belong together: the map zone is gone while a start-up zone is still loaded,
    // so the unload took out the one and left the other that holds defaults.
    EXPECT_FALSE(DB_IsZoneNameLoaded("mp_defaults"));
    EXPECT_TRUE(DB_IsZoneNameLoaded("code_post_gfx_mp"));
}

// The installation's weapons, read from their weapon files without zones
// and from the weapon assets of common_mp with them, carry the values the
// files give: enumerations by their place in the value lists, times in
// seconds as milliseconds, and the derived values where a file is silent.
TEST_F(SampleDefaults, TheWeaponsLoadWithTheValuesOfTheirFilesWithZonesAndWithout)
{
    // One row is one number of one weapon. The lambdas capture nothing and so convert to plain
    // function pointers, and each widens its member to double, which lets integers, floats and
    // flags share one table.
    struct Expected
    {
        const char *weapon;
        // Only shown when a row fails. The member compared is the one the lambda reads, so a new
        // row needs both to agree.
        const char *field;
        double (*read)(const WeaponDef &);
        // Compared within a few units in the last place of a double. A member stored as float must
        // therefore be given as a widened float: 0.3f widens to about 0.30000001, which is too far
        // from the double 0.3. Values such as 0.5 and 1.5 are exact in both and need no cast.
        double value;
    };
    // Times become whole milliseconds, so 0.25 s is read as 250, and an aiming time becomes a rate
    // per millisecond, 1/250 for the rifle. projectileLifetime is not scaled and stays 15. What a
    // silent file yields depends on the field: a location multiplier or bounce factor is 0, while
    // the knife gets a rate of 1/300 and a range of 999999. Location indices are the part classes
    // of the sample body, 2 for the head and 4 for the upper torso.
    const Expected expected[] = {
        {"rifle_mp", "weaponType bullet", [](const WeaponDef &w) { return double(w.weaponType); }, 0},
        {"rifle_mp", "weaponClass rifle", [](const WeaponDef &w) { return double(w.weaponClass); }, 0},
        {"rifle_mp", "penetrateType medium", [](const WeaponDef &w) { return double(w.penetrateType); }, 2},
        {"rifle_mp", "fireType Single Shot", [](const WeaponDef &w) { return double(w.fireType); }, 1},
        {"rifle_mp", "clipSize", [](const WeaponDef &w) { return double(w.clipSize); }, 10},
        {"rifle_mp", "maxAmmo", [](const WeaponDef &w) { return double(w.maxAmmo); }, 120},
        {"rifle_mp", "damage", [](const WeaponDef &w) { return double(w.damage); }, 50},
        {"rifle_mp", "minDamage", [](const WeaponDef &w) { return double(w.minDamage); }, 35},
        {"rifle_mp", "fireTime 0.25 s", [](const WeaponDef &w) { return double(w.fireTime); }, 250},
        {"rifle_mp", "reloadTime 2.5 s", [](const WeaponDef &w) { return double(w.reloadTime); }, 2500},
        {"rifle_mp", "maxDamageRange", [](const WeaponDef &w) { return double(w.maxDamageRange); }, 1500},
        {"rifle_mp", "adsTransInRate of 0.25 s", [](const WeaponDef &w) { return double(w.adsTransInRate); },
         double(1.0f / 250)},
        {"rifle_mp", "locHead", [](const WeaponDef &w) { return double(w.locationDamageMultipliers[2]); }, 1.5},
        {"rifle_mp", "locTorsoUpper", [](const WeaponDef &w) { return double(w.locationDamageMultipliers[4]); }, 1},
        {"rifle_mp", "locGun (not given)", [](const WeaponDef &w) { return double(w.locationDamageMultipliers[18]); },
         0},
        {"knife_mp", "locNeck (not given)", [](const WeaponDef &w) { return double(w.locationDamageMultipliers[3]); },
         0},
        {"shotgun_mp", "weaponClass spread", [](const WeaponDef &w) { return double(w.weaponClass); }, 3},
        {"shotgun_mp", "shotCount", [](const WeaponDef &w) { return double(w.shotCount); }, 8},
        {"shotgun_mp", "penetrateType small", [](const WeaponDef &w) { return double(w.penetrateType); }, 1},
        {"shotgun_mp", "rechamberTime 0.7 s", [](const WeaponDef &w) { return double(w.rechamberTime); }, 700},
        {"shotgun_mp", "segmentedReload", [](const WeaponDef &w) { return double(w.segmentedReload); }, 1},
        {"shotgun_mp", "minDamageRange", [](const WeaponDef &w) { return double(w.minDamageRange); }, 700},
        {"frag_grenade_mp", "weaponType grenade", [](const WeaponDef &w) { return double(w.weaponType); }, 1},
        {"frag_grenade_mp", "inventoryType offhand", [](const WeaponDef &w) { return double(w.inventoryType); }, 1},
        {"frag_grenade_mp", "offhandClass Frag Grenade", [](const WeaponDef &w) { return double(w.offhandClass); }, 1},
        {"frag_grenade_mp", "fuseTime 3.5 s", [](const WeaponDef &w) { return double(w.fuseTime); }, 3500},
        {"frag_grenade_mp", "explosionRadius", [](const WeaponDef &w) { return double(w.explosionRadius); }, 256},
        {"frag_grenade_mp", "explosionInnerDamage", [](const WeaponDef &w) { return double(w.explosionInnerDamage); },
         200},
        {"frag_grenade_mp", "projExplosionType grenade", [](const WeaponDef &w) { return double(w.projExplosionType); },
         0},
        // Bounce factors on the arena's concrete (5) and wood (21); a surface
        // the file gives none for (brick 2, metal 13) keeps 0.
        {"frag_grenade_mp", "parallelConcreteBounce", [](const WeaponDef &w) { return double(w.parallelBounce[5]); },
         0.5},
        {"frag_grenade_mp", "perpendicularConcreteBounce",
         [](const WeaponDef &w) { return double(w.perpendicularBounce[5]); }, double(0.3f)},
        {"frag_grenade_mp", "parallelWoodBounce", [](const WeaponDef &w) { return double(w.parallelBounce[21]); },
         double(0.4f)},
        {"frag_grenade_mp", "perpendicularWoodBounce",
         [](const WeaponDef &w) { return double(w.perpendicularBounce[21]); }, double(0.2f)},
        {"frag_grenade_mp", "parallelBrickBounce (not given)",
         [](const WeaponDef &w) { return double(w.parallelBounce[2]); }, 0},
        {"frag_grenade_mp", "perpendicularMetalBounce (not given)",
         [](const WeaponDef &w) { return double(w.perpendicularBounce[13]); }, 0},
        {"rocket_mp", "weaponType projectile", [](const WeaponDef &w) { return double(w.weaponType); }, 2},
        {"rocket_mp", "weaponClass rocketlauncher", [](const WeaponDef &w) { return double(w.weaponClass); }, 6},
        {"rocket_mp", "projectileSpeed", [](const WeaponDef &w) { return double(w.projectileSpeed); }, 1100},
        {"rocket_mp", "projImpactExplode", [](const WeaponDef &w) { return double(w.projImpactExplode); }, 1},
        {"rocket_mp", "projExplosionType rocket", [](const WeaponDef &w) { return double(w.projExplosionType); }, 1},
        {"rocket_mp", "projectileLifetime", [](const WeaponDef &w) { return double(w.projectileLifetime); }, 15},
        {"rocket_mp", "explosionOuterDamage", [](const WeaponDef &w) { return double(w.explosionOuterDamage); }, 50},
        {"knife_mp", "weaponClass pistol", [](const WeaponDef &w) { return double(w.weaponClass); }, 4},
        {"knife_mp", "meleeDamage", [](const WeaponDef &w) { return double(w.meleeDamage); }, 135},
        {"knife_mp", "meleeTime 0.4 s", [](const WeaponDef &w) { return double(w.meleeTime); }, 400},
        {"knife_mp", "clipSize", [](const WeaponDef &w) { return double(w.clipSize); }, 0},
        {"knife_mp", "adsTransInRate (none given)", [](const WeaponDef &w) { return double(w.adsTransInRate); },
         double(1.0f / 300)},
        {"knife_mp", "maxDamageRange (none given)", [](const WeaponDef &w) { return double(w.maxDamageRange); },
         999999},
        {"turret_sample_mp", "weaponClass turret", [](const WeaponDef &w) { return double(w.weaponClass); }, 7},
        {"turret_sample_mp", "fireType Full Auto", [](const WeaponDef &w) { return double(w.fireType); }, 0},
        {"turret_sample_mp", "stance stand", [](const WeaponDef &w) { return double(w.stance); }, 0},
        {"turret_sample_mp", "fireTime 0.1 s", [](const WeaponDef &w) { return double(w.fireTime); }, 100},
        {"turret_sample_mp", "damage", [](const WeaponDef &w) { return double(w.damage); }, 10},
        {"turret_sample_mp", "leftArc", [](const WeaponDef &w) { return double(w.leftArc); }, 45},
        {"turret_sample_mp", "rightArc", [](const WeaponDef &w) { return double(w.rightArc); }, 45},
        {"turret_sample_mp", "topArc", [](const WeaponDef &w) { return double(w.topArc); }, 30},
        {"turret_sample_mp", "bottomArc", [](const WeaponDef &w) { return double(w.bottomArc); }, 20},
        {"turret_sample_mp", "locTorsoUpper", [](const WeaponDef &w) { return double(w.locationDamageMultipliers[4]); },
         1},
    };
    // The models: the hand-held weapons show the weapon model in the hand
    // and in the world; the turret has no view model and is its own.
    const struct
    {
        // This table also drives the loading, so a weapon named in the number table has to have a
        // row here.
        const char *weapon;
        const char *displayName;
        // Expected for the clip name too, since each of these weapons uses one name for both.
        const char *ammoName;
        const char *gunModel;  // null: none
        const char *worldModel;
    } texts[] = {
        {"rifle_mp", "Sample Rifle", "rifle", "weapon_sample", "weapon_sample"},
        {"shotgun_mp", "Sample Shotgun", "shotgun", "weapon_sample", "weapon_sample"},
        {"frag_grenade_mp", "Frag Grenade", "frag_grenade", "weapon_sample", "weapon_sample"},
        {"rocket_mp", "Sample Rocket Launcher", "rocket", "weapon_sample", "weapon_sample"},
        {"knife_mp", "Knife", "knife", "weapon_sample", "weapon_sample"},
        {"turret_sample_mp", "Sample Turret", "turret", nullptr, "turret_sample"},
    };

    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    Test_UseFastFile(true);
    // The hunk belongs to the process and may already exist from an earlier test, so it is created
    // only when absent and then emptied of anything left in it.
    if (!com_hunk.base)
        Hunk_CreateMain();
    Hunk_ClearAll();
    CapturedError error;
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] { Com_LoadStartupZones(); });
    }
    ASSERT_FALSE(error.raised) << error.message;

    // The start-up zones are loaded once, before the loop, and only the switch changes between the
    // passes. Each pass must give the same values.
    for (bool zones : {true, false})
    {
        SCOPED_TRACE(zones ? "useFastFile 1" : "useFastFile 0");
        Test_UseFastFile(zones);
        // Made anew for each pass, so the loose-file pass cannot be checked against definitions
        // from the zone pass. The keys are strings, which makes the lookup go by text and not by
        // pointer.
        std::map<std::string, const WeaponDef *> loaded;
        for (const auto &t : texts)
        {
            // Only a weapon that comes from a zone asset can be tested for the fallback this way.
            // It is checked before loading so that a missing asset is reported as such, not as a
            // row of wrong numbers.
            if (zones)
            {
                EXPECT_FALSE(DB_XAssetUsesDefault(ASSET_TYPE_WEAPON, t.weapon)) << t.weapon;
            }
            // Starts null and is set inside the captured call, so a load that raises an error
            // leaves it null. The error is asserted first because its message says more than a
            // null pointer.
            const WeaponDef *weapon = nullptr;
            {
                PrintCapture quiet;
                error = Test_CaptureError([&] { weapon = BG_LoadWeaponDefForMode(t.weapon); });
            }
            ASSERT_FALSE(error.raised) << t.weapon << ": " << error.message;
            ASSERT_NE(weapon, nullptr) << t.weapon;
            EXPECT_STREQ(weapon->name, t.weapon);
            EXPECT_STREQ(weapon->displayName, t.displayName);
            EXPECT_STREQ(weapon->ammoName, t.ammoName);
            EXPECT_STREQ(weapon->clipName, t.ammoName);
            // Runs the same checks on the hand model and the world model. Both pairs must deduce
            // to the same type for the braced list to compile.
            for (const auto &[model, name] :
                 {std::pair{weapon->gunModel[0], t.gunModel}, std::pair{weapon->worldModel[0], t.worldModel}})
            {
                // A null name means the slot has to be empty. The continue keeps the checks below
                // from reading through a null model.
                if (!name)
                {
                    EXPECT_EQ(model, nullptr) << t.weapon;
                    continue;
                }
                ASSERT_NE(model, nullptr) << t.weapon;
                EXPECT_STREQ(model->name, name);
                // The right name alone is not enough, so the model must also not be the default
                // one.
                EXPECT_FALSE(XModel_IsDefault(model)) << t.weapon;
            }
            EXPECT_EQ(weapon->gunModel[1], nullptr);
            loaded[t.weapon] = weapon;
        }
        // Runs after all the weapons are loaded, so a later load that disturbed an earlier
        // definition shows up here. A weapon without an entry makes at() throw, and the test fails
        // instead of skipping the row.
        for (const Expected &e : expected)
            EXPECT_DOUBLE_EQ(e.read(*loaded.at(e.weapon)), e.value) << e.weapon << " " << e.field;
    }
    // Done after the loop, when the maps pointing at the loaded definitions no longer exist.
    Hunk_ClearAll();
}
