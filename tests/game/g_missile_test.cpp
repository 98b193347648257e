// Missiles: the launch lead of a player's missile; rockets and bombs at
// launch; flight by the frame's real length with acceleration; the map box;
// a rocket in a BSP room exploding on a wall or on a player, with radius
// damage seen through the damage callback; duds, sky, bouncing projectiles,
// water depth, firebottles, napalm and the fuse explosion's effect entities.
#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"
#include "tests/game/g_level_fixture.h"
#include "tests/game/g_script_notes.h"

#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_random.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace
{
// The damage callback and what players hear of their missiles are noted.
const char kCallbackSetup[] =
    "CodeCallback_PlayerConnect() { self thread watchimpact(); }\n"
    "CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) { note(\"PlayerDamage\", self, a, b, c, d, e, f, g, h,"
    " i, j); }\n"
    "watchimpact() { for (;;) { self waittill(\"projectile_impact\", a, b, c); note(\"projectile_impact\", a, b, c);"
    " } }\n";

bool TraceAllClear(const float *, const float *, int, int, int) { return true; }

constexpr int kAttacker = 1;
constexpr int kVictim = 3;
constexpr int kSurfaceWater = 20 << 20;
constexpr int kSurfaceFlesh = 7 << 20;
constexpr int kSurfaceFlagSky = 0x4;
constexpr int kSurfaceGlass = 9 << 20;

// The room of the tests: the box room with a pool of water (surface at
// z 100) in its +x part and a sky patch under the ceiling's middle; brush
// model 1 is a glass pane across x -150.
Bytes MissileRoomFile()
{
    TestBspMap map = TestBsp_BoxRoom();
    map.materials.push_back({"water", kSurfaceWater, 0x20});
    map.materials.push_back({"sky", kSurfaceFlagSky | TEST_SURFACE_FLAGS_STONE, TEST_CONTENTS_SOLID});
    map.brushes.push_back({{100, -240, 0}, {240, 240, 100}, 1, {}, 0});
    map.brushes.push_back({{-60, -60, 200}, {60, 60, 256}, 2, {}, 0});
    map.materials.push_back({"glass", kSurfaceGlass, TEST_CONTENTS_SOLID});
    map.brushes.push_back({{-152, -100, 0}, {-148, 100, 100}, 3, {}, 1});
    map.submodelCount = 1;
    return TestBsp_BuildFile(map);
}

class MissileTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_notes.clear();
        weapons_.Build("defaultweapon_mp");
        G_SetTestBuiltinLookups(ScriptNote_Lookup, nullptr);
        level_.Prepare("gmissile", "mp_missile");
        LoadScripts();
        LoadClipMap("maps/mp/mp_missile.mapbsp");
        G_SetExposureTraceForTest(TraceAllClear);
        g_entities[ENTITYNUM_WORLD].s.number = ENTITYNUM_WORLD;
        g_entities[ENTITYNUM_WORLD].r.inUse = 1;
        level.time = 10000;
        level.previousTime = 9950;
        level.frameTime = 50;
    }

    void TearDown() override
    {
        G_SetExposureTraceForTest(nullptr);
        UnlinkAllEntities();
        CM_ResetClipMap();
        level_.Unload();
        weapons_.Restore();
        GameCoreTest::TearDown();
    }

    WeaponDef &AddWeapon(const char *name, int type, int *index)
    {
        WeaponDef &def = weapons_.Add(index);
        def.name = name;
        def.weaponType = type;
        def.damage = 0;
        def.explosionInnerDamage = 0;
        def.explosionOuterDamage = 0;
        def.explosionRadius = 0;
        def.damageConeAngle = 180.0f;
        def.projectileSpeed = 1000;
        def.projectileLifetime = 10.0f;
        def.timeToAccelerate = 0.0f;
        def.projectileCurvature = 0.0f;
        def.projectileActivateDist = 0;
        def.guidedMissileType = 0;
        def.projExplosionType = PROJEXP_ROCKET;
        def.projExplosionEffect = nullptr;
        def.projExplosionEffectForceNormalUp = 0;
        def.projImpactExplode = 1;
        def.stickiness = 0;
        def.offhandClass = 0;
        for (float &multiplier : def.locationDamageMultipliers)
            multiplier = 1.0f;
        return def;
    }

    // A rocket launcher: 100 to 20 splash over 128 units, no direct damage.
    WeaponDef &AddRocket(int *index)
    {
        WeaponDef &def = AddWeapon("rocket_mp", WEAPTYPE_PROJECTILE, index);
        def.explosionInnerDamage = 100;
        def.explosionOuterDamage = 20;
        def.explosionRadius = 128;
        return def;
    }

    void LoadScripts()
    {
        std::vector<ZipTestMember> files = GameLevelScripts::Files(kCallbackSetup);
        files.insert(files.end(), {
                                      {"info/mp_lochit_dmgtable", "LOCDMGTABLE\n\\head\\3"},
                                  });
        const Bytes room = MissileRoomFile();
        files.push_back({"maps/mp/mp_missile.mapbsp", std::string(room.begin(), room.end())});
        level_.Load(files);
        G_LoadLocationDamageTable();
    }

    // A connected, living player of the team that takes damage, linked with a
    // 16-unit box around the point.
    static gentity *LinkedPlayer(int number, int team, float x, float y, float z)
    {
        gentity *ent = GamePlayer(number);
        ent->takedamage = 1;
        ent->health = 100;
        ent->client->connected = CON_CONNECTED;
        ent->client->ps.clientNum = number;
        ent->s.clientNum = number;
        ent->client->clientState.team = team;
        ent->client->ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
        LinkCube(ent, x, y, z, 0x2000000);
        G_RunPlayerConnectCallback(ent);
        return ent;
    }

    // One game frame of the entity loop for the entity, of the given length.
    static void RunFrame(gentity *ent, int frameMs = 50)
    {
        level.previousTime = level.time;
        level.time += frameMs;
        level.frameTime = frameMs;
        level.framenum++;
        G_RunEntityFrame(ent);
        Scr_RunWaitingThreads(0);
    }

    // Frames until the missile is no missile any more (at most count).
    static void FlyUntilGone(gentity *ent, int count)
    {
        for (int i = 0; i < count && ent->r.inUse && ent->s.eType == ET_MISSILE; i++)
            RunFrame(ent);
    }

    // The attacker at the origin fires the rocket west from (-20, 0, 40)
    // towards the wall at x = -256 with an enemy at (-200, y); the rocket
    // after its flight (at most 20 frames).
    gentity *RocketAtTheWestWall(int rocket, float enemyY = 60.0f)
    {
        gentity *attacker = LinkedPlayer(kAttacker, 1, 0, 0, 40);
        LinkedPlayer(kVictim, 2, -200, enemyY, 40);
        const float start[3] = {-20, 0, 40};
        const float dir[3] = {-1, 0, 0};
        const float zero[3] = {0, 0, 0};
        gentity *ent = G_LaunchRocket(attacker, rocket, start, dir, zero, nullptr, nullptr);
        FlyUntilGone(ent, 20);
        return ent;
    }

    static int LastEvent(const gentity *ent) { return ent->s.events[(ent->s.eventSequence - 1) & 3]; }
    static int LastEventParm(const gentity *ent) { return ent->s.eventParms[(ent->s.eventSequence - 1) & 3]; }

    // A world trace record for a direct impact call.
    static TraceResult WorldHit(float nx, float ny, float nz, int surfaceFlags)
    {
        TraceResult trace{};
        trace.normal[0] = nx;
        trace.normal[1] = ny;
        trace.normal[2] = nz;
        trace.fraction = 0.5f;
        trace.surfaceFlags = surfaceFlags;
        trace.contents = TEST_CONTENTS_SOLID;
        trace.hitType = 1;
        trace.hitId = ENTITYNUM_WORLD;
        trace.partIndex = 254;
        return trace;
    }

    // A missile of the weapon at the point moving with the velocity (linear):
    // a bouncing missile of the common set-up, or a rocket.
    static gentity *MissileAt(gentity *owner, int weapon, float x, float y, float z, const float *velocity,
                              bool bouncing)
    {
        const float origin[3] = {x, y, z};
        gentity *ent;
        if (bouncing)
        {
            ent = G_Spawn();
            ent->s.weapon = weapon;
            G_SetupMissileEntity(owner, ent);
        }
        else
        {
            const float dir[3] = {1, 0, 0};
            const float zero[3] = {0, 0, 0};
            ent = G_LaunchRocket(owner, weapon, origin, dir, zero, nullptr, nullptr);
        }
        G_SetEntityOrigin(ent, origin);
        ent->s.lerp.pos.trType = TR_LINEAR;
        ent->s.lerp.pos.trTime = level.time;
        Math_CopyVec3(velocity, ent->s.lerp.pos.trDelta);
        SV_AddEntityToWorld(ent);
        return ent;
    }

    GameLevelScripts level_;
    GameWeaponTable weapons_;
};

