// OS file wrappers and OS path helpers.
#include "filesystem/fs_os.h"

#include "filesystem/fs_local.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Files the server creates hold its configuration, logs and statistics: they
// are made readable by their owner only (0600).  An existing file keeps its
// mode.
FILE *Sys_FileOpenCreating(const char *path, int flags, const char *mode)
{
    // fopen cannot set the mode of a new file, so the descriptor is opened first and then wrapped.
    // O_CLOEXEC keeps it from passing to programs started by exec.
    int fd = open(path, flags | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, mode);
    // A failed fdopen leaves the descriptor open; after a successful one, fclose closes both.
    if (!file)
        close(fd);
    return file;
}
}  // namespace

FILE *Sys_FileOpenAppend(const char *path) { return Sys_FileOpenCreating(path, O_WRONLY | O_APPEND, "a"); }
// fdopen does not truncate, whatever its mode string says, so O_TRUNC has to empty the file.
FILE *Sys_FileOpenWriteText(const char *path) { return Sys_FileOpenCreating(path, O_RDWR | O_TRUNC, "w+"); }
FILE *Sys_FileOpenWrite(const char *path) { return Sys_FileOpenCreating(path, O_WRONLY | O_TRUNC, "wb"); }
FILE *Sys_FileOpenReadText(const char *path) { return std::fopen(path, "r"); }
FILE *Sys_FileOpenRead(const char *path) { return std::fopen(path, "rb"); }
// Unlike the creating openers, this needs an existing file and keeps its content.
FILE *Sys_FileOpenReadWrite(const char *path) { return std::fopen(path, "r+b"); }
FILE *Sys_FileOpenCreateReadWrite(const char *path) { return Sys_FileOpenCreating(path, O_RDWR | O_TRUNC, "w+b"); }

int Sys_FileRead(void *buffer, int length, FILE *file)
{
    // A negative length would turn into a huge size_t in the cast below.
    if (length <= 0)
        return 0;
    // The count falls short of length at the end of the file or on an error, so callers compare
    // the two.
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(length), file));
}

int Sys_FileWrite(const void *buffer, int length, FILE *file)
{
    if (length <= 0)
        return 0;
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(length), file));
}

// Maps the file system's own origin values to those of stdio. Returns 0 on success; an unknown
// origin also gives 0, without moving.
int Sys_FileSeek(FILE *file, int offset, int origin)
{
    switch (origin)
    {
    case FS_SEEK_CUR:
        return std::fseek(file, offset, SEEK_CUR);
    case FS_SEEK_END:
        return std::fseek(file, offset, SEEK_END);
    case FS_SEEK_SET:
        return std::fseek(file, offset, SEEK_SET);
    default:
        return 0;
    }
}

int Sys_FileTell(FILE *file) { return static_cast<int>(std::ftell(file)); }

// Measures by seeking to the end and then restores the position, so it can be called in the middle
// of reading.
int Sys_FileLength(FILE *file)
{
    long position = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    long end = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    return static_cast<int>(end);
}

void Sys_FileClose(FILE *file) { std::fclose(file); }

// Turns each run of separators of either kind into one '/', in place: "a//b\\c" becomes "a/b/c".
// The output never gets ahead of the input, so no second buffer is needed.
void FS_CollapseSlashes(char *text)
{
    char *out = text;
    for (const char *in = text; *in;)
    {
        if (*in == '/' || *in == '\\')
        {
            *out++ = '/';
            while (*in == '/' || *in == '\\')
                in++;
            continue;
        }
        *out++ = *in++;
    }
    *out = 0;
}

// Replaces character for character, ':' included, and keeps the length; runs of separators are not
// merged here.
void FS_NormalizeSlashes(char *text)
{
    for (char *c = text; *c; c++)
    {
        if (*c == '\\' || *c == ':')
            *c = '/';
    }
}

// Joins base, game folder and relative name with '/'. An empty or null game folder stands for the
// current fs_gamedir. A path that is too long gives an empty string when quiet and a fatal error
// otherwise, so quiet callers must check out[0].
void FS_BuildOSPath(const char *base, const char *gameFolder, const char *relativeName, char *out, int quiet)
{
    if (!gameFolder || !gameFolder[0])
        gameFolder = fs_gamedir;
    if (!base)
        base = "";
    if (!relativeName)
        relativeName = "";
    size_t lb = std::strlen(base), lg = std::strlen(gameFolder), lq = std::strlen(relativeName);
    // 253 characters, two separators and the terminator make 256 bytes. The test has to come
    // before the copies, which check nothing themselves.
    if (lb + lg + lq > 253)
    {
        if (quiet)
        {
            out[0] = 0;
            return;
        }
        Com_RaiseError(ERR_FATAL, "\025FS_BuildOSPath: os path length exceeded");
    }
    std::memcpy(out, base, lb);
    out[lb] = '/';
    std::memcpy(out + lb + 1, gameFolder, lg);
    out[lb + 1 + lg] = '/';
    std::memcpy(out + lb + 2 + lg, relativeName, lq + 1);
    FS_CollapseSlashes(out);
}

