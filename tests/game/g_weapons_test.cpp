// The level's weapon list: the two config strings that describe it, finding
// weapons by name, registration, giving weapons to players, weapon heat and
// the weapon a player really uses.
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"
#include "tests/game/g_weapon_table.h"

#include "database/db_records.h"
#include "playersim/playersim.h"
#include "tests/support/print_capture.h"
#include "universal/com_constcs.h"
#include "universal/com_gamedata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The server's config-string table as the server's own header declares it
// (that header cannot be included beside the game's).
void SV_InitConfigstrings();
void SV_ReleaseConfigstrings();
const char *SV_ConfigstringText(int index);

namespace
{
// The tests use the address of this one object. A weapon can be given in a model variant if its
// gunModel entry for that variant is set, so pointing an entry here is enough.
XModel gunModel{};

// A weapon table built in memory: slot 0 is the default definition, every
// added weapon owns its own ammunition, clip and heat slot.
class WeaponListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Build comes before any Add, because Add copies slot 0 and counts up from the zero that
        // Build leaves. The first weapon of each test therefore gets index 1.
        weapons_.Build();
        std::memset(itemRegistered, 0, sizeof(int32_t) * ITEM_TABLE_SIZE);
        // Weapon 0 counts as registered from the start, so the first digit of the
        // registered-weapons string has its lowest bit set in every expected text below.
        itemRegistered[0] = 1;
        // Zeroing the level clears the dirty flags and both level times, which the tests below
        // take as their starting values.
        std::memset(&level, 0, sizeof(level));
        Com_InitConstantConfigStrings();
        SV_InitConfigstrings();
    }
    void TearDown() override
    {
        SV_ReleaseConfigstrings();
        // The registry's table holds pointers into weapons_ until this call. It has to run before
        // the fixture is destroyed, or the table would keep pointers to dead definitions.
        weapons_.Restore();
        std::memset(&level, 0, sizeof(level));
    }

    // Returns the new weapon's index. The edit runs after the defaults are filled in, so it can
    // replace them, as the heat tests do with heatIndex.
    int Add(
        const char *name, const std::function<void(WeaponDef &)> &edit = [](WeaponDef &) {})
    {
        return weapons_.AddOwnSlots(name, &gunModel, edit);
    }

    GameWeaponTable weapons_;
    // Storage for names made at run time. Appending to a deque leaves the strings already in it
    // where they are, so the c_str() pointers handed to Add stay valid as more names come.
    std::deque<std::string> names_;
};

// Ownership is one bit per weapon in 32-bit words: weapon 40 is bit 8 of word 1.
bool Owns(const PlayerNetState &ps, int weapon) { return (ps.weapons[weapon >> 5] >> (weapon & 31)) & 1; }
bool BitSet(const int32_t *bits, int weapon) { return (bits[weapon >> 5] >> (weapon & 31)) & 1; }
// Sets the bit and nothing else: no model variant, ammunition or offhand, unlike
// G_GivePlayerWeapon. Tests use it to set up a state without running the code they check.
void Give(int32_t *bits, int weapon) { bits[weapon >> 5] |= 1 << (weapon & 31); }
}  // namespace

TEST_F(WeaponListTest, RegisteredWeaponsAre64HexDigitsOfFourWeaponsEach)
{
    level.weaponBitsDirty = 1;
    G_RebuildRegisteredWeaponsConfigString();
    EXPECT_EQ(level.weaponBitsDirty, 0);
    EXPECT_EQ(std::string(SV_ConfigstringText(CS_REGISTERED_WEAPONS)), "1" + std::string(63, '0'));

    // A weapon counts in any of its 16 model-variant rows.
    itemRegistered[1 + 256 * 3] = 1;
    itemRegistered[7] = 1;
    itemRegistered[10 + 256 * 15] = 1;
    itemRegistered[255 + 256 * 15] = 1;
    // The dirty flag is 0 here, since the first rebuild cleared it, yet the string must change:
    // the rebuild does its work whatever the flag says.
    G_RebuildRegisteredWeaponsConfigString();
    const std::string digits = SV_ConfigstringText(CS_REGISTERED_WEAPONS);
    ASSERT_EQ(digits.size(), 64u);
    // Weapon w is bit w % 4 of digit w / 4. Weapons 0 and 1 give 1 + 2 = 3, weapon 7 gives 8 in
    // digit 1, weapon 10 gives 4 in digit 2, and weapon 255 gives 8 in digit 63.
    EXPECT_EQ(digits, "384" + std::string(60, '0') + "8");
}

