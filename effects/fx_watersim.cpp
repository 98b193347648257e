// The water simulation: its buffers and r_watersim_ dvars, the window of
// tiles that follows a viewer and their refill from the map's water grid,
// the wave step of a band of rows, priming, wave seeding and the surface
// injections, and the small queues kept for a renderer.
#include "effects/effects.h"
#include "effects/fx_local.h"

#include "universal/com_math.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
// Steps a square height field of water, stored as a ring, that follows a viewer. Water_AllocGrids
// has to come before the first Water_RegisterDvars, which clears the buffers it finds, and
// Water_StepSimulation comes after both. That call moves the window, copies the dvars into params,
// then steps back and forth between two cell buffers, each holding one moment of the surface. When
// the window moves, tiles keep their place in the buffers, and only those left behind take new
// world cells and are refilled from the map's grid. The remaining calls disturb single cells or
// squares while the window is active.
constexpr int32_t N = WATER_SIM_SIZE;
constexpr float CELL = 25.0f;
// Lies so far out that the next Water_UpdateWindow finds no overlap: -559038737 / 16 is -34939921
// blocks, far past its limit of 16, so the whole window is placed afresh.
constexpr int32_t WINDOW_RESET_CENTRE = static_cast<int32_t>(0xDEADBEEFu);

// Another name for the record the surface queries use, so both work on the same state.
WaterSimWindow &water = waterSim;
std::mutex *waterMutex;

// The pointers are null until the first Water_RegisterDvars.
struct WaterDvars
{
    DvarRecord *enabled;
    DvarRecord *debug;
    DvarRecord *flatten;
    DvarRecord *waveSeedDelay;
    DvarRecord *curlAmount;
    DvarRecord *curlMax;
    DvarRecord *curlReduce;
    DvarRecord *minShoreHeight;
    DvarRecord *foamAppear;
    DvarRecord *foamDisappear;
    DvarRecord *windAmount;
    DvarRecord *windDir;
    DvarRecord *windMax;
    DvarRecord *particleGravity;
    DvarRecord *particleLimit;
    DvarRecord *particleLength;
    DvarRecord *particleWidth;
    DvarRecord *scroll;
} waterDvars;

// The tuning values as the last Water_CacheDvars found them.
struct WaterParams
{
    bool flatten;
    // The starting values here match the dvar defaults, so the tuning is the same before the first
    // Water_CacheDvars.
    float waveSeedDelay = 500.0f;
    float curlAmount = 0.5f;
    float curlMax = 0.4f;
    float curlReduce = 0.95f;
    float minShoreHeight = 0.04f;
    float foamAppear = 20.0f;
    float foamDisappear = 0.78f;
    float windAmount = 0.02f;
    float windMax = 0.4f;
    float particleGravity = 0.03f;
    float particleLimit = 2.5f;
    float particleLength = 0.03f;
    float particleWidth = 2.0f;
    float scroll[2];
    float windDirection[3] = {0.70710678f, 0.0f, 0.70710678f};
    float windCos = 0.70710678f;
    float windSin = 0.70710678f;
} params;

// The second remainder brings negatives into range: -1 becomes 255 for a size of 256, where a
// plain remainder would index before the buffer.
int32_t Wrap(int32_t v) { return ((v % N) + N) % N; }

// Wraps both ways, so the neighbour of an edge cell comes from the opposite edge.
int32_t CellIndex(int32_t row, int32_t column) { return Wrap(row) * N + Wrap(column); }

// Both are needed: inactive can be cleared without looking at the buffers, and allocated says they
// exist.
bool Active() { return !water.inactive && water.allocated; }

// Whether a point lies within the world's bounds on x and y (false for one
// that is not finite): no water is outside them.
bool InsideWorld(const float point[3])
{
    return std::fabs(point[0]) <= MATH_BOX_CLEAR_VALUE && std::fabs(point[1]) <= MATH_BOX_CLEAR_VALUE;
}

// The grid cell of a world point, false outside the window.
bool WorldToSimCell(const float point[3], int32_t *column, int32_t *row)
{
    if (!InsideWorld(point))
        return false;
    // 64 bits wide, so subtracting a reset centre cannot overflow. With cell size 25, centre 32
    // and ring 128, x = 1000 is cell 40, offset 8, column 136.
    const int64_t ix = static_cast<int64_t>(std::trunc(point[0] / water.cellSize)) - water.centreX;
    const int64_t iy = static_cast<int64_t>(std::trunc(point[1] / water.cellSize)) - water.centreY;
    if (ix < -127 || ix > 127 || iy < -127 || iy > 127)
        return false;
    *column = Wrap(static_cast<int32_t>(ix) + water.ringX);
    *row = Wrap(static_cast<int32_t>(iy) + water.ringY);
    return true;
}

