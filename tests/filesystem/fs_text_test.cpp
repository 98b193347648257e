// Raw text files, typed text files, graph files and string-table lookups.
#include "filesystem/fs_text.h"

#include "database/database.h"
#include "tests/filesystem/snd_test_fixture.h"
#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using FsTextTest = SndTest;

// Follows text from its source to its use. Raw files are loaded and released against the held-file
// count, typed files must begin with a header such as this one before their body reaches the
// caller's buffer, and graph files pass through that same check before their knots are read.
// String tables are built in memory and searched directly. Failures of raw loads and lookups come
// back as null, -1 or an empty string, while typed and graph files raise a drop error that
// Test_CaptureError catches.
const std::string kHeader = "GRAPH_FLOAT_FILE";

TEST_F(FsTextTest, RawTextFromDiskIsReadAndReleased)
{
    StartWith({{"info/notes.txt", "line one\nline two\n"}});
    const int held = FS_LoadStack();
    const char *text = Com_LoadRawTextFile("info/notes.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "line one\nline two\n");
    // A loaded text counts as held until it is unloaded, so each successful load needs exactly one
    // unload.
    EXPECT_EQ(FS_LoadStack(), held + 1);
    Com_UnloadRawTextFile(text);
    EXPECT_EQ(FS_LoadStack(), held);

    EXPECT_EQ(Com_LoadRawTextFile("info/missing.txt"), nullptr);
    // A failed load holds nothing, so there is nothing for the caller to release.
    EXPECT_EQ(FS_LoadStack(), held);
}

TEST_F(FsTextTest, WithFastFilesRawTextComesFromZonesOnly)
{
    StartWith({{"info/notes.txt", "on disk\n"}});
    // Switched on after the disk file is set up, so the null result below cannot come from a file
    // that does not exist.
    Test_UseFastFile(true);
    // No zone holds the raw file, and the disk copy is not used.
    EXPECT_EQ(Com_LoadRawTextFile("info/notes.txt"), nullptr);
    // Asset text is never freed: unloading it leaves the held-file count.
    const int held = FS_LoadStack();
    // A static array plays the part of zone text: memory that was not allocated as a file buffer
    // must not be freed as one.
    static const char assetText[] = "asset text";
    Com_UnloadRawTextFile(assetText);
    EXPECT_EQ(FS_LoadStack(), held);

    // Unlike the raw loader, which returns null, the typed loader raises an error that names the
    // kind of file and its path.
    CapturedError error = Test_CaptureError([] {
        char buffer[COM_VERSIONED_TEXT_SIZE];
        Com_LoadVersionedTextFile("info/notes.txt", "notes", "NOTES", buffer);
    });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Could not load notes file [info/notes.txt]\n");
}

TEST_F(FsTextTest, VersionedTextFileFromDisk)
{
    // The header does not count towards the size limit: 8191 characters and a terminator fit, one
    // more does not. "info/other" differs from the header only in its last letter, and
    // "info/short" holds just its beginning, so a partial match must not pass.
    StartWith({
        {"info/exact", kHeader + std::string(8191, 'x')},
        {"info/long", kHeader + std::string(8192, 'x')},
        {"info/other", "GRAPH_FLOAT_FILX 1 2"},
        {"info/semicolon", kHeader + " 2 0 0; 1 1"},
        {"info/quote", kHeader + " 2 \"0\" 0 1 1"},
        {"info/short", "GRAPH"},
    });

    char buffer[COM_VERSIONED_TEXT_SIZE];
    const char *text = Com_LoadVersionedTextFile("info/exact", "graph", "GRAPH_FLOAT_FILE", buffer);
    // The result is the caller's own buffer with the header removed, so it lives only as long as
    // that buffer.
    EXPECT_EQ(text, buffer);
    EXPECT_EQ(std::string(text), std::string(8191, 'x'));

    struct Case
    {
        const char *name;
        const char *message;
    };
    // Too long, wrong header, forbidden character and missing file each have their own message. A
    // semicolon or a quote makes the body invalid even when the numbers around it are well formed.
    const Case cases[] = {
        {"info/long", "\025File [info/long] is too long of a graph to parse\n"},
        {"info/other", "\025File [info/other] is not a graph\n"},
        {"info/short", "\025File [info/short] is not a graph\n"},
        {"info/semicolon", "\025File [info/semicolon] is not a valid graph\n"},
        {"info/quote", "\025File [info/quote] is not a valid graph\n"},
        {"info/none", "\025Could not load graph [info/none]\n"},
    };
    for (const Case &test : cases)
    {
        CapturedError error = Test_CaptureError([&test] {
            char local[COM_VERSIONED_TEXT_SIZE];
            Com_LoadVersionedTextFile(test.name, "graph", "GRAPH_FLOAT_FILE", local);
        });
        EXPECT_TRUE(error.raised) << test.name;
        EXPECT_EQ(error.level, ERR_DROP) << test.name;
        EXPECT_EQ(error.message, test.message);
    }
    // Every failed load closed its handle.
    for (FileHandle handle = 1; handle < FS_HANDLE_SLOTS; handle++)
        EXPECT_STREQ(FS_HandleName(handle), "") << handle;
}

TEST_F(FsTextTest, GraphFileLoadsAndEvaluates)
{
    // After the header comes the knot count, then one pair of numbers per knot. "miscount"
    // promises three knots and gives two; "halfpair" ends after the first number of its second
    // knot.
    StartWith({
        {"graphs/ramp", kHeader + "\n2\n0 0\n1 10\n"},
        {"graphs/braced", kHeader + " 2 0 0 1 10 } 5 5"},
        {"graphs/miscount", kHeader + " 3 0 0 1 10"},
        {"graphs/halfpair", kHeader + " 2 0 0 1"},
    });
    GraphFloat graph;
    GraphFloat_Load(&graph, "graphs/ramp", 2.0f);
    EXPECT_STREQ(graph.name, "graphs/ramp");
    EXPECT_EQ(graph.knotCount, 2);
    EXPECT_FLOAT_EQ(graph.scale, 2.0f);
    // Halfway between the knots (0, 0) and (1, 10) the graph gives 5, and the scale of 2 makes it
    // 10.
    EXPECT_FLOAT_EQ(GraphFloat_Evaluate(&graph, 0.5f), 10.0f);

    // A closing brace ends the knots.
    GraphFloat_Load(&graph, "graphs/braced", 1.0f);
    // The "5 5" behind the brace is not read, so the declared count of two still agrees.
    EXPECT_EQ(graph.knotCount, 2);
    EXPECT_FLOAT_EQ(graph.knots[1][1], 10.0f);

    for (const char *name : {"graphs/miscount", "graphs/halfpair"})
    {
        CapturedError error = Test_CaptureError([name] {
            GraphFloat local;
            GraphFloat_Load(&local, name, 1.0f);
        });
        EXPECT_TRUE(error.raised) << name;
        EXPECT_EQ(error.message, std::string("\025GraphFloat_ParseBuffer: Error parsing graph file [") + name + "]");
    }
}

TEST_F(FsTextTest, GraphFileWithTooManyKnots)
{
    // The count and the pairs agree at 33, so the limit of 32 knots is the only rule this file
    // breaks.
    std::string text = kHeader + " 33";
    for (int i = 0; i < 33; i++)
        text += " " + std::to_string(i) + " 1";
    StartWith({{"graphs/many", text}});
    CapturedError error = Test_CaptureError([] {
        GraphFloat graph;
        GraphFloat_Load(&graph, "graphs/many", 1.0f);
    });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025GraphFloat_ParseBuffer: File [graphs/many] has too many knots.  Max is [32]\n");
}

// A table of 2 columns and 6 rows: rows 2 and 5 both hold "dup" in column 0.
struct TestTable
{
    // The cells lie row after row, so row r, column c is at index r * 2 + c. Row 3 has no value
    // and row 4 no key, which puts a null cell in each column.
    const char *cells[12] = {"id", "name",  "a",     "alpha",     "dup", "first",
                             "b",  nullptr, nullptr, "empty key", "DUP", "second"};
    // Points at the cells of this same object, so the TestTable must outlive any use of the table.
    StringTable table{"mp/test.csv", 2, 6, cells};
};

TEST(FsTextStringTable, LookupsSearchFromTheLastRow)
{
    TestTable test;
    const StringTable *table = &test.table;
    // Row 5 is met before row 2, and "DUP" matches because case is ignored.
    EXPECT_EQ(StringTable_FindRow(table, 0, "dup"), 5);
    EXPECT_EQ(StringTable_FindRow(table, 0, "A"), 1);
    // A search without a match passes the null key in row 4 and must step over it.
    EXPECT_EQ(StringTable_FindRow(table, 0, "none"), -1);
    EXPECT_EQ(StringTable_FindRow(table, 1, "empty key"), 4);

    EXPECT_STREQ(StringTable_LookupValue(table, 0, "dup", 1), "second");
    EXPECT_STREQ(StringTable_LookupValue(table, 0, "b", 1), "");  // a null cell
    EXPECT_STREQ(StringTable_LookupValue(table, 0, "a", 2), "");  // result column = column count
    EXPECT_STREQ(StringTable_LookupValue(table, 0, "none", 1), "");

    // Takes the row first and then the column: row 2, column 1 is index 5. Positions outside the
    // table, on either side, read as empty text.
    EXPECT_STREQ(StringTable_GetCellText(table, 2, 1), "first");
    EXPECT_STREQ(StringTable_GetCellText(table, 3, 1), "");
    EXPECT_STREQ(StringTable_GetCellText(table, -1, 0), "");
    EXPECT_STREQ(StringTable_GetCellText(table, 6, 0), "");
    EXPECT_STREQ(StringTable_GetCellText(table, 0, 2), "");

    // Without rows the search has to end before it touches the null cell pointer.
    StringTable empty{"mp/empty.csv", 0, 0, nullptr};
    EXPECT_EQ(StringTable_FindRow(&empty, 0, "x"), -1);
}

TEST(FsTextStringTable, BadColumnsAndMissingTablesPrint)
{
    TestTable test;
    PrintCapture capture;
    // Columns count from 0, so 2 is the first number a two-column table refuses.
    EXPECT_EQ(StringTable_FindRow(&test.table, 2, "a"), -1);
    EXPECT_STREQ(StringTable_LookupValue(&test.table, 5, "a", 0), "");
    EXPECT_STREQ(StringTable_LookupValue(nullptr, 0, "a", 1), "");
    // One capture covers the three calls, so each message is searched for within the whole text.
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("Unable to compare against column number 2 - there are only 2 columns"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Unable to compare against column number 5 - there are only 2 columns"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Unable to find the lookup table in the fastfile, aborting lookup\n"), std::string::npos)
        << printed;
}

TEST(FsTextStringTable, LoadByNameNeedsFastFiles)
{
    // This test has no fixture, and an earlier one may have left fast files switched on.
    Test_UseFastFile(false);
    CapturedError error = Test_CaptureError([] {
        StringTable *table = nullptr;
        StringTable_LoadByName("mp/test.csv", &table);
    });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Trying to use a string table with fast file loading disabled.");
}
}  // namespace
