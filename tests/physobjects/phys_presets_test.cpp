// Physics presets and constraint sets read from their text files and from
// zones, their limits and messages, and the preset of a surface type.
#include "physobjects/phys_obj_local.h"

#include "database/db_records.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/mod_folder_fs.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_memory.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// A macro and not a constant, because WriteFile joins it to the string literals on either side at
// compile time.
#define PHYS_TEST_GAME "mods/phystest"

namespace
{
// Shared between CountedAlloc and the tests, as the loader takes a plain function that cannot
// carry state. SetUp clears it, and loops over several cases clear it again, so that a zero
// afterwards speaks for one load only.
int allocations;

// Hands out zeroed memory, so bytes that a loader does not write read as zero.
void *CountedAlloc(int size)
{
    allocations++;
    return std::calloc(1, static_cast<size_t>(size));
}

class PhysPresetFileTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, which is why the two folder paths are static. Files
        // written by one test stay on disk for the next, so tests use different file names.
        TestCore_DeclarePrintDvars();
        ASSERT_TRUE(TestFs_StartModFolderOnce("physpre", PHYS_TEST_GAME, base_, home_));
    }
    void SetUp() override
    {
        // Records are registered by name. Clearing them here keeps a test from being handed a
        // record that an earlier one loaded.
        Hunk_ClearAll();
        // Makes lookups read loose files. The zone test turns this on for part of its run, and
        // setting it here means no test depends on how the previous one ended.
        Test_UseFastFile(false);
        allocations = 0;
    }
    void TearDown() override { Hunk_ClearAll(); }

    static void WriteFile(const std::string &name, const std::string &bytes)
    {
        WriteWholeFile(home_ + "/" PHYS_TEST_GAME "/" + name, bytes);
    }

    static inline std::string base_;
    static inline std::string home_;
};

struct PresetCase
{
    const char *text;
    float mass;
    float friction;
    float gravityScale;
};

TEST_F(PhysPresetFileTest, MassFrictionAndGravityScaleAreClampedAsRead)
{
    // Mass is divided by 1000 and then held between 0.001 and 2: 500 gives 0.5, while 5000 would
    // give 5 and becomes 2. A missing mass counts as 0 and ends at the lower bound. Gravity scale
    // is held between 0.01 and 10 and is 1 when absent. The infinity key replaces the friction
    // read with 1e10. The last case uses values that still fit a float, so they are clamped and
    // not refused.
    const PresetCase cases[] = {
        {"\\mass\\0", 0.001f, 0.0f, 1.0f},
        {"\\mass\\1", 0.001f, 0.0f, 1.0f},
        {"\\mass\\500", 0.5f, 0.0f, 1.0f},
        {"\\mass\\5000", 2.0f, 0.0f, 1.0f},
        {"\\gravityScale\\0", 0.001f, 0.0f, 0.01f},
        {"\\gravityScale\\50", 0.001f, 0.0f, 10.0f},
        {"\\gravityScale\\0.5", 0.001f, 0.0f, 0.5f},
        {"\\friction\\0.5", 0.001f, 0.5f, 1.0f},
        {"\\friction\\0.5\\isFrictionInfinity\\1", 0.001f, 1e10f, 1.0f},
        {"\\mass\\3e38\\gravityScale\\-3e38", 2.0f, 0.0f, 0.01f},
    };
    int n = 0;
    for (const PresetCase &c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each case needs a name of its own. A repeated name would return the record registered
        // for the case before, and the new text would never be read.
        const std::string name = "case" + std::to_string(n++);
        WriteFile("physic/" + name, std::string("PHYSIC") + c.text);
        const PhysPreset *preset = PhysPreset_FindOrLoad(name.c_str(), CountedAlloc);
        ASSERT_NE(preset, nullptr);
        EXPECT_FLOAT_EQ(preset->mass, c.mass);
        EXPECT_FLOAT_EQ(preset->friction, c.friction);
        EXPECT_FLOAT_EQ(preset->gravityScale, c.gravityScale);
    }
}

