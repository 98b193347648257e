// Animation clip files: frame counts, index widths, the derived w, flip and
// continuity, the packing order and counts with the coarse table, notes
// with the final "end", root motion, and damaged files.
#include "tests/animation/anim_test_fixture.h"

#include <cstring>

namespace
{
class XAnimTest : public AnimTest
{
protected:
    XAnimClip *Load(const TestAnimFile &file, const char *name = "clip")
    {
        WriteFile(std::string("xanim/") + name, file.Build().bytes);
        return LoadNamed(name);
    }
    XAnimClip *LoadNamed(const char *name)
    {
        XAnimClip *clip = nullptr;
        printed_ = AnimTest_Printed([&] { clip = XAnimLoadFile(name, XAnim_HunkAlloc); });
        return clip;
    }

    static TestAnimBone RotBone(const char *name, int keys, bool is2D = false)
    {
        TestAnimBone bone;
        bone.name = name;
        bone.is2D = is2D;
        bone.rot.keyCount = keys;
        for (int i = 0; i < keys; i++)
            bone.rot.keys.push_back({{0, 0, static_cast<int16_t>(i)}});
        return bone;
    }

    template <typename T>
    static std::vector<int> Values(const T *data, int count)
    {
        return std::vector<int>(data, data + count);
    }

