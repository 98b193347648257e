// Config strings: the table, the case rule, the commands that carry a change
// to the clients whole or in pieces, the key and value ranges, and the two
// info strings built from dvars.
#include "tests/server/sv_test_support.h"

#include "universal/com_constcs.h"
#include "universal/com_string.h"
#include "universal/info_string.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
class ConfigstringTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Com_InitConstantConfigStrings();
        SV_InitConfigstrings();
        OccupySlot(0, CS_ACTIVE);
        listener_ = &svs.clients[0];
        Netchan_SetupChannel(NS_SERVER, &listener_->netchan, listener_->netchan.remoteAddress, listener_->netchan.qport,
                             listener_->netchanSendBuffer, sizeof(listener_->netchanSendBuffer),
                             listener_->netchanFragmentBuffer, sizeof(listener_->netchanFragmentBuffer));
    }

    // The commands queued for the listening client since the last call; they
    // count as sent, so that later ones do not replace them.
    std::vector<std::string> TakeCommands()
    {
        std::vector<std::string> texts;
        for (int sequence = taken_ + 1; sequence <= listener_->reliableSequence; sequence++)
            texts.push_back(listener_->reliableCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)].text);
        taken_ = listener_->reliableSequence;
        listener_->reliableSent = listener_->reliableSequence;
        return texts;
    }

    ServerClient *listener_ = nullptr;
    int taken_ = 0;
};
}  // namespace

TEST_F(ConfigstringTest, AChangeReachesTheClientsOnce)
{
    SV_SetConfigstring(40, "first");
    EXPECT_STREQ(SV_ConfigstringText(40), "first");
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"d 40 first"}));
    // The same text again sends nothing.
    SV_SetConfigstring(40, "first");
    EXPECT_TRUE(TakeCommands().empty());
    // A null text is the empty text.
    SV_SetConfigstring(40, nullptr);
    EXPECT_STREQ(SV_ConfigstringText(40), "");
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"d 40 "}));

    // While the map loads, the change waits for the game state.
    svMap.state = SS_LOADING;
    SV_SetConfigstring(41, "later");
    EXPECT_STREQ(SV_ConfigstringText(41), "later");
    EXPECT_TRUE(TakeCommands().empty());
    svMap.restarting = 1;
    SV_SetConfigstring(41, "restart");
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"d 41 restart"}));
}

