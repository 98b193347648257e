// Effects: element spawning, spawn geometry, trail elements and the element
// draw order of an effect.
#include "effects/fx_local.h"
#include "physobjects/physobjects.h"
#include "universal/com_compiledout.h"
#include "universal/com_math.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float FX_PI = 3.14159265358979f;

// Returns the value held before the add, not the sum. In this code it keeps the shared element
// counters exact when several threads spawn at once.
int32_t FX_AtomicAdd(volatile int32_t *value, int32_t delta)
{
    return __atomic_fetch_add(value, delta, __ATOMIC_SEQ_CST);
}

// Takes the head entry off a free list threaded through the pool itself. The first four bytes of a
// free entry hold the index of the next free one, so a pool type must be able to give up its
// leading bytes while free. Returns the taken index, or -1 when the list is empty.
template <class T>
int FX_PopFree(volatile int32_t *head, T *pool)
{
    int32_t old;
    int32_t next;
    do
    {
        old = *head;
        if (old < 0)
            return -1;
        // The link is read before the exchange because the winner of the exchange owns the entry
        // and will overwrite it. If another thread moved the head meanwhile, the exchange fails
        // and the loop starts again from the new head.
        std::memcpy(&next, &pool[old], sizeof(next));
    } while (!__atomic_compare_exchange_n(head, &old, next, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
    return old;
}

uint32_t FX_Flags(const FxElemDef *elemDef) { return static_cast<uint32_t>(elemDef->flags); }

// With base 10, amplitude 4 and a draw of 0.25 this gives 11. Row and k select the draw, so code
// that needs the same value twice, such as the spawn position, must pass the same pair again.
float FX_FloatRange(const FxFloatRange &range, int row, int k)
{
    return range.base + range.amplitude * FX_Rand(row, k);
}

// A zero vector is left as it is, so callers that need a direction must rule it out first, as
// FX_GetOrientation does.
void FX_Normalize(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
    {
        for (int c = 0; c < 3; c++)
            v[c] /= length;
    }
}

// The output must not be one of the inputs, since out[0] is written before a[0] and b[0] are read
// for the other components.
void FX_Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The world position of the spawn origin plus the offset, in the frame.
void FX_SpawnPosition(const FxSpatialFrame *frame, const FxElemDef *elemDef, int row, float out[3])
{
    // The order matters: the first call writes the position and the second adds to what is there.
    FX_GetSpawnOrigin(frame, elemDef, row, out);
    FX_OffsetSpawnOrigin(frame, elemDef, row, out);
}

// An element that carries another effect is spawned even when its own life has already run out.
// The early-out tests in FX_SpawnElem and FX_SpawnTrailElem ask this first.
bool FX_HasAttachedEffects(const FxElemDef *elemDef)
{
    return elemDef->effectOnImpact || elemDef->effectOnDeath || elemDef->effectEmitted;
}

// Blends two frames, with f = 0 giving a and f = 1 giving b. Nothing clamps f, so values outside
// that range extrapolate.
void FX_LerpFrame(const FxSpatialFrame *a, const FxSpatialFrame *b, float f, FxSpatialFrame *out)
{
    for (int c = 0; c < 3; c++)
        out->origin[c] = a->origin[c] + (b->origin[c] - a->origin[c]) * f;
    for (int c = 0; c < 4; c++)
        out->quat[c] = a->quat[c] + (b->quat[c] - a->quat[c]) * f;
    // A component-wise blend of two unit quaternions is in general shorter than one, so it must be
    // brought back to unit length before it is used as a rotation.
    Math_NormalizeQuat(out->quat);
}

// The element's position in the world, for the draw order.
void FX_ElemWorldOrigin(const FxEffect *effect, const FxElemDef *elemDef, const FxElem *elem, float out[3])
{
    // Must mirror the switch in FX_SpawnElem, which stores the origin in the space picked by the
    // same flag bits. Reading it back in another space would put the element in the wrong place in
    // the draw order.
    switch (FX_Flags(elemDef) & FX_ELEM_RUN_MASK)
    {
    case FX_ELEM_RUN_RELATIVE_TO_SPAWN:
        FX_TransformPoint(&effect->frameAtSpawn, elem->u.origin, out);
        return;
    case FX_ELEM_RUN_RELATIVE_TO_EFFECT:
        FX_TransformPoint(&effect->frameNow, elem->u.origin, out);
        return;
    // FX_SpawnElem stores no origin for this mode, so the effect's spawn point stands in for the
    // element.
    case FX_ELEM_RUN_RELATIVE_TO_OFFSET:
        std::memcpy(out, effect->frameAtSpawn.origin, sizeof(float) * 3);
        return;
    default:
        std::memcpy(out, elem->u.origin, sizeof(float) * 3);
        return;
    }
}

// Stays squared to save the root. Compare it only with other squared distances, or square the
// limit as FX_SpawnTrailElemThinned does.
float FX_DistanceSqFromCamera(const FxSystem *system, const float point[3])
{
    const float *camera = system->cameraPrev.origin;
    const float d[3] = {point[0] - camera[0], point[1] - camera[1], point[2] - camera[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Starts the effect named by the element's visual at the spawn position and gives it the parent's
// attachment, owner and birth time. No element is taken from the pool for the runner itself.
void FX_SpawnRunner(FxSystem *system, FxEffect *effect, const FxElemDef *elemDef, const FxSpatialFrame *frame, int row,
                    int msec)
{
    const auto *runnerDef = static_cast<const FxDef *>(FX_ElemVisual(elemDef, row));
    // A runner that starts itself (directly or through others) would nest
    // until the ring is full; 32 levels of runners are plenty.
    static thread_local int nesting;
    if (!runnerDef || nesting >= 32)
        return;
    float origin[3];
    FX_SpawnPosition(frame, elemDef, row, origin);
    float axis[3][3];
    FX_FrameToAxis(frame, axis);
    // Spins the frame about its forward axis by a random angle. Left is turned within the left/up
    // plane and up is rebuilt as forward cross left, which keeps the axes perpendicular. At 90
    // degrees the new left is the old up, and the new up is the old left negated.
    if (FX_Flags(elemDef) & FX_ELEM_RUNNER_USES_RAND_ROT)
    {
        const float angle = FX_Rand(row, FXRAND_RUNNER_ROT) * 2.0f * FX_PI;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        float left[3];
        for (int k = 0; k < 3; k++)
            left[k] = axis[1][k] * c + axis[2][k] * s;
        std::memcpy(axis[1], left, sizeof(left));
        FX_Cross(axis[0], axis[1], axis[2]);
    }
    // The packed word holds an entity number in nine bits from bit 21 and a 12-bit value in its
    // low bits. That low value is a bone when an entity is set and a mark entity when none is,
    // with 0xfff meaning no mark entity. For example, entity 5 with bone 7 has 5 << 21 and 7 in
    // those fields.
    const uint32_t bolt = effect->boltAndSortOrder;
    const int entField = static_cast<int>((bolt >> 21) & 0x1ff);
    int bone = FX_BONE_NONE;
    int entNum = FX_ENT_NONE;
    int markEnt = FX_MARK_ENT_NONE;
    if (entField == FX_ENT_NONE)
    {
        if ((bolt & 0xfff) != 0xfff)
            markEnt = static_cast<int>(bolt & 0xfff);
    }
    else
    {
        bone = static_cast<int>(bolt & 0xfff);
        entNum = entField;
    }
    // The count is raised just around this call, because spawning the runner's effect can lead
    // back into this function. Each raise needs its matching drop, or the thread would in time
    // stop starting runners.
    nesting++;
    const uint32_t handle = FX_SpawnEffect(system, runnerDef, msec, origin, axis, bone, entNum, elemDef->sortOrder,
                                           effect->owner, markEnt, nullptr);
    nesting--;
    // The handle is not kept here, so the reference that came with it is given back at once. From
    // then on the runner depends on references held elsewhere, such as the one FX_SpawnElem takes
    // for each element.
    if (FxEffect *runner = FX_EffectFromHandle(handle))
        FX_DelRefToEffect(system, runner);
}
// A body for a physics-driven model element: placed by the element's
// orientation and origin, moving with its first velocity sample and its
// angular velocity range.  0 when none could be made.
int FX_CreatePhysicsBody(FxSystem *system, FxEffect *effect, const FxElem *elem, const FxElemDef *elemDef,
                         const FxSpatialFrame *frame, int row)
{
    FxOrientation orientation;
    // The element's origin was stored relative to its run mode's space, so the same orientation is
    // needed to bring it back to the world. In world mode this is the identity and the origin
    // passes through unchanged.
    FX_GetOrientation(elemDef, &effect->frameAtSpawn, frame, row, &orientation);
    float position[3];
    FX_TransformPointByAxisOrigin(elem->u.origin, orientation.axis, orientation.origin, position);
    float axis[3][3];
    FX_GetElemAxis(elemDef, row, &orientation, 0.0f, axis);
    float quat[4];
    Math_QuatFromAxis(axis, quat);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3];
    const int life = FX_IntRange(elemDef->lifeSpanMsec, FX_Rand16(row, FXRAND_LIFE_SPAN));
    // Starting from zero at elapsed time 0 leaves just the first sample's velocity in the output.
    // An element without samples, or with a life of zero, gets a body at rest.
    FX_GetOriginForTime(elemDef, row, life, 0, &orientation, zero, velocity);
    float angularVelocity[3];
    // The range is in radians per millisecond, as its use in FX_GetElemAxis shows, so 1000 turns
    // it into radians per second: 0.002 becomes 2.
    for (int c = 0; c < 3; c++)
        angularVelocity[c] = FX_FloatRange(elemDef->angularVelocity[c], row, FXRAND_ANGULAR_VELOCITY + c) * 1000.0f;

    // Held from building the geometry until the body has its spin, so that other holders of this
    // lock never meet a half-made body.
    Sys_AcquireLock(CRITSECT_PHYSICS);
    auto *model = static_cast<XModel *>(const_cast<void *>(FX_ElemVisual(elemDef, row)));
    gjk_base_t *geometry = Phys_BuildModelGeometry(model, const_cast<FxElem *>(elem), false);
    int identity = 0;
    for (int c = 0; c < 3; c++)
        identity += Math_TruncateToInt(orientation.origin[c]) + Math_TruncateToInt(orientation.axis[0][c]);
    identity ^= system->frameCount;
    identity ^= static_cast<int>(reinterpret_cast<uintptr_t>(model));
    PhysBody *body =
        Phys_CreateBodyFromPreset(1, position, quat, velocity, model ? model->physPreset : nullptr, geometry, identity);
    if (body)
        Phys_SetBodyAngularVelocityFromAngles(body, angularVelocity);
    Sys_ReleaseLock(CRITSECT_PHYSICS);
    return body ? Phys_HandleOfBody(body) : 0;
}
}  // namespace

// Whether an element at the origin is culled against the previous camera:
// outside its distance band or outside the view by its cull radius.
bool FX_CullElemForSpawn(const FxSystem *system, const FxElemDef *elemDef, const float origin[3])
{
    const FxCamera &camera = system->cameraPrev;
    // An amplitude of zero turns the distance test off. Otherwise the element must lie between
    // base and base + amplitude: with base 100 and amplitude 400, a distance of 50 gives -50 and
    // is culled, 500 gives 400 and is kept, and 501 is culled.
    if (elemDef->spawnRange.amplitude != 0.0f)
    {
        const float delta[3] = {origin[0] - camera.origin[0], origin[1] - camera.origin[1],
                                origin[2] - camera.origin[2]};
        const float distance =
            std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]) - elemDef->spawnRange.base;
        if (distance < 0.0f || distance > elemDef->spawnRange.amplitude)
            return true;
    }
    if (FX_Flags(elemDef) & FX_ELEM_SPAWN_FRUSTUM_CULL)
    {
        for (int p = 0; p < camera.frustumPlaneCount; p++)
        {
            const float *plane = camera.frustum[p];
            // The signed distance to the plane is negative on the outer side. An element is
            // dropped once it is at least its cull radius outside any one plane. With a radius of
            // 20, a distance of -15 is kept and -20 is culled.
            if (origin[0] * plane[0] + origin[1] * plane[1] + origin[2] * plane[2] - plane[3] <=
                -elemDef->spawnFrustumCullRadius)
                return true;
        }
    }
    return false;
}

// --- Geometry ----------------------------------------------------------------------

void FX_TransformPoint(const FxSpatialFrame *frame, const float point[3], float out[3])
{
    float axis[3][3];
    FX_FrameToAxis(frame, axis);
    FX_TransformPointByAxisOrigin(point, axis, frame->origin, out);
}

// Picks one visual for the row. A single visual is stored in place of the array pointer, so a
// count of one must be handled before the array is touched. Null means that there is nothing to
// draw or run.
const void *FX_ElemVisual(const FxElemDef *elemDef, int row)
{
    if (!elemDef->visualCount)
        return nullptr;
    if (elemDef->visualCount == 1)
        return elemDef->visuals.instance.anonymous;
    if (!elemDef->visuals.array)
        return nullptr;
    // Scales a 16-bit draw to an index without a modulo. With 4 visuals and a draw of 40000,
    // 160000 >> 16 gives index 2, and even a draw of 65535 gives 3, so the index stays below the
    // count.
    const uint32_t index = (static_cast<uint32_t>(elemDef->visualCount) * FX_Rand16(row, FXRAND_VISUAL)) >> 16;
    return elemDef->visuals.array[index].anonymous;
}

// Selects which of the effect's three element lists holds a type. List 0 is the one that
// FX_SortElems keeps in draw order, so moving a type to another list takes it out of that sorting.
int FX_ElemList(uint8_t elemType)
{
    if (elemType <= FX_ELEM_TYPE_TRAIL)
        return 0;
    if (elemType == FX_ELEM_TYPE_CLOUD)
        return 2;
    return 1;
}

void FX_GetSpawnOrigin(const FxSpatialFrame *frame, const FxElemDef *elemDef, int row, float out[3])
{
    float offset[3];
    for (int c = 0; c < 3; c++)
        offset[c] = FX_FloatRange(elemDef->spawnOrigin[c], row, FXRAND_ORIGIN + c);
    // With this flag the offset turns with the frame. Without it the offset is added along the
    // world axes, whatever way the effect faces.
    if (FX_Flags(elemDef) & FX_ELEM_SPAWN_RELATIVE)
    {
        float axis[3][3];
        FX_FrameToAxis(frame, axis);
        FX_TransformPointByAxisOrigin(offset, axis, frame->origin, out);
        return;
    }
    for (int c = 0; c < 3; c++)
        out[c] = frame->origin[c] + offset[c];
}

// Gives a unit vector spread evenly over the sphere, because equal steps in height cover equal
// areas of a sphere. The ring radius keeps the length at one: for z = 0.6 it is 0.8, and 0.36 +
// 0.64 = 1.
void FX_RandomDir(int row, float dir[3])
{
    const float z = 2.0f * FX_Rand(row, FXRAND_OFFSET_HEIGHT) - 1.0f;
    const float angle = 2.0f * FX_PI * FX_Rand(row, FXRAND_OFFSET_YAW);
    const float ring = std::sqrt(1.0f - z * z);
    dir[0] = std::cos(angle) * ring;
    dir[1] = std::sin(angle) * ring;
    dir[2] = z;
}

// Adds a random shape offset to a position that must already be filled in. With neither shape flag
// set the position is left alone.
void FX_OffsetSpawnOrigin(const FxSpatialFrame *frame, const FxElemDef *elemDef, int row, float origin[3])
{
    const uint32_t shape = FX_Flags(elemDef) & FX_ELEM_SPAWN_OFFSET_MASK;
    if (shape == FX_ELEM_SPAWN_OFFSET_SPHERE)
    {
        float dir[3];
        FX_RandomDir(row, dir);
        const float radius = FX_FloatRange(elemDef->spawnOffsetRadius, row, FXRAND_OFFSET_RADIUS);
        for (int c = 0; c < 3; c++)
            origin[c] += dir[c] * radius;
        return;
    }
    // The cylinder runs along the frame's forward axis, with the circle in the left/up plane. The
    // radius comes straight from its range, so the points lie between base and base + amplitude
    // from the axis, not evenly over the disc.
    if (shape == FX_ELEM_SPAWN_OFFSET_CYLINDER)
    {
        float axis[3][3];
        FX_FrameToAxis(frame, axis);
        const float radius = FX_FloatRange(elemDef->spawnOffsetRadius, row, FXRAND_OFFSET_RADIUS);
        const float angle = 2.0f * FX_PI * FX_Rand(row, FXRAND_OFFSET_YAW);
        const float height = FX_FloatRange(elemDef->spawnOffsetHeight, row, FXRAND_OFFSET_HEIGHT);
        for (int c = 0; c < 3; c++)
            origin[c] +=
                std::cos(angle) * radius * axis[1][c] + std::sin(angle) * radius * axis[2][c] + height * axis[0][c];
    }
}

// Gives the origin and axes of the space an element runs in, as chosen by its run flags.
// FX_GetOriginForTime and FX_GetElemAxis take the result, so both work in one space.
void FX_GetOrientation(const FxElemDef *elemDef, const FxSpatialFrame *frameAtSpawn, const FxSpatialFrame *frameNow,
                       int row, FxOrientation *out)
{
    switch (FX_Flags(elemDef) & FX_ELEM_RUN_MASK)
    {
    case FX_ELEM_RUN_RELATIVE_TO_WORLD:
        std::memset(out->origin, 0, sizeof(out->origin));
        Math_IdentityMatrix33(out->axis);
        return;
    case FX_ELEM_RUN_RELATIVE_TO_SPAWN:
        std::memcpy(out->origin, frameAtSpawn->origin, sizeof(out->origin));
        FX_FrameToAxis(frameAtSpawn, out->axis);
        return;
    case FX_ELEM_RUN_RELATIVE_TO_EFFECT:
        std::memcpy(out->origin, frameNow->origin, sizeof(out->origin));
        FX_FrameToAxis(frameNow, out->axis);
        return;
    default:
        break;
    }
    // In the remaining mode the space sits at the element's own spawn point and faces away from
    // the effect's origin. The point is worked out again from the row, so the row must be the one
    // the element was spawned with.
    FX_SpawnPosition(frameAtSpawn, elemDef, row, out->origin);
    float forward[3];
    for (int c = 0; c < 3; c++)
        forward[c] = out->origin[c] - frameAtSpawn->origin[c];
    // Without an offset there is no direction to face, so the world x axis stands in. A zero
    // vector would otherwise make all three axes zero.
    if (forward[0] == 0.0f && forward[1] == 0.0f && forward[2] == 0.0f)
        forward[0] = 1.0f;
    FX_Normalize(forward);
    std::memcpy(out->axis[0], forward, sizeof(forward));
    const float up[3] = {0.0f, 0.0f, 1.0f};
    const float side[3] = {0.0f, 1.0f, 0.0f};
    // A forward vector close to vertical is nearly parallel to up and their cross product nearly
    // vanishes, so the y axis takes over as the helper. For forward (1, 0, 0), up is used and the
    // axes come out as the identity.
    const float *u = std::fabs(forward[2]) >= 0.999f ? side : up;
    FX_Cross(u, forward, out->axis[1]);
    FX_Normalize(out->axis[1]);
    FX_Cross(forward, out->axis[1], out->axis[2]);
}

// Adds to start the velocity that the element's sample graph gives at the elapsed time. It does
// not sum over earlier intervals. Without samples, or with a life of zero or less, the output is
// simply start.
void FX_GetOriginForTime(const FxElemDef *elemDef, int row, int lifeMsec, int elapsedMsec,
                         const FxOrientation *orientation, const float start[3], float out[3])
{
    std::memcpy(out, start, sizeof(float) * 3);
    const int n = elemDef->velIntervalCount;
    if (!elemDef->velSamples || n == 0 || lifeMsec <= 0)
        return;
    // The life is cut into n equal intervals: s is the position among them, i the interval and f
    // the part of it that has passed. With n = 4, a life of 2000 and 750 elapsed, s is 1.5, i is 1
    // and f is 0.5, so both weights are 2.
    const float s = static_cast<float>(n) * static_cast<float>(elapsedMsec) / static_cast<float>(lifeMsec);
    int i = static_cast<int>(std::floor(s));
    // At the very end of life s equals n. Holding i at n - 1 makes f one and reads sample n as the
    // far end, so the table must hold n + 1 samples.
    if (i >= n)
        i = n - 1;
    if (i < 0)
        i = 0;
    const float f = s - static_cast<float>(i);
    const float w0 = static_cast<float>(n) * (1.0f - f);
    const float w1 = static_cast<float>(n) * f;
    const FxElemVelStateSample &a = elemDef->velSamples[i];
    const FxElemVelStateSample &b = elemDef->velSamples[i + 1];
    float r[3];
    // One draw per axis serves both samples and both graphs. An element thus keeps its place
    // within the random range over its whole life instead of jumping between samples.
    for (int c = 0; c < 3; c++)
        r[c] = FX_Rand(row, FXRAND_VELOCITY + c);
    if (FX_Flags(elemDef) & FX_ELEM_HAS_VELOCITY_GRAPH_WORLD)
    {
        for (int c = 0; c < 3; c++)
        {
            // The first three floats of a sample are the base and the next three the amplitude for
            // the same axis.
            const float va = a.world[c] + a.world[3 + c] * r[c];
            const float vb = b.world[c] + b.world[3 + c] * r[c];
            out[c] += (va * w0 + vb * w1) * 1000.0f;
        }
    }
    if (FX_Flags(elemDef) & FX_ELEM_HAS_VELOCITY_GRAPH_LOCAL)
    {
        float local[3];
        for (int c = 0; c < 3; c++)
        {
            const float va = a.local[c] + a.local[3 + c] * r[c];
            const float vb = b.local[c] + b.local[3 + c] * r[c];
            local[c] = (va * w0 + vb * w1) * 1000.0f;
        }
        float world[3];
        // Only the rotation is applied. This is a velocity, so the orientation's origin must not
        // be added.
        FX_TransformPointByAxis(local, orientation->axis, world);
        for (int c = 0; c < 3; c++)
            out[c] += world[c];
    }
}

// Turns the spawn angles plus the spin built up over msec into world axes. The ranges are in
// radians and are converted to degrees for the matrix call: 0.001 per millisecond over 500 ms adds
// 0.5 radians, about 28.6 degrees.
void FX_GetElemAxis(const FxElemDef *elemDef, int row, const FxOrientation *orientation, float msec, float axis[3][3])
{
    float angles[3];
    for (int c = 0; c < 3; c++)
    {
        const float radians = FX_FloatRange(elemDef->spawnAngles[c], row, FXRAND_ANGLES + c) +
                              msec * FX_FloatRange(elemDef->angularVelocity[c], row, FXRAND_ANGULAR_VELOCITY + c);
        angles[c] = radians * (180.0f / FX_PI);
    }
    float local[3][3];
    Math_AnglesToAxisMatrix(angles, local);
    Math_MultiplyMatrix33(local, orientation->axis, axis);
}

// --- Elements ----------------------------------------------------------------------

void FX_SpawnElem(FxSystem *system, FxEffect *effect, int elemDefIndex, const FxSpatialFrame *frame, int msecBegin,
                  float distance, int sequence)
{
    const FxElemDef *elemDef = &effect->def->elemDefs[elemDefIndex];
    if (FX_DvarEnabled(fx_cull_elem_spawn) && FX_CullElemForSpawn(system, elemDef, frame->origin))
        return;
    int msec = msecBegin + elemDef->spawnDelayMsec.base;
    if (elemDef->spawnDelayMsec.amplitude)
    {
        // The final birth time is not known yet, so the delay is drawn from a row based on the
        // undelayed time. The element's own row below uses the delayed time.
        const int delayRow = FX_RandomRow(effect->randomSeed, msec, sequence);
        // Adding one to the amplitude makes the top value reachable. With amplitude 100 and a draw
        // of 32768, 101 * 32768 >> 16 adds 50 ms, and a draw of 65535 adds the full 100.
        msec += static_cast<int>(
            (static_cast<uint32_t>(elemDef->spawnDelayMsec.amplitude + 1) * FX_Rand16(delayRow, FXRAND_SPAWN_DELAY)) >>
            16);
    }
    const int row = FX_RandomRow(effect->randomSeed, msec, sequence);

    switch (elemDef->elemType)
    {
    case FX_ELEM_TYPE_RUNNER:
        FX_SpawnRunner(system, effect, elemDef, frame, row, msec);
        return;
    case FX_ELEM_TYPE_DECAL: {
        const FxCamera &camera = system->camera;
        if (camera.isValid)
        {
            const float d[3] = {frame->origin[0] - camera.origin[0], frame->origin[1] - camera.origin[1],
                                frame->origin[2] - camera.origin[2]};
            if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 1500.0f * 1500.0f)
                return;
        }
        FX_ClientEffectHook();
        return;
    }
    case FX_ELEM_TYPE_SOUND:
        return;
    default:
        break;
    }
    // An element whose whole life lies in the past would never be seen, so it takes no pool entry.
    // This can happen when an effect is started with an earlier time.
    if (!FX_HasAttachedEffects(elemDef) &&
        msec + FX_IntRange(elemDef->lifeSpanMsec, FX_Rand16(row, FXRAND_LIFE_SPAN)) <= system->msecNow)
        return;
    int elemHandle = FX_PopFree(&system->firstFreeElem, system->elems);
    // With the pool empty, up to three other effects are killed to make room. The pool is tried
    // again after each one, since a victim may have had no elements to give back or another thread
    // may have taken them first.
    for (int attempt = 0; elemHandle < 0 && attempt < 3; attempt++)
    {
        const uint16_t victimIndex = FX_FindEffectToSacrifice(system, effect);
        if (victimIndex == FX_NONE)
            break;
        FxEffect *victim = &system->effects[victimIndex];
        FX_LockEffect(victim);
        FX_KillEffect(system, victim);
        FX_UnlockEffect(victim);
        FX_FreeHandle(victim);
        elemHandle = FX_PopFree(&system->firstFreeElem, system->elems);
    }
    if (elemHandle < 0)
        return;
    // From here on the element counts as live and holds a reference on its effect. Any later way
    // out that drops the element must go through FX_FreeElem, as the failed physics case does.
    FX_AtomicAdd(&system->activeElems, 1);
    FX_AddRefToEffect(system, effect);

    FxElem *elem = &system->elems[elemHandle];
    // Wipes the free-list link and the data of the previous user. The zero origin also matters for
    // the offset run mode, which writes none below.
    std::memset(elem, 0, sizeof(*elem));
    elem->defIndex = static_cast<uint8_t>(elemDefIndex);
    elem->sequence = static_cast<uint8_t>(sequence);
    elem->atRestFraction = 255;
    elem->emitResidual = 0;
    elem->msecBegin = msec;
    switch (FX_Flags(elemDef) & FX_ELEM_RUN_MASK)
    {
    case FX_ELEM_RUN_RELATIVE_TO_WORLD:
        FX_SpawnPosition(frame, elemDef, row, elem->u.origin);
        break;
    // Uses the frame stored at spawn rather than the one passed in, because the origin is later
    // read back through that same stored frame.
    case FX_ELEM_RUN_RELATIVE_TO_SPAWN: {
        float world[3];
        FX_SpawnPosition(&effect->frameAtSpawn, elemDef, row, world);
        float axis[3][3];
        FX_FrameToAxis(&effect->frameAtSpawn, axis);
        FX_TransformPointToLocal(world, effect->frameAtSpawn.origin, axis, elem->u.origin);
        break;
    }
    case FX_ELEM_RUN_RELATIVE_TO_EFFECT: {
        float world[3];
        FX_SpawnPosition(frame, elemDef, row, world);
        float axis[3][3];
        FX_FrameToAxis(frame, axis);
        FX_TransformPointToLocal(world, frame->origin, axis, elem->u.origin);
        break;
    }
    default:
        break;
    }
    if (elemDef->elemType == FX_ELEM_TYPE_TRAIL && elemDef->trailDef && elemDef->trailDef->repeatDist)
        elem->u2.trailTexCoord = distance / static_cast<float>(elemDef->trailDef->repeatDist);

    // A spot light joins none of the effect's lists. The system keeps its handle directly, so both
    // links stay empty.
    if (elemDef->elemType == FX_ELEM_TYPE_SPOT_LIGHT)
    {
        elem->nextElemHandle = FX_NONE;
        elem->prevElemHandle = FX_NONE;
        system->activeSpotLightElem = static_cast<uint16_t>(elemHandle);
        FX_AtomicAdd(&system->activeSpotLightElems, 1);
        return;
    }
    // New elements go in at the front, ahead of the sorted part. FX_SortElems relies on this to
    // tell new elements from those already in order.
    const int list = FX_ElemList(elemDef->elemType);
    elem->prevElemHandle = FX_NONE;
    elem->nextElemHandle = effect->firstElemHandle[list];
    if (elem->nextElemHandle != FX_NONE)
        system->elems[elem->nextElemHandle].prevElemHandle = static_cast<uint16_t>(elemHandle);
    effect->firstElemHandle[list] = static_cast<uint16_t>(elemHandle);

    if (elemDef->elemType == FX_ELEM_TYPE_MODEL && (FX_Flags(elemDef) & FX_ELEM_USE_MODEL_PHYSICS))
    {
        // The stored origin is read in this call to place the body. The handle may replace it only
        // afterwards, as both share the same storage.
        const int body = FX_CreatePhysicsBody(system, effect, elem, elemDef, frame, row);
        if (!body)
        {
            // The body word shares its place with the spawn origin: clear it so
            // the free does not take the origin for a body to release.
            elem->u.physObjId = 0;
            FX_FreeElem(system, effect, static_cast<uint16_t>(elemHandle), list);
            return;
        }
        elem->u.physObjId = body;
    }
}

