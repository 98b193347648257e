/*
 * Turns script text into tokens for a parser: strings, literals, numbers, names, primitives and
 * punctuation. A script is one heap block holding the reading state and the text; it is filled
 * from a file or from memory and then given its punctuation lookup. Lex_ReadToken drives the rest:
 * it serves a pushed-back token if there is one, otherwise it records where the read began, skips
 * the gap, picks a reader by the first byte and keeps a copy in lastToken. The Try functions
 * rewind to that recorded start on a mismatch, while the Require functions report an error and
 * leave the token consumed. Errors and warnings only print, and the script's options can silence
 * them, so control flow rests on return values.
 */
#include "universal/pc_lexer.h"

#include "filesystem/filesystem.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// --- Memory -------------------------------------------------------------------

void *Precomp_Alloc(int size)
{
    // Four extra bytes in front hold the guard word. The caller gets the address just past it, so
    // the block must go back through Precomp_Free, which steps back to the real start; Z_FreeBlock
    // would be handed the wrong address.
    uint32_t *block = static_cast<uint32_t *>(Z_MallocUncleared(size + 4));
    block[0] = PRECOMP_GUARD;
    return block + 1;
}

void *Precomp_AllocZeroed(int size)
{
    uint32_t *block = static_cast<uint32_t *>(Z_Malloc(size + 4));
    block[0] = PRECOMP_GUARD;
    return block + 1;
}

void Precomp_Free(void *block)
{
    // Null is accepted, so Lex_FreeScript can pass an index pointer without checking it.
    if (!block)
        return;
    uint32_t *guard = static_cast<uint32_t *>(block) - 1;
    // A block without the guard word is left alone and nothing is reported. The word is cleared
    // before release, so the memory no longer carries the mark.
    if (*guard != PRECOMP_GUARD)
        return;
    *guard = 0;
    Z_FreeBlock(guard);
}

// --- Punctuation ----------------------------------------------------------------

PunctuationDef lex_punctuations[] = {
    {">>=", P_RSHIFT_ASSIGN, nullptr},
    {"<<=", P_LSHIFT_ASSIGN, nullptr},
    {"...", P_PARMS, nullptr},
    {"##", P_PRECOMPMERGE, nullptr},
    {"&&", P_LOGIC_AND, nullptr},
    {"||", P_LOGIC_OR, nullptr},
    {">=", P_LOGIC_GEQ, nullptr},
    {"<=", P_LOGIC_LEQ, nullptr},
    {"==", P_LOGIC_EQ, nullptr},
    {"!=", P_LOGIC_UNEQ, nullptr},
    {"*=", P_MUL_ASSIGN, nullptr},
    {"/=", P_DIV_ASSIGN, nullptr},
    {"%=", P_MOD_ASSIGN, nullptr},
    {"+=", P_ADD_ASSIGN, nullptr},
    {"-=", P_SUB_ASSIGN, nullptr},
    {"++", P_INC, nullptr},
    {"--", P_DEC, nullptr},
    {"&=", P_BIN_AND_ASSIGN, nullptr},
    {"|=", P_BIN_OR_ASSIGN, nullptr},
    {"^=", P_BIN_XOR_ASSIGN, nullptr},
    {">>", P_RSHIFT, nullptr},
    {"<<", P_LSHIFT, nullptr},
    {"->", P_POINTERREF, nullptr},
    {"::", P_CPP1, nullptr},
    {".*", P_CPP2, nullptr},
    {"*", P_MUL, nullptr},
    {"/", P_DIV, nullptr},
    {"%", P_MOD, nullptr},
    {"+", P_ADD, nullptr},
    {"-", P_SUB, nullptr},
    {"=", P_ASSIGN, nullptr},
    {"&", P_BIN_AND, nullptr},
    {"|", P_BIN_OR, nullptr},
    {"^", P_BIN_XOR, nullptr},
    {"~", P_BIN_NOT, nullptr},
    {"!", P_LOGIC_NOT, nullptr},
    {">", P_LOGIC_GREATER, nullptr},
    {"<", P_LOGIC_LESS, nullptr},
    {".", P_REF, nullptr},
    {",", P_COMMA, nullptr},
    {";", P_SEMICOLON, nullptr},
    {":", P_COLON, nullptr},
    {"?", P_QUESTIONMARK, nullptr},
    {"(", P_PARENTHESESOPEN, nullptr},
    {")", P_PARENTHESESCLOSE, nullptr},
    {"{", P_BRACEOPEN, nullptr},
    {"}", P_BRACECLOSE, nullptr},
    {"[", P_SQBRACKETOPEN, nullptr},
    {"]", P_SQBRACKETCLOSE, nullptr},
    {"\\", P_BACKSLASH, nullptr},
    {"#", P_PRECOMP, nullptr},
    {"$", P_DOLLAR, nullptr},
    {nullptr, 0, nullptr},
};

const char *Lex_PunctuationText(int32_t id)
{
    // A linear scan up to the row with null text, which must stay last in the table.
    // Lex_RequireTokenType uses this only to name the wanted punctuation in an error, so speed
    // matters little here.
    for (const PunctuationDef *row = lex_punctuations; row->text; row++)
        if (row->id == id)
            return row->text;
    return nullptr;
}

