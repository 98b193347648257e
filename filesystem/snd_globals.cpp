// The sound globals: reverb rooms, buses, volume curves, speaker maps and
// sound effects read from "soundaliases/globals", with the curve and channel
// matrix helpers and the fix-up of the voices' alias references around zone
// changes.  A table that fails to load keeps its defaults; nothing here stops
// the program.
#include "filesystem/snd_alias.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "filesystem/fs_text.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/dvar.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Fills the sound settings from five CSV tables and answers questions about them. Snd_InitGlobals
// loads once through Snd_LoadGlobals, which clears the whole structure and then runs one loader
// per table; a loader first writes defaults to its records and then parses rows over them. A false
// result is only printed, so one bad table does not keep the others from loading. The curve
// functions reduce a value or distance to an x and interpolate, and the matrix functions work on
// gains stored row by row. The last part walks the voices and drops or re-indexes their alias
// references.
SoundGlobals snd_globals;
// Null until globals are available. Snd_InitGlobals skips the load when it is set, so it also
// guards against reading the tables twice.
SoundGlobals *snd_loadedGlobals;
SndVoice snd_voices[SND_MAX_VOICES];

namespace
{
constexpr const char *SND_REVERB_PATH = "soundaliases/globals/reverb.csv";
constexpr const char *SND_BUS_PATH = "soundaliases/globals/bus.csv";
constexpr const char *SND_CURVES_PATH = "soundaliases/globals/curves.csv";
constexpr const char *SND_SPEAKER_MAP_PATH = "soundaliases/globals/speakermap.csv";
constexpr const char *SND_EFFECTS_PATH = "soundaliases/globals/effects.csv";

// Column 0 is the name; point j then has its x in column 2j + 1 and its y in column 2j + 2.
constexpr int SND_CURVE_COLUMNS = 1 + 2 * SND_CURVE_POINTS;
// The name, three whole numbers and six gains. The gains start at column 4, an offset that
// Snd_StoreSpeakerMapRow relies on.
constexpr int SND_SPEAKER_MAP_COLUMNS = 10;
constexpr int SND_SPEAKER_MAP_MAX_ROWS = 192;  // header included

// Builds a column entry from the field's offset, so fields may move within their record without a
// change here. The name text is what ties the entry to a CSV column.
#define SND_FLOAT_SPEC(record, field, name, min, max)                                                                  \
    {                                                                                                                  \
        name, static_cast<int32_t>(offsetof(record, field)), 0, CSV_COLUMN_FLOAT, min, max, 0, nullptr                 \
    }
#define SND_ENUM_SPEC(record, field, name, names)                                                                      \
    {                                                                                                                  \
        name, static_cast<int32_t>(offsetof(record, field)), 0, CSV_COLUMN_ENUM, 0.0f, 0.0f, 0, names                  \
    }

// The name has to stay at the start of SndReverb, since Snd_HasNamedEntry reads it from the first
// byte of the record. The values of Snd_InitReverbDefaults lie within the ranges given here.
const CsvColumnSpec snd_reverbSpecs[] = {
    {"name", static_cast<int32_t>(offsetof(SndReverb, name)), 1, CSV_COLUMN_STRING, 0.0f, 0.0f, SND_NAME_SIZE, nullptr},
    SND_FLOAT_SPEC(SndReverb, room, "room", -10000.0f, 0.0f),
    SND_FLOAT_SPEC(SndReverb, roomHF, "roomHF", -10000.0f, 0.0f),
    SND_FLOAT_SPEC(SndReverb, roomRolloffFactor, "roomRolloffFactor", 0.0f, 10.0f),
    SND_FLOAT_SPEC(SndReverb, decayTime, "decayTime", 0.1f, 20.0f),
    SND_FLOAT_SPEC(SndReverb, decayHFRatio, "decayHFRatio", 0.1f, 2.0f),
    SND_FLOAT_SPEC(SndReverb, reflections, "reflections", -10000.0f, 1000.0f),
    SND_FLOAT_SPEC(SndReverb, reflectionsDelay, "reflectionsDelay", 0.0f, 0.3f),
    SND_FLOAT_SPEC(SndReverb, reverb, "reverb", -10000.0f, 2000.0f),
    SND_FLOAT_SPEC(SndReverb, reverbDelay, "reverbDelay", 0.0f, 0.1f),
    SND_FLOAT_SPEC(SndReverb, diffusion, "diffusion", 0.0f, 100.0f),
    SND_FLOAT_SPEC(SndReverb, density, "density", 0.0f, 100.0f),
    SND_FLOAT_SPEC(SndReverb, HFReference, "HFReference", 20.0f, 20000.0f),
};
static_assert(ARRAY_COUNT(snd_reverbSpecs) == 13);

// These name lists carry no length, so each has to end with nullptr.
const char *const snd_restrictedNames[] = {"unrestricted", "restricted", nullptr};
const char *const snd_pausableNames[] = {"nopause", "pause", nullptr};
const char *const snd_voiceLimitNames[] = {"none", "oldest", "reject", "softest", nullptr};
const char *const snd_noYesNames[] = {"no", "yes", nullptr};
const char *const snd_categoryNames[] = {"sfx", "music", "voice", nullptr};

const CsvColumnSpec snd_busSpecs[] = {
    {"name", static_cast<int32_t>(offsetof(SndBus, name)), 1, CSV_COLUMN_STRING, 0.0f, 0.0f, SND_NAME_SIZE, nullptr},
    SND_FLOAT_SPEC(SndBus, volumeMod, "volumeMod", 0.0f, 1.0f),
    SND_ENUM_SPEC(SndBus, restricted, "restricted", snd_restrictedNames),
    SND_ENUM_SPEC(SndBus, pausable, "pausable", snd_pausableNames),
    {"maxVoices", static_cast<int32_t>(offsetof(SndBus, maxVoices)), 0, CSV_COLUMN_INT, 0.0f, 1024.0f, 0, nullptr},
    SND_ENUM_SPEC(SndBus, voiceLimitType, "voiceLimitType", snd_voiceLimitNames),
    SND_ENUM_SPEC(SndBus, stopOnDeath, "stopOnDeath", snd_noYesNames),
    SND_ENUM_SPEC(SndBus, isMusic, "isMusic", snd_noYesNames),
    SND_ENUM_SPEC(SndBus, category, "category", snd_categoryNames),
};
static_assert(ARRAY_COUNT(snd_busSpecs) == 9);

const CsvColumnSpec snd_effectSpecs[] = {
    {"name", static_cast<int32_t>(offsetof(SndEffect, name)), 1, CSV_COLUMN_STRING, 0.0f, 0.0f, SND_NAME_SIZE, nullptr},
    SND_FLOAT_SPEC(SndEffect, masterRingmod, "masterRingmod", 0.0f, 1.0f),
    SND_FLOAT_SPEC(SndEffect, reverbRingmod, "reverbRingmod", 0.0f, 1.0f),
    SND_FLOAT_SPEC(SndEffect, masterLPRatio, "masterLPRatio", 0.0f, 1.0f),
    SND_FLOAT_SPEC(SndEffect, masterLPDB, "masterLPDB", -80.0f, 0.0f),
    SND_FLOAT_SPEC(SndEffect, masterHPRatio, "masterHPRatio", 0.0f, 1.0f),
    SND_FLOAT_SPEC(SndEffect, masterHPDB, "masterHPDB", -80.0f, 0.0f),
};
static_assert(ARRAY_COUNT(snd_effectSpecs) == 7);

// Columns of this table are read by position, not by name, so the header must match in this order.
// The six speaker names are destinations 0 to 5 of a matrix.
const char *const snd_speakerMapColumns[SND_SPEAKER_MAP_COLUMNS] = {
    "name", "src_count", "dst_count", "src_channel", "left", "right", "center", "lfe", "leftsurround", "rightsurround"};

#undef SND_FLOAT_SPEC
#undef SND_ENUM_SPEC

// Cells lie row after row in one array: with 10 columns, row 2, column 3 is cell 23. Neither
// accessor checks its arguments, so callers stay below rows and columns.
struct SndCsvGrid
{
    int columns = 0;
    int rows = 0;
    char **cells = nullptr;

