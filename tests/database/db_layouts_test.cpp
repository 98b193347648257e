// The record layouts beyond the text assets, read from zones made by the
// zone writer: physics presets, constraints and destructibles, animation
// clips, models, materials with their technique sets and images, weapons,
// effects and impact effects, their references and their mark walks.
#include "tests/database/db_test_support.h"

#include "tests/support/zone_samples.h"

#include "script/script.h"

#include <cstdio>
#include <cstring>
#include <deque>

namespace
{
// Builds zones in memory with the zone writer, writes them to disk, loads them with LoadOne and
// checks the records that the asset lookup then returns. Nested assets are registered under their
// own names, so many checks compare a pointer inside one record with the result of Find for that
// name. Sounds come from RegisterSound and must be in place before a zone that names them is
// loaded. Most zones end with a small raw file whose text shows that the records before it
// consumed the right number of bytes. The later tests run the mark walk, damage whole zones byte
// by byte and resolve references between zones.
const char *ScriptText(uint16_t value) { return Scr_StringText(value, 0); }

// Sound alias lists entered without a zone (this server's zones carry none
// in these tests): "null" is the sound type's default asset.
SoundAliasList *RegisterSound(const char *name)
{
    // The registered header points into this container, so it has to outlive the call and keep its
    // elements in place: adding to the end of a deque does not move the elements already there, as
    // growing a vector could.
    static std::deque<SoundAliasList> lists;
    lists.push_back({name, nullptr, 0});
    XAsset asset;
    asset.type = ASSET_TYPE_SOUND;
    asset.header.sound = &lists.back();
    DB_SetCurrentZoneIndex(0);
    XAssetEntry *entry = DB_RegisterXAsset(&asset, false);
    entry->inUse = 1;
    // Callers compare later lookups with this pointer, so it is read back from the entry that
    // registration returned.
    return entry->asset.header.sound;
}

// Looks up an asset that is expected to be really loaded. The cast is unchecked, so T has to be
// the record type that belongs to the asset type.
template <class T>
T *Find(XAssetType type, const char *name)
{
    // A missing name can be answered with a copy of the type's default, which would look like a
    // valid record. This check tells the two apart; it does not stop the test, so callers still
    // check for null where they go on to read.
    EXPECT_FALSE(DB_XAssetUsesDefault(type, name)) << name;
    return static_cast<T *>(DB_LookupXAssetHeader(type, name, false).data);
}

// Tells whether an address lies in a memory block of a loaded zone. The end of a block is
// exclusive and blocks without memory are skipped, so a null pointer is not zone data.
bool IsZoneData(const void *pointer)
{
    for (int z = 0; z < db_zoneLoadCount; z++)
    {
        const ZoneMemory &memory = db_zoneLoadRecords[z].zoneMemory;
        for (const ZoneMemoryBlock &block : memory.blocks)
        {
            const auto *p = static_cast<const uint8_t *>(pointer);
            if (block.data && p >= block.data && p < block.data + block.size)
                return true;
        }
    }
    return false;
}

bool IsAligned(const void *pointer, uintptr_t alignment)
{
    return reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
}

}  // namespace

// --- Physics presets, constraints, destructibles ----------------------------------------------

TEST_F(ZoneTest, PhysicsAssetsLoadWithTheirStringsAndReferences)
{
    ZoneTestWriter zone;
    // The ZSS values are indices into the string list added here. Loading turns them into script
    // string values of the running program, which is why the checks below compare text through
    // ScriptText and not numbers.
    ZoneSample_AddScriptStrings(zone);
    ZoneTestPhysPreset preset;
    preset.name = "wood";
    preset.sndAliasPrefix = "phys_wood";
    preset.mass = 0.5f;
    preset.friction = 1e10f;
    preset.canFloat = 1;
    zone.AddAsset(ASSET_TYPE_PHYSPRESET, ZoneTest_PhysPreset(preset));
    ZoneTestPhysPreset bare;
    bare.name = "bare";
    zone.AddAsset(ASSET_TYPE_PHYSPRESET, ZoneTest_PhysPreset(bare));

    // Count 0, but every slot's fields are still read.
    ZoneTestPhysConstraints set;
    // Slots 0 and 15 are filled and those between stay empty, so the checks at the end of the
    // array fail if reading stops at the stored count or skips an empty slot wrongly.
    set.name = "door_hinges";
    set.constraints[0].label = ZSS_TAG_ORIGIN;
    set.constraints[0].type = 3;
    set.constraints[0].attach1Name = ZSS_TARGET;
    set.constraints[0].bone1 = "j_hinge";
    set.constraints[0].material = ZoneTest_NamedMaterial("rope_mtl");
    set.constraints[15].bone2 = "j_last";
    set.constraints[15].attach2Name = ZSS_J_GUN;
    zone.AddAsset(ASSET_TYPE_PHYSCONSTRAINTS, ZoneTest_PhysConstraints(set));

    // A model shared through its slot by the destructible's stages.
    const ZoneTestAsset crate = ZoneTest_NamedXModel("crate", ZONE_TEST_SHARED);
    // The shared model is written before the destructible, because the references inside the
    // destructible name a slot that must already have been filled when they are read.
    zone.AddAsset(ASSET_TYPE_XMODEL, crate);
    ZoneTestDestructibleDef def;
    def.name = "dest_crate";
    def.pristineModel = crate.Ref();
    def.pieces.resize(1);
    ZoneTestDestructiblePiece &piece = def.pieces[0];
    piece.stages[0].model = crate.Ref();
    piece.stages[0].breakHealth = 0.5f;
    piece.stages[0].breakNotify = "crate_broken";
    piece.stages[1].model = ZoneTest_NamedXModel("crate_d1");
    piece.stages[1].loopSound = "crate_burn";
    // The bone is stored twice, as plain text and as a script string, and the two are read by
    // different routes.
    piece.attachBone = "tag_origin";
    piece.attachBoneName = ZSS_TAG_ORIGIN;
    // The constraint set is written in place inside the piece, yet it becomes an asset of its own
    // that can be found as "crate_rope".
    piece.physConstraint = ZoneTest_PhysConstraints([] {
        ZoneTestPhysConstraints inner;
        inner.name = "crate_rope";
        return inner;
    }());
    piece.health = 150;
    piece.pieceLabel = ZSS_FIRE;
    zone.AddAsset(ASSET_TYPE_DESTRUCTIBLEDEF, ZoneTest_DestructibleDef(def));
    ZoneTestDestructibleDef empty;
    empty.name = "dest_empty";
    empty.piecesFollow = false;
    zone.AddAsset(ASSET_TYPE_DESTRUCTIBLEDEF, ZoneTest_DestructibleDef(empty));
    // Records are read from one continuous stream without markers between them. If a record above
    // took one byte too many or too few, this last asset would start in the wrong place, so its
    // intact text checks the length of everything before it.
    zone.AddRawFile("after.cfg", "the stream stayed in step");
    WriteZone("physics", zone);
    CapturedError error = LoadOne("physics", 16);
    ASSERT_FALSE(error.raised) << error.message;

    const PhysPreset *wood = Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "wood");
    ASSERT_NE(wood, nullptr);
    EXPECT_STREQ(wood->sndAliasPrefix, "phys_wood");
    EXPECT_FLOAT_EQ(wood->mass, 0.5f);
    EXPECT_FLOAT_EQ(wood->friction, 1e10f);
    EXPECT_EQ(wood->canFloat, 1);
    // A string left out of the record comes back as a null pointer, not as empty text.
    EXPECT_EQ(Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "bare")->sndAliasPrefix, nullptr);

    const PhysConstraints *hinges = Find<PhysConstraints>(ASSET_TYPE_PHYSCONSTRAINTS, "door_hinges");
    ASSERT_NE(hinges, nullptr);
    EXPECT_EQ(hinges->count, 0);
    EXPECT_STREQ(ScriptText(hinges->constraints[0].label), "tag_origin");
    EXPECT_STREQ(ScriptText(hinges->constraints[0].attach1Name), "door_target");
    EXPECT_EQ(hinges->constraints[0].type, 3);
    EXPECT_STREQ(hinges->constraints[0].bone1_name, "j_hinge");
    // The material written inside the constraint and the one found by name must be the same
    // record, not two copies.
    EXPECT_EQ(hinges->constraints[0].material, Find<Material>(ASSET_TYPE_MATERIAL, "rope_mtl"));
    EXPECT_EQ(hinges->constraints[1].bone1_name, nullptr);
    EXPECT_STREQ(hinges->constraints[15].bone2_name, "j_last");
    EXPECT_STREQ(ScriptText(hinges->constraints[15].attach2Name), "j_gun");

    const XModel *crateModel = Find<XModel>(ASSET_TYPE_XMODEL, "crate");
    const DestructibleDef *dest = Find<DestructibleDef>(ASSET_TYPE_DESTRUCTIBLEDEF, "dest_crate");
    ASSERT_NE(dest, nullptr);
    // The pristine model and stage 0 both refer to the shared slot, so both must end up at the one
    // registered model.
    EXPECT_EQ(dest->pristineModel, crateModel);
    ASSERT_EQ(dest->numPieces, 1);
    const DestructiblePiece &loaded = dest->pieces[0];
    EXPECT_EQ(loaded.stages[0].model, crateModel);
    EXPECT_FLOAT_EQ(loaded.stages[0].breakHealth, 0.5f);
    EXPECT_STREQ(loaded.stages[0].breakNotify, "crate_broken");
    EXPECT_EQ(loaded.stages[0].breakSound, nullptr);
    EXPECT_EQ(loaded.stages[1].model, Find<XModel>(ASSET_TYPE_XMODEL, "crate_d1"));
    EXPECT_STREQ(loaded.stages[1].loopSound, "crate_burn");
    EXPECT_EQ(loaded.stages[2].model, nullptr);
    EXPECT_STREQ(loaded.attachBone, "tag_origin");
    EXPECT_STREQ(ScriptText(loaded.attachBoneName), "tag_origin");
    EXPECT_EQ(loaded.parentPiece, -1);
    EXPECT_EQ(loaded.physConstraint, Find<PhysConstraints>(ASSET_TYPE_PHYSCONSTRAINTS, "crate_rope"));
    EXPECT_EQ(loaded.health, 150);
    EXPECT_STREQ(ScriptText(loaded.pieceLabel), "fire");
    const DestructibleDef *bareDef = Find<DestructibleDef>(ASSET_TYPE_DESTRUCTIBLEDEF, "dest_empty");
    EXPECT_EQ(bareDef->pieces, nullptr);
    EXPECT_EQ(bareDef->pristineModel, nullptr);
    EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "the stream stayed in step");
}

