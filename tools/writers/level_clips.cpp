/*
 * Lists the clips a level start needs and builds each one in two forms, a loose animation file and
 * a zone asset, from the same (x, z) root displacement. Both forms take the same route: a
 * root-motion builder makes the two-key clip, then a level-clip function sets the looping flag on
 * its result. Keys are unsigned 16-bit numbers, so a downward z is stored as a height above a low
 * corner, and ZKey does that shift for both forms. A clip without displacement leaves its builder
 * early and carries no translation keys.
 */
#include "tools/writers/level_clips.h"

#include <algorithm>

// Rows are name, x, z, looping; the three-value rows take the default, not looping. Only
// "german_shepherd_run" both loops and moves, so it alone reaches the key frame step in
// TestAnim_LevelClipFile.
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
        // Clips that stand still: the default looping clip, which takes the
        // place of a missing clip in a looping sync group, and the leaves of
        // the dog's animation tree (its three running clips loop in sync).
        {"void_loop", 0.0f, 0.0f, true},
        {"german_shepherd_idle", 0.0f, 0.0f, false},
        {"german_shepherd_walk", 0.0f, 0.0f, false},
        {"german_shepherd_run_stop", 0.0f, 0.0f, false},
        {"german_shepherd_run_pain", 0.0f, 0.0f, false},
        {"german_shepherd_run_attack", 0.0f, 0.0f, false},
        {"german_shepard_run_turn_90_left", 0.0f, 0.0f, false},
        {"german_shepard_run_turn_90_right", 0.0f, 0.0f, false},
        {"german_shepard_turn_90_left", 0.0f, 0.0f, false},
        {"german_shepard_turn_90_right", 0.0f, 0.0f, false},
        {"german_shepard_run_turn_180_left", 0.0f, 0.0f, false},
        {"german_shepard_run_turn_180_right", 0.0f, 0.0f, false},
        {"german_shepherd_run_start_180_L", 0.0f, 0.0f, false},
        {"german_shepherd_run_start_180_R", 0.0f, 0.0f, false},
        {"german_shepard_run_pain_hit_front", 0.0f, 0.0f, false},
        {"german_shepard_pain_hit_front", 0.0f, 0.0f, false},
        {"german_shepard_pain_hit_back", 0.0f, 0.0f, false},
        {"german_shepard_pain_hit_left", 0.0f, 0.0f, false},
        {"german_shepard_pain_hit_right", 0.0f, 0.0f, false},
        {"german_shepherd_death_front", 0.0f, 0.0f, false},
        {"german_shepard_death_hit_back", 0.0f, 0.0f, false},
        {"german_shepard_death_hit_left", 0.0f, 0.0f, false},
        {"german_shepard_death_hit_right", 0.0f, 0.0f, false},
        {"german_shepherd_run_flashbang", 0.0f, 0.0f, false},
        {"german_shepherd_player_neck_snap", 0.0f, 0.0f, false},
        {"german_shepherd_player_neck_miss", 0.0f, 0.0f, false},
        {"german_shepherd_attack_player_miss", 0.0f, 0.0f, false},
        {"german_shepherd_attack_player_miss_turnL", 0.0f, 0.0f, false},
        {"german_shepherd_attack_player_miss_turnR", 0.0f, 0.0f, false},
        {"german_shepard_run_attack_low", 0.0f, 0.0f, false},
        {"german_shepherd_traverse_up_40", 0.0f, 0.0f, false},
        {"german_shepherd_traverse_up_80", 0.0f, 0.0f, false},
        {"german_shepherd_traverse_down_40", 0.0f, 0.0f, false},
        {"german_shepherd_traverse_down_80", 0.0f, 0.0f, false},
        {"german_shepherd_run_jump_40", 0.0f, 0.0f, false},
        {"german_shepherd_run_jump_window_40", 0.0f, 0.0f, false},
        {"german_shepherd_run_start", 0.0f, 0.0f, false},
        {"german_shepherd_run", 48.0f, 0.0f, true},
        {"german_shepherd_run_lean_L", 0.0f, 0.0f, true},
        {"german_shepherd_run_lean_R", 0.0f, 0.0f, true},
        {"german_shepherd_attackidle", 0.0f, 0.0f, false},
        {"german_shepherd_attackidle_bark", 0.0f, 0.0f, false},
        {"german_shepherd_attackidle_growl", 0.0f, 0.0f, false},
        {"german_shepherd_attack_player", 0.0f, 0.0f, false},
        {"german_shepherd_attack_player_late", 0.0f, 0.0f, false},
        {"german_shepherd_look_down", 0.0f, 0.0f, false},
        {"german_shepherd_attack_look_down", 0.0f, 0.0f, false},
        {"german_shepherd_look_up", 0.0f, 0.0f, false},
        {"german_shepherd_attack_look_up", 0.0f, 0.0f, false},
        {"german_shepherd_look_right", 0.0f, 0.0f, false},
        {"german_shepherd_attack_look_right", 0.0f, 0.0f, false},
        {"german_shepherd_look_left", 0.0f, 0.0f, false},
        {"german_shepherd_attack_look_left", 0.0f, 0.0f, false},
    };
}

