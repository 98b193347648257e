// The game script library's own tables and the operations its sources share:
// the built-in script functions and the entity, player, hud-element, mover,
// vehicle, helicopter and actor methods that scripts call.  Script-library
// sources are named game/g_scr_*.cpp.  Only the game folder and its tests
// include this header; it builds on the game world's game/g_local.h.
#pragma once

#include "game/g_local.h"

// --- Built-in tables and lookup -------------------------------------------------------

// A built-in function reads its arguments and pushes at most one result
// through the script engine; a built-in method also gets the object it was
// called on: the entity number in the low 16 bits of entref, the object class
// above them (0 entity, 1 hud element, 2 path node, 3 vehicle node), and the
// local-client field.  Handlers are declared through these function types.
using BuiltinFunction = void();
using BuiltinMethod = void(uint32_t entref, int client);
using BuiltinFunctionHandler = BuiltinFunction *;
using BuiltinMethodHandler = BuiltinMethod *;

// One row of a built-in table: the script name (lower case, compared byte for
// byte), the handler, and 1 for a developer-only built-in.
template <typename Handler>
struct BuiltinDef
{
    const char *name;
    Handler handler;
    int32_t developer;
};

constexpr int SCRIPT_FUNCTION_COUNT = 267;
constexpr int PLAYER_METHOD_COUNT = 92;
constexpr int SCRIPT_MOVER_METHOD_COUNT = 18;
constexpr int HUD_ELEM_METHOD_COUNT = 23;
constexpr int ENTITY_METHOD_COUNT = 135;
extern const BuiltinDef<BuiltinFunctionHandler> scriptFunctionTable[SCRIPT_FUNCTION_COUNT];
extern const BuiltinDef<BuiltinMethodHandler> playerMethodTable[PLAYER_METHOD_COUNT];
extern const BuiltinDef<BuiltinMethodHandler> scriptMoverMethodTable[SCRIPT_MOVER_METHOD_COUNT];
extern const BuiltinDef<BuiltinMethodHandler> hudElemMethodTable[HUD_ELEM_METHOD_COUNT];
extern const BuiltinDef<BuiltinMethodHandler> entityMethodTable[ENTITY_METHOD_COUNT];

// The method look-ups of one table each: the handler of the first row of
// that name, or null.  G_FindScriptMethod asks the player, script mover,
// vehicle, hud element, helicopter and actor tables in that order, then the
// entity table, which alone reports a developer flag.
BuiltinMethodHandler G_FindPlayerMethod(const char *name);
BuiltinMethodHandler G_FindMoverMethod(const char *name);
BuiltinMethodHandler G_FindHudElemMethod(const char *name);
BuiltinMethodHandler G_FindEntityMethod(const char *name, int *developer);

// The object every entity method works on: raises "not an entity" unless the
// reference is of an entity (class 0); otherwise that entity, whatever kind
// it is.
gentity *G_MethodEntity(uint32_t entref);
// As G_MethodEntity, and raises "entity %i is not a player" for an entity
// without a client.
gentity *G_MethodPlayer(uint32_t entref);

// The handler of every built-in that does nothing: it reads nothing and
// pushes nothing, so the script sees undefined.
BuiltinFunction GScr_DoNothing;
BuiltinMethod ScriptEntCmd_DoNothing;

// The handlers of the tables by family: each family's source defines its
// own, game/g_scr_seams.cpp those of the families not built yet.  The path
// node functions are the AI's (ai/ai.h).
// Script messages, prints and dvars
BuiltinFunction GScr_Createprintchannel, GScr_Setprintchannel, GScr_Print, GScr_Println, GScr_Iprintln,
    GScr_Iprintlnbold, GScr_Print3d, GScr_Line, GScr_Linelist, GScr_Assert, GScr_Assertex, GScr_Assertmsg, GScr_Getdvar,
    GScr_Getdvarint, GScr_Getdvarfloat, GScr_Setdvar, GScr_Announcement, GScr_Clientannouncement, GScr_Logprint,
    GScr_Makedvarserverinfo, GScr_Allclientsprint, GScr_Clientprint;
