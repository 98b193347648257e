// Operator commands about players: kicks and temporary bans, the permanent
// ban list, the player tables, user information, console chat and perks.
#include "tests/server/sv_test_support.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "universal/com_string.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs operator command lines through Run and checks three things: the text printed, the state of
// the slots in svs.clients and the files or queues the command changed. Each test first places its
// players with Player, which writes straight into the shared server state, so no real client
// connects. Time is also plain data here: a test moves svs.time by hand to make a ban expire or to
// date an entry. The fixture gives every test its own home folder and a blank temporary ban table,
// so bans do not leak from one test into the next.
class OperatorCommandTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Bans are written below the home path and read through the search path.
        home_ = MakeTempFolder("ccmds");
        TestFs_StartWithHome(home_);
        for (int i = 0; i < MAX_TEMP_BANS; i++)
            svs.tempBans[i] = TempBan{};
    }

    void TearDown() override
    {
        ServerTest::TearDown();
        RemoveTree(home_);
    }

    // Returns a pointer into svs.clients, so a test can go on to set ping, rate or userinfo on the
    // live slot. A slot left as a zombie by an earlier kick can be filled again the same way.
    ServerClient *Player(int slot, int state, const char *name, int guid)
    {
        OccupySlot(slot, state);
        ServerClient *client = &svs.clients[slot];
        I_CopyBounded(client->name, name, sizeof(client->name));
        client->guid = guid;
        return client;
    }

    // Gives the raw text, so comparisons also cover the line endings and the order of entries.
    std::string BanFile() { return ReadWholeFile(home_ + "/main/ban.txt"); }

    std::string home_;
};
}  // namespace

TEST_F(OperatorCommandTest, KickFindsPlayersByNameWithOrWithoutColours)
{
    Player(0, CS_CONNECTED, "^1Alpha", 11);
    Player(1, CS_ACTIVE, "Beta", 0);

    // The stored name is "^1Alpha": the match has to ignore both the colour code and the case of
    // the first letter.
    std::string printed = Run("kick alpha");
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    EXPECT_NE(printed.find("Alpha (guid 11) was kicked.\n"), std::string::npos) << printed;
    EXPECT_TRUE(SV_IsTempBanned(11));
    // One millisecond past the 300 seconds a kick bans for. Only the clock moves; no frame has to
    // run for the ban to lapse.
    svs.time += 300 * 1000 + 1;
    EXPECT_FALSE(SV_IsTempBanned(11));

    // No GUID: dropped, but no ban and no line.
    printed = Run("kick Beta");
    EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
    EXPECT_EQ(printed.find("was kicked"), std::string::npos);
    // GUID 0 stands for no GUID, so it must not match the blank entries of the table.
    EXPECT_FALSE(SV_IsTempBanned(0));

    printed = Run("kick");
    EXPECT_NE(printed.find("Usage: kick <player name>\nkick all = kick everyone\n"), std::string::npos);
    printed = Run("onlykick nobody");
    EXPECT_NE(printed.find("Player nobody is not on the server\n"), std::string::npos);
}

TEST_F(OperatorCommandTest, KickAllTakesEverySlotUnlessSomeoneIsCalledAll)
{
    Player(0, CS_CONNECTED, "One", 1);
    // The gap between slots 0 and 3 shows that the sweep goes on past empty slots.
    Player(3, CS_ACTIVE, "Two", 2);
    std::string printed = Run("kick all");
    // "all" is looked up as a player name too, so this line appears even though the kick then
    // takes everyone.
    EXPECT_NE(printed.find("Player all is not on the server\n"), std::string::npos);
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    EXPECT_EQ(svs.clients[3].state, CS_ZOMBIE);

    Player(0, CS_CONNECTED, "all", 5);
    Player(1, CS_CONNECTED, "Other", 6);
    // Now a player does bear the name, so the word means that one player and slot 1 stays
    // connected.
    Run("onlykick all");
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    EXPECT_EQ(svs.clients[1].state, CS_CONNECTED);
    EXPECT_FALSE(SV_IsTempBanned(5));  // onlykick bans nobody

    // The host is never kicked; everyone is told so.
    ServerClient *host = Player(2, CS_ACTIVE, "Host", 7);
    // The loopback address is what marks this client as the host.
    host->netchan.remoteAddress.type = ADDR_LOOPBACK;
    Player(4, CS_ACTIVE, "Watcher", 8);
    Run("clientkick 2");
    EXPECT_EQ(host->state, CS_ACTIVE);
    const ServerClient &watcher = svs.clients[4];
    // The mask wraps the running sequence number into the ring of 128 commands: sequence 130 is
    // found at index 2. Reading a bystander's queue shows that the notice is not sent to the host
    // alone.
    EXPECT_STREQ(watcher.reliableCommands[watcher.reliableSequence & 127].text, "e \"EXE_CANNOTKICKHOSTPLAYER\"");
}

