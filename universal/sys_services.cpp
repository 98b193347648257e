// Operating-system services: numbered locks, clocks, standard folders,
// directory listing and helpers, the user name and the system dvars.
#include "universal/com_startup.h"
#include "universal/sys_services.h"

#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "filesystem/filesystem.h"
#include "network/network.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

// --- Numbered locks -------------------------------------------------------------

namespace
{
// One recursive mutex per CriticalSection number, and the number itself is the index. Recursive
// means that a thread already holding a lock can take it again without blocking, but must then
// release it as many times as it took it.
pthread_mutex_t sys_locks[CRITSECT_COUNT];
std::once_flag sys_locksOnce;
// Set only after all mutexes exist. The release store in Sys_InitLocks pairs with its acquire
// load, so a thread that reads true also sees the finished mutexes.
std::atomic<bool> sys_locksReady;

void Sys_CreateLocks()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    for (pthread_mutex_t &lock : sys_locks)
        pthread_mutex_init(&lock, &attributes);
    // The attributes are read only by pthread_mutex_init, so destroying them here leaves the
    // mutexes as they are.
    pthread_mutexattr_destroy(&attributes);
}
}  // namespace

// Process start makes the locks before anything takes one; the first take in a
// program that skipped it (the test programs) makes them too.  Every lock
// taken checks this, so once they exist the check is one load.
void Sys_InitLocks()
{
    if (sys_locksReady.load(std::memory_order_acquire))
        return;
    // Threads that arrive together before the flag is set all reach this call. One runs
    // Sys_CreateLocks and the others wait for it, and each then stores the same true.
    std::call_once(sys_locksOnce, Sys_CreateLocks);
    sys_locksReady.store(true, std::memory_order_release);
}

void Sys_AcquireLock(int number)
{
    Sys_InitLocks();
    pthread_mutex_lock(&sys_locks[number]);
}

// Does not call Sys_InitLocks: the calling thread must already hold the lock, so the mutexes exist
// by then.
void Sys_ReleaseLock(int number) { pthread_mutex_unlock(&sys_locks[number]); }

// --- Clocks ---------------------------------------------------------------------

namespace
{
// The whole second of the first real clock reading, with 0 meaning "not read yet". Because the
// base has no milliseconds, elapsed time counts from the start of that second: a first reading at
// 1000.900 s gives 900, and one at 1002.345 s gives (1002 - 1000) * 1000 + 345 = 2345.
int32_t sys_timeBase;
int (*sys_timeSource)();

// The elapsed milliseconds of a reading of the real clock.
int32_t Sys_ElapsedFromReading(const timeval &now)
{
    const int32_t second = static_cast<int32_t>(now.tv_sec);
    const int32_t milliseconds = static_cast<int32_t>(now.tv_usec / 1000);
    if (!sys_timeBase)
    {
        sys_timeBase = second;
        return milliseconds;
    }
    // Unsigned arithmetic wraps like the 32-bit clock it stands for.
    return static_cast<int32_t>(static_cast<uint32_t>(second - sys_timeBase) * 1000u +
                                static_cast<uint32_t>(milliseconds));
}
}  // namespace

int32_t Sys_ElapsedMilliseconds()
{
    // With a source set the real clock is not read here, so sys_timeBase stays unset until a real
    // reading is converted.
    if (sys_timeSource)
        return sys_timeSource();
    timeval now{};
    gettimeofday(&now, nullptr);
    return Sys_ElapsedFromReading(now);
}

int32_t Sys_ElapsedMillisecondsAndWall(int64_t *wallMicroseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    *wallMicroseconds = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
    // The wall time above comes from the real clock even when a time source supplies the
    // milliseconds. Without a source both values describe the same instant.
    return sys_timeSource ? sys_timeSource() : Sys_ElapsedFromReading(now);
}

void Sys_SetTimeSource(int (*source)()) { sys_timeSource = source; }

int32_t Sys_AbsoluteMilliseconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // The seconds are multiplied as unsigned 32-bit values, so the product wraps by definition
    // instead of overflowing a signed type. The result can be negative, and only differences
    // between nearby readings are meaningful.
    return static_cast<int32_t>(static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_usec / 1000));
}

// --- User and system dvars --------------------------------------------------

