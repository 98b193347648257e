#include "tests/support/box_world.h"

#include "playersim/playersim.h"

#include <cmath>
#include <cstddef>

#include <emmintrin.h>

#include <random>

BoxWorld *boxWorld_active = nullptr;

namespace
{
// Traces stop this far before a surface, so that a box resting on or against
// a surface never starts inside it.
constexpr float CLIP_EPSILON = 0.03125f;
// How deep a start point must lie inside a box to count as inside it.
constexpr float INSIDE_TOLERANCE = 0.001f;

struct Sweep
{
    float start[3];
    float end[3];
    float delta[3];

    // The sweep's length (1 for none), needed only where a box is hit.
    float Length() const
    {
        const float length = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
        return length == 0.0f ? 1.0f : length;
    }
};

bool PointInside(const float point[3], const float lo[3], const float hi[3])
{
    for (int axis = 0; axis < 3; axis++)
    {
        if (point[axis] <= lo[axis] + INSIDE_TOLERANCE || point[axis] >= hi[axis] - INSIDE_TOLERANCE)
            return false;
    }
    return true;
}

void TraceAgainstBox(TraceResult *result, const Sweep &sweep, const float mins[3], const float maxs[3],
                     const BoxWorldBox &box)
{
    float lo[3];
    float hi[3];
    for (int axis = 0; axis < 3; axis++)
    {
        lo[axis] = box.mins[axis] - maxs[axis];
        hi[axis] = box.maxs[axis] - mins[axis];
    }
    if (PointInside(sweep.start, lo, hi))
    {
        result->startSolid = 1;
        result->contents |= box.contents;
        result->hitType = 1;
        result->hitId = static_cast<uint16_t>(box.entityNum);
        // The normal points out of the nearest face, for a push out.
        float best = 1e30f;
        for (int axis = 0; axis < 3; axis++)
        {
            const float below = sweep.start[axis] - lo[axis];
            const float above = hi[axis] - sweep.start[axis];
            if (below < best)
            {
                best = below;
                result->normal[0] = result->normal[1] = result->normal[2] = 0.0f;
                result->normal[axis] = -1.0f;
            }
            if (above < best)
            {
                best = above;
                result->normal[0] = result->normal[1] = result->normal[2] = 0.0f;
                result->normal[axis] = 1.0f;
            }
        }
        if (PointInside(sweep.end, lo, hi))
        {
            result->allSolid = 1;
            result->fraction = 0.0f;
        }
        return;
    }

    float enter = -1.0f;
    float exit = 1.0f;
    int enterAxis = -1;
    float enterSign = 0.0f;
    for (int axis = 0; axis < 3; axis++)
    {
        const float s = sweep.start[axis];
        const float d = sweep.delta[axis];
        if (d == 0.0f)
        {
            if (s <= lo[axis] || s >= hi[axis])
                return;
            continue;
        }
        float t1 = (lo[axis] - s) / d;
        float t2 = (hi[axis] - s) / d;
        float sign = -1.0f;
        if (t1 > t2)
        {
            const float t = t1;
            t1 = t2;
            t2 = t;
            sign = 1.0f;
        }
        if (t1 > enter)
        {
            enter = t1;
            enterAxis = axis;
            enterSign = sign;
        }
        if (t2 < exit)
            exit = t2;
    }
    if (enterAxis < 0 || enter >= exit || enter < -1e-4f || enter > 1.0f)
        return;
    float fraction = enter - CLIP_EPSILON / sweep.Length();
    if (fraction < 0.0f)
        fraction = 0.0f;
    if (fraction >= result->fraction)
        return;
    result->fraction = fraction;
    result->normal[0] = result->normal[1] = result->normal[2] = 0.0f;
    result->normal[enterAxis] = enterSign;
    result->surfaceFlags = box.surfaceFlags;
    result->contents = box.contents;
    result->hitType = 1;
    result->hitId = static_cast<uint16_t>(box.entityNum);
    result->walkable = result->normal[2] >= 0.7f;
}
}  // namespace

void BoxWorld::SetFloor(float floorZ, int surfaceFlags)
{
    hasFloor = true;
    floor = BoxWorldBox{{-1e6f, -1e6f, -1e5f}, {1e6f, 1e6f, floorZ}, 1, surfaceFlags, 1022};
}

void BoxWorld::ClearFloor() { hasFloor = false; }

int BoxWorld::AddBox(const float mins[3], const float maxs[3], int surfaceFlags, int contents, int entityNum)
{
    BoxWorldBox box;
    for (int axis = 0; axis < 3; axis++)
    {
        box.mins[axis] = mins[axis];
        box.maxs[axis] = maxs[axis];
    }
    box.contents = contents;
    box.surfaceFlags = surfaceFlags;
    box.entityNum = entityNum;
    boxes.push_back(box);
    return static_cast<int>(boxes.size()) - 1;
}