TEST_F(MissileTest, APlayersMissileCountsAsLaunchedALittleLaterTheFasterTheLess)
{
    struct Case
    {
        float speed;
        int lead;
    };
    const Case cases[] = {{0, 50}, {300, 50}, {600, 50}, {601, 49}, {1000, 26}, {1097, 21}, {1098, 20}, {5000, 20}};
    for (const Case &c : cases)
        EXPECT_EQ(G_MissileLaunchLead(c.speed), c.lead) << c.speed;

    // Only a player's rocket gets the lead.
    int rocket = 0;
    AddRocket(&rocket);
    gentity *player = LinkedPlayer(kAttacker, 1, 0, 0, 40);
    gentity *turret = Entity(90);
    const float start[3] = {0, 0, 40};
    const float dir[3] = {-1, 0, 0};
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(G_LaunchRocket(player, rocket, start, dir, zero, nullptr, nullptr)->s.lerp.u.missile.launchTime,
              level.time + 26);
    EXPECT_EQ(G_LaunchRocket(turret, rocket, start, dir, zero, nullptr, nullptr)->s.lerp.u.missile.launchTime,
              level.time);
}

TEST_F(MissileTest, RocketsAndBombsStartAsTheirWeaponSays)
{
    int rocket = 0;
    WeaponDef &rocketDef = AddRocket(&rocket);
    rocketDef.projectileLifetime = 100.0f;  // beyond the 60 s cap
    int bomb = 0;
    WeaponDef &bombDef = AddWeapon("bomb_mp", WEAPTYPE_BOMB, &bomb);
    bombDef.projectileLifetime = 2.5f;
    gentity *player = LinkedPlayer(kAttacker, 2, 0, 0, 40);
    gentity *target = Entity(95);
    const float start[3] = {10, 20, 30};
    const float dir[3] = {0, 3, 0};
    const float launcher[3] = {0.7f, 0, -50.5f};
    const float offset[3] = {1, 2, 3};

    gentity *ent = G_LaunchRocket(player, rocket, start, dir, launcher, target, offset);
    EXPECT_EQ(ent->s.eType, ET_MISSILE);
    EXPECT_STREQ(Scr_StringText(ent->classname, 0), "rocket");
    EXPECT_EQ(ent->s.lerp.eFlags, EF_MISSILE_ROCKET);
    EXPECT_EQ(ent->s.weapon, rocket);
    EXPECT_EQ(ent->handler, ENT_HANDLER_ROCKET);
    EXPECT_EQ(ent->r.svFlags, 8);
    EXPECT_EQ(ent->thinkTime, level.time + 60000);
    EXPECT_EQ(EntHandle_Target(ent->r.ownerNum), player);
    EXPECT_EQ(EntHandle_Target(ent->missileParent), player);
    EXPECT_EQ(EntHandle_Target(ent->missileTarget), target);
    EXPECT_EQ(ent->missileTeam, 2);
    EXPECT_EQ(ent->missileTargetOffset[2], 3.0f);
    EXPECT_EQ(ent->s.lerp.pos.trType, TR_LINEAR);
    EXPECT_EQ(ent->s.lerp.pos.trTime, level.time);
    // 1000 along +y plus the launcher's velocity, each truncated toward zero.
    EXPECT_EQ(ent->s.lerp.pos.trDelta[0], 0.0f);
    EXPECT_EQ(ent->s.lerp.pos.trDelta[1], 1000.0f);
    EXPECT_EQ(ent->s.lerp.pos.trDelta[2], -50.0f);
    EXPECT_EQ(ent->r.currentOrigin[1], 20.0f);
    EXPECT_FLOAT_EQ(ent->r.currentAngles[1], 90.0f);
    EXPECT_TRUE(ent->r.linked);

    // A bomb's velocity is the given one whatever dir and the speed say; it faces dir.
    const float velocity[3] = {0, 0, -300.7f};
    gentity *b = G_LaunchBomb(player, bomb, start, dir, velocity, nullptr);
    EXPECT_EQ(b->s.lerp.pos.trType, TR_GRAVITY);
    EXPECT_EQ(b->s.lerp.pos.trDelta[0], 0.0f);
    EXPECT_EQ(b->s.lerp.pos.trDelta[1], 0.0f);
    EXPECT_EQ(b->s.lerp.pos.trDelta[2], -300.0f);
    EXPECT_FLOAT_EQ(b->r.currentAngles[1], 90.0f);
    EXPECT_EQ(b->thinkTime, level.time + 2500);
    EXPECT_EQ(b->missileTargetOffset[0], 0.0f);
    // A zero direction stays zero: the bomb moves by its velocity only.
    const float none[3] = {0, 0, 0};
    gentity *still = G_LaunchBomb(player, bomb, start, none, velocity, nullptr);
    EXPECT_EQ(still->s.lerp.pos.trDelta[2], -300.0f);
}

