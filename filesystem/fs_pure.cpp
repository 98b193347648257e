// The archive lists behind pure servers: the pure list (the archives the
// file system may read from), the referenced list (archives files were read
// from since the last restart), the lists a server sends to its clients, and
// the texts the server publishes about its archives.  This dedicated server
// only ever clears the pure list; the client-side comparison is kept for the
// interface.
#include "filesystem/fs_local.h"

#include "database/database.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Turns blank-separated texts into parallel arrays of numbers and names, and decides from them
// which archives count as pure and which files a client would have to fetch. The names are shared
// strings, released when their list is cleared or replaced. Archives that were read from are kept
// in a linked list of copies, separate from the search path. The publishing functions walk that
// list or the search path and write into static buffers, so a returned text holds until the same
// function runs again. The download check compares the received server lists with the search path
// and the local zone sizes, so those lists must be set first.
int32_t fs_fakeChecksum;
int32_t fs_pureCount;
// Changed by FS_SetPureCheckSkip, and there only while fs_game is not empty.
uint8_t fs_pureCheckSkip;

namespace
{
constexpr int FS_MAX_PURE = 1024;
constexpr int FS_MAX_SERVER_FASTFILES = 32;
constexpr int FS_PUBLISHED_TEXT_SIZE = 8192;

// Holds copies of the names instead of a pointer to the archive, because FS_FreeSearchPath
// releases the archive records while this list may still be in use.
struct ReferencedArchive
{
    ReferencedArchive *next;
    int32_t checksum;
    char baseName[FS_OS_PATH_SIZE];
    char gameFolder[FS_OS_PATH_SIZE];
};

// Entry i of the numbers belongs to entry i of the names, and entries below fs_pureCount are in
// use. The names are owned here, so the count may change only after the old ones are released.
int32_t fs_pureChecksums[FS_MAX_PURE];
const char *fs_pureNames[FS_MAX_PURE];
ReferencedArchive *fs_referencedArchives;

int32_t fs_serverArchiveCount;
int32_t fs_serverArchiveChecksums[FS_MAX_PURE];
const char *fs_serverArchiveNames[FS_MAX_PURE];

int32_t fs_serverFastFileCount;
int32_t fs_serverFastFileSizes[FS_MAX_SERVER_FASTFILES];
const char *fs_serverFastFileNames[FS_MAX_SERVER_FASTFILES];

// The callers get pointers into these buffers, not copies. Each publishing function has its own,
// so publishing the loaded list leaves the referenced one intact.
char fs_loadedSums[FS_PUBLISHED_TEXT_SIZE];
char fs_loadedNames[FS_PUBLISHED_TEXT_SIZE];
char fs_referencedSums[FS_PUBLISHED_TEXT_SIZE];
char fs_referencedNames[FS_PUBLISHED_TEXT_SIZE];
char fs_pureChecksumText[FS_PUBLISHED_TEXT_SIZE];

// Clearing each slot keeps a released pointer from being used or released again if the list is
// walked later.
void FS_ReleaseNames(const char **names, int count)
{
    for (int i = 0; i < count; i++)
    {
        Com_ReleaseString(names[i], 0);
        names[i] = nullptr;
    }
}

// Tokenises a text (the caller takes at most its limit of the tokens) and
// pops the level on every way out, an unwinding error included.
struct TokenLevel
{
    explicit TokenLevel(const char *text) { Cmd_PushTokens(text); }
    ~TokenLevel() { Cmd_PopTokens(); }
    // A copy would pop the same token level twice, so copying is ruled out.
    TokenLevel(const TokenLevel &) = delete;
    TokenLevel &operator=(const TokenLevel &) = delete;
};

// A published list grows by whole items only: a number or name cut at the
// end of its text would name another archive.  Both texts of a list stay in
// step, so an item is added only when its number and its name both fit.
struct PublishedLists
{
    char *sums;
    char *names;
    int sumsLength = 0;
    int namesLength = 0;
    // Stays set once an item has failed to fit. Later, shorter items are then dropped too, so the
    // published list is a plain prefix of the full one, without gaps.
    bool full = false;

    PublishedLists(char *sumsText, char *namesText) : sums(sumsText), names(namesText)
    {
        // The buffers are static and still hold the previous text, so a new list starts by
        // emptying them.
        sums[0] = 0;
        if (names)
            names[0] = 0;
    }

