/*
 * Turns descriptions of models, bone parts, piece lists and animation clips into the bytes of
 * their loose files. Each Build appends to one TestLeWriter, so the order of its calls is the file
 * layout. Counts go through Count, which notes their offset and width beside the bytes;
 * TestFile_WithCount uses such a note to patch a copy of the built file, and TestFile_MaxCount
 * gives the largest value that fits. The builders do not check that a description is consistent,
 * so counts and data can be made to disagree. The fixture functions return small descriptions
 * ready for Build.
 */
#include "tools/writers/anim_file_writer.h"

#include <cstring>

// Copies the bits rather than converting the number, so 1.0f (0x3f800000) is stored as the bytes
// 00 00 80 3f.
void TestLeWriter::F32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    I32(static_cast<int32_t>(bits));
}

void TestLeWriter::Count(const std::string &label, uint32_t value, int width)
{
    // The offset must be noted before the loop appends the value, or it would point behind the
    // field.
    counts.push_back({label, bytes.size(), width});
    // Lowest byte first; bits above the width are dropped, so 70000 in two bytes is stored as
    // 4464.
    for (int i = 0; i < width; i++)
        U8(value >> (8 * i));
}

// Returns a patched copy of the same length. The field must come from the build that produced this
// file, since its offset is used without a bounds check.
std::string TestFile_WithCount(const std::string &file, const TestCountField &field, uint32_t value)
{
    std::string changed = file;
    for (int i = 0; i < field.width; i++)
        changed[field.offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    return changed;
}

uint32_t TestFile_MaxCount(const TestCountField &field, bool isSigned)
{
    // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined. Two
    // bytes give 65535, or 32767 when signed.
    const uint32_t all = field.width == 4 ? 0xffffffffu : (1u << (8 * field.width)) - 1;
    return isSigned ? all >> 1 : all;
}

// --- Models ----------------------------------------------------------------------------------------

TestLeWriter TestModelFile::Build() const
{
    TestLeWriter w;
    w.U16(static_cast<uint32_t>(version));
    w.U8(flags);
    for (float value : header)
        w.F32(value);
    w.Str(physPreset);
    w.Str(physConstraints);
    // All four levels are written, used or not; an unused one still takes its distance and the
    // zero byte of an empty name.
    for (const TestModelLod &lod : lods)
    {
        w.F32(lod.distance);
        w.Str(lod.name);
    }
    w.I32(collLod);
    w.Count("collision surfaces", static_cast<uint32_t>(surfaces.size()), 4);
    for (size_t s = 0; s < surfaces.size(); s++)
    {
        const TestCollSurface &surf = surfaces[s];
        w.Count("triangles of surface " + std::to_string(s), static_cast<uint32_t>(surf.triangles.size()), 4);
        for (const auto &tri : surf.triangles)
        {
            for (float value : tri)
                w.F32(value);
        }
        for (float value : surf.mins)
            w.F32(value);
        for (float value : surf.maxs)
            w.F32(value);
        w.I32(surf.bone);
        w.I32(surf.contents);
        w.I32(surf.surfFlags);
    }
    // Material lists come in a second pass, behind the collision surfaces. An unnamed level gets
    // no list, not even a zero count, so a reader has to remember which names were empty.
    for (int i = 0; i < 4; i++)
    {
        if (lods[i].name.empty())
            continue;
        w.Count("materials of level " + std::to_string(i), static_cast<uint32_t>(lods[i].materials.size()), 2);
        for (const std::string &material : lods[i].materials)
            w.Str(material);
    }
    // No count goes before the boxes; the number of bones has to be known from elsewhere.
    for (const auto &box : boneBoxes)
    {
        for (float value : box)
            w.F32(value);
    }
    return w;
}

TestLeWriter TestPartsFile::Build() const
{
    TestLeWriter w;
    w.U16(static_cast<uint32_t>(version));
    // The non-root count comes first and is a difference: three bones with one root give 2, then
    // 1. numRoot must not exceed the number of bones, or the subtraction wraps.
    w.Count("non-root bones", static_cast<uint32_t>(bones.size()) - static_cast<uint32_t>(numRoot), 2);
    w.Count("root bones", static_cast<uint32_t>(numRoot), 2);
    // Root bones have no parent, translation or rotation in the file, so the loop starts behind
    // them. This is why the list must hold the roots first.
    for (size_t i = static_cast<size_t>(numRoot); i < bones.size(); i++)
    {
        const TestPartsBone &bone = bones[i];
        w.U8(bone.parent);
        for (float value : bone.trans)
            w.F32(value);
        for (int16_t value : bone.rot)
            w.U16(static_cast<uint16_t>(value));
    }
    // Names and classes are two separate runs over the whole list, roots included, both in bone
    // order.
    for (const TestPartsBone &bone : bones)
        w.Str(bone.name);
    for (const TestPartsBone &bone : bones)
        w.U8(bone.partClass);
    w.U8(translationFlag);
    return w;
}

TestLeWriter TestPiecesFile::Build() const
{
    TestLeWriter w;
    w.U16(static_cast<uint32_t>(version));
    w.Count("pieces", static_cast<uint32_t>(pieces.size()), 2);
    for (const auto &piece : pieces)
    {
        w.Str(piece.first);
        for (float value : piece.second)
            w.F32(value);
    }
    return w;
}

TestModelFile TestModel_ThreeBones()
{
    TestModelFile file;
    file.flags = 3;
    file.header[3] = 24.0f;
    file.lods[0] = {0.0f, "test3_lod0", {"mtl_a", "mtl_b"}};
    file.lods[1] = {500.0f, "test3_lod1", {"mtl_a"}};
    // A distance without a name: the level is written as unused, and its empty material list never
    // reaches the file.
    file.lods[2] = {900.0f, "", {}};
    file.collLod = 0;
    TestCollSurface surf;
    // Two triangles of the plane z = 0, facing up.
    surf.triangles.push_back({0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0});
    // The second triangle has the first one's plane, with both axes reversed and both offsets at
    // -1.
    surf.triangles.push_back({0, 0, 1, 0, -1, 0, 0, -1, 0, -1, 0, -1});
    surf.mins[0] = -8;
    surf.mins[1] = -8;
    surf.maxs[0] = 8;
    surf.maxs[1] = 8;
    surf.bone = 1;
    surf.contents = static_cast<int32_t>(0x20000005u);
    surf.surfFlags = 0x00100000;
    file.surfaces.push_back(surf);
    // One box for each of the three bones of TestParts_ThreeBones, in the same order.
    file.boneBoxes = {{-1, -1, -1, 1, 1, 1}, {-2, -3, -4, 4, 3, 2}, {0, 0, 0, 2, 2, 2}};
    return file;
}

TestPartsFile TestParts_ThreeBones()
{
    TestPartsFile file;
    file.numRoot = 1;
    TestPartsBone origin;
    // The origin is the root, so its default parent, translation and rotation are not written.
    origin.name = "tag_origin";
    origin.partClass = 0;
    TestPartsBone spine;
    spine.name = "j_spine";
    spine.partClass = 1;
    spine.parent = 0;
    spine.trans[2] = 10.0f;
    // A quarter turn about z: z = sin(45 degrees) x 32767 (w derived).
    spine.rot[2] = 23170;
    TestPartsBone head;
    head.name = "j_head";
    head.partClass = 2;
    head.parent = 1;
    head.trans[0] = 5.0f;
    file.bones = {origin, spine, head};
    return file;
}

TestPiecesFile TestPieces_TwoOfThreeBones()
{
    TestPiecesFile file;
    // Both pieces name the same model and differ in their offset; repeated names are kept as
    // separate entries.
    file.pieces.push_back({"test3", {1.0f, 2.0f, 3.0f}});
    file.pieces.push_back({"test3", {-4.0f, 0.0f, 0.5f}});
    return file;
}

// --- Animation clips -------------------------------------------------------------------------------

namespace
{
// Writes bare indices without a count; the key count in front of them tells a reader how many
// follow. In byte form a frame above 255 would lose its high bits.
void WriteFrames(TestLeWriter &w, const std::vector<uint16_t> &frames, bool byteIndices)
{
    for (uint16_t frame : frames)
    {
        if (byteIndices)
            w.U8(frame);
        else
            w.U16(frame);
    }
}

void WriteRotTrack(TestLeWriter &w, const std::string &label, const TestRotTrack &track, bool is2D, bool byteIndices)
{
    // The count comes from keyCount, while the data below comes from the vectors, so the two must
    // be kept in step for a well-formed track. An empty track is just its two zero bytes.
    w.Count(label, static_cast<uint32_t>(track.keyCount), 2);
    if (track.keyCount == 0)
        return;
    // A single key has no frame index. A track with a key on each frame leaves the frames vector
    // empty, so nothing is written for it here either.
    if (track.keyCount >= 2)
        WriteFrames(w, track.frames, byteIndices);
    for (const auto &key : track.keys)
    {
        if (is2D)
        {
            // A 2D key takes two bytes instead of six; the other two components are ignored.
            w.U16(static_cast<uint16_t>(key[0]));
        }
        else
        {
            for (int16_t value : key)
                w.U16(static_cast<uint16_t>(value));
        }
    }
}

void WriteTransTrack(TestLeWriter &w, const std::string &label, const TestTransTrack &track, bool byteIndices)
{
    w.Count(label, static_cast<uint32_t>(track.keyCount), 2);
    if (track.keyCount == 0)
        return;
    // A single key is stored as three plain floats, with no frame index, size flag or range.
    if (track.keyCount == 1)
    {
        for (float value : track.single)
            w.F32(value);
        return;
    }
    WriteFrames(w, track.frames, byteIndices);
    // The flag has to precede the keys because it sets their width: three bytes a key when small,
    // six otherwise.
    w.U8(track.smallKeys ? 1 : 0);
    for (float value : track.mins)
        w.F32(value);
    for (float value : track.size)
        w.F32(value);
    for (const auto &key : track.keys)
    {
        for (uint16_t value : key)
        {
            if (track.smallKeys)
                w.U8(value);
            else
                w.U16(value);
        }
    }
}
}  // namespace

TestLeWriter TestAnimFile::Build() const
{
    TestLeWriter w;
    // One width serves the whole clip, delta tracks included. With 256 frames a clip uses bytes,
    // but a looping one has a limit of 257 and uses two-byte indices.
    const bool byteIndices = ByteIndices();
    w.U16(static_cast<uint16_t>(version));
    w.U16(frames);
    // A numBones of zero or more replaces the stored count alone; the bones listed are still
    // written in full.
    const int boneCount = numBones < 0 ? static_cast<int>(bones.size()) : numBones;
    w.Count("bones", static_cast<uint32_t>(boneCount), 2);
    w.U8((looping ? 1u : 0u) | (hasDelta ? 2u : 0u));
    w.U8(clipType);
    w.U16(static_cast<uint16_t>(frameRate));
    if (hasDelta)
    {
        // The delta rotation is always written in 2D form, one value a key.
        WriteRotTrack(w, "delta rotation keys", deltaRot, true, byteIndices);
        WriteTransTrack(w, "delta translation keys", deltaTrans, byteIndices);
    }
    if (!bones.empty())
    {
        // One bit a bone, rounded up to whole bytes, so nine bones take two bytes in each array.
        const size_t bitBytes = (bones.size() + 7) / 8;
        std::string flipBits(bitBytes, '\0');
        std::string flatBits(bitBytes, '\0');
        for (size_t i = 0; i < bones.size(); i++)
        {
            if (bones[i].flip)
                flipBits[i >> 3] = static_cast<char>(flipBits[i >> 3] | (1 << (i & 7)));
            if (bones[i].is2D)
                flatBits[i >> 3] = static_cast<char>(flatBits[i >> 3] | (1 << (i & 7)));
        }
        // The flip bits precede the 2D bits, and both precede the tracks, because a reader needs
        // the 2D bit to know the size of a rotation key.
        w.bytes += flipBits;
        w.bytes += flatBits;
        for (const TestAnimBone &bone : bones)
            w.Str(bone.name);
        for (const TestAnimBone &bone : bones)
        {
            WriteRotTrack(w, "rotation keys of " + bone.name, bone.rot, bone.is2D, byteIndices);
            WriteTransTrack(w, "translation keys of " + bone.name, bone.trans, byteIndices);
        }
    }
    // The note count is a single byte, so a clip can state 255 notes at most.
    w.Count("notes", static_cast<uint32_t>(notes.size()), 1);
    for (const auto &note : notes)
    {
        w.Str(note.first);
        w.U16(note.second);
    }
    return w;
}

TestAnimFile TestAnim_TwoBonesThreeFrames()
{
    TestAnimFile file;
    file.frames = 3;
    file.frameRate = 30;
    file.clipType = 7;
    TestAnimBone spine;
    spine.name = "j_spine";
    // Three keys for the three frames: no indices are stored.
    spine.rot.keyCount = 3;
    spine.rot.keys = {{{0, 0, 0}}, {{0, 0, 23170}}, {{0, 0, -32767}}};
    spine.trans.keyCount = 1;
    spine.trans.single[0] = 1.5f;
    spine.trans.single[1] = -2.0f;
    spine.trans.single[2] = 0.25f;
    TestAnimBone head;
    head.name = "j_head";
    head.is2D = true;
    // With the head at index 1, the flip and the 2D array are each one byte of value 2.
    head.flip = true;
    head.rot.keyCount = 1;
    head.rot.keys = {{{12000, 0, 0}}};
    // Two keys at frames 0 and 2: stored as byte indices.
    head.trans.keyCount = 2;
    head.trans.frames = {0, 2};
    head.trans.smallKeys = true;
    head.trans.mins[2] = -1.0f;
    head.trans.size[2] = 255.0f;
    head.trans.keys = {{{0, 0, 0}}, {{10, 20, 255}}};
    file.bones = {spine, head};
    file.notes = {{"fire", 1}};
    return file;
}

// With one key the translation is stored as plain floats, so both distances survive exactly. The
// delta rotation and the bone's own tracks have no keys and shrink to zero counts.
TestAnimFile TestAnim_RootMotionPose(float forward, float height)
{
    TestAnimFile file;
    file.frames = 1;
    file.hasDelta = true;
    file.deltaTrans.keyCount = 1;
    file.deltaTrans.single[0] = forward;
    file.deltaTrans.single[2] = height;
    TestAnimBone bone;
    bone.name = "j_a";
    file.bones = {bone};
    return file;
}