TEST_F(MissileTest, DrivenRocketsMoveByTheFramesRealLength)
{
    // A seeker without a target is driven by the code each frame.
    int seeker = 0;
    AddRocket(&seeker).guidedMissileType = MISSILE_GUIDANCE_SEEKER;
    gentity *owner = Entity(90);
    const float start[3] = {0, 0, 40};
    const float dir[3] = {-1, 0, 0};
    const float zero[3] = {0, 0, 0};
    for (int frameMs : {50, 100, 1})
    {
        gentity *ent = G_LaunchRocket(owner, seeker, start, dir, zero, nullptr, nullptr);
        ASSERT_EQ(ent->s.lerp.pos.trType, TR_INTERPOLATE);
        level.previousTime = level.time;
        level.time += frameMs;
        level.frameTime = frameMs;
        float end[3];
        G_MissileAdvance(ent, end);
        EXPECT_FLOAT_EQ(end[0], -1000.0f * static_cast<float>(frameMs) / 1000.0f) << frameMs;
        EXPECT_FLOAT_EQ(ent->s.lerp.pos.trBase[0], end[0]);
        G_FreeEntity(ent);
    }
}

TEST_F(MissileTest, AnAcceleratingRocketGainsSpeedAlongItsFacingUpToItsSpeed)
{
    int rocket = 0;
    AddRocket(&rocket).timeToAccelerate = 0.5f;
    gentity *owner = Entity(90);
    const float start[3] = {0, 0, 40};
    const float dir[3] = {1, 0, 0};
    const float launcher[3] = {100, 0, 0};
    gentity *ent = G_LaunchRocket(owner, rocket, start, dir, launcher, nullptr, nullptr);
    EXPECT_EQ(ent->s.lerp.pos.trType, TR_INTERPOLATE);
    EXPECT_EQ(ent->s.lerp.pos.trDelta[0], 100.0f);
    // 1000 / 0.5 s x 0.05 s = 100 units/s more each 50 ms frame.
    float end[3];
    level.time += 50;
    G_MissileAdvance(ent, end);
    EXPECT_FLOAT_EQ(ent->s.lerp.pos.trDelta[0], 200.0f);
    EXPECT_FLOAT_EQ(end[0], 200.0f * 0.05f);
    // Faster than its speed along its facing: cut back in one frame.
    ent->s.lerp.pos.trDelta[0] = 1500.0f;
    level.time += 50;
    G_MissileAdvance(ent, end);
    EXPECT_FLOAT_EQ(ent->s.lerp.pos.trDelta[0], 1000.0f);
}

