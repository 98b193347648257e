// Buoyancy: bodies on the map's water grid or in water volumes take upward
// impulses at points sampled over their box, water drag and the push of the
// surface; a hysteresis counter tells the game whether a body floats.
// Vehicles float on their buoyancy box and drive and turn on water.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "effects/effects.h"
#include "game/game.h"
#include "universal/com_math.h"

#include <cmath>

namespace
{
// The cells set the spacing of sample points. The reaches set how far above the surface a body's
// bottom may be and still count as in the water, 5 units for bodies and 20 for vehicles.
constexpr float WATER_CELL = 400.0f;
constexpr float WATER_FINE_CELL = 20.0f;
constexpr float WATER_REACH = 5.0f;
constexpr float VEHICLE_WATER_REACH = 20.0f;
constexpr float FLOAT_FADE_MS = 10000.0f;
constexpr int32_t FLOAT_AWAKE_MS = 5000;
constexpr float FLOAT_DAMPING = -10.0f;
constexpr float SURFACE_PUSH = 20.0f;
constexpr float VOLUME_PUSH = 10.0f;
constexpr float SLOPE_SCALE = 1000.0f;
constexpr float SLOPE_LIMIT = 100.0f;
constexpr float RIPPLE_SPEED = 100.0f;
constexpr float KINEMATIC_RIPPLE_SPEED = 300.0f;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Length(const float v[3]) { return std::sqrt(Dot(v, v)); }

// An inverse mass of 0 gives mass 0 instead of a division by zero, so the impulses scaled by this
// mass vanish for such a body.
float MassOf(const phys_body *body) { return body->inverse_mass != 0.0f ? 1.0f / body->inverse_mass : 0.0f; }

// The body's world inertia times its angular velocity.
void WorldAngularMomentum(const phys_body *body, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    for (int k = 0; k < 3; k++)
    {
        // A zero inverse inertia has no finite inertia to divide by, so that axis adds nothing to
        // the sum.
        if (body->inverse_inertia[k] == 0.0f)
            continue;
        // The angular velocity is projected on one body axis, scaled by that axis's inertia, and
        // then added back along the axis in world space.
        const float local = Dot(body->angular_velocity, body->axes[k]) / body->inverse_inertia[k];
        for (int axis = 0; axis < 3; axis++)
            out[axis] += local * body->axes[k][axis];
    }
}

// The buoyancy, drag and surface code adds up here within a step, so the order of those calls does
// not change the sum.
void AddLinear(phys_body *body, const float impulse[3])
{
    for (int axis = 0; axis < 3; axis++)
        body->force[axis] += impulse[axis];
}

void AddAngular(phys_body *body, const float impulse[3])
{
    for (int axis = 0; axis < 3; axis++)
        body->torque[axis] += impulse[axis];
}

void SetGravity(phys_body *body, float z)
{
    body->gravity[0] = 0.0f;
    body->gravity[1] = 0.0f;
    body->gravity[2] = z;
}

// The shape whose bounds stand for the body: a list's first child.
const gjk_base_t *BoundsShape(const gjk_base_t *shape)
{
    if (shape && shape->shape_type() == GJK_SHAPE_GEOM_LIST)
    {
        // A list without children falls through and stands for itself. Null comes back as null, so
        // callers must test the result.
        const gjk_base_t *child = static_cast<const gjk_geom_list_t *>(shape)->firstChild;
        if (child)
            return child;
    }
    return shape;
}

// Reads the world bounds, so PhysBody_UpdateGeometryTransform must have run for the body's present
// placement. Otherwise the water is tested where the body used to be.
void BottomPoint(const gjk_base_t *shape, float out[3])
{
    out[0] = (shape->worldMins[0] + shape->worldMaxs[0]) * 0.5f;
    out[1] = (shape->worldMins[1] + shape->worldMaxs[1]) * 0.5f;
    out[2] = shape->worldMins[2];
}

bool InWaterContents(const float point[3]) { return (CM_ContentsAtPoint(point, 0) & CONTENTS_WATER) != 0; }

int32_t PhysicsTime() { return Phys_GetTime(); }

int32_t RandomDelay()
{
    const int32_t frequency = Dvar_GetInt(physGlob.dvars.buoyancyRippleFrequency);
    return G_RandomIntInRange(frequency, frequency + Dvar_GetInt(physGlob.dvars.buoyancyRippleVariance));
}

// The water heights at the four corners of the world bounds, and the
// height of a point's quadrant.
struct CornerHeights
{
    float centre[2];
    float heights[2][2];  // [x max][y max]