void FS_BuildOSPathChecked(const char *base, const char *gameFolder, const char *relativeName, char *out)
{
    FS_BuildOSPath(base, gameFolder, relativeName, out, 0);
}

// Returns true when the path is refused. The search covers the whole string, so a name such as
// "a..b" is refused too.
bool FS_RefuseRelativePath(const char *osPath)
{
    if (!std::strstr(osPath, "..") && !std::strstr(osPath, "::"))
        return false;
    Com_PrintWarningToChannel(CON_CHANNEL_FILES, "WARNING: refusing to create relative path \"%s\"\n", osPath);
    return true;
}

// Creates the folders above the last component: "/home/a/b.cfg" tries "/home" and then "/home/a".
// Returns 1 only for a refused path. Results of mkdir are ignored, since it also fails for folders
// that exist; a real failure shows when the file is opened.
int FS_MakeParentDirs(const char *osPath)
{
    if (FS_RefuseRelativePath(osPath))
        return 1;
    char path[FS_OS_PATH_SIZE];
    I_CopyBounded(path, osPath, sizeof(path));
    // Starting at the second character keeps a leading '/' from being cut to an empty path.
    for (char *c = path + 1; *c; c++)
    {
        if (*c != '/')
            continue;
        *c = 0;
        // The folders made here lie below the home path: private to the owner.
        mkdir(path, 0700);
        *c = '/';
    }
    return 0;
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool FS_OSPathExists(const char *osPath)
{
    FILE *file = Sys_FileOpenRead(osPath);
    if (!file)
        return false;
    Sys_FileClose(file);
    return true;
}

int FS_RemoveOSPath(const char *osPath) { return std::remove(osPath); }

// Writes a temporary file beside the target and renames it over the old one, so a reader finds
// either the old content or the complete new content. On failure the temporary file is removed and
// the old file stays.
bool FS_ReplaceOSFile(const char *osPath, const void *data, int length)
{
    char temp[FS_OS_PATH_SIZE + 8];
    Com_FormatBuffer(temp, sizeof(temp), "%s.tmp", osPath);
    FILE *file = Sys_FileOpenWrite(temp);
    if (!file)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_FILES, "ERROR: cannot open %s for writing\n", temp);
        return false;
    }
    // The replacement keeps the mode of the file it replaces.
    struct stat old;
    if (stat(osPath, &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fileno(file), old.st_mode & 07777);
    // The data must be on the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file. fflush empties the stdio buffer, and fsync then writes out what the
    // system holds.
    const bool written =
        Sys_FileWrite(data, length, file) == length && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    Sys_FileClose(file);
    if (!written || std::rename(temp, osPath) != 0)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_FILES, "ERROR: cannot write %s\n", osPath);
        std::remove(temp);
        return false;
    }
    // The new name is on the disk too once its folder is.
    char folder[FS_OS_PATH_SIZE];
    I_CopyBounded(folder, osPath, sizeof(folder));
    // For a file directly below the root, the cut comes after the slash, so the folder is "/" and
    // not an empty string. A path without a slash skips this step.
    if (char *slash = std::strrchr(folder, '/'))
    {
        *(slash == folder ? slash + 1 : slash) = 0;
        const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The rename has already taken effect, so a folder that cannot be opened does not turn the
        // result into a failure.
        if (fd >= 0)
        {
            fsync(fd);
            close(fd);
        }
    }
    return true;
}

// Reads the whole source into memory before touching the target, so a short read leaves the target
// as it was.
bool FS_CopyFile(const char *fromOSPath, const char *toOSPath)
{
    // Only a regular file is copied: a folder opens for reading but has no
    // bytes to give.
    struct stat status;
    FILE *from = stat(fromOSPath, &status) == 0 && S_ISREG(status.st_mode) ? Sys_FileOpenRead(fromOSPath) : nullptr;
    if (!from)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_FILES, "ERROR: FS_CopyFile: %s is not a file that can be read\n",
                                fromOSPath);
        return false;
    }
    int length = Sys_FileLength(from);
    // malloc(0) may return null, which would look like running out of memory; an empty file
    // therefore gets one byte.
    void *buffer = std::malloc(length > 0 ? static_cast<size_t>(length) : 1);
    if (!buffer)
    {
        Sys_FileClose(from);
        Sys_OutOfMemory("filesystem/fs_os", __LINE__);
    }
    // An empty file passes, as 0 bytes read equals its length; a negative length from a failed
    // measurement does not.
    const bool read = length >= 0 && Sys_FileRead(buffer, length, from) == length;
    Sys_FileClose(from);
    if (!read)
    {
        std::free(buffer);
        Com_PrintErrorToChannel(CON_CHANNEL_FILES, "ERROR: FS_CopyFile: short read of %s\n", fromOSPath);
        return false;
    }
    const bool copied = !FS_MakeParentDirs(toOSPath) && FS_ReplaceOSFile(toOSPath, buffer, length);
    std::free(buffer);
    return copied;
}