// Entities by name and game types
BuiltinFunction GScr_GetEnt, GScr_GetEntArray, GScr_IsValidGameType;
// Weapon, model, animation, trace and table queries
BuiltinFunction GScr_Getatrloaded, GScr_Findanimbyname, GScr_Getweaponmodel, GScr_Getanimlength, GScr_Animhasnotetrack,
    GScr_Getnotetracktimes, GScr_Getbrushmodelcenter, GScr_Bullettracepassed, GScr_Sighttracepassed, GScr_Physicstrace,
    GScr_Playerphysicstrace, GScr_Getmovedelta, GScr_Getangledelta, GScr_Getnumparts, GScr_Getpartname,
    GScr_Weaponfiretime, GScr_Isweaponcliponly, GScr_Isweapondetonationtimed, GScr_Weaponclipsize,
    GScr_Weaponissemiauto, GScr_Weaponisboltaction, GScr_Weapontype, GScr_Weaponclass, GScr_Weaponmountable,
    GScr_Weaponinventorytype, GScr_Weaponstartammo, GScr_Weaponmaxammo, GScr_Weaponaltweaponname, GScr_Tablelookup,
    GScr_Tablelookupistring;
// Entities spawned by scripts
BuiltinFunction GScr_Spawn, GScr_Spawncollision, GScr_Spawnvehicle, GScr_Spawnplane, GScr_Spawnturret, GScr_Spawnstruct,
    GScr_Spawnhelicopter;
// Precache and config-string registrations
BuiltinFunction GScr_Precacheturret, GScr_Precachemodel, GScr_Precacheshellshock, GScr_Precacheitem,
    GScr_Precacheshader, GScr_Precachestring, GScr_Loadfx, GScr_Precachemenu, GScr_Precachestatusicon,
    GScr_Precacheheadicon, GScr_Precachelocationselector, GScr_Clientsysregister, GScr_Clientsyssetstate;
// Match control, teams, votes and entity queries
BuiltinFunction GScr_Isdefined, GScr_Isstring, GScr_Isalive, GScr_Gettime, GScr_Getentbynum, GScr_Radiusdamage,
    GScr_Setplayerignoreradiusdamage, GScr_Resettimeout, GScr_Isplayer, GScr_Isplayernumber, GScr_Setwinningplayer,
    GScr_Setwinningteam, GScr_Getteamscore, GScr_Setteamscore, GScr_Setclientnamemode, GScr_Updateclientnames,
    GScr_Getteamplayersalive, GScr_Worldentnumber, GScr_Positionwouldtelefrag, GScr_Boundswouldtelefrag,
    GScr_Getstarttime, GScr_Map_restart, GScr_Exitlevel, GScr_Addtestclient, GScr_Mapexists, GScr_Setteamradar,
    GScr_Getteamradar, GScr_Getassignedteam, GScr_Iscollectors, GScr_Setvotestring, GScr_Setvotetime,
    GScr_Setvoteyescount, GScr_Setvotenocount, GScr_Kick, GScr_Ban, GScr_Map, GScr_Issplitscreen, GScr_Isai,
    GScr_Getaitriggerflags, GScr_Getmaxvehicles;
// Objectives, squads and obituaries
BuiltinFunction GScr_Objective_add, GScr_Objective_delete, GScr_Objective_state, GScr_Objective_icon,
    GScr_Objective_position, GScr_Objective_onentity, GScr_Objective_current, GScr_Objective_team, GScr_Objective_squad,
    GScr_Clear_objective_squad, GScr_Artilleryiconlocation, GScr_Obituary, GScr_Obituary_squad, GScr_Reviveobituary,
    GScr_Issquadleader, GScr_Getplayersquad, GScr_Getplayersquadid, GScr_Leavesquad, GScr_Createsquad, GScr_Joinsquad,
    GScr_Locksquad, GScr_Unlocksquad;