const char *Sys_UserName()
{
    // The C library may reuse the entry getpwuid returns, so the name is copied here. Each later
    // call writes this buffer again.
    static char name[SYS_PATH_SIZE];
    const passwd *entry = getpwuid(getuid());
    if (!entry || !entry->pw_name)
        return "player";
    I_CopyBounded(name, entry->pw_name, sizeof(name));
    return name;
}

namespace
{
CommandNode sys_inRestartCommand;

// Input devices do not exist on a dedicated server.
void Sys_InRestart_f() {}
}  // namespace

void Sys_DeclareSystemDvars()
{
    Cmd_AddCommand("in_restart", Sys_InRestart_f, &sys_inRestartCommand);
    Dvar_DeclareString("arch", "linux i386", DVAR_FLAG_READ_ONLY, "system platform");
    Dvar_DeclareString("username", Sys_UserName(), DVAR_FLAG_READ_ONLY, "username");
}

// --- Standard folders -----------------------------------------------------------

namespace
{
// In these four buffers an empty first character means "not set". sys_homePath holds either the
// override or the path built from HOME, whichever was stored last.
char sys_homePath[SYS_PATH_SIZE];
char sys_installDirectory[SYS_PATH_SIZE];
char sys_cdPath[SYS_PATH_SIZE];
char sys_workingDirectory[SYS_PATH_SIZE];

constexpr const char *HOME_FOLDER_NAME = "/.zerura";
}  // namespace

void Sys_SetHomePathOverride(const char *path) { I_CopyBounded(sys_homePath, path, sizeof(sys_homePath)); }

void Sys_SetInstallDirectory(const char *path)
{
    I_CopyBounded(sys_installDirectory, path, sizeof(sys_installDirectory));
}

void Sys_SetCdPath(const char *path) { I_CopyBounded(sys_cdPath, path, sizeof(sys_cdPath)); }

const char *Sys_CdPath() { return sys_cdPath; }

const char *Sys_DefaultHomePath()
{
    // An override, or the result of an earlier call, returns here. An override is therefore used
    // as it stands: HOME is not consulted and no directory is made for it.
    if (sys_homePath[0])
        return sys_homePath;
    const char *home = std::getenv("HOME");
    if (!home)
        return "";
    // A HOME too long for the folder name would be cut into some other folder.
    if (std::strlen(home) + std::strlen(HOME_FOLDER_NAME) > SYS_PATH_SIZE - 1)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "HOME is too long for the home path; no home path is used\n");
        return "";
    }
    // Both parts fit after the length test: HOME may have at most 247 characters, and 247 + 8 for
    // the folder name + 1 for the terminator fills the 256 bytes exactly.
    I_CopyBounded(sys_homePath, home, sizeof(sys_homePath));
    I_strncat(sys_homePath, sizeof(sys_homePath), HOME_FOLDER_NAME);
    // The home folder holds the console log and the configuration: private.
    if (mkdir(sys_homePath, 0700) != 0 && errno != EEXIST)
    {
        // errno is saved first because the calls that build the message may change it.
        const int error = errno;
        Sys_Error("Unable to create directory \"%s\", error is %s(%d)\n", sys_homePath, std::strerror(error), error);
    }
    return sys_homePath;
}

const char *Sys_CurrentDirectory()
{
    // A failure, such as a working directory longer than the buffer, gives an empty string, not
    // null. The buffer is shared, so the next call overwrites the text returned by this one.
    if (!getcwd(sys_workingDirectory, SYS_PATH_SIZE - 1))
        sys_workingDirectory[0] = 0;
    sys_workingDirectory[SYS_PATH_SIZE - 1] = 0;
    return sys_workingDirectory;
}

const char *Sys_InstallDirectory()
{
    if (sys_installDirectory[0])
        return sys_installDirectory;
    // The fallback is not stored, so it follows later changes of the working directory until
    // Sys_SetInstallDirectory is given a path.
    return Sys_CurrentDirectory();
}

// --- Directory helpers -----------------------------------------------------------

