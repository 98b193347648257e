// Weapon files and the registry: loading through the key table with every
// enumeration, the four warnings, refused paths and lengths, the default
// fallback, notetrack maps, hide tags and bounce sound lists, the player
// animation types, and registration with its pools and caps.
#include "tests/playersim/weapon_test_support.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"

#include "script/script.h"
#include "universal/com_memory.h"
#include "universal/info_string.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
// Writes weapon files as text, loads them through the real file system and checks the definitions,
// warnings and errors that result. StartWith adds the animation type list and a default weapon to
// each test's files, starts the file system and resets the definitions, so it has to come before
// any load. Load returns the definition together with what was printed, while errors that end the
// map are caught with Test_CaptureError. Registration works on the global weapon table, whose
// count the fixture saves and restores. The inventory tests need no files and build their weapons
// in a WeaponTestRegistry.
std::string Weapon(const std::string &body) { return "WEAPONFILE" + body; }

// A body of exactly length bytes in two long values (one value must stay
// below the info-string value limit).
std::string LongBody(size_t length)
{
    // The head is 13 + 5000 + 22 = 5035 bytes. length must be at least that, because the
    // subtraction below is unsigned and would wrap.
    const std::string head = "\\displayName\\" + std::string(5000, 'x') + "\\AIOverlayDescription\\";
    return head + std::string(length - head.size(), 'y');
}

// The position in this list is the stored number: revivee is 3, sniper 4 and briefcase 5. The
// enumeration test and the special index test both rely on that order.
const char *const kAnimTypes = "none\nrifle\npistol\nrevivee\nsniper\nbriefcase\n";

// Each test gets its own file base and starts with an empty weapon table, so the first weapon it
// registers gets index 1.
class WeaponFileTest : public FsTestBase
{
protected:
    WeaponFileTest() : FsTestBase("weapfile") {}

    void SetUp() override
    {
        FsTestBase::SetUp();
        PmTest_RegisterDvars();
        Test_ClearHunkOnFileRoad();
        // The count is global and other tests may have weapons registered. It is put aside here
        // and given back in TearDown.
        savedCount_ = bg_weaponDefCount;
        bg_weaponDefCount = 0;
    }
    void TearDown() override
    {
        bg_weaponDefCount = savedCount_;
        FsTestBase::TearDown();
    }

    // members is taken by value because two files are appended to it. The default weapon is
    // recognisable by its display name Default and clip size 7, which the fallback tests look for.
    // When this returns the animation types are loaded as well.
    void StartWith(std::vector<ZipTestMember> members, const char *animTypes = kAnimTypes)
    {
        members.push_back({"mp/playeranimtypes.txt", animTypes});
        members.push_back({"weapons/mp/defaultweapon_mp", Weapon("\\displayName\\Default\\clipSize\\7")});
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        Start();
        BG_ResetWeaponDefinitions();
    }

    // Captures only what this one load prints. The text is handed over even when the load is
    // refused and the result is null, which is when the warnings matter.
    WeaponDef *Load(const char *name, std::string *printed = nullptr)
    {
        PrintCapture capture;
        WeaponDef *def = BG_LoadWeaponFile("mp", name);
        const std::string text = capture.Text();
        if (printed)
            *printed = text;
        return def;
    }

    uint32_t savedCount_ = 0;
};

// Reads a field as the key table describes it, by copying four bytes at its offset, so a test can
// check any integer key without naming the member. Names must match in case here, the first entry
// wins for a key listed twice, and an unknown key fails the test and returns -999.
int32_t IntAt(const WeaponDef *def, const char *key)
{
    for (int i = 0; i < WEAPON_FIELD_COUNT; i++)
        if (!std::strcmp(BG_WeaponFieldTable()[i].name, key))
        {
            int32_t value;
            std::memcpy(&value, reinterpret_cast<const uint8_t *>(def) + BG_WeaponFieldTable()[i].offset, 4);
            return value;
        }
    ADD_FAILURE() << key;
    return -999;
}

TEST(WeaponFieldTable, HasEveryKeyOnceButTheThreeListedTwice)
{
    std::map<std::string, int> seen;
    for (int i = 0; i < WEAPON_FIELD_COUNT; i++)
        seen[BG_WeaponFieldTable()[i].name]++;
    // With 562 different names and three of them listed twice, the table has 565 rows.
    EXPECT_EQ(seen.size(), 562u);
    for (const auto &[name, count] : seen)
        EXPECT_EQ(count, (name == "deployAnim" || name == "breakdownAnim" || name == "guidedMissileType") ? 2 : 1)
            << name;
}

TEST_F(WeaponFileTest, AFileFillsItsFieldsAndTheDerivedValues)
{
    StartWith({{"weapons/mp/osprey_mp",
                Weapon("\\displayName\\Osprey Rifle\\CLIPSIZE\\8\\maxAmmo\\96\\fireTime\\0.25\\hipSpreadMax\\4.5"
                       "\\aimDownSight\\3\\ammoName\\RifleAmmo\\clipName\\Osprey\\adsTransInTime\\0.25"
                       "\\parallelMudBounce\\0.5\\perpendicularPaintedMetalBounce\\0.75\\locHead\\2.5"
                       "\\idleAnim\\osprey_idle\\adsDownAnim\\osprey_down")}});
    WeaponDef *def = Load("osprey_mp");
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->name, "osprey_mp");
    EXPECT_STREQ(def->displayName, "Osprey Rifle");
    EXPECT_EQ(def->clipSize, 8);  // keys match ignoring case
    EXPECT_EQ(def->maxAmmo, 96);
    // Times are written in seconds and stored in milliseconds: 0.25 becomes 250.
    EXPECT_EQ(def->fireTime, 250);
    EXPECT_FLOAT_EQ(def->hipSpreadMax, 4.5f);
    // A flag is stored as 0 or 1, so the 3 in the file becomes 1.
    EXPECT_EQ(def->aimDownSight, 1);
    // Ammo and clip names are lower-cased on loading, while the display name above keeps its
    // capitals.
    EXPECT_STREQ(def->ammoName, "rifleammo");
    EXPECT_STREQ(def->clipName, "osprey");
    EXPECT_EQ(def->adsTransInTime, 250);
    EXPECT_FLOAT_EQ(def->adsTransInRate, 1.0f / 250.0f);
    // The file gives no time for leaving the sights, yet the rate is set: 0.002 is one over 500
    // ms. The damage ranges below are likewise filled in when the file has none.
    EXPECT_FLOAT_EQ(def->adsTransOutRate, 0.002f);
    EXPECT_FLOAT_EQ(def->maxDamageRange, 999999.0f);
    EXPECT_FLOAT_EQ(def->minDamageRange, 999999.125f);
    // Bounce and location keys each fill one slot of an array: mud is slot 14, painted metal 28
    // and the head 2. Reordering a list would move the values to other slots.
    EXPECT_FLOAT_EQ(def->parallelBounce[14], 0.5f);
    EXPECT_FLOAT_EQ(def->perpendicularBounce[28], 0.75f);
    EXPECT_FLOAT_EQ(def->locationDamageMultipliers[2], 2.5f);
    EXPECT_STREQ(def->animNames[1], "osprey_idle");
    EXPECT_STREQ(def->animNames[34], "osprey_down");
    EXPECT_STREQ(def->animNames[0], "");
    // Absent strings are empty, never null.
    EXPECT_STREQ(def->modeName, "");
    EXPECT_STREQ(def->script, "");
    EXPECT_STREQ(def->altWeapon, "");
    // This is a table and not a string, so without a key it stays null and must be tested before
    // use.
    EXPECT_EQ(def->firstPersonFlameTable, nullptr);
}