TEST_F(ConfigstringTest, LongTextsGoInPiecesThatNeverBeginWithABlank)
{
    // Index 1000 has four digits: a command holds 1,016 characters of text.
    const int room = 1016;
    struct
    {
        const char *what;
        std::string text;
        std::vector<std::string> pieces;  // expected texts of the commands, with their letters
    } const cases[] = {
        {"exactly one command", std::string(room, 'a'), {"d 1000 " + std::string(room, 'a')}},
        {"one more character", std::string(room + 1, 'b'), {"x 1000 " + std::string(room, 'b'), "z 1000 b"}},
        {"three pieces",
         std::string(2 * room + 5, 'c'),
         {"x 1000 " + std::string(room, 'c'), "y 1000 " + std::string(room, 'c'), "z 1000 ccccc"}},
        // The cut moves back until the next piece begins with no blank.
        {"blanks at the cut",
         std::string(room - 2, 'e') + "   tail",
         {"x 1000 " + std::string(room - 3, 'e'), "z 1000 e   tail"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        SV_SetConfigstring(1000, "");
        TakeCommands();
        SV_SetConfigstring(1000, c.text.c_str());
        std::vector<std::string> got = TakeCommands();
        ASSERT_EQ(got.size(), c.pieces.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i], c.pieces[i]) << i;
        EXPECT_EQ(SV_ConfigstringText(1000), c.text);
    }

    // A piece that could only be blanks cannot be cut.
    std::string blanks = "x" + std::string(room + 10, ' ') + "y";
    CapturedError error = Test_CaptureError([&] { SV_SetConfigstring(1000, blanks.c_str()); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025SV_SetConfigstring: big config string with 1016 empty spaces");
}

TEST_F(ConfigstringTest, HighSlotsAreKeptInLowerCase)
{
    SV_SetConfigstring(1340, "MixedCase");
    SV_SetConfigstring(1341, "MixedCase");
    EXPECT_STREQ(SV_ConfigstringText(1340), "MixedCase");
    EXPECT_STREQ(SV_ConfigstringText(1341), "mixedcase");

    char buffer[6];
    SV_GetConfigstring(1340, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "Mixed");
}

TEST_F(ConfigstringTest, BadIndicesAndSizesAreDropErrors)
{
    char buffer[8];
    struct
    {
        std::function<void()> work;
        const char *message;
    } const cases[] = {
        {[] { SV_SetConfigstring(3056, "x"); }, "\025SV_SetConfigstring: bad index 3056\n"},
        {[] { SV_SetConfigstring(-1, "x"); }, "\025SV_SetConfigstring: bad index -1\n"},
        {[&] { SV_GetConfigstring(3056, buffer, sizeof(buffer)); }, "\025SV_GetConfigstring: bad index 3056\n"},
        {[&] { SV_GetConfigstring(5, buffer, 0); }, "\025SV_GetConfigstring: bufferSize == 0"},
    };
    for (const auto &c : cases)
    {
        CapturedError error = Test_CaptureError(c.work);
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_EQ(error.message, c.message);
    }
    EXPECT_EQ(SV_ConfigstringId(5000), 0u);
}

TEST_F(ConfigstringTest, NothingIsStoredBeforeTheTableIsFilled)
{
    SV_ReleaseConfigstrings();
    SV_SetConfigstring(50, "early");
    EXPECT_STREQ(SV_ConfigstringText(50), "");
    EXPECT_EQ(SV_ConfigstringId(50), 0u);
    EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(ConfigstringTest, KeysTakeAFreeSlotOrTheirOwn)
{
    // A range away from the constant table's indices.
    SV_SetConfigValueForKey(2000, 4, "alpha", "1");
    SV_SetConfigValueForKey(2000, 4, "beta", "2");
    SV_SetConfigValueForKey(2000, 4, "alpha", "3");  // reuses its position; the value is replaced
    EXPECT_STREQ(SV_ConfigstringText(2000), "alpha");
    EXPECT_STREQ(SV_ConfigstringText(2001), "beta");
    EXPECT_STREQ(SV_ConfigstringText(2002), "");
    EXPECT_STREQ(SV_ConfigstringText(2004), "3");
    EXPECT_STREQ(SV_ConfigstringText(2005), "2");

    // A constant key lands on its own index; a free search skips constant slots.
    SV_SetConfigValueForKey(CS_QELINFO_FIRST, CS_QELINFO_COUNT, "friction", "5.5");
    const int frictionIndex = Com_ConstantConfigStringIndex(Com_FindConstantConfigString("friction"));
    EXPECT_STREQ(SV_ConfigstringText(frictionIndex), "friction");
    EXPECT_STREQ(SV_ConfigstringText(frictionIndex + CS_QELINFO_COUNT), "5.5");
    SV_SetConfigValueForKey(CS_QELINFO_FIRST, CS_QELINFO_COUNT, "not_a_constant", "x");
    int placed = -1;
    for (int i = 0; i < CS_QELINFO_COUNT; i++)
    {
        if (!std::strcmp(SV_ConfigstringText(CS_QELINFO_FIRST + i), "not_a_constant"))
            placed = CS_QELINFO_FIRST + i;
    }
    ASSERT_GE(placed, 0);
    EXPECT_FALSE(Com_IsConstantConfigString(placed));

    // A full range prints what it holds and raises the overflow error.
    SV_SetConfigValueForKey(2000, 4, "gamma", "4");
    SV_SetConfigValueForKey(2000, 4, "delta", "5");
    const std::string deltaLine = "2003: " + std::to_string(SV_ConfigstringId(2003)) + " ( delta )\n";
    PrintCapture capture;
    CapturedError error = Test_CaptureError([] { SV_SetConfigValueForKey(2000, 4, "epsilon", "6"); });
    const std::string printed = capture.Text();
    EXPECT_EQ(error.message, "\025SV_SetConfigValueForKey: overflow");
    EXPECT_NE(printed.find("Overflow at config string start value of 2000: key values printed below\n"),
              std::string::npos);
    EXPECT_NE(printed.find(deltaLine), std::string::npos);
}

TEST_F(ConfigstringTest, InfoStringsFollowTheDvars)
{
    SetDvar("fs_game", "");
    SV_SetSystemInfoConfigstring();
    const std::string system = SV_ConfigstringText(CS_SYSTEMINFO);
    // No mod: the clients see an empty fs_game key at the end.
    ASSERT_GE(system.size(), 10u);
    EXPECT_EQ(system.substr(system.size() - 10), "\\fs_game\\\\");
    EXPECT_STREQ(Info_ValueForKey(system.c_str(), "sv_serverid"), Dvar_CurrentText(sv_serverid));
    EXPECT_EQ(dvar_modifiedFlags & DVAR_FLAG_SYSTEM_INFO, 0u);

    SetDvar("sv_hostname", "Config Host");
    SV_SetServerInfoConfigstring();
    EXPECT_STREQ(Info_ValueForKey(SV_ConfigstringText(CS_SERVERINFO), "sv_hostname"), "Config Host");
    EXPECT_EQ(dvar_modifiedFlags & (DVAR_FLAG_SERVER_INFO | DVAR_FLAG_SCRIPT_SERVER_INFO), 0u);

    // A change during play is published by the next frame.
    TakeCommands();
    SetDvar("sv_hostname", "Renamed Host");
    RunFrames(1, 50);
    EXPECT_STREQ(Info_ValueForKey(SV_ConfigstringText(CS_SERVERINFO), "sv_hostname"), "Renamed Host");
    SetDvar("sv_hostname", "ZeRUrAHost");
}