TEST_F(MissileTest, AMissileLeavingTheMapBoxIsRemoved)
{
    int rocket = 0;
    AddRocket(&rocket);
    gentity *owner = Entity(90);
    const float start[3] = {40000, 0, 10};
    const float dir[3] = {1, 0, 0};
    const float zero[3] = {0, 0, 0};
    gentity *inside = G_LaunchRocket(owner, rocket, zero, dir, zero, nullptr, nullptr);
    gentity *ent = G_LaunchRocket(owner, rocket, start, dir, zero, nullptr, nullptr);
    PrintCapture capture;
    float end[3];
    G_MissileAdvance(ent, end);
    EXPECT_FALSE(ent->r.inUse);
    EXPECT_NE(capture.Text().find("Removing missile at position  ( 40000.000000, 0.000000, 10.000000 )\n"),
              std::string::npos)
        << capture.Text();
    // Inside the box (and 65,536 up is still inside in z) it flies on.
    inside->r.currentOrigin[2] = 65536.0f;
    G_MissileAdvance(inside, end);
    EXPECT_TRUE(inside->r.inUse);
    EXPECT_EQ(capture.Text().find("Removing missile at position  ( 0.000000"), std::string::npos);
}

TEST_F(MissileTest, ARocketExplodesOnTheWallAndHurtsAnEnemyNearby)
{
    int rocket = 0;
    AddRocket(&rocket);
    gentity *ent = RocketAtTheWestWall(rocket);
    const int number = ent->s.number;

    // The rocket became an event entity at the wall with the wall's normal.
    ASSERT_TRUE(ent->r.inUse);
    EXPECT_EQ(ent->s.eType, ET_GENERAL);
    const float *at = ent->r.currentOrigin;
    EXPECT_NEAR(at[0], -256.0f, 0.25f);
    EXPECT_EQ(at[1], 0.0f);
    EXPECT_EQ(at[2], 40.0f);
    EXPECT_EQ(LastEvent(ent), EV_ROCKET_EXPLODE);
    const float wallNormal[3] = {1, 0, 0};
    EXPECT_EQ(LastEventParm(ent), Math_DirectionToByteIndex(wallNormal));
    EXPECT_EQ(ent->s.lerp.eFlags & (EF_MISSILE_EXPLODED | EF_MISSILE_EXPLODE_TOGGLE),
              EF_MISSILE_EXPLODED | EF_MISSILE_EXPLODE_TOGGLE);
    EXPECT_EQ(ent->releaseAfterEvent, 1);

    // Splash at the explosion point: 20 + 80 x (1 - distance / 128) at the
    // victim's origin, fully exposed; the direction is raised by 24.
    const float dx = -200.0f - at[0];
    const float distance = std::sqrt(dx * dx + 60.0f * 60.0f);
    const int damage = static_cast<int>(20.0f + 80.0f * (1.0f - distance / 128.0f));
    EXPECT_EQ(damage, 48);
    const std::string point = "(" + ScriptNote_Number(at[0]) + " 0 40)";
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0], "PlayerDamage e3 e" + std::to_string(number) + " e1 " + std::to_string(damage) +
                              " 5 'MOD_PROJECTILE_SPLASH' 'rocket_mp' " + point + " (" + ScriptNote_Number(dx) +
                              " 60 24) 'none' 0");
    EXPECT_EQ(g_notes[1], "projectile_impact 'rocket_mp' " + point + " 128");

    // Freed 300 ms after its event.
    for (int i = 0; i < 7 && ent->r.inUse; i++)
        RunFrame(ent);
    EXPECT_FALSE(ent->r.inUse);
}

// The splash reaches only what lies within the weapon's damage cone around
// the flight direction: a rocket flying into the wall with a 60 degree cone
// spares the enemy behind its explosion (on the near side of the wall) whom
// a whole sphere hurts.
TEST_F(MissileTest, ARocketsDamageConeSparesWhatLiesBehindTheExplosion)
{
    for (const float cone : {180.0f, 60.0f})
    {
        g_notes.clear();
        int rocket = 0;
        AddRocket(&rocket).damageConeAngle = cone;
        gentity *ent = RocketAtTheWestWall(rocket);
        ASSERT_EQ(ent->s.eType, ET_GENERAL) << cone;
        bool hurt = false;
        for (const std::string &note : g_notes)
            hurt = hurt || note.rfind("PlayerDamage e3 ", 0) == 0;
        EXPECT_EQ(hurt, cone == 180.0f) << cone;
        UnlinkAllEntities();
    }
}

