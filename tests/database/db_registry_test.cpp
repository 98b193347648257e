// The registry over zones made by the zone writer: overrides by zone flags,
// default copies, the missing-asset log, reference names, in-use marks and
// the registry's limits.
#include "tests/database/db_test_support.h"

#include "filesystem/filesystem.h"

#include <set>

namespace
{
// Two cells for a table of two columns and one row. Tests compare the column count and the cell
// pointer of default copies with this table.
const std::vector<std::string> DEFAULT_CELLS = {"default", ""};

// "common_mp" (flags 8) holds the default string table and the first
// versions; "mp_map" (flags 16) the later ones.
void WriteOverrideZones(const std::string &common, const std::string &map)
{
    // The files are just written here. The flags come from the caller's load request, so one pair
    // of zones serves both load orders: 8 then 16, or 16 then 8.
    ZoneTestWriter low;
    low.AddStringTable("mp/defaultStringTable.csv", 2, 1, DEFAULT_CELLS);
    low.AddRawFile("x.cfg", common);
    ZoneTest_WriteFile(ZoneTest_ZonePath(ZoneTest::install_, "common_mp"), low.BuildFile());
    ZoneTestWriter high;
    high.AddRawFile("x.cfg", map);
    ZoneTest_WriteFile(ZoneTest_ZonePath(ZoneTest::install_, "mp_map"), high.BuildFile());
}

// The context must point to a std::vector<void *>, as Visit passes it; the cast can't check this.
// Header addresses are stored, not the records behind them.
void CollectHeader(XAssetHeader header, void *context)
{
    static_cast<std::vector<void *> *>(context)->push_back(header.data);
}

// With includeOverridden false the result has one header for a name; with true it also has the
// versions hidden behind it. Two zones that both bring x.cfg give 1 and 2.
std::vector<void *> Visit(XAssetType type, bool includeOverridden)
{
    std::vector<void *> seen;
    DB_ForEachXAsset(type, CollectHeader, &seen, includeOverridden);
    return seen;
}
}  // namespace

// Callers may keep the pointer from a lookup across zone loads. The override must therefore change
// the record behind that pointer and not hand out a new one.
TEST_F(ZoneTest, HigherFlagsOverrideAtSyncAndTheHeaderStaysValid)
{
    WriteOverrideZones("old", "new");
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    RawFile *header = FindRawFile("x.cfg");
    ASSERT_NE(header, nullptr);

    ASSERT_FALSE(LoadOne("mp_map", 16).raised);
    // Queued: the copy waits for a safe point.
    EXPECT_EQ(DB_CopyQueueCount(), 1);
    EXPECT_STREQ(header->buffer, "old");
    // The pointer fetched before the second load now reads the new text: the sync copies the
    // record with flags 16 over the visible one with flags 8.
    DB_SyncXAssets();
    EXPECT_EQ(DB_CopyQueueCount(), 0);
    EXPECT_EQ(FindRawFile("x.cfg"), header);
    EXPECT_STREQ(header->buffer, "new");
    // The sync hides the old version but does not discard it. It is still counted among the
    // overridden ones, which is what makes the later return to "old" possible.
    EXPECT_EQ(Visit(ASSET_TYPE_RAWFILE, false).size(), 1u);
    EXPECT_EQ(Visit(ASSET_TYPE_RAWFILE, true).size(), 2u);

    // Releasing the map zone hands the older version back, in place.
    ASSERT_FALSE(Load({{nullptr, 0, 16}}).raised);
    EXPECT_NE(printed_.find("Unloaded fastfile mp_map\n"), std::string::npos) << printed_;
    EXPECT_EQ(FindRawFile("x.cfg"), header);
    EXPECT_STREQ(header->buffer, "old");
    EXPECT_EQ(Visit(ASSET_TYPE_RAWFILE, true).size(), 1u);
}

