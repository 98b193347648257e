// Player corpses in a real BSP room: the eight slots (first free, eviction of
// the corpse farthest from the first player with its two console lines, ties
// to the lower slot), the release by G_FreeEntity, the fall of a corpse
// without a model (landing on the floor and on a slope, stepping off a wall,
// being freed where it comes to rest in a "nodrop" volume), and the slide of
// a resting corpse by the root motion of its model's animation, over a ledge
// into a fall.
#include "game/g_client_local.h"
#include "tests/game/g_core_fixture.h"

#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/anim_file_writer.h"
#include "tools/writers/bsp_writer.h"
#include "universal/math_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
constexpr int CONTENTS_NODROP = static_cast<int>(0x80000000u);
// The slope's surface normal: rising toward +x at atan(0.75).
constexpr float SLOPE_N[3] = {-0.6f, 0.0f, 0.8f};

class PlayerCorpseTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        base_ = MakeTempFolder("gcorpsebase");
        home_ = MakeTempFolder("gcorpsehome");
        const Bytes bytes = TestBsp_BuildFile(Room());
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_corpse.mapbsp", std::string(bytes.begin(), bytes.end())},
                                                  {"xanim/corpse_nudge", MoveClip(1, 0)},
                                                  {"xanim/corpse_slide", MoveClip(4, 2)},
                                                  {"xanim/corpse_ledge", MoveClip(20, 0)}}));
        {
            PrintCapture quiet;
            TestFs_Start(base_, home_);
        }
        LoadClipMap("maps/mp/mp_corpse.mapbsp");
        for (CorpseSlot &slot : g_playerCorpseSlots)
            slot = CorpseSlot{};
        for (CorpseSlot &slot : g_playerCorpseSlots)
            slot.entityNum = -1;
        level.time = 10000;
        level.previousTime = level.time - 50;
        SpawnUntil(ENTITYNUM_FIRST_GENERAL);
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        for (CorpseSlot &slot : g_playerCorpseSlots)
            slot.entityNum = -1;
        CM_ResetClipMap();
        FS_ShutdownSearchPath();
        GameCoreTest::TearDown();
    }

    // The box room with a slope rising toward +x from x = 100, a non-solid
    // "nodrop" volume in the -x, -y corner and a platform 64 high whose
    // edge lies at y = 150.
    static TestBspMap Room()
    {
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.push_back({{-60, 150, 0}, {60, 240, 64}, 0, {}, 0});
        room.brushes.push_back({{100, -256, 0}, {256, 256, 128}, 0, {{{-0.6f, 0.0f, 0.8f}, -60.0f}}, 0});
        room.materials.push_back({"nodrop", 0, CONTENTS_NODROP});
        room.brushes.push_back({{-200, -200, 0}, {-100, -100, 64}, 1, {}, 0});
        return room;
    }

    // A corpse as cloneplayer leaves it: on a gravity trajectory from the
    // origin at the velocity, starting now, in a slot marked falling.
    static gentity *Corpse(const float *origin, const float *velocity, float yaw = 0.0f)
    {
        const int slotIndex = G_TakePlayerCorpseSlot();
        gentity *ent = G_Spawn();
        ent->s.eType = ET_PLAYER_CORPSE;
        ent->handler = ENT_HANDLER_PLAYER_CLONE;
        const float angles[3] = {0.0f, yaw, 0.0f};
        G_SetEntityOrigin(ent, origin);
        G_SetEntityAngles(ent, angles);
        Trajectory &tr = ent->s.lerp.pos;
        tr.trType = TR_GRAVITY;
        tr.trTime = level.time;
        Math_CopyVec3(velocity, tr.trDelta);
        ent->s.groundEntityNum = ENTITYNUM_NONE;
        const float mins[3] = {-8, -8, 0};
        const float maxs[3] = {8, 8, 16};
        Math_CopyVec3(mins, ent->r.mins);
        Math_CopyVec3(maxs, ent->r.maxs);
        ent->r.contents = 0x4004000;
        CorpseSlot &slot = g_playerCorpseSlots[slotIndex];
        slot.entityNum = G_EntityNumber(ent);
        slot.cloneTime = level.time;
        slot.falling = 1;
        SV_AddEntityToWorld(ent);
        return ent;
    }

    // Runs the corpse's frame step at level times from now on, 50 ms apart.
    static void RunFrames(gentity *ent, int frames)
    {
        for (int i = 0; i < frames && ent->r.inUse; i++)
        {
            level.previousTime = level.time;
            level.time += 50;
            G_PlayerCorpseFrame(ent);
        }
    }

    // A 3-frame clip whose root moves forward by 0, x, 2x and left by 0, y,
    // 2y units at its frames.
    static std::string MoveClip(uint16_t x, uint16_t y)
    {
        TestAnimFile file;
        file.frames = 3;
        file.hasDelta = true;
        file.deltaTrans.keyCount = 3;
        file.deltaTrans.smallKeys = true;
        file.deltaTrans.size[0] = 255.0f;  // one unit per key step
        file.deltaTrans.size[1] = 255.0f;
        file.deltaTrans.keys = {
            {{0, 0, 0}}, {{x, y, 0}}, {{static_cast<uint16_t>(2 * x), static_cast<uint16_t>(2 * y), 0}}};
        TestAnimBone bone;
        bone.name = "j_a";
        file.bones = {bone};
        return file.Build().bytes;
    }

    // A resting corpse on the ground whose model plays the clip from its
    // start to half way: a root motion of one frame step of the clip.
    gentity *AnimatedCorpse(const char *clip, const float *origin, float yaw)
    {
        const float still[3] = {0, 0, 0};
        gentity *ent = Corpse(origin, still, yaw);
        CorpseSlot &slot = g_playerCorpseSlots[G_CorpseSlotForEntity(ent)];
        slot.falling = 0;
        G_SetEntityOrigin(ent, origin);
        ent->s.lerp.pos.trType = TR_INTERPOLATE;
        // Its think is due: it runs only when the step moves the corpse.
        ent->thinkTime = level.time + 50;
        ent->r.contents = 0x4004000;

        if (!XAnim_FindPartsOrDefault(clip, XAnim_HunkAlloc))
            ADD_FAILURE() << clip;
        XAnimSet *set = XAnimCreateAnims("corpse", 2, XAnim_HunkAlloc);
        XAnimBlend(set, 0, "root", 1, 1, 0);
        XAnimCreate(set, 1, clip);
        XModel *body = Model("body", {{"tag_origin", -1, {}}, {"j_a", 0, {0, 0, 10}}});
        DObjModelEntry entry = {body, 0, 0};
        DObj *dobj = DObj_CreateForServerEntity(&entry, 1, XAnim_AllocTree(set, XAnim_HunkAlloc), G_EntityNumber(ent));
        XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
        XAnim_ForceAnimTime(dobj->tree, 1, 0.5f);
        XAnimTreeNode &node = *XAnim_NodeAt(XAnim_FindNodeOfAnim(dobj->tree, 1));
        node.oldTime = 0.0f;
        node.weight = 1.0f;
        return ent;
    }

    static const CorpseSlot &SlotOf(const gentity *ent) { return g_playerCorpseSlots[G_CorpseSlotForEntity(ent)]; }

    std::string base_;
    std::string home_;
};