namespace
{
// One slot for each value a byte can have, so a lookup by an unsigned first byte can't leave the
// array.
constexpr int LEX_INDEX_SIZE = 256;

// Each chain of the same first byte runs longest first; rows of equal length
// keep the table's order.
void Lex_BuildPunctuationIndex(LexScript *script, PunctuationDef *table)
{
    // The index is allocated once per script and reused if it is built again; the loop below then
    // clears old chain heads.
    if (!script->punctuationIndex)
        script->punctuationIndex =
            static_cast<PunctuationDef **>(Precomp_AllocZeroed(LEX_INDEX_SIZE * sizeof(PunctuationDef *)));
    for (int i = 0; i < LEX_INDEX_SIZE; i++)
        script->punctuationIndex[i] = nullptr;
    for (PunctuationDef *row = table; row->text; row++)
    {
        // The links live in the table rows, not in the script, so scripts built from the same
        // table share them. Rebuilding for another script gives the same chains, because the order
        // depends only on the table.
        row->next = nullptr;
        size_t length = strlen(row->text);
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
        PunctuationDef **link = &script->punctuationIndex[static_cast<uint8_t>(row->text[0])];
        // Walks past rows at least as long as the new one. For '>' the rows arrive as ">>=", ">=",
        // ">>", ">" and stay in that order, so "a>>=b" yields ">>=" and not ">" first.
        while (*link && strlen((*link)->text) >= length)
            link = &(*link)->next;
        row->next = *link;
        *link = row;
    }
    script->punctuations = table;
}

LexScript *Lex_AllocScript(const char *name, int length)
{
    // State and text share one allocation: the struct, then length bytes, then one for the
    // terminator. Zeroing matters, since a null punctuationIndex makes the index builder allocate
    // and a zero tokenAvailable means nothing is pushed back.
    LexScript *script = static_cast<LexScript *>(Precomp_AllocZeroed(static_cast<int>(sizeof(LexScript)) + length + 1));
    I_CopyBounded(script->filename, name, LEX_MAX_PATH);
    // The text begins right behind the struct, so freeing the script frees the text as well.
    script->textBuffer = reinterpret_cast<char *>(script + 1);
    script->textLength = length;
    script->line = 1;
    script->readStartLine = 1;
    return script;
}

void Lex_FinishLoad(LexScript *script)
{
    // Runs after textLength is final, because textEnd is derived from it and the readers stop at
    // textEnd rather than at the terminator.
    script->cursor = script->textBuffer;
    script->readStart = script->textBuffer;
    script->textEnd = script->textBuffer + script->textLength;
    Lex_BuildPunctuationIndex(script, lex_punctuations);
}

void Lex_PrintMessage(LexScript *script, bool warning, const char *fmt, va_list args)
{
    char message[LEX_MAX_TOKEN];
    // Text that doesn't fit is cut off by vsnprintf. The result is then printed through %s, so
    // percent signs from the script are not read as format codes.
    vsnprintf(message, sizeof(message), fmt, args);
    if (warning)
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT, "Warning: file %s, line %d: %s\n", script->filename,
                                  script->line, message);
    else
        Com_PrintErrorToChannel(CON_CHANNEL_PARSERSCRIPT, "Error: file %s, line %d: %s\n", script->filename,
                                script->line, message);
}

