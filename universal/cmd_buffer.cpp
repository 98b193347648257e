// The command registry (console and server lists), line dispatch, the two
// command buffers and the basic commands cmdlist, exec, vstr and wait.
#include "universal/com_startup.h"
#include "universal/cmd.h"

#include "database/database.h"
#include "filesystem/filesystem.h"
#include "server/server.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <pthread.h>

CommandNode *cmd_functions;
CommandNode *cmd_serverFunctions;

namespace
{
char cbuf_data[CBUF_COUNT][CBUF_SIZE];

// A buffer's pending text starts at data, which moves forward over the lines
// already cut instead of the rest being moved down after every line; data
// plus maxSize is always the end of the buffer's storage.
char *Cbuf_Storage(const CmdTextBuffer *cbuf) { return cbuf_data[cbuf - cbuf_buffers]; }

// Moves the pending text back to the start of the storage, freeing the whole
// capacity.
void Cbuf_Compact(CmdTextBuffer *cbuf)
{
    char *storage = Cbuf_Storage(cbuf);
    if (cbuf->data == storage)
        return;
    std::memmove(storage, cbuf->data, static_cast<size_t>(cbuf->curSize));
    cbuf->data = storage;
    cbuf->maxSize = CBUF_SIZE;
}

// Drops the used bytes of a cut line from the front of the pending text.
void Cbuf_Consume(CmdTextBuffer *cbuf, int used)
{
    cbuf->curSize -= used;
    if (cbuf->curSize == 0)
    {
        cbuf->data = Cbuf_Storage(cbuf);
        cbuf->maxSize = CBUF_SIZE;
        return;
    }
    cbuf->data += used;
    cbuf->maxSize -= used;
}

int Cmd_LineEnd(const char *text, int length);
int Cmd_TakeLine(const char *text, int length, int end, char *line);

// Running a buffer takes the lock once per stretch of lines, not once per
// line: under the lock the front of the pending text is copied here, and the
// running thread cuts whole lines from the copy without the lock.  The copied
// bytes stay in the buffer (so its capacity is counted as before) until the
// lines cut from them are dropped, under the lock, when the copy is used up,
// when a wait stops the run, when the run ends, or when the running thread
// inserts text in front (that text must run next) or starts a nested run.
// Text another thread inserts meanwhile goes behind the copied bytes: it runs
// as if it had come a moment later.
constexpr int CBUF_STASH_SIZE = 1024;
struct CbufStash
{
    char text[CBUF_STASH_SIZE];
    int32_t length;   // bytes copied from the front of the buffer; 0: none
    int32_t run;      // bytes of them cut off as lines so far
    pthread_t owner;  // the thread running the buffer
};
CbufStash cbuf_stashes[CBUF_COUNT];

// Under the lock: drops the lines cut from the copy from the buffer and
// forgets the copy.
void Cbuf_EndStash(CmdTextBuffer *cbuf, CbufStash *stash)
{
    int used = stash->run < cbuf->curSize ? stash->run : cbuf->curSize;
    if (used > 0)
        Cbuf_Consume(cbuf, used);
    stash->length = 0;
    stash->run = 0;
}

// Under the lock: copies the front of the buffer's pending text.
void Cbuf_FillStash(const CmdTextBuffer *cbuf, CbufStash *stash)
{
    stash->length = cbuf->curSize < CBUF_STASH_SIZE ? cbuf->curSize : CBUF_STASH_SIZE;
    stash->run = 0;
    stash->owner = pthread_self();
    std::memcpy(stash->text, cbuf->data, static_cast<size_t>(stash->length));
}

// The running thread, no lock: cuts the next line off the copy; false when
// the copy holds no whole line (the rest of the line, or its separator, lies
// beyond the copy or has yet to come).
bool Cbuf_CutStashedLine(CbufStash *stash, char *line)
{
    const char *text = stash->text + stash->run;
    const int remaining = stash->length - stash->run;
    if (remaining <= 0)
        return false;
    const int end = Cmd_LineEnd(text, remaining);
    if (end == remaining)
        return false;
    stash->run += Cmd_TakeLine(text, remaining, end, line);
    return true;
}

// Ends the copy of a run however the run ends, an error unwinding out of a
// line included: the lines cut are gone from the buffer, as they would be
// had each been cut from it directly.
struct CbufStashScope
{
    CbufStashScope(CmdTextBuffer *buffer, CbufStash *copy) : cbuf(buffer), stash(copy) {}
    ~CbufStashScope();
    CmdTextBuffer *cbuf;
    CbufStash *stash;
    CbufStashScope(const CbufStashScope &) = delete;
    CbufStashScope &operator=(const CbufStashScope &) = delete;
};
}  // namespace

