// The stand-alone expression evaluator: precedence, unary and conditional
// operators, strings, and its fault texts.
#include "universal/com_eval.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Pushes items: a digit run is an integer, one with '.' a float, 'text' a
// string, anything else an operator.  Returns false when a push is refused.
bool EvalTest_Push(ExprEvaluator *evaluator, const std::vector<std::string> &items)
{
    for (const std::string &item : items)
    {
        int pushed;
        if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'')
            pushed = Eval_PushString(evaluator, item.substr(1, item.size() - 2).c_str());
        else if (isdigit(static_cast<unsigned char>(item[0])))
            pushed = item.find('.') != std::string::npos ? Eval_PushFloat(evaluator, atof(item.c_str()))
                                                         : Eval_PushInt(evaluator, atoi(item.c_str()));
        else
        {
            int32_t code;
            if (!Eval_OperatorFromText(item.c_str(), &code))
                return false;
            pushed = Eval_PushOperator(evaluator, code);
        }
        if (!pushed)
            return false;
    }
    return true;
}

struct EvalResult
{
    ExprValue value{};
    std::string fault;
};

EvalResult EvalTest_Run(const std::vector<std::string> &items)
{
    static ExprEvaluator evaluator;
    Eval_Init(&evaluator);
    EvalResult result;
    try
    {
        EXPECT_TRUE(EvalTest_Push(&evaluator, items));
        result.value = Eval_Finish(&evaluator);
    }
    catch (const ExprEvalFault &fault)
    {
        result.fault = fault.message;
        Eval_Reset(&evaluator);
    }
    EXPECT_EQ(evaluator.valueCount, 0);
    return result;
}
}  // namespace

TEST(EvalTest, IntegerResults)
{
    struct
    {
        std::vector<std::string> items;
        int32_t expected;
    } cases[] = {
        {{"2", "+", "3", "*", "4"}, 14},
        {{"2", "*", "(", "3", "+", "4", ")"}, 14},
        {{"-", "5"}, -5},
        {{"1", "-", "-", "5"}, 6},
        {{"1", "?", "2", ":", "3"}, 2},
        {{"0", "?", "2", ":", "3"}, 3},
        {{"7", "/", "2"}, 3},
        {{"-", "7", "%", "3"}, -1},
        {{"~", "5"}, -6},
        {{"5", "~"}, -6},
        {{"!", "0"}, 1},
        {{"1", "<<", "33"}, 2},
        {{"-", "8", ">>", "1"}, -4},
        {{"6", "&", "3", "|", "8", "^", "1"}, 11},
        {{"3", "<", "4", "==", "1"}, 1},
        {{"2", ">=", "3"}, 0},
        {{"2.5", "<=", "3"}, 1},
        {{"2.0", "==", "2"}, 1},
        {{"1", "&&", "0", "||", "1"}, 1},
        // "||" binds more loosely than the conditional: 1 || (0 ? 5 : 0).
        {{"1", "||", "0", "?", "5", ":", "0"}, 1},
        {{"0", "||", "1", "?", "5", ":", "0"}, 1},
        {{"0", "||", "0", "?", "5", ":", "0"}, 0},
        {{"2147483647", "+", "1"}, INT32_MIN},
        {{"(", "-", "2147483647", "-", "1", ")", "/", "-", "1"}, INT32_MIN},
        {{"(", "-", "2147483647", "-", "1", ")", "%", "-", "1"}, 0},
    };
    for (const auto &c : cases)
    {
        std::string text;
        for (const std::string &item : c.items)
            text += item + " ";
        EvalResult result = EvalTest_Run(c.items);
        ASSERT_EQ(result.fault, "") << text;
        EXPECT_EQ(result.value.type, EXPR_INT) << text;
        EXPECT_EQ(result.value.intValue, c.expected) << text;
    }
}

