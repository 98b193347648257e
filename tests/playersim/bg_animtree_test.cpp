// The player animation tree: the model list of a player, legs and torso
// numbers turned into tree weights (first animation, restarts, death poses,
// blends), playback rates, angle swings and the smoothed bone controllers.
#include "tests/playersim/anim_test_support.h"

#include <cmath>
#include <cstring>

namespace
{
const char *const kTreeScript = R"(animations
state COMBAT
{
	run
	{
		default
		{
			legs pb_run
		}
	}
	walk
	{
		default
		{
			legs pb_walk100
		}
	}
	walkcr
	{
		default
		{
			legs pb_slow
		}
	}
	idle
	{
		default
		{
			both pb_stand_alert
		}
	}
	climbup
	{
		default
		{
			legs pb_climbup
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
RELOAD
{
	default
	{
		torso pt_reload
	}
}
)";

std::vector<TestLeaf> TreeLeaves()
{
    std::vector<TestLeaf> leaves = PlayerAnimTest::DefaultLeaves();
    leaves.push_back({"pb_walk100", 30, true, 100.0f});
    leaves.push_back({"pb_slow", 30, true, 10.0f});
    return leaves;
}

class AnimTreeTest : public PlayerAnimTest
{
protected:
    void SetUp() override
    {
        PlayerAnimTest::SetUp();
        XAnim_InitNodePool();
        if (!DObj_NoDuplicatePartsString())
            DObj_InitNoDuplicatePartsString();
        Load(kTreeScript);
    }

    void TearDown() override
    {
        instance_.Release();
        PlayerAnimTest::TearDown();
    }

    void Load(const std::string &script)
    {
        Install(script, TreeLeaves());
        const CapturedError error = Init();
        ASSERT_FALSE(error.raised) << error.message;
        instance_.Build(bgs->animSet, kEntity);
        tree_ = instance_.tree;
        current() = &instance_.dobj;
        bgs->getDObj = [](int entity, int) -> DObj * { return entity == kEntity ? current() : nullptr; };
        bgs->time = bgs->animRateTime = 10000;
        bgs->frameTime = 50;
        ci_ = &bgs->clientAnimInfo[kEntity];
        ci_->tree = tree_;
        ci_->clientNum = kEntity;
        es_ = EntityNetState{};
        es_.number = kEntity;
        es_.clientNum = kEntity;
    }

    static DObj *&current()
    {
        static DObj *dobj;
        return dobj;
    }

    int Index(const char *name) const { return TreeIndex(name); }
    float Weight(int index) const { return instance_.Weight(index); }
    float Goal(int index) const { return instance_.Goal(index); }
    float Rate(int index) const { return instance_.Rate(index); }

    void Legs(const char *name, int toggle = 0) { es_.un2.anim.legsAnim = Index(name) | toggle; }
    void Torso(const char *name, int toggle = 0) { es_.un2.anim.torsoAnim = Index(name) | toggle; }
    void Update() { BG_UpdatePlayerAnimState(-1, &es_, ci_); }
    void Advance(float seconds)
    {
        XAnim_UpdateWeights(&instance_.dobj, seconds);
        XAnim_UpdateTime(&instance_.dobj, seconds, false);
    }

    static constexpr int kEntity = 5;
    OneBoneInstance instance_;
    XAnimTree *tree_ = nullptr;
    ClientAnimInfo *ci_ = nullptr;
    EntityNetState es_{};
};

TEST_F(AnimTreeTest, FirstLegsAnimationStartsWithoutBlendAndLaterOnesBlend)
{
    Legs("pb_run");
    Update();
    EXPECT_EQ(ci_->legs.animation, &bgs->anims[Index("pb_run")]);
    EXPECT_EQ(ci_->legs.animationTime, 0);
    EXPECT_EQ(Goal(Index("pb_run")), 1.0f);
    EXPECT_EQ(Weight(Index("pb_run")), 1.0f);  // no blend: at its weight at once

    // A moving animation after a moving one blends 120 ms; the old one fades out.
    Legs("pb_walk100", ANIM_TOGGLEBIT);
    Update();
    EXPECT_EQ(ci_->legs.animationTime, 120);
    EXPECT_EQ(Goal(Index("pb_run")), 0.0f);
    EXPECT_EQ(Goal(Index("pb_walk100")), 1.0f);
    // A still animation after a moving one: 250 ms.
    Legs("pb_stand_alert");
    Update();
    EXPECT_EQ(ci_->legs.animationTime, 250);
    // A crouched animation changes the stance class: blends last 400 ms.
    Legs("pb_slow", ANIM_TOGGLEBIT);
    Update();
    EXPECT_EQ(ci_->stanceChangeTime, 10400);
    EXPECT_EQ(ci_->legs.animationTime, 400);
    // The torso: a still torso animation after none blends 170 ms, and moves
    // the weight from the legs branch to the torso branch.
    Torso("pt_reload");
    Update();
    EXPECT_EQ(ci_->torso.animationTime, 400);  // the stance change still runs
    EXPECT_EQ(Goal(bgs->torsoAnimIndex), 1.0f);
    EXPECT_NEAR(Goal(bgs->legsAnimIndex), 0.01f, 1e-6);
    bgs->time += 1000;
    Torso("pt_reload", ANIM_TOGGLEBIT);
    Update();
    EXPECT_EQ(ci_->torso.animationTime, 170);
    // Torso index 0 hands the weight back to the legs.
    es_.un2.anim.torsoAnim = 0;
    Update();
    EXPECT_EQ(ci_->torso.animation, nullptr);
    EXPECT_EQ(ci_->torso.animationTime, 200);
    EXPECT_EQ(Goal(bgs->torsoAnimIndex), 0.0f);
    EXPECT_EQ(Goal(bgs->legsAnimIndex), 1.0f);
}

TEST_F(AnimTreeTest, AFadedOutTorsoAnimationStartsAgain)
{
    Legs("pb_stand_alert");
    Torso("pt_reload");
    Update();
    ASSERT_NE(ci_->torso.animation, nullptr);
    XAnim_FadeOutAnim(tree_, Index("pt_reload"), 0.0f);
    Advance(0.05f);
    ASSERT_EQ(Weight(Index("pt_reload")), 0.0f);
    Update();
    // Forgotten (blend 150 ms), then started again as a new torso animation.
    EXPECT_EQ(ci_->torso.animation, &bgs->anims[Index("pt_reload")]);
    EXPECT_EQ(ci_->torso.animationTime, 170);
    EXPECT_EQ(Goal(Index("pt_reload")), 1.0f);
}

TEST_F(AnimTreeTest, DeathAnimationsStandInTheirLastPoseUnlessBlended)
{
    Legs("pb_death");
    Update();
    EXPECT_EQ(XAnim_TimeOfAnim(tree_, Index("pb_death")), 1.0f);
    EXPECT_EQ(Weight(Index("pb_death")), 1.0f);

    Load(kTreeScript);
    es_.lerp.eFlags = 0x10;
    Legs("pb_stand_alert");
    Update();
    Legs("pb_death", ANIM_TOGGLEBIT);
    Update();
    EXPECT_LT(XAnim_TimeOfAnim(tree_, Index("pb_death")), 1.0f);
    EXPECT_EQ(Goal(Index("pb_death")), 1.0f);
    EXPECT_LT(Weight(Index("pb_death")), 1.0f);

    Load("events\nDEATH\n{\n\tdefault\n\t{\n\t\tboth pb_walk\n\t}\n}\n");
    Legs("pb_walk");
    const CapturedError error = Test_CaptureError([&] { Update(); });
    EXPECT_EQ(error.message, "\025death animation 'pb_walk' is looping");
}

TEST_F(AnimTreeTest, AnIndexPastTheTableIsADropError)
{
    es_.un2.anim.legsAnim = bgs->animCount;
    const CapturedError error = Test_CaptureError([&] { Update(); });
    EXPECT_EQ(error.message, "\025Player animation index out of range (" + std::to_string(data_->animCount) +
                                 "): " + std::to_string(data_->animCount));
}

TEST_F(AnimTreeTest, PlaybackRateFollowsTheGroundSpeed)
{
    struct Case
    {
        const char *anim;
        float unitsPerSecond;
        float rate;
    } cases[] = {
        {"pb_walk100", 200.0f, 2.0f},                   // the cap 3 - 80 / 130 is not reached
        {"pb_walk100", 300.0f, 3.0f - 80.0f / 130.0f},  // capped
        {"pb_slow", 50.0f, 3.0f},                       // below 20 units a second the cap is 3
        {"pb_run", 600.0f, 2.0f},                       // above 150: 2
        {"pb_walk100", 50.0f, 0.5f},
        {"pb_walk100", 1.0f, 0.1f},
    };
    for (const Case &c : cases)
    {
        Load(kTreeScript);
        Legs(c.anim);
        Update();
        EXPECT_EQ(ci_->legs.animSpeedScale, 1.0f);
        bgs->animRateTime += 500;
        es_.lerp.pos.trBase[0] += c.unitsPerSecond * 0.5f;
        Update();
        EXPECT_NEAR(ci_->legs.animSpeedScale, c.rate, 1e-4) << c.anim << " " << c.unitsPerSecond;
        EXPECT_NEAR(Rate(Index(c.anim)), c.rate, 1e-4);
    }

    // Climbing measures the height, and may stop the animation.
    Load(kTreeScript);
    Legs("pb_climbup");
    Update();
    bgs->animRateTime += 1000;
    es_.lerp.pos.trBase[2] += 80.0f;
    es_.lerp.pos.trBase[0] += 500.0f;
    Update();
    EXPECT_NEAR(ci_->legs.animSpeedScale, 2.0f, 1e-4);
    bgs->animRateTime += 1000;
    Update();
    EXPECT_EQ(ci_->legs.animSpeedScale, 0.0f);
}

TEST_F(AnimTreeTest, SwingAnglesMoveAndClamp)
{
    bgs->frameTime = 10;
    float angle = 0.0f;
    int32_t swinging = 0;
    // Within the tolerance nothing starts.
    BG_SwingAngles(20.0f, 30.0f, 90.0f, 1.0f, &angle, &swinging);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(swinging, 0);
    // 40 degrees away: scale 2, 20 degrees a step at speed 1 and 10 ms.
    BG_SwingAngles(40.0f, 30.0f, 90.0f, 1.0f, &angle, &swinging);
    EXPECT_FLOAT_EQ(angle, 20.0f);
    EXPECT_EQ(swinging, 1);
    // 20 away: scale 1, 10 degrees; then 10 away: scale 0.5, 5 degrees.
    BG_SwingAngles(40.0f, 30.0f, 90.0f, 1.0f, &angle, &swinging);
    EXPECT_FLOAT_EQ(angle, 30.0f);
    BG_SwingAngles(40.0f, 30.0f, 90.0f, 1.0f, &angle, &swinging);
    EXPECT_FLOAT_EQ(angle, 35.0f);
    EXPECT_EQ(swinging, 1);
    // A step that passes the destination ends on it.
    BG_SwingAngles(40.0f, 30.0f, 90.0f, 4.0f, &angle, &swinging);
    EXPECT_FLOAT_EQ(angle, 40.0f);
    EXPECT_EQ(swinging, 0);
    // Across 0/360 the short way round, then held within the clamp.
    angle = 10.0f;
    BG_SwingAngles(200.0f, 0.0f, 45.0f, 0.01f, &angle, &swinging);
    EXPECT_FLOAT_EQ(angle, 245.0f);
}

TEST_F(AnimTreeTest, SwimmingPlayersRelaxEveryController)
{
    for (auto &controller : ci_->controllerAngles)
        for (float &angle : controller)
            angle = 10.0f;
    ci_->legsControllerAngles[1] = -10.0f;
    ci_->modelOffset[1] = 3.0f;
    BG_StoreClientAnimCondition(kEntity, ANIM_COND_MOVETYPE, uint64_t{1} << ANIM_MT_SWIM);
    ci_->playerAngles[0] = 30.0f;
    BG_ComputePlayerBoneControllers(&es_, ci_, 10);
    for (auto &controller : ci_->controllerAngles)
        for (float angle : controller)
            EXPECT_FLOAT_EQ(angle, 10.0f - 3.6f);
    EXPECT_FLOAT_EQ(ci_->legsControllerAngles[1], -10.0f + 3.6f);
    EXPECT_NEAR(ci_->modelOffset[1], 2.0f, 5e-3);  // 1 unit at 0.1 a ms
    for (int i = 0; i < 5; i++)
        BG_ComputePlayerBoneControllers(&es_, ci_, 10);
    EXPECT_EQ(ci_->controllerAngles[4][2], 0.0f);
    EXPECT_EQ(ci_->modelOffset[1], 0.0f);
}

TEST_F(AnimTreeTest, StandingControllersSplitTheAimOverTheSpine)
{
    ci_->playerAngles[0] = 20.0f;
    ci_->playerAngles[1] = 90.0f;
    ci_->torso.pitchAngle = 10.0f;
    ci_->torso.yawAngle = 80.0f;
    ci_->legs.yawAngle = 60.0f;
    ci_->leanf = 0.5f;
    es_.un2.anim.fTorsoPitch = 5.0f;
    es_.un2.anim.fWaistPitch = 2.0f;
    BG_ComputePlayerBoneControllers(&es_, ci_, 100000);  // long enough to reach every target

    const float lean = 0.5f * 1.5f;
    const float rotate = Dvar_GetFloat(player_lean_rotate_right);
    const float roll = lean * 50.0f * 0.925f * rotate;
    const float torso[3] = {10.0f, 20.0f, roll};
    const float head[3] = {10.0f, 10.0f, roll};
    const float low = Dvar_GetFloat(player_AimBlend_Back_Low);
    EXPECT_NEAR(ci_->controllerAngles[0][0], torso[0] * low + 3.0f, 1e-3);
    EXPECT_NEAR(ci_->controllerAngles[0][1], torso[1] * low, 1e-3);
    EXPECT_NEAR(ci_->controllerAngles[1][2], torso[2] * Dvar_GetFloat(player_AimBlend_Back_Mid), 1e-3);
    EXPECT_NEAR(ci_->controllerAngles[2][1], torso[1] * Dvar_GetFloat(player_AimBlend_Back_Up), 1e-3);
    EXPECT_NEAR(ci_->controllerAngles[3][0], head[0] * Dvar_GetFloat(player_AimBlend_Neck), 1e-3);
    EXPECT_NEAR(ci_->controllerAngles[4][2], head[2] * Dvar_GetFloat(player_AimBlend_Head), 1e-3);
    EXPECT_NEAR(ci_->controllerAngles[5][0], -3.0f, 1e-3);
    EXPECT_NEAR(ci_->legsControllerAngles[1], -30.0f, 1e-3);
    EXPECT_NEAR(ci_->legsControllerAngles[2], lean * 50.0f * 0.075f, 1e-3);
    EXPECT_NEAR(ci_->modelOffset[1], -lean * Dvar_GetFloat(player_lean_shift_right), 1e-3);
}

TEST_F(AnimTreeTest, PlayerModelListsBodyAndAttachments)
{
    static std::vector<std::string> built;
    static std::vector<int> flags;
    static int frees;
    built.clear();
    flags.clear();
    frees = 0;
    bgs->getXModel = [](const char *name) -> XModel * {
        built.emplace_back(name);
        return nullptr;
    };
    bgs->createDObj = [](DObjModelEntry *models, int count, XAnimTree *, int, int, ClientAnimInfo *) {
        for (int i = 0; i < count; i++)
            flags.push_back(models[i].ignoreCollision);
    };
    bgs->freeDObj = [](int, int) { frees++; };
    ci_->infoValid = 1;
    std::strcpy(ci_->modelName, "body_mp");
    std::strcpy(ci_->attachModelNames[0], "head_mp");
    std::strcpy(ci_->attachModelNames[1], "gear_mp");
    std::strcpy(ci_->attachModelNames[2], "helmet_head");
    std::strcpy(ci_->attachTagNames[0], "j_head");
    es_.weapon = 3;
    ci_->dobjDirty = 1;
    BG_RefreshPlayerModel(-1, false, &es_, ci_, 0x2);
    EXPECT_EQ(built, (std::vector<std::string>{"body_mp", "head_mp", "gear_mp", "helmet_head"}));
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(ci_->weapon, 3);
    EXPECT_EQ(ci_->dobjDirty, 0);

    // Nothing changed: nothing is rebuilt.
    built.clear();
    BG_RefreshPlayerModel(-1, true, &es_, ci_, 0);
    EXPECT_TRUE(built.empty());
    EXPECT_EQ(frees, 0);
    // Riding a vehicle: the weapon goes, and attachments stop at the first
    // that is not a head.
    es_.lerp.eFlags = 0x4000;
    BG_RefreshPlayerModel(-1, true, &es_, ci_, 0);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(built, (std::vector<std::string>{"body_mp", "head_mp"}));
    EXPECT_EQ(ci_->weapon, 0);
    // An invalid record loses its object.
    ci_->infoValid = 0;
    BG_RefreshPlayerModel(-1, true, &es_, ci_, 0);
    EXPECT_EQ(frees, 2);
}

TEST_F(AnimTreeTest, AnglesFollowTheViewAndTheMovement)
{
    bgs->frameTime = 1000;  // one call settles every swing
    ci_->playerAngles[1] = 100.0f;
    ci_->playerAngles[0] = 350.0f;  // looking up 10 degrees
    ci_->movementDir = 30.0f;
    BG_StoreClientAnimCondition(kEntity, ANIM_COND_MOVETYPE, uint64_t{1} << ANIM_MT_RUN);
    BG_PlayerAngles(&es_, ci_);
    EXPECT_NEAR(ci_->legs.yawAngle, 130.0f, 1e-3);
    EXPECT_NEAR(ci_->torso.yawAngle, 100.0f + 30.0f * Dvar_GetFloat(player_move_factor_on_torso), 1e-3);
    EXPECT_NEAR(ci_->torso.pitchAngle, 360.0f - 20.0f, 1e-3);  // doubled without inverse kinematics

    // Prone: the legs follow the view at once.
    es_.lerp.eFlags = 0x8;
    BG_PlayerAngles(&es_, ci_);
    EXPECT_FLOAT_EQ(ci_->legs.yawAngle, 100.0f);
    EXPECT_EQ(ci_->legs.yawing, 0);
    // On a turret both yaws are the view yaw and the torso does not pitch.
    es_.lerp.eFlags = 0x100;
    BG_PlayerAngles(&es_, ci_);
    EXPECT_FLOAT_EQ(ci_->legs.yawAngle, 100.0f);
    EXPECT_FLOAT_EQ(ci_->torso.yawAngle, 100.0f);
    EXPECT_NEAR(ci_->torso.pitchAngle, 0.0f, 1e-3);
}

// The state's conditions are written to the client's own record, also when
// the animated record is another (a corpse animates a copy of its player's),
// and to no record for a client number outside the table.
TEST_F(AnimTreeTest, TheStateConditionsGoToTheClientsOwnRecord)
{
    Legs("pb_run");
    Torso("pt_reload");
    ClientAnimInfo copy = *ci_;
    copy.playerAngles[0] = 20.0f;  // looking down
    ci_->playerAngles[0] = 0.0f;
    struct Case
    {
        int eFlags;
        uint64_t crouching, firing, weaponPosition, mounted;
    };
    const Case cases[] = {
        {0x4 | 0x40 | 0x80000, 1, 1, 1, 0},
        {0x100, 0, 0, 0, 1},
        {0x4000, 0, 0, 0, 0},  // in a vehicle seat 0: not a gunner
        {0, 0, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        es_.lerp.eFlags = c.eFlags;
        copy.conditions[ANIM_COND_UNDERHAND] = 7;
        copy.conditions[ANIM_COND_FIRING] = 7;
        BG_UpdatePlayerAnimState(-1, &es_, &copy);
        EXPECT_EQ(ci_->conditions[ANIM_COND_CROUCHING], c.crouching) << c.eFlags;
        EXPECT_EQ(ci_->conditions[ANIM_COND_FIRING], c.firing) << c.eFlags;
        EXPECT_EQ(ci_->conditions[ANIM_COND_WEAPON_POSITION], c.weaponPosition) << c.eFlags;
        EXPECT_EQ(ci_->conditions[ANIM_COND_MOUNTED], c.mounted) << c.eFlags;
        // Underhand follows the pitch of the animated record.
        EXPECT_EQ(ci_->conditions[ANIM_COND_UNDERHAND], 1u) << c.eFlags;
        EXPECT_EQ(ci_->conditions[ANIM_COND_MOVETYPE], uint64_t{1} << ANIM_MT_RUN) << c.eFlags;
        EXPECT_EQ(ci_->conditions[ANIM_COND_STRAFING], 0u) << c.eFlags;
        EXPECT_EQ(copy.conditions[ANIM_COND_UNDERHAND], 7u) << c.eFlags;
        EXPECT_EQ(copy.conditions[ANIM_COND_FIRING], 7u) << c.eFlags;
    }

    // A client number outside the table writes no record.
    const ClientAnimInfo before = *ci_;
    for (int client : {-1, BG_MAX_CLIENTS})
    {
        es_.clientNum = client;
        es_.lerp.eFlags = 0x4 | 0x40;
        BG_UpdatePlayerAnimState(-1, &es_, &copy);
        EXPECT_EQ(std::memcmp(before.conditions, ci_->conditions, sizeof(before.conditions)), 0) << client;
    }
}
}  // namespace
