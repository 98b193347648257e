// The game's clients: player events and the client frame, client think and
// end of frame, connection and spawning, client commands, chat and votes,
// the player script fields, the use list and cursor hints, and the player
// corpses.
// Private to the game folder and its tests (see the README).
#pragma once

#include "game/g_world.h"

// --- Player events and client frame support ----------------------------------------

struct PlayerMoveRecord;
// The player-event hook of the game's movement callbacks: the fire events
// advance the client's weapon kick.
void G_PlayerEventKick(int clientNum, int event);
// The touches of one move: each distinct entity of the move's touch list once.
void G_RunPlayerTriggerTouches(gentity *ent, const PlayerMoveRecord *pm);
// The controller of the player rows: turns the back, neck, head and pelvis
// bones and the root of the player's model by the shared code's angles.
void G_PlayerBoneControllers(const gentity *ent, int *partBits);
// Places a player in gunner seat 1 to 4 of the vehicle: at the seat's height,
// beside the gun barrel by the height animations of the player's vehicle node.
void G_PositionVehicleGunner(gentity *ent, gentity *vehicle);
// The tag (axes and origin) in the frame of the base orientation.
void G_TagToLocalOrientation(const Orientation &base, const float (*tag)[3], Orientation *out);
// The middle of a row of poses: half the pose count, at most the last pose.
float G_MiddlePosePosition(int poseCount);
// Sets the goal weights of the player animation node (of bgs) whose children are height
// layers, each a row of poses: from the last layer towards the first, each is
// sampled at posePosition(its pose count) (a fraction blends the two
// neighbouring poses) for the height of its root motion; the first that
// reaches the needed height is blended with the one tried before it, the
// other layers fade out.  A node or layer without children is a drop error;
// false when the player's tree does not play the set.
bool G_BlendPlayerAnimHeightLayers(DObj *playerObj, const XAnimSet *set, const PlayerAnim *anim, float needed,
                                   const std::function<float(int)> &posePosition);
// True when the client may not spectate the team (its bit in noSpectateMask).
bool G_IsSpectateTeamForbidden(const GameClient *client, int team);
// The damage, death and firing roads the player events take; tests may
// point them at recorders.
struct PlayerEventServices
{
    void (*inflictDamage)(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                          int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                          int timeOffset);
    void (*die)(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                const float *dir, int hitLoc, int timeOffset);
    void (*fireWeapon)(gentity *ent, int fireTime);
    gentity *(*melee)(gentity *ent, int fireTime);
};
extern PlayerEventServices g_playerEventServices;

// --- Client think and end of frame ---------------------------------------------------

// What a living player's movement and its spawn drop clip against.
constexpr int PLAYER_CLIP_MASK = 0x2818011;
// A standing player's box about its origin.
constexpr float PLAYER_BOX_MINS[3] = {-15.0f, -15.0f, 0.0f};
constexpr float PLAYER_BOX_MAXS[3] = {15.0f, 15.0f, 70.0f};

// Runs one user command of a connected player: the shared movement against
// the world, then its events, touches, drowning and use buttons.
void G_RunClientMove(gentity *ent, InputCommand *cmd);
void G_RunSpectatorMove(gentity *ent, InputCommand *cmd);
// Per game frame for every player entity: the synchronous command and the tag link.
void G_RunClientFrame(gentity *ent);
// After all entities thought: movement type, entity state and the views.
void G_FinishClientFrame(gentity *ent);
void G_SpectatorEndFrame(gentity *ent);
void G_IntermissionEndFrame(gentity *ent);
// False when the client was dropped for inactivity.
bool G_CheckClientInactivity(GameClient *client);

// --- Client connection and spawning ----------------------------------------------------

constexpr int MAX_CLIENT_NAME_CHARS = 31;

// The name of a userinfo as players see it: leading blanks, colour codes
// ('^' and the character after it) and blanks after the third in a row are
// dropped, control bytes count as blanks, at most 31 characters are kept;
// "UnnamedPlayer" when nothing is left.
void G_CleanClientName(const char *in, char *out, int size);
// Text (a player name, a chat line) made safe for a game log field or a
// quoted command: control bytes become blanks, '"' becomes '\'' and ';'
// is escaped as "\;"; cut to size - 1 characters, never inside an escape.
// Quoted commands keep ';' as it is (escapeSemicolons false).
void G_MakeLogSafeText(const char *in, char *out, int size, bool escapeSemicolons = true);
void G_SpawnClient(gentity *ent, const float *origin, const float *angles);
void G_StopFollowing(gentity *ent);
// The contents of a player entity: none in noclip or ufo or when dead, else the body.
int G_PlayerContents(const gentity *ent);
// Any output may be null.
void G_ClientViewAngleVectors(const gentity *ent, float *forward, float *right, float *up);
// The packed compass word of the first playing player after afterNum (1023:
// from 0) that the viewer may see on its compass and that is out of sight
// from the eye: number, offsets and yaw; 0 when nobody qualifies.
int G_CompassPlayerInfo(const gentity *ent, const float *eyePoint, int afterNum);
// The same, seen from the player's eye (BG_PlayerEyePosition at the level
// time), which is placed only when a player is to be seen from it.
int G_CompassPlayerInfoFromEye(const gentity *ent, int afterNum);
// The AI keeps the sentient pool (ai/ai_sentient.cpp).
// Takes a sentient of the pool for the player (its entity and team set);
// false when all 80 are in use.
bool G_TakePlayerSentient(gentity *ent, int team);
void G_SetSentientTeam(Sentient *sentient, int team);

// --- Client commands, chat and votes ----------------------------------------------------