TEST_F(OperatorCommandTest, ClientNumbersAreChecked)
{
    Player(0, CS_ACTIVE, "Numbered", 21);
    // Each line fails for its own reason: not a number, a number beyond the slots, a valid but
    // empty slot, and no argument at all.
    struct
    {
        const char *line;
        const char *message;
    } const cases[] = {
        {"clientkick x1", "Bad slot number: x1\n"},          {"clientkick 40", "Bad client slot: 40\n"},
        {"clientkick 5", "Client 5 is not active\n"},        {"clientkick", "Usage: clientkick <client number>\n"},
        {"banClient", "Usage: banClient <client number>\n"},
    };
    for (const auto &c : cases)
        EXPECT_NE(Run(c.line).find(c.message), std::string::npos) << c.line;
    // Slot 0 is the one occupied, so a bad number wrongly read as 0 would show up here as a kick.
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);

    const std::string printed = Run("tempBanClient 0");
    EXPECT_NE(printed.find("Numbered (guid 21) was kicked by the server\n"), std::string::npos);
    EXPECT_EQ(svs.clients[0].state, CS_ZOMBIE);
    EXPECT_TRUE(SV_IsTempBanned(21));
}

TEST_F(OperatorCommandTest, TheSeventeenthTemporaryBanReplacesTheOldest)
{
    for (int i = 0; i < MAX_TEMP_BANS; i++)
    {
        // Distinct times, 1000 for the first entry and 10 more for each next one, leave no tie for
        // the oldest.
        svs.time = 1000 + i * 10;
        SV_AddTempBan(100 + i);
    }
    svs.tempBans[5].time = 10;  // now the oldest
    // No ban is 300 seconds old yet, so the entry is given up for its age and not because it ran
    // out.
    svs.time = 5000;
    SV_AddTempBan(999);
    EXPECT_EQ(svs.tempBans[5].guid, 999);
    EXPECT_EQ(svs.tempBans[5].time, 5000);
    // Entry 0 was the oldest until entry 5 was changed; that it survives shows the choice goes by
    // time, not by position.
    EXPECT_EQ(svs.tempBans[0].guid, 100);
}

TEST_F(OperatorCommandTest, BansGoIntoTheBanListWithCleanNames)
{
    // A name can carry colour codes and control bytes: neither reaches the file.
    Player(0, CS_ACTIVE, "^2Bad\nName\r\x01", 31);
    Run("banClient 0");
    Player(1, CS_ACTIVE, "Plain", 32);
    Run("banClient 1");
    EXPECT_EQ(BanFile(), "31 BadName\r\n32 Plain\r\n");
    EXPECT_EQ(svs.clients[1].state, CS_ZOMBIE);
    EXPECT_TRUE(SV_IsGuidBanned(31));
    EXPECT_TRUE(SV_IsGuidBanned(32));
    EXPECT_FALSE(SV_IsGuidBanned(33));
    EXPECT_FALSE(SV_IsGuidBanned(0));

    // Already listed: said so, and nobody is kicked.
    Player(2, CS_ACTIVE, "Again", 32);
    // The name differs from the listed "Plain"; the GUID alone decides that this player is already
    // banned.
    std::string printed = Run("banClient 2");
    EXPECT_NE(printed.find("This GUID (32) is already banned\n"), std::string::npos);
    EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);

    Player(3, CS_ACTIVE, "Nobody", 0);
    printed = Run("banUser Nobody");
    EXPECT_NE(printed.find("Can't ban user, GUID is 0\n"), std::string::npos);
    EXPECT_EQ(svs.clients[3].state, CS_ACTIVE);
    EXPECT_EQ(BanFile(), "31 BadName\r\n32 Plain\r\n");
}

TEST_F(OperatorCommandTest, UnbanRemovesEveryLineOfTheNameAndKeepsTheRest)
{
    WriteWholeFile(home_ + "/main/ban.txt", "1 Bob\r\n2 Alice\r\n3 bob\n4 Bobby\r\n  5  BOB\r\n6 Carol\r\n7 Bob");
    std::string printed = Run("unbanUser ^3bob");
    EXPECT_NE(printed.find("unbanned 4 user(s) named bob\n"), std::string::npos) << printed;
    EXPECT_EQ(BanFile(), "2 Alice\r\n4 Bobby\r\n6 Carol\r\n");
    printed = Run("unbanUser dave");
    EXPECT_NE(printed.find("no banned user has name dave\n"), std::string::npos);
    EXPECT_EQ(BanFile(), "2 Alice\r\n4 Bobby\r\n6 Carol\r\n");
    EXPECT_NE(Run("unbanUser").find("Usage: unban <client name>\n"), std::string::npos);
}

TEST_F(OperatorCommandTest, CommandsThatNeedAServerSaySo)
{
    SV_ShutdownServer("EXE_SERVERQUIT");
    for (const char *line : {"status", "kick x", "say hi", "dumpuser x", "map_restart", "fast_restart"})
        EXPECT_NE(Run(line).find("Server is not running.\n"), std::string::npos) << line;
}

