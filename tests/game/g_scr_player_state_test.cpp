// The player effect, state and statistic methods of the entity table, called
// by a test script on a connected player and on a script entity: what each
// stores in the player state and client record, the statistics kept by the
// server slot, the commands sent to the client, and every refusal's text.
#include "tests/game/g_scr_entity_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <functional>

namespace
{
// Runs tables of script calls on one connected player and one script model and compares each
// outcome with what its row expects. The wrapper functions in the script text pass their arguments
// on to a method of self, and those that read a value hand it to note under the key r. SetUp puts
// the weapon table, the script and the two entities in place; RunRows then makes a row's call and
// compares the error, notes, commands and stored state. Rows of one table share the player, so
// what one row stores is what a later row reads back, and their order matters.
const char SCRIPT[] = R"(
ammo(w) { note("r", self getammocount(w)); }
shock(n, d) { self shellshock(n, d); }
shock1(n) { self shellshock(n); }
stopshock() { self stopshellshock(); }
stopshock1(a) { self stopshellshock(a); }
dof(a, b, c, d, e, f) { self setdepthoffield(a, b, c, d, e, f); }
dof5(a, b, c, d, e) { self setdepthoffield(a, b, c, d, e); }
burn(t) { self setburn(t); }
electrify(t) { self setelectrified(t); }
transport(t) { self settransported(t); }
revive(on) { self needsrevive(on); }
secondchance() { note("r", self isinsecondchance()); }
tan() { self starttanning(); }
stopburn() { self stopburning(); }
vmdof(a, b) { self setviewmodeldepthoffield(a, b); }
kick(f, p) { self viewkick(f, p); }
kick1(f) { self viewkick(f); }
lerp(r) { self visionsetlerpratio(r); }
poison() { self startpoisoning(); }
unpoison() { self stoppoisoning(); }
flared() { note("r", self isflared()); }
poisoned() { note("r", self ispoisoned()); }
readstat(i) { note("r", self getstat(i)); }
writestat(i, v) { self setstat(i, v); }
writestat1(i) { self setstat(i); }
lb() { self setstatlbbyname("kills", 1); }
lbremove() { self removeplayerfromstatslb(); }
speed(s) { self setmovespeedscale(s); }
corpseanim() { note("r", self getcorpseanim()); }
)";

// The same number picks the player's entity, its command queue, its statistics and its entry in
// level_bgs.clientAnimInfo, so the checks index all of them with it.
constexpr int PLAYER = 2;

// One script call and what it must leave behind. The members after args have defaults, so a row
// that expects an error can stop at the error text, and a row with a check has to spell out the
// empty members before it.
struct Row
{
    // Goes into the failure trace, which is how a failing row is told apart from its neighbours in
    // the same table.
    const char *what;
    gentity *self;
    const char *function;
    ScriptArgs args;
    std::string error = "";                  // "" for none
    std::vector<std::string> notes = {};     // what the call noted
    std::vector<std::string> commands = {};  // the game commands the player's slot was sent
    // The default does nothing, so RunRows can call it without a test; calling an empty
    // std::function would throw instead.
    std::function<void()> check = [] {};
};

class PlayerStateMethodsTest : public EntityScriptTest
{
protected:
    // The order counts: the weapon table is built before a weapon is added to it, and the entities
    // exist before a row can name them as self.
    void SetUp() override
    {
        EntityScriptTest::SetUp();
        // A nonzero clock, so the shellshock start time the rows expect (4000) differs from the 0
        // that stopshellshock leaves.
        level.time = 4000;
        weapons_.Build();
        // The index returned here is used for both ps.ammo and ps.ammoclip, which is how a test
        // sets the weapon's reserve and clip directly.
        weapon_ = weapons_.AddOwnSlots("mp44_mp", nullptr, [](WeaponDef &def) { def.clipSize = 30; });
        LoadScript("gplayerstate", SCRIPT);
        player_ = Player(PLAYER);
        entity_ = ScriptEntity(scr_const.script_model);
        Precache();
        // Index 0 is what a stopped shellshock reads as, so with shock_ at 0 a stored shock could
        // not be told from a cleared one.
        ASSERT_GT(shock_, 0);
    }