// The buffer that holds a row's newest state.
int32_t NewestBuffer(int32_t row)
{
    // At phase 15 the line is 240: rows 0 to 240 use buffer 1 and rows 241 to 255 use buffer 0.
    // Water_RowNewestBuffer splits the rows the same way, and the two must stay in step because
    // both choose where disturbances are written.
    const int32_t line = (water.phase & 15) * 16;
    const int32_t newest = 1 - ((water.phase >> 4) & 1);
    return row <= line ? newest : 1 - newest;
}

void ReleasePending(WaterTile *tile)
{
    while (tile->pendingTail != tile->pendingHead)
        Water_ReleaseTileSlot(tile);
}

// Tile 37 is column 5 of band 2, so it covers the buffer from column 80, row 32. With the centre
// at 0 its world cell is -48, -96. This pairing holds only while ringX and ringY are 128, so
// callers set centre and ring first.
void ResetTile(int32_t k)
{
    WaterTile *tile = &water.tiles[k];
    const int32_t column = k % 16;
    tile->band = k / 16;
    tile->gridX = 16 * column;
    tile->gridY = 16 * tile->band;
    // Unsigned arithmetic wraps where a signed sum with an extreme centre could overflow.
    tile->cellX =
        static_cast<int32_t>(static_cast<uint32_t>(tile->gridX) + static_cast<uint32_t>(water.centreX) - 128u);
    tile->cellY =
        static_cast<int32_t>(static_cast<uint32_t>(tile->gridY) + static_cast<uint32_t>(water.centreY) - 128u);
    tile->cellZ = 0;
    tile->valid = false;
    ReleasePending(tile);
}

void ResetAllTiles()
{
    for (int32_t k = 0; k < WATER_TILE_COUNT; k++)
        ResetTile(k);
}

void *AllocBuffer(int32_t slot, int32_t size)
{
    // Recorded because Water_RegisterDvars clears each buffer by this size.
    water.bufferSizes[slot] = size;
    return Z_Malloc(size);
}

}  // namespace

WaterSimWindow *Water_GetSim() { return &water; }

void Water_AllocGrids()
{
    if (water.allocated)
        return;
    // 16 bytes a cell for four floats: displacement on two axes, height and foam. Each buffer has
    // 128 bytes beyond its cells.
    water.cells[0] = static_cast<WaterSimCell *>(AllocBuffer(0, N * N * 16 + 128));
    water.cells[1] = static_cast<WaterSimCell *>(AllocBuffer(1, N * N * 16 + 128));
    water.baseHeight = static_cast<int16_t *>(AllocBuffer(2, N * N * 2 + 128));
    water.floorLevel = static_cast<uint8_t *>(AllocBuffer(3, N * N + 128));
    water.waterMask = static_cast<uint8_t *>(AllocBuffer(4, N * N + 128));
    water.attributes = static_cast<uint8_t *>(AllocBuffer(5, N * N * 4 + 128));
    water.allocated = true;
}

void Water_FreeGrids()
{
    void *buffers[6] = {water.cells[0],   water.cells[1],  water.baseHeight,
                        water.floorLevel, water.waterMask, water.attributes};
    for (void *buffer : buffers)
    {
        if (buffer)
            Z_FreeBlock(buffer);
    }
    // Cleared pointers and the flag make Active fail and Water_FillTile give up, and let
    // Water_AllocGrids allocate again.
    water.cells[0] = water.cells[1] = nullptr;
    water.baseHeight = nullptr;
    water.floorLevel = water.waterMask = water.attributes = nullptr;
    water.allocated = false;
}

