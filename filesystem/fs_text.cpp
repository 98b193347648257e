// Raw text files, typed text files, graph files and string-table lookups.
#include "filesystem/fs_text.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "universal/com_startup.h"
#include "universal/com_error.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/math_random.h"

#include <cstdlib>
#include <cstring>

// --- Raw text files ---------------------------------------------------------------

const char *Com_FindRawFileAsset(const char *name)
{
    RawFile *rawfile = DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, name, true).rawfile;
    return rawfile ? rawfile->buffer : nullptr;
}

const char *Com_ReadRawTextFromDisk(const char *name)
{
    void *buffer = nullptr;
    if (FS_ReadFile(name, &buffer) < 0)
        return nullptr;
    return static_cast<const char *>(buffer);
}

const char *Com_LoadRawTextFile(const char *name)
{
    if (Com_UsingFastFiles())
        return Com_FindRawFileAsset(name);
    return Com_ReadRawTextFromDisk(name);
}

void Com_UnloadRawTextFile(const char *text)
{
    // The mode is asked again instead of being stored with the text, so it must be the same at
    // load and unload. A change in between would leak a disk buffer or pass asset memory to
    // FS_FreeFileBuffer.
    if (!Com_UsingFastFiles())
        FS_FreeFileBuffer(const_cast<char *>(text));
}

// --- Typed text files -----------------------------------------------------------------

const char *Com_LoadVersionedTextFile(const char *name, const char *kind, const char *header, char *buffer)
{
    const int headerLength = static_cast<int>(std::strlen(header));
    const char *text;
    if (Com_UsingFastFiles())
    {
        const char *asset = Com_FindRawFileAsset(name);
        if (!asset)
            Com_RaiseError(ERR_DROP, "\025Could not load %s file [%s]\n", kind, name);
        if (std::strncmp(asset, header, static_cast<size_t>(headerLength)) != 0)
            Com_RaiseError(ERR_DROP, "\025File [%s] is not a %s file\n", name, kind);
        // In this branch the caller's buffer stays untouched and the result points into the asset
        // itself.
        text = asset + headerLength;
    }
    else
    {
        FileHandle handle = 0;
        const int length = FSH_FOpenFile(name, &handle, 0);
        if (length < 0 || !handle)
        {
            // A drop error does not come back here, so the handle has to be closed before each
            // raise.
            if (handle)
                FS_CloseHandle(handle);
            Com_RaiseError(ERR_DROP, "\025Could not load %s [%s]\n", kind, name);
        }
        // A header that does not fit the buffer cannot match what was read.
        const int headerRead = headerLength < COM_VERSIONED_TEXT_SIZE ? headerLength : COM_VERSIONED_TEXT_SIZE - 1;
        // This read leaves the file position just past the header, where the second read then
        // starts.
        const int got = FS_Read(buffer, headerRead, handle);
        buffer[got > 0 ? got : 0] = 0;
        // The count test catches a file shorter than the header as well as a header cut down to
        // fit the buffer; the string test catches differing text.
        if (got != headerLength || std::strcmp(buffer, header) != 0)
        {
            FS_CloseHandle(handle);
            Com_RaiseError(ERR_DROP, "\025File [%s] is not a %s\n", name, kind);
        }
        // One byte of the buffer is kept for the terminator. With a 16-byte header, a file of
        // 8,207 bytes leaves 8,191 and passes, while 8,208 leaves 8,192 and is refused.
        const int rest = length - headerLength;
        if (rest > COM_VERSIONED_TEXT_SIZE - 1)
        {
            FS_CloseHandle(handle);
            Com_RaiseError(ERR_DROP, "\025File [%s] is too long of a %s to parse\n", name, kind);
        }
        const int restRead = rest > 0 ? FS_Read(buffer, rest, handle) : 0;
        buffer[restRead > 0 ? restRead : 0] = 0;
        FS_CloseHandle(handle);
        text = buffer;
    }
    if (!Com_IsSafeValueText(text))
        Com_RaiseError(ERR_DROP, "\025File [%s] is not a valid %s\n", name, kind);
    return text;
}

// --- Graph files ----------------------------------------------------------------------

