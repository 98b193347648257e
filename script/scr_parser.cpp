// The script grammar: a recursive-descent parser over the lexer's tokens
// that accepts the script language and builds its parse tree.  Syntax
// errors are reported at the offending token; there is no recovery.
#include "script/scr_local.h"

// Grows by one for each include, far call and file::function value parsed, repeats included; the
// parser only adds to it.
int scr_precacheCount[SCRIPT_INSTANCE_COUNT];

namespace
{
// Thrown by Parser::Fail to leave the recursion at once; Scr_RunGrammar returns its result.
struct ParseFail
{
    int result;
};

// v.pos goes into tree nodes, while errorPos is used only for reports, so the two are kept apart.
struct Token
{
    int code;
    ParseValue v;
    int32_t errorPos;  // where a syntax error at this token is reported
};

// What a postfix chain has built so far. A Var can be assigned to, a Call can stand alone as a
// statement, and AsPrimitive wraps either into a Prim before it is used as a value.
struct Item
{
    enum Kind
    {
        Prim,
        Var,
        Call
    } kind;
    ScriptNodeWord node;
    int32_t pos;
};

// pos is the place a parent node records for this operand; for a binary expression it is the
// operator, not the first token.
struct Expr
{
    ScriptNodeWord node;
    int32_t pos;
};

// Reads tokens lazily through a four-slot ring, with each grammar method consuming just its own
// tokens. Errors leave by exception, so a method that returns has built a complete node. An
// instance parses one script, as nothing resets its lookahead.
class Parser
{
public:
    Parser(int instance, int userBits) : inst_(instance), userBits_(userBits) {}

    // Includes have to come before the first other item; one found later matches no branch of the
    // item loop and fails.
    ScriptNodeWord ParseScript()
    {
        // Scr_BuildParseTree hands '+' to the lexer, and the parse goes on only if the first token
        // is TOK_PLUS.
        const Token mode = Next();
        if (mode.code != TOK_PLUS)
            Fail(mode);
        ScriptOrderedList *includes = Scr_NewList(inst_, Nop());
        while (Peek().code == TOK_INCLUDE)
        {
            const Token inc = Next();
            const Token name = Next();
            if (name.code != TOK_IDENTIFIER && name.code != TOK_FILE_PATH)
                Fail(name);
            const ScriptNodeWord file = Lower(name);
            Scr_ListAppend(inst_, includes, W(Scr_NewNode(inst_, NODE_INCLUDE, {file, P(inc.v.pos)})));
            scr_precacheCount[inst_]++;
            Expect(TOK_SEMICOLON);
        }
        ScriptOrderedList *items = Scr_NewList(inst_, Nop());
        for (;;)
        {
            const Token t = Peek();
            if (t.code == TOK_END)
                break;
            if (t.code == TOK_IDENTIFIER)
                Scr_ListAppend(inst_, items, FunctionDefinition());
            else if (t.code == TOK_USING_ANIMTREE)
            {
                Next();
                Expect(TOK_LPAREN);
                const Token name = Expect(TOK_STRING);
                Expect(TOK_RPAREN);
                Expect(TOK_SEMICOLON);
                Scr_ListAppend(inst_, items,
                               W(Scr_NewNode(inst_, NODE_USING_ANIMTREE, {name.v.value, P(t.v.pos), P(name.v.pos)})));
            }
            else if (t.code == TOK_DEV_BEGIN || t.code == TOK_DEV_END)
            {
                // At file level the two markers are separate items in the list and are not paired
                // here; inside a function TOK_DEV_BEGIN opens a nested list.
                Next();
                Scr_ListAppend(inst_, items,
                               W(Scr_NewNode(inst_, t.code == TOK_DEV_BEGIN ? NODE_DEVELOPER_BEGIN : NODE_DEVELOPER_END,
                                             {P(t.v.pos)})));
            }
            else
                Fail(t);
        }
        return W(Scr_NewPair(inst_, W(includes), W(items)));
    }

private:
    // Nodes are made of equal words, so pointers pass through W and positions or opcodes through
    // P.
    static ScriptNodeWord W(const void *p) { return Scr_Word(p); }
    static ScriptNodeWord P(int32_t v) { return static_cast<ScriptNodeWord>(v); }
    ScriptNodeWord Nop() { return W(Scr_NewNode(inst_, NODE_NOP, {})); }
    ScriptNodeWord N(int32_t kind, std::initializer_list<ScriptNodeWord> f) { return W(Scr_NewNode(inst_, kind, f)); }
    ScriptNodeWord Pair(ScriptNodeWord a, int32_t pos) { return W(Scr_NewPair(inst_, a, P(pos))); }
    // Folds a name to lower case, which makes names match whatever their case. The tree's string
    // record is told of the swap, so that it follows the handle that goes into the tree instead of
    // the one the token brought.
    ScriptNodeWord Lower(const Token &t)
    {
        const ScriptString lower = Scr_StringToLowercase(inst_, t.v.value, userBits_);
        Scr_TreeStringReplaced(t.v.value, lower);
        return lower;
    }

