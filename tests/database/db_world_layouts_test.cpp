// The world, interface and sound layouts read from zones made by the zone
// writer: a minimal map zone with every world record, the collision map's
// stream order and size rules, path trees, renderer-world cells, menus with
// their items and expressions, sound alias lists with their files, and
// zones whose nesting passes the limit.
#include "tests/database/db_test_support.h"

#include "collision/collision.h"
#include "script/script.h"
#include "tests/support/fs_test_base.h"
#include "universal/com_startup.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// Each value is the position of its text in AddWorldScriptStrings. Records store these numbers, so
// the two lists must keep the same order.
enum : uint16_t
{
    SS_NONE = 0,
    SS_DOOR = 1,
    SS_GUARD_POST = 2,
};

// Fills the zone's script string table from index 0. A zone whose records use the SS_ numbers
// needs this call, or those numbers name no entry.
void AddWorldScriptStrings(ZoneTestWriter &zone)
{
    for (const char *text : {"", "door", "guard_post"})
        zone.AddScriptString(text);
}

// Looks an asset up and also expects that the name is not served by the type's default, which a
// plain lookup would not show. The cast is unchecked, so T must be the record type that belongs to
// the asset type; a failed expectation is reported but does not stop the caller.
template <class T>
T *Find(XAssetType type, const char *name)
{
    EXPECT_FALSE(DB_XAssetUsesDefault(type, name)) << name;
    return static_cast<T *>(DB_LookupXAssetHeader(type, name, false).data);
}

// The literal has 29 characters, so a length of 30 takes its terminator too, and the added
// character makes a second zero byte at the end. A comparison through c_str() stops at the first
// of them.
const std::string kEntityText = std::string("{\n\"classname\" \"worldspawn\"\n}\n", 30) + std::string(1, '\0');

// The collision map that the tests start from and then change in one or two places. The map and
// its entity text go by the same name, and the checksum is the one that CM_LoadMap must hand back
// in the trace test.
ZoneTestClipMap MinimalClipMap(const std::string &name)
{
    ZoneTestClipMap map;
    map.name = name;
    map.mapEnts = ZoneTest_MapEnts(name, kEntityText);
    map.checksum = 0x1234;
    return map;
}

// The minimal map zone: every world record type once.
ZoneTestWriter MinimalMapZone()
{
    ZoneTestWriter zone;
    AddWorldScriptStrings(zone);
    zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(MinimalClipMap("maps/mp/mp_test.mapbsp")));

    ZoneTestLightDef lightDef;
    lightDef.name = "light_point";
    lightDef.image = ZoneTest_NamedImage("light_falloff");
    const ZoneTestAsset def = ZoneTest_LightDef(lightDef, ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_LIGHTDEF, def);

    ZoneTestComMap com;
    com.name = "maps/mp/mp_test.mapbsp";
    // Only the third light names a definition; the other two must load with a null name.
    com.lights = {{0, 0.0f, std::nullopt}, {1, 0.0f, std::nullopt}, {3, 256.0f, std::string("light_point")}};
    com.waterCells = 2;
    com.burnCells = 1;
    zone.AddAsset(ASSET_TYPE_COM_MAP, ZoneTest_ComMap(com));

    ZoneTestGameMap game;
    game.name = "maps/mp/mp_test.mapbsp";
    ZoneTestPathNode first;
    first.targetname = SS_DOOR;
    first.origin[0] = 16.0f;
    first.links = {{96.0f, 1}};
    ZoneTestPathNode second;
    // 19 is the highest node type a zone may store; 20 is refused in the network test below.
    second.type = 19;
    second.target = SS_GUARD_POST;
    // Stores a links pointer with a count of 0, a pair the loader must accept without reading any
    // link.
    second.linksStoredWithoutLinks = true;
    game.nodes = {first, second};
    // Two nodes need (2 x 1 + 7) / 8 = 1 byte of visibility.
    game.visBytes = 1;
    // Two levels: a root that splits and the leaves below it.
    game.treeDepth = 2;
    zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(game));

    ZoneTestGfxWorld world;
    world.name = "maps/mp/mp_test.mapbsp";
    zone.AddAsset(ASSET_TYPE_GFX_MAP, ZoneTest_GfxWorld(world));

    ZoneTestFont font;
    font.name = "fonts/smallfont";
    font.glyphCount = 2;
    font.material = ZoneTest_NamedMaterial("fonts/smallfont_glyphs");
    zone.AddAsset(ASSET_TYPE_FONT, ZoneTest_Font(font));

    ZoneTestLoadedSound loaded;
    loaded.name = "click.wav";
    loaded.data = {1, 2, 3, 4, 5};
    ZoneTestSound sound;
    sound.name = "ui_click";
    ZoneTestSoundAlias alias;
    alias.aliasName = "ui_click";
    alias.loaded = ZoneTest_LoadedSound(loaded);
    sound.aliases = {alias};
    const ZoneTestAsset click = ZoneTest_Sound(sound, ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_SOUND, click);

    ZoneTestMenu menu;
    menu.name = "main";
    ZoneTestMenuItem item;
    item.name = "play_button";
    // The item refers to the sound added above and does not carry a copy, so after the load both
    // must lead to one record.
    item.sound = click.Ref();
    menu.items = {item};
    const ZoneTestAsset main = ZoneTest_Menu(menu, ZONE_TEST_SHARED);
    ZoneTestMenuList list;
    list.name = "ui_mp/menus.txt";
    // The menu is not added to the zone by itself. It comes in with the list that holds it, and
    // must still be found under its own name.
    list.menus = {main};
    zone.AddAsset(ASSET_TYPE_MENUFILE, ZoneTest_MenuList(list));
    return zone;
}

// Looks under the multiplayer type, which is where a map stored as single-player is registered
// too.
const CollisionMap *ClipMapOf(const char *name)
{
    return static_cast<const CollisionMap *>(DB_LookupXAssetHeader(ASSET_TYPE_COL_MAP_MP, name, false).data);
}

bool IsAligned(const void *pointer, uintptr_t alignment)
{
    return reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
}
}  // namespace

