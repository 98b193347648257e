// Lexer, parser and parse tree of script source, and the compile error
// report.
#include "scr_test_support.h"

#include "tests/support/error_capture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Feeds short script texts to the lexer, the parser and the error printer and compares the tokens,
// tree nodes and messages that come back. Lexer cases go through Lex, Codes and Single, which open
// a scan, drop the mode character and read to TOK_END. Parser cases go through Parse, whose root
// pair holds the include list and the item list, and walk on with Node, Items and FrontFirst. The
// tests share the global state of one script instance, so a test that changes its flags, source
// name or marks has to put them back.
struct Lexeme
{
    int code;
    int pos;
    bool operator==(const Lexeme &) const = default;
};

class FrontEndTest : public ScriptTest
{
protected:
    // Switches the instance to record-only mode after the base set-up, so a compile error is kept
    // in errorMessage for Error to read. Tests of the raised error turn the mode off again
    // themselves.
    void SetUp() override
    {
        ScriptTest::SetUp();
        scr_instance[inst].recordOnly = 1;
    }
    // Undoes the front end's state before the base class takes the instance down: node arena,
    // lexer, mode flag and recorded error. It runs after a failed assertion too, so a test may
    // stop halfway with a tree still allocated.
    void TearDown() override
    {
        Scr_ShutdownAllocNode(inst);
        Scr_LexerEnd();
        scr_instance[inst].recordOnly = 0;
        Scr_ClearErrorState(inst);
        ScriptTest::TearDown();
    }

    std::vector<Lexeme> Lex(const std::string &text)
    {
        std::vector<Lexeme> out;
        Scr_LexerBegin(inst, 0, '+', text.c_str());
        Scr_ScanToken();  // the mode character
        // The position is read straight after its scan, while the lexer's value still belongs to
        // this token. TOK_END ends the loop and is not stored, so an empty text gives an empty
        // vector.
        for (int code; (code = Scr_ScanToken()) != TOK_END;)
            out.push_back({code, Scr_LexerValue().pos});
        Scr_LexerEnd();
        return out;
    }
    std::vector<int> Codes(const std::string &text)
    {
        std::vector<int> out;
        for (const Lexeme &l : Lex(text))
            out.push_back(l.code);
        return out;
    }
    // The value of the only token of text.
    ParseValue Single(const std::string &text, int expectCode)
    {
        Scr_LexerBegin(inst, 0, '+', text.c_str());
        Scr_ScanToken();
        EXPECT_EQ(Scr_ScanToken(), expectCode) << text;
        // Taken before the next scan, which looks for TOK_END. That second scan proves the text
        // held one token and nothing after it.
        const ParseValue v = Scr_LexerValue();
        EXPECT_EQ(Scr_ScanToken(), TOK_END) << text;
        Scr_LexerEnd();
        return v;
    }
    // Turns the null pointer of an error-free instance into an empty string, so tests can compare
    // with "" directly.
    std::string Error()
    {
        const char *m = scr_instance[inst].errorMessage;
        return m ? m : "";
    }

    // Parses text as a whole file; null root on a syntax error.
    ScriptPair *Parse(const std::string &text)
    {
        // Drops the message of an earlier parse, so that Error afterwards speaks of this text
        // alone.
        Scr_ClearErrorState(inst);
        Scr_InitAllocNode(inst);
        // A deliberately bogus non-null value: a caller that sees null knows the parser wrote it,
        // since an untouched root would come back as 1. The pointer must not be followed unless
        // the parse succeeded.
        void *root = reinterpret_cast<void *>(1);
        Scr_BuildParseTree(inst, text.c_str(), &root, 0);
        return static_cast<ScriptPair *>(root);
    }
    std::string Str(ScriptNodeWord s) { return Scr_StringText(s, inst); }
};

// Tree fields are plain words. These three helpers turn one back into a pointer without checking
// the kind, so the caller must know what the field holds.
ScriptNode *Node(ScriptNodeWord w) { return Scr_WordPtr<ScriptNode>(w); }
ScriptPair *PairOf(ScriptNodeWord w) { return Scr_WordPtr<ScriptPair>(w); }
ScriptOrderedList *ListOf(ScriptNodeWord w) { return Scr_WordPtr<ScriptOrderedList>(w); }

// Values of an ordered list after its sentinel.
std::vector<ScriptNodeWord> Items(ScriptNodeWord list)
{
    std::vector<ScriptNodeWord> out;
    ScriptOrderedList *l = ListOf(list);
    // Such a list starts with a NODE_NOP entry even when it is empty. The check catches a
    // front-first list passed by mistake, and the loop then starts one entry further on.
    EXPECT_EQ(Node(l->first->value)->kind, NODE_NOP);
    for (ScriptListEntry *e = l->first->next; e; e = e->next)
        out.push_back(e->value);
    return out;
}
// Values of a front-first list, head first.
std::vector<ScriptNodeWord> FrontFirst(ScriptNodeWord list)
{
    std::vector<ScriptNodeWord> out;
    // The word points at a head word, which in turn points at the first entry, hence the two
    // conversions. There is no sentinel here, so an empty list has a null head.
    for (auto *e = Scr_WordPtr<ScriptListEntry>(*Scr_WordPtr<ScriptNodeWord>(list)); e; e = e->next)
        out.push_back(e->value);
    return out;
}

