// The built-ins of match control: team scores, radar and winners, player
// names, the vote display, map changes and the end of the level, kicking and
// banning, radius damage from scripts, and the questions scripts ask about
// entities and time.  Refused calls raise a script error and change nothing.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "collision/collision.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/cmd.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/info_string.h"

#include <cstring>

namespace
{

constexpr int SERVER_INSTANCE = 0;
constexpr int CONSOLE_BUFFER = 0;
// Team winners are negative so that they can share one key with player winners, which are stored
// as the entity number plus 1 and so start at 1; 0 is left for no winner.
constexpr int WINNER_ALLIES = -2;
constexpr int WINNER_AXIS = -1;
constexpr int WINNER_NONE = 0;
// The bound behind GScr_IsPlayerNumber. It is fixed, so a number can pass there even when the
// level runs with fewer client slots.
constexpr int MAX_PLAYER_NUMBER = 64;
constexpr int MAX_VEHICLES = 16;
constexpr int AI_TRIGGER_FLAGS = 7;
// Players' bodies and vehicles are what a new player would land inside.
constexpr int TELEFRAG_CONTENTS = 0x2800000;
// Sizes the list on the stack in BoxWouldTelefrag and is also the limit handed to the area query;
// the two must stay equal or the query could write past the list.
constexpr int MAX_TELEFRAG_ENTITIES = 1024;

// Both texts are format strings with exactly one %s, which receives the debug text of the refused
// argument.
const char *const TEAM_ERROR_TWO = "Illegal team string '%s'. Must be allies, or axis.";
const char *const TEAM_ERROR_THREE = "Illegal team string '%s'. Must be allies, axis, or none.";

// The team number of a team-name argument: TEAM_FREE for "none", -1 for
// any other value.
int ArgTeamNumber(int argIndex)
{
    // Only a real string is looked up. A number, an object or undefined takes the same -1 as an
    // unknown name, so callers need a single test.
    if (Scr_ArgType(argIndex, SERVER_INSTANCE) != VAR_STRING)
        return -1;
    return G_TeamOfScriptName(Scr_ArgStringId(argIndex, SERVER_INSTANCE));
}

// "allies" or "axis"; anything else raises the two-team error.
int ArgPlayingTeam(int argIndex)
{
    const int team = ArgTeamNumber(argIndex);
    // "none" maps to TEAM_FREE, which is a valid team number elsewhere, so it has to be refused
    // here by name and not by sign. Callers then only test for a negative result.
    if (team != TEAM_ALLIES && team != TEAM_AXIS)
    {
        Scr_RaiseError(Com_FormatTemp(TEAM_ERROR_TWO, Scr_ArgDebugText(argIndex, SERVER_INSTANCE)), SERVER_INSTANCE);
        return -1;
    }
    return team;
}

// "allies", "axis" or "none"; anything else is the argument's error.
int ArgAnyTeam(int argIndex)
{
    const int team = ArgTeamNumber(argIndex);
    // TEAM_FREE passes this test, so callers may receive it and must have a meaning or an array
    // slot for it.
    if (team < 0)
        Scr_RaiseArgError(argIndex, Com_FormatTemp(TEAM_ERROR_THREE, Scr_ArgDebugText(argIndex, SERVER_INSTANCE)),
                          SERVER_INSTANCE);
    return team;
}

// The entity an argument names, or null when it is no entity.
gentity *ArgEntityOrNull(int argIndex)
{
    // The object kind is asked for only once the argument is known to be an object. No error is
    // raised for other values, which lets the yes-or-no queries answer false for them.
    if (Scr_ArgType(argIndex, SERVER_INSTANCE) != VAR_OBJECT ||
        Scr_ArgObjectKind(argIndex, SERVER_INSTANCE) != VAR_ENTITY)
        return nullptr;
    const ScriptEntityRef ref = Scr_ArgEntityRef(argIndex, SERVER_INSTANCE);
    // An entity number is an index into g_entities only when the class is the entity class; other
    // classes number their own things. The range test comes before the array is touched.
    if (ref.classnum != SCRIPT_CLASS_ENTITY || ref.entnum >= MAX_GENTITIES)
        return nullptr;
    return &g_entities[ref.entnum];
}

// The smaller of the level's client count and the compiled limit. Loops over client slots use it
// so that they stay inside g_clients, and client i is also looked up as g_entities[i].
int ClientSlots() { return level.maxclients < MAX_GAME_CLIENTS ? level.maxclients : MAX_GAME_CLIENTS; }

// Writes the winner key of the winner info, only when its value changes.
void SetWinner(int value)
{
    char info[MAX_INFO_STRING];
    // The whole info string is copied out, one key is edited in the copy and the copy is written
    // back, so the other keys in it survive.
    SV_GetConfigstring(CS_WINNER_INFO, info, sizeof(info));
    const char *text = Com_FormatTemp("%i", value);
    if (!I_CompareCaseless(Info_ValueForKey(info, "winner"), text))
        return;
    Info_SetValueForKey(info, "winner", text);
    SV_SetConfigstring(CS_WINNER_INFO, info);
}

void SetIntConfigstring(int index, int value) { SV_SetConfigstring(index, Com_FormatTemp("%i", value)); }

// The refusal of a second level change: the text naming the change already
// made, or null when none was made.
const char *LevelChangeRefusal(int ownState, const char *ownText)
{
    // LEVEL_EXIT_NONE is the only state that lets a change go ahead. Once one built-in has
    // recorded its state, later calls get a text back and stop, so the first change wins.
    if (level.exitState == LEVEL_EXIT_NONE)
        return nullptr;
    return level.exitState == ownState ? ownText : "exitlevel already called";
}

// The optional persistence argument of a level change.
int ArgPersist(int argIndex)
{
    // The count is compared before the argument is read. With argIndex 1, for example, a call with
    // one argument yields 0 and a call with two reads the second.
    return Scr_ArgCount(SERVER_INSTANCE) > argIndex ? Scr_ArgInt(argIndex, SERVER_INSTANCE) : 0;
}

// A map name goes into the command text: one holding a command separator,
// a quote or a line break is no map's.
bool IsCommandSafeMapName(const char *name) { return !std::strpbrk(name, ";\"\n\r"); }

// Queues a fixed server command for one client number; nothing from the
// script but the number reaches the command text.
void QueueClientCommand(const char *format)
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    const int clientNum = Scr_ArgInt(0, SERVER_INSTANCE);
    // The format must hold one %i and end in a line break, which closes the command. The text is
    // only added to the buffer, so the client is still connected when the script call returns.
    Cbuf_AddText(CONSOLE_BUFFER, Com_FormatTemp(format, clientNum));
}

