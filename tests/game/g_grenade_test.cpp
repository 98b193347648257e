// Grenades: the launch with its fuse (cooked, weapon, life time, cap), the
// throw-back owner, the frag pickup, the trajectory and tumble, the bounce or
// stop on real traces of a box room and on struck entities by stickiness,
// the danger notices, the sticking of stick-to-all grenades, and the smoke
// grenade that waits for landing.
#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_weapon_table.h"
#include "tests/game/g_script_fixture.h"
#include "tests/support/error_capture.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "tools/writers/bsp_writer.h"
#include "universal/com_math.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace
{
// What the scripts heard: "<notify> <arg> <arg> <arg>" with entities as numbers.
std::vector<std::string> g_heard;

// The watch script hands over the notify name and then three variables, so a logged line has three
// arguments after the name even when the notification carried fewer. The missing ones are written
// as "undefined": a launch gives "grenade_fire <grenade> test_grenade_mp undefined". Expected
// strings in the tests must include these words.
void GrenadeLogBuiltin()
{
    std::string line = Scr_ArgString(0, 0);
    for (int i = 1; i < Scr_ArgCount(0); i++)
    {
        // The type is read before the value because one argument list mixes entities, strings and
        // undefined. What is neither undefined nor a string is read as an entity reference, so a
        // notification carrying a plain number needs a branch of its own here before it can be
        // watched.
        const int type = Scr_ArgType(i, 0);
        if (type == VAR_UNDEFINED)
            line += " undefined";
        else if (type == VAR_STRING)
            line += std::string(" ") + Scr_ArgString(i, 0);
        else
            line += " " + std::to_string(Scr_ArgEntityRef(i, 0).entnum);
    }
    g_heard.push_back(line);
}

// Follows the test lookup signature: the function found comes back as an untyped pointer, and a
// name it does not know gives null. strcmp is 0 on a match, hence the null in the true branch.
void *GrenadeLogLookup(const char *name, int *developer)
{
    *developer = 0;
    return std::strcmp(name, "grenadelog") ? nullptr : reinterpret_cast<void *>(&GrenadeLogBuiltin);
}

constexpr int SURFACE_CONCRETE = 5;  // the box room's stone

// Fixture for grenade tests: a weapon table the tests may extend, a compiled script that logs
// notifications into g_heard, and a real collision map to trace against. Most tests launch a
// grenade, hand its bounce a trace from WorldTrace or one filled in by hand, and then read the
// entity record and g_heard.
class GrenadeTest : public GameCoreTest
{
protected:
    // The order matters. The weapon table exists before the frag is added to it, the mod is
    // mounted before files are written into it, and both the script and the map are written before
    // they are loaded. The log lookup is registered before the script that calls grenadelog is
    // compiled. The clock is set last, so a test starts from a known frame.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_heard.clear();
        // This table replaces the weapon definitions that Def() reads, so frag_ and each later
        // AddGrenade index hold only until Restore in TearDown.
        weapons_.Build("defaultweapon_mp");
        frag_ = AddGrenade("frag_grenade_mp");
        Def(frag_).offhandClass = OFFHAND_CLASS_FRAG_GRENADE;

        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        ASSERT_TRUE(mod_.Mount("ggrenade"));
        mod_.Write("ggrenade.gsc", "watch(name)\n"
                                   "{\n"
                                   "    for (;;)\n"
                                   "    {\n"
                                   "        self waittill(name, a, b, c);\n"
                                   "        grenadelog(name, a, b, c);\n"
                                   "    }\n"
                                   "}\n");
        const Bytes bytes = TestBsp_BuildFile(Room());
        // The string is built from the iterator pair, not from a C string, because the map file is
        // binary and may hold zero bytes that would cut it short.
        mod_.Write("maps/mp/mp_grenade.mapbsp", std::string(bytes.begin(), bytes.end()));
        G_SetTestBuiltinLookups(GrenadeLogLookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "ggrenade"), 0u);
        watch_ = Scr_FindScriptFunction(0, "ggrenade", "watch");
        ASSERT_NE(watch_, 0);
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
        LoadClipMap("maps/mp/mp_grenade.mapbsp");
        // The last frame runs from 950 to 1000. A bounce places its hit inside that frame by the
        // trace's fraction: 0.5 gives 975 and 1.0 gives 1000. Tests that fill in a trace by hand
        // choose the fraction with this in mind.
        level.previousTime = 950;
        level.time = 1000;
    }

    // Entities leave the world while the clip map is still there, and the weapon definitions come
    // back only after the script instance has stopped. The base fixture goes last because the rest
    // was built on top of it.
    void TearDown() override
    {
        UnlinkAllEntities();
        CM_ResetClipMap();
        mod_.Unmount();
        Scr_StopInstance(0, true);
        weapons_.Restore();
        GameCoreTest::TearDown();
    }

    // The box room with a pool of water 64 deep along its -x wall.
    static TestBspMap Room()
    {
        TestBspMap room = TestBsp_BoxRoom();
        // The surface type sits in the flag bits from 20 upward, the same place where the
        // stickiness test puts SURFACE_CONCRETE.
        room.materials.push_back({"water", 20 << 20, CONTENTS_WATER});
        room.brushes.push_back({{-256, -256, 0}, {-128, 256, 64}, 1, {}, 0});
        return room;
    }

    // A grenade weapon with a 3 s timed fuse, a 256-unit radius and bounce
    // factors of 0.8 (grazing) and 0.4 (head-on) on concrete, 0.1 elsewhere.
    int AddGrenade(const char *name)
    {
        int index = 0;
        WeaponDef &def = weapons_.Add(&index);
        def.name = name;
        def.weaponType = WEAPTYPE_GRENADE;
        def.fuseTime = 3000;
        def.aifuseTime = 2500;
        def.timedDetonation = 1;
        def.explosionRadius = 256;
        // All 31 surface types get the dull factor first and concrete is overwritten afterwards.
        // The two steps must stay in this order. A bounce that picked the wrong surface would then
        // keep a tenth of its speed, which the expected velocities would show at once.
        for (int s = 0; s < 31; s++)
        {
            def.parallelBounce[s] = 0.1f;
            def.perpendicularBounce[s] = 0.1f;
        }
        def.parallelBounce[SURFACE_CONCRETE] = 0.8f;
        def.perpendicularBounce[SURFACE_CONCRETE] = 0.4f;
        return index;
    }

    static WeaponDef &Def(int weapon) { return *bg_weaponDefs[weapon]; }

    // A player entity in use at the point.
    static gentity *PlayerAt(int number, float x, float y, float z)
    {
        gentity *ent = GamePlayer(number);
        // The record is initialised before the numbers are written, so that the initialisation
        // cannot wipe them. The entity number, the client number and the player state's number
        // must agree, since launches and notices report the player by number.
        G_InitEntityRecord(ent);
        ent->s.number = number;
        ent->s.clientNum = number;
        ent->client->ps.clientNum = number;
        // Zero would name player 0 as the first thrower, so "nobody" has to be written explicitly.
        // Without it, a grenade launched by this player could be credited to slot 0.
        ent->client->ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
        const float origin[3] = {x, y, z};
        G_SetEntityOrigin(ent, origin);
        return ent;
    }

    // A script-less owner (an actor or a script object).
    static gentity *Thing(float x, float y, float z)
    {
        // G_Spawn hands out a general entity without a client. As an owner it has no cooked time,
        // no launch lead and no attacker number; the stickiness tests also use it as the thing
        // struck.
        gentity *ent = G_Spawn();
        const float origin[3] = {x, y, z};
        G_SetEntityOrigin(ent, origin);
        return ent;
    }

    // Starts the watch thread on the entity with the name as its one parameter. It must be called
    // before the step that notifies, because waittill hears only what comes later. The handle is
    // released at once, while the thread itself goes on waiting. Two watches of one name on one
    // entity would log each notification twice.
    void Watch(gentity *ent, const char *name)
    {
        Scr_PushString(name, 0);
        Scr_ReleaseThreadHandle(Scr_StartEntityThread(0, G_EntityNumber(ent), 0, watch_, 1, 0), 0);
    }

    gentity *Launch(gentity *owner, int weapon, const float *start, const float *velocity, int fuse,
                    bool tumble = false)
    {
        // The arguments change order here: G_LaunchGrenade takes the weapon, then the model (0 for
        // these launches), the tumble request and the fuse last.
        return G_LaunchGrenade(owner, start, velocity, weapon, 0, tumble, fuse);
    }

    // A point trace of the world from start to end.
    static TraceResult WorldTrace(const float *start, const float *end)
    {
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        TraceResult trace{};
        G_WorldTraceBox(&trace, start, zero, zero, end, ENTITYNUM_NONE, TEST_CONTENTS_SOLID);
        return trace;
    }

    // A grenade of the weapon flying from start at the velocity since the
    // level time (as a bounce finds it), not owned by a player.
    gentity *Flying(int weapon, const float *start, const float *velocity)
    {
        // The fuse of 2000 makes the think time 3000 at the fixture's clock, which the bounce
        // tests compare against. The waiting threads are run and the log cleared so that nothing
        // from the launch mixes with what the test listens for afterwards.
        gentity *grenade = Launch(Thing(0, 0, 32), weapon, start, velocity, 2000);
        Scr_RunWaitingThreads(0);
        g_heard.clear();
        return grenade;
    }

    GameScriptMod mod_;
    int watch_ = 0;
    GameWeaponTable weapons_;
    int frag_ = 0;
};

