// Turrets in a box room (floor at 0, walls at +-256): spawning from map keys
// and scripts, the 32 records, who may take a turret, taking and leaving it,
// the used gun's aim, placement of its user and firing, the idle gun's return to rest, the resting
// pitch, the bipod arcs of deployed guns and the heat of a firing turret.
#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "playersim/bg_events.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "tests/support/error_capture.h"
#include "tests/support/game_install.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "animation/animation.h"
#include "tools/writers/anim_file_writer.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Left blank on purpose of use: Add only stores its address, so that a test weapon has a
// gunModel[0] that is not null.
XModel gunModel{};

// One call of the fireBullet service as RecordBullet saw it. The muzzle and direction are copied
// by value, so a shot can be checked after the frame that fired it has ended.
struct BulletShot
{
    gentity *shooter;
    gentity *skip;
    float spread;
    float start[3];
    float dir[3];
};
// Shared by the whole program, so SetUp empties it, and the tests that count shots per case clear
// it again before they start firing.
std::vector<BulletShot> g_bullets;

// Stands in the weapon services in place of the real bullet, so a shot ends here as a record and a
// test can count shots and compare their muzzle and direction. The last argument is not kept.
void RecordBullet(gentity *shooter, float spread, const WeaponFireParams *params, gentity *skip, int)
{
    BulletShot shot{shooter, skip, spread, {}, {}};
    Math_CopyVec3(params->muzzle, shot.start);
    Math_CopyVec3(params->forward, shot.dir);
    g_bullets.push_back(shot);
}

// The deploy spot the movement offers: on the ledge brush of the room.
bool OfferDeploySpot(const gentity *, float *position, float *yaw)
{
    // Ten units short of the ledge's face at x 40, in the middle of its y range -200 to -160, and
    // 4 above its top at 36.
    position[0] = 30.0f;
    position[1] = -180.0f;
    position[2] = 40.0f;
    *yaw = 0.0f;
    return true;
}

// Gives each test a loaded room, a weapon table holding one turret weapon, a recorder in place of
// bullets and a fixed clock. The weapon table and the fire services are globals, so SetUp saves
// them and TearDown puts them back.
class MountedGunTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // The dvars can outlive a single test, so they are registered only when an earlier test in
        // the same process has not done so.
        if (!Dvar_Lookup("sv_fps"))
            SV_RegisterDvars();
        base_ = MakeTempFolder("gturretbase");
        home_ = MakeTempFolder("gturrethome");
        TestBspMap room = TestBsp_BoxRoom();
        room.brushes.push_back({{40, -200, 0}, {56, -160, 36}, 0, {}, 0});  // a ledge to set a bipod on
        const Bytes bytes = TestBsp_BuildFile(room);
        ASSERT_TRUE(
            TestGame_WriteMapBase(base_, {{"maps/mp/mp_room.mapbsp", std::string(bytes.begin(), bytes.end())}}));
        {
            PrintCapture quiet;
            // The map must be in the folder before the file system starts, and the file system
            // must run before LoadClipMap can find the map by its game path.
            TestFs_Start(base_, home_);
        }
        LoadClipMap("maps/mp/mp_room.mapbsp");

        // Saved before slot 0 is replaced below. Only the table's pointers are copied, not the
        // definitions behind them.
        savedCount_ = bg_weaponDefCount;
        std::memcpy(saved_, bg_weaponDefs, sizeof(saved_));
        // A private copy of the default definition. It fills slot 0 and is also the template that
        // Add copies for each new weapon.
        slot0_ = *BG_BuildDefaultWeaponDef();
        bg_weaponDefs[0] = &slot0_;
        // With the count at 0 the next Add takes index 1. Old pointers in higher slots stay in the
        // table but lie beyond the count until they are overwritten.
        bg_weaponDefCount = 0;
        // The whole set of services is kept, so a test may also replace another one, such as
        // deploySpot, and TearDown undoes that too.
        savedFire_ = g_weaponFireServices;
        g_weaponFireServices.fireBullet = RecordBullet;
        g_bullets.clear();
        G_ClearTurrets();

        // The gun: its base at the origin, the aim point 40 up with the butt
        // behind it, the flash 40 ahead and the weapon tag 24 ahead.
        Model("turret_mg", {{"tag_origin", -1, {}},
                            {"tag_aim", 0, {0, 0, 40}},
                            {"tag_butt", 1, {-20, 0, 0}},
                            {"tag_weapon", 1, {24, 0, 0}},
                            {"tag_flash", 1, {40, 0, 0}},
                            {"tag_aim_animated", 1, {}}});
        // The first weapon added, so its index is 1. Most tests reach it by name through the
        // default argument of Turret.
        mg_ = AddTurretWeapon("mg_turret_mp");
        level.initializing = 0;
        level.time = 100000;
        // One 50 ms frame behind. Tests that call game code without UsedFrame or IdleThink see
        // this as the length of the current frame.
        level.previousTime = level.time - 50;
    }

    void TearDown() override
    {
        g_weaponFireServices = savedFire_;
        // The loop below relies on bg_weaponDefCount still counting this test's weapons, so it has
        // to run before the saved count comes back.
        UnlinkAllEntities();
        for (int i = 0; i <= static_cast<int>(bg_weaponDefCount); i++)
            itemRegistered[i] = 0;
        // The definitions added by the test live in the fixture object and die with it, so the
        // table must stop pointing at them here.
        std::memcpy(bg_weaponDefs, saved_, sizeof(saved_));
        bg_weaponDefCount = savedCount_;
        level.spawnVars = SpawnVarSet{};
        G_ClearTurrets();
        CM_ResetClipMap();
        // The search path leads into the two temporary folders, so it is shut down before they are
        // deleted.
        FS_ShutdownSearchPath();
        RemoveTree(base_);
        RemoveTree(home_);
        GameCoreTest::TearDown();
    }

    int Add(const char *name, const std::function<void(WeaponDef &)> &edit)
    {
        // A deque keeps its elements in place when it grows at the end. A vector could move them,
        // and the pointers already stored in bg_weaponDefs would then dangle.
        defs_.emplace_back(slot0_);
        WeaponDef &def = defs_.back();
        // The count is raised first and the result used as the index, so indices start at 1 and
        // slot 0 remains the default weapon.
        const int index = static_cast<int>(++bg_weaponDefCount);
        def.name = name;
        def.gunModel[0] = &gunModel;
        // Ammo and clip slots follow the weapon's own index, so two test weapons do not draw on
        // the same rounds: the second weapon added uses slot 2 for both.
        def.ammoIndex = index;
        def.clipIndex = index;
        def.heatIndex = -1;
        // Runs after the defaults are set, so the caller's values win, and before the definition
        // is put in the table.
        edit(def);
        bg_weaponDefs[index] = &def;
        itemRegistered[index] = 1;
        return index;
    }

    // Right and left arcs 45, top 20, bottom 35; 100 ms between shots.
    int AddTurretWeapon(
        const char *name, const std::function<void(WeaponDef &)> &edit = [](WeaponDef &) {})
    {
        // The caller's edit comes last and may override the values above it, as mg_left_mp does
        // with leftArc 90. Capturing by reference holds because Add calls the function before it
        // returns.
        return Add(name, [&](WeaponDef &d) {
            d.weaponClass = WEAPCLASS_TURRET;
            d.weaponType = WEAPTYPE_BULLET;
            d.rightArc = 45.0f;
            d.leftArc = 45.0f;
            d.topArc = 20.0f;
            d.bottomArc = 35.0f;
            d.damage = 40;
            d.playerSpread = 1.5f;
            d.fireTime = 100;
            edit(d);
        });
    }

    // A turret of the weapon with the gun model, at the point facing the yaw.
    gentity *Turret(float x, float y, float yaw, const char *weapon = "mg_turret_mp", uint16_t classname = 0)
    {
        // The base stands on the floor at z 0, which puts the aim point of the turret_mg model at
        // height 40 and its flash 40 ahead of that.
        const float origin[3] = {x, y, 0.0f};
        gentity *turret =
            G_SpawnTurretEntity(classname ? classname : static_cast<uint16_t>(Str("misc_turret")), origin, weapon);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null check below returns early.
        EXPECT_NE(turret, nullptr);
        if (!turret)
            return nullptr;
        const float angles[3] = {0.0f, yaw, 0.0f};
        G_SetEntityAngles(turret, angles);
        // The flag is raised around the model call alone, so the rest of a test runs as in a level
        // that has already started.
        level.initializing = 1;
        G_SetEntityModelAndRelink(turret, "turret_mg");
        level.initializing = 0;
        return turret;
    }

    // A connected, playing player standing on the floor with the view angles.
    static gentity *Player(int number, float x, float y, float yaw = 0.0f, float pitch = 0.0f)
    {
        gentity *ent = GamePlayer(number);
        G_InitEntityRecord(ent);
        ent->s.number = number;
        ent->health = 100;
        GameClient &client = g_clients[number];
        // Wipes what an earlier case left in the same slot: buttons, perks, grenade time, view
        // lock and flags. Tests therefore set such fields after calling Player, not before.
        std::memset(&client, 0, sizeof(client));
        client.connected = CON_CONNECTED;
        client.sessionState = SESS_STATE_PLAYING;
        std::strcpy(client.clientState.name, "Zed");
        PlayerNetState &ps = client.ps;
        ps.clientNum = number;
        StandOnFloor(ps, x, y, yaw, pitch);
        // Zero would be a real entity number, that of player 0, so the cleared state has to be
        // replaced by the value for no entity.
        ps.viewlocked_entNum = ENTITYNUM_NONE;
        // Linked last, once StandOnFloor has given the player state its position and view.
        LinkStandingPlayer(ent);
        return ent;
    }

    static void SetSpawnVars(const std::vector<std::pair<const char *, const char *>> &vars, bool valid = true)
    {
        // Starts from an empty set so keys of an earlier case cannot remain. With valid false the
        // pairs are still stored but marked as stale, which is what a script's spawn finds.
        level.spawnVars = SpawnVarSet{};
        level.spawnVars.spawnVarsValid = valid ? 1 : 0;
        for (const auto &[key, value] : vars)
        {
            const int i = level.spawnVars.numSpawnVars++;
            level.spawnVars.spawnVars[i][0] = key;
            level.spawnVars.spawnVars[i][1] = value;
        }
    }

    // One server frame of the used turret, dt ms after the last.
    static void UsedFrame(gentity *turret, int dt)
    {
        // The clock moves before the turret runs, so the turret sees a frame of exactly dt ms
        // between previousTime and time. This lets a test choose its own frame rate.
        level.previousTime = level.time;
        level.time += dt;
        G_TurretClientFrame(turret);
    }

    static void IdleThink(gentity *turret, int dt)
    {
        // Steps the clock as UsedFrame does, then calls the think directly, without regard to the
        // turret's thinkTime.
        level.previousTime = level.time;
        level.time += dt;
        G_TurretIdleThink(turret);
    }

    // Events sit in a ring of four and the sequence counts those added, so the newest is one
    // behind it: at sequence 5 it is slot 4 & 3 = 0. At least one event must have been added for
    // the result to mean something.
    static int LastEvent(const PlayerNetState &ps) { return ps.events[(ps.eventSequence - 1) & 3]; }

    std::string base_;
    std::string home_;
    int mg_ = 0;
    WeaponDef slot0_{};
    std::deque<WeaponDef> defs_;
    WeaponDef *saved_[MAX_WEAPON_DEFS]{};
    uint32_t savedCount_ = 0;
    WeaponFireServices savedFire_{};
};
}  // namespace

