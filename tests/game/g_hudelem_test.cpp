// Hud elements: the pool and its defaults, the per-client copy into the
// player state (slot order, who may see what, 31 entries per array), the
// script fields, the six constructors and the element methods, all through
// compiled scripts where scripts are the callers.
#include "game/g_hud_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"

#include "server/server.h"
#include "tests/support/error_capture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// Resolves the two test builtins by exact name and returns null for any other. The developer flag
// is set to 0 on every path, found or not.
void *HudTestLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "report"))
        return reinterpret_cast<void *>(ScriptReport_Builtin);
    if (!std::strcmp(name, "hudelem"))
        return reinterpret_cast<void *>(ScriptTest_HudElemBuiltin);
    return nullptr;
}

// Most functions wrap one call with a fixed number of arguments, so a test picks the argument
// count by picking the function: timer0 passes none, clock4 a width without a height. The order of
// reports in readall is the order of the expected lists in the field test.
const char SCRIPT[] = R"(
newplain() { report(newhudelem()); }
newclient(p) { report(newclienthudelem(p)); }
newteam(t) { report(newteamhudelem(t)); }
newscore(p) { report(newscorehudelem(p)); }
newsquad(t, s) { report(newsquadhudelem(t, s)); }
newsquadone(t) { report(newsquadhudelem(t)); }
newdebug() { report(newdebughudelem()); }

readall(n)
{
    e = hudelem(n);
    report(e.x);
    report(e.y);
    report(e.z);
    report(e.fontscale);
    report(e.font);
    report(e.alignx);
    report(e.aligny);
    report(e.horzalign);
    report(e.vertalign);
    report(e.color);
    report(e.alpha);
    report(e.label);
    report(e.sort);
    report(e.foreground);
    report(e.hidewhendead);
    report(e.hidewheninmenu);
    report(e.fontstyle3d);
    report(e.font3duseglowcolor);
    report(e.glowcolor);
    report(e.glowalpha);
    report(e.archived);
}
writeall(n)
{
    e = hudelem(n);
    e.x = 10.5;
    e.y = -4;
    e.z = 3;
    e.fontscale = 1.4;
    e.font = "OBJECTIVE";
    e.alignx = "RIGHT";
    e.aligny = "middle";
    e.horzalign = "center_safearea";
    e.vertalign = "Bottom";
    e.color = (1.5, 0.5, -1);
    e.alpha = 0.5;
    e.label = &"HUD_SCORE";
    e.sort = 2;
    e.foreground = 1;
    e.hidewhendead = 7;
    e.hidewheninmenu = 0;
    e.fontstyle3d = "shadowedmore";
    e.font3duseglowcolor = 1;
    e.glowcolor = (0, 1, 0.2);
    e.glowalpha = 1.5;
    e.archived = 0;
}
setstyle(n, v) { e = hudelem(n); e.fontstyle3d = v; report(e.fontstyle3d); }
setalignx(n, v) { e = hudelem(n); e.alignx = v; }
setfontscale(n, v) { e = hudelem(n); e.fontscale = v; }
setlabel(n, v) { e = hudelem(n); e.label = v; }

settext1(n, a) { hudelem(n) settext(a); }
settext3(n, a, b, c) { hudelem(n) settext(a, b, c); }
cleartext(n) { hudelem(n) clearalltextafterhudelem(); }
shader1(n, m) { hudelem(n) setshader(m); }
shader2(n, m, w) { hudelem(n) setshader(m, w); }
shader3(n, m, w, h) { hudelem(n) setshader(m, w, h); }
target(n, e) { hudelem(n) settargetent(e); }
cleartarget(n) { hudelem(n) cleartargetent(); }
timer(n, t) { hudelem(n) settimer(t); }
timerup(n, t) { hudelem(n) settimerup(t); }
tenths(n, t) { hudelem(n) settenthstimer(t); }
tenthsup(n, t) { hudelem(n) settenthstimerup(t); }
timer0(n) { hudelem(n) settimer(); }
clock3(n, t, d, m) { hudelem(n) setclock(t, d, m); }
clock4(n, t, d, m, w) { hudelem(n) setclock(t, d, m, w); }
clock5(n, t, d, m, w, h) { hudelem(n) setclock(t, d, m, w, h); }
clockup3(n, t, d, m) { hudelem(n) setclockup(t, d, m); }
value(n, v) { hudelem(n) setvalue(v); }
waypoint1(n, v) { hudelem(n) setwaypoint(v); }
waypoint2(n, v, m) { hudelem(n) setwaypoint(v, m); }
fade(n, t) { hudelem(n) fadeovertime(t); }
scale(n, t, w, h) { hudelem(n) scaleovertime(t, w, h); }
scale2(n, t, w) { hudelem(n) scaleovertime(t, w); }
move(n, t) { hudelem(n) moveovertime(t); }
doreset(n) { hudelem(n) reset(); }
dodestroy(n) { hudelem(n) destroy(); }
pulse(n, a, b, c) { hudelem(n) setpulsefx(a, b, c); }
pulse2(n, a, b) { hudelem(n) setpulsefx(a, b); }
playername(n, p) { hudelem(n) setplayernamestring(p); }
mapname(n, m) { hudelem(n) setmapnamestring(m); }
gametype(n, g) { hudelem(n) setgametypestring(g); }
wargame(n, a, b, c) { hudelem(n) setwargamedata(a, b, c); }
wargame2(n, a, b) { hudelem(n) setwargamedata(a, b); }
onentity() { self settext(&"HUD_X"); }
pulseonentity() { self setpulsefx(1, 2, 3); }
pulseonentity1() { self setpulsefx(1); }

waitdeath(n)
{
    e = hudelem(n);
    e waittill("death");
    report("dead");
}

scoreboard(p)
{
    e = newclienthudelem(p);
    e.archived = 0;
    e.alignx = "right";
    e.alpha = 0;
    e setvalue(12);
    e fadeovertime(0.5);
    e.alpha = 1;
    team = newteamhudelem("allies");
    team setshader("hud_flag", 32, 16);
    team moveovertime(2);
    team.x = 100;
    gone = newhudelem();
    gone settext(&"HUD_GONE");
    gone destroy();
    banner = newhudelem();
    banner settext(&"HUD_BANNER", 5);
    report(e);
    report(team);
    report(banner);
}
)";

// A script function can be run by a test only if it is listed here too. SetUp compiles these names
// and stores their offsets, and Run looks them up with at(), which throws for an absent name.
const char *const FUNCTIONS[] = {
    "newplain",  "newclient",  "newteam",  "newscore",  "newsquad",     "newsquadone",   "newdebug",
    "readall",   "writeall",   "setstyle", "setalignx", "setfontscale", "setlabel",      "settext1",
    "settext3",  "cleartext",  "shader1",  "shader2",   "shader3",      "target",        "cleartarget",
    "timer",     "timerup",    "tenths",   "tenthsup",  "timer0",       "clock3",        "clock4",
    "clock5",    "clockup3",   "value",    "waypoint1", "waypoint2",    "fade",          "scale",
    "scale2",    "move",       "doreset",  "dodestroy", "pulse",        "pulse2",        "playername",
    "mapname",   "gametype",   "wargame",  "wargame2",  "onentity",     "pulseonentity", "pulseonentity1",
    "waitdeath", "scoreboard",
};

// A value pushed as a script argument.
using Arg = ScriptRowArg;
// The number travels as a double, which holds any 32-bit int exactly.
Arg I(int v) { return {Arg::INT, double(v)}; }
Arg F(double v) { return {Arg::FLOAT, v}; }
Arg S(const char *v) { return {Arg::STRING, 0, v}; }
// Differs from S only in its kind, and the difference matters: a label given as a plain string is
// refused.
Arg L(const char *v) { return {Arg::LOCSTRING, 0, v}; }
Arg E(gentity *v) { return {Arg::ENTITY, 0, "", v}; }

