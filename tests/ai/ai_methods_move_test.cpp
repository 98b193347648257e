// Scripts call the actor's movement, look-at, stance and mode methods on a
// dog standing in a box room with a pillar and a raised platform, a player
// watching: the not-an-actor preamble, the orientation, traversal and
// animation modes, stances, teleports and their guards, may-move tests,
// arrivals, what the last move hit and the look-at requests.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_rows.h"

#include "ai/ai_local.h"
#include "tests/ai/ai_test_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "playersim/playersim.h"
#include "tests/support/print_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/dvar.h"

namespace
{
// What the stand-in senses see and count.
struct SenseWorld
{
    // The answer given for any end point while seesNear is off. It starts false, so a test that
    // says nothing about sight has a player who sees nothing.
    bool playerSeesAll = false;
    // When set, only points within 60 units (across) of this one are seen.
    bool seesNear = false;
    // World x and y only. SightTrace compares no height, so an eye-level end point above a spot
    // counts as the spot itself.
    float near[2] = {0.0f, 0.0f};
    // Grows over the whole test and is not reset between runs, so a check for 0 has to come before
    // the first run that traces.
    int sightTraces = 0;
    // Starts at 1, so the first thread handed out already has a nonzero id, and each later one
    // gets a new number.
    uint32_t nextThread = 1;
};
// The sense callbacks are plain functions with no context argument, so they reach the running
// test's SenseWorld through this pointer. SetUp points it at the fixture's member and TearDown
// clears it.
SenseWorld *g_senses;

bool SightTrace(const float *, const float *end, int, int, int)
{
    // Counted before the answer is chosen, so blocked and clear traces both show up in the count.
    g_senses->sightTraces++;
    // Checked first, so seesNear overrides playerSeesAll. With near at (6, 8), an end at (6, 8) is
    // 0 units away and seen, while one at (6, 208) is 200 away and not seen.
    if (g_senses->seesNear)
        return std::hypot(end[0] - g_senses->near[0], end[1] - g_senses->near[1]) < 60.0f;
    return g_senses->playerSeesAll;
}
uint32_t StartThread(gentity *, int) { return g_senses->nextThread++; }
bool ThreadAlive(uint32_t) { return true; }
void ReleaseThread(uint32_t) {}
void Notify(gentity *, const char *, gentity *, const float *) {}
void Nothing() {}
bool NoAnimNotify(gentity *) { return false; }

// The game's box traces as the program starts with them, and a count of the
// box traces with a size (the prediction traces) made through them.
const AI_TraceBoxFn s_gameTraceBox = ai_traceBox;
// SetUp zeroes it, and the may-move test zeroes it again just before its first call, so that its
// check for 0 covers that one call.
int g_sizedTraces;
void CountingTraceBox(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                      int passEntityNum, int contentMask)
{
    // Looks only at the x extents. A trace with a zero-sized box, in effect a ray, passes through
    // uncounted.
    if (mins[0] != 0.0f || maxs[0] != 0.0f)
        g_sizedTraces++;
    // Goes through the saved pointer. During a test ai_traceBox is this very function, so calling
    // that here would recurse without end.
    s_gameTraceBox(result, start, mins, maxs, end, passEntityNum, contentMask);
}

// The root motion of every frame: 10 units forward.
void StepForward(gentity *, int, float *translation, float *yawChange)
{
    // The first component is forward in the actor's own frame. For a dog at yaw 0 it is world x,
    // which is why one predicted frame takes the dog from x 0 to about x 10.
    translation[0] = 10.0f;
    translation[1] = translation[2] = 0.0f;
    *yawChange = 0.0f;
}

// An empty table, there to give g_dogAnimScriptTable something other than null to point at while
// the dog lives.
const AnimScriptList s_scripts{};

// The game's row of the movement callbacks, as a player's first move puts it in.
void GameMoveTrace(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                   const float end[3], int passEntityNum, int contentMask, const TraceListEntry *, int)
{
    // The trace list and the last integer of the callback's signature are dropped; the trace is
    // made from the box, the skipped entity and the mask.
    G_TraceBox(result, start, mins, maxs, end, passEntityNum, contentMask, 0, 0);
}

// The preamble test builds one script function and one table lookup from each entry, so a method
// added to the game gets that coverage only when its name is added here, in lower case.
const char *const kMethods[] = {
    "startcoverarrival",
    "starttraversearrival",
    "flagenemyunattackable",
    "clearpitchorient",
    "setlookatanimnodes",
    "setlookat",
    "setlookatyawlimits",
    "stoplookat",
    "cansee",
    "maymovetopoint",
    "maymovefrompointtopoint",
    "teleport",
    "forceteleport",
    "withinapproxpathdist",
    "ispathdirect",
    "allowedstances",
    "isstanceallowed",
    "traversemode",
    "animmode",
    "orientmode",
    "getmotionangle",
    "getanglestolikelyenemypath",
    "lerpposition",
    "predictoriginandangles",
    "predictanim",
    "gethitenttype",
    "gethityaw",
    "getgroundenttype",
    "isdeflected",
    "animcustom",
    "canattackenemynode",
    "getnegotiationstartnode",
    "getnegotiationendnode",
    "checkprone",
    "pushplayer",
};

class MoveMethodsTest : public GameCoreTest
{
protected:
    // Written once in SetUp and loaded there, then loaded again by Run after each raised error.
    static constexpr const char *kMapPath = "maps/mp/mp_aimove.mapbsp";

