// Localization: the current language and the table of the fifteen languages,
// translation of localization references and of whole messages, the ".str"
// string files read into the string table, and the multi-byte character
// helpers of the Asian languages.
//
// A message is made of segments separated by control bytes: LOC_KEY_BYTE
// opens a reference to translate, LOC_LITERAL_BYTE literal text and
// LOC_VALUE_BYTE a parameter value, which fills the next numbered placeholder
// ("&&1" to "&&9") of the text translated so far.
#pragma once

#include "universal/base.h"

constexpr int LOC_LANGUAGE_COUNT = 15;
constexpr int LOC_TRANSLATION_SIZE = 1024;  // one translated message, terminator included
constexpr int LOC_TRANSLATION_RING = 10;    // a result stays valid for ten further translations

constexpr char LOC_KEY_BYTE = 0x14;
constexpr char LOC_LITERAL_BYTE = 0x15;
constexpr char LOC_VALUE_BYTE = 0x16;

// --- Languages and dvars -------------------------------------------------------

// Declares loc_language, loc_forceEnglish, loc_translate, loc_warnings and
// loc_warningsAsErrors, then applies the current language.
void Loc_RegisterDvars();
struct DvarRecord;
extern const DvarRecord *loc_warnings;
extern const DvarRecord *loc_warningsAsErrors;
// Marks the languages that have localized entries in the search path,
// settles the current language on an available one and loads the ".str"
// files.
void Loc_Init();
// The value of loc_language (0 to 14).
int Loc_GetLanguage();
// The name of a language index; "english" outside 0 to 14.
const char *Loc_GetLanguageName(int index);
// True and the index when name is a language name (ignoring case); else
// false and 0.
bool Loc_LanguageIndexFromName(const char *name, int *indexOut);
// index when it is available, else the next available one (wrapping), else 0.
int Loc_FindAvailableLanguage(int index);
// False for the languages written without spaces between words.
bool Loc_LanguageUsesWordSpaces();
int Loc_IsMultiByteLanguage();

// --- Translation ---------------------------------------------------------------

// The translation of one reference (from the zones' localize assets with
// useFastFile on, else from the string table), or null.
const char *Loc_LookupReference(const char *reference);
// With translation on and a reference of two characters or more, its lookup
// (null when it has none); otherwise the reference itself.
const char *Loc_TranslateIfEnabled(const char *reference);
// Like Loc_TranslateIfEnabled but never null: a reference without translation
// comes back as itself, or marked "^1UNLOCALIZED(...)" while loc_warnings is on.
const char *Loc_TranslateReference(const char *reference);
// Translates a whole message into the next ring buffer; context names the
// message in warnings.  With quiet set, null when any part has no
// translation.  The result is cut to LOC_TRANSLATION_SIZE - 1 characters.
const char *Loc_TranslateMessage(const char *message, const char *context, int quiet);

// --- Characters ------------------------------------------------------------------

// One character of the current language's encoding: a double-byte code
// (size 2) or the byte c1 (size 1).  isPunctuationOut may be null.
int Loc_DecodeChar(int c1, int c2, int *sizeOut, int *isPunctuationOut);
int Loc_ReadCharAdvance(const char **cursor, int *isPunctuationOut);
int Loc_ReadCharBack(const char **cursor, int *isPunctuationOut);
// The number of shown characters: colour codes and line breaks do not count.
int Loc_CountPrintableChars(const char *text);
int Loc_KoreanGlyphIndex(int code);
int Loc_TaiwaneseGlyphIndex(int code);
int Loc_JapaneseGlyphIndex(int code);
int Loc_ChineseGlyphIndex(int code);

// --- String files ------------------------------------------------------------------
// Error texts are returned in Com_FormatTemp buffers.

void Loc_StartupStrings();
void Loc_ShutdownStrings();
void Loc_ResetStrings();
// Empties the string table and loads every ".str" file under
// "localizedstrings"; the first error stops the load and is returned (null
// when all loaded).
const char *Loc_LoadStringFiles(bool forceEnglish);
const char *Loc_LoadStringFile(const char *path, bool forceEnglish);
// The text of a key (file prefix, '_', reference); null when absent.
const char *Loc_FindString(const char *key);
// The ';'-terminated paths of the ".str" files below folder (deepest
// folders first) into list (size bytes); returns their number.
int Loc_ListStringFiles(const char *folder, char *list, int size);
