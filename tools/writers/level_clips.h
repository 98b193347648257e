// The animation clips every level start loads, as files and as zone assets:
// the default clips "void" and "void_loop", the ten mantle clips, each with
// the root motion the mantle checks ask for, and the dog's clips.
#pragma once

#include "tools/writers/anim_file_writer.h"
#include "tools/writers/zone_writer.h"

#include <string>
#include <vector>

struct TestLevelClip
{
    std::string name;
    float x;  // the root's motion over the clip: (x, 0, z)
    float z;
    bool looping = false;
};
std::vector<TestLevelClip> TestAnim_LevelStartClips();

// A two-frame clip at 6 frames a second whose root moves from the origin to
// (x, 0, z), one unit per key step.
TestAnimFile TestAnim_RootMotionClip(float x, float z);
// The same clip as a zone asset.
ZoneTestXAnim ZoneTest_RootMotionXAnim(const std::string &name, float x, float z);
// A level-start clip as a file and as a zone asset.
TestAnimFile TestAnim_LevelClipFile(const TestLevelClip &clip);
ZoneTestXAnim ZoneTest_LevelClipAsset(const TestLevelClip &clip);