TEST_F(PlayerCorpseTest, TheFirstFreeSlotIsTakenWithoutFreeingAnything)
{
    const float at[3] = {0, 0, 100};
    const float still[3] = {0, 0, 0};
    for (int i = 0; i < PLAYER_CORPSE_SLOTS; i++)
        Corpse(at, still);
    const int held = g_playerCorpseSlots[3].entityNum;
    ASSERT_NE(held, -1);
    {
        PrintCapture quiet;
        G_FreeEntity(G_EntityForNumber(held));
    }
    EXPECT_EQ(g_playerCorpseSlots[3].entityNum, -1);

    PrintCapture capture;
    EXPECT_EQ(G_TakePlayerCorpseSlot(), 3);
    EXPECT_EQ(capture.Text().find("Freeing"), std::string::npos);
    for (int i = 0; i < PLAYER_CORPSE_SLOTS; i++)
    {
        if (i != 3)
        {
            ASSERT_NE(g_playerCorpseSlots[i].entityNum, -1) << "slot " << i;
            EXPECT_TRUE(G_EntityForNumber(g_playerCorpseSlots[i].entityNum)->r.inUse) << "slot " << i;
        }
    }
}

TEST_F(PlayerCorpseTest, ANinthCorpseFreesTheFarthestFromTheFirstPlayerTiesGoingToTheLowerSlot)
{
    // The first player entity is the reference, not the second.
    gentity *first = G_Spawn();
    Scr_StringSlotAssign(&first->classname, scr_const.player, 0);
    const float playerAt[3] = {-200, 0, 20};
    G_SetEntityOrigin(first, playerAt);
    gentity *second = G_Spawn();
    Scr_StringSlotAssign(&second->classname, scr_const.player, 0);
    const float secondAt[3] = {200, 0, 20};
    G_SetEntityOrigin(second, secondAt);

    // Slots 2 and 5 lie 300 units from the first player, the others nearer;
    // slot 7 is far from the second player only.
    const float still[3] = {0, 0, 0};
    const float distance[PLAYER_CORPSE_SLOTS] = {10, 50, 300, 100, 20, 300, 150, 5};
    for (int i = 0; i < PLAYER_CORPSE_SLOTS; i++)
    {
        const float at[3] = {-200 + distance[i] * (i == 5 ? 0.0f : 1.0f), distance[i] * (i == 5 ? 1.0f : 0.0f), 20};
        level.time = 1000 + i;
        Corpse(at, still);
    }
    level.time = 5000;
    const int evicted = g_playerCorpseSlots[2].entityNum;
    ASSERT_NE(evicted, -1);

    PrintCapture capture;
    // The lookups below need the slot taken and slot 5 still held.
    ASSERT_EQ(G_TakePlayerCorpseSlot(), 2);
    const std::string n = std::to_string(evicted);
    EXPECT_EQ(capture.Text(),
              "Freeing Corpse Entity 2 entnum " + n + " 1002 5000\nFreeing Corpse 2 entnum " + n + " 1002 5000\n");
    EXPECT_EQ(g_playerCorpseSlots[2].entityNum, -1);
    EXPECT_FALSE(G_EntityForNumber(evicted)->r.inUse);
    ASSERT_NE(g_playerCorpseSlots[5].entityNum, -1);
    EXPECT_TRUE(G_EntityForNumber(g_playerCorpseSlots[5].entityNum)->r.inUse);
}