// --- Animation clips -----------------------------------------------------------------------------

TEST_F(ZoneTest, ClipFrameIndicesAreBytesUpTo255FramesAndShortsFrom256)
{
    struct Case
    {
        uint16_t numFrames;
        uint8_t smallSteps;
        bool wide;
    };
    // The two settings vary independently: the frame count alone picks 1 or 2 bytes per index,
    // while smallSteps alone picks the width of the key data. All four pairs are needed to catch a
    // reader that mixes them up.
    const Case cases[] = {{255, 1, false}, {255, 0, false}, {256, 1, true}, {256, 0, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.numFrames << " frames, small steps " << int(c.smallSteps));
        // Each round reuses the zone name and the asset names, so the zone of the round before has
        // to go first.
        DB_UnloadAllZones();
        ZoneTestWriter zone;
        ZoneSample_AddScriptStrings(zone);
        ZoneTestXAnim clip;
        clip.name = "walk";
        clip.numFrames = c.numFrames;
        clip.looping = 1;
        clip.boneNames = {ZSS_TAG_ORIGIN, ZSS_J_GUN};
        clip.notifies = {{ZSS_FIRE, 0.25f}, {ZSS_NONE, 1.0f}};
        clip.rootMotion = true;
        ZoneTestRootTranslation translation;
        // A size of 3 means four keys, since the stored number is one less than the number of
        // keys: the checks below read four indices and four sets of three components.
        translation.size = 3;
        translation.smallSteps = c.smallSteps;
        translation.values[0] = -4.0f;
        clip.translation = translation;
        ZoneTestRootRotation rotation;
        rotation.size = 2;
        clip.rotation = rotation;
        clip.dataBytes = {9, 8, 7};
        clip.dataShorts = {0x1234};
        clip.dataInts = {0xCAFEF00Du};
        clip.frameDataShorts = {1, 2, 3};
        clip.frameDataBytes = {0x55};
        // 300 does not fit in a byte. With short indices it comes back whole; with byte indices
        // its low byte remains, 300 - 256 = 44.
        clip.indices = {3, 300, 7};
        zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(clip));
        zone.AddRawFile("after.cfg", "in step");
        WriteZone("anims", zone);
        CapturedError error = LoadOne("anims", 16);
        ASSERT_FALSE(error.raised) << error.message;

        const XAnimClip *walk = Find<XAnimClip>(ASSET_TYPE_XANIM, "walk");
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(XAnim_UsesByteIndices(walk), !c.wide);
        EXPECT_EQ(walk->numBones, 2);
        EXPECT_STREQ(ScriptText(walk->boneNames[0]), "tag_origin");
        EXPECT_STREQ(ScriptText(walk->boneNames[1]), "j_gun");
        ASSERT_EQ(walk->notifyCount, 2);
        EXPECT_STREQ(ScriptText(walk->notifies[0].name), "fire");
        EXPECT_FLOAT_EQ(walk->notifies[1].time, 1.0f);
        // At 30 frames a second, 255 frames give about 0.1176 runs of the clip per second and 256
        // give about 0.1172.
        EXPECT_FLOAT_EQ(walk->frequency, 30.0f / c.numFrames);

        const XAnimRootTranslation *t = walk->rootMotion->translation;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->size, 3);
        EXPECT_FLOAT_EQ(t->keys.mins[0], -4.0f);
        EXPECT_FLOAT_EQ(t->keys.range[2], 3.0f);
        // Frame indices follow the fixed 32 bytes inline, 1 or 2 bytes each.
        const auto *indexBytes = reinterpret_cast<const uint8_t *>(t) + 32;
        for (int k = 0; k < 4; k++)
        {
            // The index is put together byte by byte, low byte first, so the check does not depend
            // on the reader's own idea of the width.
            uint16_t index = indexBytes[c.wide ? 2 * k : k];
            if (c.wide)
                index = static_cast<uint16_t>(index | indexBytes[2 * k + 1] << 8);
            EXPECT_EQ(index, c.wide ? ZoneTest_FrameIndex(k) : ZoneTest_FrameIndex(k) & 0xFF) << k;
        }
        const auto *frames = static_cast<const uint8_t *>(t->keys.frames);
        // Four indices take 4 or 8 bytes after the fixed 32, so the run ends 36 or 40 bytes into
        // the record.
        const uint8_t *indicesEnd = indexBytes + 4 * (c.wide ? 2 : 1);
        if (c.smallSteps)
            EXPECT_EQ(frames, indicesEnd);  // aligned to 1: directly behind
        else
            EXPECT_EQ(frames, reinterpret_cast<const uint8_t *>((reinterpret_cast<uintptr_t>(indicesEnd) + 3) & ~3u));
        // Four keys of three components are 12 bytes with small steps and 24 with two bytes per
        // component.
        for (int i = 0; i < (c.smallSteps ? 12 : 24); i++)
            ASSERT_EQ(frames[i], ZoneTest_SampleByte(i)) << i;

        const XAnimRootRotation *r = walk->rootMotion->rotation;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->size, 2);
        // The rotation follows data whose length varies with the case, so its alignment has to be
        // restored by the reader before the record and again before its frames.
        EXPECT_TRUE(IsAligned(r, 4));
        EXPECT_TRUE(IsAligned(r->frames, 4));
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(r->frames)[0], ZoneTest_SampleByte(0));

        EXPECT_EQ(walk->dataBytes[2], 7);
        EXPECT_EQ(walk->dataShorts[0], 0x1234);
        EXPECT_EQ(static_cast<uint32_t>(walk->dataInts[0]), 0xCAFEF00Du);
        EXPECT_EQ(walk->frameDataShorts[2], 3);
        EXPECT_EQ(walk->frameDataBytes[0], 0x55);
        // No 32-bit frame data was written, so the pointer is null while its byte and short
        // neighbours are set.
        EXPECT_EQ(walk->frameDataInts, nullptr);
        ASSERT_EQ(walk->indexCount, 3);
        if (c.wide)
        {
            EXPECT_TRUE(IsAligned(walk->indices, 2));
            EXPECT_EQ(static_cast<const uint16_t *>(walk->indices)[1], 300);
        }
        else
        {
            EXPECT_EQ(static_cast<const uint8_t *>(walk->indices)[1], 300 & 0xFF);
        }
        EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "in step");
    }
}