    // --- Tokens -------------------------------------------------------------
    Token Scan()
    {
        Token t;
        // The value and position calls describe the lexeme scanned last, so the scan has to come
        // first.
        t.code = Scr_ScanToken();
        t.v = Scr_LexerValue();
        t.errorPos = Scr_LexerLastLexemePos();
        return t;
    }
    // Fills the ring up to the token asked for; ahead may be 0 to 3. With head_ 3 and one token
    // held, the next scan lands in slot (3 + 1) % 4 = 0. The reference points into the ring and
    // may be overwritten after a Next, so callers that keep a token copy it.
    const Token &Peek(int ahead = 0)
    {
        while (count_ <= ahead)
        {
            look_[(head_ + count_) % 4] = Scan();
            count_++;
        }
        return look_[(head_ + ahead) % 4];
    }
    Token Next()
    {
        const Token t = Peek();
        head_ = (head_ + 1) % 4;
        count_--;
        return t;
    }
    Token Expect(int code)
    {
        const Token t = Next();
        if (t.code != code)
            Fail(t);
        return t;
    }
    // Reporting may return, so the throw is what stops the parse. A TOK_BAD_TOKEN throws without a
    // report from here. The result is 1 unless Depth passes 2.
    [[noreturn]] void Fail(const Token &t, int result = 1)
    {
        if (t.code == TOK_END)
            Scr_ReportCompileError(inst_, t.errorPos, "unexpected end of file found");
        else if (t.code != TOK_BAD_TOKEN)
            Scr_ReportCompileError(inst_, t.errorPos, "bad syntax");
        throw ParseFail{result};
    }
    // Counts nested calls for as long as the object lives, which bounds the recursion that input
    // can cause. A parenthesis costs two levels, one in Expression and one in Postfix, so the
    // expression ((1)) takes six.
    struct Depth
    {
        explicit Depth(Parser &p) : parser(p)
        {
            if (++parser.depth_ > SCR_MAX_PARSE_DEPTH)
                parser.Fail(parser.Peek(), 2);
        }
        ~Depth() { parser.depth_--; }
        Parser &parser;
    };

    // --- File items ---------------------------------------------------------
    ScriptNodeWord FunctionDefinition()
    {
        const Token name = Next();
        Expect(TOK_LPAREN);
        ScriptOrderedList *params = Scr_NewList(inst_, Nop());
        if (Peek().code != TOK_RPAREN)
        {
            for (;;)
            {
                const Token p = Expect(TOK_IDENTIFIER);
                Scr_ListAppend(inst_, params, Pair(Lower(p), p.v.pos));
                if (Peek().code != TOK_COMMA)
                    break;
                // A comma must be followed by another name, so f(a,) fails at the closing
                // parenthesis.
                Next();
            }
        }
        Expect(TOK_RPAREN);
        Expect(TOK_LBRACE);
        ScriptOrderedList *body = StatementList(TOK_RBRACE);
        // StatementList stops in front of the brace and leaves it for its position to be taken
        // here.
        const Token close = Next();
        return N(NODE_FUNCTION_DEFINITION, {Lower(name), W(params), W(body), P(name.v.pos), P(close.v.pos), 0});
    }

    // Leaves the end token unread for the caller. At the end of the input no statement can start,
    // so Primary fails on TOK_END and the loop cannot run on.
    ScriptOrderedList *StatementList(int endCode)
    {
        ScriptOrderedList *list = Scr_NewList(inst_, Nop());
        while (Peek().code != endCode)
            Scr_ListAppend(inst_, list, ListItem());
        return list;
    }

