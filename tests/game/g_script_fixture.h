// A folder of scripts a test writes: a mod folder over a minimal base,
// mounted as the game folder, whose scripts one load pass of the server
// instance compiles.  Unmount ends the instance's scripts and class objects,
// forgets the test's built-ins and removes both folders.
#pragma once

#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"

#include "filesystem/filesystem.h"
#include "game/game.h"
#include "script/script.h"
#include "universal/dvar.h"

#include <filesystem>
#include <string>

// Stops the file system when it runs and removes a test's base and home
// folders (those it made), leaving both names empty.
inline void GameTest_RemoveFolders(std::string &base, std::string &home)
{
    if (FS_Initialized())
        FS_ShutdownSearchPath();
    if (!base.empty())
        RemoveTree(base);
    if (!home.empty())
        RemoveTree(home);
    base.clear();
    home.clear();
}

class GameScriptMod
{
public:
    // Writes the base and the mod folder "mods/<name>" and starts the file
    // system on them; false when the base cannot be written.
    bool Mount(const std::string &name)
    {
        name_ = name;
        base_ = MakeTempFolder((name + "base").c_str());
        home_ = MakeTempFolder(name.c_str());
        if (!TestFs_WriteMinimalBase(base_))
            return false;
        std::filesystem::create_directories(home_ + "/mods/" + name);
        Dvar_AssignStringByName("fs_game", ("mods/" + name).c_str());
        PrintCapture quiet;
        TestFs_Start(base_, home_);
        return true;
    }

    // A file of the mod folder, by its path inside it ("x.gsc", "mapeditor/keys.txt").
    void Write(const std::string &path, const std::string &text) const
    {
        const std::string full = home_ + "/mods/" + name_ + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        WriteWholeFile(full, text);
    }

    // The objects of the four object classes, which a load pass makes
    // before the classes' fields are registered.
    static void MakeClassObjects()
    {
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_CreateClassObjects(0, classnum);
    }

    // Closes the open load pass: its script half, then its anim-tree half.
    static void EndPass()
    {
        Scr_EndScriptLoadPass(0);
        Scr_EndAnimTreeLoadPass(0);
    }

    // The home folder the mod lives in (its console log is written below it).
    const std::string &Home() const { return home_; }

    void Unmount()
    {
        Scr_StopInstance(0, true);
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_FreeClassObjects(0, classnum);
        Scr_UnloadAllScripts(0);
        G_SetTestBuiltinLookups(nullptr, nullptr);
        GameTest_RemoveFolders(base_, home_);
        Dvar_AssignStringByName("fs_game", "");
    }

private:
    std::string name_;
    std::string base_;
    std::string home_;
};