    char *Cell(int row, int column) const { return cells[row * columns + column]; }
    char *const *Row(int row) const { return cells + row * columns; }
};

void Snd_PrintError(const char *fmt, const char *a) { Com_PrintErrorToChannel(CON_CHANNEL_SOUND, fmt, a); }

// Reads and parses one globals file; false (after its message) when it
// cannot be read or parsed.
bool Snd_ReadGlobalsTable(const char *path, SndCsvGrid *grid)
{
    void *buffer = nullptr;
    const int length = FS_ReadFile(path, &buffer);
    if (length < 0 || !buffer)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: unable to load file '%s'\n", path);
        return false;
    }
    const bool parsed =
        Csv_ParseText(path, static_cast<char *>(buffer), length, &grid->columns, &grid->rows, &grid->cells);
    // The grid is read after this point, so its cells must not depend on the file buffer.
    FS_FreeFileBuffer(buffer);
    return parsed;
}

// The same for a table of exactly the given number of columns; an empty
// table, or one with other columns (columnsFormat), is reported.
bool Snd_ReadFixedGlobalsTable(const char *path, int columns, const char *columnsFormat, SndCsvGrid *grid)
{
    if (!Snd_ReadGlobalsTable(path, grid))
        return false;
    // Tested before the column count, so that an empty file gets its own message instead of one
    // about 0 columns.
    if (!grid->columns || !grid->rows)
    {
        Snd_PrintError("ERROR: empty csv %s.\n", path);
        return false;
    }
    if (grid->columns != columns)
    {
        // The format must take the path, the wanted and the found number of columns, in this
        // order.
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, columnsFormat, path, columns, grid->columns);
        return false;
    }
    return true;
}

