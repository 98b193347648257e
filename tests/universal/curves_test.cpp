// Curves: slots, building and finishing, evaluation, cursors and knot
// notifications, and the limits that keep every access inside a slot.
#include "universal/curves.h"

#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// The curve pool is one global array shared by the whole program, so the fixture resets it before
// and after each test. Without that, a slot left in use by one test would shift the numbers that
// the next test is handed.
class CurveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Curve_ResetAll();
    }
    void TearDown() override { Curve_ResetAll(); }

    // Takes the lowest free slot, appends the points in order and returns the slot still
    // unfinished. The caller picks the kind first and then calls Curve_Finish, since the tangents
    // depend on the kind. It uses EXPECT rather than ASSERT because a fatal assertion can't be
    // used in a function that returns a value.
    static int NewCurve(const float (*points)[3], int count)
    {
        const int slot = Curve_AllocSlot();
        EXPECT_GE(slot, 0);
        for (int i = 0; i < count; ++i)
            Curve_AddPoint(slot, points[i]);
        return slot;
    }
};

// The tolerance is absolute and applies to each component by itself, so a tol of 0 demands exact
// equality. A failure is reported at these lines, not at the caller's.
void ExpectPointNear(const float *actual, const float *expected, float tol)
{
    EXPECT_NEAR(actual[0], expected[0], tol);
    EXPECT_NEAR(actual[1], expected[1], tol);
    EXPECT_NEAR(actual[2], expected[2], tol);
}

TEST_F(CurveTest, SlotsAllocateLowestFirstAndRunOut)
{
    // Empties the pool completely, which also proves that slots come out in the order 0, 1, 2 and
    // so on. With nothing left, the next request must give -1.
    for (int i = 0; i < CURVE_SLOT_COUNT; ++i)
        EXPECT_EQ(Curve_AllocSlot(), i);
    EXPECT_EQ(Curve_AllocSlot(), -1);
    EXPECT_EQ(Curve_IsInUse(31), 1);
    // Slot 7 is now the one gap in a full pool, so the next allocation has to search from the
    // start and find it again.
    Curve_FreeSlot(7);
    EXPECT_EQ(Curve_IsInUse(7), 0);
    EXPECT_EQ(Curve_AllocSlot(), 7);

    // A failed allocation's -1 (or any number outside the pool) is ignored.
    const float p[3] = {1, 2, 3};
    Curve_AddPoint(-1, p);
    Curve_AddTimedPoint(CURVE_SLOT_COUNT, p, 1);
    Curve_Finish(-1);
    Curve_FreeSlot(-1);
    EXPECT_EQ(Curve_IsInUse(-1), 0);
    EXPECT_EQ(Curve_GetLength(-1), 0);
    // The output is filled with 9 beforehand so that a 0 proves the evaluator wrote the point,
    // rather than returning early and leaving the caller's values in place.
    float out[3] = {9, 9, 9};
    Curve_EvaluateAtFraction(-1, 0.5f, out);
    EXPECT_EQ(out[0], 0);
    Curve_EvaluateAtPlayPosition(40, out);
    EXPECT_EQ(out[1], 0);
}

TEST_F(CurveTest, FreedSlotReturnsToResetState)
{
    // Moves one setting after another off its default, so that the checks below can't pass just
    // because a field was never changed.
    const int slot = Curve_AllocSlot();
    const float color[4] = {1, 0, 0, 1};
    Curve_SetDebugDraw(slot, color);
    Curve_SetSpeed(slot, 3);
    Curve_SetBezier(slot);
    const int32_t entity = 4;
    Curve_SetNotifyEntity(slot, &entity);
    Curve_Start(slot);
    const float p[3] = {1, 1, 1};
    Curve_AddPoint(slot, p);
    Curve_FreeSlot(slot);
    // The slot lives in the global array, so its fields can still be read through this reference
    // after it has been freed.
    const CurveSlot &c = curveSlots[slot];
    EXPECT_EQ(c.inUse, 0);
    EXPECT_EQ(c.knotCount, 0);
    // 12 is the default speed, the same value that the cursor test sees as 12 units covered in an
    // update of 1.
    EXPECT_EQ(c.speed, 12.0f);
    EXPECT_EQ(c.kind, CURVE_KIND_PLAIN);
    EXPECT_EQ(c.notifyEntity, CURVE_NO_ENTITY);
    EXPECT_EQ(c.secondNotifyEntity, CURVE_NO_ENTITY);
    EXPECT_EQ(c.stopped, 1);
    EXPECT_EQ(c.debugDraw, 0);
    // Only the flag says whether a debug colour applies. The colour values themselves survive the
    // free, so code must test hasDebugColor before using them.
    EXPECT_EQ(c.hasDebugColor, 0);
    EXPECT_EQ(c.debugColor[0], 1);  // the colour and the slot number stay
    EXPECT_EQ(c.slotNumber, slot);
    // The point added above had x = 1, so a 0 here shows that the knots are wiped as well as the
    // count.
    EXPECT_EQ(c.knots[0].position[0], 0);
}

