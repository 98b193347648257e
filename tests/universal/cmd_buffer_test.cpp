// The command registry, line dispatch, the command buffers and the basic
// commands exec, vstr, wait and cmdlist.
#include "universal/cmd.h"

#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "tools/writers/zip_writer.h"
#include "filesystem/filesystem.h"
#include "tests/universal/cmd_test_support.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Kept apart from cmdTest_calls, so a test can tell whether the console handler or the server
// handler ran a line.
std::vector<std::string> cmdTest_serverCalls;

// Reads the server argument stack, not the console one, so it records what was pushed for the
// server handler.
void CmdTest_ServerRecord_f()
{
    // The count includes the command name while the loop starts at 1, so `cmdtest_srv one "two
    // three"` is recorded as "3|one|two three". The bars show where one argument ends and the next
    // begins.
    std::string line = std::to_string(Cmd_ServerArgumentCount());
    for (int i = 1; i < Cmd_ServerArgumentCount(); ++i)
        line += std::string("|") + Cmd_ServerArgument(i);
    cmdTest_serverCalls.push_back(line);
}

// Appends to buffer 0 even while a line of that buffer is running; the text lands behind
// everything already queued there.
void CmdTest_Queue_f() { Cbuf_AddText(0, "cmdtest_rec queued\n"); }

void CmdTest_Other_f() {}

// The command list links these nodes themselves, as the comparisons with cmd_functions show, so
// they need static storage. The server node in particular stays linked after a test has ended.
CommandNode cmdTest_recNode;
CommandNode cmdTest_queueNode;
CommandNode cmdTest_srvConsoleNode;
CommandNode cmdTest_srvNode;

// The command lists, buffers, wait count and token stacks are globals shared by the tests of the
// process. SetUp and TearDown both put them back to empty, so that no test depends on the one
// before it.
class CmdBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Cmd_ResetTokenStacks();
        Cbuf_Startup();
        cmd_waitCount = 0;
        // The presence of exec stands for the basic commands being registered already, so they are
        // registered once and not again for each test.
        if (!Cmd_FindCommand("exec"))
            Cmd_Startup();
        Cmd_AddCommand("cmdtest_rec", CmdTest_Record_f, &cmdTest_recNode);
        Cmd_AddCommand("cmdtest_queue", CmdTest_Queue_f, &cmdTest_queueNode);
        // The name is registered twice: with Cmd_EmptyCommand in the console list, and with the
        // recorder in the server list. A console line that names it ends up in the server handler.
        Cmd_AddCommand("cmdtest_srv", Cmd_EmptyCommand, &cmdTest_srvConsoleNode);
        // The server list has no deletion: registered once for the process.
        bool serverRegistered = false;
        // The search compares node addresses, not names, because what matters is whether this very
        // node is linked already.
        for (const CommandNode *node = cmd_serverFunctions; node; node = node->next)
            serverRegistered |= node == &cmdTest_srvNode;
        if (!serverRegistered)
            Cmd_AddServerCommand("cmdtest_srv", CmdTest_ServerRecord_f, &cmdTest_srvNode);
        cmdTest_calls.clear();
        cmdTest_serverCalls.clear();
    }

    void TearDown() override
    {
        // The console nodes are registered anew by each SetUp. Left in the list, they would make
        // the next registration a duplicate and print a message.
        Cmd_DeleteCommand("cmdtest_rec");
        Cmd_DeleteCommand("cmdtest_queue");
        Cmd_DeleteCommand("cmdtest_srv");
        Cbuf_Startup();
        cmd_waitCount = 0;
        Cmd_ResetTokenStacks();
    }

    // Takes the length from curSize and does not look for a terminator, so the result is exactly
    // the queued bytes.
    static std::string Queued(int buffer)
    {
        return std::string(cbuf_buffers[buffer].data, static_cast<size_t>(cbuf_buffers[buffer].curSize));
    }

    // The capture has to exist before the line runs, and its text is copied out before it goes out
    // of scope.
    static std::string RunCaptured(const char *line)
    {
        PrintCapture capture;
        Cmd_ExecuteLine(line);
        return capture.Text();
    }
};

using Calls = std::vector<std::string>;

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// --- Registry and dispatch -------------------------------------------------------