TEST_F(WeaponListTest, RegisteredWeaponsTextByCase)
{
    const std::string zeros(64, '0');
    // Fills the gap between head and tail with zeros up to 64 digits: text("1", "8") is a 1, 62
    // zeros and an 8. Head and tail together must not be longer than 64.
    auto text = [&](const std::string &head, const std::string &tail = "") {
        return head + zeros.substr(0, 64 - head.size() - tail.size()) + tail;
    };
    struct Case
    {
        std::vector<int> items;  // weapon + 256 x model variant, beside weapon 0
        std::string expected;
    };
    // Weapon 0 adds its bit to each case. For 8, 13 and 18 the digits are 1 for weapon 0, 0, then
    // 1 (8 = 4 x 2 + 0), 2 (13 = 4 x 3 + 1) and 4 (18 = 4 x 4 + 2).
    const Case cases[] = {
        {{}, text("1")},
        {{1}, text("3")},
        {{4, 5, 6, 7}, text("1f")},
        {{2 + 256 * 5, 3 + 256 * 15}, text("d")},  // later variants count for their weapon
        {{8, 13, 18}, text("10124")},
        {{255}, text("1", "8")},
        {{252, 253 + 256}, text("1", "3")},
    };
    for (const Case &c : cases)
    {
        // The marks of the case before must go first, or they would show up in this case's digits.
        std::memset(itemRegistered, 0, sizeof(int32_t) * ITEM_TABLE_SIZE);
        itemRegistered[0] = 1;
        for (const int item : c.items)
            itemRegistered[item] = 1;
        G_RebuildRegisteredWeaponsConfigString();
        EXPECT_EQ(std::string(SV_ConfigstringText(CS_REGISTERED_WEAPONS)), c.expected);
    }
}

TEST_F(WeaponListTest, WeaponNamesAreWeaponsOneToLastBySingleSpaces)
{
    level.weaponListDirty = 1;
    G_RebuildWeaponNamesConfigString();
    EXPECT_EQ(level.weaponListDirty, 0);
    // Slot 0 exists but is not listed, so a table without added weapons gives an empty string.
    EXPECT_STREQ(SV_ConfigstringText(CS_WEAPON_NAMES), "");

    Add("defaultweapon_mp");
    Add("ak47_mp");
    Add("frag_grenade_mp");
    G_RebuildWeaponNamesConfigString();
    EXPECT_STREQ(SV_ConfigstringText(CS_WEAPON_NAMES), "defaultweapon_mp ak47_mp frag_grenade_mp");
}

TEST_F(WeaponListTest, WeaponNamesBeyondTheBufferAreLeftOutWhole)
{
    // 255 names of 40 characters need 10,455 characters; 8,191 fit.
    std::string all;
    for (int i = 1; i < MAX_WEAPON_DEFS; i++)
    {
        // Seven characters of "weapon_", three digits, an underscore and 29 x's make 40, and one
        // more holds the terminator.
        char name[41];
        std::snprintf(name, sizeof(name), "weapon_%03d_%s", i, std::string(29, 'x').c_str());
        // The local buffer is gone after each pass, so the definition gets its name from the copy
        // in names_.
        names_.emplace_back(name);
        Add(names_.back().c_str());
        all += (all.empty() ? "" : " ") + names_.back();
    }
    G_RebuildWeaponNamesConfigString();
    const std::string names = SV_ConfigstringText(CS_WEAPON_NAMES);
    // 199 names take 8,158 characters with their separators. A 200th would bring that to 8,199,
    // past the 8,191 that fit.
    EXPECT_EQ(names.size(), 199u * 41u - 1u);  // 199 whole names and their separators
    EXPECT_EQ(all.compare(0, names.size(), names), 0);
    // The full list goes on with a separator where the string ends, so the cut fell between two
    // names and not inside one.
    EXPECT_EQ(all[names.size()], ' ');
}