    // The last test turns developer_script on and does not turn it off itself, so it is put back
    // here, which also covers a test that ends early. The weapon table is restored before the base
    // fixture is torn down.
    void TearDown() override
    {
        Dvar_AssignBool(com_developerScript, false);
        weapons_.Restore();
        EntityScriptTest::TearDown();
    }

    // The shellshock the rows use; the recovery from a script error ends
    // the map and so its config strings, and each row starts them again.
    void Precache()
    {
        // The strings are released before they are started again, so a row does not see names that
        // an earlier row left in the table.
        SV_ReleaseConfigstrings();
        SV_InitConfigstrings();
        // The level counts as initializing just around the lookup that registers the shellshock
        // name. The flag is back at 0 before a script call is made, so the rows run as they would
        // in a level that has started.
        level.initializing = 1;
        shock_ = G_ShellshockConfigIndex("frag_grenade_mp");
        level.initializing = 0;
    }

    // Runs the rows in order on the same entities without resetting the player between them. A row
    // that depends on an earlier one, such as a read after a write, must stay below it.
    void RunRows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows)
        {
            SCOPED_TRACE(row.what);
            // This assigns shock_ again. The checks read the member when they run and not when the
            // table was built, so they compare with the index of the current row.
            Precache();
            const std::string error = Run(row.self, row.function, row.args);
            EXPECT_SCRIPT_ERROR(error, row.error);
            // Notes are compared for successful calls alone. For a refused call the notes are not
            // looked at, so an expected list given in such a row would have no effect.
            if (row.error.empty())
            {
                EXPECT_EQ(g_notes, row.notes);
            }
            // Compared for refused calls too: their expected list is empty by default, so a method
            // that sent a command before raising its error would fail here. Taking the commands
            // also keeps them from showing up in the next row.
            EXPECT_EQ(TestSlots_TakeCommands(PLAYER), row.commands);
            // Runs after refused calls as well, so a row can also show what a refusal left
            // unchanged.
            row.check();
        }
    }

    // The event entity of the type spawned last, or null.
    static gentity *LastEvent(int event)
    {
        // Walks down from the top of the array, so with several events of one type the one in the
        // highest slot is returned.
        for (int n = level.num_entities - 1; n >= 0; n--)
        {
            // An event entity carries its event number in its type, added to ET_EVENTS. A slot no
            // longer in use is passed over whatever type it still holds.
            if (g_entities[n].r.inUse && g_entities[n].s.eType == ET_EVENTS + event)
                return &g_entities[n];
        }
        return nullptr;
    }

    // The number is the one part taken from the entity. The position, class name and missing
    // targetname are fixed in the text, so it fits a script_model at the origin without a
    // targetname, as entity_ is.
    std::string NotAPlayer(const gentity *ent) const
    {
        return "only valid on players; called on entity " + std::to_string(ent->s.number) +
               " at 0 0 0 classname script_model targetname <undefined>\n";
    }

    GameWeaponTable weapons_;
    int weapon_ = 0;
    // Assigned anew by every Precache, so read it when it is needed and do not keep a copy across
    // rows.
    int shock_ = 0;
    gentity *player_ = nullptr;
    // Serves as self in the rows that expect a method to refuse an entity without a client, and in
    // the tanning row, where such an entity is accepted.
    gentity *entity_ = nullptr;
};

