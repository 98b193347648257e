// Localized strings.
#pragma once

void Loc_Init();
// Translates a whole message into a rotating buffer; with quiet set, null
// when any part has no translation.
const char *Loc_TranslateMessage(const char *message, const char *context, int quiet);
void Loc_RegisterDvars();
void Loc_StartupStrings();
void Loc_ShutdownStrings();
// The value of loc_language (0 to 14).
int Loc_GetLanguage();
// The name of a language index; "english" outside 0 to 14.
const char *Loc_GetLanguageName(int index);
// True and the index when name is a language name (ignoring case); else
// false and 0.
bool Loc_LanguageIndexFromName(const char *name, int *indexOut);