// Missile attractors and repulsors
BuiltinFunction GScr_Missile_createattractorent, GScr_Missile_createattractororigin, GScr_Missile_createrepulsorent,
    GScr_Missile_createrepulsororigin, GScr_Missile_deleteattractor;
// Effects, bullet traces and vector normalising
BuiltinFunction GScr_Bullettrace, GScr_Vectornormalize, GScr_Playfx, GScr_Playloopedfx, GScr_Spawnfx;
// Level presentation and world effects
BuiltinFunction GScr_Getnorthyaw, GScr_Musicplay, GScr_Musicstop, GScr_Soundfade, GScr_Ambientplay, GScr_Ambientstop,
    GScr_Playfxontag, GScr_Triggerfx, GScr_Physicsexplosionsphere, GScr_Physicsexplosioncylinder, GScr_Physicsjolt,
    GScr_Setexpfog, GScr_Setvolfog, GScr_Setculldist, GScr_Grenadeexplosioneffect, GScr_Earthquake, GScr_Soundexists,
    GScr_Setminimap, GScr_Setmapcenter, GScr_Setgameendtime, GScr_Visionsetnaked, GScr_Visionsetnight,
    GScr_Disabledestructiblepieces, GScr_Enablealldestructiblepieces, GScr_Createdynentandlaunch;
// Maths, vectors, random numbers, strings and arrays
BuiltinFunction GScr_Randomint, GScr_Randomfloat, GScr_Randomintrange, GScr_Randomfloatrange, GScr_Sin, GScr_Cos,
    GScr_Tan, GScr_Asin, GScr_Acos, GScr_Atan, GScr_Int, GScr_Abs, GScr_Min, GScr_Max, GScr_Floor, GScr_Ceil, GScr_Sqrt,
    GScr_Vectorfromlinetopoint, GScr_Pointonsegmentnearesttopoint, GScr_Distance, GScr_Distance2d, GScr_Distancesquared,
    GScr_Length, GScr_Lengthsquared, GScr_Closer, GScr_Vectordot, GScr_Vectorcross, GScr_Vectortoangles,
    GScr_Vectorlerp, GScr_Anglestoup, GScr_Anglestoright, GScr_Anglestoforward, GScr_Combineangles, GScr_Angleclamp180,
    GScr_Absangleclamp180, GScr_Issubstr, GScr_Getsubstr, GScr_Tolower, GScr_Strtok, GScr_Getarraykeys,
    GScr_Collisiontestpointsinsphere, GScr_Qsortscoredspawnpointsascending, GScr_Matrix4x4transformpoints;
// Hud elements made by scripts
BuiltinFunction GScr_Newhudelem, GScr_Newclienthudelem, GScr_Newteamhudelem, GScr_Newscorehudelem, GScr_Newsquadhudelem,
    GScr_Newdebughudelem;
// Spawn-point functions
BuiltinFunction GScr_Collisiontestpointsincylinder, GScr_Collisiontestpointsinpill, GScr_Collisiontestpointsincone,
    GScr_Collisiontestpointsinbox, GScr_Addspawnpoints, GScr_Getsortedspawnpoints, GScr_Isspawnpointvisible;
// Spawn influencers
BuiltinFunction GScr_Setspawnpointrandomvariation, GScr_Clearspawnpoints, GScr_Clearspawnpointsbaseweight,
    GScr_Setspawnpointsbaseweight, GScr_Addsphereinfluencer, GScr_Addcylinderinfluencer, GScr_Removeinfluencer,
    GScr_Enableinfluencer, GScr_Setinfluencerteammask, GScr_Setdebugsideswitch;
