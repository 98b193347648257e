// The game's built-in script functions and methods: their tables, the
// look-ups the script compiler asks by name, the object checks every method
// makes, and the built-ins that do nothing.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"

#include "ai/ai.h"
#include "script/script.h"
#include "universal/com_string.h"
#include "vehicles/vehicles.h"

#include <cstring>

// Each row pairs a script name with its handler and a developer mark, which G_FindScriptFunction
// passes back: "println" gives GScr_PrintLn with 1, "iprintln" gives GScr_IPrintLn with 0. Names
// are compared with strcmp, so a new row needs the exact spelling and case the look-up is asked
// with; the rows here are all lower case. Row order matters only for a repeated name, where the
// upper row wins. Rows on GScr_DoNothing keep a name resolvable without any effect; without its
// row, such a name would come back as null.
const BuiltinDef<BuiltinFunctionHandler> scriptFunctionTable[] = {
    {"createprintchannel", GScr_CreatePrintChannel, 1},
    {"setprintchannel", GScr_SetPrintChannel, 1},
    {"print", GScr_Print, 1},
    {"println", GScr_PrintLn, 1},
    {"iprintln", GScr_IPrintLn, 0},
    {"iprintlnbold", GScr_IPrintLnBold, 0},
    {"print3d", GScr_Print3d, 1},
    {"line", GScr_Line, 1},
    {"linelist", GScr_LineList, 1},
    {"getreflectionlocs", GScr_DoNothing, 1},
    {"getreflectionorigin", GScr_DoNothing, 1},
    {"logstring", GScr_DoNothing, 0},
    {"bbprint", GScr_DoNothing, 0},
    {"getent", GScr_GetEnt, 0},
    {"getentarray", GScr_GetEntArray, 0},
    {"getnode", GScr_GetNode, 0},
    {"getnodearray", GScr_GetNodeArray, 0},
    {"getallnodes", GScr_GetAllNodes, 0},
    {"getatrloaded", GScr_GetAtrLoaded, 0},
    {"findanimbyname", GScr_FindAnimByName, 0},
    {"spawn", GScr_Spawn, 0},
    {"spawncollision", GScr_SpawnCollision, 0},
    {"spawnvehicle", GScr_SpawnVehicle, 0},
    {"spawnplane", GScr_SpawnPlane, 0},
    {"spawnturret", GScr_SpawnTurret, 0},
    {"precacheturret", GScr_PrecacheTurret, 0},
    {"spawnstruct", GScr_SpawnStruct, 0},
    {"spawnhelicopter", GScr_SpawnHelicopter, 0},
    {"assert", GScr_Assert, 1},
    {"assertex", GScr_AssertEx, 1},
    {"assertmsg", GScr_AssertMsg, 1},
    {"isdefined", GScr_IsDefined, 0},
    {"isstring", GScr_IsString, 0},
    {"isalive", GScr_IsAlive, 0},
    {"getdvar", GScr_GetDvar, 0},
    {"getdvarint", GScr_GetDvarInt, 0},
    {"getdvarfloat", GScr_GetDvarFloat, 0},
    {"setdvar", GScr_SetDvar, 0},
    {"gettime", GScr_GetTime, 0},
    {"getentbynum", GScr_GetEntByNum, 1},
    {"getweaponmodel", GScr_GetWeaponModel, 0},
    {"getanimlength", GScr_GetAnimLength, 0},
    {"animhasnotetrack", GScr_AnimHasNotetrack, 0},
    {"getnotetracktimes", GScr_GetNotetrackTimes, 0},
    {"getbrushmodelcenter", GScr_GetBrushModelCenter, 0},
    {"objective_add", GScr_ObjectiveAdd, 0},
    {"objective_delete", GScr_ObjectiveDelete, 0},
    {"objective_state", GScr_ObjectiveState, 0},
    {"objective_icon", GScr_ObjectiveIcon, 0},
    {"objective_position", GScr_ObjectivePosition, 0},
    {"objective_onentity", GScr_ObjectiveOnEntity, 0},
    {"objective_current", GScr_ObjectiveCurrent, 0},
    {"missile_createattractorent", GScr_MissileCreateAttractorEnt, 0},
    {"missile_createattractororigin", GScr_MissileCreateAttractorOrigin, 0},
    {"missile_createrepulsorent", GScr_MissileCreateRepulsorEnt, 0},
    {"missile_createrepulsororigin", GScr_MissileCreateRepulsorOrigin, 0},
    {"missile_deleteattractor", GScr_MissileDeleteAttractor, 0},
    {"bullettrace", GScr_BulletTrace, 0},
    {"bullettracepassed", GScr_BulletTracePassed, 0},
    {"sighttracepassed", GScr_SightTracePassed, 0},
    {"physicstrace", GScr_PhysicsTrace, 0},
    {"playerphysicstrace", GScr_PlayerPhysicsTrace, 0},
    {"getmovedelta", GScr_GetMoveDelta, 0},
    {"getangledelta", GScr_GetAngleDelta, 0},
    {"getnorthyaw", GScr_GetNorthYaw, 0},
    {"randomint", GScr_RandomInt, 0},
    {"randomfloat", GScr_RandomFloat, 0},
    {"randomintrange", GScr_RandomIntRange, 0},
    {"randomfloatrange", GScr_RandomFloatRange, 0},
    {"sin", GScr_Sin, 0},
    {"cos", GScr_Cos, 0},
    {"tan", GScr_Tan, 0},
    {"asin", GScr_Asin, 0},
    {"acos", GScr_Acos, 0},
    {"atan", GScr_Atan, 0},
    {"int", GScr_Int, 0},
    {"abs", GScr_Abs, 0},
    {"min", GScr_Min, 0},
    {"max", GScr_Max, 0},
    {"floor", GScr_Floor, 0},
    {"ceil", GScr_Ceil, 0},
    {"sqrt", GScr_Sqrt, 0},
    {"vectorfromlinetopoint", GScr_VectorFromLineToPoint, 0},
    {"pointonsegmentnearesttopoint", GScr_PointOnSegmentNearestToPoint, 0},
    {"distance", GScr_Distance, 0},
    {"distance2d", GScr_Distance2d, 0},
    {"distancesquared", GScr_DistanceSquared, 0},
    {"length", GScr_Length, 0},
    {"lengthsquared", GScr_LengthSquared, 0},
    {"closer", GScr_Closer, 0},
    {"vectordot", GScr_VectorDot, 0},
    {"vectorcross", GScr_VectorCross, 0},
    {"vectornormalize", GScr_VectorNormalize, 0},
    {"vectortoangles", GScr_VectorToAngles, 0},
    {"vectorlerp", GScr_VectorLerp, 0},
    {"anglestoup", GScr_AnglesToUp, 0},
    {"anglestoright", GScr_AnglesToRight, 0},
    {"anglestoforward", GScr_AnglesToForward, 0},
    {"combineangles", GScr_CombineAngles, 0},
    {"angleclamp180", GScr_AngleClamp180, 0},
    {"absangleclamp180", GScr_AbsAngleClamp180, 0},
    {"issubstr", GScr_IsSubStr, 0},
    {"getsubstr", GScr_GetSubStr, 0},
    {"tolower", GScr_ToLower, 0},
    {"strtok", GScr_StrTok, 0},
    {"musicplay", GScr_MusicPlay, 0},
    {"musicstop", GScr_MusicStop, 0},
    {"soundfade", GScr_SoundFade, 0},
    {"ambientplay", GScr_AmbientPlay, 0},
    {"ambientstop", GScr_AmbientStop, 0},
    {"precachemodel", GScr_PrecacheModel, 0},
    {"precacheshellshock", GScr_PrecacheShellShock, 0},
    {"precacheitem", GScr_PrecacheItem, 0},
    {"precacheshader", GScr_PrecacheShader, 0},
    {"precachestring", GScr_PrecacheString, 0},
    {"precacherumble", GScr_DoNothing, 0},
    {"loadfx", GScr_LoadFx, 0},
    {"playfx", GScr_PlayFx, 0},
    {"playfxontag", GScr_PlayFxOnTag, 0},
    {"playloopedfx", GScr_PlayLoopedFx, 0},
    {"spawnfx", GScr_SpawnFx, 0},
    {"triggerfx", GScr_TriggerFx, 0},
    {"physicsexplosionsphere", GScr_PhysicsExplosionSphere, 0},
    {"physicsexplosioncylinder", GScr_PhysicsExplosionCylinder, 0},
    {"physicsjolt", GScr_PhysicsJolt, 0},
    {"setexpfog", GScr_SetExpFog, 0},
    {"setvolfog", GScr_SetVolFog, 0},
    {"setculldist", GScr_SetCullDist, 0},
    {"grenadeexplosioneffect", GScr_GrenadeExplosionEffect, 0},
    {"radiusdamage", GScr_RadiusDamage, 0},
    {"setplayerignoreradiusdamage", GScr_SetPlayerIgnoreRadiusDamage, 0},
    {"getnumparts", GScr_GetNumParts, 0},
    {"getpartname", GScr_GetPartName, 0},
    {"earthquake", GScr_Earthquake, 0},
    {"newhudelem", GScr_NewHudElem, 0},
    {"newclienthudelem", GScr_NewClientHudElem, 0},
    {"newteamhudelem", GScr_NewTeamHudElem, 0},
    {"newscorehudelem", GScr_NewScoreHudElem, 0},
    {"newsquadhudelem", GScr_NewSquadHudElem, 0},
    {"newdebughudelem", GScr_NewDebugHudElem, 0},
    {"resettimeout", GScr_ResetTimeout, 0},
    {"weaponfiretime", GScr_WeaponFireTime, 0},
    {"isweaponcliponly", GScr_IsWeaponClipOnly, 0},
    {"isweapondetonationtimed", GScr_IsWeaponDetonationTimed, 0},
    {"weaponclipsize", GScr_WeaponClipSize, 0},
    {"weaponissemiauto", GScr_WeaponIsSemiAuto, 0},
    {"weaponisboltaction", GScr_WeaponIsBoltAction, 0},
    {"weapontype", GScr_WeaponType, 0},
    {"weaponclass", GScr_WeaponClass, 0},
    {"weaponmountable", GScr_WeaponMountable, 0},
    {"weaponinventorytype", GScr_WeaponInventoryType, 0},
    {"weaponstartammo", GScr_WeaponStartAmmo, 0},
    {"weaponmaxammo", GScr_WeaponMaxAmmo, 0},
    {"weaponaltweaponname", GScr_WeaponAltWeaponName, 0},
    {"isplayer", GScr_IsPlayer, 0},
    {"isplayernumber", GScr_IsPlayerNumber, 0},
    {"setwinningplayer", GScr_SetWinningPlayer, 0},
    {"setwinningteam", GScr_SetWinningTeam, 0},
    {"announcement", GScr_Announcement, 0},
    {"clientannouncement", GScr_ClientAnnouncement, 0},
    {"getteamscore", GScr_GetTeamScore, 0},
    {"setteamscore", GScr_SetTeamScore, 0},
    {"setclientnamemode", GScr_SetClientNameMode, 0},
    {"updateclientnames", GScr_UpdateClientNames, 0},
    {"getteamplayersalive", GScr_GetTeamPlayersAlive, 0},
    {"objective_team", GScr_ObjectiveTeam, 0},
    {"objective_squad", GScr_ObjectiveSquad, 0},
    {"clear_objective_squad", GScr_ClearObjectiveSquad, 0},
    {"artilleryiconlocation", GScr_ArtilleryIconLocation, 0},
    {"logprint", GScr_LogPrint, 0},
    {"worldentnumber", GScr_WorldEntNumber, 0},
    {"obituary", GScr_Obituary, 0},
    {"obituary_squad", GScr_ObituarySquad, 0},
    {"reviveobituary", GScr_ReviveObituary, 0},
    {"positionwouldtelefrag", GScr_PositionWouldTelefrag, 0},
    {"boundswouldtelefrag", GScr_BoundsWouldTelefrag, 0},
    {"getstarttime", GScr_GetStartTime, 0},
    {"precachemenu", GScr_PrecacheMenu, 0},
    {"precachestatusicon", GScr_PrecacheStatusIcon, 0},
    {"precacheheadicon", GScr_PrecacheHeadIcon, 0},
    {"precachelocationselector", GScr_PrecacheLocationSelector, 0},
    {"map_restart", GScr_MapRestart, 0},
    {"exitlevel", GScr_ExitLevel, 0},
    {"addtestclient", GScr_AddTestClient, 0},
    {"makedvarserverinfo", GScr_MakeDvarServerInfo, 0},
    {"setarchive", GScr_DoNothing, 0},
    {"allclientsprint", GScr_AllClientsPrint, 0},
    {"clientprint", GScr_ClientPrint, 0},
    {"mapexists", GScr_MapExists, 0},
    {"isvalidgametype", GScr_IsValidGameType, 0},
    {"matchend", GScr_DoNothing, 0},
    {"setplayerteamrank", GScr_DoNothing, 0},
    {"sendranks", GScr_DoNothing, 0},
    {"endparty", GScr_DoNothing, 0},
    {"setteamradar", GScr_SetTeamRadar, 0},
    {"getteamradar", GScr_GetTeamRadar, 0},
    {"getassignedteam", GScr_GetAssignedTeam, 0},
    {"iscollectors", GScr_IsCollectors, 0},
    {"issquadleader", GScr_IsSquadLeader, 0},
    {"getplayersquad", GScr_GetPlayerSquad, 0},
    {"getplayersquadid", GScr_GetPlayerSquadId, 0},
    {"leavesquad", GScr_LeaveSquad, 0},
    {"createsquad", GScr_CreateSquad, 0},
    {"joinsquad", GScr_JoinSquad, 0},
    {"locksquad", GScr_LockSquad, 0},
    {"unlocksquad", GScr_UnlockSquad, 0},
    {"recordplayerstats", GScr_DoNothing, 0},
    {"setvotestring", GScr_SetVoteString, 0},
    {"setvotetime", GScr_SetVoteTime, 0},
    {"setvoteyescount", GScr_SetVoteYesCount, 0},
    {"setvotenocount", GScr_SetVoteNoCount, 0},
    {"openfile", GScr_DoNothing, 1},
    {"closefile", GScr_DoNothing, 1},
    {"fprintln", GScr_DoNothing, 1},
    {"fprintfields", GScr_DoNothing, 1},
    {"freadln", GScr_DoNothing, 1},
    {"fgetarg", GScr_DoNothing, 1},
    {"kick", GScr_Kick, 0},
    {"ban", GScr_Ban, 0},
    {"map", GScr_Map, 0},
    {"playrumbleonposition", GScr_DoNothing, 0},
    {"playrumblelooponposition", GScr_DoNothing, 0},
    {"stopallrumbles", GScr_DoNothing, 0},
    {"soundexists", GScr_SoundExists, 0},
    {"issplitscreen", GScr_IsSplitScreen, 0},
    {"setminimap", GScr_SetMinimap, 0},
    {"setmapcenter", GScr_SetMapCenter, 0},
    {"setgameendtime", GScr_SetGameEndTime, 0},
    {"getarraykeys", GScr_GetArrayKeys, 0},
    {"searchforonlinegames", GScr_DoNothing, 0},
    {"quitlobby", GScr_DoNothing, 0},
    {"quitparty", GScr_DoNothing, 0},
    {"startparty", GScr_DoNothing, 0},
    {"startprivatematch", GScr_DoNothing, 0},
    {"visionsetnaked", GScr_VisionSetNaked, 0},
    {"visionsetnight", GScr_VisionSetNight, 0},
    {"tablelookup", GScr_TableLookup, 0},
    {"tablelookupistring", GScr_TableLookupIString, 0},
    {"endlobby", GScr_DoNothing, 0},
    {"clientsysregister", GScr_ClientSysRegister, 0},
    {"clientsyssetstate", GScr_ClientSysSetState, 0},
    {"isai", GScr_IsAi, 0},
    {"getaitriggerflags", GScr_GetAiTriggerFlags, 0},
    {"getmaxvehicles", GScr_GetMaxVehicles, 0},
    {"disabledestructiblepieces", GScr_DisableDestructiblePieces, 0},
    {"enablealldestructiblepieces", GScr_EnableAllDestructiblePieces, 0},
    {"createdynentandlaunch", GScr_CreateDynEntAndLaunch, 0},
    {"collisiontestpointsinsphere", GScr_CollisionTestPointsInSphere, 0},
    {"collisiontestpointsincylinder", GScr_CollisionTestPointsInCylinder, 0},
    {"collisiontestpointsinpill", GScr_CollisionTestPointsInPill, 0},
    {"collisiontestpointsincone", GScr_CollisionTestPointsInCone, 0},
    {"collisiontestpointsinbox", GScr_CollisionTestPointsInBox, 0},
    {"qsortscoredspawnpointsascending", GScr_QsortScoredSpawnpointsAscending, 0},
    {"matrix4x4transformpoints", GScr_Matrix4x4TransformPoints, 0},
    {"setspawnpointrandomvariation", GScr_SetSpawnpointRandomVariation, 0},
    {"clearspawnpoints", GScr_ClearSpawnpoints, 0},
    {"addspawnpoints", GScr_AddSpawnpoints, 0},
    {"getsortedspawnpoints", GScr_GetSortedSpawnpoints, 0},
    {"clearspawnpointsbaseweight", GScr_ClearSpawnpointsBaseWeight, 0},
    {"setspawnpointsbaseweight", GScr_SetSpawnpointsBaseWeight, 0},
    {"isspawnpointvisible", GScr_IsSpawnpointVisible, 0},
    {"addsphereinfluencer", GScr_AddSphereInfluencer, 0},
    {"addcylinderinfluencer", GScr_AddCylinderInfluencer, 0},
    {"removeinfluencer", GScr_RemoveInfluencer, 0},
    {"enableinfluencer", GScr_EnableInfluencer, 0},
    {"setinfluencerteammask", GScr_SetInfluencerTeamMask, 0},
    {"setdebugsideswitch", GScr_SetDebugSideSwitch, 1},
};

