// The tokenizer and its parse sessions.  All storage is static: the token
// text lives in the current record and is handed out as a pointer.
#include "universal/com_parse.h"

#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/sys_main.h"
#include "universal/sys_thread.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Splits text into tokens by moving a cursor the caller owns, and sets that cursor to null once
// the text is used up. The main thread and the parser thread have separate states, and a state
// holds a stack of records with the token, line number and reading modes of a parse session. The
// read functions go through Com_Tokenize, which overwrites the record's token, so callers must
// copy text they want to keep past the next read. Before reading, the tokenizer notes where it
// started, which lets UngetToken make the next read go back. Sessions are begun and ended in
// pairs, and modes set in one do not reach another.
ThreadParseState com_parseStates[2];

ThreadParseState *Com_ParseState()
{
    if (Sys_OnMainThread())
        return &com_parseStates[0];
    if (Sys_OnParserThread())
        return &com_parseStates[1];
    // Only two threads own a parser state; any other caller is a program fault.
    Sys_Error("the text parser was called from a thread without a parse state");
}

// Record 0 serves calls made outside a session. Sessions use records 1 to PARSE_MAX_SESSIONS, so
// the array needs one more entry than that limit.
ParseRecord *Com_CurrentRecord(ThreadParseState *state) { return &state->records[state->depth]; }

// A fresh record splits at blanks only, until the caller changes the mode. The name is kept as a
// pointer, so it must stay valid for as long as messages may print it.
void Com_ResetRecord(ParseRecord *record, const char *name)
{
    record->token[0] = 0;
    record->line = 1;
    record->ungetPending = 0;
    record->spaceDelimited = 1;
    record->keepQuotes = 0;
    record->csvMode = 0;
    record->signedNumbers = 0;
    record->errorPrefix = "";
    record->warningPrefix = "";
    record->backupLine = 0;
    record->backupCursor = nullptr;
    record->name = name;
}

// Appends to the token within its 1,023 characters; the rest is dropped.
struct TokenWriter
{
    char *token;
    int length = 0;
    void Add(char c)
    {
        // One byte is held back for the terminator that Finish writes. Callers move their own
        // position regardless, so an overlong token is still consumed whole.
        if (length < PARSE_TOKEN_SIZE - 1)
            token[length++] = c;
    }
    void Finish() { token[length] = 0; }
};

// Reads one comma-separated field. The comma after it is consumed but a line feed is not, so a
// read limited to the line sees the break next and returns an empty token. An empty field in the
// middle, as in a,,b, also gives an empty token, but the cursor stays non-null.
const char *Com_TokenizeCsv(ThreadParseState *state, ParseRecord *record, const char **cursor, bool allowLineBreaks)
{
    const char *p = *cursor;
    if (*p == '\n' || *p == '\r')
    {
        if (!allowLineBreaks)
            return record->token;
        while (*p == '\n' || *p == '\r')
            p++;
    }
    state->prevTokenStart = state->lastTokenStart;
    state->lastTokenStart = p;

    TokenWriter out{record->token};
    while (*p && *p != ',' && *p != '\n')
    {
        if (*p == '\r')
        {
            p++;
            continue;
        }
        // Quotes may open anywhere in a field and protect commas and line feeds. A doubled quote
        // stands for one quote character, so "b ""c""" yields b "c".
        if (*p == '"')
        {
            p++;
            while (*p)
            {
                if (*p == '"')
                {
                    if (p[1] != '"')
                    {
                        p++;
                        break;
                    }
                    out.Add('"');
                    p += 2;
                    continue;
                }
                if (*p != '\r')
                    out.Add(*p);
                p++;
            }
            continue;
        }
        out.Add(*p++);
    }
    out.Finish();

    if (*p == ',')
        p++;
    // An empty last field (after a final comma, or of an empty text) is the
    // end of the data; a field ended by a line feed never is.
    if (!out.length && !*p)
    {
        *cursor = nullptr;
        return record->token;
    }
    *cursor = p;
    return record->token;
}