    // --- Statements ---------------------------------------------------------
    ScriptNodeWord ListItem()
    {
        const Token t = Peek();
        switch (t.code)
        {
        case TOK_SEMICOLON:
            // An empty statement exists only as a list item; Statement has no case for it, so if
            // (x) ; is a syntax error.
            Next();
            return Nop();
        case TOK_CASE: {
            Next();
            // Just a primitive is read: case 3: and case -3: work, but in case 1 + 2: the plus is
            // found where the colon should be. Nothing here requires an enclosing switch.
            const Item prim = Primitive();
            Expect(TOK_COLON);
            return N(NODE_CASE, {prim.node, P(t.v.pos), 0});
        }
        case TOK_DEFAULT:
            Next();
            Expect(TOK_COLON);
            return N(NODE_DEFAULT, {P(t.v.pos), 0});
        default:
            return Statement();
        }
    }

    Expr ParenCondition()
    {
        Expect(TOK_LPAREN);
        const Expr e = Expression();
        Expect(TOK_RPAREN);
        return e;
    }

    // The depth guard also covers else-if chains, because each else holds the next if as a nested
    // Statement.
    ScriptNodeWord Statement()
    {
        Depth depth(*this);
        const Token t = Peek();
        switch (t.code)
        {
        case TOK_LBRACE: {
            Next();
            ScriptOrderedList *list = StatementList(TOK_RBRACE);
            const Token close = Next();
            return N(NODE_STATEMENT_LIST, {W(list), P(t.v.pos), P(close.v.pos)});
        }
        case TOK_IF: {
            Next();
            const Expr cond = ParenCondition();
            const ScriptNodeWord then = Statement();
            // An else goes to the nearest open if, since the inner Statement call sees it first.
            if (Peek().code != TOK_ELSE)
                return N(NODE_IF, {cond.node, then, P(cond.pos), 0});
            const Token elseTok = Next();
            const ScriptNodeWord otherwise = Statement();
            return N(NODE_IF_ELSE, {cond.node, then, otherwise, P(cond.pos), P(elseTok.v.pos), 0, 0});
        }
        case TOK_WHILE: {
            Next();
            const Expr cond = ParenCondition();
            const ScriptNodeWord body = Statement();
            return N(NODE_WHILE, {cond.node, body, P(cond.pos), P(t.v.pos), 0});
        }
        case TOK_FOR: {
            Next();
            Expect(TOK_LPAREN);
            // ListItem consumes its own semicolon, so for (;;) gives a NODE_NOP here and for (i =
            // 0; ...) an assignment.
            const ScriptNodeWord first = ListItem();
            ScriptNodeWord cond;
            int32_t condPos = Peek().v.pos;
            if (Peek().code == TOK_SEMICOLON)
                cond = Nop();
            else
            {
                const Expr e = Expression();
                cond = N(NODE_EXPRESSION, {e.node});
                condPos = e.pos;
            }
            Expect(TOK_SEMICOLON);
            // StatementExpression leaves the terminator alone, which is why i++ can end at the
            // parenthesis.
            const ScriptNodeWord inc = Peek().code == TOK_RPAREN ? Nop() : StatementExpression();
            Expect(TOK_RPAREN);
            const ScriptNodeWord body = Statement();
            return N(NODE_FOR, {first, cond, inc, body, P(condPos), P(t.v.pos), 0, 0});
        }
        case TOK_SWITCH: {
            Next();
            const Expr e = ParenCondition();
            Expect(TOK_LBRACE);
            // Case labels and the statements after them stay in one flat list, in source order.
            ScriptOrderedList *list = StatementList(TOK_RBRACE);
            Next();
            return N(NODE_SWITCH, {e.node, W(list), P(e.pos)});
        }
        case TOK_DEV_BEGIN: {
            Next();
            // The block must close inside the same braces it opened in: a } before the end marker
            // fails.
            ScriptOrderedList *list = StatementList(TOK_DEV_END);
            Next();
            return N(NODE_DEVELOPER_STATEMENT_LIST, {W(list), P(t.v.pos), 0});
        }
        default: {
            const ScriptNodeWord s = StatementExpression();
            Expect(TOK_SEMICOLON);
            return s;
        }
        }
    }

