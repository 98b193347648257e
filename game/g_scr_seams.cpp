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


// SEAM(game): built-in functions: effects, bullet traces and vector normalising.
FUNCTION_SEAM(GScr_BulletTrace)
FUNCTION_SEAM(GScr_VectorNormalize)
FUNCTION_SEAM(GScr_PlayFx)
FUNCTION_SEAM(GScr_PlayLoopedFx)
FUNCTION_SEAM(GScr_SpawnFx)


// SEAM(game): player effect, state and statistic methods of the entity table.
ENTITY_METHOD_SEAM(ScriptEntCmd_getammocount)
ENTITY_METHOD_SEAM(ScriptEntCmd_shellshock)
ENTITY_METHOD_SEAM(ScriptEntCmd_stopshellshock)
ENTITY_METHOD_SEAM(ScriptEntCmd_setdepthoffield)
ENTITY_METHOD_SEAM(ScriptEntCmd_setburn)
ENTITY_METHOD_SEAM(ScriptEntCmd_setelectrified)
ENTITY_METHOD_SEAM(ScriptEntCmd_settransported)
ENTITY_METHOD_SEAM(ScriptEntCmd_needsrevive)
ENTITY_METHOD_SEAM(ScriptEntCmd_isinsecondchance)
ENTITY_METHOD_SEAM(ScriptEntCmd_starttanning)
ENTITY_METHOD_SEAM(ScriptEntCmd_stopburning)
ENTITY_METHOD_SEAM(ScriptEntCmd_setviewmodeldepthoffield)
ENTITY_METHOD_SEAM(ScriptEntCmd_viewkick)
ENTITY_METHOD_SEAM(ScriptEntCmd_visionsetlerpratio)
ENTITY_METHOD_SEAM(ScriptEntCmd_startpoisoning)
ENTITY_METHOD_SEAM(ScriptEntCmd_stoppoisoning)
ENTITY_METHOD_SEAM(ScriptEntCmd_isflared)
ENTITY_METHOD_SEAM(ScriptEntCmd_ispoisoned)
ENTITY_METHOD_SEAM(ScriptEntCmd_getstat)
ENTITY_METHOD_SEAM(ScriptEntCmd_setstat)
ENTITY_METHOD_SEAM(ScriptEntCmd_setstatlbbyname)
ENTITY_METHOD_SEAM(ScriptEntCmd_removeplayerfromstatslb)
ENTITY_METHOD_SEAM(ScriptEntCmd_setmovespeedscale)
ENTITY_METHOD_SEAM(ScriptEntCmd_getcorpseanim)


// SEAM(game): turret, missile, item, ragdoll, actor-spawner and light-cone methods.
ENTITY_METHOD_SEAM(ScriptEntCmd_setrightarc)
ENTITY_METHOD_SEAM(ScriptEntCmd_setleftarc)
ENTITY_METHOD_SEAM(ScriptEntCmd_settoparc)
ENTITY_METHOD_SEAM(ScriptEntCmd_setbottomarc)
ENTITY_METHOD_SEAM(ScriptEntCmd_detonate)
ENTITY_METHOD_SEAM(ScriptEntCmd_ismartyrdomgrenade)
ENTITY_METHOD_SEAM(ScriptEntCmd_missile_settarget)
ENTITY_METHOD_SEAM(ScriptEntCmd_startragdoll)
ENTITY_METHOD_SEAM(ScriptEntCmd_isragdoll)
ENTITY_METHOD_SEAM(ScriptEntCmd_launchragdoll)
ENTITY_METHOD_SEAM(ScriptEntCmd_launchvehicle)
ENTITY_METHOD_SEAM(ScriptEntCmd_itemweaponsetammo)
ENTITY_METHOD_SEAM(ScriptEntCmd_setlightfovrange)
ENTITY_METHOD_SEAM(ScriptEntCmd_spawnactor)
ENTITY_METHOD_SEAM(ScriptEntCmd_makegrenadedud)

// SEAM(game): player sight trace and light methods.
ENTITY_METHOD_SEAM(ScriptEntCmd_playersighttrace)
ENTITY_METHOD_SEAM(ScriptEntCmd_setlightcolor)
ENTITY_METHOD_SEAM(ScriptEntCmd_getlightcolor)
ENTITY_METHOD_SEAM(ScriptEntCmd_setlightintensity)
ENTITY_METHOD_SEAM(ScriptEntCmd_getlightintensity)
ENTITY_METHOD_SEAM(ScriptEntCmd_setlightradius)
ENTITY_METHOD_SEAM(ScriptEntCmd_getlightradius)
ENTITY_METHOD_SEAM(ScriptEntCmd_getlightfovinner)
ENTITY_METHOD_SEAM(ScriptEntCmd_getlightfovouter)
ENTITY_METHOD_SEAM(ScriptEntCmd_setlightexponent)
ENTITY_METHOD_SEAM(ScriptEntCmd_getlightexponent)

// SEAM(game): the bomb launch method.