// Declaring and clearing happen once, but each call ends by resetting the state, so a repeated
// call also drops the current window.
void Water_RegisterDvars()
{
    if (!water.registered)
    {
        water.registered = true;
        // Read just once, so Water_SetTuningDvarFlags has an effect only before the first
        // registration.
        const uint16_t f = water.tuningFlagSwitch ? 0x4408 : 0x4400;
        WaterDvars &d = waterDvars;
        d.enabled = Dvar_DeclareBool("r_watersim_enabled", true, 0x5404, "Enables dynamic water simulation");
        d.debug = Dvar_DeclareBool("r_watersim_debug", false, f, "Enables bullet debug markers");
        d.flatten = Dvar_DeclareBool("r_watersim_flatten", false, f, "Flattens the water surface out");
        d.waveSeedDelay = Dvar_DeclareFloat("r_watersim_waveSeedDelay", 500.0f, 1.0f, 50000.0f, f,
                                            "Time between seeding a new wave (ms)");
        d.curlAmount = Dvar_DeclareFloat("r_watersim_curlAmount", 0.5f, 0.0f, 1.0f, f, "Amount of curl applied");
        d.curlMax = Dvar_DeclareFloat("r_watersim_curlMax", 0.4f, 0.0f, 8.0f, f, "Maximum curl limit");
        d.curlReduce = Dvar_DeclareFloat("r_watersim_curlReduce", 0.95f, 0.0f, 1.0f, f,
                                         "Amount curl gets reduced by when over limit");
        d.minShoreHeight = Dvar_DeclareFloat("r_watersim_minShoreHeight", 0.04f, -5.0f, 5.0f, f,
                                             "Allows water to lap over the shoreline edge");
        d.foamAppear = Dvar_DeclareFloat("r_watersim_foamAppear", 20.0f, 0.0f, 20.0f, f, "Rate foam appears at");
        d.foamDisappear =
            Dvar_DeclareFloat("r_watersim_foamDisappear", 0.78f, 0.0f, 1.0f, f, "Rate foam disappears at");
        d.windAmount = Dvar_DeclareFloat("r_watersim_windAmount", 0.02f, 0.0f, 0.2f, f, "Amount of wind applied");
        d.windDir = Dvar_DeclareFloat("r_watersim_windDir", 45.0f, 0.0f, 360.0f, f, "Wind direction (degrees)");
        d.windMax = Dvar_DeclareFloat("r_watersim_windMax", 0.4f, 0.0f, 4.0f, f, "Maximum wind limit");
        d.particleGravity = Dvar_DeclareFloat("r_watersim_particleGravity", 0.03f, 0.0f, 0.5f, f, "Particle gravity");
        d.particleLimit =
            Dvar_DeclareFloat("r_watersim_particleLimit", 2.5f, 0.0f, 10.0f, f, "Limit at which particles get spawned");
        d.particleLength =
            Dvar_DeclareFloat("r_watersim_particleLength", 0.03f, 0.0f, 0.5f, f, "Length of each particle");
        d.particleWidth = Dvar_DeclareFloat("r_watersim_particleWidth", 2.0f, 0.0f, 8.0f, f, "Width of each particle");
        d.scroll = Dvar_DeclareVec2("r_watersim_scroll", 0.0f, 0.0f, -10.0f, 10.0f, f, "XY coords to scroll water in");
        water.cellSize = CELL;
        water.seedStrength = 25.0f;
        water.seedRadius = 125.0f;
        // Gives a damping factor of 1 - 1/64 = 0.984375 for each wave step.
        water.dampingDivisor = 64.0f;
        for (int32_t slot = 0; slot < 6; slot++)
        {
            void *buffers[6] = {water.cells[0],   water.cells[1],  water.baseHeight,
                                water.floorLevel, water.waterMask, water.attributes};
            if (buffers[slot])
                std::memset(buffers[slot], 0, static_cast<size_t>(water.bufferSizes[slot]));
        }
        water.releaseHead = water.releaseTail = 0;
        // The renderer's particle stride: this server has no renderer.
        constexpr int32_t particleStride = 0;
        // Entries are slot numbers times the stride. With a stride of 0 each starts as 0, and only
        // the count tells how many are left.
        for (int32_t i = 0; i < WATER_PARTICLES; i++)
            water.particleFree[i] = i * particleStride;
        water.particleFreeCount = WATER_PARTICLES;
        // Static, so the stored pointer stays good after the call returns.
        static std::mutex mutex;
        waterMutex = &mutex;
    }
    Water_ResetState();
}

// The wave step reads these copies and not the dvars, so a changed setting takes effect at the
// next call here.
void Water_CacheDvars()
{
    const WaterDvars &d = waterDvars;
    params.flatten = d.flatten && d.flatten->current.enabled;
    params.waveSeedDelay = Dvar_GetFloat(d.waveSeedDelay);
    params.curlAmount = Dvar_GetFloat(d.curlAmount);
    params.curlMax = Dvar_GetFloat(d.curlMax);
    params.curlReduce = Dvar_GetFloat(d.curlReduce);
    params.minShoreHeight = Dvar_GetFloat(d.minShoreHeight);
    params.foamAppear = Dvar_GetFloat(d.foamAppear);
    params.foamDisappear = Dvar_GetFloat(d.foamDisappear);
    params.windAmount = Dvar_GetFloat(d.windAmount);
    params.windMax = Dvar_GetFloat(d.windMax);
    params.particleGravity = Dvar_GetFloat(d.particleGravity);
    params.particleLimit = Dvar_GetFloat(d.particleLimit);
    params.particleLength = Dvar_GetFloat(d.particleLength);
    params.particleWidth = Dvar_GetFloat(d.particleWidth);
    Dvar_GetVector(d.scroll, params.scroll, 2);
    // Degrees to radians: the default of 45 makes both windCos and windSin about 0.7071.
    const float radians = Dvar_GetFloat(d.windDir) * 0.017453292f;
    params.windCos = std::cos(radians);
    params.windSin = std::sin(radians);
    params.windDirection[0] = params.windCos;
    params.windDirection[1] = 0.0f;
    params.windDirection[2] = params.windSin;
}

