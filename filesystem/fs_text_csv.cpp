// Comma-separated tables: a text split into a grid of cells, and rows of a
// grid stored into fixed records through column layouts.  Every
// problem is reported on the sound channel; nothing here stops the program.
#include "filesystem/fs_text.h"

#include "filesystem/filesystem.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
// Counts the rows (line ends) and the widest line's cells of normalised text.
void Csv_CountCells(const char *text, int length, int *columnsOut, int *rowsOut)
{
    int columns = 0;
    int rows = 0;
    int cells = 1;
    // A '#' before the first comma of a line stops its commas from being counted, so "x#,y,z"
    // counts as one cell.
    bool hashBeforeComma = false;
    bool commaSeen = false;
    for (int i = 0; i < length; i++)
    {
        const char c = text[i];
        if (c == ',')
        {
            if (!hashBeforeComma)
                cells++;
            commaSeen = true;
        }
        else if (c == '#')
        {
            if (!commaSeen)
                hashBeforeComma = true;
        }
        else if (c == '\r' || c == '\n')
        {
            rows++;
            if (cells > columns)
                columns = cells;
            cells = 1;
            hashBeforeComma = false;
            commaSeen = false;
            if (i + 1 < length && (text[i + 1] == '\r' || text[i + 1] == '\n'))
                i++;
        }
    }
    *columnsOut = columns;
    *rowsOut = rows;
}

// Cuts one row of the copy into its cells; rowCells[0] holds the row start.
void Csv_SplitRow(const char *name, char *copy, int length, int columns, char **rowCells)
{
    char *const end = copy + length;
    char *cell = rowCells[0];
    for (int c = 1; c < columns; c++)
    {
        char *mark = Csv_FindAnyOf(copy, length, static_cast<int>(cell - copy), ",\n");
        if (!mark)
            return;
        // The kind of mark is read before the terminator overwrites it. At a line end the row's
        // remaining cells are left unwritten, which is how short lines get their null cells.
        const bool lineEnd = *mark == '\n';
        *mark = 0;
        if (lineEnd)
            return;
        cell = mark + 1;
        rowCells[c] = cell;
    }
    // The last cell ends at the line end only, so surplus commas stay inside it. In a grid of 2
    // columns, "x#,y,z" gives the cells "x#" and "y,z" and the message below. The comma search
    // runs on past this row, hence the comparison: a comma beyond the line end belongs to a later
    // row.
    char *lineEnd = Csv_FindAnyOf(copy, length, static_cast<int>(cell - copy), "\n");
    char *comma = Csv_FindAnyOf(copy, length, static_cast<int>(cell - copy), ",");
    if (comma && (!lineEnd || comma < lineEnd))
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "Parse error in %s too many columns \n", name);
    if (lineEnd && lineEnd < end)
        *lineEnd = 0;
}

// The record field of a column layout.
uint8_t *Csv_Field(void *record, const CsvColumnSpec *spec) { return static_cast<uint8_t *>(record) + spec->offset; }

// Csv_ParseCell returns -1 both for an unknown column and for a refused cell; this lets
// Csv_ParseRow report only the former as unknown.
bool Csv_SpecNamed(int specCount, const CsvColumnSpec *specs, const char *name)
{
    for (int i = 0; i < specCount; i++)
    {
        if (!I_CompareCaseless(specs[i].name, name))
            return true;
    }
    return false;
}
}  // namespace

bool Csv_LoadFile(const char *path, int *columnsOut, int *rowsOut, char ***cellsOut)
{
    void *buffer = nullptr;
    const int length = FS_ReadFile(path, &buffer);
    if (length < 0 || !buffer)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: unable to load file '%s'\n", path);
        *columnsOut = 0;
        *rowsOut = 0;
        *cellsOut = nullptr;
        return false;
    }
    // The result is not passed on. A file that is empty or whose rows cannot be found still gives
    // true with a null grid, so callers have to look at cellsOut too.
    Csv_ParseText(path, static_cast<char *>(buffer), length, columnsOut, rowsOut, cellsOut);
    // The cells point into the copy made on the hunk, so the file buffer is no longer needed.
    FS_FreeFileBuffer(buffer);
    return true;
}

bool Csv_NormalizeText(char *text, int length)
{
    for (int i = 0; i < length; i++)
    {
        if (text[i] == '\r')
            text[i] = '\n';
    }
    // This must follow the '\r' pass: "a\r\nb" is "a\n\nb" by now and becomes "a \nb". In a run of
    // line ends only the last survives, and the spaces are later trimmed off the cell before them.
    for (int i = 0; i + 1 < length; i++)
    {
        if (text[i] == '\n' && text[i + 1] == '\n')
            text[i] = ' ';
    }
    // A line start is judged on the text before blanking, so that comment
    // lines that follow each other are all comments.
    bool inComment = false;
    bool lineStart = true;
    for (int i = 0; i < length; i++)
    {
        const char c = text[i];
        if (lineStart && c == '#')
            inComment = true;
        lineStart = c == '\n';
        if (inComment)
        {
            if (c == '\n')
                inComment = false;
            // The comment's own line end is blanked too, so the line does not count as a row. Its
            // spaces run into the next line and are trimmed from that line's first cell:
            // "a\n#c\nb\n" becomes "a\n   b\n", which is two rows.
            text[i] = ' ';
        }
    }
    return inComment;
}

