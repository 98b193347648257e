// Models from loose files and from the zone road: the model, parts and
// pieces formats, the default model, sharing of parts, and files that are
// damaged, truncated or whose counts run past their data.
#include "tests/animation/anim_test_fixture.h"

#include "universal/com_error.h"

#include <cmath>
#include <cstring>

namespace
{
// Tests go in by two ways. Read calls the raw file reader and gets null on refusal, while
// Model_RegisterWithHunk also finds stored models and answers a missing file with the default
// model.
class XModelTest : public AnimTest
{
protected:
    // Both files are needed, as the model file names its parts by the level 0 name, here
    // test3_lod0.
    void WriteThreeBoneModel()
    {
        WriteFile("xmodel/test3", TestModel_ThreeBones().Build().bytes);
        WriteFile("xmodelparts/test3_lod0", TestParts_ThreeBones().Build().bytes);
    }

    // Reads the model file directly; the printed text goes to printed_.
    XModel *Read(const char *name)
    {
        XModel *model = nullptr;
        // Each call overwrites printed_, so a test has to check it before the next Read.
        printed_ = AnimTest_Printed([&] { model = XModel_ReadRawFile(name, Alloc, Alloc); });
        return model;
    }

    std::string printed_;
};

TEST_F(XModelTest, TheThreeBoneModelLoadsFromItsFiles)
{
    WriteThreeBoneModel();
    XModel *model = nullptr;
    const std::string printed = AnimTest_Printed([&] { model = Model_RegisterWithHunk("test3"); });
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(printed, "");
    EXPECT_STREQ(model->name, "test3");
    EXPECT_FALSE(XModel_IsDefault(model));
    EXPECT_EQ(model->flags, 3);
    EXPECT_EQ(model->radius, 24.0f);
    EXPECT_EQ(model->numSurfs, 0);

    // Bones, in parts-file order, root bones first.
    ASSERT_EQ(model->numBones, 3);
    EXPECT_EQ(model->numRootBones, 1);
    EXPECT_EQ(Text(model->boneNames[0]), "tag_origin");
    EXPECT_EQ(Text(model->boneNames[1]), "j_spine");
    EXPECT_EQ(Text(model->boneNames[2]), "j_head");
    EXPECT_EQ(model->boneClasses[0], 0);
    EXPECT_EQ(model->boneClasses[1], 1);
    EXPECT_EQ(model->boneClasses[2], 2);
    // Parents, rotations and translations start at the first bone after the roots, so entry 0
    // belongs to bone 1. The spine stores 1 - 0 = 1 and the head 2 - 1 = 1.
    EXPECT_EQ(model->parentList[0], 1);  // bone index minus parent index
    EXPECT_EQ(model->parentList[1], 1);
    // Components are scaled by 32767: 23170 / 32767 is about 0.70711, the sine of 45 degrees,
    // which with an equal w makes a quarter turn about z.
    EXPECT_EQ(model->boneQuats[0][2], 23170);
    EXPECT_EQ(model->boneQuats[0][3], 23170);  // w derived: round(sqrt(32767^2 - 23170^2))
    EXPECT_EQ(model->boneQuats[1][3], 32767);
    EXPECT_EQ(model->boneTrans[0][2], 10.0f);

    // Base pose: the root at the origin, the spine a quarter turn about z
    // 10 up, the head 5 along the spine's turned x axis.
    const XModelBaseMat *base = model->baseMats;
    EXPECT_EQ(base[0].quat[3], 1.0f);
    EXPECT_EQ(base[0].extra, 2.0f);
    EXPECT_NEAR(base[1].quat[2], 0.70711f, 1e-4f);
    EXPECT_NEAR(base[1].quat[3], 0.70711f, 1e-4f);
    EXPECT_NEAR(base[1].extra, 2.0f, 1e-3f);
    EXPECT_NEAR(base[1].trans[2], 10.0f, 1e-5f);
    // The head's offset (5, 0, 0) turned a quarter about z is (0, 5, 0); added to the spine's (0,
    // 0, 10) it gives (0, 5, 10).
    EXPECT_NEAR(base[2].trans[0], 0.0f, 1e-3f);
    EXPECT_NEAR(base[2].trans[1], 5.0f, 1e-3f);
    EXPECT_NEAR(base[2].trans[2], 10.0f, 1e-5f);

    // Bone hit boxes: offset (mins + maxs) / 2, squared radius |maxs - offset|^2.
    EXPECT_EQ(model->boneBounds[1].center[0], 1.0f);
    EXPECT_EQ(model->boneBounds[1].center[2], -1.0f);
    EXPECT_EQ(model->boneBounds[1].radiusSquared, 27.0f);
    EXPECT_EQ(model->boneBounds[0].radiusSquared, 3.0f);

    // Levels of detail: a distance of 0 reads as 1,000,000; unnamed levels
    // keep their distance and do not count.
    EXPECT_EQ(model->numLods, 2);
    EXPECT_EQ(model->lods[0].distance, 1000000.0f);
    EXPECT_EQ(model->lods[1].distance, 500.0f);
    EXPECT_EQ(model->lods[2].distance, 900.0f);
    EXPECT_EQ(model->lods[0].numSurfs, 2);
    EXPECT_EQ(model->lods[1].numSurfs, 1);

    // Collision: bounds widened by 0.001, contents without 0x4 and 0x20000000.
    ASSERT_EQ(model->numCollSurfs, 1);
    const XModelCollisionSurface &surf = model->collSurfs[0];
    EXPECT_EQ(surf.numTris, 2);
    EXPECT_FLOAT_EQ(surf.mins[0], -8.001f);
    EXPECT_FLOAT_EQ(surf.maxs[2], 0.001f);
    EXPECT_EQ(surf.boneIdx, 1);
    EXPECT_EQ(surf.contents, 1);
    EXPECT_EQ(surf.surfFlags, 0x00100000);
    EXPECT_EQ(model->contents, 1);
    EXPECT_EQ(model->collisionLod, 0);
    EXPECT_EQ(XModel_CollTriangle(&surf.tris[1]).axis2[1], -1.0f);
    EXPECT_EQ(XModel_CollTriangle(&surf.tris[1]).offset2, -1.0f);
    EXPECT_EQ(XModel_CollTriangle(&surf.tris[0]).normal[2], 1.0f);
    EXPECT_GT(model->memUsage, static_cast<int>(sizeof(XModel)));

    // No preset, constraints or collision maps for empty names and no files.
    EXPECT_EQ(model->physPreset, nullptr);
    EXPECT_EQ(model->physConstraints, nullptr);
    EXPECT_FALSE(XModel_HasCollmaps(model));

    // A second lookup finds the stored model without reading again.
    EXPECT_EQ(Model_RegisterWithHunk("TEST3"), model);
}

TEST_F(XModelTest, ModelsOfOneLevelZeroNameShareOneParts)
{
    WriteThreeBoneModel();
    WriteFile("xmodel/test3_copy", TestModel_ThreeBones().Build().bytes);
    XModel *first = Model_RegisterWithHunk("test3");
    // The parts file goes away: the second model takes the stored parts.
    WriteFile("xmodelparts/test3_lod0", "");
    // Had the parts been read again, the emptied file would have failed and this would be the
    // default model, hence the check before the pointers are compared.
    XModel *second = Model_RegisterWithHunk("test3_copy");
    ASSERT_FALSE(XModel_IsDefault(second));
    EXPECT_NE(first, second);
    // These compare pointers: the two models share one set of arrays, so a change made through one
    // would show in the other.
    EXPECT_EQ(first->boneNames, second->boneNames);
    EXPECT_EQ(first->baseMats, second->baseMats);
}

TEST_F(XModelTest, AMissingModelIsTheDefaultModelWithOneMessage)
{
    XModel *model = nullptr;
    // Two messages come out, the first from the file reader and the second from the lookup that
    // falls back to the default model.
    const std::string printed = AnimTest_Printed([&] { model = Model_RegisterWithHunk("nothing_here"); });
    EXPECT_EQ(printed, "^1ERROR: xmodel 'nothing_here' not found\n^1ERROR: Cannot find xmodel 'nothing_here'.\n");
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "DEFAULT");
    EXPECT_TRUE(XModel_IsDefault(model));
    EXPECT_EQ(model->numBones, 1);
    EXPECT_EQ(model->numRootBones, 1);
    EXPECT_EQ(model->boneNames[0], 0);
    EXPECT_EQ(model->boneClasses[0], 0);
    // No base pose is stored, so code that reads baseMats directly must allow for null.
    // DObj_GetBoneBaseTransform, used below, gives the identity for this model instead.
    EXPECT_EQ(model->baseMats, nullptr);
    EXPECT_EQ(model->numLods, 1);
    EXPECT_EQ(model->collisionLod, 0);
    EXPECT_EQ(model->numCollSurfs, 0);
    EXPECT_EQ(model->boneBounds[0].mins[0], -16.0f);
    EXPECT_EQ(model->boneBounds[0].maxs[2], 16.0f);
    EXPECT_EQ(model->boneBounds[0].radiusSquared, 0.0f);

