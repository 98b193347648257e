// Render surfaces: the surface file reader with its messages and its refusal
// of damaged files, what it makes of a surface (duplicates dropped, reuse
// order, packed vertices, weights, box trees), the surface queries, the
// level-0 bounds, the bones of chosen levels of detail and the release of a
// model's surfaces when its asset goes.
#include "tests/animation/anim_tree_fixture.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <limits>

namespace
{
bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A surface as the file gives it: rigid groups (vertex count, bone), the
// vertices, the per-vertex weights of the vertices past the groups, and
// the triangles.
struct FileVertex
{
    float xyz[3];
    uint8_t colour[4] = {255, 255, 255, 255};
    float texCoord[2] = {0, 0};
    float normal[3] = {0, 0, 1};
    float tangent[3] = {1, 0, 0};
    float binormal[3] = {0, 1, 0};
    std::vector<std::pair<int, int>> weights;  // (bone, weight); the first weight is not written
};

FileVertex V(float x, float y, float z)
{
    FileVertex v;
    v.xyz[0] = x;
    v.xyz[1] = y;
    v.xyz[2] = z;
    return v;
}

struct FileSurface
{
    uint8_t firstByte = 0;
    // Groups take vertices from the front in order: {{2, 1}} gives vertices 0 and 1 to bone 1 and
    // leaves vertex 2 onward to carry weights.
    std::vector<std::pair<int, int>> groups;
    std::vector<FileVertex> verts;
    std::vector<std::array<uint16_t, 3>> tris;
};

struct Bytes
{
    std::string data;
    void U8(int v) { data.push_back(static_cast<char>(v)); }
    void U16(int v)
    {
        U8(v & 0xff);
        U8((v >> 8) & 0xff);
    }
    void F32(float f)
    {
        char b[4];
        std::memcpy(b, &f, 4);
        data.append(b, 4);
    }
};

// Nothing is checked here, which lets tests build files that contradict themselves. RigidSurface()
// alone comes to 273 bytes: 4 of file header, 5 of surface header, 6 for one group and the zero
// that ends the list, 4 * 60 of vertices and 3 * 6 of indices.
std::string SurfaceFile(const std::vector<FileSurface> &surfaces, int version = 25)
{
    Bytes out;
    out.U16(version);
    out.U16(static_cast<int>(surfaces.size()));
    for (const FileSurface &s : surfaces)
    {
        out.U8(s.firstByte);
        out.U16(static_cast<int>(s.verts.size()));
        out.U16(static_cast<int>(s.tris.size()));
        for (const auto &[count, bone] : s.groups)
        {
            out.U16(count);
            out.U16(bone);
        }
        out.U16(0);
        for (const FileVertex &v : s.verts)
        {
            for (float f : v.xyz)
                out.F32(f);
            for (float f : v.normal)
                out.F32(f);
            for (uint8_t c : v.colour)
                out.U8(c);
            for (float f : v.texCoord)
                out.F32(f);
            for (float f : v.tangent)
                out.F32(f);
            for (float f : v.binormal)
                out.F32(f);
            // No mark in the file tells the two kinds of vertex apart, so callers must leave
            // weights empty for just the vertices the groups cover. Otherwise the bytes that
            // follow would be read out of step.
            if (v.weights.empty())
                continue;
            // The count includes the first bone although its weight is left out: {{1, 0}, {2,
            // 500}} gives count 2, bone 1, bone 2, weight 500, in 7 bytes.
            out.U8(static_cast<int>(v.weights.size()));
            out.U16(v.weights[0].first);
            for (size_t i = 1; i < v.weights.size(); i++)
            {
                out.U16(v.weights[i].first);
                out.U16(v.weights[i].second);
            }
        }
        for (const auto &tri : s.tris)
            for (uint16_t index : tri)
                out.U16(index);
    }
    return out.data;
}

// Three rigid vertices of bone 1 with two triangles, one repeated rotated.
FileSurface RigidSurface()
{
    FileSurface s;
    s.groups = {{4, 1}};
    s.verts = {V(0, 0, 0), V(10, 0, 0), V(0, 10, 0), V(10, 10, 5)};
    // {2, 0, 1} is {0, 1, 2} started one corner earlier, with the same winding, so it counts as a
    // duplicate.
    s.tris = {{0, 1, 2}, {1, 3, 2}, {2, 0, 1}};
    return s;
}

class XModelSurfaceTest : public AnimTreeTest
{
protected:
    void SetUp() override
    {
        AnimTreeTest::SetUp();
        model_ = Model("body", {{"tag_origin", -1, {}, 0}, {"j_a", 0, {1, 0, 0}, 1}, {"j_b", 1, {1, 0, 0}, 1}});
    }