TEST_F(GrenadeTest, TheFuseIsTheCookedTimeTheWeaponsFuseOrTheLifeTimeAndNeverPastTheCap)
{
    struct Case
    {
        const char *name;
        bool playerOwner;
        int timedDetonation;
        int activateDist;
        int timeLeft;  // the player's cooked time
        int fuse;
        int expectedThink;  // after the launch
        const char *notify;
    };
    // A player's timed grenade takes the cooked time if there is one, else the fuse given: 1200
    // wins over 3000, while 0 leaves 3000. Without timed detonation a player's grenade gets 30000,
    // whatever was cooked. An owner who is no player gets the fuse as passed, timed or not. A fuse
    // of 0 also becomes 30000, and 90000 is cut to 60000. The activation distance alone picks the
    // notify name.
    const Case cases[] = {
        {"cooked 1200 ms of a 3 s fuse", true, 1, 0, 1200, 3000, 1200, "grenade_fire"},
        {"thrown uncooked", true, 1, 0, 0, 3000, 3000, "grenade_fire"},
        {"no timed detonation: the life time", true, 0, 0, 500, 3000, 30000, "grenade_fire"},
        {"not a player: the fuse given", false, 1, 0, 0, 2500, 2500, "grenade_fire"},
        {"not a player, no timed detonation", false, 0, 0, 0, 2500, 2500, "grenade_fire"},
        {"activation distance and no fuse", true, 1, 100, 0, 0, 30000, "grenade_launcher_fire"},
        {"activation distance with a fuse", false, 1, 100, 0, 800, 800, "grenade_launcher_fire"},
        {"a fuse past the cap", false, 1, 0, 0, 90000, 60000, "grenade_fire"},
    };
    const float start[3] = {0.0f, 0.0f, 64.0f};
    const float velocity[3] = {300.0f, 0.0f, 100.0f};
    // Each case with a player takes a fresh slot, 0 to 3 in this table. The watch threads of
    // earlier cases are still waiting on their own owners, and a second one on the same player
    // would break the check for exactly one logged line.
    int playerSlot = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const int weapon = AddGrenade("test_grenade_mp");
        Def(weapon).timedDetonation = c.timedDetonation;
        Def(weapon).projectileActivateDist = c.activateDist;
        gentity *owner = c.playerOwner ? PlayerAt(playerSlot++, 0, 0, 0) : Thing(0, 0, 0);
        if (c.playerOwner)
            owner->client->ps.grenadeTimeLeft = c.timeLeft;
        Watch(owner, c.notify);
        // Moving the clock between cases shows that the think time is counted from the launch: the
        // first case launches at 2000 and must think at 3200.
        level.time += 1000;
        gentity *grenade = Launch(owner, weapon, start, velocity, c.fuse);
        ASSERT_NE(grenade, nullptr);
        EXPECT_EQ(grenade->thinkTime, level.time + c.expectedThink);
        EXPECT_EQ(grenade->missileLaunchLevelTime, level.time);
        if (c.playerOwner)
        {
            EXPECT_EQ(owner->client->ps.grenadeTimeLeft, 0) << "the cooked time is used up";
        }
        Scr_RunWaitingThreads(0);
        ASSERT_EQ(g_heard.size(), 1u);
        EXPECT_EQ(g_heard[0],
                  std::string(c.notify) + " " + std::to_string(G_EntityNumber(grenade)) + " test_grenade_mp undefined");
        g_heard.clear();
    }
}

