// The sample's dog, "dog_sample": a body 48 long facing +x, its head raised
// at the front, with a hit box over the body and one over the head, and the
// eye tag the AI looks from.  Bullets only take a hit box whose bone stands
// for a hit location (a bone of location 0 takes its parent's, and the root's
// is none), so the body is the upper torso and the head the head.
#include "tools/sample/sample.h"

namespace
{
// Hit locations, as the game numbers them.
constexpr uint8_t LOC_HEAD = 2;
constexpr uint8_t LOC_TORSO_UPPER = 4;
}  // namespace

TestXModel Sample_DogModel()
{
    TestXModel dog;
    dog.name = SAMPLE_DOG_MODEL;
    dog.radius = 32.0f;
    // name, parent, offset from the parent, hit location, hit box
    dog.bones = {
        {"tag_origin", -1, {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        {"j_spine4", 0, {0, 0, 24}, LOC_TORSO_UPPER, {-24, -8, -12}, {24, 8, 8}},
        {"j_head", 1, {24, 0, 8}, LOC_HEAD, {-4, -6, -6}, {12, 6, 8}},
        {"tag_eye", 2, {8, 0, 4}, 0, {0, 0, 0}, {0, 0, 0}},
    };
    return dog;
}
