// Sound-alias files: every "soundaliases/*.csv" of the search path read row
// by row into build records, each cell checked by the rules of its column,
// rows kept or dropped by their load spec and platform, and "_##" file names
// expanded into one record per numbered variant.  Problems are reported on
// the sound channel; nothing here stops the program.
#include "filesystem/snd_alias.h"

#include "filesystem/filesystem.h"
#include "filesystem/fs_local.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstdlib>
#include <cstring>

// Drives one load of sound aliases from files to finished lists. Com_ReadSoundAliasFiles first
// fills the sound globals, because defaults and cells turn curve, bus and speaker map names into
// indexes there, and then parses the files one after another. A row is gathered in one reused
// record: defaults, then cells in header order, then checks across fields. An accepted row is
// copied into temporary memory at the head of this list. Com_BuildSoundAliasLists makes the slot's
// tables from it, after which the list is emptied and the temporary memory released.
SoundAliasBuild *snd_buildAliases;
int32_t snd_buildAliasCount;

namespace
{
constexpr int SND_MAP_BASE_SIZE = 64;
constexpr int SND_VARIANT_FOLDER_SIZE = 64;
constexpr int SND_VARIANT_PATH_SIZE = 256;
constexpr int SND_LOAD_SPEC_WORD_SIZE = 256;
constexpr int SND_PLATFORM_LIST_SIZE = 64;
constexpr int SND_PLATFORM_MAX_WORDS = 4;
constexpr int SND_FLAG_WORD_SIZE = 64;

// The column names by column number; 0 is no column.
const char *const snd_aliasColumnNames[SND_ALIAS_COLUMN_COUNT + 1] = {
    nullptr,
    "name",
    "sequence",
    "file",
    "subtitle",
    "vol_min",
    "vol_max",
    "pitch_min",
    "pitch_max",
    "dist_min",
    "dist_max",
    "dist_reverb_max",
    "bus",
    "priority",
    "spatialized",
    "type",
    "loop",
    "probability",
    "loadspec",
    "masterslave",
    "secondaryaliasname",
    "chainaliasname",
    "volumefalloffcurve",
    "reverb_falloff_curve",
    "volume_min_falloff_curve",
    "reverb_min_falloff_curve",
    "startdelay",
    "speakermap",
    "reverb",
    "lfe percentage",
    "center percentage",
    "envelop_min",
    "envelop_max",
    "envelop percentage",
    "real_delay",
    "distance_lpf",
    "mature",
    "stay_occluded",
    "min_priority",
    "max_priority",
    "min_priority_threshold",
    "max_priority_threshold",
    "compression",
    "platform",
    "cone_inner_angle",
    "cone_outer_angle",
    "cone_outer_level",
    "cyl_inner_radius",
    "cyl_outer_radius",
    "cyl_outer_level",
    "reverb_send",
    "limit_count",
    "limit_type",
    "entity_limit_count",
    "entity_limit_type",
    "team_vol_mod",
    "team_pitch_mod",
    "randomize_type",
    "occlusion_level",
    "occlusion_wet_dry",
    "move_type",
    "move_time",
    "doppler",
    "isbig",
};

// In this table and the next two, the position of a name is the value stored in the record, so
// "both" is 0, "yes" 1 and "no" 2. The null entry ends the search in Snd_FindName.
const char *const snd_matureNames[] = {"both", "yes", "no", nullptr};
const char *const snd_limitTypeNames[] = {"none", "oldest", "reject", "priority", nullptr};
const char *const snd_moveTypeNames[] = {"none", "left_player", "right_player", "left_shot", "right_shot", nullptr};
// Positions here are bit numbers: volume is 1, pitch 2 and variant 4 in the resulting flags.
const char *const snd_randomizeNames[] = {"volume", "pitch", "variant", nullptr};

// No null entry ends this list, so it must not be passed to Snd_FindName, which walks on until it
// meets one.
const char *const snd_platformNames[] = {"ps3", "xbox", "wii", "pc"};
const char *const snd_currentPlatform = snd_platformNames[3];

// Set when a slot gets its tables, by a load or by taking over those of slot 2, and cleared by
// Com_UnloadSoundAliases. A load that finds no alias files leaves it as it was.
bool snd_aliasSlotLoaded[SND_ALIAS_SLOTS];
// Whole-file buffers read for the alias files of the current load: they go
// with the temporary memory instead of being freed one by one.
int32_t snd_aliasFileBuffersHeld;

// Gives an empty string, not null, for a number outside 1 to 63, so the result can go straight
// into a format string.
const char *Snd_ColumnName(int column)
{
    return column > 0 && column <= SND_ALIAS_COLUMN_COUNT ? snd_aliasColumnNames[column] : "";
}

// A decimal number at the start of text (white space skipped, trailing text
// ignored); 0 when the text starts with no number.
float Snd_ReadDecimal(const char *text)
{
    const char *p = text;
    while (*p && I_IsWhiteSpace(*p))
        p++;
    // The number is picked out by hand before strtod sees it, which limits it to plain decimal
    // notation: strtod alone would also accept "0x10", "inf" or "nan", all of which give 0 here.
    char number[128];
    int length = 0;
    auto put = [&](char c) {
        if (length < static_cast<int>(sizeof(number)) - 1)
            number[length++] = c;
    };
    if (*p == '+' || *p == '-')
        put(*p++);
    bool digits = false;
    while (I_IsDigit(*p))
    {
        put(*p++);
        digits = true;
    }
    if (*p == '.')
    {
        put(*p++);
        while (I_IsDigit(*p))
        {
            put(*p++);
            digits = true;
        }
    }
    if (!digits)
        return 0.0f;
    if (*p == 'e' || *p == 'E')
    {
        // An exponent counts only if a digit follows it: "1.5e2x" gives 150, while "1.5e" and
        // "1.5e+" give 1.5.
        const char *exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            exponent++;
        if (I_IsDigit(*exponent))
        {
            while (p < exponent)
                put(*p++);
            while (I_IsDigit(*p))
                put(*p++);
        }
    }
    number[length] = 0;
    return static_cast<float>(std::strtod(number, nullptr));
}

int32_t Snd_ReadInteger(const char *text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// The "one of" message: the text and the accepted names joined by ",".
void Snd_PrintUnknownName(const char *aliasName, const char *file, const char *columnName, const char *text,
                          const char *const *names)
{
    char accepted[COM_PRINT_BUFFER_SIZE];
    int position = 0;
    accepted[0] = 0;
    for (int i = 0; names[i]; i++)
        Com_AppendFormat(accepted, sizeof(accepted), &position, "%s%s", i ? "," : "", names[i]);
    Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias %s file %s: Unknown %s '%s'; should be %s\n",
                            aliasName, file, columnName, text, accepted);
}

int Snd_FindName(const char *text, const char *const *names)
{
    for (int i = 0; names[i]; i++)
    {
        if (!I_CompareCaseless(text, names[i]))
            return i;
    }
    return -1;
}

// The index of the named entry of a globals table; entries without a name
// are skipped.
int Snd_FindGlobalsEntry(const void *entries, int count, int stride, const char *name)
{
    // The name is read at the very start of an entry, so the record type must have its name array
    // as first member, as SndCurve, SndBus and SndSpeakerMap do, and stride must be the size of
    // that type.
    const uint8_t *entry = static_cast<const uint8_t *>(entries);
    for (int i = 0; i < count; i++, entry += stride)
    {
        const char *entryName = reinterpret_cast<const char *>(entry);
        if (entryName[0] && !I_CompareCaseless(entryName, name))
            return i;
    }
    return -1;
}

// An unknown curve gives -1 and a message but does not mark the row as bad.
// Com_ParseSoundAliasFile later replaces a -1 in either reverb curve by the matching volume curve.
int Snd_FindCurve(const char *file, const char *name)
{
    const int index = Snd_FindGlobalsEntry(snd_globals.curves, SND_MAX_CURVES, sizeof(SndCurve), name);
    if (index < 0)
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Unknown curve '%s'\n", file, name);
    return index;
}

// An unknown speaker map falls back to entry 0, so the result alone does not tell a miss from a
// match on the first entry.
int Snd_FindSpeakerMap(const char *file, const char *name)
{
    const int index = Snd_FindGlobalsEntry(snd_globals.speakerMaps, SND_MAX_SPEAKER_MAPS, sizeof(SndSpeakerMap), name);
    if (index < 0)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Unknown speakermap '%s'\n", file, name);
        return 0;
    }
    return index;
}