inline bool Lex_IsHexDigit(char c) { return I_IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Skips whitespace and both comment forms, counting line feeds; 0 when the
// text ends (also inside a comment).
int Lex_SkipWhitespaceAndComments(LexScript *script)
{
    for (;;)
    {
        // Only '\n' raises the line count, so a "\r\n" pair counts as one line.
        while (script->cursor < script->textEnd && I_IsParseBlank(*script->cursor))
        {
            if (*script->cursor == '\n')
                script->line++;
            script->cursor++;
        }
        if (script->cursor >= script->textEnd)
            return 0;
        // A slash as the very last byte can't open a comment, so it is left for the punctuation
        // reader.
        if (script->cursor[0] != '/' || script->cursor + 1 >= script->textEnd)
            return 1;
        if (script->cursor[1] == '/')
        {
            script->cursor += 2;
            while (script->cursor < script->textEnd && *script->cursor != '\n')
                script->cursor++;
            // A line comment that runs to the end of the text leaves no token to read. Otherwise
            // the line feed is consumed and counted here, since the blank loop won't see it.
            if (script->cursor >= script->textEnd)
                return 0;
            script->line++;
            script->cursor++;
            continue;
        }
        if (script->cursor[1] == '*')
        {
            // The search for the closing pair starts after the opening
            // asterisk, so "/*/" does not close.
            script->cursor += 2;
            for (;;)
            {
                // The closing pair needs two bytes. With fewer left the comment is unterminated,
                // and the cursor goes to the end so that Lex_EndOfScript reports true.
                if (script->cursor + 1 >= script->textEnd)
                {
                    script->cursor = script->textEnd;
                    return 0;
                }
                if (script->cursor[0] == '*' && script->cursor[1] == '/')
                {
                    script->cursor += 2;
                    break;
                }
                if (*script->cursor == '\n')
                    script->line++;
                script->cursor++;
            }
            continue;
        }
        return 1;
    }
}

// One escape after a backslash at the cursor; the cursor ends after it.
void Lex_ReadEscapeChar(LexScript *script, char *out)
{
    script->cursor++;  // the backslash
    char c = script->cursor < script->textEnd ? *script->cursor : '\0';
    int value;
    switch (c)
    {
    case '\\':
        value = '\\';
        break;
    case 'n':
        value = '\n';
        break;
    case 'r':
        value = '\r';
        break;
    case 't':
        value = '\t';
        break;
    case 'v':
        value = '\v';
        break;
    case 'b':
        value = '\b';
        break;
    case 'f':
        value = '\f';
        break;
    case 'a':
        value = '\a';
        break;
    case '\'':
        value = '\'';
        break;
    case '"':
        value = '"';
        break;
    case '?':
        value = '?';
        break;
    case 'x':
        // Hexadecimal digits run on for as long as they last: \x41 gives 4, then 4 * 16 + 1 = 65,
        // which is 'A'. With no digits the value is 0.
        value = 0;
        script->cursor++;
        while (script->cursor < script->textEnd && (I_IsDigit(*script->cursor) || I_IsLetter(*script->cursor)))
        {
            char d = *script->cursor;
            int digit = I_IsDigit(d) ? d - '0' : 10 + ((d | 0x20) - 'a');
            // Accumulation stops once the value passes 255, so a long run of digits can't overflow
            // the int while the rest is still consumed.
            if (value < 256)
                value = value * 16 + digit;
            script->cursor++;
        }
        // Steps back onto the last digit, because the shared exit below moves the cursor on by one
        // for every escape form.
        script->cursor--;
        break;
    default:
        if (I_IsDigit(c))
        {
            // Digits without an 'x' are decimal, not octal as in C: \065 gives 0, 6, 65, which is
            // 'A'. \300 reaches 300 and is clamped to 255 below with a warning.
            value = 0;
            while (script->cursor < script->textEnd && I_IsDigit(*script->cursor))
            {
                if (value < 256)
                    value = value * 10 + (*script->cursor - '0');
                script->cursor++;
            }
            script->cursor--;
            break;
        }
        // The byte after the backslash is read again as an ordinary byte.
        Lex_Error(script, "unknown escape char");
        *out = '\0';
        return;
    }
    if (value > 255)
    {
        Lex_Warning(script, "too large value in escape character");
        value = 255;
    }
    script->cursor++;
    *out = static_cast<char>(value);
}

int Lex_ReadString(LexScript *script, LexToken *token, char quote)
{
    int length = 0;
    // The quotes are kept in the token text, so a string token never compares equal to a name of
    // the same letters. Lex_StripDoubleQuotes and Lex_StripSingleQuotes remove them.
    token->text[length++] = quote;
    script->cursor++;
    for (;;)
    {
        if (script->cursor >= script->textEnd)
        {
            token->text[length] = '\0';
            Lex_Error(script, "missing trailing quote");
            return 0;
        }
        char c = *script->cursor;
        if (c == quote)
        {
            script->cursor++;
            if (!(script->options & LEXOPT_NO_STRING_JOIN))
            {
                // Remembers the place after the closing quote, as the skip may run over blanks,
                // comments and lines before it is known whether another string follows.
                const char *afterQuote = script->cursor;
                int lineAfterQuote = script->line;
                // Neighbouring strings with the same quote become one token: "ab" "cd" reads as
                // "abcd" with one pair of quotes. The second opening quote is dropped and the loop
                // goes on filling the same buffer.
                if (Lex_SkipWhitespaceAndComments(script) && *script->cursor == quote)
                {
                    script->cursor++;
                    continue;
                }
                // Nothing to join, so cursor and line go back together. Without this the next read
                // would miss its leading whitespace and its crossed lines.
                script->cursor = afterQuote;
                script->line = lineAfterQuote;
            }
            break;
        }
        if (c == '\n')
        {
            token->text[length] = '\0';
            Lex_Error(script, "newline inside string %s", token->text);
            return 0;
        }
        // Stops early enough to leave room for the closing quote and the terminator. An escape
        // also stores just one byte, so the same test covers it.
        if (length + 1 >= LEX_MAX_TOKEN - 2)
        {
            token->text[length] = '\0';
            Lex_Error(script, "string longer than MAX_TOKEN = %d", LEX_MAX_TOKEN);
            return 0;
        }
        if (c == '\\' && !(script->options & LEXOPT_NO_ESCAPES))
        {
            Lex_ReadEscapeChar(script, &token->text[length++]);
            continue;
        }
        token->text[length++] = c;
        script->cursor++;
    }
    token->text[length++] = quote;
    token->text[length] = '\0';
    // For strings the subtype is the text length with both quotes, so "ab" has subtype 4. The type
    // is set by Lex_ReadToken before the call.
    token->subtype = length;
    return 1;
}

// Reads the characters that accept takes into a token of the given type;
// what names the token in the error for one that is too long.
int Lex_ReadRun(LexScript *script, LexToken *token, bool (*accept)(char), int type, const char *what)
{
    int length = 0;
    while (script->cursor < script->textEnd && accept(*script->cursor))
    {
        // One byte is kept for the terminator. On failure the cursor stays inside the run, so a
        // later read would carry on with the remaining characters.
        if (length >= LEX_MAX_TOKEN - 1)
        {
            token->text[length] = '\0';
            Lex_Error(script, "%s longer than MAX_TOKEN = %d", what, LEX_MAX_TOKEN);
            return 0;
        }
        token->text[length++] = *script->cursor++;
    }
    token->text[length] = '\0';
    token->type = type;
    token->subtype = length;
    return 1;
}

// Digits are accepted because Lex_ReadToken sends only a letter or underscore here as the first
// character.
bool Lex_IsNameChar(char c) { return I_IsLetter(c) || I_IsDigit(c) || c == '_'; }

// A primitive runs to the next blank or semicolon, so text such as a+b stays in one token. The
// semicolon is left to be read as punctuation.
bool Lex_IsPrimitiveChar(char c) { return !I_IsParseBlank(c) && c != ';'; }

int Lex_ReadName(LexScript *script, LexToken *token)
{
    return Lex_ReadRun(script, token, Lex_IsNameChar, LEX_NAME, "name");
}

int Lex_ReadPrimitive(LexScript *script, LexToken *token)
{
    return Lex_ReadRun(script, token, Lex_IsPrimitiveChar, LEX_PRIMITIVE, "primitive token");
}

int Lex_ReadNumber(LexScript *script, LexToken *token)
{
    token->type = LEX_NUMBER;
    int length = 0;
    const char *cursor = script->cursor;
    const char *end = script->textEnd;
    // Near the end of the text a zero byte stands in for the missing second character, so a lone
    // "0" falls through to the decimal and octal branch.
    char second = cursor + 1 < end ? cursor[1] : '\0';
    if (cursor[0] == '0' && (second == 'x' || second == 'X'))
    {
        // The prefix stays in the token text; Lex_NumberValue skips those two characters when it
        // converts.
        token->text[length++] = *cursor++;
        token->text[length++] = *cursor++;
        while (cursor < end && Lex_IsHexDigit(*cursor))
        {
            if (length >= LEX_MAX_TOKEN - 1)
            {
                token->text[length] = '\0';
                script->cursor = cursor;
                Lex_Error(script, "hexadecimal number longer than MAX_TOKEN = %d", LEX_MAX_TOKEN);
                return 0;
            }
            token->text[length++] = *cursor++;
        }
        token->subtype = LEX_HEX;
    }
    else if (cursor[0] == '0' && (second == 'b' || second == 'B'))
    {
        token->text[length++] = *cursor++;
        token->text[length++] = *cursor++;
        while (cursor < end && (*cursor == '0' || *cursor == '1'))
        {
            if (length >= LEX_MAX_TOKEN - 1)
            {
                token->text[length] = '\0';
                script->cursor = cursor;
                Lex_Error(script, "binary number longer than MAX_TOKEN = %d", LEX_MAX_TOKEN);
                return 0;
            }
            token->text[length++] = *cursor++;
        }
        token->subtype = LEX_BINARY;
    }
    else
    {
        // A leading zero means octal until an 8 or 9 turns up: "017" is octal, "089" is decimal. A
        // plain "0" counts as octal with value 0.
        bool octal = cursor[0] == '0';
        bool isFloat = false;
        // Every digit and point is taken, so "1.2.3" is one token. Signs and exponents are not
        // part of a number; "-" arrives as separate punctuation.
        while (cursor < end && (I_IsDigit(*cursor) || *cursor == '.'))
        {
            if (length >= LEX_MAX_TOKEN - 2)
            {
                token->text[length] = '\0';
                script->cursor = cursor;
                Lex_Error(script, "number longer than MAX_TOKEN = %d", LEX_MAX_TOKEN);
                return 0;
            }
            if (*cursor == '.')
                isFloat = true;
            else if (*cursor == '8' || *cursor == '9')
                octal = false;
            token->text[length++] = *cursor++;
        }
        token->subtype = octal ? LEX_OCTAL : LEX_DECIMAL;
        if (isFloat)
            token->subtype |= LEX_FLOAT;
    }
    // Terminated before the suffixes are looked at, so they show up only as subtype flags.
    // Lex_NumberValue reads up to the terminator and would otherwise treat the letters as digits.
    token->text[length] = '\0';
    // Takes at most one long and one unsigned suffix, in either order and case: "10ul" gives the
    // text "10" with both flags. A float refuses the unsigned suffix, which then starts the next
    // token.
    for (int suffix = 0; suffix < 2 && cursor < end; suffix++)
    {
        if ((*cursor == 'l' || *cursor == 'L') && !(token->subtype & LEX_LONG))
        {
            token->subtype |= LEX_LONG;
            cursor++;
        }
        else if ((*cursor == 'u' || *cursor == 'U') && !(token->subtype & (LEX_UNSIGNED | LEX_FLOAT)))
        {
            token->subtype |= LEX_UNSIGNED;
            cursor++;
        }
        else
        {
            break;
        }
    }
    script->cursor = cursor;
    Lex_NumberValue(token->text, token->subtype, &token->intValue, &token->floatValue);
    if (!(token->subtype & LEX_FLOAT))
        token->subtype |= LEX_INTEGER;
    return 1;
}

int Lex_ReadPunctuation(LexScript *script, LexToken *token)
{
    // Rows longer than the remaining text are passed over, so a match can't reach beyond textEnd.
    size_t left = static_cast<size_t>(script->textEnd - script->cursor);
    for (const PunctuationDef *row = script->punctuationIndex[static_cast<uint8_t>(*script->cursor)]; row;
         row = row->next)
    {
        size_t length = strlen(row->text);
        if (length <= left && !strncmp(script->cursor, row->text, length))
        {
            // The copy includes the terminator. If no row matches, the cursor is untouched and
            // Lex_ReadToken reports the error.
            memcpy(token->text, row->text, length + 1);
            script->cursor += length;
            token->type = LEX_PUNCTUATION;
            token->subtype = row->id;
            return 1;
        }
    }
    return 0;
}

void Lex_CopyToken(LexToken *to, const LexToken *from) { memcpy(to, from, sizeof(LexToken)); }
}  // namespace

