#include "tools/writers/level_clips.h"

#include <algorithm>

std::vector<TestLevelClip> TestAnim_LevelStartClips()
{
    return {
        {"void", 0.0f, 0.0f},
        {"mp_mantle_up_57", 16.0f, 57.0f},
        {"mp_mantle_up_51", 16.0f, 51.0f},
        {"mp_mantle_up_45", 16.0f, 45.0f},
        {"mp_mantle_up_39", 16.0f, 39.0f},
        {"mp_mantle_up_33", 16.0f, 33.0f},
        {"mp_mantle_up_27", 16.0f, 27.0f},
        {"mp_mantle_up_21", 16.0f, 21.0f},
        {"mp_mantle_over_high", 31.0f, -18.0f},
        {"mp_mantle_over_mid", 31.0f, -18.0f},
        {"player_mantle_over_low", 31.0f, -18.0f},
    };
}

namespace
{
uint16_t ZKey(float value, float low) { return static_cast<uint16_t>(value - low); }
}  // namespace

TestAnimFile TestAnim_RootMotionClip(float x, float z)
{
    TestAnimFile file;
    file.frames = 2;
    file.frameRate = 6;
    if (x == 0.0f && z == 0.0f)
        return file;
    file.hasDelta = true;
    file.deltaTrans.keyCount = 2;
    file.deltaTrans.smallKeys = false;
    const float low = std::min(0.0f, z);
    file.deltaTrans.mins[2] = low;
    file.deltaTrans.size[0] = x != 0.0f ? 65535.0f : 0.0f;
    file.deltaTrans.size[2] = 65535.0f;
    file.deltaTrans.keys = {{{0, 0, ZKey(0.0f, low)}}, {{static_cast<uint16_t>(x), 0, ZKey(z, low)}}};
    return file;
}

ZoneTestXAnim ZoneTest_RootMotionXAnim(const std::string &name, float x, float z)
{
    ZoneTestXAnim clip;
    clip.name = name;
    clip.numFrames = 1;
    clip.frameRate = 6.0f;
    if (x == 0.0f && z == 0.0f)
        return clip;
    clip.rootMotion = true;
    ZoneTestRootTranslation translation;
    translation.size = 1;
    const float low = std::min(0.0f, z);
    translation.values[2] = low;
    translation.boxSize[0] = x != 0.0f ? 1.0f : 0.0f;
    translation.boxSize[1] = 0.0f;
    translation.boxSize[2] = 1.0f;
    translation.keyFrames = {0, 1};
    translation.keys = {{0, 0, ZKey(0.0f, low)}, {static_cast<uint16_t>(x), 0, ZKey(z, low)}};
    clip.translation = translation;
    return clip;
}
