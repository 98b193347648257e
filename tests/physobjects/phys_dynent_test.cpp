// The map's dynamic entities on the map-file road: the spawn from the entity
// text, the ids, the constraints, the server trees, traces, damage and the
// game-state section.
#include "physobjects/phys_obj_local.h"
#include "tests/physobjects/phys_test_start.h"

#include "collision/collision.h"
#include "effects/effects.h"
#include "network/msg.h"
#include "script/script.h"
#include "tests/support/collision_maps.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_memfile.h"
#include "universal/com_startup.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The door brush (submodel 1) spans -200..-136, -8..8, 0..128 in the
// room -272..272; each entity places it at its origin.
const char *const kEntities = R"({
"classname" "worldspawn"
}
{
"classname" "dyn_brushmodel"
"model" "*1"
"targetname" "door_a"
"health" "1000"
}
{
"classname" "dyn_brushmodel"
"model" "*1"
"TYPE" "DeStRuCt"
"origin" "0 200 0"
"health" "100"
}
{
"classname" "dyn_brushmodel"
"model" "*1"
"origin" "300 -100 0"
"spawnflags" "8"
"health" "50"
}
{
"classname" "dyn_hingeconstraint"
"target" "door_a"
"min_angle" "-30"
"max_angle" "45"
}
{
"classname" "rope"
"target" "end1"
"target2" "end2"
"length_scale" "0.5"
}
{
"classname" "info_null"
"targetname" "end1"
"origin" "0 0 100"
}
{
"classname" "info_null"
"targetname" "end2"
"origin" "0 0.05 100"
}
)";

// Each test writes the ramp-and-door room with its own entity text into a temporary mod folder,
// loads it as a map file and lets DynEnt_InitEntities spawn from it. The tests then work on global
// state: cm, the dvars and the tables behind the DynEnt accessors. TearDown therefore unloads the
// map and puts back what a later test would otherwise inherit.
class PhysDynEntTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Phys_Init();
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/physdynentXXXXXX";
        home_ = mkdtemp(folder) ? folder : "/tmp";
        ::testing::internal::CaptureStderr();
        TestCm_StartMapFolder(home_, "mods/physdynent");
        ::testing::internal::GetCapturedStderr();
        DynEnt_RegisterDvars();
        // The explosion test depends on this limit of 20.
        com_dynEntExplodeMaxEnts =
            Dvar_DeclareInt("dynEnt_explodeMaxEnts", 20, 0, 256, 0x80,
                            "The maximum number of dynents that can be awakened by one explosion");
    }
    void TearDown() override
    {
        // The radius damage test sets the scale to 0, and the dvar outlives the fixture.
        Dvar_AssignFloatByName("dynEnt_damageRadiusScale", 1.0f);
        Com_UnloadBsp();
        CM_ResetClipMap();
        Hunk_ClearAll();
        Dvar_AssignStringByName("fs_game", "");
        std::error_code ec;
        // If mkdtemp failed, home_ is the shared /tmp itself and must stay. With ec, remove_all
        // reports a failure there instead of throwing out of the teardown.
        if (home_ != "/tmp")
            std::filesystem::remove_all(home_, ec);
    }

    // Puts the given text in place of the room's own entities, writes the map and loads it,
    // handing back the error if one was raised. A test may call it several times: each call writes
    // a file of a new name.
    CapturedError Load(const std::string &entities)
    {
        TestBspMap map = TestBsp_RampAndDoorRoom();
        map.entities = entities;
        const std::string path = "maps/mp/physdynent" + std::to_string(mapNumber_++) + ".mapbsp";
        // A fatal ASSERT can only be used in a function that returns void, so this one is an
        // EXPECT.
        EXPECT_TRUE(TestBsp_WriteFile(home_ + "/mods/physdynent/" + path, TestBsp_BuildFile(map)));
        return Test_CaptureError([&] {
            Com_ReadBspFile(path.c_str());
            int32_t checksum = -1;
            CM_LoadMap(path.c_str(), &checksum);
            // Entities name brush submodels such as "*1", so they are spawned only after the clip
            // map holds those submodels.
            DynEnt_InitEntities();
        });
    }

    void LoadSample() { ASSERT_FALSE(Load(kEntities).raised); }

    static LineClip Line(const float start[3], const float end[3], int mask)
    {
        LineClip clip{};
        std::memcpy(clip.ray.start, start, sizeof(clip.ray.start));
        std::memcpy(clip.ray.end, end, sizeof(clip.ray.end));
        clip.contentmask = mask;
        return clip;
    }

    // A result that has hit nothing yet. The fraction has to be 1: a merely zeroed result has
    // fraction 0, which the traces take as already stopped and leave alone.
    static TraceResult Open()
    {
        TraceResult result{};
        result.fraction = 1.0f;
        return result;
    }

    std::string home_;
    // The test framework builds a new fixture for each test, so the count starts again at 0, in a
    // new folder.
    int mapNumber_ = 0;
};

