// The script spawns called from one compiled script: entities, collision
// models, vehicles, planes, helicopters, turrets and structs, each with good
// and bad arguments; results and error texts are compared with a table, and
// a refused spawn must leave no entity in use, so that failing spawns cannot
// use up the entity array.
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"
#include "tests/game/g_weapon_table.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include "collision/collision.h"
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_combat_local.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "tools/writers/bsp_writer.h"

#include "vehicles/vehicles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Gives the compiler two test-only built-ins and answers null for the rest, so that names such as
// spawn go on to the game's own tables. The developer flag is written before any comparison, so
// both helpers count as ordinary built-ins.
void *SpawnLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "report"))
        return reinterpret_cast<void *>(&ScriptReport_Builtin);
    if (!std::strcmp(name, "testent"))
        return reinterpret_cast<void *>(&ScriptRows_EntBuiltin);
    return nullptr;
}

// The script text below repeats these two numbers as testent(1) and testent(40), so a change here
// needs the same change there. The first is a playing client, the second an entity that is no
// player and so must be refused as an owner.
constexpr int kOwner = 1;
constexpr int kPlain = 40;

// One function with a branch per case, chosen by the string that Run pushes. Branches meant to
// succeed report their result; branches meant to fail report nothing. The closing report("end") is
// reached only if nothing raised, which is why a refused spawn must leave g_reports empty.
const char kScript[] =
    "t(which)\n"
    "{\n"
    "    if (which == \"spawn\") report(spawn(\"script_origin\", (1, 2, 3), 5));\n"
    "    if (which == \"spawnnoflags\") report(spawn(\"script_origin\", (4, 5, 6)));\n"
    "    if (which == \"spawnbad\") spawn(\"info_player_start\", (0, 0, 0));\n"
    "    if (which == \"spawnradius\") spawn(\"trigger_radius\", (0, 0, 0));\n"
    "    if (which == \"spawnnoorigin\") spawn(\"script_origin\");\n"
    "    if (which == \"collision\") report(spawncollision(\"col_box\", \"crate\", (1, 2, 3), (0, 90, 0)));\n"
    "    if (which == \"collisionempty\") spawncollision(\"\", \"crate\", (0, 0, 0), (0, 0, 0));\n"
    "    if (which == \"collisionunknown\") spawncollision(\"col_missing\", \"crate\", (0, 0, 0), (0, 0, 0));\n"
    "    if (which == \"vehicle\") report(spawnvehicle(\"veh_body\", \"tank1\", \"tank_type\", (7, 8, 9), (0, 45, 0)));\n"
    "    if (which == \"vehicledest\") report(spawnvehicle(\"veh_body\", \"tank2\", \"tank_type\", (0, 0, 0),"
    " (0, 0, 0), \"dest_tank\"));\n"
    "    if (which == \"vehicleunsafe\") spawnvehicle(\"veh_body\", \"tank1\", \"../tank_type\", (0, 0, 0), (0, 0, 0));\n"
    "    if (which == \"vehiclelate\") spawnvehicle(\"veh_body\", \"tank1\", \"gun_type\", (0, 0, 0), (0, 0, 0));\n"
    "    if (which == \"vehicleempty\") spawnvehicle(\"\", \"tank1\", \"tank_type\", (0, 0, 0), (0, 0, 0));\n"
    "    if (which == \"plane\") report(spawnplane(testent(1), \"script_model\", (0, 0, 500), 1));\n"
    "    if (which == \"planebad\") spawnplane(testent(1), \"info_player_start\", (0, 0, 500));\n"
    "    if (which == \"planeowner\") spawnplane(testent(40), \"script_model\", (0, 0, 0));\n"
    "    if (which == \"heli\") report(spawnhelicopter(testent(1), (1, 1, 1), (0, 10, 0), \"heli_type\","
    " \"heli_body\"));\n"
    "    if (which == \"heliowner\") spawnhelicopter(testent(40), (0, 0, 0), (0, 0, 0), \"heli_type\","
    " \"heli_body\");\n"
    "    if (which == \"turret\") report(spawnturret(\"misc_turret\", (3, 3, 0), \"mg_turret_mp\"));\n"
    "    if (which == \"turretrifle\") spawnturret(\"misc_turret\", (0, 0, 0), \"rifle_mp\");\n"
    "    if (which == \"turretlate\") spawnturret(\"misc_turret\", (0, 0, 0), \"mg_late_mp\");\n"
    "    if (which == \"structs\") { a = spawnstruct(); b = spawnstruct(); a.x = 1; report(isdefined(b.x));"
    " report(a == b); report(a); }\n"
    "    report(\"end\");\n"
    "}\n";

