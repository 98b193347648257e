// Operator commands: starting and restarting maps, the map rotation,
// listing and inspecting players, kicking and banning, console chat and a few
// diagnostics; the permanent ban list "ban.txt" and the temporary bans.
//
// Every command is registered twice under one name: in the console list with
// the shared empty handler, and in the server-command list with its handler,
// which reads its arguments from the server-command stack.
#include "server/sv_local.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "filesystem/fs_os.h"
#include "game/game.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "universal/cmd.h"
#include "universal/com_frame.h"
#include "universal/com_gamedata.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Handlers turn command arguments into a client slot or a map name, check it, and pass it to a few
// shared workers. Kicks and bans end in SV_KickClient, which spares a loopback client; guid and
// name are read before that call because it disconnects the client. Permanent bans live only in
// the file, read again on each check, while temporary bans sit in svs.tempBans. A rotation step
// eats tokens from sv_mapRotationCurrent and then runs a map command or falls back to
// SV_MapRestart_f. SV_AddOperatorCommandSet makes the commands available and does its work once.
constexpr const char *BAN_FILE = "ban.txt";
// Longest name written to or looked up in the ban list; buffers add one byte for the terminator.
// Adding and removing must share this limit, or a long name would be cut differently and no longer
// match.
constexpr int BAN_NAME_LENGTH = 63;
// Perks are kept as bits of an int, so an index must stay below this before it is used as a shift
// count.
constexpr int PERK_COUNT = 30;
// Applied to the joined arguments before the outer quotes are removed and the "console: " prefix
// is added.
constexpr int CHAT_ARGUMENT_LIMIT = 1015;

int32_t sv_nextHeartbeatTime;

// The running check of the commands that need a server.
bool SV_CheckRunning()
{
    if (SV_IsRunning())
        return true;
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Server is not running.\n");
    return false;
}

int SV_Argc() { return Cmd_ServerArgumentCount(); }

const char *SV_Argv(int n) { return Cmd_ServerArgument(n); }

// A name as it goes into a list or a file: colour codes removed, and line
// breaks and other control bytes dropped, at most size - 1 characters.
void SV_CleanNameForFile(const char *name, char *out, int size)
{
    // The ban list holds one entry per line, so a line break left in a name would start a second
    // entry. Colour codes go first, then control bytes are skipped without using up room in the
    // output.
    char plain[64];
    I_CopyBounded(plain, name, sizeof(plain));
    I_RemoveColorCodes(plain);
    int used = 0;
    for (const char *c = plain; *c && used < size - 1; c++)
    {
        // Unsigned, so that bytes from 0x80 up count as large values and are kept; as a signed
        // char they would be negative and fall under the 0x20 test.
        const uint8_t byte = static_cast<uint8_t>(*c);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        out[used++] = *c;
    }
    out[used] = 0;
}

void SV_PlainName(const char *name, char *out, int size)
{
    // The cut to size comes before the colour codes are removed, so a long coloured name can end
    // up shorter than size - 1.
    I_CopyBounded(out, name, size);
    I_RemoveColorCodes(out);
}

// Finds the client named by argument 1, ignoring case, and prints why when there is none, except
// when the server is not running. The lowest matching slot wins, so two players with the same name
// can only be told apart by slot number.
ServerClient *SV_GetPlayerByName()
{
    if (!SV_IsRunning())
        return nullptr;
    if (SV_Argc() < 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "No player specified.\n");
        return nullptr;
    }
    const char *wanted = SV_Argv(1);
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state == CS_FREE)
            continue;
        // Both forms are tried slot by slot: the name with its colour codes, then the plain one. A
        // player called "^1Bob" is found by "^1bob" as well as by "bob".
        if (!I_CompareCaseless(client->name, wanted))
            return client;
        char plain[64];
        SV_PlainName(client->name, plain, sizeof(plain));
        if (!I_CompareCaseless(plain, wanted))
            return client;
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Player %s is not on the server\n", wanted);
    return nullptr;
}

// Finds the client whose slot number is argument 1. Besides the range, the slot must be in use, so
// callers get either null or a client that is not CS_FREE.
ServerClient *SV_GetPlayerByNum()
{
    if (!SV_IsRunning())
        return nullptr;
    if (SV_Argc() < 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "No player specified.\n");
        return nullptr;
    }
    const char *text = SV_Argv(1);
    for (const char *c = text; *c; c++)
    {
        // strtol would accept "3abc" as 3 and "-1" as a negative number; demanding digits
        // throughout refuses both before the conversion.
        if (*c < '0' || *c > '9')
        {
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Bad slot number: %s\n", text);
            return nullptr;
        }
    }
    const long number = std::strtol(text, nullptr, 10);
    if (number < 0 || number >= SV_MaxClients())
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Bad client slot: %i\n", static_cast<int>(number));
        return nullptr;
    }
    ServerClient *client = &svs.clients[number];
    if (client->state == CS_FREE)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Client %i is not active\n", static_cast<int>(number));
        return nullptr;
    }
    return client;
}

