// The world-fire manager: its dvars, the burn map of the whole map in
// sub-cells of 24 units, the fire records and their timed burn stages.
#include "effects/effects.h"

#include "collision/collision.h"
#include "game/game.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A cell is 16 by 16 sub-cells, so one sub-cell is 384 / 16 = 24 units wide. The factor 16 in
// PointToSubCell depends on this.
constexpr float FIRE_CELL_SIZE = 384.0f;
// One bit for each sub-cell: 16 rows of 2 bytes make 32 bytes, or 256 bits, per cell.
constexpr int32_t FIRE_CELL_BYTES = 32;
constexpr uint16_t FIRE_DVAR_FLAGS = 0x1000;

// The one state that all functions here share. Fire_InitBurnMap fills the grid part, and the
// lookups, marks and timed stages then work on it.
FireState fire;

// Handles filled by Fire_RegisterDvars, which has to run before the stage updates and the damage
// volumes read them.
struct FireDvars
{
    DvarRecord *audioRepeatDuration;
    DvarRecord *audioRandomMaxDuration;
    DvarRecord *stage1BurnTime;
    DvarRecord *stage2BurnTime;
    DvarRecord *stage3BurnTime;
    DvarRecord *spreadProbability;
    DvarRecord *worldDamage;
    DvarRecord *worldDamageRate;
    DvarRecord *worldDamageDuration;
} fireDvars;

// A place in the burn map: the row-major cell number and a column and row from 0 to 15 inside that
// cell.
struct SubCell
{
    int32_t cell;
    int32_t subX;
    int32_t subY;
};

// v held to lo .. hi; not-a-number is lo.
float HeldCell(float v, float lo, float hi) { return v >= lo ? std::min(v, hi) : lo; }

// Turns a world point into its cell and sub-cell. With minCellX at -2, x = 1000 gives 1000 / 384 =
// 2.604, which is 4.604 cells from the border: column 4, and 0.604 * 16 = 9.67, so subX 9. Points
// outside the grid are held to its border cells, so the result is a cell of the grid and not an
// error.
SubCell PointToSubCell(const float point[3])
{
    const float fx = HeldCell(point[0] / FIRE_CELL_SIZE, fire.minCellX, fire.maxCellX);
    const float fy = HeldCell(point[1] / FIRE_CELL_SIZE, fire.minCellY, fire.maxCellY);
    // The minimum is taken off before the cast because a cast cuts toward zero: on a negative
    // coordinate it would round up, while here the value is zero or more and is rounded down.
    const int32_t cx = static_cast<int32_t>(fx - fire.minCellX);
    const int32_t cy = static_cast<int32_t>(fy - fire.minCellY);
    SubCell s;
    s.cell = cy * fire.width + cx;
    s.subX = static_cast<int32_t>((fx - fire.minCellX - static_cast<float>(cx)) * 16.0f);
    s.subY = static_cast<int32_t>((fy - fire.minCellY - static_cast<float>(cy)) * 16.0f);
    // The last edge (a point on the far border) stays in the last sub-cell.
    s.subX = std::min(s.subX, 15);
    s.subY = std::min(s.subY, 15);
    return s;
}

// Finds the byte that holds a sub-cell's mark, or null when there is no map or the cell lies
// outside it. subX and subY are not checked here, so callers must pass 0 to 15.
uint8_t *MarkByte(int32_t cell, int32_t subX, int32_t subY)
{
    if (!fire.burnMap || cell < 0 || cell >= fire.cellCount)
        return nullptr;
    // Cell 2, row 3, column 10 is byte 2 * 32 + 3 * 2 + 1 = 71.
    return &fire.burnMap[cell * FIRE_CELL_BYTES + subY * 2 + subX / 8];
}

// Column 0 is the highest bit of its byte. Column 10 is the third bit of the second byte: 7 - 2 =
// 5, so 0x20.
uint8_t MarkBit(int32_t subX) { return static_cast<uint8_t>(1u << (7 - subX % 8)); }

// A cell of -1 is what marks a record as free. The other fields keep their old values, so they
// mean nothing until the cell is set again.
void FreeAllRecords()
{
    for (FireRecord &record : fire.fires)
        record.cell = -1;
}