// Builds a small level around the real spawn code: a box room to collide with, vehicle files,
// registered models and weapons, one player and one plain entity, and the compiled script. What is
// registered in SetUp, and what is deliberately left out, decides which spawns are refused later.
class ScriptSpawnTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // Level objects are made only if script instance 0 is not active yet, so that a second set
        // is not built over a live one.
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        g_reports.clear();
        level.time = 1000;
        ASSERT_TRUE(mod_.Mount("gspawnent"));
        // The map is generated in memory and written into the mounted mod, then loaded by the same
        // path, so the mount has to come first.
        const Bytes bytes = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write("maps/mp/mp_spawnent.mapbsp", std::string(bytes.begin(), bytes.end()));
        LoadClipMap("maps/mp/mp_spawnent.mapbsp");
        // The vehicle type the script spawns, and the default type beside it.
        mod_.Write("vehicles/tank_type", "VEHICLEFILE\\type\\plane");
        mod_.Write("vehicles/defaultvehicle_mp", "VEHICLEFILE\\type\\plane");
        mod_.Write("vehicles/heli_type", "VEHICLEFILE\\type\\helicopter");
        // A type whose turret weapon the level never registered.
        mod_.Write("vehicles/gun_type", "VEHICLEFILE\\type\\plane\\turretWeapon\\mg_late_mp");
        VEH_ResetDefinitions();
        VEH_InitVehicleRecords();
        // This must precede the compile below, because built-in names are resolved while a script
        // compiles; without it report and testent would be unknown functions.
        G_SetTestBuiltinLookups(SpawnLookup, nullptr);
        G_ClearTurrets();

        // Models and weapons registered while the level starts; "mg_late_mp"
        // is a turret weapon the level never registered.
        level.initializing = 1;
        // These four are indexed while level.initializing is set. The script also asks for
        // col_missing, which is left out here and is therefore refused as not precached.
        for (const char *model : {"col_box", "veh_body", "turret_mg", "heli_body"})
        {
            Model(model, {{"tag_origin", -1, {}}});
            G_ModelIndex(model);
        }
        weapons_.Build("defaultweapon_mp");
        XModel *gun = Model("gun_body", {{"tag_origin", -1, {}}});
        const auto turret = [](WeaponDef &d) { d.weaponClass = WEAPCLASS_TURRET; };
        itemRegistered[weapons_.AddOwnSlots("mg_turret_mp", gun, turret)] = 1;
        // The empty setup leaves this weapon's class alone, so it is registered but no turret.
        // That makes turretrifle fail on the weapon's class and not on registration.
        itemRegistered[weapons_.AddOwnSlots("rifle_mp", gun, [](WeaponDef &) {})] = 1;
        // The returned index is dropped, so no itemRegistered entry is set. The weapon exists and
        // has the turret class, which lets turretlate get past the class check and fail as not
        // precached.
        weapons_.AddOwnSlots("mg_late_mp", gun, turret);

        gentity *owner = PlayingPlayer(kOwner);
        g_clients[kOwner].clientState.team = TEAM_ALLIES;
        owner->s.eType = ET_PLAYER;
        Entity(kPlain)->s.eType = ET_GENERAL;

        mod_.Write("gspawnent.gsc", kScript);
        Scr_BeginLoadScripts(0, 1);
        ASSERT_NE(Scr_ReadAndCompileScript(0, "gspawnent"), 0u);
        // The entry is kept for Run, so each test starts the same compiled function and compiles
        // nothing itself.
        entry_ = Scr_FindScriptFunction(0, "gspawnent", "t");
        GameScriptMod::MakeClassObjects();
        GameScriptMod::EndPass();
        // From here the level counts as started. The not precached cases depend on this, as they
        // expect late names to be refused, not added.
        level.initializing = 0;
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        // The upper bound is inclusive, so the slot at bg_weaponDefCount is cleared too. The loop
        // runs before weapons_.Restore so that it uses the count that belongs to this test's
        // weapons.
        for (int i = 0; i <= static_cast<int>(bg_weaponDefCount); i++)
            itemRegistered[i] = 0;
        G_ClearTurrets();
        weapons_.Restore();
        CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Runs one branch of the script on the world entity and hands back any script error as a
    // value. Reports are cleared first, so g_reports afterwards describes this run alone.
    CapturedError Run(const char *which)
    {
        g_reports.clear();
        // An earlier error's recovery made the server forget the entity array.
        ScriptRows_RestoreEntityArrays();
        Scr_PushString(which, 0);
        return ScriptRows_RunCaught(&g_entities[ENTITYNUM_WORLD], entry_, 1);
    }

    // Counts the whole array, including the players and entities that SetUp made, so only the
    // difference between two calls means anything.
    static int EntitiesInUse()
    {
        int count = 0;
        for (const gentity &ent : g_entities)
            count += ent.r.inUse ? 1 : 0;
        return count;
    }

    // The entity the script reported first.
    static gentity *Reported()
    {
        // The rfind with position 0 is a prefix test. A report of "entity 72" passes it, and
        // skipping the 7 characters of "entity " leaves 72 as the index. An empty list or another
        // kind of report, such as "object", gives null.
        if (g_reports.empty() || g_reports[0].rfind("entity ", 0) != 0)
            return nullptr;
        return &g_entities[std::atoi(g_reports[0].c_str() + 7)];
    }

    // Id 0 stands for no string and yields empty text, so an unset name fails a comparison
    // readably and is not looked up.
    static std::string Text(uint32_t id) { return id ? Scr_StringText(id, 0) : ""; }

    GameScriptMod mod_;
    GameWeaponTable weapons_;
    int entry_ = 0;
};

