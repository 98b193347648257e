// The effect and light built-ins, called by a test script in the box room:
// effect entities and events with their orientation, bullet traces and
// their result arrays, vector normalising, the player sight trace on a
// connected player, and the light methods on a primary light, each with
// its refusals.
#include "tests/game/g_scr_entity_fixture.h"

#include "collision/collision.h"
#include "playersim/playersim.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
// Calls the effect, trace, sight and light built-ins through thin script functions and compares
// what they return, raise or leave on entities. The fixture loads this script and the box room for
// each test, makes a player and a plain script entity, and registers one effect. A Row gives the
// entity to call on, the script function and its arguments; RunRows runs it, compares the error
// and the recorded notes, then calls the row's check, which reads the entity or light directly.
// Rows of a test share the level, so what one row makes or sets is still there for the next, and
// some rows rely on that order.
const char SCRIPT[] = R"(
spawnfx2(e, o) { note("r", spawnfx(e, o)); }
spawnfx3(e, o, f) { note("r", spawnfx(e, o, f)); }
spawnfx4(e, o, f, u) { note("r", spawnfx(e, o, f, u)); }
spawnfx1(e) { spawnfx(e); }
looped3(e, r, o) { note("r", playloopedfx(e, r, o)); }
looped4(e, r, o, c) { note("r", playloopedfx(e, r, o, c)); }
looped5(e, r, o, c, f) { note("r", playloopedfx(e, r, o, c, f)); }
looped6(e, r, o, c, f, u) { note("r", playloopedfx(e, r, o, c, f, u)); }
looped2(e, r) { playloopedfx(e, r); }
playfx2(e, o) { playfx(e, o); }
playfx3(e, o, f) { playfx(e, o, f); }
playfx4(e, o, f, u) { playfx(e, o, f, u); }
playfx5(e, o, f, u, x) { playfx(e, o, f, u, x); }
normalize(v) { note("r", vectornormalize(v)); }
normalize2(v, w) { vectornormalize(v, w); }
trace(s, e, c) { report(bullettrace(s, e, c)); }
traceskip(s, e, c, i) { report(bullettrace(s, e, c, i)); }
sight(t, d, v) { note("r", self playersighttrace(t, d, v)); }
setcolor(c) { self setlightcolor(c); }
getcolor() { note("r", self getlightcolor()); }
setintensity(v) { self setlightintensity(v); }
getintensity() { note("r", self getlightintensity()); }
setradius(v) { self setlightradius(v); }
getradius() { note("r", self getlightradius()); }
fovinner() { note("r", self getlightfovinner()); }
fovouter() { note("r", self getlightfovouter()); }
setexponent(v) { self setlightexponent(v); }
getexponent() { note("r", self getlightexponent()); }
report(t) { note("t", t["fraction"], t["entity"], t["surfacetype"]); notew("v", t["position"], t["normal"]); }
)";

// Resolves the names the script calls. "notew" goes to the whole-units recorder, which the
// script's report function uses for a trace's position and normal, so that small offsets from a
// surface don't show in the notes; the other names go on to the common note lookup.
void *EffectsLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "notew"))
        return reinterpret_cast<void *>(ScriptNote_WholeUnitsBuiltin);
    return ScriptNote_Lookup(name, developer);
}

constexpr int PLAYER = 4;
constexpr char EFFECT[] = "fx/explosion";

// One call and its expected outcome. With the defaults a row expects no script error, no notes and
// no further check, so a row that leaves out its notes also claims that the call recorded nothing.
struct Row
{
    const char *what;
    gentity *self;
    const char *function;
    ScriptArgs args;
    std::string error = "";
    // The single entry "*" turns the comparison off, for results such as a new entity's number
    // that aren't known beforehand; the check then reads g_notes itself. The notes of a row that
    // expects an error aren't compared.
    std::vector<std::string> notes = {};
    std::function<void()> check = [] {};
};