// --- Loading --------------------------------------------------------------------

LexScript *Lex_LoadScriptFile(const char *name)
{
    char shortName[LEX_MAX_PATH];
    I_CopyBounded(shortName, name, LEX_MAX_PATH);
    FileHandle handle = 0;
    int length = FS_FOpenFileReadMain(shortName, &handle);
    // Null tells the caller that the file couldn't be opened; no script has been allocated at that
    // point.
    if (length < 0 || !handle)
        return nullptr;
    LexScript *script = Lex_AllocScript(shortName, length);
    int read = FS_Read(script->textBuffer, length, handle);
    FS_CloseHandle(handle);
    // A failed read yields an empty script instead of null, so the first Lex_ReadToken returns 0.
    if (read < 0)
        read = 0;
    // The terminator goes in at the count actually read, which may be below the file length,
    // before the comment stripper works on the text.
    script->textBuffer[read] = '\0';
    // The length is taken again from the stripper's result. Scripts loaded from memory keep their
    // comments, and the skipper passes over them while reading.
    script->textLength = Com_StripComments(script->textBuffer);
    Lex_FinishLoad(script);
    return script;
}

LexScript *Lex_LoadScriptMemory(const char *text, int length, const char *name)
{
    if (length < 0)
        length = 0;
    // The text is copied into the script, so the caller may release its own buffer once this
    // returns.
    LexScript *script = Lex_AllocScript(name, length);
    if (length > 0)
        memcpy(script->textBuffer, text, static_cast<size_t>(length));
    script->textBuffer[length] = '\0';
    Lex_FinishLoad(script);
    return script;
}