    // Four height queries serve all the sample points of a body, however fine its grid is. The
    // heights are looked up by x and y of the bounds' corners, with z given as 0.
    explicit CornerHeights(const gjk_base_t *shape)
    {
        for (int axis = 0; axis < 2; axis++)
            centre[axis] = (shape->worldMins[axis] + shape->worldMaxs[axis]) * 0.5f;
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++)
            {
                const float point[3] = {i ? shape->worldMaxs[0] : shape->worldMins[0],
                                        j ? shape->worldMaxs[1] : shape->worldMins[1], 0.0f};
                heights[i][j] = Water_GetSurfaceHeight(point);
            }
    }
    // A point exactly on the centre line takes the height of the max side.
    float At(const float point[3]) const { return heights[point[0] < centre[0] ? 0 : 1][point[1] < centre[1] ? 0 : 1]; }
};

// The share of each point before the fade, faded by the float time; false
// once the float time has run out.
bool FadeShare(const PhysBody *record, float *share)
{
    // The share stays whole up to and including the end time, then falls in a straight line over
    // 10000 ms. At 2500 ms past the end a share of 8 becomes 6, and from 10000 ms on it is 0 and
    // the result is false.
    const int32_t end = record->floatStartTime + Dvar_GetInt(physGlob.dvars.maxFloatTime);
    const int32_t now = PhysicsTime();
    if (now <= end)
        return true;
    const float past = float(now - end);
    *share = past > FLOAT_FADE_MS ? 0.0f : *share * (1.0f - past / FLOAT_FADE_MS);
    return past < FLOAT_FADE_MS;
}

// The fraction of a sample impulse a point above the water takes.
float PartialFactor(float height, float z, float reach)
{
    // At the surface the factor is 1, at one reach above it 0.5, and higher points keep 0.5. With
    // a reach of 5, a point 2.5 above the water gets r = 0.5 and so 0.75. A tilted body therefore
    // still has lift on its dry side, but less than on its wet side.
    const float r = (height + reach - z) / reach;
    return r < 0.0f ? 0.5f : 0.5f + 0.5f * r;
}

// The sampling grid over a box: counts per axis, and the points carried
// through the transform along the body's axes.
struct SampleGrid
{
    int32_t counts[3];
    float size[3];
    float origin[3];
    const phys_body *body;

    SampleGrid(const phys_body *engineBody, const phys_frame *transform, const float mins[3], const float maxs[3],
               float cell, bool corners)
        : body(engineBody)
    {
        for (int axis = 0; axis < 3; axis++)
        {
            size[axis] = maxs[axis] - mins[axis];
            counts[axis] = Phys_BuoyancySampleCount(size[axis], cell);
        }
        // Fast computation keeps just the eight corners. The test for two or more leaves a grid
        // with an empty axis empty, so that Total still returns 0 for it.
        if (corners && counts[0] >= 2 && counts[1] >= 2 && counts[2] >= 2)
            counts[0] = counts[1] = counts[2] = 2;
        for (int axis = 0; axis < 3; axis++)
            origin[axis] = transform->position[axis] + mins[0] * transform->axes[0][axis] +
                           mins[1] * transform->axes[1][axis] + mins[2] * transform->axes[2][axis];
    }
    int32_t Total() const { return counts[0] * counts[1] * counts[2]; }
    void Point(int32_t i, int32_t j, int32_t k, float out[3]) const
    {
        const int32_t index[3] = {i, j, k};
        for (int axis = 0; axis < 3; axis++)
            out[axis] = origin[axis];
        for (int a = 0; a < 3; a++)
        {
            const int32_t divisions = counts[a] - 1;
            // The index runs from 0 to count - 1, so the first and last points lie on the box's
            // faces. With 3 points along a side of 50, the fractions 0, 0.5 and 1 give steps of
            // 25.
            const float fraction = divisions > 0 ? float(index[a]) / float(divisions) : 0.0f;
            for (int axis = 0; axis < 3; axis++)
                out[axis] += fraction * size[a] * body->axes[a][axis];
        }
    }
    template <class F>
    void ForEach(F visit) const
    {
        for (int32_t i = 0; i < counts[0]; i++)
            for (int32_t j = 0; j < counts[1]; j++)
                for (int32_t k = 0; k < counts[2]; k++)
                {
                    float point[3];
                    Point(i, j, k, point);
                    visit(point);
                }
    }
};

