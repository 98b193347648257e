#include "universal/com_eval.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
constexpr const char *EVAL_OVERFLOW = "evaluation stack overflow - expression is too complex";
constexpr const char *EVAL_MISSING_OPERAND = "missing operand (for example, 'a + ' or ' / b')";
constexpr const char *EVAL_NOT_ON_STRINGS = "operation not valid on strings";
constexpr const char *EVAL_DIVIDE_BY_ZERO = "divide by zero";

constexpr int eval_precedence[EXPR_OP_COUNT] = {
    99,  // (
    0,   // )
    3,   // :
    2,   // ?
    11,  // +
    11,  // -
    13,  // unary +
    13,  // unary -
    12,  // *
    12,  // /
    12,  // %
    10,  // <<
    10,  // >>
    13,  // ~
    7,   // &
    5,   // |
    6,   // ^
    13,  // !
    2,   // &&
    1,   // ||
    8,   // ==
    8,   // !=
    9,   // <
    9,   // <=
    9,   // >
    9,   // >=
};

constexpr int eval_weight[EXPR_OP_COUNT] = {
    1,            // (
    -1,           // )
    2,            // :
    0,            // ?
    1,  1, 0, 0,  // unary + and -
    1,  1, 1, 1, 1,
    0,  // ~
    1,  1, 1,
    0,  // !
    1,  1, 1, 1, 1, 1, 1, 1,
};

bool Eval_IsRightAssociative(int32_t code)
{
    return code == EXPR_OP_COLON || code == EXPR_OP_QUESTION || code == EXPR_OP_UNARY_PLUS ||
           code == EXPR_OP_UNARY_MINUS || code == EXPR_OP_BIT_NOT || code == EXPR_OP_LOGICAL_NOT;
}

bool Eval_IsUnary(int32_t code)
{
    return code == EXPR_OP_UNARY_PLUS || code == EXPR_OP_UNARY_MINUS || code == EXPR_OP_BIT_NOT ||
           code == EXPR_OP_LOGICAL_NOT;
}

[[noreturn]] void Eval_Throw(const char *message) { throw ExprEvalFault{message}; }

int32_t Eval_TruncateToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return static_cast<int32_t>(value);
}

int32_t Eval_WrapInt(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Brings both values to one type: an integer beside a float is widened.
void Eval_MatchOperandTypes(ExprValue *a, ExprValue *b)
{
    if (a->type == EXPR_STRING || b->type == EXPR_STRING)
        Eval_Throw(EVAL_NOT_ON_STRINGS);
    if (a->type == EXPR_INT && b->type == EXPR_FLOAT)
    {
        a->floatValue = static_cast<double>(a->intValue);
        a->type = EXPR_FLOAT;
    }
    else if (a->type == EXPR_FLOAT && b->type == EXPR_INT)
    {
        b->floatValue = static_cast<double>(b->intValue);
        b->type = EXPR_FLOAT;
    }
}

void Eval_IntegerOperand(ExprValue *value)
{
    if (value->type == EXPR_STRING)
        Eval_Throw(EVAL_NOT_ON_STRINGS);
    if (value->type == EXPR_FLOAT)
    {
        value->intValue = Eval_TruncateToInt(value->floatValue);
        value->type = EXPR_INT;
    }
}

bool Eval_Truth(const ExprValue *value)
{
    if (value->type == EXPR_STRING)
        Eval_Throw(EVAL_NOT_ON_STRINGS);
    return value->type == EXPR_INT ? value->intValue != 0 : value->floatValue != 0.0;
}

void Eval_SetInt(ExprValue *value, int32_t result)
{
    value->type = EXPR_INT;
    value->intValue = result;
}

void Eval_ApplyArithmetic(int32_t code, ExprValue *a, ExprValue *b)
{
    Eval_MatchOperandTypes(a, b);
    if (a->type == EXPR_INT)
    {
        int64_t x = a->intValue;
        int64_t y = b->intValue;
        int32_t result = 0;
        switch (code)
        {
        case EXPR_OP_ADD:
            result = Eval_WrapInt(x + y);
            break;
        case EXPR_OP_SUBTRACT:
            result = Eval_WrapInt(x - y);
            break;
        case EXPR_OP_MULTIPLY:
            result = Eval_WrapInt(x * y);
            break;
        case EXPR_OP_DIVIDE:
            if (y == 0)
                Eval_Throw(EVAL_DIVIDE_BY_ZERO);
            result = Eval_WrapInt(x / y);  // INT_MIN / -1 wraps instead of trapping
            break;
        case EXPR_OP_MODULO:
            if (y == 0)
                Eval_Throw(EVAL_DIVIDE_BY_ZERO);
            result = static_cast<int32_t>(x % y);
            break;
        case EXPR_OP_SHIFT_LEFT:
            result = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31));
            break;
        case EXPR_OP_SHIFT_RIGHT:
            result = static_cast<int32_t>(x) >> (y & 31);
            break;
        default:
            break;
        }
        a->intValue = result;
        return;
    }
    double x = a->floatValue;
    double y = b->floatValue;
    switch (code)
    {
    case EXPR_OP_ADD:
        x = x + y;
        break;
    case EXPR_OP_SUBTRACT:
        x = x - y;
        break;
    case EXPR_OP_MULTIPLY:
        x = x * y;
        break;
    case EXPR_OP_DIVIDE:
        if (y == 0.0)
            Eval_Throw(EVAL_DIVIDE_BY_ZERO);
        x = x / y;
        break;
    case EXPR_OP_MODULO:
        if (y == 0.0)
            Eval_Throw(EVAL_DIVIDE_BY_ZERO);
        x = x - y * floor(x / y);
        break;
    case EXPR_OP_SHIFT_LEFT:
        x = x * pow(2.0, y);
        break;
    case EXPR_OP_SHIFT_RIGHT:
        x = x * pow(2.0, -y);
        break;
    default:
        break;
    }
    a->floatValue = x;
}

