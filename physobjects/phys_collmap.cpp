// Collision maps: a model's hand-made collision geometry, a text file in the
// level editor's map syntax with one entity of convex brushes, oriented boxes
// and cylinders, read into the model's list of collision pieces.
#include "physobjects/phys_obj_local.h"

#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/math_bounds.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr int32_t COLLMAP_VERSION = 4;
constexpr int32_t COLLMAP_PATH_SIZE = 1024;

// Both conditions are needed. An empty quoted token leaves the cursor set, and the last token of a
// text may leave it null while still holding characters.
bool AtEnd(const char *const *cursor, const char *token) { return !*cursor && !*token; }

// Zeroing lets the builders leave unused fields alone. A failed allocation comes back as null, and
// the callers test for it.
void *AllocZeroed(PhysAlloc alloc, int32_t size)
{
    void *block = alloc(size);
    if (block)
        std::memset(block, 0, static_cast<size_t>(size));
    return block;
}

bool ReadHeader(const char **cursor, const char *path)
{
    if (std::strcmp(Com_ReadToken(cursor), "zqmap"))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: '%s' is missing 'zqmap' version specification\n", path);
        return false;
    }
    const char *version = Com_ReadToken(cursor);
    // The version is compared as a number, so characters after the leading digits are not looked
    // at.
    if (std::strtol(version, nullptr, 10) != COLLMAP_VERSION)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: '%s' is version '%s'; should be version '%i'\n", path,
                                version, COLLMAP_VERSION);
        return false;
    }
    return true;
}

// Skips the lines before the entity; false when the text ends first.
bool SkipToEntity(const char **cursor)
{
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (AtEnd(cursor, token))
            return false;
        if (!std::strcmp(token, "{"))
            return true;
        // The rest of the line is dropped, so an opening brace is found when it is the first token
        // on its line.
        Com_SkipToLineEnd(cursor);
    }
}

void PrintMissingBrace()
{
    Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: ParsePhysicsCollMap: EOF without closing brace");
}

// The counting pass over a box or cylinder: its brace block, then the
// primitive's closing brace.
bool SkipShapeBlock(const char **cursor)
{
    if (!MatchToken(cursor, "{", 1))
        return false;
    // Just the braces are checked here. The numbers between them are read and judged by ReadBox
    // and ReadCylinder in the second pass.
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (AtEnd(cursor, token) || !std::strcmp(token, "{"))
            return false;
        if (!std::strcmp(token, "}"))
            break;
    }
    return MatchToken(cursor, "}", 1) != 0;
}

// The caller has already taken the brush's opening brace, so the first closing brace ends it. A
// further opening brace refuses the file.
bool SkipBrushBody(const char **cursor)
{
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (AtEnd(cursor, token) || !std::strcmp(token, "{"))
            return false;
        if (!std::strcmp(token, "}"))
            return true;
    }
}

// The number of primitives in the file's entity; 0 when the file is refused.
int32_t CountPieces(const char **cursor, const char *path)
{
    if (!ReadHeader(cursor, path) || !SkipToEntity(cursor))
        return 0;
    int32_t pieces = 0;
    for (;;)
    {
        const char *token = Com_ReadToken(cursor);
        if (AtEnd(cursor, token))
        {
            PrintMissingBrace();
            return 0;
        }
        if (!std::strcmp(token, "}"))
            return pieces;
        // Inside the entity, a token that is not a brace is the key of a key and value pair.
        if (std::strcmp(token, "{"))
        {
            if (!SkipEpair(token, cursor))
                return 0;
            continue;
        }
        const char *kind = Com_ReadToken(cursor);
        if (!std::strcmp(kind, "curve"))
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: cannot have curves in collision maps\n");
            return 0;
        }
        if (!std::strcmp(kind, "mesh"))
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: cannot have patch terrain in collision maps\n");
            return 0;
        }
        if (!std::strcmp(kind, "physics_box") || !std::strcmp(kind, "physics_cylinder"))
        {
            if (!SkipShapeBlock(cursor))
                return 0;
        }
        else
        {
            // The token may already be the closing brace of an empty brush, so it is handed back
            // for SkipBrushBody to see.
            UngetToken();
            if (!SkipBrushBody(cursor))
                return 0;
        }
        pieces++;
    }
}