    // With an empty list, adding 5 for "main" and "zq_00" gives the sums "5 " and the names
    // "main/zq_00". Adding -7 for "main" and "zq_01" then gives "5 -7 " and "main/zq_00
    // main/zq_01". A number carries its blank behind it, while a name gets one in front.
    void Add(int32_t checksum, const char *nameA, const char *nameB = nullptr)
    {
        if (full)
            return;
        // The longest number, -2147483648, takes 11 characters, and with the blank and the
        // terminator 13 of these 16 bytes.
        char number[16];
        int numberLength = Com_FormatBuffer(number, sizeof(number), "%i ", checksum);
        char name[FS_OS_PATH_SIZE * 2 + 2];
        int nameLength = 0;
        if (names)
        {
            nameLength = nameB ? Com_FormatBuffer(name, sizeof(name), "%s/%s", nameA, nameB)
                               : Com_FormatBuffer(name, sizeof(name), "%s", nameA);
            // Keeps the later copy inside the name buffer if the formatter reports a length beyond
            // what it could store.
            if (nameLength >= static_cast<int>(sizeof(name)))
                nameLength = static_cast<int>(sizeof(name)) - 1;
        }
        // The first name gets no separator, so the names text never begins with a blank.
        int separator = names && namesLength ? 1 : 0;
        // Both checks come before either copy, because writing the number and then refusing the
        // name would put the two texts out of step. Using >= leaves room for the terminator.
        if (sumsLength + numberLength >= FS_PUBLISHED_TEXT_SIZE ||
            (names && namesLength + separator + nameLength >= FS_PUBLISHED_TEXT_SIZE))
        {
            full = true;
            return;
        }
        // The extra byte copies the terminator, so the text is complete after each item.
        std::memcpy(sums + sumsLength, number, static_cast<size_t>(numberLength) + 1);
        sumsLength += numberLength;
        if (names)
        {
            if (separator)
                names[namesLength++] = ' ';
            std::memcpy(names + namesLength, name, static_cast<size_t>(nameLength) + 1);
            namesLength += nameLength;
        }
    }
};

// The decimal values of the blank-separated tokens of text (at most limit).
int FS_ParseSums(const char *text, int limit, int32_t *sumsOut)
{
    // A null text is read as an empty one. The token level has to stay pushed until the last
    // Cmd_Argument call below.
    TokenLevel tokens(text ? text : "");
    int count = Cmd_ArgumentCount();
    if (count > limit)
        count = limit;
    // A token without leading digits becomes 0, as strtol gives for it, and does not end the list.
    for (int i = 0; i < count; i++)
        sumsOut[i] = static_cast<int32_t>(std::strtol(Cmd_Argument(i), nullptr, 10));
    return count;
}

// Shared copies of the tokens of text when there are exactly expected of
// them (at most limit); returns the token count either way.
int FS_ParseNames(const char *text, int limit, int expected, const char **namesOut)
{
    // Returning 0 makes an empty names text agree with a sums text that held no tokens, and
    // disagree with any other.
    if (!text || !text[0])
        return 0;
    TokenLevel tokens(text);
    int count = Cmd_ArgumentCount();
    if (count > limit)
        count = limit;
    // On a mismatch nothing is duplicated, so a caller that raises an error over the count leaves
    // no strings to release.
    if (count == expected)
    {
        for (int i = 0; i < count; i++)
            namesOut[i] = Com_DuplicateString(Cmd_Argument(i), 0);
    }
    return count;
}

bool FS_TextBeginsCaseless(const char *text, const char *prefix)
{
    // Only as many characters as the prefix has are compared, so "UserMaps/foo" begins with
    // "usermaps".
    return !I_CompareCaselessN(text, prefix, static_cast<int>(std::strlen(prefix)));
}

bool FS_PureListHolds(int32_t checksum, const char *name, const int32_t *sums, const char *const *names, int count)
{
    for (int i = 0; i < count; i++)
    {
        // Both the number and the name must match, the name in any letter case. An entry whose
        // name is null never matches.
        if (sums[i] == checksum && names[i] && !I_CompareCaseless(names[i], name))
            return true;
    }
    return false;
}

// Appends text within size; false when it does not fit whole.
bool FS_AppendWhole(char *out, int size, const char *text)
{
    size_t length = std::strlen(out);
    size_t add = std::strlen(text);
    // The size includes the terminator. With a size of 8, "abc" takes "defg" (7 characters) but
    // refuses "defgh" (8), and a refused text leaves the buffer as it was.
    if (length + add >= static_cast<size_t>(size))
        return false;
    std::memcpy(out + length, text, add + 1);
    return true;
}
}  // namespace

