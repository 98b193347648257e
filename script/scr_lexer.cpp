// The script lexer: cuts one file's text into tokens by longest match, in
// the order of precedence of the language's rules; interns identifiers and
// literals and gives every token the byte offset at which it starts.
#include "script/scr_local.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
struct LexerState
{
    int instance = 0;
    int userBits = 0;
    char modeText[2] = {0, 0};  // the mode character that the input delivers first
    int32_t position = -1;      // position of the next byte
    int32_t lastLexemePos = 0;
    bool blockComment = false;
    ParseValue value{};
    // The characters read so far of the current line: bufferPos is the
    // position of buffer[0]; the data is followed by two zero end markers.
    int32_t bufferPos = -1;
    int32_t bufferLength = 0;
    bool lineComplete = false;  // the data ends with the line's newline
    bool inputEnded = false;
};

LexerState lex;

// The data stays ahead of the current lexeme for the whole of its line, or
// for at least SCR_LEXER_BUFFER_SIZE bytes of a longer line, so that no
// lexeme that fits the scanner's buffer is cut; room for twice that lets the
// window move by whole buffers.
constexpr int LEX_WINDOW_SIZE = 2 * SCR_LEXER_BUFFER_SIZE;
constexpr int LEX_READ_SIZE = 8192;
char lex_buffer[LEX_WINDOW_SIZE + 2];

const char *Lex_Current() { return lex_buffer + (lex.position - lex.bufferPos); }
int Lex_Remaining() { return lex.bufferLength - (lex.position - lex.bufferPos); }
bool Lex_LineInBuffer() { return lex.lineComplete || lex.inputEnded; }

// Reads on until the line's newline, the end of the input or a full window.
void Lex_Fill()
{
    while (!Lex_LineInBuffer() && lex.bufferLength < LEX_WINDOW_SIZE)
    {
        const int room = std::min(LEX_READ_SIZE, LEX_WINDOW_SIZE - lex.bufferLength);
        int delivered = Scr_ScannerInput(lex.instance, lex_buffer + lex.bufferLength, room);
        // A switch to the pending text may deliver nothing once; only a
        // second empty delivery is the end of the input.
        if (!delivered)
            delivered = Scr_ScannerInput(lex.instance, lex_buffer + lex.bufferLength, room);
        if (!delivered)
        {
            lex.inputEnded = true;
            break;
        }
        lex.bufferLength += delivered;
        lex.lineComplete = lex_buffer[lex.bufferLength - 1] == '\n';
    }
    lex_buffer[lex.bufferLength] = '\0';
    lex_buffer[lex.bufferLength + 1] = '\0';
}

// Moves the unread data to the front of the buffer.
void Lex_Compact()
{
    const int remaining = Lex_Remaining();
    std::memmove(lex_buffer, Lex_Current(), static_cast<size_t>(remaining));
    lex.bufferPos = lex.position;
    lex.bufferLength = remaining;
}

// Makes sure the data reaches past the next lexeme; false at the end of the
// input.
bool Lex_Ensure()
{
    if (Lex_LineInBuffer())
    {
        if (Lex_Remaining() > 0)
            return true;
        if (lex.inputEnded)
            return false;
        Lex_Compact();
        lex.lineComplete = false;
        Lex_Fill();
        return Lex_Remaining() > 0;
    }
    if (Lex_Remaining() >= SCR_LEXER_BUFFER_SIZE)
        return true;
    if (LEX_WINDOW_SIZE - lex.bufferLength < SCR_LEXER_BUFFER_SIZE)
        Lex_Compact();
    Lex_Fill();
    return Lex_Remaining() > 0;
}

// Room for one literal's resolved content and for identifier copies: any
// lexeme that fits the scanner's buffer, with its terminator.
char lex_scratch[SCR_LEXER_BUFFER_SIZE];

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return IsLetter(c) || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// A reserved word or fixed token with its length.
struct TokenText
{
    constexpr TokenText(const char *tokenText, int tokenValue)
        : text(tokenText), length(static_cast<int>(std::char_traits<char>::length(tokenText))), token(tokenValue)
    {}
    const char *text;
    int length;
    int token;
};

// The entries of a table of token texts that start with each byte, chained
// in the table's order: a lexeme is compared only with the texts that share
// its first byte.
template <int COUNT>
struct FirstByteIndex
{
    static constexpr uint8_t NONE = 0xff;
    uint8_t first[256];
    uint8_t next[COUNT];
};

