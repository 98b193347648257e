// A player slot from connection to disconnection on a small box-room map:
// admission by password and address filter, user information and name
// cleaning, entering the game, spawning at a spawn point of the map's entity
// text, leaving follow mode against the room's walls, disconnection and the
// view-angle setter.
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "tests/game/g_core_fixture.h"

#include "filesystem/filesystem.h"
#include "playersim/bg_anim.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/info_string.h"
#include "universal/math_vector.h"

#include <cmath>
#include <string>

namespace
{
// The spawn test takes its expected origin x of 64 and yaw of 90 from this text, so the two must
// change together.
constexpr char kEntities[] = "{\n\"classname\" \"worldspawn\"\n}\n"
                             "{\n\"classname\" \"mp_dm_spawn\"\n\"origin\" \"64 -32 0\"\n\"angles\" \"0 90 0\"\n}\n";

// Mounts a box-room map for each test and offers helpers that take a slot through userinfo,
// connection and entry in the order the game needs.
class ClientTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // Called for its side effect, so it has to come before the assignment to the dvar on the
        // next line; the result is ignored.
        G_IsPathBuildingRun();  // declares g_connectpaths
        Dvar_AssignInt(g_connectpaths, 0);
        Dvar_AssignText(g_password, "");
        level.manualNameChange = 0;
        TestSlots_Prepare(level.maxclients);
        Filter("");
        TestBspMap map = TestBsp_BoxRoom();
        // Replaces the room's entity text before the file is built, since the mounted map is made
        // from this structure.
        map.entities = kEntities;
        ASSERT_TRUE(mount_.Mount("gclient", "mp_client", TestBsp_BuildFile(map)));
        CM_BuildSectorTree();
    }

    // The password and the filter list live outside the fixture, so both are emptied here to keep
    // a refusal set up by one test from reaching the next.
    void TearDown() override
    {
        Filter("");
        Dvar_AssignText(g_password, "");
        mount_.Unmount();
        GameCoreTest::TearDown();
    }

    // The IP filter list of a g_banIPs text, as a game start reads it.
    static void Filter(const char *banIPs)
    {
        // Setting the dvar does not change the filter by itself; the load that follows turns the
        // text into the list. An empty text therefore clears the filter.
        Dvar_AssignText(g_banIPs, banIPs);
        G_LoadIpFilters();
    }

    static void SetUserinfo(int slot, const std::string &name, const std::string &extra = "")
    {
        // Builds a string of keys and values split by backslashes, such as
        // \name\Ash\password\s3cret. The extra part must bring its own leading backslash. Storing
        // it renames nobody; the game reads it on connecting or in G_ApplyClientUserinfo.
        std::string info = "\\name\\" + name + extra;
        SV_SetUserinfo(slot, info.c_str());
    }

    // Returns null for an admitted client and the refusal text otherwise. The second argument, 100
    // plus the slot, comes back as the client's pers, so slot 3 is expected to hold 103.
    static const char *Connect(int slot)
    {
        PrintCapture quiet;
        const char *result = nullptr;
        // A raised error would leave the result null and look like an admission, so the missing
        // error is checked as well.
        EXPECT_FALSE(Test_CaptureError([&] { result = G_ConnectClient(slot, 100 + slot); }).raised);
        return result;
    }

    // Connects and enters the game; the slot's entity.
    static gentity *Enter(int slot, const std::string &name)
    {
        // Has to come before the connection, which takes the client's name from the userinfo.
        SetUserinfo(slot, name);
        EXPECT_EQ(Connect(slot), nullptr);
        G_ClientEnterGame(slot);
        return &g_entities[slot];
    }

    // Id 0 stands for no string and gives an empty text without asking the script strings.
    static std::string Text(uint32_t id) { return id ? Scr_StringText(id, 0) : ""; }

    MapMount mount_;
};