void Water_ResetState()
{
    water.waveTimer = 0.0f;
    water.inactive = true;
    water.viewerDepth = 0.0f;
    // The same height that noWater carries in Water_FillTile.
    water.smoothedHeight = -32768.0f;
    water.stillness = 1.0f;
    water.lastViewerPos[0] = water.lastViewerPos[1] = water.lastViewerPos[2] = 0.0f;
    for (WaterTile &tile : water.tiles)
        ReleasePending(&tile);
    // Centre and ring must be set before the tiles are reset, since each tile works out its world
    // cell from the centre.
    water.centreX = WINDOW_RESET_CENTRE;
    water.centreY = WINDOW_RESET_CENTRE;
    water.ringX = water.ringY = 128;
    water.phase = 15;
    ResetAllTiles();
}

// The tiles come out marked invalid, and the caller has to fill them.
void Water_ResetWindow(int32_t centreX, int32_t centreY)
{
    water.centreX = centreX;
    water.centreY = centreY;
    water.ringX = water.ringY = 128;
    water.phase = 15;
    ResetAllTiles();
}

void Water_UpdateWindow(const float p[3])
{
    // A viewer outside the world leaves the window where it is.
    if (!InsideWorld(p))
        return;
    // A block is 16 cells of 25 units, or 400 units: x = 1000 falls in block 2, which puts the
    // centre at cell 32.
    const int32_t bx = static_cast<int32_t>(std::trunc(p[0] / (CELL * 16.0f)));
    const int32_t by = static_cast<int32_t>(std::trunc(p[1] / (CELL * 16.0f)));
    const int64_t dx = static_cast<int64_t>(water.centreX / 16) - bx;
    const int64_t dy = static_cast<int64_t>(water.centreY / 16) - by;
    // The window is 16 blocks wide, so a move this large leaves no tile to keep. This path returns
    // before the smoothed height, depth and stillness are touched.
    if (dx >= 16 || dx <= -16 || dy >= 16 || dy <= -16)
    {
        Water_ResetWindow(16 * bx, 16 * by);
        for (WaterTile &tile : water.tiles)
            Water_FillTile(&tile);
        return;
    }
    int32_t column = 0;
    int32_t row = 0;
    // Inside an active window the resting height comes from its own cells, otherwise straight from
    // the map's grid.
    const float h = Active() && WorldToSimCell(p, &column, &row)
                        ? static_cast<float>(water.baseHeight[CellIndex(row, column)])
                        : Water_GetSurfaceHeightRaw(p);
    // Moves an eighth of the way each call: 100 with a new height of 180 becomes 110. This keeps
    // the viewer depth, which Water_IsUnderwater tests, from jumping at a tile border.
    water.smoothedHeight = water.smoothedHeight * 7.0f / 8.0f + h / 8.0f;
    water.viewerDepth = water.smoothedHeight - p[2];
    const float moved[3] = {p[0] - water.lastViewerPos[0], p[1] - water.lastViewerPos[1],
                            p[2] - water.lastViewerPos[2]};
    // Movement in cells since the last call. A move of 25 units or more adds nothing, so a
    // stillness of 1 drops to 31/32; with no movement it climbs back toward 1.
    const float d = std::sqrt(moved[0] * moved[0] + moved[1] * moved[1] + moved[2] * moved[2]) / CELL;
    const float s = d > 0.0f ? 1.0f - std::fmin(d, 1.0f) : 1.0f;
    water.stillness = water.stillness * 31.0f / 32.0f + std::sqrt(s) / 32.0f;
    std::memcpy(water.lastViewerPos, p, sizeof(water.lastViewerPos));
    if (dx == 0 && dy == 0)
        return;
    // Centre and ring shift by the same amount, so a world cell that stays in the window keeps its
    // column and row and its waves need no copying. One block toward +x makes dx -1 and adds 16 to
    // both.
    water.centreX -= static_cast<int32_t>(16 * dx);
    water.centreY -= static_cast<int32_t>(16 * dy);
    water.ringX = Wrap(water.ringX - static_cast<int32_t>(16 * dx));
    water.ringY = Wrap(water.ringY - static_cast<int32_t>(16 * dy));
    for (WaterTile &tile : water.tiles)
    {
        int32_t cellX = tile.cellX;
        int32_t cellY = tile.cellY;
        // One wrap of 256 is enough because the shift is under 16 blocks. Moving the centre from 0
        // to 16 sends the tile at -128 to 128, while the tile at -112 stays.
        if (cellX < water.centreX - 128)
            cellX += 256;
        else if (cellX >= water.centreX + 128)
            cellX -= 256;
        if (cellY < water.centreY - 128)
            cellY += 256;
        else if (cellY >= water.centreY + 128)
            cellY -= 256;
        if (cellX == tile.cellX && cellY == tile.cellY)
            continue;
        tile.cellX = cellX;
        tile.cellY = cellY;
        // Pending handles are handed over before the tile takes on its new place.
        Water_ReleaseTileSlots(&tile);
        Water_FillTile(&tile);
    }
}

