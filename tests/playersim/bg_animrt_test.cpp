// The player animation runtime: item choice by the client's conditions, the
// legs and torso players with their toggle bits, timers and hold times,
// events and movement animations, the per-step condition refresh and the
// small helpers of the module.
#include "tests/playersim/anim_test_support.h"
#include "tests/playersim/weapon_test_support.h"

#include <cmath>
#include <limits>

namespace
{
const char *const kRuntimeScript = R"(animations
state COMBAT
{
	idle
	{
		weaponclass pistol
		{
			both pb_stand_pistol
		}
		default
		{
			both pb_stand_alert
			both pb_stand_alert2
		}
	}
	run
	{
		default
		{
		}
	}
	walk
	{
		crouching
		{
			legs pb_crouch_walk
		}
		default
		{
			legs pb_walk duration 400
		}
	}
}
events
DEATH
{
	default
	{
		both pb_death
	}
}
PAIN
{
	default
	{
	}
	weaponclass pistol
	{
		torso pt_reload
	}
}
FIREWEAPON
{
	default
	{
		torso pt_fire_ads legs pb_jump
	}
}
JUMP
{
	default
	{
		legs pb_jump torso pt_fire_ads
	}
}
LAND
{
	default
	{
		both pb_long sound land
	}
}
)";

class AnimRuntimeTest : public PlayerAnimTest
{
protected:
    void SetUp() override
    {
        PlayerAnimTest::SetUp();
        Install(kRuntimeScript);
        const CapturedError error = Init();
        ASSERT_FALSE(error.raised) << error.message;
        played().clear();
        bgs->playSound = [](int client, int sound) { played().emplace_back(client, sound); };
        std::memset(&ps, 0, sizeof(ps));
    }

    static std::vector<std::pair<int, int>> &played()
    {
        static std::vector<std::pair<int, int>> list;
        return list;
    }

    static int Index(const char *name) { return TreeIndex(name); }
    static int Masked(int anim) { return anim & ~ANIM_TOGGLEBIT; }

    PlayerNetState ps{};
};

TEST_F(AnimRuntimeTest, PlayAnimTogglesTimesAndContinues)
{
    const int walk = Index("pb_walk");  // looping, 1 s
    EXPECT_EQ(BG_PlayAnim(&ps, walk, ANIM_BP_LEGS, 0, false, false, false), 1050);
    EXPECT_EQ(ps.legsAnim, walk | ANIM_TOGGLEBIT);
    EXPECT_EQ(ps.legsAnimDuration, 1050);
    EXPECT_EQ(ps.legsTimer, 0);  // no timer asked for
    EXPECT_EQ(ps.torsoAnim, 0);

    // Continuing the same animation starts nothing; a looping one only
    // refreshes its timer when the timer is asked for.
    EXPECT_EQ(BG_PlayAnim(&ps, walk, ANIM_BP_LEGS, 300, false, true, false), -1);
    EXPECT_EQ(ps.legsTimer, 0);
    EXPECT_EQ(BG_PlayAnim(&ps, walk, ANIM_BP_LEGS, 40, true, true, false), -1);
    EXPECT_EQ(ps.legsTimer, 40);
    EXPECT_EQ(ps.legsAnim, walk | ANIM_TOGGLEBIT);
    EXPECT_EQ(ps.legsAnimDuration, 1050);
    // Without continuing it starts again with the toggle flipped back.
    EXPECT_EQ(BG_PlayAnim(&ps, walk, ANIM_BP_LEGS, 40, true, false, false), 40);
    EXPECT_EQ(ps.legsAnim, walk);

    // A non-looping animation keeps its timer when continued.
    const int jump = Index("pb_jump");
    ps.legsTimer = 0;
    BG_PlayAnim(&ps, jump, ANIM_BP_LEGS, 100, false, false, false);
    EXPECT_EQ(BG_PlayAnim(&ps, jump, ANIM_BP_LEGS, 100, true, true, false), -1);
    EXPECT_EQ(ps.legsTimer, 0);
}

TEST_F(AnimRuntimeTest, RunningTimersBlockUnlessForced)
{
    const int walk = Index("pb_walk");
    const int jump = Index("pb_jump");
    ps.legsTimer = 50;
    EXPECT_EQ(BG_PlayAnim(&ps, walk, ANIM_BP_LEGS, 200, true, false, false), -1);
    EXPECT_EQ(ps.legsAnim, 0);
    ps.legsTimer = 49;
    EXPECT_EQ(BG_PlayAnim(&ps, walk, ANIM_BP_LEGS, 200, true, false, false), 200);
    EXPECT_EQ(ps.legsTimer, 200);
    EXPECT_EQ(BG_PlayAnim(&ps, jump, ANIM_BP_LEGS, 300, true, false, true), 300);
    EXPECT_EQ(Masked(ps.legsAnim), jump);

    ps.torsoTimer = 50;
    BG_PlayAnim(&ps, Index("pt_reload"), ANIM_BP_TORSO, 100, true, false, false);
    EXPECT_EQ(ps.torsoAnim, 0);
    EXPECT_EQ(BG_PlayAnim(&ps, Index("pt_reload"), ANIM_BP_TORSO, 100, true, false, true), -1);  // torso only
    EXPECT_EQ(ps.torsoAnim, Index("pt_reload") | ANIM_TOGGLEBIT);
    EXPECT_EQ(ps.torsoTimer, 100);
    EXPECT_EQ(BG_PlayAnim(&ps, walk, 7, 100, true, false, true), -1);
}

