// A stand-alone infix expression evaluator: the caller pushes operands and
// operator codes in the order in which they stand in the expression and asks
// for the result at the end.  Operator precedence with an operator stack and a
// value stack; C-like arithmetic, comparison, bit, logic and conditional
// operators.  Every fault is thrown as an ExprEvalFault carrying its message.
#pragma once

#include "universal/base.h"

enum ExprValueType : int32_t
{
    EXPR_FLOAT = 0,
    EXPR_INT = 1,
    EXPR_STRING = 2,  // a C-heap string owned by the value (free it with free)
};

struct ExprValue
{
    int32_t type;
    union
    {
        double floatValue;
        int32_t intValue;
        char *stringValue;
    };
};
static_assert(sizeof(ExprValue) == 12);

enum ExprOperator : int32_t
{
    EXPR_OP_OPEN_PAREN = 0,
    EXPR_OP_CLOSE_PAREN = 1,
    EXPR_OP_COLON = 2,
    EXPR_OP_QUESTION = 3,
    EXPR_OP_ADD = 4,
    EXPR_OP_SUBTRACT = 5,
    EXPR_OP_UNARY_PLUS = 6,
    EXPR_OP_UNARY_MINUS = 7,
    EXPR_OP_MULTIPLY = 8,
    EXPR_OP_DIVIDE = 9,
    EXPR_OP_MODULO = 10,
    EXPR_OP_SHIFT_LEFT = 11,
    EXPR_OP_SHIFT_RIGHT = 12,
    EXPR_OP_BIT_NOT = 13,
    EXPR_OP_BIT_AND = 14,
    EXPR_OP_BIT_OR = 15,
    EXPR_OP_BIT_XOR = 16,
    EXPR_OP_LOGICAL_NOT = 17,
    EXPR_OP_LOGICAL_AND = 18,
    EXPR_OP_LOGICAL_OR = 19,
    EXPR_OP_EQUAL = 20,
    EXPR_OP_NOT_EQUAL = 21,
    EXPR_OP_LESS = 22,
    EXPR_OP_LESS_EQUAL = 23,
    EXPR_OP_GREATER = 24,
    EXPR_OP_GREATER_EQUAL = 25,
    EXPR_OP_COUNT
};

constexpr int EXPR_STACK_SIZE = 1024;

struct ExprEvaluator
{
    int32_t operators[EXPR_STACK_SIZE];
    ExprValue values[EXPR_STACK_SIZE];
    int32_t operatorCount;
    int32_t valueCount;
    int32_t openParens;
    uint8_t expectOperand;  // the last item pushed was an operator
};

// What every fault throws; message is one of the evaluator's fixed texts.
struct ExprEvalFault
{
    const char *message;
};

// An empty evaluator.
void Eval_Init(ExprEvaluator *evaluator);
// Frees every string value and empties both stacks; use it after a fault
// thrown by a push.
void Eval_Reset(ExprEvaluator *evaluator);

// The operator at the start of text, looking at one or two characters; the
// code tells how many were used.
int Eval_OperatorFromText(const char *text, int32_t *codeOut);

// Push a value: 0 when the last item pushed was a value (two operands in a
// row).  A string is copied onto the heap.
int Eval_PushFloat(ExprEvaluator *evaluator, double value);
int Eval_PushInt(ExprEvaluator *evaluator, int32_t value);
int Eval_PushString(ExprEvaluator *evaluator, const char *text);
// 0 when refused: a ')' with no '(' open, a '(' right after a value, a ':'
// that does not follow a '?' outside parentheses.
int Eval_PushOperator(ExprEvaluator *evaluator, int32_t code);
// Applies what is left and hands out the result (an expression with no
// value gives the float 0).  The evaluator is empty afterwards, so a string
// result belongs to the caller alone.  On a fault every string is freed and
// the stacks are emptied before the fault goes on.
ExprValue Eval_Finish(ExprEvaluator *evaluator);
// The expression read so far still lacks an operand or a ')'.
bool Eval_NeedsOperand(const ExprEvaluator *evaluator);
// Pops and applies the top operator; 0 when there is none.
int Eval_ApplyTopOperator(ExprEvaluator *evaluator);
// Frees a string value's text (other values are left alone).
void Eval_FreeValue(ExprValue *value);
