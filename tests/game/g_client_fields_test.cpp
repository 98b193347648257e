// The player's script fields through compiled scripts: what each row stores
// and reads back, the value checks and their errors, the read-only rows, and
// the side effects of sessionteam, maxhealth, score and sessionstate.
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"

#include "playersim/playersim.h"
#include "server/server.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/error_capture.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;
// Holds what the script's report() calls produced, in call order. SetUp and Get clear it, so a
// count of one in Get means the value came from that very read.
Lines g_reports;

// Puts the type in front of the value, so an expectation such as "int 1" also fails when a field
// reads back as the float 1 or the string "1".
void ReportBuiltin()
{
    char text[256];
    switch (Scr_ArgType(0, 0))
    {
    case VAR_INT:
        std::snprintf(text, sizeof(text), "int %d", Scr_ArgInt(0, 0));
        break;
    case VAR_FLOAT:
        // %g drops trailing zeros, which is why 1.5 seconds is expected as "float 1.5" and not
        // "float 1.500000".
        std::snprintf(text, sizeof(text), "float %g", Scr_ArgFloat(0, 0));
        break;
    case VAR_STRING:
        std::snprintf(text, sizeof(text), "string %s", Scr_ArgString(0, 0));
        break;
    case VAR_UNDEFINED:
        std::snprintf(text, sizeof(text), "undefined");
        break;
    default:
        std::snprintf(text, sizeof(text), "%s", Scr_ArgTypeName(0, 0));
        break;
    }
    g_reports.push_back(text);
}

void *ClientFieldsLookup(const char *name, int *developer)
{
    *developer = 0;
    // strcmp gives nonzero for a different name, so any builtin but report resolves to null. The
    // lookup hands functions back as void pointers, hence the cast.
    return std::strcmp(name, "report") ? nullptr : reinterpret_cast<void *>(ReportBuiltin);
}

// Feeds both the generated script and the handle table filled in SetUp. A test that names a field
// missing here fails in functions_.at, which throws for an unknown key.
const char *const FIELDS[] = {
    "name",
    "sessionteam",
    "maxhealth",
    "headiconteam",
    "hasradar",
    "deaths",
    "disallowvehicleusage",
    "killcamentity",
    "kills",
    "assists",
    "score",
    "sessionstate",
    "statusicon",
    "spectatorclient",
    "archivetime",
    "psoffsettime",
    "pers",
    "usingturret",
    "usingvehicle",
    "vehicleposition",
    "headicon",
};

// set_<field>(v) assigns the field; get_<field>() reports it.
std::string FieldScript()
{
    std::string text;
    for (const char *field : FIELDS)
    {
        // For "score" the pair of lines is set_score(v) { self.score = v; } and get_score() {
        // report(self.score); }. Read-only fields get a setter as well, because their refusal is
        // expected when the thread runs, not at the compile.
        text += std::string("set_") + field + "(v) { self." + field + " = v; }\n";
        text += std::string("get_") + field + "() { report(self." + field + "); }\n";
    }
    return text;
}

// Must differ from slot 5, which the rank test uses for its second player.
constexpr int PLAYER = 3;

// Compiles one setter and one getter thread per field and runs them on a player entity, so a test
// goes through the script path in both directions and compares with the C++ records directly.
class ClientFieldsTest : public GameCoreTest
{
protected:
    // Works from inputs to use: the script is written, the report lookup installed and the entity
    // fields registered before the compile, and the handles are fetched before EndPass closes the
    // load. A failed ASSERT here returns at once, and the test body is then skipped.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        TestSlots_Prepare(level.maxclients);
        g_reports.clear();
        ASSERT_TRUE(mod_.Mount("gclientfields"));
        mod_.Write("cfields.gsc", FieldScript());
        Scr_CreateLevelObjects(0);
        G_SetTestBuiltinLookups(ClientFieldsLookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        GameScriptMod::MakeClassObjects();
        G_RegisterEntityFields();
        ASSERT_NE(Scr_ReadAndCompileScript(0, "cfields"), 0u);
        for (const char *field : FIELDS)
        {
            for (const char *prefix : {"set_", "get_"})
            {
                const std::string name = std::string(prefix) + field;
                // Zero is the handle of a function that was not found, so the check below names
                // the missing setter or getter instead of letting a later thread start with it.
                functions_[name] = Scr_FindScriptFunction(0, "cfields", name.c_str());
                ASSERT_NE(functions_[name], 0) << name;
            }
        }
        GameScriptMod::EndPass();
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        player_ = GamePlayer(PLAYER);
        // Set by hand, with no connection sequence behind it. The rank test counts on this: it
        // expects two connected clients after adding one of its own.
        player_->client->connected = CON_CONNECTED;
    }

