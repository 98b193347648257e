// The game's console commands: the IP filters kept in g_banIPs (parsing,
// matching, entry reuse, the messages), the entity list and the replies of
// the commands.
#include "tests/game/g_core_fixture.h"

#include "universal/cmd.h"

#include <string>

namespace
{
class ConsoleCommandTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        Dvar_AssignText(g_banIPs, "");
        G_LoadIpFilters();
    }

    void TearDown() override
    {
        Dvar_AssignText(g_banIPs, "");
        G_LoadIpFilters();
        GameCoreTest::TearDown();
    }

    // Runs one console line through the game; what it printed goes to *printed.
    static bool Line(const char *text, std::string *printed = nullptr)
    {
        PrintCapture capture;
        Cmd_PushTokens(text);
        const bool handled = G_RunServerConsoleCommand();
        Cmd_PopTokens();
        const std::string out = capture.Text();
        if (printed)
            *printed = out;
        return handled;
    }

    static std::string BanIps() { return Dvar_GetString(g_banIPs); }

    static bool Filtered(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        const uint8_t address[4] = {a, b, c, d};
        return G_IsAddressFiltered(address);
    }
};

struct FilterCase
{
    const char *address;
    const char *banIps;   // g_banIPs after adding it
    const char *printed;  // what adding it prints
    uint8_t matched[4];   // an address the filter holds ("" banIps: none is)
    uint8_t missed[4];    // an address it lets through
};

TEST_F(ConsoleCommandTest, AddressTextBecomesMaskAndCompareBytes)
{
    const FilterCase cases[] = {
        // Zero parts and parts left out are wildcards.
        {"192.168.0.0", "192.168.0.0 ", "", {192, 168, 4, 7}, {192, 169, 4, 7}},
        {"10", "10.0.0.0 ", "", {10, 200, 3, 4}, {11, 200, 3, 4}},
        {"0.0.0.5", "0.0.0.5 ", "", {9, 8, 7, 5}, {9, 8, 7, 6}},
        {"1.2.3.4", "1.2.3.4 ", "", {1, 2, 3, 4}, {1, 2, 3, 5}},
        // Any one character separates the parts; a fifth part is not read.
        {"10-20_30", "10.20.30.0 ", "", {10, 20, 30, 99}, {10, 20, 31, 99}},
        {"1.2.3.4.5", "1.2.3.4 ", "", {1, 2, 3, 4}, {1, 2, 3, 5}},
        // A part that does not begin with a digit is quoted from there on.
        {"10.x", "", "Bad filter address: x\n", {10, 0, 0, 0}, {10, 0, 0, 0}},
        {".1", "", "Bad filter address: .1\n", {0, 1, 0, 0}, {0, 1, 0, 0}},
        {"10.", "", "Bad filter address: \n", {10, 0, 0, 0}, {10, 0, 0, 0}},
        // A part above 255 names no byte: it neither wraps to a wildcard nor
        // to another address.
        {"256.1.2.3", "", "Bad filter address: 256.1.2.3\n", {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"1.300", "", "Bad filter address: 300\n", {1, 44, 0, 0}, {1, 44, 0, 0}},
        {"1.99999999999", "", "Bad filter address: 99999999999\n", {1, 0, 0, 0}, {1, 0, 0, 0}},
    };
    for (const FilterCase &c : cases)
    {
        SCOPED_TRACE(c.address);
        std::string printed;
        EXPECT_TRUE(Line((std::string("addip ") + c.address).c_str(), &printed));
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(BanIps(), c.banIps);
        const uint8_t *m = c.matched;
        const uint8_t *x = c.missed;
        EXPECT_EQ(Filtered(m[0], m[1], m[2], m[3]), c.banIps[0] != 0);
        EXPECT_FALSE(Filtered(x[0], x[1], x[2], x[3]));
        Dvar_AssignText(g_banIPs, "");
        G_LoadIpFilters();
    }
}

TEST_F(ConsoleCommandTest, RemovedEntriesAreReusedInPlace)
{
    Line("addip 1.1.1.1");
    Line("addip 2.2.2.2");
    Line("addip 3.3.3.3");
    std::string printed;
    Line("removeip 2.2.2.2", &printed);
    EXPECT_EQ(printed, "Removed.\n");
    EXPECT_EQ(BanIps(), "1.1.1.1 3.3.3.3 ");
    EXPECT_FALSE(Filtered(2, 2, 2, 2));

    // A bad address takes the free entry and gives it back.
    Line("addip 4.x");
    EXPECT_EQ(BanIps(), "1.1.1.1 3.3.3.3 ");
    // The next filter lands in the freed entry: the text follows entry order.
    Line("addip 4.4.4.4");
    EXPECT_EQ(BanIps(), "1.1.1.1 4.4.4.4 3.3.3.3 ");
    EXPECT_TRUE(Filtered(4, 4, 4, 4));
    EXPECT_TRUE(Filtered(3, 3, 3, 3));
}

TEST_F(ConsoleCommandTest, RemovingNeedsTheSameMaskAndCompare)
{
    Line("addip 192.168.0.0");
    EXPECT_TRUE(Filtered(192, 168, 4, 7));
    std::string printed;
    // 192.168.0.1 is another filter; a bad address stops before the search.
    Line("removeip 192.168.0.1", &printed);
    EXPECT_EQ(printed, "Didn't find 192.168.0.1.\n");
    Line("removeip 192.x", &printed);
    EXPECT_EQ(printed, "Bad filter address: x\n");
    EXPECT_EQ(BanIps(), "192.168.0.0 ");

    // "192.168" names the same mask and compare bytes as "192.168.0.0".
    Line("removeip 192.168", &printed);
    EXPECT_EQ(printed, "Removed.\n");
    EXPECT_EQ(BanIps(), "");
    EXPECT_FALSE(Filtered(192, 168, 4, 7));
    Line("removeip 192.168", &printed);
    EXPECT_EQ(printed, "Didn't find 192.168.\n");
}

TEST_F(ConsoleCommandTest, GameStartRebuildsTheListFromBanIps)
{
    Line("addip 7.7.7.7");
    Dvar_AssignText(g_banIPs, " 192.168.0.0  10.x 10.1 ");
    std::string printed;
    {
        PrintCapture capture;
        G_LoadIpFilters();
        printed = capture.Text();
    }
    EXPECT_EQ(printed, "Bad filter address: x\n");
    EXPECT_FALSE(Filtered(7, 7, 7, 7));
    EXPECT_TRUE(Filtered(192, 168, 1, 1));
    EXPECT_TRUE(Filtered(10, 1, 9, 9));
    EXPECT_EQ(BanIps(), "192.168.0.0 10.1.0.0 ");

    // Only the first 1,024 characters of the dvar are read.
    std::string text(1019, ' ');
    text += "1.2.3.4 5.6.7.8";
    Dvar_AssignText(g_banIPs, text.c_str());
    G_LoadIpFilters();
    EXPECT_EQ(BanIps(), "1.2.3.0 ");
}

TEST_F(ConsoleCommandTest, ListHoldsAtMost1024Filters)
{
    for (int i = 0; i < MAX_IP_FILTERS; i++)
        Line(("addip " + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250)).c_str());
    EXPECT_TRUE(Filtered(5, 24, 0, 0));  // the 1,024th
    EXPECT_EQ(BanIps().rfind("5.24.0.0 "), BanIps().size() - 9);

    std::string printed;
    Line("addip 99.99.99.99", &printed);
    EXPECT_EQ(printed, "IP filter list is full\n");
    EXPECT_FALSE(Filtered(99, 99, 99, 99));
    // A freed entry makes room again.
    Line("removeip 1.1");
    Line("addip 99.99.99.99", &printed);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(Filtered(99, 99, 99, 99));
}

