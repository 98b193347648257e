// Spline curves in 32 slots: building, finishing (tangents, smoothing, Bezier
// padding), evaluation by fraction or cursor, and knot notifications to
// script.
#include "universal/curves.h"

#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "game/game.h"
#include "script/script.h"

#include <cmath>
#include <cstring>

// Stores each curve as an array of knots with running distances, so a single number (a length, or
// a time on timed curves) addresses a place on it. A caller takes a slot, appends points, picks a
// kind and finishes the curve; evaluation then reads the tangents or the padding that finishing
// left behind. Two cursors per slot, one for playing and one for notifying, are advanced by
// separate update calls but share the slot's speed and stopped flag. The notify cursor reports the
// knots it passes to an entity or to a script callback, and to an optional second entity.
CurveSlot curveSlots[CURVE_SLOT_COUNT];
const DvarRecord *debugCurves;

namespace
{

constexpr int SCRIPT_INSTANCE_SERVER = 0;

// Handle of the script callback, 0 when there is none. Curve_Startup clears it, so
// Curve_FindNotifyCallback has to run after that.
int curveNotifyCallback;

// Turns a slot number into its slot, or null when out of range; the public functions then do
// nothing or give zeros. It does not look at inUse, so a slot that was never allocated can still
// be changed.
CurveSlot *SlotOf(int slot)
{
    if (slot < 0 || slot >= CURVE_SLOT_COUNT)
        return nullptr;
    return &curveSlots[slot];
}

// 3 * delta / length, taken as 0 for a segment of length 0 (two equal points
// in a row, or a timed point of duration 0) instead of dividing by zero.
void ScaledSlope(const float delta[3], float length, float out[3])
{
    if (length == 0.0f)
    {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = 3.0f * delta[k] / length;
}

// (3 (to - from) / length - neighbour) * 0.5: the tangent at an end of a
// segment given the tangent at its other end.
void EndPointTangent(const float from[3], const float to[3], float length, const float neighbour[3], float out[3])
{
    float delta[3];
    float slope[3];
    Math_SubtractVec3(to, from, delta);
    ScaledSlope(delta, length, slope);
    // This choice makes the second derivative of the Hermite segment zero at the end being solved.
    // With a slope of 1 the scaled slope is 3, so a neighbour tangent of 1 gives (3 - 1) * 0.5 =
    // 1, a straight line at even speed.
    for (int k = 0; k < 3; ++k)
        out[k] = (slope[k] - neighbour[k]) * 0.5f;
}

// Approximates 1 / sqrt(x) for positive x: the integer step on the float's bits gives a first
// estimate, and the last line improves it with one Newton step. The result is close but not exact.
float FastInverseSqrt(float x)
{
    uint32_t bits;
    // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
    memcpy(&bits, &x, sizeof(bits));
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    memcpy(&y, &bits, sizeof(y));
    return y * (1.5f - 0.5f * x * y * y);
}

// Scales v to about unit length, but only when none of its components is
// exactly 0; such a vector is used at its own length.
void TangentDirection(const float v[3], float out[3])
{
    // The test also keeps the zero vector away from the inverse square root. (3, 4, 12) becomes
    // about (0.23, 0.31, 0.92), while (0, 3, 4) comes back with its length of 5.
    if (v[0] != 0.0f && v[1] != 0.0f && v[2] != 0.0f)
    {
        const float scale = FastInverseSqrt(Math_DotVec3(v, v));
        Math_ScaleVec3(v, scale, out);
        return;
    }
    Math_CopyVec3(v, out);
}

// Adds a knot and closes the segment before it. A segment's length is kept in the knot where it
// starts, and distance is the sum up to the knot: points at x = 0, 3 and 7 give segment lengths 3
// and 4, distances 3 and 7 for the later two, and a total of 7.
void AppendKnot(CurveSlot *curve, int slot, const float point[3], bool timed, float duration)
{
    const int n = curve->knotCount;
    if (n >= CURVE_MAX_KNOTS)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Curve %i already has %i points; point (%g %g %g) ignored\n",
                                  slot, CURVE_MAX_KNOTS, point[0], point[1], point[2]);
        return;
    }
    CurveKnot *knot = &curve->knots[n];
    Math_CopyVec3(point, knot->position);
    // No segment leads to the first knot, so a duration given with it is not used.
    if (n == 0)
    {
        curve->totalLength = 0.0f;
    }
    else
    {
        CurveKnot *previous = &curve->knots[n - 1];
        previous->segmentLength = timed ? duration : Math_DistanceVec3(previous->position, point);
        curve->totalLength += previous->segmentLength;
        // Copying the total makes the last knot's distance exactly equal to totalLength; a cursor
        // capped at the total therefore reaches that knot in spite of rounding.
        knot->distance = curve->totalLength;
    }
    curve->knotCount = n + 1;
}