TEST_F(ZoneTest, ConstantRootTracksAndClipsWithoutNotesOrRootMotion)
{
    ZoneTestWriter zone;
    ZoneTestXAnim still;
    still.name = "still";
    still.numFrames = 10;
    still.rootMotion = true;
    // The size is left unset, which the load reports as 0: such a track holds one constant value
    // and has neither frame indices nor keys.
    ZoneTestRootTranslation translation;
    translation.values[0] = 1.0f;
    translation.values[1] = 2.0f;
    translation.values[2] = 3.0f;
    still.translation = translation;
    ZoneTestRootRotation rotation;
    rotation.constant[0] = 100;
    rotation.constant[1] = -100;
    still.rotation = rotation;
    still.dataBytes = {42};
    zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(still));
    ZoneTestXAnim bare;
    bare.name = "bare";
    zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(bare));
    WriteZone("anims", zone);
    ASSERT_FALSE(LoadOne("anims", 16).raised);

    const XAnimClip *loaded = Find<XAnimClip>(ASSET_TYPE_XANIM, "still");
    const XAnimRootTranslation *t = loaded->rootMotion->translation;
    const XAnimRootRotation *r = loaded->rootMotion->rotation;
    EXPECT_EQ(t->size, 0);
    EXPECT_FLOAT_EQ(t->constant[2], 3.0f);
    // 16 bytes of translation, then the rotation at the next 4-byte place.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(r), reinterpret_cast<const uint8_t *>(t) + 16);
    EXPECT_EQ(r->constant[0], 100);
    EXPECT_EQ(r->constant[1], -100);
    // The data bytes follow the rotation's 8 bytes.
    EXPECT_EQ(loaded->dataBytes, reinterpret_cast<const uint8_t *>(r) + 8);
    EXPECT_EQ(loaded->dataBytes[0], 42);

    const XAnimClip *none = Find<XAnimClip>(ASSET_TYPE_XANIM, "bare");
    EXPECT_EQ(none->rootMotion, nullptr);
    EXPECT_EQ(none->notifies, nullptr);
    EXPECT_EQ(none->frequency, 0.0f);
}

// --- Models ----------------------------------------------------------------------------------------

TEST_F(ZoneTest, ModelLoadsItsBonesSurfacesCollisionAndPhysics)
{
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    ZoneTestXModel gun;
    gun.name = "weapon_rifle";
    // One of the two bones is a root, so the parent and translation arrays describe the one bone
    // that remains.
    gun.numBones = 2;
    gun.numRootBones = 1;
    gun.boneNameIndices = {ZSS_TAG_ORIGIN, ZSS_J_GUN};
    ZoneTestSurface surface;
    surface.vertCount = 3;
    surface.triCount = 1;
    // The counts by weight add up to the vertex count: 2 + 1 = 3. Changing one of them means
    // changing vertCount too.
    surface.weightCounts[0] = 2;
    surface.weightCounts[1] = 1;
    surface.rigidList = true;
    surface.partBits[0] = 0xC0000000u;
    gun.surfaces = {surface};
    gun.materials = {ZoneTest_NamedMaterial("mtl_rifle")};
    gun.collSurfTris = {1};
    gun.contents = 1;
    gun.radius = 12.0f;
    gun.collisionLod = 0;
    ZoneTestPhysPreset preset;
    preset.name = "rifle_phys";
    gun.physPreset = ZoneTest_PhysPreset(preset);
    ZoneTestShape box;
    box.type = 1;
    box.halfExtents[0] = 5.0f;
    ZoneTestShape brush;
    brush.type = 0;
    brush.edgeData = {1, 2, 3};
    brush.numVerts = 4;
    gun.physCollmap.list = ZoneTestShared();
    // This shape carries a brush with its own sides, planes and edge data, while the box before it
    // carries none, so the reader must decide per shape whether a brush follows.
    gun.physCollmap.shapes = {box, brush};
    // The second list is the first one, by its stored offset.
    gun.collmap.list = ZoneTestShared::From(gun.physCollmap.list.placedAt);
    gun.physConstraints = ZoneTest_PhysConstraints([] {
        ZoneTestPhysConstraints set;
        set.name = "rifle_sling";
        return set;
    }());
    zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(gun));

    // All bones are roots: -1 still places the empty arrays; the names are
    // the first model's, by offset, and are not remapped again.
    ZoneTestXModel copy;
    copy.name = "weapon_rifle_copy";
    copy.numBones = 2;
    copy.numRootBones = 2;
    // The shared names were already turned into script string values when the first model was
    // read. Converting them a second time would treat those values as indices into the zone's
    // string list and yield other names.
    copy.boneNames = ZoneTestShared::From(gun.boneNames.placedAt);
    // Bounds that are left out give a null pointer, unlike an array that is present with no
    // elements.
    copy.boneBounds = false;
    zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(copy));
    zone.AddRawFile("after.cfg", "in step");
    WriteZone("models", zone);
    CapturedError error = LoadOne("models", 16);
    ASSERT_FALSE(error.raised) << error.message;

    const XModel *model = Find<XModel>(ASSET_TYPE_XMODEL, "weapon_rifle");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->numBones, 2);
    EXPECT_STREQ(ScriptText(model->boneNames[0]), "tag_origin");
    EXPECT_STREQ(ScriptText(model->boneNames[1]), "j_gun");
    EXPECT_NE(model->parentList, nullptr);
    // The translations start on a 4-byte boundary although the bone names before them are 2-byte
    // values and the parent list may have an odd length.
    EXPECT_TRUE(IsAligned(model->boneTrans, 4));
    EXPECT_FLOAT_EQ(model->baseMats[1].trans[0], 1.0f);
    ASSERT_EQ(model->numSurfs, 1);
    const XModelSurface &s = model->surfaces[0];
    EXPECT_EQ(s.vertCount, 3);
    EXPECT_EQ(s.skinned, 1);
    // Vertices and triangles need 16-byte alignment in memory, so the reader may have to leave a
    // gap in front of them.
    EXPECT_TRUE(IsAligned(s.vertices, 16));
    EXPECT_TRUE(IsAligned(s.triangles, 16));
    EXPECT_EQ(s.triangles[0][1], 1);
    EXPECT_EQ(s.triangles[0][2], 2);
    EXPECT_EQ(s.partBits[0], 0xC0000000u);
    ASSERT_EQ(s.rigidListCount, 1);
    // The collision tree hangs two levels below the surface, so reaching its nodes and leafs shows
    // that the nested records were followed in the right order.
    ASSERT_NE(s.rigidLists[0].collisionTree, nullptr);
    EXPECT_EQ(s.rigidLists[0].collisionTree->nodeCount, 1);
    EXPECT_TRUE(IsAligned(s.rigidLists[0].collisionTree->nodes, 16));
    EXPECT_EQ(s.rigidLists[0].collisionTree->leafs[0], 0);
    EXPECT_EQ(model->materials[0], Find<Material>(ASSET_TYPE_MATERIAL, "mtl_rifle"));
    ASSERT_EQ(model->numCollSurfs, 1);
    EXPECT_EQ(model->collSurfs[0].numTris, 1);
    EXPECT_NE(model->collSurfs[0].tris, nullptr);
    EXPECT_EQ(model->collSurfs[0].surfFlags, 0x100);
    EXPECT_FLOAT_EQ(model->boneBounds[1].radiusSquared, 4.0f);
    EXPECT_FLOAT_EQ(model->radius, 12.0f);
    EXPECT_EQ(model->collisionLod, 0);
    EXPECT_EQ(model->physPreset, Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "rifle_phys"));
    EXPECT_EQ(model->physConstraints, Find<PhysConstraints>(ASSET_TYPE_PHYSCONSTRAINTS, "rifle_sling"));

    const PhysCollisionShapeList *shapes = model->physCollmap;
    ASSERT_NE(shapes, nullptr);
    // The second list was stored as an offset, so it must resolve to the same address and not to a
    // second copy.
    EXPECT_EQ(model->collmap, shapes);
    ASSERT_EQ(shapes->count, 2);
    EXPECT_EQ(shapes->shapes[0].type, PHYS_SHAPE_BOX);
    // The box is described by its extents alone and has no brush to point to.
    EXPECT_EQ(shapes->shapes[0].brush, nullptr);
    EXPECT_FLOAT_EQ(shapes->shapes[0].halfExtents[0], 5.0f);
    const PhysCollisionBrush *b = shapes->shapes[1].brush;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->numSides, 1);
    EXPECT_FLOAT_EQ(b->sides[0].plane->dist, 8.0f);
    EXPECT_EQ(b->planes, b->sides[0].plane);  // shared by offset
    EXPECT_EQ(b->edgeDataSize, 3);
    EXPECT_EQ(b->edgeData[2], 3);
    EXPECT_EQ(b->numVerts, 4);
    EXPECT_NE(b->verts, nullptr);

    const XModel *shared = Find<XModel>(ASSET_TYPE_XMODEL, "weapon_rifle_copy");
    // Equal pointers show that the names were shared; the text on the next line shows that they
    // were converted once.
    EXPECT_EQ(shared->boneNames, model->boneNames);
    EXPECT_STREQ(ScriptText(shared->boneNames[1]), "j_gun");
    EXPECT_NE(shared->parentList, nullptr);
    EXPECT_NE(shared->boneQuats, nullptr);
    // With no elements to read, the address itself is all that can be checked: it must be set and
    // lie inside the zone's memory.
    EXPECT_TRUE(IsZoneData(shared->boneTrans));
    EXPECT_EQ(shared->boneBounds, nullptr);
    EXPECT_EQ(shared->physCollmap, nullptr);
    EXPECT_EQ(shared->surfaces, nullptr);
    EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "in step");
}

