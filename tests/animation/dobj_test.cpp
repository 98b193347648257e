// Skeletal object instances and their registry: builds with attachments and
// melds, the 128-bone limit, duplicate-parts records, save and rebuild,
// prints, bone lookups, and the round-robin registry with its limit.
#include "tests/animation/anim_test_fixture.h"

#include "universal/com_error.h"
#include "universal/com_gamedata.h"

#include <cstring>
#include <deque>
#include <memory>

namespace
{
// A model as a zone carries it: bones named in order, each non-root bone's
// parent the bone before it, base poses one unit apart along x.
struct TestModel
{
    // The pointers in here are aimed at the vectors below and callers hold its address, so a
    // filled TestModel must stay in place and its vectors must not grow. Overwriting an element,
    // as the rebuild test does with names, is fine.
    XModel model = {};
    std::vector<uint16_t> names;
    // One entry for each non-root bone, telling how many bones back its parent lies; 1 is the bone
    // just before.
    std::vector<uint8_t> parents;
    std::vector<uint8_t> classes;
    std::vector<XModelBaseMat> baseMats;
    std::vector<XModelBoneBounds> bounds;
};

// The fixture starts each test with an empty registry and owns the models that the instances point
// to. An instance held in a local variable is released by its test, while one made through the
// registry for a server entity is left to TearDown.
class DObjTest : public AnimTest
{
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        DObj_InitRegistry();
    }
    void TearDown() override
    {
        // Server instances are released while the registry still knows them, and before the base
        // fixture empties the hunk. Freeing an unused entity does nothing, so the loop need not
        // ask which are bound. Client instances are not covered: a test that creates one frees it
        // itself.
        for (int e = 0; e < DOBJ_SERVER_SLOT_COUNT; e++)
            DObj_FreeForServerEntity(e);
        DObj_InitRegistry();
        AnimTest::TearDown();
    }

