/*
 * Moves the English subtitle text out of the sound alias CSV files into a string file and leaves a
 * SUBTITLE_ reference in its place. COM_WriteFinalWordloomFile copies the project string file to a
 * local working copy, passes the listed CSV files to Com_LocalizeAliasFileSubtitles, then writes
 * the working copy back over the project one. A row with a subtitle looks its text up in the
 * working copy, reuses the entry that matches or adds a new one, and is rewritten with the
 * reference. The working copy is read again for each lookup, so entries added for one row or file
 * are found by the next. Cells, header and count live in file-level variables, so only one alias
 * file can be processed at a time.
 */
#include "filesystem/snd_subtitles.h"

#include "filesystem/filesystem.h"
#include "filesystem/fs_local.h"
#include "filesystem/snd_alias.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstring>

namespace
{
constexpr int SUB_CELL_SIZE = 1024;
constexpr int SUB_NAME_SIZE = 256;
constexpr int SUB_KEYWORD_WIDTH = 20;

constexpr const char *SUB_LOCAL_COPY = "soundaliases/subtitle.st";
constexpr const char *SUB_TEMP_CSV = "soundaliases/temp.csv";
constexpr const char *SUB_TEMP_ST = "soundaliases/temp.st";
constexpr const char *SUB_SOURCE_FOLDER = "source_data/string_resources";
constexpr const char *SUB_SOURCE_NAME = "subtitle.st";
constexpr const char *SUB_PREFIX = "SUBTITLE_";
// Must equal the length of SUB_PREFIX, since it is used both to compare the prefix and to step
// over it.
constexpr int SUB_PREFIX_LENGTH = 9;

// The cells of the row being read, by header position.
char sub_cells[SND_ALIAS_MAX_HEADER][SUB_CELL_SIZE];
// Column id by header position, refilled for each alias file. Zero stands for an empty or
// unrecognized name, and such a position still counts so that later cells line up with their
// columns.
int sub_header[SND_ALIAS_MAX_HEADER];
// Rows of the current alias file whose subtitle became a reference.
int sub_localizedCount;

// --- Files --------------------------------------------------------------------------

struct SubFile
{
    FILE *file = nullptr;
    SubFile() = default;
    explicit SubFile(FILE *opened) : file(opened) {}
    ~SubFile() { Close(); }
    SubFile(const SubFile &) = delete;
    SubFile &operator=(const SubFile &) = delete;
    // Also called by hand where a file has to be closed before it is copied or removed by path.
    // Clearing the pointer keeps the destructor from closing it twice.
    void Close()
    {
        if (file)
            Sys_FileClose(file);
        file = nullptr;
    }
};

// A whole file in a zero-terminated heap buffer.
struct SubBuffer
{
    // Owned by the struct and given back with Z_FreeBlock, so it has to come from Z_Malloc.
    char *data = nullptr;
    int length = 0;
    SubBuffer() = default;
    ~SubBuffer() { Release(); }
    SubBuffer(const SubBuffer &) = delete;
    SubBuffer &operator=(const SubBuffer &) = delete;
    void Release()
    {
        if (data)
            Z_FreeBlock(data);
        data = nullptr;
        length = 0;
    }
};

// Drops what the buffer held before anything else, so on failure the caller is left with an empty
// buffer and not with the old contents. A short read counts as failure.
bool Sub_ReadOSFile(const char *osPath, SubBuffer *out)
{
    out->Release();
    SubFile file(Sys_FileOpenRead(osPath));
    if (!file.file)
        return false;
    int length = Sys_FileLength(file.file);
    if (length < 0)
        return false;
    // The extra byte holds the terminator, which also makes an empty file a valid one-byte
    // allocation.
    out->data = static_cast<char *>(Z_Malloc(length + 1));
    out->length = length;
    if (Sys_FileRead(out->data, length, file.file) != length)
    {
        out->Release();
        return false;
    }
    out->data[length] = '\0';
    return true;
}

void Sub_Write(FILE *file, const char *text) { Sys_FileWrite(text, static_cast<int>(strlen(text)), file); }

void Sub_WriteBytes(FILE *file, const char *text, int length)
{
    if (length > 0)
        Sys_FileWrite(text, length, file);
}

// The OS path of a name in the current game folder below the home path;
// false (and nothing usable) for a path that is too long or would climb out.
bool Sub_HomeGamePath(const char *name, char *osPath)
{
    char cleanName[FS_OS_PATH_SIZE];
    if (!FS_CleanRelativeName(name, cleanName))
        return false;
    FS_BuildOSPath(Dvar_GetString(fs_homepath), "", cleanName, osPath, 1);
    // An empty result is how the path builder's failure shows up here.
    return osPath[0] != '\0';
}

// Creates the parent folders and opens the file for writing.
FILE *Sub_OpenWrite(const char *osPath)
{
    // A nonzero result means the folders could not be made, and the open is not tried.
    if (FS_MakeParentDirs(osPath))
        return nullptr;
    return Sys_FileOpenWrite(osPath);
}

// --- The string file -------------------------------------------------------------------

struct SubLine
{
    // Points into the buffer being scanned and is not zero-terminated, so it must be used with
    // length and only while that buffer lives.
    const char *text;
    int length;  // without the line break
};

// The next line of [*cursor, end), without its "\n" and trailing "\r".
bool Sub_NextLine(const char **cursor, const char *end, SubLine *line)
{
    // A final line break does not produce an extra empty line. For example "a\r\n\r\nb" gives "a",
    // an empty line and "b", and the call after that returns false.
    if (*cursor >= end)
        return false;
    const char *start = *cursor;
    const char *stop = start;
    while (stop < end && *stop != '\n')
        stop++;
    *cursor = stop < end ? stop + 1 : end;
    while (stop > start && stop[-1] == '\r')
        stop--;
    line->text = start;
    line->length = static_cast<int>(stop - start);
    return true;
}

// When the line begins with the keyword (ignoring case, leading blanks
// skipped, the keyword ended by a blank or the line end), its value: the text
// after the blanks, from an opening to a closing double quote when quoted.
bool Sub_LineKeyword(const SubLine &line, const char *keyword, char *value, int valueSize)
{
    const char *p = line.text;
    const char *end = line.text + line.length;
    while (p < end && I_IsSpaceOrTab(*p))
        p++;
    int keywordLength = static_cast<int>(strlen(keyword));
    if (end - p < keywordLength || I_CompareCaselessN(p, keyword, keywordLength))
        return false;
    p += keywordLength;
    // Rejects longer words that merely start with the keyword, so "REFERENCES X" does not match
    // REFERENCE.
    if (p < end && !I_IsSpaceOrTab(*p))
        return false;
    while (p < end && I_IsSpaceOrTab(*p))
        p++;
    // Trailing blanks go first, so that a closing quote is the last character when it is tested
    // below.
    while (end > p && I_IsSpaceOrTab(end[-1]))
        end--;
    // Takes one quote off each end and leaves quotes inside the value alone. A value of a single
    // quote becomes empty, because the second test finds nothing left after the first step.
    if (p < end && *p == '"')
    {
        p++;
        if (end > p && end[-1] == '"')
            end--;
    }
    int length = static_cast<int>(end - p);
    // A value that does not fit is cut to valueSize - 1 characters and still counts as a match.
    if (length >= valueSize)
        length = valueSize - 1;
    memcpy(value, p, static_cast<size_t>(length));
    value[length] = '\0';
    return true;
}

// A subtitle as it stands between the quotes of the string file: a line
// break is written as the two characters '\' 'n' (which the string-file
// reader turns back into one), so that the text stays on its line.
void Sub_EscapeText(const char *text, char *out, int size)
{
    int length = 0;
    // The bound keeps room for a two-character escape and the terminator. With a size of 2048 the
    // last pass may start at 2045, fill 2045 and 2046, and leave 2047 for the zero.
    for (const char *p = text; *p && length < size - 2; p++)
    {
        // Carriage returns are dropped, so a "\r\n" pair in a cell becomes one escaped break and
        // not two.
        if (*p == '\r')
            continue;
        if (*p == '\n')
        {
            out[length++] = '\\';
            out[length++] = 'n';
            continue;
        }
        out[length++] = *p;
    }
    out[length] = '\0';
}

bool Sub_LocalCopyPath(char *osPath) { return Sub_HomeGamePath(SUB_LOCAL_COPY, osPath); }

// Whether the local string file holds a reference of that name.
bool Sub_ReferenceExists(const char *name)
{
    char localPath[FS_OS_PATH_SIZE];
    SubBuffer local;
    // The name is given without the SUBTITLE_ prefix, as it stands in the string file. A working
    // copy that can't be read counts as not holding it.
    if (!Sub_LocalCopyPath(localPath) || !Sub_ReadOSFile(localPath, &local))
        return false;
    const char *cursor = local.data;
    const char *end = local.data + local.length;
    SubLine line;
    char value[SUB_CELL_SIZE];
    while (Sub_NextLine(&cursor, end, &line))
        if (Sub_LineKeyword(line, "REFERENCE", value, sizeof(value)) && !I_CompareCaseless(value, name))
            return true;
    return false;
}

// Rewrites the local string file with the entry added, or put in the place
// of an entry of the same name.
bool Sub_AddEntry(const char *name, const char *text)
{
    char localPath[FS_OS_PATH_SIZE];
    char tempPath[FS_OS_PATH_SIZE];
    // The new version is built in a temporary file while the old one is read, and the working copy
    // itself is touched only by the copy at the end. False means the caller must not put a
    // reference to this entry into its row.
    if (!Sub_LocalCopyPath(localPath) || !Sub_HomeGamePath(SUB_TEMP_ST, tempPath))
        return false;
    SubFile temp(Sub_OpenWrite(tempPath));
    if (!temp.file)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Could not open output file %s for writing\n", tempPath);
        return false;
    }
    SubBuffer local;
    if (!Sub_ReadOSFile(localPath, &local))
    {
        temp.Close();
        FS_RemoveOSPath(tempPath);
        Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Could not read local copy of Wordloom file %s\n",
                                  localPath);
        return false;
    }

    const char *cursor = local.data;
    const char *end = local.data + local.length;
    SubLine line;
    char value[SUB_CELL_SIZE];
    bool replaced = false;
    bool dropping = false;
    while (Sub_NextLine(&cursor, end, &line))
    {
        // Copying stops at the end marker, and a new one is written after the loop. That is what
        // lets an added entry land before the marker.
        if (Sub_LineKeyword(line, "ENDMARKER", value, sizeof(value)))
            break;
        bool reference = Sub_LineKeyword(line, "REFERENCE", value, sizeof(value));
        // After a replaced entry the rest of its old lines, such as its LANG_ENGLISH line, are
        // skipped until the next REFERENCE line starts another entry.
        if (dropping && !reference)
            continue;
        dropping = false;
        // Only the first entry of that name is replaced; a later one with the same name is copied
        // as it is.
        if (reference && !replaced && !I_CompareCaseless(value, name))
        {
            Com_WriteSubtitleEntry(name, text, temp.file);
            replaced = true;
            dropping = true;
            continue;
        }
        // The line comes without its break, so the output has "\r\n" endings whatever the input
        // used.
        Sub_WriteBytes(temp.file, line.text, line.length);
        Sub_Write(temp.file, "\r\n");
    }
    if (!replaced)
        Com_WriteSubtitleEntry(name, text, temp.file);
    Sub_Write(temp.file, "\r\nENDMARKER\r\n\r\n\r\n");
    // Closed before the copy, which opens the file by path and needs all written data to be there.
    temp.Close();
    local.Release();
    const bool copied = FS_CopyFile(tempPath, localPath);
    FS_RemoveOSPath(tempPath);
    return copied;
}

