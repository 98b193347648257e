// Sound-alias lists: the build records of one load sorted, their duplicates
// resolved, one list per distinct alias name entered in the name index, one
// sound-file record per distinct file; and the lookups by name, from the
// index without fast files and from the zones' sound assets with them.
#include "filesystem/snd_alias.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "universal/com_startup.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstring>

// Turns the linked build records into the tables that sound lookups use. Com_BuildSoundAliasLists
// drives the build: it sorts by name, by file and by name again, counts names and string bytes,
// takes blocks of just that size from the hunk and fills them in one walk. The name index is
// file-level state, so it must be sized by Com_SoundAliasIndexInit before lists are added, and a
// new build replaces it. Lookups probe that index or ask the asset database, depending on
// Com_UsingFastFiles. Com_ResolveSoundAlias also leaves the slot it works on in a shared pointer.
SoundAliasSlotTable snd_aliasSlots[SND_ALIAS_SLOTS];
SoundFileSlotTable snd_fileSlots[SND_ALIAS_SLOTS];

namespace
{
// The name index of the last build (hunk memory).
SoundAliasList **snd_aliasIndex;
// Slots in the index, not names; 0 means there is no index, and both adding and finding test it
// before taking a remainder by it.
int32_t snd_aliasIndexSize;
int32_t snd_aliasIndexCount;

// The slot of the latest Com_ResolveSoundAlias call. It is set before DB_LoadSoundAliasRef, which
// receives no slot, and it stays set after the call returns.
SoundAliasList **snd_currentAliasRef;

// Letters A to Z are folded to lower case so that names which compare equal without case start at
// the same slot. The arithmetic wraps at 32 bits. "Ab" and "ab" both give 97, then (97 * 33) ^ 98
// = 3299, which in an index of 3 slots is slot 2.
uint32_t Snd_HashAliasName(const char *name)
{
    uint32_t hash = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; c++)
    {
        const uint32_t lower = (*c >= 'A' && *c <= 'Z') ? *c + ('a' - 'A') : *c;
        hash = (hash * 33) ^ lower;
    }
    return hash;
}

// Shared by all levels of one sort, so that removed adds up over every merge and the caller can
// work out the final count.
struct SndSortContext
{
    SndBuildCompareFn compare;
    bool resolveDuplicates;
    int removed;
};

// Merges two sorted runs.  Records of equal keys are resolved when asked:
// a variant gives way to the explicit row naming the same file, differing
// sequences both stay, and equal sequences keep the row of the file that
// sorts later (or neither, when both come from one file).
SoundAliasBuild *Snd_MergeRuns(SoundAliasBuild *a, SoundAliasBuild *b, SndSortContext *context)
{
    // The tail points at the link to be written next, first the result itself, so the first record
    // needs no special case.
    SoundAliasBuild *result = nullptr;
    SoundAliasBuild **tail = &result;
    auto take = [&tail](SoundAliasBuild *&run) {
        *tail = run;
        tail = &run->next;
        run = run->next;
    };
    // Dropping only unlinks the record; its memory stays as it was, so other pointers to it, such
    // as sameFileAs, can still be followed.
    auto drop = [context](SoundAliasBuild *&run) {
        run = run->next;
        context->removed++;
    };
    while (a && b)
    {
        const int order = context->compare(a, b);
        // Taking from the left run on equal keys keeps the sort stable when duplicates are not
        // resolved.
        if (order < 0 || (order == 0 && !context->resolveDuplicates))
        {
            take(a);
            continue;
        }
        if (order > 0)
        {
            take(b);
            continue;
        }
        if ((a->isVariant || b->isVariant) && !I_CompareCaseless(a->fileName, b->fileName))
        {
            if (!a->isVariant)
            {
                // The explicit row takes over the variant's sequence, and so its place among rows
                // of the same name. It stays at the head of its run and is compared again with the
                // next record.
                a->sequence = b->sequence;
                drop(b);
            }
            else
            {
                // The explicit row stays; of two variants, the second.
                b->sequence = a->sequence;
                drop(a);
            }
            continue;
        }
        // Different sequences are not duplicates: both rows stay, the lower sequence first.
        if (a->sequence != b->sequence)
        {
            if (a->sequence < b->sequence)
                take(a);
            else
                take(b);
            continue;
        }
        // Same name and same sequence from here on. Within one source file neither row can be
        // preferred, so both go; otherwise a positive result means a's file sorts later and a is
        // kept.
        const int files = I_CompareCaseless(a->sourceFile, b->sourceFile);
        if (!files)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: sound alias file %s: duplicate alias '%s'\n",
                                    a->sourceFile, a->aliasName);
            drop(a);
            drop(b);
        }
        else if (files > 0)
            drop(b);
        else
            drop(a);
    }
    *tail = a ? a : b;
    return result;
}

