// The level scripts of a test that plays the game type "tdm": a base written
// for the test holding the code scripts, the game type and its description,
// the test's callbacks (those it leaves out are empty) and the dog animation
// scripts beside the test's own files, loaded as a game start loads them.
// Unload ends the scripts and the file system and removes the folders.
#pragma once

#include "tests/game/g_core_fixture.h"

#include "filesystem/filesystem.h"
#include "game/g_level_local.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GameLevelScripts
{
public:
    // Folders "<tag>base" and "<tag>home"; the game type "tdm", no path
    // building, and "mapname" naming the map.
    void Prepare(const std::string &tag, const char *map)
    {
        base_ = MakeTempFolder((tag + "base").c_str());
        home_ = MakeTempFolder((tag + "home").c_str());
        Dvar_AssignText(g_gametype, "tdm");
        Dvar_AssignInt(g_connectpaths, 0);
        mapname_ =
            Dvar_DeclareString("mapname", "", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "The current map name");
        Dvar_AssignText(mapname_, map);
    }

    // The callbacks script: the test's own definitions and an empty one of
    // every callback they leave out.
    static std::string Callbacks(const std::string &own)
    {
        static const char *const callbacks[][2] = {
            {"StartGameType", ""},
            {"PlayerConnect", ""},
            {"PlayerDisconnect", ""},
            {"PlayerDamage", "a, b, c, d, e, f, g, h, i, j"},
            {"PlayerKilled", "a, b, c, d, e, f, g, h, i"},
            {"PlayerLastStand", "a, b, c, d, e, f, g, h, i"},
            {"ActorDamage", "a, b, c, d, e, f, g, h, i, j"},
            {"ActorKilled", "a, b, c, d, e, f, g, h"},
            {"VehicleDamage", "a, b, c, d, e, f, g, h, i, j, k, l, m"},
            {"VehicleRadiusDamage", "a, b, c, d, e, f, g, h, i, j, k, l, m"},
        };
        std::string text = own;
        for (const auto &callback : callbacks)
        {
            const std::string name = std::string("CodeCallback_") + callback[0];
            if (own.find(name + "(") == std::string::npos)
                text += name + "(" + callback[1] + ") {}\n";
        }
        return text;
    }

    // The files a load pass of "tdm" needs, with the test's callbacks and the
    // code script "delete" given; the test adds its own to them.
    static std::vector<ZipTestMember> Files(const std::string &callbacks, const char *deleteScript = "main() {}\n")
    {
        std::vector<ZipTestMember> files = {
            {"corescripts/delete.gsc", deleteScript},
            {"corescripts/struct.gsc", "initstructs() {} createstruct() {}\n"},
            {"maps/mp/gametypes/tdm.gsc", "main() {}\n"},
            {"maps/mp/gametypes/tdm.txt", "\"Team Deathmatch\" team\n"},
            {"maps/mp/gametypes/_callbacksetup.gsc", Callbacks(callbacks)},
        };
        for (const char *dog :
             {"dog_combat", "dog_death", "dog_init", "dog_pain", "dog_move", "dog_stop", "dog_flashed"})
            files.push_back({std::string("maps/mp/animscripts/") + dog + ".gsc", "main() {}\n"});
        return files;
    }

    // Writes the base of the files, starts the file system on it and loads
    // the level's scripts: the game's strings, the game-type list, the load
    // pass (which must raise no error) and the level objects.
    void Load(const std::vector<ZipTestMember> &files)
    {
        G_RegisterConstStrings();
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, files));
        PrintCapture quiet;
        TestFs_Start(base_, home_);
        G_BuildGameTypeList();
        const CapturedError loadError = Test_CaptureError([] { G_LoadLevelScripts(0); });
        ASSERT_FALSE(loadError.raised) << loadError.message;
        Scr_CreateLevelObjects(0);
    }

    void Unload()
    {
        Scr_StopInstance(0, true);
        G_FreeClassObjects(0);
        Scr_UnloadAllScripts(0);
        Scr_InitInstanceVM(0);
        G_SetTestBuiltinLookups(nullptr, nullptr);
        if (mapname_)
            Dvar_AssignText(mapname_, "");
        GameTest_RemoveFolders(base_, home_);
    }

    const std::string &Home() const { return home_; }
    const DvarRecord *Mapname() const { return mapname_; }

private:
    std::string base_;
    std::string home_;
    const DvarRecord *mapname_ = nullptr;
};
