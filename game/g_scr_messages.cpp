// The built-ins scripts talk through: messages on the players' screens
// (centre and bold prints, announcements, chat-area prints) composed from
// localization keys, player names and plain text; lines on the server
// console and in the game log; assertions; the developer drawings, which
// the server only checks; and reading and writing dvars.
#include "game/g_scr_local.h"
#include "game/g_dvars_local.h"
#include "game/g_level_local.h"
#include "game/g_hud_local.h"

#include "filesystem/loc.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int SERVER_INSTANCE = 0;
constexpr int MESSAGE_SIZE = 1024;
// The separators of a message text: before a key that is not the first piece,
// and before a piece of literal text.  0x16 is reserved by the format too.
constexpr char MESSAGE_KEY_SEPARATOR = 0x14;
constexpr char MESSAGE_TEXT_SEPARATOR = 0x15;
constexpr uint8_t MESSAGE_RESERVED_LAST = 0x16;
// The command letters of the client's message handlers.
constexpr char CMD_ANNOUNCEMENT = 'c';
constexpr char CMD_CHAT_PRINT = 'e';
// Game commands that may be dropped when a client's queue is full.
constexpr int GAME_COMMAND_UNRELIABLE = 0;
// The longest line "logprint" writes, without its terminator.
constexpr int LOG_PRINT_MAX_CHARS = 1023;
// At most this many points in a "linelist" array.
constexpr int LINE_LIST_MAX_POINTS = 256;

bool IsMessageSeparator(uint8_t c) { return c >= MESSAGE_KEY_SEPARATOR && c <= MESSAGE_RESERVED_LAST; }

// Copies length bytes of a piece, separators read as '.' so that a piece
// cannot forge one.
void CopyPiece(char *out, const char *text, int length)
{
    for (int i = 0; i < length; i++)
        out[i] = IsMessageSeparator(static_cast<uint8_t>(text[i])) ? '.' : text[i];
}

// A plain string may not hold a separator byte; one with letters should have
// been a localized string, which loc_warnings reports.
void CheckPlainText(int arg, const char *label, const char *text)
{
    for (const char *c = text; *c; c++)
    {
        const uint8_t byte = static_cast<uint8_t>(*c);
        if (IsMessageSeparator(byte))
        {
            Scr_RaiseArgError(arg, Com_FormatTemp("bad escape character (%i) present in string", byte),
                              SERVER_INSTANCE);
            return;
        }
        if (I_IsLetter(byte))
        {
            if (!Dvar_GetBool(loc_warnings))
                return;
            if (Dvar_GetBool(loc_warningsAsErrors))
                Com_RaiseError(ERR_LOCALIZATION,
                               "non-localized %s strings are not allowed to have letters in them: \"%s\"", label, text);
            else
                Com_PrintWarningToChannel(
                    CON_CHANNEL_PLAYERWEAP,
                    "WARNING: Non-localized %s string is not allowed to have letters in it. Must be changed over to a localized string: \"%s\"\n",
                    label, text);
            return;
        }
    }
}

void RaiseTooLong(int arg, const char *label, int size)
{
    Scr_RaiseArgError(arg, Com_FormatTemp("%s is too long. Max length is %i\n", label, size), SERVER_INSTANCE);
}

// Sends "<letter> \"<message>\"" to the client (-1: every client).
void SendMessageCommand(int clientNum, char letter, const char *message)
{
    SV_SendGameCommand(clientNum, GAME_COMMAND_UNRELIABLE, Com_FormatTemp("%c \"%s\"", letter, message));
}

// The value "setdvar" and "makedvarserverinfo" store: the pieces from
// argument 1 when it is a localized string, else its text, with double
// quotes and typographic apostrophes made apostrophes.
void ReadDvarValue(char *out, int size)
{
    char composed[MESSAGE_SIZE];
    const char *text;
    if (Scr_ArgType(1, SERVER_INSTANCE) == VAR_LOCALIZED_STRING)
    {
        G_ValidateLocalizedArg(1, Scr_ArgCount(SERVER_INSTANCE) - 1, "Dvar Value", composed, sizeof(composed));
        text = composed;
    }
    else
    {
        text = Scr_ArgString(1, SERVER_INSTANCE);
    }
    int length = 0;
    for (; text[length] && length < size - 1; length++)
    {
        const int c = I_CleanQuoteChar(static_cast<uint8_t>(text[length]));
        out[length] = static_cast<char>(c == '"' ? '\'' : c);
    }
    out[length] = 0;
}

