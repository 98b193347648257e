// Asset types: the table of names, sizes, pools and defaults, and the pools.
#include "tests/database/db_test_support.h"

#include <cstring>

// Pins down the asset type table, the record pools behind it and the state a reloaded menu takes
// over from the old one. The table gives a type's record size and pool size, and the pool
// functions hand out, recognise and take back records of that size. Pools are global, so the pool
// test returns what it took or threads the pool anew before it goes on. The byte offsets and sizes
// used here belong to records with 4-byte pointers.
TEST(AssetTypeTable, NamesSizesPoolsAndDefaults)
{
    const struct
    {
        XAssetType type;
        const char *name;
        int headerSize;
        int poolSize;
        const char *defaultName;
    } rows[] = {
        {ASSET_TYPE_XMODELPIECES, "xmodelpieces", 12, 64, ""},
        {ASSET_TYPE_PHYSPRESET, "physpreset", 48, 64, "default"},
        {ASSET_TYPE_PHYSCONSTRAINTS, "physconstraints", 2440, 64, "default"},
        {ASSET_TYPE_XANIM, "xanim", 88, 4096, "void"},
        {ASSET_TYPE_XMODEL, "xmodel", 228, 1000, "void"},
        {ASSET_TYPE_MATERIAL, "material", 112, 2048, "$default"},
        {ASSET_TYPE_IMAGE, "image", 36, 2400, "$white"},
        {ASSET_TYPE_SOUND, "sound", 12, 16000, "null"},
        {ASSET_TYPE_LOADED_SOUND, "loaded_sound", 12, 1600, "null.wav"},
        {ASSET_TYPE_COL_MAP_MP, "col_map_mp", 332, 1, ""},
        {ASSET_TYPE_GAME_MAP_SP, "game_map_sp", 44, 1, ""},
        {ASSET_TYPE_GFX_MAP, "gfx_map", 800, 1, ""},
        {ASSET_TYPE_UI_MAP, "ui_map", 0, 0, ""},
        {ASSET_TYPE_MENU, "menu", 288, 640, "default_menu"},
        {ASSET_TYPE_LOCALIZE_ENTRY, "localize", 8, 10240, "CGAME_UNKNOWN"},
        {ASSET_TYPE_WEAPON, "weapon", 2476, 256, "defaultweapon_mp"},
        {ASSET_TYPE_SNDDRIVERGLOBALS, "snddriverglobals", 23556, 1, ""},
        {ASSET_TYPE_FX, "fx", 36, 400, "misc/missing_fx"},
        {ASSET_TYPE_XMODELALIAS, "xmodelalias", 0, 0, ""},
        {ASSET_TYPE_RAWFILE, "rawfile", 12, 1024, ""},
        {ASSET_TYPE_STRINGTABLE, "stringtable", 16, 50, "mp/defaultStringTable.csv"},
        {ASSET_TYPE_PACKINDEX, "packindex", 28, 16, ""},
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(DB_XAssetTypeName(row.type), row.name);
        EXPECT_EQ(DB_XAssetHeaderSize(row.type), row.headerSize);
        EXPECT_EQ(db_assetTypes[row.type].poolSize, row.poolSize);
        EXPECT_STREQ(db_assetTypes[row.type].defaultName, row.defaultName);
    }
}

TEST(AssetTypeTable, NamesAreReadAtTheTypesOffset)
{
    uint8_t image[36] = {};
    const char *imageName = "$white";
    // The name pointer fills the last 4 of the image record's 36 bytes.
    std::memcpy(image + 32, &imageName, sizeof(imageName));
    EXPECT_STREQ(DB_HeaderName(ASSET_TYPE_IMAGE, image), "$white");

    // The text comes first in this record and the name second, so reading a name from offset 0
    // would give "the text".
    LocalizedString localize = {"the text", "KEY"};
    EXPECT_STREQ(DB_HeaderName(ASSET_TYPE_LOCALIZE_ENTRY, &localize), "KEY");
    XAsset asset;
    asset.type = ASSET_TYPE_LOCALIZE_ENTRY;
    asset.header.localize = &localize;
    DB_RenameXAsset(&asset, "OTHER");
    EXPECT_STREQ(localize.name, "OTHER");
    EXPECT_STREQ(localize.value, "the text");
    EXPECT_STREQ(DB_XAssetName(&asset), "OTHER");
    // A type without a readable name yields null instead of whatever the record's bytes hold.
    EXPECT_EQ(DB_HeaderName(ASSET_TYPE_AITYPE, &localize), nullptr);
}

