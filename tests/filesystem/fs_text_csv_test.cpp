// Comma-separated tables: the grid a text gives, and rows stored into records
// through column layouts with every message of the column rules.
#include "filesystem/fs_text.h"

#include "tests/filesystem/snd_test_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Runs the table code from raw text to finished records. The fixture tests turn text or a file
// into a flat array of cells, row after row, and compare the grid, its size and the printed
// messages. The later tests build headers and cells by hand and store them through kSpecs into a
// CsvTestRecord, so the column rules are checked without the parser. Output is read through
// PrintCapture objects, each created before the call whose messages it should hold.
class FsTextCsvTest : public SndTest
{
protected:
    // Parses text and returns the grid as strings ("<null>" for a null cell).
    std::vector<std::string> Parse(const std::string &text, int *columns, int *rows, bool *ok = nullptr,
                                   std::string *printed = nullptr)
    {
        // The parser gets a bare pointer and a length, so the text sits in a member that outlives
        // the call.
        text_ = text;
        // Starts as null so that a parse which sets no cells gives an empty grid below.
        char **cells = nullptr;
        PrintCapture capture;
        const bool parsed =
            Csv_ParseText("test.csv", text_.data(), static_cast<int>(text_.size()), columns, rows, &cells);
        const std::string out = capture.Text();
        if (ok)
            *ok = parsed;
        if (printed)
            *printed = out;
        std::vector<std::string> grid;
        // The null test comes first, so the two counts are not read when there are no cells.
        for (int i = 0; cells && i < *columns * *rows; i++)
            grid.push_back(cells[i] ? cells[i] : "<null>");
        return grid;
    }

    std::string text_;
};

TEST_F(FsTextCsvTest, GridOfCells)
{
    int columns;
    int rows;
    bool ok;

    // A last line without a line end is no row.
    EXPECT_TRUE(Parse("a,b", &columns, &rows, &ok).empty());
    // A text without a finished row is an empty table, not a failure.
    EXPECT_TRUE(ok);
    EXPECT_EQ(rows, 0);

    // Blank lines between rows vanish; cells are trimmed.
    EXPECT_EQ(Parse("a, b \r\n\r\n\r\n c ,d\r\n", &columns, &rows), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 2);

    // Comment lines (also several in a row) join the next line and count
    // nothing; a line shorter than the widest has null cells.
    EXPECT_EQ(Parse("#comment,x,y\n#more\nh1,h2,h3\nv1,v2\n", &columns, &rows),
              (std::vector<std::string>{"h1", "h2", "h3", "v1", "v2", "<null>"}));
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);

    // A '#' inside a line before its first comma stops its commas from
    // counting, but the split still cuts at them.
    std::string printed;
    // The widest counted line has two columns and the split of the second line also gives two
    // pieces, so nothing is surplus and nothing is printed.
    EXPECT_EQ(Parse("h1,h2\nx#y,z\n", &columns, &rows, &ok, &printed),
              (std::vector<std::string>{"h1", "h2", "x#y", "z"}));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(printed, "");
    // Here the only counted width is one, so the second piece has no column and stays in the last
    // cell together with its comma.
    EXPECT_EQ(Parse("a\nx#y,z\n", &columns, &rows, &ok, &printed), (std::vector<std::string>{"a", "x#y,z"}));
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(printed, "^1Parse error in test.csv too many columns \n");
}

TEST_F(FsTextCsvTest, TooManyColumnsKeepsTheRestOfTheLine)
{
    int columns;
    int rows;
    std::string printed;
    bool ok;
    // The middle line has one comma more than any counted line allows only
    // when the widest line is shorter; here a '#' hides the extra comma.
    EXPECT_EQ(Parse("a,b\nc#,d,e\n", &columns, &rows, &ok, &printed),
              (std::vector<std::string>{"a", "b", "c#", "d,e"}));
    // Surplus columns are reported, yet the parse still succeeds: "c#" fills column one and "d,e"
    // is kept whole in column two.
    EXPECT_TRUE(ok);
    EXPECT_EQ(printed, "^1Parse error in test.csv too many columns \n");
}

TEST_F(FsTextCsvTest, CompletenessNamesTheFirstMissingCell)
{
    int columns;
    int rows;
    text_ = "n1,n2,n3\nv1,v2\n";
    char **cells;
    // Must stop the test on failure, since the counts and cells have no value until the parse sets
    // them.
    ASSERT_TRUE(Csv_ParseText("t.csv", text_.data(), static_cast<int>(text_.size()), &columns, &rows, &cells));
    PrintCapture capture;
    // Of the six cells only index 5 is null. With three columns that is row 5 / 3 + 1 = 2 and
    // column 5 % 3 + 1 = 3, both counted from 1 in the message.
    EXPECT_FALSE(Csv_CheckComplete("t.csv", columns, rows, cells));
    EXPECT_EQ(capture.Text(), "^1ERROR: Parse error row 2 column 3 of t.csv\n");
}

