// Contact features: the edge refinement, the contact-plane hull and the
// intersection of two hulls.
#include "tests/physics/phys_collide_world.h"

namespace
{
struct FeatureFixture
{
    alignas(16) uint8_t buffer[8192];
    phys_arena arena;
    phys_feature_query query = {};

    FeatureFixture()
    {
        phys_arena_set(&arena, buffer, sizeof(buffer));
        query.arena = &arena;
        query.direction[2] = 1.0f;
    }

    // A feature of points already on the contact plane (x, y as given).
    phys_feature_query *Points(std::vector<std::array<float, 2>> points)
    {
        phys_feature_vertex *v = phys_feature_alloc(&query, static_cast<int32_t>(points.size()));
        for (size_t i = 0; i < points.size(); i++)
        {
            v[i] = {};
            v[i].x = points[i][0];
            v[i].y = points[i][1];
        }
        return &query;
    }
};

TEST(PhysFeatures, HullDropsInnerShortAndCollinearPoints)
{
    const struct
    {
        std::vector<std::array<float, 2>> points;
        int32_t hull;
    } cases[] = {
        {{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}}, 4},        // a square with a point inside
        {{{0, 0}, {1, 0}, {2, 0}}, 2},                        // three collinear points: the outer two
        {{{0, 0}, {0.3f, 0}}, 1},                             // an edge shorter than 0.34
        {{{0, 0}, {2, 0}, {2, 2}, {2.1f, 2.1f}, {0, 2}}, 4},  // a corner pair closer than 0.34
    };
    for (const auto &c : cases)
    {
        FeatureFixture f;
        phys_feature_query *q = f.Points(c.points);
        ASSERT_TRUE(phys_feature_hull(q));
        EXPECT_EQ(q->hull_count, c.hull) << c.points.size() << " points";
        // Counter-clockwise.
        for (int32_t i = 0; q->hull_count > 2 && i < q->hull_count; i++)
        {
            const phys_feature_vertex *a = q->hull[i];
            const phys_feature_vertex *b = q->hull[(i + 1) % q->hull_count];
            const phys_feature_vertex *d = q->hull[(i + 2) % q->hull_count];
            EXPECT_GT((b->x - a->x) * (d->y - b->y) - (b->y - a->y) * (d->x - b->x), 0.0f);
        }
    }
}