// Asked before the other method tables, so a name added here takes over from a mover, vehicle, hud
// element, helicopter, actor or entity method of the same name, even when a script calls it on
// such an object. Functions are a separate name space: G_FindScriptFunction does not read this
// table and G_FindScriptMethod does not read scriptFunctionTable, which is why "spawn", "iprintln"
// and "clientsyssetstate" can stand in both with different handlers.
const BuiltinDef<BuiltinMethodHandler> playerMethodTable[] = {
    {"giveweapon", PlayerCmd_giveweapon, 0},
    {"takeweapon", PlayerCmd_takeweapon, 0},
    {"isthrowinggrenade", PlayerCmd_isthrowinggrenade, 0},
    {"takeallweapons", PlayerCmd_takeallweapons, 0},
    {"getcurrentweapon", PlayerCmd_getcurrentweapon, 0},
    {"getcurrentoffhand", PlayerCmd_getcurrentoffhand, 0},
    {"hasweapon", PlayerCmd_hasweapon, 0},
    {"switchtoweapon", PlayerCmd_switchtoweapon, 0},
    {"switchtooffhand", PlayerCmd_switchtooffhand, 0},
    {"givestartammo", PlayerCmd_givestartammo, 0},
    {"givemaxammo", PlayerCmd_givemaxammo, 0},
    {"getfractionstartammo", PlayerCmd_getfractionstartammo, 0},
    {"getfractionmaxammo", PlayerCmd_getfractionmaxammo, 0},
    {"setorigin", PlayerCmd_setorigin, 0},
    {"setplayerangles", PlayerCmd_setplayerangles, 0},
    {"getplayerangles", PlayerCmd_getplayerangles, 0},
    {"usebuttonpressed", PlayerCmd_usebuttonpressed, 0},
    {"attackbuttonpressed", PlayerCmd_attackbuttonpressed, 0},
    {"adsbuttonpressed", PlayerCmd_adsbuttonpressed, 0},
    {"meleebuttonpressed", PlayerCmd_meleebuttonpressed, 0},
    {"fragbuttonpressed", PlayerCmd_fragbuttonpressed, 0},
    {"secondaryoffhandbuttonpressed", PlayerCmd_secondaryoffhandbuttonpressed, 0},
    {"playerads", PlayerCmd_playerads, 0},
    {"isonground", PlayerCmd_isonground, 0},
    {"pingplayer", PlayerCmd_pingplayer, 0},
    {"setviewmodel", PlayerCmd_setviewmodel, 0},
    {"getviewmodel", PlayerCmd_getviewmodel, 0},
    {"setoffhandsecondaryclass", PlayerCmd_setoffhandsecondaryclass, 0},
    {"getoffhandsecondaryclass", PlayerCmd_getoffhandsecondaryclass, 0},
    {"beginlocationselection", PlayerCmd_beginlocationselection, 0},
    {"endlocationselection", PlayerCmd_endlocationselection, 0},
    {"clientsyssetstate", PlayerCmd_clientsyssetstate, 0},
    {"buttonpressed", PlayerCmd_buttonpressed, 0},
    {"sayall", PlayerCmd_sayall, 0},
    {"sayteam", PlayerCmd_sayteam, 0},
    {"showscoreboard", PlayerCmd_showscoreboard, 0},
    {"setspawnweapon", PlayerCmd_setspawnweapon, 0},
    {"dropitem", PlayerCmd_dropitem, 0},
    {"hasagrenadepulledback", PlayerCmd_hasagrenadepulledback, 0},
    {"finishplayerdamage", PlayerCmd_finishplayerdamage, 0},
    {"suicide", PlayerCmd_suicide, 0},
    {"isinvehicle", PlayerCmd_isinvehicle, 0},
    {"getvehicleoccupied", PlayerCmd_getvehicleoccupied, 0},
    {"openmenu", PlayerCmd_openmenu, 0},
    {"openmenunomouse", PlayerCmd_openmenunomouse, 0},
    {"closemenu", PlayerCmd_closemenu, 0},
    {"closeingamemenu", PlayerCmd_closeingamemenu, 0},
    {"freezecontrols", PlayerCmd_freezecontrols, 0},
    {"disableweapons", PlayerCmd_disableweapons, 0},
    {"enableweapons", PlayerCmd_enableweapons, 0},
    {"disableoffhandweapons", PlayerCmd_disableoffhandweapons, 0},
    {"enableoffhandweapons", PlayerCmd_enableoffhandweapons, 0},
    {"disableweaponcycling", PlayerCmd_disableweaponcycling, 0},
    {"enableweaponcycling", PlayerCmd_enableweaponcycling, 0},
    {"revive", PlayerCmd_revive, 0},
    {"setreverb", PlayerCmd_setreverb, 0},
    {"deactivatereverb", PlayerCmd_deactivatereverb, 0},
    {"setchannelvolumes", PlayerCmd_setchannelvolumes, 0},
    {"deactivatechannelvolumes", PlayerCmd_deactivatechannelvolumes, 0},
    {"setweaponammoclip", PlayerCmd_setweaponammoclip, 0},
    {"setweaponammostock", PlayerCmd_setweaponammostock, 0},
    {"getweaponammoclip", PlayerCmd_getweaponammoclip, 0},
    {"getweaponammostock", PlayerCmd_getweaponammostock, 0},
    {"anyammoforweaponmodes", PlayerCmd_anyammoforweaponmodes, 0},
    {"iprintln", PlayerCmd_iprintln, 0},
    {"iprintlnbold", PlayerCmd_iprintlnbold, 0},
    {"spawn", PlayerCmd_spawn, 0},
    {"setentertime", PlayerCmd_setentertime, 0},
    {"cloneplayer", PlayerCmd_cloneplayer, 0},
    {"setclientdvar", PlayerCmd_setclientdvar, 0},
    {"setclientdvars", PlayerCmd_setclientdvars, 0},
    {"playlocalsound", PlayerCmd_playlocalsound, 0},
    {"stoplocalsound", PlayerCmd_stoplocalsound, 0},
    {"istalking", PlayerCmd_istalking, 0},
    {"allowspectateteam", PlayerCmd_allowspectateteam, 0},
    {"getguid", PlayerCmd_getguid, 0},
    {"getpuid", PlayerCmd_getpuid, 0},
    {"allowads", PlayerCmd_allowads, 0},
    {"allowjump", PlayerCmd_allowjump, 0},
    {"allowsprint", PlayerCmd_allowsprint, 0},
    {"setspreadoverride", PlayerCmd_setspreadoverride, 0},
    {"resetspreadoverride", PlayerCmd_resetspreadoverride, 0},
    {"setactionslot", PlayerCmd_setactionslot, 0},
    {"getweaponslist", PlayerCmd_getweaponslist, 0},
    {"getweaponslistprimaries", PlayerCmd_getweaponslistprimaries, 0},
    {"setperk", PlayerCmd_setperk, 0},
    {"hasperk", PlayerCmd_hasperk, 0},
    {"clearperks", PlayerCmd_clearperks, 0},
    {"unsetperk", PlayerCmd_unsetperk, 0},
    {"updatescores", PlayerCmd_updatescores, 0},
    {"updatedmscores", PlayerCmd_updatedmscores, 0},
    {"setrank", PlayerCmd_setrank, 0},
};

