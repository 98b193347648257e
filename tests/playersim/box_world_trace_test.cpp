// The box world's trace skips boxes that lie clear of the sweep before the
// sweep test and walks a single grid cell without visit stamps.  Neither may
// change a result: every trace here is compared byte for byte with the walk
// as it was before (kept below as the reference: the same grid, every box
// of the covered cells swept in full), over random scenes and over sweeps
// that end just short of, on and just past box faces.
#include "tests/support/box_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr float REF_GRID_CELL = 256.0f;
constexpr int REF_GRID_MAX_CELLS = 256;

// The grid trace as it was: cells in x then y order, boxes of a cell in
// index order, each box once, every one tested in full.
struct RefGrid
{
    std::vector<std::vector<int>> cells;
    float origin[2] = {};
    int size[2] = {};

    void Build(const BoxWorld &world)
    {
        float lo[2] = {1e30f, 1e30f};
        float hi[2] = {-1e30f, -1e30f};
        for (const BoxWorldBox &box : world.boxes)
        {
            for (int axis = 0; axis < 2; axis++)
            {
                lo[axis] = std::fmin(lo[axis], box.mins[axis]);
                hi[axis] = std::fmax(hi[axis], box.maxs[axis]);
            }
        }
        for (int axis = 0; axis < 2; axis++)
        {
            origin[axis] = world.boxes.empty() ? 0.0f : lo[axis];
            const float span = world.boxes.empty() ? 0.0f : hi[axis] - lo[axis];
            size[axis] = static_cast<int>(std::fmin(span / REF_GRID_CELL + 1.0f, REF_GRID_MAX_CELLS));
        }
        cells.assign(static_cast<size_t>(size[0] * size[1]), {});
        auto cellOf = [&](float value, int axis) {
            const int cell = static_cast<int>((value - origin[axis]) / REF_GRID_CELL);
            return cell < 0 ? 0 : cell >= size[axis] ? size[axis] - 1 : cell;
        };
        for (size_t i = 0; i < world.boxes.size(); i++)
        {
            const BoxWorldBox &box = world.boxes[i];
            for (int x = cellOf(box.mins[0], 0); x <= cellOf(box.maxs[0], 0); x++)
                for (int y = cellOf(box.mins[1], 1); y <= cellOf(box.maxs[1], 1); y++)
                    cells[static_cast<size_t>(x * size[1] + y)].push_back(static_cast<int>(i));
        }
    }

    void Trace(const BoxWorld &world, TraceResult *result, const float start[3], const float mins[3],
               const float maxs[3], const float end[3], int passEntityNum, int contentMask) const
    {
        auto consider = [&](const BoxWorldBox &box) {
            if (!(box.contents & contentMask) || box.entityNum == passEntityNum)
                return;
            BoxWorld_SweepBox(result, start, mins, maxs, end, box);
        };
        if (world.hasFloor)
            consider(world.floor);
        if (world.boxes.empty())
            return;
        std::vector<bool> seen(world.boxes.size(), false);
        auto cellOf = [&](float value, int axis) {
            const int cell = static_cast<int>(std::floor((value - origin[axis]) / REF_GRID_CELL));
            return cell < 0 ? 0 : cell >= size[axis] ? size[axis] - 1 : cell;
        };
        int first[2];
        int last[2];
        for (int axis = 0; axis < 2; axis++)
        {
            first[axis] = cellOf(std::fmin(start[axis], end[axis]) + mins[axis] - 1.0f, axis);
            last[axis] = cellOf(std::fmax(start[axis], end[axis]) + maxs[axis] + 1.0f, axis);
        }
        for (int x = first[0]; x <= last[0]; x++)
            for (int y = first[1]; y <= last[1]; y++)
                for (int index : cells[static_cast<size_t>(x * size[1] + y)])
                {
                    if (seen[static_cast<size_t>(index)])
                        continue;
                    seen[static_cast<size_t>(index)] = true;
                    consider(world.boxes[static_cast<size_t>(index)]);
                }
    }
};

struct TraceCase
{
    float start[3];
    float end[3];
    float mins[3];
    float maxs[3];
    int passEntityNum;
    int contentMask;
};

struct Outcomes
{
    int hits = 0;
    int startSolids = 0;
};

// Runs one trace both ways and compares every byte of the results.
void ExpectSameTrace(const BoxWorld &world, const RefGrid &grid, const TraceCase &c, Outcomes &outcomes)
{
    TraceResult want;
    TraceResult got;
    std::memset(&want, 0, sizeof(want));
    std::memset(&got, 0, sizeof(got));
    want.fraction = 1.0f;
    got.fraction = 1.0f;
    grid.Trace(world, &want, c.start, c.mins, c.maxs, c.end, c.passEntityNum, c.contentMask);
    world.Trace(&got, c.start, c.mins, c.maxs, c.end, c.passEntityNum, c.contentMask);
    outcomes.hits += want.fraction < 1.0f;
    outcomes.startSolids += want.startSolid;
    ASSERT_EQ(std::memcmp(&want, &got, sizeof(want)), 0)
        << "start " << c.start[0] << " " << c.start[1] << " " << c.start[2] << " end " << c.end[0] << " " << c.end[1]
        << " " << c.end[2] << " fraction " << want.fraction << " / " << got.fraction;
}

