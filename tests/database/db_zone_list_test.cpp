// Zone lists: the folders zones come from, the order zones are unloaded in,
// missing zones, the zone limit and the published lists.
#include "tests/database/db_test_support.h"

#include <sstream>

namespace
{
// Each test zone holds one raw file, so FindRawFile on that name tells whether the zone is loaded,
// and the text tells which folder its file was read from.
ZoneTestWriter ZoneWithFile(const std::string &name, const std::string &text)
{
    ZoneTestWriter zone;
    zone.AddRawFile(name, text);
    return zone;
}

// The zone names of the "Unloaded fastfile" lines, in print order.
std::vector<std::string> UnloadedZones(const std::string &printed)
{
    std::vector<std::string> names;
    std::istringstream lines(printed);
    std::string line;
    const std::string prefix = "Unloaded fastfile ";
    while (std::getline(lines, line))
    {
        // Searching back from position 0 can match only at the start of the line, so a line with
        // the prefix further in is not taken.
        if (line.rfind(prefix, 0) == 0)
            names.push_back(line.substr(prefix.size()));
    }
    return names;
}

// The fields are the name, the zone's own flag and a mask of flags to release. The masks are 0
// here, so loading this list releases nothing.
const std::vector<XZoneInfo> START_UP_ZONES = {
    {"code_post_gfx_mp", 4, 0}, {"localized_code_post_gfx_mp", 0, 0},
    {"ui_mp", 16, 0},           {"localized_common_mp", 1, 0},
    {"common_mp", 8, 0},        {"patch_mp", 512, 0},
};
}  // namespace

TEST_F(ZoneTest, MapZonesAreReleasedInTheFixedFlagOrder)
{
    for (const char *name :
         {"code_post_gfx_mp", "localized_code_post_gfx_mp", "ui_mp", "localized_common_mp", "common_mp", "patch_mp",
          "localized_mp_a", "mp_a", "mp_a_load", "localized_mp_b", "mp_b", "mp_b_load"})
        WriteZone(name, ZoneWithFile(std::string(name) + ".cfg", name));
    // Taken before any load, as the baseline for the leak check after the last unload.
    const int freeEntries = DB_FreeAssetEntryCount();

    ASSERT_FALSE(Load(START_UP_ZONES).raised);
    EXPECT_TRUE(DB_LocalizedCodeZoneLoaded());
    // 0x160 is 0x100 + 0x40 + 0x20. None of the start-up flags (4, 0, 16, 1, 8, 512) is in it, so
    // nothing is released yet.
    ASSERT_FALSE(Load({{"mp_a_load", 32, 0x160}}).raised);
    // The capture spans both calls below, so the check on "ui_mp" holds whichever of them releases
    // it.
    PrintCapture capture;
    ASSERT_FALSE(Test_CaptureError([] { DB_LoadLocalizedZone("mp_a"); }).raised);
    ASSERT_FALSE(Test_CaptureError([] {
                     // The mask 0x50 is 0x40 + 0x10, and 0x10 is the flag "ui_mp" was loaded with.
                     XZoneInfo zone = {"mp_a", 16, 0x50};
                     DB_LoadZoneList(&zone, 1, 0);
                 }).raised);
    // The map lists release "ui_mp" (flag 16) as well.
    EXPECT_EQ(UnloadedZones(capture.Text()), std::vector<std::string>{"ui_mp"});
    EXPECT_EQ(FindRawFile("ui_mp.cfg"), nullptr);

    // The next map: its localized list frees both zones of the previous map,
    // the map zone (flag 16) before the localized one (flag 2).
    ASSERT_FALSE(Load({{"localized_mp_b", 2, 0x112}, {"mp_b", 16, 0x50}}).raised);
    // The mask 0x112 covers 16 and 2 but not 32, which is why "mp_a_load" stays. printed_ holds
    // the output of the latest Load only, so these names do not turn up again in the next check.
    EXPECT_EQ(UnloadedZones(printed_), (std::vector<std::string>{"mp_a", "localized_mp_a"}));
    EXPECT_NE(FindRawFile("mp_a_load.cfg"), nullptr);  // only the next load screen replaces it
    ASSERT_FALSE(Load({{"mp_b_load", 32, 0x160}}).raised);
    EXPECT_EQ(UnloadedZones(printed_), (std::vector<std::string>{"mp_a_load"}));

    PrintCapture unload;
    DB_UnloadAllZones();
    // By flag the order is 32, 16, 2, 512, 8, 1, 0, 4, which is not numeric. "ui_mp" is absent
    // because the first map already released it.
    EXPECT_EQ(UnloadedZones(unload.Text()),
              (std::vector<std::string>{"mp_b_load", "mp_b", "localized_mp_b", "patch_mp", "common_mp",
                                        "localized_common_mp", "localized_code_post_gfx_mp", "code_post_gfx_mp"}));
    EXPECT_FALSE(DB_LocalizedCodeZoneLoaded());
    EXPECT_EQ(DB_FreeAssetEntryCount(), freeEntries);
    EXPECT_EQ(DB_FreePoolRecordCount(ASSET_TYPE_RAWFILE), 1024);
    EXPECT_FALSE(DB_IsZoneFlagsLoaded(8));
}