// Refuses a script's change of a dvar that the server may not change
// (read-only, write-protected) or that holds a password; true when refused.
bool RefuseScriptDvarChange(const char *name)
{
    const DvarRecord *dvar = Dvar_Lookup(name);  // by name: the script names the dvar
    if (Dvar_IsSecretName(name) || (dvar && (dvar->flags & DVAR_FLAG_SECRET)))
    {
        Scr_RaiseServerError(Com_FormatTemp("setdvar: %s holds a password; scripts may not set it", name), false);
        return true;
    }
    if (!dvar)
        return false;
    if (const char *refusal = Dvar_RefusedChangeFormat(dvar, DVAR_SOURCE_SERVER))
    {
        Scr_RaiseServerError(Com_FormatTemp(refusal, name), false);
        return true;
    }
    return false;
}

void ComposeAll(const char *label, char *out)
{
    G_ValidateLocalizedArg(0, Scr_ArgCount(SERVER_INSTANCE) - 1, label, out, MESSAGE_SIZE);
}
}  // namespace

// --- The message composer -------------------------------------------------------------

void G_ValidateLocalizedArg(int first, int last, const char *label, char *out, int size)
{
    int p = 0;
    for (int arg = first; arg <= last; arg++)
    {
        const int type = Scr_ArgType(arg, SERVER_INSTANCE);
        if (type == VAR_LOCALIZED_STRING)
        {
            const char *key = Scr_ArgLocString(arg, SERVER_INSTANCE);
            const int length = static_cast<int>(std::strlen(key));
            if (length >= 2)
            {
                for (const char *c = key; *c; c++)
                {
                    if (!I_IsLetterOrDigit(static_cast<uint8_t>(*c)) && *c != '_')
                    {
                        Scr_RaiseArgError(
                            arg,
                            Com_FormatTemp(
                                "Illegal localized string reference: %s must contain only alpha-numeric characters and underscores",
                                key),
                            SERVER_INSTANCE);
                        return;
                    }
                }
            }
            if (p + length + 1 >= size)
            {
                RaiseTooLong(arg, label, size);
                return;
            }
            if (p > 0)
                out[p++] = MESSAGE_KEY_SEPARATOR;
            CopyPiece(out + p, key, length);
            p += length;
            continue;
        }

        char name[MESSAGE_SIZE];
        const char *text;
        if (type == VAR_OBJECT && Scr_ArgObjectKind(arg, SERVER_INSTANCE) == VAR_ENTITY)
        {
            const gentity *ent = G_ScriptArgEntity(arg);
            if (!ent->client)
            {
                Scr_RaiseArgError(arg, "Entity is not a player", SERVER_INSTANCE);
                return;
            }
            const ClientNetInfo &cs = ent->client->clientState;
            if (cs.clanAbbrev[0])
                Com_FormatBuffer(name, sizeof(name), "[%s]%s^7", cs.clanAbbrev, cs.name);
            else
                Com_FormatBuffer(name, sizeof(name), "%s^7", cs.name);
            text = name;
        }
        else
        {
            text = Scr_ArgString(arg, SERVER_INSTANCE);
            CheckPlainText(arg, label, text);
        }
        const int length = static_cast<int>(std::strlen(text));
        if (p + length + 1 >= size)
        {
            RaiseTooLong(arg, label, size);
            return;
        }
        if (!length)
            continue;
        out[p++] = MESSAGE_TEXT_SEPARATOR;
        CopyPiece(out + p, text, length);
        p += length;
    }
    out[p] = 0;
}

void G_PlayerPrintMessage(int clientNum, int prefix)
{
    char message[MESSAGE_SIZE];
    ComposeAll("Game Message", message);
    SendMessageCommand(clientNum, static_cast<char>(prefix), message);
}

// --- Messages to players --------------------------------------------------------------

void GScr_IPrintLn() { G_PlayerPrintMessage(-1, CMD_CENTER_PRINT); }

void GScr_IPrintLnBold() { G_PlayerPrintMessage(-1, CMD_BOLD_PRINT); }

void GScr_Announcement()
{
    char message[MESSAGE_SIZE];
    ComposeAll("Announcement", message);
    SV_SendGameCommand(-1, GAME_COMMAND_UNRELIABLE, Com_FormatTemp("%c \"%s\" 2", CMD_ANNOUNCEMENT, message));
}

