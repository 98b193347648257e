// A player slot's life in the game: admitting a connecting client, its user
// information and name, entering the game, spawning at a point, leaving
// spectator follow mode and releasing the slot; also the view-angle setter
// and the player's eye position and view vectors.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_hud_local.h"

#include "collision/collision.h"
#include "playersim/bg_anim.h"
#include "playersim/playersim.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"
#include "universal/math_vector.h"
#include "script/script.h"
#include "ai/ai.h"
#include "vehicles/vehicles.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr char UNNAMED_PLAYER[] = "UnnamedPlayer";
constexpr char BAD_USERINFO[] = "\\name\\badinfo";
constexpr char INVALID_PASSWORD[] = "GAME_INVALIDPASSWORD";
constexpr char BANNED_ADDRESS[] = "You are banned from this server.";
// Longest run of blanks a name keeps. The fourth and later blanks in a row are dropped.
constexpr int MAX_BLANKS_IN_NAME = 3;
constexpr int PLAYER_BODY_CONTENTS = 0x2000000;
constexpr int FOLLOW_EXIT_TRACE_MASK = 0x810011;
constexpr int PS_OTHER_FOLLOWING = 0x2;
constexpr int PS_OTHER_OWN_BODY = 0x4;
constexpr int PS_EFLAG_TELEPORT = 0x2;
// Two bits, tested as "either set". Together with the vehicle bit they make up the 0x4300 that
// G_StopFollowing clears.
constexpr int PS_EFLAG_ON_TURRET = 0x300;
constexpr int PS_EFLAG_IN_VEHICLE = 0x4000;
// Holds the teleport bit 0x2. It has to survive the spawn's clear, because G_SpawnClient flips it
// relative to its old value.
constexpr int PS_EFLAGS_KEPT_AT_SPAWN = 0x100002;
constexpr int PM_FLAG_PRONE = 0x1;
constexpr int PM_FLAG_RESPAWNED = 0x400;
constexpr int PM_TYPE_SPECTATOR = 4;
// Tested with >=, so a movement type from here up also counts as having no solid body.
constexpr int PM_TYPE_DEAD = 8;
constexpr int PRONE_PITCH_CAP = 45;
// The compass offsets' range (units from the eye).
constexpr int COMPASS_OFFSET_MAX = 1024;
// Two short of the positive limit's mirror so that the packed offset fits nine bits: (-1022 + 2) /
// 4 + 255 = 0 and (1024 + 2) / 4 + 255 = 511. Changing either limit means changing the packing in
// CompassPlayerInfo.
constexpr int COMPASS_OFFSET_MIN = -1022;

// Releases a slot whose connection was refused: its entity goes and the
// record is cleared, so the slot counts as free everywhere.
// Frees the slot's entity and gives it back its record; the player is not
// reported as freed by accident.  Without a running level (the server holds
// no entity array of the game) nothing was linked and the record is cleared.
void ReleaseSlotEntity(int clientNum)
{
    gentity &ent = g_entities[clientNum];
    GameClient &client = g_clients[clientNum];
    ent.client = nullptr;
    if (SV_NumForGentity(&ent) == clientNum)
        G_FreeEntity(&ent);
    else
        std::memset(&ent, 0, sizeof(ent));
    // Both paths start by nulling the pointer, and the memset clears it again, so it is put back
    // last.
    ent.client = &client;
}

// The entity goes first and the record is zeroed after it. The entity still points at the record
// afterwards, so the next connect finds the pair joined.
void ReleaseRefusedSlot(int clientNum)
{
    ReleaseSlotEntity(clientNum);
    std::memset(&g_clients[clientNum], 0, sizeof(g_clients[clientNum]));
}

void TakeSentient(gentity *ent, int team)
{
    if (!G_TakePlayerSentient(ent, team))
        Com_RaiseError(ERR_DROP, "\025No sentient for player.\n");
}