// --- Parsing lists ------------------------------------------------------------------

int FS_ParseSumsAndNames(const char *sumsText, const char *namesText, int limit, int32_t *sumsOut,
                         const char **namesOut)
{
    // Both texts are cut at the same limit, so two lists that each exceed it still agree in count.
    int count = FS_ParseSums(sumsText, limit, sumsOut);
    if (FS_ParseNames(namesText, limit, count, namesOut) != count)
        Com_RaiseError(ERR_DROP, "file sum/name mismatch");
    return count;
}

// --- The pure list --------------------------------------------------------------------

bool FS_PureListActive() { return fs_pureCount > 0; }

// Compares numbers alone. The names on the pure list matter when lists are compared in
// FS_SetPureList, not here.
bool FS_ChecksumOnPureList(int32_t checksum)
{
    for (int i = 0; i < fs_pureCount; i++)
    {
        if (fs_pureChecksums[i] == checksum)
            return true;
    }
    return false;
}

bool FS_ArchiveIsPure(const ArchiveRecord *archive)
{
    // An empty pure list means no restriction, so every archive passes then.
    return !FS_PureListActive() || FS_ChecksumOnPureList(archive->checksum);
}

// Returns true when an archive already read from is missing from the new list. In that case the
// list is replaced without comparing it to the old one. A false result says either that nothing
// changed or that the list was replaced and still covers the archives in use.
bool FS_SetPureList(const char *sumsText, const char *namesText)
{
    static int32_t newSums[FS_MAX_PURE];
    static const char *newNames[FS_MAX_PURE];
    // Pointers left by an earlier call belong to fs_pureNames by now or were released, so the
    // static array is emptied before it is filled again.
    std::memset(newNames, 0, sizeof(newNames));

    int count = FS_ParseSums(sumsText, FS_MAX_PURE, newSums);
    if (FS_ParseNames(namesText, FS_MAX_PURE, count, newNames) != count)
        Com_RaiseError(ERR_DROP, "zqd sum/name mismatch");

    bool result = false;
    bool replace = false;
    // An empty new list lifts the restriction, so there is nothing to hold the referenced archives
    // against.
    if (count && fs_referencedArchives)
    {
        for (const ReferencedArchive *record = fs_referencedArchives; record; record = record->next)
        {
            if (!FS_PureListHolds(record->checksum, record->baseName, newSums, newNames, count))
            {
                result = true;
                replace = true;
                break;
            }
        }
    }
    // With equal counts, each new entry is looked up in the old list wherever it stands, so a mere
    // change of order does not count as a new list.
    if (!replace && count == fs_pureCount)
    {
        bool same = true;
        for (int i = 0; i < count && same; i++)
            same = FS_PureListHolds(newSums[i], newNames[i], fs_pureChecksums, fs_pureNames, fs_pureCount);
        if (same)
        {
            // The old list stays in place, so the freshly duplicated names have no owner and are
            // released here.
            FS_ReleaseNames(newNames, count);
            return false;
        }
    }

    // Must run before the count changes, since the old count says how many names to release.
    FS_ReleaseNames(fs_pureNames, fs_pureCount);
    fs_pureCount = count;
    if (count)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_FILES, "Connected to a pure server.\n");
        std::memcpy(fs_pureChecksums, newSums, static_cast<size_t>(count) * sizeof(int32_t));
        // This hands the string pointers over without duplicating them. The new names must
        // therefore not be released on this path.
        std::memcpy(fs_pureNames, newNames, static_cast<size_t>(count) * sizeof(const char *));
        // A non-zero value is added to the text of FS_ReferencedPureChecksumText, and a newly
        // installed pure list withdraws it.
        fs_fakeChecksum = 0;
    }
    return result;
}

void FS_ClearPureList()
{
    FS_ReleaseNames(fs_pureNames, fs_pureCount);
    fs_pureCount = 0;
}

