// The player methods of weapons and ammunition, called by a test script on a
// connected player (and on a script model and a hud element) over a weapon
// table built in memory: a rifle with a grenade-launcher mode, a pistol, a
// clip-only knife and a smoke grenade the player never gets.  The commands
// the methods send come back from the player's server slot.
#include "tests/game/g_scr_method_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "universal/dvar.h"

#include <string>
#include <vector>

namespace
{
// Runs one long table of script snippets on a connected player and compares the values they
// report, the error text, the commands sent to the client and the player state. SetUp builds a
// table of six weapons whose sizes the expected numbers follow from. A row may prepare the player
// state before its script runs and inspect it afterwards. The player is not reset between rows, so
// weapons given, ammunition and settings carry over, and many expected values hold just at their
// place in the table.
XModel methodGunModel{};

// These indexes follow the order of the Add calls in SetUp, starting at 1 because 0 stands for no
// weapon. A weapon added in between would shift the ones after it, and also the numbers in
// expected commands such as "a 3" for the pistol and "C 4" for the knife.
constexpr int RIFLE = 1;
constexpr int LAUNCHER = 2;
constexpr int PISTOL = 3;
constexpr int KNIFE = 4;
constexpr int SMOKE = 5;
constexpr int CARBINE = 6;

// Expected once for each newly given weapon. The text is the same for the rifle, the pistol and
// the knife, so a row that gives two weapons lists it twice.
const char GIVEN[] = "J \"1\"";

// Reports the names of an array, then "-".
const char LIST_REPORTS[] = "l = self getweaponslist(); for (i = 0; i < l.size; i++) report(l[i]); report(\"-\");"
                            " l = self getweaponslistprimaries(); for (i = 0; i < l.size; i++) report(l[i]);";

// Adds the weapon table to the script method fixture. The weapons differ in the properties the
// methods branch on: paired modes, clip-only ammunition, inventory type, spare gun models and a
// shared ammunition pool.
class PlayerWeaponMethodTest : public ScriptMethodTest
{
protected:
    void SetUp() override
    {
        ScriptMethodTest::SetUp();
        // At 1 the clip limits equal the clip sizes below. One row raises it to 1.5, which lifts
        // the rifle's limit from 30 to 45, and sets it back afterwards.
        Dvar_AssignStringByName("player_clipSizeMultiplier", "1");
        weapons_.Build();
        // Starts with 60 rounds: giving it puts 30 in the clip and leaves 30 in stock.
        Add("rifle_mp", 60, 120, 30, [](WeaponDef &d) {
            // The link names the launcher before it has been added, which works because the index
            // is fixed by the order of the calls. The launcher links back, so the two form a pair
            // that is given and taken together.
            d.altWeaponIndex = LAUNCHER;
            // Fills the fourth model slot, so giveweapon with model 3 is valid for the rifle. The
            // pistol leaves that slot alone, and the same request falls back to model 0 there.
            d.gunModel[3] = &methodGunModel;
        });
        Add("rifle_gl_mp", 2, 4, 1, [](WeaponDef &d) {
            // An alternate mode shows up in getweaponslist but not in getweaponslistprimaries, as
            // the list row near the end expects.
            d.inventoryType = WEAPINVENTORY_ALTMODE;
            d.altWeaponIndex = RIFLE;
            // Has the fourth model as well, so giving the rifle with model 3 can store 3 for both
            // modes.
            d.gunModel[3] = &methodGunModel;
        });
        Add("pistol_mp", 24, 48, 8, [](WeaponDef &) {});
        Add("knife_mp", 3, 5, 5, [](WeaponDef &d) {
            // The knife has no separate stock. Setting its stock to 9 changes the clip, held to
            // the maximum of 5, while ps.ammo stays 0, and reading its stock returns the clip
            // count.
            d.clipOnly = 1;
            d.inventoryType = 1;
        });
        // The player never owns it, so the rows use it where a weapon is known but not held:
        // switching, ammunition gifts, the spawn weapon and dropping.
        Add("smoke_mp", 1, 2, 1, [](WeaponDef &d) { d.inventoryType = 1; });
        // The carbine takes its rounds from the rifle's pool.
        Add("carbine_mp", 40, 80, 20, [](WeaponDef &d) { d.ammoIndex = RIFLE; });
    }

