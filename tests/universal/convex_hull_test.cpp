// The 2-D convex hull on small made point sets, including degenerate ones.
#include "universal/convex_hull.h"

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

struct P
{
    float x;
    float y;
};

std::vector<P> Hull(std::vector<P> points)
{
    std::vector<P> out(points.size() + 1);
    const int h = Math_ConvexHull2D(reinterpret_cast<float(*)[2]>(points.data()), static_cast<int>(points.size()),
                                    reinterpret_cast<float(*)[2]>(out.data()));
    out.resize(static_cast<size_t>(h));
    return out;
}

void ExpectHull(const std::vector<P> &hull, const std::vector<P> &expected)
{
    ASSERT_EQ(hull.size(), expected.size());
    for (size_t i = 0; i < hull.size(); ++i)
    {
        EXPECT_NEAR(hull[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(hull[i].y, expected[i].y, 1e-5f) << i;
    }
}

float Cross(P a, P b, P c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

TEST(ConvexHull, TooFewOrCollinearPointsGiveNoHull)
{
    EXPECT_TRUE(Hull({}).empty());
    EXPECT_TRUE(Hull({{1, 1}}).empty());
    EXPECT_TRUE(Hull({{1, 1}, {2, 3}}).empty());
    EXPECT_TRUE(Hull({{0, 0}, {1, 1}, {2, 2}, {3, 3}}).empty());
    EXPECT_TRUE(Hull({{0, 0}, {5, 0}, {2, 0}, {9, 0}}).empty());  // all on one level
    EXPECT_TRUE(Hull({{0, 0}, {0, 4}, {0.0005f, 2}}).empty());    // within the tolerance
    EXPECT_TRUE(Hull({{3, 3}, {3, 3}, {3, 3}}).empty());          // one point three times
}

TEST(ConvexHull, SquareWithCentreInCyclicOrder)
{
    // A is the lowest point, B the highest (the last of equal ones); the
    // left side of A -> B first, then B, then its right side: clockwise.
    ExpectHull(Hull({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}}), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    // A diamond: points left of A -> B come between them.
    ExpectHull(Hull({{0, -2}, {2, 0}, {0, 2}, {-2, 0}, {0, 0}, {1, 0.5f}}), {{0, -2}, {-2, 0}, {0, 2}, {2, 0}});
    // Duplicates of the corners add nothing.
    ExpectHull(Hull({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 1}, {0, 0}, {1, 0}}), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
}

TEST(ConvexHull, ToleranceOfAnEdge)
{
    // Against the line A -> B.
    EXPECT_EQ(Hull({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-0.0005f, 0.5f}}).size(), 4u);
    ExpectHull(Hull({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-0.002f, 0.5f}}),
               {{0, 0}, {-0.002f, 0.5f}, {0, 1}, {1, 1}, {1, 0}});
    // Against a later edge: B (0, 1) -> (2, 0.5), whose outward normal is
    // (0.5, 2) / |(0.5, 2)|.
    const float nx = 0.5f / std::sqrt(4.25f);
    const float ny = 2 / std::sqrt(4.25f);
    EXPECT_EQ(Hull({{0, 0}, {0, 1}, {2, 0.5f}, {1 + 0.0005f * nx, 0.75f + 0.0005f * ny}}).size(), 3u);
    ExpectHull(Hull({{0, 0}, {0, 1}, {2, 0.5f}, {1 + 0.002f * nx, 0.75f + 0.002f * ny}}),
               {{0, 0}, {0, 1}, {1 + 0.002f * nx, 0.75f + 0.002f * ny}, {2, 0.5f}});
    // Collinear points on an edge are not hull points.
    ExpectHull(Hull({{0, 0}, {2, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}, {0, 2}, {2, 2}}),
               {{0, 0}, {0, 2}, {2, 2}, {2, 0}});
    // B is the last of the highest points and always on the hull, even
    // where it lies on an edge.
    ExpectHull(Hull({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 2}}), {{0, 0}, {0, 2}, {1, 2}, {2, 2}, {2, 0}});
}

