// Keys files: from loose files over the search path and from zone raw files.
#include "tests/script/scr_test_support.h"

#include "database/database.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
// Writes small keys files of type and name pairs, loads them for a script instance and checks
// which field names and types that instance then knows. The suite starts the file system once over
// temporary folders, with a mod folder for the loose files, while each test gets an empty keys
// folder and a fresh hunk arena. Loose files are the default source; the zone test builds and
// loads a zone and then turns useFastFile on. Load failures are caught as raised errors and
// compared by level and text.
class KeysFileTest : public ScriptTest
{
protected:
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        // Loose files of the main folder are refused: the test's keys files
        // live in a mod folder of the home path.
        base_ = MakeTempFolder("scrkeysbase");
        home_ = MakeTempFolder("scrkeyshome");
        install_ = MakeTempFolder("scrkeysinstall");
        TestFs_WriteMinimalBase(base_);
        // The mod folder is chosen and created before the file system starts, so that it is
        // already in place when the search path is set up.
        Dvar_AssignStringByName("fs_game", "mods/keystest");
        std::filesystem::create_directories(home_ + "/mods/keystest");
        TestFs_Start(base_, home_);
        // The main hunk is shared by the whole process, so it is created only if no earlier suite
        // has done so.
        if (!com_hunk.base)
            Hunk_CreateMain();
        // The record is kept because com_useFastFile is set to null after each test and has to be
        // pointed at it again.
        useFastFile_ = Dvar_DeclareBool("useFastFile", false, 0, "Enables loading data from fast files.");
    }

    static void TearDownTestSuite()
    {
        Dvar_AssignStringByName("fs_game", "");
        RemoveTree(base_);
        RemoveTree(home_);
        RemoveTree(install_);
    }

    void SetUp() override
    {
        ScriptTest::SetUp();
        com_useFastFile = useFastFile_;
        Dvar_AssignBoolByName("useFastFile", false);
        // 64 KB of script memory, made anew for each test and handed to the script system before
        // any keys are loaded.
        arena_ = Hunk_CreateUserArena(1 << 16, "keys test", true, false, false, 0);
        Scr_SetScriptHunkUser(arena_);
        // Loading picks up files by listing the folder, so a file left by one test would add its
        // fields to the next.
        std::filesystem::remove_all(home_ + "/mods/keystest/keys");
        std::filesystem::create_directories(home_ + "/mods/keystest/keys");
    }

    void TearDown() override
    {
        Dvar_AssignBoolByName("useFastFile", false);
        com_useFastFile = nullptr;
        // Both instances are cleared, since the first test loads keys into instance 0 as well. The
        // arena goes last, after the base class has finished with the instance.
        scr_instance[inst].keyFieldList = nullptr;
        scr_instance[0].keyFieldList = nullptr;
        ScriptTest::TearDown();
        Hunk_DestroyUserArena(arena_);
    }

    static void WriteLoose(const std::string &name, const std::string &text)
    {
        // The stream is a temporary, so the file is written out and closed before the function
        // returns and can be loaded at once.
        std::ofstream(home_ + "/mods/keystest/keys/" + name) << text;
    }

    // Returns 0xFF for a name the instance does not know, which lets a test check type and absence
    // with the same comparison.
    static uint8_t TypeOf(const char *name, int instance = TEST_INSTANCE)
    {
        uint8_t type = 0xFF;
        return Scr_FindKeyField(name, &type, instance) ? type : 0xFF;
    }

    static inline std::string base_;
    static inline std::string home_;
    static inline std::string install_;
    static inline const DvarRecord *useFastFile_ = nullptr;
    HunkUserArena *arena_ = nullptr;
};

TEST_F(KeysFileTest, LooseFilesAreSplitBetweenTheInstances)
{
    WriteLoose("keys.txt", "int health\nstring TargetName\n");
    // Line ends have no meaning: the text is read as pairs of type and name, and two pairs may
    // share a line.
    WriteLoose("clientkeys.txt", "float fade vector origin2\n");
    WriteLoose("client.txt", "int shortname\n");  // longer than six and begins with client
    ScrTest_ResetInstance(0);
    // Raised by hand for the loads of this test and put back to 0 at its end, because the value is
    // global.
    scr_vm[0].callDepth = 1;

    // The client instance takes the files whose names begin with client, so health from keys.txt
    // must be unknown to it.
    ASSERT_FALSE(Test_CaptureError([] { Scr_LoadKeysFiles("keys", "txt", 1); }).raised);
    EXPECT_EQ(TypeOf("fade"), VAR_FLOAT);
    EXPECT_EQ(TypeOf("origin2"), VAR_VECTOR);
    EXPECT_EQ(TypeOf("health"), 0xFF);
    EXPECT_EQ(TypeOf("shortname"), VAR_INT);

    ASSERT_FALSE(Test_CaptureError([] { Scr_LoadKeysFiles("keys", "txt", 0); }).raised);
    EXPECT_EQ(TypeOf("health", 0), VAR_INT);
    EXPECT_EQ(TypeOf("targetname", 0), VAR_STRING) << "names are stored in lower case";
    EXPECT_EQ(TypeOf("TARGETNAME", 0), VAR_STRING) << "and found ignoring case";
    EXPECT_EQ(TypeOf("shortname", 0), 0xFF);
    EXPECT_EQ(TypeOf("fade", 0), 0xFF);
    uint8_t type = 0;
    // The return value is the string id of the name in that instance; the type comes back through
    // the pointer.
    EXPECT_EQ(Scr_FindKeyField("health", &type, 0), Scr_CanonicalStringId(0, "health"));
    scr_vm[0].callDepth = 0;
}