// Steps through records of any type by their size in bytes, so the name must be the first field.
// Unused records have an empty name, and an empty search name therefore matches the first of them.
bool Snd_HasNamedEntry(const void *entries, int count, int stride, const char *name)
{
    const uint8_t *entry = static_cast<const uint8_t *>(entries);
    for (int i = 0; i < count; i++, entry += stride)
    {
        if (!I_CompareCaselessN(reinterpret_cast<const char *>(entry), name, SND_NAME_SIZE))
            return true;
    }
    return false;
}

// The data rows to read: at most max, after the too-many message.
int Snd_LimitRows(const char *fmt, const char *path, int found, int max)
{
    if (found <= max)
        return found;
    // The format must take the path, the number found and the maximum. Only the rows beyond the
    // maximum are lost; the load goes on.
    Com_PrintErrorToChannel(CON_CHANNEL_SOUND, fmt, path, found, max);
    return max;
}

// Loads a table of named patches (the reverb rooms, the effects) into
// records: every record at its defaults, then one per data row (at most as
// many as there are records, after tooManyFormat's message), sorted by name.
// The table must hold a patch named "default".
template <typename Record, int Count, int SpecCount>
bool Snd_LoadPatches(const char *path, Record (&records)[Count], void (*initDefaults)(Record *),
                     const CsvColumnSpec (&specs)[SpecCount], const char *tooManyFormat)
{
    // Done before the file is touched, so that a missing or incomplete table leaves usable values,
    // and so do records beyond the last row.
    for (Record &record : records)
        initDefaults(&record);
    SndCsvGrid grid;
    if (!Snd_ReadGlobalsTable(path, &grid) || !grid.columns || !grid.rows ||
        !Csv_CheckComplete(path, grid.columns, grid.rows, grid.cells))
        return false;
    // Row 0 is the header. A grid of 5 rows has 4 data rows, which go to records 0 to 3.
    const int dataRows = Snd_LimitRows(tooManyFormat, path, grid.rows - 1, Count);
    for (int r = 1; r <= dataRows; r++)
        Csv_ParseRow(path, SpecCount, specs, grid.columns, grid.Row(0), r, grid.Row(r), &records[r - 1], true);
    // The whole array is sorted, unused records included, so a record's position no longer tells
    // its row.
    std::qsort(records, Count, sizeof(Record), Csv_CompareByName);
    // The rows are already stored and sorted here; a false result does not bring the defaults
    // back.
    if (!Snd_HasNamedEntry(records, Count, sizeof(Record), "default"))
    {
        Snd_PrintError("ERROR: %s does not have a patch called 'default'\n", path);
        return false;
    }
    return true;
}

bool Snd_LoadReverbs(SoundGlobals *globals)
{
    return Snd_LoadPatches(SND_REVERB_PATH, globals->reverbs, Snd_InitReverbDefaults, snd_reverbSpecs,
                           "ERROR: Too many rooms in %s. found %d, maximum is %d\n");
}

bool Snd_LoadBuses(SoundGlobals *globals)
{
    // Buses stay in file order: data row r is bus r - 1, and no bus named "default" is asked for.
    // This differs from the other tables, which are sorted by name.
    for (SndBus &bus : globals->buses)
        Snd_InitBusDefaults(&bus);
    SndCsvGrid grid;
    if (!Snd_ReadGlobalsTable(SND_BUS_PATH, &grid) || !grid.columns || !grid.rows)
        return false;
    const int dataRows = Snd_LimitRows("ERROR: Too many busses in %s. found %d, maximum is %d\n", SND_BUS_PATH,
                                       grid.rows - 1, SND_MAX_BUSES);
    // Counts header cells up to the first missing one, since this table is not put through
    // Csv_CheckComplete. A header with cells 0 to 4 present and cell 5 null gives 5, and nothing
    // to the right of it is parsed.
    int usedColumns = 0;
    while (usedColumns < grid.columns && grid.Cell(0, usedColumns))
        usedColumns++;
    for (int r = 1; r <= dataRows; r++)
        Csv_ParseRow(SND_BUS_PATH, ARRAY_COUNT(snd_busSpecs), snd_busSpecs, usedColumns, grid.Row(0), r, grid.Row(r),
                     &globals->buses[r - 1], false);
    return true;
}

