// Weapon items on the ground in a real BSP room with weapons built in code:
// a dropped weapon falls to the floor and another player walking over it
// takes its ammunition; the dropped-weapon slots free the weapon farthest
// from every player; a weapon not owned gives only what the player's own
// weapons accept; a use pickup swaps out a held primary; map items split
// their count between a random clip and the stock; the scaled clip size; and
// the game-log line of a pickup.
#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "playersim/playersim.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace
{
XModel itemGunModel{};

class WeaponItemTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        ASSERT_TRUE(mount_.Mount("gitems", "mp_room", TestBsp_BuildFile(TestBsp_BoxRoom())));
        level.time = 100000;
        level.previousTime = level.time - 50;
        Dvar_AssignStringByName("player_clipSizeMultiplier", "1");

        weapons_.Build();
        // Two rifles share one ammunition; the carbine and the smg have their own.
        rifle_ = Add("rifle_mp", 1, [](WeaponDef &d) { d.displayName = "WEAPON_RIFLE"; });
        rifleB_ = Add("rifleb_mp", 1);
        carbine_ = Add("carbine_mp", 2);
        smg_ = Add("smg_mp", 3);
    }

    void TearDown() override
    {
        if (level.logFile)
            FS_CloseHandle(level.logFile);
        level.logFile = 0;
        UnlinkAllEntities();
        for (EntityHandle &handle : level.droppedWeapons)
            EntHandle_Set(&handle, nullptr);
        weapons_.Restore();
        mount_.Unmount();
        Dvar_AssignBool(g_logTimeStampInSeconds, true);
        GameCoreTest::TearDown();
    }

    // A primary weapon with a clip of 30 and at most 90 rounds of stock.
    int Add(
        const char *name, int ammo, const std::function<void(WeaponDef &)> &edit = [](WeaponDef &) {})
    {
        int index = 0;
        WeaponDef &def = weapons_.Add(&index);
        def.name = name;
        def.displayName = name;
        def.gunModel[0] = &itemGunModel;
        def.inventoryType = WEAPINVENTORY_PRIMARY;
        def.weaponType = WEAPTYPE_BULLET;
        def.ammoName = "ammo";
        def.ammoIndex = ammo;
        def.clipIndex = index;
        def.heatIndex = -1;
        def.sharedAmmoCapIndex = -1;
        def.altWeaponIndex = 0;
        def.clipSize = 30;
        def.maxAmmo = 90;
        edit(def);
        return index;
    }

    WeaponDef &Def(int weapon) { return *bg_weaponDefs[weapon]; }

    // A connected, playing player standing on the room's floor.
    static gentity *Player(int number, float x, float y)
    {
        gentity *ent = GamePlayer(number);
        G_InitEntityRecord(ent);
        ent->client = &g_clients[number];
        ent->s.eType = ET_PLAYER;
        ent->health = 100;
        GameClient &client = g_clients[number];
        client.connected = CON_CONNECTED;
        client.sessionState = SESS_STATE_PLAYING;
        PlayerNetState &ps = client.ps;
        ps.clientNum = number;
        ps.origin[0] = x;
        ps.origin[1] = y;
        ps.origin[2] = 0.125f;
        LinkStandingPlayer(ent);
        return ent;
    }

    void Arm(gentity *player, int weapon, int clip, int stock)
    {
        PlayerNetState &ps = player->client->ps;
        ASSERT_EQ(G_GivePlayerWeapon(&ps, weapon, 0), 1);
        ps.ammoclip[Def(weapon).clipIndex] = clip;
        ps.ammo[Def(weapon).ammoIndex] = stock;
    }

    static void Step()
    {
        level.framenum++;
        level.previousTime = level.time;
        level.time += 50;
    }

    static bool Owns(const gentity *player, int weapon) { return BG_PlayerOwnsWeapon(&player->client->ps, weapon); }

    // The events the player's ring received since the sequence number.
    static std::vector<std::pair<int, int>> EventsSince(const gentity *player, int sequence)
    {
        const PlayerNetState &ps = player->client->ps;
        std::vector<std::pair<int, int>> events;
        for (int i = sequence; i < ps.eventSequence; i++)
            events.emplace_back(ps.events[i & 3], ps.eventParms[i & 3]);
        return events;
    }

    static int DroppedItemsInUse()
    {
        int count = 0;
        for (int i = 0; i < level.num_entities; i++)
            count += g_entities[i].r.inUse && g_entities[i].s.eType == ET_ITEM && (g_entities[i].flags & 0x10);
        return count;
    }

    static int Count(const std::string &text, const std::string &part)
    {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            count++;
        return count;
    }

    MapMount mount_;
    GameWeaponTable weapons_;
    int rifle_ = 0;
    int rifleB_ = 0;
    int carbine_ = 0;
    int smg_ = 0;
};