// True when a living client or a vehicle touches the box. The contents mask narrows the area query
// first, and the loop then decides which of the entities found really count.
bool BoxWouldTelefrag(const float *mins, const float *maxs)
{
    int list[MAX_TELEFRAG_ENTITIES];
    const int count = CM_AreaEntities(mins, maxs, list, MAX_TELEFRAG_ENTITIES, TELEFRAG_CONTENTS);
    for (int i = 0; i < count; i++)
    {
        const gentity &ent = g_entities[list[i]];
        // This relies on the order of the move types: values below MOVE_DEAD are the living ones.
        // A new living type placed after it would be missed, and dead bodies do not block a spawn.
        if (ent.client && ent.client->ps.pm_type < MOVE_DEAD)
            return true;
        if (ent.s.eType == ET_VEHICLE)
            return true;
    }
    return false;
}

// An explicit undefined counts as left out. A script can thus skip a middle argument, such as the
// attacker of a radius damage call, and still give a later one, such as the weapon.
bool IsOptionalArgGiven(int argIndex)
{
    return Scr_ArgCount(SERVER_INSTANCE) > argIndex && Scr_ArgType(argIndex, SERVER_INSTANCE) != VAR_UNDEFINED;
}

}  // namespace

int G_TeamOfScriptName(uint32_t name)
{
    // Names are compared by string id against the ids held in scr_const, so no text is compared.
    // The result for an unknown name is -1, which keeps it apart from TEAM_FREE.
    if (name == scr_const.allies)
        return TEAM_ALLIES;
    if (name == scr_const.axis)
        return TEAM_AXIS;
    if (name == scr_const.none)
        return TEAM_FREE;
    return -1;
}

// The range test lets callers pass a failed lookup straight in: -1 answers false without reading
// the array.
bool G_TeamHasRadar(int team) { return team >= 0 && team < TEAM_RADAR_COUNT && level.teamHasRadar[team]; }

