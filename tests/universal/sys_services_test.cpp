// Numbered locks, clocks, standard folders, listing and the leaf helpers.
#include "universal/sys_services.h"

#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "network/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A fresh folder below the system's temporary folder, removed afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/tmp/sys_services_testXXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder()
    {
        // The overloads taking an error code report failure through it, which keeps a failed
        // cleanup from throwing out of the destructor.
        std::error_code ignored;
        // A test may have taken rights away from the folder; without owner access its contents
        // could not be removed.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const std::string &Path() const { return path_; }
    std::string Join(const std::string &name) const { return path_ + "/" + name; }
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // The parent folder must already exist.
    void Touch(const std::string &name) const { std::ofstream(Join(name)) << "x"; }
    void Folder(const std::string &name) const { fs::create_directories(Join(name)); }

private:
    std::string path_;
};

// Copies the names out, so the list can be destroyed while the result is still in use. Sorting is
// needed because directory order is unspecified.
std::vector<std::string> ListNames(char **list, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.emplace_back(list[i]);
    // The array holds one entry more than the count, a null that ends it.
    EXPECT_EQ(list[count], nullptr);
    std::sort(names.begin(), names.end());
    return names;
}

// Restores HOME and forgets the derived home path around a test.
class HomeEnvironment
{
public:
    HomeEnvironment()
    {
        const char *home = std::getenv("HOME");
        // Kept apart from the text so that an unset HOME is later unset again instead of becoming
        // an empty string.
        hadHome_ = home != nullptr;
        if (home)
            saved_ = home;
        // An empty override drops the stored path, so the next Sys_DefaultHomePath works it out
        // from HOME again.
        Sys_SetHomePathOverride("");
    }
    ~HomeEnvironment()
    {
        if (hadHome_)
            setenv("HOME", saved_.c_str(), 1);
        else
            unsetenv("HOME");
        // Without this, later tests would still be given a path inside a folder that has been
        // removed.
        Sys_SetHomePathOverride("");
    }

private:
    bool hadHome_ = false;
    std::string saved_;
};

// The time source is a plain function without arguments, so the value it returns has to live
// outside it.
int services_fakeClock;
int Services_FakeClock() { return services_fakeClock; }
}  // namespace

TEST(SysLocks, RecursiveAndExclusive)
{
    Sys_InitLocks();
    Sys_AcquireLock(CRITSECT_CBUF);
    Sys_AcquireLock(CRITSECT_CBUF);  // the holder may take it again

    std::atomic<bool> otherHolds{false};
    // This thread blocks on its first line until both takes of the main thread have been released.
    std::thread other([&] {
        Sys_AcquireLock(CRITSECT_CBUF);
        otherHolds = true;
        Sys_ReleaseLock(CRITSECT_CBUF);
    });
    Sys_AcquireLock(CRITSECT_ERROR);  // another number is independent
    Sys_ReleaseLock(CRITSECT_ERROR);
    // The pause gives the other thread time to reach the lock. If it is scheduled late the check
    // still passes, so timing cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherHolds.load());
    Sys_ReleaseLock(CRITSECT_CBUF);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(otherHolds.load());  // one take is still held
    Sys_ReleaseLock(CRITSECT_CBUF);
    // Joining before the last release would wait forever, as the other thread needs that lock to
    // finish.
    other.join();
    EXPECT_TRUE(otherHolds.load());
}