TEST(ConvexHull, InputIsLeftTranslated)
{
    std::vector<P> points = {{10, 20}, {12, 20}, {12, 23}, {10, 23}};
    std::vector<P> out(4);
    const int h =
        Math_ConvexHull2D(reinterpret_cast<float(*)[2]>(points.data()), 4, reinterpret_cast<float(*)[2]>(out.data()));
    ASSERT_EQ(h, 4);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 0);
    EXPECT_EQ(points[2].x, 2);
    EXPECT_EQ(points[2].y, 3);
    EXPECT_EQ(out[0].x, 10);  // the hull in the caller's coordinates
    EXPECT_EQ(out[0].y, 20);
    EXPECT_EQ(out[2].x, 12);
    EXPECT_EQ(out[2].y, 23);

    // The index form translates by the rounded-up first point.
    std::vector<P> more = {{1.5f, -2.5f}, {5, -2.5f}, {5, 4}, {1.5f, 4}, {3, 1}};
    std::vector<int32_t> idx(more.size());
    std::vector<int32_t> hull(more.size());
    const int n = Math_ConvexHull2DIndices(reinterpret_cast<float(*)[2]>(more.data()), idx.data(), 5, hull.data());
    ASSERT_EQ(n, 4);
    EXPECT_EQ(hull[0], 0);
    EXPECT_EQ(hull[1], 3);
    EXPECT_EQ(hull[2], 2);
    EXPECT_EQ(hull[3], 1);
    EXPECT_FLOAT_EQ(more[0].x, -0.5f);
    EXPECT_FLOAT_EQ(more[0].y, -0.5f);
    EXPECT_FLOAT_EQ(more[4].x, 1);
}

TEST(ConvexHull, TakesAtMostItsPointLimit)
{
    TestCore_DeclarePrintDvars();
    std::vector<P> points;
    for (int i = 0; i < MATH_CONVEX_HULL_MAX_POINTS; ++i)
    {
        const float a = static_cast<float>(i) * 0.3f;
        points.push_back({std::cos(a) * 5, std::sin(a) * 5});
    }
    points.push_back({100, 100});  // the 65th point lies outside all others
    points.push_back({-100, 0});
    std::vector<P> out(points.size());
    PrintCapture capture;
    const int h = Math_ConvexHull2D(reinterpret_cast<float(*)[2]>(points.data()), static_cast<int>(points.size()),
                                    reinterpret_cast<float(*)[2]>(out.data()));
    const std::string printed = capture.Text();
    EXPECT_GT(h, 3);
    EXPECT_LE(h, MATH_CONVEX_HULL_MAX_POINTS);
    for (int i = 0; i < h; ++i)
    {
        EXPECT_LE(std::fabs(out[static_cast<size_t>(i)].x), 5.001f);
        EXPECT_LE(std::fabs(out[static_cast<size_t>(i)].y), 5.001f);
    }
    // The points beyond the limit are not even moved.
    EXPECT_EQ(points[64].x, 100);
    EXPECT_EQ(points[65].x, -100);
    EXPECT_NE(printed.find("66 points"), std::string::npos) << printed;
}

TEST(ConvexHull, RandomSetsGiveAClockwiseHullAroundEveryPoint)
{
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1 << 24);
    };
    for (int round = 0; round < 40; ++round)
    {
        std::vector<P> points;
        const int count = 3 + round % 60;
        for (int i = 0; i < count; ++i)
            points.push_back({next() * 100 - 50, next() * 60 - 30});
        const std::vector<P> original = points;
        const std::vector<P> hull = Hull(points);
        ASSERT_GE(hull.size(), 3u) << round;
        const size_t h = hull.size();
        for (size_t i = 0; i < h; ++i)
        {
            const P a = hull[i];
            const P b = hull[(i + 1) % h];
            const P c = hull[(i + 2) % h];
            EXPECT_LT(Cross(a, b, c), 0) << "round " << round << " vertex " << i;
            const float length = std::hypot(b.x - a.x, b.y - a.y);
            for (const P &p : original)
                EXPECT_LE(Cross(a, b, p), 0.0011f * length + 1e-3f) << "round " << round;
        }
        // Every hull point is one of the input points.
        for (const P &v : hull)
        {
            bool found = false;
            for (const P &p : original)
                found = found || (std::fabs(p.x - v.x) < 1e-4f && std::fabs(p.y - v.y) < 1e-4f);
            EXPECT_TRUE(found);
        }
    }
}

}  // namespace