// Tests share the global pool, the report list, the level and the client array. SetUp therefore
// resets what they rely on, and elements made by a test get numbers counted from 0.
class HudElemTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // A zero type is a free slot, so zeroing the bytes empties the pool without needing any
        // script object to exist.
        std::memset(g_hudElems, 0, sizeof(g_hudElems));
        g_reports.clear();
        level.initializing = 1;  // config strings are registered on demand
        // The base of the expected times below: a 10 second timer ends at 5000 + 10000 = 15000.
        level.time = 5000;
        ASSERT_TRUE(mod_.Mount("ghudelem"));
        mod_.Write("ghudelem.gsc", SCRIPT);
        // Gives setmapnamestring a map it can find; mp_nowhere has no such file and is reported as
        // not found.
        mod_.Write("maps/mp/mp_dune.mapbsp", "IBSP");
        // The script and description of the one game type the tests name successfully. The name
        // koth has neither and is used for the complaint.
        mod_.Write("maps/mp/gametypes/dm.gsc", "main() {}\n");
        mod_.Write("maps/mp/gametypes/dm.txt", "Deathmatch\n");
        const std::vector<std::string> names(std::begin(FUNCTIONS), std::end(FUNCTIONS));
        std::vector<int> offsets;
        // A fatal failure inside the helper would only leave the helper. The wrapper stops SetUp
        // as well, before the offsets are read.
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile("ghudelem", names, HudTestLookup, &offsets, HudSlot_RegisterFields));
        // The offsets come back in the order of the names, so the same index joins the two lists.
        for (size_t i = 0; i < names.size(); i++)
            functions_[names[i]] = offsets[i];
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        // The entity that script threads run on. It is numbered apart from the players 0 to 3, and
        // the tests that call a method on self use it as an object that is no hud element.
        self_ = Entity(100);
        for (int i = 0; i < 4; i++)
            GamePlayer(i);
    }

    void TearDown() override
    {
        // The elements are freed while the mod is still mounted and the base fixture has not yet
        // taken the game core down.
        HudSlot_FreeAll();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Runs the script function with the arguments; returns its reports and
    // in *printed what it printed.
    Lines Run(const char *function, const std::vector<Arg> &args = {}, std::string *printed = nullptr)
    {
        // Reports gather in a global list, so it is emptied first and the result belongs to this
        // run alone.
        g_reports.clear();
        // The number pushed here must equal the count given to the thread below; both come from
        // the same vector.
        ScriptRows_Push(args);
        PrintCapture capture;
        // The thread runs until it ends or waits, and the handle is released as the test has no
        // further use for it. A waiting function such as waitdeath reports later, so its lines are
        // read from g_reports directly.
        Scr_ReleaseThreadHandle(G_StartEntityThread(self_, functions_.at(function), int(args.size())), 0);
        if (printed)
            *printed = capture.Text();
        // Returned as a copy, so the next run's clear does not empty a result a test still holds.
        return g_reports;
    }

    // Runs it with script errors ending the run; the error raised ("" for none).
    std::string RunForError(const char *function, const std::vector<Arg> &args = {})
    {
        g_reports.clear();
        ScriptRows_Push(args);
        // An error is caught here and handed back as its message. An empty message makes
        // EXPECT_ERROR fail, since the expected text is not found in it.
        const CapturedError error = ScriptRows_RunCaught(self_, functions_.at(function), int(args.size()));
        return error.message;
    }

    // A new element of every client, made by the script.
    int NewElem()
    {
        const Lines made = Run("newplain");
        // Stays at -1 unless the script reported exactly one line of the form "hudelem N", and the
        // check below then fails with the line it got.
        int number = -1;
        if (made.size() == 1)
            std::sscanf(made[0].c_str(), "hudelem %d", &number);
        EXPECT_GE(number, 0) << (made.empty() ? "" : made[0]);
        return number;
    }

    // A reference into the live pool, so tests can plant values in an element as well as read
    // them.
    static hudelem &Elem(int number) { return g_hudElems[number].elem; }

    // The index counts from the start of the localized range, the way an element's text and label
    // store it.
    static std::string LocalizedText(int index) { return SV_ConfigstringText(CS_LOCALIZED_STRINGS + index); }

    GameScriptMod mod_;
    std::map<std::string, int> functions_;
    gentity *self_ = nullptr;
};

// The call is evaluated once and the text is matched as a substring, so a row may give just the
// telling part of a message. The do-while makes the macro one statement that takes a semicolon.
#define EXPECT_ERROR(call, text)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        const std::string error_ = (call);                                                                             \
        EXPECT_NE(error_.find(text), std::string::npos) << "error: " << error_;                                        \
    } while (0)

// --- Pool and defaults ------------------------------------------------------------------------

TEST_F(HudElemTest, AllocationTakesTheLowestFreeSlotWithTheDefaults)
{
    g_hudElems[0].elem.type = HE_TYPE_VALUE;
    g_hudElems[2].elem.type = HE_TYPE_TEXT;
    // Slot 1 is filled with junk bytes and then marked free, so any field the allocation forgets
    // to set shows up in the byte comparison below.
    std::memset(&g_hudElems[1], 0x5A, sizeof(g_hudElems[1]));
    g_hudElems[1].elem.type = HE_TYPE_FREE;

    // The arguments are owner, team and squad. Slots 0 and 2 are taken, which leaves 1 as the
    // lowest free one.
    HudElemSlot *slot = HudSlot_Alloc(5, 2, 9);
    ASSERT_EQ(slot, &g_hudElems[1]);
    const hudelem &e = slot->elem;
    EXPECT_EQ(e.type, HE_TYPE_TEXT);
    EXPECT_EQ(e.targetEntNum, 1023);
    EXPECT_EQ(e.color.r, 255);
    EXPECT_EQ(e.color.g, 255);
    EXPECT_EQ(e.color.b, 255);
    EXPECT_EQ(e.color.a, 255);
    EXPECT_EQ(slot->clientNum, 5);
    EXPECT_EQ(slot->team, 2);
    EXPECT_EQ(slot->squad, 9);
    EXPECT_EQ(slot->archived, 1);
    // Everything else is zero.
    hudelem expected{};
    // Built from zero with just the fields that have other defaults. Comparing all the bytes then
    // catches leftover junk in fields not named above.
    expected.type = HE_TYPE_TEXT;
    expected.targetEntNum = 1023;
    expected.color = e.color;
    EXPECT_EQ(std::memcmp(&e, &expected, sizeof(e)), 0);

    // Slots 0 to 2 are now in use, so the next one is 3. An owner of 1023 makes the element belong
    // to no single client.
    EXPECT_EQ(HudSlot_Alloc(1023, 0, 0), &g_hudElems[3]);
    for (int i = 4; i < MAX_HUD_ELEMS; i++)
        g_hudElems[i].elem.type = HE_TYPE_TEXT;
    // A full pool gives null rather than reusing a slot; the script constructors turn this into
    // the "out of hudelems" error.
    EXPECT_EQ(HudSlot_Alloc(1023, 0, 0), nullptr) << "all 1,024 slots in use";
}

TEST_F(HudElemTest, ADisconnectFreesOnlyTheClientsOwnElementsAndShutdownZeroesThePool)
{
    HudElemSlot *own = HudSlot_Alloc(2, 0, 0);
    HudElemSlot *other = HudSlot_Alloc(3, 0, 0);
    // Team and shared elements both carry owner 1023, so a disconnect of client 2 matches neither
    // of them.
    HudElemSlot *team = HudSlot_Alloc(1023, 2, 0);
    HudElemSlot *shared = HudSlot_Alloc(1023, 0, 0);
    HudSlot_FreeForClient(2);
    EXPECT_EQ(own->elem.type, HE_TYPE_FREE);
    EXPECT_EQ(other->elem.type, HE_TYPE_TEXT);
    EXPECT_EQ(team->elem.type, HE_TYPE_TEXT);
    EXPECT_EQ(shared->elem.type, HE_TYPE_TEXT);

    HudSlot_FreeAll();
    static const HudElemSlot zero{};
    // The whole slot is compared, not just its type: after a full shutdown no owner, team or
    // content may remain.
    for (const HudElemSlot &slot : g_hudElems)
        ASSERT_EQ(std::memcmp(&slot, &zero, sizeof(slot)), 0);
}

TEST_F(HudElemTest, DestroyTellsWaitingScriptsDeathAndFreesTheSlotForReuse)
{
    const int n = NewElem();
    // No report yet, because the thread stops at its waittill and stays behind after Run returns.
    EXPECT_EQ(Run("waitdeath", {I(n)}), Lines{});
    EXPECT_EQ(Run("dodestroy", {I(n)}), Lines{});
    // The destroy sends the notification, but the waiting thread reports only when the waiting
    // threads are run. The list was emptied by the run before, so the one line in it is the
    // waiter's.
    Scr_RunWaitingThreads(0);
    EXPECT_EQ(g_reports, Lines{"string dead"});
    EXPECT_EQ(Elem(n).type, HE_TYPE_FREE);
    EXPECT_EQ(NewElem(), n) << "the freed number is handed out again";
}

// --- The copy into a player state ---------------------------------------------------------

struct SlotSpec
{
    // The tests write these slots straight into the pool, so they can choose gaps and high numbers
    // that allocation in order would not give.
    int number;
    // A client number, or 1023 for an element that is not tied to one client.
    int owner;
    int team;
    int squad;
    // Picks the array of the player state: 1 goes to the archived one, 0 to the current one.
    int archived;
};

// Slots next to each other that every player may see: owner 1023, no team and no squad.
std::vector<SlotSpec> Range(int first, int count, int archived)
{
    std::vector<SlotSpec> specs;
    for (int i = 0; i < count; i++)
        specs.push_back({first + i, 1023, 0, 0, archived});
    return specs;
}

// Iota(2, 30) gives 2 to 31: the second argument is a count, not the last number.
std::vector<int> Iota(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; i++)
        v.push_back(first + i);
    return v;
}