// Splits by counting, so length must be the real length of the list. A run of 5 is cut into 2 and
// 3, and the left part must be ended with null before it is sorted by itself.
SoundAliasBuild *Snd_SortRun(SoundAliasBuild *list, int length, SndSortContext *context)
{
    if (length <= 1)
    {
        if (list)
            list->next = nullptr;
        return list;
    }
    const int half = length / 2;
    SoundAliasBuild *middle = list;
    for (int i = 1; i < half; i++)
        middle = middle->next;
    SoundAliasBuild *right = middle->next;
    middle->next = nullptr;
    SoundAliasBuild *left = Snd_SortRun(list, half, context);
    right = Snd_SortRun(right, length - half, context);
    return Snd_MergeRuns(left, right, context);
}

// Bump allocation from the blocks of one build, bounded by what was counted.
struct SndBuildArena
{
    char *strings;
    int stringsLeft;
    SoundFile *files;
    int fileCapacity;
    SndLoadedFile *loaded;
    int loadedUsed;

    const char *CopyString(const char *text)
    {
        // The terminator counts too. Null is returned when the text does not fit, and nothing is
        // used up in that case.
        const int size = static_cast<int>(std::strlen(text)) + 1;
        if (size > stringsLeft)
            return nullptr;
        char *copy = strings;
        std::memcpy(copy, text, static_cast<size_t>(size));
        strings += size;
        stringsLeft -= size;
        return copy;
    }
};

// The primed file is opened by its folder and name below "sound/".
void Snd_SetPrimedFileNames(SoundFile *file, const char *path)
{
    // The name points into path and is not copied, so path must live as long as the file record.
    // With the name at offset 2 of "a/b.wav", the folder length is 2 - 1 = 1 and the folder is
    // "a"; without a folder it is an empty string.
    const char *name = Com_FileNameOf(path);
    const int folderLength = static_cast<int>(name - path) - (name > path ? 1 : 0);
    char *folder = static_cast<char *>(Hunk_Alloc(folderLength + 1));
    std::memcpy(folder, path, static_cast<size_t>(folderLength));
    folder[folderLength] = 0;
    file->folder = folder;
    file->name = name;
}

// The sound-file record of a record: its file group's, made when the group
// meets its first record in name order.
SoundFile *Snd_SoundFileOf(SoundAliasBuild *record, SoundFileSlotTable *fileTable, SndBuildArena *arena)
{
    // The record is kept by the group's opener. The opener may itself have been dropped by the
    // last name sort; it still serves as the place where the group finds its sound file.
    SoundAliasBuild *owner = record->sameFileAs ? record->sameFileAs : record;
    if (!owner->soundFile)
    {
        const char *fileName = arena->CopyString(owner->fileName);
        if (!fileName || fileTable->count >= arena->fileCapacity)
            return nullptr;
        SoundFile *file = &arena->files[fileTable->count++];
        file->kind = static_cast<uint8_t>(owner->loadType);
        if (owner->loadType == 1)
        {
            file->exists = 0;
            // Needs no check of its own: one is taken per sound-file record at most, and both
            // blocks hold fileCapacity entries.
            SndLoadedFile *loaded = &arena->loaded[arena->loadedUsed++];
            loaded->name = fileName;
            file->loaded = loaded;
        }
        else if (owner->loadType == 3)
        {
            Snd_SetPrimedFileNames(file, fileName);
            Com_LoadPrimedSoundFile(file);
        }
        else
            file->primed = nullptr;
        owner->soundFile = file;
    }
    record->soundFile = owner->soundFile;
    return record->soundFile;
}
}  // namespace

// --- Sorting -------------------------------------------------------------------------------