    // The drop row leaves an item in the world and the player linked, so both are undone while the
    // weapon table is still the one built here. The table is restored before the base fixture is
    // torn down.
    void TearDown() override
    {
        UnlinkAllEntities();
        // Clears the handles of dropped weapons so that none refers to an entity of this test once
        // the next one starts.
        for (EntityHandle &handle : level.droppedWeapons)
            EntHandle_Set(&handle, nullptr);
        weapons_.Restore();
        ScriptMethodTest::TearDown();
    }

    // Fills in a plain primary weapon with ammunition of its own; the edit then changes what makes
    // this one special.
    void Add(const char *name, int startAmmo, int maxAmmo, int clipSize, const std::function<void(WeaponDef &)> &edit)
    {
        weapons_.AddOwnSlots(name, &methodGunModel, [&](WeaponDef &d) {
            d.inventoryType = WEAPINVENTORY_PRIMARY;
            d.ammoName = name;
            d.sharedAmmoCapIndex = -1;
            d.startAmmo = startAmmo;
            d.maxAmmo = maxAmmo;
            d.clipSize = clipSize;
            // Runs last so that it can override the values above, as the knife does with its
            // inventory type and the carbine with its ammunition index.
            edit(d);
        });
    }

    GameWeaponTable weapons_;
};

// Ownership is a bit set in 32-bit words: the index divided by 32 picks the word and the remainder
// the bit. The knife, 4, is bit 4 of word 0; an index of 37 would be bit 5 of word 1.
bool Owns(const PlayerNetState &ps, int weapon) { return (ps.weapons[weapon >> 5] >> (weapon & 31)) & 1; }
}  // namespace

