// File lists: the names that the search path offers below a folder, merged
// over every entry in use (archives and loose folders) without duplicates,
// by extension or by a wildcard filter; and the mod list.
#include "filesystem/fs_local.h"

#include "universal/com_memory.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int FS_LIST_ARENA_BLOCK_SIZE = 131072;
constexpr int FS_LIST_ARENA_CATEGORY = 3;
// Index 0 is the arena, names take 1 to FS_MAX_LISTED_FILES, and the closing null can land one
// past them. That makes FS_MAX_LISTED_FILES + 2 pointers of 4 bytes.
constexpr int FS_LIST_POINTER_BLOCK_SIZE = 4 * (FS_MAX_LISTED_FILES + 2);  // the arena slot and 8,192 name slots
constexpr int FS_MOD_DESCRIPTION_MAX = 48;

// The state of one merge. The pointer table and the copied names share one arena, so destroying it
// frees the whole result.
struct FileListBuilder
{
    HunkUserArena *arena;
    char **slots;  // slots[0] holds the arena, names from slots[1]
    int count;

    // Keeps the first spelling of a name and drops later ones that differ at most in case, so
    // earlier search path entries win. The text is copied, so the caller may reuse its buffer.
    // Once the list is full, further names are dropped silently. The scan is linear, so a merge
    // costs about the square of its length.
    void Add(const char *name)
    {
        if (count >= FS_MAX_LISTED_FILES)
            return;
        for (int i = 1; i <= count; i++)
        {
            if (!I_CompareCaseless(slots[i], name))
                return;
        }
        slots[++count] = Hunk_CopyStringToArena(arena, name);
    }
};

// Counts both kinds of separator in the first length characters, which lets a caller leave out a
// trailing one: "maps/mp/" gives 1 for length 7 and 2 for length 8.
int FS_CountSeparators(const char *text, int length)
{
    int count = 0;
    for (int i = 0; i < length; i++)
    {
        if (text[i] == '/' || text[i] == '\\')
            count++;
    }
    return count;
}

bool FS_EndsWithSeparator(const char *text, int length)
{
    return length > 0 && (text[length - 1] == '/' || text[length - 1] == '\\');
}

// Adds the archive's entries that lie directly in the folder.
void FS_ListArchiveEntries(FileListBuilder *list, const ArchiveRecord *archive, const char *folder, int folderLength,
                           int folderDepth, const char *extension, int extensionLength, bool listFolders,
                           const char *filter)
{
    for (int i = 0; i < archive->entryCount; i++)
    {
        const char *name = archive->entries[i].name;
        // With a filter the full archive name is matched and listed; folder, depth and extension
        // play no part.
        if (filter)
        {
            if (Com_FilterPath(filter, name, false))
                list->Add(name);
            continue;
        }
        int length = static_cast<int>(std::strlen(name));
        bool isFolder = FS_EndsWithSeparator(name, length);
        // A trailing separator marks a folder entry and is left out of the depth, so "maps/mp/"
        // and "maps/x.cfg" both have depth 1, as direct children of "maps".
        int depth = FS_CountSeparators(name, isFolder ? length - 1 : length);
        if (depth != folderDepth)
            continue;
        if (folderLength)
        {
            int lastSeparator = -1;
            for (int k = 0; k < length; k++)
            {
                if (name[k] == '/' || name[k] == '\\')
                    lastSeparator = k;
            }
            // Equal depth does not prove the same parent. This also guarantees that
            // name[folderLength] can be read below. For folder "maps" (length 4), "ab/x.cfg" has
            // its last separator at 2 and is skipped.
            if (lastSeparator < folderLength || length <= folderLength)
                continue;
            // Turns away a folder whose name merely begins alike: for "maps", the entry "maps2/x"
            // has '2' at index 4.
            if (name[folderLength] != '/' && name[folderLength] != '\\')
                continue;
            if (I_CompareCaselessN(name, folder, folderLength))
                continue;
        }
        // Skips the folder and its separator: with "maps/mp" (length 7), "maps/mp/a.cfg" is listed
        // from index 8 as "a.cfg".
        const char *relative = folderLength ? name + folderLength + 1 : name;
        if (listFolders)
        {
            if (!isFolder)
                continue;
            // The archive's own name must stay intact, so the trailing separator is cut from a
            // copy: "mp/" is listed as "mp".
            char folderName[FS_OS_PATH_SIZE];
            I_CopyBounded(folderName, relative, sizeof(folderName));
            size_t folderNameLength = std::strlen(folderName);
            if (folderNameLength)
                folderName[folderNameLength - 1] = 0;
            if (folderName[0])
                list->Add(folderName);
            continue;
        }
        if (extensionLength)
        {
            // The extension comes without its dot. The length test keeps the dot's index from
            // going negative: "a.cfg" with "cfg" looks for the dot at 5 - 3 - 1 = 1.
            if (length <= extensionLength || name[length - extensionLength - 1] != '.' ||
                I_CompareCaseless(name + length - extensionLength, extension))
                continue;
        }
        if (relative[0])
            list->Add(relative);
    }
}