const char *Com_Tokenize(const char **cursor, bool allowLineBreaks)
{
    ThreadParseState *state = Com_ParseState();
    ParseRecord *record = Com_CurrentRecord(state);
    // Clearing the token first means the early returns below hand out an empty string.
    record->token[0] = 0;
    if (!*cursor)
        return record->token;
    // This is the point a pending unget returns to. It lies before any blanks and comments, so the
    // line number is saved with it and their line breaks are not counted twice.
    record->backupLine = record->line;
    record->backupCursor = *cursor;
    if (record->csvMode)
        return Com_TokenizeCsv(state, record, cursor, allowLineBreaks);

    const char *p = *cursor;
    const int startLine = record->line;
    bool lineBreak = false;
    for (;;)
    {
        // The terminator has to count as a blank: the end of the text is detected inside this
        // loop, and the blank-delimited loop further down stops on it.
        while (I_IsParseBlank(*p))
        {
            if (!*p)
            {
                *cursor = nullptr;
                return record->token;
            }
            if (*p == '\n')
            {
                record->line++;
                lineBreak = true;
            }
            p++;
        }
        if (lineBreak && !allowLineBreaks)
        {
            // The cursor has not been moved, so the line count is put back to match it. Repeated
            // reads on this line keep returning an empty token until a read that may cross the
            // break.
            record->line = startLine;
            return record->token;
        }
        if (p[0] == '/' && p[1] == '/')
        {
            // Stops at the line feed without consuming it, so the blank loop counts the line and
            // notices the break.
            while (*p && *p != '\n')
                p++;
            continue;
        }
        if (p[0] == '/' && p[1] == '*')
        {
            // The search for the closing pair starts at the opening slash, so
            // "/*/" is a whole comment.
            while (*p && !(p[0] == '*' && p[1] == '/'))
            {
                // The line is counted but lineBreak is not set, so a token that follows a
                // multi-line comment still belongs to the line where the comment began.
                if (*p == '\n')
                    record->line++;
                p++;
            }
            if (*p)
                p += 2;
            continue;
        }
        break;
    }

    // Updated only when a token really starts, so reads that end at a line break or the end of the
    // text leave both pointers alone.
    state->prevTokenStart = state->lastTokenStart;
    state->lastTokenStart = p;
    TokenWriter out{record->token};
    char c = *p;

    if (c == '"')
    {
        // With the quotes kept, a caller can tell a quoted "}" from a bare brace.
        if (record->keepQuotes)
            out.Add('"');
        p++;
        while (*p)
        {
            char b = *p;
            if (b == '"')
            {
                p++;
                break;
            }
            // Only an escaped quote or backslash is reduced to one character. In other pairs, such
            // as \n, the backslash stays in the token.
            if (b == '\\' && (p[1] == '"' || p[1] == '\\'))
            {
                b = p[1];
                p += 2;
            }
            else
            {
                p++;
            }
            // A quoted string may span lines; its line feeds are kept in the token and counted. If
            // the closing quote is absent, the string runs to the end of the text.
            if (b == '\n')
                record->line++;
            out.Add(b);
        }
        if (record->keepQuotes)
            out.Add('"');
        out.Finish();
        *cursor = p;
        return record->token;
    }

    // Comments and quotes are recognized only at the start of a token, so a//b is a single token
    // in this mode.
    if (record->spaceDelimited)
    {
        while (!I_IsParseBlank(*p))
            out.Add(*p++);
        out.Finish();
        *cursor = p;
        return record->token;
    }

    // Any run of digits and dots is taken as one number, with an optional exponent, so 1.5e-3 is
    // one token and so is 1.2.3. Without signedNumbers, -5 is read as - and then 5.
    if (I_IsDigit(c) || (c == '.' && I_IsDigit(p[1])) || (record->signedNumbers && c == '-' && I_IsDigit(p[1])))
    {
        out.Add(*p++);
        while (I_IsDigit(*p) || *p == '.')
            out.Add(*p++);
        if (*p == 'e' || *p == 'E')
        {
            out.Add(*p++);
            if (*p == '+' || *p == '-')
                out.Add(*p++);
            while (I_IsDigit(*p))
                out.Add(*p++);
        }
    }
    else if (I_IsLetter(c) || c == '_' || c == '/' || c == '\\')
    {
        // A slash or backslash can begin a word but not continue one: a/b gives a and then /b.
        out.Add(*p++);
        while (I_IsLetter(*p) || I_IsDigit(*p) || *p == '_')
            out.Add(*p++);
    }
    else
    {
        // Pairs are tried before single characters, so += stays whole and +++ becomes ++ and then
        // +.
        static const char *const operators[] = {"+=", "-=", "*=", "&=", "|=", "++", "--",
                                                "&&", "||", "<=", ">=", "==", "!="};
        bool matched = false;
        for (const char *op : operators)
        {
            if (p[0] == op[0] && p[1] == op[1])
            {
                out.Add(*p++);
                out.Add(*p++);
                matched = true;
                break;
            }
        }
        // Taking at least one character here guarantees that the tokenizer moves forward on input
        // it has no rule for.
        if (!matched)
            out.Add(*p++);
    }
    out.Finish();
    *cursor = p;
    return record->token;
}

