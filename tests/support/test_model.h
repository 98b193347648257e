// Skeletal models held in memory for tests: bones by name, parent and offset
// from the parent (roots first), with identity rotations.
#pragma once

#include "animation/animation.h"

#include <string>
#include <vector>

struct TestModelBone
{
    const char *name;
    int parent;       // index in the model, -1 for a root bone
    float offset[3];  // translation from the parent
    uint8_t partClass = 0;
};

// The model and the arrays it points into; it must stay in place while the
// model is used.
struct TestModel
{
    XModel model = {};
    std::string name;
    std::vector<uint16_t> names;
    std::vector<uint8_t> parentOffsets;
    std::vector<int16_t> quats;  // four per non-root bone
    std::vector<float> trans;    // four per non-root bone
    std::vector<uint8_t> classes;
    std::vector<XModelBaseMat> baseMats;
    std::vector<XModelBoneBounds> bounds;
};

// Fills m with a model of the bones (their names interned as script strings
// of the server instance) and returns it.
XModel *TestModel_Build(TestModel &m, const char *name, const std::vector<TestModelBone> &bones);