TEST_F(WeaponListTest, AfterTheLevelStartsNamesAreOnlyLookedUp)
{
    const int rifle = Add("ak47_mp");
    level.initializing = 0;
    // The lookup ignores case.
    EXPECT_EQ(G_FindOrRegisterWeapon("AK47_MP"), rifle);
    // An unknown name gives 0, the index of the default definition, and the count checked next
    // shows that no weapon was added for it.
    EXPECT_EQ(G_FindOrRegisterWeapon("m16_mp"), 0);
    EXPECT_EQ(bg_weaponDefCount, 1u);
    // Finding a weapon by name at this stage does not mark it as registered.
    EXPECT_EQ(itemRegistered[rifle], 0);
}

TEST_F(WeaponListTest, SetUpLeavesAWeaponListThatIsAlreadyLoaded)
{
    const int rifle = Add("ak47_mp");
    itemRegistered[rifle] = 1;
    Com_SetWeaponDefsOwner(0);
    level.initializing = 1;
    {
        PrintCapture quiet;
        G_SetupWeaponDef();
    }
    EXPECT_EQ(bg_weaponDefCount, 1u);
    EXPECT_EQ(itemRegistered[rifle], 1);
    EXPECT_EQ(Com_WeaponDefsOwner(), 0);
    EXPECT_EQ(level.weaponListDirty, 0);
}

TEST_F(WeaponListTest, RegistrationMarksTheWeaponAndBothLists)
{
    const int rifle = Add("ak47_mp");
    G_RegisterWeaponCallback(rifle);
    EXPECT_EQ(itemRegistered[rifle], 1);
    EXPECT_EQ(level.weaponListDirty, 1);
    EXPECT_EQ(level.weaponBitsDirty, 1);
    // Registration just raises the flags; the string follows when the rebuild runs. Weapons 0 and
    // 1 then make the first digit 1 + 2 = 3.
    G_RebuildRegisteredWeaponsConfigString();
    EXPECT_EQ(std::string(SV_ConfigstringText(CS_REGISTERED_WEAPONS)), "3" + std::string(63, '0'));
}

TEST_F(WeaponListTest, GivingRefusesWhatThePlayerHasOrCannotCarry)
{
    const int rifle = Add("ak47_mp");
    // This weapon and the next have a gun model for variant 0 like the rifle, so it is their class
    // that gets them refused.
    const int turret = Add("mountedgun_turret_mp", [](WeaponDef &d) { d.weaponClass = 7; });
    const int nonPlayer = Add("artillery_mp", [](WeaponDef &d) { d.weaponClass = 8; });
    PlayerNetState ps{};
    Give(ps.weapons, rifle);
    // The player holds variant 2 while variant 0 is asked for below. A refusal must leave the
    // variant alone too, which the comparison of the whole state checks.
    ps.weaponModels[rifle] = 2;
    const PlayerNetState before = ps;
    EXPECT_EQ(G_GivePlayerWeapon(&ps, rifle, 0), 0);
    EXPECT_EQ(G_GivePlayerWeapon(&ps, turret, 0), 0);
    EXPECT_EQ(G_GivePlayerWeapon(&ps, nonPlayer, 0), 0);
    EXPECT_EQ(std::memcmp(&ps, &before, sizeof(ps)), 0);

    // No gun model for the variant, or no such weapon.
    PlayerNetState empty{};
    EXPECT_EQ(G_GivePlayerWeapon(&empty, rifle, 1), 0);
    // Variants run from 0 to 15, so 16 is the first one out of range. Likewise nonPlayer + 1 below
    // is the first index without a weapon.
    EXPECT_EQ(G_GivePlayerWeapon(&empty, rifle, 16), 0);
    EXPECT_EQ(G_GivePlayerWeapon(&empty, 0, 0), 0);
    EXPECT_EQ(G_GivePlayerWeapon(&empty, nonPlayer + 1, 0), 0);
    EXPECT_FALSE(Owns(empty, rifle));
}