TEST_F(AnimRuntimeTest, BothClearsTheTorso)
{
    ps.torsoAnim = Index("pt_reload");
    EXPECT_EQ(BG_PlayAnim(&ps, Index("pb_death"), ANIM_BP_BOTH, 0, true, false, false), 1550);
    EXPECT_EQ(ps.legsAnim, Index("pb_death") | ANIM_TOGGLEBIT);
    EXPECT_EQ(ps.torsoAnim, ANIM_TOGGLEBIT);  // index 0, toggle flipped
    EXPECT_EQ(ps.torsoTimer, 1550);
    EXPECT_EQ(ps.torsoAnimDuration, 1550);
}

TEST_F(AnimRuntimeTest, EventsChooseTheFirstMatchingItem)
{
    // The death event plays for any move type; other events stop at 8.
    ps.pm_type = MOVE_DEAD;
    EXPECT_EQ(BG_FireAnimEvent(&ps, ANIM_ET_DEATH, false, true), 1550);
    EXPECT_EQ(ps.legsTimer, 1550);
    ps.legsTimer = 0;
    EXPECT_EQ(BG_FireAnimEvent(&ps, ANIM_ET_JUMP, false, true), -1);
    EXPECT_EQ(Masked(ps.legsAnim), Index("pb_death"));
    ps.pm_type = MOVE_NORMAL;

    // The first item of PAIN matches and has no commands.
    BG_SetClientAnimConditionBit(0, ANIM_COND_WEAPONCLASS, WEAPCLASS_PISTOL);
    EXPECT_EQ(BG_FireAnimEvent(&ps, ANIM_ET_PAIN, false, true), -1);
    EXPECT_EQ(Masked(ps.torsoAnim), 0);
    // An event without items.
    EXPECT_EQ(BG_FireAnimEvent(&ps, ANIM_ET_RELOAD, false, true), -1);

    // Torso first, legs second: the legs start, but only a legs first part counts.
    EXPECT_EQ(BG_FireAnimEvent(&ps, ANIM_ET_FIREWEAPON, false, true), -1);
    EXPECT_EQ(Masked(ps.legsAnim), Index("pb_jump"));
    EXPECT_EQ(Masked(ps.torsoAnim), Index("pt_fire_ads"));
    // The second part takes the first part's hold time.
    EXPECT_EQ(ps.legsAnimDuration, 550);
    // Legs first, torso second: the torso part's result replaces the legs'.
    ps.legsTimer = ps.torsoTimer = 0;
    EXPECT_EQ(BG_FireAnimEvent(&ps, ANIM_ET_JUMP, false, true), -1);
    EXPECT_EQ(ps.legsAnim, Index("pb_jump") | ANIM_TOGGLEBIT);  // started again: the toggle flips

    // A duration past 16 bits holds for the animation's own length, and the
    // command's sound plays for the client.
    ps.clientNum = 5;
    ps.legsTimer = ps.torsoTimer = 0;
    EXPECT_EQ(BG_FireAnimEvent(&ps, ANIM_ET_LAND, false, false), 80050);
    ASSERT_EQ(played().size(), 1u);
    EXPECT_EQ(played()[0], std::make_pair(5, 4));  // the test's alias of "land" is its length
}