void GScr_ClientAnnouncement()
{
    const gentity *ent = G_ScriptArgEntity(0);
    char message[MESSAGE_SIZE];
    G_ValidateLocalizedArg(1, Scr_ArgCount(SERVER_INSTANCE) - 1, "Announcement", message, sizeof(message));
    SV_SendGameCommand(ent->s.number, GAME_COMMAND_UNRELIABLE,
                       Com_FormatTemp("%c \"%s\" 2", CMD_ANNOUNCEMENT, message));
}

void GScr_ClientPrint()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    const gentity *ent = G_ScriptArgEntity(0);
    SendMessageCommand(ent->s.number, CMD_CHAT_PRINT, Scr_ArgString(1, SERVER_INSTANCE));
}

void GScr_AllClientsPrint()
{
    if (!Scr_ArgCount(SERVER_INSTANCE))
        return;
    SendMessageCommand(-1, CMD_CHAT_PRINT, Scr_ArgString(0, SERVER_INSTANCE));
}

// --- Console and game log ---------------------------------------------------------------

void GScr_Print()
{
    if (Dvar_GetBool(g_no_script_spam))
        return;
    for (int i = 0; i < Scr_ArgCount(SERVER_INSTANCE); i++)
        Com_PrintToChannel(level.scriptPrintChannel, "%s", Scr_ArgDebugText(i, SERVER_INSTANCE));
}

void GScr_PrintLn()
{
    if (Dvar_GetBool(g_no_script_spam))
        return;
    GScr_Print();
    Com_PrintToChannel(level.scriptPrintChannel, "\n");
}

void GScr_SetPrintChannel()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
    {
        Scr_RaiseServerError("illegal call to setprintchannel()", false);
        return;
    }
    int channel = -1;
    bool known;
    if (Scr_ArgType(0, SERVER_INSTANCE) == VAR_INT)
    {
        channel = Scr_ArgInt(0, SERVER_INSTANCE);
        known = Con_IsChannelOpen(channel);
    }
    else
    {
        known = Con_FindChannel(Scr_ArgString(0, SERVER_INSTANCE), &channel);
    }
    if (!known)
    {
        Scr_RaiseArgError(0, "Invalid Print Channel", SERVER_INSTANCE);
        return;
    }
    if (!Con_ChannelAllowsScript(channel))
    {
        Scr_RaiseArgError(0, "Script does not have permission to print to this channel", SERVER_INSTANCE);
        return;
    }
    Scr_PushInt(level.scriptPrintChannel, SERVER_INSTANCE);
    level.scriptPrintChannel = channel;
}

void GScr_CreatePrintChannel()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
    {
        Scr_RaiseServerError("illegal call to createprintchannel()", false);
        return;
    }
    if (!Con_OpenChannel(Scr_ArgString(0, SERVER_INSTANCE), true))
        Scr_RaiseServerError("Unable to create new channel.  Maximum number of channels exeeded.", false);
}

void GScr_LogPrint()
{
    char line[LOG_PRINT_MAX_CHARS + 1];
    int length = 0;
    for (int i = 0; i < Scr_ArgCount(SERVER_INSTANCE); i++)
    {
        const char *text = Scr_ArgString(i, SERVER_INSTANCE);
        const int add = static_cast<int>(std::strlen(text));
        if (length + add > LOG_PRINT_MAX_CHARS)
            break;
        std::memcpy(line + length, text, static_cast<size_t>(add));
        length += add;
    }
    line[length] = 0;
    G_WriteGameLog("%s", line);
}

// --- Assertions -----------------------------------------------------------------------

void GScr_Assert()
{
    if (!Scr_ArgInt(0, SERVER_INSTANCE))
        Scr_RaiseServerError("assert fail", false);
}

void GScr_AssertEx()
{
    if (!Scr_ArgInt(0, SERVER_INSTANCE))
        Scr_RaiseServerError(Com_FormatTemp("assert fail: %s", Scr_ArgString(1, SERVER_INSTANCE)), false);
}

void GScr_AssertMsg()
{
    Scr_RaiseServerError(Com_FormatTemp("assert fail: %s", Scr_ArgString(0, SERVER_INSTANCE)), false);
}

// --- Developer drawings: checked, never drawn by the server -----------------------------

void GScr_Print3d()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count < 2 || count > 6)
    {
        Scr_RaiseServerError("illegal call to print3d()", false);
        return;
    }
    float origin[3];
    float color[3];
    Scr_ArgVector(0, origin, SERVER_INSTANCE);
    Scr_ArgString(1, SERVER_INSTANCE);
    if (count > 2)
        Scr_ArgVector(2, color, SERVER_INSTANCE);
    if (count > 3)
        Scr_ArgFloat(3, SERVER_INSTANCE);
    if (count > 4)
        Scr_ArgFloat(4, SERVER_INSTANCE);
    if (count > 5)
        Scr_ArgInt(5, SERVER_INSTANCE);
}

