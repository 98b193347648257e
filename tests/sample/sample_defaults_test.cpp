// The sample's start-up zones carry the default asset of every asset type
// that has one, so that a map zone holding such assets (materials, models,
// sounds) can be unloaded while they are in use: each takes its type's
// default in place instead of ending the process.
#include "tests/sample/sample_install.h"
#include "universal/com_startup.h"
#include "tools/writers/zone_writer.h"
#include "universal/physicalmemory.h"

namespace
{
class SampleDefaults : public SampleInstallTest
{
protected:
    SampleDefaults() : SampleInstallTest("sampledefaults") {}
};
}  // namespace

TEST_F(SampleDefaults, StartupZonesHoldEveryDefaultAndAMapZoneUnloadsOverThem)
{
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    Test_UseFastFile(true);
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
    bool allThere = true;
    for (const auto &d : defaults)
    {
        SCOPED_TRACE(DB_XAssetTypeName(d.type));
        EXPECT_TRUE(DB_DefaultXAssetExists(d.type));
        EXPECT_FALSE(DB_XAssetUsesDefault(d.type, d.name)) << d.name;
        allThere = allThere && DB_DefaultXAssetExists(d.type);
    }
    // Without them the unload below ends the process.
    ASSERT_TRUE(allThere);

    // A map zone with a material and a model in use, unloaded as a map
    // change unloads it.
    ZoneTestWriter map;
    map.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_NamedMaterial("mp_defaults_stone"));
    map.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_NamedXModel("mp_defaults_crate"));
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "mp_defaults"), map.BuildFile()));
    const XZoneInfo load = {"mp_defaults", 64, 64};
    const XZoneInfo unload = {nullptr, 0, 64};
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] { DB_LoadZoneList(&load, 1, 0); });
        ASSERT_FALSE(error.raised) << error.message;
        ASSERT_NE(DB_LookupXAssetHeader(ASSET_TYPE_MATERIAL, "mp_defaults_stone", false).data, nullptr);
        ASSERT_NE(DB_LookupXAssetHeader(ASSET_TYPE_XMODEL, "mp_defaults_crate", false).data, nullptr);
        error = Test_CaptureError([&] { DB_LoadZoneList(&unload, 1, 0); });
    }
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_FALSE(DB_IsZoneNameLoaded("mp_defaults"));
    EXPECT_TRUE(DB_IsZoneNameLoaded("code_post_gfx_mp"));
}
