// Brush windings: the sides around each face of a collision-map brush, read
// off the brush's corners, and the clipped face polygon of a plane set.
#include "physobjects/phys_obj_local.h"

#include "universal/com_print.h"
#include "universal/math_bounds.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using PointList = std::vector<const CollMapVertex *>;

// A corner names the three brush planes that meet in it, by index. Two corners of one face that
// both carry a second plane are taken as lying on the same edge of that face, and the code below
// finds neighbours this way, not by position.
bool Carries(const CollMapVertex *v, int32_t plane)
{
    return v->planes[0] == plane || v->planes[1] == plane || v->planes[2] == plane;
}

// The first plane of the corner other than a and b; -1 when none.
int32_t OtherPlane(const CollMapVertex *v, int32_t a, int32_t b)
{
    // For a corner on the face, passing the face and the edge one arrives by gives the edge one
    // leaves by: planes {0, 2, 3} with a = 0 and b = 2 give 3. Passing the face twice gives the
    // first edge plane in stored order.
    for (int32_t k = 0; k < 3; k++)
    {
        if (v->planes[k] != a && v->planes[k] != b)
            return v->planes[k];
    }
    return -1;
}

float Distance(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Length of the closed outline: the modulo joins the last point back to the first. A single point
// measures 0 and two points count their distance twice.
float Perimeter(const PointList &points)
{
    float total = 0.0f;
    for (size_t i = 0; i < points.size(); i++)
        total += Distance(points[i]->xyz, points[(i + 1) % points.size()]->xyz);
    return total;
}

bool IsConvex(const PointList &points)
{
    // The points are scattered pointers, while the convexity test reads one packed array of
    // triples, so the coordinates are copied together first.
    std::vector<float> xyz(points.size() * 3);
    for (size_t i = 0; i < points.size(); i++)
        std::memcpy(&xyz[i * 3], points[i]->xyz, sizeof(float) * 3);
    return CollMap_IsConvexPolygon(reinterpret_cast<const float(*)[3]>(xyz.data()),
                                   static_cast<int32_t>(points.size()));
}

// Whether a later outline replaces the best one so far: convex where the best
// is not, or else a longer outline (by more than a unit), or one as long with
// fewer corners.
bool Replaces(const PointList &later, const PointList &best)
{
    const bool laterConvex = IsConvex(later);
    const bool bestConvex = IsConvex(best);
    if (laterConvex != bestConvex)
        return laterConvex;
    // With equal convexity, lengths of 100.4 and 100.0 count as equal, so the later outline wins
    // only with fewer corners. At 101.5 against 100.0 it wins whatever its corner count.
    const float difference = Perimeter(later) - Perimeter(best);
    if (difference > 1.0f)
        return true;
    return std::fabs(difference) <= 1.0f && later.size() < best.size();
}

// Matches by pointer, not by position, so another corner at the same coordinates stays. The order
// of the rest is kept.
void Remove(PointList &points, const CollMapVertex *point)
{
    for (size_t i = 0; i < points.size(); i++)
    {
        if (points[i] == point)
        {
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// The prune compacts the pointers in place and returns how many survive; the resize then cuts off
// the stale tail.
int32_t Prune(PointList &points)
{
    const int32_t count = CollMap_PruneFacePoints(points.data(), static_cast<int32_t>(points.size()));
    points.resize(static_cast<size_t>(count));
    return count;
}

// A way around the face from x to t that avoids the edge plane p: breadth
// first over {corner, plane} steps.  Empty when there is none.
PointList FindPath(const PointList &points, int32_t face, int32_t p, const CollMapVertex *x, const CollMapVertex *t)
{
    // One search step: the corner reached, the edge plane it is left by, and the index of the step
    // before it, -1 for the start.
    struct Node
    {
        const CollMapVertex *point;
        int32_t plane;
        int32_t parent;
    };
    std::vector<Node> nodes;
    // On a square face 0 with corners A{0,1,2}, B{0,2,3}, C{0,3,4} and D{0,4,1}, a search with p =
    // 1, x = A and t = D starts at A on plane 2 with target 4. It steps to B on plane 3, then to C
    // on plane 4, and returns D, A, B, C.
    nodes.push_back({x, OtherPlane(x, face, p), -1});
    const int32_t target = OtherPlane(t, face, p);
    for (size_t n = 0; n < nodes.size(); n++)
    {
        // Copied out, since the push below may move the vector's storage; the outer loop goes by
        // index for the same reason.
        const int32_t q = nodes[n].plane;
        for (const CollMapVertex *y : points)
        {
            if (!Carries(y, q))
                continue;
            const int32_t r = OtherPlane(y, face, q);
            // Leaving by p would run along the very edge to be avoided. This also turns away x
            // itself when the first step meets it again.
            if (r == p)
                continue;
            bool seen = false;
            // A plane is entered once at most, which bounds the search even where the corners form
            // loops. If x and t share both edge planes, the target is already held by the start
            // node, so no path is found.
            for (const Node &node : nodes)
                seen = seen || node.plane == r;
            if (seen)
                continue;
            nodes.push_back({y, r, static_cast<int32_t>(n)});
            // The corner just reached leaves by t's other edge, so t is its neighbour and closes
            // the outline.
            if (r == target)
            {
                PointList chain;
                // Walks the parents back and inserts at the front, which puts the corners in order
                // from x onward. Node 0 is x itself and is left out here because the path below
                // already begins with t and x.
                for (int32_t k = static_cast<int32_t>(nodes.size()) - 1; k > 0;
                     k = nodes[static_cast<size_t>(k)].parent)
                    chain.insert(chain.begin(), nodes[static_cast<size_t>(k)].point);
                PointList path{t, x};
                path.insert(path.end(), chain.begin(), chain.end());
                return path;
            }
        }
    }
    return {};
}

// Picks the better of two candidate outlines (an empty one is no outline);
// true when the later one wins.
bool LaterWins(const PointList &later, const PointList &best)
{
    // The empty cases are settled first, so Replaces compares two real outlines.
    if (later.empty())
        return false;
    if (best.empty())
        return true;
    return Replaces(later, best);
}

// One removal that brings the edge plane p closer to two corners; false when
// nothing could be removed.
bool RemoveOverfullPoint(PointList &points, int32_t face, int32_t p)
{
    // The corners on p. The caller comes here only with more than two of them, so e[0] exists.
    PointList e;
    for (const CollMapVertex *v : points)
    {
        if (Carries(v, p))
            e.push_back(v);
    }
    // Sorts the corners on p into groups: a corner joins the first group whose latest member it
    // can be linked to without using p. Corners that land in different groups tend to belong to
    // separate outlines.
    std::vector<PointList> groups;
    groups.push_back({e[0]});
    for (size_t i = 1; i < e.size(); i++)
    {
        bool joined = false;
        for (PointList &group : groups)
        {
            if (!FindPath(points, face, p, group.back(), e[i]).empty())
            {
                group.push_back(e[i]);
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.push_back({e[i]});
    }
    // A first corner that nothing else joined cannot form an outline with another corner on p, so
    // it is the one to go.
    if (groups[0].size() == 1)
    {
        Remove(points, groups[0][0]);
        return true;
    }
    const size_t looked = groups.size() < 2 ? groups.size() : 2;
    for (size_t g = 0; g < looked; g++)
    {
        const PointList &group = groups[g];
        if (g == 1 && group.size() == 1)
        {
            Remove(points, group[0]);
            return true;
        }
        if (group.size() >= 3)
        {
            const CollMapVertex *a = group[0];
            const CollMapVertex *b = group[1];
            const CollMapVertex *c = group[2];
            // Runs parallel to paths: entry k is the corner that path k does not join. If the
            // outline through a and c is the best, paths[1] wins and leftOut[1], which is b, is
            // removed.
            const CollMapVertex *leftOut[3] = {c, b, a};
            const PointList paths[3] = {FindPath(points, face, p, a, b), FindPath(points, face, p, a, c),
                                        FindPath(points, face, p, b, c)};
            int32_t best = -1;
            for (int32_t k = 0; k < 3; k++)
            {
                if (LaterWins(paths[k], best < 0 ? PointList{} : paths[best]))
                    best = k;
            }
            if (best < 0)
                return false;
            Remove(points, leftOut[best]);
            return true;
        }
    }
    // Two separate pairs on the same edge plane: each pair gets its outline, and both corners of
    // the losing pair are removed. The first pair stays unless the second one's outline is better.
    if (groups.size() >= 2 && groups[0].size() == 2 && groups[1].size() == 2)
    {
        const PointList first = FindPath(points, face, p, groups[0][0], groups[0][1]);
        const PointList second = FindPath(points, face, p, groups[1][0], groups[1][1]);
        const PointList &loser = LaterWins(second, first) ? groups[0] : groups[1];
        const CollMapVertex *lost[2] = {loser[0], loser[1]};
        Remove(points, lost[0]);
        Remove(points, lost[1]);
        return true;
    }
    return false;
}
}  // namespace

// Drops corners that have a plane no other corner in the list carries, since such a corner has no
// neighbour along that edge. Works in place, keeps the order and returns the new count, which may
// be 0.
int32_t CollMap_PruneFacePoints(const CollMapVertex **points, int32_t count)
{
    int32_t i = 0;
    while (i < count)
    {
        bool stays = true;
        for (int32_t k = 0; k < 3 && stays; k++)
        {
            bool carried = false;
            for (int32_t j = 0; j < count && !carried; j++)
                carried = j != i && Carries(points[j], points[i]->planes[k]);
            stays = carried;
        }
        if (stays)
        {
            i++;
            continue;
        }
        for (int32_t j = i; j + 1 < count; j++)
            points[j] = points[j + 1];
        count--;
        // Starts over, because a removal can strand a corner that passed before. The open run
        // {0,1,2}, {0,2,3}, {0,3,4} vanishes whole: plane 1 has one carrier, then plane 2 is left
        // with one, and the last corner stands alone.
        i = 0;
    }
    return count;
}

// Tests an ordered closed outline. Points closer than one unit to the last one kept are merged
// first, so that tiny edges don't produce meaningless turn directions; fewer than three points
// left is not convex.
bool CollMap_IsConvexPolygon(const float (*in)[3], int32_t count)
{
    std::vector<const float *> p;
    for (int32_t i = 0; i < count; i++)
    {
        if (i > 0 && Distance(in[i], p.back()) < 1.0f)
            continue;
        p.push_back(in[i]);
    }
    // The outline is closed, so the last point is also merged with the first when they nearly
    // coincide.
    if (p.size() >= 2 && Distance(p.back(), p.front()) < 1.0f)
        p.pop_back();
    const int32_t n = static_cast<int32_t>(p.size());
    if (n < 3)
        return false;
    // The corner at point c: straight (0), turning back (-1) or turning (1),
    // with its unit turn direction.
    auto corner = [&](int32_t c, float turn[3]) {
        const float *prev = p[static_cast<size_t>((c + n - 1) % n)];
        const float *cur = p[static_cast<size_t>(c)];
        const float *next = p[static_cast<size_t>((c + 1) % n)];
        const float a[3] = {cur[0] - prev[0], cur[1] - prev[1], cur[2] - prev[2]};
        const float b[3] = {next[0] - cur[0], next[1] - cur[1], next[2] - cur[2]};
        // The cross product of the incoming and outgoing edges points along the turn's axis. When
        // it is nearly zero the edges are parallel, and the sign of their dot product tells
        // straight on from doubling back. The turn output is written only when 1 is returned.
        const float x[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const float length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        if (length < 0.01f)
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < 0.0f ? -1 : 0;
        for (int32_t k = 0; k < 3; k++)
            turn[k] = x[k] / length;
        return 1;
    };
    float r[3];
    int32_t reference = -1;
    for (int32_t step = 0; step < n && reference < 0; step++)
    {
        // Begins at the last corner and then goes on from 0: with n = 4 the order is 3, 0, 1, 2.
        // The first real turn becomes the reference for the others.
        const int32_t c = (step + n - 1) % n;
        const int32_t kind = corner(c, r);
        if (kind < 0)
            return false;
        if (kind > 0)
            reference = c;
    }
    if (reference < 0)
        return true;
    // Only corners after the reference are left: the ones visited before it were straight, and
    // corner n - 1 was visited first.
    for (int32_t c = reference == n - 1 ? 0 : reference + 1; c <= n - 2; c++)
    {
        float turn[3];
        const int32_t kind = corner(c, turn);
        if (kind < 0)
            return false;
        // Unit directions with a dot product under 0.5 are more than 60 degrees apart; in a flat
        // outline that means a turn the other way.
        if (kind > 0 && turn[0] * r[0] + turn[1] * r[1] + turn[2] * r[2] < 0.5f)
            return false;
    }
    return true;
}

// Finds the outline of one face from the planes its corners share and writes the edge planes in
// order around it. Returns out, or null when the face has no usable outline. Callers must go by
// the return value, as the last failure comes after out has been written.
CollMapEdgeList *CollMap_BuildBrushWindings(const char *path, const float facePlane[4], int32_t face,
                                            const CollMapVertex *verts, int32_t vertCount, CollMapEdgeList *out,
                                            int32_t capacity)
{
    PointList points;
    for (int32_t i = 0; i < vertCount; i++)
    {
        if (!Carries(&verts[i], face))
            continue;
        if (static_cast<int32_t>(points.size()) == COLLMAP_MAX_FACE_POINTS)
            return nullptr;
        points.push_back(&verts[i]);
    }
    if (points.size() < 3)
        return nullptr;
    // Serves only to count different positions, with a tolerance of 0.01 per axis. Corners that
    // share a position but carry different planes stay in points, since the walk needs their
    // planes.
    PointList distinct;
    for (const CollMapVertex *v : points)
    {
        bool isNew = true;
        for (const CollMapVertex *d : distinct)
        {
            isNew = std::fabs(v->xyz[0] - d->xyz[0]) > 0.01f || std::fabs(v->xyz[1] - d->xyz[1]) > 0.01f ||
                    std::fabs(v->xyz[2] - d->xyz[2]) > 0.01f;
            if (!isNew)
                break;
        }
        if (isNew)
            distinct.push_back(v);
    }
    if (distinct.size() < 3 || Prune(points) < 3)
        return nullptr;

    // Collects each plane other than the face that a remaining corner carries, once: these are the
    // candidate edges.
    std::vector<int32_t> adjacent;
    for (const CollMapVertex *v : points)
    {
        for (int32_t k = 0; k < 3; k++)
        {
            const int32_t plane = v->planes[k];
            bool listed = plane == face;
            for (int32_t a : adjacent)
                listed = listed || a == plane;
            if (!listed)
                adjacent.push_back(plane);
        }
    }
    for (int32_t p : adjacent)
    {
        // An edge has two ends, so corners are removed until at most two carry p. Each successful
        // round takes at least one corner away, which ends the loop, and later removals can't
        // raise the count of a plane already handled.
        for (;;)
        {
            int32_t carriers = 0;
            for (const CollMapVertex *v : points)
                carriers += Carries(v, p) ? 1 : 0;
            if (carriers <= 2)
                break;
            if (!RemoveOverfullPoint(points, face, p) || Prune(points) < 3)
                return nullptr;
        }
    }

    // Walks the corners into chains, from one to the next over their shared edge plane. Corners
    // may form several separate loops; each is used up in turn and the better one by Replaces is
    // kept.
    PointList remaining = points;
    PointList kept;
    bool haveKept = false;
    while (!remaining.empty())
    {
        PointList chain{remaining.back()};
        remaining.pop_back();
        int32_t edge = OtherPlane(chain[0], face, face);
        for (;;)
        {
            size_t found = remaining.size();
            for (size_t i = 0; i < remaining.size() && found == remaining.size(); i++)
            {
                if (Carries(remaining[i], edge))
                    found = i;
            }
            // No unused corner lies on this edge, so the chain has come round to its start.
            if (found == remaining.size())
                break;
            const CollMapVertex *next = remaining[found];
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(found));
            chain.push_back(next);
            edge = OtherPlane(next, face, edge);
        }
        // The flag lets the first chain in without comparing it to an empty outline.
        if (!haveKept || Replaces(chain, kept))
            kept = chain;
        haveKept = true;
    }
    const int32_t count = static_cast<int32_t>(kept.size());
    if (count > capacity)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR,
                                "Brush face has too many edges. Approx pos(%7.2f,%7.2f,%7.2f). Map file %s.\n",
                                verts[0].xyz[0], verts[0].xyz[1], verts[0].xyz[2], path ? path : "");
        return nullptr;
    }

    out->count = count;
    const CollMapVertex *first = kept[0];
    const CollMapVertex *last = kept[static_cast<size_t>(count - 1)];
    // Entry m is the edge between corners m - 1 and m, and entry 0 joins the last corner to the
    // first. For corners {0,4,1}, {0,3,4}, {0,2,3}, {0,1,2} on face 0 the result is 1, 4, 3, 2.
    out->planes[0] = -1;
    for (int32_t k = 0; k < 3 && out->planes[0] < 0; k++)
    {
        if (first->planes[k] != face && Carries(last, first->planes[k]))
            out->planes[0] = first->planes[k];
    }
    for (int32_t m = 1; m < count; m++)
        out->planes[m] = OtherPlane(kept[static_cast<size_t>(m - 1)], face, out->planes[m - 1]);

    // Looks for the three corners spanning the largest triangle as seen along the face normal,
    // because nearly collinear corners would give an unreliable plane. With fewer than three
    // corners the loops don't run, best stays at -1 and the face is refused below.
    float best = -1.0f;
    int32_t bi = 0;
    int32_t bj = 0;
    int32_t bk = 0;
    for (int32_t k = 2; k < count; k++)
    {
        for (int32_t j = 1; j < k; j++)
        {
            for (int32_t i = 0; i < j; i++)
            {
                const float *pi = kept[static_cast<size_t>(i)]->xyz;
                const float *pj = kept[static_cast<size_t>(j)]->xyz;
                const float *pk = kept[static_cast<size_t>(k)]->xyz;
                const float a[3] = {pi[0] - pj[0], pi[1] - pj[1], pi[2] - pj[2]};
                const float b[3] = {pk[0] - pj[0], pk[1] - pj[1], pk[2] - pj[2]};
                const float x[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                const float area = std::fabs(x[0] * facePlane[0] + x[1] * facePlane[1] + x[2] * facePlane[2]);
                if (area > best)
                {
                    best = area;
                    bi = i;
                    bj = j;
                    bk = k;
                }
            }
        }
    }
    if (best < 0.001f)
        return nullptr;
    float plane[4];
    Math_PlaneThroughPoints(plane, kept[static_cast<size_t>(bi)]->xyz, kept[static_cast<size_t>(bj)]->xyz,
                            kept[static_cast<size_t>(bk)]->xyz);
    // As i < j < k, the triangle runs the same way round as the outline. A normal against the
    // face's means the opposite direction, so the list of edges is reversed.
    if (plane[0] * facePlane[0] + plane[1] * facePlane[1] + plane[2] * facePlane[2] < 0.0f)
    {
        for (int32_t a = 0, b = count - 1; a < b; a++, b--)
        {
            const int32_t swap = out->planes[a];
            out->planes[a] = out->planes[b];
            out->planes[b] = swap;
        }
    }
    return out;
}

// --- The face polygon of a plane set ------------------------------------------------

void Winding_BaseForPlane(const float plane[4], BrushFaceWinding *out)
{
    // Builds a huge square on the plane for later clipping. For normal (0,0,1) and distance 64, up
    // becomes (1,0,0) and right (0,-1,0), so the first corner is (131072, 131072, 64).
    const float *n = plane;
    float up[3] = {0.0f, 0.0f, 1.0f};
    // The up axis must not run along the normal, or nothing would remain once its part along the
    // normal is taken off.
    if (std::fabs(n[2]) > std::fabs(n[0]) && std::fabs(n[2]) > std::fabs(n[1]))
    {
        up[0] = 1.0f;
        up[2] = 0.0f;
    }
    const float along = n[0] * up[0] + n[1] * up[1] + n[2] * up[2];
    for (int32_t k = 0; k < 3; k++)
        up[k] -= n[k] * along;
    const float length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    if (length != 0.0f)
    {
        for (float &c : up)
            c /= length;
    }
    float right[3] = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2], up[0] * n[1] - up[1] * n[0]};
    for (int32_t k = 0; k < 3; k++)
    {
        up[k] *= 131072.0f;
        right[k] *= 131072.0f;
    }
    const float o[3] = {n[0] * plane[3], n[1] * plane[3], n[2] * plane[3]};
    const float signs[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
    out->count = 4;
    for (int32_t i = 0; i < 4; i++)
    {
        for (int32_t k = 0; k < 3; k++)
            out->points[i][k] = o[k] + signs[i][0] * right[k] + signs[i][1] * up[k];
    }
}

// Cuts the polygon down to the part in front of the plane, in place. Points within 0.01 of the
// plane count as lying on it and are kept when something else is in front.
void Winding_ClipByPlane(BrushFaceWinding *w, const float plane[4])
{
    // Shared by every caller, as the clipping has always been: not reentrant.
    static float dists[WINDING_MAX_POINTS];
    static int32_t sides[WINDING_MAX_POINTS];
    // One slot is held back for the copy of the first point's values at index count, which lets
    // the loop below read i + 1 without wrapping.
    const int32_t count = w->count < WINDING_MAX_POINTS - 1 ? w->count : WINDING_MAX_POINTS - 1;
    int32_t fronts = 0;
    int32_t backs = 0;
    for (int32_t i = 0; i < count; i++)
    {
        const float *p = w->points[i];
        dists[i] = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] - plane[3];
        sides[i] = dists[i] > 0.01f ? 1 : (dists[i] < -0.01f ? -1 : 0);
        fronts += sides[i] > 0;
        backs += sides[i] < 0;
    }
    dists[count] = dists[0];
    sides[count] = sides[0];
    // This also empties a polygon lying wholly on the plane, which matters to
    // Winding_FromBrushFace.
    if (!fronts)
    {
        w->count = 0;
        return;
    }
    if (!backs)
        return;
    static BrushFaceWinding clipped;
    clipped.count = 0;
    for (int32_t i = 0; i < count && clipped.count < WINDING_MAX_POINTS; i++)
    {
        const float *p = w->points[i];
        if (sides[i] >= 0)
            std::memcpy(clipped.points[clipped.count++], p, sizeof(float) * 3);
        // A new point is needed only where an edge goes from one side strictly to the other; an
        // end on the plane is already copied as a point.
        if (sides[i] == 0 || sides[i + 1] == 0 || sides[i + 1] == sides[i])
            continue;
        if (clipped.count >= WINDING_MAX_POINTS)
            break;
        const float *q = w->points[(i + 1) % count];
        // Distances of 3 and -1 give t = 3 / 4, three quarters of the way from p to q. The two
        // have opposite signs and each exceeds 0.01 in size, so the divisor can't be zero.
        const float t = dists[i] / (dists[i] - dists[i + 1]);
        float *mid = clipped.points[clipped.count++];
        for (int32_t k = 0; k < 3; k++)
        {
            // On an axis-aligned plane the coordinate is taken from the plane itself, so rounding
            // in the interpolation can't move the point off it.
            if (plane[k] == 1.0f)
                mid[k] = plane[3];
            else if (plane[k] == -1.0f)
                mid[k] = -plane[3];
            else
                mid[k] = p[k] + t * (q[k] - p[k]);
        }
    }
    w->count = clipped.count;
    std::memcpy(w->points, clipped.points, sizeof(float) * 3 * static_cast<size_t>(clipped.count));
}

void Winding_FromBrushFace(const BrushPlaneSet *set, int32_t face, BrushFaceWinding *out)
{
    const float *f = set->planes[face];
    Winding_BaseForPlane(f, out);
    // Stops early once the polygon has collapsed, as further clipping can't bring it back.
    for (int32_t i = 0; i < set->count && out->count > 2; i++)
    {
        if (i == face)
            continue;
        const float *p = set->planes[i];
        // A plane matching the face's own would wipe out the polygon if used for clipping, so it
        // is handled apart. Of matching planes the last one gets the polygon: if 2 and 5 coincide,
        // face 2 ends with count 0, while face 5 skips plane 2.
        if (p[0] * f[0] + p[1] * f[1] + p[2] * f[2] > 0.9999f && std::fabs(p[3] - f[3]) < 0.001f)
        {
            if (i > face)
            {
                out->count = 0;
                return;
            }
            continue;
        }
        // Clipping keeps the front, but the brush lies behind its planes, so both the normal and
        // the distance are negated.
        const float turned[4] = {-p[0], -p[1], -p[2], -p[3]};
        Winding_ClipByPlane(out, turned);
    }
}
