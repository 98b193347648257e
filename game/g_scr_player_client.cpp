// The player methods that only tell one player's client to do something:
// menus, client dvars, local sounds, reverb and channel volumes, prints,
// chat, scores, location selection and client-system states.  Each sends
// one-letter game commands to the player's client; every check raises its
// script error before anything is sent.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_client_local.h"
#include "game/g_hud_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Command letters the client interprets.
constexpr char CMD_OPEN_MENU = 't';
constexpr char CMD_CLOSE_MENU = 'u';
constexpr char CMD_CLOSE_INGAME_MENU = 'L';
constexpr char CMD_CLIENT_DVAR = 'v';
constexpr char CMD_PLAY_LOCAL_SOUND = 's';
constexpr char CMD_STOP_LOCAL_SOUND = 'k';
constexpr char CMD_SET_REVERB = 'r';
constexpr char CMD_DEACTIVATE_REVERB = 'D';
constexpr char CMD_SET_CHANNEL_VOLUMES = 'E';
constexpr char CMD_DEACTIVATE_CHANNEL_VOLUMES = 'F';
constexpr char CMD_PLAYER_SCORE = 'I';

// Sounds and scores are sent unreliable; menus, dvars, reverb, channel volumes and client-system
// states are sent reliable.
constexpr int UNRELIABLE = 0;
constexpr int RELIABLE = 1;

// Texts of one argument, a dvar value or a whole command: 1,023 characters.
constexpr int MAX_COMMAND_TEXT = 1024;
// A location selection packs this step above a two-bit selector slot, so 63 is the largest step
// that keeps the value within eight bits.
constexpr int LOCATION_RADIUS_STEPS = 63;
// Stands in for the minimap's height while that is 0, so the radius is never divided by zero.
constexpr float LOCATION_RADIUS_NO_MINIMAP = 1000.0f;

constexpr char REVERB_USAGE[] =
    "USAGE: player setReverb(\"priority\", \"roomtype\", drylevel = 1.0, wetlevel = 0.5, fadetime = 0);\nValid priorities are \"snd_enveffectsprio_level\" or \"snd_enveffectsprio_shellshock\", dry level is a float from 0 (no source sound) to 1 (full source sound), wetlevel is a float from 0 (no effect) to 1 (full effect), fadetime is in sec and modifies drylevel and wetlevel\n";
constexpr char DEACTIVATE_REVERB_USAGE[] =
    "USAGE: player deactivateReverb(\"priority\", fadetime = 0);\nValid priorities are \"snd_enveffectsprio_level\" or \"snd_enveffectsprio_shellshock\", fadetime is the time spent fading to the next lowest active reverb priority level in seconds\n";
constexpr char CHANNEL_VOLUMES_USAGE[] =
    "USAGE: player setchannelvolumes(\"priority\", \"shock name\", fadetime = 0);\nValid priorities are \"snd_channelvolprio_holdbreath\", \"snd_channelvolprio_pain\", or \"snd_channelvolprio_shellshock\", fadetime is in sec\n";
constexpr char DEACTIVATE_CHANNEL_VOLUMES_USAGE[] =
    "USAGE: player deactivatechannelvolumes(\"priority\", fadetime = 0);\nValid priorities are \"snd_channelvolprio_holdbreath\", \"snd_channelvolprio_pain\", or \"snd_channelvolprio_shellshock\", fadetime is the time spent fading to the next lowest active reverb priority level in seconds\n";
constexpr char REVERB_PRIORITY_ERROR[] =
    "priority must be 'snd_enveffectsprio_level' or 'snd_enveffectsprio_shellshock'\n";
constexpr char CHANNEL_PRIORITY_ERROR[] =
    "priority must be 'snd_channelvolprio_holdbreath', 'snd_channelvolprio_pain', or 'snd_channelvolprio_shellshock'\n";

// Resolves the entity a method was called on to its client number. Methods call it before they
// look at their arguments, so a call on something that is not a player is dealt with first.
int PlayerNumber(uint32_t entref) { return G_EntityNumber(G_MethodPlayer(entref)); }

void Send(int clientNum, int kind, const char *text) { SV_SendGameCommand(clientNum, kind, text); }

