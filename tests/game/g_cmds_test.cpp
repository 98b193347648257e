// The client commands as players send them: chat and its heads, the chat
// lines of the game log, the scoreboard and its size limits, the cheats,
// menu responses, follow cycling, unknown commands, and calling and casting
// votes in both styles, with hostile vote arguments refused.
#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_level_fixture.h"
#include "tests/game/g_script_notes.h"

#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"

#include <climits>
#include <cmath>
#include <deque>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace
{
// A connecting player watches the notifications the commands send.
const char kCallbackSetup[] =
    "CodeCallback_PlayerConnect() { self thread watchmenu(); self thread watchvote(); self thread watchcall(); }\n"
    "watchmenu() { for (;;) { self waittill(\"menuresponse\", a, b); note(\"menuresponse\", a, b); } }\n"
    "watchvote() { for (;;) { self waittill(\"vote\", a); note(\"vote\", a); } }\n"
    "watchcall() { for (;;) { self waittill(\"call_vote\", a, b, c); note(\"call_vote\", a, b, c); } }\n";

using Texts = std::vector<std::string>;

// Fixture for the command tests. SetUp builds a small level with two maps and scripts that record
// notifications in g_notes; a test then places players with Player, runs text through Command, and
// reads what came back with Sent, from g_notes, or directly from level and g_clients. Since those
// are globals shared by the whole process, SetUp and TearDown put the settings and slots back to a
// known state around a test.
class ClientCommandTest : public GameCoreTest
{
protected:
    // The base SetUp has to run first, because the slot setup reads level.maxclients. The files
    // are collected last and handed over in one Load.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_notes.clear();
        TestSlots_Prepare(level.maxclients);
        // The callback scripts call note, which they do not define themselves, so the lookup that
        // supplies it is installed before Load brings the scripts in.
        G_SetTestBuiltinLookups(ScriptNote_Lookup, nullptr);
        level_.Prepare("gcmds", "mp_cmds");
        if (!sv_mapname)
            sv_mapname = level_.Mapname();  // the server's record, as its start keeps it
        // Every test starts from the same voting and chat rules: cheats off, votes counted by the
        // game rather than the scripts, dead chat off. Tests that switch one of these on rely on
        // the others being as set here.
        Dvar_AssignBool(sv_cheats, false);
        Dvar_AssignBool(g_oldVoting, true);
        Dvar_AssignBool(g_allowVote, true);
        Dvar_AssignBool(g_deadChat, false);
        std::vector<ZipTestMember> files = GameLevelScripts::Files(kCallbackSetup);
        // Of the game types named in the tests, dm gets a script and a description here. That is
        // what lets a vote for dm pass and show "Deathmatch", while ctf is refused as an invalid
        // game type.
        files.push_back({"maps/mp/gametypes/dm.gsc", "main() {}\n"});
        files.push_back({"maps/mp/gametypes/dm.txt", "\"Deathmatch\" free\n"});
        // A weapon file and a map of a name too long for a vote, there to be found.
        files.push_back({"weapons/mp/loadme_mp",
                         ReadWholeFile(std::string(IRONMARCH_SAMPLE_SOURCE) + "/raw/weapons/mp/defaultweapon_mp")});
        // The content is no real map; only its presence counts. With the file there, a vote for
        // this 64-character name can be refused for its length alone, not because the map is
        // missing.
        files.push_back({"maps/mp/" + std::string(64, 'm') + ".mapbsp", "x"});
        const Bytes room = TestBsp_BuildFile(TestBsp_BoxRoom());
        // Both maps hold the same box room. mp_cmds is the map being played and mp_other the one
        // to vote for, so the vote tests can tell a change of map from a vote for the current one.
        for (const char *map : {"maps/mp/mp_cmds.mapbsp", "maps/mp/mp_other.mapbsp"})
            files.push_back({map, std::string(room.begin(), room.end())});
        level_.Load(files);
    }

    void TearDown() override
    {
        if (level.logFile)
            FS_CloseHandle(level.logFile);
        // Zeroed after closing, so that nothing later in the teardown takes the old handle for an
        // open log.
        level.logFile = 0;
        // Runs over the whole slot range instead of the slots a test used, so no active or local
        // mark carries over, whatever the test did with level.maxclients.
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
        {
            TestSlots_SetActive(i, false);
            TestSlots_SetLocal(i, false);
        }
        Dvar_AssignBool(sv_cheats, false);
        // Taken down in the reverse order of SetUp: the level goes before the base fixture it was
        // built on.
        level_.Unload();
        GameCoreTest::TearDown();
    }

    // A connected player of a team, playing unless said otherwise, whose
    // slot queues the game commands it is sent.
    static gentity *Player(int number, const char *name, int team, int session = SESS_STATE_PLAYING,
                           const char *clan = "")
    {
        gentity *ent = GamePlayer(number);
        ent->r.inUse = 1;
        ent->health = 100;
        GameClient *client = ent->client;
        client->connected = CON_CONNECTED;
        client->sessionState = session;
        // -1 means nobody here, since 0 is a valid slot. A zero left in spectatorclient would read
        // as a target forced on the player and stop follow cycling.
        client->spectatorclient = -1;
        client->followedClient = -1;
        client->clientState.team = team;
        client->ps.clientNum = number;
        // "give health" without an amount heals to this statistic, so the 100 here is the value
        // the health test expects.
        client->ps.stats[STAT_MAX_HEALTH] = 100;
        I_CopyBounded(client->clientState.name, name, sizeof(client->clientState.name));
        I_CopyBounded(client->clientState.clanAbbrev, clan, sizeof(client->clientState.clanAbbrev));
        TestSlots_SetActive(number, true);
        return ent;
    }

    // Runs a command line as the server hands it to the game.
    static void Command(int clientNum, const std::string &text)
    {
        // The handlers read their arguments from the current token set, so the line is pushed
        // before the dispatch and popped after it. The pop must match the push, or the next
        // command would run on top of leftover tokens.
        Cmd_PushServerTokens(text.c_str());
        G_DispatchClientCommand(clientNum);
        Cmd_PopServerTokens();
        Scr_RunWaitingThreads(0);  // the notified threads take their turn
    }

    // Taking empties the queue: a second call returns only what was sent in between. Tests use
    // this both to check that nothing more arrived and to throw replies away.
    static Texts Sent(int slot) { return TestSlots_TakeCommands(slot); }
    // Drops what the first slots have queued, such as vote announcements, so that the next check
    // sees only the replies to its own command.
    static void Forget(int slots)
    {
        for (int i = 0; i < slots; i++)
            Sent(i);
    }

    static std::string Configstring(int index)
    {
        char text[1024];
        SV_GetConfigstring(index, text, sizeof(text));
        return text;
    }

    // Holds the level's files from Load in SetUp until Unload in TearDown. It also gives the home
    // directory from which the chat test reads back its log.
    GameLevelScripts level_;
};

