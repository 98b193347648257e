// The rank table, the create-a-class checks, the default classes, the
// resets and the prestige reset.
#include "online/live_local.h"

#include "database/database.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/cmd.h"
#include "universal/com_profile.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The highest column filled below is 7, so a row needs eight cells.
constexpr int RANK_COLUMNS = 8;

// A rank table of rows {id, min, max}; the other columns stay empty.
struct RankTable
{
    // Each row must hold exactly three numbers, because the second pass finds row r's texts at 3 *
    // r: row 1 uses texts 3 to 5 and cells 8, 10 and 15.
    explicit RankTable(const std::vector<std::vector<int>> &rows)
    {
        for (const std::vector<int> &row : rows)
            for (int v : row)
                texts.push_back(std::to_string(v));
        // By now texts is complete. Taking c_str() while it still grew would leave pointers to
        // strings that had since moved.
        cells.assign(rows.size() * RANK_COLUMNS, nullptr);
        for (size_t r = 0; r < rows.size(); r++)
        {
            cells[r * RANK_COLUMNS + 0] = texts[3 * r].c_str();
            cells[r * RANK_COLUMNS + 2] = texts[3 * r + 1].c_str();
            cells[r * RANK_COLUMNS + 7] = texts[3 * r + 2].c_str();
        }
        table.name = "mp/rankTable.csv";
        table.columnCount = RANK_COLUMNS;
        table.rowCount = static_cast<int32_t>(rows.size());
        // A table without rows gets a null cell pointer and a row count of 0.
        table.values = cells.empty() ? nullptr : cells.data();
    }

    std::vector<std::string> texts;
    std::vector<const char *> cells;
    // Points into cells, which point into texts, so the table is good only while this object
    // lives, and a copy would still refer to the original's storage.
    StringTable table{};
};

// Ranks 0 to 69, rank i from 100 i to 100 (i + 1) experience.
std::vector<std::vector<int>> HundredsTable()
{
    std::vector<std::vector<int>> rows;
    for (int i = 0; i < 70; i++)
        rows.push_back({i, 100 * i, 100 * (i + 1)});
    return rows;
}

TEST(LiveRankTest, RankFromExperience)
{
    // The lower bound belongs to the rank and the upper one to the next: 29 is rank 0, 30 is rank
    // 1. Values past the last row give the last rank, and negative ones the first.
    RankTable three({{0, 0, 30}, {1, 30, 120}, {2, 120, 270}});
    Rank_SetTableForTest(&three.table);
    for (auto [xp, rank] :
         std::vector<std::pair<int, int>>{{0, 0}, {29, 0}, {30, 1}, {119, 1}, {120, 2}, {269, 2}, {100000, 2}, {-5, 0}})
        EXPECT_EQ(Rank_FindRankForXp(xp), rank) << xp;

    // The answer is the row's id, not its position: the only row is row 0, yet the rank is 7, even
    // for 0 experience, which lies below its minimum of 100.
    RankTable one({{7, 100, 200}});
    Rank_SetTableForTest(&one.table);
    EXPECT_EQ(Rank_FindRankForXp(0), 7);
    EXPECT_EQ(Rank_FindRankForXp(5000), 7);

    RankTable none({});
    Rank_SetTableForTest(&none.table);
    EXPECT_EQ(Rank_FindRankForXp(50), 0);

    RankTable hundreds(HundredsTable());
    Rank_SetTableForTest(&hundreds.table);
    // 100 * rank + 99 is the last point before the next rank, for example 6399 for rank 63.
    for (int rank : {0, 1, 19, 33, 63, 64, 69})
        EXPECT_EQ(Rank_FindRankForXp(100 * rank + 99), rank) << rank;
    // The table is a local, so it is detached before it goes out of scope.
    Rank_SetTableForTest(nullptr);
}

// Ids of four digits are looked up whole, not as their first three digits.
TEST(LiveRankTest, TableValuesByRankId)
{
    // The ids are in no numeric order, so a lookup cannot rely on the row number or on sorted
    // rows.
    RankTable ids({{123, 5, 6}, {1234, 7, 8}, {5, 9, 10}});
    Rank_SetTableForTest(&ids.table);
    EXPECT_STREQ(Rank_GetTableValue(1234, 2), "7");
    EXPECT_STREQ(Rank_GetTableValue(123, 2), "5");
    EXPECT_STREQ(Rank_GetTableValue(5, 7), "10");
    // An unknown id gives an empty string, not null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(Rank_GetTableValue(99, 2), "");
    Rank_SetTableForTest(nullptr);
}

class LiveCacTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        com_playerProfile = Dvar_DeclareString("com_playerProfile", "", DVAR_FLAG_READ_ONLY, "Player profile");
        // Assigned as well as declared, so the test starts without a profile whatever the dvar
        // held before.
        Dvar_AssignFromString(com_playerProfile, "");
        // Catches what the rest of SetUp prints; it ends when SetUp returns, before a test starts
        // its own capture.
        PrintCapture quiet;
        LiveStorage_RegisterCommands();
        Dvar_AssignIntByName("stat_version", 10);
        // Without a profile a fresh block is made in memory only.
        LiveStorage_ZeroStats();
        Rank_SetTableForTest(&table_.table);
    }

    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the table is detached while
        // table_ still exists.
        Rank_SetTableForTest(nullptr);
        LiveStorage_ClearStatsBuffer();
    }

    // Sets the lowest experience of the rank in table_, so rank 20 is 2000. The factor must match
    // HundredsTable.
    void SetRank(int rank) { LiveStorage_SetStat(LIVE_STAT_EXPERIENCE, 100 * rank); }

    RankTable table_{HundredsTable()};
};

TEST_F(LiveCacTest, FreshBlockHoldsTheDefaultClasses)
{
    struct Expect
    {
        int index, value;
    };
    // The 1200s and 1300s repeat the 200s and 300s: 205 and 1205 both hold 184, 335 and 1335 both
    // hold 172.
    const Expect expected[] = {
        {200, 100},  {201, 20},  {205, 184}, {206, 155}, {207, 165}, {208, 105}, {305, 173}, {1205, 184},
        {1305, 173}, {210, 100}, {211, 10},  {215, 182}, {223, 1},   {230, 104}, {233, 2},   {335, 172},
        {1335, 172}, {242, 1},   {248, 102}, {184, 1},   {155, 1},   {173, 1},   {172, 1},   {3060, 3},
        {3020, 1},   {3104, 1},  {3000, 9},  {3002, 9},  {3100, 1},  {300, 0},   {1300, 0},  {299, 10},
    };
    for (const Expect &e : expected)
        EXPECT_EQ(LiveStorage_GetStat(e.index), e.value) << e.index;
}

TEST_F(LiveCacTest, ResetStatsLeavesACleanFreshBlock)
{
    // Experience and a class stat are moved off their fresh values, so the reset has something to
    // undo: 3000 goes to 0 and 150 back to 184.
    SetRank(30);
    LiveStorage_SetStat(205, 150);
    PrintCapture capture;
    LiveStorage_ResetStats();
    EXPECT_NE(capture.Text().find("LiveStorage_ResetStats: resetstats called.\n"), std::string::npos);
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 0);
    EXPECT_EQ(LiveStorage_GetStat(205), 184);
    EXPECT_EQ(LiveStorage_GetStat(299), 10);
    // The reset leaves nothing marked as changed, unlike prestigeReset, which leaves the block
    // dirty.
    EXPECT_FALSE(LiveStorage_StatsDirty());
}

TEST_F(LiveCacTest, ClientRequests)
{
    struct Case
    {
        int index, value;
        const char *error;  // null: accepted
    };
    // In the type errors the first number is what the slot takes and the second is the item's
    // type; a shared bit is needed. Item 173 has type 0x40, so stat 205 (0x4) refuses it and stat
    // 305 (0x40) accepts it.
    const Case cases[] = {
        {260, 99, nullptr},
        {279, 1, nullptr},
        {500, 7, "Trying to set a server-only stat 500.\n"},
        {500, 0, nullptr},
        {280, 1, "Trying to set a server-only stat 280.\n"},
        {201, 20, nullptr},
        {202, 12345, nullptr},  // slot 2 is not checked
        {201, 99, "No create-a-class item found at index 99\n"},
        {201, 100, "Create-a-class item 100 is not the expected type for this slot (0x1 & 0x20) == 0.\n\n"},
        {205, 184, nullptr},
        {205, 173, "Create-a-class item 173 is not the expected type for this slot (0x4 & 0x40) == 0.\n\n"},
        {305, 173, nullptr},
        {1345, 184, "Create-a-class item 184 is not the expected type for this slot (0x40 & 0x4) == 0.\n\n"},
        {203, 20, "Create-a-class item 20 is not the expected type for this slot (0x2 & 0x1) == 0.\n\n"},
        {1248, 100, nullptr},
    };
    // With no experience, an accepted row cannot owe its success to a high rank.
    SetRank(0);
    for (const Case &c : cases)
    {
        // A refusal is raised as an error, which is caught here so that the loop can go on to the
        // next case.
        const CapturedError error = Test_CaptureError([&] { LiveStats_SetClientStat(c.index, c.value); });
        EXPECT_EQ(error.raised, c.error != nullptr) << c.index << " " << c.value << ": " << error.message;
        if (c.error)
        {
            EXPECT_EQ(error.level, ERR_DROP);
            EXPECT_NE(error.message.find(c.error), std::string::npos) << error.message;
        }
    }
    // Nothing is stored by a check.
    EXPECT_EQ(LiveStorage_GetStat(260), 0);
    // Requests for both stats were accepted above, with 99 and 12345, so these zeros do not come
    // from a refusal.
    EXPECT_EQ(LiveStorage_GetStat(202), 0);

    // The index is what is refused here: the value 100 was accepted for stat 1248.
    const CapturedError invalid = Test_CaptureError([] { LiveStats_SetClassStat(250, 100); });
    EXPECT_NE(invalid.message.find("trying to set invalid create-a-class stat.  You can't set stat 250.\n"),
              std::string::npos)
        << invalid.message;
}

