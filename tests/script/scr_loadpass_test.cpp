// Load passes: script files read once per pass from the archives, the mod
// folder or the zones, their names checked and canonical, #include pulling
// in further files, the look-up of functions, the program arena and the
// end of the pass.
#include "tests/script/scr_load_fixture.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "tools/writers/zone_writer.h"
#include "universal/physicalmemory.h"
#include "universal/sys_services.h"

namespace
{
// Probes indexes from 0 upward until Scr_SourceBufferOf refuses one, so the count holds only for
// buffers numbered without gaps. With buffers 0 and 1 present the probe at 2 fails and the result
// is 2.
int SourceBufferCount(int instance)
{
    const char *name = nullptr;
    const char *text = nullptr;
    int count = 0;
    while (Scr_SourceBufferOf(instance, count, &name, &text))
        count++;
    return count;
}

std::string SourceBufferName(int instance, int index)
{
    const char *name = nullptr;
    const char *text = nullptr;
    return Scr_SourceBufferOf(instance, index, &name, &text) ? name : "<none>";
}

// A script file that defines one function of the given name.
std::string Defines(const std::string &function) { return function + "()\n{\n}\n"; }

// The number of source buffers stands for the number of reads here, which is why reportFlag is set
// before the pass opens. The test then follows one pass from start to end, and its last lines open
// a second one.
TEST_F(LoadPassTest, AFileIsReadAndCompiledOncePerPassUnderAnyOfItsNames)
{
    StartFs({{"maps/mp/alpha.gsc", "main()\n{\n}\n\nOther()\n{\n}\n"}});
    scr_instance[inst].reportFlag = 1;  // every read leaves a source buffer
    Scr_BeginLoadScripts(inst, 1);
    EXPECT_FALSE(Scr_ImpureScriptsLoaded());

    // The first result is kept because a second spelling must give the same non-zero id. Case and
    // the direction of the slashes are folded, so "MAPS\\mp\\Alpha" and "maps/mp/alpha" are one
    // file.
    const uint32_t table = Scr_ReadAndCompileScript(inst, "maps/mp/alpha");
    ASSERT_NE(table, 0u);
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "MAPS\\mp\\Alpha"), table);
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "maps/MP/alpha"), table);
    EXPECT_EQ(SourceBufferCount(inst), 1) << "read once";
    EXPECT_EQ(SourceBufferName(inst, 0), "maps/mp/alpha.gsc");
    EXPECT_TRUE(Scr_ImpureScriptsLoaded()) << "read from the search path with no mod folder";

    // The look-up gives an offset from programStart, not a pointer, and 0 means that nothing was
    // found. That is why the range checks further down add the offset to programStart.
    const int main = Scr_FindScriptFunction(inst, "maps/mp/alpha", "main");
    const int other = Scr_FindScriptFunction(inst, "Maps/MP/alpha", "OTHER");
    EXPECT_GT(main, 0);
    EXPECT_GT(other, 0);
    EXPECT_NE(main, other);
    EXPECT_EQ(Scr_FindScriptFunction(inst, "maps/mp/alpha", "never_named_function"), 0);
    EXPECT_EQ(Scr_FindString("never_named_function", inst), 0) << "the look-up adds no string";
    EXPECT_EQ(Scr_FindScriptFunction(inst, "maps/mp/beta", "main"), 0);

    // A missing file is asked for once per pass.
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "maps/mp/missing"), 0u);
    // The failed read leaves a buffer as well, so the count goes from 1 to 2 at the first request.
    // It stays at 2 after the second, which is answered from what the pass remembers.
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "maps/mp/missing"), 0u);
    EXPECT_EQ(SourceBufferCount(inst), 2);
    EXPECT_EQ(SourceBufferName(inst, 1), "maps/mp/missing.gsc");

    // A pass is closed in two steps. This one ends the look-up of functions; programEnd stays null
    // until Scr_EndAnimTreeLoadPass, so Scr_IsInProgram is asked only after both.
    Scr_EndScriptLoadPass(inst);
    EXPECT_FALSE(scr_instance[inst].loadPassActive);
    EXPECT_EQ(Scr_FindScriptFunction(inst, "maps/mp/alpha", "main"), 0) << "the look-up lives with the pass";
    EXPECT_EQ(scr_instance[inst].programEnd, nullptr) << "fixed when the anim trees are done";
    Scr_EndAnimTreeLoadPass(inst);
    const ScriptInstanceRecord &record = scr_instance[inst];
    ASSERT_NE(record.programEnd, nullptr);
    EXPECT_TRUE(Scr_IsInProgram(inst, record.programStart + main));
    EXPECT_TRUE(Scr_IsInProgram(inst, record.programStart + other));
    // The program's range is half open: programEnd is the first address behind it and does not
    // belong to it.
    EXPECT_FALSE(Scr_IsInProgram(inst, record.programEnd));

    // A new pass reads the file again.
    Scr_BeginLoadScripts(inst, 1);
    EXPECT_FALSE(Scr_ImpureScriptsLoaded()) << "cleared when a pass opens";
    EXPECT_NE(Scr_ReadAndCompileScript(inst, "maps/mp/alpha"), 0u);
    // One buffer and not three: those of the first pass, for alpha and for the missing file, are
    // no longer counted.
    EXPECT_EQ(SourceBufferCount(inst), 1);
}