TEST_F(MissileTest, ARocketStrikingAnEnemyHurtsItDirectlyAndLeavesNoMarks)
{
    int rocket = 0;
    AddRocket(&rocket).damage = 50;
    gentity *ent = RocketAtTheWestWall(rocket, 0.0f);  // the enemy in its way
    const int number = ent->s.number;
    EXPECT_EQ(ent->s.eType, ET_GENERAL);
    EXPECT_EQ(LastEvent(ent), EV_ROCKET_EXPLODE_NOMARKS);
    // The direct hit only, at the face of the victim's box: the struck player
    // is spared by the splash.
    const float *at = ent->r.currentOrigin;
    EXPECT_NEAR(at[0], -192.0f, 0.25f);
    const std::string point = "(" + ScriptNote_Number(at[0]) + " 0 40)";
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0], "PlayerDamage e3 e" + std::to_string(number) + " e1 50 0 'MOD_PROJECTILE' 'rocket_mp' " +
                              point + " (-1000 0 0) 'none' 0");
    EXPECT_EQ(g_notes[1], "projectile_impact 'rocket_mp' " + point + " 128");
}

TEST_F(MissileTest, DudsOwnerlessRocketsAndTheSkyDoNoRadiusDamage)
{
    int rocket = 0;
    WeaponDef &def = AddRocket(&rocket);
    gentity *attacker = LinkedPlayer(kAttacker, 1, 0, 0, 40);
    LinkedPlayer(kVictim, 2, -200, 60, 40);
    const float dir[3] = {-1, 0, 0};
    const float zero[3] = {0, 0, 0};
    const float start[3] = {-20, 0, 40};

    // Short of its activation distance a rocket is a dud.
    def.projectileActivateDist = 1000;
    gentity *dud = G_LaunchRocket(attacker, rocket, start, dir, zero, nullptr, nullptr);
    FlyUntilGone(dud, 20);
    EXPECT_EQ(dud->s.eType, ET_GENERAL);
    EXPECT_EQ(LastEvent(dud), EV_DUD_EXPLODE);
    EXPECT_EQ(dud->missileTravelled, -1e10f);
    EXPECT_TRUE(g_notes.empty());

    // Without an owner: the explosion but no radius damage on impact.
    def.projectileActivateDist = 0;
    gentity *orphan = G_LaunchRocket(attacker, rocket, start, dir, zero, nullptr, nullptr);
    EntHandle_Set(&orphan->r.ownerNum, nullptr);
    EntHandle_Set(&orphan->missileParent, nullptr);
    FlyUntilGone(orphan, 20);
    EXPECT_EQ(LastEvent(orphan), EV_ROCKET_EXPLODE);
    EXPECT_TRUE(g_notes.empty());

    // Into the sky: no impact and no think; it flies on.
    const float up[3] = {0, 0, 1};
    const float low[3] = {0, 0, 120};
    gentity *sky = G_LaunchRocket(attacker, rocket, low, up, zero, nullptr, nullptr);
    sky->thinkTime = level.time + 60;  // due in the frame that reaches the sky
    for (int i = 0; i < 2; i++)
        RunFrame(sky);
    EXPECT_EQ(sky->s.eType, ET_MISSILE);
    EXPECT_FLOAT_EQ(sky->r.currentOrigin[2], 220.0f);
    EXPECT_NE(sky->thinkTime, 0);
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(MissileTest, ABouncingProjectileExplodesOnFleshOrHeadOnAndBouncesOtherwise)
{
    int launcher = 0;
    WeaponDef &def = AddWeapon("gl_mp", WEAPTYPE_PROJECTILE, &launcher);
    def.projImpactExplode = 0;
    def.projExplosionType = PROJEXP_GRENADE;
    gentity *owner = LinkedPlayer(kAttacker, 1, 0, 0, 40);
    // Against a wall facing +x: the speed and the cosine between the
    // reversed flight and the normal follow from the velocity.
    struct Case
    {
        float vx, vy;
        int surfaceFlags;
        bool explodes;
    };
    const Case cases[] = {
        {-600, 0, TEST_SURFACE_FLAGS_STONE, true},     // head-on and fast
        {-400, 300, TEST_SURFACE_FLAGS_STONE, true},   // speed 500, cosine 0.8
        {-400, 0, TEST_SURFACE_FLAGS_STONE, false},    // too slow
        {-360, 480, TEST_SURFACE_FLAGS_STONE, false},  // speed 600, cosine 0.6: glancing
        {-10, 100, kSurfaceFlesh, true},               // flesh
    };
    for (const Case &c : cases)
    {
        const float velocity[3] = {c.vx, c.vy, 0};
        gentity *ent = MissileAt(owner, launcher, -100, 0, 40, velocity, true);
        const TraceResult trace = WorldHit(1, 0, 0, c.surfaceFlags);
        float flight[3];
        Math_NormalizeVec3(velocity, flight);
        G_MissileHandleImpact(ent, &trace, flight, ent->r.currentOrigin);
        EXPECT_EQ(ent->s.eType, c.explodes ? ET_GENERAL : ET_MISSILE) << c.vx << " " << c.vy;
        if (c.explodes)
        {
            EXPECT_EQ(LastEvent(ent), EV_GRENADE_EXPLODE);
        }
        G_FreeEntity(ent);
    }
}

TEST_F(MissileTest, UnderWaterTheExplosionShowsAtTheSurfaceOrNotAtAll)
{
    int rocket = 0;
    AddRocket(&rocket);
    int firebottle = 0;
    WeaponDef &fire = AddWeapon("firebottle_mp", WEAPTYPE_GRENADE, &firebottle);
    fire.projExplosionType = PROJEXP_FIRE;
    fire.explosionInnerDamage = 100;
    fire.explosionRadius = 100;
    gentity *owner = LinkedPlayer(kAttacker, 1, -200, 0, 40);
    const float still[3] = {0, 0, -10};
    const float up[3] = {0, 0, 1};
    const TraceResult floor = WorldHit(0, 0, 1, TEST_SURFACE_FLAGS_STONE);

    // 20 units under the surface at z 100: the explosion stands on the surface.
    gentity *shallow = MissileAt(owner, rocket, 170, 0, 80, still, false);
    G_MissileHandleImpact(shallow, &floor, still, shallow->r.currentOrigin);
    EXPECT_EQ(LastEvent(shallow), EV_ROCKET_EXPLODE);
    EXPECT_EQ(LastEventParm(shallow), Math_DirectionToByteIndex(up));
    EXPECT_NEAR(shallow->r.currentOrigin[2], 100.0f, 0.25f);
    EXPECT_EQ(shallow->s.surfType, 20);

    // 80 under, deeper than missileWaterMaxDepth (60): a dud's explosion.
    const float deepPoint[3] = {170, 0, 20};
    gentity *deep = MissileAt(owner, rocket, 170, 0, 20, still, false);
    G_MissileHandleImpact(deep, &floor, still, deepPoint);
    EXPECT_EQ(LastEvent(deep), EV_DUD_EXPLODE);

    // A firebottle bursting in water floats: no fire and no radius damage.
    LinkedPlayer(kVictim, 2, 170, 20, 80);
    Scr_RunWaitingThreads(0);
    g_notes.clear();
    gentity *bottle = MissileAt(owner, firebottle, 170, 0, 80, still, true);
    bottle->s.lerp.eFlags &= ~EF_MISSILE_BOUNCE;
    G_MissileHandleImpact(bottle, &floor, still, bottle->r.currentOrigin);
    EXPECT_EQ(LastEvent(bottle), EV_FIREBOTTLE_FLOAT);
    EXPECT_TRUE(g_notes.empty());

    // A fuse running out that deep makes no explosion entity at all.
    gentity *fused = MissileAt(owner, rocket, 170, 0, 20, still, false);
    fused->s.lerp.pos.trType = TR_STATIONARY;
    const int before = level.num_entities;
    G_MissileExplode(fused);
    EXPECT_FALSE(fused->r.inUse);
    EXPECT_EQ(level.num_entities, before);
}

TEST_F(MissileTest, AGrenadeUnderWaterSlowsAndAFirebottleBurstsAtOnce)
{
    int frag = 0;
    AddWeapon("frag_mp", WEAPTYPE_GRENADE, &frag).projExplosionType = PROJEXP_GRENADE;
    int firebottle = 0;
    AddWeapon("firebottle_mp", WEAPTYPE_GRENADE, &firebottle).projExplosionType = PROJEXP_FIRE;
    gentity *owner = LinkedPlayer(kAttacker, 1, -200, 0, 40);
    const float sinking[3] = {40, 0, -100};

    gentity *grenade = MissileAt(owner, frag, 170, 0, 60, sinking, true);
    grenade->s.lerp.apos.trDelta[0] = 300.0f;
    grenade->thinkTime = level.time + 10000;
    RunFrame(grenade);
    EXPECT_EQ(grenade->s.eType, ET_MISSILE);
    EXPECT_EQ(grenade->s.lerp.pos.trType, TR_GRAVITY);
    EXPECT_EQ(grenade->s.lerp.pos.trTime, level.time);
    EXPECT_FLOAT_EQ(grenade->s.lerp.pos.trDelta[0], 20.0f);
    EXPECT_FLOAT_EQ(grenade->s.lerp.pos.trDelta[2], -50.0f);
    EXPECT_FLOAT_EQ(grenade->s.lerp.apos.trDelta[0], 150.0f);
    EXPECT_FLOAT_EQ(grenade->s.lerp.pos.trBase[0], 172.0f);
    EXPECT_FLOAT_EQ(grenade->s.lerp.pos.trBase[2], 55.0f);

    gentity *bottle = MissileAt(owner, firebottle, 170, 0, 60, sinking, true);
    RunFrame(bottle);
    EXPECT_EQ(bottle->s.eType, ET_GENERAL);
    EXPECT_EQ(LastEvent(bottle), EV_FIREBOTTLE_FLOAT);
}

TEST_F(MissileTest, NapalmLeavesABurningEffectEntityInPlaceOfTheMissile)
{
    int blob = 0;
    AddWeapon("napalmblob_mp", WEAPTYPE_GRENADE, &blob).projExplosionType = PROJEXP_NAPALMBLOB;
    Dvar_AssignFloat(missileFirebottleBlobTime, 2.5f);
    gentity *owner = LinkedPlayer(kAttacker, 1, -200, 0, 40);
    const float still[3] = {0, 0, -10};
    gentity *ent = MissileAt(owner, blob, -50, 0, 0.5f, still, true);
    ent->s.lerp.eFlags &= ~EF_MISSILE_BOUNCE;
    ent->s.attackerEntityNum = kAttacker;
    const int before = level.num_entities;
    const TraceResult floor = WorldHit(0, 0, 1, TEST_SURFACE_FLAGS_STONE);
    const float endPos[3] = {-50.7f, 10.2f, 0.5f};
    G_MissileHandleImpact(ent, &floor, still, endPos);
    EXPECT_FALSE(ent->r.inUse);
    ASSERT_EQ(level.num_entities, before + 1);
    const gentity *napalm = &g_entities[before];
    EXPECT_EQ(napalm->s.eType, ET_GENERAL);
    EXPECT_EQ(LastEvent(napalm), EV_FIRE_EXPLODE);
    EXPECT_EQ(napalm->r.currentOrigin[0], -50.0f);
    EXPECT_EQ(napalm->r.currentOrigin[1], 10.0f);
    EXPECT_EQ(napalm->s.lerp.eFlags & (0x20 | 0x4000 | 0x10), 0x20 | 0x4000 | 0x10);
    EXPECT_EQ(napalm->s.time2, level.time + 2500);
    EXPECT_EQ(napalm->handler, ENT_HANDLER_TIMED_OBJECT);
    EXPECT_EQ(napalm->thinkTime, level.time + 1);
    EXPECT_EQ(napalm->s.attackerEntityNum, kAttacker);
    EXPECT_EQ(napalm->s.weapon, blob);
    EXPECT_TRUE(napalm->r.linked);
    Dvar_AssignFloat(missileFirebottleBlobTime, 2.0f);
}

TEST_F(MissileTest, AFuseExplosionMakesAnEventOrALastingEffectEntity)
{
    int smoke = 0;
    WeaponDef &smokeDef = AddWeapon("smoke_mp", WEAPTYPE_GRENADE, &smoke);
    smokeDef.projExplosionType = PROJEXP_SMOKE;
    int heavy = 0;
    WeaponDef &heavyDef = AddWeapon("c4_mp", WEAPTYPE_GRENADE, &heavy);
    heavyDef.projExplosionType = PROJEXP_HEAVY_EXPLOSIVE;
    heavyDef.explosionInnerDamage = 100;
    heavyDef.explosionOuterDamage = 100;
    heavyDef.explosionRadius = 200;
    gentity *owner = LinkedPlayer(kAttacker, 1, -200, 0, 40);
    LinkedPlayer(kVictim, 2, -100, 0, 40);
    const float still[3] = {0, 0, 0};
    static int effect;

    struct Case
    {
        bool withEffect;
        bool lasting;
    };
    for (const Case &c : {Case{true, true}, Case{false, false}})
    {
        smokeDef.projExplosionEffect = c.withEffect ? reinterpret_cast<FxDef *>(&effect) : nullptr;
        gentity *ent = MissileAt(owner, smoke, -50.6f, 0, 8.9f, still, true);
        ent->s.lerp.pos.trType = TR_STATIONARY;
        const int before = level.num_entities;
        PrintCapture capture;
        G_MissileExplode(ent);
        EXPECT_FALSE(ent->r.inUse);
        ASSERT_EQ(level.num_entities, before + 1);
        const gentity *explosion = &g_entities[before];
        EXPECT_EQ(LastEvent(explosion), EV_CUSTOM_EXPLODE);
        const float up[3] = {0, 0, 1};
        EXPECT_EQ(LastEventParm(explosion), Math_DirectionToByteIndex(up));  // the floor 8 units below
        EXPECT_EQ(explosion->r.currentOrigin[0], -50.0f);
        EXPECT_EQ(explosion->s.lerp.u.missile.launchTime, level.time);
        if (c.lasting)
        {
            EXPECT_EQ(explosion->s.time2, level.time + 61000);
            EXPECT_EQ(explosion->handler, ENT_HANDLER_TIMED_OBJECT);
            EXPECT_EQ(explosion->releaseAfterEvent, 0);
            EXPECT_NE(capture.Text().find("Sending smoke grenade that starts at " + std::to_string(level.time) +
                                          " and is at ( -50.000000, 0.000000, 8.000000 )\n"),
                      std::string::npos)
                << capture.Text();
        }
        else
        {
            EXPECT_EQ(explosion->releaseAfterEvent, 1);
            EXPECT_EQ(capture.Text().find("Sending smoke grenade"), std::string::npos);
        }
    }

    // A heavy explosive's splash counts as explosive, and needs no parent.
    Scr_RunWaitingThreads(0);
    g_notes.clear();
    owner->takedamage = 0;
    gentity *charge = MissileAt(owner, heavy, -100, 50, 40, still, true);
    charge->s.lerp.pos.trType = TR_STATIONARY;
    EntHandle_Set(&charge->missileParent, nullptr);
    G_MissileExplode(charge);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].find("PlayerDamage e3 "), 0u) << g_notes[0];
    EXPECT_NE(g_notes[0].find(" 'MOD_EXPLOSIVE' 'c4_mp' "), std::string::npos) << g_notes[0];
}
TEST_F(MissileTest, AMissileSkipsItsOwnerButWithoutOneStrikesWhatItStartsIn)
{
    int rocket = 0;
    AddRocket(&rocket);
    const float start[3] = {0, 0, 40};
    const float dir[3] = {-1, 0, 0};
    const float zero[3] = {0, 0, 0};
    for (bool owned : {true, false})
    {
        gentity *launcher = LinkedPlayer(kAttacker, 1, 0, 0, 40);
        gentity *ent = G_LaunchRocket(launcher, rocket, start, dir, zero, nullptr, nullptr);
        if (!owned)
            EntHandle_Set(&ent->r.ownerNum, nullptr);
        RunFrame(ent);
        // Owned, it leaves the launcher's box; without an owner it strikes
        // the box it starts in, where it is.
        EXPECT_EQ(ent->s.eType, owned ? ET_MISSILE : ET_GENERAL) << owned;
        EXPECT_EQ(ent->r.currentOrigin[0], owned ? -50.0f : 0.0f) << owned;
        G_FreeEntity(ent);
    }
}