TEST_F(FrontEndTest, LongestMatchAndRuleOrder)
{
    struct Case
    {
        const char *text;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"if", {TOK_IF}},
        {"If IF iffy self_x", {TOK_IDENTIFIER, TOK_IDENTIFIER, TOK_IDENTIFIER, TOK_IDENTIFIER}},
        {"a.size", {TOK_IDENTIFIER, TOK_SIZE}},
        {"a.sizes", {TOK_IDENTIFIER, TOK_SIZE, TOK_IDENTIFIER}},
        {"#includes", {TOK_INCLUDE, TOK_IDENTIFIER}},
        {"1.5E-3 .5 2E4", {TOK_FLOAT, TOK_FLOAT, TOK_FLOAT}},
        {"1.5e-3", {TOK_FLOAT, TOK_IDENTIFIER, TOK_MINUS, TOK_INTEGER}},
        {"1.", {TOK_INTEGER, TOK_DOT}},
        {"1.2.3", {TOK_FLOAT, TOK_FLOAT}},
        {"1e5", {TOK_INTEGER, TOK_IDENTIFIER}},
        {"-5", {TOK_MINUS, TOK_INTEGER}},
        {"maps\\mp\\x", {TOK_FILE_PATH}},
        {"a\\1", {TOK_IDENTIFIER, TOK_BAD_TOKEN, TOK_INTEGER}},
        {"a\\b\\", {TOK_FILE_PATH, TOK_BAD_TOKEN}},
        {"& \"x\"", {TOK_AND, TOK_STRING}},
        {"&\"x\"", {TOK_LOCALIZED_STRING}},
        {"/* a /* b */ c */", {TOK_IDENTIFIER, TOK_STAR, TOK_SLASH}},
        {"x // note", {TOK_IDENTIFIER}},
        {"# include", {TOK_BAD_TOKEN, TOK_IDENTIFIER}},
        {"$e1", {TOK_DOLLAR, TOK_IDENTIFIER}},
        {"/# #/ :: <<= >>= >> << && || != == ++ -- %=",
         {TOK_DEV_BEGIN, TOK_DEV_END, TOK_DOUBLE_COLON, TOK_SHL_ASSIGN, TOK_SHR_ASSIGN, TOK_SHR, TOK_SHL, TOK_ANDAND,
          TOK_OROR, TOK_NE, TOK_EQ, TOK_INC, TOK_DEC, TOK_MOD_ASSIGN}},
        {"#using_animtree #animtree breakon waittillmatch",
         {TOK_USING_ANIMTREE, TOK_ANIMTREE, TOK_BREAKON, TOK_WAITTILLMATCH}},
        {"a\0b", {TOK_IDENTIFIER}},
        {"/* open", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Codes(c.text), c.codes) << c.text;
}

// Every fixed text gives its own code, alone and beside each other text that
// starts with the same byte, and a keyword followed by identifier characters
// is an identifier.
TEST_F(FrontEndTest, EveryFixedTextGivesItsCode)
{
    // Runs of texts whose codes follow each other, from the run's first code.
    const std::pair<const char *, int> runs[] = {
        {"{ } ( ) [ ] || && | ^ & == != < > <= >= << >> + - * / % ! ~", 262},
        {". , : ; = ? return wait thread undefined self level game anim if else while for", 290},
        {"++ -- |= ^= &= <<= >>= += -= *= /= %= .size #using_animtree #animtree #include ::", 308},
        {"waittill waittillmatch waittillframeend notify switch case default break continue endon false true "
         "breakpoint prof_begin prof_end /# #/ $ breakon",
         326},
    };
    // Filled from the runs by counting up: "{" is 262, "}" 263, "(" 264, and so on to "~" at 287.
    // The next run starts afresh at 290, so codes between runs are not covered.
    std::vector<std::pair<std::string, int>> texts;
    for (const auto &[run, first] : runs)
    {
        int code = first;
        for (const char *at = run; *at;)
        {
            const char *end = std::strchr(at, ' ');
            // The last text of a run has no blank after it, so its length is what remains. The
            // step below then adds no extra byte and lands on the terminating zero, which ends the
            // loop.
            const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
            texts.emplace_back(std::string(at, length), code++);
            at += length + (end ? 1 : 0);
        }
    }
    // The runs hold 26, 18, 17 and 19 texts. A text dropped from or added to a run would shift the
    // codes after it, and this stops the test before it reports them one by one.
    ASSERT_EQ(texts.size(), 80u);
    // A blank first keeps the text apart from the mode character.
    for (const auto &[text, code] : texts)
    {
        EXPECT_EQ(Codes(" " + text), std::vector<int>{code}) << text;
        for (const auto &[other, otherCode] : texts)
        {
            // Texts sharing a first byte are the ones the lexer could confuse, such as "<", "<=",
            // "<<" and "<<=". Both orders are tried, because each text also takes its turn in the
            // outer loop.
            if (other[0] == text[0] && other != text)
            {
                EXPECT_EQ(Codes(" " + text + " " + other), (std::vector<int>{code, otherCode})) << text << " " << other;
            }
        }
        // A word keyword is cut no shorter than the identifier; ".size" and the
        // directives stay whole before one.
        const char last = text.back();
        // Only texts ending in a letter can run on into an identifier, so operators are skipped
        // here.
        if (last >= 'a' && last <= 'z')
        {
            // "if_x" has to be one identifier, while ".size_x" gives TOK_SIZE followed by the
            // identifier "_x".
            const bool word = text[0] >= 'a' && text[0] <= 'z';
            EXPECT_EQ(Codes(" " + text + "_x"),
                      word ? std::vector<int>{TOK_IDENTIFIER} : (std::vector<int>{code, TOK_IDENTIFIER}))
                << text;
        }
    }
}