// The three "devadd" rows are marked developer-only, but only the entity
// table's marks reach the compiler: they resolve as ordinary methods.
const BuiltinDef<BuiltinMethodHandler> scriptMoverMethodTable[] = {
    {"moveto", ScriptMoverCmd_moveto, 0},
    {"movex", ScriptMoverCmd_movex, 0},
    {"movey", ScriptMoverCmd_movey, 0},
    {"movez", ScriptMoverCmd_movez, 0},
    {"movegravity", ScriptMoverCmd_movegravity, 0},
    {"rotateto", ScriptMoverCmd_rotateto, 0},
    {"rotatepitch", ScriptMoverCmd_rotatepitch, 0},
    {"rotateyaw", ScriptMoverCmd_rotateyaw, 0},
    {"rotateroll", ScriptMoverCmd_rotateroll, 0},
    {"devaddpitch", ScriptMoverCmd_devaddpitch, 1},
    {"devaddyaw", ScriptMoverCmd_devaddyaw, 1},
    {"devaddroll", ScriptMoverCmd_devaddroll, 1},
    {"vibrate", ScriptMoverCmd_vibrate, 0},
    {"rotatevelocity", ScriptMoverCmd_rotatevelocity, 0},
    {"solid", ScriptMoverCmd_solid, 0},
    {"notsolid", ScriptMoverCmd_notsolid, 0},
    {"setcandamage", ScriptMoverCmd_setcandamage, 0},
    {"physicslaunch", ScriptMoverCmd_physicslaunch, 0},
};

