// The player methods that command the client, called by a test script on a
// connected player with good and bad arguments: the game commands each sends
// (read back from the player's server slot), the values they yield and the
// script errors they raise before anything is sent.
#include "game/g_scr_local.h"
#include "game/g_client_local.h"
#include "tests/game/g_player_method_fixture.h"

#include <functional>

namespace
{
using namespace player_method_test;

// Runs each client-commanding player method through a one-line script function, then compares the
// game commands that reached each player's slot, the values reported and the error text. The
// fixture loads these script functions and gives two players fixed scores and a few precached
// names. One table-driven test covers the calls whose whole command text can be compared, and a
// second handles sounds, prints and chat, where an index is found first or only part of the text
// is fixed. Run makes the call, Sent reads back one slot's commands, and g_reports holds what the
// script passed to report. Both tests change shared game state, so the order of calls matters
// within them.
const char SCRIPT[] = R"(
openmenu1(m) { report(self openmenu(m)); }
openmenunomouse1(m) { report(self openmenunomouse(m)); }
closemenu0() { self closemenu(); }
closeingamemenu0() { self closeingamemenu(); }
setclientdvar2(n, v) { self setclientdvar(n, v); }
setclientdvarloc(n) { self setclientdvar(n, &"MENU_PLAY"); }
setclientdvars0() { self setclientdvars(); }
setclientdvars3(a, b, c) { self setclientdvars(a, b, c); }
setclientdvars4(a, b, c, d) { self setclientdvars(a, b, c, d); }
playlocalsound1(s) { self playlocalsound(s); }
stoplocalsound1(s) { self stoplocalsound(s); }
setreverb1(p) { self setreverb(p); }
setreverb2(p, r) { self setreverb(p, r); }
setreverb5(p, r, d, w, f) { self setreverb(p, r, d, w, f); }
setreverb6(p, r, d, w, f, x) { self setreverb(p, r, d, w, f, x); }
deactivatereverb0() { self deactivatereverb(); }
deactivatereverb1(p) { self deactivatereverb(p); }
deactivatereverb2(p, f) { self deactivatereverb(p, f); }
deactivatereverb3(p, f, x) { self deactivatereverb(p, f, x); }
setchannelvolumes1(p) { self setchannelvolumes(p); }
setchannelvolumes2(p, s) { self setchannelvolumes(p, s); }
setchannelvolumes3(p, s, f) { self setchannelvolumes(p, s, f); }
setchannelvolumes4(p, s, f, x) { self setchannelvolumes(p, s, f, x); }
deactivatechannelvolumes0() { self deactivatechannelvolumes(); }
deactivatechannelvolumes1(p) { self deactivatechannelvolumes(p); }
deactivatechannelvolumes2(p, f) { self deactivatechannelvolumes(p, f); }
deactivatechannelvolumes3(p, f, x) { self deactivatechannelvolumes(p, f, x); }
updatescores0() { self updatescores(); }
updatedmscores0() { self updatedmscores(); }
clientsyssetstate2(i, s) { self clientsyssetstate(i, s); }
beginlocationselection1(n) { self beginlocationselection(n); }
beginlocationselection2(n, r) { self beginlocationselection(n, r); }
endlocationselection0() { self endlocationselection(); }
sayall1(a) { self sayall(a); }
sayteam1(a) { self sayteam(a); }
showscoreboard0() { self showscoreboard(); }
iprintln1(a) { self iprintln(a); }
iprintlnbold1(a) { self iprintlnbold(a); }
)";