TEST_F(KeysFileTest, BadKeysFilesEndTheLoadWithTheirMessage)
{
    const struct
    {
        const char *files[2];
        const char *texts[2];
        std::string message;
    } cases[] = {
        {{"clientkeys.txt", nullptr}, {"integer health\n", nullptr}, "unknown type 'integer' in 'keys/clientkeys.txt'"},
        {{"clientkeys.txt", nullptr}, {"Float x\n", nullptr}, "unknown type 'Float' in 'keys/clientkeys.txt'"},
        {{"clientkeys.txt", nullptr}, {"int health\nfloat", nullptr}, "missing field name in 'keys/clientkeys.txt'"},
        {{"clientkeys.txt", nullptr},
         {"int health\nfloat HEALTH\n", nullptr},
         "duplicate key 'health' in 'keys/clientkeys.txt'"},
        {{"clienta.txt", "clientb.txt"}, {"int health\n", "vector health\n"}, "duplicate key 'health' in 'keys/client"},
    };
    for (const auto &c : cases)
    {
        std::filesystem::remove_all(home_ + "/mods/keystest/keys");
        std::filesystem::create_directories(home_ + "/mods/keystest/keys");
        // Cases with a single file have null in the second slot, which must not reach WriteLoose.
        for (int i = 0; i < 2; i++)
            if (c.files[i])
                WriteLoose(c.files[i], c.texts[i]);
        const CapturedError error = Test_CaptureError([] { Scr_LoadKeysFiles("keys", "txt", TEST_INSTANCE); });
        EXPECT_TRUE(error.raised) << c.message;
        EXPECT_EQ(error.level, 1);
        // The second of two files is whichever the listing gives last.
        EXPECT_EQ(error.message.substr(0, c.message.size() + 1), "\025" + c.message);
    }
    // A listed file that cannot be read.
    const CapturedError missing = Test_CaptureError([] { Scr_AddFields(TEST_INSTANCE, "keys/nothing.txt"); });
    EXPECT_EQ(missing.message, "\025cannot find 'keys/nothing.txt'");
}

TEST_F(KeysFileTest, ZonesGiveOneKeysFilePerInstance)
{
    // Set before the zone is written and loaded, so that both use the temporary install folder.
    Sys_SetInstallDirectory(install_.c_str());
    PMem_Startup();
    ZoneTestWriter zone;
    zone.AddRawFile("keys/clientkeys.txt", "int count\nstring label\n");
    zone.AddRawFile("keys/keys.txt", "float speed\n");
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install_, "keyzone"), zone.BuildFile()));
    const XZoneInfo info = {"keyzone", 8, 0};
    ASSERT_FALSE(Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); }).raised);
    // From here on the loader looks in zones instead of listing the folder.
    Dvar_AssignBoolByName("useFastFile", true);
    WriteLoose("clientother.txt", "int loose\n");  // not read with zones

    ASSERT_FALSE(Test_CaptureError([] { Scr_LoadKeysFiles("keys", "txt", TEST_INSTANCE); }).raised);
    EXPECT_EQ(TypeOf("count"), VAR_INT);
    EXPECT_EQ(TypeOf("label"), VAR_STRING);
    // The zone holds both keys files, but this instance reads clientkeys.txt alone.
    EXPECT_EQ(TypeOf("speed"), 0xFF);
    EXPECT_EQ(TypeOf("loose"), 0xFF);

    // With zones the loader asks for one fixed name, so a missing file is an error that names the
    // full path it tried.
    const CapturedError error = Test_CaptureError([] { Scr_LoadKeysFiles("missing", "txt", TEST_INSTANCE); });
    EXPECT_EQ(error.level, 1);
    EXPECT_EQ(error.message, "\025cannot find 'missing/clientkeys.txt'");
    DB_UnloadAllZones();
}
}  // namespace