bool EndsWithBackslash(const char *text)
{
    const size_t length = std::strlen(text);
    return length && text[length - 1] == '\\';
}

bool HasLineBreak(const char *text) { return std::strchr(text, '\n') || std::strchr(text, '\r'); }

// Reads the numbers of a box or cylinder; false, with an error naming the
// file, the primitive and the value, when one is NaN or infinite.
bool ReadNumbers(const char **cursor, float *values, int32_t count, const bool *startsLine, const char *path,
                 const char *kind, int32_t pieceIndex)
{
    for (int32_t i = 0; i < count; i++)
    {
        // A value marked in startsLine may be found on a later line, while the others must follow
        // on the current one.
        const char *token = startsLine[i] ? Com_ReadToken(cursor) : Com_ReadTokenOnLine(cursor);
        // Text that is not a number converts to 0 and passes the finite test. The size and axis
        // checks of the callers then catch a zero where it matters.
        values[i] = static_cast<float>(std::strtod(token, nullptr));
        // strtod accepts words such as "nan" and "inf", so a token that converts is not yet
        // usable.
        if (!std::isfinite(values[i]))
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s, %s %i: the number '%s' is not finite\n", path, kind,
                                    pieceIndex, token);
            return false;
        }
    }
    return true;
}

// False, with an error, when a size of a box or cylinder is not above 0.
bool CheckSize(float size, const char *path, const char *kind, int32_t pieceIndex, const char *what)
{
    // Written as a test for above 0, so a NaN would be refused as well.
    if (size > 0.0f)
        return true;
    Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s, %s %i: the %s %g is not above 0\n", path, kind, pieceIndex,
                            what, size);
    return false;
}

// False, with an error, when an axis of a box or cylinder has no length.
bool CheckAxis(const float axis[3], const char *path, const char *kind, int32_t pieceIndex)
{
    if (axis[0] != 0.0f || axis[1] != 0.0f || axis[2] != 0.0f)
        return true;
    Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s, %s %i: an axis is zero\n", path, kind, pieceIndex);
    return false;
}

bool ReadBox(const char **cursor, PhysCollisionShape *piece, const char *path, int32_t pieceIndex)
{
    // The 15 numbers are three axes of three, the origin and the three half extents. The numbers
    // at 0, 3 and 6 may begin a new line; the origin and half extents follow the third axis on its
    // line.
    static const bool starts[15] = {true, false, false, true, false, false, true};
    constexpr const char *kind = "physics_box";
    float numbers[15];
    if (!ReadNumbers(cursor, numbers, 15, starts, path, kind, pieceIndex))
        return false;
    // The whole box is checked before the piece is written, so a refused box leaves the piece as
    // it was.
    for (int32_t k = 0; k < 3; k++)
    {
        if (!CheckAxis(numbers + k * 3, path, kind, pieceIndex) ||
            !CheckSize(numbers[12 + k], path, kind, pieceIndex, "half extent"))
            return false;
    }
    piece->type = PHYS_SHAPE_BOX;
    for (int32_t row = 0; row < 3; row++)
        for (int32_t k = 0; k < 3; k++)
            piece->axes[row][k] = numbers[row * 3 + k];
    for (int32_t k = 0; k < 3; k++)
    {
        piece->origin[k] = numbers[9 + k];
        piece->halfExtents[k] = numbers[12 + k];
    }
    // The first brace closes the block of numbers and the second closes the primitive around it.
    MatchToken(cursor, "}", 0);
    MatchToken(cursor, "}", 0);
    return true;
}

