// The text-asset readers on the zone road: with fast files, raw text files,
// typed text files and string tables come from the loaded zones.
#include "tests/database/db_test_support.h"

#include "filesystem/fs_text.h"
#include "tests/support/fs_test_base.h"

#include <cstring>

namespace
{
// Adds fast-file mode to the zone fixture for the length of each test, so that the text readers
// look in the loaded zones.
class ZoneTextTest : public ZoneTest
{
protected:
    void SetUp() override
    {
        ZoneTest::SetUp();
        Test_UseFastFile(true);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the mode goes off before the base class unloads the zones.
        Test_UseFastFile(false);
        ZoneTest::TearDown();
    }
    // Writes and loads one zone with all the assets these tests read. A failed ASSERT in here
    // returns from this helper only, and the calling test goes on.
    void LoadTextZone()
    {
        ZoneTestWriter zone;
        zone.AddRawFile("maps/mp/notes.cfg", "set zone_notes 1\n");
        zone.AddRawFile("info/curve.graph", "GRAPH_FLOAT_FILE\n3\n0 0\n0.5 2\n1 4\n}\n");
        zone.AddRawFile("info/wrong.graph", "NOT_A_GRAPH\n1\n0 0\n");
        // Two columns and three rows, listed row by row; "axis" stands in rows 0 and 2 so that the
        // search has two matches to choose from.
        zone.AddStringTable("mp/teams.csv", 2, 3, {"axis", "Red", "allies", "Blue", "axis", "Crimson"});
        WriteZone("localized_common_mp", zone);
        const CapturedError error = LoadOne("localized_common_mp", 1);
        ASSERT_FALSE(error.raised) << error.message;
    }
};
}  // namespace

TEST_F(ZoneTextTest, RawTextFilesComeFromTheZone)
{
    LoadTextZone();
    // The name differs in case from the one stored, and the lookup must still match.
    const char *text = Com_LoadRawTextFile("MAPS/mp/Notes.cfg");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "set zone_notes 1\n");
    Com_UnloadRawTextFile(text);  // asset text stays
    EXPECT_STREQ(Com_LoadRawTextFile("maps/mp/notes.cfg"), "set zone_notes 1\n");
}

TEST_F(ZoneTextTest, TypedTextFilesComeFromTheZoneAfterTheirHeader)
{
    LoadTextZone();
    char buffer[COM_VERSIONED_TEXT_SIZE];
    const char *text = Com_LoadVersionedTextFile("info/curve.graph", "graph", "GRAPH_FLOAT_FILE", buffer);
    // The header word is cut off but the line break after it stays.
    EXPECT_STREQ(text, "\n3\n0 0\n0.5 2\n1 4\n}\n");

    GraphFloat graph;
    GraphFloat_Load(&graph, "info/curve.graph", 0.5f);
    EXPECT_EQ(graph.knotCount, 3);
    // Halfway between the knots (0.5, 2) and (1, 4) the curve is 3, and the scale given at load
    // halves it.
    EXPECT_FLOAT_EQ(GraphFloat_Evaluate(&graph, 0.75f), 1.5f);  // 3 x 0.5

    const CapturedError wrong =
        Test_CaptureError([&] { Com_LoadVersionedTextFile("info/wrong.graph", "graph", "GRAPH_FLOAT_FILE", buffer); });
    EXPECT_TRUE(wrong.raised);
    EXPECT_EQ(wrong.message, "\025File [info/wrong.graph] is not a graph file\n");
}

TEST_F(ZoneTextTest, StringTablesComeFromTheZone)
{
    LoadTextZone();
    StringTable *table = nullptr;
    ASSERT_TRUE(StringTable_LoadByName("mp/TEAMS.csv", &table));
    ASSERT_NE(table, nullptr);
    // The last matching row wins.
    EXPECT_EQ(StringTable_FindRow(table, 0, "AXIS"), 2);
    EXPECT_STREQ(StringTable_LookupValue(table, 0, "allies", 1), "Blue");
    // Here the row comes before the column: row 0, column 1.
    EXPECT_STREQ(StringTable_GetCellText(table, 0, 1), "Red");
}