// The neighbours downwind of a fire, one bit each; all eight with no wind
// to speak of.
uint8_t DownwindMask(const float wind[3])
{
    // This compares the squared length, so winds up to about 1.73 long count as none.
    if (wind[0] * wind[0] + wind[1] * wind[1] + wind[2] * wind[2] <= 3.0f)
        return 255;
    const float d = wind[1];
    const bool east = wind[0] >= 0.0f;
    // The steps run from high to low, so each test relies on the ones before it having failed.
    // Wind (2, 0.5, 0) has a squared length of 4.25, passes the first test, falls between 0.33 and
    // 0.67 with x positive, and gives 22. Every mask from here on has three bits set.
    if (d > 0.67f)
        return 7;
    if (d > 0.33f)
        return east ? 22 : 11;
    if (d > -0.33f)
        return east ? 148 : 41;
    if (d > -0.66f)
        return east ? 208 : 104;
    return 224;
}
}  // namespace

FireState *Fire_GetState() { return &fire; }

void Fire_RegisterDvars()
{
    FireDvars &d = fireDvars;
    d.audioRepeatDuration = Dvar_DeclareInt("fire_audio_repeat_duration", 1500, 0, 10000, FIRE_DVAR_FLAGS,
                                            "The duration in msec in between player fire hurt sounds");
    d.audioRandomMaxDuration =
        Dvar_DeclareInt("fire_audio_random_max_duration", 1000, 0, 10000, FIRE_DVAR_FLAGS,
                        "This is the max duration in msec in between player fire hurt sounds, a random msec from 0 to "
                        "this is added to the repeat time");
    d.stage1BurnTime = Dvar_DeclareInt("fire_stage1_burn_time", 3000, 0, 60000, FIRE_DVAR_FLAGS,
                                       "the duration in ms that the smoldering pre burn phase will last");
    d.stage2BurnTime = Dvar_DeclareInt("fire_stage2_burn_time", 0, 0, 60000, FIRE_DVAR_FLAGS,
                                       "the duration in ms that the active burn phase will last");
    d.stage3BurnTime = Dvar_DeclareInt("fire_stage3_burn_time", 0, 0, 60000, FIRE_DVAR_FLAGS,
                                       "the duration in ms that the smoldering post burn phase will last");
    d.spreadProbability = Dvar_DeclareFloat("fire_spread_probability", 0.0f, 0.0f, 1.0f, FIRE_DVAR_FLAGS,
                                            "the probability that the fire will spread (rerolled each time tick)");
    d.worldDamage = Dvar_DeclareInt("fire_world_damage", 20, 0, 10000, FIRE_DVAR_FLAGS,
                                    "the amount of damage to apply from a damage volume caused by world fire");
    d.worldDamageRate = Dvar_DeclareFloat("fire_world_damage_rate", 0.25f, 0.0f, 100.0f, FIRE_DVAR_FLAGS,
                                          "the number of seconds interval over which world fire damage is applied");
    d.worldDamageDuration = Dvar_DeclareFloat("fire_world_damage_duration", 8.0f, 0.0f, 100.0f, FIRE_DVAR_FLAGS,
                                              "the number of seconds over which world fire damage is applied");
}

