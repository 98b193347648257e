// Dvar console commands: set and its family, reset, toggle, the creation
// commands, listings and the dump, a bare dvar name typed as a command, the
// configuration lines written for dvars, and the info strings and config
// values that the server publishes from flagged dvars.
#include "universal/dvar.h"
#include "universal/dvar_local.h"

#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/info_string.h"
#include "universal/sys_services.h"
#include "filesystem/filesystem.h"
#include "filesystem/loc.h"
#include "server/server.h"

#include <cstring>

namespace
{
// Turns the words of a typed command into calls on the dvar set path, and walks the registry to
// print, write or publish dvars. The handlers take their words from the command system's current
// arguments, so they make sense only while a command is being run. Those here that assign a value
// do so with the console as source, and the protection and latching rules are applied further
// down, in the set path. Listings, configuration lines, info strings and publishing share one
// shape: a small context goes as userData through Dvar_ForEachSorted to a callback that handles
// one record. Dvar_DeclareCommands makes the typed commands known.
const char DVAR_EXTERNAL_DESCRIPTION[] = "External Dvar";

// Dvar_JoinArguments is given no buffer size and relies on this one: the longest text it builds is
// 4092 characters plus the terminator.
constexpr int DVAR_JOINED_SIZE = 4096;
// Arguments are joined while their lengths plus one blank each stay within this.
constexpr int DVAR_JOINED_LIMIT = 4093;

// Arguments start.. joined by single blanks; an argument that would pass the
// limit ends the text.
void Dvar_JoinArguments(int start, char *out)
{
    out[0] = 0;
    // The sum counts one blank for each argument, the first included, so the text is one shorter
    // than the sum: for "a" and "bc" the sum goes 2, 5 while length goes 1, 4.
    int sum = 0;
    int length = 0;
    const int count = Cmd_ArgumentCount();
    for (int i = start; i < count; ++i)
    {
        const char *argument = Cmd_Argument(i);
        const int argumentLength = static_cast<int>(std::strlen(argument));
        sum += argumentLength + 1;
        // Tested before the copy, so an argument is taken whole or not at all, and shorter ones
        // after it are not tried.
        if (sum > DVAR_JOINED_LIMIT)
            break;
        if (i > start)
            out[length++] = ' ';
        std::memcpy(out + length, argument, static_cast<size_t>(argumentLength));
        length += argumentLength;
        // Terminated after each argument, so the text is complete wherever the loop stops.
        out[length] = 0;
    }
}

// A set on an unknown name leaves such a dvar behind. The creation commands let it through to the
// declaration instead of treating the name as taken.
bool Dvar_IsExternalString(const DvarRecord *dvar)
{
    return (dvar->flags & DVAR_FLAG_EXTERNAL) && dvar->type == DVAR_TYPE_STRING;
}

bool Dvar_IsAllDigits(const char *text)
{
    // Without this test an empty text would pass the loop below and count as a number.
    if (!*text)
        return false;
    for (; *text; ++text)
    {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

// For an enum dvar an all-digit argument that names a listed index stands
// for that value's name.
const char *Dvar_ToggleArgument(const DvarRecord *dvar, int index)
{
    const char *argument = Cmd_Argument(index);
    if (dvar->type == DVAR_TYPE_ENUM && Dvar_IsAllDigits(argument))
    {
        // With the values "low" and "high", "1" becomes "high", while "2" is past the end and
        // stays "2". A very long run of digits saturates in the conversion and so falls out of
        // range too.
        const int32_t value = Dvar_TextToInt(argument);
        if (value >= 0 && value < dvar->domain.enumeration.stringCount)
            return dvar->domain.enumeration.strings[value];
    }
    return argument;
}

// A numeric dvar toggled without values: between 0 and 1 when its domain
// holds both, else between its minimum and its maximum.
template <typename Number>
Number Dvar_ToggledNumber(Number current, Number min, Number max)
{
    // With a domain of 0 to 10, a current 5 goes to 0 and then to 1. With 5 to 10, a current 7
    // goes to 5 and then to 10.
    if (min <= 0 && max >= 1)
        return current == 0 ? 1 : 0;
    return current == min ? max : min;
}

// True means that the type can be toggled, not that the value changed: the set path may still
// refuse or latch the change. False is returned, after a message, for types without a natural next
// value, such as strings and vectors.
bool Dvar_ToggleWithoutValues(const DvarRecord *dvar, const char *name)
{
    switch (dvar->type)
    {
    case DVAR_TYPE_BOOL:
        Dvar_AssignBoolWithSource(dvar, !dvar->current.enabled, DVAR_SOURCE_CONSOLE);
        return true;
    case DVAR_TYPE_FLOAT:
        Dvar_AssignFloatWithSource(
            dvar, Dvar_ToggledNumber(dvar->current.value, dvar->domain.value.min, dvar->domain.value.max),
            DVAR_SOURCE_CONSOLE);
        return true;
    case DVAR_TYPE_INT:
        Dvar_AssignIntWithSource(
            dvar, Dvar_ToggledNumber(dvar->current.integer, dvar->domain.integer.min, dvar->domain.integer.max),
            DVAR_SOURCE_CONSOLE);
        return true;
    case DVAR_TYPE_ENUM: {
        const int32_t count = dvar->domain.enumeration.stringCount;
        // Steps to the next index and wraps: with three values, 0, 1, 2, 0. An enum without values
        // is skipped, as the remainder by zero is undefined.
        if (count > 0)
            Dvar_AssignIntWithSource(dvar, (dvar->current.integer + 1) % count, DVAR_SOURCE_CONSOLE);
        return true;
    }
    default:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "'toggle' with no arguments makes no sense for dvar '%s'\n", name);
        return false;
    }
}

// The variable a set-style command names (argument 1); null, after printing
// the usage or the complaint, when fewer than minimumCount arguments were
// given or the name is not a valid one.
const char *Dvar_SetCommandName(int minimumCount, const char *usage)
{
    // The count includes the command word itself, so a minimum of 3 asks for a name and at least
    // one word of value.
    if (Cmd_ArgumentCount() < minimumCount)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", usage);
        return nullptr;
    }
    const char *name = Cmd_Argument(1);
    if (!Dvar_IsValidName(name))
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "invalid variable name: %s\n", name);
        return nullptr;
    }
    return name;
}