TEST(EvalTest, FloatResults)
{
    struct
    {
        std::vector<std::string> items;
        double expected;
    } cases[] = {
        {{"7.0", "/", "2"}, 3.5},  {{"-", "7.0", "%", "3"}, 2.0},      {{"1.5", "<<", "2"}, 6.0},
        {{"8.0", ">>", "1"}, 4.0}, {{"1", "?", "2.5", ":", "3"}, 2.5}, {{"0", "?", "2.5", ":", "3"}, 3.0},
    };
    for (const auto &c : cases)
    {
        EvalResult result = EvalTest_Run(c.items);
        ASSERT_EQ(result.fault, "");
        EXPECT_EQ(result.value.type, EXPR_FLOAT);
        EXPECT_DOUBLE_EQ(result.value.floatValue, c.expected);
    }
}

TEST(EvalTest, Strings)
{
    EvalResult joined = EvalTest_Run({"'ab'", "+", "'cd'"});
    ASSERT_EQ(joined.value.type, EXPR_STRING);
    EXPECT_STREQ(joined.value.stringValue, "abcd");
    Eval_FreeValue(&joined.value);

    EvalResult same = EvalTest_Run({"'Abc'", "==", "'aBC'"});
    EXPECT_EQ(same.value.type, EXPR_INT);
    EXPECT_EQ(same.value.intValue, 1);
    EXPECT_EQ(EvalTest_Run({"'Abc'", "!=", "'aBC'"}).value.intValue, 0);

    EvalResult chosen = EvalTest_Run({"0", "?", "'yes'", ":", "'no'"});
    ASSERT_EQ(chosen.value.type, EXPR_STRING);
    EXPECT_STREQ(chosen.value.stringValue, "no");
    Eval_FreeValue(&chosen.value);
}

TEST(EvalTest, Faults)
{
    struct
    {
        std::vector<std::string> items;
        const char *fault;
    } cases[] = {
        {{"'ab'", "<", "'cd'"}, "operation not valid on strings"},
        {{"'ab'", "+", "1"}, "operation not valid on strings"},
        {{"'ab'", "&", "1"}, "operation not valid on strings"},
        {{"'ab'", "&&", "1"}, "operation not valid on strings"},
        {{"-", "'ab'"}, "cannot negate strings"},
        {{"!", "'ab'"}, "cannot logical invert strings"},
        {{"~", "'ab'"}, "cannot bitwise invert strings"},
        {{"'x'", "?", "1", ":", "2"}, "can only switch on numbers"},
        {{"1", "?", "'x'", ":", "2"}, "operation not valid on strings"},
        {{"7", "/", "0"}, "divide by zero"},
        {{"7", "%", "0"}, "divide by zero"},
        {{"7.0", "/", "0"}, "divide by zero"},
        {{"1", "?", "2"}, "found '?' with no following ':' in expression of type 'a ? b : c'"},
        {{"(", "1"}, "missing ')'"},
        {{"1", "+"}, "missing operand (for example, 'a + ' or ' / b')"},
        {{"*"}, "missing operand (for example, 'a + ' or ' / b')"},
        {{"1", "~", "2"}, "extra operand (for example, 'a b +')"},
    };
    for (const auto &c : cases)
    {
        std::string text;
        for (const std::string &item : c.items)
            text += item + " ";
        EXPECT_EQ(EvalTest_Run(c.items).fault, c.fault) << text;
    }
}