// The reverb priority (1 level, 2 shell shock) of argument 0; a script error
// for any other name.
int ReverbPriority()
{
    const uint32_t name = Scr_ArgStringId(0, 0);
    if (name == scr_const.snd_enveffectsprio_level)
        return 1;
    if (name == scr_const.snd_enveffectsprio_shellshock)
        return 2;
    // Valid priorities start at 1, so the 0 after the raise matches none of them.
    Scr_RaiseServerError(REVERB_PRIORITY_ERROR, false);
    return 0;
}

// The channel-volume priority (1 hold breath, 2 pain, 3 shell shock) of argument 0.
int ChannelPriority()
{
    const uint32_t name = Scr_ArgStringId(0, 0);
    if (name == scr_const.snd_busvolprio_holdbreath)
        return 1;
    if (name == scr_const.snd_busvolprio_pain)
        return 2;
    if (name == scr_const.snd_busvolprio_shellshock)
        return 3;
    Scr_RaiseServerError(CHANNEL_PRIORITY_ERROR, false);
    return 0;
}

// Reads an argument only if the script passed it. With three arguments, index 2 is read while
// indexes 3 and 4 give their fallbacks.
float OptionalFloat(int index, float fallback) { return Scr_ArgCount(0) > index ? Scr_ArgFloat(index, 0) : fallback; }

// A dvar value as the client's quoted field carries it: at most 1,023
// characters, with double quotes and the byte 0x92 turned into apostrophes
// so that the value cannot end the quoted text.
void CleanDvarValue(const char *value, char *out)
{
    // The caller's buffer must hold MAX_COMMAND_TEXT bytes, since that is the limit used for the
    // copy. Working on the copy leaves the script's own string unchanged.
    I_CopyBounded(out, value, MAX_COMMAND_TEXT);
    for (char *c = out; *c; c++)
    {
        // Each replacement is one character for one, so the length stays the same: say "hi"
        // becomes say 'hi'. The cast is needed because 0x92 is negative where char is signed and
        // would never compare equal.
        if (*c == '"' || static_cast<uint8_t>(*c) == 0x92)
            *c = '\'';
    }
}

// The name goes into the command without quotes, unlike the value, so it is checked here and not
// cleaned. Both dvar methods call this before they send.
void CheckDvarName(const char *name)
{
    if (!Dvar_IsValidName(name))
        Scr_RaiseError(Com_FormatTemp("Dvar %s has an invalid dvar name", name), 0);
}

// Returns true to the script once the command is sent, and false for a player who is not fully
// connected. The format must take the command letter and then the menu's index; the two callers
// differ only in a trailing 1. Menu index 7 gives "t 7" or "t 7 1".
void OpenMenu(uint32_t entref, const char *format)
{
    gentity *ent = G_MethodPlayer(entref);
    if (ent->client->connected != CON_CONNECTED)
    {
        Scr_PushBool(0, 0);
        return;
    }
    // The client is told an index, not the menu's name. The lookup comes after the connection
    // test, so a player still connecting gets false whatever name was passed.
    const int slot = G_MenuIndex(Scr_ArgString(0, 0));
    Send(G_EntityNumber(ent), RELIABLE, Com_FormatTemp(format, CMD_OPEN_MENU, slot));
    Scr_PushBool(1, 0);
}

void Say(uint32_t entref, int mode)
{
    gentity *ent = G_MethodPlayer(entref);
    char text[MAX_COMMAND_TEXT];
    // The first byte is a fixed prefix, so the message is written from the second byte on and its
    // limit is one smaller, which keeps both within the buffer.
    text[0] = 0x14;
    // All arguments, from 0 to the last, are put together into one message.
    G_ValidateLocalizedArg(0, Scr_ArgCount(0) - 1, "Client Chat Message", text + 1, MAX_COMMAND_TEXT - 1);
    G_BroadcastChat(ent, mode, text);
}

// Starting and stopping a sound share this path and differ only in the letter. The sound is named
// to the client by its config index, so the same alias gives the same number in both commands.
void LocalSound(uint32_t entref, char command)
{
    const int clientNum = PlayerNumber(entref);
    const int index = G_SoundConfigIndex(Scr_ArgString(0, 0));
    Send(clientNum, UNRELIABLE, Com_FormatTemp("%c %i", command, index));
}
}  // namespace