TEST_F(PhysDynEntTest, SpawnBuildsBrushEntitiesWithIdsTypesAndCounts)
{
    LoadSample();
    // No model entity: the client view of kind 0 is the 256 spare slots.
    EXPECT_EQ(cm.numMapModelDynEnts, 0);
    EXPECT_EQ(DynEnt_GetCount(0), 256);
    // Counts 0 and 1 are the client view of models and brushes, 2 and 3 the server's. The spare
    // slots belong to the client's models only, hence 256 against 0 for the same map.
    EXPECT_EQ(DynEnt_GetCount(1), 3);
    EXPECT_EQ(DynEnt_GetCount(2), 0);
    EXPECT_EQ(DynEnt_GetCount(3), 3);
    EXPECT_EQ(cm.dynEntServerStates[0], nullptr);
    ASSERT_NE(cm.dynEntDefs[1], nullptr);
    // One array holds both kinds, brushes first. With three brushes and no models, the model
    // pointer stands just past the last brush.
    EXPECT_EQ(cm.dynEntDefs[0], cm.dynEntDefs[1] + 3);

    // Ids number the models first, then the 256 spare slots, then the brushes: brush 0 is 0 + 256
    // + 0 = 256 and brush 2 is 258. Splitting reverses this, so 257 is brush 1 and 255 is still of
    // kind 0.
    EXPECT_EQ(DynEnt_MakeId(0, 1), 256);
    EXPECT_EQ(DynEnt_MakeId(2, 1), 258);
    int index = -1, kind = -1;
    DynEnt_SplitId(257, &index, &kind);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(index, 1);
    DynEnt_SplitId(255, &index, &kind);
    EXPECT_EQ(kind, 0);

    const DynEntDef *a = DynEnt_GetDef(0, 1);
    const DynEntDef *b = DynEnt_GetDef(1, 1);
    const DynEntDef *c = DynEnt_GetDef(2, 1);
    EXPECT_EQ(a->type, 1);  // no "type" key: clutter
    EXPECT_EQ(b->type, 2);  // key and value compared without case
    EXPECT_EQ(a->brushModel, 1);
    EXPECT_EQ(a->flags, 0x400);
    // The spawnflags value goes into flags unchanged, beside the 0x400 that a plain brush entity
    // has too.
    EXPECT_EQ(c->flags, 0x400 | 0x8);
    EXPECT_EQ(a->contents & TEST_CONTENTS_SOLID, TEST_CONTENTS_SOLID);
    EXPECT_FLOAT_EQ(b->origin[1], 200.0f);
    // No angles are given, so the rotation is the identity, whose fourth component is 1.
    EXPECT_FLOAT_EQ(a->orientation[3], 1.0f);

    const DynEntityServerState *state = DynEnt_GetServerState(1, 1);
    EXPECT_EQ(state->flags, DYNENT_SERVER_ACTIVE | DYNENT_SERVER_LINKED);
    EXPECT_EQ(state->health, 100);
}

TEST_F(PhysDynEntTest, ConstraintsBindToTheirEntitiesAndRopesTakeTheirLength)
{
    LoadSample();
    ASSERT_EQ(cm.numConstraints, 2);
    // Constraints keep the order of the entity text: the hinge is 0 and the rope is 1.
    const PhysConstraint &hinge = cm.constraints[0];
    EXPECT_EQ(hinge.type, 3);
    EXPECT_FLOAT_EQ(hinge.min_angle, -30.0f);
    EXPECT_FLOAT_EQ(hinge.max_angle, 45.0f);
    EXPECT_EQ(hinge.attach1Type, 1);
    EXPECT_EQ(hinge.attach1Index, 256);  // door_a's id
    // The hinge has no target2, so its second end names no entity: type 0 and index -1.
    EXPECT_EQ(hinge.attach2Type, 0);
    EXPECT_EQ(hinge.attach2Index, -1);
    const DynEntDef *doorA = DynEnt_GetDef(0, 1);
    // The link runs both ways: the hinge holds the door's id, and the door holds the hinge's index
    // in its first free slot. Slots not in use keep the empty mark, since 0 is a valid constraint
    // index.
    EXPECT_EQ(doorA->constraintIndex[0], 0);
    EXPECT_EQ(doorA->constraintIndex[1], DYNENT_NO_CONSTRAINT);

    // The rope's ends are its info_nulls, 0.05 apart: too short, so the
    // length is 100, then scaled by 0.5.
    const PhysConstraint &rope = cm.constraints[1];
    EXPECT_EQ(rope.type, 8);
    EXPECT_FLOAT_EQ(rope.offsetZ, 100.0f);
    float length;
    // The rope's length has no named field; it is the float 24 bytes into unused0. memcpy reads it
    // without a cast between pointer types.
    std::memcpy(&length, rope.unused0 + 24, sizeof(length));
    EXPECT_FLOAT_EQ(length, 50.0f);
}