TEST_F(ZoneTest, LowerFlagsAreChainedBehindUntilTheHigherZoneGoes)
{
    WriteOverrideZones("old", "new");
    ASSERT_FALSE(LoadOne("mp_map", 16).raised);
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    // The zone with flags 8 arrives after the one with flags 16, so the visible record doesn't
    // change and there is nothing to queue.
    EXPECT_EQ(DB_CopyQueueCount(), 0);
    RawFile *header = FindRawFile("x.cfg");
    EXPECT_STREQ(header->buffer, "new");
    EXPECT_EQ(Visit(ASSET_TYPE_RAWFILE, true).size(), 2u);

    // A request without a name loads nothing; its third field frees the zones whose flags match.
    // Freeing 16 leaves common_mp, and its hidden version moves into the same header.
    ASSERT_FALSE(Load({{nullptr, 0, 16}}).raised);
    EXPECT_EQ(FindRawFile("x.cfg"), header);
    EXPECT_STREQ(header->buffer, "old");
}

TEST_F(ZoneTest, SyncedListAppliesOverridesAtOnce)
{
    WriteOverrideZones("old", "new");
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    // The second argument asks for a synced load. The copy is applied within the load, so the
    // queue is empty and the new text is visible with no call to DB_SyncXAssets.
    ASSERT_FALSE(Load({{"mp_map", 16, 0}}, 1).raised);
    EXPECT_EQ(DB_CopyQueueCount(), 0);
    EXPECT_FALSE(DB_IsPrepared());
    EXPECT_STREQ(FindRawFile("x.cfg")->buffer, "new");
}

TEST_F(ZoneTest, SeveralVersionsFromOneZoneLeaveWithIt)
{
    ZoneTestWriter low;
    low.AddRawFile("dup.cfg", "low");
    low.AddRawFile("only.cfg", "low");
    WriteZone("common_mp", low);
    ZoneTestWriter high;
    // The same name twice in one zone makes two versions with equal flags. The later one,
    // "second", is visible after the sync, and both must go when the zone is released.
    high.AddRawFile("dup.cfg", "first");
    high.AddRawFile("dup.cfg", "second");
    high.AddRawFile("only_map.cfg", "map");
    WriteZone("mp_map", high);

    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    ASSERT_FALSE(LoadOne("mp_map", 16).raised);
    DB_SyncXAssets();
    EXPECT_STREQ(FindRawFile("dup.cfg")->buffer, "second");

    ASSERT_FALSE(Load({{nullptr, 0, 16}}).raised);
    // No version of the released zone stays visible.
    EXPECT_STREQ(FindRawFile("dup.cfg")->buffer, "low");
    EXPECT_EQ(FindRawFile("only_map.cfg"), nullptr);
    // Five versions were loaded, two from common_mp and three from mp_map. Releasing mp_map takes
    // its three away and leaves dup.cfg and only.cfg from common_mp.
    EXPECT_EQ(Visit(ASSET_TYPE_RAWFILE, true).size(), 2u);
}

