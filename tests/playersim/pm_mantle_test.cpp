// Mantling on the box world with a ledge: the check and its debug texts,
// the climbing row, the climb driven by the animations' root motion, the
// climb over an obstacle, mount offers, the view yaw cap and the check of
// the animations' translations.
#include "tests/playersim/pm_test_support.h"

#include "animation/animation.h"
#include "tools/writers/level_clips.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/mod_folder_fs.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>

// A macro rather than a constant, because WriteMoveClip joins it to the neighbouring string
// literals when it builds the path of a clip.
#define MANTLE_TEST_GAME "mods/mantletest"

namespace
{
// These three are surface flags, the first number given to world.AddBox. kMantleContents goes in
// the separate contents argument, so a brush can have the contents and yet carry none of the
// flags.
constexpr int kMantleOn = 0x2000000;
constexpr int kMantleOver = 0x4000000;
constexpr int kMount = 0x8000000;
constexpr int kMantleContents = 0x1000000;

// The index here is the row that mantleState.transIndex holds. Entry 0 of the animation set is the
// parent of the clips, so row 0 is set entry 1 and row 6 is entry 7.
const char *const kClimbNames[7] = {"mp_mantle_up_57", "mp_mantle_up_51", "mp_mantle_up_45", "mp_mantle_up_39",
                                    "mp_mantle_up_33", "mp_mantle_up_27", "mp_mantle_up_21"};
// Runs parallel to kClimbNames: the units that the clip of the same row climbs. The rows are 6
// units apart, so a ledge midway between two of them is 3 from both.
const float kClimbHeights[7] = {57.0f, 51.0f, 45.0f, 39.0f, 33.0f, 27.0f, 21.0f};
const char *const kOverNames[3] = {"mp_mantle_over_high", "mp_mantle_over_mid", "player_mantle_over_low"};

// The fixture writes its own small clips into a mod folder and builds the real mantle animation
// set from them, so the expected positions and times follow from numbers chosen here. Tests either
// call Check for a single Mantle_Check or RunCommand for whole movement steps. Some call SetUp
// again between cases, so SetUp must reset the state without a TearDown before it.
class PmMantleTest : public PmTest
{
protected:
    // The mod folder is started once for the whole suite, which is why base_ and home_ are static.
    // The clips inside it are written again by the tests that need them.
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        PmTest_RegisterDvars();
        ASSERT_TRUE(TestFs_StartModFolderOnce("mantle", MANTLE_TEST_GAME, base_, home_));
    }

    void SetUp() override
    {
        PmTest::SetUp();
        // The animation set lives in hunk memory that came through Alloc. Its pointer is dropped
        // before the hunk is cleared, so it never points into released memory.
        Mantle_ClearAnimTree();
        Hunk_ClearAll();
        Test_UseFastFile(false);
        legs.clear();
        // Stands in for the leg animation call and records the movement type, negated when the
        // call was not forced. A test that finds 23 in legs has thereby also checked the force
        // argument. The lambda captures nothing and reaches legs only because that is static.
        bg_moveSeams.animScriptAnimation = [](PlayerNetState *, int, int moveType, bool force) {
            legs.push_back(force ? moveType : -moveType);
            return 1;
        };
        *BG_PlayerSideState(0) = PlayerMoveSideState{};
    }

    void TearDown() override
    {
        // Same order as in SetUp: first the set that points into the hunk, then the hunk.
        Mantle_ClearAnimTree();
        Hunk_ClearAll();
        PmTest::TearDown();
    }

    // A two-frame clip whose root moves from 0 to the translation.
    static void WriteMoveClip(const char *name, float x, float z)
    {
        WriteWholeFile(home_ + "/" MANTLE_TEST_GAME "/xanim/" + name, TestAnim_RootMotionClip(x, z).Build().bytes);
    }

    // The ten mantle animations with the root motion of their rows.
    static void WriteMantleClips(float climbX = 16.0f)
    {
        // With the default climbX a clip moves 16 forward and its row's height up, which is the
        // motion Mantle_BuildAnimTree accepts. Another climbX makes clips for the rejection test.
        for (int row = 0; row < 7; row++)
            WriteMoveClip(kClimbNames[row], climbX, kClimbHeights[row]);
        // The three over clips share one motion, 31 forward and 18 down, so the end of a climb
        // over does not depend on which of them is picked.
        for (const char *name : kOverNames)
            WriteMoveClip(name, 31.0f, -18.0f);
    }

