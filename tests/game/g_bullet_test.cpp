// Bullets: the seeded spread generator against the published minimal-standard
// sequence and its shuffle table; pellets fired in a small BSP room at
// players standing in lanes, observed through the damage callback's values
// and the impact events; penetration through a wood wall, a surface that
// stops bullets, and rifle bullets through bodies.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"
#include "tests/game/g_level_fixture.h"
#include "tests/game/g_script_notes.h"

#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "game/g_scr_local.h"
#include "game/g_dvars_local.h"
#include "game/g_combat_local.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/math_random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr int64_t kModulus = 2147483647;

// The generator written directly from its definition: 16807 x s mod 2^31 - 1
// in 64 bits, 8 warm-up steps, 32 table entries (last first), one more step.
int64_t DirectStep(int64_t s) { return ((s * 16807) % kModulus + kModulus) % kModulus; }

struct DirectDraw
{
    double value;  // before the cap
    int64_t next;  // the state after step 41
};

DirectDraw DirectNumber(int64_t seed)
{
    int64_t s = -seed;
    int64_t table[32];
    for (int i = 0; i < 8; i++)
        s = DirectStep(s);
    for (int e = 31; e >= 0; e--)
        table[e] = s = DirectStep(s);
    s = DirectStep(s);
    return {static_cast<double>(table[table[0] / 67108864]) / 2147483647.0, s};
}

int64_t PowMod(int64_t base, int64_t exponent)
{
    int64_t result = 1;
    base %= kModulus;
    while (exponent > 0)
    {
        if (exponent & 1)
            result = result * base % kModulus;
        base = base * base % kModulus;
        exponent >>= 1;
    }
    return result;
}

TEST(BulletSpread, TheGeneratorStepsThroughThePublishedMinimalStandardSequence)
{
    const int32_t published[] = {16807, 282475249, 1622650073, 984943658, 1144108930};
    int32_t state = 1;
    for (const int32_t expected : published)
    {
        state = G_BulletRandomStep(state);
        EXPECT_EQ(state, expected);
    }
    state = 1;
    for (int i = 0; i < 10000; i++)
        state = G_BulletRandomStep(state);
    EXPECT_EQ(state, 1043618065);
    // A negative state (the first step of a positive seed) lands in range too.
    EXPECT_EQ(G_BulletRandomStep(-1), kModulus - 16807);
}

TEST(BulletSpread, ANumberIsTheShuffleTablesEntryChosenByItsFirstEntryAndHandsOnItsLastState)
{
    for (const int32_t seed : {1, 2, 1000, 123457, 2000000000, -5})
    {
        int32_t next = seed;
        const float value = G_BulletRandom(&next);
        const DirectDraw direct = DirectNumber(seed);
        EXPECT_FLOAT_EQ(value, static_cast<float>(direct.value)) << seed;
        EXPECT_EQ(next, direct.next) << seed;
        // The same seed always gives the same number.
        int32_t again = seed;
        EXPECT_EQ(G_BulletRandom(&again), value) << seed;
    }
}

// The draw works out only the entries it reads, from powers of the
// multiplier: every seed must give the bits and the next seed that the 41
// steps one by one give, the ends of the 32-bit range, the seeds that are
// multiples of the modulus and a sweep across the range included.
TEST(BulletSpread, EverySeedDrawsWhatTheStepByStepGeneratorDraws)
{
    std::vector<int64_t> seeds = {0,
                                  1,
                                  -1,
                                  2,
                                  16807,
                                  -16807,
                                  kModulus,
                                  -kModulus,
                                  kModulus - 1,
                                  1 - kModulus,
                                  INT32_MAX,
                                  INT32_MIN,
                                  INT32_MIN + 1,
                                  127773,
                                  -127773,
                                  67108864,
                                  -67108864,
                                  2836};
    for (int64_t seed = INT32_MIN; seed <= INT32_MAX; seed += 104729 * 37)
        seeds.push_back(seed);
    for (const int64_t seed : seeds)
    {
        int32_t next = static_cast<int32_t>(seed);
        const float value = G_BulletRandom(&next);
        // The lowest seed negates to itself in 32 bits.
        const DirectDraw direct = DirectNumber(seed == INT32_MIN ? -seed : seed);
        const float expected = std::min(static_cast<float>(direct.value), 0.99999988f);
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof(value)), 0) << seed << ": " << value << " " << expected;
        EXPECT_EQ(next, direct.next) << seed;
    }
}