void GScr_Line()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count < 2 || count > 6)
    {
        Scr_RaiseServerError("illegal call to line()", false);
        return;
    }
    float start[3];
    float end[3];
    float color[3];
    Scr_ArgVector(0, start, SERVER_INSTANCE);
    Scr_ArgVector(1, end, SERVER_INSTANCE);
    if (count > 2)
        Scr_ArgVector(2, color, SERVER_INSTANCE);
    if (count > 3)
        Scr_ArgFloat(3, SERVER_INSTANCE);
    if (count > 4)
        Scr_ArgInt(4, SERVER_INSTANCE);
    if (count > 5)
        Scr_ArgInt(5, SERVER_INSTANCE);
}

void GScr_LineList()
{
    const int count = Scr_ArgCount(SERVER_INSTANCE);
    if (count < 1 || count > 5)
    {
        Scr_RaiseServerError("illegal call to linelist()", false);
        return;
    }
    float color[3];
    if (count > 1)
        Scr_ArgVector(1, color, SERVER_INSTANCE);
    if (count > 2)
        Scr_ArgFloat(2, SERVER_INSTANCE);
    if (count > 3)
        Scr_ArgInt(3, SERVER_INSTANCE);
    if (count > 4)
        Scr_ArgInt(4, SERVER_INSTANCE);
    static float points[LINE_LIST_MAX_POINTS][3];
    Scr_ReadVectorArray(0, Scr_ArgObject(0, SERVER_INSTANCE), points, LINE_LIST_MAX_POINTS, "line list");
}

// --- Dvars ------------------------------------------------------------------------------

namespace
{
// The value text of the dvar that the script's first argument names.
const char *NamedDvarText()
{
    return Dvar_LookupAsText(Scr_ArgString(0, SERVER_INSTANCE));  // by name: the script names the dvar
}
}  // namespace

void GScr_GetDvar() { Scr_PushString(NamedDvarText(), SERVER_INSTANCE); }

void GScr_GetDvarInt() { Scr_PushInt(std::atoi(NamedDvarText()), SERVER_INSTANCE); }

void GScr_GetDvarFloat() { Scr_PushFloat(static_cast<float>(std::atof(NamedDvarText())), SERVER_INSTANCE); }

// Scripts set any dvar the server may change by name, creating unknown ones.
// Cheat-protected dvars stay settable (game types tune them); read-only and
// write-protected ones, and passwords, are refused with a script error.
void GScr_SetDvar()
{
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (!Dvar_IsValidName(name))
    {
        Scr_RaiseServerError(Com_FormatTemp("Dvar %s has an invalid dvar name", name), false);
        return;
    }
    if (RefuseScriptDvarChange(name))
        return;
    // A value composed from a key takes every later argument as a piece, so
    // only a plain value can be followed by the server-information flag.
    const bool serverInfo = Scr_ArgType(1, SERVER_INSTANCE) != VAR_LOCALIZED_STRING &&
                            Scr_ArgCount(SERVER_INSTANCE) > 2 && Scr_ArgInt(2, SERVER_INSTANCE);
    char value[MESSAGE_SIZE];
    ReadDvarValue(value, sizeof(value));
    const DvarRecord *dvar = Dvar_AssignTextByName(name, value);
    if (serverInfo)
        Dvar_SetFlagBits(dvar, DVAR_FLAG_SCRIPT_SERVER_INFO);
}

void GScr_MakeDvarServerInfo()
{
    const char *name = Scr_ArgString(0, SERVER_INSTANCE);
    if (const DvarRecord *dvar = Dvar_Lookup(name))  // by name: the script names the dvar
    {
        Dvar_SetFlagBits(dvar, DVAR_FLAG_CONFIG_STRING);
        return;
    }
    if (!Dvar_IsValidName(name))
    {
        Scr_RaiseServerError(Com_FormatTemp("Dvar %s has an invalid dvar name", name), false);
        return;
    }
    char value[MESSAGE_SIZE];
    ReadDvarValue(value, sizeof(value));
    Dvar_DeclareString(name, value, DVAR_FLAG_EXTERNAL | DVAR_FLAG_CONFIG_STRING, "Script defined user info dvar");
}