TEST_F(WeaponListTest, GivingAWeaponBringsItsAlternatesUpToTheFirstOwned)
{
    int grenadeLauncher = 0;
    const int rifle = Add("m16_mp");
    grenadeLauncher = Add("gl_m16_mp", [&](WeaponDef &d) {
        d.gunModel[3] = &gunModel;
        d.altWeaponIndex = rifle;
    });
    const int other = Add("m4_mp", [](WeaponDef &d) { d.gunModel[3] = &gunModel; });
    weapons_.Added(0).gunModel[3] = &gunModel;
    // Added counts from 0 and weapon indices from 1, so Added(0) is the rifle. The alternates now
    // form a loop, rifle to launcher to rifle, and giving ends because it stops at a weapon
    // already owned.
    weapons_.Added(0).altWeaponIndex = grenadeLauncher;
    weapons_.Added(2).altWeaponIndex = rifle;

    PlayerNetState ps{};
    Give(ps.weaponrechamber, rifle);
    Give(ps.weaponrechamber, grenadeLauncher);
    Give(ps.weaponold, rifle);
    Give(ps.weaponold, grenadeLauncher);
    EXPECT_EQ(G_GivePlayerWeapon(&ps, rifle, 3), 1);
    EXPECT_TRUE(Owns(ps, rifle));
    EXPECT_TRUE(Owns(ps, grenadeLauncher));
    EXPECT_FALSE(BitSet(ps.weaponrechamber, rifle));
    EXPECT_FALSE(BitSet(ps.weaponrechamber, grenadeLauncher));
    EXPECT_FALSE(BitSet(ps.weaponold, rifle));
    EXPECT_TRUE(BitSet(ps.weaponold, grenadeLauncher));  // only the given weapon leaves the old set
    EXPECT_EQ(ps.weaponModels[rifle], 3);
    EXPECT_EQ(ps.weaponModels[grenadeLauncher], 3);

    // The walk stops at an alternate already owned: it keeps its variant.
    EXPECT_EQ(G_GivePlayerWeapon(&ps, other, 3), 1);
    EXPECT_EQ(ps.weaponModels[rifle], 3);
    PlayerNetState second{};
    Give(second.weapons, rifle);
    // Variant 1 differs from the 3 asked for below, so a walk that gave the rifle again would show
    // in its variant.
    second.weaponModels[rifle] = 1;
    EXPECT_EQ(G_GivePlayerWeapon(&second, other, 3), 1);
    EXPECT_EQ(second.weaponModels[rifle], 1);
    // The launcher is reached through the rifle, and the walk has already ended there.
    EXPECT_FALSE(Owns(second, grenadeLauncher));
}

TEST_F(WeaponListTest, OffhandGrenadesKeepTheOffhandWhileItHasAmmunition)
{
    const int frag = Add("frag_grenade_mp", [](WeaponDef &d) { d.offhandClass = 1; });
    const int sticky = Add("sticky_grenade_mp", [](WeaponDef &d) { d.offhandClass = 1; });
    const int smoke = Add("smoke_grenade_mp", [](WeaponDef &d) { d.offhandClass = 2; });
    const int binoculars = Add("binoculars_mp", [](WeaponDef &d) {
        d.weaponClass = WEAPCLASS_ITEM;
        d.offhandClass = 1;
    });

    PlayerNetState ps{};
    ps.clientNum = 3;
    EXPECT_EQ(G_GivePlayerWeapon(&ps, frag, 0), 1);
    // With no offhand weapon set, the first grenade given takes the place.
    EXPECT_EQ(ps.offHandIndex, frag);
    ps.ammo[frag] = 2;
    EXPECT_EQ(G_GivePlayerWeapon(&ps, sticky, 0), 1);
    EXPECT_EQ(ps.offHandIndex, frag);
    EXPECT_TRUE(Owns(ps, sticky));

    // An empty offhand gives way to a weapon of its class with ammunition,
    // else to the new one.
    PlayerNetState refill{};
    Give(refill.weapons, frag);
    Give(refill.weapons, sticky);
    refill.ammo[sticky] = 1;
    refill.offHandIndex = frag;
    EXPECT_EQ(G_GivePlayerWeapon(&refill, smoke, 0), 1);
    // The new smoke grenade is passed over: the frag is empty, but the sticky grenade shares its
    // offhand class and has one round.
    EXPECT_EQ(refill.offHandIndex, sticky);
    PlayerNetState empty{};
    Give(empty.weapons, frag);
    empty.offHandIndex = frag;
    EXPECT_EQ(G_GivePlayerWeapon(&empty, smoke, 0), 1);
    EXPECT_EQ(empty.offHandIndex, smoke);

    // An item never takes the offhand.
    PlayerNetState item{};
    // The binoculars have the same offhand class as the frag, so it is their weapon class that
    // keeps them out of the offhand.
    EXPECT_EQ(G_GivePlayerWeapon(&item, binoculars, 0), 1);
    EXPECT_TRUE(Owns(item, binoculars));
    EXPECT_EQ(item.offHandIndex, 0);
}

