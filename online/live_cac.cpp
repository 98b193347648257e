// Create-a-class statistics: the item table, the checks of client requests,
// the default classes, the resets of the class, unlock and counter ranges,
// the prestige reset and the localised class names.
#include "online/live_local.h"

#include "filesystem/filesystem.h"
#include "filesystem/loc.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <iterator>

namespace
{
// Each class owns a block of ten consecutive statistics, so the five classes fill 200 to 249, and
// their prestige copies fill 1200 to 1249.
constexpr int CAC_CLASS_COUNT = 5;
constexpr int CAC_SLOT_COUNT = 10;
constexpr int CAC_CUSTOM_FIRST = 200;
constexpr int CAC_PRESTIGE_FIRST = 1200;
constexpr int CAC_PRESTIGE_OFFSET = 1000;
constexpr int CAC_ITEM_SLOT6_WITH_TWO_PRIMARIES = 158;
constexpr int CAC_PRESTIGE_MIN_RANK = 64;
// The highest prestige value from which another reset is still accepted; that reset then stores
// 10.
constexpr int CAC_PRESTIGE_MAX = 9;

// A type is a single bit, so one mask can let a slot accept several types. Ranks count from 0.
const LiveClassItem cac_items[] = {
    {0, 0, 0x02},   {1, 0, 0x02},    {2, 0, 0x02},    {3, 20, 0x02},   {4, 48, 0x02},   {10, 0, 0x01},
    {11, 9, 0x01},  {12, 24, 0x01},  {13, 52, 0x01},  {20, 0, 0x01},   {21, 6, 0x01},   {22, 16, 0x01},
    {23, 64, 0x01}, {24, 36, 0x01},  {40, 60, 0x01},  {41, 32, 0x01},  {42, 12, 0x01},  {50, 64, 0x04},
    {55, 0, 0x04},  {60, 0, 0x01},   {61, 20, 0x01},  {62, 3, 0x01},   {63, 40, 0x01},  {64, 56, 0x01},
    {70, 0, 0x01},  {71, 28, 0x01},  {80, 0, 0x01},   {81, 44, 0x01},  {82, 3, 0x01},   {83, 12, 0x01},
    {91, 23, 0x04}, {92, 0, 0x04},   {100, 0, 0x20},  {101, 9, 0x20},  {102, 0, 0x20},  {103, 0, 0x20},
    {104, 0, 0x20}, {105, 0, 0x20},  {150, 15, 0x04}, {151, 39, 0x04}, {152, 11, 0x08}, {153, 0, 0x08},
    {154, 0, 0x08}, {155, 0, 0x08},  {156, 35, 0x08}, {157, 27, 0x08}, {158, 55, 0x08}, {159, 3, 0x08},
    {160, 5, 0x10}, {161, 31, 0x08}, {162, 0, 0x08},  {163, 59, 0x10}, {164, 51, 0x10}, {165, 0, 0x10},
    {166, 8, 0x10}, {167, 19, 0x10}, {168, 0, 0x10},  {169, 0, 0x10},  {170, 48, 0x10}, {171, 63, 0x10},
    {172, 0, 0x40}, {173, 0, 0x40},  {174, 11, 0x40}, {175, 27, 0x40}, {176, 39, 0x40}, {180, 43, 0x04},
    {182, 0, 0x04}, {184, 0, 0x04},  {185, 23, 0x04}, {186, 0, 0x04},  {187, 64, 0x04}, {190, 0, 0x04},
    {191, 0, 0x04}, {192, 0, 0x04},  {193, 0, 0x04},
};
static_assert(std::size(cac_items) == 75);

struct StatValue
{
    int16_t index;
    int16_t value;
};

// The slots and the extra item are written twice, at their own indices and again
// CAC_PRESTIGE_OFFSET above. The unlocks are written once and serve both copies.
struct DefaultClass
{
    int first;  // the custom class block
    int slots[CAC_SLOT_COUNT];
    int extraItem;
    StatValue unlocks[8];
    // The number of entries in use. With 7 of 8 filled, the last entry is zero-initialised and
    // would otherwise be taken as statistic 0.
    int unlockCount;
};

// Row n - 1 is class n. The unlocks follow the slots: an item below 150 has its statistic at 3000
// plus the item (20 at 3020), while an item from 150 up uses its own number (184 at 184).
const DefaultClass cac_defaultClasses[CAC_CLASS_COUNT] = {
    {200,
     {100, 20, 0, 0, 0, 184, 155, 165, 105, 0},
     173,
     {{3020, 1}, {3000, 1}, {3105, 1}, {184, 1}, {155, 1}, {165, 1}, {173, 1}},
     7},
    {210,
     {100, 10, 0, 0, 0, 182, 162, 169, 105, 0},
     173,
     {{3010, 1}, {3000, 1}, {3105, 1}, {182, 1}, {162, 1}, {169, 1}, {173, 1}},
     7},
    {220,
     {100, 80, 0, 1, 0, 182, 154, 168, 103, 0},
     173,
     {{3080, 1}, {3001, 1}, {3103, 1}, {182, 1}, {154, 1}, {168, 1}, {173, 1}},
     7},
    {230,
     {104, 70, 0, 2, 0, 186, 153, 165, 103, 0},
     172,
     {{3070, 1}, {3002, 1}, {3103, 1}, {3104, 1}, {186, 1}, {153, 1}, {165, 1}, {172, 1}},
     8},
    {240,
     {100, 60, 1, 0, 0, 184, 155, 168, 102, 0},
     173,
     {{3060, 3}, {3000, 1}, {3102, 1}, {184, 1}, {155, 1}, {168, 1}, {173, 1}},
     7},
};

// The class-name dvars and the keys of their texts.
const char *const cac_classNameDvars[2 * CAC_CLASS_COUNT] = {
    "customclass1",   "customclass2",   "customclass3",   "customclass4",   "customclass5",
    "prestigeclass1", "prestigeclass2", "prestigeclass3", "prestigeclass4", "prestigeclass5",
};
// Parallel to cac_classNameDvars: entry i is the text for dvar i, so both arrays must keep the
// same order.
const char *const cac_classNameKeys[2 * CAC_CLASS_COUNT] = {
    "CLASS_SLOT1",     "CLASS_SLOT2",     "CLASS_SLOT3",     "CLASS_SLOT4",     "CLASS_SLOT5",
    "CLASS_PRESTIGE1", "CLASS_PRESTIGE2", "CLASS_PRESTIGE3", "CLASS_PRESTIGE4", "CLASS_PRESTIGE5",
};

// Changes a statistic only when its value differs.
void Cac_Set(int index, int value)
{
    if (LiveStorage_GetStat(index) != value)
        LiveStorage_SetStat(index, value);
}

// Both ends are included, unlike the half-open range of Cac_InRange.
void Cac_Zero(int first, int last)
{
    for (int index = first; index <= last; index++)
        Cac_Set(index, 0);
}

bool Cac_InRange(int index, int first) { return index >= first && index < first + CAC_CLASS_COUNT * CAC_SLOT_COUNT; }

bool Cac_IsExtraItem(int index)
{
    // Folds a prestige index onto its normal one, so that 1315 is tested as 315. The extra items
    // are then 305, 315, 325, 335 and 345.
    const int base = index >= CAC_PRESTIGE_OFFSET ? index - CAC_PRESTIGE_OFFSET : index;
    return base >= 301 && base <= 349 && base % 10 == 5;
}

bool Cac_IsClassStat(int index)
{
    return Cac_InRange(index, CAC_CUSTOM_FIRST) || Cac_InRange(index, CAC_PRESTIGE_FIRST) || Cac_IsExtraItem(index);
}

// number counts from 1 and must be 1 to 5, since it selects the table row directly.
void Cac_WriteDefaultClass(int number)
{
    const DefaultClass &cls = cac_defaultClasses[number - 1];
    for (int copy = 0; copy < 2; copy++)
    {
        const int shift = copy * CAC_PRESTIGE_OFFSET;
        for (int slot = 0; slot < CAC_SLOT_COUNT; slot++)
            Cac_Set(cls.first + shift + slot, cls.slots[slot]);
        // The extra item lies 105 above the start of the class block: class 210 stores it at 315
        // and its prestige copy at 1315.
        Cac_Set(cls.first + 105 + shift, cls.extraItem);
    }
    for (int i = 0; i < cls.unlockCount; i++)
        Cac_Set(cls.unlocks[i].index, cls.unlocks[i].value);
}

// The five default classes in the order the resets write them.
void Cac_WriteDefaultClasses()
{
    // The order does not alter the result: the class blocks are disjoint, and an unlock shared by
    // several classes gets the value 1 from each of them.
    LiveStats_ResetDefaultClass1();
    LiveStats_ResetDefaultClass4();
    LiveStats_ResetDefaultClass3();
    LiveStats_ResetDefaultClass5();
    // Writes class 2 alone, which completes the five.
    LiveStats_ResetDefaultClasses();
}
}  // namespace

