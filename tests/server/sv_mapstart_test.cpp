// Map start, restarts, the rotation and shutdown, on a base folder whose
// archive holds the maps (box rooms: the clip map is built, the rest of a
// map's world not yet).
#include "tests/server/sv_test_support.h"

#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "filesystem/snd_alias.h"
#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "universal/com_frame.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/info_string.h"

#include <cstring>
#include <regex>
#include <sstream>
#include <string>

namespace
{
class MapStartTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        base_ = MakeTempFolder("mapbase");
        home_ = MakeTempFolder("maphome");
        ASSERT_TRUE(TestGame_WriteMapBase(
            base_, {{"maps/mp/mp_alpha.mapbsp", TestBsp_BoxRoomFileText()},
                    {"maps/mp/mp_beta.mapbsp", TestBsp_BoxRoomFileText()},
                    {"maps/mp/mp_a_name_of_some_length_for_loading.mapbsp", TestBsp_BoxRoomFileText()}}));
        TestFs_Start(base_, home_);
        // The base's game scripts greet the console through the developer
        // built-in println, kept only with developer scripts on.
        Dvar_AssignBool(com_developerScript, true);
        // The first map start below finds no server running.
        ReadyMapStart(false);
    }

    void TearDown() override
    {
        Dvar_AssignBool(com_developerScript, false);
        ServerTest::TearDown();
        RemoveTree(base_);
        RemoveTree(home_);
    }

    std::string base_;
    std::string home_;
};
}  // namespace

TEST_F(MapStartTest, MapStartsTheWorldInItsOrder)
{
    const std::string printed = Run("map MP_Alpha");
    EXPECT_EQ(svMap.state, SS_GAME);
    EXPECT_TRUE(Dvar_LookupBool("sv_running"));
    EXPECT_STREQ(Dvar_GetString(sv_mapname), "mp_alpha");
    EXPECT_STREQ(svMap.gametype, "tdm");
    EXPECT_STREQ(Dvar_LookupString("nextmap"), "map_restart");
    EXPECT_FALSE(Dvar_LookupBool("sv_cheats"));
    EXPECT_EQ(svs.time, 300);  // three settling frames

    // Everything the map start prints, in order: the heading (step 5), the
    // online session's reset of a first start (step 8), the file system's
    // restart (step 10) with the localization and alias-file reports of a
    // base without either (steps 10 and 19), the game's start, and the
    // closing rule (step 27), with the lines of the game type's main and of
    // its start callback between.  The base holds no dog clips: each stands in
    // with the default clip, and those reports are left out here.
    std::string kept;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("xanim '") == std::string::npos)
            kept += line + "\n";
    }
    const std::string head = "------ Server Initialization ------\nServer: mp_alpha\nresetting state..\n"
                             "----- FS_Startup -----\n";
    // (The archive entry count adds up over the file system's restarts.)
    const std::string files = " files in zqd files\n"
                              "^1ERROR: No languages available because no localized assets were found\n"
                              "^3WARNING: can't find any sound alias files (soundaliases/*.csv)\n";
    const std::regex game("------- Game Initialization -------\n"
                          "gamename: Ironmarch: Ashfall\n"
                          "gamedate: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\n"
                          "----------------------\nGame: G_SetupWeaponDef\n----------------------\n"
                          "Dog_CreateAnims\n"
                          "-----------------------------------\n"
                          "tdm: the game type is running\n"
                          "callbacks: the game has started\n"
                          "-----------------------------------\n$");
    ASSERT_GE(kept.size(), head.size() + files.size()) << kept;
    EXPECT_EQ(kept.substr(0, head.size()), head) << kept;
    const size_t filesAt = kept.find(files);
    ASSERT_NE(filesAt, std::string::npos) << kept;
    EXPECT_TRUE(std::regex_match(kept.substr(filesAt + files.size()), game)) << kept;
    // Between them only the file system's own listing.
    const std::string middle = kept.substr(head.size(), filesAt - head.size());
    EXPECT_NE(middle.find("\n----------------------\n"), std::string::npos) << middle;
    EXPECT_EQ(middle.rfind("Current language: english\nCurrent search path:\n", 0), 0u) << middle;
    EXPECT_NE(middle.find("\nFile Handles:\n"), std::string::npos) << middle;
    EXPECT_EQ(middle.find("Server"), std::string::npos) << middle;
    EXPECT_EQ(printed.find("loadingnewmap"), std::string::npos);

    // The info strings are published.
    EXPECT_STREQ(Info_ValueForKey(SV_ConfigstringText(CS_SERVERINFO), "mapname"), "mp_alpha");
    const std::string system = SV_ConfigstringText(CS_SYSTEMINFO);
    EXPECT_STREQ(Info_ValueForKey(system.c_str(), "sv_serverid"), "16");
    EXPECT_NE(system.find("\\fs_game\\\\"), std::string::npos);
    EXPECT_NE(SV_ConfigstringId(100), 0u);  // every slot holds the empty text at least
}

