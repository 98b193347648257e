// A pool of 32 spline curves through 3-D points, addressed by slot number.
// A user takes a free slot, appends points (by distance or by time), finishes
// the curve and evaluates positions along it, at a fraction of its total or at
// one of two cursors that advance with elapsed time.  Reaching a knot can be
// reported to script on up to two entities or through a script callback.
#pragma once

#include "universal/base.h"

struct DvarRecord;

constexpr int CURVE_SLOT_COUNT = 32;
constexpr int CURVE_MAX_KNOTS = 100;
constexpr int32_t CURVE_NO_ENTITY = 1023;
constexpr int32_t CURVE_WORLD_ENTITY = 1022;

enum CurveKind : int32_t
{
    CURVE_KIND_PLAIN = 0,     // Hermite spline over the chord distances
    CURVE_KIND_SMOOTHED = 1,  // the same with three smoothing passes
    CURVE_KIND_TIMED = 2,     // parameterised by the durations given with its points
    CURVE_KIND_BEZIER = 3,    // cubic Bezier segments over knots 0-3, 3-6, ...
};

struct CurveKnot
{
    float position[3];
    float tangent[3];     // set by Curve_Finish
    float segmentLength;  // to the next knot (a timed curve: its duration); 0 on the last
    float distance;       // summed segment lengths up to this knot
    uint8_t notified;     // reported by the notify cursor
};

struct CurveSlot
{
    CurveKnot knots[CURVE_MAX_KNOTS] = {};
    int32_t notifyEntity = CURVE_NO_ENTITY;
    int32_t secondNotifyEntity = CURVE_NO_ENTITY;
    uint8_t useCallback = 0;
    float speed = 12.0f;  // applied to elapsed time (not for timed curves)
    int32_t knotCount = 0;
    uint8_t inUse = 0;
    int32_t kind = CURVE_KIND_PLAIN;
    float totalLength = 0.0f;
    uint8_t debugDraw = 0;
    float debugColor[4] = {};
    uint8_t hasDebugColor = 0;
    uint8_t stopped = 1;
    float playPosition = 0.0f;
    float notifyPosition = 0.0f;
    int32_t slotNumber = 0;  // written only by Curve_ResetAll and Curve_Startup
};

extern CurveSlot curveSlots[CURVE_SLOT_COUNT];
extern const DvarRecord *debugCurves;

// Slot functions ignore a number outside 0..31 (such as the -1 of a failed
// allocation); the queries then answer 0.

// Under lock 40 takes the lowest free slot; -1 when all 32 are in use.  The
// slot is not reset.
int Curve_AllocSlot();
void Curve_FreeSlot(int slot);
void Curve_ResetSlot(CurveSlot *curve);
void Curve_ResetAll();
void Curve_Startup();

// At most CURVE_MAX_KNOTS points: further points are ignored with a warning.
void Curve_AddPoint(int slot, const float point[3]);
void Curve_AddTimedPoint(int slot, const float point[3], float duration);
void Curve_SetPlain(int slot);
void Curve_SetSmoothed(int slot);
void Curve_SetBezier(int slot);
void Curve_Finish(int slot);
float Curve_GetLength(int slot);
void Curve_EvaluateAtFraction(int slot, float fraction, float out[3]);
void Curve_EvaluateAtPlayPosition(int slot, float out[3]);
void Curve_EvaluateAtNotifyPosition(int slot, float out[3]);
void Curve_SortByDistance(int slot, const float point[3], bool nearestFirst);
void Curve_Start(int slot);
void Curve_Stop(int slot);
void Curve_Rewind(int slot);
void Curve_SetSpeed(int slot, float speed);
void Curve_SetNotifyEntity(int slot, const int32_t *entityNumber);
void Curve_SetNotifyCallback(int slot);
void Curve_SetSecondNotifyEntity(int slot, const int32_t *entityNumber);
void Curve_SetDebugDraw(int slot, const float color[4]);
void Curve_ClearDebugDraw(int slot);
uint8_t Curve_IsInUse(int slot);
void Curve_Update(float elapsed);
void Curve_UpdateNotify(float elapsed);
void Curve_DebugDrawAll();
void Curve_DebugDraw(const CurveSlot *curve);
void Curve_FindNotifyCallback();
// The kept handle of the script callback (0 when none was found).
int Curve_NotifyCallbackHandle();

// Helpers with the formulas that Curve_Finish and the evaluation use.
void Curve_HermitePoint(const float p0[3], const float m0[3], const float p1[3], const float m1[3], float u,
                        float out[3]);
void Curve_BezierPoint(const float p0[3], const float p1[3], const float p2[3], const float p3[3], float t,
                       float out[3]);
void Curve_StartTangent(const CurveKnot *knots, int k, float out[3]);
void Curve_EndTangent(const CurveKnot *knots, int k, float out[3]);