TEST_F(WeaponListTest, FiringHeatsTheHeldWeaponToOverheatAndItCoolsAfterwards)
{
    const int minigun = Add("minigun_mp", [](WeaponDef &d) {
        d.overheatWeapon = 1;
        d.overheatRate = 50.0f;
        d.cooldownRate = 25.0f;
        d.overheatEndVal = 50.0f;
        // Heat slot 4 differs from the weapon's index, so the checks on slot 4 fail if heat is
        // stored by weapon index.
        d.heatIndex = 4;
    });
    static GameClient client;
    // A static client keeps its contents when the test is repeated in one process, so it is
    // cleared at the start.
    std::memset(&client, 0, sizeof(client));
    gentity ent{};
    ent.client = &client;
    PlayerNetState &ps = client.ps;
    Give(ps.weapons, minigun);
    ps.weapon = minigun;
    ps.weaponstate = WEAPSTATE_FIRING;
    auto frame = [&](int ms) {
        // The old time is saved before the clock moves, because the heat step depends on the
        // difference between the two.
        level.previousTime = level.time;
        level.time += ms;
        G_UpdateWeaponHeat(&ent);
    };
    for (int i = 0; i < 39; i++)
        frame(50);
    // At 50 per second a 50 ms frame adds 2.5, and 39 frames add 97.5. The next frame reaches 100
    // and sets the overheat mark.
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 97.5f);
    EXPECT_EQ(ps.overheat[4], 0);
    frame(50);  // 2,000 ms of fire
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 100.0f);
    EXPECT_EQ(ps.overheat[4], 1);
    frame(50);  // still firing: no cooling
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 100.0f);

    ps.weaponstate = 0;
    frame(1000);
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 75.0f);
    // 75 is still above overheatEndVal, so the mark stays. It goes once the heat has come down to
    // exactly 50.
    EXPECT_EQ(ps.overheat[4], 1);
    frame(1000);
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 50.0f);
    EXPECT_EQ(ps.overheat[4], 0);
    // Four seconds of cooling would take off 100, twice what is left, so the heat has to stop at
    // 0.
    frame(4000);
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 0.0f);

    // A level time that goes back changes nothing.
    ps.heatpercent[4] = 30.0f;
    level.previousTime = level.time;
    // If the -500 ms were used as they are, cooling would add 12.5 to the heat.
    level.time -= 500;
    G_UpdateWeaponHeat(&ent);
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 30.0f);
}

// Weapons sharing a heat slot are updated from the held one upwards, then
// from the first weapon up to it, across the words of the ownership bits:
// the held gun's fire is clamped at full heat before the two others cool it.
TEST_F(WeaponListTest, HeatIsUpdatedFromTheHeldWeaponUpwardsThenFromTheFirst)
{
    const auto heated = [](float rate, float cooldown) {
        return [rate, cooldown](WeaponDef &d) {
            d.overheatWeapon = 1;
            d.overheatRate = rate;
            d.cooldownRate = cooldown;
            d.overheatEndVal = 50.0f;
            d.heatIndex = 4;
        };
    };
    // Adds weapons until the index limit reaches upTo. They have no heat slot and are not given to
    // the player, so they only move the later weapons to higher indices.
    const auto filler = [this](int upTo) {
        while (BG_WeaponIndexLimit() < upTo)
        {
            names_.emplace_back("filler_" + std::to_string(BG_WeaponIndexLimit()) + "_mp");
            Add(names_.back().c_str());
        }
    };
    filler(3);
    const int low = Add("low_cooler_mp", heated(0.0f, 20.0f));
    filler(40);
    const int held = Add("held_heater_mp", heated(30.0f, 0.0f));
    filler(45);
    const int high = Add("high_cooler_mp", heated(0.0f, 20.0f));
    // These three checks guard the layout the test depends on: low sits in the first ownership
    // word, and held and high lie beyond it.
    ASSERT_LT(low, 32);
    ASSERT_GE(held, 32);
    ASSERT_GT(high, held);

    static GameClient client;
    std::memset(&client, 0, sizeof(client));
    gentity ent{};
    ent.client = &client;
    PlayerNetState &ps = client.ps;
    for (const int weapon : {low, held, high})
        Give(ps.weapons, weapon);
    ps.weapon = held;
    ps.weaponstate = WEAPSTATE_FIRING;
    // The starting heat makes the order visible. Held first gives 90 + 30, clamped to 100, then 80
    // and 60; with either or both coolers before it, the result would be 80.
    ps.heatpercent[4] = 90.0f;
    level.previousTime = level.time;
    level.time += 1000;
    G_UpdateWeaponHeat(&ent);
    // 90 + 30 held at 100 and overheated, then 20 off for each cooler.
    EXPECT_FLOAT_EQ(ps.heatpercent[4], 60.0f);
    // 60 is above the end value of 50, so the two coolers do not lift the overheat.
    EXPECT_EQ(ps.overheat[4], 1);
}

