// Icon lookups of the precache built-ins, with the least behaviour the
// player fields need until those built-ins are built.
#include "game/g_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_string.h"

namespace
{
// The 1-based slot of the name among count config strings from first, or 0
// with "<label> '<name>' was not precached" when no slot holds it.
int IconIndex(const char *name, int first, int count, const char *label)
{
    if (!name[0])
        return 0;
    for (int i = 0; i < count; i++)
    {
        if (!I_CompareCaseless(SV_ConfigstringText(first + i), name))
            return i + 1;
    }
    Scr_RaiseServerError(Com_FormatTemp("%s '%s' was not precached\n", label, name), false);
    return 0;
}
}  // namespace

// SEAM(game): the icon slots are read as the precache built-ins will fill them.
int G_StatusIconIndex(const char *name) { return IconIndex(name, CS_STATUS_ICONS, MAX_STATUS_ICONS, "Status icon"); }

// SEAM(game): as above, for head icons.
int G_HeadIconIndex(const char *name) { return IconIndex(name, CS_HEAD_ICONS, MAX_HEAD_ICONS, "Head icon"); }