// --- Alias rows -----------------------------------------------------------------------

bool Sub_LineEnded(const char *cursor) { return !cursor || !*cursor || *cursor == '\n' || *cursor == '\r'; }

// A cell as it goes back into the alias file: quoted when it holds a comma,
// a blank, a line break or a double quote (doubled inside, as the reader
// expects).
void Sub_WriteCell(FILE *file, const char *cell)
{
    // For example, the cell He said "no" is written as "He said ""no""", while a cell without any
    // of these characters goes out bare.
    if (!strpbrk(cell, ", \n\r\""))
    {
        Sub_Write(file, cell);
        return;
    }
    Sub_Write(file, "\"");
    for (const char *p = cell; *p; p++)
    {
        if (*p == '"')
            Sub_Write(file, "\"\"");
        else
            Sub_WriteBytes(file, p, 1);
    }
    Sub_Write(file, "\"");
}

// Accepts the prefix followed by capitals, digits and underscores only, so SUBTITLE_DOOR_2 passes
// and SUBTITLE_Door does not. The loop runs over the prefix again, which passes the same test.
bool Sub_IsReferenceText(const char *text)
{
    if (strncmp(text, SUB_PREFIX, SUB_PREFIX_LENGTH))
        return false;
    for (const char *p = text; *p; p++)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return true;
}