// --- Materials, technique sets, images -------------------------------------------------------------

TEST_F(ZoneTest, MaterialLoadsItsTechniquesTexturesAndWater)
{
    ZoneTestWriter zone;
    ZoneTestTechniqueSet techset;
    techset.name = "tech_lit";
    ZoneTestTechnique technique;
    technique.slot = 3;
    technique.name = "lit_sun";
    ZoneTestPass pass;
    pass.firstProgram = "vs_lit";
    pass.programSize = 2;
    pass.argCounts[0] = 1;
    pass.argCounts[2] = 1;
    // The two counts above, 1 and 1, add up to these two arguments. The first number is the kind:
    // kind 1 brings a literal that is stored separately and reached by pointer, kind 2 keeps its
    // value, 0xABCD, in the record.
    pass.args = {{1, 0}, {2, 0xABCD}};
    // The second pass has neither declaration nor arguments, which checks that passes are read one
    // by one with their own counts.
    ZoneTestPass empty;
    empty.vertexDecl = false;
    technique.passes = {pass, empty};
    techset.techniques = {technique};

    ZoneTestImage image;
    image.name = "rifle_col";
    image.dataSize = 10;
    image.pendingBytes = 100;
    ZoneTestImage waterImage;
    waterImage.name = "water_col";
    waterImage.pixels = 0;
    ZoneTestMaterial material;
    material.name = "mtl_rifle";
    material.techniqueSet = ZoneTest_TechniqueSet(techset);
    ZoneTestTexture colour;
    colour.image = ZoneTest_Image(image);
    ZoneTestTexture water;
    water.kind = MATERIAL_TEXTURE_WATER;
    water.water = true;
    water.gridRows = 2;
    water.gridColumns = 3;
    water.image = ZoneTest_Image(waterImage);
    // The kind says water but no water record follows, so the slot must end up null instead of
    // being read as an image.
    ZoneTestTexture noWater;
    noWater.kind = MATERIAL_TEXTURE_WATER;
    material.textures = {colour, water, noWater};
    material.constantCount = 1;
    material.stateBitsCount = 2;
    zone.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_Material(material));

    // A second material sharing the first one's texture table.
    ZoneTestMaterial sharing;
    sharing.name = "mtl_rifle_2";
    // The first material has been built by now, so its table has a place to refer to. The count is
    // given by hand on the next line because the shared table brings none with it.
    sharing.textureTable = ZoneTestShared::From(material.textureTable.placedAt);
    sharing.textureCount = 3;
    zone.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_Material(sharing));
    ZoneTestTechniqueSet none;
    none.name = "tech_none";
    zone.AddAsset(ASSET_TYPE_TECHSET, ZoneTest_TechniqueSet(none));
    zone.AddRawFile("after.cfg", "in step");
    WriteZone("materials", zone);
    CapturedError error = LoadOne("materials", 16);
    ASSERT_FALSE(error.raised) << error.message;

    const Material *m = Find<Material>(ASSET_TYPE_MATERIAL, "mtl_rifle");
    ASSERT_NE(m, nullptr);
    const MaterialTechniqueSet *set = m->techniqueSet;
    ASSERT_EQ(set, Find<MaterialTechniqueSet>(ASSET_TYPE_TECHSET, "tech_lit"));
    // Slots without a technique are null, so the position in the array and not the order in the
    // file identifies a technique.
    EXPECT_EQ(set->techniques[0], nullptr);
    const MaterialTechnique *t = set->techniques[3];
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "lit_sun");
    ASSERT_EQ(t->passCount, 2);
    const MaterialPass &p = t->passes[0];
    EXPECT_NE(p.vertexDecl, nullptr);
    ASSERT_NE(p.firstProgram, nullptr);
    EXPECT_STREQ(p.firstProgram->name, "vs_lit");
    EXPECT_EQ(p.firstProgram->programSize, 2);
    EXPECT_NE(p.firstProgram->program, nullptr);
    EXPECT_EQ(p.secondProgram, nullptr);
    ASSERT_NE(p.args, nullptr);
    ASSERT_NE(p.args[0].literal, nullptr);
    EXPECT_FLOAT_EQ((*p.args[0].literal)[0], 0.5f);
    EXPECT_EQ(p.args[1].code, 0xABCDu);
    // A pass with no arguments still places its (empty) array.
    EXPECT_NE(t->passes[1].args, nullptr);
    EXPECT_EQ(t->passes[1].vertexDecl, nullptr);

    ASSERT_EQ(m->textureCount, 3);
    const GfxImage *colourImage = m->textureTable[0].image;
    ASSERT_EQ(colourImage, Find<GfxImage>(ASSET_TYPE_IMAGE, "rifle_col"));
    EXPECT_STREQ(colourImage->name, "rifle_col");
    // The pixels were given up with the temp block; the pending bytes were
    // counted once the zone was read.
    EXPECT_EQ(colourImage->pixels, nullptr);
    EXPECT_EQ(colourImage->pendingBytes, 0);
    EXPECT_EQ(colourImage->hasPendingData, 0);
    // A texture entry holds either an image or a water record in the same place, and its kind
    // decides which. The water record then leads to an image of its own, which is registered like
    // the others.
    const MaterialWater *w = m->textureTable[1].water;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->gridRows, 2);
    EXPECT_NE(w->gridPairs, nullptr);
    EXPECT_NE(w->gridValues, nullptr);
    EXPECT_EQ(w->image, Find<GfxImage>(ASSET_TYPE_IMAGE, "water_col"));
    EXPECT_EQ(m->textureTable[2].water, nullptr);
    EXPECT_TRUE(IsAligned(m->constantTable, 16));
    EXPECT_NE(m->stateBitsTable, nullptr);

    const Material *m2 = Find<Material>(ASSET_TYPE_MATERIAL, "mtl_rifle_2");
    // Both materials use one table in memory, so a change made through one is seen through the
    // other.
    EXPECT_EQ(m2->textureTable, m->textureTable);
    EXPECT_EQ(m2->techniqueSet, nullptr);
    const MaterialTechniqueSet *bare = Find<MaterialTechniqueSet>(ASSET_TYPE_TECHSET, "tech_none");
    for (const MaterialTechnique *slot : bare->techniques)
        EXPECT_EQ(slot, nullptr);
    EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "in step");
}