bool Csv_FindRowStarts(const char *name, char *text, int length, int stride, int rows, char **starts)
{
    if (rows <= 0)
        return true;
    starts[0] = text;
    for (int r = 1; r < rows; r++)
    {
        char *lineEnd = Csv_FindAnyOf(text, length, static_cast<int>(starts[(r - 1) * stride] - text), "\n");
        if (!lineEnd)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "Parse error at end of %s\n", name);
            return false;
        }
        // starts is the cell grid and stride its width, so only the first cell of each row is
        // written: with 3 columns, row 2 goes to starts[6].
        starts[r * stride] = lineEnd + 1;
    }
    return true;
}

bool Csv_ParseText(const char *name, char *text, int length, int *columnsOut, int *rowsOut, char ***cellsOut)
{
    *cellsOut = nullptr;
    if (length < 0)
        length = 0;
    Csv_NormalizeText(text, length);
    int columns;
    int rows;
    Csv_CountCells(text, length, &columns, &rows);
    *columnsOut = columns;
    *rowsOut = rows;
    if (!columns || !rows)
        return true;

    // The product is formed in 64 bits because it can exceed an int. Grid and text share one block
    // with the pointers first, which keeps them aligned: 10 rows of 4 columns with 4-byte pointers
    // put the text at offset 160.
    const int64_t gridBytes = static_cast<int64_t>(rows) * columns * static_cast<int64_t>(sizeof(char *));
    const int64_t blockBytes = gridBytes + length + 1;
    // A grid beyond what the hunk can hold is refused by Hunk_Alloc itself.
    uint8_t *block = static_cast<uint8_t *>(Hunk_Alloc(blockBytes > INT_MAX ? -1 : static_cast<int>(blockBytes)));
    // No null is written into the grid here, so the null that marks a missing cell depends on
    // Hunk_Alloc returning zeroed memory.
    char **cells = reinterpret_cast<char **>(block);
    char *copy = reinterpret_cast<char *>(block + gridBytes);
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;

    // Row starts must be found before any row is split, since splitting turns the '\n' marks they
    // are found by into terminators.
    if (!Csv_FindRowStarts(name, copy, length, columns, rows, cells))
        return false;
    for (int r = 0; r < rows; r++)
        Csv_SplitRow(name, copy, length, columns, cells + r * columns);
    for (int i = 0; i < rows * columns; i++)
    {
        if (cells[i])
            cells[i] = Csv_Trim(cells[i]);
    }
    *cellsOut = cells;
    return true;
}

int Csv_LookupName(const char *text, const char *columnName, const char *const *names, const char *path)
{
    // The position in the list is the value that gets stored, so reordering the names changes what
    // records hold. A null list matches nothing.
    for (int i = 0; names && names[i]; i++)
    {
        if (!I_CompareCaseless(text, names[i]))
            return i;
    }
    // The accepted names are joined first, so that the message reaches the
    // console as one line.
    char accepted[COM_PRINT_BUFFER_SIZE];
    int position = 0;
    accepted[0] = 0;
    for (int i = 0; names && names[i]; i++)
        Com_AppendFormat(accepted, sizeof(accepted), &position, "%s%s", i ? "," : "", names[i]);
    Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Unknown %s '%s'; should be one of %s\n",
                            path, columnName, text, accepted);
    return -1;
}