// Reads one alias row's cells; returns the number of cells and leaves the
// cursor at the row's line end.
int Sub_ReadRowCells(const char **cursor, const char *firstToken)
{
    // The caller has already read the first token to tell a row from a comment or blank line, so
    // it is passed in as the first cell.
    int count = 0;
    const char *token = firstToken;
    for (;;)
    {
        // Cells past the limit are still read but not stored, so the cursor reaches the line end
        // either way.
        if (count < SND_ALIAS_MAX_HEADER)
            I_CopyBounded(sub_cells[count++], token, SUB_CELL_SIZE);
        if (Sub_LineEnded(*cursor))
            break;
        token = Com_ReadTokenOnLine(cursor);
    }
    // A comma right before the line end leaves one more, empty, cell.
    if (*cursor && (**cursor == '\n' || **cursor == '\r') && (*cursor)[-1] == ',' && count < SND_ALIAS_MAX_HEADER)
        sub_cells[count++][0] = '\0';
    return count;
}

// Handles one alias row; false when the row is to be copied unchanged.
bool Sub_LocalizeRow(FILE *out, const char *fileName, const char *loadKind, int headerCount, int cellCount)
{
    int subtitleCell = -1;
    int sequenceCell = -1;
    bool seen[SND_ALIAS_COLUMN_COUNT + 1] = {};
    SoundAliasBuild record;
    Com_InitBuildSoundAlias(&record, fileName);
    for (int i = 0; i < cellCount && i < headerCount; i++)
    {
        int column = sub_header[i];
        // Skips cells without a known column and empty cells. When a column appears twice, its
        // first filled cell wins.
        if (!column || !sub_cells[i][0] || seen[column])
            continue;
        seen[column] = true;
        if (column == SA_COL_SUBTITLE)
            subtitleCell = i;
        else if (column == SA_COL_SEQUENCE)
            sequenceCell = i;
        // The cells are parsed into a throwaway record; what is used from it below is the alias
        // name.
        Com_ParseSoundAliasColumn("menu", loadKind, fileName, sub_cells[i], column, seen, &record);
    }
    if (!seen[SA_COL_NAME] || !seen[SA_COL_FILE])
    {
        // The row stays as it was: dropping it would lose it from the file.
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "Sound alias file %s: alias entry missing name and/or file\n",
                                fileName);
        return false;
    }
    // A row without subtitle text has nothing to move and is kept as it stands.
    if (subtitleCell < 0 || !record.aliasName[0])
        return false;
    const char *subtitle = sub_cells[subtitleCell];
    // Leaves rows alone that were converted earlier, so a second run does not turn references into
    // subtitle text. A text that only looks like a reference but has no entry is handled as an
    // ordinary subtitle.
    if (Sub_IsReferenceText(subtitle) && Sub_ReferenceExists(subtitle + SUB_PREFIX_LENGTH))
        return false;

    char escaped[SUB_CELL_SIZE * 2];
    Sub_EscapeText(subtitle, escaped, sizeof(escaped));
    char reference[SUB_NAME_SIZE];
    // Rows with the same text share one entry. The raw subtitle is passed because the lookup
    // escapes it itself, and the result is formatted at once since it points to a static buffer.
    if (const char *existing = Com_FindSubtitleReference(subtitle))
    {
        Com_FormatBuffer(reference, sizeof(reference), "%s%s", SUB_PREFIX, existing);
    }
    else
    {
        char name[SUB_NAME_SIZE];
        // The sequence keeps several rows of one alias apart. Alias door_creak with sequence 2
        // gives the name DOOR_CREAK_2 and the reference SUBTITLE_DOOR_CREAK_2.
        if (sequenceCell >= 0)
            Com_FormatBuffer(name, sizeof(name), "%s_%s", record.aliasName, sub_cells[sequenceCell]);
        else
            I_CopyBounded(name, record.aliasName, sizeof(name));
        I_UpperCase(name);
        // Without an entry in the string file the row must keep its text, or the subtitle would be
        // lost.
        if (!Sub_AddEntry(name, escaped))
            return false;
        Com_FormatBuffer(reference, sizeof(reference), "%s%s", SUB_PREFIX, name);
    }
    // A reused entry may be stored in mixed case, and Sub_IsReferenceText accepts capitals only.
    // Lookups by name ignore case, so the entry is still found.
    I_UpperCase(reference);

    // Nothing is written to the output before this point, so each return of false above lets the
    // caller copy the original line without leaving half a row behind. Commas are written for
    // empty cells too, which keeps the others in their columns.
    for (int i = 0; i < cellCount; i++)
    {
        if (i > 0)
            Sub_Write(out, ",");
        int column = i < headerCount ? sub_header[i] : 0;
        if (i == subtitleCell)
            Sub_WriteCell(out, reference);
        else if (column && sub_cells[i][0])
            Sub_WriteCell(out, sub_cells[i]);
    }
    Sub_Write(out, "\r\n");
    // Decides after the last row whether the alias file is replaced at all.
    sub_localizedCount++;
    return true;
}