TEST(BulletSpread, ANumberAtTheTopOfTheRangeIsCapped)
{
    // Walk the generator backwards from a state near 2^31 - 1 placed at the
    // table entry that the first entry selects.
    const int64_t inverse = PowMod(16807, kModulus - 2);
    int64_t seed = 0;
    for (int j = 0; j < 32 && !seed; j++)
    {
        for (int64_t top = kModulus - 1; top > kModulus - 256 && !seed; top--)
        {
            const int64_t first = top * PowMod(16807, j) % kModulus;  // step 40, entry 0
            if (first / 67108864 == j)
                seed = -(top * PowMod(inverse, 40 - j) % kModulus);
        }
    }
    ASSERT_NE(seed, 0);
    ASSERT_GT(DirectNumber(seed).value, 0.99999988);
    int32_t state = static_cast<int32_t>(seed);
    EXPECT_EQ(G_BulletRandom(&state), 0.99999988f);
}

TEST(BulletSpread, ThePelletEndLiesOnTheConeOfItsSeedsTwoNumbers)
{
    WeaponFireParams wp{};
    wp.forward[0] = 1.0f;
    wp.right[1] = -1.0f;
    wp.up[2] = 1.0f;
    wp.muzzle[0] = 10.0f;
    wp.muzzle[1] = 20.0f;
    wp.muzzle[2] = 30.0f;
    const float spread = 5.0f;
    const float range = 1000.0f;
    const float radius = std::tan(spread * 3.14159265f / 180.0f) * range;
    float previous[3] = {0.0f, 0.0f, 0.0f};
    for (const int32_t seed : {4000, 4001, 4002})
    {
        const DirectDraw first = DirectNumber(seed);
        const DirectDraw second = DirectNumber(first.next);
        const double theta = first.value * 360.0 * 3.14159265358979 / 180.0;
        const float side = static_cast<float>(std::cos(theta) * second.value) * radius;
        const float lift = static_cast<float>(std::sin(theta) * second.value) * radius;
        float end[3];
        float dir[3];
        G_BulletSpreadEndpoint(seed, spread, end, dir, &wp, range);
        EXPECT_NEAR(end[0], 1010.0f, 1e-3f) << seed;
        EXPECT_NEAR(end[1], 20.0f - side, 2e-3f) << seed;
        EXPECT_NEAR(end[2], 30.0f + lift, 2e-3f) << seed;
        const float length = std::sqrt(1000.0f * 1000.0f + side * side + lift * lift);
        EXPECT_NEAR(dir[0], 1000.0f / length, 1e-5f);
        EXPECT_NEAR(dir[1], -side / length, 1e-5f);
        EXPECT_NEAR(dir[2], lift / length, 1e-5f);
        // Neighbouring seeds land apart.
        EXPECT_GT(std::fabs(end[1] - previous[1]) + std::fabs(end[2] - previous[2]), 0.5f) << seed;
        Math_CopyVec3(end, previous);
        float again[3];
        G_BulletSpreadEndpoint(seed, spread, again, nullptr, &wp, range);
        EXPECT_EQ(again[1], end[1]);
        EXPECT_EQ(again[2], end[2]);
    }
}

// --- Pellets in a room -------------------------------------------------------------

const char kCallbackSetup[] =
    "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) { note(self, a, b, c, d, e, f, g, h, i, j,"
    " hitpart()); }\n";

// The hit part the bullet code holds while the damage callback runs.
void HitPartBuiltin() { Scr_PushInt(g_bulletHitPart, 0); }

void *FunctionLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "note"))
        return reinterpret_cast<void *>(&ScriptNote_WholeUnitsBuiltin);
    if (!std::strcmp(name, "hitpart"))
        return reinterpret_cast<void *>(&HitPartBuiltin);
    return nullptr;
}

// Lanes along +x: y 0 open; y 100 a wood wall x 0..8; y -100 the same wall
// with "nopenetrate"; y -200 a sky block x 100..116; y 200 a glass pane x 0..2;
// y -150 the wood wall with a metal core x 2..6.
constexpr int kWood = 0x01500000;  // surface type 21
constexpr int kSky = 0x4;
constexpr int kNoPenetrate = 0x100;
constexpr int kGlassContents = 0x10;