TEST_F(PhysPresetFileTest, PresetKeepsItsValuesAndIsRegisteredOnce)
{
    WriteFile("physic/crate", "PHYSIC\\mass\\40\\bounce\\0.3\\bulletForceScale\\2\\explosiveForceScale\\3"
                              "\\sndAliasPrefix\\phys_wood\\piecesSpreadFraction\\0.25\\piecesUpwardVelocity\\60"
                              "\\canFloat\\1");
    PhysPreset *preset = PhysPreset_FindOrLoad("crate", CountedAlloc);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(preset->name, "crate");
    EXPECT_EQ(preset->bodyTag, 0);
    // 40 from the file, divided by 1000.
    EXPECT_FLOAT_EQ(preset->mass, 0.04f);
    EXPECT_FLOAT_EQ(preset->bounce, 0.3f);
    EXPECT_FLOAT_EQ(preset->bulletForceScale, 2.0f);
    EXPECT_FLOAT_EQ(preset->explosiveForceScale, 3.0f);
    EXPECT_STREQ(preset->sndAliasPrefix, "phys_wood");
    EXPECT_FLOAT_EQ(preset->piecesSpreadFraction, 0.25f);
    EXPECT_FLOAT_EQ(preset->piecesUpwardVelocity, 60.0f);
    EXPECT_EQ(preset->canFloat, 1);
    // The second lookup is the registered record, even once the file is gone.
    WriteFile("physic/crate", "");
    // Finding it under capitals shows that names are compared without regard to case. A fresh load
    // would fail on the emptied file, so the same pointer can only come from the registry.
    EXPECT_EQ(PhysPreset_FindOrLoad("CRATE", CountedAlloc), preset);

    // The magic word alone is a valid file. Keys that are absent take their defaults, and the
    // alias prefix becomes an empty string and not null.
    WriteFile("physic/bare", "PHYSIC");
    const PhysPreset *bare = PhysPreset_FindOrLoad("bare", CountedAlloc);
    ASSERT_NE(bare, nullptr);
    EXPECT_STREQ(bare->sndAliasPrefix, "");
    EXPECT_FLOAT_EQ(bare->gravityScale, 1.0f);
}

