// The text precompiler: reads a text through the lexer (pc_lexer.h) and hands
// out tokens after C-like preprocessing: "#" directives (definitions,
// inclusion, conditional blocks, messages, expressions), "$evalint" and
// "$evalfloat", macro expansion with parameters, stringizing ("#") and token
// merging ("##"), joining of adjacent strings, and four fixed macros.
// Included files stack on their source.  Sources are used directly or through
// numbered handles; global defines are copied into every new source.
#pragma once

#include "universal/pc_lexer.h"

constexpr int PRECOMP_DEFINE_HASH_SIZE = 1024;
constexpr int PRECOMP_MAX_HANDLES = 64;  // slots 1 to 63 are used
constexpr int PRECOMP_MAX_DEFINE_PARAMS = 128;
// Expansions in a row without a token read from a text: beyond this the
// defines expand into each other in a cycle and reading stops.
constexpr int PRECOMP_MAX_EXPANSIONS = 65536;

constexpr int32_t PRECOMP_DEFINE_FIXED = 1;

enum PrecompBuiltin : int32_t
{
    PRECOMP_BUILTIN_NONE = 0,
    PRECOMP_BUILTIN_LINE = 1,
    PRECOMP_BUILTIN_FILE = 2,
    PRECOMP_BUILTIN_DATE = 3,
    PRECOMP_BUILTIN_TIME = 4,
};

enum PrecompConditionKind : int32_t
{
    PRECOMP_COND_IF = 1,
    PRECOMP_COND_ELSE = 2,
    PRECOMP_COND_ELIF = 4,
    PRECOMP_COND_IFDEF = 8,
    PRECOMP_COND_IFNDEF = 16,
};

struct PrecompDefine
{
    char *name;  // the text behind the record
    int32_t flags;
    int32_t builtin;
    int32_t paramCount;
    LexToken *params;
    LexToken *tokens;
    PrecompDefine *nextGlobal;
    PrecompDefine *hashNext;
};

struct PrecompCondition
{
    int32_t kind;
    // 0 the block is read; 1 it is skipped; 2 it is skipped because an
    // earlier branch of the same chain was taken.
    int32_t skip;
    LexScript *script;  // the top script when it opened
    PrecompCondition *next;
};

struct PrecompSource
{
    char filename[LEX_MAX_PATH];
    char includePath[LEX_MAX_PATH];
    LexScript *scripts;          // top first, through includedBy
    LexToken *pendingTokens;     // read before anything else, head first
    PrecompDefine **defineHash;  // 1,024 chain heads
    PrecompCondition *conditions;
    int32_t skipDepth;  // open conditions that skip
    LexToken lastToken;
    int32_t expansionsInARow;  // see PRECOMP_MAX_EXPANSIONS
};

// The token as handed out through a handle.
struct PrecompHandleToken
{
    int32_t type;
    int32_t subtype;
    int32_t intValue;
    float floatValue;
    char text[LEX_MAX_TOKEN];
};
static_assert(sizeof(PrecompHandleToken) == 1040);

// --- Sources -------------------------------------------------------------------

PrecompSource *Precomp_LoadSourceFile(const char *name);
PrecompSource *Precomp_LoadSourceMemory(const char *text, int length, const char *name);
void Precomp_FreeSource(PrecompSource *source);
void Precomp_SetIncludePath(PrecompSource *source, const char *path);
void Precomp_AddBuiltinDefines(PrecompSource *source);
int Precomp_AddDefine(PrecompSource *source, const char *text);

// The next preprocessed token; 0 at the end of the input or after an error.
int Precomp_ReadToken(PrecompSource *source, LexToken *token);
// The next token only if it lies on the current line ("\\" continues it).
int Precomp_ReadLineToken(PrecompSource *source, LexToken *token, int expand);
// The next raw token: pending tokens first, then the script stack.
int Precomp_ReadSourceToken(PrecompSource *source, LexToken *token);
void Precomp_UnreadSourceToken(PrecompSource *source, const LexToken *token);
void Precomp_UnreadLastToken(PrecompSource *source);
bool Precomp_HasLeadingWhitespace(const LexToken *token);

int Precomp_SkipUntilToken(PrecompSource *source, const char *text);
int Precomp_TryTokenType(PrecompSource *source, int32_t type, int32_t flags, LexToken *token);
int Precomp_TryTokenText(PrecompSource *source, const char *text);
int Precomp_RequireAnyToken(PrecompSource *source, LexToken *token);
int Precomp_RequireTokenType(PrecompSource *source, int32_t type, int32_t subtype, LexToken *token);
int Precomp_RequireTokenText(PrecompSource *source, const char *text);

// --- Global defines ----------------------------------------------------------------

// A define from the text of what follows "#define"; null when it is faulty.
PrecompDefine *Precomp_DefineFromText(const char *text);
void Precomp_FreeDefine(PrecompDefine *define);
int Precomp_AddGlobalDefine(const char *text);
int Precomp_RemoveGlobalDefine(const char *name);
void Precomp_RemoveAllGlobalDefines();

// --- Handles ---------------------------------------------------------------------------

// Handle 1 to 63, or 0; defines is a null-terminated array of define texts.
int Precomp_LoadSourceHandle(const char *name, const char *const *defines);
int Precomp_FreeSourceHandle(int handle);
int Precomp_ReadTokenHandle(int handle, PrecompHandleToken *out);
int Precomp_ReadLineTokenHandle(int handle, PrecompHandleToken *out);
// name receives up to LEX_MAX_PATH bytes.
int Precomp_SourceFileAndLine(int handle, char *name, int *line);
void Precomp_ReportOpenSources();

// --- Messages --------------------------------------------------------------------------

void Precomp_Error(PrecompSource *source, const char *fmt, ...) ATTR_PRINTF(2, 3);
void Precomp_Warning(PrecompSource *source, const char *fmt, ...) ATTR_PRINTF(2, 3);

// --- Shared by the directives and the expressions --------------------------------

PrecompDefine *Precomp_FindDefine(PrecompSource *source, const char *name);
// Expands a define used by the name token and puts the expansion in front of
// the pending tokens; 0 on failure (reported).
int Precomp_ExpandDefineIntoPending(PrecompSource *source, const LexToken *nameToken, PrecompDefine *define);
LexToken *Precomp_CopyToken(const LexToken *token);
void Precomp_FreeToken(LexToken *token);
void Precomp_PushCondition(PrecompSource *source, int32_t kind, int32_t skip);
// Removes the top condition (lowering skipDepth when it skipped).
void Precomp_PopCondition(PrecompSource *source);

// The expression directives.
int Precomp_DoIf(PrecompSource *source);
int Precomp_DoElif(PrecompSource *source);
int Precomp_DoEval(PrecompSource *source);
int Precomp_DoEvalFloat(PrecompSource *source);
int Precomp_DoDollarEvalInt(PrecompSource *source);
int Precomp_DoDollarEvalFloat(PrecompSource *source);
int Precomp_EvaluateLine(PrecompSource *source, int32_t *intOut, double *floatOut, int integerMode);
int Precomp_EvaluateParenthesised(PrecompSource *source, int32_t *intOut, double *floatOut, int integerMode);
int Precomp_EvaluateTokens(PrecompSource *source, LexToken *tokens, int32_t *intOut, double *floatOut, int integerMode);
int Precomp_OperatorPriority(int32_t id);