const LiveClassItem *LiveStats_FindClassItem(int item)
{
    for (const LiveClassItem &row : cac_items)
    {
        if (row.item == item)
            return &row;
    }
    return nullptr;
}

// Only checks a request and stores nothing. A refused request raises a drop error; an accepted one
// answers the item's type bit, or 0 for a slot that is not checked against the table.
int LiveStats_SetClassStat(int index, int item)
{
    if (!Cac_IsClassStat(index))
        Com_RaiseError(ERR_DROP, "trying to set invalid create-a-class stat.  You can't set stat %d.\n", index);
    const int rank = Rank_FindRankForXp(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE));
    int accepted;
    // Blocks start at multiples of ten, so the last digit is the slot, for normal, prestige and
    // extra-item indices alike.
    switch (index % CAC_SLOT_COUNT)
    {
    case 0:
    case 8:
        accepted = 0x20;
        break;
    case 1:
        accepted = 0x01;
        break;
    case 3:
        // Slot 3 depends on what slot 6 of the same class holds at this moment: for index 213 the
        // statistic read is 213 - 3 + 6 = 216. Item 158 there also admits type 0x01.
        accepted =
            LiveStorage_GetStat(index - index % CAC_SLOT_COUNT + 6) == CAC_ITEM_SLOT6_WITH_TWO_PRIMARIES ? 0x03 : 0x02;
        break;
    case 5:
        // Both kinds of index end in 5: 205 is a class slot and takes 0x04, 305 is an extra item
        // and takes 0x40.
        accepted = Cac_IsExtraItem(index) ? 0x40 : 0x04;
        break;
    case 6:
        accepted = 0x08;
        break;
    case 7:
        accepted = 0x10;
        break;
    default:
        return 0;
    }
    const LiveClassItem *row = LiveStats_FindClassItem(item);
    // row is read right below, so this relies on the raised error not returning.
    if (!row)
        Com_RaiseError(ERR_DROP, "No create-a-class item found at index %d\n", item);
    // The message adds 1 because ranks count from 0: item 23 has rank 64 and is reported as level
    // 65.
    if (rank < row->rank)
        Com_RaiseError(ERR_DROP, "Create-a-class item %d is too high level %d < %d.\n", item, rank + 1, row->rank + 1);
    if (!(row->type & accepted))
        Com_RaiseError(ERR_DROP,
                       "Create-a-class item %d is not the expected type for this slot (0x%x & 0x%x) == 0.\n\n", item,
                       accepted, row->type);
    return row->type;
}