TEST_F(ScriptSpawnTest, EverySpawnMakesItsEntityOrRefusesWithItsMessageAndLeavesNoEntity)
{
    struct Case
    {
        const char *which;
        const char *classname;  // of the entity reported; nullptr for an error
        const char *error;
    };
    // The order matters. The rows that succeed come before the first refusal, because recovery
    // from an error drops level state that they need; new good cases belong in the upper group.
    const Case cases[] = {
        {"spawn", "script_origin", nullptr},
        {"spawnnoflags", "script_origin", nullptr},
        {"collision", "script_model", nullptr},
        {"vehicle", "script_vehicle", nullptr},
        {"vehicledest", "script_vehicle", nullptr},
        {"plane", "script_model", nullptr},
        {"heli", "script_vehicle", nullptr},
        {"turret", "misc_turret", nullptr},
        // The first refusal, while the level's models are still known.
        {"vehiclelate", nullptr, "vehicle 'gun_type' not precached"},
        {"spawnbad", nullptr, "unable to spawn \"info_player_start\" entity"},
        {"spawnradius", nullptr, "USAGE: spawn( \"trigger_radius\", <origin>, <spawnflags>, <radius>, <height> )"},
        {"spawnnoorigin", nullptr, "parameter 2 does not exist"},
        {"collisionempty", nullptr, "SpawnCollision: Collision model name  is not valid."},
        {"collisionunknown", nullptr, "model 'col_missing' not precached"},
        {"vehicleempty", nullptr, "SpawnVehicle: Vehicle model name  is not valid."},
        {"planebad", nullptr, "unable to spawn \"info_player_start\" entity"},
        {"planeowner", nullptr, "Owner entity is not a player"},
        {"heliowner", nullptr, "Owner entity is not a player"},
        {"turretrifle", nullptr,
         "G_SpawnTurret: weapon 'rifle_mp' isn't a turret. This usually indicates that the weapon failed to load."},
        {"turretlate", nullptr, "turret 'mg_late_mp' not precached"},
    };
    for (const Case &c : cases)
    {
        // Taken afresh for each row: entities from earlier good rows stay in the level, so the
        // base count grows as the loop goes on.
        const int before = EntitiesInUse();
        const int vehiclesBefore = VEH_CountVehicles();
        const CapturedError error = Run(c.which);
        if (c.error)
        {
            EXPECT_TRUE(error.raised) << c.which;
            // A substring search, so text that the error path puts around the message does not
            // matter.
            EXPECT_NE(error.message.find(c.error), std::string::npos) << c.which << ": " << error.message;
            EXPECT_EQ(EntitiesInUse(), before) << c.which << ": a refused spawn leaves no entity in use";
            EXPECT_EQ(VEH_CountVehicles(), vehiclesBefore) << c.which << ": nor a vehicle record";
            EXPECT_TRUE(g_reports.empty()) << c.which;
            continue;
        }
        EXPECT_FALSE(error.raised) << c.which << ": " << error.message;
        const gentity *ent = Reported();
        ASSERT_NE(ent, nullptr) << c.which;
        EXPECT_TRUE(ent->r.inUse) << c.which;
        EXPECT_EQ(Text(ent->classname), c.classname) << c.which;
        // Exactly one more, so a spawn that took a helper entity as well would fail here.
        EXPECT_EQ(EntitiesInUse(), before + 1) << c.which;
    }
}

// A type name that would leave the vehicle folder is refused before the
// entity or a vehicle record is taken.
TEST_F(ScriptSpawnTest, AVehicleTypeNameOutsideTheVehicleFolderIsAScriptError)
{
    const int before = EntitiesInUse();
    const CapturedError error = Run("vehicleunsafe");
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("SpawnVehicle: vehicle type [../tank_type] is not a valid vehicle name"),
              std::string::npos)
        << error.message;
    EXPECT_EQ(EntitiesInUse(), before);
    // Zero can be asked for outright, since SetUp initialised the vehicle records and this test
    // has spawned no vehicle.
    EXPECT_EQ(VEH_CountVehicles(), 0);
}