// Refills one tile by blending the four map entries around it. Without map data it still writes
// the noWater values, so nothing of the tile's former place remains, and returns false.
bool Water_FillTile(WaterTile *tile)
{
    static const WaterGridEntry noWater = {-32768, 0, 0, {255, 255, 255, 255}};
    const WaterGridEntry *corners[4] = {&noWater, &noWater, &noWater, &noWater};
    if (!water.allocated)
    {
        tile->valid = false;
        return false;
    }
    tile->valid = Water_GetGridCorners(tile->cellX, tile->cellY, corners);
    if (!tile->valid)
        corners[0] = corners[1] = corners[2] = corners[3] = &noWater;
    for (int32_t i = 0; i < WATER_TILE_CELLS; i++)
    {
        for (int32_t j = 0; j < WATER_TILE_CELLS; j++)
        {
            // Weights follow the corner order own, right, below, diagonal. Row 8, column 4 gives
            // 0.375, 0.125, 0.375 and 0.125. They are multiples of 1/256, so the float sums are
            // exact and four corners of 255 stay 255.
            const float u = static_cast<float>(j) / 16.0f;
            const float v = static_cast<float>(i) / 16.0f;
            const float w[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
            float height = 0.0f;
            float floorOffset = 0.0f;
            float mask = 0.0f;
            float attributes[4] = {};
            for (int32_t c = 0; c < 4; c++)
            {
                height += w[c] * static_cast<float>(corners[c]->height);
                floorOffset += w[c] * static_cast<float>(static_cast<int8_t>(corners[c]->floorOffset));
                mask += w[c] * static_cast<float>(corners[c]->mask);
                for (int32_t a = 0; a < 4; a++)
                    attributes[a] += w[c] * static_cast<float>(corners[c]->attributes[a]);
            }
            // Uses the tile's fixed place in the buffers; its world cell only chose the corners.
            const int32_t index = (tile->gridY + i) * N + tile->gridX + j;
            water.baseHeight[index] = static_cast<int16_t>(std::trunc(height));
            // Floor and not truncation, so water just below zero belongs to the cell beneath: -10
            // / 25 gives -1.
            if (i == 0 && j == 0)
                tile->cellZ = static_cast<int32_t>(std::floor(static_cast<float>(water.baseHeight[index]) / CELL));
            const float f =
                static_cast<float>(static_cast<int8_t>(static_cast<int32_t>(std::trunc(floorOffset)))) / CELL;
            // The floor offset goes from units to whole cells, with negatives held at 0: 60 / 25 =
            // 2.4 is stored as 2.
            water.floorLevel[index] = f >= 255.0f ? 255 : (f > 0.0f ? static_cast<uint8_t>(f) : 0);
            // The factor of 400 turns a value of 1 or more into 255, so a cell ends up as either 0
            // or 255. Water_StepBand relies on that difference.
            const float m = static_cast<float>(static_cast<int32_t>(std::trunc(mask)) % 256) * 16.0f * CELL;
            water.waterMask[index] = m >= 255.0f ? 255 : (m > 0.0f ? static_cast<uint8_t>(m) : 0);
            const float level = static_cast<float>(static_cast<int8_t>(water.floorLevel[index]));
            // A wave height below the floor level is put back to rest. Both buffers are cleared
            // because the wave step uses the pair, and one leftover height would start a new wave.
            if (level > water.cells[0][index].height || level > water.cells[1][index].height)
            {
                water.cells[0][index] = WaterSimCell{};
                water.cells[1][index] = WaterSimCell{};
            }
            for (int32_t a = 0; a < 4; a++)
                water.attributes[index * 4 + a] = static_cast<uint8_t>(std::trunc(attributes[a]));
        }
    }
    const float x = static_cast<float>(tile->cellX);
    const float y = static_cast<float>(tile->cellY);
    const float z = static_cast<float>(tile->cellZ);
    // The box is the tile's 16 cells with a margin of 8 on each side: a cellX of 0 spans -200 to
    // 600.
    tile->mins[0] = (x - 8.0f) * CELL;
    tile->mins[1] = (y - 8.0f) * CELL;
    tile->mins[2] = (z - 8.0f) * CELL;
    tile->maxs[0] = (x + 24.0f) * CELL;
    tile->maxs[1] = (y + 24.0f) * CELL;
    tile->maxs[2] = (z + 24.0f) * CELL;
    return tile->valid;
}

// Steps 16 rows in place over the older state. source holds the present surface, and destination
// holds the one before it until overwritten, so the two must differ. Each cell reads only its own
// old value from destination, so the order of cells does not matter.
void Water_StepBand(int32_t firstRow, int32_t source, int32_t destination)
{
    const WaterSimCell *S = water.cells[source];
    WaterSimCell *D = water.cells[destination];
    // With flatten set the factor is 0, so the wave term vanishes and no earlier motion carries
    // on.
    const float k = params.flatten ? 0.0f : 1.0f - 1.0f / water.dampingDivisor;
    const float windLength = std::sqrt(params.windCos * params.windCos + params.windSin * params.windSin + 0.01f);
    const float wind[3] = {-params.windCos / windLength, 0.1f / windLength, -params.windSin / windLength};
    for (int32_t r = firstRow; r < firstRow + 16; r++)
    {
        const int32_t row = Wrap(r);
        for (int32_t c = 0; c < N; c++)
        {
            const WaterSimCell C = S[CellIndex(row, c)];
            const WaterSimCell L = S[CellIndex(row, c - 1)];
            const WaterSimCell R = S[CellIndex(row, c + 1)];
            const WaterSimCell U = S[CellIndex(row - 1, c)];
            const WaterSimCell Dn = S[CellIndex(row + 1, c)];
            const WaterSimCell P = D[CellIndex(row, c)];
            // The members are read as an array of four floats, which ties this to their order:
            // dispX, height, dispY, foam. A[1] is therefore the height.
            const float *l = &L.dispX;
            const float *rr = &R.dispX;
            const float *u = &U.dispX;
            const float *dn = &Dn.dispX;
            const float *p = &P.dispX;
            float A[4];
            float sum[4];
            for (int32_t n = 0; n < 4; n++)
            {
                sum[n] = l[n] + rr[n] + u[n] + dn[n];
                // The discrete wave step: half the neighbours' sum less the previous value,
                // damped. Neighbours at 1 with a previous value of 1 give (2 - 1) * 0.984375.
                A[n] = (sum[n] * 0.5f - p[n]) * k;
            }
            float excess = 0.0f;
            for (int32_t n = 0; n < 3; n++)
            {
                // Measures how far the new value departs from the neighbours' average; a squared
                // total above curlMax scales the cell down.
                const float e = A[n] - sum[n] / 4.0f;
                excess += e * e;
            }
            if (excess > params.curlMax)
            {
                for (float &a : A)
                    a *= params.curlReduce;
            }
            const float gx = R.height - L.height;
            const float gy = Dn.height - U.height;
            const float normal[3] = {-0.5f * gx, 1.0f, -0.5f * gy};
            const float force = (normal[0] * wind[0] + normal[1] * wind[1] + normal[2] * wind[2]) * params.windAmount;
            // The cast to 8 signed bits gives the shortest way round the ring: row 10 with ringY
            // 250 is -240, which becomes 16.
            const float rowOffset = static_cast<float>(static_cast<int8_t>(row - water.ringY));
            const float columnOffset = static_cast<float>(static_cast<int8_t>(c - water.ringX));
            const bool lee = 0.1f / windLength * rowOffset + (-params.windCos / windLength) * columnOffset > 0.0f;
            // The height limit stops wind from building a wave without end, and lee confines it to
            // one side of the window's centre.
            if (std::fabs(A[1]) < params.windMax && lee)
                A[1] -= force;
            const int32_t index = CellIndex(row, c);
            // A mask of 255 reads as -1 here, so 0.04 - 1 is negative and the cell moves; a mask
            // of 0 gives 0.04 and holds it at rest. It precedes the curl so that a held cell gets
            // none.
            if (params.minShoreHeight + static_cast<float>(static_cast<int8_t>(water.waterMask[index])) >= 0.0f)
                A[0] = A[1] = A[2] = 0.0f;
            // At least 1, so low waves are not magnified by the divisions below.
            const float m = std::fmax(A[1], 1.0f);
            if (A[1] > 0.0f)
            {
                // Only water above rest curls. A rise from 0.2 to 0.6 gives 0.4 * 0.5 = 0.2, and a
                // left-to-right drop of 0.5 then adds 0.1 to dispX.
                const float e = (C.height - P.height) * params.curlAmount / m;
                A[0] += (L.height - R.height) * e;
                A[2] += (U.height - Dn.height) * e;
            }
            const float s2 = ((A[0] - C.dispX) * (A[0] - C.dispX) + (A[2] - C.dispY) * (A[2] - C.dispY)) / (m * m);
            // Foam grows with the sideways movement of this step, then fades, and is capped at 1:
            // foam 0.5 with s2 0.05 gives (0.5 + 1) * 0.22 = 0.33.
            const float foam = std::fmin(1.0f, (C.foam + params.foamAppear * s2) * (1.0f - params.foamDisappear));
            D[index] = WaterSimCell{A[0], A[1], A[2], foam};
        }
    }
}

// Brings the surface to a lively state in one long call of 1000 sweeps over all bands. The grids
// must be allocated, as the step reads them directly.
void Water_StepSimulation(const float viewer[3])
{
    Water_UpdateWindow(viewer);
    Water_CacheDvars();
    // Must come before the sweeps, because Water_AddRipple ignores an inactive window and the
    // seeded waves would be lost.
    water.inactive = false;
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Priming water: ");
    int32_t source = 0;
    int32_t destination = 1;
    for (int32_t sweep = 0; sweep < 1000; sweep++)
    {
        for (int32_t r0 = 0; r0 < N; r0 += 16)
        {
            Water_SeedWave();
            Water_StepBand(r0, source, destination);
        }
        // Swapped only after a whole sweep, so that each band reads its neighbours from the same
        // moment.
        const int32_t swap = source;
        source = destination;
        destination = swap;
        if (sweep % 10 == 0)
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, ".");
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, " finished\n");
}

