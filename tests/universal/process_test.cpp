// The real program started as a child process: its banner, its console
// input, and how it ends.
#include "tests/support/fs_test_base.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// CPU time (user + system, in clock ticks: fields 14 and 15 of its stat) the
// process has used.
long CpuTicks(int pid) { return TestProcess_StatField(pid, 14) + TestProcess_StatField(pid, 15); }
}  // namespace

TEST(Process, VersionBannerReachesAPipeAndExitsZero)
{
    // Either flag alone prints the banner and ends the program by itself: no console command is
    // sent.
    for (const char *flag : {"--version", "-v"})
    {
        ServerProcess server({flag});
        EXPECT_EQ(server.Wait(), 0) << flag;
        const std::string &out = server.Stdout();
        EXPECT_NE(out.find("Linux QEL4 Dedicated Server ["), std::string::npos) << flag;
        EXPECT_NE(out.find(" local install: "), std::string::npos) << flag;
        EXPECT_NE(out.find(std::string(62, '=')), std::string::npos) << flag;
    }
}

TEST(Process, OtherVersionFormsStartNormally)
{
    // The match is exact: a capital V, or any further argument beside --version, starts the server
    // as usual and prints no banner.
    for (std::vector<std::string> args : {std::vector<std::string>{"-V"}, {"--version", "x"}})
    {
        ServerProcess server(args);
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
        EXPECT_EQ(server.Stdout().find("Linux QEL4 Dedicated Server"), std::string::npos);
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
    }
}

TEST(Process, ConsoleLineRunsAsCommand)
{
    ServerProcess server({});
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    // The line is sent only after start-up has reported its end, and the newline is what completes
    // the command.
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_NE(server.Stderr().find("quitting..."), std::string::npos);
}

TEST(Process, ConsoleLineArrivingInPiecesIsOneCommand)
{
    ServerProcess server({});
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    server.Send("qu");
    // The pauses make the server read the pieces one by one; sent at once, they could arrive in a
    // single read. The server has to keep "qu" and "it" until the newline comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server.Send("it");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server.Send("\n");
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
}

