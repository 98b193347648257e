// Weapon firing on the server: a player's fire event takes the road of its
// weapon type, grenades, rockets and bombs leave along the firing axes with
// their spread, napalm blobs of orphaned missiles, melee against players
// rewound to where they stood when the shot was fired, and the rewind's
// window.
#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace
{
// One zeroed model serves all the weapons the Add helper builds; the tests need its address, not
// its contents.
XModel gunModel{};

// What the roads of a shot were given.
struct ShotCall
{
    // Names the recorder that filled the entry. Fields that recorder is not given keep the
    // defaults below, so read a field only after checking the road.
    std::string road;
    gentity *owner = nullptr;
    gentity *other = nullptr;  // the bullet's attacker, the rocket's target
    // The weapon index on the grenade, rocket and bomb roads. A bullet is not given an index, so
    // there it is only 1 or 0: whether the fire parameters carried a weapon definition.
    int weapon = 0;
    int modelVariant = 0;
    int flag = 0;
    int fuseTime = 0;
    int time = 0;
    float spread = 0.0f;
    float start[3] = {};
    float vec[3] = {};  // velocity or direction
    // On the bomb road this holds the velocity the bomb itself was given.
    float launcherVelocity[3] = {};
    // Set by the grenade recorder alone; it points to a live entity, which stays spawned until a
    // test frees it.
    gentity *launched = nullptr;
};

// The member order matters: RecordDamage fills the struct by position, six values and then two
// zeroed vectors.
struct DamageCall
{
    gentity *target;
    gentity *inflictor;
    gentity *attacker;
    int damage;
    int mod;
    int weapon;
    float point[3];
    float targetOrigin[3];  // where the target stood while it was hurt
};

// Calls are appended in firing order and tests address them by index, so a test that fires in a
// loop has to clear the list before it counts again.
std::vector<ShotCall> g_shots;
std::vector<DamageCall> g_damage;
// The archived origins the rewind may find, by client (none when absent).
std::vector<std::pair<int, std::array<float, 3>>> g_pastOrigins;
std::vector<int> g_pastAsked;

// Records the shot and traces nothing, so a bullet never reaches the damage recorder. Muzzle and
// forward are copied by value, because the parameters belong to the caller and may be gone when
// the test looks.
void RecordBullet(gentity *shooter, float spread, const WeaponFireParams *params, gentity *attacker, int fireTime)
{
    ShotCall call;
    call.road = "bullet";
    call.owner = shooter;
    call.other = attacker;
    call.spread = spread;
    call.time = fireTime;
    call.weapon = params->weaponDef ? 1 : 0;
    Math_CopyVec3(params->muzzle, call.start);
    Math_CopyVec3(params->forward, call.vec);
    g_shots.push_back(call);
}

// Launches a real entity so that what the weapon code does to it shows.
gentity *RecordGrenade(gentity *owner, const float *start, const float *velocity, int weapon, uint8_t modelVariant,
                       bool flag, int fuseTime)
{
    ShotCall call;
    call.road = "grenade";
    call.owner = owner;
    call.weapon = weapon;
    call.modelVariant = modelVariant;
    call.flag = flag;
    call.fuseTime = fuseTime;
    Math_CopyVec3(start, call.start);
    Math_CopyVec3(velocity, call.vec);
    gentity *grenade = G_Spawn();
    // The entity starts with exactly the velocity passed in. Any difference the test later sees in
    // trDelta was therefore added by the weapon code after the launch, such as the thrower's own
    // motion.
    Math_CopyVec3(velocity, grenade->s.lerp.pos.trDelta);
    // Both handles name the owner from the start, so that a caller which clears them afterwards,
    // as the napalm code does for an orphaned missile, leaves a visible change.
    EntHandle_Set(&grenade->r.ownerNum, owner);
    EntHandle_Set(&grenade->missileParent, owner);
    // Has to be set before the push, since the list stores a copy of the record.
    call.launched = grenade;
    g_shots.push_back(call);
    return grenade;
}

// Returns null because no rocket is spawned. The push on the shooter that the rocket test measures
// must therefore happen without a launched entity.
gentity *RecordRocket(gentity *owner, int weapon, const float *start, const float *dir, const float *launcherVelocity,
                      gentity *target, const float *)
{
    ShotCall call;
    call.road = "rocket";
    call.owner = owner;
    call.other = target;
    call.weapon = weapon;
    Math_CopyVec3(start, call.start);
    Math_CopyVec3(dir, call.vec);
    Math_CopyVec3(launcherVelocity, call.launcherVelocity);
    g_shots.push_back(call);
    return nullptr;
}

gentity *RecordBomb(gentity *owner, int weapon, const float *start, const float *dir, const float *velocity,
                    const float *)
{
    ShotCall call;
    call.road = "bomb";
    call.owner = owner;
    call.weapon = weapon;
    Math_CopyVec3(start, call.start);
    Math_CopyVec3(dir, call.vec);
    // Shares the field with the rocket's launcher velocity, so the bomb test reads the plane's
    // speed from launcherVelocity.
    Math_CopyVec3(velocity, call.launcherVelocity);
    g_shots.push_back(call);
    return nullptr;
}

// Notes the blow without taking any health, which lets a test strike the same living victim dozens
// of times.
void RecordDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *, const float *point, int damage,
                  int, int mod, int weapon, int, int, uint32_t, int)
{
    DamageCall call{targ, inflictor, attacker, damage, mod, weapon, {}, {}};
    Math_CopyVec3(point, call.point);
    // Copied during the call, because the rewind is undone before the melee code returns; reading
    // the target later would give its present position.
    Math_CopyVec3(targ->r.currentOrigin, call.targetOrigin);
    g_damage.push_back(call);
}

// Returns 1 and fills the origin when the client has an entry, otherwise 0 with the output
// untouched. The requested time is ignored, so when a test sees a player stay put for the wrong
// age, the decision was made by the rewind code and not here.
int RecordPastOrigin(int clientNum, int, float *out)
{
    g_pastAsked.push_back(clientNum);
    for (const auto &[client, origin] : g_pastOrigins)
    {
        if (client != clientNum)
            continue;
        out[0] = origin[0];
        out[1] = origin[1];
        out[2] = origin[2];
        return 1;
    }
    return 0;
}

