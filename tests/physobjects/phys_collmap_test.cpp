// Collision-map files: brushes with their corners and the sides around each
// face, boxes and cylinders, the centre of the pieces, and the files that are
// refused with their messages.
#include "physobjects/phys_obj_local.h"

#include "database/db_records.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/mod_folder_fs.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define COLLMAP_TEST_GAME "mods/collmaptest"

namespace
{
// Allocations the loaders keep stay reachable here for the life of the
// test program, as hunk memory would.
void *ZeroAlloc(int size)
{
    // Never destroyed, so the leak check at exit still finds them.
    static std::vector<void *> *kept = new std::vector<void *>;
    kept->push_back(std::calloc(1, static_cast<size_t>(size)));
    return kept->back();
}

// The six faces of the cube of half size 8 about the origin, one plane line
// each, in the order -x, +x, -y, +y, -z, +z.
const char *const CUBE_FACES[6] = {
    "( -8 0 0 ) ( -8 1 0 ) ( -8 0 1 ) common/caulk 0 0 0 0.5 0.5 0 0\n",
    "( 8 0 0 ) ( 8 0 1 ) ( 8 1 0 ) common/caulk 0 0 0 0.5 0.5 0 0\n",
    "( 0 -8 0 ) ( 0 -8 1 ) ( 1 -8 0 ) common/caulk 0 0 0 0.5 0.5 0 0\n",
    "( 0 8 0 ) ( 1 8 0 ) ( 0 8 1 ) common/caulk 0 0 0 0.5 0.5 0 0\n",
    "( 0 0 -8 ) ( 1 0 -8 ) ( 0 1 -8 ) common/caulk 0 0 0 0.5 0.5 0 0\n",
    "( 0 0 8 ) ( 0 1 8 ) ( 1 0 8 ) common/caulk 0 0 0 0.5 0.5 0 0\n",
};

std::string Brush(const std::vector<std::string> &lines)
{
    std::string text = " {\n";
    for (const std::string &line : lines)
        text += "  " + line;
    return text + " }\n";
}

// A physics box of three lines: the first two rows, then the third row, the
// origin and the half extents.
std::string Box(const char *row0, const char *row1, const char *rest)
{
    return std::string(" {\n  physics_box\n  {\n   ") + row0 + "\n   " + row1 + "\n   " + rest + "\n  }\n }\n";
}

std::string Cylinder(const char *numbers)
{
    return std::string(" {\n  physics_cylinder\n  {\n   ") + numbers + "\n  }\n }\n";
}

std::string Map(const std::string &primitives, const char *header = "zqmap\n4\n")
{
    return std::string(header) + "iwmap 4\n{\n\"classname\" \"worldspawn\"\n" + primitives + "}\n";
}

class CollMapFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        ASSERT_TRUE(TestFs_StartModFolderOnce("collmap", COLLMAP_TEST_GAME, base_, home_));
    }
    void SetUp() override { Hunk_ClearAll(); }
    void TearDown() override { Hunk_ClearAll(); }

    // Writes the physics collision map of a model name and reads it.
    static PhysCollisionShapeList *Load(const std::string &name, const std::string &text, std::string *printed)
    {
        WriteWholeFile(home_ + "/" COLLMAP_TEST_GAME "/phys_collmaps/" + name + ".map", text);
        PrintCapture capture;
        PhysCollisionShapeList *map = CollMap_Load(name.c_str(), true, ZeroAlloc);
        if (printed)
            *printed = capture.Text();
        return map;
    }

    static inline std::string base_;
    static inline std::string home_;
};

// The sides listed around a face, turned so that the list starts at first.
std::vector<int> SidesFrom(const PhysCollisionBrush *brush, int offset, int count, int first)
{
    std::vector<int> sides(brush->edgeData + offset, brush->edgeData + offset + count);
    for (size_t i = 0; i < sides.size(); i++)
    {
        if (sides[0] == first)
            break;
        sides.push_back(sides[0]);
        sides.erase(sides.begin());
    }
    return sides;
}