TEST_F(WeaponFileTest, NumbersPastTheWeaponCodesRangesAreHeldToThem)
{
    StartWith({{"weapons/mp/wild_mp",
                Weapon("\\fireTime\\-1e10\\fireDelay\\1e9\\reloadTime\\1e30\\hipGunKickReducedKickBullets\\1000"
                       "\\adsGunKickReducedKickBullets\\-5\\clipSize\\99999999999\\moveSpeedScale\\1e30"
                       "\\adsMoveSpeedScale\\-2\\adsTransInTime\\1e9")},
               {"weapons/mp/tame_mp", Weapon("\\fireTime\\0.1\\clipSize\\30\\moveSpeedScale\\0.9")}});
    const WeaponDef *wild = Load("wild_mp");
    ASSERT_NE(wild, nullptr);
    // Times are held between 0 and WEAPON_TIME_MAX_MSEC. 1e9 seconds would be 1e12 ms, far past a
    // 32-bit int, so the limit has to apply before the value is stored as one.
    EXPECT_EQ(wild->fireTime, 0);
    EXPECT_EQ(wild->fireDelay, WEAPON_TIME_MAX_MSEC);
    EXPECT_EQ(wild->reloadTime, WEAPON_TIME_MAX_MSEC);
    EXPECT_EQ(wild->adsTransInTime, WEAPON_TIME_MAX_MSEC);
    // The rate is worked out from the held time, not from the number in the file, so the two
    // agree.
    EXPECT_FLOAT_EQ(wild->adsTransInRate, 1.0f / WEAPON_TIME_MAX_MSEC);
    EXPECT_EQ(wild->hipGunKickReducedKickBullets, 1000);
    EXPECT_EQ(wild->adsGunKickReducedKickBullets, 0);
    EXPECT_EQ(wild->clipSize, WEAPON_ROUNDS_MAX);
    EXPECT_FLOAT_EQ(wild->moveSpeedScale, WEAPON_MOVE_SPEED_SCALE_MAX);
    EXPECT_FLOAT_EQ(wild->adsMoveSpeedScale, 0.0f);

    // Ordinary numbers are kept as they are.
    const WeaponDef *tame = Load("tame_mp");
    ASSERT_NE(tame, nullptr);
    EXPECT_EQ(tame->fireTime, 100);
    EXPECT_EQ(tame->clipSize, 30);
    EXPECT_FLOAT_EQ(tame->moveSpeedScale, 0.9f);

    // Whatever the multiplier, a scaled clip stays a whole count of rounds.
    const struct
    {
        const char *multiplier;
        int wild;
        int tame;
    } scales[] = {{"1", WEAPON_ROUNDS_MAX, 30},
                  {"0.5", 512, 15},
                  {"0", 1, 1},
                  {"1e30", WEAPON_ROUNDS_MAX, WEAPON_ROUNDS_MAX},
                  {"3.4e38", WEAPON_ROUNDS_MAX, WEAPON_ROUNDS_MAX}};
    // The scaled clip is held from both sides: 30 * 0.5 gives 15, a multiplier of 0 still leaves
    // one round, and 3.4e38 times 30, which is past the range of a float, ends at the maximum.
    for (const auto &c : scales)
    {
        Dvar_AssignStringByName("player_clipSizeMultiplier", c.multiplier);
        EXPECT_EQ(BG_ScaledClipSize(wild), c.wild) << c.multiplier;
        EXPECT_EQ(BG_ScaledClipSize(tame), c.tame) << c.multiplier;
    }
    // The multiplier is a global setting, so it goes back to 1 before anything else reads a clip
    // size.
    Dvar_AssignStringByName("player_clipSizeMultiplier", "1");
}

