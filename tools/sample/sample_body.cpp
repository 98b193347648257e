// The body every player of the sample game types wears: a standing figure
// about 70 units tall with its feet at the origin, facing +x, with the joints
// the game looks up (head, eye, right-hand weapon tag, the limbs' joints) and
// a hit box on each body part, classed by the hit location it stands for.
#include "tools/sample/sample.h"

namespace
{
// Hit locations, as the game numbers them.
enum : uint8_t
{
    LOC_NONE = 0,
    LOC_HELMET,
    LOC_HEAD,
    LOC_NECK,
    LOC_TORSO_UPPER,
    LOC_TORSO_LOWER,
    LOC_RIGHT_ARM_UPPER,
    LOC_LEFT_ARM_UPPER,
    LOC_RIGHT_ARM_LOWER,
    LOC_LEFT_ARM_LOWER,
    LOC_RIGHT_HAND,
    LOC_LEFT_HAND,
    LOC_RIGHT_LEG_UPPER,
    LOC_LEFT_LEG_UPPER,
    LOC_RIGHT_LEG_LOWER,
    LOC_LEFT_LEG_LOWER,
    LOC_RIGHT_FOOT,
    LOC_LEFT_FOOT,
};
}  // namespace

TestXModel Sample_BodyModel()
{
    TestXModel body;
    body.name = SAMPLE_BODY_MODEL;
    body.radius = 40.0f;
    // name, parent, offset from the parent, hit location, hit box (mins, maxs)
    body.bones = {
        {"tag_origin", -1, {0, 0, 0}, LOC_NONE, {0, 0, 0}, {0, 0, 0}},
        {"j_mainroot", 0, {0, 0, 38}, LOC_TORSO_LOWER, {-6, -8, -6}, {6, 8, 4}},
        {"j_spinelower", 1, {0, 0, 6}, LOC_TORSO_LOWER, {-6, -8, -2}, {6, 8, 4}},
        {"j_spineupper", 2, {0, 0, 6}, LOC_TORSO_UPPER, {-6, -9, -2}, {6, 9, 6}},
        {"j_spine4", 3, {0, 0, 6}, LOC_TORSO_UPPER, {-6, -9, 0}, {6, 9, 4}},
        {"j_neck", 4, {0, 0, 5}, LOC_NECK, {-2, -2, 0}, {2, 2, 3}},
        {"j_head", 5, {0, 0, 3}, LOC_HEAD, {-4, -4, 0}, {4, 4, 6}},
        {"j_helmet", 6, {0, 0, 6}, LOC_HELMET, {-4, -4, 0}, {4, 4, 3}},
        {"tag_eye", 6, {3, 0, 4}, LOC_NONE, {0, 0, 0}, {0, 0, 0}},
        {"j_shoulder_ri", 4, {0, -11, 3}, LOC_RIGHT_ARM_UPPER, {-2, -2, -10}, {2, 2, 1}},
        {"j_elbow_ri", 9, {0, 0, -10}, LOC_RIGHT_ARM_LOWER, {-2, -2, -10}, {2, 2, 0}},
        {"j_wrist_ri", 10, {0, 0, -10}, LOC_RIGHT_HAND, {-2, -2, -3}, {2, 2, 0}},
        {"tag_weapon_right", 11, {2, 0, -2}, LOC_NONE, {0, 0, 0}, {0, 0, 0}},
        {"j_shoulder_le", 4, {0, 11, 3}, LOC_LEFT_ARM_UPPER, {-2, -2, -10}, {2, 2, 1}},
        {"j_elbow_le", 13, {0, 0, -10}, LOC_LEFT_ARM_LOWER, {-2, -2, -10}, {2, 2, 0}},
        {"j_wrist_le", 14, {0, 0, -10}, LOC_LEFT_HAND, {-2, -2, -3}, {2, 2, 0}},
        {"j_hip_ri", 1, {0, -4, -2}, LOC_RIGHT_LEG_UPPER, {-3, -3, -17}, {3, 3, 0}},
        {"j_knee_ri", 16, {0, 0, -17}, LOC_RIGHT_LEG_LOWER, {-3, -3, -16}, {3, 3, 0}},
        {"j_ankle_ri", 17, {0, 0, -16}, LOC_RIGHT_FOOT, {-3, -2, -3}, {6, 2, 1}},
        {"j_hip_le", 1, {0, 4, -2}, LOC_LEFT_LEG_UPPER, {-3, -3, -17}, {3, 3, 0}},
        {"j_knee_le", 19, {0, 0, -17}, LOC_LEFT_LEG_LOWER, {-3, -3, -16}, {3, 3, 0}},
        {"j_ankle_le", 20, {0, 0, -16}, LOC_LEFT_FOOT, {-3, -2, -3}, {6, 2, 1}},
    };
    return body;
}
