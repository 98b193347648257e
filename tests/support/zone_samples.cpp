// Sample zones for the zone loader's tests and fuzz target (see
// zone_samples.h).
#include "tests/support/zone_samples.h"

#include "database/database.h"
#include "database/db_records.h"

#include <string>

// The samples that use the ZSS_ constants call this before they add any asset. A string added,
// removed or moved here has to be matched by those constants.
void ZoneSample_AddScriptStrings(ZoneTestWriter &zone)
{
    for (const char *text : {"", "tag_origin", "j_gun", "fire", "weap_fire", "door_target"})
        zone.AddScriptString(text);
}

ZoneTestAsset ZoneSample_EmptyFx(const std::string &name, uint32_t header)
{
    // Only the name is set: the samples use such an effect where a record merely needs one to
    // point to.
    ZoneTestFx fx;
    fx.name = name;
    return ZoneTest_Fx(fx, header);
}

// A preset, a constraint set and a destructible, each with just a few fields set so that its
// nested strings, material or models are present.
ZoneTestWriter ZoneSample_PhysicsZone()
{
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    ZoneTestPhysPreset preset;
    preset.name = "p";
    preset.sndAliasPrefix = "s";
    const ZoneTestAsset shared = ZoneTest_PhysPreset(preset, ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_PHYSPRESET, shared);
    ZoneTestPhysConstraints set;
    set.name = "c";
    set.constraints[0].label = ZSS_TAG_ORIGIN;
    set.constraints[0].bone1 = "b";
    set.constraints[0].material = ZoneTest_NamedMaterial("m");
    zone.AddAsset(ASSET_TYPE_PHYSCONSTRAINTS, ZoneTest_PhysConstraints(set));
    ZoneTestDestructibleDef def;
    def.name = "d";
    def.pristineModel = ZoneTest_NamedXModel("x", ZONE_TEST_SHARED);
    def.pieces.resize(1);
    // The stage refers to the pristine model instead of carrying a second one, which is why that
    // model is built as shared and assigned before Ref() is taken.
    def.pieces[0].stages[0].model = def.pristineModel.Ref();
    def.pieces[0].stages[0].breakNotify = "n";
    def.pieces[0].attachBone = "t";
    def.pieces[0].pieceLabel = ZSS_FIRE;
    zone.AddAsset(ASSET_TYPE_DESTRUCTIBLEDEF, ZoneTest_DestructibleDef(def));
    return zone;
}

ZoneTestWriter ZoneSample_AnimationZone()
{
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    ZoneTestXAnim clip;
    clip.name = "a";
    clip.numFrames = 256;
    clip.boneNames = {ZSS_J_GUN};
    clip.notifies = {{ZSS_FIRE, 0.5f}};
    clip.rootMotion = true;
    ZoneTestRootTranslation translation;
    translation.size = 1;
    translation.smallSteps = 1;
    clip.translation = translation;
    ZoneTestRootRotation rotation;
    rotation.size = 1;
    clip.rotation = rotation;
    // These arrays and the indices hold the values 1 to 8 with none repeated, so a wrong value in
    // a test shows which array it came from.
    clip.dataBytes = {1};
    clip.dataShorts = {2};
    clip.dataInts = {3};
    clip.frameDataShorts = {4};
    clip.frameDataBytes = {5};
    clip.frameDataInts = {6};
    clip.indices = {7, 8};
    zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(clip));
    return zone;
}

ZoneTestWriter ZoneSample_ModelZone()
{
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    ZoneTestXModel model;
    model.name = "m";
    // The count has to agree with the two bone names below, just as one material goes with the one
    // surface.
    model.numBones = 2;
    model.boneNameIndices = {ZSS_TAG_ORIGIN, ZSS_J_GUN};
    ZoneTestSurface surface;
    surface.vertCount = 1;
    surface.triCount = 1;
    surface.weightCounts[0] = 1;
    surface.rigidList = true;
    model.surfaces = {surface};
    model.materials = {ZoneTest_NamedMaterial("mt")};
    model.collSurfTris = {1};
    ZoneTestShape brush;
    brush.type = 0;
    brush.edgeData = {1};
    brush.numVerts = 1;
    // Both collision maps end up with one list: the physics one places it and the other refers to
    // that place.
    model.physCollmap.list = ZoneTestShared();
    model.physCollmap.shapes = {brush};
    model.collmap.list = ZoneTestShared::From(model.physCollmap.list.placedAt);
    zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(model));
    ZoneTestXModel copy;
    copy.name = "c";
    // The second model carries no bone names but points at those of the first, so the first goes
    // into the zone before it.
    copy.boneNames = ZoneTestShared::From(model.boneNames.placedAt);
    copy.boneBounds = false;
    zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(copy));
    return zone;
}