TEST_F(MountedGunTest, MapKeysOverrideTheWeaponsArcsDamageAndSpreadAndEachArcStaysOnItsSide)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<const char *, const char *>> keys;
        // Chooses the spawn function and also whether the stored keys count as valid.
        bool fromMap;
        float minYaw, maxYaw, minPitch, maxPitch;
        int damage;
        float spread;
    };
    // Right and top arcs become negative minimums, left and bottom arcs positive maximums, and a
    // negative key is cut to 0 instead of crossing over. So rightarc -10 gives a minimum yaw of 0,
    // not 10, toparc 5 gives a minimum pitch of -5, and damage -5 gives 0.
    const Case cases[] = {
        {"the weapon's values", {}, true, -45, 45, -20, 35, 40, 1.5f},
        {"keys of the block",
         {{"rightarc", "-10"},
          {"leftarc", "60"},
          {"toparc", "5"},
          {"bottomarc", "-3"},
          {"damage", "-5"},
          {"playerSpread", "2.5"}},
         true,
         0,
         60,
         -5,
         0,
         0,
         2.5f},
        {"a script's turret ignores stale keys",
         {{"rightarc", "10"}, {"damage", "7"}},
         false,
         -45,
         45,
         -20,
         35,
         40,
         1.5f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<const char *, const char *>> keys = c.keys;
        // Added to each case because SP_turret raises an error without this key.
        keys.emplace_back("weaponinfo", "mg_turret_mp");
        // For the script's turret the keys are present but marked invalid. Were they read, the
        // minimum yaw would be -10 and the damage 7 instead of the weapon's -45 and 40.
        SetSpawnVars(keys, c.fromMap);
        gentity *ent = G_Spawn();
        if (c.fromMap)
            SP_turret(ent);
        else
            G_SpawnTurret(ent, "mg_turret_mp");
        const TurretRecord *t = ent->turret;
        ASSERT_NE(t, nullptr);
        EXPECT_FLOAT_EQ(t->arcMinYaw, c.minYaw);
        EXPECT_FLOAT_EQ(t->arcMaxYaw, c.maxYaw);
        EXPECT_FLOAT_EQ(t->arcMinPitch, c.minPitch);
        EXPECT_FLOAT_EQ(t->arcMaxPitch, c.maxPitch);
        EXPECT_EQ(ent->dmg, c.damage);
        EXPECT_FLOAT_EQ(t->playerSpread, c.spread);
        // The state every new turret starts in.
        EXPECT_EQ(ent->s.weapon, mg_);
        EXPECT_EQ(ent->s.eType, ET_MOUNTED_MG);
        EXPECT_EQ(ent->r.contents, 0x200004);
        EXPECT_EQ(ent->handler, ENT_HANDLER_TURRET_INIT);
        EXPECT_EQ(ent->thinkTime, level.time + 50);
        EXPECT_EQ(ent->health, 100);
        EXPECT_EQ(ent->takedamage, 0);
        EXPECT_EQ(ent->r.linked, 1);
        EXPECT_EQ(t->flags, 3);
        // Minus one means that no player's stance is being kept. Leaving a turret brings the value
        // back to this.
        EXPECT_EQ(t->priorStance, -1);
        // A placeholder until the first think has looked for the ground under the butt. It stays
        // at -90 when nothing is within reach.
        EXPECT_FLOAT_EQ(t->dropPitch, -90.0f);
        G_FreeEntity(ent);
    }
}

TEST_F(MountedGunTest, AMapTurretWithoutOrWithABadWeaponEndsTheMap)
{
    struct Case
    {
        std::vector<std::pair<const char *, const char *>> keys;
        const char *message;
    };
    const Case cases[] = {
        {{}, "no weaponinfo specified for turret"},
        {{{"weaponinfo", "nosuch_mp"}}, "bad weaponinfo 'nosuch_mp' specified for turret"},
    };
    for (const Case &c : cases)
    {
        SetSpawnVars(c.keys);
        gentity *ent = G_Spawn();
        // The capture runs the call and hands the raised error back as a value, so the test goes
        // on after an error that would end the map.
        const CapturedError error = Test_CaptureError([&] { SP_turret(ent); });
        ASSERT_TRUE(error.raised) << c.message;
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        // The error cuts the spawn short and the entity is not freed here, so the records are
        // cleared before the next case.
        G_ClearTurrets();
    }
}

