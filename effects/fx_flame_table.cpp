// Flame table files: "weapons/<weapon>/<table>", the 14-byte identifier
// "FLAMETABLEFILE" and an info string of the table's values.
#include "effects/fx_local.h"

#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/info_string.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{
// Loads a weapon's flame table from disk into hunk memory and remembers it by name.
// FlameTable_FindOrLoad looks through the remembered tables first and falls back to
// FlameTable_Load, which checks the identifier, the length and the text before the info string
// parser fills the record. The parser is driven by a row table built on first use from the key
// lists below, so key order and record layout have to agree. Any failure gives null, and a table
// is remembered only after all its values have passed the final check.
constexpr int FLAME_TABLE_ID_LENGTH = 14;
// One less than the text buffer's size, which keeps room for the terminator.
constexpr uint32_t FLAME_TABLE_TEXT_MAX = 10239;

// The position in this list is the index into flameVars, the same index the flame code uses to
// read a value. Inserting, removing or swapping a key without changing the indexes to match would
// silently feed one setting into another.
const char *const flameFloatKeys[FLAME_TABLE_VALUE_COUNT] = {
    "flameVar_streamChunkGravityStart",
    "flameVar_streamChunkGravityEnd",
    "flameVar_streamChunkMaxSize",
    "flameVar_streamChunkStartSize",
    "flameVar_streamChunkEndSize",
    "flameVar_streamChunkStartSizeRand",
    "flameVar_streamChunkEndSizeRand",
    "flameVar_streamChunkDistScalar",
    "flameVar_streamChunkDistSwayScale",
    "flameVar_streamChunkDistSwayVelMax",
    "flameVar_streamChunkSpeed",
    "flameVar_streamChunkDecel",
    "flameVar_streamChunkVelocityAddScale",
    "flameVar_streamChunkDuration",
    "flameVar_streamChunkDurationScaleMaxVel",
    "flameVar_streamChunkDurationVelScalar",
    "flameVar_streamChunkSizeSpeedScale",
    "flameVar_streamChunkSizeAgeScale",
    "flameVar_streamChunkSpawnFireIntervalStart",
    "flameVar_streamChunkSpawnFireIntervalEnd",
    "flameVar_streamChunkSpawnFireMinLifeFrac",
    "flameVar_streamChunkSpawnFireMaxLifeFrac",
    "flameVar_streamChunkFireMinLifeFrac",
    "flameVar_streamChunkFireMinLifeFracStart",
    "flameVar_streamChunkFireMinLifeFracEnd",
    "flameVar_streamChunkDripsMinLifeFrac",
    "flameVar_streamChunkDripsMinLifeFracStart",
    "flameVar_streamChunkDripsMinLifeFracEnd",
    "flameVar_streamChunkRotationRange",
    "flameVar_streamSizeRandSinWave",
    "flameVar_streamSizeRandCosWave",
    "flameVar_streamDripsChunkInterval",
    "flameVar_streamDripsChunkMinFrac",
    "flameVar_streamDripsChunkRandFrac",
    "flameVar_streamSmokeChunkInterval",
    "flameVar_streamSmokeChunkMinFrac",
    "flameVar_streamSmokeChunkRandFrac",
    "flameVar_streamChunkCullDistSizeFrac",
    "flameVar_streamChunkCullMinLife",
    "flameVar_streamChunkCullMaxLife",
    "flameVar_streamFuelSizeStart",
    "flameVar_streamFuelSizeEnd",
    "flameVar_streamFuelLength",
    "flameVar_streamFuelNumSegments",
    "flameVar_streamFuelAnimLoopTime",
    "flameVar_streamFlameSizeStart",
    "flameVar_streamFlameSizeEnd",
    "flameVar_streamFlameLength",
    "flameVar_streamFlameNumSegments",
    "flameVar_streamFlameAnimLoopTime",
    "flameVar_streamPrimaryLightRadius",
    "flameVar_streamPrimaryLightRadiusFlutter",
    "flameVar_streamPrimaryLightR",
    "flameVar_streamPrimaryLightG",
    "flameVar_streamPrimaryLightB",
    "flameVar_streamPrimaryLightFlutterR",
    "flameVar_streamPrimaryLightFlutterG",
    "flameVar_streamPrimaryLightFlutterB",
    "flameVar_fireLife",
    "flameVar_fireLifeRand",
    "flameVar_fireSpeedScale",
    "flameVar_fireSpeedScaleRand",
    "flameVar_fireVelocityAddZ",
    "flameVar_fireVelocityAddZRand",
    "flameVar_fireVelocityAddSideways",
    "flameVar_fireGravity",
    "flameVar_fireGravityEnd",
    "flameVar_fireMaxRotVel",
    "flameVar_fireFriction",
    "flameVar_fireEndSizeAdd",
    "flameVar_fireStartSizeScale",
    "flameVar_fireEndSizeScale",
    "flameVar_dripsLife",
    "flameVar_dripsLifeRand",
    "flameVar_dripsSpeedScale",
    "flameVar_dripsSpeedScaleRand",
    "flameVar_dripsVelocityAddZ",
    "flameVar_dripsVelocityAddZRand",
    "flameVar_dripsVelocityAddSideways",
    "flameVar_dripsGravity",
    "flameVar_dripsGravityEnd",
    "flameVar_dripsMaxRotVel",
    "flameVar_dripsFriction",
    "flameVar_dripsEndSizeAdd",
    "flameVar_dripsStartSizeScale",
    "flameVar_dripsEndSizeScale",
    "flameVar_smokeLife",
    "flameVar_smokeLifeRand",
    "flameVar_smokeSpeedScale",
    "flameVar_smokeVelocityAddZ",
    "flameVar_smokeGravity",
    "flameVar_smokeGravityEnd",
    "flameVar_smokeMaxRotation",
    "flameVar_smokeMaxRotVel",
    "flameVar_smokeFriction",
    "flameVar_smokeEndSizeAdd",
    "flameVar_smokeStartSizeAdd",
    "flameVar_smokeOriginSizeOfsZScale",
    "flameVar_smokeOriginOfsZ",
    "flameVar_smokeFadein",
    "flameVar_smokeFadeout",
    "flameVar_smokeMaxAlpha",
    "flameVar_smokeBrightness",
    "flameVar_smokeOriginOffset",
    "flameVar_collisionSpeedScale",
    "flameVar_collisionVolumeScale",
};