// Ties the parse session to a scope, so that it is ended when the block is left. The
// comma-separated mode is switched on after the session begins.
struct SubParseSession
{
    explicit SubParseSession(const char *name)
    {
        Com_BeginParseSession(name);
        Com_SetCsvMode(1);
    }
    ~SubParseSession() { Com_EndParseSession(); }
    SubParseSession(const SubParseSession &) = delete;
    SubParseSession &operator=(const SubParseSession &) = delete;
};

// Gives the temporary hunk memory taken while it lives back, also when an
// error unwinds through it.
struct SubTempMark
{
    int mark;
    SubTempMark() : mark(Hunk_KeepLowTemp()) {}
    ~SubTempMark()
    {
        // Temporary memory is reset first, then the low mark goes back to where it stood when the
        // object was made.
        Hunk_ResetTempLow();
        Hunk_RestoreLowMark(mark);
    }
    SubTempMark(const SubTempMark &) = delete;
    SubTempMark &operator=(const SubTempMark &) = delete;
};

// Releases the list when the enclosing block is left, including the early return for an empty one.
struct SubFileList
{
    char **list = nullptr;
    ~SubFileList() { FS_ReleaseFileList(list); }
};
}  // namespace

// Expects text that Sub_EscapeText has already put on one line. Keywords are padded to 20
// characters, so REFERENCE is followed by 11 blanks and LANG_ENGLISH by 8. With a name of 255 and
// a text of 2047 characters, the most its caller Sub_AddEntry is handed here, the entry takes 2350
// of the 3072 bytes.
void Com_WriteSubtitleEntry(const char *reference, const char *text, FILE *file)
{
    char line[SUB_CELL_SIZE * 3];
    Com_FormatBuffer(line, sizeof(line), "%-*s%s\r\n%-*s\"%s\"\r\n\r\n", SUB_KEYWORD_WIDTH, "REFERENCE", reference,
                     SUB_KEYWORD_WIDTH, "LANG_ENGLISH", text);
    Sub_Write(file, line);
}