TEST_F(PhysDynEntTest, LoadErrorsEndTheMap)
{
    // One entity more than the 4095 allowed.
    std::string many = "{\n\"classname\" \"worldspawn\"\n}\n";
    for (int i = 0; i < 4096; i++)
        many += "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n}\n";
    std::string constraints;
    // Indices 0 to 254 serve 255 constraints; the 256th would need index 255, which already means
    // an empty slot.
    for (int i = 0; i < 256; i++)
        constraints += "{\n\"classname\" \"dyn_pointconstraint\"\n}\n";
    // Each case pairs an entity text with a part of the message it must raise. The word "invalid"
    // is refused just as an unknown word is.
    const struct
    {
        std::string entities;
        const char *message;
    } cases[] = {
        {"{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"type\" \"bogus\"\n}\n",
         "Invalid Dyn Entity type [bogus]"},
        {"{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"type\" \"invalid\"\n}\n",
         "Invalid Dyn Entity type [invalid]"},
        {many, "Found [4096] Dyn Entities, Max is [4095]"},
        // The constraint slots hold an index in a byte; 255 is the empty mark.
        {constraints, "Dyn Entity constraints"},
    };
    for (const auto &c : cases)
    {
        // No teardown runs between the cases, so each load also has to cope with what the failed
        // one before it left behind.
        const CapturedError error = Load(c.entities);
        EXPECT_TRUE(error.raised) << c.message;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

TEST_F(PhysDynEntTest, TheDestroyEffectIsLookedUpWithoutItsExtension)
{
    std::filesystem::create_directories(home_ + "/mods/physdynent/fx/props");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the map load looks for the effect.
    std::ofstream(home_ + "/mods/physdynent/fx/props/glass_break.efx") << "zqfx 2\n";
    // Starting without loaded definitions makes the load below look the effect up itself; the same
    // call at the end keeps it from later tests.
    FX_ClearLoadedEffectDefs();
    const CapturedError error = Load("{\n\"classname\" \"worldspawn\"\n}\n"
                                     "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n"
                                     "\"destroyEfx\" \"props/glass_break.efx\"\n}\n"
                                     "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n}\n");
    ASSERT_FALSE(error.raised) << error.message;
    const DynEntDef *withEffect = DynEnt_GetDef(0, 1);
    ASSERT_NE(withEffect->destroyEfx, nullptr);
    // The key says props/glass_break.efx and the file lies under fx; the definition's name carries
    // neither the folder fx nor the extension.
    EXPECT_STREQ(withEffect->destroyEfx->name, "props/glass_break");
    EXPECT_EQ(DynEnt_GetDef(1, 1)->destroyEfx, nullptr);
    FX_ClearLoadedEffectDefs();
}

TEST_F(PhysDynEntTest, AnEntityNamedByMoreConstraintsThanSlotsKeepsTheFirstFour)
{
    std::string text = "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"targetname\" \"busy\"\n}\n";
    // Six constraints for four slots: 0 to 3 are kept on the entity, while 4 and 5 find no room
    // there.
    for (int i = 0; i < 6; i++)
        text += "{\n\"classname\" \"dyn_pointconstraint\"\n\"target\" \"busy\"\n}\n";
    PrintCapture prints;
    ASSERT_FALSE(Load(text).raised);
    const DynEntDef *def = DynEnt_GetDef(0, 1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(def->constraintIndex[i], i);
    // Every constraint still names its end; only the slots are full.
    EXPECT_EQ(cm.constraints[5].attach1Type, 1);
    EXPECT_NE(prints.Text().find("more than 4 constraints"), std::string::npos);
}

TEST_F(PhysDynEntTest, TreesSplitOnlyWhereAnEntityLiesWhollyOnOneSide)
{
    LoadSample();
    // The room is square: the root splits y at 0.  Door a straddles it.
    const DynEntityTreeNode *root = DynEnt_GetTreeNode(3, 1);
    // Axis 1 is y. Door a spans y -8 to 8 and so crosses the plane at 0, which keeps it at the
    // root, node 1. Node 0 means not linked.
    EXPECT_EQ(root->axis, 1);
    EXPECT_FLOAT_EQ(root->dist, 0.0f);
    EXPECT_EQ(DynEnt_GetColl(3, 0)->node, 1);
    // b lies wholly above y 0 and c wholly below: the 544-unit room is
    // wide enough to split.
    const int nodeB = DynEnt_GetColl(3, 1)->node;
    const int nodeC = DynEnt_GetColl(3, 2)->node;
    // Child 0 takes the side above the plane and child 1 the side below: b spans y 192 to 208, c
    // spans y -108 to -92.
    EXPECT_EQ(root->child[0], nodeB);
    EXPECT_EQ(root->child[1], nodeC);
    EXPECT_EQ(DynEnt_GetTreeNode(3, nodeB)->parent, 1);

    // Unlinking b frees its node, and the root no longer names it.
    DynEnt_UnlinkEntity(3, 1);
    EXPECT_EQ(DynEnt_GetColl(3, 1)->node, 0);
    EXPECT_EQ(root->child[0], 0);
    EXPECT_EQ(DynEnt_GetTreeNode(3, nodeB)->contents, 0);
    // The linked flag is cleared along with the tree entry, so the two keep telling the same
    // story.
    EXPECT_EQ(DynEnt_GetServerState(1, 1)->flags & DYNENT_SERVER_LINKED, 0);
    DynEnt_UnlinkEntity(3, 1);  // not linked: nothing happens
}

TEST_F(PhysDynEntTest, BoxQueriesFindTouchingLinkBoxes)
{
    LoadSample();
    uint16_t found[8];
    // A box that touches door a's face x = -136 finds it.
    const float mins[3] = {-136, -1, 10}, maxs[3] = {-100, 1, 20};
    ASSERT_EQ(DynEnt_BoxQuery(1, mins, maxs, TEST_CONTENTS_SOLID, 8, found), 1);
    EXPECT_EQ(found[0], 0);
    // With room for 0 results the query returns 0, even though the same box has just found the
    // door.
    EXPECT_EQ(DynEnt_BoxQuery(1, mins, maxs, TEST_CONTENTS_SOLID, 0, found), 0);
    // A mask that shares no bit with the entity's contents filters it out; -1 below has every bit
    // set and lets all three through.
    EXPECT_EQ(DynEnt_BoxQuery(1, mins, maxs, 0x10000, 8, found), 0);
    const float all[2][3] = {{-272, -272, -16}, {272, 272, 272}};
    EXPECT_EQ(DynEnt_BoxQuery(1, all[0], all[1], -1, 8, found), 3);
    EXPECT_EQ(DynEnt_BoxQuery(0, all[0], all[1], -1, 8, found), 0);
    const void *defs[8];
    // Three entities lie in the box, but the count stops at the limit of 2, the number of entries
    // the caller allows.
    EXPECT_EQ(DynEnt_QueryTreeBox(1, all[0], all[1], defs, 2), 2);
}

TEST_F(PhysDynEntTest, LineTracesHitBrushEntitiesWithHitType3)
{
    LoadSample();
    const float start[3] = {-250, 0, 64}, end[3] = {-100, 0, 64};
    const LineClip clip = Line(start, end, TEST_CONTENTS_SOLID);
    TraceResult result = Open();
    DynEnt_ClipTrace(&clip, &result);
    // The line starts at x -250 and meets the door's face at -200, which is 50 of its 150 units,
    // about 0.333.
    EXPECT_NEAR(result.fraction, 50.0f / 150.0f, 0.01f);
    EXPECT_EQ(result.hitType, 3);
    // hitId is the index among the brush entities, not the id from DynEnt_MakeId, which would be
    // 256 here. The pool reported below tells which kind the index belongs to.
    EXPECT_EQ(result.hitId, 0);
    int pool = -1;
    EXPECT_EQ(CM_TraceHitDynEntIndex(&result, &pool), 0);
    EXPECT_EQ(pool, 1);

    // A trace that has already stopped is left alone.
    TraceResult stopped = Open();
    stopped.fraction = 0.0f;
    DynEnt_ClipTrace(&clip, &stopped);
    EXPECT_EQ(stopped.hitType, 0);
    // A fraction above 1 is clamped first; a miss leaves it at 1.
    const float up[3] = {0, -100, 200}, upEnd[3] = {0, -100, 250};
    const LineClip miss = Line(up, upEnd, TEST_CONTENTS_SOLID);
    TraceResult clamped = Open();
    clamped.fraction = 1.7f;
    DynEnt_ClipTrace(&miss, &clamped);
    EXPECT_FLOAT_EQ(clamped.fraction, 1.0f);
    EXPECT_EQ(clamped.hitType, 0);

    // Entity b, pushed down the tree, is found through its node.
    const float bStart[3] = {-250, 200, 64}, bEnd[3] = {-100, 200, 64};
    const LineClip toB = Line(bStart, bEnd, TEST_CONTENTS_SOLID);
    TraceResult hitB = Open();
    DynEnt_ClipTrace(&toB, &hitB);
    EXPECT_EQ(hitB.hitType, 3);
    EXPECT_EQ(hitB.hitId, 1);
}

TEST_F(PhysDynEntTest, BoxTracesHitBrushEntitiesAndKeepEarlierHits)
{
    LoadSample();
    BoxClip clip{};
    for (int i = 0; i < 3; i++)
    {
        // A cube 8 units wide. The enlarged extents are a field of their own and have to be filled
        // in to match, each 1 more than the half extent.
        clip.halfExtents[i] = 4.0f;
        clip.extentsPlusOne[i] = 5.0f;
    }
    const float start[3] = {-250, 0, 64}, end[3] = {-100, 0, 64};
    std::memcpy(clip.start, start, sizeof(start));
    std::memcpy(clip.end, end, sizeof(end));
    clip.contentmask = 0x280e833;
    TraceResult result = Open();
    DynEnt_ClipPointTrace(&clip, &result);
    // The cube's front is 4 ahead of its centre, so the centre stops at x -204: 46 of 150 units,
    // about 0.307, where the thin line above went 50.
    EXPECT_NEAR(result.fraction, 46.0f / 150.0f, 0.01f);
    EXPECT_EQ(result.hitType, 3);
    EXPECT_EQ(result.hitId, 0);

    // A nearer hit found before stays as it was.
    TraceResult earlier = Open();
    // 0.1 lies in front of the door's 0.307, so the farther hit must not replace any of the three
    // fields.
    earlier.fraction = 0.1f;
    earlier.hitType = 1;
    earlier.hitId = 5;
    DynEnt_ClipPointTrace(&clip, &earlier);
    EXPECT_FLOAT_EQ(earlier.fraction, 0.1f);
    EXPECT_EQ(earlier.hitType, 1);
    EXPECT_EQ(earlier.hitId, 5);

    // Other masks are not clipped against dynamic entities.
    clip.contentmask = TEST_CONTENTS_SOLID;
    TraceResult other = Open();
    DynEnt_ClipPointTrace(&clip, &other);
    EXPECT_FLOAT_EQ(other.fraction, 1.0f);
}

TEST_F(PhysDynEntTest, DirectDamageTakesEntitiesOutOfCollision)
{
    LoadSample();
    // Clutter leaves collision at its first hit, whatever its health.
    DynEnt_ApplyDamage(0, 1, nullptr, nullptr, 1, 0);
    // Both flags are gone at once, active and linked, although 999 of the 1000 health is left.
    EXPECT_EQ(DynEnt_GetServerState(0, 1)->flags, 0);
    EXPECT_EQ(DynEnt_GetServerState(0, 1)->health, 999);
    const float start[3] = {-250, 0, 64}, end[3] = {-100, 0, 64};
    const LineClip clip = Line(start, end, TEST_CONTENTS_SOLID);
    TraceResult result = Open();
    DynEnt_ClipTrace(&clip, &result);
    // The same line stopped at the door before the damage; out of the tree, the door no longer
    // stops it.
    EXPECT_FLOAT_EQ(result.fraction, 1.0f);

    // Destruct leaves when its health drops below 1: on the third hit of 40.
    for (int hit = 1; hit <= 3; hit++)
    {
        // Health goes 100, 60, 20, -20. The entity stays in its node through the first two hits,
        // and the last value shows that health is not held at 0.
        DynEnt_ApplyDamage(1, 1, nullptr, nullptr, 40, 0);
        EXPECT_EQ(DynEnt_GetColl(3, 1)->node != 0, hit < 3) << hit;
    }
    EXPECT_EQ(DynEnt_GetServerState(1, 1)->health, -20);

    // Spawnflag 8: splash is ignored, bullets count.
    DynEnt_ApplyDamage(2, 1, nullptr, nullptr, 10, 1);
    EXPECT_EQ(DynEnt_GetServerState(2, 1)->health, 50);
    DynEnt_ApplyDamage(2, 1, nullptr, nullptr, 10, 0);
    EXPECT_EQ(DynEnt_GetServerState(2, 1)->health, 40);
}

TEST_F(PhysDynEntTest, NoDamageFlagIgnoresEveryHit)
{
    ASSERT_FALSE(Load("{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"spawnflags\" \"4\"\n"
                      "\"health\" \"5\"\n}\n")
                     .raised);
    DynEnt_ApplyDamage(0, 1, nullptr, nullptr, 10, 0);
    // This point lies inside the door, at distance 0, so without the flag the blast would do its
    // full 100.
    const float origin[3] = {-170, 0, 64};
    DynEnt_RadiusDamage(origin, 100, -1.0f, nullptr, 100, 100);
    EXPECT_EQ(DynEnt_GetServerState(0, 1)->health, 5);
    EXPECT_EQ(DynEnt_GetServerState(0, 1)->flags, DYNENT_SERVER_ACTIVE | DYNENT_SERVER_LINKED);
}

TEST_F(PhysDynEntTest, RadiusDamageFallsOffWithTheDistanceToTheLinkBox)
{
    LoadSample();
    // Entity b's link box ends at x = -136 (and a little beyond, as clip
    // bounds are padded); 36 beyond it lies half of the radius 72 away:
    // 20 + 80 * 0.5 = 60.
    const float origin[3] = {DynEnt_GetColl(3, 1)->linkMaxs[0] + 36.0f, 200, 64};
    DynEnt_RadiusDamage(origin, 72, -1.0f, nullptr, 100, 20);
    // 100 - 60 = 40. That is still at least 1, so this destruct entity stays active.
    EXPECT_EQ(DynEnt_GetServerState(1, 1)->health, 40);
    EXPECT_EQ(DynEnt_GetServerState(1, 1)->flags & DYNENT_SERVER_ACTIVE, DYNENT_SERVER_ACTIVE);

    // A cone pointing away misses it.
    const float away[3] = {-1, 0, 0};
    DynEnt_RadiusDamage(origin, 72, 0.5f, away, 100, 20);
    EXPECT_EQ(DynEnt_GetServerState(1, 1)->health, 40);

    // With the radius scaled to 0 nothing happens.
    Dvar_AssignFloatByName("dynEnt_damageRadiusScale", 0.0f);
    DynEnt_RadiusDamage(origin, 72, -1.0f, nullptr, 100, 20);
    EXPECT_EQ(DynEnt_GetServerState(1, 1)->health, 40);
}

TEST_F(PhysDynEntTest, TheTerrainQueryListsRestingEntitiesAsTriggers)
{
    // a collides at rest (spawnflag 2); b only for a wide query.
    ASSERT_FALSE(Load("{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"spawnflags\" \"2\"\n}\n"
                      "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"origin\" \"0 200 0\"\n}\n")
                     .raised);
    std::vector<uint8_t> scratch(1 << 20);
    uint8_t *start = scratch.data();
    while (reinterpret_cast<uintptr_t>(start) % 16)
        start++;
    // The query puts its records in this block. Aligning to 16 moved start by at most 15 bytes, so
    // a block of half the vector's size still ends inside it.
    bp_env_singleton->scratch = {start, start + (1 << 19), start, start};
    auto query = [](uint32_t flags) {
        bp_query_result result = {};
        // The slot picks which of a record's links the result list runs through, so it has to
        // match the index of slot_next in the loop below.
        result.slot = 1;
        const float mins[3] = {-272, -272, -16}, maxs[3] = {272, 272, 272};
        Phys_TerrainQuery(mins, maxs, flags, &result);
        std::vector<bp_world_piece *> pieces;
        for (bp_world_piece *p = result.pieces; p; p = p->slot_next[1])
            pieces.push_back(p);
        return pieces;
    };
    const std::vector<bp_world_piece *> resting = query(PHYS_QUERY_DYNENTS);
    ASSERT_EQ(resting.size(), 1u);
    EXPECT_EQ(resting[0]->callback_argument, DynEnt_GetDef(0, 1));
    EXPECT_EQ(resting[0]->callback, Phys_DynEntActivation());
    EXPECT_EQ(resting[0]->flags, 0x204u);
    EXPECT_EQ(resting[0]->mask, 4u);
    // b lacks spawnflag 2 and so joins only when the wide flag is set as well.
    EXPECT_EQ(query(PHYS_QUERY_DYNENTS | PHYS_QUERY_WIDE).size(), 2u);
    // An entity that has a body of its own is never listed.
    DynEnt_GetClientState(0, 1)->body = 1;
    EXPECT_TRUE(query(PHYS_QUERY_DYNENTS).empty());
    DynEnt_GetClientState(0, 1)->body = 0;
    // The environment outlives this test but the vector does not, so its pointers into the block
    // are cleared.
    std::memset(&bp_env_singleton->scratch, 0, sizeof(bp_env_singleton->scratch));
}

// Queries of one collision pass hand out the record the first made for a
// resting entity; the next pass makes its own.
TEST_F(PhysDynEntTest, QueriesOfOnePassShareARestingEntitysInstance)
{
    ASSERT_FALSE(Load("{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"spawnflags\" \"2\"\n}\n").raised);
    std::vector<uint8_t> scratch(1 << 20);
    uint8_t *start = scratch.data();
    while (reinterpret_cast<uintptr_t>(start) % 16)
        start++;
    bp_env_singleton->scratch = {start, start + (1 << 19), start, start};
    // Records kept from earlier queries lie in another scratch block, so they are dropped before
    // this one is used.
    Phys_ClearTerrainQueryCaches();
    auto query = [](int slot, const float mins[3], const float maxs[3]) {
        bp_query_result result = {};
        result.slot = slot;
        Phys_TerrainQuery(mins, maxs, PHYS_QUERY_DYNENTS, &result);
        EXPECT_EQ(Phys_TerrainQueryInstanceCount(&result), result.pieces ? 1 : 0);
        return result.pieces;
    };
    const float wholeMins[3] = {-272, -272, -16}, wholeMaxs[3] = {272, 272, 272};
    const float doorMins[3] = {-190, -4, 10}, doorMaxs[3] = {-150, 4, 20};
    bp_world_piece *first = query(0, wholeMins, wholeMaxs);
    ASSERT_NE(first, nullptr);
    // Another slot and a much smaller box still get the very same record, because both queries
    // belong to one pass.
    EXPECT_EQ(query(1, doorMins, doorMaxs), first);
    EXPECT_EQ(query(0, wholeMins, wholeMaxs), first);
    // Touching it changes nothing.
    Phys_DynEntActivation()->activate(first, first->callback_argument);
    EXPECT_EQ(DynEnt_GetServerState(0, 1)->flags, DYNENT_SERVER_ACTIVE | DYNENT_SERVER_LINKED);

    Phys_ClearTerrainQueryCaches();
    bp_world_piece *next = query(0, wholeMins, wholeMaxs);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, first);
    // The scratch block lives until the test ends, so the first record can still be read. The two
    // records differ but stand for the same entity.
    EXPECT_EQ(next->callback_argument, first->callback_argument);
    std::memset(&bp_env_singleton->scratch, 0, sizeof(bp_env_singleton->scratch));
}

// A resting entity is a trigger for bodies: a cube dropped on the door
// (spawnflag 2, so the query lists it) touches it without a contact and
// comes to rest on the floor, its centre 10 above z 0.
TEST_F(PhysDynEntTest, ABodyFallsThroughARestingEntityOntoTheFloor)
{
    ASSERT_FALSE(Load("{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"spawnflags\" \"2\"\n}\n").raised);
    Dvar_AssignIntByName("phys_msecstep", 0);
    physGlob.lerpFraction = 1.0f;
    PhysPreset preset{};
    preset.mass = 0.02f;
    preset.friction = 0.7f;
    // The cube starts over the middle of the door, whose x runs from -200 to -136. Its underside
    // is at 190, 62 above the door's top.
    const float position[3] = {-168, 0, 200}, quat[4] = {0, 0, 0, 1}, still[3] = {0, 0, 0};
    const float mins[3] = {-10, -10, -10}, maxs[3] = {10, 10, 10};
    PhysBody *body = Phys_CreateBodyFromPreset(0, position, quat, still, &preset,
                                               Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false), -1);
    ASSERT_NE(body, nullptr);
    const float lowest = phys_test::SettleBody(body);
    EXPECT_TRUE(Phys_BodyIsAtRest(body));
    // Had the door held it up, the cube's centre would rest near 138, 10 above the door's top, and
    // not near 10.
    EXPECT_NEAR(lowest, 10.0f, 1.0f);
    EXPECT_EQ(DynEnt_GetServerState(0, 1)->flags, DYNENT_SERVER_ACTIVE | DYNENT_SERVER_LINKED);
    Phys_ReleaseBody(0, body);
}

TEST_F(PhysDynEntTest, AnExplosionAmongManyDamagesOnlyTheNearest)
{
    // 30 clutter copies of the door, each 8 further west: entity i's link box
    // ends 36 + 8 i (and the padding) west of the blast.
    std::string text;
    for (int i = 0; i < 30; i++)
        text += "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"origin\" \"" + std::to_string(-8 * i) +
                " 0 0\"\n\"health\" \"10\"\n}\n";
    ASSERT_FALSE(Load(text).raised);
    const float origin[3] = {-100, 0, 64};
    // Inner and outer damage are both 5, so distance does not change the amount. The radius of 500
    // reaches even the last door, about 36 + 8 * 29 = 268 away, which leaves the limit of 20 alone
    // to decide who is hit.
    DynEnt_RadiusDamage(origin, 500, -1.0f, nullptr, 5, 5);
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(DynEnt_GetServerState(i, 1)->health, i < 20 ? 5 : 10) << i;
}

TEST_F(PhysDynEntTest, HitLocationsNameTheirJoints)
{
    const uint32_t wrist = Scr_InternLowercaseString("j_wrist_ri", 0, 0);
    const uint32_t head = Scr_InternLowercaseString("j_head", 0, 0);
    const struct
    {
        int hitLocation;
        uint32_t joint;
    } cases[] = {{10, wrist}, {8, wrist}, {1, head}, {2, head}, {18, 0}, {0, 0}, {-1, 0}, {19, 0}};
    for (const auto &c : cases)
    {
        // The start value of 77 shows that a location without a joint writes 0 and does not leave
        // the output as it was.
        uint32_t joint = 77;
        G_HitLocationToJoint(c.hitLocation, &joint);
        EXPECT_EQ(joint, c.joint) << c.hitLocation;
    }
}

TEST_F(PhysDynEntTest, GameStateWritesMovedEntitiesThenTheTerminator)
{
    LoadSample();
    // Entity 2 moved; entity 1 is flagged but rests within 0.01 of its spawn.
    DynEntityClientState *moved = DynEnt_GetClientState(2, 1);
    moved->flags = DYNENT_CLIENT_MOVED;
    DynEntityPose *pose = DynEnt_GetPose(2, 1);
    const float origin[3] = {310.5f, -100.0f, 2.0f};
    const float quat[4] = {-1.0f, 0.0f, 0.5f, 0.999f};
    std::memcpy(pose->origin, origin, sizeof(origin));
    std::memcpy(pose->quat, quat, sizeof(quat));
    DynEnt_GetClientState(1, 1)->flags = DYNENT_CLIENT_MOVED;
    DynEntityPose *resting = DynEnt_GetPose(1, 1);
    resting->origin[0] = 0.005f;
    resting->origin[1] = 200.0f;
    // The rotation is moved away from the spawn's as well, yet the entity is not sent: a turn
    // alone does not count as having moved.
    resting->quat[0] = 1.0f;

    uint8_t data[256];
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data, sizeof(data));
    PrintCapture prints;
    DynEnt_WriteGameState(&msg);
    // 2 + 12 + 4 bytes and a bit, then the terminator: 21 bytes in all.
    EXPECT_NE(prints.Text().find("--\nDynEnt_WriteGameState wrote 21 bytes\n--\n"), std::string::npos) << prints.Text();

    MsgBuffer in{};
    MSG_InitForReading(&in, data, msg.cursize);
    MSG_StartReading(&in);
    EXPECT_EQ(MSG_ReadInt16(&in), 258);  // brush index 2 + 0 models + 256
    for (float expected : origin)
    {
        // The coordinates travel as the 32 bits of each float, so they are read as an integer and
        // copied back.
        const int32_t bits = MSG_GetBits(&in, 32);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        EXPECT_FLOAT_EQ(value, expected);
    }
    // Each component goes out as trunc(v * 128) + 128 in one byte.
    EXPECT_EQ(MSG_ReadUInt8(&in), 0);    // -1.0
    EXPECT_EQ(MSG_ReadUInt8(&in), 128);  // 0
    EXPECT_EQ(MSG_ReadUInt8(&in), 192);  // 0.5
    EXPECT_EQ(MSG_ReadUInt8(&in), 255);  // 0.999: trunc(127.872) + 128
    // A 0 here says that the entity has no body, so no velocities follow and the next value is the
    // terminator.
    EXPECT_EQ(MSG_ReadSingleBit(&in), 0);
    EXPECT_EQ(MSG_ReadInt16(&in), -1);

    // A component of 1.0 gives 256, sent as 0.
    MsgBuffer quatMsg;
    uint8_t quatData[8];
    MSG_InitBuffer(&quatMsg, quatData, sizeof(quatData));
    const float identity[4] = {0, 0, 0, 1};
    DynEnt_WriteQuatBytes(&quatMsg, identity);
    EXPECT_EQ(quatData[3], 0);

    // The reader walks the section to its terminator.
    MsgBuffer again{};
    MSG_InitForReading(&again, data, msg.cursize);
    MSG_StartReading(&again);
    DynEnt_ReadGameState(&again);
    EXPECT_FALSE(again.overflowed);
    // Both buffers end at the same bit: the reader stops right behind the terminator, just where
    // the reads by hand stopped.
    EXPECT_EQ(MSG_GetUsedBitCount(&again), MSG_GetUsedBitCount(&in));
}