int Csv_ParseCell(const char *path, int specCount, const CsvColumnSpec *specs, const char *columnName,
                  const char *cellText, int rowIndex, void *record)
{
    int index = -1;
    for (int i = 0; i < specCount; i++)
    {
        if (columnName && !I_CompareCaseless(specs[i].name, columnName))
        {
            index = i;
            break;
        }
    }
    if (index < 0)
        return -1;

    const CsvColumnSpec *spec = &specs[index];
    // An empty optional cell leaves the field as the caller set it and still returns the index, so
    // the column counts as present.
    if (!cellText || !cellText[0])
    {
        if (spec->required)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: %s row %d had empty required column %s", path, rowIndex,
                                    spec->name);
            return -1;
        }
        return index;
    }

    uint8_t *field = Csv_Field(record, spec);
    switch (spec->type)
    {
    case CSV_COLUMN_STRING:
        // The limit includes the terminator, so a maxLength of 32 takes at most 31 characters.
        // Longer text is refused, not cut.
        if (static_cast<int>(std::strlen(cellText)) >= spec->maxLength)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: %s string too long: %s (max %d) col '%s' row %d\n", path,
                                    cellText, spec->maxLength, spec->name, rowIndex);
            return -1;
        }
        I_CopyBounded(reinterpret_cast<char *>(field), cellText, spec->maxLength);
        break;
    case CSV_COLUMN_FLOAT: {
        float value;
        // The range tests are negated so that NaN, which "%f" can read, fails them too.
        if (std::sscanf(cellText, "%f", &value) != 1 || !(value >= spec->min) || !(value <= spec->max))
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: %s invalid value %s [%f, %f] col '%s' row %d\n", path,
                                    cellText, spec->min, spec->max, spec->name, rowIndex);
            return -1;
        }
        std::memcpy(field, &value, sizeof(value));
        break;
    }
    case CSV_COLUMN_INT: {
        // The casts drop any fraction, so a minimum of 1.5 admits 1. A float holds every whole
        // number exactly only up to 16,777,216, so larger limits may be rounded.
        const int32_t low = static_cast<int32_t>(spec->min);
        const int32_t high = static_cast<int32_t>(spec->max);
        int32_t value;
        if (std::sscanf(cellText, "%d", &value) != 1 || value < low || value > high)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: %s invalid value %s [%d, %d] col '%s' row %d\n", path,
                                    cellText, low, high, spec->name, rowIndex);
            return -1;
        }
        std::memcpy(field, &value, sizeof(value));
        break;
    }
    case CSV_COLUMN_ENUM: {
        const int32_t value = Csv_LookupName(cellText, spec->name, spec->names, path);
        if (value < 0)
            return -1;
        std::memcpy(field, &value, sizeof(value));
        break;
    }
    default:
        break;
    }
    return index;
}

void Csv_ParseRow(const char *path, int specCount, const CsvColumnSpec *specs, int columns, char *const *headerCells,
                  int rowIndex, char *const *rowCells, void *record, bool strictCount)
{
    if (strictCount && columns != specCount)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: in %s row %d has %d columns, expected %d\n", path, rowIndex,
                                columns, specCount);
        return;
    }
    // seen has room for 128 layouts. The count is cut before the calls below, so that a returned
    // index always fits the array.
    if (specCount > CSV_MAX_COLUMN_SPECS)
        specCount = CSV_MAX_COLUMN_SPECS;
    bool seen[CSV_MAX_COLUMN_SPECS] = {};
    for (int c = 0; c < columns; c++)
    {
        // A header line shorter than the grid has no name for this column.
        const char *columnName = headerCells[c] ? headerCells[c] : "";
        const int index = Csv_ParseCell(path, specCount, specs, columnName, rowCells[c], rowIndex, record);
        if (index >= 0)
            seen[index] = true;
        else if (!Csv_SpecNamed(specCount, specs, columnName))
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: %s has unknown column '%s'\n", path, columnName);
    }
    for (int i = 0; i < specCount; i++)
    {
        // A required column whose cell was empty or refused is reported here as well, after the
        // message from Csv_ParseCell, because only an accepted cell marks it as seen.
        if (!seen[i] && specs[i].required)
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: %s is missing column '%s'\n", path, specs[i].name);
    }
}

bool Csv_CheckComplete(const char *name, int columns, int rows, char *const *cells)
{
    for (int r = 0; r < rows; r++)
    {
        for (int c = 0; c < columns; c++)
        {
            // A null cell means the line was too short; an empty cell between two commas is "" and
            // passes. A null grid fails at row 1, column 1, but with no rows the result is true.
            if (!cells || !cells[r * columns + c])
            {
                Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Parse error row %d column %d of %s\n", r + 1, c + 1,
                                        name);
                return false;
            }
        }
    }
    return true;
}

int Csv_CompareByName(const void *a, const void *b)
{
    const char *nameA = static_cast<const char *>(a);
    const char *nameB = static_cast<const char *>(b);
    // Two empty names compare equal, and an empty one sorts after a filled one whichever side it
    // is on; qsort needs this consistency.
    if (!nameA[0])
        return nameB[0] ? 1 : 0;
    if (!nameB[0])
        return -1;
    return I_CompareCaselessN(nameA, nameB, 32);
}

bool Csv_IsDefaultName(const char *name) { return !I_CompareCaseless(name, "default"); }

char *Csv_Trim(char *text)
{
    if (!text)
        return nullptr;
    while (*text && I_IsWhiteSpace(*text))
        text++;
    int length = static_cast<int>(std::strlen(text));
    // The first loop leaves either an empty string or a first character that is not blank, so the
    // last remaining character needs no test. An all-blank cell becomes "".
    while (length > 1 && I_IsWhiteSpace(text[length - 1]))
        text[--length] = 0;
    return text;
}

char *Csv_FindAnyOf(char *data, int length, int start, const char *set)
{
    for (int i = start < 0 ? 0 : start; i < length; i++)
    {
        // Zero bytes are skipped because strchr would match them against the terminator of set.
        // The scan is bounded by length and not by a terminator, so it passes over cells that were
        // cut earlier.
        if (data[i] && std::strchr(set, data[i]))
            return data + i;
    }
    return nullptr;
}
