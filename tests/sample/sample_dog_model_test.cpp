// The kennel's dog model as bullets meet it: the server traces a bullet
// against the hit boxes of a posed model, ranking each bone by the priority
// of its hit location (location 0 takes its parent's, the body locations 1
// to 17 rank alike, the rest never take a hit).  A line across the dog's
// body and one across its raised head each take a hit, with the location
// the game scales the damage by.
#include "animation/animation.h"
#include "script/script.h"
#include "tests/sample/sample_install.h"
#include "universal/com_memory.h"

#include <array>
#include <vector>

namespace
{
class SampleDogModel : public SampleInstallTest
{
protected:
    SampleDogModel() : SampleInstallTest("sampledogmodel") {}
};

constexpr int HITLOC_HEAD = 2;
constexpr int HITLOC_TORSO_UPPER = 4;

struct ShotCase
{
    const char *what;
    float start[3];  // model space: the dog faces +x, its feet at the origin
    float end[3];
    int partClass;   // -1: the line misses
    float fraction;  // where it enters the box
};

const ShotCase kShots[] = {
    // Side on through the middle of the body (the box spans y -8 to 8).
    {"across the body", {0, -100, 24}, {0, 100, 24}, HITLOC_TORSO_UPPER, 92.0f / 200.0f},
    // From behind along the spine, as a player behind the dog aims at its
    // back: the body's box starts 24 behind the origin.
    {"along the back", {-124, 0, 24}, {76, 0, 24}, HITLOC_TORSO_UPPER, 100.0f / 200.0f},
    // Above the body (its top is at 32), through the head (z 26 to 40).
    {"across the head", {30, -100, 36}, {30, 100, 36}, HITLOC_HEAD, 94.0f / 200.0f},
    // Over both.
    {"over the dog", {0, -100, 50}, {0, 100, 50}, -1, 1.0f},
};
}  // namespace

TEST_F(SampleDogModel, ALineThroughTheDogsBodyOrHeadHitsItWithItsHitLocation)
{
    if (!com_hunk.base)
        Hunk_CreateMain();
    Test_UseFastFile(false);
    XModel *model = nullptr;
    {
        PrintCapture printed;
        model = Model_RegisterWithHunk("dog_sample");
        EXPECT_EQ(printed.Text(), "");
    }
    ASSERT_NE(model, nullptr);
    ASSERT_FALSE(XModel_IsDefault(model));

    const DObjModelEntry entry = {model, 0, 0};
    constexpr int ENTITY = 5;
    DObj *dobj = DObj_CreateForServerEntity(&entry, 1, nullptr, ENTITY);
    ASSERT_NE(dobj, nullptr);
    std::vector<BoneMatrix> skeleton(DOBJ_MAX_BONES);
    DObj_IsSkeletonCurrent(dobj, -1);
    DObj_SetSkeletonBuffer(dobj, skeleton.data(), 1);
    const uint32_t all[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    DObj_CalcBoneMatrices(dobj, all);

    std::array<uint8_t, 256> priorities{};
    priorities[0] = 1;
    for (int location = 1; location <= 17; location++)
        priorities[location] = 3;

    for (const ShotCase &shot : kShots)
    {
        SCOPED_TRACE(shot.what);
        DObjTrace hit{};
        hit.fraction = 1.0f;
        DObj_TraceLine(dobj, shot.start, shot.end, priorities.data(), &hit);
        if (shot.partClass < 0)
        {
            EXPECT_EQ(hit.fraction, 1.0f);
            EXPECT_EQ(hit.hitBone, DOBJ_TRACE_NO_BONE);
            continue;
        }
        EXPECT_EQ(hit.partClass, shot.partClass);
        EXPECT_NEAR(hit.fraction, shot.fraction, 1e-4f);
    }
    DObj_FreeForServerEntity(ENTITY);
}