TEST_F(MapStartTest, TheServerIdCountsMapsInItsHighBitsAndRestartsInItsLowBits)
{
    std::vector<int> ids;
    for (int i = 0; i < 16; i++)
    {
        Run("map mp_alpha");
        ids.push_back(sv_serverId);
    }
    const std::vector<int> expected = {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 16};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(sv_serverid->current.integer, 16);

    com_frameTime += 50;
    Run("fast_restart");
    EXPECT_EQ(sv_serverId, 17);
    EXPECT_EQ(svMap.state, SS_GAME);
    EXPECT_EQ(svMap.restarting, 0);
    // Twice in one frame restarts once.
    Run("fast_restart");
    EXPECT_EQ(sv_serverId, 17);
    com_frameTime += 50;
    Run("fast_restart");
    EXPECT_EQ(sv_serverId, 18);

    Run("map mp_alpha");
    EXPECT_EQ(sv_serverId, 34);
    // A full restart starts the map again.
    Run("map_restart");
    EXPECT_EQ(sv_serverId, 50);
}

TEST_F(MapStartTest, MissingMapsAndBadNamesLeaveTheServerAlone)
{
    Run("map mp_alpha");
    const int id = sv_serverId;
    struct
    {
        const char *line;
        const char *message;
    } const cases[] = {
        {"map mp_missing", "Can't find map maps/mp/mp_missing.mapbsp"},
        {"map \"mp_alpha;quit\"", "Bad map name \"mp_alpha;quit\""},
        {"map ../mp_alpha", "Bad map name"},
        {"map \"mp alpha\"", "Bad map name"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::string printed = Run(c.line);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(sv_serverId, id);
        EXPECT_STREQ(Dvar_GetString(sv_mapname), "mp_alpha");
    }
    // A path form of a map name is taken for the name.
    Run("map maps/mp/mp_beta.mapbsp");
    EXPECT_STREQ(Dvar_GetString(sv_mapname), "mp_beta");
}

TEST_F(MapStartTest, ConnectedClientsAreToldAndReconnected)
{
    Run("map mp_alpha");
    TestClient client = MakeClient(901);
    ASSERT_TRUE(ConnectClient(&client, "Stayer"));
    svs.clients[0].state = CS_ACTIVE;
    svs.clients[0].statsPacketMask = STATS_PACKETS_COMPLETE;

    Run("map mp_a_name_of_some_length_for_loading");
    std::string text;
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    // Cut to 63 characters.
    EXPECT_EQ(text, std::string("loadingnewmap\nmp_a_name_of_some_length_for_loading\ntdm").substr(0, 63));
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "requeststats\n");
    EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
    EXPECT_EQ(svs.clients[0].statsPacketMask, 0);
    EXPECT_STREQ(svs.clients[0].name, "Stayer");

    // The game refusing the client drops it with the game's reason.
    SetDvar("g_password", "secret");
    Run("map mp_alpha");
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    SetDvar("g_password", "");
}

TEST_F(MapStartTest, LoweringTheClientCountKeepsTheSlotsInUse)
{
    Run("map mp_alpha");
    OccupySlot(20, CS_CONNECTED);
    svs.clients[20].guid = 777;
    Dvar_AssignFromConsole("sv_maxclients", "8");  // latched until the next declaration
    SV_ChangeMaxClients();
    EXPECT_EQ(SV_MaxClients(), 21);
    EXPECT_EQ(svs.clients[20].state, CS_CONNECTED);
    EXPECT_EQ(svs.clients[20].guid, 777);
    EXPECT_EQ(svs.numSnapshotClients, 32 * 21 * 21);
    Dvar_AssignFromConsole("sv_maxclients", "32");
    SV_ChangeMaxClients();
    EXPECT_EQ(SV_MaxClients(), 32);
    EXPECT_EQ(svs.clients[20].state, CS_CONNECTED);
}

