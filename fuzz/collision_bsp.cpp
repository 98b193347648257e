// Map files (".mapbsp") as a user map brings them: read and loaded into the
// clip map as the map start does, then asked what the server asks of a map
// (traces against the world, submodels and static models, leafs in a box,
// visibility rows, the entity text).  A map that cannot load ends with a
// drop error and leaves no clip map behind.
#include "fuzz/fuzz.h"
#include "animation/animation.h"
#include "collision/cm_local.h"
#include "tests/support/anim_file_writer.h"
#include "tests/support/collision_maps.h"
#include "tools/writers/bsp_writer.h"
#include "tests/support/server_process.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <string>
#include <vector>

namespace
{
constexpr const char *MOD_FOLDER = "mods/fuzzcm";
std::string fuzz_home;

void Prepare()
{
    if (!fuzz_home.empty())
        return;
    Fuzz_InitCore();
    fuzz_home = MakeTempFolder("fuzzcmhome");
    TestCm_StartMapFolder(fuzz_home, MOD_FOLDER);
    Fuzz_UseFastFile(false);
    // The model the seeds' misc_model names.
    TestModelFile model = TestModel_ThreeBones();
    model.lods[0].name = "crate_lod0";
    const std::string modelBytes = model.Build().bytes, parts = TestParts_ThreeBones().Build().bytes;
    const std::string folder = fuzz_home + "/" + MOD_FOLDER + "/";
    TestBsp_WriteFile(folder + "xmodel/crate", Bytes(modelBytes.begin(), modelBytes.end()));
    TestBsp_WriteFile(folder + "xmodelparts/crate_lod0", Bytes(parts.begin(), parts.end()));
}

void Exercise()
{
    const float zero[3] = {0, 0, 0};
    const float player[2][3] = {{-16, -16, 0}, {16, 16, 72}};
    const float paths[][2][3] = {
        {{-100, -100, 100}, {-100, -100, -100}}, {{-180, -180, 100}, {-180, -180, 0}},
        {{64, 0, 200}, {64, 0, 0}},               {{-250, 0, 64}, {250, 0, 64}},
        {{-300, -300, -300}, {300, 300, 300}},    {{10, 10, 10}, {10, 10, 10}},
    };
    for (const auto &path : paths)
    {
        TraceResult r;
        CM_TraceBox(&r, path[0], path[1], zero, zero, 0, -1);
        CM_TraceBox(&r, path[0], path[1], player[0], player[1], 0, -1);
        for (ClipHandle h = 1; h < ClipHandle(cm.numSubModels) && h < 4; ++h)
            CM_TraceBox(&r, path[0], path[1], player[0], player[1], h, -1);
        float hit[3];
        CM_WorldLineTrace(path[0], path[1], -1, -1, hit, nullptr);
    }
    uint16_t leafs[16];
    BoxLeafsQuery query{};
    query.list = leafs;
    query.maxCount = 16;
    query.mins[0] = query.mins[1] = query.mins[2] = -1000;
    query.maxs[0] = query.maxs[1] = query.maxs[2] = 1000;
    CM_ListLeafsInBox_r(&query, 0);
    for (int i = 0; i < cm.numLeafs && i < 256; ++i)
    {
        const uint8_t *row = CM_GetClusterVisibility(CM_ClusterOfLeaf(i));
        if (row && cm.bytesPerCluster > 0)
        {
            volatile uint8_t last = row[cm.bytesPerCluster - 1];
            (void)last;
        }
    }
    for (int i = 0; i < cm.numSubModels && i < 4; ++i)
        CM_GetSubmodelSurfaceFlags(ClipHandle(i));
    for (int i = 0; i < cm.numStaticModels && i < 64; ++i)
    {
        TraceResult r{};
        r.fraction = 1.0f;
        CM_TraceStaticModel(&cm.staticModels[i], &r, paths[3][0], paths[3][1], -1);
    }
    CM_GetEntityString();
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    const std::string path = "maps/mp/fuzz.mapbsp";
    Fuzz_WriteFile(fuzz_home + "/" + MOD_FOLDER + "/" + path, data, size);
    const int level = Fuzz_RunTrapped([&] {
        Com_ReadBspFile(path.c_str());
        int32_t checksum = -1;
        CM_LoadMap(path.c_str(), &checksum);
        Exercise();
    });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("a map raised an error of level %d, not a drop", level);
    if (level >= 0 && cm.inUse)
        Fuzz_Finding("a map that failed to load left its clip map in use");
    Com_UnloadBsp();
    CM_ResetClipMap();
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    std::vector<std::string> seeds;
    auto add = [&](const Bytes &bytes) { seeds.emplace_back(bytes.begin(), bytes.end()); };
    add(TestBsp_BuildFile(TestBsp_FullMap()));
    add(TestBsp_BuildFile(TestBsp_BoxRoom()));
    add(TestBsp_Write(18, TestBsp_BuildLumps(TestBsp_FullMap(), 18)));
    TestBspMap plain = TestBsp_BoxRoom();
    plain.withVisibility = true;
    add(TestBsp_BuildFile(plain));
    return seeds;
}
}  // namespace

FUZZ_TARGET(collision_bsp, Run, Seeds);