    XModel *again = nullptr;
    // The failed name is remembered, so a second request prints nothing and returns the same
    // pointer.
    EXPECT_EQ(AnimTest_Printed([&] { again = Model_RegisterWithHunk("nothing_here"); }), "");
    EXPECT_EQ(again, model);

    // An instance of it has one bone, whose rest pose is the identity.
    const DObjModelEntry entry = {model, 0, 0};
    DObj dobj = {};
    DObj_BuildFromModels(&entry, 1, nullptr, &dobj, 1);
    EXPECT_EQ(dobj.numBones, 1);
    BoneMatrix rest;
    DObj_GetBoneBaseTransform(&dobj, 0, &rest);
    EXPECT_EQ(rest.quat[3], 1.0f);
    EXPECT_EQ(rest.trans[0], 0.0f);
    EXPECT_EQ(rest.transScale, 2.0f);
    DObj_Release(&dobj);
}

TEST_F(XModelTest, FileErrorsAreReportedAndRefused)
{
    WriteThreeBoneModel();
    TestModelFile oldModel = TestModel_ThreeBones();
    oldModel.version = 24;
    WriteFile("xmodel/old", oldModel.Build().bytes);
    WriteFile("xmodel/empty", "");
    TestModelFile noParts = TestModel_ThreeBones();
    // The model file itself is whole, so the refusal comes from its parts. Two messages result,
    // one for the missing parts file and one from the load that needed it.
    noParts.lods[0].name = "no_such_parts";
    WriteFile("xmodel/noparts", noParts.Build().bytes);
    TestPartsFile oldParts = TestParts_ThreeBones();
    oldParts.version = 26;
    WriteFile("xmodelparts/oldparts_lod0", oldParts.Build().bytes);
    TestModelFile withOldParts = TestModel_ThreeBones();
    withOldParts.lods[0].name = "oldparts_lod0";
    WriteFile("xmodel/witholdparts", withOldParts.Build().bytes);

    // With the prefix xmodel/ this makes 7 + 60 = 67 characters. The message shows 7 + 56 = 63 of
    // them, which is what 64 bytes hold beside the ending zero.
    const std::string longName(60, 'n');
    // The model test3 is on disk, so the first two rows fail for their prefix alone, and its
    // letters may be of either case.
    const struct
    {
        std::string name;
        std::string message;
    } cases[] = {
        {"xmodel/test3", "^1ERROR: Remove xmodel prefix from model name 'xmodel/test3'\n"},
        {"XModel/test3", "^1ERROR: Remove xmodel prefix from model name 'XModel/test3'\n"},
        {longName, "^1ERROR: filename 'xmodel/" + longName.substr(0, 56) + "' too long\n"},
        {"absent", "^1ERROR: xmodel 'absent' not found\n"},
        {"empty", "^1ERROR: xmodel 'empty' has 0 length\n"},
        {"old", "^1ERROR: xmodel 'old' out of date (version 24, expecting 25).\n"},
        {"noparts",
         "^1ERROR: xmodelparts 'no_such_parts' not found\n^1ERROR: Cannot find xmodelparts 'no_such_parts'.\n"},
        {"witholdparts", "^1ERROR: xmodelparts 'oldparts_lod0' out of date (version 26, expecting 25).\n"
                         "^1ERROR: Cannot find xmodelparts 'oldparts_lod0'.\n"},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(Read(c.name.c_str()), nullptr) << c.name;
        EXPECT_EQ(printed_, c.message) << c.name;
    }
}