// While fs_game is empty the flag keeps its old value, whichever way the call goes. Asking to skip
// empties the pure list in both cases.
void FS_SetPureCheckSkip(bool skip)
{
    if (Dvar_GetString(fs_gameDvar)[0])
        fs_pureCheckSkip = skip ? 1 : 0;
    if (skip)
        FS_ClearPureList();
}

// --- Lists received from a server ----------------------------------------------------

int FS_SetServerArchiveList(const char *sumsText, const char *namesText)
{
    // Clearing first releases the old names and sets the count to 0. If the parse then raises a
    // mismatch, the list is left empty and not half replaced.
    FS_ClearServerArchiveList();
    fs_serverArchiveCount =
        FS_ParseSumsAndNames(sumsText, namesText, FS_MAX_PURE, fs_serverArchiveChecksums, fs_serverArchiveNames);
    return fs_serverArchiveCount;
}

void FS_ClearServerArchiveList()
{
    FS_ReleaseNames(fs_serverArchiveNames, fs_serverArchiveCount);
    fs_serverArchiveCount = 0;
}

int FS_SetServerFastFileList(const char *sizesText, const char *namesText)
{
    // As with the archive list, a mismatch raised below leaves an empty list behind.
    FS_ClearServerFastFileList();
    // Parsed at the full limit, then cut to the 32 entries the list holds:
    // the names beyond them are released at once.
    static int32_t sizes[FS_MAX_PURE];
    static const char *names[FS_MAX_PURE];
    // The kept pointers of the previous call are owned by fs_serverFastFileNames, so the stale
    // copies here are dropped before parsing.
    std::memset(names, 0, sizeof(names));
    int count = FS_ParseSumsAndNames(sizesText, namesText, FS_MAX_PURE, sizes, names);
    int kept = count < FS_MAX_SERVER_FASTFILES ? count : FS_MAX_SERVER_FASTFILES;
    if (count > kept)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: server lists %i fastfiles, only %i are kept\n", count,
                                  kept);
        // With 40 names, 32 are kept and the 8 from index 32 on are released. Nothing else would
        // own them.
        FS_ReleaseNames(names + kept, count - kept);
    }
    std::memcpy(fs_serverFastFileSizes, sizes, static_cast<size_t>(kept) * sizeof(int32_t));
    // Ownership of the kept names moves to the list, and FS_ClearServerFastFileList releases them.
    std::memcpy(fs_serverFastFileNames, names, static_cast<size_t>(kept) * sizeof(const char *));
    fs_serverFastFileCount = kept;
    return kept;
}

void FS_ClearServerFastFileList()
{
    FS_ReleaseNames(fs_serverFastFileNames, fs_serverFastFileCount);
    fs_serverFastFileCount = 0;
}

// --- The referenced list ----------------------------------------------------------------

void FS_AddReferencedArchive(SearchPathNode *node)
{
    // Plain folders have no archive to report, and localized archives are left out here as they
    // are in the published lists.
    if (!node || !node->archive || node->localized)
        return;
    const ArchiveRecord *archive = node->archive;
    // Walks the links rather than the records, so that at the end it points at the slot to fill.
    // New records go to the tail, and the list keeps the order of first use.
    ReferencedArchive **link = &fs_referencedArchives;
    for (; *link; link = &(*link)->next)
    {
        // The game folder is not compared, so the same archive found in two folders is recorded
        // once, under the folder seen first.
        if ((*link)->checksum == archive->checksum && !I_CompareCaseless((*link)->baseName, archive->baseName))
            return;
    }
    ReferencedArchive *record = static_cast<ReferencedArchive *>(Z_Malloc(sizeof(ReferencedArchive)));
    record->checksum = archive->checksum;
    I_CopyBounded(record->baseName, archive->baseName, sizeof(record->baseName));
    I_CopyBounded(record->gameFolder, archive->gameFolder, sizeof(record->gameFolder));
    *link = record;
}

void FS_ClearReferencedList()
{
    while (fs_referencedArchives)
    {
        // The next pointer has to be read before its block is freed.
        ReferencedArchive *next = fs_referencedArchives->next;
        Z_FreeBlock(fs_referencedArchives);
        fs_referencedArchives = next;
    }
}

// Resets the flags on the search path alone. The records kept by FS_AddReferencedArchive stay
// until FS_ClearReferencedList runs.
void FS_ClearArchiveReferences()
{
    for (SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (node->archive)
            node->archive->referenced = 0;
    }
}