// set, seta, sets and setu: the assignment, then the flag for a dvar that exists.
void Dvar_SetWithFlag(uint16_t flag, const char *usage)
{
    // Dvar_Set_f checks the count as well, but testing here first prints the usage of the command
    // that was typed and keeps a malformed call from adding the flag to an existing dvar.
    if (Cmd_ArgumentCount() < 3)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s", usage);
        return;
    }
    // Dvar_Set_f reads the same arguments. The lookup has to come after it, because the assignment
    // may only now have created the dvar.
    Dvar_Set_f();
    const DvarRecord *dvar = Dvar_Lookup(Cmd_Argument(1));
    if (dvar)
        Dvar_SetFlagBits(dvar, flag);
}

// Writes "<command> <name> "<value>"" as one configuration line, or, when the
// line could not be read back as exactly this one command (a double quote or
// a line break in the value, or a line too long for the command reader),
// leaves it out with a warning: a stored value must never end its quotes
// early and run as commands of its own.
void Dvar_WriteConfigLine(FileHandle file, const char *command, const DvarRecord *dvar, const char *value)
{
    // The length test counts the command, a blank, the name, a blank and a quote, the value and
    // the closing quote. For seta, fov and 80 that is 4 + 1 + 3 + 2 + 2 + 1 = 13, the length of
    // the line without its line break.
    const char *reason = nullptr;
    if (std::strpbrk(value, "\"\r\n"))
        reason = "it holds a double quote or a line break";
    else if (std::strlen(command) + 1 + std::strlen(dvar->name) + 2 + std::strlen(value) + 1 > CMD_MAX_LINE - 1)
        reason = "the line would be too long";
    if (reason)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: dvar '%s' not written to the configuration: %s\n",
                                  dvar->name, reason);
        return;
    }
    FS_FormatToFile(file, "%s %s \"%s\"\n", command, dvar->name, value);
}