TEST_F(MapStartTest, TheRotationRunsItsPairsInTurn)
{
    Run("map mp_alpha");
    SetDvar("sv_mapRotation", "gametype dm map mp_beta map mp_alpha");
    std::string printed = Run("map_rotate");
    EXPECT_NE(printed.find("Setting g_gametype: dm.\n"), std::string::npos);
    EXPECT_NE(printed.find("Setting map: mp_beta.\n"), std::string::npos);
    EXPECT_STREQ(Dvar_GetString(sv_mapname), "mp_beta");
    EXPECT_STREQ(Dvar_GetString(sv_gametype), "dm");
    EXPECT_STREQ(Dvar_GetString(sv_mapRotationCurrent), " map mp_alpha");

    Run("map_rotate");
    EXPECT_STREQ(Dvar_GetString(sv_mapname), "mp_alpha");
    EXPECT_STREQ(Dvar_GetString(sv_mapRotationCurrent), "");

    Run("map_rotate");
    EXPECT_STREQ(Dvar_GetString(sv_mapname), "mp_beta");

    // A name that is not a plain map name is never run as a command.
    SetDvar("sv_mapRotationCurrent", "");
    SetDvar("sv_mapRotation", "map mp_alpha;quit map mp_alpha");
    printed = Run("map_rotate");
    EXPECT_NE(printed.find("Bad map name \"mp_alpha;quit\" in sv_mapRotation"), std::string::npos);
    EXPECT_STREQ(Dvar_GetString(sv_mapname), "mp_alpha");

    SetDvar("sv_mapRotation", "nonsense");
    SetDvar("sv_mapRotationCurrent", "");
    const int id = sv_serverId;
    com_frameTime += 50;
    printed = Run("map_rotate");
    EXPECT_NE(printed.find("Unknown keyword 'nonsense' in sv_mapRotation.\n"), std::string::npos);
    EXPECT_NE(printed.find("No map specified in sv_mapRotation - forcing map_restart.\n"), std::string::npos);
    EXPECT_EQ(sv_serverId, ((id & 0xF0) | ((id + 1) & 0x0F)));
}

TEST_F(MapStartTest, DevmapTurnsCheatsOnAndTheUnlockValueIsASetting)
{
    Run("devmap mp_alpha");
    EXPECT_TRUE(Dvar_LookupBool("sv_cheats"));
    Run("map mp_alpha");
    EXPECT_FALSE(Dvar_LookupBool("sv_cheats"));

    SetDvar("thereisacow", "5173");
    SetDvar("developer", "2");
    Run("map mp_alpha");
    EXPECT_TRUE(Dvar_LookupBool("sv_cheats"));
    // The unlock value is the setting's, not a number in the code.
    SetDvar("sv_cheatUnlockValue", "42");
    Run("map mp_alpha");
    EXPECT_FALSE(Dvar_LookupBool("sv_cheats"));
    SetDvar("thereisacow", "42");
    Run("map mp_alpha");
    EXPECT_TRUE(Dvar_LookupBool("sv_cheats"));
    SetDvar("sv_cheatUnlockValue", "5173");
    SetDvar("thereisacow", "0");
    SetDvar("developer", "1");
    Run("map mp_alpha");
}

TEST_F(MapStartTest, TheHunkUsageOfTheMapIsRead)
{
    // Loose files of the main folder are refused: the list comes in the archive.
    ASSERT_TRUE(
        TestGame_WriteMapBase(base_, {{"maps/mp/mp_alpha.mapbsp", TestBsp_BoxRoomFileText()},
                                      {"hunkusage.dat", "maps/mp/other.mapbsp 100\nMAPS/MP/MP_ALPHA.MAPBSP 12345\n"}}));
    Run("map mp_alpha");
    EXPECT_EQ(SV_ExpectedHunkUsage(), 12345);
}

TEST_F(MapStartTest, BaselinesComeFromTheLinkedEntities)
{
    struct FakeEntity
    {
        EntityNetState state;
        EntityServerInfo server;
        int32_t game[8];
    };
    static FakeEntity entities[6];
    std::memset(entities, 0, sizeof(entities));
    for (int i = 1; i < 6; i++)
    {
        entities[i].server.linked = 1;
        entities[i].state.eType = ET_GENERAL;
        entities[i].state.index = 100 + i;
        entities[i].server.svFlags = 0x10;
        entities[i].server.absmin[0] = -static_cast<float>(i);
    }
    entities[2].server.linked = 0;
    entities[3].state.eType = ET_VEHICLE;
    entities[4].state.eType = ET_ACTOR;
    entities[5].state.clientNum = 100;
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities), 6, sizeof(FakeEntity), nullptr, 0);
    SV_CreateBaselines();

    EXPECT_EQ(svMap.svEntities[1].baseline.es.number, 1);
    EXPECT_EQ(svMap.svEntities[1].baseline.es.index, 101);
    EXPECT_EQ(svMap.svEntities[1].baseline.svFlags, 0x10);
    EXPECT_EQ(svMap.svEntities[1].baseline.absmin[0], -1.0f);
    for (int unlinkedOrSkipped : {2, 3, 4})
        EXPECT_EQ(svMap.svEntities[unlinkedOrSkipped].baseline.es.number, 0) << unlinkedOrSkipped;
    EXPECT_EQ(svMap.svEntities[5].baseline.es.number, 5);
    EXPECT_EQ(entities[5].state.clientNum, 64);
    SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
}