namespace
{
std::string Sys_ForwardSlashes(const char *path)
{
    std::string copy(path);
    for (char &c : copy)
    {
        if (c == '\\')
            c = '/';
    }
    return copy;
}

// readdir reports a folder itself and its parent as entries. Following them while deleting would
// climb out of the tree, and counting them would make an empty folder look occupied.
bool Sys_IsDotEntry(const char *name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

// Deletes below folder; false at the first entry that cannot be deleted.
bool Sys_RemoveTreeContents(const std::string &folder)
{
    // A folder that cannot be opened for reading may still be empty, and then rmdir alone removes
    // it. If it has contents, rmdir fails and so does the whole deletion.
    DIR *directory = opendir(folder.c_str());
    if (!directory)
        return rmdir(folder.c_str()) == 0;
    bool ok = true;
    while (const dirent *entry = readdir(directory))
    {
        if (Sys_IsDotEntry(entry->d_name))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status
        {};
        // lstat: a link to a folder is removed as a link, never followed, so
        // nothing outside the tree is deleted.
        if (lstat(path.c_str(), &status) != 0)
        {
            ok = false;
            break;
        }
        if (S_ISDIR(status.st_mode))
            ok = Sys_RemoveTreeContents(path);
        else
            ok = std::remove(path.c_str()) == 0;
        if (!ok)
            break;
    }
    closedir(directory);
    // rmdir accepts only an empty folder, so the folder goes after its contents, and only if all
    // of them went. After a failure, the entries deleted so far stay deleted and the false result
    // passes up through every level.
    if (ok)
        ok = rmdir(folder.c_str()) == 0;
    return ok;
}
}  // namespace

int Sys_CreateDirectory(const char *path) { return mkdir(path, 0777); }

// False also covers a folder that is missing or cannot be opened. Files whose names begin with a
// dot count as entries.
bool Sys_DirectoryHasEntries(const char *path)
{
    DIR *directory = opendir(Sys_ForwardSlashes(path).c_str());
    if (!directory)
        return false;
    bool found = false;
    while (const dirent *entry = readdir(directory))
    {
        if (!Sys_IsDotEntry(entry->d_name))
        {
            found = true;
            break;
        }
    }
    closedir(directory);
    return found;
}

// Removes the named folder itself as well as its contents. The result is 1 when everything went
// and 0 when something could not be deleted. Backslashes in the path are read as folder
// separators.
int Sys_RemoveDirectoryTree(const char *path) { return Sys_RemoveTreeContents(Sys_ForwardSlashes(path)) ? 1 : 0; }

int32_t Sys_FileModificationTime(const char *path)
{
    struct stat status
    {};
    if (stat(path, &status) != 0)
        return -1;
    return static_cast<int32_t>(status.st_mtime);
}

void Sys_AddFileMode(const char *path, int bits)
{
    struct stat status
    {};
    if (stat(path, &status) != 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "stat('%s')  failed: errno %d\n", path, errno);
        return;
    }
    // Bits are only added to the present mode: octal 0644 with bits 0111 becomes 0755. The
    // messages below print these values in decimal.
    const int mode = static_cast<int>(status.st_mode) | bits;
    if (chmod(path, static_cast<mode_t>(mode)) != 0)
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "chmod('%s', %d) failed: errno %d\n", path, mode, errno);
    if (Dvar_GetInt(com_developer))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "chmod +%d '%s'\n", bits, path);
}

// --- Listing --------------------------------------------------------------------

namespace
{
constexpr int LIST_SCRATCH_SIZE = 32768;  // 8,192 name pointers
constexpr int LIST_ARENA_BLOCK_SIZE = 131072;
constexpr int LIST_ARENA_CATEGORY = 3;

HunkUserArena *Sys_CreateListArena()
{
    return Hunk_CreateUserArena(LIST_ARENA_BLOCK_SIZE, "Sys_ListFiles", false, false, false, LIST_ARENA_CATEGORY);
}

// Forms "%s/%s"; false when it does not fit (a cut path would name another
// file).
bool Sys_JoinListPath(char *out, const char *folder, const char *name)
{
    return Com_FormatBuffer(out, SYS_PATH_SIZE, "%s/%s", folder, name) < SYS_PATH_SIZE;
}

bool Sys_HasListExtension(const char *name, const char *extension, size_t extensionLength)
{
    const size_t nameLength = std::strlen(name);
    // A name needs at least one character more than the extension, which also keeps tail[-1]
    // inside the name. With extension "cfg", "map.cfg" gives tail = name + 4 with the dot just
    // before it, while the name "cfg" is refused here. The extension is passed without its dot.
    if (nameLength <= extensionLength)
        return false;
    const char *tail = name + nameLength - extensionLength;
    return tail[-1] == '.' && !I_CompareCaseless(tail, extension);
}

// Pops the scratch block on every way out, an unwinding error included.
struct ScratchScope
{
    ComScratchBlock block;
    explicit ScratchScope(int size) { Com_ScratchPush(&block, size); }
    ~ScratchScope() { Com_ScratchPop(&block); }
    // A copy would pop the same scratch block a second time.
    ScratchScope(const ScratchScope &) = delete;
    ScratchScope &operator=(const ScratchScope &) = delete;
};
}  // namespace