void FX_SpawnOneShotElems(FxSystem *system, FxEffect *effect, int firstIndex, int count, const FxSpatialFrame *frame,
                          int msec)
{
    for (int i = firstIndex; i < firstIndex + count; i++)
    {
        const FxElemDef *elemDef = &effect->def->elemDefs[i];
        if (elemDef->elemType == FX_ELEM_TYPE_TRAIL)
            continue;
        // The draw depends on the effect's seed alone, so all one-shot definitions of an effect
        // share it. With base 3, amplitude 2 and a draw of 40000, 3 * 40000 >> 16 adds 1 and four
        // elements are spawned.
        const uint32_t r16 = FX_Rand16(effect->randomSeed, FXRAND_SPAWN_COUNT);
        const int spawnCount =
            elemDef->spawn.intervalOrBase +
            static_cast<int>((static_cast<uint32_t>(elemDef->spawn.countOrAmplitude + 1) * r16) >> 16);
        // The elements share one start time, so the sequence number is what sets their rows apart.
        for (int sequence = 0; sequence < spawnCount; sequence++)
            FX_SpawnElem(system, effect, i, frame, msec, 0.0f, sequence);
    }
}

// Adds one element to the tail of a trail, so the list runs from oldest to newest. If the element
// is already over or the pool is empty, nothing is added and the trail's sequence does not move.
// Unlike FX_SpawnElem, it kills no other effect for room.
void FX_SpawnTrailElem(FxSystem *system, FxEffect *effect, FxTrail *trail, const FxSpatialFrame *frame, int msec,
                       float distance)
{
    const FxElemDef *elemDef = &effect->def->elemDefs[trail->defIndex];
    int birth = msec + elemDef->spawnDelayMsec.base;
    if (elemDef->spawnDelayMsec.amplitude)
    {
        const int delayRow = FX_RandomRow(effect->randomSeed, birth, trail->sequence);
        birth += static_cast<int>(
            (static_cast<uint32_t>(elemDef->spawnDelayMsec.amplitude + 1) * FX_Rand16(delayRow, FXRAND_SPAWN_DELAY)) >>
            16);
    }
    const int row = FX_RandomRow(effect->randomSeed, birth, trail->sequence);
    if (!FX_HasAttachedEffects(elemDef) &&
        birth + FX_IntRange(elemDef->lifeSpanMsec, FX_Rand16(row, FXRAND_LIFE_SPAN)) <= system->msecNow)
        return;
    const int handle = FX_PopFree(&system->firstFreeTrailElem, system->trailElems);
    if (handle < 0)
        return;
    FX_AtomicAdd(&system->activeTrailElems, 1);
    FX_AddRefToEffect(system, effect);
    FxTrailElem *elem = &system->trailElems[handle];
    std::memset(elem, 0, sizeof(*elem));
    FX_SpawnPosition(frame, elemDef, row, elem->origin);
    float axis[3][3];
    FX_FrameToAxis(frame, axis);
    // Packs the first two frame axes into signed bytes, so 1.0 becomes 127 and 0.5 becomes 63. The
    // clamp is needed because rounding can push a component past one, and a float outside the
    // range of int8_t has no defined conversion.
    for (int r = 0; r < 2; r++)
    {
        for (int c = 0; c < 3; c++)
        {
            float scaled = axis[r][c] * 127.0f;
            if (scaled > 127.0f)
                scaled = 127.0f;
            if (scaled < -128.0f)
                scaled = -128.0f;
            elem->basis[r][c] = static_cast<int8_t>(scaled);
        }
    }
    elem->msecBegin = birth;
    elem->spawnDist = distance;
    elem->baseVelZ = 0;
    elem->sequence = trail->sequence++;
    elem->nextTrailElemHandle = FX_NONE;
    if (trail->lastElemHandle == FX_NONE)
        trail->firstElemHandle = static_cast<uint16_t>(handle);
    else
        system->trailElems[trail->lastElemHandle].nextTrailElemHandle = static_cast<uint16_t>(handle);
    trail->lastElemHandle = static_cast<uint16_t>(handle);
}