// Adds the names that one loose folder lists.
void FS_ListLooseFolder(FileListBuilder *list, const GameFolder *gameFolder, const char *folder, const char *extension,
                        bool listFolders, const char *filter)
{
    char osFolder[FS_OS_PATH_SIZE];
    FS_BuildOSPath(gameFolder->path, gameFolder->name, folder, osFolder, 1);
    // The path is built in quiet mode, where one that is too long comes back empty; such a folder
    // adds nothing.
    if (!osFolder[0])
        return;
    int count = 0;
    char **names = Sys_ListFiles(osFolder, extension, filter, &count, listFolders);
    for (int i = 0; i < count; i++)
        list->Add(names[i]);
    // Add has copied the names, so the list they came from can go.
    Hunk_DestroyOwningArena(names);
}

struct LocationPrefix
{
    int bit;
    const char *prefix;
};

// The bits add up to 63, the value that FS_ListFilteredFilesInLocation takes as no restriction.
const LocationPrefix fs_locationPrefixes[] = {
    {1, "main"}, {2, "dev"}, {4, "temp"}, {8, "raw"}, {16, "raw_shared"}, {32, "devraw"},
};

// Compares by prefix and with case, so a folder "main_x" counts as "main", and "raw_shared"
// answers to bit 8 as well as 16. An entry with neither archive nor folder has an empty name and
// matches no location.
bool FS_InLocations(const SearchPathNode *node, int locations)
{
    const char *folder = node->archive ? node->archive->gameFolder : node->folder ? node->folder->name : "";
    for (const LocationPrefix &location : fs_locationPrefixes)
    {
        if ((locations & location.bit) && !std::strncmp(folder, location.prefix, std::strlen(location.prefix)))
            return true;
    }
    return false;
}

// qsort hands over pointers to the list's elements, hence the extra level of indirection.
int FS_CompareListedNames(const void *a, const void *b)
{
    return FS_PathCompare(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}
}  // namespace