void BoxWorld::Clear()
{
    boxes.clear();
    gridBoxCount_ = static_cast<size_t>(-1);
    hasFloor = false;
    traceCount = 0;
}

namespace
{
constexpr float GRID_CELL = 256.0f;
constexpr int GRID_MAX_CELLS = 256;
}  // namespace

void BoxWorld::BuildGrid() const
{
    gridBoxCount_ = boxes.size();
    stamps_.assign(boxes.size(), 0);
    float lo[2] = {1e30f, 1e30f};
    float hi[2] = {-1e30f, -1e30f};
    for (const BoxWorldBox &box : boxes)
    {
        for (int axis = 0; axis < 2; axis++)
        {
            lo[axis] = std::fmin(lo[axis], box.mins[axis]);
            hi[axis] = std::fmax(hi[axis], box.maxs[axis]);
        }
    }
    for (int axis = 0; axis < 2; axis++)
    {
        gridOrigin_[axis] = boxes.empty() ? 0.0f : lo[axis];
        const float span = boxes.empty() ? 0.0f : hi[axis] - lo[axis];
        gridSize_[axis] = static_cast<int>(std::fmin(span / GRID_CELL + 1.0f, GRID_MAX_CELLS));
    }
    grid_.assign(static_cast<size_t>(gridSize_[0] * gridSize_[1]), {});
    auto cellOf = [&](float value, int axis) {
        const int cell = static_cast<int>((value - gridOrigin_[axis]) / GRID_CELL);
        return cell < 0 ? 0 : cell >= gridSize_[axis] ? gridSize_[axis] - 1 : cell;
    };
    for (size_t i = 0; i < boxes.size(); i++)
    {
        const BoxWorldBox &box = boxes[i];
        for (int x = cellOf(box.mins[0], 0); x <= cellOf(box.maxs[0], 0); x++)
            for (int y = cellOf(box.mins[1], 1); y <= cellOf(box.maxs[1], 1); y++)
                grid_[static_cast<size_t>(x * gridSize_[1] + y)].push_back(static_cast<int>(i));
    }
}

namespace
{
// A box lying more than this beyond the swept range of a trace on one axis
// cannot change its result: its slab on that axis is entered after the end
// of the sweep (t > 1) or left before its start (t < -1e-4), whatever the
// rounding of the slab arithmetic.  The margin holds while every coordinate
// of the trace is below REJECT_LIMIT in size, where a subtraction rounds by
// at most 1/8 of a unit; the part that grows with the sweep keeps far boxes
// of long sweeps away from the -1e-4 tolerance.  Traces beyond the limit
// test every box of their cells in full.
constexpr float REJECT_MARGIN = 1.0f;
constexpr float REJECT_MARGIN_PER_UNIT = 0.001f;
constexpr float REJECT_LIMIT = 1048576.0f;

// The grid cell of a coordinate, held within the grid; NaN gives the first.
int GridCell(float offset, int size)
{
    const float cell = offset * (1.0f / GRID_CELL);
    if (!(cell >= 0.0f))
        return 0;
    if (cell >= static_cast<float>(size))
        return size - 1;
    return static_cast<int>(cell);
}
}  // namespace