// Loads the minimal zone once and follows the pointers of its records, so that a record read at
// the wrong place or a reference bound to the wrong target shows up. ASSERT guards the counts and
// pointers that the later lines depend on.
TEST_F(ZoneTest, MinimalMapZoneLoadsEveryWorldRecord)
{
    WriteZone("mp_test", MinimalMapZone());
    CapturedError error = LoadOne("mp_test", 16);
    ASSERT_FALSE(error.raised) << error.message;

    // Collision map: the clip-map asset.
    const CollisionMap *cm = ClipMapOf("maps/mp/mp_test.mapbsp");
    // The record of this type is the global clip map itself, not a separate allocation. The local
    // variable has the same name, hence the :: in front.
    ASSERT_EQ(cm, reinterpret_cast<const CollisionMap *>(&::cm));  // the clip map of world collision
    ASSERT_EQ(cm->numPlanes, 1);
    EXPECT_FLOAT_EQ(cm->planes[0].normal[0], 1.0f);
    EXPECT_FLOAT_EQ(cm->planes[0].dist, 64.0f);
    ASSERT_EQ(cm->numMaterials, 1);
    // A material record begins with its name as characters in place, so the array can be read as
    // text.
    EXPECT_STREQ(reinterpret_cast<const char *>(cm->materials), "clip_test");
    ASSERT_EQ(cm->numNodes, 1);
    EXPECT_EQ(cm->nodes[0].plane, &cm->planes[0]);
    // A negative child is a leaf, numbered -1 - child, so -1 is leaf 0.
    EXPECT_EQ(cm->nodes[0].children[0], -1);
    ASSERT_EQ(cm->numLeafs, 1);
    EXPECT_EQ(cm->leafs[0].brushContentsUnion, 1);
    EXPECT_FLOAT_EQ(cm->leafs[0].maxs[2], 64.0f);
    ASSERT_EQ(cm->numLeafBrushes, 1);
    ASSERT_EQ(cm->numBrushNodes, 2);
    // The leaf uses brush node 1; that node in turn points into the map's own leafBrushes table,
    // not at a copy.
    EXPECT_EQ(cm->leafs[0].brushNodeIndex, 1);
    EXPECT_EQ(cm->brushNodes[1].leafBrushCount, 1);
    EXPECT_EQ(cm->brushNodes[1].brushes, cm->leafBrushes);
    EXPECT_EQ(cm->leafBrushes[0], 0);
    ASSERT_EQ(cm->numSubModels, 1);
    EXPECT_FLOAT_EQ(cm->subModels[0].radius, 110.0f);
    ASSERT_EQ(cm->numBrushes, 1);
    // Brushes need a 16-byte boundary, which the loader has to keep when it places the array.
    EXPECT_TRUE(IsAligned(cm->brushes, 16));
    EXPECT_FLOAT_EQ(cm->brushes[0].mins[0], -64.0f);
    EXPECT_EQ(cm->brushes[0].contents, 1);
    EXPECT_EQ(cm->brushes[0].sideCount, 0u);
    EXPECT_EQ(cm->brushes[0].sides, nullptr);
    ASSERT_NE(cm->visibility, nullptr);
    EXPECT_EQ(cm->visibility[0], 1);
    ASSERT_NE(cm->mapEnts, nullptr);
    EXPECT_STREQ(cm->mapEnts->entityText, kEntityText.c_str());
    ASSERT_NE(cm->boxBrush, nullptr);
    EXPECT_EQ(cm->boxBrush->contents, -1);
    // The last of the six axial entries, so the whole array was filled and not just its start.
    EXPECT_EQ(cm->boxBrush->axialMaterialNum[1][2], -1);
    EXPECT_EQ(cm->boxModel.leaf.brushContentsUnion, -1);
    EXPECT_EQ(cm->checksum, 0x1234);
    EXPECT_EQ(cm->inUse, 0);

    // Light definition and com map.
    const auto *def = Find<LightDef>(ASSET_TYPE_LIGHTDEF, "light_point");
    ASSERT_NE(def, nullptr);
    ASSERT_NE(def->image, nullptr);
    EXPECT_STREQ(def->image->name, "light_falloff");
    EXPECT_EQ(def->imageExtra, 0x12345678u);
    const auto *com =
        static_cast<const ComMap *>(DB_LookupXAssetHeader(ASSET_TYPE_COM_MAP, "maps/mp/mp_test.mapbsp", false).data);
    // Like the clip map, the com map is loaded into a global record.
    ASSERT_EQ(com, &comMap);
    ASSERT_EQ(com->numPrimaryLights, 3u);
    EXPECT_EQ(com->primaryLights[0].definitionName, nullptr);
    EXPECT_EQ(com->primaryLights[2].type, 3);
    EXPECT_FLOAT_EQ(com->primaryLights[2].radius, 256.0f);
    EXPECT_STREQ(com->primaryLights[2].definitionName, "light_point");
    ASSERT_EQ(com->numWaterCells, 2);
    EXPECT_EQ(com->waterCells[1].height, 16);
    EXPECT_EQ(com->waterCells[1].word4, 0x11111111u);
    ASSERT_EQ(com->numBurnCells, 1);
    EXPECT_EQ(com->burnCells[0].y, 2);
    ASSERT_NE(com->burnCells[0].data, nullptr);

    // Game map: two nodes and a link, the tree's leaf listing both nodes.
    const auto *game = static_cast<const GameMap *>(
        DB_LookupXAssetHeader(ASSET_TYPE_GAME_MAP_MP, "maps/mp/mp_test.mapbsp", false).data);
    ASSERT_NE(game, nullptr);
    const PathData &path = game->pathData;
    ASSERT_EQ(path.nodeCount, 2);
    // The zone stored index 1; the load replaced it with the game's own string number, which
    // resolves to the text.
    EXPECT_STREQ(Scr_StringText(path.nodes[0].targetname, 0), "door");
    EXPECT_STREQ(Scr_StringText(path.nodes[1].target, 0), "guard_post");
    EXPECT_FLOAT_EQ(path.nodes[0].origin[0], 16.0f);
    ASSERT_EQ(path.nodes[0].totalLinkCount, 1);
    EXPECT_FLOAT_EQ(path.nodes[0].links[0].dist, 96.0f);
    EXPECT_EQ(path.nodes[0].links[0].nodeNum, 1);
    // totalLinkCount 0 with a stored value: aligned space of no bytes.
    EXPECT_EQ(path.nodes[1].totalLinkCount, 0);
    // The pointer is not null but has no link behind it, so code must go by the count and not by
    // the pointer.
    EXPECT_NE(path.nodes[1].links, nullptr);
    ASSERT_NE(path.summaries, nullptr);
    EXPECT_TRUE(IsAligned(path.summaries, 16));
    EXPECT_EQ(path.chainOrder[0], 1);
    ASSERT_EQ(path.treeNodeCount, 1);
    const PathNodeTree *leaf = path.tree[0].u.child[0];
    ASSERT_NE(leaf, nullptr);
    const PathNodeTree *back = path.tree[0].u.child[1];
    ASSERT_NE(back, nullptr);
    // A negative axis marks a leaf. It decides which side of the union is valid: child for a
    // split, s for a leaf.
    EXPECT_LT(back->axis, 0);
    EXPECT_EQ(back->u.s.nodeCount, 0);
    EXPECT_LT(leaf->axis, 0);
    ASSERT_EQ(leaf->u.s.nodeCount, 2);
    EXPECT_EQ(leaf->u.s.nodes[1], 1);

    // Renderer world with zero counts: kept, nothing behind it.
    const auto *world =
        static_cast<const GfxWorld *>(DB_LookupXAssetHeader(ASSET_TYPE_GFX_MAP, "maps/mp/mp_test.mapbsp", false).data);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->light, nullptr);
    EXPECT_EQ(world->cells, nullptr);

    // Font, menu list, menu, its item, the item's sound.
    const auto *font = Find<Font>(ASSET_TYPE_FONT, "fonts/smallfont");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 2);
    ASSERT_NE(font->material, nullptr);
    EXPECT_STREQ(font->material->info.name, "fonts/smallfont_glyphs");
    ASSERT_NE(font->glyphs, nullptr);
    const auto *list = Find<MenuList>(ASSET_TYPE_MENUFILE, "ui_mp/menus.txt");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->menuCount, 1);
    Menu *menu = Find<Menu>(ASSET_TYPE_MENU, "main");
    // The list entry and the menu found by name must be one record, so the list got a reference to
    // the registered menu.
    EXPECT_EQ(list->menus[0], menu);
    ASSERT_EQ(menu->itemCount, 1);
    MenuItem *item = menu->items[0];
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->window.name, "play_button");
    // The item's link back to its menu must hold the final address of the menu, not a temporary
    // copy.
    EXPECT_EQ(item->parent, menu);
    auto *sound = Find<SoundAliasList>(ASSET_TYPE_SOUND, "ui_click");
    EXPECT_EQ(item->sound, sound);
    ASSERT_EQ(sound->count, 1);
    EXPECT_STREQ(sound->head[0].aliasName, "ui_click");
    EXPECT_STREQ(sound->head[0].strings[0], "ui_click_subtitle");
    SoundFile *file = sound->head[0].soundFile;
    ASSERT_NE(file, nullptr);
    const auto *loaded = Find<LoadedSound>(ASSET_TYPE_LOADED_SOUND, "click.wav");
    EXPECT_EQ(DB_SoundFileVariant(file)->loadSnd, loaded);
    // The 12 bytes behind the reference are carried as stored.
    uint32_t behind;
    // Reads eight bytes in, past the first word and the 4-byte reference. memcpy avoids reading
    // the record through a pointer of the wrong type.
    std::memcpy(&behind, reinterpret_cast<const uint8_t *>(file) + 8, 4);
    EXPECT_EQ(behind, 0xDEADBEEFu);
    ASSERT_EQ(loaded->size, 5);
    EXPECT_EQ(loaded->data[4], 5);

    // Marks: the menu keeps its sound, the sound its loaded file.
    DB_ResetInUseFlags();
    DB_MarkAssetTree(ASSET_TYPE_MENU, menu);
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_SOUND, "ui_click")->inUse);
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_LOADED_SOUND, "click.wav")->inUse);
    DB_MarkAssetTree(ASSET_TYPE_LIGHTDEF, def);
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_IMAGE, "light_falloff")->inUse);
    // Marking a tree covers the asset itself as well as what it refers to, here the entity text.
    DB_MarkAssetTree(ASSET_TYPE_COL_MAP_MP, cm);
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_COL_MAP_MP, "maps/mp/mp_test.mapbsp")->inUse);
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MAP_ENTS, "maps/mp/mp_test.mapbsp")->inUse);
}