// Appends copies of the last knot until the curve has 3k + 1 knots (at least
// 4), as far as the capacity allows.
void Curve_PadBezier(CurveSlot *curve, int slot)
{
    // Bezier segments share their end knots, hence the 3k + 1. Five knots give r = 1 and two
    // copies, making 7; two knots get two copies, making 4. The copies lie at distance 0 from the
    // last knot, so totalLength does not change.
    const int n = curve->knotCount;
    if (n <= 0)
        return;
    int copies;
    if (n >= 4)
    {
        const int r = (n - 1) % 3;
        copies = r == 0 ? 0 : 3 - r;
    }
    else
    {
        copies = 4 - n;
    }
    for (int c = 0; c < copies; ++c)
    {
        // Stops here so that AppendKnot does not print its warning for each missing copy.
        if (curve->knotCount > CURVE_MAX_KNOTS - 1)
            break;
        float last[3];
        Math_CopyVec3(curve->knots[curve->knotCount - 1].position, last);
        AppendKnot(curve, slot, last, false, 0.0f);
    }
}

// Runs one smoothing pass; needs at least two knots. The new tangents are collected in smoothed
// because each one must be computed from its neighbours' tangents of the previous pass, not from
// ones already replaced.
void Curve_SmoothTangents(CurveSlot *curve)
{
    const int n = curve->knotCount;
    CurveKnot *knots = curve->knots;
    float smoothed[CURVE_MAX_KNOTS][3];
    EndPointTangent(knots[0].position, knots[1].position, knots[0].segmentLength, knots[1].tangent, smoothed[0]);
    for (int i = 1; i < n - 1; ++i)
    {
        float incoming[3];
        float outgoing[3];
        EndPointTangent(knots[i - 1].position, knots[i].position, knots[i - 1].segmentLength, knots[i - 1].tangent,
                        incoming);
        EndPointTangent(knots[i].position, knots[i + 1].position, knots[i].segmentLength, knots[i + 1].tangent,
                        outgoing);
        const float before = knots[i - 1].segmentLength;
        const float after = knots[i].segmentLength;
        const float sum = before + after;
        // Each side is weighted by the length of the opposite segment, so the shorter segment
        // counts more: with before = 1 and after = 3, incoming gets 3/4 and outgoing 1/4. Two
        // segments of length 0 fall back to the plain average.
        for (int k = 0; k < 3; ++k)
            smoothed[i][k] =
                sum != 0.0f ? (incoming[k] * after + outgoing[k] * before) / sum : (incoming[k] + outgoing[k]) * 0.5f;
    }
    // The last tangent can be written in place, as the loop has finished reading it. This must
    // come before the copy below, which replaces the tangent of knot n - 2 that it reads.
    EndPointTangent(knots[n - 2].position, knots[n - 1].position, knots[n - 2].segmentLength, knots[n - 2].tangent,
                    knots[n - 1].tangent);
    for (int i = 0; i < n - 1; ++i)
        Math_CopyVec3(smoothed[i], knots[i].tangent);
}