TEST_F(AnimRuntimeTest, MovementAnimationsKeepEachClientsVariant)
{
    ps.clientNum = 0;
    EXPECT_EQ(BG_AnimScriptAnimation(&ps, 0, ANIM_MT_IDLE, false), 1);
    EXPECT_EQ(Masked(ps.legsAnim), Index("pb_stand_alert"));
    EXPECT_EQ(BG_GetClientMoveType(&bgs->clientAnimInfo[0]), ANIM_MT_IDLE);
    EXPECT_EQ(bgs->clientAnimInfo[0].conditions[ANIM_COND_MOVETYPE], uint64_t{1} << ANIM_MT_IDLE);
    // Continued: the same animation starts nothing.
    EXPECT_EQ(BG_AnimScriptAnimation(&ps, 0, ANIM_MT_IDLE, false), 0);

    PlayerNetState other{};
    other.clientNum = 1;
    EXPECT_EQ(BG_AnimScriptAnimation(&other, 0, ANIM_MT_IDLE, false), 1);
    EXPECT_EQ(Masked(other.legsAnim), Index("pb_stand_alert2"));
    other.clientNum = 2;
    other.legsAnim = 0;
    EXPECT_EQ(BG_AnimScriptAnimation(&other, 0, ANIM_MT_IDLE, false), 1);
    EXPECT_EQ(Masked(other.legsAnim), Index("pb_stand_alert"));

    // Conditions choose the item; the movement type's own hold time is the
    // command's duration.
    BG_StoreClientAnimCondition(0, ANIM_COND_CROUCHING, 1);
    ps.legsAnim = 0;
    EXPECT_EQ(BG_AnimScriptAnimation(&ps, 0, ANIM_MT_WALK, false), 1);
    EXPECT_EQ(Masked(ps.legsAnim), Index("pb_crouch_walk"));
    BG_StoreClientAnimCondition(0, ANIM_COND_CROUCHING, 0);
    EXPECT_EQ(BG_AnimScriptAnimation(&ps, 0, ANIM_MT_WALK, false), 1);
    EXPECT_EQ(ps.legsAnimDuration, 450);
    EXPECT_EQ(ps.legsTimer, 0);  // movement animations set no timer

    EXPECT_EQ(BG_AnimScriptAnimation(&ps, 0, ANIM_MT_RUN, false), -1);     // an item without commands
    EXPECT_EQ(BG_AnimScriptAnimation(&ps, 0, ANIM_MT_SPRINT, false), -1);  // no script
    ps.pm_type = MOVE_DEAD;
    EXPECT_EQ(BG_AnimScriptAnimation(&ps, 0, ANIM_MT_IDLE, true), -1);
    EXPECT_EQ(BG_GetClientMoveType(&bgs->clientAnimInfo[9]), 64);
    EXPECT_EQ(BG_MoveSeamClientMoveType(&ps), ANIM_MT_WALK);
    bgs = nullptr;
    EXPECT_EQ(BG_MoveSeamClientMoveType(&ps), 64);
}

TEST_F(AnimRuntimeTest, StepConditionsComeFromThePlayerState)
{
    WeaponTestRegistry registry;
    const int pistol = registry.Add("pistol_mp", [](WeaponDef &def) {
        def.weaponClass = WEAPCLASS_PISTOL;
        def.playerAnimType = 2;
        def.bayonet = 1;
    });
    static const uint16_t tankName = static_cast<uint16_t>(Scr_InternString("tank", 0, 0));
    bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
    bg_playerMoveCallbacks[1].vehicleAnimIndex = [](int, int entity) -> uint16_t {
        return entity == 77 ? tankName : 0;
    };
    // The tank is the second vehicle of this script.
    Install("#ADD_VEHICLE jeep default drivers 1\n#ADD_VEHICLE tank tank drivers 1 gunners 2\n");
    ASSERT_FALSE(Init().raised);

    PlayerMoveRecord pm{};
    pm.playerState = &ps;
    pm.callbackRow = 1;
    ps.clientNum = 3;
    ps.weapon = pistol;
    ps.pm_flags = PMF_AIMING;
    ps.eFlags = 0x200 | 0x4000;
    ps.viewangles[0] = 10.0f;
    ps.pm_type = MOVE_LAST_STAND;
    ps.viewlocked_entNum = 77;
    ps.vehiclePos = 2;
    pm.command.buttons = BUTTON_ATTACK;
    BG_UpdateConditionsFromPlayerState(&pm);
    const uint64_t *c = bgs->clientAnimInfo[3].conditions;
    EXPECT_EQ(c[ANIM_COND_PLAYERANIMTYPE], uint64_t{1} << 2);
    EXPECT_EQ(c[ANIM_COND_WEAPONCLASS], uint64_t{1} << WEAPCLASS_PISTOL);
    EXPECT_EQ(c[ANIM_COND_WEAPON_POSITION], 1u);
    EXPECT_EQ(c[ANIM_COND_MOUNTED], 1u);
    EXPECT_EQ(c[ANIM_COND_UNDERHAND], 1u);
    EXPECT_EQ(c[ANIM_COND_FIRING], 1u);
    EXPECT_EQ(c[ANIM_COND_PERK], 1u);
    EXPECT_EQ(c[ANIM_COND_ATTACHMENT], 1u);
    EXPECT_EQ(c[ANIM_COND_VEHICLE_NAME], 1u);
    EXPECT_EQ(c[ANIM_COND_VEHICLE_SEAT_TO], uint64_t{1} << 2);

    // A revivee plays the revivee type; out of the vehicle the name is 255.
    ps.pm_type = MOVE_LAST_STAND_LINKED;
    ps.eFlags = 0;
    ps.pm_flags = 0;
    ps.viewangles[0] = -5.0f;
    pm.command.buttons = 0;
    BG_UpdateConditionsFromPlayerState(&pm);
    EXPECT_EQ(c[ANIM_COND_PLAYERANIMTYPE], uint64_t{1} << 3);
    EXPECT_EQ(c[ANIM_COND_VEHICLE_NAME], 255u);
    EXPECT_EQ(c[ANIM_COND_WEAPON_POSITION], 0u);
    EXPECT_EQ(c[ANIM_COND_MOUNTED], 0u);
    EXPECT_EQ(c[ANIM_COND_UNDERHAND], 0u);
    EXPECT_EQ(c[ANIM_COND_FIRING], 0u);
    // A vehicle with an unknown name leaves the name as it was.
    ps.eFlags = 0x4000;
    ps.viewlocked_entNum = 5;
    BG_UpdateConditionsFromPlayerState(&pm);
    EXPECT_EQ(c[ANIM_COND_VEHICLE_NAME], 255u);
    bg_playerMoveCallbacks[1] = PlayerMoveCallbacks{};
}