    std::string printed_;
};

TEST_F(XAnimTest, TheTwoBoneClipLoads)
{
    XAnimClip *clip = Load(TestAnim_TwoBonesThreeFrames());
    ASSERT_NE(clip, nullptr) << printed_;
    EXPECT_EQ(printed_, "");
    EXPECT_EQ(clip->numFrames, 2);  // 3 frames, not looping
    EXPECT_EQ(clip->looping, 0);
    EXPECT_EQ(clip->hasRootMotion, 0);
    EXPECT_EQ(clip->rootMotion, nullptr);
    EXPECT_EQ(clip->headerByte, 7);
    EXPECT_EQ(clip->frameRate, 30.0f);
    EXPECT_EQ(clip->frequency, 15.0f);
    EXPECT_EQ(clip->isDefault, 0);

    // Clip bone order by rotation kind: j_spine (3D keys, kind 2), then
    // j_head (2D one key, kind 3).
    ASSERT_EQ(clip->numBones, 2);
    EXPECT_EQ(Text(clip->boneNames[0]), "j_spine");
    EXPECT_EQ(Text(clip->boneNames[1]), "j_head");
    EXPECT_EQ(Values(clip->rotationBoneCounts, 5), (std::vector<int>{0, 0, 1, 1, 0}));
    EXPECT_EQ(Values(clip->translationBoneCounts, 4), (std::vector<int>{1, 0, 1, 0}));

    // shortData: lastKey of the spine (byte indices: nothing more), the
    // head's flipped z and w, then the lastKey of the head's translation.
    EXPECT_EQ(Values(clip->dataShorts, clip->dataShortCount), (std::vector<int>{2, -12000, -30491, 1}));
    // byteData: the spine's three implied frames, then in translation order
    // the head (clip bone 1) with its stored frames, the spine (clip bone 0).
    EXPECT_EQ(Values(clip->dataBytes, clip->dataByteCount), (std::vector<int>{0, 1, 2, 1, 0, 2, 0}));
    // The spine's keys; the third turned to continue the second.
    EXPECT_EQ(Values(clip->frameDataShorts, clip->frameDataShortCount),
              (std::vector<int>{0, 0, 0, 32767, 0, 0, 23170, 23170, 0, 0, 32767, 0}));
    EXPECT_EQ(Values(clip->frameDataBytes, clip->frameDataByteCount), (std::vector<int>{0, 0, 0, 10, 20, 255}));
    ASSERT_EQ(clip->dataIntCount, 9);
    const auto *floats = reinterpret_cast<const float *>(clip->dataInts);
    EXPECT_EQ(floats[2], -1.0f);
    EXPECT_FLOAT_EQ(floats[5], 1.0f);  // 255 scaled by 1/255
    EXPECT_EQ(floats[6], 1.5f);
    EXPECT_EQ(floats[7], -2.0f);
    EXPECT_EQ(floats[8], 0.25f);
    EXPECT_EQ(clip->indexCount, 0);
    EXPECT_EQ(clip->indices, nullptr);
    EXPECT_EQ(clip->frameDataIntCount, 0);

    ASSERT_EQ(clip->notifyCount, 2);
    EXPECT_EQ(Text(clip->notifies[0].name), "fire");
    EXPECT_EQ(clip->notifies[0].time, 0.5f);
    EXPECT_EQ(Text(clip->notifies[1].name), "end");
    EXPECT_EQ(clip->notifies[1].time, 1.0f);

    // Its strings go when the clip's memory goes.
    const uint32_t fire = clip->notifies[0].name;
    XAnim_ReleaseClipStrings(clip, 0);
    EXPECT_EQ(Scr_FindString("fire", 0), 0u);
    EXPECT_NE(fire, 0u);
}

TEST_F(XAnimTest, FrameCountsAndIndexWidths)
{
    const struct
    {
        uint16_t frames;
        bool looping;
        int frameCount;
        bool byteIndices;
    } cases[] = {
        {10, true, 10, true},    {10, false, 9, true}, {256, false, 255, true},
        {256, true, 256, false}, {1, false, 0, true},
    };
    for (const auto &c : cases)
    {
        TestAnimFile file;
        file.frames = c.frames;
        file.looping = c.looping;
        // A two-key track at the first and last frame stores its indices.
        TestAnimBone bone = RotBone("j_a", c.frameCount ? 2 : 1);
        if (c.frameCount)
            bone.rot.frames = {0, static_cast<uint16_t>(c.frameCount)};
        file.bones = {bone};
        file.notes = {{"start", 0}, {"mid", 1}};
        XAnimClip *clip = Load(file);
        ASSERT_NE(clip, nullptr) << c.frames << " " << printed_;
        EXPECT_EQ(clip->numFrames, c.frameCount) << c.frames;
        EXPECT_EQ(XAnim_UsesByteIndices(clip), c.byteIndices) << c.frames;
        EXPECT_EQ(clip->notifies[0].time, 0.0f);
        // A clip of frame count 0 gives every note time 0.
        EXPECT_EQ(clip->notifies[1].time, c.frameCount ? 1.0f / c.frameCount : 0.0f) << c.frames;
        if (c.frameCount)
        {
            if (c.byteIndices)
                EXPECT_EQ(Values(clip->dataBytes, 2), (std::vector<int>{0, c.frameCount}));
            else
                EXPECT_EQ(Values(clip->dataShorts, clip->dataShortCount), (std::vector<int>{1, 0, c.frameCount}));
        }
    }
}

TEST_F(XAnimTest, DerivedWFlipAndContinuity)
{
    TestAnimFile file;
    file.frames = 4;
    TestAnimBone bone;
    bone.name = "j_a";
    bone.flip = true;
    // Four keys for four frames: the flip turns the first key only; each
    // later key is turned when it points away from the one before.
    bone.rot.keyCount = 4;
    bone.rot.keys = {{{100, 0, 0}}, {{0, 0, 0}}, {{-32767, -32767, 0}}, {{32767, 0, 0}}};
    file.bones = {bone};
    XAnimClip *clip = Load(file);
    ASSERT_NE(clip, nullptr) << printed_;
    // Key 0: (100, 0, 0, 32767) flipped; key 1: (0, 0, 0, 32767) turned to
    // follow it; key 2: w 0 (x^2 + y^2 >= 32767^2), at right angles to key 1
    // and so kept; key 3: (32767, 0, 0, 0) turned to follow key 2.
    EXPECT_EQ(Values(clip->frameDataShorts, clip->frameDataShortCount),
              (std::vector<int>{-100, 0, 0, -32767, 0, 0, 0, -32767, -32767, -32767, 0, 0, -32767, 0, 0, 0}));
}

TEST_F(XAnimTest, SixteenBitIndicesAndTheCoarseTable)
{
    TestAnimFile file;
    file.frames = 1000;
    file.looping = true;  // frame count 1,000
    for (const int keys : {64, 65, 300})
    {
        TestAnimBone bone = RotBone("j_a", keys);
        for (int i = 0; i < keys; i++)
            bone.rot.frames.push_back(static_cast<uint16_t>(i == keys - 1 ? 1000 : i * 3));
        file.bones = {bone};
        XAnimClip *clip = Load(file);
        ASSERT_NE(clip, nullptr) << printed_;
        std::vector<int> expected = {keys - 1};
        if (keys == 64)
        {
            // lastKey 63: the whole list stays in shortData.
            for (uint16_t frame : bone.rot.frames)
                expected.push_back(frame);
            EXPECT_EQ(clip->indexCount, 0);
        }
        else
        {
            // Every 256th index, then the last; the full list goes to indices.
            for (int i = 0; i < ((keys - 2) >> 8) + 1; i++)
                expected.push_back(bone.rot.frames[static_cast<size_t>(i) * 256]);
            expected.push_back(1000);
            ASSERT_EQ(clip->indexCount, keys);
            EXPECT_EQ(Values(static_cast<const uint16_t *>(clip->indices), keys),
                      std::vector<int>(bone.rot.frames.begin(), bone.rot.frames.end()));
        }
        EXPECT_EQ(Values(clip->dataShorts, clip->dataShortCount), expected) << keys;
        EXPECT_EQ(clip->dataByteCount, 1);  // the bone's clip index only
    }
}

TEST_F(XAnimTest, PackingOrderOverManyKinds)
{
    TestAnimFile file;
    file.frames = 5;
    file.looping = true;  // frame count 5, key limit 6
    TestAnimBone still;
    still.name = "still";
    TestAnimBone turn3D = RotBone("turn3d", 6);  // as many keys as the limit: no indices
    TestAnimBone turn2D = RotBone("turn2d", 2, true);
    turn2D.rot.frames = {0, 5};
    TestAnimBone one3D = RotBone("one3d", 1);
    turn3D.trans.keyCount = 2;
    turn3D.trans.frames = {0, 5};
    turn3D.trans.keys = {{{1, 2, 3}}, {{400, 500, 600}}};
    still.trans.keyCount = 1;
    still.trans.single[0] = 9.0f;
    file.bones = {still, turn3D, turn2D, one3D};
    XAnimClip *clip = Load(file);
    ASSERT_NE(clip, nullptr) << printed_;
    // Clip order: still (0), turn2d (1), turn3d (2), one3d (4).
    EXPECT_EQ(Text(clip->boneNames[0]), "still");
    EXPECT_EQ(Text(clip->boneNames[1]), "turn2d");
    EXPECT_EQ(Text(clip->boneNames[2]), "turn3d");
    EXPECT_EQ(Text(clip->boneNames[3]), "one3d");
    EXPECT_EQ(Values(clip->rotationBoneCounts, 5), (std::vector<int>{1, 1, 1, 0, 1}));
    // Translation order: turn3d (16-bit keys), still (one key), then turn2d
    // and one3d without translation, in clip order.
    EXPECT_EQ(Values(clip->translationBoneCounts, 4), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(Values(clip->dataShorts, clip->dataShortCount), (std::vector<int>{1, 5, 0, 0, 0, 32767, 1}));
    EXPECT_EQ(Values(clip->dataBytes, clip->dataByteCount),
              (std::vector<int>{0, 5, 0, 1, 2, 3, 4, 5, 2, 0, 5, 0, 1, 3}));
    EXPECT_EQ(clip->frameDataShortCount, 2 * 2 + 4 * 6 + 3 * 2);
    EXPECT_EQ(clip->frameDataShorts[28], 1);
    EXPECT_EQ(clip->frameDataShorts[33], 600);
    EXPECT_EQ(clip->dataIntCount, 6 + 3);
    EXPECT_EQ(reinterpret_cast<const float *>(clip->dataInts)[6], 9.0f);
}

// What the loader packs fits the clip's arrays: a clip of every track kind,
// one of small-step translations and one with the coarse table.  One entry
// fewer in any array that holds some, or a translation naming no bone of
// the clip, does not fit.
TEST_F(XAnimTest, PackedArraysFitTheirClipAndAShortOneDoesNot)
{
    std::vector<XAnimClip *> clips;
    TestAnimFile kinds;
    kinds.frames = 5;
    kinds.looping = true;
    TestAnimBone turn3D = RotBone("turn3d", 6);
    turn3D.trans.keyCount = 2;
    turn3D.trans.frames = {0, 5};
    turn3D.trans.keys = {{{1, 2, 3}}, {{400, 500, 600}}};
    TestAnimBone turn2D = RotBone("turn2d", 2, true);
    turn2D.rot.frames = {0, 5};
    TestAnimBone still;
    still.name = "still";
    still.trans.keyCount = 1;
    kinds.bones = {still, turn3D, turn2D, RotBone("one3d", 1), RotBone("one2d", 1, true)};
    clips.push_back(Load(kinds, "kinds"));
    TestAnimFile coarse;
    coarse.frames = 1000;
    coarse.looping = true;
    TestAnimBone longTrack = RotBone("j_a", 300);
    for (int i = 0; i < 300; i++)
        longTrack.rot.frames.push_back(static_cast<uint16_t>(i == 299 ? 1000 : i * 3));
    longTrack.trans.keyCount = 300;
    longTrack.trans.frames = longTrack.rot.frames;
    longTrack.trans.keys.assign(300, {{1, 2, 3}});
    coarse.bones = {longTrack};
    clips.push_back(Load(coarse, "coarse"));
    clips.push_back(Load(TestAnim_TwoBonesThreeFrames(), "fixture"));
    for (XAnimClip *clip : clips)
    {
        ASSERT_NE(clip, nullptr) << printed_;
        SCOPED_TRACE(clip->name ? clip->name : "?");
        EXPECT_TRUE(XAnim_ClipArraysFit(clip));
        XAnimClip shorter = *clip;
        for (uint16_t *count :
             {&shorter.dataByteCount, &shorter.dataShortCount, &shorter.dataIntCount, &shorter.frameDataByteCount})
        {
            if (!*count)
                continue;
            (*count)--;
            EXPECT_FALSE(XAnim_ClipArraysFit(&shorter));
            (*count)++;
        }
        for (int32_t *count : {&shorter.frameDataShortCount, &shorter.indexCount})
        {
            if (!*count)
                continue;
            (*count)--;
            EXPECT_FALSE(XAnim_ClipArraysFit(&shorter));
            (*count)++;
        }
        EXPECT_TRUE(XAnim_ClipArraysFit(&shorter));
        shorter.dataShorts = nullptr;
        EXPECT_FALSE(XAnim_ClipArraysFit(&shorter));
    }
    // A one-bone clip without translation names its bone in one byte; a
    // byte naming bone 1 names no bone of it.
    uint16_t name = 0;
    uint8_t bone = 0;
    XAnimClip plain = {};
    plain.numBones = 1;
    plain.boneNames = &name;
    plain.rotationBoneCounts[XANIM_ROT_NONE] = 1;
    plain.translationBoneCounts[XANIM_TRANS_NONE - XANIM_TRANS_SMALL_KEYS] = 1;
    plain.dataBytes = &bone;
    plain.dataByteCount = 1;
    EXPECT_TRUE(XAnim_ClipArraysFit(&plain));
    bone = 1;
    EXPECT_FALSE(XAnim_ClipArraysFit(&plain));
    // Bone counts past the clip's bones do not fit either.
    bone = 0;
    plain.rotationBoneCounts[XANIM_ROT_3D_ONE] = 1;
    EXPECT_FALSE(XAnim_ClipArraysFit(&plain));
}

TEST_F(XAnimTest, AClipWithoutBonesKeepsNotesAndRootMotion)
{
    TestAnimFile file;
    file.frames = 4;
    file.hasDelta = true;
    file.deltaRot.keyCount = 1;
    file.deltaRot.keys = {{{16000, 0, 0}}};
    file.deltaTrans.keyCount = 4;
    file.deltaTrans.smallKeys = false;
    file.deltaTrans.mins[0] = -10.0f;
    file.deltaTrans.size[0] = 65535.0f;
    file.deltaTrans.keys = {{{0, 0, 0}}, {{10, 0, 0}}, {{20, 0, 0}}, {{30, 0, 0}}};
    file.notes = {{"go", 3}};
    XAnimClip *clip = Load(file);
    ASSERT_NE(clip, nullptr) << printed_;
    EXPECT_EQ(clip->numBones, 0);
    EXPECT_EQ(clip->boneNames, nullptr);
    ASSERT_EQ(clip->notifyCount, 2);
    EXPECT_EQ(clip->notifies[0].time, 1.0f);
    EXPECT_EQ(Text(clip->notifies[1].name), "end");
    ASSERT_NE(clip->rootMotion, nullptr);
    ASSERT_NE(clip->rootMotion->rotation, nullptr);
    EXPECT_EQ(clip->rootMotion->rotation->size, 0);
    EXPECT_EQ(clip->rootMotion->rotation->constant[0], 16000);
    EXPECT_EQ(clip->rootMotion->rotation->constant[1], 28595);  // round(sqrt(32767^2 - 16000^2))
    const XAnimRootTranslation *trans = clip->rootMotion->translation;
    ASSERT_NE(trans, nullptr);
    EXPECT_EQ(trans->size, 3);
    EXPECT_EQ(trans->smallSteps, 0);
    EXPECT_FLOAT_EQ(trans->keys.range[0], 1.0f);
    // Four keys for four frames: the inline frame indices are 0 to 3.
    const auto *inlineFrames = reinterpret_cast<const uint8_t *>(trans) + sizeof(XAnimRootTranslation);
    EXPECT_EQ(Values(inlineFrames, 4), (std::vector<int>{0, 1, 2, 3}));

    float rot[2], move[4];
    XAnim_SampleDelta(clip, 0.5f, rot, move);
    EXPECT_EQ(rot[0], 16000.0f);
    EXPECT_FLOAT_EQ(move[0], 5.0f);  // -10 + 1.5 keys of 10
    EXPECT_EQ(move[3], 0.0f);
    XAnim_SampleDelta(clip, 1.0f, rot, move);
    EXPECT_FLOAT_EQ(move[0], 20.0f);
}

TEST_F(XAnimTest, RootMotionBetweenTimesWrapsALoopingClip)
{
    TestAnimFile file;
    file.frames = 10;
    file.looping = true;  // frame count 10, key limit 11
    file.hasDelta = true;
    file.deltaTrans.keyCount = 11;
    file.deltaTrans.smallKeys = true;
    file.deltaTrans.size[1] = 255.0f;
    for (int i = 0; i <= 10; i++)
        file.deltaTrans.keys.push_back({{0, static_cast<uint16_t>(i * 10), 0}});
    XAnimClip *clip = Load(file);
    ASSERT_NE(clip, nullptr) << printed_;
    float rot[2], move[4];
    XAnim_SampleDelta(clip, 0.25f, rot, move);
    EXPECT_EQ(rot[0], 0.0f);  // no rotation track
    EXPECT_EQ(rot[1], 32767.0f);
    EXPECT_FLOAT_EQ(move[1], 25.0f);

    // From 0.9 past the end to 0.1: the rest of the cycle and the start of
    // the next, 10 + 10 units along y.
    XAnimDeltaAccum accum = {};
    XAnim_AccumDeltaBetweenTimes(clip, &accum, 0, 1.0f, 0.9f, 0.1f);
    EXPECT_NEAR(accum.trans[1], 20.0f, 1e-3f);
    EXPECT_NEAR(accum.trans[0], 0.0f, 1e-4f);
    EXPECT_NEAR(accum.rotW, 1.0f, 1e-4f);
    EXPECT_EQ(accum.weight, 1.0f);

    // Through a set: a leaf with root motion, and a blend entry.
    XAnimSet *set = XAnimCreateAnims("moves", 2, Alloc);
    XAnimBlend(set, 0, "root", 1, 1, 0);
    set->entries[1].parts = clip;
    float turn[2], step[3];
    XAnim_CalcDeltaBetweenTimes(set, 1, turn, step, 0.0f, 0.5f);
    EXPECT_NEAR(step[1], 50.0f, 1e-3f);
    EXPECT_NEAR(turn[1], 1.0f, 1e-4f);
    XAnim_CalcDeltaBetweenTimes(set, 0, turn, step, 0.0f, 0.5f);
    EXPECT_EQ(turn[0], 0.0f);
    EXPECT_EQ(turn[1], 1.0f);
    EXPECT_EQ(step[1], 0.0f);
}

TEST_F(XAnimTest, RootMotionWithSixteenBitIndices)
{
    TestAnimFile file;
    file.frames = 300;
    file.looping = true;  // frame count 300: 16-bit indices
    file.hasDelta = true;
    file.deltaRot.keyCount = 2;
    file.deltaRot.frames = {0, 300};
    file.deltaRot.keys = {{{0, 0, 0}}, {{-32767, 0, 0}}};
    file.deltaTrans.keyCount = 3;
    file.deltaTrans.frames = {0, 100, 300};
    file.deltaTrans.smallKeys = true;
    file.deltaTrans.size[1] = 255.0f;
    file.deltaTrans.keys = {{{0, 0, 0}}, {{0, 100, 0}}, {{0, 200, 0}}};
    XAnimClip *clip = Load(file);
    ASSERT_NE(clip, nullptr) << printed_;
    ASSERT_FALSE(XAnim_UsesByteIndices(clip));
    const XAnimRootTranslation *trans = clip->rootMotion->translation;
    uint16_t frames[3];
    std::memcpy(frames, reinterpret_cast<const uint8_t *>(trans) + sizeof(XAnimRootTranslation), sizeof(frames));
    EXPECT_EQ(frames[1], 100);
    EXPECT_EQ(frames[2], 300);
    // The second rotation key (z -32767, w 0) is at right angles to the
    // first (0, 32767): their dot product is not negative, so it stays.
    const XAnimRootRotation *rot = clip->rootMotion->rotation;
    ASSERT_EQ(rot->size, 1);
    EXPECT_EQ(rot->frames[1][0], -32767);
    EXPECT_EQ(rot->frames[1][1], 0);

    float turn[2], move[4];
    // Time 0.5 is frame 150: a quarter of the way from key 1 to key 2.
    XAnim_SampleDelta(clip, 0.5f, turn, move);
    EXPECT_FLOAT_EQ(move[1], 125.0f);
    EXPECT_FLOAT_EQ(turn[0], -16383.5f);
    EXPECT_FLOAT_EQ(turn[1], 16383.5f);
}

TEST_F(XAnimTest, LoadFailuresAreReported)
{
    TestAnimFile old = TestAnim_TwoBonesThreeFrames();
    old.version = 16;
    WriteFile("xanim/old", old.Build().bytes);
    WriteFile("xanim/empty", "");
    TestAnimFile many = TestAnim_TwoBonesThreeFrames();
    many.numBones = 129;
    WriteFile("xanim/many", many.Build().bytes);
    TestAnimFile noFrames = TestAnim_TwoBonesThreeFrames();
    noFrames.frames = 0;
    noFrames.bones.clear();
    WriteFile("xanim/noframes", noFrames.Build().bytes);
    TestAnimFile notes;
    for (int i = 0; i < 255; i++)
        notes.notes.push_back({"n", 0});
    WriteFile("xanim/notes255", notes.Build().bytes);
    notes.notes.pop_back();
    WriteFile("xanim/notes254", notes.Build().bytes);

    const std::string longName(60, 'a');
    const struct
    {
        std::string name;
        std::string message;
    } cases[] = {
        {longName, "^1ERROR: filename 'xanim/" + longName.substr(0, 57) + "' too long\n"},
        {"absent", "^1ERROR: xanim 'absent' not found\n"},
        {"empty", "^1ERROR: xanim 'empty' has 0 length\n"},
        {"old", "^1ERROR: xanim 'old' out of date (version 16, expecting 17)\n"},
        {"many", "^1ERROR: xanim 'many' has more than 128 bones\n"},
        {"noframes", "^1ERROR: xanim 'noframes' has no frames\n"},
        {"notes255", "^1ERROR: xanim 'notes255' is truncated or damaged\n"},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(LoadNamed(c.name.c_str()), nullptr) << c.name;
        EXPECT_EQ(printed_, c.message) << c.name;
    }
    XAnimClip *clip = LoadNamed("notes254");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->notifyCount, 255);
}

TEST_F(XAnimTest, TruncatedFilesAndCountsPastTheirDataAreRefused)
{
    TestAnimFile file = TestAnim_TwoBonesThreeFrames();
    file.hasDelta = true;
    file.deltaRot.keyCount = 2;
    file.deltaRot.frames = {0, 2};
    file.deltaRot.keys = {{{5, 0, 0}}, {{-5, 0, 0}}};
    file.deltaTrans.keyCount = 1;
    const TestLeWriter writer = file.Build();
    WriteFile("xanim/whole", writer.bytes);
    ASSERT_NE(LoadNamed("whole"), nullptr) << printed_;

    for (size_t length = 1; length < writer.bytes.size(); length++)
    {
        WriteFile("xanim/cut", writer.bytes.substr(0, length));
        EXPECT_EQ(LoadNamed("cut"), nullptr) << length;
        EXPECT_EQ(printed_.rfind("^1ERROR: xanim 'cut' ", 0), 0u) << length;
    }
    for (const TestCountField &field : writer.counts)
    {
        for (const uint32_t value : {TestFile_MaxCount(field, false), TestFile_MaxCount(field, true)})
        {
            WriteFile("xanim/counted", TestFile_WithCount(writer.bytes, field, value));
            EXPECT_EQ(LoadNamed("counted"), nullptr) << field.label << " " << value;
            EXPECT_EQ(printed_.rfind("^1ERROR: xanim 'counted' ", 0), 0u) << field.label;
        }
    }

    // Frame indices that do not rise from 0 to the last frame.
    for (const std::vector<uint16_t> &frames :
         {std::vector<uint16_t>{1, 2}, std::vector<uint16_t>{0, 1}, std::vector<uint16_t>{0, 3}})
    {
        TestAnimFile bad = TestAnim_TwoBonesThreeFrames();
        bad.bones[1].trans.frames = frames;
        EXPECT_EQ(Load(bad, "badframes"), nullptr);
        EXPECT_EQ(printed_, "^1ERROR: xanim 'badframes' is truncated or damaged\n");
    }
}
}  // namespace