    // Each call replaces the file under one fixed name and reads it for model_. A file whose
    // surface count differs from expected is refused with a message and null. Damage raises an
    // error instead, so the tests for it call the reader inside Test_CaptureError.
    XModelSurfs *Read(const std::string &bytes, int expected, std::string *printed = nullptr)
    {
        WriteFile("xmodelsurfs/body_surfs", bytes);
        XModelSurfs *surfs = nullptr;
        const std::string text =
            AnimTest_Printed([&] { surfs = XModelSurfs_ReadRawFile(model_, "body_surfs", Alloc, expected); });
        if (printed)
            *printed = text;
        return surfs;
    }

    XModel *model_ = nullptr;
};

// A packed vertex takes 32 bytes. These tests find the position at byte 0, the binormal sign as a
// float at 12, the colour at 16 and the first texture coordinate as a 16-bit number at 20.
const float *PackedPosition(const XModelSurface &s, int v) { return reinterpret_cast<const float *>(s.vertices[v]); }

TEST_F(XModelSurfaceTest, MissingEmptyOutdatedAndConflictingFilesGiveNoneWithTheirMessage)
{
    std::string printed;
    EXPECT_EQ(AnimTest_Printed([&] { EXPECT_EQ(XModelSurfs_ReadRawFile(model_, "nosuch", Alloc, 1), nullptr); }),
              "^1ERROR: xmodelsurf 'nosuch' not found\n");
    EXPECT_EQ(Read("", 1, &printed), nullptr);
    EXPECT_TRUE(Contains(printed, "ERROR: xmodelsurf 'body_surfs' has 0 length\n")) << printed;
    EXPECT_EQ(Read(SurfaceFile({RigidSurface()}, 24), 1, &printed), nullptr);
    EXPECT_TRUE(Contains(printed, "ERROR: xmodelsurfs 'body_surfs' out of date (version 24, expecting 25).\n"))
        << printed;
    EXPECT_EQ(Read(SurfaceFile({RigidSurface()}), 2, &printed), nullptr);
    const std::string conflict =
        "ERROR: File conflict (between non-zqd and zqd file) on xmodelsurfs 'body_surfs' for xmodel 'body'.\nRename the export file to fix.\n";
    EXPECT_TRUE(Contains(printed, conflict)) << printed;
}

TEST_F(XModelSurfaceTest, DamagedFilesEndTheMap)
{
    std::vector<std::string> damaged;
    const std::string whole = SurfaceFile({RigidSurface()});
    damaged.push_back(whole.substr(0, whole.size() - 1));  // cut inside the triangles
    damaged.push_back(whole.substr(0, 3));                 // cut inside the count
    FileSurface badIndex = RigidSurface();
    badIndex.tris[0][1] = 4;
    damaged.push_back(SurfaceFile({badIndex}));
    FileSurface badBone = RigidSurface();
    badBone.groups[0].second = 3;  // the model has three bones
    damaged.push_back(SurfaceFile({badBone}));
    FileSurface overfull = RigidSurface();
    overfull.groups = {{3, 1}, {2, 2}};
    damaged.push_back(SurfaceFile({overfull}));
    FileSurface notANumber = RigidSurface();
    notANumber.verts[1].xyz[2] = std::numeric_limits<float>::quiet_NaN();
    damaged.push_back(SurfaceFile({notANumber}));
    FileSurface falling = RigidSurface();
    // Vertices 2 and 3 have two bones and then one. Weighted vertices must come in rising order of
    // bone count, since the packed surface describes them as runs, count1 to count4.
    falling.groups = {{2, 1}};
    falling.verts[2].weights = {{1, 0}, {2, 100}};
    falling.verts[3].weights = {{1, 0}};
    damaged.push_back(SurfaceFile({falling}));
    for (size_t i = 0; i < damaged.size(); i++)
    {
        WriteFile("xmodelsurfs/body_surfs", damaged[i]);
        // Damage is a drop error, unlike the null result for a missing or outdated file. The
        // message is the same for each kind of damage, so the streamed index tells which case
        // failed.
        const CapturedError error = Test_CaptureError([&] { XModelSurfs_ReadRawFile(model_, "body_surfs", Alloc, 1); });
        EXPECT_TRUE(error.raised) << i;
        EXPECT_EQ(error.level, ERR_DROP) << i;
        EXPECT_EQ(error.message, "xmodelsurfs 'body_surfs' is damaged") << i;
    }
}

// Every cut and many byte changes of a valid file are read or refused with
// a drop error; none crashes or hangs.
TEST_F(XModelSurfaceTest, CutAndAlteredFilesAreReadOrRefused)
{
    FileSurface weighted;
    weighted.groups = {{2, 1}};
    weighted.verts = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)};
    weighted.verts[2].weights = {{1, 0}, {2, 500}};
    weighted.tris = {{0, 1, 2}, {2, 1, 0}};
    const std::string whole = SurfaceFile({RigidSurface(), weighted});
    std::vector<std::string> variants;
    // Bytes 0 to 3 are the version and the surface count. The whole file is 273 + 210 = 483 bytes,
    // so the cuts give lengths 5 to 482, which makes 478 variants.
    for (size_t cut = 5; cut < whole.size(); cut++)
        variants.push_back(whole.substr(0, cut));
    uint32_t seed = 12345;
    for (int i = 0; i < 400; i++)
    {
        std::string changed = whole;
        for (int flips = 0; flips < 3; flips++)
        {
            seed = seed * 1664525u + 1013904223u;
            // Offsets run from 4 to 482 and leave the version and surface count intact; a change
            // there would get the file turned away before a surface is read.
            const size_t at = 4 + (seed >> 8) % (changed.size() - 4);
            // Flips one bit and XORs in a whole byte. The two can cancel, and the three rounds can
            // hit the same byte, so a variant may differ in fewer than three places.
            changed[at] = static_cast<char>(changed[at] ^ (1u << ((seed >> 4) & 7)) ^ ((seed >> 20) & 0xff));
        }
        variants.push_back(changed);
    }
    ::testing::internal::CaptureStdout();
    int read = 0;
    for (const std::string &bytes : variants)
    {
        WriteFile("xmodelsurfs/body_surfs", bytes);
        XModelSurfs *surfs = nullptr;
        const CapturedError error =
            Test_CaptureError([&] { surfs = XModelSurfs_ReadRawFile(model_, "body_surfs", Alloc, 2); });
        if (error.raised)
            EXPECT_EQ(error.level, ERR_DROP);
        else if (surfs)
            read++;
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(read, 0) << "some changes leave a readable file";
}