void ApplySampleImpulse(phys_body *body, const float point[3], float impulse, float factor)
{
    const float lift[3] = {0.0f, 0.0f, impulse * factor};
    // The impulse acts at the sample point and not at the centre, so uneven factors over the grid
    // also turn the body.
    phys_body_apply_impulse(body, lift, point, 1.0f);
}

void ApplyWaterDrag(phys_body *body, float dt, float mass)
{
    const float linear = dt * mass * Dvar_GetFloat(physGlob.dvars.waterDragLinear);
    // The vertical velocity is weighted twice as much as the horizontal. The sign of the drag
    // comes from the dvar alone, since nothing is negated here; the same holds for the angular
    // part below.
    const float drag[3] = {linear * body->velocity[0], linear * body->velocity[1], linear * 2.0f * body->velocity[2]};
    AddLinear(body, drag);
    float momentum[3];
    WorldAngularMomentum(body, momentum);
    const float angular = dt * Dvar_GetFloat(physGlob.dvars.waterDragAngular);
    const float spin[3] = {angular * momentum[0], angular * momentum[1], angular * momentum[2]};
    AddAngular(body, spin);
}

// The simulated surface's push and its slope, which carries the body down
// the surface while the push runs against it.
void ApplySurface(phys_body *body, float dt, float mass, float pushScale, bool limitSlope)
{
    WaterSurfaceSample sample;
    Water_SampleSurface(body->position, &sample);
    const float push[3] = {pushScale * dt * mass * sample.push[0], pushScale * dt * mass * sample.push[1],
                           pushScale * dt * mass * sample.push[2]};
    AddLinear(body, push);
    float horizontal[3] = {sample.normal[0], sample.normal[1], 0.0f};
    const float length = Length(horizontal);
    // A level surface has no downhill direction, and dividing by its zero length must be avoided.
    if (length == 0.0f)
        return;
    horizontal[0] /= length;
    horizontal[1] /= length;
    const auto opposite = [](float a, float b) { return (a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f); };
    // Both x and y must have strictly opposite signs. A zero in either component counts as not
    // opposed, and the slope is then left out.
    if (!opposite(sample.push[0], horizontal[0]) || !opposite(sample.push[1], horizontal[1]))
        return;
    float slope[3];
    // The steeper the surface, the smaller the normal's z and the larger the slope term. A z of
    // 0.95 gives a length of 50; a z of 0.8 gives 200, which the limit below halves to 100 when
    // limitSlope is set.
    for (int axis = 0; axis < 3; axis++)
        slope[axis] = (1.0f - sample.normal[2]) * SLOPE_SCALE * horizontal[axis];
    const float slopeLength = Length(slope);
    if (limitSlope && slopeLength > SLOPE_LIMIT)
        for (float &v : slope)
            v *= SLOPE_LIMIT / slopeLength;
    for (float &v : slope)
        v *= dt * mass;
    AddLinear(body, slope);
}

// Keeps a floating body awake until five seconds after its float time.
void KeepAwakeWhileFloating(phys_body *body, const PhysBody *record)
{
    // With a start at 1000 and a float time of 30000, the body is kept awake until 36000. That is
    // halfway through the fade of FadeShare, after which the flag is cleared and the body may
    // sleep.
    const int32_t until = record->floatStartTime + Dvar_GetInt(physGlob.dvars.maxFloatTime) + FLOAT_AWAKE_MS;
    if (PhysicsTime() < until)
        body->flags |= PHYS_BODY_NO_SLEEP;
    else
        body->flags &= ~PHYS_BODY_NO_SLEEP;
}

// The counter saturates at both ends, so a long float cannot overflow it and a dry body stays at
// 0.
int32_t Raise(int32_t counter) { return counter + 1 < PHYS_FLOAT_COUNTER_MAX ? counter + 1 : PHYS_FLOAT_COUNTER_MAX; }
int32_t Lower(int32_t counter) { return counter > 0 ? counter - 1 : 0; }

// The start of floating: the float time, moved back by up to the
// variance, and the first ripple (later for a double sphere).
void StartFloating(PhysBody *record, bool doubleSphere)
{
    // A start time of -1 means that floating has not begun. A later call leaves the running time
    // alone; without this test the float time would restart at each step and not run out.
    if (record->floatStartTime != -1)
        return;
    const int32_t now = PhysicsTime();
    // The random shift spreads the end times of bodies that enter the water together.
    record->floatStartTime = now + G_RandomIntInRange(-Dvar_GetInt(physGlob.dvars.floatTimeVariance), 0);
    int32_t delay = RandomDelay();
    if (doubleSphere)
        delay *= G_RandomIntInRange(5, 10);
    record->nextRippleTime = now + delay;
}

