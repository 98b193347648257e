// The expression side of the precompiler: "#if", "#elif", "#eval",
// "#evalfloat", "$evalint" and "$evalfloat".  Every value is carried as a
// 32-bit integer and a double side by side.
#include "universal/pc_source.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Fixed room for one expression, held on the stack of Precomp_EvaluateTokens. Entries are not
// reused as the expression shrinks, so the limits count all values and operators collected; one
// more ends the evaluation with an error.
constexpr int PRECOMP_MAX_VALUES = 64;
constexpr int PRECOMP_MAX_OPERATORS = 64;

struct PrecompValue
{
    int32_t intValue;
    double floatValue;
    int32_t parentheses;
    PrecompValue *prev;
    PrecompValue *next;
};

// One operator still to be applied. Values and operators sit in two separate lists in source
// order, and the link between them is positional: the reducing loop steps through both together.
struct PrecompOperator
{
    int32_t id;
    int32_t priority;
    // How many parentheses were open where the operator stood. Depth is compared before priority,
    // which is how parentheses take effect without being stored as tokens.
    int32_t parentheses;
    PrecompOperator *prev;
    PrecompOperator *next;
};

bool Precomp_IsPunct(const LexToken *token, int32_t id)
{
    return token->type == LEX_PUNCTUATION && token->subtype == id;
}

// Appends a copy, because callers read into one local token that the next read overwrites. The
// list owns the copies, and the caller releases them with Precomp_FreeTokens.
void Precomp_AppendToken(LexToken **head, LexToken **tail, const LexToken *token)
{
    LexToken *copy = Precomp_CopyToken(token);
    if (*tail)
        (*tail)->next = copy;
    else
        *head = copy;
    *tail = copy;
}

void Precomp_FreeTokens(LexToken *list)
{
    while (list)
    {
        // The link is read before the token is freed, since it lives inside that token.
        LexToken *next = list->next;
        Precomp_FreeToken(list);
        list = next;
    }
}

// Arithmetic is done in 64 bits and cut back here, so overflow wraps instead of being undefined:
// 2147483647 + 1 gives -2147483648.
int32_t Precomp_WrapInt(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Puts the result back as tokens: a number holding the magnitude, after a
// "-" when the result is negative.
void Precomp_PushResult(PrecompSource *source, int32_t intValue, double floatValue, int integerMode)
{
    LexToken number{};
    const LexScript *top = source->scripts;
    number.type = LEX_NUMBER;
    number.line = top ? top->line : 0;
    number.whitespaceStart = top ? top->cursor : nullptr;
    number.whitespaceEnd = number.whitespaceStart;
    number.linesCrossed = 0;
    bool negative;
    if (integerMode)
    {
        negative = intValue < 0;
        // Negating as unsigned also works for the smallest integer: -2147483648 gives a magnitude
        // of 2147483648, which an int32_t could not hold.
        uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(intValue) : static_cast<uint32_t>(intValue);
        snprintf(number.text, sizeof(number.text), "%u", magnitude);
        number.subtype = LEX_DECIMAL | LEX_INTEGER | LEX_LONG;
        number.intValue = magnitude;
        number.floatValue = magnitude;
    }
    else
    {
        negative = floatValue < 0;
        double magnitude = negative ? -floatValue : floatValue;
        // The text is rounded to two decimals while floatValue keeps the full magnitude: 2.0 / 3.0
        // has the text "0.67" but a value of 0.666... Anything that reuses the text sees the
        // rounded number.
        snprintf(number.text, sizeof(number.text), "%1.2f", static_cast<double>(static_cast<float>(magnitude)));
        number.subtype = LEX_DECIMAL | LEX_FLOAT | LEX_LONG;
        number.floatValue = magnitude;
        // Held to the largest uint32_t, because converting a larger double would be undefined.
        number.intValue = magnitude >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(magnitude);
    }
    // The number is put back first and the minus second, so that the next read gives the minus and
    // then the number.
    Precomp_UnreadSourceToken(source, &number);
    if (negative)
    {
        LexToken minus = number;
        minus.type = LEX_PUNCTUATION;
        minus.subtype = P_SUB;
        minus.intValue = 0;
        minus.floatValue = 0;
        minus.text[0] = '-';
        minus.text[1] = '\0';
        Precomp_UnreadSourceToken(source, &minus);
    }
}

// A name in an expression that does not follow "defined": a define's tokens
// are read in its place; any other name cannot be evaluated.
bool Precomp_ExpandExpressionName(PrecompSource *source, const LexToken *token)
{
    // The name itself is not added to the expression. The caller's next read gets the first token
    // of the expansion, so a define whose body names another define comes through here again.
    if (PrecompDefine *define = Precomp_FindDefine(source, token->text))
        return Precomp_ExpandDefineIntoPending(source, token, define) != 0;
    Precomp_Error(source, "can't evaluate %s, not defined", token->text);
    return false;
}

// Evaluates an expression with one of the two readers (the rest of the line,
// or a parenthesised expression) and reads its value as the next token.
int Precomp_PushEvaluated(PrecompSource *source, int (*evaluate)(PrecompSource *, int32_t *, double *, int),
                          int integerMode)
{
    int32_t intValue;
    double floatValue;
    // The value is put back only after a successful evaluation, so a failed one leaves no number
    // behind in the input.
    if (!evaluate(source, &intValue, &floatValue, integerMode))
        return 0;
    Precomp_PushResult(source, intValue, floatValue, integerMode);
    return 1;
}
}  // namespace

