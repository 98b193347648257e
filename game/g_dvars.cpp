// The game's dvars.  G_RegisterGameDvars declares all of them at level start,
// always in the same order, and the game keeps the records and reads their
// current values through them.  Declaring a dvar that exists keeps its value
// (a latched value takes effect then), so declaring them again at the next
// level start loses no setting.
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"

#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "vehicles/vehicles.h"

#include <cfloat>
#include <climits>

// sv_cheats is the server's record: the game declares the dvar again and
// keeps the same record in it.
const DvarRecord *g_erroronpathsnotconnected;
// These pointers have static storage, so they are null until their Dvar_Declare call has run. The
// game holds them as pointers to const and reads through them; nothing here frees or changes a
// record. Where a quoted name follows a pointer, the dvar's name differs from the variable's, and
// a search by dvar name needs the quoted one.
const DvarRecord *g_gamename;   // "gamename"
const DvarRecord *g_gamedate;   // "gamedate"
const DvarRecord *g_svMapname;  // "sv_mapname"
const DvarRecord *g_gametype;
// This record has to be set before g_maxclients, because its current value becomes the upper bound
// of that dvar.
const DvarRecord *ui_maxclients;
// The dvar behind this pointer is called "sv_maxclients", not g_maxclients.
const DvarRecord *g_maxclients;
const DvarRecord *g_synchronousClients;
const DvarRecord *g_log;
const DvarRecord *g_logTimeStampInSeconds;
const DvarRecord *g_logSync;
const DvarRecord *g_password;
const DvarRecord *g_banIPs;
// The dvar behind this pointer is called "dedicated". Its value is an index into
// com_dedicatedNames, and G_RegisterGameDvars may assign the pointer twice in one run.
const DvarRecord *g_dedicated;
const DvarRecord *g_speed;
const DvarRecord *g_gravity;
const DvarRecord *g_knockback;
const DvarRecord *g_maxDroppedWeapons;
const DvarRecord *g_inactivity;
const DvarRecord *ai_enableBadPlaces;
const DvarRecord *g_ai;
// This switch and ai_disableSpawn have opposite senses: true here enables AI spawning, true there
// turns it off. They are separate dvars, and setting one does not change the other.
const DvarRecord *g_spawnai;
const DvarRecord *ai_corpseCount;
const DvarRecord *ai_disableSpawn;
const DvarRecord *ai_pathNegotiationOverlapCost;
const DvarRecord *ai_noDodge;
const DvarRecord *ai_pathMomentum;
// The thirteen ai_eventDist records from here to ai_eventDistBadPlace share one range, one flag
// word and one description, so only the name tells which AI event a distance belongs to.
const DvarRecord *ai_eventDistFootstep;
const DvarRecord *ai_eventDistFootstepLite;
const DvarRecord *ai_eventDistNewEnemy;
const DvarRecord *ai_eventDistPain;
const DvarRecord *ai_eventDistDeath;
const DvarRecord *ai_eventDistExplosion;
const DvarRecord *ai_eventDistGrenadePing;
const DvarRecord *ai_eventDistProjPing;
const DvarRecord *ai_eventDistGunShot;
const DvarRecord *ai_eventDistSilencedShot;
const DvarRecord *ai_eventDistBullet;
const DvarRecord *ai_eventDistProjImpact;
const DvarRecord *ai_eventDistBadPlace;
// The next four records work as two pairs, an accuracy with the range it applies to: near accuracy
// up to the near range, far accuracy from the far range on.
const DvarRecord *ai_playerNearAccuracy;
const DvarRecord *ai_playerNearRange;
const DvarRecord *ai_playerFarAccuracy;
const DvarRecord *ai_playerFarRange;
const DvarRecord *ai_threatUpdateInterval;
const DvarRecord *ai_foliageSeeThroughDist;
const DvarRecord *ai_friendlySuppression;
const DvarRecord *ai_friendlySuppressionDist;
const DvarRecord *ai_meleeRange;
const DvarRecord *ai_meleeWidth;
const DvarRecord *ai_meleeHeight;
const DvarRecord *ai_maxAttackerCount;
const DvarRecord *ai_noPathToEnemyGiveupTime;
const DvarRecord *bullet_penetrationEnabled;
const DvarRecord *g_motd;
const DvarRecord *g_playerCollisionEjectSpeed;
const DvarRecord *g_dropForwardSpeed;
const DvarRecord *g_dropUpSpeedBase;
const DvarRecord *g_dropUpSpeedRand;
const DvarRecord *g_dropHorzSpeedRand;
const DvarRecord *g_clonePlayerMaxVelocity;
const DvarRecord *voice_global;
const DvarRecord *voice_localEcho;
// Voice chat and g_deadChat are switched apart: this dvar lets dead players talk to living ones,
// the other lets them chat, and neither follows the other.
const DvarRecord *voice_deadChat;
const DvarRecord *g_allowVote;
const DvarRecord *g_allow_teamchange;
const DvarRecord *g_listEntity;
const DvarRecord *g_deadChat;
const DvarRecord *g_voiceChatTalkingDuration;
const DvarRecord *g_TeamIcon_Allies;
const DvarRecord *g_TeamIcon_Axis;
const DvarRecord *g_TeamIcon_Free;
const DvarRecord *g_TeamIcon_Spectator;
const DvarRecord *g_ScoresColor_MyTeam;
const DvarRecord *g_ScoresColor_EnemyTeam;
const DvarRecord *g_ScoresColor_Spectator;
const DvarRecord *g_ScoresColor_Free;
const DvarRecord *g_ScoresColor_Allies;
const DvarRecord *g_ScoresColor_Axis;
const DvarRecord *g_TeamName_Allies;
const DvarRecord *g_TeamName_Axis;
const DvarRecord *g_TeamColor_Allies;
const DvarRecord *g_TeamColor_Axis;
const DvarRecord *g_TeamColor_MyTeam;
const DvarRecord *g_TeamColor_EnemyTeam;
const DvarRecord *g_TeamColor_MyTeamAlt;
const DvarRecord *g_TeamColor_EnemyTeamAlt;
const DvarRecord *g_TeamColor_Squad;
const DvarRecord *g_TeamColor_Spectator;
const DvarRecord *g_TeamColor_Free;
const DvarRecord *g_smoothClients;
const DvarRecord *g_antilag;
const DvarRecord *g_oldVoting;
const DvarRecord *g_voteAbstainWeight;
const DvarRecord *g_no_script_spam;
const DvarRecord *g_friendlyfireDist;
const DvarRecord *g_friendlyNameDist;
// The two throwback radii form one rule with a memory. The inner one decides when a throwback
// first becomes possible, the outer one how far the player may then move away and still do it.
const DvarRecord *player_throwbackInnerRadius;
const DvarRecord *player_throwbackOuterRadius;
const DvarRecord *player_MGUseRadius;
const DvarRecord *vehicle_useRadius;
const DvarRecord *g_minGrenadeDamageSpeed;
const DvarRecord *g_compassShowEnemies;
const DvarRecord *g_pickupPrints;  // "pickupPrints"
const DvarRecord *g_revive;
const DvarRecord *g_dumpAnims;
const DvarRecord *g_useholdtime;
const DvarRecord *g_useholdspawndelay;
const DvarRecord *g_redCrosshairs;
const DvarRecord *g_mantleBlockTimeBuffer;
const DvarRecord *vehGunnerSplashDamage;
// Two paths set this pointer, G_RegisterGameDvars and G_IsPathBuildingRun, both through
// G_DeclareConnectPaths. The two other path queries at the end only read it, so one of those paths
// must have run before them.
const DvarRecord *g_connectpaths;
// The three fog records report what the last "setexpfog" call set. They are results to look at,
// not settings from which the fog is made.
const DvarRecord *g_fogColorReadOnly;
const DvarRecord *g_fogStartDistReadOnly;
const DvarRecord *g_fogHalfDistReadOnly;
const DvarRecord *vehPlaneRollDeadZone;
const DvarRecord *vehPlaneRollAccel;
const DvarRecord *vehPlanePitchAccel;
const DvarRecord *vehPlaneYawSpeed;
const DvarRecord *vehPlaneYawFromRollScale;
const DvarRecord *vehPlaneLiftForce;
const DvarRecord *vehPlaneFakeLiftForce;
const DvarRecord *vehPlaneLowSpeed;
const DvarRecord *vehPlaneGravityForce;
const DvarRecord *vehicle_switch_seat_delay;
const DvarRecord *vehicle_damage_max_shielding;
// The zone records depend on where a vehicle is hit, while the vehicle_damage records for bullet,
// grenade and the like depend on what hit it.
const DvarRecord *vehicle_damage_zone_front;
const DvarRecord *vehicle_damage_zone_side;
const DvarRecord *vehicle_damage_zone_rear;
const DvarRecord *vehicle_damage_zone_under;
const DvarRecord *vehicle_damage_bullet;
const DvarRecord *vehicle_damage_grenade;
const DvarRecord *vehicle_damage_projectile;
const DvarRecord *vehicle_damage_leaping_mine;
const DvarRecord *vehicle_damage_satchel_charge;
const DvarRecord *vehicle_damage_sticky_grenade;
const DvarRecord *vehicle_piece_damagesfx_threshold;
// Destructible armor has its own damage values beside those of the vehicle itself, so tuning a
// grenade against a vehicle means looking at both vehicle_damage_grenade and this record.
const DvarRecord *vehicle_destructible_damage_grenade;
const DvarRecord *vehicle_destructible_damage_leaping_mine;
const DvarRecord *vehicle_destructible_damage_satchel_charge;
const DvarRecord *vehicle_destructible_damage_sticky_grenade;
const DvarRecord *vehicle_destructible_damage_grenade_radius;
const DvarRecord *vehicle_destructible_damage_leaping_mine_radius;
const DvarRecord *vehicle_destructible_damage_satchel_charge_radius;
const DvarRecord *vehicle_destructible_damage_sticky_grenade_radius;
// The projectile has a radius for destructible armor but, unlike the other four kinds, no
// vehicle_destructible_damage value of its own among these records.
const DvarRecord *vehicle_destructible_damage_projectile_radius;
const DvarRecord *vehicle_perk_boost_speed_increase;
const DvarRecord *vehicle_perk_boost_acceleration_multiplier;
const DvarRecord *vehicle_perk_boost_interval_seconds;
const DvarRecord *vehicle_perk_leadfoot_speed_increase;
const DvarRecord *g_turretServerPitchMin;
const DvarRecord *g_turretServerPitchMax;
const DvarRecord *g_turretBipodOffset;
const DvarRecord *g_UseServerTurretSound;
// The records from here to missileFirebottleBlobTime are set by Missile_RegisterDvars, and the
// three missileDebug records after them by Missile_RegisterDebugDvars. G_RegisterGameDvars calls
// both.
const DvarRecord *missilePlungeMaxSlope;
const DvarRecord *missilePlungeUpAccel;
// Most loft settings come as a Direct and a Top record, one for each firing mode, so a change to
// one mode leaves the other as it was. The acceleration, speed limit, turn deceleration and
// climb-to-owner records have no such pair and are declared once.
const DvarRecord *missileLoftClimbHeightDirect;
const DvarRecord *missileLoftClimbHeightTop;
const DvarRecord *missileLoftClimbAngleDirect;
const DvarRecord *missileLoftClimbAngleTop;
const DvarRecord *missileLoftClimbCeilingDirect;
const DvarRecord *missileLoftClimbCeilingTop;
const DvarRecord *missileLoftTurnRateDirect;
const DvarRecord *missileLoftTurnRateTop;
const DvarRecord *missileLoftAccelClimb;
const DvarRecord *missileLoftAccelDescend;
const DvarRecord *missileLoftSpeedLimitClimb;
const DvarRecord *missileLoftSpeedLimitDescend;
const DvarRecord *missileLoftTurnDecel;
const DvarRecord *missileLoftClimbToOwner;
const DvarRecord *missileWaterMaxDepth;
const DvarRecord *missileFirebottleBlobNum;
const DvarRecord *missileFirebottleBlobTime;
const DvarRecord *missileDebugDraw;
const DvarRecord *missileDebugText;
const DvarRecord *missileDebugAttractors;
// The records from here to the last one are declared in the closing block of G_RegisterGameDvars.
// They exist so that the names can be set and read, even though the server does no drawing or
// printing for them.
const DvarRecord *g_debugDamage;
const DvarRecord *g_debugBullets;
const DvarRecord *g_aiEventDump;
const DvarRecord *ai_showNodes;
const DvarRecord *ai_showNodesDist;
const DvarRecord *ai_showNearestNode;
const DvarRecord *ai_showVisData;
const DvarRecord *ai_showVisDataDist;
const DvarRecord *ai_showPaths;
const DvarRecord *ai_debugFindPath;
const DvarRecord *ai_debugFindPathDirect;
const DvarRecord *ai_debugFindPathWidth;
const DvarRecord *ai_debugFindPathLock;
const DvarRecord *ai_debugClaimedNodes;
const DvarRecord *ai_moveOrientMode;
const DvarRecord *ai_showPotentialThreatDir;
const DvarRecord *ai_debugCoverEntityNum;
const DvarRecord *ai_showBadPlaces;
const DvarRecord *ai_showDodge;
const DvarRecord *ai_debugMayMove;
const DvarRecord *ai_showVolume;
const DvarRecord *ai_debugAnimDeltas;
const DvarRecord *ai_debugThreatSelection;
const DvarRecord *ai_debugMeleeAttackSpots;
const DvarRecord *ai_debugEntIndex;
const DvarRecord *g_entinfo;
const DvarRecord *g_entinfo_type;
const DvarRecord *g_entinfo_AItext;
const DvarRecord *g_entinfo_maxdist;
const DvarRecord *g_entinfo_scale;
const DvarRecord *g_debugLocDamage;
const DvarRecord *melee_debug;
const DvarRecord *radius_damage_debug;
const DvarRecord *g_vehicleDebug;
const DvarRecord *g_vehicleTexScrollScale;

