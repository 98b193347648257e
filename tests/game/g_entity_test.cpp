// The entity array: allocation with the free list and its reuse delay, the
// full array, release of what hangs on an entity and of what others hold of
// it, temporary event entities, the two reserved rings, the event ring of
// four and the random helpers.
#include "tests/game/g_core_fixture.h"

#include "playersim/playersim.h"

#include <climits>
#include <string>

namespace
{
using GameEntityTest = GameCoreTest;

// The delay is probed from both sides. While it runs, G_Spawn extends the array (501, then 502)
// instead of reusing slot 500. Once it is over the slot is preferred to growth, so num_entities
// stays at 503 instead of reaching 504.
TEST_F(GameEntityTest, AFreedRecordWaitsFiveHundredMillisecondsWhileTheArrayCanGrow)
{
    // The clock is set before the release because G_FreeEntity stamps it into lastEventTime. The
    // record is due at 1000 + 500 = 1500.
    level.time = 1000;
    SpawnUntil(501);
    ASSERT_EQ(level.num_entities, 501);
    G_FreeEntity(&g_entities[500]);
    EXPECT_EQ(g_entities[500].lastEventTime, 1000);

    // At once and 499 ms later the array grows; 500 ms after the release the
    // record comes back.
    EXPECT_EQ(G_EntityNumber(G_Spawn()), 501);
    // 1499 - 1000 = 499, one millisecond short of the delay.
    level.time = 1499;
    EXPECT_EQ(G_EntityNumber(G_Spawn()), 502);
    level.time = 1500;
    gentity *reused = G_Spawn();
    EXPECT_EQ(G_EntityNumber(reused), 500);
    EXPECT_EQ(level.num_entities, 503);
    EXPECT_EQ(level.firstFreeEntity, nullptr);
    EXPECT_EQ(level.lastFreeEntity, nullptr);
    // Set up as a fresh record.
    EXPECT_EQ(reused->r.inUse, 1);
    EXPECT_EQ(reused->s.number, 500);
    EXPECT_EQ(reused->classname, scr_const.noclass);
    EXPECT_EQ(reused->birthtime, 1500);
    // The release left 1000 here. Allocation has to clear it, along with the link, or the new
    // entity would start with the stamp of its predecessor.
    EXPECT_EQ(reused->lastEventTime, 0);
    EXPECT_EQ(reused->nextFree, nullptr);
}

// The delay holds only while there is another slot to hand out. Here the record is 10 ms old (9990
// to 10000), far below 500, yet it is taken because num_entities already stands at the limit and
// may not pass it.
TEST_F(GameEntityTest, WithEverySlotHandedOutAFreedRecordComesBackAtOnce)
{
    level.time = 9990;
    SpawnUntil(MAX_SPAWNED_ENTITIES);
    G_FreeEntity(&g_entities[700]);
    level.time = 10000;
    EXPECT_EQ(G_EntityNumber(G_Spawn()), 700);
    EXPECT_EQ(level.num_entities, MAX_SPAWNED_ENTITIES);
}

TEST_F(GameEntityTest, NoFreeRecordDumpsTheEntitiesAndEndsTheMap)
{
    // After this the array is at its limit and nothing has been freed, so the next G_Spawn has
    // neither a new slot nor a listed one.
    SpawnUntil(MAX_SPAWNED_ENTITIES);
    g_entities[1021].r.currentOrigin[0] = 1.5f;
    g_entities[1021].r.currentOrigin[1] = -2.0f;
    g_entities[1021].r.currentOrigin[2] = 3.0f;
    PrintCapture capture;
    // The error is caught here so that the test can go on. The dump is ordinary print output and
    // is read from the print capture, apart from the error's own message.
    const CapturedError error = Test_CaptureError([] { G_Spawn(); });
    const std::string text = capture.Text();
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("G_Spawn: no free entities"), std::string::npos) << error.message;
    // Every slot from 0 to 1,021, with its class name or an empty text.
    EXPECT_NE(text.find("   0: '', origin: 0.000000 0.000000 0.000000\n"), std::string::npos);
    // The number is padded to four places, hence two spaces before 80 and none before 1021. Slot
    // 80 belongs to the general range filled by SpawnUntil and has the class name given at
    // allocation, while slot 0 has none.
    EXPECT_NE(text.find("  80: 'noclass', origin: 0.000000 0.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(text.find("1021: 'noclass', origin: 1.500000 -2.000000 3.000000\n"), std::string::npos);
    EXPECT_EQ(text.find("1022: "), std::string::npos);
    // The failed call must not have counted a slot it could not give.
    EXPECT_EQ(level.num_entities, MAX_SPAWNED_ENTITIES);
}

// Slots below ENTITYNUM_FIRST_GENERAL have fixed uses: 0 to 63 for players, 64 to 71 for the clone
// ring and 72 to 79 for the corpse ring. If one got onto the free list, G_Spawn would hand it to
// an ordinary entity.
TEST_F(GameEntityTest, PlayerAndRingSlotsNeverJoinTheFreeList)
{
    level.time = 100;
    // The numbers are the edges of the three reserved ranges, plus one slot from inside the player
    // range.
    for (int number : {0, 10, 63, 64, 71, 72, 79})
    {
        Entity(number);
        G_FreeEntity(&g_entities[number]);
        // The release itself is carried out as usual and counts a use; only the listing is left
        // out.
        EXPECT_EQ(g_entities[number].useCount, 1) << number;
    }
    EXPECT_EQ(level.firstFreeEntity, nullptr);
    EXPECT_EQ(level.lastFreeEntity, nullptr);
    // This is 4900 ms after the releases, so the delay cannot be what keeps these slots back.
    // Twenty spawns are more than the seven releases, so a listed slot would turn up.
    level.time = 5000;
    for (int i = 0; i < 20; i++)
        EXPECT_GE(G_EntityNumber(G_Spawn()), ENTITYNUM_FIRST_GENERAL);
}

TEST_F(GameEntityTest, FreedRecordsComeBackInTheOrderTheyWereFreedKeepingTheirUseCounts)
{
    level.time = 100;
    SpawnUntil(450);
    // The order is neither rising nor falling, so a list sorted by number, or one that pushes at
    // the head, would fail the link checks below.
    for (int number : {300, 200, 400})
        G_FreeEntity(&g_entities[number]);
    // Appended at the tail.
    EXPECT_EQ(level.firstFreeEntity, &g_entities[300]);
    EXPECT_EQ(g_entities[300].nextFree, &g_entities[200]);
    EXPECT_EQ(g_entities[200].nextFree, &g_entities[400]);
    EXPECT_EQ(level.lastFreeEntity, &g_entities[400]);

    level.time = 1000;
    EXPECT_EQ(G_EntityNumber(G_Spawn()), 300);
    // Taking the head leaves the tail alone as long as records remain. Only when 400, the last
    // one, is taken does the tail become null too; otherwise the next release would append to a
    // record in use.
    EXPECT_EQ(level.lastFreeEntity, &g_entities[400]);
    EXPECT_EQ(G_EntityNumber(G_Spawn()), 200);
    EXPECT_EQ(G_EntityNumber(G_Spawn()), 400);
    EXPECT_EQ(level.lastFreeEntity, nullptr);
    // With the list empty the array grows again, from 449 to 450.
    EXPECT_EQ(G_EntityNumber(G_Spawn()), 450);

    // One more per release, kept through allocation.
    gentity *ent = &g_entities[200];
    EXPECT_EQ(ent->useCount, 1);
    G_FreeEntity(ent);
    EXPECT_EQ(ent->useCount, 2);
    // The record was released again at 1000, so 2000 is past its delay. That it is the same record
    // shows that the count of 2 survived the allocation and was not started anew.
    level.time = 2000;
    ASSERT_EQ(G_Spawn(), ent);
    EXPECT_EQ(ent->useCount, 2);
}

// The release wipes the whole record and then puts back a few fields. Comparing bytes with a
// zeroed gentity covers the fields not named here as well, so a field newly kept over a release
// has to be added to the expected record.
TEST_F(GameEntityTest, AFreedRecordIsZeroButForItsReleaseTimeUseCountAndFreeLink)
{
    level.time = 700;
    SpawnUntil(130);
    gentity *ent = &g_entities[120];
    ent->s.eType = ET_GENERAL;
    ent->health = 40;
    ent->spawnflags = 3;
    ent->thinkTime = 900;
    ent->r.currentOrigin[2] = 12.0f;
    ent->useCount = 6;
    // Slot 110 goes first so that the list is not empty when ent is freed. ent is then the tail
    // and its own nextFree is null, as in the expected record, while the link to it shows in slot
    // 110.
    G_FreeEntity(&g_entities[110]);
    G_FreeEntity(ent);

    gentity expected = {};
    expected.lastEventTime = 700;
    // The 6 set above plus one for this release.
    expected.useCount = 7;
    EXPECT_EQ(std::memcmp(ent, &expected, sizeof(gentity)), 0);
    EXPECT_EQ(g_entities[110].nextFree, ent);
}

TEST_F(GameEntityTest, FreeingAParentDetachesItsChildrenWhereTheyStand)
{
    gentity *parent = Entity(200);
    gentity *first = Entity(201);
    gentity *second = Entity(202);
    // Two children are attached to the same parent, so the release has to work through the whole
    // child list and not just its head.
    ASSERT_EQ(G_AttachEntityToTag(first, parent, 0), 1);
    ASSERT_EQ(G_AttachEntityToTag(second, parent, 0), 1);
    // A moving trajectory and an origin of its own let the test see the child being stopped: the
    // type goes back to 0 and the base takes the current origin, x = 32.
    first->s.lerp.pos.trType = 1;
    first->r.currentOrigin[0] = 32.0f;
    G_FreeEntity(parent);
    for (gentity *child : {first, second})
    {
        EXPECT_EQ(child->tagLink, nullptr);
        EXPECT_EQ(child->r.inUse, 1);
        EXPECT_EQ(child->s.lerp.pos.trType, 0);
    }
    EXPECT_EQ(first->s.lerp.pos.trBase[0], 32.0f);
    EXPECT_EQ(parent->firstTagChild, nullptr);
}

// Freeing a player's entity is not refused. It prints a line and then runs as for other entities,
// which also cuts the link to the client record.
TEST_F(GameEntityTest, FreeingAPlayerIsReportedAndCarriedOut)
{
    gentity *player = GamePlayer(3);
    PrintCapture capture;
    G_FreeEntity(player);
    EXPECT_NE(capture.Text().find("G_FreeEntity: Player 3 is being freed.\n"), std::string::npos);
    EXPECT_EQ(player->r.inUse, 0);
    EXPECT_EQ(player->client, nullptr);
    EXPECT_EQ(player->useCount, 1);
}

// Plain entity numbers kept by others are not followed on release unless a flag on the freed
// entity says that such a holder exists. The first case shows the price: without the flag the
// number 300 stays behind. Handles are different and come out empty whatever the flags.
TEST_F(GameEntityTest, WhatOthersHoldOfAFreedEntityIsClearedByItsFlags)
{
    struct
    {
        const char *what;
        int flags;
        bool cleared;
    } const cases[] = {
        {"no flags", 0, false},
        {"ground support", FL_GROUND_SUPPORT, true},
        {"cursor hint target", FL_CURSOR_HINT_TARGET, true},
        {"turret owner", FL_TURRET_OWNER, true},
        {"all three", FL_GROUND_SUPPORT | FL_CURSOR_HINT_TARGET | FL_TURRET_OWNER, true},
    };
    for (const auto &c : cases)
    {
        // Each case starts from a fresh level, since the one before freed entity 300 and changed
        // its holders. The SetUp after the loop leaves a live fixture for the TearDown that the
        // test framework runs at the end.
        SetUp();
        gentity *ent = Entity(300);
        ent->flags = c.flags;
        // Resting on it and on another entity.
        gentity *resting = Entity(301);
        resting->s.groundEntityNum = 300;
        gentity *elsewhere = Entity(302);
        // 299 is a neighbouring number, so clearing by anything looser than equality would show.
        elsewhere->s.groundEntityNum = 299;
        // Two players' cursor hints.
        gentity *looking = GamePlayer(2);
        looking->client->ps.cursorHintEntIndex = 300;
        gentity *other = GamePlayer(5);
        other->client->ps.cursorHintEntIndex = 301;
        // Two mounted guns it owns: only the first is let go.
        gentity *gun = Entity(303);
        gun->s.eType = ET_MOUNTED_MG;
        gun->active = 1;
        EntHandle_Set(&gun->r.ownerNum, ent);
        gentity *secondGun = Entity(304);
        secondGun->s.eType = ET_MOUNTED_MG;
        secondGun->active = 1;
        EntHandle_Set(&secondGun->r.ownerNum, ent);

        const bool ground = c.flags & FL_GROUND_SUPPORT;
        const bool hint = c.flags & FL_CURSOR_HINT_TARGET;
        const bool turret = c.flags & FL_TURRET_OWNER;
        G_FreeEntity(ent);
        EXPECT_EQ(resting->s.groundEntityNum, ground ? ENTITYNUM_NONE : 300) << c.what;
        EXPECT_EQ(elsewhere->s.groundEntityNum, 299) << c.what;
        EXPECT_EQ(looking->client->ps.cursorHintEntIndex, hint ? ENTITYNUM_NONE : 300) << c.what;
        EXPECT_EQ(other->client->ps.cursorHintEntIndex, 301) << c.what;
        EXPECT_EQ(gun->active, turret ? 0 : 1) << c.what;
        // Letting go of a gun both makes it inactive and marks it for release after its event; the
        // two change together.
        EXPECT_EQ(gun->releaseAfterEvent, turret ? 1 : 0) << c.what;
        EXPECT_EQ(secondGun->active, 1) << c.what;
        EXPECT_EQ(secondGun->releaseAfterEvent, 0) << c.what;
        // The handles that pointed at it are empty either way.
        EXPECT_EQ(EntHandle_Target(gun->r.ownerNum), nullptr) << c.what;
        TearDown();
    }
    SetUp();
}

TEST_F(GameEntityTest, ATemporaryEventEntityStandsOnWholeUnitsTowardZero)
{
    level.time = 4200;
    // Each component tells truncation from another rounding: 1.9 gives 1 and not 2, -1.9 gives -1
    // where rounding down would give -2, and 0.5 gives 0.
    const float point[3] = {1.9f, -1.9f, 0.5f};
    gentity *ent = G_SpawnEventEntity(point, EV_SOUND_ALIAS);
    // The tolerance is 0, so the origin must be exactly whole, and the trajectory base must agree
    // with it.
    ExpectVec3Near(ent->r.currentOrigin, 1.0f, -1.0f, 0.0f, "origin", 0.0f);
    ExpectVec3Near(ent->s.lerp.pos.trBase, 1.0f, -1.0f, 0.0f, "base", 0.0f);
    EXPECT_EQ(ent->s.lerp.pos.trType, 0);
    // The event number is carried in the entity type itself, as an offset above ET_EVENTS, so
    // readers get it back by subtraction.
    EXPECT_EQ(ent->s.eType, static_cast<int>(ET_EVENTS) + EV_SOUND_ALIAS);
    EXPECT_STREQ(Scr_StringText(ent->classname, 0), "tempEntity");
    EXPECT_EQ(ent->lastEventTime, 4200);
    EXPECT_EQ(ent->r.eventTime, 4200);
    EXPECT_EQ(ent->releaseAfterEvent, 1);
    EXPECT_GE(G_EntityNumber(ent), ENTITYNUM_FIRST_GENERAL);

    // A sound at a point carries its alias; index 0 makes nothing.
    const int before = level.num_entities;
    G_PlaySoundAliasAtPoint(point, 0);
    EXPECT_EQ(level.num_entities, before);
    G_PlaySoundAliasAtPoint(point, 17);
    // Nothing was freed in this test, so the new entity takes the slot at the old count. That is
    // how the test finds it, as it uses no return value.
    gentity *sound = &g_entities[before];
    EXPECT_EQ(sound->r.inUse, 1);
    EXPECT_EQ(sound->s.eventParm, 17);
}

// Each ring gives out its base plus the cursor and advances the cursor modulo 8. Nine calls go
// once round and reuse one slot, which puts the free-before-reuse path under test.
TEST_F(GameEntityTest, TheRingsHandOutTheirEightSlotsRoundRobinWithTheTeleportBitToggled)
{
    // The clone ring from its start, the corpse ring from the cursor's value.
    level.corpseRingCursor = 5;
    // The old flags of slot 64 lack the teleport bit 0x2, so the first clone gets 0x2 and loses
    // 0x41. The loop adds 0x40, making 0x42. On the ninth call the bit is set and toggles off,
    // leaving 0 before the loop adds 0x40 again.
    g_entities[64].s.lerp.eFlags = 0x41;
    std::vector<int> clones;
    std::vector<int> corpses;
    for (int i = 0; i < 9; i++)
    {
        gentity *clone = G_SpawnCloneRingEntity();
        clones.push_back(G_EntityNumber(clone));
        EXPECT_EQ(clone->r.inUse, 1);
        EXPECT_EQ(clone->classname, scr_const.noclass);
        // The state gets the record's count plus one: 1 on a first use, 2 when slot 64 comes round
        // after its release.
        EXPECT_EQ(clone->s.lerp.useCount, clone->useCount + 1) << i;
        clone->s.lerp.eFlags |= 0x40;
        corpses.push_back(G_EntityNumber(G_SpawnCorpseRingEntity()));
    }
    EXPECT_EQ(clones, (std::vector<int>{64, 65, 66, 67, 68, 69, 70, 71, 64}));
    EXPECT_EQ(corpses, (std::vector<int>{77, 78, 79, 72, 73, 74, 75, 76, 77}));
    EXPECT_EQ(level.cloneRingCursor, 1);
    // Nine steps from 5 give 14, which is 6 modulo 8.
    EXPECT_EQ(level.corpseRingCursor, 6);

    // Slot 64 came back in use: it was freed first (one more use), and its
    // flags are the old teleport bit toggled, nothing else.
    gentity *slot = &g_entities[64];
    EXPECT_EQ(slot->useCount, 1);
    EXPECT_EQ(slot->s.lerp.eFlags & ~0x40, 0);
    EXPECT_EQ(slot->s.lerp.useCount, 2);
    EXPECT_EQ(g_entities[65].s.lerp.eFlags, 0x2 | 0x40);
    // The corpse ring leaves the state's use count alone.
    EXPECT_EQ(g_entities[77].s.lerp.useCount, 0);
    EXPECT_EQ(g_entities[77].useCount, 1);
}

TEST_F(GameEntityTest, EventsGoIntoARingOfFourWithTheSequenceWrappingAt256)
{
    level.time = 3000;
    gentity *ent = Entity(90);
    // The slot is the sequence modulo 4, and the sequence is kept to 0 to 255. The three events
    // use 254, 255 and 0, which are slots 2, 3 and 0, and the next sequence is 1.
    ent->s.eventSequence = 254;
    for (int i = 0; i < 3; i++)
        G_QueueEntityEvent(ent, EV_SOUND_ALIAS + i, 10 + i);
    EXPECT_EQ(ent->s.eventSequence, 1);
    EXPECT_EQ(ent->s.events[2], EV_SOUND_ALIAS);
    EXPECT_EQ(ent->s.eventParms[2], 10);
    EXPECT_EQ(ent->s.events[3], EV_SOUND_ALIAS + 1);
    EXPECT_EQ(ent->s.events[0], EV_SOUND_ALIAS + 2);
    EXPECT_EQ(ent->s.eventParms[0], 12);
    EXPECT_EQ(ent->lastEventTime, 3000);
    EXPECT_EQ(ent->r.eventTime, 3000);

    // A player's event goes into its player state, not its entity state.
    gentity *player = GamePlayer(4);
    // The last value before the wrap: the event lands in slot 255 modulo 4 = 3 and the sequence
    // returns to 0.
    player->client->ps.eventSequence = 255;
    G_QueueEntityEvent(player, EV_SOUND_ALIAS, 7);
    EXPECT_EQ(player->client->ps.eventSequence, 0);
    EXPECT_EQ(player->client->ps.events[3], EV_SOUND_ALIAS);
    EXPECT_EQ(player->client->ps.eventParms[3], 7);
    EXPECT_EQ(player->s.eventSequence, 0);
    EXPECT_EQ(player->s.events[3], 0);
    // Although the event is stored in the player state, the entity is still stamped with the time.
    EXPECT_EQ(player->lastEventTime, 3000);
}

TEST_F(GameEntityTest, RandomHelpersStayInTheirRanges)
{
    std::srand(1234);
    int counts[2] = {};
    for (int i = 0; i < 4000; i++)
    {
        // The upper bound is exclusive, so the range 0 to 2 gives only 0 and 1. The check comes
        // before the count because n is used as an index.
        const int n = G_RandomIntInRange(0, 2);
        ASSERT_TRUE(n == 0 || n == 1) << n;
        counts[n]++;
        const float f = G_RandomFloatInRange(-36.0f, 36.0f);
        ASSERT_GE(f, -36.0f);
        ASSERT_LT(f, 36.0f);
        const float u = G_RandomSignedUnit();
        ASSERT_GE(u, -1.0f);
        ASSERT_LT(u, 1.0f);
        // A span wider than 32 bits does not overflow.
        const int wide = G_RandomIntInRange(INT_MIN + 1, INT_MAX);
        // The span is INT_MAX - (INT_MIN + 1) = 4294967294, twice what a signed int holds.
        // Computing it in int would be undefined behaviour.
        ASSERT_GE(wide, INT_MIN + 1);
        ASSERT_LT(wide, INT_MAX);
    }
    // About 2000 of each are expected with a standard deviation near 32, so the bound of 1800 lies
    // some six deviations down and does not fail by chance for a fair generator.
    EXPECT_GT(counts[0], 1800);
    EXPECT_GT(counts[1], 1800);
}
}  // namespace