// --- Chat -------------------------------------------------------------------------------------

TEST_F(ClientCommandTest, ChatReachesEveryoneOrTheTeamWithTheHeadOfEachReceiver)
{
    // The colour code inside the name and the clan tag are there for the head: the name is shown
    // as Zulu with ^1 taken out, and the tag stands before it in brackets.
    Player(0, "Zu^1lu", TEAM_AXIS, SESS_STATE_PLAYING, "CL");
    Player(1, "Yank", TEAM_AXIS);
    Player(2, "Xray", TEAM_ALLIES);
    Player(3, "Watcher", TEAM_SPECTATOR, SESS_STATE_SPECTATOR);
    GamePlayer(4)->client->connected = CON_CONNECTING;  // never offered a line

    // The two spaces are deliberate. The line is cut into tokens and joined again with single
    // spaces, so "hello  world" arrives as "hello world".
    Command(0, "say hello  world");
    // The head depends on the receiver: ^8 for players of the sender's team, here slots 0 and 1,
    // and ^9 for the others, here the enemy in slot 2 and the spectator in slot 3.
    EXPECT_EQ(Sent(0), Texts{"h \"\x15\x15^8[CL]Zulu^7: ^7hello world\""});
    EXPECT_EQ(Sent(1), Texts{"h \"\x15\x15^8[CL]Zulu^7: ^7hello world\""});
    EXPECT_EQ(Sent(2), Texts{"h \"\x15\x15^9[CL]Zulu^7: ^7hello world\""});
    EXPECT_EQ(Sent(3), Texts{"h \"\x15\x15^9[CL]Zulu^7: ^7hello world\""});

    Command(0, "say_team go go");
    // Team chat differs from public chat in three ways: the command letter is i instead of h, the
    // team's key stands in front of the name, and the words are coloured ^5 instead of ^7.
    const Texts team{"i \"\x15\x15^8(\x14GAME_AXIS\x15)[CL]Zulu^7: ^5go go\""};
    EXPECT_EQ(Sent(0), team);
    EXPECT_EQ(Sent(1), team);
    EXPECT_EQ(Sent(2), Texts{});
    EXPECT_EQ(Sent(3), Texts{});

    // Without words nothing is said.
    Command(0, "say");
    Command(0, "say_team");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Sent(i), Texts{}) << i;

    // Dead and spectating players reach the living only with g_deadChat.
    g_clients[1].sessionState = SESS_STATE_DEAD;
    // Yank is dead and on the axis side. The line comes back to him and goes to the spectator, but
    // the living team mate in slot 0 gets nothing, so being on the same team does not help.
    Command(1, "say psst");
    EXPECT_EQ(Sent(0), Texts{});
    EXPECT_EQ(Sent(1), Texts{"h \"\x15\x15^8(\x14GAME_DEAD\x15)Yank^7: ^7psst\""});
    EXPECT_EQ(Sent(2), Texts{});
    EXPECT_EQ(Sent(3), Texts{"h \"\x15\x15^9(\x14GAME_DEAD\x15)Yank^7: ^7psst\""});

    // A team message of a spectator goes to everybody.
    Dvar_AssignBool(g_deadChat, true);
    Command(3, "say_team look");
    // Although say_team was used, the line goes out as public chat with the letter h. Its head
    // carries no team colour, so the same text is expected in all four slots.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Sent(i), Texts{"h \"\x15\x15(\x14GAME_SPECTATOR\x15)Watcher^7: ^7look\""}) << i;
    Dvar_AssignBool(g_deadChat, false);
}

TEST_F(ClientCommandTest, ChatIsLoggedAndCutAndItsTextCannotBreakTheLogOrTheQuotedCommand)
{
    Player(0, "Zed", TEAM_AXIS);
    Player(1, "Quo\"te;r", TEAM_AXIS);
    OpenGameLog();
    Command(0, "say hi there");
    Command(1, "say_team a;b");
    // The tokeniser keeps a quoted argument whole: its line break and quote arrive.
    G_BroadcastChat(&g_entities[0], CHAT_ALL, "one\ntwo\"three\x01");
    // 200 characters are more than a chat line holds. Both the log and the sent command are
    // expected to keep the first 149.
    const std::string longText(200, 'w');
    G_BroadcastChat(&g_entities[0], CHAT_ALL, longText.c_str());
    const std::string log = CloseGameLog(level_.Home());

    const int guid0 = SV_GetClientGuid(0);
    const int guid1 = SV_GetClientGuid(1);
    // The log separates its fields with semicolons, so one inside a name or a message is written
    // with a backslash before it: a;b becomes a\;b. A double quote turns into a single one, and
    // the line break and the control character each into a space, so one message stays one line.
    const std::vector<std::string> expected = {
        "say;" + std::to_string(guid0) + ";0;Zed;hi there\n",
        "sayteam;" + std::to_string(guid1) + ";1;Quo'te\\;r;a\\;b\n",
        "say;" + std::to_string(guid0) + ";0;Zed;one two'three \n",
        "say;" + std::to_string(guid0) + ";0;Zed;" + std::string(149, 'w') + "\n",
    };
    std::vector<std::string> lines;
    // Cuts the log at its line breaks. A last line without one fails the test at once, as the end
    // position would otherwise be npos.
    for (size_t at = 0; at < log.size();)
    {
        const size_t end = log.find('\n', at);
        ASSERT_NE(end, std::string::npos) << log;
        const std::string line = log.substr(at, end + 1 - at);
        // Only the first space ends the time stamp; later ones belong to the message.
        lines.push_back(line.substr(line.find(' ') + 1));  // after the time stamp
        at = end + 1;
    }
    EXPECT_EQ(lines, expected);

    const Texts toPlayer0 = Sent(0);
    ASSERT_EQ(toPlayer0.size(), 4u);
    // In the sent command the semicolon stays bare, since it stands inside the quoted argument;
    // the backslash is for the log only. The double quote still has to be replaced, because it
    // would end that argument early.
    EXPECT_EQ(toPlayer0[1], "i \"\x15\x15^8(\x14GAME_AXIS\x15)Quo'te;r^7: ^5a;b\"");
    EXPECT_EQ(toPlayer0[2], "h \"\x15\x15^8Zed^7: ^7one two'three \"");
    EXPECT_EQ(toPlayer0[3], "h \"\x15\x15^8Zed^7: ^7" + std::string(149, 'w') + "\"");
}

