/*
 * Turns one or more stacked texts into a single stream of tokens with directives carried out and
 * defines replaced. Tokens come from the pending list first and then from the lexer of the topmost
 * script; taken-back tokens and the results of an expansion both go to the front of that list, so
 * they are read next and can expand again. The '#' handlers change the state the readers share:
 * the include stack, the define hash table, and the condition stack with its skip depth. Handlers
 * and readers return 0 to stop and 1 to go on, and errors are printed where they are found. On top
 * of this sit a list of global defines, copied into each source made by the loaders, and a table
 * of integer handles that own their sources.
 */
#include "universal/pc_source.h"

#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// Slot 0 stays unused because handle 0 means failure to the callers. A null slot is free.
PrecompSource *precompHandles[PRECOMP_MAX_HANDLES];
// Newest first, linked through nextGlobal. Sources hold their own copies, so changing this list
// does not touch a source that is already loaded.
PrecompDefine *precompGlobalDefines;

// The mask needs PRECOMP_DEFINE_HASH_SIZE to be a power of two, and it keeps the result inside the
// table even for a negative hash. Names that share a bucket are told apart by strcmp in the
// lookups.
int Precomp_HashName(const char *name) { return Com_HashStringN(name, LEX_MAX_TOKEN) & (PRECOMP_DEFINE_HASH_SIZE - 1); }

// The type has to be tested as well, since subtype means a length for strings and names and a set
// of flags for numbers. A name of length 4 would otherwise pass for the punctuation with id 4.
bool Precomp_IsPunctuation(const LexToken *token, int32_t id)
{
    return token->type == LEX_PUNCTUATION && token->subtype == id;
}

void Precomp_FreeTokenList(LexToken *list)
{
    while (list)
    {
        // The link is read before the token is freed, because it lives in the freed block.
        LexToken *next = list->next;
        Precomp_FreeToken(list);
        list = next;
    }
}

// Appends a copy of token to the list (head, tail).
LexToken *Precomp_AppendCopy(LexToken **head, LexToken **tail, const LexToken *token)
{
    // The copy comes back with a null next, so the list stays terminated after each append. The
    // caller starts with both head and tail null.
    LexToken *copy = Precomp_CopyToken(token);
    if (*tail)
        (*tail)->next = copy;
    else
        *head = copy;
    *tail = copy;
    return copy;
}

// Deep copy in the same order; an empty list gives null. The result shares no token with the
// original and is freed on its own.
LexToken *Precomp_CopyTokenList(const LexToken *list)
{
    LexToken *head = nullptr;
    LexToken *tail = nullptr;
    for (; list; list = list->next)
        Precomp_AppendCopy(&head, &tail, list);
    return head;
}

// The record and its name share one block: for "FOO" it is sizeof(PrecompDefine) + 4 bytes, with
// the name right behind the record. One Precomp_Free therefore releases both, and the name must
// not be freed alone. Zeroed memory leaves the lists, links, flags and builtin empty.
PrecompDefine *Precomp_NewDefine(const char *name)
{
    int length = static_cast<int>(strlen(name));
    PrecompDefine *define =
        static_cast<PrecompDefine *>(Precomp_AllocZeroed(static_cast<int>(sizeof(PrecompDefine)) + length + 1));
    define->name = reinterpret_cast<char *>(define + 1);
    memcpy(define->name, name, static_cast<size_t>(length) + 1);
    return define;
}

// The links hashNext and nextGlobal are left null on purpose, as they belong to the table or list
// the original is in.
PrecompDefine *Precomp_CopyDefine(const PrecompDefine *define)
{
    PrecompDefine *copy = Precomp_NewDefine(define->name);
    copy->flags = define->flags;
    copy->builtin = define->builtin;
    copy->paramCount = define->paramCount;
    copy->params = Precomp_CopyTokenList(define->params);
    copy->tokens = Precomp_CopyTokenList(define->tokens);
    return copy;
}

// The define goes to the front of its chain and becomes owned by the table. No duplicate check is
// made: a later define of the same name hides the earlier one in Precomp_FindDefine until it is
// removed.
void Precomp_AddDefineToHash(PrecompDefine **hash, PrecompDefine *define)
{
    int bucket = Precomp_HashName(define->name);
    define->hashNext = hash[bucket];
    hash[bucket] = define;
}

PrecompDefine **Precomp_NewDefineHash()
{
    return static_cast<PrecompDefine **>(
        Precomp_AllocZeroed(PRECOMP_DEFINE_HASH_SIZE * static_cast<int>(sizeof(PrecompDefine *))));
}

// Takes ownership of script, which becomes the bottom of the include stack. The built-in names
// such as __LINE__ are not added here; that is the job of Precomp_AddBuiltinDefines.
PrecompSource *Precomp_NewSource(LexScript *script, const char *name)
{
    PrecompSource *source = static_cast<PrecompSource *>(Precomp_AllocZeroed(sizeof(PrecompSource)));
    I_CopyBounded(source->filename, name, LEX_MAX_PATH);
    source->scripts = script;
    source->defineHash = Precomp_NewDefineHash();
    // Copies are needed because the source frees its whole table and a #undef in its text may free
    // a single define. The global list has to survive both.
    for (const PrecompDefine *global = precompGlobalDefines; global; global = global->nextGlobal)
        Precomp_AddDefineToHash(source->defineHash, Precomp_CopyDefine(global));
    return source;
}

void Precomp_PrintMessage(PrecompSource *source, bool warning, const char *fmt, va_list args)
{
    char message[LEX_MAX_TOKEN];
    // A longer message is cut to fit the buffer with its terminator.
    vsnprintf(message, sizeof(message), fmt, args);
    const LexScript *top = source->scripts;
    const char *name = top ? top->filename : source->filename;
    int line = top ? top->line : 0;
    if (warning)
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT, "Warning: file %s, line %d: %s\n", name, line, message);
    else
        Com_PrintErrorToChannel(CON_CHANNEL_PARSERSCRIPT, "Error: file %s, line %d: %s\n", name, line, message);
    // Walks outwards through the files that included this one, so the reader sees how the text was
    // reached.
    for (const LexScript *below = top ? top->includedBy : nullptr; below; below = below->includedBy)
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT, "  From file %s, line %d\n", below->filename, below->line);
}

// Each run of slashes and backslashes becomes one slash.
void Precomp_NormalizePath(char *path)
{
    // Works in place: the write position never gets ahead of the read position, since a run of
    // separators shrinks to one. For example a//b/\c becomes a/b/c.
    char *to = path;
    for (const char *from = path; *from;)
    {
        if (*from == '/' || *from == '\\')
        {
            *to++ = '/';
            while (*from == '/' || *from == '\\')
                from++;
            continue;
        }
        *to++ = *from++;
    }
    *to = '\0';
}

// Returns the zero-based position, which is also the index of the matching argument in the args
// array of Precomp_ExpandDefine, or -1. Names are compared with case.
int Precomp_FindParam(const PrecompDefine *define, const char *name)
{
    int index = 0;
    for (const LexToken *param = define->params; param; param = param->next, index++)
        if (!strcmp(param->text, name))
            return index;
    return -1;
}

// --- Directives --------------------------------------------------------------

int Precomp_DoUndef(PrecompSource *source);