// Judges a value a client asks for without writing it. Indices 256 to 279 pass with any value,
// class statistics go through the item checks, and everything else may only be zero.
void LiveStats_SetClientStat(int index, int value)
{
    if (index >= 256 && index <= 279)
        return;
    if (Cac_IsClassStat(index))
    {
        LiveStats_SetClassStat(index, value);
        return;
    }
    if (value != 0)
        Com_RaiseError(ERR_DROP, "Trying to set a server-only stat %d.\n", index);
}

void LiveStats_RefreshClassNames()
{
    for (int i = 0; i < 2 * CAC_CLASS_COUNT; i++)
    {
        const char *text = Loc_TranslateMessage(cac_classNameKeys[i], "dvar string", 1);
        // A missing or empty translation falls back to the key, so the dvar still receives a text.
        Dvar_AssignFromConsole(cac_classNameDvars[i], text && text[0] ? text : cac_classNameKeys[i]);
    }
}

// One dvar with text is enough to leave all ten alone; they are refreshed only when every one is
// empty.
void LiveStats_RefreshClassNamesIfUnset()
{
    for (const char *name : cac_classNameDvars)
    {
        const char *text = Dvar_LookupString(name);  // by name: the class names are made by the statistics
        if (text && text[0])
            return;
    }
    LiveStats_RefreshClassNames();
}