// Holds the effect index and the two entities the rows call on, and restores the map's primary
// lights, which the light test replaces with its own record.
class EffectBuiltinsTest : public EntityScriptTest
{
protected:
    void SetUp() override
    {
        EntityScriptTest::SetUp();
        level.time = 3000;
        LoadScript("geffects", SCRIPT, EffectsLookup);
        LoadRoom();
        g_entities[ENTITYNUM_WORLD].s.number = ENTITYNUM_WORLD;
        g_entities[ENTITYNUM_WORLD].r.inUse = 1;
        player_ = Player(PLAYER);
        plain_ = ScriptEntity(scr_const.script_model);
        Precache();
        // Saved after LoadRoom, so that TearDown restores the lights as the room left them.
        savedLights_ = comMap.primaryLights;
        savedLightCount_ = comMap.numPrimaryLights;
    }

    void TearDown() override
    {
        // Put back before the base class tears down, so that it doesn't meet the light test's
        // record in comMap.
        comMap.primaryLights = savedLights_;
        comMap.numPrimaryLights = savedLightCount_;
        EntityScriptTest::TearDown();
    }

    // The effect the rows use; the recovery from a script error ends the
    // map and so its config strings, and each row starts them again.
    void Precache()
    {
        SV_ReleaseConfigstrings();
        SV_InitConfigstrings();
        // The effect is registered with the level marked as initializing, and the mark is taken
        // off again before a row runs, so the built-ins are called as in a level that has already
        // started.
        level.initializing = 1;
        fx_ = G_EffectConfigIndex(EFFECT);
        level.initializing = 0;
    }

    // Runs the rows in the order of the table, and goes on after a failed expectation. The effect
    // is registered anew before each row, because a row that raised an error may have come before
    // it.
    void RunRows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows)
        {
            SCOPED_TRACE(row.what);
            Precache();
            // Counted after Precache and before the call, so the comparison below covers the call
            // alone: a refused call must stop before it makes its entity.
            const int before = level.num_entities;
            const std::string error = Run(row.self, row.function, row.args);
            EXPECT_SCRIPT_ERROR(error, row.error);
            if (!row.error.empty())
            {
                EXPECT_EQ(level.num_entities, before) << "an entity was made";
            }
            else if (row.notes != std::vector<std::string>{"*"})
            {
                EXPECT_EQ(g_notes, row.notes);
            }
            row.check();
        }
    }

    // The entity a row's note "r e<n>" names.
    static gentity *Noted()
    {
        // For the note "r e12" the prefix matches and the digits from offset 3 give entity 12. The
        // result is null when there is no note or the last one names no entity, so callers assert
        // on it first.
        if (g_notes.empty() || g_notes.back().rfind("r e", 0) != 0)
            return nullptr;
        return &g_entities[std::atoi(g_notes.back().c_str() + 3)];
    }

    // Completes a refusal with the effect's name as the effect built-ins report it: Fx("x") gives
    // "x (effect = fx/explosion)" and a line break. Refusals for a wrong argument count don't
    // carry this ending.
    static std::string Fx(const char *text, const char *effect = EFFECT)
    {
        return std::string(text) + " (effect = " + effect + ")\n";
    }

    // Compares angles modulo a full turn: a stored -90 against a wanted 270 differs by -360, whose
    // remainder is 0. A null entity fails the assertion here and ends only this helper, not the
    // calling test.
    static void ExpectAngles(const gentity *ent, float pitch, float yaw, float roll)
    {
        ASSERT_NE(ent, nullptr);
        const float want[3] = {pitch, yaw, roll};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(std::remainder(ent->s.lerp.apos.trBase[k] - want[k], 360.0f), 0.0f, 0.01f) << "angle " << k;
    }

    // The form in which an entity appears in the notes, "e" and its number; Noted reads the same
    // form back.
    static std::string Entity(const gentity *ent) { return "e" + std::to_string(ent->s.number); }

    gentity *player_ = nullptr;
    gentity *plain_ = nullptr;
    // Assigned again by each Precache, so checks that capture the fixture read the index of the
    // row being run.
    int fx_ = 0;
    PrimaryLight *savedLights_ = nullptr;
    uint32_t savedLightCount_ = 0;
};

