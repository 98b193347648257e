// The rank table "mp/rankTable.csv": a player's rank from his experience.
#include "online/live_local.h"

#include "database/database.h"
#include "filesystem/fs_text.h"
#include "universal/com_string.h"

#include <cstdlib>

namespace
{
// Turns experience into a rank id by a binary search, and a rank id into a table cell by a lookup.
// Both take the table from Rank_Table, where a table set for tests goes before the loaded one. The
// search needs rows sorted by rising experience.
constexpr const char *RANK_TABLE = "mp/rankTable.csv";
constexpr int RANK_COLUMN_ID = 0;
constexpr int RANK_COLUMN_MIN_XP = 2;
constexpr int RANK_COLUMN_MAX_XP = 7;
constexpr int RANK_ID_TEXT_SIZE = 16;

const StringTable *rank_testTable;

const StringTable *Rank_Table()
{
    if (rank_testTable)
        return rank_testTable;
    StringTable *table = nullptr;
    StringTable_LoadByName(RANK_TABLE, &table);
    return table;
}

int Rank_Cell(const StringTable *table, int row, int column)
{
    // Without a table a cell reads as 0, so Rank_FindRankForXp then answers 0.
    return table ? std::atoi(StringTable_GetCellText(table, row, column)) : 0;
}
}  // namespace

void Rank_SetTableForTest(const StringTable *table) { rank_testTable = table; }

int Rank_FindRankForXp(int experience)
{
    const StringTable *table = Rank_Table();
    int hi = (table ? table->rowCount : 0) - 1;
    int mid = hi / 2;
    int lo = 0;
    while (hi > 0)
    {
        // A row covers minimum <= experience < maximum: with a maximum of 500, an experience of
        // 500 goes on to the upper half.
        if (Rank_Cell(table, mid, RANK_COLUMN_MIN_XP) > experience)
            hi = mid - 1;
        else if (Rank_Cell(table, mid, RANK_COLUMN_MAX_XP) > experience)
            break;
        else
            lo = mid + 1;
        mid = lo + (hi - lo) / 2;
        // The last row left is taken untested, so experience past the final maximum gives the last
        // row's id.
        if (hi <= lo)
            break;
    }
    return Rank_Cell(table, mid, RANK_COLUMN_ID);
}

const char *Rank_GetTableValue(int rankId, int column)
{
    const StringTable *table = Rank_Table();
    if (!table)
        return "";
    // The whole id: an id of 1,000 or more is looked up as it is, not cut.
    char id[RANK_ID_TEXT_SIZE];
    Com_FormatBuffer(id, sizeof(id), "%i", rankId);
    return StringTable_LookupValue(table, RANK_COLUMN_ID, id, column);
}
