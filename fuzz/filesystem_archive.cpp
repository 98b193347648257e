// The archive index a start-up reads: an input is a ".zqd" archive that a mod
// folder brings.  The file system restarts as a start-up does (indexing every
// archive of the search path into its hash tables), then lists what the
// search path holds, reads every listed file through the index and looks up
// names that are not there.  Every file buffer goes back to the load stack.
#include "fuzz/fuzz.h"
#include "filesystem/filesystem.h"
#include "tools/writers/zip_writer.h"

#include <string>
#include <vector>

namespace
{
std::string fuzz_mod;

void Run(const uint8_t *data, size_t size)
{
    if (fuzz_mod.empty())
        fuzz_mod = Fuzz_StartModFileSystem("fuzzzqd").mod;
    Fuzz_WriteFile(fuzz_mod + "/zq_fuzz.zqd", data, size);
    const int held = FS_LoadStack();
    Fuzz_RunTrapped([] { FS_Restart(0); });
    Fuzz_RunTrapped([] {
        int count = 0;
        char **names = FS_ListFilteredFiles(nullptr, "", nullptr, "*", false, &count);
        for (int i = 0; names && i < count && i < 64; i++)
        {
            void *buffer = nullptr;
            if (FS_ReadFile(names[i], &buffer) >= 0)
                FS_FreeFileBuffer(buffer);
        }
        FS_ReleaseFileList(names);
        char **folders = FS_ListFilesByExtension("maps/mp", "mapbsp", false, &count);
        FS_ReleaseFileList(folders);
        for (const char *name : {"default_mp.cfg", "Maps/MP/mp_test.mapbsp", "none.cfg", "sound/", "a\\b.cfg"})
            FS_FileExists(name);
    });
    if (FS_LoadStack() != held)
        Fuzz_Finding("a file buffer was not given back (load stack %d, was %d)", FS_LoadStack(), held);
}

std::vector<std::string> Seeds()
{
    std::string longText;
    for (int i = 0; i < 200; i++)
        longText += "line " + std::to_string(i) + " of a deflated member\n";
    ZipTestMember deflated{"maps/mp/mp_test.mapbsp", longText};
    deflated.deflated = true;
    ZipTestMember badHeader{"bad.cfg", "set a 1\n"};
    badHeader.badLocalHeader = true;
    ZipTestOptions countsDiffer;
    countsDiffer.endRecordCountDelta = 1;
    std::vector<ZipTestMember> many;
    for (int i = 0; i < 40; i++)
        many.push_back({"sound/s" + std::to_string(i) + ".wav", std::string(static_cast<size_t>(i), 'x')});
    return {
        ZipTest_Build({{"default_mp.cfg", "set fuzz 1\n"}, {"mod.cfg", "exec other.cfg\n"}}),
        ZipTest_Build({deflated, {"sound/", ""}, {"Mixed/Case.TXT", "x"}, {"a\\b.cfg", "y"}}),
        ZipTest_Build({badHeader, {"ok.cfg", "z"}}, countsDiffer),
        ZipTest_Build(many),
    };
}
}  // namespace

FUZZ_TARGET(filesystem_archive, Run, Seeds);