// Runs in skipped text too and still pushes a condition. Without that, the #endif of an inner
// block would close the outer one. The name is read without expansion, since the question is
// whether the name itself is defined.
int Precomp_DoIfdefKind(PrecompSource *source, int32_t kind)
{
    LexToken token;
    if (!Precomp_ReadLineToken(source, &token, 0))
    {
        Precomp_Error(source, "#ifdef without name");
        return 0;
    }
    if (token.type != LEX_NAME)
    {
        // The token is put back so that what follows the directive still sees it.
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "expected name after #ifdef, found %s", token.text);
        return 0;
    }
    bool defined = Precomp_FindDefine(source, token.text) != nullptr;
    // For #ifdef of an unknown name skip is 1, for #ifndef of the same name it is 0.
    int skip = kind == PRECOMP_COND_IFDEF ? !defined : defined;
    Precomp_PushCondition(source, kind, skip);
    return 1;
}

int Precomp_DoIfdef(PrecompSource *source) { return Precomp_DoIfdefKind(source, PRECOMP_COND_IFDEF); }

int Precomp_DoIfndef(PrecompSource *source) { return Precomp_DoIfdefKind(source, PRECOMP_COND_IFNDEF); }

int Precomp_DoElse(PrecompSource *source)
{
    PrecompCondition *top = source->conditions;
    // A condition belongs to the script that opened it, so an included file cannot switch or close
    // a condition of the file that includes it.
    if (!top || top->script != source->scripts)
    {
        Precomp_Error(source, "misplaced #else");
        return 0;
    }
    // Copied out first because the pop frees the record.
    int32_t kind = top->kind;
    int32_t skip = top->skip;
    Precomp_PopCondition(source);
    if (kind == PRECOMP_COND_ELSE)
    {
        Precomp_Error(source, "#else after #else");
        return 0;
    }
    // The old condition was popped and a new one takes its place, which keeps skipDepth in
    // balance. After a skipped #ifdef (skip 1) the pop lowers the depth by one and the new
    // condition has skip 0, so the #else text is read unless an outer condition still skips.
    Precomp_PushCondition(source, PRECOMP_COND_ELSE, skip == 1 ? 0 : 1);
    return 1;
}

int Precomp_DoEndif(PrecompSource *source)
{
    PrecompCondition *top = source->conditions;
    if (!top || top->script != source->scripts)
    {
        Precomp_Error(source, "misplaced #endif");
        return 0;
    }
    Precomp_PopCondition(source);
    return 1;
}

// The length must leave room for the terminator in LEX_MAX_PATH bytes, so 63 characters pass and
// 64 do not.
bool Precomp_PathFits(PrecompSource *source, const char *path)
{
    if (strlen(path) < LEX_MAX_PATH)
        return true;
    Precomp_Error(source, "#include path %s longer than %d characters", path, LEX_MAX_PATH - 1);
    return false;
}

// Finds the file and pushes its script on the include stack; the tokens themselves arrive later
// through Precomp_ReadSourceToken, which pops the script again at its end. The quoted form tries
// the name as written and then behind the include path, while the form in angle brackets uses the
// include path alone.
int Precomp_DoInclude(PrecompSource *source)
{
    // Nothing is read here: the file name that follows is dropped by the token loop like other
    // skipped text.
    if (source->skipDepth > 0)
        return 1;
    LexToken token;
    if (!Precomp_ReadSourceToken(source, &token))
    {
        Precomp_Error(source, "#include without file name");
        return 0;
    }
    // A token from a later line is not the file name. It goes back so that the next line is read
    // whole.
    if (token.linesCrossed > 0)
    {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "#include without file name");
        return 0;
    }

    char path[LEX_MAX_TOKEN * 2];
    LexScript *script = nullptr;
    if (token.type == LEX_STRING)
    {
        // The quotes are part of a string token's text and have to go before it can serve as a
        // file name.
        Lex_StripDoubleQuotes(token.text);
        Precomp_NormalizePath(token.text);
        if (!Precomp_PathFits(source, token.text))
            return 0;
        script = Lex_LoadScriptFile(token.text);
        if (!script)
        {
            snprintf(path, sizeof(path), "%s%s", source->includePath, token.text);
            if (strlen(path) < LEX_MAX_PATH)
                script = Lex_LoadScriptFile(path);
        }
        if (!script)
        {
            Precomp_Error(source, "file %s not found", path);
            return 0;
        }
    }
    else if (token.type == LEX_PUNCTUATION && token.text[0] == '<')
    {
        // The lexer has split the name into tokens, so it is put together again behind the include
        // path. For <ui/menu.h> the pieces ui, /, menu, . and h are appended one after the other.
        I_CopyBounded(path, source->includePath, sizeof(path));
        // Remembered to notice an empty <>: if the path has not grown by the end of the loop, no
        // name was given.
        size_t prefixLength = strlen(path);
        for (;;)
        {
            if (!Precomp_ReadSourceToken(source, &token))
            {
                Precomp_Warning(source, "#include missing trailing >");
                break;
            }
            // The name must end on the directive's line. A missing bracket gets a warning and the
            // name collected so far is used.
            if (token.linesCrossed > 0)
            {
                Precomp_UnreadSourceToken(source, &token);
                if (token.text[0] != '>')
                    Precomp_Warning(source, "#include missing trailing >");
                break;
            }
            if (token.type == LEX_PUNCTUATION && token.text[0] == '>')
                break;
            // Tested before appending, so the path and its terminator stay within LEX_MAX_PATH
            // although the local buffer is larger.
            if (strlen(path) + strlen(token.text) >= LEX_MAX_PATH)
            {
                Precomp_Error(source, "#include path %s%s longer than %d characters", path, token.text,
                              LEX_MAX_PATH - 1);
                return 0;
            }
            I_strncat(path, sizeof(path), token.text);
        }
        if (strlen(path) == prefixLength)
        {
            Precomp_Error(source, "#include without file name between < >");
            return 0;
        }
        Precomp_NormalizePath(path);
        script = Lex_LoadScriptFile(path);
        if (!script)
        {
            Precomp_Error(source, "file %s not found", path);
            return 0;
        }
    }
    else
    {
        Precomp_Error(source, "#include without file name");
        return 0;
    }

    // A file already being read is not read again: it would include itself
    // without end.
    for (const LexScript *open = source->scripts; open; open = open->includedBy)
    {
        // Compared without case, against each file on the stack and not just the topmost, so a
        // circle through several files is noticed as well.
        if (!I_CompareCaseless(open->filename, script->filename))
        {
            Precomp_Error(source, "%s recursively included", script->filename);
            // The new script is not on the stack yet, so it has to be freed here. The return of 1
            // lets reading go on behind the directive.
            Lex_FreeScript(script);
            return 1;
        }
    }
    // From here the source owns the script. The including file keeps its cursor and goes on behind
    // the directive once this one is used up.
    script->includedBy = source->scripts;
    source->scripts = script;
    return 1;
}