    void SetUp() override
    {
        GameCoreTest::SetUp();
        level.time = 10000;
        level.initializing = 0;
        TestLevel_ClearAI();
        g_senses = &senses_;
        saved_ = g_aiSenses;
        g_aiSenses.sightTrace = SightTrace;
        g_aiSenses.startThread = StartThread;
        g_aiSenses.threadAlive = ThreadAlive;
        g_aiSenses.releaseThread = ReleaseThread;
        // The callbacks from here on do nothing or return false, so notifies and waiting threads
        // play no part in what the tests see.
        g_aiSenses.notify = Notify;
        g_aiSenses.rewindTime = Nothing;
        g_aiSenses.runWaitingThreads = Nothing;
        g_aiSenses.runFrame = Nothing;
        g_aiSenses.processAnimNotify = NoAnimNotify;
        g_dogAnimScriptTable = &s_scripts;
        ai_traceBox = CountingTraceBox;
        g_sizedTraces = 0;
        // Saved before its trace is replaced. The whole row is kept, so TearDown need not know
        // which member was changed.
        savedMoveRow_ = bg_playerMoveCallbacks[1];
        bg_playerMoveCallbacks[1].trace = GameMoveTrace;
        Dvar_AssignIntByName("developer", 1);
        Dvar_AssignBool(g_spawnai, true);
        Dvar_AssignBool(g_ai, true);

        // A failed assertion leaves SetUp at once and skips the test body, but googletest still
        // calls TearDown, which must therefore cope with a dog that was never made.
        ASSERT_TRUE(mod_.Mount("aimove"));
        TestBspMap map = TestBsp_BoxRoom();
        // The tests rely on these numbers: (120, 0, 0) is the middle of the pillar, and the
        // straight way from the origin to (200, 0, 0) runs through it.
        map.brushes.push_back({{100, -20, 0}, {140, 20, 256}, 0, {}, 0});      // a pillar east of the dog
        // The point (-200, -200, 64) is the centre of its top, and (-200, -120, 0) is open floor
        // 40 units beyond its north edge.
        map.brushes.push_back({{-240, -240, 0}, {-160, -160, 64}, 0, {}, 0});  // a platform 64 high
        mod_.Write(kMapPath, TestBsp_FileText(map));
        LoadClipMap(kMapPath);
    }

    void TearDown() override
    {
        // Undone here and not in the tests, so a test that fails half way still leaves the shared
        // function pointers as it found them.
        ai_traceBox = s_gameTraceBox;
        ai_rootMotion = savedRoot_;
        bg_playerMoveCallbacks[1] = savedMoveRow_;
        g_aiSenses = saved_;
        g_dogAnimScriptTable = nullptr;
        g_senses = nullptr;
        Dvar_AssignIntByName("developer", 0);
        // dog_ is null when SetUp or Prepare stopped early. The claimed node may be a local of the
        // test body, gone by now, so the pointer is dropped before the remaining teardown could
        // follow it.
        if (dog_ && dog_->sentient)
            dog_->sentient->node = nullptr;
        // Entities leave the world before the clip map they are linked into is reset. Run keeps
        // the same order when it reloads the room.
        UnlinkAllEntities();
        CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        // The base class is torn down last, the reverse of SetUp, because the steps above still
        // use the level it provides.
        GameCoreTest::TearDown();
    }

    // The functions "name(a, b, c) { body }" compiled, then the dog at the
    // world's origin facing east and the player 200 units west of it.
    void Prepare(const std::map<std::string, std::string> &functions)
    {
        // The map hands out its functions in order of name. names records that order, so that the
        // offsets coming back by index can be matched to their functions.
        std::string script;
        std::vector<std::string> names;
        for (const auto &[name, body] : functions)
        {
            // All functions get the same three parameters, so a test may pass from zero to three
            // arguments. The entry {"to", "report(self maymovetopoint(a));"} becomes a function
            // to(a, b, c) with that call as its body.
            script += name + "(a, b, c)\n{\n" + body + "\n}\n";
            names.push_back(name);
        }
        mod_.Write("aimove.gsc", script);
        std::vector<int> offsets;
        // A script that does not compile stops Prepare here, with the script's text in the failure
        // message. The tests wrap Prepare in ASSERT_NO_FATAL_FAILURE, so they stop too and do not
        // run on a missing dog.
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile("aimove", names, ScriptRows_ReportEntLookup, &offsets)) << script;
        for (size_t i = 0; i < names.size(); i++)
            functions_[names[i]] = offsets[i];
        Scr_ApplyDeveloperSettings(true, false, false, 0);

        Model("dog_test", {{"tag_origin", -1, {0, 0, 0}}});
        dog_ = G_Spawn();
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        G_SetEntityOrigin(dog_, origin);
        // The level counts as starting up only while the model is given; the flag is back at 0
        // before the actor is spawned.
        level.initializing = 1;
        GiveModel(dog_, "dog_test");
        level.initializing = 0;
        // Fatal, because the lines below go straight through the dog's sentient and actor.
        ASSERT_TRUE(Actor_Spawn(dog_));
        Sentient_SetTeam(dog_->sentient, AI_TEAM_AXIS);
        Actor_StartBaseState(dog_->actor);
        // A shorthand for dog_->actor, valid for the rest of the test because no test respawns the
        // dog.
        actor_ = dog_->actor;

        player_ = PlayingPlayer(0);
        player_->classname = scr_const.player;
        // Set before the player is linked, so that the link already uses the place west of the
        // dog.
        player_->client->ps.origin[0] = -200.0f;
        LinkStandingPlayer(player_);
        // The player gets its sentient by hand. Its ent pointer is set before the team, and the
        // team is the one opposed to the dog's, so the player can serve as the enemy in the last
        // test.
        player_->sentient = Sentient_Alloc();
        player_->sentient->ent = player_;
        Sentient_SetTeam(player_->sentient, AI_TEAM_ALLIES);
    }

    // Runs the function as a thread of self with the arguments; what it
    // reported, and in error_ the error text it raised ("" for none) and in
    // printed_ what it printed.
    std::vector<std::string> Run(const std::string &name, gentity *self, const std::vector<ScriptRowArg> &args = {})
    {
        // Emptied before each run, so the returned list holds this run's reports only. An empty
        // list means the function ended before it reached report.
        g_reports.clear();
        ScriptRows_Push(args);
        // The argument count has to match what was just pushed. at() throws on a name that Prepare
        // was not given, so a misspelt function name fails the test at once.
        const CapturedError error =
            ScriptRows_RunCaught(self, functions_.at(name), static_cast<int>(args.size()), &printed_, {false, true});
        error_ = error.raised ? error.message : "";
        // An error can arrive in two ways: raised and caught, or only printed by the script
        // system. The printed form counts only when nothing was raised, and error_ then runs from
        // the marker to the end of the output.
        const size_t at = printed_.find("script runtime error");
        if (error_.empty() && at != std::string::npos)
            error_ = printed_.substr(at);
        // Done after each run, whether or not it raised an error, so the next run does not start
        // with what this one left in those tables.
        ScriptRows_RestoreEntityArrays();
        ScriptRows_RestoreConfigstrings();
        // The recovery from a raised error ends the map: the room comes back
        // with the dog and the player in it.
        if (error.raised)
        {
            // Old links go first, then the map is loaded, then the two are linked into the new
            // world. Only the dog and the player come back; another entity a test had linked has
            // to be linked again by that test.
            UnlinkAllEntities();
            LoadClipMap(kMapPath);
            SV_AddEntityToWorld(dog_);
            LinkStandingPlayer(player_);
        }
        return g_reports;
    }
    std::vector<std::string> RunDog(const std::string &name, const std::vector<ScriptRowArg> &args = {})
    {
        return Run(name, dog_, args);
    }