TEST_F(EffectBuiltinsTest, EffectEntitiesAndEvents)
{
    // Index 0 stands for an effect that isn't loaded, as a refused row below shows, so the
    // registered one must be above it.
    ASSERT_GT(fx_, 0);
    // Copied from the index SetUp got, while Precache registers the effect again before each row.
    // The rows therefore need the same index each time, which they get because the effect is
    // registered into freshly started config strings.
    const ScriptArg fx = AInt(fx_);
    // The fractions tell truncation from other rounding: (10.7, -3.2, 5.9) must become (10, -3,
    // 5), where rounding down would give -4 for y and rounding to nearest would give 11 for x.
    const ScriptArg at = AVec(10.7f, -3.2f, 5.9f);
    const ScriptArg zero = AVec(0, 0, 0);
    const std::vector<Row> rows = {
        {"spawnfx truncates the origin and points up",
         plain_,
         "spawnfx2",
         {fx, at},
         "",
         {"*"},
         [&] {
             const gentity *ent = Noted();
             ASSERT_NE(ent, nullptr);
             EXPECT_EQ(ent->s.eType, ET_FX);
             EXPECT_EQ(ent->s.un1.effectIndex, fx_);
             EXPECT_TRUE(ent->r.svFlags & SVF_BROADCAST);
             EXPECT_TRUE(ent->r.linked);
             EXPECT_EQ(ent->r.currentOrigin[0], 10.0f);
             EXPECT_EQ(ent->r.currentOrigin[1], -3.0f);
             EXPECT_EQ(ent->r.currentOrigin[2], 5.0f);
             // Without a forward vector the effect points straight up. Positive pitch looks down,
             // so up is -90, that is 270; the playfx row with forward (0 0 -1) accordingly expects
             // 90.
             ExpectAngles(ent, 270, 0, 0);
         }},
    };
    RunRows(rows);

    // A successful spawnfx call and the angles it must give. These go straight through Run,
    // without Precache between them, which works because none of them raises an error that would
    // end the config strings.
    struct Oriented
    {
        const char *what;
        const char *function;
        ScriptArgs args;
        float pitch, yaw, roll;
    };
    // Forward (0 5 0) gives yaw 90 whatever its length. The leaning up vector (1 0 1) loses its
    // part along forward (1 0 0) and becomes (0 0 1), so there is no roll. An up vector of (0 1 0)
    // is already perpendicular to forward but a quarter turn away from vertical, which gives roll
    // 270.
    const Oriented oriented[] = {
        {"spawnfx along a forward vector", "spawnfx3", {fx, at, AVec(0, 5, 0)}, 0, 90, 0},
        {"spawnfx with forward and up", "spawnfx4", {fx, at, AVec(2, 0, 0), AVec(0, 0, 3)}, 0, 0, 0},
        {"an up vector leaning forward is made perpendicular",
         "spawnfx4",
         {fx, at, AVec(1, 0, 0), AVec(1, 0, 1)},
         0,
         0,
         0},
        {"rolled by a sideways up vector", "spawnfx4", {fx, at, AVec(1, 0, 0), AVec(0, 1, 0)}, 0, 0, 270},
    };
    for (const Oriented &o : oriented)
    {
        SCOPED_TRACE(o.what);
        EXPECT_EQ(Run(plain_, o.function, o.args), "");
        ExpectAngles(Noted(), o.pitch, o.yaw, o.roll);
    }

    // Accepted loops and one-shot effects stand between the refusals. The effect 0 row also passes
    // a zero forward vector, so that its message shows the text used in place of an effect's name.
    // Forward (0 2 0) with up (0 1 0) is refused although the lengths differ: only the directions
    // count, since parallel vectors leave the roll undefined.
    const std::vector<Row> refused = {
        {"spawnfx with one argument", plain_, "spawnfx1", {fx}, "Incorrect number of parameters"},
        {"spawnfx with a zero forward",
         plain_,
         "spawnfx3",
         {fx, at, zero},
         Fx("spawnFx called with (0 0 0) forward direction")},
        {"spawnfx with a zero up",
         plain_,
         "spawnfx4",
         {fx, at, AVec(1, 0, 0), zero},
         Fx("spawnFx called with (0 0 0) up direction")},
        {"spawnfx of effect 0",
         plain_,
         "spawnfx3",
         {AInt(0), at, zero},
         Fx("spawnFx called with (0 0 0) forward direction", "not successfully loaded")},
        {"forward and up opposite",
         plain_,
         "spawnfx4",
         {fx, at, AVec(0, 0, 1), AVec(0, 0, -1)},
         "forward and up vectors are the same direction or exact opposite directions"},
        {"forward and up the same",
         plain_,
         "spawnfx4",
         {fx, at, AVec(0, 2, 0), AVec(0, 1, 0)},
         "forward and up vectors are the same direction or exact opposite directions"},

        {"a loop repeating every 0.0005 s",
         plain_,
         "looped4",
         {fx, AFloat(0.0005f), AVec(1.5f, 2.5f, 3.5f), AFloat(500)},
         "",
         {"*"},
         [&] {
             const gentity *ent = Noted();
             ASSERT_NE(ent, nullptr);
             EXPECT_EQ(ent->s.eType, ET_LOOP_FX);
             // The period is kept in whole milliseconds, rounded to nearest: 0.0005 s is 0.5 ms
             // and becomes 1, the shortest period accepted, while 0.0004 s would become 0 and is
             // refused in a later row.
             EXPECT_EQ(ent->s.lerp.u.loopFx.period, 1);
             EXPECT_EQ(ent->s.lerp.u.loopFx.cullDist, 500.0f);
             EXPECT_EQ(ent->s.un1.effectIndex, fx_);
             EXPECT_TRUE(ent->r.svFlags & SVF_BROADCAST);
             // A looped effect keeps the fractions of its origin, where spawnfx and playfx cut
             // them off.
             EXPECT_EQ(ent->r.currentOrigin[0], 1.5f);
             EXPECT_EQ(ent->r.currentOrigin[2], 3.5f);
             ExpectAngles(ent, 270, 0, 0);
         }},
        {"a loop without a cull distance",
         plain_,
         "looped3",
         {fx, AFloat(2), at},
         "",
         {"*"},
         [&] {
             const gentity *ent = Noted();
             ASSERT_NE(ent, nullptr);
             EXPECT_EQ(ent->s.lerp.u.loopFx.period, 2000);
             // A cull distance left out of the call is stored as 0.
             EXPECT_EQ(ent->s.lerp.u.loopFx.cullDist, 0.0f);
         }},
        {"a loop repeating every 0.0004 s",
         plain_,
         "looped3",
         {fx, AFloat(0.0004f), at},
         Fx("playLoopedFx called with repeat < 0.001 seconds")},
        {"a loop with a zero forward",
         plain_,
         "looped5",
         {fx, AFloat(1), at, AFloat(0), zero},
         Fx("playLoopedFx called with (0 0 0) forward direction")},
        {"a loop with a zero up",
         plain_,
         "looped6",
         {fx, AFloat(1), at, AFloat(0), AVec(1, 0, 0), zero},
         Fx("playLoopedFx called with (0 0 0) up direction")},
        {"a loop with two arguments", plain_, "looped2", {fx, AFloat(1)}, "Incorrect number of parameters"},

        {"playfx with two arguments points up",
         plain_,
         "playfx2",
         {fx, at},
         "",
         {},
         [&] {
             // playfx returns nothing to the script, so the event is taken to be the last entity
             // of the level. That holds only while the new event gets a fresh slot at the end and
             // not a freed one further down.
             const gentity *ent = &g_entities[level.num_entities - 1];
             // An event entity carries its event number in its type, added to ET_EVENTS, and the
             // effect index in its parameter.
             EXPECT_EQ(ent->s.eType, ET_EVENTS + static_cast<int>(EV_PLAY_FX));
             EXPECT_EQ(ent->s.eventParm, fx_);
             EXPECT_EQ(ent->r.currentOrigin[0], 10.0f);
             EXPECT_EQ(ent->r.currentOrigin[1], -3.0f);
             ExpectAngles(ent, 270, 0, 0);
         }},
        {"playfx along a forward vector",
         plain_,
         "playfx3",
         {fx, at, AVec(0, 0, -1)},
         "",
         {},
         [&] { ExpectAngles(&g_entities[level.num_entities - 1], 90, 0, 0); }},
        {"playfx with a zero forward",
         plain_,
         "playfx3",
         {fx, at, zero},
         Fx("playFx called with (0 0 0) forward direction")},
        {"playfx with a zero up",
         plain_,
         "playfx4",
         {fx, at, AVec(1, 0, 0), zero},
         Fx("playFx called with (0 0 0) up direction")},
        {"playfx with five arguments",
         plain_,
         "playfx5",
         {fx, at, AVec(1, 0, 0), AVec(0, 0, 1), AInt(1)},
         "Incorrect number of parameters"},
    };
    RunRows(refused);
}

