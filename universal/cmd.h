// Commands: the tokeniser and the two argument stacks, the command registry
// (console and server lists) and the two command buffers.
//
// Handlers take no parameters: while a line runs, its arguments sit on the
// innermost level of the console stack (Cmd_ArgumentCount, Cmd_Argument) or,
// for server commands, of the server stack (Cmd_ServerArgumentCount,
// Cmd_ServerArgument).
#pragma once

#include "universal/base.h"

// --- Argument stacks -----------------------------------------------------------

constexpr int CMD_MAX_NESTING = 8;        // levels of one stack
constexpr int CMD_MAX_ARGS = 512;         // argument-table entries of one stack
constexpr int CMD_TEXT_POOL_SIZE = 8192;  // argument text bytes of one stack
constexpr int CMD_TEXT_POOL_LAST = 8190;  // the text pool never advances past this byte
constexpr int CMD_MAX_LINE = 4096;        // one command line, terminator included

struct CmdArgStack
{
    int32_t nesting;                     // innermost level; -1 when empty
    int32_t argc[CMD_MAX_NESTING];       // argument count of each level
    const char **argv[CMD_MAX_NESTING];  // first argTable entry of each level
    int32_t levelText[CMD_MAX_NESTING];  // text-pool bytes each level occupies
    const char *argTable[CMD_MAX_ARGS];  // shared by all levels, innermost last
    int32_t argTableUsed;
    char textPool[CMD_TEXT_POOL_SIZE];  // shared by all levels, innermost last
    int32_t textPoolUsed;               // never above CMD_TEXT_POOL_LAST
};
static_assert(sizeof(CmdArgStack) == 4 + 3 * 4 * CMD_MAX_NESTING + 4 * CMD_MAX_ARGS + 4 + CMD_TEXT_POOL_SIZE + 4);

// The console stack and the server stack.
extern CmdArgStack cmd_consoleArgs;
extern CmdArgStack cmd_serverArgs;

// Console stack.  Every push must be matched by one pop in the same function.
// A push beyond the eighth level is refused with an error line: it still
// counts as a level (so its pop matches) but holds no argument.
void Cmd_PushTokens(const char *text);
void Cmd_PushTokensLimited(const char *text, int maxArgs);
void Cmd_PopTokens();
int Cmd_ArgumentCount();
// Argument n of the innermost level ("" when n is not below the count or no
// level is pushed).
const char *Cmd_Argument(int n);
// Joins arguments start..argc-1 with single blanks into buffer (size bytes,
// always terminated).
void Cmd_ConcatArguments(int start, char *buffer, int size);

// Server stack.
void Cmd_PushServerTokens(const char *text);
void Cmd_PopServerTokens();
int Cmd_ServerArgumentCount();
const char *Cmd_ServerArgument(int n);
void Cmd_CopyServerArgument(int n, char *buffer, int size);
// Prints arguments 1.. of the innermost server level, "^3%s " each, then "\n".
void Cmd_EchoServerArgs();

// Empties both stacks (error recovery: an unwind skips the pops).
void Cmd_ResetTokenStacks();
// The tokeniser: splits text into at most maxArgs arguments, writing their
// pointers into table and their texts into the stack's text pool.  Returns
// the argument count.  maxArgs <= 0 yields no argument.
// With table and stack null it only counts the arguments.
int Cmd_SplitTokens(const char *text, int maxArgs, const char **table, CmdArgStack *stack);
// True when text holds "//" or "/*": the tokeniser ends an unquoted word
// there, so a value holding one (an address such as "http://host/") must be
// passed on between double quotes to arrive whole.
bool Cmd_TextOpensComment(const char *text);

// --- Command registry --------------------------------------------------------

typedef void (*CommandFunction)();

// Caller-owned (normally a static next to the handler); never freed here.
struct CommandNode
{
    CommandNode *next;
    const char *name;              // not copied
    const char *completionFolder;  // set by Cmd_SetCompletion
    const char *completionExtension;
    CommandFunction function;  // null: the name falls through to dvars
};
static_assert(sizeof(CommandNode) == 20);

extern CommandNode *cmd_functions;        // the console-command list
extern CommandNode *cmd_serverFunctions;  // the server-command list

// Adds a console command at the head of the list.  A name already present
// (case-sensitive) leaves everything unchanged; with a non-null function
// "Cmd_AddCommand: %s already defined\n" is printed.
void Cmd_AddCommand(const char *name, CommandFunction function, CommandNode *node);
void Cmd_AddServerCommand(const char *name, CommandFunction function, CommandNode *node);
void Cmd_DeleteCommand(const char *name);
CommandNode *Cmd_FindCommand(const char *name);
void Cmd_ForEachCommandName(void (*callback)(const char *name));
void Cmd_SetCompletion(const char *name, const char *folder, const char *extension);
// The files that complete the command's argument, or null (count 0).
char **Cmd_CompleteFileArgument(const char *name, int *countOut, int extra);
void Cmd_ClearLists();
// The console-list placeholder of a server command.
void Cmd_EmptyCommand();

// --- Running lines -------------------------------------------------------------

// Runs one line: console command, server command, dvar, game command.
void Cmd_ExecuteLine(const char *text);
void Cmd_ExecuteRemoteLine(const char *text);
// Runs one line through the server-command list only.
void Cmd_ExecuteServerCommandLine(const char *text);
// Splits text into lines and runs each at once.  whiteLists: null, or an
// array of null-terminated name arrays ended by a null entry; with lists only
// "set" lines of listed dvars run.
void Cmd_ExecuteFiltered(const char *text, const char *const *const *whiteLists);
void Cmd_ExecuteText(const char *text);
void Cmd_ExecuteTextWhiteListed(const char *text, const char *const *const *whiteLists);
// Reads a file with FS_ReadFile and runs it; 1 when the file was read.
int Cmd_ExecFromDisk(const char *name);

// Registers cmdlist, exec, vstr and wait and empties the token stacks.
void Cmd_Startup();

void Cmd_List_f();
void Cmd_Exec_f();
void Cmd_Vstr_f();
void Cmd_Wait_f();

// --- Command buffers -----------------------------------------------------------

constexpr int CBUF_COUNT = 2;  // 0 console text, 1 server-command text
constexpr int CBUF_SIZE = 65536;

struct CmdTextBuffer
{
    char *data;  // not terminated; curSize gives the length
    int32_t maxSize;
    int32_t curSize;
};

extern CmdTextBuffer cbuf_buffers[CBUF_COUNT];
// Shared by both buffers: runs of a non-empty buffer 0 left to skip.
extern int32_t cmd_waitCount;
// A vstr whose text runs vstr again would loop without end inside one run of
// the buffer; at most this many vstr expansions happen per run of buffer 0.
constexpr int CBUF_MAX_VSTR_PER_RUN = 4096;

// All four take lock 39 (CRITSECT_CBUF).
void Cbuf_Startup();
void Cbuf_AddText(int buffer, const char *text);
void Cbuf_InsertText(int buffer, const char *text);
void Cbuf_RunBuffer(int buffer);
// Runs buffer 1 through the server-command list; main thread, no lock.
void Cbuf_RunServerCommandText();