TEST_F(WeaponFileTest, EveryNumberIsHeldSoThatDamageTimesItsFactorsStaysAnInt)
{
    // One weapon carries every hostile number; a second its largest ordinary ones.
    StartWith(
        {{"weapons/mp/huge_mp",
          Weapon("\\damage\\99999999999\\minDamage\\-99999999999\\playerDamage\\1000001"
                 "\\meleeDamage\\99999999999\\explosionInnerDamage\\99999999999\\explosionOuterDamage\\-1"
                 "\\minPlayerDamage\\2147483647\\locHead\\1e30\\locGun\\-3\\locNone\\100.5"
                 "\\projectileSpeed\\99999999999\\explosionRadius\\-99999999999\\hipSpreadMax\\1e30"
                 "\\projectileLifetime\\3e38\\damageDuration\\-1e30\\destabilizationRateTime\\1e30")},
         {"weapons/mp/tame_mp", Weapon("\\damage\\1000000\\minDamage\\35\\locHead\\100\\locGun\\0.5"
                                       "\\projectileSpeed\\1000000\\explosionRadius\\-1000000\\hipSpreadMax\\-1000000"
                                       "\\projectileLifetime\\1000000")}});
    const WeaponDef *huge = Load("huge_mp");
    ASSERT_NE(huge, nullptr);
    // The limits are inclusive: 1000001 is cut to the maximum here, while tame_mp keeps its
    // 1000000. Negative damage becomes 0.
    EXPECT_EQ(huge->damage, WEAPON_DAMAGE_MAX);
    EXPECT_EQ(huge->minDamage, 0);
    EXPECT_EQ(huge->playerDamage, WEAPON_DAMAGE_MAX);
    EXPECT_EQ(huge->meleeDamage, WEAPON_DAMAGE_MAX);
    EXPECT_EQ(huge->explosionInnerDamage, WEAPON_DAMAGE_MAX);
    EXPECT_EQ(huge->explosionOuterDamage, 0);
    EXPECT_EQ(huge->minPlayerDamage, WEAPON_DAMAGE_MAX);
    EXPECT_FLOAT_EQ(huge->locationDamageMultipliers[2], WEAPON_DAMAGE_SCALE_MAX);
    EXPECT_FLOAT_EQ(huge->locationDamageMultipliers[18], 0.0f);
    // 100.5 is just over the largest factor and is cut, while the 100 in tame_mp is kept. A
    // negative factor becomes 0, so a hit cannot give health.
    EXPECT_FLOAT_EQ(huge->locationDamageMultipliers[0], WEAPON_DAMAGE_SCALE_MAX);
    EXPECT_EQ(huge->projectileSpeed, WEAPON_NUMBER_MAX);
    // General numbers keep their sign and are held at the same distance on both sides of zero,
    // unlike damage, which stops at 0.
    EXPECT_EQ(huge->explosionRadius, -WEAPON_NUMBER_MAX);
    EXPECT_FLOAT_EQ(huge->hipSpreadMax, WEAPON_NUMBER_MAX);
    EXPECT_FLOAT_EQ(huge->projectileLifetime, WEAPON_NUMBER_MAX);
    EXPECT_FLOAT_EQ(huge->damageDuration, -WEAPON_NUMBER_MAX);
    EXPECT_FLOAT_EQ(huge->destabilizationRateTime, WEAPON_NUMBER_MAX);
    // The largest damage times the largest factor stays inside int.
    EXPECT_LT(static_cast<double>(WEAPON_DAMAGE_MAX) * WEAPON_DAMAGE_SCALE_MAX, 2147483647.0);
    // The factor 1000 leaves room for turning seconds into milliseconds: 1000000 * 1000 is still
    // below 2147483647.
    EXPECT_LT(static_cast<double>(WEAPON_NUMBER_MAX) * 1000.0, 2147483647.0);

    // Values at the ends of the ranges are kept as they are.
    const WeaponDef *tame = Load("tame_mp");
    ASSERT_NE(tame, nullptr);
    EXPECT_EQ(tame->damage, 1000000);
    EXPECT_EQ(tame->minDamage, 35);
    EXPECT_FLOAT_EQ(tame->locationDamageMultipliers[2], 100.0f);
    EXPECT_FLOAT_EQ(tame->locationDamageMultipliers[18], 0.5f);
    EXPECT_EQ(tame->projectileSpeed, 1000000);
    EXPECT_EQ(tame->explosionRadius, -1000000);
    EXPECT_FLOAT_EQ(tame->hipSpreadMax, -1000000.0f);
    EXPECT_FLOAT_EQ(tame->projectileLifetime, 1000000.0f);
}

// A number that is too large is held at its limit, but one that is not finite has no sensible
// limit, so the whole file is refused, even with a good damage value ahead of it. 1e39 belongs
// here because it is past the range of a float and turns into infinity.
TEST_F(WeaponFileTest, ANumberThatIsNotFiniteRefusesTheFileAndTheDefaultWeaponStandsIn)
{
    const struct
    {
        const char *key;
        const char *value;
    } cases[] = {
        {"damageDuration", "nan"},    {"locHead", "inf"},
        {"hipSpreadMax", "-inf"},     {"moveSpeedScale", "1e39"},
        {"adsMoveSpeedScale", "NAN"}, {"fireTime", "nan"},
        {"reloadTime", "-infinity"},  {"destabilizationCurvatureMax", "inf"},
    };
    std::vector<ZipTestMember> members;
    for (size_t i = 0; i < std::size(cases); i++)
        members.push_back({"weapons/mp/nonfinite" + std::to_string(i),
                           Weapon(std::string("\\damage\\30\\") + cases[i].key + "\\" + cases[i].value)});
    StartWith(members);
    for (size_t i = 0; i < std::size(cases); i++)
    {
        const std::string name = "nonfinite" + std::to_string(i);
        std::string printed;
        EXPECT_EQ(Load(name.c_str(), &printed), nullptr) << cases[i].key;
        EXPECT_NE(printed.find("WARNING: \"weapons/mp/" + name + "\": the value \"" + cases[i].value + "\" of " +
                               cases[i].key + " is not a finite number\n"),
                  std::string::npos)
            << printed;
        // The capture keeps the warning of this second attempt out of the test output.
        PrintCapture capture;
        // BG_LoadWeaponFile returned null for this name; BG_LoadWeaponDef goes one step further
        // and loads the default weapon, keeping the name that was asked for.
        const WeaponDef *fallback = BG_LoadWeaponDef(name.c_str());
        ASSERT_NE(fallback, nullptr);
        EXPECT_STREQ(fallback->name, name.c_str());
        EXPECT_STREQ(fallback->displayName, "Default");
    }
}