TEST(EvalTest, RefusedPushesLeaveTheStateAlone)
{
    static ExprEvaluator evaluator;
    Eval_Init(&evaluator);
    EXPECT_EQ(Eval_PushInt(&evaluator, 1), 1);
    EXPECT_EQ(Eval_PushInt(&evaluator, 2), 0);
    EXPECT_EQ(Eval_PushString(&evaluator, "x"), 0);
    EXPECT_EQ(Eval_PushOperator(&evaluator, EXPR_OP_OPEN_PAREN), 0);
    EXPECT_EQ(Eval_PushOperator(&evaluator, EXPR_OP_CLOSE_PAREN), 0);
    // A ':' without '?' is refused outside parentheses and thrown inside.
    EXPECT_EQ(Eval_PushOperator(&evaluator, EXPR_OP_COLON), 0);
    EXPECT_EQ(evaluator.valueCount, 1);
    EXPECT_EQ(evaluator.operatorCount, 0);
    EXPECT_TRUE(Eval_PushOperator(&evaluator, EXPR_OP_ADD));
    EXPECT_TRUE(Eval_PushOperator(&evaluator, EXPR_OP_OPEN_PAREN));
    EXPECT_TRUE(Eval_PushInt(&evaluator, 2));
    try
    {
        Eval_PushOperator(&evaluator, EXPR_OP_COLON);
        ADD_FAILURE() << "no fault";
    }
    catch (const ExprEvalFault &fault)
    {
        EXPECT_STREQ(fault.message, "found ':' without preceding '?' in expression of type 'a ? b : c'");
    }
    Eval_Reset(&evaluator);
    EXPECT_EQ(evaluator.valueCount, 0);
    EXPECT_EQ(evaluator.openParens, 0);
}

TEST(EvalTest, NeedsOperandAndOverflow)
{
    static ExprEvaluator evaluator;
    Eval_Init(&evaluator);
    EXPECT_TRUE(Eval_NeedsOperand(&evaluator));
    Eval_PushInt(&evaluator, 1);
    EXPECT_FALSE(Eval_NeedsOperand(&evaluator));
    Eval_PushOperator(&evaluator, EXPR_OP_ADD);
    EXPECT_TRUE(Eval_NeedsOperand(&evaluator));
    Eval_PushOperator(&evaluator, EXPR_OP_OPEN_PAREN);
    Eval_PushInt(&evaluator, 2);
    EXPECT_TRUE(Eval_NeedsOperand(&evaluator));  // the ')' is missing
    Eval_PushOperator(&evaluator, EXPR_OP_CLOSE_PAREN);
    EXPECT_FALSE(Eval_NeedsOperand(&evaluator));
    Eval_Reset(&evaluator);

    // 1,024 unary minus operators fill the stack; one more overflows.
    bool thrown = false;
    try
    {
        for (int i = 0; i <= EXPR_STACK_SIZE; i++)
            Eval_PushOperator(&evaluator, EXPR_OP_SUBTRACT);
    }
    catch (const ExprEvalFault &fault)
    {
        thrown = true;
        EXPECT_STREQ(fault.message, "evaluation stack overflow - expression is too complex");
    }
    EXPECT_TRUE(thrown);
    Eval_Reset(&evaluator);
}

TEST(EvalTest, OperatorsFromText)
{
    struct
    {
        const char *text;
        int32_t code;
    } cases[] = {
        {"!", EXPR_OP_LOGICAL_NOT},    {"!=", EXPR_OP_NOT_EQUAL},  {"&", EXPR_OP_BIT_AND},
        {"&&", EXPR_OP_LOGICAL_AND},   {"<<", EXPR_OP_SHIFT_LEFT}, {"<=", EXPR_OP_LESS_EQUAL},
        {"<", EXPR_OP_LESS},           {"==", EXPR_OP_EQUAL},      {">>", EXPR_OP_SHIFT_RIGHT},
        {">=", EXPR_OP_GREATER_EQUAL}, {"||", EXPR_OP_LOGICAL_OR}, {"|", EXPR_OP_BIT_OR},
        {"~", EXPR_OP_BIT_NOT},        {"?", EXPR_OP_QUESTION},    {":", EXPR_OP_COLON},
    };
    for (const auto &c : cases)
    {
        int32_t code = -1;
        EXPECT_TRUE(Eval_OperatorFromText(c.text, &code)) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
    int32_t code;
    EXPECT_FALSE(Eval_OperatorFromText("=", &code));
    EXPECT_FALSE(Eval_OperatorFromText("a", &code));
    EXPECT_FALSE(Eval_OperatorFromText("", &code));
}