// out is written only when the text passes both checks; otherwise it keeps its content, and
// record->error makes Com_ParseSoundAliasFile drop the row. The limit of 63 characters leaves one
// of the 64 bytes for the terminator.
void Snd_ParseAliasName(const char *text, const char *column, const char *file, char *out, SoundAliasBuild *record)
{
    if (static_cast<int>(std::strlen(text)) > SND_ALIAS_NAME_MAX)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%s' is longer than %i characters\n",
                                file, column, text, SND_ALIAS_NAME_MAX);
        record->error = 1;
        return;
    }
    if (!Com_IsValidAliasName(text))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%s' is an invalid name string\n",
                                file, column, text);
        record->error = 1;
        return;
    }
    I_CopyBounded(out, text, SND_ALIAS_TEXT_SIZE);
}

// Compares just the beginning of the text, and with case: "yes" followed by anything is yes,
// "none" is no, and "Yes" is refused. A refused text leaves the field at its default and does not
// set record->error, so the row survives.
void Snd_ParseYesNo(const char *text, const char *column, SoundAliasBuild *record, uint8_t *field)
{
    const char *p = text;
    while (*p && I_IsWhiteSpace(*p))
        p++;
    if (!std::strncmp(p, "yes", 3))
        *field = 1;
    else if (!std::strncmp(p, "no", 2))
        *field = 0;
    else
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "Invalid token '%s' in column '%s' for alias '%s'\n", p, column,
                                record->aliasName);
}

// A value out of range is reported, flagged and pulled to the nearer bound: with a range of 1 to
// 256, 300 becomes 256. The flag still costs the row, so the clamped value does not reach the
// build list.
int32_t Snd_ParseRangedInt(const char *text, const char *column, int32_t min, int32_t max, const char *file,
                           SoundAliasBuild *record)
{
    int32_t value = Snd_ReadInteger(text);
    if (value < min || value > max)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                "ERROR: Sound alias file %s: %s '%d' is not within the range of '%d'-'%d'.\n", file,
                                column, value, min, max);
        record->error = 1;
        value = value < min ? min : max;
    }
    return value;
}

// The "_##" marker of a variant file name.
char *Snd_FindVariantMarker(char *fileName) { return std::strstr(fileName, "_##"); }

// A null cursor counts as an ended line, so the cell loops can test for the end of the text and
// the end of the line in one step.
bool Snd_LineEnded(const char *cursor) { return !cursor || !*cursor || *cursor == '\n' || *cursor == '\r'; }

// The column number of a header name (0 when it names none).
int Snd_ColumnOfName(const char *name)
{
    for (int column = 1; column <= SND_ALIAS_COLUMN_COUNT; column++)
    {
        if (!I_CompareCaseless(name, snd_aliasColumnNames[column]))
            return column;
    }
    return 0;
}

// The checks of a finished row; false after the message of the first that
// fails.
bool Snd_CheckAliasRow(SoundAliasBuild *record, const char *path)
{
    const char *alias = record->aliasName;
    // A row may give the two values in either order. Swapping first means that the one test of
    // pitchMin below covers both ends; volume is handled in the same way.
    if (record->pitchMin > record->pitchMax)
    {
        const float swap = record->pitchMin;
        record->pitchMin = record->pitchMax;
        record->pitchMax = swap;
    }
    if (record->pitchMin <= 0.0f)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has pitch_min %g <= 0 in %s\n", alias,
                                record->pitchMin, path);
        return false;
    }
    if (record->volMin > record->volMax)
    {
        const float swap = record->volMin;
        record->volMin = record->volMax;
        record->volMax = swap;
    }
    if (record->volMin < 0.0f)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has vol_min %g < 0 in %s\n", alias,
                                record->volMin, path);
        return false;
    }
    // A maximum of 0 stands for one that was not given and becomes five times the minimum, so the
    // default minimum of 120 gives 600. This has to come before the comparison below, which a
    // positive minimum would fail against 0.
    if (record->distMax == 0.0f)
        record->distMax = record->distMin * 5.0f;
    if (record->distMin > record->distMax)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has dist_min %g <= dist_max %g in %s\n",
                                alias, record->distMin, record->distMax, path);
        return false;
    }
    if (record->distMin <= 0.0f)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has dist_min %g <= 0\n", alias,
                                record->distMin);
        return false;
    }
    // Keeps the reverb distance from falling short of distMax. A row without dist_reverb_max
    // arrives here with 0 and leaves with distMax.
    if (record->distReverbMax < record->distMax)
        record->distReverbMax = record->distMax;
    if (record->envelopMin > record->envelopMax)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                "ERROR: sound alias '%s' has envelop_min %g <= envelop_max %g in %s\n", alias,
                                record->envelopMin, record->envelopMax, path);
        return false;
    }
    if (record->envelopMin < 0.0f)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has envelop_min %g < 0 in %s\n", alias,
                                record->envelopMin, path);
        return false;
    }
    // The outer angle defaults to 0 and a given inner angle is at least 1, so a row that sets
    // cone_inner_angle alone is rejected. The same holds below for a positive cyl_inner_radius
    // without an outer radius.
    if (record->coneInnerAngle > record->coneOuterAngle)
    {
        Com_PrintErrorToChannel(
            CON_CHANNEL_SOUND, "ERROR: sound alias '%s' has cone_inner_angle(%3.0f) > cone_outer_angle (%3.0f) in %s\n",
            alias, record->coneInnerAngle, record->coneOuterAngle, path);
        return false;
    }
    if (record->cylInnerRadius > record->cylOuterRadius)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                "ERROR: sound alias '%s' has cyl_inner_radius(%3.0f) > cyl_outer_radius (%3.0f)in %s\n",
                                alias, record->cylInnerRadius, record->cylOuterRadius, path);
        return false;
    }
    return true;
}

