// Config strings, the two info strings built from dvars, and the clients'
// user information.
//
// The table holds one script-string id per slot, each slot owning one
// reference on its id.  Slots above CS_CASE_SENSITIVE_LAST are kept in lower
// case.  A change reaches the clients as reliable commands: 'd' for a text
// that fits one command, or the pieces 'x', 'y' ... 'z' for a longer one.
#include "filesystem/filesystem.h"
#include "server/sv_local.h"

#include "script/script.h"
#include "universal/com_constcs.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

#include <cstring>

namespace
{
constexpr int CONFIGSTRING_USER_BITS = 19;
constexpr int CONFIGSTRING_COMMAND_ROOM = 1020;  // of a reliable command, less the index digits

bool SV_ConfigstringIsLowerCase(int index) { return index > CS_CASE_SENSITIVE_LAST; }

// The returned id carries one reference, which the slot that stores it must later release.
uint16_t SV_InternConfigText(int index, const char *text)
{
    if (SV_ConfigstringIsLowerCase(index))
        return static_cast<uint16_t>(Scr_InternLowercaseStringTagged(text, 0, CONFIGSTRING_USER_BITS, 0));
    return static_cast<uint16_t>(Scr_InternStringForUser(0, text, 0, CONFIGSTRING_USER_BITS));
}

// Never returns null: id 0 and an id without text both give "", so callers can compare or copy the
// result directly.
const char *SV_IdText(uint32_t id)
{
    const char *text = id ? Scr_StringText(id, 0) : nullptr;
    return text ? text : "";
}

// Expects a value that is not negative. 0 and 9 give 1, 10 gives 2, and 820 gives 3.
int SV_DecimalDigits(int value)
{
    int digits = 1;
    for (; value >= 10; value /= 10)
        digits++;
    return digits;
}

// Queues the new text of a slot for one client, whole or in pieces.
void SV_SendConfigstringToClient(ServerClient *client, int index, const char *text)
{
    const int length = static_cast<int>(std::strlen(text));
    // A longer index leaves less room for text: 1019 characters for index 7, 1016 for index 1234.
    const int room = CONFIGSTRING_COMMAND_ROOM - SV_DecimalDigits(index);
    if (length <= room)
    {
        SV_SendServerCommand(client, 1, "%c %i %s", 'd', index, text);
        return;
    }
    int sent = 0;
    char letter = 'x';
    // The loop runs while more than one piece remains, so the last piece is never empty and always
    // goes out as 'z'. With room for 1016, a text of 2500 becomes 'x' with 1016, 'y' with 1016 and
    // 'z' with 468.
    while (length - sent > room)
    {
        // No piece may begin with a blank: the cut moves back before blanks.
        int piece = room;
        while (piece > 0 && text[sent + piece] == ' ')
            piece--;
        // An empty piece would make no headway, and the loop would never end.
        if (piece == 0)
            Com_RaiseError(ERR_DROP, "\025SV_SetConfigstring: big config string with %d empty spaces", room);
        SV_SendServerCommand(client, 1, "%c %i %.*s", letter, index, piece, text + sent);
        sent += piece;
        letter = 'y';
    }
    SV_SendServerCommand(client, 1, "%c %i %s", 'z', index, text + sent);
}
}  // namespace

void SV_SetConfigstring(int index, const char *text)
{
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(ERR_DROP, "\025SV_SetConfigstring: bad index %i\n", index);
    if (!text)
        text = "";
    const uint16_t old = svMap.configstrings[index];
    if (!old)
        return;  // the map start has not filled the table yet
    // An unchanged text stops here and costs the clients no reliable command.
    if (!std::strcmp(SV_IdText(old), text))
        return;
    // The slot gives up the reference on its old id and takes over the one that comes with the new
    // id, so it still owns exactly one.
    Scr_StringRelease(0, old);
    svMap.configstrings[index] = SV_InternConfigText(index, text);

    if (svMap.state != SS_GAME && !svMap.restarting)
        return;  // loading clients get it with the game state
    for (int i = 0; i < SV_MaxClients(); i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state == CS_CLIENTLOADING || client->state == CS_ACTIVE)
            SV_SendConfigstringToClient(client, index, text);
    }
}

// A bad size or index raises an error here, whereas SV_ConfigstringText answers a bad index with
// "". An empty slot copies "".
void SV_GetConfigstring(int index, char *buffer, int size)
{
    if (size < 1)
        Com_RaiseError(ERR_DROP, "\025SV_GetConfigstring: bufferSize == %i", size);
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_RaiseError(ERR_DROP, "\025SV_GetConfigstring: bad index %i\n", index);
    I_CopyBounded(buffer, SV_IdText(svMap.configstrings[index]), size);
}

// The pointer leads to the interned text, so it should not be kept beyond the next change of the
// slot, which releases the reference.
const char *SV_ConfigstringText(int index)
{
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        return "";
    return SV_IdText(svMap.configstrings[index]);
}

uint32_t SV_ConfigstringId(int index)
{
    // Game code compares texts by id; an index outside the table holds none.
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        return 0;
    return svMap.configstrings[index];
}