void LiveStats_ResetDefaultClass1() { Cac_WriteDefaultClass(1); }
void LiveStats_ResetDefaultClasses() { Cac_WriteDefaultClass(2); }
void LiveStats_ResetDefaultClass3() { Cac_WriteDefaultClass(3); }
void LiveStats_ResetDefaultClass4() { Cac_WriteDefaultClass(4); }
void LiveStats_ResetDefaultClass5() { Cac_WriteDefaultClass(5); }

// Must run before the default classes are written, because 0 to 199 and 3000 to 3149 contain their
// unlocks. Some ranges overlap, such as 800 to 840; the later pass finds zeros there and writes
// nothing.
void LiveStats_ResetCounters()
{
    Cac_Zero(290, 298);
    Cac_Zero(270, 289);
    Cac_Zero(0, 199);
    Cac_Zero(501, 840);
    Cac_Zero(2501, 2840);
    Cac_Zero(3000, 3149);
    Cac_Zero(2800, 2910);
    Cac_Zero(800, 910);
}

void LiveStats_ResetAll()
{
    LiveStats_ResetCounters();
    Cac_Zero(2300, 2330);
    Cac_Zero(2350, 2353);
    Cac_WriteDefaultClasses();
    if (!Dvar_GetString(fs_gameDvar)[0])
    {
        Dvar_AssignStringByName("clanName", "");
        LiveStats_RefreshClassNames();
    }
    // Clears 300, 310 and so on up to 340. The extra items sit five above these and keep the
    // defaults just written.
    for (int k = 0; k < CAC_CLASS_COUNT; k++)
        Cac_Set(300 + 10 * k, 0);
    for (int k = 0; k < CAC_CLASS_COUNT; k++)
        Cac_Set(1300 + 10 * k, 0);
    Cac_Zero(251, 255);
    Cac_Zero(256, 269);
    // Has to follow the default classes, which set 3000 and 3002 to 1 and would overwrite the 9.
    Cac_Set(3000, 9);
    Cac_Set(3002, 9);
    Cac_Set(3100, 1);
}

void LiveStats_PrestigeReset_f()
{
    if (Cmd_ArgumentCount() > 1)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "prestigeReset usage: prestigeReset\n");
        return;
    }
    // Read before anything is cleared and written back plus one as the last step, so the resets in
    // between cannot affect the new value.
    const int prestige = LiveStorage_GetStat(LIVE_STAT_PRESTIGE);
    const int rank = Rank_FindRankForXp(LiveStorage_GetStat(LIVE_STAT_EXPERIENCE));
    if (rank < CAC_PRESTIGE_MIN_RANK)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "prestigeReset not enough experience\n");
        return;
    }
    if (prestige > CAC_PRESTIGE_MAX)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "prestigeReset max prestige\n");
        return;
    }
    LiveStats_ResetCounters();
    Cac_WriteDefaultClasses();
    if (!Dvar_GetString(fs_gameDvar)[0])
        LiveStats_RefreshClassNames();
    // Comes after the default classes, which have just put an item into slot 0 of each prestige
    // copy, for example 100 into 1200.
    for (int index : {300, 310, 320, 330, 340, 350, 1200, 1210, 1220, 1230, 1240, 1250})
        Cac_Set(index, 0);
    Cac_Zero(251, 258);
    Cac_Set(260, 0);
    Cac_Set(263, 0);
    Cac_Set(LIVE_STAT_EXPERIENCE, 0);
    Cac_Set(3000, 9);
    Cac_Set(3002, 9);
    Cac_Set(3100, 1);
    LiveStorage_SetStatIfChanged(LIVE_STAT_PRESTIGE, prestige + 1);
}