TEST_F(MissileTest, ARestingMissileFallsWhenNothingHoldsItAndSettlesOnTheFloor)
{
    int frag = 0;
    AddWeapon("frag_mp", WEAPTYPE_GRENADE, &frag).projExplosionType = PROJEXP_GRENADE;
    gentity *owner = LinkedPlayer(kAttacker, 1, -200, 0, 40);
    const float still[3] = {0, 0, 0};
    struct Case
    {
        float z;
        bool falls;
    };
    // Support is looked for 1.635 units along the stuck normal (up).
    for (const Case &c : {Case{50.0f, true}, Case{1.5f, false}})
    {
        gentity *ent = MissileAt(owner, frag, -100, 0, c.z, still, true);
        ent->s.lerp.pos.trType = TR_STATIONARY;
        ent->s.groundEntityNum = ENTITYNUM_NONE;
        ent->missileStuckNormal[2] = 1.0f;
        ent->thinkTime = level.time + 10000;
        const int frameStart = level.time + 50;
        RunFrame(ent);
        EXPECT_EQ(ent->s.lerp.pos.trType, c.falls ? TR_GRAVITY : TR_STATIONARY) << c.z;
        if (c.falls)
        {
            EXPECT_EQ(ent->s.lerp.pos.trTime, frameStart);
            EXPECT_EQ(ent->s.lerp.pos.trBase[2], c.z);
        }
        G_FreeEntity(ent);
    }

    // A grenade sliding just above the floor is put 1.5 units above it.
    const float slide[3] = {100, 0, 0};
    gentity *ent = MissileAt(owner, frag, -100, 0, 1.2f, slide, true);
    ent->thinkTime = level.time + 10000;
    RunFrame(ent);
    EXPECT_NEAR(ent->r.currentOrigin[2], 1.5f, 0.2f);
    EXPECT_FLOAT_EQ(ent->r.currentOrigin[0], -95.0f);
}