Bytes BulletRoom()
{
    TestBspMap map = TestBsp_BoxRoom();
    map.materials.push_back({"wood", kWood, TEST_CONTENTS_SOLID});
    map.materials.push_back({"wood_nopen", kWood | kNoPenetrate, TEST_CONTENTS_SOLID});
    map.materials.push_back({"sky", kSky, TEST_CONTENTS_SOLID});
    map.materials.push_back({"glass", 0x00900000, kGlassContents});
    map.brushes.push_back({{0, 80, 0}, {8, 120, 100}, 1, {}, 0});
    map.brushes.push_back({{0, -120, 0}, {8, -80, 100}, 2, {}, 0});
    map.brushes.push_back({{100, -220, 0}, {116, -180, 100}, 3, {}, 0});
    map.brushes.push_back({{0, 180, 0}, {2, 220, 100}, 4, {}, 0});
    map.materials.push_back({"metal", 0x00D00000, TEST_CONTENTS_SOLID});
    map.brushes.push_back({{0, -160, 0}, {8, -140, 100}, 1, {}, 0});
    map.brushes.push_back({{2, -160, 0}, {6, -140, 100}, 5, {}, 0});
    return TestBsp_BuildFile(map);
}

constexpr int kShooter = 1;
constexpr float kMuzzleX = -200.0f;

class BulletTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_notes.clear();
        BG_RegisterSharedDvars();
        if (!sv_clientSideBullets)
            sv_clientSideBullets = Dvar_DeclareBool("sv_clientSideBullets", true, 0, "client-side bullets");
        if (!penetrationCount)
            penetrationCount = Dvar_DeclareInt("penetrationCount", 5, 0, 5, 0, "penetration count");
        Dvar_AssignBool(sv_clientSideBullets, false);
        Dvar_AssignInt(penetrationCount, 5);
        Dvar_AssignBool(bullet_penetrationEnabled, true);
        Dvar_AssignInt(scr_team_fftype_record(), 1);
        weapons_.Build("defaultweapon_mp");
        G_SetTestBuiltinLookups(FunctionLookup, nullptr);
        level_.Prepare("gbullet", "mp_bullets");
        LoadLevel();
        level.time = 1000;
        shooter_ = Player(kShooter);
        shooter_->takedamage = 1;
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        CM_ResetClipMap();
        BG_ClearBulletPenetrationTable();
        Dvar_AssignBool(sv_clientSideBullets, true);
        level_.Unload();
        weapons_.Restore();
        GameCoreTest::TearDown();
    }

    static const DvarRecord *scr_team_fftype_record() { return Dvar_Lookup("scr_team_fftype"); }

    // A bullet weapon: damage 40 at every distance, "none" scaled by 0.75.
    WeaponDef &AddWeapon(const char *name)
    {
        WeaponDef &def = weapons_.Add();
        def.name = name;
        def.weaponType = WEAPTYPE_BULLET;
        def.damage = 40;
        def.minDamage = 40;
        for (float &multiplier : def.locationDamageMultipliers)
            multiplier = 1.0f;
        def.locationDamageMultipliers[0] = 0.75f;
        return def;
    }

    void LoadLevel()
    {
        std::vector<ZipTestMember> files = GameLevelScripts::Files(kCallbackSetup);
        files.insert(
            files.end(),
            {
                {"info/mp_lochit_dmgtable", "LOCDMGTABLE\n\\head\\3"},
                {"info/bullet_penetration_mp", "BULLET_PEN_TABLE\n\\small_wood\\16\\small_metal\\32"},
                // Damage read as the largest int, a factor past the float limit.
                {"weapons/mp/hostile_mp", "WEAPONFILE\\damage\\99999999999\\minDamage\\99999999999\\locNone\\1e30"},
            });
        const Bytes room = BulletRoom();
        files.push_back({"maps/mp/mp_bullets.mapbsp", std::string(room.begin(), room.end())});
        level_.Load(files);
        G_LoadLocationDamageTable();
        BG_ClearBulletPenetrationTable();
        BG_LoadBulletPenetrationTable();
        LoadClipMap("maps/mp/mp_bullets.mapbsp");
    }

    static gentity *Player(int number) { return DamageablePlayer(number); }

    // A damageable player with a 16-unit box around the point.
    static gentity *Target(int number, float x, float y, float z = 40.0f)
    {
        gentity *ent = Player(number);
        LinkCube(ent, x, y, z, 0x2000000);
        return ent;
    }

    // Fires along +x from (-200, y, z) at the shot time 950.
    void Fire(const WeaponDef &def, float y, float z = 40.0f, float spread = 0.0f)
    {
        WeaponFireParams wp{};
        wp.forward[0] = 1.0f;
        wp.right[1] = -1.0f;
        wp.up[2] = 1.0f;
        wp.muzzle[0] = kMuzzleX;
        wp.muzzle[1] = y;
        wp.muzzle[2] = z;
        wp.weaponDef = const_cast<WeaponDef *>(&def);
        G_FireBulletWeapon(shooter_, spread, &wp, shooter_, 950);
    }

    // The bullet impact events spawned so far, in spawn order.
    static std::vector<gentity *> ImpactEvents()
    {
        std::vector<gentity *> events;
        for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
        {
            if (g_entities[n].r.inUse && g_entities[n].s.eType == static_cast<int>(ET_EVENTS) + EV_BULLET_HIT)
                events.push_back(&g_entities[n]);
        }
        return events;
    }

    static std::vector<float> StartOf(const gentity *event)
    {
        float start[3];
        std::memcpy(start, event->s.lerp.u.anonymous.data, sizeof(start));
        return {start[0], start[1], start[2]};
    }

    GameLevelScripts level_;
    GameWeaponTable weapons_;
    gentity *shooter_ = nullptr;
};