int Com_CompareAliasNames(const SoundAliasBuild *a, const SoundAliasBuild *b)
{
    return I_CompareCaseless(a->aliasName, b->aliasName);
}

// File name first, then load type, so that records which may share a sound file end up next to
// each other. The alias name only orders records within such a group.
int Com_CompareAliasFiles(const SoundAliasBuild *a, const SoundAliasBuild *b)
{
    const int files = I_CompareCaseless(a->fileName, b->fileName);
    if (files)
        return files;
    if (a->loadType != b->loadType)
        return a->loadType - b->loadType;
    return Com_CompareAliasNames(a, b);
}

// Relinks the records in place, so the old head may end up in the middle: callers must go on with
// the returned head. An empty list gives null and a count of 0.
SoundAliasBuild *Com_SortBuildSoundAliases(SoundAliasBuild *list, int *count, SndBuildCompareFn compare,
                                           bool resolveDuplicates)
{
    // The length is taken from the list itself, so a stale count cannot cut it.
    int length = 0;
    for (const SoundAliasBuild *record = list; record; record = record->next)
        length++;
    SndSortContext context{compare, resolveDuplicates, 0};
    list = Snd_SortRun(list, length, &context);
    *count = length - context.removed;
    return list;
}

// --- Building a slot --------------------------------------------------------------------------

void Com_BuildSoundAliasLists(SoundAliasSlotTable *slotTable, SoundFileSlotTable *fileTable)
{
    // Cleared before anything can return, so a build without records leaves empty tables instead
    // of those of the previous build.
    slotTable->aliases = nullptr;
    slotTable->count = 0;
    fileTable->files = nullptr;
    fileTable->count = 0;
    if (!snd_buildAliases)
        return;

    int count = snd_buildAliasCount;
    SoundAliasBuild *list = Com_SortBuildSoundAliases(snd_buildAliases, &count, Com_CompareAliasNames, true);
    snd_buildAliases = list;
    snd_buildAliasCount = count;
    // The list can become empty here, for example when its only two rows are duplicates from the
    // same source file.
    if (!list)
        return;

    // File groups: equal file names (ignoring case) of one load type share a
    // sound-file record.
    list = Com_SortBuildSoundAliases(list, &count, Com_CompareAliasFiles, false);
    // From here to the end of the second name sort the build list is in file order, and
    // snd_buildAliases may point into its middle.
    int fileCount = 0;
    int stringBytes = 0;
    SoundAliasBuild *opener = nullptr;
    for (SoundAliasBuild *record = list; record; record = record->next)
    {
        record->soundFile = nullptr;
        if (opener && !I_CompareCaseless(record->fileName, opener->fileName) && record->loadType == opener->loadType)
            record->sameFileAs = opener;
        else
        {
            opener = record;
            record->sameFileAs = nullptr;
            fileCount++;
            stringBytes += static_cast<int>(std::strlen(record->fileName)) + 1;
        }
    }

    // Back to name order, since the lists below need the records of one name side by side.
    // Duplicates can be removed here again, so the count is taken anew before it sizes any block.
    list = Com_SortBuildSoundAliases(list, &count, Com_CompareAliasNames, true);
    snd_buildAliases = list;
    snd_buildAliasCount = count;
    if (!list)
        return;
    // Counts exactly what the last loop copies: a name once per run of equal names, and a subtitle
    // for each record that has one. "Boom", "boom" and "step" make 2 names and 5 + 5 bytes.
    int nameCount = 0;
    const SoundAliasBuild *previous = nullptr;
    for (const SoundAliasBuild *record = list; record; record = record->next)
    {
        if (!previous || I_CompareCaseless(record->aliasName, previous->aliasName))
        {
            nameCount++;
            stringBytes += static_cast<int>(std::strlen(record->aliasName)) + 1;
        }
        if (record->subtitle)
            stringBytes += static_cast<int>(std::strlen(record->subtitle)) + 1;
        previous = record;
    }

    Com_SoundAliasIndexInit(nameCount);
    uint8_t *aliases = static_cast<uint8_t *>(Hunk_Alloc(count * SND_ALIAS_RECORD_SIZE));
    // A list is taken for every record at most (one per name unless the
    // index refuses a name).
    auto *lists = static_cast<SoundAliasList *>(Hunk_Alloc(count * static_cast<int>(sizeof(SoundAliasList))));
    SndBuildArena arena{};
    arena.files = static_cast<SoundFile *>(Hunk_Alloc(fileCount * static_cast<int>(sizeof(SoundFile))));
    arena.fileCapacity = fileCount;
    arena.loaded = static_cast<SndLoadedFile *>(Hunk_Alloc(fileCount * static_cast<int>(sizeof(SndLoadedFile))));
    arena.strings = static_cast<char *>(Hunk_Alloc(stringBytes));
    arena.stringsLeft = stringBytes;
    slotTable->aliases = reinterpret_cast<SoundAlias *>(aliases);
    fileTable->files = arena.files;

    int listCount = 0;
    const char *lastName = nullptr;
    SoundAliasList *current = nullptr;
    for (SoundAliasBuild *record = list; record; record = record->next)
    {
        // Copied once per distinct name; the spelling of the first record in the run is the one
        // that is kept.
        if (!lastName || I_CompareCaseless(record->aliasName, lastName))
            lastName = arena.CopyString(record->aliasName);
        if (record->subtitle)
            record->subtitle = arena.CopyString(record->subtitle);
        if (!lastName)
            break;
        // A refused name leaves current null, so each further record of that name takes another
        // list and tries again. That is why there are as many lists as records.
        if (!current || I_CompareCaseless(current->aliasName, record->aliasName))
        {
            SoundAliasList *added = &lists[listCount++];
            // The index must know the list before aliasName is set, but the name has to be in
            // place before the next add, which compares against it.
            if (!Com_SoundAliasIndexAdd(lastName, added))
            {
                Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: alias '%s' already added - ignoring\n",
                                        record->aliasName);
                current = nullptr;
                continue;
            }
            added->aliasName = lastName;
            // A list owns a contiguous run of alias records. The count is raised only after this,
            // so when 3 records are already entered the new list starts at record 3.
            added->head = reinterpret_cast<SoundAlias *>(aliases + slotTable->count * SND_ALIAS_RECORD_SIZE);
            current = added;
        }
        Snd_SoundFileOf(record, fileTable, &arena);
        slotTable->count++;
        current->count++;
    }
}

