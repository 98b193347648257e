// Localized strings: the language table and the loc dvars, the choice of the
// current language, and translation of references and whole messages.
#include "filesystem/loc.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "filesystem/fs_local.h"
#include "universal/com_startup.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstring>

namespace
{
// Turns string references into text of the current language. The dvars have to be declared first,
// since language and translation lookups read them; Loc_Init then settles on a language with
// assets and loads its string files. Lookups go through Loc_LookupReference, which asks either the
// asset database or the loaded string files. Single references come back as pointers to existing
// text or to one shared buffer, while whole messages are split at control bytes, translated piece
// by piece and assembled in a ring of static buffers, so a caller must not keep the results for
// long.
struct LocLanguage
{
    const char *name;
    int32_t available;  // set by Loc_Init
};

// The position in this table is the language number: loc_language stores it, and Loc_ApplyLanguage
// and Loc_LanguageUsesWordSpaces test it as a bare number. Moving an entry changes what those
// numbers mean, for example 9, 10 and 11 for taiwanese, japanese and chinese.
LocLanguage loc_languages[LOC_LANGUAGE_COUNT] = {
    {"english", 0},  {"french", 0},  {"german", 0}, {"italian", 0}, {"spanish", 0},
    {"british", 0},  {"russian", 0}, {"polish", 0}, {"korean", 0},  {"taiwanese", 0},
    {"japanese", 0}, {"chinese", 0}, {"thai", 0},   {"leet", 0},    {"czech", 0},
};

const DvarRecord *loc_language;
const DvarRecord *loc_forceEnglish;
const DvarRecord *loc_translate;
}  // namespace

const DvarRecord *loc_warnings;
const DvarRecord *loc_warningsAsErrors;

namespace
{
int32_t loc_multiByte;

// Loc_TranslateMessage hands out these buffers in turn, so a returned text is overwritten by the
// LOC_TRANSLATION_RING-th call after its own.
char loc_translations[LOC_TRANSLATION_RING][LOC_TRANSLATION_SIZE];
int loc_lastTranslation;
// Shared by the failed lookups of Loc_TranslateReference: the next one overwrites the text an
// earlier one returned.
char loc_referenceBuffer[LOC_TRANSLATION_SIZE];

bool Loc_TranslationOn() { return Dvar_GetBool(loc_translate); }

void Loc_DeclareLanguageDvars(const char *forceEnglishDescription)
{
    loc_language = Dvar_DeclareInt("loc_language", 0, 0, LOC_LANGUAGE_COUNT - 1, DVAR_FLAG_ARCHIVE | DVAR_FLAG_LATCHED,
                                   "Language");
    loc_forceEnglish =
        Dvar_DeclareBool("loc_forceEnglish", false, DVAR_FLAG_ARCHIVE | DVAR_FLAG_LATCHED, forceEnglishDescription);
}

// Applies what a language implies: the multi-byte flag, subtitles off for the
// dubbed languages, and the "language" dvar holding its name.
void Loc_ApplyLanguage()
{
    int language = Loc_GetLanguage();
    switch (language)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
        Dvar_AssignBoolByName("cg_subtitles", false);
        break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        loc_multiByte = 1;
        break;
    default:
        loc_multiByte = 0;
        break;
    }
    Dvar_AssignStringByName("language", Loc_GetLanguageName(language));
}

// The tests run left to right and stop at the first mismatch, so a terminator right after an '&'
// ends the check before anything beyond it is read.
bool Loc_IsPlaceholderAt(const char *text, int position)
{
    return text[position] == '&' && text[position + 1] == '&' && text[position + 2] >= '0' && text[position + 2] <= '9';
}

// Copies count bytes of source into a buffer of LOC_TRANSLATION_SIZE bytes,
// cut to fit; returns the length copied.
int Loc_CopySegment(char *out, const char *source, int count)
{
    if (count > LOC_TRANSLATION_SIZE - 1)
        count = LOC_TRANSLATION_SIZE - 1;
    std::memcpy(out, source, static_cast<size_t>(count));
    out[count] = 0;
    return count;
}

// Appends the segment to the output, cut to the output buffer.
void Loc_AppendSegment(char *out, int *outLength, const char *segment, int segmentLength)
{
    // One byte is held back for the terminator. A full buffer gives a room of 0, and the segment
    // is then dropped without a message.
    int room = LOC_TRANSLATION_SIZE - 1 - *outLength;
    int count = segmentLength < room ? segmentLength : room;
    if (count <= 0)
        return;
    std::memcpy(out + *outLength, segment, static_cast<size_t>(count));
    *outLength += count;
    out[*outLength] = 0;
}