TEST_F(CurveTest, StartupDeclaresTheDvarAndNumbersSlots)
{
    Curve_Startup();
    const DvarRecord *dvar = Dvar_Lookup("debugCurves");
    ASSERT_NE(dvar, nullptr);
    EXPECT_STREQ(dvar->description, "Draw active curves.");
    EXPECT_EQ(dvar->type, DVAR_TYPE_BOOL);
    EXPECT_EQ(Curve_NotifyCallbackHandle(), 0);
    for (int i = 0; i < CURVE_SLOT_COUNT; ++i)
        EXPECT_EQ(curveSlots[i].slotNumber, i);
    // Drawing is empty on the server but runs over the flagged slots.
    const int slot = Curve_AllocSlot();
    // A null colour is accepted and leaves hasDebugColor at 0, so no colour is read through the
    // pointer.
    Curve_SetDebugDraw(slot, nullptr);
    EXPECT_EQ(curveSlots[slot].hasDebugColor, 0);
    // Nothing is checked about the result, so this passes as long as the walk over the slots
    // returns.
    Curve_DebugDrawAll();
    Curve_ClearDebugDraw(slot);
    EXPECT_EQ(curveSlots[slot].debugDraw, 0);
    // Without the game's g_connectpaths the callback is not looked up.
    Curve_FindNotifyCallback();
    EXPECT_EQ(Curve_NotifyCallbackHandle(), 0);
}

TEST_F(CurveTest, AppendingMeasuresSegments)
{
    // The chords are a 3-4-5 triangle, then a straight rise of 12. Each length is kept on the knot
    // where the segment starts, so knot 0 holds 5, knot 1 holds 12 and the last knot holds 0. The
    // distances are the running sum 0, 5, 17, whose last value is also the total.
    const float points[3][3] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
    const int slot = NewCurve(points, 3);
    const CurveSlot &c = curveSlots[slot];
    EXPECT_EQ(c.knotCount, 3);
    EXPECT_FLOAT_EQ(c.knots[0].segmentLength, 5);
    EXPECT_FLOAT_EQ(c.knots[1].segmentLength, 12);
    EXPECT_EQ(c.knots[2].segmentLength, 0);
    EXPECT_EQ(c.knots[0].distance, 0);
    EXPECT_FLOAT_EQ(c.knots[2].distance, 17);
    EXPECT_FLOAT_EQ(c.totalLength, 17);
    EXPECT_FLOAT_EQ(Curve_GetLength(slot), 17);
}

TEST_F(CurveTest, TimedCurveTotalsItsDurations)
{
    const int slot = Curve_AllocSlot();
    float expected = 0;
    for (int i = 0; i < 8; ++i)
    {
        // The points lie 10 apart, so chord lengths would total 70. A total of about 0.7 shows
        // that a timed curve adds up durations and not distances.
        const float p[3] = {static_cast<float>(i) * 10, 0, 0};
        const float duration = i == 0 ? 0.0f : 0.1f;
        Curve_AddTimedPoint(slot, p, duration);
        // The sum is built one duration at a time in the order the curve receives them, so both
        // sides collect much the same rounding error.
        expected += duration;
    }
    EXPECT_EQ(curveSlots[slot].kind, CURVE_KIND_TIMED);
    EXPECT_FLOAT_EQ(curveSlots[slot].totalLength, expected);
    // The kind setters leave a timed curve timed; Bezier always wins.
    Curve_SetPlain(slot);
    Curve_SetSmoothed(slot);
    EXPECT_EQ(curveSlots[slot].kind, CURVE_KIND_TIMED);
    // Bezier replaces even the timed kind. After that nothing holds the kind any more, which is
    // why the following SetSmoothed takes effect.
    Curve_SetBezier(slot);
    EXPECT_EQ(curveSlots[slot].kind, CURVE_KIND_BEZIER);
    Curve_SetSmoothed(slot);
    EXPECT_EQ(curveSlots[slot].kind, CURVE_KIND_SMOOTHED);
}