// Walks the given search path and returns a null-terminated array of names, or null with a count
// of 0 when the folder is null or refused or nothing matches. A non-null result belongs to the
// caller, who returns that same pointer to FS_ReleaseFileList.
char **FS_ListFilteredFiles(SearchPathNode *searchPath, const char *folder, const char *extension, const char *filter,
                            bool allowLoose, int *countOut)
{
    *countOut = 0;
    if (!folder)
        return nullptr;
    char cleanFolder[FS_OS_PATH_SIZE];
    if (!FS_CleanRelativeName(folder, cleanFolder))
        return nullptr;
    if (!extension)
        extension = "";
    // An extension of just "/" asks for subfolders instead of files.
    bool listFolders = extension[0] == '/' && !extension[1];
    int extensionLength = listFolders ? 0 : static_cast<int>(std::strlen(extension));

    int folderLength = static_cast<int>(std::strlen(cleanFolder));
    if (FS_EndsWithSeparator(cleanFolder, folderLength))
        folderLength--;
    // The depth an entry directly in the folder must have: "maps/mp" holds one separator and gives
    // 2, while the root gives 0.
    int folderDepth = FS_CountSeparators(cleanFolder, folderLength) + (folderLength ? 1 : 0);

    FileListBuilder list;
    list.arena = Hunk_CreateUserArena(FS_LIST_ARENA_BLOCK_SIZE, "FS_ListFilteredFiles", false, false, false,
                                      FS_LIST_ARENA_CATEGORY);
    list.slots = static_cast<char **>(Hunk_UserAlloc(list.arena, FS_LIST_POINTER_BLOCK_SIZE, 4));
    list.slots[0] = reinterpret_cast<char *>(list.arena);
    list.count = 0;

    // Unless the caller insists, loose folders are left out when fs_restrict is set or a pure list
    // is active.
    bool looseAllowed = allowLoose || (!Dvar_GetBool(fs_restrict) && !FS_PureListActive());
    for (SearchPathNode *node = searchPath; node; node = node->next)
    {
        if (!FS_UseSearchPath(node))
            continue;
        if (node->archive)
        {
            const ArchiveRecord *archive = node->archive;
            // Under a pure list an archive needs its checksum on that list, except a localized
            // one, which is listed regardless.
            if (!node->localized && FS_PureListActive() && !FS_ChecksumOnPureList(archive->checksum))
                continue;
            if (!archive->entryCount)
                continue;
            FS_ListArchiveEntries(&list, archive, cleanFolder, folderLength, folderDepth, extension, extensionLength,
                                  listFolders, filter);
        }
        else if (node->folder && looseAllowed)
        {
            FS_ListLooseFolder(&list, node->folder, cleanFolder, listFolders ? "/" : extension, listFolders, filter);
        }
    }

    *countOut = list.count;
    if (!list.count)
    {
        Hunk_DestroyUserArena(list.arena);
        return nullptr;
    }
    list.slots[list.count + 1] = nullptr;
    // Hides the arena slot from the caller but leaves it directly before the first name, so the
    // list pointer alone is enough for the release.
    return list.slots + 1;
}

char **FS_ListFilesByExtension(const char *folder, const char *extension, bool allowLoose, int *countOut)
{
    return FS_ListFilteredFiles(fs_searchPaths, folder, extension, nullptr, allowLoose, countOut);
}

char **FS_ListFilteredFilesInLocation(const char *folder, const char *extension, const char *filter, bool allowLoose,
                                      int *countOut, int locations)
{
    // A copy of the search path holding the selected entries, in their order.
    HunkUserArena *arena = Hunk_CreateUserArena(FS_LIST_ARENA_BLOCK_SIZE, "FS_ListFilteredFilesInLocation", false,
                                                false, false, FS_LIST_ARENA_CATEGORY);
    SearchPathNode *head = nullptr;
    SearchPathNode **link = &head;
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        // With all six bits set the name test is skipped, so entries whose folder fits none of the
        // prefixes are listed too.
        if (locations != 63 && !FS_InLocations(node, locations))
            continue;
        SearchPathNode *copy =
            static_cast<SearchPathNode *>(Hunk_UserAlloc(arena, static_cast<int>(sizeof(SearchPathNode)), 4));
        *copy = *node;
        // The struct copy brought along the link into the real search path; left in place, the
        // walk would run on into entries that were not selected.
        copy->next = nullptr;
        *link = copy;
        link = &copy->next;
    }
    char **list = FS_ListFilteredFiles(head, folder, extension, filter, allowLoose, countOut);
    // The finished list has an arena of its own with copied names, so the temporary nodes can be
    // freed before it is returned.
    Hunk_DestroyUserArena(arena);
    return list;
}

char **FS_ListFilesInLocation(const char *folder, const char *extension, bool allowLoose, int *countOut, int locations)
{
    return FS_ListFilteredFilesInLocation(folder, extension, nullptr, allowLoose, countOut, locations);
}