void Lex_FreeScript(LexScript *script)
{
    if (!script)
        return;
    // The index is a separate block whose address is stored in the script, so it has to be freed
    // first.
    Precomp_Free(script->punctuationIndex);
    Precomp_Free(script);
}

void Lex_ResetScript(LexScript *script)
{
    // Rewinds to the first token and drops any pushed-back one. The options, the text and the
    // punctuation index stay as they are.
    script->cursor = script->textBuffer;
    script->readStart = script->textBuffer;
    script->whitespaceStart = nullptr;
    script->whitespaceEnd = nullptr;
    script->tokenAvailable = 0;
    script->line = 1;
    script->readStartLine = 1;
    memset(&script->lastToken, 0, sizeof(script->lastToken));
}

// Replaces the whole set of flags rather than adding to it. A token already pushed back is not
// read again under the new options.
void Lex_SetOptions(LexScript *script, int32_t flags) { script->options = flags; }

int32_t Lex_GetOptions(const LexScript *script) { return script->options; }

// --- Reading ----------------------------------------------------------------------

int Lex_ReadToken(LexScript *script, LexToken *token)
{
    // A pushed-back token is returned as it was. readStart and the line stay as the last real read
    // left them, which is why a Try call after Lex_UnreadLastToken can still rewind to that token.
    if (script->tokenAvailable)
    {
        script->tokenAvailable = 0;
        Lex_CopyToken(token, &script->lastToken);
        return 1;
    }
    script->readStart = script->cursor;
    script->readStartLine = script->line;
    memset(token, 0, sizeof(*token));
    script->whitespaceStart = script->cursor;
    // These pointers aim into the script's text, so a copied token must not use them after
    // Lex_FreeScript.
    token->whitespaceStart = script->cursor;
    if (!Lex_SkipWhitespaceAndComments(script))
        return 0;
    script->whitespaceEnd = script->cursor;
    token->whitespaceEnd = script->cursor;
    token->line = script->line;
    // Counts line feeds between the previous read position and this token, so it is 0 when both
    // are on the same line. It is set before the token itself is read.
    token->linesCrossed = script->line - script->readStartLine;

    const char *start = script->cursor;
    char c = *script->cursor;
    char next = script->cursor + 1 < script->textEnd ? script->cursor[1] : '\0';
    int ok;
    // The order of the tests matters. Quotes and numbers win over the primitive option, and ".5"
    // must be tried as a number before "." can match as punctuation.
    if (c == '"')
    {
        token->type = LEX_STRING;
        ok = Lex_ReadString(script, token, '"');
    }
    else if (c == '\'')
    {
        token->type = LEX_LITERAL;
        ok = Lex_ReadString(script, token, '\'');
    }
    else if (I_IsDigit(c) || (c == '.' && I_IsDigit(next)))
    {
        ok = Lex_ReadNumber(script, token);
    }
    else if ((script->options & LEXOPT_PRIMITIVE) && c != ';')
    {
        ok = Lex_ReadPrimitive(script, token);
    }
    else if (I_IsLetter(c) || c == '_')
    {
        ok = Lex_ReadName(script, token);
    }
    else if (Lex_ReadPunctuation(script, token))
    {
        ok = 1;
    }
    else
    {
        Lex_Error(script, "can't read token");
        return 0;
    }
    if (!ok)
        return 0;
    // Every token consumes at least one byte; a read that would not move on
    // would hand out the same token forever.
    if (script->cursor == start)
    {
        Lex_Error(script, "can't read token");
        return 0;
    }
    // Only a successful read replaces lastToken, so after a failure it still holds the token
    // before.
    Lex_CopyToken(&script->lastToken, token);
    return 1;
}