// --- Published texts ----------------------------------------------------------------------

void FS_LoadedArchiveLists(const char **sumsOut, const char **namesOut)
{
    PublishedLists lists(fs_loadedSums, fs_loadedNames);
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        // Items follow the search order, and number i in the sums belongs to name i in the names.
        if (node->archive && !node->localized)
            lists.Add(node->archive->checksum, node->archive->baseName);
    }
    *sumsOut = fs_loadedSums;
    *namesOut = fs_loadedNames;
}

void FS_ReferencedArchiveLists(const char **sumsOut, const char **namesOut)
{
    PublishedLists lists(fs_referencedSums, fs_referencedNames);
    for (const ReferencedArchive *record = fs_referencedArchives; record; record = record->next)
        lists.Add(record->checksum, record->gameFolder, record->baseName);

    // A mod's and the user maps' archives are always listed, so that clients
    // fetch them whether or not anything was read from them yet.
    const char *game = Dvar_GetString(fs_gameDvar);
    // Without a mod the list ends with the archives actually read from.
    if (game[0])
    {
        for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
        {
            const ArchiveRecord *archive = node->archive;
            // Archives flagged as referenced are left to the loop above, which works from the
            // records.
            if (!archive || node->localized || archive->referenced)
                continue;
            // The game folder must equal fs_game as a whole, while the user maps match on their
            // first 8 characters, so "usermaps/foo" counts as well.
            if (!I_CompareCaseless(archive->gameFolder, game) ||
                !I_CompareCaselessN(archive->gameFolder, "usermaps", 8))
                lists.Add(archive->checksum, archive->gameFolder, archive->baseName);
        }
    }
    *sumsOut = fs_referencedSums;
    *namesOut = fs_referencedNames;
}

const char *FS_LoadedPureChecksumText()
{
    // Passing no names buffer makes the list write numbers only, so the empty name given below is
    // never looked at.
    PublishedLists lists(fs_pureChecksumText, nullptr);
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (node->archive && !node->localized)
            lists.Add(node->archive->pureChecksum, "");
    }
    return fs_pureChecksumText;
}

// The text is "@ ", the pure checksums, the fake checksum if there is one, and a digest. With a
// feed of 100 and archives 7 and 9, 100 ^ 7 is 99, 99 ^ 9 is 106, and 106 ^ 2 for the count is
// 104, giving "@ 7 9 104 ".
const char *FS_ReferencedPureChecksumText()
{
    static char text[FS_PUBLISHED_TEXT_SIZE];
    int length = Com_FormatBuffer(text, sizeof(text), "@ ");
    int32_t digest = fs_checksumFeed;
    int listed = 0;
    auto append = [&](int32_t value) {
        char number[16];
        int numberLength = Com_FormatBuffer(number, sizeof(number), "%i ", value);
        // The closing digest must still fit after every listed number.
        if (length + numberLength + 13 >= FS_PUBLISHED_TEXT_SIZE)
            return false;
        std::memcpy(text + length, number, static_cast<size_t>(numberLength) + 1);
        length += numberLength;
        return true;
    };
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (!node->archive || node->localized || !node->archive->referenced)
            continue;
        // A number that does not fit ends the loop before it reaches the digest or the count, so
        // both cover exactly the archives that are listed.
        if (!append(node->archive->pureChecksum))
            break;
        digest ^= node->archive->pureChecksum;
        listed++;
    }
    // The fake checksum appears in the text but is neither mixed into the digest nor counted.
    if (fs_fakeChecksum)
        append(fs_fakeChecksum);
    digest ^= listed;
    Com_FormatBuffer(text + length, FS_PUBLISHED_TEXT_SIZE - length, "%i ", digest);
    return text;
}

// --- Archive names ---------------------------------------------------------------------------

