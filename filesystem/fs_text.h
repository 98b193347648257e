// Text assets: raw text files, typed text files with a header word, graph
// files, string-table lookups, and the comma-separated table loader behind
// the sound globals.
//
// With fast files (the dvar useFastFile) raw files and string tables are zone
// assets looked up by name; without them raw text is read from disk through
// the search path.
#pragma once

#include "universal/base.h"

struct StringTable;

// --- Raw text files ---------------------------------------------------------------

// The whole text of a raw file: the zone's raw-file asset with fast files,
// the file read from disk without them; null when it does not exist.
const char *Com_LoadRawTextFile(const char *name);
const char *Com_FindRawFileAsset(const char *name);
const char *Com_ReadRawTextFromDisk(const char *name);
// Releases text from Com_LoadRawTextFile (asset text is never freed).
void Com_UnloadRawTextFile(const char *text);

// The size of the caller's buffer for Com_LoadVersionedTextFile: the text
// after the header word may hold at most 8,191 characters.
constexpr int COM_VERSIONED_TEXT_SIZE = 8192;

// Loads a file whose first bytes must be the header word and returns the text
// after it (into buffer when it is read from disk).  kind names the file in
// the drop errors raised for a missing, mistyped, over-long or unsafe file.
const char *Com_LoadVersionedTextFile(const char *name, const char *kind, const char *header, char *buffer);

// --- Graph files ----------------------------------------------------------------------

constexpr int GRAPH_FLOAT_MAX_KNOTS = 32;

struct GraphFloat
{
    char name[64];
    float knots[GRAPH_FLOAT_MAX_KNOTS][2];
    int32_t knotCount;
    float scale;
};
static_assert(sizeof(GraphFloat) == 328);

// Reads a "GRAPH_FLOAT_FILE" into graph.
void GraphFloat_Load(GraphFloat *graph, const char *name, float scale);
// Parses the text after the header: the knot count, then x y pairs.
void GraphFloat_ParseBuffer(GraphFloat *graph, const char *text, const char *name);
// The graph's value at x, times its scale.
float GraphFloat_Evaluate(const GraphFloat *graph, float x);

// --- String tables ----------------------------------------------------------------------

// The string-table asset of that name in tableOut; true when it exists and is
// not a default copy.  Without fast files this is a drop error.
bool StringTable_LoadByName(const char *name, StringTable **tableOut);
// The last row whose cell in column equals value (ignoring case), or -1.
int StringTable_FindRow(const StringTable *table, int column, const char *value);
// The resultColumn cell of the row StringTable_FindRow finds; "" when none.
const char *StringTable_LookupValue(const StringTable *table, int compareColumn, const char *value, int resultColumn);
// The text of one cell; "" outside the table or for an empty cell.
const char *StringTable_GetCellText(const StringTable *table, int row, int column);

// --- CSV tables ---------------------------------------------------------------------------

enum CsvColumnType : int32_t
{
    CSV_COLUMN_STRING = 0,
    CSV_COLUMN_FLOAT = 1,
    CSV_COLUMN_INT = 2,
    CSV_COLUMN_ENUM = 3,  // a name from a list, stored as its position
};

// One column of a record type: where its cell is stored and how it is read.
struct CsvColumnSpec
{
    const char *name;  // header name, matched ignoring case
    int32_t offset;    // byte position of the field in the record
    uint8_t required;  // an empty cell or a missing column is an error
    int32_t type;      // CsvColumnType
    float min;         // accepted range of float and integer columns
    float max;
    int32_t maxLength;         // size of a text field, terminator included
    const char *const *names;  // null-terminated list of an enum column
};
static_assert(sizeof(CsvColumnSpec) == 32);

constexpr int CSV_MAX_COLUMN_SPECS = 128;

// Reads and parses a whole file; false only when it cannot be read.
bool Csv_LoadFile(const char *path, int *columnsOut, int *rowsOut, char ***cellsOut);
// Normalises text in place (its length unchanged) and splits it into a grid
// of rows x columns cell pointers (row after row; null for a cell its line
// does not have).  The grid and a copy of the text come from the hunk.
bool Csv_ParseText(const char *name, char *text, int length, int *columnsOut, int *rowsOut, char ***cellsOut);
bool Csv_FindRowStarts(const char *name, char *text, int length, int stride, int rows, char **starts);
// Line ends folded to '\n', blank lines collapsed, '#' comment lines
// blanked; true when the text ends inside a comment line.
bool Csv_NormalizeText(char *text, int length);
// Stores one row's cells into record by the header names.
void Csv_ParseRow(const char *path, int specCount, const CsvColumnSpec *specs, int columns, char *const *headerCells,
                  int rowIndex, char *const *rowCells, void *record, bool strictCount);
// Stores one cell; the index of the column's layout, or -1.
int Csv_ParseCell(const char *path, int specCount, const CsvColumnSpec *specs, const char *columnName,
                  const char *cellText, int rowIndex, void *record);
int Csv_LookupName(const char *text, const char *columnName, const char *const *names, const char *path);
bool Csv_CheckComplete(const char *name, int columns, int rows, char *const *cells);
// qsort order of records that begin with a 32-byte name; empty names last.
int Csv_CompareByName(const void *a, const void *b);
bool Csv_IsDefaultName(const char *name);
char *Csv_Trim(char *text);
char *Csv_FindAnyOf(char *data, int length, int start, const char *set);