TEST_F(BulletTest, ABulletReachesAPlayerInTheOpenWithTheDamageOfItsHitLocation)
{
    WeaponDef &pistol = AddWeapon("pistol_mp");
    WeaponDef &rifle = AddWeapon("rifle_mp");
    rifle.rifleBullet = 1;
    rifle.armorPiercing = 1;
    Target(3, 200.0f, 0.0f);
    // Self, then inflictor, attacker, damage (40 x 0.75 for "none"), damage
    // flags, means of death, weapon, point, direction, hit location, time offset.
    Fire(pistol, 0.0f);
    Fire(rifle, 0.0f);
    EXPECT_EQ(g_notes, (std::vector<std::string>{
                           "e3 e1 e1 30 0 'MOD_PISTOL_BULLET' 'pistol_mp' (192 0 40) (1 0 0) 'none' 50 0",
                           "e3 e1 e1 30 2 'MOD_RIFLE_BULLET' 'rifle_mp' (192 0 40) (1 0 0) 'none' 50 0",
                       }));
    EXPECT_EQ(g_bulletHitPart, BULLET_NO_HIT_PART);

    // Each hit made an impact event on the player's flesh.
    const std::vector<gentity *> events = ImpactEvents();
    ASSERT_EQ(events.size(), 2u);
    const float normal[3] = {-1.0f, 0.0f, 0.0f};
    for (size_t k = 0; k < events.size(); k++)
    {
        const gentity *event = events[k];
        EXPECT_EQ(event->s.weapon, static_cast<int>(k + 1));
        EXPECT_EQ(event->s.surfType, 7);
        EXPECT_EQ(event->s.eventParm, Math_DirectionToByteIndex(normal));
        EXPECT_EQ(event->s.otherEntityNum, kShooter);
        EXPECT_EQ(event->s.groundEntityNum, 3);
        EXPECT_EQ(event->s.un1.bulletHitFlags, 0);
        EXPECT_EQ(StartOf(event), (std::vector<float>{kMuzzleX, 0.0f, 40.0f}));
        EXPECT_NEAR(event->r.currentOrigin[0], 192.0f, 1.01f);  // snapped to whole units
    }
}