CmdTextBuffer cbuf_buffers[CBUF_COUNT] = {
    {cbuf_data[0], CBUF_SIZE, 0},
    {cbuf_data[1], CBUF_SIZE, 0},
};
int32_t cmd_waitCount;

namespace
{
// Runs of Cbuf_RunBuffer in progress, and the vstr expansions made during the
// outermost one.
int32_t cbuf_runDepth;
int32_t cbuf_vstrExpansions;

CommandNode cmd_listNode;
CommandNode cmd_execNode;
CommandNode cmd_vstrNode;
CommandNode cmd_waitNode;

// Pops the level its constructor pushed, also when an error unwinds out of
// the command.
struct ConsoleTokenLevel
{
    explicit ConsoleTokenLevel(const char *text) { Cmd_PushTokens(text); }
    ~ConsoleTokenLevel() { Cmd_PopTokens(); }
    ConsoleTokenLevel(const ConsoleTokenLevel &) = delete;
    ConsoleTokenLevel &operator=(const ConsoleTokenLevel &) = delete;
};

struct ServerTokenLevel
{
    explicit ServerTokenLevel(const char *text) { Cmd_PushServerTokens(text); }
    ~ServerTokenLevel() { Cmd_PopServerTokens(); }
    ServerTokenLevel(const ServerTokenLevel &) = delete;
    ServerTokenLevel &operator=(const ServerTokenLevel &) = delete;
};

struct CbufLock
{
    CbufLock() { Sys_AcquireLock(CRITSECT_CBUF); }
    ~CbufLock() { Sys_ReleaseLock(CRITSECT_CBUF); }
    CbufLock(const CbufLock &) = delete;
    CbufLock &operator=(const CbufLock &) = delete;
};

struct CbufRunScope
{
    CbufRunScope()
    {
        if (cbuf_runDepth++ == 0)
            cbuf_vstrExpansions = 0;
    }
    ~CbufRunScope() { --cbuf_runDepth; }
    CbufRunScope(const CbufRunScope &) = delete;
    CbufRunScope &operator=(const CbufRunScope &) = delete;
};

CbufStashScope::~CbufStashScope()
{
    CbufLock lock;
    Cbuf_EndStash(cbuf, stash);
}

struct HeapBlock
{
    void *address;
    ~HeapBlock()
    {
        if (address)
            Z_FreeBlock(address);
    }
};

// Exact-name search (registration and deletion).
CommandNode **Cmd_FindLinkExact(CommandNode **head, const char *name)
{
    for (CommandNode **link = head; *link; link = &(*link)->next)
    {
        if (!std::strcmp((*link)->name, name))
            return link;
    }
    return nullptr;
}

// Case-insensitive search for dispatch; a node found moves to the front.
CommandNode *Cmd_FindAndPromote(CommandNode **head, const char *name)
{
    for (CommandNode **link = head; *link; link = &(*link)->next)
    {
        CommandNode *node = *link;
        if (!I_CompareCaseless(node->name, name))
        {
            *link = node->next;
            node->next = *head;
            *head = node;
            return node;
        }
    }
    return nullptr;
}

void Cmd_AddToList(CommandNode **head, const char *name, CommandFunction function, CommandNode *node,
                   const char *duplicateFormat)
{
    if (Cmd_FindLinkExact(head, name))
    {
        if (function)
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, duplicateFormat, name);
        return;
    }
    node->name = name;
    node->function = function;
    node->next = *head;
    *head = node;
}

// Runs argument 0 of the innermost server level through the server list.
void Cmd_DispatchServerTokens()
{
    if (Cmd_ServerArgumentCount() == 0)
        return;
    CommandNode *node = Cmd_FindAndPromote(&cmd_serverFunctions, Cmd_ServerArgument(0));
    if (node && node->function)
        node->function();
}