// Copies the record into a new build record at the head of the build list.
void Snd_PushBuildAlias(const SoundAliasBuild *record)
{
    // The record passed in is reused by the caller, so the list needs its own copy. The copy is
    // flat: the variants of one row share a subtitle pointer, whose text lies in temporary memory
    // as well.
    auto *copy = static_cast<SoundAliasBuild *>(Hunk_AllocateTempMemory(sizeof(SoundAliasBuild)));
    std::memcpy(copy, record, sizeof(*copy));
    // New records go in front, so the list runs in the reverse of reading order.
    copy->next = snd_buildAliases;
    snd_buildAliases = copy;
    snd_buildAliasCount++;
}

// The map's base name: the part after "maps/mp/" or "maps/" without its
// extension, lower case, cut to fit 64 bytes.
void Snd_MapBaseName(const char *mapName, char *out)
{
    const char *rest = mapName;
    bool cutExtension = true;
    // The longer prefix is tested first because "maps/" matches both: the other way round,
    // "maps/mp/Town.bsp" would give "mp/town" instead of "town". A name with neither prefix is
    // kept whole, extension included.
    if (!I_CompareCaselessN(mapName, "maps/mp/", 8))
        rest = mapName + 8;
    else if (!I_CompareCaselessN(mapName, "maps/", 5))
        rest = mapName + 5;
    else
        cutExtension = false;
    const char *end = cutExtension ? Com_ExtensionOf(rest) : rest + std::strlen(rest);
    int length = static_cast<int>(end - rest);
    if (length > SND_MAP_BASE_SIZE - 1)
        length = SND_MAP_BASE_SIZE - 1;
    std::memcpy(out, rest, static_cast<size_t>(length));
    out[length] = 0;
    I_LowerCase(out);
}
}  // namespace

int Com_SoundAliasColumnOfName(const char *name) { return Snd_ColumnOfName(name); }

// --- Rules of the cells ------------------------------------------------------------------

bool Com_IsValidAliasName(const char *text)
{
    // Null and empty names are invalid. Beyond that only letters, digits and '_' pass, so a space,
    // dot, dash or path separator makes a name invalid.
    if (!text || !text[0])
        return false;
    for (const char *c = text; *c; c++)
    {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 32 || byte > 127)
            return false;
        if (!I_IsLetterOrDigit(byte) && byte != '_')
            return false;
    }
    return true;
}

// The value is clamped as well as flagged: for a range of 0 to 1, "1.5" is reported, sets
// record->error and returns 1. Text without a number reads as 0, which is itself out of range for
// columns that start at 1, such as the cone angles.
float Com_ParseAliasRangedFloat(const char *text, SoundAliasBuild *record, const char *column, float min, float max,
                                const char *file)
{
    float value = Snd_ReadDecimal(text);
    if (value < min || value > max)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                "ERROR: Sound alias file %s: %s '%f' is not within the range of '%f'-'%f'.\n", file,
                                column, value, min, max);
        record->error = 1;
        value = value < min ? min : max;
    }
    return value;
}

// A miss returns 0, which is also the index of the first name; record->error is what tells the two
// apart.
int Com_ParseAliasEnum(const char *text, const char *columnName, const char *const *names, SoundAliasBuild *record,
                       const char *file)
{
    const int index = Snd_FindName(text, names);
    if (index >= 0)
        return index;
    Snd_PrintUnknownName(record->aliasName, file, columnName, text, names);
    record->error = 1;
    return 0;
}

// The words are combined as bits: with the randomize names, "volume variant" gives 1 | 4 = 5. An
// unknown word adds no bit and marks the row as bad, but reading goes on, so one pass reports all
// the unknown words of the cell.
int Com_ParseAliasFlagWords(const char *text, const char *columnName, const char *const *names, SoundAliasBuild *record,
                            const char *file)
{
    int flags = 0;
    const char *p = text;
    for (;;)
    {
        while (*p && I_IsWhiteSpace(*p))
            p++;
        if (!*p)
            break;
        char word[SND_FLAG_WORD_SIZE + 1];
        int length = 0;
        while (*p && !I_IsWhiteSpace(*p))
        {
            // Characters past the 64th are dropped, while p still moves on, so the rest of a long
            // word is not taken for another word.
            if (length < SND_FLAG_WORD_SIZE)
                word[length++] = *p;
            p++;
        }
        word[length] = 0;
        const int index = Snd_FindName(word, names);
        if (index >= 0)
            flags |= 1 << index;
        else
        {
            Snd_PrintUnknownName(record->aliasName, file, columnName, word, names);
            record->error = 1;
        }
    }
    return flags;
}