// Searched fourth, after the player, mover and vehicle look-ups. Short general names such as
// "reset" and "destroy" are claimed here for every kind of object: a helicopter, actor or entity
// method added under one of them would not be reached, because the search stops at the first table
// that answers.
const BuiltinDef<BuiltinMethodHandler> hudElemMethodTable[] = {
    {"settext", HudElemCmd_settext, 0},
    {"clearalltextafterhudelem", HudElemCmd_clearalltextafterhudelem, 0},
    {"setshader", HudElemCmd_setshader, 0},
    {"settargetent", HudElemCmd_settargetent, 0},
    {"cleartargetent", HudElemCmd_cleartargetent, 0},
    {"settimer", HudElemCmd_settimer, 0},
    {"settimerup", HudElemCmd_settimerup, 0},
    {"settenthstimer", HudElemCmd_settenthstimer, 0},
    {"settenthstimerup", HudElemCmd_settenthstimerup, 0},
    {"setclock", HudElemCmd_setclock, 0},
    {"setclockup", HudElemCmd_setclockup, 0},
    {"setvalue", HudElemCmd_setvalue, 0},
    {"setwaypoint", HudElemCmd_setwaypoint, 0},
    {"fadeovertime", HudElemCmd_fadeovertime, 0},
    {"scaleovertime", HudElemCmd_scaleovertime, 0},
    {"moveovertime", HudElemCmd_moveovertime, 0},
    {"reset", HudElemCmd_reset, 0},
    {"destroy", HudElemCmd_destroy, 0},
    {"setpulsefx", HudElemCmd_setpulsefx, 0},
    {"setplayernamestring", HudElemCmd_setplayernamestring, 0},
    {"setmapnamestring", HudElemCmd_setmapnamestring, 0},
    {"setgametypestring", HudElemCmd_setgametypestring, 0},
    {"setwargamedata", HudElemCmd_setwargamedata, 0},
};