TEST_F(MapStartTest, ShutdownTellsTheClientsAndASecondOneDoesNothing)
{
    Run("map mp_alpha");
    TestClient client = MakeClient(902);
    ASSERT_TRUE(ConnectClient(&client, "Leaver"));
    SV_ShutdownServer("EXE_SERVERKILLED");
    std::string text;
    ASSERT_TRUE(client.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "disconnect EXE_SERVERKILLED");
    EXPECT_FALSE(Dvar_LookupBool("sv_running"));
    EXPECT_EQ(svMap.state, SS_DEAD);
    EXPECT_EQ(SV_ConfigstringId(0), 0u);

    PrintCapture capture;
    SV_ShutdownServer("EXE_SERVERKILLED");
    EXPECT_EQ(capture.Text().find("Server Shutdown"), std::string::npos);
}

TEST_F(MapStartTest, KillserverShutsTheServerDownAtTheNextFrame)
{
    Run("map mp_alpha");
    Run("killserver");
    EXPECT_TRUE(Dvar_LookupBool("sv_running"));
    RunFrames(1, 50);
    EXPECT_FALSE(Dvar_LookupBool("sv_running"));
}

TEST_F(MapStartTest, TheServerDvarsCarryTheirDefaultsAndFlags)
{
    struct
    {
        const char *name;
        const char *value;
        uint16_t flags;
        const char *description;
    } const cases[] = {
        {"sv_clientArchive", "1", 0, "Have the clients archive data to save bandwidth on the server"},
        {"sv_floodprotect", "4", 0x5, nullptr},
        {"penetrationCount", "5", 0x4, "Maximum number of private clients allowed on the server"},
        {"sv_maxRate", "5000", 0x5, "Maximum bit rate"},
        {"sv_kickBanTime", "300", 0, nullptr},
        {"sv_voiceQuality", "3", 0x8, "Voice quality"},
        {"sv_zqds", "", 0x48, "ZQD server checksums"},
        {"com_movieIsPlaying", "0", 0, "Is a movie playiner."},
        {"sv_cheatUnlockValue", "5173", 0, nullptr},
        {"protocol", "101", 0x44, "Protocol version"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        const DvarRecord *dvar = Dvar_Lookup(c.name);
        ASSERT_NE(dvar, nullptr);
        EXPECT_STREQ(Dvar_ResetText(dvar), c.value);
        EXPECT_EQ(dvar->flags & 0x7F, c.flags);
        if (c.description)
        {
            EXPECT_STREQ(dvar->description, c.description);
        }
    }
}

TEST_F(MapStartTest, TheMapsAliasSetGoesWithTheMap)
{
    // The map start reads the alias files into set 2; the game module's
    // shutdown releases the set through the same table.
    WriteWholeFile(base_ + "/main/soundaliases/map.csv", "name,file\nmap_sound,map.wav\n");
    Run("map mp_alpha");
    EXPECT_TRUE(Com_SoundAliasSlotLoaded(2));

    PrintCapture quiet;
    SV_ShutdownServer("EXE_SERVERQUIT");
    EXPECT_FALSE(Com_SoundAliasSlotLoaded(2));
}

TEST_F(MapStartTest, TheMapStartBuildsTheClipMapAndFreesTheFile)
{
    Run("map mp_alpha");
    EXPECT_EQ(cm.inUse, 1);
    EXPECT_STREQ(cm.name, "maps/mp/mp_alpha.mapbsp");
    EXPECT_EQ(cm.numBrushes, 6);
    EXPECT_FALSE(Com_IsBspLoaded());
    EXPECT_STREQ(CM_EntityString(), "{\n\"classname\" \"worldspawn\"\n}");
    // The box room's floor lies at z 0.
    const float start[3] = {0, 0, 100}, end[3] = {0, 0, -100}, zero[3] = {0, 0, 0};
    TraceResult result;
    CM_TraceBox(&result, start, end, zero, zero, 0, 1);
    EXPECT_FLOAT_EQ(result.fraction, 99.875f / 200.0f);
    EXPECT_EQ(result.normal[2], 1.0f);
}