TEST_F(ZoneTest, ClipMapStoredAsSinglePlayerIsFoundOnlyAsMultiplayer)
{
    ZoneTestWriter zone;
    // A stored in-use word is not taken: the map unloads like any other.
    ZoneTestClipMap map = MinimalClipMap("maps/sp_map.mapbsp");
    // Gives the file an in-use value that differs from what the loaded record must show.
    map.storedInUse = 1;
    // The type in the zone is single-player, yet the entry must appear under the multiplayer type
    // and not under its own.
    zone.AddAsset(ASSET_TYPE_COL_MAP_SP, ZoneTest_ClipMap(map));
    WriteZone("sp_map", zone);
    ASSERT_FALSE(LoadOne("sp_map", 16).raised) << printed_;
    EXPECT_NE(DB_FindXAssetEntry(ASSET_TYPE_COL_MAP_MP, "maps/sp_map.mapbsp"), nullptr);
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_COL_MAP_SP, "maps/sp_map.mapbsp"), nullptr);
    EXPECT_EQ(cm.inUse, 0);
}

// Walkable bits: ((3n + 31) >> 3) & ~3 bytes, then the submodels (aligned
// to 4) follow at once; a split node's data word is left as stored; null
// runtime lists stay null and others are zero-filled runtime space.
TEST_F(ZoneTest, ClipMapWalkableBitsSplitNodesAndRuntimeLists)
{
    struct Case
    {
        int32_t triangles;
        ptrdiff_t walkableBytes;
        bool nullLists;
    };
    // The sizes follow from the formula: 1 triangle gives 34 >> 3 = 4, 11 give 64 >> 3 = 8, and 0
    // give 31 >> 3 = 3, which the mask turns into 0.
    for (const Case &c : {Case{1, 4, false}, Case{11, 8, true}, Case{0, 0, false}})
    {
        SCOPED_TRACE(c.triangles);
        ZoneTestWriter zone;
        ZoneTestClipMap map = MinimalClipMap("maps/tris.mapbsp");
        map.numTriangles = c.triangles;
        map.splitNode = true;
        map.dynEnts = 2;
        map.nullRuntimeLists = c.nullLists;
        zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(map));
        WriteZone("tris", zone);
        ASSERT_FALSE(LoadOne("tris", 16).raised) << printed_;
        const CollisionMap *cm = ClipMapOf("maps/tris.mapbsp");
        ASSERT_NE(cm, nullptr);
        // Without triangles the indices below would be -1, so these checks apply only when there
        // are some.
        if (c.triangles)
        {
            ASSERT_NE(cm->edgeWalkable, nullptr);
            // The submodels follow at the next multiple of 4.
            const uintptr_t end =
                reinterpret_cast<uintptr_t>(cm->edgeWalkable) + static_cast<uintptr_t>(c.walkableBytes);
            // The byte count is a multiple of 4 already, so the rounding matters only if the bits
            // themselves start off such a boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(cm->subModels), (end + 3) & ~static_cast<uintptr_t>(3));
            // The last byte of the bits has its stored value, so the full length was read and not
            // one byte less.
            EXPECT_EQ(cm->edgeWalkable[c.walkableBytes - 1], 0xA5);
            EXPECT_EQ(cm->triangleVerts[3 * c.triangles - 1], 2);
        }
        EXPECT_FLOAT_EQ(cm->subModels[0].radius, 110.0f);
        ASSERT_EQ(cm->numBrushNodes, 3);
        EXPECT_EQ(cm->brushNodes[1].brushes, cm->leafBrushes);
        // The data word of a split node is no list. It is read as a raw 32-bit value because it
        // must not be taken for a pointer.
        EXPECT_EQ(DB_StoredPointer(&cm->brushNodes[2].brushes), 0xFFFFFFFFu);
        ASSERT_EQ(cm->dynEntCount[0], 2);
        ASSERT_NE(cm->dynEntDefs[0], nullptr);
        EXPECT_FLOAT_EQ(cm->dynEntDefs[0][1].origin[0], 10.0f);
        EXPECT_EQ(cm->dynEntDefs[0][1].health, 100);
        // Only the first of the two entity sets has entries; the second has no array at all.
        EXPECT_EQ(cm->dynEntDefs[1], nullptr);
        for (const uint8_t *list : {cm->dynEntPoses[0], cm->dynEntPhysicsStates[0], cm->dynEntServerStates[0],
                                    cm->dynEntCollisions[0], cm->dynEntCollisions[2]})
        {
            if (c.nullLists)
            {
                EXPECT_EQ(list, nullptr);
                continue;
            }
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(IsAligned(list, 4));
            EXPECT_EQ(list[0], 0);
        }
        // Poses (32 bytes each) come first, then the physics states.
        if (!c.nullLists)
        {
            // Two entities at 32 bytes each.
            EXPECT_EQ(cm->dynEntPhysicsStates[0] - cm->dynEntPoses[0], 64);
        }
        // The next round writes the same zone name and map name, so the zone must be gone by then.
        DB_UnloadAllZones();
    }
}