TEST_F(GrenadeTest, ALaunchedGrenadeIsAGravityMissileWithItsLeadAndTheFragPickup)
{
    gentity *player = PlayerAt(2, 0, 0, 0);
    const float start[3] = {10.0f, 20.0f, 64.0f};
    // |velocity| is just over 1,000: a lead of trunc(85 - 35 x 1000.5 / 600) = 26 ms.
    const float velocity[3] = {600.6f, -800.4f, 0.0f};
    gentity *grenade = G_LaunchGrenade(player, start, velocity, frag_, 3, false, 3000);
    EXPECT_EQ(grenade->classname, scr_const.grenade);
    EXPECT_EQ(grenade->s.eType, ET_MISSILE);
    EXPECT_EQ(grenade->handler, ENT_HANDLER_GRENADE);
    EXPECT_EQ(grenade->s.weapon, frag_);
    EXPECT_EQ(grenade->s.weaponModel, 3);
    EXPECT_EQ(grenade->s.attackerEntityNum, 2);
    EXPECT_EQ(grenade->missileIsDud, 0);
    // The lead is stored only in the missile's launch time. The flight path checked below still
    // starts at the level time itself, so the two times must not be merged.
    EXPECT_EQ(grenade->s.lerp.u.missile.launchTime, level.time + 26);
    EXPECT_EQ(EntHandle_Target(grenade->missileParent), player);
    // The flight: gravity from the start at the launch time, velocity truncated toward zero.
    const Trajectory &pos = grenade->s.lerp.pos;
    EXPECT_EQ(pos.trType, TR_GRAVITY);
    EXPECT_EQ(pos.trTime, level.time);
    for (int k = 0; k < 3; k++)
    {
        EXPECT_FLOAT_EQ(pos.trBase[k], start[k]);
        EXPECT_FLOAT_EQ(grenade->r.currentOrigin[k], start[k]);
    }
    // The two signs tell truncation from flooring: -800.4 becomes -800 here, where rounding down
    // would give -801.
    EXPECT_FLOAT_EQ(pos.trDelta[0], 600.0f);
    EXPECT_FLOAT_EQ(pos.trDelta[1], -800.0f);
    EXPECT_FLOAT_EQ(pos.trDelta[2], 0.0f);
    // The frag pickup: small bounds, pickup contents, the item of weapon and model.
    EXPECT_TRUE(grenade->r.contents & CONTENTS_GRENADE_PICKUP);
    EXPECT_FLOAT_EQ(grenade->r.mins[0], -1.0f);
    EXPECT_FLOAT_EQ(grenade->r.maxs[2], 1.0f);
    // The pickup's item number carries the weapon in its low part and the model in steps of 256,
    // so model 3 adds 768 to the weapon's index.
    EXPECT_EQ(grenade->s.index, frag_ + 256 * 3);
    EXPECT_EQ(grenade->s.clientNum, GRENADE_PICKUP_CLIENTNUM);

    // Another owner gets no lead and no attacker; other classes no pickup.
    const int smoke = AddGrenade("smoke_grenade_mp");
    Def(smoke).offhandClass = OFFHAND_CLASS_SMOKE_GRENADE;
    gentity *other = G_LaunchGrenade(Thing(0, 0, 0), start, velocity, smoke, 0, false, 3000);
    EXPECT_EQ(other->s.lerp.u.missile.launchTime, level.time);
    EXPECT_EQ(other->s.attackerEntityNum, -1);
    EXPECT_FALSE(other->r.contents & CONTENTS_GRENADE_PICKUP);
    EXPECT_NE(other->s.clientNum, GRENADE_PICKUP_CLIENTNUM);
}

// Every grenade holds a reference to its classname, which freeing it gives
// back: the name "grenade" stays interned however many come and go (a
// grenade that took none would free the name, and its memory would go on to
// other records while the constant still names it).
TEST_F(GrenadeTest, GrenadesComeAndGoWithoutUsingUpTheirClassname)
{
    gentity *player = PlayerAt(2, 0, 0, 0);
    const float start[3] = {10.0f, 20.0f, 64.0f};
    const float velocity[3] = {100.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; i++)
    {
        gentity *grenade = Launch(player, frag_, start, velocity, 3000);
        EXPECT_EQ(grenade->classname, scr_const.grenade);
        G_FreeEntity(grenade);
    }
    // Checked in both directions: the text must still lead to the constant, and the constant must
    // still lead to the text. The second would fail if the string's memory had gone to something
    // else.
    EXPECT_EQ(static_cast<uint32_t>(Scr_FindString("grenade", 0)), static_cast<uint32_t>(scr_const.grenade));
    EXPECT_STREQ(Scr_StringText(scr_const.grenade, 0), "grenade");
}