// The end of the line at the start of text: the index of its separator, or
// length when there is none.
int Cmd_LineEnd(const char *text, int length)
{
    // The first separator, found sixteen bytes at a time
    // among the bytes that can end a line or change the quoting; a quote
    // toggles the quoting and a ';' inside quotes is part of the line.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    bool quoted = false;
    int end = 0;
    for (;;)
    {
        for (; end + 16 <= length; end += 16)
        {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + end));
            const __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, semicolon)),
                             _mm_or_si128(_mm_cmpeq_epi8(chunk, newline), _mm_cmpeq_epi8(chunk, carriageReturn)));
            if (const int mask = _mm_movemask_epi8(hits))
            {
                end += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
        }
        for (; end < length; ++end)
        {
            const char c = text[end];
            if (c == '"' || c == ';' || c == '\n' || c == '\r')
                break;
        }
        if (end == length)
            break;
        const char c = text[end];
        if (c == '"')
            quoted = !quoted;
        else if (c != ';' || !quoted)
            break;
        ++end;
    }
    return end;
}

// Copies the line of text that ends at end (Cmd_LineEnd) into line and returns
// the bytes it takes, its separator included.
int Cmd_TakeLine(const char *text, int length, int end, char *line)
{
    int copied = end;
    if (copied > CMD_MAX_LINE - 1)
    {
        copied = CMD_MAX_LINE - 1;
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "command line of %i characters cut to %i\n", end, copied);
    }
    std::memcpy(line, text, static_cast<size_t>(copied));
    line[copied] = 0;

    return end < length ? end + 1 : end;
}

// Cuts the next line off text (length bytes, not necessarily terminated) into
// line (CMD_MAX_LINE bytes).  A line ends at a ';' outside double quotes, at
// any '\n' or '\r', or at the end.  Returns the bytes consumed: the line and
// its separator.  A line longer than CMD_MAX_LINE - 1 characters is cut, and
// the rest of it up to its separator is dropped with a warning, so that its
// tail never runs as a command of its own.
int Cmd_CutLine(const char *text, int length, char *line)
{
    return Cmd_TakeLine(text, length, Cmd_LineEnd(text, length), line);
}

// Reads up to count blank-separated words of line; missing words are empty.
void Cmd_ReadWords(const char *line, char (*words)[CMD_MAX_LINE], int count)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(line);
    for (int w = 0; w < count; ++w)
    {
        while (*p && I_IsCommandBlank(*p))
            ++p;
        int length = 0;
        while (*p && !I_IsCommandBlank(*p) && length < CMD_MAX_LINE - 1)
            words[w][length++] = static_cast<char>(*p++);
        words[w][length] = 0;
    }
}

bool Cmd_IsWhiteListed(const char *const *const *whiteLists, const char *name)
{
    for (const char *const *const *list = whiteLists; *list; ++list)
    {
        for (const char *const *entry = *list; *entry; ++entry)
        {
            if (!I_CompareCaseless(*entry, name))
                return true;
        }
    }
    return false;
}

void Cmd_ExecuteWhiteListedLine(const char *line, const char *const *const *whiteLists)
{
    static char words[3][CMD_MAX_LINE];
    Cmd_ReadWords(line, words, 3);
    if (!words[0][0] || !words[1][0] || !words[2][0] || I_CompareCaseless(words[0], "set"))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "did not execute command %s from - not a Dvar set\n", words[0]);
        return;
    }
    if (!Cmd_IsWhiteListed(whiteLists, words[1]))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "did not set dvar %s not in white-list\n", words[1]);
        return;
    }
    Cmd_ExecuteLine(line);
}

bool Cbuf_IsValidBuffer(int buffer, const char *caller)
{
    if (buffer >= 0 && buffer < CBUF_COUNT)
        return true;
    Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "%s: no command buffer %i\n", caller, buffer);
    return false;
}
}  // namespace

// --- Registry --------------------------------------------------------------------

void Cmd_AddCommand(const char *name, CommandFunction function, CommandNode *node)
{
    Cmd_AddToList(&cmd_functions, name, function, node, "Cmd_AddCommand: %s already defined\n");
}

void Cmd_AddServerCommand(const char *name, CommandFunction function, CommandNode *node)
{
    Cmd_AddToList(&cmd_serverFunctions, name, function, node, "Cmd_AddServerCommand: %s already defined\n");
}

void Cmd_DeleteCommand(const char *name)
{
    if (CommandNode **link = Cmd_FindLinkExact(&cmd_functions, name))
        *link = (*link)->next;
}

CommandNode *Cmd_FindCommand(const char *name)
{
    CommandNode **link = Cmd_FindLinkExact(&cmd_functions, name);
    return link ? *link : nullptr;
}