void SV_RefuseToKickHost() { SV_SendServerCommand(nullptr, 0, "%c \"EXE_CANNOTKICKHOSTPLAYER\"", 'e'); }

// Returns the guid of the one player kicked by name. The result is 0 for a usage error, an unknown
// name, "all", or a player whose guid is 0, and callers take 0 to mean that there is nobody to
// ban.
int SV_KickByName(char *nameOut, int nameSize)
{
    if (!SV_CheckRunning())
        return 0;
    if (SV_Argc() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage: %s <player name>\n%s all = kick everyone\n", SV_Argv(0),
                           SV_Argv(0));
        return 0;
    }
    ServerClient *client = SV_GetPlayerByName();
    if (client)
    {
        // Guid and name are taken before the kick, since SV_KickClient disconnects the client and
        // its slot should not be relied on afterwards.
        const int guid = client->guid;
        if (nameOut)
            SV_PlainName(client->name, nameOut, nameSize);
        SV_KickClient(client);
        return guid;
    }
    // Tested only after the name lookup failed, so a player who is really called "all" is kicked
    // alone. Otherwise the lookup has already printed that no such player is on the server.
    if (!I_CompareCaseless(SV_Argv(1), "all"))
    {
        for (int i = 0; i < SV_MaxClients(); i++)
        {
            if (svs.clients[i].state != CS_FREE)
                SV_KickClient(&svs.clients[i]);
        }
    }
    return 0;
}

void SV_KickAndTempBan()
{
    char name[64] = "";
    const int guid = SV_KickByName(name, sizeof(name));
    // A guid of 0 marks a free entry in svs.tempBans, so it must never be stored as a ban.
    if (!guid)
        return;
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s (guid %i) was kicked.\n", name, guid);
    SV_AddTempBan(guid);
}

// The GUID at the start of a line of "ban.txt", and where the name begins.
int SV_ReadBanLine(const char *line, const char **nameOut)
{
    // For "1234 Bob\r\n" the number is 1234 and the name pointer lands on the "B". A line without
    // a name leaves the pointer at its line break or at the end of the text, never in the next
    // line.
    const char *c = line;
    while (I_IsSpaceOrTab(*c))
        c++;
    const int guid = static_cast<int>(std::strtol(c, nullptr, 10));
    while (*c && *c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
        c++;
    // The cast keeps name characters from 0x80 up from being taken for blanks where char is
    // signed.
    while (*c && static_cast<uint8_t>(*c) < '!' && *c != '\r' && *c != '\n')
        c++;
    if (nameOut)
        *nameOut = c;
    return guid;
}

const char *SV_NextLine(const char *c)
{
    while (*c && *c != '\n')
        c++;
    // On the last line this returns the terminator itself and not a position past it, which is
    // what ends the loops over the ban list.
    return *c ? c + 1 : c;
}

// The user information with the value of a "password" key masked.
void SV_MaskedUserinfo(const char *info, char *out, int size)
{
    // Output is built by appending, so it has to start empty. Pairs are copied in their order, and
    // an empty key ends the walk.
    out[0] = 0;
    const char *cursor = info;
    char key[MAX_INFO_STRING];
    char value[MAX_INFO_STRING];
    while (*cursor)
    {
        Info_NextPair(&cursor, key, value);
        if (!key[0])
            break;
        // The key is compared without regard to case, so "Password" is masked too. The mask has a
        // fixed length and does not give away how long the value is.
        const char *shown = I_CompareCaseless(key, "password") ? value : "********";
        I_strncat(out, size, Com_FormatTemp("\\%s\\%s", key, shown));
    }
}

void SV_PrintStatus(bool withTeams)
{
    if (!SV_CheckRunning())
        return;
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "map: %s\n", Dvar_GetString(sv_mapname));
    if (withTeams)
    {
        Com_PrintToChannel(
            CON_CHANNEL_DONTFILTER,
            "num score ping guid       name            team lastmsg address               qport  rate\n");
        Com_PrintToChannel(
            CON_CHANNEL_DONTFILTER,
            "--- ----- ---- ---------- --------------- ---- ------- --------------------- ------ -----\n");
    }
    else
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER,
                           "num score ping guid   name            lastmsg address               qport rate\n");
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER,
                           "--- ----- ---- ---------- --------------- ------- --------------------- ------ -----\n");
    }
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        const ServerClient *client = &svs.clients[i];
        if (client->state == CS_FREE)
            continue;
        std::string line = Com_FormatTemp("%3i ", i);
        line += Com_FormatTemp("%5i ", G_ScoreOfClient(i));
        // Clients that are connecting or on their way out have a word in the ping column; the
        // others show a number capped at 9999 so that the column stays four wide.
        if (client->state == CS_CONNECTED)
            line += "CNCT ";
        else if (client->state == CS_ZOMBIE)
            line += "ZMBI ";
        else
            line += Com_FormatTemp("%4i ", client->ping < 9999 ? client->ping : 9999);
        line += Com_FormatTemp("%6i ", client->guid);
        // The trailing ^7 sets the colour back, so a coloured name does not tint the rest of the
        // row.
        line += Com_FormatTemp("%s^7", client->name);
        // Padding goes by printable length, not by bytes: a plain "Bob" gets 13 blanks to fill the
        // 16 columns.
        for (int pad = I_PrintableLength(client->name); pad < 16; pad++)
            line += ' ';
        if (withTeams)
            line += Com_FormatTemp("%4i ", G_TeamOfClient(i));
        // Time since the client's last packet, measured on the server clock.
        line += Com_FormatTemp("%7i ", svs.time - client->lastPacketTime);
        const char *address = NET_FormatAddress(client->netchan.remoteAddress);
        line += address;
        for (int pad = static_cast<int>(std::strlen(address)); pad < 22; pad++)
            line += ' ';
        line += Com_FormatTemp("%6i", client->netchan.qport);
        line += Com_FormatTemp(" %5i", client->rate);
        line += "\n";
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", line.c_str());
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
}