bool Snd_LoadCurves(SoundGlobals *globals)
{
    // There is no header row in this table: row 0 is already the first curve, so the limit is
    // applied to all rows and not to rows minus one.
    for (SndCurve &curve : globals->curves)
        Snd_InitCurveDefaults(&curve);
    SndCsvGrid grid;
    if (!Snd_ReadFixedGlobalsTable(SND_CURVES_PATH, SND_CURVE_COLUMNS,
                                   "ERROR: curve csv %s should have %d cols had %d.\n", &grid))
        return false;
    const int rows = Snd_LimitRows("ERROR: Too many curves in %s. found %d, maximum is %d\n", SND_CURVES_PATH,
                                   grid.rows, SND_MAX_CURVES);
    // Asked before the loop, which hands cells to atof without looking for null.
    if (!Csv_CheckComplete(SND_CURVES_PATH, grid.columns, grid.rows, grid.cells))
        return false;
    for (int r = 0; r < rows; r++)
    {
        SndCurve *curve = &globals->curves[r];
        I_CopyBounded(curve->name, grid.Cell(r, 0), SND_NAME_SIZE);
        curve->pointCount = SND_CURVE_POINTS;
        for (int j = 0; j < SND_CURVE_POINTS; j++)
        {
            const float x = static_cast<float>(std::atof(grid.Cell(r, 2 * j + 1)));
            // A repeated x ends the curve, so short curves can fill up their columns with the last
            // point. x values of 0, 0.5, 1, 1 leave 3 points. Dropping the repeat also keeps
            // Snd_EvaluateCurve from dividing by a zero width.
            if (j >= 1 && x == curve->points[j - 1][0])
            {
                curve->pointCount = j;
                break;
            }
            curve->points[j][0] = x;
            curve->points[j][1] = static_cast<float>(std::atof(grid.Cell(r, 2 * j + 2)));
        }
        // Falling x values are reported once per curve, but the points stay as read.
        // Snd_EvaluateCurve then uses the first rising segment that contains x.
        for (int j = 1; j < curve->pointCount; j++)
        {
            if (curve->points[j][0] < curve->points[j - 1][0])
            {
                Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: csv %s curve %s must have increasing x values\n",
                                        SND_CURVES_PATH, curve->name);
                break;
            }
        }
    }
    std::qsort(globals->curves, SND_MAX_CURVES, sizeof(SndCurve), Csv_CompareByName);
    // Both names must be present for the load to count as good. A missing one gives false, while
    // the curves read so far remain in place.
    if (!Snd_HasNamedEntry(globals->curves, SND_MAX_CURVES, sizeof(SndCurve), "default"))
    {
        Snd_PrintError("ERROR: %s does not have a curve called 'default'\n", SND_CURVES_PATH);
        return false;
    }
    if (!Snd_HasNamedEntry(globals->curves, SND_MAX_CURVES, sizeof(SndCurve), "defaultmin"))
    {
        Snd_PrintError("ERROR: %s does not have a curve called 'defaultmin' (default min curve)\n", SND_CURVES_PATH);
        return false;
    }
    return true;
}

// Stores the gains of one speaker-map row.  A row whose counts name no
// matrix, or whose source channel lies outside it, is skipped with a message
// instead of being written where no gain of it belongs.
void Snd_StoreSpeakerMapRow(SndSpeakerMap *map, const SndCsvGrid &grid, int row)
{
    const int sources = std::atoi(grid.Cell(row, 1));
    const int destinations = std::atoi(grid.Cell(row, 2));
    const int channel = std::atoi(grid.Cell(row, 3));
    // For one destination this may return a matrix with two, so the found matrix can be wider than
    // the row asks for. Just the first gain is then set.
    SndChannelMatrix *matrix = Snd_FindChannelMatrix(map, sources, destinations);
    // The second limit is 10 - 4 = 6, the number of gain columns, and keeps 4 + c inside the row.
    // The third keeps the gains inside one matrix row.
    if (!matrix || destinations < 0 || destinations > SND_SPEAKER_MAP_COLUMNS - 4 ||
        destinations > matrix->destinationCount)
    {
        Com_PrintErrorToChannel(
            CON_CHANNEL_SOUND,
            "ERROR: csv %s speaker map %s row %d: no channel matrix for %d sources and %d destinations; row skipped\n",
            SND_SPEAKER_MAP_PATH, map->name, row + 1, sources, destinations);
        return;
    }
    // Needed because Snd_MatrixSet checks only against the whole gain array; a channel past the
    // last source could still land inside it.
    if (channel < 0 || channel >= matrix->sourceCount)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                "ERROR: csv %s speaker map %s row %d: source channel %d is not below %d; row skipped\n",
                                SND_SPEAKER_MAP_PATH, map->name, row + 1, channel, matrix->sourceCount);
        return;
    }
    // For 2 sources, 6 destinations and channel 1, the cells of columns 4 to 9 go to gains 6 to 11
    // of the 2 by 6 matrix.
    for (int c = 0; c < destinations; c++)
        Snd_MatrixSet(matrix, channel, c, static_cast<float>(std::atof(grid.Cell(row, 4 + c))));
}

