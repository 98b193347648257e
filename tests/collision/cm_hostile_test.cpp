// Hostile map files: lumps that run past the file, truncated files, and
// counts and indices pushed out of range.  Each must end the map start with
// a drop error or load a clip map that traces without reading outside it.
#include "tests/collision/cm_exercise.h"
#include "tests/collision/cm_test_support.h"

#include <algorithm>
#include <cstring>

namespace
{
class HostileMapTest : public CollisionTest
{
protected:
    // Loads the file; a load that succeeds must then answer queries.
    CapturedError LoadAndUse(const std::string &name, const Bytes &file, const std::string &what)
    {
        const CapturedError error = LoadMapBytes(name, file);
        if (error.raised)
        {
            EXPECT_EQ(error.level, ERR_DROP) << what;
            EXPECT_EQ(cm.inUse, 0) << what;
            return error;
        }
        EXPECT_TRUE(TestCm_ExerciseClipMap()) << what;
        Com_UnloadBsp();
        CM_ResetClipMap();
        Hunk_ClearAll();
        return error;
    }
};

// The lumps the clip map's loader reads.
bool ClipMapReadsLump(uint32_t id)
{
    static const uint32_t read[] = {0, 4, 5, 6, 7, 8, 21, 22, 23, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    return std::find(std::begin(read), std::end(read), id) != std::end(read);
}

TEST_F(HostileMapTest, TheIntactMapLoads)
{
    WriteBoxModel("crate");
    ASSERT_FALSE(LoadMapBytes("full", TestBsp_BuildFile(TestBsp_FullMap())).raised);
    EXPECT_EQ(cm.numPartitions, 1);
    EXPECT_EQ(cm.numBorders, 1);
    EXPECT_EQ(cm.numStaticModels, 1);
    EXPECT_TRUE(TestCm_ExerciseClipMap());
}

TEST_F(HostileMapTest, LumpsPushedPastTheEndOfTheFile)
{
    const std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_FullMap());
    const Bytes intact = TestBsp_Write(31, lumps);
    for (size_t i = 0; i < lumps.size(); ++i)
    {
        if (lumps[i].data.empty())
            continue;
        // Every later lump moves with a longer length, so the last one (or
        // this one) runs past the end of the file.
        for (uint32_t extra : {4u, 0x10000u, 0x7ffffff0u, 0xfffffff0u})
        {
            Bytes file = intact;
            uint32_t length = uint32_t(lumps[i].data.size()) + extra;
            std::memcpy(&file[12 + 8 * i + 4], &length, 4);
            LoadAndUse("past", file, "lump " + std::to_string(lumps[i].id) + " +" + std::to_string(extra));
        }
    }
    // The fixed directory: offsets and lengths past the end.
    const Bytes fixed = TestBsp_Write(18, TestBsp_BuildLumps(TestBsp_FullMap(), 18));
    for (uint32_t id = 0; id < 47; ++id)
    {
        uint32_t length = 0;
        std::memcpy(&length, &fixed[8 + 8 * id], 4);
        if (!length)
            continue;
        Bytes file = fixed;
        const uint32_t offset = uint32_t(file.size()) - length / 2;
        std::memcpy(&file[8 + 8 * id + 4], &offset, 4);
        // A lump the loader reads that runs past the end is refused.
        const bool read = ClipMapReadsLump(id);
        EXPECT_TRUE(LoadAndUse("fixedoff", file, "fixed offset of lump " + std::to_string(id)).raised || !read) << id;
        file = fixed;
        const uint32_t huge = 0xfffffff8u;
        std::memcpy(&file[8 + 8 * id], &huge, 4);
        EXPECT_TRUE(LoadAndUse("fixedlen", file, "fixed length of lump " + std::to_string(id)).raised || !read) << id;
    }
}

// A fixed directory may name any offset: a lump that does not start on its
// elements' alignment loads as the aligned file does, and its elements are
// read without a misaligned load (the sanitizer build checks that).
TEST_F(HostileMapTest, MisalignedLumpsOfTheFixedDirectory)
{
    WriteBoxModel("crate");
    const Bytes fixed = TestBsp_Write(18, TestBsp_BuildLumps(TestBsp_FullMap(), 18));
    ASSERT_FALSE(LoadMapBytes("aligned", fixed).raised);
    const std::string entities = CM_GetEntityString();
    const int counts[] = {cm.numPlanes,       cm.numBrushSides, cm.numBrushes,    cm.numLeafs,
                          cm.numAabbTrees,    cm.numPartitions, cm.numBorders,    cm.numSubModels,
                          cm.numStaticModels, cm.numTris,       cm.numBrushVerts, cm.numLeafBrushes};
    Com_UnloadBsp();
    CM_ResetClipMap();
    Hunk_ClearAll();
    for (uint32_t id = 0; id < 47; ++id)
    {
        uint32_t length = 0, offset = 0;
        std::memcpy(&length, &fixed[8 + 8 * id], 4);
        std::memcpy(&offset, &fixed[8 + 8 * id + 4], 4);
        if (!length)
            continue;
        for (uint32_t shift : {1u, 2u, 3u})
        {
            // The lump's bytes move with its offset and the lumps after it
            // move by 4, so only this lump's alignment differs from the
            // intact file.
            Bytes file = fixed;
            file.insert(file.begin() + offset + length, 4 - shift, uint8_t(0));
            file.insert(file.begin() + offset, shift, uint8_t(0));
            const uint32_t moved = offset + shift;
            for (uint32_t other = 0; other < 47; ++other)
            {
                uint32_t otherOffset = 0;
                std::memcpy(&otherOffset, &file[8 + 8 * other + 4], 4);
                if (other != id && otherOffset > offset)
                {
                    otherOffset += 4;
                    std::memcpy(&file[8 + 8 * other + 4], &otherOffset, 4);
                }
            }
            std::memcpy(&file[8 + 8 * id + 4], &moved, 4);
            const CapturedError error = LoadMapBytes("misaligned", file);
            ASSERT_FALSE(error.raised) << "lump " << id << " +" << shift << ": " << error.message;
            const int loaded[] = {cm.numPlanes,       cm.numBrushSides, cm.numBrushes,    cm.numLeafs,
                                  cm.numAabbTrees,    cm.numPartitions, cm.numBorders,    cm.numSubModels,
                                  cm.numStaticModels, cm.numTris,       cm.numBrushVerts, cm.numLeafBrushes};
            EXPECT_TRUE(std::equal(std::begin(counts), std::end(counts), std::begin(loaded)))
                << "lump " << id << " +" << shift;
            EXPECT_EQ(CM_GetEntityString(), entities) << "lump " << id << " +" << shift;
            EXPECT_TRUE(TestCm_ExerciseClipMap()) << "lump " << id << " +" << shift;
            Com_UnloadBsp();
            CM_ResetClipMap();
            Hunk_ClearAll();
        }
    }
}

// Side counts whose sum still fits the side lump, but where a brush claims
// more slanted sides than the table the lump sizes holds before a later
// brush gives them back: refused before any is written.
TEST_F(HostileMapTest, SlantedSidesBeyondTheTableAreRefused)
{
    std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_FullMap());
    for (BspLumpData &lump : lumps)
    {
        if (lump.id != 8)
            continue;
        // {sideCount, materialNum} per brush: the slanted brush (7 sides)
        // takes one more, the plain brush after it one fewer.
        const size_t count = lump.data.size() / 4;
        ASSERT_GE(count, 2u);
        int16_t slanted = 0, last = 0;
        std::memcpy(&slanted, &lump.data[4 * (count - 2)], 2);
        std::memcpy(&last, &lump.data[4 * (count - 1)], 2);
        ASSERT_EQ(slanted, 7);
        ASSERT_EQ(last, 6);
        slanted = 8;
        last = 5;
        std::memcpy(&lump.data[4 * (count - 2)], &slanted, 2);
        std::memcpy(&lump.data[4 * (count - 1)], &last, 2);
    }
    const CapturedError error = LoadMapBytes("slanted", TestBsp_Write(31, lumps));
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("has a bad side count 8"), std::string::npos) << error.message;
    EXPECT_EQ(cm.inUse, 0);
}