TEST_F(PhysPresetFileTest, RefusedFilesPrintTheirMessageAndAllocateNothing)
{
    struct Case
    {
        const char *name;
        std::string bytes;  // empty: no file
        const char *message;
    };
    // The big case has 22 characters of magic and key plus 8,176 letters, which leaves 8,192 bytes
    // after the six of the magic, the first size refused. In nangravity the mass before the bad
    // key is fine, and in nanfriction the infinity flag would have replaced the bad value, yet
    // both files are refused as a whole.
    const Case cases[] = {
        {"nofile", "", "ERROR: physics preset 'nofile' not found\n"},
        {"wrong", "PHYSIK\\mass\\3", "ERROR: file [wrong] is not a physics preset file\n"},
        {"short", "PHY", "ERROR: file [short] is not a physics preset file\n"},
        {"big", "PHYSIC\\sndAliasPrefix\\" + std::string(8192 - 16, 'a'),
         "ERROR: physics preset file [big] is to big\n"},
        {"quoted", "PHYSIC\\sndAliasPrefix\\a\"b", "ERROR: physics preset file [quoted] is not valid\n"},
        {"semicolon", "PHYSIC\\sndAliasPrefix\\a;quit", "ERROR: physics preset file [semicolon] is not valid\n"},
        // Floats that are no number, or beyond a float, are refused by key.
        {"nanmass", "PHYSIC\\mass\\nan",
         "ERROR: physics preset file [nanmass] key 'mass' value 'nan' is not a finite number\n"},
        {"hugemass", "PHYSIC\\mass\\1e39",
         "ERROR: physics preset file [hugemass] key 'mass' value '1e39' is not a finite number\n"},
        {"nangravity", "PHYSIC\\mass\\40\\gravityScale\\nan",
         "ERROR: physics preset file [nangravity] key 'gravityScale' value 'nan' is not a finite number\n"},
        {"infbounce", "PHYSIC\\bounce\\inf",
         "ERROR: physics preset file [infbounce] key 'bounce' value 'inf' is not a finite number\n"},
        {"nanfriction", "PHYSIC\\friction\\-nan\\isFrictionInfinity\\1",
         "ERROR: physics preset file [nanfriction] key 'friction' value '-nan' is not a finite number\n"},
        {"infforce", "PHYSIC\\explosiveForceScale\\-inf",
         "ERROR: physics preset file [infforce] key 'explosiveForceScale' value '-inf' is not a finite number\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty())
            WriteFile(std::string("physic/") + c.name, c.bytes);
        allocations = 0;
        // Lives for one pass of the loop, so a message from an earlier case cannot satisfy a later
        // one.
        PrintCapture capture;
        EXPECT_EQ(PhysPreset_FindOrLoad(c.name, CountedAlloc), nullptr);
        const std::string text = capture.Text();
        // Searches the captured text instead of comparing all of it, because each refusal prints
        // two messages: the specific reason, and the general one that the preset cannot be found.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("ERROR: Cannot find physics preset '") + c.name + "'.\n"), std::string::npos)
            << text;
        EXPECT_EQ(allocations, 0);
        // A refused file must leave no entry behind, or a later lookup of that name would find it.
        EXPECT_EQ(Hunk_LookupFileData(FILEDATA_PHYS_PRESET, c.name), nullptr);
    }
    // The limit: 8,191 bytes after the magic load, 8,192 are refused.
    const std::string head = "PHYSIC\\sndAliasPrefix\\";
    // The head is 22 characters, so 8,175 letters follow and the file has 8,197 bytes, 8,191 of
    // them after the magic. The next file is one letter longer.
    WriteFile("physic/limit", head + std::string(6 + 8191 - head.size(), 'b'));
    EXPECT_NE(PhysPreset_FindOrLoad("limit", CountedAlloc), nullptr);
    WriteFile("physic/over", head + std::string(6 + 8192 - head.size(), 'b'));
    EXPECT_EQ(PhysPreset_FindOrLoad("over", CountedAlloc), nullptr);
    // A name whose path does not fit.
    PrintCapture capture;
    // With its folder prefix this path is 77 characters long. It is turned down with a message
    // about the length, and null comes back as for any other refusal.
    EXPECT_EQ(PhysPreset_FindOrLoad(std::string(70, 'n').c_str(), CountedAlloc), nullptr);
    EXPECT_NE(capture.Text().find("too long"), std::string::npos);
}

TEST_F(PhysPresetFileTest, FailedLoadIsNotRememberedAndEmptyNamesGiveNone)
{
    {
        // Swallows the expected messages of the first lookup. The braces end the capture before
        // the file is written and the name tried again.
        PrintCapture quiet;
        EXPECT_EQ(PhysPreset_FindOrLoad("later", CountedAlloc), nullptr);
    }
    WriteFile("physic/later", "PHYSIC\\mass\\10");
    // Same name as the failed lookup. Had the failure been recorded, this would still be null even
    // though the file now exists.
    const PhysPreset *preset = PhysPreset_FindOrLoad("later", CountedAlloc);
    ASSERT_NE(preset, nullptr);
    EXPECT_FLOAT_EQ(preset->mass, 0.01f);
    EXPECT_EQ(PhysPreset_FindOrLoad("", CountedAlloc), nullptr);
    EXPECT_EQ(PhysConstraints_FindOrLoad("", CountedAlloc), nullptr);
}

// --- Constraint files -------------------------------------------------------------------------

TEST_F(PhysPresetFileTest, ConstraintKeysFillTheirOwnRecords)
{
    // Keys carry the constraint's number as a prefix, and c1 lands in record 0. The c3 keys skip a
    // number and spell the type in capitals, so the file also covers gaps and case.
    WriteFile("physconstraints/door",
              "PHYSCONSTRAINTS\\c1_type\\hinge\\c1_bone1_name\\j_door\\c1_bone2_name\\parent\\c1_offsetX\\1"
              "\\c1_offsetY\\2\\c1_offsetZ\\3\\c1_timeout\\4\\c1_min_health\\5\\c1_max_health\\100\\c1_damp\\0.5"
              "\\c1_power\\6\\c1_spin_scale\\7\\c1_shakescalez\\8\\c1_min_angle\\-45\\c1_max_angle\\90"
              "\\c1_yaw\\9\\c1_pitch\\10\\c3_type\\POINT\\c3_bone1_name\\j_c3\\c3_max_health\\50");
    const PhysConstraints *set = PhysConstraints_FindOrLoad("door", CountedAlloc);
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->name, "door");
    // The count is the highest number used, not how many constraints the file describes: c1 and c3
    // give 3.
    ASSERT_EQ(set->count, 3);
    const PhysConstraint &hinge = set->constraints[0];
    EXPECT_EQ(hinge.type, PHYS_CONSTRAINT_HINGE);
    EXPECT_STREQ(hinge.bone1_name, "j_door");
    EXPECT_STREQ(hinge.bone2_name, "parent");
    EXPECT_FLOAT_EQ(hinge.offsetX, 1.0f);
    EXPECT_FLOAT_EQ(hinge.offsetY, 2.0f);
    EXPECT_FLOAT_EQ(hinge.offsetZ, 3.0f);
    EXPECT_EQ(hinge.timeout, 4);
    EXPECT_EQ(hinge.min_health, 5);
    EXPECT_EQ(hinge.max_health, 100);
    EXPECT_FLOAT_EQ(hinge.damp, 0.5f);
    EXPECT_FLOAT_EQ(hinge.power, 6.0f);
    EXPECT_FLOAT_EQ(hinge.spin_scale, 7.0f);
    EXPECT_FLOAT_EQ(hinge.shakescalez, 8.0f);
    EXPECT_FLOAT_EQ(hinge.min_angle, -45.0f);
    EXPECT_FLOAT_EQ(hinge.max_angle, 90.0f);
    // Pitch and yaw come after the shake scales and share their fields.
    EXPECT_FLOAT_EQ(hinge.shakescalex, 10.0f);
    EXPECT_FLOAT_EQ(hinge.shakescaley, 9.0f);
    // c2 is absent: its record keeps the defaults and no type.
    EXPECT_EQ(set->constraints[1].type, PHYS_CONSTRAINT_NONE);
    EXPECT_STREQ(set->constraints[1].bone1_name, "");
    const PhysConstraint &point = set->constraints[2];
    EXPECT_EQ(point.type, PHYS_CONSTRAINT_POINT);
    EXPECT_STREQ(point.bone1_name, "j_c3");
    EXPECT_STREQ(point.bone2_name, "");
    EXPECT_EQ(point.max_health, 50);
    // Goes over the whole array, including records past the count. They get the same attach
    // defaults and a bone name that is never null, so a reader can use the string of an unused
    // record without a check.
    for (const PhysConstraint &c : set->constraints)
    {
        EXPECT_EQ(c.attach1Type, 3);
        EXPECT_EQ(c.attach2Type, 3);
        EXPECT_EQ(c.attach1Index, 0);
        ASSERT_NE(c.bone1_name, nullptr);
    }
}