TEST_F(BulletTest, AHeadHitTakesTheWeaponsHeadMultiplierAndMarksItsImpact)
{
    WeaponDef &pistol = AddWeapon("pistol_mp");
    pistol.locationDamageMultipliers[2] = 2.5f;  // head
    // A body of one bone classed as the head, its hit box 8 units about the origin.
    Model("bullet_head", {{"j_head", -1, {0.0f, 0.0f, 0.0f}, 2}});
    models_.back().bounds[0] = {{-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, 192.0f};
    gentity *target = Target(3, 200.0f, 0.0f);
    // Players' instances come from their animation records; this one is
    // built as for any entity.
    target->client = nullptr;
    level.initializing = 1;
    GiveModel(target, "bullet_head");
    level.initializing = 0;
    target->client = &g_clients[3];
    ASSERT_NE(DObj_FindForServerEntity(3), nullptr);
    target->r.svFlags |= 0x02;  // traced by its hit boxes
    Fire(pistol, 0.0f);
    ASSERT_EQ(g_notes, (std::vector<std::string>{
                           "e3 e1 e1 100 0 'MOD_PISTOL_BULLET' 'pistol_mp' (192 0 40) (1 0 0) 'head' 50 2"}));
    EXPECT_EQ(g_bulletHitPart, BULLET_NO_HIT_PART);
    const std::vector<gentity *> events = ImpactEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->s.un1.bulletHitFlags, 1);
    EXPECT_EQ(events[0]->s.index, 2);
}

TEST_F(BulletTest, AShotgunFiresItsPelletsFromConsecutiveSeedsAndItsDamageFallsOffWithDistance)
{
    WeaponDef &shotgun = AddWeapon("shotgun_mp");
    shotgun.weaponClass = 3;
    shotgun.shotCount = 8;
    shotgun.damage = 50;
    shotgun.minDamage = 10;
    shotgun.maxDamageRange = 100.0f;
    shotgun.minDamageRange = 300.0f;
    shotgun.locationDamageMultipliers[0] = 1.0f;
    const struct
    {
        float targetX;
        size_t hits;
        const char *damage;
    } cases[] = {
        {-120.0f, 8, "50"},  // hit 72 units out: full damage
        {0.0f, 8, "31"},     // 192 out: t = 92 / 200, 0.54 x 50 + 0.46 x 10 = 31.6
        {200.0f, 0, ""},     // beyond the 300 units the pellets reach
    };
    for (const auto &c : cases)
    {
        g_notes.clear();
        gentity *target = Target(3, c.targetX, 0.0f);
        Fire(shotgun, 0.0f);
        SV_RemoveEntityFromWorld(target);
        ASSERT_EQ(g_notes.size(), c.hits) << c.targetX;
        for (const std::string &note : g_notes)
            EXPECT_EQ(note.substr(0, 12), std::string("e3 e1 e1 ") + c.damage + " ") << c.targetX;
    }

    // A single bullet flies 8,192 units: beyond minDamageRange it does minDamage.
    WeaponDef &pistol = AddWeapon("pistol_mp");
    pistol.damage = 40;
    pistol.minDamage = 10;
    pistol.maxDamageRange = 50.0f;
    pistol.minDamageRange = 200.0f;
    pistol.locationDamageMultipliers[0] = 1.0f;
    g_notes.clear();
    gentity *far = Target(3, 200.0f, 0.0f);
    Fire(pistol, 0.0f);
    SV_RemoveEntityFromWorld(far);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].substr(0, 12), "e3 e1 e1 10 ");

    // With spread, pellet i goes where the seed 950 + i sends it: on the +x
    // wall, 456 units from the muzzle.
    WeaponDef &spreadgun = AddWeapon("spreadgun_mp");
    spreadgun.weaponClass = 3;
    spreadgun.shotCount = 8;
    spreadgun.minDamageRange = 1000.0f;
    for (gentity *event : ImpactEvents())
        G_FreeEntity(event);
    Fire(spreadgun, 0.0f, 200.0f, 5.0f);
    const std::vector<gentity *> events = ImpactEvents();
    ASSERT_EQ(events.size(), 8u);
    WeaponFireParams wp{};
    wp.forward[0] = 1.0f;
    wp.right[1] = -1.0f;
    wp.up[2] = 1.0f;
    wp.muzzle[0] = kMuzzleX;
    wp.muzzle[2] = 200.0f;
    for (int i = 0; i < 8; i++)
    {
        float end[3];
        G_BulletSpreadEndpoint(950 + i, 5.0f, end, nullptr, &wp, 1000.0f);
        const float along = 456.0f / (end[0] - kMuzzleX);
        EXPECT_NEAR(events[i]->r.currentOrigin[1], end[1] * along, 1.01f) << i;
        EXPECT_NEAR(events[i]->r.currentOrigin[2], 200.0f + (end[2] - 200.0f) * along, 1.01f) << i;
        EXPECT_EQ(events[i]->s.surfType, 5) << i;  // the room's stone
        EXPECT_EQ(events[i]->s.groundEntityNum, ENTITYNUM_NONE) << i;
    }

    // A weapon file may ask for 64 pellets; asking for more ends the map.
    shotgun.shotCount = 64;
    g_notes.clear();
    Target(3, -120.0f, 0.0f);
    Fire(shotgun, 0.0f);
    EXPECT_EQ(g_notes.size(), 64u);
    shotgun.shotCount = 65;
    g_notes.clear();
    Dvar_AssignBool(com_svRunning, false);  // the error alone, without the server's shutdown
    CapturedError error;
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] { Fire(shotgun, 0.0f); });
    }
    Dvar_AssignBool(com_svRunning, true);
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "\025Weapon shotgun_mp fires 65 pellets a shot; at most 64 are allowed\n");
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(BulletTest, TheSkyMakesNoImpactEventAndClientSideBulletsSendNoneButStillHurt)
{
    WeaponDef &pistol = AddWeapon("pistol_mp");
    Fire(pistol, -200.0f);  // the sky block
    EXPECT_TRUE(ImpactEvents().empty());
    Fire(pistol, 100.0f);  // the wood wall, penetration off for this weapon
    ASSERT_EQ(ImpactEvents().size(), 1u);
    EXPECT_EQ(ImpactEvents()[0]->s.surfType, 21);
    for (gentity *event : ImpactEvents())
        G_FreeEntity(event);

    Dvar_AssignBool(sv_clientSideBullets, true);
    Target(3, 200.0f, 0.0f);
    Fire(pistol, 0.0f);
    EXPECT_TRUE(ImpactEvents().empty());
    EXPECT_EQ(g_notes, (std::vector<std::string>{
                           "e3 e1 e1 30 0 'MOD_PISTOL_BULLET' 'pistol_mp' (192 0 40) (1 0 0) 'none' 50 0"}));
}