TEST_F(CmdBufferTest, DispatchIgnoresCaseAndMovesTheCommandToTheFront)
{
    CommandNode other{};
    Cmd_AddCommand("cmdtest_other", CmdTest_Other_f, &other);
    // A new command goes to the head of the list. That puts cmdtest_rec behind it, so the move to
    // the front below can be seen.
    ASSERT_EQ(cmd_functions, &other);

    Cmd_ExecuteLine("CmdTest_Rec  a   \"b c\"");
    // The recorder joins the arguments with single blanks, so `a` and `"b c"` come out as "a b c"
    // whatever the spacing of the line was.
    EXPECT_EQ(cmdTest_calls, (Calls{"a b c"}));
    EXPECT_EQ(cmd_functions, &cmdTest_recNode);
    // A nesting of -1 means that no level is open: the tokens of the line were popped again after
    // the handler returned.
    EXPECT_EQ(cmd_consoleArgs.nesting, -1);

    // The node lives on the stack but is linked into a global list, so it must be unlinked before
    // the function returns.
    Cmd_DeleteCommand("cmdtest_other");
    EXPECT_EQ(Cmd_FindCommand("cmdtest_other"), nullptr);
}

TEST_F(CmdBufferTest, RegistrationKeepsTheFirstOfExactlyEqualNames)
{
    CommandNode first{};
    first.completionFolder = "maps/mp";
    CommandNode second{};
    CommandNode silent{};
    CommandNode upper{};

    Cmd_AddCommand("cmdtest_dup", CmdTest_Other_f, &first);
    EXPECT_STREQ(first.completionFolder, "maps/mp");  // completion fields are kept

    PrintCapture capture;
    Cmd_AddCommand("cmdtest_dup", CmdTest_Record_f, &second);
    // A duplicate without a handler is refused as well but prints nothing, which is why two
    // messages are expected below and not three.
    Cmd_AddCommand("cmdtest_dup", nullptr, &silent);
    // The node `second` can be used again here because its first registration was refused and left
    // it out of the console list.
    Cmd_AddServerCommand("cmdtest_srv", CmdTest_Other_f, &second);
    const std::string printed = capture.Text();
    EXPECT_EQ(printed, "Cmd_AddCommand: cmdtest_dup already defined\n"
                       "Cmd_AddServerCommand: cmdtest_srv already defined\n");
    EXPECT_EQ(Cmd_FindCommand("cmdtest_dup"), &first);

    // Names that differ only in case are different names.
    Cmd_AddCommand("CMDTEST_DUP", CmdTest_Record_f, &upper);
    // Lookup by name respects case, unlike dispatch, which found cmdtest_rec under the spelling
    // CmdTest_Rec.
    EXPECT_EQ(Cmd_FindCommand("CMDTEST_DUP"), &upper);
    EXPECT_EQ(Cmd_FindCommand("cmdtest_dup"), &first);

    Cmd_SetCompletion("CMDTEST_DUP", "maps/mp", "mapbsp");
    EXPECT_STREQ(upper.completionExtension, "mapbsp");
    Cmd_SetCompletion("cmdtest_not_registered", "x", "y");  // nothing to set

    Cmd_DeleteCommand("cmdtest_dup");
    Cmd_DeleteCommand("CMDTEST_DUP");
    EXPECT_EQ(Cmd_FindCommand("cmdtest_dup"), nullptr);
    EXPECT_EQ(Cmd_FindCommand("CMDTEST_DUP"), nullptr);
}

TEST_F(CmdBufferTest, ServerCommandRunsItsServerHandlerWithTheSameArguments)
{
    // The trailing comment is dropped by the tokeniser, so the server handler sees three
    // arguments, its own name among them.
    Cmd_ExecuteLine("cmdtest_srv one \"two three\" // note");
    EXPECT_EQ(cmdTest_serverCalls, (Calls{"3|one|two three"}));
    EXPECT_EQ(cmd_serverArgs.nesting, -1);
    EXPECT_EQ(cmd_consoleArgs.nesting, -1);

    // The server-command entry reaches the server list only.
    Cmd_ExecuteServerCommandLine("CMDTEST_SRV x");
    // cmdtest_rec is in the console list alone. The server entry does not find it, and neither
    // recorder gains a line.
    Cmd_ExecuteServerCommandLine("cmdtest_rec not run");
    EXPECT_EQ(cmdTest_serverCalls, (Calls{"3|one|two three", "2|x"}));
    EXPECT_TRUE(cmdTest_calls.empty());
}

