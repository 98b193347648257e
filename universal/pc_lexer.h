// The lexer of the text precompiler: turns a text loaded whole into memory
// into typed tokens (strings, literals, numbers, names, punctuation) with
// their values and positions.  A read can be taken back.  The precompiler
// proper (pc_source.h) adds directives and macros on top.
#pragma once

#include "universal/base.h"

constexpr int LEX_MAX_TOKEN = 1024;  // token text with its terminator
constexpr int LEX_MAX_PATH = 64;     // file names with their terminator
constexpr uint32_t PRECOMP_GUARD = 0x12345678;

// Heap blocks of the precompiler and the lexer: a guard word in front of the
// caller's memory; a block whose guard is damaged is never freed.
void *Precomp_Alloc(int size);
void *Precomp_AllocZeroed(int size);
void Precomp_Free(void *block);

enum LexTokenType : int32_t
{
    LEX_PRIMITIVE = 0,
    LEX_STRING = 1,
    LEX_LITERAL = 2,
    LEX_NUMBER = 3,
    LEX_NAME = 4,
    LEX_PUNCTUATION = 5,
};

// Number subtype flags.
constexpr int32_t LEX_DECIMAL = 0x8;
constexpr int32_t LEX_HEX = 0x100;
constexpr int32_t LEX_OCTAL = 0x200;
constexpr int32_t LEX_BINARY = 0x400;
constexpr int32_t LEX_FLOAT = 0x800;
constexpr int32_t LEX_INTEGER = 0x1000;
constexpr int32_t LEX_LONG = 0x2000;
constexpr int32_t LEX_UNSIGNED = 0x4000;

// Punctuation ids, in the order of the table.
enum LexPunctuationId : int32_t
{
    P_RSHIFT_ASSIGN = 1,
    P_LSHIFT_ASSIGN,
    P_PARMS,
    P_PRECOMPMERGE,
    P_LOGIC_AND,
    P_LOGIC_OR,
    P_LOGIC_GEQ,
    P_LOGIC_LEQ,
    P_LOGIC_EQ,
    P_LOGIC_UNEQ,
    P_MUL_ASSIGN,
    P_DIV_ASSIGN,
    P_MOD_ASSIGN,
    P_ADD_ASSIGN,
    P_SUB_ASSIGN,
    P_INC,
    P_DEC,
    P_BIN_AND_ASSIGN,
    P_BIN_OR_ASSIGN,
    P_BIN_XOR_ASSIGN,
    P_RSHIFT,
    P_LSHIFT,
    P_POINTERREF,
    P_CPP1,
    P_CPP2,
    P_MUL,
    P_DIV,
    P_MOD,
    P_ADD,
    P_SUB,
    P_ASSIGN,
    P_BIN_AND,
    P_BIN_OR,
    P_BIN_XOR,
    P_BIN_NOT,
    P_LOGIC_NOT,
    P_LOGIC_GREATER,
    P_LOGIC_LESS,
    P_REF,
    P_COMMA,
    P_SEMICOLON,
    P_COLON,
    P_QUESTIONMARK,
    P_PARENTHESESOPEN,
    P_PARENTHESESCLOSE,
    P_BRACEOPEN,
    P_BRACECLOSE,
    P_SQBRACKETOPEN,
    P_SQBRACKETCLOSE,
    P_BACKSLASH,
    P_PRECOMP,
    P_DOLLAR,
};

struct LexToken
{
    char text[LEX_MAX_TOKEN];
    int32_t type;
    // String or literal: length with both quotes; name: length; punctuation:
    // its id; number: LEX_* flags.
    int32_t subtype;
    uint32_t intValue;
    long double floatValue;
    const char *whitespaceStart;  // whitespace and comments before the token
    const char *whitespaceEnd;
    int32_t line;
    int32_t linesCrossed;
    LexToken *next;  // token lists of the precompiler
};