// The stored network is held to its own nodes as the path data of a BSP
// file is: links, their distances, the visibility size, the node tree's
// leaf lists, the chain order and the node numbers the walks read.
TEST_F(ZoneTest, GameMapsWhoseNetworkLeavesItsNodesAreRefused)
{
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *what;
        // A std::function and not a plain pointer, because some of the changes capture nan or inf.
        std::function<void(ZoneTestGameMap &)> change;
        bool refused;
    };
    // Each case makes one change to a sound network of two nodes. Valid node numbers are 0 and 1,
    // so 2 is the first one past the end. The visibility data may be left out or be the one byte
    // that two nodes need; two bytes are too many.
    const Case cases[] = {
        {"sound", [](ZoneTestGameMap &) {}, false},
        {"no visibility", [](ZoneTestGameMap &m) { m.visBytes = 0; }, false},
        {"last type", [](ZoneTestGameMap &m) { m.nodes[1].type = 19; }, false},
        {"zero distance", [](ZoneTestGameMap &m) { m.nodes[0].links[0].dist = 0.0f; }, false},
        {"link past the nodes", [](ZoneTestGameMap &m) { m.nodes[0].links[0].nodeNum = 2; }, true},
        {"link to itself", [](ZoneTestGameMap &m) { m.nodes[0].links[0].nodeNum = 0; }, true},
        {"negative distance", [](ZoneTestGameMap &m) { m.nodes[0].links[0].dist = -5.0f; }, true},
        {"NaN distance", [nan](ZoneTestGameMap &m) { m.nodes[0].links[0].dist = nan; }, true},
        {"infinite distance", [inf](ZoneTestGameMap &m) { m.nodes[0].links[0].dist = inf; }, true},
        {"huge distance", [](ZoneTestGameMap &m) { m.nodes[0].links[0].dist = 1.0e38f; }, true},
        {"visibility too long", [](ZoneTestGameMap &m) { m.visBytes = 2; }, true},
        {"tree leaf past the nodes", [](ZoneTestGameMap &m) { m.treeLeafSecondNode = 2; }, true},
        // A shared child must be a tree record the loader read, not any
        // place in the zone (here the start of the virtual block).
        {"tree child shared with no tree record", [](ZoneTestGameMap &m) { m.treeBackChild = ZoneTest_Offset(4, 0); },
         true},
        {"chain order past the nodes", [](ZoneTestGameMap &m) { m.firstChainOrder = 2; }, true},
        {"NaN origin", [nan](ZoneTestGameMap &m) { m.nodes[1].origin[2] = nan; }, true},
        {"type past the types", [](ZoneTestGameMap &m) { m.nodes[1].type = 20; }, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built anew in each round so that a change does not carry over into the next case.
        ZoneTestGameMap map;
        map.name = "maps/mp/mp_net.mapbsp";
        map.nodes.resize(2);
        // The two nodes link to each other, so each has a link record for the cases to change.
        map.nodes[0].links = {{96.0f, 1}};
        map.nodes[1].links = {{96.0f, 0}};
        map.visBytes = 1;  // (2 x 1 + 7) / 8
        map.treeDepth = 2;
        // Applied after the network is complete, since the changes index nodes and links that have
        // to exist by then.
        c.change(map);
        ZoneTestWriter zone;
        AddWorldScriptStrings(zone);
        zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(map));
        WriteZone("net", zone);
        const CapturedError error = LoadOne("net", 16);
        EXPECT_EQ(error.raised, c.refused) << error.message;
        if (c.refused)
        {
            EXPECT_EQ(error.message, "Fastfile for zone 'net' is corrupt or unreadable.");
        }
        // Runs after a refusal too, so that each case starts without zones.
        DB_UnloadAllZones();
    }
}

