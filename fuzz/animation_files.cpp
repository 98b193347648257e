// Model and animation clip files as a mod brings them (the loose-file road):
// the first byte of an input says which file the rest is.
//   0  a model: "xmodel/<name>", "\n##\n", its level's parts file
//      "xmodelparts/fuzzmodel_lod0";
//   1  a pieces file "xmodelpieces/<name>";
//   2  a clip "xanim/<name>", which is then sampled along its length.
// Whatever loads is released again with the hunk.
#include "fuzz/fuzz.h"
#include "animation/animation.h"
#include "tools/writers/anim_file_writer.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <string>
#include <vector>

namespace
{
// Empty until Prepare has run, so it doubles as the mark that the one-time setup is done.
std::string fuzz_mod;

// Matches the allocator argument of the readers below. Nothing frees a block by itself: the hunk
// clear at the end of Run takes them all back.
void *Alloc(int size) { return Hunk_AllocAlign(size, 32); }

void Prepare()
{
    if (!fuzz_mod.empty())
        return;
    fuzz_mod = Fuzz_StartModFileSystem("fuzzanim").mod;
    Dvar_AssignIntByName("developer", 0);
    if (!DObj_NoDuplicatePartsString())
        DObj_InitNoDuplicatePartsString();
}

void Write(const std::string &name, const std::string &bytes)
{
    Fuzz_WriteFile(fuzz_mod + "/" + name, bytes.data(), bytes.size());
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 1)
        return;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    // The remainder lets any byte choose a road, so a mutated first byte is never wasted: 7 % 3 =
    // 1 reads a pieces file.
    switch (data[0] % 3)
    {
    case 0: {
        std::vector<std::string> parts = Fuzz_SplitParts(reinterpret_cast<const uint8_t *>(rest.data()), rest.size());
        // Without a separator the parts file becomes empty, and parts beyond the second are
        // dropped, so both indexes below are valid.
        parts.resize(2);
        Write("xmodel/fuzzmodel", parts[0]);
        Write("xmodelparts/fuzzmodel_lod0", parts[1]);
        Fuzz_RunTrapped([] {
            if (XModel *model = XModel_ReadRawFile("fuzzmodel", Alloc, Alloc))
                XModel_NameOf(model);
        });
        break;
    }
    case 1:
        Write("xmodelpieces/fuzzpieces", rest);
        Fuzz_RunTrapped([] { XModelPieces_ReadRawFile("fuzzpieces", Alloc); });
        break;
    case 2:
        Write("xanim/fuzzclip", rest);
        Fuzz_RunTrapped([] {
            XAnimClip *clip = XAnimLoadFile("fuzzclip", XAnim_HunkAlloc);
            if (!clip)
                return;
            for (float time : {0.0f, 0.25f, 0.5f, 0.999f, 1.0f})
            {
                float rotation[2];
                float translation[4];  // the fourth is set to 0
                XAnim_SampleDelta(clip, time, rotation, translation);
            }
            // Zeroed once and shared by both calls. The second span starts at 0.9 and ends at 0.1,
            // so a start later than the end is tried too.
            XAnimDeltaAccum accum{};
            XAnim_AccumDeltaBetweenTimes(clip, &accum, 0, 1.0f, 0.1f, 0.9f);
            XAnim_AccumDeltaBetweenTimes(clip, &accum, 1, 0.5f, 0.9f, 0.1f);
            // Must come before the hunk is cleared, while the clip that holds the strings still
            // exists.
            XAnim_ReleaseClipStrings(clip, 0);
        });
        break;
    }
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    TestModelFile model = TestModel_ThreeBones();
    // Has to match the name under which Run writes the parts file.
    model.lods[0].name = "fuzzmodel_lod0";
    TestCollSurface surface;
    // The first four numbers are the plane z = 16, level with the top of the bounds set below.
    surface.triangles.push_back({0, 0, 1, 16, 1.0f / 16, 0, 0, 0.5f, 0, 1.0f / 16, 0, 0.5f});
    surface.mins[0] = surface.mins[1] = -8;
    surface.maxs[0] = surface.maxs[1] = surface.maxs[2] = 16;
    TestModelFile withCollision = model;
    withCollision.surfaces.push_back(surface);
    // One box for each of the three bones, the low corner before the high one.
    withCollision.boneBoxes = {{-1, -1, -1, 1, 1, 1}, {-2, -2, -2, 2, 2, 2}, {0, 0, 0, 3, 3, 3}};
    const std::string parts = TestParts_ThreeBones().Build().bytes;

    TestAnimFile clip = TestAnim_TwoBonesThreeFrames();
    TestAnimFile delta = clip;
    delta.hasDelta = true;
    delta.looping = true;
    // Three keys need a frame number each; the translation below has one key, so its value goes in
    // "single" without frames.
    delta.deltaRot.keyCount = 3;
    delta.deltaRot.frames = {0, 1, 2};
    delta.deltaRot.keys = {{{100, 0, 0}}, {{200, 0, 0}}, {{300, 0, 0}}};
    delta.deltaTrans.keyCount = 1;
    delta.deltaTrans.single[0] = 4.0f;

    // Adding a char keeps the zero byte, whereas the literal "\0" would add nothing as a C string.
    return {
        '\0' + Fuzz_JoinParts({model.Build().bytes, parts}),
        '\0' + Fuzz_JoinParts({withCollision.Build().bytes, parts}),
        '\1' + TestPieces_TwoOfThreeBones().Build().bytes,
        '\2' + clip.Build().bytes,
        '\2' + delta.Build().bytes,
    };
}
}  // namespace

FUZZ_TARGET(animation_files, Run, Seeds);