// The deploy spot the movement found, when any.
bool g_hasDeploySpot = false;
// Meaningful only while g_hasDeploySpot is true. SetUp resets the flag and leaves these values as
// they were.
float g_deploySpot[3];
float g_deployYaw;

// Answers the same spot for whichever player asks. On failure the outputs are not written, which
// matches a movement that found no mount.
bool RecordDeploySpot(const gentity *, float *position, float *yaw)
{
    if (!g_hasDeploySpot)
        return false;
    Math_CopyVec3(g_deploySpot, position);
    *yaw = g_deployYaw;
    return true;
}

struct TurretCall
{
    std::string weaponName;
    float origin[3];
    gentity *turret;
};
std::vector<TurretCall> g_turrets;
// Turret first, then the player who was put on it.
std::vector<std::pair<gentity *, gentity *>> g_turretUses;

gentity *RecordTurret(uint16_t classname, const float *origin, const char *weaponName)
{
    // Checked here, so that each turret spawned by any test is held to the right classname.
    EXPECT_EQ(classname, scr_const.deployed_turret);
    // The name becomes a std::string, so the record does not depend on the caller's buffer. The
    // turret is a real entity, because the deploy code goes on to turn it and mount the player on
    // it.
    TurretCall call{weaponName, {}, G_Spawn()};
    Math_CopyVec3(origin, call.origin);
    g_turrets.push_back(call);
    return call.turret;
}

// Mounting the turret puts the player on it.
void RecordTurretUse(gentity *turret, gentity *other, gentity *)
{
    g_turretUses.emplace_back(turret, other);
    // 0x300 contains the 0x100 bit, which marks a player as being on a turret and which by itself
    // blocks another deployment.
    other->client->ps.eFlags |= 0x300;
}

// Two players in the box room (a floor at 0, walls at +-256) with weapons
// built in memory; the roads of a shot lead to recorders.
class WeaponFireTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // Dvars outlive a single test, so they are registered only when no earlier test in the
        // process has done it.
        if (!Dvar_Lookup("sv_fps"))
            SV_RegisterDvars();
        // Room() is virtual and is called from here, not from a constructor, so a derived
        // fixture's room is the one that gets built.
        ASSERT_TRUE(mount_.Mount("gfire", "mp_room", TestBsp_BuildFile(Room())));
        // Well above zero, so that subtracting a shot's age, at most a few hundred milliseconds,
        // still gives a positive time.
        level.time = 100000;
        // Fixes the server frame at 1000 / 20 = 50 ms, which is the lower edge of the rewind
        // window the antilag cases probe.
        Dvar_AssignInt(Dvar_Lookup("sv_fps"), 20);
        Dvar_AssignBool(g_antilag, true);

        weapons_.Build();

        // Must be read before the assignment that follows, or TearDown would put the recorders
        // back instead of the real services.
        savedFire_ = g_weaponFireServices;
        // The initialisers go by position, so their order has to match the members of
        // WeaponFireServices.
        g_weaponFireServices = {RecordBullet,     RecordGrenade,    RecordRocket, RecordBomb,     RecordDamage,
                                RecordPastOrigin, RecordDeploySpot, RecordTurret, RecordTurretUse};
        // The recorders write to globals that outlive the fixture; without these clears, one
        // test's calls would be counted in the next.
        g_shots.clear();
        g_damage.clear();
        g_pastOrigins.clear();
        g_pastAsked.clear();
        g_hasDeploySpot = false;
        g_turrets.clear();
        g_turretUses.clear();
    }

    void TearDown() override
    {
        g_weaponFireServices = savedFire_;
        // Players are unlinked while the map is still mounted; the unmount and the base class's
        // own teardown come after.
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
            if (g_entities[i].r.linked)
                SV_RemoveEntityFromWorld(&g_entities[i]);
        weapons_.Restore();
        bgs = nullptr;
        mount_.Unmount();
        GameCoreTest::TearDown();
    }

    // Override this to test in another room; SetUp mounts whatever it returns.
    virtual TestBspMap Room() const { return TestBsp_BoxRoom(); }

    // Returns the index to use as a player's weapon. The edit callback sets just the fields a test
    // cares about, and by default it changes nothing.
    int Add(
        const char *name, const std::function<void(WeaponDef &)> &edit = [](WeaponDef &) {})
    {
        return weapons_.AddOwnSlots(name, &gunModel, edit);
    }

    // A connected, playing player standing on the floor, looking along +x
    // (yaw given) and holding the weapon.
    static gentity *Player(int number, float x, float y, int weapon, float yaw = 0.0f, float pitch = 0.0f)
    {
        gentity *ent = GamePlayer(number);
        G_InitEntityRecord(ent);
        ent->client = &g_clients[number];
        ent->s.eType = ET_PLAYER;
        ent->s.weapon = weapon;
        ent->health = 100;
        ent->takedamage = 1;
        GameClient &client = g_clients[number];
        // Wipes whatever an earlier call left for this number, such as velocity, eFlags or
        // lastStand, so loops can call Player again for a fresh start. All client fields must be
        // set after this line.
        std::memset(&client, 0, sizeof(client));
        client.connected = CON_CONNECTED;
        client.sessionState = SESS_STATE_PLAYING;
        // Gives shots an age of zero. Since that lies below the rewind window, melee is not
        // rewound unless a test moves this time back.
        client.lastServerTime = level.time;
        // Shots follow the bobbed angles, so these have to agree with the view set by StandOnFloor
        // or the player would fire away from where he looks.
        client.viewBobPitch = pitch;
        client.viewBobYaw = yaw;
        PlayerNetState &ps = client.ps;
        ps.clientNum = number;
        StandOnFloor(ps, x, y, yaw, pitch);
        ps.weapon = weapon;
        // Marks the weapon as owned: 32 weapons to a word, so weapon 37 is bit 5 of word 1.
        ps.weapons[weapon >> 5] |= 1 << (weapon & 31);
        // Linked last, once the player state holds the position to link at.
        LinkStandingPlayer(ent);
        return ent;
    }

    // The player's fire event as its movement reports it.
    static void FireEvent(gentity *ent, int event = EV_FIRE_WEAPON)
    {
        // Goes through the event handler instead of calling the weapon code, so the choice of road
        // by event and weapon type is tested too.
        G_HandleClientEvents(&ent->client->ps, ent, event, 0);
    }

    MapMount mount_;
    GameWeaponTable weapons_;
    WeaponFireServices savedFire_{};
};