    static ScriptRowArg Vec(float x, float y, float z)
    {
        ScriptRowArg arg{ScriptRowArg::VECTOR};
        arg.v[0] = x;
        arg.v[1] = y;
        arg.v[2] = z;
        return arg;
    }
    static ScriptRowArg Str(const char *text) { return {ScriptRowArg::STRING, 0, text}; }
    static ScriptRowArg Num(double value) { return {ScriptRowArg::FLOAT, value}; }
    // Int and Num keep their value in the same double field, which holds any 32-bit int exactly.
    // The kind alone decides whether the script sees an int or a float, and some reports depend on
    // that.
    static ScriptRowArg Int(int value) { return {ScriptRowArg::INT, static_cast<double>(value)}; }

    void ExpectError(const std::string &text) const
    {
        // Looks for a part of the message, so a test can name just the telling words. An empty
        // text would match anything, which is why ExpectNoError compares the whole string instead.
        EXPECT_NE(error_.find(text), std::string::npos) << "error: " << error_;
    }
    void ExpectNoError() const { EXPECT_EQ(error_, ""); }

    GameScriptMod mod_;
    SenseWorld senses_;
    AISenseServices saved_{};
    PlayerMoveCallbacks savedMoveRow_{};
    // Initialised when the fixture is constructed, before a test body can replace the pointer, so
    // a test may set ai_rootMotion and leave the restoring to TearDown.
    const AI_RootMotionFn savedRoot_ = ai_rootMotion;
    // Function name to compiled code offset, filled by Prepare.
    std::map<std::string, int> functions_;
    // Holds the outcome of the latest run only. It has to be checked before the next Run
    // overwrites it, and the same goes for printed_.
    std::string error_;
    std::string printed_;
    // This and the two pointers below stay null until Prepare has run.
    gentity *dog_ = nullptr;
    gentity *player_ = nullptr;
    Actor *actor_ = nullptr;
};

// Most methods are expected to report exactly once. A report is the value's type followed by the
// value, such as "int 1" or "float 90", or the bare word "undefined".
std::vector<std::string> One(const std::string &report) { return {report}; }

// --- The preamble ------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, EveryMethodFoundByNameRefusesAnEntityWithoutAnActor)
{
    // The calls carry no arguments, so the refusal has to come before a method looks at its
    // parameters; otherwise a complaint about a missing argument would show up instead.
    std::map<std::string, std::string> functions;
    for (const char *method : kMethods)
        functions[std::string("on_") + method] = std::string("self ") + method + "();";
    ASSERT_NO_FATAL_FAILURE(Prepare(functions));
    gentity *model = G_Spawn();
    G_SetScriptStringText(&model->classname, "script_model");
    for (const char *method : kMethods)
    {
        SCOPED_TRACE(method);
        EXPECT_NE(G_FindActorMethod(method), nullptr);
        // Two kinds of non-actor: a player, which has a sentient but no actor, and a plain spawned
        // entity.
        for (gentity *target : {player_, model})
        {
            Run(std::string("on_") + method, target);
            ExpectError("not an actor");
        }
    }
}

// --- Orientation -------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, OrientModeSetsTheScriptRequestAndSnapsOnlyWhenAsked)
{
    // The functions differ only in how many arguments they pass on, so that a left-out argument
    // can be told from one given as 0.
    ASSERT_NO_FATAL_FAILURE(Prepare(
        {{"one", "self orientmode(a);"}, {"two", "self orientmode(a, b);"}, {"snap", "self orientmode(a, b, c);"}}));
    struct Case
    {
        const char *word;
        std::vector<ScriptRowArg> extra;
        int mode;
        float yaw;  // the requested body yaw; negative: unchanged
    };
    // The yaw comes from x and y alone: (0, 1, 5) gives 90 whatever its height. The point (0.5,
    // 0.5, 40) is about 0.71 units away across the floor, so it counts as too near although it
    // lies 40 up.
    const Case cases[] = {
        {"face angle", {Num(30)}, AI_ORIENT_DONT_CHANGE, 30.0f},
        {"face direction", {Vec(0, 1, 5)}, AI_ORIENT_DONT_CHANGE, 90.0f},
        {"face point", {Vec(-10, 0, 0)}, AI_ORIENT_DONT_CHANGE, 180.0f},
        // Less than a unit away: the yaw stays.
        {"face point", {Vec(0.5f, 0.5f, 40)}, AI_ORIENT_DONT_CHANGE, -1.0f},
        {"face enemy", {}, AI_ORIENT_ENEMY, -1.0f},
        {"face enemy or motion", {}, AI_ORIENT_ENEMY_OR_MOTION, -1.0f},
        {"face goal", {}, AI_ORIENT_GOAL, -1.0f},
        {"face motion", {}, AI_ORIENT_MOTION, -1.0f},
        {"face default", {}, AI_ORIENT_INVALID, -1.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.word);
        // No case asks for 270, so a yaw that still reads 270 afterwards was really left alone.
        actor_->scriptOrient.bodyYaw = 270.0f;
        std::vector<ScriptRowArg> args = {Str(c.word)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunDog(c.extra.empty() ? "one" : "two", args);
        ExpectNoError();
        EXPECT_EQ(actor_->scriptOrient.mode, c.mode);
        EXPECT_NEAR(actor_->scriptOrient.bodyYaw, c.yaw < 0.0f ? 270.0f : c.yaw, 0.01f);
    }
    // "face current" takes the entity's yaw; the entity turns only later.
    dog_->r.currentAngles[1] = 45.0f;
    // Without a snap only the request takes the yaw; the checks that follow keep comparing the
    // request with the entity's own 45.
    RunDog("one", {Str("face current")});
    EXPECT_NEAR(actor_->scriptOrient.bodyYaw, 45.0f, 0.01f);
    RunDog("two", {Str("face angle"), Num(100)});
    EXPECT_NEAR(dog_->r.currentAngles[1], 45.0f, 0.01f);
    // A third argument of 0 behaves like none at all: the request moves to 120 while the entity
    // stays at 45. With 1 the entity and its desired angle turn as well.
    RunDog("snap", {Str("face angle"), Num(120), Int(0)});
    EXPECT_NEAR(dog_->r.currentAngles[1], 45.0f, 0.01f);
    RunDog("snap", {Str("face angle"), Num(120), Int(1)});
    EXPECT_NEAR(dog_->r.currentAngles[1], 120.0f, 0.01f);
    EXPECT_NEAR(actor_->desiredangle, 120.0f, 0.01f);

    // Straight up has no x or y part and so no yaw. The request keeps the 120 of the last accepted
    // call.
    RunDog("two", {Str("face direction"), Vec(0, 0, 1)});
    ExpectError("cannot face (0, 0, *)");
    EXPECT_NEAR(actor_->scriptOrient.bodyYaw, 120.0f, 0.01f);
    // An unknown word changes nothing either: the mode is still the one left by "face angle".
    RunDog("one", {Str("face north")});
    ExpectError("orientMode must be 'face angle', 'face current', 'face direction'");
    EXPECT_EQ(actor_->scriptOrient.mode, AI_ORIENT_DONT_CHANGE);
}

// --- Traversal and animation modes ---------------------------------------------------------------

TEST_F(MoveMethodsTest, TraverseAndAnimModesTakeTheirWordsAndRefuseOthers)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(
        {{"traverse", "self traversemode(a);"}, {"amode", "self animmode(a);"}, {"amode2", "self animmode(a, b);"}}));
    // The order matters to the refusal below: "nogravity" comes last, so the mode must still be 2
    // after "fly" is turned down.
    const std::pair<const char *, int> traverse[] = {{"gravity", 1}, {"noclip", 3}, {"nogravity", 2}};
    for (const auto &[word, mode] : traverse)
    {
        RunDog("traverse", {Str(word)});
        ExpectNoError();
        EXPECT_EQ(actor_->traverseMode, mode) << word;
    }
    RunDog("traverse", {Str("fly")});
    ExpectError("traverseMode must be 'gravity', 'nogravity', or 'noclip'");
    EXPECT_EQ(actor_->traverseMode, 2);

    struct AnimCase
    {
        const char *word;
        int mode;
        bool scriptedFlag;
    };
    // "nophysics" is the one word here that sets the scripted flag. It is repeated so that
    // "gravity", "nogravity" and "none" each start with the flag set and must clear it.
    const AnimCase anims[] = {
        {"nophysics", 8, true},  {"gravity", 4, false},      {"nophysics", 8, true},
        {"nogravity", 6, false}, {"angle deltas", 3, false}, {"zonly_physics", 7, false},
        {"nophysics", 8, true},  {"none", 0, false},         {"normal", 1, false},
    };
    for (const AnimCase &c : anims)
    {
        RunDog("amode", {Str(c.word)});
        ExpectNoError();
        EXPECT_EQ(actor_->animMode, c.mode) << c.word;
        EXPECT_EQ((dog_->flags & EF_ANIM_SCRIPTED) != 0, c.scriptedFlag) << c.word;
    }
    // The table ended in "normal", mode 1, so reading 0 here shows that the two-argument form was
    // really applied.
    RunDog("amode2", {Str("none"), Int(0)});
    EXPECT_EQ(actor_->animMode, 0);
    RunDog("amode", {Str("walking")});
    ExpectError("illegal call to animmode()");
    EXPECT_EQ(actor_->animMode, 0);
}