void Lex_UnreadToken(LexScript *script, const LexToken *token)
{
    // There is room for one token only; a second unread before the next read overwrites the first.
    Lex_CopyToken(&script->lastToken, token);
    script->tokenAvailable = 1;
}

// Needs an earlier successful read. On a fresh or reset script lastToken is all zeros, and that
// empty token would be handed out.
void Lex_UnreadLastToken(LexScript *script) { script->tokenAvailable = 1; }

int Lex_SkipWhitespace(LexScript *script) { return Lex_SkipWhitespaceAndComments(script); }

bool Lex_EndOfScript(const LexScript *script) { return script->cursor >= script->textEnd; }

// Measured at the cursor, so line feeds crossed while joining strings count too, unlike in the
// token's own linesCrossed.
int Lex_LinesCrossed(const LexScript *script) { return script->line - script->readStartLine; }

int Lex_NextWhitespaceChar(LexScript *script)
{
    // Hands out the gap before the last token one byte per call by advancing the script's own
    // pointer; the token's copy doesn't move. The cast keeps high bytes positive, and 0 means the
    // gap is used up.
    if (script->whitespaceStart && script->whitespaceStart < script->whitespaceEnd)
        return static_cast<uint8_t>(*script->whitespaceStart++);
    return 0;
}

void Lex_StripDoubleQuotes(char *text)
{
    // strlen before the move equals the remaining characters plus the terminator, so the result
    // stays terminated. The leading and trailing quotes are removed independently of each other.
    if (text[0] == '"')
        memmove(text, text + 1, strlen(text));
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '"')
        text[length - 1] = '\0';
}

void Lex_StripSingleQuotes(char *text)
{
    if (text[0] == '\'')
        memmove(text, text + 1, strlen(text));
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\'')
        text[length - 1] = '\0';
}

int Lex_SkipUntilToken(LexScript *script, const char *text)
{
    LexToken token;
    // The matching token is consumed, so reading goes on behind it. A token that can't be read
    // ends the search with 0, just like the end of the text.
    while (Lex_ReadToken(script, &token))
        if (!strcmp(token.text, text))
            return 1;
    return 0;
}

int Lex_TryTokenType(LexScript *script, int32_t type, int32_t flags, LexToken *token)
{
    LexToken read;
    if (!Lex_ReadToken(script, &read))
        return 0;
    // All bits in flags must be present, and 0 accepts any subtype. The caller's token is written
    // only on a match.
    if (read.type == type && (read.subtype & flags) == flags)
    {
        Lex_CopyToken(token, &read);
        return 1;
    }
    // Cursor and line go back together, so the next read sees the same gap and token again. This
    // happens only on a mismatch, not when the read itself failed.
    script->cursor = script->readStart;
    script->line = script->readStartLine;
    return 0;
}

int Lex_TryTokenText(LexScript *script, const char *text)
{
    LexToken read;
    if (!Lex_ReadToken(script, &read))
        return 0;
    if (!strcmp(read.text, text))
        return 1;
    script->cursor = script->readStart;
    script->line = script->readStartLine;
    return 0;
}

int Lex_RequireAnyToken(LexScript *script, LexToken *token)
{
    if (Lex_ReadToken(script, token))
        return 1;
    Lex_Error(script, "couldn't read expected token");
    return 0;
}

