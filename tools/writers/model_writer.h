// Skeletal models as the loose files "xmodel/<name>" and "xmodelparts/<name>"
// (through the file writers of anim_file_writer.h) and as zone assets: bones
// with their names, parents, offsets, part classes and hit boxes, identity
// rotations, no render surfaces and no collision.
#pragma once

#include "tools/writers/zone_writer.h"

#include <cstdint>
#include <string>
#include <vector>

struct TestXModelBone
{
    std::string name;
    int parent;       // index of an earlier bone; -1 for a root bone (roots come first)
    float offset[3];  // translation from the parent (ignored for a root bone)
    uint8_t partClass;
    float boxMins[3];  // hit box in the bone's space; all zero: none
    float boxMaxs[3];
};

struct TestXModel
{
    std::string name;  // also the level-0 name, which names the parts file
    float radius = 0.0f;
    std::vector<TestXModelBone> bones;
};

// The model file, version 25: one level of detail, no collision surfaces.
std::string TestXModel_ModelFile(const TestXModel &model);
// The parts file, version 25, with its translations kept.
std::string TestXModel_PartsFile(const TestXModel &model);
// The model as a zone asset; its bone names join the zone's script strings
// (after the empty string when the zone has none yet).  header:
// ZONE_TEST_FOLLOWS, or ZONE_TEST_SHARED for a model that other assets refer
// to.
ZoneTestAsset ZoneTest_ModelAsset(ZoneTestWriter &zone, const TestXModel &model, uint32_t header = ZONE_TEST_FOLLOWS);
// The base pose of bone b in model space (identity rotations: the sum of the
// offsets down from its root).
void TestXModel_BonePosition(const TestXModel &model, int bone, float out[3]);