// Lowers an inner tangent where the average speeds of its two segments
// differ: 4ab / (a + b)^2 is 1 for equal speeds and smaller otherwise.
void Curve_ScaleTimedTangents(CurveSlot *curve)
{
    CurveKnot *knots = curve->knots;
    for (int i = 1; i < curve->knotCount - 1; ++i)
    {
        const float before = knots[i - 1].segmentLength;
        const float after = knots[i].segmentLength;
        // A segment of duration 0 has no speed, so the tangent stays as it is.
        if (before == 0.0f || after == 0.0f)
            continue;
        // Speeds of 1 and 3 give 4 * 1 * 3 / 16 = 0.75. If one side does not move at all the
        // factor is 0 and the curve comes to rest at the knot.
        const float a = Math_DistanceVec3(knots[i].position, knots[i - 1].position) / before;
        const float b = Math_DistanceVec3(knots[i + 1].position, knots[i].position) / after;
        const float sum = a + b;
        if (sum == 0.0f)
            continue;
        Math_ScaleVec3(knots[i].tangent, 4.0f * a * b / (sum * sum), knots[i].tangent);
    }
}

// Sets inner tangents first, because the formula for the two ends needs the tangent of the knot
// next to them. Needs at least two knots.
void Curve_ComputeTangents(CurveSlot *curve)
{
    const int n = curve->knotCount;
    CurveKnot *knots = curve->knots;
    for (int i = 1; i < n - 1; ++i)
    {
        float toNext[3];
        float toPrevious[3];
        float a[3];
        float b[3];
        float difference[3];
        Math_SubtractVec3(knots[i + 1].position, knots[i].position, toNext);
        Math_SubtractVec3(knots[i - 1].position, knots[i].position, toPrevious);
        TangentDirection(toNext, a);
        TangentDirection(toPrevious, b);
        // With both directions at unit length, their difference is at right angles to the bisector
        // of the corner, so the curve turns evenly there. On a straight line the two are opposite
        // and the difference points straight ahead.
        Math_SubtractVec3(a, b, difference);
        TangentDirection(difference, knots[i].tangent);
    }
    EndPointTangent(knots[0].position, knots[1].position, knots[0].segmentLength, knots[1].tangent, knots[0].tangent);
    EndPointTangent(knots[n - 2].position, knots[n - 1].position, knots[n - 2].segmentLength, knots[n - 2].tangent,
                    knots[n - 1].tangent);
    if (curve->kind == CURVE_KIND_PLAIN)
        return;
    // A tangent sees only its direct neighbours in a pass, so three passes carry an influence up
    // to three knots along the curve. The speed scaling is repeated each time because smoothing
    // rebuilds the tangents it had lowered.
    for (int pass = 0; pass < 3; ++pass)
    {
        Curve_SmoothTangents(curve);
        if (curve->kind == CURVE_KIND_TIMED)
            Curve_ScaleTimedTangents(curve);
    }
}

void EvaluateHermite(const CurveSlot *curve, float d, float out[3])
{
    const int n = curve->knotCount;
    const CurveKnot *knots = curve->knots;
    // The search stays on the last real segment (n - 2) even when rounding
    // leaves d just past the summed lengths.
    int k = 0;
    // end is the summed length up to the end of segment k. With lengths 3, 4 and 5 and d = 5 the
    // search stops at k = 1 with end = 7, and u = (5 - 3) / 4 = 0.5.
    float end = knots[0].segmentLength;
    while (d > end && k < n - 2)
    {
        ++k;
        end += knots[k].segmentLength;
    }
    const float length = knots[k].segmentLength;
    float u = d - (end - length);
    if (length != 0.0f)
        u /= length;
    if (u < 0.0f)
        u = 0.0f;
    else if (u > 1.0f)
        u = 1.0f;
    float m0[3];
    float m1[3];
    // Stored tangents are per unit of length or time, while the Hermite form wants them per unit
    // of u, which spans the whole segment.
    Math_ScaleVec3(knots[k].tangent, length, m0);
    Math_ScaleVec3(knots[k + 1].tangent, length, m1);
    Curve_HermitePoint(knots[k].position, m0, knots[k + 1].position, m1, u, out);
}