// A null filter lists every dvar.
struct DvarListContext
{
    const char *filter;
};

void Dvar_ListOne(const DvarRecord *dvar, void *userData)
{
    const DvarListContext *context = static_cast<const DvarListContext *>(userData);
    if (context->filter && !Com_FilterMatch(context->filter, dvar->name, false))
        return;
    const uint16_t flags = dvar->flags;
    // Each flag has a fixed column that holds its letter or a blank, so the names stay aligned. An
    // archived cheat dvar shows A in the fifth column and C in the seventh.
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%c%c%c%c%c%c%c %s \"%s\"\n",
                       (flags & (DVAR_FLAG_SERVER_INFO | DVAR_FLAG_SCRIPT_SERVER_INFO)) ? 'S' : ' ',
                       (flags & DVAR_FLAG_USER_INFO) ? 'U' : ' ', (flags & DVAR_FLAG_READ_ONLY) ? 'R' : ' ',
                       (flags & DVAR_FLAG_WRITE_PROTECTED) ? 'I' : ' ', (flags & DVAR_FLAG_ARCHIVE) ? 'A' : ' ',
                       (flags & DVAR_FLAG_LATCHED) ? 'L' : ' ', (flags & DVAR_FLAG_CHEAT) ? 'C' : ' ', dvar->name,
                       Dvar_DisplayText(dvar, dvar->current));
}

struct DvarDumpContext
{
    int channel;
    const char *filter;
    // Counts each record visited, including those the filter then leaves out.
    int counted;
};

void Dvar_DumpOne(const DvarRecord *dvar, void *userData)
{
    DvarDumpContext *context = static_cast<DvarDumpContext *>(userData);
    ++context->counted;
    if (context->filter && !Com_FilterMatch(context->filter, dvar->name, false))
        return;
    char line[2048];
    if (Dvar_HasLatchedValue(dvar))
        Com_FormatBuffer(line, sizeof(line), "      %s \"%s\" -- latched \"%s\"\n", dvar->name,
                         Dvar_DisplayText(dvar, dvar->current), Dvar_DisplayText(dvar, dvar->latched));
    else
        Com_FormatBuffer(line, sizeof(line), "      %s \"%s\"\n", dvar->name, Dvar_DisplayText(dvar, dvar->current));
    Com_DispatchPrintText(context->channel, line);
}

// Writes the latched text, not the current one, so that a change still waiting for a restart is
// kept in the configuration.
void Dvar_WriteArchivedOne(const DvarRecord *dvar, void *userData)
{
    if (dvar->flags & DVAR_FLAG_ARCHIVE)
        Dvar_WriteConfigLine(*static_cast<FileHandle *>(userData), "seta", dvar, Dvar_LatchedText(dvar));
}

// Writes the reset value. A console set would refuse a read-only dvar, and a cheat dvar too while
// cheats are off, so lines for those would be of no use when read back.
void Dvar_WriteDefaultOne(const DvarRecord *dvar, void *userData)
{
    if (dvar->flags & (DVAR_FLAG_READ_ONLY | DVAR_FLAG_CHEAT | DVAR_FLAG_EXTERNAL))
        return;
    Dvar_WriteConfigLine(*static_cast<FileHandle *>(userData), "set", dvar, Dvar_ResetText(dvar));
}

// The large member chooses the function that adds a pair and has to agree with the size of the
// buffer behind info.
struct DvarInfoContext
{
    char *info;
    uint32_t flagMask;
    bool large;
};