TEST_F(MountedGunTest, ThirtyTwoTurretsAtMostAndAFreedOneMakesRoom)
{
    std::vector<gentity *> turrets;
    // Twelve units apart, the 32 turrets run from x -200 to x 172, which keeps them inside the
    // walls.
    for (int i = 0; i < MAX_TURRETS; i++)
        turrets.push_back(Turret(-200.0f + 12.0f * i, 100.0f, 0.0f));
    // Deployment's road refuses quietly and spawns nothing.
    const int count = level.num_entities;
    const float origin[3] = {0, 0, 0};
    EXPECT_EQ(G_SpawnTurretEntity(scr_const.deployed_turret, origin, "mg_turret_mp"), nullptr);
    // An unchanged count shows that the refusal comes before an entity is taken, so nothing is
    // left over to free.
    EXPECT_EQ(level.num_entities, count);
    // One from the middle is freed, so the free record has to be found, not just counted. The next
    // spawn takes it and the table is full again for the error below.
    G_FreeEntity(turrets[5]);
    EXPECT_NE(G_SpawnTurretEntity(scr_const.deployed_turret, origin, "mg_turret_mp"), nullptr);
    // The map's and the scripts' road ends the map.
    UnlinkAllEntities();
    // Taking an entity still works: the unlinked turrets keep their records, and it is the lack of
    // a record that raises the error.
    gentity *extra = G_Spawn();
    const CapturedError error = Test_CaptureError([&] { G_SpawnTurret(extra, "mg_turret_mp"); });
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("G_SpawnTurret: max number of turrets (32) exceeded"), std::string::npos)
        << error.message;
}

TEST_F(MountedGunTest, DeployingWhenEveryTurretRecordIsTakenIsRefusedAndALeftBipodGunIsFreed)
{
    // The stand, crouch and prone names all lead to the fixture's turret weapon, so deploying
    // spawns an mg_turret_mp whatever the stance.
    const int bipod = Add("mg_bipod_mp", [](WeaponDef &d) {
        d.mountableWeapon = 1;
        d.standMountedWeapdef = "mg_turret_mp";
        d.crouchMountedWeapdef = "mg_turret_mp";
        d.proneMountedWeapdef = "mg_turret_mp";
    });
    g_weaponFireServices.deploySpot = OfferDeploySpot;
    std::vector<gentity *> turrets;
    for (int i = 0; i < MAX_TURRETS; i++)
        turrets.push_back(Turret(-200.0f + 12.0f * i, 100.0f, 0.0f));
    // Level with the middle of the ledge at y -180 and facing +x, toward it.
    gentity *ent = Player(0, 0, -180, 0.0f);
    ent->s.weapon = bipod;
    ent->client->ps.weapon = bipod;
    // Marks the weapon as owned: the upper part of the index picks a 32 bit word and the low five
    // bits the bit in it. Index 2 sets bit 2 of word 0.
    ent->client->ps.weapons[bipod >> 5] |= 1 << (bipod & 31);

    // Starts at a value the call is not expected to return, so a 0 afterwards must have come from
    // the call itself.
    int result = -1;
    const CapturedError error = Test_CaptureError([&] { result = G_DeployMountableWeapon(ent, level.time, 20.0f); });
    EXPECT_FALSE(error.raised) << error.message;
    EXPECT_EQ(result, 0);
    // In these tests a player on a turret has some bit of 0x300 set, so a zero here means that the
    // refusal left him off the gun.
    EXPECT_EQ(ent->client->ps.eFlags & 0x300, 0);

    G_FreeEntity(turrets[0]);
    ASSERT_EQ(G_DeployMountableWeapon(ent, level.time, 20.0f), 1);
    gentity *deployed = G_PlayerTurret(ent);
    ASSERT_NE(deployed, nullptr);
    EXPECT_EQ(deployed->classname, scr_const.deployed_turret);
    // Kept because leaving the gun frees the entity, and the checks then have to look it up by its
    // slot.
    const int number = deployed->s.number;
    {
        PrintCapture quiet;
        G_ClientStopUsingTurret(deployed);
    }
    EXPECT_FALSE(g_entities[number].r.inUse);
    EXPECT_EQ(g_entities[number].turret, nullptr);
}

TEST_F(MountedGunTest, OnlyAPlayerBehindTheGunOnTheGroundWithoutACookedGrenadeMayTakeIt)
{
    gentity *turret = Turret(0, 0, 0.0f);
    struct Case
    {
        const char *what;
        float x, y;
        std::function<void(gentity *)> edit;
        int expected;
    };
    const auto none = [](gentity *) {};
    // The gun faces +x with arcs of 45 on both sides, and what counts is the direction from the
    // player to the gun. From (-40, -30) that is atan(30/40), about 37 degrees, and from (-40,
    // -48) about 50, just outside. Beside it is 90 and in front 180.
    const Case cases[] = {
        {"straight behind", -40, 0, none, 1},
        {"37 degrees off the gun's line", -40, -30, none, 1},
        {"50 degrees off", -40, -48, none, 0},
        {"beside", 0, -40, none, 0},
        {"in front", 40, 0, none, 0},
        {"holding a cooked grenade", -40, 0, [](gentity *p) { p->client->ps.grenadeTimeLeft = 1500; }, 0},
        {"in the air", -40, 0, [](gentity *p) { p->client->ps.groundEntityNum = ENTITYNUM_NONE; }, 0},
        {"while someone uses it", -40, 0, [&](gentity *) { turret->active = 1; }, 0},
    };
    for (const Case &c : cases)
    {
        gentity *player = Player(0, c.x, c.y);
        c.edit(player);
        EXPECT_EQ(G_TurretCanBeUsedBy(turret, player), c.expected) << c.what;
        // The last case marks the turret itself as used, and the turret outlives the loop, so the
        // mark is taken off here. Changes to the player vanish when Player builds him anew.
        turret->active = 0;
        SV_RemoveEntityFromWorld(player);
    }
    // The arc centre follows the turret's yaw and the middle of asymmetric arcs.
    AddTurretWeapon("mg_left_mp", [](WeaponDef &d) {
        // With yaw 90 these arcs cover 90 to 180, so the centre is 135 with 45 to each side. A
        // check centred on the turret's yaw would cover 45 to 135 instead and would accept the
        // last position below.
        d.rightArc = 0.0f;
        d.leftArc = 90.0f;
    });
    gentity *left = Turret(100, 0, 90.0f, "mg_left_mp");
    gentity *player = Player(1, 140, -40);  // toward the turret: 135 degrees, the centre of 90..180
    EXPECT_EQ(G_TurretCanBeUsedBy(left, player), 1);
    const float edge[3] = {100, -40, 0.125f};  // 90: at the arc's edge
    G_SetEntityOrigin(player, edge);
    EXPECT_EQ(G_TurretCanBeUsedBy(left, player), 1);
    const float outside[3] = {60, -40, 0.125f};  // 45: outside
    G_SetEntityOrigin(player, outside);
    EXPECT_EQ(G_TurretCanBeUsedBy(left, player), 0);
}

