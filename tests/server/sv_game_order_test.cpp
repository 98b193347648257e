// The order of the game module's start, shutdown and frame: every step the
// game takes, seen through the game's step observer (told each step of the
// step tables as it is taken), on a map loaded from a small base.
#include "tests/server/sv_test_support.h"

#include "game/game.h"
#include "game/g_world.h"
#include "tests/support/print_capture.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_steps;

void Observe(const char *step) { g_steps.push_back(step); }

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
    "PrintBanner", "CM_ResetRopeSlots",  "Com_InitLittleEndianSwaps", "EntHandle_InitRegistry",
    "ResetLevel",  "Math_SetRandomSeed",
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
    std::vector<std::string> steps = {"SetWinnerConfigString", "ResetEntitiesAndClients"};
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
    for (const char *step :
         {"VEH_InitLevelVehicles", "ClearObjectives", "Missile_ClearAttractors", "Path_ResetNodeStates"})
        steps.push_back(step);
    if (!restart)
    {
        steps.push_back("Path_CheckNodesAgainstWorld");
        steps.push_back("Path_CheckNodesAgainstWorld");
    }
    for (const char *step :
         {"AI_InitSpawners", "Scr_FreePendingEntities", "Scr_CreateLevelObjects", "Scr_SetLevelLoading",
          "Scr_CreateGameVariable", "G_IsPathBuildingRun", "G_SpawnScriptStructs", "Path_InitNetwork",
          "Actor_StartFirstThinks", "Path_LinkNodeEntities", "G_RunGameTypeMain", "G_RunLevelMain",
          "G_RunStartGameTypeCallback", "FinishStart", "G_RebuildWeaponNamesConfigString",
          "G_RebuildRegisteredWeaponsConfigString"})
        steps.push_back(step);
    return steps;
}

// The steps of a shutdown; the game log's lines come only with a log file open.
std::vector<std::string> EndSteps()
{
    std::vector<std::string> steps;
    for (const std::string &step : g_steps)
    {
        if (step != "CloseGameLog")
            steps.push_back(step);
    }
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
              {"VEH_ResetDefinitions", "PointPlayerAnimData", "ResetPlayerAnimData", "G_LoadLevelScripts",
               "BG_InitPlayerAnimations", "AllocLevelAnimTrees"},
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
        "ClearCollisionLists", "CM_ClearRopeSlots", "PrintShutdown", "ReleasePlayerAnimData", "FreeEntities",
        "Actor_FreeAllRecords", "EmptyEntityList", "HudSlot_FreeAll", "Path_FreeNodeScriptObjects",
        // the tag cache lets go of its tag name while
        // the script instance still runs
        "G_ReleaseLevelString", "SV_ResetClientScriptObjects", "Scr_StopInstance"};
    EXPECT_EQ(EndSteps(), restartEnd);
    EXPECT_FALSE(g_entities[ENTITYNUM_WORLD].r.inUse);

    g_steps.clear();
    {
        PrintCapture quiet;
        G_InitGame(50, 2, 1, 1);
    }
    EXPECT_EQ(g_steps, Join({kStartHead,
                             WeaponSetup(true),
                             kStartMiddle,
                             {"VEH_RegisterDefinitionSounds", "PointPlayerAnimData"},
                             StartTail(true)}));

    // The end of the map frees the scripts and the level's memory too.
    g_steps.clear();
    {
        PrintCapture quiet;
        ShutdownGame(1);
    }
    EXPECT_EQ(EndSteps(),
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
    const std::vector<std::string> head = {
        "AdvanceLevelClock",
        "Phys_RunFrame",
        "RunPlayersFrameStart",
        "Flame_RunFrame",
        "SV_AdvanceEntityAnimTime",
        "DeliverTouchNotifies",
        "ReportPlayerChanges",
        "G_RunEntityNotetracks",
        "Scr_RunFrame",
        "SV_ResetSkeletonArena",
        "G_RunEntityFrame",
        "CopyObjectivesToPlayers",
        "G_CopyHudElemsToClient",
        "G_FinishClientFrame",
        "G_ResetPlayerTriggerMarkers",
        "G_ResolveVote",
    };
    const std::vector<std::string> tail = {"G_UpdateSpawnPointScores", "AI_ApplyCorpseLimit", "AI_BadPlacesFrame"};
    EXPECT_EQ(g_steps, Join({head, tail, {"ReleasePlayerAnimData"}}));

    // With changed ranks, the entity list asked for, both weapon lists
    // changed and an animation dump asked for, the steps that wait for them
    // come in their places; each runs once and clears what asked for it.
    level.ranksChanged = 1;
    level.weaponListDirty = 1;
    level.weaponBitsDirty = 1;
    Dvar_AssignStringByName("g_listEntity", "1");
    Dvar_AssignStringByName("g_dumpAnims", "0");
    g_steps.clear();
    {
        PrintCapture quiet;
        G_RunFrame(100);
    }
    EXPECT_EQ(g_steps, Join({head,
                             {"G_SendScoreboard", "ListEntities", "G_RebuildWeaponNamesConfigString",
                              "G_RebuildRegisteredWeaponsConfigString"},
                             tail,
                             {"SV_PrintEntityAnimTree", "ReleasePlayerAnimData"}}));
    Dvar_AssignStringByName("g_dumpAnims", "-1");
    g_steps.clear();
    G_RunFrame(150);
    EXPECT_EQ(g_steps, Join({head, tail, {"ReleasePlayerAnimData"}}));

    g_steps.clear();
    {
        PrintCapture quiet;
        ShutdownGame(1);
    }
}