// A timeout in seconds is held to what an int holds in milliseconds; the
// largest such timeout is kept as written.
TEST_F(PhysPresetFileTest, ConstraintTimeoutsAreHeldToWhatMillisecondsHold)
{
    WriteFile("physconstraints/long", "PHYSCONSTRAINTS\\c1_type\\hinge\\c1_timeout\\99999999\\c2_type\\point"
                                      "\\c2_timeout\\-2147483648\\c3_type\\rope\\c3_timeout\\2147483");
    const PhysConstraints *set = PhysConstraints_FindOrLoad("long", CountedAlloc);
    ASSERT_NE(set, nullptr);
    // The largest int, 2147483647, divided by 1000 gives 2147483. One second more would be
    // 2147484000 milliseconds, which no longer fits. The negative side is held to the same figure.
    EXPECT_EQ(set->constraints[0].timeout, 2147483);
    EXPECT_EQ(set->constraints[1].timeout, -2147483);
    EXPECT_EQ(set->constraints[2].timeout, 2147483);
}

TEST_F(PhysPresetFileTest, ConstraintTypesActuatorCopiesAndLaunchScales)
{
    struct Case
    {
        const char *name;
        const char *text;
        int count;
        int types[4];
    };
    // The expected types are the raw numbers, for example 1 for point, 3 for hinge and 5 for
    // actuator. In act the file has two constraints, and the point copy becomes the third. In
    // shake only c4 is given, so the count is 4 with three empty records before it. An empty file
    // still yields a set, with count 0.
    const Case cases[] = {
        // The actuator gets a point copy of itself after the file's constraints.
        {"act", "\\c1_type\\actuator\\c1_bone1_name\\j_arm\\c2_type\\hinge", 3, {5, 3, 1, 0}},
        // A "none" first constraint leaves its record empty; c2 keeps its own.
        {"gap", "\\c1_type\\none\\c1_bone1_name\\j_one\\c2_type\\hinge\\c2_bone1_name\\j_two", 2, {0, 3, 0, 0}},
        {"caps", "\\c1_type\\HINGE", 1, {3, 0, 0, 0}},
        {"all", "\\c1_type\\launch\\c2_type\\distance\\c3_type\\joint\\c4_type\\rope", 4, {7, 2, 4, 8}},
        {"shake", "\\c4_type\\fake_shake", 4, {0, 0, 0, 6}},
        {"empty", "", 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteFile(std::string("physconstraints/") + c.name, std::string("PHYSCONSTRAINTS") + c.text);
        const PhysConstraints *set = PhysConstraints_FindOrLoad(c.name, CountedAlloc);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->count, c.count);
        // Checks four records whatever the count, so a type written past the end of the set is
        // noticed too.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(set->constraints[i].type, c.types[i]) << "constraint " << i;
    }
    const PhysConstraints *act = PhysConstraints_FindOrLoad("act", CountedAlloc);
    // The added point constraint takes over the actuator's bone name along with the rest of the
    // test's expectations for slot 2.
    EXPECT_STREQ(act->constraints[2].bone1_name, "j_arm");
    const PhysConstraints *gap = PhysConstraints_FindOrLoad("gap", CountedAlloc);
    // A constraint of type none still keeps its other keys, and it holds its slot so that c2 is
    // not moved down into record 0.
    EXPECT_STREQ(gap->constraints[0].bone1_name, "j_one");
    EXPECT_STREQ(gap->constraints[1].bone1_name, "j_two");

    WriteFile("physconstraints/launch", "PHYSCONSTRAINTS\\c1_type\\launch\\c1_pitch\\1\\c1_yaw\\2\\c1_shakescalez\\3");
    const PhysConstraints *launch = PhysConstraints_FindOrLoad("launch", CountedAlloc);
    ASSERT_NE(launch, nullptr);
    EXPECT_FLOAT_EQ(launch->constraints[0].shakescalex, 1.0f);
    EXPECT_FLOAT_EQ(launch->constraints[0].shakescaley, 2.0f);
    // A launch constraint drops the file's shakescalez of 3, whereas the hinge in the door file
    // keeps its 8. Pitch and yaw still arrive in the x and y fields.
    EXPECT_FLOAT_EQ(launch->constraints[0].shakescalez, 0.0f);
}