// Drops in-between elements of far trails in an even pattern. Each sequence number has its own
// reach: the range times one plus the number of its trailing zero bits. With a range of 500 and
// the camera 1200 away, numbers 1 and 2 reach 500 and 1000 and are dropped, while 4 reaches 1500
// and stays.
void FX_SpawnTrailElemThinned(FxSystem *system, FxEffect *effect, FxTrail *trail, const FxSpatialFrame *frame, int msec,
                              float distance)
{
    const FxElemDef *elemDef = &effect->def->elemDefs[trail->defIndex];
    const float range = elemDef->spawnRange.base + elemDef->spawnRange.amplitude;
    // Sequence 0 must not reach the bit count, which is undefined for zero. A total range of zero
    // turns thinning off.
    if (range != 0.0f && trail->sequence != 0)
    {
        const float allowed = range * static_cast<float>(1 + __builtin_ctz(trail->sequence));
        if (FX_DistanceSqFromCamera(system, frame->origin) > allowed * allowed)
        {
            // The number moves on for a dropped element too. Otherwise a far trail would stay
            // stuck on the same short-reach number and never get another element through here.
            trail->sequence++;
            return;
        }
    }
    FX_SpawnTrailElem(system, effect, trail, frame, msec, distance);
}

// Makes the first element of each looping definition at the start time, then fills the trails
// between the two frames. Trails are reached through the effect's trail list, so the index check
// picks those whose definition lies in the asked range.
void FX_SpawnLoopingFirst(FxSystem *system, FxEffect *effect, int firstIndex, int count,
                          const FxSpatialFrame *framePrev, const FxSpatialFrame *frameNow, int msecPrev, int msecNow)
{
    for (int i = firstIndex; i < firstIndex + count; i++)
    {
        if (effect->def->elemDefs[i].elemType != FX_ELEM_TYPE_TRAIL)
            FX_SpawnElem(system, effect, i, framePrev, msecPrev, 0.0f, 0);
    }
    for (uint16_t handle = effect->firstTrailHandle; handle != FX_NONE; handle = system->trails[handle].nextTrailHandle)
    {
        FxTrail *trail = &system->trails[handle];
        if (trail->defIndex < firstIndex || trail->defIndex >= firstIndex + count)
            continue;
        FX_SpawnTrailElem(system, effect, trail, framePrev, msecPrev, 0.0f);
        if (msecPrev < msecNow)
        {
            const FxTrailDef *trailDef = effect->def->elemDefs[trail->defIndex].trailDef;
            const float splits = trailDef && trailDef->splitDist > 0
                                     ? effect->distanceTravelled / static_cast<float>(trailDef->splitDist)
                                     : 0.0f;
            if (splits > 1.0f)
            {
                // Places elements one split distance apart. With 250 travelled and a split of 100,
                // splits is 2.5, so k = 1 and 2 give fractions 0.4 and 0.8 at distances 100 and
                // 200. From 1000 to 1100 ms they are timed 1040 and 1080. The end point is left to
                // the call after the loop.
                for (int k = 1; static_cast<float>(k) < splits; k++)
                {
                    const float fraction = static_cast<float>(k) / splits;
                    FxSpatialFrame frame;
                    FX_LerpFrame(framePrev, frameNow, fraction, &frame);
                    const int msec = msecPrev + static_cast<int>(static_cast<float>(msecNow - msecPrev) * fraction);
                    FX_SpawnTrailElemThinned(system, effect, trail, &frame, msec, effect->distanceTravelled * fraction);
                }
            }
            FX_SpawnTrailElem(system, effect, trail, frameNow, msecNow, 0.0f);
        }
        else
        {
            FX_SpawnTrailElem(system, effect, trail, framePrev, msecPrev, 0.0f);
        }
    }
}