// The pools are filled again by every full unload.
TEST_F(ZoneTest, PoolsHandOutRecordsUntilTheyAreEmpty)
{
    std::vector<void *> taken;
    // 64 is the pool size in the table above, so the 65th request must fail with null.
    for (int i = 0; i < 64; i++)
    {
        void *record = DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(DB_IsPoolRecord(ASSET_TYPE_PHYSPRESET, record));
        taken.push_back(record);
    }
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET), nullptr);
    // Last returned, first taken.
    DB_ReturnPoolRecord(ASSET_TYPE_PHYSPRESET, taken[10]);
    DB_ReturnPoolRecord(ASSET_TYPE_PHYSPRESET, taken[20]);
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET), taken[20]);
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET), taken[10]);
    for (void *record : taken)
        DB_ReturnPoolRecord(ASSET_TYPE_PHYSPRESET, record);
    EXPECT_EQ(DB_FreePoolRecordCount(ASSET_TYPE_PHYSPRESET), 64);

    // One pool threaded over its first three records hands them out in
    // order, then none; a size beyond the pool's holds only the pool.
    DB_InitAssetPool(ASSET_TYPE_PHYSPRESET, 3);
    void *first = DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET);
    ASSERT_NE(first, nullptr);
    const size_t recordSize = static_cast<size_t>(db_assetTypes[ASSET_TYPE_PHYSPRESET].headerSize);
    // Records lie back to back at the type's header size: with 48 bytes the second starts at 48
    // and the third at 96.
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET), static_cast<uint8_t *>(first) + recordSize);
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET), static_cast<uint8_t *>(first) + 2 * recordSize);
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_PHYSPRESET), nullptr);
    // Threading the pool again also frees the three records just taken, so they need no return.
    DB_InitAssetPool(ASSET_TYPE_PHYSPRESET, 1000000);
    EXPECT_EQ(DB_FreePoolRecordCount(ASSET_TYPE_PHYSPRESET), 64);

    // The single-record types.
    void *clipMap = DB_TakePoolRecord(ASSET_TYPE_COL_MAP_MP);
    ASSERT_NE(clipMap, nullptr);
    // A second request gets the same record although the first was not returned, and both
    // collision map types share it.
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_COL_MAP_MP), clipMap);
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_COL_MAP_SP), clipMap);
    DB_ReturnPoolRecord(ASSET_TYPE_COL_MAP_MP, clipMap);
    // This type has a pool size of 1 in the table, yet no record is handed out for it.
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_GAME_MAP_SP), nullptr);
    EXPECT_EQ(DB_TakePoolRecord(ASSET_TYPE_UI_MAP), nullptr);
    // An address inside a pool but 4 bytes into a record is no record: the position must be a
    // multiple of the record size.
    EXPECT_FALSE(DB_IsPoolRecord(ASSET_TYPE_PHYSPRESET, static_cast<uint8_t *>(taken[0]) + 4));
}

TEST(MenuOverride, ReloadedMenuKeepsItsWindowFlags)
{
    // Menus and items as the zone holds them: the window (flags at 80) first,
    // the item count at 164 and the item pointers at 284.
    alignas(4) uint8_t oldMenu[288] = {}, newMenu[288] = {};
    alignas(4) uint8_t oldItems[2][376] = {}, newItems[2][376] = {};
    auto setWord = [](uint8_t *record, int offset, uint32_t value) { std::memcpy(record + offset, &value, 4); };
    auto word = [](const uint8_t *record, int offset) {
        uint32_t value;
        std::memcpy(&value, record + offset, 4);
        return value;
    };
    auto setPointer = [](uint8_t *record, int offset, const void *value) { std::memcpy(record + offset, &value, 4); };
    const char *nameA = "button_a";
    const char *nameB = "button_b";
    // Items are matched by name, not by position: the old list holds button_b then button_a, the
    // new one button_a then an unnamed item. Matching by position would give button_a the 0x40 of
    // button_b.
    uint8_t *oldList[2] = {oldItems[0], oldItems[1]};
    uint8_t *newList[2] = {newItems[0], newItems[1]};
    setWord(oldMenu, 80, 0x1234);
    setWord(newMenu, 80, 0x1);
    setWord(oldMenu, 164, 2);
    setWord(newMenu, 164, 2);
    setPointer(oldMenu, 284, oldList);
    setPointer(newMenu, 284, newList);
    setPointer(oldItems[0], 0, nameB);
    setWord(oldItems[0], 80, 0x40);
    setPointer(oldItems[1], 0, nameA);
    setWord(oldItems[1], 80, 0x22);
    setPointer(newItems[0], 0, nameA);
    setWord(newItems[0], 80, 0x1);
    setWord(newItems[1], 80, 0x7);  // no name: keeps its own flags

    DB_KeepMenuState(oldMenu, newMenu, false);
    // The menu's own flags are replaced whole: the new 0x1 gives way to the old 0x1234.
    EXPECT_EQ(word(newMenu, 80), 0x1234u);
    // 0x22 from the old button_a, less the bit 0x2, leaves 0x20; the new item's 0x1 is dropped.
    EXPECT_EQ(word(newItems[0], 80), 0x20u);  // button_a's flags, without the bit of value 2
    // The unnamed item has nothing to match, so its own 0x7 stays, but it loses the same bit: 0x7
    // less 0x2 is 0x5.
    EXPECT_EQ(word(newItems[1], 80), 0x5u);
}