// The arguments from the first one on, joined with blanks, without the outer
// quotes of a quoted text.
void SV_ChatText(int first, char *out, int size)
{
    std::string joined;
    for (int i = first; i < SV_Argc(); i++)
    {
        if (i > first)
            joined += ' ';
        joined += SV_Argv(i);
    }
    if (joined.size() > static_cast<size_t>(CHAT_ARGUMENT_LIMIT))
        joined.resize(CHAT_ARGUMENT_LIMIT);
    // A text that opens with a quote loses its first and last character, so "hello" in quotes
    // becomes hello.
    if (!joined.empty() && joined[0] == '"')
    {
        joined.erase(0, 1);
        // A lone quote is empty after the erase, and pop_back on an empty string is undefined,
        // hence the second check.
        if (!joined.empty())
            joined.pop_back();
    }
    Com_FormatBuffer(out, size, "console: %s", joined.c_str());
}

// --- Map rotation ---------------------------------------------------------------

// The next token of sv_mapRotationCurrent; the rest goes back into it.
std::string SV_TakeRotationToken()
{
    // A local copy, because the cursor points into this text while the dvar it came from is being
    // rewritten below.
    std::string text = Dvar_GetString(sv_mapRotationCurrent);
    const char *cursor = text.c_str();
    Com_BeginParseSession("sv_mapRotationCurrent");
    Com_SetSpaceDelimited(1);
    std::string token = Com_ReadToken(&cursor);
    Com_EndParseSession();
    // With no token left, or a null cursor after the last one, the dvar becomes empty, and
    // SV_MapRotate_f takes that as the sign to start the rotation over.
    Dvar_AssignText(sv_mapRotationCurrent, token.empty() || !cursor ? "" : cursor);
    return token;
}

bool SV_RotationHasToken()
{
    // A trial read on a copy that writes nothing back. It tells a rotation made only of blanks
    // from one with something left in it.
    std::string text = Dvar_GetString(sv_mapRotationCurrent);
    const char *cursor = text.c_str();
    Com_BeginParseSession("sv_mapRotationCurrent");
    Com_SetSpaceDelimited(1);
    const bool found = Com_ReadToken(&cursor)[0] != 0;
    Com_EndParseSession();
    return found;
}

// --- Handlers ---------------------------------------------------------------------

void SV_OnlyKick_f() { SV_KickByName(nullptr, 0); }

void SV_Kick_f() { SV_KickAndTempBan(); }

void SV_BanUser_f()
{
    if (!SV_CheckRunning())
        return;
    if (SV_Argc() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage: banUser <player name>\n");
        return;
    }
    if (ServerClient *client = SV_GetPlayerByName())
        SV_BanClientByGuid(client);
}

void SV_BanClient_f()
{
    if (!SV_CheckRunning())
        return;
    if (SV_Argc() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage: banClient <client number>\n");
        return;
    }
    if (ServerClient *client = SV_GetPlayerByNum())
        SV_BanClientByGuid(client);
}