TEST_F(FrontEndTest, PositionsCountEveryByte)
{
    // The newline is byte 1 and the blanks are bytes 2 and 3, so bb starts at 4 and the semicolon
    // is at 6. The mode character put before the text is not counted.
    EXPECT_EQ(Lex("a\n  bb;"), (std::vector<Lexeme>{{TOK_IDENTIFIER, 0}, {TOK_IDENTIFIER, 4}, {TOK_SEMICOLON, 6}}));
}

TEST_F(FrontEndTest, TokenValues)
{
    // A leading zero does not mean octal: read that way, the value would be 10.
    EXPECT_EQ(static_cast<int32_t>(Single("012", TOK_INTEGER).value), 12);
    float f;
    // A float token carries its bit pattern in the integer value word. Copying the bytes gets the
    // number back, where a cast would convert the pattern as an integer.
    const uint32_t bits = Single("1.5E-3", TOK_FLOAT).value;
    std::memcpy(&f, &bits, 4);
    EXPECT_FLOAT_EQ(f, 1.5e-3f);
    // The lexer keeps the case of an identifier. Lower case appears only in the parsed tree, as
    // the function test below shows for Foo.
    EXPECT_EQ(Str(Single("Foo_1", TOK_IDENTIFIER).value), "Foo_1");
    // In script source the string reads a\qb\n\t\\\". The unknown escape \q just loses its
    // backslash, and the others become newline, tab, backslash and quote.
    EXPECT_EQ(Str(Single("\"a\\qb\\n\\t\\\\\\\"\"", TOK_STRING).value), "aqb\n\t\\\"");
    EXPECT_EQ(Str(Single("\"\"", TOK_STRING).value), "");
    EXPECT_EQ(Str(Single("&\"MP_X\"", TOK_LOCALIZED_STRING).value), "MP_X");
}

TEST_F(FrontEndTest, LexicalErrors)
{
    // A string may not cross a line end. The bad token then covers the quote alone at byte 2, and
    // scanning goes on right behind it, so open is an ordinary identifier at 3 and y follows at 8.
    EXPECT_EQ(Lex("x \"open\ny"),
              (std::vector<Lexeme>{{TOK_IDENTIFIER, 0}, {TOK_BAD_TOKEN, 2}, {TOK_IDENTIFIER, 3}, {TOK_IDENTIFIER, 8}}));
    EXPECT_EQ(Error(), "bad token '\"'");
    // Without this the message of the open string could still be there when the next one is
    // compared.
    Scr_ClearErrorState(inst);
    Lex("@");
    EXPECT_EQ(Error(), "bad token '@'");

    // The limit counts the characters between the quotes: 8191 pass and 8192 fail. An over-long
    // string is consumed whole as a single bad token, so its contents do not turn up as
    // identifiers.
    const std::string fits = "\"" + std::string(8191, 'x') + "\"";
    EXPECT_EQ(Str(Single(fits, TOK_STRING).value).size(), 8191u);
    Scr_ClearErrorState(inst);
    const std::string tooLong = "\"" + std::string(8192, 'x') + "\"";
    EXPECT_EQ(Codes(tooLong), (std::vector<int>{TOK_BAD_TOKEN}));
    // A search from the end limited to index 0 is a prefix test. The message goes on with the
    // string's text, whose quoted length is left open here.
    EXPECT_EQ(Error().rfind("max string length exceeded: \"xxx", 0), 0u);
}