bool ReadCylinder(const char **cursor, PhysCollisionShape *piece, const char *path, int32_t pieceIndex)
{
    static const bool starts[8] = {true};
    constexpr const char *kind = "physics_cylinder";
    // The order is the axis direction (0 to 2), the centre (3 to 5), the full height (6) and the
    // radius (7).
    float numbers[8];
    if (!ReadNumbers(cursor, numbers, 8, starts, path, kind, pieceIndex) ||
        !CheckAxis(numbers, path, kind, pieceIndex) || !CheckSize(numbers[6], path, kind, pieceIndex, "height") ||
        !CheckSize(numbers[7], path, kind, pieceIndex, "radius"))
        return false;
    piece->type = PHYS_SHAPE_CYLINDER;
    for (int32_t k = 0; k < 3; k++)
        piece->origin[k] = numbers[3 + k];
    // The file gives the full height but the piece keeps half of it, next to the whole radius. A
    // height of 64 and a radius of 16 become 32, 16 and 0. PieceBounds relies on this order.
    piece->halfExtents[0] = numbers[6] * 0.5f;
    piece->halfExtents[1] = numbers[7];
    piece->halfExtents[2] = 0.0f;
    MatchToken(cursor, "}", 0);
    float angles[3];
    Math_DirectionToAngles(numbers, angles);
    // A cylinder looks the same however it is turned about its own axis, so the roll is fixed at
    // 0.
    angles[2] = 0.0f;
    Math_AnglesToAxisMatrix(angles, piece->axes);
    MatchToken(cursor, "}", 0);
    return true;
}

// The "contents" and "toolFlags" lines: the keyword, then tokens up to one
// that is or ends with ';'.
bool SkipFlagsLine(const char **cursor, const char *keyword)
{
    for (;;)
    {
        const char *token = Com_ReadTokenOnLine(cursor);
        // An empty token means the line ended before the ';'. Returning here also keeps the index
        // length - 1 below valid.
        if (!*token)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "missing token for '%s' on collmap\n", keyword);
            return false;
        }
        const size_t length = std::strlen(token);
        if (token[length - 1] == ';')
            return true;
    }
}

void PlaneType(CollisionPlane *plane)
{
    // Types 0 to 2 name the axis an axial plane faces along, and 3 stands for the rest. The exact
    // comparison with 1 works because CollMap_SnapPlane has made near-axial normals exact.
    plane->type = 3;
    for (uint8_t k = 0; k < 3; k++)
    {
        if (plane->normal[k] == 1.0f || plane->normal[k] == -1.0f)
            plane->type = k;
    }
    // One bit is set for each negative component. A normal of (0, -0.6, -0.8) gives 2 | 4 = 6.
    plane->signBits = static_cast<uint8_t>((plane->normal[0] < 0.0f ? 1 : 0) | (plane->normal[1] < 0.0f ? 2 : 0) |
                                           (plane->normal[2] < 0.0f ? 4 : 0));
}

// Without points the mins stay above the maxs, which marks the bounds as empty.
void Bounds(const CollMapVertex *points, int32_t count, float mins[3], float maxs[3])
{
    for (int32_t k = 0; k < 3; k++)
    {
        mins[k] = 3.4028235e38f;
        maxs[k] = -3.4028235e38f;
    }
    for (int32_t i = 0; i < count; i++)
    {
        for (int32_t k = 0; k < 3; k++)
        {
            mins[k] = std::fmin(mins[k], points[i].xyz[k]);
            maxs[k] = std::fmax(maxs[k], points[i].xyz[k]);
        }
    }
}