// Reads the name, an optional parameter list and the body up to the end of the line, with
// backslashes continuing it. Everything is read without expansion: names in the body are looked up
// when the define is used, not when it is made. Precomp_DefineFromText also calls this directly on
// a text that has no "#define" in front.
int Precomp_DoDefine(PrecompSource *source)
{
    if (source->skipDepth > 0)
        return 1;
    LexToken token;
    if (!Precomp_ReadLineToken(source, &token, 0))
    {
        Precomp_Error(source, "#define without name");
        return 0;
    }
    if (token.type != LEX_NAME)
    {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "expected name after #define, found %s", token.text);
        return 0;
    }
    // An ordinary define may be replaced with a warning, a fixed one such as __LINE__ may not.
    if (PrecompDefine *existing = Precomp_FindDefine(source, token.text))
    {
        if (existing->flags & PRECOMP_DEFINE_FIXED)
        {
            Precomp_Error(source, "can't redefine %s", token.text);
            return 0;
        }
        Precomp_Warning(source, "redefinition of %s", token.text);
        // Precomp_DoUndef reads the name itself, so it is put back for it to find.
        Precomp_UnreadSourceToken(source, &token);
        if (!Precomp_DoUndef(source))
            return 0;
    }

    PrecompDefine *define = Precomp_NewDefine(token.text);
    // Put into the table before the rest is parsed, so each early return below leaves the define
    // with an owner instead of leaking it.
    Precomp_AddDefineToHash(source->defineHash, define);

    LexToken next;
    // A name with nothing behind it is a complete define that expands to no tokens.
    if (!Precomp_ReadLineToken(source, &next, 0))
        return 1;
    // The bracket has to touch the name. "F(x) x" declares a parameter, while "F (x)" is a plain
    // define whose body starts with the bracket.
    if (!Precomp_HasLeadingWhitespace(&next) && Precomp_IsPunctuation(&next, P_PARENTHESESOPEN))
    {
        // The parameter list.  Its first token is read like the others,
        // without expansion, so that a parameter may share a define's name.
        LexToken param;
        // Looks one token ahead for "()", which has no names to loop over. Other tokens are put
        // back for the loop, which expects a name first.
        bool empty = false;
        if (Precomp_ReadLineToken(source, &param, 0))
        {
            if (Precomp_IsPunctuation(&param, P_PARENTHESESCLOSE))
                empty = true;
            else
                Precomp_UnreadSourceToken(source, &param);
        }
        LexToken *lastParam = nullptr;
        while (!empty)
        {
            if (!Precomp_ReadLineToken(source, &param, 0))
            {
                Precomp_Error(source, "expected define parameter");
                return 0;
            }
            if (param.type != LEX_NAME)
            {
                Precomp_Error(source, "invalid define parameter");
                return 0;
            }
            // A repeated name is refused because Precomp_FindParam stops at the first match, and
            // the second argument could never be reached.
            if (Precomp_FindParam(define, param.text) >= 0)
            {
                Precomp_Error(source, "two of the same define parameters");
                return 0;
            }
            LexToken *copy = Precomp_CopyToken(&param);
            // These pointers lead into the script's text, which can be freed long before the
            // define is. They are cleared so that no stored token refers to it.
            copy->whitespaceStart = nullptr;
            copy->whitespaceEnd = nullptr;
            copy->line = 0;
            copy->linesCrossed = 0;
            if (lastParam)
                lastParam->next = copy;
            else
                define->params = copy;
            lastParam = copy;
            define->paramCount++;
            if (!Precomp_ReadLineToken(source, &param, 0))
            {
                Precomp_Error(source, "define parameters not terminated");
                return 0;
            }
            if (Precomp_IsPunctuation(&param, P_PARENTHESESCLOSE))
                break;
            if (!Precomp_IsPunctuation(&param, P_COMMA))
            {
                Precomp_Error(source, "define not terminated");
                return 0;
            }
        }
        // A parameter list with no body behind it is also complete.
        if (!Precomp_ReadLineToken(source, &next, 0))
            return 1;
    }

    LexToken *lastBody = nullptr;
    // The first body token is already in next, so it is handled before another is read.
    do
    {
        // Dropping the define's own name stops the simplest endless expansion here. Longer circles
        // through other defines are caught by the count in Precomp_ExpandDefineIntoPending.
        if (next.type == LEX_NAME && !strcmp(next.text, define->name))
        {
            Precomp_Error(source, "recursive define (removed recursion)");
            // In a do-while loop this jumps to the condition, so the next token is read and the
            // loop moves on.
            continue;
        }
        LexToken *copy = Precomp_CopyToken(&next);
        copy->whitespaceStart = nullptr;
        copy->whitespaceEnd = nullptr;
        copy->linesCrossed = 0;
        if (lastBody)
            lastBody->next = copy;
        else
            define->tokens = copy;
        lastBody = copy;
    } while (Precomp_ReadLineToken(source, &next, 0));

    // A ## joins its two neighbours, so it can be neither first nor last. When the body is not
    // empty, lastBody is set as well.
    if (define->tokens &&
        (Precomp_IsPunctuation(define->tokens, P_PRECOMPMERGE) || Precomp_IsPunctuation(lastBody, P_PRECOMPMERGE)))
    {
        Precomp_Error(source, "define with misplaced ##");
        return 0;
    }
    return 1;
}

// Removing a name that is not defined is no error and returns 1. A fixed define stays and causes a
// warning.
int Precomp_DoUndef(PrecompSource *source)
{
    if (source->skipDepth > 0)
        return 1;
    LexToken token;
    if (!Precomp_ReadLineToken(source, &token, 0))
    {
        Precomp_Error(source, "undef without name");
        return 0;
    }
    if (token.type != LEX_NAME)
    {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "expected name, found %s", token.text);
        return 0;
    }
    // Walks the links rather than the defines, so the first and a middle entry of the chain are
    // unlinked in the same way.
    PrecompDefine **link = &source->defineHash[Precomp_HashName(token.text)];
    for (; *link; link = &(*link)->hashNext)
    {
        if (strcmp((*link)->name, token.text))
            continue;
        PrecompDefine *define = *link;
        if (define->flags & PRECOMP_DEFINE_FIXED)
        {
            Precomp_Warning(source, "can't undef %s", token.text);
            return 1;
        }
        *link = define->hashNext;
        // Freed after it has left the chain. Expansions made earlier are copies and stay valid.
        Precomp_FreeDefine(define);
        return 1;
    }
    return 1;
}

int Precomp_DoLine(PrecompSource *source)
{
    Precomp_Error(source, "#line directive not supported");
    return 0;
}

// The message is a single token; when the directive is active, the return of 0 ends the reading.
int Precomp_DoError(PrecompSource *source)
{
    // Only a token on the directive's own line is its message; a bare
    // "#error" must not swallow the next line (an "#endif" there would be lost).
    LexToken token;
    if (!Precomp_ReadLineToken(source, &token, 0))
        token.text[0] = '\0';
    if (source->skipDepth > 0)
        return 1;
    Precomp_Error(source, "#error directive: %s", token.text);
    return 0;
}

// The rest of the line is read and dropped, so that its tokens do not come out as ordinary text.
int Precomp_DoPragma(PrecompSource *source)
{
    Precomp_Warning(source, "#pragma directive not supported");
    LexToken token;
    while (Precomp_ReadLineToken(source, &token, 0))
    {}
    return 1;
}

// A name as it stands behind '#' or '$' and the handler to run for it. A handler reads its own
// operands and returns 0 to stop the reading.
struct PrecompDirective
{
    const char *name;
    int (*run)(PrecompSource *source);
};

const PrecompDirective precomp_directives[] = {
    {"if", Precomp_DoIf},           {"ifdef", Precomp_DoIfdef},         {"ifndef", Precomp_DoIfndef},
    {"elif", Precomp_DoElif},       {"else", Precomp_DoElse},           {"endif", Precomp_DoEndif},
    {"include", Precomp_DoInclude}, {"define", Precomp_DoDefine},       {"undef", Precomp_DoUndef},
    {"line", Precomp_DoLine},       {"error", Precomp_DoError},         {"pragma", Precomp_DoPragma},
    {"eval", Precomp_DoEval},       {"evalfloat", Precomp_DoEvalFloat},
};