// The keys fill count slots from firstIndex on, and the values fill the next count slots in the
// same order. With firstIndex 100 and count 10, a key in slot 103 has its value in slot 113.
void SV_SetConfigValueForKey(int firstIndex, int count, const char *key, const char *value)
{
    // Keys are compared by id, so the lookup has to follow the same case rule as the slots it is
    // compared with.
    const uint32_t keyId =
        SV_ConfigstringIsLowerCase(firstIndex) ? Scr_FindLowercaseString(key, 0) : Scr_FindString(key, 0);

    int position = -1;
    const int row = Com_FindConstantConfigString(key);
    const int constantIndex = row >= 0 ? Com_ConstantConfigStringIndex(row) : -1;
    // A key with a constant slot inside this range always goes there, without a search.
    if (constantIndex >= firstIndex && constantIndex < firstIndex + count)
    {
        position = constantIndex - firstIndex;
        SV_SetConfigstring(firstIndex + position, key);
    }
    else
    {
        for (int n = 0; n < count; n++)
        {
            const int index = firstIndex + n;
            // The first free slot ends the search, so keys must fill the range from the front
            // without gaps. Empty slots that belong to constant strings are passed over.
            if (svMap.configstrings[index] == svMap.emptyConfigString && !Com_IsConstantConfigString(index))
            {
                SV_SetConfigstring(index, key);
                position = n;
                break;
            }
            if (svMap.configstrings[index] == keyId)
            {
                position = n;
                break;
            }
        }
    }

    if (position < 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER,
                           "Overflow at config string start value of %i: key values printed below\n", firstIndex);
        for (int n = 0; n < count; n++)
        {
            const int index = firstIndex + n;
            Com_PrintToChannel(CON_CHANNEL_SERVER, "%i: %i ( %s )\n", index, svMap.configstrings[index],
                               SV_IdText(svMap.configstrings[index]));
        }
        Com_RaiseError(ERR_DROP, "\025SV_SetConfigValueForKey: overflow");
    }
    // A null value is stored as "", since SV_SetConfigstring turns null into empty text.
    SV_SetConfigstring(firstIndex + count + position, value);
}

void SV_SetSystemInfoConfigstring()
{
    static char info[BIG_INFO_STRING];
    I_CopyBounded(info, Dvar_BuildLargeInfoString(DVAR_FLAG_SYSTEM_INFO), sizeof(info));
    if (!Dvar_GetString(fs_gameDvar)[0])
    {
        // Clients are told of an empty fs_game: "\fs_game\\".
        const char *emptyGame = "\\fs_game\\\\";
        const size_t length = std::strlen(info);
        // The sum leaves out the terminator, so equality with the buffer size is already too long.
        // In that case the string is published without the addition.
        if (length + std::strlen(emptyGame) >= sizeof(info))
            Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                               "\025System Info string length exceeded\nkey: fs_game\nInfo string:\n%s\n", info);
        else
            std::memcpy(info + length, emptyGame, std::strlen(emptyGame) + 1);
    }
    SV_SetConfigstring(CS_SYSTEMINFO, info);
    // Cleared after the string is published, and just for this group, so changes to other dvars
    // stay marked.
    dvar_modifiedFlags &= ~static_cast<uint32_t>(DVAR_FLAG_SYSTEM_INFO);
}

void SV_SetServerInfoConfigstring()
{
    SV_SetConfigstring(CS_SERVERINFO, Dvar_BuildInfoString(SV_SERVER_INFO_FLAGS));
    dvar_modifiedFlags &= ~SV_SERVER_INFO_FLAGS;
}

void SV_PublishDvarConfigstrings()
{
    Dvar_PublishFlaggedToServer(CS_QELINFO_FIRST, CS_QELINFO_COUNT, DVAR_FLAG_CONFIG_STRING);
    dvar_modifiedFlags &= ~static_cast<uint32_t>(DVAR_FLAG_CONFIG_STRING);
}

void SV_InitConfigstrings()
{
    // Kept as the id of empty text, which SV_SetConfigValueForKey compares slots with to find a
    // free one.
    svMap.emptyConfigString = SV_InternConfigText(0, "");
    // Interning once per slot gives each its own reference, as SV_ReleaseConfigstrings releases
    // them one by one. Index 0 is passed for all of them, so all empty slots hold the same id.
    for (int index = 0; index < MAX_CONFIGSTRINGS; index++)
        svMap.configstrings[index] = SV_InternConfigText(0, "");
}

// Afterwards all ids are 0, so a second call releases nothing and SV_SetConfigstring ignores
// changes until the table is filled again.
void SV_ReleaseConfigstrings()
{
    for (uint16_t &id : svMap.configstrings)
    {
        if (id)
            Scr_StringRelease(0, id);
        id = 0;
    }
    if (svMap.emptyConfigString)
        Scr_StringRelease(0, svMap.emptyConfigString);
    svMap.emptyConfigString = 0;
}

void SV_GetUserinfo(int clientNum, char *buffer, int size)
{
    if (size < 1)
        Com_RaiseError(ERR_DROP, "\025SV_GetUserinfo: bufferSize == %i", size);
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        Com_RaiseError(ERR_DROP, "\025SV_GetUserinfo: bad index %i\n", clientNum);
    I_CopyBounded(buffer, svs.clients[clientNum].userinfo, size);
}

// Only the name is derived again here. The rate, snapshot interval, clan tag and voice setting
// keep their values until SV_ApplyUserinfo runs.
void SV_SetUserinfo(int clientNum, const char *text)
{
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        Com_RaiseError(ERR_DROP, "\025SV_SetUserinfo: bad index %i\n", clientNum);
    ServerClient *client = &svs.clients[clientNum];
    I_CopyBounded(client->userinfo, text ? text : "", sizeof(client->userinfo));
    SV_CleanClientName(Info_ValueForKey(client->userinfo, "name"), client->name, sizeof(client->name));
}