// A leaf may name the root of a box-tree chain, not the trees below it:
// every trace through the leaf would walk the chain once per named tree.
TEST_F(ZoneTest, ClipMapLeafsNameOnlyTheRootsOfBoxTrees)
{
    // Names 0, 1, 2 and then all 4 trees of one chain. Tree 0 is the root and each tree's child is
    // the next, so a count of 2 already takes in a tree that lies below another.
    for (const uint16_t named : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(4)})
    {
        SCOPED_TRACE(named);
        ZoneTestClipMap map = MinimalClipMap("maps/mp/mp_roots.mapbsp");
        map.aabbChain = 4;
        map.leafAabbCount = named;
        ZoneTestWriter zone;
        AddWorldScriptStrings(zone);
        zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(map));
        WriteZone("roots", zone);
        const CapturedError error = LoadOne("roots", 16);
        if (named <= 1)
        {
            ASSERT_FALSE(error.raised) << error.message;
            const CollisionMap *cm = ClipMapOf("maps/mp/mp_roots.mapbsp");
            ASSERT_EQ(cm->numAabbTrees, 4);
            // Tree 2 leads to tree 3, the last one, which shows that the map really holds a chain
            // and not four separate trees.
            EXPECT_EQ(cm->aabbTrees[2].childOrPartition, 3);
            EXPECT_EQ(cm->leafs[0].collAabbCount, named);
        }
        else
        {
            EXPECT_EQ(error.message, "Fastfile for zone 'roots' is corrupt or unreadable.");
            // A refused zone must not stay on record as loaded.
            EXPECT_FALSE(DB_IsZoneNameLoaded("roots"));
        }
        DB_UnloadAllZones();
    }
}

// Game maps differ from collision maps here: the stored type is kept, and a single-player game map
// is not taken in under the multiplayer type but refused.
TEST_F(ZoneTest, GameMapTypesStayApartAndSinglePlayerMapsHaveNoRecord)
{
    ZoneTestGameMap map;
    map.name = "maps/mp/mp_path.mapbsp";
    map.nodes.resize(1);
    ZoneTestWriter zone;
    AddWorldScriptStrings(zone);
    zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(map));
    WriteZone("path_mp", zone);
    ASSERT_FALSE(LoadOne("path_mp", 16).raised) << printed_;
    EXPECT_NE(DB_FindXAssetEntry(ASSET_TYPE_GAME_MAP_MP, "maps/mp/mp_path.mapbsp"), nullptr);
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_GAME_MAP_SP, "maps/mp/mp_path.mapbsp"), nullptr);
    DB_UnloadAllZones();

    // The single-player game map's pool holds no record: the zone is refused.
    ZoneTestWriter sp;
    AddWorldScriptStrings(sp);
    sp.AddAsset(ASSET_TYPE_GAME_MAP_SP, ZoneTest_GameMap(map));
    WriteZone("path_sp", sp);
    EXPECT_TRUE(LoadOne("path_sp", 16).raised);
    // The same map under the single-player type must not have left an entry under the other type
    // either.
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_GAME_MAP_MP, "maps/mp/mp_path.mapbsp"), nullptr);
}

// Path trees and renderer-world cells that hold their own kind inline load
// to a depth of 64 levels; a zone nesting deeper is refused as corrupt.
TEST_F(ZoneTest, DeepNestingOfPathTreesAndCellsEndsTheLoad)
{
    const std::string corrupt = "Fastfile for zone 'nested' is corrupt or unreadable.";
    struct Case
    {
        // Picks the record that nests: path tree levels when true, cells joined by portals when
        // false.
        bool pathTree;
        int depth;
        bool refused;
    };
    // 40 lies below the limit of 64 and 500 well above it, so the test does not pin the exact
    // level at which the load ends.
    for (const Case &c : {Case{true, 40, false}, Case{true, 500, true}, Case{false, 40, false}, Case{false, 500, true}})
    {
        SCOPED_TRACE(testing::Message() << (c.pathTree ? "path tree " : "cells ") << c.depth);
        ZoneTestWriter zone;
        AddWorldScriptStrings(zone);
        if (c.pathTree)
        {
            ZoneTestGameMap map;
            map.name = "maps/nested";
            map.nodes.resize(2);
            map.treeDepth = c.depth;
            zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(map));
        }
        else
        {
            ZoneTestGfxWorld world;
            world.name = "maps/nested";
            world.cellDepth = c.depth;
            zone.AddAsset(ASSET_TYPE_GFX_MAP, ZoneTest_GfxWorld(world));
        }
        WriteZone("nested", zone);
        CapturedError error = LoadOne("nested", 16);
        EXPECT_EQ(error.raised, c.refused) << error.message;
        if (c.refused)
        {
            EXPECT_EQ(error.message, corrupt);
            EXPECT_FALSE(DB_IsZoneNameLoaded("nested"));
        }
        else if (c.pathTree)
        {
            const auto *map =
                static_cast<const GameMap *>(DB_LookupXAssetHeader(ASSET_TYPE_GAME_MAP_MP, "maps/nested", false).data);
            const PathNodeTree *tree = &map->pathData.tree[0];
            int levels = 0;
            // Follows the first child down while the axis says the record is a split; child must
            // not be read on a leaf.
            while (tree->axis >= 0)
            {
                tree = tree->u.child[0];
                ASSERT_NE(tree, nullptr);
                levels++;
            }
            // The leaf counts as a level of the tree but not as a step of this walk: a depth of 40
            // gives 39 steps.
            EXPECT_EQ(levels, c.depth - 1);
            EXPECT_EQ(tree->u.s.nodes[1], 1);
        }
        else
        {
            const auto *world =
                static_cast<const GfxWorld *>(DB_LookupXAssetHeader(ASSET_TYPE_GFX_MAP, "maps/nested", false).data);
            const GfxCell *cell = world->cells;
            int levels = 0;
            // Goes through the first portal of each cell until one has none. Here the first cell
            // is not counted in the depth, so 40 means 40 steps and 41 cells.
            while (cell->portalCount)
            {
                cell = cell->portals[0].cell;
                ASSERT_NE(cell, nullptr);
                levels++;
            }
            EXPECT_EQ(levels, c.depth);
        }
        DB_UnloadAllZones();
    }
}