// Puts the segment in place of the three placeholder characters at position,
// cut to the output buffer.
void Loc_FillPlaceholder(char *out, int *outLength, int position, const char *segment, int segmentLength)
{
    // The pieces are joined in a second buffer because a segment longer than the three characters
    // it replaces would overwrite the tail. Twice the size is enough, as output and segment hold
    // at most LOC_TRANSLATION_SIZE - 1 characters each.
    char joined[LOC_TRANSLATION_SIZE * 2];
    std::memcpy(joined, out, static_cast<size_t>(position));
    std::memcpy(joined + position, segment, static_cast<size_t>(segmentLength));
    // For the output "Hi &&1!" of 7 characters, position 3 and the segment "Bob", the tail is 7 -
    // 3 - 3 = 1 character and the new length 3 + 3 + 1 = 7, which gives "Hi Bob!".
    int tail = *outLength - position - 3;
    std::memcpy(joined + position + segmentLength, out + position + 3, static_cast<size_t>(tail));
    int length = position + segmentLength + tail;
    if (length > LOC_TRANSLATION_SIZE - 1)
        length = LOC_TRANSLATION_SIZE - 1;
    std::memcpy(out, joined, static_cast<size_t>(length));
    out[length] = 0;
    *outLength = length;
}
}  // namespace

// --- Languages and dvars -------------------------------------------------------------

void Loc_RegisterDvars()
{
    Loc_DeclareLanguageDvars("Force english localized strings");
    loc_translate = Dvar_DeclareBool("loc_translate", true, DVAR_FLAG_LATCHED, "Enable translations");
    loc_warnings = Dvar_DeclareBool("loc_warnings", false, 0, "Enable localization warnings");
    loc_warningsAsErrors =
        Dvar_DeclareBool("loc_warningsAsErrors", false, 0, "Throw an error for any unlocalized string");
    Loc_ApplyLanguage();
}

// Declares the language dvars itself, but loc_translate and the warning dvars are declared in
// Loc_RegisterDvars, which therefore has to run before the warning tests at the end.
void Loc_Init()
{
    Loc_DeclareLanguageDvars("Force english language");
    Loc_ApplyLanguage();

    int availableCount = 0;
    for (int i = 0; i < LOC_LANGUAGE_COUNT; i++)
    {
        loc_languages[i].available = FS_LanguageHasAssets(i) ? 1 : 0;
        availableCount += loc_languages[i].available;
    }
    if (!availableCount)
        Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM,
                                "ERROR: No languages available because no localized assets were found\n");

    if (!loc_languages[Loc_GetLanguage()].available)
    {
        // A language is set and applied before its availability is tested, so the loop ends with
        // the first available entry of the table already in force. With none available, entry 0 is
        // set and no string files are loaded.
        bool found = false;
        for (int i = 0; i < LOC_LANGUAGE_COUNT && !found; i++)
        {
            Dvar_AssignInt(loc_language, i);
            Loc_ApplyLanguage();
            found = loc_languages[i].available != 0;
        }
        if (!found)
        {
            Dvar_AssignInt(loc_language, 0);
            Loc_ApplyLanguage();
            return;
        }
    }

    const char *loadError = Loc_LoadStringFiles(Dvar_GetBool(loc_forceEnglish));
    if (!loadError || Dvar_GetBool(fs_ignoreLocalized) || !Dvar_GetBool(loc_warnings))
        return;
    // The error text lies in a rotating format buffer: it is kept here.
    char error[LOC_TRANSLATION_SIZE];
    I_CopyBounded(error, loadError, sizeof(error));
    const char *languageName = Loc_GetLanguageName(Loc_GetLanguage());
    if (Dvar_GetBool(loc_warningsAsErrors))
        Com_RaiseError(ERR_LOCALIZATION, "Could not load localization strings for %s: %s", languageName, error);
    Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: Could not load localization strings for %s: %s\n",
                              languageName, error);
}

// A number outside the table is read as 0, so the result can index loc_languages directly, as
// Loc_Init does.
int Loc_GetLanguage()
{
    const int index = Dvar_GetInt(loc_language);
    return index >= 0 && index < LOC_LANGUAGE_COUNT ? index : 0;
}

const char *Loc_GetLanguageName(int index)
{
    return index >= 0 && index < LOC_LANGUAGE_COUNT ? loc_languages[index].name : loc_languages[0].name;
}