// Player-state eFlags bit: the player has voted in the running vote.
constexpr int PS_EFLAG_VOTED = 0x100000;
// The config strings of the running vote and the script menus.
constexpr int CS_VOTE_TIME = 13;
constexpr int CS_VOTE_STRING = 14;
constexpr int CS_VOTE_YES = 15;
constexpr int CS_VOTE_NO = 16;
constexpr int CS_SCRIPT_MENUS = 2586;
constexpr int MAX_SCRIPT_MENUS = 32;
// An old-style vote is open this long, and a passed vote runs this much later.
constexpr int VOTE_TIME_MS = 30000;
constexpr int VOTE_EXECUTE_DELAY_MS = 3000;
// A player may call this many old-style votes on one map.
constexpr int MAX_VOTES_CALLED = 3;
// The longest map or game-type name a vote accepts.
constexpr int MAX_VOTE_NAME_CHARS = 63;
// The scoreboard's list and whole message.
constexpr int SCOREBOARD_LIST_CHARS = 1400;
constexpr int SCOREBOARD_MESSAGE_CHARS = 1432;
constexpr int MAX_CHAT_CHARS = 149;

enum ChatMode : int32_t
{
    CHAT_ALL = 0,
    CHAT_TEAM = 1,
};

// 1 when sv_cheats is on and the player is alive; else the reason is sent and 0 returned.
int G_CheatsOk(gentity *ent);
void G_BroadcastChat(gentity *ent, int mode, const char *text);
void G_SendScoreboard(gentity *player);
// dir is 1 or -1 (anything else is a drop-level error); 1 when a new player is followed.
int Cmd_FollowCycle_f(gentity *ent, int dir);
// Server-command arguments from start joined with single blanks (a shared buffer).
const char *G_ConcatArgs(int start);
// A client number from a number or a name; -1 with a message to ent on failure.
int G_ClientNumberFromString(gentity *ent, const char *text);
// True for a map or game-type name a vote may carry: 1 to 63 of [A-Za-z0-9_-].
bool G_IsVoteNameValid(const char *name);
// A player's display name ("[clan]name", or the name) without colour codes.
void G_ClientDisplayName(const GameClient *client, char *out, int size);
// The quantities of an old-style vote at a moment: +1 passes, -1 fails, 0 waits.
int G_VoteOutcome(int voters, int yes, int no, bool timeUp, float abstainWeight);

// --- Player corpses ------------------------------------------------------------------

constexpr int PLAYER_CORPSE_SLOTS = 8;
// The clip mask of a player corpse (cloneplayer sets it, its moves trace with it).
constexpr int PLAYER_CORPSE_CLIP_MASK = 0x10001;

// One of the level's eight player corpses: the slot's own animation tree
// (built at game start), the corpse entity (-1 free), when it was filled,
// the cloned player's animation information (pointing at the slot's tree)
// and whether the corpse moves on its fall trajectory.
struct CorpseSlot
{
    XAnimTree *animTree;
    int32_t entityNum;
    int32_t cloneTime;
    ClientAnimInfo animInfo;
    uint8_t falling;
};
extern CorpseSlot g_playerCorpseSlots[PLAYER_CORPSE_SLOTS];

// The first free slot; with all eight held, the corpse farthest from the
// first player entity is freed and its slot returned.
int G_TakePlayerCorpseSlot();
// Gives back the slot the entity holds (nothing when it holds none).
void G_ReleasePlayerCorpseSlot(gentity *ent);
// The entity loop's step of a player corpse: movement, model and think.
void G_PlayerCorpseFrame(gentity *ent);
// Slides the corpse by its animation's root motion, lets it fall and land.
void G_MovePlayerCorpse(gentity *ent);

// --- Player script fields ---------------------------------------------------------------

// The config strings of the precached player status icons (8) and head icons (15);
// an icon index n names slot first + n - 1, 0 none.
constexpr int CS_STATUS_ICONS = 2875;
constexpr int MAX_STATUS_ICONS = 8;
constexpr int CS_HEAD_ICONS = 2883;
constexpr int MAX_HEAD_ICONS = 15;
// The index of a precached icon name (letter case ignored), 0 for an empty
// name; a script error (and 0) for one that was not precached.
int G_StatusIconIndex(const char *name);
int G_HeadIconIndex(const char *name);

// --- Use list and cursor hints ---------------------------------------------------------

constexpr int MAX_USE_CANDIDATES = 1024;
// The score of a "trigger_use_touch" the player stands in, whatever its direction.
constexpr float USE_SCORE_TRIGGER_USE_TOUCH = -256.0f;
struct UseCandidate
{
    gentity *ent;
    float score;
};
// Per frame for a playing or dead player: the best usable entity around the
// eye becomes the player state's cursor hint.
void G_UpdateCursorHints(gentity *ent);
// Whether the cursor hint tests the sight line of every usable candidate
// before it chooses (the plain form) rather than each only when the choice
// reaches it.  Both forms choose the same; tests set it to run each.
extern bool g_useSightAllFirst;
// After each executed command: the use buttons act on the hinted entity or
// start deploying the held weapon.
void G_PlayerUse(gentity *ent);
// True while a connected player on a turret, starting to deploy or deploying
// a gun is within 128 units of the player.
bool G_IsMountedWeaponNearby(const gentity *ent);
// The score of a candidate seen at the view dot product and distance (lower
// is better): 128 x (1 - dot) + distance with the bonus of its kind.
float G_UseCandidateScore(const gentity *ent, float dot, float distance);
// qsort order of UseCandidate records: ascending score; a score that is no
// number sorts last.
int G_CompareUseScores(const void *a, const void *b);
