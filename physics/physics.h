// The command record through which the physics job modules use worker queue
// 19 ("zide physics").  The queue copies the whole record and runs the job
// function of its descriptor with the address of the copy, exactly once per
// posted command.
#pragma once

#include "universal/base.h"

struct ZidePhysicsCommand;

// A job descriptor: its first word is the function to run.
struct ZidePhysicsJob
{
    void (*run)(ZidePhysicsCommand *command);
};

struct ZidePhysicsCommand
{
    uint8_t arguments[56];      // the job's own data
    const ZidePhysicsJob *job;  // byte 56
    uint8_t extra[8];
};
static_assert(sizeof(ZidePhysicsCommand) == 68);
static_assert(offsetof(ZidePhysicsCommand, job) == 56);

// --- Collision-geometry visitors -----------------------------------------------------

#include "collision/collision.h"

// Gathers pieces of the static world for the queries of a moving body.
class colgeom_visitor_t
{
public:
    virtual ~colgeom_visitor_t() = default;
    virtual void reset() {}
    virtual void end() {}
    virtual void visit_triangle_group(const void *group) = 0;
    virtual void visit_brush(const void *brush) = 0;
    // Collects what touches the box grown by extents, for the content mask.
    virtual void query_box(const float mins[3], const float maxs[3], int32_t contentMask, const float extents[3]) = 0;
};

// Visits the static world's brushes and triangle groups that touch the box.
void Phys_VisitStaticWorldInBox(colgeom_visitor_t *visitor, const float mins[3], const float maxs[3],
                                int32_t contentMask);

// A visitor with a fixed list of at most Capacity pieces that caches its last
// query: a box strictly inside the grown box of the previous query, with the
// same mask, keeps the list.
template <int Capacity>
class colgeom_visitor_inlined_t : public colgeom_visitor_t
{
public:
    void visit_brush(const void *brush) override
    {
        if (count < Capacity)
            hits[count++] = TraceListEntry{1, brush};
    }
    void visit_triangle_group(const void *group) override
    {
        if (count < Capacity)
            hits[count++] = TraceListEntry{0, group};
    }
    void query_box(const float mins[3], const float maxs[3], int32_t mask, const float extents[3]) override
    {
        bool inside = mask == contentMask;
        for (int axis = 0; inside && axis < 3; axis++)
            inside = mins[axis] > bounds[0][axis] && maxs[axis] < bounds[1][axis];
        if (inside)
            return;
        for (int axis = 0; axis < 3; axis++)
        {
            bounds[0][axis] = mins[axis] - extents[axis];
            bounds[1][axis] = maxs[axis] + extents[axis];
        }
        contentMask = mask;
        count = 0;
        Phys_VisitStaticWorldInBox(this, bounds[0], bounds[1], mask);
    }
    // Forgets the cached box and the list.
    void clear()
    {
        count = 0;
        contentMask = 0;
        for (int axis = 0; axis < 3; axis++)
        {
            bounds[0][axis] = 1e38f;
            bounds[1][axis] = -1e38f;
        }
    }

    int32_t count = 0;
    float bounds[2][3] = {{1e38f, 1e38f, 1e38f}, {-1e38f, -1e38f, -1e38f}};
    int32_t contentMask = 0;
    TraceListEntry hits[Capacity] = {};
};