bool FS_IsBaseArchiveName(const char *name, const char *folder)
{
    char expected[FS_OS_PATH_SIZE];
    for (int i = 0; i < 32; i++)
    {
        // The number is padded to two digits, so for the folder "main" the names run from
        // "main/zq_00" to "main/zq_31".
        Com_FormatBuffer(expected, sizeof(expected), "%s/zq_%02d", folder, i);
        if (!FS_FilenameCompare(name, expected))
            return true;
    }
    const char *localized = std::strstr(name, "localized_");
    if (!localized)
        return false;
    constexpr int PREFIX_LENGTH = 10;
    Com_FormatBuffer(expected, sizeof(expected), "%s/localized_", folder);
    char head[FS_OS_PATH_SIZE];
    // For "main/localized_english_zq05" the match starts at 5, so the head is the first 15
    // characters, "main/localized_". Comparing it with the expected text ties the archive to the
    // given folder.
    int headLength = static_cast<int>(localized - name) + PREFIX_LENGTH;
    if (headLength >= static_cast<int>(sizeof(head)))
        return false;
    std::memcpy(head, name, static_cast<size_t>(headLength));
    head[headLength] = 0;
    if (FS_FilenameCompare(head, expected))
        return false;
    char rest[FS_OS_PATH_SIZE];
    I_CopyBounded(rest, localized + PREFIX_LENGTH, sizeof(rest));
    // The tags below are in lower case and strstr heeds case, so the rest is folded first.
    I_LowerCase(rest);
    for (int i = 0; i < 32; i++)
    {
        char tag[8];
        Com_FormatBuffer(tag, sizeof(tag), "_zq%02d", i);
        if (std::strstr(rest, tag))
            return true;
    }
    return false;
}

// The mark may stand anywhere in the name and in any letter case.
bool FS_IsServerOnlyArchive(const char *name)
{
    char lower[FS_OS_PATH_SIZE];
    I_CopyBounded(lower, name, sizeof(lower));
    I_LowerCase(lower);
    return std::strstr(lower, "_svr_") != nullptr;
}

// --- What a client would have to fetch -------------------------------------------------------