int32_t Eval_Compare(int32_t code, ExprValue *a, ExprValue *b)
{
    Eval_MatchOperandTypes(a, b);
    int order;
    if (a->type == EXPR_INT)
        order = a->intValue < b->intValue ? -1 : (a->intValue > b->intValue ? 1 : 0);
    else
        order = a->floatValue < b->floatValue ? -1 : (a->floatValue > b->floatValue ? 1 : 0);
    bool unordered = a->type == EXPR_FLOAT && !(a->floatValue == a->floatValue && b->floatValue == b->floatValue);
    switch (code)
    {
    case EXPR_OP_EQUAL:
        return !unordered && order == 0;
    case EXPR_OP_NOT_EQUAL:
        return unordered || order != 0;
    case EXPR_OP_LESS:
        return !unordered && order < 0;
    case EXPR_OP_LESS_EQUAL:
        return !unordered && order <= 0;
    case EXPR_OP_GREATER:
        return !unordered && order > 0;
    case EXPR_OP_GREATER_EQUAL:
        return !unordered && order >= 0;
    default:
        return 0;
    }
}

void Eval_ApplyUnary(int32_t code, ExprValue *value)
{
    switch (code)
    {
    case EXPR_OP_UNARY_PLUS:
        return;
    case EXPR_OP_UNARY_MINUS:
        if (value->type == EXPR_STRING)
            Eval_Throw("cannot negate strings");
        if (value->type == EXPR_INT)
            value->intValue = Eval_WrapInt(-static_cast<int64_t>(value->intValue));
        else
            value->floatValue = -value->floatValue;
        return;
    case EXPR_OP_LOGICAL_NOT:
        if (value->type == EXPR_STRING)
            Eval_Throw("cannot logical invert strings");
        Eval_SetInt(value, value->type == EXPR_INT ? value->intValue == 0 : value->floatValue == 0.0);
        return;
    case EXPR_OP_BIT_NOT:
        if (value->type == EXPR_STRING)
            Eval_Throw("cannot bitwise invert strings");
        Eval_IntegerOperand(value);
        value->intValue = ~value->intValue;
        return;
    default:
        return;
    }
}

char *Eval_CopyString(const char *text)
{
    size_t length = strlen(text);
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        abort();
    memcpy(copy, text, length + 1);
    return copy;
}