// Returns the name without the prefix, or null when nothing matches or the working copy can't be
// read. The result sits in a static buffer that the next match overwrites, so it must be used or
// copied before another call.
const char *Com_FindSubtitleReference(const char *text)
{
    static char found[SUB_NAME_SIZE];
    char localPath[FS_OS_PATH_SIZE];
    SubBuffer local;
    if (!Sub_LocalCopyPath(localPath) || !Sub_ReadOSFile(localPath, &local))
        return nullptr;
    char wanted[SUB_CELL_SIZE * 2];
    // The file holds escaped text, so the wanted text is brought into the same form before
    // comparing.
    Sub_EscapeText(text, wanted, sizeof(wanted));

    const char *cursor = local.data;
    const char *end = local.data + local.length;
    SubLine line;
    char reference[SUB_CELL_SIZE];
    char english[SUB_CELL_SIZE * 2];
    while (Sub_NextLine(&cursor, end, &line))
    {
        if (!Sub_LineKeyword(line, "REFERENCE", reference, sizeof(reference)))
            continue;
        bool hasEnglish = false;
        // A second cursor looks ahead for the text, and the outer loop goes on from the line after
        // the REFERENCE.
        const char *search = cursor;
        SubLine next;
        while (Sub_NextLine(&search, end, &next))
        {
            if (Sub_LineKeyword(next, "LANG_ENGLISH", english, sizeof(english)))
            {
                hasEnglish = true;
                break;
            }
        }
        // Reached when no LANG_ENGLISH line follows up to the end of the file. The buffer is freed
        // before the error is raised.
        if (!hasEnglish)
        {
            local.Release();
            Com_RaiseError(ERR_DROP, "\025Wordloom file %s has bad syntax", localPath);
        }
        // Case is ignored, so "Hello" and "HELLO" share one entry.
        if (!I_CompareCaseless(english, wanted))
        {
            I_CopyBounded(found, reference, sizeof(found));
            return found;
        }
    }
    return nullptr;
}