// A separate table for '$': evalfloat is in both tables but leads to different handlers.
const PrecompDirective precomp_dollarDirectives[] = {
    {"evalint", Precomp_DoDollarEvalInt},
    {"evalfloat", Precomp_DoDollarEvalFloat},
};

// Called with the '#' already read. The name has to stand on the same line; a token from a later
// one is put back.
int Precomp_ReadDirective(PrecompSource *source)
{
    LexToken token;
    if (!Precomp_ReadSourceToken(source, &token))
    {
        Precomp_Error(source, "found # without name");
        return 0;
    }
    if (token.linesCrossed > 0)
    {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "found # at end of line");
        return 0;
    }
    if (token.type == LEX_NAME)
        for (const PrecompDirective &directive : precomp_directives)
            if (!strcmp(token.text, directive.name))
                return directive.run(source);
    Precomp_Error(source, "unknown precompiler directive %s", token.text);
    return 0;
}

// Works like Precomp_ReadDirective with its own table, and also puts an unknown token back before
// reporting it.
int Precomp_ReadDollarDirective(PrecompSource *source)
{
    LexToken token;
    if (!Precomp_ReadSourceToken(source, &token))
    {
        Precomp_Error(source, "found $ without name");
        return 0;
    }
    if (token.linesCrossed > 0)
    {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "found $ at end of line");
        return 0;
    }
    if (token.type == LEX_NAME)
        for (const PrecompDirective &directive : precomp_dollarDirectives)
            if (!strcmp(token.text, directive.name))
                return directive.run(source);
    Precomp_UnreadSourceToken(source, &token);
    Precomp_Error(source, "unknown precompiler directive %s", token.text);
    return 0;
}

// --- Macro expansion ----------------------------------------------------------

LexToken *Precomp_ExpandBuiltinDefine(PrecompSource *source, const LexToken *nameToken, const PrecompDefine *define)
{
    // Starting from a copy of the name keeps its line and whitespace. The new token is owned by
    // the caller.
    LexToken *token = Precomp_CopyToken(nameToken);
    token->linesCrossed = 0;
    char timeText[64] = "??? ?? ??:??:?? ????\n";
    if (define->builtin == PRECOMP_BUILTIN_DATE || define->builtin == PRECOMP_BUILTIN_TIME)
    {
        time_t now = time(nullptr);
        char buffer[64];
        // ctime_r writes fixed columns, as in "Wed Jun 30 21:49:08 1993". The length test makes
        // sure that the offsets up to 20 plus four digits of the year lie inside the text.
        if (ctime_r(&now, buffer) && strlen(buffer) >= 24)
            I_CopyBounded(timeText, buffer, sizeof(timeText));
    }
    switch (define->builtin)
    {
    case PRECOMP_BUILTIN_LINE:
        // Takes the line from the name token. For a __LINE__ inside another define's body this is
        // the line of the outer call, because Precomp_ExpandDefine stamps that line on its
        // results.
        snprintf(token->text, sizeof(token->text), "%d", nameToken->line);
        token->type = LEX_NUMBER;
        token->subtype = LEX_DECIMAL | LEX_INTEGER;
        token->intValue = static_cast<uint32_t>(nameToken->line);
        token->floatValue = nameToken->line;
        return token;
    case PRECOMP_BUILTIN_FILE:
        // The file being read at the moment, which inside an include is the included one.
        I_CopyBounded(token->text, source->scripts ? source->scripts->filename : source->filename, sizeof(token->text));
        token->type = LEX_NAME;
        token->subtype = static_cast<int32_t>(strlen(token->text));
        return token;
    case PRECOMP_BUILTIN_DATE:
        // Seven characters from column 4 and four from column 20: "Jun 30 " and "1993" give "Jun
        // 30 1993" in quotes.
        snprintf(token->text, sizeof(token->text), "\"%.7s%.4s\"", timeText + 4, timeText + 20);
        token->type = LEX_NAME;
        token->subtype = static_cast<int32_t>(strlen(token->text));
        return token;
    case PRECOMP_BUILTIN_TIME:
        // Eight characters from column 11, for example 21:49:08, again in quotes.
        snprintf(token->text, sizeof(token->text), "\"%.8s\"", timeText + 11);
        token->type = LEX_NAME;
        token->subtype = static_cast<int32_t>(strlen(token->text));
        return token;
    default:
        // An unknown builtin number expands to nothing; the copy is freed and the caller gets
        // null.
        Precomp_FreeToken(token);
        return nullptr;
    }
}

// Reads the arguments of a call, not expanded.
int Precomp_ReadDefineParams(PrecompSource *source, const PrecompDefine *define, LexToken **args, int maxArgs)
{
    LexToken token;
    if (!Precomp_ReadSourceToken(source, &token))
    {
        Precomp_Error(source, "define %s missing parms", define->name);
        return 0;
    }
    // Checked before args or tails is indexed, as both have room for maxArgs lists.
    if (define->paramCount > maxArgs)
    {
        Precomp_Error(source, "define with more than %d parameters", maxArgs);
        return 0;
    }
    if (!Precomp_IsPunctuation(&token, P_PARENTHESESOPEN))
    {
        Precomp_UnreadSourceToken(source, &token);
        Precomp_Error(source, "define %s missing parms", define->name);
        return 0;
    }
    LexToken *tails[PRECOMP_MAX_DEFINE_PARAMS] = {};
    int current = 0;
    // Counts the brackets open inside the current argument. In F(g(a, b), c) the first comma is at
    // depth 1 and belongs to the argument, the second is at depth 0 and separates, which gives the
    // two arguments g(a, b) and c.
    int nesting = 0;
    for (;;)
    {
        if (!Precomp_ReadSourceToken(source, &token))
        {
            Precomp_Error(source, "define %s incomplete", define->name);
            return 0;
        }
        if (nesting == 0 && Precomp_IsPunctuation(&token, P_COMMA))
        {
            if (!args[current])
                Precomp_Warning(source, "too many comma's");
            current++;
            if (current >= maxArgs)
            {
                Precomp_Error(source, "define %s with too many parms", define->name);
                return 0;
            }
            // One comma more than the parameters allow ends the whole call with a failure, unlike
            // an empty argument, which gives just a warning.
            if (current >= define->paramCount)
            {
                Precomp_Warning(source, "define %s has too many parms", define->name);
                return 0;
            }
            continue;
        }
        if (nesting == 0 && Precomp_IsPunctuation(&token, P_PARENTHESESCLOSE))
        {
            // Looking at the last slot is enough to notice missing arguments, since they are
            // filled from the front.
            if (!args[define->paramCount - 1])
                Precomp_Warning(source, "too few define parms to %s", define->name);
            return 1;
        }
        if (Precomp_IsPunctuation(&token, P_PARENTHESESOPEN))
            nesting++;
        else if (Precomp_IsPunctuation(&token, P_PARENTHESESCLOSE))
            nesting--;
        // Inner brackets and their commas are kept as part of the argument.
        Precomp_AppendCopy(&args[current], &tails[current], &token);
    }
}