// Builds a brush from its planes; null when the brush must be refused.
PhysCollisionBrush *BuildBrush(float (*planes)[4], int32_t planeCount, const char *path, int32_t brushIndex,
                               PhysAlloc alloc)
{
    // Validation may remove planes and lower planeCount, so everything after it must use the new
    // count. The array needs room for COLLMAP_MAX_PLANES entries, because axial planes can be
    // appended below.
    if (!CollMap_ValidateBrushPlanes(planes, &planeCount, path, brushIndex) || planeCount == 0)
        return nullptr;
    CollMapVertex points[COLLMAP_MAX_POINTS];
    int32_t pointCount = CollMap_BrushVertices(planes, planeCount, points, COLLMAP_MAX_POINTS);
    float mins[3];
    float maxs[3];
    Bounds(points, pointCount, mins, maxs);

    // Moves the axial planes to the front in the order -x, +x, -y, +y, -z, +z. The split between
    // axial edges and sides further down depends on these six slots.
    int32_t slot = 0;
    for (int32_t axis = 0; axis < 3; axis++)
    {
        for (float sign : {-1.0f, 1.0f})
        {
            int32_t found = -1;
            // The search starts at slot, so planes already put in place are not taken again. The
            // comparison is exact and relies on the snapping done in ReadBrush.
            for (int32_t i = slot; i < planeCount && found < 0; i++)
            {
                if (planes[i][axis] == sign)
                    found = i;
            }
            if (found < 0)
            {
                if (planeCount == COLLMAP_MAX_PLANES)
                {
                    Com_PrintErrorToChannel(CON_CHANNEL_ANIM,
                                            "ERROR: MAX_BUILD_SIDES for physics collmap %s, Brush %i\n", path,
                                            brushIndex);
                    return nullptr;
                }
                found = planeCount++;
                for (int32_t k = 0; k < 3; k++)
                    planes[found][k] = k == axis ? sign : 0.0f;
                // A missing axial plane is laid on the bounds, where it touches the brush without
                // cutting it. For the negative direction the distance is negated: a min of -8
                // gives normal -1 and distance 8.
                planes[found][3] = sign > 0.0f ? maxs[axis] : -mins[axis];
            }
            float swap[4];
            std::memcpy(swap, planes[slot], sizeof(swap));
            std::memcpy(planes[slot], planes[found], sizeof(swap));
            std::memcpy(planes[found], swap, sizeof(swap));
            slot++;
        }
    }
    // Each vertex stores the indices of its three planes, and the swaps and additions above have
    // changed them. The windings need vertices computed from the final order.
    pointCount = CollMap_BrushVertices(planes, planeCount, points, COLLMAP_MAX_POINTS);

    CollMapEdgeList edges[COLLMAP_MAX_PLANES];
    int32_t edgeBytes = 0;
    for (int32_t i = 0; i < planeCount; i++)
    {
        // A plane that gets no winding, such as one touching the brush at a corner, stays in the
        // list with no edges.
        if (!CollMap_BuildBrushWindings(path, planes[i], i, points, pointCount, &edges[i], COLLMAP_MAX_EDGES))
            edges[i].count = 0;
        edgeBytes += edges[i].count;
    }
    // Without a single edge the planes enclose no solid, so the brush is refused.
    if (!edgeBytes)
        return nullptr;

    // The six axial planes are described by the bounds, so just the rest become sides. A plain box
    // has 0 sides, which is why the allocation test below accepts null sides in that case.
    const int32_t sideCount = planeCount - 6;
    auto *brush = static_cast<PhysCollisionBrush *>(AllocZeroed(alloc, sizeof(PhysCollisionBrush)));
    auto *sides = static_cast<CollisionBrushSide *>(AllocZeroed(alloc, sideCount * sizeof(CollisionBrushSide)));
    auto *sidePlanes = static_cast<CollisionPlane *>(AllocZeroed(alloc, sideCount * sizeof(CollisionPlane)));
    auto *edgeData = static_cast<uint8_t *>(AllocZeroed(alloc, edgeBytes));
    auto *verts = static_cast<float(*)[3]>(AllocZeroed(alloc, pointCount * static_cast<int32_t>(sizeof(float[3]))));
    if (!brush || (sideCount && (!sides || !sidePlanes)) || !edgeData || (pointCount && !verts))
        return nullptr;
    std::memcpy(brush->mins, mins, sizeof(mins));
    std::memcpy(brush->maxs, maxs, sizeof(maxs));
    brush->numSides = sideCount;
    brush->sides = sides;
    brush->planes = sidePlanes;
    brush->edgeData = edgeData;
    brush->edgeDataSize = edgeBytes;
    brush->numVerts = pointCount;
    brush->verts = verts;
    // Runs through edgeData in plane order. Each plane records the offset at which its edges begin
    // before they are appended, so the offsets and the bytes must be written in the same loop.
    int32_t offset = 0;
    for (int32_t i = 0; i < planeCount; i++)
    {
        if (i < 6)
        {
            // Regroups the slots into the three negative directions followed by the three positive
            // ones. Slot 2 (-y) goes to index 1, and slot 3 (+y) to index 4.
            const int32_t index = (i & 1) * 3 + i / 2;
            brush->axialEdgeOffsets[index] = static_cast<uint16_t>(offset);
            brush->axialEdgeCounts[index] = static_cast<uint8_t>(edges[i].count);
        }
        else
        {
            CollisionPlane *plane = &sidePlanes[i - 6];
            std::memcpy(plane->normal, planes[i], sizeof(plane->normal));
            plane->dist = planes[i][3];
            PlaneType(plane);
            sides[i - 6].plane = plane;
            sides[i - 6].firstAdjacentSideOffset = static_cast<uint16_t>(offset);
            sides[i - 6].edgeCount = static_cast<uint8_t>(edges[i].count);
        }
        for (int32_t e = 0; e < edges[i].count; e++)
            edgeData[offset++] = static_cast<uint8_t>(edges[i].planes[e]);
    }
    for (int32_t i = 0; i < pointCount; i++)
        std::memcpy(verts[i], points[i].xyz, sizeof(verts[i]));
    return brush;
}