ZoneTestWriter ZoneSample_MaterialZone()
{
    // Shows three ways of sharing: two textures with one image, two materials with one texture
    // table, and two images with one set of pixels. In each the owner is set up before whatever
    // refers to it.
    ZoneTestWriter zone;
    ZoneTestTechniqueSet techset;
    techset.name = "t";
    ZoneTestTechnique technique;
    technique.name = "q";
    ZoneTestPass pass;
    pass.firstProgram = "v";
    pass.programSize = 1;
    // Has to match the two entries of args.
    pass.argCounts[0] = 2;
    pass.args = {{7, 0}, {3, 9}};
    technique.passes = {pass};
    techset.techniques = {technique};
    ZoneTestMaterial material;
    material.name = "m";
    material.techniqueSet = ZoneTest_TechniqueSet(techset);
    ZoneTestImage image;
    image.name = "i";
    image.pixels = ZONE_TEST_SHARED;
    image.dataSize = 3;
    ZoneTestTexture colour;
    // Built as shared so that the water texture below can take a reference to the same image.
    colour.image = ZoneTest_Image(image, ZONE_TEST_SHARED);
    ZoneTestTexture water;
    water.kind = MATERIAL_TEXTURE_WATER;
    water.water = true;
    water.gridRows = 1;
    water.gridColumns = 1;
    water.image = colour.image.Ref();
    material.textures = {colour, water};
    material.constantCount = 1;
    material.stateBitsCount = 1;
    zone.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_Material(material));
    ZoneTestMaterial sharing;
    sharing.name = "s";
    sharing.textureTable = ZoneTestShared::From(material.textureTable.placedAt);
    // The material lists no textures itself, so it states the count: the two entries of the
    // borrowed table.
    sharing.textureCount = 2;
    zone.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_Material(sharing));
    ZoneTestImage second;
    second.name = "j";
    // This image has a record of its own but takes its pixels from the slot of the first image.
    second.pixelsOf = image.pixelsSlot;
    zone.AddAsset(ASSET_TYPE_IMAGE, ZoneTest_Image(second));
    return zone;
}

ZoneTestWriter ZoneSample_WeaponZone()
{
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    zone.AddAsset(ASSET_TYPE_FX, ZoneSample_EmptyFx("misc/missing_fx"));
    ZoneTestWeapon weapon;
    weapon.name = "w";
    weapon.displayName = "d";
    weapon.gunModel = ZoneTest_NamedXModel("g");
    weapon.hideTag = ZSS_TAG_ORIGIN;
    weapon.notetrack[1] = ZSS_FIRE;
    weapon.viewFlashEffect = ZoneSample_EmptyFx("f");
    weapon.fireSound = "s";
    weapon.bounceSound = ZoneTestShared();
    weapon.bounceSounds = {{1, "s"}};
    weapon.reticleCenter = ZoneTest_NamedMaterial("r");
    weapon.knotCounts[0] = 1;
    // The single knot is placed once and the original knots refer to it. The two flame table
    // fields below work the same way, the third-person one referring to the first-person one.
    weapon.knots[0] = ZoneTestShared();
    weapon.originalKnots[0] = ZoneTestShared::From(weapon.knots[0].placedAt);
    weapon.flameTable.name = "t";
    weapon.flameTable.igniteSound = "s";
    weapon.firstPersonFlameTable = ZoneTestShared();
    weapon.thirdPersonFlameTable = ZoneTestShared::From(weapon.firstPersonFlameTable.placedAt);
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(weapon));
    return zone;
}

ZoneTestWriter ZoneSample_EffectZone()
{
    ZoneTestWriter zone;
    // The sprite and the runner below name this effect, so it goes into the zone ahead of them.
    zone.AddAsset(ASSET_TYPE_FX, ZoneSample_EmptyFx("misc/missing_fx"));
    ZoneTestFx fx;
    fx.name = "e";
    fx.looping = 1;
    // One looping and three one-shot elements make up the four in elems; a change to that list has
    // to change these counts too.
    fx.oneShot = 3;
    ZoneTestFxElem sprite;
    sprite.visualCount = 1;
    sprite.visuals = {{ZoneTest_NamedMaterial("m"), {}, {}}};
    sprite.effectOnImpact = "misc/missing_fx";
    sprite.trail = true;
    ZoneTestFxElem runner;
    runner.elemType = FX_ELEM_TYPE_RUNNER;
    runner.visualCount = 2;
    // The second name is that of the effect being built, so the sample also covers an effect that
    // refers to itself.
    runner.visuals = {{{}, std::string("misc/missing_fx"), {}}, {{}, std::string("e"), {}}};
    ZoneTestFxElem decal;
    decal.elemType = FX_ELEM_TYPE_DECAL;
    decal.visualCount = 1;
    decal.visuals = {{ZoneTest_NamedMaterial("d"), {}, {}}};
    ZoneTestFxElem light;
    light.elemType = FX_ELEM_TYPE_SPOT_LIGHT;
    light.visualCount = 2;
    // The list copies the elements, so a field set on one of them after this line would not reach
    // the zone.
    fx.elems = {sprite, runner, decal, light};
    zone.AddAsset(ASSET_TYPE_FX, ZoneTest_Fx(fx));
    ZoneTestImpactFx impacts;
    impacts.name = "i";
    impacts.effects = {{{0, 0}, ZoneSample_EmptyFx("x")}};
    zone.AddAsset(ASSET_TYPE_IMPACTFX, ZoneTest_ImpactFx(impacts));
    return zone;
}

