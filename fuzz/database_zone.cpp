// Zone files ("fastfiles") as a mod or a user map brings them, loaded and
// unloaded again.  The first byte of an input chooses how the rest is used:
// with its low bit clear the rest is the inflated image (stream header,
// asset list, script strings, every record layout), which the target
// compresses into a zone file, so that mutations reach the record readers
// rather than the inflater; with it set the rest is the whole file as it
// lies on disk.  Bits 1 to 3 choose the zone's load flags.  Whatever a zone
// holds, unloading it gives all its memory back.
#include "fuzz/fuzz.h"
#include "database/database.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"

#include <string>
#include <vector>

namespace
{
std::string fuzz_install;

void Prepare()
{
    if (!fuzz_install.empty())
        return;
    Fuzz_InitCore();
    TestFs_StartWithFreshHome("fuzzdbhome");
    Dvar_AssignStringByName("fs_game", "");
    fuzz_install = Fuzz_StartZoneInstall("fuzzdbinstall");
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    static const int flagChoices[8] = {16, 8, 4, 1, 32, 0x80, 0x100, 0x800};
    const int flags = flagChoices[(data[0] >> 1) & 7];
    std::string file;
    if (data[0] & 1)
        file.assign(reinterpret_cast<const char *>(data + 1), size - 1);
    else
        file = ZoneTest_FileFromImage(std::vector<uint8_t>(data + 1, data + size));
    const std::string path = ZoneTest_ZonePath(fuzz_install, "fuzz_zone");
    if (!ZoneTest_WriteFile(path, file))
        Fuzz_Finding("cannot write %s", path.c_str());

    const int freeBefore = PMem_FreeBytes();
    Fuzz_RunTrapped([&] {
        const XZoneInfo zone = {"fuzz_zone", flags, 0};
        DB_LoadZoneList(&zone, 1, 0);
    });
    Fuzz_RunTrapped([] { DB_UnloadAllZones(); });
    if (PMem_FreeBytes() != freeBefore)
        Fuzz_Finding("a zone kept %d bytes after it was unloaded", freeBefore - PMem_FreeBytes());
}

// --- Seeds: every record layout the zone writer knows -----------------------------------

void AddStrings(ZoneTestWriter &zone)
{
    for (const char *text : {"", "tag_origin", "j_gun", "fire", "door", "guard_post"})
        zone.AddScriptString(text);
}

std::string Seed(int flagsChoice, const ZoneTestWriter &zone)
{
    const std::vector<uint8_t> image = zone.BuildImage();
    std::string seed(1, static_cast<char>(flagsChoice << 1));
    seed.append(image.begin(), image.end());
    return seed;
}

ZoneTestWriter TextZone()
{
    ZoneTestWriter zone;
    AddStrings(zone);
    zone.AddRawFile("maps/mp/gametypes/dm.gsc", "main()\n{\n    level.x = 1;\n}\n");
    zone.AddLocalize("MENU_PLAY", "Play");
    zone.AddStringTable("mp/teams.csv", 2, 2, {"axis", "1", "allies", ""});
    zone.AddMapEnts("maps/mp/mp_test.mapbsp", "{\n\"classname\" \"worldspawn\"\n}\n");
    zone.AddPackIndex("pack");
    const int shared = zone.AddRawFile("shared.cfg", "set a 1\n", ZONE_TEST_SHARED);
    zone.AddSlotReference(ASSET_TYPE_RAWFILE, shared);
    return zone;
}

ZoneTestWriter LayoutZone()
{
    ZoneTestWriter zone;
    AddStrings(zone);
    ZoneTestPhysPreset preset;
    preset.name = "wood";
    preset.sndAliasPrefix = "phys_wood";
    preset.mass = 0.5f;
    zone.AddAsset(ASSET_TYPE_PHYSPRESET, ZoneTest_PhysPreset(preset));
    ZoneTestPhysConstraints set;
    set.name = "hinges";
    set.constraints[0].label = 1;
    set.constraints[0].type = 3;
    set.constraints[0].bone1 = "j_hinge";
    set.constraints[0].material = ZoneTest_NamedMaterial("rope_mtl");
    zone.AddAsset(ASSET_TYPE_PHYSCONSTRAINTS, ZoneTest_PhysConstraints(set));
    const ZoneTestAsset crate = ZoneTest_NamedXModel("crate", ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_XMODEL, crate);
    ZoneTestDestructibleDef def;
    def.name = "dest_crate";
    def.pristineModel = crate.Ref();
    def.pieces.resize(1);
    def.pieces[0].stages[0].model = crate.Ref();
    def.pieces[0].stages[0].breakNotify = "crate_broken";
    def.pieces[0].attachBone = "tag_origin";
    zone.AddAsset(ASSET_TYPE_DESTRUCTIBLEDEF, ZoneTest_DestructibleDef(def));
    ZoneTestXAnim clip;
    clip.name = "walk";
    clip.numFrames = 3;
    clip.boneNames = {1, 2};
    clip.notifies = {{3, 0.5f}};
    clip.dataShorts = {1, 2, 3, 4};
    clip.dataBytes = {5, 6};
    clip.indices = {0, 1, 2};
    zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(clip));
    ZoneTestTechniqueSet techniques;
    techniques.name = "tech";
    zone.AddAsset(ASSET_TYPE_TECHSET, ZoneTest_TechniqueSet(techniques));
    zone.AddAsset(ASSET_TYPE_IMAGE, ZoneTest_NamedImage("white"));
    zone.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_NamedMaterial("wall"));
    ZoneTestFx fx;
    fx.name = "fx/explosion";
    zone.AddAsset(ASSET_TYPE_FX, ZoneTest_Fx(fx));
    ZoneTestImpactFx impacts;
    impacts.name = "default";
    zone.AddAsset(ASSET_TYPE_IMPACTFX, ZoneTest_ImpactFx(impacts));
    ZoneTestWeapon weapon;
    weapon.name = "rifle_mp";
    weapon.gunModel = ZoneTest_NamedXModel("viewmodel_rifle");
    weapon.worldModel = ZoneTest_NamedXModel("weapon_rifle");
    weapon.hideTag = 1;
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(weapon));
    return zone;
}

