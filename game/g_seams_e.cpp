// Operations of the precache built-ins that the player weapon methods call,
// with the least behaviour those methods need until they are built.
#include "game/g_local.h"

#include "script/script.h"
#include "universal/com_string.h"

// SEAM(game): the weapon-name check of the precache built-ins.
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