template <int COUNT>
constexpr FirstByteIndex<COUNT> BuildFirstByteIndex(const TokenText (&table)[COUNT])
{
    static_assert(COUNT < FirstByteIndex<COUNT>::NONE);
    FirstByteIndex<COUNT> index{};
    for (uint8_t &entry : index.first)
        entry = FirstByteIndex<COUNT>::NONE;
    for (int i = COUNT - 1; i >= 0; i--)
    {
        const auto byte = static_cast<unsigned char>(table[i].text[0]);
        index.next[i] = index.first[byte];
        index.first[byte] = static_cast<uint8_t>(i);
    }
    return index;
}
constexpr TokenText kKeywords[] = {
    {"return", TOK_RETURN},
    {"wait", TOK_WAIT},
    {"thread", TOK_THREAD},
    {"undefined", TOK_UNDEFINED},
    {"self", TOK_SELF},
    {"level", TOK_LEVEL},
    {"game", TOK_GAME},
    {"anim", TOK_ANIM},
    {"if", TOK_IF},
    {"else", TOK_ELSE},
    {"while", TOK_WHILE},
    {"for", TOK_FOR},
    {"waittill", TOK_WAITTILL},
    {"waittillmatch", TOK_WAITTILLMATCH},
    {"waittillframeend", TOK_WAITTILLFRAMEEND},
    {"notify", TOK_NOTIFY},
    {"switch", TOK_SWITCH},
    {"case", TOK_CASE},
    {"default", TOK_DEFAULT},
    {"break", TOK_BREAK},
    {"continue", TOK_CONTINUE},
    {"endon", TOK_ENDON},
    {"false", TOK_FALSE},
    {"true", TOK_TRUE},
    {"breakpoint", TOK_BREAKPOINT},
    {"prof_begin", TOK_PROF_BEGIN},
    {"prof_end", TOK_PROF_END},
    {"breakon", TOK_BREAKON},
};

constexpr auto kKeywordIndex = BuildFirstByteIndex(kKeywords);

int KeywordToken(const char *start, int length)
{
    for (int i = kKeywordIndex.first[static_cast<unsigned char>(start[0])]; i != kKeywordIndex.NONE;
         i = kKeywordIndex.next[i])
    {
        const TokenText &k = kKeywords[i];
        if (k.length == length && std::memcmp(k.text, start, length) == 0)
            return k.token;
    }
    return 0;
}

// Length of a literal starting at the opening quote (inclusive of both
// quotes), or 0 when it does not close on its line.
int LiteralLength(const char *at)
{
    int i = 1;
    for (;;)
    {
        const char c = at[i];
        if (c == '"')
            return i + 1;
        if (c == '\0' || c == '\n')
            return 0;
        if (c == '\\')
        {
            if (at[i + 1] == '\0' || at[i + 1] == '\n')
                return 0;
            i += 2;
            continue;
        }
        i++;
    }
}

// Length of the exponent "E[+-]?digits" at at, 0 when there is none.
int ExponentLength(const char *at)
{
    if (at[0] != 'E')
        return 0;
    int i = 1;
    if (at[i] == '+' || at[i] == '-')
        i++;
    if (!IsDigit(at[i]))
        return 0;
    while (IsDigit(at[i]))
        i++;
    return i;
}

// Makes the lexeme of length bytes at the current position the last one and
// moves past it.  A lexeme that would not fit the scanner buffer is refused
// as a compile error: a mod script must not be able to stop the server.
bool TakeLexeme(int length)
{
    lex.lastLexemePos = lex.position;
    lex.value.pos = lex.position;
    if (length >= SCR_LEXER_BUFFER_SIZE - 1)
    {
        Scr_ReportCompileError(lex.instance, lex.position, "lexeme too long (%d bytes, at most %d)", length,
                               SCR_LEXER_BUFFER_SIZE - 2);
        lex.position += length;
        return false;
    }
    lex.position += length;
    return true;
}

int BadToken(const char *at)
{
    TakeLexeme(1);
    char text[2] = {*at, 0};
    Scr_ReportCompileError(lex.instance, lex.value.pos, "bad token '%s'", text);
    return TOK_BAD_TOKEN;
}