// Joins the texts of the argument between quotes, without the whitespace that stood between them:
// the argument a + b becomes "a+b" with subtype 5. An empty argument gives "" with subtype 2.
// Returns null when the text does not fit.
LexToken *Precomp_StringizeTokens(PrecompSource *source, const LexToken *argument, const LexToken *nameToken)
{
    LexToken *token = Precomp_CopyToken(nameToken);
    token->type = LEX_STRING;
    token->whitespaceStart = nullptr;
    token->whitespaceEnd = nullptr;
    token->linesCrossed = 0;
    size_t length = 0;
    token->text[length++] = '"';
    for (const LexToken *part = argument; part; part = part->next)
    {
        size_t partLength = strlen(part->text);
        // Counts the closing quote as well, so the string is at most LEX_MAX_TOKEN - 2 characters
        // before its terminator.
        if (length + partLength + 1 > LEX_MAX_TOKEN - 2)
        {
            Precomp_Error(source, "stringized parameter longer than MAX_TOKEN = %d", LEX_MAX_TOKEN);
            Precomp_FreeToken(token);
            return nullptr;
        }
        memcpy(token->text + length, part->text, partLength);
        length += partLength;
    }
    token->text[length++] = '"';
    token->text[length] = '\0';
    token->subtype = static_cast<int32_t>(length);
    return token;
}

// Changes first in place and leaves second to the caller. A name can take a name or a number
// behind it and stays a name, so gun and 2 give gun2 with subtype 4. Two strings become one. Other
// pairs are an error.
int Precomp_MergeTokens(PrecompSource *source, LexToken *first, const LexToken *second)
{
    size_t firstLength = strlen(first->text);
    size_t secondLength = strlen(second->text);
    if (first->type == LEX_NAME && (second->type == LEX_NAME || second->type == LEX_NUMBER))
    {
        if (firstLength + secondLength >= LEX_MAX_TOKEN)
        {
            Precomp_Error(source, "merged token longer than MAX_TOKEN = %d", LEX_MAX_TOKEN);
            return 0;
        }
        // One byte more than the length carries the terminator along.
        memcpy(first->text + firstLength, second->text, secondLength + 1);
        first->subtype = static_cast<int32_t>(firstLength + secondLength);
        return 1;
    }
    if (first->type == LEX_STRING && second->type == LEX_STRING && firstLength >= 1 && secondLength >= 1)
    {
        if (firstLength - 1 + secondLength - 1 > LEX_MAX_TOKEN - 2)
        {
            Precomp_Error(source, "merged token longer than MAX_TOKEN = %d", LEX_MAX_TOKEN);
            return 0;
        }
        // Overwrites the closing quote of the first string and leaves out the opening quote of the
        // second: "ab" and "cd" become "abcd". Copying secondLength bytes from the second byte on
        // includes the terminator.
        memcpy(first->text + firstLength - 1, second->text + 1, secondLength);
        first->subtype = static_cast<int32_t>(strlen(first->text));
        return 1;
    }
    Precomp_Error(source, "can't merge %s with %s", first->text, second->text);
    return 0;
}

// Builds the result in three passes: copy the body with arguments put in, give the copies the
// position of the call, then join around each ##. The result is not searched for further defines
// here; that happens when the tokens are read back from the pending list. On success an empty
// result is allowed and gives two nulls.
int Precomp_ExpandDefine(PrecompSource *source, const LexToken *nameToken, const PrecompDefine *define,
                         LexToken **firstOut, LexToken **lastOut)
{
    *firstOut = nullptr;
    *lastOut = nullptr;
    if (define->builtin)
    {
        LexToken *token = Precomp_ExpandBuiltinDefine(source, nameToken, define);
        *firstOut = token;
        *lastOut = token;
        return 1;
    }

    LexToken *args[PRECOMP_MAX_DEFINE_PARAMS] = {};
    // Used on each way out once arguments may have been read, including the failure that leaves
    // them half read.
    auto freeArgs = [&args]() {
        for (LexToken *&arg : args)
        {
            Precomp_FreeTokenList(arg);
            arg = nullptr;
        }
    };
    if (define->paramCount > 0 && !Precomp_ReadDefineParams(source, define, args, PRECOMP_MAX_DEFINE_PARAMS))
    {
        freeArgs();
        return 0;
    }

    LexToken *head = nullptr;
    LexToken *tail = nullptr;
    for (const LexToken *body = define->tokens; body; body = body->next)
    {
        if (Precomp_IsPunctuation(body, P_PRECOMP))
        {
            // A # in a body must be followed by a parameter name. Otherwise it is dropped with a
            // warning, and the token behind it is handled by the next round.
            const LexToken *after = body->next;
            int param = after && after->type == LEX_NAME ? Precomp_FindParam(define, after->text) : -1;
            if (param < 0)
            {
                Precomp_Warning(source, "stringizing operator without define parameter");
                continue;
            }
            LexToken *text = Precomp_StringizeTokens(source, args[param], nameToken);
            if (!text)
            {
                Precomp_FreeTokenList(head);
                freeArgs();
                return 0;
            }
            if (tail)
                tail->next = text;
            else
                head = text;
            tail = text;
            // Moves on to the parameter name, which the loop step then passes, so the argument is
            // not put in a second time.
            body = after;
            continue;
        }
        int param = body->type == LEX_NAME ? Precomp_FindParam(define, body->text) : -1;
        if (param >= 0)
        {
            // An empty argument adds nothing. The argument is copied each time because a parameter
            // may occur more than once in the body.
            for (const LexToken *part = args[param]; part; part = part->next)
                Precomp_AppendCopy(&head, &tail, part);
            continue;
        }
        Precomp_AppendCopy(&head, &tail, body);
    }
    freeArgs();

    for (LexToken *token = head; token; token = token->next)
    {
        // Copies carry the position of the define or of the argument. With the line of the call,
        // messages and __LINE__ fit the place of use, and linesCrossed 0 keeps
        // Precomp_ReadLineToken from taking them for a new line.
        token->line = nameToken->line;
        token->linesCrossed = 0;
        token->whitespaceStart = nullptr;
        token->whitespaceEnd = nullptr;
    }

    // Merging: "a ## b ## c" joins all three.
    for (LexToken *token = head; token;)
    {
        LexToken *merge = token->next;
        if (merge && Precomp_IsPunctuation(merge, P_PRECOMPMERGE) && merge->next)
        {
            LexToken *second = merge->next;
            if (!Precomp_MergeTokens(source, token, second))
            {
                Precomp_FreeTokenList(head);
                return 0;
            }
            // Unlinks the ## and the second token, and moves the tail back if the second one was
            // the last. The loop then stays on the joined token to look for another ## behind it.
            token->next = second->next;
            if (tail == second)
                tail = token;
            Precomp_FreeToken(merge);
            Precomp_FreeToken(second);
            continue;
        }
        token = merge;
    }
    *firstOut = head;
    *lastOut = tail;
    return 1;
}