// --- Name index ---------------------------------------------------------------------------------

void Com_SoundAliasIndexInit(int count)
{
    // Half as many slots again as names, rounded up: 1 name gives 2 slots, 10 give 15. Some slot
    // thus stays empty and ends the probing for an unknown name. Empty slots are recognised by
    // null, so the block must come zeroed.
    snd_aliasIndexSize = count > 0 ? (3 * count + 1) / 2 : 0;
    snd_aliasIndexCount = 0;
    snd_aliasIndex = snd_aliasIndexSize ? static_cast<SoundAliasList **>(Hunk_Alloc(
                                              snd_aliasIndexSize * static_cast<int>(sizeof(SoundAliasList *))))
                                        : nullptr;
}

// Linear probing from the hashed slot, wrapping at the end. False means that there is no index,
// that the name is present under any case, or that every slot is taken.
bool Com_SoundAliasIndexAdd(const char *name, SoundAliasList *list)
{
    if (!snd_aliasIndexSize)
        return false;
    uint32_t slot = Snd_HashAliasName(name) % static_cast<uint32_t>(snd_aliasIndexSize);
    for (int probe = 0; probe < snd_aliasIndexSize; probe++)
    {
        SoundAliasList *&entry = snd_aliasIndex[slot];
        if (!entry)
        {
            entry = list;
            snd_aliasIndexCount++;
            return true;
        }
        if (!I_CompareCaseless(entry->aliasName, name))
            return false;
        slot = (slot + 1) % static_cast<uint32_t>(snd_aliasIndexSize);
    }
    return false;
}

// Only forgets the index; the hunk block is not released here. Lookups find nothing until the next
// Com_SoundAliasIndexInit and its adds.
void Com_SoundAliasIndexClear()
{
    snd_aliasIndex = nullptr;
    snd_aliasIndexSize = 0;
    snd_aliasIndexCount = 0;
}

int Com_SoundAliasIndexSize() { return snd_aliasIndexSize; }