// Searched last, so a row here is reached only when none of the six look-ups before it knows the
// name. Before adding a row, check that the name is not taken in those, or the new handler will
// not run. The third column counts here, because G_FindEntityMethod passes it on: "getentnum"
// resolves with developer 1, "getorigin" with 0. Rows on ScriptEntCmd_DoNothing, such as "laseron"
// and "stoprumble", let scripts that use the name still resolve it.
const BuiltinDef<BuiltinMethodHandler> entityMethodTable[] = {
    {"attach", ScriptEntCmd_attach, 0},
    {"detach", ScriptEntCmd_detach, 0},
    {"detachall", ScriptEntCmd_detachall, 0},
    {"getattachsize", ScriptEntCmd_getattachsize, 0},
    {"getattachmodelname", ScriptEntCmd_getattachmodelname, 0},
    {"getattachtagname", ScriptEntCmd_getattachtagname, 0},
    {"getattachignorecollision", ScriptEntCmd_getattachignorecollision, 0},
    {"getammocount", ScriptEntCmd_getammocount, 0},
    {"playsoundtoteam", ScriptEntCmd_playsoundtoteam, 0},
    {"getentnum", ScriptEntCmd_getentnum, 1},
    {"hidepart", ScriptEntCmd_hidepart, 0},
    {"showpart", ScriptEntCmd_showpart, 0},
    {"showallparts", ScriptEntCmd_showallparts, 0},
    {"setvisibletosquad", ScriptEntCmd_setvisibletosquad, 0},
    {"linkto", ScriptEntCmd_linkto, 0},
    {"unlink", ScriptEntCmd_unlink, 0},
    {"enablelinkto", ScriptEntCmd_enablelinkto, 0},
    {"getorigin", ScriptEntCmd_getorigin, 0},
    {"getangles", ScriptEntCmd_getangles, 0},
    {"getmins", ScriptEntCmd_getmins, 0},
    {"getmaxs", ScriptEntCmd_getmaxs, 0},
    {"getabsmins", ScriptEntCmd_getabsmins, 0},
    {"getabsmaxs", ScriptEntCmd_getabsmaxs, 0},
    {"geteye", ScriptEntCmd_geteye, 0},
    {"geteyeapprox", ScriptEntCmd_geteyeapprox, 0},
    {"useby", ScriptEntCmd_useby, 0},
    {"setstablemissile", ScriptEntCmd_setstablemissile, 0},
    {"istouching", ScriptEntCmd_istouching, 0},
    {"playsound", ScriptEntCmd_playsound, 0},
    {"playsoundasmaster", ScriptEntCmd_playsoundasmaster, 0},
    {"getclanname", ScriptEntCmd_getclanname, 0},
    {"playbattlechattertoteam", ScriptEntCmd_playbattlechattertoteam, 0},
    {"playsoundtoplayer", ScriptEntCmd_playsoundtoplayer, 0},
    {"playloopsound", ScriptEntCmd_playloopsound, 0},
    {"stoploopsound", ScriptEntCmd_stoploopsound, 0},
    {"getclanid", ScriptEntCmd_getclanid, 0},
    {"logstring", ScriptEntCmd_DoNothing, 0},
    {"playrumbleonentity", ScriptEntCmd_DoNothing, 0},
    {"delete", ScriptEntCmd_delete, 0},
    {"setmodel", ScriptEntCmd_setmodel, 0},
    {"setenemymodel", ScriptEntCmd_setenemymodel, 0},
    {"dodamage", ScriptEntCmd_dodamage, 0},
    {"getnormalhealth", ScriptEntCmd_getnormalhealth, 0},
    {"setnormalhealth", ScriptEntCmd_setnormalhealth, 0},
    {"show", ScriptEntCmd_show, 0},
    {"hide", ScriptEntCmd_hide, 0},
    {"ghost", ScriptEntCmd_ghost, 0},
    {"playrumblelooponentity", ScriptEntCmd_DoNothing, 0},
    {"stoprumble", ScriptEntCmd_DoNothing, 0},
    {"showtoplayer", ScriptEntCmd_showtoplayer, 0},
    {"setcontents", ScriptEntCmd_setcontents, 0},
    {"disconnectpaths", ScriptEntCmd_disconnectpaths, 0},
    {"connectpaths", ScriptEntCmd_connectpaths, 0},
    {"getstance", ScriptEntCmd_getstance, 0},
    {"setcursorhint", ScriptEntCmd_setcursorhint, 0},
    {"setrevivehintstring", ScriptEntCmd_setrevivehintstring, 0},
    {"sethintstring", ScriptEntCmd_sethintstring, 0},
    {"usetriggerrequirelookat", ScriptEntCmd_usetriggerrequirelookat, 0},
    {"shellshock", ScriptEntCmd_shellshock, 0},
    {"gettagorigin", ScriptEntCmd_gettagorigin, 0},
    {"gettagangles", ScriptEntCmd_gettagangles, 0},
    {"laseron", ScriptEntCmd_DoNothing, 0},
    {"stopshellshock", ScriptEntCmd_stopshellshock, 0},
    {"setdepthoffield", ScriptEntCmd_setdepthoffield, 0},
    {"setburn", ScriptEntCmd_setburn, 0},
    {"setelectrified", ScriptEntCmd_setelectrified, 0},
    {"settransported", ScriptEntCmd_settransported, 0},
    {"needsrevive", ScriptEntCmd_needsrevive, 0},
    {"isinsecondchance", ScriptEntCmd_isinsecondchance, 0},
    {"depthinwater", ScriptEntCmd_depthinwater, 0},
    {"shootup", ScriptEntCmd_shootup, 0},
    {"depthofplayerinwater", ScriptEntCmd_depthofplayerinwater, 0},
    {"starttanning", ScriptEntCmd_starttanning, 0},
    {"stopburning", ScriptEntCmd_stopburning, 0},
    {"setviewmodeldepthoffield", ScriptEntCmd_setviewmodeldepthoffield, 0},
    {"viewkick", ScriptEntCmd_viewkick, 0},
    {"localtoworldcoords", ScriptEntCmd_localtoworldcoords, 0},
    {"setrightarc", ScriptEntCmd_setrightarc, 0},
    {"setleftarc", ScriptEntCmd_setleftarc, 0},
    {"settoparc", ScriptEntCmd_settoparc, 0},
    {"setbottomarc", ScriptEntCmd_setbottomarc, 0},
    {"radiusdamage", ScriptEntCmd_radiusdamage, 0},
    {"detonate", ScriptEntCmd_detonate, 0},
    {"damageconetrace", ScriptEntCmd_damageconetrace, 0},
    {"sightconetrace", ScriptEntCmd_sightconetrace, 0},
    {"laseroff", ScriptEntCmd_DoNothing, 0},
    {"visionsetlerpratio", ScriptEntCmd_visionsetlerpratio, 0},
    {"startpoisoning", ScriptEntCmd_startpoisoning, 0},
    {"stoppoisoning", ScriptEntCmd_stoppoisoning, 0},
    {"isflared", ScriptEntCmd_isflared, 0},
    {"ispoisoned", ScriptEntCmd_ispoisoned, 0},
    {"ismartyrdomgrenade", ScriptEntCmd_ismartyrdomgrenade, 0},
    {"getentitynumber", ScriptEntCmd_getentitynumber, 0},
    {"enablegrenadetouchdamage", ScriptEntCmd_enablegrenadetouchdamage, 0},
    {"disablegrenadetouchdamage", ScriptEntCmd_disablegrenadetouchdamage, 0},
    {"enableaimassist", ScriptEntCmd_enableaimassist, 0},
    {"disableaimassist", ScriptEntCmd_disableaimassist, 0},
    {"placespawnpoint", ScriptEntCmd_placespawnpoint, 0},
    {"setteamfortrigger", ScriptEntCmd_setteamfortrigger, 0},
    {"clientclaimtrigger", ScriptEntCmd_clientclaimtrigger, 0},
    {"clientreleasetrigger", ScriptEntCmd_clientreleasetrigger, 0},
    {"releaseclaimedtrigger", ScriptEntCmd_releaseclaimedtrigger, 0},
    {"getstat", ScriptEntCmd_getstat, 0},
    {"setstat", ScriptEntCmd_setstat, 0},
    {"setstatlbbyname", ScriptEntCmd_setstatlbbyname, 0},
    {"removeplayerfromstatslb", ScriptEntCmd_removeplayerfromstatslb, 0},
    {"sendleaderboards", ScriptEntCmd_DoNothing, 0},
    {"setmovespeedscale", ScriptEntCmd_setmovespeedscale, 0},
    {"playersighttrace", ScriptEntCmd_playersighttrace, 0},
    {"missile_settarget", ScriptEntCmd_missile_settarget, 0},
    {"isonladder", ScriptEntCmd_isonladder, 0},
    {"ismantling", ScriptEntCmd_ismantling, 0},
    {"startragdoll", ScriptEntCmd_startragdoll, 0},
    {"isragdoll", ScriptEntCmd_isragdoll, 0},
    {"launchragdoll", ScriptEntCmd_launchragdoll, 0},
    {"launchvehicle", ScriptEntCmd_launchvehicle, 0},
    {"getteam", ScriptEntCmd_getteam, 0},
    {"getcorpseanim", ScriptEntCmd_getcorpseanim, 0},
    {"itemweaponsetammo", ScriptEntCmd_itemweaponsetammo, 0},
    {"setlightcolor", ScriptEntCmd_setlightcolor, 0},
    {"getlightcolor", ScriptEntCmd_getlightcolor, 0},
    {"setlightintensity", ScriptEntCmd_setlightintensity, 0},
    {"getlightintensity", ScriptEntCmd_getlightintensity, 0},
    {"setlightradius", ScriptEntCmd_setlightradius, 0},
    {"getlightradius", ScriptEntCmd_getlightradius, 0},
    {"getlightfovinner", ScriptEntCmd_getlightfovinner, 0},
    {"getlightfovouter", ScriptEntCmd_getlightfovouter, 0},
    {"setlightfovrange", ScriptEntCmd_setlightfovrange, 0},
    {"setlightexponent", ScriptEntCmd_setlightexponent, 0},
    {"getlightexponent", ScriptEntCmd_getlightexponent, 0},
    {"getvelocity", ScriptEntCmd_getvelocity, 0},
    {"spawnactor", ScriptEntCmd_spawnactor, 0},
    {"getshootatpos", ScriptEntCmd_getshootatpos, 0},
    {"launchbomb", ScriptEntCmd_launchbomb, 0},
    {"makegrenadedud", ScriptEntCmd_makegrenadedud, 0},
};