// The main loop behind Precomp_ReadToken. Directives and expansions produce no token of their own
// here; after each the loop reads again. Returns 0 at the end of the text as well as after an
// error.
int Precomp_ReadTokenJoined(PrecompSource *source, LexToken *token, bool joinStrings)
{
    for (;;)
    {
        if (!Precomp_ReadSourceToken(source, token))
            return 0;
        // Comes before the skip test, because #else and #endif inside skipped text must still run
        // to end the skipping.
        if (Precomp_IsPunctuation(token, P_PRECOMP))
        {
            if (!Precomp_ReadDirective(source))
                return 0;
            continue;
        }
        if (token->type == LEX_PUNCTUATION && token->text[0] == '$')
        {
            if (!Precomp_ReadDollarDirective(source))
                return 0;
            continue;
        }
        if (source->skipDepth > 0)
            continue;
        if (token->type == LEX_STRING && joinStrings)
        {
            // Strings in a row become one; read without joining, so that a
            // long run of strings needs no deep recursion.
            LexToken next;
            // A failed read ends the run but not this call: the string collected so far is still
            // returned. Names are expanded by the inner read, so a define that stands for a string
            // is joined too.
            while (Precomp_ReadTokenJoined(source, &next, false))
            {
                if (next.type != LEX_STRING)
                {
                    // The first token that is not a string has been read too far and goes back.
                    Precomp_UnreadSourceToken(source, &next);
                    break;
                }
                size_t firstLength = strlen(token->text);
                size_t secondLength = strlen(next.text);
                if (firstLength < 1 || secondLength < 1 || firstLength - 1 + secondLength - 1 > LEX_MAX_TOKEN - 2)
                {
                    Precomp_Error(source, "string longer than MAX_TOKEN %d\n", LEX_MAX_TOKEN);
                    return 0;
                }
                // Joins over the two inner quotes in the way Precomp_MergeTokens does for strings.
                memcpy(token->text + firstLength - 1, next.text + 1, secondLength);
                token->subtype = static_cast<int32_t>(strlen(token->text));
            }
        }
        if (token->type == LEX_NAME)
        {
            if (PrecompDefine *define = Precomp_FindDefine(source, token->text))
            {
                // The name is replaced by its expansion at the front of the pending list. The next
                // round reads from there, which also expands defines inside the result.
                if (!Precomp_ExpandDefineIntoPending(source, token, define))
                    return 0;
                continue;
            }
        }
        // Kept for Precomp_UnreadLastToken. The inner reads of a joined string set it as well, but
        // this copy comes last and holds the whole string.
        memcpy(&source->lastToken, token, sizeof(LexToken));
        source->lastToken.next = nullptr;
        return 1;
    }
}
}  // namespace

// --- Shared helpers ---------------------------------------------------------------

LexToken *Precomp_CopyToken(const LexToken *token)
{
    LexToken *copy = static_cast<LexToken *>(Precomp_Alloc(sizeof(LexToken)));
    memcpy(copy, token, sizeof(LexToken));
    // The copy must not share the rest of the original's list, or freeing both lists would free
    // the same tokens twice.
    copy->next = nullptr;
    return copy;
}

void Precomp_FreeToken(LexToken *token) { Precomp_Free(token); }

// Accepts null, which Precomp_DefineFromText relies on when no define was made. The define must
// already be out of its table or list, since no links are mended here.
void Precomp_FreeDefine(PrecompDefine *define)
{
    if (!define)
        return;
    Precomp_FreeTokenList(define->params);
    Precomp_FreeTokenList(define->tokens);
    Precomp_Free(define);
}

// Returns the newest define of that exact name. It stays owned by the table and is gone after a
// #undef.
PrecompDefine *Precomp_FindDefine(PrecompSource *source, const char *name)
{
    for (PrecompDefine *define = source->defineHash[Precomp_HashName(name)]; define; define = define->hashNext)
        if (!strcmp(define->name, name))
            return define;
    return nullptr;
}

// With "A B" and "B A" defined, reading A puts B in the list, which puts A there again, and so on;
// each step counts one until the limit is passed. On success the caller has to read again to get
// the result.
int Precomp_ExpandDefineIntoPending(PrecompSource *source, const LexToken *nameToken, PrecompDefine *define)
{
    // Only tokens read from a text reset the count, so defines that expand
    // into each other in a cycle stop here instead of reading forever.
    if (++source->expansionsInARow > PRECOMP_MAX_EXPANSIONS)
    {
        Precomp_Error(source, "recursive define %s (more than %d expansions in a row)", define->name,
                      PRECOMP_MAX_EXPANSIONS);
        return 0;
    }
    LexToken *first;
    LexToken *last;
    if (!Precomp_ExpandDefine(source, nameToken, define, &first, &last))
        return 0;
    if (first)
    {
        // The expansion goes before the tokens already waiting, as it stands where the name stood.
        // An expansion to nothing leaves the list as it is.
        last->next = source->pendingTokens;
        source->pendingTokens = first;
    }
    return 1;
}

// Each condition with a skip value raises skipDepth by one, and text is dropped while the depth is
// above 0. This way a block that is active itself stays skipped inside a skipped one.
void Precomp_PushCondition(PrecompSource *source, int32_t kind, int32_t skip)
{
    PrecompCondition *condition = static_cast<PrecompCondition *>(Precomp_AllocZeroed(sizeof(PrecompCondition)));
    condition->kind = kind;
    condition->skip = skip;
    condition->script = source->scripts;
    condition->next = source->conditions;
    source->conditions = condition;
    if (skip)
        source->skipDepth++;
}

void Precomp_PopCondition(PrecompSource *source)
{
    PrecompCondition *condition = source->conditions;
    if (!condition)
        return;
    // Undoes exactly what the push added, which is why skip must not be changed while the
    // condition is on the stack.
    if (condition->skip)
        source->skipDepth--;
    source->conditions = condition->next;
    Precomp_Free(condition);
}

// --- Sources -------------------------------------------------------------------

PrecompSource *Precomp_LoadSourceFile(const char *name)
{
    LexScript *script = Lex_LoadScriptFile(name);
    if (!script)
        return nullptr;
    return Precomp_NewSource(script, name);
}

// The lexer works on its own copy, so the caller's text is not needed after this call. The name is
// used in messages.
PrecompSource *Precomp_LoadSourceMemory(const char *text, int length, const char *name)
{
    return Precomp_NewSource(Lex_LoadScriptMemory(text, length, name), name);
}

// Releases everything the source owns, the record itself last. Null is accepted.
void Precomp_FreeSource(PrecompSource *source)
{
    if (!source)
        return;
    while (source->scripts)
    {
        LexScript *script = source->scripts;
        source->scripts = script->includedBy;
        Lex_FreeScript(script);
    }
    Precomp_FreeTokenList(source->pendingTokens);
    source->pendingTokens = nullptr;
    for (int i = 0; i < PRECOMP_DEFINE_HASH_SIZE; i++)
    {
        PrecompDefine *define = source->defineHash[i];
        while (define)
        {
            // Read first, because the define that holds the link is freed next.
            PrecompDefine *next = define->hashNext;
            Precomp_FreeDefine(define);
            define = next;
        }
    }
    // Runs after the scripts are gone, which works because popping does not look into a
    // condition's script.
    while (source->conditions)
        Precomp_PopCondition(source);
    Precomp_Free(source->defineHash);
    Precomp_Free(source);
}

void Precomp_SetIncludePath(PrecompSource *source, const char *path)
{
    // The bound is one less than LEX_MAX_PATH, which leaves room for the slash that may be added.
    I_CopyBounded(source->includePath, path, LEX_MAX_PATH - 1);
    size_t length = strlen(source->includePath);
    // Include paths are made by putting the file name directly behind this one, so it has to end
    // with a separator. An empty path stays empty, which leaves file names unchanged.
    if (length > 0 && source->includePath[length - 1] != '/' && source->includePath[length - 1] != '\\')
    {
        source->includePath[length] = '/';
        source->includePath[length + 1] = '\0';
    }
}