// --- Stances ---------------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, AllowedStancesMeetWhatTheClaimedNodePermits)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({{"none", "self allowedstances();"},
                                     {"set2", "self allowedstances(a, b);"},
                                     {"set1", "self allowedstances(a);"},
                                     {"is", "report(self isstanceallowed(a));"}}));
    // Never set, every stance is allowed.
    EXPECT_EQ(RunDog("is", {Str("prone")}), One("int 1"));
    RunDog("set2", {Str("stand"), Str("crouch")});
    ExpectNoError();
    // Standing and crouching together make 3. Prone is a separate bit, so it is refused from here
    // on.
    EXPECT_EQ(actor_->allowedStances, 3);
    EXPECT_EQ(RunDog("is", {Str("prone")}), One("int 0"));
    EXPECT_EQ(RunDog("is", {Str("crouch")}), One("int 1"));

    // Standing at a claimed node that forbids crouching: only standing is
    // left; a node that permits none of the allowed stances leaves them all.
    pathnode node{};
    // Ten units from the dog, near enough to count as standing at the node.
    node.origin[0] = 10.0f;
    node.spawnflags = PNF_DONTCROUCH;
    actor_->sentient->node = &node;
    // The set of 3 loses crouching to the node's flag, which leaves standing alone.
    EXPECT_EQ(RunDog("is", {Str("crouch")}), One("int 0"));
    EXPECT_EQ(RunDog("is", {Str("stand")}), One("int 1"));
    // Now the node leaves nothing of stand and crouch, so the script's own set counts again. Prone
    // stays refused because it was not in that set, not because of the node.
    node.spawnflags = PNF_DONTSTAND | PNF_DONTCROUCH;
    EXPECT_EQ(RunDog("is", {Str("crouch")}), One("int 1"));
    EXPECT_EQ(RunDog("is", {Str("prone")}), One("int 0"));
    // Away from the node its flags do not count.
    node.origin[0] = 100.0f;
    node.spawnflags = PNF_DONTCROUCH;
    EXPECT_EQ(RunDog("is", {Str("crouch")}), One("int 1"));
    // The node is a local of this test, so the claim is dropped before it goes out of scope.
    actor_->sentient->node = nullptr;

    RunDog("none");
    ExpectError("no stances given in allowedStances()");
    RunDog("set1", {Str("sit")});
    ExpectError("invalid stance 'sit' in allowedStances()");
    // Neither refused call touched the stances set earlier.
    EXPECT_EQ(actor_->allowedStances, 3);
    // The error ends the function before report is reached, so the list is empty and does not hold
    // "int 0".
    EXPECT_EQ(RunDog("is", {Str("sit")}), std::vector<std::string>{});
    ExpectError("invalid stance 'sit' in isStanceAllowed()");
}