TEST_F(WeaponItemTest, ADroppedWeaponFallsToTheFloorAndAnotherPlayerWalkingOverItTakesItsAmmunition)
{
    gentity *dropper = Player(0, -100, 0);
    Arm(dropper, rifle_, 20, 50);
    gentity *item = Drop_Weapon(dropper, rifle_, 0, 0, 0.0f, 0.0f);
    ASSERT_NE(item, nullptr);
    // The weapon and its ammunition left the player: its clip and the stock no
    // other weapon of his holds (he has none) are in the item.
    EXPECT_FALSE(Owns(dropper, rifle_));
    EXPECT_EQ(dropper->client->ps.ammo[1], 0);
    EXPECT_EQ(item->s.eType, ET_ITEM);
    EXPECT_EQ(item->s.index, rifle_);
    EXPECT_STREQ(Scr_StringText(item->classname, 0), "weapon_rifle_mp");
    EXPECT_EQ(item->itemAmmo.weapon, rifle_);
    EXPECT_EQ(item->itemAmmo.stock, 50);
    EXPECT_EQ(item->itemAmmo.clip, 20);
    EXPECT_EQ(item->r.contents, 0x407c0108);
    EXPECT_EQ(item->s.clientNum, 0) << "the dropper's for the first second";
    EXPECT_NEAR(item->r.currentOrigin[2], 0.125f + 35.0f, 0.01f) << "from half the dropper's height";
    EXPECT_EQ(EntHandle_Target(level.droppedWeapons[0]), item);

    int steps = 0;
    for (; steps < 100 && item->s.lerp.pos.trType != TR_STATIONARY; steps++)
    {
        Step();
        G_RunEntityFrame(item);
        ASSERT_TRUE(item->r.inUse);
    }
    ASSERT_EQ(item->s.lerp.pos.trType, TR_STATIONARY) << "it came to rest";
    EXPECT_NEAR(item->r.currentOrigin[2], 1.0f, 0.25f) << "its box rests on the floor";
    EXPECT_EQ(item->s.groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_TRUE(g_entities[ENTITYNUM_WORLD].flags & 0x100000);
    EXPECT_NEAR(item->r.currentAngles[0], 0.0f, 0.01f) << "flat on a flat floor";
    EXPECT_NEAR(item->r.currentAngles[2], 90.0f, 0.01f) << "lying on its side";
    EXPECT_GT(item->r.currentOrigin[0], -256.0f);
    EXPECT_LT(item->r.currentOrigin[0], 256.0f);

    // A second after the drop anyone may take it.
    while (level.time < item->thinkTime)
    {
        Step();
        G_RunEntityFrame(item);
    }
    EXPECT_EQ(item->s.clientNum, 64);

    // Another player who owns the rifle walks over it: clip and stock go into
    // his stock, within the 90 rounds his rifle may hold, and the item is used up.
    gentity *taker = Player(1, item->r.currentOrigin[0], item->r.currentOrigin[1]);
    Arm(taker, rifle_, 30, 10);
    const int sequence = taker->client->ps.eventSequence;
    G_TouchEntityTriggers(taker);
    EXPECT_EQ(taker->client->ps.ammo[1], 80);
    EXPECT_EQ(taker->client->ps.ammoclip[Def(rifle_).clipIndex], 30);
    EXPECT_FALSE(item->r.inUse);
    EXPECT_EQ(EventsSince(taker, sequence), (std::vector<std::pair<int, int>>{{EV_AMMO_PICKUP, rifle_}}));
}

TEST_F(WeaponItemTest, WithAllSlotsFullADropFreesTheWeaponFarthestFromEveryPlayerAndNeverExceedsTheSlots)
{
    Dvar_AssignInt(g_maxDroppedWeapons, 2);
    Player(0, 0, 0);
    const float zero[3] = {0, 0, 0};
    const float near20[3] = {20, 0, 40}, near60[3] = {60, 0, 40}, far200[3] = {200, 0, 40};
    auto drop = [&](int weapon, const float *at) { return G_DropItemEntity(weapon, at, zero, zero, ENTITYNUM_NONE); };

    gentity *a = drop(rifle_, near20);
    gentity *b = drop(carbine_, far200);
    EXPECT_EQ(a->s.clientNum, 64) << "no client dropped it";
    EXPECT_EQ(EntHandle_Target(level.droppedWeapons[0]), a);
    EXPECT_EQ(EntHandle_Target(level.droppedWeapons[1]), b);
    gentity *c = drop(smg_, near60);
    EXPECT_FALSE(b->r.inUse) << "the weapon farthest from the player went";
    EXPECT_TRUE(a->r.inUse);
    EXPECT_EQ(EntHandle_Target(level.droppedWeapons[1]), c);
    EXPECT_EQ(DroppedItemsInUse(), 2);

    // A weapon kept from clean-up stays even when it lies farthest.
    Def(carbine_).avoidDropCleanup = 1;
    gentity *e = drop(carbine_, far200);
    EXPECT_FALSE(c->r.inUse) << "the smg at 60 is farther than the rifle at 20";
    gentity *f = drop(smg_, near20);
    EXPECT_TRUE(e->r.inUse) << "kept from clean-up";
    EXPECT_FALSE(a->r.inUse);
    EXPECT_EQ(EntHandle_Target(level.droppedWeapons[0]), f);
    EXPECT_EQ(DroppedItemsInUse(), 2);

    // Every dropped weapon is kept: slot 0 is reused with a warning, and the
    // weapon it held goes, so the slots still bound the dropped weapons.
    Def(smg_).avoidDropCleanup = 1;
    PrintCapture capture;
    gentity *g = drop(rifle_, near20);
    EXPECT_NE(
        capture.Text().find("Could not find a suitable weapon entity to free out of 2 possible.  Using index zero.\n"),
        std::string::npos);
    EXPECT_FALSE(f->r.inUse);
    EXPECT_TRUE(e->r.inUse);
    EXPECT_EQ(EntHandle_Target(level.droppedWeapons[0]), g);
    EXPECT_EQ(DroppedItemsInUse(), 2);
}

TEST_F(WeaponItemTest, WalkingOverAWeaponNotOwnedTakesWhatItsWeaponsOfThatAmmunitionAcceptAndLogsOnlyThatPickup)
{
    Dvar_AssignBool(g_logTimeStampInSeconds, false);
    OpenGameLog();
    gentity *player = Player(1, 0, 0);
    I_CopyBounded(player->client->clientState.name, "^1Ace;Bob", sizeof(player->client->clientState.name));
    Arm(player, rifleB_, 30, 80);
    const float zero[3] = {0, 0, 0};
    gentity *item = G_DropItemEntity(rifle_, player->r.currentOrigin, zero, zero, ENTITYNUM_NONE);
    item->itemAmmo = {30, 10, rifle_};
    G_SetEntityOrigin(item, player->r.currentOrigin);
    SV_AddEntityToWorld(item);

    // rifleb shares the rifle's ammunition: only the stock counts (not the
    // clip, the rifle is not his), and only the 10 rounds up to its 90.
    const int sequence = player->client->ps.eventSequence;
    G_TouchEntityTriggers(player);
    EXPECT_EQ(player->client->ps.ammo[1], 90);
    EXPECT_FALSE(Owns(player, rifle_));
    ASSERT_TRUE(item->r.inUse) << "the weapon stays on the ground";
    EXPECT_EQ(item->itemAmmo.stock, 20);
    EXPECT_EQ(item->itemAmmo.clip, 10);
    EXPECT_EQ(EventsSince(player, sequence), (std::vector<std::pair<int, int>>{{EV_AMMO_PICKUP, rifle_}}));

    // Full now: walking over it again, and using it while holding nothing
    // with two primaries (nothing to swap out), take nothing.
    Arm(player, smg_, 30, 0);
    player->client->ps.weapon = 0;
    for (int i = 0; i < 3; i++)
        G_TouchEntityTriggers(player);
    item->active = 1;
    G_ItemTouch(item, player, 0);
    EXPECT_TRUE(item->r.inUse);
    EXPECT_FALSE(Owns(player, rifle_));
    EXPECT_EQ(item->itemAmmo.stock, 20);

    // One line for the one pickup; the name lost its colour code and its
    // field separator is escaped.
    const std::string log = CloseGameLog(mount_.Home());
    EXPECT_EQ(Count(log, "Weapon;"), 1) << log;
    EXPECT_NE(log.find("Weapon;0;1;Ace\\;Bob;rifle_mp\n"), std::string::npos) << log;
}

TEST_F(WeaponItemTest, UsingAPrimaryWhileHoldingTwoDropsTheHeldOneAtTheItemAndGivesTheNewOneWithItsAmmunition)
{
    gentity *player = Player(2, 0, 0);
    Arm(player, rifle_, 5, 0);
    Arm(player, smg_, 30, 60);
    player->client->ps.weapon = rifle_;
    const float at[3] = {40, 30, 1.125f};
    const float zero[3] = {0, 0, 0};
    gentity *item = G_DropItemEntity(carbine_, at, zero, zero, ENTITYNUM_NONE);
    item->itemAmmo = {40, 12, carbine_};
    G_SetEntityOrigin(item, at);
    const float angles[3] = {0, 45, 90};
    G_SetEntityAngles(item, angles);
    item->spawnflags = 0x1 | 0x4;
    SV_AddEntityToWorld(item);

    const int sequence = player->client->ps.eventSequence;
    item->active = 1;
    G_ItemTouch(item, player, 0);

    EXPECT_FALSE(item->r.inUse) << "the item was taken";
    EXPECT_TRUE(Owns(player, carbine_));
    EXPECT_TRUE(Owns(player, smg_));
    EXPECT_FALSE(Owns(player, rifle_)) << "the held rifle was swapped out";
    EXPECT_EQ(player->client->ps.ammoclip[Def(carbine_).clipIndex], 12);
    EXPECT_EQ(player->client->ps.ammo[2], 40);
    EXPECT_EQ(EventsSince(player, sequence), (std::vector<std::pair<int, int>>{{EV_ITEM_PICKUP, carbine_}}));

    gentity *swapped = nullptr;
    for (int i = ENTITYNUM_FIRST_GENERAL; i < level.num_entities; i++)
    {
        if (g_entities[i].r.inUse && g_entities[i].s.eType == ET_ITEM)
            swapped = &g_entities[i];
    }
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->s.index, rifle_);
    EXPECT_EQ(swapped->itemAmmo.clip, 5);
    EXPECT_EQ(swapped->itemAmmo.stock, 0);
    EXPECT_EQ(swapped->spawnflags, 0x4) << "the item's flags without suspended";
    for (int axis = 0; axis < 3; axis++)
    {
        EXPECT_NEAR(swapped->r.currentOrigin[axis], at[axis], 0.01f) << axis;
        EXPECT_NEAR(swapped->r.currentAngles[axis], angles[axis], 0.01f) << axis;
    }
}