TEST_F(LoadPassTest, TheFileNameFollowsTheInstanceAndIsCutToItsBuffer)
{
    // A canonical name of 61 characters gives a file name cut to 63.
    const std::string longName = "maps/" + std::string(56, 'x');
    // The 61 characters and ".gsc" make 65; cut to 63 the name ends in ".g". The archive member
    // carries that cut name, so the last case succeeds only if the loader cuts at the same place.
    const std::string cutFile = (longName + ".gsc").substr(0, 63);
    StartFs({{"clientscripts/fx.csc", Defines("fromcsc")},
             {"clientscripts/fx.gsc", Defines("fromgsc")},
             {"clientscripts/other.gsc", Defines("upper")},
             {cutFile, Defines("cut")}});
    // The function found tells which file was read: fx.csc and fx.gsc share their base name and
    // differ in the function they define.
    const struct
    {
        int instance;
        std::string name;
        const char *function;
    } cases[] = {
        {1, "clientscripts/fx", "fromcsc"},
        {1, "ClientScripts/other", "upper"},  // the test is case-sensitive on the name as passed
        {0, "clientscripts/fx", "fromgsc"},   // the server's scripts are all ".gsc"
        {1, longName, "cut"},
    };
    // Each case opens a pass and unloads it again, so a function left by an earlier case cannot
    // answer a later look-up.
    for (const auto &c : cases)
    {
        Scr_BeginLoadScripts(c.instance, 1);
        EXPECT_NE(Scr_ReadAndCompileScript(c.instance, c.name.c_str()), 0u) << c.name;
        EXPECT_GT(Scr_FindScriptFunction(c.instance, c.name.c_str(), c.function), 0) << c.name;
        Scr_UnloadAllScripts(c.instance);
    }
}

TEST_F(LoadPassTest, IncludesLoadTheirFilesOnceAndAMissingOneEndsTheLoad)
{
    // File a includes b, and b includes both a and c. Loading a therefore has to bring in three
    // files, and each of them defines a function of its own to be looked up.
    StartFs({{"maps/a.gsc", "#include maps\\b;\n\nmain()\n{\n}\n"},
             {"maps/b.gsc", "#include maps\\a;\n#include maps\\c;\n\nhelper()\n{\n}\n"},
             {"maps/c.gsc", Defines("leaf")},
             {"maps/broken.gsc", "#include maps\\c;\n#include maps\\nothere;\n\nmain()\n{\n}\n"}});
    scr_instance[inst].reportFlag = 1;
    Scr_BeginLoadScripts(inst, 1);
    ASSERT_NE(Scr_ReadAndCompileScript(inst, "maps/a"), 0u);
    // The cycle a -> b -> a ends at the file already being compiled.
    EXPECT_EQ(SourceBufferCount(inst), 3);
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/b", "helper"), 0);
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/c", "leaf"), 0);
    // Up to here c came in only through the include in b. Asking for it by name, in either
    // spelling, must find that copy; the unchanged count of 3 shows that nothing was read again.
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "maps/c"), Scr_ReadAndCompileScript(inst, "MAPS/C"));
    EXPECT_EQ(SourceBufferCount(inst), 3);

    // The first include of the broken file names c, which this pass already holds, so the load
    // gets past it and fails on the second one.
    const CapturedError error = Test_CaptureError([] { Scr_ReadAndCompileScript(inst, "maps/broken"); });
    EXPECT_EQ(error.level, 1);
    // Searching backwards from position 0 tests for a prefix: the message has to begin with the
    // compile error, and the report on the source line may follow it.
    EXPECT_EQ(error.message.rfind(CompileError("Could not find script 'maps/nothere'"), 0), 0u) << error.message;
    // The report names the including file, restored after its includes.
    EXPECT_NE(error.message.find("#include maps\\nothere;"), std::string::npos) << error.message;
}