void GraphFloat_ParseBuffer(GraphFloat *graph, const char *text, const char *name)
{
    const char *cursor = text;
    Com_BeginParseSession(name);
    graph->knotCount = static_cast<int32_t>(std::strtol(Com_ReadToken(&cursor), nullptr, 10));
    int pairs = 0;
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        if (!token[0] || !std::strcmp(token, "}"))
            break;
        const float x = static_cast<float>(std::atof(token));
        token = Com_ReadToken(&cursor);
        // An x without its y is dropped and not counted. The text "2 0 0 1" yields one pair
        // against a count of 2 and fails the final check.
        if (!token[0] || !std::strcmp(token, "}"))
            break;
        // The test comes after a full pair has been read, so 32 pairs fit and the 33rd raises the
        // error before anything is written past knots. The parse session is ended first because
        // the raise leaves the function.
        if (pairs == GRAPH_FLOAT_MAX_KNOTS)
        {
            Com_EndParseSession();
            Com_RaiseError(ERR_DROP, "\025GraphFloat_ParseBuffer: File [%s] has too many knots.  Max is [%d]\n", name,
                           GRAPH_FLOAT_MAX_KNOTS);
        }
        graph->knots[pairs][0] = x;
        graph->knots[pairs][1] = static_cast<float>(std::atof(token));
        pairs++;
    }
    Com_EndParseSession();
    // Since pairs lies between 0 and 32, this also refuses a negative or too large count from the
    // file, and GraphFloat_Evaluate can rely on knotCount matching the stored knots.
    if (pairs != graph->knotCount)
        Com_RaiseError(ERR_DROP, "\025GraphFloat_ParseBuffer: Error parsing graph file [%s]", name);
}

void GraphFloat_Load(GraphFloat *graph, const char *name, float scale)
{
    char buffer[COM_VERSIONED_TEXT_SIZE];
    std::memset(graph, 0, sizeof(*graph));
    // The text may lie in the local buffer, so it has to be parsed before this function returns;
    // graph keeps only numbers and a copy of the name.
    const char *text = Com_LoadVersionedTextFile(name, "graph", "GRAPH_FLOAT_FILE", buffer);
    I_CopyBounded(graph->name, name, sizeof(graph->name));
    GraphFloat_ParseBuffer(graph, text, name);
    graph->scale = scale;
}

float GraphFloat_Evaluate(const GraphFloat *graph, float x)
{
    // The scale applies to the result and not to x: with scale 100, a curve value of 0.5 gives 50.
    return Math_EvalPiecewiseLinear(graph->knotCount, graph->knots, x) * graph->scale;
}

// --- String tables ----------------------------------------------------------------------

bool StringTable_LoadByName(const char *name, StringTable **tableOut)
{
    if (!Com_UsingFastFiles())
        Com_RaiseError(ERR_DROP, "\025Trying to use a string table with fast file loading disabled.");
    *tableOut = DB_LookupXAssetHeader(ASSET_TYPE_STRINGTABLE, name, true).stringTable;
    // For a default copy the result is false although tableOut has been set, so the pointer alone
    // does not tell whether the table was found.
    return *tableOut && !DB_XAssetUsesDefault(ASSET_TYPE_STRINGTABLE, name);
}

int StringTable_FindRow(const StringTable *table, int column, const char *value)
{
    if (!table->columnCount)
        return -1;
    if (column >= table->columnCount)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_UI,
                                "Unable to compare against column number %i - there are only %i columns", column,
                                table->columnCount);
        return -1;
    }
    // Negative columns are outside what callers may ask; they find nothing.
    if (column < 0 || !table->values)
        return -1;
    // Walking upwards makes the last of several equal rows win. Cells lie row after row: with 3
    // columns, column 1 of row 2 is at 1 + 2 * 3 = 7.
    for (int row = table->rowCount - 1; row >= 0; row--)
    {
        const char *cell = table->values[column + row * table->columnCount];
        if (cell && !I_CompareCaseless(value, cell))
            return row;
    }
    return -1;
}

const char *StringTable_LookupValue(const StringTable *table, int compareColumn, const char *value, int resultColumn)
{
    if (!table)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_UI, "Unable to find the lookup table in the fastfile, aborting lookup\n");
        return "";
    }
    // A failed search gives row -1, which StringTable_GetCellText turns into "", so the result is
    // never null.
    const int row = StringTable_FindRow(table, compareColumn, value);
    return StringTable_GetCellText(table, row, resultColumn);
}

const char *StringTable_GetCellText(const StringTable *table, int row, int column)
{
    if (!table || !table->values || row < 0 || column < 0 || row >= table->rowCount || column >= table->columnCount)
        return "";
    const char *cell = table->values[column + row * table->columnCount];
    return cell ? cell : "";
}