TEST_F(CmdBufferTest, UnclaimedLinesGoToDvarsAndUnknownNamesAreSilent)
{
    Dvar_DeclareString("cmdtest_var", "old", 0, "command test");
    // No command has this name, so the line sets the dvar. The two words after the name become one
    // value joined by a blank.
    Cmd_ExecuteLine("cmdtest_var new value");
    EXPECT_STREQ(Dvar_LookupString("cmdtest_var"), "new value");

    // A command registered without a handler lets the dvar of its name through.
    CommandNode blank{};
    Cmd_AddCommand("cmdtest_var", nullptr, &blank);
    Cmd_ExecuteLine("cmdtest_var third");
    EXPECT_STREQ(Dvar_LookupString("cmdtest_var"), "third");
    // The node `blank` is a local, so it leaves the list before the test ends.
    Cmd_DeleteCommand("cmdtest_var");

    EXPECT_EQ(RunCaptured("cmdtest_no_such_name at all"), "");
    EXPECT_EQ(RunCaptured("   // nothing but a comment"), "");
}

// --- Buffers -----------------------------------------------------------------------

TEST_F(CmdBufferTest, BufferLinesEndAtSemicolonsOutsideQuotesAndAtLineBreaks)
{
    // The third command keeps its quoted semicolon. The fourth is cut at the line break with its
    // quote still open, which leaves `"e`, and an open quote runs to the end of the line, so "e"
    // is recorded.
    Cbuf_AddText(0, "cmdtest_rec a;cmdtest_rec b\ncmdtest_rec \"c;d\";cmdtest_rec \"e\nf\"\r\n");
    Cbuf_RunBuffer(0);
    // The line break inside quotes ends the line; `f"` is then an unknown name.
    EXPECT_EQ(cmdTest_calls, (Calls{"a", "b", "c;d", "e"}));
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
}

TEST_F(CmdBufferTest, TextQueuedByARunningCommandRunsInTheSameRun)
{
    // When cmdtest_queue runs, `cmdtest_rec first` is already waiting, so the text it appends
    // comes after that. The run goes on until the buffer is empty and therefore still reaches it.
    Cbuf_AddText(0, "cmdtest_queue;cmdtest_rec first\n");
    Cbuf_RunBuffer(0);
    EXPECT_EQ(cmdTest_calls, (Calls{"first", "queued"}));
}

TEST_F(CmdBufferTest, WaitDelaysTheRestOfTheBufferByFrames)
{
    struct Case
    {
        const char *wait;
        int delay;
    };
    // The delay is the number of runs that pass before the next line executes. A bare wait counts
    // as 1; zero, a negative number and a word that is no number delay nothing.
    const Case cases[] = {{"wait 3", 3}, {"wait", 1}, {"wait 0", 0}, {"wait -5", 0}, {"wait soon", 0}};
    for (const Case &c : cases)
    {
        // A case may leave text or a wait count behind, which would shift the frame measured for
        // the next one.
        Cbuf_Startup();
        cmd_waitCount = 0;
        cmdTest_calls.clear();
        Cbuf_AddText(0, (std::string(c.wait) + "\ncmdtest_rec after\n").c_str());
        // The value -1 means that the line has not run yet. If it does not run within ten frames
        // the value stays -1, which matches no expected delay.
        int ranAt = -1;
        for (int frame = 0; frame < 10 && ranAt < 0; ++frame)
        {
            Cbuf_RunBuffer(0);
            if (!cmdTest_calls.empty())
                ranAt = frame;
        }
        // Frames count from 0, so for "wait 3" the line runs in the fourth call, where frame is 3.
        EXPECT_EQ(ranAt, c.delay) << c.wait;
    }
}