TEST_F(EffectBuiltinsTest, BulletTracesAndVectorNormalising)
{
    gentity *box = ScriptEntity(scr_const.script_model);
    // The cube is centred at (100 0 100), in the path of the two horizontal traces below; the
    // other two traces pass clear of it.
    LinkCube(box, 100, 0, 100, TEST_CONTENTS_SOLID);
    const std::string boxName = Entity(box);
    // (3 0 -4) has length 5 and gives (0.6 0 -0.8); the zero vector has no direction and comes
    // back unchanged. A trace that hits nothing reports fraction 1, an undefined entity, surface
    // "none", its end point, and its own direction as the normal: (0 30 40) over its length 50 is
    // (0 0.6 0.8), noted in whole units as (0 1 1).
    const std::vector<Row> rows = {
        {"a normalised vector", plain_, "normalize", {AVec(3, 0, -4)}, "", {"r (0.6 0 -0.8)"}},
        {"the zero vector stays", plain_, "normalize", {AVec(0, 0, 0)}, "", {"r (0 0 0)"}},

        {"a trace that hits nothing",
         plain_,
         "trace",
         {AVec(0, 0, 100), AVec(0, 30, 140), AInt(0)},
         "",
         {"t 1f u 'none'", "v (0 30 140) (0 1 1)"}},
        {"a trace onto the floor",
         plain_,
         "trace",
         {AVec(-50, 0, 100), AVec(-50, 0, -100), AInt(0)},
         "",
         {"*"},
         [] {
             ASSERT_EQ(g_notes.size(), 2u);
             float fraction = 0;
             char surface[32] = {};
             // The width 31 leaves room for the terminator in the 32-byte buffer. A result of 2
             // means that both the fraction and the surface name were read.
             ASSERT_EQ(std::sscanf(g_notes[0].c_str(), "t %ff u '%31[^']'", &fraction, surface), 2) << g_notes[0];
             // The trace runs 200 units down from z 100 and meets the floor at z 0, halfway. The
             // tolerance allows for a trace that stops a little short of the surface.
             EXPECT_NEAR(fraction, 0.5f, 0.01f);
             EXPECT_STREQ(surface, "concrete");
             EXPECT_EQ(g_notes[1], "v (-50 0 0) (0 0 1)");
         }},
        {"a trace into a box entity",
         plain_,
         "trace",
         {AVec(0, 0, 100), AVec(200, 0, 100), AInt(1)},
         "",
         {"*"},
         [&] {
             ASSERT_EQ(g_notes.size(), 2u);
             // The spaces around the name keep a short number such as e1 from matching inside e12.
             EXPECT_NE(g_notes[0].find(" " + boxName + " "), std::string::npos) << g_notes[0];
             // The near face of the cube lies 8 units before its centre at x 100, and its normal
             // points back along the trace.
             EXPECT_EQ(g_notes[1], "v (92 0 100) (-1 0 0)");
         }},
        {"the box ignored, the wall is hit",
         plain_,
         "traceskip",
         {AVec(0, 0, 100), AVec(300, 0, 100), AInt(0), AEnt(box)},
         "",
         {"*"},
         [&] {
             ASSERT_EQ(g_notes.size(), 2u);
             EXPECT_EQ(g_notes[0].find(boxName), std::string::npos) << g_notes[0];
             // The wall belongs to the world, so the entity is reported as undefined, noted as
             // "u", and the position is the wall's x 256.
             EXPECT_NE(g_notes[0].find(" u "), std::string::npos) << g_notes[0];
             EXPECT_EQ(g_notes[1], "v (256 0 100) (-1 0 0)");
         }},
        // Last: the recovery from a script error ends the map and its clip map.
        {"two arguments",
         plain_,
         "normalize2",
         {AVec(1, 0, 0), AVec(1, 0, 0)},
         "wrong number of arguments to vectornormalize!"},
    };
    RunRows(rows);
}