TEST_F(ZoneTest, RendererWorldLightAndSizedBlobs)
{
    ZoneTestWriter zone;
    ZoneTestLightDef lightDef;
    lightDef.name = "light_spot";
    lightDef.image = ZoneTest_NamedImage("spot_cookie");
    ZoneTestGfxWorld world;
    world.name = "maps/gfx.mapbsp";
    world.light = true;
    // The definition is stored with the world and not added to the zone separately, but must be
    // registered under its own name.
    world.lightDef = ZoneTest_LightDef(lightDef);
    // The size is cut down to a multiple of 16: 31 gives 16 bytes and 15 gives none.
    world.blobSizes[0] = 31;  // 16 bytes
    world.blobSizes[1] = 15;  // none, but aligned
    world.material = ZoneTest_NamedMaterial("sky_test");
    zone.AddAsset(ASSET_TYPE_GFX_MAP, ZoneTest_GfxWorld(world));
    WriteZone("gfx", zone);
    ASSERT_FALSE(LoadOne("gfx", 16).raised) << printed_;
    const auto *loaded =
        static_cast<const GfxWorld *>(DB_LookupXAssetHeader(ASSET_TYPE_GFX_MAP, "maps/gfx.mapbsp", false).data);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->light, nullptr);
    const auto *def = Find<LightDef>(ASSET_TYPE_LIGHTDEF, "light_spot");
    EXPECT_EQ(loaded->light->def, def);
    // The second blob is empty but still gets an address, right behind the 16 bytes of the first.
    EXPECT_EQ(loaded->blobs[1].data - loaded->blobs[0].data, 16);
    ASSERT_NE(loaded->lastMaterial, nullptr);
    EXPECT_STREQ(loaded->lastMaterial->info.name, "sky_test");

    DB_ResetInUseFlags();
    DB_MarkAssetTree(ASSET_TYPE_GFX_MAP, loaded);
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_LIGHTDEF, "light_spot")->inUse);
    // The image is two steps away, from the world to its light definition and from there to the
    // image, so the marks must go all the way down.
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_IMAGE, "spot_cookie")->inUse);
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "sky_test")->inUse);
}

// An item's type decides what its typeData points to, and a reader that picks the wrong form would
// misread the bytes after it. The six items cover text, materials, a list of strings with and
// without a value, and two types that have none of these.
TEST_F(ZoneTest, MenuItemsLoadTheirTypeDataExpressionsAndKeyHandlers)
{
    ZoneTestWriter zone;
    ZoneTestMenu menu;
    menu.name = "options";
    menu.keyActions = {"close self", "open main", "exec quit"};
    ZoneTestMenuItem text;
    text.name = "title";
    text.type = 13;
    text.typeText = "OPTIONS";
    // Each pair is a data type and a text. Only the entry of type 2 holds a string; the others
    // hold a plain value.
    text.expression = {{0, ""}, {2, "ui_mapname"}, {1, ""}};
    ZoneTestMenuItem materials;
    materials.name = "slider";
    materials.type = 6;
    materials.typeText = "slider_text";
    materials.typeMaterial = ZoneTest_NamedMaterial("slider_bar");
    ZoneTestMenuItem emptyStrings;
    emptyStrings.name = "list";
    emptyStrings.type = 12;
    // Stores a null, which must stay null although items of this type can have strings.
    emptyStrings.typeData = 0;
    ZoneTestMenuItem strings;
    strings.name = "choices";
    strings.type = 12;
    strings.typeText = "first";
    ZoneTestMenuItem plain;
    plain.name = "plain";
    plain.type = 4;
    ZoneTestMenuItem other;
    other.name = "other";
    other.type = 1;
    // The checks below find the items by their place in this list.
    menu.items = {text, materials, emptyStrings, strings, plain, other};
    zone.AddAsset(ASSET_TYPE_MENU, ZoneTest_Menu(menu));
    // No items, but a stored items value: aligned space of no bytes.
    ZoneTestMenu bare;
    bare.name = "bare";
    zone.AddAsset(ASSET_TYPE_MENU, ZoneTest_Menu(bare));
    WriteZone("menus", zone);
    ASSERT_FALSE(LoadOne("menus", 16).raised) << printed_;

    Menu *loaded = Find<Menu>(ASSET_TYPE_MENU, "options");
    ASSERT_NE(loaded, nullptr);
    const MenuKeyHandler *handler = loaded->keyHandlers;
    // The handlers form a linked chain in the order of keyActions, and the null after the third
    // shows that nothing more hangs on it.
    for (const char *action : {"close self", "open main", "exec quit"})
    {
        ASSERT_NE(handler, nullptr);
        EXPECT_STREQ(handler->action, action);
        handler = handler->next;
    }
    EXPECT_EQ(handler, nullptr);
    ASSERT_EQ(loaded->itemCount, 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(loaded->items[i]->parent, loaded) << i;
    const MenuItem *title = loaded->items[0];
    EXPECT_STREQ(title->typeData.text, "OPTIONS");
    const MenuExpression &expression = title->expressions[0];
    ASSERT_EQ(expression.numEntries, 3);
    EXPECT_EQ(expression.entries[0]->value.value, 0x42u);  // dataType 0: carried as stored
    // The string form of the value is valid only for this entry; the same union holds a number in
    // its neighbours.
    EXPECT_STREQ(expression.entries[1]->value.string, "ui_mapname");
    EXPECT_EQ(expression.entries[2]->value.value, 0x42u);
    const MenuItem *slider = loaded->items[1];
    ASSERT_NE(slider->typeData.materials, nullptr);
    EXPECT_STREQ(slider->typeData.materials->text, "slider_text");
    EXPECT_EQ(slider->typeData.materials->materials[0], Find<Material>(ASSET_TYPE_MATERIAL, "slider_bar"));
    EXPECT_EQ(loaded->items[2]->typeData.data, nullptr);
    EXPECT_STREQ(loaded->items[3]->typeData.strings->strings[0], "first");
    EXPECT_NE(loaded->items[4]->typeData.data, nullptr);
    // An item of type 1 keeps the stored marker as it is. It is compared as a raw value because it
    // does not point anywhere.
    EXPECT_EQ(DB_StoredPointer(&loaded->items[5]->typeData), 0xFFFFFFFFu);
    EXPECT_STREQ(loaded->items[5]->window.name, "other");

    const Menu *empty = Find<Menu>(ASSET_TYPE_MENU, "bare");
    EXPECT_EQ(empty->itemCount, 0);
    EXPECT_NE(empty->items, nullptr);

    DB_ResetInUseFlags();
    DB_MarkAssetTree(ASSET_TYPE_MENU, loaded);
    // The material is reached through the item's type data, so marking a menu has to look at the
    // types of its items as well.
    EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_MATERIAL, "slider_bar")->inUse);
}

