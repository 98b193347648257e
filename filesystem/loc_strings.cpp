// Stand-in for localized strings until they are built: no string file is
// loaded.
#include "filesystem/loc.h"

void Loc_Init() {}

// No string is loaded, so nothing translates.
const char *Loc_TranslateMessage(const char *message, const char *context, int quiet)
{
    (void)context;
    return quiet ? nullptr : message;
}

// Least behaviour for the file system until localization is built: the
// language table, and the current language read from loc_language.
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstdlib>

namespace
{
const char *const loc_languageNames[15] = {"english", "french",   "german",  "italian", "spanish",
                                           "british", "russian",  "polish",  "korean",  "taiwanese",
                                           "japanese", "chinese", "thai",    "leet",    "czech"};
} // namespace

void Loc_RegisterDvars() {}

void Loc_StartupStrings() {}

void Loc_ShutdownStrings() {}

int Loc_GetLanguage()
{
    const DvarRecord *language = Dvar_Lookup("loc_language");
    if (!language)
        return 0;
    int index = language->type == DVAR_TYPE_INT ? language->current.integer : std::atoi(Dvar_CurrentText(language));
    return index >= 0 && index < 15 ? index : 0;
}

const char *Loc_GetLanguageName(int index) { return index >= 0 && index < 15 ? loc_languageNames[index] : loc_languageNames[0]; }

bool Loc_LanguageIndexFromName(const char *name, int *indexOut)
{
    for (int i = 0; i < 15; i++)
    {
        if (!I_CompareCaseless(name, loc_languageNames[i]))
        {
            *indexOut = i;
            return true;
        }
    }
    *indexOut = 0;
    return false;
}

// Stand-in for the sound-alias lists until they are built: no alias file is
// read and no zone holds sound assets.
#include "filesystem/fs.h"

SoundAliasList *Com_FindSoundAliasList(const char *) { return nullptr; }

SoundAliasList *Com_FindSoundAliasAsset(const char *) { return nullptr; }
