// Operations of other game code that the hud element methods call, with
// the least behaviour they need until they are built.
#include "game/g_local.h"

#include "script/script.h"
#include "universal/com_string.h"

#include <cstring>

// SEAM(game): the message composer joins localization keys (0x14 between
// pieces) and plain texts (each behind 0x15) without checking their
// characters; entities are not named yet.
void G_ValidateLocalizedArg(int first, int last, const char *label, char *out, int size)
{
    int p = 0;
    for (int arg = first; arg <= last; arg++)
    {
        const bool key = Scr_ArgType(arg, 0) == VAR_LOCALIZED_STRING;
        const char *text = key ? Scr_ArgLocString(arg, 0) : Scr_ArgString(arg, 0);
        const int length = static_cast<int>(std::strlen(text));
        if (p + length + 1 >= size)
        {
            Scr_RaiseArgError(arg, Com_FormatTemp("%s is too long. Max length is %i\n", label, size), 0);
            return;
        }
        if (key && p > 0)
            out[p++] = 0x14;
        else if (!key && length)
            out[p++] = 0x15;
        std::memcpy(out + p, text, static_cast<size_t>(length));
        p += length;
    }
    out[p] = 0;
}