// Player weapon and ammunition methods
BuiltinMethod PlayerCmd_giveweapon, PlayerCmd_takeweapon, PlayerCmd_isthrowinggrenade, PlayerCmd_takeallweapons,
    PlayerCmd_getcurrentweapon, PlayerCmd_getcurrentoffhand, PlayerCmd_hasweapon, PlayerCmd_switchtoweapon,
    PlayerCmd_switchtooffhand, PlayerCmd_givestartammo, PlayerCmd_givemaxammo, PlayerCmd_getfractionstartammo,
    PlayerCmd_getfractionmaxammo, PlayerCmd_setviewmodel, PlayerCmd_getviewmodel, PlayerCmd_setoffhandsecondaryclass,
    PlayerCmd_getoffhandsecondaryclass, PlayerCmd_setspawnweapon, PlayerCmd_dropitem, PlayerCmd_hasagrenadepulledback,
    PlayerCmd_setweaponammoclip, PlayerCmd_setweaponammostock, PlayerCmd_getweaponammoclip,
    PlayerCmd_getweaponammostock, PlayerCmd_anyammoforweaponmodes, PlayerCmd_setspreadoverride,
    PlayerCmd_resetspreadoverride, PlayerCmd_setactionslot, PlayerCmd_getweaponslist, PlayerCmd_getweaponslistprimaries;
// Player input, control and position methods
BuiltinMethod PlayerCmd_setorigin, PlayerCmd_setplayerangles, PlayerCmd_getplayerangles, PlayerCmd_usebuttonpressed,
    PlayerCmd_attackbuttonpressed, PlayerCmd_adsbuttonpressed, PlayerCmd_meleebuttonpressed,
    PlayerCmd_fragbuttonpressed, PlayerCmd_secondaryoffhandbuttonpressed, PlayerCmd_playerads, PlayerCmd_isonground,
    PlayerCmd_pingplayer, PlayerCmd_buttonpressed, PlayerCmd_isinvehicle, PlayerCmd_getvehicleoccupied,
    PlayerCmd_freezecontrols, PlayerCmd_disableweapons, PlayerCmd_enableweapons, PlayerCmd_disableoffhandweapons,
    PlayerCmd_enableoffhandweapons, PlayerCmd_disableweaponcycling, PlayerCmd_enableweaponcycling,
    PlayerCmd_setentertime, PlayerCmd_istalking, PlayerCmd_allowspectateteam, PlayerCmd_allowads, PlayerCmd_allowjump,
    PlayerCmd_allowsprint;
// Player methods that command the client
BuiltinMethod PlayerCmd_beginlocationselection, PlayerCmd_endlocationselection, PlayerCmd_clientsyssetstate,
    PlayerCmd_sayall, PlayerCmd_sayteam, PlayerCmd_showscoreboard, PlayerCmd_openmenu, PlayerCmd_openmenunomouse,
    PlayerCmd_closemenu, PlayerCmd_closeingamemenu, PlayerCmd_setreverb, PlayerCmd_deactivatereverb,
    PlayerCmd_setchannelvolumes, PlayerCmd_deactivatechannelvolumes, PlayerCmd_iprintln, PlayerCmd_iprintlnbold,
    PlayerCmd_setclientdvar, PlayerCmd_setclientdvars, PlayerCmd_playlocalsound, PlayerCmd_stoplocalsound,
    PlayerCmd_updatescores, PlayerCmd_updatedmscores;
// Applying damage to a player
BuiltinMethod PlayerCmd_finishplayerdamage;
// Player perks, rank, identity and life methods
BuiltinMethod PlayerCmd_suicide, PlayerCmd_revive, PlayerCmd_spawn, PlayerCmd_cloneplayer, PlayerCmd_getguid,
    PlayerCmd_getpuid, PlayerCmd_setperk, PlayerCmd_hasperk, PlayerCmd_clearperks, PlayerCmd_unsetperk,
    PlayerCmd_setrank;