void Cmd_ForEachCommandName(void (*callback)(const char *name))
{
    for (CommandNode *node = cmd_functions; node; node = node->next)
        callback(node->name);
}

void Cmd_SetCompletion(const char *name, const char *folder, const char *extension)
{
    CommandNode *node = Cmd_FindCommand(name);
    if (!node)
        return;
    node->completionFolder = folder;
    node->completionExtension = extension;
}

char **Cmd_CompleteFileArgument(const char *name, int *countOut, int extra)
{
    *countOut = 0;
    const CommandNode *node = Cmd_FindCommand(name);
    if (!node || !node->completionFolder || !node->completionExtension)
        return nullptr;
    return FS_ListFilesByExtension(node->completionFolder, node->completionExtension, extra != 0, countOut);
}

void Cmd_ClearLists()
{
    cmd_functions = nullptr;
    cmd_serverFunctions = nullptr;
}

void Cmd_EmptyCommand() {}

// --- Running lines -----------------------------------------------------------------

void Cmd_ExecuteLine(const char *text)
{
    ConsoleTokenLevel level(text);
    if (Cmd_ArgumentCount() == 0)
        return;

    const CommandNode *node = Cmd_FindAndPromote(&cmd_functions, Cmd_Argument(0));
    if (node && node->function)
    {
        if (node->function != Cmd_EmptyCommand)
        {
            node->function();
            return;
        }
        // A server command: its real handler reads the server stack.
        SV_RunPendingGameFrame();
        ServerTokenLevel serverLevel(text);
        Cmd_DispatchServerTokens();
        return;
    }

    // Unknown commands are ignored silently.
    if (!Dvar_ConsoleCommand() && Dvar_GetBool(com_svRunning))
        SV_GameConsoleCommand();
}

void Cmd_ExecuteRemoteLine(const char *text) { Cmd_ExecuteLine(text); }

void Cmd_ExecuteServerCommandLine(const char *text)
{
    ServerTokenLevel serverLevel(text);
    Cmd_DispatchServerTokens();
}

void Cmd_ExecuteFiltered(const char *text, const char *const *const *whiteLists)
{
    if (!text || !text[0])
        return;

    char line[CMD_MAX_LINE];
    int remaining = static_cast<int>(std::strlen(text));
    while (remaining > 0)
    {
        const int used = Cmd_CutLine(text, remaining, line);
        text += used;
        remaining -= used;
        if (whiteLists)
            Cmd_ExecuteWhiteListedLine(line, whiteLists);
        else
            Cmd_ExecuteLine(line);
    }
}

void Cmd_ExecuteText(const char *text) { Cmd_ExecuteFiltered(text, nullptr); }

void Cmd_ExecuteTextWhiteListed(const char *text, const char *const *const *whiteLists)
{
    Cmd_ExecuteFiltered(text, whiteLists);
}

int Cmd_ExecFromDisk(const char *name)
{
    void *fileBuffer = nullptr;
    const int length = FS_ReadFile(name, &fileBuffer);
    if (length < 0 || !fileBuffer)
        return 0;

    HeapBlock copy{Z_Malloc(length + 1)};
    std::memcpy(copy.address, fileBuffer, static_cast<size_t>(length));
    static_cast<char *>(copy.address)[length] = 0;
    FS_FreeFileBuffer(fileBuffer);

    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "execing %s from disk\n", name);
    Cmd_ExecuteText(static_cast<const char *>(copy.address));
    return 1;
}

// --- Basic commands ----------------------------------------------------------------