TEST_F(LoadPassTest, AFileThatDoesNotParseIsNotCompiled)
{
    StartFs({{"maps/good.gsc", Defines("main")}, {"maps/bad.gsc", "main(\n{\n"}});
    Scr_BeginLoadScripts(inst, 1);
    ASSERT_NE(Scr_ReadAndCompileScript(inst, "maps/good"), 0u);
    // Taken after the good file is in, so that this size is the mark to which the failed file must
    // add nothing.
    const int programSize = scr_compileShared[inst].programSize;
    // Recorded, not raised: the load goes on without the file.
    scr_instance[inst].recordOnly = 1;
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "maps/bad"), 0u);
    scr_instance[inst].recordOnly = 0;
    // A recorded error stays pending after the call returns. It is looked at here and cleared by
    // hand at the end of the test.
    ASSERT_NE(scr_instance[inst].errorMessage, nullptr);
    EXPECT_EQ(scr_compileShared[inst].programSize, programSize) << "nothing of it reaches the program";
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "maps/bad"), 0u) << "and it is not tried again";
    EXPECT_EQ(Scr_FindScriptFunction(inst, "maps/bad", "main"), 0);
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/good", "main"), 0);
    Scr_ClearErrorState(inst);
}

TEST_F(LoadPassTest, ScriptNamesThatLeaveTheGameFoldersAreRefused)
{
    StartFs({});
    Scr_BeginLoadScripts(inst, 1);
    // Four ways out of the game folders: climbing at the start, a path from the root, a drive
    // letter, and a path that goes down one folder and then up two.
    for (const char *name : {"../secret", "/etc/passwd", "c:/windows/x", "maps/../../x"})
    {
        const CapturedError error = Test_CaptureError([name] { Scr_ReadAndCompileScript(inst, name); });
        EXPECT_EQ(error.message,
                  std::string("\025") + "Filename '" + name + "' is not a relative path inside the game folders")
            << name;
    }
}

TEST_F(LoadPassTest, AModFolderComesFirstAndLeavesTheScriptsPure)
{
    StartFs({{"maps/a.gsc", Defines("frombase")}, {"maps/b.gsc", Defines("onlybase")}},
            {{"maps/a.gsc", Defines("frommod")}});
    // The mod and the base archive both hold maps/a, with different functions, while maps/b is in
    // the archive alone. One pass thus shows both the order of the search and the fall-back.
    Scr_BeginLoadScripts(inst, 1);
    Scr_ReadAndCompileScript(inst, "maps/a");
    Scr_ReadAndCompileScript(inst, "maps/b");
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/a", "frommod"), 0);
    EXPECT_EQ(Scr_FindScriptFunction(inst, "maps/a", "frombase"), 0);
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/b", "onlybase"), 0);
    // The script maps/b came from the base archive, yet the flag stays clear because a mod folder
    // is set. The first test makes the same kind of read without a mod and sees the flag set.
    EXPECT_FALSE(Scr_ImpureScriptsLoaded());
}

TEST_F(LoadPassTest, ZonesServeTheScriptsAModFolderLeavesOut)
{
    // The zone is written below an install folder made for this test, so the folder is set and the
    // physical memory started before the zone is loaded from there.
    const std::string install = MakeTempFolder("scrloadinstall");
    Sys_SetInstallDirectory(install.c_str());
    PMem_Startup();
    ZoneTestWriter zone;
    zone.AddRawFile("maps/a.gsc", Defines("fromzone"));
    zone.AddRawFile("maps/b.gsc", Defines("zoneonly"));
    ASSERT_TRUE(ZoneTest_WriteFile(ZoneTest_ZonePath(install, "scriptzone"), zone.BuildFile()));
    const XZoneInfo info = {"scriptzone", 8, 0};
    ASSERT_FALSE(Test_CaptureError([&] { DB_LoadZoneList(&info, 1, 0); }).raised);
    // Switched on once the zone is loaded. SetUp has put it to false, and TearDown does so again
    // for the tests that follow.
    Dvar_AssignBoolByName("useFastFile", true);

    // No mod: the zone's text, and the archive's copy is not read.
    StartFs({{"maps/a.gsc", Defines("fromarchive")}});
    Scr_BeginLoadScripts(inst, 1);
    Scr_ReadAndCompileScript(inst, "maps/a");
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/a", "fromzone"), 0);
    EXPECT_EQ(Scr_FindScriptFunction(inst, "maps/a", "fromarchive"), 0);
    // Neither the zone nor the archive holds maps/c. The miss gives 0 and does not count as an
    // impure read.
    EXPECT_EQ(Scr_ReadAndCompileScript(inst, "maps/c"), 0u);
    EXPECT_FALSE(Scr_ImpureScriptsLoaded());
    // Ends the pass before the file system is started anew with the mod folder, so that the next
    // pass cannot answer from scripts of this one.
    Scr_UnloadAllScripts(inst);

    // A mod: its own file first, the zone for the file it lacks.
    StartFs({}, {{"maps/a.gsc", Defines("frommod")}});
    Scr_BeginLoadScripts(inst, 1);
    Scr_ReadAndCompileScript(inst, "maps/a");
    Scr_ReadAndCompileScript(inst, "maps/b");
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/a", "frommod"), 0);
    EXPECT_GT(Scr_FindScriptFunction(inst, "maps/b", "zoneonly"), 0);
    EXPECT_FALSE(Scr_ImpureScriptsLoaded());
    Scr_UnloadAllScripts(inst);

    // The zones are given up first, then the folder that holds their file is deleted.
    DB_UnloadAllZones();
    RemoveTree(install);
}