int LiteralToken(const char *quote, int length, int token)
{
    // quote points at the opening quote; the content runs to length - 2 bytes.
    const int contentLength = length - 2;
    const int lexemeLength = static_cast<int>(quote - Lex_Current()) + length;
    if (contentLength > SCR_MAX_STRING_LENGTH - 1)
    {
        lex.lastLexemePos = lex.position;
        lex.value.pos = lex.position;
        lex.position += lexemeLength;
        Scr_ReportCompileError(lex.instance, lex.value.pos, "max string length exceeded: \"%.*s\"", length - 1,
                               quote + 1);
        return TOK_BAD_TOKEN;
    }
    TakeLexeme(lexemeLength);
    int out = 0;
    for (int i = 1; i < length - 1; i++)
    {
        char c = quote[i];
        if (c == '\\')
        {
            c = quote[++i];
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
            else if (c == 'r')
                c = '\r';
        }
        lex_scratch[out++] = c;
    }
    lex_scratch[out] = '\0';
    lex.value.value = Scr_InternStringForUser(lex.instance, lex_scratch, lex.userBits);
    Scr_TreeStringTaken(lex.value.value, lex.value.pos);
    return token;
}

int NumberToken(const char *at)
{
    int digits = 0;
    while (IsDigit(at[digits]))
        digits++;
    int length = digits;
    bool isFloat = false;
    if (at[digits] == '.' && IsDigit(at[digits + 1]))
    {
        length = digits + 1;
        while (IsDigit(at[length]))
            length++;
        length += ExponentLength(at + length);
        isFloat = true;
    }
    else if (digits > 0 && ExponentLength(at + digits) > 0)
    {
        length = digits + ExponentLength(at + digits);
        isFloat = true;
    }
    if (!TakeLexeme(length))
        return TOK_BAD_TOKEN;
    const int copy =
        length < static_cast<int>(sizeof(lex_scratch)) - 1 ? length : static_cast<int>(sizeof(lex_scratch)) - 1;
    std::memcpy(lex_scratch, at, copy);
    lex_scratch[copy] = '\0';
    if (isFloat)
    {
        const float f = std::strtof(lex_scratch, nullptr);
        std::memcpy(&lex.value.value, &f, 4);
        return TOK_FLOAT;
    }
    // Decimal always; values beyond 32 bits keep their low 32 bits.
    const unsigned long long v = std::strtoull(lex_scratch, nullptr, 10);
    lex.value.value = static_cast<uint32_t>(v);
    return TOK_INTEGER;
}

int IdentifierToken(const char *at)
{
    int length = 1;
    while (IsIdentChar(at[length]))
        length++;
    bool path = false;
    while (at[length] == '\\' && IsIdentStart(at[length + 1]))
    {
        length += 2;
        while (IsIdentChar(at[length]))
            length++;
        path = true;
    }
    if (!path)
    {
        if (const int keyword = KeywordToken(at, length))
        {
            TakeLexeme(length);
            return keyword;
        }
    }
    if (!TakeLexeme(length))
        return TOK_BAD_TOKEN;
    std::memcpy(lex_scratch, at, length);
    lex_scratch[length] = '\0';
    lex.value.value = Scr_InternStringOfSize(lex.instance, lex_scratch, 0, length + 1);
    Scr_TreeStringTaken(lex.value.value, lex.value.pos);
    return path ? TOK_FILE_PATH : TOK_IDENTIFIER;
}