void Com_FormatMessage(char *message, const char *fmt, va_list args)
{
    Com_FormatBufferV(message, PARSE_MESSAGE_SIZE, fmt, args);
}
}  // namespace

// Only record 0 is set up, because Com_BeginParseSession resets the others as they come into use.
// Both threads' states are written, so neither thread may be parsing during the call.
void Com_InitParserStates()
{
    for (ThreadParseState &state : com_parseStates)
    {
        Com_ResetRecord(&state.records[0], nullptr);
        state.depth = 0;
    }
}

// The new record starts with default modes, so mode setters must be called after this. The outer
// session's record is left untouched and continues when this one ends.
void Com_BeginParseSession(const char *name)
{
    ThreadParseState *state = Com_ParseState();
    if (state->depth >= PARSE_MAX_SESSIONS)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Already parsing:\n");
        // Record 0 belongs to no session, so the list starts at record 1 and numbers it 0.
        for (int i = 1; i <= state->depth; i++)
            Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "%i. %s\n", i - 1,
                               state->records[i].name ? state->records[i].name : "");
        Com_RaiseError(ERR_FATAL, "\025Com_BeginParseSession: session overflow trying to parse %s\n", name ? name : "");
        return;
    }
    state->depth++;
    Com_ResetRecord(Com_CurrentRecord(state), name);
}

void Com_EndParseSession()
{
    ThreadParseState *state = Com_ParseState();
    if (state->depth <= 0)
    {
        Com_RaiseError(ERR_FATAL, "\025Com_EndParseSession: session underflow");
        return;
    }
    state->depth--;
}

// Drops the open sessions of the calling thread at once. Com_RaiseParseError leaves the depth as
// it was, so sessions it interrupts stay open until something lowers it.
void Com_ResetParseSessions() { Com_ParseState()->depth = 0; }

void Com_SetSpaceDelimited(int flag) { Com_CurrentRecord(Com_ParseState())->spaceDelimited = flag != 0; }
void Com_SetKeepStringQuotes(int flag) { Com_CurrentRecord(Com_ParseState())->keepQuotes = flag != 0; }
void Com_SetCsvMode(int flag) { Com_CurrentRecord(Com_ParseState())->csvMode = flag != 0; }
void Com_SetSignedNumbers(int flag) { Com_CurrentRecord(Com_ParseState())->signedNumbers = flag != 0; }
// Only the pointer is stored, so the text must outlive its use in messages.
void Com_SetParseErrorPrefix(const char *text) { Com_CurrentRecord(Com_ParseState())->errorPrefix = text; }
void Com_SetParseWarningPrefix(const char *text) { Com_CurrentRecord(Com_ParseState())->warningPrefix = text; }
int Com_CurrentParseLine() { return Com_CurrentRecord(Com_ParseState())->line; }

// A pending unget replaces the caller's cursor with the saved one and splits the text again, so a
// mode changed in between applies to the second reading.
const char *Com_ReadToken(const char **cursor)
{
    ParseRecord *record = Com_CurrentRecord(Com_ParseState());
    if (record->ungetPending)
    {
        record->ungetPending = 0;
        *cursor = record->backupCursor;
        record->line = record->backupLine;
    }
    return Com_Tokenize(cursor, true);
}

const char *Com_ReadTokenOnLine(const char **cursor)
{
    ParseRecord *record = Com_CurrentRecord(Com_ParseState());
    if (record->ungetPending)
    {
        record->ungetPending = 0;
        // Outside blank-delimited mode the pending token is returned directly, even if a line
        // break came before it. In blank-delimited mode it is read again from the saved position,
        // and such a break gives an empty token.
        if (!record->spaceDelimited)
            return record->token;
        *cursor = record->backupCursor;
        record->line = record->backupLine;
    }
    return Com_Tokenize(cursor, false);
}

// Text that does not start with a number gives 0, as does the end of the input, while 12abc gives
// 12.
int32_t Com_ReadIntToken(const char **cursor)
{
    return static_cast<int32_t>(std::strtol(Com_ReadToken(cursor), nullptr, 10));
}

int32_t Com_ReadIntTokenOnLine(const char **cursor)
{
    return static_cast<int32_t>(std::strtol(Com_ReadTokenOnLine(cursor), nullptr, 10));
}

float Com_ReadFloatToken(const char **cursor)
{
    return static_cast<float>(std::strtod(Com_ReadToken(cursor), nullptr));
}

float Com_ReadFloatTokenOnLine(const char **cursor)
{
    return static_cast<float>(std::strtod(Com_ReadTokenOnLine(cursor), nullptr));
}