void Precomp_AddBuiltinDefines(PrecompSource *source)
{
    static const struct
    {
        const char *name;
        int32_t builtin;
    } builtins[] = {
        {"__LINE__", PRECOMP_BUILTIN_LINE},
        {"__FILE__", PRECOMP_BUILTIN_FILE},
        {"__DATE__", PRECOMP_BUILTIN_DATE},
        {"__TIME__", PRECOMP_BUILTIN_TIME},
    };
    for (const auto &builtin : builtins)
    {
        PrecompDefine *define = Precomp_NewDefine(builtin.name);
        // The flag keeps the text from redefining or removing these names.
        define->flags = PRECOMP_DEFINE_FIXED;
        define->builtin = builtin.builtin;
        Precomp_AddDefineToHash(source->defineHash, define);
    }
}

// The text is what would follow "#define", for example "LIMIT 10" or "F(x) x". Returns 0 when it
// does not parse, and the table is then unchanged. An existing define of the same name is hidden,
// not replaced, and no warning is given.
int Precomp_AddDefine(PrecompSource *source, const char *text)
{
    PrecompDefine *define = Precomp_DefineFromText(text);
    if (!define)
        return 0;
    Precomp_AddDefineToHash(source->defineHash, define);
    return 1;
}

// --- Reading ---------------------------------------------------------------------

int Precomp_ReadSourceToken(PrecompSource *source, LexToken *token)
{
    // Waiting tokens go first. The loop repeats when an included file has ended and the one below
    // takes over.
    while (!source->pendingTokens)
    {
        LexScript *top = source->scripts;
        if (!top)
            return 0;
        if (Lex_ReadToken(top, token))
        {
            source->expansionsInARow = 0;
            return 1;
        }
        if (!Lex_EndOfScript(top))
            return 0;  // the lexer reported an error
        // Conditions left open by this file are closed before it is freed. Otherwise they would
        // keep a pointer to a freed script, and their skipping would go on in the including file.
        while (source->conditions && source->conditions->script == top)
        {
            Precomp_Warning(source, "missing #endif");
            Precomp_PopCondition(source);
        }
        // The outermost script stays on the stack at its end, so later messages still have a file
        // and line. Precomp_FreeSource frees it.
        if (!top->includedBy)
            return 0;
        source->scripts = top->includedBy;
        Lex_FreeScript(top);
    }
    // The token is copied out to the caller and its heap block freed.
    LexToken *head = source->pendingTokens;
    source->pendingTokens = head->next;
    memcpy(token, head, sizeof(LexToken));
    token->next = nullptr;
    Precomp_FreeToken(head);
    return 1;
}

int Precomp_ReadToken(PrecompSource *source, LexToken *token) { return Precomp_ReadTokenJoined(source, token, true); }

// Returns 0 without losing anything when the next token is on another line: that token goes back,
// with its linesCrossed intact, and a further call stops at it again. Directives are not carried
// out here, so a # comes back as an ordinary token.
int Precomp_ReadLineToken(PrecompSource *source, LexToken *token, int expand)
{
    // Each call starts at 0, so a continuation holds for one token. After a backslash the next
    // token may be one line further down, while an empty line in between makes linesCrossed 2 and
    // ends the line.
    int allowedLines = 0;
    for (;;)
    {
        if (!Precomp_ReadSourceToken(source, token))
            return 0;
        if (token->linesCrossed > allowedLines)
        {
            Precomp_UnreadSourceToken(source, token);
            return 0;
        }
        if (expand && token->type == LEX_NAME)
        {
            if (PrecompDefine *define = Precomp_FindDefine(source, token->text))
            {
                if (!Precomp_ExpandDefineIntoPending(source, token, define))
                    return 0;
                continue;
            }
        }
        if (Precomp_IsPunctuation(token, P_BACKSLASH))
        {
            allowedLines = 1;
            continue;
        }
        return 1;
    }
}

// Stores a copy, so the caller's token may be a local variable. Tokens come back in reverse order:
// the last one put back is read first.
void Precomp_UnreadSourceToken(PrecompSource *source, const LexToken *token)
{
    LexToken *copy = Precomp_CopyToken(token);
    copy->next = source->pendingTokens;
    source->pendingTokens = copy;
}

void Precomp_UnreadLastToken(PrecompSource *source) { Precomp_UnreadSourceToken(source, &source->lastToken); }

// Comments count as whitespace here. Tokens whose pointers were cleared, such as those from a
// define's body, have equal pointers and so count as having none.
bool Precomp_HasLeadingWhitespace(const LexToken *token) { return token->whitespaceEnd != token->whitespaceStart; }

// The matching token is used up too. Text is compared as it is stored, so a string matches only
// with its quotes.
int Precomp_SkipUntilToken(PrecompSource *source, const char *text)
{
    LexToken token;
    while (Precomp_ReadToken(source, &token))
        if (!strcmp(token.text, text))
            return 1;
    return 0;
}

// All bits of flags must be set in subtype, and flags 0 accepts each token of the type. The
// caller's token is written on success alone; a token that does not fit is put back.
int Precomp_TryTokenType(PrecompSource *source, int32_t type, int32_t flags, LexToken *token)
{
    LexToken read;
    if (!Precomp_ReadToken(source, &read))
        return 0;
    if (read.type == type && (read.subtype & flags) == flags)
    {
        memcpy(token, &read, sizeof(LexToken));
        return 1;
    }
    Precomp_UnreadSourceToken(source, &read);
    return 0;
}

// On a match the token is used up and the caller gets just the answer.
int Precomp_TryTokenText(PrecompSource *source, const char *text)
{
    LexToken read;
    if (!Precomp_ReadToken(source, &read))
        return 0;
    if (!strcmp(read.text, text))
        return 1;
    Precomp_UnreadSourceToken(source, &read);
    return 0;
}

int Precomp_RequireAnyToken(PrecompSource *source, LexToken *token)
{
    if (Precomp_ReadToken(source, token))
        return 1;
    Precomp_Error(source, "couldn't read expected token");
    return 0;
}

// Unlike Precomp_TryTokenType, a token that does not fit is not put back; it stays in the caller's
// token. For a number subtype is a set of needed flags, for punctuation it is the exact id, and
// for the other types it is ignored.
int Precomp_RequireTokenType(PrecompSource *source, int32_t type, int32_t subtype, LexToken *token)
{
    // Indexed by LexTokenType, so the order has to follow that enum.
    static const char *const typeWords[] = {"primitive", "string", "literal", "number", "name", "punctuation"};
    if (!Precomp_ReadToken(source, token))
    {
        Precomp_Error(source, "couldn't read expected token");
        return 0;
    }
    if (token->type != type)
    {
        const char *word = type >= 0 && type <= LEX_PUNCTUATION ? typeWords[type] : "unknown";
        Precomp_Error(source, "expected a %s, found %s", word, token->text);
        return 0;
    }
    if (type == LEX_NUMBER && (token->subtype & subtype) != subtype)
    {
        char wanted[128];
        Lex_NumberTypeName(subtype, wanted, sizeof(wanted));
        Precomp_Error(source, "expected %s, found %s", wanted, token->text);
        return 0;
    }
    if (type == LEX_PUNCTUATION)
    {
        if (subtype < 0)
        {
            Precomp_Error(source, "BUG: wrong punctuation subtype");
            return 0;
        }
        if (token->subtype != subtype)
        {
            Precomp_Error(source, "found %s", token->text);
            return 0;
        }
    }
    return 1;
}