// Looping definitions come first in the table and one-shot ones follow, which is why the looping
// count is also the first one-shot index. Sorting has to come last, because spawning puts elements
// at the front of the list unsorted.
void FX_SpawnEffectElems(FxSystem *system, FxEffect *effect)
{
    const FxDef *def = effect->def;
    FX_SpawnLoopingFirst(system, effect, 0, def->loopingElemCount, &effect->framePrev, &effect->frameNow,
                         effect->msecBegin, system->msecNow);
    FX_SpawnOneShotElems(system, effect, def->loopingElemCount, def->oneShotElemCount, &effect->frameNow,
                         effect->msecBegin);
    FX_SortElems(system, effect);
}

void FX_SpawnPendingLoopingElems(FxSystem *system, FxEffect *effect, int firstIndex, int count,
                                 const FxSpatialFrame *frameA, const FxSpatialFrame *frameB, int msecA, int msecB)
{
    for (int i = firstIndex; i < firstIndex + count; i++)
    {
        const FxElemDef *elemDef = &effect->def->elemDefs[i];
        const int interval = elemDef->spawn.intervalOrBase;
        const int spawnCount = elemDef->spawn.countOrAmplitude;
        // The interval check also guards the division below. A count of 0x7fffffff is passed over,
        // as the loop would otherwise try to make every one of those elements now.
        if (elemDef->elemType == FX_ELEM_TYPE_TRAIL || spawnCount == 0x7fffffff || interval <= 0)
            continue;
        // Counts the elements due from msecA up to msecB, both ends included. From 1000 to 1250
        // with an interval of 100 these are 1000, 1100 and 1200, so made is 3 and the loop goes on
        // with k = 3 at 1300.
        const int made = (msecB - msecA) / interval + 1;
        for (int k = made; k < spawnCount; k++)
        {
            const int msec = msecA + k * interval;
            const float span = static_cast<float>(0x7fffffff - msecB);
            const float f = span > 0.0f ? static_cast<float>(msec - msecB) / span : 0.0f;
            FxSpatialFrame frame;
            FX_LerpFrame(frameA, frameB, f, &frame);
            FX_SpawnElem(system, effect, i, &frame, msec, 0.0f, k);
        }
    }
}

