// What the effects sources and their tests share.
#pragma once

#include "effects/effects.h"

#include <cstdint>

// --- The water height grid and the simulation window ---------------------------------------

constexpr float WATER_GRID_CELL_SIZE = 25.0f;
constexpr int32_t WATER_GRID_BLOCK_CELLS = 16;
constexpr float WATER_NO_HEIGHT = -32768.0f;
constexpr int32_t WATER_SIM_SIZE = 256;
constexpr int32_t WATER_SIM_REACH = 127;

// The map's grid of water heights: one entry for each block of 16 x 16 cells
// from block (minX, minY) up to, not including, (maxX, maxY), row-major.
struct WaterMapGrid
{
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    uint32_t entryCount;
    const WaterGridEntry *entries;
};
extern WaterMapGrid waterMapGrid;

// One cell of the moving surface, in cell units.
struct WaterSimCell
{
    float dispX;
    float height;
    float dispY;
    float foam;
};
static_assert(sizeof(WaterSimCell) == 16);

// The simulation's window of 256 x 256 cells around a viewer.  It wraps: the
// centre cell sits at (ringX, ringY).  Each row has its newest state in one of
// the two buffers and the state one sweep older in the other.
struct WaterSimWindow
{
    bool inactive;
    int32_t centreX;
    int32_t centreY;
    int32_t ringX;
    int32_t ringY;
    uint32_t phase;
    float cellSize;
    float viewerDepth;  // the viewer's depth below the surface, kept by the window update
    WaterSimCell cells[2][WATER_SIM_SIZE][WATER_SIM_SIZE];
    int16_t baseHeight[WATER_SIM_SIZE][WATER_SIM_SIZE];
};
extern WaterSimWindow waterSim;

// The buffer that holds the row's newest state and the row's age fraction.
int32_t Water_RowNewestBuffer(int32_t row);
float Water_RowAge(int32_t row);
