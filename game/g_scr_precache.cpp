// What the level scripts announce they will use: the precache built-ins
// (models, materials, localized strings, weapons, shell shocks, turrets and
// effects, registered only while the level initialises), the small name
// tables scripts fill at any time (menus, player status and head icons,
// location selectors), the client systems and their states, and the look-ups
// that turn a precached name into its index.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_client_local.h"

#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/info_string.h"

#include <cstring>

namespace
{
constexpr int SERVER_INSTANCE = 0;
// Slots "clientsysregister" fills; the last of MAX_CLIENT_SYSTEMS stays empty.
constexpr int REGISTERED_CLIENT_SYSTEMS = 8;
// The longest state text "clientsyssetstate" sends.
constexpr int CLIENT_SYSTEM_STATE_MAX_CHARS = 1023;
// Game commands every client gets, however full its queue.
constexpr int GAME_COMMAND_RELIABLE = 1;

// Raises the built-in's message once the level no longer initialises (the
// scripts' first wait has passed); true when raised.
bool RefuseAfterInit(const char *message)
{
    if (level.initializing)
        return false;
    Scr_RaiseServerError(message, false);
    return true;
}

// The slot (0 .. count - 1) of a config string of the range equal to the
// name ignoring case, or -1.
int FindNameInRange(const char *name, int first, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (!I_CompareCaseless(SV_ConfigstringText(first + i), name))
            return i;
    }
    return -1;
}

// Stores argument 0 in the first empty config string of the range; a name
// already there is a developer notice, a full range an error.
void PrecacheIntoTable(int first, int count, const char *twiceFormat, const char *fullFormat)
{
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (FindNameInRange(name, first, count) >= 0)
    {
        Com_PrintDeveloperToChannel(CON_CHANNEL_PARSERSCRIPT, twiceFormat, name);
        return;
    }
    for (int i = 0; i < count; i++)
    {
        if (!SV_ConfigstringText(first + i)[0])
        {
            SV_SetConfigstring(first + i, name);
            return;
        }
    }
    Scr_RaiseServerError(Com_FormatTemp(fullFormat, count), false);
}

// The 1-based slot of a precached icon or selector name, 0 for the empty
// name; "<label> '<name>' was not precached" for any other.
int NamedSlotIndex(const char *name, int first, int count, const char *label)
{
    if (!name[0])
        return 0;
    const int slot = FindNameInRange(name, first, count);
    if (slot < 0)
    {
        Scr_RaiseServerError(Com_FormatTemp("%s '%s' was not precached\n", label, name), false);
        return 0;
    }
    return slot + 1;
}
}  // namespace

// --- Index look-ups -------------------------------------------------------------------

int G_MenuIndex(const char *name)
{
    const int slot = FindNameInRange(name, CS_SCRIPT_MENUS, MAX_SCRIPT_MENUS);
    if (slot < 0)
    {
        Scr_RaiseServerError(Com_FormatTemp("Menu '%s' was not precached\n", name), false);
        return 0;
    }
    return slot;
}

int G_StatusIconIndex(const char *name)
{
    return NamedSlotIndex(name, CS_STATUS_ICONS, MAX_STATUS_ICONS, "Status icon");
}

int G_HeadIconIndex(const char *name) { return NamedSlotIndex(name, CS_HEAD_ICONS, MAX_HEAD_ICONS, "Head icon"); }

int G_LocationSelectorIndex(const char *name)
{
    return NamedSlotIndex(name, CS_LOCATION_SELECTORS, MAX_LOCATION_SELECTORS, "Location selector");
}

void G_ScriptWeaponIndex(int weaponIndex, const char *name)
{
    if (weaponIndex)
        return;
    if (!I_CompareCaseless(name, "none"))
        Scr_RaiseArgError(0, Com_FormatTemp("Weapon name \"%s\" is not valid.\n", name), SERVER_INSTANCE);
    else
        Scr_RaiseArgError(
            0,
            Com_FormatTemp(
                "Unknown weapon name \"%s\": script may need to call PreCacheItem(\"%s\") during level init.\n", name,
                name),
            SERVER_INSTANCE);
}

// --- Precache while the level initialises -----------------------------------------------

void GScr_PrecacheModel()
{
    if (RefuseAfterInit("precacheModel must be called before any wait statements in the gametype or level script\n"))
        return;
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (!name[0])
    {
        Scr_RaiseArgError(0, "Model name string is empty", SERVER_INSTANCE);
        return;
    }
    G_ModelIndex(name);
}

void GScr_PrecacheShader()
{
    if (RefuseAfterInit("precacheShader must be called before any wait statements in the gametype or level script\n"))
        return;
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (!name[0])
    {
        Scr_RaiseArgError(0, "Shader name string is empty", SERVER_INSTANCE);
        return;
    }
    G_MaterialConfigIndex(name);
}

void GScr_PrecacheString()
{
    if (RefuseAfterInit("precacheString must be called before any wait statements in the gametype or level script\n"))
        return;
    const char *key = Scr_ArgLocString(0, SERVER_INSTANCE);
    if (key[0])
        G_LocalizedStringConfigIndex(key);
}

