// Console channels: the fixed table, the filters and their commands.
#include "universal/con_channels.h"

#include "filesystem/filesystem.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_install.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The channel table and filters are shared by the whole process, so they are rebuilt before and
// after each test. A test may therefore fill, clear or hide channels freely.
class ConChannelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Dvar_AssignBool(Dvar_Lookup("com_filter_output"), false);
        ::testing::internal::CaptureStderr();
        // Start-up output is captured and dropped. The capture must end here, because Google Test
        // allows only one stderr capture at a time and RunCommand opens its own.
        Con_StartChannels();
        ::testing::internal::GetCapturedStderr();
    }

    void TearDown() override
    {
        Dvar_AssignBool(Dvar_Lookup("com_filter_output"), false);
        ::testing::internal::CaptureStderr();
        Con_StartChannels();
        ::testing::internal::GetCapturedStderr();
    }

    // Runs a channel command with its arguments and returns what it printed.
    static std::string RunCommand(const char *line, void (*handler)())
    {
        ::testing::internal::CaptureStderr();
        // The handler reads its arguments from the pushed tokens, with the command word as the
        // first one. The pop must match the push, or the next command would see a stale line.
        Cmd_PushTokens(line);
        handler();
        Cmd_PopTokens();
        return ::testing::internal::GetCapturedStderr();
    }

    // Walks the whole table rather than the built-in part, so a channel opened by mistake at any
    // index changes the count.
    static int OpenChannelCount()
    {
        int count = 0;
        for (int i = 0; i < CON_MAX_CHANNELS; i++)
            count += Con_IsChannelOpen(i) ? 1 : 0;
        return count;
    }
};

TEST_F(ConChannelsTest, FixedChannelsTakeTheirIndicesAndOnlyScriptAllowsScripts)
{
    const struct
    {
        const char *name;
        int index;
    } cases[] = {
        {"dontfilter", CON_CHANNEL_DONTFILTER},
        {"error", CON_CHANNEL_ERROR},
        {"logfile_only", CON_CHANNEL_LOGFILEONLY},
        {"console_only", CON_CHANNEL_CONSOLEONLY},
        {"server", CON_CHANNEL_SERVER},
        {"SYSTEM", CON_CHANNEL_SYSTEM},
        {"physics", CON_CHANNEL_PHYS},
        {"parserscript", CON_CHANNEL_PARSERSCRIPT},
        {"script", CON_CHANNEL_SCRIPT},
    };
    for (const auto &c : cases)
    {
        // Not a valid index, so a lookup that answers true without storing a result is noticed.
        int index = -1;
        EXPECT_TRUE(Con_FindChannel(c.name, &index)) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
    EXPECT_EQ(OpenChannelCount(), CON_BUILTIN_CHANNEL_COUNT);
    // Also shows that the index pointer may be null when only the answer matters.
    EXPECT_FALSE(Con_FindChannel("nosuchchannel", nullptr));

    for (int i = 0; i < CON_BUILTIN_CHANNEL_COUNT; i++)
        EXPECT_EQ(Con_ChannelAllowsScript(i), i == CON_CHANNEL_SCRIPT) << i;
    // Indices with no open channel behind them, including -1 below, must answer false.
    EXPECT_FALSE(Con_ChannelAllowsScript(CON_BUILTIN_CHANNEL_COUNT));
    EXPECT_FALSE(Con_ChannelAllowsScript(256));
    EXPECT_FALSE(Con_IsChannelOpen(256));
    EXPECT_FALSE(Con_IsChannelOpen(-1));
}

TEST_F(ConChannelsTest, OpeningAnExistingNameInCapitalsChangesNothing)
{
    // The answer is true because the name exists, yet the false passed here must not replace the
    // stored permission: script still allows scripts afterwards.
    EXPECT_TRUE(Con_OpenChannel("SCRIPT", false));
    EXPECT_EQ(OpenChannelCount(), CON_BUILTIN_CHANNEL_COUNT);
    EXPECT_TRUE(Con_ChannelAllowsScript(CON_CHANNEL_SCRIPT));

    EXPECT_TRUE(Con_OpenChannel("mymod", true));
    int index = -1;
    ASSERT_TRUE(Con_FindChannel("MyMod", &index));
    // A new channel takes the first free index, directly after the built-in ones, and is found
    // whatever the case of the name.
    EXPECT_EQ(index, CON_BUILTIN_CHANNEL_COUNT);
    EXPECT_TRUE(Con_ChannelAllowsScript(index));
}

TEST_F(ConChannelsTest, TableFullRefusesNewChannels)
{
    char name[32];
    for (int i = CON_BUILTIN_CHANNEL_COUNT; i < CON_MAX_CHANNELS; i++)
    {
        // Each name carries its own index, so "extra30" below is the channel at index 30.
        snprintf(name, sizeof(name), "extra%d", i);
        ASSERT_TRUE(Con_OpenChannel(name, false)) << i;
    }
    EXPECT_FALSE(Con_OpenChannel("onetoomany", false));
    EXPECT_TRUE(Con_OpenChannel("extra30", false));  // existing names still answer true

    // Clearing removes the built-in channels too, so even dontfilter is no longer visible until
    // the table is rebuilt.
    Con_ClearChannels();
    EXPECT_EQ(OpenChannelCount(), 0);
    EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_CONSOLE, CON_CHANNEL_DONTFILTER, 0));
}