TEST_F(OperatorCommandTest, StatusListsEveryOccupiedSlot)
{
    Player(0, CS_CONNECTED, "Connecting", 41);
    // The colour code takes up no column: "Red" counts as three characters, so 13 blanks follow
    // it.
    ServerClient *active = Player(2, CS_ACTIVE, "^1Red", 42);
    active->ping = 12345;
    active->rate = 25000;
    // Gives 50 in the lastmsg column, which is the server time less the time of the last packet.
    active->lastPacketTime = svs.time - 50;
    const std::string printed = Run("status");
    EXPECT_NE(printed.find("map: mp_test\n"), std::string::npos);
    EXPECT_NE(printed.find("num score ping guid   name            lastmsg address               qport rate\n"),
              std::string::npos);
    // A client that is connected but not yet active shows CNCT where the ping would be.
    EXPECT_NE(printed.find("  0     0 CNCT     41 Connecting^7      "), std::string::npos) << printed;
    // The ping stops at 9999; the name is padded to 16 printable characters.
    const std::string redLine = "  2     0 9999     42 ^1Red^7" + std::string(13, ' ') + "     50 10.0.0.3:1000" +
                                std::string(9, ' ') + "  5002 25000\n";
    EXPECT_NE(printed.find(redLine), std::string::npos) << printed;

    const std::string teams = Run("teamstatus");
    EXPECT_NE(teams.find("^1Red^7" + std::string(13, ' ') + "   0      50 "), std::string::npos) << teams;
}

TEST_F(OperatorCommandTest, DumpUserHidesThePassword)
{
    ServerClient *client = Player(0, CS_ACTIVE, "Secretive", 51);
    // The key is spelt with a capital P, so hiding it cannot depend on a lower-case spelling.
    I_CopyBounded(client->userinfo, "\\name\\Secretive\\Password\\hunter2\\rate\\5000", sizeof(client->userinfo));
    const std::string printed = Run("dumpuser Secretive");
    EXPECT_NE(printed.find("userinfo\n--------\n"), std::string::npos);
    EXPECT_NE(printed.find("rate                5000\n"), std::string::npos) << printed;
    // Eight stars for a seven-letter password: the mask does not follow the real length. Keys are
    // padded to 20 columns.
    EXPECT_NE(printed.find("Password            ********\n"), std::string::npos);
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    EXPECT_NE(Run("dumpuser").find("Usage: info <userid>\n"), std::string::npos);
}

TEST_F(OperatorCommandTest, ConsoleChatReachesEveryoneOrOne)
{
    ServerClient *first = Player(0, CS_ACTIVE, "First", 61);
    ServerClient *second = Player(1, CS_ACTIVE, "Second", 62);
    auto last = [](const ServerClient *client) {
        return std::string(client->reliableCommands[client->reliableSequence & 127].text);
    };
    Run("say \"hello there\"");
    EXPECT_EQ(last(first), "h \"\025console: hello there\"");
    EXPECT_EQ(last(second), "h \"\025console: hello there\"");
    // Without quotes the words arrive as separate arguments and have to be joined again with a
    // blank.
    Run("say two words");
    EXPECT_EQ(last(first), "h \"\025console: two words\"");

    const int before = first->reliableSequence;
    Run("tell 1 just you");
    EXPECT_EQ(last(second), "h \"\025console: just you\"");
    // An unchanged sequence number proves that nothing was queued for the first client, whatever
    // text its last command holds.
    EXPECT_EQ(first->reliableSequence, before);
    // A slot that is not in the game hears nothing, and nothing is printed.
    second->state = CS_CONNECTED;
    const int secondBefore = second->reliableSequence;
    EXPECT_EQ(Run("tell 1 again").find("console"), std::string::npos);
    EXPECT_EQ(second->reliableSequence, secondBefore);
}

TEST_F(OperatorCommandTest, UnknownPerksAreReported)
{
    Player(0, CS_ACTIVE, "Perky", 71);
    SetDvar("developer", "1");
    EXPECT_NE(Run("setPerk Perky nosuchperk").find("Unknown perk: nosuchperk\n"), std::string::npos);
    // With no such player, the command ends without a word about the perk.
    EXPECT_EQ(Run("setPerk Nobody x").find("Unknown perk"), std::string::npos);
}

TEST_F(OperatorCommandTest, ClientStatisticsAreReadAsBytesThenWords)
{
    // At the places the statistics upload fills: byte n at n + 4, word n at
    // 2,004 + 4 x (n - 2,000).
    ServerClient *client = &svs.clients[3];
    // The last byte statistic, at offset 2,003, directly before the words. 200 does not fit a
    // signed byte, which would read back as -56.
    client->stats[1999 + 4] = 200;
    const int32_t word = -123456;
    // Word 2005 lies at 2,004 + 4 x 5 = 2,024. Copying the bytes avoids writing an int through a
    // byte array, and the negative value checks that the sign is kept.
    std::memcpy(client->stats + 2004 + 4 * 5, &word, 4);
    EXPECT_EQ(SV_GetClientStat(3, 1999), 200);
    EXPECT_EQ(SV_GetClientStat(3, 2005), -123456);
    EXPECT_EQ(SV_GetClientStat(3, 3498), 0);
    // 70 is no client slot, and the answer is 0 rather than an error.
    EXPECT_EQ(SV_GetClientStat(70, 1), 0);
}