// The identity's 1.0 goes out as byte 0 and comes back as -1.0: the same
// rotation.  Bytes 0, 128 and 192 decode to -1, 0 and 0.5 before the
// quaternion is normalised; three floats travel as their exact bits.
TEST(PhysDynEntElements, QuaternionBytesAndVectorBitsReadBack)
{
    uint8_t data[64];
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data, sizeof(data));
    const float identity[4] = {0, 0, 0, 1};
    DynEnt_WriteQuatBytes(&msg, identity);
    const uint8_t raw[4] = {0, 128, 192, 128};
    for (uint8_t b : raw)
        MSG_WriteUInt8(&msg, b);
    const float v[3] = {-0.0f, 1e-30f, 12345.678f};
    DynEnt_WriteVec3Bits(&msg, v);

    MsgBuffer in{};
    MSG_InitForReading(&in, data, msg.cursize);
    MSG_StartReading(&in);
    const float length = std::sqrt(1.0f + 0.25f);
    // The second row has length sqrt(1 + 0.25), about 1.118, which turns -1 and 0.5 into about
    // -0.894 and 0.447.
    const float expected[2][4] = {{0, 0, 0, -1}, {-1.0f / length, 0, 0.5f / length, 0}};
    for (const auto &e : expected)
    {
        float quat[4];
        DynEnt_ReadQuatBytes(&in, quat);
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(quat[k], e[k]) << k;
    }
    float back[3];
    DynEnt_ReadVec3Bits(&in, back);
    // The bytes are compared because -0.0 equals 0.0 as a float; only the bits show that the sign
    // came through.
    EXPECT_EQ(std::memcmp(back, v, sizeof(v)), 0);
    EXPECT_FALSE(in.overflowed);
}