// Script mover methods
BuiltinMethod ScriptMoverCmd_moveto, ScriptMoverCmd_movex, ScriptMoverCmd_movey, ScriptMoverCmd_movez,
    ScriptMoverCmd_movegravity, ScriptMoverCmd_rotateto, ScriptMoverCmd_rotatepitch, ScriptMoverCmd_rotateyaw,
    ScriptMoverCmd_rotateroll, ScriptMoverCmd_devaddpitch, ScriptMoverCmd_devaddyaw, ScriptMoverCmd_devaddroll,
    ScriptMoverCmd_vibrate, ScriptMoverCmd_rotatevelocity, ScriptMoverCmd_solid, ScriptMoverCmd_notsolid,
    ScriptMoverCmd_setcandamage, ScriptMoverCmd_physicslaunch;
// Hud element methods
BuiltinMethod HudElemCmd_settext, HudElemCmd_clearalltextafterhudelem, HudElemCmd_setshader, HudElemCmd_settargetent,
    HudElemCmd_cleartargetent, HudElemCmd_settimer, HudElemCmd_settimerup, HudElemCmd_settenthstimer,
    HudElemCmd_settenthstimerup, HudElemCmd_setclock, HudElemCmd_setclockup, HudElemCmd_setvalue,
    HudElemCmd_setwaypoint, HudElemCmd_fadeovertime, HudElemCmd_scaleovertime, HudElemCmd_moveovertime,
    HudElemCmd_reset, HudElemCmd_destroy, HudElemCmd_setpulsefx, HudElemCmd_setplayernamestring,
    HudElemCmd_setmapnamestring, HudElemCmd_setgametypestring, HudElemCmd_setwargamedata;
// Entity attachment, linking and part methods
BuiltinMethod ScriptEntCmd_attach, ScriptEntCmd_detach, ScriptEntCmd_detachall, ScriptEntCmd_getattachsize,
    ScriptEntCmd_getattachmodelname, ScriptEntCmd_getattachtagname, ScriptEntCmd_getattachignorecollision,
    ScriptEntCmd_hidepart, ScriptEntCmd_showpart, ScriptEntCmd_showallparts, ScriptEntCmd_linkto, ScriptEntCmd_unlink,
    ScriptEntCmd_enablelinkto;
// Player effect, state and statistic methods of the entity table
BuiltinMethod ScriptEntCmd_getammocount, ScriptEntCmd_shellshock, ScriptEntCmd_stopshellshock,
    ScriptEntCmd_setdepthoffield, ScriptEntCmd_setburn, ScriptEntCmd_setelectrified, ScriptEntCmd_settransported,
    ScriptEntCmd_needsrevive, ScriptEntCmd_isinsecondchance, ScriptEntCmd_starttanning, ScriptEntCmd_stopburning,
    ScriptEntCmd_setviewmodeldepthoffield, ScriptEntCmd_viewkick, ScriptEntCmd_visionsetlerpratio,
    ScriptEntCmd_startpoisoning, ScriptEntCmd_stoppoisoning, ScriptEntCmd_isflared, ScriptEntCmd_ispoisoned,
    ScriptEntCmd_getstat, ScriptEntCmd_setstat, ScriptEntCmd_setstatlbbyname, ScriptEntCmd_removeplayerfromstatslb,
    ScriptEntCmd_setmovespeedscale, ScriptEntCmd_getcorpseanim;
// Team sound, entity number and clan methods
BuiltinMethod ScriptEntCmd_playsoundtoteam, ScriptEntCmd_getentnum, ScriptEntCmd_getclanname, ScriptEntCmd_getclanid;
// Entity visibility and targeting-flag methods
BuiltinMethod ScriptEntCmd_setvisibletosquad, ScriptEntCmd_setstablemissile, ScriptEntCmd_show, ScriptEntCmd_hide,
    ScriptEntCmd_ghost, ScriptEntCmd_showtoplayer, ScriptEntCmd_enableaimassist, ScriptEntCmd_disableaimassist;