void BoxWorld::Trace(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                     const float end[3], int passEntityNum, int contentMask) const
{
    traceCount++;
    Sweep sweep;
    for (int axis = 0; axis < 3; axis++)
    {
        sweep.start[axis] = start[axis];
        sweep.end[axis] = end[axis];
        sweep.delta[axis] = end[axis] - start[axis];
    }
    // The sweep's range and reach on each axis in lanes 0 to 2, built in
    // registers: lane 3 is 0 and ignored.
    const __m128 from = _mm_setr_ps(start[0], start[1], start[2], 0.0f);
    const __m128 to = _mm_setr_ps(end[0], end[1], end[2], 0.0f);
    const __m128 traceMins = _mm_setr_ps(mins[0], mins[1], mins[2], 0.0f);
    const __m128 traceMaxs = _mm_setr_ps(maxs[0], maxs[1], maxs[2], 0.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 limit = _mm_set1_ps(REJECT_LIMIT);
    const __m128 inLimit = _mm_and_ps(
        _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, from), limit), _mm_cmplt_ps(_mm_andnot_ps(sign, to), limit)),
        _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, traceMins), limit),
                   _mm_cmplt_ps(_mm_andnot_ps(sign, traceMaxs), limit)));
    const bool canReject = (_mm_movemask_ps(inLimit) & 7) == 7;
    // fmin and fmax: where the end is NaN, the start.
    const __m128 endIsNaN = _mm_cmpunord_ps(to, to);
    const __m128 low = _mm_or_ps(_mm_and_ps(endIsNaN, from), _mm_andnot_ps(endIsNaN, _mm_min_ps(from, to)));
    const __m128 high = _mm_or_ps(_mm_and_ps(endIsNaN, from), _mm_andnot_ps(endIsNaN, _mm_max_ps(from, to)));
    const __m128 margin = _mm_add_ps(_mm_set1_ps(REJECT_MARGIN), _mm_mul_ps(_mm_set1_ps(REJECT_MARGIN_PER_UNIT),
                                                                            _mm_andnot_ps(sign, _mm_sub_ps(to, from))));
    const __m128 below4 = _mm_sub_ps(low, margin);
    const __m128 above4 = _mm_add_ps(high, margin);
    auto consider = [&](const BoxWorldBox &box) {
        if (!(box.contents & contentMask) || box.entityNum == passEntityNum)
            return;
        if (canReject)
        {
            // Four lanes at once, the fourth ignored: the subtractions are
            // the slab test's own, so the skip sees the values it would.
            static_assert(offsetof(BoxWorldBox, maxs) == offsetof(BoxWorldBox, mins) + 12 &&
                              offsetof(BoxWorldBox, contents) == offsetof(BoxWorldBox, maxs) + 12,
                          "a box's mins, maxs and contents follow one another");
            const __m128 lo = _mm_sub_ps(_mm_loadu_ps(box.mins), traceMaxs);
            const __m128 hi = _mm_sub_ps(_mm_loadu_ps(box.maxs), traceMins);
            const __m128 above = _mm_and_ps(_mm_cmpgt_ps(lo, above4), _mm_cmpgt_ps(hi, above4));
            const __m128 below = _mm_and_ps(_mm_cmplt_ps(lo, below4), _mm_cmplt_ps(hi, below4));
            if (_mm_movemask_ps(_mm_or_ps(above, below)) & 7)
                return;
        }
        TraceAgainstBox(result, sweep, mins, maxs, box);
    };
    if (hasFloor)
        consider(floor);
    if (gridBoxCount_ != boxes.size())
        BuildGrid();
    if (boxes.empty())
        return;
    float lowest[4];
    float highest[4];
    _mm_storeu_ps(lowest, low);
    _mm_storeu_ps(highest, high);
    int first[2];
    int last[2];
    for (int axis = 0; axis < 2; axis++)
    {
        first[axis] = GridCell(lowest[axis] + mins[axis] - 1.0f - gridOrigin_[axis], gridSize_[axis]);
        last[axis] = GridCell(highest[axis] + maxs[axis] + 1.0f - gridOrigin_[axis], gridSize_[axis]);
    }
    if (first[0] == last[0] && first[1] == last[1])
    {
        // One cell lists each box once.
        for (int index : grid_[static_cast<size_t>(first[0] * gridSize_[1] + first[1])])
            consider(boxes[static_cast<size_t>(index)]);
        return;
    }
    stamp_++;
    for (int x = first[0]; x <= last[0]; x++)
    {
        for (int y = first[1]; y <= last[1]; y++)
        {
            for (int index : grid_[static_cast<size_t>(x * gridSize_[1] + y)])
            {
                if (stamps_[static_cast<size_t>(index)] == stamp_)
                    continue;
                stamps_[static_cast<size_t>(index)] = stamp_;
                consider(boxes[static_cast<size_t>(index)]);
            }
        }
    }
}

void BoxWorld_SweepBox(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                       const float end[3], const BoxWorldBox &box)
{
    Sweep sweep;
    for (int axis = 0; axis < 3; axis++)
    {
        sweep.start[axis] = start[axis];
        sweep.end[axis] = end[axis];
        sweep.delta[axis] = end[axis] - start[axis];
    }
    TraceAgainstBox(result, sweep, mins, maxs, box);
}

void BoxWorld_Scatter(BoxWorld &world, uint32_t seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-1800.0f, 1800.0f);
    std::uniform_real_distribution<float> size(16.0f, 160.0f);
    std::uniform_int_distribution<int> kind(0, 3);
    world.Clear();
    world.SetFloor(0.0f, 5 << 20);
    for (int i = 0; i < count; i++)
    {
        const float x = place(random);
        const float y = place(random);
        const float w = size(random);
        const float d = size(random);
        // Steps, low ledges, walls and ladders.
        const int k = kind(random);
        const float height = k == 0 ? 12.0f : k == 1 ? 18.0f : k == 2 ? 40.0f : 200.0f;
        const float mins[3] = {x, y, 0.0f};
        const float maxs[3] = {x + w, y + d, height};
        world.AddBox(mins, maxs, k == 3 ? SURF_LADDER | (7 << 20) : 3 << 20);
    }
}

void BoxWorld_TraceCallback(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                            const float end[3], int passEntityNum, int contentMask, const TraceListEntry *, int)
{
    if (boxWorld_active)
        boxWorld_active->Trace(result, start, mins, maxs, end, passEntityNum, contentMask);
}