// --- Scoreboard -------------------------------------------------------------------------------

TEST_F(ClientCommandTest, TheScoreboardListsTheRankedClientsAndALongBoardEndsAtTheLastWholeLineThatFits)
{
    Player(0, "Zed", TEAM_AXIS);
    Player(1, "Yank", TEAM_ALLIES);
    g_clients[0].score = 3;
    g_clients[0].deaths = 1;
    g_clients[0].kills = 4;
    g_clients[0].assists = 2;
    g_clients[0].statusicon = 7;
    g_clients[1].score = 9;
    level.teamScores[0] = 11;
    level.teamScores[1] = 12;
    // Declared so that the assignments by name have a dvar to find. The values the test depends on
    // are the ones assigned below, not the defaults.
    Dvar_DeclareInt("scr_tdm_scorelimit", 0, INT_MIN, INT_MAX, 0, "");
    Dvar_DeclareInt("scr_tdm_roundlimit", 0, INT_MIN, INT_MAX, 0, "");
    Dvar_AssignIntByName("scr_tdm_scorelimit", 0);
    Dvar_AssignIntByName("scr_tdm_roundlimit", 4);
    // The board lists clients by rank, so the ranks are brought up to date after the scores were
    // written directly into the clients.
    G_RecomputeClientRanks();
    Forget(2);
    Command(0, "score");
    // The header is the client count, the two team scores and the limit; with the score limit at 0
    // the round limit of 4 is shown. A client line is slot, score, ping, deaths, status icon,
    // kills and assists. Yank leads with 9 points to 3, and Zed's line reads 0 3, his ping, then 1
    // 7 4 2.
    const std::string expected = "b 2 11 12 4 1 9 " + std::to_string(SV_GetClientPing(1)) + " 0 0 0 0 0 3 " +
                                 std::to_string(SV_GetClientPing(0)) + " 1 7 4 2";
    EXPECT_EQ(Sent(0), Texts{expected});

    // Lines of 41 characters (" NN S -1 D 0 K 0", connecting clients of
    // two-digit slots): 34 of them make a list of 1,394 characters.
    level.maxclients = MAX_GAME_CLIENTS;
    // Slots 0 and 1 have one-digit numbers and would make shorter lines. With both off the list
    // every line has the same width, and the sizes below can be worked out. Slot 0 still gets the
    // board, because G_SendScoreboard is called on its entity directly.
    g_clients[0].connected = CON_DISCONNECTED;  // the receiver is not listed
    g_clients[1].connected = CON_DISCONNECTED;
    // Makes the given number of connecting clients from slot 10 upwards, sends the board to slot 0
    // and returns what was printed meanwhile. The slots beyond the number are disconnected again,
    // so a smaller board can follow a larger one.
    auto board = [](int clients) {
        for (int i = 10; i < MAX_GAME_CLIENTS; i++)
        {
            GameClient &client = g_clients[i];
            client = GameClient{};
            client.connected = i < 10 + clients ? CON_CONNECTING : CON_DISCONNECTED;
            client.score = -1000000000;
            client.deaths = -1000000000;
            client.kills = 100000;
        }
        G_RecomputeClientRanks();
        // Capturing starts after the ranks are done, so the returned text holds only what sending
        // the board printed.
        PrintCapture capture;
        G_SendScoreboard(&g_entities[0]);
        return capture.Text();
    };
    // Header numbers of one digit make the header "b 24 0 0 0" 10 characters long, and 10 + 24 *
    // 41 = 994.
    level.teamScores[0] = 0;
    level.teamScores[1] = 0;
    Dvar_AssignIntByName("scr_tdm_roundlimit", 0);
    const std::regex line(" [1-6][0-9] -1000000000 -1 -1000000000 0 100000 0");
    // A client's command queue keeps 1,023 characters of a command: 24 lines
    // and the header "b 24 0 0 0" make 994 and go whole.
    EXPECT_EQ(board(24).find("Scoreboard message too large"), std::string::npos);
    Texts sent = Sent(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 994u);
    EXPECT_EQ(sent[0].substr(0, 10), "b 24 0 0 0");
    EXPECT_TRUE(std::regex_match(sent[0].substr(10, 41), line)) << sent[0];
    // A 25th line would make 1,035: the board ends at the last whole line
    // that fits, and its count says so.
    EXPECT_NE(board(25).find("Scoreboard message too large: 1035\n"), std::string::npos);
    sent = Sent(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 994u);
    EXPECT_EQ(sent[0].substr(0, 10), "b 24 0 0 0");
    // The last 41 characters must be a complete line, which shows that the cut falls between two
    // lines and not inside one.
    EXPECT_TRUE(std::regex_match(sent[0].substr(994 - 41), line)) << sent[0];
    // 54 clients: the list ends before the 35th line would pass 1,400, then
    // at what the queue keeps.
    const std::string text = board(54);
    EXPECT_NE(text.find("Scoreboard message too large: 1435\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Scoreboard message too large: 1404\n"), std::string::npos) << text;
    sent = Sent(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 10), "b 24 0 0 0");
    // Header numbers of 11 characters (a header of 40) leave room for 23 lines.
    level.teamScores[0] = -2000000000;
    level.teamScores[1] = -2000000000;
    Dvar_AssignIntByName("scr_tdm_scorelimit", -2000000000);
    board(34);
    sent = Sent(0);
    ASSERT_EQ(sent.size(), 1u);
    // This is the exact edge. 40 + 23 * 41 = 983 fits, while a 24th line would make 1,024, one
    // more than the 1,023 characters the queue keeps.
    EXPECT_EQ(sent[0].size(), 40u + 23u * 41u);
    EXPECT_EQ(sent[0].substr(0, 41), "b 23 -2000000000 -2000000000 -2000000000 ");
    Dvar_AssignIntByName("scr_tdm_scorelimit", 0);
    Dvar_AssignIntByName("scr_tdm_roundlimit", 0);
}

// --- Cheats and other commands ---------------------------------------------------------------

