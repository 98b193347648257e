// Localized string files: the ".str" files under "localizedstrings" read into
// one string table, keyed by the file's prefix, '_' and the reference.
//
// A file is a list of lines, each starting with a keyword:
//   VERSION 1                 the only version understood
//   CONFIG, FILENOTES, NOTES, FLAGS   ignored
//   REFERENCE name            starts an entry
//   LANG_<language> "text"    a translation of the current entry
//   ENDMARKER                 must end every file
// "//" outside double quotes starts a comment.  In a text, "\n" is a line
// break and &&"BUTTON_NAME" becomes the glyph byte of that button; "&&1" to
// "&&9" are numbered placeholders, each number at most once.
#include "filesystem/loc.h"

#include "filesystem/filesystem.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

namespace
{
// Terminator included, so a line may hold 16383 characters, counted before its comment and
// trailing white space are removed.
constexpr int LOC_LINE_SIZE = 16384;
constexpr int LOC_LANGUAGE_NAME_SIZE = 1024;
constexpr int LOC_BUTTON_NAME_SIZE = 32;
constexpr int LOC_PATH_SIZE = 64;  // one entry of the file list, terminator included
constexpr int LOC_FILE_LIST_SIZE = 65536;

// The entries collect over all loaded files, while the other fields are parsing state of the file
// being read. The strings and the map need real construction and destruction, which
// Loc_StartupStrings and Loc_ShutdownStrings do by hand around a raw memory block.
struct LocStringTable
{
    int32_t endSeen;
    // Empty until the file's first REFERENCE line, which is how a translation line without an
    // entry is detected.
    std::string currentReference;
    // The last English text read, copied by "#same" lines; an entry's English line therefore has
    // to come before them.
    std::string englishText;
    std::string filePrefix;
    // Pointers handed out by Loc_FindString point into these strings. Adding other keys leaves
    // them valid; rewriting the same entry or clearing the table does not.
    std::map<std::string, std::string> entries;
};

// Null until the first start or load, and again after shutdown.
LocStringTable *loc_stringTable;
// Shared by all calls of Loc_LoadStringFiles, so two loads must not overlap.
char loc_fileList[LOC_FILE_LIST_SIZE];

struct LocButtonGlyph
{
    const char *name;
    uint8_t code;
};

// Searched from the top with an exact, case-sensitive comparison. A new name must stay below
// LOC_BUTTON_NAME_SIZE characters or the lookup is never tried, and a code must not be 0, which
// would end the text early for readers of the C string.
const LocButtonGlyph loc_buttonGlyphs[] = {
    {"BUTTON_SELECTCHOICE", 1},
    {"BUTTON_YES", 1},
    {"BUTTON_MP_TOGGLECHASECAM", 4},
    {"BUTTON_MP_LOBBY_GAMERCARD", 1},
    {"BUTTON_CANCEL", 2},
    {"BUTTON_NO", 2},
    {"BUTTON_MP_SPECPREV", 1},
    {"BUTTON_MP_SPECNEXT", 2},
    {"BUTTON_MP_NOTREADY", 2},
    {"BUTTON_MP_REFRESH", 3},
    {"BUTTON_MP_READY", 3},
    {"BUTTON_INTERACT", 3},
    {"BUTTON_SP_DIFFICULTYMENU", 3},
    {"BUTTON_MP_RESPAWN", 3},
    {"BUTTON_MP_SAFESPAWN", 6},
    {"BUTTON_MP_SKIPKILLCAM", 3},
    {"BUTTON_MP_GAMERCARD", 4},
    {"BUTTON_RELOAD", 3},
    {"BUTTON_FRIENDSLIST", 4},
    {"BUTTON_MP_GAMERREVIEW", 2},
    {"BUTTON_SP_TOGGLEMENU", 14},
    {"BUTTON_MP_CHANGESETTINGS", 14},
    {"BUTTON_MP_CANCELCOMMAND", 15},
    {"BUTTON_MOVE", 16},
    {"BUTTON_LOOK", 17},
    {"BUTTON_AUTOAIM", 18},
    {"BUTTON_ADS", 18},
    {"BUTTON_FIRE", 19},
    {"BUTTON_MP_JOINGAME", 1},
    {"BUTTON_MP_LEAVEGAME", 2},
    {"BUTTON_MP_SIGNIN", 3},
    {"BUTTON_MP_STARTGAME", 1},
    {"BUTTON_MP_KICKPLAYER", 3},
    {"BUTTON_MP_MARKETPLACE", 4},
    {"BUTTON_EDIT", 3},
    {"BUTTON_DELETE", 6},
    {"BUTTON_CREATE", 4},
    {"BUTTON_MP_PGUP", 20},
    {"BUTTON_MP_PGDOWN", 21},
    {"BUTTON_DPAD_DOWN", 21},
    {"BUTTON_MP_TOGGLEMUTE", 1},
    {"BUTTON_MP_TOGGLEVIEW", 4},
    {"BUTTON_MP_LOCKSQUAD", 3},
};
static_assert(sizeof(loc_buttonGlyphs) / sizeof(loc_buttonGlyphs[0]) == 43);

// Releases a file buffer on every way out.
struct LocFileBuffer
{
    // Filled by FS_ReadFile through its address. It must keep the start of the buffer, so the
    // parser advances a separate pointer.
    void *data = nullptr;
    ~LocFileBuffer() { FS_FreeFileBuffer(data); }
};

void Loc_TrimTrailingWhite(char *line)
{
    size_t length = std::strlen(line);
    while (length && I_IsWhiteSpace(line[length - 1]))
        line[--length] = 0;
}

// Cuts the line at the first "//" that stands outside double quotes.
void Loc_StripLineComment(char *line)
{
    // An odd count means the position is inside quotes: "a//b" // note keeps its first slashes and
    // loses the note. The inner quotes of a button sequence flip the count twice, so only the
    // button name itself counts as outside.
    int quotes = 0;
    for (char *c = line; *c; c++)
    {
        if (*c == '"')
            quotes++;
        else if (c[0] == '/' && c[1] == '/' && !(quotes & 1))
        {
            *c = 0;
            return;
        }
    }
}

// The upper-case key prefix of a string file: its base name without the
// extension, up to the first '-' (leading '-' skipped).
std::string Loc_FilePrefixOf(const char *path)
{
    std::string name(path);
    size_t dot = name.find_last_of('.');
    // A dot followed by a slash belongs to a folder name and is no extension.
    if (dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos)
        name.erase(dot);
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    size_t first = name.find_first_not_of('-');
    name.erase(0, first == std::string::npos ? name.size() : first);
    // For "x/menu-main.str" the steps give "x/menu-main", "menu-main", "menu" and finally "MENU".
    // Files that differ only after the dash share a prefix, so equal references in them write the
    // same entry.
    size_t dash = name.find('-');
    if (dash != std::string::npos)
        name.erase(dash);
    for (char &c : name)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// The value after a keyword: blanks skipped, one opening quote dropped;
// trailing blanks dropped, then one closing quote.
std::string Loc_TakeValue(const char *text)
{
    while (I_IsSpaceOrTab(*text))
        text++;
    if (*text == '"')
        text++;
    std::string value(text);
    // The blanks have to go first, or the closing quote would not be the last character. Blanks
    // inside the quotes survive.
    while (!value.empty() && I_IsSpaceOrTab(value.back()))
        value.pop_back();
    // Just one quote is removed, so a text that ends in a button sequence, such as "Press
    // &&"BUTTON_YES"", keeps the quote that closes the button name.
    if (!value.empty() && value.back() == '"')
        value.pop_back();
    return value;
}

const LocButtonGlyph *Loc_FindButtonGlyph(const char *name)
{
    for (const LocButtonGlyph &glyph : loc_buttonGlyphs)
    {
        if (!std::strcmp(glyph.name, name))
            return &glyph;
    }
    return nullptr;
}

// "\n" becomes a line break, then every &&"BUTTON_NAME" the glyph byte of
// that button.  An unknown (or unterminated, or over-long) button name is
// reported and leaves the rest of the text unexpanded.
std::string Loc_ExpandEscapes(const std::string &value)
{
    std::string lines;
    lines.reserve(value.size());
    for (size_t i = 0; i < value.size(); i++)
    {
        // Only this pair is an escape; a backslash before another character, or at the end, is
        // copied unchanged.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n')
        {
            lines += '\n';
            i++;
            continue;
        }
        lines += value[i];
    }

    std::string out;
    out.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); i++)
    {
        if (!(lines[i] == '&' && i + 2 < lines.size() && lines[i + 1] == '&' && lines[i + 2] == '"'))
        {
            out += lines[i];
            continue;
        }
        size_t nameStart = i + 3;
        size_t close = lines.find('"', nameStart);
        // With the closing quote absent, the name runs to the end of the text. It then serves only
        // for the error message, since the lookup below demands a closing quote.
        std::string name = lines.substr(nameStart, close == std::string::npos ? std::string::npos : close - nameStart);
        const LocButtonGlyph *glyph = nullptr;
        if (close != std::string::npos && name.size() < LOC_BUTTON_NAME_SIZE)
            glyph = Loc_FindButtonGlyph(name.c_str());
        if (!glyph)
        {
            // Shortened for the message only; the text keeps the full name.
            if (name.size() >= LOC_BUTTON_NAME_SIZE)
                name.resize(LOC_BUTTON_NAME_SIZE - 1);
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM,
                                    "ERROR: Localized string '%s' has an invalid button-to-font mapping: '%s'\n",
                                    value.c_str(), name.c_str());
            // Copies from the "&&" on, so later buttons stay unexpanded too. Loc_PlaceholdersValid
            // lets such sequences pass, which means that an unknown button is reported but does
            // not stop the load.
            out.append(lines, i, std::string::npos);
            break;
        }
        out += static_cast<char>(glyph->code);
        // The loop's own increment then steps past the closing quote: Press &&"BUTTON_YES"!
        // becomes "Press ", byte 1 and "!".
        i = close;
    }
    return out;
}