    // Gives the opcode that x op= y applies, the same number BinaryOf gives for x op y; += gives
    // 113. No operator here has the number 0, so it can mean "not a compound assignment".
    static int CompoundOpcode(int code)
    {
        switch (code)
        {
        case TOK_OR_ASSIGN:
            return 102;
        case TOK_XOR_ASSIGN:
            return 103;
        case TOK_AND_ASSIGN:
            return 104;
        case TOK_SHL_ASSIGN:
            return 111;
        case TOK_SHR_ASSIGN:
            return 112;
        case TOK_PLUS_ASSIGN:
            return 113;
        case TOK_MINUS_ASSIGN:
            return 114;
        case TOK_MUL_ASSIGN:
            return 115;
        case TOK_DIV_ASSIGN:
            return 116;
        case TOK_MOD_ASSIGN:
            return 117;
        default:
            return 0;
        }
    }

    ScriptNodeWord ProfString(int kind)
    {
        const Token t = Next();
        Expect(TOK_LPAREN);
        const Token s = Expect(TOK_STRING);
        Expect(TOK_RPAREN);
        return N(kind, {s.v.value, P(t.v.pos)});
    }

    // Stops before the terminator, because a statement ends in a semicolon and a for increment in
    // a parenthesis.
    ScriptNodeWord StatementExpression()
    {
        const Token t = Peek();
        switch (t.code)
        {
        case TOK_RETURN:
            Next();
            if (Peek().code == TOK_SEMICOLON)
                return N(NODE_RETURN, {P(t.v.pos)});
            return N(NODE_RETURN_VALUE, {Expression().node, P(t.v.pos)});
        case TOK_WAIT: {
            Next();
            const Expr e = Expression();
            return N(NODE_WAIT, {e.node, P(e.pos), P(t.v.pos)});
        }
        case TOK_WAITTILLFRAMEEND:
            Next();
            return N(NODE_WAITTILLFRAMEEND, {P(t.v.pos)});
        case TOK_BREAK:
            Next();
            return N(NODE_BREAK, {P(t.v.pos)});
        case TOK_CONTINUE:
            Next();
            return N(NODE_CONTINUE, {P(t.v.pos)});
        case TOK_BREAKPOINT:
            Next();
            return N(NODE_BREAKPOINT, {P(t.v.pos)});
        case TOK_PROF_BEGIN:
            return ProfString(NODE_PROF_BEGIN);
        case TOK_PROF_END:
            return ProfString(NODE_PROF_END);
        default:
            break;
        }

        // Only a postfix item can begin the remaining statements, so a + b; is refused at the
        // plus, and ++i fails at its first token.
        const Item it = Postfix();
        const Token op = Peek();
        if (it.kind == Item::Var)
        {
            if (op.code == TOK_ASSIGN)
            {
                Next();
                const Expr e = Expression();
                return N(NODE_ASSIGNMENT, {it.node, e.node, P(op.v.pos), P(e.pos)});
            }
            if (op.code == TOK_INC || op.code == TOK_DEC)
            {
                Next();
                return N(op.code == TOK_INC ? NODE_INC : NODE_DEC, {it.node, P(op.v.pos)});
            }
            if (const int opcode = CompoundOpcode(op.code))
            {
                Next();
                const Expr e = Expression();
                return N(NODE_BINARY_EQUALS, {it.node, e.node, P(opcode), P(op.v.pos)});
            }
        }
        switch (op.code)
        {
        case TOK_WAITTILL:
        case TOK_WAITTILLMATCH:
        case TOK_NOTIFY:
        case TOK_ENDON: {
            // The object in front becomes a value: in ent waittill("done") the variable ent is
            // wrapped in a NODE_VARIABLE.
            const Item prim = AsPrimitive(it);
            Next();
            Expect(TOK_LPAREN);
            if (op.code == TOK_ENDON)
            {
                const Expr e = Expression();
                Expect(TOK_RPAREN);
                return N(NODE_ENDON, {prim.node, e.node, P(prim.pos), P(e.pos)});
            }
            if (op.code == TOK_NOTIFY)
            {
                const ScriptNodeWord list = ExpressionList();
                Expect(TOK_RPAREN);
                return N(NODE_NOTIFY, {prim.node, list, P(prim.pos), P(op.v.pos)});
            }
            const Expr name = Expression();
            ScriptOrderedList *list = Scr_NewList(inst_, Nop());
            // The event name opens the list. For ent waittill("hit", who) the next entry is the
            // lowercased name who, not an expression; waittillmatch takes expressions there.
            Scr_ListAppend(inst_, list, Pair(name.node, name.pos));
            while (Peek().code == TOK_COMMA)
            {
                Next();
                if (op.code == TOK_WAITTILL)
                {
                    const Token v = Expect(TOK_IDENTIFIER);
                    Scr_ListAppend(inst_, list, Pair(Lower(v), v.v.pos));
                }
                else
                {
                    const Expr e = Expression();
                    Scr_ListAppend(inst_, list, Pair(e.node, e.pos));
                }
            }
            Expect(TOK_RPAREN);
            return N(op.code == TOK_WAITTILL ? NODE_WAITTILL : NODE_WAITTILLMATCH,
                     {prim.node, W(list), P(prim.pos), P(op.v.pos)});
        }
        default:
            break;
        }
        // A call may stand alone; a plain variable or constant may not, and a; is reported at the
        // semicolon.
        if (it.kind == Item::Call)
            return N(NODE_CALL_EXPRESSION_STATEMENT, {it.node});
        Fail(op);
    }