TEST_F(ScriptSpawnTest, SpawnsSetTheFieldsTheirArgumentsName)
{
    ASSERT_FALSE(Run("spawn").raised);
    const gentity *plain = Reported();
    ASSERT_NE(plain, nullptr);
    ExpectVec3Near(plain->r.currentOrigin, 1.0f, 2.0f, 3.0f, "spawn origin");
    EXPECT_EQ(plain->spawnflags, 5);
    ASSERT_FALSE(Run("spawnnoflags").raised);
    // The script left out the third argument here, so the flags must come out as 0 and not as the
    // 5 of the previous spawn.
    EXPECT_EQ(Reported()->spawnflags, 0);

    ASSERT_FALSE(Run("collision").raised);
    const gentity *collision = Reported();
    EXPECT_EQ(collision->model, G_ModelIndex("col_box"));
    EXPECT_EQ(Text(collision->targetname), "crate");
    ExpectVec3Near(collision->r.currentAngles, 0.0f, 90.0f, 0.0f, "collision angles");
    EXPECT_TRUE(collision->s.lerp.eFlags & EF_SCRIPT_COLLISION);

    ASSERT_FALSE(Run("vehicle").raised);
    const gentity *vehicle = Reported();
    EXPECT_EQ(vehicle->model, G_ModelIndex("veh_body"));
    EXPECT_EQ(Text(vehicle->targetname), "tank1");
    ExpectVec3Near(vehicle->r.currentOrigin, 7.0f, 8.0f, 9.0f, "vehicle origin");
    ExpectVec3Near(vehicle->r.currentAngles, 0.0f, 45.0f, 0.0f, "vehicle angles");
    ASSERT_FALSE(Run("vehicledest").raised);
    const gentity *destructible = Reported();
    // The entity carries only an index; the name is found in the configstring at that offset from
    // CS_DESTRUCTIBLES.
    EXPECT_STREQ(SV_ConfigstringText(CS_DESTRUCTIBLES + destructible->s.un1.destructibleIndex), "dest_tank");

    // A plane: the owner's team (allies, 2) and its client number above it.
    ASSERT_FALSE(Run("plane").raised);
    const gentity *plane = Reported();
    EXPECT_EQ(plane->s.eType, ET_PLANE);
    // With allies as 2 and owner 1 the byte is 2 | (1 << 2) = 6: the team sits in the low two bits
    // and the client number starts at bit 2.
    EXPECT_EQ(plane->s.lerp.u.anonymous.data[6], TEAM_ALLIES | (kOwner << 2));
    EXPECT_EQ(plane->spawnflags, 1);

    ASSERT_FALSE(Run("heli").raised);
    ExpectVec3Near(Reported()->r.currentAngles, 0.0f, 10.0f, 0.0f, "helicopter angles");

    ASSERT_FALSE(Run("turret").raised);
    const gentity *turret = Reported();
    EXPECT_EQ(turret->s.eType, ET_MOUNTED_MG);
    EXPECT_EQ(turret->s.weapon, BG_LookupWeaponIndex("mg_turret_mp"));
    ExpectVec3Near(turret->r.currentOrigin, 3.0f, 3.0f, 0.0f, "turret origin");

    // Two structs are two objects.
    ASSERT_FALSE(Run("structs").raised);
    // The first 0 shows that setting a.x did not define b.x, the second that a == b is false. The
    // last entry comes from the report that closes the script.
    EXPECT_EQ(g_reports, (std::vector<std::string>{"int 0", "int 0", "object", "string end"}));
}

TEST_F(ScriptSpawnTest, FailingSpawnsCannotUseUpTheEntityArray)
{
    // One slot below the world is left; each refused spawn takes it and
    // gives it back, so that a good spawn still finds it.
    SpawnUntil(MAX_SPAWNED_ENTITIES - 1);
    const int inUse = EntitiesInUse();
    // With a single slot free, one leaked entity would make the next round fail for lack of
    // entities, so six refusals in a row are a strict test. The three kinds are repeated to catch
    // a leak that shows only the second time.
    for (const char *which : {"spawnbad", "spawnradius", "planebad", "spawnbad", "spawnradius", "planebad"})
    {
        const CapturedError error = Run(which);
        EXPECT_TRUE(error.raised) << which;
        // An error alone proves too little, since a full array raises one as well; the refusal
        // must be for the spawn's own reason.
        EXPECT_EQ(error.message.find("no free entities"), std::string::npos) << which << ": " << error.message;
        EXPECT_EQ(EntitiesInUse(), inUse) << which;
    }
    const CapturedError good = Run("spawn");
    EXPECT_FALSE(good.raised) << good.message;
    // The good spawn takes the last free slot, which shows that the slot is usable again and not
    // merely marked as free.
    EXPECT_EQ(EntitiesInUse(), inUse + 1);
}

}  // namespace