TEST_F(ZoneTest, SoundAliasesLoadTheirFilesByType)
{
    ZoneTestWriter zone;
    ZoneTestSound sound;
    sound.name = "amb_wind";
    ZoneTestSoundAlias streamed;
    streamed.aliasName = "amb_wind";
    streamed.fileType = 2;
    streamed.dir = "ambient";
    streamed.fileName = "wind.wav";
    ZoneTestSoundAlias typeZero = streamed;
    // Types 0 and 2 are both read as a directory and a file name; type 3 has a primed start in
    // addition.
    typeZero.fileType = 0;
    typeZero.fileName = "wind0.wav";
    ZoneTestSoundAlias primed = streamed;
    primed.fileType = 3;
    primed.fileName = "wind_primed.wav";
    primed.primedSize = 100;
    ZoneTestSoundAlias primedEmpty = primed;
    // A primed alias without bytes: it has a primed record, but that record's data must be null.
    primedEmpty.primedSize = 0;
    ZoneTestSoundAlias primedAfter = primed;  // its start follows the first one's in the large block
    primedAfter.fileName = "wind_primed2.wav";
    primedAfter.primedSize = 8;
    // The checks below rely on this order: 2 is the first primed start, 3 the empty one and 4 the
    // one after it.
    sound.aliases = {streamed, typeZero, primed, primedEmpty, primedAfter};
    zone.AddAsset(ASSET_TYPE_SOUND, ZoneTest_Sound(sound));
    ZoneTestSound empty;
    empty.name = "silence";
    zone.AddAsset(ASSET_TYPE_SOUND, ZoneTest_Sound(empty));
    // The sound-driver globals: a 23,556-byte record with only its name behind it.
    zone.AddAsset(ASSET_TYPE_SNDDRIVERGLOBALS, ZONE_TEST_FOLLOWS, [](ZoneImageWriter &w, uint32_t *slotOut) {
        ZoneTestRecord record(23556);
        // Marks the name as following and puts a known value at offset 100, to be looked for after
        // the load.
        record.U32(0, ZONE_TEST_FOLLOWS).U32(100, 77);
        ZoneTest_WriteAssetRoot(
            w, ZONE_TEST_FOLLOWS, record.bytes.data(), record.bytes.size(),
            [](ZoneImageWriter &data) {
                // The name goes to the virtual block. The push needs its pop, or the writer would
                // put later data in the wrong block.
                data.PushBlock(XFILE_BLOCK_VIRTUAL);
                data.Align(0);
                data.WriteString("globals");
                data.PopBlock();
            },
            slotOut);
    });
    WriteZone("sounds", zone);
    ASSERT_FALSE(LoadOne("sounds", 16).raised) << printed_;

    auto *list = Find<SoundAliasList>(ASSET_TYPE_SOUND, "amb_wind");
    ASSERT_EQ(list->count, 5);
    for (int i = 0; i < 5; i++)
    {
        const StreamedSound &file = DB_SoundFileVariant(list->head[i].soundFile)->streamSnd;
        EXPECT_STREQ(file.dir, "ambient") << i;
        EXPECT_STREQ(file.fileName, sound.aliases[static_cast<size_t>(i)].fileName.c_str()) << i;
    }
    // A plain streamed file has no primed start, so the pointer must be null and not left with a
    // stored value.
    EXPECT_EQ(DB_SoundFileVariant(list->head[0].soundFile)->streamSnd.primeSnd, nullptr);
    const PrimedSound *start = DB_SoundFileVariant(list->head[2].soundFile)->streamSnd.primeSnd;
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start->name, "wind_primed.wav");
    ASSERT_EQ(start->size, 100);
    EXPECT_TRUE(IsAligned(start->data, 2048));
    // The last of the 100 bytes matches, so the data was read in full.
    EXPECT_EQ(start->data[99], ZoneTest_PrimedByte(99));
    EXPECT_EQ(DB_SoundFileVariant(list->head[3].soundFile)->streamSnd.primeSnd->data, nullptr);
    // Each primed start begins on a 2,048-byte boundary: the second one at
    // the next boundary after the first one's 100 bytes.
    const PrimedSound *after = DB_SoundFileVariant(list->head[4].soundFile)->streamSnd.primeSnd;
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->size, 8);
    EXPECT_EQ(after->data - start->data, 2048);
    EXPECT_EQ(after->data[7], ZoneTest_PrimedByte(7));

    const auto *globals = static_cast<const SndDriverGlobals *>(
        DB_LookupXAssetHeader(ASSET_TYPE_SNDDRIVERGLOBALS, "globals", false).data);
    ASSERT_NE(globals, nullptr);
    uint32_t stored;
    // The values begin after the 4-byte name pointer, so 96 here is offset 100 of the record.
    std::memcpy(&stored, globals->values + 96, sizeof(stored));
    EXPECT_EQ(stored, 77u);

    // Count 0 with a stored head: aligned space of no bytes, no alias.
    const auto *silence = Find<SoundAliasList>(ASSET_TYPE_SOUND, "silence");
    EXPECT_EQ(silence->count, 0);
    EXPECT_NE(silence->head, nullptr);
}

// Traces index the map's tables with the numbers its records hold: a zone
// whose numbers leave their tables is refused when it loads.
TEST_F(ZoneTest, ClipMapWhoseIndicesLeaveTheirTablesIsRefused)
{
    struct Case
    {
        const char *label;
        // A child of 0 or more is a node and a negative one is leaf -1 - child. With one node and
        // one leaf, 0 and -1 are the only numbers that name something.
        int16_t children[2];
        // The map has one brush, so 0 is valid and 1 is the first index past the table.
        uint16_t leafBrush;
        bool refused;
    };
    // A node that leads back to itself is in range but would keep a walk down the tree from
    // ending, so a range check alone is not enough. The child -2 means leaf 1, which does not
    // exist.
    const Case cases[] = {
        {"leaf 0 twice", {-1, -1}, 0, false},       {"node back to itself", {0, -1}, 0, true},
        {"node past the last", {1, -1}, 0, true},   {"leaf past the last", {-1, -2}, 0, true},
        {"brush past the last", {-1, -1}, 1, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        ZoneTestWriter zone;
        ZoneTestClipMap map = MinimalClipMap("maps/idx.mapbsp");
        map.nodeChildren[0] = c.children[0];
        map.nodeChildren[1] = c.children[1];
        map.leafBrush = c.leafBrush;
        // Gives each case triangles too, so the accepted one also shows that valid triangle data
        // passes the checks.
        map.numTriangles = 2;
        zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(map));
        WriteZone("idx", zone);
        CapturedError error = LoadOne("idx", 16);
        EXPECT_EQ(error.raised, c.refused) << error.message;
        if (c.refused)
        {
            EXPECT_EQ(error.message, "Fastfile for zone 'idx' is corrupt or unreadable.");
        }
        DB_UnloadAllZones();
    }
}

