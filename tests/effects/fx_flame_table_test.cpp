// Flame table files: the identifier, the length limit, unsafe text, the
// values read by key and the name.
#include "effects/fx_local.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "universal/com_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each test writes small flame table files into a temporary base, loads them by name and checks
// either the resulting record or the refusal warning. The fixture brings up the file system and an
// empty hunk. A test then calls StartWith once with its files, and only after that Load or
// FlameTable_FindOrLoad, since the file system starts inside StartWith. Load also hands back the
// printed text, which the refusal tests match against the expected warnings.
class FlameTableFileTest : public FsTestBase
{
protected:
    FlameTableFileTest() : FsTestBase("flametable") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        Test_UseFastFile(false);
        // The hunk outlives a single test, so it is created once and only emptied for the tests
        // that follow.
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
    }

    // Returns void because ASSERT_TRUE needs that. If the write fails, the helper returns before
    // Start, so the file system is not started on an incomplete base.
    void StartWith(const std::vector<ZipTestMember> &members)
    {
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
    }

    // Fills printed whether or not the load succeeds, so a refused file can be checked by its
    // warning. The text is copied out while the capture still exists; printed must not be null.
    FlameTable *Load(const char *name, std::string *printed)
    {
        PrintCapture capture;
        FlameTable *table = FlameTable_Load("mp", name);
        *printed = capture.Text();
        return table;
    }
};

// The index is used without a check, so key must name a float value of the record.
float Value(const FlameTable *table, const char *key) { return table->flameVars[FlameTable_KeyIndex(key)]; }

TEST_F(FlameTableFileTest, ReadsTheValuesByKeyAndKeepsTheName)
{
    // The identifier is followed directly by backslash-separated key and value pairs. The unknown
    // key at the end shows that such a key does not make the load fail.
    StartWith({{"weapons/mp/ft_third",
                "FLAMETABLEFILE\\flameVar_streamChunkGravityStart\\-20\\flameVar_streamChunkSpeed\\800"
                "\\flameVar_streamChunkStartSize\\4.5\\flameVar_streamChunkDistScalar\\0.25"
                "\\flameVar_streamChunkDuration\\0.9\\flameVar_dripsLife\\1.5\\flameVar_smokeOriginOffset\\3"
                "\\flameVar_collisionSpeedScale\\0.4\\flameVar_collisionVolumeScale\\2\\smoke\\fx_smoke"
                "\\flameIgniteSound\\ignite\\unknownKey\\7"}});
    std::string printed;
    FlameTable *table = Load("ft_third", &printed);
    ASSERT_NE(table, nullptr) << printed;
    EXPECT_FLOAT_EQ(table->flameVars[0], -20.0f);  // the first value of the record
    EXPECT_FLOAT_EQ(table->flameVars[105], 2.0f);  // the last: flameVar_collisionVolumeScale
    EXPECT_FLOAT_EQ(Value(table, "flameVar_streamChunkSpeed"), 800.0f);
    EXPECT_FLOAT_EQ(Value(table, "flameVar_streamChunkStartSize"), 4.5f);
    EXPECT_FLOAT_EQ(Value(table, "flameVar_streamChunkDistScalar"), 0.25f);
    EXPECT_FLOAT_EQ(Value(table, "flameVar_streamChunkDuration"), 0.9f);
    EXPECT_FLOAT_EQ(Value(table, "flameVar_dripsLife"), 1.5f);
    EXPECT_FLOAT_EQ(Value(table, "flameVar_smokeOriginOffset"), 3.0f);
    EXPECT_FLOAT_EQ(Value(table, "flameVar_collisionSpeedScale"), 0.4f);
    // A key the file leaves out reads as 0, not as a leftover from earlier memory.
    EXPECT_FLOAT_EQ(Value(table, "flameVar_streamChunkEndSize"), 0.0f);  // absent
    EXPECT_STREQ(table->name, "ft_third");
    EXPECT_EQ(table->smoke, nullptr);  // effects and sounds stay none here
    EXPECT_EQ(table->flameIgniteSound, nullptr);
    // The keys the simulation reads sit where the record order puts them.
    EXPECT_EQ(FlameTable_KeyIndex("flameVar_streamChunkSpawnFireMaxLifeFrac"), FV_CHUNK_SPAWN_FIRE_MAX_LIFE_FRAC);
    // Tables are filled by key name but the simulation indexes flameVars by FV_ constant.
    // Inserting or moving a value in the record without its constant would make the two disagree.
    EXPECT_EQ(FlameTable_KeyIndex("flameVar_streamChunkCullMaxLife"), FV_CHUNK_CULL_MAX_LIFE);
    EXPECT_EQ(FlameTable_KeyIndex("flameVar_dripsLife"), FV_DRIPS_LIFE);
    EXPECT_EQ(FlameTable_KeyIndex("flameVar_dripsStartSizeScale"), FV_DRIPS_START_SIZE_SCALE);
    EXPECT_EQ(FlameTable_KeyIndex("flameVar_collisionSpeedScale"), FV_COLLISION_SPEED_SCALE);
}

TEST_F(FlameTableFileTest, NameKeyReplacesTheTableName)
{
    StartWith({{"weapons/mp/ft", "FLAMETABLEFILE\\name\\renamed"}});
    std::string printed;
    FlameTable *table = Load("ft", &printed);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->name, "renamed");
}