// Shared by the two kicks by slot number; the name and guid are copied first because they are
// printed and stored after the client has been disconnected.
void SV_KickClientByNumber(bool tempBan)
{
    if (!SV_CheckRunning())
        return;
    if (SV_Argc() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage: %s <client number>\n", SV_Argv(0));
        return;
    }
    ServerClient *client = SV_GetPlayerByNum();
    if (!client)
        return;
    char name[64];
    SV_PlainName(client->name, name, sizeof(name));
    const int guid = client->guid;
    SV_KickClient(client);
    if (tempBan && guid)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s (guid %i) was kicked by the server\n", name, guid);
        SV_AddTempBan(guid);
    }
}

void SV_TempBanClient_f() { SV_KickClientByNumber(true); }

void SV_ClientKick_f() { SV_KickClientByNumber(false); }

void SV_UnbanUser_f()
{
    // Needs no running server, as it works on the ban file alone.
    if (SV_Argc() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage: unban <client name>\n");
        return;
    }
    SV_UnbanName(SV_Argv(1));
}

void SV_Status_f() { SV_PrintStatus(false); }

void SV_TeamStatus_f() { SV_PrintStatus(true); }

void SV_Serverinfo_f()
{
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Server info settings:\n");
    Info_PrintPairs(Dvar_BuildInfoString(SV_SERVER_INFO_FLAGS));
}

void SV_Systeminfo_f()
{
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "System info settings:\n");
    Info_PrintPairs(Dvar_BuildInfoString(DVAR_FLAG_SYSTEM_INFO));
}

void SV_DumpUser_f()
{
    if (!SV_CheckRunning())
        return;
    if (SV_Argc() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage: info <userid>\n");
        return;
    }
    ServerClient *client = SV_GetPlayerByName();
    if (!client)
        return;
    // Twice the usual size because masking can lengthen the text: a password of one character
    // turns into eight asterisks.
    char masked[MAX_INFO_STRING * 2];
    SV_MaskedUserinfo(client->userinfo, masked, sizeof(masked));
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "userinfo\n");
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "--------\n");
    Info_PrintPairs(masked);
}

void SV_MapRestartNormal_f() { SV_MapRestart_f(0); }

void SV_FastRestart_f() { SV_MapRestart_f(1); }

void SV_Map_f()
{
    const char *argument = SV_Argc() >= 2 ? SV_Argv(1) : "";
    if (!argument[0])
        return;
    // One handler serves both commands, and the name it was called by decides whether cheats are
    // on.
    const bool devmap = !I_CompareCaseless(SV_Argv(0), "devmap");
    Cmd_ExecuteText("selectStringTableEntryInDvar mp/didyouknow.csv 0 didyouknow\n");

    char mapName[64];
    I_CopyBounded(mapName, FS_MapNameFromPath(argument), sizeof(mapName));
    I_LowerCase(mapName);
    FS_NormalizeSlashes(mapName);
    // The name goes into file paths and may be queued again as a command.
    if (!SV_IsValidMapName(mapName))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR,
                                "Bad map name \"%s\": only letters, digits, '_' and '-' are allowed\n", mapName);
        return;
    }

    if (com_dedicated && Dvar_HasLatchedValue(com_dedicated))
    {
        // A value of com_dedicated is still waiting to take effect, so the same command is put
        // back behind two waits and this call ends. The name has passed the check above, so it
        // cannot close the quotes or add another command.
        Cbuf_InsertText(0, Com_FormatTemp("wait; wait; \"%s\" \"%s\";", devmap ? "devmap" : "map", mapName));
        return;
    }

    if (Dvar_GetBool(com_useFastFile))
    {
        // Existence is checked before SV_StartMap, so a mistyped name leaves the current map
        // running. The mod and user map places count only while a game directory is set.
        const bool found = DB_ZoneFileExists(mapName, DB_ZONE_SOURCE_ZONE) ||
                           (Dvar_GetString(fs_gameDvar)[0] && (DB_ZoneFileExists(mapName, DB_ZONE_SOURCE_MOD) ||
                                                               DB_ZoneFileExists(mapName, DB_ZONE_SOURCE_USERMAPS)));
        if (!found)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "Can't find map \"%s\".\nA mod is required for custom maps\n",
                                    mapName);
            return;
        }
    }
    else
    {
        char bspPath[256];
        FS_FormatBspPath(bspPath, sizeof(bspPath), mapName);
        // Called without a buffer, the read only serves to learn whether the file is there; a
        // negative length means it is not.
        if (FS_ReadFile(bspPath, nullptr) < 0)
        {
            Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "Can't find map %s\n", bspPath);
            return;
        }
    }

    SV_StartMap(mapName);

    bool cheats = devmap;
    if (!cheats)
    {
        const DvarRecord *cow = Dvar_Lookup("thereisacow");  // by name: a console command; nothing declares it
        // A plain map command turns cheats on only if the dvar exists, its number equals
        // sv_cheatUnlockValue and com_developer is 2.
        cheats = cow && std::strtol(Dvar_CurrentText(cow), nullptr, 10) == Dvar_GetInt(sv_cheatUnlockValue) &&
                 Dvar_GetInt(com_developer) == 2;
    }
    // Assigned on each start that gets this far, so a map command after devmap normally turns
    // cheats off again.
    Dvar_AssignBool(sv_cheats, cheats);
}