// The brush body after its first token: the optional layer, contents and
// tool-flags lines, the plane lines and the closing brace.
PhysCollisionBrush *ReadBrush(const char **cursor, const char *path, int32_t brushIndex, PhysAlloc alloc)
{
    const char *token = Com_ReadToken(cursor);
    if (!std::strcmp(token, "layer"))
    {
        // The layer's name is read and dropped.
        Com_ReadTokenOnLine(cursor);
        token = Com_ReadToken(cursor);
    }
    // The two lines are optional but are recognised in this order, because each keyword is tested
    // once against the current token.
    for (const char *keyword : {"contents", "toolFlags"})
    {
        if (!std::strcmp(token, keyword))
        {
            if (!SkipFlagsLine(cursor, keyword))
                return nullptr;
            token = Com_ReadToken(cursor);
        }
    }
    float planes[COLLMAP_MAX_PLANES][4];
    int32_t planeCount = 0;
    for (;;)
    {
        if (AtEnd(cursor, token))
            return nullptr;
        if (!std::strcmp(token, "}"))
            return BuildBrush(planes, planeCount, path, brushIndex, alloc);
        // Tested before the next plane is read, so the array cannot be overrun. A brush with
        // exactly the maximum number of planes still passes if its closing brace follows.
        if (planeCount == COLLMAP_MAX_PLANES)
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_ANIM,
                "ERROR: MAX_BUILD_SIDES (%i) -- brush too many sides.  Simplify the collision geometry.",
                COLLMAP_MAX_PLANES);
            return nullptr;
        }
        // The token tested above belongs to the first point, so it is handed back before the
        // tuples are read.
        UngetToken();
        float points[3][3];
        for (float *point : points)
        {
            Com_ReadFloatTuple(cursor, 3, point);
            if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
            {
                Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: %s, Brush %i: a plane point is not finite\n", path,
                                        brushIndex);
                return nullptr;
            }
        }
        float *plane = planes[planeCount++];
        if (!Math_PlaneThroughPoints(plane, points[0], points[1], points[2]))
            std::memset(plane, 0, sizeof(float) * 4);
        // Snapping has to happen before BuildBrush, which looks for axial planes by exact
        // comparison.
        CollMap_SnapPlane(plane);
        // What follows the three points on a plane's line has no use in collision and is skipped.
        Com_SkipToLineEnd(cursor);
        token = Com_ReadToken(cursor);
    }
}

// A piece's bounds: the brush's, or the box's or cylinder's extent along
// the world axes.
void PieceBounds(const PhysCollisionShape &piece, float mins[3], float maxs[3])
{
    if (piece.type == PHYS_SHAPE_BRUSH)
    {
        std::memcpy(mins, piece.brush->mins, sizeof(float) * 3);
        std::memcpy(maxs, piece.brush->maxs, sizeof(float) * 3);
        return;
    }
    float s[3] = {piece.halfExtents[0], piece.halfExtents[1], piece.halfExtents[2]};
    // The radius applies across both side axes, but the piece stores it once and keeps 0 in the
    // third place.
    if (piece.type == PHYS_SHAPE_CYLINDER)
        s[2] = piece.halfExtents[1];
    for (int32_t k = 0; k < 3; k++)
    {
        // Adds up how far each half extent reaches along a world axis. Half extents of 10 and 20
        // turned by 45 degrees about z reach about 7.07 + 14.14 = 21.2 along x. For a cylinder
        // this bounds its enclosing box, so it can be larger than the cylinder itself.
        const float e = std::fabs(s[0] * piece.axes[0][k]) + std::fabs(s[1] * piece.axes[1][k]) +
                        std::fabs(s[2] * piece.axes[2][k]);
        mins[k] = piece.origin[k] - e;
        maxs[k] = piece.origin[k] + e;
    }
}
}  // namespace