TEST_F(HostileMapTest, TruncatedFiles)
{
    const Bytes intact = TestBsp_BuildFile(TestBsp_FullMap());
    for (size_t size = 0; size < intact.size(); size += (size < 64 ? 1 : 13))
    {
        const Bytes file(intact.begin(), intact.begin() + std::ptrdiff_t(size));
        const CapturedError error = LoadMapBytes("cut", file);
        // Only the zero padding after the last lump may go.
        if (size + 3 < intact.size())
        {
            EXPECT_TRUE(error.raised) << "size " << size;
        }
        if (error.raised)
        {
            EXPECT_EQ(error.level, ERR_DROP) << "size " << size;
        }
        Com_UnloadBsp();
        CM_ResetClipMap();
        Hunk_ClearAll();
    }
}

TEST_F(HostileMapTest, CountsAndIndicesOutOfRange)
{
    const std::vector<BspLumpData> lumps = TestBsp_BuildLumps(TestBsp_FullMap());
    // Lumps whose words are counts, indices or coordinates.
    for (size_t i = 0; i < lumps.size(); ++i)
    {
        const uint32_t id = lumps[i].id;
        if (id == 39 || id == 0)
            continue;  // the entity text and the material names are text
        const size_t words = lumps[i].data.size() / 4;
        for (size_t w = 0; w < words; ++w)
        {
            for (uint32_t value : {0x7fffffffu, 0xffffffffu, 0x00010000u, 0x8000u, 0xfffeu})
            {
                std::vector<BspLumpData> damaged = lumps;
                std::memcpy(&damaged[i].data[4 * w], &value, 4);
                LoadAndUse("index", TestBsp_Write(31, damaged),
                           "lump " + std::to_string(id) + " word " + std::to_string(w) + " = " + std::to_string(value));
            }
        }
        // Byte lumps (edge counts, vertex counts, walkable bits) and the
        // 16-bit triangle and partition indices, every element set high.
        if (id == 6 || id == 22 || id == 33 || id == 32 || id == 21)
        {
            for (size_t b = 0; b < lumps[i].data.size(); ++b)
            {
                std::vector<BspLumpData> damaged = lumps;
                damaged[i].data[b] = 0xff;
                LoadAndUse("byte", TestBsp_Write(31, damaged),
                           "lump " + std::to_string(id) + " byte " + std::to_string(b));
            }
        }
    }
}