TEST_F(ConChannelsTest, HidingEverythingKeepsDontfilterVisibleOnTheConsole)
{
    // The default console filter "*" shows every fixed channel.
    for (int i = 0; i < CON_BUILTIN_CHANNEL_COUNT; i++)
        EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_CONSOLE, i, 0)) << i;

    std::string out = RunCommand("con_hidechannel *", Con_HideChannel_f);
    EXPECT_NE(out.find("Hiding channel: error\n"), std::string::npos);
    EXPECT_NE(out.find("Hiding channel: script\n"), std::string::npos);
    // The wildcard matches dontfilter as well, but the command leaves it out and does not report
    // it.
    EXPECT_EQ(out.find("dontfilter"), std::string::npos);

    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_CONSOLE, CON_CHANNEL_DONTFILTER, 0));
    // Starts at 1 because index 0 is dontfilter, checked on the line before.
    for (int i = 1; i < CON_BUILTIN_CHANNEL_COUNT; i++)
        EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_CONSOLE, i, 0)) << i;
}

TEST_F(ConChannelsTest, ShowChannelAddsOnceThenReportsNoChange)
{
    RunCommand("con_hidechannel *", Con_HideChannel_f);
    // Cleared first, so that finding the bit set later proves that the show command set it.
    dvar_modifiedFlags &= ~static_cast<uint32_t>(DVAR_FLAG_ARCHIVE);

    std::string out = RunCommand("con_showchannel phys*", Con_ShowChannel_f);
    EXPECT_EQ(out, "Adding channel: physics\n");
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_CONSOLE, CON_CHANNEL_PHYS, 0));
    EXPECT_TRUE(dvar_modifiedFlags & DVAR_FLAG_ARCHIVE) << "the configuration must be written again";

    // The name matches in capitals, but physics is already shown; likewise s?stem matches a
    // channel that is already hidden. A match without a change gets the same message as no match.
    EXPECT_EQ(RunCommand("con_showchannel PHYSICS", Con_ShowChannel_f), "No channels added or hidden\n");
    EXPECT_EQ(RunCommand("con_hidechannel s?stem", Con_HideChannel_f), "No channels added or hidden\n");
}

TEST_F(ConChannelsTest, CommandsWithoutArgumentsPrintUsageWithTheirName)
{
    EXPECT_EQ(RunCommand("con_showchannel", Con_ShowChannel_f),
              "USAGE: con_showchannel <channel>\n<channel> may include wildcards */?\n");
    EXPECT_EQ(RunCommand("con_hidechannel", Con_HideChannel_f),
              "USAGE: con_hidechannel <channel>\n<channel> may include wildcards */?\n");
}

TEST_F(ConChannelsTest, ListsSkipChannelZeroAndVisibleListFollowsTheConsoleFilter)
{
    std::string all = RunCommand("con_channellist", Con_ChannelList_f);
    // rfind with position 0 returns 0 only if the text starts with this string, so error must be
    // the first entry and gamenotify the second.
    EXPECT_EQ(all.rfind("error\ngamenotify\n", 0), 0u) << all;
    EXPECT_EQ(all.find("dontfilter"), std::string::npos);
    // The line breaks on both sides keep "parserscript" from passing for "script".
    EXPECT_NE(all.find("\nscript\n"), std::string::npos);

    RunCommand("con_hidechannel *", Con_HideChannel_f);
    RunCommand("con_showchannel fx ai", Con_ShowChannel_f);
    // The result does not follow the order of the arguments, which was fx, then ai. dontfilter is
    // still visible but is skipped here too.
    EXPECT_EQ(RunCommand("con_visiblechannellist", Con_VisibleChannelList_f), "ai\nfx\n");
}

TEST_F(ConChannelsTest, SecondDestinationNeverShowsGameMessageChannels)
{
    for (int channel : {CON_CHANNEL_GAMENOTIFY, CON_CHANNEL_BOLDGAME, CON_CHANNEL_SUBTITLE})
    {
        // Shown on the console, so the false on the next line comes from the destination and not
        // from a hidden channel.
        EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_CONSOLE, channel, 0));
        EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_STD, channel, 0));
    }
    // For every other channel the second destination answers as the console.
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_STD, CON_CHANNEL_SYSTEM, 0));
    // Only the console filter is changed, and the second destination follows it.
    RunCommand("con_hidechannel system", Con_HideChannel_f);
    EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_STD, CON_CHANNEL_SYSTEM, 0));
}