TEST_F(ConsoleCommandTest, CommandRepliesAndUnknownLines)
{
    std::string printed;
    EXPECT_TRUE(Line("addip", &printed));
    EXPECT_EQ(printed, "Usage:  addip <ip-mask>\n");
    EXPECT_TRUE(Line("REMOVEIP", &printed));
    EXPECT_EQ(printed, "Usage:  sv removeip <ip-mask>\n");
    EXPECT_TRUE(Line("AddIp 3.3", &printed));
    EXPECT_EQ(BanIps(), "3.3.0.0 ");

    // listip puts the dvar's name in front of the console buffer.
    cbuf_buffers[0].curSize = 0;
    Cbuf_AddText(0, "later\n");
    EXPECT_TRUE(Line("listip"));
    EXPECT_EQ(std::string(cbuf_buffers[0].data, cbuf_buffers[0].curSize), "g_banIPs\nlater\n");
    cbuf_buffers[0].curSize = 0;

    // "say" is the game's only on a dedicated server.
    const int dedicated = Dvar_GetInt(g_dedicated);
    Dvar_AssignInt(g_dedicated, 0);
    EXPECT_FALSE(Line("say hello"));
    Dvar_AssignInt(g_dedicated, dedicated);
    EXPECT_FALSE(Line("sayhello"));
    EXPECT_FALSE(Line("nosuchcommand 1"));
}

TEST_F(ConsoleCommandTest, EntityListShowsEntitiesInUseBelowTheCount)
{
    GamePlayer(0);
    gentity *general = Entity(5);
    general->s.eType = ET_GENERAL;
    general->classname = 0;
    gentity *mover = G_Spawn();
    mover->s.eType = ET_SCRIPTMOVER;
    G_SetScriptStringText(&mover->classname, "script_model");
    gentity *freed = G_Spawn();
    freed->r.inUse = 0;
    Entity(ENTITYNUM_WORLD);
    level.num_entities = freed->s.number + 1;

    std::string printed;
    EXPECT_TRUE(Line("entitylist", &printed));
    EXPECT_EQ(printed, "  5: 'ET_GENERAL'\n 80: 'ET_SCRIPTMOVER', 'script_model'\n");
}
}  // namespace