    // --- Expressions --------------------------------------------------------
    struct BinaryOp
    {
        // A higher level binds tighter, and 0 marks a token that is no binary operator.
        int level;
        int kind;
        int opcode;
    };
    // The levels follow C, so a & b == c is read as a & (b == c).
    static BinaryOp BinaryOf(int code)
    {
        switch (code)
        {
        case TOK_OROR:
            return {1, NODE_BOOL_OR, 0};
        case TOK_ANDAND:
            return {2, NODE_BOOL_AND, 0};
        case TOK_OR:
            return {3, NODE_BINARY, 102};
        case TOK_XOR:
            return {4, NODE_BINARY, 103};
        case TOK_AND:
            return {5, NODE_BINARY, 104};
        case TOK_EQ:
            return {6, NODE_BINARY, 105};
        case TOK_NE:
            return {6, NODE_BINARY, 106};
        case TOK_LT:
            return {7, NODE_BINARY, 107};
        case TOK_GT:
            return {7, NODE_BINARY, 108};
        case TOK_LE:
            return {7, NODE_BINARY, 109};
        case TOK_GE:
            return {7, NODE_BINARY, 110};
        case TOK_SHL:
            return {8, NODE_BINARY, 111};
        case TOK_SHR:
            return {8, NODE_BINARY, 112};
        case TOK_PLUS:
            return {9, NODE_BINARY, 113};
        case TOK_MINUS:
            return {9, NODE_BINARY, 114};
        case TOK_STAR:
            return {10, NODE_BINARY, 115};
        case TOK_SLASH:
            return {10, NODE_BINARY, 116};
        case TOK_PERCENT:
            return {10, NODE_BINARY, 117};
        default:
            return {0, 0, 0};
        }
    }

    // Precedence climbing: takes operators of minLevel and above, and parses each right side one
    // level higher. In a - b - c the right side of the first minus stops before the second, giving
    // (a - b) - c; in a + b * c it takes b * c.
    Expr Expression(int minLevel = 1)
    {
        Depth depth(*this);
        Expr left = Unary();
        for (;;)
        {
            // A copy, not a reference: parsing the right side reuses ring slots, and the
            // operator's position is needed afterwards.
            const Token op = Peek();
            const BinaryOp b = BinaryOf(op.code);
            if (b.level < minLevel || b.level == 0)
                return left;
            Next();
            const Expr right = Expression(b.level + 1);
            if (b.kind == NODE_BINARY)
                left.node = N(NODE_BINARY, {left.node, right.node, P(b.opcode), P(op.v.pos)});
            else
                left.node = N(b.kind, {left.node, right.node, P(left.pos), P(right.pos), P(op.v.pos)});
            // Set last, because the node above still needs the left operand's own position.
            left.pos = op.v.pos;
        }
    }

    // ! and ~ apply to another Unary, so they bind tighter than a binary operator: !a == b means
    // (!a) == b. A minus is not handled here; Primary takes it before a literal, so -x is a syntax
    // error.
    Expr Unary()
    {
        const Token t = Peek();
        if (t.code == TOK_NOT || t.code == TOK_TILDE)
        {
            Depth depth(*this);
            Next();
            const Expr operand = Unary();
            return {N(t.code == TOK_NOT ? NODE_BOOL_NOT : NODE_BOOL_COMPLEMENT, {operand.node, P(operand.pos)}),
                    t.v.pos};
        }
        const Item prim = Primitive();
        return {N(NODE_PRIMITIVE_EXPRESSION, {prim.node, P(prim.pos)}), prim.pos};
    }

