// Entities on tags of other entities (refusals, detaching, players' movement
// types, re-resolving tags after a model change), models attached to an
// entity's model and the instance rebuilt from them, and tag queries.
#include "tests/game/g_test_fixture.h"

#include "universal/math_vector.h"

#include <string>
#include <vector>

namespace
{
// Registers a small set of models before each test, so that a tag lookup can be made to succeed or
// fail by choosing which model an entity wears.
class GameAttachTest : public GameTest
{
protected:
    // The base set-up runs before the first model is registered, as the models are added to the
    // state it prepares.
    void SetUp() override
    {
        GameTest::SetUp();
        // Bones are listed as name, parent index and offset. tag_hand is the second, so its index
        // is 1, and it hangs off bone 0 at (4, 0, 40); later tests rely on both the index and the
        // offset.
        Model("body", {{"tag_origin", -1, {}}, {"tag_hand", 0, {4, 0, 40}}});
        for (const char *part : {"part1", "part2", "part3", "part4", "part5"})
            Model(part, {{"tag_part", -1, {}}});
        // Has no tag_hand, so swapping an entity from body to hat takes that tag away.
        Model("hat", {{"tag_hat", -1, {}}});
    }

    // The models of the entity's instance, by name.
    static std::vector<std::string> InstanceModels(int number)
    {
        // An entity without an instance gives an empty list. Otherwise the order is that of the
        // instance: the entity's own model, then the attached ones by slot.
        std::vector<std::string> names;
        const DObj *instance = DObj_FindForServerEntity(number);
        for (int i = 0; instance && i < DObj_GetNumModels(instance); i++)
            names.push_back(XModel_NameOf(DObj_ModelAt(instance, i)));
        return names;
    }
};

TEST_F(GameAttachTest, AttachingAnEntityToItsOwnChildIsRefused)
{
    gentity *a = Entity(100);
    gentity *b = Entity(101);
    gentity *c = Entity(102);
    // Tag 0 names no tag, so the link works although neither entity has been given a model.
    ASSERT_EQ(G_AttachEntityToTag(a, b, 0), 1);
    EXPECT_EQ(b->firstTagChild, a);
    // a already hangs on b, so this link would close a loop. The refusal must leave the existing
    // link from a to b as it was.
    EXPECT_EQ(G_AttachEntityToTag(b, a, 0), 0);
    EXPECT_EQ(b->tagLink, nullptr);
    EXPECT_EQ(a->tagLink->parent, b);
    EXPECT_EQ(G_AttachEntityToTag(b, b, 0), 0);

    // Deeper down the chain too; the refused entity loses its old parent.
    ASSERT_EQ(G_AttachEntityToTag(b, c, 0), 1);
    // The chain is now a on b on c. Putting c on a would close it through two links, so a check of
    // the direct parent alone would miss this.
    EXPECT_EQ(G_AttachEntityToTag(c, a, 0), 0);
    EXPECT_EQ(c->tagLink, nullptr);
    EXPECT_EQ(b->tagLink->parent, c);

    // A tag the parent's model lacks (or a parent without a model) is refused.
    GiveModel(c, "body");
    // a was on b until here. The failed attach still takes it off b, which is why b ends up with
    // no child; a caller can't count on the old link after a 0.
    EXPECT_EQ(G_AttachEntityToTag(a, c, Str("tag_foot")), 0);
    EXPECT_EQ(a->tagLink, nullptr);
    EXPECT_EQ(b->firstTagChild, nullptr);
    EXPECT_EQ(G_AttachEntityToTag(a, b, Str("tag_hand")), 0);
    ASSERT_EQ(G_AttachEntityToTag(a, c, Str("tag_hand")), 1);
    EXPECT_EQ(a->tagLink->tagIndex, 1);
}

TEST_F(GameAttachTest, DetachingLeavesTheEntityStillAndUnlinksItFromItsSiblings)
{
    gentity *parent = Entity(110);
    gentity *first = Entity(111);
    gentity *second = Entity(112);
    gentity *third = Entity(113);
    for (gentity *child : {first, second, third})
        ASSERT_EQ(G_AttachEntityToTag(child, parent, 0), 1);
    // A new child goes to the head of the list, so the order is third, second, first.
    EXPECT_EQ(parent->firstTagChild, third);

    // Values that detaching has to change: the trajectory type must drop to 0 and its base must
    // take over the current origin.
    second->s.lerp.pos.trType = 1;
    second->r.currentOrigin[0] = 5.0f;
    G_DetachFromParentTag(second);
    EXPECT_EQ(second->tagLink, nullptr);
    EXPECT_EQ(second->s.lerp.pos.trType, 0);
    EXPECT_EQ(second->s.lerp.pos.trBase[0], 5.0f);
    EXPECT_EQ(parent->firstTagChild, third);
    // second sat in the middle, so its neighbours must be joined and the head stays put.
    EXPECT_EQ(third->tagLink->nextSibling, first);
    G_DetachFromParentTag(second);  // not attached: nothing happens

    // Removing the head is the other case: the parent itself must now point at the next sibling.
    G_DetachFromParentTag(third);
    EXPECT_EQ(parent->firstTagChild, first);
    G_DetachFromParentTag(first);
    EXPECT_EQ(parent->firstTagChild, nullptr);
}

TEST_F(GameAttachTest, APlayerOnATagMovesLinkedAndBackOnDetaching)
{
    // Types 0 and 8 go up by one while linked and return on detaching; type 2 has no linked
    // counterpart here and must stay 2 throughout.
    const struct
    {
        int before;
        int linked;
    } cases[] = {{0, 1}, {8, 9}, {2, 2}};
    gentity *plane = Entity(120);
    plane->s.eType = ET_PLANE;
    for (const auto &c : cases)
    {
        gentity *player = Player(1);
        PlayerNetState &ps = player->client->ps;
        ps.pm_type = c.before;
        ps.viewangles[0] = 15.0f;
        ps.viewangles[1] = 100.0f;
        // Starts non-zero so that the reset on detaching shows. The view yaw of 100, by contrast,
        // must survive.
        player->r.currentAngles[0] = 15.0f;
        ASSERT_EQ(G_AttachEntityToTag(player, plane, 0), 1);
        EXPECT_EQ(ps.pm_type, c.linked) << c.before;
        EXPECT_EQ(ps.vehicleType, 2);
        EXPECT_EQ(ps.viewlocked, 1);
        EXPECT_EQ(ps.viewlocked_entNum, 120);
        G_DetachFromParentTag(player);
        EXPECT_EQ(ps.pm_type, c.before);
        EXPECT_EQ(player->r.currentAngles[0], 0.0f);
        EXPECT_EQ(ps.viewangles[1], 100.0f);
    }
}

TEST_F(GameAttachTest, RemovingAttachedModelTwoOfFiveMovesTheRestDown)
{
    gentity *ent = Entity(130);
    GiveModel(ent, "body");
    const uint32_t tag = Str("tag_hand");
    const char *parts[] = {"part1", "part2", "part3", "part4", "part5"};
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(G_AttachModel(ent, parts[i], tag, i != 0), 1);  // flags on 2 to 5
    // Bit i belongs to slot i. Slots 1 to 4 were attached with the flag: 2 + 4 + 8 + 16 = 30 =
    // 0x1e.
    EXPECT_EQ(ent->attachedModelFlags, 0x1eu);
    EXPECT_EQ(InstanceModels(130), (std::vector<std::string>{"body", "part1", "part2", "part3", "part4", "part5"}));

    // The name must match with the tag; a different tag or an unknown name matches nothing.
    EXPECT_EQ(G_RemoveAttachedModel(ent, "part2", Str("tag_origin")), 0);
    EXPECT_EQ(G_RemoveAttachedModel(ent, "nothing_like_it", tag), 0);
    EXPECT_EQ(G_RemoveAttachedModel(ent, "", tag), 0);
    // Upper case on purpose: the name is matched without regard to case.
    ASSERT_EQ(G_RemoveAttachedModel(ent, "PART2", tag), 1);
    const int part3 = G_ModelIndex("part3");
    const int part4 = G_ModelIndex("part4");
    const int part5 = G_ModelIndex("part5");
    EXPECT_EQ(ent->attachedModels[1], part3);
    EXPECT_EQ(ent->attachedModels[2], part4);
    EXPECT_EQ(ent->attachedModels[3], part5);
    EXPECT_EQ(ent->attachedModels[4], 0);
    EXPECT_EQ(ent->attachedTags[3], tag);
    EXPECT_EQ(ent->attachedTags[4], 0);
    // The flags move down with their models. Losing bit 1 of 0x1e leaves bits 2 to 4, which become
    // bits 1 to 3: 2 + 4 + 8 = 14 = 0xe.
    EXPECT_EQ(ent->attachedModelFlags, 0xeu);
    // No rebuild is called here; removing a model has already refreshed the instance.
    EXPECT_EQ(InstanceModels(130), (std::vector<std::string>{"body", "part1", "part3", "part4", "part5"}));

    G_DetachAllModels(ent);
    EXPECT_EQ(ent->attachedModels[0], 0);
    EXPECT_EQ(ent->attachedModelFlags, 0u);
    EXPECT_EQ(InstanceModels(130), (std::vector<std::string>{"body"}));
}

TEST_F(GameAttachTest, NineteenAttachedModelsFillTheSlots)
{
    gentity *ent = Entity(131);
    GiveModel(ent, "body");
    const uint32_t hand = Str("tag_hand");
    // The same model on the same tag may fill several slots; repeats are not refused, only a full
    // table is.
    for (int i = 0; i < MAX_ATTACHED_MODELS; i++)
        ASSERT_EQ(G_AttachModel(ent, "hat", hand, 0), 1) << i;
    EXPECT_EQ(G_AttachModel(ent, "hat", hand, 0), 0);
    // The entity's own model counts too: 19 attached and 1 body make 20.
    EXPECT_EQ(InstanceModels(131).size(), 20u);
}

TEST_F(GameAttachTest, ARebuildReResolvesTheChildrensTags)
{
    gentity *parent = Entity(140);
    GiveModel(parent, "body");
    gentity *onHand = Entity(141);
    gentity *onOrigin = Entity(142);
    ASSERT_EQ(G_AttachEntityToTag(onHand, parent, Str("tag_hand")), 1);
    ASSERT_EQ(G_AttachEntityToTag(onOrigin, parent, 0), 1);

    // A model without the tag: the child on it is detached.
    G_SetEntityModel(parent, "hat");
    G_RebuildEntityDObj(parent);
    EXPECT_EQ(onHand->tagLink, nullptr);
    ASSERT_NE(onOrigin->tagLink, nullptr);
    // A link made with tag 0 keeps index -1, which depends on no bone and so outlasts a change of
    // model.
    EXPECT_EQ(onOrigin->tagLink->tagIndex, -1);
    EXPECT_EQ(parent->s.index, G_ModelIndex("hat"));

    // No model at all: the instance goes.
    parent->model = 0;
    G_RebuildEntityDObj(parent);
    EXPECT_EQ(DObj_FindForServerEntity(140), nullptr);
    // Even with the instance gone, a link that names no tag stays.
    EXPECT_NE(onOrigin->tagLink, nullptr);

    // A model index from the record without a registered model is refused.
    parent->model = 300;
    const CapturedError error = Test_CaptureError([&] { G_RebuildEntityDObj(parent); });
    EXPECT_EQ(error.level, ERR_DROP);
}

TEST_F(GameAttachTest, TagQueriesPlaceTheBoneInTheWorld)
{
    gentity *ent = Entity(150);
    GiveModel(ent, "body");
    const float origin[3] = {100, 0, 0};
    const float angles[3] = {0, 90, 0};
    G_SetEntityOrigin(ent, origin);
    G_SetEntityAngles(ent, angles);

    float hand[3];
    // Yaw 90 turns the offset (4, 0, 40) into (0, 4, 40); adding the origin (100, 0, 0) gives
    // (100, 4, 40).
    ASSERT_EQ(G_GetEntityTagOriginByName(ent, Str("tag_hand"), hand), 1);
    // (4, 0, 40) of the model turned a quarter to the left.
    ExpectVec3Near(hand, 100, 4, 40, "hand");
    float orientation[4][3];
    ASSERT_EQ(G_GetEntityTagOrientationByName(ent, Str("tag_hand"), orientation), 1);
    ExpectVec3Near(orientation[0], 0, 1, 0, "forward");
    EXPECT_EQ(G_GetEntityTagOriginByName(ent, Str("tag_foot"), hand), 0);

    TraceResult trace;
    G_TraceAlongTagForward(ent, &trace, 0);
    // A fraction of 1 means the trace ran its full length without a hit.
    EXPECT_EQ(trace.fraction, 1.0f);
}

TEST_F(GameAttachTest, APlayerOnATagTurnsItsViewByTheEasedTurnOfTheTag)
{
    gentity *parent = Entity(170);
    const float origin[3] = {10, 0, 0};
    const float facing[3] = {0, 90, 0};
    G_SetEntityOrigin(parent, origin);
    G_SetEntityAngles(parent, facing);
    gentity *player = Player(2);
    GameClient *client = player->client;
    client->ps.viewangles[1] = 30.0f;
    client->tagLinkFraction = 0.5f;
    ASSERT_EQ(G_AttachEntityToTag(player, parent, 0), 1);

    // The first frame only takes the tag's orientation.
    G_UpdatePlayerTagLink(player);
    EXPECT_EQ(client->tagLinkValid, 1);
    // The tag already faces 90, but with no earlier orientation to compare against there is no
    // turn to pass on, so the view keeps its 30.
    EXPECT_NEAR(client->ps.viewangles[1], 30.0f, 1e-3);
    ExpectVec3Near(player->r.currentOrigin, 10, 0, 0, "origin");
    EXPECT_EQ(player->s.lerp.pos.trType, 1);
    ExpectVec3Near(client->linkAngles, 0, 90, 0, "link angles");

    // The tag turns 90 degrees: half of it reaches the view and its delta angles.
    const float turned[3] = {0, 180, 0};
    G_SetEntityAngles(parent, turned);
    G_UpdatePlayerTagLink(player);
    // The turn is 180 - 90 = 90, and the fraction 0.5 passes on 45: the view goes from 30 to 75,
    // the delta angles from 0 to 45.
    EXPECT_NEAR(client->ps.viewangles[1], 75.0f, 1e-2);
    EXPECT_NEAR(client->ps.delta_angles[1], 45.0f, 1e-2);
    EXPECT_NEAR(client->ps.viewangles[0], 0.0f, 1e-2);

    // With the eye at the tag: pitched down a quarter, the tag's up axis
    // points forward, so the eye 60 above it lies 60 ahead and the feet
    // lie 60 below the eye.
    client->eyeAtTag = 1;
    // Used twice: along the tag's up axis to reach the eye, then straight down in the world to
    // find the feet.
    client->ps.viewHeightCurrent = 60.0f;
    const float pitched[3] = {90, 0, 0};
    G_SetEntityAngles(parent, pitched);
    G_UpdatePlayerTagLink(player);
    ExpectVec3Near(player->r.currentOrigin, 10 + 60, 0, -60, "eye at tag");
}

TEST_F(GameAttachTest, ABadHandlerRowStopsTheBonePose)
{
    gentity *ent = Entity(180);
    GiveModel(ent, "body");
    // The model does have tag_hand, so the error can come only from the handler number, not from a
    // failed tag lookup.
    ent->handler = 200;
    const CapturedError error = Test_CaptureError([&] { G_EntityTagMatrix(ent, Str("tag_hand")); });
    EXPECT_EQ(error.level, ERR_DROP);
}

TEST_F(GameAttachTest, TheBoundsCentreTurnsWithTheEntity)
{
    gentity *ent = Entity(160);
    // The box is lopsided along x, since a centre lying on the entity's origin would hide a
    // missing rotation.
    ent->r.mins[0] = 0;
    ent->r.maxs[0] = 20;
    ent->r.mins[2] = -4;
    ent->r.maxs[2] = 4;
    const float origin[3] = {1, 2, 3};
    const float angles[3] = {0, 90, 0};
    G_SetEntityOrigin(ent, origin);
    G_SetEntityAngles(ent, angles);
    float center[3];
    G_EntityBoundsCenter(ent, center);
    // The local centre is (10, 0, 0). Yaw 90 turns it into (0, 10, 0), and the origin (1, 2, 3)
    // brings it to (1, 12, 3).
    ExpectVec3Near(center, 1, 12, 3, "centre");
}
}  // namespace