// --- Teleports ---------------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, TeleportAsksThePlayerOnlyBeyondTenUnitsAndMarksLongJumps)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({{"tp", "report(self teleport(a));"},
                                     {"tpa", "report(self teleport(a, b));"},
                                     {"force", "report(self forceteleport(a));"}}));
    // The mark for a long jump is flipped, not set, so two long jumps in a row bring it back to
    // where it was. The checks therefore compare with its value before the jump.
    const int bit = 2;
    // Goals reuse the dog's own height, so each distance below is measured across the floor only.
    const float z = dog_->r.currentOrigin[2];
    senses_.playerSeesAll = true;
    // By at most 10 units no sight trace is made, even with the player looking.
    EXPECT_EQ(RunDog("tp", {Vec(6, 8, z)}), One("int 1"));
    // From (0, 0) to (6, 8) is exactly 10 units, which still counts as a short hop.
    EXPECT_EQ(senses_.sightTraces, 0);
    EXPECT_NEAR(dog_->r.currentOrigin[0], 6.0f, 0.01f);
    EXPECT_EQ(dog_->s.lerp.eFlags & bit, 0);

    // Farther, a player who sees the goal refuses it.
    EXPECT_EQ(RunDog("tp", {Vec(6, 208, z)}), One("int 0"));
    EXPECT_GT(senses_.sightTraces, 0);
    EXPECT_NE(printed_.find("Teleport (of actor " + std::to_string(dog_->s.number) +
                            ") failed because player could see goal pos.\n"),
              std::string::npos);
    // The refused jump was 200 units north; the dog is still at y 8.
    EXPECT_NEAR(dog_->r.currentOrigin[1], 8.0f, 0.01f);

    // A player who sees only where the dog stands refuses it too.
    senses_.seesNear = true;
    // Near is the dog's own place. The goal 200 units away is outside the 60, so the goal check
    // passes and the refusal must come from the player seeing the actor, as the different message
    // shows.
    senses_.near[0] = 6.0f;
    senses_.near[1] = 8.0f;
    EXPECT_EQ(RunDog("tp", {Vec(6, 208, z)}), One("int 0"));
    EXPECT_NE(
        printed_.find("Teleport failed because player could see actor (" + std::to_string(dog_->s.number) + ").\n"),
        std::string::npos);
    senses_.seesNear = false;

    // Unseen: by 110 units the bit stays, by 200 it toggles.
    senses_.playerSeesAll = false;
    // From y 8 to y 118 is 110 units, and from there to y -82 is 200. The length at which the bit
    // flips lies between the two.
    EXPECT_EQ(RunDog("tp", {Vec(6, 118, z)}), One("int 1"));
    EXPECT_EQ(dog_->s.lerp.eFlags & bit, 0);
    EXPECT_EQ(RunDog("tp", {Vec(6, -82, z)}), One("int 1"));
    EXPECT_EQ(dog_->s.lerp.eFlags & bit, bit);
    EXPECT_NEAR(dog_->r.currentOrigin[1], -82.0f, 0.01f);
    // The movement code keeps its own copy of the origin, and it has to follow the entity's.
    EXPECT_NEAR(actor_->physics.origin[1], -82.0f, 0.01f);

    // Forced, the player's view does not matter and the bit stays.
    senses_.playerSeesAll = true;
    EXPECT_EQ(Run("force", dog_, {Vec(0, 0, z)}), One("int 1"));
    // This jump from y -82 to y 0 is about 82 units, shorter than the 110 that left the bit alone
    // above.
    EXPECT_EQ(dog_->s.lerp.eFlags & bit, bit);
    EXPECT_NEAR(dog_->r.currentOrigin[1], 0.0f, 0.01f);
    senses_.playerSeesAll = false;

    // Angles turn the entity, the request and the eyes.
    EXPECT_EQ(RunDog("tpa", {Vec(3, 0, z), Vec(0, 90, 0)}), One("int 1"));
    EXPECT_NEAR(dog_->r.currentAngles[1], 90.0f, 0.01f);
    EXPECT_NEAR(actor_->codeOrient.bodyYaw, 90.0f, 0.01f);
    EXPECT_NEAR(actor_->lookAngles[1], 90.0f, 0.01f);

    // Hung on another entity, a long teleport marks itself once.
    const int before = dog_->s.lerp.eFlags & bit;
    TagLink link{};
    dog_->tagLink = &link;
    EXPECT_EQ(RunDog("tp", {Vec(3, 200, z)}), One("int 1"));
    // The link is a local of the test, so the dog lets go of it before anything else runs.
    dog_->tagLink = nullptr;
    // One flip shows as the opposite of before. Had the jump marked itself twice, the two flips
    // would cancel and the bit would look unchanged.
    EXPECT_EQ(dog_->s.lerp.eFlags & bit, before ^ bit);
    // Puts the dog back at (3, 0), so that the goal of the next teleport is only 3 units away.
    EXPECT_EQ(Run("force", dog_, {Vec(3, 0, z)}), One("int 1"));

    // A short hop while stopping is refused.
    actor_->path.pointCount = 2;
    // The arrival still has 200 ms to run. Without it a 3 unit hop would be granted, like the 10
    // unit one at the start.
    actor_->path.arrivalTimer = level.time + 200;
    EXPECT_EQ(RunDog("tp", {Vec(0, 0, z)}), One("int 0"));
    EXPECT_NE(printed_.find("in mid-stopping.\n"), std::string::npos);
    EXPECT_NEAR(dog_->r.currentOrigin[0], 3.0f, 0.01f);
}

// --- May-move tests ------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, MayMoveNeedsFreeGroundASmallDropAndAClearWay)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({{"to", "report(self maymovetopoint(a));"},
                                     {"to2", "report(self maymovetopoint(a, b));"},
                                     {"between", "report(self maymovefrompointtopoint(a, b));"},
                                     {"between3", "report(self maymovefrompointtopoint(a, b, c));"}}));
    // Inside the pillar: refused before any prediction trace.
    g_sizedTraces = 0;
    EXPECT_EQ(RunDog("to", {Vec(120, 0, 0)}), One("int 0"));
    EXPECT_EQ(g_sizedTraces, 0);
    // A refused test does not stamp the time, which is still 0.
    EXPECT_EQ(actor_->lastMayMoveTime, 0);
    // Behind the pillar the way is blocked; across the open floor it is clear.
    EXPECT_EQ(RunDog("to", {Vec(200, 0, 0)}), One("int 0"));
    // The goal itself is free this time, so the answer needed prediction traces; the refusal comes
    // from the pillar on the way.
    EXPECT_GT(g_sizedTraces, 0);
    EXPECT_EQ(RunDog("to2", {Vec(0, 150, 0), Int(0)}), One("int 1"));
    // A granted test leaves its time in lastMayMoveTime, here level.time as SetUp set it.
    EXPECT_EQ(actor_->lastMayMoveTime, level.time);

    // Hung on another entity, the dog may move nowhere.
    TagLink link{};
    // The goal is the one just granted, so the link is the only thing that can turn the answer to
    // 0.
    dog_->tagLink = &link;
    EXPECT_EQ(RunDog("to2", {Vec(0, 150, 0), Int(0)}), One("int 0"));
    dog_->tagLink = nullptr;

    // Off the platform: a 64 unit drop fails the drop check only.
    EXPECT_EQ(RunDog("between", {Vec(-200, -200, 64), Vec(-200, -120, 0)}), One("int 0"));
    // The third argument of 0 leaves out the drop check. The same two points then pass, which
    // shows that the way down is otherwise clear.
    EXPECT_EQ(RunDog("between3", {Vec(-200, -200, 64), Vec(-200, -120, 0), Int(0)}), One("int 1"));
    // Up onto it the drop check does not matter: the way is blocked by its side.
    EXPECT_EQ(RunDog("between", {Vec(-200, -120, 0), Vec(-200, -200, 64)}), One("int 0"));
}