// Walks depth first, adding to the caller's names array and count at every level. base stays the
// same throughout, while subfolder grows by one name per level and is empty at the top. Folders
// that cannot be opened and paths that do not fit are passed over without an error, so the list
// may be partial.
void Sys_ListFilesRecursive(HunkUserArena *arena, const char *base, const char *subfolder, const char *filter,
                            char **names, int *count)
{
    if (*count > SYS_MAX_LISTED_FILES - 1)
        return;
    char folder[SYS_PATH_SIZE];
    if (subfolder[0])
    {
        if (!Sys_JoinListPath(folder, base, subfolder))
            return;
    }
    else
    {
        I_CopyBounded(folder, base, sizeof(folder));
    }
    DIR *directory = opendir(folder);
    if (!directory)
        return;
    while (const dirent *entry = readdir(directory))
    {
        char path[SYS_PATH_SIZE];
        struct stat status
        {};
        if (!Sys_JoinListPath(path, folder, entry->d_name) || stat(path, &status) != 0)
            continue;
        char relative[SYS_PATH_SIZE];
        if (subfolder[0])
        {
            if (!Sys_JoinListPath(relative, subfolder, entry->d_name))
                continue;
        }
        else
        {
            I_CopyBounded(relative, entry->d_name, sizeof(relative));
        }
        // Without the dot tests the walk would re-enter the same folder or its parent. A folder is
        // entered first and then falls through, so its own name is tested against the filter as
        // well.
        if (S_ISDIR(status.st_mode) && I_CompareCaseless(entry->d_name, ".") && I_CompareCaseless(entry->d_name, ".."))
            Sys_ListFilesRecursive(arena, base, relative, filter, names, count);
        // Checked again because the recursive call may have filled the array.
        if (*count > SYS_MAX_LISTED_FILES - 1)
            break;
        // Names are tested as "%s/%s" of the subfolder and the entry, so the
        // top folder's names begin with '/'.
        char tested[SYS_PATH_SIZE];
        // For entry "b.cfg", subfolder "a" gives "a/b.cfg" and the top level gives "/b.cfg". This
        // text is both what the filter sees and what is stored in the list.
        if (!Sys_JoinListPath(tested, subfolder, entry->d_name))
            continue;
        if (Com_FilterPath(filter, tested, false))
            names[(*count)++] = Hunk_CopyStringToArena(arena, tested);
    }
    closedir(directory);
}

// Works in two stages: pointers are gathered in a scratch block while their number is unknown,
// then copied into a list of the exact size. The names and the list share one arena, so destroying
// that arena frees everything at once.
char **Sys_ListFiles(const char *folder, const char *extension, const char *filter, int *countOut, bool wantFolders)
{
    ScratchScope scratch(LIST_SCRATCH_SIZE);
    char **names = static_cast<char **>(Com_ScratchPointer(&scratch.block));
    int count = 0;
    HunkUserArena *arena = nullptr;

    // With a filter, extension and wantFolders have no effect.
    if (filter)
    {
        arena = Sys_CreateListArena();
        Sys_ListFilesRecursive(arena, folder, "", filter, names, &count);
    }
    else
    {
        if (!extension)
            extension = "";
        if (extension[0] == '/' && extension[1] == 0)
        {
            extension = "";
            wantFolders = true;
        }
        // Opened before the arena is created, so this early return has nothing to free but the
        // scratch block, which its scope pops.
        DIR *directory = opendir(folder);
        if (!directory)
        {
            *countOut = 0;
            return nullptr;
        }
        arena = Sys_CreateListArena();
        const size_t extensionLength = std::strlen(extension);
        while (const dirent *entry = readdir(directory))
        {
            char path[SYS_PATH_SIZE];
            struct stat status
            {};
            // stat follows links, so a link to a folder counts as a folder. An entry whose target
            // cannot be examined is left out.
            if (!Sys_JoinListPath(path, folder, entry->d_name) || stat(path, &status) != 0)
                continue;
            const bool isFolder = S_ISDIR(status.st_mode);
            if (wantFolders)
            {
                if (!isFolder || Sys_IsDotEntry(entry->d_name) || !std::strcmp(entry->d_name, "CVS"))
                    continue;
            }
            else if (isFolder)
            {
                continue;
            }
            if (extensionLength && !Sys_HasListExtension(entry->d_name, extension, extensionLength))
                continue;
            names[count++] = Hunk_CopyStringToArena(arena, entry->d_name);
            // Stops at 8,191 names, which keeps the index within the scratch block's 8,192
            // pointers.
            if (count == SYS_MAX_LISTED_FILES)
                break;
        }
        closedir(directory);
    }

    *countOut = count;
    // No list is returned that could lead the caller to the arena, so it must be destroyed here.
    if (!count)
    {
        Hunk_DestroyUserArena(arena);
        return nullptr;
    }
    // Two slots beyond the names: the arena pointer in front and the null at the end. Three names
    // take 5 slots: the arena, the names in 1 to 3, and null in 4. The caller receives the address
    // of slot 1 and so sees a plain null-terminated list.
    auto **list = static_cast<char **>(Hunk_UserAlloc(arena, (count + 2) * static_cast<int>(sizeof(char *)), 4));
    list[0] = reinterpret_cast<char *>(arena);
    std::memcpy(list + 1, names, static_cast<size_t>(count) * sizeof(char *));
    list[count + 1] = nullptr;
    return list + 1;
}