TEST_F(XModelTest, APartsFileHoldsAtMost127Bones)
{
    for (const int total : {127, 128})
    {
        TestPartsFile parts;
        parts.numRoot = 1;
        for (int i = 0; i < total; i++)
        {
            TestPartsBone bone;
            bone.name = "b" + std::to_string(i);
            // Builds one chain: bone i hangs from bone i - 1, so each parent comes earlier, as the
            // reader demands. Bone 0 is the root and gets 0, which also keeps the cast from
            // turning -1 into 255.
            bone.parent = static_cast<uint8_t>(i ? i - 1 : 0);
            parts.bones.push_back(bone);
        }
        const std::string lod0 = "chain" + std::to_string(total);
        WriteFile("xmodelparts/" + lod0, parts.Build().bytes);
        TestModelFile file = TestModel_ThreeBones();
        file.lods[0].name = lod0;
        // Without surfaces and with one box per bone, the model file agrees with its parts at
        // either size, so the number of bones is what decides the result.
        file.surfaces.clear();
        file.boneBoxes.assign(static_cast<size_t>(total), {0, 0, 0, 1, 1, 1});
        WriteFile("xmodel/" + lod0, file.Build().bytes);
        XModel *model = Read(lod0.c_str());
        if (total == 127)
        {
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->numBones, 127);
            EXPECT_EQ(printed_, "");
        }
        else
        {
            EXPECT_EQ(model, nullptr);
            EXPECT_EQ(printed_, "^1ERROR: xmodel 'chain128' has more than 127 bones\n"
                                "^1ERROR: Cannot find xmodelparts 'chain128'.\n");
        }
    }
}