// Decides whether a row belongs to the current load. The words of spec are first sorted into load
// kinds, "menu" and map names; then the first rule that applies gives the answer. The order of the
// rules is therefore their rank: menu, the current map's name, the load kind, other map names, and
// last a list with none of these.
bool Com_LoadSpecMatches(const char *mapBase, const char *loadKind, const char *spec, const char *file)
{
    // A leading '!' reverses the whole list, not just its first word: "!mp_a mp_b" keeps the row
    // out of both maps.
    const bool negated = spec[0] == '!';
    const bool kindNegated = loadKind[0] == '!';
    const char *kind = kindNegated ? loadKind + 1 : loadKind;
    bool sawAllSp = false;
    bool sawAllMp = false;
    bool sawMenu = false;
    bool sawMap = false;
    bool kindMatched = false;
    bool mapMatched = false;

    const char *p = negated ? spec + 1 : spec;
    for (;;)
    {
        while (*p && I_IsWhiteSpace(*p))
            p++;
        if (!*p)
            break;
        char word[SND_LOAD_SPEC_WORD_SIZE];
        int length = 0;
        bool tooLong = false;
        while (*p && !I_IsWhiteSpace(*p))
        {
            if (*p == '!')
                Com_PrintErrorToChannel(
                    CON_CHANNEL_SOUND,
                    "ERROR: Sound alias file %s: '!' can only be the very first character in a loadspec: %s\n", file,
                    spec);
            if (length < SND_LOAD_SPEC_WORD_SIZE - 1)
                word[length++] = *p;
            else
                tooLong = true;
            p++;
        }
        word[length] = 0;
        // An over-long word is cut to the buffer after its message.
        if (tooLong)
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: Load spec token too long: %s\n",
                                    file, spec);
        I_LowerCase(word);
        if (!std::strcmp(word, "all_sp") || !std::strcmp(word, "all_mp"))
        {
            // The fifth character tells the two apart: 's' in all_sp, 'm' in all_mp.
            if (word[4] == 's')
                sawAllSp = true;
            else
                sawAllMp = true;
            // word is lower case by now but the caller's kind need not be, hence the caseless
            // comparison. The map name is compared exactly further down, so mapBase has to be
            // lower case, as Snd_MapBaseName makes it.
            if (!I_CompareCaseless(word, kind))
                kindMatched = true;
        }
        else
        {
            if (!std::strcmp(word, "menu"))
                sawMenu = true;
            else
                sawMap = true;
            if (!std::strcmp(word, mapBase))
                mapMatched = true;
        }
    }

    if (sawMenu)
    {
        if (sawAllSp || sawAllMp || sawMap)
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                    "ERROR: Sound alias file %s: 'menu' load spec must be by itself: %s\n", file, spec);
        // When the current map is "menu" or no map is named, "menu" accepts the row and "!menu"
        // rejects it; for another map it is the other way round.
        return (mapMatched || !mapBase[0]) ? !negated : negated;
    }
    // The map's own name outranks the load kind: on mp_town, "all_sp mp_town" accepts the row even
    // in an all_mp load, and "!all_mp mp_town" rejects it.
    if (mapMatched)
        return !negated;
    // With a loadKind that begins with '!', the kind words cannot accept a row; map names and
    // "menu" still can.
    if (kindMatched)
        return kindNegated ? false : !negated;
    // Maps were named, but not the current one: on mp_town, "mp_other" rejects the row and
    // "!mp_other" accepts it. Without a map name, or for the menu, the row is rejected in both
    // cases.
    if (sawMap)
        return (!mapBase[0] || !std::strcmp(mapBase, "menu")) ? false : negated;
    if (kindNegated)
        return false;
    // What is left is an empty list or the other load kind. In an all_mp load, an empty spec is
    // accepted, "all_sp" rejected and "!all_sp" accepted by the last line.
    if (!negated)
        return sawAllSp ? false : !sawAllMp;
    return sawAllSp || sawAllMp;
}

// For the platform pc, "pc" and "!xbox" accept the row, "ps3" and "!pc" reject it, and an empty
// list accepts it. No more than four words are looked at; later ones have no effect.
bool Com_PlatformMatches(const char *platform, const char *list, const char *file, const char *aliasName)
{
    if (!list[0])
        return true;
    char text[SND_PLATFORM_LIST_SIZE + 1];
    // The words are split by writing terminators between them, so the work is done on a local copy
    // and the caller's list stays intact.
    I_CopyBounded(text, list, sizeof(text));
    I_LowerCase(text);

    bool included = false;
    bool excluded = false;
    bool anyExcluding = false;
    char *p = text;
    for (int words = 0; words < SND_PLATFORM_MAX_WORDS; words++)
    {
        while (*p && I_IsWhiteSpace(*p))
            p++;
        if (!*p)
            break;
        char *word = p;
        while (*p && !I_IsWhiteSpace(*p))
            p++;
        if (*p)
            *p++ = 0;
        const bool excluding = word[0] == '!';
        const char *name = excluding ? word + 1 : word;
        if (excluding)
            anyExcluding = true;
        if (!I_CompareCaseless(name, platform))
        {
            if (excluding)
                excluded = true;
            else
                included = true;
        }
    }
    if (excluded)
    {
        if (included)
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                    "ERROR: file %s alias %s has a platform both excluded and included\n", file,
                                    aliasName);
        return false;
    }
    // One excluding word for another platform is enough to accept: "ps3 !xbox" lets pc in although
    // pc is not named.
    return included || anyExcluding;
}

// Sets the values that hold for cells left empty. The curve and speaker map defaults are found by
// name in snd_globals, which must be filled before; "code" stands in their messages where a file
// name would.
void Com_InitBuildSoundAlias(SoundAliasBuild *record, const char *sourceFile)
{
    // Fields not set below stay 0, and Snd_CheckAliasRow relies on that: a distMax of 0 tells it
    // to derive the maximum from distMin.
    std::memset(record, 0, sizeof(*record));
    I_CopyBounded(record->sourceFile, sourceFile, SND_ALIAS_TEXT_SIZE);
    record->volMin = 1.0f;
    record->volMax = 1.0f;
    record->pitchMin = 1.0f;
    record->pitchMax = 1.0f;
    record->distMin = 120.0f;
    // The same numbers as SoundFile::kind: 1 loaded, 2 streamed, 3 primed.
    record->loadType = 1;
    record->volumeFalloffCurve = Snd_FindCurve("code", "default");
    record->volumeMinFalloffCurve = Snd_FindCurve("code", "defaultmin");
    record->reverbFalloffCurve = Snd_FindCurve("code", "default");
    record->reverbMinFalloffCurve = Snd_FindCurve("code", "defaultmin");
    record->speakerMap = Snd_FindSpeakerMap("code", "default");
    record->slavePercentage = 1.0f;
    record->probability = 1.0f;
    record->spatialized = 1;
    record->distanceLpf = 1;
    record->coneOuterLevel = 1.0f;
    record->cylOuterLevel = 1.0f;
    record->reverbSend = 0.5f;
    record->teamVolMod = 1.0f;
    record->teamPitchMod = 1.0f;
    record->occlusionLevel = 0.5f;
    record->occlusionWetDry = 0.5f;
    // A row starts out as included. The loadspec and platform cells can clear this but not set it
    // again, so a row needs the consent of both.
    record->included = 1;
}