TEST_F(PhysDynEntTest, AMovedEntityWithABodySendsItsVelocities)
{
    LoadSample();
    PhysPreset preset{};
    preset.mass = 10.0f;
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    const float position[3] = {0, 0, 300}, quat[4] = {0, 0, 0, 1}, velocity[3] = {5, -6, 7};
    PhysBody *body = Phys_CreateBodyFromPreset(0, position, quat, velocity, &preset,
                                               Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false), -1);
    ASSERT_NE(body, nullptr);
    const float rates[3] = {10, 20, 30};
    Phys_SetBodyAngularVelocityFromAngles(body, rates);
    float linear[3], angular[3];
    // The expected values are read back from the body, so they are in the units the body reports
    // and not those of rates.
    Phys_GetBodyVelocity(body, linear, angular);

    DynEntityClientState *client = DynEnt_GetClientState(0, 1);
    client->flags = DYNENT_CLIENT_MOVED;
    client->body = Phys_HandleOfBody(body);
    // Without this move of 50 from its spawn the entity would count as resting and be left out,
    // body or not.
    DynEnt_GetPose(0, 1)->origin[2] = 50.0f;

    uint8_t data[256];
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data, sizeof(data));
    DynEnt_WriteGameState(&msg);
    MsgBuffer in{};
    MSG_InitForReading(&in, data, msg.cursize);
    MSG_StartReading(&in);
    EXPECT_EQ(MSG_ReadInt16(&in), 256);
    // Skips the three origin floats and the four rotation bytes to reach the bit that announces a
    // body.
    for (int i = 0; i < 3; i++)
        MSG_GetBits(&in, 32);
    for (int i = 0; i < 4; i++)
        MSG_ReadUInt8(&in);
    ASSERT_EQ(MSG_ReadSingleBit(&in), 1);
    // Linear velocity comes first and angular second, three floats each.
    for (const float *v : {linear, angular})
    {
        for (int i = 0; i < 3; i++)
        {
            const int32_t bits = MSG_GetBits(&in, 32);
            float value;
            std::memcpy(&value, &bits, sizeof(value));
            EXPECT_FLOAT_EQ(value, v[i]) << i;
        }
    }
    EXPECT_EQ(MSG_ReadInt16(&in), -1);
    // The client state gives up its handle before the body is released, so it does not go on
    // naming a body that is gone.
    client->body = 0;
    Phys_ReleaseBody(0, body);
}