// The slot numbers of an array, read back from the value each element carries.
std::vector<int> Listed(const hudelem *elems)
{
    std::vector<int> numbers;
    // Stops at the first free entry, so a hole in the array would shorten the list and fail the
    // comparison. A full array has no free entry, and there the limit ends the loop.
    for (int i = 0; i < MAX_HUDELEMS_PER_PLAYER && elems[i].type; i++)
        numbers.push_back(static_cast<int>(elems[i].value));
    return numbers;
}

TEST_F(HudElemTest, TheCopyListsVisibleElementsInSlotOrderWithThirtyOneAtMostPerArray)
{
    constexpr int VIEWER = 3;
    struct Case
    {
        const char *name;
        std::vector<SlotSpec> slots;
        int team;
        int squad;
        std::vector<int> archived;
        std::vector<int> current;
    };
    // Slots 0, 10, 20 and so on to 690, by turns current and archived. That is 35 of each kind, 4
    // more than one array can hold.
    std::vector<SlotSpec> interleaved;
    for (int i = 0; i < 70; i++)
        interleaved.push_back({i * 10, 1023, 0, 0, i % 2});
    std::vector<int> evenTens, oddTens;
    for (int i = 0; i < 31; i++)
    {
        // The archived slots are those with an odd i: 10, 30, up to 610. The current ones are 0,
        // 20, up to 600. Each list stops at 31 entries by itself.
        evenTens.push_back(i * 20 + 10);
        oddTens.push_back(i * 20);
    }
    // Each row gives the slots, the viewer's team and squad, then the expected archived and
    // current lists. In the squad row, slot 2 has the right team but squad 8 and is hidden, while
    // slot 4 has no team and squad 7 and is seen. Slots given out of order, as 900 before 5, must
    // come back sorted.
    const Case cases[] = {
        {"forty shared archived elements: the 31 lowest", Range(0, 40, 1), 1, 0, Iota(0, 31), {}},
        {"slot order across the pool and the two arrays",
         {{900, 1023, 0, 0, 1}, {2, 1023, 0, 0, 0}, {5, 1023, 0, 0, 1}, {1023, 1023, 0, 0, 0}},
         1,
         0,
         {5, 900},
         {2, 1023}},
        {"both arrays capped on their own", interleaved, 1, 0, evenTens, oddTens},
        {"lone elements at each place of a run of four slots",
         {{4, 1023, 0, 0, 1}, {9, 1023, 0, 0, 1}, {14, 1023, 0, 0, 1}, {19, 1023, 0, 0, 1}, {1020, 1023, 0, 0, 1}},
         1,
         0,
         {4, 9, 14, 19, 1020},
         {}},
        {"team elements only for their team",
         {{1, 1023, 2, 0, 1}, {2, 1023, 1, 0, 1}, {3, 1023, 0, 0, 1}, {4, 1023, 3, 0, 1}},
         2,
         0,
         {1, 3},
         {}},
        {"squad elements only for their squad",
         {{1, 1023, 2, 7, 1}, {2, 1023, 2, 8, 1}, {3, 1023, 0, 0, 1}, {4, 1023, 0, 7, 0}},
         2,
         7,
         {1, 3},
         {4}},
        {"a squad element is not shown to a player without a squad", {{1, 1023, 0, 7, 1}}, 2, 0, {}, {}},
        {"client elements only for their owner",
         {{1, VIEWER, 0, 0, 1}, {2, 4, 0, 0, 1}, {3, 1023, 0, 0, 0}, {4, 0, 0, 0, 0}},
         1,
         0,
         {1},
         {3}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rows reuse the same pool, so slots of the row before must go first.
        std::memset(g_hudElems, 0, sizeof(g_hudElems));
        for (const SlotSpec &spec : c.slots)
        {
            HudElemSlot &slot = g_hudElems[spec.number];
            slot.elem.type = HE_TYPE_VALUE;
            // The copy carries no slot number, so the value holds it and Listed can read back
            // which slot an entry came from.
            slot.elem.value = static_cast<float>(spec.number);
            slot.clientNum = spec.owner;
            slot.team = spec.team;
            slot.squad = spec.squad;
            slot.archived = spec.archived;
        }
        GameClient &client = g_clients[VIEWER];
        // Entries left by the row before would otherwise pass for results of this one.
        std::memset(&client.ps, 0, sizeof(client.ps));
        client.clientState.team = c.team;
        client.clientState.squadID = c.squad;
        // Makes sure the squad set above is the one the game's own lookup returns. Without that,
        // the squad rows would test nothing.
        ASSERT_EQ(Squad_GetClientSquadState(VIEWER), c.squad);
        G_CopyHudElemsToClient(&client, VIEWER, HUD_COPY_ARCHIVED | HUD_COPY_CURRENT);
        EXPECT_EQ(Listed(client.ps.hudArchived), c.archived);
        EXPECT_EQ(Listed(client.ps.hudCurrent), c.current);
        // The copies are whole elements.
        if (!c.archived.empty())
        {
            // The lists compare just the type and value; this compares all the bytes of the first
            // archived entry.
            EXPECT_EQ(std::memcmp(&client.ps.hudArchived[0], &g_hudElems[c.archived[0]].elem, sizeof(hudelem)), 0);
        }
    }
}

// The frame's copy into every player gives each one what the copy of one
// player gives; an entity without a client or not in use is skipped.
TEST_F(HudElemTest, TheFrameCopyGivesEveryPlayerHisOwnElements)
{
    // These become slots 0 to 5 in this order. Slot 1 is freed below, slot 3 is current and for
    // team 1, slot 4 is archived and for team 2.
    const struct
    {
        int owner, team, archived;
    } slots[] = {{1023, 0, 1}, {0, 0, 1}, {2, 0, 0}, {1023, 1, 0}, {1023, 2, 1}, {3, 0, 1}};
    for (const auto &spec : slots)
    {
        HudElemSlot *slot = HudSlot_Alloc(spec.owner, spec.team, 0);
        ASSERT_NE(slot, nullptr);
        slot->archived = spec.archived;
        slot->elem.value = static_cast<float>(HudSlot_Number(slot));
    }
    HudSlot_Free(&g_hudElems[1]);  // a hole in the pool
    // Players 0 and 2 get team 1, players 1 and 3 team 2.
    for (int i = 0; i < 4; i++)
        g_clients[i].clientState.team = 1 + i % 2;
    // Player 3 keeps his client and an element of his own in slot 5. Only the in-use flag is there
    // to make the frame copy skip him.
    g_entities[3].r.inUse = 0;

    // The one-player copy runs on duplicates of the clients, so the real ones are still unfilled
    // when the frame copy starts.
    GameClient expected[3];
    for (int i = 0; i < 3; i++)
    {
        expected[i] = g_clients[i];
        G_CopyHudElemsToClient(&expected[i], i, HUD_COPY_ARCHIVED | HUD_COPY_CURRENT);
    }
    const GameClient untouched = g_clients[3];
    G_CopyHudElemsToPlayers(HUD_COPY_ARCHIVED | HUD_COPY_CURRENT);
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Listed(g_clients[i].ps.hudArchived), Listed(expected[i].ps.hudArchived));
        EXPECT_EQ(Listed(g_clients[i].ps.hudCurrent), Listed(expected[i].ps.hudCurrent));
        // Compares the whole player state, so the frame copy may not differ outside the two arrays
        // either.
        EXPECT_EQ(std::memcmp(&g_clients[i].ps, &expected[i].ps, sizeof(PlayerNetState)), 0);
    }
    // Team 1 sees the element of team 1, team 2 the one of team 2; an owned
    // element only its owner.
    EXPECT_EQ(Listed(g_clients[0].ps.hudArchived), (std::vector<int>{0}));
    EXPECT_EQ(Listed(g_clients[0].ps.hudCurrent), (std::vector<int>{3}));
    EXPECT_EQ(Listed(g_clients[1].ps.hudArchived), (std::vector<int>{0, 4}));
    // Slot 2 is player 2's own element and slot 3 is for his team. Player 0 is on the same team
    // and sees only slot 3.
    EXPECT_EQ(Listed(g_clients[2].ps.hudCurrent), (std::vector<int>{2, 3}));
    EXPECT_EQ(std::memcmp(&g_clients[3].ps, &untouched.ps, sizeof(PlayerNetState)), 0);
}

