/*
 * Collects the fuzz targets as their registrars are constructed and gives their entries shared
 * set-up, error trapping, file writing and input splitting. A target's first run prepares the
 * engine core and then a file system or zone folder; later runs write their input to files and do
 * the engine work inside the trap. A raised error comes back as a level, while a fault goes
 * through Fuzz_Finding, which never returns. Process-wide state is the target list, the flag that
 * chooses between throwing and aborting, and the temporary folder.
 */
#include "fuzz/fuzz.h"

#include "database/database.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
std::vector<FuzzTarget> &Registry()
{
    // Being local to the function, the list is built on first use, so registrars in other source
    // files can add to it whatever order static initialisation takes.
    static std::vector<FuzzTarget> targets;
    return targets;
}

bool fuzz_findingsThrow = false;
}  // namespace

// The sanitizer runtime's report channel, which libFuzzer keeps open when it
// closes the program's own output; absent outside the sanitizer build.
extern "C" void __sanitizer_report_error_summary(const char *text) __attribute__((weak));

FuzzRegistrar::FuzzRegistrar(const char *name, FuzzEntry entry, FuzzSeedMaker seeds)
{
    Registry().push_back(FuzzTarget{name, entry, seeds});
}

const std::vector<FuzzTarget> &Fuzz_Targets() { return Registry(); }

void Fuzz_SetUnderTestSuite(bool value) { fuzz_findingsThrow = value; }

void Fuzz_Finding(const char *fmt, ...)
{
    // A longer message is cut to 2047 characters and a terminator.
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    if (fuzz_findingsThrow)
        throw FuzzFinding{text};
    // The weak symbol's address is null when no sanitizer runtime is linked, hence the test before
    // the call.
    if (__sanitizer_report_error_summary)
        __sanitizer_report_error_summary(text);
    std::fprintf(stderr, "FUZZ FINDING: %s\n", text);
    std::fflush(stderr);
    std::abort();
}

void Fuzz_InitCore()
{
    static bool done;
    if (done)
        return;
    done = true;
    // The flag is read on the first call only, so Fuzz_SetUnderTestSuite must come before it.
    if (fuzz_findingsThrow)
        return;
    Sys_InitLocks();
    Sys_InitThreadInfo();
    Com_InitParserStates();
    TestCore_StartScriptStrings();
    // The server instance's interpreter, which runs the level's scripts at
    // every map start, as the engine start-up makes it.
    Scr_InitInstanceVM(0);
    TestCore_DeclarePrintDvars();
}

void Fuzz_UseFastFile(bool enabled)
{
    com_useFastFile = Dvar_DeclareBool("useFastFile", enabled, 0, "Enables loading data from fast files.");
    Dvar_AssignBoolByName("useFastFile", enabled);
}

int Fuzz_RunTrappedImpl(void (*work)(void *), void *ctx)
{
    if (!Com_RunTrapped([&] { work(ctx); }))
        return -1;
    // The level and message are read while the error is still pending, before the recovery below.
    if (Com_PendingErrorLevel() == ERR_FATAL)
        Fuzz_Finding("an input raised a fatal error: %s", Com_ErrorMessage());
    return Test_RecoverCapturedError().level;
}

FuzzFolders Fuzz_StartModFileSystem(const char *mod, const std::vector<ZipTestMember> &members,
                                    const std::vector<std::string> &baseFiles)
{
    Fuzz_InitCore();
    FuzzFolders folders;
    const std::string tag = mod;
    folders.base = MakeTempFolder((tag + "base").c_str());
    folders.home = MakeTempFolder((tag + "home").c_str());
    const std::string game = std::string("mods/") + mod;
    folders.mod = folders.home + "/" + game;
    if (!TestFs_WriteMinimalBase(folders.base, members))
        Fuzz_Finding("the base folder could not be written");
    // These files and fs_game must be in place before TestFs_Start.
    for (const std::string &name : baseFiles)
        Fuzz_WriteFile(folders.base + "/" + name, "", 0);
    std::error_code error;
    std::filesystem::create_directories(folders.mod, error);
    // Loose files of "main" are refused; those of a mod folder are read.
    Dvar_AssignStringByName("fs_game", game.c_str());
    // The hunk of the file road, as a server without fast files makes it.
    Fuzz_UseFastFile(false);
    // The hunk is made once per process; later calls reuse it and only empty it.
    if (!com_hunk.base)
        Hunk_CreateMain();
    TestFs_Start(folders.base, folders.home);
    Hunk_ClearAll();
    return folders;
}

std::string Fuzz_StartZoneInstall(const char *tag)
{
    const std::string install = MakeTempFolder(tag);
    Sys_SetInstallDirectory(install.c_str());
    Dvar_AssignIntByName("developer", 0);
    DB_UnloadAllZones();
    PMem_Startup();
    return install;
}

const std::string &Fuzz_TempFolder()
{
    static std::string folder;
    if (folder.empty())
    {
        folder = MakeTempFolder("fuzz");
        // Registered after the static string is constructed, so the handler runs before that
        // string is destroyed.
        std::atexit([] { RemoveTree(folder); });
    }
    return folder;
}

void Fuzz_WriteFile(const std::string &path, const void *data, size_t size)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    // Folders are made only when the first open fails, which spares repeated inputs the extra
    // work.
    if (!file)
    {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        file = std::fopen(path.c_str(), "wb");
    }
    if (!file)
        Fuzz_Finding("cannot write %s", path.c_str());
    // With size 0 nothing is written, but opening with "wb" has already emptied the file.
    if (size && std::fwrite(data, 1, size, file) != size)
        Fuzz_Finding("cannot write %s", path.c_str());
    std::fclose(file);
}

static const char fuzz_partSeparator[] = "\n##\n";

// The result has at least one part, so callers may use parts[0] even for empty input. "a\n##\nb"
// matches at 1, gives "a", resumes at 5 and gives "b"; a trailing separator yields a final empty
// part.
std::vector<std::string> Fuzz_SplitParts(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for (;;)
    {
        size_t at = text.find(fuzz_partSeparator, start);
        if (at == std::string::npos)
        {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 4;
    }
}

// Splitting the result gives the same parts back, provided that no part contains the separator and
// the list is not empty.
std::string Fuzz_JoinParts(const std::vector<std::string> &parts)
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); i++)
    {
        if (i)
            joined += fuzz_partSeparator;
        joined += parts[i];
    }
    return joined;
}