void G_ScriptRadiusDamage(gentity *inflictor)
{
    // The arguments are read in full before any level field is touched, so a bad one is met while
    // the ignore flag is still clear.
    float origin[3];
    Scr_ArgFiniteVector(0, origin, SERVER_INSTANCE);
    const float range = Scr_ArgFiniteFloat(1, SERVER_INSTANCE);
    const float maxDamage = Scr_ArgFiniteFloat(2, SERVER_INSTANCE);
    const float minDamage = Scr_ArgFiniteFloat(3, SERVER_INSTANCE);
    // With no attacker given the world entity takes the blame, so the damage call receives a real
    // entity here, while the inflictor may be null.
    gentity *attacker = IsOptionalArgGiven(4) ? G_ScriptArgEntity(4) : &g_entities[ENTITYNUM_WORLD];
    const int mod = IsOptionalArgGiven(5) ? G_ScriptArgMeansOfDeath(5) : MOD_EXPLOSIVE;
    // A weapon name is registered on demand; -1 stands for no weapon.
    const int weapon = IsOptionalArgGiven(6) ? G_FindOrRegisterWeapon(Scr_ArgString(6, SERVER_INSTANCE)) : -1;
    // The script's lasting setting is copied into the live flag only around this one damage call.
    // Clearing the flag afterwards keeps radius damage from other sources from inheriting it.
    level.playerIgnoreRadiusDamage = level.ignorePlayersRadiusDamage;
    // Scripts give range, maximum, minimum, while this call takes maximum, minimum, range. Keep
    // the swap in mind when changing either list, since all three are floats and a mix-up still
    // compiles.
    G_DamageInRadius(origin, inflictor, attacker, maxDamage, minDamage, range, 1.0f, nullptr, inflictor, mod, weapon);
    level.playerIgnoreRadiusDamage = 0;
}

// --- Teams, winners and names ------------------------------------------------------

void GScr_GetTeamScore()
{
    const int team = ArgPlayingTeam(0);
    if (team < 0)
        return;
    // Scores are indexed from TEAM_AXIS, which puts axis in slot 0. There is no slot meant for
    // "none", which is why the stricter team argument is used here.
    Scr_PushInt(level.teamScores[team - TEAM_AXIS], SERVER_INSTANCE);
}

void GScr_SetTeamScore()
{
    const int team = ArgPlayingTeam(0);
    if (team < 0)
        return;
    // The score is read before anything is stored, so the array, the command to the clients and
    // the changed flag are all updated from one accepted value.
    const int score = Scr_ArgInt(1, SERVER_INSTANCE);
    level.teamScores[team - TEAM_AXIS] = score;
    // Client number -1 sends the command to all clients. The leading character tells them which
    // team's score follows.
    SV_SendGameCommand(-1, 0, Com_FormatTemp("%c %i", team == TEAM_ALLIES ? CMD_ALLIES_SCORE : CMD_AXIS_SCORE, score));
    level.teamScoresChanged = 1;
}

void GScr_GetTeamPlayersAlive()
{
    const int team = ArgPlayingTeam(0);
    if (team < 0)
        return;
    int alive = 0;
    for (int i = 0; i < ClientSlots(); i++)
    {
        const gentity &ent = g_entities[i];
        // A slot counts only if it is in use, has client data, is on the asked team and has health
        // above 0, so dead players are left out.
        if (ent.r.inUse && ent.client && ent.client->clientState.team == team && ent.health > 0)
            alive++;
    }
    Scr_PushInt(alive, SERVER_INSTANCE);
}

void GScr_SetTeamRadar()
{
    const int team = ArgAnyTeam(0);
    if (team < 0)
        return;
    // Any non-zero number is stored as 1, so setting 5 reads back as 1. The array is indexed by
    // the team number itself, with a slot for "none" too.
    level.teamHasRadar[team] = Scr_ArgInt(1, SERVER_INSTANCE) != 0;
}

void GScr_GetTeamRadar()
{
    const int team = ArgAnyTeam(0);
    if (team < 0)
        return;
    Scr_PushInt(level.teamHasRadar[team], SERVER_INSTANCE);
}

// Adding 1 keeps entity 0 apart from WINNER_NONE: entity 0 is stored as 1 and entity 5 as 6.
void GScr_SetWinningPlayer() { SetWinner(G_EntityNumber(G_ScriptArgEntity(0)) + 1); }