TEST_F(HudElemTest, TheCopyKeepsTheArraysDenseAndTouchesOnlyTheArraysOfItsMode)
{
    constexpr int VIEWER = 1;
    GameClient &client = g_clients[VIEWER];
    std::memset(&client.ps, 0, sizeof(client.ps));
    client.clientState.team = 1;
    for (int i = 0; i < 3; i++)
    {
        HudElemSlot *slot = HudSlot_Alloc(1023, 0, 0);
        ASSERT_NE(slot, nullptr);
        slot->elem.value = static_cast<float>(HudSlot_Number(slot));
    }
    // This takes slot 3, and the viewer owns it. It is the single current element, beside the
    // three archived ones in slots 0 to 2.
    HudElemSlot *current = HudSlot_Alloc(VIEWER, 0, 0);
    current->archived = 0;
    current->elem.value = 3;
    G_CopyHudElemsToClient(&client, VIEWER, HUD_COPY_ARCHIVED | HUD_COPY_CURRENT);
    ASSERT_EQ(Listed(client.ps.hudArchived), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(Listed(client.ps.hudCurrent), (std::vector<int>{3}));

    // The middle element goes: the last moves down and its old entry is emptied.
    HudSlot_Free(&g_hudElems[1]);
    G_CopyHudElemsToClient(&client, VIEWER, HUD_COPY_ARCHIVED | HUD_COPY_CURRENT);
    EXPECT_EQ(Listed(client.ps.hudArchived), (std::vector<int>{0, 2}));
    static const hudelem zero{};
    // Three entries became two, so index 2 must be wiped. Otherwise the element that moved down
    // would be listed twice.
    EXPECT_EQ(std::memcmp(&client.ps.hudArchived[2], &zero, sizeof(zero)), 0);

    // The current-only copy (a follower's) leaves the archived array alone.
    HudSlot_Free(&g_hudElems[0]);
    // The new value shows that the current array really was copied again, while slot 0, freed
    // above, must still be listed in the archived one.
    current->elem.value = 33;
    G_CopyHudElemsToClient(&client, VIEWER, HUD_COPY_CURRENT);
    EXPECT_EQ(Listed(client.ps.hudArchived), (std::vector<int>{0, 2}));
    EXPECT_EQ(Listed(client.ps.hudCurrent), (std::vector<int>{33}));

    // Clearing one array by the mode's bit.
    HudSlot_ClearPlayerArrays(&client, HUD_COPY_ARCHIVED);
    EXPECT_EQ(Listed(client.ps.hudArchived), (std::vector<int>{}));
    // The entry's bytes are zeroed, not just its type.
    EXPECT_EQ(std::memcmp(&client.ps.hudArchived[0], &zero, sizeof(zero)), 0);
    EXPECT_EQ(Listed(client.ps.hudCurrent), (std::vector<int>{33}));
    HudSlot_ClearPlayerArrays(&client, HUD_COPY_CURRENT);
    EXPECT_EQ(Listed(client.ps.hudCurrent), (std::vector<int>{}));
}

// --- Script fields ------------------------------------------------------------------------

TEST_F(HudElemTest, FieldsReadTheirDefaultsAndStoreWhatScriptsAssign)
{
    const int n = NewElem();
    // The lines follow readall field by field. A new element is white at full alpha with no label,
    // and the last line is archived, which starts at 1.
    EXPECT_EQ(Run("readall", {I(n)}),
              (Lines{"float 0",      "float 0",        "float 0",       "float 0",      "string default", "string left",
                     "string top",   "string subleft", "string subtop", "vector 1 1 1", "float 1",        "int 0",
                     "float 0",      "int 0",          "int 0",         "int 0",        "string normal",  "int 0",
                     "vector 0 0 0", "float 0",        "int 1"}));

    std::string printed;
    // Some names are given in capitals, such as "OBJECTIVE" and "RIGHT". They are accepted and
    // read back in lower case further down.
    EXPECT_EQ(Run("writeall", {I(n)}, &printed), Lines{}) << printed;
    const HudElemSlot &slot = g_hudElems[n];
    const hudelem &e = slot.elem;
    EXPECT_FLOAT_EQ(e.x, 10.5f);
    EXPECT_FLOAT_EQ(e.y, -4.0f);
    EXPECT_FLOAT_EQ(e.z, 3.0f);
    EXPECT_FLOAT_EQ(e.fontScale, 1.4f);
    EXPECT_EQ(e.font, 3);
    // The horizontal choice sits above two bits of the vertical one: right is 2 and middle is 1,
    // so the result is 2 x 4 + 1 = 9.
    EXPECT_EQ(e.alignOrg, (2 << 2) | 1);
    // Here the vertical choice has three bits: center_safearea is 7 and bottom is 3, so the result
    // is 7 x 8 + 3 = 59.
    EXPECT_EQ(e.alignScreen, (7 << 3) | 3);
    // Colour parts are clamped to 0 and 1 before they become bytes: 1.5 gives 255 and, for blue,
    // -1 gives 0.
    EXPECT_EQ(e.color.r, 255);
    EXPECT_EQ(e.color.g, 128);  // floor(0.5 x 255 + 0.5)
    EXPECT_EQ(e.color.b, 0);
    EXPECT_EQ(e.color.a, 128);
    EXPECT_NE(e.label, 0);
    EXPECT_EQ(LocalizedText(e.label), "HUD_SCORE");
    EXPECT_FLOAT_EQ(e.sort, 2.0f);
    // The bits share one field: foreground, hidewhendead, shadowedmore and font3duseglowcolor
    // together make 0x33. The 0 given to hidewheninmenu adds no bit.
    EXPECT_EQ(e.flags, 0x01 | 0x02 | 0x10 | 0x20);
    EXPECT_EQ(e.glowColor.r, 0);
    EXPECT_EQ(e.glowColor.g, 255);
    // 0.2 x 255 is 51, and the added half does not carry it to 52.
    EXPECT_EQ(e.glowColor.b, 51);
    EXPECT_EQ(e.glowColor.a, 255);
    EXPECT_EQ(slot.archived, 0);

    char alpha[32], glowBlue[32];
    // A script reads back the stored byte, not what it assigned: 0.5 was kept as 128, so it
    // returns as 128 / 255, about 0.502.
    std::snprintf(alpha, sizeof(alpha), "float %g", 128.0f / 255.0f);
    std::snprintf(glowBlue, sizeof(glowBlue), "vector 0 1 %g", 51.0f / 255.0f);
    char color[64];
    std::snprintf(color, sizeof(color), "vector 1 %g 0", 128.0f / 255.0f);
    char label[32];
    std::snprintf(label, sizeof(label), "int %d", e.label);
    // The flag fields read back as 0 or 1, so hidewhendead gives 1 although the script assigned 7.
    EXPECT_EQ(Run("readall", {I(n)}), (Lines{"float 10.5",
                                             "float -4",
                                             "float 3",
                                             "float 1.4",
                                             "string objective",
                                             "string right",
                                             "string middle",
                                             "string center_safearea",
                                             "string bottom",
                                             color,
                                             alpha,
                                             label,
                                             "float 2",
                                             "int 1",
                                             "int 1",
                                             "int 0",
                                             "string shadowedmore",
                                             "int 1",
                                             glowBlue,
                                             "float 1",
                                             "int 0"}));
}

TEST_F(HudElemTest, TextStylesAndBadFieldValues)
{
    const int n = NewElem();
    struct StyleCase
    {
        const char *given;
        int flagsBefore;
        int flagsAfter;
        const char *read;
    };
    // The two shadow styles use one bit each, 0x08 and 0x10, and setting one must clear the other.
    // The last row has both set along with 0x01, and normal removes the two while the unrelated
    // bit stays.
    const StyleCase styles[] = {
        {"Shadowed", 0x10, 0x08, "string shadowed"},
        {"shadowedmore", 0x08, 0x10, "string shadowedmore"},
        {"NORMAL", 0x18 | 0x01, 0x01, "string normal"},
    };
    for (const StyleCase &c : styles)
    {
        SCOPED_TRACE(c.given);
        Elem(n).flags = c.flagsBefore;
        EXPECT_EQ(Run("setstyle", {I(n), S(c.given)}), Lines{c.read});
        EXPECT_EQ(Elem(n).flags, c.flagsAfter);
    }

    // A value known beforehand, to show that the refused assignment leaves the field alone.
    // "middle" is a valid name for aligny but not for alignx.
    Elem(n).alignOrg = 1;
    EXPECT_ERROR(RunForError("setalignx", {I(n), S("middle")}),
                 "\"middle\" is not a valid value for hudelem field \"alignx\"\nShould be one of: left center right");
    EXPECT_EQ(Elem(n).alignOrg, 1);
    EXPECT_ERROR(RunForError("setstyle", {I(n), S("bold")}),
                 "unknown text style 'bold', should be normal, shadowed, or shadowedmore");
    EXPECT_ERROR(RunForError("setfontscale", {I(n), F(0)}), "font scale was 0; should be > 0");
    EXPECT_ERROR(RunForError("setfontscale", {I(n), F(-2)}), "font scale was -2; should be > 0");
    // Still the default 0: the refused -2 was not stored.
    EXPECT_FLOAT_EQ(Elem(n).fontScale, 0.0f);
    // The same kind of text is accepted when it is a localized string; here it is pushed as a
    // plain one.
    EXPECT_ERROR(RunForError("setlabel", {I(n), S("HUD_PLAIN")}), "is not a localized string");
    EXPECT_EQ(Elem(n).label, 0);
}

// --- Constructors ---------------------------------------------------------------------------

TEST_F(HudElemTest, TheConstructorsSetOwnerTeamSquadAndKind)
{
    // Player 2 has a team of his own, yet the row for newclient expects team 0: an element made
    // for a client takes just the owner.
    g_clients[2].clientState.team = 2;
    struct Case
    {
        const char *function;
        std::vector<Arg> args;
        int owner;
        int team;
        int squad;
        int type;
    };
    // The team names map to allies 2, axis 1 and spectator 3. Only the score constructor gives
    // another type than text.
    const Case cases[] = {
        {"newplain", {}, 1023, 0, 0, HE_TYPE_TEXT},
        {"newclient", {E(Entity(2))}, 2, 0, 0, HE_TYPE_TEXT},
        {"newteam", {S("allies")}, 1023, 2, 0, HE_TYPE_TEXT},
        {"newteam", {S("axis")}, 1023, 1, 0, HE_TYPE_TEXT},
        {"newteam", {S("spectator")}, 1023, 3, 0, HE_TYPE_TEXT},
        {"newscore", {E(Entity(3))}, 3, 0, 0, HE_TYPE_SCORE},
        {"newsquad", {S("axis"), I(0x41)}, 1023, 1, 0x41, HE_TYPE_TEXT},
    };
    // Nothing is freed between the rows, so each constructor must take the next slot, starting
    // from 0.
    int expectedNumber = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(Run(c.function, c.args), Lines{"hudelem " + std::to_string(expectedNumber)});
        const HudElemSlot &slot = g_hudElems[expectedNumber];
        EXPECT_EQ(slot.clientNum, c.owner);
        EXPECT_EQ(slot.team, c.team);
        EXPECT_EQ(slot.squad, c.squad);
        EXPECT_EQ(slot.elem.type, c.type);
        EXPECT_EQ(slot.archived, 1);
        EXPECT_EQ(slot.elem.targetEntNum, 1023);
        expectedNumber++;
    }
}