// Several rows come in pairs: a shock is stored and then stopped, needsrevive is set and read
// through isinsecondchance, and the lerp ratio is set and read through isflared. Moving one half
// of a pair changes what the other half sees.
TEST_F(PlayerStateMethodsTest, EffectMethodsStoreTheirStateAndRefuseBadArguments)
{
    PlayerNetState &ps = player_->client->ps;
    GameClient &client = *player_->client;
    // The reserve of 60 and the clip of 20 add up to the 80 that getammocount reports.
    ps.ammo[weapon_] = 60;
    ps.ammoclip[weapon_] = 20;
    // Gives the player a place away from the origin, so the view kick further down has a direction
    // that can be worked out by hand.
    ps.origin[0] = 100;
    ps.origin[1] = 50;
    const std::string notPlayer = NotAPlayer(entity_);
    // The revive and second-chance methods word their refusal differently from the others: it has
    // no position or class name and no closing newline.
    const std::string notEntPlayer = "entity " + std::to_string(entity_->s.number) + " is not a player";
    const std::vector<Row> rows = {
        {"ammo of a held weapon: clip plus reserve", player_, "ammo", {AStr("mp44_mp")}, "", {"r 80"}},
        {"ammo of an unknown weapon", player_, "ammo", {AStr("nosuch_mp")}, "", {"r 0"}},
        {"ammo on a script entity", entity_, "ammo", {AStr("mp44_mp")}, notPlayer},

        {"shellshock by any case of a precached name",
         player_,
         "shock",
         {AStr("FRAG_grenade_mp"), AFloat(2.5f)},
         "",
         {},
         {},
         [&] {
             // The script passes the name as FRAG_grenade_mp while Precache registered it in lower
             // case, so a match here shows that case is ignored.
             EXPECT_EQ(ps.shellshockIndex, shock_);
             EXPECT_EQ(ps.shellshockTime, 4000);
             // Seconds from the script are kept as milliseconds: 2.5 becomes 2500. The start time
             // above is level.time as it stood at the call.
             EXPECT_EQ(ps.shellshockDuration, 2500);
             // The flag is set because this player is alive; the test of a dead player below
             // expects the same fields without it.
             EXPECT_TRUE(ps.pm_flags & PMF_SHELLSHOCKED);
         }},
        {"shellshock of a name not precached",
         player_,
         "shock",
         {AStr("concussion_mp"), AFloat(1)},
         "shellshock 'concussion_mp' was not precached\n"},
        {"shellshock of 61 seconds",
         player_,
         "shock",
         {AStr("frag_grenade_mp"), AFloat(61)},
         "duration 61 should be >= 0 and <= 60"},
        {"shellshock of a negative duration",
         player_,
         "shock",
         {AStr("frag_grenade_mp"), AFloat(-0.5f)},
         "duration -0.5 should be >= 0 and <= 60"},
        {"shellshock with one argument",
         player_,
         "shock1",
         {AStr("frag_grenade_mp")},
         "USAGE: <player> shellshock(<shellshockname>, <duration>)\n"},
        {"shellshock on a script entity", entity_, "shock", {AStr("frag_grenade_mp"), AFloat(1)}, notPlayer},
        {"stopshellshock clears the shock",
         player_,
         "stopshock",
         {},
         "",
         {},
         {},
         [&] {
             // Index, time, duration and flag are all nonzero after the earlier shellshock row,
             // and the refused rows in between must not have cleared them for this to mean
             // anything.
             EXPECT_EQ(ps.shellshockIndex, 0);
             EXPECT_EQ(ps.shellshockTime, 0);
             EXPECT_EQ(ps.shellshockDuration, 0);
             EXPECT_FALSE(ps.pm_flags & PMF_SHELLSHOCKED);
         }},
        {"stopshellshock with an argument", player_, "stopshock1", {AInt(1)}, "USAGE: <player> stopshellshock()\n"},

        {"depth of field kept as given",
         player_,
         "dof",
         {AFloat(1), AFloat(10), AFloat(20), AFloat(100), AFloat(5), AFloat(2)},
         "",
         {},
         {},
         [&] {
             // Both ranges are in order here, near 1 to 10 and far 20 to 100, and they do not
             // overlap. The near blur 5 lies between 4 and 10 and the far blur 2 is not above it,
             // so nothing is adjusted.
             EXPECT_EQ(ps.dofNearStart, 1.0f);
             EXPECT_EQ(ps.dofNearEnd, 10.0f);
             EXPECT_EQ(ps.dofFarStart, 20.0f);
             EXPECT_EQ(ps.dofFarEnd, 100.0f);
             EXPECT_EQ(ps.dofNearBlur, 5.0f);
             EXPECT_EQ(ps.dofFarBlur, 2.0f);
         }},
        {"a near start past the near end disables the near range",
         player_,
         "dof",
         {AFloat(10), AFloat(5), AFloat(20), AFloat(100), AFloat(5), AFloat(2)},
         "",
         {},
         {},
         [&] {
             // Start 10 lies past end 5, so both become 0 instead of raising an error. The far
             // range from 20 is judged on its own and stays.
             EXPECT_EQ(ps.dofNearStart, 0.0f);
             EXPECT_EQ(ps.dofNearEnd, 0.0f);
             EXPECT_EQ(ps.dofFarStart, 20.0f);
         }},
        {"far blur 0 disables the far range without a far-start error",
         player_,
         "dof",
         {AFloat(0), AFloat(50), AFloat(20), AFloat(100), AFloat(5), AFloat(0)},
         "",
         {},
         {},
         [&] {
             EXPECT_EQ(ps.dofNearEnd, 50.0f);
             // Far start 20 lies inside the near range that ends at 50, which the next row shows
             // to be an error at far blur 2. With blur 0 the far range is switched off and stored
             // as 0 to 0, so the overlap no longer counts.
             EXPECT_EQ(ps.dofFarStart, 0.0f);
             EXPECT_EQ(ps.dofFarEnd, 0.0f);
         }},
        {"far start inside the near range",
         player_,
         "dof",
         {AFloat(0), AFloat(50), AFloat(20), AFloat(100), AFloat(5), AFloat(2)},
         "far start must be >= near end, or far depth of field should be disabled with far start >= far end or far blur == 0"},
        {"negative near start",
         player_,
         "dof",
         {AFloat(-1), AFloat(5), AFloat(20), AFloat(100), AFloat(5), AFloat(2)},
         "near start must be >= 0"},
        {"negative near end",
         player_,
         "dof",
         {AFloat(0), AFloat(-5), AFloat(20), AFloat(100), AFloat(5), AFloat(2)},
         "near end must be >= 0"},
        {"negative far start",
         player_,
         "dof",
         {AFloat(0), AFloat(5), AFloat(-20), AFloat(100), AFloat(5), AFloat(2)},
         "far start must be >= 0"},
        {"negative far end",
         player_,
         "dof",
         {AFloat(0), AFloat(5), AFloat(20), AFloat(-100), AFloat(5), AFloat(2)},
         "far end must be >= 0"},
        {"near blur below 4",
         player_,
         "dof",
         {AFloat(0), AFloat(5), AFloat(20), AFloat(100), AFloat(3), AFloat(2)},
         "near blur should be between 4 and 10"},
        {"far blur above the near blur",
         player_,
         "dof",
         {AFloat(0), AFloat(5), AFloat(20), AFloat(100), AFloat(5), AFloat(6)},
         "far blur should be >= 0 and <= near blur"},
        {"five depth-of-field arguments",
         player_,
         "dof5",
         {AFloat(0), AFloat(5), AFloat(20), AFloat(100), AFloat(5)},
         "Incorrect number of parameters\n"},
        {"depth of field on a script entity",
         entity_,
         "dof",
         {AFloat(1), AFloat(10), AFloat(20), AFloat(100), AFloat(5), AFloat(2)},
         notPlayer},

        {"view-model depth of field",
         player_,
         "vmdof",
         {AFloat(2), AFloat(8)},
         "",
         {},
         {},
         [&] {
             EXPECT_EQ(ps.dofViewmodelStart, 2.0f);
             EXPECT_EQ(ps.dofViewmodelEnd, 8.0f);
         }},
        {"view-model start past its end disables it",
         player_,
         "vmdof",
         {AFloat(8), AFloat(2)},
         "",
         {},
         {},
         [&] {
             // As with the near range, 8 past 2 stores 0 for both ends and raises no error;
             // negative values are refused instead, as the next two rows show.
             EXPECT_EQ(ps.dofViewmodelStart, 0.0f);
             EXPECT_EQ(ps.dofViewmodelEnd, 0.0f);
         }},
        {"negative view-model start", player_, "vmdof", {AFloat(-1), AFloat(2)}, "start must be >= 0"},
        {"negative view-model end", player_, "vmdof", {AFloat(1), AFloat(-2)}, "end must be >= 0"},

        {"burning for 1.5 s", player_, "burn", {AFloat(1.5f)}, "", {}, {"W 1500"}},
        {"electrified for 0.25 s", player_, "electrify", {AFloat(0.25f)}, "", {}, {"( 250"}},
        {"transported for 2 s", player_, "transport", {AInt(2)}, "", {}, {") 2000"}},
        {"a negative burn time", player_, "burn", {AFloat(-1)}, "Time must be positive"},
        {"burning a script entity", entity_, "burn", {AFloat(1)}, "setburn() called on an invalid client entity.\n"},
        {"electrifying a script entity",
         entity_,
         "electrify",
         {AFloat(1)},
         "setelectrified() called on an invalid client entity.\n"},
        {"transporting a script entity",
         entity_,
         "transport",
         {AFloat(1)},
         "settransported() called on an invalid client entity.\n"},

        {"needs revive",
         player_,
         "revive",
         {AInt(7)},
         "",
         {},
         {},
         [&] {
             // The script passes 7 and 1 is stored, so the value is reduced to a yes or no. The
             // animation code's own record of the client has to change together with the client
             // state.
             EXPECT_EQ(client.clientState.needsRevive, 1);
             EXPECT_EQ(level_bgs.clientAnimInfo[PLAYER].needsRevive, 1);
         }},
        {"in second chance", player_, "secondchance", {}, "", {"r 1"}},
        {"revived",
         player_,
         "revive",
         {AInt(0)},
         "",
         {},
         {},
         [&] {
             // Both copies must drop back to 0; the row after this one then reads 0 through
             // isinsecondchance.
             EXPECT_EQ(client.clientState.needsRevive, 0);
             EXPECT_EQ(level_bgs.clientAnimInfo[PLAYER].needsRevive, 0);
         }},
        {"out of second chance", player_, "secondchance", {}, "", {"r 0"}},
        {"needs revive on a script entity", entity_, "revive", {AInt(1)}, notEntPlayer},
        {"second chance of a script entity", entity_, "secondchance", {}, notEntPlayer},

        {"tanning events name the entity",
         entity_,
         "tan",
         {},
         "",
         {},
         {},
         [&] {
             const gentity *event = LastEvent(EV_TANNING);
             // Guards the reads below from a null pointer. A failure leaves this check alone, and
             // RunRows goes on with the next row.
             ASSERT_NE(event, nullptr);
             EXPECT_EQ(event->s.otherEntityNum, entity_->s.number);
             // The event stands where the entity stands, and the script model is at the origin.
             EXPECT_EQ(event->r.currentOrigin[0], 0.0f);
         }},
        {"stop-burning events name the player",
         player_,
         "stopburn",
         {},
         "",
         {},
         {},
         [&] {
             const gentity *event = LastEvent(EV_STOP_BURNING);
             ASSERT_NE(event, nullptr);
             // The event points back at the player through otherEntityNum, the same link that the
             // tanning event uses for a script entity.
             EXPECT_EQ(event->s.otherEntityNum, PLAYER);
         }},

        {"view kick of force 50 with 100 most health",
         player_,
         "kick",
         {AInt(50), AVec(40, 10, 0)},
         "",
         {},
         {},
         [&] {
             // With a most health of 100 the force of 50 is stored unchanged as damage.
             EXPECT_EQ(client.damageTaken, 50);
             // The direction is the player's origin minus the source position: 100 - 40 = 60 here
             // and 50 - 10 = 40 on the next axis, so it points away from the source.
             EXPECT_EQ(client.damageDir[0], 60.0f);
             EXPECT_EQ(client.damageDir[1], 40.0f);
         }},
        {"a negative view kick", player_, "kick", {AInt(-10), AVec(0, 0, 0)}, "viewkick: damage -10 < 0\n"},
        {"view kick with one argument",
         player_,
         "kick1",
         {AInt(10)},
         "USAGE: <player> viewkick <force 0-127> <source position>\n"},
        {"view kick on a script entity", entity_, "kick", {AInt(10), AVec(0, 0, 0)}, notPlayer},

        {"a vision lerp ratio above 1",
         player_,
         "lerp",
         {AFloat(2)},
         "",
         {},
         {},
         [&] { EXPECT_EQ(ps.visionSetLerpRatio, 1.0f); }},
        {"flared with a ratio", player_, "flared", {}, "", {"r 1"}},
        {"a negative vision lerp ratio",
         player_,
         "lerp",
         {AFloat(-1)},
         "",
         {},
         {},
         [&] { EXPECT_EQ(ps.visionSetLerpRatio, 0.0f); }},
        {"not flared at 0", player_, "flared", {}, "", {"r 0"}},
        {"poisoned", player_, "poison", {}, "", {}, {}, [&] { EXPECT_EQ(ps.poisoned, 1); }},
        {"poison reads back", player_, "poisoned", {}, "", {"r 1"}},
        {"unpoisoned", player_, "unpoison", {}, "", {}, {}, [&] { EXPECT_EQ(ps.poisoned, 0); }},
        {"vision lerp on a script entity", entity_, "lerp", {AFloat(1)}, "USAGE: Must be called on a client\n"},
        {"poisoning a script entity", entity_, "poison", {}, "USAGE: Must be called on a client\n"},
        {"flare of a script entity", entity_, "flared", {}, "USAGE: Must be called on a client\n"},
        {"poison of a script entity", entity_, "poisoned", {}, "USAGE: Must be called on a client\n"},
        {"unpoisoning a script entity", entity_, "unpoison", {}, "USAGE: Must be called on a client\n"},

        {"move speed scale",
         player_,
         "speed",
         {AFloat(0.75f)},
         "",
         {},
         {},
         [&] { EXPECT_EQ(client.moveSpeedScale, 0.75f); }},
        {"move speed of a script entity", entity_, "speed", {AFloat(1)}, notPlayer},
        {"leaderboard by name on a player", player_, "lb", {}, ""},
        {"leaderboard by name on a script entity",
         entity_,
         "lb",
         {},
         "SetStatLBByName: entity must be a player entity"},
        {"leaderboard removal on a player", player_, "lbremove", {}, ""},
        {"leaderboard removal on a script entity",
         entity_,
         "lbremove",
         {},
         "RemovePlayerFromStatsLB: entity must be a player entity"},
        {"corpse animation of a living player", player_, "corpseanim", {}, "Only valid on player corpses"},
    };
    RunRows(rows);
}