// A brush side stored inline is one element: a brush that claims more sides
// than that would make traces read past it, so the zone is refused.
TEST_F(ZoneTest, ABrushClaimingMoreInlineSidesThanOneIsRefused)
{
    for (int sides : {1, 2})
    {
        SCOPED_TRACE(sides);
        ZoneTestWriter zone;
        ZoneTestClipMap map = MinimalClipMap("maps/inline.mapbsp");
        // The one accepted count and the first one too many are tried on the map's box brush.
        map.boxBrushInlineSides = sides;
        zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(map));
        WriteZone("inline", zone);
        CapturedError error = LoadOne("inline", 16);
        EXPECT_EQ(error.raised, sides > 1) << error.message << printed_;
        if (sides > 1)
        {
            EXPECT_EQ(error.message, "Fastfile for zone 'inline' is corrupt or unreadable.");
        }
        DB_UnloadAllZones();
    }
}

// With zones in use, the world collision code takes the map zone's collision
// map: a trace through the zone's one brush stops at its face.
TEST_F(ZoneTest, ZoneCollisionMapServesWorldTraces)
{
    WriteZone("mp_test", MinimalMapZone());
    ASSERT_FALSE(LoadOne("mp_test", 16).raised) << printed_;
    // The mode is global, so the old value is kept and put back at the end. The checks after the
    // switch use EXPECT: an ASSERT would return before the reset and the restore.
    const bool fastFileWas = Com_UsingFastFiles();
    Test_UseFastFile(true);
    int32_t checksum = 0;
    // The zone has to be loaded already; this call takes its collision map and hands back the
    // checksum that the zone stored.
    CapturedError error = Test_CaptureError([&] { CM_LoadMap("maps/mp/mp_test.mapbsp", &checksum); });
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(checksum, 0x1234);
    EXPECT_STREQ(cm.name, "maps/mp/mp_test.mapbsp");

    // Used for both corners of the box, which makes the trace a plain line.
    const float zero[3] = {};
    const float start[3] = {-200.0f, 0.0f, 0.0f};
    const float end[3] = {200.0f, 0.0f, 0.0f};
    TraceResult hit;
    CM_TraceBox(&hit, start, end, zero, zero, 0, 1);
    // The face is at x = -64 and the trace starts at -200, so it covers 136 of 400 units, a
    // fraction of 0.34. The tolerance allows for a stop slightly short of the face.
    EXPECT_NEAR(hit.fraction, (200.0f - 64.0f) / 400.0f, 0.01f);
    // The normal points back towards the start of the trace.
    EXPECT_FLOAT_EQ(hit.normal[0], -1.0f);
    // The same line raised to z = 100 passes over the brush, so the trace must run its full
    // length.
    const float above[3] = {-200.0f, 0.0f, 100.0f};
    const float aboveEnd[3] = {200.0f, 0.0f, 100.0f};
    TraceResult miss;
    CM_TraceBox(&miss, above, aboveEnd, zero, zero, 0, 1);
    EXPECT_FLOAT_EQ(miss.fraction, 1.0f);

    // The clip map points into zone memory that TearDown is about to release, so it is reset while
    // the zone is still loaded.
    CM_ResetClipMap();
    Test_UseFastFile(fastFileWas);
}

// The renderer world's grid reads max - min + 1 row starts on its row axis,
// then the row data; the six runtime lists of 32-byte records are placed in
// the order of offsets 24, 36, 28, 40, 32, 44, the two counts taking turns.
TEST_F(ZoneTest, RendererWorldGridRowsAndRuntimeListOrder)
{
    ZoneTestWriter zone;
    ZoneTestGfxWorld world;
    world.name = "maps/grid.mapbsp";
    world.gridRowAxis = 1;
    world.gridMins[1] = 2;
    world.gridMaxs[1] = 4;  // rows 2, 3 and 4
    world.gridMaxs[0] = 9;  // the other axes do not count
    // One start for each of the rows 2, 3 and 4, as 4 - 2 + 1 = 3.
    world.gridRowStarts = {11, 22, 33};
    world.gridRowData = {1, 2, 3, 4};
    world.runtimeListCounts[0] = 1;
    world.runtimeListCounts[1] = 2;
    world.material = ZoneTest_NamedMaterial("grid_sky");
    zone.AddAsset(ASSET_TYPE_GFX_MAP, ZoneTest_GfxWorld(world));
    // Stored after the world, this file reads correctly only if the world's reader took exactly
    // the bytes that belong to it.
    zone.AddRawFile("after.cfg", "in step");
    WriteZone("grid", zone);
    ASSERT_FALSE(LoadOne("grid", 16).raised) << printed_;
    const auto *loaded =
        static_cast<const GfxWorld *>(DB_LookupXAssetHeader(ASSET_TYPE_GFX_MAP, "maps/grid.mapbsp", false).data);
    ASSERT_NE(loaded, nullptr);

    const GfxGrid &grid = loaded->grid;
    ASSERT_NE(grid.rowStarts, nullptr);
    EXPECT_EQ(grid.rowStarts[0], 11);
    EXPECT_EQ(grid.rowStarts[2], 33);
    ASSERT_NE(grid.rowData, nullptr);
    // The row data begins right after the third row start, with no gap for alignment.
    EXPECT_EQ(grid.rowData, reinterpret_cast<const uint8_t *>(grid.rowStarts + 3));
    EXPECT_EQ(std::vector<uint8_t>(grid.rowData, grid.rowData + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_NE(loaded->lastMaterial, nullptr);
    EXPECT_STREQ(loaded->lastMaterial->info.name, "grid_sky");
    EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "in step");

    // One record for the lists counted at offset 0, two for those at 4.
    const uint8_t *const *lists = loaded->runtimeData.lists;
    const struct
    {
        int list;
        int next;
        ptrdiff_t bytes;  // the list's size: where the next one starts
    } order[] = {{2, 5, 32}, {5, 3, 64}, {3, 6, 32}, {6, 4, 64}, {4, 7, 32}};
    for (const auto &o : order)
    {
        SCOPED_TRACE(o.list);
        ASSERT_NE(lists[o.list], nullptr);
        // The lists start on 16-byte boundaries. Their sizes are multiples of 32, so no padding
        // comes between them and each distance is exactly the size of the list before.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lists[o.list]) % 16, 0u);
        EXPECT_EQ(lists[o.next] - lists[o.list], o.bytes);
    }
    // List 7 is placed last and has two records, which makes 64 bytes.
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(lists[7][i], 0) << i;  // runtime space is zero-filled
}