// The body's buoyancy shared among the sample points of its box, each
// point's share scaled by its factor in the water; then the water's drag
// and push and the floating hold.  False once the float time has run out.
template <class Factor>
bool ApplyGridBuoyancy(phys_body *body, float dt, float mass, PhysBody *record, const gjk_base_t *shape, float cell,
                       float push, bool slope, Factor factor)
{
    const SampleGrid grid(body, &record->geometryTransform, shape->localMins, shape->localMaxs, cell,
                          Dvar_GetBool(physGlob.dvars.buoyancyFastComputation));
    const int32_t points = grid.Total();
    // The record's buoyancy is an acceleration for the whole body. Dividing it by the number of
    // points keeps the total lift independent of how fine the grid is.
    float share = points ? float(record->buoyancy) / float(points) : 0.0f;
    // The fade is worked out before the empty-grid return because the caller needs the live result
    // even when there is nothing to lift.
    const bool live = FadeShare(record, &share);
    if (!points)
        return live;
    const float impulse = share * dt * mass;
    grid.ForEach([&](const float point[3]) { ApplySampleImpulse(body, point, impulse, factor(point)); });
    ApplyWaterDrag(body, dt, mass);
    ApplySurface(body, dt, mass, push, slope);
    KeepAwakeWhileFloating(body, record);
    return live;
}

// The record of an engine body with its geometry's world placement
// refreshed, and the bottom point of the geometry's bounds; null without a
// record or a shape.
PhysBody *PlacedRecord(phys_body *body, float bottom[3])
{
    PhysBody *record = Phys_BodyOfEngineBody(body);
    if (!record)
        return nullptr;
    // The refresh must come before the bounds are read, as it also updates the geometry's world
    // bounds.
    PhysBody_UpdateGeometryTransform(record);
    const gjk_base_t *shape = BoundsShape(record->geometry);
    if (!shape)
        return nullptr;
    BottomPoint(shape, bottom);
    return record;
}

}  // namespace

// Returns 0 or at least 2, not 1, so a sampled side has a point at both ends. For a cell of 20, a
// size of 50 gives 1.5, cut to 1, and returns 3. A size of 10 gives -0.5, which is cut to 0 and
// returns 2. A size of 0 gives -1 and returns 0.
int32_t Phys_BuoyancySampleCount(float size, float cell)
{
    int32_t n = int32_t((size - cell) * (1.0f / cell));
    if (n >= 0)
        n++;
    return n < 0 ? 0 : n + 1;
}

bool Phys_ApplyBuoyancy(phys_body *body, float dt, gjk_base_t *geometry, PhysBody *record)
{
    const float mass = MassOf(body);
    // With the counter above 0, sampling is replaced by zero gravity and strong damping. A dt of
    // 0.05 makes the factor -0.5, an impulse against half the present velocity. The true result
    // lets Phys_UpdateBodyBuoyancy go on raising the counter.
    if (record->floatCounter > 0)
    {
        // A floating body is held where it floats.
        SetGravity(body, 0.0f);
        const float damping = FLOAT_DAMPING * dt * mass;
        const float linear[3] = {damping * body->velocity[0], damping * body->velocity[1], damping * body->velocity[2]};
        AddLinear(body, linear);
        float momentum[3];
        WorldAngularMomentum(body, momentum);
        const float spin[3] = {FLOAT_DAMPING * dt * momentum[0], FLOAT_DAMPING * dt * momentum[1],
                               FLOAT_DAMPING * dt * momentum[2]};
        AddAngular(body, spin);
        return true;
    }
    // The hold above sets gravity to zero, so it has to be put back here before a body can fall or
    // be lifted by samples.
    SetGravity(body, Dvar_GetFloat(physGlob.dvars.gravity));
    const gjk_base_t *shape = BoundsShape(geometry);
    if (!shape)
        return false;
    float bottom[3];
    BottomPoint(shape, bottom);
    const float height = Water_GetSurfaceHeight(bottom);
    // A bottom at 103 over a surface at 100 still floats, since 100 is above 98. A bottom at 106
    // does not, and just the water volumes are tried.
    if (!(height > bottom[2] - WATER_REACH))
    {
        if (InWaterContents(bottom))
            Phys_ApplyVolumeBuoyancy(body, dt, geometry, record);
        return false;
    }
    StartFloating(record, shape->shape_type() == GJK_SHAPE_DOUBLE_SPHERE);
    const CornerHeights corners(shape);
    // At a cell of 400 a side under 800 units gets two points, so most grids are already the
    // corners. Bit 0 of the impact flags asks for the fine grid.
    const float cell = (record->impactFlags & 1) ? WATER_FINE_CELL : WATER_CELL;
    return ApplyGridBuoyancy(body, dt, mass, record, shape, cell, SURFACE_PUSH, true, [&](const float point[3]) {
        const float h = corners.At(point);
        return h > point[2] ? 1.0f : PartialFactor(h, point[2], WATER_REACH);
    });
}