// The difference of an angle and the command's 16-bit angle, in [-180, 180).
float DeltaAngle(float angle, int commandAngle)
{
    // The mask maps a negative command angle onto 0 to 65535 before it is scaled. With angle 0 and
    // command -16384, the mask gives 49152, which is 270 degrees, and 0 - 270 wraps to 90.
    return Math_WrapAngle180(angle - static_cast<float>(commandAngle & 0xFFFF) * (360.0f / 65536.0f));
}

// Holds the angle within cap degrees of the base; the excess moves into the delta angle.
void ClampAroundBase(float *angle, float base, float cap, float *delta)
{
    // The offset is taken the short way round, so a base near 0 or 360 works. With base 350, cap
    // 30 and angle 40, the offset is 50, the delta changes by -20 and the angle becomes 380
    // wrapped, which is 20.
    const float offset = Math_WrappedAngleDifference(*angle, base);
    if (offset > cap)
    {
        *delta += cap - offset;
        *angle = Math_WrapAngle360(base + cap);
    }
    else if (offset < -cap)
    {
        *delta += -cap - offset;
        *angle = Math_WrapAngle360(base - cap);
    }
}
}  // namespace

// Drops each caret together with the character after it, leading blanks and overlong runs of
// blanks. "  ^1Bob" gives "Bob", and "^^1" gives "1" because the second caret is eaten as the
// first one's partner. Blanks at the end are kept. The size must be at least 1 for the terminator.
void G_CleanClientName(const char *in, char *out, int size)
{
    int length = 0;
    int blanks = 0;
    bool started = false;
    for (const char *c = in; *c && length < size - 1 && length < MAX_CLIENT_NAME_CHARS; c++)
    {
        if (*c == '^')
        {
            // A caret that ends the text has no partner. Skipping one anyway would step onto the
            // terminator, and the loop's own step would then run past it.
            if (!c[1])
                break;
            c++;
            continue;
        }
        // Control bytes (line breaks among them) count as blanks.
        const unsigned char ch = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? ' ' : *c;
        if (ch == ' ')
        {
            // The test for a started name comes first, so leading blanks are skipped without using
            // up the run's allowance.
            if (!started || ++blanks > MAX_BLANKS_IN_NAME)
                continue;
        }
        else
        {
            blanks = 0;
            started = true;
        }
        out[length++] = static_cast<char>(ch);
    }
    out[length] = '\0';
    // Reached when the input is empty or holds nothing but blanks and caret pairs.
    if (!length)
        I_CopyBounded(out, UNNAMED_PLAYER, size);
}

// Makes text fit one quoted log line: control bytes become blanks and double quotes become
// apostrophes. With escaping on, a;"b" comes out as a\;'b'. Output that does not fit is cut off,
// and the result is still terminated.
void G_MakeLogSafeText(const char *in, char *out, int size, bool escapeSemicolons)
{
    int length = 0;
    for (const char *c = in; *c && length < size - 1; c++)
    {
        // Unsigned, so bytes from 0x80 up are not negative, do not fall under the control-byte
        // test and pass through unchanged.
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == ';' && escapeSemicolons)
        {
            // The backslash and its semicolon go in together or not at all. With size 8 and length
            // 6, 6 + 2 exceeds 7, so the text ends there and no lone backslash is left at the end.
            if (length + 2 > size - 1)
                break;
            out[length++] = '\\';
            out[length++] = ';';
            continue;
        }
        if (ch < 0x20 || ch == 0x7F)
            out[length++] = ' ';
        else if (ch == '"')
            out[length++] = '\'';
        else
            out[length++] = static_cast<char>(ch);
    }
    out[length] = '\0';
}