TEST_F(XModelSurfaceTest, ASingleBoneSurfaceLosesDuplicatesAndIsOrderedForReuse)
{
    FileSurface s = RigidSurface();
    s.firstByte = 7;
    // Vertex 3 comes first in use after the reorder of the vertices.
    s.tris = {{3, 1, 2}, {0, 1, 2}, {1, 2, 3}};
    s.verts[1].colour[0] = 10;  // bytes 0 and 2 are exchanged when packed
    // Normal cross tangent is (0, 0, 1) x (1, 0, 0) = (0, 1, 0). Vertex 1 now points against that
    // and packs the sign -1, while vertex 0 keeps 1.
    s.verts[1].binormal[1] = -1.0f;
    // The four u values are 2, 4, 0 and 0, with mean 6 / 4 = 1.5. Less the rounded mean 2, vertex
    // 0 has 0 left and vertex 1 has 2, stored in steps of 1/1024 as 2048.
    s.verts[0].texCoord[0] = 2.0f;
    s.verts[1].texCoord[0] = 4.0f;
    ::testing::internal::CaptureStdout();
    XModelSurfs *surfs = Read(SurfaceFile({s}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "deleted 1 duplicate polys from 3 poly mesh (null)\n");
    ASSERT_NE(surfs, nullptr);
    ASSERT_EQ(surfs->numSurfs, 1);
    const XModelSurface &out = surfs->surfaces[0];
    EXPECT_EQ(out.firstByte, 7);
    EXPECT_EQ(out.skinned, 0);
    EXPECT_EQ(out.vertCount, 4);
    ASSERT_EQ(out.triCount, 2);
    // Kept: {0,1,2} and the later of the repeated pair, {1,2,3}.  The first
    // stays first; the next shares two vertices.  Vertices are renumbered in
    // order of first use: 0 1 2 3 keep their numbers.
    EXPECT_EQ(std::vector<uint16_t>(out.triangles[0], out.triangles[0] + 3), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(std::vector<uint16_t>(out.triangles[1], out.triangles[1] + 3), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(PackedPosition(out, 3)[2], 5.0f);
    const uint8_t *colour = out.vertices[1] + 16;
    EXPECT_EQ(colour[0], 255);
    EXPECT_EQ(colour[2], 10);
    float sign0, sign1;
    std::memcpy(&sign0, out.vertices[0] + 12, 4);
    std::memcpy(&sign1, out.vertices[1] + 12, 4);
    EXPECT_EQ(sign0, 1.0f);
    EXPECT_EQ(sign1, -1.0f);
    // Texture coordinates relative to their rounded mean (1.5 -> 2).
    int16_t u0, u1;
    std::memcpy(&u0, out.vertices[0] + 20, 2);
    std::memcpy(&u1, out.vertices[1] + 20, 2);
    EXPECT_EQ(u0, 0);
    EXPECT_EQ(u1, 2 * 1024);

    uint32_t bone1[4] = {};
    Bones_Set(bone1, 1);
    EXPECT_EQ(std::vector<uint32_t>(out.partBits, out.partBits + 4), std::vector<uint32_t>(bone1, bone1 + 4));
    EXPECT_EQ(std::vector<uint32_t>(surfs->partBits, surfs->partBits + 4), std::vector<uint32_t>(bone1, bone1 + 4));
    ASSERT_EQ(out.rigidListCount, 1);
    EXPECT_EQ(out.rigidLists[0].boneOffset, 64);
    EXPECT_EQ(out.rigidLists[0].vertCount, 4);

    // The box tree reports the triangles a box reaches.
    std::vector<int> hits;
    const auto collect = [](void *context, int triangle) {
        static_cast<std::vector<int> *>(context)->push_back(triangle);
    };
    const float lo[3] = {-1, -1, -1}, hi[3] = {11, 11, 6};
    XModelSurf_QueryBox(&out, 0, lo, hi, collect, &hits);
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, (std::vector<int>{0, 1}));
    hits.clear();
    const float farLo[3] = {100, 100, 100}, farHi[3] = {101, 101, 101};
    XModelSurf_QueryBox(&out, 0, farLo, farHi, collect, &hits);
    EXPECT_TRUE(hits.empty());

    // The last argument is added to each index: triangle 1 is {1, 2, 3}, and base 10 makes its
    // last corner 13.
    uint16_t copied[2][3];
    XModelSurf_CopyTriangles(&out, copied, 10);
    EXPECT_EQ(copied[1][2], 13);
}

TEST_F(XModelSurfaceTest, WeightedVerticesKeepTheirOrderAndCountTheirBones)
{
    FileSurface s;
    s.groups = {{1, 0}};
    s.verts = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(1, 1, 0)};
    s.verts[1].weights = {{1, 0}};
    s.verts[2].weights = {{1, 0}, {2, 30000}};
    s.verts[3].weights = {{2, 0}, {1, 100}, {0, 200}};
    s.tris = {{0, 1, 2}, {0, 1, 2}, {1, 3, 2}};
    ::testing::internal::CaptureStdout();
    // Read as the second surface so that its start offsets are not zero. They count what was kept:
    // 4 vertices, and the 2 triangles left of the first surface's 3.
    XModelSurfs *surfs = Read(SurfaceFile({RigidSurface(), s}), 2);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(surfs, nullptr);
    const XModelSurface &out = surfs->surfaces[1];
    EXPECT_EQ(out.skinned, 1);
    EXPECT_EQ(out.triCount, 3) << "only single-bone surfaces lose duplicates";
    EXPECT_EQ(out.firstTriangle, surfs->surfaces[0].triCount);
    EXPECT_EQ(out.firstVertex, 4);
    // Vertex 0 belongs to a group and is left out of these counts, so the weight list begins with
    // vertex 1.
    EXPECT_EQ(out.vertexWeights.count1, 1);
    EXPECT_EQ(out.vertexWeights.count2, 1);
    EXPECT_EQ(out.vertexWeights.count3, 1);
    EXPECT_EQ(out.vertexWeights.count4, 0);
    // A vertex of n bones takes 2n - 1 entries: the first bone's offset, then an offset and a
    // weight for each further bone. Offsets are the bone number times 64, so vertex 2 gives 64,
    // 128, 30000.
    const std::vector<uint16_t> weights(out.vertexWeights.weights, out.vertexWeights.weights + 1 + 3 + 5);
    EXPECT_EQ(weights, (std::vector<uint16_t>{64, 64, 128, 30000, 128, 64, 100, 0, 200}));
    uint32_t bones[4] = {};
    for (int b : {0, 1, 2})
        Bones_Set(bones, b);
    EXPECT_EQ(std::vector<uint32_t>(out.partBits, out.partBits + 4), std::vector<uint32_t>(bones, bones + 4));
    EXPECT_EQ(std::vector<uint32_t>(surfs->partBits, surfs->partBits + 4), std::vector<uint32_t>(bones, bones + 4));
}

TEST_F(XModelSurfaceTest, VertexColoursAreClassified)
{
    // Opaque white throughout gives 0, and white with one opaque grey gives 1. That grey next to
    // black, an alpha of 128 or uneven channels gives 2.
    const struct
    {
        std::vector<std::array<uint8_t, 4>> colours;
        int expected;
    } cases[] = {
        {{{255, 255, 255, 255}, {255, 255, 255, 255}}, 0},
        {{{255, 255, 255, 255}, {80, 80, 80, 255}}, 1},
        {{{80, 80, 80, 255}, {0, 0, 0, 255}}, 2},
        {{{80, 80, 80, 128}}, 2},
        {{{80, 90, 80, 255}}, 2},
    };
    for (const auto &c : cases)
    {
        XModelSurface surface = {};
        surface.vertCount = static_cast<uint16_t>(c.colours.size());
        std::vector<std::array<uint8_t, 32>> packed(c.colours.size());
        for (size_t v = 0; v < c.colours.size(); v++)
            std::memcpy(packed[v].data() + 16, c.colours[v].data(), 4);
        surface.vertices = reinterpret_cast<uint8_t(*)[32]>(packed.data());
        EXPECT_EQ(XModelSurf_ClassifyColours(&surface), c.expected);
    }
}

TEST_F(XModelSurfaceTest, Lod0BoundsTurnEveryLevel0Vertex)
{
    // Row i is where axis i goes: x to (0, 1, 0) and y to (-1, 0, 0). Vertex (10, 10, 5) thus ends
    // at (-10, 10, 5).
    const float turn[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // 90 degrees about z
    float mins[3], maxs[3];
    XModel_GetLod0RotatedBounds(model_, turn, mins, maxs);
    // With no vertex to widen it the box stays inverted, mins at the largest float and maxs at its
    // negative. A caller can tell it from a real box by mins lying above maxs.
    EXPECT_EQ(mins[0], 3.4028235e38f) << "no surfaces";
    EXPECT_EQ(maxs[2], -3.4028235e38f);

    ::testing::internal::CaptureStdout();
    XModelSurfs *surfs = Read(SurfaceFile({RigidSurface()}), 1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(surfs, nullptr);
    model_->surfaces = surfs->surfaces;
    model_->lods[0].numSurfs = 1;
    XModel_GetLod0RotatedBounds(model_, turn, mins, maxs);
    // (x, y, z) turns to (-y, x, z): x in [0, 10], y in [0, 10], z in [0, 5].
    EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{-10, 0, 0}));
    EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{0, 10, 5}));
    model_->surfaces = nullptr;
}