int Eval_PushValue(ExprEvaluator *evaluator, const ExprValue &value)
{
    if (evaluator->valueCount > 0 && !evaluator->expectOperand)
        return 0;
    if (evaluator->valueCount >= EXPR_STACK_SIZE)
        Eval_Throw(EVAL_OVERFLOW);
    evaluator->values[evaluator->valueCount++] = value;
    evaluator->expectOperand = 0;
    return 1;
}
}  // namespace

void Eval_Init(ExprEvaluator *evaluator)
{
    evaluator->operatorCount = 0;
    evaluator->valueCount = 0;
    evaluator->openParens = 0;
    evaluator->expectOperand = 0;
}

void Eval_FreeValue(ExprValue *value)
{
    if (value->type == EXPR_STRING && value->stringValue)
    {
        free(value->stringValue);
        value->stringValue = nullptr;
    }
}

void Eval_Reset(ExprEvaluator *evaluator)
{
    for (int i = 0; i < evaluator->valueCount; i++)
        Eval_FreeValue(&evaluator->values[i]);
    Eval_Init(evaluator);
}

int Eval_OperatorFromText(const char *text, int32_t *codeOut)
{
    char next = text[0] ? text[1] : '\0';
    switch (text[0])
    {
    case '!':
        *codeOut = next == '=' ? EXPR_OP_NOT_EQUAL : EXPR_OP_LOGICAL_NOT;
        return 1;
    case '%':
        *codeOut = EXPR_OP_MODULO;
        return 1;
    case '&':
        *codeOut = next == '&' ? EXPR_OP_LOGICAL_AND : EXPR_OP_BIT_AND;
        return 1;
    case '(':
        *codeOut = EXPR_OP_OPEN_PAREN;
        return 1;
    case ')':
        *codeOut = EXPR_OP_CLOSE_PAREN;
        return 1;
    case '*':
        *codeOut = EXPR_OP_MULTIPLY;
        return 1;
    case '+':
        *codeOut = EXPR_OP_ADD;
        return 1;
    case '-':
        *codeOut = EXPR_OP_SUBTRACT;
        return 1;
    case '/':
        *codeOut = EXPR_OP_DIVIDE;
        return 1;
    case ':':
        *codeOut = EXPR_OP_COLON;
        return 1;
    case '<':
        *codeOut = next == '<' ? EXPR_OP_SHIFT_LEFT : (next == '=' ? EXPR_OP_LESS_EQUAL : EXPR_OP_LESS);
        return 1;
    case '=':
        if (next != '=')
            return 0;
        *codeOut = EXPR_OP_EQUAL;
        return 1;
    case '>':
        *codeOut = next == '>' ? EXPR_OP_SHIFT_RIGHT : (next == '=' ? EXPR_OP_GREATER_EQUAL : EXPR_OP_GREATER);
        return 1;
    case '?':
        *codeOut = EXPR_OP_QUESTION;
        return 1;
    case '^':
        *codeOut = EXPR_OP_BIT_XOR;
        return 1;
    case '|':
        *codeOut = next == '|' ? EXPR_OP_LOGICAL_OR : EXPR_OP_BIT_OR;
        return 1;
    case '~':
        *codeOut = EXPR_OP_BIT_NOT;
        return 1;
    default:
        return 0;
    }
}

int Eval_PushFloat(ExprEvaluator *evaluator, double value)
{
    ExprValue item{};
    item.type = EXPR_FLOAT;
    item.floatValue = value;
    return Eval_PushValue(evaluator, item);
}

int Eval_PushInt(ExprEvaluator *evaluator, int32_t value)
{
    ExprValue item{};
    item.type = EXPR_INT;
    item.intValue = value;
    return Eval_PushValue(evaluator, item);
}

int Eval_PushString(ExprEvaluator *evaluator, const char *text)
{
    if (evaluator->valueCount > 0 && !evaluator->expectOperand)
        return 0;
    if (evaluator->valueCount >= EXPR_STACK_SIZE)
        Eval_Throw(EVAL_OVERFLOW);
    ExprValue item{};
    item.type = EXPR_STRING;
    item.stringValue = Eval_CopyString(text ? text : "");
    return Eval_PushValue(evaluator, item);
}

