// Writes small BSP map files, for the tests and the sample installation: a
// raw lump directory writer, and a map builder that turns a handful of
// brushes, triangles, submodels and an entity text into the lumps the
// clip-map loader reads.
//
// File layout written: "ZBSP", the version, then either the lump directory
// (versions 19 and later: a count and {id, length} entries, the lump data
// following in directory order, each padded with zeros to a multiple of 4)
// or the fixed directory (versions 6 to 18: {length, offset} for every lump
// id below the version's lump count).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

template <class T>
void Bsp_Append(Bytes &out, const T &value)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

struct BspLumpData
{
    uint32_t id;
    Bytes data;
};

// Lump counts of the fixed directory by version (6 to 18).
int TestBsp_FixedLumpCount(int version);

// A file of the given lumps, in the given order.  Versions from 19 write the
// lump directory, older ones the fixed directory (lumps whose id is not below
// the version's lump count are left out).
Bytes TestBsp_Write(int version, const std::vector<BspLumpData> &lumps);

struct TestBspMaterial
{
    std::string name;
    int32_t surfaceFlags;
    int32_t contents;
};

struct TestBspPlane
{
    float normal[3];
    float dist;
};

struct TestBspBrush
{
    float mins[3];
    float maxs[3];
    int material;                       // index into the materials
    std::vector<TestBspPlane> slanted;  // extra faces: the brush is the box cut by each plane's back side
    int model = 0;                      // 0 the world, else a submodel number
    bool cutHull = false;               // a cut brush lists its hull's corners too (the physics hull)
};

struct TestBspTriangle
{
    std::array<float, 3> corners[3];  // T0, T1, T2: front side is (T0 - T2) x (T0 - T1)
    uint8_t walkableEdges = 0;        // bit k: edge k is walkable
};

struct TestBspBorder
{
    float linePlane[3];
    float heightBase, heightSlope, start, length;
};

// One terrain piece: one partition under one tree node.
struct TestBspTerrain
{
    int material;
    std::vector<TestBspTriangle> triangles;
    std::vector<TestBspBorder> borders;
};

// A primary light as the 132-byte element of versions from 17.
struct TestBspLight
{
    uint8_t type;
    float origin[3];
    float dir[3];
    float radius;
    float cosOuter, cosInner, cosWiden;
    std::string name;
};

struct TestBspBurnCell
{
    int32_t x, y;
    uint32_t block;  // index into the burn data blocks
};

struct TestBspMap
{
    std::vector<TestBspMaterial> materials;
    std::vector<TestBspBrush> brushes;
    std::vector<TestBspTerrain> terrain;  // world terrain, in every leaf
    int submodelCount = 0;                // submodels beyond the world model
    std::string entities;
    // The world is split once, at x = splitX: leaf 0 in front (x above),
    // leaf 1 behind; brushes go to each leaf they reach.
    float splitX = 0.0f;
    int clusters[2] = {0, 1};
    bool withVisibility = false;  // one row per cluster, every cluster visible
    // The common world (lumps 43, 52, 53, 55, 56, 57); nothing is written
    // for an empty list.
    std::vector<TestBspLight> lights;
    std::vector<int32_t> waterBounds;   // four ints, the header's start
    std::vector<int16_t> waterHeights;  // one cell each
    std::vector<int32_t> burnBounds;    // four ints
    std::vector<TestBspBurnCell> burnCells;
    std::vector<std::array<uint8_t, 32>> burnBlocks;
};

// The lumps of a map; the raw lumps can then be altered by a test.
std::vector<BspLumpData> TestBsp_BuildLumps(const TestBspMap &map, int version = 31);
Bytes TestBsp_BuildFile(const TestBspMap &map, int version = 31);

// A closed box room: floor, ceiling and four walls of solid brushes around
// the space (-256, -256, 0) to (256, 256, 256), each 16 units thick.
TestBspMap TestBsp_BoxRoom();
constexpr int TEST_CONTENTS_SOLID = 1;

// A ramp: the box cut by a face that rises along +x at the angle (degrees,
// 0 to below 90) from the line through `foot` along y; the solid lies below
// the face.  At x the face's height is foot z + (x - foot x) tan(angle).  It
// lists its hull's corners, so that physics bodies stand on it.
TestBspBrush TestBsp_SlopeBrush(const float mins[3], const float maxs[3], int material, float degrees,
                                const float foot[3]);
constexpr int TEST_SURFACE_FLAGS_STONE = 0x00500000;

// Writes bytes to path (folders created); false on failure.
bool TestBsp_WriteFile(const std::string &path, const Bytes &bytes);

// The map's file bytes in a string (for archive members and loose files).
std::string TestBsp_FileText(const TestBspMap &map);
// The box room as file bytes in a string.
std::string TestBsp_BoxRoomFileText();