TEST_F(WeaponFileTest, AZoneWeaponIsHeldAsAFileIsAndOneThatIsNotFiniteEndsTheMap)
{
    StartWith({});
    WeaponDef zone{};
    zone.name = "zone_mp";
    zone.damage = 2147483647;
    zone.locationDamageMultipliers[2] = 3.0e38f;
    zone.fireTime = -5;
    // The definition is corrected in place and the same pointer comes back. Its fireTime is
    // already in milliseconds, so -5 is only held to 0, and the null display name becomes an empty
    // string.
    ASSERT_EQ(Weap_PrepareZoneWeapon(&zone), &zone);
    EXPECT_EQ(zone.damage, WEAPON_DAMAGE_MAX);
    EXPECT_FLOAT_EQ(zone.locationDamageMultipliers[2], WEAPON_DAMAGE_SCALE_MAX);
    EXPECT_EQ(zone.fireTime, 0);
    EXPECT_STREQ(zone.displayName, "");

    // Here there is no fallback to the default weapon: a value that is not finite raises ERR_DROP
    // and names the weapon and the key. Each pass starts from a new definition, so only
    // hipSpreadMax can be the cause.
    for (const float bad : {NAN, INFINITY, -INFINITY})
    {
        WeaponDef hostile{};
        hostile.name = "zone_mp";
        hostile.hipSpreadMax = bad;
        const CapturedError raised = Test_CaptureError([&] { Weap_PrepareZoneWeapon(&hostile); });
        ASSERT_TRUE(raised.raised) << bad;
        EXPECT_EQ(raised.level, ERR_DROP);
        EXPECT_EQ(raised.message, "\025Weapon zone_mp: hipSpreadMax is not a finite number\n");
    }
}

TEST_F(WeaponFileTest, EnumerationsStoreTheirPositionIgnoringCase)
{
    // The stored number is the position in the key's own list, counted from 0: full auto is 0 and
    // 4-Round Burst 4. Inserting a value into a list shifts all those after it. The position of
    // playerAnimType comes from the loaded type list, so Sniper is 4 only with kAnimTypes.
    const struct
    {
        const char *key;
        const char *value;
        int stored;
    } cases[] = {
        {"weaponType", "mine", 6},
        {"weaponClass", "ITEM", 10},
        {"adsOverlayReticle", "crosshair", 1},
        {"penetrateType", "large", 3},
        {"impactType", "tank_shell", 11},
        {"stance", "prone", 2},
        {"projExplosionType", "napalmblob", 8},
        {"offhandClass", "flash grenade", 3},
        {"playerAnimType", "Sniper", 4},
        {"activeReticleType", "Bouncing diamond", 2},
        {"guidedMissileType", "ballistic", 4},
        {"stickiness", "Stick to ground, maintain yaw", 3},
        {"adsOverlayInterface", "Turret Scope", 2},
        {"inventoryType", "altmode", 3},
        {"fireType", "full auto", 0},
        {"fireType", "4-Round Burst", 4},
        {"clipType", "lmg", 5},
        {"ammoCounterClip", "AltWeapon", 6},
        {"hudIconRatio", "4:1", 2},
        {"ammoCounterIconRatio", "2:1", 1},
        {"killIconRatio", "4:1", 2},
        {"dpadIconRatio", "2:1", 1},
    };
    std::vector<ZipTestMember> members;
    // Each case gets a file of its own, e0 to e21, and the loop below builds the same names to
    // find them again.
    for (size_t i = 0; i < std::size(cases); i++)
        members.push_back(
            {"weapons/mp/e" + std::to_string(i), Weapon(std::string("\\") + cases[i].key + "\\" + cases[i].value)});
    StartWith(members);
    for (size_t i = 0; i < std::size(cases); i++)
    {
        const std::string name = "e" + std::to_string(i);
        WeaponDef *def = Load(name.c_str());
        ASSERT_NE(def, nullptr) << cases[i].key;
        // The value is read back through the key table, so this also shows that the key points at
        // the field the loader filled.
        EXPECT_EQ(IntAt(def, cases[i].key), cases[i].stored) << cases[i].key << " " << cases[i].value;
    }
}

TEST_F(WeaponFileTest, AnUnknownEnumerationValueEndsTheMapNamingValueAndWeapon)
{
    const struct
    {
        const char *key;
        const char *message;
    } cases[] = {
        {"weaponType", "\025Unknown weapon type \"bogus\" in \"bad\"\n"},
        {"weaponClass", "\025Unknown weapon class \"bogus\" in \"bad\"\n"},
        {"adsOverlayReticle", "\025Unknown weapon overlay reticle \"bogus\" in \"bad\"\n"},
        {"penetrateType", "\025Unknown penetration type \"bogus\" in \"bad\"\n"},
        {"impactType", "\025Unknown impact type \"bogus\" in \"bad\"\n"},
        {"stance", "\025Unknown weapon stance \"bogus\" in \"bad\"\n"},
        {"projExplosionType", "\025Unknown projectile explosion \"bogus\" in \"bad\"\n"},
        {"offhandClass", "\025Unknown offhand class \"bogus\" in \"bad\"\n"},
        {"playerAnimType", "\025Unknown playerAnimType \"bogus\" in \"bad\"\n"},
        {"activeReticleType", "\025Unknown activeReticleType \"bogus\" in \"bad\"\n"},
        {"guidedMissileType", "\025Unknown guided missile type \"bogus\" in \"bad\"\n"},
        {"stickiness", "\025Unknown weapon stickiness \"bogus\" in \"bad\"\n"},
        {"adsOverlayInterface", "\025Unknown weapon ads overlay interface \"bogus\" in \"bad\"\n"},
        {"inventoryType", "\025Unknown weapon inventory type \"bogus\" in \"bad\"\n"},
        {"fireType", "\025Unknown weapon fire type \"bogus\" in \"bad\"\n"},
        {"clipType", "\025Unknown weapon clip type \"bogus\" in \"bad\"\n"},
        {"ammoCounterClip", "\025Unknown ammoCounter clip type \"bogus\" in \"bad\"\n"},
        {"killIconRatio", "\025Unknown icon ratio type \"bogus\" in \"bad\"\n"},
    };
    std::vector<ZipTestMember> members;
    for (size_t i = 0; i < std::size(cases); i++)
        members.push_back({"weapons/mp/bad" + std::to_string(i), Weapon(std::string("\\") + cases[i].key + "\\bogus")});
    StartWith(members);
    for (size_t i = 0; i < std::size(cases); i++)
    {
        const std::string name = "bad" + std::to_string(i);
        // Unlike a number that is not finite, an unknown word is an error and not a warning, so
        // there is no null result to check and no default weapon. The capture brings control back,
        // and the loop can go on to the next case.
        const CapturedError raised = Test_CaptureError([&] { BG_LoadWeaponFile("mp", name.c_str()); });
        ASSERT_TRUE(raised.raised) << cases[i].key;
        EXPECT_EQ(raised.level, ERR_DROP);
        std::string expected = cases[i].message;
        // The table says "bad" for every case; the five characters with their quotes are replaced
        // by the real file name, such as "bad3".
        expected.replace(expected.find("\"bad\""), 5, "\"" + name + "\"");
        EXPECT_EQ(raised.message, expected);
    }
}