// A 16 KB comment line in a mod script is a compile error, not the end of
// the process; a block comment of any length is fine.
TEST_F(FrontEndTest, OverLongLexemeIsACompileError)
{
    const std::string comment = "// " + std::string(20000, 'c') + "\nf() {}";
    EXPECT_EQ(Parse(comment), nullptr);
    EXPECT_NE(Error().find("lexeme too long"), std::string::npos);
    const std::string ident = "f() { " + std::string(17000, 'a') + " = 1; }";
    EXPECT_EQ(Parse(ident), nullptr);
    EXPECT_NE(Error().find("lexeme too long"), std::string::npos);
    // More than twice as long as the refused line comment, yet accepted. The empty error below
    // belongs to this parse, because Parse clears the earlier messages first.
    EXPECT_NE(Parse("/* " + std::string(40000, 'c') + " */ f() {}"), nullptr);
    EXPECT_EQ(Error(), "");
}

TEST_F(FrontEndTest, EmptyFileAndEmptyFunction)
{
    ScriptPair *root = Parse("");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(Items(root->first).empty());
    EXPECT_TRUE(Items(root->second).empty());
    // Both ends point at the same entry, the sentinel, so an empty list is never a null pointer to
    // the code that walks it.
    EXPECT_EQ(ListOf(root->first)->first, ListOf(root->first)->last);

    // The path and the names are written in mixed case on purpose: the tree must hold them in
    // lower case. Counting bytes, the newline is 22, Foo starts at 23, B is at 30 and the closing
    // brace at 34.
    root = Parse("#include maps\\MP\\Util;\nFoo(a, B) {}");
    ASSERT_NE(root, nullptr);
    const auto includes = Items(root->first);
    ASSERT_EQ(includes.size(), 1u);
    EXPECT_EQ(Node(includes[0])->kind, NODE_INCLUDE);
    EXPECT_EQ(Str(Node(includes[0])->field[0]), "maps\\mp\\util");
    const auto items = Items(root->second);
    ASSERT_EQ(items.size(), 1u);
    // Fields of a function definition as checked below: name, parameter list, body list, position
    // of the name and position of the closing brace. A parameter is a pair of name and position.
    ScriptNode *fn = Node(items[0]);
    EXPECT_EQ(fn->kind, NODE_FUNCTION_DEFINITION);
    EXPECT_EQ(Str(fn->field[0]), "foo");
    const auto params = Items(fn->field[1]);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(Str(PairOf(params[0])->first), "a");
    EXPECT_EQ(Str(PairOf(params[1])->first), "b");
    EXPECT_EQ(static_cast<int32_t>(PairOf(params[1])->second), 30);
    EXPECT_TRUE(Items(fn->field[2]).empty());
    EXPECT_EQ(static_cast<int32_t>(fn->field[3]), 23);  // the name
    EXPECT_EQ(static_cast<int32_t>(fn->field[4]), 34);  // the closing brace
}

TEST_F(FrontEndTest, SyntaxErrorsAndTheirPositions)
{
    struct Case
    {
        const char *text;
        const char *message;
    };
    // These mark the edges of the grammar: includes come before functions, and there is no ?:
    // operator, no empty statement, no filled array literal and no trailing comma. The last case
    // shows that the lexer's message stays when the parser fails on the same token.
    const Case cases[] = {
        {"#include a; f() {} #include b;", "bad syntax"},
        {"f() { x = 1 }", "bad syntax"},
        {"f()", "unexpected end of file found"},
        {"f() { a = b ? c : d; }", "bad syntax"},
        {"f() { -x = 1; }", "bad syntax"},
        {"f() { a + b; }", "bad syntax"},
        {"f() { if (a) ; }", "bad syntax"},
        {"f() { x = [1]; }", "bad syntax"},
        {"f() { g(1,); }", "bad syntax"},
        {"f() { x = @; }", "bad token '@'"},
    };
    for (const Case &c : cases)
    {
        // Null can only come from the parser itself, since Parse presets the root to a non-null
        // value.
        EXPECT_EQ(Parse(c.text), nullptr) << c.text;
        EXPECT_EQ(Error(), c.message) << c.text;
    }
}

// A failed parse hands back nothing, never the tree of an earlier parse.
TEST_F(FrontEndTest, FailedParseHandsBackNoStaleTree)
{
    // Leaves a finished tree behind, which is what a parser that kept its last result would
    // wrongly hand out next.
    ASSERT_NE(Parse("f() {}"), nullptr);
    void *root = nullptr;
    Scr_InitAllocNode(inst);
    // A syntax error returns 1. The nesting test further down gets 2 for a text that is too deep,
    // so callers can tell the two apart.
    EXPECT_EQ(Scr_BuildParseTree(inst, "f() {", &root, 0), 1);
    EXPECT_EQ(root, nullptr);
}