// Checks a key and the value after it on the same line, then drops both. A false result makes
// either pass refuse the whole file. An empty value is accepted.
bool SkipEpair(const char *key, const char **cursor)
{
    if (EndsWithBackslash(key))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "SkipEpair: key '%s' ends with a '\\'\n", key);
        return false;
    }
    if (HasLineBreak(key))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "SkipEpair: key '%s' contains a newline character\n", key);
        return false;
    }
    if (std::strchr(key, '"'))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM,
                                "SkipEpair: key '%s' contains a \" character, will cause parsing errors\n", key);
        return false;
    }
    const char *value = Com_ReadTokenOnLine(cursor);
    if (EndsWithBackslash(value))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "SkipEpair: value '%s' ends with a '\\'\n", value);
        return false;
    }
    if (HasLineBreak(value))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM,
                                "SkipEpair: value '%s' contains a newline character (use of '\\' at end of value?)\n",
                                value);
        return false;
    }
    if (std::strchr(value, '"'))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM,
                                "SkipEpair: value '%s' contains a \" character, will cause parsing errors\n", value);
        return false;
    }
    return true;
}

// Makes nearly axial normals exactly axial and nearly whole distances whole, so later code can
// compare them directly.
void CollMap_SnapPlane(float plane[4])
{
    for (int32_t k = 0; k < 3; k++)
    {
        const float sign =
            std::fabs(plane[k] - 1.0f) < 1e-7f ? 1.0f : (std::fabs(plane[k] + 1.0f) < 1e-7f ? -1.0f : 0.0f);
        if (sign != 0.0f)
        {
            for (int32_t j = 0; j < 3; j++)
                plane[j] = j == k ? sign : 0.0f;
            break;
        }
    }
    // Rounds to the nearest whole number but keeps it just when the change is tiny. A distance of
    // 63.9995 becomes 64, while 64.002 stays.
    const float whole = std::floor(plane[3] + 0.5f);
    if (std::fabs(plane[3] - whole) < 0.001f)
        plane[3] = whole;
}

bool CollMap_PlanesEqual(const float a[4], const float b[4])
{
    return std::fabs(a[0] - b[0]) <= 0.001f && std::fabs(a[1] - b[1]) <= 0.001f && std::fabs(a[2] - b[2]) <= 0.001f &&
           std::fabs(a[3] - b[3]) < 0.001f;
}

// Compacts the planes in place and lowers planeCount to match. False means the whole brush must be
// refused, while a removed plane does not stop the work.
bool CollMap_ValidateBrushPlanes(float (*planes)[4], int32_t *planeCount, const char *path, int32_t brushIndex)
{
    if (*planeCount < 2)
        return true;
    int32_t i = 1;
    while (i < *planeCount)
    {
        const float *p = planes[i];
        bool remove = false;
        // Compares the squared length with 1, so a plane with a zero normal is off by 1 and is
        // removed.
        if (std::fabs(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - 1.0f) >= 0.002f)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_ANIM, "Collmap for %s, Brush %i: degenerate plane\n", path,
                                      brushIndex);
            remove = true;
        }
        for (int32_t j = 0; j < i && !remove; j++)
        {
            const float *q = planes[j];
            if (CollMap_PlanesEqual(p, q))
            {
                remove = true;
                break;
            }
            // Two planes facing opposite ways leave room between -q[3] and p[3]. With p at +x,
            // distance 10, and q at -x, distance -10, that is 10 to 10: no thickness, so the brush
            // is refused. With q at distance 0 the space is 0 to 10 and both stay.
            if (std::fabs(p[0] + q[0]) <= 0.001f && std::fabs(p[1] + q[1]) <= 0.001f &&
                std::fabs(p[2] + q[2]) <= 0.001f && -q[3] >= p[3])
            {
                Com_PrintWarningToChannel(CON_CHANNEL_ANIM, "Map %s, Brush %i: mirrored plane\n", path, brushIndex);
                return false;
            }
        }
        if (!remove)
        {
            i++;
            continue;
        }
        // The following planes move down one place, keeping their order. The index is not
        // advanced, because the next plane now sits at i.
        for (int32_t j = i; j + 1 < *planeCount; j++)
            std::memcpy(planes[j], planes[j + 1], sizeof(float) * 4);
        (*planeCount)--;
    }
    return true;
}