// The order must follow the record's fields from fire onwards, because offsets are computed by
// position and not by name.
const char *const flameEffectKeys[8] = {"fire",       "smoke",       "heat",        "drips",
                                        "streamFuel", "streamFuel2", "streamFlame", "streamFlame2"};
// Same rule as for the effects, counted from flameOffLoopSound.
const char *const flameSoundKeys[4] = {"flameOffLoopSound", "flameIgniteSound", "flameOnLoopSound",
                                       "flameCooldownSound"};

// 106 floats, one name, 8 effects and 4 sounds make 119 rows. The assert below catches a changed
// value count, but not a key list that is too short: its tail would be null pointers.
constexpr int FLAME_FIELD_COUNT = FLAME_TABLE_VALUE_COUNT + 1 + 8 + 4;
constexpr float FLAME_VALUE_LIMIT = 1000000.0f;
static_assert(FLAME_FIELD_COUNT == 119);

InfoFieldDef flameFields[FLAME_FIELD_COUNT];
bool flameFieldsBuilt;

// Shared by every table with an empty name, so it must not be written to or freed.
const char flameEmptyText[] = "";

// The rows: the floats in record order, the name, the effects and sounds
// (neither is stored on this server: their fields stay none).
const InfoFieldDef *FlameFieldTable()
{
    // The rows are the same for every table, so they are filled once and reused. The flag is set
    // only after the last row is written.
    if (flameFieldsBuilt)
        return flameFields;
    int row = 0;
    // Offsets advance by 4 bytes per row, which holds as long as the record keeps its values as
    // adjacent 4-byte fields. Rows 0 to 105 are the floats, 106 the name, 107 to 114 the effects
    // and 115 to 118 the sounds.
    for (int i = 0; i < FLAME_TABLE_VALUE_COUNT; i++)
        flameFields[row++] = {flameFloatKeys[i], static_cast<int32_t>(offsetof(FlameTable, flameVars) + 4 * i),
                              IFT_FLOAT};
    // The handler type goes with CopyFlameName, which is passed to the parser in FlameTable_Load;
    // the name needs it because the record holds a pointer and not the characters.
    flameFields[row++] = {"name", static_cast<int32_t>(offsetof(FlameTable, name)), IFT_HANDLER};
    for (int i = 0; i < 8; i++)
        flameFields[row++] = {flameEffectKeys[i], static_cast<int32_t>(offsetof(FlameTable, fire) + 4 * i), IFT_EFFECT};
    for (int i = 0; i < 4; i++)
        flameFields[row++] = {flameSoundKeys[i], static_cast<int32_t>(offsetof(FlameTable, flameOffLoopSound) + 4 * i),
                              IFT_EFFECT};
    flameFieldsBuilt = true;
    return flameFields;
}