namespace
{
// Empty until G_SetTestBuiltinLookups stores a look-up; while it is empty, G_FindScriptFunction
// goes straight to its table.
TestBuiltinLookup g_testFunctionLookup;
// Kept apart from the function look-up because the untyped answers are cast to different handler
// types. A function handler takes no parameters while a method handler takes the object reference
// and an int, so an answer given through the wrong look-up would be called with the wrong
// signature.
TestBuiltinLookup g_testMethodLookup;

// The first row of that name, or null.
template <typename Handler, int Count>
const BuiltinDef<Handler> *FindRow(const BuiltinDef<Handler> (&table)[Count], const char *name)
{
    // The array comes in by reference, so its length is part of the type and the loop covers
    // exactly the rows present. No end marker or separate count has to be kept in step when a row
    // is added or removed. The scan is linear, so a name that is not in the table costs one
    // comparison per row.
    for (const BuiltinDef<Handler> &row : table)
    {
        // strcmp gives 0 for equal strings, hence the negation. The whole name must match, case
        // included: "getent" does not stop at the "getentarray" row, and "GetEnt" matches neither.
        // Both strings must be non-null and terminated, so a row may not have a null name.
        if (!std::strcmp(row.name, name))
            return &row;
    }
    // Callers have to test for this before reading handler, name or developer from the row.
    return nullptr;
}

// Serves the tables whose look-ups return a handler and nothing else. The row's developer mark is
// dropped at this point, so setting it to 1 in a table searched through here changes nothing for
// the caller; a table whose marks must count needs FindRow directly, as G_FindEntityMethod does.
template <typename Handler, int Count>
Handler FindHandler(const BuiltinDef<Handler> (&table)[Count], const char *name)
{
    // Points into the constant table itself, so nothing is copied and nothing has to be freed.
    const BuiltinDef<Handler> *row = FindRow(table, name);
    // A miss becomes a null handler, which is the signal G_FindScriptMethod uses to move on to the
    // next table. For the same reason a row with a null handler would look just like a missing
    // name.
    return row ? row->handler : nullptr;
}
}  // namespace

