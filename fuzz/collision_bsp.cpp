// Map files (".mapbsp") as a user map brings them: read and loaded into the
// clip map as the map start does, then asked what the server asks of a map
// (traces against the world, submodels and static models, leafs in a box,
// visibility rows, the entity text).  A map that cannot load ends with a
// drop error and leaves no clip map behind.
#include "fuzz/fuzz.h"
#include "animation/animation.h"
#include "collision/cm_local.h"
#include "tests/collision/cm_exercise.h"
#include "tools/writers/anim_file_writer.h"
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

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    const std::string path = "maps/mp/fuzz.mapbsp";
    Fuzz_WriteFile(fuzz_home + "/" + MOD_FOLDER + "/" + path, data, size);
    const int level = Fuzz_RunTrapped([&] {
        Com_ReadBspFile(path.c_str());
        int32_t checksum = -1;
        CM_LoadMap(path.c_str(), &checksum);
        TestCm_ExerciseClipMap(256, 64);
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
