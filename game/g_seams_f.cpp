// Operations of the precache, message and level-presentation built-ins that
// the player methods commanding the client call, with the least behaviour
// those methods need until their own families are built.
#include "game/g_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_string.h"

// SEAM(game): the menu slots are read as "precachemenu" fills them.
int G_MenuIndex(const char *name)
{
    for (int i = 0; i < MAX_SCRIPT_MENUS; i++)
    {
        if (!I_CompareCaseless(SV_ConfigstringText(CS_SCRIPT_MENUS + i), name))
            return i;
    }
    Scr_RaiseServerError(Com_FormatTemp("Menu '%s' was not precached\n", name), false);
    return 0;
}

// SEAM(game): the location-selector slots (config strings 1347 to 1349) are
// read as "precachelocationselector" fills them.
int G_LocationSelectorIndex(const char *name)
{
    if (!name[0])
        return 0;
    for (int i = 0; i < 3; i++)
    {
        if (!I_CompareCaseless(SV_ConfigstringText(1347 + i), name))
            return i + 1;
    }
    Scr_RaiseServerError(Com_FormatTemp("Location selector '%s' was not precached\n", name), false);
    return 0;
}

// SEAM(game): the player's print composes its arguments and sends them with
// the prefix, unreliably.
void G_PlayerPrintMessage(int clientNum, int prefix)
{
    char message[1024];
    G_ValidateLocalizedArg(0, Scr_ArgCount(0) - 1, "Game Message", message, sizeof(message));
    SV_SendGameCommand(clientNum, 0, Com_FormatTemp("%c \"%s\"", prefix, message));
}

// SEAM(game): no minimap is set until "setminimap" is built.
float G_MinimapHeight() { return 0.0f; }