void EvaluateBezier(const CurveSlot *curve, float d, float out[3])
{
    const int n = curve->knotCount;
    const CurveKnot *knots = curve->knots;
    int v;
    // Below four knots, v = 0 makes w reach past the last knot, and the check further down answers
    // with that knot.
    if (n < 4 || d <= knots[0].distance)
    {
        v = 0;
    }
    else
    {
        int i = 1;
        while (i < n && !(d <= knots[i].distance))
            ++i;
        if (i == n)
        {
            // Past the last knot.
            Math_CopyVec3(knots[n - 1].position, out);
            return;
        }
        // Rounds the found knot down to the start of its segment: knots 1 to 3 give 0, knots 4 to
        // 6 give 3, and knot 7 gives 6.
        v = i <= 3 ? 0 : 3 * ((i - 4) / 3) + 3;
    }
    const int w = v + 3;
    if (w >= n)
    {
        // Too few knots for a whole segment (a Bezier curve that was not
        // finished): the last knot.
        Math_CopyVec3(knots[n - 1].position, out);
        return;
    }
    // Distances only add up, so an end this close to 0 means the knots up to it practically
    // coincide.
    if (!(knots[w].distance > 0.000001f))
    {
        Math_CopyVec3(knots[v].position, out);
        return;
    }
    const float span = knots[w].distance - knots[v].distance;
    // t follows the summed lengths between the control points, not the arc length, so the speed
    // along the curve itself can vary. A span of 0 gives t = 0 instead of a division by zero.
    const float t = span > 0.0f ? (d - knots[v].distance) / span : 0.0f;
    Curve_BezierPoint(knots[v].position, knots[v + 1].position, knots[v + 2].position, knots[w].position, t, out);
}

void Curve_Evaluate(const CurveSlot *curve, float fraction, float out[3])
{
    // Written as a negated test so that NaN is also turned into 0.
    if (!(fraction >= 0.0f))
        fraction = 0.0f;
    else if (fraction > 1.0f)
        fraction = 1.0f;
    const int n = curve->knotCount;
    if (n <= 1)
    {
        // No segment: the only knot, or the origin of an empty curve.
        Math_CopyVec3(curve->knots[0].position, out);
        return;
    }
    const float d = fraction * curve->totalLength;
    if (curve->kind == CURVE_KIND_BEZIER)
        EvaluateBezier(curve, d, out);
    else
        EvaluateHermite(curve, d, out);
}

// Gives the fraction that Curve_Evaluate multiplies by totalLength again; a curve without length
// stays at 0.
float CursorFraction(const CurveSlot *curve, float position)
{
    return curve->totalLength != 0.0f ? position / curve->totalLength : 0.0f;
}

void Curve_RunNotifyCallback(uint32_t notifyName, int32_t slotNumber, int knotIndex)
{
    if (!curveNotifyCallback)
        return;  // no "Callback_CurveNotify" in the level's scripts
    // The world is looked up before anything is pushed, so leaving here keeps the script stack as
    // it was.
    gentity *world = G_EntityByNumber(CURVE_WORLD_ENTITY);
    if (!world)
        return;
    int argCount = 2;
    // A knotIndex of -1 means that there is no index to send. argCount has to match the number of
    // values pushed.
    if (knotIndex != -1)
    {
        Scr_PushInt(knotIndex, SCRIPT_INSTANCE_SERVER);
        argCount = 3;
    }
    Scr_PushInt(slotNumber, SCRIPT_INSTANCE_SERVER);
    Scr_PushStringId(notifyName, SCRIPT_INSTANCE_SERVER);
    const uint32_t thread = G_StartEntityThread(world, curveNotifyCallback, argCount);
    // Nothing here uses the thread again, so its handle is given back at once.
    Scr_ReleaseThreadHandle(thread, SCRIPT_INSTANCE_SERVER);
}

// Sends one notification to an entity; nothing is pushed unless the entity
// exists, so no argument is left behind on the script stack.
void NotifyEntity(int32_t entityNumber, uint32_t notifyName, int32_t slotNumber, int knotIndex)
{
    // CURVE_NO_ENTITY is both the mark for no receiver and the upper limit for entity numbers.
    if (entityNumber == CURVE_NO_ENTITY || entityNumber < 0 || entityNumber >= CURVE_NO_ENTITY)
        return;
    gentity *entity = G_EntityByNumber(entityNumber);
    if (!entity)
        return;
    int argCount = 1;
    if (knotIndex != -1)
    {
        Scr_PushInt(knotIndex, SCRIPT_INSTANCE_SERVER);
        argCount = 2;
    }
    Scr_PushInt(slotNumber, SCRIPT_INSTANCE_SERVER);
    G_NotifyEntity(entity, notifyName, argCount);
}