namespace
{
// The orient modes of moving actors, by their numbers.
const char *const g_orientModeNames[] = {
    "invalid", "dont_change", "motion", "enemy", "enemy_or_motion", "enemy_or_motion_sidestep", "goal", nullptr};
// The place of a name in this list is the number the dvar holds: 0 is "off", 2 is "selected ent /
// draw lines / draw info" and 7 is the animation tree. A new mode belongs just before the nullptr,
// since putting it earlier would renumber the ones after it. No count is passed along with the
// list, so the nullptr is the only mark of its end.
const char *const g_entInfoModeNames[] = {"off",
                                          "all ents / draw lines / draw info",
                                          "selected ent / draw lines / draw info",
                                          "selected ent / draw info",
                                          "all ents / draw goal lines and radii",
                                          "selected ent / draw goal lines and radii",
                                          "script models considered for network",
                                          "selected ent / animation tree",
                                          nullptr};
// The numbers run from 0 for "all" to 4 for "state". The list is static, as the other two are, so
// its pointers stay valid for the whole run, however long the dvar refers to them.
const char *const g_entInfoAITextNames[] = {"all", "brief", "combat", "movement", "state", nullptr};

// Both users of the dvar declare it through this one function, so name, default and range cannot
// drift apart. It may run more than once in a level start: the early call from G_IsPathBuildingRun
// and the later one from G_RegisterGameDvars, which keeps the value found by the first.
void G_DeclareConnectPaths()
{
    // The top of the range is the very value that G_SkipScriptsForConnectPaths compares with. If a
    // higher mode is ever added, the bound has to grow with it, and the test for equality will not
    // take the new mode for a build-only run.
    g_connectpaths = Dvar_DeclareInt("g_connectpaths", 0, 0, CONNECT_PATHS_BUILD_ONLY, 0, "Connect paths");
}
}  // namespace