TEST_F(CollMapFileTest, CubeBrushHasEightCornersAndFourNeighboursPerFaceClockwise)
{
    // The faces in a shuffled order: the reader puts the axial ones in place.
    const PhysCollisionShapeList *map = Load(
        "cube", Map(Brush({CUBE_FACES[5], CUBE_FACES[2], CUBE_FACES[0], CUBE_FACES[4], CUBE_FACES[1], CUBE_FACES[3]})),
        nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->count, 1);
    const PhysCollisionShape &piece = map->shapes[0];
    EXPECT_EQ(piece.type, PHYS_SHAPE_BRUSH);
    const PhysCollisionBrush *brush = piece.brush;
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->numSides, 0);
    EXPECT_EQ(brush->numVerts, 8);
    EXPECT_EQ(brush->edgeDataSize, 24);
    for (int k = 0; k < 3; k++)
    {
        EXPECT_FLOAT_EQ(brush->mins[k], -8.0f);
        EXPECT_FLOAT_EQ(brush->maxs[k], 8.0f);
        EXPECT_FLOAT_EQ(map->filled[k], 0.0f);
    }
    // Offsets run on side after side: -x, +x, -y, +y, -z, +z.
    const int sideOrder[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    for (int side = 0; side < 6; side++)
    {
        const int index = sideOrder[side][0] * 3 + sideOrder[side][1];
        EXPECT_EQ(brush->axialEdgeCounts[index], 4) << side;
        EXPECT_EQ(brush->axialEdgeOffsets[index], side * 4) << side;
    }
    // The +z face, seen from above, lists +y, +x, -y, -x (clockwise).
    EXPECT_EQ(SidesFrom(brush, brush->axialEdgeOffsets[5], 4, 3), (std::vector<int>{3, 1, 2, 0}));
    // The -z face, seen from below, runs the other way round.
    EXPECT_EQ(SidesFrom(brush, brush->axialEdgeOffsets[2], 4, 3), (std::vector<int>{3, 0, 2, 1}));
}