TEST_F(EffectBuiltinsTest, PlayerSightTrace)
{
    // The player stands at the room's origin with yaw 0 and is linked there before the first row,
    // since the rows measure distance and direction from the player's eye.
    StandOnFloor(player_->client->ps, 0, 0, 0, 0);
    LinkStandingPlayer(player_);
    // The eye is 60 units over the origin; the view follows the entity's angles (yaw 0: +x).
    const std::vector<Row> rows = {
        {"a clear line in the view cone", player_, "sight", {AVec(200, 0, 60), AInt(500), AInt(0)}, "", {"r 0"}},
        {"a close point in front, outside the cone",
         player_,
         "sight",
         {AVec(10, 60, 60), AInt(0), AInt(0)},
         "",
         {"r 0"}},
        {"beyond the maximum distance", player_, "sight", {AVec(200, 0, 60), AInt(100), AInt(0)}, "", {"r -1"}},
        {"behind the player", player_, "sight", {AVec(-50, 0, 60), AInt(500), AInt(0)}, "", {"r -1"}},
        {"a point beside the player", player_, "sight", {AVec(0, 50, 60.125f), AInt(500), AInt(0)}, "", {"r -1"}},
        {"behind the wall",
         player_,
         "sight",
         {AVec(400, 0, 60), AInt(1000), AInt(0)},
         "",
         {"*"},
         [] {
             // The point at x 400 is within the maximum of 1000 and straight ahead, so only the
             // wall at x 256 can stop the line. The test asks for a result that differs from both
             // the clear line and the early refusal, without fixing its value.
             ASSERT_EQ(g_notes.size(), 1u);
             EXPECT_NE(g_notes[0], "r 0");
             EXPECT_NE(g_notes[0], "r -1");
         }},
        {"on a script entity",
         plain_,
         "sight",
         {AVec(200, 0, 60), AInt(500), AInt(0)},
         "entity " + std::to_string(plain_->s.number) + " is not a player"},
    };
    RunRows(rows);
}