// Entity position, geometry and query methods
BuiltinMethod ScriptEntCmd_getorigin, ScriptEntCmd_getangles, ScriptEntCmd_getmins, ScriptEntCmd_getmaxs,
    ScriptEntCmd_getabsmins, ScriptEntCmd_getabsmaxs, ScriptEntCmd_geteye, ScriptEntCmd_geteyeapprox,
    ScriptEntCmd_istouching, ScriptEntCmd_setcontents, ScriptEntCmd_getstance, ScriptEntCmd_gettagorigin,
    ScriptEntCmd_gettagangles, ScriptEntCmd_depthinwater, ScriptEntCmd_shootup, ScriptEntCmd_depthofplayerinwater,
    ScriptEntCmd_localtoworldcoords, ScriptEntCmd_damageconetrace, ScriptEntCmd_sightconetrace,
    ScriptEntCmd_getentitynumber, ScriptEntCmd_placespawnpoint, ScriptEntCmd_isonladder, ScriptEntCmd_ismantling,
    ScriptEntCmd_getteam, ScriptEntCmd_getvelocity, ScriptEntCmd_getshootatpos;
// Trigger, hint-string and path methods
BuiltinMethod ScriptEntCmd_useby, ScriptEntCmd_disconnectpaths, ScriptEntCmd_connectpaths, ScriptEntCmd_setcursorhint,
    ScriptEntCmd_setrevivehintstring, ScriptEntCmd_sethintstring, ScriptEntCmd_usetriggerrequirelookat,
    ScriptEntCmd_enablegrenadetouchdamage, ScriptEntCmd_disablegrenadetouchdamage, ScriptEntCmd_setteamfortrigger,
    ScriptEntCmd_clientclaimtrigger, ScriptEntCmd_clientreleasetrigger, ScriptEntCmd_releaseclaimedtrigger;
// Entity sound methods
BuiltinMethod ScriptEntCmd_playsound, ScriptEntCmd_playsoundasmaster, ScriptEntCmd_playbattlechattertoteam,
    ScriptEntCmd_playsoundtoplayer, ScriptEntCmd_playloopsound, ScriptEntCmd_stoploopsound;
// Entity damage, health, deletion and model methods
BuiltinMethod ScriptEntCmd_delete, ScriptEntCmd_setmodel, ScriptEntCmd_setenemymodel, ScriptEntCmd_dodamage,
    ScriptEntCmd_getnormalhealth, ScriptEntCmd_setnormalhealth, ScriptEntCmd_radiusdamage;
// Turret, missile, item, ragdoll, actor-spawner and light-cone methods
BuiltinMethod ScriptEntCmd_setrightarc, ScriptEntCmd_setleftarc, ScriptEntCmd_settoparc, ScriptEntCmd_setbottomarc,
    ScriptEntCmd_detonate, ScriptEntCmd_ismartyrdomgrenade, ScriptEntCmd_missile_settarget, ScriptEntCmd_startragdoll,
    ScriptEntCmd_isragdoll, ScriptEntCmd_launchragdoll, ScriptEntCmd_launchvehicle, ScriptEntCmd_itemweaponsetammo,
    ScriptEntCmd_setlightfovrange, ScriptEntCmd_spawnactor, ScriptEntCmd_makegrenadedud;
// Player sight trace and light methods
BuiltinMethod ScriptEntCmd_playersighttrace, ScriptEntCmd_setlightcolor, ScriptEntCmd_getlightcolor,
    ScriptEntCmd_setlightintensity, ScriptEntCmd_getlightintensity, ScriptEntCmd_setlightradius,
    ScriptEntCmd_getlightradius, ScriptEntCmd_getlightfovinner, ScriptEntCmd_getlightfovouter,
    ScriptEntCmd_setlightexponent, ScriptEntCmd_getlightexponent;
// The bomb launch method
BuiltinMethod ScriptEntCmd_launchbomb;