// Gives text a life of its own in hunk memory, so that the record does not point into a caller's
// string or the load buffer. Empty text costs no allocation.
const char *CopyFlameText(const char *text)
{
    if (!text[0])
        return flameEmptyText;
    const size_t length = std::strlen(text);
    // One byte more than the length, as the copy below includes the terminator.
    char *copy = static_cast<char *>(Hunk_AllocLowAlign(static_cast<int>(length + 1), 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void CopyFlameName(void *destination, const char *value)
{
    *static_cast<const char **>(destination) = CopyFlameText(value);
}

// Remembered tables are borrowed pointers into hunk memory; entries at or past the count are stale
// and must not be read.
FlameTable *flameLoadedTables[8];
int flameLoadedTableCount;
}  // namespace

// Exact, case-sensitive match on the full key, including its prefix; -1 when no float has that
// key. Effect, sound and name keys are not found here.
int FlameTable_KeyIndex(const char *key)
{
    for (int i = 0; i < FLAME_TABLE_VALUE_COUNT; i++)
        if (!std::strcmp(flameFloatKeys[i], key))
            return i;
    return -1;
}

// Only forgets the pointers and frees nothing. It has to run whenever the hunk memory behind the
// tables is given back, or FlameTable_FindOrLoad would go on handing out dead tables.
void FlameTable_ClearLoaded() { flameLoadedTableCount = 0; }

// Always reads the file, even if a table of that name is already remembered; callers that want
// sharing go through FlameTable_FindOrLoad. Once the file is open, each exit has to close it
// exactly once.
FlameTable *FlameTable_Load(const char *weaponName, const char *tableName)
{
    auto *table = static_cast<FlameTable *>(Hunk_AllocLowBlock(sizeof(FlameTable)));
    std::memset(table, 0, sizeof(FlameTable));
    // Set before anything can fail, so the name is a valid string from the start and never null.
    table->name = flameEmptyText;

    char path[64];
    const int pathLength = std::snprintf(path, sizeof(path), "weapons/%s/%s", weaponName, tableName);
    FileHandle file;
    // A cut path would name another file: it is refused like a missing one.
    const int fileLength =
        pathLength < 0 || pathLength >= static_cast<int>(sizeof(path)) ? -1 : FSH_FOpenFile(path, &file, 0);
    if (fileLength < 0)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PLAYERWEAP, "WARNING: Could not load flametable file '%s'\n", path);
        return nullptr;
    }
    // Holds exactly 14 characters without a terminator, so it is compared by length and must not
    // be used as a string. A file shorter than that fails on the read count.
    char id[FLAME_TABLE_ID_LENGTH];
    if (FS_Read(id, FLAME_TABLE_ID_LENGTH, file) != FLAME_TABLE_ID_LENGTH ||
        std::memcmp(id, "FLAMETABLEFILE", FLAME_TABLE_ID_LENGTH) != 0)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PLAYERWEAP, "WARNING: \"%s\" does not appear to be a flametable file\n",
                                  path);
        FS_CloseHandle(file);
        return nullptr;
    }
    // The unsigned type makes one test cover both ends: a file length of 10 would give -4, which
    // becomes 4294967292 and is far over the limit.
    const uint32_t textLength = static_cast<uint32_t>(fileLength - FLAME_TABLE_ID_LENGTH);
    if (textLength > FLAME_TABLE_TEXT_MAX)
    {
        Com_PrintWarningToChannel(
            CON_CHANNEL_PLAYERWEAP,
            "WARNING: \"%s\" Is too long of a flametable file to parse (fileLength = %d identifierLength = %d)\n", path,
            fileLength, FLAME_TABLE_ID_LENGTH);
        FS_CloseHandle(file);
        return nullptr;
    }
    // The buffer is shared by all loads and overwritten by the next one, so nothing in a finished
    // table may point into it. That is why names are copied.
    static char text[FLAME_TABLE_TEXT_MAX + 1];
    std::memset(text, 0, sizeof(text));
    // A file with nothing after the identifier skips the read and counts as complete, with empty
    // text.
    const int textRead = textLength ? FS_Read(text, static_cast<int>(textLength), file) : 0;
    // Closed before the result is judged, so the failure paths from here on have no handle to
    // release.
    FS_CloseHandle(file);
    if (textRead != static_cast<int>(textLength))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PLAYERWEAP, "WARNING: Could not load flametable file '%s'\n", path);
        return nullptr;
    }
    // At the largest accepted length, 10239, this is the last byte of the buffer.
    text[textLength] = 0;
    // Checked on the whole text before parsing, so that a refused file has set none of the fields.
    if (!Com_IsSafeValueText(text))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PLAYERWEAP, "WARNING: \"%s\" is not a valid flametable file\n", path);
        return nullptr;
    }
    // The requested name goes in before the parse, because the name row writes to the same field
    // and has to come second.
    if (tableName[0])
        table->name = CopyFlameText(tableName);
    if (!Info_ReadFieldsIntoRecord(table, FlameFieldTable(), FLAME_FIELD_COUNT, text, 0, nullptr, CopyFlameName))
        return nullptr;
    // Every value must be finite and is held to +-FLAME_VALUE_LIMIT, so that
    // a time in it stays an int in milliseconds.
    for (int i = 0; i < FLAME_TABLE_VALUE_COUNT; i++)
    {
        float &value = table->flameVars[i];
        // Tested before the clamp, since comparisons with NaN are false and the clamp would let it
        // through unchanged.
        if (!std::isfinite(value))
        {
            Com_PrintWarningToChannel(CON_CHANNEL_PLAYERWEAP,
                                      "WARNING: flametable file '%s': %s is not a finite number\n", path,
                                      flameFloatKeys[i]);
            return nullptr;
        }
        // At the limit 1000000 seconds become 1000000000 ms, below the int maximum of 2147483647.
        // Even a life plus its random part, both at the limit, comes to 2000000000 and still fits.
        value = std::clamp(value, -FLAME_VALUE_LIMIT, FLAME_VALUE_LIMIT);
    }
    // With eight tables remembered, a further one is still loaded and returned, but each later
    // request for it reads the file again.
    if (flameLoadedTableCount < 8)
        flameLoadedTables[flameLoadedTableCount++] = table;
    return table;
}

// A remembered table matches by table name alone, ignoring case; weaponName matters only when the
// file has to be read. Two weapons that ask for the same table name therefore share the one loaded
// first. The result can be null, as failed loads are not remembered and are tried again on the
// next request.
FlameTable *FlameTable_FindOrLoad(const char *weaponName, const char *tableName)
{
    for (int i = 0; i < flameLoadedTableCount; i++)
        if (!I_CompareCaseless(flameLoadedTables[i]->name, tableName))
            return flameLoadedTables[i];
    return FlameTable_Load(weaponName, tableName);
}