void Hunk_DestroyOwningArena(char **list)
{
    if (!list)
        return;
    // Reads the arena from the hidden slot before the first name. The pointer must be exactly the
    // one Sys_ListFiles returned; one advanced while walking the list would have a name in that
    // place.
    Hunk_DestroyUserArena(reinterpret_cast<HunkUserArena *>(list[-1]));
}

// --- Leaf helpers -----------------------------------------------------------------

bool Sys_IsLANAddress(const NetEndpoint *endpoint)
{
    switch (endpoint->type)
    {
    case NA_LOOPBACK:
    case NA_IPX:
        return true;
    case NA_IP: {
        const uint8_t *ip = endpoint->ip;
        if (ip[0] == 10 || ip[0] == 127)
            return true;
        if ((ip[0] == 169 && ip[1] == 254) || (ip[0] == 192 && ip[1] == 168))
            return true;
        return ip[0] == 172 && ip[1] >= 16 && ip[1] <= 31;
    }
    default:
        return false;
    }
}

bool Sys_HasAvx2()
{
    // The compiler's check asks the system too: AVX2 is reported only when the
    // system saves the wide registers.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

void Sys_SockaddrToEndpoint(const sockaddr *address, NetEndpoint *endpoint)
{
    // The address family is not checked, so the caller must pass an IPv4 address.
    const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(address);
    endpoint->type = NA_IP;
    // Address and port are copied in network byte order. ip[0] is therefore the first number of
    // the dotted form, which is what Sys_IsLANAddress relies on; the port needs ntohs before it is
    // used as a number.
    std::memcpy(endpoint->ip, &ipv4->sin_addr.s_addr, 4);
    endpoint->port = ipv4->sin_port;
}

int Com_CopyBytesChecked(void *destination, int destinationSize, const void *source, int count)
{
    // A negative count must be refused before the cast to size_t, which would turn it into a huge
    // length. On refusal the destination is left untouched. The two ranges must not overlap, as
    // memcpy requires.
    if (!destination || !source || count < 0 || destinationSize < count)
        return 22;
    std::memcpy(destination, source, static_cast<size_t>(count));
    return 0;
}

char *Sys_StringToLower(char *text)
{
    if (!text)
        return nullptr;
    char *c = text;
    // tolower is defined only for unsigned char values and EOF, so a plain char that is negative
    // has to be converted first.
    for (; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    // Returning the end gives the caller the length too: for "ABC" the result minus text is 3.
    return c;
}

void Math_RoundVec3(float vector[3])
{
    // rintf follows the current rounding mode. In the default mode halves go to the even
    // neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    vector[0] = rintf(vector[0]);
    vector[1] = rintf(vector[1]);
    vector[2] = rintf(vector[2]);
}

int Sys_SeekFileHandle(int handle, int offset, int origin) { return FS_SeekHandle(handle, offset, origin); }

int Sys_ReadFileHandleItems(void *buffer, int size, int count, int handle)
{
    // The result is whatever FS_Read returns for the whole size * count request; it is not divided
    // by size into a number of items. The product must fit in an int.
    return FS_Read(buffer, size * count, handle);
}