// A weapon without a gun model cannot be given: using its item while holding
// two primaries leaves the item where it lies and the held weapon in hand.
TEST_F(WeaponItemTest, UsingAWeaponThatCannotBeGivenKeepsTheHeldWeaponAndTheItem)
{
    const int bare = Add("bare_mp", 4, [](WeaponDef &d) { d.gunModel[0] = nullptr; });
    gentity *player = Player(2, 0, 0);
    Arm(player, rifle_, 5, 20);
    Arm(player, smg_, 30, 60);
    player->client->ps.weapon = rifle_;
    const float at[3] = {40, 30, 1.125f};
    const float zero[3] = {0, 0, 0};
    gentity *item = G_DropItemEntity(bare, at, zero, zero, ENTITYNUM_NONE);
    item->itemAmmo = {40, 12, bare};
    SV_AddEntityToWorld(item);

    const int sequence = player->client->ps.eventSequence;
    item->active = 1;
    G_ItemTouch(item, player, 0);

    EXPECT_TRUE(item->r.inUse) << "the item should stay";
    EXPECT_FALSE(Owns(player, bare));
    EXPECT_TRUE(Owns(player, rifle_));
    EXPECT_EQ(player->client->ps.ammoclip[Def(rifle_).clipIndex], 5);
    EXPECT_EQ(player->client->ps.ammo[Def(rifle_).ammoIndex], 20);
    EXPECT_EQ(DroppedItemsInUse(), 1) << "nothing was dropped beside the item";
    EXPECT_TRUE(EventsSince(player, sequence).empty());
}