TEST(PhysFeatures, SegmentClippedByASquare)
{
    const struct
    {
        std::array<float, 4> segment;
        int32_t count;
        std::array<float, 4> ends;
    } cases[] = {
        {{-1, 1, 3, 1}, 2, {0, 1, 2, 1}},  // crossing: the two clipped ends
        {{0.5f, -1, 0.5f, 1}, 2, {0.5f, 0, 0.5f, 1}},
        {{-1, -1, 3, -1}, 0, {}},  // parallel to an edge and outside it
        {{-1, 3, 3, 3}, 0, {}},
    };
    for (const auto &c : cases)
    {
        static phys_collide_context context;
        phys_collide_context_init(&context, nullptr, 0);
        FeatureFixture a, b;
        a.query.arena = b.query.arena = &context.local;
        phys_feature_query *seg = a.Points({{c.segment[0], c.segment[1]}, {c.segment[2], c.segment[3]}});
        phys_feature_query *square = b.Points({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
        ASSERT_TRUE(phys_feature_hull(seg));
        ASSERT_TRUE(phys_feature_hull(square));
        context.features[0] = *seg;
        context.features[1] = *square;
        phys_polygon_intersect(&context);
        ASSERT_EQ(context.polygon_count, c.count);
        if (c.count == 2)
        {
            float xs[2] = {context.polygon[0]->x, context.polygon[1]->x};
            float ys[2] = {context.polygon[0]->y, context.polygon[1]->y};
            EXPECT_NEAR(std::min(xs[0], xs[1]), c.ends[0], 1e-5f);
            EXPECT_NEAR(std::max(xs[0], xs[1]), c.ends[2], 1e-5f);
            EXPECT_NEAR(std::min(ys[0], ys[1]), std::min(c.ends[1], c.ends[3]), 1e-5f);
            EXPECT_NEAR(std::max(ys[0], ys[1]), std::max(c.ends[1], c.ends[3]), 1e-5f);
        }
    }
}

// Squares (0,0)-(2,2) and (1,1)-(3,3): their boundaries cross at (2,1) and
// (1,2).  The search starts at the record's edges, walks the second chain
// for each edge of the first, and answers the first's vertex for parallel
// starting edges.
TEST(PhysFeatures, CrossingOfTwoPolygonBoundaries)
{
    phys_feature_vertex a[4] = {}, b[4] = {}, far[4] = {};
    const float square[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    for (int i = 0; i < 4; i++)
    {
        a[i].x = square[i][0];
        a[i].y = square[i][1];
        b[i].x = square[i][0] + 1;
        b[i].y = square[i][1] + 1;
        far[i].x = square[i][0] + 10;
        far[i].y = square[i][1];
    }
    phys_feature_vertex *pa[4] = {&a[0], &a[1], &a[2], &a[3]};
    phys_feature_vertex *pb[4] = {&b[0], &b[1], &b[2], &b[3]};
    phys_feature_vertex *pf[4] = {&far[0], &far[1], &far[2], &far[3]};
    const phys_contact_polygon first = {pa, 4}, second = {pb, 4}, apart = {pf, 4};
    struct Case
    {
        int32_t first, second;
        const phys_contact_polygon *other;
        bool found;
        float x, y;
        int32_t edgeFirst, edgeSecond;
    } cases[] = {
        {1, 0, &second, true, 2, 1, 1, 0},  // the starting edges cross
        {1, 2, &second, true, 2, 1, 1, 0},  // the second chain walked round to its edge 0
        {2, 1, &second, true, 1, 2, 2, 3},  // top edge of the first, left edge of the second
        {1, 1, &second, true, 2, 0, 1, 1},  // parallel starting edges: the first's vertex
        {1, 0, &apart, false, 0, 0, 1, 0},  // nothing crosses once the first chain wraps round
    };
    for (const Case &c : cases)
    {
        phys_polygon_crossing_record record = {-1, -1, c.first, c.second};
        EXPECT_EQ(phys_polygon_crossing(nullptr, &record, first, *c.other), c.found) << c.first << " " << c.second;
        if (!c.found)
            continue;
        EXPECT_FLOAT_EQ(record.x, c.x) << c.first << " " << c.second;
        EXPECT_FLOAT_EQ(record.y, c.y) << c.first << " " << c.second;
        EXPECT_EQ(record.first, c.edgeFirst);
        EXPECT_EQ(record.second, c.edgeSecond);
    }
}

TEST(PhysFeatures, OverlappingSquaresIntersectInTheirCommonSquare)
{
    static phys_collide_context context;
    phys_collide_context_init(&context, nullptr, 0);
    FeatureFixture a, b;
    a.query.arena = b.query.arena = &context.local;
    phys_feature_query *qa = a.Points({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    phys_feature_query *qb = b.Points({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    ASSERT_TRUE(phys_feature_hull(qa));
    ASSERT_TRUE(phys_feature_hull(qb));
    context.features[0] = *qa;
    context.features[1] = *qb;
    phys_polygon_intersect(&context);
    ASSERT_EQ(context.polygon_count, 4);
    for (int32_t i = 0; i < 4; i++)
    {
        EXPECT_GE(context.polygon[i]->x, 1.0f - 1e-5f);
        EXPECT_LE(context.polygon[i]->x, 2.0f + 1e-5f);
        EXPECT_GE(context.polygon[i]->y, 1.0f - 1e-5f);
        EXPECT_LE(context.polygon[i]->y, 2.0f + 1e-5f);
    }
}

TEST(PhysFeatures, EdgeRefinementTakesTheDirectionAcrossTheEdge)
{
    FeatureFixture f;
    f.query.direction[0] = 1.0f;  // (1, 0, 1) against an edge along x
    f.query.point[2] = 5.0f;
    phys_feature_vertex *v = phys_feature_alloc(&f.query, 2);
    const float ends[2][3] = {{-1, 0, 5}, {1, 0, 5}};
    for (int i = 0; i < 2; i++)
        phys_feature_set_vertex(&f.query, &v[i], ends[i]);
    phys_feature_refine(&f.query);
    EXPECT_NEAR(f.query.normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(f.query.normal[2], 1.0f, 1e-6f);
    // The vertices are back in the shape's frame.
    EXPECT_FLOAT_EQ(f.query.vertices[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(f.query.vertices[1].position[2], 5.0f);
}
}  // namespace
