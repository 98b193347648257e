// A small world for player-movement tests and benchmarks: an optional floor
// plane and a list of axis-aligned boxes, each with contents, surface flags
// (ladder, slick, surface type in bits 20..24) and the entity number a hit on
// it reports (1022, the world, unless it stands for another player).  Traces
// sweep an axis-aligned box through it and stop a small distance before what
// they hit, as the engine's own traces do.
#pragma once

#include "collision/collision.h"

#include <vector>

struct BoxWorldBox
{
    float mins[3];
    float maxs[3];
    int contents = 1;
    int surfaceFlags = 0;
    int entityNum = 1022;
};

class BoxWorld
{
public:
    // The floor is the top face of an endless solid below floorZ.
    void SetFloor(float floorZ, int surfaceFlags = 0);
    void ClearFloor();
    // Returns the box's index.
    int AddBox(const float mins[3], const float maxs[3], int surfaceFlags = 0, int contents = 1, int entityNum = 1022);
    void Clear();

    void Trace(TraceResult *result, const float start[3], const float mins[3], const float maxs[3], const float end[3],
               int passEntityNum, int contentMask) const;

    std::vector<BoxWorldBox> boxes;
    bool hasFloor = false;
    BoxWorldBox floor;
    mutable int traceCount = 0;

private:
    // A grid of 256-unit columns over x and y, rebuilt when the box list
    // changed, so that a trace tests only the boxes near its path.
    void BuildGrid() const;
    mutable std::vector<std::vector<int>> grid_;
    mutable std::vector<int> stamps_;
    mutable int stamp_ = 0;
    mutable size_t gridBoxCount_ = static_cast<size_t>(-1);
    mutable float gridOrigin_[2] = {};
    mutable int gridSize_[2] = {};
};

// Sweeps the box (mins, maxs) from start to end against one box of a world,
// folding what it meets into result as a trace does (result starts as a
// trace that met nothing).  Trace calls it for every box it cannot skip;
// the trace's tests call it to test every box in full.
void BoxWorld_SweepBox(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                       const float end[3], const BoxWorldBox &box);

// Clears the world to a floor at 0 (surface type 5) and scatters count
// boxes from the seed over 3,600 units square: steps of 12 and ledges of 18
// (type 3), walls of 40 (type 3) and ladders of 200 (type 7), 16 to 160
// units wide.  The movement benchmark's world, which tests use too.
void BoxWorld_Scatter(BoxWorld &world, uint32_t seed, int count);

// The world that BoxWorld_TraceCallback traces; null traces hit nothing.
extern BoxWorld *boxWorld_active;
// A trace callback for the player-move callback table.
void BoxWorld_TraceCallback(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                            const float end[3], int passEntityNum, int contentMask, const TraceListEntry *list,
                            int listCount);