TEST_F(HostileMapTest, MalformedEntityText)
{
    auto pairs = [](int count) {
        std::string text = "{\n\"classname\" \"worldspawn\"\n";
        for (int i = 1; i < count; ++i)
            text += "\"k" + std::to_string(i) + "\" \"v\"\n";
        return text + "}\n";
    };
    // One key and its value of lengths k and v: k + 1 + v + 1 characters.
    auto sized = [](size_t k, size_t v) {
        return "{\n\"" + std::string(k, 'k') + "\" \"" + std::string(v, 'v') + "\"\n}\n";
    };
    // A pair of 1,000 and 1,000 characters and the pair "a" with a value of
    // length v: 2,005 + v characters with the terminators.
    auto twoPairs = [](size_t v) {
        return "{\n\"" + std::string(1000, 'k') + "\" \"" + std::string(1000, 'v') + "\"\n\"a\" \"" +
               std::string(v, 'w') + "\"\n}\n";
    };
    const struct
    {
        std::string text;
        const char *message;  // null: the text loads
    } cases[] = {
        {"{\n\"classname\" \"worldspawn\"\n", "\025G_ParseSpawnVars: EOF without closing brace"},
        {"{\n\"classname\"", "\025G_ParseSpawnVars: EOF without closing brace"},
        {"\"classname\" \"worldspawn\"\n}\n", "\025G_ParseSpawnVars: found classname when expecting {"},
        {"{\n\"classname\"\n}\n", "\025G_ParseSpawnVars: closing brace without data"},
        {"{\n{\n}\n}\n", "\025G_ParseSpawnVars: closing brace without data"},
        {pairs(64), nullptr},
        {pairs(65), "\025G_ParseSpawnVars: MAX_SPAWN_VARS"},
        {twoPairs(43), nullptr},
        {twoPairs(44), "\025G_AddSpawnVarToken: MAX_SPAWN_VARS"},
        // Tokens are cut to 1,023 characters: 1,024 + 1,024 fit.
        {sized(1023, 1023), nullptr},
        {sized(2047, 2047), nullptr},
    };
    for (const auto &c : cases)
    {
        TestBspMap map = TestBsp_BoxRoom();
        map.entities = c.text;
        const CapturedError error = LoadMapBytes("ents", TestBsp_BuildFile(map));
        if (!c.message)
        {
            EXPECT_FALSE(error.raised) << c.text.substr(0, 60) << ": " << error.message;
        }
        else
        {
            EXPECT_TRUE(error.raised) << c.text.substr(0, 60);
            EXPECT_EQ(error.level, ERR_DROP) << c.text.substr(0, 60);
            EXPECT_EQ(error.message, c.message) << c.text.substr(0, 60);
        }
        Com_UnloadBsp();
        CM_ResetClipMap();
        Hunk_ClearAll();
    }
    // A model name longer than a model file's path is not cut to another
    // name: the model loader refuses it.
    TestBspMap map = TestBsp_BoxRoom();
    map.entities = "{\n\"classname\" \"misc_model\"\n\"model\" \"" + std::string(300, 'm') + "\"\n}\n";
    ASSERT_FALSE(LoadMapBytes("long", TestBsp_BuildFile(map)).raised);
    EXPECT_LE(cm.numStaticModels, 1);
}
}  // namespace