// Joins the remaining tokens with single spaces, so extra blanks, comments and (unless kept)
// quotes disappear: a   b // c gives "a b". The result sits in a buffer that the thread's next
// call overwrites. Text past the buffer limit is dropped, but its tokens are still consumed.
const char *Com_ReadRestOfLine(const char **cursor)
{
    ThreadParseState *state = Com_ParseState();
    char *line = state->lineBuffer;
    int length = 0;
    line[0] = 0;
    for (;;)
    {
        const char *token = Com_ReadTokenOnLine(cursor);
        if (!token[0])
            break;
        if (length && length < PARSE_TOKEN_SIZE - 1)
            line[length++] = ' ';
        for (const char *c = token; *c && length < PARSE_TOKEN_SIZE - 1; c++)
            line[length++] = *c;
        line[length] = 0;
    }
    return line;
}

// Counts by really reading up to the first empty token, then puts the position fields back.
int Com_CountTokensOnLine(const char **cursor)
{
    ParseRecord *record = Com_CurrentRecord(Com_ParseState());
    const int32_t line = record->line;
    const char *saved = *cursor;
    const uint8_t unget = record->ungetPending;
    const int32_t backupLine = record->backupLine;
    const char *backupCursor = record->backupCursor;
    int count = 0;
    while (Com_ReadTokenOnLine(cursor)[0])
        count++;
    record->line = line;
    *cursor = saved;
    record->ungetPending = unget;
    record->backupLine = backupLine;
    record->backupCursor = backupCursor;
    return count;
}

// Works on raw characters, so quotes and comment marks mean nothing here. The line feed is
// consumed and counted.
void Com_SkipToLineEnd(const char **cursor)
{
    const char *p = *cursor;
    if (!p)
        return;
    while (*p && *p != '\n')
        p++;
    if (*p == '\n')
    {
        p++;
        Com_CurrentRecord(Com_ParseState())->line++;
    }
    *cursor = p;
}

// The depth passed in is the number of braces already open. With 0 the section's own opening brace
// is still to be read, which is why the loop tests the depth only after a token. A null cursor
// ends the loop when the text runs out first.
bool Com_SkipBracedSection(const char **cursor, int depth, int maxDepth)
{
    bool deeper = false;
    do
    {
        const char *token = Com_ReadToken(cursor);
        if (!std::strcmp(token, "{"))
        {
            if (depth == maxDepth)
                deeper = true;
            else
                depth++;
        }
        else if (!std::strcmp(token, "}"))
        {
            depth--;
        }
    } while (depth > 0 && *cursor);
    return deeper;
}

// Only sets a flag; the next read does the stepping back. There is one saved position per record,
// so a second unget without a read between them is an error.
void UngetToken()
{
    ThreadParseState *state = Com_ParseState();
    ParseRecord *record = Com_CurrentRecord(state);
    if (record->ungetPending)
        Com_RaiseParseError("UngetToken called twice");
    record->ungetPending = 1;
    state->lastTokenStart = state->prevTokenStart;
}

// Points into the source text, not at the token copy, so it is valid only while that text is.
const char *Com_LastTokenStart() { return Com_ParseState()->lastTokenStart; }

// The token is consumed even when it does not match. With warnOnly the mismatch is printed and 0
// returned; otherwise the call does not return.
int MatchToken(const char **cursor, const char *expected, int warnOnly)
{
    const char *token = Com_ReadToken(cursor);
    if (!std::strcmp(token, expected))
        return 1;
    if (warnOnly)
    {
        Com_PrintParseError("MatchToken: got '%s', expected '%s'\n", token, expected);
        return 0;
    }
    Com_RaiseParseError("MatchToken: got '%s', expected '%s'\n", token, expected);
}

// Parentheses must be tokens of their own. In blank-delimited mode that takes blanks, as in ( 1 2
// ), since (1 would be read as one token. A wrong parenthesis raises an error, so 1 is the only
// result.
int Com_ReadFloatTuple(const char **cursor, int count, float *values)
{
    MatchToken(cursor, "(", 0);
    for (int i = 0; i < count; i++)
        values[i] = static_cast<float>(std::strtod(Com_ReadToken(cursor), nullptr));
    MatchToken(cursor, ")", 0);
    return 1;
}

// Rows are stored one after another: with 3 columns, row 1 starts at values[3].
int Com_ReadFloatTable2(const char **cursor, int rows, int columns, float *values)
{
    MatchToken(cursor, "(", 0);
    for (int r = 0; r < rows; r++)
        Com_ReadFloatTuple(cursor, columns, values + r * columns);
    MatchToken(cursor, ")", 0);
    return 1;
}