TEST_F(WeaponFileTest, FilesThatCannotBeUsedAreWarnedAboutAndRefused)
{
    // The identifier WEAPONFILE is 10 bytes long, so a body of 10239 makes a file of 10249, the
    // longest accepted, and one more byte reaches 10250 and is refused. The first two differ in
    // another way: one has a wrong last letter, the other ends before the identifier does.
    StartWith({{"weapons/mp/notweapon", "WEAPONFILX\\clipSize\\3"},
               {"weapons/mp/short", "WEAPO"},
               {"weapons/mp/quote", Weapon("\\displayName\\a\"b")},
               {"weapons/mp/semicolon", Weapon("\\displayName\\a;quit")},
               {"weapons/mp/longest", Weapon(LongBody(10239))},
               {"weapons/mp/toolong", Weapon(LongBody(10240))}});
    const struct
    {
        const char *name;
        const char *warning;
    } cases[] = {
        {"missing", "WARNING: Could not load weapon file 'weapons/mp/missing'\n"},
        {"notweapon", "WARNING: \"weapons/mp/notweapon\" does not appear to be a weapon file\n"},
        {"short", "WARNING: \"weapons/mp/short\" does not appear to be a weapon file\n"},
        {"quote", "WARNING: \"weapons/mp/quote\" is not a valid weapon file\n"},
        {"semicolon", "WARNING: \"weapons/mp/semicolon\" is not a valid weapon file\n"},
        {"toolong",
         "WARNING: \"weapons/mp/toolong\" Is too long of a weapon file to parse (fileLength = 10250 identifierLength = 10)\n"},
    };
    for (const auto &c : cases)
    {
        std::string printed;
        EXPECT_EQ(Load(c.name, &printed), nullptr) << c.name;
        EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
    }
    WeaponDef *longest = Load("longest");
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(std::strlen(longest->displayName), 5000u);
    // LongBody spends 5035 bytes on its head, which leaves 5204 for the second value. Finding all
    // of them shows that the longest file was not cut.
    EXPECT_EQ(std::strlen(longest->AIOverlayDescription), 10239u - 5035u);
}

TEST_F(WeaponFileTest, APathCutAt63CharactersIsRefusedNotReadAsAnotherFile)
{
    // "weapons/mp/" is 11 characters: a 52-character name fills 63, one more would be cut.
    const std::string fits(52, 'a');
    const std::string cut = fits + "b";
    // Only the file with the shorter name exists. If the path for the longer one were cut, it
    // would match this file and load the wrong weapon instead of being refused.
    StartWith({{"weapons/mp/" + fits, Weapon("\\clipSize\\5")}});
    EXPECT_NE(Load(fits.c_str()), nullptr);
    std::string printed;
    EXPECT_EQ(Load(cut.c_str(), &printed), nullptr);
    EXPECT_NE(printed.find("Could not load weapon file"), std::string::npos) << printed;
}

TEST_F(WeaponFileTest, AMissingWeaponLoadsTheDefaultWeaponUnderItsOwnName)
{
    StartWith({});
    std::string printed;
    PrintCapture capture;
    WeaponDef *def = BG_LoadWeaponDef("nosuch_mp");
    printed = capture.Text();
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->name, "nosuch_mp");
    EXPECT_STREQ(def->displayName, "Default");
    EXPECT_EQ(def->clipSize, 7);
    EXPECT_NE(printed.find("WARNING: Could not load weapon file 'weapons/mp/nosuch_mp'\n"), std::string::npos);
    // An empty name is no missing weapon: it gives null and does not reach the default file.
    EXPECT_EQ(BG_LoadWeaponDef(""), nullptr);
    // Index 0 belongs to the weapon none, so the first registered one gets 1. Registration and
    // lookup both ignore case.
    const int index = BG_RegisterWeaponNoCallback("NoSuch_mp");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(BG_LookupWeaponIndex("NOSUCH_MP"), 1);
}

TEST_F(WeaponFileTest, NotetrackMapsKeepCompletePairsAndWarnAboutALoneKey)
{
    StartWith({{"weapons/mp/nt", Weapon("\\notetrackSoundMap\\Clip_Out snd_out clip_in snd_in orphan")},
               {"weapons/mp/nt_long", Weapon("\\notetrackSoundMap\\" + std::string(63, 'k') + " snd")},
               {"weapons/mp/tags", Weapon("\\hideTags\\tag_A tag_b")},
               {"weapons/mp/tags9", Weapon("\\hideTags\\a b c d e f g h i")}});
    std::string printed;
    WeaponDef *def = Load("nt", &printed);
    ASSERT_NE(def, nullptr);
    // Row 0 holds the notetrack names and row 1 the sounds, paired by column and stored in lower
    // case. The orphan would have been column 2, which stays 0.
    EXPECT_STREQ(Scr_StringText(def->notetrackSoundMap[0][0], 0), "clip_out");
    EXPECT_STREQ(Scr_StringText(def->notetrackSoundMap[1][1], 0), "snd_in");
    EXPECT_EQ(def->notetrackSoundMap[0][2], 0);
    EXPECT_NE(
        printed.find(
            "Notetrack-to-Sound: Weapon 'nt' has bad entry; notetrack 'orphan' doesn't have a corresponding sound.\n"),
        std::string::npos)
        << printed;

    // 63 characters is already too long, so the longest usable key has 62. This ends the map,
    // whereas a key without a sound is only warned about.
    const CapturedError tooLong = Test_CaptureError([] { BG_LoadWeaponFile("mp", "nt_long"); });
    EXPECT_EQ(tooLong.message,
              "\025Notetrack-to-sound: keyname \"" + std::string(63, 'k') + "\" is too long (length 63/63).\n");

    WeaponDef *tags = Load("tags");
    ASSERT_NE(tags, nullptr);
    EXPECT_STREQ(Scr_StringText(tags->hideTags[0], 0), "tag_a");
    // Unused places hold 0, which marks the end of the tags. There are eight places, and the ninth
    // tag raises an error instead of being dropped.
    EXPECT_EQ(tags->hideTags[2], 0);
    const CapturedError nine = Test_CaptureError([] { BG_LoadWeaponFile("mp", "tags9"); });
    EXPECT_EQ(nine.message, "\025maximum hide tags (i) exceeded: 9 > 8");
}