TEST_F(ZoneTest, MissingNamesGetDefaultCopiesOrNull)
{
    WriteOverrideZones("old", "new");
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    EXPECT_TRUE(DB_DefaultXAssetExists(ASSET_TYPE_STRINGTABLE));
    EXPECT_FALSE(DB_DefaultXAssetExists(ASSET_TYPE_LOCALIZE_ENTRY));
    // The baseline for the entry accounting below: the two lookups that return null leave it
    // unchanged, and the one default copy lowers it by one.
    const int freeEntries = DB_FreeAssetEntryCount();

    // No default for these: null, and no entry is made.
    EXPECT_EQ(FindRawFile("absent.cfg"), nullptr);
    EXPECT_EQ(DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "ABSENT", true).localize, nullptr);
    EXPECT_EQ(DB_FreeAssetEntryCount(), freeEntries);

    StringTable *standard =
        DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/defaultStringTable.csv", false).stringTable;
    StringTable *copy = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/Absent.csv", false).stringTable;
    ASSERT_NE(copy, nullptr);
    // A default copy has a header and a name of its own but shares the cell array with the default
    // table, so the values pointers are equal.
    EXPECT_NE(copy, standard);
    EXPECT_STREQ(copy->name, "mp/Absent.csv");
    EXPECT_EQ(copy->columnCount, 2);
    EXPECT_EQ(copy->values, standard->values);
    EXPECT_TRUE(DB_XAssetUsesDefault(ASSET_TYPE_STRINGTABLE, "mp/absent.csv"));
    // The lookup that made the copy also marked it in use. That mark is what lets the entry
    // outlive the release of mp_map further down.
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, "mp/absent.csv")->inUse, 1);
    // Names match without regard to case, so this finds the copy made for "mp/Absent.csv" and
    // takes no second entry.
    EXPECT_EQ(DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "MP/ABSENT.CSV", false).stringTable, copy);
    EXPECT_EQ(DB_FreeAssetEntryCount(), freeEntries - 1);

    // A zone that brings the real table fills the copy in place.
    ZoneTestWriter real;
    real.AddStringTable("mp/absent.csv", 1, 1, {"real"});
    WriteZone("mp_map", real);
    ASSERT_FALSE(LoadOne("mp_map", 16).raised);
    DB_SyncXAssets();
    EXPECT_FALSE(DB_XAssetUsesDefault(ASSET_TYPE_STRINGTABLE, "mp/absent.csv"));
    // The entry changes from default to real, yet the header address stays the same, so pointers
    // handed out earlier now read the zone's table.
    EXPECT_EQ(DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/absent.csv", false).stringTable, copy);
    EXPECT_STREQ(copy->values[0], "real");

    // Released while in use, it becomes a default copy again under its name.
    ASSERT_FALSE(Load({{nullptr, 0, 16}}).raised);
    EXPECT_TRUE(DB_XAssetUsesDefault(ASSET_TYPE_STRINGTABLE, "mp/absent.csv"));
    ASSERT_NE(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, "mp/absent.csv"), nullptr);
    EXPECT_STREQ(copy->name, "mp/absent.csv");
    EXPECT_EQ(copy->values, standard->values);
}

TEST_F(ZoneTest, UnusedDefaultCopiesAreDroppedWhenZonesGo)
{
    WriteOverrideZones("old", "new");
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    ASSERT_FALSE(LoadOne("mp_map", 16).raised);
    DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/kept.csv", false);
    DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/dropped.csv", false);
    // Both copies were marked by their lookups. After the reset a second lookup marks kept.csv
    // again, so at the release the two differ in nothing but that mark.
    DB_ResetInUseFlags();
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, "mp/kept.csv")->inUse, 0);
    DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/kept.csv", false);
    ASSERT_FALSE(Load({{nullptr, 0, 16}}).raised);
    EXPECT_NE(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, "mp/kept.csv"), nullptr);
    // Checked with DB_FindXAssetEntry because a lookup would make a new default copy and hide that
    // the old one was dropped.
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, "mp/dropped.csv"), nullptr);
}

// No zone is loaded in this test, so even string tables, which have a named default, find none.
// Types without a default name report '' in its place, and the collision map has a message of its
// own.
TEST_F(ZoneTest, MissingDefaultIsAnError)
{
    const struct
    {
        XAssetType type;
        const char *name;
        const char *message;
    } cases[] = {
        {ASSET_TYPE_STRINGTABLE, "mp/none.csv",
         "Could not load default asset 'mp/defaultStringTable.csv' for asset type 'stringtable'.\nTried to load asset "
         "'mp/none.csv'."},
        {ASSET_TYPE_PACKINDEX, "pack",
         "Could not load default asset '' for asset type 'packindex'.\nTried to load "
         "asset 'pack'."},
        {ASSET_TYPE_COL_MAP_MP, "maps/mp/mp_x.mapbsp",
         "Couldn't find the bsp for this map.  Please build the fast file associated with maps/mp/mp_x.mapbsp and try "
         "again."},
        {ASSET_TYPE_UI_MAP, "ui",
         "Could not load default asset '' for asset type 'ui_map'.\nTried to load asset 'ui'."},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        CapturedError error = Test_CaptureError([&] { DB_LookupXAssetHeader(c.type, c.name, false); });
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, c.message);
    }
}