int Com_ReadFloatTable3(const char **cursor, int rows, int columns, int tupleSize, float *values)
{
    MatchToken(cursor, "(", 0);
    for (int r = 0; r < rows; r++)
    {
        MatchToken(cursor, "(", 0);
        // With 2 columns and tuples of 3, the tuple at row 1, column 0 starts at (1 * 2 + 0) * 3 =
        // 6. The array must hold rows * columns * tupleSize floats.
        for (int c = 0; c < columns; c++)
            Com_ReadFloatTuple(cursor, tupleSize, values + (r * columns + c) * tupleSize);
        MatchToken(cursor, ")", 0);
    }
    MatchToken(cursor, ")", 0);
    return 1;
}

// Saves the position but not the reading modes. Restoring works on the current record, so it must
// happen in the same session and while the text still exists.
void Com_SaveParsePosition(const char **cursor, ParsePosition *position)
{
    const ParseRecord *record = Com_CurrentRecord(Com_ParseState());
    position->line = record->line;
    position->cursor = *cursor;
    position->ungetPending = record->ungetPending ? 1 : 0;
    position->backupLine = record->backupLine;
    position->backupCursor = record->backupCursor;
}

void Com_RestoreParsePosition(const char **cursor, const ParsePosition *position)
{
    ParseRecord *record = Com_CurrentRecord(Com_ParseState());
    *cursor = position->cursor;
    record->line = position->line;
    record->ungetPending = position->ungetPending != 0;
    record->backupLine = position->backupLine;
    record->backupCursor = position->backupCursor;
}

namespace
{
// Prints a parse message through print (the warning or the error printer),
// with "<warning prefix>File <name>, line <n>: " in front while a file is
// being parsed.
void Com_PrintParseMessage(void (*print)(int, const char *, ...), const char *fmt, va_list args)
{
    char message[PARSE_MESSAGE_SIZE];
    // The message is formatted first and then passed on as a %s argument, so percent signs in
    // parsed text are not taken as format codes.
    Com_FormatMessage(message, fmt, args);
    ThreadParseState *state = Com_ParseState();
    const ParseRecord *record = Com_CurrentRecord(state);
    if (state->depth > 0)
        print(CON_CHANNEL_PARSERSCRIPT, "%sFile %s, line %i: %s", record->warningPrefix,
              record->name ? record->name : "", record->line, message);
    else
        print(CON_CHANNEL_PARSERSCRIPT, "%s", message);
}
}  // namespace

void Com_PrintParseWarning(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Com_PrintParseMessage(Com_PrintWarningToChannel, fmt, args);
    va_end(args);
}

void Com_PrintParseError(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Com_PrintParseMessage(Com_PrintErrorToChannel, fmt, args);
    va_end(args);
}

void Com_RaiseParseError(const char *fmt, ...)
{
    char message[PARSE_MESSAGE_SIZE];
    va_list args;
    va_start(args, fmt);
    Com_FormatMessage(message, fmt, args);
    // The argument list is closed before the raise, because control does not come back from it.
    va_end(args);
    ThreadParseState *state = Com_ParseState();
    const ParseRecord *record = Com_CurrentRecord(state);
    if (state->depth > 0)
        Com_RaiseError(ERR_DROP, "\025%sFile %s, line %i: %s", record->errorPrefix, record->name ? record->name : "",
                       record->line, message);
    else
        Com_RaiseError(ERR_DROP, "\025%s", message);
    std::abort();  // a drop error never returns
}

namespace
{
// Reading numbers from text accepts words such as inf and nan, so the result is checked here
// before a map entity uses it.
void CheckMapEntityNumbers(const char *classname, const char *key, const char *value, const float *numbers, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (!std::isfinite(numbers[i]))
            Com_RaiseError(ERR_DROP, "\025Map entity '%s': the %s '%s' is not a finite number", classname, key, value);
    }
}
}  // namespace

void Com_ParseMapEntityVec3(const char *classname, const char *key, const char *value, float out[3])
{
    // Components that sscanf cannot read keep this zero, so "1 2" gives 1, 2, 0.
    out[0] = out[1] = out[2] = 0.0f;
    std::sscanf(value, "%f %f %f", &out[0], &out[1], &out[2]);
    CheckMapEntityNumbers(classname, key, value, out, 3);
}

float Com_ParseMapEntityFloat(const char *classname, const char *key, const char *value)
{
    // Text without a leading number becomes 0 and passes the check below.
    const float number = static_cast<float>(std::strtod(value, nullptr));
    CheckMapEntityNumbers(classname, key, value, &number, 1);
    return number;
}