// These names must match the functions in SCRIPT exactly, because Run picks a function by this
// name; a new script function needs an entry here too. The trailing digit is the number of
// arguments passed, while setclientdvarloc takes one and supplies the localized string itself.
const std::vector<std::string> FUNCTIONS = {
    "openmenu1",
    "openmenunomouse1",
    "closemenu0",
    "closeingamemenu0",
    "setclientdvar2",
    "setclientdvarloc",
    "setclientdvars0",
    "setclientdvars3",
    "setclientdvars4",
    "playlocalsound1",
    "stoplocalsound1",
    "setreverb1",
    "setreverb2",
    "setreverb5",
    "setreverb6",
    "deactivatereverb0",
    "deactivatereverb1",
    "deactivatereverb2",
    "deactivatereverb3",
    "setchannelvolumes1",
    "setchannelvolumes2",
    "setchannelvolumes3",
    "setchannelvolumes4",
    "deactivatechannelvolumes0",
    "deactivatechannelvolumes1",
    "deactivatechannelvolumes2",
    "deactivatechannelvolumes3",
    "updatescores0",
    "updatedmscores0",
    "clientsyssetstate2",
    "beginlocationselection1",
    "beginlocationselection2",
    "endlocationselection0",
    "sayall1",
    "sayteam1",
    "showscoreboard0",
    "iprintln1",
    "iprintlnbold1",
};

// The usage texts are looked for whole inside the raised error, newlines included, so a change to
// a single character of the message fails its rows. Both too few and too many arguments lead to
// the same text.
const char REVERB_USAGE[] =
    "USAGE: player setReverb(\"priority\", \"roomtype\", drylevel = 1.0, wetlevel = 0.5, fadetime = 0);\nValid priorities are \"snd_enveffectsprio_level\" or \"snd_enveffectsprio_shellshock\", dry level is a float from 0 (no source sound) to 1 (full source sound), wetlevel is a float from 0 (no effect) to 1 (full effect), fadetime is in sec and modifies drylevel and wetlevel\n";
const char DEACTIVATE_REVERB_USAGE[] =
    "USAGE: player deactivateReverb(\"priority\", fadetime = 0);\nValid priorities are \"snd_enveffectsprio_level\" or \"snd_enveffectsprio_shellshock\", fadetime is the time spent fading to the next lowest active reverb priority level in seconds\n";
const char CHANNEL_USAGE[] =
    "USAGE: player setchannelvolumes(\"priority\", \"shock name\", fadetime = 0);\nValid priorities are \"snd_channelvolprio_holdbreath\", \"snd_channelvolprio_pain\", or \"snd_channelvolprio_shellshock\", fadetime is in sec\n";
const char DEACTIVATE_CHANNEL_USAGE[] =
    "USAGE: player deactivatechannelvolumes(\"priority\", fadetime = 0);\nValid priorities are \"snd_channelvolprio_holdbreath\", \"snd_channelvolprio_pain\", or \"snd_channelvolprio_shellshock\", fadetime is the time spent fading to the next lowest active reverb priority level in seconds\n";
// Raised when the first argument is neither name. In the commands the level priority goes out as 1
// and the shellshock priority as 2.
const char REVERB_PRIORITY[] = "priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'\n";
// The channel rows send 1 for holdbreath, 2 for pain and 3 for shellshock as the first number of
// "E" and "F".
const char CHANNEL_PRIORITY[] =
    "priority must be 'snd_channelvolprio_holdbreath', 'snd_channelvolprio_pain', or 'snd_channelvolprio_shellshock'\n";

// Base config string index of the location selector names in this test. The name stored at base +
// 1 is expected back as slot 2, which leaves slot 0 to mean no selector, as with an empty name.
constexpr int CS_LOCATION_SELECTORS = 1347;

// Extends the shared player fixture with its own script, config strings and scores, set afresh
// before each test.
class PlayerClientCommandTest : public PlayerMethodTest
{
protected:
    // The order of set-up matters: the game core comes first, since the script, the config strings
    // and the level fields all belong to it.
    void SetUp() override
    {
        // Calls GameCoreTest directly and so passes over PlayerMethodTest::SetUp; this class loads
        // its own script and must therefore call SetConfigstrings itself.
        GameCoreTest::SetUp();
        Load("gplayerclient", SCRIPT, FUNCTIONS);
        SetConfigstrings();
        // The two team scores differ so that a swapped order shows: updatescores must give "H 11"
        // before "G 7", while the scoreboard gives 7 before 11.
        level.teamScores[0] = 7;   // axis
        level.teamScores[1] = 11;  // allies
        // Client 1 leads the sorted list with 9 points against 5. The player calling
        // updatedmscores is client 0, so its own line and the best other line come from different
        // clients.
        level.numConnectedClients = 2;
        level.sortedClients[0] = 1;
        level.sortedClients[1] = 0;
        g_clients[0].score = 5;
        g_clients[1].score = 9;
    }