TEST_F(WeaponItemTest, AnEmptyClipWeaponWhoseStockFitsTheOtherWeaponsDisappearsInsteadOfBeingDropped)
{
    gentity *player = Player(0, 0, 0);
    Arm(player, rifle_, 0, 60);
    Arm(player, rifleB_, 30, 60);
    EXPECT_EQ(Drop_Weapon(player, rifle_, 0, 0, 0.0f, 0.0f), nullptr) << "rifleb holds all 60";
    EXPECT_FALSE(Owns(player, rifle_));
    EXPECT_EQ(player->client->ps.ammo[1], 60);
    EXPECT_EQ(DroppedItemsInUse(), 0);

    // With more stock than rifleb can hold the weapon is dropped with the excess.
    Arm(player, rifle_, 0, 0);
    player->client->ps.ammo[1] = 150;
    gentity *item = Drop_Weapon(player, rifle_, 0, 0, 0.0f, 0.0f);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemAmmo.stock, 60);
    EXPECT_EQ(item->itemAmmo.clip, 0);
    EXPECT_EQ(player->client->ps.ammo[1], 90);
}

// The clip of an item's amount as the split gives it, from the next random
// number: one round when the scaled clip is 1, else a random clip of up to the
// scaled size (the clip size itself below 2), never more than the amount.
int ExpectedSplitClip(int clipSize, int scaled, int amount)
{
    if (scaled == 1)
        return amount < 2 ? amount : 1;
    const int clip = std::rand() % ((clipSize < 2 ? clipSize : scaled) + 1);
    return clip >= amount ? amount : clip;
}