// The token is used up whether it fits or not.
int Precomp_RequireTokenText(PrecompSource *source, const char *text)
{
    LexToken token;
    if (!Precomp_ReadToken(source, &token))
    {
        Precomp_Error(source, "couldn't find expected %s", text);
        return 0;
    }
    if (strcmp(token.text, text))
    {
        Precomp_Error(source, "expected %s, found %s", text, token.text);
        return 0;
    }
    return 1;
}

// --- Global defines ---------------------------------------------------------------

PrecompDefine *Precomp_DefineFromText(const char *text)
{
    LexScript *script = Lex_LoadScriptMemory(text, static_cast<int>(strlen(text)), "*extern");
    PrecompSource *source = static_cast<PrecompSource *>(Precomp_AllocZeroed(sizeof(PrecompSource)));
    I_CopyBounded(source->filename, "*extern", LEX_MAX_PATH);
    source->scripts = script;
    source->defineHash = Precomp_NewDefineHash();
    int ok = Precomp_DoDefine(source);
    // The define ends with its line. A token of a later line was put back by the line reader and
    // has to be freed here.
    Precomp_FreeTokenList(source->pendingTokens);
    PrecompDefine *define = nullptr;
    // The table holds at most one define, in a bucket that depends on its name, so the first one
    // found is the one.
    for (int i = 0; i < PRECOMP_DEFINE_HASH_SIZE && !define; i++)
        define = source->defineHash[i];
    if (define)
        define->hashNext = nullptr;
    // A failed parse may still have left a half-built define in the table.
    if (!ok)
    {
        Precomp_FreeDefine(define);
        define = nullptr;
    }
    // Just the array is freed, since the define has been taken out of it and outlives the
    // temporary source.
    Precomp_Free(source->defineHash);
    Lex_FreeScript(script);
    Precomp_Free(source);
    return define;
}

// Reaches sources loaded after this call, as the list is copied when a source is made.
int Precomp_AddGlobalDefine(const char *text)
{
    PrecompDefine *define = Precomp_DefineFromText(text);
    if (!define)
        return 0;
    define->nextGlobal = precompGlobalDefines;
    precompGlobalDefines = define;
    return 1;
}

// Removes the newest define of that name and returns 1, or returns 0 if there is none. Copies in
// loaded sources stay.
int Precomp_RemoveGlobalDefine(const char *name)
{
    for (PrecompDefine **link = &precompGlobalDefines; *link; link = &(*link)->nextGlobal)
    {
        if (strcmp((*link)->name, name))
            continue;
        PrecompDefine *define = *link;
        *link = define->nextGlobal;
        Precomp_FreeDefine(define);
        return 1;
    }
    return 0;
}

void Precomp_RemoveAllGlobalDefines()
{
    while (precompGlobalDefines)
    {
        PrecompDefine *define = precompGlobalDefines;
        precompGlobalDefines = define->nextGlobal;
        Precomp_FreeDefine(define);
    }
}

// --- Handles ------------------------------------------------------------------------

int Precomp_LoadSourceHandle(const char *name, const char *const *defines)
{
    int handle = 1;
    // Takes the lowest free slot, so the number of a freed handle is soon used again and must not
    // be kept.
    while (handle < PRECOMP_MAX_HANDLES && precompHandles[handle])
        handle++;
    if (handle >= PRECOMP_MAX_HANDLES)
        return 0;
    PrecompSource *source = Precomp_LoadSourceFile(name);
    if (!source)
        return 0;
    for (int i = 0; defines && defines[i]; i++)
        if (PrecompDefine *define = Precomp_DefineFromText(defines[i]))
            Precomp_AddDefineToHash(source->defineHash, define);
    precompHandles[handle] = source;
    return handle;
}

namespace
{
// Gives null for a number out of range and for a free slot, so the callers need a single test.
PrecompSource *Precomp_SourceOfHandle(int handle)
{
    if (handle < 1 || handle >= PRECOMP_MAX_HANDLES)
        return nullptr;
    return precompHandles[handle];
}

// The values are narrowed for the handle interface: an intValue above 0x7fffffff comes out
// negative, and the long double becomes a float.
void Precomp_FillHandleToken(PrecompHandleToken *out, const LexToken *token)
{
    out->type = token->type;
    out->subtype = token->subtype;
    out->intValue = static_cast<int32_t>(token->intValue);
    out->floatValue = static_cast<float>(token->floatValue);
    I_CopyBounded(out->text, token->text, sizeof(out->text));
    // Callers of the handle functions get strings without quotes, while subtype still holds the
    // length with both.
    if (token->type == LEX_STRING)
        Lex_StripDoubleQuotes(out->text);
}
}  // namespace

int Precomp_FreeSourceHandle(int handle)
{
    PrecompSource *source = Precomp_SourceOfHandle(handle);
    if (!source)
        return 0;
    Precomp_FreeSource(source);
    // Clearing the slot makes it free and keeps the old number from reaching the freed source.
    precompHandles[handle] = nullptr;
    return 1;
}

int Precomp_ReadTokenHandle(int handle, PrecompHandleToken *out)
{
    PrecompSource *source = Precomp_SourceOfHandle(handle);
    if (!source)
        return 0;
    // When no token is left the caller gets a zeroed record. With a bad handle the record is not
    // touched.
    memset(out, 0, sizeof(*out));
    LexToken token;
    if (!Precomp_ReadToken(source, &token))
        return 0;
    Precomp_FillHandleToken(out, &token);
    return 1;
}

int Precomp_ReadLineTokenHandle(int handle, PrecompHandleToken *out)
{
    PrecompSource *source = Precomp_SourceOfHandle(handle);
    if (!source)
        return 0;
    memset(out, 0, sizeof(*out));
    LexToken token;
    // Defines are expanded here, unlike in the directive handlers, which pass 0. Strings in a row
    // are not joined.
    if (!Precomp_ReadLineToken(source, &token, 1))
        return 0;
    Precomp_FillHandleToken(out, &token);
    return 1;
}

// The name buffer must hold LEX_MAX_PATH bytes. Both outputs are left alone when the handle is
// bad.
int Precomp_SourceFileAndLine(int handle, char *name, int *line)
{
    PrecompSource *source = Precomp_SourceOfHandle(handle);
    if (!source)
        return 0;
    if (source->scripts)
    {
        I_CopyBounded(name, source->scripts->filename, LEX_MAX_PATH);
        *line = source->scripts->line;
    }
    else
    {
        I_CopyBounded(name, source->filename, LEX_MAX_PATH);
        *line = 0;
    }
    return 1;
}

// Reports sources whose handle was not freed. It frees nothing, so the handles remain usable.
void Precomp_ReportOpenSources()
{
    for (int handle = 1; handle < PRECOMP_MAX_HANDLES; handle++)
    {
        const PrecompSource *source = precompHandles[handle];
        if (source)
            Com_PrintErrorToChannel(CON_CHANNEL_PARSERSCRIPT, "Error: file %s still open in precompiler\n",
                                    source->scripts ? source->scripts->filename : source->filename);
    }
}

// --- Messages ---------------------------------------------------------------------

void Precomp_Error(PrecompSource *source, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Precomp_PrintMessage(source, false, fmt, args);
    va_end(args);
}

void Precomp_Warning(PrecompSource *source, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    Precomp_PrintMessage(source, true, fmt, args);
    va_end(args);
}