// Returns null when the client is admitted, otherwise the refusal text. The order matters: the
// record and entity are set up, then the sentient is taken, then the user information is applied,
// and only then is admission checked, because the checks need the localClient flag that the user
// information step sets.
const char *G_ConnectClient(int clientNum, int persistentArray)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return INVALID_PASSWORD;
    if (G_SkipScriptsForConnectPaths() && clientNum == 0)
        Path_InitNetwork();

    GameClient &client = g_clients[clientNum];
    gentity &ent = g_entities[clientNum];
    std::memset(&client, 0, sizeof(client));

    // The animation record is wiped except for the slot's tree pointer, which would otherwise be
    // lost. The old team is read before the wipe because the squad rejoin below still needs it.
    ClientAnimInfo &anim = level_bgs.clientAnimInfo[clientNum];
    XAnimTree *tree = anim.tree;
    const int oldTeam = anim.team;
    std::memset(&anim, 0, sizeof(anim));
    anim.tree = tree;
    anim.infoValid = 1;

    // Not yet CON_CONNECTED, so G_ApplyClientUserinfo below stores the name at once even when
    // names are changed by hand.
    client.connected = CON_CONNECTING;
    client.pers = persistentArray;
    client.clientState.team = SV_ClientSlotTeam(clientNum);
    client.sessionState = SESS_STATE_SPECTATOR;
    // 0 is a valid client number, so "nobody" has to be written as -1 after the clear.
    client.followedClient = -1;
    client.spectatorclient = -1;
    client.killcamentity = -1;

    G_InitEntityRecord(&ent);
    ent.handler = ENT_HANDLER_NULL;
    ent.client = &client;
    ent.s.clientNum = clientNum;
    client.clientState.clientIndex = clientNum;
    client.ps.clientNum = clientNum;
    client.ps.corpseIndex = -1;
    client.moveSpeedScale = 1.0f;
    client.ps.moveSpeedScaleMultiplier = 1.0f;

    if (oldTeam)
        Squad_RejoinOnConnect(clientNum, oldTeam);
    // Has to come before the user information is applied, since that step sets the team on this
    // entity's sentient.
    TakeSentient(&ent, client.clientState.team);

    G_ApplyClientUserinfo(clientNum);

    // A local client skips both the address filter and the password.
    if (!client.localClient)
    {
        if (G_IsClientAddressFiltered(clientNum))
        {
            // The entity, record and sentient are already set up at this point, so a refusal has
            // to undo them and not just return.
            ReleaseRefusedSlot(clientNum);
            return BANNED_ADDRESS;
        }
        const char *password = Dvar_GetString(g_password);
        // An empty password, or the word "none" in upper or lower case, leaves the server open.
        if (password[0] && I_CompareCaseless(password, "none"))
        {
            char userinfo[MAX_INFO_STRING];
            SV_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
            if (!SV_TextEqualConstantTime(Info_ValueForKey(userinfo, "password"), password))
            {
                ReleaseRefusedSlot(clientNum);
                return INVALID_PASSWORD;
            }
        }
    }

    // Runs after the admission checks, so the connect callback is not called for a refused client.
    if (!G_SkipScriptsForConnectPaths())
        G_RunPlayerConnectCallback(&ent);
    G_RecomputeClientRanks();
    return nullptr;
}

// Reads the slot's user information into its record, animation record and sentient. The team
// passed on is the one already in the record; it is not read from the user information.
void G_ApplyClientUserinfo(int clientNum)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    GameClient &client = g_clients[clientNum];
    char userinfo[MAX_INFO_STRING];
    SV_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
    // The whole string is replaced, not just the bad part. The player is then named "badinfo", and
    // the other keys are gone from the string.
    if (!Com_IsSafeValueText(userinfo))
        I_CopyBounded(userinfo, BAD_USERINFO, sizeof(userinfo));

    client.localClient = SV_IsLocalClient(clientNum);
    client.predictItems = std::atoi(Info_ValueForKey(userinfo, "cg_predictItems")) != 0;

    char name[MAX_CLIENT_NAME_CHARS + 1];
    G_CleanClientName(Info_ValueForKey(userinfo, "name"), name, sizeof(name));
    // With manual name changes, a connected player's new name only waits in newName. The name in
    // use and the clan tag stay as they were.
    if (client.connected == CON_CONNECTED && level.manualNameChange)
    {
        I_CopyBounded(client.newName, name, sizeof(client.newName));
    }
    else
    {
        I_CopyBounded(client.clientState.name, name, sizeof(client.clientState.name));
        I_CopyBounded(client.newName, name, sizeof(client.newName));
        I_CopyBounded(client.clientState.clanAbbrev, Info_ValueForKey(userinfo, "clanAbbrev"),
                      sizeof(client.clientState.clanAbbrev));
    }

    ClientAnimInfo &anim = level_bgs.clientAnimInfo[clientNum];
    anim.clientNum = clientNum;
    // Copied from the name in use and not from the freshly cleaned one, so a waiting rename does
    // not show early.
    I_CopyBounded(anim.name, client.clientState.name, sizeof(anim.name));
    anim.team = client.clientState.team;
    G_SetSentientTeam(g_entities[clientNum].sentient, client.clientState.team);
}