void PlayerCmd_beginlocationselection(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const int slot = G_LocationSelectorIndex(Scr_ArgString(0, 0));
    // Used as it is when the script gives no radius.
    int step = LOCATION_SELECTION_DEFAULT_STEP;
    if (Scr_ArgCount(0) > 1)
    {
        const float radius = Scr_ArgFloat(1, 0);
        // Written so that a radius that is not a number is refused too.
        if (!(radius > 0.0f))
        {
            Scr_RaiseArgError(1, "Radius of location selector must be greater than zero\n", 0);
            return;
        }
        // The radius is measured against the map's height, so the same radius gives a smaller step
        // on a larger map.
        const float height = level.minimap.extent[1];  // the minimap's height, 0 until a script sets it
        const float fraction = radius / (height > 0.0f ? height : LOCATION_RADIUS_NO_MINIMAP);
        // Radii larger than the map are held at the top step; without this the step would outgrow
        // its six bits.
        if (fraction > 1.0f)
            step = LOCATION_RADIUS_STEPS;
        else
            step = Math_TruncateToInt(std::floor(fraction * LOCATION_RADIUS_STEPS + 0.5f));
    }
    // Multiplying by 4 leaves the two low bits for the slot: step 32 with slot 1 is stored as 129.
    // The value is written last, so a refused radius leaves an earlier selection in place.
    ent->client->ps.locationSelectionInfo = step * 4 + slot;
}

void PlayerCmd_endlocationselection(uint32_t entref, int)
{
    // Clears step and slot together, as both live in this one value.
    G_MethodPlayer(entref)->client->ps.locationSelectionInfo = 0;
}

void PlayerCmd_clientsyssetstate(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const int index = Scr_ArgInt(0, 0);
    // The index is checked before it is added to CS_CLIENT_SYSTEMS, so it cannot reach a
    // configstring outside the client systems.
    if (index < 0 || index >= MAX_CLIENT_SYSTEMS)
    {
        Scr_RaiseServerError(Com_FormatTemp("ClientSysSetState - state index (%i) out of bounds (0 - %i)", index,
                                            MAX_CLIENT_SYSTEMS - 1),
                             true);
        return;
    }
    // An empty configstring means that no system was registered under this index.
    if (!SV_ConfigstringText(CS_CLIENT_SYSTEMS + index)[0])
    {
        Scr_RaiseServerError(
            Com_FormatTemp("ClientSysSetState - state index (%i) unregistered.  Use ClientSysRegister first.", index),
            true);
        return;
    }
    char state[MAX_COMMAND_TEXT];
    I_CopyBounded(state, Scr_ArgString(1, 0), sizeof(state));
    // The state travels unquoted in a command whose fields are separated by spaces, so a space
    // would split it. "round over" is sent as "round!over".
    for (char *c = state; *c; c++)
    {
        if (*c == ' ')
            *c = '!';
    }
    char info[MAX_INFO_STRING] = "";
    // The state is wrapped as the value of key "s" in an info string, and that string is what
    // follows the index in the command.
    Info_SetValueForKey(info, "s", state);
    Send(ent->client->ps.clientNum, RELIABLE, Com_FormatTemp("%c %i %s", CMD_CLIENT_SYSTEM_STATE, index, info));
}

void PlayerCmd_sayall(uint32_t entref, int) { Say(entref, CHAT_ALL); }

void PlayerCmd_sayteam(uint32_t entref, int) { Say(entref, CHAT_TEAM); }

void PlayerCmd_showscoreboard(uint32_t entref, int) { G_SendScoreboard(G_MethodPlayer(entref)); }

void PlayerCmd_openmenu(uint32_t entref, int) { OpenMenu(entref, "%c %i"); }

void PlayerCmd_openmenunomouse(uint32_t entref, int) { OpenMenu(entref, "%c %i 1"); }

void PlayerCmd_closemenu(uint32_t entref, int)
{
    Send(PlayerNumber(entref), RELIABLE, Com_FormatTemp("%c", CMD_CLOSE_MENU));
}