// Every "&&" must be followed by a digit, each digit used once.  A button
// sequence left unexpanded (&& and a double quote) was reported already and
// is not a placeholder.
bool Loc_PlaceholdersValid(const std::string &value)
{
    // Ten slots, because the check accepts the digit 0 as well.
    bool used[10] = {};
    // Written as i + 1 < size because size() - 1 would wrap around for an empty text.
    for (size_t i = 0; i + 1 < value.size(); i++)
    {
        if (value[i] != '&' || value[i + 1] != '&')
            continue;
        // A text that ends in "&&" yields 0 here and is refused as having no digit. "Save && Quit"
        // fails as well, because a blank follows.
        char next = i + 2 < value.size() ? value[i + 2] : 0;
        if (next == '"')
        {
            i += 2;
            continue;
        }
        if (next < '0' || next > '9' || used[next - '0'])
            return false;
        used[next - '0'] = true;
        i += 2;
    }
    return true;
}

// Compares only the start of the line, without asking for a blank after the keyword. No present
// keyword is the beginning of another; one that was would make the order of the tests matter.
bool Loc_LineBegins(const char *line, const char *keyword)
{
    return !I_CompareCaselessN(line, keyword, static_cast<int>(std::strlen(keyword)));
}

// Returns null when the line was accepted, else the error text. The caller has already matched
// "LANG_", so the name starts at offset 5.
const char *Loc_ParseLanguageLine(LocStringTable *table, const char *line, bool forceEnglish)
{
    if (table->currentReference.empty())
        return "Error parsing file: Unexpected \"LANG_\"";
    const char *nameStart = line + 5;
    const char *nameEnd = nameStart;
    // Only a blank or the line's end closes the name; a quote written directly after it would
    // become part of the language name.
    while (*nameEnd && !I_IsSpaceOrTab(*nameEnd))
        nameEnd++;
    if (nameEnd - nameStart >= LOC_LANGUAGE_NAME_SIZE)
        return Com_FormatTemp("Language name longer than %d characters", LOC_LANGUAGE_NAME_SIZE - 1);
    std::string language(nameStart, nameEnd);

    // Buttons are expanded before the check, so their "&&" is normally gone by the time
    // placeholders are counted.
    std::string value = Loc_ExpandEscapes(Loc_TakeValue(nameEnd));
    if (!Loc_PlaceholdersValid(value))
        return Com_FormatTemp("Illegal string format \"%s\"", value.c_str());

    // In menu.str the reference TITLE gives the key MENU_TITLE. The prefix is upper case, but the
    // reference keeps the case it has in the file.
    std::string key = table->filePrefix + "_" + table->currentReference;
    // English is stored whatever forceEnglish says, and remembered for "#same" lines.
    if (!I_CompareCaseless(language.c_str(), "english"))
    {
        table->entries[key] = value;
        table->englishText = value;
    }
    else if (!forceEnglish)
    {
        // The language name is not compared with the current language: a non-English line replaces
        // the text stored so far, and the last one of an entry wins. With "Yes" as the English
        // text, "#same" stores "Yes". Under forceEnglish these lines are still checked, but not
        // stored.
        table->entries[key] = I_CompareCaseless(value.c_str(), "#same") ? value : table->englishText;
    }
    return nullptr;
}