// The client counts as connected before the ranks are recomputed and before "begin" is notified,
// so code woken by the notify finds it connected. It stays a spectator until G_SpawnClient
// rebuilds its player state.
void G_ClientEnterGame(int clientNum)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    GameClient &client = g_clients[clientNum];
    client.connected = CON_CONNECTED;
    client.ps.pm_type = PM_TYPE_SPECTATOR;
    G_RecomputeClientRanks();
    G_NotifyEntity(&g_entities[clientNum], scr_const.begin, 0);
}

int G_PlayerContents(const gentity *ent)
{
    const GameClient *client = ent->client;
    // These players get no contents, so traces looking for the body bit pass through them. The
    // entity must have a client; there is no check.
    if (client->noclip || client->ufo || client->ps.pm_type >= PM_TYPE_DEAD)
        return 0;
    return PLAYER_BODY_CONTENTS;
}

// Spawns or respawns a player: old attachments are undone, the record is rebuilt around the few
// values that survive, the player is placed, and one frame and one move are run. The entity must
// already have its client.
void G_SpawnClient(gentity *ent, const float *origin, const float *angles)
{
    GameClient *client = ent->client;
    const int clientNum = G_EntityNumber(ent);
    // The flags tested here are wiped with the record below, so the turret has to be left first.
    if ((client->ps.otherFlags & PS_OTHER_OWN_BODY) && (client->ps.eFlags & PS_EFLAG_ON_TURRET))
        G_ClientStopUsingTurret(G_PlayerTurret(ent));
    G_DetachFromParentTag(ent);
    if (ent->r.linked)
        SV_RemoveEntityFromWorld(ent);

    ent->s.lerp.useCount = ent->useCount + 1;
    ent->s.groundEntityNum = ENTITYNUM_NONE;
    // The old class name gives up one string reference and "player" takes one, so repeated spawns
    // leave the counts balanced.
    Scr_StringRelease(0, ent->classname);
    Scr_StringAddRef(scr_const.player, 0);
    ent->classname = scr_const.player;
    ent->r.svFlags |= 0x1;
    ent->takedamage = 0;
    ent->handler = ENT_HANDLER_CLIENT_SPECTATOR;
    ent->flags = 0x1000;
    Math_CopyVec3(PLAYER_BOX_MINS, ent->r.mins);
    Math_CopyVec3(PLAYER_BOX_MAXS, ent->r.maxs);

    // The persistent block, the newest command's server time and the kept
    // entity flags survive the rebuilt record.
    constexpr size_t persistentStart = offsetof(GameClient, sessionState);
    // Covers the fields declared from sessionState up to, but not including, followedClient. A
    // field moved into or out of that stretch starts or stops surviving a spawn. The maximum
    // health read after the clear depends on this block.
    constexpr size_t persistentSize = offsetof(GameClient, followedClient) - persistentStart;
    unsigned char persistent[persistentSize];
    std::memcpy(persistent, reinterpret_cast<unsigned char *>(client) + persistentStart, persistentSize);
    const int lastServerTime = client->lastServerTime;
    const int savedEFlags = client->ps.eFlags;
    const int spawnCount = client->ps.stats[STAT_SPAWN_COUNT];
    // Emptied through its own setter while the handle is still intact, before the memset
    // overwrites it.
    EntHandle_Set(&client->useTarget, nullptr);
    std::memset(client, 0, sizeof(*client));
    std::memcpy(reinterpret_cast<unsigned char *>(client) + persistentStart, persistent, persistentSize);
    client->lastServerTime = lastServerTime;
    // This field lies just past the kept block, so the clear left it 0, which would name player 0.
    client->followedClient = -1;
    client->ps.stats[STAT_SPAWN_COUNT] = spawnCount + 1;
    client->ps.stats[STAT_MAX_HEALTH] = client->maxhealth;
    client->ps.eFlags = savedEFlags & PS_EFLAGS_KEPT_AT_SPAWN;
    client->clientState.clientIndex = clientNum;
    client->ps.clientNum = clientNum;
    client->clientState.attachedVehEntNum = ENTITYNUM_NONE;
    client->ps.viewlocked_entNum = ENTITYNUM_NONE;
    // Worked out after the clear, so a dead movement type from the last life no longer removes the
    // body.
    ent->r.contents = G_PlayerContents(ent);

    // Fetched again because the clear wiped it, and needed before the view is set:
    // G_SetPlayerViewAngles computes the delta angles from this command's angles.
    SV_GetClientUsercmd(clientNum, &client->cmd);
    // Flipped, not set, so that each spawn changes the bit. Old flags of 0x4302 are masked to 0x2
    // and become 0 here; the next spawn turns them back to 0x2.
    client->ps.eFlags ^= PS_EFLAG_TELEPORT;
    client->ps.viewHeightTarget = 60;
    client->ps.viewHeightCurrent = 60.0f;
    client->ps.viewHeightLerpTime = 0;
    client->ps.dofNearBlur = 6.0f;
    client->ps.dofFarBlur = 1.8f;
    client->ps.spreadOverride = 0;
    client->ps.spreadOverrideState = 0;
    client->ps.throwBackGrenadeTimeLeft = 0;
    client->ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
    // No ground until the first move finds some (0 would name player 0).
    client->ps.groundEntityNum = ENTITYNUM_NONE;

    G_SetEntityOrigin(ent, origin);
    Math_CopyVec3(origin, client->ps.origin);
    client->ps.pm_flags |= PM_FLAG_RESPAWNED;
    const float view[3] = {angles[0], angles[1], 0.0f};
    G_SetPlayerViewAngles(ent, view);

    client->inactivityTime = level.time + Dvar_GetInt(g_inactivity) * 1000;
    client->buttons = static_cast<uint32_t>(client->cmd.buttons);
    client->spawnTime = level.time;
    // The command is stamped with the present and the player state 100 ms earlier, which gives the
    // move run below a stretch of time to simulate.
    client->cmd.serverTime = level.time;
    client->ps.commandTime = level.time - 100;

    // Raised just around these two calls, so code they reach can tell a spawn from an ordinary
    // frame.
    level.clientSpawning = 1;
    G_FinishClientFrame(ent);
    G_RunClientMove(ent, &client->cmd);
    level.clientSpawning = 0;
    // Comes last so that the entity state carries the result of the first move.
    BG_EntityStateFromPlayerState(&client->ps, &ent->s, 1, ent->handler);
}