TEST_F(ZoneTest, MissingAssetsAreLoggedInDeveloperMode)
{
    WriteOverrideZones("old", "new");
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    const std::string path = home_ + "/main/missingasset.csv";
    // The log is compared as a whole at the end, so lines left from an earlier run must not be in
    // it.
    std::remove(path.c_str());

    DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, "quiet.cfg", true);  // developer is 0
    Dvar_AssignIntByName("developer", 1);
    // The third argument asks for the log entry. With false nothing is written, even though
    // developer is now 1.
    DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, "unasked.cfg", false);
    DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, "missing.cfg", true);
    DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/missing.csv", true);
    DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, "MISSING_KEY", true);
    // Logged before the missing default weapon is reported.
    EXPECT_TRUE(Test_CaptureError([] { DB_LookupXAssetHeader(ASSET_TYPE_WEAPON, "ak47_mp", true); }).raised);
    Dvar_AssignIntByName("developer", 0);

    // Three of the six lookups are logged. quiet.cfg came while developer was 0, unasked.cfg did
    // not ask for it, and localize entries are left out. The weapon is written with "mp/" before
    // its name.
    EXPECT_EQ(ReadWholeFile(path), "rawfile,missing.cfg\nstringtable,mp/missing.csv\nweapon,mp/ak47_mp\n");
}

TEST_F(ZoneTest, ReferenceNamesResolveToTheExistingAsset)
{
    ZoneTestWriter low;
    low.AddStringTable("mp/defaultStringTable.csv", 2, 1, DEFAULT_CELLS);
    low.AddStringTable("mp/t.csv", 1, 1, {"from common"});
    WriteZone("common_mp", low);
    ZoneTestWriter high;
    // A leading comma marks a reference to an asset held elsewhere. The cells stored with it are
    // not used, hence "ignored".
    high.AddStringTable(",mp/t.csv", 1, 1, {"ignored"});
    high.AddStringTable(",mp/elsewhere.csv", 1, 1, {"ignored"});
    WriteZone("mp_map", high);

    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    StringTable *table = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/t.csv", false).stringTable;
    ASSERT_FALSE(LoadOne("mp_map", 16).raised);
    // Although mp_map has the higher flags, its reference is no new version of mp/t.csv, so no
    // copy is queued and the table keeps its address and cells.
    EXPECT_EQ(DB_CopyQueueCount(), 0);
    DB_SyncXAssets();
    EXPECT_EQ(DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, "mp/t.csv", false).stringTable, table);
    EXPECT_STREQ(table->values[0], "from common");
    // A reference to an asset no zone has gives a default copy under the
    // name without the comma.
    EXPECT_TRUE(DB_XAssetUsesDefault(ASSET_TYPE_STRINGTABLE, "mp/elsewhere.csv"));
    EXPECT_NE(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, "mp/elsewhere.csv"), nullptr);
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_STRINGTABLE, ",mp/elsewhere.csv"), nullptr);
}

TEST_F(ZoneTest, TypesWithoutDefaultsMayNotBeOverridden)
{
    ZoneTestWriter low;
    low.AddPackIndex("pack");
    low.AddMapEnts("maps/mp/mp_x.mapbsp", "{\n\"classname\" \"worldspawn\"\n}\n");
    WriteZone("common_mp", low);
    ZoneTestWriter high;
    // The order matters: the map_ents override is accepted and queued first, then the pack index
    // ends the load. The failure thus has to undo work already waiting in the queue.
    high.AddMapEnts("maps/mp/mp_x.mapbsp", "{\n}\n");
    high.AddPackIndex("pack");
    WriteZone("mp_map", high);

    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    const int freeEntries = DB_FreeAssetEntryCount();
    CapturedError error = LoadOne("mp_map", 16);
    EXPECT_EQ(error.message, "Attempting to override asset 'pack' from zone 'common_mp' with zone 'mp_map'");
    // The zone that failed is gone, with what it had queued (its map_ents).
    EXPECT_FALSE(DB_IsZoneNameLoaded("mp_map"));
    EXPECT_EQ(DB_CopyQueueCount(), 0);
    // Entries that mp_map took before the error are given back, so the count equals the one from
    // before the load.
    EXPECT_EQ(DB_FreeAssetEntryCount(), freeEntries);
    MapEnts *ents = DB_LookupXAssetHeader(ASSET_TYPE_MAP_ENTS, "maps/mp/mp_x.mapbsp", false).mapEnts;
    ASSERT_NE(ents, nullptr);
    // The entity text length includes the terminating zero, so the expected string needs one
    // appended to compare equal.
    EXPECT_EQ(std::string(ents->entityText, ents->entityTextLength),
              std::string("{\n\"classname\" \"worldspawn\"\n}\n") + '\0');
}