// The world records: a collision map with its shared plane and brush
// lists, a com map, a game map with links and a tree, a light definition
// and a renderer world with a light and nested cells.
ZoneTestWriter ZoneSample_WorldZone()
{
    // The collision map, its entities, the com map, the game map and the renderer world all carry
    // the same name, as the parts of one map.
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    ZoneTestClipMap clip;
    clip.name = "c";
    clip.numTriangles = 1;
    clip.splitNode = true;
    clip.dynEnts = 1;
    // The length is given because a string made from the literal alone would stop at the NUL and
    // hold two characters instead of three.
    clip.mapEnts = ZoneTest_MapEnts("c", std::string("{}\0", 3));
    zone.AddAsset(ASSET_TYPE_COL_MAP_MP, ZoneTest_ClipMap(clip));
    ZoneTestComMap com;
    com.name = "c";
    com.lights = {{3, 1.0f, std::string("l")}};
    com.waterCells = 1;
    com.burnCells = 1;
    zone.AddAsset(ASSET_TYPE_COM_MAP, ZoneTest_ComMap(com));
    ZoneTestGameMap game;
    game.name = "c";
    ZoneTestPathNode node;
    node.targetname = ZSS_TARGET;
    node.links = {{1.0f, 1}};
    game.nodes = {node, ZoneTestPathNode()};
    game.visBytes = 1;
    game.treeDepth = 3;
    zone.AddAsset(ASSET_TYPE_GAME_MAP_MP, ZoneTest_GameMap(game));
    ZoneTestImage image;
    image.name = "i";
    image.pixels = 0;
    ZoneTestLightDef def;
    def.name = "l";
    def.image = ZoneTest_Image(image);
    ZoneTestGfxWorld world;
    world.name = "c";
    world.light = true;
    world.lightDef = ZoneTest_LightDef(def);
    world.cellDepth = 2;
    world.blobSizes[0] = 17;
    world.material = ZoneTest_NamedMaterial("m");
    zone.AddAsset(ASSET_TYPE_GFX_MAP, ZoneTest_GfxWorld(world));
    return zone;
}

// Fonts, sounds, menus and a menu list.
ZoneTestWriter ZoneSample_InterfaceZone()
{
    ZoneTestWriter zone;
    ZoneTestFont font;
    font.name = "f";
    font.glyphCount = 1;
    font.material = ZoneTest_NamedMaterial("m");
    zone.AddAsset(ASSET_TYPE_FONT, ZoneTest_Font(font));
    ZoneTestLoadedSound loaded;
    loaded.name = "w";
    loaded.data = {1, 2};
    ZoneTestSound sound;
    sound.name = "a";
    ZoneTestSoundAlias first;
    first.aliasName = "a";
    first.loaded = ZoneTest_LoadedSound(loaded);
    // Both aliases bear the sound's name but differ in their source: the first holds a loaded
    // sound with its bytes, this one gives a directory and a file name.
    ZoneTestSoundAlias primed;
    primed.aliasName = "a";
    primed.fileType = 3;
    primed.dir = "d";
    primed.fileName = "p";
    primed.primedSize = 3;
    sound.aliases = {first, primed};
    // Built as shared and added ahead of the menu list, since the text item refers to this sound
    // through Ref().
    const ZoneTestAsset shared = ZoneTest_Sound(sound, ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_SOUND, shared);
    ZoneTestMenu menu;
    menu.name = "n";
    menu.keyActions = {"k", "j"};
    ZoneTestMenuItem text;
    text.name = "t";
    text.type = 13;
    text.sound = shared.Ref();
    text.expression = {{2, "e"}, {0, ""}};
    ZoneTestMenuItem materials;
    materials.name = "u";
    materials.type = 6;
    materials.typeText = "v";
    materials.typeMaterial = ZoneTest_NamedMaterial("x");
    ZoneTestMenuItem strings;
    strings.name = "s";
    strings.type = 12;
    menu.items = {text, materials, strings};
    ZoneTestMenuList list;
    list.name = "l";
    // The menu is nested in the list and not added as an asset of its own.
    list.menus = {ZoneTest_Menu(menu)};
    zone.AddAsset(ASSET_TYPE_MENUFILE, ZoneTest_MenuList(list));
    return zone;
}