TEST_F(MountedGunTest, TakingTheGunLocksTheViewWithinItsArcsAndLeavingRestoresStanceAndPlace)
{
    struct Case
    {
        int turretStance;
        int playerFlags;
        int mantleFlags;
        int eFlags;
        int restoredFlags;
        int viewHeight;
        int event;
    };
    // The eFlags follow the turret's stance, while the flags, view height and event after leaving
    // follow the stance the player had before. In the last case the mantle flags alone turn a
    // standing turret's 0x300 into 0x100, yet the player still gets his standing pose back.
    const Case cases[] = {
        {0, 0, 0, 0x300, 0, 60, EV_STANCE_FORCE_STAND},
        {1, PMF_CROUCHED, 0, 0x200, PMF_CROUCHED, 40, EV_STANCE_FORCE_CROUCH},
        {2, PMF_PRONE, 0, 0x100, PMF_PRONE, 11, EV_STANCE_FORCE_PRONE},
        {0, 0, 0x200, 0x100, 0, 60, EV_STANCE_FORCE_STAND},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.turretStance);
        gentity *turret = Turret(0, 0, 30.0f);
        G_SetTurretStance(turret, c.turretStance);
        gentity *player = Player(0, -40, 0, -70.0f + 30.0f, 50.0f);
        PlayerNetState &ps = player->client->ps;
        ps.pm_flags = c.playerFlags;
        ps.mantleState.flags = c.mantleFlags;
        G_TurretUse(turret, player, player);

        EXPECT_EQ(ps.eFlags & 0x300, c.eFlags);
        EXPECT_EQ(ps.viewlocked, 1);
        EXPECT_EQ(ps.viewlocked_entNum, turret->s.number);
        // The tie is held on both sides: the turret names its user in ownerNum and otherEntityNum,
        // the player names the turret in his own otherEntityNum, and active is set on both.
        EXPECT_EQ(EntHandle_Target(turret->r.ownerNum), player);
        EXPECT_EQ(turret->active, 1);
        EXPECT_EQ(player->active, 1);
        EXPECT_TRUE(player->flags & FL_TURRET_OWNER);
        EXPECT_EQ(turret->s.otherEntityNum, 0);
        EXPECT_EQ(player->s.otherEntityNum, turret->s.number);
        EXPECT_TRUE(turret->turret->flags & TURRET_FLAG_NEWLY_TAKEN);
        // Pitch 50 clamps to the bottom arc 35; the relative yaw -70 to the right arc 45.
        EXPECT_FLOAT_EQ(turret->s.lerp.u.turret.gunAngles[0], 35.0f);
        EXPECT_FLOAT_EQ(turret->s.lerp.u.turret.gunAngles[1], -45.0f);
        // Half the arcs around their middle: pitch -20..35, yaw -45..45 about yaw 30.
        EXPECT_FLOAT_EQ(ps.viewAngleClampRange[0], 27.5f);
        // The middle is (-20 + 35) / 2 = 7.5 and the reach (20 + 35) / 2 = 27.5, so base minus and
        // plus range gives back -20 and 35. The yaw base is the turret's world yaw, not an angle
        // relative to the gun.
        EXPECT_FLOAT_EQ(ps.viewAngleClampBase[0], 7.5f);
        EXPECT_FLOAT_EQ(ps.viewAngleClampRange[1], 45.0f);
        EXPECT_FLOAT_EQ(ps.viewAngleClampBase[1], 30.0f);
        // The second player stands 30 degrees off the gun's line, inside its arcs, so he is
        // refused only because the gun is taken.
        EXPECT_EQ(G_TurretCanBeUsedBy(turret, Player(1, -40, 0, 30.0f)), 0);
        SV_RemoveEntityFromWorld(&g_entities[1]);

        ps.origin[0] = 12.0f;  // wherever the turret put the player
        PrintCapture print;
        G_ClientStopUsingTurret(turret);
        EXPECT_NE(print.Text().find("G_ClientStopUsingTurret: Player 0 Zed is unlinking from turret.\n"),
                  std::string::npos);
        // He stood at height 0.125 when he took the gun, and he is put back there plus 1, not at
        // the x of 12 set above.
        ExpectVec3Near(ps.origin, -40.0f, 0.0f, 1.125f, "back where it stood, raised by 1");
        EXPECT_EQ(ps.pm_flags & (PMF_PRONE | PMF_CROUCHED), c.restoredFlags);
        EXPECT_EQ(ps.viewHeightTarget, c.viewHeight);
        EXPECT_EQ(LastEvent(ps), c.event);
        EXPECT_EQ(ps.eFlags & 0x300, 0);
        EXPECT_EQ(ps.viewlocked, 0);
        EXPECT_EQ(ps.viewlocked_entNum, ENTITYNUM_NONE);
        EXPECT_EQ(turret->active, 0);
        EXPECT_EQ(player->active, 0);
        EXPECT_EQ(EntHandle_Target(turret->r.ownerNum), nullptr);
        EXPECT_EQ(turret->turret->priorStance, -1);
        EXPECT_TRUE(turret->r.inUse);  // a map turret stays
        G_FreeEntity(turret);
        SV_RemoveEntityFromWorld(player);
    }
}

TEST_F(MountedGunTest, TheUsedGunFollowsTheViewWithinTheServerPitchLimitsAndTheFlashCarriesTheRest)
{
    gentity *turret = Turret(0, 0, 0.0f);
    gentity *player = Player(0, -40, 0);
    G_TurretUse(turret, player, player);
    PlayerNetState &ps = player->client->ps;
    struct Case
    {
        float pitch, yaw;
        // In each case gun pitch and flash add up to the view's pitch: 40 splits into 15 + 25 and
        // -30 into -10 - 20. The yaw is first brought into the range around 0, so 350 becomes -10,
        // and then held to the arcs, so 60 becomes 45.
        float gunPitch, gunYaw, flash;
    };
    // The limits: 15 down (g_turretServerPitchMin), 10 up (g_turretServerPitchMax).
    const Case cases[] = {
        {40, 60, 15, 45, 25},
        {-30, -20, -10, -20, -20},
        {5, 350, 5, -10, 0},
    };
    // Read after the gun is taken but before its first frame. The bit then differs from this value
    // in all three frames, so it flips once and not on each frame.
    const int toggle = turret->s.lerp.eFlags & 0x2;
    for (const Case &c : cases)
    {
        ps.viewangles[0] = c.pitch;
        ps.viewangles[1] = c.yaw;
        UsedFrame(turret, 50);
        const float *gun = turret->s.lerp.u.turret.gunAngles;
        EXPECT_NEAR(gun[0], c.gunPitch, 1e-4f) << c.pitch;
        EXPECT_NEAR(gun[1], c.gunYaw, 1e-4f) << c.yaw;
        EXPECT_NEAR(gun[2], c.flash, 1e-4f) << c.pitch;
        // Only the first frame after taking the gun toggles bit 2.
        EXPECT_NE(turret->s.lerp.eFlags & 0x2, toggle);
        EXPECT_FALSE(turret->turret->flags & TURRET_FLAG_NEWLY_TAKEN);
    }

    // A user that died, went into last stand or let go is taken off.
    const std::function<void()> ends[] = {
        [&] { player->client->sessionState = SESS_STATE_DEAD; },
        [&] { ps.pm_type = MOVE_LAST_STAND; },
        [&] { player->active = 2; },
    };
    for (const auto &end : ends)
    {
        // On the first pass the player is still the user from the loop above. On the later passes
        // he has been taken off and takes the gun anew.
        G_TurretUse(turret, player, player);
        end();
        PrintCapture quiet;
        UsedFrame(turret, 50);
        EXPECT_EQ(EntHandle_Target(turret->r.ownerNum), nullptr);
        EXPECT_EQ(ps.eFlags & 0x300, 0);
        // Undone so that the state which ended this use does not also end the next one.
        player->client->sessionState = SESS_STATE_PLAYING;
        ps.pm_type = 0;
    }
}

TEST_F(MountedGunTest, HeldFireShootsEveryFireTimeOfRealTimeAtAnyFrameRate)
{
    struct Case
    {
        int frameMs;
        int perks;
        int shots;  // in one second of held fire
    };
    // The first frame shoots at once. With 25 ms frames and 75 ms between shots, frames 0, 3, 6
    // and so on up to 39 fire, which makes 14. With 50 ms frames the same 75 ms ends between two
    // frames, so a shot comes on every second one and the count stays at 10.
    const Case cases[] = {
        {50, 0, 10},
        {25, 0, 10},
        {100, 0, 10},
        {25, 1 << PERK_ROF, 14},  // 75 ms between shots
        {50, 1 << PERK_ROF, 10},  // a shot waits for the frame after its time ran out
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.frameMs);
        gentity *turret = Turret(0, 0, 0.0f);
        gentity *player = Player(0, -40, 0, 10.0f, 5.0f);
        // Set after Player, which clears the whole client.
        player->client->ps.perks = c.perks;
        G_TurretUse(turret, player, player);
        player->client->buttons = BUTTON_ATTACK;
        g_bullets.clear();
        for (int t = 0; t < 1000; t += c.frameMs)
            UsedFrame(turret, c.frameMs);
        EXPECT_EQ(static_cast<int>(g_bullets.size()), c.shots);
        PrintCapture quiet;
        // The turret is freed while in use, which takes the player off it and prints a line, hence
        // the capture above.
        G_FreeEntity(turret);
        SV_RemoveEntityFromWorld(player);
    }
}

