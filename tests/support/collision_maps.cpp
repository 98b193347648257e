/*
 * Puts the engine's global state (hunk, clip map, fs_game) into a fresh condition over a home
 * folder, and builds sample maps for tests. A temporary folder's start must be paired with its
 * end, which resets that state and deletes the folder. The map builders stack, each extending the
 * one before, so a change to the first reaches them all.
 */
#include "tests/support/collision_maps.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "tests/support/fs_test_base.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

void TestCm_StartMapFolder(const std::string &home, const char *modFolder)
{
    // Set before the file system starts, so that the start already sees the mod folder.
    Dvar_AssignStringByName("fs_game", modFolder);
    TestFs_StartWithHome(home);
    Test_UseFastFile(false);
    if (!com_hunk.base)
        Hunk_CreateMain();
    Hunk_ClearAll();
    Com_UnloadBsp();
    CM_ResetClipMap();
    if (!DObj_NoDuplicatePartsString())
        DObj_InitNoDuplicatePartsString();
}

std::string TestCm_StartTempMapFolder(const char *tag, const char *modFolder)
{
    std::string folder = std::string("/tmp/") + tag + "XXXXXX";
    // mkdtemp fills in the X's within folder itself; if it fails, home is the shared /tmp.
    const std::string home = mkdtemp(folder.data()) ? folder : "/tmp";
    ::testing::internal::CaptureStderr();
    TestCm_StartMapFolder(home, modFolder);
    ::testing::internal::GetCapturedStderr();
    return home;
}

void TestCm_EndTempMapFolder(const std::string &home)
{
    Com_UnloadBsp();
    CM_ResetClipMap();
    Hunk_ClearAll();
    Dvar_AssignStringByName("fs_game", "");
    std::error_code ec;
    // The fallback home is the shared /tmp, which must not be deleted.
    if (home != "/tmp")
        std::filesystem::remove_all(home, ec);
}

TestBspMap TestBsp_RampAndDoorRoom()
{
    constexpr float s = 0.70710678f;
    TestBspMap map = TestBsp_BoxRoom();
    map.materials.push_back({"metal", 0x00300000, TEST_CONTENTS_SOLID});
    // The plane's unit normal (-s, 0, s) at distance 0 gives z = x, a 45 degree slope reaching 128
    // at x = 128.
    map.brushes.push_back({{0, -64, 0}, {128, 64, 128}, 1, {{{-s, 0, s}, 0.0f}}, 0});
    map.brushes.push_back({{-200, -8, 0}, {-136, 8, 128}, 1, {}, 1});
    map.submodelCount = 1;
    return map;
}

TestBspMap TestBsp_RampRoom(uint8_t walkableEdges)
{
    TestBspMap map = TestBsp_RampAndDoorRoom();
    TestBspTerrain terrain;
    terrain.material = 0;
    terrain.triangles.push_back({{{{-200, -200, 50}}, {{-200, -100, 50}}, {{-100, -200, 50}}}, walkableEdges});
    map.terrain.push_back(terrain);
    return map;
}

TestBspMap TestBsp_FullMap()
{
    // 5 sets bits 0 and 2 of walkableEdges and leaves bit 1 clear.
    TestBspMap map = TestBsp_RampRoom(5);
    map.terrain[0].material = 1;
    map.terrain[0].borders.push_back({{1, 0, -200}, 40, 0, -200, 100});
    map.withVisibility = true;
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"misc_model\"\n\"model\" \"crate\"\n}\n";
    return map;
}