void Lex_NumberTypeName(int32_t subtype, char *out, int size)
{
    const char *base = "";
    if (subtype & LEX_DECIMAL)
        base = "decimal";
    if (subtype & LEX_HEX)
        base = "hex";
    if (subtype & LEX_OCTAL)
        base = "octal";
    if (subtype & LEX_BINARY)
        base = "binary";
    I_CopyBounded(out, base, size);
    if (subtype & LEX_LONG)
        I_strncat(out, size, " long");
    if (subtype & LEX_UNSIGNED)
        I_strncat(out, size, " unsigned");
    if (subtype & LEX_FLOAT)
        I_strncat(out, size, " float");
    if (subtype & LEX_INTEGER)
        I_strncat(out, size, " integer");
    // Without a base the first word brings a leading blank: LEX_INTEGER alone builds " integer",
    // which becomes "integer".
    if (out[0] == ' ')
        memmove(out, out + 1, strlen(out));
}

int Lex_RequireTokenType(LexScript *script, int32_t type, int32_t subtype, LexToken *token)
{
    static const char *const typeWords[] = {"primitive", "string", "literal", "number", "name", "punctuation"};
    if (!Lex_ReadToken(script, token))
    {
        Lex_Error(script, "couldn't read expected token");
        return 0;
    }
    if (token->type != type)
    {
        // The words are indexed by token type, so their order has to follow the values of the type
        // constants.
        const char *word = type >= 0 && type <= LEX_PUNCTUATION ? typeWords[type] : "unknown";
        Lex_Error(script, "expected a %s, found %s", word, token->text);
        return 0;
    }
    if (type == LEX_NUMBER)
    {
        // Number subtypes are sets of flags and each wanted bit must be present, whereas
        // punctuation below needs the exact id. For the other types the subtype is ignored.
        if ((token->subtype & subtype) != subtype)
        {
            char wanted[128];
            Lex_NumberTypeName(subtype, wanted, sizeof(wanted));
            Lex_Error(script, "expected %s, found %s", wanted, token->text);
            return 0;
        }
    }
    else if (type == LEX_PUNCTUATION)
    {
        if (subtype < 0)
        {
            Lex_Error(script, "BUG: wrong punctuation subtype");
            return 0;
        }
        if (token->subtype != subtype)
        {
            const char *wanted = Lex_PunctuationText(subtype);
            Lex_Error(script, "expected %s, found %s", wanted ? wanted : "", token->text);
            return 0;
        }
    }
    return 1;
}

int Lex_RequireTokenText(LexScript *script, const char *text)
{
    LexToken token;
    if (!Lex_ReadToken(script, &token))
    {
        Lex_Error(script, "couldn't find expected %s", text);
        return 0;
    }
    if (strcmp(token.text, text))
    {
        Lex_Error(script, "expected %s, found %s", text, token.text);
        return 0;
    }
    return 1;
}

int32_t Lex_ReadSignedInt(LexScript *script)
{
    LexToken token;
    if (!Lex_ReadToken(script, &token))
    {
        Lex_Error(script, "couldn't read expected token");
        // Clears the token so that a failed read gives the value 0 instead of leftover stack data.
        memset(&token, 0, sizeof(token));
    }
    if (token.type == LEX_PUNCTUATION && !strcmp(token.text, "-"))
    {
        if (!Lex_RequireTokenType(script, LEX_NUMBER, LEX_INTEGER, &token))
            return 0;
        // Negating as unsigned avoids signed overflow: "-2147483648" holds 2147483648, and 0 minus
        // that gives the same bits, which is the smallest int32_t.
        return static_cast<int32_t>(0u - token.intValue);
    }
    // The error doesn't change the result: "2.7" is reported and still returns 2, while a name
    // returns 0 because its intValue was zeroed.
    if (token.type != LEX_NUMBER || (token.subtype & LEX_FLOAT))
        Lex_Error(script, "expected integer value, found %s\n", token.text);
    return static_cast<int32_t>(token.intValue);
}

float Lex_ReadSignedFloat(LexScript *script)
{
    LexToken token;
    if (!Lex_ReadToken(script, &token))
    {
        Lex_Error(script, "couldn't read expected token");
        memset(&token, 0, sizeof(token));
    }
    if (token.type == LEX_PUNCTUATION && !strcmp(token.text, "-"))
    {
        // Subtype 0 asks for no flags, so integers are accepted too; Lex_NumberValue fills
        // floatValue for them as well.
        if (!Lex_RequireTokenType(script, LEX_NUMBER, 0, &token))
            return 0.0f;
        return static_cast<float>(-token.floatValue);
    }
    if (token.type != LEX_NUMBER)
        Lex_Error(script, "expected float value, found %s\n", token.text);
    return static_cast<float>(token.floatValue);
}

int Lex_SkipUntilText(LexScript *script, const char *text)
{
    size_t length = strlen(text);
    if (!Lex_SkipWhitespaceAndComments(script))
        return 0;
    // Compares raw bytes, not tokens, so a match inside a word, string or later comment counts.
    // The cursor stops at the start of the text and does not consume it.
    while (script->cursor < script->textEnd)
    {
        if (static_cast<size_t>(script->textEnd - script->cursor) >= length && !strncmp(script->cursor, text, length))
            return 1;
        if (*script->cursor == '\n')
            script->line++;
        script->cursor++;
    }
    return 0;
}