void PlayerCmd_closeingamemenu(uint32_t entref, int)
{
    Send(PlayerNumber(entref), RELIABLE, Com_FormatTemp("%c", CMD_CLOSE_INGAME_MENU));
}

void PlayerCmd_setreverb(uint32_t entref, int)
{
    const int clientNum = PlayerNumber(entref);
    const int count = Scr_ArgCount(0);
    // Priority and room type are required and the three levels are optional. The count is checked
    // first because the reads below rely on the first two being there.
    if (count < 2 || count > 5)
    {
        Scr_RaiseServerError(REVERB_USAGE, false);
        return;
    }
    const int priority = ReverbPriority();
    std::string roomType = Scr_ArgString(1, 0);
    // A script that passes "snd_enveffectsprio_level", "cave" and 0.8 sends r 1 "cave" 0.8 0.5 0:
    // the missing wet level and fade time are filled in here, so the client gets all fields each
    // time.
    const float dry = OptionalFloat(2, 1.0f);
    const float wet = OptionalFloat(3, 0.5f);
    const float fade = OptionalFloat(4, 0.0f);
    Send(clientNum, RELIABLE,
         Com_FormatTemp("%c %i \"%s\" %g %g %g", CMD_SET_REVERB, priority, roomType.c_str(), dry, wet, fade));
}

void PlayerCmd_deactivatereverb(uint32_t entref, int)
{
    const int clientNum = PlayerNumber(entref);
    const int count = Scr_ArgCount(0);
    if (count < 1 || count > 2)
    {
        Scr_RaiseServerError(DEACTIVATE_REVERB_USAGE, false);
        return;
    }
    // The priority selects which of the two reverbs to end. Shell shock with a fade of 1.5 is sent
    // as "D 2 1.5".
    const int priority = ReverbPriority();
    const float fade = OptionalFloat(1, 0.0f);
    Send(clientNum, RELIABLE, Com_FormatTemp("%c %i %g", CMD_DEACTIVATE_REVERB, priority, fade));
}

void PlayerCmd_setchannelvolumes(uint32_t entref, int)
{
    const int clientNum = PlayerNumber(entref);
    const int count = Scr_ArgCount(0);
    if (count < 2 || count > 3)
    {
        Scr_RaiseServerError(CHANNEL_VOLUMES_USAGE, false);
        return;
    }
    const int priority = ChannelPriority();
    // The shock is looked up among the shell-shock configstrings, and the client gets its index
    // rather than its name.
    const int shock = G_FindConfigstringIndex(Scr_ArgString(1, 0), CS_SHELLSHOCKS, MAX_SHELLSHOCKS, 0, nullptr);
    const float fade = OptionalFloat(2, 0.0f);
    Send(clientNum, RELIABLE, Com_FormatTemp("%c %i %i %g", CMD_SET_CHANNEL_VOLUMES, priority, shock, fade));
}

void PlayerCmd_deactivatechannelvolumes(uint32_t entref, int)
{
    const int clientNum = PlayerNumber(entref);
    const int count = Scr_ArgCount(0);
    if (count < 1 || count > 2)
    {
        Scr_RaiseServerError(DEACTIVATE_CHANNEL_VOLUMES_USAGE, false);
        return;
    }
    // Channel priorities have their own numbering: 2 is pain here, but shell shock for reverb.
    const int priority = ChannelPriority();
    const float fade = OptionalFloat(1, 0.0f);
    Send(clientNum, RELIABLE, Com_FormatTemp("%c %i %g", CMD_DEACTIVATE_CHANNEL_VOLUMES, priority, fade));
}

// The two print methods differ only in the command they pass on; reading the arguments and sending
// are left to G_PlayerPrintMessage.
void PlayerCmd_iprintln(uint32_t entref, int) { G_PlayerPrintMessage(PlayerNumber(entref), CMD_CENTER_PRINT); }

void PlayerCmd_iprintlnbold(uint32_t entref, int) { G_PlayerPrintMessage(PlayerNumber(entref), CMD_BOLD_PRINT); }