void FS_ReleaseFileList(char **list) { Hunk_DestroyOwningArena(list); }

// Sorts in place by FS_PathCompare, ignoring case and separator style. The arena slot lies before
// list[0] and stays where it is.
void FS_SortFileList(char **list, int count)
{
    if (list && count > 1)
        std::qsort(list, static_cast<size_t>(count), sizeof(char *), FS_CompareListedNames);
}

// Packs the names one after another, each with its terminator, and returns how many were copied,
// which can be fewer than were found.
int FS_GetFileList(const char *folder, const char *extension, bool allowLoose, char *buffer, int bufferSize)
{
    if (bufferSize <= 0)
        return 0;
    buffer[0] = 0;
    if (folder && !I_CompareCaseless(folder, "$modlist"))
        return FS_GetModList(buffer, bufferSize);

    int count = 0;
    char **list = FS_ListFilesByExtension(folder, extension, allowLoose, &count);
    int used = 0;
    int copied = 0;
    for (int i = 0; i < count; i++)
    {
        int length = static_cast<int>(std::strlen(list[i]));
        // Stops at the first name that does not fit whole. With 10 bytes and an empty buffer, a
        // name of 7 characters fits (9 < 10) and one of 8 does not.
        if (used + length + 2 >= bufferSize)
            break;
        std::memcpy(buffer + used, list[i], static_cast<size_t>(length) + 1);
        used += length + 1;
        copied++;
    }
    FS_ReleaseFileList(list);
    return copied;
}

// Writes a pair of strings for each mod, folder name then description, and returns the number of
// pairs. A mod without a readable description gets an empty string, so the pairs stay in step.
int FS_GetModList(char *buffer, int bufferSize)
{
    if (bufferSize <= 0)
        return 0;
    buffer[0] = 0;
    char modsFolder[FS_OS_PATH_SIZE];
    // A result as long as the buffer means the path was cut, and a cut path could name another
    // folder.
    if (Com_FormatBuffer(modsFolder, sizeof(modsFolder), "%s/%s", Dvar_GetString(fs_basepath), "mods") >=
        static_cast<int>(sizeof(modsFolder)))
        return 0;
    int folderCount = 0;
    char **folders = Sys_ListFiles(modsFolder, "/", nullptr, &folderCount, true);

    int used = 0;
    int mods = 0;
    for (int i = 0; i < folderCount; i++)
    {
        const char *name = folders[i];
        char description[FS_MOD_DESCRIPTION_MAX + 1];
        description[0] = 0;
        char descriptionPath[FS_OS_PATH_SIZE];
        // The description lies in the mod's own folder below "mods".
        Com_FormatBuffer(descriptionPath, sizeof(descriptionPath), "mods/%s/description.txt", name);
        FileHandle handle;
        int length = FS_SV_FOpenFileRead(descriptionPath, &handle);
        if (handle)
        {
            if (length > 0)
            {
                // Reads at most 48 characters into 49 bytes, which leaves room for the terminator;
                // a failed read leaves the description empty.
                int read =
                    FS_Read(description, length < FS_MOD_DESCRIPTION_MAX ? length : FS_MOD_DESCRIPTION_MAX, handle);
                description[read > 0 ? read : 0] = 0;
            }
            FS_CloseHandle(handle);
        }
        int nameLength = static_cast<int>(std::strlen(name));
        int descriptionLength = static_cast<int>(std::strlen(description));
        // A pair goes in whole or not at all. A name of 3 and a description of 5 take 10 bytes
        // with their terminators, but need a buffer of at least 13.
        if (used + nameLength + descriptionLength + 4 >= bufferSize)
            break;
        std::memcpy(buffer + used, name, static_cast<size_t>(nameLength) + 1);
        used += nameLength + 1;
        std::memcpy(buffer + used, description, static_cast<size_t>(descriptionLength) + 1);
        used += descriptionLength + 1;
        mods++;
    }
    Hunk_DestroyOwningArena(folders);
    return mods;
}