void Cmd_List_f()
{
    const char *filter = Cmd_ArgumentCount() > 1 ? Cmd_Argument(1) : nullptr;
    int printed = 0;
    for (const CommandNode *node = cmd_functions; node; node = node->next)
    {
        if (filter && !Com_FilterMatch(filter, node->name, false))
            continue;
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", node->name);
        ++printed;
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%i commands\n", printed);
}

void Cmd_Exec_f()
{
    if (Cmd_ArgumentCount() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "exec <filename> : execute a script file\n");
        return;
    }

    // The file's lines need a level of their own; a file that runs itself
    // stops here instead of nesting without end.
    if (cmd_consoleArgs.nesting >= CMD_MAX_NESTING - 1)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "couldn't exec %s: script files nested too deeply\n",
                                Cmd_Argument(1));
        return;
    }

    char name[64];
    I_CopyBounded(name, Cmd_Argument(1), sizeof(name));
    Com_DefaultExtension(name, sizeof(name), ".cfg");

    // The configuration the server writes is always read from disk.
    if (!I_CompareCaseless(Com_FileNameOf(name), "config_mp.cfg"))
    {
        Cmd_ExecFromDisk(name);
        return;
    }

    if (Com_UsingFastFiles() && DB_LocalizedCodeZoneLoaded())
    {
        const XAssetHeader header = DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, name, false);
        if (header.rawfile && header.rawfile->buffer)
        {
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "execing %s from fastfile\n", name);
            Cmd_ExecuteText(header.rawfile->buffer);
            return;
        }
    }

    if (!Cmd_ExecFromDisk(name))
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "couldn't exec %s\n", Cmd_Argument(1));
}

void Cmd_Vstr_f()
{
    if (Cmd_ArgumentCount() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "vstr <variablename> : execute a variable command\n");
        return;
    }

    const DvarRecord *dvar = Dvar_Lookup(Cmd_Argument(1));  // by name: the console command names it
    if (!dvar)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s doesn't exist\n", Cmd_Argument(1));
        return;
    }
    if (dvar->type != DVAR_TYPE_STRING && dvar->type != DVAR_TYPE_ENUM)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s is not a string-based dvar\n", Cmd_Argument(1));
        return;
    }

    // A dvar whose text runs vstr again (directly or through others) would
    // keep the buffer busy for ever; such a loop needs a wait to go on.
    if (cbuf_runDepth > 0 && ++cbuf_vstrExpansions > CBUF_MAX_VSTR_PER_RUN)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "vstr %s: more than %i vstr commands in one frame, stopped\n",
                                Cmd_Argument(1), CBUF_MAX_VSTR_PER_RUN);
        return;
    }

    Cbuf_InsertText(0, Dvar_CurrentText(dvar));
}

void Cmd_Wait_f()
{
    if (Cmd_ArgumentCount() != 2)
    {
        cmd_waitCount = 1;
        return;
    }
    // A count below 1 waits for nothing: a negative count would never run
    // down and would stop the buffer for good.
    long count = std::strtol(Cmd_Argument(1), nullptr, 10);
    if (count < 0)
        count = 0;
    if (count > INT32_MAX)
        count = INT32_MAX;
    cmd_waitCount = static_cast<int32_t>(count);
}

void Cmd_Startup()
{
    Cmd_ResetTokenStacks();
    Cmd_AddCommand("cmdlist", Cmd_List_f, &cmd_listNode);
    Cmd_AddCommand("exec", Cmd_Exec_f, &cmd_execNode);
    Cmd_AddCommand("vstr", Cmd_Vstr_f, &cmd_vstrNode);
    Cmd_AddCommand("wait", Cmd_Wait_f, &cmd_waitNode);
}

// --- Command buffers ---------------------------------------------------------------

void Cbuf_Startup()
{
    CbufLock lock;
    for (int i = 0; i < CBUF_COUNT; ++i)
    {
        cbuf_buffers[i].data = cbuf_data[i];
        cbuf_buffers[i].maxSize = CBUF_SIZE;
        cbuf_buffers[i].curSize = 0;
        cbuf_stashes[i].length = 0;
        cbuf_stashes[i].run = 0;
    }
}

void Cbuf_AddText(int buffer, const char *text)
{
    if (!text)
        return;
    // The buffer is the caller's choice alone: text that came from a client
    // or a script must not move itself into the console's buffer.
    if (!Cbuf_IsValidBuffer(buffer, "Cbuf_AddText"))
        return;

    CbufLock lock;
    CmdTextBuffer *cbuf = &cbuf_buffers[buffer];
    const size_t length = std::strlen(text);
    // One byte stays free for the terminator copied along.
    if (length >= static_cast<size_t>(cbuf->maxSize - cbuf->curSize))
        Cbuf_Compact(cbuf);
    if (length >= static_cast<size_t>(cbuf->maxSize - cbuf->curSize))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Cbuf_AddText: overflow\n");
        return;
    }
    std::memcpy(cbuf->data + cbuf->curSize, text, length + 1);
    cbuf->curSize += static_cast<int32_t>(length);
}