const char *Loc_ParseStringLine(LocStringTable *table, const char *line, bool forceEnglish)
{
    if (Loc_LineBegins(line, "VERSION"))
    {
        // Text that is no number converts to 0 and is refused like a wrong version.
        int version = std::atoi(Loc_TakeValue(line + 7).c_str());
        if (version != 1)
            return Com_FormatTemp("Unexpected version number %d, expecting %d!", version, 1);
        return nullptr;
    }
    if (Loc_LineBegins(line, "CONFIG") || Loc_LineBegins(line, "FILENOTES") || Loc_LineBegins(line, "NOTES") ||
        Loc_LineBegins(line, "FLAGS"))
        return nullptr;
    if (Loc_LineBegins(line, "REFERENCE"))
    {
        std::string name = Loc_TakeValue(line + 9);
        // Creates the entry with an empty text, so a reference without translations is found as ""
        // and not as null. For a key that already exists, emplace changes nothing, and the old
        // text stays until a translation line replaces it.
        table->entries.emplace(table->filePrefix + "_" + name, std::string());
        table->currentReference = name;
        return nullptr;
    }
    if (Loc_LineBegins(line, "ENDMARKER"))
    {
        // Only notes that the marker was met; the reader goes on to the end of the text.
        table->endSeen = 1;
        return nullptr;
    }
    if (Loc_LineBegins(line, "LANG_"))
        return Loc_ParseLanguageLine(table, line, forceEnglish);
    // Reached by lines that match no keyword; the caller has already skipped empty ones.
    return Com_FormatTemp("Unknown keyword at linestart: \"%s\"", line);
}

