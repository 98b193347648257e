// The info tables the game reads at its start.  The first byte of an input
// says which table the rest is:
//   0  the rank table "mp/rankTable.csv", then a player's rank looked up
//      from experience and values looked up by rank;
//   1  the statistics names table "mp/playerStatsTable.csv", then
//      statistics read and written by name;
// both string tables of a zone (tables come only from zones): the rest is
// the table as comma-separated text, lines its rows, stored in a zone as the
// zone tool stores it, then loaded;
//   2  the hit location damage table "info/mp_lochit_dmgtable";
//   3  the bullet penetration table "info/bullet_penetration_mp", then the
//      depths of each surface looked up for each kind of bullet.
#include "fuzz/fuzz.h"
#include "fuzz/online_profile.h"
#include "game/g_combat_local.h"
#include "online/online.h"
#include "playersim/bg_weapons.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "database/database.h"
#include "tests/support/server_process.h"
#include "tools/writers/zone_writer.h"
#include "universal/cmd.h"
#include "universal/com_profile.h"
#include "universal/dvar.h"

#include <algorithm>

#include <string>
#include <vector>

namespace
{
std::string fuzz_mod;
std::string fuzz_install;

// Stores the comma-separated text as the string table of a zone and loads
// it; the zone stays loaded until the next input.
void LoadTableZone(const char *name, const uint8_t *data, size_t size)
{
    std::vector<std::vector<std::string>> rows(1);
    for (size_t i = 0; i < size; i++)
    {
        const char c = static_cast<char>(data[i]);
        if (c == '\n')
            rows.emplace_back();
        else if (c == ',' || rows.back().empty())
            rows.back().emplace_back(c == ',' ? "" : std::string(1, c));
        else
            rows.back().back() += c;
    }
    size_t columns = 0;
    for (const auto &row : rows)
        columns = std::max(columns, row.size());
    std::vector<std::string> cells;
    for (auto &row : rows)
    {
        row.resize(columns);
        cells.insert(cells.end(), row.begin(), row.end());
    }
    ZoneTestWriter zone;
    zone.AddScriptString("");
    zone.AddStringTable(name, static_cast<int>(columns), static_cast<int>(rows.size()), cells);
    const std::string path = ZoneTest_ZonePath(fuzz_install, "fuzz_tables");
    if (!ZoneTest_WriteFile(path, zone.BuildFile()))
        Fuzz_Finding("cannot write %s", path.c_str());
    const XZoneInfo info = {"fuzz_tables", 8, 0};
    DB_LoadZoneList(&info, 1, 0);
}

void Run(const uint8_t *data, size_t size)
{
    if (fuzz_mod.empty())
    {
        fuzz_mod = Fuzz_StartModFileSystem("fuzztables").mod;
        fuzz_install = Fuzz_StartZoneInstall("fuzztablesinstall");
        // A profile whose statistics were read (none yet: zeroed).
        FuzzOnline_StartProfile(false);
        Fuzz_RunTrapped([] { LiveStorage_ReadStats(""); });
        if (!LiveStorage_StatsObtained())
            Fuzz_Finding("fresh statistics were not obtained");
    }
    if (size < 1)
        return;
    static const char *const paths[4] = {"mp/rankTable.csv", "mp/playerStatsTable.csv", "info/mp_lochit_dmgtable",
                                         "info/bullet_penetration_mp"};
    const int kind = data[0] & 3;
    if (kind >= 2)
        Fuzz_WriteFile(fuzz_mod + "/" + paths[kind], data + 1, size - 1);
    Fuzz_UseFastFile(kind < 2);
    const int level = Fuzz_RunTrapped([&] {
        if (kind < 2)
            LoadTableZone(paths[kind], data + 1, size - 1);
        switch (kind)
        {
        case 0:
            for (int experience : {-1, 0, 1, 100, 2500, 1000000, 2147483647})
                Rank_FindRankForXp(experience);
            for (int rank : {-1, 0, 1, 54, 1000})
            {
                for (int column = 0; column < 8; column++)
                    Rank_GetTableValue(rank, column);
            }
            break;
        case 1:
            for (int name = -1; name <= LIVE_STAT_NAME_COUNT; name++)
            {
                LiveStorage_SetStatByName(name, 5, 0);
                LiveStorage_GetStatByName(name, 1);
            }
            break;
        case 2:
            G_LoadLocationDamageTable();
            break;
        default: {
            BG_ClearBulletPenetrationTable();
            BG_LoadBulletPenetrationTable();
            static WeaponDef def;
            for (int type = 0; type < PENETRATE_TYPE_COUNT; type++)
            {
                def.penetrateType = type;
                for (int surface = 0; surface < SURF_TYPE_COUNT; surface++)
                    BG_PenetrationDepthForSurface(&def, surface);
            }
            BG_ClearBulletPenetrationTable();
            break;
        }
        }
    });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("an info table raised an error of level %d, not a drop", level);
    if (kind < 2)
        Fuzz_RunTrapped([] { DB_UnloadAllZones(); });
    Fuzz_UseFastFile(false);
    Hunk_ClearAll();
}

std::vector<std::string> Seeds()
{
    return {
        '\0' + std::string("0,pvt,0,1000,rank_pvt,1\n1,pfc,1000,2500,rank_pfc,2\n2,lcpl,2500,4000,rank_lcpl,3\n"
                           "3,cpl,4000,6000,rank_cpl,4\n"),
        '\1' + std::string("2300,experience\n2301,rank\n252,plevel\n2302,score\n2303,kills\n2304,deaths\n"),
        '\2' + std::string("LOCDMGTABLE\nnone\\1\\helmet\\4\\head\\4\\neck\\1.5\\torso_upper\\1\\torso_lower\\0.9"
                           "\\right_arm_upper\\0.8\\left_foot\\0.5\\gun\\0"),
        '\3' + std::string("BULLET_PEN_TABLE\nsmall_wood\\8\\medium_wood\\16\\large_wood\\32\\small_metal\\1"
                           "\\medium_metal\\2\\large_metal\\4\\small_glass\\12\\large_concrete\\8"),
    };
}
}  // namespace

FUZZ_TARGET(game_tables, Run, Seeds);
