// Archive discovery: every ".zqd" of a game folder is opened, its central
// directory indexed into a bucket hash of lower-case names, its checksums
// computed, and the archive inserted into the search path.
#include "filesystem/fs_local.h"

#include "filesystem/loc.h"
#include "universal/com_checksum.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace
{
// The match is by exact case, so a name starting "Localized_" counts as an ordinary archive. The
// length below must stay equal to the characters of this string, since it is used both to skip the
// prefix and to blank it out.
constexpr const char LOCALIZED_PREFIX[] = "localized_";
constexpr int LOCALIZED_PREFIX_LENGTH = 10;
constexpr int ARCHIVE_LANGUAGE_MAX = 54;

// Set on the first listing and not cleared again, so many badly named archives still print the
// language list once.
bool fs_languagesListed;

struct ArchiveSortName
{
    // Blanking keeps the length, so the language still starts at offset 10 here just as it does in
    // the real name.
    char sortName[FS_OS_PATH_SIZE];  // "localized_" replaced by blanks
    // Borrowed from the file list, which therefore has to outlive the sorted array.
    const char *name;
    bool localized;
};

bool FS_IsLocalizedArchiveName(const char *name)
{
    return !std::strncmp(name, LOCALIZED_PREFIX, LOCALIZED_PREFIX_LENGTH);
}

// The run of letters after the first `offset` characters (at most 54).
void FS_ArchiveLanguageAt(const char *name, int offset, char *out)
{
    int i = 0;
    for (const char *c = name + offset; *c && i < ARCHIVE_LANGUAGE_MAX && std::isalpha(static_cast<unsigned char>(*c));
         c++)
        out[i++] = *c;
    out[i] = 0;
}

// Works only on entries flagged as localized; in others the first ten characters are part of the
// name or may not be there at all.
bool FS_SortNameIsEnglish(const ArchiveSortName *entry)
{
    char language[ARCHIVE_LANGUAGE_MAX + 1];
    FS_ArchiveLanguageAt(entry->sortName, LOCALIZED_PREFIX_LENGTH, language);
    return !I_CompareCaseless(language, "english");
}

// Ordering for qsort. Between two localized archives the English one comes first whatever the rest
// of the names say; the remaining pairs are decided by FS_PathCompare on the blanked names.
int FS_CompareArchiveSortNames(const void *a, const void *b)
{
    const ArchiveSortName *first = static_cast<const ArchiveSortName *>(a);
    const ArchiveSortName *second = static_cast<const ArchiveSortName *>(b);
    if (first->localized && second->localized)
    {
        bool firstEnglish = FS_SortNameIsEnglish(first);
        bool secondEnglish = FS_SortNameIsEnglish(second);
        if (firstEnglish != secondEnglish)
            return firstEnglish ? -1 : 1;
    }
    return FS_PathCompare(first->sortName, second->sortName);
}

// Both parts must match: a folder called "main" under some other base path escapes the stricter
// rules that FS_AddArchivesOfFolder applies to the main folder.
bool FS_IsMainFolder(const char *base, const char *folderName)
{
    return !I_CompareCaseless(folderName, "main") && !I_CompareCaseless(base, Dvar_GetString(fs_basepath));
}

void FS_PrintSupportedLanguagesOnce()
{
    if (fs_languagesListed)
        return;
    fs_languagesListed = true;
    Com_PrintToChannel(CON_CHANNEL_FILES, "Supported languages are:\n");
    for (int i = 0; i < FS_LANGUAGE_COUNT; i++)
        Com_PrintToChannel(CON_CHANNEL_FILES, "    %s\n", Loc_GetLanguageName(i));
}

// Walks the central directory from its first record; calls visit for every
// record that could be read, stopping at the first one that cannot.  Names of
// 256 characters or more are passed over.
template <class Visit>
void FS_WalkCentralDirectory(ZipReader *reader, uint32_t entryCount, Visit &&visit)
{
    Zip_GoToFirstEntry(reader);
    for (uint32_t i = 0; i < entryCount; i++)
    {
        // The first record is already selected by Zip_GoToFirstEntry, so moving on starts with the
        // second pass of the loop.
        if (i && Zip_GoToNextEntry(reader) != ZIP_OK)
            break;
        if (!reader->currentEntryValid)
            break;
        ZipEntryInfo info;
        char name[ZIP_MAX_NAME];
        if (Zip_GetEntryInfo(reader, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != ZIP_OK)
            break;
        // A name that fills the buffer leaves no room for its terminator, and the visitor in
        // FS_LoadArchive copies nameLength + 1 bytes. Both walks skip such names alike, so the
        // counted sizes still fit.
        if (info.nameLength >= sizeof(name))
            continue;
        visit(info, name, reader->currentEntryPosition);
    }
}

// Opens and indexes one archive; null when it cannot be opened.
ArchiveRecord *FS_LoadArchive(const char *osPath, const char *fileName)
{
    ZipReader *reader = Zip_Open(osPath);
    if (!reader)
        return nullptr;
    ZipGlobalInfo global;
    if (Zip_GetGlobalInfo(reader, &global) != ZIP_OK)
    {
        Zip_Close(reader);
        return nullptr;
    }
    // Adds the count stated by the archive, which can be higher than the number of entries that
    // end up indexed.
    fs_archiveEntryCount += static_cast<int32_t>(global.entryCount);

    int count = 0;
    int nameBytes = 0;
    FS_WalkCentralDirectory(reader, global.entryCount, [&](const ZipEntryInfo &info, const char *, uint32_t) {
        count++;
        nameBytes += static_cast<int>(info.nameLength) + 1;
    });

    // One block holds the entry array followed directly by the name text, so the names live
    // exactly as long as the entries.
    char *entryBlock = static_cast<char *>(Z_Malloc(count * static_cast<int>(sizeof(ArchiveEntry)) + nameBytes));
    // The extra four bytes keep the request above zero for an archive without entries.
    uint32_t *crcList = static_cast<uint32_t *>(Z_Malloc(count * 4 + 4));
    uint32_t hashSize = FS_ArchiveHashSize(count);
    ArchiveRecord *archive = static_cast<ArchiveRecord *>(
        Z_Malloc(static_cast<int>(sizeof(ArchiveRecord) + hashSize * sizeof(ArchiveEntry *))));
    // The bucket heads sit right behind the record in the same allocation. They are read before
    // anything here writes them, so this relies on Z_Malloc returning zeroed memory.
    archive->hashTable = reinterpret_cast<ArchiveEntry **>(archive + 1);
    archive->hashSize = hashSize;
    archive->entries = reinterpret_cast<ArchiveEntry *>(entryBlock);
    archive->reader = reader;
    archive->inUse = 0;
    I_CopyBounded(archive->osPath, osPath, sizeof(archive->osPath));
    I_CopyBounded(archive->baseName, fileName, sizeof(archive->baseName));
    size_t baseLength = std::strlen(archive->baseName);
    // "zq_00.zqd" becomes "zq_00". The length test comes first so that the pointer cannot land
    // before the start of a shorter name.
    if (baseLength >= 4 && !I_CompareCaseless(archive->baseName + baseLength - 4, ".zqd"))
        archive->baseName[baseLength - 4] = 0;

    char *names = entryBlock + count * sizeof(ArchiveEntry);
    int indexed = 0;
    int crcCount = 0;
    FS_WalkCentralDirectory(
        reader, global.entryCount, [&](const ZipEntryInfo &info, const char *name, uint32_t position) {
            // A second walk that reads more than the first (the file changed in
            // between) must not write past the tables.
            if (indexed >= count || names + info.nameLength + 1 > entryBlock + count * sizeof(ArchiveEntry) + nameBytes)
                return;
            // Empty entries, such as folder records, add nothing to the list, so they do not
            // influence the checksums. The rest go in directory order, which makes the checksum
            // depend on that order too.
            if (info.uncompressedSize != 0)
                crcList[crcCount++] = info.crc;
            std::memcpy(names, name, info.nameLength + 1);
            I_LowerCase(names);
            ArchiveEntry *entry = &archive->entries[indexed++];
            entry->name = names;
            entry->position = position;
            uint32_t bucket = FS_ArchiveNameHash(names, hashSize);
            // New entries go to the head of the chain. If a name occurs twice in the directory,
            // the later record is met first and hides the earlier one.
            entry->next = archive->hashTable[bucket];
            archive->hashTable[bucket] = entry;
            names += info.nameLength + 1;
        });
    archive->entryCount = indexed;

    const uint8_t *crcBytes = reinterpret_cast<const uint8_t *>(crcList);
    // Covers just the CRCs stored in the directory, four bytes each; the file contents are not
    // read.
    archive->checksum = static_cast<int32_t>(Com_Crc32(crcBytes, crcCount * 4, 0));
    // The same list, seeded with the feed value. A feed of zero would give the plain checksum
    // again, so that one is reused.
    archive->pureChecksum =
        fs_checksumFeed
            ? static_cast<int32_t>(Com_Crc32(crcBytes, crcCount * 4, static_cast<uint32_t>(fs_checksumFeed)))
            : archive->checksum;
    Z_FreeBlock(crcList);
    return archive;
}
}  // namespace

// The sum stops at the first dot, so "a.txt" and "a.cfg" share a bucket. Case and slash direction
// are folded, which lets a lookup use the name as the caller wrote it. Example: "ab" sums 97*119 +
// 98*120 = 23303; folding in the high bits gives 23313, and with 16 buckets the result is 1.
uint32_t FS_ArchiveNameHash(const char *name, uint32_t hashSize)
{
    int32_t hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++)
    {
        int c = static_cast<signed char>(name[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c == '\\')
            c = '/';
        // Added as unsigned so that a long name wraps round instead of overflowing a signed
        // integer.
        hash = static_cast<int32_t>(static_cast<uint32_t>(hash) + static_cast<uint32_t>(c * (119 + i)));
    }
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    // The mask replaces a modulo and is right only while hashSize is a power of two, as
    // FS_ArchiveHashSize guarantees by doubling from 1.
    return static_cast<uint32_t>(hash) & (hashSize - 1);
}

// Gives the first power of two above the entry count, bounded by FS_MAX_ARCHIVE_HASH: 0 entries
// give 1 bucket, 3 give 4, and 4 give 8.
uint32_t FS_ArchiveHashSize(int entryCount)
{
    uint32_t size = 1;
    while (size <= static_cast<uint32_t>(entryCount) && size < FS_MAX_ARCHIVE_HASH)
        size <<= 1;
    return size;
}

// The result lies in one static buffer that the next call overwrites, so copy it if it must last.
// A null or unlocalized name yields an empty string.
const char *FS_LanguageOfArchiveName(const char *name)
{
    static char language[ARCHIVE_LANGUAGE_MAX + 1];
    language[0] = 0;
    if (name && FS_IsLocalizedArchiveName(name))
        FS_ArchiveLanguageAt(name, LOCALIZED_PREFIX_LENGTH, language);
    return language;
}

// Lists the archives, sorts them, drops those with unacceptable names, then loads the others and
// adds them to the search path one by one in sorted order. A rejected or unreadable archive is
// skipped without stopping the rest.
void FS_AddArchivesOfFolder(const char *base, const char *folderName)
{
    char osFolder[FS_OS_PATH_SIZE];
    FS_BuildOSPath(base, folderName, "", osFolder, 0);
    size_t folderLength = std::strlen(osFolder);
    if (folderLength && osFolder[folderLength - 1] == '/')
        osFolder[folderLength - 1] = 0;

    int count = 0;
    char **list = Sys_ListFiles(osFolder, "zqd", nullptr, &count, false);
    if (count > FS_MAX_ZQD_FILES)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: Exceeded max number of zqd files in %s/%s (%i/%i)\n",
                                  base, folderName, count, FS_MAX_ZQD_FILES);
        // The cut happens before sorting, so which archives are left out depends on the order of
        // the directory listing, not on their names.
        count = FS_MAX_ZQD_FILES;
    }

    bool mainFolder = FS_IsMainFolder(base, folderName);
    if (mainFolder && count == 0)
    {
        if (Dvar_GetBool(fs_usedevdir))
        {
            Com_PrintWarningToChannel(CON_CHANNEL_FILES,
                                      "ERROR: No ZQD files found in /main, please fix before shipping the game\n");
        }
        else
        {
            // Released ahead of the raise, because control is not expected to come back for the
            // cleanup below.
            Hunk_DestroyOwningArena(list);
            Com_RaiseError(ERR_FATAL, "No ZQD files found in /main");
        }
    }
    // An empty main folder also arrives here when fs_usedevdir is set, after its warning.
    if (!list || count == 0)
    {
        Hunk_DestroyOwningArena(list);
        return;
    }

    ArchiveSortName *sorted =
        static_cast<ArchiveSortName *>(Z_Malloc(count * static_cast<int>(sizeof(ArchiveSortName))));
    for (int i = 0; i < count; i++)
    {
        sorted[i].name = list[i];
        sorted[i].localized = FS_IsLocalizedArchiveName(list[i]);
        I_CopyBounded(sorted[i].sortName, list[i], sizeof(sorted[i].sortName));
        if (sorted[i].localized)
            std::memset(sorted[i].sortName, ' ', LOCALIZED_PREFIX_LENGTH);
    }
    std::qsort(sorted, static_cast<size_t>(count), sizeof(ArchiveSortName), FS_CompareArchiveSortNames);

    for (int i = 0; i < count; i++)
    {
        const char *name = sorted[i].name;
        int language = 0;
        if (sorted[i].localized)
        {
            char languageName[ARCHIVE_LANGUAGE_MAX + 1];
            FS_ArchiveLanguageAt(name, LOCALIZED_PREFIX_LENGTH, languageName);
            if (!languageName[0])
            {
                Com_PrintWarningToChannel(
                    CON_CHANNEL_FILES,
                    "WARNING: Localized assets zqd file %s/%s/%s has invalid name (no language specified). Proper naming convention is: localized_[language]_zqd#.zqd\n",
                    base, folderName, name);
                continue;
            }
            if (!Loc_LanguageIndexFromName(languageName, &language))
            {
                Com_PrintWarningToChannel(
                    CON_CHANNEL_FILES,
                    "WARNING: Localized assets zqd file %s/%s/%s has invalid name (bad language name specified). Proper naming convention is: localized_[language]_zqd#.zqd\n",
                    base, folderName, name);
                FS_PrintSupportedLanguagesOnce();
                continue;
            }
        }
        else if (mainFolder && I_CompareCaselessN(name, "zq_", 3))
        {
            Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: Invalid ZQD %s in \\main.\n", name);
            continue;
        }

        char osPath[FS_OS_PATH_SIZE];
        FS_BuildOSPath(base, folderName, name, osPath, 1);
        if (!osPath[0])
            continue;
        ArchiveRecord *archive = FS_LoadArchive(osPath, name);
        if (!archive)
            continue;
        // FS_LoadArchive leaves this unset; FS_AddArchivesOfFolderOnce depends on it to recognise
        // a folder already loaded.
        I_CopyBounded(archive->gameFolder, folderName, sizeof(archive->gameFolder));

        SearchPathNode *node = static_cast<SearchPathNode *>(Z_Malloc(sizeof(SearchPathNode)));
        node->archive = archive;
        node->localized = sorted[i].localized;
        node->language = language;
        FS_InsertSearchPathNode(node);
    }

    Z_FreeBlock(sorted);
    Hunk_DestroyOwningArena(list);
}

// Looks for a loaded archive of that folder name, whatever base path it came from. A folder that
// yielded no archive leaves no trace here, so it is scanned again on the next call.
void FS_AddArchivesOfFolderOnce(const char *folderName)
{
    for (SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (node->archive && !I_CompareCaseless(node->archive->gameFolder, folderName))
            return;
    }
    FS_AddArchivesOfFolder(Dvar_GetString(fs_basepath), folderName);
}