TEST_F(GrenadeTest, AGrenadeOfAWeaponWithoutADefinitionEndsTheMap)
{
    const float start[3] = {0.0f, 0.0f, 64.0f};
    const float velocity[3] = {300.0f, 0.0f, 100.0f};
    gentity *owner = Thing(0, 0, 0);
    // Counted after the owner was spawned, so the comparison at the end sees the launch alone. An
    // equal count means the missing definition is noticed before an entity is taken, and no
    // half-built grenade is left behind.
    const int before = level.num_entities;
    const CapturedError error = Test_CaptureError([&] { Launch(owner, 200, start, velocity, 3000); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("weapon 200 has no definition"), std::string::npos) << error.message;
    EXPECT_EQ(level.num_entities, before) << "no grenade was spawned";
}

TEST_F(GrenadeTest, AGrenadeThrownBackBelongsToItsFirstThrower)
{
    gentity *thrower = PlayerAt(3, 100, 0, 0);
    gentity *catcher = PlayerAt(1, 0, 0, 0);
    // The catch gives the catcher the throw-back owner and the grenade's time
    // left, which runs down while he holds it.
    catcher->client->ps.throwBackGrenadeOwner = 3;
    // The value 1700 differs from the fuse of 3000 passed to the launch, so a think time of 2700
    // can only come from the time left on the caught grenade.
    catcher->client->ps.grenadeTimeLeft = 1700;
    const float start[3] = {0.0f, 0.0f, 64.0f};
    const float velocity[3] = {300.0f, 0.0f, 100.0f};
    gentity *grenade = Launch(catcher, frag_, start, velocity, 3000);
    EXPECT_EQ(EntHandle_Target(grenade->missileParent), thrower);
    EXPECT_EQ(EntHandle_Target(grenade->r.ownerNum), thrower);
    EXPECT_EQ(grenade->thinkTime, level.time + 1700) << "the caught grenade keeps its own fuse";

    // A first thrower who has left leaves the grenade the catcher's.
    catcher->client->ps.throwBackGrenadeOwner = 3;
    // Clearing inUse stands for the first thrower having left the game. The throw-back number
    // still names his slot, so the launch has to look at the entity and not just at the number.
    // The flag is restored before the last launch.
    thrower->r.inUse = 0;
    gentity *orphan = Launch(catcher, frag_, start, velocity, 3000);
    EXPECT_EQ(EntHandle_Target(orphan->missileParent), catcher);
    thrower->r.inUse = 1;

    // Without a throw-back owner the catcher's own grenade is his.
    catcher->client->ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
    gentity *own = Launch(catcher, frag_, start, velocity, 3000);
    EXPECT_EQ(EntHandle_Target(own->missileParent), catcher);
}

TEST_F(GrenadeTest, ATumbleNeedsTheRequestAndTheWeaponsRotateAndDrawsItsSpinsInOrder)
{
    const float start[3] = {0.0f, 0.0f, 64.0f};
    const float velocity[3] = {0.0f, 300.0f, 0.0f};  // pitch 0, yaw 90
    struct Case
    {
        int rotate;
        bool request;
        bool tumbles;
    };
    // Both conditions are needed: the weapon must rotate and the caller must ask for it. The two
    // mixed cases each drop one of them and must give a still orientation along the flight.
    for (const Case &c : {Case{1, true, true}, Case{0, true, false}, Case{1, false, false}})
    {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " request " << c.request);
        Def(frag_).rotate = c.rotate;
        // The spins from the same draws in their order: pitch magnitude and
        // sign, roll magnitude and sign.
        std::srand(77);
        // Each draw has a statement of its own, because C++ does not fix the order of calls within
        // one expression. The magnitude runs from 320 up to 800, and the divisor is 2^31, so this
        // relies on rand() giving 31-bit numbers.
        const float pitchMagnitude = 320.0f + 480.0f * static_cast<float>(std::rand()) / 2147483648.0f;
        // Shifting a 31-bit draw by 30 leaves its top bit, 0 or 1, which becomes a sign of -1 or
        // +1.
        const float pitchSign = static_cast<float>((std::rand() >> 30) * 2 - 1);
        const float rollMagnitude = 180.0f + 360.0f * static_cast<float>(std::rand()) / 2147483648.0f;
        const float rollSign = static_cast<float>((std::rand() >> 30) * 2 - 1);
        // The same seed again, so that the launch repeats the four draws above. The owner is
        // spawned between the seed and the launch: if spawning, or the launch ahead of its spins,
        // ever draws a random number, the expected values shift and this test fails.
        std::srand(77);
        gentity *grenade = Launch(Thing(0, 0, 0), frag_, start, velocity, 3000, c.request);
        const Trajectory &apos = grenade->s.lerp.apos;
        if (c.tumbles)
        {
            EXPECT_EQ(apos.trType, TR_LINEAR);
            EXPECT_EQ(apos.trTime, level.time);
            EXPECT_NEAR(apos.trBase[0], 240.0f, 1e-3f) << "wrap360(0 - 120)";
            EXPECT_NEAR(apos.trBase[1], 90.0f, 1e-3f);
            EXPECT_NEAR(apos.trDelta[0], pitchMagnitude * pitchSign, 1e-2f);
            EXPECT_FLOAT_EQ(apos.trDelta[1], 0.0f);
            EXPECT_NEAR(apos.trDelta[2], rollMagnitude * rollSign, 1e-2f);
            EXPECT_NEAR(grenade->r.currentAngles[0], 240.0f, 1e-3f);
        }
        else
        {
            EXPECT_EQ(apos.trType, TR_STATIONARY);
            EXPECT_NEAR(apos.trBase[0], 0.0f, 1e-3f);
            EXPECT_NEAR(apos.trBase[1], 90.0f, 1e-3f);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(apos.trDelta[k], 0.0f);
        }
    }
}