// A higher number binds tighter, and 0 marks punctuation that is no operator, which
// Precomp_EvaluateTokens rejects. "?" and ":" share a level so that they are applied from left to
// right, the condition before the choice.
int Precomp_OperatorPriority(int32_t id)
{
    switch (id)
    {
    case P_LOGIC_NOT:
    case P_BIN_NOT:
        return 16;
    case P_MUL:
    case P_DIV:
    case P_MOD:
        return 15;
    case P_ADD:
    case P_SUB:
        return 14;
    case P_RSHIFT:
    case P_LSHIFT:
        return 13;
    case P_LOGIC_GEQ:
    case P_LOGIC_LEQ:
    case P_LOGIC_GREATER:
    case P_LOGIC_LESS:
        return 12;
    case P_LOGIC_EQ:
    case P_LOGIC_UNEQ:
        return 11;
    case P_BIN_AND:
        return 10;
    case P_BIN_XOR:
        return 9;
    case P_BIN_OR:
        return 8;
    case P_LOGIC_AND:
        return 7;
    case P_LOGIC_OR:
        return 6;
    case P_QUESTIONMARK:
    case P_COLON:
        return 5;
    default:
        return 0;
    }
}

// Works in two passes. The first checks the syntax and splits the tokens into a list of values and
// a list of operators; the second applies one operator at a time, storing the result in a value
// and unlinking what was used up, until no operator is left. The token list is only read and stays
// the caller's to free. The outputs are zeroed first, so a failure leaves them 0, and either may
// be null.
int Precomp_EvaluateTokens(PrecompSource *source, LexToken *tokens, int32_t *intOut, double *floatOut, int integerMode)
{
    if (intOut)
        *intOut = 0;
    if (floatOut)
        *floatOut = 0;

    PrecompValue valueSpace[PRECOMP_MAX_VALUES];
    PrecompOperator operatorSpace[PRECOMP_MAX_OPERATORS];
    int valueCount = 0;
    int operatorCount = 0;
    PrecompValue *firstValue = nullptr;
    PrecompValue *lastValue = nullptr;
    PrecompOperator *firstOperator = nullptr;
    PrecompOperator *lastOperator = nullptr;
    // True when the last item was an operand. It separates a binary minus from a sign and catches
    // two operands or two binary operators in a row.
    bool lastWasValue = false;
    // Set by a sign and cleared by the number that follows. Names and punctuation are refused
    // while it is set, so "-3" is accepted but "-(3)" and "- -3" are errors.
    bool negativeValue = false;
    int parentheses = 0;

    auto addValue = [&](int32_t intValue, double floatValue) -> bool {
        if (valueCount >= PRECOMP_MAX_VALUES)
        {
            Precomp_Error(source, "out of value space\n");
            return false;
        }
        PrecompValue *value = &valueSpace[valueCount++];
        value->intValue = intValue;
        value->floatValue = floatValue;
        value->parentheses = parentheses;
        value->next = nullptr;
        value->prev = lastValue;
        if (lastValue)
            lastValue->next = value;
        else
            firstValue = value;
        lastValue = value;
        return true;
    };

    for (LexToken *token = tokens; token; token = token->next)
    {
        switch (token->type)
        {
        case LEX_NAME: {
            if (lastWasValue || negativeValue)
            {
                Precomp_Error(source, "syntax error in #if/#elif");
                return 0;
            }
            // Both readers replace defines before calling this, so "defined" is the one name that
            // may remain as an operator. The name after it is looked up, not expanded.
            if (strcmp(token->text, "defined"))
            {
                Precomp_Error(source, "undefined name %s in #if/#elif", token->text);
                return 0;
            }
            // token moves on inside the loop body, so every step checks for the end of the list.
            // The parentheses of "defined (X)" are consumed here and do not change the nesting
            // depth.
            token = token->next;
            bool brace = false;
            if (token && Precomp_IsPunct(token, P_PARENTHESESOPEN))
            {
                brace = true;
                token = token->next;
            }
            if (!token || token->type != LEX_NAME)
            {
                Precomp_Error(source, "defined without name in #if/#elif; got %s", token ? token->text : "end-of-file");
                return 0;
            }
            bool defined = Precomp_FindDefine(source, token->text) != nullptr;
            if (brace)
            {
                token = token->next;
                if (!token || !Precomp_IsPunct(token, P_PARENTHESESCLOSE))
                {
                    Precomp_Error(source, "defined without ) in #if/#elif");
                    return 0;
                }
            }
            if (!addValue(defined ? 1 : 0, defined ? 1.0 : 0.0))
                return 0;
            lastWasValue = true;
            break;
        }
        case LEX_NUMBER: {
            if (lastWasValue)
            {
                Precomp_Error(source, "syntax error in #if/#elif");
                return 0;
            }
            int32_t intValue = static_cast<int32_t>(token->intValue);
            double floatValue = static_cast<double>(token->floatValue);
            if (negativeValue)
            {
                // The sign belongs to the number, so it takes no operator entry. Widening first
                // covers the literal 2147483648: it is already -2147483648 as an int32_t, and its
                // negation wraps to the same value.
                intValue = Precomp_WrapInt(-static_cast<int64_t>(intValue));
                floatValue = -floatValue;
                negativeValue = false;
            }
            if (!addValue(intValue, floatValue))
                return 0;
            lastWasValue = true;
            break;
        }
        case LEX_PUNCTUATION: {
            if (negativeValue)
            {
                Precomp_Error(source, "misplaced minus sign in #if/#elif");
                return 0;
            }
            int32_t id = token->subtype;
            if (id == P_PARENTHESESOPEN)
            {
                // Parentheses only change the depth recorded with later entries. lastWasValue is
                // left alone, so "2 (3)" is still caught as two values in a row.
                parentheses++;
                break;
            }
            if (id == P_PARENTHESESCLOSE)
            {
                parentheses--;
                if (parentheses < 0)
                {
                    Precomp_Error(source, "too many ) in #if/#elsif");
                    return 0;
                }
                break;
            }
            // These operators have no meaning on doubles. Refusing them here is why their cases
            // below update intValue alone.
            if (!integerMode && (id == P_RSHIFT || id == P_LSHIFT || id == P_MOD || id == P_BIN_AND || id == P_BIN_OR ||
                                 id == P_BIN_XOR || id == P_BIN_NOT))
            {
                Precomp_Error(source, "illigal operator %s on floating point operands\n", token->text);
                return 0;
            }
            if (id == P_INC || id == P_DEC)
            {
                Precomp_Error(source, "++ or -- used in #if/#elif");
                return 0;
            }
            if (Precomp_OperatorPriority(id) <= 0)
            {
                Precomp_Error(source, "invalid operator %s in #if/#elif", token->text);
                return 0;
            }
            // A minus where an operand is due is a sign: in "2 - -3" the first is stored as an
            // operator and the second only sets the flag.
            if (id == P_SUB && !lastWasValue)
            {
                negativeValue = true;
                break;
            }
            bool unary = id == P_LOGIC_NOT || id == P_BIN_NOT;
            if (unary && lastWasValue)
            {
                Precomp_Error(source, "! or ~ after value in #if/#elif");
                return 0;
            }
            // A unary operator may follow another operator, as in "1 + !0", but a binary one needs
            // a finished left operand.
            if (!unary && !lastWasValue)
            {
                Precomp_Error(source, "operator %s after operator in #if/#elif", token->text);
                return 0;
            }
            if (operatorCount >= PRECOMP_MAX_OPERATORS)
            {
                Precomp_Error(source, "out of operator space\n");
                return 0;
            }
            PrecompOperator *op = &operatorSpace[operatorCount++];
            op->id = id;
            op->priority = Precomp_OperatorPriority(id);
            op->parentheses = parentheses;
            op->next = nullptr;
            op->prev = lastOperator;
            if (lastOperator)
                lastOperator->next = op;
            else
                firstOperator = op;
            lastOperator = op;
            lastWasValue = false;
            break;
        }
        default:
            Precomp_Error(source, "unknown %s in #if/#elif", token->text);
            return 0;
        }
    }
    // Catches an empty expression as well as one that ends in an operator or a sign. Past this
    // point the values outnumber the binary operators by one.
    if (!firstValue || !lastWasValue)
    {
        Precomp_Error(source, "trailing operator in #if/#elif");
        return 0;
    }
    if (parentheses > 0)
    {
        Precomp_Error(source, "too many ( in #if/#elif");
        return 0;
    }

    bool questionPending = false;
    int32_t questionInt = 0;
    double questionFloat = 0;
    // Each round restarts at the front and applies the first operator that the next one does not
    // outrank. In "1 + 2 * 3" the "+" gives way to "*", which makes 6, and the next round adds 1.
    // In "2 * (3 + 4)" the deeper "+" goes first although its priority is lower.
    while (firstOperator)
    {
        PrecompValue *value = firstValue;
        PrecompOperator *op = firstOperator;
        for (; op->next; op = op->next)
        {
            if (op->parentheses > op->next->parentheses)
                break;
            // With equal priority the left operator wins, so "10 - 4 - 3" is 6 - 3 = 3.
            if (op->parentheses == op->next->parentheses && op->priority >= op->next->priority)
                break;
            // value tracks the left operand of op. A unary operator stands before its operand and
            // has no left one, so passing it does not move value: in "!(a + b)" both "!" and "+"
            // start at a.
            if (op->id != P_LOGIC_NOT && op->id != P_BIN_NOT)
                value = value->next;
            if (!value)
            {
                Precomp_Error(source, "mising values in #if/#elif");
                return 0;
            }
        }
        bool unary = op->id == P_LOGIC_NOT || op->id == P_BIN_NOT;
        PrecompValue *left = value;
        PrecompValue *right = value->next;
        if (!unary && !right)
        {
            Precomp_Error(source, "mising values in #if/#elif");
            return 0;
        }
        switch (op->id)
        {
        case P_LOGIC_NOT:
            left->intValue = !left->intValue;
            left->floatValue = left->floatValue == 0 ? 1.0 : 0.0;
            break;
        case P_BIN_NOT:
            left->intValue = ~left->intValue;
            break;
        case P_MUL:
            left->intValue = Precomp_WrapInt(static_cast<int64_t>(left->intValue) * right->intValue);
            left->floatValue *= right->floatValue;
            break;
        case P_DIV:
            if (right->intValue == 0 || right->floatValue == 0)
            {
                Precomp_Error(source, "divide by zero in #if/#elif\n");
                return 0;
            }
            // The 64-bit division keeps -2147483648 / -1 defined: the quotient 2147483648 wraps
            // back to -2147483648.
            left->intValue = Precomp_WrapInt(static_cast<int64_t>(left->intValue) / right->intValue);
            left->floatValue /= right->floatValue;
            break;
        case P_MOD:
            if (right->intValue == 0)
            {
                Precomp_Error(source, "divide by zero in #if/#elif\n");
                return 0;
            }
            // Widened for the same reason as division: -2147483648 % -1 gives 0 here, where a
            // 32-bit remainder would be undefined. The sign follows the left operand, so -7 % 3 is
            // -1.
            left->intValue = static_cast<int32_t>(static_cast<int64_t>(left->intValue) % right->intValue);
            break;
        case P_ADD:
            left->intValue = Precomp_WrapInt(static_cast<int64_t>(left->intValue) + right->intValue);
            left->floatValue += right->floatValue;
            break;
        case P_SUB:
            left->intValue = Precomp_WrapInt(static_cast<int64_t>(left->intValue) - right->intValue);
            left->floatValue -= right->floatValue;
            break;
        case P_LOGIC_LESS:
            left->intValue = left->intValue < right->intValue;
            left->floatValue = left->floatValue < right->floatValue;
            break;
        case P_LOGIC_GREATER:
            left->intValue = left->intValue > right->intValue;
            left->floatValue = left->floatValue > right->floatValue;
            break;
        case P_LOGIC_LEQ:
            left->intValue = left->intValue <= right->intValue;
            left->floatValue = left->floatValue <= right->floatValue;
            break;
        case P_LOGIC_GEQ:
            left->intValue = left->intValue >= right->intValue;
            left->floatValue = left->floatValue >= right->floatValue;
            break;
        case P_LOGIC_EQ:
            left->intValue = left->intValue == right->intValue;
            left->floatValue = left->floatValue == right->floatValue;
            break;
        case P_LOGIC_UNEQ:
            left->intValue = left->intValue != right->intValue;
            left->floatValue = left->floatValue != right->floatValue;
            break;
        // There is no short circuit: both operands are already reduced by now, so an error in the
        // right one ends the evaluation even when the left is 0.
        case P_LOGIC_AND:
            left->intValue = left->intValue && right->intValue;
            left->floatValue = left->floatValue != 0 && right->floatValue != 0;
            break;
        case P_LOGIC_OR:
            left->intValue = left->intValue || right->intValue;
            left->floatValue = left->floatValue != 0 || right->floatValue != 0;
            break;
        case P_BIN_AND:
            left->intValue &= right->intValue;
            break;
        case P_BIN_OR:
            left->intValue |= right->intValue;
            break;
        case P_BIN_XOR:
            left->intValue ^= right->intValue;
            break;
        case P_RSHIFT:
            // The count is masked to 0..31, since a shift by 32 or more would be undefined; a
            // count of 33 shifts by 1.
            left->intValue >>= (right->intValue & 31);
            break;
        case P_LSHIFT:
            // Shifts as unsigned so that bits may move into or past the sign bit: 1 << 31 gives
            // -2147483648.
            left->intValue = static_cast<int32_t>(static_cast<uint32_t>(left->intValue) << (right->intValue & 31));
            break;
        case P_QUESTIONMARK:
            if (questionPending)
            {
                Precomp_Error(source, "? after ? in #if/#elif");
                return 0;
            }
            // The condition has to outlive its value entry, which is removed below, so it is kept
            // until the matching ":" arrives. In "0 ? 2 : 3" this stores 0 and leaves 2 and 3 in
            // the list; ":" then overwrites 2 with 3. A single slot is enough because a "?" in
            // parentheses is finished before the outer one is applied.
            questionInt = left->intValue;
            questionFloat = left->floatValue;
            questionPending = true;
            break;
        case P_COLON:
            if (!questionPending)
            {
                Precomp_Error(source, ": without ? in #if/#elif");
                return 0;
            }
            // Only the number that fits the mode is chosen; the other one keeps what the left
            // operand held.
            if (integerMode)
            {
                if (!questionInt)
                    left->intValue = right->intValue;
            }
            else if (questionFloat == 0)
            {
                left->floatValue = right->floatValue;
            }
            questionPending = false;
            break;
        default:
            break;
        }

        if (!unary)
        {
            // "?" drops its condition; every other binary operator its right
            // operand.
            PrecompValue *removed = op->id == P_QUESTIONMARK ? left : right;
            // Unlinking changes the neighbours and the list ends alone; the entry stays in its
            // array. Either end may go: "?" can remove the first value, and the last operator
            // removes the last one.
            if (removed->prev)
                removed->prev->next = removed->next;
            else
                firstValue = removed->next;
            if (removed->next)
                removed->next->prev = removed->prev;
            else
                lastValue = removed->prev;
        }
        if (op->prev)
            op->prev->next = op->next;
        else
            firstOperator = op->next;
        if (op->next)
            op->next->prev = op->prev;
        else
            lastOperator = op->prev;
    }

    // One value is left when the operators have run out, and it holds the result in both forms.
    if (intOut)
        *intOut = firstValue->intValue;
    if (floatOut)
        *floatOut = firstValue->floatValue;
    return 1;
}