// The first receiver is an entity or the callback, with the entity taking precedence; the second
// entity is told in addition to either.
void NotifyBoth(const CurveSlot *curve, uint32_t notifyName, int knotIndex)
{
    if (curve->notifyEntity != CURVE_NO_ENTITY)
        NotifyEntity(curve->notifyEntity, notifyName, curve->slotNumber, knotIndex);
    else if (curve->useCallback)
        Curve_RunNotifyCallback(notifyName, curve->slotNumber, knotIndex);
    NotifyEntity(curve->secondNotifyEntity, notifyName, curve->slotNumber, knotIndex);
}

void Curve_NotifyKnot(const CurveSlot *curve, int knotIndex)
{
    // Start and end go out without an index and before the node hit, so knot 0 sends curve_start
    // and then curve_nodehit with 0. A curve with a single knot sends the start but not the end.
    if (knotIndex == 0)
        NotifyBoth(curve, scr_const.curve_start, -1);
    else if (knotIndex == curve->knotCount - 1)
        NotifyBoth(curve, scr_const.curve_end, -1);
    NotifyBoth(curve, scr_const.curve_nodehit, knotIndex);
}

// Moves a cursor by the elapsed time (times the speed unless timed), capped
// at the curve's end.
bool AdvanceCursor(CurveSlot *curve, float elapsed, float *cursor)
{
    if (curve->stopped)
        return false;
    // On a timed curve the cursor is a time, so elapsed must be in the unit of the durations.
    // Otherwise it is a length: a speed of 200 and an elapsed time of 0.05 move it by 10.
    float delta = elapsed;
    if (curve->kind != CURVE_KIND_TIMED)
        delta *= curve->speed;
    *cursor += delta;
    if (*cursor > curve->totalLength)
        *cursor = curve->totalLength;
    return true;
}

void Curve_AdvancePlayPosition(CurveSlot *curve, float elapsed) { AdvanceCursor(curve, elapsed, &curve->playPosition); }

void Curve_AdvanceNotifyPosition(CurveSlot *curve, float elapsed)
{
    if (!AdvanceCursor(curve, elapsed, &curve->notifyPosition))
        return;
    // Sends at most one knot per call, in curve order. If a long step passes three knots, they are
    // reported over three calls; the cursor stays at the end meanwhile, so the late ones still go
    // out unless the curve is stopped.
    for (int i = 0; i < curve->knotCount; ++i)
    {
        CurveKnot *knot = &curve->knots[i];
        if (!knot->notified && knot->distance <= curve->notifyPosition)
        {
            // Marked before sending, so that a rewind made in response to the notification would
            // not have its cleared flag set again.
            knot->notified = 1;
            Curve_NotifyKnot(curve, i);
            return;
        }
    }
}

// The point and the order the knot sort compares against.
const float *sortPoint;
bool sortNearestFirst;

// Knots whose squared distances differ by less than 1 compare equal.
int CompareKnotDistances(const CurveKnot *a, const CurveKnot *b)
{
    const float da = Math_DistanceSquaredVec3(a->position, sortPoint);
    const float db = Math_DistanceSquaredVec3(b->position, sortPoint);
    return static_cast<int>(sortNearestFirst ? da - db : db - da);
}

}  // namespace

// Takes the first free slot and returns its number, or -1 when all are taken; SlotOf rejects -1,
// so later calls with it have no effect.
int Curve_AllocSlot()
{
    // The lock makes the search and the marking one step, so two threads cannot claim the same
    // slot.
    Sys_AcquireLock(CRITSECT_CURVES);
    int found = -1;
    for (int slot = 0; slot < CURVE_SLOT_COUNT; ++slot)
    {
        if (!curveSlots[slot].inUse)
        {
            curveSlots[slot].inUse = 1;
            found = slot;
            break;
        }
    }
    Sys_ReleaseLock(CRITSECT_CURVES);
    return found;
}

void Curve_FreeSlot(int slot)
{
    if (CurveSlot *curve = SlotOf(slot))
        Curve_ResetSlot(curve);
}