TEST_F(ConChannelsTest, ErrorKindsReachADestinationThatShowsErrors)
{
    // Destination 2 shows only "error".
    const int kind2 = 2 << 5, kind3 = 3 << 5, kind1 = 1 << 5;
    EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_ERROR, CON_CHANNEL_AI, 0));
    EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_ERROR, CON_CHANNEL_AI, kind1));
    // The kind sits in the bits from 5 up, so kinds 2 and 3 are passed as 64 and 96. They get
    // through although this destination does not show ai; kind 1, passed as 32, does not.
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_ERROR, CON_CHANNEL_AI, kind2));
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_ERROR, CON_CHANNEL_AI, kind3));
    // Window 1 does not show "error", so the kind does not help there.
    EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0 + 1, CON_CHANNEL_AI, kind2));
    // A free entry is never visible.
    EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_ERROR, 200, kind2));
}

TEST_F(ConChannelsTest, WindowFiltersFollowTheirDefaultsAndLists)
{
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0, CON_CHANNEL_GAMENOTIFY, 0));
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0, CON_CHANNEL_OBITUARY, 0));
    EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0, CON_CHANNEL_BOLDGAME, 0));
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0 + 1, CON_CHANNEL_BOLDGAME, 0));
    EXPECT_TRUE(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0 + 2, CON_CHANNEL_SUBTITLE, 0));
    // Window 3 has an empty default list, so nothing shows there until a filter is set.
    for (int i = 0; i < CON_BUILTIN_CHANNEL_COUNT; i++)
        EXPECT_FALSE(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0 + 3, i, 0)) << i;

    ::testing::internal::CaptureStderr();
    // Commas and spaces both separate names, and the empty pieces from the leading comma and the
    // double space are skipped: exactly server, ai and fx remain.
    Con_SetFilterFromList(CON_DEST_GAMEMSG_WINDOW0 + 3, ",server,ai  fx ");
    ::testing::internal::GetCapturedStderr();
    for (int i = 0; i < CON_BUILTIN_CHANNEL_COUNT; i++)
    {
        bool expected = i == CON_CHANNEL_SERVER || i == CON_CHANNEL_AI || i == CON_CHANNEL_FX;
        EXPECT_EQ(Con_IsChannelVisible(CON_DEST_GAMEMSG_WINDOW0 + 3, i, 0), expected) << i;
    }

    // The window dvars exist with their descriptions.
    const DvarRecord *window0 = Dvar_Lookup("con_gameMsgWindow0Filter");
    ASSERT_NE(window0, nullptr);
    EXPECT_STREQ(window0->current.string, "gamenotify obituary");
    EXPECT_STREQ(window0->description,
                 "Space-separated list of console channels that should be displayed in game message window 0");
    ASSERT_NE(Dvar_Lookup("con_gameMsgWindow3Filter"), nullptr);
    // Still empty although window 3 was given a filter above: setting a filter from a list does
    // not write the list back to the dvar.
    EXPECT_STREQ(Dvar_Lookup("con_gameMsgWindow3Filter")->current.string, "");
}

TEST_F(ConChannelsTest, OverlongListPieceIsADropErrorQuotingTheList)
{
    // The first piece is valid and the second is one character over the limit of 255. The message
    // must quote the whole list, not just the long piece.
    std::string list = "ai " + std::string(256, 'x');
    ::testing::internal::CaptureStderr();
    CapturedError error = Test_CaptureError([&] { Con_SetFilterFromList(CON_DEST_GAMEMSG_WINDOW0, list.c_str()); });
    ::testing::internal::GetCapturedStderr();
    // Stops here if nothing was raised, since level and message would then say nothing.
    ASSERT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "Channel name too long in specified list: \"" + list + "\"\n");

    // 255 characters are still a name (matching nothing).
    std::string longest = std::string(255, 'y');
    ::testing::internal::CaptureStderr();
    error = Test_CaptureError([&] { Con_SetFilterFromList(CON_DEST_GAMEMSG_WINDOW0, longest.c_str()); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(error.raised);
}

TEST_F(ConChannelsTest, VisibleChannelLineRestoresTheConsoleFilter)
{
    // Starts from a hidden console, so the written line can name only what is shown afterwards,
    // plus dontfilter.
    RunCommand("con_hidechannel *", Con_HideChannel_f);
    RunCommand("con_showchannel server system", Con_ShowChannel_f);

    std::string dir = TestFs_StartWithFreshHome("conchan");
    FileHandle file = FS_FOpenFileWrite("channels.cfg");
    ASSERT_NE(file, 0);
    Con_WriteVisibleChannels(file);
    // Closed before the file is read back through stdio, so that everything written has reached
    // the disk.
    FS_CloseHandle(file);

    std::string path = dir + "/main/channels.cfg";
    FILE *in = fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char text[512] = {};
    size_t length = fread(text, 1, sizeof(text) - 1, in);
    fclose(in);
    // The line hides everything before it shows the listed channels, so running it gives the same
    // filter whatever was visible before. dontfilter is listed because it stayed visible.
    EXPECT_EQ(std::string(text, length), "con_hidechannel *; con_showchannel dontfilter server system\n");
    remove(path.c_str());
}
}  // namespace