void SV_MapRotate_f()
{
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "map_rotate...\n\n");
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\"sv_mapRotation\" is:\"%s\"\n\n", Dvar_GetString(sv_mapRotation));
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\"sv_mapRotationCurrent\" is:\"%s\"\n\n",
                       Dvar_GetString(sv_mapRotationCurrent));
    // Refilled only here, once per call. With "gametype dm map mp_a map mp_b" the first call sets
    // dm and starts mp_a, leaving "map mp_b"; the second starts mp_b; the third finds nothing left
    // and begins again.
    if (!Dvar_GetString(sv_mapRotationCurrent)[0] || !SV_RotationHasToken())
        Dvar_AssignText(sv_mapRotationCurrent, Dvar_GetString(sv_mapRotation));

    // Each turn takes at least one token and nothing is refilled inside the loop, so a rotation
    // full of unknown words or bad names runs out and ends in the restart below.
    for (;;)
    {
        const std::string keyword = SV_TakeRotationToken();
        if (keyword.empty())
            break;
        if (!I_CompareCaseless(keyword.c_str(), "gametype"))
        {
            const std::string name = SV_TakeRotationToken();
            if (name.empty())
            {
                Com_PrintToChannel(
                    CON_CHANNEL_DONTFILTER,
                    "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n");
                SV_MapRestart_f(1);
                return;
            }
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Setting g_gametype: %s.\n", name.c_str());
            // Must compare before the new value is assigned, or the two would always be equal.
            // Persistent data is dropped only when the game type really changes on a running
            // server.
            if (SV_IsRunning() && I_CompareCaseless(name.c_str(), Dvar_GetString(sv_gametype)))
                G_SetKeepPersistentData(false);
            Dvar_AssignText(sv_gametype, name.c_str());
            continue;
        }
        if (!I_CompareCaseless(keyword.c_str(), "map"))
        {
            const std::string name = SV_TakeRotationToken();
            if (name.empty())
            {
                Com_PrintToChannel(CON_CHANNEL_DONTFILTER,
                                   "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n");
                SV_MapRestart_f(1);
                return;
            }
            // The name is run as a command line: only a plain map name may go.
            if (!SV_IsValidMapName(name.c_str()))
            {
                Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "Bad map name \"%s\" in sv_mapRotation\n", name.c_str());
                // A bad name is skipped together with its keyword, and the search goes on with the
                // next entry.
                continue;
            }
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Setting map: %s.\n", name.c_str());
            // The tokens used so far are already gone from sv_mapRotationCurrent, so the next
            // rotation carries on after this map even if the command fails to load it.
            Cmd_ExecuteText(Com_FormatTemp("map \"%s\"\n", name.c_str()));
            return;
        }
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Unknown keyword '%s' in sv_mapRotation.\n", keyword.c_str());
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "No map specified in sv_mapRotation - forcing map_restart.\n");
    SV_MapRestart_f(1);
}

void SV_GameCompleteStatus_f() {}

void SV_KillServer_f()
{
    // The frame shuts the server down once this command line has run.
    svs.killServerPending = 1;
    svs.killServerReason = "EXE_SERVERKILLED";
}

void SV_Say_f()
{
    if (!SV_CheckRunning() || SV_Argc() < 2)
        return;
    char text[1024];
    SV_ChatText(1, text, sizeof(text));
    SV_SendServerCommand(nullptr, 0, "%c \"\025%s\"", 'h', text);
}

void SV_Tell_f()
{
    if (!SV_CheckRunning() || SV_Argc() < 3)
        return;
    // Bad numbers, unused slots and clients that are not yet active are all dropped without a
    // message. The slot is argument 1, so the text starts at argument 2.
    const char *numberText = SV_Argv(1);
    if (!numberText[0])
        return;
    for (const char *c = numberText; *c; c++)
    {
        if (*c < '0' || *c > '9')
            return;
    }
    const long number = std::strtol(numberText, nullptr, 10);
    if (number < 0 || number >= SV_MaxClients() || svs.clients[number].state != CS_ACTIVE)
        return;
    char text[1024];
    SV_ChatText(2, text, sizeof(text));
    SV_SendServerCommand(&svs.clients[number], 0, "%c \"\025%s\"", 'h', text);
}