TEST_F(ClientCommandTest, CheatsNeedSvCheatsAndLifeAndEachToggleNamesItsNewState)
{
    gentity *ent = Player(0, "Zed", TEAM_AXIS);
    Command(0, "god");
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_CHEATSNOTENABLED\""});
    EXPECT_EQ(ent->flags & FL_GODMODE, 0);
    Dvar_AssignBool(sv_cheats, true);
    // With cheats on and no health, the refusal names life instead of cheats.
    ent->health = 0;
    Command(0, "noclip");
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_MUSTBEALIVECOMMAND\""});
    ent->health = 100;
    // The rows depend on their order: each pair switches a state on and then off again, so a row
    // expects what the row before it left. "GOD" in capitals also shows that the case of a command
    // does not matter.
    struct
    {
        const char *command;
        const char *reply;
    } const cases[] = {
        {"god", "GAME_GODMODE_ON"},
        {"GOD", "GAME_GODMODE_OFF"},
        {"demigod", "GAME_DEMI_GODMODE_ON"},
        {"demigod", "GAME_DEMI_GODMODE_OFF"},
        {"notarget", "GAME_NOTARGETON"},
        {"notarget", "GAME_NOTARGETOFF"},
        {"noclip", "GAME_NOCLIPON"},
        {"noclip", "GAME_NOCLIPOFF"},
        {"ufo", "GAME_UFOON"},
        {"ufo", "GAME_UFOOFF"},
    };
    for (const auto &c : cases)
    {
        Command(0, c.command);
        EXPECT_EQ(Sent(0), Texts{std::string("e \"") + c.reply + "\""}) << c.command;
    }
    Command(0, "god");
    EXPECT_NE(ent->flags & FL_GODMODE, 0);

    // Health: given without an amount heals to the maximum-health statistic,
    // taken in excess leaves 1.
    ent->health = 40;
    Command(0, "give health");
    EXPECT_EQ(ent->health, 100);
    // An amount is added without regard to the maximum: 100 + 25 gives 125.
    Command(0, "give health 25");
    EXPECT_EQ(ent->health, 125);
    Command(0, "take health 1000");
    EXPECT_EQ(ent->health, 1);
    // Health is kept twice, in the entity and in the player state's statistic, and a health cheat
    // has to change both.
    EXPECT_EQ(ent->client->ps.stats[STAT_HEALTH], 1);
    Command(0, "give health");
    Command(0, "take health");
    EXPECT_EQ(ent->health, 1);

    // Amounts at and past the int range saturate; a result below 1 is 1
    // (the cheats need a living player).
    const struct
    {
        int before;
        const char *command;
        int after;
    } extremes[] = {
        {100, "give health 2147483647", 2147483647},
        {2147483647, "give health 1", 2147483647},
        {100, "give health 99999999999", 2147483647},
        {100, "give health -2147483648", 1},
        {100, "give health -100", 1},
        {100, "give health -99", 1},
        {100, "give health -98", 2},
        {100, "take health -2147483648", 2147483647},
        {2, "take health -2147483645", 2147483647},
        {2, "take health -2147483644", 2147483646},
        {100, "take health 2147483647", 1},
        {100, "take health -99999999999", 2147483647},
    };
    // Health is set anew for each row, so the rows stand alone. At the lower edge 100 - 98 = 2 is
    // kept, while 100 - 99 = 1 and anything below ends at 1. At the upper edge 2 + 2147483645 is
    // exactly the largest int, and one less gives 2147483646. Amounts too long for an int are held
    // at its ends before they count.
    for (const auto &c : extremes)
    {
        ent->health = c.before;
        Command(0, c.command);
        EXPECT_EQ(ent->health, c.after) << c.command;
        EXPECT_EQ(ent->client->ps.stats[STAT_HEALTH], c.after) << c.command;
    }
    Dvar_AssignBool(sv_cheats, false);
}

TEST_F(ClientCommandTest, WeaponCommandsTellTheClientWhichWeaponToSelectOrHoldOffhand)
{
    gentity *ent = Player(0, "Zed", TEAM_AXIS);
    Forget(1);
    // The two messages differ by their letter: a selects a weapon, C names the offhand one.
    G_SendSelectWeaponCommand(0, 7);
    G_SendOffhandWeaponCommand(0, 12);
    EXPECT_EQ(Sent(0), (Texts{"a 7", "C 12"}));

    // Taking every weapon leaves the player none and tells the client to select none.
    Dvar_AssignBool(sv_cheats, true);
    // Gives the player a current weapon first, so the 0 checked below is the work of the command.
    ent->client->ps.weapon = 1;
    Command(0, "take weapons");
    EXPECT_EQ(ent->client->ps.weapon, 0);
    EXPECT_EQ(Sent(0), Texts{"a 0"});
    Dvar_AssignBool(sv_cheats, false);
}

TEST_F(ClientCommandTest, GiveNamesOnlyRegisteredWeaponsAndNeverLoadsAWeaponFile)
{
    gentity *ent = Player(0, "Zed", TEAM_AXIS);
    Dvar_AssignBool(sv_cheats, true);
    // The weapon file the client names is there to be loaded: give must not.
    const uint32_t before = bg_weaponDefCount;
    // Stands for a level that is already running. It is checked again at the end, so give may not
    // switch it on to get a weapon registered.
    level.initializing = 0;
    // One plain name, then forms with a path or a further command attached. None may raise an
    // error, and none may add a definition.
    for (const char *name : {"loadme_mp", "../mp/loadme_mp", "loadme_mp;quit", "weapons/mp/loadme_mp"})
    {
        PrintCapture quiet;
        EXPECT_FALSE(Test_CaptureError([&] { Command(0, std::string("give \"") + name + "\""); }).raised) << name;
        EXPECT_EQ(bg_weaponDefCount, before) << name;
    }
    EXPECT_EQ(level.initializing, 0);
    EXPECT_EQ(ent->health, 100);
    Dvar_AssignBool(sv_cheats, false);
}