TEST_F(LoadPassTest, CanonicalIdsStartAgainWithEveryPass)
{
    StartFs({});
    for (int pass = 0; pass < 2; pass++)
    {
        // Ids are handed out from 1 in the order of first request, and a repeated name gets its
        // old id back. If the table outlived the pass, "health" could not be relied on to be 1 in
        // the second round.
        Scr_BeginLoadScripts(inst, 1);
        EXPECT_EQ(Scr_CanonicalStringId(inst, "health"), 1u);
        EXPECT_EQ(Scr_CanonicalStringId(inst, "origin"), 2u);
        EXPECT_EQ(Scr_CanonicalStringId(inst, "health"), 1u);
        Scr_EndScriptLoadPass(inst);
        Scr_EndAnimTreeLoadPass(inst);
    }
}

TEST_F(LoadPassTest, UnloadingFreesThePassWhereverItStopped)
{
    StartFs({{"maps/a.gsc", Defines("main")}});
    Scr_BeginLoadScripts(inst, 1);
    Scr_ReadAndCompileScript(inst, "maps/a");
    // Counted while the pass still holds its objects, so the count after unloading must be higher.
    // The pass is left open on purpose: neither of its two end calls has been made.
    const uint32_t freeObjects = Scr_FreeObjectCount(inst);
    Scr_UnloadAllScripts(inst);
    const ScriptInstanceRecord &record = scr_instance[inst];
    EXPECT_FALSE(record.loadPassActive);
    EXPECT_FALSE(scr_animTree[inst].animTreePassActive);
    EXPECT_EQ(record.programArena, nullptr);
    EXPECT_EQ(record.programStart, nullptr);
    EXPECT_EQ(record.programEnd, nullptr);
    EXPECT_EQ(scr_compileShared[inst].programSize, 0);
    EXPECT_EQ(scr_compileShared[inst].compiledFiles, 0u);
    EXPECT_EQ(scr_animTree[inst].treeNames, 0u);
    EXPECT_GT(Scr_FreeObjectCount(inst), freeObjects) << "the pass's objects are freed";
    // Unloading twice does nothing more.
    Scr_UnloadAllScripts(inst);
    EXPECT_EQ(Scr_FindScriptFunction(inst, "maps/a", "main"), 0);
}

TEST_F(LoadPassTest, ANewPassForgetsTheLastOpcodeOfTheOldProgram)
{
    StartFs({});
    // The byte for the mark has to be taken between opening and unloading, since
    // Scr_AllocScriptBytes hands out room from the arena of the open pass.
    Scr_BeginLoadScripts(inst, 1);
    // The opcode writer's mark, left in the old program's arena.
    scr_opcodeMarks[inst].lastOpcodeAt = static_cast<const char *>(Scr_AllocScriptBytes(1));
    Scr_UnloadAllScripts(inst);
    Scr_BeginLoadScripts(inst, 1);
    EXPECT_EQ(scr_opcodeMarks[inst].lastOpcodeAt, nullptr) << "no merge may read the freed arena";
}

TEST_F(LoadPassTest, TheProgramArenaHoldsOneMegabyteAndNoMore)
{
    StartFs({});
    Scr_BeginLoadScripts(inst, 1);
    // Nothing is loaded before this test takes its room, so the first allocation must begin
    // exactly at programStart.
    const char *start = scr_instance[inst].programStart;
    // The arena's block is 1 MB with its header in front.
    const int room =
        SCR_PROGRAM_ARENA_SIZE - static_cast<int>(start - static_cast<const char *>(scr_instance[inst].programArena));
    // The header must be smaller than 256 bytes. If it took 64, for instance, the room would be
    // 1048576 - 64 = 1048512 bytes.
    ASSERT_GT(room, SCR_PROGRAM_ARENA_SIZE - 256);
    // One request for the whole room must succeed, so an exact fit is accepted and the single byte
    // asked for next is the first that fails.
    EXPECT_EQ(Scr_AllocScriptBytes(room), start);
    // A program that outgrows it ends the map, not the process.
    const CapturedError error = Test_CaptureError([] { Scr_AllocScriptBytes(1); });
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "Scr_AllocScriptBytes: 1 more bytes do not fit in the full arena 'Scr_BeginLoadScripts'");
}
}  // namespace