void Water_SeedWave()
{
    // Each call counts as one sixtieth of a second, so at the default delay of 500 a wave comes
    // about every 30 calls. After a reset the timer is 0 and the first call seeds at once.
    water.waveTimer -= 16.666666f;
    if (water.waveTimer >= 0.0f)
        return;
    // Added and not assigned, so the overshoot counts toward the next wave.
    water.waveTimer += params.waveSeedDelay;
    uint32_t seed = water.waveSeed;
    int32_t dx = 0;
    int32_t dy = 0;
    // Draws offsets until one lies at least 128 cells from the centre, which puts it toward the
    // window's corners; the last draw is used if none does. From a seed of 3 the first draw is
    // -80, -100, and 6400 + 10000 = 16400 passes.
    for (int32_t draw = 0; draw <= 100; draw++)
    {
        const uint32_t x1 = 214013u * seed + 2531011u;
        const uint32_t x2 = 214013u * x1 + 2531011u;
        dx = static_cast<int32_t>((x1 >> 16) % 256) - 128;
        dy = static_cast<int32_t>((x2 >> 16) % 256) - 128;
        seed = x2;
        if (dx * dx + dy * dy > 16383)
            break;
    }
    // Saved so the sequence carries on; the same starting seed gives the same waves.
    water.waveSeed = seed;
    const float point[3] = {CELL * static_cast<float>(dx + water.centreX),
                            CELL * static_cast<float>(dy + water.centreY), 0.0f};
    // Negative strength makes a trough, one cell deep at the middle and fading out over five
    // cells.
    Water_AddRipple(point, water.seedRadius, -water.seedStrength);
}