bool Snd_LoadSpeakerMaps(SoundGlobals *globals)
{
    for (SndSpeakerMap &map : globals->speakerMaps)
        Snd_InitSpeakerMapDefaults(&map);
    SndCsvGrid grid;
    if (!Snd_ReadFixedGlobalsTable(SND_SPEAKER_MAP_PATH, SND_SPEAKER_MAP_COLUMNS,
                                   "ERROR: csv %s should have %d cols had %d.\n", &grid))
        return false;
    // Also catches a null header cell, which is printed as "null". A wrong column stops the load
    // before any map is changed from its defaults.
    for (int c = 0; c < SND_SPEAKER_MAP_COLUMNS; c++)
    {
        const char *found = grid.Cell(0, c);
        if (!found || I_CompareCaseless(found, snd_speakerMapColumns[c]))
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: csv %s col %d must be %s not %s\n", SND_SPEAKER_MAP_PATH,
                                    c, snd_speakerMapColumns[c], found ? found : "null");
            return false;
        }
    }
    // The limit counts rows and not maps, because one map is spread over several rows, one for
    // each source channel of each matrix.
    int rows = grid.rows;
    if (rows > SND_SPEAKER_MAP_MAX_ROWS)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Too many maps in %s. found %d, maximum is %d\n",
                                SND_SPEAKER_MAP_PATH, rows, SND_MAX_SPEAKER_MAPS);
        rows = SND_SPEAKER_MAP_MAX_ROWS;
    }
    if (!Csv_CheckComplete(SND_SPEAKER_MAP_PATH, grid.columns, grid.rows, grid.cells))
        return false;

    // Each map is built completely at the first row that carries its name, by a second pass over
    // all rows. The rows of one map therefore need not stand together.
    bool defaultCreated = false;
    for (int r = 1; r < rows; r++)
    {
        char name[SND_NAME_SIZE];
        I_CopyBounded(name, grid.Cell(r, 0), SND_NAME_SIZE);
        // The name was handled at an earlier row. An empty name ends here as well while a slot is
        // free, because it equals the empty name of that slot.
        if (Snd_HasNamedEntry(globals->speakerMaps, SND_MAX_SPEAKER_MAPS, sizeof(SndSpeakerMap), name))
            continue;
        SndSpeakerMap *map = nullptr;
        for (SndSpeakerMap &entry : globals->speakerMaps)
        {
            // An empty name marks a free slot. This works only while the array is unsorted and
            // filled from the front.
            if (!entry.name[0])
            {
                map = &entry;
                break;
            }
        }
        // With all slots taken, rows of further new names are passed over without a message; the
        // maps already built remain.
        if (!map)
            continue;
        I_CopyBounded(map->name, name, SND_NAME_SIZE);
        static const int shapes[SND_SPEAKER_MAP_MATRICES][2] = {{1, 2}, {2, 2}, {1, 6}, {2, 6}};
        // Only the shapes are written. The gains from Snd_InitSpeakerMapDefaults stay wherever no
        // row replaces them: a map that has rows for the 1 by 2 matrix alone keeps the default
        // gains of the other three.
        for (int m = 0; m < SND_SPEAKER_MAP_MATRICES; m++)
        {
            map->matrices[m].sourceCount = shapes[m][0];
            map->matrices[m].destinationCount = shapes[m][1];
        }
        for (int other = 1; other < rows; other++)
        {
            // One character less than the buffer, because the copied name was cut to leave room
            // for its terminator. A cell longer than that still matches its own shortened name.
            if (!I_CompareCaselessN(grid.Cell(other, 0), name, SND_NAME_SIZE - 1))
                Snd_StoreSpeakerMapRow(map, grid, other);
        }
        if (Csv_IsDefaultName(name))
            defaultCreated = true;
    }
    if (!defaultCreated)
    {
        Snd_PrintError("ERROR: %s must have a default entry\n", SND_SPEAKER_MAP_PATH);
        return false;
    }
    // Comes last, since the loop above holds pointers into this array and looks for free slots in
    // it.
    std::qsort(globals->speakerMaps, SND_MAX_SPEAKER_MAPS, sizeof(SndSpeakerMap), Csv_CompareByName);
    return true;
}