bool Phys_ApplyVolumeBuoyancy(phys_body *body, float dt, gjk_base_t *geometry, PhysBody *record)
{
    const gjk_base_t *shape = BoundsShape(geometry);
    if (!shape)
        return false;
    StartFloating(record, false);
    const CornerHeights corners(shape);
    // The volume variant uses the fine cell, half the surface push and no slope limit. Points
    // inside water contents take the full share, whatever the surface height is.
    return ApplyGridBuoyancy(
        body, dt, MassOf(body), record, shape, WATER_FINE_CELL, VOLUME_PUSH, false, [&](const float point[3]) {
            return InWaterContents(point) ? 1.0f : PartialFactor(corners.At(point), point[2], WATER_REACH);
        });
}

void Phys_UpdateBodyBuoyancy(phys_body *body, float dt, PhysBody *record)
{
    PhysBody_UpdateGeometryTransform(record);
    // The old value tells a body that has just entered the water from one already floating, which
    // the ripple code below depends on.
    const int32_t old = record->floatCounter;
    if (Phys_ApplyBuoyancy(body, dt, record->geometry, record))
        record->floatCounter = Raise(record->floatCounter);
    else
        record->floatCounter = Lower(record->floatCounter);
    if (record->floatCounter == 0)
        return;
    const gjk_base_t *shape = BoundsShape(record->geometry);
    if (old > 0)
    {
        const int32_t now = PhysicsTime();
        if (record->nextRippleTime < now)
        {
            int32_t delay = RandomDelay();
            if (shape && shape->shape_type() == GJK_SHAPE_DOUBLE_SPHERE)
                delay *= 10;
            record->nextRippleTime = now + delay;
        }
        return;
    }
    // Reached on the step in which the counter leaves 0, so a fast entry makes one impact ripple
    // and slow ones make none.
    if (Length(body->velocity) <= RIPPLE_SPEED || !shape)
        return;
    const int32_t size =
        int32_t((shape->localMaxs[0] - shape->localMins[0]) + (shape->localMaxs[1] - shape->localMins[1]) +
                (shape->localMaxs[2] - shape->localMins[2]));
    // The size is the sum of the box's three sides. A box of 40 by 20 by 10 gives 70 and radius 2;
    // exactly 90 is still 2, and exactly 60 is 1.
    const int32_t radius = size > 90 ? 3 : size > 60 ? 2 : size > 0 ? 1 : 0;
    if (radius)
        Water_AddImpactRipple(record->lastPosition, radius, 0.5f);
}

