// The game script library's own tables and the operations its sources share:
// the built-in script functions and the entity, player, hud-element, mover,
// vehicle, helicopter and actor methods that scripts call.  Script-library
// sources are named game/g_scr_*.cpp.  Only the game folder and its tests
// include this header; it builds on the game world's records (game/g_world.h),
// and its sources include the game world's private headers they use.
#pragma once

#include "game/g_world.h"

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
// The player entity of script argument argIndex: raises "entity %i is not
// a player" for an entity without a client (null should the raise return).
gentity *G_ScriptArgPlayer(int argIndex);
// The team a script string names: TEAM_ALLIES for "allies", TEAM_AXIS for
// "axis", TEAM_FREE for "none", -1 for any other.
int G_TeamOfScriptName(uint32_t name);

// The text of a script string of the server's instance; "" for none.
const char *G_ScriptStringText(uint32_t stringId);

// The handler of every built-in that does nothing: it reads nothing and
// pushes nothing, so the script sees undefined.
BuiltinFunction GScr_DoNothing;
BuiltinMethod ScriptEntCmd_DoNothing;

// The handlers of the tables by family: each family's source defines its
// own.  The path node functions are the AI's (ai/ai.h).
// Script messages, prints and dvars
BuiltinFunction GScr_CreatePrintChannel, GScr_SetPrintChannel, GScr_Print, GScr_PrintLn, GScr_IPrintLn,
    GScr_IPrintLnBold, GScr_Print3d, GScr_Line, GScr_LineList, GScr_Assert, GScr_AssertEx, GScr_AssertMsg, GScr_GetDvar,
    GScr_GetDvarInt, GScr_GetDvarFloat, GScr_SetDvar, GScr_Announcement, GScr_ClientAnnouncement, GScr_LogPrint,
    GScr_MakeDvarServerInfo, GScr_AllClientsPrint, GScr_ClientPrint;
// Entities by name and game types
BuiltinFunction GScr_GetEnt, GScr_GetEntArray, GScr_IsValidGameType;
// Weapon, model, animation, trace and table queries
BuiltinFunction GScr_GetAtrLoaded, GScr_FindAnimByName, GScr_GetWeaponModel, GScr_GetAnimLength, GScr_AnimHasNotetrack,
    GScr_GetNotetrackTimes, GScr_GetBrushModelCenter, GScr_BulletTracePassed, GScr_SightTracePassed, GScr_PhysicsTrace,
    GScr_PlayerPhysicsTrace, GScr_GetMoveDelta, GScr_GetAngleDelta, GScr_GetNumParts, GScr_GetPartName,
    GScr_WeaponFireTime, GScr_IsWeaponClipOnly, GScr_IsWeaponDetonationTimed, GScr_WeaponClipSize,
    GScr_WeaponIsSemiAuto, GScr_WeaponIsBoltAction, GScr_WeaponType, GScr_WeaponClass, GScr_WeaponMountable,
    GScr_WeaponInventoryType, GScr_WeaponStartAmmo, GScr_WeaponMaxAmmo, GScr_WeaponAltWeaponName, GScr_TableLookup,
    GScr_TableLookupIString;
// Entities spawned by scripts
BuiltinFunction GScr_Spawn, GScr_SpawnCollision, GScr_SpawnVehicle, GScr_SpawnPlane, GScr_SpawnTurret, GScr_SpawnStruct,
    GScr_SpawnHelicopter;
// Precache and config-string registrations
BuiltinFunction GScr_PrecacheTurret, GScr_PrecacheModel, GScr_PrecacheShellShock, GScr_PrecacheItem,
    GScr_PrecacheShader, GScr_PrecacheString, GScr_LoadFx, GScr_PrecacheMenu, GScr_PrecacheStatusIcon,
    GScr_PrecacheHeadIcon, GScr_PrecacheLocationSelector, GScr_ClientSysRegister, GScr_ClientSysSetState;