TEST_F(AnimRuntimeTest, MovementFiresEventsByName)
{
    bg_moveSeams = bg_defaultMoveSeams;
    bg_moveSeams.fireAnimEvent(&ps, "DEATH", true);
    EXPECT_EQ(Masked(ps.legsAnim), Index("pb_death"));
    bg_moveSeams.fireAnimEvent(&ps, "NO_SUCH_EVENT", true);
    EXPECT_EQ(Masked(ps.legsAnim), Index("pb_death"));
}

TEST_F(AnimRuntimeTest, AnimationPredicates)
{
    Install("animations\nstate COMBAT\n{\n\twalkcr\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pb_crouch_walk\n\t\t}\n\t}\n"
            "\twalkprone\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pb_prone_walk\n\t\t}\n\t}\n"
            "\tmantle_up_57\n\t{\n\t\tdefault\n\t\t{\n\t\t\tlegs pb_jump\n\t\t}\n\t}\n}\n"
            "events\nKNIFE_MELEE_CHARGE\n{\n\tdefault\n\t{\n\t\tboth pb_death\n\t}\n}\n");
    ASSERT_FALSE(Init().raised);
    const int crouch = Index("pb_crouch_walk") | ANIM_TOGGLEBIT;
    const int prone = Index("pb_prone_walk");
    EXPECT_TRUE(BG_IsWalkAnim(crouch));
    EXPECT_TRUE(BG_IsCrouchAnim(crouch));
    EXPECT_FALSE(BG_IsProneAnim(crouch));
    EXPECT_TRUE(BG_IsProneAnim(prone));
    EXPECT_FALSE(BG_IsCrouchAnim(prone));
    EXPECT_TRUE(BG_IsMantleAnim(Index("pb_jump")));
    EXPECT_FALSE(BG_IsMantleAnim(prone));
    EXPECT_TRUE(BG_IsKnifeMeleeAnim(Index("pb_death")));
    EXPECT_FALSE(BG_IsKnifeMeleeAnim(prone));
    const CapturedError error = Test_CaptureError([] { BG_IsWalkAnim(bgs->animCount); });
    EXPECT_EQ(error.message, "\025BG_GetAnimationForIndex: index out of bounds");
}

TEST_F(AnimRuntimeTest, HalfFloatsAndPairTables)
{
    struct Case
    {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {65504.0f, 0x7BFF},
        {1.0e6f, 0x7BFF},  // toward zero: the largest finite half
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(3.0f, -16), 0x0300},  // a subnormal: 3 x 2^-16 = 768 x 2^-24
        {1.0009765625f + 0.0004f, 0x3C01},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BG_FloatToHalf(c.value), c.half) << c.value;
    EXPECT_EQ(BG_HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(BG_HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(BG_HalfToFloat(0x0300), std::ldexp(3.0f, -16));
    EXPECT_EQ(BG_HalfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(BG_HalfToFloat(BG_FloatToHalf(std::numeric_limits<float>::quiet_NaN()))));

    const int32_t pairs[] = {3, 10, 100, 20, 200, 10, 300};
    EXPECT_EQ(BG_LookupPairValue(pairs, 10), 100);
    EXPECT_EQ(BG_LookupPairValue(pairs, 20), 200);
    EXPECT_EQ(BG_LookupPairValue(pairs, 30), -1);
    uint8_t table[64] = {};
    BG_SetPairBit(table, 1, 9, 2);  // row 1, byte 2 x 2 + 1, bit 7 - 1
    EXPECT_EQ(table[32 + 5], 0x40);
}
}  // namespace