// Intersects every set of three planes and keeps the points that lie inside all the others. A
// corner where more than three planes meet can appear several times, once for each set, with
// different plane indices.
int32_t CollMap_BrushVertices(const float (*planes)[4], int32_t planeCount, CollMapVertex *out, int32_t capacity)
{
    int32_t count = 0;
    for (int32_t i = 0; i < planeCount; i++)
    {
        for (int32_t j = i + 1; j < planeCount; j++)
        {
            for (int32_t k = j + 1; k < planeCount; k++)
            {
                const ThreePlanes corner = {{planes[i], planes[j], planes[k]}};
                float p[3];
                // Planes without a single common point, such as parallel ones, give no corner.
                if (!Math_IntersectThreePlanes(&corner, p))
                    continue;
                auto largestDistance = [&](const float *point) {
                    float largest = 0.0f;
                    for (const float *plane : corner.planes)
                        largest = std::fmax(largest, std::fabs(Math_DotVec3(plane, point) - plane[3]));
                    return largest;
                };
                float snapped[3];
                for (int32_t n = 0; n < 3; n++)
                {
                    // Pulls a coordinate to the nearest quarter unit if it is within 0.01 of it.
                    // 12.2525 becomes 12.25, while 12.23 is 0.02 away and stays.
                    const float grid = std::floor(p[n] * 4.0f + 0.5f) * 0.25f;
                    snapped[n] = std::fabs(p[n] - grid) <= 0.01f ? grid : p[n];
                }
                // Snapping may not move a corner off its planes. The snapped point is taken if its
                // worst distance is below 0.01 or below that of the computed point.
                if (largestDistance(snapped) < std::fmax(0.01f, largestDistance(p)))
                    std::memcpy(p, snapped, sizeof(p));
                bool inside = true;
                for (int32_t n = 0; n < planeCount && inside; n++)
                {
                    // The corner's own three planes are left out, since it lies on them by
                    // construction. The others allow 0.01 outside, so rounding does not lose a
                    // corner where several planes meet.
                    if (n != i && n != j && n != k)
                        inside = Math_DotVec3(planes[n], p) - planes[n][3] <= 0.01f;
                }
                if (!inside)
                    continue;
                if (count == capacity)
                {
                    Com_PrintErrorToChannel(CON_CHANNEL_ANIM,
                                            "More than %i points from plane intersections on %i-sided brush.  "
                                            "Simplify the collision geometry.\n",
                                            capacity, planeCount);
                    count = 0;
                }
                CollMapVertex &v = out[count++];
                std::memcpy(v.xyz, p, sizeof(p));
                // The indices refer to the present order of the planes and lose their meaning once
                // the planes are moved.
                v.planes[0] = i;
                v.planes[1] = j;
                v.planes[2] = k;
            }
        }
    }
    return count;
}

