// The entity methods of one kind of entity each, called by a test script:
// turret arcs, grenade detonation and duds, rocket targets, ragdolls and
// physics launches, weapon item ammunition, light cones and actor spawners,
// each on its own kind and refused on another; and the spawn function of
// vehicle collision maps.
#include "game/g_combat_local.h"
#include "tests/game/g_scr_entity_fixture.h"
#include "tests/game/g_weapon_table.h"

#include "collision/collision.h"
#include "playersim/playersim.h"
#include "universal/dvar.h"

#include <cmath>
#include <functional>

namespace
{
// Each wrapper passes its arguments straight to one entity method. Where a method returns a value,
// the wrapper hands it to note under the key "r", so a result of 1 is read back as the text "r 1".
// The variants with a digit in their name pass additional arguments, which lets the tests cover
// the optional parameters separately.
const char SCRIPT[] = R"(
rightarc(d) { self setrightarc(d); }
leftarc(d) { self setleftarc(d); }
toparc(d) { self settoparc(d); }
bottomarc(d) { self setbottomarc(d); }
boom() { self detonate(); }
boomby(a) { self detonate(a); }
martyr() { note("r", self ismartyrdomgrenade()); }
target(t) { self missile_settarget(t); }
target2(t, o) { self missile_settarget(t, o); }
ragdoll() { self startragdoll(); }
ragdoll1(a) { self startragdoll(a); }
isrd() { note("r", self isragdoll()); }
launch(v) { self launchragdoll(v); }
launchat(v, h) { self launchragdoll(v, h); }
launchveh(v, p) { self launchvehicle(v, p); }
ammo(c, s) { self itemweaponsetammo(c, s); }
ammo3(c, s, m) { self itemweaponsetammo(c, s, m); }
fov(o) { self setlightfovrange(o); }
fov2(o, i) { self setlightfovrange(o, i); }
actor() { note("r", self spawnactor()); }
actor2(c, n) { note("r", self spawnactor(c, n)); }
dud() { self makegrenadedud(); }
dud1(a) { self makegrenadedud(a); }
)";

constexpr int PLAYER = 1;
constexpr int HEAD = 2;  // the hit location "head"

// One script call and what must follow from it. The tables fill it by position, so a new field
// belongs at the end with a default, or the existing rows would shift their values into the wrong
// members.
struct Row
{
    const char *what;
    gentity *self;
    const char *function;
    ScriptArgs args;
    // Empty means the call must succeed; otherwise it is the error text the call has to raise.
    std::string error = "";
    // Compared in full after a call that should succeed, so leaving it empty demands that the
    // script noted nothing.
    std::vector<std::string> notes = {};
    // Runs after the call even when an error was expected. The default does nothing, so it can be
    // called without testing for an empty function.
    std::function<void()> check = [] {};
    // Set when the note can't be written down beforehand, such as the number of a newly spawned
    // entity; the check then has to examine g_notes.
    bool checkNotesItself = false;
};

// Holds the weapons, the player and the plain script model that the tests share, and puts back the
// global tables they alter.
class EntityKindMethodsTest : public EntityScriptTest
{
protected:
    void SetUp() override
    {
        EntityScriptTest::SetUp();
        level.time = 6000;
        weapons_.Build("defaultweapon_mp");
        // The two weapons differ in type because detonate accepts a missile carrying this one and
        // refuses a missile carrying the rifle.
        grenadeWeapon_ =
            weapons_.AddOwnSlots("frag_grenade_mp", nullptr, [](WeaponDef &def) { def.weaponType = WEAPTYPE_GRENADE; });
        // The clip size of 8 is the limit that the ammunition test runs into.
        rifle_ = weapons_.AddOwnSlots("m1garand_mp", nullptr, [](WeaponDef &def) {
            def.weaponType = 0;
            def.clipSize = 8;
        });
        // With a multiplier of 1 the scaled clip size equals the weapon's own, so the expected
        // limit stays 8 rounds.
        Dvar_AssignStringByName("player_clipSizeMultiplier", "1");
        LoadScript("gentkinds", SCRIPT);
        LoadRoom();
        g_entities[ENTITYNUM_WORLD].s.number = ENTITYNUM_WORLD;
        g_entities[ENTITYNUM_WORLD].r.inUse = 1;
        player_ = Player(PLAYER);
        plain_ = ScriptEntity(scr_const.script_model);
        // The old value has to be read before the next line overwrites the table entry.
        savedHead_ = hitLocationNames[HEAD];
        // The ragdoll test looks this name up as "HEAD" and expects index 2, so the match must not
        // depend on case.
        hitLocationNames[HEAD] = Scr_InternGameString("head", 0);
        // This can be saved only once rifle_ has its slot number, since that number picks the
        // entry.
        savedItemEntry_ = bg_itemTable[rifle_];
        savedLights_ = comMap.primaryLights;
        savedLightCount_ = comMap.numPrimaryLights;
    }