// The follow fields are reset in either case. The view is moved only if the player state is marked
// as following, and then the camera is left behind and above the watched player's eye.
void G_StopFollowing(gentity *ent)
{
    GameClient *client = ent->client;
    client->spectatorclient = -1;
    client->killcamentity = -1;
    client->followedClient = -1;
    if (!(client->ps.otherFlags & PS_OTHER_FOLLOWING))
        return;

    PlayerNetState &ps = client->ps;
    float eye[3];
    float forward[3];
    float up[3];
    // Taken before the turret and vehicle flags and the view lock are cleared below, because the
    // eye position depends on them.
    G_PlayerEyePosition(&ps, eye);
    Math_AnglesToVectors(ps.viewangles, forward, nullptr, up);
    float end[3];
    // From an eye at (0, 0, 60) looking level along x, the end point is (-40, 0, 70). If the trace
    // stops halfway, the camera sits at (-20, 0, 65).
    Math_MultiplyAddVec3(eye, -40.0f, forward, end);
    Math_MultiplyAddVec3(end, 10.0f, up, end);
    // A box rather than a line, so the camera stops with some room between it and a wall.
    const float mins[3] = {-8.0f, -8.0f, -8.0f};
    const float maxs[3] = {8.0f, 8.0f, 8.0f};
    TraceResult trace;
    G_TraceBox(&trace, eye, mins, maxs, end, ENTITYNUM_NONE, FOLLOW_EXIT_TRACE_MASK, 0, 0);
    float origin[3];
    for (int i = 0; i < 3; i++)
        origin[i] = eye[i] + (end[i] - eye[i]) * trace.fraction;
    const float watched[3] = {ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]};

    const int clientNum = G_EntityNumber(ent);
    ps.clientNum = clientNum;
    ps.eFlags &= ~0x4300;
    ps.viewlocked = 0;
    ps.viewlocked_entNum = ENTITYNUM_NONE;
    ps.pm_flags &= ~0x10010;
    ps.weapFlags &= ~0x40;
    ps.otherFlags &= ~PS_OTHER_FOLLOWING;
    ps.fWeaponPosFrac = 0.0f;
    G_SetEntityOrigin(ent, origin);
    Math_CopyVec3(origin, ps.origin);
    // Tilts the view down by 15 degrees. The camera sits 40 back and 10 up, an angle of about 14
    // degrees, so it looks roughly at the watched player's eye.
    const float view[3] = {watched[0] + 15.0f, watched[1], watched[2]};
    G_SetPlayerViewAngles(ent, view);
    // Must follow G_SetPlayerViewAngles, which has just copied the pitch into the entity. The
    // player state's view keeps its pitch.
    if (!ent->tagLink)
        ent->r.currentAngles[0] = 0.0f;
    ps.shellshockIndex = 0;
    ps.shellshockTime = 0;
    ps.shellshockDuration = 0;
}