// The spin and orientation a tumbling grenade takes from the surface it strikes.
TEST_F(GrenadeTest, ATumblingGrenadeTurnsItsSpinAndPitchTowardTheSlopeItStrikes)
{
    struct Case
    {
        const char *name;
        bool floor;
        bool resting;
        float pitch;  // at the hit time; the floor's slope pitch is 0
        float expectedPitch;
        float speedMin, speedMax;  // the pitch spin afterwards
    };
    // On a floor the distance from the slope's pitch decides: 10 degrees snaps to 0, 60 moves a
    // quarter of the way to 45, and 100 is left alone with its spin unreversed. A resting grenade
    // goes to the nearer of 0 and 180, and its spin stays exactly 400. A wall changes only the
    // spin.
    const Case cases[] = {
        {"bouncing, 10 off the slope: onto it, spin reversed", true, false, 10.0f, 0.0f, -460.0f, -340.0f},
        {"bouncing, 60 off: a quarter closer, spin reversed", true, false, 60.0f, 45.0f, -460.0f, -340.0f},
        {"bouncing, 100 off: pitch kept, spin kept", true, false, 100.0f, 100.0f, 340.0f, 460.0f},
        {"resting nose up: onto the slope", true, true, 60.0f, 0.0f, 400.0f, 400.0f},
        {"resting upside down: onto the slope turned over", true, true, 170.0f, 180.0f, 400.0f, 400.0f},
        {"bouncing off a wall: spin jitters, pitch kept", false, false, 60.0f, 60.0f, 337.0f, 464.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const float start[3] = {0.0f, 0.0f, 64.0f};
        const float velocity[3] = {100.0f, 0.0f, 0.0f};
        gentity *grenade = Flying(frag_, start, velocity);
        Trajectory &apos = grenade->s.lerp.apos;
        apos.trType = TR_LINEAR;
        // The spin starts at the level time, and the trace below puts the hit at that time too, so
        // the pitch at the hit is exactly the case's value. With a fraction of 0.5 the hit would
        // lie 25 ms earlier, and a spin of 400 would already make the pitch 10 degrees smaller.
        apos.trTime = level.time;
        apos.trBase[0] = c.pitch;
        apos.trBase[1] = 30.0f;
        apos.trBase[2] = 0.0f;
        apos.trDelta[0] = 400.0f;
        TraceResult trace{};
        trace.fraction = 1.0f;  // the hit time is the level time
        trace.normal[c.floor ? 2 : 0] = c.floor ? 1.0f : -1.0f;
        float angles[3];
        G_TumbleGrenadeAngles(grenade, &trace, c.resting, angles);
        EXPECT_NEAR(angles[0], c.expectedPitch, 1e-3f);
        EXPECT_NEAR(angles[1], 30.0f, 1e-3f);
        // A spin of 400 + (0..127) - 63 lies past 360 or below it: compare unwrapped.
        const float speed = apos.trDelta[0] < 120.0f && !c.floor ? apos.trDelta[0] + 360.0f : apos.trDelta[0];
        EXPECT_GE(speed, c.speedMin);
        EXPECT_LE(speed, c.speedMax);
    }
}

// The bounce factors and the stop against the box room's floor and +x wall.
TEST_F(GrenadeTest, AGrenadeBouncesOffAWallByTheSurfacesFactorsAndStopsOnAFloorBySpeedOrStickiness)
{
    struct Case
    {
        const char *name;
        int stickiness;
        bool wall;    // the +x wall at 256, else the floor at 0
        float speed;  // into the surface
        bool stops;
    };
    const Case cases[] = {
        {"not sticky, fast into a wall", STICKINESS_NONE, true, 400.0f, false},
        {"not sticky, fast onto a floor", STICKINESS_NONE, false, 400.0f, false},
        {"not sticky, slow onto a floor", STICKINESS_NONE, false, 40.0f, true},
        {"stick to ground, fast into a wall", STICKINESS_GROUND, true, 400.0f, false},
        {"stick to ground, fast onto a floor", STICKINESS_GROUND, false, 400.0f, true},
        {"stick to ground keeping yaw, fast onto a floor", STICKINESS_GROUND_KEEP_YAW, false, 400.0f, true},
        {"stick to all, fast into a wall", STICKINESS_ALL, true, 400.0f, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const int weapon = AddGrenade("bouncer_mp");
        Def(weapon).stickiness = c.stickiness;
        // Half of this frame's move reaches the surface: the hit time is 975.
        const float start[3] = {c.wall ? 246.0f : 0.0f, 0.0f, c.wall ? 64.0f : 10.0f};
        // The grenade starts 10 units before the surface and the trace ends 10 units behind it.
        // For the wall this is a level flight, for the floor a straight fall, so before gravity
        // the speed points squarely into the surface.
        const float velocity[3] = {c.wall ? c.speed : 0.0f, 0.0f, c.wall ? 0.0f : -c.speed};
        gentity *grenade = Flying(weapon, start, velocity);
        // Both marks are cleared for each case. The world entity is shared by the whole table, and
        // a support flag left by an earlier stop would let a later case pass without setting it.
        g_entities[ENTITYNUM_WORLD].flags = 0;
        grenade->s.groundEntityNum = ENTITYNUM_NONE;
        const float end[3] = {c.wall ? 266.0f : 0.0f, 0.0f, c.wall ? 64.0f : -10.0f};
        TraceResult trace = WorldTrace(start, end);
        ASSERT_NEAR(trace.fraction, 0.5f, 0.01f);
        ASSERT_EQ(G_TraceSurfaceType(&trace), SURFACE_CONCRETE);

        // The velocity at the hit time (inside the last frame by the trace's
        // fraction; the flight began at the level time), mirrored and scaled
        // between the grazing and the head-on factor.
        const int hitTime = level.previousTime + static_cast<int>((level.time - level.previousTime) * trace.fraction);
        // The hit at 975 lies 25 ms before the flight's start at 1000, so gravity of 800 is taken
        // back: the vertical speed is 20 higher than at launch. A floor hit at 400 arrives at
        // -380, and the slow case at -20.
        float v[3] = {velocity[0], velocity[1], velocity[2] + 800.0f * (level.time - hitTime) / 1000.0f};
        const float d = Math_DotVec3(v, trace.normal);
        // The factor slides from 0.8 for a grazing hit to 0.4 for a head-on one. On the floor at
        // -380 the hit is fully head-on, so the speed comes back as 380 x 0.4 = 152 upward. On the
        // wall the velocity (400, 0, 20) is almost head-on: the factor is about 0.4005 and x
        // becomes about -160.
        const float scale = 0.8f + (0.4f - 0.8f) * (-d / Math_LengthVec3(v));
        float expected[3];
        for (int k = 0; k < 3; k++)
            expected[k] = (v[k] - 2.0f * d * trace.normal[k]) * scale;

        const bool event = G_GrenadeBounce(grenade, &trace);
        EXPECT_TRUE(event) << "a hard hit makes a bounce event; a stop always does";
        if (c.stops)
        {
            EXPECT_EQ(grenade->s.lerp.pos.trType, TR_STATIONARY);
            EXPECT_EQ(grenade->s.lerp.apos.trType, TR_STATIONARY);
            EXPECT_EQ(grenade->s.groundEntityNum, ENTITYNUM_WORLD);
            EXPECT_TRUE(g_entities[ENTITYNUM_WORLD].flags & FL_GROUND_SUPPORT);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(grenade->missileStuckNormal[k], trace.normal[k]);
            EXPECT_EQ(grenade->thinkTime, level.time + 2000) << "a timed fuse keeps running";
        }
        else
        {
            const Trajectory &pos = grenade->s.lerp.pos;
            EXPECT_EQ(pos.trType, TR_GRAVITY);
            EXPECT_EQ(pos.trTime, level.time);
            for (int k = 0; k < 3; k++)
            {
                EXPECT_NEAR(pos.trDelta[k], expected[k], 0.01f);
                EXPECT_FLOAT_EQ(pos.trBase[k], grenade->r.currentOrigin[k]);
            }
            // Off a wall the grenade moves 0.1 along the normal; off a floor not up.
            EXPECT_FLOAT_EQ(grenade->r.currentOrigin[0], start[0] + (c.wall ? -0.1f : 0.0f));
            EXPECT_FLOAT_EQ(grenade->r.currentOrigin[2], start[2]);
            EXPECT_EQ(grenade->s.groundEntityNum, c.wall ? ENTITYNUM_NONE : ENTITYNUM_WORLD)
                << "a floor supports even a bouncing grenade";
        }
    }
}

TEST_F(GrenadeTest, AGrenadeWithoutTimedDetonationWaitsOnceAtRestAndASoftBounceOrOneUnderWaterMakesNoEvent)
{
    const int weapon = AddGrenade("satchel_mp");
    Def(weapon).timedDetonation = 0;
    Def(weapon).stickiness = STICKINESS_GROUND;
    const float start[3] = {0.0f, 0.0f, 10.0f};
    const float down[3] = {0.0f, 0.0f, -400.0f};
    gentity *resting = Flying(weapon, start, down);
    const float below[3] = {0.0f, 0.0f, -10.0f};
    TraceResult floor = WorldTrace(start, below);
    EXPECT_TRUE(G_GrenadeBounce(resting, &floor));
    // The launch had set a think time from its fuse of 2000, so the 0 shows that coming to rest
    // cleared it.
    EXPECT_EQ(resting->thinkTime, 0) << "it waits for a detonation";

    // A slow grazing bounce off the wall changes the velocity by less than 100.
    const float nearWall[3] = {246.0f, 0.0f, 128.0f};
    const float grazing[3] = {20.0f, 300.0f, 0.0f};
    gentity *soft = Flying(frag_, nearWall, grazing);
    const float pastWall[3] = {266.0f, 0.0f, 128.0f};
    TraceResult wall = WorldTrace(nearWall, pastWall);
    // At the hit the velocity is about (20, 300, 20). The factor near grazing is about 0.77, which
    // leaves about (-15, 232, 15): a change of roughly 77, below the 100 that makes a bounce
    // event.
    EXPECT_FALSE(G_GrenadeBounce(soft, &wall));
    EXPECT_EQ(soft->s.lerp.pos.trType, TR_GRAVITY);

    // Under water a hard bounce off the pool's floor makes no event either.
    const float inPool[3] = {-200.0f, 0.0f, 10.0f};
    gentity *wet = Flying(frag_, inPool, down);
    const float poolFloor[3] = {-200.0f, 0.0f, -10.0f};
    TraceResult pool = WorldTrace(inPool, poolFloor);
    ASSERT_LT(pool.fraction, 1.0f);
    // The fall of 380 turns into a rise of 152, a change far above 100, so only the water can be
    // what silences this bounce. The check of the upward speed below shows that the bounce itself
    // was not skipped.
    EXPECT_FALSE(G_GrenadeBounce(wet, &pool));
    EXPECT_EQ(wet->s.lerp.pos.trType, TR_GRAVITY) << "it still bounced";
    EXPECT_GT(wet->s.lerp.pos.trDelta[2], 100.0f);
}

// Who a grenade may rest on or stick to, on a trace that struck an entity.
TEST_F(GrenadeTest, StickinessAndADetonatorDecideWhatAGrenadeStopsOn)
{
    enum Struck
    {
        PLAYER,
        ACTOR,
        VEHICLE,
        WORLD,
        MISSILE
    };
    struct Case
    {
        const char *name;
        int stickiness;
        int detonator;
        Struck struck;
        bool floor;
        bool stops;
    };
    // What is struck counts as much as the speed. A detonator keeps a stick-to-all grenade off
    // players and actors but not off vehicles or the world. A missile is refused even by a slow
    // grenade or a sticky one. Stick-to-ground refuses a player's top, while a grenade without
    // stickiness, if slow enough, may lie there.
    const Case cases[] = {
        {"stick to all with a detonator: off a player", STICKINESS_ALL, 1, PLAYER, false, false},
        {"stick to all with a detonator: off an actor", STICKINESS_ALL, 1, ACTOR, false, false},
        {"stick to all with a detonator: on a vehicle", STICKINESS_ALL, 1, VEHICLE, false, true},
        {"stick to all with a detonator: on the world", STICKINESS_ALL, 1, WORLD, false, true},
        {"stick to all: on a player", STICKINESS_ALL, 0, PLAYER, false, true},
        {"stick to all: never on a missile", STICKINESS_ALL, 0, MISSILE, false, false},
        {"not sticky, slow: never on a missile", STICKINESS_NONE, 0, MISSILE, true, false},
        {"not sticky, slow: rests on a player", STICKINESS_NONE, 0, PLAYER, true, true},
        {"stick to ground: off a player's top", STICKINESS_GROUND, 0, PLAYER, true, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const int weapon = AddGrenade("sticky_mp");
        Def(weapon).stickiness = c.stickiness;
        Def(weapon).hasDetonator = c.detonator;
        const float start[3] = {0.0f, 0.0f, 128.0f};
        const float velocity[3] = {c.floor ? 0.0f : 300.0f, 0.0f, c.floor ? -40.0f : 0.0f};
        gentity *grenade = Flying(weapon, start, velocity);
        grenade->s.groundEntityNum = ENTITYNUM_NONE;
        gentity *target = nullptr;
        switch (c.struck)
        {
        case PLAYER:
            target = PlayerAt(5, 0, 0, 0);
            break;
        case ACTOR:
            target = Thing(0, 0, 0);
            target->s.eType = ET_ACTOR;
            break;
        case VEHICLE:
            target = Thing(0, 0, 0);
            target->vehicle = reinterpret_cast<VehicleState *>(&weapons_.Slot0());  // any record marks a vehicle
            break;
        case WORLD:
            target = &g_entities[ENTITYNUM_WORLD];
            break;
        case MISSILE:
            target = Flying(frag_, start, velocity);
            break;
        }
        // Player 5 and the world come up in several cases, so a support flag from an earlier stop
        // has to go before the check.
        target->flags = 0;
        TraceResult trace{};
        trace.fraction = 0.5f;
        trace.hitType = 1;
        // With hit type 1 the trace names an entity by its number, so the bounce can be tested on
        // any target without placing it in the grenade's way.
        trace.hitId = static_cast<uint16_t>(G_EntityNumber(target));
        trace.surfaceFlags = SURFACE_CONCRETE << 20;
        trace.normal[c.floor ? 2 : 0] = c.floor ? 1.0f : -1.0f;
        G_GrenadeBounce(grenade, &trace);
        EXPECT_EQ(grenade->s.lerp.pos.trType, c.stops ? TR_STATIONARY : TR_GRAVITY);
        EXPECT_EQ(grenade->s.groundEntityNum == G_EntityNumber(target), c.stops);
        EXPECT_EQ((target->flags & FL_GROUND_SUPPORT) != 0, c.stops);
        // The pointer was borrowed from a weapon record and is not a real vehicle. It is taken
        // back before the entity is used for anything else, so that no later code follows it as
        // one.
        target->vehicle = nullptr;
    }
}

// How a stopped grenade lies on what it stopped on, by its stickiness.
TEST_F(GrenadeTest, AStoppedGrenadeLiesOnTheSurfaceAsItsStickinessKeepsItsOrientation)
{
    // A floor rising toward -x by 30 degrees, and a flat one.
    const float slope[3] = {-0.5f, 0.0f, std::sqrt(0.75f)};
    const float flat[3] = {0.0f, 0.0f, 1.0f};
    struct Case
    {
        const char *name;
        int stickiness;
        int detonator;
        const float *normal;
        float pitch, yaw;  // at the hit time
        float expected[3];
    };
    const Case cases[] = {
        // Pitch along the yaw of the slope (0 across it), rolled onto it.
        {"ground keeping yaw, across a slope",
         STICKINESS_GROUND_KEEP_YAW,
         0,
         slope,
         30.0f,
         90.0f,
         {0.0f, 90.0f, -30.0f}},
        {"stick to all with a detonator", STICKINESS_ALL, 1, slope, 30.0f, 90.0f, {0.0f, 90.0f, -30.0f}},
        // The forward axis laid into the floor.
        {"ground, nose down", STICKINESS_GROUND, 0, flat, 30.0f, 90.0f, {0.0f, 90.0f, 0.0f}},
        // Resting tumble angles: upside down stays turned over.
        {"not sticky, upside down", STICKINESS_NONE, 0, flat, 170.0f, 90.0f, {180.0f, 90.0f, 0.0f}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const int weapon = AddGrenade("lying_mp");
        Def(weapon).stickiness = c.stickiness;
        Def(weapon).hasDetonator = c.detonator;
        const float start[3] = {0.0f, 0.0f, 64.0f};
        // With a fraction of 1 the hit time is the level time and gravity adds nothing, so the
        // speed stays at 20. That is slow enough for the case without stickiness to stop too,
        // which lets one velocity serve the whole table.
        const float velocity[3] = {0.0f, 0.0f, -20.0f};
        gentity *grenade = Flying(weapon, start, velocity);
        const float orientation[3] = {c.pitch, c.yaw, 0.0f};
        // Set after the launch, which had already turned the grenade along its flight; the case's
        // pitch and yaw are what the bounce must find.
        G_SetEntityAngles(grenade, orientation);
        TraceResult trace{};
        trace.fraction = 1.0f;
        trace.hitType = 1;
        trace.hitId = ENTITYNUM_WORLD;
        Math_CopyVec3(c.normal, trace.normal);
        ASSERT_TRUE(G_GrenadeBounce(grenade, &trace));
        ASSERT_EQ(grenade->s.lerp.pos.trType, TR_STATIONARY);
        EXPECT_EQ(grenade->s.lerp.apos.trType, TR_STATIONARY);
        for (int k = 0; k < 3; k++)
        {
            // The difference is wrapped, not the angles, so that two names of one direction agree:
            // 330 against -30 differs by 360, which wraps to 0.
            EXPECT_NEAR(Math_WrapAngle180(grenade->r.currentAngles[k] - c.expected[k]), 0.0f, 0.01f) << k;
            EXPECT_FLOAT_EQ(grenade->s.lerp.apos.trBase[k], grenade->r.currentAngles[k]);
        }
    }
}

// Three players listen. The thrower at 100 is inside the radius, the second at 257 lies just
// outside it, and the third stands almost at the grenade but in slot 9. One logged line therefore
// proves both the distance limit and the slot limit.
TEST_F(GrenadeTest, PlayersWithinTheRadiusOfAGrenadeThatStoppedHearOfTheDanger)
{
    gentity *thrower = PlayerAt(0, 100, 0, 0);
    gentity *far = PlayerAt(1, -257, 0, 0);
    gentity *outside = PlayerAt(9, 0, 0, 0);  // beyond the level's 8 player slots
    for (gentity *player : {thrower, far, outside})
        Watch(player, "grenade danger");
    const float start[3] = {0.0f, 0.0f, 10.0f};
    const float fast[3] = {0.0f, 0.0f, -400.0f};
    const float below[3] = {0.0f, 0.0f, -10.0f};

    // A bounce warns nobody.
    gentity *bouncing = Launch(thrower, frag_, start, fast, 3000);
    TraceResult floor = WorldTrace(start, below);
    G_GrenadeBounce(bouncing, &floor);
    Scr_RunWaitingThreads(0);
    EXPECT_TRUE(g_heard.empty());

    // A stop warns the thrower 100 away, not the player just beyond the 256 radius.
    const float slow[3] = {0.0f, 0.0f, -40.0f};
    // At 40 this grenade is slow enough to stop without being sticky. What its launch caused is
    // flushed before the bounce, so the single line counted below belongs to the stop.
    gentity *resting = Launch(thrower, frag_, start, slow, 3000);
    Scr_RunWaitingThreads(0);
    g_heard.clear();
    // Traced afresh because the first bounce was given this record through a pointer it may write
    // to.
    floor = WorldTrace(start, below);
    EXPECT_TRUE(G_GrenadeBounce(resting, &floor));
    Scr_RunWaitingThreads(0);
    ASSERT_EQ(g_heard.size(), 1u);
    // The arguments are the grenade, entity 0, who threw it, and the weapon's name.
    EXPECT_EQ(g_heard[0], "grenade danger " + std::to_string(G_EntityNumber(resting)) + " 0 frag_grenade_mp");
}

TEST_F(GrenadeTest, AStickToAllGrenadeHangsOnThePlayerOrVehicleItStruckAndTellsWhatItStruck)
{
    const int sticky = AddGrenade("sticky_grenade_mp");
    Def(sticky).stickiness = STICKINESS_ALL;
    const float start[3] = {0.0f, 0.0f, 64.0f};
    const float velocity[3] = {300.0f, 0.0f, 0.0f};
    gentity *player = PlayerAt(4, 20, 0, 64);
    gentity *vehicle = Thing(0, 40, 64);
    vehicle->vehicle = reinterpret_cast<VehicleState *>(&weapons_.Slot0());
    struct Case
    {
        gentity *struck;
        bool attaches;
        bool toPlayer;
    };
    for (const Case &c :
         {Case{player, true, true}, Case{vehicle, true, false}, Case{&g_entities[ENTITYNUM_WORLD], false, false}})
    {
        SCOPED_TRACE(G_EntityNumber(c.struck));
        gentity *grenade = Flying(sticky, start, velocity);
        // The two notices go to different entities: the grenade hears stuck_to_player only when it
        // hit a player, while the struck entity hears sticky_grenade in each case, even the world,
        // to which nothing is attached.
        Watch(grenade, "stuck_to_player");
        Watch(c.struck, "sticky_grenade");
        TraceResult trace{};
        trace.fraction = 0.5f;
        trace.hitType = 1;
        trace.hitId = static_cast<uint16_t>(G_EntityNumber(c.struck));
        trace.normal[0] = -1.0f;
        G_GrenadeStickOnImpact(grenade, &trace);
        Scr_RunWaitingThreads(0);
        EXPECT_EQ((grenade->flags & FL_STUCK_GRENADE) != 0, c.attaches);
        EXPECT_EQ(grenade->tagLink != nullptr && grenade->tagLink->parent == c.struck, c.attaches);
        if (c.attaches)
        {
            EXPECT_EQ(grenade->s.lerp.pos.trType, TR_STATIONARY);
        }
        std::vector<std::string> expected;
        if (c.toPlayer)
            expected.push_back("stuck_to_player undefined undefined undefined");
        expected.push_back("sticky_grenade " + std::to_string(G_EntityNumber(grenade)) + " undefined undefined");
        // Both lists are sorted because the two threads wait on different entities, and the test
        // does not depend on which one wakes first.
        std::sort(g_heard.begin(), g_heard.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(g_heard, expected);
        g_heard.clear();
        // Takes the grenade off its parent before the next case, so no link to the struck player
        // or vehicle outlives its check.
        G_DetachFromParentTag(grenade);
    }
    vehicle->vehicle = nullptr;
}

TEST_F(GrenadeTest, AnAirborneSmokeGrenadeWaitsForLandingAndGoesWithoutSmokeAfterAMinute)
{
    const int smoke = AddGrenade("smoke_grenade_mp");
    Def(smoke).offhandClass = OFFHAND_CLASS_SMOKE_GRENADE;
    // The decoy has the same offhand class and settings as the smoke grenade and differs only in
    // its name, so the case shows that the class alone does not make a grenade wait.
    const int decoy = AddGrenade("Decoy_NoiseMaker");
    Def(decoy).offhandClass = OFFHAND_CLASS_SMOKE_GRENADE;
    struct Case
    {
        const char *name;
        int weapon;
        int ground;
        int sinceLaunch;
        bool waits;
        bool removed;
    };
    // The limit is strict: 60000 ms after the launch the grenade still waits, and at 60001 it is
    // removed. The removal still answers that it waits, so a caller must not take that answer to
    // mean that the entity is still in use.
    const Case cases[] = {
        {"airborne smoke", smoke, ENTITYNUM_NONE, 2000, true, false},
        {"airborne smoke just before the minute", smoke, ENTITYNUM_NONE, 60000, true, false},
        {"airborne smoke after the minute", smoke, ENTITYNUM_NONE, 60001, true, true},
        {"landed smoke", smoke, ENTITYNUM_WORLD, 2000, false, false},
        {"a decoy in the air", decoy, ENTITYNUM_NONE, 2000, false, false},
        {"a frag in the air", frag_, ENTITYNUM_NONE, 2000, false, false},
    };
    const float start[3] = {0.0f, 0.0f, 128.0f};
    const float velocity[3] = {100.0f, 0.0f, 100.0f};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        gentity *grenade = Flying(c.weapon, start, velocity);
        grenade->s.groundEntityNum = c.ground;
        const int thinkTime = grenade->thinkTime;
        level.time = grenade->missileLaunchLevelTime + c.sinceLaunch;
        EXPECT_EQ(G_SmokeGrenadeAwaitsLanding(grenade), c.waits);
        // Reading the record after the removal works because entities live in a fixed array; a
        // freed slot stays readable and shows inUse as 0.
        EXPECT_EQ(grenade->r.inUse == 0, c.removed);
        if (!c.removed)
        {
            EXPECT_EQ(grenade->thinkTime, c.waits ? 50 : thinkTime);
        }
        // The clock goes back so that each case launches at 1000, whatever age the previous one
        // was given.
        level.time = 1000;
    }
}

// A grenade thrown at the room's wall flies frame by frame, bounces off it
// with a bounce event, and explodes when its fuse runs out, not before.
TEST_F(GrenadeTest, AGrenadeThrownAtAWallBouncesAndExplodesAfterItsFuse)
{
    gentity *player = PlayerAt(0, 0, 0, 0);
    const float start[3] = {200.0f, 0.0f, 64.0f};
    const float velocity[3] = {600.0f, 0.0f, 0.0f};
    gentity *grenade = Launch(player, frag_, start, velocity, 1500);
    const int number = G_EntityNumber(grenade);
    // The launch is at 1000, so the fuse ends at 2500. The check at the top of the loop sees the
    // grenade alive at each time from 1000 to 2450, and the last pass runs the frame at 2500
    // itself, in which it must go.
    const int fuseEnd = level.time + 1500;
    bool bounced = false;
    while (level.time < fuseEnd)
    {
        ASSERT_TRUE(grenade->r.inUse) << "still there at " << level.time;
        ASSERT_EQ(grenade->s.eType, ET_MISSILE);
        const int sequence = grenade->s.eventSequence;
        // The frame is advanced by hand, for this one entity only. The old time is saved before
        // the clock moves, since the two together place a hit inside the frame. The frame number
        // moves as well, because entities are marked with the frame they last ran in.
        level.previousTime = level.time;
        level.time += 50;
        level.frameTime = 50;
        level.framenum++;
        G_RunEntityFrame(grenade);
        Scr_RunWaitingThreads(0);
        // At 600 units a second the grenade covers 30 a frame, from 200 to 230 and then past the
        // wall at 256, so it turns back in the second frame. The use flag is tested first because
        // the frame may have ended the grenade.
        if (!bounced && grenade->r.inUse && grenade->s.lerp.pos.trDelta[0] < 0.0f)
        {
            bounced = true;
            EXPECT_LT(grenade->r.currentOrigin[0], 256.0f);
            ASSERT_NE(grenade->s.eventSequence, sequence);
            // The events sit in a ring of four and the sequence counts those ever added, so the
            // newest is at the sequence minus one, modulo 4: sequence 5 points to slot 0.
            EXPECT_EQ(grenade->s.events[(grenade->s.eventSequence - 1) & 3], EV_GRENADE_BOUNCE);
        }
    }
    EXPECT_TRUE(bounced) << "it flew back from the wall";
    // The slot may already belong to something else after the explosion, so a used slot is a
    // failure only if it still holds a missile.
    EXPECT_FALSE(g_entities[number].r.inUse && g_entities[number].s.eType == ET_MISSILE)
        << "the fuse ended the grenade";
    int explosions = 0;
    for (int n = ENTITYNUM_FIRST_GENERAL; n < level.num_entities; n++)
    {
        const gentity &ent = g_entities[n];
        // All general entities are searched, since the explosion may show on whichever entity
        // carries the event. A sequence of 0 means no event was added yet; without that test the
        // index would wrap to slot 3 and read a value that is no event.
        if (ent.r.inUse && ent.s.eventSequence && ent.s.events[(ent.s.eventSequence - 1) & 3] == EV_GRENADE_EXPLODE)
        {
            explosions++;
            EXPECT_GT(ent.r.currentOrigin[0], -256.0f);
            EXPECT_LT(ent.r.currentOrigin[0], 256.0f);
        }
    }
    EXPECT_EQ(explosions, 1);
}
}  // namespace