TEST_F(ClientCommandTest, EntityListsNeedALocalPlayerOrCheatsAndUnknownCommandsAreNamedWithinSixtyFourCharacters)
{
    Player(0, "Zed", TEAM_AXIS);
    auto printed = [](const char *command) {
        PrintCapture capture;
        Command(0, command);
        return capture.Text();
    };
    EXPECT_EQ(printed("entitycount"), "");
    EXPECT_EQ(printed("printentities"), "");
    TestSlots_SetLocal(0, true);
    // A local player without cheats gets the entity list but not the count, so the two commands do
    // not share one condition.
    EXPECT_EQ(printed("entitycount"), "");
    EXPECT_NE(printed("printentities"), "");
    TestSlots_SetLocal(0, false);
    Dvar_AssignBool(sv_cheats, true);
    EXPECT_EQ(printed("entitycount"), "entity count = " + std::to_string(level.num_entities) + "\n");
    EXPECT_NE(printed("printentities"), "");
    Dvar_AssignBool(sv_cheats, false);
    Forget(1);

    Command(0, "jump");
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_UNKNOWNCLIENTCOMMAND\x15jump\""});
    // The full reply would be longer than 64 characters. It is cut to its first 60 and gets three
    // dots, 63 in all, which leaves room for the terminator.
    const std::string whole = "e \"GAME_UNKNOWNCLIENTCOMMAND\x15" + std::string(80, 'q') + "\"";
    Command(0, std::string(80, 'q'));
    EXPECT_EQ(Sent(0), Texts{whole.substr(0, 60) + "..."});

    // Commands beside chat and the scoreboard are ignored in intermission.
    g_clients[0].ps.pm_type = MOVE_INTERMISSION;
    Command(0, "jump");
    EXPECT_EQ(Sent(0), Texts{});
    Command(0, "say still here");
    EXPECT_EQ(Sent(0).size(), 1u);
}

TEST_F(ClientCommandTest, MenuResponsesNameTheMenuOfSlotsZeroToThirtyOneOnly)
{
    gentity *ent = Player(0, "Zed", TEAM_AXIS);
    // Starts the script threads that wait for the notifications. Without them the responses would
    // leave nothing in g_notes.
    G_RunPlayerConnectCallback(ent);
    // A marker just below the menu names. If slot -1 were used as an index, this text would turn
    // up in the notification instead of '-1'.
    SV_SetConfigstring(CS_SCRIPT_MENUS - 1, "below_the_menus");
    SV_SetConfigstring(CS_SCRIPT_MENUS, "team_select");
    SV_SetConfigstring(CS_SCRIPT_MENUS + 31, "last_menu");
    const std::string id = std::to_string(SV_GetServerId());
    // Slots 0 and 31 are the ends of the valid range and give the menu's name. -1 and 32 lie just
    // outside and are passed on as the number itself. A response carrying another server id is
    // dropped, and one with its arguments missing is reported as 'bad' with an empty menu.
    struct
    {
        std::string command;
        const char *note;  // null: no notification
    } const cases[] = {
        {"mr " + id + " 0 axis", "menuresponse 'team_select' 'axis'"},
        {"mr " + id + " 31 go", "menuresponse 'last_menu' 'go'"},
        {"mr " + id + " -1 go", "menuresponse '-1' 'go'"},
        {"mr " + id + " 32 go", "menuresponse '32' 'go'"},
        {"mr " + std::to_string(SV_GetServerId() + 1) + " 0 axis", nullptr},
        {"mr 0", "menuresponse '' 'bad'"},
    };
    for (const auto &c : cases)
    {
        g_notes.clear();
        Command(0, c.command);
        EXPECT_EQ(g_notes, c.note ? Texts{c.note} : Texts{}) << c.command;
    }
}

TEST_F(ClientCommandTest, FollowCyclingStepsToTheNextFollowablePlayerAndWrapsOrLeavesTheSpectator)
{
    gentity *spectator = Player(0, "Zed", TEAM_SPECTATOR, SESS_STATE_SPECTATOR);
    Player(1, "Yank", TEAM_AXIS);
    Player(2, "Xray", TEAM_ALLIES);
    Player(3, "Will", TEAM_AXIS);
    // Only players whose state the server can show are followable.
    EXPECT_EQ(Cmd_FollowCycle_f(spectator, 1), 0);
    EXPECT_EQ(g_clients[0].followedClient, -1);
    // Player 2 is left without the flag on purpose, so the step from 1 has to skip him and land on
    // 3.
    for (int i : {1, 3})
        g_clients[i].ps.otherFlags |= 0x4;
    EXPECT_EQ(Cmd_FollowCycle_f(spectator, 1), 1);
    EXPECT_EQ(g_clients[0].followedClient, 1);
    Command(0, "follownext");
    EXPECT_EQ(g_clients[0].followedClient, 3);
    Command(0, "follownext");  // wraps past the end
    EXPECT_EQ(g_clients[0].followedClient, 1);
    Command(0, "followprev");  // and past the start
    EXPECT_EQ(g_clients[0].followedClient, 3);
    EXPECT_EQ(g_clients[0].sessionState, SESS_STATE_SPECTATOR);
    // A forced target or a playing sender does not cycle.
    g_clients[0].spectatorclient = 1;
    EXPECT_EQ(Cmd_FollowCycle_f(spectator, 1), 0);
    EXPECT_EQ(g_clients[0].followedClient, 3);
    // A direction that is no single step is treated as an error of the calling code and raised,
    // not answered to the player.
    const CapturedError error = Test_CaptureError([&] { Cmd_FollowCycle_f(spectator, 2); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("Cmd_FollowCycle_f: bad dir 2"), std::string::npos) << error.message;
}

TEST_F(ClientCommandTest, ClientNumbersComeFromASlotNumberOrAReducedNameAndFailuresAreAnswered)
{
    gentity *asker = Player(0, "Zed", TEAM_AXIS);
    // The escape character takes the character after it along, so this name reduces to BigBoss. In
    // slot 3 the tab alone is dropped, which leaves Tabby.
    Player(2,
           "Big\x1b"
           "xBoss",
           TEAM_AXIS);
    Player(3, "Tab\tby", TEAM_ALLIES);
    GamePlayer(4)->client->connected = CON_CONNECTING;
    // Literals are split after an escape wherever a hex digit follows, since "\x154" would be read
    // as one escape. A number is taken as a slot: 8 lies past the slots, 4 is still connecting and
    // 1 was never connected. Text is reduced like the names and compared without case, but as a
    // whole, so "boss" does not find Big Boss.
    struct
    {
        const char *text;
        int number;
        const char *reply;  // null: none
    } const cases[] = {
        {"2", 2, nullptr},
        {"0", 0, nullptr},
        {"8", -1, "e \"GAME_BADCLIENTSLOT\x15 8\""},
        {"4", -1,
         "e \"GAME_CLIENTNOTACTIVE\x15"
         "4\""},
        {"1", -1,
         "e \"GAME_CLIENTNOTACTIVE\x15"
         "1\""},
        {"bigboss", 2, nullptr},
        {"BIG\x1b"
         "qBOSS",
         2, nullptr},
        {"tabby", 3, nullptr},
        {"ta\x01"
         "bby",
         3, nullptr},
        {"boss", -1,
         "e \"GAME_USERNOTONSERVER\x15"
         "boss\""},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(G_ClientNumberFromString(asker, c.text), c.number) << c.text;
        EXPECT_EQ(Sent(0), c.reply ? Texts{c.reply} : Texts{}) << c.text;
    }
}

TEST_F(ClientCommandTest, SetviewposNeedsSvCheatsAndThreeToFiveNumbers)
{
    gentity *ent = Player(0, "Zed", TEAM_AXIS);
    // The command takes the eye point, so the height comes off again: 130 - 60 + 1 = 71.
    ent->client->ps.viewHeightCurrent = 60.0f;
    Command(0, "setviewpos 1 2 3");
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_CHEATSNOTENABLED\""});
    Dvar_AssignBool(sv_cheats, true);
    // Two numbers are one too few and six one too many.
    for (const char *command : {"setviewpos 1 2", "setviewpos 1 2 3 4 5 6"})
    {
        Command(0, command);
        EXPECT_EQ(Sent(0), Texts{"e \"GAME_USAGE\x15: setviewpos x y z yaw\""}) << command;
    }
    Command(0, "setviewpos 100 -20 130 90");
    EXPECT_EQ(Sent(0), Texts{});
    EXPECT_FLOAT_EQ(ent->r.currentOrigin[0], 100.0f);
    EXPECT_FLOAT_EQ(ent->r.currentOrigin[1], -20.0f);
    EXPECT_FLOAT_EQ(ent->r.currentOrigin[2], 71.0f);  // the point is the eye; placing raises it by 1
    Dvar_AssignBool(sv_cheats, false);
}

