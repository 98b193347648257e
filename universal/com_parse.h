// Parse sessions and tokens: the one tokenizer for the program's text files.
//
// A reader passes the address of its text cursor (a pointer into text it
// owns); each read returns the next token and moves the cursor past it.  A
// null cursor is the end of the data.  Sessions nest (an included file parsed
// inside another), each with its own name, line count and switches, so that
// messages can say where they arose.  State is per thread: only the main
// thread and the second parsing thread may parse.
#pragma once

#include "universal/base.h"

constexpr int PARSE_TOKEN_SIZE = 1024;  // 1,023 characters of token text
constexpr int PARSE_MAX_SESSIONS = 15;  // records 1..15; record 0 is used outside sessions
constexpr int PARSE_MESSAGE_SIZE = 4096;

struct ParseRecord
{
    char token[PARSE_TOKEN_SIZE];
    int32_t line;
    uint8_t ungetPending;
    uint8_t spaceDelimited;
    uint8_t keepQuotes;
    uint8_t csvMode;
    uint8_t signedNumbers;
    const char *errorPrefix;
    const char *warningPrefix;
    int32_t backupLine;
    const char *backupCursor;
    const char *name;  // not copied: must outlive the session
};

struct ThreadParseState
{
    ParseRecord records[PARSE_MAX_SESSIONS + 1];
    int32_t depth;
    const char *lastTokenStart;
    const char *prevTokenStart;
    char lineBuffer[PARSE_TOKEN_SIZE];
};

// A caller-owned snapshot of the current record's position.
struct ParsePosition
{
    int32_t line;
    const char *cursor;
    int32_t ungetPending;
    int32_t backupLine;
    const char *backupCursor;
};
static_assert(sizeof(ParsePosition) == 20);

// Prepares the parser states of the main thread and the second parsing thread.
void Com_InitParserStates();
void Com_BeginParseSession(const char *name);
void Com_EndParseSession();
// Drops every open parse session of the calling thread (error recovery).
void Com_ResetParseSessions();

void Com_SetSpaceDelimited(int flag);
void Com_SetKeepStringQuotes(int flag);
void Com_SetCsvMode(int flag);
void Com_SetSignedNumbers(int flag);
void Com_SetParseErrorPrefix(const char *text);
void Com_SetParseWarningPrefix(const char *text);
int Com_CurrentParseLine();

// The next token, crossing line breaks.  Valid until the next read.
const char *Com_ReadToken(const char **cursor);
// The next token of the current line; empty when the line holds no more.
const char *Com_ReadTokenOnLine(const char **cursor);
int32_t Com_ReadIntToken(const char **cursor);
int32_t Com_ReadIntTokenOnLine(const char **cursor);
float Com_ReadFloatToken(const char **cursor);
float Com_ReadFloatTokenOnLine(const char **cursor);
// The rest of the line's tokens joined with single blanks (per-thread buffer).
const char *Com_ReadRestOfLine(const char **cursor);
int Com_CountTokensOnLine(const char **cursor);
void Com_SkipToLineEnd(const char **cursor);
// Skips a braced section; true when a '{' was met at maxDepth.
bool Com_SkipBracedSection(const char **cursor, int depth, int maxDepth);
void UngetToken();
const char *Com_LastTokenStart();
// 1 when the next token is expected; otherwise prints (warnOnly) and returns
// 0, or raises a drop error.
int MatchToken(const char **cursor, const char *expected, int warnOnly);
int Com_ReadFloatTuple(const char **cursor, int count, float *values);
int Com_ReadFloatTable2(const char **cursor, int rows, int columns, float *values);
int Com_ReadFloatTable3(const char **cursor, int rows, int columns, int tupleSize, float *values);
void Com_SaveParsePosition(const char **cursor, ParsePosition *position);
void Com_RestoreParsePosition(const char **cursor, const ParsePosition *position);

// A map entity's number keys: "x y z" (missing components 0) or one float.
// A number that is NaN or infinite ends the map with "Map entity
// '<classname>': the <key> '<value>' is not a finite number": no position,
// angle, radius or height of such a value places anything.
void Com_ParseMapEntityVec3(const char *classname, const char *key, const char *value, float out[3]);
float Com_ParseMapEntityFloat(const char *classname, const char *key, const char *value);

void Com_PrintParseWarning(const char *fmt, ...) ATTR_PRINTF(1, 2);
void Com_PrintParseError(const char *fmt, ...) ATTR_PRINTF(1, 2);
ATTR_NORETURN void Com_RaiseParseError(const char *fmt, ...) ATTR_PRINTF(1, 2);