void SV_ScriptUsage_f() { Scr_DumpScriptThreads(0); }

void SV_StringUsage_f() { MT_PrintFreeBuckets(0); }

void SV_SetPerk_f()
{
    ServerClient *client = SV_GetPlayerByName();
    if (!client)
        return;
    const char *perk = SV_Argc() > 2 ? SV_Argv(2) : "";
    const int index = BG_LookupPerkIndex(perk);
    // Guards the shifts below: index 3 gives the mask 8, while a negative or too large index would
    // set a wrong bit or be undefined.
    if (index < 0 || index >= PERK_COUNT)
    {
        if (Dvar_GetInt(com_developer))
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Unknown perk: %s\n", perk);
        return;
    }
    const int clientNum = SV_ClientNum(client);
    // The perk is recorded in two places, the player's state and the client record, and the two
    // should stay in step. Bits are only added, never cleared.
    if (PlayerNetState *ps = static_cast<PlayerNetState *>(SV_GameClientNum(clientNum)))
        ps->perks |= 1 << index;
    if (ClientNetInfo *info = G_ClientStateRecord(clientNum))
        info->perks |= 1 << index;
}

// One row of the command table. Several names may share a handler, which can tell them apart by
// argument 0.
struct OperatorCommand
{
    const char *name;
    CommandFunction handler;
};

const OperatorCommand sv_operatorCommands[] = {
    {"heartbeat", SV_Heartbeat_f},
    {"onlykick", SV_OnlyKick_f},
    {"banUser", SV_BanUser_f},
    {"banClient", SV_BanClient_f},
    {"kick", SV_Kick_f},
    {"tempBanUser", SV_Kick_f},
    {"tempBanClient", SV_TempBanClient_f},
    {"unbanUser", SV_UnbanUser_f},
    {"clientkick", SV_ClientKick_f},
    {"status", SV_Status_f},
    {"teamstatus", SV_TeamStatus_f},
    {"serverinfo", SV_Serverinfo_f},
    {"systeminfo", SV_Systeminfo_f},
    {"dumpuser", SV_DumpUser_f},
    {"map_restart", SV_MapRestartNormal_f},
    {"fast_restart", SV_FastRestart_f},
    {"map", SV_Map_f},
    {"map_rotate", SV_MapRotate_f},
    {"gameCompleteStatus", SV_GameCompleteStatus_f},
    {"devmap", SV_Map_f},
    {"killserver", SV_KillServer_f},
    {"say", SV_Say_f},
    {"tell", SV_Tell_f},
    {"scriptUsage", SV_ScriptUsage_f},
    {"stringUsage", SV_StringUsage_f},
    {"setPerk", SV_SetPerk_f},
};
// Taken from the table, so a new row also makes room for its two nodes.
constexpr int OPERATOR_COMMAND_COUNT = ARRAY_COUNT(sv_operatorCommands);

// The command lists are handed pointers to these nodes, so they need static lifetime. Each row has
// one node per list, at the same index as in the table.
CommandNode sv_consoleNodes[OPERATOR_COMMAND_COUNT];
CommandNode sv_serverNodes[OPERATOR_COMMAND_COUNT];
}  // namespace

// --- Registration -------------------------------------------------------------------

void SV_AddOperatorCommandSet()
{
    static bool added;
    // A second pass would hand the same nodes to the lists again.
    if (added)
        return;
    added = true;
    for (int i = 0; i < OPERATOR_COMMAND_COUNT; i++)
    {
        const OperatorCommand &command = sv_operatorCommands[i];
        if (command.handler == SV_Say_f || command.handler == SV_Tell_f)
            Cmd_DeleteCommand(command.name);  // the dedicated server's own chat replaces any other
        Cmd_AddCommand(command.name, Cmd_EmptyCommand, &sv_consoleNodes[i]);
        Cmd_AddServerCommand(command.name, command.handler, &sv_serverNodes[i]);
    }
    Cmd_SetCompletion("map", "maps/mp", "mapbsp");
    Cmd_SetCompletion("devmap", "maps/mp", "mapbsp");
}

void SV_Heartbeat_f() { sv_nextHeartbeatTime = INT_MIN; }

// --- Map restart ------------------------------------------------------------------