TEST_F(FlameTableFileTest, FindOrLoadSharesALoadedTableWhateverTheCase)
{
    StartWith({{"weapons/mp/ft_shared", "FLAMETABLEFILE\\flameVar_streamChunkSpeed\\500"}});
    // SetUp clears the hunk but not the list of loaded tables, so the list is emptied here before
    // the first lookup.
    FlameTable_ClearLoaded();
    FlameTable *first = FlameTable_FindOrLoad("mp", "ft_shared");
    ASSERT_NE(first, nullptr);
    // Comparing pointers proves the table is shared; equal contents could also come from a second
    // load.
    EXPECT_EQ(FlameTable_FindOrLoad("mp", "FT_Shared"), first);
    // Once the list is emptied the name is loaded again.
    FlameTable_ClearLoaded();
    FlameTable *again = FlameTable_FindOrLoad("mp", "ft_shared");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
}

TEST_F(FlameTableFileTest, RefusesBadFilesWithTheirWarnings)
{
    // 10,239 bytes after the identifier, in two values (one value must stay
    // below the info-string value limit).
    const std::string head = "\\padA\\" + std::string(5000, 'x') + "\\padB\\";
    // The head takes 6 + 5000 + 6 = 5012 bytes, which leaves 5227 for the second value.
    const std::string limit = head + std::string(10239 - head.size(), 'y');
    // The file named lower differs from a good one only in the case of its identifier, so that
    // comparison must be case-sensitive.
    StartWith({{"weapons/mp/lower", "flametablefile\\flameVar_streamChunkSpeed\\1"},
               {"weapons/mp/semicolon", "FLAMETABLEFILE\\flameVar_streamChunkSpeed\\1;2"},
               {"weapons/mp/quote", "FLAMETABLEFILE\\name\\a\"b"},
               {"weapons/mp/atlimit", "FLAMETABLEFILE" + limit},
               {"weapons/mp/overlimit", "FLAMETABLEFILE" + limit + "x"}});
    struct Case
    {
        const char *name;
        const char *warning;
    };
    // The reported length counts the identifier too: 14 + 10,239 + 1 = 10,254. The name missing is
    // deliberately not among the files written above.
    const Case cases[] = {
        {"missing", "WARNING: Could not load flametable file 'weapons/mp/missing'"},
        {"lower", "WARNING: \"weapons/mp/lower\" does not appear to be a flametable file"},
        {"semicolon", "WARNING: \"weapons/mp/semicolon\" is not a valid flametable file"},
        {"quote", "WARNING: \"weapons/mp/quote\" is not a valid flametable file"},
        {"overlimit", "WARNING: \"weapons/mp/overlimit\" Is too long of a flametable file to parse (fileLength = "
                      "10254 identifierLength = 14)"},
    };
    for (const Case &c : cases)
    {
        std::string printed;
        EXPECT_EQ(Load(c.name, &printed), nullptr) << c.name;
        // A substring match, so other printed lines around the warning do not matter.
        EXPECT_NE(printed.find(c.warning), std::string::npos) << c.name << ": " << printed;
    }
    std::string printed;
    // The accepting side of the limit: 14 + 10,239 = 10,253 bytes still load, one byte more does
    // not.
    EXPECT_NE(Load("atlimit", &printed), nullptr) << printed;
}

TEST_F(FlameTableFileTest, ValuesThatAreNotFiniteAreRefusedAndHugeOnesHeld)
{
    // In ft_nan a good value comes before the bad one, yet the whole table is refused. 1e39 is
    // above the largest float, about 3.4e38, so it counts as not finite, while 1e30 fits a float
    // and is only held to the bound.
    StartWith({{"weapons/mp/ft_nan", "FLAMETABLEFILE\\flameVar_streamChunkSpeed\\800\\flameVar_dripsLife\\nan"},
               {"weapons/mp/ft_inf", "FLAMETABLEFILE\\flameVar_streamChunkDuration\\inf"},
               {"weapons/mp/ft_over", "FLAMETABLEFILE\\flameVar_streamChunkDuration\\1e39"},
               {"weapons/mp/ft_huge", "FLAMETABLEFILE\\flameVar_streamChunkDuration\\1e30\\flameVar_dripsLife\\-1e30"
                                      "\\flameVar_streamChunkSpeed\\1000000"}});
    const struct
    {
        const char *name;
        const char *warning;
    } refused[] = {
        {"ft_nan", "WARNING: flametable file 'weapons/mp/ft_nan': flameVar_dripsLife is not a finite number"},
        {"ft_inf", "WARNING: flametable file 'weapons/mp/ft_inf': flameVar_streamChunkDuration is not a finite number"},
        {"ft_over",
         "WARNING: flametable file 'weapons/mp/ft_over': flameVar_streamChunkDuration is not a finite number"},
    };
    for (const auto &c : refused)
    {
        std::string printed;
        EXPECT_EQ(Load(c.name, &printed), nullptr) << c.name;
        EXPECT_NE(printed.find(c.warning), std::string::npos) << c.name << ": " << printed;
    }
    // A million is the bound (a time of it in milliseconds stays an int).
    std::string printed;
    const FlameTable *table = Load("ft_huge", &printed);
    ASSERT_NE(table, nullptr) << printed;
    // As seconds, 1,000,000 gives 1,000,000,000 ms, below the int limit of 2,147,483,647.
    EXPECT_FLOAT_EQ(Value(table, "flameVar_streamChunkDuration"), 1000000.0f);
    // The bound holds on the negative side as well.
    EXPECT_FLOAT_EQ(Value(table, "flameVar_dripsLife"), -1000000.0f);
    // A value exactly at the bound passes unchanged.
    EXPECT_FLOAT_EQ(Value(table, "flameVar_streamChunkSpeed"), 1000000.0f);
}
}  // namespace