TEST_F(FrontEndTest, PrecedenceAndAssociativity)
{
    ScriptPair *root = Parse("f() { x = a - b * c; y = a - b - c; z = !a + b; w = !a.size; }");
    ASSERT_NE(root, nullptr);
    // The way to the statements: the second list of the root, its first item, and field 2 of that
    // function.
    const auto body = Items(Node(Items(root->second)[0])->field[2]);
    ASSERT_EQ(body.size(), 4u);
    ScriptNode *assign = Node(body[0]);
    EXPECT_EQ(assign->kind, NODE_ASSIGNMENT);
    EXPECT_EQ(Node(assign->field[0])->kind, NODE_LOCAL_VARIABLE);
    // With * binding tighter, the minus is the outer node and the product its right operand. A
    // binary node holds left, right, operator code and operator position; the codes seen here are
    // 113 for +, 114 for - and 115 for *.
    ScriptNode *minus = Node(assign->field[1]);
    EXPECT_EQ(minus->kind, NODE_BINARY);
    EXPECT_EQ(minus->field[2], 114u);
    EXPECT_EQ(Node(minus->field[1])->kind, NODE_BINARY);
    EXPECT_EQ(Node(minus->field[1])->field[2], 115u);
    EXPECT_EQ(static_cast<int32_t>(minus->field[3]), 12);  // the operator

    // From the second assignment to its value and on to the left operand. Grouping from the right
    // would put the inner minus in field 1 and leave a plain operand here.
    ScriptNode *left = Node(Node(Node(body[1])->field[1])->field[0]);
    EXPECT_EQ(left->kind, NODE_BINARY);  // (a - b) - c
    EXPECT_EQ(left->field[2], 114u);

    // The ! takes in a alone, so the sum is the outer node and the negation its left operand.
    ScriptNode *plus = Node(Node(body[2])->field[1]);
    EXPECT_EQ(plus->field[2], 113u);
    EXPECT_EQ(Node(plus->field[0])->kind, NODE_BOOL_NOT);

    ScriptNode *notSize = Node(Node(body[3])->field[1]);
    EXPECT_EQ(notSize->kind, NODE_BOOL_NOT);
    // A postfix .size binds tighter than !, so the size is negated. Between the two nodes lies an
    // expression wrapper, which is why field 0 is followed twice.
    ScriptNode *prim = Node(Node(notSize->field[0])->field[0]);
    EXPECT_EQ(prim->kind, NODE_SIZE);
}