TEST_F(PhysDynEntTest, AMapWithoutMovedEntitiesWritesOnlyTheTerminator)
{
    LoadSample();
    uint8_t data[16];
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data, sizeof(data));
    DynEnt_WriteGameState(&msg);
    // The terminator is the 16-bit value -1, two 0xff bytes.
    ASSERT_EQ(msg.cursize, 2);
    EXPECT_EQ(data[0], 0xff);
    EXPECT_EQ(data[1], 0xff);
}

// The save holds, per kind, the client-view count and then (when it is not 0)
// the map entities' client states, their poses and a body byte each, the
// body's 104 bytes after a 1.  Kind 0 here has only its 256 spare slots.
TEST_F(PhysDynEntTest, TheSaveStateWritesEachKindsClientView)
{
    LoadSample();
    PhysPreset preset{};
    preset.mass = 10.0f;
    const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
    const float position[3] = {0, 0, 300}, quat[4] = {0, 0, 0, 1}, velocity[3] = {0, 0, 0};
    PhysBody *body = Phys_CreateBodyFromPreset(0, position, quat, velocity, &preset,
                                               Phys_CreateBoxGeomFromBounds(mins, maxs, nullptr, 0, false), 31);
    ASSERT_NE(body, nullptr);
    DynEnt_GetClientState(1, 1)->body = Phys_HandleOfBody(body);
    DynEnt_GetClientState(2, 1)->flags = DYNENT_CLIENT_MOVED;
    DynEnt_GetPose(2, 1)->origin[0] = 77.0f;

    std::vector<uint8_t> buffer(4096);
    // Writes one save from the start of the shared buffer and returns its size. Run encoding is
    // off, so the size follows directly from the data written.
    auto save = [&](int skip) {
        MemFile file;
        MemFile_InitForWriting(&file, static_cast<int>(buffer.size()), buffer.data(), false, false);
        MemFile_StopRunEncoding(&file);
        DynEnt_WriteSaveState(skip, &file);
        MemFile_BeginSegment(&file, -1);
        return file.size;
    };
    const int empty = save(1);
    // The full save comes second because both use the same buffer, and the reads below need this
    // one.
    const int written = save(0);
    // Subtracting the skipped save leaves the data alone: two counts, three states of 16 bytes,
    // three poses of 32, three body bytes and one body, 255 bytes in all.
    EXPECT_EQ(written - empty, 2 + 2 + 3 * 16 + 3 * 32 + 3 + 104);

    MemFile in;
    MemFile_InitForReading(&in, written, buffer.data(), false);
    // The reader has to turn run encoding off as the writer did, or it would take plain bytes for
    // encoded ones.
    MemFile_StopRunEncoding(&in);
    uint16_t count = 0;
    MemFile_ReadData(&in, 2, &count);
    // Kind 0 has a count of 256 but no map entities, so no states or poses follow and the next two
    // bytes are the count of kind 1.
    EXPECT_EQ(count, 256);
    MemFile_ReadData(&in, 2, &count);
    ASSERT_EQ(count, 3);
    DynEntityClientState states[3];
    DynEntityPose poses[3];
    MemFile_ReadData(&in, sizeof(states), states);
    MemFile_ReadData(&in, sizeof(poses), poses);
    EXPECT_EQ(states[1].body, Phys_HandleOfBody(body));
    EXPECT_EQ(states[2].flags, DYNENT_CLIENT_MOVED);
    EXPECT_FLOAT_EQ(poses[2].origin[0], 77.0f);
    // 9 is neither answer, so a read that stored nothing would show.
    uint8_t hasBody = 9;
    MemFile_ReadData(&in, 1, &hasBody);
    EXPECT_EQ(hasBody, 0);
    MemFile_ReadData(&in, 1, &hasBody);
    EXPECT_EQ(hasBody, 1);
    uint8_t saved[104];
    MemFile_ReadData(&in, sizeof(saved), saved);
    float savedPosition[3];
    // The body's 104 bytes begin with its position.
    std::memcpy(savedPosition, saved, sizeof(savedPosition));
    EXPECT_NEAR(savedPosition[2], 300.0f, 1e-3f);
    // This byte belongs to entity 2. Reading a clean 0 here also shows that the body before it
    // took exactly 104 bytes.
    MemFile_ReadData(&in, 1, &hasBody);
    EXPECT_EQ(hasBody, 0);

    DynEnt_GetClientState(1, 1)->body = 0;
    Phys_ReleaseBody(0, body);
}
}  // namespace
