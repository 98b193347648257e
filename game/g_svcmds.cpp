// The operator's console lines that the game answers (the entity list, the
// IP filter commands and the dedicated server's "say") and the IP filter
// list that g_banIPs stores.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// An entry whose compare value is all ones is unused.
constexpr uint8_t FILTER_UNUSED_BYTE = 0xFF;
// The part of g_banIPs read at a game start: 1,024 characters.
constexpr int BAN_IPS_TEXT_SIZE = 1024 + 1;
// The longest text "say" sends after its prefix.
constexpr int SAY_TEXT_SIZE = 1023;

// An address matches when its bytes, masked, equal the compare bytes. A byte with mask 0 must
// therefore have compare 0, which ParseIpFilter ensures.
struct IpFilter
{
    uint8_t mask[4];
    uint8_t compare[4];
};

IpFilter ipFilters[MAX_IP_FILTERS];
// Entries below this count may be unused. Removal only marks an entry, so the count does not fall
// until the list is loaded again.
int numIpFilters;

// Looks at the compare bytes alone, because marking an entry unused leaves its mask as it was.
bool IpFilterUnused(const IpFilter &filter)
{
    for (uint8_t byte : filter.compare)
        if (byte != FILTER_UNUSED_BYTE)
            return false;
    return true;
}

void MarkIpFilterUnused(IpFilter *filter) { std::memset(filter->compare, FILTER_UNUSED_BYTE, sizeof(filter->compare)); }

// Reads a dotted address into a filter: each part starts with a digit and is a
// number up to 255; a 0 part (or one left out at the end) matches any byte.
bool ParseIpFilter(const char *text, IpFilter *filter)
{
    // Parts left out at the end keep mask 0 and so match any byte: "10.0.5" matches addresses
    // whose first byte is 10 and third byte is 5.
    std::memset(filter, 0, sizeof(*filter));
    const char *cursor = text;
    for (int part = 0; part < 4; part++)
    {
        // Turns away an empty text, an empty part as in "10..5", and a separator at the end as in
        // "10.". The filter may be partly filled by then, so a caller must not use it after a
        // failure.
        if (*cursor < '0' || *cursor > '9')
        {
            Com_PrintToChannel(CON_CHANNEL_SERVER, "Bad filter address: %s\n", cursor);
            return false;
        }
        const char *partStart = cursor;
        int number = 0;
        while (*cursor >= '0' && *cursor <= '9')
        {
            number = number * 10 + (*cursor - '0');
            // A part above 255 names no byte: it would otherwise wrap into
            // another address (256 becoming a wildcard).
            if (number > 255)
            {
                Com_PrintToChannel(CON_CHANNEL_SERVER, "Bad filter address: %s\n", partStart);
                return false;
            }
            cursor++;
        }
        filter->compare[part] = static_cast<uint8_t>(number);
        filter->mask[part] = number ? 0xFF : 0;
        if (!*cursor)
            break;
        // Steps over one separator of any kind, since the character is not compared with a dot.
        // Text after the fourth part is ignored.
        cursor++;
    }
    return true;
}

// Rebuilds the whole dvar text from the used entries. A wildcard part is written as 0, which
// ParseIpFilter reads back as a wildcard.
void WriteBanIpsDvar()
{
    std::string text;
    // The longest entry, four three-digit parts with three dots and a space, takes 16 characters
    // and the terminator.
    char entry[20];
    for (int i = 0; i < numIpFilters; i++)
    {
        const IpFilter &filter = ipFilters[i];
        if (IpFilterUnused(filter))
            continue;
        std::snprintf(entry, sizeof(entry), "%i.%i.%i.%i ", filter.compare[0], filter.compare[1], filter.compare[2],
                      filter.compare[3]);
        text += entry;
    }
    Dvar_AssignText(g_banIPs, text.c_str());
}

// Reuses the first unused entry before it extends the list. Duplicates are not looked for, so an
// address added twice takes two entries.
void AddIpFilter(const char *address)
{
    int slot = 0;
    while (slot < numIpFilters && !IpFilterUnused(ipFilters[slot]))
        slot++;
    if (slot == numIpFilters)
    {
        if (numIpFilters == MAX_IP_FILTERS)
        {
            Com_PrintToChannel(CON_CHANNEL_SERVER, "IP filter list is full\n");
            return;
        }
        numIpFilters++;
    }
    // A failed parse may leave part of an address in the entry, which would then filter clients,
    // so the entry is marked unused again.
    if (!ParseIpFilter(address, &ipFilters[slot]))
        MarkIpFilterUnused(&ipFilters[slot]);
    WriteBanIpsDvar();
}