TEST_F(ClientCommandTest, SetviewposRefusesNumbersThatAreNotFiniteAndHoldsThePointAndAngles)
{
    gentity *ent = Player(0, "Zed", TEAM_AXIS);
    ent->client->ps.viewHeightCurrent = 60.0f;
    Dvar_AssignBool(sv_cheats, true);
    // Gives the refused commands a position to leave alone: 30 - 60 + 1 = -29 on the vertical
    // axis.
    Command(0, "setviewpos 10 20 30");
    Sent(0);
    for (const char *command : {"setviewpos nan nan nan", "setviewpos 0 0 40 nan", "setviewpos 0 0 40 0 inf",
                                "setviewpos inf 0 0", "setviewpos 0 -inf 0", "setviewpos 1e400 0 0"})
    {
        Command(0, command);
        EXPECT_EQ(Sent(0), Texts{"e \"GAME_USAGE\x15: setviewpos x y z yaw\""}) << command;
        EXPECT_FLOAT_EQ(ent->r.currentOrigin[0], 10.0f) << command;
        EXPECT_FLOAT_EQ(ent->r.currentOrigin[1], 20.0f) << command;
        EXPECT_FLOAT_EQ(ent->r.currentOrigin[2], -29.0f) << command;
    }

    // The world spans -131072 .. 131072 on every axis; the eye point is held
    // there before the view height comes off.
    const struct
    {
        const char *command;
        float origin[3];
        // NAN marks a row where only the range of the angles is checked, since the turn left over
        // from 1e30 degrees says nothing useful.
        float yaw, pitch;
    } held[] = {
        {"setviewpos 1e30 -1e30 1e39", {131072.0f, -131072.0f, 131013.0f}, 0.0f, 0.0f},
        {"setviewpos 131072 -131072 -131072", {131072.0f, -131072.0f, -131071.0f}, 0.0f, 0.0f},
        {"setviewpos 131073 -131073 0 179", {131072.0f, -131072.0f, -59.0f}, 179.0f, 0.0f},
        {"setviewpos 0 0 0 540 -370", {0.0f, 0.0f, -59.0f}, -180.0f, -10.0f},
        {"setviewpos 0 0 0 1e30 -1e30", {0.0f, 0.0f, -59.0f}, NAN, NAN},
    };
    // At the top, 131072 - 60 + 1 = 131013. At the bottom, taking the height off would leave the
    // world, so the origin is held again and ends at -131072 + 1 = -131071. 1e39 is too large for
    // a float but is still held at the edge, unlike 1e400, which is refused above as infinite.
    // Angles wrap: 540 becomes -180 and -370 becomes -10.
    for (const auto &c : held)
    {
        Command(0, c.command);
        EXPECT_EQ(Sent(0), Texts{}) << c.command;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(ent->r.currentOrigin[k], c.origin[k]) << c.command << " axis " << k;
        const float *view = ent->client->ps.viewangles;
        for (int k = 0; k < 2; k++)
        {
            // A comparison with NaN is false, so these two checks also fail for an angle that is
            // not a number.
            EXPECT_GE(view[k], -180.0f) << c.command;
            EXPECT_LE(view[k], 180.0f) << c.command;
        }
        if (!std::isnan(c.yaw))
        {
            EXPECT_NEAR(view[1], c.yaw, 0.01f) << c.command;
            EXPECT_NEAR(view[0], c.pitch, 0.01f) << c.command;
        }
    }
    Dvar_AssignBool(sv_cheats, false);
}

// --- Votes ----------------------------------------------------------------------------------------