TEST_F(ZoneTest, SharedImagePixelsAndAliasedImagesResolve)
{
    ZoneTestWriter zone;
    ZoneTestImage first;
    first.name = "img_a";
    first.pixels = ZONE_TEST_SHARED;
    first.dataSize = 5;
    const ZoneTestAsset firstAsset = ZoneTest_Image(first, ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_IMAGE, firstAsset);
    ZoneTestImage second;
    second.name = "img_b";
    // The second image stores no pixels; it refers to the slot that was filled when the first
    // image's pixels were placed.
    second.pixelsOf = first.pixelsSlot;
    zone.AddAsset(ASSET_TYPE_IMAGE, ZoneTest_Image(second));
    // The third entry of the asset list writes no new image. It names the slot of the first one,
    // so list entry 2 must hold the same pointer as entry 0.
    zone.AddAsset(ASSET_TYPE_IMAGE, firstAsset.Ref());
    zone.AddRawFile("after.cfg", "in step");
    WriteZone("images", zone);
    CapturedError error = LoadOne("images", 16);
    ASSERT_FALSE(error.raised) << error.message;
    const GfxImage *a = Find<GfxImage>(ASSET_TYPE_IMAGE, "img_a");
    const GfxImage *b = Find<GfxImage>(ASSET_TYPE_IMAGE, "img_b");
    // Pixel pointers are null after the load for both images, so the sharing itself shows in the
    // load succeeding and in the raw file still being in step.
    EXPECT_EQ(a->pixels, nullptr);
    EXPECT_EQ(b->pixels, nullptr);
    EXPECT_EQ(DB_CurrentZoneAssetList()->assets[2].header.image, a);
    EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "in step");
}

TEST_F(ZoneTest, SharedTextureTableThatHoldsNoImagesEndsTheLoad)
{
    // The offset names the raw file's text: its words are no image headers.
    ZoneTestWriter zone;
    zone.AddRawFile("junk.cfg", std::string(64, 'x'));
    ZoneTestMaterial material;
    material.name = "mtl_bad";
    // Read as pointers, the text would give words of four 'x' characters, 0x78787878. They have to
    // be refused before they are followed as image headers.
    material.textureTable = ZoneTestShared::Value(ZoneTest_Offset(XFILE_BLOCK_VIRTUAL, 16));
    material.textureCount = 2;
    zone.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_Material(material));
    WriteZone("bad_textures", zone);
    EXPECT_EQ(LoadOne("bad_textures", 16).message, "Fastfile for zone 'bad_textures' is corrupt or unreadable.");
    // The raw file came first and was read correctly, yet it is gone too: a refused zone is
    // removed as a whole, not from the damaged asset on.
    EXPECT_EQ(FindRawFile("junk.cfg"), nullptr);
}

// --- Weapons ----------------------------------------------------------------------------------------

TEST_F(ZoneTest, WeaponWithoutSoundsLoadsItsModelsStringsAndTables)
{
    ZoneTestWriter zone;
    ZoneSample_AddScriptStrings(zone);
    const ZoneTestAsset viewModel = ZoneTest_NamedXModel("viewmodel_rifle", ZONE_TEST_SHARED);
    zone.AddAsset(ASSET_TYPE_XMODEL, viewModel);
    zone.AddAsset(ASSET_TYPE_FX, ZoneSample_EmptyFx("misc/missing_fx"));
    // No sound is named here. A sound name makes the load ask for the default sound "null", and
    // this test registers none.
    ZoneTestWeapon weapon;
    weapon.name = "rifle_mp";
    weapon.displayName = "WEAPON_RIFLE";
    weapon.gunModel = viewModel.Ref();
    weapon.handModel = ZoneTest_NamedXModel("viewhands");
    weapon.idleAnim = "viewmodel_rifle_idle";
    weapon.hideTag = ZSS_TAG_ORIGIN;
    // The two note names are the first entries of two parallel lists, so they arrive at [0][0] and
    // [1][0] below.
    weapon.notetrack[0] = ZSS_FIRE;
    weapon.notetrack[1] = ZSS_WEAP_FIRE;
    weapon.viewFlashEffect = ZoneSample_EmptyFx("muzzle_flash");
    weapon.reticleCenter = ZoneTest_NamedMaterial("reticle_center");
    weapon.worldModel = ZoneTest_NamedXModel("worldmodel_rifle");
    weapon.altWeapon = "rifle_gl_mp";
    weapon.aiVsAiAccuracyGraph = "rifle.accu";
    weapon.knotCounts[0] = 3;
    // An empty ZoneTestShared places data of its own. The first graph gets two separate knot
    // arrays, the second one array that both of its pointers use.
    weapon.knots[0] = ZoneTestShared();
    weapon.originalKnots[0] = ZoneTestShared();
    weapon.aiVsPlayerAccuracyGraph = "rifle_player.accu";
    weapon.knotCounts[1] = 2;
    weapon.knots[1] = ZoneTestShared();
    weapon.originalKnots[1] = ZoneTestShared::From(weapon.knots[1].placedAt);
    weapon.flameTableFirstPerson = "flame_fp";
    weapon.tagFlashEffect = ZoneSample_EmptyFx("tag_flash");
    // The value is written by byte position near the end of the record and read back through the
    // member expected there. A member of the wrong size further up would move that position and
    // fail the check.
    weapon.valueAt2316 = 55;
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(weapon));
    zone.AddRawFile("after.cfg", "in step");
    WriteZone("weapons", zone);
    CapturedError error = LoadOne("weapons", 16);
    ASSERT_FALSE(error.raised) << error.message;

    const WeaponDef *w = Find<WeaponDef>(ASSET_TYPE_WEAPON, "rifle_mp");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->displayName, "WEAPON_RIFLE");
    EXPECT_EQ(w->AIOverlayDescription, nullptr);
    EXPECT_EQ(w->gunModel[0], Find<XModel>(ASSET_TYPE_XMODEL, "viewmodel_rifle"));
    EXPECT_EQ(w->gunModel[1], nullptr);
    EXPECT_EQ(w->handModel, Find<XModel>(ASSET_TYPE_XMODEL, "viewhands"));
    EXPECT_EQ(w->animNames[0], nullptr);
    // The idle animation has index 1 in the name table; index 0 was not written and stays null.
    EXPECT_STREQ(w->animNames[1], "viewmodel_rifle_idle");
    EXPECT_STREQ(ScriptText(w->hideTags[0]), "tag_origin");
    EXPECT_STREQ(ScriptText(w->notetrackSoundMap[0][0]), "fire");
    EXPECT_STREQ(ScriptText(w->notetrackSoundMap[1][0]), "weap_fire");
    EXPECT_EQ(w->viewFlashEffect, Find<FxDef>(ASSET_TYPE_FX, "muzzle_flash"));
    EXPECT_EQ(w->fireSound, nullptr);
    EXPECT_EQ(w->bounceSound, nullptr);
    EXPECT_EQ(w->reticleCenter, Find<Material>(ASSET_TYPE_MATERIAL, "reticle_center"));
    EXPECT_EQ(w->worldModel[0], Find<XModel>(ASSET_TYPE_XMODEL, "worldmodel_rifle"));
    EXPECT_STREQ(w->altWeapon, "rifle_gl_mp");
    // The first graph's name and knots, then the second graph's name and
    // knots (its original knots shared with its knots).
    EXPECT_STREQ(w->aiVsAiAccuracyGraph, "rifle.accu");
    EXPECT_STREQ(w->aiVsPlayerAccuracyGraph, "rifle_player.accu");
    ASSERT_NE(w->accuracyGraphKnots[0], nullptr);
    ASSERT_NE(w->originalAccuracyGraphKnots[0], nullptr);
    // Three knots of 8 bytes put the original knots 24 bytes after the first array, directly
    // behind it.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(w->originalAccuracyGraphKnots[0]),
              reinterpret_cast<const uint8_t *>(w->accuracyGraphKnots[0]) + 3 * 8);
    EXPECT_EQ(w->accuracyGraphKnotCount[1], 2);
    EXPECT_EQ(w->originalAccuracyGraphKnots[1], w->accuracyGraphKnots[1]);
    EXPECT_STREQ(w->flameTableFirstPerson, "flame_fp");
    EXPECT_EQ(w->firstPersonFlameTable, nullptr);
    EXPECT_EQ(w->tagFlash_preparationEffect, Find<FxDef>(ASSET_TYPE_FX, "tag_flash"));
    // The bytes are copied out as an integer, so the comparison does not depend on the member's
    // declared type.
    int32_t value;
    std::memcpy(&value, &w->adsTransInRate, sizeof(value));
    EXPECT_EQ(value, 55);
    EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "in step");
}