void RemoveIpFilter(const char *address)
{
    IpFilter wanted;
    if (!ParseIpFilter(address, &wanted))
        return;
    for (int i = 0; i < numIpFilters; i++)
    {
        IpFilter &filter = ipFilters[i];
        if (IpFilterUnused(filter))
            continue;
        if (!std::memcmp(filter.mask, wanted.mask, sizeof(wanted.mask)) &&
            !std::memcmp(filter.compare, wanted.compare, sizeof(wanted.compare)))
        {
            MarkIpFilterUnused(&filter);
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Removed.\n");
            WriteBanIpsDvar();
            return;
        }
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Didn't find %s.\n", address);
}

void PrintGameEntityList()
{
    // Starts at 1, so entity 0 is not listed.
    for (int i = 1; i < level.num_entities; i++)
    {
        const gentity &ent = g_entities[i];
        if (!ent.r.inUse)
            continue;
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%3i: ", i);
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "'%s'", G_EntityTypeName(&ent));
        if (ent.classname)
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, ", '%s'", Scr_StringText(ent.classname, 0));
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
    }
}

void SayToEveryone()
{
    char text[SAY_TEXT_SIZE];
    // Joins the arguments from the first one after the command word, so "say" itself is not sent.
    Cmd_ConcatArguments(1, text, sizeof(text));
    SV_SendGameCommand(-1, 1, Com_FormatTemp("%c \"GAME_SERVER\025: %s\"", 'e', text));
}
}  // namespace

void G_LoadIpFilters()
{
    numIpFilters = 0;
    char text[BAN_IPS_TEXT_SIZE];
    // The text is copied first because each AddIpFilter call below rewrites g_banIPs, the very
    // string being read.
    I_CopyBounded(text, Dvar_GetString(g_banIPs), sizeof(text));
    const char *cursor = text;
    while (*cursor)
    {
        while (*cursor == ' ')
            cursor++;
        const char *start = cursor;
        while (*cursor && *cursor != ' ')
            cursor++;
        // Spaces at the end of the text leave an empty word, which would otherwise be reported as
        // a bad address.
        if (cursor != start)
            AddIpFilter(std::string(start, cursor).c_str());
    }
}

bool G_IsAddressFiltered(const uint8_t *address)
{
    for (int i = 0; i < numIpFilters; i++)
    {
        const IpFilter &filter = ipFilters[i];
        if (IpFilterUnused(filter))
            continue;
        bool matches = true;
        for (int part = 0; part < 4 && matches; part++)
            matches = (address[part] & filter.mask[part]) == filter.compare[part];
        if (matches)
            return true;
    }
    return false;
}

bool G_IsClientAddressFiltered(int clientNum)
{
    uint8_t address[4];
    // When the server gives no address the client counts as not filtered, and the unset bytes are
    // not read.
    return SV_GetClientAddress(clientNum, address) && G_IsAddressFiltered(address);
}

// Returns true when the game has dealt with the line, even if it only printed the usage, and false
// when the command is not one of its own.
bool G_RunServerConsoleCommand()
{
    const char *command = Cmd_Argument(0);
    if (!I_CompareCaseless(command, "entitylist"))
    {
        PrintGameEntityList();
        return true;
    }
    if (!I_CompareCaseless(command, "addip"))
    {
        // The count includes the command word, so 2 means that an address was given.
        if (Cmd_ArgumentCount() < 2)
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage:  addip <ip-mask>\n");
        else
            AddIpFilter(Cmd_Argument(1));
        return true;
    }
    if (!I_CompareCaseless(command, "removeip"))
    {
        if (Cmd_ArgumentCount() < 2)
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage:  sv removeip <ip-mask>\n");
        else
            RemoveIpFilter(Cmd_Argument(1));
        return true;
    }
    if (!I_CompareCaseless(command, "listip"))
    {
        // Leaves the answer to the console by queuing the dvar's name as a command line, so the
        // stored text is shown and not the filter array.
        Cbuf_InsertText(0, "g_banIPs");
        return true;
    }
    // On a server that is not dedicated this falls through and returns false, which leaves "say"
    // to others.
    if (Dvar_GetInt(g_dedicated) && !I_CompareCaseless(command, "say"))
    {
        SayToEveryone();
        return true;
    }
    return false;
}