TEST_F(MountedGunTest, AShotLeavesAlongTheViewFromTheFlashsDistanceAndMarksTheFrame)
{
    gentity *turret = Turret(0, 0, 0.0f);
    gentity *player = Player(0, -40, 0, 10.0f, 5.0f);
    PlayerNetState &ps = player->client->ps;
    G_TurretUse(turret, player, player);
    player->client->buttons = BUTTON_ATTACK;
    ps.weaponstate = WEAPSTATE_DEPLOYED;
    // This is the weapon in the player's hands, not the turret's own. With the deployed state set,
    // the shot is paid for from its clip, which goes from 30 to 29.
    ps.weapon = Add("mg_bipod_mp", [](WeaponDef &) {});
    ps.ammoclip[BG_WeaponClipIndex(ps.weapon)] = 30;
    UsedFrame(turret, 50);
    ASSERT_EQ(g_bullets.size(), 1u);
    const BulletShot &shot = g_bullets[0];
    EXPECT_EQ(shot.shooter, player);
    EXPECT_EQ(shot.skip, turret);
    EXPECT_FLOAT_EQ(shot.spread, 1.5f);
    float eye[3];
    G_PlayerEyePosition(&ps, eye);
    float forward[3];
    float right[3];
    float up[3];
    Math_AnglesToVectors(ps.viewangles, forward, right, up);
    float flash[3];
    ASSERT_TRUE(G_GetEntityTagOriginByName(turret, scr_const.tag_flash, flash));
    // The shot does not start at the flash tag itself. It starts on the line of sight, as far from
    // the eye as the flash is, so it goes where the player looks even when the gun cannot pitch
    // that far.
    const float reach = Math_DistanceVec3(eye, flash);
    ExpectVec3Near(shot.start, eye[0] + forward[0] * reach, eye[1] + forward[1] * reach, eye[2] + forward[2] * reach,
                   "muzzle", 0.01f);
    ExpectVec3Near(shot.dir, forward[0], forward[1], forward[2], "direction");
    // The value 2 marks a frame with a shot and 1 a frame without one, while 0 means that the view
    // is not locked to a turret.
    EXPECT_EQ(ps.viewlocked, 2);
    EXPECT_TRUE(turret->s.lerp.eFlags & 0x40);
    EXPECT_EQ(turret->s.events[(turret->s.eventSequence - 1) & 3], EV_FIRE_WEAPON_MOUNTED_MG);
    EXPECT_EQ(turret->s.eventParms[(turret->s.eventSequence - 1) & 3], 0);
    EXPECT_EQ(ps.ammoclip[BG_WeaponClipIndex(ps.weapon)], 29);
    // Three times the weapon's fire time of 100 ms.
    EXPECT_EQ(turret->turret->loopSoundTime, 300);
    // The next frame without a shot clears the mark.
    UsedFrame(turret, 50);
    // Fire is still held, but only 50 of the 100 ms between shots have passed.
    EXPECT_EQ(g_bullets.size(), 1u);
    EXPECT_EQ(ps.viewlocked, 1);
    EXPECT_FALSE(turret->s.lerp.eFlags & 0x40);
}

// A gunner sees from the turret's "tag_player": his shots leave from there
// (out to the flash's distance).  On a turret whose model has no such tag
// his eye is 8 above his feet.
TEST_F(MountedGunTest, TheGunnersEyeIsTheTurretsPlayerTagOrEightAboveHisFeet)
{
    // The turret_mg gun with the gunner's eye 50 behind and 20 above the
    // pivot (40 up): at (-50, 0, 60) of a gun at the origin facing +x.
    Model("turret_seat", {{"tag_origin", -1, {}},
                          {"tag_aim", 0, {0, 0, 40}},
                          {"tag_flash", 1, {40, 0, 0}},
                          {"tag_player", 1, {-50, 0, 20}}});
    struct Case
    {
        const char *model;
        float eye[3];
    };
    const Case cases[] = {
        {"turret_seat", {-50.0f, 0.0f, 60.0f}},
        {"turret_mg", {-40.0f, 0.0f, 8.125f}},  // no player tag: the feet at z 0.125
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.model);
        gentity *turret = Turret(0, 0, 0.0f);
        // Turret has already set turret_mg, so the case's model replaces it before the player
        // takes the gun.
        level.initializing = 1;
        G_SetEntityModelAndRelink(turret, c.model);
        level.initializing = 0;
        gentity *player = Player(0, -40, 0);
        PlayerNetState &ps = player->client->ps;
        G_TurretUse(turret, player, player);
        float eye[3];
        G_PlayerEyePosition(&ps, eye);
        ExpectVec3Near(eye, c.eye[0], c.eye[1], c.eye[2], "eye", 0.01f);

        player->client->buttons = BUTTON_ATTACK;
        g_bullets.clear();
        UsedFrame(turret, 50);
        ASSERT_EQ(g_bullets.size(), 1u);
        // Level along +x: from the eye out to the flash's distance.
        const float flash[3] = {40.0f, 0.0f, 40.0f};
        // For the seat model this is the distance from (-50, 0, 60) to (40, 0, 40), about 92.2, so
        // the shot starts near x 42.2 at the eye's height of 60, not at the flash's height of 40.
        const float reach = Math_DistanceVec3(c.eye, flash);
        ExpectVec3Near(g_bullets[0].start, c.eye[0] + reach, c.eye[1], c.eye[2], "muzzle", 0.01f);
        PrintCapture quiet;
        G_FreeEntity(turret);
        SV_RemoveEntityFromWorld(player);
    }
}

TEST_F(MountedGunTest, ASingleShotGunFiresOncePerPress)
{
    AddTurretWeapon("mg_single_mp", [](WeaponDef &d) { d.fireType = 1; });
    gentity *turret = Turret(0, 0, 0.0f, "mg_single_mp");
    gentity *player = Player(0, -40, 0);
    G_TurretUse(turret, player, player);
    player->client->buttons = BUTTON_ATTACK;
    // Half a second of held fire, time enough for five shots from an automatic gun.
    for (int i = 0; i < 10; i++)
        UsedFrame(turret, 50);
    EXPECT_EQ(g_bullets.size(), 1u);
    player->client->buttons = 0;
    UsedFrame(turret, 50);
    player->client->buttons = BUTTON_ATTACK;
    UsedFrame(turret, 50);
    EXPECT_EQ(g_bullets.size(), 2u);
    // Pressing again before the fire time has run out does not shoot.
    player->client->buttons = 0;
    // The release and the new press take 25 ms each, so the press comes 50 ms after the second
    // shot, half way through the fire time.
    UsedFrame(turret, 25);
    player->client->buttons = BUTTON_ATTACK;
    UsedFrame(turret, 25);
    EXPECT_EQ(g_bullets.size(), 2u);
    // Now 100 ms have passed since the second shot, so it is no longer the fire time that holds
    // back a third but the button, which must be let go first.
    UsedFrame(turret, 50);
    EXPECT_EQ(g_bullets.size(), 2u);  // still held since the last shot
}