int FS_ComputeNeededDownloads(char *out, int size, bool forDownload)
{
    // Returns 0 when nothing is missing, 1 when out lists files to fetch, and 2 when out names a
    // single file that is not offered for download. The entries are "@name@name" pairs for a
    // download and readable lines otherwise.
    if (size <= 0)
        return 0;
    out[0] = 0;
    const char *game = Dvar_GetString(fs_gameDvar);
    int gameLength = static_cast<int>(std::strlen(game));
    bool userMapFolderAdded = false;
    int result = 0;

    for (int i = 0; i < fs_serverArchiveCount; i++)
    {
        const char *name = fs_serverArchiveNames[i];
        if (!name)
            continue;
        // With a mod set, server-only archives are not asked of the client.
        if (game[0] && I_FindCaseless(name, "_svr_"))
            continue;
        bool userMap = FS_TextBeginsCaseless(name, "usermaps");
        if (userMap && !userMapFolderAdded)
        {
            // "usermaps/" is 9 characters, so the search finds the slash after the map's folder.
            // For "usermaps/foo/bar" that is index 12, and the folder becomes "usermaps/foo".
            const char *slash = std::strlen(name) > 9 ? std::strchr(name + 9, '/') : nullptr;
            if (!slash)
                Com_RaiseError(ERR_DROP, "\025Invalid ZQD info from server: %s", name);
            char folder[FS_OS_PATH_SIZE];
            int folderLength = static_cast<int>(slash - name);
            if (folderLength >= static_cast<int>(sizeof(folder)))
                Com_RaiseError(ERR_DROP, "\025Invalid ZQD info from server: %s", name);
            std::memcpy(folder, name, static_cast<size_t>(folderLength));
            folder[folderLength] = 0;
            // The folder has to join the search path before the presence check below, or archives
            // already on disk would be reported as missing. This is done for the first user map
            // archive of the list.
            FS_AddArchivesOfFolderOnce(folder);
            userMapFolderAdded = true;
        }
        bool present = false;
        // The checksum alone decides, so an archive that is present under another name counts as
        // present.
        for (const SearchPathNode *node = fs_searchPaths; node && !present; node = node->next)
            present = node->archive && node->archive->checksum == fs_serverArchiveChecksums[i];
        if (present || !name[0])
            continue;

        bool modArchive = game[0] && !I_CompareCaselessN(name, game, gameLength);
        // Without a mod, outside the mod and user map folders, or for a base archive, the file is
        // not offered. Its name replaces whatever out held so far, and the search ends.
        if (!game[0] || !(modArchive || userMap) || FS_IsBaseArchiveName(name, "main"))
        {
            Com_FormatBuffer(out, size, "%s.zqd", name);
            return 2;
        }
        char entry[FS_OS_PATH_SIZE * 2 + 64];
        if (forDownload)
        {
            Com_FormatBuffer(entry, sizeof(entry), "@%s.zqd@%s.zqd", name, name);
        }
        else
        {
            char osPath[FS_OS_PATH_SIZE];
            // The empty relative name leaves a slash at the end, which is cut before the extension
            // goes on. A path that is too long comes back empty and counts as not existing.
            FS_BuildOSPath(Dvar_GetString(fs_homepath), name, "", osPath, 1);
            size_t osLength = std::strlen(osPath);
            if (osLength && osPath[osLength - 1] == '/')
                osPath[osLength - 1] = 0;
            bool exists = osPath[0] && FS_AppendWhole(osPath, sizeof(osPath), ".zqd") && FS_OSPathExists(osPath);
            Com_FormatBuffer(entry, sizeof(entry), "%s.zqd%s\n", name,
                             exists ? " (local file exists with wrong checksum)" : "");
        }
        // An entry that would overflow out is left off whole, so no cut file name is ever listed.
        FS_AppendWhole(out, size, entry);
        result = 1;
    }
    if (result)
        Com_PrintToChannel(CON_CHANNEL_FILES, "Need zqds: %s\n", out);

    // Fast files are gathered apart from the archives, so that the message below shows them alone
    // before they join out.
    char fastFiles[FS_PUBLISHED_TEXT_SIZE];
    fastFiles[0] = 0;
    for (int i = 0; i < fs_serverFastFileCount; i++)
    {
        const char *name = fs_serverFastFileNames[i];
        if (!name)
            continue;
        int nameLength = static_cast<int>(std::strlen(name));
        int source = 0;
        const char *zone = name;
        if (FS_TextBeginsCaseless(name, "mods") && nameLength > gameLength + 1)
        {
            source = 1;
            // With fs_game "mods/foo" the prefix and its slash take 9 characters, so
            // "mods/foo/mod" gives the zone "mod".
            zone = name + gameLength + 1;
        }
        else if (FS_TextBeginsCaseless(name, "usermaps") && nameLength >= 10)
        {
            // A length of 10 guarantees at least one character after "usermaps/", so the zone name
            // is not empty.
            source = 2;
            zone = name + 9;
        }
        uint32_t localSize = DB_GetZoneFileSize(zone, source);
        // An equal size is taken as the same file, and the contents are not compared.
        if (static_cast<int32_t>(localSize) == fs_serverFastFileSizes[i])
            continue;
        // A zone outside the mod and user map folders ends the search, and its name overwrites the
        // archive entries already in out.
        if (source == 0)
        {
            Com_FormatBuffer(out, size, "%s.ff", name);
            return 2;
        }
        char zoneName[FS_OS_PATH_SIZE];
        I_CopyBounded(zoneName, zone, sizeof(zoneName));
        if (source == 2)
        {
            if (char *load = std::strstr(zoneName, "_load"))
                *load = 0;
        }
        char entry[FS_OS_PATH_SIZE * 4 + 64];
        if (forDownload)
        {
            // A mod's zone is named by its full path, as in "@mods/foo/mod.ff@mods/foo/mod.ff". A
            // user map's zone lies in a folder of its own name, so "usermaps/mp_x" becomes
            // "usermaps/mp_x/mp_x.ff" on both sides.
            if (source == 1)
                Com_FormatBuffer(entry, sizeof(entry), "@%s.ff@%s.ff", name, name);
            else
                Com_FormatBuffer(entry, sizeof(entry), "@%s/%s.ff@%s/%s.ff", name, zoneName, name, zoneName);
        }
        else if (source == 1)
        {
            Com_FormatBuffer(entry, sizeof(entry), "%s.ff%s\n", name,
                             localSize ? " (local file exists with wrong filesize)" : "");
        }
        else
        {
            Com_FormatBuffer(entry, sizeof(entry), "%s/%s.ff%s\n", name, zoneName,
                             localSize ? " (local file exists with wrong filesize)" : "");
        }
        FS_AppendWhole(fastFiles, sizeof(fastFiles), entry);
    }
    if (fastFiles[0])
    {
        Com_PrintToChannel(CON_CHANNEL_FILES, "Need FFs: %s\n", fastFiles);
        FS_AppendWhole(out, size, fastFiles);
        return 1;
    }
    return result;
}