TEST_F(PhysPresetFileTest, BadConstraintFilesAreRefusedWholly)
{
    allocations = 0;
    WriteFile("physconstraints/unknown", "PHYSCONSTRAINTS\\c1_bone1_name\\j_a\\c1_type\\spring");
    // An unknown type raises a drop error instead of printing a message and returning null, so the
    // call has to run inside the capture. Nothing may have been allocated or registered by then.
    const CapturedError error = Test_CaptureError([] { PhysConstraints_FindOrLoad("unknown", CountedAlloc); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("spring"), std::string::npos) << error.message;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(Hunk_LookupFileData(FILEDATA_PHYS_CONSTRAINTS, "unknown"), nullptr);

    PhysConstraints record{};
    // Calls the type parser directly with a field type it does not accept. The next call passes
    // 12, which gets past that check and fails on the index alone.
    const CapturedError badField = Test_CaptureError([&] { PhysConstraints_ParseType(&record, 0, "hinge", 4); });
    EXPECT_TRUE(badField.raised);
    EXPECT_NE(badField.message.find("Bad constraint field type 4"), std::string::npos) << badField.message;

    const CapturedError overflow = Test_CaptureError([&] { PhysConstraints_ParseType(&record, 16, "hinge", 12); });
    EXPECT_TRUE(overflow.raised);
    EXPECT_NE(overflow.message.find("Cosntraints array overflow"), std::string::npos) << overflow.message;
    // The index is checked before the record is changed, so a refused constraint does not raise
    // the count.
    EXPECT_EQ(record.count, 0);

    struct Case
    {
        const char *name;
        std::string bytes;
        const char *message;
    };
    // Unlike the unknown type above, these failures only print and return null. The magic case
    // shares its first letters with the right word and must still be refused. The last three show
    // that the message quotes the full key, prefix included, and that -1e40 is refused because it
    // lies beyond a float.
    const Case cases[] = {
        {"missing", "", "ERROR: physics constraints 'missing' not found\n"},
        {"magic", "PHYSICS\\c1_type\\hinge", "ERROR: file [magic] is not a physics constraints file\n"},
        {"huge", "PHYSCONSTRAINTS\\c1_bone1_name\\" + std::string(8192, 'x'),
         "ERROR: physics constraints file [huge] is to big\n"},
        {"unsafe", "PHYSCONSTRAINTS\\c1_bone1_name\\a\"b", "ERROR: physics constraints file [unsafe] is not valid\n"},
        {"nandamp", "PHYSCONSTRAINTS\\c1_type\\hinge\\c1_damp\\nan",
         "ERROR: physics constraints file [nandamp] key 'c1_damp' value 'nan' is not a finite number\n"},
        {"infoffset", "PHYSCONSTRAINTS\\c2_type\\point\\c2_offsetX\\inf",
         "ERROR: physics constraints file [infoffset] key 'c2_offsetX' value 'inf' is not a finite number\n"},
        {"hugeyaw", "PHYSCONSTRAINTS\\c1_type\\fake_shake\\c1_yaw\\-1e40",
         "ERROR: physics constraints file [hugeyaw] key 'c1_yaw' value '-1e40' is not a finite number\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty())
            WriteFile(std::string("physconstraints/") + c.name, c.bytes);
        allocations = 0;
        PrintCapture capture;
        EXPECT_EQ(PhysConstraints_FindOrLoad(c.name, CountedAlloc), nullptr);
        const std::string text = capture.Text();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("ERROR: Cannot find physics constraints '") + c.name + "'.\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(allocations, 0);
    }
    // Without an allocator only the registry is asked.
    WriteFile("physconstraints/lookup", "PHYSCONSTRAINTS\\c1_type\\hinge");
    EXPECT_EQ(PhysConstraints_FindOrLoad("lookup", nullptr), nullptr);
    const PhysConstraints *loaded = PhysConstraints_FindOrLoad("lookup", CountedAlloc);
    // Passing no allocator turns the call into a pure lookup: null before the load, and the very
    // same record after it.
    EXPECT_EQ(PhysConstraints_FindOrLoad("lookup", nullptr), loaded);
}

// --- Zones ------------------------------------------------------------------------------------

TEST_F(PhysPresetFileTest, ZonesGiveTheirOwnRecords)
{
    // Builds a zone file in a temporary install folder and loads it. The install folder and
    // physical memory are set up before the load, and the file is written before the zone list
    // names it.
    const std::string install = MakeTempFolder("physzone");
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    ZoneTestWriter zone;
    ZoneTestPhysPreset preset;
    preset.name = "zone_wood";
    preset.sndAliasPrefix = "phys_zone";
    preset.mass = 0.25f;
    preset.friction = 0.75f;
    preset.canFloat = 1;
    zone.AddAsset(ASSET_TYPE_PHYSPRESET, ZoneTest_PhysPreset(preset));
    ZoneTestPhysConstraints set;
    set.name = "zone_hinges";
    set.count = 1;
    set.constraints[0].type = 3;
    set.constraints[0].bone1 = "j_zone";
    zone.AddAsset(ASSET_TYPE_PHYSCONSTRAINTS, ZoneTest_PhysConstraints(set));
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "physzone"), zone.BuildFile()));
    const XZoneInfo info = {"physzone", 16, 0};
    // Declared outside the braces so that the result outlives the print capture. A failed load can
    // then be reported by the assertion once printing is back to normal.
    CapturedError error;
    {
        PrintCapture quiet;
        error = Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); });
    }
    ASSERT_FALSE(error.raised) << error.message;

    Test_UseFastFile(true);
    // A loose file of the same name is not read while zones are in use.
    WriteFile("physic/zone_wood", "PHYSIC\\mass\\900");
    const PhysPreset *wood = PhysPreset_FindOrLoad("zone_wood", CountedAlloc);
    ASSERT_NE(wood, nullptr);
    // The loose file's mass of 900 would have become 0.9. The zone's value is also taken as
    // stored: divided by 1000 like a text value, it would have ended at 0.001.
    EXPECT_FLOAT_EQ(wood->mass, 0.25f);
    EXPECT_FLOAT_EQ(wood->friction, 0.75f);
    EXPECT_STREQ(wood->sndAliasPrefix, "phys_zone");
    EXPECT_EQ(wood->canFloat, 1);
    const PhysConstraints *hinges = PhysConstraints_FindOrLoad("zone_hinges", CountedAlloc);
    ASSERT_NE(hinges, nullptr);
    EXPECT_EQ(hinges->count, 1);
    EXPECT_EQ(hinges->constraints[0].type, 3);
    EXPECT_STREQ(hinges->constraints[0].bone1_name, "j_zone");
    // The allocator was passed both times but never called, so the lookups return the zone's own
    // records and do not build new ones.
    EXPECT_EQ(allocations, 0);
    // Turns lookups back to loose files before the zones, and the records the pointers above refer
    // to, go away.
    Test_UseFastFile(false);
    DB_UnloadAllZones();
}

