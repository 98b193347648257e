/*
 * Turns one skeleton description into a model file, a parts file or a zone asset. Each of the
 * three runs RootCount before it reads the bones, so a skeleton in a bad order throws and yields
 * no output. All rotations are identity, which lets a bone's model-space position be a plain sum
 * of offsets. The parts file names a parent by its index, the zone asset by the distance back to
 * it.
 */
#include "tools/writers/model_writer.h"

#include "tools/writers/anim_file_writer.h"

#include <stdexcept>

namespace
{
// This limit also keeps the bone counts and parent indices within the uint8_t casts below.
constexpr int MAX_FILE_BONES = 127;
// The largest int16_t, standing for 1.0 as the last part of an identity rotation.
constexpr int16_t QUAT_ONE = 32767;

// Counts the leading bones without a parent and checks the rest. Parents -1, 0, 1 give 1 root; -1,
// 0, -1 throws at the third bone, as a root may not follow a child.
int RootCount(const TestXModel &model)
{
    int roots = 0;
    while (roots < static_cast<int>(model.bones.size()) && model.bones[roots].parent < 0)
        roots++;
    for (size_t b = roots; b < model.bones.size(); b++)
    {
        if (model.bones[b].parent < 0 || model.bones[b].parent >= static_cast<int>(b))
            throw std::runtime_error(model.name + ": bone " + model.bones[b].name +
                                     " must hang on an earlier bone, after the root bones");
    }
    if (model.bones.empty() || model.bones.size() > MAX_FILE_BONES)
        throw std::runtime_error(model.name + ": a model has 1 to 127 bones");
    return roots;
}
}  // namespace

// Walks up from the bone and stops at its root, whose own offset is not added; a root bone gives
// (0, 0, 0). The walk ends because a parent's index is lower than its child's, which RootCount
// checks.
void TestXModel_BonePosition(const TestXModel &model, int bone, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    for (int b = bone; b >= 0 && model.bones[b].parent >= 0; b = model.bones[b].parent)
    {
        for (int i = 0; i < 3; i++)
            out[i] += model.bones[b].offset[i];
    }
}

std::string TestXModel_ModelFile(const TestXModel &model)
{
    // Called for its checks alone; the count is not needed here.
    RootCount(model);
    TestModelFile file;
    file.header[3] = model.radius;
    file.lods[0].name = model.name;
    file.collLod = -1;
    for (const TestXModelBone &bone : model.bones)
    {
        file.boneBoxes.push_back(
            {bone.boxMins[0], bone.boxMins[1], bone.boxMins[2], bone.boxMaxs[0], bone.boxMaxs[1], bone.boxMaxs[2]});
    }
    return file.Build().bytes;
}

std::string TestXModel_PartsFile(const TestXModel &model)
{
    TestPartsFile file;
    file.numRoot = RootCount(model);
    for (const TestXModelBone &bone : model.bones)
    {
        TestPartsBone part;
        part.name = bone.name;
        part.partClass = bone.partClass;
        // A root's -1 would turn into 255 in a uint8_t, so 0 is written; numRoot tells which bones
        // are roots.
        part.parent = static_cast<uint8_t>(bone.parent < 0 ? 0 : bone.parent);
        for (int i = 0; i < 3; i++)
            part.trans[i] = bone.offset[i];
        file.bones.push_back(part);
    }
    return file.Build().bytes;
}

ZoneTestAsset ZoneTest_ModelAsset(ZoneTestWriter &zone, const TestXModel &model, uint32_t header)
{
    const int roots = RootCount(model);
    const int bones = static_cast<int>(model.bones.size());
    // Keeps index 0 for the empty string, so that no bone name lands on it.
    if (zone.ScriptStringCount() == 0)
        zone.AddScriptString("");
    ZoneTestXModel asset;
    asset.name = model.name;
    asset.numBones = static_cast<uint8_t>(bones);
    asset.numRootBones = static_cast<uint8_t>(roots);
    asset.radius = model.radius;
    for (int b = 0; b < bones; b++)
    {
        const TestXModelBone &bone = model.bones[b];
        // Read before the string is added: the count at this moment is the index the new name
        // gets.
        asset.boneNameIndices.push_back(static_cast<uint16_t>(zone.ScriptStringCount()));
        zone.AddScriptString(bone.name);
        asset.classValues.push_back(bone.partClass);
        float position[3];
        TestXModel_BonePosition(model, b, position);
        asset.baseMatValues.insert(asset.baseMatValues.end(),
                                   {0.0f, 0.0f, 0.0f, 1.0f, position[0], position[1], position[2], 2.0f});
        // The sphere around the box: its centre and squared half diagonal. A box from -2 to 2 on
        // each axis gives 4 + 4 + 4 = 12.
        float centre[3], radiusSquared = 0.0f;
        for (int i = 0; i < 3; i++)
        {
            centre[i] = (bone.boxMins[i] + bone.boxMaxs[i]) * 0.5f;
            const float half = bone.boxMaxs[i] - centre[i];
            radiusSquared += half * half;
        }
        asset.boneBoundValues.insert(asset.boneBoundValues.end(), {bone.boxMins[0], bone.boxMins[1], bone.boxMins[2],
                                                                   bone.boxMaxs[0], bone.boxMaxs[1], bone.boxMaxs[2],
                                                                   centre[0], centre[1], centre[2], radiusSquared});
        // Roots have no entry in the three lists below, so bone b sits at place b - roots in them.
        if (b < roots)
            continue;
        // Bone 5 on parent 3 stores 2; the value is at least 1 because parents come earlier.
        asset.parentOffsets.push_back(static_cast<uint8_t>(b - bone.parent));
        asset.quatValues.insert(asset.quatValues.end(), {0, 0, 0, QUAT_ONE});
        asset.transValues.insert(asset.transValues.end(), {bone.offset[0], bone.offset[1], bone.offset[2], 0.0f});
    }
    return ZoneTest_XModel(asset, header);
}