TEST_F(XModelSurfaceTest, LodSurfaceBonesMoveEachModelsSetToItsFirstBone)
{
    XModel *hat = Model("hat", {{"tag_hat", -1, {}, 0}, {"j_c", 0, {1, 0, 0}, 1}});
    uint32_t bodyBits[4] = {}, hatBits[4] = {};
    // These sets use each model's own bone numbers. In the combined object the body takes 0 to 2,
    // so hat bones 0 and 1 become 3 and 4.
    Bones_Set(bodyBits, 2);
    Bones_Set(hatBits, 0);
    Bones_Set(hatBits, 1);
    model_->lods[1].numSurfs = 3;
    XModel_SetLodPartBits(&model_->lods[1], bodyBits);
    hat->lods[0].numSurfs = 2;
    XModel_SetLodPartBits(&hat->lods[0], hatBits);
    DObj dobj = {};
    DObjModelEntry entries[2] = {{model_, 0, 0}, {hat, Str("j_b"), 0}};
    DObj_BuildFromModels(entries, 2, nullptr, &dobj, 1);

    // Starts with stray bits, so the equality below also shows that the call clears the set before
    // filling it.
    uint32_t out[4] = {0xffffffffu, 0, 0, 0};
    // One level per model: 1 for the body, 0 for the hat. The result is the surface total of those
    // levels, 3 + 2 = 5.
    const int8_t both[2] = {1, 0};
    EXPECT_EQ(DObj_GetLodSurfaceBones(&dobj, out, both), 5);
    uint32_t expected[4] = {};
    for (int b : {2, 3, 4})
        Bones_Set(expected, b);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(expected, expected + 4));

    // A level of -1 leaves the body out, so 2 surfaces remain. The hat's bones still move by 3,
    // since the skipped model keeps its place in the bone numbering.
    const int8_t hatOnly[2] = {-1, 0};
    EXPECT_EQ(DObj_GetLodSurfaceBones(&dobj, out, hatOnly), 2);
    uint32_t hatMoved[4] = {};
    Bones_Set(hatMoved, 3);
    Bones_Set(hatMoved, 4);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(hatMoved, hatMoved + 4));
    DObj_Release(&dobj);
}

TEST_F(XModelSurfaceTest, ReleasingAModelsSurfacesHandsEachToTheRenderSide)
{
    // Static because the lambda below captures nothing and could not reach an ordinary local. It
    // outlives a run of the test, hence the clear before use.
    static std::vector<XModelSurface *> released;
    released.clear();
    // Replaces a global hook, so the last line has to put XModel_ReleaseSurfaceBuffers back, or
    // later releases would push into this list.
    xmodel_releaseSurface = [](XModelSurface *surface) { released.push_back(surface); };
    XModelSurface surfaces[3] = {};
    model_->surfaces = surfaces;
    model_->numSurfs = 3;
    XModel_ReleaseSurfaces(model_);
    EXPECT_EQ(released, (std::vector<XModelSurface *>{&surfaces[0], &surfaces[1], &surfaces[2]}));
    // numSurfs is still 3 here, so the null pointer alone has to stop the release.
    model_->surfaces = nullptr;
    released.clear();
    XModel_ReleaseSurfaces(model_);
    EXPECT_TRUE(released.empty()) << "a model without surfaces";
    xmodel_releaseSurface = XModel_ReleaseSurfaceBuffers;
}
}  // namespace
