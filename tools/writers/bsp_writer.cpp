/*
 * Builds a compiled map file in memory from a short description of brushes, terrain, lights and
 * entity text. TestBsp_BuildLumps turns the map into numbered lumps, and TestBsp_Write packs them
 * behind a header whose form depends on the version. The lumps refer to each other by position:
 * sides to planes, leafs and models to brushes, partitions to triangles, borders and indices, so
 * the order in which records are appended is part of the format. TestBsp_BoxRoom and
 * TestBsp_SlopeBrush supply ready-made geometry, and the last functions hand the result out as a
 * file on disk or as a string.
 */
#include "tools/writers/bsp_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

// Number of directory slots in the files that TestBsp_Write lays out with a fixed directory, those
// below version 19. A lump id at or above this number has no slot in that version.
int TestBsp_FixedLumpCount(int version)
{
    if (version <= 7)
        return 41;
    if (version == 8)
        return 42;
    if (version <= 12)
        return 43;
    if (version <= 15)
        return 44;
    if (version <= 17)
        return 46;
    return 47;
}

Bytes TestBsp_Write(int version, const std::vector<BspLumpData> &lumps)
{
    Bytes out = {'Z', 'B', 'S', 'P'};
    Bsp_Append(out, int32_t(version));
    // From version 19 on the table lists just the lumps present, as id and size. It holds no
    // offsets, so a reader has to add up the sizes, each rounded up to four, in table order.
    if (version >= 19)
    {
        Bsp_Append(out, uint32_t(lumps.size()));
        for (const BspLumpData &lump : lumps)
        {
            Bsp_Append(out, lump.id);
            Bsp_Append(out, uint32_t(lump.data.size()));
        }
        for (const BspLumpData &lump : lumps)
        {
            out.insert(out.end(), lump.data.begin(), lump.data.end());
            // The size in the table leaves out the padding: a lump of 5 bytes is listed as 5 and
            // followed by three zeros.
            while (out.size() % 4)
                out.push_back(0);
        }
        return out;
    }
    const int count = TestBsp_FixedLumpCount(version);
    const size_t directory = out.size();
    // The directory is reserved and zeroed before any data, so that offsets count from the start
    // of the file and a missing lump reads as length 0 at offset 0.
    out.resize(out.size() + 8 * size_t(count), 0);
    for (const BspLumpData &lump : lumps)
    {
        // Lumps the version has no slot for are dropped silently. Version 12 has 43 slots, so the
        // lights (43) are left out; version 13 has 44 and keeps them.
        if (lump.id >= uint32_t(count))
            continue;
        const uint32_t length = uint32_t(lump.data.size());
        const uint32_t offset = uint32_t(out.size());
        // The slot is addressed through the vector anew for each lump, because the appends below
        // may move its storage. The length goes first, then the offset.
        std::memcpy(&out[directory + 8 * lump.id], &length, 4);
        std::memcpy(&out[directory + 8 * lump.id + 4], &offset, 4);
        out.insert(out.end(), lump.data.begin(), lump.data.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

namespace
{
// Bounds that grow point by point. They start inside out, so the first point sets both ends.
struct Box
{
    float mins[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float maxs[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void Add(const float *p)
    {
        for (int k = 0; k < 3; ++k)
        {
            mins[k] = std::min(mins[k], p[k]);
            maxs[k] = std::max(maxs[k], p[k]);
        }
    }
    // Testing x is enough, since Add changes the three axes together.
    bool Empty() const { return mins[0] > maxs[0]; }
};

// The corners of a box cut by planes (solid on each plane's back side):
// every point where three faces meet that no face has in front of it.
std::vector<std::array<float, 3>> Bsp_CutBoxCorners(const TestBspBrush &b)
{
    std::vector<std::array<double, 4>> faces;  // normal, distance
    for (int axis = 0; axis < 3; ++axis)
    {
        // Faces point outwards, and a point is inside when normal times point is at most the
        // distance. The low side x >= -272 thus becomes normal -1 with distance 272.
        std::array<double, 4> low = {0, 0, 0, -double(b.mins[axis])};
        low[axis] = -1.0;
        std::array<double, 4> high = {0, 0, 0, double(b.maxs[axis])};
        high[axis] = 1.0;
        faces.push_back(low);
        faces.push_back(high);
    }
    for (const TestBspPlane &p : b.slanted)
        faces.push_back({double(p.normal[0]), double(p.normal[1]), double(p.normal[2]), double(p.dist)});
    std::vector<std::array<float, 3>> corners;
    const size_t n = faces.size();
    // Tries each set of three different faces once. A plain box has 20 such sets, of which 8 meet
    // in a corner.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k)
            {
                const auto &a = faces[i], &c = faces[j], &d = faces[k];
                // Cramer's rule on the three planes.
                const double cd[3] = {c[1] * d[2] - c[2] * d[1], c[2] * d[0] - c[0] * d[2], c[0] * d[1] - c[1] * d[0]};
                const double det = a[0] * cd[0] + a[1] * cd[1] + a[2] * cd[2];
                // A determinant near zero means the three planes share no single point, as with
                // two opposite faces of the box.
                if (std::fabs(det) < 1e-9)
                    continue;
                const double da[3] = {d[1] * a[2] - d[2] * a[1], d[2] * a[0] - d[0] * a[2], d[0] * a[1] - d[1] * a[0]};
                const double ac[3] = {a[1] * c[2] - a[2] * c[1], a[2] * c[0] - a[0] * c[2], a[0] * c[1] - a[1] * c[0]};
                double x[3];
                for (int m = 0; m < 3; ++m)
                    x[m] = (a[3] * cd[m] + c[3] * da[m] + d[3] * ac[m]) / det;
                bool inside = true;
                // The point is tested against its own three faces too, so the small tolerance is
                // needed to keep rounding from rejecting true corners.
                for (const auto &f : faces)
                    inside = inside && f[0] * x[0] + f[1] * x[1] + f[2] * x[2] <= f[3] + 1e-3;
                if (!inside)
                    continue;
                const std::array<float, 3> corner = {float(x[0]), float(x[1]), float(x[2])};
                // Where more than three faces meet, several sets give the same point. It is kept
                // once, or the hull would list repeated corners.
                bool known = false;
                for (const std::array<float, 3> &seen : corners)
                    known = known || (std::fabs(seen[0] - corner[0]) < 1e-3f &&
                                      std::fabs(seen[1] - corner[1]) < 1e-3f && std::fabs(seen[2] - corner[2]) < 1e-3f);
                if (!known)
                    corners.push_back(corner);
            }
    return corners;
}
}  // namespace

std::vector<BspLumpData> TestBsp_BuildLumps(const TestBspMap &map, int version)
{
    std::vector<BspLumpData> lumps;
    // The lumps are filled through references: no reallocation may move them.
    lumps.reserve(64);
    // Each call appends a new lump, even for an id used before, so it must be called once per id.
    // The map with every optional part makes 26 calls, well inside the reserve.
    auto lump = [&lumps](uint32_t id) -> Bytes & {
        lumps.push_back({id, {}});
        return lumps.back().data;
    };

    Bytes &materials = lump(0);
    for (const TestBspMaterial &m : map.materials)
    {
        char name[64] = {};
        // Copying at most 63 characters into the zeroed buffer keeps a closing zero; longer names
        // are cut.
        std::strncpy(name, m.name.c_str(), 63);
        materials.insert(materials.end(), name, name + 64);
        Bsp_Append(materials, m.surfaceFlags);
        Bsp_Append(materials, m.contents);
    }

    // Brushes ordered by model: the world's first, then each submodel's run.
    std::vector<const TestBspBrush *> ordered;
    // A brush's place in this list is its index in the file, used below by the leafs and the
    // models. Brushes with a model number outside 0 to submodelCount are left out.
    for (int model = 0; model <= map.submodelCount; ++model)
        for (const TestBspBrush &b : map.brushes)
            if (b.model == model)
                ordered.push_back(&b);

    Bytes &planes = lump(4);
    // Plane 0 belongs to the tree node, so the planes of slanted sides are numbered from 1.
    const float nodePlane[4] = {1.0f, 0.0f, 0.0f, map.splitX};
    Bsp_Append(planes, nodePlane);
    Bytes &sides = lump(5);
    Bytes &edgeCounts = lump(6);
    Bytes &brushes = lump(8);
    Bytes &vertCounts = lump(22);
    Bytes &brushVerts = lump(23);
    int planeCount = 1;
    for (const TestBspBrush *b : ordered)
    {
        Bsp_Append(brushes, int16_t(6 + b->slanted.size()));
        Bsp_Append(brushes, int16_t(b->material));
        // The six axial sides come first, in the order low x, high x, low y, high y, low z, high
        // z. They need no plane record: the side itself holds the bound.
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
            {
                Bsp_Append(sides, side ? b->maxs[axis] : b->mins[axis]);
                Bsp_Append(sides, uint32_t(b->material));
                edgeCounts.push_back(0);
            }
        for (const TestBspPlane &p : b->slanted)
        {
            const float plane[4] = {p.normal[0], p.normal[1], p.normal[2], p.dist};
            Bsp_Append(planes, plane);
            // Here the same field holds a plane index instead of a bound. The counter must advance
            // once per appended plane to stay in step with the plane lump.
            Bsp_Append(sides, uint32_t(planeCount++));
            Bsp_Append(sides, uint32_t(b->material));
            edgeCounts.push_back(0);
        }
        // A box brush lists its eight corners (the physics hull); a cut one
        // lists the corners of the cut box when asked to, else none.
        if (!b->slanted.empty() && b->cutHull)
        {
            const std::vector<std::array<float, 3>> corners = Bsp_CutBoxCorners(*b);
            vertCounts.push_back(uint8_t(corners.size()));
            for (const std::array<float, 3> &corner : corners)
            {
                const float point[3] = {corner[0], corner[1], corner[2]};
                Bsp_Append(brushVerts, point);
            }
        }
        else if (b->slanted.empty())
        {
            vertCounts.push_back(8);
            // The bits of the number pick the high end on x, y and z: corner 5 is high x, low y,
            // high z.
            for (int corner = 0; corner < 8; ++corner)
            {
                const float point[3] = {corner & 1 ? b->maxs[0] : b->mins[0], corner & 2 ? b->maxs[1] : b->mins[1],
                                        corner & 4 ? b->maxs[2] : b->mins[2]};
                Bsp_Append(brushVerts, point);
            }
        }
        else
        {
            // The zero is still needed, because this lump has one entry per brush and the corner
            // list can be split up only by adding up the entries.
            vertCounts.push_back(0);
        }
    }

    // Terrain: one partition and one tree leaf per piece.
    Bytes &verts = lump(31);
    Bytes &tris = lump(32);
    Bytes &walkable = lump(33);
    Bytes &borders = lump(34);
    Bytes &partitions = lump(35);
    Bytes &aabbs = lump(36);
    Bytes &partitionIndices = lump(21);
    int vertCount = 0, triCount = 0, borderCount = 0;
    std::vector<uint8_t> walkBits;
    for (const TestBspTerrain &piece : map.terrain)
    {
        Box box;
        const int firstTri = triCount;
        // The index lump is counted in two-byte entries, hence the division.
        const int firstIndex = int(partitionIndices.size() / 2);
        for (const TestBspTriangle &t : piece.triangles)
        {
            // Triangles never share vertices; each corner gets a new one. The indices have 16
            // bits, which is enough for 21845 triangles over all pieces together.
            for (int c = 0; c < 3; ++c)
            {
                Bsp_Append(verts, t.corners[c]);
                box.Add(t.corners[c].data());
                Bsp_Append(tris, uint16_t(vertCount));
                Bsp_Append(partitionIndices, uint16_t(vertCount));
                ++vertCount;
            }
            // One flag per edge, three per triangle, so edge k of triangle t is bit 3t + k of the
            // packed lump.
            for (int k = 0; k < 3; ++k)
                walkBits.push_back((t.walkableEdges >> k) & 1);
            ++triCount;
        }
        for (const TestBspBorder &b : piece.borders)
        {
            Bsp_Append(borders, b);
            ++borderCount;
            // The border's two ends, from its top down to well below it.
            for (float along : {b.start, b.start + b.length})
            {
                // The top edge is a straight line: heightBase at the start, changing by
                // heightSlope per unit along it.
                const float top = b.heightBase + b.heightSlope * (along - b.start);
                // The point is the line's normal times its distance, plus the direction (ny, -nx)
                // times the way along. With the normal (1, 0) and distance 100 this gives (100,
                // -along).
                const float p[3] = {b.linePlane[0] * b.linePlane[2] + b.linePlane[1] * along,
                                    b.linePlane[1] * b.linePlane[2] - b.linePlane[0] * along, top};
                box.Add(p);
                const float low[3] = {p[0], p[1], top - 512.0f};
                box.Add(low);
            }
        }
        Bsp_Append(partitions, uint16_t(0));
        // Both counts are single bytes, so a piece can hold up to 255 triangles and 255 borders.
        partitions.push_back(uint8_t(piece.triangles.size()));
        partitions.push_back(uint8_t(piece.borders.size()));
        Bsp_Append(partitions, int32_t(firstTri));
        // The running count already includes this piece's borders, so they are taken off to get
        // the first: after pieces of 2 and 3 borders the second starts at 5 - 3 = 2.
        Bsp_Append(partitions, int32_t(borderCount - int(piece.borders.size())));
        Bsp_Append(partitions, int32_t(partitionIndices.size() / 2 - firstIndex));
        Bsp_Append(partitions, int32_t(firstIndex));
        float origin[3], half[3];
        for (int k = 0; k < 3; ++k)
        {
            origin[k] = (box.mins[k] + box.maxs[k]) * 0.5f;
            // The extra unit gives a flat piece some thickness. A piece needs at least one
            // triangle or border, as the box is still inside out without any point.
            half[k] = (box.maxs[k] - box.mins[k]) * 0.5f + 1.0f;
        }
        Bsp_Append(aabbs, origin);
        Bsp_Append(aabbs, half);
        Bsp_Append(aabbs, uint16_t(piece.material));
        Bsp_Append(aabbs, uint16_t(0));
        // The partition index, found from the element's address. This works because the loop
        // variable is a reference into map.terrain; a copy would give a meaningless difference.
        Bsp_Append(aabbs, uint32_t(&piece - map.terrain.data()));
    }
    // Bits are packed lowest first: three triangles have nine flags, and the ninth becomes bit 0
    // of the second byte.
    walkable.resize((walkBits.size() + 7) / 8, 0);
    for (size_t i = 0; i < walkBits.size(); ++i)
        if (walkBits[i])
            walkable[i / 8] |= uint8_t(1 << (i % 8));

    // Two world leafs split at x = splitX.
    Bytes &leafBrushes = lump(29);
    Bytes &leafs = lump(28);
    for (int leaf = 0; leaf < 2; ++leaf)
    {
        const int first = int(leafBrushes.size() / 4);
        int count = 0;
        for (size_t i = 0; i < ordered.size(); ++i)
        {
            const TestBspBrush *b = ordered[i];
            // Submodel brushes are reached through their model record, not through the world's
            // leafs.
            if (b->model != 0)
                continue;
            // Leaf 0 is the side with x at or above splitX, leaf 1 the other. A brush that crosses
            // or touches the split is listed in both, as neither side may miss it.
            const bool reaches = leaf == 0 ? b->maxs[0] >= map.splitX : b->mins[0] <= map.splitX;
            if (reaches)
            {
                Bsp_Append(leafBrushes, int32_t(i));
                ++count;
            }
        }
        // Both leafs list the whole terrain, whichever side a piece lies on.
        const int32_t aabbCount = int32_t(map.terrain.size());
        // Up to version 14 the leaf record has nine numbers, later six, so the lumps must be built
        // for the version they are written with.
        if (version <= 14)
        {
            const int32_t record[9] = {map.clusters[leaf], 0, 0, aabbCount, first, count, 0, 0, 0};
            Bsp_Append(leafs, record);
        }
        else
        {
            const int32_t record[6] = {map.clusters[leaf], 0, aabbCount, first, count, 0};
            Bsp_Append(leafs, record);
        }
    }

    Bytes &nodes = lump(27);
    // Plane 0, then the two children. Negative children are leafs, stored as -1 minus the leaf
    // number: -1 is leaf 0 in front, -2 is leaf 1 behind.
    const int32_t node[9] = {0, -1, -2, 0, 0, 0, 0, 0, 0};
    Bsp_Append(nodes, node);

    Bytes &models = lump(37);
    size_t brushIndex = 0;
    for (int model = 0; model <= map.submodelCount; ++model)
    {
        Box box;
        const size_t first = brushIndex;
        // This walk relies on the brushes being sorted by model. With six world brushes and one in
        // submodel 1, the records get first 0, count 6 and first 6, count 1.
        while (brushIndex < ordered.size() && ordered[brushIndex]->model == model)
        {
            box.Add(ordered[brushIndex]->mins);
            box.Add(ordered[brushIndex]->maxs);
            ++brushIndex;
        }
        // A model without brushes gets a zero box instead of the inside-out start values.
        if (box.Empty())
            box.mins[0] = box.mins[1] = box.mins[2] = box.maxs[0] = box.maxs[1] = box.maxs[2] = 0.0f;
        Bsp_Append(models, box.mins);
        Bsp_Append(models, box.maxs);
        const int32_t tail[6] = {0, 0, 0, 0, int32_t(first), int32_t(brushIndex - first)};
        Bsp_Append(models, tail);
    }

    if (map.withVisibility)
    {
        Bytes &vis = lump(38);
        const int32_t clusterCount = std::max(map.clusters[0], map.clusters[1]) + 1;
        const int32_t rowBytes = 8;
        Bsp_Append(vis, clusterCount);
        Bsp_Append(vis, rowBytes);
        // Every bit is set, so each cluster sees all others. Eight bytes a row have room for 64
        // clusters.
        vis.resize(vis.size() + size_t(clusterCount * rowBytes), 0xff);
    }

    if (!map.lights.empty())
    {
        Bytes &lights = lump(43);
        for (const TestBspLight &l : map.lights)
        {
            // A fixed record of 132 bytes, zeroed first, so that the bytes no field below covers
            // stay zero.
            uint8_t e[132] = {};
            e[0] = l.type;
            std::memcpy(e + 20, l.dir, 12);
            std::memcpy(e + 32, l.origin, 12);
            std::memcpy(e + 44, &l.radius, 4);
            std::memcpy(e + 48, &l.cosOuter, 4);
            std::memcpy(e + 52, &l.cosInner, 4);
            std::memcpy(e + 60, &l.cosWiden, 4);
            // The name fills the last 64 bytes; one of 64 characters or more is cut and has no
            // closing zero.
            std::memcpy(e + 68, l.name.data(), std::min<size_t>(l.name.size(), 64));
            lights.insert(lights.end(), e, e + 132);
        }
    }
    if (!map.waterBounds.empty())
    {
        Bytes &header = lump(52);
        for (int32_t v : map.waterBounds)
            Bsp_Append(header, v);
        // Fixes the header at 20 bytes, filling up with zeros or cutting what is too long.
        header.resize(20, 0);
        Bytes &cells = lump(53);
        for (int16_t h : map.waterHeights)
        {
            Bsp_Append(cells, h);
            Bsp_Append(cells, uint16_t(0));
            Bsp_Append(cells, uint32_t(0));
        }
    }
    if (!map.burnBounds.empty())
    {
        Bytes &header = lump(55);
        for (int32_t v : map.burnBounds)
            Bsp_Append(header, v);
        header.resize(16, 0);
        Bytes &cells = lump(56);
        for (const TestBspBurnCell &c : map.burnCells)
        {
            Bsp_Append(cells, c.x);
            Bsp_Append(cells, c.y);
            Bsp_Append(cells, int32_t(0));
            Bsp_Append(cells, c.block);
        }
        Bytes &blocks = lump(57);
        for (const auto &b : map.burnBlocks)
            blocks.insert(blocks.end(), b.begin(), b.end());
    }

    // The entity lump is present in every map, and its text ends with a zero byte even when it is
    // empty.
    Bytes &entities = lump(39);
    entities.assign(map.entities.begin(), map.entities.end());
    entities.push_back(0);
    return lumps;
}

// Passes the same version to both steps, since the leaf records and the header both depend on it.
Bytes TestBsp_BuildFile(const TestBspMap &map, int version)
{
    return TestBsp_Write(version, TestBsp_BuildLumps(map, version));
}

// A closed room, open from -256 to 256 on x and y and from 0 to 256 on z, with walls 16 thick. The
// x walls run out to 272 and fill the corners; the y walls stop at 256, so no two brushes overlap.
TestBspMap TestBsp_BoxRoom()
{
    TestBspMap map;
    map.materials = {{"stone", TEST_SURFACE_FLAGS_STONE, TEST_CONTENTS_SOLID}};
    auto add = [&map](float x0, float y0, float z0, float x1, float y1, float z1) {
        map.brushes.push_back({{x0, y0, z0}, {x1, y1, z1}, 0, {}, 0});
    };
    add(-272, -272, -16, 272, 272, 0);    // floor
    add(-272, -272, 256, 272, 272, 272);  // ceiling
    add(-272, -272, 0, -256, 272, 256);   // -x wall
    add(256, -272, 0, 272, 272, 256);     // +x wall
    add(-256, -272, 0, 256, -256, 256);   // -y wall
    add(-256, 256, 0, 256, 272, 256);     // +y wall
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    // The two reserved primary lights every map carries.
    map.lights.push_back({0, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    map.lights.push_back({1, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    return map;
}

// A box cut by a slope that rises towards +x through the foot point and is solid below. At 45
// degrees with the foot at the origin, the surface is 10 high at x = 10. The normal has no y part,
// so foot[1] has no effect.
TestBspBrush TestBsp_SlopeBrush(const float mins[3], const float maxs[3], int material, float degrees,
                                const float foot[3])
{
    const double a = double(degrees) * 3.14159265358979323846 / 180.0;
    const float normal[3] = {float(-std::sin(a)), 0.0f, float(std::cos(a))};
    TestBspBrush brush{{mins[0], mins[1], mins[2]}, {maxs[0], maxs[1], maxs[2]}, material, {}, 0};
    brush.slanted.push_back({{normal[0], normal[1], normal[2]}, normal[0] * foot[0] + normal[2] * foot[2]});
    // Without this a slanted brush would be written with no hull corners.
    brush.cutHull = true;
    return brush;
}

bool TestBsp_WriteFile(const std::string &path, const Bytes &bytes)
{
    std::error_code ec;
    // The error code keeps this call from throwing and is not looked at; if the folder could not
    // be made, opening the file fails and the function returns false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::string TestBsp_FileText(const TestBspMap &map)
{
    const Bytes bytes = TestBsp_BuildFile(map);
    // Built from a range, so zero bytes inside the file are kept and do not end the string.
    return std::string(bytes.begin(), bytes.end());
}

std::string TestBsp_BoxRoomFileText() { return TestBsp_FileText(TestBsp_BoxRoom()); }