TEST_F(ClientCommandTest, ACalledVoteSetsItsStringsCountsAndConfigStringsAndVotesAreCounted)
{
    Player(0, "Zed", TEAM_AXIS, SESS_STATE_PLAYING, "CL");
    Player(1, "Yank", TEAM_ALLIES);
    Player(2, "Xray", TEAM_ALLIES);
    Player(3, "Watcher", TEAM_SPECTATOR, SESS_STATE_SPECTATOR);
    G_RecomputeClientRanks();
    level.time = 5000;
    g_clients[2].ps.eFlags |= PS_EFLAG_VOTED;  // from an earlier vote
    Command(0, "callvote map mp_other");
    EXPECT_EQ(std::string(level.voteString), "map \"mp_other\"");
    EXPECT_EQ(std::string(level.voteDisplayString), "GAME_VOTE_MAP\x15mp_other");
    // A vote runs for 30 seconds from the call: 5000 + 30000 milliseconds.
    EXPECT_EQ(level.voteTime, 35000);
    // Calling counts as the caller's own yes, so the count starts at 1, and a later "vote yes"
    // from him is refused as already cast.
    EXPECT_EQ(level.voteYes, 1);
    EXPECT_EQ(level.voteNo, 0);
    EXPECT_EQ(Configstring(CS_VOTE_TIME), "35000 " + std::to_string(SV_GetServerId()));
    EXPECT_EQ(Configstring(CS_VOTE_STRING), "GAME_VOTE_MAP\x15mp_other");
    EXPECT_EQ(Configstring(CS_VOTE_YES), "1");
    EXPECT_EQ(Configstring(CS_VOTE_NO), "0");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(Sent(i), Texts{"e \"GAME_CALLEDAVOTE\x15[CL]Zed\""}) << i;
    EXPECT_NE(g_clients[0].ps.eFlags & PS_EFLAG_VOTED, 0);
    // A new vote clears the marks of the last one. Otherwise Xray could not vote in this one.
    EXPECT_EQ(g_clients[2].ps.eFlags & PS_EFLAG_VOTED, 0);

    // The counts run on from row to row. Refused votes leave them as they were, and "xyz" is
    // counted as a no, not refused.
    struct
    {
        int voter;
        const char *command;
        const char *reply;
        int yes;
        int no;
    } const casts[] = {
        {0, "vote yes", "GAME_VOTEALREADYCAST", 1, 0}, {3, "vote yes", "GAME_NOSPECTATORVOTE", 1, 0},
        {1, "vote Yes", "GAME_VOTECAST", 2, 0},        {1, "vote no", "GAME_VOTEALREADYCAST", 2, 0},
        {2, "vote xyz", "GAME_VOTECAST", 2, 1},
    };
    for (const auto &c : casts)
    {
        Command(c.voter, c.command);
        EXPECT_EQ(Sent(c.voter), Texts{std::string("e \"") + c.reply + "\""}) << c.command;
        EXPECT_EQ(level.voteYes, c.yes) << c.command;
        EXPECT_EQ(level.voteNo, c.no) << c.command;
    }
    EXPECT_EQ(Configstring(CS_VOTE_YES), "2");
    EXPECT_EQ(Configstring(CS_VOTE_NO), "1");
    Command(1, "callvote map_restart");
    EXPECT_EQ(Sent(1), Texts{"e \"GAME_VOTEALREADYINPROGRESS\""});
    // A vote time of 0 means that no vote is running; the tests use it to end one without waiting.
    level.voteTime = 0;
    Command(1, "vote 1");
    EXPECT_EQ(Sent(1), Texts{"e \"GAME_NOVOTEINPROGRESS\""});

    // The first character decides: 'y', 'Y' and '1' are yes.
    struct
    {
        const char *word;
        int yes;
    } const words[] = {{"y", 1}, {"Yes", 1}, {"1", 1}, {"no", 0}, {"x", 0}, {"0", 0}, {"", 0}};
    for (const auto &w : words)
    {
        level.voteTime = 40000;
        level.voteYes = level.voteNo = 0;
        // The same player votes for each word, so his mark has to come off every time, or the
        // second word would already be refused.
        g_clients[1].ps.eFlags &= ~PS_EFLAG_VOTED;
        Command(1, std::string("vote \"") + w.word + "\"");
        EXPECT_EQ(level.voteYes, w.yes) << w.word;
        EXPECT_EQ(level.voteNo, 1 - w.yes) << w.word;
    }
}

TEST_F(ClientCommandTest, EachVoteKindBuildsItsCommandFromCheckedNamesAndRefusalsKeepNothing)
{
    Player(0, "Zed", TEAM_AXIS);
    // The clan tag and the colour code test the matching: "[ab]yank" has to find this player by
    // the name as it is shown, without regard to case.
    Player(1, "Ya^2nk", TEAM_ALLIES, SESS_STATE_PLAYING, "AB");
    Player(2, "Xray", TEAM_ALLIES);
    // The level runs tdm on mp_cmds, which decides the typemap rows: only the parts that differ go
    // into the command, and if neither differs the call is refused. Kick votes turn the player
    // into his slot number, so the command never carries a name. For clientkick, 5 is an empty
    // slot, 64 is out of range and "1x" is not wholly a number.
    struct
    {
        const char *command;
        const char *voteString;  // null: refused with the reply
        // For an accepted vote this is the text shown to the players; for a refused one it is the
        // key of the reply.
        const char *display;
    } const cases[] = {
        {"callvote map_restart", "fast_restart", "GAME_VOTE_MAPRESTART"},
        {"callvote MAP_ROTATE", "map_rotate", "GAME_VOTE_NEXTMAP"},
        {"callvote map mp_other", "map \"mp_other\"", "GAME_VOTE_MAP\x15mp_other"},
        {"callvote g_gametype dm", "g_gametype \"dm\"; map_restart",
         "GAME_VOTE_GAMETYPE\x14"
         "Deathmatch"},
        {"callvote typemap tdm mp_other", "map \"mp_other\"", "GAME_VOTE_MAP\x15mp_other"},
        {"callvote typemap dm MP_CMDS", "g_gametype \"dm\"; map_restart",
         "GAME_VOTE_GAMETYPE\x14"
         "Deathmatch"},
        {"callvote typemap dm mp_other", "g_gametype \"dm\"; map \"mp_other\"",
         "GAME_VOTE_GAMETYPE\x14"
         "Deathmatch\x15 - \x14GAME_VOTE_MAP\x15mp_other"},
        {"callvote kick [ab]yank", "clientkick \"1\"", "GAME_VOTE_KICK\x15(1)[AB]Yank"},
        {"callvote tempBanUser xray", "tempBanClient \"2\"", "GAME_VOTE_KICK\x15(2)Xray"},
        {"callvote clientkick 0", "clientkick \"0\"", "GAME_VOTE_KICK\x15(0)Zed"},
        {"callvote tempbanclient 2", "tempBanClient \"2\"", "GAME_VOTE_KICK\x15(2)Xray"},
        {"callvote typemap tdm mp_cmds", nullptr, "GAME_TYPEMAP_NOCHANGE"},
        {"callvote map mp_nowhere", nullptr, "\x15the server doesn't have that map"},
        {"callvote map ../maps/mp/mp_other", nullptr, "\x15the server doesn't have that map"},
        {"callvote g_gametype ctf", nullptr, "GAME_INVALIDGAMETYPE"},
        {"callvote typemap ctf mp_other", nullptr, "GAME_INVALIDGAMETYPE"},
        {"callvote typemap dm mp_nowhere", nullptr, "\x15the server doesn't have that map"},
        {"callvote kick nobody", nullptr, "GAME_CLIENTNOTONSERVER"},
        {"callvote clientkick 5", nullptr, "GAME_CLIENTNOTONSERVER"},
        {"callvote clientkick 64", nullptr, "GAME_CLIENTNOTONSERVER"},
        {"callvote clientkick 1x", nullptr, "GAME_CLIENTNOTONSERVER"},
    };
    for (const auto &c : cases)
    {
        // Makes the rows independent: the vote before is ended, its command erased and the
        // caller's count reset, which would otherwise reach its limit of three after a few rows.
        level.voteTime = 0;
        level.voteString[0] = '\0';
        g_clients[0].votesCalled = 0;
        Forget(3);
        Command(0, c.command);
        if (c.voteString)
        {
            EXPECT_EQ(std::string(level.voteString), c.voteString) << c.command;
            EXPECT_EQ(std::string(level.voteDisplayString), c.display) << c.command;
            EXPECT_NE(level.voteTime, 0) << c.command;
        }
        else
        {
            EXPECT_EQ(Sent(0), Texts{std::string("e \"") + c.display + "\""}) << c.command;
            EXPECT_EQ(level.voteTime, 0) << c.command;
            EXPECT_EQ(std::string(level.voteString), "") << c.command;
        }
    }
}

