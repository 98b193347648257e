// The players' body of the sample installation reads the same from its loose
// files as from common_mp: the bones the game looks up are there, with their
// model-space positions, hit locations and hit boxes as the body's table in
// tools/sample/sample_body.cpp describes them.  So does the arena's turret,
// with the tags the game looks up on a mounted gun.
#include "animation/animation.h"
#include "script/script.h"
#include "tests/sample/sample_install.h"
#include "universal/com_memory.h"
#include "universal/physicalmemory.h"

#include <cmath>
#include <string>

namespace
{
class SampleBody : public SampleInstallTest
{
protected:
    SampleBody() : SampleInstallTest("samplebody") {}
};

struct JointCase
{
    const char *name;
    float position[3];  // model space, feet at the origin
    int partClass;      // the hit location the bone stands for
    float boxMins[3];   // all zero: no hit box
    float boxMaxs[3];
};

// Heights up the spine: the hips at 38, then 6, 6, 6, 5 and 3 up to the head.
const JointCase kJoints[] = {
    {"tag_origin", {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
    {"j_mainroot", {0, 0, 38}, 5, {-6, -8, -6}, {6, 8, 4}},       // torso_lower
    {"j_spineupper", {0, 0, 50}, 4, {-6, -9, -2}, {6, 9, 6}},     // torso_upper
    {"j_neck", {0, 0, 61}, 3, {-2, -2, 0}, {2, 2, 3}},            // neck
    {"j_head", {0, 0, 64}, 2, {-4, -4, 0}, {4, 4, 6}},            // head
    {"j_helmet", {0, 0, 70}, 1, {-4, -4, 0}, {4, 4, 3}},          // helmet
    {"tag_eye", {3, 0, 68}, 0, {0, 0, 0}, {0, 0, 0}},             // takes its parent's location
    {"j_elbow_le", {0, 11, 49}, 9, {-2, -2, -10}, {2, 2, 0}},     // left_arm_lower
    {"j_wrist_ri", {0, -11, 39}, 10, {-2, -2, -3}, {2, 2, 0}},    // right_hand
    {"tag_weapon_right", {2, -11, 37}, 0, {0, 0, 0}, {0, 0, 0}},  // the weapon's place
    {"j_knee_le", {0, 4, 19}, 15, {-3, -3, -16}, {3, 3, 0}},      // left_leg_lower
    {"j_ankle_ri", {0, -4, 3}, 16, {-3, -2, -3}, {6, 2, 1}},      // right_foot
};

void ExpectTheBody(const XModel *model)
{
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(XModel_IsDefault(model));
    EXPECT_STREQ(model->name, "body_mp_sample");
    EXPECT_EQ(XModel_BoneCount(model), 22);
    EXPECT_EQ(model->numRootBones, 1);
    const XModelBaseMat *base = XModel_GetBaseMats(model);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(model->boneBounds, nullptr);
    for (const JointCase &joint : kJoints)
    {
        SCOPED_TRACE(joint.name);
        uint8_t bone = 0;
        ASSERT_TRUE(XModel_FindBoneIndex(model, Scr_InternString(joint.name, 0, 0), 0, &bone));
        EXPECT_EQ(model->boneClasses[bone], joint.partClass);
        EXPECT_FLOAT_EQ(base[bone].quat[3], 1.0f);
        const XModelBoneBounds &bounds = model->boneBounds[bone];
        float radiusSquared = 0.0f;
        for (int axis = 0; axis < 3; axis++)
        {
            EXPECT_FLOAT_EQ(base[bone].trans[axis], joint.position[axis]) << axis;
            EXPECT_FLOAT_EQ(bounds.mins[axis], joint.boxMins[axis]) << axis;
            EXPECT_FLOAT_EQ(bounds.maxs[axis], joint.boxMaxs[axis]) << axis;
            const float half = (joint.boxMaxs[axis] - joint.boxMins[axis]) * 0.5f;
            radiusSquared += half * half;
        }
        // A body part's box takes hits (a squared radius of 4 or more); a
        // tag has none.
        EXPECT_FLOAT_EQ(bounds.radiusSquared, radiusSquared);
        EXPECT_EQ(bounds.radiusSquared >= 4.0f, joint.partClass != 0);
    }
}
// The gun faces +x from its base: the pivot 40 up, the butt 20 behind it,
// the weapon tag 24 and the flash 40 ahead of it, the gunner's eye 50 behind
// it at 60, a standing player's eye height.
const JointCase kTurretTags[] = {
    {"tag_origin", {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},        {"tag_aim", {0, 0, 40}, 0, {0, 0, 0}, {0, 0, 0}},
    {"tag_aim_animated", {0, 0, 40}, 0, {0, 0, 0}, {0, 0, 0}}, {"tag_butt", {-20, 0, 40}, 0, {0, 0, 0}, {0, 0, 0}},
    {"tag_weapon", {24, 0, 40}, 0, {0, 0, 0}, {0, 0, 0}},      {"tag_flash", {40, 0, 40}, 0, {0, 0, 0}, {0, 0, 0}},
    {"tag_player", {-50, 0, 60}, 0, {0, 0, 0}, {0, 0, 0}},
};

void ExpectTheTurret(const XModel *model)
{
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(XModel_IsDefault(model));
    EXPECT_STREQ(model->name, "turret_sample");
    EXPECT_EQ(XModel_BoneCount(model), 7);
    const XModelBaseMat *base = XModel_GetBaseMats(model);
    ASSERT_NE(base, nullptr);
    for (const JointCase &tag : kTurretTags)
    {
        SCOPED_TRACE(tag.name);
        uint8_t bone = 0;
        ASSERT_TRUE(XModel_FindBoneIndex(model, Scr_InternString(tag.name, 0, 0), 0, &bone));
        for (int axis = 0; axis < 3; axis++)
            EXPECT_FLOAT_EQ(base[bone].trans[axis], tag.position[axis]) << axis;
    }
}
}  // namespace

TEST_F(SampleBody, TheBodyAndTheTurretReadTheSameFromTheirFilesAndFromTheCommonZone)
{
    if (!com_hunk.base)
        Hunk_CreateMain();
    {
        SCOPED_TRACE("loose files");
        Test_UseFastFile(false);
        XModel *model = nullptr;
        PrintCapture printed;
        model = Model_RegisterWithHunk("body_mp_sample");
        ExpectTheBody(model);
        ExpectTheTurret(Model_RegisterWithHunk("turret_sample"));
        EXPECT_EQ(printed.Text(), "");
    }
    Hunk_ClearAll();
    {
        SCOPED_TRACE("common_mp");
        Sys_SetInstallDirectory(install.c_str());
        PMem_Startup();
        Test_UseFastFile(true);
        CapturedError error;
        {
            PrintCapture quiet;
            error = Test_CaptureError([&] {
                const XZoneInfo zone = {"common_mp", 16, 0};
                DB_LoadZoneList(&zone, 1, 0);
            });
        }
        ASSERT_FALSE(error.raised) << error.message;
        ExpectTheBody(XModel_FindAsset("body_mp_sample"));
        ExpectTheTurret(XModel_FindAsset("turret_sample"));
    }
}