TEST_F(MountedGunTest, AnIdleGunReturnsToRestAtTwoHundredDegreesASecondOfRealTime)
{
    struct Step
    {
        int dt;
        // The true pitch is gun pitch plus flash, and it and the yaw move by 200 degrees a second:
        // 10 in 50 ms, 20 in 100 ms. The first 50 ms step takes the sum from 40 to 30, held as 25
        // + 5, so the gun's own pitch rises from 15 while the flash shrinks. Neither angle runs
        // past its rest.
        float pitch, yaw, flash;
    };
    struct Case
    {
        const char *what;
        std::vector<Step> steps;
    };
    // From gun pitch 15 with flash 25 (true pitch 40) and yaw 35 toward rest at pitch 0.
    const Case cases[] = {
        {"thinks 50 ms apart", {{50, 25, 25, 5}, {50, 20, 15, 0}, {50, 10, 5, 0}, {50, 0, 0, 0}}},
        {"thinks 100 ms apart", {{100, 20, 15, 0}, {100, 0, 0, 0}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        gentity *turret = Turret(0, 0, 0.0f);
        // The first think has not run, so the record still holds -90. Setting 0 gives the gun a
        // level rest to return to.
        turret->turret->dropPitch = 0.0f;
        // The idle think measures its step from this time, so it has to be the present for the
        // first step to last dt.
        turret->turret->lastThinkTime = level.time;
        float *gun = turret->s.lerp.u.turret.gunAngles;
        gun[0] = 15.0f;
        gun[1] = 35.0f;
        gun[2] = 25.0f;
        // Set as if the gun had just fired, so the check after the loop can see the idle think
        // clear it.
        turret->s.lerp.eFlags |= 0x40;
        for (const Step &s : c.steps)
        {
            IdleThink(turret, s.dt);
            EXPECT_NEAR(gun[0], s.pitch, 1e-3f);
            EXPECT_NEAR(gun[1], s.yaw, 1e-3f);
            EXPECT_NEAR(gun[2], s.flash, 1e-3f);
        }
        EXPECT_FALSE(turret->s.lerp.eFlags & 0x40);
        G_FreeEntity(turret);
    }
}

TEST_F(MountedGunTest, TheFirstThinkFindsTheRestingPitchWhereTheButtMeetsTheGround)
{
    // Aim point 9 above the floor, butt 20 behind: the butt reaches the floor
    // once 20 sin(p) passes 9, first at 27 degrees.
    Model("turret_low", {{"tag_origin", -1, {}}, {"tag_aim", 0, {0, 0, 9}}, {"tag_butt", 1, {-20, 0, 0}}});
    struct Case
    {
        const char *model;
        float yaw;
        float dropPitch;
    };
    // At 26 degrees the butt has dropped 20 sin(26) = 8.77, short of 9, and at 27 it has dropped
    // 9.08. The answer is the first step that reaches the floor, not the exact angle of about
    // 26.7. The turret's yaw makes no difference. On turret_mg the butt can drop by 20 at most and
    // the floor is 40 below.
    const Case cases[] = {
        {"turret_low", 0.0f, -27.0f},
        {"turret_low", 120.0f, -27.0f},
        {"turret_mg", 0.0f, -90.0f},  // 40 up: nothing within reach
    };
    for (const Case &c : cases)
    {
        gentity *turret = Turret(0, 0, c.yaw);
        level.initializing = 1;
        G_SetEntityModelAndRelink(turret, c.model);
        level.initializing = 0;
        // Called directly, in place of waiting for the think time. It also moves the entity on
        // from the handler it was spawned with to the lasting one.
        G_TurretInitThink(turret);
        EXPECT_EQ(turret->handler, ENT_HANDLER_TURRET);
        EXPECT_EQ(turret->thinkTime, level.time + 50);
        EXPECT_FLOAT_EQ(turret->turret->dropPitch, c.dropPitch) << c.model << " " << c.yaw;
        G_FreeEntity(turret);
    }
}

TEST_F(MountedGunTest, ABipodGunBesideAWallNarrowsTheUsersYawClamp)
{
    // In the open the clamp keeps the full arcs; beside the wall at y -256
    // the user's body has no room on the left side (seen from behind the gun).
    struct Case
    {
        float y;
        bool narrowed;
    };
    for (const Case &c : {Case{0.0f, false}, Case{-220.0f, true}})
    {
        SCOPED_TRACE(c.y);
        // The deployed class name, not the weapon, is what makes this a bipod gun: the weapon is
        // the same one the map turrets use.
        gentity *turret = Turret(0, c.y, 0.0f, "mg_turret_mp", scr_const.deployed_turret);
        gentity *player = Player(0, -30, c.y);
        G_TurretUse(turret, player, player);
        const PlayerNetState &ps = player->client->ps;
        // tag_aim to tag_weapon is 24, less the bipod offset 17.
        EXPECT_FLOAT_EQ(turret->s.lerp.u.turret.pivotOffset, 7.0f);
        if (c.narrowed)
        {
            // The clamp must shrink but still leave the user some yaw. The exact width depends on
            // how the body fits beside the wall, so only its bounds are checked.
            EXPECT_LT(ps.viewAngleClampRange[1], 45.0f);
            EXPECT_GT(ps.viewAngleClampRange[1], 0.0f);
        }
        else
        {
            EXPECT_FLOAT_EQ(ps.viewAngleClampRange[1], 45.0f);
            EXPECT_FLOAT_EQ(ps.viewAngleClampBase[1], 0.0f);
        }
        // The turret's own arcs stay.
        EXPECT_FLOAT_EQ(turret->turret->arcMinYaw, -45.0f);
        EXPECT_FLOAT_EQ(turret->turret->arcMaxYaw, 45.0f);
        PrintCapture quiet;
        // Leaving a deployed turret also frees it, so no G_FreeEntity follows as it does for the
        // map turrets.
        G_ClientStopUsingTurret(turret);
        SV_RemoveEntityFromWorld(player);
    }
}

TEST_F(MountedGunTest, AFiringOverheatingTurretHeatsItsRecordUpToFull)
{
    AddTurretWeapon("mg_hot_mp", [](WeaponDef &d) {
        d.overheatWeapon = 1;
        // Heat per second: a 50 ms frame adds 400 * 0.05 = 20.
        d.overheatRate = 400.0f;
    });
    gentity *turret = Turret(0, 0, 0.0f, "mg_hot_mp");
    gentity *player = Player(0, -40, 0);
    G_TurretUse(turret, player, player);
    level.previousTime = level.time - 50;
    G_UpdateWeaponHeat(player);
    EXPECT_FLOAT_EQ(turret->turret->heat, 0.0f);  // not firing
    // Set by hand in place of a real shot, since the heat goes by this mark on the turret.
    turret->s.lerp.eFlags |= 0x40;
    G_UpdateWeaponHeat(player);
    EXPECT_FLOAT_EQ(turret->turret->heat, 20.0f);
    EXPECT_EQ(turret->turret->overheated, 0);
    // The clock is not moved, so each call adds the same 50 ms worth. Five more would bring 20 to
    // 120, and the record stops at 100 and turns overheated.
    for (int i = 0; i < 5; i++)
        G_UpdateWeaponHeat(player);
    EXPECT_FLOAT_EQ(turret->turret->heat, 100.0f);
    EXPECT_EQ(turret->turret->overheated, 1);
}

// Goes the way a running game does, through the map keys, the entity's use handler and the
// player's end of frame, where most other tests call the turret functions themselves.
TEST_F(MountedGunTest, APlayerTakesAMapTurretAndItsEndOfFrameFiresWithinTheArcs)
{
    SetSpawnVars({{"weaponinfo", "mg_turret_mp"}, {"rightarc", "30"}});
    gentity *turret = G_Spawn();
    SP_turret(turret);
    level.spawnVars = SpawnVarSet{};
    level.initializing = 1;
    G_SetEntityModelAndRelink(turret, "turret_mg");
    level.initializing = 0;
    gentity *player = Player(0, -40, 0, -60.0f, 0.0f);
    ASSERT_EQ(G_TurretCanBeUsedBy(turret, player), 1);
    // No think has run yet, so the turret still has its first handler, and that one must offer use
    // as well.
    G_EntityHandler(turret).use(turret, player, player);
    player->client->buttons = BUTTON_ATTACK;
    player->client->lastCmdTime = level.time;
    // The clock is stepped by hand because the turret's frame is reached here through
    // G_FinishClientFrame and not through UsedFrame.
    level.previousTime = level.time;
    level.time += 50;
    G_FinishClientFrame(player);
    ASSERT_EQ(g_bullets.size(), 1u);
    EXPECT_EQ(g_bullets[0].shooter, player);
    // The gun turned as far right as its 30 degree arc lets it.
    EXPECT_FLOAT_EQ(turret->s.lerp.u.turret.gunAngles[1], -30.0f);
    EXPECT_EQ(player->client->ps.viewlocked, 2);
}

TEST_F(MountedGunTest, TheControllerTurnsTheGunsBonesByItsAnglesAroundThePivot)
{
    struct Case
    {
        float pitch, yaw, pivot;
        float flash[3];  // where the flash tag (40 ahead of the aim point at 40 up) ends up
    };
    const float c30 = std::cos(30.0f * static_cast<float>(MATH_DEG2RAD));
    const float s30 = std::sin(30.0f * static_cast<float>(MATH_DEG2RAD));
    // Positive pitch turns the muzzle down: at 30 degrees the flash 40 ahead ends at x 34.6 and
    // height 20. A pivot of 10 carries the aim bone along the same slope, which brings the flash
    // to x 43.3 and height 15.
    const Case cases[] = {
        {0, 0, 0, {40, 0, 40}},
        {0, 90, 0, {0, 40, 40}},
        {30, 0, 0, {40 * c30, 0, 40 - 40 * s30}},
        // A pivot of 10: the aim bone moves by (u cp, 0, -u sp) while it turns.
        {30, 0, 10, {40 * c30 + 10 * c30, 0, 40 - 40 * s30 - 10 * s30}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw << " " << c.pivot);
        gentity *turret = Turret(0, 0, 0.0f);
        // The angles are written straight into the entity's state with no user and no think, so
        // asking for the tag must itself pose the bones from them.
        turret->s.lerp.u.turret.gunAngles[0] = c.pitch;
        turret->s.lerp.u.turret.gunAngles[1] = c.yaw;
        turret->s.lerp.u.turret.pivotOffset = c.pivot;
        float flash[3];
        ASSERT_TRUE(G_GetEntityTagOriginByName(turret, scr_const.tag_flash, flash));
        ExpectVec3Near(flash, c.flash[0], c.flash[1], c.flash[2], "tag_flash", 0.01f);
        G_FreeEntity(turret);
    }
}

TEST_F(MountedGunTest, WithServerSoundsTheLoopPlaysThreeFireTimesAfterAShotThenTheStopSoundOnce)
{
    static SoundAliasList loop{"mg_loop", nullptr, 0};
    static SoundAliasList stop{"mg_stop", nullptr, 0};
    AddTurretWeapon("mg_loud_mp", [](WeaponDef &d) {
        d.loopFireSound = &loop;
        d.stopFireSound = &stop;
    });
    for (const bool serverSound : {false, true})
    {
        SCOPED_TRACE(serverSound);
        Dvar_AssignBool(g_UseServerTurretSound, serverSound);
        gentity *turret = Turret(0, 0, 0.0f, "mg_loud_mp");
        const uint16_t loopIndex = turret->turret->loopFireSound;
        const uint16_t stopIndex = turret->turret->stopFireSound;
        ASSERT_NE(loopIndex, 0);
        ASSERT_NE(stopIndex, 0);
        // Different indices let the checks below tell the loop from the stop sound.
        EXPECT_NE(loopIndex, stopIndex);
        gentity *player = Player(0, -40, 0);
        G_TurretUse(turret, player, player);
        player->client->buttons = BUTTON_ATTACK;
        UsedFrame(turret, 50);  // the shot: 300 ms of loop sound
        player->client->buttons = 0;
        // The loop is still heard in the four frames after the shot, and the fifth, run below,
        // ends it.
        for (int frame = 0; frame < 4; frame++)
        {
            UsedFrame(turret, 50);
            EXPECT_EQ(turret->s.loopSound, serverSound ? loopIndex : 0) << frame;
        }
        // The count before the frame is also the number of the next event, so a new one lands in
        // slot events & 3 and raises the count by one.
        const int events = turret->s.eventSequence;
        UsedFrame(turret, 50);
        EXPECT_EQ(turret->s.loopSound, 0);
        if (serverSound)
        {
            ASSERT_EQ(turret->s.eventSequence, events + 1);
            EXPECT_EQ(turret->s.events[events & 3], EV_SOUND_ALIAS);
            EXPECT_EQ(turret->s.eventParms[events & 3], stopIndex);
        }
        else
            EXPECT_EQ(turret->s.eventSequence, events);
        PrintCapture quiet;
        G_FreeEntity(turret);
        SV_RemoveEntityFromWorld(player);
    }
    // TearDown does not touch this dvar, so it is put back here for the tests that follow.
    Dvar_AssignBool(g_UseServerTurretSound, false);
}

TEST_F(MountedGunTest, FreeingATurretInUseLetsItsUserGoAndReleasesTheRecord)
{
    gentity *turret = Turret(0, 0, 0.0f);
    // Kept because freeing the entity cuts its link to the record, while the record itself stays
    // in place and can still be asked whether it is in use.
    const TurretRecord *record = turret->turret;
    gentity *player = Player(0, -40, 0);
    G_TurretUse(turret, player, player);
    PrintCapture print;
    G_FreeEntity(turret);
    EXPECT_NE(print.Text().find("is unlinking from turret"), std::string::npos);
    const PlayerNetState &ps = player->client->ps;
    EXPECT_EQ(ps.eFlags & 0x300, 0);
    EXPECT_EQ(ps.viewlocked, 0);
    EXPECT_EQ(ps.viewlocked_entNum, ENTITYNUM_NONE);
    EXPECT_EQ(player->active, 0);
    EXPECT_EQ(record->inUse, 0);
    EXPECT_EQ(G_PlayerTurret(player), nullptr);
}

namespace
{
// The user's legs play a turret node of two height layers, each a row of two
// yaw poses (the right arc end, then the left) of one frame whose root motion
// moves back and down from the weapon tag.
class MountedGunPlacementTest : public MountedGunTest
{
protected:
    void SetUp() override
    {
        // Must come first, since it makes the folder for the archive and sets up the weapons and
        // the clock that the tests here share.
        MountedGunTest::SetUp();
        // The poses go in an archive of their own beside the base's.
        const std::vector<ZipTestMember> poses = {
            Pose("p_high_right", -30.0f, -20.0f), Pose("p_high_left", -34.0f, -20.0f),
            Pose("p_low_right", -40.0f, -60.0f), Pose("p_low_left", -44.0f, -60.0f)};
        ASSERT_TRUE(ZipTest_WriteFile(base_ + "/main/zq_01.zqd", poses));
        {
            PrintCapture quiet;
            // Archives are found when the file system starts, so it is started a second time to
            // pick up the one just written.
            TestFs_Start(base_, home_);
        }
        // Six characters are cut off, the folder "xanim/", because animations are looked up by
        // bare name.
        for (const ZipTestMember &pose : poses)
            ASSERT_NE(XAnim_FindPartsOrDefault(pose.name.substr(6).c_str(), XAnim_HunkAlloc), nullptr) << pose.name;
        // 0 root -> 1 the turret node -> 2 high, 3 low -> 4, 5 and 6, 7 poses.
        set_ = XAnimCreateAnims("turretuser", 8, XAnim_HunkAlloc);
        // The numbers after the name are the first child and the count of children. Children lie
        // side by side, so node 2 with first child 4 and count 2 owns nodes 4 and 5, and the right
        // pose has to come before the left one.
        XAnimBlend(set_, 0, "root", 1, 1, 0);
        XAnimBlend(set_, 1, "pb_turret", 2, 2, 0);
        XAnimBlend(set_, 2, "l_high", 4, 2, 0);
        XAnimBlend(set_, 3, "l_low", 6, 2, 0);
        XAnimCreate(set_, 4, "p_high_right");
        XAnimCreate(set_, 5, "p_high_left");
        XAnimCreate(set_, 6, "p_low_right");
        XAnimCreate(set_, 7, "p_low_left");
        XAnim_SetupNodeSync(set_);

        // The current animation data is a global pointer. It is aimed at the level's own copy
        // here, and TearDown returns it after the entries changed below are restored.
        savedBgs_ = bgs;
        bgs = &level_bgs;
        savedSet_ = level_bgs.animSet;
        level_bgs.animSet = set_;
        // Five entries are enough, since the tests change no index above 4.
        for (int i = 0; i < 5; i++)
            savedAnims_[i] = level_bgs.anims[i];
        std::strcpy(level_bgs.anims[1].name, "pb_turret");
        level_bgs.anims[1].flags = ANIMFL_BLEND | ANIMFL_TURRET;
        // The entry for a single pose: it is marked as a turret animation but not as a blend, and
        // its node in the tree has no children. The second test plays it to provoke the error.
        std::strcpy(level_bgs.anims[4].name, "pb_leaf");
        level_bgs.anims[4].flags = ANIMFL_TURRET;
        savedCi_ = level_bgs.clientAnimInfo[0];
    }

    void TearDown() override
    {
        // Undone before the base class runs, while the level's data still points into this test's
        // tree and set.
        level_bgs.clientAnimInfo[0] = savedCi_;
        for (int i = 0; i < 5; i++)
            level_bgs.anims[i] = savedAnims_[i];
        level_bgs.animSet = savedSet_;
        bgs = savedBgs_;
        MountedGunTest::TearDown();
    }

    // A pose of one frame whose root motion moves forward and up.
    static ZipTestMember Pose(const char *name, float forward, float height)
    {
        return {std::string("xanim/") + name, TestAnim_RootMotionPose(forward, height).Build().bytes};
    }

    // Player 0 with a skeleton on the set's tree, playing the legs animation.
    gentity *AnimatedPlayer(int legsAnim)
    {
        // Player 0, so the skeleton, the client's animation info and the entity share the index 0
        // used below.
        gentity *player = Player(0, -40, 0);
        XModel *body = Model("body", {{"tag_origin", -1, {}}, {"pelvis", 0, {0, 0, 40}}});
        XAnimTree *tree = XAnim_AllocTree(set_, XAnim_HunkAlloc);
        DObjModelEntry entry = {body, 0, 0};
        EXPECT_NE(DObj_CreateForServerEntity(&entry, 1, tree, 0), nullptr);
        ClientAnimInfo &ci = level_bgs.clientAnimInfo[0];
        ci.infoValid = 1;
        // Index 1 plays the node with both layers and index 4 the lone pose. The same tree is
        // given to the skeleton and to the client's info, so weights set through one are seen
        // through the other.
        ci.legs.animation = &level_bgs.anims[legsAnim];
        ci.tree = tree;
        return player;
    }

    XAnimSet *set_ = nullptr;
    BgAnimData *savedBgs_ = nullptr;
    XAnimSet *savedSet_ = nullptr;
    PlayerAnim savedAnims_[5]{};
    ClientAnimInfo savedCi_{};
};

TEST_F(MountedGunPlacementTest, TheUserStandsBehindTheGunByTheLayersAroundItsHeightAndThePosesAroundTheGunsYaw)
{
    // The gun's yaw 0 lies halfway across its arcs 45/45: each layer blends its
    // two poses equally (high: back 32, down 20; low: back 42, down 60).  In a
    // vehicle each layer plays its middle pose, half of its two: the left one
    // (high: back 34; low: back 44), and the user's angles are left alone.
    struct Case
    {
        bool inVehicle;
        float highBack;
        float lowBack;
        float yaw;
    };
    for (const Case &c : {Case{false, -32.0f, -42.0f, 0.0f}, Case{true, -34.0f, -44.0f, 77.0f}})
    {
        SCOPED_TRACE(c.inVehicle);
        gentity *turret = Turret(0, 0, 0.0f);
        gentity *player = AnimatedPlayer(1);
        // A yaw unlike the gun's 0 shows who writes it: on foot the player is turned to 0, in a
        // vehicle he keeps 77.
        player->r.currentAngles[1] = 77.0f;
        if (c.inVehicle)
            player->s.lerp.eFlags |= 0x4000;
        G_TurretUse(turret, player, player);
        UsedFrame(turret, 50);

        // The user stands 39.875 under the weapon tag (24 ahead, 40 up): the
        // high layer takes (-39.875 + 60) / (-20 + 60) = 0.503125, the low one
        // the rest.
        const float w = 20.125f / 40.0f;
        float rotation[2];
        float translation[3];
        XAnim_CalcTreeGoalDelta(DObj_FindForServerEntity(0), 1, rotation, translation);
        // On foot this is 0.503125 * -32 + 0.496875 * -42 = -36.97 back from the weapon tag, in a
        // vehicle -38.97.
        EXPECT_NEAR(translation[0], w * c.highBack + (1.0f - w) * c.lowBack, 1e-3f);
        EXPECT_NEAR(translation[2], w * -20.0f + (1.0f - w) * -60.0f, 1e-3f);
        // Behind the weapon tag by that motion; the aim point's height (40)
        // plus the motion's drop puts the eye behind the gun.
        const float x = 24.0f + w * c.highBack + (1.0f - w) * c.lowBack;
        // The two drops blend to -10.0625 - 29.8125 = -39.875, so the height comes to 0.125, the
        // same as where he stood: the layers are weighted so that his feet stay at their level.
        const float z = 40.0f + w * -20.0f + (1.0f - w) * -60.0f;
        // The player state and the entity are checked apart, because both must be moved and the
        // entity linked again at the new place.
        ExpectVec3Near(player->client->ps.origin, x, 0.0f, z, "player state");
        ExpectVec3Near(player->r.currentOrigin, x, 0.0f, z, "entity");
        EXPECT_NEAR(player->r.currentAngles[1], c.yaw, 1e-3f);
        EXPECT_TRUE(player->r.linked);
        G_ClientStopUsingTurret(turret);
        G_FreeEntity(turret);
        UnlinkAllEntities();
    }
}

TEST_F(MountedGunPlacementTest, WithoutTheWeaponTagTheUserStaysAndALegsNodeWithoutChildrenEndsTheMap)
{
    // Has the aim and flash tags but no weapon tag, the point from which the user's place is
    // worked out.
    Model("turret_notag", {{"tag_origin", -1, {}}, {"tag_aim", 0, {0, 0, 40}}, {"tag_flash", 1, {40, 0, 0}}});
    gentity *bare = Turret(0, 0, 0.0f);
    level.initializing = 1;
    G_SetEntityModelAndRelink(bare, "turret_notag");
    level.initializing = 0;
    gentity *player = AnimatedPlayer(1);
    G_TurretUse(bare, player, player);
    {
        PrintCapture capture;
        // A missing tag only costs the placement: the frame prints a warning and goes on, where
        // the missing children below end the map.
        UsedFrame(bare, 50);
        EXPECT_NE(
            capture.Text().find("WARNING: aborting player positioning on turret since 'tag_weapon' does not exist\n"),
            std::string::npos);
    }
    ExpectVec3Near(player->client->ps.origin, -40.0f, 0.0f, 0.125f, "where it stood");
    G_ClientStopUsingTurret(bare);
    G_FreeEntity(bare);

    gentity *turret = Turret(0, 0, 0.0f);
    level_bgs.clientAnimInfo[0].legs.animation = &level_bgs.anims[4];
    G_TurretUse(turret, player, player);
    UnlinkAllEntities();
    const CapturedError error = Test_CaptureError([&] { UsedFrame(turret, 50); });
    // The error leaves the frame half way, where the pointer may not have been put back, so it is
    // set again before the checks and TearDown.
    bgs = &level_bgs;
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("Player anim 'pb_leaf' has no children"), std::string::npos) << error.message;
}
}  // namespace