TEST_F(XModelTest, RotationsTranslationsAndTheTranslationFlag)
{
    TestPartsFile parts = TestParts_ThreeBones();
    // x^2 + y^2 + z^2 at or above 32767^2: w is 0.
    parts.bones[2].rot[0] = 32767;
    // 32767^2 + 1^2 is one more than 32767^2, so the root would be taken of -1. It has to be cut
    // off at 0, or w would be not a number before it becomes an integer.
    parts.bones[2].rot[1] = 1;
    parts.translationFlag = 0;
    WriteFile("xmodelparts/flagged_lod0", parts.Build().bytes);
    TestModelFile file = TestModel_ThreeBones();
    file.lods[0].name = "flagged_lod0";
    WriteFile("xmodel/flagged", file.Build().bytes);
    XModel *model = Read("flagged");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->boneQuats[1][3], 0);
    // The translations built the base pose, then were cleared.
    EXPECT_EQ(model->boneTrans[0][2], 0.0f);
    // Checks the order of the two steps: had the translations been cleared before the base pose
    // was built, the spine would sit at 0 here and not at 10.
    EXPECT_NEAR(model->baseMats[1].trans[2], 10.0f, 1e-5f);
}

TEST_F(XModelTest, TruncatedFilesAndCountsPastTheirDataAreRefused)
{
    const std::string model = TestModel_ThreeBones().Build().bytes;
    const TestLeWriter partsWriter = TestParts_ThreeBones().Build();
    const std::string parts = partsWriter.bytes;
    WriteFile("xmodelparts/test3_lod0", parts);

    // Every length short of the whole model file.
    for (size_t length = 1; length < model.size(); length++)
    {
        // Lengths start at 1 because an empty file has a message of its own. The parts file stays
        // whole, so the cut model file is the cause of each refusal.
        WriteFile("xmodel/cut", model.substr(0, length));
        EXPECT_EQ(Read("cut"), nullptr) << length;
        // rfind from position 0 can match just at the start, so this asks whether the text begins
        // with the error prefix. The wording after it may differ with the place of the cut.
        EXPECT_EQ(printed_.rfind("^1ERROR: ", 0), 0u) << length;
    }
    for (const TestCountField &field : TestModel_ThreeBones().Build().counts)
    {
        WriteFile("xmodel/counted", TestFile_WithCount(model, field, TestFile_MaxCount(field, true)));
        EXPECT_EQ(Read("counted"), nullptr) << field.label;
        EXPECT_EQ(printed_, "^1ERROR: xmodel 'counted' is truncated or damaged\n") << field.label;
    }

    // The parts file, read for a model of its own name each time.
    TestModelFile file = TestModel_ThreeBones();
    for (size_t length = 1; length < parts.size(); length++)
    {
        // Parts are stored by name and shared, so a fresh name for each length makes sure the cut
        // file itself is read and not an earlier result.
        const std::string name = "pcut" + std::to_string(length);
        WriteFile("xmodelparts/" + name, parts.substr(0, length));
        file.lods[0].name = name;
        WriteFile("xmodel/" + name, file.Build().bytes);
        EXPECT_EQ(Read(name.c_str()), nullptr) << length;
        EXPECT_EQ(printed_.rfind("^1ERROR: ", 0), 0u) << length;
    }
    for (const TestCountField &field : partsWriter.counts)
    {
        const std::string name = "pcount_" + std::to_string(field.offset);
        // The enlarged count meets the limit of 127 bones, so the message speaks of that limit,
        // unlike the enlarged counts of the model file, which are reported as damage.
        WriteFile("xmodelparts/" + name, TestFile_WithCount(parts, field, TestFile_MaxCount(field, true)));
        file.lods[0].name = name;
        WriteFile("xmodel/" + name, file.Build().bytes);
        EXPECT_EQ(Read(name.c_str()), nullptr) << field.label;
        EXPECT_EQ(printed_, "^1ERROR: xmodel '" + name +
                                "' has more than 127 bones\n^1ERROR: Cannot find xmodelparts '" + name + "'.\n")
            << field.label;
    }
}