// Gathers the rest of the line into a token list, replacing defines on the way, and then evaluates
// it. Names after "defined" are copied as they are, because expanding them would lose the name to
// be tested: in "defined FOO && BAR > 2" FOO stays and BAR is replaced.
int Precomp_EvaluateLine(PrecompSource *source, int32_t *intOut, double *floatOut, int integerMode)
{
    if (intOut)
        *intOut = 0;
    if (floatOut)
        *floatOut = 0;
    LexToken token;
    if (!Precomp_ReadLineToken(source, &token, 1))
    {
        Precomp_Error(source, "no value after #if/#elif");
        return 0;
    }
    LexToken *head = nullptr;
    LexToken *tail = nullptr;
    // 1: right after "defined"; 2: after "defined (", until the name.
    int definedState = 0;
    bool ok = true;
    do
    {
        if (definedState == 1)
        {
            Precomp_AppendToken(&head, &tail, &token);
            // A name directly after "defined" completes the test; a "(" means the name is still to
            // come, so the next name must be protected from expansion too.
            definedState = token.type == LEX_NUMBER || token.type == LEX_PUNCTUATION ? 2 : 0;
            // In a do-while loop, continue goes to the condition, so the next token is still read.
            continue;
        }
        if (token.type == LEX_NAME)
        {
            if (definedState == 2)
            {
                Precomp_AppendToken(&head, &tail, &token);
                definedState = 0;
            }
            else if (!strcmp(token.text, "defined"))
            {
                Precomp_AppendToken(&head, &tail, &token);
                definedState = 1;
            }
            else if (!Precomp_ExpandExpressionName(source, &token))
            {
                ok = false;
                break;
            }
        }
        else if (token.type == LEX_NUMBER || token.type == LEX_PUNCTUATION)
        {
            Precomp_AppendToken(&head, &tail, &token);
        }
        else
        {
            Precomp_Error(source, "can't evaluate %s", token.text);
            ok = false;
            break;
        }
    } while (Precomp_ReadLineToken(source, &token, 0));

    // The evaluation is skipped after a reading error, but the tokens gathered so far are freed on
    // both paths.
    int result = ok && Precomp_EvaluateTokens(source, head, intOut, floatOut, integerMode);
    Precomp_FreeTokens(head);
    return result;
}