TEST_F(BulletTest, AHugeDamageOrHitLocationFactorIsHeldNotWrappedRound)
{
    // Weapons as a zone could carry them: the largest int as damage (a float
    // of 2^31 once it is scaled, even by 1), or a factor near the float limit.
    const struct
    {
        int damage;
        float noneFactor;
    } cases[] = {{2147483647, 1.0f}, {40, 3.0e38f}, {2147483647, 3.0e38f}};
    for (const auto &c : cases)
    {
        g_notes.clear();
        WeaponDef &pistol = AddWeapon("pistol_mp");
        pistol.damage = c.damage;
        pistol.minDamage = c.damage;
        pistol.locationDamageMultipliers[0] = c.noneFactor;
        gentity *target = Target(3, 200.0f, 0.0f);
        Fire(pistol, 0.0f);
        EXPECT_EQ(g_notes, (std::vector<std::string>{"e3 e1 e1 1073741824 0 'MOD_PISTOL_BULLET' 'pistol_mp' (192 0 40) "
                                                     "(1 0 0) 'none' 50 0"}))
            << c.damage << " " << c.noneFactor;
        SV_RemoveEntityFromWorld(target);
    }
}

TEST_F(BulletTest, AHostileWeaponFileIsHeldItsShotCountsAndTheNextLevelLoadsAndPlays)
{
    const WeaponDef *file = BG_LoadWeaponFile("mp", "hostile_mp");
    ASSERT_NE(file, nullptr);
    WeaponDef &hostile = AddWeapon("hostile_mp");
    hostile.damage = file->damage;
    hostile.minDamage = file->minDamage;
    std::copy(std::begin(file->locationDamageMultipliers), std::end(file->locationDamageMultipliers),
              std::begin(hostile.locationDamageMultipliers));
    gentity *target = Target(3, 200.0f, 0.0f);
    Fire(hostile, 0.0f);
    // A million points times the factor's hundred.
    EXPECT_EQ(g_notes, (std::vector<std::string>{"e3 e1 e1 100000000 0 'MOD_PISTOL_BULLET' 'hostile_mp' (192 0 40) "
                                                 "(1 0 0) 'none' 50 0"}));
    SV_RemoveEntityFromWorld(target);

    // The next level starts and its shots count as before.
    g_notes.clear();
    UnlinkAllEntities();
    CM_ResetClipMap();
    level_.Unload();
    G_SetTestBuiltinLookups(FunctionLookup, nullptr);
    level_.Prepare("gbullet2", "mp_bullets");
    LoadLevel();
    WeaponDef &pistol = AddWeapon("pistol_mp");
    Target(3, 200.0f, 0.0f);
    Fire(pistol, 0.0f);
    EXPECT_EQ(g_notes, (std::vector<std::string>{
                           "e3 e1 e1 30 0 'MOD_PISTOL_BULLET' 'pistol_mp' (192 0 40) (1 0 0) 'none' 50 0"}));
}

