// The command tokeniser and the two argument stacks (console and server).
//
// Each stack holds up to eight nested levels of arguments in fixed pools; a
// level lives from its push to its matching pop, so a handler's arguments stay
// valid while it runs further lines (exec, vstr) that push levels of their own.
#include "universal/cmd.h"

#include "universal/com_print.h"
#include "universal/com_string.h"

namespace
{
constexpr CmdArgStack Cmd_EmptyStack()
{
    CmdArgStack stack{};
    stack.nesting = -1;
    return stack;
}
}  // namespace

constinit CmdArgStack cmd_consoleArgs = Cmd_EmptyStack();
constinit CmdArgStack cmd_serverArgs = Cmd_EmptyStack();

namespace
{
// Pushes refused because the stack already held eight levels.  Such a level
// holds no argument; it is always the innermost one, so it is dropped by the
// next pop.
int32_t cmd_refusedConsoleLevels;
int32_t cmd_refusedServerLevels;

int32_t &Cmd_RefusedLevels(const CmdArgStack *stack)
{
    return stack == &cmd_serverArgs ? cmd_refusedServerLevels : cmd_refusedConsoleLevels;
}

// Writes one byte at the pool position and advances it, never past the last
// usable byte: once the pool is full, the last byte is overwritten and every
// argument that begins later reads as the empty text.
void Cmd_PutPoolByte(CmdArgStack *stack, char c)
{
    if (!stack)
        return;  // only counting
    stack->textPool[stack->textPoolUsed] = c;
    if (stack->textPoolUsed < CMD_TEXT_POOL_LAST)
        ++stack->textPoolUsed;
}

// limit < 0: every free argument-table entry.
void Cmd_PushLevel(CmdArgStack *stack, const char *text, int limit)
{
    if (stack->nesting >= CMD_MAX_NESTING - 1 || Cmd_RefusedLevels(stack) > 0)
    {
        ++Cmd_RefusedLevels(stack);
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "command lines nested more than %i levels deep; line ignored\n",
                                CMD_MAX_NESTING);
        return;
    }

    const int level = ++stack->nesting;
    stack->levelText[level] = -stack->textPoolUsed;
    stack->argv[level] = &stack->argTable[stack->argTableUsed];

    // Never more entries than the table has left, whatever the caller asked;
    // a line whose arguments would not fit is refused, not cut short.
    const int freeEntries = CMD_MAX_ARGS - stack->argTableUsed;
    if (limit < 0 || limit > freeEntries)
    {
        const int wanted = limit < 0 ? CMD_MAX_ARGS + 1 : limit;
        if (Cmd_SplitTokens(text ? text : "", wanted, nullptr, nullptr) > freeEntries)
        {
            --stack->nesting;
            ++Cmd_RefusedLevels(stack);
            Com_PrintErrorToChannel(
                CON_CHANNEL_ERROR,
                "command line of more than %i arguments (the argument table is full); line ignored\n", freeEntries);
            return;
        }
        limit = freeEntries;
    }

    stack->argc[level] = Cmd_SplitTokens(text ? text : "", limit, stack->argv[level], stack);
    stack->argTableUsed += stack->argc[level];
    stack->levelText[level] += stack->textPoolUsed;
}

void Cmd_PopLevel(CmdArgStack *stack)
{
    if (Cmd_RefusedLevels(stack) > 0)
    {
        --Cmd_RefusedLevels(stack);
        return;
    }
    if (stack->nesting < 0)
        return;  // an unmatched pop: nothing to drop

    stack->argTableUsed -= stack->argc[stack->nesting];
    stack->textPoolUsed -= stack->levelText[stack->nesting];
    --stack->nesting;
}

int Cmd_LevelArgumentCount(const CmdArgStack *stack)
{
    if (stack->nesting < 0 || Cmd_RefusedLevels(stack) > 0)
        return 0;
    return stack->argc[stack->nesting];
}

const char *Cmd_LevelArgument(const CmdArgStack *stack, int n)
{
    if (n < 0 || n >= Cmd_LevelArgumentCount(stack))
        return "";
    return stack->argv[stack->nesting][n];
}

void Cmd_ResetStack(CmdArgStack *stack)
{
    stack->nesting = -1;
    stack->argTableUsed = 0;
    stack->textPoolUsed = 0;
    Cmd_RefusedLevels(stack) = 0;
}
}  // namespace

