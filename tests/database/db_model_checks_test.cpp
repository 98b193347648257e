// A zone's model and clip records are checked before the skeleton and
// evaluation code walks them: parents that are no earlier bone, shared bone
// names that are no script strings of the zone, and packed clip arrays too
// short for their bone counts end the load as a corrupt zone.
#include "tests/database/db_test_support.h"

#include "script/script.h"

#include <string>
#include <vector>

namespace
{
enum : uint16_t
{
    SS_TAG_ORIGIN = 1,
    SS_J_A = 2,
    SS_J_B = 3,
};

ZoneTestWriter ZoneWithStrings()
{
    ZoneTestWriter zone;
    for (const char *text : {"", "tag_origin", "j_a", "j_b"})
        zone.AddScriptString(text);
    return zone;
}

std::string Corrupt(const char *zone)
{
    return std::string("Fastfile for zone '") + zone + "' is corrupt or unreadable.";
}

// A chain of three bones, each hanging on the bone before it unless the
// offsets say otherwise.
ZoneTestXModel Chain(const std::vector<uint8_t> &parentOffsets)
{
    ZoneTestXModel model;
    model.name = "chain";
    model.numBones = 3;
    model.numRootBones = 1;
    model.boneNameIndices = {SS_TAG_ORIGIN, SS_J_A, SS_J_B};
    model.parentOffsets = parentOffsets;
    return model;
}

class ZoneModelCheckTest : public ZoneTest
{
protected:
    CapturedError LoadModel(const char *zoneName, const ZoneTestXModel &model)
    {
        ZoneTestWriter zone = ZoneWithStrings();
        zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(model));
        WriteZone(zoneName, zone);
        return LoadOne(zoneName, 16);
    }
};

TEST_F(ZoneModelCheckTest, ParentsMustBeEarlierBones)
{
    const struct
    {
        std::vector<uint8_t> offsets;
        bool loads;
    } table[] = {
        {{1, 1}, true},   // a chain
        {{1, 2}, true},   // both on the root
        {{1, 3}, false},  // bone 2 three back: before the first bone
        {{2, 1}, false},  // bone 1 two back
        {{0, 1}, false},  // bone 1 its own parent
        {{1, 255}, false},
    };
    int n = 0;
    for (const auto &row : table)
    {
        const std::string name = "parents" + std::to_string(n++);
        SCOPED_TRACE(name);
        const CapturedError error = LoadModel(name.c_str(), Chain(row.offsets));
        EXPECT_EQ(error.raised, !row.loads) << error.message;
        if (!row.loads)
        {
            EXPECT_EQ(error.message, Corrupt(name.c_str()));
        }
        DB_UnloadAllZones();
    }
    // Non-root bones without a parent list, and more roots than bones.
    ZoneTestXModel none = Chain({});
    none.parentList = ZoneTestShared::None();
    EXPECT_EQ(LoadModel("noparents", none).message, Corrupt("noparents"));
    DB_UnloadAllZones();
    ZoneTestXModel roots = Chain({});
    roots.numRootBones = 4;
    roots.parentList = ZoneTestShared::None();
    roots.boneQuats = ZoneTestShared::None();
    roots.boneTrans = ZoneTestShared::None();
    EXPECT_EQ(LoadModel("roots", roots).message, Corrupt("roots"));
}

TEST_F(ZoneModelCheckTest, SharedBoneNamesMustBeScriptStringsOfTheZone)
{
    // The second model's names are the first's: they load as they are.
    ZoneTestWriter zone = ZoneWithStrings();
    ZoneTestXModel first = Chain({});
    zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(first));
    ZoneTestXModel copy;
    copy.name = "copy";
    copy.numBones = 3;
    copy.numRootBones = 3;
    copy.boneNames = ZoneTestShared::From(first.boneNames.placedAt);
    zone.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(copy));
    WriteZone("shared", zone);
    const CapturedError good = LoadOne("shared", 16);
    ASSERT_FALSE(good.raised) << good.message;
    const XModel *model = DB_LookupXAssetHeader(ASSET_TYPE_XMODEL, "copy", false).model;
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(Scr_StringText(model->boneNames[2], 0), "j_b");
    DB_UnloadAllZones();

    // Names "shared" with the first model's base poses (floats: a 1.0 at
    // byte 12 reads as 0x3f80) are no strings of the zone.
    ZoneTestWriter bad = ZoneWithStrings();
    ZoneTestXModel owner = Chain({});
    bad.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(owner));
    ZoneTestXModel stray;
    stray.name = "stray";
    stray.numBones = 8;
    stray.numRootBones = 8;
    stray.boneNames = ZoneTestShared::From(owner.baseMats.placedAt);
    bad.AddAsset(ASSET_TYPE_XMODEL, ZoneTest_XModel(stray));
    WriteZone("stray", bad);
    EXPECT_EQ(LoadOne("stray", 16).message, Corrupt("stray"));
}

// A clip of one bone with a two-component rotation track of three keys at
// byte frame indices (numFrames 10): the last key in the short data, the
// three frames in the byte data, two shorts a key in the frame data.
ZoneTestXAnim TurningClip()
{
    ZoneTestXAnim clip;
    clip.name = "turn";
    clip.numFrames = 10;
    clip.boneNames = {SS_J_A};
    clip.rotationBoneCounts[1] = 1;
    clip.translationBoneCounts[3] = 1;
    clip.dataShorts = {2};
    clip.dataBytes = {0, 5, 10, 0};  // the frames, then the untranslated bone
    clip.frameDataShorts = {0, 32767, 100, 32767, 200, 32767};
    return clip;
}

TEST_F(ZoneModelCheckTest, PackedClipArraysMustHoldTheirTracks)
{
    const struct
    {
        const char *zone;
        void (*change)(ZoneTestXAnim &);
    } table[] = {
        {"clipok", [](ZoneTestXAnim &) {}},
        {"fewkeys", [](ZoneTestXAnim &clip) { clip.frameDataShorts.pop_back(); }},
        {"fewframes", [](ZoneTestXAnim &clip) { clip.dataBytes.resize(2); }},
        {"nolastkey", [](ZoneTestXAnim &clip) { clip.dataShorts.clear(); }},
        {"badbone", [](ZoneTestXAnim &clip) { clip.dataBytes[3] = 1; }},
        {"manybones", [](ZoneTestXAnim &clip) { clip.rotationBoneCounts[0] = 1; }},
    };
    for (const auto &row : table)
    {
        SCOPED_TRACE(row.zone);
        ZoneTestXAnim clip = TurningClip();
        row.change(clip);
        ZoneTestWriter zone = ZoneWithStrings();
        zone.AddAsset(ASSET_TYPE_XANIM, ZoneTest_XAnim(clip));
        WriteZone(row.zone, zone);
        const CapturedError error = LoadOne(row.zone, 16);
        if (std::string(row.zone) == "clipok")
            EXPECT_FALSE(error.raised) << error.message;
        else
            EXPECT_EQ(error.message, Corrupt(row.zone));
        DB_UnloadAllZones();
    }
}
}  // namespace