TEST_F(FrontEndTest, StatementsBuildTheirNodes)
{
    // One function of fifteen statements, followed by a developer block at file level. The checks
    // address the statements by index in the body, so a statement put in the middle moves every
    // index after it.
    ScriptPair *root = Parse("f() {\n"
                             " if (a) if (b) x(); else y();\n"
                             " for (case 1: ;) {}\n"
                             " self thread foo(1, 2);\n"
                             " self notify(\"x\", 1);\n"
                             " self waittill(\"x\", A, b);\n"
                             " z = -1;\n"
                             " p = maps\\mp\\u::g;\n"
                             " q = (1, 2, 3);\n"
                             " /# x(); #/\n"
                             " switch (v) { case \"a\": break; default: continue; }\n"
                             " e = ::g; [[e]](); self [[e]](); level.x[2] = $y.self;\n"
                             " for (i = 0; i < 3; i++) wait 0.05;\n"
                             "}\n/#\n#/\n");
    ASSERT_NE(root, nullptr) << Error();
    const auto items = Items(root->second);
    ASSERT_EQ(items.size(), 3u);
    // At file level the two markers are separate items. Inside a function the same marks give a
    // single statement list node instead, which is checked at index 8 of the body.
    EXPECT_EQ(Node(items[1])->kind, NODE_DEVELOPER_BEGIN);
    EXPECT_EQ(Node(items[2])->kind, NODE_DEVELOPER_END);
    const auto body = Items(Node(items[0])->field[2]);
    ASSERT_EQ(body.size(), 15u);

    // The else belongs to the nearer if, so the outer one stays a plain NODE_IF with the if-else
    // as its body.
    ScriptNode *outer = Node(body[0]);
    EXPECT_EQ(outer->kind, NODE_IF);
    EXPECT_EQ(Node(outer->field[1])->kind, NODE_IF_ELSE);

    // The first slot of a for takes even a case label. Slots left empty hold a NODE_NOP node and
    // not null, so later code can read the kind of each slot.
    ScriptNode *forCase = Node(body[1]);
    EXPECT_EQ(forCase->kind, NODE_FOR);
    EXPECT_EQ(Node(forCase->field[0])->kind, NODE_CASE);
    EXPECT_EQ(Node(forCase->field[1])->kind, NODE_NOP);
    EXPECT_EQ(Node(forCase->field[2])->kind, NODE_NOP);

    ScriptNode *stmt = Node(body[2]);
    EXPECT_EQ(stmt->kind, NODE_CALL_EXPRESSION_STATEMENT);
    // A method call holds the object, the call and the arguments. The thread keyword changes only
    // the kind of the inner call node.
    ScriptNode *method = Node(stmt->field[0]);
    EXPECT_EQ(method->kind, NODE_METHOD);
    EXPECT_EQ(Node(method->field[0])->kind, NODE_SELF);
    ScriptNode *threadCall = Node(method->field[1]);
    EXPECT_EQ(threadCall->kind, NODE_SCRIPT_THREAD_CALL);
    ScriptNode *callee = Node(threadCall->field[0]);
    EXPECT_EQ(callee->kind, NODE_FUNCTION);
    EXPECT_EQ(Node(callee->field[0])->kind, NODE_LOCAL_FUNCTION);
    EXPECT_EQ(Str(Node(callee->field[0])->field[0]), "foo");
    // Call arguments are kept with the newest at the head, so foo(1, 2) lists 2 and then 1.
    const auto args = FrontFirst(method->field[2]);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(Node(Node(PairOf(args[0])->first)->field[0])->field[0], 2u);  // last argument first
    EXPECT_EQ(Node(Node(PairOf(args[1])->first)->field[0])->field[0], 1u);

    ScriptNode *notify = Node(body[3]);
    EXPECT_EQ(notify->kind, NODE_NOTIFY);
    // The list of a notify is reversed as well, which puts the event name, written first, at the
    // end.
    const auto notifyList = FrontFirst(notify->field[1]);
    ASSERT_EQ(notifyList.size(), 2u);
    EXPECT_EQ(Node(Node(PairOf(notifyList[1])->first)->field[0])->kind, NODE_STRING);  // the name last

    ScriptNode *waittill = Node(body[4]);
    EXPECT_EQ(waittill->kind, NODE_WAITTILL);
    // Unlike a notify, waittill keeps source order behind a sentinel: the event expression and
    // then the variables to fill, as names in lower case.
    const auto waitList = Items(waittill->field[1]);
    ASSERT_EQ(waitList.size(), 3u);
    EXPECT_EQ(Str(PairOf(waitList[1])->first), "a");
    EXPECT_EQ(Str(PairOf(waitList[2])->first), "b");

    // The sign is folded into the constant: the node's kind says minus and its field holds the
    // magnitude 1.
    ScriptNode *minusOne = Node(Node(Node(body[5])->field[1])->field[0]);
    EXPECT_EQ(minusOne->kind, NODE_MINUS_INTEGER);
    EXPECT_EQ(minusOne->field[0], 1u);

    ScriptNode *far = Node(Node(Node(Node(body[6])->field[1])->field[0])->field[0]);
    EXPECT_EQ(far->kind, NODE_FAR_FUNCTION);
    EXPECT_EQ(Str(far->field[0]), "maps\\mp\\u");
    EXPECT_EQ(Str(far->field[1]), "g");

    ScriptNode *vec = Node(Node(Node(body[7])->field[1])->field[0]);
    EXPECT_EQ(vec->kind, NODE_EXPRESSION_LIST);
    EXPECT_EQ(FrontFirst(vec->field[0]).size(), 3u);

    EXPECT_EQ(Node(body[8])->kind, NODE_DEVELOPER_STATEMENT_LIST);
    ScriptNode *sw = Node(body[9]);
    EXPECT_EQ(sw->kind, NODE_SWITCH);
    // The body of a switch is flat. Labels and statements are siblings in source order, and
    // nothing hangs below a case node.
    const auto swItems = Items(sw->field[1]);
    ASSERT_EQ(swItems.size(), 4u);
    EXPECT_EQ(Node(swItems[0])->kind, NODE_CASE);
    EXPECT_EQ(Node(swItems[1])->kind, NODE_BREAK);
    EXPECT_EQ(Node(swItems[2])->kind, NODE_DEFAULT);
    EXPECT_EQ(Node(swItems[3])->kind, NODE_CONTINUE);

    EXPECT_EQ(Node(Node(Node(Node(body[10])->field[1])->field[0])->field[0])->kind, NODE_LOCAL_FUNCTION);
    ScriptNode *ptrCall = Node(Node(body[11])->field[0]);
    EXPECT_EQ(ptrCall->kind, NODE_CALL);
    EXPECT_EQ(Node(Node(ptrCall->field[0])->field[0])->kind, NODE_FUNCTION_POINTER);
    EXPECT_EQ(Node(Node(body[12])->field[0])->kind, NODE_METHOD);
    ScriptNode *store = Node(body[13]);
    EXPECT_EQ(store->kind, NODE_ASSIGNMENT);
    // The target of the store is the outermost access, the index [2], and not the field x it is
    // applied to.
    EXPECT_EQ(Node(store->field[0])->kind, NODE_ARRAY_VARIABLE);
    EXPECT_EQ(Node(Node(store->field[1])->field[0])->kind, NODE_VARIABLE);
    // The word self is a keyword, but behind a dot it is accepted as a field name and gets a node
    // kind of its own.
    EXPECT_EQ(Node(Node(Node(store->field[1])->field[0])->field[0])->kind, NODE_SELF_FIELD);
    ScriptNode *loop = Node(body[14]);
    EXPECT_EQ(loop->kind, NODE_FOR);
    EXPECT_EQ(Node(loop->field[0])->kind, NODE_ASSIGNMENT);
    EXPECT_EQ(Node(loop->field[1])->kind, NODE_EXPRESSION);
    EXPECT_EQ(Node(loop->field[2])->kind, NODE_INC);
    // A for body without braces is the statement itself and not a list of one.
    EXPECT_EQ(Node(loop->field[3])->kind, NODE_WAIT);
}