TEST_F(WeaponFileTest, BounceSoundListsAreSharedByExactName)
{
    StartWith({{"weapons/mp/b1", Weapon("\\bounceSound\\grenade_bounce")},
               {"weapons/mp/b2", Weapon("\\bounceSound\\grenade_bounce")},
               {"weapons/mp/b3", Weapon("\\bounceSound\\Grenade_Bounce")}});
    WeaponDef *b1 = Load("b1");
    WeaponDef *b2 = Load("b2");
    WeaponDef *b3 = Load("b3");
    ASSERT_TRUE(b1 && b2 && b3);
    EXPECT_NE(b1->bounceSound, nullptr);
    // Weapons with the same list name hold the same pointer, so changing a list through one weapon
    // changes it for the other. The comparison respects case, which makes b3 a second list.
    EXPECT_EQ(b1->bounceSound, b2->bounceSound);
    EXPECT_NE(b1->bounceSound, b3->bounceSound);
    EXPECT_EQ(BG_BounceSoundListCount(), 2);
}

TEST_F(WeaponFileTest, ProjectileChecksAndTheCrosshairRangeEndTheMap)
{
    StartWith({{"weapons/mp/p0", Weapon("\\weaponType\\projectile\\displayName\\Bazooka")},
               {"weapons/mp/far", Weapon("\\enemyCrosshairRange\\20000")}});
    // p0 has no projectile speed, so it is still 0 when checked. The message names the weapon by
    // its display name, not by its file.
    EXPECT_EQ(Test_CaptureError([] { BG_LoadWeaponFile("mp", "p0"); }).message,
              "Projectile speed for WeapType Bazooka must be greater than 0.0");
    // The range is not held to a limit like other numbers: 20000 is above 15000 and ends the map.
    EXPECT_EQ(Test_CaptureError([] { BG_LoadWeaponFile("mp", "far"); }).message,
              "Enemy crosshair ranges should be less than 15000.000000 ");
}

TEST_F(WeaponFileTest, PlayerAnimTypeSpecialIndicesResetWhenTheListLacksThem)
{
    StartWith({});
    EXPECT_EQ(BG_PlayerAnimTypeCount(), 6);
    // The special indices are the positions of revivee, sniper and briefcase in the loaded list.
    // Asking for a fourth gives -1.
    EXPECT_EQ(BG_SpecialPlayerAnimType(0), 3);
    EXPECT_EQ(BG_SpecialPlayerAnimType(1), 4);
    EXPECT_EQ(BG_SpecialPlayerAnimType(2), 5);
    EXPECT_EQ(BG_SpecialPlayerAnimType(3), -1);
    std::vector<std::string> names;
    BG_RegisterPlayerAnimTypeKeywords([](const char *, int) {});
    // A list without them (and "Revivee" differs in case) has none.
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"mp/playeranimtypes.txt", "rifle Revivee smg"}}));
    Start();
    BG_LoadPlayerAnimTypes();
    EXPECT_EQ(BG_PlayerAnimTypeCount(), 3);
    EXPECT_EQ(BG_SpecialPlayerAnimType(0), -1);
    EXPECT_EQ(BG_SpecialPlayerAnimType(1), -1);
    EXPECT_EQ(BG_SpecialPlayerAnimType(2), -1);
}

