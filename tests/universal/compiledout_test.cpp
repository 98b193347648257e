// The compiled-out entry points answer their fixed values, and the console
// line history keeps the 32 newest lines.
#include "universal/com_compiledout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

TEST(CompiledOutTest, FixedAnswersTheCallersRelyOn)
{
    // The effect mark routines return at once on 0: no marks on a server.
    EXPECT_EQ(FX_ClientMarksActive(), 0);
    // Shell-shock files add no client channels, so no per-channel volume
    // dvar is ever named from the (empty) channel name.
    EXPECT_EQ(BG_ClientChannelCount(), 0);
    ASSERT_NE(BG_ClientChannelName(), nullptr);
    EXPECT_STREQ(BG_ClientChannelName(), "");
}

TEST(CompiledOutTest, ConsoleHistoryKeepsTheNewest32)
{
    Con_HistoryClear();
    EXPECT_EQ(Con_HistoryOlder(), nullptr);
    EXPECT_EQ(Con_HistoryNewer(), nullptr);
    for (int i = 0; i < 40; i++)
    {
        ConsoleEditLine line{};
        snprintf(line.text, sizeof(line.text), "line %d", i);
        Con_HistoryAdd(&line);
    }
    for (int i = 39; i >= 8; i--)
    {
        const ConsoleEditLine *entry = Con_HistoryOlder();
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(std::string(entry->text), "line " + std::to_string(i));
    }
    EXPECT_EQ(Con_HistoryOlder(), nullptr);
    // Back toward the newest; stepping past it ends browsing.
    const ConsoleEditLine *newer = Con_HistoryNewer();
    ASSERT_NE(newer, nullptr);
    EXPECT_STREQ(newer->text, "line 9");
    for (int i = 10; i <= 39; i++)
        ASSERT_NE(Con_HistoryNewer(), nullptr);
    EXPECT_EQ(Con_HistoryNewer(), nullptr);
    // A new line stops browsing: the next older entry is the newest.
    ConsoleEditLine latest{};
    strcpy(latest.text, "latest");
    Con_HistoryOlder();
    Con_HistoryAdd(&latest);
    EXPECT_STREQ(Con_HistoryOlder()->text, "latest");
    Con_HistoryClear();
}