TEST(SysClockDeathTest, FirstElapsedValueIsBelowOneSecond)
{
    // A fresh process, in which this is the clock's first call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the verdict out of the child process: 0 for a first value from 0 to
    // 999, 2 for anything else.
    EXPECT_EXIT(
        {
            const int first = Sys_ElapsedMilliseconds();
            std::exit(first >= 0 && first < 1000 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SysClock, TimeSourceAndRealClock)
{
    const int before = Sys_ElapsedMilliseconds();
    const int after = Sys_ElapsedMilliseconds();
    EXPECT_GE(after, before);

    services_fakeClock = 123456;
    Sys_SetTimeSource(Services_FakeClock);
    EXPECT_EQ(Sys_ElapsedMilliseconds(), 123456);
    // A negative value must come through unchanged: the source's result is neither clamped nor
    // offset.
    services_fakeClock = -5;
    EXPECT_EQ(Sys_ElapsedMilliseconds(), -5);
    // Null brings the real clock back, and it must not have fallen behind the reading taken before
    // the switch.
    Sys_SetTimeSource(nullptr);
    EXPECT_GE(Sys_ElapsedMilliseconds(), after);

    // The wall clock in milliseconds, truncated to 32 bits.
    const uint32_t expected = static_cast<uint32_t>(std::time(nullptr)) * 1000u;
    const uint32_t absolute = static_cast<uint32_t>(Sys_AbsoluteMilliseconds());
    // The offset turns a two-sided check into one unsigned compare that accepts differences from
    // -2000 to 1999. Being 500 ahead gives 2500 and passes; being 2500 behind wraps to 4294966796
    // and fails.
    EXPECT_LT(absolute - expected + 2000u, 4000u);
}

TEST(SysHomePath, DerivedFromHomeAndMadePrivate)
{
    // Declared before the folder, so it is destroyed after it: the folder goes first, then HOME
    // and the stored path are reset.
    HomeEnvironment environment;
    TempFolder temp;
    setenv("HOME", temp.Path().c_str(), 1);
    const std::string expected = temp.Path() + "/.zerura";
    EXPECT_EQ(std::string(Sys_DefaultHomePath()), expected);
    struct stat status
    {};
    ASSERT_EQ(stat(expected.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask strips the file type bits, leaving access for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Later calls return the stored text and do not create the folder again.
    rmdir(expected.c_str());
    EXPECT_EQ(std::string(Sys_DefaultHomePath()), expected);
    EXPECT_NE(stat(expected.c_str(), &status), 0);

    // An existing folder is fine.
    Sys_SetHomePathOverride("");
    temp.Folder(".zerura");
    EXPECT_EQ(std::string(Sys_DefaultHomePath()), expected);
}

TEST(SysHomePath, MissingOrTooLongHomeGivesNoHomePath)
{
    HomeEnvironment environment;
    unsetenv("HOME");
    EXPECT_STREQ(Sys_DefaultHomePath(), "");

    // This HOME has 5 + 248 = 253 characters, and "/.zerura" brings the joined path to 261. The
    // result must be empty, not a shortened path.
    const std::string longHome = "/tmp/" + std::string(248, 'h');
    setenv("HOME", longHome.c_str(), 1);
    EXPECT_STREQ(Sys_DefaultHomePath(), "");

    // An explicit override wins even while HOME is unusable.
    Sys_SetHomePathOverride("/override/path");
    EXPECT_STREQ(Sys_DefaultHomePath(), "/override/path");
}

TEST(SysHomePathDeathTest, UncreatableHomeFolderIsFatal)
{
    // The body runs in a child process, so its change to HOME does not reach the other tests. The
    // parent folder is missing too, which makes creating the last level fail.
    EXPECT_EXIT(
        {
            setenv("HOME", "/nonexistent-parent-folder/user", 1);
            Sys_SetHomePathOverride("");
            Sys_DefaultHomePath();
        },
        testing::ExitedWithCode(1), "Unable to create directory \"/nonexistent-parent-folder/user/.zerura\", error is");
}

TEST(SysFolders, WorkingInstallAndCdPaths)
{
    char cwd[SYS_PATH_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_STREQ(Sys_CurrentDirectory(), cwd);

    Sys_SetInstallDirectory("/opt/install");
    EXPECT_STREQ(Sys_InstallDirectory(), "/opt/install");
    // Clearing the install folder makes the getter fall back to the working directory.
    Sys_SetInstallDirectory("");
    EXPECT_STREQ(Sys_InstallDirectory(), cwd);

    const std::string tooLong(300, 'c');
    Sys_SetCdPath(tooLong.c_str());
    // Of the 300 characters the first 255 are kept: a long path is cut here, unlike a long HOME,
    // which gives an empty path.
    EXPECT_EQ(std::string(Sys_CdPath()), tooLong.substr(0, 255));
    Sys_SetCdPath("");
    EXPECT_STREQ(Sys_CdPath(), "");
}

TEST(SysListFiles, ExtensionMatchesWholeSuffixIgnoringCase)
{
    TempFolder temp;
    // "cfg" and "xcfg" end in the right letters but lack the dot, and "c.cfgx" goes on after the
    // suffix, so just two of the five files match.
    for (const char *name : {"a.cfg", "b.CFG", "cfg", "c.cfgx", "xcfg"})
        temp.Touch(name);
    // The name matches, but a folder must not show up in a listing of files.
    temp.Folder("d.cfg");
    // Compared after the listing to show that the call gives back whatever scratch memory it
    // takes.
    const int top = Com_ScratchTop();
    int count = -1;
    char **list = Sys_ListFiles(temp.Path().c_str(), "cfg", nullptr, &count, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ListNames(list, count), (std::vector<std::string>{"a.cfg", "b.CFG"}));
    EXPECT_EQ(Com_ScratchTop(), top);
    // The caller owns the returned list and releases it, names included, with this one call.
    Hunk_DestroyOwningArena(list);

    // No extension: every plain file, no folder.
    list = Sys_ListFiles(temp.Path().c_str(), nullptr, nullptr, &count, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListNames(list, count), (std::vector<std::string>{"a.cfg", "b.CFG", "c.cfgx", "cfg", "xcfg"}));
    Hunk_DestroyOwningArena(list);
    Hunk_DestroyOwningArena(nullptr);
}

TEST(SysListFiles, SlashListsFolders)
{
    TempFolder temp;
    temp.Folder("maps");
    // The upper-case name is left out of the listing while "cvs" stays, so that exclusion is
    // case-sensitive.
    temp.Folder("CVS");
    temp.Folder("cvs");
    temp.Touch("file.txt");
    int count = 0;
    char **list = Sys_ListFiles(temp.Path().c_str(), "/", nullptr, &count, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListNames(list, count), (std::vector<std::string>{"cvs", "maps"}));
    Hunk_DestroyOwningArena(list);

    // Asking for folders through the last argument, with an empty extension, gives the same result
    // as the "/" extension.
    list = Sys_ListFiles(temp.Path().c_str(), "", nullptr, &count, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListNames(list, count), (std::vector<std::string>{"cvs", "maps"}));
    Hunk_DestroyOwningArena(list);
}

TEST(SysListFiles, EmptyOrMissingFolderGivesNull)
{
    TempFolder temp;
    // Starting at -1 shows that the call itself writes 0, even when it returns null.
    int count = -1;
    EXPECT_EQ(Sys_ListFiles(temp.Path().c_str(), "cfg", nullptr, &count, false), nullptr);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(Sys_ListFiles(temp.Join("missing").c_str(), "", nullptr, &count, false), nullptr);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(Sys_ListFiles(temp.Join("missing").c_str(), "", "*", &count, false), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(SysListFiles, FilteredListingUsesRelativeNames)
{
    TempFolder temp;
    temp.Touch("x.txt");
    temp.Folder("s");
    temp.Touch("s/y.txt");
    int count = 0;
    // With a filter the walk goes into subfolders and reports names relative to the start. Entries
    // of the top folder keep a leading slash, as in "/x.txt", those below do not, as in "s/y.txt",
    // and the dot entries are matched as well.
    char **list = Sys_ListFiles(temp.Path().c_str(), nullptr, "*", &count, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListNames(list, count),
              (std::vector<std::string>{"/.", "/..", "/s", "/x.txt", "s/.", "s/..", "s/y.txt"}));
    Hunk_DestroyOwningArena(list);

    // The pattern is matched against the whole relative name, so the folder part belongs in it and
    // "/x.txt" drops out.
    list = Sys_ListFiles(temp.Path().c_str(), nullptr, "s/*.txt", &count, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListNames(list, count), (std::vector<std::string>{"s/y.txt"}));
    Hunk_DestroyOwningArena(list);

    EXPECT_EQ(Sys_ListFiles(temp.Path().c_str(), nullptr, "nothing*", &count, false), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(SysListFiles, StopsAtListLimit)
{
    TempFolder temp;
    // Four files beyond the limit, so that stopping at it can be told from simply running out of
    // files.
    for (int i = 0; i < SYS_MAX_LISTED_FILES + 4; ++i)
        std::fclose(std::fopen(temp.Join("f" + std::to_string(i) + ".dat").c_str(), "w"));
    int count = 0;
    char **list = Sys_ListFiles(temp.Path().c_str(), "dat", nullptr, &count, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, SYS_MAX_LISTED_FILES);
    // The closing null must still fit when the list is full.
    EXPECT_EQ(list[count], nullptr);
    Hunk_DestroyOwningArena(list);

    // The filtered walk takes a different route through the folders, but has to respect the same
    // limit.
    list = Sys_ListFiles(temp.Path().c_str(), nullptr, "*", &count, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, SYS_MAX_LISTED_FILES);
    Hunk_DestroyOwningArena(list);
}

TEST(SysDirectories, EntriesModesAndTimes)
{
    TempFolder temp;
    // An empty folder and a missing one give the same answer, so false does not prove that the
    // folder exists.
    EXPECT_FALSE(Sys_DirectoryHasEntries(temp.Path().c_str()));
    EXPECT_FALSE(Sys_DirectoryHasEntries(temp.Join("missing").c_str()));
    temp.Folder("sub");
    temp.Touch("sub/file");
    EXPECT_TRUE(Sys_DirectoryHasEntries(temp.Path().c_str()));
    // A backslash is accepted as a path separator here.
    EXPECT_TRUE(Sys_DirectoryHasEntries((temp.Path() + "\\sub").c_str()));

    EXPECT_EQ(Sys_CreateDirectory(temp.Join("made").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(temp.Join("made")));
    EXPECT_NE(Sys_CreateDirectory(temp.Join("made").c_str()), 0);  // exists: a failure

    EXPECT_EQ(Sys_FileModificationTime(temp.Join("missing").c_str()), -1);
    struct stat status
    {};
    ASSERT_EQ(stat(temp.Join("sub/file").c_str(), &status), 0);
    // The time is narrowed to 32 bits, so the expected value is cast the same way.
    EXPECT_EQ(Sys_FileModificationTime(temp.Join("sub/file").c_str()), static_cast<int32_t>(status.st_mtime));

    // chmod sets the exact mode whatever the umask was, giving a known start: 0600 with 0044 added
    // is 0644.
    chmod(temp.Join("sub/file").c_str(), 0600);
    Sys_AddFileMode(temp.Join("sub/file").c_str(), 0044);
    ASSERT_EQ(stat(temp.Join("sub/file").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    Sys_AddFileMode(temp.Join("missing").c_str(), 0044);  // prints, does nothing
}

TEST(SysDirectories, RemoveTreeDeletesBelowButNotThroughLinks)
{
    TempFolder temp;
    temp.Folder("outside");
    temp.Touch("outside/keep");
    temp.Folder("tree/a/b");
    temp.Touch("tree/a/b/file");
    temp.Touch("tree/top");
    // The link sits inside the tree but leads out of it. The removal must delete the link itself
    // and leave the file behind it alone.
    fs::create_directory_symlink(temp.Join("outside"), temp.Join("tree/a/link"));

    EXPECT_EQ(Sys_RemoveDirectoryTree((temp.Path() + "\\tree").c_str()), 1);
    EXPECT_FALSE(fs::exists(temp.Join("tree")));
    EXPECT_TRUE(fs::exists(temp.Join("outside/keep")));

    // A folder that is not there cannot be removed.
    EXPECT_EQ(Sys_RemoveDirectoryTree(temp.Join("tree").c_str()), 0);
}

TEST(SysAddresses, LanAddresses)
{
    struct Case
    {
        NetAddressType type;
        uint8_t ip[4];
        bool lan;
    };
    // The type decides first: loopback and IPX count as LAN with an all-zero address, while bot
    // and broadcast do not even with a private one. For NA_IP the rows sit on the edges of the
    // ranges, such as 172.15 and 172.32 just outside 172.16 to 172.31.
    const Case cases[] = {
        {NA_LOOPBACK, {0, 0, 0, 0}, true},       {NA_IPX, {0, 0, 0, 0}, true},
        {NA_BOT, {10, 0, 0, 1}, false},          {NA_BROADCAST, {192, 168, 0, 1}, false},
        {NA_BROADCAST_IPX, {0, 0, 0, 0}, false}, {NA_IP, {10, 1, 2, 3}, true},
        {NA_IP, {127, 0, 0, 1}, true},           {NA_IP, {169, 254, 1, 1}, true},
        {NA_IP, {169, 253, 1, 1}, false},        {NA_IP, {192, 168, 4, 4}, true},
        {NA_IP, {192, 169, 0, 1}, false},        {NA_IP, {172, 15, 0, 1}, false},
        {NA_IP, {172, 16, 0, 1}, true},          {NA_IP, {172, 31, 255, 255}, true},
        {NA_IP, {172, 32, 0, 1}, false},         {NA_IP, {8, 8, 8, 8}, false},
    };
    for (const Case &c : cases)
    {
        NetEndpoint endpoint{};
        endpoint.type = c.type;
        std::copy(c.ip, c.ip + 4, endpoint.ip);
        // The casts make the stream print numbers; a uint8_t would come out as a character.
        EXPECT_EQ(Sys_IsLANAddress(&endpoint), c.lan) << c.type << " " << int(c.ip[0]) << "." << int(c.ip[1]);
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(28960);
    // 0xC0A80102 is 192.168.1.2. Network byte order puts 192 first in memory, which is why it is
    // expected in ip[0] and 2 in ip[3].
    address.sin_addr.s_addr = htonl(0xC0A80102);
    NetEndpoint endpoint{};
    Sys_SockaddrToEndpoint(reinterpret_cast<const sockaddr *>(&address), &endpoint);
    EXPECT_EQ(endpoint.type, NA_IP);
    EXPECT_EQ(endpoint.ip[0], 192);
    EXPECT_EQ(endpoint.ip[3], 2);
    // The port is stored as it arrived, in network byte order, so it is compared without
    // converting back.
    EXPECT_EQ(endpoint.port, htons(28960));
}

TEST(SysHelpers, CopyLowerAndRound)
{
    char destination[4] = {'z', 'z', 'z', 'z'};
    EXPECT_EQ(Com_CopyBytesChecked(destination, 4, "abcd", 4), 0);
    // The four bytes fill the array with no room for a terminator, so the length is given
    // explicitly.
    EXPECT_EQ(std::string(destination, 4), "abcd");
    EXPECT_EQ(Com_CopyBytesChecked(destination, 3, "wxyz", 4), 22);
    // A copy that does not fit is refused as a whole: the old bytes remain, with no partial write.
    EXPECT_EQ(std::string(destination, 4), "abcd");
    EXPECT_EQ(Com_CopyBytesChecked(nullptr, 4, "abcd", 4), 22);
    EXPECT_EQ(Com_CopyBytesChecked(destination, 4, nullptr, 4), 22);
    EXPECT_EQ(Com_CopyBytesChecked(destination, 4, "abcd", -1), 22);

    char text[] = "MiXeD";
    // The result points at the terminator, five characters in, not at the start of the text.
    EXPECT_EQ(Sys_StringToLower(text), text + 5);
    EXPECT_STREQ(text, "mixed");
    EXPECT_EQ(Sys_StringToLower(nullptr), nullptr);

    // The values separate rounding rules: 0.5 goes to 0 and 1.5 to 2, as ties go to the even
    // neighbour, while -2.6 goes to the nearest whole number, -3.
    float vector[3] = {0.5f, 1.5f, -2.6f};
    Math_RoundVec3(vector);
    EXPECT_EQ(vector[0], 0.0f);
    EXPECT_EQ(vector[1], 2.0f);
    EXPECT_EQ(vector[2], -3.0f);
}

TEST(SysDvars, SystemDvarsAndCommand)
{
    // The lookups below depend on this call having registered the dvars and the command.
    Sys_DeclareSystemDvars();
    const DvarRecord *arch = Dvar_Lookup("arch");
    ASSERT_NE(arch, nullptr);
    EXPECT_STREQ(arch->current.string, "linux i386");
    EXPECT_TRUE(arch->flags & DVAR_FLAG_READ_ONLY);
    EXPECT_STREQ(arch->description, "system platform");
    const DvarRecord *username = Dvar_Lookup("username");
    ASSERT_NE(username, nullptr);
    EXPECT_STREQ(username->current.string, Sys_UserName());
    EXPECT_TRUE(username->flags & DVAR_FLAG_READ_ONLY);
    const CommandNode *command = Cmd_FindCommand("in_restart");
    ASSERT_NE(command, nullptr);
    // The command has no effect, but it still needs a real function, because running it calls
    // through this pointer.
    ASSERT_NE(command->function, nullptr);
    command->function();  // does nothing
    EXPECT_NE(std::string(Sys_UserName()), "");
}
