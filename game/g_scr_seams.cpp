// Least-behaviour handlers of the built-ins whose families are not built
// yet: each reads nothing and pushes nothing, so the script sees undefined;
// methods make the object check their family makes first.  A family's source
// takes its handlers out of these lists as it defines them.
#include "game/g_scr_local.h"

#include "script/script.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <string>

#define FUNCTION_SEAM(handler)                                                                                         \
    void handler() {}
#define ENTITY_METHOD_SEAM(handler)                                                                                    \
    void handler(uint32_t entref, int) { G_MethodEntity(entref); }
#define PLAYER_METHOD_SEAM(handler)                                                                                    \
    void handler(uint32_t entref, int) { G_MethodPlayer(entref); }

// SEAM(game): "iprintln" prints its arguments as one line on the server
// console until the message built-ins show it to the players.
void GScr_IPrintLn()
{
    std::string line;
    for (int i = 0; i < Scr_ArgCount(0); i++)
        line += Scr_ArgDebugText(i, 0);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", line.c_str());
}

// SEAM(game): built-in functions: script messages, prints and dvars.
FUNCTION_SEAM(GScr_CreatePrintChannel)
FUNCTION_SEAM(GScr_SetPrintChannel)
FUNCTION_SEAM(GScr_Print)
FUNCTION_SEAM(GScr_PrintLn)
FUNCTION_SEAM(GScr_IPrintLnBold)
FUNCTION_SEAM(GScr_Print3d)
FUNCTION_SEAM(GScr_Line)
FUNCTION_SEAM(GScr_LineList)
FUNCTION_SEAM(GScr_Assert)
FUNCTION_SEAM(GScr_AssertEx)
FUNCTION_SEAM(GScr_AssertMsg)
FUNCTION_SEAM(GScr_GetDvar)
FUNCTION_SEAM(GScr_GetDvarInt)
FUNCTION_SEAM(GScr_GetDvarFloat)
FUNCTION_SEAM(GScr_SetDvar)
FUNCTION_SEAM(GScr_Announcement)
FUNCTION_SEAM(GScr_ClientAnnouncement)
FUNCTION_SEAM(GScr_LogPrint)
FUNCTION_SEAM(GScr_MakeDvarServerInfo)
FUNCTION_SEAM(GScr_AllClientsPrint)
FUNCTION_SEAM(GScr_ClientPrint)


// SEAM(game): built-in functions: precache and config-string registrations.
FUNCTION_SEAM(GScr_PrecacheTurret)
FUNCTION_SEAM(GScr_PrecacheModel)
FUNCTION_SEAM(GScr_PrecacheShellShock)
FUNCTION_SEAM(GScr_PrecacheItem)
FUNCTION_SEAM(GScr_PrecacheShader)
FUNCTION_SEAM(GScr_PrecacheString)
FUNCTION_SEAM(GScr_LoadFx)
FUNCTION_SEAM(GScr_PrecacheMenu)
FUNCTION_SEAM(GScr_PrecacheStatusIcon)
FUNCTION_SEAM(GScr_PrecacheHeadIcon)
FUNCTION_SEAM(GScr_PrecacheLocationSelector)
FUNCTION_SEAM(GScr_ClientSysRegister)
FUNCTION_SEAM(GScr_ClientSysSetState)



// SEAM(game): the bomb launch method.