TEST_F(ZoneTest, WeaponSoundsResolveByNameAndBounceListsAndFlameTablesShare)
{
    // The default sound has to be known before the load, because the zone names one sound that
    // does not exist.
    SoundAliasList *nullSound = RegisterSound("null");
    SoundAliasList *fire = RegisterSound("weap_rifle_fire");
    SoundAliasList *bounce = RegisterSound("grenade_bounce_wood");
    ZoneTestWriter zone;
    ZoneTestWeapon first;
    first.name = "grenade_mp";
    first.fireSound = "weap_rifle_fire";
    first.overheatSoundPlayer = "weap_missing";
    first.bounceSound = ZoneTestShared();
    // Each pair is a position in the bounce table and a sound name; positions not listed stay
    // null. Using 3 and 30 leaves gaps before and between them.
    first.bounceSounds = {{3, "grenade_bounce_wood"}, {30, "weap_rifle_fire"}};
    first.projIgnitionSound = "weap_rifle_fire";
    first.flameTable.name = "flame_table";
    first.flameTable.fire = ZoneTest_NamedMaterial("flame_fire");
    first.flameTable.igniteSound = "weap_rifle_fire";
    first.firstPersonFlameTable = ZoneTestShared();
    // The third-person table reuses the first-person one, so its contents are written once and
    // both pointers must match afterwards.
    first.thirdPersonFlameTable = ZoneTestShared::From(first.firstPersonFlameTable.placedAt);
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(first));
    ZoneTestWeapon second;
    second.name = "grenade2_mp";
    // A later weapon can refer to the bounce table of an earlier one. The names in it were
    // replaced by sound pointers when it was first read and must not be looked up again as text.
    second.bounceSound = ZoneTestShared::From(first.bounceSound.placedAt);
    second.firstPersonFlameTable = ZoneTestShared::From(first.firstPersonFlameTable.placedAt);
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(second));
    WriteZone("sounds", zone);
    CapturedError error = LoadOne("sounds", 16);
    ASSERT_FALSE(error.raised) << error.message;

    const WeaponDef *w = Find<WeaponDef>(ASSET_TYPE_WEAPON, "grenade_mp");
    EXPECT_EQ(w->fireSound, fire);
    // A missing name is answered with a copy of the default sound, without aliases.
    ASSERT_NE(w->overheatSoundPlayer, nullptr);
    EXPECT_NE(w->overheatSoundPlayer, nullSound);
    // The copy carries the name that was asked for, so it is a record separate from the default
    // itself and can be found under that name.
    EXPECT_STREQ(w->overheatSoundPlayer->aliasName, "weap_missing");
    EXPECT_EQ(w->overheatSoundPlayer->count, 0);
    EXPECT_TRUE(DB_XAssetUsesDefault(ASSET_TYPE_SOUND, "weap_missing"));
    ASSERT_NE(w->bounceSound, nullptr);
    EXPECT_EQ(w->bounceSound[0], nullptr);
    EXPECT_EQ(w->bounceSound[3], bounce);
    EXPECT_EQ(w->bounceSound[30], fire);
    EXPECT_EQ(w->projIgnitionSound, fire);
    const FlameTable *table = w->firstPersonFlameTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(w->thirdPersonFlameTable, table);
    EXPECT_STREQ(table->name, "flame_table");
    EXPECT_FLOAT_EQ(table->flameVars[0], 0.25f);
    EXPECT_EQ(table->fire, Find<Material>(ASSET_TYPE_MATERIAL, "flame_fire"));
    EXPECT_EQ(table->smoke, nullptr);
    EXPECT_EQ(table->flameIgniteSound, fire);

    const WeaponDef *w2 = Find<WeaponDef>(ASSET_TYPE_WEAPON, "grenade2_mp");
    // These are the addresses of the tables, so equality means one shared table and not two tables
    // with equal contents.
    EXPECT_EQ(w2->bounceSound, w->bounceSound);
    EXPECT_EQ(w2->firstPersonFlameTable, table);
    EXPECT_EQ(w2->thirdPersonFlameTable, nullptr);
}

TEST_F(ZoneTest, MissingDefaultSoundEndsTheLoad)
{
    ZoneTestWriter zone;
    ZoneTestWeapon weapon;
    weapon.name = "rifle_mp";
    // The name is not registered, so the load falls back to the default sound, and that is missing
    // as well. With nothing left to point to, the load fails instead of leaving a null sound.
    weapon.fireSound = "weap_rifle_fire";
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(weapon));
    WriteZone("no_sounds", zone);
    CapturedError error = LoadOne("no_sounds", 16);
    EXPECT_EQ(error.message,
              "Could not load default asset 'null' for asset type 'sound'.\nTried to load asset 'weap_rifle_fire'.");
    // The weapon's failure takes the zone's name with it.
    EXPECT_FALSE(DB_IsZoneNameLoaded("no_sounds"));
}

// --- Effects -----------------------------------------------------------------------------------------