TEST_F(CollMapFileTest, MissingFaceIsAddedAtTheBoundsAndADiagonalSideKeepsItsPlane)
{
    // The cube chamfered along its +x/+z edge by x + z = 8 and left without
    // its -z face: its corners reach down to z = 0 only, where the -z face is
    // added.
    const std::string chamfer = "( 8 0 0 ) ( 8 1 0 ) ( 9 0 -1 ) common/caulk 0 0 0 0.5 0.5 0 0\n";
    const PhysCollisionShapeList *map =
        Load("chamfer",
             Map(Brush({CUBE_FACES[0], CUBE_FACES[1], CUBE_FACES[2], CUBE_FACES[3], CUBE_FACES[5], chamfer})), nullptr);
    ASSERT_NE(map, nullptr);
    const PhysCollisionBrush *brush = map->shapes[0].brush;
    ASSERT_NE(brush, nullptr);
    EXPECT_FLOAT_EQ(brush->mins[0], -8.0f);
    EXPECT_FLOAT_EQ(brush->maxs[0], 8.0f);
    EXPECT_FLOAT_EQ(brush->mins[2], 0.0f);
    EXPECT_FLOAT_EQ(brush->maxs[2], 8.0f);
    ASSERT_EQ(brush->numSides, 1);
    const CollisionPlane *plane = brush->sides[0].plane;
    EXPECT_NEAR(plane->normal[0], 0.70710678f, 1e-5f);
    EXPECT_NEAR(plane->normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(plane->normal[2], 0.70710678f, 1e-5f);
    EXPECT_NEAR(plane->dist, 5.6568542f, 1e-4f);
    EXPECT_EQ(plane->type, 3);
    // The chamfer is a rectangle between +y, +z, -y and the bottom edge.
    ASSERT_EQ(brush->sides[0].edgeCount, 4);
    const uint8_t *sides = brush->edgeData + brush->sides[0].firstAdjacentSideOffset;
    const std::vector<int> listed(sides, sides + 4);
    for (int side : {2, 3, 5})
        EXPECT_NE(std::find(listed.begin(), listed.end(), side), listed.end()) << side;
}

TEST_F(CollMapFileTest, BoxAndCylinderPiecesAndTheirCentre)
{
    const std::string box = " {\n  physics_box\n  {\n   1 0 0\n   0 1 0\n   0 0 1 0 0 0 1 1 1\n  }\n }\n";
    const std::string cylinder = " {\n  physics_cylinder\n  {\n   0 0 1 0 0 20 10 2\n  }\n }\n";
    const PhysCollisionShapeList *map = Load("boxcyl", Map(box + cylinder), nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->count, 2);
    const PhysCollisionShape &b = map->shapes[0];
    EXPECT_EQ(b.type, PHYS_SHAPE_BOX);
    EXPECT_EQ(b.brush, nullptr);
    EXPECT_FLOAT_EQ(b.axes[1][1], 1.0f);
    EXPECT_FLOAT_EQ(b.halfExtents[2], 1.0f);
    const PhysCollisionShape &c = map->shapes[1];
    EXPECT_EQ(c.type, PHYS_SHAPE_CYLINDER);
    EXPECT_FLOAT_EQ(c.halfExtents[0], 5.0f);
    EXPECT_FLOAT_EQ(c.halfExtents[1], 2.0f);
    EXPECT_FLOAT_EQ(c.halfExtents[2], 0.0f);
    EXPECT_NEAR(c.axes[0][2], 1.0f, 1e-6f);  // the first row is the axis
    EXPECT_FLOAT_EQ(c.origin[2], 20.0f);
    // Bounds: the box -1..1; the cylinder 20 +- 5 along z, +- 2 across.
    EXPECT_NEAR(map->filled[0], 0.0f, 1e-5f);
    EXPECT_NEAR(map->filled[1], 0.0f, 1e-5f);
    EXPECT_NEAR(map->filled[2], 12.0f, 1e-5f);

    const PhysCollisionShapeList *single = Load("box1", Map(box), nullptr);
    ASSERT_NE(single, nullptr);
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(single->filled[k], 0.0f);
}

struct RefusedCase
{
    const char *name;
    std::string text;
    const char *message;
};

TEST_F(CollMapFileTest, RefusedFilesGiveNoMapAndSayWhy)
{
    const std::string cube =
        Brush({CUBE_FACES[0], CUBE_FACES[1], CUBE_FACES[2], CUBE_FACES[3], CUBE_FACES[4], CUBE_FACES[5]});
    // Two planes through z = 0 facing apart leave the brush no thickness.
    const std::string flat =
        Brush({CUBE_FACES[0], CUBE_FACES[1], CUBE_FACES[2], CUBE_FACES[3], "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) x 0 0 0\n",
               "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) x 0 0 0\n"});
    std::vector<std::string> many;
    for (int i = 0; i < 33; i++)
        many.push_back(CUBE_FACES[i % 6]);
    const RefusedCase cases[] = {
        {"noheader", "iwmap 4\n{\n" + cube + "}\n", "ERROR: 'phys_collmaps/noheader.map' is missing 'zqmap'"},
        {"version3", Map(cube, "zqmap\n3\n"), "is version '3'; should be version '4'"},
        {"version5", Map(cube, "zqmap\n5\n"), "is version '5'; should be version '4'"},
        {"mirrored", Map(flat), "Map phys_collmaps/mirrored.map, Brush 0: mirrored plane"},
        {"toomany", Map(Brush(many)),
         "ERROR: MAX_BUILD_SIDES (32) -- brush too many sides.  Simplify the collision geometry."},
        {"curve", Map(" {\n  curve\n  {\n  }\n }\n"), "cannot have curves in collision maps"},
        {"noprims", Map(""), ""},
        {"openend", "zqmap\n4\n{\n" + cube, "ERROR: ParsePhysicsCollMap: EOF without closing brace"},
        {"backslash", "zqmap\n4\n{\n\"model\" \"a\\\\\"\n" + cube + "}\n", "SkipEpair: value 'a\\' ends with a '\\'"},
        // Boxes and cylinders of no finite number, no size or no axis; the
        // piece index counts the brush before them.
        {"nanbox", Map(cube + Box("1 0 0", "0 1 0", "0 0 1 0 0 0 1 nan 1")),
         "ERROR: phys_collmaps/nanbox.map, physics_box 1: the number 'nan' is not finite\n"},
        {"infbox", Map(Box("1 0 0", "0 1 0", "0 0 1 inf 0 0 1 1 1")),
         "ERROR: phys_collmaps/infbox.map, physics_box 0: the number 'inf' is not finite\n"},
        {"hugebox", Map(Box("1 0 0", "0 1e39 0", "0 0 1 0 0 0 1 1 1")),
         "ERROR: phys_collmaps/hugebox.map, physics_box 0: the number '1e39' is not finite\n"},
        {"flatbox", Map(Box("1 0 0", "0 1 0", "0 0 1 0 0 0 1 1 0")),
         "ERROR: phys_collmaps/flatbox.map, physics_box 0: the half extent 0 is not above 0\n"},
        {"negbox", Map(Box("1 0 0", "0 1 0", "0 0 1 0 0 0 -2 1 1")),
         "ERROR: phys_collmaps/negbox.map, physics_box 0: the half extent -2 is not above 0\n"},
        {"noaxisbox", Map(Box("1 0 0", "0 0 0", "0 0 1 0 0 0 1 1 1")),
         "ERROR: phys_collmaps/noaxisbox.map, physics_box 0: an axis is zero\n"},
        {"nancyl", Map(Cylinder("0 0 1 0 0 20 nan 2")),
         "ERROR: phys_collmaps/nancyl.map, physics_cylinder 0: the number 'nan' is not finite\n"},
        {"infcyl", Map(Cylinder("0 0 -inf 0 0 20 10 2")),
         "ERROR: phys_collmaps/infcyl.map, physics_cylinder 0: the number '-inf' is not finite\n"},
        {"lowcyl", Map(Cylinder("0 0 1 0 0 20 0 2")),
         "ERROR: phys_collmaps/lowcyl.map, physics_cylinder 0: the height 0 is not above 0\n"},
        {"thincyl", Map(Cylinder("0 0 1 0 0 20 10 -1")),
         "ERROR: phys_collmaps/thincyl.map, physics_cylinder 0: the radius -1 is not above 0\n"},
        {"noaxiscyl", Map(Cylinder("0 0 0 0 0 20 10 2")),
         "ERROR: phys_collmaps/noaxiscyl.map, physics_cylinder 0: an axis is zero\n"},
        {"nanbrush",
         Map(Brush({CUBE_FACES[0], "( nan 8 0 ) ( 8 0 1 ) ( 8 1 0 ) common/caulk 0 0 0 0.5 0.5 0 0\n", CUBE_FACES[2],
                    CUBE_FACES[3], CUBE_FACES[4], CUBE_FACES[5]})),
         "ERROR: phys_collmaps/nanbrush.map, Brush 0: a plane point is not finite\n"},
    };
    for (const RefusedCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string printed;
        EXPECT_EQ(Load(c.name, c.text, &printed), nullptr);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
}

TEST_F(CollMapFileTest, DuplicatePlaneLinesLinesBeforeTheEntityAndASecondEntity)
{
    const std::string text = "zqmap\n4\n// written by hand\niwmap 4\n{\n" +
                             Brush({CUBE_FACES[0], CUBE_FACES[0], CUBE_FACES[1], CUBE_FACES[2], CUBE_FACES[3],
                                    CUBE_FACES[4], CUBE_FACES[5]}) +
                             "}\n{\n" + Brush({CUBE_FACES[0]}) + "}\n";
    const PhysCollisionShapeList *map = Load("dup", text, nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, 1);
    EXPECT_EQ(map->shapes[0].brush->numSides, 0);
    EXPECT_EQ(map->shapes[0].brush->numVerts, 8);
}

TEST_F(CollMapFileTest, PlainMapPathMissingAndEmptyFiles)
{
    WriteWholeFile(
        home_ + "/" COLLMAP_TEST_GAME "/collmaps/plain.map",
        Map(Brush({CUBE_FACES[0], CUBE_FACES[1], CUBE_FACES[2], CUBE_FACES[3], CUBE_FACES[4], CUBE_FACES[5]})));
    PhysCollisionShapeList *plain = CollMap_Load("plain", false, ZeroAlloc);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->count, 1);
    EXPECT_EQ(CollMap_Load("plain", true, ZeroAlloc), nullptr);  // no physics map of that name

    std::string printed;
    {
        PrintCapture capture;
        EXPECT_EQ(CollMap_Load("nosuchmodel", true, ZeroAlloc), nullptr);
        printed = capture.Text();
    }
    EXPECT_EQ(printed, "");
    EXPECT_EQ(Load("empty", "", &printed), nullptr);
    EXPECT_NE(printed.find("ERROR: physics collmap 'empty' has 0 length"), std::string::npos) << printed;
    const std::string longName(1100, 'a');
    {
        PrintCapture capture;
        EXPECT_EQ(CollMap_Load(longName.c_str(), true, ZeroAlloc), nullptr);
        printed = capture.Text();
    }
    EXPECT_NE(printed.find("too long"), std::string::npos);
}

TEST(BrushWindings, FaceTouchedAtACornerAndConvexity)
{
    // A tetrahedron-like corner: only one vertex carries plane 3.
    const CollMapVertex verts[] = {
        {{0, 0, 0}, {0, 1, 3}}, {{1, 0, 0}, {0, 1, 2}}, {{0, 1, 0}, {0, 2, 4}}, {{0, 0, 1}, {1, 2, 4}}};
    const float plane[4] = {1, 1, 1, 0};
    CollMapEdgeList edges{};
    EXPECT_EQ(CollMap_BuildBrushWindings(nullptr, plane, 3, verts, 4, &edges, COLLMAP_MAX_EDGES), nullptr);

    const float square[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    EXPECT_TRUE(CollMap_IsConvexPolygon(square, 4));
    const float bowtie[4][3] = {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}};
    EXPECT_FALSE(CollMap_IsConvexPolygon(bowtie, 4));
    // Corners in a line: closing the outline turns back.
    const float line[3][3] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    EXPECT_FALSE(CollMap_IsConvexPolygon(line, 3));
    const float tiny[3][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
    EXPECT_FALSE(CollMap_IsConvexPolygon(tiny, 3));
}

TEST(BrushWindings, FaceWithThirteenCornersIsRefusedWithItsMessage)
{
    // Thirteen corners of a polygon on z = 0, each where the face (plane 0)
    // meets two of thirteen side planes 1..13 in a ring.
    std::vector<CollMapVertex> verts;
    for (int i = 0; i < 13; i++)
    {
        const float a = 6.2831853f * static_cast<float>(i) / 13.0f;
        int p = 1 + i;
        int q = 1 + (i + 1) % 13;
        if (p > q)
            std::swap(p, q);
        verts.push_back({{100.0f * std::cos(a), 100.0f * std::sin(a), 0.0f}, {0, p, q}});
    }
    const float plane[4] = {0, 0, 1, 0};
    CollMapEdgeList edges{};
    PrintCapture capture;
    EXPECT_EQ(CollMap_BuildBrushWindings("collmaps/ring.map", plane, 0, verts.data(), 13, &edges, COLLMAP_MAX_EDGES),
              nullptr);
    EXPECT_NE(capture.Text().find("Brush face has too many edges. Approx pos( 100.00,   0.00,   0.00). Map file "
                                  "collmaps/ring.map."),
              std::string::npos);
}

TEST(BrushWindings, SecondBuilderClipsTheFaceAndEmptiesTheEarlierOfTwoEqualPlanes)
{
    BrushPlaneSet set{};
    const float planes[7][4] = {{-1, 0, 0, 8}, {1, 0, 0, 8}, {0, -1, 0, 8}, {0, 1, 0, 8},
                                {0, 0, -1, 8}, {0, 0, 1, 8}, {0, 0, 1, 8}};
    set.count = 7;
    std::memcpy(set.planes, planes, sizeof(planes));
    static BrushFaceWinding w;
    Winding_FromBrushFace(&set, 5, &w);
    EXPECT_EQ(w.count, 0);
    Winding_FromBrushFace(&set, 6, &w);
    ASSERT_EQ(w.count, 4);
    for (int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(std::fabs(w.points[i][0]), 8.0f);
        EXPECT_FLOAT_EQ(std::fabs(w.points[i][1]), 8.0f);
        EXPECT_FLOAT_EQ(w.points[i][2], 8.0f);
    }
}
}  // namespace
