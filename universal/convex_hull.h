// The convex hull of a set of 2-D points by quickhull with a fixed tolerance:
// points closer than 0.001 to a hull edge do not become hull points.
//
// The hull is listed cyclically: A, the point with the lowest y (the first
// such point); the hull points to the left of the line from A to B; B, the
// point with the highest y (the last such point); then the hull points to its
// right.  In a y-up frame that is clockwise order.
#pragma once

#include "universal/base.h"

constexpr int MATH_CONVEX_HULL_MAX_POINTS = 64;
constexpr float MATH_CONVEX_HULL_EPSILON = 0.001f;

// Writes the hull points to out and returns their number (0 for fewer than 3
// points or when all lie on one line).  Takes at most the first 64 points (a
// warning names the rest as ignored).  The points taken are left translated
// by minus the first point, which therefore reads (0, 0) afterwards; out holds
// the hull in the caller's coordinates.
int Math_ConvexHull2D(float (*points)[2], int count, float (*out)[2]);
// The same with the hull as indices into points in hull[0 .. h-1].  idx and
// hull must each hold count entries (idx is scratch space).  The points are
// left translated by minus the first point's rounded-up coordinates.
int Math_ConvexHull2DIndices(float (*points)[2], int32_t *idx, int count, int32_t *hull);

// With hull[0] = A and hull[1] = B set and idx[0 .. m-1] holding the other
// points, builds the rest of the hull and returns its size.  The hull never
// grows beyond capacity entries.
int Math_QuickHullSplit(const float (*points)[2], int32_t *idx, int m, int32_t *hull, int capacity);
// Adds to hull (currently c entries) the points among idx[0 .. m-1] that lie
// outside the edge from hull[a] to hull[b] (b is a + 1 or 0); returns the new
// size.
int Math_QuickHullRecurse(const float (*points)[2], int32_t *idx, int m, int a, int b, int32_t *hull, int c,
                          int capacity);