void Cbuf_InsertText(int buffer, const char *text)
{
    if (!text || !Cbuf_IsValidBuffer(buffer, "Cbuf_InsertText"))
        return;

    CbufLock lock;
    CmdTextBuffer *cbuf = &cbuf_buffers[buffer];
    CbufStash *stash = &cbuf_stashes[buffer];
    const size_t length = std::strlen(text);
    if (length + 1 > static_cast<size_t>(CBUF_SIZE - cbuf->curSize))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "Cbuf_InsertText overflowed\n");
        return;
    }
    if (stash->length > 0)
    {
        if (pthread_equal(stash->owner, pthread_self()))
        {
            // A line being run inserts: its text runs next, before the lines
            // copied but not yet cut.
            Cbuf_EndStash(cbuf, stash);
        }
        else
        {
            // Another thread: behind the bytes the running thread has copied.
            Cbuf_Compact(cbuf);
            char *at = cbuf->data + stash->length;
            std::memmove(at + length + 1, at, static_cast<size_t>(cbuf->curSize - stash->length));
            std::memcpy(at, text, length);
            at[length] = '\n';
            cbuf->curSize += static_cast<int32_t>(length + 1);
            return;
        }
    }
    if (length + 1 <= static_cast<size_t>(cbuf->data - Cbuf_Storage(cbuf)))
    {
        // Room in front of the pending text, left by the lines already cut.
        cbuf->data -= length + 1;
        cbuf->maxSize += static_cast<int32_t>(length + 1);
    }
    else
    {
        Cbuf_Compact(cbuf);
        std::memmove(cbuf->data + length + 1, cbuf->data, static_cast<size_t>(cbuf->curSize));
    }
    std::memcpy(cbuf->data, text, length);
    cbuf->data[length] = '\n';
    cbuf->curSize += static_cast<int32_t>(length + 1);
}

namespace
{
// The lines of a buffer whose stash has just been ended, up to its end or a
// wait.
void Cbuf_RunLines(CmdTextBuffer *cbuf, CbufStash *stash)
{
    CbufStashScope stashScope(cbuf, stash);
    char line[CMD_MAX_LINE];
    for (;;)
    {
        if (cmd_waitCount || !Cbuf_CutStashedLine(stash, line))
        {
            CbufLock lock;
            Cbuf_EndStash(cbuf, stash);
            if (!cbuf->curSize)
                break;
            if (cmd_waitCount)
            {
                --cmd_waitCount;
                break;
            }
            Cbuf_FillStash(cbuf, stash);
            if (!Cbuf_CutStashedLine(stash, line))
            {
                // A line longer than the copy, or the last one without a
                // separator: cut from the buffer itself.
                stash->length = 0;
                Cbuf_Consume(cbuf, Cmd_CutLine(cbuf->data, cbuf->curSize, line));
            }
        }
        // The lock is free while the line runs, so the command may queue text.
        Cmd_ExecuteLine(line);
    }
}
}  // namespace

void Cbuf_RunBuffer(int buffer)
{
    if (!Cbuf_IsValidBuffer(buffer, "Cbuf_RunBuffer"))
        return;

    CbufRunScope run;
    CmdTextBuffer *cbuf = &cbuf_buffers[buffer];
    CbufStash *stash = &cbuf_stashes[buffer];
    bool linesWait;
    bool serverTextWaits;
    {
        // A run started by a line of another run of this buffer goes on from
        // the line after that one.
        CbufLock lock;
        Cbuf_EndStash(cbuf, stash);
        linesWait = cbuf->curSize != 0;
        serverTextWaits = cbuf_buffers[1].curSize != 0;
    }
    // Nearly every frame finds both buffers empty: then one look under the
    // lock is all (text that another thread adds after it runs next frame,
    // as if it had come a moment later).
    if (linesWait)
        Cbuf_RunLines(cbuf, stash);
    if (linesWait || serverTextWaits)
        Cbuf_RunServerCommandText();
}

void Cbuf_RunServerCommandText()
{
    CmdTextBuffer *cbuf = &cbuf_buffers[1];
    char line[CMD_MAX_LINE];
    for (;;)
    {
        {
            CbufLock lock;
            if (!cbuf->curSize)
                break;
            Cbuf_Consume(cbuf, Cmd_CutLine(cbuf->data, cbuf->curSize, line));
        }
        SV_RunPendingGameFrame();
        ServerTokenLevel serverLevel(line);
        Cmd_DispatchServerTokens();
    }
}