bool Snd_LoadEffects(SoundGlobals *globals)
{
    return Snd_LoadPatches(SND_EFFECTS_PATH, globals->effects, Snd_InitEffectDefaults, snd_effectSpecs,
                           "ERROR: Too many effects in %s. found %d, maximum is %d\n");
}

// The name of an alias record: its first field.
const char *Snd_AliasRecordName(const SoundAlias *alias)
{
    // Reads the pointer from the first bytes of the record, so the record must begin with its
    // name. The alias must not be null, but the name returned may be.
    const char *name;
    std::memcpy(&name, alias, sizeof(name));
    return name;
}
}  // namespace

// --- Loading ------------------------------------------------------------------------------

void Snd_InitGlobals()
{
    // Runs on each call, even when the globals are already loaded, so pending build records do not
    // survive this function.
    Com_ClearBuildSoundAliases();
    if (snd_loadedGlobals)
        return;
    Snd_LoadGlobals(&snd_globals);
    // Published only after the loaders have run, so a reader never sees the structure half filled
    // through this pointer.
    snd_loadedGlobals = &snd_globals;
}

void Snd_LoadGlobals(SoundGlobals *globals)
{
    // Wipes everything first, so a reload carries nothing over. The loaders use separate parts of
    // the structure and do not depend on each other's results.
    std::memset(globals, 0, sizeof(*globals));
    globals->name = "singleton";
    if (!Snd_LoadReverbs(globals))
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: reverb failed to load\n");
    if (!Snd_LoadBuses(globals))
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: buses failed to load\n");
    if (!Snd_LoadCurves(globals))
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: curves failed to load\n");
    if (!Snd_LoadSpeakerMaps(globals))
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: speaker maps failed to load\n");
    if (!Snd_LoadEffects(globals))
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: effects failed to load\n");
}

// --- Defaults -------------------------------------------------------------------------------

void Snd_InitReverbDefaults(SndReverb *reverb)
{
    std::memset(reverb, 0, sizeof(*reverb));
    // The lowest value its column accepts, as are the levels for reflections and reverb below.
    reverb->room = -10000.0f;
    reverb->roomHF = 0.0f;
    reverb->roomRolloffFactor = 0.0f;
    reverb->decayTime = 1.0f;
    reverb->decayHFRatio = 0.5f;
    reverb->reflections = -10000.0f;
    reverb->reflectionsDelay = 0.02f;
    reverb->reverb = -10000.0f;
    reverb->reverbDelay = 0.04f;
    reverb->diffusion = 100.0f;
    reverb->density = 100.0f;
    reverb->HFReference = 5000.0f;
}

// A bus without a row is at full volume, may use all voices and is pausable; its other settings
// and its name are zero.
void Snd_InitBusDefaults(SndBus *bus)
{
    std::memset(bus, 0, sizeof(*bus));
    bus->volumeMod = 1.0f;
    bus->maxVoices = SND_MAX_VOICES;
    bus->pausable = 1;
}

// Samples 1 - x * x at steps of one seventh, so it falls slowly at first and faster towards the
// end: k = 0 gives (0, 1), k = 3 about (0.43, 0.82) and k = 7 gives (1, 0). The name stays empty.
void Snd_InitCurveDefaults(SndCurve *curve)
{
    std::memset(curve, 0, sizeof(*curve));
    curve->pointCount = SND_CURVE_POINTS;
    for (int k = 0; k < SND_CURVE_POINTS; k++)
    {
        const float x = static_cast<float>(k) / 7.0f;
        curve->points[k][0] = x;
        curve->points[k][1] = 1.0f - x * x;
    }
}