// The second pass. The cursor must stand at the start of the text again, and pieceCount must come
// from CountPieces on the same text, since it sizes the array and ends the loop.
PhysCollisionShapeList *ParsePhysicsCollMap(const char **cursor, const char *path, int32_t pieceCount, PhysAlloc alloc)
{
    if (!ReadHeader(cursor, path) || !SkipToEntity(cursor))
        return nullptr;
    auto *map = static_cast<PhysCollisionShapeList *>(AllocZeroed(alloc, sizeof(PhysCollisionShapeList)));
    auto *pieces = static_cast<PhysCollisionShape *>(
        AllocZeroed(alloc, pieceCount * static_cast<int32_t>(sizeof(PhysCollisionShape))));
    if (!map || !pieces)
        return nullptr;
    map->count = pieceCount;
    map->shapes = pieces;
    int32_t built = 0;
    while (built < pieceCount)
    {
        const char *token = Com_ReadToken(cursor);
        if (AtEnd(cursor, token))
        {
            PrintMissingBrace();
            return nullptr;
        }
        if (!std::strcmp(token, "}"))
            break;
        if (std::strcmp(token, "{"))
        {
            if (!SkipEpair(token, cursor))
                return nullptr;
            continue;
        }
        PhysCollisionShape *piece = &pieces[built];
        const char *kind = Com_ReadToken(cursor);
        if (!std::strcmp(kind, "physics_box"))
        {
            if (Com_ReadToken(cursor)[0] != '{' || !ReadBox(cursor, piece, path, built))
                return nullptr;
        }
        else if (!std::strcmp(kind, "physics_cylinder"))
        {
            if (Com_ReadToken(cursor)[0] != '{')
            {
                Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "Expecting '{' while parsing physics cylinder");
                return nullptr;
            }
            if (!ReadCylinder(cursor, piece, path, built))
                return nullptr;
        }
        else
        {
            // The token is part of the brush body, so it goes back for ReadBrush to read as its
            // first.
            UngetToken();
            piece->type = PHYS_SHAPE_BRUSH;
            piece->brush = ReadBrush(cursor, path, built, alloc);
            if (!piece->brush)
                return nullptr;
        }
        built++;
    }
    // The limits start inverted, so the first piece sets them and later ones widen them.
    float mins[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float maxs[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    for (int32_t i = 0; i < built; i++)
    {
        float pieceMins[3];
        float pieceMaxs[3];
        PieceBounds(pieces[i], pieceMins, pieceMaxs);
        for (int32_t k = 0; k < 3; k++)
        {
            mins[k] = std::fmin(mins[k], pieceMins[k]);
            maxs[k] = std::fmax(maxs[k], pieceMaxs[k]);
        }
    }
    for (int32_t k = 0; k < 3; k++)
        map->filled[k] = (mins[k] + maxs[k]) * 0.5f;
    return map;
}

PhysCollisionShapeList *CollMap_Load(const char *modelName, bool physics, PhysAlloc alloc)
{
    char path[COLLMAP_PATH_SIZE];
    const int written =
        std::snprintf(path, sizeof(path), physics ? "phys_collmaps/%s.map" : "collmaps/%s.map", modelName);
    // snprintf returns the length the full name would need, so a value at or above the buffer size
    // means the path was cut short.
    if (written < 0 || written >= COLLMAP_PATH_SIZE)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: filename '%s' too long\n", path);
        return nullptr;
    }
    void *text = nullptr;
    const int length = FS_ReadFile(path, &text);
    // A negative length ends the load without a message, so a model without a collision map is not
    // reported as an error.
    if (length < 0)
        return nullptr;
    if (length == 0)
    {
        if (text)
            FS_FreeFileBuffer(text);
        Com_PrintErrorToChannel(CON_CHANNEL_ANIM, "ERROR: physics collmap '%s' has 0 length\n", modelName);
        return nullptr;
    }
    // Each pass has its own parse session, which must be closed before the text is freed.
    Com_BeginParseSession(path);
    const char *cursor = static_cast<const char *>(text);
    const int32_t pieces = CountPieces(&cursor, path);
    Com_EndParseSession();
    FS_FreeFileBuffer(text);
    // Zero covers both a refused file and an entity without primitives, and neither yields a list.
    if (!pieces)
        return nullptr;

    FS_ReadFile(path, &text);
    if (!text)
        return nullptr;
    Com_BeginParseSession(path);
    cursor = static_cast<const char *>(text);
    PhysCollisionShapeList *map = ParsePhysicsCollMap(&cursor, path, pieces, alloc);
    Com_EndParseSession();
    // The text can be freed because the list keeps no pointers into it; the numbers were converted
    // and copied into blocks from alloc.
    FS_FreeFileBuffer(text);
    return map;
}