TEST_F(HudElemTest, TheConstructorsRefuseBadArgumentsAndAFullPool)
{
    // Makes entity 100 a valid entity that is no player, which is what the first two rows need.
    Entity(100)->client = nullptr;
    struct Case
    {
        const char *function;
        std::vector<Arg> args;
        const char *error;
    };
    // Squad 0 means no squad and is refused even with a valid team. A squad constructor without
    // its second argument gives the usage text instead.
    const Case cases[] = {
        {"newclient", {E(Entity(100))}, "not a client"},
        {"newscore", {E(Entity(100))}, "not a client"},
        {"newteam", {S("free")}, "team \"free\" should be \"allies\", \"axis\", or \"spectator\""},
        {"newsquad", {S("allies"), I(0)}, "0 is not a valid squad number, player does not belong to any squad."},
        {"newsquad", {S("free"), I(3)}, "team \"free\" should be"},
        {"newsquadone", {S("allies")}, "Usage : newsquadhudelem( team, squadID )"},
        {"newdebug", {}, "Debug hudelems are not built into this exe"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.function);
        EXPECT_ERROR(RunForError(c.function, c.args), c.error);
        // Slot 0 would be the first one taken, so its staying free shows that the arguments are
        // checked before a slot is used.
        EXPECT_EQ(g_hudElems[0].elem.type, HE_TYPE_FREE) << "nothing allocated";
    }

    // Marks the whole pool as used without allocating, so the next constructor finds no slot.
    for (HudElemSlot &slot : g_hudElems)
        slot.elem.type = HE_TYPE_TEXT;
    EXPECT_ERROR(RunForError("newplain"), "out of hudelems");
    EXPECT_ERROR(RunForError("newteam", {S("axis")}), "out of hudelems");
    // The slots were marked by hand and never really made, so they are wiped before the fixture's
    // own clean-up frees the pool.
    std::memset(g_hudElems, 0, sizeof(g_hudElems));
}

// --- Methods ----------------------------------------------------------------------------------