// Sets the records for plunge and loft missiles, missiles under water and fire bottles. An upper
// bound of FLT_MAX leaves a value without a practical limit, while the lower bounds keep negative
// numbers out. Every dvar here passes the flag word 0x80, and a new tuning value of the same kind
// should match its neighbours.
void Missile_RegisterDvars()
{
    missilePlungeMaxSlope =
        Dvar_DeclareFloat("missilePlungeMaxSlope", 0.5f, 0.0f, FLT_MAX, 0x80,
                          "This limits how steeply the plunge missile can turn upward when climbing");
    // The lower bound is 0.1 and not 0, so the upward acceleration stays positive and the missile
    // has some curve at the lowest setting.
    missilePlungeUpAccel = Dvar_DeclareFloat("missilePlungeUpAccel", 1000.0f, 0.1f, FLT_MAX, 0x80,
                                             "The rate at which the plunge missile curves upward");
    missileLoftClimbHeightDirect =
        Dvar_DeclareFloat("missileLoftClimbHeightDirect", 10000.0f, 0.0f, FLT_MAX, 0x80,
                          "In direct-fire mode, how far above the target the rocket will aim for when climbing.");
    missileLoftClimbHeightTop =
        Dvar_DeclareFloat("missileLoftClimbHeightTop", 15000.0f, 0.0f, FLT_MAX, 0x80,
                          "In top-fire mode, how far above the target the rocket will aim for when climbing.");
    // The climb ends by angle as well as by height. As the description says, a smaller angle gives
    // a higher climb, so the default of 85 here makes for lower climbs than the 50 of top-fire
    // mode.
    missileLoftClimbAngleDirect = Dvar_DeclareFloat(
        "missileLoftClimbAngleDirect", 85.0f, 0.0f, FLT_MAX, 0x80,
        "In direct-fire mode, the minimum angle between the rocket and target until the rocket stops climbing.  Smaller angles make for higher climbs.");
    missileLoftClimbAngleTop = Dvar_DeclareFloat(
        "missileLoftClimbAngleTop", 50.0f, 0.0f, FLT_MAX, 0x80,
        "In top-fire mode, the minimum angle between the rocket and target until the rocket stops climbing.  Smaller angles make for higher climbs.");
    // The default ceiling is 0 in direct-fire mode and 3000 in top-fire mode, so with the defaults
    // only the top-fire mode asks for a real height before the descent.
    missileLoftClimbCeilingDirect =
        Dvar_DeclareFloat("missileLoftClimbCeilingDirect", 0.0f, 0.0f, FLT_MAX, 0x80,
                          "In direct-fire mode, how high the missile needs to reach before it descends.");
    missileLoftClimbCeilingTop =
        Dvar_DeclareFloat("missileLoftClimbCeilingTop", 3000.0f, 0.0f, FLT_MAX, 0x80,
                          "In top-fire mode, how high the missile needs to reach before it descends.");
    // The rate is an angle per second: at a steady 60 a turn of 90 degrees takes 1.5 seconds. The
    // top-fire default of 100 needs 0.9 seconds for the same turn.
    missileLoftTurnRateDirect = Dvar_DeclareFloat("missileLoftTurnRateDirect", 60.0f, 0.0f, FLT_MAX, 0x80,
                                                  "In direct-fire mode, how sharp the rocket can turn, in angles/sec.");
    missileLoftTurnRateTop = Dvar_DeclareFloat("missileLoftTurnRateTop", 100.0f, 0.0f, FLT_MAX, 0x80,
                                               "In top-fire mode, how sharp the rocket can turn, in angles/sec.");
    // Climb and descent each have an acceleration and a speed limit that belong together. By
    // default the descent has ten times the acceleration (3000 against 300) and six times the
    // speed limit (6000 against 1000), so raising only one of a pair may change little if the
    // other one is what holds the rocket back.
    missileLoftAccelClimb =
        Dvar_DeclareFloat("missileLoftAccelClimb", 300.0f, 0.0f, FLT_MAX, 0x80, "Rocket acceleration when climbing.");
    missileLoftAccelDescend = Dvar_DeclareFloat("missileLoftAccelDescend", 3000.0f, 0.0f, FLT_MAX, 0x80,
                                                "Rocket acceleration when descending towards target.");
    missileLoftSpeedLimitClimb = Dvar_DeclareFloat("missileLoftSpeedLimitClimb", 1000.0f, 0.0f, FLT_MAX, 0x80,
                                                   "Rocket's speed limit when climbing.");
    missileLoftSpeedLimitDescend = Dvar_DeclareFloat("missileLoftSpeedLimitDescend", 6000.0f, 0.0f, FLT_MAX, 0x80,
                                                     "Rocket's speed limit when descending towards target.");
    // This is the one loft value capped at 1, which keeps it a fraction; the others run up to
    // FLT_MAX.
    missileLoftTurnDecel = Dvar_DeclareFloat("missileLoftTurnDecel", 0.05f, 0.0f, 1.0f, 0x80, "");
    missileLoftClimbToOwner = Dvar_DeclareFloat("missileLoftClimbToOwner", 700.0f, 0.0f, FLT_MAX, 0x80, "");
    missileWaterMaxDepth = Dvar_DeclareFloat(
        "missileWaterMaxDepth", 60.0f, 0.0f, FLT_MAX, 0x80,
        "If a missile explodes deeper under water than this, they explosion effect/sound will not play.");
    // Each blob takes a server entity, which is why the number is held between 1 and 10. With the
    // default, four bottles whose blobs are all alive use 4 * 5 = 20 entities; at the maximum they
    // would use 40.
    missileFirebottleBlobNum = Dvar_DeclareInt(
        "missileFirebottleBlobNum", 5, 1, 10, 0x80,
        "The number of fire blobs a firebottle should spawn on impact, these count against the server entities.");
    // The life time is in seconds and together with the blob number decides how many entities fire
    // holds at once. At least 0.1 keeps a blob from having no life at all, and at most 10 makes
    // sure its entity is given back.
    missileFirebottleBlobTime = Dvar_DeclareFloat("missileFirebottleBlobTime", 2.0f, 0.1f, 10.0f, 0x80,
                                                  "The life time of a firebottle fire blob in seconds.");
}

// Kept apart from the tuning values, and declared with a flag word of 0 where those pass 0x80.
// Moving one of these into Missile_RegisterDvars should not change its flags by accident.
void Missile_RegisterDebugDvars()
{
    missileDebugDraw = Dvar_DeclareBool("missileDebugDraw", false, 0, "Draw guided missile trajectories.");
    missileDebugText = Dvar_DeclareBool("missileDebugText", false, 0, "Print debug missile info to console.");
    missileDebugAttractors =
        Dvar_DeclareBool("missileDebugAttractors", false, 0,
                         "Draw the attractors and repulsors.  Attractors are green, and repulsors are yellow.");
}