// Longest texts first, so that the first prefix found is the longest match.
constexpr TokenText kFixed[] = {
    {"#using_animtree", TOK_USING_ANIMTREE},
    {"#animtree", TOK_ANIMTREE},
    {"#include", TOK_INCLUDE},
    {".size", TOK_SIZE},
    {"<<=", TOK_SHL_ASSIGN},
    {">>=", TOK_SHR_ASSIGN},
    {"||", TOK_OROR},
    {"&&", TOK_ANDAND},
    {"==", TOK_EQ},
    {"!=", TOK_NE},
    {"<=", TOK_LE},
    {">=", TOK_GE},
    {"<<", TOK_SHL},
    {">>", TOK_SHR},
    {"++", TOK_INC},
    {"--", TOK_DEC},
    {"|=", TOK_OR_ASSIGN},
    {"^=", TOK_XOR_ASSIGN},
    {"&=", TOK_AND_ASSIGN},
    {"+=", TOK_PLUS_ASSIGN},
    {"-=", TOK_MINUS_ASSIGN},
    {"*=", TOK_MUL_ASSIGN},
    {"/=", TOK_DIV_ASSIGN},
    {"%=", TOK_MOD_ASSIGN},
    {"::", TOK_DOUBLE_COLON},
    {"/#", TOK_DEV_BEGIN},
    {"#/", TOK_DEV_END},
    {"{", TOK_LBRACE},
    {"}", TOK_RBRACE},
    {"(", TOK_LPAREN},
    {")", TOK_RPAREN},
    {"[", TOK_LBRACKET},
    {"]", TOK_RBRACKET},
    {"|", TOK_OR},
    {"^", TOK_XOR},
    {"&", TOK_AND},
    {"<", TOK_LT},
    {">", TOK_GT},
    {"+", TOK_PLUS},
    {"-", TOK_MINUS},
    {"*", TOK_STAR},
    {"/", TOK_SLASH},
    {"%", TOK_PERCENT},
    {"!", TOK_NOT},
    {"~", TOK_TILDE},
    {",", TOK_COMMA},
    {".", TOK_DOT},
    {"?", TOK_QUESTION},
    {":", TOK_COLON},
    {"=", TOK_ASSIGN},
    {";", TOK_SEMICOLON},
    {"$", TOK_DOLLAR},
};
constexpr auto kFixedIndex = BuildFirstByteIndex(kFixed);
}  // namespace

void Scr_LexerBegin(int instance, int userBits, char modeChar, const char *text)
{
    lex = LexerState{};
    lex.instance = instance;
    lex.userBits = userBits;
    lex.modeText[0] = modeChar;
    Scr_SetScannerInput(instance, lex.modeText, text ? text : "");
}

void Scr_LexerEnd() { lex = LexerState{}; }

const ParseValue &Scr_LexerValue() { return lex.value; }

int32_t Scr_LexerLastLexemePos() { return lex.lastLexemePos; }

int Scr_ScanToken()
{
    for (;;)
    {
        if (!Lex_Ensure())
            return TOK_END;
        const char *at = Lex_Current();
        const char c = *at;
        if (c == '\n')
        {
            TakeLexeme(1);
            continue;
        }
        if (lex.blockComment)
        {
            // Skipped byte by byte, so a block comment has no length limit.
            lex.lastLexemePos = lex.position;
            if (at[0] == '*' && at[1] == '/')
            {
                lex.position += 2;
                lex.blockComment = false;
            }
            else
                lex.position++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
        {
            int n = 1;
            while (at[n] == ' ' || at[n] == '\t' || at[n] == '\r')
                n++;
            if (!TakeLexeme(n))
                return TOK_BAD_TOKEN;
            continue;
        }
        if (c == '/' && at[1] == '/')
        {
            int n = 2;
            while (at[n] != '\0' && at[n] != '\n')
                n++;
            if (!TakeLexeme(n))
                return TOK_BAD_TOKEN;
            continue;
        }
        if (c == '/' && at[1] == '*')
        {
            TakeLexeme(2);
            lex.blockComment = true;
            continue;
        }
        if (c == '"')
        {
            const int length = LiteralLength(at);
            if (length)
                return LiteralToken(at, length, TOK_STRING);
            // Still open at the end of a full window: longer than the buffer.
            if (!Lex_LineInBuffer())
            {
                TakeLexeme(Lex_Remaining());
                return TOK_BAD_TOKEN;
            }
            return BadToken(at);
        }
        if (c == '&' && at[1] == '"')
        {
            const int length = LiteralLength(at + 1);
            if (length)
                return LiteralToken(at + 1, length, TOK_LOCALIZED_STRING);
            if (!Lex_LineInBuffer())
            {
                TakeLexeme(Lex_Remaining());
                return TOK_BAD_TOKEN;
            }
            // "&" alone; the quote that follows is then a bad token.
        }
        if (IsDigit(c) || (c == '.' && IsDigit(at[1])))
            return NumberToken(at);
        if (IsIdentStart(c))
            return IdentifierToken(at);
        // The data is zero-terminated, so a comparison stops at its end.
        for (int i = kFixedIndex.first[static_cast<unsigned char>(c)]; i != kFixedIndex.NONE; i = kFixedIndex.next[i])
        {
            const TokenText &f = kFixed[i];
            if (std::strncmp(at, f.text, f.length) == 0)
            {
                TakeLexeme(f.length);
                return f.token;
            }
        }
        return BadToken(at);
    }
}