TEST_F(ZoneTest, EffectElementsLoadTheirVisualsByType)
{
    ZoneTestWriter zone;
    // This is the default of the effect type. It is needed because an element below names an
    // effect that is not loaded, which is answered with a copy of this one.
    zone.AddAsset(ASSET_TYPE_FX, ZoneSample_EmptyFx("misc/missing_fx"));
    const ZoneTestAsset spark = ZoneSample_EmptyFx("spark", ZONE_TEST_SHARED);
    // Elements refer to other effects by name, and the names are looked up while the zone is read,
    // so this effect has to come before the one that uses it.
    zone.AddAsset(ASSET_TYPE_FX, spark);
    ZoneTestFx fx;
    fx.name = "explosion";
    fx.looping = 1;
    // The three counts add up to the seven elements listed below: 1 looping, 5 one-shot and 1
    // emitted. The record stores the counts and no separate total, so adding an element means
    // raising one of them.
    fx.oneShot = 5;
    fx.emitted = 1;
    ZoneTestFxElem sprite;  // one material, in place
    sprite.elemType = FX_ELEM_TYPE_SPRITE_BILLBOARD;
    sprite.visualCount = 1;
    // A visual has three parts: an asset, a text and a second asset. The element type decides
    // which of them is written, and a single visual sits in the element itself instead of in an
    // array.
    sprite.visuals = {{ZoneTest_NamedMaterial("fx_smoke"), {}, {}}};
    sprite.effectOnImpact = "spark";
    sprite.effectOnDeath = "fx/not_loaded";
    sprite.trail = true;
    ZoneTestFxElem runner;  // another effect, by name, in place
    runner.elemType = FX_ELEM_TYPE_RUNNER;
    runner.visualCount = 1;
    runner.visuals = {{{}, std::string("spark"), {}}};
    ZoneTestFxElem models;  // two models: an array
    models.elemType = FX_ELEM_TYPE_MODEL;
    models.visualCount = 2;
    models.velIntervalCount = 2;
    models.visuals = {{ZoneTest_NamedXModel("fx_debris1"), {}, {}}, {ZoneTest_NamedXModel("fx_debris2"), {}, {}}};
    ZoneTestFxElem decal;  // one pair: still an array
    decal.elemType = FX_ELEM_TYPE_DECAL;
    decal.visualCount = 1;
    decal.visuals = {{ZoneTest_NamedMaterial("fx_scorch"), {}, ZoneTest_NamedMaterial("fx_scorch_2")}};
    ZoneTestFxElem light;  // nothing for lights, whatever the count
    light.elemType = FX_ELEM_TYPE_OMNI_LIGHT;
    light.visualCount = 3;
    ZoneTestFxElem sound;  // the alias name stays text
    sound.elemType = FX_ELEM_TYPE_SOUND;
    sound.visualCount = 2;
    sound.visuals = {{{}, std::string("explo_near"), {}}, {{}, std::string("explo_far"), {}}};
    ZoneTestFxElem emitted;
    emitted.elemType = FX_ELEM_TYPE_SPRITE_ORIENTED;
    emitted.effectEmitted = "misc/missing_fx";
    fx.elems = {sprite, runner, models, decal, light, sound, emitted};
    zone.AddAsset(ASSET_TYPE_FX, ZoneTest_Fx(fx));

    ZoneTestImpactFx impacts;
    impacts.name = "default";
    // The pairs are row and column of the impact table. One effect is the shared one and the other
    // is written in place.
    impacts.effects = {{{2, 5}, spark.Ref()}, {{15, 34}, ZoneSample_EmptyFx("impact_metal")}};
    zone.AddAsset(ASSET_TYPE_IMPACTFX, ZoneTest_ImpactFx(impacts));
    zone.AddRawFile("after.cfg", "in step");
    WriteZone("effects", zone);
    CapturedError error = LoadOne("effects", 16);
    ASSERT_FALSE(error.raised) << error.message;

    const FxDef *sparkFx = Find<FxDef>(ASSET_TYPE_FX, "spark");
    EXPECT_EQ(sparkFx->elemDefs, nullptr);
    const FxDef *e = Find<FxDef>(ASSET_TYPE_FX, "explosion");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->loopingElemCount + e->oneShotElemCount + e->emittedElemCount, 7);
    const FxElemDef *elems = e->elemDefs;
    // The largest 32-bit signed number must come through unchanged.
    EXPECT_EQ(elems[0].spawn.countOrAmplitude, 2147483647);
    EXPECT_EQ(elems[0].visuals.instance.material, Find<Material>(ASSET_TYPE_MATERIAL, "fx_smoke"));
    EXPECT_EQ(elems[0].effectOnImpact, sparkFx);
    // A name no loaded effect carries gets a copy of the default effect.
    ASSERT_NE(elems[0].effectOnDeath, nullptr);
    EXPECT_TRUE(DB_XAssetUsesDefault(ASSET_TYPE_FX, "fx/not_loaded"));
    EXPECT_EQ(elems[0].effectEmitted, nullptr);
    ASSERT_NE(elems[0].trailDef, nullptr);
    EXPECT_EQ(elems[0].trailDef->indCount, 3);
    EXPECT_EQ(elems[0].trailDef->inds[1], 1);
    EXPECT_NE(elems[0].velSamples, nullptr);
    // The runner's visual was stored as a name, and after the load it is a pointer to the effect
    // with that name.
    EXPECT_EQ(elems[1].visuals.instance.effectDef, sparkFx);
    ASSERT_NE(elems[2].visuals.array, nullptr);
    EXPECT_EQ(elems[2].visuals.array[0].model, Find<XModel>(ASSET_TYPE_XMODEL, "fx_debris1"));
    EXPECT_EQ(elems[2].visuals.array[1].model, Find<XModel>(ASSET_TYPE_XMODEL, "fx_debris2"));
    ASSERT_NE(elems[3].visuals.markArray, nullptr);
    EXPECT_EQ(elems[3].visuals.markArray[0].materials[0], Find<Material>(ASSET_TYPE_MATERIAL, "fx_scorch"));
    EXPECT_EQ(elems[3].visuals.markArray[0].materials[1], Find<Material>(ASSET_TYPE_MATERIAL, "fx_scorch_2"));
    // A count of 3 with nothing behind it: reading three visuals here would take bytes that belong
    // to the next elements.
    EXPECT_EQ(elems[4].visuals.array, nullptr);
    EXPECT_STREQ(elems[5].visuals.array[1].soundName, "explo_far");
    EXPECT_EQ(elems[6].effectEmitted, Find<FxDef>(ASSET_TYPE_FX, "misc/missing_fx"));

    const FxImpactTable *table = Find<FxImpactTable>(ASSET_TYPE_IMPACTFX, "default");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->table[2].surfaceEffects[5], sparkFx);
    EXPECT_EQ(table->table[2].surfaceEffects[4], nullptr);
    // Column 34 lands in the extra effects at 3, so 31 surface columns come before them: 34 - 31 =
    // 3.
    EXPECT_EQ(table->table[15].extraEffects[3], Find<FxDef>(ASSET_TYPE_FX, "impact_metal"));
    EXPECT_STREQ(FindRawFile("after.cfg")->buffer, "in step");
}

// --- Mark walks ---------------------------------------------------------------------------------------

TEST_F(ZoneTest, MarkWalkMarksWhatAnAssetReferences)
{
    // The sound exists before the load, so its name resolves directly and no default sound is
    // needed.
    SoundAliasList *fire = RegisterSound("weap_rifle_fire");
    ZoneTestWriter zone;
    ZoneTestImage image;
    image.name = "rifle_col";
    ZoneTestTechniqueSet techset;
    techset.name = "tech_lit";
    ZoneTestMaterial material;
    material.name = "mtl_rifle";
    material.techniqueSet = ZoneTest_TechniqueSet(techset);
    ZoneTestTexture texture;
    texture.image = ZoneTest_Image(image);
    material.textures = {texture};
    ZoneTestXModel model;
    model.name = "viewmodel_rifle";
    ZoneTestSurface surface;
    model.surfaces = {surface};
    model.materials = {ZoneTest_Material(material)};
    ZoneTestPhysPreset preset;
    preset.name = "rifle_phys";
    model.physPreset = ZoneTest_PhysPreset(preset);
    // This effect is loaded but nothing in the weapon points to it. It is the counterexample: it
    // must stay unmarked after the walk.
    zone.AddAsset(ASSET_TYPE_FX, ZoneSample_EmptyFx("misc/missing_fx"));
    ZoneTestFx flash;
    flash.name = "muzzle_flash";
    flash.looping = 1;
    ZoneTestFxElem elem;
    elem.visualCount = 1;
    elem.visuals = {{ZoneTest_NamedMaterial("fx_flash"), {}, {}}};
    flash.elems = {elem};
    ZoneTestWeapon weapon;
    weapon.name = "rifle_mp";
    // The chain below the weapon is several steps long: the weapon leads to the model, that to its
    // material, and that to the technique set and the image. A walk that marks direct references
    // alone would miss the last ones.
    weapon.gunModel = ZoneTest_XModel(model);
    weapon.viewFlashEffect = ZoneTest_Fx(flash);
    weapon.fireSound = "weap_rifle_fire";
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(weapon));
    WriteZone("marks", zone);
    ASSERT_FALSE(LoadOne("marks", 16).raised);

    // Flags left from loading and from RegisterSound are cleared, so a flag that is set afterwards
    // must come from the walk.
    DB_ResetInUseFlags();
    const XAssetEntry *weaponEntry = DB_FindXAssetEntry(ASSET_TYPE_WEAPON, "rifle_mp");
    ASSERT_NE(weaponEntry, nullptr);
    DB_RunMarkWalk(weaponEntry);
    struct Marked
    {
        XAssetType type;
        const char *name;
        bool inUse;
    };
    const Marked expected[] = {
        {ASSET_TYPE_WEAPON, "rifle_mp", true},       {ASSET_TYPE_XMODEL, "viewmodel_rifle", true},
        {ASSET_TYPE_MATERIAL, "mtl_rifle", true},    {ASSET_TYPE_TECHSET, "tech_lit", true},
        {ASSET_TYPE_IMAGE, "rifle_col", true},       {ASSET_TYPE_PHYSPRESET, "rifle_phys", true},
        {ASSET_TYPE_FX, "muzzle_flash", true},       {ASSET_TYPE_MATERIAL, "fx_flash", true},
        {ASSET_TYPE_SOUND, "weap_rifle_fire", true}, {ASSET_TYPE_FX, "misc/missing_fx", false},
    };
    for (const Marked &m : expected)
    {
        const XAssetEntry *entry = DB_FindXAssetEntry(m.type, m.name);
        ASSERT_NE(entry, nullptr) << m.name;
        // The flag is compared as zero or not zero, since its exact value is not the subject here.
        EXPECT_EQ(entry->inUse != 0, m.inUse) << m.name;
    }
    EXPECT_EQ(DB_FindXAssetEntry(ASSET_TYPE_SOUND, "weap_rifle_fire")->asset.header.sound, fire);
}

// --- Damaged zones ------------------------------------------------------------------------------------
//
// Damage under an intact zlib stream reaches the record readers: a zone
// with each record type (the sample zones of tests/support/zone_samples.h)
// is damaged at every byte of its image (one value
// per byte, in turn 0xFF, 0x00 and the byte with its top bit flipped) and
// must load or end with the corrupt-zone error, leaving nothing behind.

// Each zone's image is damaged in a few parts, tests of their own, so that
// the parts run side by side.
struct DamagePart
{
    const char *label;
    // A function and not a finished zone, so the zone is built when the test runs and not while
    // the test list is being set up.
    ZoneTestWriter (*zone)();
    // Counts from 0 and must be less than parts.
    int part;
    int parts;
};