// Called for non-empty cells in header order, after seen[column] was set. Messages that print
// record->aliasName therefore show an empty name if the name column stands further right. A cell
// that sets record->error costs the row, but the remaining cells are still read and reported.
void Com_ParseSoundAliasColumn(const char *mapBase, const char *loadKind, const char *file, const char *text,
                               int column, const bool *seen, SoundAliasBuild *record)
{
    const char *name = Snd_ColumnName(column);
    switch (column)
    {
    case SA_COL_NAME:
        Snd_ParseAliasName(text, name, file, record->aliasName, record);
        break;
    case SA_COL_SEQUENCE:
        record->sequence = Snd_ReadInteger(text);
        break;
    case SA_COL_FILE:
        if (static_cast<int>(std::strlen(text)) > SND_ALIAS_NAME_MAX)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                    "ERROR: Sound alias file %s: %s '%s' is longer than %i characters\n", file, name,
                                    text, SND_ALIAS_NAME_MAX);
            record->error = 1;
        }
        else
            I_CopyBounded(record->fileName, text, SND_ALIAS_TEXT_SIZE);
        break;
    case SA_COL_SUBTITLE: {
        for (const char *c = text; *c; c++)
        {
            const unsigned char byte = static_cast<unsigned char>(*c);
            if (byte >= 128)
            {
                Com_PrintErrorToChannel(
                    CON_CHANNEL_SOUND,
                    "ERROR: Sound alias file %s: Subtitle '%s' has invalid character '%c' ascii %i\n", file, text, *c,
                    byte);
                record->error = 1;
                // Leaves the loop, not the switch: the text is still copied, and record->error has
                // the row dropped later.
                break;
            }
        }
        const int length = static_cast<int>(std::strlen(text));
        // The record holds a mere pointer, so the text gets its own copy in temporary memory,
        // where it lasts as long as the build records do. The extra byte takes the terminator.
        char *copy = static_cast<char *>(Hunk_AllocateTempMemory(length + 1));
        std::memcpy(copy, text, static_cast<size_t>(length) + 1);
        record->subtitle = copy;
        break;
    }
    case SA_COL_VOL_MIN:
        record->volMin = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        // A row with vol_min alone gets one fixed volume: 0.5 sets both ends to 0.5. The test
        // protects a vol_max that stands further left and was read already; one further right
        // simply overwrites this value. The pitch columns work alike.
        if (!seen[SA_COL_VOL_MAX])
            record->volMax = record->volMin;
        break;
    case SA_COL_VOL_MAX:
        record->volMax = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_PITCH_MIN:
        record->pitchMin = Snd_ReadDecimal(text);
        if (!seen[SA_COL_PITCH_MAX])
            record->pitchMax = record->pitchMin;
        break;
    case SA_COL_PITCH_MAX:
        record->pitchMax = Snd_ReadDecimal(text);
        break;
    case SA_COL_DIST_MIN:
        record->distMin = Snd_ReadDecimal(text);
        break;
    case SA_COL_DIST_MAX:
        record->distMax = Snd_ReadDecimal(text);
        break;
    case SA_COL_DIST_REVERB_MAX:
        record->distReverbMax = Snd_ReadDecimal(text);
        break;
    case SA_COL_BUS:
        // Stricter than the curve and speaker map lookups: an unknown bus also marks the row as
        // bad.
        record->bus = Snd_FindGlobalsEntry(snd_globals.buses, SND_MAX_BUSES, sizeof(SndBus), text);
        if (record->bus < 0)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound file %s alias %s: Unknown bus '%s'\n", file,
                                    record->aliasName, text);
            record->error = 1;
        }
        break;
    case SA_COL_PRIORITY:
        record->priority = Snd_ParseRangedInt(text, "priority", 0, 127, file, record);
        break;
    case SA_COL_SPATIALIZED:
        if (!I_CompareCaseless(text, "2d") || !I_CompareCaseless(text, "nonspatialized"))
            record->spatialized = 0;
        else if (!I_CompareCaseless(text, "3d") || !I_CompareCaseless(text, "spatialized"))
            record->spatialized = 1;
        else
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_SOUND,
                "ERROR: Sound alias file %s: Unknown sound spatialized type '%s'; valid values are either blank, '3d', or 'spatialized' for true, or either '2d' or 'nonspatialized' for false.\n",
                file, text);
            record->error = 1;
        }
        break;
    case SA_COL_TYPE:
        if (!I_CompareCaseless(text, "loaded"))
            record->loadType = 1;
        else if (!I_CompareCaseless(text, "streamed"))
            record->loadType = 2;
        else if (!I_CompareCaseless(text, "primed"))
            record->loadType = 3;
        else
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_SOUND,
                "ERROR: Sound alias file %s: Unknown sound type '%s'; should be primed, streamed or loaded\n", file,
                text);
            record->error = 1;
        }
        break;
    case SA_COL_LOOP:
        if (!I_CompareCaseless(text, "looping"))
            record->looping = 1;
        else if (!I_CompareCaseless(text, "rlooping"))
        {
            record->looping = 1;
            record->randomStart = 1;
        }
        else if (!I_CompareCaseless(text, "nonlooping"))
            record->looping = 0;
        else
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_SOUND,
                "ERROR: Sound alias file %s: Unknown sound looping type '%s'; valid values are 'looping, rlooping, nonlooping'.\n",
                file, text);
            record->error = 1;
        }
        break;
    case SA_COL_PROBABILITY:
        record->probability = Snd_ReadDecimal(text);
        break;
    case SA_COL_LOADSPEC:
        // The row is not abandoned here: its other cells are still parsed, so their problems are
        // reported even for rows meant for another map.
        if (!Com_LoadSpecMatches(mapBase, loadKind, text, file))
            record->included = 0;
        break;
    case SA_COL_MASTERSLAVE:
        if (!I_CompareCaseless(text, "master"))
        {
            record->master = 1;
            record->slave = 0;
        }
        else
        {
            record->master = 0;
            record->slave = 1;
            // Text other than "master" is taken as the slave's percentage, so "0.5" makes a slave
            // at 0.5. A number out of range is flagged but not clamped, unlike in
            // Com_ParseAliasRangedFloat.
            record->slavePercentage = Snd_ReadDecimal(text);
            if (record->slavePercentage < 0.0f || record->slavePercentage > 1.0f)
            {
                Com_PrintErrorToChannel(
                    CON_CHANNEL_SOUND,
                    "ERROR: Sound alias file %s: SlavePercentage'%f' is not within the range of '%f'-'%f'.\n", file,
                    record->slavePercentage, 0.0, 1.0);
                record->error = 1;
            }
        }
        break;
    case SA_COL_SECONDARY_ALIAS:
        Snd_ParseAliasName(text, name, file, record->secondaryAliasName, record);
        break;
    case SA_COL_CHAIN_ALIAS:
        Snd_ParseAliasName(text, name, file, record->chainAliasName, record);
        break;
    case SA_COL_VOLUME_FALLOFF_CURVE:
        record->volumeFalloffCurve = Snd_FindCurve(file, text);
        break;
    case SA_COL_REVERB_FALLOFF_CURVE:
        record->reverbFalloffCurve = Snd_FindCurve(file, text);
        break;
    case SA_COL_VOLUME_MIN_FALLOFF_CURVE:
        record->volumeMinFalloffCurve = Snd_FindCurve(file, text);
        break;
    case SA_COL_REVERB_MIN_FALLOFF_CURVE:
        record->reverbMinFalloffCurve = Snd_FindCurve(file, text);
        break;
    case SA_COL_START_DELAY:
        record->startDelay = Snd_ReadInteger(text);
        break;
    case SA_COL_SPEAKER_MAP:
        record->speakerMap = Snd_FindSpeakerMap(file, text);
        break;
    case SA_COL_REVERB:
        // A substring search with case, so one cell can hold both words in either order. Other
        // text is ignored without a message.
        if (std::strstr(text, "fulldrylevel"))
            record->fullDryLevel = 1;
        if (std::strstr(text, "nowetlevel"))
            record->noWetLevel = 1;
        break;
    case SA_COL_LFE_PERCENTAGE:
        record->lfePercentage = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_CENTER_PERCENTAGE:
        record->centerPercentage = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_ENVELOP_MIN:
        record->envelopMin = Snd_ReadDecimal(text);
        break;
    case SA_COL_ENVELOP_MAX:
        record->envelopMax = Snd_ReadDecimal(text);
        break;
    case SA_COL_ENVELOP_PERCENTAGE:
        record->envelopPercentage = Com_ParseAliasRangedFloat(text, record, name, -1.0f, 1.0f, file);
        break;
    case SA_COL_REAL_DELAY:
        Snd_ParseYesNo(text, name, record, &record->realDelay);
        break;
    case SA_COL_DISTANCE_LPF:
        Snd_ParseYesNo(text, name, record, &record->distanceLpf);
        break;
    case SA_COL_MATURE:
        record->mature = Com_ParseAliasEnum(text, name, snd_matureNames, record, file);
        break;
    case SA_COL_MIN_PRIORITY:
        record->minPriority = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 127.0f, file);
        break;
    case SA_COL_MAX_PRIORITY:
        record->maxPriority = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 127.0f, file);
        break;
    case SA_COL_MIN_PRIORITY_THRESHOLD:
        record->minPriorityThreshold = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_MAX_PRIORITY_THRESHOLD:
        record->maxPriorityThreshold = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_PLATFORM:
        if (!Com_PlatformMatches(snd_currentPlatform, text, file, record->aliasName))
            record->included = 0;
        break;
    case SA_COL_CONE_INNER_ANGLE:
        record->coneInnerAngle = Com_ParseAliasRangedFloat(text, record, name, 1.0f, 360.0f, file);
        break;
    case SA_COL_CONE_OUTER_ANGLE:
        record->coneOuterAngle = Com_ParseAliasRangedFloat(text, record, name, 1.0f, 360.0f, file);
        break;
    case SA_COL_CONE_OUTER_LEVEL:
        record->coneOuterLevel = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_CYL_INNER_RADIUS:
        record->cylInnerRadius = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 100000.0f, file);
        break;
    case SA_COL_CYL_OUTER_RADIUS:
        record->cylOuterRadius = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 100000.0f, file);
        break;
    case SA_COL_CYL_OUTER_LEVEL:
        record->cylOuterLevel = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_REVERB_SEND:
        record->reverbSend = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_LIMIT_COUNT:
        record->limitCount = Snd_ParseRangedInt(text, "limit_count", 1, 256, file, record);
        break;
    case SA_COL_LIMIT_TYPE:
        record->limitType = Com_ParseAliasEnum(text, "limit_type", snd_limitTypeNames, record, file);
        break;
    case SA_COL_ENTITY_LIMIT_COUNT:
        record->entityLimitCount = Snd_ParseRangedInt(text, "entity_limit_count", 1, 256, file, record);
        break;
    case SA_COL_ENTITY_LIMIT_TYPE:
        record->entityLimitType = Com_ParseAliasEnum(text, "limit_type", snd_limitTypeNames, record, file);
        break;
    case SA_COL_TEAM_VOL_MOD:
        record->teamVolMod = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_TEAM_PITCH_MOD:
        record->teamPitchMod = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_RANDOMIZE_TYPE:
        record->randomizeFlags = Com_ParseAliasFlagWords(text, name, snd_randomizeNames, record, file);
        break;
    case SA_COL_OCCLUSION_LEVEL:
        record->occlusionLevel = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 1.0f, file);
        break;
    case SA_COL_OCCLUSION_WET_DRY:
        record->occlusionWetDry = Com_ParseAliasRangedFloat(text, record, name, -1.0f, 1.0f, file);
        break;
    case SA_COL_MOVE_TYPE:
        record->moveType = Com_ParseAliasEnum(text, name, snd_moveTypeNames, record, file);
        break;
    case SA_COL_MOVE_TIME:
        record->moveTime = Com_ParseAliasRangedFloat(text, record, name, 0.0f, 100.0f, file);
        break;
    case SA_COL_DOPPLER:
        Snd_ParseYesNo(text, name, record, &record->doppler);
        break;
    case SA_COL_IS_BIG:
        Snd_ParseYesNo(text, name, record, &record->isBig);
        break;
    default:  // stay_occluded, compression: read and ignored
        break;
    }
}