// Merges newly spawned elements of list 0 into draw order: lower sort order first and, within one
// order, farther from the camera first. Elements sorted earlier are not reordered among
// themselves, even if the camera has moved.
void FX_SortElems(FxSystem *system, FxEffect *effect)
{
    if (!effect->def)
        return;
    // Take out the elements added ahead of the sorted part.
    uint16_t pending[FX_ELEM_LIMIT];
    int pendingCount = 0;
    uint16_t handle = effect->firstElemHandle[0];
    while (handle != FX_NONE && handle != effect->firstSortedElemHandle)
    {
        pending[pendingCount++] = handle;
        handle = system->elems[handle].nextElemHandle;
    }
    // The sorted part becomes a list of its own. Its head still points back at an element just
    // taken out, so that link must be cut before anything is inserted.
    uint16_t head = effect->firstSortedElemHandle;
    if (head != FX_NONE)
        system->elems[head].prevElemHandle = FX_NONE;
    else
        head = handle;
    const FxElemDef *elemDefs = effect->def->elemDefs;
    // New elements were added at the front, so walking backwards inserts the oldest first. At
    // equal order and distance a later one goes in front of an earlier one.
    for (int p = pendingCount - 1; p >= 0; p--)
    {
        const uint16_t newHandle = pending[p];
        FxElem *newElem = &system->elems[newHandle];
        const FxElemDef *newDef = &elemDefs[newElem->defIndex];
        float origin[3];
        FX_ElemWorldOrigin(effect, newDef, newElem, origin);
        const float newDist = FX_DistanceSqFromCamera(system, origin);
        uint16_t before = FX_NONE;
        uint16_t last = FX_NONE;
        for (uint16_t at = head; at != FX_NONE; at = system->elems[at].nextElemHandle)
        {
            last = at;
            const FxElem *listed = &system->elems[at];
            const FxElemDef *listedDef = &elemDefs[listed->defIndex];
            // An element without visuals does not take part in the comparison, but it still counts
            // as the last one seen, so appending at the tail stays correct.
            if (!listedDef->visualCount)
                continue;
            if (listedDef->sortOrder > newDef->sortOrder)
            {
                before = at;
                break;
            }
            if (listedDef->sortOrder == newDef->sortOrder)
            {
                float listedOrigin[3];
                FX_ElemWorldOrigin(effect, listedDef, listed, listedOrigin);
                // Stops at the first element that is no farther away than the new one. With listed
                // squared distances of 900 and 400, a new one at 500 goes in front of the 400.
                if (FX_DistanceSqFromCamera(system, listedOrigin) <= newDist)
                {
                    before = at;
                    break;
                }
            }
        }
        if (before != FX_NONE)
        {
            FxElem *next = &system->elems[before];
            newElem->nextElemHandle = before;
            newElem->prevElemHandle = next->prevElemHandle;
            if (next->prevElemHandle != FX_NONE)
                system->elems[next->prevElemHandle].nextElemHandle = newHandle;
            else
                head = newHandle;
            next->prevElemHandle = newHandle;
        }
        else
        {
            newElem->nextElemHandle = FX_NONE;
            newElem->prevElemHandle = last;
            if (last != FX_NONE)
                system->elems[last].nextElemHandle = newHandle;
            else
                head = newHandle;
        }
    }
    effect->firstElemHandle[0] = head;
    // The whole list now counts as sorted, so the next call picks up just what has been added in
    // front of this head.
    effect->firstSortedElemHandle = head;
}