TEST_F(CurveTest, PlainTangentsUseAxisDirectionsUnnormalised)
{
    // An inner direction with a zero component is used at its own length.
    const float points[3][3] = {{0, 0, 0}, {10, 0, 0}, {20, 10, 0}};
    // The expected values must be worked out with the raw chords, because both have z = 0 and so
    // take the path without normalising.
    const int slot = NewCurve(points, 3);
    Curve_Finish(slot);
    const CurveKnot *k = curveSlots[slot].knots;
    // (10, 10, 0) - (-10, 0, 0), neither normalised.
    const float inner[3] = {20, 10, 0};
    ExpectPointNear(k[1].tangent, inner, 1e-4f);
    // An end tangent is half of three times the unit chord minus the neighbouring inner tangent.
    // Here the chord is (10, 0, 0), so ((3, 0, 0) - (20, 10, 0)) / 2 = (-8.5, -5, 0).
    const float start[3] = {-8.5f, -5, 0};
    ExpectPointNear(k[0].tangent, start, 1e-4f);
    // The last chord (10, 10, 0) has length sqrt(200), so three times its unit vector is about
    // 2.12 in x and y. Subtracting (20, 10, 0) and halving gives about (-8.94, -3.94, 0).
    const float s = 3 / std::sqrt(200.0f) * 10;
    const float end[3] = {(s - 20) * 0.5f, (s - 10) * 0.5f, 0};
    ExpectPointNear(k[2].tangent, end, 1e-4f);
    // The two end helpers are called again on the finished knots. They read the inner tangent that
    // Curve_Finish stored at knot 1, so they must give the same end tangents a second time.
    float helper[3];
    Curve_StartTangent(k, 0, helper);
    ExpectPointNear(helper, start, 1e-4f);
    Curve_EndTangent(k, 2, helper);
    ExpectPointNear(helper, end, 1e-4f);

    // Off the axes the inner direction is normalised (to within the fast
    // inverse square root).
    const float tilted[3][3] = {{0, 0, 0}, {10, 1, 2}, {20, 12, 5}};
    // The chords are (10, 1, 2) and (10, 11, 3), with no zero component, so the other path is
    // taken and the tangent comes out about 1 long.
    const int other = NewCurve(tilted, 3);
    Curve_Finish(other);
    EXPECT_NEAR(Math_LengthVec3(curveSlots[other].knots[1].tangent), 1, 0.005f);
}

TEST_F(CurveTest, StraightLinesStayStraightForEveryKind)
{
    // Its squares are 0.36, 0.2304 and 0.4096, which add up to 1. Because no component is zero,
    // the chords avoid the case where directions are left unnormalised, which would upset the even
    // spacing checked below.
    const float d[3] = {0.6f, 0.48f, 0.64f};  // a unit direction off every axis
    for (int kind : {CURVE_KIND_PLAIN, CURVE_KIND_SMOOTHED, CURVE_KIND_TIMED})
    {
        const int slot = Curve_AllocSlot();
        for (int i = 0; i < 5; ++i)
        {
            float p[3];
            Math_ScaleVec3(d, 10.0f * static_cast<float>(i), p);
            // With 2 per segment the knots lie at times 0, 2, 4, 6 and 8, so the fractions 0.25,
            // 0.5 and 1 fall exactly on knots. This works only because the 2 passed with the first
            // point adds nothing: no segment leads to it.
            if (kind == CURVE_KIND_TIMED)
                Curve_AddTimedPoint(slot, p, 2);
            else
                Curve_AddPoint(slot, p);
        }
        // The kind has to be set before Curve_Finish, which computes the tangents from it.
        if (kind == CURVE_KIND_SMOOTHED)
            Curve_SetSmoothed(slot);
        Curve_Finish(slot);
        for (float f : {0.0f, 0.1f, 0.25f, 0.375f, 0.5f, 0.9f, 1.0f})
        {
            float out[3];
            float expected[3];
            Curve_EvaluateAtFraction(slot, f, out);
            Math_ScaleVec3(d, 40 * f, expected);
            if (kind != CURVE_KIND_TIMED || f == 0.25f || f == 0.5f || f == 1.0f)
            {
                // Evenly spaced in distance (a timed curve: at its knots).
                ExpectPointNear(out, expected, 0.05f);
                continue;
            }
            // A timed curve's speed varies a little, but it stays on the line.
            float across[3];
            // The cross product with a unit direction is as long as the point's distance from the
            // line, whatever its position along it. That leaves the speed free and tests only the
            // path.
            Math_CrossVec3(out, d, across);
            EXPECT_NEAR(Math_LengthVec3(across), 0, 1e-3f);
        }
        if (kind == CURVE_KIND_TIMED)
        {
            // The curve's total is a time of 8, yet its length must be about 40, so
            // Curve_GetLength measures the path in space for this kind instead of returning the
            // total.
            EXPECT_NEAR(Curve_GetLength(slot), 40, 0.1f);
        }
        Curve_FreeSlot(slot);
    }
}