void Dvar_AddToInfoString(const DvarRecord *dvar, void *userData)
{
    const DvarInfoContext *context = static_cast<const DvarInfoContext *>(userData);
    // A password's value is never published, whatever its other flags.
    if (!(dvar->flags & context->flagMask) || (dvar->flags & DVAR_FLAG_SECRET))
        return;
    if (context->large)
        Info_SetValueForKeyLarge(context->info, dvar->name, Dvar_CurrentText(dvar));
    else
        Info_SetValueForKey(context->info, dvar->name, Dvar_CurrentText(dvar));
}

struct DvarPublishContext
{
    int firstIndex;
    int count;
    uint32_t flagMask;
};

// One matching bit of flagMask is enough to publish a dvar, but the secret flag overrules any
// match, as it does for the info strings.
void Dvar_PublishOne(const DvarRecord *dvar, void *userData)
{
    const DvarPublishContext *context = static_cast<const DvarPublishContext *>(userData);
    if ((dvar->flags & context->flagMask) && !(dvar->flags & DVAR_FLAG_SECRET))
        SV_SetConfigValueForKey(context->firstIndex, context->count, dvar->name, Dvar_CurrentText(dvar));
}

struct DvarCommand
{
    const char *name;
    CommandFunction function;
};

// The position in this table also selects the node in dvar_commandNodes, which is sized from it,
// so a new command needs only a new row.
const DvarCommand dvar_commands[] = {
    {"toggle", Dvar_Toggle_f},
    {"togglep", Dvar_TogglePrint_f},
    {"set", Dvar_Set_f},
    {"sets", Dvar_SetS_f},
    {"seta", Dvar_SetA_f},
    {"setfromdvar", Dvar_SetFromDvar_f},
    {"setfromlocString", Dvar_SetFromLocString_f},
    {"setdvartotime", Dvar_SetToTime_f},
    {"reset", Dvar_Reset_f},
    {"dvarlist", Dvar_List_f},
    {"dvardump", Dvar_Dump_f},
    {"dvar_bool", Dvar_DeclareBool_f},
    {"dvar_int", Dvar_DeclareInt_f},
    {"dvar_float", Dvar_DeclareFloat_f},
    {"restoreDvars", Dvar_RestoreDvars_f},
    {"setu", Dvar_SetU_f},
};
// Static storage, because Cmd_AddCommand is handed the address of a node for a command that stays
// registered as long as the process runs.
CommandNode dvar_commandNodes[ARRAY_COUNT(dvar_commands)];
}  // namespace

// --- Registration and the bare dvar name ---------------------------------------------

void Dvar_DeclareCommands()
{
    // Registered once for the life of the process; starting the dvar system
    // again (after a shutdown) must not print "already defined".
    for (int i = 0; i < ARRAY_COUNT(dvar_commands); ++i)
    {
        if (!Cmd_FindCommand(dvar_commands[i].name))
            Cmd_AddCommand(dvar_commands[i].name, dvar_commands[i].function, &dvar_commandNodes[i]);
    }
}

// Returns false when the first word names no dvar, which tells the caller that the word was not
// handled here. Otherwise it returns true, even if the assignment is then refused.
bool Dvar_ConsoleCommand()
{
    const DvarRecord *dvar = Dvar_Lookup(Cmd_Argument(0));
    if (!dvar)
        return false;

    // The name alone is a question: it prints the value, the default, any latched value and the
    // domain, and changes nothing.
    if (Cmd_ArgumentCount() == 1)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\"%s\" is: \"%s^7\" default: \"%s^7\"\n", dvar->name,
                           Dvar_DisplayText(dvar, dvar->current), Dvar_DisplayText(dvar, dvar->resetValue));
        if (Dvar_HasLatchedValue(dvar))
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "latched: \"%s\"\n", Dvar_DisplayText(dvar, dvar->latched));
        Dvar_PrintDomain(dvar->type, dvar->domain);
        return true;
    }

    // All words after the name form the value, so a name followed by a and b assigns "a b" without
    // quotes.
    char text[DVAR_JOINED_SIZE];
    Dvar_JoinArguments(1, text);
    Dvar_AssignFromConsole(Cmd_Argument(0), text);
    return true;
}

