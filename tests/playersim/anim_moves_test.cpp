// Movement through the player animation script: a player on the box-world
// floor stands, runs, jumps and crouches, and the legs and torso play what
// the script gives those movement types and events.
#include "tests/playersim/anim_test_support.h"

#include "tests/support/box_world.h"

namespace
{
// Runs whole movement commands on a flat box-world floor and checks which clips the animation
// script puts on legs and torso. The fixture installs the script, parses it and sets up a standing
// player; each command then carries the player state and the last input into the next, so the
// tests depend on command order. The script gives one default item for each movement type and
// event used, so no other condition affects the choice.
const char *const kMovesScript = R"(animations
state COMBAT
{
	idle
	{
		default
		{
			both pb_stand_alert
		}
	}
	run
	{
		default
		{
			legs pb_run
		}
	}
	idlecr
	{
		default
		{
			legs pb_crouch_walk
		}
	}
}
events
JUMP
{
	default
	{
		legs pb_jump
	}
}
STAND_TO_CROUCH
{
	default
	{
		torso pt_stand_to_crouch
	}
}
)";

class AnimatedMoveTest : public PlayerAnimTest
{
protected:
    void SetUp() override
    {
        PlayerAnimTest::SetUp();
        Install(kMovesScript);
        // Parsing has to follow Install, which puts the script in the archive and clears the
        // animation record.
        const CapturedError error = Init();
        ASSERT_FALSE(error.raised) << error.message;
        bg_moveSeams = bg_defaultMoveSeams;
        // Static because the global weapon table keeps a pointer to it; TearDown puts the old slot
        // back.
        static WeaponDef noWeapon = *BG_BuildDefaultWeaponDef();
        noWeapon.sprintDurationScale = 1.0f;
        savedSlot0_ = bg_weaponDefs[0];
        savedCount_ = bg_weaponDefCount;
        bg_weaponDefs[0] = &noWeapon;
        bg_weaponDefCount = 0;
        // Row 1 is the row that Command selects through callbackRow.
        bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
        bg_playerMoveCallbacks[1].trace = BoxWorld_TraceCallback;
        // Puts the water far below the floor at 0, so the player is never in it.
        bg_playerMoveCallbacks[1].waterHeight = [](const float *) { return -32768.0f; };
        world_.Clear();
        world_.SetFloor(0.0f);
        boxWorld_active = &world_;
        ps_ = PlayerNetState{};
        ps_.commandTime = 10000;
        ps_.gravity = 800;
        ps_.speed = 190;
        ps_.viewHeightTarget = 60;
        ps_.viewHeightCurrent = 60.0f;
        ps_.groundEntityNum = ENTITYNUM_WORLD;
        ps_.moveSpeedScaleMultiplier = 1.0f;
        ps_.clientNum = 0;
        pm_.playerState = &ps_;
    }

    void TearDown() override
    {
        bg_moveSeams = bg_defaultMoveSeams;
        bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
        boxWorld_active = nullptr;
        bg_weaponDefs[0] = savedSlot0_;
        bg_weaponDefCount = savedCount_;
        PlayerAnimTest::TearDown();
    }

    // One command of 50 ms as the game runs it.
    void Command(int forward = 0, int buttons = 0)
    {
        // The collision list is the one part of the move record kept across the reset.
        PlayerCollisionList list = pm_.collisionList;
        pm_ = PlayerMoveRecord{};
        pm_.collisionList = list;
        pm_.playerState = &ps_;
        pm_.command.serverTime = ps_.commandTime + 50;
        pm_.command.forwardMove = static_cast<int8_t>(forward);
        pm_.command.buttons = buttons;
        pm_.previousCommand = previous_;
        pm_.traceMask = 0x2818011u;
        pm_.callbackRow = 1;
        pm_.vehicleInputContext = -1;
        BG_RunPlayerMove(&pm_);
        previous_ = pm_.command;
    }

    // The toggle bit flips each time an animation starts, so it is masked off before comparing
    // with a tree index.
    int Legs() const { return ps_.legsAnim & ~ANIM_TOGGLEBIT; }
    int Torso() const { return ps_.torsoAnim & ~ANIM_TOGGLEBIT; }

    BoxWorld world_;
    PlayerNetState ps_{};
    PlayerMoveRecord pm_{};
    InputCommand previous_{};
    WeaponDef *savedSlot0_ = nullptr;
    uint32_t savedCount_ = 0;
};

TEST_F(AnimatedMoveTest, StandingRunningAndJumpingPlayTheScriptsLegs)
{
    for (int i = 0; i < 4; i++)
        Command();
    EXPECT_EQ(Legs(), TreeIndex("pb_stand_alert"));
    EXPECT_EQ(BG_GetClientMoveType(&bgs->clientAnimInfo[0]), ANIM_MT_IDLE);

    for (int i = 0; i < 10; i++)
        Command(127);
    EXPECT_EQ(Legs(), TreeIndex("pb_run"));
    EXPECT_EQ(BG_GetClientMoveType(&bgs->clientAnimInfo[0]), ANIM_MT_RUN);

    // The jump fires its event: the legs play the jump with its timer.
    Command(127, BUTTON_JUMP);
    EXPECT_EQ(Legs(), TreeIndex("pb_jump"));
    EXPECT_GT(ps_.legsTimer, 0);
    // pb_jump has 15 frames at 30 a second, which is 500 ms, and playing it adds 50.
    EXPECT_EQ(ps_.legsAnimDuration, 550);  // 500 ms and 50
}

TEST_F(AnimatedMoveTest, CrouchingPlaysTheStanceEventAndTheCrouchedIdle)
{
    for (int i = 0; i < 4; i++)
        Command();
    ASSERT_EQ(Legs(), TreeIndex("pb_stand_alert"));
    for (int i = 0; i < 10; i++)
        Command(0, BUTTON_CROUCH);
    // The crouched idle item names only legs, so the event's torso clip is still there after ten
    // commands.
    EXPECT_EQ(Torso(), TreeIndex("pt_stand_to_crouch"));
    EXPECT_EQ(Legs(), TreeIndex("pb_crouch_walk"));
    EXPECT_EQ(BG_GetClientMoveType(&bgs->clientAnimInfo[0]), ANIM_MT_IDLECR);
}
}  // namespace