// --- Build records --------------------------------------------------------------------------

void Com_ClearBuildSoundAliases()
{
    snd_buildAliases = nullptr;
    snd_buildAliasCount = 0;
}

// Writes the sequence and file name into the caller's record before copying it, so that one record
// serves a whole run of variants. The caller finds the last variant's values in it afterwards.
bool Com_AddBuildSoundAlias(const char *fileName, int sequence, SoundAliasBuild *record, const char *sourceFile)
{
    if (static_cast<int>(std::strlen(fileName)) > SND_ALIAS_NAME_MAX)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: %s '%s' is longer than %i characters\n",
                                sourceFile, "file", fileName, SND_ALIAS_NAME_MAX);
        record->error = 1;
        return false;
    }
    record->sequence = sequence;
    I_CopyBounded(record->fileName, fileName, SND_ALIAS_TEXT_SIZE);
    Snd_PushBuildAlias(record);
    return true;
}

// For the row file "amb/wind_##", baseName is "amb/wind": the folder sound/amb/wind is listed, and
// a file named wind_01 in it is added as "amb/wind/wind_01.wav", whatever its own extension was.
void Com_ExpandSoundAliasVariants(const char *baseName, SoundAliasBuild *record, SndAddVariantFn add,
                                  const char *sourceFile, const char *aliasName)
{
    char folder[SND_VARIANT_FOLDER_SIZE];
    // "sound/" takes 6 of the 63 usable characters, which leaves 57 for baseName.
    if (Com_FormatBuffer(folder, sizeof(folder), "sound/%s", baseName) >= static_cast<int>(sizeof(folder)))
    {
        // A folder name that does not fit would list some other folder.
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: alias %s in %s: variant folder sound/%s is too long\n",
                                aliasName, sourceFile, baseName);
        return;
    }
    const char *stem = Com_FileNameOf(folder);
    const int stemLength = static_cast<int>(std::strlen(stem));

    int count = 0;
    char **list = FS_ListFilesByExtension(folder, "", false, &count);
    int added = 0;
    for (int i = 0; list && i < count; i++)
    {
        char path[SND_VARIANT_PATH_SIZE];
        if (Com_FormatBuffer(path, sizeof(path), "%s/%s", baseName, list[i]) >= static_cast<int>(sizeof(path)))
            continue;
        *const_cast<char *>(Com_ExtensionOf(path)) = 0;
        const char *ownName = Com_FileNameOf(path);
        // Accepts names that are three characters longer than the stem and begin with it, ignoring
        // case. Those three characters are not examined: for the stem "wind", "wind_01" passes and
        // so does "windabc".
        if (static_cast<int>(std::strlen(ownName)) != stemLength + 3 || I_CompareCaselessN(ownName, stem, stemLength))
            continue;
        // Leaves room for ".wav" and the terminator, so the path may have at most 251 characters
        // before the extension is added.
        if (std::strlen(path) + 4 >= sizeof(path))
            continue;
        I_strncat(path, sizeof(path), ".wav");
        // The position in the file list becomes the sequence number. Skipped files use up
        // positions too, so the numbers of one alias can have gaps.
        if (add(path, i, record, sourceFile))
            added++;
    }
    if (!added)
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: alias %s in %s had zero variants\n", aliasName, sourceFile);
    FS_ReleaseFileList(list);
}