// Fills nearly all the pointers above, some directly and some through the functions called in the
// middle, so it has to run before game code reads any of them. Most declarations do not depend on
// each other; the ones that do are ui_maxclients before sv_maxclients and the two steps for
// "dedicated". The defaults written here matter only for a dvar that has no value yet, so changing
// a default does not alter a setting already made.
void G_RegisterGameDvars()
{
    // The pointer is not among those defined above: it is the server's, and this assignment stores
    // the same record in it again.
    sv_cheats = Dvar_DeclareBool("sv_cheats", false, 0, "Enable cheats");
    g_erroronpathsnotconnected = Dvar_DeclareBool("g_erroronpathsnotconnected", true, 0x80,
                                                  "Errors out during load if paths are not connected.");
    g_gamename = Dvar_DeclareString("gamename", GAME_NAME, 0x44, "The name of the game");
    // The compiler puts in __DATE__ when it compiles this source, so the date tells when this one
    // file was last built. A build that recompiles only other sources leaves it unchanged.
    g_gamedate = Dvar_DeclareString("gamedate", __DATE__, 0x40, "The date compiled");
    // The server may have set the map name before the level starts. The declaration keeps that
    // value and only makes the record available to the game.
    g_svMapname = Dvar_DeclareString("sv_mapname", "", 0x44, "The current map name");
    g_gametype = Dvar_DeclareString("g_gametype", "tdm", 0x24, "The current campaign");
    // MAX_GAME_CLIENTS bounds this dvar, and through it the next one, so neither range can go past
    // the number of clients the game is built for.
    ui_maxclients = Dvar_DeclareInt("ui_maxclients", 32, 1, MAX_GAME_CLIENTS, 0x25,
                                    "The maximum number of clients that can connect to a server");
    // The upper bound is the value ui_maxclients has at this moment, which is why that dvar is
    // declared first. With its default of 32 the range is 1 to 32. A later change of ui_maxclients
    // is not seen here until this function runs again.
    g_maxclients = Dvar_DeclareInt("sv_maxclients", 32, 1, Dvar_GetInt(ui_maxclients), 0x25,
                                   "The maximum number of clients that can connect to a server");
    g_synchronousClients =
        Dvar_DeclareBool("g_synchronousClients", false, 0x8,
                         "Call 'client think' exactly once for each server frame to make smooth demos");
    g_log = Dvar_DeclareString("g_log", "games_mp.log", 0x1, "Log file name");
    g_logTimeStampInSeconds = Dvar_DeclareBool("g_logTimeStampInSeconds", true, 0x1,
                                               "Enable logging with time stamps in seconds since UTC 1/1/1970");
    g_logSync = Dvar_DeclareBool("g_logSync", false, 0x1, "Enable synchronous logging");
    g_password = Dvar_DeclareString("g_password", "", 0, "Password");
    g_banIPs = Dvar_DeclareString("g_banIPs", "", 0x1, "IP addresses to ban from playing");
    // This first declaration makes the record available so that its value can be read. With index
    // 0, the default, it stays as declared here; any other index leads to the second declaration,
    // which differs only in its flag word, 0x40 in place of 0x20. The test must stay between the
    // two, since the value is not known before the first.
    g_dedicated = Dvar_DeclareEnum("dedicated", com_dedicatedNames, 0, 0x20, "Dedicated server");
    // A dedicated server cannot become a listen server while it runs.
    if (Dvar_GetInt(g_dedicated))
        g_dedicated = Dvar_DeclareEnum("dedicated", com_dedicatedNames, 0, 0x40, "Dedicated server");
    // The range is the whole of int, so zero and negative speeds can be set, and code that reads
    // the value cannot count on a positive one.
    g_speed = Dvar_DeclareInt("g_speed", 190, INT_MIN, INT_MAX, 0, "Player speed");
    // The lower bound of 1 keeps gravity positive, so a reader may divide by it. At 800 inches per
    // second per second a fall from rest covers 100 inches in half a second: 0.5 * 800 * 0.5 *
    // 0.5.
    g_gravity =
        Dvar_DeclareFloat("g_gravity", 800.0f, 1.0f, FLT_MAX, 0, "Game gravity in inches per second per second");
    // Negative values are allowed here, unlike for most of the float settings, so a reader has to
    // expect either sign.
    g_knockback = Dvar_DeclareFloat("g_knockback", 1000.0f, -FLT_MAX, FLT_MAX, 0, "Maximum knockback");
    // The bound MAX_DROPPED_WEAPONS keeps the setting from asking for more dropped weapons than
    // that constant allows, and the lower bound of 2 means that the number cannot be set to 0 or
    // 1.
    g_maxDroppedWeapons =
        Dvar_DeclareInt("g_maxDroppedWeapons", 16, 2, MAX_DROPPED_WEAPONS, 0, "Maximum number of dropped weapons");
    g_inactivity =
        Dvar_DeclareInt("g_inactivity", 0, 0, INT_MAX, 0, "Time delay before player is kicked for inactivity");
    ai_enableBadPlaces = Dvar_DeclareBool("ai_enableBadPlaces", true, 0, "toggle badplaces system on/off");
    g_ai = Dvar_DeclareBool("g_ai", true, 0x2080, "Enable AI");
    g_spawnai = Dvar_DeclareBool("g_spawnai", true, 0x20a0, "Enable AI spawning");
    // A count of 0 is valid and asks for no corpses at all; 8 is the most that can be set.
    ai_corpseCount = Dvar_DeclareInt("ai_corpseCount", 5, 0, 8, 0x2001, "Maximum number of AI corpses");
    ai_disableSpawn = Dvar_DeclareBool("ai_disableSpawn", false, 0x2080, "Do not spawn AI");
    // The cost grows with the users of the negotiation. At the default of 300 one user makes a
    // detour of up to 300 units worthwhile, and three users one of up to 900. With 0 a busy
    // negotiation costs nothing extra.
    ai_pathNegotiationOverlapCost = Dvar_DeclareFloat(
        "ai_pathNegotiationOverlapCost", 300.0f, 0.0f, 1000.0f, 0x2080,
        "The distance AI would travel around to avoid going to a negotiation being used. Multiplied by number of users of the negotiation");
    ai_noDodge = Dvar_DeclareBool("ai_noDodge", false, 0x2080, "AI won't dodge to the side");
    // The cap of 0.9 keeps the factor below 1. A factor of 1 would carry the previous direction
    // over in full, with nothing lost from one step to the next.
    ai_pathMomentum =
        Dvar_DeclareFloat("ai_pathMomentum", 0.78f, 0.0f, 0.9f, 0x2080,
                          "Momentum factor for continuing motion in previous direction. 0 for no momentum carry over");
    // For all thirteen events the distance may run from 0 to 30000. The defaults set the events
    // against each other: a full footstep carries 512, twice the 256 of a light one, and a gunshot
    // 2048, sixteen times the 128 of a silenced shot. When one of them is tuned, its partner is
    // worth a look.
    ai_eventDistFootstep =
        Dvar_DeclareFloat("ai_eventDistFootstep", 512.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistFootstepLite =
        Dvar_DeclareFloat("ai_eventDistFootstepLite", 256.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistNewEnemy =
        Dvar_DeclareFloat("ai_eventDistNewEnemy", 1024.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistPain =
        Dvar_DeclareFloat("ai_eventDistPain", 512.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistDeath =
        Dvar_DeclareFloat("ai_eventDistDeath", 1024.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistExplosion =
        Dvar_DeclareFloat("ai_eventDistExplosion", 1024.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistGrenadePing =
        Dvar_DeclareFloat("ai_eventDistGrenadePing", 512.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistProjPing =
        Dvar_DeclareFloat("ai_eventDistProjPing", 128.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistGunShot =
        Dvar_DeclareFloat("ai_eventDistGunShot", 2048.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistSilencedShot =
        Dvar_DeclareFloat("ai_eventDistSilencedShot", 128.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistBullet =
        Dvar_DeclareFloat("ai_eventDistBullet", 96.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistProjImpact =
        Dvar_DeclareFloat("ai_eventDistProjImpact", 512.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    ai_eventDistBadPlace =
        Dvar_DeclareFloat("ai_eventDistBadPlace", 256.0f, 0.0f, 30000.0f, 0x3080, "Distance used for AI event");
    // An accuracy is a fraction from 0 to 1. With the defaults an AI within 800 units uses 0.5,
    // and one at 2000 or more uses 0.1.
    ai_playerNearAccuracy =
        Dvar_DeclareFloat("ai_playerNearAccuracy", 0.5f, 0.0f, 1.0f, 0x2000, "Accuracy for an AI near to a player");
    ai_playerNearRange = Dvar_DeclareFloat("ai_playerNearRange", 800.0f, 0.0f, FLT_MAX, 0x2000,
                                           "Maximum range for AI to use 'near' accuracy");
    ai_playerFarAccuracy =
        Dvar_DeclareFloat("ai_playerFarAccuracy", 0.1f, 0.0f, 1.0f, 0x2000, "Accuracy for AI far away from the player");
    // The near and far range are declared separately, so the declarations do not keep the near one
    // below the far one. Whoever sets them has to keep that order.
    ai_playerFarRange = Dvar_DeclareFloat("ai_playerFarRange", 2000.0f, 0.0f, FLT_MAX, 0x2000,
                                          "Minimum range for AI to use 'far' accuracy");
    // The interval is in milliseconds, so the default of 500 gives two threat updates a second.
    // The range includes 0, so a reader must not divide by the value without a check.
    ai_threatUpdateInterval = Dvar_DeclareInt("ai_threatUpdateInterval", 500, 0, INT_MAX, 0x2080,
                                              "AI target threat update interval in milliseconds");
    ai_foliageSeeThroughDist = Dvar_DeclareFloat("ai_foliageSeeThroughDist", 128.0f, 0.0f, FLT_MAX, 0x3080,
                                                 "Maximum distance AI ignore foliage for sight trace to targets");
    ai_friendlySuppression =
        Dvar_DeclareBool("ai_friendlySuppression", true, 0x3080, "Whether AI fire will suppression teammates or not.");
    ai_friendlySuppressionDist = Dvar_DeclareFloat("ai_friendlySuppressionDist", 128.0f, 0.0f, 2048.0f, 0x3080,
                                                   "Max distance at which AI suppress teammates");
    // Range, width and height together describe the reach of one melee attack, 64 by 20 by 10 by
    // default. All three may be 0, which leaves that dimension without extent.
    ai_meleeRange =
        Dvar_DeclareFloat("ai_meleeRange", 64.0f, 0.0f, 1000.0f, 0x80, "The maximum range of the AI's melee attack");
    ai_meleeWidth =
        Dvar_DeclareFloat("ai_meleeWidth", 20.0f, 0.0f, 1000.0f, 0x80, "The width of the AI's melee attack");
    ai_meleeHeight =
        Dvar_DeclareFloat("ai_meleeHeight", 10.0f, 0.0f, 1000.0f, 0x80, "The height of the AI's melee attack");
    // The limit counts attackers for each player and not for the whole level: with the default of
    // 2, four players can have eight attackers between them.
    ai_maxAttackerCount =
        Dvar_DeclareInt("ai_maxAttackerCount", 2, 0, 1000, 0x80, "Max number of AI's that will attack one player");
    ai_noPathToEnemyGiveupTime =
        Dvar_DeclareInt("ai_noPathToEnemyGiveupTime", 6000, 0, 60000, 0x80,
                        "Time the AI will continue to attack if the player goes off the path grid.");
    bullet_penetrationEnabled =
        Dvar_DeclareBool("bullet_penetrationEnabled", true, 0x80, "Enable/Disable bullet penetration.");
    g_motd = Dvar_DeclareString("g_motd", "", 0, "The message of the day");
    g_playerCollisionEjectSpeed = Dvar_DeclareInt("g_playerCollisionEjectSpeed", 25, 0, 32000, 0x1,
                                                  "Speed at which to push intersecting players away from each other");
    g_dropForwardSpeed =
        Dvar_DeclareFloat("g_dropForwardSpeed", 10.0f, 0.0f, 1000.0f, 0x1, "Forward speed of a dropped item");
    // The vertical speed is made of a fixed and a random part in two dvars. With the random part
    // set to 0, each drop starts with the same vertical speed, the base.
    g_dropUpSpeedBase = Dvar_DeclareFloat("g_dropUpSpeedBase", 10.0f, 0.0f, 1000.0f, 0x1,
                                          "Base component of the initial vertical speed of a dropped item");
    g_dropUpSpeedRand = Dvar_DeclareFloat("g_dropUpSpeedRand", 5.0f, 0.0f, 1000.0f, 0x1,
                                          "Random component of the initial vertical speed of a dropped item");
    g_dropHorzSpeedRand = Dvar_DeclareFloat("g_dropHorzSpeedRand", 100.0f, 0.0f, 1000.0f, 0x1,
                                            "Random component of the initial horizontal speed of a dropped item");
    // The limit holds for each axis by itself and not for the length of the velocity. With 80 on
    // all three axes a clone can still move at about 139, which is 80 times the square root of 3.
    g_clonePlayerMaxVelocity =
        Dvar_DeclareFloat("g_clonePlayerMaxVelocity", 80.0f, 0.0f, FLT_MAX, 0x1,
                          "Maximum velocity in each axis of a cloned player\n(for death animations)");
    voice_global = Dvar_DeclareBool("voice_global", false, 0x1, "Send voice messages to everybody");
    voice_localEcho = Dvar_DeclareBool("voice_localEcho", false, 0x1, "Echo voice chat back to the player");
    voice_deadChat = Dvar_DeclareBool("voice_deadChat", false, 0x1, "Allow dead players to talk to living players");
    g_allowVote = Dvar_DeclareBool("g_allowVote", true, 0, "Enable voting on this server");
    g_allow_teamchange = Dvar_DeclareBool("g_allow_teamchange", true, 0, "Enable changing teams on this server");
    g_listEntity = Dvar_DeclareBool("g_listEntity", false, 0, "List the entities");
    g_deadChat = Dvar_DeclareBool("g_deadChat", false, 0x1, "Allow dead players to chat with living players");
    // The wait is in milliseconds and counts from the last talk packet. With 500, a player whose
    // last packet came at 10000 counts as talking until 10500, so short gaps between packets do
    // not make the state flicker. A lower value shows the end of speech sooner but bridges fewer
    // gaps.
    g_voiceChatTalkingDuration = Dvar_DeclareInt(
        "g_voiceChatTalkingDuration", 500, 0, 10000, 0x1,
        "Time after the last talk packet was received that the player is considered by the\nserver to still be talking in milliseconds");
    // The icon, scoreboard color, team name and team color dvars from here to g_TeamColor_Free all
    // pass the flag word 0x100. A new dvar of this family should pass the same one, or it will be
    // treated differently from the rest.
    g_TeamIcon_Allies =
        Dvar_DeclareString("g_TeamIcon_Allies", "faction_128_blue", 0x100, "Shader name for the allied scores banner");
    g_TeamIcon_Axis =
        Dvar_DeclareString("g_TeamIcon_Axis", "faction_128_red", 0x100, "Shader name for the axis scores banner");
    g_TeamIcon_Free =
        Dvar_DeclareString("g_TeamIcon_Free", "", 0x100, "Shader name for the scores of players with no team");
    g_TeamIcon_Spectator = Dvar_DeclareString("g_TeamIcon_Spectator", "", 0x100,
                                              "Shader name for the scores of players who are spectators");
    // The four numbers are red, green, blue and alpha, each from 0 to 1. Here green is by far the
    // strongest, at 0.72 against 0.25 for the other two, and an alpha of 1 makes the color opaque.
    g_ScoresColor_MyTeam =
        Dvar_DeclareColor("g_ScoresColor_MyTeam", 0.25f, 0.72f, 0.25f, 1.0f, 0x100, "Player team color on scoreboard");
    g_ScoresColor_EnemyTeam = Dvar_DeclareColor("g_ScoresColor_EnemyTeam", 0.69f, 0.07f, 0.05f, 1.0f, 0x100,
                                                "Enemy team color on scoreboard");
    g_ScoresColor_Spectator = Dvar_DeclareColor("g_ScoresColor_Spectator", 0.25f, 0.25f, 0.25f, 1.0f, 0x100,
                                                "Spectator team color on scoreboard");
    g_ScoresColor_Free =
        Dvar_DeclareColor("g_ScoresColor_Free", 0.76f, 0.78f, 0.1f, 1.0f, 0x100, "Free Team color on scoreboard");
    g_ScoresColor_Allies =
        Dvar_DeclareColor("g_ScoresColor_Allies", 0.09f, 0.46f, 0.07f, 1.0f, 0x100, "Allies team color on scoreboard");
    // The default is the same red as that of g_ScoresColor_EnemyTeam, but the two are separate
    // dvars, and a change to one does not reach the other.
    g_ScoresColor_Axis =
        Dvar_DeclareColor("g_ScoresColor_Axis", 0.69f, 0.07f, 0.05f, 1.0f, 0x100, "Axis team color on scoreboard");
    g_TeamName_Allies = Dvar_DeclareString("g_TeamName_Allies", "GAME_ALLIES", 0x100, "Allied team name");
    g_TeamName_Axis = Dvar_DeclareString("g_TeamName_Axis", "GAME_AXIS", 0x100, "Axis team name");
    g_TeamColor_Allies = Dvar_DeclareColor("g_TeamColor_Allies", 0.6f, 0.64f, 0.69f, 1.0f, 0x100, "Allies team color");
    g_TeamColor_Axis = Dvar_DeclareColor("g_TeamColor_Axis", 0.65f, 0.57f, 0.41f, 1.0f, 0x100, "Axis team color");
    g_TeamColor_MyTeam = Dvar_DeclareColor("g_TeamColor_MyTeam", 0.4f, 0.6f, 0.85f, 1.0f, 0x100, "Player team color");
    g_TeamColor_EnemyTeam =
        Dvar_DeclareColor("g_TeamColor_EnemyTeam", 0.75f, 0.25f, 0.25f, 1.0f, 0x100, "Enemy team color");
    // The Alt colors have the same descriptions as the plain ones but other defaults. They are a
    // second set, so a change to the player or enemy color may have to be made in both.
    g_TeamColor_MyTeamAlt =
        Dvar_DeclareColor("g_TeamColor_MyTeamAlt", 0.35f, 1.0f, 1.0f, 1.0f, 0x100, "Player team color");
    g_TeamColor_EnemyTeamAlt =
        Dvar_DeclareColor("g_TeamColor_EnemyTeamAlt", 1.0f, 0.5f, 0.0f, 1.0f, 0x100, "Enemy team color");
    g_TeamColor_Squad = Dvar_DeclareColor("g_TeamColor_Squad", 0.25f, 0.25f, 0.75f, 1.0f, 0x100, "Squad color");
    // The same gray as g_ScoresColor_Spectator: the scoreboard and the team color agree only
    // because both defaults are written alike.
    g_TeamColor_Spectator =
        Dvar_DeclareColor("g_TeamColor_Spectator", 0.25f, 0.25f, 0.25f, 1.0f, 0x100, "Spectator team color");
    g_TeamColor_Free = Dvar_DeclareColor("g_TeamColor_Free", 0.75f, 0.25f, 0.25f, 1.0f, 0x100, "Free Team color");
    g_smoothClients = Dvar_DeclareBool("g_smoothClients", true, 0, "Enable extrapolation between client states");
    g_antilag = Dvar_DeclareBool("g_antilag", true, 0x40, "Turn on antilag checks for weapon hits");
    g_oldVoting = Dvar_DeclareBool("g_oldVoting", true, 0x1, "Use old voting method");
    // An abstention counts as this fraction of a 'no' vote. With 0.5, four abstentions weigh as
    // much as two 'no' votes; with 0 they do not count, and with 1 each is a full 'no'.
    g_voteAbstainWeight = Dvar_DeclareFloat("g_voteAbstainWeight", 0.5f, 0.0f, 1.0f, 0x1,
                                            "How much an abstained vote counts as a 'no' vote");
    g_no_script_spam = Dvar_DeclareBool("g_no_script_spam", false, 0, "Turn off script debugging info");
    g_friendlyfireDist = Dvar_DeclareFloat("g_friendlyfireDist", 256.0f, 0.0f, 15000.0f, 0x80,
                                           "Maximum range for disabling fire at a friendly");
    // The default is also the maximum, so this distance can be shortened but not lengthened.
    g_friendlyNameDist = Dvar_DeclareFloat("g_friendlyNameDist", 15000.0f, 0.0f, 15000.0f, 0x80,
                                           "Maximum range for seeing a friendly's name");
    // With the defaults a player 120 units from a live grenade cannot start a throwback, since 120
    // is more than 90. If the player has already been within 90 units, the outer radius of 160
    // applies and the throwback is allowed at 120. The gap keeps a player at the edge from gaining
    // and losing it with each small step.
    player_throwbackInnerRadius =
        Dvar_DeclareFloat("player_throwbackInnerRadius", 90.0f, 0.0f, FLT_MAX, 0x80,
                          "The radius to a live grenade player must be within initially to do a throwback");
    // This radius should not be smaller than the inner one, or the gap between them, and with it
    // the allowance to move away, is lost. The two ranges do not enforce that.
    player_throwbackOuterRadius = Dvar_DeclareFloat(
        "player_throwbackOuterRadius", 160.0f, 0.0f, FLT_MAX, 0x80,
        "The radius player is allow to throwback a grenade once the player has been in the inner radius");
    player_MGUseRadius = Dvar_DeclareFloat("player_MGUseRadius", 128.0f, 0.0f, FLT_MAX, 0x80,
                                           "The radius within which a player can mount a machine gun");
    vehicle_useRadius = Dvar_DeclareFloat("vehicle_useRadius", 256.0f, 0.0f, FLT_MAX, 0x80,
                                          "The radius within which a player can enter a vehicle");
    // This concerns the blow of the flying grenade itself. A grenade slower than 400 does no
    // damage by its hit, but its explosion is not affected by this setting.
    g_minGrenadeDamageSpeed = Dvar_DeclareFloat(
        "g_minGrenadeDamageSpeed", 400.0f, 0.0f, FLT_MAX, 0x80,
        "Minimum speed at which getting hit be a grenade will do damage (not the grenade explosion damage)");
    g_compassShowEnemies = Dvar_DeclareBool("g_compassShowEnemies", false, 0x84,
                                            "Whether enemies are visible on the compass at all times");
    g_pickupPrints =
        Dvar_DeclareBool("pickupPrints", false, 0x80, "Print a message to the game window when picking up ammo, etc.");
    g_revive = Dvar_DeclareBool("g_revive", false, 0, "Enable revive");
    // Entity numbers run from 0 to MAX_GENTITIES - 1, so the default of -1 matches no entity and
    // is the way to select none.
    g_dumpAnims = Dvar_DeclareInt("g_dumpAnims", -1, -1, MAX_GENTITIES - 1, 0x80,
                                  "Animation debugging info for the given character number");
    g_useholdtime =
        Dvar_DeclareInt("g_useholdtime", 250, 0, INT_MAX, 0, "Time to hold the 'use' button to activate use");
    // The cap of 1000 milliseconds means that this setting can keep a player from 'use' for one
    // second after a spawn at the most; the default is half of that.
    g_useholdspawndelay = Dvar_DeclareInt("g_useholdspawndelay", 500, 0, 1000, 0x81,
                                          "Time in milliseconds that the player is unable to 'use' after spawning");
    g_redCrosshairs = Dvar_DeclareBool("g_redCrosshairs", true, 0x21, "Whether red crosshairs are enabled");
    g_mantleBlockTimeBuffer = Dvar_DeclareInt("g_mantleBlockTimeBuffer", 500, 0, 60000, 0x80,
                                              "Time that the client think is delayed after mantling");
    vehGunnerSplashDamage =
        Dvar_DeclareFloat("vehGunnerSplashDamage", 0.1f, 0.0f, FLT_MAX, 0x80,
                          "Percentage of projectile and grenade splash damage that vehicle gunners take.");
    // These calls let other parts of the game declare dvars of their own at a fixed place in the
    // order. A dvar that belongs to one of them should be added in its function and not in this
    // list.
    Helicopter_RegisterDvars();
    Missile_RegisterDvars();
    Missile_RegisterDebugDvars();
    Grenade_RegisterDvars();
    DynEnt_RegisterDvars();
    // If G_IsPathBuildingRun has been called before, the dvar already exists and this declaration
    // keeps its value, so the answer given early still holds after the registration.
    G_DeclareConnectPaths();
    // The shared dvars have their own registration outside the game's list, so their pointers are
    // not among those defined here.
    BG_RegisterSharedDvars();
    // The starting color is plain red, with full alpha, and stands until a "setexpfog" call has
    // been reported. The three fog dvars share the flag word 0x10c0, which no other dvar in this
    // function has.
    g_fogColorReadOnly = Dvar_DeclareColor("g_fogColorReadOnly", 1.0f, 0.0f, 0.0f, 1.0f, 0x10c0,
                                           "Fog color that was set in the most recent call to \"setexpfog\"");
    g_fogStartDistReadOnly =
        Dvar_DeclareFloat("g_fogStartDistReadOnly", 0.0f, 0.0f, FLT_MAX, 0x10c0,
                          "Fog start distance that was set in the most recent call to \"setexpfog\"");
    g_fogHalfDistReadOnly =
        Dvar_DeclareFloat("g_fogHalfDistReadOnly", 0.1f, 0.0f, FLT_MAX, 0x10c0,
                          "Fog start distance that was set in the most recent call to \"setexpfog\"");
    // The dead zone is a fraction of the stick's movement: at 0.15 the first 15 percent give no
    // roll. At 1 the whole movement would be ignored.
    vehPlaneRollDeadZone = Dvar_DeclareFloat("vehPlaneRollDeadZone", 0.15f, 0.0f, 1.0f, 0x80,
                                             "Roll input dead zone. Percentage of stick movement to ignore for roll.");
    vehPlaneRollAccel =
        Dvar_DeclareFloat("vehPlaneRollAccel", 16.0f, 0.0f, FLT_MAX, 0x80, "Adjustable rotation scaler.");
    vehPlanePitchAccel =
        Dvar_DeclareFloat("vehPlanePitchAccel", 16.0f, 0.0f, FLT_MAX, 0x80, "Adjustable rotation scaler.");
    vehPlaneYawSpeed = Dvar_DeclareFloat("vehPlaneYawSpeed", 50.0f, 0.0f, FLT_MAX, 0x80, "Adjustable rotation scaler.");
    vehPlaneYawFromRollScale =
        Dvar_DeclareFloat("vehPlaneYawFromRollScale", 0.1f, 0.0f, FLT_MAX, 0x80, "Adjustable rotation scaler.");
    // Lift, fake lift and gravity all default to 0, so these forces add nothing to an aircraft
    // until somebody sets them.
    vehPlaneLiftForce = Dvar_DeclareFloat("vehPlaneLiftForce", 0.0f, 0.0f, FLT_MAX, 0x80, "Lift force on aircraft.");
    vehPlaneFakeLiftForce = Dvar_DeclareFloat("vehPlaneFakeLiftForce", 0.0f, 0.0f, FLT_MAX, 0x80,
                                              "Fake lift force on aircraft.  Adds extra pitch when non-horizontal.");
    vehPlaneLowSpeed = Dvar_DeclareFloat("vehPlaneLowSpeed", 1500.0f, 0.0f, FLT_MAX, 0x80, "Min speed.");
    vehPlaneGravityForce =
        Dvar_DeclareFloat("vehPlaneGravityForce", 0.0f, 0.0f, FLT_MAX, 0x80, "Gravity force on aircraft.");
    // A value of 0 is allowed and means no wait between two changes of seat.
    vehicle_switch_seat_delay = Dvar_DeclareFloat("vehicle_switch_seat_delay", 0.5f, 0.0f, FLT_MAX, 0x80,
                                                  "Delay before player can switch seats again.");
    // The range from 0 to 1 shows that the value is a fraction, though the description speaks of
    // percent. At 0.25 armor can take at most 25 of 100 points of core damage, and the other 75 or
    // more get through.
    vehicle_damage_max_shielding = Dvar_DeclareFloat("vehicle_damage_max_shielding", 0.25f, 0.0f, 1.0f, 0x80,
                                                     "Percent of core damage that armor can shield.");
    // The defaults rise from the front (1.0) over the side (1.2) and the rear (2.0) to the
    // underside (2.25). Keep that order in mind when tuning one zone, since the difference between
    // them is what makes the side of a hit matter.
    vehicle_damage_zone_front =
        Dvar_DeclareFloat("vehicle_damage_zone_front", 1.0f, 0.0f, FLT_MAX, 0x80, "Front zone damage for vehicles.");
    vehicle_damage_zone_side =
        Dvar_DeclareFloat("vehicle_damage_zone_side", 1.2f, 0.0f, FLT_MAX, 0x80, "Side zone damage for vehicles.");
    vehicle_damage_zone_rear =
        Dvar_DeclareFloat("vehicle_damage_zone_rear", 2.0f, 0.0f, FLT_MAX, 0x80, "Rear zone damage for vehicles.");
    vehicle_damage_zone_under =
        Dvar_DeclareFloat("vehicle_damage_zone_under", 2.25f, 0.0f, FLT_MAX, 0x80, "Bottom zone damage for vehicles.");
    // The default of 0 is a valid value and the lowest one; all the other kinds of damage in this
    // group start above it.
    vehicle_damage_bullet =
        Dvar_DeclareFloat("vehicle_damage_bullet", 0.0f, 0.0f, FLT_MAX, 0x80, "Bullet damage for vehicles.");
    vehicle_damage_grenade =
        Dvar_DeclareFloat("vehicle_damage_grenade", 0.3f, 0.0f, FLT_MAX, 0x80, "Grenade damage for vehicles.");
    vehicle_damage_projectile =
        Dvar_DeclareFloat("vehicle_damage_projectile", 1.2f, 0.0f, FLT_MAX, 0x80, "Projectile damage for vehicles.");
    vehicle_damage_leaping_mine = Dvar_DeclareFloat("vehicle_damage_leaping_mine", 1.25f, 0.0f, FLT_MAX, 0x80,
                                                    "Leaping mine damage for vehicles.");
    vehicle_damage_satchel_charge = Dvar_DeclareFloat("vehicle_damage_satchel_charge", 1.5f, 0.0f, FLT_MAX, 0x80,
                                                      "Satchel charge damage for vehicles.");
    vehicle_damage_sticky_grenade = Dvar_DeclareFloat("vehicle_damage_sticky_grenade", 1.35f, 0.0f, FLT_MAX, 0x80,
                                                      "Sticky grenade damage for vehicles.");
    vehicle_piece_damagesfx_threshold =
        Dvar_DeclareFloat("vehicle_piece_damagesfx_threshold", 10.0f, 0.0f, FLT_MAX, 0x80,
                          "Minimum amount of damage for which a destructible piece damageSound SFX will be played.");
    // These values may differ from the ones for the vehicle itself. A grenade has 0.2 here and 0.3
    // there, a sticky grenade 1.5 here and 1.35 there, while the satchel charge has 1.5 in both.
    vehicle_destructible_damage_grenade = Dvar_DeclareFloat("vehicle_destructible_damage_grenade", 0.2f, 0.0f, FLT_MAX,
                                                            0x80, "Grenade damage for destructible armor on vehicles.");
    vehicle_destructible_damage_leaping_mine =
        Dvar_DeclareFloat("vehicle_destructible_damage_leaping_mine", 1.0f, 0.0f, FLT_MAX, 0x80,
                          "Leaping mine damage for destructible armor on vehicles.");
    vehicle_destructible_damage_satchel_charge =
        Dvar_DeclareFloat("vehicle_destructible_damage_satchel_charge", 1.5f, 0.0f, FLT_MAX, 0x80,
                          "Satchel charge damage for destructible armor on vehicles.");
    vehicle_destructible_damage_sticky_grenade =
        Dvar_DeclareFloat("vehicle_destructible_damage_sticky_grenade", 1.5f, 0.0f, FLT_MAX, 0x80,
                          "Sticky grenade damage for destructible armor on vehicles.");
    // The radius defaults lie far apart: 100 for the grenade, 21.1 for the satchel charge, 13.1
    // for the leaping mine and the sticky grenade, and 4 for the projectile. A value copied from
    // one kind to another changes its reach several times over.
    vehicle_destructible_damage_grenade_radius =
        Dvar_DeclareFloat("vehicle_destructible_damage_grenade_radius", 100.0f, 0.0f, FLT_MAX, 0x80,
                          "Radius for grenade damage for destructible armor on vehicles.");
    vehicle_destructible_damage_leaping_mine_radius =
        Dvar_DeclareFloat("vehicle_destructible_damage_leaping_mine_radius", 13.1f, 0.0f, FLT_MAX, 0x80,
                          "Radius for leaping mine damage for destructible armor on vehicles.");
    vehicle_destructible_damage_satchel_charge_radius =
        Dvar_DeclareFloat("vehicle_destructible_damage_satchel_charge_radius", 21.1f, 0.0f, FLT_MAX, 0x80,
                          "Radius for satchel charge damage for destructible armor on vehicles.");
    vehicle_destructible_damage_sticky_grenade_radius =
        Dvar_DeclareFloat("vehicle_destructible_damage_sticky_grenade_radius", 13.1f, 0.0f, FLT_MAX, 0x80,
                          "Radius for sticky grenade damage for destructible armor on vehicles.");
    vehicle_destructible_damage_projectile_radius =
        Dvar_DeclareFloat("vehicle_destructible_damage_projectile_radius", 4.0f, 0.0f, FLT_MAX, 0x80,
                          "Radius for projectile damage for destructible armor on vehicles.");
    // The four perk dvars pass a flag word of 0, unlike the vehicle damage values before them,
    // which pass 0x80.
    vehicle_perk_boost_speed_increase = Dvar_DeclareFloat("vehicle_perk_boost_speed_increase", 1.878f, 0.0f, FLT_MAX, 0,
                                                          "Vehicle perk boost speed increase percentage.");
    vehicle_perk_boost_acceleration_multiplier =
        Dvar_DeclareFloat("vehicle_perk_boost_acceleration_multiplier", 1.571f, 0.0f, FLT_MAX, 0,
                          "Vehicle perk boost acceleration multiplier.");
    // The interval is in seconds, so 1.703 is 1703 milliseconds; code that compares it with a time
    // in milliseconds has to convert it first.
    vehicle_perk_boost_interval_seconds =
        Dvar_DeclareFloat("vehicle_perk_boost_interval_seconds", 1.703f, 0.0f, FLT_MAX, 0,
                          "Vehicle perk boost interval between successive boosts, in seconds.");
    vehicle_perk_leadfoot_speed_increase =
        Dvar_DeclareFloat("vehicle_perk_leadfoot_speed_increase", 1.35f, 0.0f, FLT_MAX, 0,
                          "Vehicle perk leadfoot speed increase percentage.");
    g_turretServerPitchMin = Dvar_DeclareFloat("g_turretServerPitchMin", 15.0f, -50.0f, 50.0f, 0x80,
                                               "Limit turret pitch range on server (visual only)");
    g_turretServerPitchMax = Dvar_DeclareFloat("g_turretServerPitchMax", 10.0f, -50.0f, 50.0f, 0x80,
                                               "Limit turret pitch range on server (visual only)");
    // The range is even on both sides of 0, so the mount can be moved either way along the gun, by
    // up to 50.
    g_turretBipodOffset = Dvar_DeclareFloat("g_turretBipodOffset", 17.0f, -50.0f, 50.0f, 0x80,
                                            "Offset bipod mount position on gun by this distance");
    g_UseServerTurretSound =
        Dvar_DeclareBool("g_UseServerTurretSound", false, 0x80, "Turn off fix for tracker entry 42442");

    // Debug displays: their drawing and printing does not run on this server.
    g_debugDamage = Dvar_DeclareBool("g_debugDamage", false, 0x80, "Show debug information for damage");
    g_debugBullets = Dvar_DeclareBool("g_debugBullets", false, 0x80, "Show debug information for bullets");
    g_aiEventDump = Dvar_DeclareBool("g_aiEventDump", false, 0x80, "Print the AI events");
    ai_showNodes = Dvar_DeclareBool("ai_showNodes", false, 0x80, "Show the path nodes");
    ai_showNodesDist = Dvar_DeclareFloat("ai_showNodesDist", 0.0f, 0.0f, FLT_MAX, 0x80,
                                         "Maximum distance at which path nodes are shown");
    ai_showNearestNode =
        Dvar_DeclareBool("ai_showNearestNode", false, 0x80, "Show the path node nearest to the player");
    ai_showVisData = Dvar_DeclareBool("ai_showVisData", false, 0x80, "Show the visibility data of the path nodes");
    ai_showVisDataDist = Dvar_DeclareFloat("ai_showVisDataDist", 0.0f, 0.0f, FLT_MAX, 0x80,
                                           "Maximum distance at which visibility data is shown");
    // This one is a number from 0 to 2 and not a switch like most of its neighbours, so a reader
    // must tell 1 from 2 and not only test for zero.
    ai_showPaths = Dvar_DeclareInt("ai_showPaths", 0, 0, 2, 0x80, "Show the paths of the AI");
    ai_debugFindPath = Dvar_DeclareBool("ai_debugFindPath", false, 0x80, "Show path searches");
    ai_debugFindPathDirect = Dvar_DeclareBool("ai_debugFindPathDirect", false, 0x80, "Show direct path searches");
    ai_debugFindPathWidth =
        Dvar_DeclareFloat("ai_debugFindPathWidth", 0.0f, 0.0f, FLT_MAX, 0x80, "Width of the shown path searches");
    ai_debugFindPathLock = Dvar_DeclareBool("ai_debugFindPathLock", false, 0x80, "Keep showing the last path search");
    ai_debugClaimedNodes =
        Dvar_DeclareBool("ai_debugClaimedNodes", false, 0x80, "Show the path nodes claimed by the AI");
    // The default of 0 is the name "invalid" in g_orientModeNames, so a reader can take it for "no
    // mode chosen". A mode can be set by its place in that list, for example 3 for "enemy".
    ai_moveOrientMode = Dvar_DeclareEnum("ai_moveOrientMode", g_orientModeNames, 0, 0x80, "Orient mode of moving AI");
    ai_showPotentialThreatDir =
        Dvar_DeclareBool("ai_showPotentialThreatDir", false, 0x80, "Show the potential threat direction of the AI");
    // As with g_dumpAnims, -1 stands outside the entity numbers and selects no AI; ai_showVolume
    // and ai_debugEntIndex use the same range and default.
    ai_debugCoverEntityNum = Dvar_DeclareInt("ai_debugCoverEntityNum", -1, -1, MAX_GENTITIES - 1, 0x80,
                                             "Entity number of the AI whose cover selection is shown");
    ai_showBadPlaces = Dvar_DeclareBool("ai_showBadPlaces", false, 0x80, "Show the bad places");
    ai_showDodge = Dvar_DeclareBool("ai_showDodge", false, 0x80, "Show the dodges of the AI");
    ai_debugMayMove = Dvar_DeclareBool("ai_debugMayMove", false, 0x80, "Show the movement checks of the AI");
    ai_showVolume = Dvar_DeclareInt("ai_showVolume", -1, -1, MAX_GENTITIES - 1, 0x80,
                                    "Entity number of the AI whose goal volume is shown");
    // The range starts at 0 here, so -1 cannot be used to select no AI as in ai_showVolume, and
    // the default of 0 is itself a valid entity number.
    ai_debugAnimDeltas = Dvar_DeclareInt("ai_debugAnimDeltas", 0, 0, MAX_GENTITIES - 1, 0x80,
                                         "Entity number of the AI whose animation deltas are printed");
    ai_debugThreatSelection =
        Dvar_DeclareBool("ai_debugThreatSelection", false, 0x80, "Show the threat selection of the AI");
    ai_debugMeleeAttackSpots = Dvar_DeclareBool("ai_debugMeleeAttackSpots", false, 0x80, "Show the melee attack spots");
    ai_debugEntIndex = Dvar_DeclareInt("ai_debugEntIndex", -1, -1, MAX_GENTITIES - 1, 0x80,
                                       "Entity number of the AI whose information is shown");
    // The index 0 is "off", so entity information stays hidden by default. The type, text,
    // distance and scale dvars that follow only shape what a mode other than 0 shows.
    g_entinfo = Dvar_DeclareEnum("g_entinfo", g_entInfoModeNames, 0, 0x80, "Display entity information");
    g_entinfo_type =
        Dvar_DeclareString("g_entinfo_type", "", 0x80, "Classname of the entities whose information is shown");
    g_entinfo_AItext = Dvar_DeclareEnum("g_entinfo_AItext", g_entInfoAITextNames, 0, 0x80,
                                        "Text shown in the entity information of the AI");
    g_entinfo_maxdist =
        Dvar_DeclareFloat("g_entinfo_maxdist", 2048.0f, 0.0f, FLT_MAX, 0x80,
                          "Maximum distance of an entity from the camera at which to show entity information");
    // At 0 the text has no size, and 10 is the largest scale that can be set; 1 leaves the size as
    // it is.
    g_entinfo_scale =
        Dvar_DeclareFloat("g_entinfo_scale", 1.0f, 0.0f, 10.0f, 0x80, "Scale of the entity information text");
    g_debugLocDamage = Dvar_DeclareInt("g_debugLocDamage", 0, 0, 2, 0x80, "Show the hit locations of damage");
    melee_debug = Dvar_DeclareBool("melee_debug", false, 0x80, "Show the melee traces");
    radius_damage_debug = Dvar_DeclareBool("radius_damage_debug", false, 0x80, "Show the radius damage traces");
    g_vehicleDebug = Dvar_DeclareBool("g_vehicleDebug", false, 0x80, "Turn on debug information for vehicles");
    g_vehicleTexScrollScale = Dvar_DeclareFloat("g_vehicleTexScrollScale", 0.0f, 0.0f, FLT_MAX, 0x80,
                                                "Scale of the texture scrolling of vehicles");
}

// Can be asked before G_RegisterGameDvars has run, since it declares the dvar itself before
// reading it. Without that step g_connectpaths would still be null on the first level start. The
// two functions below skip the declaration and give the same answer once it has been made.
bool G_IsPathBuildingRun()
{
    // The declaration has to come first: it sets the pointer that the next call reads through. If
    // the dvar already exists, its value is kept, so asking again does not reset the mode.
    G_DeclareConnectPaths();
    return G_SkipScriptsForConnectPaths();
}

// The other two queries both end here, so this comparison alone decides what a build-only run is.
// It asks for equality, and a lower mode within the range gives false. g_connectpaths must have
// been declared before the call.
bool G_SkipScriptsForConnectPaths() { return Dvar_GetInt(g_connectpaths) == CONNECT_PATHS_BUILD_ONLY; }

// Gives the same answer as G_SkipScriptsForConnectPaths under a name for callers that ask about
// the kind of run and not about scripts. It has the same precondition; a caller that may come
// before the registration needs G_IsPathBuildingRun.
bool G_IsConnectPathsOnlyRun() { return G_SkipScriptsForConnectPaths(); }