// Reads the next line at *cursor into line (LOC_LINE_SIZE bytes), with its
// trailing white space and its comment removed.  False at the end of the
// text; an over-long line sets *tooLong.
bool Loc_ReadStringLine(const char **cursor, char *line, bool *tooLong)
{
    const char *start = *cursor;
    if (!*start)
        return false;
    // The search relies on the text being zero-terminated; the last line may lack its line break.
    const char *end = std::strchr(start, '\n');
    if (!end)
        end = start + std::strlen(start);
    const char *next = end;
    // Takes a whole run of line-end characters, so directly adjacent empty lines are passed in one
    // step.
    while (*next == '\r' || *next == '\n')
        next++;
    *cursor = next;

    size_t length = static_cast<size_t>(end - start);
    if (length >= LOC_LINE_SIZE)
    {
        *tooLong = true;
        // The cursor has already moved on and nothing is copied. The line looks empty, so the
        // caller must test tooLong before it skips empty lines.
        line[0] = 0;
        return true;
    }
    std::memcpy(line, start, length);
    line[length] = 0;
    Loc_TrimTrailingWhite(line);
    Loc_StripLineComment(line);
    // Cutting a comment can expose blanks that stood before it, as in "FLAGS  // none".
    Loc_TrimTrailingWhite(line);
    return true;
}