TEST_F(ZoneTest, MissingZones)
{
    // A missing load screen zone only prints a warning, while the missing map zone below drops.
    // The two requests differ in name, flag and mask, so the test does not show which of these
    // decides.
    ASSERT_FALSE(LoadOne("mp_gone_load", 32, 0x160).raised);
    EXPECT_NE(printed_.find("WARNING: Could not find zone '" + ZoneTest_ZonePath(install_, "mp_gone_load") + "'\n"),
              std::string::npos)
        << printed_;
    // The skipped zone must not remain counted as still to be read.
    EXPECT_TRUE(DB_AllZonesRead());

    CapturedError error = LoadOne("mp_gone", 16, 0x50);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "ERROR: Could not find zone '" + ZoneTest_ZonePath(install_, "mp_gone") + "'\n");
}

TEST_F(ZoneTest, MoreThanThirtyTwoZonesAreRefusedBeforeAnyIsOpened)
{
    std::vector<std::string> names;
    std::vector<XZoneInfo> zones;
    for (int i = 0; i < 33; i++)
        names.push_back("zone" + std::to_string(i));
    // The entries point into the strings of names, so names must be complete first: growing the
    // vector afterwards could move the strings and leave the pointers dangling.
    for (const std::string &name : names)
        zones.push_back({name.c_str(), 0x80, 0});
    // No files are written for these 33 zones, so the message also shows that the count is checked
    // before a missing file is reported.
    CapturedError error = Load(zones);
    EXPECT_EQ(error.message, "Max zone count exceeded");
    EXPECT_EQ(printed_.find("Loading fastfile"), std::string::npos);
}

TEST_F(ZoneTest, ZonePathsOfTheThreeSources)
{
    Dvar_AssignStringByName("fs_game", "mods/test");
    // For user maps the folder is the zone name without a "localized_" prefix, in either case, or
    // a "_load" suffix, while the file keeps the full name: "LOCALIZED_mp_x" gives folder "mp_x"
    // and file "LOCALIZED_mp_x.ff".
    const struct
    {
        const char *name;
        int source;
        std::string path;
    } cases[] = {
        {"mp_x", DB_ZONE_SOURCE_ZONE, install_ + "/zone/english/mp_x.ff"},
        {"mp_x", DB_ZONE_SOURCE_MOD, install_ + "/mods/test/mp_x.ff"},
        {"mp_x", DB_ZONE_SOURCE_USERMAPS, install_ + "/usermaps/mp_x/mp_x.ff"},
        {"mp_x_load", DB_ZONE_SOURCE_USERMAPS, install_ + "/usermaps/mp_x/mp_x_load.ff"},
        {"LOCALIZED_mp_x", DB_ZONE_SOURCE_USERMAPS, install_ + "/usermaps/mp_x/LOCALIZED_mp_x.ff"},
    };
    for (const auto &c : cases)
    {
        char path[256] = "untouched";
        DB_BuildZonePath(c.name, c.source, sizeof(path), path);
        EXPECT_EQ(path, c.path);
    }
    // An unknown source writes nothing, not even a terminator, so a caller has to set the buffer
    // beforehand if it may pass one.
    char path[16] = "untouched";
    DB_BuildZonePath("mp_x", 3, sizeof(path), path);
    EXPECT_STREQ(path, "untouched");
}