void Snd_InitSpeakerMapDefaults(SndSpeakerMap *speakerMap)
{
    std::memset(speakerMap, 0, sizeof(*speakerMap));
    // The order and sizes must agree with the shapes in Snd_LoadSpeakerMaps, which keeps the gains
    // set here but writes the counts again.
    static const int shapes[SND_SPEAKER_MAP_MATRICES][2] = {{1, 2}, {2, 2}, {1, 6}, {2, 6}};
    for (int m = 0; m < SND_SPEAKER_MAP_MATRICES; m++)
    {
        SndChannelMatrix *matrix = &speakerMap->matrices[m];
        matrix->sourceCount = shapes[m][0];
        matrix->destinationCount = shapes[m][1];
    }
    // Mono sources play on both front speakers; stereo sources left to left
    // and right to right.
    Snd_MatrixSet(&speakerMap->matrices[0], 0, 0, 1.0f);
    Snd_MatrixSet(&speakerMap->matrices[0], 0, 1, 1.0f);
    Snd_MatrixSet(&speakerMap->matrices[1], 0, 0, 1.0f);
    Snd_MatrixSet(&speakerMap->matrices[1], 1, 1, 1.0f);
    Snd_MatrixSet(&speakerMap->matrices[2], 0, 0, 1.0f);
    Snd_MatrixSet(&speakerMap->matrices[2], 0, 1, 1.0f);
    Snd_MatrixSet(&speakerMap->matrices[3], 0, 0, 1.0f);
    Snd_MatrixSet(&speakerMap->matrices[3], 1, 1, 1.0f);
}

// Zero lies within the range of every effect column, so a cleared effect is a valid one.
void Snd_InitEffectDefaults(SndEffect *effect) { std::memset(effect, 0, sizeof(*effect)); }

void Snd_DeclareDvars()
{
    Dvar_DeclareBool("snd_errorOnMissing", false, DVAR_FLAG_ARCHIVE, "Cause an error if a sound is missing.");
}

// --- Curves ----------------------------------------------------------------------------------

float Snd_EvaluateCurve(const SndCurve *curve, float x)
{
    // Limits the count to the size of the array, so a larger pointCount cannot lead the search
    // past its end.
    const int count = curve->pointCount < SND_CURVE_POINTS ? curve->pointCount : SND_CURVE_POINTS;
    if (count <= 0)
        return 0.0f;
    const float(*points)[2] = curve->points;
    // Outside its x range the curve is flat: the first or last y is returned, not a continued
    // slope. This also answers a curve of one point without reaching the loop.
    if (x <= points[0][0])
        return points[0][1];
    if (x >= points[count - 1][0])
        return points[count - 1][1];
    for (int i = 1; i < count; i++)
    {
        if (points[i - 1][0] <= x && x <= points[i][0])
        {
            // Linear between the two neighbours. With points (0, 1), (0.5, 0.5) and (1, 0), x =
            // 0.75 lies in the second segment, t is 0.5 and the result 0.25.
            const float t = (x - points[i - 1][0]) / (points[i][0] - points[i - 1][0]);
            return (1.0f - t) * points[i - 1][1] + t * points[i][1];
        }
    }
    // Reached when no comparison above holds, as with an x that is not a number. The last y serves
    // as the answer.
    Com_PrintToChannel(CON_CHANNEL_SOUND, "invalid curve data in curve '%s'\n", curve->name);
    return points[count - 1][1];
}

float Snd_EvaluateCurveNormalized(const SndCurve *curve, float value, float min, float max)
{
    // Maps min to 0 and max to 1: value 300 between 100 and 500 gives 0.5. When max is not above
    // min there is no width to divide by, and the result becomes a step, 0 below min and 1 from
    // min on.
    float t = max > min ? (value - min) / (max - min) : (value < min ? 0.0f : 1.0f);
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    return Snd_EvaluateCurve(curve, t);
}

// Takes the straight-line distance of two points of three floats each: (0, 0, 0) and (3, 4, 0) are
// 5 apart, which is then placed between min and max.
float Snd_EvaluateCurveByDistance(const SndCurve *curve, const float *pointA, const float *pointB, float min, float max)
{
    const float dx = pointA[0] - pointB[0];
    const float dy = pointA[1] - pointB[1];
    const float dz = pointA[2] - pointB[2];
    return Snd_EvaluateCurveNormalized(curve, std::sqrt(dx * dx + dy * dy + dz * dz), min, max);
}

// --- Channel matrices ------------------------------------------------------------------------

SndChannelMatrix *Snd_FindChannelMatrix(SndSpeakerMap *speakerMap, int sources, int destinations)
{
    // An exact match goes first, so the fallback below cannot hide a real matrix with one
    // destination.
    for (SndChannelMatrix &matrix : speakerMap->matrices)
    {
        if (matrix.sourceCount == sources && matrix.destinationCount == destinations)
            return &matrix;
    }
    // A single destination borrows the matrix with two. Its destinationCount still says 2, so
    // callers must index with the matrix's own width and not with the one they asked for.
    if (destinations == 1)
    {
        for (SndChannelMatrix &matrix : speakerMap->matrices)
        {
            if (matrix.sourceCount == sources && matrix.destinationCount == 2)
                return &matrix;
        }
    }
    return nullptr;
}

