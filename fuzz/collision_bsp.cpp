// Map files (".mapbsp") as a user map brings them: read and loaded into the
// clip map and the common world (primary lights, the water grid, the burn
// grid) as the map start does, its dynamic entities and their constraints
// made as the game's start makes them, then asked what the server asks of a
// map (traces against the world, submodels, static models and dynamic
// entities, leafs in a box, visibility rows, the entity text, water heights
// and the burn grid).  A map that cannot load ends with a drop error and
// leaves no clip map behind.
#include "fuzz/fuzz.h"
#include "animation/animation.h"
#include "collision/cm_local.h"
#include "effects/effects.h"
#include "physobjects/physobjects.h"
#include "tests/collision/cm_exercise.h"
#include "tools/writers/anim_file_writer.h"
#include "tests/support/collision_maps.h"
#include "tools/writers/bsp_writer.h"
#include "tests/support/server_process.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <array>
#include <cstring>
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
    const std::string preset = "PHYSIC\\mass\\40\\bounce\\0.3\\friction\\0.5";
    TestBsp_WriteFile(folder + "physic/default", Bytes(preset.begin(), preset.end()));
    // What the game's start has made before it makes the dynamic entities.
    Phys_Init();
    DynEnt_RegisterDvars();
    if (!Dvar_Lookup("dynEnt_explodeMaxEnts"))
        Dvar_DeclareInt("dynEnt_explodeMaxEnts", 20, 0, 256, 0x80,
                        "The maximum number of dynents that can be awakened by one explosion");
}

// What the server asks of the common world: water heights across the grid
// and the burn grid with its area index.
void ExerciseWorld()
{
    // Points spread over the grid's bounds (any 32-bit numbers: the sums are
    // taken in double).
    const int32_t *bounds = comMap.waterBounds;
    for (int i = 0; i < 16; i++)
    {
        const double x = bounds[0] + (static_cast<double>(bounds[2]) - bounds[0]) * (i % 4) / 3.0;
        const double y = bounds[1] + (static_cast<double>(bounds[3]) - bounds[1]) * (i / 4) / 3.0;
        const float point[3] = {static_cast<float>(x * 64.0), static_cast<float>(y * 64.0), 0.0f};
        Water_GetSurfaceHeight(point);
    }
    int32_t burnBounds[4];
    BurnGridItem *items = nullptr;
    int32_t itemCount = 0;
    Fire_ReadBurnGrid(burnBounds, &items, &itemCount);
    if (items)
        Fire_BuildAreaIndex(burnBounds, items, itemCount);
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
        Com_LoadWorld(path.c_str());
        DynEnt_InitEntities();
        TestCm_ExerciseClipMap(256, 64);
        ExerciseWorld();
    });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("a map raised an error of level %d, not a drop", level);
    if (level >= 0 && cm.inUse)
        Fuzz_Finding("a map that failed to load left its clip map in use");
    Com_ClearWorldInUse();
    std::memset(&comMap, 0, sizeof(comMap));
    Water_ClearMapGrid();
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
    // The common world: a water grid and burn cells over their blocks.
    TestBspMap world = TestBsp_BoxRoom();
    world.lights.push_back({2, {10, 0, 0}, {0, 0, 1}, 500, 0.9f, 0.8f, 1.0f, "spot_a"});
    world.lights.push_back({3, {200, 0, 0}, {0, 0, 0}, 100, 0.0f, 0.0f, 1.0f, "omni"});
    world.waterBounds = {-2, -1, 2, 1};
    world.waterHeights = {10, 20, 30, -5, 0, 40, 8, 12};
    world.burnBounds = {0, 0, 4, 4};
    world.burnCells = {{3, 1, 0}, {1, 2, 1}, {2, 1, 2}, {0, 0, 1}};
    for (uint8_t b = 0; b < 3; ++b)
    {
        std::array<uint8_t, 32> block{};
        block.fill(uint8_t(0x10 + b));
        world.burnBlocks.push_back(block);
    }
    add(TestBsp_BuildFile(world));
    // Dynamic entities of the door submodel, a hinge and a rope between
    // them, and a crate with a physics preset.
    TestBspMap dynamic = TestBsp_RampAndDoorRoom();
    dynamic.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                       "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"targetname\" \"door_a\"\n"
                       "\"health\" \"1000\"\n\"physPreset\" \"default\"\n}\n"
                       "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"TYPE\" \"DeStRuCt\"\n"
                       "\"origin\" \"0 200 0\"\n\"health\" \"100\"\n}\n"
                       "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"origin\" \"300 -100 0\"\n"
                       "\"spawnflags\" \"8\"\n\"health\" \"50\"\n}\n"
                       "{\n\"classname\" \"dyn_model\"\n\"model\" \"crate\"\n\"origin\" \"0 -100 16\"\n"
                       "\"physPreset\" \"default\"\n}\n"
                       "{\n\"classname\" \"dyn_hingeconstraint\"\n\"target\" \"door_a\"\n\"min_angle\" \"-30\"\n"
                       "\"max_angle\" \"45\"\n}\n"
                       "{\n\"classname\" \"rope\"\n\"target\" \"end1\"\n\"target2\" \"end2\"\n"
                       "\"length_scale\" \"0.5\"\n}\n"
                       "{\n\"classname\" \"info_null\"\n\"targetname\" \"end1\"\n\"origin\" \"0 0 100\"\n}\n"
                       "{\n\"classname\" \"info_null\"\n\"targetname\" \"end2\"\n\"origin\" \"0 0.05 100\"\n}\n";
    add(TestBsp_BuildFile(dynamic));
    return seeds;
}
}  // namespace

FUZZ_TARGET(collision_bsp, Run, Seeds);