TEST_F(LiveCacTest, RankAndSlotSixDecideWhatAClassMayHold)
{
    SetRank(19);
    CapturedError error = Test_CaptureError([] { LiveStats_SetClassStat(203, 3); });
    // Ranks count from 0 but the message counts from 1: rank 19 is shown as 20, and the needed
    // rank 20 as 21. Rank 20 itself is enough.
    EXPECT_NE(error.message.find("Create-a-class item 3 is too high level 20 < 21.\n"), std::string::npos)
        << error.message;
    SetRank(20);
    EXPECT_FALSE(Test_CaptureError([] { LiveStats_SetClassStat(203, 3); }).raised);

    // A primary weapon in slot 3 only with item 158 in slot 6.
    SetRank(64);
    // Slot 6 still holds the default 155 here, and rank 64 is above what the same item needs once
    // slot 6 changes, so slot 6 alone causes the refusal.
    EXPECT_TRUE(Test_CaptureError([] { LiveStats_SetClassStat(203, 20); }).raised);
    LiveStorage_SetStat(206, 158);
    int type = 0;
    EXPECT_FALSE(Test_CaptureError([&] { type = LiveStats_SetClassStat(203, 20); }).raised);
    // The call returns the item's own type, 0x01, although slot 3 normally takes 0x2.
    EXPECT_EQ(type, 0x01);
    EXPECT_TRUE(Test_CaptureError([] { LiveStats_SetClassStat(213, 20); }).raised);  // class 2's slot 6 differs
    EXPECT_EQ(LiveStats_FindClassItem(158)->rank, 55);
    // An unknown item gives null, so a caller must test the result before reading its rank.
    EXPECT_EQ(LiveStats_FindClassItem(99), nullptr);
}

TEST_F(LiveCacTest, PrestigeReset)
{
    struct Case
    {
        const char *line;
        int rank, prestige;
        const char *printed;
    };
    // Each row breaks one condition and meets the others: an extra argument, a rank one below 64,
    // or a prestige already at 10.
    const Case refused[] = {
        {"prestigeReset now", 64, 0, "prestigeReset usage: prestigeReset\n"},
        {"prestigeReset", 63, 0, "prestigeReset not enough experience\n"},
        {"prestigeReset", 69, 10, "prestigeReset max prestige\n"},
    };
    for (const Case &c : refused)
    {
        SetRank(c.rank);
        LiveStorage_SetStat(LIVE_STAT_PRESTIGE, c.prestige);
        // 42 is not the default of 20, so finding it afterwards proves that a refused command did
        // not restore the classes.
        LiveStorage_SetStat(201, 42);
        PrintCapture capture;
        Cmd_ExecuteLine(c.line);
        EXPECT_NE(capture.Text().find(c.printed), std::string::npos) << c.line << ": " << capture.Text();
        EXPECT_EQ(LiveStorage_GetStat(201), 42);
        EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_PRESTIGE), c.prestige);
    }

    // The lowest rank that is let through, with a prestige one below the limit, so this reset is
    // the last one possible.
    SetRank(64);
    LiveStorage_SetStat(LIVE_STAT_PRESTIGE, 9);
    LiveStorage_SetStat(100, 1);  // an unlock flag
    LiveStorage_SetStat(1201, 42);
    {
        PrintCapture capture;
        Cmd_ExecuteLine("prestigeReset");
    }
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_PRESTIGE), 10);
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE), 0);
    EXPECT_EQ(LiveStorage_GetStat(100), 0);
    EXPECT_EQ(LiveStorage_GetStat(201), 20);  // the default class again
    EXPECT_EQ(LiveStorage_GetStat(1200), 0);  // prestige slot 0 cleared after the defaults
    EXPECT_EQ(LiveStorage_GetStat(1201), 20);
    EXPECT_EQ(LiveStorage_GetStat(3000), 9);
    EXPECT_EQ(LiveStorage_GetStat(3100), 1);
    EXPECT_TRUE(LiveStorage_StatsDirty());

    // The reset took the experience back to 0. Without rank 64 again, the command could be refused
    // for experience and the prestige limit would go untested.
    SetRank(64);
    PrintCapture capture;
    Cmd_ExecuteLine("prestigeReset");
    EXPECT_NE(capture.Text().find("prestigeReset max prestige\n"), std::string::npos) << capture.Text();
    EXPECT_EQ(LiveStorage_GetStat(LIVE_STAT_PRESTIGE), 10);
}
}  // namespace