// Undoes the slot's ties in order: script notice, followers, vehicle, squad, HUD, disconnect
// callback, and the entity itself last. The earlier steps still need the entity or its record.
void ClientDisconnect(int clientNum)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    gentity &ent = g_entities[clientNum];
    GameClient &client = g_clients[clientNum];
    const bool scriptsRun = !G_SkipScriptsForConnectPaths();
    if (scriptsRun && ent.r.inUse)
    {
        Scr_PushString("disconnect", 0);
        Scr_PushString("-1", 0);
        G_NotifyEntity(&ent, scr_const.menuresponse, 2);
    }

    for (int i = 0; i < level.maxclients && i < MAX_GAME_CLIENTS; i++)
    {
        gentity &other = g_entities[i];
        GameClient &watcher = g_clients[i];
        // G_StopFollowing uses the client pointer without checking it, so slots lacking one are
        // passed over.
        if (watcher.connected == CON_DISCONNECTED || !other.client)
            continue;
        if (watcher.sessionState == SESS_STATE_SPECTATOR && watcher.followedClient == clientNum)
            G_StopFollowing(&other);
    }
    // Also matters for the vehicle test below: a spectator's player state can carry the watched
    // player's vehicle bit, and leaving follow mode clears it, so the spectator is not unlinked
    // from a vehicle it never rode.
    if (ent.client && client.sessionState == SESS_STATE_SPECTATOR)
        G_StopFollowing(&ent);

    if (client.ps.eFlags & PS_EFLAG_IN_VEHICLE)
        VEH_UnlinkPlayer(&ent, 0, "ClientDisconnect");

    // Read before the squad is left, because the notify sends it afterwards.
    const int squadWord = Squad_GetClientSquadState(clientNum);
    if (squadWord && !Squad_LeaveCurrent(clientNum))
    {
        Scr_PushInt(squadWord, 0);
        G_NotifyEntity(&g_entities[ENTITYNUM_WORLD], scr_const.squad_disbanded, 1);
    }

    HudSlot_FreeForClient(clientNum);
    // The callback runs while the entity still exists, so it comes before the release.
    if (scriptsRun && ent.r.inUse)
        G_RunPlayerDisconnectCallback(&ent);

    if (ent.r.inUse)
        ReleaseSlotEntity(clientNum);
    ent.client = &client;
    // Set before the ranks are recomputed at the end. Most of the record is left alone here; the
    // next connect clears all of it.
    client.connected = CON_DISCONNECTED;
    EntHandle_Set(&client.useTarget, nullptr);
    std::memset(&client.clientState, 0, sizeof(client.clientState));
    G_RecomputeClientRanks();
}