// --- toggle ---------------------------------------------------------------------------------

bool Dvar_Toggle()
{
    const int count = Cmd_ArgumentCount();
    if (count < 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "USAGE: %s <variable> <optional value sequence>\n", Cmd_Argument(0));
        return false;
    }
    const char *name = Cmd_Argument(1);
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (!dvar)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "toggle failed: dvar '%s' not found.\n", name);
        return false;
    }

    // Without a list of values, the type of the dvar decides what comes next.
    if (count == 2)
        return Dvar_ToggleWithoutValues(dvar, name);

    // A copy of its own keeps the text to compare unchanged while the loop makes further calls.
    char current[DVAR_JOINED_SIZE];
    I_CopyBounded(current, Dvar_CurrentText(dvar), sizeof(current));
    // Looks for the current value in the list and assigns the one after it. With the list 1 2 3, a
    // current 2 matches the second entry and becomes 3. The last entry is not compared, since it
    // has no successor. If a value is listed twice, its first place decides.
    for (int k = 2; k < count - 1; ++k)
    {
        if (!I_CompareCaseless(current, Dvar_ToggleArgument(dvar, k)))
        {
            Dvar_AssignFromConsole(name, Cmd_Argument(k + 1));
            return true;
        }
    }
    // Reached when the current value is the last of the list or not in it at all: both start again
    // at the first entry.
    Dvar_AssignFromConsole(name, Dvar_ToggleArgument(dvar, 2));
    return true;
}

void Dvar_Toggle_f() { Dvar_Toggle(); }

void Dvar_TogglePrint_f()
{
    if (!Dvar_Toggle())
        return;
    // Looked up again because Dvar_Toggle reports only success. The value printed is the current
    // one, which a latched dvar keeps for now.
    const DvarRecord *dvar = Dvar_Lookup(Cmd_Argument(1));
    if (dvar)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s toggled to %s\n", Cmd_Argument(1),
                           Dvar_DisplayText(dvar, dvar->current));
}

// --- set and its family -------------------------------------------------------------

void Dvar_Set_f()
{
    const char *name = Dvar_SetCommandName(3, "USAGE: set <variable> <value>\n");
    if (!name)
        return;
    char text[DVAR_JOINED_SIZE];
    // Starts at argument 2, past the command and the name, so a value of several words needs no
    // quotes.
    Dvar_JoinArguments(2, text);
    Dvar_AssignFromConsole(name, text);
}

void Dvar_SetA_f() { Dvar_SetWithFlag(DVAR_FLAG_ARCHIVE, "USAGE: seta <variable> <value>\n"); }

void Dvar_SetS_f() { Dvar_SetWithFlag(DVAR_FLAG_SERVER_INFO, "USAGE: sets <variable> <value>\n"); }

void Dvar_SetU_f() { Dvar_SetWithFlag(DVAR_FLAG_USER_INFO, "USAGE: setu <variable> <value>\n"); }

void Dvar_SetFromDvar_f()
{
    if (Cmd_ArgumentCount() != 3)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "USAGE: setfromdvar <dest_dvar> <source_dvar>\n");
        return;
    }
    const DvarRecord *source = Dvar_Lookup(Cmd_Argument(2));
    if (!source)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "dvar '%s' doesn't exist\n", Cmd_Argument(2));
        return;
    }
    // The value travels as text and is parsed by the type of the destination, so the two dvars may
    // differ in type. An unknown destination is created as an external string.
    Dvar_AssignFromConsole(Cmd_Argument(1), Dvar_CurrentText(source));
}