TEST_F(WeaponItemTest, AMapItemSplitsItsCountUpToMaxAmmoBetweenARandomClipAndTheStock)
{
    struct Case
    {
        int clipSize;
        const char *multiplier;
        int scaled;  // the scaled clip size the multiplier gives
        int count;
        int maxAmmo;
        int amount;  // what the item holds in all
    } const cases[] = {
        {30, "1", 30, 45, 30, 30},   // the count held to maxAmmo
        {30, "1", 30, 12, 90, 12},   // a small count often fills only the clip
        {1, "1", 1, 5, 90, 5},       // a one-round clip: 1 and the rest
        {1, "1", 1, 1, 90, 1},       // a single round
        {10, "0.5", 5, 20, 90, 20},  // 5 rounds scaled
        {3, "0.1", 1, 7, 90, 7},     // scaled below 1: one round
        {0, "1", 0, 4, 90, 4},       // no clip: all in the stock
        {5, "1.5", 8, 3, 90, 3},     // 7.5 rounds to 8
    };
    for (unsigned seed = 1; seed <= 6; seed++)
    {
        for (const Case &c : cases)
        {
            Dvar_AssignStringByName("player_clipSizeMultiplier", c.multiplier);
            Def(rifle_).clipSize = c.clipSize;
            Def(rifle_).maxAmmo = c.maxAmmo;
            std::srand(seed);
            const int clip = ExpectedSplitClip(c.clipSize, c.scaled, c.amount);
            std::srand(seed);
            gentity *ent = G_Spawn();
            ent->count = c.count;
            const float origin[3] = {0, 0, 100};
            Math_CopyVec3(origin, ent->r.currentOrigin);
            G_SpawnWeaponItem(ent, rifle_);
            EXPECT_EQ(ent->itemAmmo.clip, clip) << c.clipSize << " " << c.count << " seed " << seed;
            EXPECT_EQ(ent->itemAmmo.stock, c.amount - clip) << c.clipSize << " " << c.count << " seed " << seed;
            EXPECT_EQ(ent->itemAmmo.weapon, rifle_);
            G_FreeEntity(ent);
        }
    }
}