// The movement benchmark's boxes, and next to some of them a neighbour
// sharing a face, a box on top, boxes of other contents and boxes that
// stand for another entity.
void BuildScene(BoxWorld &world)
{
    BoxWorld_Scatter(world, 4242, 300);
    for (size_t i = 0; i < 300; i += 10)
    {
        const BoxWorldBox box = world.boxes[i];
        const float w = box.maxs[0] - box.mins[0];
        const float nextMins[3] = {box.maxs[0], box.mins[1], 0.0f};
        const float nextMaxs[3] = {box.maxs[0] + w, box.maxs[1], box.maxs[2]};
        world.AddBox(nextMins, nextMaxs, 0, i % 20 == 0 ? 2 : 1, i % 30 == 0 ? static_cast<int>(i % 64) : 1022);
        const float topMins[3] = {box.mins[0], box.mins[1], box.maxs[2]};
        const float topMaxs[3] = {box.maxs[0], box.maxs[1], box.maxs[2] + 30.0f};
        world.AddBox(topMins, topMaxs, 0, i % 40 == 0 ? 3 : 1, i % 50 == 0 ? 7 : 1022);
    }
}

const float EXTENTS[][2][3] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{-6, -6, -6}, {6, 6, 6}},
    {{-15, -15, 0}, {15, 15, 30}},
    {{-15, -15, 0}, {15, 15, 70}},
};

// Offsets from a face that put an end point just inside, on, or just
// outside it, up to and past the skip margin.
const float FACE_OFFSETS[] = {-2.5f, -1.5f,  -1.01f,   -1.0f, -0.99f, -0.5f, -0.03125f, -0.001f, -1e-5f, 0.0f,
                              1e-5f, 0.001f, 0.03125f, 0.5f,  0.99f,  1.0f,  1.01f,     1.5f,    2.5f};

TEST(BoxWorldTraceTest, SkippingClearBoxesKeepsEveryResultByteForByte)
{
    std::mt19937 random(4242);
    BoxWorld world;
    BuildScene(world);
    RefGrid grid;
    grid.Build(world);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 1 << 30);
    Outcomes outcomes;
    const int masks[] = {1, 2, 3, 0x2818011};

    // Sweeps that begin or end near a face of a box, on one axis or several.
    for (int n = 0; n < 60000; n++)
    {
        const BoxWorldBox &box = world.boxes[static_cast<size_t>(pick(random)) % world.boxes.size()];
        const auto &extent = EXTENTS[pick(random) % 4];
        TraceCase c = {};
        std::memcpy(c.mins, extent[0], sizeof(c.mins));
        std::memcpy(c.maxs, extent[1], sizeof(c.maxs));
        c.passEntityNum = pick(random) % 8 == 0 ? 1022 : pick(random) % 64;
        c.contentMask = masks[pick(random) % 4];
        for (int axis = 0; axis < 3; axis++)
        {
            const float lo = box.mins[axis] - c.maxs[axis];
            const float hi = box.maxs[axis] - c.mins[axis];
            const float inside = lo + (hi - lo) * unit(random);
            const int kind = pick(random) % 4;
            const float face = pick(random) % 2 ? lo : hi;
            const float outward = face == lo ? -1.0f : 1.0f;
            const float offset = FACE_OFFSETS[pick(random) % std::size(FACE_OFFSETS)];
            // kind 0: the end near a face, 1: the start near a face, 2: the
            // same coordinate at both ends, 3: anywhere within 300 units.
            const float nearFace = face + outward * offset;
            const float across = inside + (unit(random) - 0.5f) * 600.0f;
            c.start[axis] = kind == 1 ? nearFace : kind == 2 ? nearFace : across;
            c.end[axis] = kind == 0 ? nearFace : kind == 2 ? nearFace : across;
        }
        if (pick(random) % 16 == 0)
            std::memcpy(c.end, c.start, sizeof(c.end));
        ExpectSameTrace(world, grid, c, outcomes);
        if (HasFatalFailure())
            return;
    }

    // Long sweeps across the scene, and sweeps from far outside it.
    std::uniform_real_distribution<float> wide(-6000.0f, 6000.0f);
    std::uniform_real_distribution<float> height(-20.0f, 260.0f);
    for (int n = 0; n < 20000; n++)
    {
        const auto &extent = EXTENTS[pick(random) % 4];
        TraceCase c = {};
        std::memcpy(c.mins, extent[0], sizeof(c.mins));
        std::memcpy(c.maxs, extent[1], sizeof(c.maxs));
        c.passEntityNum = 1022 + pick(random) % 2;
        c.contentMask = masks[pick(random) % 4];
        const float span = n % 2 ? 6000.0f : 3e5f;
        for (int axis = 0; axis < 3; axis++)
        {
            c.start[axis] = axis == 2 ? height(random) : wide(random);
            c.end[axis] = axis == 2 ? height(random) : c.start[axis] + (unit(random) - 0.5f) * span;
        }
        ExpectSameTrace(world, grid, c, outcomes);
        if (HasFatalFailure())
            return;
    }

    // Coordinates past the skip's limit, where every box of a cell is
    // tested in full, and NaN.  (Infinite ones are left out: the reference
    // converts an infinite cell number to an integer, which is undefined.)
    const float oddValues[] = {2e6f, -3e7f, 1e9f, -1e9f, NAN};
    for (float odd : oddValues)
    {
        for (int axis = 0; axis < 3; axis++)
        {
            TraceCase c = {{100, 100, 20}, {120, -50, 5}, {-15, -15, 0}, {15, 15, 30}, 1022, 1};
            c.end[axis] = odd;
            ExpectSameTrace(world, grid, c, outcomes);
            c.start[axis] = odd;
            c.end[axis] = 10.0f;
            ExpectSameTrace(world, grid, c, outcomes);
        }
    }

    // The cases must reach hits and starts inside boxes, or the comparison
    // would prove nothing.
    EXPECT_GT(outcomes.hits, 10000);
    EXPECT_GT(outcomes.startSolids, 1000);
}
}  // namespace