    // A front-first list of (expression, pos) pairs; the empty list is a
    // NODE_NOP.
    ScriptNodeWord ExpressionList()
    {
        ScriptNodeWord list = Nop();
        if (Peek().code == TOK_RPAREN)
            return list;
        for (;;)
        {
            const Expr e = Expression();
            // Each pair goes in front, so f(a, b, c) yields c, b, a.
            list = Scr_ListPrepend(inst_, Pair(e.node, e.pos), list);
            if (Peek().code != TOK_COMMA)
                return list;
            Next();
        }
    }

    // --- Primitives, variables and calls -------------------------------------
    Item AsPrimitive(const Item &it)
    {
        // A variable in value position gets a node of its own, which sets a read apart from an
        // assignment target; the position is kept.
        if (it.kind == Item::Var)
            return {Item::Prim, N(NODE_VARIABLE, {it.node, P(it.pos)}), it.pos};
        if (it.kind == Item::Call)
            return {Item::Prim, N(NODE_CALL_EXPRESSION, {it.node}), it.pos};
        return it;
    }

    Item Primitive() { return AsPrimitive(Postfix()); }

    // callee: function_name or "[[" expression "]]".
    Expr Callee()
    {
        // Reads the callee without its arguments; the position returned is that of its first
        // token.
        const Token t = Next();
        if (t.code == TOK_LBRACKET)
        {
            Expect(TOK_LBRACKET);
            const Expr e = Expression();
            Expect(TOK_RBRACKET);
            Expect(TOK_RBRACKET);
            return {N(NODE_FUNCTION_POINTER, {e.node, P(e.pos)}), t.v.pos};
        }
        if (t.code != TOK_IDENTIFIER && t.code != TOK_FILE_PATH)
            Fail(t);
        if (Peek().code == TOK_DOUBLE_COLON)
        {
            const ScriptNodeWord file = Lower(t);
            Next();
            const Token fn = Expect(TOK_IDENTIFIER);
            scr_precacheCount[inst_]++;
            return {N(NODE_FUNCTION, {N(NODE_FAR_FUNCTION, {file, Lower(fn), P(t.v.pos)}), P(t.v.pos)}), t.v.pos};
        }
        // A file path has to be followed by ::, so the error goes to the token found in its place.
        if (t.code != TOK_IDENTIFIER)
            Fail(Peek());
        return {N(NODE_FUNCTION, {N(NODE_LOCAL_FUNCTION, {Lower(t), P(t.v.pos)}), P(t.v.pos)}), t.v.pos};
    }

    // call_target "(" arguments ")", with an optional self object.
    Item CallRest(const Item *self)
    {
        // With self the node is a NODE_METHOD, without it a NODE_CALL; thread can precede either
        // callee. The call's position is its opening parenthesis, not its name.
        ScriptNodeWord target;
        if (Peek().code == TOK_THREAD)
        {
            const Token th = Next();
            const Expr callee = Callee();
            target = N(NODE_SCRIPT_THREAD_CALL, {callee.node, P(th.v.pos), P(callee.pos)});
        }
        else
        {
            const Expr callee = Callee();
            target = N(NODE_SCRIPT_CALL, {callee.node, P(callee.pos)});
        }
        const Token open = Expect(TOK_LPAREN);
        const ScriptNodeWord args = ExpressionList();
        Expect(TOK_RPAREN);
        if (self)
            return {Item::Call, N(NODE_METHOD, {self->node, target, args, P(self->pos), P(open.v.pos)}), open.v.pos};
        return {Item::Call, N(NODE_CALL, {target, args, P(open.v.pos)}), open.v.pos};
    }