// Works from a full copy in memory and writes to a temporary file, which replaces the alias file
// only when at least one row changed. A failure before the rows are read leaves the alias file as
// it was.
void Com_LocalizeAliasFileSubtitles(const char *fileName, const char *loadKind)
{
    char relative[SND_ALIAS_TEXT_SIZE];
    char osPath[FS_OS_PATH_SIZE];
    // The formatter's result is compared with the buffer size to catch a name that was cut.
    bool fits =
        Com_FormatBuffer(relative, sizeof(relative), "soundaliases/%s", fileName) < static_cast<int>(sizeof(relative));
    if (!fits || !Sub_HomeGamePath(relative, osPath))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Can not write to sound alias file %s\n", relative);
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_SOUND, "Processing sound alias file %s..\n", osPath);
    {
        // Opening for reading and writing shows early whether the file can be replaced later. The
        // block closes the probe before the file is read.
        SubFile probe(Sys_FileOpenReadWrite(osPath));
        if (!probe.file)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Can not write to sound alias file %s\n", osPath);
            return;
        }
    }
    SubBuffer text;
    if (!Sub_ReadOSFile(osPath, &text))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Could not read sound alias file %s\n", osPath);
        return;
    }
    char tempPath[FS_OS_PATH_SIZE];
    SubFile out;
    if (Sub_HomeGamePath(SUB_TEMP_CSV, tempPath))
        out.file = Sub_OpenWrite(tempPath);
    if (!out.file)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Could not open output file %s for writing\n",
                                  SUB_TEMP_CSV);
        return;
    }

    sub_localizedCount = 0;
    const char *end = text.data + text.length;
    const char *cursor = text.data;
    int headerCount = 0;
    bool headerRead = false;
    bool headerUsable = false;
    {
        SubParseSession session(relative);
        // The tokenizer may leave the cursor null at the end of the text, so that is tested before
        // the position.
        while (cursor && cursor < end)
        {
            const char *lineStart = cursor;
            const char *token = Com_ReadTokenOnLine(&cursor);
            // Lines are copied by default. Blank lines, comments, the header and rows that
            // Sub_LocalizeRow turns down all go through unchanged.
            bool copyLine = true;
            if (token[0] && token[0] != '#')
            {
                // The first line that is neither blank nor a comment is taken as the header,
                // whatever it holds.
                if (!headerRead)
                {
                    headerRead = true;
                    for (;;)
                    {
                        if (headerCount < SND_ALIAS_MAX_HEADER)
                        {
                            int column = token[0] ? Com_SoundAliasColumnOfName(token) : 0;
                            if (!column && token[0])
                                Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                                        "Invalid column name '%s' in %s at column %d\n", token,
                                                        fileName, headerCount);
                            sub_header[headerCount++] = column;
                        }
                        if (Sub_LineEnded(cursor))
                            break;
                        token = Com_ReadTokenOnLine(&cursor);
                    }
                    bool hasName = false;
                    bool hasFile = false;
                    for (int i = 0; i < headerCount; i++)
                    {
                        hasName = hasName || sub_header[i] == SA_COL_NAME;
                        hasFile = hasFile || sub_header[i] == SA_COL_FILE;
                    }
                    // Without both columns no row is touched, the count stays at zero and the
                    // alias file is not replaced.
                    headerUsable = hasName && hasFile;
                    if (!headerUsable)
                        Com_PrintErrorToChannel(
                            CON_CHANNEL_SOUND, "Sound alias file %s: missing 'name' and/or 'file' columns\n", fileName);
                }
                else if (headerUsable)
                {
                    int cellCount = Sub_ReadRowCells(&cursor, token);
                    copyLine = !Sub_LocalizeRow(out.file, fileName, loadKind, headerCount, cellCount);
                }
            }
            // The rest of the line, and the line as it stood when it is kept.
            const char *lineEnd = cursor ? cursor : end;
            // Moves past whatever the tokenizer did not consume, such as the rest of a comment, so
            // the next pass starts on a new line.
            while (lineEnd < end && *lineEnd != '\n')
                lineEnd++;
            if (copyLine)
            {
                // Carriage returns at the end are left off because "\r\n" is written next;
                // otherwise they would double.
                const char *stop = lineEnd;
                while (stop > lineStart && stop[-1] == '\r')
                    stop--;
                Sub_WriteBytes(out.file, lineStart, static_cast<int>(stop - lineStart));
                Sub_Write(out.file, "\r\n");
            }
            cursor = lineEnd < end ? lineEnd + 1 : end;
        }
    }
    // The output has to be complete on disk before it is copied by path.
    out.Close();
    text.Release();
    if (sub_localizedCount > 0)
        FS_CopyFile(tempPath, osPath);
    // The temporary file goes away whether or not it was used.
    FS_RemoveOSPath(tempPath);
    Com_PrintToChannel(CON_CHANNEL_SOUND, "Localized %i sound alias subtitles\n", sub_localizedCount);
}