TEST_F(ZoneTest, ExceedingAPoolEndsTheLoadAndListsTheAssets)
{
    ZoneTestWriter zone;
    zone.AddMapEnts("first", "{}");
    zone.AddMapEnts("second", "{}");
    // The pool for this type holds two records. "first" and "second" fill it, and "third" is the
    // one that ends the load.
    zone.AddMapEnts("third", "{}");
    WriteZone("mp_map", zone);
    const int freeEntries = DB_FreeAssetEntryCount();
    CapturedError error = LoadOne("mp_map", 16);
    EXPECT_EQ(error.message, "Exceeded limit of 2 'map_ents' assets.\n");
    EXPECT_NE(printed_.find("Exceeded limit of 2 'map_ents' assets.\n"), std::string::npos);
    EXPECT_NE(printed_.find("first\n"), std::string::npos);
    EXPECT_NE(printed_.find("second\n"), std::string::npos);
    EXPECT_EQ(DB_FreeAssetEntryCount(), freeEntries);
    // Both records are free again after the error, so the failed zone leaves nothing behind in the
    // pool.
    EXPECT_EQ(DB_FreePoolRecordCount(ASSET_TYPE_MAP_ENTS), 2);
}

TEST_F(ZoneTest, InUseMarksFollowLookupsAndIdentity)
{
    WriteOverrideZones("old", "new");
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    XAssetEntry *entry = DB_FindXAssetEntry(ASSET_TYPE_RAWFILE, "x.cfg");
    ASSERT_NE(entry, nullptr);
    // Clears marks left by earlier steps, so that the 1 seen after the lookup can come from
    // nothing else.
    DB_ResetInUseFlags();
    EXPECT_EQ(entry->inUse, 0);
    FindRawFile("x.cfg");
    EXPECT_EQ(entry->inUse, 1);
    DB_ResetInUseFlags();

    // Marked by the header's identity, not by its name.
    RawFile lookalike = *entry->asset.header.rawfile;
    // The lookalike has the same name and contents but another address, so the call finds no entry
    // to mark.
    DB_MarkXAssetInUse(ASSET_TYPE_RAWFILE, &lookalike);
    EXPECT_EQ(entry->inUse, 0);
    DB_MarkXAssetInUse(ASSET_TYPE_RAWFILE, entry->asset.header.rawfile);
    EXPECT_EQ(entry->inUse, 1);
}

TEST_F(ZoneTest, ListingAssetsStopsAtTheCapacity)
{
    ZoneTestWriter zone;
    for (const char *name : {"a.cfg", "b.cfg", "c.cfg"})
        zone.AddRawFile(name, name);
    WriteZone("common_mp", zone);
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);
    XAssetHeader headers[3] = {};
    // With no array and a capacity of 0 the return value is the total, 3. With an array it is the
    // number written, so a capacity of 2 gives 2 and leaves the third slot null.
    EXPECT_EQ(DB_ListXAssetsOfType(ASSET_TYPE_RAWFILE, nullptr, 0), 3);
    EXPECT_EQ(DB_ListXAssetsOfType(ASSET_TYPE_RAWFILE, headers, 2), 2);
    EXPECT_EQ(headers[2].data, nullptr);
    std::set<std::string> names;
    for (int i = 0; i < 2; i++)
        names.insert(headers[i].rawfile->name);
    // A set is used because the listing order is not part of the check: two different names show
    // that no asset was written twice.
    EXPECT_EQ(names.size(), 2u);
}