    // Passed to Mantle_BuildAnimTree as its allocator. Memory from here lasts until the next
    // Hunk_ClearAll.
    static void *Alloc(int size) { return Hunk_AllocAlign(size, 4); }

    // The clips must be on disk before the build reads them. A test that calls SetUp again must
    // call this again too, since SetUp drops the set.
    void BuildMantleAnims()
    {
        WriteMantleClips();
        Mantle_BuildAnimTree(Alloc);
        ASSERT_NE(Mantle_AnimSet(), nullptr);
    }

    // Takes a row and adds 1 to skip the parent entry, while OverLength below takes the set entry
    // itself. Row 3 is therefore entry 4, and the over clip that follows it in these tests is
    // entry 9.
    static int ClimbLength(int row) { return XAnim_LeafDurationMs(Mantle_AnimSet(), row + 1); }
    static int OverLength(int entry) { return XAnim_LeafDurationMs(Mantle_AnimSet(), entry); }

    // A ledge of the height straight ahead (+x) from x = 30, with a mantle
    // brush of the surface flags on its face.
    void Ledge(float height, int mantleFlags = kMantleOn, float depth = 100.0f)
    {
        // The solid part starts at x = 30 and its top is the height to climb. A depth of 1 turns
        // the ledge into a thin wall with open space behind it.
        const float mins[3] = {30.0f, -100.0f, 0.0f};
        const float maxs[3] = {30.0f + depth, 100.0f, height};
        world.AddBox(mins, maxs);
        // The mantle brush is one unit thick, from x = 29 to 30, and as high as the solid box
        // behind it. It only marks the face; the search for a ledge needs the solid box as well.
        const float brushMins[3] = {29.0f, -100.0f, 0.0f};
        const float brushMaxs[3] = {30.0f, 100.0f, height};
        world.AddBox(brushMins, brushMaxs, mantleFlags, kMantleContents);
    }

    // Only the yaw varies, so the forward vector stays level. The step length is given twice, as
    // 50 ms and 0.05 s, and the two must agree.
    PlayerMoveStep Step(float yaw = 0.0f)
    {
        PlayerMoveStep step = {};
        const float angles[3] = {0.0f, yaw, 0.0f};
        Math_AnglesToVectors(angles, step.forward, step.right, step.up);
        step.msec = 50;
        step.frametime = 0.05f;
        return step;
    }

    // One direct check with the buttons; returns what mantle_debug printed.
    std::string Check(int buttons = 0, float yaw = 0.0f)
    {
        // Starting from an empty command keeps the buttons of an earlier check from leaking into
        // this one.
        pm->command = InputCommand{};
        // The same 50 ms as in Step, so that the command and the step describe one span of time.
        pm->command.serverTime = ps->commandTime + 50;
        pm->command.buttons = buttons;
        // This mask has no bit in common with kMantleContents, so the ledge's solid box blocks the
        // player's movement but the mantle brush on its face does not.
        pm->traceMask = 0x2818011u;
        pm->callbackRow = 1;
        // The view in the player state and the vectors in the step are made from the same yaw. A
        // test that set only one of them would have the player look and move in different
        // directions.
        ps->viewangles[1] = yaw;
        PlayerMoveStep step = Step(yaw);
        PrintCapture capture;
        Mantle_Check(pm.get(), &step);
        return capture.Text();
    }

    static inline std::string base_;
    static inline std::string home_;
    // Positive entries were forced, negative ones were not; see the lambda in SetUp.
    static inline std::vector<int> legs;
};