TEST_F(HudElemTest, TimersAndClocksStoreTheirEndTimesAndRefuseBadTimes)
{
    const int n = NewElem();
    struct Case
    {
        const char *function;
        double seconds;
        int type;
        int time;  // 0: refused
        const char *error;
    };
    // The end time is the level time plus the length in milliseconds. A tenth of a millisecond
    // still counts as 1. 2147483 seconds would end at 2147488000, past the int limit of
    // 2147483647, and stops there. An up timer takes zero and negative times: -2 seconds gives
    // 5000 - 2000 = 3000. The length itself is also limited, which is why the lowest up time is
    // 5000 + INT32_MIN.
    const Case cases[] = {
        {"timer", 10, HE_TYPE_TIMER_DOWN, 5000 + 10000, nullptr},
        {"timer", 0.0001, HE_TYPE_TIMER_DOWN, 5000 + 1, nullptr},
        {"timer", 0, 0, 0, "time 0 should be > 0"},
        {"timer", -1.5, 0, 0, "time -1.5 should be > 0"},
        {"timerup", 0, HE_TYPE_TIMER_UP, 5000, nullptr},
        {"timerup", -2, HE_TYPE_TIMER_UP, 3000, nullptr},
        // A timer beyond the int range ends at the last time there is.
        {"timer", 1e30, HE_TYPE_TIMER_DOWN, INT32_MAX, nullptr},
        {"timer", 2147483, HE_TYPE_TIMER_DOWN, INT32_MAX, nullptr},
        {"timerup", -1e30, HE_TYPE_TIMER_UP, 5000 + INT32_MIN, nullptr},
        {"tenths", 2.5, HE_TYPE_TENTHS_TIMER_DOWN, 7500, nullptr},
        {"tenthsup", 0.25, HE_TYPE_TENTHS_TIMER_UP, 5250, nullptr},
        {"tenths", 0, 0, 0, "time 0 should be > 0"},
        {"tenthsup", 0, 0, 0, "time 0 should be > 0"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.seconds));
        // Content that no timer would produce. An accepted call must replace all of it, and a
        // refused one must leave the type and the time as they are.
        Elem(n).type = HE_TYPE_MATERIAL;
        Elem(n).width = 64;
        Elem(n).time = -7;
        if (c.error)
        {
            EXPECT_ERROR(RunForError(c.function, {I(n), F(c.seconds)}), c.error);
            EXPECT_EQ(Elem(n).type, HE_TYPE_MATERIAL);
            EXPECT_EQ(Elem(n).time, -7);
            continue;
        }
        EXPECT_EQ(Run(c.function, {I(n), F(c.seconds)}), Lines{});
        EXPECT_EQ(Elem(n).type, c.type);
        EXPECT_EQ(Elem(n).time, c.time);
        EXPECT_EQ(Elem(n).width, 0) << "the content is cleared";
    }
    EXPECT_ERROR(RunForError("timer0", {I(n)}), "USAGE: <hudelem> setTimer(time_in_seconds);\n");

    // Registered before the script runs; the script's use of the same name must come back to this
    // index.
    const int material = G_MaterialConfigIndex("hud_clock");
    // The first time is how long the clock still runs, the second the length of its full turn. 30
    // seconds end at 35000, and the turn is stored as 60000 ms.
    EXPECT_EQ(Run("clock5", {I(n), F(30), F(60), S("hud_clock"), I(40), I(41)}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_CLOCK_DOWN);
    EXPECT_EQ(Elem(n).time, 5000 + 30000);
    EXPECT_EQ(Elem(n).duration, 60000);
    EXPECT_EQ(Elem(n).materialIndex, material);
    EXPECT_EQ(Elem(n).width, 40);
    EXPECT_EQ(Elem(n).height, 41);
    EXPECT_EQ(Run("clock3", {I(n), F(1e30), F(1), S("hud_clock")}), Lines{});
    EXPECT_EQ(Elem(n).time, INT32_MAX);
    // An up clock may start at 0, but its full turn must be longer than 0, as a refused call below
    // shows. Width and height were left out, so the 40 and 41 from before are gone.
    EXPECT_EQ(Run("clockup3", {I(n), F(0), F(0.5), S("hud_clock")}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_CLOCK_UP);
    EXPECT_EQ(Elem(n).time, 5000);
    EXPECT_EQ(Elem(n).duration, 500);
    EXPECT_EQ(Elem(n).width, 0);
    EXPECT_EQ(Elem(n).height, 0);

    EXPECT_ERROR(RunForError("clock3", {I(n), F(0), F(1), S("hud_clock")}), "time 0 should be > 0");
    EXPECT_ERROR(RunForError("clockup3", {I(n), F(1), F(0), S("hud_clock")}), "duration 0 should be > 0");
    EXPECT_ERROR(RunForError("clock5", {I(n), F(1), F(1), S("hud_clock"), I(-1), I(2)}), "width -1 < 0");
    EXPECT_ERROR(RunForError("clock5", {I(n), F(1), F(1), S("hud_clock"), I(1), I(-2)}), "height -2 < 0");
    EXPECT_ERROR(
        RunForError("clock4", {I(n), F(1), F(1), S("hud_clock"), I(1)}),
        "USAGE: <hudelem> setClock(time_in_seconds, total_clock_time_in_seconds, shadername[, width, height]);\n");
    // The type is still the one set by the last accepted call, clockup3.
    EXPECT_EQ(Elem(n).type, HE_TYPE_CLOCK_UP) << "refused calls change nothing";
}

TEST_F(HudElemTest, OverTimeMethodsRecordTheStartAndTheRoundedLength)
{
    const int n = NewElem();
    struct Case
    {
        double seconds;
        int ms;  // -1: refused
        const char *fadeError;
    };
    // 60 seconds is the longest time allowed. The limits are checked on the seconds and the
    // rounding follows: 0.0004 is above zero and accepted, yet stored as 0 ms, while 1.2345 goes
    // from 1234.5 up to 1235.
    const Case cases[] = {
        {60, 60000, nullptr},
        {0.0004, 0, nullptr},
        {0.0006, 1, nullptr},
        {1.2345, 1235, nullptr},
        {60.5, -1, "fade time 60.5 > 60"},
        {0, -1, "fade time 0 <= 0"},
        {-3, -1, "fade time -3 <= 0"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.seconds);
        // 77 is no expected result of any row, so both a missing write and an unwanted one can be
        // seen.
        Elem(n).fadeTime = 77;
        Elem(n).moveTime = 77;
        Elem(n).scaleTime = 77;
        if (c.ms < 0)
        {
            EXPECT_ERROR(RunForError("fade", {I(n), F(c.seconds)}), c.fadeError);
            std::string move = c.fadeError;
            // The three methods word their errors alike, so swapping the first four letters turns
            // "fade time 0 <= 0" into "move time 0 <= 0".
            move.replace(0, 4, "move");
            EXPECT_ERROR(RunForError("move", {I(n), F(c.seconds)}), move);
            std::string scale = c.fadeError;
            scale.replace(0, 4, "scale");
            EXPECT_ERROR(RunForError("scale", {I(n), F(c.seconds), I(1), I(1)}), scale);
            EXPECT_EQ(Elem(n).fadeTime, 77);
            EXPECT_EQ(Elem(n).moveTime, 77);
            EXPECT_EQ(Elem(n).scaleTime, 77);
            continue;
        }
        Run("fade", {I(n), F(c.seconds)});
        Run("move", {I(n), F(c.seconds)});
        EXPECT_EQ(Elem(n).fadeTime, c.ms);
        EXPECT_EQ(Elem(n).moveTime, c.ms);
    }

    // The scale from the current size to the new one.
    Elem(n).width = 128;
    Elem(n).height = 128;
    // Moved on from the fixture's 5000, so the start times checked below can come only from the
    // calls that follow.
    level.time = 6000;
    EXPECT_EQ(Run("scale", {I(n), F(1), I(64), I(32)}), Lines{});
    // The old size is kept as the start and the new size is stored straight away; what lies
    // between follows from the start time and the length.
    EXPECT_EQ(Elem(n).fromWidth, 128);
    EXPECT_EQ(Elem(n).fromHeight, 128);
    EXPECT_EQ(Elem(n).width, 64);
    EXPECT_EQ(Elem(n).height, 32);
    EXPECT_EQ(Elem(n).scaleStartTime, 6000);
    EXPECT_EQ(Elem(n).scaleTime, 1000);
    EXPECT_ERROR(RunForError("scale2", {I(n), F(1), I(64)}),
                 "hudelem scaleOverTime(time_in_seconds, new_width, new_height)");

    // The move starts from the current position and alignment.
    Elem(n).x = 15;
    Elem(n).y = -20;
    // Arbitrary but different numbers for the two alignments, so a mix-up of the two start fields
    // would show.
    Elem(n).alignOrg = 9;
    Elem(n).alignScreen = 27;
    EXPECT_EQ(Run("move", {I(n), F(2)}), Lines{});
    EXPECT_FLOAT_EQ(Elem(n).fromX, 15);
    EXPECT_FLOAT_EQ(Elem(n).fromY, -20);
    EXPECT_EQ(Elem(n).fromAlignOrg, 9);
    EXPECT_EQ(Elem(n).fromAlignScreen, 27);
    EXPECT_EQ(Elem(n).moveStartTime, 6000);
    EXPECT_EQ(Elem(n).moveTime, 2000);

    // A fade that starts halfway through another continues from where it stands.
    hudelem &e = Elem(n);
    // At 6000 the old fade, begun at 5000 and 2000 long, is half done. Red goes from 0 to 200 and
    // green from 200 to 0, so both stand at 100, and blue stays at 100.
    e.fromColor.r = 0;
    e.fromColor.g = 200;
    e.fromColor.b = 100;
    e.fromColor.a = 0;
    e.color.r = 200;
    e.color.g = 0;
    e.color.b = 100;
    e.color.a = 255;
    e.fadeStartTime = 5000;
    e.fadeTime = 2000;
    EXPECT_EQ(Run("fade", {I(n), F(1)}), Lines{});
    EXPECT_EQ(e.fromColor.r, 100);
    EXPECT_EQ(e.fromColor.g, 100);
    EXPECT_EQ(e.fromColor.b, 100);
    EXPECT_EQ(e.fromColor.a, 127);  // 0 + 0.5 x 255, truncated
    EXPECT_EQ(e.fadeStartTime, 6000);
    EXPECT_EQ(e.fadeTime, 1000);
    // With no fade running, the start colour is the colour.
    e.fadeTime = 0;
    EXPECT_EQ(Run("fade", {I(n), F(1)}), Lines{});
    // Compares all four parts at once through the packed value.
    EXPECT_EQ(e.fromColor.rgba, e.color.rgba);
}

TEST_F(HudElemTest, ContentMethodsSetTheirKindAndClearTheOldContent)
{
    const int n = NewElem();
    // Puts 3 into each field that counts as content and 9 into the two move times. After a call, 3
    // shows what was not cleared and 9 shows that the move was left alone.
    const auto fill = [&] {
        hudelem &e = Elem(n);
        e.width = e.height = e.materialIndex = e.fromWidth = e.fromHeight = 3;
        e.scaleStartTime = e.scaleTime = e.fromAlignOrg = e.fromAlignScreen = e.time = e.duration = e.text = 3;
        e.fromX = e.fromY = e.value = 3;
        e.moveStartTime = e.moveTime = 9;
    };
    // The argument names the groups the method sets itself, as in "size material". Those are
    // skipped here and checked by the caller; all the rest must be zero.
    const auto contentCleared = [&](const char *except) {
        const hudelem &e = Elem(n);
        const std::string keep = except;
        const auto kept = [&](const char *what) { return keep.find(what) != std::string::npos; };
        EXPECT_TRUE(kept("size") || (e.width == 0 && e.height == 0));
        EXPECT_TRUE(kept("material") || e.materialIndex == 0);
        EXPECT_TRUE(kept("time") || e.time == 0);
        EXPECT_TRUE(kept("value") || e.value == 0.0f);
        EXPECT_TRUE(kept("text") || e.text == 0);
        // Adding them up is enough, since the fill left 3 in each one and a field that was missed
        // keeps the sum from being 0.
        EXPECT_EQ(e.fromWidth + e.fromHeight + e.scaleStartTime + e.scaleTime + e.fromAlignOrg + e.fromAlignScreen +
                      e.duration,
                  0);
        EXPECT_EQ(e.fromX, 0.0f);
        EXPECT_EQ(e.fromY, 0.0f);
        EXPECT_EQ(e.moveStartTime, 9) << "the move is not content";
        EXPECT_EQ(e.moveTime, 9);
    };

    // setvalue: a value element, but a score element stays one.
    fill();
    EXPECT_EQ(Run("value", {I(n), F(42.5)}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_VALUE);
    EXPECT_FLOAT_EQ(Elem(n).value, 42.5f);
    contentCleared("value");
    // The first element holds slot 0, so the score element gets number 1, which the next call
    // uses.
    EXPECT_EQ(Run("newscore", {E(Entity(1))}), Lines{"hudelem 1"});
    EXPECT_EQ(Run("value", {I(1), I(7)}), Lines{});
    EXPECT_EQ(Elem(1).type, HE_TYPE_SCORE);
    // The script passed an int, which is stored as a float.
    EXPECT_FLOAT_EQ(Elem(1).value, 7.0f);

    // setshader with and without a size.
    fill();
    const int flag = G_MaterialConfigIndex("hud_flag");
    EXPECT_EQ(Run("shader3", {I(n), S("hud_flag"), I(32), I(16)}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_MATERIAL);
    EXPECT_EQ(Elem(n).materialIndex, flag);
    EXPECT_EQ(Elem(n).width, 32);
    EXPECT_EQ(Elem(n).height, 16);
    contentCleared("size material");
    // Leaving the size out does not keep the 32 by 16 from the call before; it goes back to 0.
    EXPECT_EQ(Run("shader1", {I(n), S("hud_flag")}), Lines{});
    EXPECT_EQ(Elem(n).width, 0);
    EXPECT_EQ(Elem(n).height, 0);

    // setwaypoint keeps the content and sets the value and off-screen material.
    fill();
    Elem(n).type = HE_TYPE_TEXT;
    EXPECT_EQ(Run("waypoint1", {I(n), I(5)}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_WAYPOINT);
    EXPECT_FLOAT_EQ(Elem(n).value, 5.0f);
    // The 3 from the fill is still there, unlike after the other content methods, because a
    // waypoint is laid over what the element already shows.
    EXPECT_EQ(Elem(n).text, 3);
    EXPECT_EQ(Elem(n).offscreenMaterialIdx, 0);
    const int arrow = G_MaterialConfigIndex("hud_arrow");
    EXPECT_EQ(Run("waypoint2", {I(n), I(6), S("hud_arrow")}), Lines{});
    EXPECT_EQ(Elem(n).offscreenMaterialIdx, arrow);

    // setwargamedata.
    fill();
    // The type decides what shared fields mean. Here the progress goes to the value, the
    // multiplier to the material index and the blitzkrieg time to the time.
    EXPECT_EQ(Run("wargame", {I(n), F(0.75), I(3), I(9000)}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_WARGAME_DATA);
    EXPECT_FLOAT_EQ(Elem(n).value, 0.75f);
    EXPECT_EQ(Elem(n).materialIndex, 3);
    EXPECT_EQ(Elem(n).time, 9000);
    contentCleared("value material time");

    // settext: the composed text's localized-string index.
    fill();
    Elem(n).type = HE_TYPE_VALUE;
    EXPECT_EQ(Run("settext1", {I(n), L("HUD_WELCOME")}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_TEXT);
    // Index 0 means no text, so it must be ruled out before the string is looked up.
    ASSERT_NE(Elem(n).text, 0);
    EXPECT_EQ(LocalizedText(Elem(n).text), "HUD_WELCOME");
    contentCleared("text");
    // In the expected string the octal escape ends after three digits: "\0255" is the byte 0x15
    // followed by the character 5.
    EXPECT_EQ(Run("settext3", {I(n), L("HUD_SCORE_IS"), I(5), L("HUD_POINTS")}), Lines{});
    // The key, 0x15 and the plain "5", then 0x14 and the second key.
    EXPECT_EQ(LocalizedText(Elem(n).text), "HUD_SCORE_IS\0255\024HUD_POINTS");
    EXPECT_EQ(Run("settext1", {I(n), S("")}), Lines{});
    EXPECT_EQ(Elem(n).text, 0) << "an empty text references nothing";

    // reset: the defaults, with the owner, team and squad kept.
    HudElemSlot &slot = g_hudElems[n];
    slot.clientNum = 2;
    slot.team = 1;
    slot.squad = 4;
    slot.archived = 0;
    Elem(n).x = 50;
    Elem(n).flags = 3;
    Elem(n).targetEntNum = 5;
    EXPECT_EQ(Run("doreset", {I(n)}), Lines{});
    // The expected defaults come from the game's own routine, so this check follows when a default
    // changes.
    HudElemSlot fresh{};
    HudSlot_InitDefaults(&fresh);
    EXPECT_EQ(std::memcmp(&slot.elem, &fresh.elem, sizeof(hudelem)), 0);
    EXPECT_EQ(slot.clientNum, 2);
    EXPECT_EQ(slot.team, 1);
    EXPECT_EQ(slot.squad, 4);
    // Archived is not kept the way owner, team and squad are: it was 0 and returns to its default
    // of 1.
    EXPECT_EQ(slot.archived, 1);

    // Refused calls (a script error ends the level's config strings in this
    // fixture, so they come last).
    Elem(n).type = HE_TYPE_VALUE;
    // A known type and value, which must outlast the refused calls below.
    Elem(n).value = 4;
    EXPECT_ERROR(RunForError("shader2", {I(n), S("hud_flag"), I(3)}),
                 "USAGE: <hudelem> setShader(\"materialname\"[, optional_width, optional_height]);");
    EXPECT_ERROR(RunForError("shader3", {I(n), S("hud_flag"), I(-4), I(3)}), "width -4 < 0");
    EXPECT_ERROR(RunForError("shader3", {I(n), S("hud_flag"), I(4), I(-3)}), "height -3 < 0");
    EXPECT_ERROR(RunForError("wargame2", {I(n), F(0.75), I(3)}),
                 "USAGE: <hudelem> setWarGameData( momentumProgress, momentumMultiplier, momentumBlitzkriegTime );");
    EXPECT_EQ(Elem(n).type, HE_TYPE_VALUE);
    EXPECT_FLOAT_EQ(Elem(n).value, 4.0f);
}

TEST_F(HudElemTest, ClearingTheTextsAfterAnElementStopsAtTheEndOfTheRange)
{
    const int n = NewElem();
    const int first = G_LocalizedStringConfigIndex("HUD_FIRST");
    const int second = G_LocalizedStringConfigIndex("HUD_SECOND");
    const int third = G_LocalizedStringConfigIndex("HUD_THIRD");
    // The clearing goes by index, so the test needs the three strings in rising order.
    ASSERT_LT(first, second);
    ASSERT_LT(second, third);
    // One string in the last place of the localized range and one just behind it, to show exactly
    // where the clearing ends.
    SV_SetConfigstring(CS_LOCALIZED_STRINGS + MAX_LOCALIZED_STRINGS - 1, "HUD_LAST");
    SV_SetConfigstring(CS_LOCALIZED_STRINGS + MAX_LOCALIZED_STRINGS, "beyond");
    Elem(n).text = first;
    EXPECT_EQ(Run("cleartext", {I(n)}), Lines{});
    // The element's own text is kept; clearing starts at the index after it.
    EXPECT_EQ(LocalizedText(first), "HUD_FIRST");
    EXPECT_EQ(LocalizedText(second), "");
    EXPECT_EQ(LocalizedText(third), "");
    EXPECT_EQ(LocalizedText(MAX_LOCALIZED_STRINGS - 1), "");
    EXPECT_EQ(LocalizedText(MAX_LOCALIZED_STRINGS), "beyond") << "the next range is not touched";

    SV_SetConfigstring(CS_LOCALIZED_STRINGS + MAX_LOCALIZED_STRINGS - 1, "HUD_LAST");
    // An element at the last index has nothing after it in the range, so neither its own string
    // nor the one beyond may change.
    Elem(n).text = MAX_LOCALIZED_STRINGS - 1;
    EXPECT_EQ(Run("cleartext", {I(n)}), Lines{});
    EXPECT_EQ(LocalizedText(MAX_LOCALIZED_STRINGS - 1), "HUD_LAST");
    EXPECT_EQ(LocalizedText(MAX_LOCALIZED_STRINGS), "beyond");

    // Without a text there is no place to start from, and the call is refused instead of clearing
    // from the front.
    Elem(n).text = 0;
    EXPECT_ERROR(
        RunForError("cleartext", {I(n)}),
        "Hud elem doesn't reference any text.  Make sure to call setText before using clearAllTextAfterHudElem.");
}

TEST_F(HudElemTest, PulseSoundIdsCycleForEachOwnerAndSharedElementsHaveTheirOwnCounter)
{
    // Two elements with the same owner, needed to show that the sound ids are counted for each
    // client and not for each element.
    EXPECT_EQ(Run("newclient", {E(Entity(2))}), Lines{"hudelem 0"});
    EXPECT_EQ(Run("newclient", {E(Entity(2))}), Lines{"hudelem 1"});
    const int shared = NewElem();
    level.time = 7000;
    // The three arguments are letter time, decay start and decay duration. A zero for the decay
    // start is accepted.
    EXPECT_EQ(Run("pulse", {I(0), I(40), I(0), I(500)}), Lines{});
    EXPECT_EQ(Elem(0).fxBirthTime, 7000);
    EXPECT_EQ(Elem(0).fxLetterTime, 40);
    EXPECT_EQ(Elem(0).fxDecayStartTime, 0);
    EXPECT_EQ(Elem(0).fxDecayDuration, 500);
    EXPECT_EQ(Elem(0).soundID, 1);

    // The owner's ids run 1..31 over all its elements and start again at 1.
    std::vector<int> ids;
    // The first pulse took id 1. These 31 calls go to elements 0 and 1 by turns and draw 2 to 31,
    // and the last call wraps to 1.
    for (int i = 2; i <= 32; i++)
    {
        Run("pulse", {I(i % 2), I(1), I(2), I(3)});
        ids.push_back(Elem(i % 2).soundID);
    }
    std::vector<int> expected = Iota(2, 30);
    expected.push_back(1);
    EXPECT_EQ(ids, expected);

    // Elements every client sees draw from a counter of their own.
    Run("pulse", {I(shared), I(1), I(2), I(3)});
    EXPECT_EQ(Elem(shared).soundID, 1);
    Run("pulse", {I(shared), I(1), I(2), I(3)});
    EXPECT_EQ(Elem(shared).soundID, 2);
    // Two pulses of the shared element came in between, yet the owner goes from 1 to 2.
    Run("pulse", {I(0), I(1), I(2), I(3)});
    EXPECT_EQ(Elem(0).soundID, 2) << "the owner's counter went on from 1";

    // A negative time: the times before it are already stored.
    Elem(0).fxDecayDuration = 11;
    level.time = 8000;
    EXPECT_ERROR(RunForError("pulse", {I(0), I(5), I(-6), I(7)}), "Time (-6) must be greater than zero.");
    // The fields are stored one after another as they are checked. The birth time and the letter
    // time of 5 are in place when -6 ends the call, while the duration and the sound id keep their
    // old values.
    EXPECT_EQ(Elem(0).fxBirthTime, 8000);
    EXPECT_EQ(Elem(0).fxLetterTime, 5);
    EXPECT_EQ(Elem(0).fxDecayDuration, 11);
    EXPECT_EQ(Elem(0).soundID, 2);
    EXPECT_ERROR(RunForError("pulse2", {I(0), I(5), I(6)}),
                 "USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );\n");
    // The argument count is checked before the object.
    EXPECT_ERROR(RunForError("pulseonentity1"), "USAGE: <hudelem> SetPulseFX(");
    EXPECT_ERROR(RunForError("pulseonentity"), "not a hud element");
}

TEST_F(HudElemTest, TargetsNamesAndTheObjectCheck)
{
    const int n = NewElem();
    gentity *broadcast = Entity(120);
    // The flag value 0x10 keeps the warning away, and 0x08 below does not count as broadcasting.
    broadcast->r.svFlags = 0x10;
    gentity *quiet = Entity(121);
    quiet->r.svFlags = 0x08;

    std::string printed;
    EXPECT_EQ(Run("target", {I(n), E(broadcast)}, &printed), Lines{});
    EXPECT_EQ(Elem(n).targetEntNum, 120);
    EXPECT_EQ(printed.find("non-broadcasting"), std::string::npos) << printed;
    EXPECT_EQ(Run("target", {I(n), E(quiet)}, &printed), Lines{});
    EXPECT_EQ(Elem(n).targetEntNum, 121) << "set despite the warning";
    EXPECT_NE(printed.find("SetTargetEnt() called on a non-broadcasting entity, may not show in client snapshots."),
              std::string::npos)
        << printed;
    EXPECT_EQ(Run("cleartarget", {I(n)}), Lines{});
    // 1023 stands for no target, the same value a new element starts with.
    EXPECT_EQ(Elem(n).targetEntNum, 1023);

    // The name methods print their complaints and change nothing.
    struct Complaint
    {
        const char *function;
        Arg arg;
        const char *printed;
    };
    // An entity that exists but has no client gets a longer complaint than an argument that is no
    // entity at all.
    gentity *plain = Entity(122);
    plain->client = nullptr;
    const Complaint complaints[] = {
        {"playername", I(4), "Invalid entity passed to hudelem setplayernamestring()\n"},
        {"playername", E(plain), "Invalid entity passed to hudelem setplayernamestring(), entity is not a client\n"},
        {"mapname", I(4), "Invalid mapname passed to hudelem setmapnamestring()\n"},
        {"mapname", S("mp_nowhere"), "Invalid map name passed to hudelem setmapnamestring(), map not found\n"},
        {"gametype", I(4), "Invalid entity passed to hudelem setgametypestring()\n"},
        {"gametype", S("koth"), "Invalid gametype 'koth'\n"},
    };
    // The game type names are checked against this list, so it is built before the rows that use
    // them.
    G_BuildGameTypeList();
    for (const Complaint &c : complaints)
    {
        SCOPED_TRACE(c.printed);
        // Set again for each row, so that a call which complains but still changes the element is
        // caught.
        Elem(n).type = HE_TYPE_VALUE;
        Elem(n).value = 9;
        EXPECT_EQ(Run(c.function, {I(n), c.arg}, &printed), Lines{});
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(Elem(n).type, HE_TYPE_VALUE);
        EXPECT_FLOAT_EQ(Elem(n).value, 9.0f);
    }

    EXPECT_EQ(Run("playername", {I(n), E(Entity(3))}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_PLAYERNAME);
    // The value holds the client number, not the name.
    EXPECT_FLOAT_EQ(Elem(n).value, 3.0f);
    EXPECT_EQ(Run("mapname", {I(n), S("mp_dune")}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_MAPNAME);
    // The map name itself goes to config string 17, and the element's value stays 0.
    EXPECT_EQ(Elem(n).value, 0.0f);
    EXPECT_STREQ(SV_ConfigstringText(17), "mp_dune");
    EXPECT_EQ(Run("gametype", {I(n), S("DM")}), Lines{});
    EXPECT_EQ(Elem(n).type, HE_TYPE_GAMETYPE);
    // The value is the number of the config string that holds the name. "DM" matches the file dm
    // in spite of the capitals and is stored as the script wrote it.
    EXPECT_FLOAT_EQ(Elem(n).value, 18.0f);
    EXPECT_STREQ(SV_ConfigstringText(18), "DM");

    // Any method on an entity is refused.
    EXPECT_ERROR(RunForError("onentity"), "not a hud element");
}

// Elements made and changed by a script reach the players' states.
TEST_F(HudElemTest, AScriptsElementsReachThePlayersThatMaySeeThem)
{
    level.time = 10000;
    // Team 2 is the allies, so player 1 may see the script's team element and player 2 may not.
    g_clients[1].clientState.team = 2;
    g_clients[2].clientState.team = 1;
    std::string printed;
    const Lines made = Run("scoreboard", {E(Entity(1))}, &printed);
    // Three numbers from four constructors: the element named gone took slot 2 and was destroyed,
    // so the banner got slot 2 again.
    ASSERT_EQ(made, (Lines{"hudelem 0", "hudelem 1", "hudelem 2"})) << printed;

    for (int viewer : {1, 2})
        G_CopyHudElemsToClient(&g_clients[viewer], viewer, HUD_COPY_ARCHIVED | HUD_COPY_CURRENT);

    // Player 1: its own current element, then the allies' and everyone's archived ones.
    const PlayerNetState &ps = g_clients[1].ps;
    const hudelem &score = ps.hudCurrent[0];
    EXPECT_EQ(score.type, HE_TYPE_VALUE);
    EXPECT_FLOAT_EQ(score.value, 12.0f);
    EXPECT_EQ(score.alignOrg, 2 << 2);
    // The script started the fade while alpha was 0 and set alpha to 1 afterwards. The fade keeps
    // the colour of the moment it was started, so the order of those two script lines decides that
    // it runs from 0 to 255.
    EXPECT_EQ(score.fromColor.a, 0);
    EXPECT_EQ(score.color.a, 255);
    EXPECT_EQ(score.fadeStartTime, 10000);
    EXPECT_EQ(score.fadeTime, 500);
    EXPECT_EQ(ps.hudCurrent[1].type, HE_TYPE_FREE);

    // The team element has slot 1 and the banner slot 2, and the array keeps that order.
    const hudelem &flag = ps.hudArchived[0];
    EXPECT_EQ(flag.type, HE_TYPE_MATERIAL);
    EXPECT_EQ(flag.width, 32);
    EXPECT_EQ(flag.height, 16);
    // The move was started before x was set to 100, so its start is still the default 0.
    EXPECT_FLOAT_EQ(flag.fromX, 0.0f);
    EXPECT_FLOAT_EQ(flag.x, 100.0f);
    EXPECT_EQ(flag.moveTime, 2000);
    const hudelem &banner = ps.hudArchived[1];
    EXPECT_EQ(banner.type, HE_TYPE_TEXT);
    EXPECT_EQ(LocalizedText(banner.text), "HUD_BANNER\0255");
    EXPECT_EQ(ps.hudArchived[2].type, HE_TYPE_FREE);

    // Player 2 (axis) sees only the element of every client.
    const PlayerNetState &axis = g_clients[2].ps;
    EXPECT_EQ(axis.hudCurrent[0].type, HE_TYPE_FREE);
    EXPECT_EQ(axis.hudArchived[0].type, HE_TYPE_TEXT);
    // Both players were given the same element, so the text index must match the one in player 1's
    // copy.
    EXPECT_EQ(axis.hudArchived[0].text, banner.text);
    EXPECT_EQ(axis.hudArchived[1].type, HE_TYPE_FREE);

    // The owner leaves: its element goes, the others stay.
    HudSlot_FreeForClient(1);
    // Slot 0 was made for client 1. The other two came from the same script but carry owner 1023,
    // so they stay.
    EXPECT_EQ(Elem(0).type, HE_TYPE_FREE);
    EXPECT_EQ(Elem(1).type, HE_TYPE_MATERIAL);
    EXPECT_EQ(Elem(2).type, HE_TYPE_TEXT);
}
}  // namespace