TEST_F(CmdBufferTest, AddTextKeepsOneByteFree)
{
    Cbuf_AddText(0, std::string(CBUF_SIZE - 1, 'a').c_str());
    EXPECT_EQ(cbuf_buffers[0].curSize, CBUF_SIZE - 1);

    PrintCapture capture;
    // One more byte would fill the buffer completely, which Cbuf_AddText refuses.
    Cbuf_AddText(0, "b");
    EXPECT_EQ(capture.Text(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(cbuf_buffers[0].curSize, CBUF_SIZE - 1);

    Cbuf_Startup();
    PrintCapture second;
    // Text that does not fit is refused as a whole: the size stays 0, and no part of it is queued
    // that could run as a shortened command.
    Cbuf_AddText(0, std::string(CBUF_SIZE, 'a').c_str());
    EXPECT_EQ(second.Text(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
}

TEST_F(CmdBufferTest, InsertTextGoesFirstAndMayFillTheBufferExactly)
{
    Cbuf_AddText(0, "cmdtest_rec b\n");
    // The inserted text has no line break of its own. Cbuf_InsertText adds one, otherwise it would
    // run together with the line behind it.
    Cbuf_InsertText(0, "cmdtest_rec a");
    EXPECT_EQ(Queued(0), "cmdtest_rec a\ncmdtest_rec b\n");
    Cbuf_RunBuffer(0);
    EXPECT_EQ(cmdTest_calls, (Calls{"a", "b"}));

    Cbuf_Startup();
    Cbuf_AddText(0, std::string(100, 'x').c_str());
    // The sizes add up to the full buffer: 100 bytes queued, CBUF_SIZE - 101 inserted, and 1 for
    // the added line break.
    Cbuf_InsertText(0, std::string(CBUF_SIZE - 100 - 1, 'y').c_str());
    EXPECT_EQ(cbuf_buffers[0].curSize, CBUF_SIZE);

    PrintCapture capture;
    // Even empty text needs a byte for its line break, so a full buffer refuses it and keeps its
    // size.
    Cbuf_InsertText(0, "");
    EXPECT_TRUE(Contains(capture.Text(), "Cbuf_InsertText overflowed\n"));
    EXPECT_EQ(cbuf_buffers[0].curSize, CBUF_SIZE);
}

TEST_F(CmdBufferTest, TextGoesToTheBufferItIsGivenWhateverItSays)
{
    // A "p0" at the start is no way into the console's buffer.
    Cbuf_AddText(1, "p0 cmdtest_rec x\n");
    Cbuf_AddText(1, "P0cmdtest_rec y\n");
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
    EXPECT_EQ(std::string(cbuf_buffers[1].data, cbuf_buffers[1].curSize), "p0 cmdtest_rec x\nP0cmdtest_rec y\n");
    Cbuf_RunBuffer(1);
    EXPECT_TRUE(cmdTest_calls.empty());
}

TEST_F(CmdBufferTest, ServerBufferRunsOnlyServerCommandsAndIgnoresWait)
{
    // cmdtest_rec is not a server command, so the middle command leaves no trace. The quoted "c d"
    // stays one argument, which makes the count 2 together with the name.
    Cbuf_AddText(1, "cmdtest_srv a;cmdtest_rec b\ncmdtest_srv \"c d\"\n");
    cmd_waitCount = 5;
    Cbuf_RunBuffer(0);
    EXPECT_EQ(cmdTest_serverCalls, (Calls{"2|a", "2|c d"}));
    EXPECT_TRUE(cmdTest_calls.empty());
    EXPECT_EQ(cbuf_buffers[1].curSize, 0);
    EXPECT_EQ(cmd_waitCount, 5);  // buffer 0 was empty
}

TEST_F(CmdBufferTest, OverlongLineIsCutAndItsTailNeverRunsAsACommand)
{
    const std::string head = "cmdtest_rec ";
    // The head and the padding together are CMD_MAX_LINE - 1 characters, the longest line that is
    // run without being cut.
    const std::string pad(CMD_MAX_LINE - 1 - head.size(), 'z');
    // The 4,096th character is a blank; what follows would look like a command.
    Cbuf_AddText(0, (head + pad + " cmdtest_rec injected;cmdtest_rec next\n").c_str());
    PrintCapture capture;
    Cbuf_RunBuffer(0);
    const std::string printed = capture.Text();
    // The recorded argument is exactly the padding. The cut-off rest is thrown away up to the
    // semicolon, and the command after it runs as usual.
    EXPECT_EQ(cmdTest_calls, (Calls{pad, "next"}));
    EXPECT_TRUE(Contains(printed, "cut to 4095")) << printed;
}

TEST_F(CmdBufferTest, ExecuteTextRunsEveryLineAtOnce)
{
    // The empty line between the two breaks is skipped, and the last line runs although no line
    // break ends it.
    Cmd_ExecuteText("cmdtest_rec 1;cmdtest_rec 2\n\ncmdtest_rec \"3;4\"");
    EXPECT_EQ(cmdTest_calls, (Calls{"1", "2", "3;4"}));
    // Nothing is left in buffer 0 for a later run.
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
    Cmd_ExecuteText("");
    EXPECT_EQ(cmdTest_calls.size(), 3u);
}

TEST_F(CmdBufferTest, WhiteListedTextRunsOnlySetLinesOfListedDvars)
{
    Dvar_DeclareString("cmdtest_wl", "before", 0, "command test");
    Dvar_DeclareString("cmdtest_notlisted", "before", 0, "command test");
    // Both the array of names and the array of lists end with a null pointer. The upper-case entry
    // matches cmdtest_wl, so the list is compared without regard to case.
    const char *const names[] = {"CMDTEST_WL", nullptr};
    const char *const *const lists[] = {names, nullptr};

    PrintCapture capture;
    // Four lines, four outcomes: the first sets a listed dvar, the second names an unlisted one,
    // the third is not a set command, and the fourth is a set without a value, reported just like
    // the third.
    Cmd_ExecuteTextWhiteListed("set cmdtest_wl after\n"
                               "set cmdtest_notlisted after\n"
                               "cmdtest_rec x y\n"
                               "set cmdtest_wl\n",
                               lists);
    const std::string printed = capture.Text();
    EXPECT_STREQ(Dvar_LookupString("cmdtest_wl"), "after");
    EXPECT_STREQ(Dvar_LookupString("cmdtest_notlisted"), "before");
    EXPECT_TRUE(cmdTest_calls.empty());
    EXPECT_TRUE(Contains(printed, "did not set dvar cmdtest_notlisted not in white-list\n")) << printed;
    EXPECT_TRUE(Contains(printed, "did not execute command cmdtest_rec from - not a Dvar set\n")) << printed;
    EXPECT_TRUE(Contains(printed, "did not execute command set from - not a Dvar set\n")) << printed;
}

// --- exec, vstr, cmdlist -------------------------------------------------------------

// exec reads through the file system: a private game folder holds the files.
class CmdExecTest : public CmdBufferTest
{
protected:
    // The base part runs first, since the folder and the paths build on the declared dvars and the
    // registered commands.
    void SetUp() override
    {
        CmdBufferTest::SetUp();
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/cmdtestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_TRUE(ZipTest_WriteFile(folder + "/main/cmdtest.zqd", {{"fileSysCheck.cfg", "// present\n"}}));
        ASSERT_TRUE(ZipTest_WriteRaw(folder + "/main/fileSysCheck.cfg", "// present\n"));
        // The override and both path dvars point at the private folder before a test calls
        // StartFileSystem.
        Sys_SetHomePathOverride(folder.c_str());
        Dvar_AssignTextByName("fs_basepath", folder.c_str());
        Dvar_AssignTextByName("fs_homepath", folder.c_str());
    }

    void TearDown() override
    {
        Sys_SetHomePathOverride("");
        std::system(("rm -rf " + folder).c_str());
        CmdBufferTest::TearDown();
    }

    void WriteGameFile(const std::string &name, const std::string &text)
    {
        // A failed assertion returns from this helper alone. The test then goes on, but it is
        // marked as failed.
        ASSERT_TRUE(ZipTest_WriteRaw(folder + "/main/" + name, text));
    }

    // After the files are written: the search path lists the folder.
    void StartFileSystem()
    {
        // Keeps the start-up messages out of the test output; they are captured and dropped.
        PrintCapture quiet;
        FS_InitFilesystem();
    }

    std::string folder;
};

TEST_F(CmdExecTest, ExecRunsAFileAndAddsTheDefaultExtension)
{
    // Covers three line forms at once: a CRLF ending, a trailing comment, and a last line that
    // starts with a comment and has no line break.
    WriteGameFile("cmdtest_a.cfg", "cmdtest_rec one\r\ncmdtest_rec two // comment\n/* c */cmdtest_rec three");
    // This file would be found if exec added .cfg to a name that already has an extension, so the
    // failure below shows that it does not.
    WriteGameFile("cmdtest_b.txt.cfg", "cmdtest_rec appended\n");
    WriteGameFile("config_mp.cfg", "cmdtest_rec config\n");
    StartFileSystem();

    const std::string printed = RunCaptured("exec cmdtest_a");
    EXPECT_EQ(cmdTest_calls, (Calls{"one", "two", "three"}));
    EXPECT_TRUE(Contains(printed, "execing cmdtest_a.cfg from disk\n")) << printed;

    // A name with an extension is taken as it is.
    cmdTest_calls.clear();
    EXPECT_TRUE(Contains(RunCaptured("exec cmdtest_b.txt"), "couldn't exec cmdtest_b.txt\n"));
    Cmd_ExecuteLine("exec config_mp");
    EXPECT_EQ(cmdTest_calls, (Calls{"config"}));
}

TEST_F(CmdExecTest, ExecReportsUsageAndMissingFiles)
{
    StartFileSystem();
    // exec takes exactly one argument; none at all and two give the same usage text.
    EXPECT_EQ(RunCaptured("exec"), "exec <filename> : execute a script file\n");
    EXPECT_EQ(RunCaptured("exec a b"), "exec <filename> : execute a script file\n");
    // The message shows the name as it was typed, without the added extension.
    EXPECT_TRUE(Contains(RunCaptured("exec cmdtest_missing"), "couldn't exec cmdtest_missing\n"));
}

TEST_F(CmdExecTest, ExecOfAFileThatRunsItselfStops)
{
    WriteGameFile("cmdtest_self.cfg", "cmdtest_rec in\nexec cmdtest_self\n");
    StartFileSystem();
    const std::string printed = RunCaptured("exec cmdtest_self");
    // A running exec holds its token level while its file runs, and each record needs a level
    // below that. With 8 levels the first exec takes one and the records use the other seven.
    EXPECT_EQ(cmdTest_calls.size(), static_cast<size_t>(CMD_MAX_NESTING - 1));
    EXPECT_TRUE(Contains(printed, "nested too deeply")) << printed;
    // exec stops the recursion with its own message, so this other wording must not appear.
    EXPECT_FALSE(Contains(printed, "levels deep")) << printed;
    EXPECT_EQ(cmd_consoleArgs.nesting, -1);
}

TEST_F(CmdBufferTest, VstrRunsStringAndEnumValuesNext)
{
    Dvar_DeclareString("cmdtest_vs", "cmdtest_rec v1;cmdtest_rec v2", 0, "command test");
    // The list ends with a null pointer. The dvar below is declared with index 1, so its text is
    // "cmdtest_rec one".
    static const char *const choices[] = {"cmdtest_rec zero", "cmdtest_rec one", nullptr};
    Dvar_DeclareEnum("cmdtest_ve", choices, 1, 0, "command test");

    Cbuf_AddText(0, "vstr cmdtest_vs\ncmdtest_rec after;vstr cmdtest_ve\n");
    Cbuf_RunBuffer(0);
    // vstr puts the text in front of what is still queued, so v1 and v2 run before "after". Text
    // added at the end would give "after" first.
    EXPECT_EQ(cmdTest_calls, (Calls{"v1", "v2", "after", "one"}));
}

TEST_F(CmdBufferTest, VstrReportsBadNamesAndTypes)
{
    Dvar_DeclareInt("cmdtest_vi", 3, 0, 10, 0, "command test");
    EXPECT_EQ(RunCaptured("vstr"), "vstr <variablename> : execute a variable command\n");
    EXPECT_EQ(RunCaptured("vstr cmdtest_nosuch"), "cmdtest_nosuch doesn't exist\n");
    EXPECT_EQ(RunCaptured("vstr cmdtest_vi"), "cmdtest_vi is not a string-based dvar\n");
    // A refused vstr queues nothing.
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
}

TEST_F(CmdBufferTest, VstrLoopStopsWithinAFrameUnlessItWaits)
{
    // The value records one call and then names itself again, so each vstr puts the next one into
    // the buffer. Without a limit the run would not return.
    Dvar_DeclareString("cmdtest_loop", "cmdtest_rec x;vstr cmdtest_loop", 0, "command test");
    Cbuf_AddText(0, "vstr cmdtest_loop\n");
    PrintCapture capture;
    Cbuf_RunBuffer(0);
    const std::string printed = capture.Text();
    // Each accepted vstr gives one record, so the number of records equals the limit.
    EXPECT_EQ(cmdTest_calls.size(), static_cast<size_t>(CBUF_MAX_VSTR_PER_RUN));
    // The output may be long, so a failure shows just its first 200 characters.
    EXPECT_TRUE(Contains(printed, "vstr cmdtest_loop: more than")) << printed.substr(0, 200);
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);

    // A loop that waits goes on frame after frame.
    cmdTest_calls.clear();
    Dvar_DeclareString("cmdtest_waitloop", "cmdtest_rec w;wait;vstr cmdtest_waitloop", 0, "command test");
    Cbuf_AddText(0, "vstr cmdtest_waitloop\n");
    for (int frame = 0; frame < 5; ++frame)
        Cbuf_RunBuffer(0);
    // The wait ends each run after one record, and the next run starts with the vstr behind it:
    // five frames, five records.
    EXPECT_EQ(cmdTest_calls.size(), 5u);
}

TEST_F(CmdBufferTest, CmdListPrintsMatchingNamesMostRecentFirst)
{
    CommandNode a{};
    CommandNode b{};
    Cmd_AddCommand("cmdtest_listA", CmdTest_Other_f, &a);
    Cmd_AddCommand("cmdtest_listB", CmdTest_Other_f, &b);
    EXPECT_EQ(RunCaptured("cmdlist cmdtest_list*"), "cmdtest_listB\ncmdtest_listA\n2 commands\n");
    const std::string all = RunCaptured("cmdlist");
    EXPECT_TRUE(Contains(all, "cmdtest_listA\n"));
    // The leading line break makes this match a whole line, not the end of a longer name.
    EXPECT_TRUE(Contains(all, "\nexec\n"));
    Cmd_DeleteCommand("cmdtest_listA");
    Cmd_DeleteCommand("cmdtest_listB");
}
}  // namespace

TEST_F(CmdBufferTest, TextQueuedDuringARunKeepsItsOrderAndTheWholeCapacity)
{
    // Lines run in order while commands append and insert text between them.
    Cbuf_AddText(0, "cmdtest_rec 1;cmdtest_queue;cmdtest_rec 2\ncmdtest_rec 3\n");
    Cbuf_RunBuffer(0);
    EXPECT_EQ(cmdTest_calls, (Calls{"1", "2", "3", "queued"}));

    // Part of a batch runs before a wait; the rest stays queued, text
    // inserted goes in front of it, and the buffer's whole capacity is free
    // for what is added next.
    cmdTest_calls.clear();
    std::string batch;
    // The wait follows number 499, so the first run records 0 to 499 and leaves 500 to 999 queued.
    for (int i = 0; i < 1000; ++i)
        batch += "cmdtest_rec " + std::to_string(i) + (i == 499 ? "\nwait\n" : "\n");
    Cbuf_AddText(0, batch.c_str());
    Cbuf_RunBuffer(0);
    ASSERT_EQ(cmdTest_calls.size(), 500u);
    const std::string rest = Queued(0);
    // "cmdtest_rec 500\n" is 16 characters long. The wait line itself has been used up and is not
    // part of the rest.
    EXPECT_EQ(rest.substr(0, 16), "cmdtest_rec 500\n");
    Cbuf_InsertText(0, "cmdtest_rec first");
    EXPECT_EQ(Queued(0), "cmdtest_rec first\n" + rest);
    // Fills up to CBUF_SIZE - 1, the most that Cbuf_AddText accepts. This fits only if the room of
    // the 500 finished lines has been given back.
    const std::string fill(CBUF_SIZE - 1 - cbuf_buffers[0].curSize, ' ');
    PrintCapture capture;
    Cbuf_AddText(0, fill.c_str());
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(cbuf_buffers[0].curSize, CBUF_SIZE - 1);
    EXPECT_EQ(Queued(0), "cmdtest_rec first\n" + rest + fill);
    Cbuf_RunBuffer(0);
    // 500 from the first run, one inserted and 500 from the rest make 1001; the blanks used as
    // filling run no command.
    ASSERT_EQ(cmdTest_calls.size(), 1001u);
    EXPECT_EQ(cmdTest_calls[500], "first");
    EXPECT_EQ(cmdTest_calls.back(), "999");
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
}

namespace
{
CommandNode cmdTest_nestNode;
CommandNode cmdTest_throwNode;
CommandNode cmdTest_otherThreadNode;

// A type of its own, so that EXPECT_THROW accepts this exception and no other.
struct CmdTestThrown
{};
// Starts a second run of the buffer from inside a line of the first, so both take lines from the
// same text.
void CmdTest_Nest_f() { Cbuf_RunBuffer(0); }
void CmdTest_Throw_f() { throw CmdTestThrown{}; }
void CmdTest_OtherThread_f()
{
    // The thread is joined before the handler returns, so its insert is complete while the line is
    // still running.
    std::thread other([] { Cbuf_InsertText(0, "cmdtest_rec other"); });
    other.join();
}
}  // namespace

// A run copies stretches of the buffer ahead of the line it runs; whatever
// happens during a line, every line runs once and in the order the buffer
// gives it.
TEST_F(CmdBufferTest, LinesRunInOrderAcrossInsertsNestedRunsErrorsAndLongLines)
{
    Cmd_AddCommand("cmdtest_nest", CmdTest_Nest_f, &cmdTest_nestNode);
    Cmd_AddCommand("cmdtest_throw", CmdTest_Throw_f, &cmdTest_throwNode);
    Cmd_AddCommand("cmdtest_other", CmdTest_OtherThread_f, &cmdTest_otherThreadNode);
    Dvar_DeclareString("cmdtest_ins", "cmdtest_rec inserted", 0, "command test");
    // With the command name the line has 3012 characters, which is below the 4095 at which a line
    // would be cut.
    const std::string longArgument(3000, 'x');
    const std::string longLine = "cmdtest_rec " + longArgument;
    // 300 lines of about 16 bytes: several stretches; a few lines do
    // something to the buffer while they run.
    auto batch = [&](const char *special, int at) {
        std::string text;
        for (int i = 0; i < 300; ++i)
        {
            text += "cmdtest_rec " + std::to_string(i) + "\n";
            if (i == at)
                text += std::string(special) + "\n";
        }
        return text;
    };
    // The range leaves out its end: numbers(0, 71) gives "0" to "70".
    auto numbers = [](int from, int to) {
        Calls calls;
        for (int i = from; i < to; ++i)
            calls.push_back(std::to_string(i));
        return calls;
    };
    auto concat = [](Calls a, const Calls &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    struct Case
    {
        const char *special;
        int at;
        Calls expected;
    };
    // The special line stands right after the number `at`. For 70 that means the records 0 to 70,
    // then the inserted one, then 71 to 299.
    const Case cases[] = {
        // Text a line inserts runs right after it.
        {"vstr cmdtest_ins", 70, concat(concat(numbers(0, 71), {"inserted"}), numbers(71, 300))},
        // A run started by a line goes on with the next line.
        {"cmdtest_nest", 150, numbers(0, 300)},
        // A line longer than a stretch, anywhere.
        {longLine.c_str(), 62, concat(concat(numbers(0, 63), {longArgument}), numbers(63, 300))},
    };
    for (const Case &c : cases)
    {
        cmdTest_calls.clear();
        Cbuf_AddText(0, batch(c.special, c.at).c_str());
        Cbuf_RunBuffer(0);
        EXPECT_EQ(cmdTest_calls, c.expected) << c.special;
        EXPECT_EQ(cbuf_buffers[0].curSize, 0) << c.special;
    }

    // Text another thread inserts during a line runs once, and no line is
    // lost or repeated around it.
    cmdTest_calls.clear();
    Cbuf_AddText(0, batch("cmdtest_other", 10).c_str());
    Cbuf_RunBuffer(0);
    Calls withoutOther;
    int others = 0;
    // The place of the inserted line among the numbers is not fixed here. Taking it out first lets
    // the order of the remaining lines be compared exactly.
    for (const std::string &call : cmdTest_calls)
    {
        if (call == "other")
            ++others;
        else
            withoutOther.push_back(call);
    }
    EXPECT_EQ(others, 1);
    EXPECT_EQ(withoutOther, numbers(0, 300));

    // A line that unwinds is gone with those before it; the rest stays
    // queued, exactly.
    cmdTest_calls.clear();
    const std::string text = batch("cmdtest_throw", 99);
    Cbuf_AddText(0, text.c_str());
    EXPECT_THROW(Cbuf_RunBuffer(0), CmdTestThrown);
    EXPECT_EQ(cmdTest_calls, numbers(0, 100));
    // "cmdtest_throw\n" has 14 characters, so the expected rest starts with the line for number
    // 100. The throwing line is not queued again.
    EXPECT_EQ(Queued(0), text.substr(text.find("cmdtest_throw\n") + 14));

    Cmd_DeleteCommand("cmdtest_nest");
    Cmd_DeleteCommand("cmdtest_throw");
    Cmd_DeleteCommand("cmdtest_other");
}