void Dvar_SetFromLocString_f()
{
    const char *name = Dvar_SetCommandName(3, "USAGE: setFromLocalizedString <variable> <string>\n");
    if (!name)
        return;
    char text[DVAR_JOINED_SIZE];
    Dvar_JoinArguments(2, text);
    // A leading @ marks the rest as a key to translate. Text without it is assigned as typed.
    if (text[0] == '@')
    {
        const char *translation = Loc_TranslateMessage(text + 1, "dvar string", 1);
        // If there is no translation or it is empty, the text keeps its @ and is assigned in that
        // form.
        if (translation && translation[0])
            I_CopyBounded(text, translation, sizeof(text));
    }
    Dvar_AssignFromConsole(name, text);
}

void Dvar_SetToTime_f()
{
    const char *name = Dvar_SetCommandName(2, "USAGE: set <variable>\n");
    if (!name)
        return;
    // Enough for any 32-bit number: at most 11 characters with the sign, plus the terminator.
    char text[16];
    Com_FormatBuffer(text, sizeof(text), "%i", Sys_ElapsedMilliseconds());
    Dvar_AssignFromConsole(name, text);
}

void Dvar_Reset_f()
{
    if (Cmd_ArgumentCount() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "USAGE: reset <variable>\n");
        return;
    }
    const DvarRecord *dvar = Dvar_Lookup(Cmd_Argument(1));
    if (dvar)
        Dvar_ResetToDefault(dvar, DVAR_SOURCE_CONSOLE);
}

// --- Listings -------------------------------------------------------------------------

void Dvar_List_f()
{
    DvarListContext context{Cmd_ArgumentCount() > 1 ? Cmd_Argument(1) : nullptr};
    Dvar_ForEachSorted(Dvar_ListOne, &context);
    // The total covers all dvars, not just those that passed the filter.
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n%i total dvars\n", Dvar_Count());
}

void Dvar_Dump(int channel, const char *filter)
{
    // Nothing to write when no console log is kept.
    if (channel == CON_CHANNEL_LOGFILEONLY && !Dvar_GetInt(com_logfile))
        return;
    Com_DispatchPrintText(channel,
                          "=============================== DVAR DUMP ========================================\n");
    DvarDumpContext context{channel, filter, 0};
    Dvar_ForEachSorted(Dvar_DumpOne, &context);
    char totals[128];
    Com_FormatBuffer(totals, sizeof(totals), "\n%i total dvars\n%i dvar indexes\n", context.counted, Dvar_Count());
    Com_DispatchPrintText(channel, totals);
    Com_DispatchPrintText(channel,
                          "=============================== END DVAR DUMP =====================================\n");
}

void Dvar_Dump_f() { Dvar_Dump(CON_CHANNEL_DONTFILTER, Cmd_ArgumentCount() > 1 ? Cmd_Argument(1) : nullptr); }

// --- Creation commands ------------------------------------------------------------------

void Dvar_DeclareBool_f()
{
    if (Cmd_ArgumentCount() != 3)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "USAGE: %s <name> <default>\n", Cmd_Argument(0));
        return;
    }
    const char *name = Cmd_Argument(1);
    const DvarRecord *dvar = Dvar_Lookup(name);
    // An existing dvar is left as it is: one of the right type without a word, one of another type
    // with a message. Only an unknown name or an external string goes on to the declaration.
    if (dvar && !Dvar_IsExternalString(dvar))
    {
        if (dvar->type != DVAR_TYPE_BOOL)
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "dvar '%s' is not a boolean dvar\n", name);
        return;
    }
    // Any number other than zero means true. "2" gives true, while "0.5" and "yes" both read as 0
    // and give false.
    Dvar_DeclareBool(name, Dvar_TextToInt(Cmd_Argument(2)) != 0, DVAR_FLAG_EXTERNAL, DVAR_EXTERNAL_DESCRIPTION);
}