// The rows build on each other. The rifle is given, taken and given again, the pistol and knife
// follow, the pistol is dropped later, and the last row takes what is left. When inserting a row,
// leave weapons, ammunition and settings as the next row expects them.
TEST_F(PlayerWeaponMethodTest, PlayerWeaponAndAmmunitionMethods)
{
    PlayerNetState &ps = Ps();
    GameClient &client = Client();
    // Makes the preparing step of a row. The state is captured by value because the parameter is
    // gone by the time the row runs, while the player state is captured by reference and lives
    // throughout the test.
    auto weaponState = [&ps](int state) { return [&ps, state] { ps.weaponstate = state; }; };
    // Sets a weapon's clip and stock, in that order. With the rifle at 5 and 0, givestartammo
    // raises the stock to 60 and then moves 25 rounds into the clip, which gives the expected 30
    // and 35.
    auto ammo = [&ps](int weapon, int clip, int stock) {
        return [&ps, weapon, clip, stock] {
            ps.ammoclip[weapon] = clip;
            ps.ammo[weapon] = stock;
        };
    };
    const char *grenadeStates = "report(self isthrowinggrenade()); report(self hasagrenadepulledback());";
    // Both fractions divide the stock alone, without the clip. At a stock of 120 they are 120/60 =
    // 2 and 120/120 = 1; at 30 they are 0.5 and 0.25, and with 30 in the clip but no stock both
    // are 0.
    const char *fractions =
        "report(self getfractionstartammo(\"rifle_mp\")); report(self getfractionmaxammo(\"rifle_mp\"));";

    // A row holds the script, the expected reports, the error text, the commands, a step run
    // before the script and a check run after it. Members left off at the end mean none, and
    // nullptr fills the place of the first step when just the check is wanted.
    const std::vector<MethodRow> rows = {
        // The player check comes first.
        {"h giveweapon(\"rifle_mp\");", {}, "not an entity"},
        {"e giveweapon(\"rifle_mp\");", {}, "entity 100 is not a player"},
        {"e getweaponslist();", {}, "entity 100 is not a player"},
        {"e setspreadoverride(5);", {}, "entity 100 is not a player"},

        // Giving: the weapon and its modes, their start ammunition with the
        // clips filled, and the command that tells the client.
        {"self giveweapon(\"rifle_mp\"); report(self hasweapon(\"rifle_mp\")); report(self hasweapon(\"RIFLE_GL_MP\"));"
         " report(self getweaponammoclip(\"rifle_mp\")); report(self getweaponammostock(\"rifle_mp\"));"
         " report(self getweaponammoclip(\"rifle_gl_mp\")); report(self getweaponammostock(\"rifle_gl_mp\"));",
         {"int 1", "int 1", "int 30", "int 30", "int 1", "int 1"},
         "",
         {GIVEN}},
        // An owned weapon: no command and no ammunition.
        {"self giveweapon(\"rifle_mp\"); report(self getweaponammostock(\"rifle_mp\"));", {"int 30"}},
        {"self takeweapon(\"rifle_mp\"); report(self hasweapon(\"rifle_mp\")); report(self hasweapon(\"rifle_gl_mp\"));"
         " report(self getweaponammoclip(\"rifle_mp\"));",
         {"int 0", "int 0", "int 0"}},
        {"self takeweapon(\"rifle_mp\"); self takeweapon(\"nothing_mp\");", {}},
        // Given again after the take, with the fourth gun model it has.
        {"self giveweapon(\"rifle_mp\", 3); report(self getweaponammoclip(\"rifle_mp\"));"
         " report(self getweaponammostock(\"rifle_mp\"));",
         {"int 30", "int 30"},
         "",
         {GIVEN},
         nullptr,
         [&ps] {
             // The requested model is stored for the launcher too, although the script named the
             // rifle alone.
             EXPECT_EQ(ps.weaponModels[RIFLE], 3);
             EXPECT_EQ(ps.weaponModels[LAUNCHER], 3);
         }},
        // A gun model the weapon lacks, or out of range, is model 0.
        {"self giveweapon(\"pistol_mp\", 3); self giveweapon(\"knife_mp\", 20);"
         " report(self getweaponammoclip(\"pistol_mp\")); report(self getweaponammostock(\"pistol_mp\"));"
         " report(self getweaponammoclip(\"knife_mp\")); report(self getweaponammostock(\"knife_mp\"));",
         {"int 8", "int 16", "int 3", "int 3"},
         "",
         {GIVEN, GIVEN},
         [&ps] {
             // Starts both at a value that is neither the request nor the fallback, so a 0
             // afterwards shows that giving the weapon wrote it.
             ps.weaponModels[PISTOL] = 9;
             ps.weaponModels[KNIFE] = 9;
         },
         [&ps] {
             // The pistol has no model in slot 3, and 20 is out of range for the knife; both end
             // at 0 without an error. The reported ammunition is 24 split into 8 and 16 for the
             // pistol, and 3 read twice for the knife.
             EXPECT_EQ(ps.weaponModels[PISTOL], 0);
             EXPECT_EQ(ps.weaponModels[KNIFE], 0);
         }},
        {"self giveweapon(\"nothing_mp\"); report(self hasweapon(\"nothing_mp\"));", {"int 0"}},

        // The current weapon and offhand only while playing.
        {"report(self getcurrentweapon()); report(self getcurrentoffhand());",
         {"string rifle_mp", "string knife_mp"},
         "",
         {},
         [&ps] {
             // Both weapons are owned at this point. The two values stay set, so the next row can
             // show that a dead player reports none for each of them, and the row after it that
             // the offhand is still there with weapon 0.
             ps.weapon = RIFLE;
             ps.offHandIndex = KNIFE;
         }},
        {"report(self getcurrentweapon()); report(self getcurrentoffhand());",
         {"string none", "string none"},
         "",
         {},
         [&client] { client.sessionState = SESS_STATE_DEAD; },
         [&client] { client.sessionState = SESS_STATE_PLAYING; }},
        {"report(self getcurrentweapon()); report(self getcurrentoffhand());",
         {"string none", "string knife_mp"},
         "",
         {},
         [&ps] { ps.weapon = 0; }},

        // Grenade states: 16 to 21 throwing, 16 to 20 pulled back.
        {grenadeStates, {"int 0", "int 0"}, "", {}, weaponState(15)},
        {grenadeStates, {"int 1", "int 1"}, "", {}, weaponState(16)},
        {grenadeStates, {"int 1", "int 1"}, "", {}, weaponState(20)},
        {grenadeStates, {"int 1", "int 0"}, "", {}, weaponState(21)},
        {grenadeStates, {"int 0", "int 0"}, "", {}, weaponState(22)},

        // Switching to owned weapons by command.
        {"report(self switchtoweapon(\"pistol_mp\")); report(self switchtooffhand(\"knife_mp\"));"
         " report(self switchtoweapon(\"smoke_mp\")); report(self switchtooffhand(\"smoke_mp\"));",
         {"int 1", "int 1", "int 0", "int 0"},
         "",
         {"a 3", "C 4"}},
        {"self switchtoweapon(\"nothing_mp\");", {}, "unknown weapon 'nothing_mp'"},
        {"self switchtooffhand(\"nothing_mp\");", {}, "unknown weapon 'nothing_mp'"},

        // Start ammunition tops up the rifle and its launcher mode.
        {"self givestartammo(\"rifle_mp\"); self givestartammo(\"smoke_mp\");"
         " report(self getweaponammoclip(\"rifle_mp\")); report(self getweaponammostock(\"rifle_mp\"));"
         " report(self getweaponammostock(\"rifle_gl_mp\")); report(self hasweapon(\"smoke_mp\"));",
         {"int 30", "int 35", "int 2", "int 0"},
         "",
         {},
         ammo(RIFLE, 5, 0)},
        {"self givemaxammo(\"rifle_mp\"); self givemaxammo(\"smoke_mp\"); report(self getweaponammostock(\"rifle_mp\"));",
         {"int 120"}},
        {fractions, {"float 2", "float 1"}},
        {fractions, {"float 0.5", "float 0.25"}, "", {}, ammo(RIFLE, 30, 30)},
        {fractions, {"float 0", "float 0"}, "", {}, ammo(RIFLE, 30, 0)},
        {"report(self getfractionstartammo(\"smoke_mp\")); report(self getfractionmaxammo(\"nothing_mp\"));",
         {"float 1", "float 1"}},

        // Clip and stock counts held to the clip size and the maximum.
        {"report(self setweaponammoclip(\"rifle_mp\", -5)); report(self getweaponammoclip(\"rifle_mp\"));"
         " self setweaponammoclip(\"pistol_mp\", 100); report(self getweaponammoclip(\"pistol_mp\"));"
         " report(self setweaponammoclip(\"nothing_mp\", 5));",
         {"undefined", "int 0", "int 8", "int 0"}},
        {"self setweaponammoclip(\"rifle_mp\", 100); report(self getweaponammoclip(\"rifle_mp\"));",
         {"int 45"},
         "",
         {},
         [] { Dvar_AssignStringByName("player_clipSizeMultiplier", "1.5"); },
         [] { Dvar_AssignStringByName("player_clipSizeMultiplier", "1"); }},
        {"self setweaponammostock(\"rifle_mp\", 500); report(self getweaponammostock(\"rifle_mp\"));"
         " self setweaponammostock(\"pistol_mp\", -3); report(self getweaponammostock(\"pistol_mp\"));"
         " self setweaponammostock(\"knife_mp\", 9); report(self getweaponammoclip(\"knife_mp\"));"
         " report(self getweaponammostock(\"knife_mp\")); self setweaponammostock(\"nothing_mp\", 9);"
         " report(self getweaponammostock(\"nothing_mp\")); report(self getweaponammoclip(\"nothing_mp\"));",
         {"int 120", "int 0", "int 5", "int 5", "int 0", "int 0"},
         "",
         {},
         nullptr,
         [&ps] { EXPECT_EQ(ps.ammo[KNIFE], 0); }},
        {"self setweaponammostock(\"knife_mp\", -1); report(self getweaponammoclip(\"knife_mp\"));", {"int 0"}},

        // Ammunition of a weapon's modes together.
        {"report(self anyammoforweaponmodes(\"rifle_mp\"));", {"int 1"}},
        {"report(self anyammoforweaponmodes(\"rifle_mp\")); report(self anyammoforweaponmodes(\"rifle_gl_mp\"));",
         {"int 0", "int 0"},
         "",
         {},
         [&ps] {
             // Empties clip and stock of both modes, since a round left in one of them would make
             // the answer 1 for either name. The next row puts a single round in the launcher's
             // stock, and asking about the rifle then gives 1.
             ps.ammoclip[RIFLE] = 0;
             ps.ammo[RIFLE] = 0;
             ps.ammoclip[LAUNCHER] = 0;
             ps.ammo[LAUNCHER] = 0;
         }},
        {"report(self anyammoforweaponmodes(\"rifle_mp\"));", {"int 1"}, "", {}, [&ps] { ps.ammo[LAUNCHER] = 1; }},
        {"self anyammoforweaponmodes(\"nothing_mp\");",
         {},
         "Unknown weapon name \"nothing_mp\": script may need to call PreCacheItem(\"nothing_mp\") during level init.\n"},
        {"self anyammoforweaponmodes(\"none\");", {}, "Weapon name \"none\" is not valid.\n"},

        // The view model by its model name.
        {"self setviewmodel(\"viewmodel_hands\"); report(self getviewmodel());",
         {"string viewmodel_hands"},
         "",
         {},
         [] { SV_SetConfigstring(CS_MODELS + 5, "viewmodel_hands"); },
         [&client] { EXPECT_EQ(client.viewModelIndex, 5); }},
        {"self setviewmodel(\"\");", {}, "usage: setviewmodel(<model name>)"},
        {"self setviewmodel();",
         {},
         "usage: setviewmodel(<model name>)",
         {},
         nullptr,
         [&client] { EXPECT_EQ(client.viewModelIndex, 5); }},

        // The secondary offhand class, compared as script strings.
        {"self setoffhandsecondaryclass(\"flash\"); report(self getoffhandsecondaryclass());",
         {"string flash"},
         "",
         {},
         nullptr,
         [&ps] { EXPECT_EQ(ps.offhandSecondary, 1); }},
        {"self setoffhandsecondaryclass(\"smoke\"); report(self getoffhandsecondaryclass());", {"string smoke"}},
        {"self setoffhandsecondaryclass(\"Flash\");",
         {},
         "Must specify either 'smoke' or 'flash' class to set secondary offhand to.\n"},
        {"self setoffhandsecondaryclass();", {}, "Incorrect number of parameters.\n"},
        {"self setoffhandsecondaryclass(\"smoke\", \"flash\");", {}, "Incorrect number of parameters.\n"},

        // The spawn weapon: held at once, marked and selected on the client.
        {"self setspawnweapon(\"pistol_mp\"); self setspawnweapon(\"smoke_mp\");",
         {},
         "",
         {"a 3"},
         [&ps] {
             // Weapon, state and old-weapon bits all start different from what setspawnweapon
             // should leave, so each check below shows a change.
             ps.weapon = RIFLE;
             ps.weaponstate = 7;
             ps.weaponold[0] = 0;
         },
         [&ps] {
             // The smoke grenade is named second but not owned. The pistol stays selected, and the
             // one command sent carries the pistol's index, 3.
             EXPECT_EQ(ps.weapon, PISTOL);
             EXPECT_EQ(ps.weaponstate, 0);
             // The pistol is marked by its bit in the first word: 1 << 3 = 8.
             EXPECT_EQ(ps.weaponold[0], 1 << PISTOL);
         }},

        // Dropping a weapon leaves an item; an unowned or unknown one nothing.
        {"d = self dropitem(\"pistol_mp\"); report(d); report(self hasweapon(\"pistol_mp\"));"
         " report(self dropitem(\"smoke_mp\")); report(self dropitem(\"nothing_mp\"));",
         // The array ends at the script model (100): the item is the next entity.
         {"entity 101", "int 0", "undefined", "undefined"},
         "",
         {},
         [this] { LinkStandingPlayer(player_); },
         [] {
             // Matches the "entity 101" that the script reported for the dropped item.
             const gentity &item = g_entities[MODEL_ENTITY + 1];
             EXPECT_EQ(item.s.eType, ET_ITEM);
             EXPECT_EQ(item.s.index, BG_WeaponItemEntry(PISTOL, 0));
             // The class name is the weapon's name with "weapon_" in front of it.
             EXPECT_STREQ(Scr_StringText(item.classname, 0), "weapon_pistol_mp");
         }},

        // The spread override.
        {"self setspreadoverride(10);",
         {},
         "",
         {},
         nullptr,
         [&ps] {
             EXPECT_EQ(ps.spreadOverride, 10);
             // State 2 means an override is in force; resetspreadoverride further down brings it
             // to 1. The rows after this one show that 63 is the largest spread accepted and that
             // a refused 64 leaves the stored 63 alone.
             EXPECT_EQ(ps.spreadOverrideState, 2);
         }},
        {"self setspreadoverride(63);", {}, "", {}, nullptr, [&ps] { EXPECT_EQ(ps.spreadOverride, 63); }},
        {"self setspreadoverride(0);", {}, "setspreadoverride: spread must be > 0"},
        {"self setspreadoverride(64);",
         {},
         "setspreadoverride: spread must be < 64",
         {},
         nullptr,
         [&ps] { EXPECT_EQ(ps.spreadOverride, 63); }},
        {"self setspreadoverride();", {}, "USAGE: <player> setspreadoverride( <spread> )\n"},
        {"self setspreadoverride(5, 6);", {}, "USAGE: <player> setspreadoverride( <spread> )\n"},
        {"self resetspreadoverride();",
         {},
         "",
         {},
         nullptr,
         [&ps] {
             EXPECT_EQ(ps.spreadOverrideState, 1);
             // The reset also sets the current aim spread to 255, which the next row checks again
             // from a low starting value.
             EXPECT_EQ(ps.aimSpreadScale, 255.0f);
         }},
        // With an argument the spread is reset and the usage error follows.
        {"self resetspreadoverride(1);",
         {},
         "USAGE: <player> resetspreadoverride()\n",
         {},
         [&ps] {
             // Puts the override back in force with a small spread; the row above already left the
             // reset values, so without this the check would pass even if nothing had happened.
             ps.spreadOverrideState = 2;
             ps.aimSpreadScale = 1.0f;
         },
         [&ps] {
             // The call ends in a usage error, yet the reset has taken effect, since it comes
             // before the argument count is checked.
             EXPECT_EQ(ps.spreadOverrideState, 1);
             EXPECT_EQ(ps.aimSpreadScale, 255.0f);
         }},

        // The action slots.
        {"self setactionslot(1, \"weapon\", \"PISTOL_MP\"); self setactionslot(2, \"ALTMODE\");"
         " self setactionslot(3, \"NightVision\"); self setactionslot(4, \"\");",
         {},
         "",
         {},
         [&ps] { ps.actionSlotType[3] = 3; },
         [&ps] {
             // Script slots run from 1 to 4 and the arrays from 0 to 3, so slot 1 is entry 0. The
             // option names are matched in any case, as the mixed spellings in the script show.
             EXPECT_EQ(ps.actionSlotType[0], 1);
             // The weapon is found by name alone: the pistol was dropped a few rows up, yet the
             // slot accepts it.
             EXPECT_EQ(ps.actionSlotParam[0], PISTOL);
             EXPECT_EQ(ps.actionSlotType[1], 2);
             EXPECT_EQ(ps.actionSlotType[2], 3);
             // The preparing step set this entry to 3, so the 0 shows that an empty option clears
             // the slot.
             EXPECT_EQ(ps.actionSlotType[3], 0);
         }},
        {"self setactionslot(5, \"altmode\");", {}, "Invalid slot (5) given, expecting 1 - 4\n"},
        {"self setactionslot(0, \"altmode\");", {}, "Invalid slot (0) given, expecting 1 - 4\n"},
        {"self setactionslot(1, \"weapon\", \"nothing_mp\");",
         {},
         "Unknown weapon name \"nothing_mp\".\n",
         {},
         nullptr,
         [&ps] { EXPECT_EQ(ps.actionSlotParam[0], PISTOL); }},
        {"self setactionslot(1, \"grenade\");",
         {},
         "Invalid option: expected \"weapon\", \"altweapon\", or \"nightvision\".\n"},

        // Start ammunition of a shared pool: what the rifle would hold of
        // its own start ammunition outside its clip (60 - 30) is the rifle's.
        {"self givestartammo(\"carbine_mp\"); report(self getweaponammostock(\"carbine_mp\"));"
         " report(self getweaponammoclip(\"carbine_mp\")); report(self getweaponammoclip(\"rifle_mp\"));",
         {"int 60", "int 20", "int 30"},
         "",
         {},
         [&ps] {
             // Wipes the whole bit set and then grants just the two weapons that share a pool. One
             // word is enough because the indexes here are all below 32.
             std::memset(ps.weapons, 0, sizeof(ps.weapons));
             ps.weapons[0] = (1 << RIFLE) | (1 << CARBINE);
             // This is the pool of both weapons, while each keeps a clip of its own. The expected
             // stock of 60 is the 30 left for the rifle plus the carbine's start of 40, less the
             // 10 rounds that bring its clip from 10 to 20. The rifle's clip keeps its 30.
             ps.ammo[RIFLE] = 50;
             ps.ammoclip[RIFLE] = 30;
             ps.ammoclip[CARBINE] = 10;
         }},

        // The owned weapons in index order, and the primaries among them.
        {LIST_REPORTS,
         {"string rifle_mp", "string rifle_gl_mp", "string knife_mp", "string -", "string rifle_mp"},
         "",
         {},
         [&ps] {
             std::memset(ps.weapons, 0, sizeof(ps.weapons));
             // Of the three, the rifle alone is a primary: the launcher is an alternate mode and
             // the knife has another inventory type. The "-" in the reports divides the full list
             // from the primaries.
             ps.weapons[0] = (1 << RIFLE) | (1 << LAUNCHER) | (1 << KNIFE);
         }},
        {"self takeallweapons(); report(self getcurrentweapon()); report(self hasweapon(\"knife_mp\"));" +
             std::string(LIST_REPORTS),
         {"string none", "int 0", "string -"},
         "",
         {},
         [&ps] { ps.weapon = KNIFE; },
         [&ps] {
             // Taking all weapons also empties the hand, which is why getcurrentweapon reports
             // none. Both lists are empty, so "-" is the one line they report.
             EXPECT_EQ(ps.weapon, 0);
             EXPECT_FALSE(Owns(ps, RIFLE));
             // The clip is emptied with the ownership bit, so a knife given later would not start
             // with leftover rounds.
             EXPECT_EQ(ps.ammoclip[KNIFE], 0);
         }},
    };
    // The rows are run here in table order, after the helpers and texts they refer to have been
    // set up above; those must live until this call returns.
    RunRows("gplayerweapons", rows);
}