namespace
{
// The key for a height measured from low. The cast drops any fraction, and value - low must lie in
// 0 to 65535, so low has to be the smaller end of the motion. For z = -18, low is -18: the start
// key is 18 and the end key 0.
uint16_t ZKey(float value, float low) { return static_cast<uint16_t>(value - low); }
}  // namespace

// Only z may be negative: x is cast straight to its key, without a low corner, and so must lie in
// 0 to 65535. Fractions of either are cut off.
TestAnimFile TestAnim_RootMotionClip(float x, float z)
{
    TestAnimFile file;
    file.frames = 2;
    file.frameRate = 6;
    // A still clip keeps just its frame count and rate; the delta fields stay as the type sets
    // them.
    if (x == 0.0f && z == 0.0f)
        return file;
    file.hasDelta = true;
    file.deltaTrans.keyCount = 2;
    file.deltaTrans.smallKeys = false;
    // The motion starts at 0, so the low corner must cover both 0 and z: it is 0 for a climb to
    // 57, and -18 for a drop to -18.
    const float low = std::min(0.0f, z);
    file.deltaTrans.mins[2] = low;
    // A size of 65535 spans the whole range of a 16-bit key, which makes one key step one unit. An
    // axis without motion in x gets size 0 instead.
    file.deltaTrans.size[0] = x != 0.0f ? 65535.0f : 0.0f;
    file.deltaTrans.size[2] = 65535.0f;
    // For (31, -18) the keys are {0, 0, 18} and {31, 0, 0}; with the low corner at -18 they give z
    // = 0 at the start and z = -18 at the end.
    file.deltaTrans.keys = {{{0, 0, ZKey(0.0f, low)}}, {{static_cast<uint16_t>(x), 0, ZKey(z, low)}}};
    return file;
}

TestAnimFile TestAnim_LevelClipFile(const TestLevelClip &clip)
{
    TestAnimFile file = TestAnim_RootMotionClip(clip.x, clip.z);
    // Set for still clips too, so "void_loop" is marked as looping although it has no root keys to
    // place.
    file.looping = clip.looping;
    // A looping clip's keys run to the frame past its last one, where it
    // wraps: the two root keys sit at its start and there.
    if (clip.looping && file.hasDelta)
        file.deltaTrans.frames = {0, file.frames};
    return file;
}

// Only the flag differs between a looping and a plain asset: the key frames stay {0, 1} in both.
ZoneTestXAnim ZoneTest_LevelClipAsset(const TestLevelClip &clip)
{
    ZoneTestXAnim asset = ZoneTest_RootMotionXAnim(clip.name, clip.x, clip.z);
    asset.looping = clip.looping ? 1 : 0;
    return asset;
}

ZoneTestXAnim ZoneTest_RootMotionXAnim(const std::string &name, float x, float z)
{
    ZoneTestXAnim clip;
    clip.name = name;
    // The file form has 2 frames where this has 1: here the number equals the last key frame, not
    // the count of keys.
    clip.numFrames = 1;
    clip.frameRate = 6.0f;
    if (x == 0.0f && z == 0.0f)
        return clip;
    clip.rootMotion = true;
    ZoneTestRootTranslation translation;
    // One less than the two keys below.
    translation.size = 1;
    const float low = std::min(0.0f, z);
    translation.values[2] = low;
    // The box size is the length of one key step here, not of the whole key range as in the file
    // form, so the same key numbers describe the same motion.
    translation.boxSize[0] = x != 0.0f ? 1.0f : 0.0f;
    translation.boxSize[1] = 0.0f;
    translation.boxSize[2] = 1.0f;
    translation.keyFrames = {0, 1};
    translation.keys = {{0, 0, ZKey(0.0f, low)}, {static_cast<uint16_t>(x), 0, ZKey(z, low)}};
    clip.translation = translation;
    return clip;
}
