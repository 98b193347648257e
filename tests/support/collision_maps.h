// Map files for the collision tests and the map fuzz target, built with the
// project's BSP writer, and the set-up that lets the clip map load them.
#pragma once

#include "tools/writers/bsp_writer.h"

#include <cstdint>
#include <string>

// Points fs_game at the mod folder (loose map files are read from a mod
// folder: the main folder takes them only from archives), starts the file
// system below the home folder on the file road (useFastFile 0), empties
// the hunk (made the first time) and leaves no BSP file or clip map held.
void TestCm_StartMapFolder(const std::string &home, const char *modFolder);

// The same in a new temporary home folder named after the tag (its path;
// "/tmp" when none can be made), the start's messages kept off stderr; and
// its end: no BSP file or clip map held, an empty hunk, fs_game cleared and
// the home folder removed.
std::string TestCm_StartTempMapFolder(const char *tag, const char *modFolder);
void TestCm_EndTempMapFolder(const std::string &home);

// The box room (brushes 0 to 5) with a ramp (6: the box 0..128, -64..64,
// 0..128 cut by the plane z = x, its normal (-1, 0, 1) / sqrt 2, material
// "metal") and a door (7, the only brush of submodel 1).
TestBspMap TestBsp_RampAndDoorRoom();

// That room with a terrain triangle at z = 50 of material 0 whose
// hypotenuse (edge 0) runs along x + y = -300, its edges' walkable bits as
// given.
TestBspMap TestBsp_RampRoom(uint8_t walkableEdges = 0);

// Every kind of record at once: the ramp room whose terrain triangle has
// material 1 and walkable bits 5, a partition border, a visibility lump and
// an entity string with a misc_model "crate".
TestBspMap TestBsp_FullMap();
