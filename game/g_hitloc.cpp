// Hit locations: their names as script strings and the damage multiplier of
// each, read from the hit-location damage table file at game start.
#include "game/g_combat_local.h"

#include "filesystem/fs_text.h"
#include "playersim/bg_weapons.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/info_string.h"

#include <cmath>

// Fills two arrays indexed by hit location, one of damage multipliers and one of interned script
// strings, and answers lookups from them. G_LoadLocationDamageTable has to run first: until then
// both arrays hold zeros, so no name matches and the table's multipliers are 0.
// G_HitLocationMultiplier reads this table only when no bullet weapon supplies multipliers of its
// own.
float locDamageTable[HITLOC_COUNT];
uint16_t hitLocationNames[HITLOC_COUNT];

namespace
{
const char LOCATION_DAMAGE_TABLE_PATH[] = "info/mp_lochit_dmgtable";

// The position in this list is the location number, and the same text is both the script name and
// the file's key. A list one entry short would still compile and leave a null pointer at its end.
const char *const hitLocationTexts[HITLOC_COUNT] = {"none",
                                                    "helmet",
                                                    "head",
                                                    "neck",
                                                    "torso_upper",
                                                    "torso_lower",
                                                    "right_arm_upper",
                                                    "left_arm_upper",
                                                    "right_arm_lower",
                                                    "left_arm_lower",
                                                    "right_hand",
                                                    "left_hand",
                                                    "right_leg_upper",
                                                    "left_leg_upper",
                                                    "right_leg_lower",
                                                    "left_leg_lower",
                                                    "right_foot",
                                                    "left_foot",
                                                    "gun"};
}  // namespace

void G_LoadLocationDamageTable()
{
    InfoFieldDef fields[HITLOC_COUNT];
    for (int i = 0; i < HITLOC_COUNT; i++)
    {
        locDamageTable[i] = 1.0f;
        hitLocationNames[i] = Scr_InternGameString(hitLocationTexts[i], 0);
        fields[i].name = hitLocationTexts[i];
        // Byte offset from locDamageTable, the base handed to Info_ReadFields: neck, index 3,
        // lands at 12.
        fields[i].offset = static_cast<int32_t>(sizeof(float) * i);
        fields[i].type = IFT_FLOAT;
    }
    // Set after the loop, which gave the gun 1, and before the parse, so a gun value in the file
    // still wins.
    locDamageTable[HITLOC_GUN] = 0.0f;

    static char buffer[COM_VERSIONED_TEXT_SIZE];
    const char *info =
        Com_LoadVersionedTextFile(LOCATION_DAMAGE_TABLE_PATH, "hitloc damage table", "LOCDMGTABLE", buffer);
    // The header is the file's first line: the pairs start after its line break.
    while (*info == '\r' || *info == '\n')
        ++info;
    bool parsed = Info_ReadFields(locDamageTable, fields, HITLOC_COUNT, info, 0, nullptr, nullptr);
    // A multiplier that is not a finite number would make every damage of its
    // location undefined.
    for (const float multiplier : locDamageTable)
        parsed = parsed && std::isfinite(multiplier);
    if (!parsed)
        Com_RaiseError(ERR_DROP, "\025Error parsing hitloc damage table %s\n", LOCATION_DAMAGE_TABLE_PATH);
}

uint32_t G_HitLocationNameString(int hitLoc)
{
    if (hitLoc < 0 || hitLoc >= HITLOC_COUNT)
        return 0;
    return hitLocationNames[hitLoc];
}

// Searches from 1 because 0 is "none" and also the answer for a name not found.
int G_HitLocationIndexForString(uint32_t name)
{
    for (int i = 1; i < HITLOC_COUNT; i++)
    {
        // Zero is no name; without this test it would match entries not yet interned.
        if (name && hitLocationNames[i] == name)
            return i;
    }
    return 0;
}

// The range check comes first because hitLoc indexes both tables. A bullet weapon's own multiplier
// replaces the file's; the two are not combined.
float G_HitLocationMultiplier(int hitLoc, int weapon)
{
    if (hitLoc < 0 || hitLoc >= HITLOC_COUNT)
        return 1.0f;
    if (weapon != 0 && BG_IsWeaponIndexValid(static_cast<uint32_t>(weapon)))
    {
        const WeaponDef *def = BG_GetWeaponDef(weapon);
        if (def && def->weaponType == WEAPTYPE_BULLET)
            return def->locationDamageMultipliers[hitLoc];
    }
    return locDamageTable[hitLoc];
}