TEST_F(PmMantleTest, TheAnimationSetHoldsTheTenClimbsAndChecksTheirMotion)
{
    BuildMantleAnims();
    const XAnimSet *set = Mantle_AnimSet();
    // Seven climbs and three over animations make ten children, and their parent entry makes
    // eleven.
    EXPECT_EQ(XAnim_SetEntryCount(set), 11);
    EXPECT_EQ(XAnim_ChildCount(set, 0), 10);
    EXPECT_GT(ClimbLength(0), 0);
    // A second build keeps the first set.
    Mantle_BuildAnimTree(Alloc);
    EXPECT_EQ(Mantle_AnimSet(), set);

    // A climb that does not move its row's 16 units forward ends the map.
    Mantle_ClearAnimTree();
    // The set has to be dropped before the bad clips are built. As the check above shows, a build
    // with a set in place keeps that set, and the new clips would not be looked at.
    Hunk_ClearAll();
    // All seven climbs now move 10 units instead of 16. The message below names mp_mantle_up_57,
    // the climb of row 0.
    WriteMantleClips(10.0f);
    const CapturedError error = Test_CaptureError([] { Mantle_BuildAnimTree(Alloc); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("Mantle anim [mp_mantle_up_57] has X translation 10.000000, should be 16.000000"),
              std::string::npos)
        << error.message;
    EXPECT_EQ(Mantle_AnimSet(), nullptr) << "a rejected set is not used";
}

// One scene and one player state per row, each made to fail for a single reason. The jump button
// is held throughout, so a check that passed by mistake would start a climb and show up in the
// flags.
TEST_F(PmMantleTest, EveryFailedCheckSaysWhy)
{
    BuildMantleAnims();
    // Check can return the reasons only while this setting makes Mantle_Check print them.
    SetDvar("mantle_debug", "1");
    const struct
    {
        const char *label;
        int setup;  // 0 ledge, 1 no brush, 2 brush without flags, 3 inside the brush
        int pmType;
        int pmFlags;
        int eFlags;
        float yaw;
        const char *reason;
    } cases[] = {
        {"dead", 0, MOVE_DEAD, 0, 0, 0.0f, "Mantle Failed: Player is dead"},
        {"already mantling", 0, MOVE_NORMAL, PMF_MANTLING, 0, 0.0f, "Mantle Failed: Player already mantling"},
        {"crouched", 0, MOVE_NORMAL, 0, 0x4, 0.0f, "Mantle Failed: Player not standing"},
        {"prone", 0, MOVE_NORMAL, 0, 0x8, 0.0f, "Mantle Failed: Player not standing"},
        {"no brush", 1, MOVE_NORMAL, 0, 0, 0.0f, "Mantle Failed: No mantle surface found"},
        {"brush without flags", 2, MOVE_NORMAL, 0, 0, 0.0f,
         "Mantle Failed: No mantle surface with MANTLE_ON, MANTLE_OVER or MOUNT found"},
        {"inside the brush", 3, MOVE_NORMAL, 0, 0, 0.0f, "Mantle Failed: Mantle brush is too thick"},
        {"looking 65 degrees aside", 0, MOVE_NORMAL, 0, 0, 65.0f, "Mantle Failed: Player is not facing mantle surface"},
    };
    for (const auto &c : cases)
    {
        // The boxes of the case before are removed, and with them the floor, so the floor is set
        // again. Setup 1 then adds nothing and leaves a world without any mantle brush.
        world.Clear();
        world.SetFloor(0.0f);
        if (c.setup == 0)
        {
            Ledge(50.0f);
        }
        else if (c.setup == 2)
        {
            // The brush stands where Ledge would put it and has the mantle contents but no surface
            // flag. It is found and then refused, which gives a different reason from finding no
            // brush at all.
            const float mins[3] = {29.0f, -100.0f, 0.0f};
            const float maxs[3] = {30.0f, 100.0f, 50.0f};
            world.AddBox(mins, maxs, 0, kMantleContents);
        }
        else if (c.setup == 3)
        {
            // The brush reaches from x = -50 to 50, so the player at x = 0 starts inside it.
            const float mins[3] = {-50.0f, -100.0f, 0.0f};
            const float maxs[3] = {50.0f, 100.0f, 50.0f};
            world.AddBox(mins, maxs, kMantleOn, kMantleContents);
        }
        ps->pm_type = c.pmType;
        ps->pm_flags = c.pmFlags;
        ps->eFlags = c.eFlags;
        // The player stands close enough for the range at any of the yaws.
        ps->origin[0] = c.yaw != 0.0f ? 20.0f : 0.0f;
        const std::string printed = Check(BUTTON_JUMP, c.yaw);
        // Searching backwards from position 0 can only match at the very start, so this asks that
        // the text begins with the header.
        EXPECT_EQ(printed.rfind("====== Mantle Debug ======\n", 0), 0u) << c.label << ": " << printed;
        EXPECT_NE(printed.find(std::string(c.reason) + "\n"), std::string::npos) << c.label << ": " << printed;
        // Compared with the flags the case began with, not with 0, because the player who was
        // already mantling must keep his flag.
        EXPECT_EQ(ps->pm_flags & PMF_MANTLING, c.pmFlags & PMF_MANTLING) << c.label;
        EXPECT_EQ(ps->mantleState.flags & 0x10, 0) << c.label;
    }

    // The ledge of the last case is still in the world and the player state is put back to normal,
    // so only the setting is left as a reason to refuse.
    SetDvar("mantle_enable", "0");
    ps->pm_type = MOVE_NORMAL;
    ps->pm_flags = 0;
    ps->eFlags = 0;
    ps->origin[0] = 0.0f;
    EXPECT_NE(Check(BUTTON_JUMP).find("Mantle Failed: Not enabled\n"), std::string::npos);
}

// The heights 60, 40 and 20 are tried from the top down, and the search ends at the first one that
// works. The expected texts are matched as one string, which also checks their order and that
// nothing is printed between them.
TEST_F(PmMantleTest, LedgeChecksTryThreeHeightsAndReportEachFailure)
{
    BuildMantleAnims();
    SetDvar("mantle_debug", "1");
    // No solid ledge behind the brush: no height finds one.
    const float mins[3] = {29.0f, -100.0f, 0.0f};
    const float maxs[3] = {30.0f, 100.0f, 50.0f};
    world.AddBox(mins, maxs, kMantleOn, kMantleContents);
    std::string printed = Check(BUTTON_JUMP);
    EXPECT_NE(printed.find("Checking for ledge at 60.000000 units\nMantle Failed: Can't find ledge\n"
                           "Checking for ledge at 40.000000 units\nMantle Failed: Can't find ledge\n"
                           "Checking for ledge at 20.000000 units\nMantle Failed: Can't find ledge\n"),
              std::string::npos)
        << printed;

    // A ledge at 30 under a ceiling at 75: at 60 the way forward is blocked,
    // at 40 the ledge has no room for a crouched player, at 20 the ledge
    // itself blocks.
    world.Clear();
    world.SetFloor(0.0f);
    Ledge(30.0f);
    // The ledge top is at 30 and the ceiling at 75, which leaves 45 units, too little for a
    // crouched player. The later scene leaves 85 - 30 = 55, enough to crouch but not to stand.
    const float ceilingMins[3] = {25.0f, -100.0f, 75.0f};
    const float ceilingMaxs[3] = {200.0f, 100.0f, 200.0f};
    world.AddBox(ceilingMins, ceilingMaxs);
    printed = Check(BUTTON_JUMP);
    EXPECT_NE(printed.find("Checking for ledge at 60.000000 units\nMantle Failed: Forward movement is blocked\n"
                           "Checking for ledge at 40.000000 units\nMantle Failed: Player can't fit crouched on ledge\n"
                           "Checking for ledge at 20.000000 units\nMantle Failed: Forward movement is blocked\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(ps->pm_flags & PMF_MANTLING, 0);

    // With the ceiling at 85 the ledge is found at 40 and the search stops;
    // the player cannot stand at the ledge, so he climbs crouched.
    world.Clear();
    world.SetFloor(0.0f);
    Ledge(30.0f);
    const float highMins[3] = {25.0f, -100.0f, 85.0f};
    world.AddBox(highMins, ceilingMaxs);
    printed = Check(BUTTON_JUMP);
    EXPECT_NE(printed.find("Checking for ledge at 40.000000 units\nMantle available!\n"), std::string::npos) << printed;
    // A line for 20 units would mean that the search went on after it had already found the ledge
    // at 40.
    EXPECT_EQ(printed.find("at 20.000000"), std::string::npos) << printed;
    ASSERT_NE(ps->pm_flags & PMF_MANTLING, 0);
    // Flag 0x4 marks the crouched climb. Flag 0x8, which a climb onto an open ledge sets, has to
    // stay clear under this ceiling.
    EXPECT_NE(ps->mantleState.flags & 0x4, 0);
    EXPECT_EQ(ps->mantleState.flags & 0x8, 0);
}

TEST_F(PmMantleTest, TheNearestRowIsChosenAndTheEarlierOneOnATie)
{
    BuildMantleAnims();
    // Ties: 48 is 3 from both 51 and 45 and takes row 1; 42, 30 and 24 fall between two rows in
    // the same way. Heights beyond the ends of the table use the end rows, so 60 takes row 0 and
    // 19 takes row 6.
    const struct
    {
        float height;
        int row;
    } cases[] = {{50.0f, 1}, {48.0f, 1}, {57.0f, 0}, {60.0f, 0}, {42.0f, 2}, {30.0f, 4}, {24.0f, 5}, {19.0f, 6}};
    for (const auto &c : cases)
    {
        // The check before started a climb and moved the player, so each height begins with a
        // fresh player. SetUp also drops the animation set, hence the rebuild.
        SetUp();
        BuildMantleAnims();
        Ledge(c.height);
        Check(BUTTON_JUMP);
        ASSERT_NE(ps->pm_flags & PMF_MANTLING, 0) << c.height;
        EXPECT_EQ(ps->mantleState.transIndex, c.row) << c.height;
    }
}

TEST_F(PmMantleTest, WithoutJumpTheClimbIsOnlyOffered)
{
    BuildMantleAnims();
    Ledge(50.0f);
    Check();
    // Flag 0x10 is the hint that a climb is possible. Without jump nothing else starts: the
    // mantling flag stays clear and the player is not moved.
    EXPECT_NE(ps->mantleState.flags & 0x10, 0);
    EXPECT_EQ(ps->pm_flags & PMF_MANTLING, 0);
    EXPECT_FLOAT_EQ(ps->origin[0], 0.0f);
    // The driver clears the hint in the next step before it checks again.
    Mantle_ClearHintFlags(ps.get());
    EXPECT_EQ(ps->mantleState.flags & 0x10, 0);

    // With jump the player is put where the animation must start to end on the ledge.
    Check(BUTTON_JUMP);
    ASSERT_NE(ps->pm_flags & PMF_MANTLING, 0);
    // This eFlag accompanies the climb; the test of a whole climb checks that it is gone at the
    // end.
    EXPECT_NE(ps->eFlags & 0x8000, 0);
    EXPECT_TRUE(pm->mantleStarted);
    EXPECT_EQ(pm->mantleDuration, ClimbLength(1));
    EXPECT_NEAR(pm->mantleEndOrigin[0], 16.0f, 0.01f);
    EXPECT_NEAR(pm->mantleEndOrigin[2], 50.0f, 0.1f);
    // Row 1 climbs 16 forward and 51 up.
    EXPECT_NEAR(ps->origin[0], 0.0f, 0.01f);
    // The ledge is 50 high but the chosen animation rises 51, so the player starts at about z =
    // -1, just under the floor. Starting at 0 would leave him 1 unit above the ledge at the end.
    EXPECT_NEAR(ps->origin[2], pm->mantleEndOrigin[2] - 51.0f, 0.01f);
    EXPECT_FLOAT_EQ(ps->mantleState.yaw, 0.0f);
    EXPECT_EQ(ps->mantleState.timer, 0);
    // The two low bits tell the kinds of climb apart: 0x2 ends on top of the ledge, 0x1 goes over
    // the obstacle.
    EXPECT_EQ(ps->mantleState.flags & 0x3, 0x2);
    EXPECT_NE(ps->mantleState.flags & 0x8, 0) << "room to stand at the end";
}

TEST_F(PmMantleTest, AClimbRunsOnTheRootMotionAndEndsOnTheLedge)
{
    BuildMantleAnims();
    Ledge(50.0f);
    std::vector<PmTestEvent> events;
    bool started = false;
    int commands = 0;
    // The climb begins within the first command, so the mantling flag can only be tested after a
    // command has run. The limit of 100 ends the loop if the climb never finishes.
    do
    {
        // Read before the command runs, so EventsSince returns only what this command added.
        const int sequence = ps->eventSequence;
        RunCommand(50, 0, 0, BUTTON_JUMP);
        const auto now = EventsSince(sequence);
        events.insert(events.end(), now.begin(), now.end());
        // mantleStarted is no longer set when the climb ends, so it has to be collected over all
        // the commands.
        started = started || pm->mantleStarted;
        commands++;
    } while ((ps->pm_flags & PMF_MANTLING) && commands < 100);
    ASSERT_TRUE(started);
    EXPECT_EQ(ps->pm_flags & PMF_MANTLING, 0);
    EXPECT_FALSE(pm->mantleStarted);
    EXPECT_NEAR(ps->origin[0], 16.0f, 0.05f);
    EXPECT_NEAR(ps->origin[2], 50.0f, 0.2f);
    EXPECT_NE(ps->mantleState.flags & 0x80, 0) << "the climb ended in this step";
    EXPECT_EQ(ps->eFlags & 0x8000, 0);
    // The timer stops exactly at the length of the animation, even where the last 50 ms step
    // reaches past it.
    EXPECT_EQ(ps->mantleState.timer, ClimbLength(1));
    const int mantles = static_cast<int>(
        std::count_if(events.begin(), events.end(), [](const PmTestEvent &e) { return e.event == EV_MANTLE; }));
    // One event for each step of the climb, with the length divided by 50 and rounded up. A climb
    // of 120 ms, for example, would give (120 + 49) / 50 = 3.
    EXPECT_EQ(mantles, (ClimbLength(1) + 49) / 50);
    EXPECT_EQ(events.back().event, EV_STANCE_FORCE_STAND);
    // The legs play MANTLE_UP_51 (set entry 2, movement type 23), forced.
    ASSERT_FALSE(legs.empty());
    EXPECT_TRUE(std::all_of(legs.begin(), legs.end(), [](int type) { return type == 23; }));

    // The velocity is the root motion's: these clips move evenly, 16 forward
    // and 51 up over the climb.
    const float seconds = static_cast<float>(ClimbLength(1)) / 1000.0f;
    EXPECT_NEAR(ps->velocity[0], 16.0f / seconds, 0.5f);
    EXPECT_NEAR(ps->velocity[2], 51.0f / seconds, 0.5f);
}

TEST_F(PmMantleTest, AClimbOverDropsBeyondTheObstacleUnlessTheFloorIsClose)
{
    BuildMantleAnims();
    // A 40-unit wall one unit thick.
    Ledge(40.0f, kMantleOver, 1.0f);
    Check(BUTTON_JUMP);
    ASSERT_NE(ps->pm_flags & PMF_MANTLING, 0);
    // 40 is 1 away from the 39 of row 3 and 5 away from the 45 of row 2.
    EXPECT_EQ(ps->mantleState.transIndex, 3);
    EXPECT_EQ(ps->mantleState.flags & 0x3, 0x1);
    EXPECT_NEAR(pm->mantleEndOrigin[0], 16.0f + 31.0f, 0.01f);
    EXPECT_NEAR(pm->mantleEndOrigin[2], 40.0f - 18.0f, 0.1f);
    EXPECT_EQ(pm->mantleDuration, ClimbLength(3) + OverLength(9));
    // Up 39 and forward 16, then over 31 forward and 18 down.
    EXPECT_NEAR(ps->origin[0], 0.0f, 0.01f);
    // The whole movement rises 39 and then drops 18, a net 21. The end is at about 40 - 18 = 22,
    // so the player starts at about z = 1.
    EXPECT_NEAR(ps->origin[2], pm->mantleEndOrigin[2] - 21.0f, 0.1f);
    float halfway[3];
    // A time past the length of the climb falls in the over animation. The result is the full
    // climb plus half of the second movement: 16 + 15.5 forward and 39 - 9 up.
    Mantle_GetAnimDelta(&ps->mantleState, ClimbLength(3) + OverLength(9) / 2, halfway);
    EXPECT_NEAR(halfway[0], 16.0f + 15.5f, 0.05f);
    EXPECT_NEAR(halfway[2], 39.0f - 9.0f, 0.05f);

    // Floor 10 below the top on the far side: the climb ends on the wall.
    SetUp();
    BuildMantleAnims();
    Ledge(40.0f, kMantleOver, 1.0f);
    // The floor behind the wall lies at 30, only 10 below the top, while the over animation would
    // drop 18. The climb is therefore the kind that ends on top, and its duration leaves the over
    // clip out.
    const float farMins[3] = {31.0f, -100.0f, 0.0f};
    const float farMaxs[3] = {200.0f, 100.0f, 30.0f};
    world.AddBox(farMins, farMaxs);
    Check(BUTTON_JUMP);
    ASSERT_NE(ps->pm_flags & PMF_MANTLING, 0);
    EXPECT_EQ(ps->mantleState.flags & 0x3, 0x2);
    EXPECT_NEAR(pm->mantleEndOrigin[0], 16.0f, 0.01f);
    EXPECT_EQ(pm->mantleDuration, ClimbLength(3));
}

TEST_F(PmMantleTest, AClimbOverEndsWithTheJumpEvent)
{
    BuildMantleAnims();
    Ledge(40.0f, kMantleOver, 1.0f);
    for (int i = 0; i < 100; i++)
    {
        RunCommand(50, 0, 0, BUTTON_JUMP);
        if (!(ps->pm_flags & PMF_MANTLING))
            break;
    }
    EXPECT_EQ(ps->pm_flags & PMF_MANTLING, 0);
    // 16 from the climb and 31 from the over animation.
    EXPECT_NEAR(ps->origin[0], 47.0f, 0.1f);
    EXPECT_EQ(animEvents.back(), "JUMP");
    // First the climb (entry 4, type 25), then the over animation (entry 9, type 30).
    EXPECT_EQ(legs.front(), 25);
    EXPECT_EQ(legs.back(), 30);
}

TEST_F(PmMantleTest, TheViewYawStaysWithinTheCapOfTheClimb)
{
    ps->pm_flags = PMF_MANTLING;
    // With the cap at 60, a climb facing 90 allows view yaws from 30 to 150.
    ps->mantleState.yaw = 90.0f;
    ps->viewangles[1] = 160.0f;  // 70 to the left of the climb
    ps->delta_angles[1] = 0.0f;
    Mantle_CapViewYaw(ps.get());
    EXPECT_FLOAT_EQ(ps->viewangles[1], 150.0f);
    // The correction also goes into delta_angles, which is added to the command's angles. Without
    // it, the next command with the same angles would turn the view back past the cap.
    EXPECT_FLOAT_EQ(ps->delta_angles[1], -10.0f);

    ps->viewangles[1] = 20.0f;  // 70 to the right
    ps->delta_angles[1] = 0.0f;
    Mantle_CapViewYaw(ps.get());
    EXPECT_FLOAT_EQ(ps->viewangles[1], 30.0f);
    EXPECT_FLOAT_EQ(ps->delta_angles[1], 10.0f);

    ps->viewangles[1] = 100.0f;
    Mantle_CapViewYaw(ps.get());
    EXPECT_FLOAT_EQ(ps->viewangles[1], 100.0f) << "within the cap";

    // A cap of 0 holds the view on the climb.
    SetDvar("mantle_view_yawcap", "0");
    ps->viewangles[1] = 120.0f;
    ps->delta_angles[1] = 0.0f;
    Mantle_CapViewYaw(ps.get());
    EXPECT_FLOAT_EQ(ps->viewangles[1], 90.0f);
    EXPECT_FLOAT_EQ(ps->delta_angles[1], -30.0f);

    // Through the driver: the view of a climbing player is held the same way.
    SetDvar("mantle_view_yawcap", "60");
    ps->viewangles[1] = 90.0f;
    InputCommand cmd = {};
    // Commands carry angles as 65536 steps to the circle, so 170 degrees becomes 30947. That is 80
    // away from the climb's 90 and is held at 150. The player is still marked as mantling from the
    // steps above.
    cmd.angles[1] = static_cast<int32_t>(170.0f * 65536.0f / 360.0f);
    ps->delta_angles[1] = 0.0f;
    PM_ApplyViewAngles(ps.get(), 50.0f, &cmd, 1);
    EXPECT_NEAR(ps->viewangles[1], 150.0f, 0.01f);
}

// Adds a mountable weapon with a loaded clip to the mantle fixture, which a mount offer needs
// besides the place to mount.
class PmMountTest : public PmMantleTest
{
protected:
    void SetUp() override
    {
        PmMantleTest::SetUp();
        // A copy, so that marking it as mountable leaves weapon 0 as it was.
        mountable_ = *bg_weaponDefs[0];
        mountable_.mountableWeapon = 1;
        // Must match the ammoclip index filled below, or the weapon would count as empty.
        mountable_.clipIndex = 1;
        bg_weaponDefs[1] = &mountable_;
        bg_weaponDefCount = 1;
        ps->weapon = 1;
        ps->ammoclip[1] = 10;
    }

    void TearDown() override
    {
        // The table points at a member of this fixture object, so the entry is cleared before the
        // object goes away.
        bg_weaponDefs[1] = nullptr;
        bg_weaponDefCount = 0;
        PmMantleTest::TearDown();
    }

    WeaponDef mountable_;
};

TEST_F(PmMountTest, AMountableLedgeOffersAMountToAMountableWeapon)
{
    BuildMantleAnims();
    // A chest-high wall marked for mounting only.
    Ledge(40.0f, kMount);
    Check();
    const PlayerMoveSideState *side = BG_PlayerSideState(0);
    ASSERT_EQ(side->mountAvailable, 1);
    EXPECT_NEAR(side->mountOrigin[0], 16.0f, 0.01f);
    EXPECT_NEAR(side->mountOrigin[2], 40.0f, 0.1f);
    EXPECT_FLOAT_EQ(side->mountYaw, 0.0f);
    EXPECT_EQ(ps->cursorHintEntIndex, ENTITYNUM_NONE);
    // The mask covers the prone mount 0x200, the ledge mount 0x40 and the climb hint 0x10; only
    // 0x40 may be set.
    EXPECT_EQ(ps->mantleState.flags & 0x250, 0x40) << "a ledge mount, no climb";

    // No ammunition in the clip: no mount.
    ps->ammoclip[1] = 0;
    Check();
    EXPECT_EQ(side->mountAvailable, 0);
    EXPECT_EQ(ps->mantleState.flags & 0x40, 0);
    // The game can switch ledge mounts off.
    ps->ammoclip[1] = 10;
    // The clip was filled again just before, so this flag is the only thing left that can refuse
    // the mount.
    ps->mantleState.flags |= 0x100;
    Check();
    EXPECT_EQ(side->mountAvailable, 0);
}

TEST_F(PmMountTest, AProneBipodNeedsTheSettingAndGround)
{
    BuildMantleAnims();
    SetStance(11);
    ps->proneDirection = 0.0f;
    Check();
    EXPECT_EQ(BG_PlayerSideState(0)->mountAvailable, 0) << "prone_bipod_enable is off";

    SetDvar("prone_bipod_enable", "1");
    // The body points to 0 and the view to 10, which shows that the mount takes its yaw from the
    // view. Both flags, 0x200 and 0x40, are set for it, where a ledge mount has 0x40 only.
    ps->viewangles[1] = 10.0f;
    Check(0, 10.0f);
    const PlayerMoveSideState *side = BG_PlayerSideState(0);
    ASSERT_EQ(side->mountAvailable, 1);
    EXPECT_FLOAT_EQ(side->mountYaw, 10.0f);
    EXPECT_FLOAT_EQ(side->mountOrigin[0], ps->origin[0]);
    EXPECT_EQ(ps->mantleState.flags & 0x240, 0x240);

    // On a slope steeper than 8 degrees along the body: no bipod.
    ps->proneDirectionPitch = 9.0f;
    Check(0, 10.0f);
    EXPECT_EQ(side->mountAvailable, 0);
}

TEST_F(PmMountTest, TheUseTestRefusesBusyPlayers)
{
    // The clip is loaded by SetUp, so the first row passes and each refusal comes from its own
    // state or flag. PMF_JUMPED refuses a player on its own but not together with PMF_PRONE.
    const struct
    {
        const char *label;
        int weaponState;
        int pmFlags;
        int eFlags;
        bool allowed;
    } cases[] = {
        {"ready", 0, 0, 0, true},
        {"raising", 1, 0, 0, false},
        {"reloading", 7, 0, 0, false},
        {"state 12", 12, 0, 0, true},
        {"state 22", 22, 0, 0, true},
        {"state 28", 28, 0, 0, false},
        {"on a turret", 0, 0, 0x100, false},
        {"on a ladder", 0, PMF_ON_LADDER, 0, false},
        {"sprinting", 0, PMF_SPRINTING, 0, false},
        {"jumping", 0, PMF_JUMPED, 0, false},
        {"prone after the landing slowdown", 0, PMF_JUMPED | PMF_PRONE, 0, true},
    };
    for (const auto &c : cases)
    {
        ps->weaponstate = c.weaponState;
        ps->pm_flags = c.pmFlags;
        ps->eFlags = c.eFlags;
        EXPECT_EQ(BG_CanStartReviveOrUse(ps.get()), c.allowed) << c.label;
    }
    // Back to the state of the ready row, so that only the empty clip can refuse.
    ps->weaponstate = 0;
    ps->pm_flags = 0;
    ps->eFlags = 0;
    ps->ammoclip[1] = 0;
    EXPECT_FALSE(BG_CanStartReviveOrUse(ps.get())) << "empty clip";
}

TEST_F(PmMantleTest, TheWeaponIsAwayDuringAllButTheLowMantles)
{
    ps->pm_flags = PMF_MANTLING;
    // The rows of 57 down to 33 units put the weapon away; 27 and 21 are low enough to keep it.
    const bool hides[7] = {true, true, true, true, true, false, false};
    for (int row = 0; row < 7; row++)
    {
        ps->mantleState.transIndex = row;
        EXPECT_EQ(Mantle_HidesWeapon(ps.get()), hides[row]) << row;
    }
    // Row 0 would hide the weapon during a climb, so this shows that the row counts only while the
    // mantling flag is set.
    ps->pm_flags = 0;
    ps->mantleState.transIndex = 0;
    EXPECT_FALSE(Mantle_HidesWeapon(ps.get()));
}
}  // namespace
