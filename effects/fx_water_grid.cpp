// The map's water height grid and the surface queries over it and over the
// simulation's moving window: heights, the surface normal and push, and the
// ripples floating bodies make.
#include "effects/fx_local.h"

#include "universal/com_math.h"
#include "universal/com_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

WaterMapGrid waterMapGrid;
// The window stays inactive until the simulation primes it.
WaterSimWindow waterSim = [] {
    WaterSimWindow w{};
    w.inactive = true;
    w.waveSeed = 3;
    w.tuningFlagSwitch = 1;
    w.cellSize = WATER_GRID_CELL_SIZE;
    w.phase = 15;
    return w;
}();

namespace
{
constexpr float WATER_DEFAULT_RIPPLE_RADIUS = 3.0f;
constexpr float WATER_DEFAULT_RIPPLE_STRENGTH = 3.0f;

int32_t Wrap(int32_t index) { return ((index % WATER_SIM_SIZE) + WATER_SIM_SIZE) % WATER_SIM_SIZE; }

// The block of a world cell, counted from the grid's first block; false
// outside the grid.  64-bit sums keep hostile bounds from overflowing.
bool GridBlock(int64_t cellX, int64_t cellY, int64_t *blockX, int64_t *blockY)
{
    const WaterMapGrid &grid = waterMapGrid;
    if (!grid.entryCount)
        return false;
    const int64_t width = int64_t(grid.maxX) - grid.minX;
    const int64_t height = int64_t(grid.maxY) - grid.minY;
    *blockX = (cellX - int64_t(WATER_GRID_BLOCK_CELLS) * grid.minX) >> 4;
    *blockY = (cellY - int64_t(WATER_GRID_BLOCK_CELLS) * grid.minY) >> 4;
    return *blockX >= 0 && *blockY >= 0 && *blockX < width && *blockY < height;
}

// The entry of a block; null past the stored entries.
const WaterGridEntry *GridEntry(int64_t blockX, int64_t blockY)
{
    const int64_t index = blockX + blockY * (int64_t(waterMapGrid.maxX) - waterMapGrid.minX);
    if (index < 0 || index >= int64_t(waterMapGrid.entryCount))
        return nullptr;
    return &waterMapGrid.entries[index];
}

// The window offset of a point from the centre cell; false outside.
bool WindowCell(const float *point, int32_t *column, int32_t *row)
{
    const float cx = std::trunc(point[0] / waterSim.cellSize);
    const float cy = std::trunc(point[1] / waterSim.cellSize);
    const double ix = double(cx) - waterSim.centreX;
    const double iy = double(cy) - waterSim.centreY;
    // Not-a-number (a point that is not finite) is outside too.
    if (!(std::fabs(ix) <= WATER_SIM_REACH && std::fabs(iy) <= WATER_SIM_REACH))
        return false;
    *column = Wrap(int32_t(ix) + waterSim.ringX);
    *row = Wrap(int32_t(iy) + waterSim.ringY);
    return true;
}

bool WindowHolds(const float *point, int32_t *column, int32_t *row)
{
    return !waterSim.inactive && WindowCell(point, column, row);
}

// A cell's present state: between its row's older and newest buffers by the
// row's age.
WaterSimCell PresentCell(int32_t column, int32_t row)
{
    column = Wrap(column);
    row = Wrap(row);
    const int32_t newest = Water_RowNewestBuffer(row);
    const WaterSimCell &fresh = waterSim.cells[newest][(row)*WATER_SIM_SIZE + (column)];
    const WaterSimCell &old = waterSim.cells[1 - newest][(row)*WATER_SIM_SIZE + (column)];
    const float t = Water_RowAge(row);
    return {old.dispX + t * (fresh.dispX - old.dispX), old.height + t * (fresh.height - old.height),
            old.dispY + t * (fresh.dispY - old.dispY), old.foam + t * (fresh.foam - old.foam)};
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalised(const float in[3], float out[3])
{
    const float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    const float scale = length != 0.0f ? 1.0f / length : 1.0f;
    for (int axis = 0; axis < 3; axis++)
        out[axis] = in[axis] * scale;
}

void FlatSample(const float *point, WaterSurfaceSample *sample)
{
    *sample = {};
    sample->origin[0] = point[0];
    sample->origin[1] = point[1];
    sample->origin[2] = Water_GetSurfaceHeightRaw(point);
    sample->axisX[0] = 1.0f;
    sample->axisY[1] = 1.0f;
    sample->normal[2] = 1.0f;
}

// The window's surface around the point's cell: the two tangents, the normal
// and the push.
void WindowSurface(int32_t column, int32_t row, float a[3], float b[3], WaterSurfaceSample *sample)
{
    const WaterSimCell left = PresentCell(column - 1, row);
    const WaterSimCell right = PresentCell(column + 1, row);
    const WaterSimCell up = PresentCell(column, row - 1);
    const WaterSimCell down = PresentCell(column, row + 1);
    a[0] = 2.0f + right.dispX - left.dispX;
    a[1] = right.dispY - left.dispY;
    a[2] = right.height - left.height;
    b[0] = down.dispX - up.dispX;
    b[1] = 2.0f + down.dispY - up.dispY;
    b[2] = down.height - up.height;
    float normal[3];
    Cross(a, b, normal);
    Normalised(normal, sample->normal);
    // The height rate: a sixteenth of the difference between the row's
    // newest and older state.
    const int32_t newest = Water_RowNewestBuffer(row);
    const float rate = (waterSim.cells[newest][(row)*WATER_SIM_SIZE + (column)].height -
                        waterSim.cells[1 - newest][(row)*WATER_SIM_SIZE + (column)].height) /
                       16.0f;
    const float scale = waterSim.cellSize * 16.0f * rate;
    sample->push[0] = (left.height - right.height) * scale;
    sample->push[1] = (up.height - down.height) * scale;
    sample->push[2] = 0.0f;
}

// The window's sample at the point, its cell and the surface's edges a and
// b, true; outside the window the flat sample, false.
bool SampleAt(const float *point, WaterSurfaceSample *sample, int32_t *column, int32_t *row, float a[3], float b[3])
{
    if (!WindowHolds(point, column, row))
    {
        FlatSample(point, sample);
        return false;
    }
    WindowSurface(*column, *row, a, b, sample);
    return true;
}
}  // namespace

int32_t Water_RowNewestBuffer(int32_t row)
{
    const int32_t line = int32_t(waterSim.phase & 15) * 16;
    const int32_t newest = 1 - int32_t((waterSim.phase >> 4) & 1);
    return row <= line ? newest : 1 - newest;
}

float Water_RowAge(int32_t row)
{
    const int32_t line = int32_t(waterSim.phase & 15) * 16;
    return float(Wrap(line - row)) / float(WATER_SIM_SIZE);
}

void Water_ClearMapGrid() { waterMapGrid = {}; }

void Water_SetMapGrid(const int32_t bounds[4], const void *entries, uint32_t entryCount)
{
    Water_ClearMapGrid();
    WaterGridEntry *copy = nullptr;
    if (entryCount)
    {
        copy = static_cast<WaterGridEntry *>(Hunk_AllocAlign(int(entryCount * sizeof(WaterGridEntry)), 4));
        std::memcpy(copy, entries, entryCount * sizeof(WaterGridEntry));
    }
    waterMapGrid.minX = bounds[0];
    waterMapGrid.minY = bounds[1];
    waterMapGrid.maxX = bounds[2];
    waterMapGrid.maxY = bounds[3];
    waterMapGrid.entryCount = entryCount;
    waterMapGrid.entries = copy;
}

float Water_GetSurfaceHeightRaw(const float *point)
{
    // The nearest cell corner, halves rounded upward.  A point that is not
    // finite, or so far out that its cell is no 64-bit number, is in no block.
    constexpr double CELL_LIMIT = 4611686018427387904.0;  // 2^62
    const double fx = std::floor(double(point[0]) / WATER_GRID_CELL_SIZE + 0.5);
    const double fy = std::floor(double(point[1]) / WATER_GRID_CELL_SIZE + 0.5);
    if (!(std::fabs(fx) < CELL_LIMIT && std::fabs(fy) < CELL_LIMIT))
        return WATER_NO_HEIGHT;
    const int64_t cellX = int64_t(fx);
    const int64_t cellY = int64_t(fy);
    int64_t blockX = 0;
    int64_t blockY = 0;
    if (!GridBlock(cellX, cellY, &blockX, &blockY))
        return WATER_NO_HEIGHT;
    const WaterGridEntry *entry = GridEntry(blockX, blockY);
    return entry ? float(entry->height) : WATER_NO_HEIGHT;
}

float Water_GetSurfaceHeight(const float *point) { return Water_GetSurfaceHeightRaw(point); }

bool Water_GetFirstGridHeight(float *height)
{
    if (!waterMapGrid.entryCount)
        return false;
    *height = float(waterMapGrid.entries[0].height);
    for (uint32_t i = 0; i < waterMapGrid.entryCount; i += 100)
        if (waterMapGrid.entries[i].height != -32768)
        {
            *height = float(waterMapGrid.entries[i].height);
            break;
        }
    return true;
}

bool Water_GetGridCorners(int32_t cellX, int32_t cellY, const WaterGridEntry *corners[4])
{
    int64_t blockX = 0;
    int64_t blockY = 0;
    if (!GridBlock(cellX, cellY, &blockX, &blockY))
        return false;
    const WaterGridEntry *own = GridEntry(blockX, blockY);
    if (!own)
        return false;
    const int64_t width = int64_t(waterMapGrid.maxX) - waterMapGrid.minX;
    const int64_t height = int64_t(waterMapGrid.maxY) - waterMapGrid.minY;
    const bool right = blockX < width - 1;
    const bool below = blockY < height - 1;
    const WaterGridEntry *neighbour = nullptr;
    corners[0] = own;
    corners[1] = right && (neighbour = GridEntry(blockX + 1, blockY)) ? neighbour : own;
    corners[2] = below && (neighbour = GridEntry(blockX, blockY + 1)) ? neighbour : own;
    corners[3] = right && below && (neighbour = GridEntry(blockX + 1, blockY + 1)) ? neighbour : own;
    return true;
}

bool Water_WorldToSimCell(const float *point, int32_t *column, int32_t *row) { return WindowCell(point, column, row); }

float Water_GetBaseHeight(const float *point)
{
    int32_t column = 0;
    int32_t row = 0;
    if (WindowHolds(point, &column, &row))
        return float(waterSim.baseHeight[(row)*WATER_SIM_SIZE + (column)]);
    return Water_GetSurfaceHeightRaw(point);
}

bool Water_IsUnderwater(const float *point)
{
    // An active window answers from the viewer depth its update keeps.
    if (!waterSim.inactive)
        return waterSim.viewerDepth > 0.0f;
    return Water_GetSurfaceHeightRaw(point) >= point[2];
}

void Water_SampleSurface(const float *point, WaterSurfaceSample *sample)
{
    int32_t column = 0;
    int32_t row = 0;
    float a[3];
    float b[3];
    SampleAt(point, sample, &column, &row, a, b);
}

void Water_SampleSurfaceFrame(const float *point, WaterSurfaceSample *sample)
{
    int32_t column = 0;
    int32_t row = 0;
    float a[3];
    float b[3];
    if (!SampleAt(point, sample, &column, &row, a, b))
        return;
    sample->origin[0] = point[0];
    sample->origin[1] = point[1];
    sample->origin[2] = float(waterSim.baseHeight[(row)*WATER_SIM_SIZE + (column)]) +
                        PresentCell(column, row).height * waterSim.cellSize;
    Normalised(a, sample->axisX);
    Normalised(b, sample->axisY);
}

void Water_AddRipple(const float *point, float radius, float strength)
{
    int32_t column = 0;
    int32_t row = 0;
    if (!WindowHolds(point, &column, &row))
        return;
    const int32_t n = Math_TruncateToInt(radius / waterSim.cellSize);
    if (n < 1)
        return;
    const float s = strength / waterSim.cellSize;
    const int32_t c0 = column - n / 2;
    const int32_t r0 = row - n / 2;
    const float h = float(-(n / 2));
    // Only the rows and columns that fall on the grid are visited, so that a
    // huge radius costs no more than the grid.
    const int32_t firstI = std::max(0, 1 - r0), lastI = std::min(n, WATER_SIM_SIZE - 1 - r0);
    const int32_t firstJ = std::max(0, 1 - c0), lastJ = std::min(n, WATER_SIM_SIZE - 1 - c0);
    for (int32_t i = firstI; i < lastI; i++)
        for (int32_t j = firstJ; j < lastJ; j++)
        {
            const int32_t c = c0 + j;
            const int32_t r = r0 + i;
            // Clipped at the grid's edge, not wrapped.
            if (c < 1 || c > WATER_SIM_SIZE - 2 || r < 1 || r > WATER_SIM_SIZE - 2)
                continue;
            const float d = std::sqrt((h + float(j)) * (h + float(j)) + (h + float(i)) * (h + float(i)));
            float w = 1.0f - d / float(n);
            if (w < 0.0f)
                w = 0.0f;
            waterSim.cells[Water_RowNewestBuffer(r)][(r)*WATER_SIM_SIZE + (c)].height += s * w * w;
        }
}

void Water_AddImpactRipple(const float *point, int32_t radiusCells, float strengthCells)
{
    Water_AddRipple(point, float(radiusCells) * waterSim.cellSize, strengthCells * waterSim.cellSize);
}

void Water_AddSplashRipple(const float *point, int32_t radiusCells, float strengthCells)
{
    Water_AddImpactRipple(point, radiusCells, strengthCells);
}

void Water_AddDefaultRipple(const float *point)
{
    Water_AddRipple(point, WATER_DEFAULT_RIPPLE_RADIUS * waterSim.cellSize,
                    WATER_DEFAULT_RIPPLE_STRENGTH * waterSim.cellSize);
}