void Phys_ApplyVehicleBuoyancy(phys_body *body, float dt, const float boxMins[3], const float boxMaxs[3])
{
    float bottom[3];
    PhysBody *record = PlacedRecord(body, bottom);
    if (!record)
        return;
    const float height = Water_GetSurfaceHeight(bottom);
    if (!(height > bottom[2] - VEHICLE_WATER_REACH) && !InWaterContents(bottom))
    {
        record->floatCounter = Lower(record->floatCounter);
        return;
    }
    // The caller's box is sampled instead of the shape's bounds, and the full grid is used even
    // when fast computation is on.
    const SampleGrid grid(body, &record->geometryTransform, boxMins, boxMaxs, WATER_FINE_CELL, false);
    const int32_t points = grid.Total();
    if (!points)
    {
        record->floatCounter = Lower(record->floatCounter);
        return;
    }
    const float mass = MassOf(body);
    // Vehicles take the whole buoyancy without FadeShare, so their lift does not run out with the
    // float time.
    const float impulse = float(record->buoyancy) / float(points) * dt * mass;
    grid.ForEach([&](const float point[3]) {
        const float h = Water_GetSurfaceHeight(point);
        const bool inWater = h > point[2] || InWaterContents(point);
        ApplySampleImpulse(body, point, impulse, inWater ? 1.0f : PartialFactor(h, point[2], VEHICLE_WATER_REACH));
    });
    ApplyWaterDrag(body, dt, mass);
    record->floatCounter = Raise(record->floatCounter);
    const PhysVehicle *vehicle = record->vehicle;
    if (!vehicle || !vehicle->tuning)
        return;
    const PhysVehicleTuning &tuning = *vehicle->tuning;
    // The engine's share falls as the speed nears its maximum. At 150 of 200, a is 0.75 and g is
    // 0.25; at or beyond the maximum g is 0. A maximum of 0 is given the ratio 2, which turns
    // thrust and steering off.
    const float a = tuning.waterSpeedMax != 0.0f ? std::fabs(vehicle->forwardSpeed) / tuning.waterSpeedMax : 2.0f;
    const float g = a > 1.0f ? 0.0f : 1.0f - a;
    // Thrust along the first axis, and a couple about the vertical that turns.
    const float thrust = g * tuning.waterAccelMax * vehicle->throttle;
    const float forward[3] = {thrust * body->axes[0][0], thrust * body->axes[0][1], thrust * body->axes[0][2]};
    AddLinear(body, forward);
    // Throttle is a factor, so steering without throttle does not turn the vehicle, and reversed
    // throttle turns it the other way. The half is there because two impulses make up the couple.
    const float u = 0.5f * g * tuning.waterTurnAccel * vehicle->throttle * vehicle->steer;
    const float halfWidth = 0.5f * (boxMaxs[1] - boxMins[1]);
    float left[3];
    float right[3];
    float back[3];
    float ahead[3];
    for (int axis = 0; axis < 3; axis++)
    {
        left[axis] = body->position[axis] + halfWidth * body->axes[1][axis];
        right[axis] = body->position[axis] - halfWidth * body->axes[1][axis];
        back[axis] = -u * body->axes[0][axis];
        ahead[axis] = u * body->axes[0][axis];
    }
    // The impulses are equal and opposite at the two sides of the box, so they turn the body
    // without pushing it along.
    phys_body_apply_impulse(body, back, left, 1.0f);
    phys_body_apply_impulse(body, ahead, right, 1.0f);
}

// Tracks the float counter without applying any impulse or gravity. The ripple is tied to the step
// in which the counter leaves 0.
void Phys_UpdateKinematicFloat(phys_body *body)
{
    float bottom[3];
    PhysBody *record = PlacedRecord(body, bottom);
    if (!record)
        return;
    const bool inWater = Water_GetSurfaceHeight(bottom) > bottom[2] - WATER_REACH || InWaterContents(bottom);
    const int32_t old = record->floatCounter;
    record->floatCounter = inWater ? Raise(old) : Lower(old);
    if (old == 0 && record->floatCounter > 0 && Length(body->velocity) > KINEMATIC_RIPPLE_SPEED)
        Water_AddImpactRipple(record->lastPosition, 3, 2.5f);
}

bool PhysBody_IsFloating(const PhysBody *record) { return record->floatCounter > 0; }

int32_t PhysBody_GetFloatStartTime(const PhysBody *record) { return record->floatStartTime; }

void PhysBody_SetFloatStartTime(PhysBody *record, int32_t time) { record->floatStartTime = time; }

bool PhysBody_FloatTimeExpired(const PhysBody *record)
{
    if (record->floatStartTime == -1)
        return false;
    // The strict comparison matches FadeShare, where the end time itself still belongs to the
    // float time.
    return record->floatStartTime + Dvar_GetInt(physGlob.dvars.maxFloatTime) < PhysicsTime();
}

void PhysBody_ResetFloatState(PhysBody *record)
{
    record->floatStartTime = 1;
    record->floatCounter = 0;
}

// Phys_ApplyBuoyancy sets gravity anew on each call, so the scaled value holds until that next
// runs for this body.
void PhysBody_SetGravityScale(PhysBody *record, float scale)
{
    if (record->body)
        SetGravity(record->body, Dvar_GetFloat(physGlob.dvars.gravity) * scale);
}

void PhysBody_SetBuoyancyScale(PhysBody *record, float scale)
{
    // The minus turns a downward gravity into upward lift. With gravity -800, a scale of 1 gives
    // 800, which balances the weight when every sample has factor 1; 0.5 gives 400. The fraction
    // is dropped because the field is a whole number.
    record->buoyancy = Math_TruncateToInt(-scale * Dvar_GetFloat(physGlob.dvars.gravity));
}