void GScr_SetWinningTeam()
{
    const int team = ArgAnyTeam(0);
    if (team < 0)
        return;
    SetWinner(team == TEAM_ALLIES ? WINNER_ALLIES : team == TEAM_AXIS ? WINNER_AXIS : WINNER_NONE);
}

void GScr_SetClientNameMode()
{
    const char *mode = Scr_ArgString(0, SERVER_INSTANCE);
    // The match is exact, letter case included. An unknown mode raises the error and leaves the
    // current one in force.
    if (!std::strcmp(mode, "auto_change"))
        level.manualNameChange = 0;
    else if (!std::strcmp(mode, "manual_change"))
        level.manualNameChange = 1;
    else
        Scr_RaiseError("Unknown mode", SERVER_INSTANCE);
}

void GScr_UpdateClientNames()
{
    if (!level.manualNameChange)
    {
        Scr_RaiseError("Only works in [manual_change] mode", SERVER_INSTANCE);
        return;
    }
    for (int i = 0; i < ClientSlots(); i++)
    {
        GameClient &client = g_clients[i];
        // Clients that are not fully connected are passed over, and those whose pending name
        // equals the current one are skipped so their userinfo is not applied again for nothing.
        if (client.connected != CON_CONNECTED || !std::strcmp(client.newName, client.clientState.name))
            continue;
        // The pending name is put in place before the userinfo is applied. The copy is limited by
        // the size of the destination, so a longer name is cut.
        I_CopyBounded(client.clientState.name, client.newName, sizeof(client.clientState.name));
        G_ApplyClientUserinfo(i);
    }
}

// --- Votes -----------------------------------------------------------------------------

void GScr_SetVoteString()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    SV_SetConfigstring(CS_VOTE_STRING, Scr_ArgString(0, SERVER_INSTANCE));
    // A new vote text is published together with the level's own time and counts, so clients do
    // not see it beside the figures of an earlier vote.
    SetIntConfigstring(CS_VOTE_TIME, level.voteTime);
    SetIntConfigstring(CS_VOTE_YES, level.voteYes);
    SetIntConfigstring(CS_VOTE_NO, level.voteNo);
}

void GScr_SetVoteTime()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    // The script's time goes only to the configstring; level.voteTime keeps its value, and a later
    // GScr_SetVoteString publishes that value again.
    SetIntConfigstring(CS_VOTE_TIME, Scr_ArgInt(0, SERVER_INSTANCE));
    SetIntConfigstring(CS_VOTE_YES, level.voteYes);
    SetIntConfigstring(CS_VOTE_NO, level.voteNo);
}

void GScr_SetVoteYesCount()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    SetIntConfigstring(CS_VOTE_YES, Scr_ArgInt(0, SERVER_INSTANCE));
    SetIntConfigstring(CS_VOTE_NO, level.voteNo);
}

void GScr_SetVoteNoCount()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    SetIntConfigstring(CS_VOTE_NO, Scr_ArgInt(0, SERVER_INSTANCE));
}

// --- Level flow and clients ----------------------------------------------------------

void GScr_Map()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    // An unusable name or a missing map ends the call quietly, before the exit state is looked at,
    // so another level change is still possible afterwards.
    if (!IsCommandSafeMapName(name) || !SV_MapFileExists(name))
        return;
    if (const char *refusal = LevelChangeRefusal(LEVEL_EXIT_MAP, "map already called"))
    {
        Scr_RaiseError(refusal, SERVER_INSTANCE);
        return;
    }
    // The argument is read before the exit state is set. In the other order a bad argument would
    // leave the level marked as changing with no command queued.
    const int persist = ArgPersist(1);
    level.exitState = LEVEL_EXIT_MAP;
    level.keepPersistentData = persist;
    Cbuf_AddText(CONSOLE_BUFFER, Com_FormatTemp("map %s\n", name));
}

void GScr_MapRestart()
{
    if (const char *refusal = LevelChangeRefusal(LEVEL_EXIT_RESTART, "map_restart already called"))
    {
        Scr_RaiseError(refusal, SERVER_INSTANCE);
        return;
    }
    // There is no map name here, so the persistence argument is the first one and not the second
    // as in GScr_Map.
    const int persist = ArgPersist(0);
    level.exitState = LEVEL_EXIT_RESTART;
    level.keepPersistentData = persist;
    Cbuf_AddText(CONSOLE_BUFFER, "fast_restart\n");
}

