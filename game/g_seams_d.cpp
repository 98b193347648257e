// Operations of other game code that the weapon queries call, with the
// behaviour they need until they are built.
#include "game/g_local.h"

#include "script/script.h"
#include "universal/com_string.h"

// SEAM(game): the weapon-index check of the precache functions.
void G_ScriptWeaponIndex(int weaponIndex, const char *name)
{
    if (weaponIndex)
        return;
    if (!I_CompareCaseless(name, "none"))
    {
        Scr_RaiseArgError(0, Com_FormatTemp("Weapon name \"%s\" is not valid.\n", name), 0);
        return;
    }
    Scr_RaiseArgError(
        0,
        Com_FormatTemp("Unknown weapon name \"%s\": script may need to call PreCacheItem(\"%s\") during level init.\n",
                       name, name),
        0);
}