// --- The preset of a surface type ----------------------------------------------------------------

TEST(PhysSurfacePreset, MassFloatingAndGravityFollowTheSurface)
{
    // Needs no fixture, because the function works on the values passed in and reads no file.
    struct Case
    {
        int surfaceType;
        float size[3];
        float mass;
        int canFloat;
        float gravityScale;
    };
    // The three sizes are added, not multiplied, then scaled by the density, held between 1 and
    // 1000 and divided by 1000. Wood gives 30 x 0.5 = 15 and so 0.015, and plaster gives 100 x 0.3
    // = 30 and so 0.03. The metal sum of 3000 is cut to 1000. Plaster is lighter than wood here
    // and still does not float, so floating goes by the surface type and not by density alone.
    const Case cases[] = {
        {21, {10, 10, 10}, 0.015f, 1, 1.0f},       // wood: density 0.5
        {24, {4, 4, 4}, 0.003f, 1, 1.0f},          // plastic: density 0.25
        {27, {2, 2, 2}, 0.001f, 1, 1.0f},          // fruit: 0.9 is under 1
        {8, {100, 100, 100}, 0.3f, 0, 0.3f},       // foliage: density 1
        {13, {1000, 1000, 1000}, 1.0f, 0, 1.0f},   // metal: capped at 1000
        {16, {100, 0, 0}, 0.03f, 0, 1.0f},         // plaster: density 0.3
        {0, {0.2f, 0.2f, 0.2f}, 0.001f, 0, 1.0f},  // light: the smallest mass
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.surfaceType);
        PhysPreset preset{};
        // Name and upward velocity are filled in first to show that the function leaves them
        // alone. It overwrites only the fields it derives, so a caller may set the others before
        // the call.
        preset.name = "kept";
        preset.piecesUpwardVelocity = 7.0f;
        Phys_PresetFromSurfaceType(&preset, c.size, c.surfaceType);
        EXPECT_FLOAT_EQ(preset.mass, c.mass);
        EXPECT_EQ(preset.canFloat, c.canFloat);
        EXPECT_FLOAT_EQ(preset.gravityScale, c.gravityScale);
        // These four values are the same for every surface type in the table. Only mass, floating
        // and gravity scale differ between the cases.
        EXPECT_FLOAT_EQ(preset.bounce, 0.25f);
        EXPECT_FLOAT_EQ(preset.friction, 1.0f);
        EXPECT_FLOAT_EQ(preset.bulletForceScale, 1.0f);
        EXPECT_FLOAT_EQ(preset.explosiveForceScale, 1.0f);
        EXPECT_EQ(preset.bodyTag, 0);
        EXPECT_STREQ(preset.name, "kept");
        EXPECT_FLOAT_EQ(preset.piecesUpwardVelocity, 7.0f);
    }
}
}  // namespace