TEST_F(CurveTest, KnotsAreHitAndTheEndsClamp)
{
    // A bent path on purpose: on a straight one, a wrong tangent or a wrong segment could still
    // give points that look right.
    const float points[4][3] = {{0, 0, 0}, {10, 0, 5}, {10, 20, 5}, {-5, 20, 0}};
    for (int kind : {CURVE_KIND_PLAIN, CURVE_KIND_SMOOTHED})
    {
        const int slot = NewCurve(points, 4);
        if (kind == CURVE_KIND_SMOOTHED)
            Curve_SetSmoothed(slot);
        Curve_Finish(slot);
        const CurveSlot &c = curveSlots[slot];
        for (int i = 0; i < 4; ++i)
        {
            float out[3];
            // A knot's own distance divided by the total is the fraction at which it is reached,
            // so each point must come back from its own fraction.
            Curve_EvaluateAtFraction(slot, c.knots[i].distance / c.totalLength, out);
            ExpectPointNear(out, points[i], 1e-3f);
        }
        float out[3];
        // Fractions are clamped to the range 0 to 1: -3 gives the first knot and 7 the last.
        Curve_EvaluateAtFraction(slot, -3, out);
        ExpectPointNear(out, points[0], 1e-5f);
        Curve_EvaluateAtFraction(slot, 7, out);
        ExpectPointNear(out, points[3], 1e-4f);
        // NaN compares false with every bound, so a clamp has to catch it deliberately. The rule
        // is that it counts as the start.
        Curve_EvaluateAtFraction(slot, NAN, out);
        ExpectPointNear(out, points[0], 1e-5f);
        Curve_FreeSlot(slot);
    }
}

TEST_F(CurveTest, SmoothingAndTimedScalingChangeTheInnerTangents)
{
    const float points[4][3] = {{0, 0, 0}, {10, 3, 1}, {12, 20, 4}, {30, 25, 9}};
    // Both curves hold the same points and differ only in kind, so any difference in their
    // tangents comes from the smoothing.
    const int plain = NewCurve(points, 4);
    const int smoothed = NewCurve(points, 4);
    Curve_SetSmoothed(smoothed);
    Curve_Finish(plain);
    Curve_Finish(smoothed);
    EXPECT_GT(Math_DistanceVec3(curveSlots[plain].knots[1].tangent, curveSlots[smoothed].knots[1].tangent), 0.01f);

    // A timed curve whose durations equal its chord lengths moves at one
    // speed: the scaling factor is 1 and it matches the smoothed curve.
    const int timed = Curve_AllocSlot();
    // A duration belongs to the segment that leads to its point, so the first point gets 0 and
    // each later one its distance from the point before.
    for (int i = 0; i < 4; ++i)
        Curve_AddTimedPoint(timed, points[i], i == 0 ? 0 : Math_DistanceVec3(points[i], points[i - 1]));
    Curve_Finish(timed);
    for (int i = 0; i < 4; ++i)
        ExpectPointNear(curveSlots[timed].knots[i].tangent, curveSlots[smoothed].knots[i].tangent, 1e-4f);

    // Halving one segment's time doubles its speed; the knots are still
    // reached at their times.
    const int uneven = Curve_AllocSlot();
    // The knots are reached at times 0, 5, 6 and 11. The fraction 6/11 must therefore give knot 2
    // exactly, whatever the speeds on either side of it.
    const float durations[4] = {0, 5, 1, 5};
    for (int i = 0; i < 4; ++i)
        Curve_AddTimedPoint(uneven, points[i], durations[i]);
    Curve_Finish(uneven);
    float out[3];
    Curve_EvaluateAtFraction(uneven, 6.0f / 11.0f, out);
    ExpectPointNear(out, points[2], 1e-3f);
    Curve_EvaluateAtFraction(uneven, 1, out);
    ExpectPointNear(out, points[3], 1e-4f);
}