void COM_WriteFinalWordloomFile()
{
    // The project copy of the string file lies below the home path like
    // every file this tool writes.
    char sourcePath[FS_OS_PATH_SIZE];
    FS_BuildOSPath(Dvar_GetString(fs_homepath), SUB_SOURCE_FOLDER, SUB_SOURCE_NAME, sourcePath, 1);
    {
        // An empty path means the build failed, and no open is tried on it. The probe makes sure
        // the project copy can be written before any alias file is changed.
        SubFile probe(sourcePath[0] ? Sys_FileOpenReadWrite(sourcePath) : nullptr);
        if (!probe.file)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Can not write to Wordloom file %s\n", sourcePath);
            return;
        }
    }
    char localPath[FS_OS_PATH_SIZE];
    // A copy that failed would leave an older local copy to localize.
    if (!Sub_LocalCopyPath(localPath) || !FS_CopyFile(sourcePath, localPath) || !FS_HomeFileExists(SUB_LOCAL_COPY))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SOUND, "WARNING: Could not make local copy of Wordloom file %s\n",
                                  sourcePath);
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_SOUND, "Localizing sound alias subtitle text...\n");
    Com_PrintToChannel(CON_CHANNEL_SOUND, "Writing to Wordloom file %s\n", sourcePath);

    {
        SubFileList files;
        int count = 0;
        files.list = FS_ListFilesByExtension("soundaliases", "csv", false, &count);
        if (!files.list || count <= 0)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SOUND,
                                      "WARNING: can't find any sound alias files (soundaliases/*.csv)\n");
            return;
        }
        // Done before the mark below is taken, so anything it puts on the low hunk is not given
        // back with the mark.
        if (!snd_loadedGlobals)
            Snd_InitGlobals();
        SubTempMark mark;
        for (int i = 0; i < count; i++)
        {
            Com_LocalizeAliasFileSubtitles(files.list[i], "all_mp");
            // Frees each file's temporary memory before the next, so that it does not pile up over
            // the whole list.
            Hunk_ResetTempLow();
        }
    }

    // The local copy goes back over the project copy byte for byte.
    {
        SubFile from(Sys_FileOpenRead(localPath));
        if (!from.file)
            Com_RaiseError(ERR_FATAL, "\025Short read in COM_WriteFinalWordloomFile()\n");
        int length = Sys_FileLength(from.file);
        SubBuffer data;
        // No terminator is added here, since the data is only written out again by length.
        data.data = static_cast<char *>(Z_Malloc(length > 0 ? length + 1 : 1));
        data.length = length;
        if (Sys_FileRead(data.data, length, from.file) != length)
            Com_RaiseError(ERR_FATAL, "\025Short read in COM_WriteFinalWordloomFile()\n");
        // The whole file is in memory and closed before the project copy is opened, because
        // opening that for writing discards its old contents.
        from.Close();
        SubFile to(Sys_FileOpenWrite(sourcePath));
        if (!to.file || Sys_FileWrite(data.data, length, to.file) != length)
            Com_RaiseError(ERR_FATAL, "\025Short write in COM_WriteFinalWordloomFile()\n");
    }
    // Removed last, once its contents are in the project copy.
    FS_RemoveOSPath(localPath);
    Com_PrintToChannel(CON_CHANNEL_SOUND, "done\n");
}