// An unknown name still writes 0 to indexOut, so the return value is what tells it from a real
// match on entry 0.
bool Loc_LanguageIndexFromName(const char *name, int *indexOut)
{
    for (int i = 0; i < LOC_LANGUAGE_COUNT; i++)
    {
        if (!I_CompareCaseless(name, loc_languages[i].name))
        {
            *indexOut = i;
            return true;
        }
    }
    *indexOut = 0;
    return false;
}

// Searches upward from the requested index and wraps at the end: with 15 languages, an unavailable
// 13 leads to 14, then 0, 1 and so on. The result is also 0 when nothing is available, so it does
// not prove that entry 0 has assets. Until Loc_Init has run, each entry counts as unavailable.
int Loc_FindAvailableLanguage(int index)
{
    if (index >= 0 && index < LOC_LANGUAGE_COUNT && loc_languages[index].available)
        return index;
    int start = index >= 0 && index < LOC_LANGUAGE_COUNT ? index : 0;
    for (int k = 0; k < LOC_LANGUAGE_COUNT; k++)
    {
        int candidate = (start + k) % LOC_LANGUAGE_COUNT;
        if (loc_languages[candidate].available)
            return candidate;
    }
    return 0;
}

// Not the same set as the multi-byte languages: korean (8) and thai (12) set that flag but are
// treated here as using spaces.
bool Loc_LanguageUsesWordSpaces()
{
    int language = Loc_GetLanguage();
    return language != 9 && language != 10 && language != 11;
}

int Loc_IsMultiByteLanguage() { return loc_multiByte; }

// --- Translation ---------------------------------------------------------------------

const char *Loc_LookupReference(const char *reference)
{
    if (Com_UsingFastFiles())
    {
        XAssetHeader header = DB_LookupXAssetHeader(ASSET_TYPE_LOCALIZE_ENTRY, reference, false);
        return header.localize ? header.localize->value : nullptr;
    }
    return Loc_FindString(reference);
}

// Passes a failed lookup on as null, unlike Loc_TranslateReference, so the caller has to expect
// it. References shorter than 2 characters come back as they are.
const char *Loc_TranslateIfEnabled(const char *reference)
{
    if (Loc_TranslationOn() && std::strlen(reference) >= 2)
        return Loc_LookupReference(reference);
    return reference;
}

const char *Loc_TranslateReference(const char *reference)
{
    if (!Loc_TranslationOn() || std::strlen(reference) < 2)
        return reference;
    const char *translation = Loc_LookupReference(reference);
    if (translation)
        return translation;
    // With warnings off a failure is silent and the caller gets the reference itself; with
    // warnings on the reference is wrapped in a marker, so that the gap shows wherever the text is
    // displayed.
    if (!Dvar_GetBool(loc_warnings))
    {
        I_CopyBounded(loc_referenceBuffer, reference, sizeof(loc_referenceBuffer));
        return loc_referenceBuffer;
    }
    if (Dvar_GetBool(loc_warningsAsErrors))
        Com_RaiseError(ERR_LOCALIZATION, "Could not translate exe string \"%s\"", reference);
    Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: Could not translate exe string \"%s\"\n", reference);
    Com_FormatBuffer(loc_referenceBuffer, sizeof(loc_referenceBuffer), "^1UNLOCALIZED(^7%s^1)^7", reference);
    return loc_referenceBuffer;
}