TEST(Process, LongConsoleLineIsNotSplit)
{
    // A 600-character line arrives in several reads; it must stay one line.
    ServerProcess server({});
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    // Three commands go out in one write, so the server must cut at the newlines and nowhere else.
    // A line split in the middle would leave a shorter value and run the rest as a command of its
    // own.
    server.Send("set long_line " + std::string(600, 'x') + "\nlong_line\nquit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
    // The bare name prints the value it got: all 600 characters.
    EXPECT_NE(server.Stderr().find("\"long_line\" is: \"" + std::string(600, 'x') + "^7\""), std::string::npos)
        << server.Stderr();
}

TEST(Process, TheFirstFrameAfterStartUpIsNoHitch)
{
    // The start-up's own time, and the part of its first clock second that
    // had passed before the process began, are no frame time.  (Measured
    // from the clock's base, the first frame would see some 300 ms of
    // start-up plus up to a second: a few starts make sure of it.)
    std::string base = MakeTempFolder("base");
    ASSERT_TRUE(TestFs_WriteMinimalBase(base));
    for (int start = 0; start < 3; start++)
    {
        ServerProcess server({"+set", "fs_basepath", base, "+set", "useFastFile", "0"});
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
        // Gives the server time to run its first frames before it is told to quit, as that is when
        // a warning would be printed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.Send("quit\n");
        ASSERT_EQ(server.Wait(), 0) << server.Stderr();
        EXPECT_EQ(server.Stderr().find("Hitch warning"), std::string::npos) << server.Stderr();
    }
    RemoveTree(base);
}

TEST(Process, EndOfInputStopsPollingWithoutBusyLoop)
{
    ServerProcess server({}, std::string(), true);
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    // Lets the work left over from start-up settle, so that it is not counted in the measurement
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The end of input must not end the server.
    ASSERT_TRUE(server.Running());
    // Over one second of running frames the server must mostly sleep.
    long start = CpuTicks(server.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    long used = CpuTicks(server.Pid()) - start;
    // _SC_CLK_TCK is the number of ticks in a second, so the limit is half a second of CPU time
    // within one second of running: with 100 ticks, fewer than 50. A loop that keeps polling a
    // closed input would use nearly all of them.
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "the server spins after end of input";
    EXPECT_TRUE(server.Running());
}

TEST(Process, FatalErrorPrintsSysErrorAndExitsOne)
{
    // Without an argument the error command raises a fatal error, so the process ends by itself
    // with status 1.
    ServerProcess server({"+set", "developer", "1", "+error"});
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.Stderr().find("Sys_Error: "), std::string::npos) << server.Stderr();
    EXPECT_NE(server.Stderr().find("Testing fatal error"), std::string::npos) << server.Stderr();
}

TEST(Process, DropErrorReturnsToMainLoop)
{
    // With "drop" the same command gives up only the current work, and the process must live on.
    ServerProcess server({"+set", "developer", "1", "+error", "drop"});
    ASSERT_TRUE(server.WaitForStderr("Testing drop error")) << server.Stderr();
    EXPECT_NE(server.Stderr().find("ERROR: "), std::string::npos) << server.Stderr();
    EXPECT_TRUE(server.Running());
    // That the server obeys this shows that its main loop still reads the console after the error.
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.Stderr();
}

TEST(Process, ConsoleLogIsPrivateAndEndsWithQuit)
{
    ServerProcess server({"+set", "logfile", "1"});
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    server.Send("quit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Stderr();
    std::string path = server.Home() + "/.zerura/main/console_mp.log";
    std::string log = ReadWholeFile(path);
    EXPECT_NE(log.find("logfile opened on "), std::string::npos) << log;
    // Guards the next line: on a shorter log the subtraction would wrap around and substr would
    // throw.
    ASSERT_GE(log.size(), 12u);
    // "quitting...\n" has 12 characters, so this compares the very end of the log and shows that
    // nothing is written after it.
    EXPECT_EQ(log.substr(log.size() - 12), "quitting...\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0600 lets only the owner read
    // and write the log, and 0700 below lets only the owner enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((server.Home() + "/.zerura").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Process, WriteConfigStoresArchivedDvarsBelowTheHomePath)
{
    // One dvar is made with +seta and one with +set, so that the file can be checked for the first
    // and for the absence of the second.
    ServerProcess server({"+seta", "zz_test_archived", "hello world", "+set", "zz_test_plain", "1"});
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    // The commands run in the order sent, so srv.cfg exists when exec asks for it. The name is
    // given without its ending, which the command adds, and the bare writeconfig is there to bring
    // up the usage text.
    server.Send("writeconfig srv\nwritedefaults defs\nwriteconfig\nexec srv.cfg\nquit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Stderr();
    EXPECT_NE(server.Stderr().find("Writing srv.cfg."), std::string::npos);
    // What the server writes below the home path it can execute again.
    EXPECT_NE(server.Stderr().find("execing srv.cfg"), std::string::npos) << server.Stderr();
    EXPECT_NE(server.Stderr().find("Usage: writeconfig <filename>"), std::string::npos);

    std::string config = ReadWholeFile(server.Home() + "/.zerura/players/srv.cfg");
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the header.
    EXPECT_EQ(config.rfind("// generated by Ironmarch, do not modify\n", 0), 0u) << config;
    EXPECT_NE(config.find("seta zz_test_archived \"hello world\"\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("zz_test_plain"), std::string::npos) << config;
    EXPECT_NE(config.find("con_hidechannel *; con_showchannel"), std::string::npos) << config;
    // Archived dvars come in name order: log_append sorts before the test dvar.
    EXPECT_LT(config.find("seta log_append"), config.find("seta zz_test_archived"));

    // The defaults go to the "main" folder, while the config above went to "players".
    std::string defaults = ReadWholeFile(server.Home() + "/.zerura/main/defs.cfg");
    // Dvars are written here with their default values as plain "set" lines, whether archived or
    // not.
    EXPECT_NE(defaults.find("set developer \"0\"\n"), std::string::npos) << defaults;
    EXPECT_EQ(defaults.find("set fixedtime"), std::string::npos) << "cheat-protected dvars are left out";
    EXPECT_EQ(defaults.find("set sv_running"), std::string::npos) << "read-only dvars are left out";
}

TEST(Process, StartupOnAMadeBaseFolderRunsInOrder)
{
    std::string base = MakeTempFolder("base");
    // language.cfg is added to the minimal base so that its execution leaves a line in the log
    // that can be placed in the order.
    ASSERT_TRUE(TestFs_WriteMinimalBase(base, {{"language.cfg", "set zz_from_language 1\n"}}));
    ServerProcess server({"+set", "fs_basepath", base, "+set", "useFastFile", "0", "+set", "zz_from_command", "1"});
    ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
    server.Send("writeconfig srv\nquit\n");
    ASSERT_EQ(server.Wait(), 0) << server.Stderr();
    const std::string &err = server.Stderr();
    // These are positions in one log, so a smaller number means printed earlier. Comparing
    // neighbours in the chain below fixes the order of the whole start-up.
    size_t banner =
        err.find("1.7.1144 CL(241023) BUILD Wed Feb 11 12:46:58 2009 QEL_KyK MP build linux-i386 Nov 18 2009");
    size_t fsStartup = err.find("----- FS_Startup -----");
    // The path begins with the temporary folder, so finding it also shows that fs_basepath from
    // the command line was in effect when the search path was built.
    size_t searchPath = err.find(base + "/main/zq_00.zqd");
    size_t defaults = err.find("execing default_mp.cfg");
    size_t language = err.find("execing language.cfg");
    size_t complete = err.find("--- Common Initialization Complete ---");
    size_t quitting = err.find("quitting...");
    ASSERT_NE(banner, std::string::npos) << err;
    ASSERT_NE(searchPath, std::string::npos) << err;
    EXPECT_LT(banner, fsStartup);
    EXPECT_LT(fsStartup, searchPath);
    EXPECT_LT(searchPath, defaults);
    // language.cfg runs after the defaults, so what it sets can replace a default value.
    EXPECT_LT(defaults, language);
    EXPECT_LT(language, complete);
    EXPECT_LT(complete, quitting);
    // With a base folder given, the config still goes below the home path.
    EXPECT_NE(ReadWholeFile(server.Home() + "/.zerura/players/srv.cfg").find("// generated by Ironmarch"),
              std::string::npos);
    RemoveTree(base);
}