void SV_MapRestart_f(int fast)
{
    // Runs before anything else, the running check included. What follows either starts the map
    // anew through SV_StartMap or, for a fast restart, restarts only the game and keeps the
    // clients connected.
    Com_SyncBeforeWorldChange();
    if (!SV_CheckRunning())
        return;

    SV_ValidateGameType();
    I_CopyBounded(svMap.gametype, Dvar_GetString(sv_gametype), sizeof(svMap.gametype));
    // Read once up front, so the restarted game and the command sent to each client go by the same
    // answer.
    int keepPersistent = G_GetKeepPersistentData() ? 1 : 0;

    // A changed client limit cannot be taken over by a fast restart, so it forces the full start
    // as well. That path gives up persistent data.
    if ((sv_maxclients && sv_maxclients->modified) || !fast)
    {
        G_SetKeepPersistentData(false);
        char mapName[64];
        // Copied so that the slashes are changed in a local buffer and not in the dvar's own text.
        I_CopyBounded(mapName, Dvar_GetString(sv_mapname), sizeof(mapName));
        FS_NormalizeSlashes(mapName);
        SV_StartMap(mapName);
        return;
    }

    if (svMap.startTime == com_frameTime)
        return;  // restarted in this frame already

    for (ServerClient &client : svs.clients)
    {
        // Free slots and clients already being dropped are passed over here and in the reconnect
        // loop below.
        if (client.state > CS_ZOMBIE)
            NET_SendOutOfBandText(NS_SERVER, client.netchan.remoteAddress, "fastrestart");
    }
    Dvar_ClearFlag400All();
    SV_ResetArchivedSnapshots();
    // Flips one bit, so snapshots after the restart carry a different flag from those before it.
    svs.snapshotServerFlag ^= 0x10;

    // The map keeps its high four bits; the low four count the restarts.
    sv_serverId = (sv_serverId & 0xF0) | ((sv_serverId + 1) & 0x0F);
    Dvar_AssignInt(sv_serverid, sv_serverId);

    svMap.startTime = com_frameTime;
    svMap.state = SS_LOADING;
    svMap.restarting = 1;
    SV_RestartGameProgs(keepPersistent);
    // Lets the restarted game run three frames, 300 on the server clock, before any client is
    // connected to it again.
    for (int i = 0; i < 3; i++)
    {
        svs.time += 100;
        SV_RunGameFrame();
    }

    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state <= CS_ZOMBIE)
            continue;
        // Queued before the connect attempt, so a client that is then refused has been sent it
        // too. The letter tells whether persistent data was kept.
        SV_SendServerCommand(client, 1, "%c", keepPersistent ? 'n' : 'B');
        // Returns null on success, otherwise the reason, which is passed on to the disconnect. A
        // refused client must skip the step that puts it in the game.
        const char *denied = G_ConnectClient(i, client->scriptObject);
        if (denied)
        {
            SV_DisconnectClient(client, denied, true);
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "SV_MapRestart_f: dropped client %i - denied!\n", i);
            continue;
        }
        // Only clients that were already playing are put straight back, starting from their last
        // input.
        if (client->state == CS_ACTIVE)
            SV_PutClientInGame(client, &client->lastInputCommand);
    }
    // Left until all clients are handled, so the whole restart runs in the loading state.
    svMap.state = SS_GAME;
    svMap.restarting = 0;
}

// --- Kicks and bans -------------------------------------------------------------------

bool SV_IsValidMapName(const char *name)
{
    // At most 63 characters, which fits the 64-byte name buffers used here. Slashes, dots, quotes,
    // semicolons and blanks all fail the loop below, so a name that passes is a single path part
    // and a single command word.
    if (!name || !name[0] || std::strlen(name) > 63)
        return false;
    for (const char *c = name; *c; c++)
    {
        if (!I_IsLetterOrDigit(static_cast<uint8_t>(*c)) && *c != '_' && *c != '-')
            return false;
    }
    return true;
}

void SV_KickClient(ServerClient *client)
{
    // A loopback address means the player hosting the game, who cannot be removed from his own
    // server.
    if (client->netchan.remoteAddress.type == ADDR_LOOPBACK)
    {
        SV_RefuseToKickHost();
        return;
    }
    SV_DisconnectClient(client, "EXE_PLAYERKICKED", true);
    // Set after the disconnect, so the time since the last packet counts from the kick.
    client->lastPacketTime = svs.time;
}

void SV_AddTempBan(int guid)
{
    TempBan *slot = nullptr;
    for (TempBan &ban : svs.tempBans)
    {
        // A guid of 0 marks an unused entry; the first one found is taken.
        if (!ban.guid)
        {
            slot = &ban;
            break;
        }
    }
    if (!slot)
    {
        // With no entry free, the oldest ban gives way: for times 500, 200 and 900 the second is
        // overwritten. On a tie the lower index goes.
        slot = &svs.tempBans[0];
        for (TempBan &ban : svs.tempBans)
        {
            if (ban.time < slot->time)
                slot = &ban;
        }
    }
    slot->guid = guid;
    slot->time = svs.time;
}