    XModel *Model(const char *name, const std::vector<std::string> &boneNames, int numRoot = 1)
    {
        models_.emplace_back();
        TestModel &m = models_.back();
        const int count = static_cast<int>(boneNames.size());
        for (int i = 0; i < count; i++)
        {
            m.names.push_back(Str(boneNames[static_cast<size_t>(i)].c_str()));
            m.classes.push_back(static_cast<uint8_t>(i));
            // No rotation, and an offset of i along x from the model's origin, so bone 2 sits at
            // 2. The radius, bounds and transform tests count on these distances.
            XModelBaseMat mat = {{0, 0, 0, 1}, {static_cast<float>(i), 0, 0}, 2};
            m.baseMats.push_back(mat);
            m.bounds.push_back({{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, 3});
            // Root bones get no entry, so three bones with one root leave a list of two.
            if (i >= numRoot)
                m.parents.push_back(1);
        }
        m.model.name = name;
        m.model.numBones = static_cast<uint8_t>(count);
        m.model.numRootBones = static_cast<uint8_t>(numRoot);
        m.model.boneNames = m.names.data();
        m.model.parentList = m.parents.data();
        m.model.boneClasses = m.classes.data();
        m.model.baseMats = m.baseMats.data();
        m.model.boneBounds = m.bounds.data();
        m.model.radius = 10.0f;
        m.model.numLods = 1;
        return &m.model;
    }

    // Give each model of a build its own prefix: the bone names then never match, so nothing melds
    // and the bone count is the plain sum.
    XModel *NumberedModel(const char *name, int bones, const char *prefix)
    {
        std::vector<std::string> boneNames;
        for (int i = 0; i < bones; i++)
            boneNames.push_back(std::string(prefix) + std::to_string(i));
        return Model(name, boneNames);
    }

    // Without a bone the name is 0, which makes the model the base of the instance or one to be
    // melded onto it. The ignore value sets the bit of the model's position in
    // ignoreCollisionBits.
    static DObjModelEntry Entry(XModel *model, const char *bone = nullptr, bool ignore = false)
    {
        return {model, bone ? Str(bone) : static_cast<uint16_t>(0), static_cast<uint8_t>(ignore)};
    }

    // Builds under a trap; returns what was printed.
    std::string Build(DObj *dobj, const std::vector<DObjModelEntry> &entries)
    {
        return AnimTest_Printed(
            [&] { DObj_BuildFromModels(entries.data(), static_cast<int>(entries.size()), nullptr, dobj, 5); });
    }

    // The record is binary data kept as an interned string and can hold zero bytes, so its length
    // has to come from duplicatePartsSize and not from a string function.
    static std::vector<uint8_t> DuplicateRecord(const DObj *dobj)
    {
        const char *text = Scr_StringText(dobj->duplicatePartsString, 0);
        return std::vector<uint8_t>(text, text + dobj->duplicatePartsSize);
    }

    // The byte is a bone number counted over the whole instance. It is 255 for the base model, for
    // a melded model and for one whose attachment bone was not found.
    static int Parent(const DObj *dobj, int model) { return DObj_ParentBytes(dobj)[model]; }

    std::deque<TestModel> models_;
};

TEST_F(DObjTest, ABuildOfNoModels)
{
    DObj dobj = {};
    EXPECT_EQ(Build(&dobj, {}), "");
    EXPECT_EQ(dobj.numModels, 0);
    EXPECT_EQ(dobj.numBones, 0);
    EXPECT_EQ(dobj.radius, 0.0f);
    // An empty record is still 17 bytes: 16 for the set of duplicate bones, one bit for each of
    // 128, and a zero byte that ends the empty list of pairs.
    EXPECT_EQ(dobj.duplicatePartsSize, 17);
    EXPECT_EQ(dobj.duplicatePartsString, DObj_NoDuplicatePartsString());
    EXPECT_EQ(dobj.ownerByte, -1);
    EXPECT_EQ(dobj.entityRef, 5);
    float mins[3], maxs[3];
    // With no model to measure, the bounds fall back to a fixed box.
    DObj_GetBaseBounds(&dobj, mins, maxs);
    EXPECT_EQ(mins[0], -4.0f);
    EXPECT_EQ(mins[2], 0.0f);
    EXPECT_EQ(maxs[2], 10.0f);
    DObj_Release(&dobj);
}

TEST_F(DObjTest, AttachmentsMeldsAndTheRadius)
{
    // Bones are numbered through the models in build order: the body has 0 to 2, the hat 3 and 4,
    // the armour 5 to 7.
    XModel *body = Model("body", {"tag_origin", "j_spine", "j_head"});
    XModel *hat = Model("hat", {"tag_hat", "tag_feather"});
    XModel *armour = Model("armour", {"tag_origin", "j_spine", "j_plate"});
    DObj dobj = {};
    EXPECT_EQ(Build(&dobj, {Entry(body), Entry(hat, "j_head", true), Entry(armour)}), "");
    EXPECT_EQ(dobj.numModels, 3);
    EXPECT_EQ(dobj.numBones, 8);
    EXPECT_EQ(Parent(&dobj, 0), 255);
    EXPECT_EQ(Parent(&dobj, 1), 2);    // j_head of the body
    EXPECT_EQ(Parent(&dobj, 2), 255);  // melded
    // Bit 1 stands for model 1, the hat, the one entry built with the ignore flag.
    EXPECT_EQ(dobj.ignoreCollisionBits, 2u);
    // The body's radius, and the hat's 10 beyond the 2 units of its bone.
    EXPECT_EQ(dobj.radius, 12.0f);

    // The meld: armour bones 5 and 6 duplicate body bones 0 and 1.
    const std::vector<uint8_t> record = DuplicateRecord(&dobj);
    // Two melded bones add two bytes each to the 17 of an empty record. The plate, bone 7, has no
    // namesake in the body and so no pair.
    ASSERT_EQ(record.size(), 17u + 4u);
    uint32_t set[4];
    std::memcpy(set, record.data(), 16);
    // Bone n is bit 31 - n % 32 of word n / 32, so the lowest bone number has the highest bit.
    EXPECT_EQ(set[0], (0x80000000u >> 5) | (0x80000000u >> 6));
    // Each pair is the duplicate bone and then the bone it follows, both stored plus one so that
    // zero can end the list: 5 onto 0 is 6, 1 and 6 onto 1 is 7, 2.
    EXPECT_EQ(record[16], 6);
    EXPECT_EQ(record[17], 1);
    EXPECT_EQ(record[18], 7);
    EXPECT_EQ(record[19], 2);
    EXPECT_EQ(record[20], 0);

    // A second instance melded the same way shares the record; releasing it
    // leaves the first intact.
    DObj other = {};
    Build(&other, {Entry(body), Entry(hat, "j_head", true), Entry(armour)});
    EXPECT_EQ(other.duplicatePartsString, dobj.duplicatePartsString);
    DObj_Release(&other);
    EXPECT_EQ(other.duplicatePartsString, 0);
    EXPECT_EQ(other.models, nullptr);
    EXPECT_EQ(DuplicateRecord(&dobj), record);

    // Bone chain of the plate: its parent, then the bone its parent melds
    // onto, then the body's root.
    uint32_t chain[4];
    DObj_GetBoneChain(&dobj, 7, chain);
    // From the melded bone 6 the walk goes on at body bone 1, so the armour's own root, bone 5, is
    // not in the set.
    EXPECT_EQ(chain[0], (0x80000000u >> 7) | (0x80000000u >> 6) | (0x80000000u >> 1) | (0x80000000u >> 0));
    DObj_GetBoneChain(&dobj, 4, chain);  // tag_feather -> tag_hat -> j_head -> j_spine -> tag_origin
    EXPECT_EQ(chain[0],
              (0x80000000u >> 4) | (0x80000000u >> 3) | (0x80000000u >> 2) | (0x80000000u >> 1) | (0x80000000u >> 0));
    // The eight bones end at 7. An index past them gives an empty set and leaves nothing of the
    // previous chain in the array.
    DObj_GetBoneChain(&dobj, 8, chain);
    EXPECT_EQ(chain[0] | chain[1] | chain[2] | chain[3], 0u);
    // The bones the plate depends on are the same chain: the melded j_spine
    // takes the body's in place of the armour's own parent.
    uint32_t dependent[4] = {0x80000000u >> 7, 0, 0, 0};
    // The set is input and output at once: it goes in with bone 7 alone and comes back with the
    // bones it depends on added.
    DObj_AddDependentBones(&dobj, dependent);
    EXPECT_EQ(dependent[0], (0x80000000u >> 7) | (0x80000000u >> 6) | (0x80000000u >> 1) | (0x80000000u >> 0));

    EXPECT_STREQ(DObj_GetAttachBoneName(&dobj, 1), "j_head");
    EXPECT_EQ(DObj_GetAttachBoneName(&dobj, 2), nullptr);
    EXPECT_EQ(DObj_GetParentBone(&dobj, 7), 6);
    // This lookup stays inside one model. The hat's root gives -1 although the hat hangs on bone
    // 2, whereas the bone chain above does cross the attachment.
    EXPECT_EQ(DObj_GetParentBone(&dobj, 3), -1);  // root of its model
    // An index past the last bone gives 0 and not -1, and 0 is also a valid bone number.
    EXPECT_EQ(DObj_GetParentBone(&dobj, 8), 0);
    int children[4];
    // The plate hangs on bone 6, the duplicate of bone 1, and is not counted as a child of bone 1
    // itself. The last argument is the room in the array.
    EXPECT_EQ(DObj_GetChildBones(&dobj, 1, children, 4), 1);
    EXPECT_EQ(children[0], 2);
    DObj_Release(&dobj);
}

TEST_F(DObjTest, TheNearestEarlierModelGivesTheAttachmentBone)
{
    XModel *a = Model("a", {"root", "tag_weapon"});
    XModel *b = Model("b", {"other"});
    XModel *c = Model("c", {"croot", "tag_weapon"});
    XModel *gun = Model("gun", {"gun_root"});
    DObj dobj = {};
    // The name tag_weapon occurs twice, as bone 1 of the first model and bone 4 of the third. The
    // gun comes after both, so the result shows which of them the search prefers.
    Build(&dobj, {Entry(a), Entry(b, "root"), Entry(c, "other"), Entry(gun, "tag_weapon")});
    EXPECT_EQ(Parent(&dobj, 3), 4);  // tag_weapon of model 2 (bones 3, 4), not of model 0
    DObj_Release(&dobj);
}

TEST_F(DObjTest, MissingAttachmentAndMeldBonesWarn)
{
    XModel *body = Model("body", {"tag_origin"});
    XModel *hat = Model("hat", {"tag_hat"});
    DObj dobj = {};
    EXPECT_EQ(Build(&dobj, {Entry(body), Entry(hat, "j_missing")}),
              "^3WARNING: Part 'j_missing' not found in model 'body' or any of its descendants\n");
    // A missing attachment bone does not stop the build: the model stays in the instance without a
    // parent bone.
    EXPECT_EQ(Parent(&dobj, 1), 255);
    DObj_Release(&dobj);
    EXPECT_EQ(Build(&dobj, {Entry(body), Entry(hat)}),
              "^3WARNING: Attempting to meld model, but root part 'tag_hat' of model 'hat' not found in model 'body' "
              "or any of its descendants\n");
    // A meld is looked up by the root part first. Without a match no bone is a duplicate, and the
    // instance uses the shared empty record.
    EXPECT_EQ(dobj.duplicatePartsString, DObj_NoDuplicatePartsString());
    DObj_Release(&dobj);
}

TEST_F(DObjTest, OneHundredTwentyEightBonesBuildAndOneMoreEndsTheMap)
{
    XModel *big = NumberedModel("big", 100, "a");
    XModel *rest = NumberedModel("rest", 28, "b");
    XModel *extra = NumberedModel("extra", 1, "c");
    DObj dobj = {};
    // 100 and 28 bones reach the limit exactly, with 127 as the highest bone number. The second
    // model has no bone to meld onto, and the warning this prints is not checked here.
    Build(&dobj, {Entry(big), Entry(rest)});
    EXPECT_EQ(dobj.numBones, 128);
    DObj_Release(&dobj);

    // The bone dump is printed while the build fails, so the capture has to be open before the
    // error is raised.
    PrintCapture capture;
    const CapturedError error = Test_CaptureError([&] {
        const std::vector<DObjModelEntry> entries = {Entry(big), Entry(rest), Entry(extra)};
        DObj_BuildFromModels(entries.data(), 3, nullptr, &dobj, 1);
    });
    const std::string printed = capture.Text();
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025dobj for xmodel 'big' has more than 128 bones (see console for details)");
    // The dump follows the meld warnings of the two unattached models.
    EXPECT_NE(printed.find("\nModel 'big':\nBone 0: 'a0'\nBone 1: 'a1'\n"), std::string::npos);
    EXPECT_NE(printed.find("Bone 99: 'a99'\nModel 'rest':\nBone 100: 'b0'\n"), std::string::npos);
    // Bone 128 is the one too many: the dump also covers the model that broke the limit.
    EXPECT_NE(printed.find("Bone 127: 'b27'\nModel 'extra':\nBone 128: 'c0'\n"), std::string::npos);
}

TEST_F(DObjTest, SaveAndRebuildFollowBonesByName)
{
    XModel *body = Model("body", {"tag_origin", "j_spine", "j_head"});
    XModel *hat = Model("hat", {"tag_hat"});
    XModel *cape = Model("cape", {"tag_cape"});
    // The hat is bone 3 on the body's bone 2, the cape is bone 4 on bone 1.
    const std::vector<DObjModelEntry> entries = {Entry(body), Entry(hat, "j_head", true), Entry(cape, "j_spine")};
    DObj *dobj = DObj_CreateForServerEntity(entries.data(), 3, nullptr, 7);
    // These bits hide bone 1 and bone 127. The instance has just five bones, so the last word
    // shows that the whole set is carried over, not merely the part in use.
    const uint32_t hidden[4] = {0x40000000u, 0, 0, 1};
    DObj_StoreHiddenBoneBits(dobj, hidden);
    EXPECT_EQ(Parent(dobj, 1), 2);

    DObj_SaveAllForAssetReload();
    // The body's bones change: j_head moves to index 1, j_spine vanishes.
    TestModel &changed = models_[0];
    // The model reads its names straight from this vector, so the assignment changes what the
    // rebuild will find.
    changed.names[1] = Str("j_head");
    changed.names[2] = Str("j_neck");
    // Attachments are looked up again by name: the hat finds j_head at its new index 1, while the
    // cape's j_spine is gone, which gives the warning and a parent of 255.
    std::string printed = AnimTest_Printed([] { DObj_RestoreAllAfterAssetReload(); });
    EXPECT_EQ(printed, "^3WARNING: Part 'j_spine' not found in model 'body' or any of its descendants\n");
    EXPECT_EQ(DObj_FindForServerEntity(7), dobj);
    EXPECT_EQ(dobj->numModels, 3);
    EXPECT_EQ(Parent(dobj, 1), 1);
    EXPECT_EQ(Parent(dobj, 2), 255);
    // The registry stores the entity number plus one, so entity 7 has reference 8. A direct build
    // stores the number it is given.
    EXPECT_EQ(dobj->entityRef, 8);
    EXPECT_EQ(dobj->flags, DOBJ_FLAG_SERVER);
    EXPECT_EQ(dobj->ownerByte, -1);
    EXPECT_EQ(dobj->ignoreCollisionBits, 2u);
    // Hidden bones are kept by number and not by name: bit 1 stays set although bone 1 is now
    // j_head instead of j_spine.
    EXPECT_EQ(dobj->hiddenBones[0], 0x40000000u);
    EXPECT_EQ(dobj->hiddenBones[3], 1u);
}

TEST_F(DObjTest, ThePrintOfModelsBonesAndDuplicates)
{
    XModel *body = Model("body", {"tag_origin", "j_spine"});
    XModel *armour = Model("armour", {"tag_origin"});
    DObj dobj = {};
    Build(&dobj, {Entry(body), Entry(armour)});
    // The number before a model is its first bone, not its position. The armour is model 1 but
    // prints as 2, because the body takes bones 0 and 1.
    EXPECT_EQ(AnimTest_Printed([&] { DObj_PrintModelsAndBones(&dobj); }),
              "\nModels:\n0: 'body'\n2: 'armour'\n\nBones:\nBone 0: 'tag_origin'\nBone 1: 'j_spine'\nBone 2: "
              "'tag_origin'\n\nPart duplicates:\n2 ('tag_origin') -> 0 ('tag_origin')\n\n");
    DObj_Release(&dobj);

    // The shared empty record is a record too: its list is empty.
    Build(&dobj, {Entry(body)});
    EXPECT_EQ(AnimTest_Printed([&] { DObj_PrintModelsAndBones(&dobj); }),
              "\nModels:\n0: 'body'\n\nBones:\nBone 0: 'tag_origin'\nBone 1: 'j_spine'\n\nPart duplicates:\n\n");
    DObj_Release(&dobj);
    EXPECT_EQ(AnimTest_Printed([] { DObj_PrintModelsAndBones(nullptr); }), "No Dobj\n");
}

TEST_F(DObjTest, CachedBoneLookups)
{
    XModel *body = Model("Body", {"tag_origin", "j_spine"});
    XModel *hat = Model("hat", {"tag_hat", "j_spine"});
    DObj dobj = {};
    Build(&dobj, {Entry(body), Entry(hat, "j_spine")});
    const uint16_t spine = Str("j_spine");

    // The caller keeps this byte. 255 records an earlier failed search, so j_spine is reported
    // missing although bone 1 has that name, until the byte is set to something else. Other values
    // are hints that get checked against the name.
    uint8_t cache = 255;
    EXPECT_FALSE(DObj_FindBoneIndexCached(&dobj, spine, &cache));  // known absent: no search
    cache = 2;                                                     // a valid index of another bone is corrected
    EXPECT_TRUE(DObj_FindBoneIndexCached(&dobj, spine, &cache));
    EXPECT_EQ(cache, 1);
    EXPECT_FALSE(DObj_FindBoneIndexCached(&dobj, Str("j_none"), &cache));
    EXPECT_EQ(cache, 255);

    // By model name, ignoring letter case.
    cache = 0;
    EXPECT_TRUE(DObj_FindBoneIndexInModelCached(&dobj, "HAT", spine, &cache));
    // The search is limited to the hat, but the result counts over the whole instance: 2 bones of
    // the body plus index 1 in the hat.
    EXPECT_EQ(cache, 3);
    EXPECT_TRUE(DObj_FindBoneIndexInModelCached(&dobj, "hat", spine, &cache));
    // The cache still holds 3, a bone of the right name, but no model is called cape, so the hint
    // is not accepted and becomes 255.
    EXPECT_FALSE(DObj_FindBoneIndexInModelCached(&dobj, "cape", spine, &cache));
    EXPECT_EQ(cache, 255);

    cache = 0;
    EXPECT_TRUE(DObj_FindBoneInModel(&dobj, 1, spine, &cache));
    EXPECT_EQ(cache, 3);
    int modelIndex = -1;
    EXPECT_TRUE(DObj_FindModelWithBone(&dobj, Str("tag_hat"), &modelIndex));
    EXPECT_EQ(modelIndex, 1);
    EXPECT_STREQ(DObj_GetBoneNameByIndex(&dobj, 2), "tag_hat");
    EXPECT_EQ(DObj_GetBoneNameByIndex(&dobj, 4), nullptr);
    DObj_Release(&dobj);
}

TEST_F(DObjTest, FlagsOwnerAndClone)
{
    XModel *body = Model("body", {"tag_origin", "j_spine"});
    XModel *armour = Model("armour", {"tag_origin"});
    const std::vector<DObjModelEntry> entries = {Entry(body), Entry(armour)};
    DObj dobj = {};
    // As the checks below show, the last three arguments are the server flag, the local player
    // flag and the owner byte.
    DObj_BuildFromModelsWithFlags(entries.data(), 2, nullptr, &dobj, 3, false, true, 2);
    EXPECT_TRUE(DObj_IsLocalPlayer(&dobj));
    EXPECT_EQ(DObj_IsServerSide(&dobj), 0);
    EXPECT_EQ(DObj_GetOwnerByte(&dobj), 2);
    DObj_SetFlags(&dobj, DOBJ_FLAG_SERVER, true);
    EXPECT_EQ(DObj_IsServerSide(&dobj), 1);
    DObj_SetFlags(&dobj, DOBJ_FLAG_SERVER, false);
    // An instance counts as server side if it has the flag or if its owner byte is -1. The flag
    // was just cleared, so here the owner byte alone decides.
    dobj.ownerByte = -1;
    EXPECT_EQ(DObj_IsServerSide(&dobj), 1);

    DObj copy = {};
    DObj_Clone(&dobj, &copy, 4);
    // The clone has its own list of models, whose entries point to the same models. Its owner byte
    // comes from the argument, not from the original.
    EXPECT_NE(copy.models, dobj.models);
    EXPECT_EQ(copy.models[1], armour);
    EXPECT_EQ(copy.ownerByte, 4);
    EXPECT_EQ(copy.duplicatePartsString, dobj.duplicatePartsString);
    // The clone holds its own reference: releasing the original keeps it.
    const std::vector<uint8_t> record = DuplicateRecord(&copy);
    DObj_Release(&dobj);
    EXPECT_EQ(DuplicateRecord(&copy), record);
    DObj_Release(&copy);
}

TEST_F(DObjTest, TheRegistryHandsRecordsOutRoundRobin)
{
    XModel *body = Model("body", {"tag_origin"});
    const DObjModelEntry entry = Entry(body);
    // The pool has 3072 records, but slot 0 is never handed out: a 0 in the slot maps means that
    // the entity has no instance.
    EXPECT_EQ(DObj_FreeRecordCount(), 3071);
    DObj *first = DObj_CreateForServerEntity(&entry, 1, nullptr, 10);
    DObj *second = DObj_CreateForServerEntity(&entry, 1, nullptr, 11);
    DObj_CreateForServerEntity(&entry, 1, nullptr, 12);
    EXPECT_EQ(first, DObj_RecordAtSlot(2));  // the search starts after the last slot, 1
    EXPECT_EQ(second, DObj_RecordAtSlot(3));
    EXPECT_EQ(dobj_serverSlotMap[10], 2);
    EXPECT_EQ(first->entityRef, 11);
    EXPECT_EQ(first->flags, DOBJ_FLAG_SERVER);
    EXPECT_EQ(first->ownerByte, -1);

    DObj_FreeForServerEntity(10);
    EXPECT_EQ(DObj_FindForServerEntity(10), nullptr);
    EXPECT_EQ(DObj_FreeRecordCount(), 3069);
    DObj_FreeForServerEntity(10);  // an empty slot: nothing happens
    EXPECT_EQ(DObj_FreeRecordCount(), 3069);
    // Slots 2, 3 and 4 were handed out and 2 is free again, yet the search goes on after the last
    // slot used and takes 5.
    EXPECT_EQ(DObj_CreateForServerEntity(&entry, 1, nullptr, 13), DObj_RecordAtSlot(5));
    EXPECT_EQ(DObj_FindForClientEntity(0, 0), nullptr);
}

TEST_F(DObjTest, TheRegistryWrapsAndEndsTheMapAtItsLastRecord)
{
    XModel *body = Model("body", {"tag_origin"});
    const DObjModelEntry entry = Entry(body);
    // Record 2 for entity 1023, then records 3 to 3,071 (entity numbers are
    // reused: a number created again without a free leaves its old record
    // taken).
    EXPECT_EQ(DObj_CreateForServerEntity(&entry, 1, nullptr, 1023), DObj_RecordAtSlot(2));
    // These 3069 instances fill slots 3 to 3071, which with slot 2 leaves one free. The remainder
    // keeps the entity numbers below 1000, so the bindings of 1021 to 1023 are not overwritten.
    for (int i = 0; i < DOBJ_POOL_SIZE - 3; i++)
        DObj_CreateForServerEntity(&entry, 1, nullptr, i % 1000);
    EXPECT_EQ(DObj_FreeRecordCount(), 1);
    // This frees slot 2, so slots 1 and 2 are now the two records left.
    DObj_FreeForServerEntity(1023);
    // The search passes 3,071, wraps to 1, and next takes 2.
    EXPECT_EQ(DObj_CreateForServerEntity(&entry, 1, nullptr, 1022), DObj_RecordAtSlot(1));
    // The recovery from the error clears the registry: look before it runs.
    ASSERT_TRUE(Com_RunTrapped([&] { DObj_CreateForServerEntity(&entry, 1, nullptr, 1021); }));
    EXPECT_EQ(std::string(Com_ErrorMessage()), "\025No free DObjs");
    EXPECT_EQ(Com_PendingErrorLevel(), ERR_DROP);
    // The 3,071st instance was built before the map ended.
    EXPECT_EQ(DObj_FindForServerEntity(1021), DObj_RecordAtSlot(2));
    EXPECT_EQ(DObj_RecordAtSlot(2)->numModels, 1);
    EXPECT_EQ(DObj_FreeRecordCount(), 0);

    // Records whose entity numbers were reused are no longer bound: release
    // every record before the recovery clears the registry.
    for (int slot = 1; slot < DOBJ_POOL_SIZE; slot++)
        DObj_Release(DObj_RecordAtSlot(slot));
    // The instances are already released, so the recovery just has to clear the registry, and all
    // 3071 records can be handed out again.
    Test_RecoverCapturedError();
    EXPECT_EQ(DObj_FreeRecordCount(), 3071);
}

TEST_F(DObjTest, SaveAndRestoreVisitBothMaps)
{
    XModel *body = Model("body", {"tag_origin"});
    const DObjModelEntry entry = Entry(body);
    DObj *server = DObj_CreateForServerEntity(&entry, 1, nullptr, 3);
    DObj *client = DObj_CreateForClientEntity(&entry, 1, nullptr, 1791, 6);
    EXPECT_EQ(client->flags, 0);
    EXPECT_EQ(client->ownerByte, 6);
    DObj_SaveAllForAssetReload();
    // Between save and restore the records stay bound to their entities but hold no models, so
    // both pointers can still be used after the restore.
    EXPECT_EQ(server->numModels, 0);
    EXPECT_EQ(client->numModels, 0);
    DObj_RestoreAllAfterAssetReload();
    EXPECT_EQ(server->numModels, 1);
    EXPECT_EQ(server->flags, DOBJ_FLAG_SERVER);
    EXPECT_EQ(client->numModels, 1);
    EXPECT_EQ(client->ownerByte, 6);
    EXPECT_EQ(client->entityRef, 1792);
    // TearDown frees server entities only, so the client instance is released here.
    DObj_FreeForClientEntity(1791);
    EXPECT_EQ(dobj_clientSlotMap[0][1791], 0);
}

TEST_F(DObjTest, BaseBoundsAndBaseTransforms)
{
    XModel *body = Model("body", {"tag_origin", "j_spine", "j_head"});
    body->mins[0] = -20;
    body->maxs[2] = 70;
    XModel *hat = Model("hat", {"tag_hat"});
    // The base model is measured by its own mins and maxs, an attached model by the boxes of its
    // collision surfaces, moved to the bone it hangs on.
    XModelCollisionSurface surf = {};
    surf.mins[2] = -1;
    surf.maxs[0] = 3;
    surf.maxs[1] = 1;
    surf.maxs[2] = 1;
    hat->collSurfs = &surf;
    hat->numCollSurfs = 1;
    DObj dobj = {};
    Build(&dobj, {Entry(body), Entry(hat, "j_head")});
    float mins[3], maxs[3];
    DObj_GetBaseBounds(&dobj, mins, maxs);
    EXPECT_EQ(mins[0], -20.0f);
    // The smallest value over all the models wins: the body's box starts at 0 in z and the hat's
    // at -1, as j_head is offset along x alone.
    EXPECT_EQ(mins[2], -1.0f);
    EXPECT_EQ(maxs[0], 5.0f);  // the hat's box, 2 along x at j_head
    EXPECT_EQ(maxs[2], 70.0f);

    BoneMatrix mat;
    // The transform comes from the base pose, so no animation tree is needed: j_head is 2 along x
    // and not rotated.
    DObj_GetBoneBaseTransform(&dobj, 2, &mat);
    EXPECT_EQ(mat.trans[0], 2.0f);
    EXPECT_EQ(mat.quat[3], 1.0f);
    DObj_Release(&dobj);
}
}  // namespace