namespace
{
// Pulls one component of the cells of a square around the point toward a
// target; the height only where the resting surface is near the point.
void PullSquare(const float point[3], float size, float target, float rate, bool foam)
{
    int32_t column = 0;
    int32_t row = 0;
    if (!Active() || !WorldToSimCell(point, &column, &row))
        return;
    // Size in whole cells; anything under 25 units changes nothing.
    const int32_t n = Math_TruncateToInt(size / CELL);
    if (n < 1)
        return;
    // Only the rows and columns inside 1 .. 254 are visited, so that a huge
    // size costs no more than the grid.
    const int32_t first = std::max(0, 1 - (row - n / 2)), last = std::min(n, 255 - (row - n / 2));
    // Clipped and not wrapped. For column 3 and n = 10 the square would start at -2, so j starts
    // at 3 and covers columns 1 to 7.
    const int32_t firstJ = std::max(0, 1 - (column - n / 2)), lastJ = std::min(n, 255 - (column - n / 2));
    for (int32_t i = first; i < last; i++)
    {
        const int32_t r = row - n / 2 + i;
        if (r < 1 || r > 254)
            continue;
        for (int32_t j = firstJ; j < lastJ; j++)
        {
            const int32_t c = column - n / 2 + j;
            if (c < 1 || c > 254)
                continue;
            const int32_t index = r * N + c;
            WaterSimCell &cell = water.cells[NewestBuffer(r)][index];
            if (foam)
            {
                // Closes a share of the gap: rate 0.25 takes 0 toward 2 as far as 0.5, and rate 1
                // sets the target outright.
                cell.foam += rate * (target - cell.foam);
                continue;
            }
            const float base = static_cast<float>(water.baseHeight[index]);
            // Water more than 10 units below the point or 200 above it belongs to another level
            // and is left alone.
            if (base > point[2] - 10.0f && base < point[2] + 200.0f)
                cell.height += rate * (target - cell.height);
        }
    }
}
}  // namespace