void G_SetPlayerViewAngles(gentity *ent, const float *angles)
{
    GameClient *client = ent->client;
    if (!client)
        return;
    PlayerNetState &ps = client->ps;
    float view[3] = {angles[0], angles[1], angles[2]};
    const bool onTurret = (ps.otherFlags & PS_OTHER_OWN_BODY) && (ps.eFlags & PS_EFLAG_ON_TURRET);
    // A prone body limits how far the view may turn, but a turret gunner is exempt.
    if ((ps.pm_flags & PM_FLAG_PRONE) && !onTurret)
    {
        ClampAroundBase(&view[1], ps.proneDirection, Dvar_GetFloat(bg_prone_yawcap), &ps.delta_angles[1]);
        // With a torso pitch of 10 the view may range from -35 to 55 degrees. A pitch held at the
        // lower limit comes back as 325.
        ClampAroundBase(&view[0], ps.proneTorsoPitch, static_cast<float>(PRONE_PITCH_CAP), &ps.delta_angles[0]);
    }
    // Computed from the clamped view, so that command plus delta gives exactly the angles stored
    // below. With a view yaw of 90 and a command of 8192 (45 degrees), the delta is 45.
    for (int i = 0; i < 3; i++)
        ps.delta_angles[i] = DeltaAngle(view[i], client->cmd.angles[i]);
    Math_CopyVec3(view, ent->r.currentAngles);
    Math_CopyVec3(view, ps.viewangles);
}

void G_PlayerEyePosition(const PlayerNetState *ps, float *out)
{
    // The turret bits count only along with the own-body flag, while the vehicle bit is enough
    // alone.
    const bool onTurret = (ps->otherFlags & PS_OTHER_OWN_BODY) && (ps->eFlags & PS_EFLAG_ON_TURRET);
    if (onTurret || (ps->eFlags & PS_EFLAG_IN_VEHICLE))
    {
        // A gunner sees from the turret's player tag.  A turret without one,
        // and a vehicle (whose view tags are not kept yet), put the eye just
        // above the feet.
        if (onTurret && ps->viewlocked_entNum >= 0 && ps->viewlocked_entNum < ENTITYNUM_WORLD)
        {
            gentity *turret = &g_entities[ps->viewlocked_entNum];
            float tag[3];
            // The locked entity may no longer be in use or may lack the tag; either way the point
            // above the feet is used.
            if (turret->r.inUse && G_GetEntityTagOriginByName(turret, scr_const.tag_player, tag))
            {
                Math_CopyVec3(tag, out);
                return;
            }
        }
        Math_CopyVec3(ps->origin, out);
        out[2] += 8.0f;
        return;
    }
    BG_PlayerEyePosition(ps, out, level.time);
}

void G_ClientViewAngleVectors(const gentity *ent, float *forward, float *right, float *up)
{
    Math_AnglesToVectors(ent->client->ps.viewangles, forward, right, up);
}