// Installs or replaces both test look-ups together; there is no way to set one and keep the other,
// so a caller that wants only one passes an empty value for the other. Passing two empty values
// returns the game to its own tables. Only later look-ups are affected: a handler that was already
// handed out is not called back or changed.
void G_SetTestBuiltinLookups(TestBuiltinLookup functions, TestBuiltinLookup methods)
{
    // Read afresh on each G_FindScriptFunction call, so it takes effect with the next name asked
    // for.
    g_testFunctionLookup = functions;
    // Consulted before the player table, so it can stand in for a method of any table.
    g_testMethodLookup = methods;
}

// Resolves a function name in two steps, test look-up first and then scriptFunctionTable, and
// returns null when neither knows it. name is both input and output: a table hit repoints it at
// the table's own string, while a test hit or a miss leaves it alone. developer is filled from the
// row on a table hit; on a test hit it holds whatever the test look-up put there, and this
// function does not preset it. Read *developer only after a non-null result.
GameScriptFunction G_FindScriptFunction(const char **name, int *developer)
{
    // The test look-up comes first so that it can replace a built-in of the same name as well as
    // add new names.
    if (g_testFunctionLookup)
    {
        // A null answer means the test look-up does not know the name, and the search carries on
        // with the table, so a test look-up need only cover the names it cares about. It receives
        // the string rather than the address of the caller's pointer, so it cannot repoint *name.
        // The answer is an untyped pointer, and the cast trusts it to be a function that takes no
        // parameters.
        if (void *handler = g_testFunctionLookup(*name, developer))
            return reinterpret_cast<GameScriptFunction>(handler);
    }
    // Reached both without a test look-up and after one that declined the name. The row is kept,
    // not just its handler, because the name and the developer mark are needed too.
    const BuiltinDef<BuiltinFunctionHandler> *row = FindRow(scriptFunctionTable, *name);
    // This must come before the two writes below, which read through the row. On a miss this
    // function writes neither output, so the caller still has its own spelling of the name for an
    // error message.
    if (!row)
        return nullptr;
    *developer = row->developer;
    *name = row->name;
    // By now *name points at a string literal in the table. It lasts as long as the program, so
    // the caller can keep that pointer after its own buffer is gone.
    return row->handler;
}

// Has the plain shape, name in and handler or null out, that the list in G_FindScriptMethod
// requires. Giving it a developer parameter would mean taking it out of that list and calling it
// on its own.
BuiltinMethodHandler G_FindPlayerMethod(const char *name) { return FindHandler(playerMethodTable, name); }

// Answers for "devaddpitch" and its two sisters just as for "moveto": the caller gets a handler
// and cannot tell that the row was marked.
BuiltinMethodHandler G_FindMoverMethod(const char *name) { return FindHandler(scriptMoverMethodTable, name); }

// Null here means only that the name is no hud element method; the helicopter, actor and entity
// look-ups may still know it.
BuiltinMethodHandler G_FindHudElemMethod(const char *name) { return FindHandler(hudElemMethodTable, name); }

