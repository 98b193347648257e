// Config-string indices of named objects (case rules, constant slots, the
// overflow of a full range), the entity utilities, bone and tag matrices of
// entities with model instances, the tag geometry of attached entities and
// the view clamp.
#include "tests/game/g_test_fixture.h"

#include "playersim/playersim.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace
{
using GameUtilsTest = GameTest;

// Drives the config-string, entity, bone, attachment and view-clamp helpers directly and compares
// the records they leave with worked values. The index functions return a slot relative to the
// start of their range, so a test reads the text back at the range's base plus that slot. The tag
// and bone tests build a small model, give it to an entity and look into the model instance, whose
// computed bones stay in place until SV_ResetSkeletonArena starts a new frame. Calls that must end
// the map run inside Test_CaptureError, which hands the raised error back as a value to check.
TEST_F(GameUtilsTest, ModelNamesMatchInLowerCaseLocalizedStringsExactly)
{
    Model("vehicle_tank", {{"tag_origin", -1, {}}});
    // The model exists in lower case while the first request is in mixed case, so both spellings
    // must lead to one slot and the stored text must be the folded one.
    const int model = G_ModelIndex("Vehicle_Tank");
    ASSERT_GT(model, 0);
    EXPECT_EQ(G_ModelIndex("vehicle_tank"), model);
    EXPECT_STREQ(SV_ConfigstringText(CS_MODELS + model), "vehicle_tank");
    // The name comes back as a script string handle. Comparing it with the handle of the
    // lower-case text proves the slot was filled with that same string.
    EXPECT_EQ(G_ModelNameForIndex(model), Scr_FindString("vehicle_tank", 0));
    EXPECT_EQ(G_CachedModelForIndex(model), static_cast<XModel *>(Hunk_LookupFileData(FILEDATA_MODEL, "vehicle_tank")));

    const int hello = G_LocalizedStringConfigIndex("MP_Hello");
    ASSERT_GT(hello, 0);
    EXPECT_STREQ(SV_ConfigstringText(CS_LOCALIZED_STRINGS + hello), "MP_Hello");
    // A repeated request finds the slot again instead of taking a second one.
    EXPECT_EQ(G_LocalizedStringConfigIndex("MP_Hello"), hello);
    // The lower-case text is another string: not found without creating, a new slot with.
    EXPECT_EQ(G_FindConfigstringIndex("mp_hello", CS_LOCALIZED_STRINGS, MAX_LOCALIZED_STRINGS, 0, nullptr), 0);
    const int lower = G_LocalizedStringConfigIndex("mp_hello");
    EXPECT_GT(lower, 0);
    EXPECT_NE(lower, hello);
}

TEST_F(GameUtilsTest, EmptyNamesAndIndicesOutsideTheModelRangeGiveNone)
{
    EXPECT_EQ(G_SoundConfigIndex(""), 0);
    EXPECT_EQ(G_SoundConfigIndex(nullptr), 0);
    EXPECT_EQ(G_ModelIndex(""), 0);
    EXPECT_EQ(G_LocalizedStringConfigIndex(""), 0);
    // A sound name registers in slot 1 of its range, even after the level started.
    level.initializing = 0;
    EXPECT_EQ(G_SoundConfigIndex("Weap_Fire"), 1);
    EXPECT_STREQ(SV_ConfigstringText(CS_SOUND_ALIASES + 1), "weap_fire");
    EXPECT_EQ(G_SoundConfigIndex("weap_fire"), 1);

    // One index below the range, the first one past its end, and one that does not fit 16 bits:
    // cut to 16 bits before the range check, 70000 would become 4464.
    for (int index : {-1, MAX_MODELS, 70000})
    {
        EXPECT_EQ(G_CachedModelForIndex(index), nullptr) << index;
        EXPECT_EQ(G_ModelNameForIndex(index), 0u) << index;
        EXPECT_FALSE(G_IsModelIndexDefault(index)) << index;
        float mins[3];
        float maxs[3];
        EXPECT_EQ(G_ModelBoundsForIndex(index, mins, maxs), 0) << index;
    }
}

TEST_F(GameUtilsTest, AFullShellShockRangeIsDumpedAndEndsTheMap)
{
    // The expected dump is built along with the registrations and searched for as one piece, so
    // order and numbering count too. Its header says 16 although the lines run from 1 to 15,
    // because slot 0 stands for "none" and is not handed out.
    std::string dump = "G_FindConfigstringIndex: overflow...\nDumping these 16 Config Strings:\n";
    for (int i = 1; i < MAX_SHELLSHOCKS; i++)
    {
        const std::string name = "shock" + std::to_string(i);
        ASSERT_EQ(G_ShellshockConfigIndex(name.c_str()), i);
        dump += std::to_string(i) + ": " + name + "\n";
    }
    // A known name must still resolve when the range is full, since the search for an existing
    // text comes before the overflow.
    EXPECT_EQ(G_ShellshockConfigIndex("shock7"), 7);

    PrintCapture capture;
    // Slots 1 to 15 are taken by now, so this is the first name without a place.
    const CapturedError error = Test_CaptureError([] { G_ShellshockConfigIndex("shock16"); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("G_FindConfigstringIndex: overflow (2570): 'shock16'"), std::string::npos)
        << error.message;
    EXPECT_NE(capture.Text().find(dump), std::string::npos) << capture.Text();
}

// A name with a constant slot in the range takes that slot; new names skip
// the reserved slots until only those are left, then take them with a
// warning; a full range ends the map.
TEST_F(GameUtilsTest, MaterialsKeepTheConstantSlotsUntilTheRangeIsFull)
{
    // The constant table gives an index into all config strings. Subtracting the start of the
    // materials range makes it comparable with what G_MaterialConfigIndex returns.
    const int white = Com_ConstantConfigStringIndex(Com_FindConstantConfigString("white")) - CS_MATERIALS;
    ASSERT_GT(white, 0);
    EXPECT_EQ(G_MaterialConfigIndex("WHITE"), white);
    EXPECT_STREQ(SV_ConfigstringText(CS_MATERIALS + white), "white");
    // This name has no constant slot, so it gets the first ordinary one, and its text is stored in
    // lower case.
    EXPECT_EQ(G_MaterialConfigIndex("HUD_Icon"), 1);
    EXPECT_STREQ(SV_ConfigstringText(CS_MATERIALS + 1), "hud_icon");
    // 63 characters fit the working copy.
    const std::string longest(63, 'M');
    const int slot = G_MaterialConfigIndex(longest.c_str());
    ASSERT_GT(slot, 0);
    EXPECT_EQ(SV_ConfigstringText(CS_MATERIALS + slot), std::string(63, 'm'));

    // Looks for the lowest slot that is reserved for a constant and still has no text. The slot of
    // "white" was filled above and no longer qualifies, which is why the text is tested as well as
    // the reservation.
    int firstReserved = 0;
    for (int i = 1; i < MAX_MATERIALS; i++)
    {
        if (Com_IsConstantConfigString(CS_MATERIALS + i) && !SV_ConfigstringText(CS_MATERIALS + i)[0])
        {
            firstReserved = i;
            break;
        }
    }
    ASSERT_GT(firstReserved, 0);
    int named = 0;
    // The loop has no count of its own. Every pass uses up one slot, so it ends when a name lands
    // in a reserved slot, or earlier if an assertion fails.
    for (;;)
    {
        const std::string name = "mat" + std::to_string(named++);
        // A new capture for each name keeps the output of earlier calls out of the text searched
        // below.
        PrintCapture capture;
        const int index = G_MaterialConfigIndex(name.c_str());
        const std::string printed = capture.Text();
        ASSERT_GT(index, 0) << name;
        // As long as ordinary slots remain, a name must land in one of them without any warning.
        if (!Com_IsConstantConfigString(CS_MATERIALS + index))
        {
            ASSERT_EQ(printed.find("abandoning"), std::string::npos) << name;
            continue;
        }
        EXPECT_EQ(index, firstReserved) << "the first empty reserved slot";
        EXPECT_NE(
            printed.find("Warning: abandoning const config string CS_SERVER_MATERIALS slot for string " + name + "\n"),
            std::string::npos)
            << printed;
        break;
    }
    // Every slot is taken at last: the next name is the overflow.
    for (int guard = 0; guard < MAX_MATERIALS; guard++)
    {
        bool full = true;
        for (int i = 1; i < MAX_MATERIALS; i++)
            full = full && SV_ConfigstringText(CS_MATERIALS + i)[0];
        if (full)
            break;
        PrintCapture quiet;
        G_MaterialConfigIndex(("more" + std::to_string(guard)).c_str());
    }
    PrintCapture capture;
    const CapturedError error = Test_CaptureError([] { G_MaterialConfigIndex("onetoomany"); });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("G_FindConfigstringIndex: overflow (2618): 'onetoomany'"), std::string::npos)
        << error.message;
    // The dump counts all 256 slots but starts its lines at 1, where the name registered first is
    // still found.
    EXPECT_NE(capture.Text().find("Dumping these 256 Config Strings:\n1: hud_icon\n"), std::string::npos);
}

TEST_F(GameUtilsTest, EntityOriginAnglesAndEvents)
{
    gentity *ent = Entity(100);
    // Starts from a moving trajectory, so that the setter has a type and a velocity to clear; with
    // a zeroed record the checks below would pass without any work done.
    ent->s.lerp.pos.trType = 5;
    ent->s.lerp.pos.trDelta[2] = 7.0f;
    const float origin[3] = {1, 2, 3};
    G_SetEntityOrigin(ent, origin);
    EXPECT_EQ(ent->s.lerp.pos.trType, 0);
    ExpectVec3Near(ent->s.lerp.pos.trBase, 1, 2, 3, "base");
    ExpectVec3Near(ent->s.lerp.pos.trDelta, 0, 0, 0, "delta");
    ExpectVec3Near(ent->r.currentOrigin, 1, 2, 3, "origin");
    const float angles[3] = {10, 20, 30};
    G_SetEntityAngles(ent, angles);
    ExpectVec3Near(ent->r.currentAngles, 10, 20, 30, "angles");

    // Index 0 queues nothing; an alias index goes into the entity's ring.
    G_PlaySoundAliasEvent(ent, 0);
    EXPECT_EQ(ent->s.eventSequence, 0);
    G_PlaySoundAliasEvent(ent, 9);
    EXPECT_EQ(ent->s.eventSequence, 1);
    EXPECT_EQ(ent->s.events[0], EV_SOUND_ALIAS);
    EXPECT_EQ(ent->s.eventParms[0], 9);

    // An entity without a client has no player state to queue into, so the call reports 0. For a
    // player it reports 1 and the event lands in the player state, not in the entity's own ring.
    EXPECT_EQ(G_QueueClientEventWithParm(ent, EV_SOUND_ALIAS, 1), 0);
    gentity *player = Player(3);
    EXPECT_EQ(G_QueueClientEventWithParm(player, EV_SOUND_ALIAS, 4), 1);
    EXPECT_EQ(player->client->ps.events[0], EV_SOUND_ALIAS);

    G_SetEntityBroadcast(ent);
    // The whole field is compared, so the call may set no other flag on this entity.
    EXPECT_EQ(ent->r.svFlags, 8);
    G_SetFreeAfterEvent(ent);
    EXPECT_EQ(ent->releaseAfterEvent, 1);
}

TEST_F(GameUtilsTest, TheStringFieldFinderContinuesAfterEachMatch)
{
    const uint32_t door = Str("door");
    // The numbers rise because the finder walks the entities in order, and the list of matches is
    // compared with its order. String handles are kept in 16-bit fields, hence the casts.
    for (int number : {90, 95, 120})
        Entity(number)->targetname = static_cast<uint16_t>(door);
    Entity(96)->targetname = static_cast<uint16_t>(Str("window"));
    Entity(130);                                               // in use, no name: a zero field never matches
    g_entities[125].targetname = static_cast<uint16_t>(door);  // not in use
    const int field = offsetof(gentity, targetname);

    std::vector<int> found;
    // Null starts at the first entity; passing the last match back resumes behind it. A finder
    // that looked at its starting entity again would return the same match forever.
    for (gentity *ent = G_FindEntityByStringField(nullptr, field, door); ent;
         ent = G_FindEntityByStringField(ent, field, door))
        found.push_back(ent->s.number);
    EXPECT_EQ(found, (std::vector<int>{90, 95, 120}));
    // A search for handle 0 finds nothing, although entity 130 is in use and holds 0 in that
    // field.
    EXPECT_EQ(G_FindEntityByStringField(nullptr, field, 0), nullptr);

    // A field offset outside the record is refused.
    const CapturedError error = Test_CaptureError([] { G_FindEntityByStringField(nullptr, sizeof(gentity), 1); });
    EXPECT_EQ(error.level, ERR_DROP);
}

TEST_F(GameUtilsTest, TheTextFieldFinderIgnoresLetterCase)
{
    // No game field holds a text pointer yet: the finder reads one from a
    // pointer-sized field of the record.
    const int field = offsetof(gentity, animTree);
    const char *texts[] = {"Alpha", "beta", "ALPHA"};
    const int numbers[] = {85, 86, 87};
    // Copies the bytes of the pointer itself, since the field is declared with another type. The
    // finder reads it back by offset as a text pointer.
    for (int i = 0; i < 3; i++)
        std::memcpy(reinterpret_cast<uint8_t *>(Entity(numbers[i])) + field, &texts[i], sizeof(texts[i]));
    Entity(88);  // a null text never matches
    std::vector<int> found;
    for (gentity *ent = G_FindEntityByTextField(nullptr, field, "alpha"); ent;
         ent = G_FindEntityByTextField(ent, field, "alpha"))
        found.push_back(ent->s.number);
    EXPECT_EQ(found, (std::vector<int>{85, 87}));
    // The borrowed field must not keep these pointers after the test, because they are texts and
    // not animation trees.
    for (int number : numbers)
        g_entities[number].animTree = nullptr;
}

TEST_F(GameUtilsTest, EntityTypeNames)
{
    // The last two cases lie outside the named types on either side: an event entity's type above
    // them and a negative one below.
    const struct
    {
        int type;
        const char *name;
    } cases[] = {
        {ET_GENERAL, "ET_GENERAL"},           {ET_PLANE, "ET_PLANE"},     {ET_VEHICLE_COLLMAP, "ET_VEHICLE_COLLMAP"},
        {ET_ACTOR_CORPSE, "ET_ACTOR_CORPSE"}, {ET_EVENTS + 4, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto &c : cases)
        EXPECT_STREQ(G_EntityTypeNameForIndex(c.type), c.name) << c.type;
    gentity *ent = Entity(81);
    ent->s.eType = ET_MISSILE;
    EXPECT_STREQ(G_EntityTypeName(ent), "ET_MISSILE");
}

TEST_F(GameUtilsTest, TheScriptStringSetterReplacesTheText)
{
    // Slot 0 holds no string yet, so the first call only sets, while the second has an old string
    // to replace.
    uint16_t slot = 0;
    G_SetScriptStringText(&slot, "first");
    EXPECT_STREQ(Scr_StringText(slot, 0), "first");
    G_SetScriptStringText(&slot, "second");
    EXPECT_STREQ(Scr_StringText(slot, 0), "second");
    // The slot still holds a reference to "second", which is given back here.
    Scr_StringRelease(0, slot);
}

TEST_F(GameUtilsTest, AMissingTagComputesNoBone)
{
    Model("turret", {{"tag_origin", -1, {}}, {"tag_barrel", 0, {10, 0, 5}}});
    gentity *ent = Entity(200);
    GiveModel(ent, "turret");
    DObj *instance = DObj_FindForServerEntity(200);
    ASSERT_NE(instance, nullptr);

    // The lookup of the tag comes first: when it fails, no skeleton is allocated and no bone is
    // marked as done.
    EXPECT_EQ(G_EntityTagMatrix(ent, Str("tag_flash")), nullptr);
    EXPECT_EQ(instance->boneMatrices, nullptr);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(instance->finalDoneBits[k], 0u);

    // The tag it has is computed: its bone and the bone's ancestors.
    const BoneMatrix *barrel = G_EntityTagMatrix(ent, Str("tag_barrel"));
    ASSERT_NE(barrel, nullptr);
    ExpectVec3Near(barrel->trans, 10, 0, 5, "barrel");
    EXPECT_TRUE(DObj_IsBoneMatrixCalculated(instance, 0));
    EXPECT_TRUE(DObj_IsBoneMatrixCalculated(instance, 1));

    // A bone number outside the instance is an error, not a read past the skeleton.
    const CapturedError error = Test_CaptureError([&] { G_EntityBoneMatrix(ent, 2); });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("has no bone 2"), std::string::npos) << error.message;
}

TEST_F(GameUtilsTest, ABoneIsComputedOncePerFrame)
{
    Model("crane", {{"tag_origin", -1, {}}, {"tag_arm", 0, {0, 0, 30}}, {"tag_hook", 1, {20, 0, 0}}});
    gentity *ent = Entity(210);
    GiveModel(ent, "crane");
    DObj *instance = DObj_FindForServerEntity(210);
    ASSERT_NE(instance, nullptr);
    // The hook's place adds up along its ancestors: (0, 0, 30) for the arm plus (20, 0, 0) for the
    // hook gives (20, 0, 30).
    G_CalcEntityBone(ent, 2);
    BoneMatrix *bones = DObj_GetSkeletonMatrices(instance);
    ASSERT_NE(bones, nullptr);
    ExpectVec3Near(bones[2].trans, 20, 0, 30, "hook");
    // A second request in the frame leaves the computed bone alone.
    bones[2].trans[0] = 999;
    G_CalcEntityBone(ent, 2);
    EXPECT_EQ(bones[2].trans[0], 999);
    const DObjPartBits all = {{0xE0000000u, 0, 0, 0}};  // bones 0 to 2 (bone 0 is the top bit)
    G_CalcEntityBonePose(ent, &all);
    EXPECT_EQ(bones[2].trans[0], 999) << "the pose of computed bones is not computed again";

    // The next frame computes it anew.
    SV_ResetSkeletonArena();
    G_CalcEntityBonePose(ent, &all);
    // The matrices are fetched again because the earlier pointer belongs to the frame that was
    // just reset.
    bones = DObj_GetSkeletonMatrices(instance);
    ASSERT_NE(bones, nullptr);
    ExpectVec3Near(bones[1].trans, 0, 0, 30, "arm");
    ExpectVec3Near(bones[2].trans, 20, 0, 30, "hook");
}

TEST_F(GameUtilsTest, AnEntityOnItsParentsOriginWithIdentityOffsetFollowsItExactly)
{
    gentity *parent = Entity(150);
    gentity *child = Entity(151);
    const float zero[3] = {};
    // With 0 for the tag name the child hangs on the parent entity itself, which the link records
    // as tag index -1. No model is needed for that.
    ASSERT_EQ(G_AttachEntityToTagWithOffset(child, parent, 0, zero, zero), 1);
    EXPECT_EQ(child->tagLink->tagIndex, -1);

    const float origin[3] = {100, -50, 20};
    const float angles[3] = {10, 135, -20};
    G_SetEntityOrigin(parent, origin);
    G_SetEntityAngles(parent, angles);
    G_UpdateAttachedEntityPosition(child);
    ExpectVec3Near(child->r.currentOrigin, 100, -50, 20, "origin");
    // Axes are compared instead of angles, because different angle triples can describe the same
    // rotation.
    float parentAxis[3][3];
    float childAxis[3][3];
    Math_AnglesToAxisMatrix(parent->r.currentAngles, parentAxis);
    Math_AnglesToAxisMatrix(child->r.currentAngles, childAxis);
    for (int row = 0; row < 3; row++)
        ExpectVec3Near(childAxis[row], parentAxis[row][0], parentAxis[row][1], parentAxis[row][2], "axis");
    // Following a parent leaves trajectory type 1, where G_SetEntityOrigin leaves 0.
    EXPECT_EQ(child->s.lerp.pos.trType, 1);
    ExpectVec3Near(child->s.lerp.pos.trBase, 100, -50, 20, "trajectory");
}

TEST_F(GameUtilsTest, TheOffsetCapturedOnAttachingKeepsTheEntityWhereItIs)
{
    Model("tower", {{"tag_origin", -1, {}}, {"tag_top", 0, {0, 0, 64}}});
    gentity *parent = Entity(160);
    GiveModel(parent, "tower");
    const float parentOrigin[3] = {10, 20, 0};
    const float parentAngles[3] = {0, 90, 0};
    G_SetEntityOrigin(parent, parentOrigin);
    G_SetEntityAngles(parent, parentAngles);

    gentity *child = Entity(161);
    const float childOrigin[3] = {30, 20, 70};
    const float childAngles[3] = {0, 45, 0};
    G_SetEntityOrigin(child, childOrigin);
    G_SetEntityAngles(child, childAngles);
    // The child is (20, 0, 6) away from the tag at (10, 20, 64). Seen in the tag's frame at yaw 90
    // that offset is (0, -20, 6), with a relative yaw of 45 - 90 = -45.
    ASSERT_EQ(G_AttachEntityToTagKeepOffset(child, parent, Str("tag_top")), 1);
    EXPECT_EQ(child->tagLink->tagIndex, 1);

    // The tag is at the parent's origin raised by 64.
    float tag[4][3];
    G_CalcTagParentAxis(child, tag);
    ExpectVec3Near(tag[3], 10, 20, 64, "tag");
    G_ApplyTagTransform(child, 0);
    ExpectVec3Near(child->r.currentOrigin, 30, 20, 70, "kept origin");
    EXPECT_NEAR(child->r.currentAngles[1], 45, 1e-3);

    // The parent turns to yaw 180: the child swings around the tag.
    const float turned[3] = {0, 180, 0};
    // Without a new frame the tag's bone computed above would be used again.
    SV_ResetSkeletonArena();
    G_SetEntityAngles(parent, turned);
    // At yaw 180 the captured (0, -20, 6) points to (0, 20, 6) in the world, which puts the child
    // at (10, 40, 70). The yaw becomes 180 - 45 = 135, checked after the call with mode 1.
    G_ApplyTagTransform(child, 2);
    ExpectVec3Near(child->r.currentOrigin, 10, 40, 70, "origin only");
    G_ApplyTagTransform(child, 1);
    EXPECT_NEAR(child->r.currentAngles[1], 135, 1e-3);
}

TEST_F(GameUtilsTest, TheViewClampIsHalfTheArcAroundTheWrappedBase)
{
    GameClient &client = clients_[0];
    // Pitch has an uneven arc: half of -10 to 50 is 30, and its middle lies 20 above the base, so
    // the clamp is centred on 20 + 20 = 40. The yaw arc is even, so its centre stays on the base
    // of 350.
    client.viewClampLower[0] = -10;
    client.viewClampUpper[0] = 50;
    client.viewClampLower[1] = -30;
    client.viewClampUpper[1] = 30;
    const float base[3] = {20, 350, 0};
    G_SetClientViewClamp(&client, base);
    EXPECT_FLOAT_EQ(client.ps.viewAngleClampRange[0], 30);
    EXPECT_FLOAT_EQ(client.ps.viewAngleClampBase[0], 40);
    EXPECT_FLOAT_EQ(client.ps.viewAngleClampRange[1], 30);
    EXPECT_FLOAT_EQ(client.ps.viewAngleClampBase[1], 350);

    client.viewClampLower[1] = 0;
    client.viewClampUpper[1] = 40;
    G_SetClientViewClamp(&client, base);
    EXPECT_NEAR(client.ps.viewAngleClampBase[1], 10, 1e-4);  // 350 + 40 - 20 wrapped
}
}  // namespace