TEST_F(CurveTest, EvaluationStaysInsideTheKnots)
{
    const float points[3][3] = {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}};
    const int slot = NewCurve(points, 3);
    Curve_Finish(slot);
    CurveSlot &c = curveSlots[slot];
    // Rubbish beyond the last knot, and a total a little larger than the
    // summed segments (as rounding can leave it).
    c.knots[3].position[0] = 1e9f;
    c.knots[3].segmentLength = -1;
    c.knots[3].tangent[0] = 1e9f;
    // Fraction 1 now asks for a position slightly past the last knot's distance. A search that
    // kept going would move on to knot 3 and blend in the 1e9 values, so it has to stop at the
    // last real segment.
    c.totalLength *= 1.001f;
    float out[3];
    Curve_EvaluateAtFraction(slot, 1, out);
    ExpectPointNear(out, points[2], 1e-4f);

    // The same for a Bezier curve whose search passes its last knot.
    const float control[4][3] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
    // Four knots form one complete Bezier segment, so finishing adds no padding and knot 4 is the
    // first one outside the curve.
    const int bezier = NewCurve(control, 4);
    Curve_SetBezier(bezier);
    Curve_Finish(bezier);
    curveSlots[bezier].knots[4].position[0] = 1e9f;
    curveSlots[bezier].totalLength *= 1.001f;
    Curve_EvaluateAtFraction(bezier, 1, out);
    ExpectPointNear(out, control[3], 1e-4f);
}

TEST_F(CurveTest, TooFewKnotsToFinish)
{
    // A curve without knots evaluates to zero, and the 9s show that the zero was written.
    const int empty = Curve_AllocSlot();
    Curve_Finish(empty);
    float out[3] = {9, 9, 9};
    Curve_EvaluateAtFraction(empty, 0.5f, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Curve_GetLength(empty), 0);

    const float p[3] = {4, 5, 6};
    // One knot has no direction, so its tangent stays zero and every fraction must return the
    // point itself, exactly.
    const int single = Curve_AllocSlot();
    Curve_AddPoint(single, p);
    Curve_Finish(single);
    Curve_EvaluateAtFraction(single, 0.7f, out);
    ExpectPointNear(out, p, 0);
    EXPECT_EQ(curveSlots[single].knots[0].tangent[0], 0);

    // An unfinished Bezier curve of two knots gives its last knot.
    const float q[3] = {1, 1, 1};
    // A Bezier segment needs four knots, and before Curve_Finish nothing has padded these two. The
    // evaluator must fall back to the last knot rather than read two knots that were never added.
    const int bezier = Curve_AllocSlot();
    Curve_AddPoint(bezier, p);
    Curve_AddPoint(bezier, q);
    Curve_SetBezier(bezier);
    Curve_EvaluateAtFraction(bezier, 0.5f, out);
    ExpectPointNear(out, q, 0);
    Curve_FreeSlot(bezier);
    // An empty Bezier curve is not padded.
    Curve_SetBezier(empty);
    Curve_Finish(empty);
    EXPECT_EQ(curveSlots[empty].knotCount, 0);
}