// The filter is stronger than a right password, and a local client passes both checks. The
// password "none", in either case tried here, counts as no password. After a refusal the slot must
// look unused, or it would stay occupied by nobody.
TEST_F(ClientTest, ThePasswordAndTheAddressFilterAdmitOrRefuseAndARefusalLeavesTheSlotFree)
{
    struct
    {
        const char *what;
        const char *password;  // g_password
        const char *given;     // the userinfo's "password", null: none
        bool local;
        bool filtered;
        const char *result;  // null: admitted
    } const cases[] = {
        {"no password", "", nullptr, false, false, nullptr},
        {"password none", "none", nullptr, false, false, nullptr},
        {"password NONE", "NONE", "x", false, false, nullptr},
        {"right password", "s3cret", "s3cret", false, false, nullptr},
        {"wrong password", "s3cret", "s3cre", false, false, "GAME_INVALIDPASSWORD"},
        {"password of other case", "s3cret", "S3CRET", false, false, "GAME_INVALIDPASSWORD"},
        {"missing password", "s3cret", nullptr, false, false, "GAME_INVALIDPASSWORD"},
        {"local client, wrong password", "s3cret", "nope", true, false, nullptr},
        {"filtered address", "", nullptr, false, true, "banned"},
        {"filtered address, right password", "s3cret", "s3cret", false, true, "banned"},
        {"filtered local client", "", nullptr, true, true, nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        Dvar_AssignText(g_password, c.password);
        // Set anew for each row, as are the password and the filter, so no row depends on the one
        // before it.
        TestSlots_SetLocal(3, c.local);
        Filter(c.filtered ? "10.0.0.3" : "");
        // A null entry leaves the password key out altogether, which is a different input from a
        // wrong password and must be refused too.
        SetUserinfo(3, "Ash", c.given ? std::string("\\password\\") + c.given : "");
        const char *result = Connect(3);
        const GameClient &client = g_clients[3];
        const gentity &ent = g_entities[3];
        if (!c.result)
        {
            ASSERT_EQ(result, nullptr);
            EXPECT_EQ(client.connected, CON_CONNECTING);
            EXPECT_EQ(client.sessionState, SESS_STATE_SPECTATOR);
            EXPECT_EQ(client.pers, 103);
            EXPECT_EQ(client.followedClient, -1);
            EXPECT_EQ(client.spectatorclient, -1);
            EXPECT_EQ(client.killcamentity, -1);
            EXPECT_TRUE(ent.r.inUse);
            EXPECT_EQ(ent.client, &client);
            EXPECT_EQ(Text(ent.classname), "noclass");
            EXPECT_EQ(ent.s.clientNum, 3);
            EXPECT_EQ(client.ps.clientNum, 3);
            EXPECT_EQ(client.clientState.clientIndex, 3);
            EXPECT_EQ(client.ps.corpseIndex, -1);
            EXPECT_EQ(client.moveSpeedScale, 1.0f);
            EXPECT_EQ(client.ps.moveSpeedScaleMultiplier, 1.0f);
            EXPECT_STREQ(client.clientState.name, "Ash");
            EXPECT_EQ(client.localClient, c.local ? 1 : 0);
        }
        else
        {
            ASSERT_NE(result, nullptr);
            // "banned" is just a mark in the table. The test asks for some refusal text other than
            // the password one and does not fix its wording.
            if (std::string(c.result) == "banned")
                EXPECT_STRNE(result, "GAME_INVALIDPASSWORD");
            else
                EXPECT_STREQ(result, c.result);
            // No ghost slot: neither connected nor in a session state.
            EXPECT_EQ(client.connected, CON_DISCONNECTED);
            EXPECT_EQ(client.sessionState, 0);
            EXPECT_EQ(client.clientState.name[0], '\0');
            EXPECT_FALSE(ent.r.inUse);
            // The entity is not in use, yet it keeps its pointer to the slot's client record;
            // admission and refusal agree on that.
            EXPECT_EQ(ent.client, &client);
        }
        {
            PrintCapture quiet;
            // Frees the slot for the next row. It also runs after a refusal, on a slot that is
            // already disconnected.
            ClientDisconnect(3);
        }
    }
}

TEST_F(ClientTest, NamesAreCleanedOfColourCodesBlanksAndControlBytes)
{
    // Whether a name is empty is decided after cleaning, so "^1 ^2" falls back to UnnamedPlayer.
    // Five blanks inside a name shrink to three, and three stay. The control byte literal is split
    // because \x02A would be read as one hexadecimal escape.
    struct
    {
        const char *in;
        const char *out;
    } const cases[] = {
        {"Ash", "Ash"},
        {"", "UnnamedPlayer"},
        {"     ", "UnnamedPlayer"},
        {"^1^2^3", "UnnamedPlayer"},
        {"^1 ^2", "UnnamedPlayer"},
        {"^1Ash", "Ash"},
        {"  Ash", "Ash"},
        {"A     sh", "A   sh"},
        {"A   sh", "A   sh"},
        {"Ash^", "Ash"},
        {"A^^sh", "Ash"},
        {"Ash\nHacker", "Ash Hacker"},
        {"\x01\x02"
         "Ash",
         "Ash"},
        {"0123456789012345678901234567890123", "0123456789012345678901234567890"},
        {"^7012345678901234567890123456789012", "0123456789012345678901234567890"},
    };
    for (const auto &c : cases)
    {
        // Leaves room for 31 characters and the terminator. Colour codes do not use up that room:
        // the row that starts with ^7 still yields 31 digits.
        char out[32];
        G_CleanClientName(c.in, out, sizeof(out));
        EXPECT_STREQ(out, c.out) << "name \"" << c.in << "\"";
    }
}

TEST_F(ClientTest, LoggedTextHasNoLineBreaksControlBytesOrQuotesAndItsSemicolonsAreEscaped)
{
    struct
    {
        const char *in;
        // The size told to the function, which may be less than the real buffer of 64 so that the
        // cut can be tested.
        int size;
        const char *out;
    } const cases[] = {
        {"Ash", 64, "Ash"},
        {"Ash\nJ;0;1;Fake", 64, "Ash J\\;0\\;1\\;Fake"},
        {"say \"hi\"\r", 64, "say 'hi' "},
        {"a\tb\x7f", 64, "a b "},
        {"ab;cd", 4, "ab"},
        {"abc;d", 5, "abc"},
    };
    // An escaped semicolon is written whole or not at all. With size 4, "ab;cd" has room for one
    // character after "ab", which would leave a lone backslash, so the text ends at "ab" and the
    // later letters are not pulled forward.
    for (const auto &c : cases)
    {
        char out[64];
        G_MakeLogSafeText(c.in, out, c.size);
        EXPECT_STREQ(out, c.out) << "text \"" << c.in << "\"";
    }
}

TEST_F(ClientTest, UserinfoSetsTheNameClanAndPredictionAndBadInfoIsReplaced)
{
    // Exercises cleaning and cutting together: the colour code goes from the name, and the
    // nine-letter clan tag is cut to seven letters.
    SetUserinfo(2, "^3Ember", "\\clanAbbrev\\IRONMARCH\\cg_predictItems\\1");
    ASSERT_EQ(Connect(2), nullptr);
    const GameClient &client = g_clients[2];
    EXPECT_STREQ(client.clientState.name, "Ember");
    EXPECT_STREQ(client.newName, "Ember");
    EXPECT_STREQ(client.clientState.clanAbbrev, "IRONMAR");
    EXPECT_EQ(client.predictItems, 1);
    // The animation code has its own copy of the name and client number, which must follow the
    // client record.
    EXPECT_STREQ(level_bgs.clientAnimInfo[2].name, "Ember");
    EXPECT_EQ(level_bgs.clientAnimInfo[2].clientNum, 2);
    EXPECT_EQ(level_bgs.clientAnimInfo[2].infoValid, 1);

    // A semicolon anywhere in the userinfo makes it "\name\badinfo".
    SetUserinfo(2, "Ember;quit", "\\clanAbbrev\\IM");
    // The replacement text has neither a clan nor a prediction key, so the checks below also show
    // that a missing key resets its value instead of keeping the old one.
    G_ApplyClientUserinfo(2);
    EXPECT_STREQ(client.clientState.name, "badinfo");
    EXPECT_STREQ(client.clientState.clanAbbrev, "");
    EXPECT_EQ(client.predictItems, 0);
}

TEST_F(ClientTest, InManualChangeModeAConnectedPlayersNewNameWaitsAndAConnectingOneIsNamedAtOnce)
{
    // The mode must be on before the connection, because the first check is that a client which is
    // still connecting gets its name anyway.
    level.manualNameChange = 1;
    SetUserinfo(1, "First");
    ASSERT_EQ(Connect(1), nullptr);
    EXPECT_STREQ(g_clients[1].clientState.name, "First");  // still connecting
    G_ClientEnterGame(1);
    SetUserinfo(1, "Second", "\\clanAbbrev\\NEW");
    G_ApplyClientUserinfo(1);
    // The clan tag waits together with the name; the wish is kept in newName meanwhile.
    EXPECT_STREQ(g_clients[1].clientState.name, "First");
    EXPECT_STREQ(g_clients[1].clientState.clanAbbrev, "");
    EXPECT_STREQ(g_clients[1].newName, "Second");
    level.manualNameChange = 0;
    // The userinfo is not sent again. Applying the stored text with the mode off is enough to
    // bring in both the name and the tag.
    G_ApplyClientUserinfo(1);
    EXPECT_STREQ(g_clients[1].clientState.name, "Second");
    EXPECT_STREQ(g_clients[1].clientState.clanAbbrev, "NEW");
}

// Entering is not spawning: the session state is still the spectator state given on connection,
// and a player starts playing through the separate steps shown in the spawn test.
TEST_F(ClientTest, EnteringTheGameMakesTheSlotConnectedAndLeavesItASpectator)
{
    gentity *ent = Enter(0, "Ash");
    EXPECT_EQ(g_clients[0].connected, CON_CONNECTED);
    EXPECT_EQ(g_clients[0].ps.pm_type, 4);
    EXPECT_EQ(g_clients[0].sessionState, SESS_STATE_SPECTATOR);
    EXPECT_TRUE(ent->r.inUse);
}

TEST_F(ClientTest, APlayerSpawnsAtTheMapsSpawnPointKeepingItsSessionAndCountingTheSpawn)
{
    {
        PrintCapture quiet;
        // Puts reading back at the start of the entity text, so that the worldspawn block and the
        // spawn point after it are both seen.
        G_ResetEntityStringCursor();
        ASSERT_FALSE(Test_CaptureError([] { SpawnEntities(); }).raised);
    }
    const gentity *point = nullptr;
    // Stops at the first match, since the condition also tests the pointer; finding none leaves it
    // null and ends the test below.
    for (int i = 0; i < level.num_entities && !point; i++)
    {
        if (g_entities[i].r.inUse && Text(g_entities[i].classname) == "mp_dm_spawn")
            point = &g_entities[i];
    }
    ASSERT_NE(point, nullptr);

    gentity *ent = Enter(4, "Ash");
    GameClient &client = g_clients[4];
    // The values set from here on fall into two groups. State, score, team, maximum health and
    // last server time must survive the spawn, while noclip, the weapon and the flag 0x400000 must
    // be gone after it.
    client.sessionState = SESS_STATE_PLAYING;
    client.score = 7;
    client.clientState.team = TEAM_AXIS;
    client.maxhealth = 100;
    client.noclip = 1;
    client.lastServerTime = 1234;
    client.ps.stats[4] = 2;
    client.ps.eFlags = 0x100000 | 0x400000;
    client.ps.weapon = 5;
    // The times checked at the end follow from this: the spawn time is 5000, and 30 seconds of
    // permitted inactivity give 5000 + 30 * 1000 = 35000.
    level.time = 5000;
    Dvar_AssignInt(g_inactivity, 30);
    // Read before the spawn, because the count afterwards is expected to be one higher.
    const int useCount = ent->useCount;

    // Pitch and yaw come from the spawn point, but the roll of 45 is put in to show that the spawn
    // drops it: the view roll must end as 0.
    float angles[3] = {point->r.currentAngles[0], point->r.currentAngles[1], 45.0f};
    G_SpawnClient(ent, point->r.currentOrigin, angles);
    // The spawn ends with the player's first end of frame and move, which set
    // the handler, the damage and server flags and the ground from the world;
    // what the spawn itself sets and they keep is checked here.

    EXPECT_EQ(client.sessionState, SESS_STATE_PLAYING);
    EXPECT_EQ(client.score, 7);
    EXPECT_EQ(client.clientState.team, TEAM_AXIS);
    EXPECT_STREQ(client.clientState.name, "Ash");
    EXPECT_EQ(client.connected, CON_CONNECTED);
    EXPECT_EQ(client.pers, 104);
    EXPECT_EQ(client.lastServerTime, 1234);
    EXPECT_EQ(client.noclip, 0);  // not in the kept block
    EXPECT_EQ(client.ps.weapon, 0);
    // This entry is raised by one from the 2 set above, so it is carried across the clearing of
    // the player state and not started afresh.
    EXPECT_EQ(client.ps.stats[4], 3);
    // Filled from the client's maximum health, which is why that was set to 100 before the spawn.
    EXPECT_EQ(client.ps.stats[2], 100);
    // Only 0x100000 and the teleport bit (toggled) are kept (the first frame
    // may add its own bits, such as the one of a client without recent commands).
    EXPECT_EQ(client.ps.eFlags & (0x100000 | 0x400000 | 0x2), 0x100000 | 0x2);
    EXPECT_EQ(client.followedClient, -1);
    EXPECT_EQ(client.clientState.attachedVehEntNum, ENTITYNUM_NONE);
    EXPECT_EQ(client.ps.viewlocked_entNum, ENTITYNUM_NONE);
    EXPECT_EQ(client.ps.throwBackGrenadeOwner, ENTITYNUM_NONE);
    EXPECT_EQ(client.ps.viewHeightTarget, 60);
    EXPECT_FLOAT_EQ(client.ps.dofNearBlur, 6.0f);
    EXPECT_FLOAT_EQ(client.ps.dofFarBlur, 1.8f);

    // The position is held twice, in the entity and in the player state, and both must match the
    // spawn point.
    for (int i = 0; i < 3; i++)
    {
        EXPECT_FLOAT_EQ(ent->r.currentOrigin[i], point->r.currentOrigin[i]);
        EXPECT_FLOAT_EQ(client.ps.origin[i], point->r.currentOrigin[i]);
    }
    // Checks against the number in the entity text, so the loop above cannot pass merely because
    // everything is zero.
    EXPECT_FLOAT_EQ(ent->r.currentOrigin[0], 64.0f);
    EXPECT_FLOAT_EQ(client.ps.viewangles[1], 90.0f);
    EXPECT_FLOAT_EQ(client.ps.viewangles[2], 0.0f);

    EXPECT_EQ(Text(ent->classname), "player");
    EXPECT_EQ(ent->flags, 0x1000);
    EXPECT_EQ(ent->r.contents, 0x2000000);
    EXPECT_EQ(ent->s.lerp.useCount, useCount + 1);
    EXPECT_FLOAT_EQ(ent->r.mins[0], -15.0f);
    EXPECT_FLOAT_EQ(ent->r.maxs[2], 70.0f);
    EXPECT_EQ(client.spawnTime, 5000);
    EXPECT_EQ(client.inactivityTime, 35000);
    // The command time starts 100 ms back; the first move runs it to the
    // command's server time, the level time.
    EXPECT_EQ(client.ps.commandTime, 5000);
    EXPECT_EQ(client.cmd.serverTime, 5000);
    EXPECT_EQ(level.clientSpawning, 0);
}

TEST_F(ClientTest, ViewAnglesSetTheDeltaFromTheCommandAndAProneYawIsHeldAtTheCap)
{
    gentity *ent = Enter(5, "Ash");
    GameClient &client = g_clients[5];
    // A full turn is 0x10000 in command units, so 0x4000 is a quarter of it. The delta is what
    // must be added to the command to reach the wanted view: 100 - 90 = 10.
    client.cmd.angles[1] = 0x4000;  // 90 degrees
    const float angles[3] = {10.0f, 100.0f, 0.0f};
    G_SetPlayerViewAngles(ent, angles);
    EXPECT_NEAR(client.ps.delta_angles[0], 10.0f, 1e-3f);
    EXPECT_NEAR(client.ps.delta_angles[1], 10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(client.ps.viewangles[1], 100.0f);
    EXPECT_FLOAT_EQ(ent->r.currentAngles[1], 100.0f);

    // A delta past 180 degrees wraps.
    client.cmd.angles[1] = 0;
    const float behind[3] = {0.0f, 270.0f, 0.0f};
    // With the command at 0 the delta would be 270, which is kept as -90 in the half-turn range.
    G_SetPlayerViewAngles(ent, behind);
    EXPECT_NEAR(client.ps.delta_angles[1], -90.0f, 1e-3f);

    // Prone: the yaw stays within bg_prone_yawcap of the prone direction.
    client.ps.pm_flags |= 0x1;
    client.ps.proneDirection = 0.0f;
    client.ps.proneTorsoPitch = 0.0f;
    const float cap = Dvar_GetFloat(Dvar_Lookup("bg_prone_yawcap"));
    // Without a positive cap the prone checks below would say nothing about clamping.
    ASSERT_GT(cap, 0.0f);
    // Asks for 30 degrees more than the cap allows; with the prone direction at 0, the yaw must
    // stop at the cap itself.
    const float turned[3] = {0.0f, cap + 30.0f, 0.0f};
    G_SetPlayerViewAngles(ent, turned);
    EXPECT_NEAR(client.ps.viewangles[1], cap, 1e-3f);
    const float lookedUp[3] = {-80.0f, 0.0f, 0.0f};
    G_SetPlayerViewAngles(ent, lookedUp);
    // The pitch is held 45 degrees from the torso pitch of 0. Wrapping first makes the check
    // accept the same angle whether it is stored as -45 or 315.
    EXPECT_NEAR(Math_WrapAngle180(client.ps.viewangles[0]), -45.0f, 1e-3f);
}

TEST_F(ClientTest, ASpectatorWhoseFollowedPlayerLeavesReturnsToFreeLookBehindTheLastViewUpToTheWall)
{
    gentity *target = Enter(1, "Target");
    gentity *watcher = Enter(2, "Watcher");
    GameClient &client = g_clients[2];
    // The follow state is put together by hand: the followed number, the player state carrying the
    // other client's number, and flags and a shellshock taken over from the watched view. Leaving
    // follow mode has to undo every one of these.
    client.followedClient = 1;
    client.ps.otherFlags |= 0x2;
    client.ps.clientNum = 1;
    client.ps.eFlags |= 0x4000 | 0x200;
    client.ps.pm_flags |= 0x10;
    client.ps.shellshockIndex = 3;
    // The watched view: near the west wall (inner face x = -256), facing east.
    const float origin[3] = {-236.0f, 0.0f, 100.0f};
    Math_CopyVec3(origin, client.ps.origin);
    client.ps.viewangles[0] = 0.0f;
    // Yaw 0 faces east, so moving back from the view heads west into the wall 20 units away.
    client.ps.viewangles[1] = 0.0f;
    client.ps.viewangles[2] = 0.0f;
    float eye[3];
    // Taken before the disconnection, which moves the origin that the eye is worked out from.
    G_PlayerEyePosition(&client.ps, eye);

    {
        PrintCapture quiet;
        // The watched player leaves, not the watcher; the watcher's state must change as a
        // consequence.
        ClientDisconnect(1);
    }
    EXPECT_FALSE(target->r.inUse);
    EXPECT_EQ(client.followedClient, -1);
    EXPECT_EQ(client.spectatorclient, -1);
    EXPECT_EQ(client.ps.otherFlags & 0x2, 0);
    EXPECT_EQ(client.ps.clientNum, 2);
    EXPECT_EQ(client.ps.eFlags & 0x4300, 0);
    EXPECT_EQ(client.ps.pm_flags & 0x10010, 0);
    EXPECT_EQ(client.ps.shellshockIndex, 0);
    // 40 units back and 10 up, stopped by the wall for the box of 8: x = -248.
    EXPECT_NEAR(client.ps.origin[0], -248.0f, 0.5f);
    // Tighter on the wall side than the check above, so that the box may stop a little early but
    // not sink into the wall.
    EXPECT_GT(client.ps.origin[0], -248.01f);
    // The share of the 40 units back that was covered. From about x = -236 to -248 it is 12 / 40 =
    // 0.3, so the view rises by about 3 of the 10 units, staying on the straight line from the
    // eye.
    const float along = (client.ps.origin[0] - eye[0]) / -40.0f;
    EXPECT_NEAR(client.ps.origin[2], eye[2] + 10.0f * along, 0.05f);
    EXPECT_FLOAT_EQ(watcher->r.currentOrigin[0], client.ps.origin[0]);
    EXPECT_FLOAT_EQ(client.ps.viewangles[0], 15.0f);
}

TEST_F(ClientTest, DisconnectionFreesTheEntityKeepsTheRecordAndClearsTheClientState)
{
    // A slot other than 0, so that the client index of 0 expected at the end proves it was
    // cleared.
    gentity *ent = Enter(6, "Ash");
    {
        PrintCapture capture;
        ClientDisconnect(6);
        // The slot's own entity is not reported as a player freed by accident.
        EXPECT_EQ(capture.Text().find("is being freed"), std::string::npos);
    }
    EXPECT_FALSE(ent->r.inUse);
    EXPECT_EQ(ent->client, &g_clients[6]);
    EXPECT_EQ(g_clients[6].connected, CON_DISCONNECTED);
    EXPECT_EQ(g_clients[6].clientState.name[0], '\0');
    EXPECT_EQ(g_clients[6].clientState.clientIndex, 0);
}
TEST_F(ClientTest, TheCompassWordPacksTheNextPlayerOutOfSightThatTheViewerMaySee)
{
    gentity *viewer = Enter(0, "Viewer");
    Enter(1, "Mate");
    Enter(2, "Enemy");
    // Entering leaves the players as spectators, so they are put into the playing state to be
    // candidates for the compass.
    for (int i = 0; i < 3; i++)
        g_clients[i].sessionState = SESS_STATE_PLAYING;
    g_clients[0].clientState.team = TEAM_AXIS;
    g_clients[1].clientState.team = TEAM_AXIS;
    g_clients[2].clientState.team = TEAM_ALLIES;
    const float eye[3] = {0.0f, 0.0f, 60.0f};
    // The mate 100 east and 40 south of the eye, facing 90 degrees.
    g_clients[1].ps.origin[0] = 100.0f;
    g_clients[1].ps.origin[1] = -40.0f;
    g_clients[1].ps.viewangles[1] = 90.0f;
    // The enemy far off: 4096 east, 2048 north (scaled to 1024, 512).
    g_clients[2].ps.origin[0] = 4096.0f;
    g_clients[2].ps.origin[1] = 2048.0f;
    Dvar_AssignBool(g_compassShowEnemies, false);

    // The word holds the client number in the low six bits, then nine bits each for x and y, then
    // the yaw. Offsets are in steps of 4 with 255 added to keep them positive: 102 / 4 + 255 = 280
    // and -38 / 4 + 255 = 246, as the division drops the fraction. The yaw is in 256ths of a turn,
    // so 90 degrees is 64.
    const int mate = 1 | ((100 + 2) / 4 + 255) << 6 | ((-40 + 2) / 4 + 255) << 15 | 64 << 24;
    // The last argument is the player the search continues after; ENTITYNUM_NONE starts it from
    // the beginning.
    EXPECT_EQ(G_CompassPlayerInfo(viewer, eye, ENTITYNUM_NONE), mate);
    // Teammates only: after the mate the search wraps round to the mate.
    EXPECT_EQ(G_CompassPlayerInfo(viewer, eye, 1), mate);
    // Radar makes enemies visible to this viewer, so the same search after player 1 now stops at
    // player 2 instead of wrapping round.
    g_clients[0].hasradar = 1;
    // 1026 / 4 + 255 = 511 is the largest number nine bits can hold, which is why far offsets are
    // scaled down. Both axes shrink by the same factor of 4, so the direction is kept.
    const int enemy = 2 | ((1024 + 2) / 4 + 255) << 6 | ((512 + 2) / 4 + 255) << 15;
    EXPECT_EQ(G_CompassPlayerInfo(viewer, eye, 1), enemy);
    // Switched off again so that the results of 0 below depend on the viewer's team and the enemy
    // setting.
    g_clients[0].hasradar = 0;

    // A viewer without a team sees nobody, nor does a spectator-team viewer
    // even with every enemy shown.
    g_clients[0].clientState.team = TEAM_FREE;
    EXPECT_EQ(G_CompassPlayerInfo(viewer, eye, ENTITYNUM_NONE), 0);
    Dvar_AssignBool(g_compassShowEnemies, true);
    g_clients[0].clientState.team = TEAM_SPECTATOR;
    EXPECT_EQ(G_CompassPlayerInfo(viewer, eye, ENTITYNUM_NONE), 0);
    // TearDown does not restore this setting, so the test puts it back itself.
    Dvar_AssignBool(g_compassShowEnemies, false);
}

// The end of frame asks for the compass word from the viewer's own eye, the
// point placed only once somebody is to be seen: it is the eye above the
// feet, and a viewer who may see nobody gets 0 without it.
TEST_F(ClientTest, TheCompassWordFromThePlayersEyeIsTheOneSeenFromItsEyePosition)
{
    gentity *viewer = Enter(0, "Viewer");
    Enter(1, "Mate");
    for (int i = 0; i < 2; i++)
    {
        g_clients[i].sessionState = SESS_STATE_PLAYING;
        g_clients[i].clientState.team = TEAM_AXIS;
    }
    PlayerNetState &ps = g_clients[0].ps;
    ps.origin[0] = 10.0f;
    ps.origin[1] = 20.0f;
    ps.origin[2] = 0.0f;
    // Without velocity or lean the eye stands straight above the feet at the view height, which
    // makes the expected offsets easy to work out.
    ps.velocity[0] = ps.velocity[1] = ps.velocity[2] = 0.0f;
    ps.viewHeightCurrent = 60.0f;
    ps.leanf = 0.0f;
    g_clients[1].ps.origin[0] = 100.0f;
    g_clients[1].ps.origin[1] = -40.0f;
    g_clients[1].ps.viewangles[1] = 90.0f;
    Dvar_AssignBool(g_compassShowEnemies, false);

    // Seen from (10, 20, 60): 90 east, 59.5 south (cut to 59).
    const int mate = 1 | ((90 + 2) / 4 + 255) << 6 | ((-59 + 2) / 4 + 255) << 15 | 64 << 24;
    // The offsets pack to 92 / 4 + 255 = 278 and -57 / 4 + 255 = 241. A full 60 south would give
    // -58 / 4, the same step, so the half unit does not matter.
    EXPECT_EQ(G_CompassPlayerInfoFromEye(viewer, ENTITYNUM_NONE), mate);
    // Starting after the only mate, the search wraps round, passes over the viewer in slot 0 and
    // returns the mate again.
    EXPECT_EQ(G_CompassPlayerInfoFromEye(viewer, 1), mate);
    // Both get the same team number, yet TEAM_FREE does not make them teammates, so the result
    // must be 0.
    g_clients[0].clientState.team = TEAM_FREE;
    g_clients[1].clientState.team = TEAM_FREE;
    EXPECT_EQ(G_CompassPlayerInfoFromEye(viewer, ENTITYNUM_NONE), 0);
}
}  // namespace