bool SV_IsGuidBanned(int guid)
{
    // A line that does not begin with a number reads as 0, so without this check such a line would
    // ban every client without a guid.
    if (!guid)
        return false;
    void *buffer = nullptr;
    // A list that is missing or cannot be read means that nobody is banned.
    if (FS_ReadFile(BAN_FILE, &buffer) < 0 || !buffer)
        return false;
    bool banned = false;
    for (const char *line = static_cast<const char *>(buffer); *line; line = SV_NextLine(line))
    {
        if (SV_ReadBanLine(line, nullptr) == guid)
        {
            banned = true;
            // Leaves the loop instead of returning, so that the buffer is freed on this path too.
            break;
        }
    }
    FS_FreeFileBuffer(buffer);
    return banned;
}

void SV_BanClientByGuid(ServerClient *client)
{
    // All refusals come before the file is touched, and the kick comes last because the entry is
    // written from the client's guid and name.
    if (client->netchan.remoteAddress.type == ADDR_LOOPBACK)
    {
        SV_RefuseToKickHost();
        return;
    }
    if (!client->guid)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Can't ban user, GUID is 0\n");
        return;
    }
    if (SV_IsGuidBanned(client->guid))
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "This GUID (%i) is already banned\n", client->guid);
        return;
    }
    const FileHandle file = FS_FOpenFileAppend(BAN_FILE);
    if (!file)
        return;
    char name[BAN_NAME_LENGTH + 1];
    SV_CleanNameForFile(client->name, name, sizeof(name));
    // This layout is what SV_ReadBanLine and SV_UnbanName expect: number, one blank, name, line
    // break.
    FS_FormatToFile(file, "%i %s\r\n", client->guid, name);
    FS_CloseHandle(file);
    SV_KickClient(client);
}

void SV_UnbanName(const char *nameArgument)
{
    void *buffer = nullptr;
    const int length = FS_ReadFile(BAN_FILE, &buffer);
    if (length < 0 || !buffer)
        return;
    char name[BAN_NAME_LENGTH + 1];
    // Cut and stripped of colour codes much like the names in the file, so the operator may type
    // the name with its colours.
    I_CopyBounded(name, nameArgument, sizeof(name));
    I_RemoveColorCodes(name);
    const size_t nameLength = std::strlen(name);

    std::string kept;
    int removed = 0;
    const char *text = static_cast<const char *>(buffer);
    for (const char *line = text; *line;)
    {
        const char *next = SV_NextLine(line);
        const char *lineName = nullptr;
        SV_ReadBanLine(line, &lineName);
        // The name must match in full, ignoring case: "bob" removes "Bob" but not "Bobby", whose
        // next character is not a line end. An empty name matches nothing. The comparison has to
        // come first, as it proves that the line is long enough to look at the character after the
        // name.
        const bool matches = nameLength && !I_CompareCaselessN(lineName, name, static_cast<int>(nameLength)) &&
                             (lineName[nameLength] == '\r' || lineName[nameLength] == '\n' || !lineName[nameLength]);
        if (matches)
            removed++;
        else
            kept.append(line, static_cast<size_t>(next - line));
        line = next;
    }
    FS_FreeFileBuffer(buffer);

    FS_WriteFile(BAN_FILE, kept.data(), static_cast<int>(kept.size()));
    if (removed)
        Com_PrintToChannel(CON_CHANNEL_SERVER, "unbanned %i user(s) named %s\n", removed, name);
    else
        Com_PrintToChannel(CON_CHANNEL_SERVER, "no banned user has name %s\n", name);
}

// --- Services kept with the commands -------------------------------------------------

const char *SV_MapNameFromPath(const char *path) { return FS_MapNameFromPath(path); }

int SV_GetClientStat(int clientNum, int index)
{
    // An index or client number out of range reads as 0, which a caller cannot tell from a stat
    // that is 0.
    if (clientNum < 0 || clientNum >= MAX_CLIENTS || index < 0)
        return 0;
    const ServerClient *client = &svs.clients[clientNum];
    // Indices below STATS_FIRST_WORD are single bytes; those from there up to STATS_COUNT are
    // 32-bit words in the same block.
    if (index < STATS_FIRST_WORD)
        return client->stats[SV_ByteStatOffset(index)];
    if (index < STATS_COUNT)
    {
        int32_t value;
        // Copied because the word's place in the byte block need not be aligned for an int32_t.
        std::memcpy(&value, client->stats + SV_WordStatOffset(index), sizeof(value));
        return value;
    }
    return 0;
}

void SV_SetDelayedDropReason(ServerClient *client, const char *reason)
{
    // The first reason stands, and a client already being dropped takes none.
    if (client->state == CS_ZOMBIE || client->dropReason)
        return;
    // Only the pointer is kept, so the text must outlive the delay; a string literal does.
    client->dropReason = reason;
}