TEST_F(FrontEndTest, DeepNestingIsRefused)
{
    const std::string deep = "f() { x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
    void *root = nullptr;
    Scr_InitAllocNode(inst);
    // Nesting has a limit of its own with return value 2, although the recorded message is the
    // usual "bad syntax". The root must stay null here as well.
    EXPECT_EQ(Scr_BuildParseTree(inst, deep.c_str(), &root, 0), 2);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(Error(), "bad syntax");
}

// Outside record-only mode a compile error prints the report and ends the
// load with a level-5 error.
TEST_F(FrontEndTest, CompileErrorReport)
{
    scr_instance[inst].recordOnly = 0;
    scr_instance[inst].reportFlag = 1;
    const char *text = "main()\n{\n\tx = 1\n}\n";
    Scr_SetCurrentSource(inst, "maps/mp/test.gsc", text);
    CapturedError error;
    const std::string printed = ScrTest_Prints([&] {
        // The inner capture stops the raised error before it can leave the print capture, so the
        // text printed up to that point is still returned.
        error = Test_CaptureError([&] {
            Scr_InitAllocNode(inst);
            void *root = nullptr;
            Scr_BuildParseTree(inst, text, &root, 0);
        });
    });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("Client script compile error\nbad syntax\n}\n(see console for details)"),
              std::string::npos)
        << error.message;
    EXPECT_NE(printed.find("******* Client script compile error *******"), std::string::npos) << printed;
    EXPECT_NE(printed.find("bad syntax: (file 'maps/mp/test.gsc', line 4)\n}\n*\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("************************************\n"), std::string::npos);
    // The error leaves in the middle of the parse, so the node arena must already be released by
    // then; the code after the parse call is never reached.
    EXPECT_FALSE(Scr_HasNodeArena(inst));
    scr_instance[inst].reportFlag = 0;
    // The instance outlives this test, and its source name and text would otherwise still point at
    // this one's.
    Scr_SetCurrentSource(inst, nullptr, nullptr);
}

TEST_F(FrontEndTest, NodesOfNoneToEightFieldsHoldTheirKindAndFieldsInOrder)
{
    Scr_InitAllocNode(inst);
    const ScriptNode *none = Scr_NewNode0(inst, NODE_NOP);
    EXPECT_EQ(none->kind, NODE_NOP);
    // Eight different values, so that two swapped fields would show.
    const ScriptNode *eight = Scr_NewNode8(inst, NODE_INCLUDE, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(eight->kind, NODE_INCLUDE);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(eight->field[i], static_cast<ScriptNodeWord>(i + 1));
    // Nodes follow each other in the arena: four bytes of kind, four per field.
    const ScriptNode *next = Scr_NewNode1(inst, NODE_NOP, 9);
    // One word of kind and eight fields: 4 + 8 * 4 = 36 bytes, with no padding or header between
    // nodes.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(next) - reinterpret_cast<const uint8_t *>(eight), 36);
    Scr_ShutdownAllocNode(inst);
}
}  // namespace

namespace
{
TEST_F(FrontEndTest, SourcePositionPrints)
{
    scr_instance[inst].reportFlag = 1;
    struct Case
    {
        std::string text;
        int pos;
        std::string expected;
    };
    const std::string longLine(1500, 'z');
    // The marker stands at the position minus the start of its line: in the second case ccc starts
    // at 4, so 6 gives two blanks. A tab prints as one blank, which keeps the marker in its
    // column, and a line is cut after 1023 characters.
    const Case cases[] = {
        {"a\nb\nccc\n", 4, "(file 'f.gsc', line 3)\nccc\n*\n"},
        {"a\nb\nccc\n", 6, "(file 'f.gsc', line 3)\nccc\n  *\n"},
        {"one\r\ntwo\r\n", 7, "(file 'f.gsc', line 2)\ntwo\n  *\n"},
        {"one\rtwo", 5, "(file 'f.gsc', line 2)\ntwo\n *\n"},
        {"\tx = 1;", 1, "(file 'f.gsc', line 1)\n x = 1;\n *\n"},
        {longLine, 0, "(file 'f.gsc', line 1)\n" + std::string(1023, 'z') + "\n*\n"},
    };
    for (const Case &c : cases)
    {
        // The report's copy turns line breaks into zero bytes; print from it.
        std::string zeroed;
        for (size_t i = 0; i < c.text.size(); i++)
        {
            const char ch = c.text[i];
            // Only one byte per line break becomes zero. In "\r\n" that is the "\n", since zeroing
            // both would count the break as two lines; a lone "\r" is a break itself. Bytes are
            // replaced in place, so positions stay valid.
            zeroed.push_back(ch == '\n' || (ch == '\r' && (i + 1 >= c.text.size() || c.text[i + 1] != '\n')) ? '\0'
                                                                                                             : ch);
        }
        zeroed.push_back('\0');
        const std::string printed =
            ScrTest_Prints([&] { Scr_PrintSourcePos(inst, 23, "f.gsc", zeroed.data(), c.pos); });
        // Shows just the start of the text on failure, as one case is 1500 characters long.
        EXPECT_EQ(printed, c.expected) << c.text.substr(0, 20);
    }
    scr_instance[inst].reportFlag = 0;
    Scr_SetCurrentSource(inst, nullptr, nullptr);
}

TEST_F(FrontEndTest, CompileErrorWithoutReportFlagPrintsOnlyTheMessage)
{
    scr_instance[inst].recordOnly = 0;
    CapturedError error;
    const std::string printed = ScrTest_Prints([&] {
        error = Test_CaptureError([&] {
            Scr_InitAllocNode(inst);
            void *root = nullptr;
            Scr_BuildParseTree(inst, "f() { x = 1 }", &root, 0);
        });
    });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(printed.find("bad syntax\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("(file "), std::string::npos) << printed;
    // The line between the message and the hint stays empty, where the full report has the source
    // line.
    EXPECT_NE(error.message.find("bad syntax\n\n(see console for details)"), std::string::npos) << error.message;
}
}  // namespace

namespace
{
// Byte-code positions print as file, line and marker once the compiler has
// recorded their source positions; without them as program offsets.
TEST_F(FrontEndTest, CodePositionsNameFileAndLine)
{
    static char program[16] = {};
    scr_instance[inst].reportFlag = 1;
    // The array takes the place of compiled code. Only addresses within it matter here; its bytes
    // stay zero.
    scr_instance[inst].programStart = program;
    scr_instance[inst].programEnd = program + sizeof(program);
    Scr_InitOpcodeLookup(inst);
    const char *text = "main()\n{\n  wait 1;\n  foo();\n}\n";
    Scr_AddSourceBuffer(inst, "maps/mp/a.gsc", program, text, static_cast<int>(std::strlen(text)));
    ScriptOpcodeWriterMarks &marks = scr_opcodeMarks[inst];
    // The writer's marks say which opcode the next positions belong to. The test moves
    // lastOpcodeAt by hand to 2, 7 and 9, as if opcodes had been written there.
    marks = {program + 2, true, 0};
    AddOpcodePos(inst, 16, 1);  // "1" on line 3
    marks.lastOpcodeAt = program + 7;
    AddOpcodePos(inst, 21, 1);  // "foo" on line 4
    AddOpcodePos(inst, 24, 0);  // its "("
    marks.lastOpcodeAt = program + 9;
    AddOpcodePos(inst, 99, 0);
    RemoveOpcodePos(inst);  // merged away: the opcode at 7 holds everything up to the next entry

    EXPECT_EQ(ScrTest_Prints([&] { Scr_PrintCodePos(inst, 23, program + 3, 0); }),
              "(file 'maps/mp/a.gsc', line 3)\n  wait 1;\n       *\n");
    EXPECT_EQ(ScrTest_Prints([&] { Scr_PrintCodePos(inst, 23, program + 10, 1); }),
              "(file 'maps/mp/a.gsc', line 4)\n  foo();\n     *\n");

    scr_instance[inst].reportFlag = 0;
    EXPECT_EQ(ScrTest_Prints([&] { Scr_PrintCodePos(inst, 23, program + 3, 0); }), "@ 3\n");
    Scr_ShutdownOpcodeLookup(inst);
    scr_instance[inst].programStart = nullptr;
    scr_instance[inst].programEnd = nullptr;
    // The marks are a reference into a global array and would otherwise keep an address in this
    // test's program.
    marks = {};
}
}  // namespace