    // Extends one primary from left to right, wrapping what it has as a value before each step.
    // For level.a[0], level is a Prim, .a makes a Var, and [0] wraps that Var and makes a new one,
    // so the whole chain can be assigned to.
    Item Postfix()
    {
        Depth depth(*this);
        Item it = Primary();
        for (;;)
        {
            const Token t = Peek();
            switch (t.code)
            {
            case TOK_SIZE: {
                const Item prim = AsPrimitive(it);
                Next();
                it = {Item::Prim, N(NODE_SIZE, {prim.node, P(prim.pos)}), t.v.pos};
                break;
            }
            case TOK_DOT: {
                const Item prim = AsPrimitive(it);
                Next();
                const Token name = Next();
                if (name.code == TOK_IDENTIFIER)
                    it = {Item::Var, N(NODE_FIELD_VARIABLE, {prim.node, Lower(name), P(prim.pos)}), name.v.pos};
                else if (name.code == TOK_SELF)
                    it = {Item::Var, N(NODE_SELF_FIELD, {prim.node, P(prim.pos)}), name.v.pos};
                else
                    Fail(name);
                break;
            }
            case TOK_LBRACKET: {
                const Item prim = AsPrimitive(it);
                // Two brackets start a method call through a pointer, as in ent [[f]](). The third
                // token rules out a[[]], an index whose expression is an empty array.
                if (Peek(1).code == TOK_LBRACKET && Peek(2).code != TOK_RBRACKET)
                {
                    it = CallRest(&prim);
                    break;
                }
                Next();
                const Expr index = Expression();
                Expect(TOK_RBRACKET);
                it = {Item::Var, N(NODE_ARRAY_VARIABLE, {prim.node, index.node, P(prim.pos), P(index.pos)}), t.v.pos};
                break;
            }
            case TOK_IDENTIFIER:
            case TOK_FILE_PATH:
            case TOK_THREAD: {
                // A name right after a value is a method call with that value as self, as in ent
                // run().
                const Item prim = AsPrimitive(it);
                it = CallRest(&prim);
                break;
            }
            case TOK_BREAKON: {
                const Item prim = AsPrimitive(it);
                Next();
                Expect(TOK_LPAREN);
                const Expr e = Expression();
                Expect(TOK_RPAREN);
                it = {Item::Prim, N(NODE_BREAKON, {prim.node, e.node, P(t.v.pos)}), prim.pos};
                break;
            }
            default:
                return it;
            }
        }
    }

    Item Simple(int kind, const Token &t)
    {
        Next();
        return {Item::Prim, N(kind, {P(t.v.pos)}), t.v.pos};
    }

    Item Primary()
    {
        const Token t = Peek();
        switch (t.code)
        {
        case TOK_LPAREN: {
            Next();
            // The same node covers (a) and (x, y, z); the number of entries is not checked here.
            const ScriptNodeWord list = ExpressionList();
            Expect(TOK_RPAREN);
            return {Item::Prim, N(NODE_EXPRESSION_LIST, {list, P(t.v.pos)}), t.v.pos};
        }
        case TOK_INTEGER:
            Next();
            return {Item::Prim, N(NODE_INTEGER, {t.v.value, P(t.v.pos)}), t.v.pos};
        case TOK_FLOAT:
            Next();
            return {Item::Prim, N(NODE_FLOAT, {t.v.value, P(t.v.pos)}), t.v.pos};
        case TOK_STRING:
            Next();
            return {Item::Prim, N(NODE_STRING, {t.v.value, P(t.v.pos)}), t.v.pos};
        case TOK_LOCALIZED_STRING:
            Next();
            return {Item::Prim, N(NODE_ISTRING, {t.v.value, P(t.v.pos)}), t.v.pos};
        case TOK_MINUS: {
            Next();
            // Only a number may follow. The node keeps the literal without its sign, as the kind
            // carries it, and the position of the minus.
            const Token n = Next();
            if (n.code == TOK_INTEGER)
                return {Item::Prim, N(NODE_MINUS_INTEGER, {n.v.value, P(t.v.pos)}), t.v.pos};
            if (n.code == TOK_FLOAT)
                return {Item::Prim, N(NODE_MINUS_FLOAT, {n.v.value, P(t.v.pos)}), t.v.pos};
            Fail(n);
        }
        case TOK_UNDEFINED:
            return Simple(NODE_UNDEFINED, t);
        case TOK_SELF:
            return Simple(NODE_SELF, t);
        case TOK_LEVEL:
            return Simple(NODE_LEVEL, t);
        case TOK_GAME:
            return Simple(NODE_GAME, t);
        case TOK_ANIM:
            return Simple(NODE_ANIM, t);
        case TOK_FALSE:
            return Simple(NODE_FALSE, t);
        case TOK_TRUE:
            return Simple(NODE_TRUE, t);
        case TOK_ANIMTREE:
            return Simple(NODE_ANIMTREE, t);
        case TOK_LBRACKET:
            // One token more decides: [] is an empty array, [[ begins a call through a pointer,
            // and a lone bracket fails at what follows it.
            if (Peek(1).code == TOK_RBRACKET)
            {
                Next();
                Next();
                return {Item::Prim, N(NODE_EMPTY_ARRAY, {P(t.v.pos)}), t.v.pos};
            }
            if (Peek(1).code == TOK_LBRACKET)
                return CallRest(nullptr);
            Next();
            Fail(Peek());
        // Reached only where an operand is expected; after one, Expression reads % as modulo.
        case TOK_PERCENT: {
            Next();
            const Token name = Expect(TOK_IDENTIFIER);
            return {Item::Prim, N(NODE_ANIMATION, {Lower(name), P(name.v.pos)}), t.v.pos};
        }
        case TOK_DOUBLE_COLON: {
            Next();
            const Token name = Expect(TOK_IDENTIFIER);
            const ScriptNodeWord fn = N(NODE_LOCAL_FUNCTION, {Lower(name), P(t.v.pos)});
            return {Item::Prim, N(NODE_FUNCTION, {fn, P(t.v.pos)}), t.v.pos};
        }
        case TOK_DOLLAR: {
            Next();
            const Token name = Expect(TOK_IDENTIFIER);
            return {Item::Var, N(NODE_OBJECT, {Lower(name), P(t.v.pos)}), t.v.pos};
        }
        case TOK_THREAD:
            return CallRest(nullptr);
        case TOK_IDENTIFIER:
        case TOK_FILE_PATH: {
            const int after = Peek(1).code;
            if (after == TOK_DOUBLE_COLON)
            {
                // The fourth token tells file::name( from file::name, a call from a function
                // value. This is the longest lookahead and fills the ring.
                if (Peek(3).code == TOK_LPAREN)
                    return CallRest(nullptr);
                // A function value: file::function.
                Next();
                const ScriptNodeWord file = Lower(t);
                const Token colons = Next();
                const Token name = Expect(TOK_IDENTIFIER);
                // Counted here because a function value does not pass through Callee, which counts
                // the calls.
                scr_precacheCount[inst_]++;
                const ScriptNodeWord fn = N(NODE_FAR_FUNCTION, {file, Lower(name), P(t.v.pos)});
                return {Item::Prim, N(NODE_FUNCTION, {fn, P(colons.v.pos)}), colons.v.pos};
            }
            if (t.code == TOK_IDENTIFIER && after == TOK_LPAREN)
                return CallRest(nullptr);
            if (t.code == TOK_FILE_PATH)
            {
                Next();
                Fail(Peek());
            }
            Next();
            // What remains is a lone name, taken as a local variable.
            return {Item::Var, N(NODE_LOCAL_VARIABLE, {Lower(t), P(t.v.pos)}), t.v.pos};
        }
        default:
            Next();
            Fail(t);
        }
    }