// Like Precomp_EvaluateLine, but reads from the source across line ends if need be and stops at
// the parenthesis that closes the opening one. In "(2 * (3 + 1)) + 5" it takes "2 * (3 + 1)" and
// leaves "+ 5" unread.
int Precomp_EvaluateParenthesised(PrecompSource *source, int32_t *intOut, double *floatOut, int integerMode)
{
    if (intOut)
        *intOut = 0;
    if (floatOut)
        *floatOut = 0;
    LexToken token;
    if (!Precomp_ReadSourceToken(source, &token) || !Precomp_IsPunct(&token, P_PARENTHESESOPEN))
    {
        Precomp_Error(source, "no leading ( after $evalint/$evalfloat");
        return 0;
    }
    if (!Precomp_ReadSourceToken(source, &token))
    {
        Precomp_Error(source, "nothing to evaluate");
        return 0;
    }
    LexToken *head = nullptr;
    LexToken *tail = nullptr;
    int depth = 1;
    // One flag is enough here: a "(" after "defined" is copied as ordinary punctuation and leaves
    // it set until the name arrives.
    bool definedPending = false;
    bool ok = true;
    do
    {
        if (token.type == LEX_NAME)
        {
            if (definedPending)
            {
                Precomp_AppendToken(&head, &tail, &token);
                definedPending = false;
            }
            else if (!strcmp(token.text, "defined"))
            {
                Precomp_AppendToken(&head, &tail, &token);
                definedPending = true;
            }
            else if (!Precomp_ExpandExpressionName(source, &token))
            {
                ok = false;
                break;
            }
        }
        else if (token.type == LEX_NUMBER || token.type == LEX_PUNCTUATION)
        {
            // The depth starts at 1 for the parenthesis already read. Inner pairs are copied into
            // the list, while the closing one that brings the depth to 0 ends the loop and is
            // dropped, so the evaluator sees balanced tokens.
            if (Precomp_IsPunct(&token, P_PARENTHESESOPEN))
                depth++;
            else if (Precomp_IsPunct(&token, P_PARENTHESESCLOSE) && --depth == 0)
                break;
            Precomp_AppendToken(&head, &tail, &token);
        }
        else
        {
            Precomp_Error(source, "can't evaluate %s", token.text);
            ok = false;
            break;
        }
    } while (Precomp_ReadSourceToken(source, &token));

    int result = ok && Precomp_EvaluateTokens(source, head, intOut, floatOut, integerMode);
    Precomp_FreeTokens(head);
    return result;
}

