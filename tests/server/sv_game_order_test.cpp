// The order of the game module's start, shutdown and frame: every step the
// game takes (its own, the services of the other subsystems and the parts
// that are still seams), seen through the game's step observer, on a map
// loaded from a small base.
#include "tests/server/sv_test_support.h"

#include "game/game.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_steps;

// The called function's name, and the quoted text of a print.
void RecordStep(const std::string &call)
{
    const size_t open = call.find('(');
    std::string name = call.substr(0, open);
    if (name == "Com_PrintToChannel")
    {
        const size_t quote = call.find('"');
        name = "print " + call.substr(quote + 1, call.find('"', quote + 1) - quote - 1);
    }
    g_steps.push_back(name);
}

void Observe(const char *step) { RecordStep(step); }

class GameOrderTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        map_ = std::make_unique<ServerTestMap>();
        g_steps.clear();
        G_SetStepObserver(Observe);
    }

    void TearDown() override
    {
        G_SetStepObserver(nullptr);
        map_.reset();
        ServerTest::TearDown();
    }

    std::unique_ptr<ServerTestMap> map_;
};

const std::vector<std::string> kStartHead = {
    "print ------- Game Initialization -------\\n",
    "print gamename: %s\\n",
    "print gamedate: %s\\n",
    "CM_ResetRopeSlots",
    "Com_InitLittleEndianSwaps",
    "EntHandle_InitRegistry",
    "Math_SetRandomSeed",
};

// The weapons' set-up; a fresh map start empties the model cache first, so
// that the models the default weapon registers stay cached.
std::vector<std::string> WeaponSetup(bool restart)
{
    std::vector<std::string> steps;
    if (!restart)
        steps.push_back("G_ClearCachedModels");
    steps.push_back("G_RegisterConstStrings");
    steps.push_back("G_SetupWeaponDef");
    return steps;
}

const std::vector<std::string> kStartMiddle = {
    "G_LoadIpFilters", "InstallAnimationContext", "OpenGameLog",         "Mantle_BuildAnimTree",
    "Dog_CreateAnims", "SpawnSystem_Init",        "VehAnim_ClearTables",
};

// From the winner config string to the end, for a start without zones; the
// path checks run on a fresh map start only.
std::vector<std::string> StartTail(bool restart)
{
    std::vector<std::string> steps = {"SetWinnerConfigString"};
    for (const char *step :
         {"Path_PrepareLevelData", "Sentient_ResetAll", "Actor_ResetAll", "ThreatBias_Init", "AI_ClearListeners",
          "SV_SetGameEntityArrays", "G_LoadLocationDamageTable", "BG_LoadBulletPenetrationTable",
          "VEH_InitVehicleRecords", "G_ClearTurrets", "DynEnt_InitEntities", "Path_ResetNodeStates"})
        steps.push_back(step);
    if (!restart)
        steps.push_back("Path_CheckNodesAgainstWorld");
    steps.push_back("SpawnEntities");
    steps.push_back("G_SetFog");
    if (!restart)
        steps.push_back("Path_CheckNodesAgainstWorld");
    for (const char *step : {"VEH_InitLevelVehicles", "Missile_ClearAttractors", "Path_ResetNodeStates"})
        steps.push_back(step);
    if (!restart)
    {
        steps.push_back("Path_CheckNodesAgainstWorld");
        steps.push_back("Path_CheckNodesAgainstWorld");
    }
    for (const char *step :
         {"AI_InitSpawners", "Scr_FreePendingEntities", "print -----------------------------------\\n",
          "Scr_CreateLevelObjects", "Scr_SetLevelLoading", "Scr_CreateGameVariable", "G_IsPathBuildingRun",
          "G_SpawnScriptStructs", "Path_InitNetwork", "Actor_StartFirstThinks", "Path_LinkNodeEntities",
          "G_RunGameTypeMain", "G_RunLevelMain", "G_RunStartGameTypeCallback", "G_RebuildWeaponNamesConfigString",
          "G_RebuildRegisteredWeaponsConfigString"})
        steps.push_back(step);
    return steps;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
}  // namespace