    // These tables are global and outlive the fixture, so they are restored here rather than at
    // the end of a test, which a fatal assertion could skip. The light pointer matters most, as
    // one test aims it at its own local record.
    void TearDown() override
    {
        hitLocationNames[HEAD] = savedHead_;
        bg_itemTable[rifle_] = savedItemEntry_;
        comMap.primaryLights = savedLights_;
        comMap.numPrimaryLights = savedLightCount_;
        weapons_.Restore();
        EntityScriptTest::TearDown();
    }

    // The script noted one entity as its result: a living actor entity,
    // named as asked.
    static void ExpectSpawnedActor(const char *name)
    {
        // A fatal assertion, because the following lines index g_notes[0]. It leaves this helper
        // only, and the rows after it still run.
        ASSERT_EQ(g_notes.size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        ASSERT_EQ(g_notes[0].rfind("r e", 0), 0u) << g_notes[0];
        // An entity is noted as "e" and its number: "r e57" loses its first three characters and
        // gives 57.
        const int number = std::stoi(g_notes[0].substr(3));
        const gentity &ent = g_entities[number];
        EXPECT_NE(ent.actor, nullptr);
        EXPECT_EQ(ent.s.eType, ET_ACTOR);
        // A null name means the caller asked for none, and the target name is then not looked at.
        if (name)
        {
            // An actor without a target name compares as an empty string, so it fails with a
            // readable message.
            EXPECT_STREQ(ent.targetname ? Scr_StringText(ent.targetname, 0) : "", name);
        }
    }

    // Runs the rows in table order on shared entities. Later rows rely on what earlier ones left
    // behind, so reordering a table can change its results.
    void RunRows(const std::vector<Row> &rows)
    {
        for (const Row &row : rows)
        {
            // Adds the row's description to any failure below, including one raised inside its
            // check.
            SCOPED_TRACE(row.what);
            const std::string error = Run(row.self, row.function, row.args);
            // This is done for successful rows as well: their expected error is empty, so an
            // unexpected script error shows up here.
            EXPECT_SCRIPT_ERROR(error, row.error);
            if (row.error.empty() && !row.checkNotesItself)
            {
                EXPECT_EQ(g_notes, row.notes);
            }
            // Called last, when the method's effects on the entities are in place.
            row.check();
        }
    }

    // A grenade thrown by the player, resting in the room.
    gentity *Grenade(int weapon)
    {
        gentity *ent = ScriptEntity(scr_const.grenade);
        ent->s.eType = ET_MISSILE;
        // The caller chooses the weapon so that a missile can also be built with a weapon that is
        // no grenade.
        ent->s.weapon = weapon;
        const float origin[3] = {0, 0, 40};
        G_SetEntityOrigin(ent, origin);
        // Makes the player the thrower, which is what a detonation without an attacker argument
        // has to fall back on.
        EntHandle_Set(&ent->missileParent, player_);
        return ent;
    }

    // The physics-launch events spawned since the count of entities was `from`.
    static std::vector<gentity *> Launches(int from)
    {
        std::vector<gentity *> found;
        // Looks only at slots from the given count upwards, so the count must be taken before the
        // launch under test.
        for (int n = from; n < level.num_entities; n++)
        {
            // An event entity carries its event number in its type, added to ET_EVENTS, so the sum
            // identifies the kind of event.
            if (g_entities[n].r.inUse && g_entities[n].s.eType == ET_EVENTS + static_cast<int>(EV_PHYS_LAUNCH))
                found.push_back(&g_entities[n]);
        }
        return found;
    }

    GameWeaponTable weapons_;
    int grenadeWeapon_ = 0;
    int rifle_ = 0;
    gentity *player_ = nullptr;
    // A script model that is none of the special kinds; the tables use it for the calls that must
    // be refused.
    gentity *plain_ = nullptr;
    uint16_t savedHead_ = 0;
    int32_t savedItemEntry_ = 0;
    PrimaryLight *savedLights_ = nullptr;
    uint32_t savedLightCount_ = 0;
};

TEST_F(EntityKindMethodsTest, TurretGrenadeAndRocketMethods)
{
    // Static storage lets the lambdas in the table name the record without capturing it. It also
    // survives between runs of the test, hence the reset on the next line.
    static TurretRecord turretRecord;
    turretRecord = {};
    turretRecord.arcMinYaw = -30;
    gentity *turret = ScriptEntity(scr_const.script_model);
    turret->turret = &turretRecord;
    // Detonating frees the entity, so the rows that detonate successfully each get a grenade of
    // their own. This one also serves the dud and refusal rows and is therefore detonated last.
    gentity *grenade = Grenade(grenadeWeapon_);
    gentity *martyr = Grenade(grenadeWeapon_);
    martyr->flags |= FL_DEATH_PERK_GRENADE;
    gentity *thrown = Grenade(grenadeWeapon_);
    gentity *credited = Grenade(grenadeWeapon_);
    // Has the entity type of a missile but the rifle as its weapon, which shows that detonate
    // looks at the weapon too.
    gentity *bullet = Grenade(rifle_);
    gentity *rocket = ScriptEntity(scr_const.rocket);
    rocket->s.eType = ET_MISSILE;
    // The message contains the entity number, known only once the grenade exists.
    const std::string notRocket = "Entity " + std::to_string(grenade->s.number) + " is not a rocket\n";

    // Right and top arcs are stored as negated minimums, left and bottom arcs as maximums: 45 to
    // the right becomes -45, 20 upwards becomes -20. A negative argument gives 0 on every side.
    // Each of those rows follows one that stored a nonzero value, so the 0 must come from the
    // call.
    const std::vector<Row> rows = {
        {"right arc 45", turret, "rightarc", {AFloat(45)}, "", {}, [] { EXPECT_EQ(turretRecord.arcMinYaw, -45.0f); }},
        {"right arc -10", turret, "rightarc", {AFloat(-10)}, "", {}, [] { EXPECT_EQ(turretRecord.arcMinYaw, 0.0f); }},
        {"left arc 60", turret, "leftarc", {AFloat(60)}, "", {}, [] { EXPECT_EQ(turretRecord.arcMaxYaw, 60.0f); }},
        {"left arc -5", turret, "leftarc", {AFloat(-5)}, "", {}, [] { EXPECT_EQ(turretRecord.arcMaxYaw, 0.0f); }},
        {"top arc 20", turret, "toparc", {AFloat(20)}, "", {}, [] { EXPECT_EQ(turretRecord.arcMinPitch, -20.0f); }},
        {"top arc -20", turret, "toparc", {AFloat(-20)}, "", {}, [] { EXPECT_EQ(turretRecord.arcMinPitch, 0.0f); }},
        {"bottom arc 15",
         turret,
         "bottomarc",
         {AFloat(15)},
         "",
         {},
         [] { EXPECT_EQ(turretRecord.arcMaxPitch, 15.0f); }},
        {"bottom arc -1", turret, "bottomarc", {AFloat(-1)}, "", {}, [] { EXPECT_EQ(turretRecord.arcMaxPitch, 0.0f); }},
        {"right arc of a script model", plain_, "rightarc", {AFloat(1)}, "entity is not a turret"},
        {"left arc of a script model", plain_, "leftarc", {AFloat(1)}, "entity is not a turret"},
        {"top arc of a script model", plain_, "toparc", {AFloat(1)}, "entity is not a turret"},
        {"bottom arc of a script model", plain_, "bottomarc", {AFloat(1)}, "entity is not a turret"},

        {"a martyrdom grenade", martyr, "martyr", {}, "", {"r 1"}},
        {"a thrown grenade", grenade, "martyr", {}, "", {"r 0"}},

        {"a dud", grenade, "dud", {}, "", {}, [&] { EXPECT_EQ(grenade->missileIsDud, 1); }},
        {"a dud with an argument", grenade, "dud1", {AInt(1)}, "illegal call to MakeGrenadeDud()"},
        {"a dud of a script model", plain_, "dud", {}, "MakeGrenadeDud: entity must be a grenade entity"},

        {"a rocket's target and offset",
         rocket,
         "target2",
         {AEnt(plain_), AVec(1, 2, 3)},
         "",
         {},
         [&] {
             EXPECT_EQ(EntHandle_Target(rocket->missileTarget), plain_);
             EXPECT_EQ(rocket->missileTargetOffset[2], 3.0f);
         }},
        {"undefined clears the target and the offset",
         rocket,
         "target",
         {AUndef()},
         "",
         {},
         [&] {
             // The preceding row set this target and an offset of 3 on the last axis, so both
             // checks see a real change.
             EXPECT_EQ(EntHandle_Target(rocket->missileTarget), nullptr);
             EXPECT_EQ(rocket->missileTargetOffset[2], 0.0f);
         }},
        {"a grenade is no rocket", grenade, "target", {AEnt(plain_)}, notRocket},

        {"detonating a script model", plain_, "boom", {}, "entity is not a grenade"},
        {"detonating a missile of a bullet weapon", bullet, "boom", {}, "entity is not a grenade"},
        {"a script model as the attacker", grenade, "boomby", {AEnt(plain_)}, "Entity is not a player"},
        {"detonating keeps the thrower", thrown, "boom", {}, "", {}, [&] { EXPECT_FALSE(thrown->r.inUse); }},
        {"detonating for the player",
         credited,
         "boomby",
         {AEnt(player_)},
         "",
         {},
         [&] { EXPECT_FALSE(credited->r.inUse); }},
        {"detonating for the world", grenade, "boomby", {AUndef()}, "", {}, [&] { EXPECT_FALSE(grenade->r.inUse); }},
    };
    RunRows(rows);
}

TEST_F(EntityKindMethodsTest, RagdollsAndPhysicsLaunches)
{
    gentity *falling = ScriptEntity(scr_const.script_model);
    // Position and angles get different trajectory types so that the test can tell how each is
    // converted.
    falling->s.lerp.pos.trType = TR_GRAVITY;
    falling->s.lerp.apos.trType = TR_INTERPOLATE;
    gentity *still = ScriptEntity(scr_const.script_model);
    // The lambdas hold this by reference. It marks where the search for launch events starts, and
    // moves forward after each launch found.
    int before = 0;
    // The first two rows must come before the ragdolls are started: the same entity that ignores a
    // launch here accepts one later, once it has become a ragdoll.
    const std::vector<Row> rows = {
        {"a stationary entity is no ragdoll", still, "isrd", {}, "", {"r 0"}},
        {"launching it does nothing",
         still,
         "launch",
         {AVec(10, 20, 30)},
         "",
         {},
         [&] { EXPECT_TRUE(Launches(before).empty()); }},
        {"a gravity flight becomes a ragdoll's",
         falling,
         "ragdoll",
         {},
         "",
         {},
         [&] {
             // Gravity turns into 11 and interpolation into 12, each track converted on its own.
             EXPECT_EQ(falling->s.lerp.pos.trType, 11);
             EXPECT_EQ(falling->s.lerp.apos.trType, 12);
         }},
        {"a stationary one becomes type 10",
         still,
         "ragdoll1",
         {AInt(3)},
         "",
         {},
         [&] {
             EXPECT_EQ(still->s.lerp.pos.trType, 10);
             EXPECT_EQ(still->s.lerp.apos.trType, 10);
         }},
        {"now a ragdoll", falling, "isrd", {}, "", {"r 1"}},
        {"a launch at a hit location",
         falling,
         "launchat",
         {AVec(10.7f, -20.2f, 30), AStr("HEAD")},
         "",
         {},
         [&] {
             const std::vector<gentity *> launches = Launches(before);
             // Fatal, since launches[0] is read next. It leaves only this lambda, and before then
             // keeps its old value, so the following rows would count this row's events again.
             ASSERT_EQ(launches.size(), 1u);
             EXPECT_EQ(launches[0]->s.otherEntityNum, falling->s.number);
             EXPECT_EQ(launches[0]->s.eventParm, HEAD);
             // The launch position is cut towards zero: 10.7 becomes 10 where rounding would give
             // 11, and -20.2 becomes -20 where rounding down would give -21.
             EXPECT_EQ(launches[0]->r.currentOrigin[0], 10.0f);
             EXPECT_EQ(launches[0]->r.currentOrigin[1], -20.0f);
             before = level.num_entities;
         }},
        {"a launch without a location",
         still,
         "launch",
         {AVec(1, 2, 3)},
         "",
         {},
         [&] {
             const std::vector<gentity *> launches = Launches(before);
             ASSERT_EQ(launches.size(), 1u);
             // Without a named location the event carries 0.
             EXPECT_EQ(launches[0]->s.eventParm, 0);
             before = level.num_entities;
         }},
        {"an entity without a vehicle body is not launched",
         falling,
         "launchveh",
         {AVec(1, 2, 3), AVec(0, 0, 0)},
         "",
         {},
         [&] { EXPECT_TRUE(Launches(before).empty()); }},
    };
    // Taken after the test's own entities exist and right before the first row, so that what is
    // counted comes from the script calls.
    before = level.num_entities;
    RunRows(rows);
}

TEST_F(EntityKindMethodsTest, WeaponItemAmmunition)
{
    gentity *item = ScriptEntity(scr_const.script_model);
    item->s.eType = ET_ITEM;
    item->s.index = rifle_;
    // Only the rifle's entry is set. The item below with the next index is the one refused as no
    // weapon.
    bg_itemTable[rifle_] = 1;
    item->itemAmmo = {30, 2, rifle_};
    // The second ammunition mode has weapon 0, so setting it must raise no error and leave both
    // sevens alone.
    item->itemAltAmmo = {7, 7, 0};
    gentity *notWeapon = ScriptEntity(scr_const.script_model);
    notWeapon->s.eType = ET_ITEM;
    notWeapon->s.index = rifle_ + 1;
    const std::vector<Row> rows = {
        {"a clip above the scaled clip size is held to it",
         item,
         "ammo",
         {AInt(20), AInt(90)},
         "",
         {},
         [&] {
             // The clip becomes the smaller of 20 and 8 x 1, while the reserve of 90 is taken as
             // given.
             EXPECT_EQ(item->itemAmmo.clip, 8);
             EXPECT_EQ(item->itemAmmo.stock, 90);
         }},
        {"a smaller clip is kept",
         item,
         "ammo3",
         {AInt(3), AInt(0), AInt(0)},
         "",
         {},
         [&] {
             // Mode 0 given explicitly reaches the same ammunition as leaving the mode out; 3 is
             // below the limit of 8 and a reserve of 0 is allowed.
             EXPECT_EQ(item->itemAmmo.clip, 3);
             EXPECT_EQ(item->itemAmmo.stock, 0);
         }},
        {"a mode without a weapon keeps its ammunition",
         item,
         "ammo3",
         {AInt(1), AInt(1), AInt(1)},
         "",
         {},
         [&] {
             EXPECT_EQ(item->itemAltAmmo.clip, 7);
             EXPECT_EQ(item->itemAltAmmo.stock, 7);
         }},
        {"mode 2", item, "ammo3", {AInt(1), AInt(1), AInt(2)}, "Value out of range.  Allowed values: 0 to 1"},
        {"mode -1", item, "ammo3", {AInt(1), AInt(1), AInt(-1)}, "Value out of range.  Allowed values: 0 to 1"},
        {"a negative clip", item, "ammo", {AInt(-1), AInt(1)}, "Ammo count must not be negative"},
        {"a negative reserve", item, "ammo", {AInt(1), AInt(-1)}, "Ammo count must not be negative"},
        {"an item that is no weapon", notWeapon, "ammo", {AInt(1), AInt(1)}, "Item entity is not a weapon."},
        {"a script model", plain_, "ammo", {AInt(1), AInt(1)}, "Entity is not an item."},
    };
    RunRows(rows);
}

TEST_F(EntityKindMethodsTest, LightConesActorSpawnersAndCollisionMaps)
{
    // A light compiled with a 60-degree cone and a 40-degree inner cone.
    static PrimaryLight record;
    record = {};
    record.radius = 300;
    // Cosines of half the cone angle are stored, so 60 degrees becomes cos 30, about 0.866, and 40
    // degrees becomes cos 20, about 0.940. A narrower cone has the larger cosine.
    record.cosOuter = std::cos(30.0f * static_cast<float>(M_PI) / 180.0f);
    record.cosInner = std::cos(20.0f * static_cast<float>(M_PI) / 180.0f);
    comMap.primaryLights = &record;
    comMap.numPrimaryLights = 1;
    gentity *light = ScriptEntity(scr_const.light);
    light->s.eType = ET_PRIMARY_LIGHT;
    light->s.index = 0;
    // A reference into the entity, so each check reads what the latest call stored.
    auto &cone = light->s.lerp.u.primaryLight;
    // Takes the full angle in degrees; dividing by 360 instead of 180 halves it. 50 gives cos 25,
    // about 0.906.
    const auto halfCos = [](float fov) { return std::cos(fov * static_cast<float>(M_PI) / 360.0f); };

    gentity *spawner = ScriptEntity(scr_const.script_model);
    spawner->s.eType = ET_ACTOR_SPAWNER;
    // The text includes the name, class and origin of the refused entity, so it holds only while
    // plain_ is unnamed and stands at the origin.
    const std::string notSpawner =
        "dospawn can only be called on actor spawners\nattempted to call dospawn on entity with name '<unnamed>' of type 'script_model' at (0 0 0)\n";
    // The outer angle has to pass two limits: 1 to 120 degrees, and no wider than the compiled 60.
    // That is why 90 is refused with a different message from 130.
    const std::vector<Row> rows = {
        {"a narrower outer cone alone",
         light,
         "fov",
         {AFloat(50)},
         "",
         {},
         [&] {
             // Without an inner angle the compiled one is kept unless it is too close to the outer
             // or wider. Here cos 20, about 0.940, is above 0.907, and the smaller value is what
             // gets stored.
             EXPECT_FLOAT_EQ(cone.cosHalfFovOuter, halfCos(50));
             // The compiled inner cosine is larger than the new outer one + 0.001.
             EXPECT_FLOAT_EQ(cone.cosHalfFovInner, halfCos(50) + 0.001f);
         }},
        {"with an inner cone",
         light,
         "fov2",
         {AFloat(50), AFloat(20)},
         "",
         {},
         [&] {
             EXPECT_FLOAT_EQ(cone.cosHalfFovOuter, halfCos(50));
             EXPECT_FLOAT_EQ(cone.cosHalfFovInner, halfCos(20));
         }},
        {"the compiled cone keeps its cosine",
         light,
         "fov2",
         {AFloat(60), AFloat(0)},
         "",
         {},
         [&] {
             // Asking for exactly the compiled 60 degrees is still accepted, and an inner angle of
             // 0 gives cos 0, which is 1.
             EXPECT_FLOAT_EQ(cone.cosHalfFovOuter, record.cosOuter);
             EXPECT_FLOAT_EQ(cone.cosHalfFovInner, 1.0f);
         }},
        {"outer 130", light, "fov", {AFloat(130)}, "outer fov must be in the range of 1 to 120"},
        {"outer 0.5", light, "fov", {AFloat(0.5f)}, "outer fov must be in the range of 1 to 120"},
        {"wider than compiled",
         light,
         "fov",
         {AFloat(90)},
         "outer fov cannot be larger than the fov when the map was compiled"},
        {"inner wider than outer",
         light,
         "fov2",
         {AFloat(50), AFloat(60)},
         "inner fov must be in the range of 0 to outer fov"},
        {"a negative inner",
         light,
         "fov2",
         {AFloat(50), AFloat(-1)},
         "inner fov must be in the range of 0 to outer fov"},
        {"a cone of a script model",
         plain_,
         "fov",
         {AFloat(50)},
         "Function can only be called on a 'light' entity; actual classname is 'script_model'\n"},

        // The method always forces the spawn: the result is the new actor.
        {"a spawner spawns an actor", spawner, "actor", {}, "", {}, [&] { ExpectSpawnedActor(nullptr); }, true},
        {"with a check flag and a name",
         spawner,
         "actor2",
         {AInt(1), AStr("guard")},
         "",
         {},
         [&] { ExpectSpawnedActor("guard"); },
         true},
        {"spawning from a script model", plain_, "actor", {}, notSpawner},
    };
    RunRows(rows);

    gentity *collmap = ScriptEntity(scr_const.script_model);
    // Starts at a nonzero value so that the clearing done by the spawn function can be seen. That
    // function is called directly, without a script.
    collmap->r.contents = 1;
    SP_script_vehicle_collmap(collmap);
    EXPECT_EQ(collmap->r.contents, 0);
    EXPECT_EQ(collmap->s.eType, ET_VEHICLE_COLLMAP);
}
}  // namespace