TEST_F(CurveTest, ExtraPointsAreIgnoredWithAWarning)
{
    const int slot = Curve_AllocSlot();
    // Fills the slot to its limit, so the next append would have to write past the end of the knot
    // array.
    for (int i = 0; i < CURVE_MAX_KNOTS; ++i)
    {
        const float p[3] = {static_cast<float>(i), 0, 0};
        Curve_AddPoint(slot, p);
    }
    const float before = curveSlots[slot].totalLength;
    // The slot after this one must not be touched.
    const int next = Curve_AllocSlot();
    const float extra[3] = {500, 0, 0};
    // One capture covers both append calls, so the untimed and the timed path are both tried
    // against a full slot.
    PrintCapture capture;
    Curve_AddPoint(slot, extra);
    Curve_AddTimedPoint(slot, extra, 3);
    const std::string printed = capture.Text();
    EXPECT_EQ(curveSlots[slot].knotCount, CURVE_MAX_KNOTS);
    // The total must be untouched too. Adding the refused point's length would leave a total that
    // no knot reaches.
    EXPECT_EQ(curveSlots[slot].totalLength, before);
    // The next slot in the array is where an overrun would land, so its count and entity must
    // still hold their reset values.
    EXPECT_EQ(curveSlots[next].knotCount, 0);
    EXPECT_EQ(curveSlots[next].notifyEntity, CURVE_NO_ENTITY);
    EXPECT_NE(printed.find("ignored"), std::string::npos) << printed;
    EXPECT_NE(printed.find("^3"), std::string::npos);
}

TEST_F(CurveTest, BezierPadding)
{
    struct Case
    {
        int added;
        int padded;
    };
    // A run of Bezier segments that share their end knots needs 3n + 1 knots: 4, 7, 10 and so on
    // up to 100. Five knots are two short of 7, and 99 are one short of 100. A single knot also
    // fits 3n + 1 with n = 0 but is still raised to 4, the smallest real segment.
    const Case cases[] = {{1, 4}, {2, 4}, {4, 4}, {5, 7}, {6, 7}, {7, 7}, {8, 10}, {98, 100}, {99, 100}, {100, 100}};
    for (const Case &c : cases)
    {
        const int slot = Curve_AllocSlot();
        for (int i = 0; i < c.added; ++i)
        {
            // The x value equals the index, so the position of the last knot tells which point the
            // padding copied. The alternating y only bends the path.
            const float p[3] = {static_cast<float>(i), static_cast<float>(i % 2), 0};
            Curve_AddPoint(slot, p);
        }
        Curve_SetBezier(slot);
        Curve_Finish(slot);
        const CurveSlot &curve = curveSlots[slot];
        EXPECT_EQ(curve.knotCount, c.padded) << c.added;
        // Copies of the last knot keep its distance.
        EXPECT_EQ(curve.knots[curve.knotCount - 1].distance, curve.knots[c.added - 1].distance);
        EXPECT_EQ(curve.knots[curve.knotCount - 1].position[0], static_cast<float>(c.added - 1));
        Curve_FreeSlot(slot);
    }
}

TEST_F(CurveTest, BezierEvaluation)
{
    // Two segments share knot 3. Each chord is 10 long, so knot 3 lies at distance 30 and knot 6
    // at 60, and the halfway point of the first segment is at fraction 0.25.
    const float control[7][3] = {{0, 0, 0},    {0, 10, 0},   {10, 10, 0}, {10, 0, 0},
                                 {10, -10, 0}, {20, -10, 0}, {20, 0, 0}};
    const int slot = NewCurve(control, 7);
    Curve_SetBezier(slot);
    Curve_Finish(slot);
    EXPECT_EQ(curveSlots[slot].knotCount, 7);
    const CurveSlot &c = curveSlots[slot];
    float out[3];
    float expected[3];
    Curve_EvaluateAtFraction(slot, 0, out);
    ExpectPointNear(out, control[0], 1e-5f);
    Curve_EvaluateAtFraction(slot, 1, out);
    ExpectPointNear(out, control[6], 1e-4f);
    // Half way along the first control polygon: t = 0.5 of knots 0-3.
    Curve_EvaluateAtFraction(slot, c.knots[3].distance * 0.5f / c.totalLength, out);
    Curve_BezierPoint(control[0], control[1], control[2], control[3], 0.5f, expected);
    ExpectPointNear(out, expected, 1e-4f);
    // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so x = (30 + 10) / 8 = 5 and y = (30 + 30)
    // / 8 = 7.5. This checks the helper by hand, since the checks around it compare the evaluator
    // with that same helper.
    const float mid[3] = {5, 7.5f, 0};
    ExpectPointNear(expected, mid, 1e-5f);
    // Within the second segment: t measured from knot 3's distance.
    const float d = (c.knots[3].distance + c.knots[6].distance) * 0.5f;
    Curve_EvaluateAtFraction(slot, d / c.totalLength, out);
    Curve_BezierPoint(control[3], control[4], control[5], control[6], 0.5f, expected);
    ExpectPointNear(out, expected, 1e-4f);
}