TEST_F(WeaponFileTest, DefaultWeaponAndFieldSetter)
{
    StartWith({});
    WeaponDef *def = BG_BuildDefaultWeaponDef();
    EXPECT_STREQ(def->name, "none");
    EXPECT_STREQ(def->aiVsAiAccuracyGraph, "noweapon.accu");
    EXPECT_FLOAT_EQ(def->sprintDurationScale, 1.75f);
    EXPECT_STREQ(def->displayName, "");
    // The changes go into a copy, so the default definition itself stays as it was built.
    WeaponDef copy = *def;
    BG_SetWeaponDefFieldByName("HIPSPREADMAX", &copy, 3.5f);
    BG_SetWeaponDefFieldByName("clipSize", &copy, 7.9f);
    BG_SetWeaponDefFieldByName("fireTime", &copy, 0.25f);
    EXPECT_FLOAT_EQ(copy.hipSpreadMax, 3.5f);
    // The fraction is dropped, not rounded, and times are given in seconds as they are in a file.
    // The setter does not apply the ranges of the file loader; it only holds a value to what the
    // field can store.
    EXPECT_EQ(copy.clipSize, 7);
    EXPECT_EQ(copy.fireTime, 250);
    // Numbers past a 32-bit field are held at its limits.
    BG_SetWeaponDefFieldByName("clipSize", &copy, 1e20f);
    BG_SetWeaponDefFieldByName("fireTime", &copy, -1e10f);
    EXPECT_EQ(copy.clipSize, INT32_MAX);
    EXPECT_EQ(copy.fireTime, INT32_MIN);
    PrintCapture capture;
    // A string field cannot be set from a number, and an unknown key has no field. Both calls
    // print a line and return without raising an error.
    BG_SetWeaponDefFieldByName("displayName", &copy, 1.0f);
    BG_SetWeaponDefFieldByName("noSuchKey", &copy, 1.0f);
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("invalid field type displayName 0\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("invalid field name noSuchKey\n"), std::string::npos) << printed;
}

// --- Registry -------------------------------------------------------------------------------

TEST_F(WeaponFileTest, RegistrationOrderPoolsAndAlternates)
{
    // The first two weapons name each other as alternates, a and b share an ammo name, b has
    // unlimited ammo, c overheats, and the alternate of d does not exist.
    StartWith({{"weapons/mp/a_mp", Weapon("\\ammoName\\Rifle\\clipName\\ca\\altWeapon\\a_gl_mp")},
               {"weapons/mp/a_gl_mp", Weapon("\\ammoName\\grenade\\clipName\\cg\\altWeapon\\A_MP")},
               {"weapons/mp/b_mp", Weapon("\\ammoName\\rifle\\clipName\\ca\\unlimitedAmmo\\1")},
               {"weapons/mp/c_mp", Weapon("\\ammoName\\RIFLE2\\clipName\\cc\\overheatWeapon\\1")},
               {"weapons/mp/d_mp", Weapon("\\altWeapon\\nothing_here_mp")}});
    EXPECT_EQ(BG_RegisterWeaponNoCallback("none"), 0);
    EXPECT_EQ(BG_RegisterWeaponNoCallback(""), 0);
    // A lambda without captures can still reach a static, which is why the list is one. It is
    // cleared because a static keeps its contents if the test runs again in the same process.
    static std::vector<int> called;
    called.clear();
    const int a = BG_RegisterWeaponByName("a_mp", [](int index) { called.push_back(index); });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(BG_LookupWeaponIndex("a_gl_mp"), 2);
    EXPECT_EQ(bg_weaponDefs[1]->altWeaponIndex, 2);
    EXPECT_EQ(bg_weaponDefs[2]->altWeaponIndex, 1);  // names itself back: found, not loaded twice
    // a_mp takes index 1 first, then its alternate is registered as 2 and reported, and only then
    // is a_mp itself reported. When a weapon's callback runs, its alternate is already in the
    // table.
    EXPECT_EQ(called, (std::vector<int>{2, 1}));
    EXPECT_EQ(BG_RegisterWeaponNoCallback("A_Mp"), 1);
    const int b = BG_RegisterWeaponNoCallback("b_mp");
    const int c = BG_RegisterWeaponNoCallback("c_mp");
    // The count covers a_mp, its alternate, b_mp and c_mp. Registering none, the empty name or a
    // known name again adds nothing.
    EXPECT_EQ(bg_weaponDefCount, 4u);
    // Ammo names are lower-cased when loaded; pools compare them exactly.
    EXPECT_EQ(bg_weaponDefs[a]->ammoIndex, bg_weaponDefs[b]->ammoIndex);
    EXPECT_NE(bg_weaponDefs[a]->ammoIndex, bg_weaponDefs[c]->ammoIndex);
    // A weapon with unlimited ammo has no clip slot even though it names a clip. -1 means no slot,
    // so these indices must be checked before they are used on the player's arrays.
    EXPECT_EQ(bg_weaponDefs[b]->clipIndex, -1);
    EXPECT_EQ(bg_weaponDefs[a]->heatIndex, -1);
    // Heat slots are handed out only to weapons that overheat, starting at 1.
    EXPECT_EQ(bg_weaponDefs[c]->heatIndex, 1);
    EXPECT_EQ(bg_weaponDefs[a]->sharedAmmoCapIndex, -1);
    EXPECT_EQ(bg_itemTable[c + 256 * 15], 1);
    // The weapons above use three different ammo names; the count is one higher than that.
    EXPECT_EQ(BG_AmmoPoolCount(), 4);

    // The alternate of d_mp falls back to the default weapon file, so it exists.
    EXPECT_GT(BG_RegisterWeaponNoCallback("d_mp"), 0);
}

TEST_F(WeaponFileTest, SharedAmmoCapMismatchAndTheWeaponLimit)
{
    StartWith({{"weapons/mp/s1", Weapon("\\sharedAmmoCapName\\Pistols\\sharedAmmoCap\\40")},
               {"weapons/mp/s2", Weapon("\\sharedAmmoCapName\\pistols\\sharedAmmoCap\\40")},
               {"weapons/mp/s3", Weapon("\\sharedAmmoCapName\\PISTOLS\\sharedAmmoCap\\50")}});
    const int s1 = BG_RegisterWeaponNoCallback("s1");
    const int s2 = BG_RegisterWeaponNoCallback("s2");
    // The names differ only in case and share one cap. Every weapon in the group has to state the
    // same limit, because the first one sets it: s3 asks for 50 against 40 and ends the map.
    EXPECT_EQ(bg_weaponDefs[s1]->sharedAmmoCapIndex, 1);
    EXPECT_EQ(bg_weaponDefs[s2]->sharedAmmoCapIndex, 1);
    const CapturedError mismatch = Test_CaptureError([] { BG_RegisterWeaponNoCallback("s3"); });
    EXPECT_EQ(
        mismatch.message,
        "\025Shared ammo cap mismatch for \"Pistols\" shared ammo cap: 's3\" set it to 50, but \"s1\" already set it to 40.\n");

    // Starts over with an empty table, so that s1, s2 and the failed s3 do not take up any of the
    // 255 places.
    bg_weaponDefCount = 0;
    BG_ResetWeaponDefinitions();
    // None of these files exist, so each weapon is the default under its own name, and that still
    // uses up an index. With 0 taken by none, 255 is the last one.
    for (int i = 1; i <= 255; i++)
        ASSERT_EQ(BG_RegisterWeaponNoCallback(("w" + std::to_string(i)).c_str()), i);
    const CapturedError full = Test_CaptureError([] { BG_RegisterWeaponNoCallback("w256"); });
    EXPECT_TRUE(full.raised);
    EXPECT_EQ(full.level, ERR_DROP);
    // The refused weapon leaves the count alone, so the table stays usable after the error.
    EXPECT_EQ(bg_weaponDefCount, 255u);
}

TEST(WeaponNames, OutOfRangeNamesAnswerUnknown)
{
    // Each list is tried at its last entry and one past it: 6 and 7, 10 and 11, 3 and 4. Negative
    // numbers are answered too, so callers may pass an unchecked value.
    EXPECT_STREQ(BG_WeaponTypeName(6), "mine");
    EXPECT_STREQ(BG_WeaponTypeName(7), "unknown");
    EXPECT_STREQ(BG_WeaponTypeName(-1), "unknown");
    EXPECT_STREQ(BG_WeaponClassName(10), "item");
    EXPECT_STREQ(BG_WeaponClassName(11), "unknown");
    EXPECT_STREQ(BG_WeaponInventoryTypeName(3), "altmode");
    EXPECT_STREQ(BG_WeaponInventoryTypeName(4), "unknown");
    EXPECT_STREQ(BG_ImpactTypeName(11), "tank_shell");
    EXPECT_STREQ(BG_ImpactTypeName(0), "default");
}

// The definitions come from code and not from files, so a test sets only the fields its rule
// reads. ps starts out empty, with no weapons and no ammunition.
class InventoryTest : public ::testing::Test
{
protected:
    void SetUp() override { PmTest_RegisterDvars(); }
    WeaponTestRegistry registry;
    PlayerNetState ps{};
};

TEST_F(InventoryTest, ReserveLimitsFollowPoolsAndSharedCaps)
{
    const int a = registry.Add("a", [](WeaponDef &w) {
        w.ammoName = "rifle";
        w.maxAmmo = 60;
        w.clipSize = 10;
    });
    const int b = registry.Add("b", [](WeaponDef &w) {
        w.ammoName = "rifle";
        w.maxAmmo = 30;
        w.clipSize = 10;
    });
    BG_GivePlayerWeapon(&ps, a);
    BG_GivePlayerWeapon(&ps, b);
    // Both weapons draw on the rifle pool, and each one held adds its own maximum: 60 + 30 = 90.
    // With 80 rounds in the pool there is room for 10 more.
    EXPECT_EQ(BG_MaxAmmoForWeapon(&ps, a, 0), 90);
    ps.ammo[bg_weaponDefs[a]->ammoIndex] = 80;
    EXPECT_EQ(BG_AmmoRoomForWeapon(&ps, a), 10);
    EXPECT_EQ(BG_RemovePlayerWeapon(&ps, a, true), 1);
    EXPECT_EQ(ps.ammo[bg_weaponDefs[a]->ammoIndex], 30);  // clamped to what b allows
    // Removing a weapon the player no longer holds returns 0 and leaves the pool alone. When the
    // last weapon of the pool goes, nothing allows any reserve and it drops to 0.
    EXPECT_EQ(BG_RemovePlayerWeapon(&ps, a, true), 0);
    EXPECT_EQ(BG_RemovePlayerWeapon(&ps, b, true), 1);
    EXPECT_EQ(ps.ammo[bg_weaponDefs[b]->ammoIndex], 0);

    const int p1 = registry.Add("p1", [](WeaponDef &w) {
        w.sharedAmmoCapName = "pistols";
        w.sharedAmmoCap = 40;
        w.clipName = "clip_p";
    });
    const int p2 = registry.Add("p2", [](WeaponDef &w) {
        w.sharedAmmoCapName = "pistols";
        w.sharedAmmoCap = 40;
        w.clipOnly = 1;
        w.clipName = "clip_q";
    });
    BG_GivePlayerWeapon(&ps, p1);
    BG_GivePlayerWeapon(&ps, p2);
    ps.ammo[bg_weaponDefs[p1]->ammoIndex] = 12;
    // p2 is clip-only, so its rounds are counted in its clip and not in a reserve. The separate
    // clip names keep these 5 rounds out of the clip of p1.
    ps.ammoclip[bg_weaponDefs[p2]->clipIndex] = 5;
    EXPECT_EQ(BG_MaxAmmoForWeapon(&ps, p1, 0), 40);
    // The cap of 40 covers the whole group: the 12 in reserve for p1 and the 5 in the clip of p2
    // make 17, which leaves 23.
    EXPECT_EQ(BG_AmmoRoomForWeapon(&ps, p1), 40 - 12 - 5);
    EXPECT_EQ(BG_AmmoAgainstSharedCap(&ps, p2), 17);
}

TEST_F(InventoryTest, ClipSizeMultiplierScalesClipsAboveOne)
{
    const int five = registry.Add("five", [](WeaponDef &w) { w.clipSize = 5; });
    const int one = registry.Add("one", [](WeaponDef &w) { w.clipSize = 1; });
    const int two = registry.Add("two", [](WeaponDef &w) { w.clipSize = 2; });
    Dvar_AssignStringByName("player_clipSizeMultiplier", "0.5");
    // 5 * 0.5 = 2.5 comes out as 3, so the half is not cut off.
    EXPECT_EQ(BG_ScaledClipSize(bg_weaponDefs[five]), 3);
    EXPECT_EQ(BG_ScaledClipSize(bg_weaponDefs[one]), 1);
    Dvar_AssignStringByName("player_clipSizeMultiplier", "0.1");
    // 2 * 0.1 = 0.2 would leave no rounds at all; a scaled clip never goes below one.
    EXPECT_EQ(BG_ScaledClipSize(bg_weaponDefs[two]), 1);
    Dvar_AssignStringByName("player_clipSizeMultiplier", "1");
}

TEST_F(InventoryTest, OffhandsAreFoundInIndexOrderWithAmmunition)
{
    const int f1 = registry.Add("f1", [](WeaponDef &w) { w.offhandClass = 1; });
    const int f2 = registry.Add("f2", [](WeaponDef &w) { w.offhandClass = 1; });
    BG_GivePlayerWeapon(&ps, f1);
    BG_GivePlayerWeapon(&ps, f2);
    ps.ammo[bg_weaponDefs[f2]->ammoIndex] = 1;
    // Both weapons are held and f1 has the lower index, but its pool is empty, so the search moves
    // on to f2.
    EXPECT_EQ(BG_FindOffhandWeaponOfClass(&ps, 1), f2);
    // While time remains on a grenade to throw back, the search no longer asks for ammunition and
    // stops at f1, the first of the class.
    ps.throwBackGrenadeTimeLeft = 100;
    EXPECT_EQ(BG_FindOffhandWeaponOfClass(&ps, 1), f1);
    // This search only asks whether the weapon is held. A class of which the player holds nothing
    // gives 0, the index of no weapon.
    EXPECT_EQ(BG_FindOwnedOffhandOfClass(&ps, 1), f1);
    EXPECT_EQ(BG_FindOffhandWeaponOfClass(&ps, 2), 0);
}
}  // namespace
