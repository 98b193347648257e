// The start shared by the benchmarks that run the world code: the engine's
// core (locks, thread records, parser states, the string lists and the dvar
// table) and, for those that load a map, a file system on a fresh base and
// home folder whose mod folder "mods/bench" takes loose files; for those
// that start a map, the script interpreter and the model pools too.
#pragma once

#include "animation/animation.h"
#include "filesystem/filesystem.h"
#include "script/script.h"
#include "tools/writers/zip_writer.h"
#include "universal/cmd.h"
#include "universal/com_parse.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <cstdlib>
#include <filesystem>
#include <string>

inline void WorldBench_StartCore()
{
    Sys_InitLocks();
    Sys_InitThreadInfo();
    Com_InitParserStates();
    // String dvars intern their texts: the string lists come first, as in the
    // engine's start-up.
    for (int instance = 0; instance < SCRIPT_INSTANCE_COUNT; instance++)
        Scr_StringListInit(instance);
    Dvar_Startup();
}

// The rest of the process start-up that a map start needs: the script
// interpreter of every instance and the animation and model pools.
inline void WorldBench_StartGameCore()
{
    for (int instance = 0; instance < SCRIPT_INSTANCE_COUNT; instance++)
    {
        Scr_InitVariablePools(instance);
        Scr_InitInstanceVM(instance);
    }
    XAnim_InitNodePool();
    DObj_InitNoDuplicatePartsString();
    Com_DeclareCommonDvars();
    Cmd_Startup();
}

// A base folder with the one archive the file system needs and an empty
// home folder, below a fresh folder "/tmp/<tag>XXXXXX" it returns; loose
// files go to "<root>/home/mods/bench/".
inline std::string WorldBench_StartFileSystem(const char *tag)
{
    std::string name = std::string("/tmp/") + tag + "XXXXXX";
    const std::string root = mkdtemp(name.data()) ? name : std::string("/tmp/") + tag;
    const std::string base = root + "/base", home = root + "/home";
    std::filesystem::create_directories(base + "/main");
    std::filesystem::create_directories(home);
    ZipTest_WriteFile(base + "/main/zq_00.zqd",
                      {{"fileSysCheck.cfg", "// base folder\n"}, {"default_mp.cfg", "// defaults\n"}});
    Sys_SetHomePathOverride(home.c_str());
    Dvar_AssignStringByName("fs_basepath", base.c_str());
    Dvar_AssignStringByName("fs_homepath", home.c_str());
    Dvar_AssignStringByName("fs_game", "mods/bench");
    FS_InitFilesystem();
    return root;
}