// Runs the damage over one slice of one sample zone. The memory total to compare with and the
// install folder come from the base fixture.
class ZoneDamageTest : public ZoneTest, public ::testing::WithParamInterface<DamagePart>
{
protected:
    // Supplies the sounds known before a load: "null" as the default and one more by name. A full
    // unload removes them, so they are registered again after each one.
    static void RegisterSounds()
    {
        RegisterSound("null");
        RegisterSound("s");
    }

    // Loads the intact zone first, then one damaged copy for each position of the slice. A refused
    // copy must leave the memory total as it was; an accepted one must give back its memory and
    // asset entries when it is unloaded.
    void DamageEveryByte(const ZoneTestWriter &zone, int part, int parts)
    {
        const std::vector<uint8_t> image = zone.BuildImage();
        RegisterSounds();
        WriteZoneBytes("fuzz", ZoneTest_FileFromImage(image));
        CapturedError intact = LoadOne("fuzz", 16);
        // Without this check a zone that never loads would look like damage that is always
        // refused.
        ASSERT_FALSE(intact.raised) << intact.message;
        DB_UnloadAllZones();
        RegisterSounds();
        // Counted with the sounds registered, so later counts have to be taken in the same state.
        const int freeEntries = DB_FreeAssetEntryCount();
        // Multiplying before dividing makes neighbouring parts meet without gap or overlap: 10
        // bytes in 3 parts give 0 to 3, 3 to 6 and 6 to 10, with each end exclusive.
        const size_t begin = image.size() * static_cast<size_t>(part) / static_cast<size_t>(parts);
        const size_t end = image.size() * static_cast<size_t>(part + 1) / static_cast<size_t>(parts);
        int refused = 0;
        for (size_t position = begin; position < end; position++)
        {
            std::vector<uint8_t> damaged = image;
            const uint8_t choices[3] = {0xFF, 0x00, static_cast<uint8_t>(image[position] ^ 0x80)};
            uint8_t value = choices[position % 3];
            // A choice equal to the original byte would damage nothing: 0x00 written over 0x00
            // becomes 0x80 instead. Flipping the top bit changes the byte whatever it was, so this
            // second choice needs no further check.
            if (value == image[position])
                value = static_cast<uint8_t>(image[position] ^ 0x80);
            damaged[position] = value;
            // A new file each time: emptying the old one costs the file
            // system a flush.
            std::remove(ZoneTest_ZonePath(install_, "fuzz").c_str());
            WriteZoneBytes("fuzz", ZoneTest_FileFromImage(damaged));
            CapturedError error = LoadOne("fuzz", 16);
            if (error.raised)
            {
                refused++;
                // The checks inside the loop end the test at the first failing position, and the
                // position in the message says which byte to look at.
                ASSERT_EQ(error.level, ERR_DROP) << position << ": " << error.message;
                // Refused: the zone left nothing behind.
                ASSERT_FALSE(DB_IsZoneNameLoaded("fuzz")) << position;
                // The total is compared without a full unload, so the refusal itself must have
                // returned the memory. The sounds are still registered at this point, which is why
                // the loop goes on without adding them.
                ASSERT_EQ(PMem_FreeBytes(), freeBytes_) << position;
                continue;
            }
            DB_UnloadAllZones();
            ASSERT_EQ(PMem_FreeBytes(), freeBytes_) << position;
            // The order matters: the unload has just removed the sounds, and the entry count was
            // first taken with them present.
            RegisterSounds();
            ASSERT_EQ(DB_FreeAssetEntryCount(), freeEntries) << position;
        }
        // Guards against damage that never reaches the record readers. A slice must contain at
        // least one byte whose damage is refused, which matters when a zone is cut into more
        // parts.
        EXPECT_GT(refused, 0);
    }
};

TEST_P(ZoneDamageTest, EveryByteLoadsOrIsRefused)
{
    const DamagePart &p = GetParam();
    DamageEveryByte(p.zone(), p.part, p.parts);
}

// For each zone the parts must run from 0 to parts - 1 with the same total, or some bytes are left
// out. The labels become test names, so they have to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, ZoneDamageTest,
    ::testing::Values(
        DamagePart{"physics0", ZoneSample_PhysicsZone, 0, 3}, DamagePart{"physics1", ZoneSample_PhysicsZone, 1, 3},
        DamagePart{"physics2", ZoneSample_PhysicsZone, 2, 3}, DamagePart{"animation", ZoneSample_AnimationZone, 0, 1},
        DamagePart{"model0", ZoneSample_ModelZone, 0, 2}, DamagePart{"model1", ZoneSample_ModelZone, 1, 2},
        DamagePart{"material0", ZoneSample_MaterialZone, 0, 2}, DamagePart{"material1", ZoneSample_MaterialZone, 1, 2},
        DamagePart{"weapon0", ZoneSample_WeaponZone, 0, 3}, DamagePart{"weapon1", ZoneSample_WeaponZone, 1, 3},
        DamagePart{"weapon2", ZoneSample_WeaponZone, 2, 3}, DamagePart{"effect0", ZoneSample_EffectZone, 0, 3},
        DamagePart{"effect1", ZoneSample_EffectZone, 1, 3}, DamagePart{"effect2", ZoneSample_EffectZone, 2, 3},
        DamagePart{"world0", ZoneSample_WorldZone, 0, 4}, DamagePart{"world1", ZoneSample_WorldZone, 1, 4},
        DamagePart{"world2", ZoneSample_WorldZone, 2, 4}, DamagePart{"world3", ZoneSample_WorldZone, 3, 4},
        DamagePart{"interface0", ZoneSample_InterfaceZone, 0, 3},
        DamagePart{"interface1", ZoneSample_InterfaceZone, 1, 3},
        DamagePart{"interface2", ZoneSample_InterfaceZone, 2, 3}),
    [](const ::testing::TestParamInfo<DamagePart> &info) { return std::string(info.param.label); });

TEST_F(ZoneTest, ReferencesToAssetsOfOtherZonesResolveOrGetDefaults)
{
    // A name with a leading comma refers to an asset expected from another
    // zone: the loaded one when there is one, else a default copy.
    ZoneTestWriter common;
    // The default material is loaded here because the second zone refers to a material that exists
    // nowhere and needs a copy of it.
    common.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_NamedMaterial("$default"));
    common.AddAsset(ASSET_TYPE_MATERIAL, ZoneTest_NamedMaterial("hud_icon"));
    WriteZone("common_mp", common);
    // This zone stays loaded while the next one is read; the reference to "hud_icon" depends on
    // that order.
    ASSERT_FALSE(LoadOne("common_mp", 8).raised);

    ZoneTestWriter zone;
    ZoneTestWeapon weapon;
    weapon.name = "rifle_mp";
    weapon.reticleCenter = ZoneTest_NamedMaterial(",hud_icon");
    ZoneTestXModel model;
    model.name = "worldmodel_rifle";
    ZoneTestSurface surface;
    model.surfaces = {surface};
    model.materials = {ZoneTest_NamedMaterial(",mtl_not_loaded")};
    weapon.worldModel = ZoneTest_XModel(model);
    zone.AddAsset(ASSET_TYPE_WEAPON, ZoneTest_Weapon(weapon));
    WriteZone("mp_map", zone);
    CapturedError error = LoadOne("mp_map", 16);
    ASSERT_FALSE(error.raised) << error.message;

    const WeaponDef *w = Find<WeaponDef>(ASSET_TYPE_WEAPON, "rifle_mp");
    // The comma marks the reference and is not part of the name, so the lookup finds the first
    // zone's material under its plain name.
    EXPECT_EQ(w->reticleCenter, Find<Material>(ASSET_TYPE_MATERIAL, "hud_icon"));
    const Material *missing = w->worldModel[0]->materials[0];
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(DB_XAssetUsesDefault(ASSET_TYPE_MATERIAL, "mtl_not_loaded"));
    // The copy is registered under the missing name, so a later lookup returns the same record
    // that the model already points to.
    EXPECT_EQ(DB_LookupXAssetHeader(ASSET_TYPE_MATERIAL, "mtl_not_loaded", false).material, missing);
    // The copy takes the requested name without the comma instead of keeping "$default".
    EXPECT_STREQ(missing->info.name, "mtl_not_loaded");
}