// Rows are sources and columns destinations. In a 2 by 6 matrix, row 1, column 2 is gain 1 * 6 + 2
// = 8.
int Snd_MatrixIndex(const SndChannelMatrix *matrix, int row, int column)
{
    return row * matrix->destinationCount + column;
}

// Outside the gain array the answer is 0. The column is not compared with the width, so in a 2 by
// 2 matrix row 0, column 2 reads the first gain of row 1.
float Snd_MatrixGet(const SndChannelMatrix *matrix, int row, int column)
{
    const int index = Snd_MatrixIndex(matrix, row, column);
    return index >= 0 && index < SND_MATRIX_GAINS ? matrix->gains[index] : 0.0f;
}

// Writes outside the gain array are ignored without a message; as with reading, the caller has to
// keep the column below the width.
void Snd_MatrixSet(SndChannelMatrix *matrix, int row, int column, float gain)
{
    const int index = Snd_MatrixIndex(matrix, row, column);
    if (index >= 0 && index < SND_MATRIX_GAINS)
        matrix->gains[index] = gain;
}

void Snd_MatrixScale(SndChannelMatrix *matrix, float factor)
{
    // Limited to the array size, so that large counts in the matrix cannot lead the loop past the
    // gains.
    int count = matrix->sourceCount * matrix->destinationCount;
    if (count > SND_MATRIX_GAINS)
        count = SND_MATRIX_GAINS;
    for (int i = 0; i < count; i++)
        matrix->gains[i] *= factor;
}

// Changing the width moves each row after the first, so gains are copied by row and column and not
// as a block. A 2 by 2 matrix with 1 at gains 0 and 3, widened to 6, has them at 0 and 7. New
// columns are 0, and columns beyond the new width are lost.
void Snd_MatrixResize(const SndChannelMatrix *source, SndChannelMatrix *target, int destinations)
{
    // Built in a local and copied at the end, so source and target may be the same matrix.
    SndChannelMatrix resized{};
    resized.sourceCount = source->sourceCount;
    resized.destinationCount = destinations;
    const int width = source->destinationCount < destinations ? source->destinationCount : destinations;
    for (int r = 0; r < source->sourceCount; r++)
    {
        for (int c = 0; c < width; c++)
            Snd_MatrixSet(&resized, r, c, Snd_MatrixGet(source, r, c));
    }
    *target = resized;
}

// Clears the entire array and keeps both counts, so the matrix retains its shape.
void Snd_MatrixClear(SndChannelMatrix *matrix)
{
    for (float &gain : matrix->gains)
        gain = 0.0f;
}

// Note the order of the arguments, column before row. Stride 4, column 1, row 2 reads element 9;
// nothing is checked against the array's size.
int Snd_ArrayGet(const int *values, int stride, int column, int row) { return values[row * stride + column]; }

// --- Voice alias references ------------------------------------------------------------------

SoundAliasRefSlots snd_aliasRefSlots;

void Com_ResetSoundAliasSlots() { std::memset(&snd_aliasRefSlots, 0, sizeof(snd_aliasRefSlots)); }

// Afterwards no voice points to an alias record, and the reference slots are zero. The index
// stored beside each alias is left as it was.
void Com_UnlinkSoundAliasRefs()
{
    Com_ResetSoundAliasSlots();
    for (SndVoice &voice : snd_voices)
    {
        for (SndVoiceAliasRef &ref : voice.aliasRefs)
        {
            if (ref.alias)
                ref.alias = nullptr;
        }
    }
}

// Works out the position of each referenced alias within the list found under its name. The alias
// pointer itself is not changed, and the record must still be readable because the name comes from
// it.
void Com_RelinkSoundAliasRefs()
{
    for (SndVoice &voice : snd_voices)
    {
        for (SndVoiceAliasRef &ref : voice.aliasRefs)
        {
            if (!ref.alias)
                continue;
            const char *name = Snd_AliasRecordName(ref.alias);
            if (!name)
                continue;
            const SoundAliasList *list = DB_LookupXAssetHeader(ASSET_TYPE_SOUND, name, true).sound;
            // Set before the search, so a reference whose list is missing, empty or does not
            // contain the record ends with 0. That value alone does not prove a match.
            ref.index = 0;
            if (!list || !list->head)
                continue;
            const uint8_t *first = reinterpret_cast<const uint8_t *>(list->head);
            for (int i = 0; i < list->count; i++)
            {
                // Compares addresses, not contents, in steps of the record size. An alias that
                // lies two records after the list's head gets index 2; a record of the same name
                // from another list gets no match.
                if (first + i * SND_ALIAS_RECORD_SIZE == reinterpret_cast<const uint8_t *>(ref.alias))
                {
                    ref.index = i;
                    break;
                }
            }
        }
    }
}