TEST_F(CurveTest, HermiteHelperBasis)
{
    const float p0[3] = {0, 0, 0};
    const float p1[3] = {1, 2, 3};
    const float m0[3] = {1, 0, 0};
    const float m1[3] = {0, 1, 0};
    float out[3];
    // The arguments go point, tangent, point, tangent. Swapping the middle two would still
    // compile, since all of them are float pointers.
    Curve_HermitePoint(p0, m0, p1, m1, 0, out);
    ExpectPointNear(out, p0, 0);
    Curve_HermitePoint(p0, m0, p1, m1, 1, out);
    ExpectPointNear(out, p1, 1e-6f);
    // u = 0.5: (p0 + p1) / 2 + (m0 - m1) / 8.
    Curve_HermitePoint(p0, m0, p1, m1, 0.5f, out);
    const float half[3] = {0.5f + 0.125f, 1 - 0.125f, 1.5f};
    ExpectPointNear(out, half, 1e-6f);
}

TEST_F(CurveTest, SortByDistanceRebuildsDistances)
{
    // As added, the chords are 20, 30 and 40, a total of 90. After sorting they are 10, 20 and 10,
    // so a total of 40 shows that lengths and distances are measured again and not just moved with
    // their knots.
    const float points[4][3] = {{30, 0, 0}, {10, 0, 0}, {40, 0, 0}, {0, 0, 0}};
    const int slot = NewCurve(points, 4);
    const float origin[3] = {0, 0, 0};
    Curve_SortByDistance(slot, origin, true);
    const CurveSlot &c = curveSlots[slot];
    const float order[4] = {0, 10, 30, 40};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.knots[i].position[0], order[i]);
    EXPECT_EQ(c.knots[0].distance, 0);
    EXPECT_FLOAT_EQ(c.knots[2].distance, 30);
    EXPECT_FLOAT_EQ(c.knots[0].segmentLength, 10);
    EXPECT_FLOAT_EQ(c.totalLength, 40);
    // Reversing the order keeps the same chords, so the total stays 40 while the first and last
    // knots change places.
    Curve_SortByDistance(slot, origin, false);
    EXPECT_EQ(c.knots[0].position[0], 40);
    EXPECT_EQ(c.knots[3].position[0], 0);
    EXPECT_FLOAT_EQ(c.totalLength, 40);

    // Squared distances closer than 1 compare equal, and the sort stays
    // in order for the rest.
    const float close[3][3] = {{0.5f, 0, 0}, {0.2f, 0, 0}, {5, 0, 0}};
    const int other = NewCurve(close, 3);
    Curve_SortByDistance(other, origin, true);
    EXPECT_EQ(curveSlots[other].knots[0].position[0], 0.5f);  // kept: a tie
    EXPECT_EQ(curveSlots[other].knots[2].position[0], 5);
}