TEST(FsTextCsvHelpers, TrimSortAndFind)
{
    char text[] = "  padded \t ";
    EXPECT_STREQ(Csv_Trim(text), "padded");
    char blank[] = "   ";
    EXPECT_STREQ(Csv_Trim(blank), "");
    EXPECT_EQ(Csv_Trim(nullptr), nullptr);

    char data[] = "ab,c\nd";
    EXPECT_EQ(Csv_FindAnyOf(data, 6, 0, ",\n"), data + 2);
    EXPECT_EQ(Csv_FindAnyOf(data, 6, 3, ",\n"), data + 4);
    // The size is an end position, not a count from the start: with 4 and start 3 only 'c' is
    // searched, and the line end at index 4 lies outside.
    EXPECT_EQ(Csv_FindAnyOf(data, 4, 3, "\n"), nullptr);

    struct Named
    {
        // The name comes first, so the record pointer that qsort hands to the comparison also
        // points at the name.
        char name[32];
        int value;
    };
    Named records[4] = {{"", 0}, {"beta", 1}, {"", 2}, {"Alpha", 3}};
    // Records without a name sort behind the named ones, where a plain string comparison would put
    // them first. qsort keeps no order among equals, so the values of the two nameless records are
    // not checked.
    std::qsort(records, 4, sizeof(Named), Csv_CompareByName);
    EXPECT_STREQ(records[0].name, "Alpha");
    EXPECT_STREQ(records[1].name, "beta");
    EXPECT_STREQ(records[2].name, "");
    EXPECT_STREQ(records[3].name, "");
    EXPECT_TRUE(Csv_IsDefaultName("DeFault"));
    EXPECT_FALSE(Csv_IsDefaultName("defaults"));
}

// A record with one field of every type.
struct CsvTestRecord
{
    // Must be as large as the 32 given for this column in kSpecs, terminator included.
    char label[32];
    float gain;
    int32_t count;
    int32_t flag;
};

// The position in the list is the value stored in the record, so "no" is 0 and "yes" is 1; the
// null entry ends the list.
const char *const kNoYes[] = {"no", "yes", nullptr};
const char *const kNothing[] = {nullptr};

// The order matters: a stored cell returns the index of its layout here, so label is 0 and flag is
// 3. Only label is required. The upper limit of count, 1024.9, is printed as 1024 and still
// refuses 1025.
const CsvColumnSpec kSpecs[] = {
    {"label", offsetof(CsvTestRecord, label), 1, CSV_COLUMN_STRING, 0, 0, 32, nullptr},
    {"gain", offsetof(CsvTestRecord, gain), 0, CSV_COLUMN_FLOAT, 0.0f, 1.0f, 0, nullptr},
    {"count", offsetof(CsvTestRecord, count), 0, CSV_COLUMN_INT, 0.0f, 1024.9f, 0, nullptr},
    {"flag", offsetof(CsvTestRecord, flag), 0, CSV_COLUMN_ENUM, 0, 0, 0, kNoYes},
};

// These values differ from those the accepted non-empty cells store, so a store that did not
// happen would show.
CsvTestRecord DefaultRecord() { return CsvTestRecord{"none", 0.5f, 7, 0}; }

TEST(FsTextCsvCells, ColumnRules)
{
    struct Case
    {
        const char *column;
        const char *text;
        int result;
        const char *printed;
    };
    // 31 characters and the terminator just fill the label; 32 leave no room for it. Both strings
    // must outlive the cases, which keep pointers to their text.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    // A null message stands for the one that contains name32 and is put together in the loop. An
    // empty optional cell still returns its index, while an unknown column returns -1 silently and
    // leaves the report to the row code.
    const Case cases[] = {
        {"GAIN", "0.25", 1, ""},
        {"gain", "1.5", -1, "^1ERROR: f.csv invalid value 1.5 [0.000000, 1.000000] col 'gain' row 3\n"},
        {"gain", "loud", -1, "^1ERROR: f.csv invalid value loud [0.000000, 1.000000] col 'gain' row 3\n"},
        {"count", "1024", 2, ""},
        {"count", "1025", -1, "^1ERROR: f.csv invalid value 1025 [0, 1024] col 'count' row 3\n"},
        {"count", "many", -1, "^1ERROR: f.csv invalid value many [0, 1024] col 'count' row 3\n"},
        {"flag", "YES", 3, ""},
        {"flag", "maybe", -1, "^1ERROR: Sound alias file f.csv: Unknown flag 'maybe'; should be one of no,yes\n"},
        {"label", name31.c_str(), 0, ""},
        {"label", name32.c_str(), -1, nullptr},
        {"label", "", -1, "^1ERROR: f.csv row 3 had empty required column label"},
        {"gain", "", 1, ""},
        {"other", "1", -1, ""},
    };
    for (const Case &test : cases)
    {
        // A fresh record for each case keeps an earlier store from hiding a wrong one.
        CsvTestRecord record = DefaultRecord();
        PrintCapture capture;
        EXPECT_EQ(Csv_ParseCell("f.csv", 4, kSpecs, test.column, test.text, 3, &record), test.result)
            << test.column << " " << test.text;
        const std::string printed = capture.Text();
        if (test.printed)
            EXPECT_EQ(printed, test.printed);
        else
            EXPECT_EQ(printed, "^1ERROR: f.csv string too long: " + name32 + " (max 32) col 'label' row 3\n");
        const CsvTestRecord defaults = DefaultRecord();
        if (test.result < 0 || !test.text[0])
        {
            // A refused or empty cell leaves the record alone.
            EXPECT_STREQ(record.label, defaults.label);
            EXPECT_FLOAT_EQ(record.gain, defaults.gain);
            EXPECT_EQ(record.count, defaults.count);
            EXPECT_EQ(record.flag, defaults.flag);
        }
    }

    // Storing into all four fields of one record shows that each cell lands at its own offset and
    // leaves its neighbours intact.
    CsvTestRecord record = DefaultRecord();
    Csv_ParseCell("f.csv", 4, kSpecs, "gain", "0.25", 1, &record);
    Csv_ParseCell("f.csv", 4, kSpecs, "flag", "YES", 1, &record);
    Csv_ParseCell("f.csv", 4, kSpecs, "count", "1024", 1, &record);
    Csv_ParseCell("f.csv", 4, kSpecs, "label", name31.c_str(), 1, &record);
    EXPECT_FLOAT_EQ(record.gain, 0.25f);
    EXPECT_EQ(record.flag, 1);
    EXPECT_EQ(record.count, 1024);
    EXPECT_EQ(std::string(record.label), name31);

    PrintCapture capture;
    // A list with only the null entry matches nothing, and the message ends after "one of ".
    EXPECT_EQ(Csv_LookupName("x", "col", kNothing, "f.csv"), -1);
    EXPECT_EQ(capture.Text(), "^1ERROR: Sound alias file f.csv: Unknown col 'x'; should be one of \n");
}