TEST_F(EffectBuiltinsTest, LightMethods)
{
    // Static because comMap keeps its address until TearDown, which runs after this function has
    // returned. It is reset by hand below, as a static would otherwise carry values over into a
    // repeated run.
    static PrimaryLight record;
    record = {};
    // The map's radius is the upper limit for setlightradius on this light.
    record.radius = 300;
    comMap.primaryLights = &record;
    comMap.numPrimaryLights = 1;
    gentity *light = ScriptEntity(scr_const.light);
    light->s.eType = ET_PRIMARY_LIGHT;
    // The index picks the light's record in comMap.primaryLights, here the only one.
    light->s.index = 0;
    // A reference into the entity itself, so the checks below see what a setter has just written.
    auto &state = light->s.lerp.u.primaryLight;
    // Colour is kept as bytes: 51 of 255 reads back as 0.2, and 255 as 1. The fourth byte is the
    // exponent, set to 7 so that a colour write that spills into it shows.
    state.colorAndExp[0] = 51;
    state.colorAndExp[1] = 255;
    state.colorAndExp[2] = 0;
    state.colorAndExp[3] = 7;
    // The cone is kept as the cosine of its half angle and read back as the full angle in radians:
    // 0.5 is a half angle of 60 degrees, so about 2.094, and 0 is 90 degrees, so about 3.142.
    state.cosHalfFovInner = 0.5f;
    state.cosHalfFovOuter = 0.0f;
    const std::string notLight =
        "Function can only be called on a 'light' entity; actual classname is 'script_model'\n";
    // The order matters: each "it reads back" row reads the value set by the row before it. Limits
    // have a small tolerance, so -0.0005 is stored as 0 while -0.01 is refused, and 300.0005 is
    // held to 300 while 301 is refused. The rows on the script model pass valid arguments, so that
    // only the kind of entity can cause the error.
    const std::vector<Row> rows = {
        {"colour bytes read back", light, "getcolor", {}, "", {"r (0.2 1 0)"}},
        {"a colour rounded and clamped",
         light,
         "setcolor",
         {AVec(0.5f, 2, -1)},
         "",
         {},
         [&] {
             // 0.5 times 255 is 127.5 and rounds to 128; 2 is clamped to 255 and -1 to 0. The
             // exponent byte must stay 7.
             EXPECT_EQ(state.colorAndExp[0], 128);
             EXPECT_EQ(state.colorAndExp[1], 255);
             EXPECT_EQ(state.colorAndExp[2], 0);
             EXPECT_EQ(state.colorAndExp[3], 7);
         }},
        {"an intensity", light, "setintensity", {AFloat(2.5f)}, "", {}, [&] { EXPECT_EQ(state.intensity, 2.5f); }},
        {"it reads back", light, "getintensity", {}, "", {"r 2.5f"}},
        {"a hair below 0 is stored as 0",
         light,
         "setintensity",
         {AFloat(-0.0005f)},
         "",
         {},
         [&] { EXPECT_EQ(state.intensity, 0.0f); }},
        {"a negative intensity", light, "setintensity", {AFloat(-0.01f)}, "intensity must be >= 0"},
        {"a radius", light, "setradius", {AFloat(150)}, "", {}, [&] { EXPECT_EQ(state.radius, 150.0f); }},
        {"it reads back", light, "getradius", {}, "", {"r 150f"}},
        {"a hair above the map's radius is held to it",
         light,
         "setradius",
         {AFloat(300.0005f)},
         "",
         {},
         [&] { EXPECT_EQ(state.radius, 300.0f); }},
        {"a radius above the map's",
         light,
         "setradius",
         {AFloat(301)},
         "radius must be less than the bsp radius (300)"},
        {"a negative radius", light, "setradius", {AFloat(-1)}, "radius must be >= 0"},
        {"the inner cone", light, "fovinner", {}, "", {"r " + ScriptNote_Number(2.0f * std::acos(0.5f)) + "f"}},
        {"the outer cone", light, "fovouter", {}, "", {"r " + ScriptNote_Number(2.0f * std::acos(0.0f)) + "f"}},
        {"exponent 100", light, "setexponent", {AInt(100)}, "", {}, [&] { EXPECT_EQ(state.colorAndExp[3], 100); }},
        {"it reads back", light, "getexponent", {}, "", {"r 100"}},
        {"exponent 101", light, "setexponent", {AInt(101)}, "exponent must be in the range from 0 to 100"},
        {"exponent -1", light, "setexponent", {AInt(-1)}, "exponent must be in the range from 0 to 100"},
        {"colour of a script model", plain_, "setcolor", {AVec(1, 1, 1)}, notLight},
        {"colour read of a script model", plain_, "getcolor", {}, notLight},
        {"intensity of a script model", plain_, "setintensity", {AFloat(1)}, notLight},
        {"intensity read of a script model", plain_, "getintensity", {}, notLight},
        {"radius of a script model", plain_, "setradius", {AFloat(1)}, notLight},
        {"radius read of a script model", plain_, "getradius", {}, notLight},
        {"inner cone of a script model", plain_, "fovinner", {}, notLight},
        {"outer cone of a script model", plain_, "fovouter", {}, notLight},
        {"exponent of a script model", plain_, "setexponent", {AInt(1)}, notLight},
        {"exponent read of a script model", plain_, "getexponent", {}, notLight},
    };
    RunRows(rows);
}
}  // namespace