TEST_F(XModelTest, IndicesInsideTheFilesAreChecked)
{
    // A collision surface on a bone the model does not have.
    TestModelFile badBone = TestModel_ThreeBones();
    // The bones are 0 to 2, so 3 is the first number past them. The parts are whole, so a single
    // message results and it names the model file.
    badBone.surfaces[0].bone = 3;
    WriteFile("xmodel/badbone", badBone.Build().bytes);
    WriteFile("xmodelparts/test3_lod0", TestParts_ThreeBones().Build().bytes);
    EXPECT_EQ(Read("badbone"), nullptr);
    EXPECT_EQ(printed_, "^1ERROR: xmodel 'badbone' is truncated or damaged\n");

    // A parent that is not an earlier bone.
    TestPartsFile loop = TestParts_ThreeBones();
    // The parent list stores bone index minus parent index, which here would be 1 - 2 = -1. The
    // base pose of a bone builds on its parent's, so the parent has to come first.
    loop.bones[1].parent = 2;
    WriteFile("xmodelparts/loop_lod0", loop.Build().bytes);
    TestModelFile file = TestModel_ThreeBones();
    file.lods[0].name = "loop_lod0";
    WriteFile("xmodel/loop", file.Build().bytes);
    EXPECT_EQ(Read("loop"), nullptr);
    EXPECT_EQ(printed_, "^1ERROR: xmodelparts 'loop_lod0' is truncated or damaged\n"
                        "^1ERROR: Cannot find xmodelparts 'loop_lod0'.\n");
}

TEST_F(XModelTest, PieceLists)
{
    // The pieces refer to models by name, so these files must be there first; otherwise piece 0
    // would get the default model.
    WriteThreeBoneModel();
    const TestLeWriter piecesWriter = TestPieces_TwoOfThreeBones().Build();
    WriteFile("xmodelpieces/test3_pieces", piecesWriter.bytes);
    XModelPieces *pieces = XModelPieces_FindOrLoad("test3_pieces", Alloc);
    ASSERT_NE(pieces, nullptr);
    EXPECT_STREQ(pieces->name, "test3_pieces");
    ASSERT_EQ(pieces->numPieces, 2);
    EXPECT_EQ(pieces->pieces[0].model, Model_RegisterWithHunk("test3"));
    EXPECT_EQ(pieces->pieces[0].offset[2], 3.0f);
    EXPECT_EQ(pieces->pieces[1].offset[0], -4.0f);
    // The second call returns the stored list. The loops below call XModelPieces_ReadRawFile
    // instead, as they rewrite one file name and need it read each time.
    EXPECT_EQ(XModelPieces_FindOrLoad("test3_pieces", Alloc), pieces);

    // A piece name of 63 characters loads (as the default model); 64 fail.
    for (const size_t length : {63u, 64u})
    {
        TestPiecesFile file;
        file.pieces.push_back({std::string(length, 'p'), {0, 0, 0}});
        WriteFile("xmodelpieces/long", file.Build().bytes);
        XModelPieces *read = nullptr;
        const std::string printed = AnimTest_Printed([&] { read = XModelPieces_ReadRawFile("long", Alloc); });
        if (length == 63)
        {
            ASSERT_NE(read, nullptr);
            // No model of that name exists, yet the list still loads: a missing model is replaced
            // by the default one and does not fail the list.
            EXPECT_TRUE(XModel_IsDefault(read->pieces[0].model));
        }
        else
        {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(printed, "^1ERROR: piecename '" + std::string(64, 'p') + "' too long\n");
        }
    }

    // A piece list that cannot be found, on the physics channel.
    EXPECT_EQ(AnimTest_Printed([&] { EXPECT_EQ(XModelPieces_FindOrLoad("gone", Alloc), nullptr); }),
              "^1ERROR: xmodelpieces 'gone' not found\n^1ERROR: Cannot find xmodel pieces 'gone'.\n");

    // Truncated at every length and the count past the data.
    const std::string bytes = piecesWriter.bytes;
    for (size_t length = 1; length < bytes.size(); length++)
    {
        WriteFile("xmodelpieces/cut", bytes.substr(0, length));
        XModelPieces *read = nullptr;
        const std::string printed = AnimTest_Printed([&] { read = XModelPieces_ReadRawFile("cut", Alloc); });
        EXPECT_EQ(read, nullptr) << length;
        EXPECT_EQ(printed.rfind("^1ERROR: ", 0), 0u) << length;
    }
    WriteFile("xmodelpieces/counted",
              TestFile_WithCount(bytes, piecesWriter.counts[0], TestFile_MaxCount(piecesWriter.counts[0], true)));
    EXPECT_EQ(AnimTest_Printed([&] { EXPECT_EQ(XModelPieces_ReadRawFile("counted", Alloc), nullptr); }),
              "^1ERROR: xmodelpieces 'counted' is truncated or damaged\n");
}