struct PunctuationDef
{
    const char *text;
    int32_t id;
    PunctuationDef *next;  // chain of the same first byte, longest first
};

// Option flags.
constexpr int32_t LEXOPT_NO_ERRORS = 1;
constexpr int32_t LEXOPT_NO_WARNINGS = 2;
constexpr int32_t LEXOPT_NO_STRING_JOIN = 4;
constexpr int32_t LEXOPT_NO_ESCAPES = 8;
constexpr int32_t LEXOPT_PRIMITIVE = 16;

struct LexScript
{
    char filename[LEX_MAX_PATH];
    char *textBuffer;  // in the same allocation, right behind the record
    const char *cursor;
    const char *textEnd;
    const char *readStart;
    const char *whitespaceStart;
    const char *whitespaceEnd;
    int32_t textLength;
    int32_t line;
    int32_t readStartLine;
    int32_t tokenAvailable;
    int32_t options;
    PunctuationDef *punctuations;
    PunctuationDef **punctuationIndex;  // 256 chain heads
    LexToken lastToken;
    LexScript *includedBy;  // the precompiler's include stack
};

// The program's punctuation table (52 rows and a terminating row).
extern PunctuationDef lex_punctuations[];
// The text of a punctuation id, or null.
const char *Lex_PunctuationText(int32_t id);

// Loads a file through the search path, with every comment removed; null
// when it does not open.
LexScript *Lex_LoadScriptFile(const char *name);
// Loads a copy of the text (comments stay; the reader skips them).
LexScript *Lex_LoadScriptMemory(const char *text, int length, const char *name);
void Lex_FreeScript(LexScript *script);
void Lex_ResetScript(LexScript *script);
void Lex_SetOptions(LexScript *script, int32_t flags);
int32_t Lex_GetOptions(const LexScript *script);

// The next token; 0 at the end of the text or after an error.
int Lex_ReadToken(LexScript *script, LexToken *token);
void Lex_UnreadToken(LexScript *script, const LexToken *token);
void Lex_UnreadLastToken(LexScript *script);
// Moves over whitespace and comments; 1 at a token's first byte, 0 at the end.
int Lex_SkipWhitespace(LexScript *script);
bool Lex_EndOfScript(const LexScript *script);
int Lex_LinesCrossed(const LexScript *script);
// The next byte of the whitespace before the last token; 0 when used up.
int Lex_NextWhitespaceChar(LexScript *script);
void Lex_StripDoubleQuotes(char *text);
void Lex_StripSingleQuotes(char *text);
int Lex_SkipUntilToken(LexScript *script, const char *text);
// A token of the type holding all the flag bits, or 0 with the read taken back.
int Lex_TryTokenType(LexScript *script, int32_t type, int32_t flags, LexToken *token);
int Lex_TryTokenText(LexScript *script, const char *text);
int Lex_RequireAnyToken(LexScript *script, LexToken *token);
int Lex_RequireTokenType(LexScript *script, int32_t type, int32_t subtype, LexToken *token);
int Lex_RequireTokenText(LexScript *script, const char *text);
int32_t Lex_ReadSignedInt(LexScript *script);
float Lex_ReadSignedFloat(LexScript *script);
int Lex_SkipUntilText(LexScript *script, const char *text);
// A one-character literal ('a', '\n'); subtype is the character's value.
int Lex_ReadLiteral(LexScript *script, LexToken *token);

void Lex_Warning(LexScript *script, const char *fmt, ...) ATTR_PRINTF(2, 3);
void Lex_Error(LexScript *script, const char *fmt, ...) ATTR_PRINTF(2, 3);

// The number values of a number token's text under its subtype flags.
void Lex_NumberValue(const char *text, int32_t subtype, uint32_t *intValue, long double *floatValue);
// The description of wanted number flags, e.g. "decimal long integer".
void Lex_NumberTypeName(int32_t subtype, char *out, int size);