TEST_F(CurveTest, CursorsAdvanceOnlyWhenStarted)
{
    // A straight line off the axes, 200 long.
    const float points[3][3] = {{0, 0, 0}, {60, 48, 64}, {120, 96, 128}};
    const int slot = NewCurve(points, 3);
    Curve_Finish(slot);
    const CurveSlot &c = curveSlots[slot];
    // A new curve is stopped, so neither cursor may move. The play cursor and the notify cursor
    // are separate, and each has its own update call.
    Curve_Update(1);
    Curve_UpdateNotify(1);
    EXPECT_EQ(c.playPosition, 0);
    EXPECT_EQ(c.notifyPosition, 0);

    Curve_Start(slot);
    Curve_Update(1);
    EXPECT_FLOAT_EQ(c.playPosition, 12);  // the default speed
    // A new speed affects only later updates: the cursor is at 12 and adds 50 to reach 62.
    Curve_SetSpeed(slot, 50);
    Curve_Update(1);
    EXPECT_FLOAT_EQ(c.playPosition, 62);
    float out[3];
    Curve_EvaluateAtPlayPosition(slot, out);
    // The line starts at the origin, so the length of the evaluated point is also the distance
    // travelled along the curve.
    EXPECT_NEAR(Math_LengthVec3(out), 62, 0.5f);
    // This would add 500, but the cursor stops at the total of 200 instead of wrapping or running
    // past it.
    Curve_Update(10);
    EXPECT_FLOAT_EQ(c.playPosition, 200);  // capped at the end
    Curve_Stop(slot);
    Curve_Update(1);
    EXPECT_FLOAT_EQ(c.playPosition, 200);

    // A timed curve does not apply the speed.
    const int timed = Curve_AllocSlot();
    Curve_AddTimedPoint(timed, points[0], 0);
    Curve_AddTimedPoint(timed, points[1], 4);
    Curve_Finish(timed);
    Curve_Start(timed);
    // The position of a timed curve is a time, so it grows by the step itself. Multiplied by the
    // default speed of 12, the step would have run to the end at 4.
    Curve_Update(1.5f);
    EXPECT_FLOAT_EQ(curveSlots[timed].playPosition, 1.5f);
}

TEST_F(CurveTest, NotifyCursorReportsOneKnotPerUpdate)
{
    const float points[4][3] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
    const int slot = NewCurve(points, 4);
    Curve_Finish(slot);
    // The notifications go to the game's entities 3 and 5 through the
    // server's script instance, whose value stack takes their arguments; no
    // script object of theirs exists here, so nothing receives them.
    Scr_InitInstanceVM(0);
    const int32_t entity = 3;
    const int32_t second = 5;
    Curve_SetNotifyEntity(slot, &entity);
    Curve_SetSecondNotifyEntity(slot, &second);
    const CurveSlot &c = curveSlots[slot];
    Curve_Start(slot);
    Curve_SetSpeed(slot, 1);
    // At speed 1 the cursor goes straight to 25, past the knots at 0, 10 and 20. One update still
    // reports a single knot, and the others wait for later calls.
    Curve_UpdateNotify(25);  // passes knots 0, 1 and 2 at once
    EXPECT_FLOAT_EQ(c.notifyPosition, 25);
    EXPECT_EQ(c.knots[0].notified, 1);
    EXPECT_EQ(c.knots[1].notified, 0);
    // A step of 0 doesn't move the cursor, yet it still works off the waiting knots, so a report
    // can come later than the moment its knot was passed.
    Curve_UpdateNotify(0);
    EXPECT_EQ(c.knots[1].notified, 1);
    EXPECT_EQ(c.knots[2].notified, 0);
    Curve_UpdateNotify(0);
    // Nothing is left to report here: the knot at 30 is still ahead of the cursor at 25, so its
    // mark must stay clear.
    Curve_UpdateNotify(0);
    EXPECT_EQ(c.knots[2].notified, 1);
    EXPECT_EQ(c.knots[3].notified, 0);
    // The step would lead to 125, so the cursor is capped at 30. That is exactly the last knot's
    // distance, and being level with a knot is enough to report it.
    Curve_UpdateNotify(100);
    EXPECT_EQ(c.knots[3].notified, 1);
    float out[3];
    Curve_EvaluateAtNotifyPosition(slot, out);
    ExpectPointNear(out, points[3], 1e-4f);

    // Rewinding also clears the marks. Otherwise a second run would report nothing, because each
    // knot is reported only while unmarked.
    Curve_Rewind(slot);
    EXPECT_EQ(c.stopped, 1);
    EXPECT_EQ(c.notifyPosition, 0);
    EXPECT_EQ(c.knots[0].notified, 0);
    EXPECT_EQ(c.knots[3].notified, 0);

    // Reporting through the callback when none was found does nothing.
    Curve_SetNotifyCallback(slot);
    EXPECT_EQ(c.notifyEntity, CURVE_NO_ENTITY);
    EXPECT_EQ(c.useCallback, 1);
    Curve_Start(slot);
    Curve_UpdateNotify(0);
    // The knot is marked even though no callback exists to be told, so it doesn't block the knots
    // after it.
    EXPECT_EQ(c.knots[0].notified, 1);
    Curve_SetNotifyEntity(slot, &entity);
    EXPECT_EQ(c.useCallback, 0);
}

}  // namespace
