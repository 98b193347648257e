// The game's dvars: every one declared in its order with its type, default,
// range, flags and description, and declaring them again keeps what was set.
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"

#include "tests/support/print_capture.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace
{
// One dvar as the game's dvar table gives it: values and range ends are the
// table's texts.  min and max are "" where the type has no range and "any"
// for a whole int; for an enum, min holds its value names as listed.  A null
// text is one the table leaves open (it is not checked).
struct ExpectedDvar
{
    // Address of the game's global pointer, not the pointer itself. The table is built before the
    // game declares anything, so the pointer has to be read through this address at check time to
    // see the record that the declaration stored there.
    const DvarRecord *const *record;
    // The name used for the lookup. It can differ from the global's own name: g_gamename is
    // registered as "gamename", g_maxclients as "sv_maxclients" and g_pickupPrints as
    // "pickupPrints".
    const char *name;
    // One of "bool", "int", "float", "string", "color" or "enum". CheckDvar turns the word into a
    // type constant and treats any word other than the first five as an enum.
    const char *type;
    // The default as text. A bool is true for "1", an enum gives the index of its value and not
    // its name, and a colour gives four comma-separated parts from 0 to 1. Strings have two
    // markers, "(empty)" and "(compile date)". String and colour rows must have a text here,
    // because CheckDvar reads it for them without a null test.
    const char *value;
    // For an int or a float, null here skips the check of both range ends. An enum row must have
    // its list of names here, since that comparison has no null test. For the other types
    // CheckDvar does not read this field.
    const char *min;
    // Read only for an int or a float whose min is not null, so a row with a min must also have a
    // max. The text "ui_maxclients" stands for the present value of that dvar instead of a number.
    const char *max;
    // The exact flag bits for a dvar the game creates, but only a required subset for one that was
    // there before. CheckDvar adds the secret flag itself, so it is not listed in the row of
    // g_password.
    uint16_t flags;
    // Compared character by character, line breaks included, as in the text of
    // g_clonePlayerMaxVelocity.
    const char *description;
};

// In declaration order.
const ExpectedDvar kDeclared[] = {
    {&sv_cheats, "sv_cheats", "bool", "0", "", "", 0x0, "Enable cheats"},
    {&g_erroronpathsnotconnected, "g_erroronpathsnotconnected", "bool", "1", "", "", 0x80,
     "Errors out during load if paths are not connected."},
    {&g_gamename, "gamename", "string", "Ironmarch: Ashfall", "", "", 0x44, "The name of the game"},
    {&g_gamedate, "gamedate", "string", "(compile date)", "", "", 0x40, "The date compiled"},
    {&g_svMapname, "sv_mapname", "string", "(empty)", "", "", 0x44, "The current map name"},
    {&g_gametype, "g_gametype", "string", "tdm", "", "", 0x24, "The current campaign"},
    {&ui_maxclients, "ui_maxclients", "int", "32", "1", "64", 0x25,
     "The maximum number of clients that can connect to a server"},
    {&g_maxclients, "sv_maxclients", "int", "32", "1", "ui_maxclients", 0x25,
     "The maximum number of clients that can connect to a server"},
    {&g_synchronousClients, "g_synchronousClients", "bool", "0", "", "", 0x8,
     "Call 'client think' exactly once for each server frame to make smooth demos"},
    {&g_log, "g_log", "string", "games_mp.log", "", "", 0x1, "Log file name"},
    {&g_logTimeStampInSeconds, "g_logTimeStampInSeconds", "bool", "1", "", "", 0x1,
     "Enable logging with time stamps in seconds since UTC 1/1/1970"},
    {&g_logSync, "g_logSync", "bool", "0", "", "", 0x1, "Enable synchronous logging"},
    {&g_password, "g_password", "string", "(empty)", "", "", 0x0, "Password"},
    {&g_banIPs, "g_banIPs", "string", "(empty)", "", "", 0x1, "IP addresses to ban from playing"},
    {&g_dedicated, "dedicated", "enum", "0",
     "\"listen server\", \"dedicated LAN server\", \"dedicated internet server\"", "", 0x20, "Dedicated server"},
    {&g_speed, "g_speed", "int", "190", "any", "any", 0x0, "Player speed"},
    {&g_gravity, "g_gravity", "float", "800", "1", "FLT_MAX", 0x0, "Game gravity in inches per second per second"},
    {&g_knockback, "g_knockback", "float", "1000", "-FLT_MAX", "FLT_MAX", 0x0, "Maximum knockback"},
    {&g_maxDroppedWeapons, "g_maxDroppedWeapons", "int", "16", "2", "32", 0x0, "Maximum number of dropped weapons"},
    {&g_inactivity, "g_inactivity", "int", "0", "0", "2147483647", 0x0,
     "Time delay before player is kicked for inactivity"},
    {&ai_enableBadPlaces, "ai_enableBadPlaces", "bool", "1", "", "", 0x0, "toggle badplaces system on/off"},
    {&g_ai, "g_ai", "bool", "1", "", "", 0x2080, "Enable AI"},
    {&g_spawnai, "g_spawnai", "bool", "1", "", "", 0x20a0, "Enable AI spawning"},
    {&ai_corpseCount, "ai_corpseCount", "int", "5", "0", "8", 0x2001, "Maximum number of AI corpses"},
    {&ai_disableSpawn, "ai_disableSpawn", "bool", "0", "", "", 0x2080, "Do not spawn AI"},
    {&ai_pathNegotiationOverlapCost, "ai_pathNegotiationOverlapCost", "float", "300", "0", "1000", 0x2080,
     "The distance AI would travel around to avoid going to a negotiation being used. Multiplied by number of users of the negotiation"},
    {&ai_noDodge, "ai_noDodge", "bool", "0", "", "", 0x2080, "AI won't dodge to the side"},
    {&ai_pathMomentum, "ai_pathMomentum", "float", "0.78", "0", "0.9", 0x2080,
     "Momentum factor for continuing motion in previous direction. 0 for no momentum carry over"},
    {&ai_eventDistFootstep, "ai_eventDistFootstep", "float", "512", "0", "30000", 0x3080, "Distance used for AI event"},
    {&ai_eventDistFootstepLite, "ai_eventDistFootstepLite", "float", "256", "0", "30000", 0x3080,
     "Distance used for AI event"},
    {&ai_eventDistNewEnemy, "ai_eventDistNewEnemy", "float", "1024", "0", "30000", 0x3080,
     "Distance used for AI event"},
    {&ai_eventDistPain, "ai_eventDistPain", "float", "512", "0", "30000", 0x3080, "Distance used for AI event"},
    {&ai_eventDistDeath, "ai_eventDistDeath", "float", "1024", "0", "30000", 0x3080, "Distance used for AI event"},
    {&ai_eventDistExplosion, "ai_eventDistExplosion", "float", "1024", "0", "30000", 0x3080,
     "Distance used for AI event"},
    {&ai_eventDistGrenadePing, "ai_eventDistGrenadePing", "float", "512", "0", "30000", 0x3080,
     "Distance used for AI event"},
    {&ai_eventDistProjPing, "ai_eventDistProjPing", "float", "128", "0", "30000", 0x3080, "Distance used for AI event"},
    {&ai_eventDistGunShot, "ai_eventDistGunShot", "float", "2048", "0", "30000", 0x3080, "Distance used for AI event"},
    {&ai_eventDistSilencedShot, "ai_eventDistSilencedShot", "float", "128", "0", "30000", 0x3080,
     "Distance used for AI event"},
    {&ai_eventDistBullet, "ai_eventDistBullet", "float", "96", "0", "30000", 0x3080, "Distance used for AI event"},
    {&ai_eventDistProjImpact, "ai_eventDistProjImpact", "float", "512", "0", "30000", 0x3080,
     "Distance used for AI event"},
    {&ai_eventDistBadPlace, "ai_eventDistBadPlace", "float", "256", "0", "30000", 0x3080, "Distance used for AI event"},
    {&ai_playerNearAccuracy, "ai_playerNearAccuracy", "float", "0.5", "0", "1", 0x2000,
     "Accuracy for an AI near to a player"},
    {&ai_playerNearRange, "ai_playerNearRange", "float", "800", "0", "FLT_MAX", 0x2000,
     "Maximum range for AI to use 'near' accuracy"},
    {&ai_playerFarAccuracy, "ai_playerFarAccuracy", "float", "0.1", "0", "1", 0x2000,
     "Accuracy for AI far away from the player"},
    {&ai_playerFarRange, "ai_playerFarRange", "float", "2000", "0", "FLT_MAX", 0x2000,
     "Minimum range for AI to use 'far' accuracy"},
    {&ai_threatUpdateInterval, "ai_threatUpdateInterval", "int", "500", "0", "2147483647", 0x2080,
     "AI target threat update interval in milliseconds"},
    {&ai_foliageSeeThroughDist, "ai_foliageSeeThroughDist", "float", "128", "0", "FLT_MAX", 0x3080,
     "Maximum distance AI ignore foliage for sight trace to targets"},
    {&ai_friendlySuppression, "ai_friendlySuppression", "bool", "1", "", "", 0x3080,
     "Whether AI fire will suppression teammates or not."},
    {&ai_friendlySuppressionDist, "ai_friendlySuppressionDist", "float", "128", "0", "2048", 0x3080,
     "Max distance at which AI suppress teammates"},
    {&ai_meleeRange, "ai_meleeRange", "float", "64", "0", "1000", 0x80, "The maximum range of the AI's melee attack"},
    {&ai_meleeWidth, "ai_meleeWidth", "float", "20", "0", "1000", 0x80, "The width of the AI's melee attack"},
    {&ai_meleeHeight, "ai_meleeHeight", "float", "10", "0", "1000", 0x80, "The height of the AI's melee attack"},
    {&ai_maxAttackerCount, "ai_maxAttackerCount", "int", "2", "0", "1000", 0x80,
     "Max number of AI's that will attack one player"},
    {&ai_noPathToEnemyGiveupTime, "ai_noPathToEnemyGiveupTime", "int", "6000", "0", "60000", 0x80,
     "Time the AI will continue to attack if the player goes off the path grid."},
    {&bullet_penetrationEnabled, "bullet_penetrationEnabled", "bool", "1", "", "", 0x80,
     "Enable/Disable bullet penetration."},
    {&g_motd, "g_motd", "string", "(empty)", "", "", 0x0, "The message of the day"},
    {&g_playerCollisionEjectSpeed, "g_playerCollisionEjectSpeed", "int", "25", "0", "32000", 0x1,
     "Speed at which to push intersecting players away from each other"},
    {&g_dropForwardSpeed, "g_dropForwardSpeed", "float", "10", "0", "1000", 0x1, "Forward speed of a dropped item"},
    {&g_dropUpSpeedBase, "g_dropUpSpeedBase", "float", "10", "0", "1000", 0x1,
     "Base component of the initial vertical speed of a dropped item"},
    {&g_dropUpSpeedRand, "g_dropUpSpeedRand", "float", "5", "0", "1000", 0x1,
     "Random component of the initial vertical speed of a dropped item"},
    {&g_dropHorzSpeedRand, "g_dropHorzSpeedRand", "float", "100", "0", "1000", 0x1,
     "Random component of the initial horizontal speed of a dropped item"},
    {&g_clonePlayerMaxVelocity, "g_clonePlayerMaxVelocity", "float", "80", "0", "FLT_MAX", 0x1,
     "Maximum velocity in each axis of a cloned player\n(for death animations)"},
    {&voice_global, "voice_global", "bool", "0", "", "", 0x1, "Send voice messages to everybody"},
    {&voice_localEcho, "voice_localEcho", "bool", "0", "", "", 0x1, "Echo voice chat back to the player"},
    {&voice_deadChat, "voice_deadChat", "bool", "0", "", "", 0x1, "Allow dead players to talk to living players"},
    {&g_allowVote, "g_allowVote", "bool", "1", "", "", 0x0, "Enable voting on this server"},
    {&g_allow_teamchange, "g_allow_teamchange", "bool", "1", "", "", 0x0, "Enable changing teams on this server"},
    {&g_listEntity, "g_listEntity", "bool", "0", "", "", 0x0, "List the entities"},
    {&g_deadChat, "g_deadChat", "bool", "0", "", "", 0x1, "Allow dead players to chat with living players"},
    {&g_voiceChatTalkingDuration, "g_voiceChatTalkingDuration", "int", "500", "0", "10000", 0x1,
     "Time after the last talk packet was received that the player is considered by the\nserver to still be talking in milliseconds"},
    {&g_TeamIcon_Allies, "g_TeamIcon_Allies", "string", "faction_128_blue", "", "", 0x100,
     "Shader name for the allied scores banner"},
    {&g_TeamIcon_Axis, "g_TeamIcon_Axis", "string", "faction_128_red", "", "", 0x100,
     "Shader name for the axis scores banner"},
    {&g_TeamIcon_Free, "g_TeamIcon_Free", "string", "(empty)", "", "", 0x100,
     "Shader name for the scores of players with no team"},
    {&g_TeamIcon_Spectator, "g_TeamIcon_Spectator", "string", "(empty)", "", "", 0x100,
     "Shader name for the scores of players who are spectators"},
    {&g_ScoresColor_MyTeam, "g_ScoresColor_MyTeam", "color", "0.25,0.72,0.25,1", "", "", 0x100,
     "Player team color on scoreboard"},
    {&g_ScoresColor_EnemyTeam, "g_ScoresColor_EnemyTeam", "color", "0.69,0.07,0.05,1", "", "", 0x100,
     "Enemy team color on scoreboard"},
    {&g_ScoresColor_Spectator, "g_ScoresColor_Spectator", "color", "0.25,0.25,0.25,1", "", "", 0x100,
     "Spectator team color on scoreboard"},
    {&g_ScoresColor_Free, "g_ScoresColor_Free", "color", "0.76,0.78,0.1,1", "", "", 0x100,
     "Free Team color on scoreboard"},
    {&g_ScoresColor_Allies, "g_ScoresColor_Allies", "color", "0.09,0.46,0.07,1", "", "", 0x100,
     "Allies team color on scoreboard"},
    {&g_ScoresColor_Axis, "g_ScoresColor_Axis", "color", "0.69,0.07,0.05,1", "", "", 0x100,
     "Axis team color on scoreboard"},
    {&g_TeamName_Allies, "g_TeamName_Allies", "string", "GAME_ALLIES", "", "", 0x100, "Allied team name"},
    {&g_TeamName_Axis, "g_TeamName_Axis", "string", "GAME_AXIS", "", "", 0x100, "Axis team name"},
    {&g_TeamColor_Allies, "g_TeamColor_Allies", "color", "0.6,0.64,0.69,1", "", "", 0x100, "Allies team color"},
    {&g_TeamColor_Axis, "g_TeamColor_Axis", "color", "0.65,0.57,0.41,1", "", "", 0x100, "Axis team color"},
    {&g_TeamColor_MyTeam, "g_TeamColor_MyTeam", "color", "0.4,0.6,0.85,1", "", "", 0x100, "Player team color"},
    {&g_TeamColor_EnemyTeam, "g_TeamColor_EnemyTeam", "color", "0.75,0.25,0.25,1", "", "", 0x100, "Enemy team color"},
    {&g_TeamColor_MyTeamAlt, "g_TeamColor_MyTeamAlt", "color", "0.35,1,1,1", "", "", 0x100, "Player team color"},
    {&g_TeamColor_EnemyTeamAlt, "g_TeamColor_EnemyTeamAlt", "color", "1,0.5,0,1", "", "", 0x100, "Enemy team color"},
    {&g_TeamColor_Squad, "g_TeamColor_Squad", "color", "0.25,0.25,0.75,1", "", "", 0x100, "Squad color"},
    {&g_TeamColor_Spectator, "g_TeamColor_Spectator", "color", "0.25,0.25,0.25,1", "", "", 0x100,
     "Spectator team color"},
    {&g_TeamColor_Free, "g_TeamColor_Free", "color", "0.75,0.25,0.25,1", "", "", 0x100, "Free Team color"},
    {&g_smoothClients, "g_smoothClients", "bool", "1", "", "", 0x0, "Enable extrapolation between client states"},
    {&g_antilag, "g_antilag", "bool", "1", "", "", 0x40, "Turn on antilag checks for weapon hits"},
    {&g_oldVoting, "g_oldVoting", "bool", "1", "", "", 0x1, "Use old voting method"},
    {&g_voteAbstainWeight, "g_voteAbstainWeight", "float", "0.5", "0", "1", 0x1,
     "How much an abstained vote counts as a 'no' vote"},
    {&g_no_script_spam, "g_no_script_spam", "bool", "0", "", "", 0x0, "Turn off script debugging info"},
    {&g_friendlyfireDist, "g_friendlyfireDist", "float", "256", "0", "15000", 0x80,
     "Maximum range for disabling fire at a friendly"},
    {&g_friendlyNameDist, "g_friendlyNameDist", "float", "15000", "0", "15000", 0x80,
     "Maximum range for seeing a friendly's name"},
    {&player_throwbackInnerRadius, "player_throwbackInnerRadius", "float", "90", "0", "FLT_MAX", 0x80,
     "The radius to a live grenade player must be within initially to do a throwback"},
    {&player_throwbackOuterRadius, "player_throwbackOuterRadius", "float", "160", "0", "FLT_MAX", 0x80,
     "The radius player is allow to throwback a grenade once the player has been in the inner radius"},
    {&player_MGUseRadius, "player_MGUseRadius", "float", "128", "0", "FLT_MAX", 0x80,
     "The radius within which a player can mount a machine gun"},
    {&vehicle_useRadius, "vehicle_useRadius", "float", "256", "0", "FLT_MAX", 0x80,
     "The radius within which a player can enter a vehicle"},
    {&g_minGrenadeDamageSpeed, "g_minGrenadeDamageSpeed", "float", "400", "0", "FLT_MAX", 0x80,
     "Minimum speed at which getting hit be a grenade will do damage (not the grenade explosion damage)"},
    {&g_compassShowEnemies, "g_compassShowEnemies", "bool", "0", "", "", 0x84,
     "Whether enemies are visible on the compass at all times"},
    {&g_pickupPrints, "pickupPrints", "bool", "0", "", "", 0x80,
     "Print a message to the game window when picking up ammo, etc."},
    {&g_revive, "g_revive", "bool", "0", "", "", 0x0, "Enable revive"},
    {&g_dumpAnims, "g_dumpAnims", "int", "-1", "-1", "1023", 0x80,
     "Animation debugging info for the given character number"},
    {&g_useholdtime, "g_useholdtime", "int", "250", "0", "2147483647", 0x0,
     "Time to hold the 'use' button to activate use"},
    {&g_useholdspawndelay, "g_useholdspawndelay", "int", "500", "0", "1000", 0x81,
     "Time in milliseconds that the player is unable to 'use' after spawning"},
    {&g_redCrosshairs, "g_redCrosshairs", "bool", "1", "", "", 0x21, "Whether red crosshairs are enabled"},
    {&g_mantleBlockTimeBuffer, "g_mantleBlockTimeBuffer", "int", "500", "0", "60000", 0x80,
     "Time that the client think is delayed after mantling"},
    {&vehGunnerSplashDamage, "vehGunnerSplashDamage", "float", "0.1", "0", "FLT_MAX", 0x80,
     "Percentage of projectile and grenade splash damage that vehicle gunners take."},
    // Then the helicopters' dvars (none yet) and the missiles':
    {&missilePlungeMaxSlope, "missilePlungeMaxSlope", "float", "0.5", "0", "3.4028235e38", 0x80,
     "This limits how steeply the plunge missile can turn upward when climbing"},
    {&missilePlungeUpAccel, "missilePlungeUpAccel", "float", "1000", "0.1", "3.4028235e38", 0x80,
     "The rate at which the plunge missile curves upward"},
    {&missileLoftClimbHeightDirect, "missileLoftClimbHeightDirect", "float", "10000", "0", "3.4028235e38", 0x80,
     "In direct-fire mode, how far above the target the rocket will aim for when climbing."},
    {&missileLoftClimbHeightTop, "missileLoftClimbHeightTop", "float", "15000", "0", "3.4028235e38", 0x80,
     "In top-fire mode, how far above the target the rocket will aim for when climbing."},
    {&missileLoftClimbAngleDirect, "missileLoftClimbAngleDirect", "float", "85", "0", "3.4028235e38", 0x80,
     "In direct-fire mode, the minimum angle between the rocket and target until the rocket stops climbing.  Smaller angles make for higher climbs."},
    {&missileLoftClimbAngleTop, "missileLoftClimbAngleTop", "float", "50", "0", "3.4028235e38", 0x80,
     "In top-fire mode, the minimum angle between the rocket and target until the rocket stops climbing.  Smaller angles make for higher climbs."},
    {&missileLoftClimbCeilingDirect, "missileLoftClimbCeilingDirect", "float", "0", "0", "3.4028235e38", 0x80,
     "In direct-fire mode, how high the missile needs to reach before it descends."},
    {&missileLoftClimbCeilingTop, "missileLoftClimbCeilingTop", "float", "3000", "0", "3.4028235e38", 0x80,
     "In top-fire mode, how high the missile needs to reach before it descends."},
    {&missileLoftTurnRateDirect, "missileLoftTurnRateDirect", "float", "60", "0", "3.4028235e38", 0x80,
     "In direct-fire mode, how sharp the rocket can turn, in angles/sec."},
    {&missileLoftTurnRateTop, "missileLoftTurnRateTop", "float", "100", "0", "3.4028235e38", 0x80,
     "In top-fire mode, how sharp the rocket can turn, in angles/sec."},
    {&missileLoftAccelClimb, "missileLoftAccelClimb", "float", "300", "0", "3.4028235e38", 0x80,
     "Rocket acceleration when climbing."},
    {&missileLoftAccelDescend, "missileLoftAccelDescend", "float", "3000", "0", "3.4028235e38", 0x80,
     "Rocket acceleration when descending towards target."},
    {&missileLoftSpeedLimitClimb, "missileLoftSpeedLimitClimb", "float", "1000", "0", "3.4028235e38", 0x80,
     "Rocket's speed limit when climbing."},
    {&missileLoftSpeedLimitDescend, "missileLoftSpeedLimitDescend", "float", "6000", "0", "3.4028235e38", 0x80,
     "Rocket's speed limit when descending towards target."},
    {&missileLoftTurnDecel, "missileLoftTurnDecel", "float", "0.05", "0", "1", 0x80, ""},
    {&missileLoftClimbToOwner, "missileLoftClimbToOwner", "float", "700", "0", "3.4028235e38", 0x80, ""},
    {&missileWaterMaxDepth, "missileWaterMaxDepth", "float", "60", "0", "3.4028235e38", 0x80,
     "If a missile explodes deeper under water than this, they explosion effect/sound will not play."},
    {&missileFirebottleBlobNum, "missileFirebottleBlobNum", "int", "5", "1", "10", 0x80,
     "The number of fire blobs a firebottle should spawn on impact, these count against the server entities."},
    {&missileFirebottleBlobTime, "missileFirebottleBlobTime", "float", "2", "0.1", "10", 0x80,
     "The life time of a firebottle fire blob in seconds."},
    {&missileDebugDraw, "missileDebugDraw", "bool", "0", "", "", 0x0, "Draw guided missile trajectories."},
    {&missileDebugText, "missileDebugText", "bool", "0", "", "", 0x0, "Print debug missile info to console."},
    {&missileDebugAttractors, "missileDebugAttractors", "bool", "0", "", "", 0x0,
     "Draw the attractors and repulsors.  Attractors are green, and repulsors are yellow."},
    // Then the grenades' and the dynamic entities' (none yet).
    {&g_connectpaths, "g_connectpaths", "int", "0", "0", "2", 0x0, "Connect paths"},
    // Then the shared player simulation's (their own test checks them).
    {&g_fogColorReadOnly, "g_fogColorReadOnly", "color", "1,0,0,1", "", "", 0x10c0,
     "Fog color that was set in the most recent call to \"setexpfog\""},
    {&g_fogStartDistReadOnly, "g_fogStartDistReadOnly", "float", "0", "0", "FLT_MAX", 0x10c0,
     "Fog start distance that was set in the most recent call to \"setexpfog\""},
    {&g_fogHalfDistReadOnly, "g_fogHalfDistReadOnly", "float", "0.1", "0", "FLT_MAX", 0x10c0,
     "Fog start distance that was set in the most recent call to \"setexpfog\""},
    {&vehPlaneRollDeadZone, "vehPlaneRollDeadZone", "float", "0.15", "0", "1", 0x80,
     "Roll input dead zone. Percentage of stick movement to ignore for roll."},
    {&vehPlaneRollAccel, "vehPlaneRollAccel", "float", "16", "0", "FLT_MAX", 0x80, "Adjustable rotation scaler."},
    {&vehPlanePitchAccel, "vehPlanePitchAccel", "float", "16", "0", "FLT_MAX", 0x80, "Adjustable rotation scaler."},
    {&vehPlaneYawSpeed, "vehPlaneYawSpeed", "float", "50", "0", "FLT_MAX", 0x80, "Adjustable rotation scaler."},
    {&vehPlaneYawFromRollScale, "vehPlaneYawFromRollScale", "float", "0.1", "0", "FLT_MAX", 0x80,
     "Adjustable rotation scaler."},
    {&vehPlaneLiftForce, "vehPlaneLiftForce", "float", "0", "0", "FLT_MAX", 0x80, "Lift force on aircraft."},
    {&vehPlaneFakeLiftForce, "vehPlaneFakeLiftForce", "float", "0", "0", "FLT_MAX", 0x80,
     "Fake lift force on aircraft.  Adds extra pitch when non-horizontal."},
    {&vehPlaneLowSpeed, "vehPlaneLowSpeed", "float", "1500", "0", "FLT_MAX", 0x80, "Min speed."},
    {&vehPlaneGravityForce, "vehPlaneGravityForce", "float", "0", "0", "FLT_MAX", 0x80, "Gravity force on aircraft."},
    {&vehicle_switch_seat_delay, "vehicle_switch_seat_delay", "float", "0.5", "0", "FLT_MAX", 0x80,
     "Delay before player can switch seats again."},
    {&vehicle_damage_max_shielding, "vehicle_damage_max_shielding", "float", "0.25", "0", "1", 0x80,
     "Percent of core damage that armor can shield."},
    {&vehicle_damage_zone_front, "vehicle_damage_zone_front", "float", "1", "0", "FLT_MAX", 0x80,
     "Front zone damage for vehicles."},
    {&vehicle_damage_zone_side, "vehicle_damage_zone_side", "float", "1.2", "0", "FLT_MAX", 0x80,
     "Side zone damage for vehicles."},
    {&vehicle_damage_zone_rear, "vehicle_damage_zone_rear", "float", "2", "0", "FLT_MAX", 0x80,
     "Rear zone damage for vehicles."},
    {&vehicle_damage_zone_under, "vehicle_damage_zone_under", "float", "2.25", "0", "FLT_MAX", 0x80,
     "Bottom zone damage for vehicles."},
    {&vehicle_damage_bullet, "vehicle_damage_bullet", "float", "0", "0", "FLT_MAX", 0x80,
     "Bullet damage for vehicles."},
    {&vehicle_damage_grenade, "vehicle_damage_grenade", "float", "0.3", "0", "FLT_MAX", 0x80,
     "Grenade damage for vehicles."},
    {&vehicle_damage_projectile, "vehicle_damage_projectile", "float", "1.2", "0", "FLT_MAX", 0x80,
     "Projectile damage for vehicles."},
    {&vehicle_damage_leaping_mine, "vehicle_damage_leaping_mine", "float", "1.25", "0", "FLT_MAX", 0x80,
     "Leaping mine damage for vehicles."},
    {&vehicle_damage_satchel_charge, "vehicle_damage_satchel_charge", "float", "1.5", "0", "FLT_MAX", 0x80,
     "Satchel charge damage for vehicles."},
    {&vehicle_damage_sticky_grenade, "vehicle_damage_sticky_grenade", "float", "1.35", "0", "FLT_MAX", 0x80,
     "Sticky grenade damage for vehicles."},
    {&vehicle_piece_damagesfx_threshold, "vehicle_piece_damagesfx_threshold", "float", "10", "0", "FLT_MAX", 0x80,
     "Minimum amount of damage for which a destructible piece damageSound SFX will be played."},
    {&vehicle_destructible_damage_grenade, "vehicle_destructible_damage_grenade", "float", "0.2", "0", "FLT_MAX", 0x80,
     "Grenade damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_leaping_mine, "vehicle_destructible_damage_leaping_mine", "float", "1", "0",
     "FLT_MAX", 0x80, "Leaping mine damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_satchel_charge, "vehicle_destructible_damage_satchel_charge", "float", "1.5", "0",
     "FLT_MAX", 0x80, "Satchel charge damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_sticky_grenade, "vehicle_destructible_damage_sticky_grenade", "float", "1.5", "0",
     "FLT_MAX", 0x80, "Sticky grenade damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_grenade_radius, "vehicle_destructible_damage_grenade_radius", "float", "100", "0",
     "FLT_MAX", 0x80, "Radius for grenade damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_leaping_mine_radius, "vehicle_destructible_damage_leaping_mine_radius", "float",
     "13.1", "0", "FLT_MAX", 0x80, "Radius for leaping mine damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_satchel_charge_radius, "vehicle_destructible_damage_satchel_charge_radius", "float",
     "21.1", "0", "FLT_MAX", 0x80, "Radius for satchel charge damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_sticky_grenade_radius, "vehicle_destructible_damage_sticky_grenade_radius", "float",
     "13.1", "0", "FLT_MAX", 0x80, "Radius for sticky grenade damage for destructible armor on vehicles."},
    {&vehicle_destructible_damage_projectile_radius, "vehicle_destructible_damage_projectile_radius", "float", "4", "0",
     "FLT_MAX", 0x80, "Radius for projectile damage for destructible armor on vehicles."},
    {&vehicle_perk_boost_speed_increase, "vehicle_perk_boost_speed_increase", "float", "1.878", "0", "FLT_MAX", 0x0,
     "Vehicle perk boost speed increase percentage."},
    {&vehicle_perk_boost_acceleration_multiplier, "vehicle_perk_boost_acceleration_multiplier", "float", "1.571", "0",
     "FLT_MAX", 0x0, "Vehicle perk boost acceleration multiplier."},
    {&vehicle_perk_boost_interval_seconds, "vehicle_perk_boost_interval_seconds", "float", "1.703", "0", "FLT_MAX", 0x0,
     "Vehicle perk boost interval between successive boosts, in seconds."},
    {&vehicle_perk_leadfoot_speed_increase, "vehicle_perk_leadfoot_speed_increase", "float", "1.35", "0", "FLT_MAX",
     0x0, "Vehicle perk leadfoot speed increase percentage."},
    {&g_turretServerPitchMin, "g_turretServerPitchMin", "float", "15", "-50", "50", 0x80,
     "Limit turret pitch range on server (visual only)"},
    {&g_turretServerPitchMax, "g_turretServerPitchMax", "float", "10", "-50", "50", 0x80,
     "Limit turret pitch range on server (visual only)"},
    {&g_turretBipodOffset, "g_turretBipodOffset", "float", "17", "-50", "50", 0x80,
     "Offset bipod mount position on gun by this distance"},
    {&g_UseServerTurretSound, "g_UseServerTurretSound", "bool", "0", "", "", 0x80,
     "Turn off fix for tracker entry 42442"},
};

// The debug-display dvars: all cheat-protected.
struct DebugDvar
{
    // Address of the global pointer, read after the declaration as in ExpectedDvar.
    const DvarRecord *const *record;
    const char *name;
};
// These rows check that the dvar exists, that its global points at its record and that its flags
// are exactly 0x80. Their order is not checked, unlike that of kDeclared. Rows whose type, default
// or range is also known appear a second time in kDebugDetails.
const DebugDvar kDebugDisplay[] = {
    {&g_debugDamage, "g_debugDamage"},
    {&g_debugBullets, "g_debugBullets"},
    {&g_aiEventDump, "g_aiEventDump"},
    {&ai_showNodes, "ai_showNodes"},
    {&ai_showNodesDist, "ai_showNodesDist"},
    {&ai_showNearestNode, "ai_showNearestNode"},
    {&ai_showVisData, "ai_showVisData"},
    {&ai_showVisDataDist, "ai_showVisDataDist"},
    {&ai_showPaths, "ai_showPaths"},
    {&ai_debugFindPath, "ai_debugFindPath"},
    {&ai_debugFindPathDirect, "ai_debugFindPathDirect"},
    {&ai_debugFindPathWidth, "ai_debugFindPathWidth"},
    {&ai_debugFindPathLock, "ai_debugFindPathLock"},
    {&ai_debugClaimedNodes, "ai_debugClaimedNodes"},
    {&ai_moveOrientMode, "ai_moveOrientMode"},
    {&ai_showPotentialThreatDir, "ai_showPotentialThreatDir"},
    {&ai_debugCoverEntityNum, "ai_debugCoverEntityNum"},
    {&ai_showBadPlaces, "ai_showBadPlaces"},
    {&ai_showDodge, "ai_showDodge"},
    {&ai_debugMayMove, "ai_debugMayMove"},
    {&ai_showVolume, "ai_showVolume"},
    {&ai_debugAnimDeltas, "ai_debugAnimDeltas"},
    {&ai_debugThreatSelection, "ai_debugThreatSelection"},
    {&ai_debugMeleeAttackSpots, "ai_debugMeleeAttackSpots"},
    {&ai_debugEntIndex, "ai_debugEntIndex"},
    {&g_entinfo, "g_entinfo"},
    {&g_entinfo_type, "g_entinfo_type"},
    {&g_entinfo_AItext, "g_entinfo_AItext"},
    {&g_entinfo_maxdist, "g_entinfo_maxdist"},
    {&g_entinfo_scale, "g_entinfo_scale"},
    {&g_debugLocDamage, "g_debugLocDamage"},
    {&melee_debug, "melee_debug"},
    {&radius_damage_debug, "radius_damage_debug"},
    {&g_vehicleDebug, "g_vehicleDebug"},
    {&g_vehicleTexScrollScale, "g_vehicleTexScrollScale"},
};

// What the game's other descriptions tell of some of them.
const ExpectedDvar kDebugDetails[] = {
    {&g_debugDamage, "g_debugDamage", "bool", "0", "", "", 0x80, "Show debug information for damage"},
    {&g_vehicleDebug, "g_vehicleDebug", "bool", "0", "", "", 0x80, "Turn on debug information for vehicles"},
    {&g_entinfo, "g_entinfo", "enum", "0",
     "\"off\", \"all ents / draw lines / draw info\", \"selected ent / draw lines / draw info\", \"selected ent / draw "
     "info\", \"all ents / draw goal lines and radii\", \"selected ent / draw goal lines and radii\", \"script models "
     "considered for network\", \"selected ent / animation tree\"",
     "", 0x80, "Display entity information"},
    {&g_entinfo_AItext, "g_entinfo_AItext", "enum", nullptr, "\"all\", \"brief\", \"combat\", \"movement\", \"state\"",
     "", 0x80, nullptr},
    {&g_entinfo_scale, "g_entinfo_scale", "float", "1", "0", "10", 0x80, "Scale of the entity information text"},
    {&g_entinfo_maxdist, "g_entinfo_maxdist", "float", "2048", nullptr, nullptr, 0x80,
     "Maximum distance of an entity from the camera at which to show entity information"},
    {&ai_moveOrientMode, "ai_moveOrientMode", "enum", nullptr,
     "\"invalid\", \"dont_change\", \"motion\", \"enemy\", \"enemy_or_motion\", \"enemy_or_motion_sidestep\", \"goal\"",
     "", 0x80, nullptr},
    {&ai_debugAnimDeltas, "ai_debugAnimDeltas", "int", "0", "0", "1023", 0x80, nullptr},
    {&ai_showPaths, "ai_showPaths", "int", "0", "0", "2", 0x80, nullptr},
    {&ai_debugMeleeAttackSpots, "ai_debugMeleeAttackSpots", "bool", "0", "", "", 0x80, nullptr},
    {&g_debugLocDamage, "g_debugLocDamage", "int", "0", "0", "2", 0x80, nullptr},
    {&ai_debugEntIndex, "ai_debugEntIndex", "int", "-1", nullptr, nullptr, 0x80, nullptr},
    {&ai_showVolume, "ai_showVolume", "int", "-1", nullptr, nullptr, 0x80, nullptr},
};

// Turns a table text into the float that the record must hold. Both spellings of the largest float
// give the same value: the word FLT_MAX through the test below and "3.4028235e38" through strtof.
float TableFloat(const char *text)
{
    // The words have to be caught before strtof, which finds no number in them and would return 0,
    // so a range up to FLT_MAX would be expected to end at 0.
    if (!std::strcmp(text, "FLT_MAX"))
        return 3.4028235e38f;
    if (!std::strcmp(text, "-FLT_MAX"))
        return -3.4028235e38f;
    return std::strtof(text, nullptr);
}

// Turns a table text into the int that the record must hold. isMax matters only for "any", which
// names a different limit at each end: g_speed, with "any" twice, must range from INT_MIN to
// INT_MAX. For a default the callers pass false, which has no effect on a plain number.
int32_t TableInt(const char *text, bool isMax)
{
    if (!std::strcmp(text, "any"))
        return isMax ? INT_MAX : INT_MIN;
    // The upper end of sv_maxclients follows another dvar, so it is looked up when the check runs
    // and not written as a number. With ui_maxclients at 32 the expected range is 1 to 32, even
    // though ui_maxclients itself may go up to 64.
    if (!std::strcmp(text, "ui_maxclients"))
        return Dvar_LookupInt("ui_maxclients");
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// The record's enum value names in the table's form: "a", "b", "c".
std::string EnumValueList(const DvarRecord *dvar)
{
    std::string list;
    for (int i = 0; i < dvar->domain.enumeration.stringCount; i++)
    {
        // The separator goes before every name but the first, so the list has no trailing comma
        // and can be compared with the table text as one string. For "dedicated" the first pass
        // adds the quoted "listen server", and the second adds a comma, a space and the next
        // quoted name.
        if (i)
            list += ", ";
        list += std::string("\"") + dvar->domain.enumeration.strings[i] + "\"";
    }
    return list;
}

// Finds a record's place in the pool by comparing addresses. The order test uses this place as a
// measure of when a dvar was declared. A record that is not in the pool gives -1, which is below
// every real index and so fails the order test.
int PoolIndex(const DvarRecord *dvar)
{
    for (int i = 0; i < Dvar_Count(); i++)
    {
        if (Dvar_RecordAt(i) == dvar)
            return i;
    }
    return -1;
}

// Failures are collected as text lines: the checks run in a child process.
struct Failures
{
    // One line for each failed check. RunOnFreshDvars takes an empty text as success, so nothing
    // but failures may be added here.
    std::string text;
    // Records a failure and returns, so one run can report many wrong dvars. The argument for what
    // is built by the caller even when ok is true, so the expressions passed in have to be valid
    // for a passing check too; a null description, for example, is replaced before it is made into
    // a string.
    void Expect(bool ok, const char *name, const std::string &what)
    {
        if (!ok)
            text += std::string(name) + ": " + what + "\n";
    }
};

// Builds the usual message: label "flags", got "0x81" and want "0x80" give "flags is '0x81',
// expected '0x80'". Expect then puts the dvar's name in front.
std::string Describe(const char *label, const std::string &got, const std::string &want)
{
    return std::string(label) + " is '" + got + "', expected '" + want + "'";
}

// Checks the record the name has now.  A dvar that existed before the game
// declared it keeps its own type, default and range and gains the flags;
// one the game made has exactly the table's flags (and the secret flag that
// every password dvar gets).
void CheckDvar(Failures &failures, const ExpectedDvar &e, bool existedBefore)
{
    // The record is found by name and not through the game's global, so that the two can be
    // compared below.
    const DvarRecord *dvar = Dvar_Lookup(e.name);
    // Everything after this reads through the record, so a missing dvar is reported once and the
    // rest of its checks are skipped.
    if (!dvar)
    {
        failures.Expect(false, e.name, "not declared");
        return;
    }
    // The global must hold the address of this very record. Code that reads the dvar through the
    // global would otherwise not see values set by name.
    failures.Expect(*e.record == dvar, e.name, "its record is not kept");
    // A copy, because the expected bits may still grow while the table row stays as it is.
    uint16_t flags = e.flags;
    // The secret bit is expected from the name and not copied from the record, so a record that
    // lacks it is reported. When Dvar_IsSecretName accepts g_password, whose row has 0x0, the
    // expected flags are the secret flag alone.
    if (Dvar_IsSecretName(e.name))
        flags |= DVAR_FLAG_SECRET;
    // For an older dvar extra bits are allowed: 0x81 passes against a row with 0x80, since masking
    // leaves 0x80, while 0x01 fails. For a dvar the game made, 0x81 against 0x80 is a failure.
    if (existedBefore)
        failures.Expect((dvar->flags & flags) == flags, e.name, "flags lack the table's");
    else
        failures.Expect(dvar->flags == flags, e.name,
                        Describe("flags", Com_FormatTemp("0x%x", dvar->flags), Com_FormatTemp("0x%x", flags)));
    // This runs for older dvars too, so the game's declaration must leave its own description on a
    // record that somebody else created.
    if (e.description)
        failures.Expect(dvar->description && !std::strcmp(dvar->description, e.description), e.name,
                        Describe("description", dvar->description ? dvar->description : "(null)", e.description));
    if (existedBefore)
        return;

    const std::string type = e.type;
    // The last branch takes every remaining word as an enum. A misspelt type in a row therefore
    // shows up as a type mismatch below, unless the dvar really is an enum.
    const int expectedType = type == "bool"     ? DVAR_TYPE_BOOL
                             : type == "int"    ? DVAR_TYPE_INT
                             : type == "float"  ? DVAR_TYPE_FLOAT
                             : type == "string" ? DVAR_TYPE_STRING
                             : type == "color"  ? DVAR_TYPE_COLOR
                                                : DVAR_TYPE_ENUM;
    // The switch below picks the members of the value slot and the domain by the expected type.
    // With another type in the record those members would not describe it, so the check stops
    // here. The message shows the record's type as its number and the expected one as the table's
    // word.
    if (dvar->type != expectedType)
    {
        failures.Expect(false, e.name, Describe("type", std::to_string(dvar->type), e.type));
        return;
    }
    // The default is taken from the reset value and not from the current one, which holds whatever
    // has been set since.
    const DvarValueSlot &reset = dvar->resetValue;
    switch (expectedType)
    {
    case DVAR_TYPE_BOOL:
        if (e.value)
            failures.Expect(reset.enabled == (std::strcmp(e.value, "1") == 0), e.name, "wrong default");
        break;
    case DVAR_TYPE_INT:
        // A null value skips the default but not the range, and the other way round for a null
        // min. The row of ai_debugEntIndex uses this: its default must be -1, while its range is
        // left open.
        if (e.value)
            failures.Expect(reset.integer == TableInt(e.value, false), e.name,
                            Describe("default", std::to_string(reset.integer), e.value));
        // Both ends go into one check, so a failure reports them together, for example as "range
        // is '2 to 64', expected '2 to 32'".
        if (e.min)
            failures.Expect(
                dvar->domain.integer.min == TableInt(e.min, false) && dvar->domain.integer.max == TableInt(e.max, true),
                e.name,
                Describe("range",
                         std::to_string(dvar->domain.integer.min) + " to " + std::to_string(dvar->domain.integer.max),
                         std::string(e.min) + " to " + e.max));
        break;
    case DVAR_TYPE_FLOAT:
        // The comparison is exact, with no tolerance. A default of "0.78" has to be the very float
        // that strtof gives for that text. If the record holds a neighbouring float the message
        // can show two equal numbers, because %g prints six significant digits.
        if (e.value)
            failures.Expect(reset.value == TableFloat(e.value), e.name,
                            Describe("default", Com_FormatTemp("%g", reset.value), e.value));
        // The largest float is compared exactly as well, though a message shows it shortened to
        // 3.40282e+38.
        if (e.min)
            failures.Expect(
                dvar->domain.value.min == TableFloat(e.min) && dvar->domain.value.max == TableFloat(e.max), e.name,
                Describe("range", Com_FormatTemp("%g to %g", dvar->domain.value.min, dvar->domain.value.max),
                         std::string(e.min) + " to " + e.max));
        break;
    case DVAR_TYPE_STRING: {
        // A std::string must not be built from a null pointer, so a missing default is turned into
        // a visible text, which then fails the comparison.
        const std::string got = reset.string ? reset.string : "(null)";
        // The date changes with each build, so only its shape is checked: an English month of
        // three letters, a day two characters wide and a year of four digits. The first character
        // of the day may be a blank, as the compiler's __DATE__ pads it, so " 7" fits and "07"
        // does not. For other rows the marker "(empty)" stands for a string of no length.
        if (!std::strcmp(e.value, "(compile date)"))
            failures.Expect(std::regex_match(got, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                             "[ 123][0-9] [0-9]{4}")),
                            e.name, "default '" + got + "' is no compile date");
        else
            failures.Expect(got == (!std::strcmp(e.value, "(empty)") ? "" : e.value), e.name,
                            Describe("default", got, e.value));
        break;
    }
    case DVAR_TYPE_COLOR: {
        float want[4];
        // The result of sscanf is the number of parts it could read. The loop below needs all
        // four, so a row with fewer is reported as an error of the table and not of the dvar.
        failures.Expect(std::sscanf(e.value, "%f,%f,%f,%f", &want[0], &want[1], &want[2], &want[3]) == 4, e.name,
                        "bad table colour");
        // The record keeps each part as a byte, so it can only come near the table's decimal. The
        // tolerance is half a byte step plus a little for float error. For 0.72 the exact product
        // is 183.6: the byte 184 is 0.4 steps away and passes, while 183, which cutting off the
        // fraction would give, is 0.6 away and fails. At 127.5, for 0.5, both 127 and 128 pass.
        for (int i = 0; i < 4; i++)
            failures.Expect(std::fabs(reset.color[i] / 255.0f - want[i]) <= 0.51f / 255.0f, e.name,
                            Describe("colour component", std::to_string(reset.color[i]), e.value));
        break;
    }
    case DVAR_TYPE_ENUM:
        // The default of an enum is an index into its names, so "0" for "dedicated" means "listen
        // server". Rows that leave the default open, such as g_entinfo_AItext, still have their
        // names checked below.
        if (e.value)
            failures.Expect(reset.integer == TableInt(e.value, false), e.name, "wrong default");
        // Comparing the whole list as one text catches a missing, added or renamed value and also
        // a changed order, which would give the stored indexes another meaning.
        failures.Expect(EnumValueList(dvar) == e.min, e.name, Describe("values", EnumValueList(dvar), e.min));
        break;
    }
}

// The answer is useful only before G_RegisterGameDvars runs. Afterwards it is true for every dvar
// that was declared, whoever made it.
bool ExistsNow(const char *name) { return Dvar_Lookup(name) != nullptr; }

// Runs the check in a child process on a dvar system started afresh, as at
// process start; the child reports its failures on standard error.  The print
// path's records pointed into the emptied pool: without them printing goes
// on with its defaults.
[[noreturn]] void RunOnFreshDvars(std::string (*check)())
{
    // The order counts: the strings are released first, while the old records can still be
    // reached, and Dvar_Startup comes after that.
    Dvar_FreeStringValues();
    // These four are cleared before the restart and before the check, so that nothing printed from
    // here on reads through a pointer to an old record.
    com_developer = nullptr;
    com_logfile = nullptr;
    com_filterOutput = nullptr;
    com_logAppend = nullptr;
    Dvar_Startup();
    // The check hands its failures back as text because a failed gtest assertion in a child
    // process would not be counted in the parent.
    const std::string failures = check();
    // The text is written before the exit below, which ends the child and never returns to the
    // test body.
    std::fputs(failures.c_str(), stderr);
    // The exit code carries the result to the parent: 0 when no failure was collected and 1
    // otherwise.
    std::exit(failures.empty() ? 0 : 1);
}

// Runs a check as a gtest death test that expects exit code 0. The dvars are restarted in the
// child, so the parent's pool and the global pointers used by other tests stay as they were. The
// check must be a function without parameters that returns its failures as text.
#define EXPECT_ON_FRESH_DVARS(check) EXPECT_EXIT(RunOnFreshDvars(check), ::testing::ExitedWithCode(0), "")

// Works in three steps whose order is fixed: note which names exist, let the game declare its
// dvars, then compare each table with the result. The notes decide how strictly CheckDvar judges a
// row and whether the row takes part in the order test.
std::string CheckEveryDvarOfTheTable()
{
    // Runs parallel to kDeclared by index, and its size is computed from the table, so a new row
    // needs no change here.
    bool existedBefore[sizeof(kDeclared) / sizeof(kDeclared[0])];
    // This has to come before the declaration. Taken later, every row would look as if it had
    // existed, and CheckDvar would skip all types, defaults and ranges.
    for (size_t i = 0; i < sizeof(kDeclared) / sizeof(kDeclared[0]); i++)
        existedBefore[i] = ExistsNow(kDeclared[i].name);
    // The same note for the second table, whose rows go through CheckDvar too.
    bool debugExistedBefore[sizeof(kDebugDetails) / sizeof(kDebugDetails[0])];
    for (size_t i = 0; i < sizeof(kDebugDetails) / sizeof(kDebugDetails[0]); i++)
        debugExistedBefore[i] = ExistsNow(kDebugDetails[i].name);

    G_RegisterGameDvars();

    Failures failures;
    // Starts below the first pool index, so that a dvar at index 0 can pass the order test.
    int previousIndex = -1;
    for (size_t i = 0; i < sizeof(kDeclared) / sizeof(kDeclared[0]); i++)
    {
        const ExpectedDvar &e = kDeclared[i];
        CheckDvar(failures, e, existedBefore[i]);
        // An older dvar keeps the place it got when it was first made, which says nothing about
        // the game's order. It is left out, and previousIndex stays at the last dvar the game
        // made.
        if (existedBefore[i])
            continue;
        const int index = PoolIndex(Dvar_Lookup(e.name));
        // The index has to be greater, not the next one, because dvars that are not in this table
        // may be declared in between. New rows at 40, 41 and 57 pass, and a row at 41 after one at
        // 57 fails. A dvar that was not found gives -1 and fails here as well.
        failures.Expect(index > previousIndex, e.name, "declared out of order");
        previousIndex = index;
    }
    for (const DebugDvar &d : kDebugDisplay)
    {
        const DvarRecord *dvar = Dvar_Lookup(d.name);
        // The test for null comes first, since a global that is still null would otherwise match a
        // failed lookup and pass.
        failures.Expect(dvar && *d.record == dvar, d.name, "not declared or its record is not kept");
        // The flags must be exactly 0x80 here even if the dvar existed before, which is stricter
        // than the subset test CheckDvar makes for older ones. A missing dvar was reported just
        // above and has no flags to read.
        if (dvar)
            failures.Expect(dvar->flags == 0x80, d.name,
                            Describe("flags", Com_FormatTemp("0x%x", dvar->flags), "0x80"));
    }
    // Goes by index and not by row, because each row needs its own note from debugExistedBefore.
    for (size_t i = 0; i < sizeof(kDebugDetails) / sizeof(kDebugDetails[0]); i++)
        CheckDvar(failures, kDebugDetails[i], debugExistedBefore[i]);
    return failures.text;
}

TEST(GameDvarsTest, EveryDvarIsDeclaredInOrderAsTheTableGivesIt) { EXPECT_ON_FRESH_DVARS(CheckEveryDvarOfTheTable); }

// A second declaration (the next level start) keeps every value that was
// set, and a latched change takes effect then and stays.
std::string CheckDeclaringAgainKeepsValues()
{
    Failures failures;
    // The first declaration creates the records. The globals read further down get their values
    // here, and the assignments need existing dvars with known defaults.
    G_RegisterGameDvars();
    // Lives until the function returns, so it is in place for the assignments and for both later
    // declarations.
    PrintCapture quiet;
    // Each value differs from its default, so a declaration that reset it would be noticed:
    // g_speed goes from 190 to 250 and g_useholdtime from 250 to 400.
    Dvar_AssignFromConsole("g_speed", "250");
    Dvar_AssignFromConsole("g_motd", "welcome");
    // A quarter has an exact float form, so the plain comparison with 0.25f below is reliable.
    Dvar_AssignFromConsole("g_voteAbstainWeight", "0.25");
    // Colours are typed with blanks between the parts, while the table uses commas.
    Dvar_AssignFromConsole("g_TeamColor_Axis", "1 0 0 1");
    Dvar_AssignFromConsole("g_useholdtime", "400");
    // The flags of g_gametype, 0x24, include the latched bit 0x20, so this value is only stored
    // for later. The current value has to remain "tdm" until the next declaration, which the
    // following check confirms.
    Dvar_AssignFromConsole("g_gametype", "dm");
    failures.Expect(!std::strcmp(Dvar_GetString(g_gametype), "tdm"), "g_gametype", "changed before the restart");

    G_RegisterGameDvars();
    failures.Expect(Dvar_GetInt(g_speed) == 250, "g_speed", "value lost");
    failures.Expect(!std::strcmp(Dvar_GetString(g_motd), "welcome"), "g_motd", "value lost");
    failures.Expect(Dvar_GetFloat(g_voteAbstainWeight) == 0.25f, "g_voteAbstainWeight", "value lost");
    // The colour is read as bytes. Full red is 255 and no green is 0, while the default of 0.65
    // and 0.57 would give about 166 and 145, so these two parts are enough to tell the set colour
    // from the default.
    failures.Expect(g_TeamColor_Axis->current.color[0] == 255 && g_TeamColor_Axis->current.color[1] == 0,
                    "g_TeamColor_Axis", "value lost");
    failures.Expect(Dvar_GetInt(g_useholdtime) == 400, "g_useholdtime", "value lost");
    // The waiting "dm" must have become the current value during the second declaration.
    failures.Expect(!std::strcmp(Dvar_GetString(g_gametype), "dm"), "g_gametype",
                    Describe("value", Dvar_GetString(g_gametype), "dm"));

    // Nothing was set since the last call, so this one has no waiting value to apply. It shows
    // that "dm" has really replaced the old value and does not fall back to the default "tdm" one
    // declaration later.
    G_RegisterGameDvars();
    failures.Expect(!std::strcmp(Dvar_GetString(g_gametype), "dm"), "g_gametype", "lost at the third declaration");
    failures.Expect(Dvar_GetInt(g_speed) == 250, "g_speed", "lost at the third declaration");
    return failures.text;
}

TEST(GameDvarsTest, DeclaringAgainKeepsChangedAndLatchedValues)
{
    EXPECT_ON_FRESH_DVARS(CheckDeclaringAgainKeepsValues);
}

// "dedicated" is latched: while it is 0 it stays changeable; once it is
// not 0 the game makes it read-only.
std::string CheckDedicatedBecomesReadOnly()
{
    Failures failures;
    G_RegisterGameDvars();
    // The flags are compared as a whole: any bit beside the latched one, the read-only bit above
    // all, would fail here.
    failures.Expect(Dvar_GetInt(g_dedicated) == 0 && g_dedicated->flags == DVAR_FLAG_LATCHED, "dedicated",
                    "a listen server is not left changeable");
    PrintCapture quiet;
    // An enum can be set by the name of a value. This one is the second in the list and so has
    // index 1. It waits as a latched value until the declaration below.
    Dvar_AssignFromConsole("dedicated", "dedicated LAN server");
    // This one call has to do two things: bring the waiting 1 into effect and then, seeing a value
    // other than 0, add the read-only flag. The next two checks look at one result each.
    G_RegisterGameDvars();
    failures.Expect(Dvar_GetInt(g_dedicated) == 1, "dedicated", "the latched value did not take effect");
    // The latched bit 0x20 stays and the read-only bit 0x40 joins it, which makes the 0x60 of the
    // message.
    failures.Expect(g_dedicated->flags == (DVAR_FLAG_LATCHED | DVAR_FLAG_READ_ONLY), "dedicated",
                    Describe("flags", Com_FormatTemp("0x%x", g_dedicated->flags), "0x60"));
    Dvar_AssignFromConsole("dedicated", "0");
    // Without this further declaration the check below would prove little: a wrongly accepted 0
    // would still be waiting as a latched value, and the current value would read 1 either way.
    G_RegisterGameDvars();
    failures.Expect(Dvar_GetInt(g_dedicated) == 1, "dedicated", "a read-only dedicated server was changed");
    return failures.text;
}

TEST(GameDvarsTest, DedicatedBecomesReadOnlyOnceNotZero) { EXPECT_ON_FRESH_DVARS(CheckDedicatedBecomesReadOnly); }

// g_connectpaths: declared by the path-building check, which is true only
// for 2, as are its two readers.
TEST(GameDvarsTest, PathBuildingRunIsConnectPathsTwo)
{
    const struct
    {
        const char *value;
        bool pathBuilding;
    } cases[] = {{"0", false}, {"1", false}, {"2", true}};
    // Called for its side effect: it declares g_connectpaths, which the lines below read. The
    // result is ignored because no value has been set yet. This test runs in the test process
    // itself and not in a child.
    G_IsPathBuildingRun();
    // An ASSERT and not an EXPECT, since the checks that follow read through the pointer and the
    // test has to stop if it is null.
    ASSERT_NE(g_connectpaths, nullptr);
    EXPECT_EQ(g_connectpaths->type, DVAR_TYPE_INT);
    EXPECT_EQ(g_connectpaths->domain.integer.min, 0);
    EXPECT_EQ(g_connectpaths->domain.integer.max, 2);
    EXPECT_STREQ(g_connectpaths->description, "Connect paths");
    // The value 1 is inside the range but must not count as a path-building run, so a test for
    // "not zero" in any of the three functions would fail on the middle case.
    for (const auto &c : cases)
    {
        // Adds the value to the message of a failed check, since the three checks look the same in
        // each round.
        SCOPED_TRACE(c.value);
        Dvar_AssignText(g_connectpaths, c.value);
        EXPECT_EQ(G_IsPathBuildingRun(), c.pathBuilding);
        EXPECT_EQ(G_SkipScriptsForConnectPaths(), c.pathBuilding);
        EXPECT_EQ(G_IsConnectPathsOnlyRun(), c.pathBuilding);
    }
    // The loop leaves the dvar at 2. It is set back because later tests in this process share the
    // record and would otherwise run as a path-building run.
    Dvar_AssignText(g_connectpaths, "0");
}
}  // namespace