int Lex_ReadLiteral(LexScript *script, LexToken *token)
{
    memset(token, 0, sizeof(*token));
    token->type = LEX_LITERAL;
    token->text[0] = '\'';
    // Expects the cursor on the opening quote, as it skips no whitespace. It works directly at the
    // cursor and ignores a pushed-back token.
    script->cursor++;
    if (script->cursor >= script->textEnd)
    {
        Lex_Error(script, "end of file before trailing '");
        return 0;
    }
    char value;
    if (*script->cursor == '\\')
    {
        Lex_ReadEscapeChar(script, &value);
    }
    else
    {
        value = *script->cursor;
        script->cursor++;
    }
    if (script->cursor < script->textEnd && *script->cursor != '\'')
    {
        Lex_Warning(script, "too many characters in literal, ignored");
        // Drops the surplus, so 'ab' keeps 'a'. Stopping at a line feed leaves it for the next
        // skip to count.
        while (script->cursor < script->textEnd && *script->cursor != '\'' && *script->cursor != '\n')
            script->cursor++;
    }
    if (script->cursor < script->textEnd && *script->cursor == '\'')
        script->cursor++;
    token->text[1] = value;
    token->text[2] = '\'';
    token->text[3] = '\0';
    // Here the subtype is the character code, so 'a' gives 97. A literal read through
    // Lex_ReadToken carries its text length instead.
    token->subtype = static_cast<uint8_t>(value);
    return 1;
}

// --- Messages ------------------------------------------------------------------

void Lex_Warning(LexScript *script, const char *fmt, ...)
{
    if (script->options & LEXOPT_NO_WARNINGS)
        return;
    va_list args;
    va_start(args, fmt);
    Lex_PrintMessage(script, true, fmt, args);
    va_end(args);
}

void Lex_Error(LexScript *script, const char *fmt, ...)
{
    // Silences the message only; the calling function still returns its failure value.
    if (script->options & LEXOPT_NO_ERRORS)
        return;
    va_list args;
    va_start(args, fmt);
    Lex_PrintMessage(script, false, fmt, args);
    va_end(args);
}

// --- Number values ------------------------------------------------------------------

void Lex_NumberValue(const char *text, int32_t subtype, uint32_t *intValue, long double *floatValue)
{
    *intValue = 0;
    *floatValue = 0;
    // Tested before the bases because a number such as "0.5" carries the octal flag along with the
    // float flag.
    if (subtype & LEX_FLOAT)
    {
        long double value = 0;
        const char *p = text;
        while (*p && *p != '.')
        {
            value = value * 10 + (*p - '0');
            p++;
        }
        if (*p == '.')
        {
            p++;
            long double scale = 1;
            while (*p)
            {
                if (*p == '.')
                {
                    // A second point ends the conversion: the integer value stays 0.
                    *floatValue = value;
                    return;
                }
                // Each digit after the point counts a tenth of the one before: "1.25" goes 1, 1 +
                // 2/10, 1.2 + 5/100. The integer value is then cut to 1, or held at the largest
                // uint32_t when the number is 2^32 or more.
                scale *= 10;
                value += (*p - '0') / scale;
                p++;
            }
        }
        *floatValue = value;
        *intValue = value >= 4294967296.0L ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
        return;
    }
    // Unsigned arithmetic wraps at 2^32 for longer integers, and floatValue is taken from this
    // wrapped result.
    uint32_t value = 0;
    if (subtype & LEX_DECIMAL)
    {
        for (const char *p = text; *p; p++)
            value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    else if (subtype & LEX_HEX)
    {
        // Skips the two-character prefix, so "0x1F" gives 1, then 1 * 16 + 15 = 31. Setting bit
        // 0x20 makes letters lower case, so one subtraction serves both cases.
        for (const char *p = text[0] && text[1] ? text + 2 : text + strlen(text); *p; p++)
        {
            uint32_t digit =
                I_IsDigit(*p) ? static_cast<uint32_t>(*p - '0') : static_cast<uint32_t>(10 + ((*p | 0x20) - 'a'));
            value = value * 16 + digit;
        }
    }
    else if (subtype & LEX_OCTAL)
    {
        // Skips the leading zero: "017" gives 1, then 1 * 8 + 7 = 15, and a plain "0" leaves the
        // loop at once with 0.
        for (const char *p = text[0] ? text + 1 : text; *p; p++)
            value = value * 8 + static_cast<uint32_t>(*p - '0');
    }
    else if (subtype & LEX_BINARY)
    {
        // Skips the prefix as for hexadecimal: "0b101" gives 1, 2, 5.
        for (const char *p = text[0] && text[1] ? text + 2 : text + strlen(text); *p; p++)
            value = value * 2 + static_cast<uint32_t>(*p - '0');
    }
    *intValue = value;
    *floatValue = value;
}