TEST_F(GameOrderTest, AMapStartTakesEveryStepInItsOrder)
{
    {
        PrintCapture quiet;
        G_InitGame(0, 1, 0, 0);
    }
    const std::vector<std::string> expected =
        Join({kStartHead,
              WeaponSetup(false),
              {"G_RegisterGameDvars", "Dvar_ResetCheatDvars"},
              kStartMiddle,
              {"VEH_ResetDefinitions", "InstallAnimationContext", "G_LoadLevelScripts", "BG_InitPlayerAnimations",
               "AllocLevelAnimTrees"},
              StartTail(false)});
    EXPECT_EQ(g_steps, expected);

    // A restart that keeps the persistent data keeps the dvars and the
    // scripts; the shutdown before it keeps the scripts loaded.  The world
    // entity, in use since the world's block spawned, is freed.
    g_steps.clear();
    {
        PrintCapture quiet;
        ShutdownGame(0);
    }
    const std::vector<std::string> restartEnd = {
        "CM_ClearRopeSlots", "print ==== ShutdownGame (%d) ====\\n", "G_FreeEntity", "Actor_FreeAllRecords",
        "HudSlot_FreeAll", "Path_FreeNodeScriptObjects",
        // the tag cache lets go of its tag name while
        // the script instance still runs
        "G_ReleaseLevelString", "SV_ResetClientScriptObjects", "Scr_StopInstance"};
    std::vector<std::string> endSteps;
    for (const std::string &step : g_steps)
    {
        // The game log's lines come only with a log file open.
        if (step != "G_WriteGameLog" && step != "FS_CloseHandle")
            endSteps.push_back(step);
    }
    EXPECT_EQ(endSteps, restartEnd);

    g_steps.clear();
    {
        PrintCapture quiet;
        G_InitGame(50, 2, 1, 1);
    }
    EXPECT_EQ(g_steps,
              Join({kStartHead, WeaponSetup(true), kStartMiddle, {"VEH_RegisterDefinitionSounds"}, StartTail(true)}));

    // The end of the map frees the scripts and the level's memory too.
    g_steps.clear();
    {
        PrintCapture quiet;
        ShutdownGame(1);
    }
    endSteps.clear();
    for (const std::string &step : g_steps)
    {
        if (step != "G_WriteGameLog" && step != "FS_CloseHandle")
            endSteps.push_back(step);
    }
    EXPECT_EQ(endSteps,
              Join({restartEnd,
                    {"Mantle_ClearAnimTree", "Dog_ClearAnimTree", "G_FreeClassObjects", "Scr_UnloadAllScripts",
                     "ForgetLevelAnimTrees", "G_ClearCachedModels", "Com_ReleaseWeaponDefs", "Hunk_ResetLowTo"}}));
}

TEST_F(GameOrderTest, AFrameTakesEveryStepInItsOrder)
{
    {
        PrintCapture quiet;
        G_InitGame(0, 1, 0, 0);
    }
    // The first 80 records are set up but not in use: the frame's entity
    // passes have nothing to run.
    g_steps.clear();
    G_RunFrame(50);
    const std::vector<std::string> expected = {
        "Scr_ResetWaitingThreadsTime", "Phys_RunFrame", "RunPlayersFrameStart",     "Flame_RunFrame",
        "DeliverTouchNotifies",        "Scr_RunFrame",  "SV_ResetSkeletonArena",    "CopyObjectivesToPlayers",
        "G_ResetPlayerTriggerMarkers", "G_ResolveVote", "G_UpdateSpawnPointScores", "AI_ApplyCorpseLimit",
        "AI_BadPlacesFrame",
    };
    EXPECT_EQ(g_steps, expected);
    g_steps.clear();
    {
        PrintCapture quiet;
        ShutdownGame(1);
    }
}