TEST_F(BulletTest, WithoutPenetrationABulletStillPassesGlassAndTheShootersOwnBodyButNoWall)
{
    WeaponDef &pistol = AddWeapon("pistol_mp");
    Target(3, 200.0f, 200.0f);  // behind the glass pane
    Target(4, 200.0f, 100.0f);  // behind the wood wall
    Fire(pistol, 200.0f);
    Fire(pistol, 100.0f);
    EXPECT_EQ(g_notes, (std::vector<std::string>{
                           "e3 e1 e1 30 0 'MOD_PISTOL_BULLET' 'pistol_mp' (192 200 40) (1 0 0) 'none' 50 0"}));
    const std::vector<gentity *> events = ImpactEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]->s.surfType, 9);  // the pane
    EXPECT_EQ(events[1]->s.groundEntityNum, 3);
    // The second pellet's trace started where the bullet left the pane.
    EXPECT_NEAR(StartOf(events[1])[0], 0.0f, 0.5f);
    EXPECT_EQ(events[2]->s.surfType, 21);  // the wall
    for (gentity *event : events)
        G_FreeEntity(event);

    // A shot with no skip entity from behind the shooter's own body (a gun
    // mounted behind it) goes through that body unharmed, without an event.
    g_notes.clear();
    SV_RemoveEntityFromWorld(&g_entities[kShooter]);
    Target(kShooter, kMuzzleX, 0.0f);
    Target(5, 200.0f, 0.0f);
    WeaponFireParams wp{};
    wp.forward[0] = 1.0f;
    wp.right[1] = -1.0f;
    wp.up[2] = 1.0f;
    wp.muzzle[0] = kMuzzleX - 20.0f;
    wp.muzzle[2] = 40.0f;
    wp.weaponDef = &pistol;
    G_FireBulletWeapon(shooter_, 0.0f, &wp, nullptr, 950);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].substr(0, 12), "e5 e1 e1 30 ");
    ASSERT_EQ(ImpactEvents().size(), 1u);
    EXPECT_EQ(ImpactEvents()[0]->s.groundEntityNum, 5);
    EXPECT_EQ(ImpactEvents()[0]->s.otherEntityNum, ENTITYNUM_WORLD);  // no weapon entity
}