    int inst_;
    int userBits_;
    int depth_ = 0;
    // Slots head_ to head_ + count_ - 1, modulo 4, hold tokens scanned but not yet consumed.
    Token look_[4]{};
    int head_ = 0;
    int count_ = 0;
};

// Ends the lexer; the strings of a parse that did not finish go back, those
// of a finished one stay with its tree for the compile.
struct LexerScope
{
    // Starts false, so a parse left by an exception gives its strings back.
    bool finished = false;
    ~LexerScope()
    {
        if (!finished)
            Scr_TreeStringsGiveBack();
        Scr_LexerEnd();
    }
};
}  // namespace

namespace
{
// The grammar driver: parses the lexer's input into the tree under root; 0
// when the input was accepted, else the failure's result (1 after a syntax
// error, 2 when the parse would nest too deep).  A parse that finishes keeps
// the string references its tokens took.
int Scr_RunGrammar(Parser &parser, LexerScope &scope, void **root)
{
    try
    {
        *root = Scr_WordPtr<void>(parser.ParseScript());
        scope.finished = true;
        return 0;
    }
    catch (const ParseFail &fail)
    {
        // Only reached when the error was recorded instead of ending the
        // load: nothing of this parse is handed back.
        return fail.result;
    }
}
}  // namespace

// The root stays null unless the parse succeeds. The lexer and the string record are begun before
// LexerScope exists, so its destructor closes what was opened; the parser reads no token until
// Scr_RunGrammar calls ParseScript.
int Scr_BuildParseTree(int instance, const char *text, void **root, int userBits)
{
    *root = nullptr;
    Scr_LexerBegin(instance, userBits, '+', text);
    // With user bits a token's reference belongs to the user, not the parse.
    Scr_TreeStringsBegin(instance, userBits == 0);
    LexerScope scope;
    Parser parser(instance, userBits);
    return Scr_RunGrammar(parser, scope, root);
}