int Eval_PushOperator(ExprEvaluator *evaluator, int32_t code)
{
    if (code < 0 || code >= EXPR_OP_COUNT)
        return 0;
    if (code == EXPR_OP_CLOSE_PAREN)
    {
        if (evaluator->openParens <= 0)
            return 0;
    }
    else if (code == EXPR_OP_OPEN_PAREN)
    {
        if (evaluator->valueCount > 0 && !evaluator->expectOperand)
            return 0;
    }
    else if ((code == EXPR_OP_ADD || code == EXPR_OP_SUBTRACT) &&
             (evaluator->valueCount == 0 || evaluator->expectOperand))
    {
        code = code == EXPR_OP_ADD ? EXPR_OP_UNARY_PLUS : EXPR_OP_UNARY_MINUS;
    }

    if (code != EXPR_OP_OPEN_PAREN)
    {
        while (evaluator->operatorCount > 0)
        {
            int32_t top = evaluator->operators[evaluator->operatorCount - 1];
            if (top == EXPR_OP_OPEN_PAREN)
            {
                if (code != EXPR_OP_CLOSE_PAREN)
                    break;
                evaluator->operatorCount--;
                evaluator->openParens--;
                evaluator->expectOperand = 0;
                return 1;
            }
            bool topBindsTighter = eval_precedence[top] > eval_precedence[code] ||
                                   (eval_precedence[top] == eval_precedence[code] && !Eval_IsRightAssociative(top));
            if (!topBindsTighter)
                break;
            if (!Eval_ApplyTopOperator(evaluator))
                return 0;
        }
        // A ')' whose '(' is gone (only when the stack was changed by hand).
        if (code == EXPR_OP_CLOSE_PAREN)
            return 0;
    }

    if (code == EXPR_OP_COLON &&
        (evaluator->operatorCount == 0 || evaluator->operators[evaluator->operatorCount - 1] != EXPR_OP_QUESTION))
    {
        if (evaluator->openParens > 0)
            Eval_Throw("found ':' without preceding '?' in expression of type 'a ? b : c'");
        return 0;
    }
    if (evaluator->operatorCount >= EXPR_STACK_SIZE)
        Eval_Throw(EVAL_OVERFLOW);
    if (code == EXPR_OP_OPEN_PAREN)
        evaluator->openParens++;
    evaluator->operators[evaluator->operatorCount++] = code;
    evaluator->expectOperand = 1;
    return 1;
}