// Gives the longest time in milliseconds that an element definition can keep an effect going,
// including the effects it starts, and never more than limit. Trails report limit itself.
int FX_GetEffectLifetime(const FxElemDef *elemDef, bool looping, int limit)
{
    if (elemDef->elemType == FX_ELEM_TYPE_TRAIL)
        return limit;
    // Takes the top of each range and sums in 64 bits, so large values cannot overflow. A delay of
    // 100 + 50 and a life of 1000 + 500 give 1650.
    int64_t d = static_cast<int64_t>(elemDef->spawnDelayMsec.base) + elemDef->spawnDelayMsec.amplitude +
                elemDef->lifeSpanMsec.base + elemDef->lifeSpanMsec.amplitude;
    if (looping && elemDef->spawn.countOrAmplitude > 0)
    {
        if (elemDef->spawn.countOrAmplitude == 0x7fffffff)
            return limit;
        // The last of n looping elements starts n - 1 intervals after the first. Five elements 200
        // ms apart add 800.
        d += static_cast<int64_t>(elemDef->spawn.countOrAmplitude - 1) * elemDef->spawn.intervalOrBase;
    }
    if (d >= limit)
        return limit;
    int64_t result = d;
    // Definitions that name each other (a hostile zone) must not recurse
    // without end: past a depth of 16 the limit is the answer.
    static thread_local int depth;
    if (depth >= 16)
        return limit;
    // Lowers the depth again on each of the returns below. It is set up after the depth test, so
    // the return there leaves the count untouched.
    struct DepthGuard
    {
        DepthGuard() { depth++; }
        ~DepthGuard() { depth--; }
    } guard;
    auto longestOf = [&](const FxDef *def) -> int64_t {
        int64_t longest = 0;
        if (!def)
            return 0;
        const int count = FX_ElemDefCount(def);
        for (int i = 0; i < count; i++)
        {
            const int64_t life = FX_GetEffectLifetime(&def->elemDefs[i], true, limit);
            if (life > longest)
                longest = life;
        }
        return longest;
    };
    if (elemDef->elemType == FX_ELEM_TYPE_RUNNER)
    {
        // Which visual a runner will draw is not known here, so all candidates are measured and
        // the longest one counts. The single visual is stored in place, as in FX_ElemVisual.
        for (int v = 0; v < elemDef->visualCount; v++)
        {
            const FxDef *runner =
                elemDef->visualCount == 1 ? elemDef->visuals.instance.effectDef : elemDef->visuals.array[v].effectDef;
            const int64_t life = longestOf(runner);
            if (life > result)
                result = life;
            if (result >= limit)
                return limit;
        }
    }
    const FxDef *attached[3] = {elemDef->effectOnDeath, elemDef->effectOnImpact, elemDef->effectEmitted};
    for (const FxDef *def : attached)
    {
        // An attached effect may start as late as the end of the element, so its length comes on
        // top of d.
        const int64_t life = d + longestOf(def);
        if (def && life > result)
            result = life;
        // Leaving at the limit saves further walking, and it keeps the 64-bit result small enough
        // for the cast to int at the end.
        if (result >= limit)
            return limit;
    }
    return static_cast<int>(result);
}