SoundAliasList *Com_FindSoundAliasList(const char *name)
{
    if (!snd_aliasIndexSize || !name)
        return nullptr;
    uint32_t slot = Snd_HashAliasName(name) % static_cast<uint32_t>(snd_aliasIndexSize);
    for (int probe = 0; probe < snd_aliasIndexSize; probe++)
    {
        SoundAliasList *entry = snd_aliasIndex[slot];
        // Entries are never removed one by one, so an empty slot proves that the name was not
        // added.
        if (!entry)
            return nullptr;
        if (!I_CompareCaseless(entry->aliasName, name))
            return entry;
        slot = (slot + 1) % static_cast<uint32_t>(snd_aliasIndexSize);
    }
    return nullptr;
}

// --- Lookups ---------------------------------------------------------------------------------------

SoundAliasList *Com_FindSoundAliasAsset(const char *name)
{
    // Without a default sound asset nothing is looked up.
    if (!DB_DefaultXAssetExists(ASSET_TYPE_SOUND))
        return nullptr;
    // Asked first, so that a miss does not register a default copy.
    if (DB_XAssetUsesDefault(ASSET_TYPE_SOUND, name))
        return nullptr;
    return DB_LookupXAssetHeader(ASSET_TYPE_SOUND, name, false).sound;
}

SoundAliasList *Com_FindSoundAliasAnySource(const char *name)
{
    if (Com_UsingFastFiles())
        return Com_FindSoundAliasAsset(name);
    return Com_FindSoundAliasList(name);
}

SoundAliasList **Com_CurrentSoundAliasRef() { return snd_currentAliasRef; }

// The reference itself must not be null, though what it points to may be. On success the slot is
// overwritten with the list found by name.
SoundAliasList *Com_ResolveSoundAlias(SoundAliasList **reference)
{
    if (!*reference)
        return nullptr;
    snd_currentAliasRef = reference;
    DB_LoadSoundAliasRef(0);
    // The slot now points to the alias name record, whose first field is
    // the name.
    const void *nameRecord = *reference;
    if (!nameRecord)
        return nullptr;
    const char *name;
    std::memcpy(&name, nameRecord, sizeof(name));
    if (!name)
        return nullptr;
    *reference = DB_LookupXAssetHeader(ASSET_TYPE_SOUND, name, true).sound;
    return *reference;
}

// --- Sound files -------------------------------------------------------------------------------------

void Com_LoadPrimedSoundFile(SoundFile *file)
{
    char path[256];
    Com_FormatBuffer(path, sizeof(path), "sound/%s/%s", file->folder ? file->folder : "", file->name ? file->name : "");
    // Set only at the very end to the data, so each failed path leaves null here.
    file->primed = nullptr;
    auto *data = static_cast<SndPrimedData *>(Hunk_Alloc(sizeof(SndPrimedData)));
    data->buffer = static_cast<uint8_t *>(Hunk_Alloc(SND_PRIMED_BUFFER_SIZE));
    data->size = SND_PRIMED_BUFFER_SIZE;

    FileHandle handle = 0;
    if (FS_FOpenFileReadMain(path, &handle) < 0 || !handle)
    {
        Com_PrintToChannel(CON_CHANNEL_ERROR, "Sound file '%s' could not be opened.\n", path);
        return;
    }
    const int read = FS_Read(data->buffer, SND_PRIMED_BUFFER_SIZE, handle);
    // The size becomes the number of bytes read. A file longer than the buffer is present with its
    // first SND_PRIMED_BUFFER_SIZE bytes only.
    data->size = read > 0 ? read : 0;
    FS_CloseHandle(handle);
    if (!data->size)
    {
        Com_PrintToChannel(CON_CHANNEL_ERROR, "Sound file '%s' could not be read.\n", path);
        return;
    }
    file->primed = data;
}

void Com_SoundFileDisplayName(const SoundFile *file, char *text, int size)
{
    // Kind 1 carries its whole path in the loaded record; the others are shown as folder and name
    // with a backslash between them.
    if (file->kind == 1 && file->loaded)
        I_CopyBounded(text, file->loaded->name ? file->loaded->name : "", size);
    else
        Com_FormatBuffer(text, size, "%s\\%s", file->folder ? file->folder : "", file->name ? file->name : "");
}