TEST_F(XModelTest, AccessorsOfLevelsAndBounds)
{
    WriteThreeBoneModel();
    XModel *model = Model_RegisterWithHunk("test3");
    float previous = -1.0f;
    // Levels are tried from 0 upward and the first whose distance exceeds the query wins. Level 0
    // has 1,000,000, so level 1 is not reached even at 100, where its 500 would also do.
    EXPECT_EQ(XModel_GetLodForDist(model, 100.0f, &previous), 0);
    EXPECT_EQ(previous, 0.0f);
    // Level 1 (500) does not exceed 600; level 0 (1,000,000) does.
    EXPECT_EQ(XModel_GetLodForDist(model, 600.0f, &previous), 0);
    EXPECT_EQ(XModel_GetLodForDist(model, 2000000.0f, &previous), -1);
    // 500 is the distance of the last counted level, lods[1]. It is neither the largest,
    // 1,000,000, nor the 900 of the unnamed level.
    EXPECT_EQ(XModel_GetMaxLodDist(model), 500.0f);

    XModel none = {};
    EXPECT_EQ(XModel_GetLodForDist(&none, 1.0f, &previous), -1);
    EXPECT_EQ(previous, 0.0f);

    // The value 7 shows whether the outputs were touched. Without collision surfaces the call
    // returns false and leaves mins as it was, so a caller must look at the result before using
    // the box.
    float mins[3] = {7, 7, 7};
    float maxs[3] = {7, 7, 7};
    // Turns (x, y, z) into (-y, x, z). The new y is the old x, so its top is 8.001, and the new
    // bottom of x is minus the old top of y, -8.001.
    const float axes[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    EXPECT_FALSE(XModel_GetRotatedCollBounds(&none, axes, mins, maxs));
    EXPECT_EQ(mins[0], 7.0f);
    ASSERT_TRUE(XModel_GetRotatedCollBounds(model, axes, mins, maxs));
    EXPECT_FLOAT_EQ(mins[0], -8.001f);
    EXPECT_FLOAT_EQ(maxs[1], 8.001f);
    ASSERT_TRUE(XModel_GetCollBounds(model, mins, maxs));
    EXPECT_FLOAT_EQ(maxs[0], 8.001f);

    // The third argument of the lookup is added to the bone's number: bone 2 with base 10 gives
    // 12. The sum has to fit the 8 bits of index.
    uint8_t index = 0;
    EXPECT_TRUE(XModel_FindBoneIndex(model, model->boneNames[2], 10, &index));
    EXPECT_EQ(index, 12);
    EXPECT_FALSE(XModel_FindBoneIndex(model, Str("j_nothing"), 0, &index));
}

}  // namespace