// The two files are not treated alike: a missing first file is a fatal error, while a missing
// second one just means they differ.
bool FS_FileCompare(const char *osPath1, const char *osPath2)
{
    FILE *first = Sys_FileOpenRead(osPath1);
    if (!first)
        Com_RaiseError(ERR_FATAL, "\025FS_FileCompare: %s does not exist\n", osPath1);
    FILE *second = Sys_FileOpenRead(osPath2);
    if (!second)
    {
        Sys_FileClose(first);
        return false;
    }
    int length = Sys_FileLength(first);
    // Files of different length cannot be equal, so nothing needs to be read.
    if (Sys_FileLength(second) != length)
    {
        Sys_FileClose(first);
        Sys_FileClose(second);
        return false;
    }
    size_t size = length > 0 ? static_cast<size_t>(length) : 1;
    char *a = static_cast<char *>(std::malloc(size));
    char *b = static_cast<char *>(std::malloc(size));
    if (!a || !b)
        Sys_OutOfMemory("filesystem/fs_os", __LINE__);
    bool shortRead = Sys_FileRead(a, length, first) != length || Sys_FileRead(b, length, second) != length;
    Sys_FileClose(first);
    Sys_FileClose(second);
    if (shortRead)
    {
        // The buffers are freed before the error is raised, not after it.
        std::free(a);
        std::free(b);
        Com_RaiseError(ERR_FATAL, "\025Short read in FS_FileCompare()\n");
    }
    bool same = std::memcmp(a, b, static_cast<size_t>(length)) == 0;
    std::free(a);
    std::free(b);
    return same;
}

namespace
{
inline int FS_FoldPathChar(int c)
{
    if (c >= 'a' && c <= 'z')
        return c - ('a' - 'A');
    if (c == '\\' || c == ':')
        return '/';
    return c;
}
}  // namespace

// Orders paths without regard to case and with '\\', ':' and '/' as equals. The terminator takes
// part, so "ab" sorts before "abc".
int FS_PathCompare(const char *a, const char *b)
{
    for (;;)
    {
        // The cast fixes the sign whatever plain char is on the platform: bytes from 128 up count
        // as negative and sort before ASCII.
        int ca = FS_FoldPathChar(static_cast<signed char>(*a++));
        int cb = FS_FoldPathChar(static_cast<signed char>(*b++));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// Tells equal from different and gives no order, so it cannot serve for sorting.
int FS_FilenameCompare(const char *a, const char *b) { return FS_PathCompare(a, b) ? -1 : 0; }

void FS_FormatBspPath(char *out, int size, const char *mapName)
{
    Com_FormatBuffer(out, size, "maps/mp/%s.mapbsp", mapName);
}

// Undoes FS_FormatBspPath: "maps/mp/mp_x.mapbsp" gives "mp_x". The result lies in a static buffer
// that the next call overwrites.
const char *FS_MapNameFromPath(const char *path)
{
    static char mapName[64];
    if (!I_CompareCaselessN(path, "maps/mp/", 8))
        path += 8;
    // Over-long names are cut to the buffer; the extension is dropped first.
    char name[FS_OS_PATH_SIZE];
    I_CopyBounded(name, path, sizeof(name));
    size_t length = std::strlen(name);
    // Seven characters are cut, the length of ".mapbsp"; a shorter name ending in "bsp" becomes
    // empty.
    if (length >= 3 && !I_CompareCaseless(name + length - 3, "bsp"))
        name[length >= 7 ? length - 7 : 0] = 0;
    I_CopyBounded(mapName, name, sizeof(mapName));
    for (char *c = mapName; *c; c++)
    {
        // Without '%' the name holds no conversion, should it end up in a format string.
        if (*c == '%')
            *c = '_';
    }
    return mapName;
}

// Adds shift to each character, so a second call with the negated shift restores the text. The
// result is overwritten by the next call, and longer text is cut to the buffer.
const char *FS_ShiftString(const char *text, int shift)
{
    static char shifted[FS_OS_PATH_SIZE];
    int i = 0;
    for (; text[i] && i < FS_OS_PATH_SIZE - 1; i++)
        shifted[i] = static_cast<char>(text[i] + shift);
    shifted[i] = 0;
    return shifted;
}

// Shifts the pattern, not the text: "ab" with shift 1 is searched for as "bc". The result points
// into text, or is null when nothing is found, and the buffer of FS_ShiftString is left alone.
const char *FS_FindShifted(const char *text, const char *pattern, int shift)
{
    char shifted[FS_OS_PATH_SIZE];
    int i = 0;
    for (; pattern[i] && i < FS_OS_PATH_SIZE - 1; i++)
        shifted[i] = static_cast<char>(pattern[i] + shift);
    shifted[i] = 0;
    return std::strstr(text, shifted);
}