// Differs from the look-ups above by reporting the developer mark, which gives it another
// signature and keeps it out of the list in G_FindScriptMethod. On a miss it leaves *developer as
// it was, so a caller that wants a defined value in that case sets it beforehand, as
// G_FindScriptMethod does.
BuiltinMethodHandler G_FindEntityMethod(const char *name, int *developer)
{
    // Uses FindRow rather than FindHandler because the mark sits in the row beside the handler.
    const BuiltinDef<BuiltinMethodHandler> *row = FindRow(entityMethodTable, name);
    // The row may be read only past this test.
    if (!row)
        return nullptr;
    *developer = row->developer;
    // Unlike G_FindScriptFunction, it hands back no table string: the name comes in as a plain
    // pointer, so the caller's stays in use.
    return row->handler;
}

// A method resolves by its name alone, whatever object it is later called
// on; a name two tables hold resolves to the earlier table.
GameScriptMethod G_FindScriptMethod(const char **name, int *developer)
{
    *developer = 0;
    // The zero is stored before this step, so a test look-up that finds a method without touching
    // developer yields an ordinary, non-developer method.
    if (g_testMethodLookup)
    {
        // A hit ends the search before the player table, so a test method can cover a built-in of
        // any object kind. The cast expects a function that takes the object reference and an int,
        // as ScriptEntCmd_DoNothing does. Null falls through to the built-in tables.
        if (void *handler = g_testMethodLookup(*name, developer))
            return reinterpret_cast<GameScriptMethod>(handler);
    }
    // The order of this list decides who wins a shared name: player, mover, vehicle, hud element,
    // helicopter, actor, and after the loop the entity table. Moving an entry can silently change
    // which handler an existing script call gets. Entries must share one signature, so the entity
    // look-up, with its extra developer parameter, cannot be listed here. The vehicle, helicopter
    // and actor look-ups are defined by their own modules and joined in through the same
    // signature.
    BuiltinMethodHandler (*const tables[])(const char *) = {G_FindPlayerMethod,     G_FindMoverMethod,
                                                            VEH_FindScriptMethod,   G_FindHudElemMethod,
                                                            G_FindHelicopterMethod, G_FindActorMethod};
    // Later look-ups are not called once one has answered. "movex", for example, is refused by the
    // player table, found in the mover table and returned after two look-ups.
    for (BuiltinMethodHandler (*find)(const char *) : tables)
    {
        // Nothing here writes *developer, so a hit in these six tables reports the 0 stored on
        // entry, unless the test look-up changed it before declining the name.
        if (BuiltinMethodHandler handler = find(*name))
            return handler;
    }
    // The last resort: its null is the final answer that no table knows the method. For a name
    // such as "getentnum" that gets this far, it also raises *developer from 0 to 1. *name is not
    // repointed on any path through this function, unlike in G_FindScriptFunction, so the caller's
    // string must stay valid for as long as it is used.
    return G_FindEntityMethod(*name, developer);
}

// Turns the object reference a method handler receives into its entity record. Method names are
// resolved without regard to the object, so a script can call an entity method on something that
// is not an entity, and this check is where that shows. The result is never null. G_MethodPlayer
// builds on it for methods that need a client.
gentity *G_MethodEntity(uint32_t entref)
{
    // The low 16 bits carry the number and the high 16 must be zero for an entity. A reference of
    // 0x00000005 gives entity 5; 0x00010005 also gives 5 here, which is why the high half is
    // tested separately on the next line.
    const uint32_t entnum = entref & 0xFFFF;
    // The number is unsigned, so the upper bound is the only range check needed; it can be as
    // large as 65535 after the mask. Testing the number without the high half would let a
    // reference to another kind of object pass as the entity with the same low bits.
    if (entref >> 16 || entnum >= MAX_GENTITIES)
    {
        // The raise unwinds; should it only be recorded, the caller still
        // gets a record of the array.
        Scr_RaiseError("not an entity", 0);
        // Callers use the result without a null test, as G_MethodPlayer does when it reads client,
        // so returning null here would make them dereference it.
        return &g_entities[ENTITYNUM_NONE];
    }
    // Only the reference is checked, not the state of the record: whether the slot is in use at
    // the moment is left to the caller.
    return &g_entities[entnum];
}

// For methods that work only on players. It adds one condition to G_MethodEntity: the record must
// have a client. A bad reference is reported there as "not an entity", a sound reference to a
// non-player here with its entity number, so the script author can tell the two mistakes apart.
gentity *G_MethodPlayer(uint32_t entref)
{
    // Not null even after a failed check, so client can be read at once. If that raise did return,
    // the client test below runs on the ENTITYNUM_NONE record.
    gentity *ent = G_MethodEntity(entref);
    // A non-null client is the whole definition of a player here; neither the entity's number nor
    // its type is looked at.
    if (!ent->client)
        Scr_RaiseError(Com_FormatTemp("entity %i is not a player", G_EntityNumber(ent)), 0);
    // If the raise above returns instead of unwinding, this still hands back the entity, whose
    // client is null. G_ScriptArgPlayer answers the same case with null, so the two results are
    // not interchangeable for a caller that continues after an error.
    return ent;
}

// The counterpart of G_MethodPlayer for a player passed as an argument rather than as the object
// of the call. argIndex is handed unchanged to G_ScriptArgEntity, which fetches the entity; this
// function adds the client test.
gentity *G_ScriptArgPlayer(int argIndex)
{
    // The result is read on the next line without a null test, so this relies on G_ScriptArgEntity
    // giving a record whenever it returns.
    gentity *player = G_ScriptArgEntity(argIndex);
    // The same test as in G_MethodPlayer, so an entity accepted as the object of a player method
    // is also accepted as a player argument.
    if (!player->client)
    {
        // Names the entity by number, because the argument itself was a proper entity and only its
        // kind is wrong.
        Scr_RaiseError(Com_FormatTemp("entity %i is not a player", G_EntityNumber(player)), 0);
        // Reached only if the raise returns. A caller that can go on after a recorded error has to
        // be ready for null here.
        return nullptr;
    }
    // From here the caller can use client without testing it again.
    return player;
}

// Shared by the rows of scriptFunctionTable whose names must resolve but have no effect, for
// example "logstring", "setarchive" and "openfile". The body is empty: it reads no arguments, so
// their number and types are not checked, and it supplies no return value, so a script cannot
// expect a result from these calls. The signature without parameters is what the function table
// requires.
void GScr_DoNothing() {}

// The method version of the same idea, used in entityMethodTable. The parameters are unnamed
// because they are unused, but they must stay for the function to fit the handler type. The object
// reference is not passed to G_MethodEntity, so calling "laseron" or "stoprumble" on something
// that is not an entity raises no error here, whereas a method that resolves its object through
// that check would raise one.
void ScriptEntCmd_DoNothing(uint32_t, int) {}