TEST_F(MissileTest, GlassTakesTheMissilesDamageAndTheMissileFliesOnThroughIt)
{
    int rocket = 0;
    WeaponDef &def = AddWeapon("rocket_mp", WEAPTYPE_PROJECTILE, &rocket);
    def.damage = 30;
    gentity *attacker = LinkedPlayer(kAttacker, 1, 0, 0, 40);
    gentity *pane = Entity(200);
    pane->s.index = 1;
    pane->takedamage = 1;
    pane->health = 1000;
    SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
    SV_ApplyBrushModel(pane);
    const float start[3] = {-20, 0, 40};
    const float dir[3] = {-1, 0, 0};
    const float zero[3] = {0, 0, 0};
    gentity *ent = G_LaunchRocket(attacker, rocket, start, dir, zero, nullptr, nullptr);
    for (int i = 0; i < 10 && ent->r.currentOrigin[0] > -150.0f; i++)
        RunFrame(ent);
    // The frame that crossed the pane damaged it and went on beyond it.
    EXPECT_EQ(ent->s.eType, ET_MISSILE);
    EXPECT_LT(ent->r.currentOrigin[0], -152.0f);
    EXPECT_EQ(pane->health, 970);
    FlyUntilGone(ent, 20);
    EXPECT_EQ(ent->s.eType, ET_GENERAL);
    EXPECT_NEAR(ent->r.currentOrigin[0], -256.0f, 0.25f);
    EXPECT_EQ(pane->health, 970);
}

}  // namespace