// --- Alias files -------------------------------------------------------------------------------

void Com_ParseSoundAliasFile(const char *mapBase, const char *loadKind, const char *fileName)
{
    char path[SND_ALIAS_TEXT_SIZE];
    // "soundaliases/" is 13 characters long, which leaves 50 for fileName in the 64 bytes.
    if (Com_FormatBuffer(path, sizeof(path), "soundaliases/%s", fileName) >= static_cast<int>(sizeof(path)))
    {
        // A cut name would read some other file, or none.
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file name '%s' is too long; file skipped\n",
                                fileName);
        return;
    }
    void *buffer = nullptr;
    if (FS_ReadFile(path, &buffer) < 0 || !buffer)
        return;
    // Counted here so that Com_ReadSoundAliasFiles can take the same number off fs_loadStack once
    // the temporary memory is gone.
    snd_aliasFileBuffersHeld++;

    const char *cursor = static_cast<const char *>(buffer);
    // From here on, each way out has to pass Com_EndParseSession, as both early returns and the
    // end of the method do.
    Com_BeginParseSession(path);
    Com_SetCsvMode(1);

    // The header: the first line that is neither empty nor a comment.
    int header[SND_ALIAS_MAX_HEADER];
    int headerCount = 0;
    bool headerRead = false;
    while (cursor && !headerRead)
    {
        const char *token = Com_ReadTokenOnLine(&cursor);
        if (!token[0] || token[0] == '#')
        {
            Com_SkipToLineEnd(&cursor);
            continue;
        }
        headerRead = true;
        for (;;)
        {
            if (headerCount < SND_ALIAS_MAX_HEADER)
            {
                // An empty or unknown heading is stored as 0 instead of being left out, because
                // cells are matched to headings by position; leaving it out would shift the cells
                // after it into the wrong columns.
                const int column = token[0] ? Snd_ColumnOfName(token) : 0;
                if (!column && token[0])
                    Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Invalid column name '%s' in %s at column %d\n",
                                            token, fileName, headerCount);
                header[headerCount++] = column;
            }
            if (Snd_LineEnded(cursor))
                break;
            token = Com_ReadTokenOnLine(&cursor);
        }
        Com_SkipToLineEnd(&cursor);
    }
    if (!headerRead)
    {
        Com_EndParseSession();
        return;
    }
    bool hasName = false;
    bool hasFile = false;
    for (int i = 0; i < headerCount; i++)
    {
        hasName = hasName || header[i] == SA_COL_NAME;
        hasFile = hasFile || header[i] == SA_COL_FILE;
    }
    if (!hasName || !hasFile)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SOUND, "ERROR: Sound alias file %s: missing 'name' and/or 'file' columns\n",
                                fileName);
        Com_EndParseSession();
        return;
    }

    SoundAliasBuild record;
    while (cursor)
    {
        const char *token = Com_ReadTokenOnLine(&cursor);
        // A row whose first cell is empty is skipped as a whole, like a blank line, even if later
        // cells are filled.
        if (!token[0] || token[0] == '#')
        {
            Com_SkipToLineEnd(&cursor);
            continue;
        }
        bool seen[SND_ALIAS_COLUMN_COUNT + 1] = {};
        // One record serves all rows, so without this reset a row would inherit the cells of the
        // one before it.
        Com_InitBuildSoundAlias(&record, fileName);
        for (int i = 0;; i++)
        {
            // Cells beyond the recorded headings get no column and are ignored.
            const int column = i < headerCount ? header[i] : 0;
            // An empty cell keeps the default and does not count as seen, so an empty file cell is
            // treated below as a missing one.
            if (column && token[0])
            {
                // Happens when the header names a column twice and the row fills both cells. The
                // second is not parsed, and the row is dropped.
                if (seen[column])
                {
                    Com_PrintErrorToChannel(CON_CHANNEL_SOUND,
                                            "ERROR: Sound alias file %s: Duplicate entries for the '%s' column\n",
                                            fileName, Snd_ColumnName(column));
                    record.error = 1;
                }
                else
                {
                    seen[column] = true;
                    Com_ParseSoundAliasColumn(mapBase, loadKind, fileName, token, column, seen, &record);
                }
            }
            if (Snd_LineEnded(cursor))
                break;
            token = Com_ReadTokenOnLine(&cursor);
        }
        Com_SkipToLineEnd(&cursor);

        if (!seen[SA_COL_NAME] || !seen[SA_COL_FILE])
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_SOUND,
                "ERROR: Sound alias file '%s': alias entry missing name and/or file. Error details:\n\talias name: '%s', sound file: '%s', previous alias in file: '%s'\n",
                fileName, record.aliasName, record.fileName, snd_buildAliases ? snd_buildAliases->aliasName : "");
            // Gives up the rest of the file, while rows already pushed stay in the list. The
            // failures further down cost just the one row.
            break;
        }
        // A row without a load spec is judged as if it had an empty one, which is accepted unless
        // loadKind begins with '!'.
        if (!seen[SA_COL_LOADSPEC] && record.included)
            record.included = Com_LoadSpecMatches(mapBase, loadKind, "", fileName) ? 1 : 0;
        // Rows for other maps or platforms leave before the checks across fields, so
        // Snd_CheckAliasRow prints nothing about them.
        if (!record.included || record.error)
            continue;
        if (!Snd_CheckAliasRow(&record, path))
            continue;
        if (record.reverbFalloffCurve == -1)
            record.reverbFalloffCurve = record.volumeFalloffCurve;
        if (record.reverbMinFalloffCurve == -1)
            record.reverbMinFalloffCurve = record.volumeMinFalloffCurve;

        char *marker = Snd_FindVariantMarker(record.fileName);
        if (marker)
        {
            *marker = 0;
            record.isVariant = 1;
            char baseName[SND_ALIAS_TEXT_SIZE];
            // The base name needs its own copy: Com_AddBuildSoundAlias overwrites record.fileName
            // with each variant, while the expansion still reads the base name to build the next
            // path.
            I_CopyBounded(baseName, record.fileName, sizeof(baseName));
            Com_ExpandSoundAliasVariants(baseName, &record, Com_AddBuildSoundAlias, fileName, record.aliasName);
        }
        else
            Snd_PushBuildAlias(&record);
    }
    Com_EndParseSession();
}