ZoneTestWriter MapZone()
{
    ZoneTestWriter zone;
    AddStrings(zone);
    ZoneTestClipMap clip;
    clip.name = "maps/mp/mp_test.mapbsp";
    clip.mapEnts = ZoneTest_MapEnts(clip.name, std::string("{\n\"classname\" \"worldspawn\"\n}\n") + '\0');
    clip.checksum = 0x1234;
    zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(clip));
    ZoneTestLightDef lightDef;
    lightDef.name = "light_point";
    lightDef.image = ZoneTest_NamedImage("light_falloff");
    const ZoneTestAsset light = ZoneTest_LightDef(lightDef, ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_LIGHTDEF, light);
    ZoneTestComMap com;
    com.name = clip.name;
    com.lights = {{0, 0.0f, std::nullopt}, {3, 256.0f, std::string("light_point")}};
    com.waterCells = 2;
    zone.AddAsset(ASSET_TYPE_COM_MAP, ZoneTest_ComMap(com));
    ZoneTestGameMap game;
    game.name = clip.name;
    ZoneTestPathNode node;
    node.targetname = 4;
    node.links = {{96.0f, 1}};
    ZoneTestPathNode other;
    other.type = 19;
    other.target = 5;
    game.nodes = {node, other};
    game.visBytes = 1;
    game.treeDepth = 2;
    zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(game));
    ZoneTestGfxWorld world;
    world.name = clip.name;
    zone.AddAsset(ASSET_TYPE_GFX_MAP, ZoneTest_GfxWorld(world));
    ZoneTestFont font;
    font.name = "fonts/smallfont";
    font.glyphCount = 2;
    font.material = ZoneTest_NamedMaterial("fonts/glyphs");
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
    item.name = "play";
    item.sound = click.Ref();
    menu.items = {item};
    ZoneTestMenuList list;
    list.name = "ui_mp/menus.txt";
    list.menus = {ZoneTest_Menu(menu, ZONE_TEST_SHARED)};
    zone.AddAsset(ASSET_TYPE_MENUFILE, ZoneTest_MenuList(list));
    return zone;
}

std::vector<std::string> Seeds()
{
    const std::string textFile = TextZone().BuildFile();
    return {
        Seed(0, TextZone()),
        Seed(1, LayoutZone()),
        Seed(0, MapZone()),
        Seed(2, LayoutZone()),
        std::string(1, '\1') + textFile,
        std::string(1, '\1') + ZoneTest_Damage(textFile, ZoneTestDamage::BadMagic),
    };
}
}  // namespace

FUZZ_TARGET(database_zone, Run, Seeds);