int Eval_ApplyTopOperator(ExprEvaluator *evaluator)
{
    if (evaluator->operatorCount <= 0)
        return 0;
    int32_t code = evaluator->operators[--evaluator->operatorCount];
    if (code == EXPR_OP_OPEN_PAREN)
    {
        if (evaluator->openParens > 0)
            evaluator->openParens--;
        return 1;
    }
    if (code == EXPR_OP_QUESTION)
        Eval_Throw("found '?' with no following ':' in expression of type 'a ? b : c'");
    int count = evaluator->valueCount;
    if (count == 0)
        Eval_Throw(EVAL_MISSING_OPERAND);
    ExprValue *values = evaluator->values;

    if (Eval_IsUnary(code))
    {
        Eval_ApplyUnary(code, &values[count - 1]);
        return 1;
    }
    if (code == EXPR_OP_COLON)
    {
        if (count < 3)
            Eval_Throw(EVAL_MISSING_OPERAND);
        ExprValue *condition = &values[count - 3];
        ExprValue *a = &values[count - 2];
        ExprValue *b = &values[count - 1];
        if (condition->type == EXPR_STRING)
            Eval_Throw("can only switch on numbers");
        bool truth = condition->type == EXPR_INT ? condition->intValue != 0 : condition->floatValue != 0.0;
        if (a->type == EXPR_STRING && b->type == EXPR_STRING)
            Eval_FreeValue(truth ? b : a);
        else
            Eval_MatchOperandTypes(a, b);
        *condition = truth ? *a : *b;
        evaluator->valueCount -= 2;
        if (evaluator->operatorCount > 0 && evaluator->operators[evaluator->operatorCount - 1] == EXPR_OP_QUESTION)
            evaluator->operatorCount--;
        return 1;
    }
    if (count < 2)
        Eval_Throw(EVAL_MISSING_OPERAND);
    ExprValue *a = &values[count - 2];
    ExprValue *b = &values[count - 1];
    switch (code)
    {
    case EXPR_OP_ADD:
        if (a->type == EXPR_STRING && b->type == EXPR_STRING)
        {
            size_t lengthA = strlen(a->stringValue);
            size_t lengthB = strlen(b->stringValue);
            char *joined = static_cast<char *>(malloc(lengthA + lengthB + 1));
            if (!joined)
                abort();
            memcpy(joined, a->stringValue, lengthA);
            memcpy(joined + lengthA, b->stringValue, lengthB + 1);
            Eval_FreeValue(a);
            Eval_FreeValue(b);
            a->stringValue = joined;
            break;
        }
        Eval_ApplyArithmetic(code, a, b);
        break;
    case EXPR_OP_SUBTRACT:
    case EXPR_OP_MULTIPLY:
    case EXPR_OP_DIVIDE:
    case EXPR_OP_MODULO:
    case EXPR_OP_SHIFT_LEFT:
    case EXPR_OP_SHIFT_RIGHT:
        Eval_ApplyArithmetic(code, a, b);
        break;
    case EXPR_OP_EQUAL:
    case EXPR_OP_NOT_EQUAL:
        if (a->type == EXPR_STRING && b->type == EXPR_STRING)
        {
            bool same = strcasecmp(a->stringValue, b->stringValue) == 0;
            Eval_FreeValue(a);
            Eval_FreeValue(b);
            Eval_SetInt(a, code == EXPR_OP_EQUAL ? same : !same);
            break;
        }
        Eval_SetInt(a, Eval_Compare(code, a, b));
        break;
    case EXPR_OP_LESS:
    case EXPR_OP_LESS_EQUAL:
    case EXPR_OP_GREATER:
    case EXPR_OP_GREATER_EQUAL:
        Eval_SetInt(a, Eval_Compare(code, a, b));
        break;
    case EXPR_OP_BIT_AND:
    case EXPR_OP_BIT_OR:
    case EXPR_OP_BIT_XOR:
        Eval_IntegerOperand(a);
        Eval_IntegerOperand(b);
        if (code == EXPR_OP_BIT_AND)
            a->intValue &= b->intValue;
        else if (code == EXPR_OP_BIT_OR)
            a->intValue |= b->intValue;
        else
            a->intValue ^= b->intValue;
        break;
    case EXPR_OP_LOGICAL_AND:
    case EXPR_OP_LOGICAL_OR: {
        bool left = Eval_Truth(a);
        bool right = Eval_Truth(b);
        Eval_SetInt(a, code == EXPR_OP_LOGICAL_AND ? (left && right) : (left || right));
        break;
    }
    default:
        break;
    }
    evaluator->valueCount--;
    return 1;
}

bool Eval_NeedsOperand(const ExprEvaluator *evaluator)
{
    int expected = 1;
    for (int i = 0; i < evaluator->operatorCount; i++)
        expected += eval_weight[evaluator->operators[i]];
    return expected != evaluator->valueCount;
}

ExprValue Eval_Finish(ExprEvaluator *evaluator)
{
    try
    {
        if (evaluator->openParens > 0)
            Eval_Throw("missing ')'");
        while (evaluator->operatorCount > 0)
            Eval_ApplyTopOperator(evaluator);
        if (evaluator->valueCount > 1)
            Eval_Throw("extra operand (for example, 'a b +')");
    }
    catch (const ExprEvalFault &)
    {
        Eval_Reset(evaluator);
        throw;
    }
    ExprValue result{};
    result.type = EXPR_FLOAT;
    result.floatValue = 0.0;
    if (evaluator->valueCount == 1)
        result = evaluator->values[0];
    Eval_Init(evaluator);
    return result;
}