TEST_F(WeaponListTest, HeatCoolsUnderWaterAndWhileFiringWhenTheWeaponSaysSo)
{
    const auto heatWeapon = [](bool coolWhileFiring, int slot) {
        return [=](WeaponDef &d) {
            d.overheatWeapon = 1;
            d.overheatRate = 50.0f;
            d.cooldownRate = 20.0f;
            d.coolWhileFiring = coolWhileFiring;
            d.heatIndex = slot;
        };
    };
    const int cooled = Add("cooled_mp", heatWeapon(true, 0));
    const int plain = Add("plain_mp", heatWeapon(false, 1));
    static GameClient client;
    std::memset(&client, 0, sizeof(client));
    gentity ent{};
    ent.client = &client;
    PlayerNetState &ps = client.ps;
    Give(ps.weapons, cooled);
    Give(ps.weapons, plain);
    ps.heatpercent[1] = 60.0f;
    ps.weapon = cooled;
    ps.weaponstate = WEAPSTATE_FIRING;
    // The previous time is still 0 from SetUp, so this update covers one second.
    level.time = 1000;
    G_UpdateWeaponHeat(&ent);
    EXPECT_FLOAT_EQ(ps.heatpercent[0], 30.0f);  // +50, then -20
    EXPECT_FLOAT_EQ(ps.heatpercent[1], 40.0f);  // not held: cools

    // The weapon state is still firing. The heat drops from 30 to 10, so none of the 50 that
    // firing added before is added now.
    ps.waterLevel = 3;
    level.previousTime = level.time;
    level.time += 1000;
    G_UpdateWeaponHeat(&ent);
    EXPECT_FLOAT_EQ(ps.heatpercent[0], 10.0f);  // firing under water only cools
}

TEST_F(WeaponListTest, TheCurrentWeaponIsTheTurretsOrTheDriversOrTheHeldOne)
{
    const int rifle = Add("ak47_mp");
    const int mg = Add("mountedgun_turret_mp");
    PlayerNetState ps{};
    ps.weapon = rifle;
    EXPECT_EQ(G_PlayerCurrentWeapon(&ps), rifle);

    g_entities[300].s.weapon = mg;
    ps.viewlocked_entNum = 300;
    ps.eFlags = 0x100;
    EXPECT_EQ(G_PlayerCurrentWeapon(&ps), rifle);  // not view-locked yet
    // The flag and the entity number were not enough by themselves; the view lock has to be set
    // too.
    ps.viewlocked = 1;
    EXPECT_EQ(G_PlayerCurrentWeapon(&ps), mg);

    // With this flag the entity's weapon counts without a view lock.
    ps.eFlags = 0x4000;
    ps.viewlocked = 0;
    EXPECT_EQ(G_PlayerCurrentWeapon(&ps), mg);  // the driver uses the vehicle's weapon
    // An entity without a weapon falls back to the held one. This also clears the global entity,
    // which the fixture does not reset.
    g_entities[300].s.weapon = 0;
    EXPECT_EQ(G_PlayerCurrentWeapon(&ps), rifle);
    ps.viewlocked_entNum = 5000;
    EXPECT_EQ(G_PlayerCurrentWeapon(&ps), rifle);
}