// The four-byte marks are tested first because FF FE 00 00 begins with the two-byte mark FF FE,
// which would otherwise match and leave two zero bytes that end the text at once.
size_t Loc_ByteOrderMarkLength(const unsigned char *text, int length)
{
    if (length >= 4 && ((text[0] == 0x00 && text[1] == 0x00 && text[2] == 0xFE && text[3] == 0xFF) ||
                        (text[0] == 0xFF && text[1] == 0xFE && text[2] == 0x00 && text[3] == 0x00)))
        return 4;
    if (length >= 2 && ((text[0] == 0xFE && text[1] == 0xFF) || (text[0] == 0xFF && text[1] == 0xFE)))
        return 2;
    if (length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF)
        return 3;
    return 0;
}

// Empties the table but keeps its memory block; texts obtained from Loc_FindString are invalid
// afterwards.
void Loc_ClearTable(LocStringTable *table)
{
    table->entries.clear();
    table->endSeen = 0;
    table->currentReference.clear();
    table->englishText.clear();
    table->filePrefix.clear();
}

// Appends to the list and adds to the count. Subfolders come before the folder's own files, so
// those files load later and their texts replace equal keys from below.
void Loc_ListFilesRecursive(const char *folder, char *list, int size, int *count)
{
    int folderCount = 0;
    char **folders = FS_ListFilesByExtension(folder, "/", false, &folderCount);
    for (int i = 0; i < folderCount; i++)
    {
        const char *name = folders[i];
        // Names with a leading dot are passed over; following "." would recurse into the same
        // folder without end.
        if (!name[0] || name[0] == '.')
            continue;
        char subfolder[FS_OS_PATH_SIZE];
        // A subfolder whose full path does not fit the buffer is left out without a warning.
        if (Com_FormatBuffer(subfolder, sizeof(subfolder), "%s/%s", folder, name) < static_cast<int>(sizeof(subfolder)))
            Loc_ListFilesRecursive(subfolder, list, size, count);
    }
    FS_ReleaseFileList(folders);

    int fileCount = 0;
    char **files = FS_ListFilesByExtension(folder, "str", false, &fileCount);
    for (int i = 0; i < fileCount; i++)
    {
        char entry[FS_OS_PATH_SIZE + 2];
        // The length includes the ';', so the path itself is length - 1 characters and may have at
        // most 63.
        int length = Com_FormatBuffer(entry, sizeof(entry), "%s/%s;", folder, files[i]);
        // A path cut to its entry would name another file: it is refused.
        if (length - 1 >= LOC_PATH_SIZE)
        {
            Com_PrintWarningToChannel(
                CON_CHANNEL_SYSTEM,
                "WARNING: localized string file %s/%s skipped: its path is longer than %d characters\n", folder,
                files[i], LOC_PATH_SIZE - 1);
            continue;
        }
        size_t used = std::strlen(list);
        // Leaves room for the terminator: with 65500 of 65536 bytes used, an entry of 35 fits
        // exactly and one of 36 is refused. The loop goes on, since a shorter path may still fit.
        if (used + static_cast<size_t>(length) >= static_cast<size_t>(size))
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: too many localized string files, %s/%s skipped\n",
                                      folder, files[i]);
            continue;
        }
        // The extra byte copies the terminator, which the next strlen needs to find the end of the
        // list.
        std::memcpy(list + used, entry, static_cast<size_t>(length) + 1);
        (*count)++;
    }
    FS_ReleaseFileList(files);
}
}  // namespace

void Loc_StartupStrings()
{
    // A second start discards the old table with its entries instead of leaking it.
    if (loc_stringTable)
        Loc_ShutdownStrings();
    void *memory = Z_Malloc(static_cast<int>(sizeof(LocStringTable)));
    // Z_Malloc supplies only bytes; the placement new makes them a table with usable strings and
    // map.
    loc_stringTable = new (memory) LocStringTable();
}