TEST(FsTextCsvCells, RowsReportMissingAndUnknownColumns)
{
    char h0[] = "gain", h1[] = "LABEL", h2[] = "volume";
    char *header[] = {h0, h1, h2, nullptr};
    char c0[] = "0.75", c1[] = "", c2[] = "3";
    char *cells[] = {c0, c1, c2, nullptr};

    CsvTestRecord record = DefaultRecord();
    PrintCapture capture;
    // The empty label is reported twice, as an empty cell and again as a missing column, because a
    // refused cell does not count as found. The absent count and flag are optional and give no
    // message.
    Csv_ParseRow("f.csv", 4, kSpecs, 3, header, 2, cells, &record, false);
    EXPECT_EQ(capture.Text(), "^1ERROR: f.csv row 2 had empty required column label"
                              "^1ERROR: f.csv has unknown column 'volume'\n"
                              "^1ERROR: f.csv is missing column 'label'\n");
    EXPECT_FLOAT_EQ(record.gain, 0.75f);

    // A header shorter than the grid: the nameless column is unknown.
    PrintCapture second;
    char l0[] = "kept";
    char *rowCells[] = {c0, l0, c2, c2};
    // Four columns are passed, so the null at index 3 is read as the fourth name and printed as
    // ''.
    char *shortHeader[] = {h0, h1, h2, nullptr};
    Csv_ParseRow("f.csv", 4, kSpecs, 4, shortHeader, 2, rowCells, &record, false);
    EXPECT_EQ(second.Text(), "^1ERROR: f.csv has unknown column 'volume'\n"
                             "^1ERROR: f.csv has unknown column ''\n");
    EXPECT_STREQ(record.label, "kept");

    // The column count must match the column layouts when asked.
    PrintCapture third;
    // Puts gain back to 0.5, so the last check can tell that a row with the wrong column count
    // stores nothing.
    record = DefaultRecord();
    Csv_ParseRow("f.csv", 4, kSpecs, 3, header, 5, cells, &record, true);
    EXPECT_EQ(third.Text(), "^1ERROR: in f.csv row 5 has 3 columns, expected 4\n");
    EXPECT_FLOAT_EQ(record.gain, 0.5f);
}

TEST_F(FsTextCsvTest, LoadFileReadsAndFrees)
{
    StartWith({{"tables/small.csv", "a,b\n1,2\n"}});
    const int held = FS_LoadStack();
    int columns;
    int rows;
    char **cells;
    EXPECT_TRUE(Csv_LoadFile("tables/small.csv", &columns, &rows, &cells));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 2);
    // Row 1, column 1 of a two-column grid is index 1 * 2 + 1 = 3; the header line counts as row
    // 0.
    EXPECT_STREQ(cells[3], "2");
    // The file buffer is already given back here, while the cells can still be read.
    EXPECT_EQ(FS_LoadStack(), held);

    PrintCapture capture;
    EXPECT_FALSE(Csv_LoadFile("tables/none.csv", &columns, &rows, &cells));
    EXPECT_EQ(capture.Text(), "^1ERROR: unable to load file 'tables/none.csv'\n");
}
}  // namespace