int Precomp_DoIf(PrecompSource *source)
{
    int32_t value;
    if (!Precomp_EvaluateLine(source, &value, nullptr, 1))
        return 0;
    // A skip value of 1 means that no branch has been taken yet, 0 that this branch is being read.
    // If the evaluation fails, no condition is pushed.
    Precomp_PushCondition(source, PRECOMP_COND_IF, value == 0 ? 1 : 0);
    return 1;
}

int Precomp_DoElif(PrecompSource *source)
{
    PrecompCondition *top = source->conditions;
    // The condition must come from the script being read now, so an included script cannot
    // continue an "#if" of the one that includes it.
    if (!top || top->script != source->scripts || top->kind == PRECOMP_COND_ELSE)
    {
        Precomp_Error(source, "misplaced #elif");
        return 0;
    }
    // Saved before the pop, since top must not be used once its condition is off the stack.
    int32_t previousSkip = top->skip;
    Precomp_PopCondition(source);
    int32_t value;
    if (!Precomp_EvaluateLine(source, &value, nullptr, 1))
        return 0;
    // 2 means that an earlier branch was taken, and it sticks for the rest of the chain. For "#if
    // 0", "#elif 1", "#elif 1" the skip values are 1, 0, 2, so the third branch is passed over
    // although its value is true.
    int32_t skip = previousSkip == 1 ? (value == 0 ? 1 : 0) : 2;
    Precomp_PushCondition(source, PRECOMP_COND_ELIF, skip);
    return 1;
}

// The result goes back into the input as tokens, so whoever reads next sees a plain number. The
// last argument picks integer (1) or floating-point (0) evaluation and output.
int Precomp_DoEval(PrecompSource *source) { return Precomp_PushEvaluated(source, Precomp_EvaluateLine, 1); }

int Precomp_DoEvalFloat(PrecompSource *source) { return Precomp_PushEvaluated(source, Precomp_EvaluateLine, 0); }

int Precomp_DoDollarEvalInt(PrecompSource *source)
{
    return Precomp_PushEvaluated(source, Precomp_EvaluateParenthesised, 1);
}

int Precomp_DoDollarEvalFloat(PrecompSource *source)
{
    return Precomp_PushEvaluated(source, Precomp_EvaluateParenthesised, 0);
}