TEST_F(BulletTest, APenetratingBulletLosesDamageByTheThicknessItPassed)
{
    // Wood is 16 deep for small penetration; the wall is 8 thick (a little
    // more as the traces measure it: each stops just short of its surface).
    const struct
    {
        const char *what;
        float lane;
        bool enabled;
        int perks;
        int damage;  // at most; 0 for no hit
    } cases[] = {
        {"wood", 100.0f, true, 0, 50},                   // 100 x (1 - 8 / 16)
        {"wood with the perk", 100.0f, true, 0x40, 75},  // the depth doubles: 100 x (1 - 8 / 32)
        {"penetration off", 100.0f, false, 0, 0},
        {"nopenetrate", -100.0f, true, 0, 0},
        // Through 2 of wood into the metal core (32 deep), and out of the
        // metal through 6 more of wood: the wood it leaves by caps the depth
        // at 16.  100 x (1 - 2 / 16 - 6 / 16); 100 x (1 - 2 / 16 - 6 / 32)
        // without the cap.
        {"metal core in wood", -150.0f, true, 0, 50},
    };
    for (const auto &c : cases)
    {
        WeaponDef &pistol = AddWeapon("pistol_mp");
        pistol.penetrateType = 1;
        pistol.damage = 100;
        pistol.minDamage = 100;
        pistol.locationDamageMultipliers[0] = 1.0f;
        Dvar_AssignBool(bullet_penetrationEnabled, c.enabled);
        shooter_->client->ps.perks = c.perks;
        g_notes.clear();
        gentity *target = Target(3, 200.0f, c.lane);
        Fire(pistol, c.lane);
        SV_RemoveEntityFromWorld(target);
        if (!c.damage)
        {
            EXPECT_TRUE(g_notes.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(g_notes.size(), 1u) << c.what;
        int damage = 0;
        int flags = 0;
        ASSERT_EQ(std::sscanf(g_notes[0].c_str(), "e3 e1 e1 %d %d", &damage, &flags), 2) << g_notes[0];
        EXPECT_LE(damage, c.damage) << c.what;
        EXPECT_GE(damage, c.damage - 2) << c.what;
        EXPECT_EQ(flags, 8) << c.what;
    }

    // The entry hole, the exit hole (flags 4, along the bullet) and the hit
    // behind the wall, far apart, each made an event.
    shooter_->client->ps.perks = 0;
    Dvar_AssignBool(bullet_penetrationEnabled, true);
    for (gentity *event : ImpactEvents())
        G_FreeEntity(event);
    Target(3, 200.0f, 100.0f);
    Fire(weapons_.Added(0), 100.0f);
    const std::vector<gentity *> events = ImpactEvents();
    ASSERT_EQ(events.size(), 3u);
    const float along[3] = {1.0f, 0.0f, 0.0f};
    const float back[3] = {-1.0f, 0.0f, 0.0f};
    EXPECT_EQ(events[0]->s.surfType, 21);
    EXPECT_EQ(events[0]->s.un1.bulletHitFlags, 0);
    EXPECT_EQ(events[0]->s.eventParm, Math_DirectionToByteIndex(back));
    EXPECT_NEAR(events[0]->r.currentOrigin[0], 0.0f, 1.01f);
    EXPECT_EQ(events[1]->s.un1.bulletHitFlags, 4);
    EXPECT_EQ(events[1]->s.eventParm, Math_DirectionToByteIndex(along));
    EXPECT_NEAR(events[1]->r.currentOrigin[0], 8.0f, 1.01f);
    EXPECT_EQ(events[2]->s.groundEntityNum, 3);
    EXPECT_NEAR(events[2]->r.currentOrigin[0], 192.0f, 1.01f);
}

TEST_F(BulletTest, ARifleBulletPassesThroughAnEnemyAtFullDamageAndTheNextAtHalf)
{
    WeaponDef &rifle = AddWeapon("rifle_mp");
    rifle.rifleBullet = 1;
    rifle.locationDamageMultipliers[0] = 1.0f;
    Dvar_AssignBool(bullet_penetrationEnabled, false);
    // Bodies with sentients (the records are not read here).
    static uint8_t sentientRecords[2][64];
    gentity *first = Target(3, 0.0f, 0.0f);
    gentity *second = Target(4, 100.0f, 0.0f);
    first->sentient = reinterpret_cast<Sentient *>(sentientRecords[0]);
    second->sentient = reinterpret_cast<Sentient *>(sentientRecords[1]);
    shooter_->client->clientState.team = TEAM_AXIS;
    first->client->clientState.team = TEAM_ALLIES;
    second->client->clientState.team = TEAM_ALLIES;
    const struct
    {
        int friendlyFire;
        int firstTeam;
        std::vector<std::string> expected;
    } cases[] = {
        {1, TEAM_ALLIES, {"e3 e1 e1 40 ", "e4 e1 e1 20 "}},
        {0, TEAM_ALLIES, {"e3 e1 e1 40 ", "e4 e1 e1 20 "}},
        {1, TEAM_AXIS, {"e3 e1 e1 40 ", "e4 e1 e1 20 "}},
        {0, TEAM_AXIS, {"e3 e1 e1 40 "}},  // a teammate stops the bullet
    };
    for (const auto &c : cases)
    {
        Dvar_AssignInt(scr_team_fftype_record(), c.friendlyFire);
        first->client->clientState.team = c.firstTeam;
        g_notes.clear();
        Fire(rifle, 0.0f);
        std::vector<std::string> heads;
        for (const std::string &note : g_notes)
            heads.push_back(note.substr(0, 12));
        EXPECT_EQ(heads, c.expected) << c.friendlyFire << " " << c.firstTeam;
    }
    // A pistol bullet stops at the first body.
    WeaponDef &pistol = AddWeapon("pistol_mp");
    pistol.locationDamageMultipliers[0] = 1.0f;
    g_notes.clear();
    Fire(pistol, 0.0f);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].substr(0, 12), "e3 e1 e1 40 ");
    first->sentient = nullptr;
    second->sentient = nullptr;
}
}  // namespace