TEST_F(ClientCommandTest, HostileVoteArgumentsAreRefusedAndNothingTheyCarryIsKeptOrRun)
{
    Player(0, "Zed", TEAM_AXIS);
    Player(1, "Yank", TEAM_ALLIES);
    // A passed vote waiting to run shows whether anything reached the command buffer.
    const std::string bufferBefore(cbuf_buffers[0].data, cbuf_buffers[0].curSize);
    // The quotes keep each argument in one piece, so the semicolon, line break, quote, control
    // character or backslash really reaches the check. The second command has it in the vote kind
    // instead of the argument.
    for (const char *command :
         {"callvote map \"mp_other;quit\"", "callvote \"map_restart;quit\"", "callvote map \"mp_other\nquit\"",
          "callvote map \"mp_other\\\"\"", "callvote kick \"Ya;nk\"", "callvote map \"mp_\x01other\"",
          "callvote typemap tdm \"mp_other\\quit\""})
    {
        level.voteTime = 0;
        level.voteString[0] = '\0';
        Forget(2);
        Command(0, command);
        const Texts replies = Sent(0);
        // Stops here when there is no reply, because the next check reads the first one.
        ASSERT_FALSE(replies.empty()) << command;
        EXPECT_EQ(replies[0], "e \"GAME_INVALIDVOTESTRING\"") << command;
        EXPECT_EQ(level.voteTime, 0) << command;
        EXPECT_EQ(std::string(level.voteString), "") << command;
        // The other player hears nothing, so the call was turned down before it was announced.
        EXPECT_EQ(Sent(1), Texts{}) << command;
    }
    EXPECT_EQ(std::string(cbuf_buffers[0].data, cbuf_buffers[0].curSize), bufferBefore);

    // "quit" holds no forbidden character, but it is not a kind of vote. Such a call gets a second
    // reply listing the kinds there are.
    Command(0, "callvote quit");
    EXPECT_EQ(Sent(0), (Texts{"e \"GAME_INVALIDVOTESTRING\"",
                              "e \"GAME_VOTECOMMANDSARE\x15 map_restart, map_rotate, map <mapname>, g_gametype "
                              "<typename>, typemap <typename> <mapname>, kick <player>, clientkick <clientnum>, "
                              "tempBanUser <player>, tempBanClient <clientNum>\""}));
    // A name longer than 63 characters is no map name.
    const std::string longName(64, 'm');
    Command(0, "callvote map " + longName);
    EXPECT_EQ(Sent(0), Texts{"e \"\x15the server doesn't have that map\""});
}

TEST_F(ClientCommandTest, VotingNeedsTwoPlayersAndAPlayerCallsAtMostThreeVotesAMap)
{
    Player(0, "Zed", TEAM_AXIS);
    Command(0, "callvote map_restart");
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_VOTINGNOTENOUGHPLAYERS\""});
    Player(1, "Yank", TEAM_ALLIES);
    Player(2, "Watcher", TEAM_SPECTATOR, SESS_STATE_SPECTATOR);
    // There are enough players by now, so this refusal is about the caller being a spectator.
    Command(2, "callvote map_restart");
    EXPECT_EQ(Sent(2), Texts{"e \"GAME_NOSPECTATORCALLVOTE\""});
    Dvar_AssignBool(g_allowVote, false);
    Command(0, "callvote map_restart");
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_VOTINGNOTENABLED\""});
    Dvar_AssignBool(g_allowVote, true);
    for (int call = 0; call < 3; call++)
    {
        // Ends the vote of the round before; with it still running, the next call would be refused
        // as already in progress and not counted.
        level.voteTime = 0;
        Command(0, "callvote map_restart");
        EXPECT_NE(level.voteTime, 0) << call;
        EXPECT_EQ(g_clients[0].votesCalled, call + 1);
    }
    level.voteTime = 0;
    Forget(3);
    Command(0, "callvote map_restart");
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_MAXVOTESCALLED\""});
    EXPECT_EQ(level.voteTime, 0);
    // A refused call is not counted; the other player still may call.
    Command(1, "callvote map_restart");
    EXPECT_NE(level.voteTime, 0);
}

TEST_F(ClientCommandTest, WithScriptVotingTheScriptsAreToldOfCallsAndVotes)
{
    gentity *ent = Player(0, "Zed", TEAM_AXIS);
    Player(1, "Yank", TEAM_ALLIES);
    // Starts the waiting script threads, which are the only witnesses of a vote in this style.
    G_RunPlayerConnectCallback(ent);
    Dvar_AssignBool(g_oldVoting, false);
    // The arguments go to the scripts as typed: the name is not turned into a slot number, and the
    // extra word comes along.
    Command(0, "callvote kick Yank extra");
    Command(0, "vote Y");
    Command(0, "vote nah");
    Command(0, "callvote map \"mp_x;quit\"");
    // The three notes stand for the first three commands. "Y" and "nah" reach the scripts as 'yes'
    // and 'no', and the last call leaves no note, since the check for forbidden characters applies
    // in this style too.
    EXPECT_EQ(g_notes, (Texts{"call_vote 'kick' 'Yank' 'extra'", "vote 'yes'", "vote 'no'"}));
    EXPECT_EQ(Sent(0), Texts{"e \"GAME_INVALIDVOTESTRING\""});
    // The game keeps no vote of its own here; counting and timing are left to the scripts.
    EXPECT_EQ(level.voteTime, 0);
    Dvar_AssignBool(g_oldVoting, true);
}
}  // namespace
