// Skeleton throughput: a 128-bone instance plays a blend of two clips, each
// driving every bone with 31-key 3D rotations and 16-bit translations; each
// skeleton samples both clips at a fresh time, blends them and composes
// all 128 bones into final matrices (DObj_CalcBoneMatrices on a freshly
// bound buffer).  A sample is 6,000 skeletons on one core.
//
// The peer is the memory-bandwidth floor of the same bytes: the bytes one
// skeleton touches (for each clip and bone the two keys of each track, its
// index bytes, translation range and bone-map byte; the model's base
// translations and parent offsets; the 4 KB of matrices written) streamed
// from a buffer far larger than the caches, one skeleton's worth at a time,
// 40,000 skeletons' worth a sample.  The sides take turns, every sample over
// 50 ms of CPU time; the figure is the ratio of the median times per
// skeleton (skeletons against the floor): 1 would mean evaluation runs at
// memory speed.
#include "animation/animation.h"
#include "bench/bench_util.h"
#include "script/script.h"
#include "universal/com_parse.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int BONES = 128;
constexpr int FRAMES = 30;  // frame count: 31 keys a track, byte indices
constexpr int KEYS = FRAMES + 1;
constexpr int SKELETONS = 6000;
constexpr int FLOOR_SKELETONS = 40000;
constexpr int REPEATS = 15;

std::vector<uint16_t> boneNames;

// A clip in the packed layout the loader makes: every bone has a 3D
// rotation of KEYS keys (kind 2) and a 16-bit translation of KEYS keys
// (kind 6), keys at every frame.
struct BenchClip
{
    XAnimClip clip = {};
    std::vector<int16_t> shortData;
    std::vector<uint8_t> byteData;
    std::vector<int16_t> shortKeys;
    std::vector<float> floats;
    XAnimNotify end = {};

    void Build(std::mt19937 &random)
    {
        std::normal_distribution<float> axis(0.0f, 1.0f);
        std::uniform_int_distribution<int> step(0, 65535);
        for (int b = 0; b < BONES; b++)
            shortData.push_back(FRAMES);
        for (int b = 0; b < BONES; b++)
            shortData.push_back(FRAMES);
        for (int b = 0; b < BONES; b++)
            for (int k = 0; k < KEYS; k++)
                byteData.push_back(static_cast<uint8_t>(k));
        for (int b = 0; b < BONES; b++)
        {
            byteData.push_back(static_cast<uint8_t>(b));
            for (int k = 0; k < KEYS; k++)
                byteData.push_back(static_cast<uint8_t>(k));
        }
        for (int b = 0; b < BONES; b++)
        {
            float previous[4] = {0, 0, 0, 1};
            for (int k = 0; k < KEYS; k++)
            {
                float q[4] = {axis(random) * 0.2f, axis(random) * 0.2f, axis(random) * 0.2f, 1.0f};
                const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                float dot = 0.0f;
                for (int c = 0; c < 4; c++)
                {
                    q[c] /= length;
                    dot += q[c] * previous[c];
                }
                for (int c = 0; c < 4; c++)
                {
                    if (dot < 0.0f)
                        q[c] = -q[c];
                    previous[c] = q[c];
                    shortKeys.push_back(static_cast<int16_t>(std::lround(q[c] * 32767.0f)));
                }
            }
        }
        for (int b = 0; b < BONES; b++)
            for (int k = 0; k < KEYS * 3; k++)
                shortKeys.push_back(static_cast<int16_t>(step(random)));
        for (int b = 0; b < BONES; b++)
            floats.insert(floats.end(), {-1.0f, -1.0f, -1.0f, 2.0f / 65535, 2.0f / 65535, 2.0f / 65535});

        clip.name = "bench";
        clip.numFrames = FRAMES;
        clip.numBones = BONES;
        clip.rotationBoneCounts[XANIM_ROT_3D_KEYS] = BONES;
        clip.translationBoneCounts[XANIM_TRANS_KEYS - XANIM_TRANS_SMALL_KEYS] = BONES;
        clip.frameRate = 30.0f;
        clip.frequency = 1.0f;
        clip.boneNames = boneNames.data();
        clip.dataShorts = shortData.data();
        clip.dataBytes = byteData.data();
        clip.frameDataShorts = shortKeys.data();
        clip.dataInts = reinterpret_cast<int32_t *>(floats.data());
        end.name = static_cast<uint16_t>(Scr_InternString("end", 0, 0));
        end.time = 1.0f;
        clip.notifies = &end;
        clip.notifyCount = 1;
    }
};

struct BenchModel
{
    XModel model = {};
    std::vector<uint8_t> parents;
    std::vector<int16_t> quats;
    std::vector<float> trans;
    std::vector<uint8_t> classes;

    void Build()
    {
        for (int b = 1; b < BONES; b++)
        {
            parents.push_back(static_cast<uint8_t>(b <= 4 ? 1 : 1 + (b % 3)));
            quats.insert(quats.end(), {0, 0, 0, 32767});
            trans.insert(trans.end(), {1.0f, 0.5f, 0.25f, 0.0f});
        }
        classes.assign(BONES, 0);
        model.name = "bench_model";
        model.numBones = BONES;
        model.numRootBones = 1;
        model.boneNames = boneNames.data();
        model.parentList = parents.data();
        model.boneQuats = reinterpret_cast<int16_t(*)[4]>(quats.data());
        model.boneTrans = reinterpret_cast<float(*)[4]>(trans.data());
        model.boneClasses = classes.data();
        model.numLods = 1;
    }
};