// --- Arrivals ------------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, ArrivalsStoreTheirOffsetAndYawUnlessAStateIsWaiting)
{
    ASSERT_NO_FATAL_FAILURE(
        Prepare({{"cover", "self startcoverarrival(a, b);"}, {"traverse", "self starttraversearrival(a, b);"}}));
    // Arrival goals are given as points but stored as offsets from the dog. Using the dog's own
    // height makes the stored z 0: (20, 10, z) becomes (20, 10, 0).
    const float z = dog_->r.currentOrigin[2];
    // Moving at first, so that the arrival's clearing of the velocity can be seen.
    actor_->physics.velocity[0] = 50.0f;
    RunDog("cover", {Vec(20, 10, z), Num(75)});
    ExpectNoError();
    ExpectVec3Near(actor_->arrivalOffset, 20.0f, 10.0f, 0.0f, "offset");
    EXPECT_FLOAT_EQ(actor_->arrivalYaw, 75.0f);
    EXPECT_FLOAT_EQ(actor_->physics.velocity[0], 0.0f);
    EXPECT_NEAR(actor_->desiredangle, 75.0f, 0.01f);
    // Carries out what the cover arrival queued. Left waiting, it would make the traversal arrival
    // below do nothing, as the last part of this test shows for a cover arrival.
    Actor_ProcessStateTransitions(actor_);

    // A traversal arrival pushes the negotiation state.
    RunDog("traverse", {Vec(-5, 0, z), Num(10)});
    EXPECT_TRUE(Actor_IsStateQueued(actor_, AIS_NEGOTIATION));
    ExpectVec3Near(actor_->arrivalOffset, -5.0f, 0.0f, 0.0f, "offset");

    // With that push still waiting, a cover arrival does nothing at all.
    actor_->physics.velocity[0] = 50.0f;
    // Offset, yaw and speed all differ from the present ones, so any effect of this call would
    // show.
    RunDog("cover", {Vec(40, 0, z), Num(200)});
    ExpectVec3Near(actor_->arrivalOffset, -5.0f, 0.0f, 0.0f, "offset");
    EXPECT_FLOAT_EQ(actor_->physics.velocity[0], 50.0f);
}

// --- What the last move hit and the motion ------------------------------------------------------

TEST_F(MoveMethodsTest, TheLastMoveTellsWhatItHitAndWhichWayItWent)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({{"hit", "report(self gethitenttype());"},
                                     {"hityaw", "report(self gethityaw());"},
                                     {"ground", "report(self getgroundenttype());"},
                                     {"deflected", "report(self isdeflected());"},
                                     {"motion", "report(self getmotionangle());"}}));
    ActorPhysicsState &physics = actor_->physics;
    gentity *crate = G_Spawn();
    // This flag makes a hit read as "obstacle". The player below is an entity too, but without the
    // flag it reads as "world".
    crate->flags |= 0x2000000;
    struct HitCase
    {
        int entity;
        const char *type;
    };
    // The same cases go through both the bump and the ground entity, because the two methods share
    // one way of naming them.
    const HitCase hits[] = {{ENTITYNUM_NONE_GROUND, "string none"},
                            {ENTITYNUM_WORLD_GROUND, "string world"},
                            {crate->s.number, "string obstacle"},
                            {player_->s.number, "string world"}};
    for (const HitCase &c : hits)
    {
        physics.bumpEntityNum = c.entity;
        physics.groundEntityNum = static_cast<uint16_t>(c.entity);
        EXPECT_EQ(RunDog("hit"), One(c.type)) << c.entity;
        EXPECT_EQ(RunDog("ground"), One(c.type)) << c.entity;
    }
    physics.bumpEntityNum = ENTITYNUM_NONE_GROUND;
    // An error and not a default: the function ends before it reports a yaw.
    EXPECT_EQ(RunDog("hityaw"), std::vector<std::string>{});
    ExpectError("nothing was hit");
    // A wall to the north pushes back south: the hit lies at yaw 90.
    physics.bumpEntityNum = ENTITYNUM_WORLD_GROUND;
    physics.bumpNormal[0] = 0.0f;
    physics.bumpNormal[1] = -1.0f;
    // The normal (0, -1) points back at the dog; reversed it is (0, 1), whose yaw is 90.
    EXPECT_EQ(RunDog("hityaw"), One("float 90"));
    physics.bumpedThisFrame = 1;
    EXPECT_EQ(RunDog("deflected"), One("int 1"));
    physics.bumpedThisFrame = 0;
    EXPECT_EQ(RunDog("deflected"), One("int 0"));

    // Moving north while facing east is 90 degrees left; standing still
    // without a path gives the entity's own yaw back negated.
    dog_->r.currentAngles[1] = 0.0f;
    physics.velocity[0] = 0.0f;
    physics.velocity[1] = 10.0f;
    // The velocity's yaw minus the entity's: 90 - 0 = 90.
    EXPECT_EQ(RunDog("motion"), One("float 90"));
    physics.velocity[1] = -10.0f;
    dog_->r.currentAngles[1] = 135.0f;
    // Going south is yaw -90, and -90 - 135 = -225, which wraps to 135.
    EXPECT_EQ(RunDog("motion"), One("float 135"));
    physics.velocity[1] = 0.5f;
    // Half a unit per second counts as standing still, so the velocity's direction is not used.
    // With no path either, the result is 0 - 135 = -135.
    EXPECT_EQ(RunDog("motion"), One("float -135"));
}

