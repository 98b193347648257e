// The archive lists behind pure servers: the referenced list (archives files
// were read from since the last restart) and the pure list.  This dedicated
// server only ever clears the pure list.
#include "filesystem/fs_local.h"

#include "universal/com_memory.h"
#include "universal/com_string.h"

#include <cstring>

int32_t fs_fakeChecksum;
int32_t fs_pureCount;

namespace
{
constexpr int FS_MAX_PURE = 1024;

struct ReferencedArchive
{
    ReferencedArchive *next;
    int32_t checksum;
    char baseName[FS_OS_PATH_SIZE];
    char gameFolder[FS_OS_PATH_SIZE];
};

int32_t fs_pureChecksums[FS_MAX_PURE];
ReferencedArchive *fs_referencedArchives;
} // namespace

bool FS_PureListActive() { return fs_pureCount > 0; }

bool FS_ChecksumOnPureList(int32_t checksum)
{
    for (int i = 0; i < fs_pureCount; i++)
    {
        if (fs_pureChecksums[i] == checksum)
            return true;
    }
    return false;
}

void FS_SetPureList(const char *, const char *) { FS_ClearPureList(); }

void FS_ClearPureList() { fs_pureCount = 0; }

void FS_AddReferencedArchive(SearchPathNode *node)
{
    if (!node || !node->archive || node->localized)
        return;
    const ArchiveRecord *archive = node->archive;
    ReferencedArchive **link = &fs_referencedArchives;
    for (; *link; link = &(*link)->next)
    {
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
        ReferencedArchive *next = fs_referencedArchives->next;
        Z_FreeBlock(fs_referencedArchives);
        fs_referencedArchives = next;
    }
}

void FS_ClearArchiveReferences()
{
    for (SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (node->archive)
            node->archive->referenced = 0;
    }
}