// Match control, teams, votes and entity queries
BuiltinFunction GScr_IsDefined, GScr_IsString, GScr_IsAlive, GScr_GetTime, GScr_GetEntByNum, GScr_RadiusDamage,
    GScr_SetPlayerIgnoreRadiusDamage, GScr_ResetTimeout, GScr_IsPlayer, GScr_IsPlayerNumber, GScr_SetWinningPlayer,
    GScr_SetWinningTeam, GScr_GetTeamScore, GScr_SetTeamScore, GScr_SetClientNameMode, GScr_UpdateClientNames,
    GScr_GetTeamPlayersAlive, GScr_WorldEntNumber, GScr_PositionWouldTelefrag, GScr_BoundsWouldTelefrag,
    GScr_GetStartTime, GScr_MapRestart, GScr_ExitLevel, GScr_AddTestClient, GScr_MapExists, GScr_SetTeamRadar,
    GScr_GetTeamRadar, GScr_GetAssignedTeam, GScr_IsCollectors, GScr_SetVoteString, GScr_SetVoteTime,
    GScr_SetVoteYesCount, GScr_SetVoteNoCount, GScr_Kick, GScr_Ban, GScr_Map, GScr_IsSplitScreen, GScr_IsAi,
    GScr_GetAiTriggerFlags, GScr_GetMaxVehicles;
// Objectives, squads and obituaries
BuiltinFunction GScr_ObjectiveAdd, GScr_ObjectiveDelete, GScr_ObjectiveState, GScr_ObjectiveIcon,
    GScr_ObjectivePosition, GScr_ObjectiveOnEntity, GScr_ObjectiveCurrent, GScr_ObjectiveTeam, GScr_ObjectiveSquad,
    GScr_ClearObjectiveSquad, GScr_ArtilleryIconLocation, GScr_Obituary, GScr_ObituarySquad, GScr_ReviveObituary,
    GScr_IsSquadLeader, GScr_GetPlayerSquad, GScr_GetPlayerSquadId, GScr_LeaveSquad, GScr_CreateSquad, GScr_JoinSquad,
    GScr_LockSquad, GScr_UnlockSquad;
// Missile attractors and repulsors
BuiltinFunction GScr_MissileCreateAttractorEnt, GScr_MissileCreateAttractorOrigin, GScr_MissileCreateRepulsorEnt,
    GScr_MissileCreateRepulsorOrigin, GScr_MissileDeleteAttractor;
// Effects, bullet traces and vector normalising
BuiltinFunction GScr_BulletTrace, GScr_VectorNormalize, GScr_PlayFx, GScr_PlayLoopedFx, GScr_SpawnFx;
// Level presentation and world effects
BuiltinFunction GScr_GetNorthYaw, GScr_MusicPlay, GScr_MusicStop, GScr_SoundFade, GScr_AmbientPlay, GScr_AmbientStop,
    GScr_PlayFxOnTag, GScr_TriggerFx, GScr_PhysicsExplosionSphere, GScr_PhysicsExplosionCylinder, GScr_PhysicsJolt,
    GScr_SetExpFog, GScr_SetVolFog, GScr_SetCullDist, GScr_GrenadeExplosionEffect, GScr_Earthquake, GScr_SoundExists,
    GScr_SetMinimap, GScr_SetMapCenter, GScr_SetGameEndTime, GScr_VisionSetNaked, GScr_VisionSetNight,
    GScr_DisableDestructiblePieces, GScr_EnableAllDestructiblePieces, GScr_CreateDynEntAndLaunch;