// Reads the message as segments parted by control bytes: LOC_KEY_BYTE turns translation on,
// LOC_LITERAL_BYTE turns it off, and LOC_VALUE_BYTE marks a value. The result is null only when
// quiet is 1 and a segment has no translation; a null message gives an empty string.
const char *Loc_TranslateMessage(const char *message, const char *context, int quiet)
{
    loc_lastTranslation = (loc_lastTranslation + 1) % LOC_TRANSLATION_RING;
    char *out = loc_translations[loc_lastTranslation];
    std::memset(out, 0, LOC_TRANSLATION_SIZE);
    if (!message)
        return out;
    if (!context)
        context = "";

    int outLength = 0;
    int pendingPlaceholders = 0;
    int nextNumber = 1;
    bool valuesMarked = false;
    // Translation is on at the start, so a message without control bytes is looked up as one
    // reference.
    bool translateNext = true;
    bool isValue = false;
    const char *cursor = message;

    while (*cursor)
    {
        const char *end = cursor;
        while (*end && *end != LOC_KEY_BYTE && *end != LOC_LITERAL_BYTE && *end != LOC_VALUE_BYTE)
            end++;

        if (end > cursor)
        {
            char segment[LOC_TRANSLATION_SIZE];
            int segmentLength = Loc_CopySegment(segment, cursor, static_cast<int>(end - cursor));
            if (translateNext && Loc_TranslationOn() && segmentLength >= 2)
            {
                const char *translation = Loc_LookupReference(segment);
                if (translation)
                {
                    segmentLength = Loc_CopySegment(segment, translation, static_cast<int>(std::strlen(translation)));
                }
                else
                {
                    if (Dvar_GetBool(loc_warnings))
                    {
                        if (Dvar_GetBool(loc_warningsAsErrors) && quiet != 1)
                            Com_RaiseError(ERR_LOCALIZATION, "Could not translate part of %s: \"%s\"", context,
                                           segment);
                        Com_PrintWarningToChannel(
                            CON_CHANNEL_SYSTEM, "WARNING: Could not translate part of %s: \"%s\"\n", context, segment);
                        // A separate buffer is needed because the marker is formatted from
                        // segment, which the copy then overwrites.
                        char marked[LOC_TRANSLATION_SIZE];
                        Com_FormatBuffer(marked, sizeof(marked), "^1UNLOCALIZED(^7%s^1)^7", segment);
                        segmentLength = Loc_CopySegment(segment, marked, static_cast<int>(std::strlen(marked)));
                    }
                    // Applies with warnings off as well. The ring slot taken above stays used up.
                    if (quiet == 1)
                        return nullptr;
                }
            }

            // An overlong result is reported, and the append or fill below then cuts it to the
            // buffer.
            if (outLength + segmentLength >= LOC_TRANSLATION_SIZE)
            {
                if (Dvar_GetBool(loc_warnings) && Dvar_GetBool(loc_warningsAsErrors) && quiet != 1)
                    Com_RaiseError(ERR_DROP, "%s too long when translated: \"%s\"", context, message);
                Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s too long when translated: \"%s\"\n", context, message);
            }

            if (segmentLength > 2)
            {
                for (int i = 0; i + 2 < segmentLength; i++)
                {
                    if (!Loc_IsPlaceholderAt(segment, i))
                        continue;
                    if (isValue)
                    {
                        // A value's own placeholders are never filled.
                        segment[i] = LOC_VALUE_BYTE;
                        valuesMarked = true;
                    }
                    else
                    {
                        pendingPlaceholders++;
                    }
                }
            }

            // The first segment is appended even if it has placeholders, as there is no output to
            // fill yet. With "&&1 shot &&2" followed by the segments "Al" and "Bo", two
            // placeholders are pending; "Al" replaces &&1 and moves nextNumber to 2, then "Bo"
            // replaces &&2, giving "Al shot Bo".
            if (!pendingPlaceholders || !outLength)
            {
                Loc_AppendSegment(out, &outLength, segment, segmentLength);
            }
            else
            {
                bool filled = false;
                for (int i = 0; i + 2 < outLength; i++)
                {
                    if (!Loc_IsPlaceholderAt(out, i))
                        continue;
                    int digit = out[i + 2] - '0';
                    if (digit == 0)
                    {
                        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s cannot have &&0 as conversion format: \"%s\"\n",
                                           context, message);
                        continue;
                    }
                    if (digit != nextNumber)
                        continue;
                    Loc_FillPlaceholder(out, &outLength, i, segment, segmentLength);
                    nextNumber = digit + 1;
                    pendingPlaceholders--;
                    filled = true;
                    break;
                }
                // A segment with no placeholder of the expected number (after
                // "&&0", a repeated or skipped number) is appended.
                if (!filled)
                    Loc_AppendSegment(out, &outLength, segment, segmentLength);
            }
        }

        cursor = end;
        if (*cursor == LOC_KEY_BYTE || *cursor == LOC_LITERAL_BYTE)
        {
            // Holds until the next key or literal byte. A lone value byte leaves it alone, so a
            // value that follows a key segment is still looked up.
            translateNext = *cursor == LOC_KEY_BYTE;
            cursor++;
            isValue = *cursor == LOC_VALUE_BYTE;
            if (isValue)
                cursor++;
        }
        else if (*cursor == LOC_VALUE_BYTE)
        {
            isValue = true;
            cursor++;
        }
    }

    // The marks had to stay during the loop so that later segments could not fill a value's own
    // placeholders. They become '%' here: "&&1" inside a value comes out as "%&1".
    if (valuesMarked)
    {
        for (int i = 0; i < outLength; i++)
        {
            if (out[i] == LOC_VALUE_BYTE)
                out[i] = '%';
        }
    }
    return out;
}