void Water_PullHeight(const float point[3], float size, float target, float rate)
{
    PullSquare(point, size, target, rate, false);
}

void Water_PullFoam(const float point[3], float size, float target, float rate)
{
    PullSquare(point, size, target, rate, true);
}

// Turns a velocity into cell units. For v = 30, 40, 0 the sideways push is 1.2 and 1.6, and the
// height gains 50 / 25 = 2 times scale, whatever the direction.
void Water_PushCell(const float point[3], const float v[3], float scale)
{
    int32_t column = 0;
    int32_t row = 0;
    if (!Active() || !WorldToSimCell(point, &column, &row))
        return;
    WaterSimCell &cell = water.cells[NewestBuffer(row)][row * N + column];
    cell.dispX += v[0] / CELL;
    cell.dispY += v[1] / CELL;
    cell.height += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / CELL * scale;
}

// The buffers stay allocated; surface queries fall back to the map's grid and disturbances are
// ignored.
void Water_Deactivate() { water.inactive = true; }

void Water_SetTuningDvarFlags(int32_t value) { water.tuningFlagSwitch = value; }

// The free list is a stack, so the slot freed last is handed out first; -1 means none are left.
int32_t Water_AllocParticle()
{
    if (water.particleFreeCount <= 0)
        return -1;
    return water.particleFree[--water.particleFreeCount];
}

// A full list ignores the slot. A slot must be given back once, since a repeat would list it
// twice.
void Water_FreeParticle(int32_t slot)
{
    if (water.particleFreeCount < WATER_PARTICLES)
        water.particleFree[water.particleFreeCount++] = slot;
}

int32_t Water_FreeParticleCount() { return water.particleFreeCount; }

void Water_AddDebugMarker(const float point[3])
{
    if (!waterDvars.debug || !waterDvars.debug->current.enabled)
        return;
    std::memcpy(water.debugMarkers[water.debugHead], point, sizeof(water.debugMarkers[0]));
    water.debugHead = (water.debugHead + 1) % WATER_DEBUG_MARKERS;
    // When the ring is full the tail moves on and the oldest marker is lost, so it holds one fewer
    // than its size.
    if (water.debugHead == water.debugTail)
        water.debugTail = (water.debugTail + 1) % WATER_DEBUG_MARKERS;
}

// Moves the tile's oldest pending handle to the shared ring; an empty queue does nothing.
void Water_ReleaseTileSlot(WaterTile *tile)
{
    if (tile->pendingTail == tile->pendingHead)
        return;
    WaterReleaseEntry &entry = water.releaseRing[water.releaseHead];
    entry.kind = 3;
    entry.handle = tile->pending[tile->pendingTail];
    tile->pendingTail = (tile->pendingTail + 1) % 4;
    water.releaseHead = (water.releaseHead + 1) % WATER_RELEASE_RING;
    // A full ring gives up its oldest entry to make room, so entries must be drained before the
    // head comes round.
    if (water.releaseHead == water.releaseTail)
        water.releaseTail = (water.releaseTail + 1) % WATER_RELEASE_RING;
}

// Ends because each pass moves the tail one step toward the head.
void Water_ReleaseTileSlots(WaterTile *tile)
{
    while (tile->pendingTail != tile->pendingHead)
        Water_ReleaseTileSlot(tile);
}