void Curve_ResetSlot(CurveSlot *curve)
{
    float debugColor[4];
    memcpy(debugColor, curve->debugColor, sizeof(debugColor));
    // The number has to survive the reset because notifications send it to scripts as the curve's
    // identity.
    const int32_t slotNumber = curve->slotNumber;
    *curve = CurveSlot();
    memcpy(curve->debugColor, debugColor, sizeof(debugColor));
    curve->slotNumber = slotNumber;
}

void Curve_ResetAll()
{
    for (int slot = 0; slot < CURVE_SLOT_COUNT; ++slot)
    {
        Curve_ResetSlot(&curveSlots[slot]);
        // Gives each slot the number that later single resets preserve.
        curveSlots[slot].slotNumber = slot;
    }
}

void Curve_Startup()
{
    debugCurves = Dvar_DeclareBool("debugCurves", false, DVAR_FLAG_NONE, "Draw active curves.");
    curveNotifyCallback = 0;
    Curve_ResetAll();
}

void Curve_AddPoint(int slot, const float point[3])
{
    if (CurveSlot *curve = SlotOf(slot))
        AppendKnot(curve, slot, point, false, 0.0f);
}

void Curve_AddTimedPoint(int slot, const float point[3], float duration)
{
    CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return;
    AppendKnot(curve, slot, point, true, duration);
    // One timed point makes the whole curve timed, since its segment lengths are now durations.
    // Curve_SetPlain and Curve_SetSmoothed leave such a curve alone, but Curve_SetBezier does
    // replace the kind.
    curve->kind = CURVE_KIND_TIMED;
}

void Curve_SetPlain(int slot)
{
    CurveSlot *curve = SlotOf(slot);
    if (curve && curve->kind != CURVE_KIND_TIMED)
        curve->kind = CURVE_KIND_PLAIN;
}

void Curve_SetSmoothed(int slot)
{
    CurveSlot *curve = SlotOf(slot);
    if (curve && curve->kind != CURVE_KIND_TIMED)
        curve->kind = CURVE_KIND_SMOOTHED;
}

void Curve_SetBezier(int slot)
{
    if (CurveSlot *curve = SlotOf(slot))
        curve->kind = CURVE_KIND_BEZIER;
}

// Call this after the last point, the choice of kind and any sort, as each of them changes what
// the tangents or the padding are built from. Bezier curves only need padding, because their knots
// are the control points themselves.
void Curve_Finish(int slot)
{
    CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return;
    if (curve->kind == CURVE_KIND_BEZIER)
    {
        Curve_PadBezier(curve, slot);
        return;
    }
    if (curve->knotCount < 2)
    {
        // No segment to take tangents from.
        if (curve->knotCount == 1)
            curve->knots[0].tangent[0] = curve->knots[0].tangent[1] = curve->knots[0].tangent[2] = 0.0f;
        return;
    }
    Curve_ComputeTangents(curve);
}

float Curve_GetLength(int slot)
{
    const CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return 0.0f;
    // For the other kinds the result is the sum of straight distances between knots, which is also
    // the scale the cursors move on.
    if (curve->kind != CURVE_KIND_TIMED)
        return curve->totalLength;
    // A timed curve's parameter is time: measure its path with 32 chords per
    // segment.
    float length = 0.0f;
    float start = 0.0f;
    for (int k = 0; k < curve->knotCount; ++k)
    {
        // The last knot starts no segment; Curve_Evaluate clamps anything past the end, so its
        // turn adds nothing beyond rounding.
        const float end = start + curve->knots[k].segmentLength;
        const float step = (end - start) * 0.03125f;
        float previous[3];
        Curve_Evaluate(curve, CursorFraction(curve, start), previous);
        for (int i = 0; i < 32; ++i)
        {
            start += step;
            float point[3];
            Curve_Evaluate(curve, CursorFraction(curve, start), point);
            length += Math_DistanceVec3(point, previous);
            Math_CopyVec3(point, previous);
        }
    }
    return length;
}