void Com_ReadSoundAliasFiles(const char *mapName, const char *loadKind, int slot)
{
    if (slot < 0 || slot >= SND_ALIAS_SLOTS)
        return;
    char mapBase[SND_MAP_BASE_SIZE];
    Snd_MapBaseName(mapName, mapBase);

    // While a server runs, slot 1 takes over the tables of slot 2 instead of reading the files
    // again. Both slots then point to the same memory, which Com_UnloadSoundAliases recognises by
    // comparing the pointers.
    if (slot == 1 && Dvar_GetBool(com_svRunning))
    {
        snd_aliasSlots[1] = snd_aliasSlots[2];
        snd_fileSlots[1] = snd_fileSlots[2];
        snd_aliasSlotLoaded[1] = true;
        return;
    }

    // The index of an earlier load lies in hunk memory that a map change
    // released; a load that builds nothing must not leave it to the lookups.
    Com_SoundAliasIndexClear();

    int count = 0;
    char **list = FS_ListFilesByExtension("soundaliases", "csv", false, &count);
    if (!list || !count)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SOUND,
                                  "WARNING: can't find any sound alias files (soundaliases/*.csv)\n");
        FS_ReleaseFileList(list);
        return;
    }

    // Taken before the temporary allocations of the load and given back to Hunk_RestoreLowMark
    // after they are reset; the two calls belong together.
    const int mark = Hunk_KeepLowTemp();
    snd_aliasFileBuffersHeld = 0;
    Snd_InitGlobals();
    for (int i = 0; i < count; i++)
        Com_ParseSoundAliasFile(mapBase, loadKind, list[i]);
    // Has to run while the build records still exist, since the calls after it empty the list and
    // release their memory.
    Com_BuildSoundAliasLists(&snd_aliasSlots[slot], &snd_fileSlots[slot]);

    // Without this, snd_buildAliases would go on pointing at records whose memory the next line
    // releases.
    Com_ClearBuildSoundAliases();
    Hunk_ResetTempLow();
    Hunk_RestoreLowMark(mark);
    // The alias files' buffers went with the temporary memory: they no longer
    // count as held, or the count would grow at every map start.
    fs_loadStack -= snd_aliasFileBuffersHeld;
    snd_aliasFileBuffersHeld = 0;
    FS_ReleaseFileList(list);
    snd_aliasSlotLoaded[slot] = true;
}

bool Com_SoundAliasSlotLoaded(int slot) { return slot >= 0 && slot < SND_ALIAS_SLOTS && snd_aliasSlotLoaded[slot]; }

// Sharing is undone in both directions: if slot 1 took over the lists of slot 2, unloading either
// one empties both.
void Com_UnloadSoundAliases(int slot)
{
    if (!Com_SoundAliasSlotLoaded(slot))
        return;
    const SoundAliasSlotTable freed = snd_aliasSlots[slot];
    // A slot that took this one's lists over loses them with it.
    for (int other = 0; other < SND_ALIAS_SLOTS; other++)
    {
        // The null test keeps empty tables apart: two loaded slots without aliases would compare
        // equal although they share nothing.
        if (other != slot && snd_aliasSlotLoaded[other] && freed.aliases &&
            snd_aliasSlots[other].aliases == freed.aliases)
        {
            snd_aliasSlots[other] = SoundAliasSlotTable{};
            snd_fileSlots[other] = SoundFileSlotTable{};
            snd_aliasSlotLoaded[other] = false;
        }
    }
    snd_aliasSlots[slot] = SoundAliasSlotTable{};
    snd_fileSlots[slot] = SoundFileSlotTable{};
    // The name index points into the freed lists.
    Com_SoundAliasIndexClear();
    snd_aliasSlotLoaded[slot] = false;
}