// Script seconds as milliseconds: floor(seconds x 1000 + 0.5).
int G_ScriptSecondsToMsec(float seconds);
// The level time ms from now, held to the int range (a script may ask for a
// fade or a timer years long).
int G_LevelTimeAfter(int ms);
// Maths, vectors, random numbers, strings and arrays
BuiltinFunction GScr_RandomInt, GScr_RandomFloat, GScr_RandomIntRange, GScr_RandomFloatRange, GScr_Sin, GScr_Cos,
    GScr_Tan, GScr_Asin, GScr_Acos, GScr_Atan, GScr_Int, GScr_Abs, GScr_Min, GScr_Max, GScr_Floor, GScr_Ceil, GScr_Sqrt,
    GScr_VectorFromLineToPoint, GScr_PointOnSegmentNearestToPoint, GScr_Distance, GScr_Distance2d, GScr_DistanceSquared,
    GScr_Length, GScr_LengthSquared, GScr_Closer, GScr_VectorDot, GScr_VectorCross, GScr_VectorToAngles,
    GScr_VectorLerp, GScr_AnglesToUp, GScr_AnglesToRight, GScr_AnglesToForward, GScr_CombineAngles, GScr_AngleClamp180,
    GScr_AbsAngleClamp180, GScr_IsSubStr, GScr_GetSubStr, GScr_ToLower, GScr_StrTok, GScr_GetArrayKeys,
    GScr_CollisionTestPointsInSphere, GScr_QsortScoredSpawnpointsAscending, GScr_Matrix4x4TransformPoints;
// Hud elements made by scripts
BuiltinFunction GScr_NewHudElem, GScr_NewClientHudElem, GScr_NewTeamHudElem, GScr_NewScoreHudElem, GScr_NewSquadHudElem,
    GScr_NewDebugHudElem;
// Spawn-point functions
BuiltinFunction GScr_CollisionTestPointsInCylinder, GScr_CollisionTestPointsInPill, GScr_CollisionTestPointsInCone,
    GScr_CollisionTestPointsInBox, GScr_AddSpawnpoints, GScr_GetSortedSpawnpoints, GScr_IsSpawnpointVisible;
// Spawn influencers
BuiltinFunction GScr_SetSpawnpointRandomVariation, GScr_ClearSpawnpoints, GScr_ClearSpawnpointsBaseWeight,
    GScr_SetSpawnpointsBaseWeight, GScr_AddSphereInfluencer, GScr_AddCylinderInfluencer, GScr_RemoveInfluencer,
    GScr_EnableInfluencer, GScr_SetInfluencerTeamMask, GScr_SetDebugSideSwitch;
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

// --- Player effect, state and statistic methods of the entity table -----------------

// The player of an entity method meant for players: an entity without a
// client raises "only valid on players; ..." (with its number, origin,
// class name and target name) and gives null.
gentity *G_GetPlayerForMethod(uint32_t entref);

// --- Effect and light script functions ------------------------------------------------

struct PrimaryLight;
// The entity of a light method: an entity other than a primary light raises
// "Function can only be called on a 'light' entity; ..." and gives null.
gentity *G_MethodLight(uint32_t entref);
// The map's record of the primary light a light entity stands for.
const PrimaryLight &G_PrimaryLightRecord(const gentity *ent);

// --- Player methods that command the client ------------------------------------------------

// The radius step of a location selection begun without a radius (of 63).
constexpr int LOCATION_SELECTION_DEFAULT_STEP = 9;

// --- Applying damage to a player --------------------------------------------------------------

// Entity flag: the entity is never pushed by damage.
constexpr int FL_NO_KNOCKBACK = 0x8;
// A player who goes down into last stand ignores damage this long.
constexpr int LAST_STAND_GRACE_MS = 500;
// The health of a player killed by a hit that left exactly 0 or less than this.
constexpr int PLAYER_DEATH_HEALTH = -999;

// --- Player weapon and ammunition methods ------------------------------------------------

// Gives the start ammunition of a weapon and of its alternate modes the
// player owns: what the other owned weapons of a pool would hold of their
// own start ammunition counts as theirs; a weapon newly given (not already
// owned) also has its clip filled.
void G_GivePlayerStartAmmo(gentity *ent, int weapon, int modelVariant, int alreadyOwned);

// --- Maths, vectors, random numbers, strings and arrays ----------------------------------