TEST_F(ZoneTest, ModAndUsermapFoldersAreSearchedOnlyWithAMod)
{
    // Only in the mod folder: unknown without fs_game.
    ASSERT_TRUE(ZoneTest_WriteFile(install_ + "/mods/test/mp_modonly.ff", ZoneWithFile("m.cfg", "mod").BuildFile()));
    ASSERT_TRUE(ZoneTest_WriteFile(install_ + "/mods/test/mod.ff", ZoneWithFile("mod.cfg", "mod folder").BuildFile()));
    WriteZone("mod", ZoneWithFile("mod.cfg", "zone folder"));
    EXPECT_FALSE(DB_ModZoneExists());
    // The same request succeeds once fs_game is set below, so the failed attempt must not block a
    // later one.
    EXPECT_TRUE(LoadOne("mp_modonly", 16).raised);

    Dvar_AssignStringByName("fs_game", "mods/test");
    EXPECT_TRUE(DB_ModZoneExists());
    ASSERT_FALSE(LoadOne("mp_modonly", 16).raised);
    EXPECT_STREQ(FindRawFile("m.cfg")->buffer, "mod");
    // The mod zone is looked for in the mod folder first.
    ASSERT_FALSE(LoadOne("mod", 0x800).raised);
    EXPECT_STREQ(FindRawFile("mod.cfg")->buffer, "mod folder");

    // A zone of the zone folder wins over the mod folder's.
    WriteZone("mp_both", ZoneWithFile("both.cfg", "zone folder"));
    ASSERT_TRUE(ZoneTest_WriteFile(install_ + "/mods/test/mp_both.ff", ZoneWithFile("both.cfg", "mod").BuildFile()));
    ASSERT_FALSE(LoadOne("mp_both", 0x80).raised);
    EXPECT_STREQ(FindRawFile("both.cfg")->buffer, "zone folder");

    // User maps: the map's folder under "usermaps".
    ASSERT_TRUE(ZoneTest_WriteFile(install_ + "/usermaps/mp_u/mp_u.ff", ZoneWithFile("u.cfg", "user map").BuildFile()));
    ASSERT_TRUE(
        ZoneTest_WriteFile(install_ + "/usermaps/mp_u/mp_u_load.ff", ZoneWithFile("ul.cfg", "screen").BuildFile()));
    // Only "mp_u" is asked for, yet the list below also names "usermaps/mp_u_load": loading the
    // user map brings in its load screen zone too.
    ASSERT_FALSE(LoadOne("mp_u", 0x100).raised);
    EXPECT_STREQ(FindRawFile("u.cfg")->buffer, "user map");

    const std::string sizes = DB_ListLoadedZoneSizes();
    const std::string names = DB_ListLoadedZoneNames();
    // Names appear in load order with their folder in front, except that "mp_both", from the zone
    // folder, stands bare.
    EXPECT_EQ(names, "mods/test/mp_modonly mods/test/mod mp_both usermaps/mp_u usermaps/mp_u_load");
    std::istringstream listed(sizes);
    std::vector<int> values;
    for (int value; listed >> value;)
        values.push_back(value);
    // Sizes follow the order of the names, so index 3 is "mp_u" and 4 is "mp_u_load". The count is
    // asserted because the lines below index the vector.
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(static_cast<uint32_t>(values[3]), DB_GetZoneFileSize("mp_u", DB_ZONE_SOURCE_USERMAPS));
    EXPECT_EQ(static_cast<uint32_t>(values[4]), DB_GetZoneFileSize("mp_u_load", DB_ZONE_SOURCE_USERMAPS));
    // An absent file gives size 0 and no error.
    EXPECT_EQ(DB_GetZoneFileSize("mp_absent", DB_ZONE_SOURCE_ZONE), 0u);
}

TEST_F(ZoneTest, LocalizedZonesAreLeftOutOfThePublishedLists)
{
    for (const XZoneInfo &zone : START_UP_ZONES)
        WriteZone(zone.name, ZoneWithFile(std::string(zone.name) + ".cfg", "x"));
    ASSERT_FALSE(Load(START_UP_ZONES).raised);
    // Six zones are loaded and four are listed. The sizes must skip the same two, or a size would
    // no longer stand at the position of its name.
    EXPECT_STREQ(DB_ListLoadedZoneNames(), "code_post_gfx_mp ui_mp common_mp patch_mp");
    const std::string sizes = DB_ListLoadedZoneSizes();
    EXPECT_EQ(sizes, std::to_string(DB_GetZoneFileSize("code_post_gfx_mp", 0)) + " " +
                         std::to_string(DB_GetZoneFileSize("ui_mp", 0)) + " " +
                         std::to_string(DB_GetZoneFileSize("common_mp", 0)) + " " +
                         std::to_string(DB_GetZoneFileSize("patch_mp", 0)));
}