namespace
{
// The compass search; eyeAt gives the viewer's eye point, asked for only once
// a player is seen (most viewers, free-for-all ones without radar, see none).
template <typename EyeAt>
int CompassPlayerInfo(const gentity *ent, EyeAt eyeAt, int afterNum)
{
    // Returns one packed player per call, or 0 when there is none to report. Passing back the
    // number last reported as afterNum makes repeated calls go round the players in turn.
    const GameClient *viewer = ent->client;
    const int team = viewer->clientState.team;
    if (team == TEAM_SPECTATOR)
        return 0;
    // Any one of these shows enemies too. Without them only teammates are reported, and in
    // free-for-all there are none.
    const bool everyone = Dvar_GetBool(g_compassShowEnemies) || G_TeamHasRadar(team) || viewer->hasradar;
    if (!everyone && team == TEAM_FREE)
        return 0;
    const int viewerNum = G_EntityNumber(ent);
    const int start = afterNum == ENTITYNUM_NONE ? 0 : afterNum + 1;
    for (int step = 0; step < MAX_GAME_CLIENTS; step++)
    {
        // Starts after the last reported player and wraps round. With afterNum 5 the search begins
        // at 6 and tries 5 last, so a lone candidate is found again.
        const int number = (start + step) % MAX_GAME_CLIENTS;
        const gentity &other = g_entities[number];
        if (number == viewerNum || !other.r.inUse || !other.client)
            continue;
        const GameClient &seen = *other.client;
        if (seen.sessionState != SESS_STATE_PLAYING)
            continue;
        if (!everyone && seen.clientState.team != team)
            continue;
        const float *eyePoint = eyeAt();
        // Players visible from the eye point are passed over; only hidden ones are reported.
        if (SV_EntityVisibleFromPoint(eyePoint, number))
            continue;

        int dx = Math_TruncateToInt(seen.ps.origin[0] - eyePoint[0] + 0.5f);
        int dy = Math_TruncateToInt(seen.ps.origin[1] - eyePoint[1] + 0.5f);
        // Both offsets shrink by one factor, so the direction is kept.
        float scale = 1.0f;
        for (const int d : {dx, dy})
        {
            if (d > COMPASS_OFFSET_MAX)
                scale = std::fmin(scale, static_cast<float>(COMPASS_OFFSET_MAX) / static_cast<float>(d));
            else if (d < COMPASS_OFFSET_MIN)
                scale = std::fmin(scale, static_cast<float>(COMPASS_OFFSET_MIN) / static_cast<float>(d));
        }
        // Offsets of 2048 and -512 give a scale of 0.5 and become 1024 and -256.
        if (scale < 1.0f)
        {
            dx = static_cast<int>(static_cast<float>(dx) * scale);
            dy = static_cast<int>(static_cast<float>(dy) * scale);
        }
        // The scaling is done in floats and may land just off a limit, and the packed fields have
        // no spare bits, so the range is enforced once more.
        dx = dx < COMPASS_OFFSET_MIN ? COMPASS_OFFSET_MIN : dx > COMPASS_OFFSET_MAX ? COMPASS_OFFSET_MAX : dx;
        dy = dy < COMPASS_OFFSET_MIN ? COMPASS_OFFSET_MIN : dy > COMPASS_OFFSET_MAX ? COMPASS_OFFSET_MAX : dy;
        // A full turn is 256 steps: 90 degrees is 64, and -90 is -64, which the mask below turns
        // into 192, the same as 270.
        const int yaw = Math_TruncateToInt(seen.ps.viewangles[1] * 256.0f / 360.0f);
        // Bits 0 to 5 hold the player number, 6 to 14 the x offset, 15 to 23 the y offset and 24
        // to 31 the yaw. Offsets are in steps of four units around 255, so 100 is stored as 280.
        // The number must stay below 64. Yaw steps from 128 up set the sign bit, so the result can
        // be negative.
        return number | ((dx + 2) / 4 + 255) << 6 | ((dy + 2) / 4 + 255) << 15 | (yaw & 0xFF) << 24;
    }
    return 0;
}
}  // namespace

int G_CompassPlayerInfo(const gentity *ent, const float *eyePoint, int afterNum)
{
    const auto eyeAt = [eyePoint] { return eyePoint; };
    return CompassPlayerInfo(ent, eyeAt, afterNum);
}

int G_CompassPlayerInfoFromEye(const gentity *ent, int afterNum)
{
    float eye[3];
    bool placed = false;
    const auto eyeAt = [&]() -> const float * {
        // The eye is worked out on the first request and reused for later candidates. The returned
        // pointer refers to the local array, which outlives the search below.
        if (!placed)
        {
            BG_PlayerEyePosition(&ent->client->ps, eye, level.time);
            placed = true;
        }
        return eye;
    };
    return CompassPlayerInfo(ent, eyeAt, afterNum);
}