TEST_F(PlayerCorpseTest, FreeingACorpseGivesBackItsSlotAndTheLookupFindsIt)
{
    const float at[3] = {0, 0, 100};
    const float still[3] = {0, 0, 0};
    Corpse(at, still);
    gentity *corpse = Corpse(at, still);
    EXPECT_EQ(G_CorpseSlotForEntity(corpse), 1);
    gentity *other = G_Spawn();
    EXPECT_EQ(G_CorpseSlotForEntity(other), 0);

    level.time = 7000;
    const int number = G_EntityNumber(corpse);
    PrintCapture capture;
    G_FreeEntity(corpse);
    EXPECT_EQ(capture.Text(), "Freeing Corpse 1 entnum " + std::to_string(number) + " 10000 7000\n");
    EXPECT_EQ(g_playerCorpseSlots[1].entityNum, -1);
    EXPECT_NE(g_playerCorpseSlots[0].entityNum, -1);
}

TEST_F(PlayerCorpseTest, AFallingCorpseLandsOnTheFloorAndRests)
{
    const float at[3] = {0, 0, 60};
    const float still[3] = {0, 0, 0};
    gentity *corpse = Corpse(at, still, 90.0f);
    RunFrames(corpse, 20);

    ASSERT_TRUE(corpse->r.inUse);
    EXPECT_NEAR(corpse->r.currentOrigin[2], 0.0f, 0.25f);
    EXPECT_EQ(SlotOf(corpse).falling, 0);
    EXPECT_EQ(corpse->s.lerp.pos.trType, TR_INTERPOLATE);
    ExpectVec3Near(corpse->s.lerp.pos.trBase, corpse->r.currentOrigin[0], corpse->r.currentOrigin[1],
                   corpse->r.currentOrigin[2], "resting where it landed");
    ExpectVec3Near(corpse->s.lerp.pos.trDelta, 0, 0, 0, "no velocity");
    EXPECT_EQ(corpse->s.groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_TRUE(g_entities[ENTITYNUM_WORLD].flags & FL_GROUND_SUPPORT);
    // Lying on a flat floor keeps its heading.
    float forward[3];
    float up[3];
    Math_AnglesToVectors(corpse->r.currentAngles, forward, nullptr, up);
    ExpectVec3Near(forward, 0, 1, 0, "forward", 1e-4f);
    ExpectVec3Near(up, 0, 0, 1, "up", 1e-4f);

    // Resting without a model, it stays put.
    const float rest[3] = {corpse->r.currentOrigin[0], corpse->r.currentOrigin[1], corpse->r.currentOrigin[2]};
    RunFrames(corpse, 3);
    ExpectVec3Near(corpse->r.currentOrigin, rest[0], rest[1], rest[2], "still at rest");
}

TEST_F(PlayerCorpseTest, ASecondFamilyTrajectoryRestsAsTypeTwelve)
{
    const float at[3] = {0, 0, 30};
    const float still[3] = {0, 0, 0};
    gentity *corpse = Corpse(at, still);
    corpse->s.lerp.pos.trType = 11;
    RunFrames(corpse, 20);
    EXPECT_EQ(SlotOf(corpse).falling, 0);
    EXPECT_EQ(corpse->s.lerp.pos.trType, 12);
}

TEST_F(PlayerCorpseTest, LandingOnASlopeLaysTheCorpseOnIt)
{
    // Above the slope at x = 200 (surface height 75), facing uphill.
    const float at[3] = {200, 0, 150};
    const float still[3] = {0, 0, 0};
    gentity *corpse = Corpse(at, still, 0.0f);
    RunFrames(corpse, 20);

    ASSERT_TRUE(corpse->r.inUse);
    EXPECT_EQ(SlotOf(corpse).falling, 0);
    float forward[3];
    float up[3];
    Math_AnglesToVectors(corpse->r.currentAngles, forward, nullptr, up);
    ExpectVec3Near(up, SLOPE_N[0], SLOPE_N[1], SLOPE_N[2], "up is the slope's normal", 1e-3f);
    // The old forward (1, 0, 0) laid onto the slope.
    ExpectVec3Near(forward, 0.8f, 0.0f, 0.6f, "forward along the slope", 1e-3f);
}

TEST_F(PlayerCorpseTest, AFallingCorpseThatMeetsAWallStepsOffItAndFallsOnWithoutVelocity)
{
    // Flying at the -x wall (its face at x = -256) from 40 units away.
    const float at[3] = {-200, 0, 150};
    const float fast[3] = {-2000, 0, 0};
    gentity *corpse = Corpse(at, fast);
    RunFrames(corpse, 1);

    ASSERT_TRUE(corpse->r.inUse);
    EXPECT_EQ(SlotOf(corpse).falling, 1);
    EXPECT_EQ(corpse->s.lerp.pos.trType, TR_GRAVITY);
    // The box (half width 8) touches the wall at x = -248 and is put 1 unit out.
    EXPECT_NEAR(corpse->r.currentOrigin[0], -247.0f, 0.25f);
    ExpectVec3Near(corpse->s.lerp.pos.trBase, corpse->r.currentOrigin[0], corpse->r.currentOrigin[1],
                   corpse->r.currentOrigin[2], "falls on from there");
    ExpectVec3Near(corpse->s.lerp.pos.trDelta, 0, 0, 0, "with no velocity");
    EXPECT_EQ(corpse->s.lerp.pos.trTime, level.time);

    // It then drops straight down to the floor.
    RunFrames(corpse, 20);
    EXPECT_EQ(SlotOf(corpse).falling, 0);
    EXPECT_NEAR(corpse->r.currentOrigin[0], -247.0f, 0.25f);
    EXPECT_NEAR(corpse->r.currentOrigin[2], 0.0f, 0.25f);
}

TEST_F(PlayerCorpseTest, ACorpseComingToRestInANoDropVolumeIsFreedAtOnce)
{
    // Only passing through: a short fall that stays inside the volume.
    const float high[3] = {-150, -150, 60};
    const float still[3] = {0, 0, 0};
    gentity *passing = Corpse(high, still);
    passing->s.lerp.pos.trTime = level.time - 50;
    level.previousTime = level.time;
    G_PlayerCorpseFrame(passing);
    ASSERT_TRUE(passing->r.inUse);
    EXPECT_LT(passing->r.currentOrigin[2], 60.0f);
    EXPECT_GT(passing->r.currentOrigin[2], 20.0f);
    EXPECT_EQ(SlotOf(passing).falling, 1);

    // Stopped by the floor inside the volume: freed in that frame.
    const int slot = G_CorpseSlotForEntity(passing);
    level.time += 1000;
    PrintCapture capture;
    G_PlayerCorpseFrame(passing);
    EXPECT_FALSE(passing->r.inUse);
    EXPECT_EQ(g_playerCorpseSlots[slot].entityNum, -1);
    EXPECT_NE(capture.Text().find("Freeing Corpse " + std::to_string(slot) + " entnum"), std::string::npos);

    // The same stop outside the volume leaves the corpse lying there.
    const float outside[3] = {-50, -150, 30};
    gentity *lying = Corpse(outside, still);
    RunFrames(lying, 20);
    EXPECT_TRUE(lying->r.inUse);
    EXPECT_EQ(SlotOf(lying).falling, 0);
}
TEST_F(PlayerCorpseTest, ARootMotionOfAtMostOneUnitMovesNothingAndRunsNoThink)
{
    const float at[3] = {0, 0, 0.5f};
    gentity *corpse = AnimatedCorpse("corpse_nudge", at, 90.0f);
    level.time += 50;
    G_MovePlayerCorpse(corpse);
    ExpectVec3Near(corpse->r.currentOrigin, 0, 0, 0.5f, "not moved");
    EXPECT_EQ(corpse->thinkTime, level.time) << "the think did not run";
    EXPECT_EQ(corpse->r.contents, 0x4004000);
}

TEST_F(PlayerCorpseTest, RootMotionSlidesARestingCorpseForwardAndLeft)
{
    // Facing +y: forward 4 is +y, left 2 is -x.
    const float at[3] = {0, 0, 0.5f};
    gentity *corpse = AnimatedCorpse("corpse_slide", at, 90.0f);
    level.time += 50;
    G_MovePlayerCorpse(corpse);
    ExpectVec3Near(corpse->r.currentOrigin, -2, 4, 0.5f, "slid", 1e-3f);
    const Trajectory &tr = corpse->s.lerp.pos;
    EXPECT_EQ(tr.trType, TR_INTERPOLATE);
    ExpectVec3Near(tr.trBase, -2, 4, 0.5f, "resting where it slid", 1e-3f);
    ExpectVec3Near(tr.trDelta, 0, 0, 0, "no velocity");
    EXPECT_EQ(tr.trTime, 0);
    EXPECT_EQ(SlotOf(corpse).falling, 0) << "the floor is under it";
    EXPECT_EQ(corpse->thinkTime, 0) << "the think ran";
    EXPECT_EQ(corpse->r.contents, 0x4000000);
}

TEST_F(PlayerCorpseTest, RootMotionOverALedgeStartsAFallAtTheFramesDisplacement)
{
    // On the platform 2 units from its edge, facing -y, carried 20 forward.
    const float at[3] = {0, 152, 64.5f};
    gentity *corpse = AnimatedCorpse("corpse_ledge", at, 270.0f);
    level.time += 50;
    G_MovePlayerCorpse(corpse);
    ExpectVec3Near(corpse->r.currentOrigin, 0, 132, 64.5f, "carried off the edge", 1e-3f);
    const Trajectory &tr = corpse->s.lerp.pos;
    EXPECT_EQ(SlotOf(corpse).falling, 1);
    EXPECT_EQ(tr.trType, TR_GRAVITY);
    ExpectVec3Near(tr.trBase, 0, 132, 64.5f, "falls from there", 1e-3f);
    ExpectVec3Near(tr.trDelta, 0, -20, 0, "at the frame's displacement", 1e-3f);
    EXPECT_EQ(tr.trTime, level.time);
    EXPECT_EQ(tr.trDuration, 0);

    // Falling, the root motion no longer moves it: it drops to the floor.
    RunFrames(corpse, 30);
    EXPECT_EQ(SlotOf(corpse).falling, 0);
    EXPECT_NEAR(corpse->r.currentOrigin[2], 0.0f, 0.25f);
}
}  // namespace