// --- Look-at -------------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, LookAtNeedsItsNodesAndKeepsItsSpeedAtLeastTwenty)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({{"nodes", "self setlookatanimnodes(a, b, c);"},
                                     {"look", "self setlookat(a);"},
                                     {"look2", "self setlookat(a, b);"},
                                     {"limits", "self setlookatyawlimits(a, b, c);"},
                                     {"stop", "self stoplookat();"},
                                     {"stop1", "self stoplookat(a);"}}));
    RunDog("look", {Vec(0, 100, 0)});
    ExpectError("LookAt Called without setLookAtAnimNodes being called first.");
    EXPECT_EQ(actor_->lookAtHasTarget, 0);
    // Plain integers are not animations, so the call must fail. The test asks only that some error
    // is given, not which one.
    RunDog("nodes", {Int(1), Int(2), Int(3)});
    EXPECT_NE(error_, "");
    EXPECT_EQ(actor_->lookAtActive, 0);

    // Sets the nodes directly in C++, past the script method that has just refused integers, so
    // that the look-at requests below can be made.
    Actor_SetLookAtAnimNodes(actor_, 1, 2, 3);
    // Below the least speed of 20. The call without a speed keeps the stored one but still lifts
    // it, so 5 becomes 20; a given 15 becomes 20 as well, and 60 stays.
    actor_->lookAtMaxSpeed = 5.0f;
    RunDog("look", {Vec(0, 100, 0)});
    ExpectNoError();
    EXPECT_EQ(actor_->lookAtHasTarget, 1);
    ExpectVec3Near(actor_->lookAtPos, 0.0f, 100.0f, 0.0f, "look-at point");
    EXPECT_FLOAT_EQ(actor_->lookAtMaxSpeed, 20.0f);
    RunDog("look2", {Vec(0, 100, 0), Num(15)});
    EXPECT_FLOAT_EQ(actor_->lookAtMaxSpeed, 20.0f);
    RunDog("look2", {Vec(0, 100, 0), Num(60)});
    EXPECT_FLOAT_EQ(actor_->lookAtMaxSpeed, 60.0f);

    // Stopping drops the target but not the speed. Only the form with an argument changes it.
    RunDog("stop");
    EXPECT_EQ(actor_->lookAtHasTarget, 0);
    EXPECT_FLOAT_EQ(actor_->lookAtMaxSpeed, 60.0f);
    RunDog("stop1", {Num(90)});
    EXPECT_FLOAT_EQ(actor_->lookAtMaxSpeed, 90.0f);

    // A rate of 0 is not stored as 0, which would keep the head from ever turning; it becomes
    // 9999.
    RunDog("limits", {Num(30), Num(45), Num(0)});
    ExpectNoError();
    EXPECT_FLOAT_EQ(actor_->lookAtLeftLimit, 30.0f);
    EXPECT_FLOAT_EQ(actor_->lookAtRightLimit, 45.0f);
    EXPECT_FLOAT_EQ(actor_->lookAtRightRate, 9999.0f);
}

// --- Sight -------------------------------------------------------------------------------------------

TEST_F(MoveMethodsTest, CanSeeUsesTheCachedSightOfASentientForItsAge)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({{"see", "report(self cansee(a));"}, {"see2", "report(self cansee(a, b));"}}));
    dog_->r.currentAngles[1] = 180.0f;  // facing the player
    // The gaze is turned along with the body, as the two are kept apart and the player stands
    // behind a dog facing east.
    Actor_SetLookAngles(actor_, 0.0f, 180.0f);
    senses_.playerSeesAll = true;
    ScriptRowArg player{ScriptRowArg::ENTITY};
    player.ent = player_;
    // This run records the sight at the present level time; the age of that record decides the
    // next two answers.
    EXPECT_EQ(RunDog("see", {player}), One("int 1"));
    // Within 250 ms the recorded sight stands; an age of 50 ms asks again.
    senses_.playerSeesAll = false;
    level.time += 100;
    EXPECT_EQ(RunDog("see", {player}), One("int 1"));
    // The age is given in seconds: 0.05 is 50 ms. The record is 100 ms old, so it is too old for
    // this call although the one before still accepted it.
    EXPECT_EQ(RunDog("see2", {player, Num(0.05)}), One("int 0"));

    // An entity without a sentient is tested at once.
    gentity *crate = G_Spawn();
    // Halfway to the player, so in front of the dog now that it faces west.
    LinkCube(crate, -100.0f, 0.0f, 30.0f, 0);
    ScriptRowArg box{ScriptRowArg::ENTITY};
    box.ent = crate;
    // The two answers differ at the same level time, which a recorded sight would not allow.
    EXPECT_EQ(RunDog("see", {box}), One("int 0"));
    senses_.playerSeesAll = true;
    EXPECT_EQ(RunDog("see", {box}), One("int 1"));
}

// --- Modes of motion: lerp and prediction -----------------------------------------------------------

TEST(ActorMethodTable, ALookupByExactNameHandsBackTheTablesOwnName)
{
    const std::string wanted = "predictanim";
    // The cursor goes in and out: on success the lookup moves it from the caller's text to the
    // table's.
    const char *cursor = wanted.c_str();
    EXPECT_NE(Actor_GetMethod(&cursor), nullptr);
    EXPECT_STREQ(cursor, "predictanim");
    // Compares addresses, not letters: the text is the same, but it must no longer be the caller's
    // buffer.
    EXPECT_NE(cursor, wanted.c_str());
    // Only the case differs. The lookup fails and must leave the cursor on the caller's text.
    const std::string other = "PredictAnim";
    cursor = other.c_str();
    EXPECT_EQ(Actor_GetMethod(&cursor), nullptr);
    EXPECT_EQ(cursor, other.c_str());
}