float AngleBetweenDegrees(const float *a, const float *b)
{
    // Normalises by both lengths, so neither vector may be zero.
    const float c = Math_DotVec3(a, b) / (Math_LengthVec3(a) * Math_LengthVec3(b));
    // Rounding can put the cosine of two parallel vectors slightly above 1, where acos gives NaN
    // and a comparison with the spread would fail.
    return std::acos(c > 1.0f ? 1.0f : c) * 180.0f / MATH_PI;
}
}  // namespace

TEST_F(WeaponFireTest, AFireEventTakesTheRoadOfItsWeaponType)
{
    struct Case
    {
        int type;
        int weaponClass;
        const char *road;  // "" when nothing is launched
        int flag;
        int fuseTime;
    };
    const Case cases[] = {
        {WEAPTYPE_BULLET, 0, "bullet", 0, 0},
        {WEAPTYPE_GRENADE, 5, "grenade", 1, 3500},  // thrown, with the weapon's fuse
        {WEAPTYPE_MINE, 0, "grenade", 1, 3500},     // mines are thrown the same way
        {WEAPTYPE_PROJECTILE, 5, "grenade", 0, 0},  // a launched grenade: flag 0, fuse 0
        {WEAPTYPE_PROJECTILE, 0, "rocket", 0, 0},
        {WEAPTYPE_GAS, 9, "", 0, 0},  // a flame stream, no missile
        {WEAPTYPE_BINOCULARS, 0, "", 0, 0},
        {WEAPTYPE_BOMB, 0, "", 0, 0},
    };
    for (const Case &c : cases)
    {
        // Labels a failure with type and class together: type 3 with class 5 would print 305.
        SCOPED_TRACE(c.type * 100 + c.weaponClass);
        const int weapon = Add("test_weapon_mp", [&](WeaponDef &d) {
            d.weaponType = c.type;
            d.weaponClass = c.weaponClass;
            d.fuseTime = c.fuseTime;
            // Differs from the cases' fuses, so a player's throw that wrongly took the AI fuse
            // would show as 99.
            d.aifuseTime = 99;
            d.projectileSpeed = 1000;
        });
        gentity *ent = Player(0, 0, 0, weapon);
        // A drop error's recovery shuts the server down: nothing may stay linked.
        SV_RemoveEntityFromWorld(ent);
        // A time other than level.time tells the two clocks apart: the bullet must carry 99850,
        // not 100000.
        g_clients[0].lastServerTime = level.time - 150;
        g_shots.clear();
        CapturedError error;
        {
            PrintCapture capture;
            error = Test_CaptureError([&] { FireEvent(ent); });
            // Binoculars and bombs launch nothing but print a message with the weapon's name. The
            // flame stream also launches nothing, yet must stay silent.
            const bool warned = capture.Text().find("test_weapon_mp") != std::string::npos;
            EXPECT_EQ(warned, c.type == WEAPTYPE_BINOCULARS || c.type == WEAPTYPE_BOMB);
        }
        EXPECT_FALSE(error.raised) << error.message;
        if (!c.road[0])
        {
            EXPECT_TRUE(g_shots.empty());
            continue;
        }
        ASSERT_EQ(g_shots.size(), 1u);
        const ShotCall &shot = g_shots[0];
        EXPECT_EQ(shot.road, c.road);
        EXPECT_EQ(shot.owner, ent);
        if (shot.road == "bullet")
        {
            EXPECT_EQ(shot.other, ent);              // the player is the attacker
            EXPECT_EQ(shot.time, level.time - 150);  // the client's time under antilag
        }
        else if (shot.road == "grenade")
        {
            EXPECT_EQ(shot.weapon, weapon);
            EXPECT_EQ(shot.flag, c.flag);
            EXPECT_EQ(shot.fuseTime, c.fuseTime);
            // The 0x20000 flag separates a grenade launched by a projectile weapon from one thrown
            // by hand or laid as a mine.
            EXPECT_EQ((shot.launched->flags & 0x20000) != 0, c.type == WEAPTYPE_PROJECTILE);
            // The recorder spawned a real entity, so it is released before the next case.
            G_FreeEntity(shot.launched);
        }
        // Every road starts at the eye and goes along the view (+x).
        EXPECT_NEAR(shot.start[0], 0.0f, 1.0f);
        EXPECT_GT(shot.start[2], 40.0f);
        EXPECT_GT(shot.vec[0], 0.0f);
        EXPECT_NEAR(shot.vec[1], 0.0f, 1e-3f);
    }
}