void Loc_ShutdownStrings()
{
    if (!loc_stringTable)
        return;
    // The destructor must run before the block is released, as it frees the memory owned by the
    // strings and the map. The null pointer then makes a repeated shutdown harmless and lets the
    // next load start a new table.
    loc_stringTable->~LocStringTable();
    Z_FreeBlock(loc_stringTable);
    loc_stringTable = nullptr;
}

void Loc_ResetStrings()
{
    if (loc_stringTable)
        Loc_ClearTable(loc_stringTable);
}

// The key is matched case-sensitively, so its prefix part must be in upper case. The caller gets a
// pointer into the table and must not keep it across a reload or shutdown.
const char *Loc_FindString(const char *key)
{
    if (!loc_stringTable || !key)
        return nullptr;
    auto found = loc_stringTable->entries.find(key);
    return found == loc_stringTable->entries.end() ? nullptr : found->second.c_str();
}

int Loc_ListStringFiles(const char *folder, char *list, int size)
{
    if (size <= 0)
        return 0;
    // The listing appends at the current end of the list, so it must begin as an empty string.
    list[0] = 0;
    int count = 0;
    Loc_ListFilesRecursive(folder, list, size, &count);
    return count;
}

const char *Loc_LoadStringFiles(bool forceEnglish)
{
    if (!loc_stringTable)
        Loc_StartupStrings();
    Loc_ClearTable(loc_stringTable);
    Loc_ListStringFiles("localizedstrings", loc_fileList, sizeof(loc_fileList));

    const char *cursor = loc_fileList;
    while (*cursor)
    {
        const char *separator = std::strchr(cursor, ';');
        // Turns one ';'-terminated entry at a time into a path of its own; the cursor then moves
        // past the separator.
        size_t length = separator ? static_cast<size_t>(separator - cursor) : std::strlen(cursor);
        char path[LOC_PATH_SIZE];
        if (length >= sizeof(path))
            length = sizeof(path) - 1;
        std::memcpy(path, cursor, length);
        path[length] = 0;
        cursor = separator ? separator + 1 : cursor + std::strlen(cursor);
        // Entries of the files loaded before the error stay in the table.
        if (const char *error = Loc_LoadStringFile(path, forceEnglish))
            return error;
    }
    return nullptr;
}

const char *Loc_LoadStringFile(const char *path, bool forceEnglish)
{
    if (!path || !path[0])
        return Com_FormatTemp("Unable to load \"%s\"!", path ? path : "");
    // Called on its own, this adds one file to whatever the table already holds.
    if (!loc_stringTable)
        Loc_StartupStrings();
    LocStringTable *table = loc_stringTable;

    LocFileBuffer file;
    int length = FS_ReadFile(path, &file.data);
    if (length < 0 || !file.data)
        return Com_FormatTemp("Unable to load \"%s\"!", path);

    const char *text = static_cast<const char *>(file.data);
    text += Loc_ByteOrderMarkLength(reinterpret_cast<const unsigned char *>(text), length);

    table->endSeen = 0;
    // Must be set before the first line is parsed, since the keys are built from it.
    table->filePrefix = Loc_FilePrefixOf(path);
    // Each file names its own references: a translation line before the
    // file's first REFERENCE is an error, not a translation of the previous
    // file's last entry.
    table->currentReference.clear();

    // One static buffer serves all calls, so two files cannot be parsed at the same time.
    static char line[LOC_LINE_SIZE];
    const char *cursor = text;
    bool tooLong = false;
    while (Loc_ReadStringLine(&cursor, line, &tooLong))
    {
        if (tooLong)
            return Com_FormatTemp("Line longer than %d characters in %s", LOC_LINE_SIZE - 1, path);
        if (!line[0])
            continue;
        if (const char *error = Loc_ParseStringLine(table, line, forceEnglish))
            return Com_FormatTemp("%s in %s", error, path);
    }
    // The lines were stored as they were read, so the entries of a file without the marker remain
    // despite the error.
    if (!table->endSeen)
        return Com_FormatTemp("Truncated file, failed to find \"%s\" at file end!", "ENDMARKER");
    return nullptr;
}