// Shows that the two methods want opposite modes: lerpposition works only under "nophysics", while
// prediction is refused there. The modes are switched by setting animMode directly, and the
// prediction leaves the dog at about x 10, where the lerp then starts.
TEST_F(MoveMethodsTest, LerpAndPredictionNeedTheirAnimModes)
{
    ASSERT_NO_FATAL_FAILURE(Prepare({{"lerp", "self lerpposition(a, b);"},
                                     {"predict", "self predictoriginandangles();"},
                                     {"panim", "self predictanim();"}}));
    RunDog("lerp", {Vec(10, 0, 0), Vec(0, 45, 0)});
    ExpectError("cannot lerp position if animMode is not 'nophysics'");
    // The refused lerp moved nothing.
    EXPECT_NEAR(dog_->r.currentOrigin[0], 0.0f, 0.01f);

    // The frame's prediction moves the dog by its root motion in the
    // gravity mode and keeps its motion mode.
    ai_rootMotion = StepForward;
    actor_->moveMode = 1;
    RunDog("predict");
    ExpectNoError();
    // One frame of StepForward from x 0. The margin of half a unit leaves room for what the
    // movement code does on the way.
    EXPECT_NEAR(dog_->r.currentOrigin[0], 10.0f, 0.5f);
    EXPECT_EQ(actor_->moveMode, 1);
    RunDog("panim");
    ExpectNoError();

    // The number that "nophysics" stands for in the animation mode test above.
    actor_->animMode = 8;
    RunDog("predict");
    ExpectError("cannot predict when using no physics");
    RunDog("lerp", {Vec(30, 0, 0), Vec(0, 45, 0)});
    ExpectNoError();
    ExpectVec3Near(dog_->r.currentOrigin, 30.0f, 0.0f, 0.0f, "origin");
    // The velocity is the distance covered times 20 steps a second: 20 units give 400. The margin
    // of 10 is the half unit allowed on the starting x, times the same 20.
    EXPECT_NEAR(actor_->physics.velocity[0], 20.0f * (30.0f - 10.0f), 10.0f);
    EXPECT_NEAR(dog_->r.currentAngles[1], 45.0f, 0.01f);
    EXPECT_NEAR(actor_->desiredangle, 45.0f, 0.01f);
    // A lerped dog no longer counts as standing on anything.
    EXPECT_EQ(actor_->physics.groundEntityNum, ENTITYNUM_NONE_GROUND);
}

// --- The small switches and queries ---------------------------------------------------------------

TEST_F(MoveMethodsTest, SwitchesAndQueriesWithoutAPathOrEnemy)
{
    // animcustom is handed ::flag, so the function "flag" has to be in the same compiled script.
    ASSERT_NO_FATAL_FAILURE(Prepare({{"push", "self pushplayer(a);"},
                                     {"pitch", "self clearpitchorient();"},
                                     {"within", "report(self withinapproxpathdist(a));"},
                                     {"direct", "report(self ispathdirect());"},
                                     {"motion", "report(self getmotionangle());"},
                                     {"attack", "report(self canattackenemynode());"},
                                     {"start", "report(self getnegotiationstartnode());"},
                                     {"end", "report(self getnegotiationendnode());"},
                                     {"likely", "report(self getanglestolikelyenemypath());"},
                                     {"flag", "self flagenemyunattackable();"},
                                     {"custom", "self animcustom(::flag);"},
                                     {"prone", "report(self checkprone(a, b, c));"}}));
    RunDog("push", {Int(1)});
    // Pushing means that the dog's own moves no longer collide with this content bit; turning it
    // off puts the bit back in the mask.
    EXPECT_EQ(actor_->physics.clipMask & 0x2000000, 0);
    RunDog("push", {Int(0)});
    EXPECT_EQ(actor_->physics.clipMask & 0x2000000, 0x2000000);

    // Both start at 1, so that the clearing can be seen.
    actor_->bodyBlend.corpseOrient = actor_->bodyBlend.pitchOrient = 1;
    RunDog("pitch");
    EXPECT_EQ(actor_->bodyBlend.corpseOrient, 0);
    EXPECT_EQ(actor_->bodyBlend.pitchOrient, 0);

    // Without a path or enemy the yes-or-no questions answer 0 and those for a node or angles give
    // undefined; none of them is an error.
    const std::pair<const char *, std::string> noPath[] = {
        {"direct", "int 0"}, {"attack", "int 0"}, {"start", "undefined"}, {"end", "undefined"}, {"likely", "undefined"},
    };
    for (const auto &[name, report] : noPath)
    {
        EXPECT_EQ(RunDog(name), One(report)) << name;
        ExpectNoError();
    }
    // With no path there is no distance left to cover, so 50 is enough.
    EXPECT_EQ(RunDog("within", {Num(50)}), One("float 1"));

    // A straight path 200 long whose lookahead reaches its end.
    ActorPath &path = actor_->path;
    Path_InitRecord(&path);
    // Points are stored from the goal back to the start: index 0 is the goal at x 200, which also
    // carries the direction and length of the segment leading to it, and index 1 is where the dog
    // stands.
    path.pointCount = path.totalPointCount = 2;
    path.points[0] = {{200.0f, 0.0f, 0.0f}, {1.0f, 0.0f}, 200.0f, -1};
    path.points[1] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f, -1};
    // South on purpose, although the path runs east: the motion check below can give -90 only by
    // reading the lookahead, not the segment's direction.
    path.lookaheadDir[0] = 0.0f;
    path.lookaheadDir[1] = -1.0f;
    path.lookaheadDist = 200.0f;
    path.currentSegLength = 200.0f;
    EXPECT_EQ(RunDog("within", {Num(250)}), One("float 1"));
    // The path is 200 long, so 250 covers it and 150 does not.
    EXPECT_EQ(RunDog("within", {Num(150)}), One("float 0"));
    // Reaching the end is not enough: the path counts as direct only once the lookahead is also
    // marked as good, in the next step.
    path.flags = PATH_FLAG_NO_LOOKAHEAD | PATH_FLAG_LOOKAHEAD_AT_END;
    EXPECT_EQ(RunDog("direct"), One("int 0"));
    path.flags |= PATH_FLAG_LOOKAHEAD_OK;
    EXPECT_EQ(RunDog("direct"), One("int 1"));
    // Standing still on it, the motion is the lookahead's way: south.
    EXPECT_EQ(RunDog("motion"), One("float -90"));
    // Emptied again, so that the enemy and prone checks below run without a path.
    Path_InitRecord(&path);

    // With the player as its exposed enemy, the enemy turns unattackable.
    Sentient_SetEnemy(actor_->sentient, player_, 0);
    RunDog("flag");
    // The largest int, a time the level clock does not get past, so the mark has no end of its
    // own.
    EXPECT_EQ(Actor_SentientInfo(actor_, player_->sentient)->unattackableUntil, 2147483647);
    EXPECT_EQ(actor_->eSubState[actor_->stateLevel], 101);  // exposed, out of combat

    // The dog has no custom-animation state: the push is refused.
    RunDog("custom");
    ExpectNoError();
    // The refusal is silent: no error, and nothing queued.
    EXPECT_FALSE(Actor_IsStateQueued(actor_, AIS_CUSTOMANIM));

    // A prone body fits on the open floor, not inside the pillar.
    EXPECT_EQ(RunDog("prone", {Vec(-60, 60, 0), Num(0), Int(0)}), One("int 1"));
    // The middle of the pillar, the same spot the may-move test refuses.
    EXPECT_EQ(RunDog("prone", {Vec(120, 0, 0), Num(0), Int(0)}), One("int 0"));
}
}  // namespace