    void SetConfigstrings() override
    {
        // The offset is what the command carries: offset 3 gives "t 3". The stored name is lower
        // case, so the mixed-case argument in the first row proves that the lookup ignores case.
        SV_SetConfigstring(CS_SCRIPT_MENUS + 3, "team_marinesopfor");
        // Offset 2 becomes the second number of "E 2 2 0". A shock name that is not stored gives 0
        // there and raises no error.
        SV_SetConfigstring(CS_SHELLSHOCKS + 2, "frag_grenade_mp");
        // Only system 2 is registered. Index 3 is within the bounds but its string is empty, which
        // is what the "unregistered" row depends on.
        SV_SetConfigstring(CS_CLIENT_SYSTEMS + 2, "\\n\\hud");
        SV_SetConfigstring(CS_LOCATION_SELECTORS + 1, "map_artillery_selector");
    }

    void TearDown() override
    {
        // Empties the same four slots that SetConfigstrings filled, before the base fixture is
        // torn down, so that no name stays registered for a later test. A slot added there has to
        // be added here.
        for (int index : {CS_SCRIPT_MENUS + 3, CS_SHELLSHOCKS + 2, CS_CLIENT_SYSTEMS + 2, CS_LOCATION_SELECTORS + 1})
            SV_SetConfigstring(index, "");
        PlayerMethodTest::TearDown();
    }
};

// What one call sends to player 0 (and to player 1 when the row says), the
// reports, the error, and an optional check of the player's state.
struct Row
{
    // Name of a function in FUNCTIONS; it also labels the row in a failure message.
    const char *function;
    std::vector<Arg> args;
    // The exact commands expected in player 0's slot, in sending order. An empty list demands that
    // nothing was sent.
    Lines sent;
    // Text that must occur somewhere in the error; an empty string demands that there was no error
    // at all.
    const char *error = "";
    // Values the script passed to report, as text. An error inside openmenu stops the script
    // before its report, so such a row expects none.
    Lines reports = {};
    // Runs just before the call, for rows that need a different game state; null leaves the state
    // as the earlier rows left it.
    std::function<void()> setup = nullptr;
    // Runs after the comparisons. Besides checking state it is where a row undoes what its setup
    // changed, since later rows use the same players.
    std::function<void()> check = nullptr;
};