int Cmd_SplitTokens(const char *text, int maxArgs, const char **table, CmdArgStack *stack)
{
    if (maxArgs <= 0 || !text)
        return 0;

    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    int count = 0;
    int remaining = maxArgs;

    for (;;)
    {
        // Blanks and comments between arguments.
        for (;;)
        {
            while (*p && I_IsCommandBlank(*p))
                ++p;
            if (!*p)
                return count;
            if (p[0] == '/' && p[1] == '/')
                return count;
            if (p[0] == '/' && p[1] == '*')
            {
                p += 2;
                while (*p && !(p[0] == '*' && p[1] == '/'))
                    ++p;
                if (!*p)
                    return count;  // never closed: the rest is comment
                p += 2;
                continue;
            }
            break;
        }

        if (table)
            table[count] = &stack->textPool[stack->textPoolUsed];
        ++count;

        // The last argument the limit allows takes the rest of the text as it is.
        if (--remaining == 0)
        {
            while (*p)
                Cmd_PutPoolByte(stack, static_cast<char>(*p++));
            Cmd_PutPoolByte(stack, 0);
            return count;
        }

        if (*p == '"')
        {
            ++p;
            while (*p && *p != '"')
            {
                if (p[0] == '\\' && p[1] == '"')
                {
                    Cmd_PutPoolByte(stack, '"');
                    p += 2;
                    continue;
                }
                Cmd_PutPoolByte(stack, static_cast<char>(*p++));
            }
            Cmd_PutPoolByte(stack, 0);
            if (*p == '"')
                ++p;
            continue;
        }

        while (*p && !I_IsCommandBlank(*p) && !(p[0] == '/' && (p[1] == '/' || p[1] == '*')))
            Cmd_PutPoolByte(stack, static_cast<char>(*p++));
        Cmd_PutPoolByte(stack, 0);
    }
}

bool Cmd_TextOpensComment(const char *text)
{
    for (const char *c = text; c[0]; ++c)
    {
        if (c[0] == '/' && (c[1] == '/' || c[1] == '*'))
            return true;
    }
    return false;
}

// --- Console stack -------------------------------------------------------------

void Cmd_PushTokens(const char *text) { Cmd_PushLevel(&cmd_consoleArgs, text, -1); }

void Cmd_PushTokensLimited(const char *text, int maxArgs)
{
    Cmd_PushLevel(&cmd_consoleArgs, text, maxArgs < 0 ? 0 : maxArgs);
}

void Cmd_PopTokens() { Cmd_PopLevel(&cmd_consoleArgs); }

int Cmd_ArgumentCount() { return Cmd_LevelArgumentCount(&cmd_consoleArgs); }

const char *Cmd_Argument(int n) { return Cmd_LevelArgument(&cmd_consoleArgs, n); }

void Cmd_ConcatArguments(int start, char *buffer, int size)
{
    if (size <= 0)
        return;
    if (start < 0)
        start = 0;

    char *out = buffer;
    int room = size - 1;
    const int count = Cmd_ArgumentCount();
    for (int i = start; i < count && room > 0; ++i)
    {
        for (const char *c = Cmd_Argument(i); *c && room > 0; ++c)
        {
            *out++ = *c;
            --room;
        }
        if (room <= 1)
            break;
        if (i != count - 1)
        {
            *out++ = ' ';
            --room;
        }
    }
    *out = 0;
}

// --- Server stack ----------------------------------------------------------------

void Cmd_PushServerTokens(const char *text) { Cmd_PushLevel(&cmd_serverArgs, text, -1); }

void Cmd_PopServerTokens() { Cmd_PopLevel(&cmd_serverArgs); }

int Cmd_ServerArgumentCount() { return Cmd_LevelArgumentCount(&cmd_serverArgs); }

const char *Cmd_ServerArgument(int n) { return Cmd_LevelArgument(&cmd_serverArgs, n); }

void Cmd_CopyServerArgument(int n, char *buffer, int size) { I_CopyBounded(buffer, Cmd_ServerArgument(n), size); }

void Cmd_EchoServerArgs()
{
    const int count = Cmd_ServerArgumentCount();
    for (int i = 1; i < count; ++i)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "^3%s ", Cmd_ServerArgument(i));
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "\n");
}

void Cmd_ResetTokenStacks()
{
    Cmd_ResetStack(&cmd_consoleArgs);
    Cmd_ResetStack(&cmd_serverArgs);
}