void PlayerCmd_setclientdvar(uint32_t entref, int)
{
    const int clientNum = PlayerNumber(entref);
    const std::string name = Scr_ArgString(0, 0);
    char value[MAX_COMMAND_TEXT];
    // A localized value may be built from several arguments, so everything from argument 1 on is
    // joined. For a plain value, argument 1 is used and later ones are ignored.
    if (Scr_ArgType(1, 0) == VAR_LOCALIZED_STRING)
        G_ValidateLocalizedArg(1, Scr_ArgCount(0) - 1, "Client Dvar Value", value, sizeof(value));
    else
        I_CopyBounded(value, Scr_ArgString(1, 0), sizeof(value));
    CheckDvarName(name.c_str());
    char cleaned[MAX_COMMAND_TEXT];
    // Cleaning runs after either way of building the value, so localized text cannot end the
    // quotes early either.
    CleanDvarValue(value, cleaned);
    Send(clientNum, RELIABLE, Com_FormatTemp("%c %s \"%s\"", CMD_CLIENT_DVAR, name.c_str(), cleaned));
}

void PlayerCmd_setclientdvars(uint32_t entref, int)
{
    const int clientNum = PlayerNumber(entref);
    const int count = Scr_ArgCount(0);
    // Names and values come in pairs, so an odd count would leave the last name without a value to
    // read.
    if (count & 1)
    {
        Scr_RaiseError(
            "Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, value, etc.)\n",
            0);
        return;
    }
    // All pairs share one command letter and go out as one command: g_a 1 and g_b 2 become v g_a
    // "1" g_b "2".
    std::string command(1, CMD_CLIENT_DVAR);
    for (int i = 0; i < count; i += 2)
    {
        const std::string name = Scr_ArgString(i, 0);
        // Names are checked while the command is being built, so a bad name in a later pair is
        // raised before any earlier pair has been sent.
        CheckDvarName(name.c_str());
        char cleaned[MAX_COMMAND_TEXT];
        CleanDvarValue(Scr_ArgString(i + 1, 0), cleaned);
        command += " " + name + " \"" + cleaned + "\"";
    }
    if (command.size() > MAX_COMMAND_TEXT - 1)
        command.resize(MAX_COMMAND_TEXT - 1);
    Send(clientNum, RELIABLE, command.c_str());
}

void PlayerCmd_playlocalsound(uint32_t entref, int) { LocalSound(entref, CMD_PLAY_LOCAL_SOUND); }

void PlayerCmd_stoplocalsound(uint32_t entref, int) { LocalSound(entref, CMD_STOP_LOCAL_SOUND); }

void PlayerCmd_updatescores(uint32_t entref, int)
{
    const int clientNum = PlayerNumber(entref);
    // teamScores has no entry for TEAM_FREE, so a team's index is its number less one. Each side's
    // score is a command of its own.
    Send(clientNum, UNRELIABLE, Com_FormatTemp("%c %i", CMD_ALLIES_SCORE, level.teamScores[TEAM_ALLIES - 1]));
    Send(clientNum, UNRELIABLE, Com_FormatTemp("%c %i", CMD_AXIS_SCORE, level.teamScores[TEAM_AXIS - 1]));
}

void PlayerCmd_updatedmscores(uint32_t entref, int)
{
    gentity *ent = G_MethodPlayer(entref);
    const int clientNum = G_EntityNumber(ent);
    int other = -1;
    // Finds the first client in sorted order who is not this player. With the order 4, 2, 9,
    // player 4 is paired with 2, while players 2 and 9 are both paired with 4.
    for (int i = 0; i < level.numConnectedClients && i < MAX_GAME_CLIENTS; i++)
    {
        if (level.sortedClients[i] != clientNum)
        {
            other = level.sortedClients[i];
            break;
        }
    }
    Send(clientNum, UNRELIABLE, Com_FormatTemp("%c %i %i", CMD_PLAYER_SCORE, clientNum, ent->client->score));
    // A player alone on the server has no opponent, so other stays -1 and one score is sent. The
    // test also keeps the number within level.clients.
    if (other >= 0 && other < MAX_GAME_CLIENTS)
        Send(clientNum, UNRELIABLE, Com_FormatTemp("%c %i %i", CMD_PLAYER_SCORE, other, level.clients[other].score));
}
