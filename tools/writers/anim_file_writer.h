// Little-endian writers of loose model and animation files, built from the
// file layouts: "xmodel/%s" (version 25), "xmodelparts/%s" (version 25),
// "xmodelpieces/%s" (version 1) and "xanim/%s" (version 17).  Every count
// field is remembered with its place, so that tests can push it past its
// data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TestCountField
{
    std::string label;
    size_t offset;
    int width;  // 1, 2 or 4 bytes
};

class TestLeWriter
{
public:
    void U8(uint32_t value) { bytes.push_back(static_cast<char>(value & 0xff)); }
    void U16(uint32_t value)
    {
        U8(value);
        U8(value >> 8);
    }
    void I32(int32_t value)
    {
        const auto bits = static_cast<uint32_t>(value);
        U16(bits);
        U16(bits >> 16);
    }
    void F32(float value);
    void Str(const std::string &text)
    {
        bytes += text;
        bytes.push_back('\0');
    }
    // A count field, remembered under a label.
    void Count(const std::string &label, uint32_t value, int width);

    std::string bytes;
    std::vector<TestCountField> counts;
};

// The file with one count field set to a value.
std::string TestFile_WithCount(const std::string &file, const TestCountField &field, uint32_t value);
// The largest value of a count field's width (signed fields: the largest
// positive value).
uint32_t TestFile_MaxCount(const TestCountField &field, bool isSigned);

// --- Models ----------------------------------------------------------------------------------------

struct TestCollSurface
{
    std::vector<std::array<float, 12>> triangles;  // normal, dist, axis 1, offset 1, axis 2, offset 2
    float mins[3] = {};
    float maxs[3] = {};
    int32_t bone = 0;
    int32_t contents = 1;
    int32_t surfFlags = 0;
};

struct TestModelLod
{
    float distance = 0.0f;
    std::string name;                    // empty: level unused
    std::vector<std::string> materials;  // written only for a named level
};

struct TestModelFile
{
    int version = 25;
    uint8_t flags = 0;
    float header[6] = {};  // header[3] is the radius
    std::string physPreset;
    std::string physConstraints;
    TestModelLod lods[4];
    int32_t collLod = 0;
    std::vector<TestCollSurface> surfaces;
    std::vector<std::array<float, 6>> boneBoxes;  // mins, maxs per bone

    TestLeWriter Build() const;
};

struct TestPartsBone
{
    std::string name;
    uint8_t partClass = 0;
    // Non-root bones only:
    uint8_t parent = 0;
    float trans[3] = {};
    int16_t rot[3] = {};
};

struct TestPartsFile
{
    int version = 25;
    int numRoot = 1;
    std::vector<TestPartsBone> bones;  // root bones first
    uint8_t translationFlag = 1;

    TestLeWriter Build() const;
};

struct TestPiecesFile
{
    int version = 1;
    std::vector<std::pair<std::string, std::array<float, 3>>> pieces;

    TestLeWriter Build() const;
};

// The fixtures: model "test3" (level 0 "test3_lod0") with the bones
// "tag_origin" (root, class 0), "j_spine" (parent 0, class 1) and "j_head"
// (parent 1, class 2); one collision surface of two triangles on bone 1;
// its parts file; and the piece list "test3_pieces" of two pieces of it.
TestModelFile TestModel_ThreeBones();
TestPartsFile TestParts_ThreeBones();
TestPiecesFile TestPieces_TwoOfThreeBones();

// --- Animation clips -------------------------------------------------------------------------------

struct TestRotTrack
{
    int keyCount = 0;
    std::vector<uint16_t> frames;              // written when not empty (multi-key tracks)
    std::vector<std::array<int16_t, 3>> keys;  // x, y, z (2D tracks write only [0] as z)
};

struct TestTransTrack
{
    int keyCount = 0;
    std::vector<uint16_t> frames;
    bool smallKeys = false;
    float single[3] = {};
    float mins[3] = {};
    float size[3] = {};
    std::vector<std::array<uint16_t, 3>> keys;
};

struct TestAnimBone
{
    std::string name;
    bool flip = false;
    bool is2D = false;
    TestRotTrack rot;
    TestTransTrack trans;
};

struct TestAnimFile
{
    int version = 17;
    uint16_t frames = 3;
    int numBones = -1;  // -1: the number of bones listed
    bool looping = false;
    bool hasDelta = false;
    uint8_t clipType = 0;
    int16_t frameRate = 30;
    TestRotTrack deltaRot;  // keys[i][0] is z
    TestTransTrack deltaTrans;
    std::vector<TestAnimBone> bones;
    std::vector<std::pair<std::string, uint16_t>> notes;

    // Frame indices are bytes when the key limit (frames + 1 when looping)
    // is at most 256.
    bool ByteIndices() const { return (looping ? frames + 1 : frames) <= 256; }
    TestLeWriter Build() const;
};

// The fixture: a non-looping 3-frame clip at 30 frames a second with the
// bones "j_spine" (3D rotation of 3 keys, translation of one key) and
// "j_head" (2D rotation of one key, small-key translation of 3 keys), and
// the note "fire" at frame 1.
TestAnimFile TestAnim_TwoBonesThreeFrames();
// A clip of one frame on the bone "j_a" whose root motion moves forward and
// up by the given distances.
TestAnimFile TestAnim_RootMotionPose(float forward, float height);