// Walks one table in order on player 0. A row with an error lists no commands, which proves that
// the arguments are checked before anything is sent, even when only the second dvar name of a pair
// list is bad.
TEST_F(PlayerClientCommandTest, EachMethodSendsItsCommandTextOrRaisesItsErrorWithNothingSent)
{
    // Long enough to pass the command limit. The prefix takes 11 of the 1,023 characters, so 1,012
    // of the x's remain and the closing quote is cut off with the rest.
    const std::string longValue(2000, 'x');
    // Builds a check for the packed selection value; the number is captured by copy because the
    // check runs after this lambda has returned. With no radius the step is 9, so slot 2 gives 9 x
    // 4 + 2 = 38. A radius of 500 gives step 32, 2000 is held at 63, and 1 falls to 0.
    auto location = [](int expected) {
        return [expected] { EXPECT_EQ(g_clients[0].ps.locationSelectionInfo, expected); };
    };
    // Rows share the players and are not isolated from each other. The second "nosuchmenu" row
    // differs from the first only in the connection state: a connecting player gets 0 and no
    // error, so that state is tested before the menu name is looked up.
    const std::vector<Row> rows = {
        // Menus: the slot ignoring case; nothing for a player still connecting.
        {"openmenu1", {S("TEAM_MarinesOpfor")}, {"t 3"}, "", {"int 1"}},
        {"openmenunomouse1", {S("team_marinesopfor")}, {"t 3 1"}, "", {"int 1"}},
        {"openmenu1", {S("nosuchmenu")}, {}, "Menu 'nosuchmenu' was not precached\n"},
        {"openmenu1",
         {S("nosuchmenu")},
         {},
         "",
         {"int 0"},
         [] { g_clients[0].connected = CON_CONNECTING; },
         [] { g_clients[0].connected = CON_CONNECTED; }},
        {"closemenu0", {}, {"u"}},
        {"closeingamemenu0", {}, {"L"}},
        // Client dvars: quotes and 0x92 become apostrophes, the command is cut
        // at 1,023 characters, names are dvar names.
        {"setclientdvar2", {S("ui_motd"), S("say \"hi\" \x92now")}, {"v ui_motd \"say 'hi' 'now\""}},
        {"setclientdvar2", {S("ui_count"), I(5)}, {"v ui_count \"5\""}},
        {"setclientdvar2", {S("ui_long"), S(longValue)}, {("v ui_long \"" + longValue).substr(0, 1023)}},
        {"setclientdvarloc", {S("ui_label")}, {"v ui_label \"MENU_PLAY\""}},
        {"setclientdvar2", {S("bad-name"), S("1")}, {}, "Dvar bad-name has an invalid dvar name"},
        {"setclientdvars0", {}, {"v"}},
        {"setclientdvars4", {S("a"), S("1"), S("b_2"), S("x\"y")}, {"v a \"1\" b_2 \"x'y\""}},
        {"setclientdvars3",
         {S("a"), S("1"), S("b")},
         {},
         "Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, value, etc.)\n"},
        {"setclientdvars4", {S("a"), S("1"), S("b c"), S("2")}, {}, "Dvar b c has an invalid dvar name"},
        // Reverb and channel volumes.
        {"setreverb2", {S("snd_enveffectsprio_level"), S("hangar")}, {"r 1 \"hangar\" 1 0.5 0"}},
        {"setreverb5",
         {S("snd_enveffectsprio_shellshock"), S("stone"), F(0.25), F(0.75), I(2)},
         {"r 2 \"stone\" 0.25 0.75 2"}},
        {"setreverb1", {S("snd_enveffectsprio_level")}, {}, REVERB_USAGE},
        {"setreverb6", {S("snd_enveffectsprio_level"), S("a"), F(1), F(1), F(1), F(1)}, {}, REVERB_USAGE},
        {"setreverb2", {S("snd_enveffectsprio_other"), S("hangar")}, {}, REVERB_PRIORITY},
        {"deactivatereverb1", {S("snd_enveffectsprio_shellshock")}, {"D 2 0"}},
        {"deactivatereverb2", {S("snd_enveffectsprio_level"), F(1.5)}, {"D 1 1.5"}},
        {"deactivatereverb0", {}, {}, DEACTIVATE_REVERB_USAGE},
        {"deactivatereverb3", {S("snd_enveffectsprio_level"), F(1), F(1)}, {}, DEACTIVATE_REVERB_USAGE},
        {"deactivatereverb1", {S("hangar")}, {}, REVERB_PRIORITY},
        {"setchannelvolumes2", {S("snd_busvolprio_pain"), S("frag_grenade_mp")}, {"E 2 2 0"}},
        {"setchannelvolumes3", {S("snd_busvolprio_shellshock"), S("never_precached"), F(0.5)}, {"E 3 0 0.5"}},
        {"setchannelvolumes1", {S("snd_busvolprio_pain")}, {}, CHANNEL_USAGE},
        {"setchannelvolumes4", {S("snd_busvolprio_pain"), S("a"), F(1), F(1)}, {}, CHANNEL_USAGE},
        // The usage text's names are not the names compared.
        {"setchannelvolumes2", {S("snd_channelvolprio_pain"), S("frag_grenade_mp")}, {}, CHANNEL_PRIORITY},
        {"deactivatechannelvolumes1", {S("snd_busvolprio_holdbreath")}, {"F 1 0"}},
        {"deactivatechannelvolumes2", {S("snd_busvolprio_shellshock"), F(0.25)}, {"F 3 0.25"}},
        {"deactivatechannelvolumes0", {}, {}, DEACTIVATE_CHANNEL_USAGE},
        {"deactivatechannelvolumes3", {S("snd_busvolprio_pain"), F(1), F(1)}, {}, DEACTIVATE_CHANNEL_USAGE},
        {"deactivatechannelvolumes1", {S("snd_busvolprio_loud")}, {}, CHANNEL_PRIORITY},
        // Scores: allies then axis; this player's line, then the best other.
        {"updatescores0", {}, {"H 11", "G 7"}},
        {"updatedmscores0", {}, {"I 0 5", "I 1 9"}},
        {"updatedmscores0",
         {},
         {"I 0 5"},
         "",
         {},
         [] {
             // With client 0 alone in the sorted list there is no other player to name, so only "I
             // 0 5" is sent.
             level.numConnectedClients = 1;
             level.sortedClients[0] = 0;
         },
         [] {
             // Puts back the count and order from SetUp; the rest of the table runs with two
             // clients again.
             level.numConnectedClients = 2;
             level.sortedClients[0] = 1;
             level.sortedClients[1] = 0;
         }},
        // Client systems: blanks become '!', the state goes as the info key "s".
        {"clientsyssetstate2", {I(2), S("two words")}, {"9 2 \\s\\two!words"}},
        {"clientsyssetstate2", {I(2), S("a\\b;c\"d")}, {"9 2 \\s\\abcd"}},
        {"clientsyssetstate2", {I(9), S("x")}, {}, "ClientSysSetState - state index (9) out of bounds (0 - 8)"},
        {"clientsyssetstate2", {I(-1), S("x")}, {}, "ClientSysSetState - state index (-1) out of bounds (0 - 8)"},
        {"clientsyssetstate2",
         {I(3), S("x")},
         {},
         "ClientSysSetState - state index (3) unregistered.  Use ClientSysRegister first."},
        // Location selection: step x 4 + slot; without a minimap a radius is
        // measured against 1000 units.
        {"beginlocationselection1", {S("map_artillery_selector")}, {}, "", {}, nullptr, location(9 * 4 + 2)},
        {"beginlocationselection2", {S("MAP_artillery_selector"), I(500)}, {}, "", {}, nullptr, location(32 * 4 + 2)},
        {"beginlocationselection2", {S("map_artillery_selector"), F(2000)}, {}, "", {}, nullptr, location(63 * 4 + 2)},
        {"beginlocationselection2", {S("map_artillery_selector"), F(1)}, {}, "", {}, nullptr, location(0 * 4 + 2)},
        {"beginlocationselection1", {S("")}, {}, "", {}, nullptr, location(9 * 4)},
        {"beginlocationselection2",
         {S("map_artillery_selector"), I(0)},
         {},
         "Radius of location selector must be greater than zero\n"},
        {"beginlocationselection2",
         {S("map_artillery_selector"), F(-5)},
         {},
         "Radius of location selector must be greater than zero\n"},
        {"beginlocationselection1",
         {S("other_selector")},
         {},
         "Location selector 'other_selector' was not precached\n"},
        {"endlocationselection0", {}, {}, "", {}, nullptr, location(0)},
    };
    // The comparisons use EXPECT, not ASSERT, so a failing row still reaches its check and
    // restores the state for the rows after it.
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.function);
        if (row.setup)
            row.setup();
        // Entity 0 is the script's self. The error comes back as text, empty when the call
        // succeeded.
        const std::string error = Run(Entity(0), row.function, row.args);
        // A substring search leaves open whatever the script system puts around the message.
        if (row.error[0])
            EXPECT_NE(error.find(row.error), std::string::npos) << "error: " << error;
        else
            EXPECT_EQ(error, "");
        EXPECT_EQ(Sent(0), row.sent);
        // No row may reach the other player, though two clients are counted as connected.
        EXPECT_EQ(Sent(1), Lines{});
        // Compared for each row, so a report left over from an earlier call would fail here.
        EXPECT_EQ(g_reports, row.reports);
        if (row.check)
            row.check();
    }
}