void Dvar_DeclareInt_f()
{
    if (Cmd_ArgumentCount() != 5)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "USAGE: %s <name> <default> <min> <max>\n", Cmd_Argument(0));
        return;
    }
    const char *name = Cmd_Argument(1);
    const int32_t value = Dvar_TextToInt(Cmd_Argument(2));
    const int32_t min = Dvar_TextToInt(Cmd_Argument(3));
    const int32_t max = Dvar_TextToInt(Cmd_Argument(4));
    // The limits are checked before the lookup, so a reversed pair is reported even when the dvar
    // already exists.
    if (max < min)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "dvar %s: min %i should not be greater than max %i\n", name, min,
                           max);
        return;
    }
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (dvar && !Dvar_IsExternalString(dvar))
    {
        // An enum passes without a message because its value is an integer index as well.
        if (dvar->type != DVAR_TYPE_INT && dvar->type != DVAR_TYPE_ENUM)
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "dvar '%s' is not an integer dvar\n", name);
        return;
    }
    Dvar_DeclareInt(name, value, min, max, DVAR_FLAG_EXTERNAL, DVAR_EXTERNAL_DESCRIPTION);
}

void Dvar_DeclareFloat_f()
{
    if (Cmd_ArgumentCount() != 5)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "USAGE: %s <name> <default> <min> <max>\n", Cmd_Argument(0));
        return;
    }
    const char *name = Cmd_Argument(1);
    const float value = Dvar_TextToFloat(Cmd_Argument(2));
    const float min = Dvar_TextToFloat(Cmd_Argument(3));
    const float max = Dvar_TextToFloat(Cmd_Argument(4));
    if (min > max)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "dvar %s: min %g should not be greater than max %g\n", name,
                           static_cast<double>(min), static_cast<double>(max));
        return;
    }
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (dvar && !Dvar_IsExternalString(dvar))
    {
        if (dvar->type != DVAR_TYPE_FLOAT)
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "dvar '%s' is not an integer dvar\n", name);
        return;
    }
    Dvar_DeclareFloat(name, value, min, max, DVAR_FLAG_EXTERNAL, DVAR_EXTERNAL_DESCRIPTION);
}

// --- Configuration lines, info strings and publishing ---------------------------------

void Dvar_WriteArchived(FileHandle file) { Dvar_ForEachSorted(Dvar_WriteArchivedOne, &file); }

void Dvar_WriteDefaults(FileHandle file) { Dvar_ForEachSorted(Dvar_WriteDefaultOne, &file); }

const char *Dvar_BuildInfoString(uint32_t flagMask)
{
    // The buffer is static and reused: the returned text holds only until the next call, so a
    // caller that needs it longer has to copy it. The large variant has a buffer of its own.
    static char info[MAX_INFO_STRING];
    info[0] = 0;
    DvarInfoContext context{info, flagMask, false};
    Dvar_ForEachSorted(Dvar_AddToInfoString, &context);
    return info;
}

const char *Dvar_BuildLargeInfoString(uint32_t flagMask)
{
    static char info[BIG_INFO_STRING];
    info[0] = 0;
    DvarInfoContext context{info, flagMask, true};
    Dvar_ForEachSorted(Dvar_AddToInfoString, &context);
    return info;
}

void Dvar_PublishFlaggedToServer(int firstIndex, int count, uint32_t flagMask)
{
    DvarPublishContext context{firstIndex, count, flagMask};
    Dvar_ForEachSorted(Dvar_PublishOne, &context);
}

// Gives the name of the first dvar, in name order, whose current value lies outside its domain, or
// an empty text if there is none. Latched and reset values are not looked at.
void Dvar_FindFirstOutOfDomain(char *output, int size)
{
    if (!output || size <= 0)
        return;
    output[0] = 0;
    // The sorted array is in name order only while its valid mark is set, so it has to be brought
    // up to date before it is read directly.
    Dvar_EnsureSorted();
    for (int i = 0; i < dvar_registry.count; ++i)
    {
        const DvarRecord *dvar = dvar_registry.sorted[i];
        if (!Dvar_ValueInDomain(dvar->type, dvar->current, dvar->domain))
        {
            I_CopyBounded(output, dvar->name, size);
            return;
        }
    }
}