// Reads the burn grid of the loaded map. The results are cleared first, so an old map version or a
// missing bounds lump leaves zero bounds and no items, which Fire_BuildAreaIndex takes as no index
// at all.
void Fire_ReadBurnGrid(int32_t bounds[4], BurnGridItem **items, int32_t *itemCount)
{
    // Static because the caller gets a raw pointer into it. That pointer holds until the next
    // call, which clears and refills the vector.
    static std::vector<BurnGridItem> gridItems;
    gridItems.clear();
    for (int32_t k = 0; k < 4; k++)
        bounds[k] = 0;
    *items = nullptr;
    *itemCount = 0;
    if (Com_GetBspVersion() <= 23)
        return;
    int32_t boundsCount = 0;
    int32_t cellCount = 0;
    int32_t recordCount = 0;
    const auto *boundsLump = static_cast<const int32_t *>(Com_FindBspLump(55, 16, &boundsCount));
    const auto *cells = static_cast<const int32_t *>(Com_FindBspLump(56, 16, &cellCount));
    Com_FindBspLump(57, 32, &recordCount);
    if (!boundsLump || boundsCount <= 0)
        return;
    for (int32_t k = 0; k < 4; k++)
        bounds[k] = boundsLump[k];
    // A record is four ints, of which the first two are the position. The item also carries i, so
    // its place in the lump is still known after the sort.
    for (int32_t i = 0; cells && i < cellCount; i++)
        gridItems.push_back({cells[i * 4], cells[i * 4 + 1], i});
    // Orders by row, then by column. The sort is stable, so items on the same cell stay in lump
    // order.
    std::stable_sort(gridItems.begin(), gridItems.end(),
                     [](const BurnGridItem &a, const BurnGridItem &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    *items = gridItems.data();
    *itemCount = static_cast<int32_t>(gridItems.size());
}

// Builds a table from grid cell to item number. The upper bounds are exclusive: bounds (-2, 0, 2,
// 3) give 4 by 3 cells, and an item at (1, 2) lands at 3 + 2 * 4 = 11. With an empty or oversized
// grid the index stays null.
void Fire_BuildAreaIndex(const int32_t bounds[4], const BurnGridItem *items, int32_t itemCount)
{
    // Widened to 64 bits because the difference of two 32-bit bounds may not fit in 32. Both sides
    // are tested on their own below, since two negative ones would multiply to a positive count.
    const int64_t width = static_cast<int64_t>(bounds[2]) - bounds[0];
    const int64_t height = static_cast<int64_t>(bounds[3]) - bounds[1];
    const int64_t n = width * height;
    fire.areaIndex = nullptr;
    if (width <= 0 || height <= 0 || n > FIRE_MAX_BURN_MAP_BYTES)
        return;
    fire.areaIndex = static_cast<uint32_t *>(Hunk_Alloc(static_cast<int>(n * 16)));
    // All bits set stands for a cell without an item, because 0 is a valid item number.
    std::memset(fire.areaIndex, 0xFF, static_cast<size_t>(n * 4));
    for (int32_t k = 0; k < itemCount; k++)
    {
        // The lumps come from the map file: an item outside the grid's own
        // bounds would be written outside the index, and is skipped.
        const int64_t x = static_cast<int64_t>(items[k].x) - bounds[0];
        const int64_t y = static_cast<int64_t>(items[k].y) - bounds[1];
        if (x < 0 || x >= width || y < 0 || y >= height)
            continue;
        // When several items share a cell, the last one in sorted order replaces the earlier ones.
        fire.areaIndex[x + y * width] = static_cast<uint32_t>(k);
    }
}

// Loads the effects, sizes and allocates the burn map and builds the area index. It does its work
// once and then returns at once until Fire_ShutdownBurnMap clears the flag, so it can be called
// before each use without allocating again.
void Fire_InitBurnMap()
{
    if (fire.initialised)
        return;
    fire.initialised = true;
    int32_t e = 0;
    // The order fixes the slot numbers: 0 to 7 here, 8 to 10 for the next loop, then 11 and 12,
    // which share one effect.
    for (int i = 1; i <= 8; i++)
        fire.effects[e++] = FX_FindOrLoadEffectDef(Com_FormatTemp("misc/fx_fire_manager%i", i));
    for (int i = 1; i <= 3; i++)
        fire.effects[e++] = FX_FindOrLoadEffectDef(Com_FormatTemp("misc/fx_fire_manager%i_2sec", i));
    fire.effects[e++] = FX_FindOrLoadEffectDef("misc/fx_fire_fthrow_vert_short");
    fire.effects[e++] = FX_FindOrLoadEffectDef("misc/fx_fire_fthrow_vert_short");

    float mins[3];
    float maxs[3];
    CM_GetSectorTreeBounds(mins, maxs);
    // The burn map covers the world's bounds at most (and nothing of bounds
    // that are not finite), so that the shrinking below ends.
    for (int k = 0; k < 2; k++)
    {
        // The minimum is held first because the maximum is then held to be no lower than it, which
        // keeps width and height from going negative.
        mins[k] = HeldCell(mins[k], -MATH_BOX_CLEAR_VALUE, MATH_BOX_CLEAR_VALUE);
        maxs[k] = HeldCell(maxs[k], mins[k], MATH_BOX_CLEAR_VALUE);
    }
    float x0 = mins[0] / FIRE_CELL_SIZE;
    float y0 = mins[1] / FIRE_CELL_SIZE;
    float x1 = maxs[0] / FIRE_CELL_SIZE;
    float y1 = maxs[1] / FIRE_CELL_SIZE;
    // Each pass takes one cell off both ends of the longer side, so the map shrinks toward its
    // middle. A grid of 10 by 20 cells goes to 10 by 18.
    for (;;)
    {
        const float w = x1 - x0;
        const float h = y1 - y0;
        // The 1 added to each side allows for a partly covered cell. Written as a negated test, so
        // that not-a-number would end the loop as well.
        if (!((h + 1.0f) * (w + 1.0f) * static_cast<float>(FIRE_CELL_BYTES) >
              static_cast<float>(FIRE_MAX_BURN_MAP_BYTES)))
            break;
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM,
                                  "WARNING!  Map too large for complete burn map coverage.  reducing burn map size\n");
        if (w <= h)
        {
            y1 -= 1.0f;
            y0 += 1.0f;
        }
        else
        {
            x1 -= 1.0f;
            x0 += 1.0f;
        }
    }
    fire.originX = x0 * FIRE_CELL_SIZE;
    fire.originY = y0 * FIRE_CELL_SIZE;
    fire.minCellX = std::floor(x0);
    fire.minCellY = std::floor(y0);
    fire.maxCellX = std::floor(x1);
    fire.maxCellY = std::floor(y1);
    // Both border cells belong to the map, hence the 1: cells -2 to 3 make a width of 6.
    fire.width = static_cast<int32_t>(fire.maxCellX - fire.minCellX) + 1;
    fire.cellCount = fire.width * (static_cast<int32_t>(fire.maxCellY - fire.minCellY) + 1);
    fire.burnMap = static_cast<uint8_t *>(Hunk_AllocLowBlock(fire.cellCount * FIRE_CELL_BYTES));

    int32_t bounds[4];
    BurnGridItem *items = nullptr;
    int32_t itemCount = 0;
    Fire_ReadBurnGrid(bounds, &items, &itemCount);
    Fire_BuildAreaIndex(bounds, items, itemCount);

    std::memset(fire.burnMap, 0, static_cast<size_t>(fire.cellCount * FIRE_CELL_BYTES));
    FreeAllRecords();
}

// On a first call the set-up has already cleared everything. On later calls the set-up returns
// early, and the clearing below does the work.
void Fire_ResetBurnMap()
{
    Fire_InitBurnMap();
    if (fire.burnMap)
        std::memset(fire.burnMap, 0, static_cast<size_t>(fire.cellCount * FIRE_CELL_BYTES));
    FreeAllRecords();
}

// Drops the pointers without freeing the hunk blocks. With a null burn map the mark functions do
// nothing, and the next Fire_InitBurnMap allocates afresh.
void Fire_ShutdownBurnMap()
{
    fire.initialised = false;
    fire.burnMap = nullptr;
    fire.areaIndex = nullptr;
}

void Fire_SetBurnMark(int cell, int subX, int subY)
{
    // Needed because MarkByte checks just the cell: a subX of 16 would otherwise mark column 0 of
    // the next row.
    if (subX < 0 || subX > 15 || subY < 0 || subY > 15)
        return;
    if (uint8_t *byte = MarkByte(cell, subX, subY))
        *byte |= MarkBit(subX);
}

// Clears the mark under a point, unless a fire record still occupies that sub-cell.
void Fire_ClearBurnMark(const float point[3])
{
    const SubCell s = PointToSubCell(point);
    uint8_t *byte = MarkByte(s.cell, s.subX, s.subY);
    if (!byte || !(*byte & MarkBit(s.subX)))
        return;
    // Free records need no test of their own here, since MarkByte has already ruled out a cell of
    // -1.
    for (const FireRecord &record : fire.fires)
    {
        if (record.cell == s.cell && record.subX == s.subX && record.subY == s.subY)
            return;
    }
    *byte &= static_cast<uint8_t>(~MarkBit(s.subX));
}

// Returns the value stored in the first record on the point's sub-cell, not the record's index, or
// -1 when nothing burns there.
int Fire_FindFireAt(const float point[3])
{
    const SubCell s = PointToSubCell(point);
    for (const FireRecord &record : fire.fires)
    {
        if (record.cell != -1 && record.cell == s.cell && record.subX == s.subX && record.subY == s.subY)
            return record.value;
    }
    return -1;
}

// Moves each due record one stage on, through 0, 1, 2 and 3, and then frees it. One call advances
// a record by at most one stage, so a stage of 0 ms still lasts until a later update.
void Fire_UpdateBurnCells(int localClient, int now)
{
    // The records are shared by all local clients, so just the first one drives them. Otherwise a
    // split screen would step them more than once.
    if (localClient > 0 || now < fire.nextUpdateTime)
        return;
    fire.nextUpdateTime = now + 33;
    for (int32_t k = 0; k < FIRE_RECORD_COUNT; k++)
    {
        FireRecord &record = fire.fires[k];
        // A record whose end time equals now still waits for the next update.
        if (record.cell == -1 || record.stageEndTime >= now)
            continue;
        switch (record.stage)
        {
        case 0:
            // Added to the old end time and not to now, so a late update does not lengthen the
            // burn: an end of 1000 handled at 1020 becomes 4000 with the default 3000.
            record.stageEndTime += Dvar_GetInt(fireDvars.stage1BurnTime);
            record.stage = 1;
            break;
        case 1: {
            record.stageEndTime += Dvar_GetInt(fireDvars.stage2BurnTime);
            float wind[3];
            BG_WindSampleVector(k % 16, wind);
            // The remainder is at most 100 and is compared with a percentage: at a probability of
            // 0.25, a roll of 25 passes and 26 does not.
            const int roll = Fire_Random() % 101;
            // Spreading into the downwind sub-cells is not part of this
            // program: the set is only worked out.
            record.downwind = static_cast<float>(roll) <= record.spreadProbability * 100.0f ? DownwindMask(wind) : 0;
            record.stage = 2;
            break;
        }
        case 2:
            record.stageEndTime += Dvar_GetInt(fireDvars.stage3BurnTime);
            record.stage = 3;
            break;
        // The last stage is over and the slot becomes free. The bit in the burn map stays set, and
        // Fire_ClearBurnMark can now remove it.
        default:
            record.cell = -1;
            break;
        }
    }
}

// Does nothing unless a server runs in this process. The unnamed argument is ignored, and the last
// two values are handed on in swapped order.
void Fire_AddWorldDamageVolume(const float point[3], int, int valueA, int valueB)
{
    if (!SV_IsRunning())
        return;
    G_AddDamageVolume(point, 24.0f, Dvar_GetInt(fireDvars.worldDamage), Dvar_GetFloat(fireDvars.worldDamageRate),
                      Dvar_GetFloat(fireDvars.worldDamageDuration), 17, valueB, valueA);
}

// Drops a point onto the ground by tracing a vertical line of twice halfHeight centred on it. The
// point is both input and output: it moves to the hit, and on a miss it is left as it was.
bool Fire_TraceGround(float point[3], float halfHeight)
{
    const float start[3] = {point[0], point[1], point[2] + halfHeight};
    const float end[3] = {point[0], point[1], point[2] - halfHeight};
    float hit[3];
    if (!CM_WorldLineTrace(start, end, 0x831, 0xA00000, hit, nullptr))
        return false;
    std::memcpy(point, hit, sizeof(hit));
    return true;
}

bool Fire_IsFlamethrowerWeapon(int weaponIndex) { return weaponIndex == BG_LookupWeaponIndex("m2_flamethrower_mp"); }

int Fire_Random() { return G_RandomInt(); }

// Resets the two slot tables, the first to 0 and the second to -1. An index other than 0 is
// refused before anything is written.
bool Fire_ResetSlotTables(int index)
{
    // Each entry's two runs of 8 words must lie inside the two tables.
    if (index != 0)
        return false;
    for (int32_t i = 0; i < 8; i++)
    {
        fire.slotTables[0][i] = 0;
        fire.slotTables[1][i] = -1;
    }
    return true;
}