TEST_F(PlayerStateMethodsTest, AShellShockOnADeadPlayerIsStoredWithoutTheFlag)
{
    // Health 0 is what makes the player count as dead here; the rest of the player is as SetUp
    // left it.
    player_->health = 0;
    EXPECT_EQ(Run(player_, "shock", {AStr("frag_grenade_mp"), AFloat(1.0004f)}), "");
    const PlayerNetState &ps = player_->client->ps;
    EXPECT_EQ(ps.shellshockIndex, shock_);
    // 1.0004 seconds is 1000.4 milliseconds, which is stored as the whole number 1000.
    EXPECT_EQ(ps.shellshockDuration, 1000);
    EXPECT_FALSE(ps.pm_flags & PMF_SHELLSHOCKED);
}

// Index 1999 still refuses -1 as a byte while 2000 takes -123456, so the integers start at 2000.
// Indexes up to 3499 are accepted, although the rows expect 3498 to read 0 and a write to 3499 to
// send nothing. Values are read back by slot number, so these checks need nothing from the
// fixture.
TEST_F(PlayerStateMethodsTest, StatisticsAreTheServerSlotsBytesAndIntegers)
{
    const std::vector<Row> rows = {
        {"a byte statistic",
         player_,
         "writestat",
         {AInt(5), AInt(200)},
         "",
         {},
         {"N 5 200"},
         [] { EXPECT_EQ(SV_GetClientStat(PLAYER, 5), 200); }},
        {"the same value again sends nothing", player_, "writestat", {AInt(5), AInt(200)}, "", {}, {}},
        {"it reads back", player_, "readstat", {AInt(5)}, "", {"r 200"}},
        {"300 in a byte statistic",
         player_,
         "writestat",
         {AInt(5), AInt(300)},
         "setstat: index 5 is a byte value, and you're trying to set it to 300"},
        {"a negative byte",
         player_,
         "writestat",
         {AInt(1999), AInt(-1)},
         "setstat: index 1999 is a byte value, and you're trying to set it to -1"},
        {"300 in an integer statistic",
         player_,
         "writestat",
         {AInt(2500), AInt(300)},
         "",
         {},
         {"N 2500 300"},
         [] { EXPECT_EQ(SV_GetClientStat(PLAYER, 2500), 300); }},
        {"a negative integer", player_, "writestat", {AInt(2000), AInt(-123456)}, "", {}, {"N 2000 -123456"}},
        {"the integer reads back", player_, "readstat", {AInt(2000)}, "", {"r -123456"}},
        {"index 3499 is accepted and keeps nothing", player_, "writestat", {AInt(3499), AInt(9)}, "", {}, {}},
        {"index 3498 reads 0", player_, "readstat", {AInt(3498)}, "", {"r 0"}},
        {"index 3500 is refused", player_, "writestat", {AInt(3500), AInt(1)}, "setstat: invalid index 3500"},
        {"a negative index is refused", player_, "writestat", {AInt(-1), AInt(1)}, "setstat: invalid index -1"},
        {"reading index 3500", player_, "readstat", {AInt(3500)}, "getstat: invalid index 3500"},
        {"reading index -2", player_, "readstat", {AInt(-2)}, "getstat: invalid index -2"},
        {"setstat with one argument", player_, "writestat1", {AInt(5)}, "setstat: takes 2 arguments, got 1.\n"},
        {"setstat on a script entity",
         entity_,
         "writestat",
         {AInt(5), AInt(1)},
         "setstat: entity must be a player entity"},
        {"getstat on a script entity", entity_, "readstat", {AInt(5)}, "getstat: entity must be a player entity"},
    };
    RunRows(rows);

    // The entity still has its client here, so this reaches the refusal for a disconnected player
    // and not the one for a non-player.
    player_->client->connected = CON_DISCONNECTED;
    EXPECT_SCRIPT_ERROR(Run(player_, "readstat", {AInt(5)}), "getstat: called on a disconnected player");
    // Put back before the next calls, which are to meet refusals of their own.
    player_->client->connected = CON_CONNECTED;

    // The setting outlives the call, so it is switched off again right after the check; otherwise
    // the developer_script case below would run with it still on.
    Scr_SetImpureScripts(true);
    // Statistic 6 is written by no row above, so it is still 0 when the end of the test reads it.
    EXPECT_SCRIPT_ERROR(Run(player_, "writestat", {AInt(6), AInt(1)}), "setstat: impure scripts loaded.");
    Scr_SetImpureScripts(false);

    // With developer_script on the method only warns.
    Dvar_AssignBool(com_developerScript, true);
    // Declared outside the block so that the text outlives the capture it is copied from.
    std::string printed;
    {
        PrintCapture capture;
        // This call does not go through Run, so the notes are cleared by hand.
        g_notes.clear();
        ScriptRows_Push({AInt(6), AInt(1)});
        // The 2 is the number of values pushed just before and has to match them. The thread
        // handle is released at once because nothing waits on the thread.
        Scr_ReleaseThreadHandle(G_StartEntityThread(player_, functions_.at("writestat"), 2), 0);
        printed = capture.Text();
    }
    EXPECT_NE(printed.find("setstat: developer_script must be false."), std::string::npos) << printed;
    // The call raises no error, yet the value is not stored: statistic 6 stays 0, and the next
    // line expects that the client was sent nothing.
    EXPECT_EQ(SV_GetClientStat(PLAYER, 6), 0);
    EXPECT_TRUE(TestSlots_TakeCommands(PLAYER).empty());
}
}  // namespace