void GScr_PrecacheItem()
{
    if (RefuseAfterInit("precacheItem must be called before any wait statements in the gametype or level script\n"))
        return;
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (!BG_WeaponItemEntryByName(name, 0))
        Scr_RaiseArgError(0, Com_FormatTemp("unknown item '%s'", name), SERVER_INSTANCE);
}

void GScr_PrecacheShellShock()
{
    if (RefuseAfterInit(
            "precacheShellShock must be called before any wait statements in the gametype or level script\n"))
        return;
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    const int index = G_ShellshockConfigIndex(name);
    if (!BG_LoadShellshockFile(name))
    {
        Com_RaiseError(ERR_DROP, "\025couldn't find shell shock '%s' -- see console\n", name);
        return;
    }
    BG_ParseShellshockParams(BG_ShellshockRecord(index));
}

void GScr_PrecacheTurret()
{
    if (RefuseAfterInit("precacheTurret must be called before any wait statements in the level script\n"))
        return;
    G_FindOrRegisterWeapon(Scr_ArgString(0, SERVER_INSTANCE));
}

void GScr_LoadFx()
{
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (!std::strncmp(name, "fx/", 3))
    {
        Scr_RaiseArgError(0, "effect name should start after the 'fx' folder.", SERVER_INSTANCE);
        return;
    }
    const int index = G_EffectConfigIndex(name);
    if (!index && !level.initializing)
    {
        Scr_RaiseServerError(
            "loadFx must be called before any wait statements in the level script, or on an already loaded effect\n",
            false);
        return;
    }
    Scr_PushInt(index, SERVER_INSTANCE);
}

// --- Name tables filled at any time ----------------------------------------------------

void GScr_PrecacheMenu()
{
    PrecacheIntoTable(CS_SCRIPT_MENUS, MAX_SCRIPT_MENUS, "Script tried to precache the menu '%s' more than once\n",
                      "Too many menus precached. Max allowed menus is %i");
}

void GScr_PrecacheStatusIcon()
{
    PrecacheIntoTable(CS_STATUS_ICONS, MAX_STATUS_ICONS,
                      "Script tried to precache the player status icon '%s' more than once\n",
                      "Too many player status icons precached. Max allowed is %i");
}

void GScr_PrecacheHeadIcon()
{
    PrecacheIntoTable(CS_HEAD_ICONS, MAX_HEAD_ICONS,
                      "Script tried to precache the player head icon '%s' more than once\n",
                      "Too many player head icons precached. Max allowed is %i");
}

void GScr_PrecacheLocationSelector()
{
    PrecacheIntoTable(CS_LOCATION_SELECTORS, MAX_LOCATION_SELECTORS,
                      "Script tried to precache the location selector '%s' more than once\n",
                      "Too many location selectors precached. Max allowed is %i");
}

// --- Client systems ---------------------------------------------------------------------

void GScr_ClientSysRegister()
{
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    for (int slot = 0; slot < REGISTERED_CLIENT_SYSTEMS; slot++)
    {
        char info[MAX_INFO_STRING];
        SV_GetConfigstring(CS_CLIENT_SYSTEMS + slot, info, sizeof(info));
        if (!info[0] || !I_CompareCaseless(Info_ValueForKey(info, "n"), name))
        {
            Info_SetValueForKey(info, "n", name);
            SV_SetConfigstring(CS_CLIENT_SYSTEMS + slot, info);
            Scr_PushInt(slot, SERVER_INSTANCE);
            return;
        }
    }
    Scr_PushInt(-1, SERVER_INSTANCE);
}

void GScr_ClientSysSetState()
{
    const int slot = Scr_ArgInt(0, SERVER_INSTANCE);
    const int lastSlot = MAX_CLIENT_SYSTEMS - 1;
    if (slot < 0 || slot > lastSlot)
    {
        Scr_RaiseServerError(
            Com_FormatTemp("ClientSysSetState - state index (%i) out of bounds (0 - %i)", slot, lastSlot), true);
        return;
    }
    char info[MAX_INFO_STRING];
    SV_GetConfigstring(CS_CLIENT_SYSTEMS + slot, info, sizeof(info));
    if (!info[0])
    {
        Scr_RaiseServerError(
            Com_FormatTemp("ClientSysSetState - state index (%i) unregistered.  Use ClientSysRegister first.", slot),
            true);
        return;
    }
    char state[CLIENT_SYSTEM_STATE_MAX_CHARS + 1];
    I_CopyBounded(state, Scr_ArgString(1, SERVER_INSTANCE), sizeof(state));
    for (char *c = state; *c; c++)
    {
        if (*c == ' ')
            *c = '!';
    }
    Info_SetValueForKey(info, "s", state);
    SV_SendGameCommand(-1, GAME_COMMAND_RELIABLE, Com_FormatTemp("%c %i %s", CMD_CLIENT_SYSTEM_STATE, slot, info));
}