TEST_F(WeaponFireTest, AnUnknownWeaponTypeIsADropErrorThatNamesTheWeapon)
{
    // The type 9 has to appear in the message together with the weapon's name.
    const int weapon = Add("odd_mp", [](WeaponDef &d) { d.weaponType = 9; });
    gentity *ent = Player(0, 0, 0, weapon);
    // The error's recovery shuts the server down: nothing may stay linked.
    SV_RemoveEntityFromWorld(ent);
    const CapturedError error = Test_CaptureError([&] { FireEvent(ent); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("Unknown weapon type 9 for odd_mp"), std::string::npos) << error.message;
}

TEST_F(WeaponFireTest, BulletSpreadFollowsAimFractionFromHipOrSights)
{
    const int rifle = Add("m16_mp", [](WeaponDef &d) {
        d.weaponType = WEAPTYPE_BULLET;
        d.hipSpreadStandMin = 2.0f;
        d.hipSpreadMax = 6.0f;
        d.adsSpread = 1.0f;
    });
    gentity *ent = Player(0, 0, 0, rifle);
    GameClient &client = g_clients[0];
    // Half way between the steady spread and the maximum. Hip and sights start from different
    // minimums but share hipSpreadMax as their upper end.
    client.aimSpreadFraction = 0.5f;
    FireEvent(ent);
    client.ps.fWeaponPosFrac = 1.0f;
    FireEvent(ent);
    client.ps.fWeaponPosFrac = 0.99f;  // not fully down the sights: the hip spread
    // The last-shot event has to take the same road as an ordinary shot.
    FireEvent(ent, EV_FIRE_WEAPON_LASTSHOT);
    ASSERT_EQ(g_shots.size(), 3u);
    EXPECT_FLOAT_EQ(g_shots[0].spread, 4.0f);  // 2 + (6 - 2) * 0.5
    EXPECT_FLOAT_EQ(g_shots[1].spread, 3.5f);  // 1 + (6 - 1) * 0.5
    EXPECT_FLOAT_EQ(g_shots[2].spread, 4.0f);

    // A player on a turret that it actively uses fires nothing here.
    client.ps.eFlags = 0x100;
    ent->active = 1;
    FireEvent(ent, EV_FIRE_WEAPON_MOUNTED_MG);
    // The count is still three, so the mounted event recorded no shot.
    EXPECT_EQ(g_shots.size(), 3u);
}

TEST_F(WeaponFireTest, ShotsGoAlongTheBobbedViewAndABrokenBobFallsBackToTheView)
{
    const int rifle = Add("m16_mp", [](WeaponDef &d) { d.weaponType = WEAPTYPE_BULLET; });
    gentity *ent = Player(0, 0, 0, rifle, 90.0f);
    GameClient &client = g_clients[0];
    // Negative pitch points up. With yaw 90 and 30 degrees of lift the direction is (0, cos 30,
    // sin 30), about (0, 0.866, 0.5).
    client.viewBobPitch = -30.0f;  // the bob lifts the shot above the view
    FireEvent(ent);
    client.viewBobPitch = std::nanf("");
    FireEvent(ent);
    // The pitch is made valid again, so that the infinite yaw is the only broken angle and must
    // trigger the fallback by itself.
    client.viewBobPitch = 0.0f;
    client.viewBobYaw = INFINITY;
    FireEvent(ent);
    ASSERT_EQ(g_shots.size(), 3u);
    EXPECT_NEAR(g_shots[0].vec[1], std::cos(30.0f * MATH_PI / 180.0f), 1e-4f);
    EXPECT_NEAR(g_shots[0].vec[2], 0.5f, 1e-4f);
    // Both broken shots must go along the plain view, yaw 90 and pitch 0, which is (0, 1, 0).
    for (int shot = 1; shot < 3; shot++)
    {
        EXPECT_NEAR(g_shots[shot].vec[0], 0.0f, 1e-4f);
        EXPECT_NEAR(g_shots[shot].vec[1], 1.0f, 1e-4f);
        EXPECT_NEAR(g_shots[shot].vec[2], 0.0f, 1e-4f);
    }
}

TEST_F(WeaponFireTest, ThrownGrenadesAddForwardSpeedAndThePlayersOwnVelocity)
{
    const int frag = Add("frag_grenade_mp", [](WeaponDef &d) {
        d.weaponType = WEAPTYPE_GRENADE;
        d.projectileSpeed = 600;
        d.projectileSpeedUp = 100;
        d.projectileSpeedForward = 50;
        d.fuseTime = 3000;
        d.aifuseTime = 5000;
    });
    gentity *ent = Player(0, 0, 0, frag, 90.0f);  // looking along +y
    ent->client->ps.velocity[0] = 30.0f;          // across the throw: not added
    ent->client->ps.velocity[1] = 200.0f;
    FireEvent(ent);
    ASSERT_EQ(g_shots.size(), 1u);
    const ShotCall &shot = g_shots[0];
    EXPECT_NEAR(shot.vec[0], 0.0f, 1e-3f);
    EXPECT_NEAR(shot.vec[1], 650.0f, 1e-2f);  // 600 along the view, 50 more horizontally
    EXPECT_NEAR(shot.vec[2], 100.0f, 1e-3f);
    // The player's velocity along the unit throw direction joins the grenade's.
    const float len = std::sqrt(650.0f * 650.0f + 100.0f * 100.0f);
    // Length is about 657.65, so the player's 200 along +y gives 200 x 650 / 657.65 = 197.67 along
    // the throw. Split again by the throw's direction, this adds 195.38 to y and 30.06 to z, for
    // about 845.38 and 130.06.
    const float along = 200.0f * 650.0f / len;
    EXPECT_NEAR(shot.launched->s.lerp.pos.trDelta[1], 650.0f + along * 650.0f / len, 0.05f);
    EXPECT_NEAR(shot.launched->s.lerp.pos.trDelta[2], 100.0f + along * 100.0f / len, 0.05f);
    // The throw has no x component, so the player's 30 sideways adds nothing to the projection and
    // does not drift the grenade.
    EXPECT_NEAR(shot.launched->s.lerp.pos.trDelta[0], 0.0f, 1e-3f);

    // An entity without a client gets the AI fuse and no velocity of its own.
    WeaponFireParams params{};
    // Only forward is filled in. The horizontal speed is then 600 + 50 = 650 along +x, and with no
    // client nothing is added to it.
    params.forward[0] = 1.0f;
    params.weaponDef = BG_GetWeaponDef(frag);
    gentity *thrower = G_Spawn();
    G_ThrowGrenade(thrower, frag, 2, &params);
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(g_shots[1].fuseTime, 5000);
    EXPECT_EQ(g_shots[1].modelVariant, 2);
    EXPECT_FLOAT_EQ(g_shots[1].launched->s.lerp.pos.trDelta[0], 650.0f);
}

TEST_F(WeaponFireTest, OffhandThrowsTheOffhandOrACaughtGrenadeAsAFrag)
{
    // The offhand event names no weapon for a caught grenade and the test still expects this one,
    // so it has to be in the table beforehand.
    const int frag = Add("frag_grenade_mp", [](WeaponDef &d) { d.weaponType = WEAPTYPE_GRENADE; });
    const int smoke = Add("smoke_grenade_mp", [](WeaponDef &d) { d.weaponType = WEAPTYPE_GRENADE; });
    const int rifle = Add("m16_mp");
    gentity *ent = Player(0, 0, 0, rifle);
    PlayerNetState &ps = ent->client->ps;
    ps.offHandIndex = smoke;
    // Different variants for the two grenades show that the model is looked up by the weapon
    // actually thrown.
    ps.weaponModels[smoke] = 3;
    ps.weaponModels[frag] = 1;
    G_HandleClientEvents(&ps, ent, EV_USE_OFFHAND, 0);
    // The offhand slot still holds the smoke grenade, so a set throwBackGrenadeOwner has to take
    // precedence over it.
    ps.throwBackGrenadeOwner = 5;
    G_HandleClientEvents(&ps, ent, EV_USE_OFFHAND, 0);
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(g_shots[0].weapon, smoke);
    EXPECT_EQ(g_shots[0].modelVariant, 3);
    EXPECT_EQ(g_shots[1].weapon, frag);
    EXPECT_EQ(g_shots[1].modelVariant, 1);
}

TEST_F(WeaponFireTest, RocketsSpreadWithinTheirAngleAndPushTheShooterBackButNeverUp)
{
    const int launcher = Add("rpg_mp", [](WeaponDef &d) { d.weaponType = WEAPTYPE_PROJECTILE; });
    gentity *ent = Player(0, 0, 0, launcher);
    PlayerNetState &ps = ent->client->ps;
    struct Case
    {
        float angles[3];
        float spread;
        float velocityAfter[3];  // from a standing start
    };
    // The sine and cosine of 45 degrees; a push of 64 along that slope is about 45.25 on each of
    // the two axes.
    const float h = std::sqrt(0.5f);
    // The push is 64 against the firing direction. For pitch -30 and yaw 45 the horizontal parts
    // are cos 30 x cos 45 = 0.612372 and the vertical is 0.5, giving -32. Firing straight down
    // would push up by 64, but the upward part is dropped, so nothing remains.
    const Case cases[] = {
        {{0, 0, 0}, 0.0f, {-64, 0, 0}},
        {{90, 0, 0}, 0.0f, {0, 0, 0}},  // straight down: no push upward
        {{-45, 0, 0}, 0.0f, {-64 * h, 0, -64 * h}},
        {{0, 90, 0}, 10.0f, {0, -64, 0}},
        {{-30, 45, 0}, 3.0f, {-64 * 0.612372f, -64 * 0.612372f, -32}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.spread);
        WeaponFireParams params{};
        Math_AnglesToVectors(c.angles, params.forward, params.right, params.up);
        params.weaponDef = BG_GetWeaponDef(launcher);
        const float launcherVelocity[3] = {1, 2, 3};
        // The spread is random, so one shot could fall within the angle by chance; twenty make a
        // cone that is too wide likely to show.
        for (int shot = 0; shot < 20; shot++)
        {
            // Pushes add up, so the velocity is reset before each shot to keep the expected value
            // that of a single push.
            ps.velocity[0] = ps.velocity[1] = ps.velocity[2] = 0.0f;
            g_shots.clear();
            // Called directly so that the spread can be given as an argument instead of coming
            // from the weapon and the player's aim.
            G_FireRocketWeapon(ent, launcher, c.spread, &params, launcherVelocity, nullptr, nullptr);
            ASSERT_EQ(g_shots.size(), 1u);
            EXPECT_NEAR(Math_LengthVec3(g_shots[0].vec), 1.0f, 1e-4f);
            EXPECT_LE(AngleBetweenDegrees(g_shots[0].vec, params.forward), c.spread + 0.01f);
            EXPECT_FLOAT_EQ(g_shots[0].launcherVelocity[2], 3.0f);
            // The tolerance is far tighter than a 10 degree spread would allow, so the push has to
            // follow the firing axis and not the scattered rocket direction.
            for (int axis = 0; axis < 3; axis++)
                EXPECT_NEAR(ps.velocity[axis], c.velocityAfter[axis], 1e-3f);
        }
    }

    // Bombs spread the same way and take the launcher velocity as their own;
    // the dropping entity is not pushed.
    WeaponFireParams params{};
    const float down[3] = {90, 0, 0};
    Math_AnglesToVectors(down, params.forward, params.right, params.up);
    const float planeVelocity[3] = {300, 0, 0};
    // A value other than zero, so both an added push and a reset of the velocity would be noticed.
    ps.velocity[0] = 5.0f;
    g_shots.clear();
    G_FireBombWeapon(ent, launcher, 0.0f, &params, planeVelocity, nullptr, nullptr);
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_EQ(g_shots[0].road, "bomb");
    EXPECT_NEAR(g_shots[0].vec[2], -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(g_shots[0].launcherVelocity[0], 300.0f);
    EXPECT_FLOAT_EQ(ps.velocity[0], 5.0f);
}

TEST_F(WeaponFireTest, NapalmBlobsScatterBackwardsAndThoseOfAnOrphanHaveNoOwner)
{
    // G_SpawnNapalmBlobs is given no weapon, yet its blobs must carry this index, so the weapon
    // has to exist before the call.
    const int napalm = Add("napalmblob_mp", [](WeaponDef &d) {
        d.projectileSpeed = 800;
        d.projectileSpeedUp = 40;
    });
    level.initializing = 0;
    gentity *missile = G_Spawn();
    const float origin[3] = {10, 20, 30};
    const float angles[3] = {0, 90, 0};  // flying along +y
    Math_CopyVec3(origin, missile->r.currentOrigin);
    Math_CopyVec3(angles, missile->r.currentAngles);

    G_SpawnNapalmBlobs(missile, 6);
    ASSERT_EQ(g_shots.size(), 6u);
    for (const ShotCall &blob : g_shots)
    {
        EXPECT_EQ(blob.weapon, napalm);
        EXPECT_EQ(blob.flag, 0);
        EXPECT_EQ(blob.fuseTime, 0);
        EXPECT_EQ(blob.owner, missile);
        for (int axis = 0; axis < 3; axis++)
        {
            // The scatter is a box of 36 units around the missile on each axis, with the lower
            // bound included and the upper one not.
            EXPECT_GE(blob.start[axis], origin[axis] - 36.0f);
            EXPECT_LT(blob.start[axis], origin[axis] + 36.0f);
        }
        EXPECT_NEAR(blob.vec[0], 0.0f, 1e-3f);
        // 800 / 8 = 100 and 800 / 4 = 200, so the speed along y lies between -200, not reached,
        // and -100, which may occur.
        EXPECT_LE(blob.vec[1], -100.0f);  // backwards at 1/8 to 1/4 of 800
        EXPECT_GT(blob.vec[1], -200.0f);
        EXPECT_FLOAT_EQ(blob.vec[2], 40.0f);
        // The recorder set both handles to the launching missile, so null here means they were
        // cleared after the launch.
        EXPECT_EQ(EntHandle_Target(blob.launched->r.ownerNum), nullptr);
        EXPECT_EQ(EntHandle_Target(blob.launched->missileParent), nullptr);
    }

    // A missile with a parent launches its blobs from the parent, who keeps them.
    gentity *shooter = G_Spawn();
    EntHandle_Set(&missile->missileParent, shooter);
    g_shots.clear();
    G_SpawnNapalmBlobs(missile, 2);
    ASSERT_EQ(g_shots.size(), 2u);
    EXPECT_EQ(g_shots[0].owner, shooter);
    EXPECT_EQ(EntHandle_Target(g_shots[0].launched->r.ownerNum), shooter);
}

TEST_F(WeaponFireTest, TheRewindMovesPlayingPlayersWithinItsWindowAndRestoresThem)
{
    const int rifle = Add("m16_mp");
    Player(0, 0, 0, rifle);
    gentity *target = Player(1, 100, 0, rifle);
    gentity *watcher = Player(2, -100, 0, rifle);
    gentity *unarchived = Player(3, -100, 100, rifle);
    // This client does have an archived origin, so its spectator state is the only thing that can
    // keep it in place. Client 3 is the reverse: playing, but with nothing archived.
    g_clients[2].sessionState = SESS_STATE_SPECTATOR;
    g_pastOrigins = {{1, {120, 40, 0.125f}}, {2, {-120, 0, 0.125f}}};

    struct Case
    {
        int age;  // level time minus the shot's time
        bool antilag;
        bool moves;
    };
    // Together the cases pin the window to ages above 50 and up to 400 ms: 51 and 400 move the
    // target, 50 and 401 do not. Turning antilag off stops an age of 200 that otherwise works.
    const Case cases[] = {
        {200, true, true},   {400, true, true},
        {51, true, true},    {50, true, false},  // one server frame at 20 frames a second
        {30, true, false},   {401, true, false},
        {420, true, false},  {-200, true, false},  // a time in the future
        {200, false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.age);
        Dvar_AssignBool(g_antilag, c.antilag);
        AntilagState state;
        G_AntilagRewind(level.time - c.age, &state);
        EXPECT_FLOAT_EQ(target->r.currentOrigin[0], c.moves ? 120.0f : 100.0f);
        EXPECT_FLOAT_EQ(target->r.currentOrigin[1], c.moves ? 40.0f : 0.0f);
        // The state is indexed by client number and marks who was displaced.
        EXPECT_EQ(state.moved[1], c.moves ? 1 : 0);
        EXPECT_EQ(state.moved[2], 0);  // spectators stay
        EXPECT_EQ(state.moved[3], 0);  // nothing archived: stays
        EXPECT_FLOAT_EQ(watcher->r.currentOrigin[0], -100.0f);
        EXPECT_FLOAT_EQ(unarchived->r.currentOrigin[0], -100.0f);
        // A moved player must be linked again at the old position, or traces made during the
        // rewind would miss him.
        EXPECT_TRUE(target->r.linked);
        // The restore runs even when nothing moved, and must then leave positions and links alone.
        G_AntilagRestore(&state);
        EXPECT_FLOAT_EQ(target->r.currentOrigin[0], 100.0f);
        EXPECT_FLOAT_EQ(target->r.currentOrigin[1], 0.0f);
        EXPECT_TRUE(target->r.linked);
    }

    // The oldest and newest times a client can claim never wrap into the window.
    Dvar_AssignBool(g_antilag, true);
    // For INT_MIN the age is 100000 + 2147483648, which does not fit a 32-bit int. For INT_MAX it
    // is -2147383647, a time in the future. Neither may count as being inside the window.
    for (const int time : {INT_MIN, INT_MAX})
    {
        AntilagState state;
        G_AntilagRewind(time, &state);
        EXPECT_EQ(state.moved[1], 0);
        G_AntilagRestore(&state);
    }
}

TEST_F(WeaponFireTest, MeleeHitsAPlayerWhereHeStoodWhenTheBlowWasStruck)
{
    const int knife = Add("knife_mp", [](WeaponDef &d) { d.meleeDamage = 135; });
    const int bayonet = Add("bayonet_mp", [](WeaponDef &d) {
        d.meleeDamage = 100;
        d.bayonet = 1;
    });
    gentity *attacker = Player(0, 0, 0, knife);
    // Now well off to the side, so a hit is possible only at the archived position.
    gentity *victim = Player(1, 200, 100, knife);
    const float range = Dvar_GetFloat(player_meleeRange);
    // Keeps the rewound victim more than 20 units ahead of the attacker, whatever range the dvar
    // holds.
    ASSERT_GT(range, 30.0f);
    // 200 ms ago the victim stood just ahead, within the melee range.
    g_pastOrigins = {{1, {range - 10.0f, 0, 0.125f}}};
    // An age of 200 ms lies inside the window, which is what brings the rewind into play.
    g_clients[0].lastServerTime = level.time - 200;

    std::vector<int> damages;
    // The damage has a random part of 0 to 4. Repeating the blow lets the test check both bounds
    // and that the value really varies.
    for (int blow = 0; blow < 40; blow++)
    {
        g_damage.clear();
        G_HandleClientEvents(&attacker->client->ps, attacker, EV_FIRE_MELEE, 0);
        // One blow hurts its victim once, however many traces the swing needs.
        ASSERT_EQ(g_damage.size(), 1u);
        const DamageCall &hit = g_damage[0];
        EXPECT_EQ(hit.target, victim);
        EXPECT_EQ(hit.inflictor, attacker);
        EXPECT_EQ(hit.attacker, attacker);
        EXPECT_EQ(hit.mod, MOD_MELEE);
        // Melee passes -1 in place of a weapon index.
        EXPECT_EQ(hit.weapon, -1);
        EXPECT_FLOAT_EQ(hit.targetOrigin[0], range - 10.0f);  // rewound while hurt
        damages.push_back(hit.damage);
        // ... and back where he is now afterwards.
        EXPECT_FLOAT_EQ(victim->r.currentOrigin[0], 200.0f);
        EXPECT_FLOAT_EQ(victim->r.currentOrigin[1], 100.0f);
    }
    for (const int damage : damages)
    {
        EXPECT_GE(damage, 135);
        EXPECT_LE(damage, 139);
    }
    EXPECT_NE(*std::min_element(damages.begin(), damages.end()), *std::max_element(damages.begin(), damages.end()));

    // Without the rewind the blow finds nobody ahead.
    g_clients[0].lastServerTime = level.time;
    g_damage.clear();
    // At an age of zero there is no rewind and the victim stands at (200, 100), so the result is
    // null and no damage is done.
    EXPECT_EQ(G_PlayerMelee(attacker, level.time), nullptr);
    EXPECT_TRUE(g_damage.empty());

    // A bayonet blow is of its own kind, still the melee damage plus 0 to 4.
    attacker->s.weapon = bayonet;
    // Changed along with the entity's own weapon, so the two records of what the player holds
    // agree.
    attacker->client->ps.weapon = bayonet;
    g_pastOrigins = {{1, {range - 10.0f, 0, 0.125f}}};
    g_damage.clear();
    // The age is passed as an argument here, so lastServerTime, now equal to level.time, plays no
    // part.
    EXPECT_EQ(G_PlayerMelee(attacker, level.time - 200), victim);
    ASSERT_EQ(g_damage.size(), 1u);
    EXPECT_EQ(g_damage[0].mod, MOD_BAYONET);
    EXPECT_GE(g_damage[0].damage, 100);
    EXPECT_LE(g_damage[0].damage, 104);
}

TEST_F(WeaponFireTest, MeleeWithoutWidthOrHeightIsOneTraceStraightAhead)
{
    const int knife = Add("knife_mp", [](WeaponDef &d) { d.meleeDamage = 50; });
    // A bare entity without a client, which shows that the melee function works from the given
    // parameters alone.
    gentity *attacker = G_Spawn();
    // Off to the side of the line ahead, but inside the swing's corners.
    gentity *victim = Player(1, 60, 20, knife);
    WeaponFireParams params{};
    // The axes of a view along +x: right is -y and up is +z, so the victim at y 20 stands to the
    // left.
    params.forward[0] = 1.0f;
    params.right[1] = -1.0f;
    params.up[2] = 1.0f;
    params.muzzle[2] = 40.0f;
    params.weaponDef = BG_GetWeaponDef(knife);
    // The victim is to be found where he stands now, so the rewind is kept out of it.
    Dvar_AssignBool(g_antilag, false);

    EXPECT_EQ(G_MeleeWithAntilag(attacker, &params, 80.0f, 0.0f, 0.0f, level.time), nullptr);
    EXPECT_TRUE(g_damage.empty());
    // The same blow with a width of 30 and a height of 10 also tries lines beside the centre one,
    // and one of those reaches the victim.
    EXPECT_EQ(G_MeleeWithAntilag(attacker, &params, 80.0f, 30.0f, 10.0f, level.time), victim);
    ASSERT_EQ(g_damage.size(), 1u);
    EXPECT_GE(g_damage[0].damage, 50);
    EXPECT_LE(g_damage[0].damage, 54);

    // The world is struck but never hurt.
    g_damage.clear();
    // Out of the world, he can no longer stop the trace, which runs on to the wall at x 256,
    // within the 400 range. The result is then the world entity, not null.
    SV_RemoveEntityFromWorld(victim);
    EXPECT_EQ(G_MeleeWithAntilag(attacker, &params, 400.0f, 0.0f, 0.0f, level.time), &g_entities[ENTITYNUM_WORLD]);
    EXPECT_TRUE(g_damage.empty());
}

namespace
{
// Rests in the room ahead (+x) of rows of players: sandbags 16 deep of tops
// 16, 36 and 50 at y -140, -180 and -220, and a wall 4 thick with top 36 at
// y 180.
class DeployTest : public WeaponFireTest
{
protected:
    TestBspMap Room() const override
    {
        // The rests are added to the plain box room, so the floor and outer walls stay. All four
        // have their front face at x 40, and their rows do not overlap in y.
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.push_back({{40, -160, 0}, {56, -120, 16}, 0, {}, 0});
        room.brushes.push_back({{40, -200, 0}, {56, -160, 36}, 0, {}, 0});
        room.brushes.push_back({{40, -240, 0}, {56, -200, 50}, 0, {}, 0});
        room.brushes.push_back({{40, 160, 0}, {44, 200, 36}, 0, {}, 0});
        return room;
    }

    // A different turret weapon for each stance lets a test tell by name which one the code chose.
    int Mountable()
    {
        return Add("mg_bipod_mp", [](WeaponDef &d) {
            d.mountableWeapon = 1;
            d.standMountedWeapdef = "mg_stand_turret_mp";
            d.crouchMountedWeapdef = "mg_crouch_turret_mp";
            d.proneMountedWeapdef = "mg_prone_turret_mp";
        });
    }
};
}  // namespace

TEST_F(DeployTest, TheGunRestsOnTheEdgeAheadByItsHeight)
{
    const int mg = Mountable();
    struct Case
    {
        float row;
        float top;
        const char *turretWeapon;
        // For the thin wall the back-off is (1 - 3.8 / 7) x 8 = 3.66, so the gun rests near x
        // 43.56 instead of about 48.
        float restX;  // the edge at x 40, moved on by the back-off
    };
    // A thick rest: the back-off is 8; behind a wall 4 thick (its far side
    // 4.2 from the edge the thin probe stops at) it is (1 - 3.8 / 7) x 8.
    const Case cases[] = {
        {-140, 16, "mg_prone_turret_mp", 40.0f + 8.0f},
        {-180, 36, "mg_crouch_turret_mp", 39.9f + 8.0f},
        {-220, 50, "mg_stand_turret_mp", 39.9f + 8.0f},
        {180, 36, "mg_crouch_turret_mp", 39.9f + (1.0f - 3.8f / 7.0f) * 8.0f},
    };
    // The rest's height decides the stance: 16 gives the prone weapon, 36 the crouching one and 50
    // the standing one.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.row);
        gentity *ent = Player(0, 0, c.row, mg);
        g_hasDeploySpot = true;
        // The spot lies 10 units before the edge and 4 above the top, so the exact resting point
        // has to be found by the deploy code itself.
        const float spot[3] = {30, c.row, c.top + 4};
        Math_CopyVec3(spot, g_deploySpot);
        g_deployYaw = 0.0f;
        g_turrets.clear();
        g_turretUses.clear();
        G_HandleClientEvents(&ent->client->ps, ent, EV_WEAPON_FINISH_DEPLOYING, 0);
        ASSERT_EQ(g_turrets.size(), 1u);
        EXPECT_EQ(g_turrets[0].weaponName, c.turretWeapon);
        // Traces stop a collision epsilon short of the surfaces.
        EXPECT_NEAR(g_turrets[0].origin[0], c.restX, 0.25f);
        EXPECT_NEAR(g_turrets[0].origin[1], c.row, 0.02f);
        // The gun sits on the surface, 4 units below the offered spot.
        EXPECT_NEAR(g_turrets[0].origin[2], c.top, 0.25f);
        gentity *turret = g_turrets[0].turret;
        EXPECT_FLOAT_EQ(turret->r.currentAngles[1], 0.0f);
        ASSERT_EQ(g_turretUses.size(), 1u);
        EXPECT_EQ(g_turretUses[0].first, turret);
        EXPECT_EQ(g_turretUses[0].second, ent);
        ent->client->ps.eFlags = 0;
        SV_RemoveEntityFromWorld(ent);
    }
}

TEST_F(DeployTest, TheSpotIsTheMountTheMovementLastOffered)
{
    gentity *ent = GamePlayer(5);
    ent->client->ps.clientNum = 5;
    // The side state is found by client number, so it has to be that of the number set on the
    // player.
    PlayerMoveSideState *side = BG_PlayerSideState(5);
    const float offered[3] = {120, -40, 36};
    Math_CopyVec3(offered, side->mountOrigin);
    side->mountYaw = 135.0f;
    side->mountAvailable = 0;  // cleared again by the next move's check
    float spot[3] = {};
    float yaw = 0.0f;
    // Calls the real lookup, which the other deploy tests replace with RecordDeploySpot. It must
    // succeed although mountAvailable is 0.
    ASSERT_TRUE(G_PlayerDeploySpot(ent, spot, &yaw));
    // Compared exactly, because the stored mount is to be copied, not computed.
    EXPECT_EQ(spot[0], 120.0f);
    EXPECT_EQ(spot[1], -40.0f);
    EXPECT_EQ(spot[2], 36.0f);
    EXPECT_EQ(yaw, 135.0f);
    // This test gives entity 70 no client, so there is no mount to report.
    EXPECT_FALSE(G_PlayerDeploySpot(&g_entities[70], spot, &yaw));
}

TEST_F(DeployTest, NoGunIsSetUpInMidAirFallingInLastStandOrWithoutAMountableWeapon)
{
    const int mg = Mountable();
    const int rifle = Add("m16_mp");
    g_hasDeploySpot = true;
    const float spot[3] = {30, -180, 40};
    Math_CopyVec3(spot, g_deploySpot);
    // Each entry breaks a single condition on a player who could otherwise deploy, so a refusal
    // can be traced to that condition.
    const std::function<void(gentity *)> blocks[] = {
        [](gentity *ent) { ent->client->ps.groundEntityNum = ENTITYNUM_NONE; },
        [](gentity *ent) { ent->client->ps.velocity[2] = -1.0f; },
        [](gentity *ent) { ent->client->lastStand = 1; },
        [](gentity *ent) { ent->client->ps.eFlags |= 0x100; },
        [&](gentity *ent) { ent->client->ps.weapon = rifle; },
        [](gentity *) { g_hasDeploySpot = false; },
    };
    for (const auto &block : blocks)
    {
        gentity *ent = Player(0, 0, -180, mg);
        // Player() rebuilds the client but not this global, so the flag is raised again before the
        // block runs.
        g_hasDeploySpot = true;
        block(ent);
        EXPECT_EQ(G_DeployMountableWeapon(ent, level.time, 20.0f), 0);
        // The list is not cleared between blocks, so a turret from any of them would fail the rest
        // as well.
        EXPECT_TRUE(g_turrets.empty());
        SV_RemoveEntityFromWorld(ent);
    }
    // The same player standing still on the floor does set it up.
    gentity *ent = Player(0, 0, -180, mg);
    // The last block left the flag false; without this the deployment would be refused for lack of
    // a spot.
    g_hasDeploySpot = true;
    // The counterpart to the refusals: with nothing blocked the call returns 1, so the zeros above
    // came from the blocks and not from the setup.
    EXPECT_EQ(G_DeployMountableWeapon(ent, level.time, 20.0f), 1);
    EXPECT_EQ(g_turrets.size(), 1u);
}