    // Undoes SetUp from the end: the developer settings go first, then the mod, and the base
    // fixture is torn down last.
    void TearDown() override
    {
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // The error a script thread ends with when a field refuses a value.
    static std::string Raised(const std::string &text)
    {
        // The \x15 escape ends where it should because the next letter, s, is no hexadecimal
        // digit; a text starting with a to f would be swallowed into the byte.
        return "\x15script runtime error\n(see console for details)\n" + text;
    }

    // Runs the thread with script errors ending it; returns the error ("" none).
    std::string RunThread(gentity *ent, const std::string &function, int argCount)
    {
        // The third setting is on just for the length of the thread, so that a refused value ends
        // it with an error to capture, and is switched off again below. Arguments must already be
        // pushed, as many as argCount says.
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        CapturedError error;
        {
            // Lives in the inner block, so console output is swallowed while the thread runs and
            // the capture ends before the settings are restored.
            PrintCapture quiet;
            // The thread handle is released as soon as the start returns. The generated functions
            // contain no wait, so they have run to their end by then.
            error = Test_CaptureError(
                [&] { Scr_ReleaseThreadHandle(G_StartEntityThread(ent, functions_.at(function), argCount), 0); });
        }
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        return error.message;
    }

    // Like its two siblings below, pushes the value first and then starts set_<field> with one
    // argument, which the script receives as v. An empty result means the field took the value.
    std::string SetString(const char *field, const char *value, gentity *ent = nullptr)
    {
        Scr_PushString(value, 0);
        return RunThread(ent ? ent : player_, std::string("set_") + field, 1);
    }

    std::string SetInt(const char *field, int value, gentity *ent = nullptr)
    {
        Scr_PushInt(value, 0);
        return RunThread(ent ? ent : player_, std::string("set_") + field, 1);
    }

    std::string SetFloat(const char *field, float value)
    {
        Scr_PushFloat(value, 0);
        return RunThread(player_, std::string("set_") + field, 1);
    }

    // A raised error fails the test but does not stop it. Zero reports or more than one give "no
    // report", which matches no expected text since those start with a type name.
    std::string Get(const char *field, gentity *ent = nullptr)
    {
        g_reports.clear();
        const std::string error = RunThread(ent ? ent : player_, std::string("get_") + field, 0);
        EXPECT_EQ(error, "") << field;
        return g_reports.size() == 1 ? g_reports[0] : "no report";
    }

    GameScriptMod mod_;
    // Keyed by the full function name, such as "set_score", with the handle that the compiled
    // script gave for it.
    std::map<std::string, int> functions_;
    // Points at the entity of slot PLAYER and is set at the end of SetUp; the fixture does not own
    // it.
    gentity *player_ = nullptr;
};

TEST_F(ClientFieldsTest, NamedValuesAreStoredAsTheirNumbersAndReadBackByName)
{
    GameClient *client = player_->client;
    const struct
    {
        const char *field;
        const char *value;
        // Points into the live client or entity, so one loop can check fields that sit in
        // different structures.
        const int32_t *stored;
        int expected;
    } cases[] = {
        {"sessionteam", "axis", &client->clientState.team, TEAM_AXIS},
        {"sessionteam", "allies", &client->clientState.team, TEAM_ALLIES},
        {"sessionteam", "spectator", &client->clientState.team, TEAM_SPECTATOR},
        {"sessionteam", "none", &client->clientState.team, TEAM_FREE},
        {"headiconteam", "axis", &player_->s.iHeadIconTeam, 1},
        {"headiconteam", "allies", &player_->s.iHeadIconTeam, 2},
        {"headiconteam", "spectator", &player_->s.iHeadIconTeam, 3},
        {"headiconteam", "none", &player_->s.iHeadIconTeam, 0},
        {"sessionstate", "dead", &client->sessionState, SESS_STATE_DEAD},
        {"sessionstate", "spectator", &client->sessionState, SESS_STATE_SPECTATOR},
        {"sessionstate", "playing", &client->sessionState, SESS_STATE_PLAYING},
    };
    // The stored number is checked before the read. Reading back alone would also pass if setter
    // and getter shared the same wrong number.
    for (const auto &c : cases)
    {
        EXPECT_EQ(SetString(c.field, c.value), "") << c.field << " " << c.value;
        EXPECT_EQ(*c.stored, c.expected) << c.field << " " << c.value;
        EXPECT_EQ(Get(c.field), std::string("string ") + c.value) << c.field;
    }
    // Numbers that name nothing read as "none".
    player_->s.iHeadIconTeam = 7;
    // The 7 is written straight into the entity because the script setter takes names and could
    // not produce it; the same goes for the team number 9 below.
    EXPECT_EQ(Get("headiconteam"), "string none");
    client->clientState.team = 9;
    EXPECT_EQ(Get("sessionteam"), "string none");
}

// Gives the fields known values, has several bad assignments refused, and then checks that those
// values are still there. A setter that stored first and checked afterwards would raise the right
// error and still fail.
TEST_F(ClientFieldsTest, BadValuesRaiseTheirErrorsAndKeepTheField)
{
    GameClient *client = player_->client;
    client->clientState.team = TEAM_AXIS;
    player_->s.iHeadIconTeam = 2;
    client->sessionState = SESS_STATE_DEAD;
    client->killcamentity = 5;
    client->spectatorclient = 6;
    EXPECT_EQ(SetString("sessionteam", "red"),
              Raised("'red' is an illegal sessionteam string. Must be allies, axis, none, or spectator."));
    // The right word in the wrong case is refused, so names are matched with their case.
    EXPECT_EQ(SetString("sessionteam", "Axis"),
              Raised("'Axis' is an illegal sessionteam string. Must be allies, axis, none, or spectator."));
    EXPECT_EQ(SetString("headiconteam", "enemy"),
              Raised("'enemy' is an illegal head icon team string. Must be none, allies, axis, or spectator."));
    EXPECT_EQ(SetString("sessionstate", "alive"),
              Raised("'alive' is an illegal sessionstate string. Must be playing, dead, spectator, or intermission."));
    const std::string killcam = Raised("killcamentity can only be set to -1, or a valid entity number");
    const std::string spectator = Raised("spectatorclient can only be set to -1, or a valid client number");
    // The refused numbers sit right outside the range: 1024 follows the highest entity number
    // 1023, 64 follows the highest client number 63, and -2 comes just before the permitted -1.
    EXPECT_EQ(SetInt("killcamentity", 1024), killcam);
    EXPECT_EQ(SetInt("killcamentity", -2), killcam);
    EXPECT_EQ(SetInt("spectatorclient", 64), spectator);
    EXPECT_EQ(SetInt("spectatorclient", -2), spectator);
    EXPECT_EQ(client->clientState.team, TEAM_AXIS);
    EXPECT_EQ(player_->s.iHeadIconTeam, 2);
    EXPECT_EQ(client->sessionState, SESS_STATE_DEAD);
    EXPECT_EQ(client->killcamentity, 5);
    EXPECT_EQ(client->spectatorclient, 6);

    // The ends of the ranges are accepted.
    const struct
    {
        const char *field;
        int value;
        const int32_t *stored;
    } edges[] = {
        {"killcamentity", -1, &client->killcamentity},
        {"killcamentity", 1023, &client->killcamentity},
        {"spectatorclient", -1, &client->spectatorclient},
        {"spectatorclient", 63, &client->spectatorclient},
    };
    // Each accepted value differs from the one stored before it (killcamentity goes 5, -1, 1023),
    // so a skipped store cannot pass unnoticed.
    for (const auto &e : edges)
    {
        EXPECT_EQ(SetInt(e.field, e.value), "") << e.field << " " << e.value;
        EXPECT_EQ(*e.stored, e.value) << e.field;
    }
}

TEST_F(ClientFieldsTest, TheReadOnlyRowsRefuseAssignmentByName)
{
    GameClient *client = player_->client;
    std::strcpy(client->clientState.name, "Soldier");
    // Holds a turret bit (0x200) and the vehicle bit (0x4000), and the vehicle position is nonzero
    // too, so a 0 that slipped through would change something the checks below look at.
    client->ps.eFlags = 0x4200;
    client->ps.vehiclePos = 2;
    for (const char *field : {"name", "pers", "usingturret", "usingvehicle", "vehicleposition"})
        EXPECT_EQ(SetInt(field, 0), Raised(std::string("player field ") + field + " is read-only"));
    EXPECT_STREQ(client->clientState.name, "Soldier");
    EXPECT_EQ(client->ps.eFlags, 0x4200);
    EXPECT_EQ(client->ps.vehiclePos, 2);
}

TEST_F(ClientFieldsTest, ReadsOfTheNameTheFlagsAndTheGenericRows)
{
    GameClient *client = player_->client;
    std::strcpy(client->clientState.name, "Soldier");
    EXPECT_EQ(Get("name"), "string Soldier");
    std::strcpy(client->clientState.clanAbbrev, "AB");
    // The clan tag is put in brackets before the name when it is set; the read above, without a
    // tag, shows the bare name.
    EXPECT_EQ(Get("name"), "string [AB]Soldier");

    // Any bit of the turret mask counts; the vehicle bit alone.
    const struct
    {
        int eFlags;
        const char *turret;
        const char *vehicle;
    } flags[] = {
        {0x0, "int 0", "int 0"},    {0x100, "int 1", "int 0"},  {0x200, "int 1", "int 0"},
        {0x4000, "int 0", "int 1"}, {0x3CFF, "int 0", "int 0"},
    };
    // Reads give 0 or 1, not the masked bits: 0x4000 reads as "int 1". The row 0x3CFF has the bits
    // below 0x4000 set except 0x100 and 0x200 and must read 0 for both fields.
    for (const auto &f : flags)
    {
        client->ps.eFlags = f.eFlags;
        EXPECT_EQ(Get("usingturret"), f.turret) << f.eFlags;
        EXPECT_EQ(Get("usingvehicle"), f.vehicle) << f.eFlags;
    }
    client->ps.vehiclePos = 3;
    EXPECT_EQ(Get("vehicleposition"), "int 3");

    // The plain integer rows store and read the value as it is.
    const struct
    {
        const char *field;
        const int32_t *stored;
    } plain[] = {
        {"hasradar", &client->hasradar},
        {"deaths", &client->deaths},
        {"disallowvehicleusage", &client->disallowvehicleusage},
        {"kills", &client->kills},
        {"assists", &client->assists},
        {"psoffsettime", &client->psoffsettime},
    };
    // Grows by 7 per row (11, 18, 25 and so on up to 46), so a row wired to another row's member
    // shows up as a wrong number.
    int value = 11;
    for (const auto &p : plain)
    {
        EXPECT_EQ(SetInt(p.field, value), "") << p.field;
        EXPECT_EQ(*p.stored, value) << p.field;
        EXPECT_EQ(Get(p.field), "int " + std::to_string(value)) << p.field;
        value += 7;
    }
}

TEST_F(ClientFieldsTest, ArchiveTimeIsWrittenInSecondsAndKeptInMilliseconds)
{
    // The script value is multiplied by 1000 on the way in and divided on the way out: 1.5 becomes
    // 1500 and reads as 1.5 again.
    EXPECT_EQ(SetFloat("archivetime", 1.5f), "");
    EXPECT_EQ(player_->client->archivetime, 1500);
    EXPECT_EQ(Get("archivetime"), "float 1.5");
    // Truncated toward zero.
    EXPECT_EQ(SetFloat("archivetime", 0.0259f), "");
    // 0.0259 seconds is 25.9 milliseconds; rounding would give 26.
    EXPECT_EQ(player_->client->archivetime, 25);
}

// The value is first raised to at least 1, then written to the client and its statistic, and
// current health is lowered if it exceeds the new maximum. With health 100, a maximum of 60 leaves
// 60, while 150 leaves 100 because health is not raised.
TEST_F(ClientFieldsTest, MaxHealthIsAtLeastOneAndCutsTheHealthStatistic)
{
    GameClient *client = player_->client;
    const struct
    {
        int health;
        int value;
        int maxhealth;
        int health_after;
    } cases[] = {
        {100, 0, 1, 1},
        {100, -20, 1, 1},
        {100, 150, 150, 100},
        {100, 60, 60, 60},
    };
    for (const auto &c : cases)
    {
        client->ps.stats[STAT_HEALTH] = c.health;
        // Zeroed so that the later check proves the setter writes the entity's health as well,
        // even in the row where the statistic stays at 100.
        player_->health = 0;
        EXPECT_EQ(SetInt("maxhealth", c.value), "");
        EXPECT_EQ(client->maxhealth, c.maxhealth) << c.value;
        EXPECT_EQ(client->ps.stats[STAT_MAX_HEALTH], c.maxhealth) << c.value;
        EXPECT_EQ(client->ps.stats[STAT_HEALTH], c.health_after) << c.value;
        EXPECT_EQ(player_->health, c.health_after) << c.value;
        EXPECT_EQ(Get("maxhealth"), "int " + std::to_string(c.maxhealth));
    }
}

TEST_F(ClientFieldsTest, IntermissionTogglesTheTeleportBitEachTime)
{
    GameClient *client = player_->client;
    // Starts with an unrelated bit set, to show that the toggle touches 0x2 alone: 0x100 becomes
    // 0x102 and then 0x100 again.
    client->ps.eFlags = 0x100;
    EXPECT_EQ(SetString("sessionstate", "intermission"), "");
    EXPECT_EQ(client->sessionState, SESS_STATE_INTERMISSION);
    EXPECT_EQ(client->ps.eFlags, 0x102);
    EXPECT_EQ(Get("sessionstate"), "string intermission");
    // Assigning the state the player is already in still flips the bit, so the setter must not
    // return early on an unchanged value.
    EXPECT_EQ(SetString("sessionstate", "intermission"), "");
    EXPECT_EQ(client->ps.eFlags, 0x100);
    // The other states leave the bit alone.
    EXPECT_EQ(SetString("sessionstate", "playing"), "");
    EXPECT_EQ(client->ps.eFlags, 0x100);
}

TEST_F(ClientFieldsTest, SessionTeamAndScoreRecomputeTheRanksAndTheTeamReachesTheAnimInfo)
{
    gentity *other = GamePlayer(5);
    other->client->connected = CON_CONNECTED;
    other->client->score = 10;
    // Needed here because the connection state and score above were written directly; the script
    // assignments below must bring the ranks up to date themselves.
    G_RecomputeClientRanks();
    ASSERT_EQ(level.numConnectedClients, 2);
    EXPECT_EQ(level.numVotingClients, 2);

    EXPECT_EQ(SetString("sessionteam", "spectator"), "");
    // A spectator stays connected but no longer counts as a voter, so the count falls from 2 to 1
    // and rises again with the team allies.
    EXPECT_EQ(level.numVotingClients, 1);
    EXPECT_EQ(level_bgs.clientAnimInfo[PLAYER].team, TEAM_SPECTATOR);
    EXPECT_EQ(SetString("sessionteam", "allies"), "");
    EXPECT_EQ(level.numVotingClients, 2);
    EXPECT_EQ(level_bgs.clientAnimInfo[PLAYER].team, TEAM_ALLIES);

    EXPECT_EQ(level.sortedClients[0], 5);
    // 20 beats the other player's 10, so the order must change with no ranking call from the test.
    EXPECT_EQ(SetInt("score", 20), "");
    EXPECT_EQ(player_->client->score, 20);
    EXPECT_EQ(level.sortedClients[0], PLAYER);
    EXPECT_EQ(Get("score"), "int 20");
}

// An icon is stored as its position in the config string range plus one, which leaves 0 for no
// icon: status position 1 is stored as 2, head position 14 as 15.
TEST_F(ClientFieldsTest, IconsAreStoredAsTheirPrecachedSlots)
{
    SV_SetConfigstring(CS_STATUS_ICONS + 0, "hud_status_dead");
    SV_SetConfigstring(CS_STATUS_ICONS + 1, "hud_status_connecting");
    SV_SetConfigstring(CS_HEAD_ICONS + 0, "headicon_dead");
    SV_SetConfigstring(CS_HEAD_ICONS + 14, "headicon_last");
    GameClient *client = player_->client;

    // With nothing assigned the getter returns an empty string, not undefined, hence the text ends
    // after the blank.
    EXPECT_EQ(Get("statusicon"), "string ");
    EXPECT_EQ(Get("headicon"), "string ");
    EXPECT_EQ(SetString("statusicon", "hud_status_connecting"), "");
    EXPECT_EQ(client->statusicon, 2);
    EXPECT_EQ(Get("statusicon"), "string hud_status_connecting");
    EXPECT_EQ(SetString("headicon", "headicon_last"), "");
    EXPECT_EQ(player_->s.iHeadIcon, 15);
    EXPECT_EQ(Get("headicon"), "string headicon_last");
    // Position 0 is stored as 1, the case that a missing plus one would turn into no icon.
    EXPECT_EQ(SetString("headicon", "headicon_dead"), "");
    EXPECT_EQ(player_->s.iHeadIcon, 1);
    EXPECT_EQ(Get("headicon"), "string headicon_dead");

    // An empty name clears the icon.
    EXPECT_EQ(SetString("statusicon", ""), "");
    EXPECT_EQ(client->statusicon, 0);
    EXPECT_EQ(SetString("headicon", ""), "");
    EXPECT_EQ(player_->s.iHeadIcon, 0);
}
}  // namespace