TEST_F(WeaponItemTest, AScriptItemFallsToTheFloorAndAMapItemSettlesThere)
{
    gentity *scripted = G_Spawn();
    const float high[3] = {50, 50, 200};
    Math_CopyVec3(high, scripted->r.currentOrigin);
    scripted->count = 10;
    G_SpawnWeaponItem(scripted, rifle_);
    EXPECT_EQ(scripted->s.eType, ET_ITEM);
    EXPECT_EQ(scripted->s.clientNum, 64);
    EXPECT_TRUE(scripted->flags & 0x1000);
    EXPECT_EQ(scripted->s.groundEntityNum, ENTITYNUM_NONE);
    EXPECT_TRUE(scripted->r.linked);
    for (int steps = 0; steps < 100 && scripted->s.groundEntityNum == ENTITYNUM_NONE; steps++)
    {
        Step();
        G_RunEntityFrame(scripted);
    }
    EXPECT_EQ(scripted->s.lerp.pos.trType, TR_STATIONARY);
    EXPECT_EQ(scripted->r.currentOrigin[0], 50.0f) << "it fell straight down";
    EXPECT_NEAR(scripted->r.currentOrigin[2], 1.0f, 0.25f);
    EXPECT_EQ(scripted->s.groundEntityNum, ENTITYNUM_WORLD);

    // While the map's entities spawn an item waits a tenth of a second, then
    // drops straight to the floor; one that starts in solid is freed.
    level.spawnVars.spawnVarsValid = 1;
    gentity *placed = G_Spawn();
    Math_CopyVec3(high, placed->r.currentOrigin);
    placed->count = 10;
    G_SpawnWeaponItem(placed, rifle_);
    gentity *buried = G_Spawn();
    const float inFloor[3] = {0, 0, -1.5f};
    Math_CopyVec3(inFloor, buried->r.currentOrigin);
    buried->count = 10;
    G_SetWeaponItemClassname(rifle_, buried);
    G_SpawnWeaponItem(buried, rifle_);
    level.spawnVars.spawnVarsValid = 0;
    EXPECT_EQ(placed->thinkTime, level.time + 100);
    level.time += 100;
    PrintCapture capture;
    G_RunEntityThink(placed);
    G_RunEntityThink(buried);
    EXPECT_NEAR(placed->r.currentOrigin[2], 1.0f, 0.25f);
    EXPECT_EQ(placed->r.currentOrigin[0], 50.0f);
    EXPECT_EQ(placed->s.groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_NEAR(placed->r.currentAngles[2], 90.0f, 0.01f);
    EXPECT_TRUE(placed->r.linked);
    EXPECT_FALSE(buried->r.inUse);
    EXPECT_NE(capture.Text().find("FinishSpawningItem: weapon_rifle_mp startsolid at (0 0 -1)\n"), std::string::npos)
        << capture.Text();
}

TEST_F(WeaponItemTest, FillingTheClipStopsAtTheScaledClipSize)
{
    struct Case
    {
        int clipSize;
        const char *multiplier;
        int clip;  // floor(clipSize x multiplier + 0.5), at least 1, for a clip above 1
    } const cases[] = {
        {30, "1", 30}, {30, "1.5", 45}, {30, "0.333", 10}, {1, "3", 1}, {2, "0.1", 1}, {7, "0.5", 4},
    };
    gentity *player = Player(0, 0, 0);
    for (const Case &c : cases)
    {
        Dvar_AssignStringByName("player_clipSizeMultiplier", c.multiplier);
        Def(rifle_).clipSize = c.clipSize;
        Def(rifle_).maxAmmo = 200;
        BG_RemovePlayerWeapon(&player->client->ps, rifle_, true);
        Arm(player, rifle_, 0, 0);
        // The stock comes with the clip to fill: what fits goes into the clip.
        EXPECT_EQ(G_GivePlayerAmmo(player, rifle_, 0, 100, 1), 100) << c.clipSize << " x " << c.multiplier;
        EXPECT_EQ(player->client->ps.ammoclip[Def(rifle_).clipIndex], c.clip) << c.clipSize << " x " << c.multiplier;
        EXPECT_EQ(player->client->ps.ammo[1], 100 - c.clip);
        EXPECT_EQ(G_FillClipFromStock(&player->client->ps, rifle_), 0) << "already full";
    }
    // A player with no weapon of that ammunition gets none.
    EXPECT_EQ(G_GivePlayerAmmo(player, carbine_, 0, 10, 0), 0);
    EXPECT_EQ(player->client->ps.ammo[2], 0);
}
}  // namespace