// Copies the vectors of the array argument (elements 0 .. n - 1) and returns
// n; more than maxCount elements or an element that is not a vector is an
// argument error naming the label.
int Scr_ReadVectorArray(int argIndex, uint32_t array, float (*out)[3], int maxCount, const char *label);

// --- Weapon, model, animation, trace and table queries ------------------------------------

// The world axes and origin of the entity's tag in the cache: 1 when found
// (the same entity and tag asked again in the same level time are answered
// from the cache), else 0, or with raiseErrors a script error naming the
// tag and the model (or the class name of an entity without a model).
int G_GetEntityTagMatrix(gentity *ent, uint32_t tagName, EntityTagCache *cache, int raiseErrors);

// --- Match control, teams, votes and entity queries ----------------------------------

// The radiusdamage built-ins: origin, range, maximum and minimum damage, and
// the optional attacker (the world when absent or undefined), means of death
// (MOD_EXPLOSIVE) and weapon name (none) of the script call, dealt around
// the origin from the inflictor (null for none), which is spared.
void G_ScriptRadiusDamage(gentity *inflictor);

// --- Entities spawned by scripts ---------------------------------------------------------

// The entity flag (lerp eFlags) of a collision model spawned by a script.
constexpr int EF_SCRIPT_COLLISION = 0x200;

// --- Level presentation and world effects --------------------------------------------

constexpr int CS_CULL_DIST = 6;
constexpr int CS_MINIMAP = 1343;
constexpr int CS_VISIONSET_NAKED = 1344;
constexpr int CS_VISIONSET_NIGHT = 1345;
constexpr int CS_FX_TAGS = 2314;  // "%03d%s": effect id and tag of an effect played on a tag
constexpr int MAX_FX_TAGS = 256;

// Checks the fog values (the label names the calling function in the
// errors) and sets the level's fog text "%g %g %g %g %g %g %g %.0f": start,
// density, height density, base height, red, green, blue and the transition
// in ms.
void G_SetFogParams(const char *label, float start, float density, float heightDensity, float baseHeight, float red,
                    float green, float blue, float seconds);
// A world point on the overhead map: (0, 0) at its upper-left corner, (1, 1)
// at its lower-right one, each clamped to 0..1.
void G_MinimapCoordinates(const float *point, float *u, float *v);

// --- Script messages, prints and dvars ------------------------------------------------------

// Composes every argument of the running built-in into one message ("Game
// Message") and sends "<prefix> \"<message>\"" to the client, unreliably.
void G_PlayerPrintMessage(int clientNum, int prefix);

// --- Precache and config-string registrations ---------------------------------------------

// The location selectors "precachelocationselector" names (three slots).
constexpr int CS_LOCATION_SELECTORS = 1347;
constexpr int MAX_LOCATION_SELECTORS = 3;
// The client-system config strings, info strings with the system's name under
// "n"; "clientsysregister" fills the first eight.
constexpr int CS_CLIENT_SYSTEMS = 1332;
constexpr int MAX_CLIENT_SYSTEMS = 9;

// The slot (0..31) of a precached menu name, letter case ignored; a script
// error when no slot holds it.
int G_MenuIndex(const char *name);
// The slot (1..3) of a precached location selector, 0 for an empty name; a
// script error (and 0) when no slot holds it.
int G_LocationSelectorIndex(const char *name);
// The argument error of a weapon look-up that found nothing (index 0): the
// name is not a weapon, or "none"; nothing for a found weapon.
void G_ScriptWeaponIndex(int weaponIndex, const char *name);

// --- Game command letters the client reads ---------------------------------------------------

constexpr char CMD_CENTER_PRINT = 'f';  // a line of the message area
constexpr char CMD_BOLD_PRINT = 'g';    // a line in the middle of the screen
constexpr char CMD_ALLIES_SCORE = 'H';
constexpr char CMD_AXIS_SCORE = 'G';
constexpr char CMD_CLIENT_SYSTEM_STATE = '9';  // a config string of the client's own