void Curve_EvaluateAtFraction(int slot, float fraction, float out[3])
{
    const CurveSlot *curve = SlotOf(slot);
    if (!curve)
    {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    Curve_Evaluate(curve, fraction, out);
}

void Curve_EvaluateAtPlayPosition(int slot, float out[3])
{
    const CurveSlot *curve = SlotOf(slot);
    // A bad slot is passed on as well, so that out is still filled with zeros.
    Curve_EvaluateAtFraction(slot, curve ? CursorFraction(curve, curve->playPosition) : 0.0f, out);
}

void Curve_EvaluateAtNotifyPosition(int slot, float out[3])
{
    const CurveSlot *curve = SlotOf(slot);
    Curve_EvaluateAtFraction(slot, curve ? CursorFraction(curve, curve->notifyPosition) : 0.0f, out);
}

void Curve_SortByDistance(int slot, const float point[3], bool nearestFirst)
{
    CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return;
    sortPoint = point;
    sortNearestFirst = nearestFirst;
    // An insertion sort: the comparison treats near-equal distances as equal,
    // which is not a consistent order, and this sort stays inside the array
    // whatever the comparison answers.
    CurveKnot *knots = curve->knots;
    for (int i = 1; i < curve->knotCount; ++i)
    {
        // The whole knot moves, including its old tangent and notified flag.
        const CurveKnot moving = knots[i];
        int j = i;
        // The strict comparison keeps knots that compare equal in their existing order.
        while (j > 0 && CompareKnotDistances(&moving, &knots[j - 1]) < 0)
        {
            knots[j] = knots[j - 1];
            --j;
        }
        knots[j] = moving;
    }
    sortPoint = nullptr;
    curve->totalLength = 0.0f;
    // The knot that is now first may still carry a distance from its old place. All lengths are
    // rebuilt as straight distances, replacing any durations: knots sorted to x = 0, 3, 7 get
    // distances 0, 3, 7.
    if (curve->knotCount > 0)
        knots[0].distance = 0.0f;
    for (int i = 1; i < curve->knotCount; ++i)
    {
        knots[i - 1].segmentLength = Math_DistanceVec3(knots[i - 1].position, knots[i].position);
        curve->totalLength += knots[i - 1].segmentLength;
        knots[i].distance = curve->totalLength;
    }
}

void Curve_Start(int slot)
{
    if (CurveSlot *curve = SlotOf(slot))
        curve->stopped = 0;
}

void Curve_Stop(int slot)
{
    if (CurveSlot *curve = SlotOf(slot))
        curve->stopped = 1;
}

// Returns both cursors to the start and forgets which knots were reported, so they are sent again.
// It also stops the curve, so Curve_Start has to follow to play it.
void Curve_Rewind(int slot)
{
    CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return;
    curve->playPosition = 0.0f;
    curve->notifyPosition = 0.0f;
    curve->stopped = 1;
    for (int i = 0; i < CURVE_MAX_KNOTS; ++i)
        curve->knots[i].notified = 0;
}

void Curve_SetSpeed(int slot, float speed)
{
    if (CurveSlot *curve = SlotOf(slot))
        curve->speed = speed;
}

void Curve_SetNotifyEntity(int slot, const int32_t *entityNumber)
{
    CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return;
    // The pointer is read unconditionally and must not be null. Passing CURVE_NO_ENTITY leaves the
    // curve without a first receiver, as the callback is switched off too.
    curve->notifyEntity = *entityNumber;
    curve->useCallback = 0;
}

void Curve_SetNotifyCallback(int slot)
{
    CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return;
    // The entity must be cleared, because NotifyBoth would prefer it to the callback.
    curve->notifyEntity = CURVE_NO_ENTITY;
    curve->useCallback = 1;
}

void Curve_SetSecondNotifyEntity(int slot, const int32_t *entityNumber)
{
    if (CurveSlot *curve = SlotOf(slot))
        curve->secondNotifyEntity = *entityNumber;
}

void Curve_SetDebugDraw(int slot, const float color[4])
{
    CurveSlot *curve = SlotOf(slot);
    if (!curve)
        return;
    curve->debugDraw = 1;
    // Without a color the stored one is kept but marked as not to be used.
    if (color)
    {
        memcpy(curve->debugColor, color, sizeof(curve->debugColor));
        curve->hasDebugColor = 1;
    }
    else
    {
        curve->hasDebugColor = 0;
    }
}

void Curve_ClearDebugDraw(int slot)
{
    if (CurveSlot *curve = SlotOf(slot))
        curve->debugDraw = 0;
}

uint8_t Curve_IsInUse(int slot)
{
    const CurveSlot *curve = SlotOf(slot);
    return curve ? curve->inUse : 0;
}

// Moves only the play cursors; the notify cursors wait for Curve_UpdateNotify, so the two can be
// driven at different times. Drawing comes first and thus sees the positions before this step.
void Curve_Update(float elapsed)
{
    Curve_DebugDrawAll();
    for (int slot = 0; slot < CURVE_SLOT_COUNT; ++slot)
        if (curveSlots[slot].inUse)
            Curve_AdvancePlayPosition(&curveSlots[slot], elapsed);
}

void Curve_UpdateNotify(float elapsed)
{
    for (int slot = 0; slot < CURVE_SLOT_COUNT; ++slot)
        if (curveSlots[slot].inUse)
            Curve_AdvanceNotifyPosition(&curveSlots[slot], elapsed);
}

void Curve_DebugDrawAll()
{
    const bool drawAll = Dvar_GetBool(debugCurves);
    for (int slot = 0; slot < CURVE_SLOT_COUNT; ++slot)
    {
        const CurveSlot *curve = &curveSlots[slot];
        if (curve->inUse && (curve->debugDraw || drawAll))
            Curve_DebugDraw(curve);
    }
}

void Curve_DebugDraw(const CurveSlot *)
{
    // A dedicated server draws nothing.
}

void Curve_FindNotifyCallback()
{
    // Leaves the handle unchanged when the dvar is missing or not 0.
    if (!g_connectpaths || g_connectpaths->current.integer != 0)
        return;
    curveNotifyCallback =
        Scr_FindScriptFunction(SCRIPT_INSTANCE_SERVER, "maps/_callbackglobal", "Callback_CurveNotify");
}

int Curve_NotifyCallbackHandle() { return curveNotifyCallback; }

void Curve_HermitePoint(const float p0[3], const float m0[3], const float p1[3], const float m1[3], float u,
                        float out[3])
{
    // The rows belong to u^3, u^2, u and 1, and the columns to p0, p1, m0 and m1, so the rows of
    // geometry must keep that order. At u = 0.5 the weights come to 0.5, 0.5, 0.125 and -0.125.
    static const float basis[4][4] = {
        {2.0f, -2.0f, 1.0f, 1.0f},
        {-3.0f, 3.0f, -2.0f, -1.0f},
        {0.0f, 0.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 0.0f},
    };
    const float geometry[4][4] = {
        {p0[0], p0[1], p0[2], 0.0f},
        {p1[0], p1[1], p1[2], 0.0f},
        {m0[0], m0[1], m0[2], 0.0f},
        {m1[0], m1[1], m1[2], 0.0f},
    };
    float coefficients[4][4];
    Math_MultiplyMatrix44(basis, geometry, coefficients);
    const float powers[4] = {u * u * u, u * u, u, 1.0f};
    float result[4];
    Math_MultiplyVec4ByMatrix44(powers, coefficients, result);
    Math_CopyVec3(result, out);
}

void Curve_BezierPoint(const float p0[3], const float p1[3], const float p2[3], const float p3[3], float t,
                       float out[3])
{
    const float s = 1.0f - t;
    // The weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8. The curve starts at p0
    // and ends at p3, while p1 and p2 in general only pull on it.
    for (int k = 0; k < 3; ++k)
        out[k] = s * s * s * p0[k] + 3.0f * s * s * t * p1[k] + 3.0f * s * t * t * p2[k] + t * t * t * p3[k];
}

// Solves the tangent at knot k from the one at k + 1, so k must not be the last knot.
void Curve_StartTangent(const CurveKnot *knots, int k, float out[3])
{
    EndPointTangent(knots[k].position, knots[k + 1].position, knots[k].segmentLength, knots[k + 1].tangent, out);
}

// The mirror case for the segment ending at knot k, which must be at least 1.
void Curve_EndTangent(const CurveKnot *knots, int k, float out[3])
{
    EndPointTangent(knots[k - 1].position, knots[k].position, knots[k - 1].segmentLength, knots[k - 1].tangent, out);
}