void *BenchAlloc(int size) { return std::calloc(1, static_cast<size_t>(size)); }
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    Sys_InitLocks();
    Sys_InitThreadInfo();
    Com_InitParserStates();
    Dvar_Startup();
    for (int instance = 0; instance < SCRIPT_INSTANCE_COUNT; instance++)
    {
        Scr_StringListInit(instance);
        Scr_InitVariablePools(instance);
    }
    DObj_InitNoDuplicatePartsString();
    XAnim_InitNodePool();

    for (int b = 0; b < BONES; b++)
        boneNames.push_back(static_cast<uint16_t>(Scr_InternString(("bone" + std::to_string(b)).c_str(), 0, 0)));
    std::mt19937 random(77);
    BenchClip clips[2];
    clips[0].Build(random);
    clips[1].Build(random);
    BenchModel model;
    model.Build();

    XAnimSet *set = XAnimCreateAnims("bench", 3, BenchAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    for (int i = 1; i <= 2; i++)
    {
        set->entries[i].leafMark = 1;
        set->entries[i].childCount = 0;
        set->entries[i].parent = 0;
        set->entries[i].parts = &clips[i - 1].clip;
    }
    XAnimTree *tree = XAnim_AllocTree(set, BenchAlloc);
    DObj dobj = {};
    const DObjModelEntry entry = {&model.model, 0, 0};
    DObj_BuildFromModels(&entry, 1, tree, &dobj, 1);
    XAnim_SetNodeGoalWeight(&dobj, 1, 0.6f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetNodeGoalWeight(&dobj, 2, 0.4f, 0.0f, 1.0f, 0, 0, false);

    std::vector<BoneMatrix> buffer(BONES);
    const uint32_t all[4] = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
    int frame = 0;
    float check = 0.0f;
    auto skeletonRound = [&] {
        for (int s = 0; s < SKELETONS; s++)
        {
            const float t = std::fmod(static_cast<float>(frame) * 0.0137f, 1.0f);
            XAnim_ForceAnimTime(tree, 1, t);
            XAnim_ForceAnimTime(tree, 2, 1.0f - t * 0.5f);
            frame++;
            DObj_IsSkeletonCurrent(&dobj, frame);
            DObj_SetSkeletonBuffer(&dobj, buffer.data(), frame);
            DObj_CalcBoneMatrices(&dobj, all);
            check += buffer[BONES - 1].trans[0];
        }
    };

    // Bytes one skeleton touches, per clip and bone: two rotation keys (16),
    // two translation keys (12), its range (24), lastKey shorts (4), the
    // clip bone byte and two index bytes per track (5), a bone-map byte
    // (1); the map's mask and count once (17); per bone of the model its
    // base translation (12) and parent byte (1); the matrices (32 a bone).
    const size_t perClip = static_cast<size_t>(BONES) * (16 + 12 + 24 + 4 + 5 + 1) + 17;
    const size_t bytes = 2 * perClip + static_cast<size_t>(BONES) * (12 + 1 + 32);
    const size_t sourceSize = size_t(192) << 20;
    std::vector<uint8_t> source(sourceSize, 1);
    std::vector<uint8_t> sink(bytes);
    size_t offset = 0;
    uint32_t sum = 0;
    auto floorRound = [&] {
        for (int s = 0; s < FLOOR_SKELETONS; s++)
        {
            if (offset + bytes > sourceSize)
                offset = 0;
            std::memcpy(sink.data(), source.data() + offset, bytes);
            sum += sink[s % bytes];
            offset += bytes;
        }
    };

    // A hash of every matrix of the first round's skeletons, printed so
    // that a change of evaluation that alters any bit of a result shows.
    uint32_t hash = 2166136261u;
    for (int s = 0; s < SKELETONS; s++)
    {
        const float t = std::fmod(static_cast<float>(frame) * 0.0137f, 1.0f);
        XAnim_ForceAnimTime(tree, 1, t);
        XAnim_ForceAnimTime(tree, 2, 1.0f - t * 0.5f);
        frame++;
        DObj_IsSkeletonCurrent(&dobj, frame);
        DObj_SetSkeletonBuffer(&dobj, buffer.data(), frame);
        DObj_CalcBoneMatrices(&dobj, all);
        const auto *raw = reinterpret_cast<const uint8_t *>(buffer.data());
        for (size_t i = 0; i < buffer.size() * sizeof(BoneMatrix); i++)
            hash = (hash ^ raw[i]) * 16777619u;
    }
    floorRound();
    const auto [skeletonMedian, floorMedian] = Bench_MedianSecondsInTurn(REPEATS, skeletonRound, floorRound);
    const double skeletonEach = skeletonMedian / SKELETONS;
    const double floorEach = floorMedian / FLOOR_SKELETONS;
    std::printf("skeleton: 128 bones, 2-clip blend, %zu bytes a skeleton (check %.1f, %u)\n", bytes,
                static_cast<double>(check), sum);
    std::printf("  medians of %d samples (CPU time); hash of the first %d skeletons' matrices %08x\n", REPEATS,
                SKELETONS, hash);
    std::printf("  skeletons per second per core: %.0f\n", 1.0 / skeletonEach);
    std::printf("  memory-bandwidth floor of the same bytes: %.0f skeletons per second (%.2f GB/s)\n", 1.0 / floorEach,
                static_cast<double>(bytes) / floorEach / 1e9);
    std::printf("  ratio of medians (skeleton / floor): %.2f (goal <= 3)\n", skeletonEach / floorEach);
    return 0;
}