// Follows commands that depend on a found index or on who is listening, so each step sets the
// teams or looks up the index it needs.
TEST_F(PlayerClientCommandTest, SoundsPrintsChatAndTheScoreboardReachTheirClients)
{
    // A local sound registers its alias and sends its config index.
    ASSERT_EQ(Run(Entity(0), "playlocalsound1", {S("weap_fire_plr")}), "");
    int index = 0;
    // Starts at 1 because 0 serves as "not found", and stops at the first match through !index.
    for (int i = 1; i < MAX_SOUND_ALIASES && !index; i++)
    {
        if (std::string(SV_ConfigstringText(CS_SOUND_ALIASES + i)) == "weap_fire_plr")
            index = i;
    }
    // Must end the test here: with index 0 the expected texts below would be meaningless.
    ASSERT_NE(index, 0);
    EXPECT_EQ(Sent(0), Lines{"s " + std::to_string(index)});
    ASSERT_EQ(Run(Entity(0), "stoplocalsound1", {S("weap_fire_plr")}), "");
    // The same index as for playing shows that stopping finds the registered alias and does not
    // add another.
    EXPECT_EQ(Sent(0), Lines{"k " + std::to_string(index)});

    // Prints go to this player only, behind 'f' and 'g'.
    for (const auto &[function, letter] : {std::pair{"iprintln1", 'f'}, std::pair{"iprintlnbold1", 'g'}})
    {
        // Called on player 1 this time, so the empty list for player 0 below shows that the print
        // is not sent to everyone.
        ASSERT_EQ(Run(Entity(1), function, {S("hello there")}), "");
        const Lines sent = Sent(1);
        // Guards the sent[0] accesses that follow, as in the chat loop.
        ASSERT_EQ(sent.size(), 1u) << function;
        // Only the letter, the blank and the opening quote are fixed; the message itself is
        // searched for separately.
        EXPECT_EQ(sent[0].substr(0, 3), std::string(1, letter) + " \"");
        EXPECT_NE(sent[0].find("hello there"), std::string::npos) << sent[0];
        EXPECT_EQ(Sent(0), Lines{});
    }

    // Chat as if the player had said it: everyone, or the team.
    g_clients[0].clientState.team = TEAM_AXIS;
    // Both players share a team here, so sayall and sayteam have the same listeners and one loop
    // can check both.
    g_clients[1].clientState.team = TEAM_AXIS;
    for (const auto &[function, letter] : {std::pair{"sayall1", 'h'}, std::pair{"sayteam1", 'i'}})
    {
        ASSERT_EQ(Run(Entity(0), function, {S("cover me")}), "");
        for (int slot = 0; slot < 2; slot++)
        {
            const Lines sent = Sent(slot);
            ASSERT_EQ(sent.size(), 1u) << function << " " << slot;
            EXPECT_EQ(sent[0][0], letter);
            // The closing quote is part of the search, so the spoken text must end the quoted
            // string, whatever comes before it.
            EXPECT_NE(sent[0].find("cover me\""), std::string::npos) << sent[0];
        }
    }
    // Moving player 1 to the other team leaves the speaker as the only listener of sayteam.
    g_clients[1].clientState.team = TEAM_ALLIES;
    ASSERT_EQ(Run(Entity(0), "sayteam1", {S("axis only")}), "");
    EXPECT_EQ(Sent(0).size(), 1u);
    EXPECT_EQ(Sent(1), Lines{});

    // The scoreboard message, as the "score" command sends it.
    ASSERT_EQ(Run(Entity(0), "showscoreboard0"), "");
    const Lines board = Sent(0);
    ASSERT_EQ(board.size(), 1u);
    // Nine characters hold the count of 2, axis 7 and allies 11; the per-player part after them is
    // not compared.
    EXPECT_EQ(board[0].substr(0, 9), "b 2 7 11 ");
}

// The methods are called on an entity that is initialised but has no client, so the object check
// has to refuse it.
TEST_F(PlayerClientCommandTest, AnEntityWithoutAClientIsNotAPlayer)
{
    gentity *other = Entity(100);
    // Gives entity 100 a proper record first, so the error is about the absent client.
    G_InitEntityRecord(other);
    for (const char *function : {"closemenu0", "updatescores0", "endlocationselection0"})
        EXPECT_NE(Run(other, function).find("entity 100 is not a player"), std::string::npos) << function;
    // The refusal comes before any command is sent.
    EXPECT_EQ(Sent(0), Lines{});
}
}  // namespace