void GScr_ExitLevel()
{
    if (const char *refusal = LevelChangeRefusal(LEVEL_EXIT_RESTART, "map_restart already called"))
    {
        Scr_RaiseError(refusal, SERVER_INSTANCE);
        return;
    }
    const int persist = ArgPersist(0);
    // The state and the persistence choice are recorded before the two calls below, which run at
    // once; the map and restart built-ins queue a console command instead.
    level.exitState = LEVEL_EXIT_LEVEL;
    level.keepPersistentData = persist;
    SV_MatchEnd();
    ExitLevel();
}

// Kicking goes through the temporary ban command and takes a client number, not a name. Without an
// argument nothing is queued.
void GScr_Kick() { QueueClientCommand("tempBanClient %i\n"); }

void GScr_Ban() { QueueClientCommand("banClient %i\n"); }

void GScr_MapExists()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    Scr_PushBool(SV_MapFileExists(Scr_ArgString(0, SERVER_INSTANCE)), SERVER_INSTANCE);
}

void GScr_AddTestClient() { G_PushEntityOrUndefined(SV_ConnectBot()); }

void GScr_GetEntByNum()
{
    const int number = Scr_ArgInt(0, SERVER_INSTANCE);
    // Nothing is pushed for a number outside the entity array or for a free slot, and no error is
    // raised. The range test must stay in front of the array access.
    if (number >= 0 && number < MAX_GENTITIES && g_entities[number].r.inUse)
        G_PushEntityToScript(&g_entities[number]);
}

// --- Entity and time queries -------------------------------------------------------

void GScr_IsDefined()
{
    const int type = Scr_ArgType(0, SERVER_INSTANCE);
    if (type == VAR_OBJECT)
    {
        const int kind = Scr_ArgObjectKind(0, SERVER_INSTANCE);
        // A variable can still hold an object whose entity or thread is gone. Such a leftover is
        // reported as not defined, though its type is not VAR_UNDEFINED.
        Scr_PushBool(kind != VAR_REMOVED_ENTITY && kind != VAR_REMOVED_THREAD, SERVER_INSTANCE);
        return;
    }
    Scr_PushBool(type != VAR_UNDEFINED, SERVER_INSTANCE);
}

void GScr_IsString() { Scr_PushBool(Scr_ArgType(0, SERVER_INSTANCE) == VAR_STRING, SERVER_INSTANCE); }

void GScr_IsPlayer()
{
    const gentity *ent = ArgEntityOrNull(0);
    Scr_PushBool(ent && ent->client, SERVER_INSTANCE);
}

void GScr_IsAi()
{
    const gentity *ent = ArgEntityOrNull(0);
    Scr_PushBool(ent && ent->actor, SERVER_INSTANCE);
}

void GScr_IsAlive()
{
    const gentity *ent = ArgEntityOrNull(0);
    // This holds for whatever entity has health above 0, not for players alone; a value that is no
    // entity is simply not alive.
    Scr_PushBool(ent && ent->health > 0, SERVER_INSTANCE);
}

void GScr_IsPlayerNumber()
{
    // The cast turns negative numbers into very large ones, so one comparison checks both ends: -1
    // becomes 4294967295 and fails, 0 and 63 pass, 64 fails.
    Scr_PushBool(static_cast<uint32_t>(Scr_ArgInt(0, SERVER_INSTANCE)) < MAX_PLAYER_NUMBER, SERVER_INSTANCE);
}

void GScr_WorldEntNumber() { Scr_PushInt(ENTITYNUM_WORLD, SERVER_INSTANCE); }

void GScr_GetTime() { Scr_PushInt(level.time, SERVER_INSTANCE); }

void GScr_GetStartTime() { Scr_PushInt(level.startTime, SERVER_INSTANCE); }

void GScr_ResetTimeout() { Scr_MarkTimeoutStart(SERVER_INSTANCE); }

void GScr_GetAssignedTeam() { Scr_PushInt(0, SERVER_INSTANCE); }

void GScr_IsSplitScreen() { Scr_PushInt(0, SERVER_INSTANCE); }

void GScr_GetMaxVehicles() { Scr_PushInt(MAX_VEHICLES, SERVER_INSTANCE); }

void GScr_GetAiTriggerFlags() { Scr_PushInt(AI_TRIGGER_FLAGS, SERVER_INSTANCE); }

