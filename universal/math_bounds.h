// Bounds and geometric tests (included through universal/com_math.h).
#pragma once

#include "universal/com_math.h"

// --- Boxes -----------------------------------------------------------------

void Math_ClearBox(float mins[3], float maxs[3]);
void Math_ClearBox2D(float mins[2], float maxs[2]);
bool Math_IsBoxCleared(const float mins[3], const float maxs[3]);
void Math_ExpandBoxByPoint(const float p[3], float mins[3], float maxs[3]);
void Math_ExpandBoxByPoint2D(const float p[2], float mins[2], float maxs[2]);
void Math_ExpandBoxByBox(const float srcMins[3], const float srcMaxs[3], float mins[3], float maxs[3]);
void Math_ExpandBoxByBox2D(const float srcMins[2], const float srcMaxs[2], float mins[2], float maxs[2]);
// A positive delta grows maxs, any other grows mins (the box swept by a move).
void Math_ExpandBoxByDelta(float mins[3], float maxs[3], const float delta[3]);
bool Math_PointInBox(const float p[3], const float mins[3], const float maxs[3]);
bool Math_PointInBox2D(const float p[2], const float mins[2], const float maxs[2]);
bool Math_BoxesOverlap(const float mins1[3], const float maxs1[3], const float mins2[3], const float maxs2[3]);
bool Math_BoxesOverlap2D(const float mins1[2], const float maxs1[2], const float mins2[2], const float maxs2[2]);
bool Math_BoxesOverlapWithin(const float mins1[3], const float maxs1[3], const float mins2[3], const float maxs2[3],
                             float tolerance);
bool Math_BoxesOverlapWithin2D(const float mins1[2], const float maxs1[2], const float mins2[2], const float maxs2[2],
                               float tolerance);
float Math_BoxVolume(const float mins[3], const float maxs[3]);
// The radius about the origin that encloses the box.
float Math_BoxRadius(const float mins[3], const float maxs[3]);
float Math_BoxRadius2D(const float mins[3], const float maxs[3]);
float Math_BoxRadiusSquared(const float mins[3], const float maxs[3]);
float Math_BoxRadiusSquared2D(const float mins[3], const float maxs[3]);
void Math_ExpandBoxHeightToWidth(float mins[3], float maxs[3]);
void Math_ShrinkBoxWidthToHeight(float mins[3], float maxs[3]);
float Math_PointBoxDistanceSquared(const float p[3], const float mins[3], const float maxs[3]);
// True when p lies further than sqrt(limitSq) from the box of two corners
// (given in either order).
bool Math_BoxBeyondDistance(const float corner1[3], const float corner2[3], const float p[3], float limitSq);
bool Math_SphereOutsideCenteredBox(const float p[3], float radius, const float center[3], const float half[3]);
bool Math_ComponentsWithin(const float *a, const float *b, float tolerance, int count);

// --- Planes and snapping ----------------------------------------------------

bool Math_PlaneThroughPoints(float plane[4], const float a[3], const float b[3], const float c[3]);
bool Math_IntersectThreePlanes(const ThreePlanes *planes, float out[3]);
// Rounds one coordinate to the grid when that moves it by less than eps.
float Math_SnapToGrid(float value, float grid, float epsilon);
void Math_SnapPointToThreePlanes(const ThreePlanes *planes, float p[3], float grid, float epsilon);
void Math_SnapPointToPlaneList(const float (*planes)[4], int count, float p[3], float grid, float epsilon);
void Math_ProjectionAxesForNormal(const float n[3], int *u, int *v);

// --- 2D polygons over coordinates i and j of 3-float points ------------------

bool Math_PointInPolygon2D(const float (*pts)[3], int count, int i, int j, const float s[3]);
bool Math_PointNearPolygon2D(const float (*pts)[3], int count, int i, int j, const float s[3], float toleranceSq);
bool Math_PolygonEntryFraction2D(const float (*pts)[3], int count, int i, int j, const float s1[3], const float s2[3],
                                 float *fraction);

// --- Cones (apex, unit axis, cosine c of the half angle) and cylinders --------

bool Math_SphereConeTest(const float apex[3], const float axis[3], float cosHalf, const float center[3], float radius);
bool Math_BoxConeTestInRange(const float apex[3], const float axis[3], float cosHalf, float range,
                             const float boxCenter[3], const float half[3]);
bool Math_BoxConeTest(const float apex[3], const float axis[3], float cosHalf, const float boxCenter[3],
                      const float half[3]);
float Math_ConeDistance(const float apex[3], const float axis[3], float cosHalf, const float p[3]);
float Math_CappedConeDistance(const float apex[3], const float axis[3], float cosHalf, float radius, const float p[3]);
void Math_ConeClampPoint(const float apex[3], const float axis[3], float cosHalf, float radius, const float p[3],
                         float out[3]);
bool Math_IsInsideCylinderSector(const float p[3], float radius, const float center[3], float band, float yawStart,
                                 float yawEnd, float halfHeight);