void GScr_IsCollectors()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
    {
        Scr_RaiseArgError(0, "Usage : IsCollectors [player]", SERVER_INSTANCE);
        return;
    }
    if (!ArgEntityOrNull(0))
    {
        Scr_RaiseArgError(0, "IsCollectors Error: param 1 is not an entity.", SERVER_INSTANCE);
        return;
    }
    // Past the two argument checks the answer is the same for each entity, whether or not it is a
    // player.
    Scr_PushBool(1, SERVER_INSTANCE);
}

void GScr_PositionWouldTelefrag()
{
    float point[3];
    Scr_ArgFiniteVector(0, point, SERVER_INSTANCE);
    float mins[3];
    float maxs[3];
    for (int i = 0; i < 3; i++)
    {
        // The player box is stored relative to the player's origin, so it is moved to the asked
        // point to give world bounds for the area query.
        mins[i] = point[i] + PLAYER_BOX_MINS[i];
        maxs[i] = point[i] + PLAYER_BOX_MAXS[i];
    }
    Scr_PushBool(BoxWouldTelefrag(mins, maxs), SERVER_INSTANCE);
}

void GScr_BoundsWouldTelefrag()
{
    // The script supplies the corners in world coordinates. They are used as given, with no player
    // box added.
    float mins[3];
    float maxs[3];
    Scr_ArgFiniteVector(0, mins, SERVER_INSTANCE);
    Scr_ArgFiniteVector(1, maxs, SERVER_INSTANCE);
    Scr_PushBool(BoxWouldTelefrag(mins, maxs), SERVER_INSTANCE);
}

// --- Damage ------------------------------------------------------------------------------

void GScr_SetPlayerIgnoreRadiusDamage() { level.ignorePlayersRadiusDamage = Scr_ArgInt(0, SERVER_INSTANCE); }

void GScr_RadiusDamage() { G_ScriptRadiusDamage(nullptr); }

// --- Entity methods ------------------------------------------------------------------------

void ScriptEntCmd_playsoundtoteam(uint32_t entref, int)
{
    gentity *ent = G_MethodEntity(entref);
    const char *alias = Scr_ArgString(0, SERVER_INSTANCE);
    // The team and the player left out are checked before the event entity
    // is taken, so that a refused call leaves none behind.
    const int team = ArgPlayingTeam(1);
    if (team < 0)
        return;
    // No client has the number -1, so without a third argument the comparison in the loop below
    // leaves nobody out.
    int leftOut = -1;
    if (Scr_ArgCount(SERVER_INSTANCE) > 2)
    {
        const gentity *player = G_ScriptArgPlayer(2);
        if (!player)
            return;
        leftOut = G_EntityNumber(player);
    }
    const uint16_t index = G_SoundConfigIndex(alias);
    gentity *event = G_SpawnEventEntity(ent->r.currentOrigin, EV_SOUND_ALIAS);
    event->s.eventParm = index;
    event->r.svFlags |= SVF_BROADCAST;
    // The mask starts with all 64 bits set, which withholds the event from everyone. The loop then
    // clears the bits of the team's players, and the player left out simply keeps his bit.
    event->r.clientMask[0] = 0xFFFFFFFFu;
    event->r.clientMask[1] = 0xFFFFFFFFu;
    for (int i = 0; i < ClientSlots(); i++)
    {
        const gentity &other = g_entities[i];
        if (i == leftOut || !other.r.inUse || !other.client || other.client->clientState.team != team)
            continue;
        // The upper part of the client number picks the word and the low five bits pick the bit:
        // client 37 is bit 5 of word 1.
        event->r.clientMask[i >> 5] &= ~(1u << (i & 31));
    }
}

void ScriptEntCmd_getentnum(uint32_t entref, int)
{
    Scr_PushInt(G_EntityNumber(G_MethodEntity(entref)), SERVER_INSTANCE);
}

void ScriptEntCmd_getclanname(uint32_t entref, int)
{
    // The result is the same for all entities, but the reference is still resolved so that the
    // method goes through the usual entity check.
    G_MethodEntity(entref);
    Scr_PushString("", SERVER_INSTANCE);
}

void ScriptEntCmd_getclanid(uint32_t entref, int)
{
    G_MethodEntity(entref);
    // The id is handed over as a string and not as an integer, so scripts must compare it with a
    // string.
    Scr_PushString("0", SERVER_INSTANCE);
}
