/*
 * Runs the script operators directly on values and compares what they leave behind with tables of
 * expected results and errors. A binary operator puts its result in the left slot and consumes
 * both operands; unary operators and casts work on their one slot. The tables therefore hold
 * factories and not values, so operands are made when a case runs. Results are turned into text,
 * which lets one table mix types. What a table cannot show is checked by hand: references that are
 * dropped, errors that are only recorded, the building of vectors and the folding of constants.
 */
#include "tests/script/scr_test_support.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
using Make = std::function<ScriptValue()>;
using Binary = void (*)(int, ScriptValue *, ScriptValue *);

Make I(int32_t v)
{
    return [v] { return ScrTest_Int(v); };
}
Make F(float v)
{
    return [v] { return ScrTest_Float(v); };
}
// The text is copied into the closure, so the table does not depend on the argument's lifetime.
// The script string itself comes into being when the factory is called, and the operator then has
// to release it.
Make S(std::string text)
{
    return [text] { return ScrTest_String(text.c_str()); };
}
Make Vec(float x, float y, float z)
{
    return [=] { return ScrTest_Vector(x, y, z); };
}
Make U()
{
    return [] { return ScrTest_Undefined(); };
}

// This format keeps six significant digits, so the expected texts are written that way: 2147483648
// appears as 2.14748e+09.
std::string FloatText(float f)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(f));
    return text;
}

// A readable form of a result.
std::string Describe(const ScriptValue &v)
{
    // Only reads the value; whoever holds it must still release it. Types without a case here,
    // such as objects and localized strings, show their type name alone.
    switch (v.type)
    {
    case VAR_UNDEFINED:
        return "undefined";
    case VAR_INT:
        return "int " + std::to_string(v.u.intValue);
    case VAR_FLOAT:
        return "float " + FloatText(v.u.floatValue);
    case VAR_STRING:
        return "string " + ScrTest_Text(v);
    case VAR_VECTOR:
        return "vector (" + FloatText(v.u.vectorValue[0]) + ", " + FloatText(v.u.vectorValue[1]) + ", " +
               FloatText(v.u.vectorValue[2]) + ")";
    default:
        return std::string("type ") + Scr_TypeName(v.type);
    }
}

// One row of a table. The expected result is in the form Describe gives, and an error does not
// rule out a result: a division by zero leaves a substitute in the left slot.
struct BinaryCase
{
    const char *label;
    Binary op;
    Make a;
    Make b;
    std::string result;  // the left slot afterwards
    std::string error;   // "" when none
};

class OperatorTest : public ScriptTest
{
protected:
    // Applies the case's operator; a failure names the case, what it gave
    // and what it should have given.
    ::testing::AssertionResult Run(const BinaryCase &c)
    {
        ScriptValue a = c.a();
        ScriptValue b = c.b();
        const std::string error = ScrTest_RuntimeError([&] { c.op(inst, &a, &b); });
        // Has to come before the release below, which gives up the string or vector that the text
        // is made from.
        const std::string result = Describe(a);
        // Of the results the tables expect, only strings and vectors hold something to release;
        // numbers and undefined do not.
        if (a.type == VAR_STRING || a.type == VAR_VECTOR)
            Scr_ReleaseScriptValue(inst, &a);
        // Result and error must both match, so a right value that comes with an unexpected error
        // is a failure as well.
        if (error == c.error && result == c.result)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << c.label << ": gave " << result << " (error \"" << error
                                             << "\"), expected " << c.result << " (error \"" << c.error << "\")";
    }
};

const float NaN = std::numeric_limits<float>::quiet_NaN();
const std::string BY_ZERO = "divide by 0";

// The two texts are the operands as the operator saw them at the time of the error. They may
// already be promoted, so they can differ from what the case passed in.
std::string Pair(const char *a, const char *b, const char *ta, const char *tb)
{
    return std::string("pair '") + a + "' and '" + b + "' has unmatching types '" + ta + "' and '" + tb + "'";
}

TEST_F(OperatorTest, ArithmeticPromotionsAndResults)
{
    // Two integers divide to a float, so 7 / 2 is 3.5 and INT_MIN / -1 has no overflow. Sum,
    // difference and product wrap at 32 bits: 65536 * 65536 is 2 to the 32nd and leaves 0. A shift
    // count counts modulo 32, so 1 << 33 is 1 << 1. The remainder takes the sign of the left
    // operand, and INT_MIN % -1 has to give 0 although the plain C++ operation overflows. One zero
    // component in a divisor turns the whole vector to zero, while NaN is no zero and raises
    // nothing.
    const BinaryCase cases[] = {
        {"7 / 2", Scr_OpDivide, I(7), I(2), "float 3.5", ""},
        {"7 % 2", Scr_OpModulo, I(7), I(2), "int 1", ""},
        {"-7 % 2", Scr_OpModulo, I(-7), I(2), "int -1", ""},
        {"7 % -2", Scr_OpModulo, I(7), I(-2), "int 1", ""},
        {"INT_MIN % -1", Scr_OpModulo, I(INT_MIN), I(-1), "int 0", ""},
        {"INT_MIN / -1", Scr_OpDivide, I(INT_MIN), I(-1), "float 2.14748e+09", ""},
        {"INT_MAX + 1", Scr_OpAdd, I(INT_MAX), I(1), "int -2147483648", ""},
        {"INT_MIN - 1", Scr_OpSubtract, I(INT_MIN), I(1), "int 2147483647", ""},
        {"65536 * 65536", Scr_OpMultiply, I(65536), I(65536), "int 0", ""},
        {"INT_MIN * -1", Scr_OpMultiply, I(INT_MIN), I(-1), "int -2147483648", ""},
        {"1 << 33", Scr_OpShiftLeft, I(1), I(33), "int 2", ""},
        {"1 << 31", Scr_OpShiftLeft, I(1), I(31), "int -2147483648", ""},
        {"-8 >> 1", Scr_OpShiftRight, I(-8), I(1), "int -4", ""},
        {"6 | 3", Scr_OpBitOr, I(6), I(3), "int 7", ""},
        {"6 ^ 3", Scr_OpBitXor, I(6), I(3), "int 5", ""},
        {"6 & 3", Scr_OpBitAnd, I(6), I(3), "int 2", ""},
        {"1 + 2.5", Scr_OpAdd, I(1), F(2.5f), "float 3.5", ""},
        {"2.5 - 1", Scr_OpSubtract, F(2.5f), I(1), "float 1.5", ""},
        {"1.5 * 2", Scr_OpMultiply, F(1.5f), I(2), "float 3", ""},
        {"1 / 4.0", Scr_OpDivide, I(1), F(4.0f), "float 0.25", ""},
        {"1 + x", Scr_OpAdd, I(1), S("x"), "string 1x", ""},
        {"x + 1.5", Scr_OpAdd, S("x"), F(1.5f), "string x1.5", ""},
        {"v + (1, 2, 3)", Scr_OpAdd, S("v"), Vec(1, 2, 3), "string v(1, 2, 3)", ""},
        {"(1, 2, 3) + v", Scr_OpAdd, Vec(1, 2, 3), S("v"), "string (1, 2, 3)v", ""},
        {"ab + cd", Scr_OpAdd, S("ab"), S("cd"), "string abcd", ""},
        {"(1, 2, 3) + (1, 1, 1)", Scr_OpAdd, Vec(1, 2, 3), Vec(1, 1, 1), "vector (2, 3, 4)", ""},
        {"(1, 2, 3) - 1", Scr_OpSubtract, Vec(1, 2, 3), I(1), "vector (0, 1, 2)", ""},
        {"(1, 2, 3) * 2", Scr_OpMultiply, Vec(1, 2, 3), I(2), "vector (2, 4, 6)", ""},
        {"2.0 * (1, 2, 3)", Scr_OpMultiply, F(2), Vec(1, 2, 3), "vector (2, 4, 6)", ""},
        {"(2, 4, 6) / (2, 2, 3)", Scr_OpDivide, Vec(2, 4, 6), Vec(2, 2, 3), "vector (1, 2, 2)", ""},
        {"(2, 4, 6) / 2", Scr_OpDivide, Vec(2, 4, 6), I(2), "vector (1, 2, 3)", ""},
        // Division by zero: a substitute result and the error.
        {"5 % 0", Scr_OpModulo, I(5), I(0), "int 0", BY_ZERO},
        {"5 / 0", Scr_OpDivide, I(5), I(0), "float 0", BY_ZERO},
        {"5.0 / 0.0", Scr_OpDivide, F(5), F(0), "float 0", BY_ZERO},
        {"(1, 2, 3) / (1, 0, 2)", Scr_OpDivide, Vec(1, 2, 3), Vec(1, 0, 2), "vector (0, 0, 0)", BY_ZERO},
        {"5.0 / NaN", Scr_OpDivide, F(5), F(NaN), "float nan", ""},
    };
    for (const BinaryCase &c : cases)
        EXPECT_TRUE(Run(c));
}

TEST_F(OperatorTest, ComparisonsAndEquality)
{
    // With NaN, <= and >= give 1, as the negation of > and < would, while < and > give 0. Equality
    // of floats has a tolerance: 1 and 1.0000005 are equal, 1 and 1.00001 are not. A number is
    // compared with every component of a vector, so (1, 2, 1) == 1 fails at the second.
    const BinaryCase cases[] = {
        {"1 < 2", Scr_OpLess, I(1), I(2), "int 1", ""},
        {"2 < 1", Scr_OpLess, I(2), I(1), "int 0", ""},
        {"2.5 > 1", Scr_OpGreater, F(2.5f), I(1), "int 1", ""},
        {"1 <= 1", Scr_OpLessEqual, I(1), I(1), "int 1", ""},
        {"2 >= 3.5", Scr_OpGreaterEqual, I(2), F(3.5f), "int 0", ""},
        {"NaN < 1", Scr_OpLess, F(NaN), I(1), "int 0", ""},
        {"NaN > 1", Scr_OpGreater, F(NaN), I(1), "int 0", ""},
        {"NaN <= 1", Scr_OpLessEqual, F(NaN), I(1), "int 1", ""},
        {"NaN >= 1", Scr_OpGreaterEqual, F(NaN), I(1), "int 1", ""},
        {"(1, 1, 1) == 1", Scr_OpEqual, Vec(1, 1, 1), I(1), "int 1", ""},
        {"(1, 2, 1) == 1", Scr_OpEqual, Vec(1, 2, 1), I(1), "int 0", ""},
        {"0.1 + 0.2 == 0.3", Scr_OpEqual, F(0.1f + 0.2f), F(0.3f), "int 1", ""},
        {"1 == 1 + 5e-7", Scr_OpEqual, I(1), F(1.0000005f), "int 1", ""},
        {"1 == 1.00001", Scr_OpEqual, I(1), F(1.00001f), "int 0", ""},
        {"NaN == NaN", Scr_OpEqual, F(NaN), F(NaN), "int 0", ""},
        {"1 != 2", Scr_OpNotEqual, I(1), I(2), "int 1", ""},
        {"undefined == undefined", Scr_OpEqual, U(), U(), "int 1", ""},
        {"undefined != undefined", Scr_OpNotEqual, U(), U(), "int 0", ""},
        {"abc == abc", Scr_OpEqual, S("abc"), S("abc"), "int 1", ""},
        {"abc == abd", Scr_OpEqual, S("abc"), S("abd"), "int 0", ""},
        {"(1, 2, 3) == (1, 2, 3)", Scr_OpEqual, Vec(1, 2, 3), Vec(1, 2, 3), "int 1", ""},
    };
    for (const BinaryCase &c : cases)
        EXPECT_TRUE(Run(c));

    // A new object starts with one reference. The two calls below bring the first struct to three;
    // the comparison consumes one for each operand and leaves it alive with one.
    const uint32_t one = Scr_NewStruct(inst);
    const uint32_t two = Scr_NewStruct(inst);
    Scr_AddObjectRef(inst, one);
    Scr_AddObjectRef(inst, one);
    ScriptValue a = ScrTest_Object(one);
    ScriptValue b = ScrTest_Object(one);
    Scr_OpEqual(inst, &a, &b);
    EXPECT_EQ(Describe(a), "int 1");
    EXPECT_FALSE(Scr_IsFreeObject(inst, one)) << "one reference of two was dropped each";
    // The next comparison takes one reference from each struct. The first gets an extra one here
    // and survives; the second has only the one it was made with and is freed.
    Scr_AddObjectRef(inst, one);
    a = ScrTest_Object(one);
    b = ScrTest_Object(two);
    Scr_OpEqual(inst, &a, &b);
    EXPECT_EQ(Describe(a), "int 0");
    EXPECT_TRUE(Scr_IsFreeObject(inst, two));
}

TEST_F(OperatorTest, UnmatchingTypes)
{
    const uint32_t array = Scr_NewArray(inst);
    const uint32_t other = Scr_NewArray(inst);
    const uint32_t structure = Scr_NewStruct(inst);
    // Function and code position values are put together by hand. The expected messages name their
    // type and never the number 8 stored in them.
    ScriptValue function;
    function.type = VAR_FUNCTION;
    function.u.intValue = 8;
    ScriptValue codepos;
    codepos.type = VAR_CODEPOS;
    codepos.u.intValue = 8;
    // The messages show how far promotion went. Adding a number to a vector is refused with the
    // number still an int, while < first spreads 1 to (1, 1, 1) and then refuses two vectors. Text
    // has neither order nor arithmetic beyond +, and arrays cannot be compared while errors are
    // raised.
    const BinaryCase cases[] = {
        {"(1, 2, 3) + 2", Scr_OpAdd, Vec(1, 2, 3), I(2), "undefined", Pair("(1, 2, 3)", "2", "vector", "int")},
        {"undefined == 0", Scr_OpEqual, U(), I(0), "undefined", Pair("undefined", "0", "undefined", "int")},
        {"1.5 & 1", Scr_OpBitAnd, F(1.5f), I(1), "undefined", Pair("1.5", "1", "float", "int")},
        {"1.5 | 2.5", Scr_OpBitOr, F(1.5f), F(2.5f), "undefined", Pair("1.5", "2.5", "float", "float")},
        {"1 ^ x", Scr_OpBitXor, I(1), S("x"), "undefined", Pair("1", "x", "int", "string")},
        {"1.0 << 1", Scr_OpShiftLeft, F(1), I(1), "undefined", Pair("1", "1", "float", "int")},
        {"4 >> 0.5", Scr_OpShiftRight, I(4), F(0.5f), "undefined", Pair("4", "0.5", "int", "float")},
        {"7.0 % 2", Scr_OpModulo, F(7), I(2), "undefined", Pair("7", "2", "float", "int")},
        {"x - 1", Scr_OpSubtract, S("x"), I(1), "undefined", Pair("x", "1", "string", "int")},
        {"x * x", Scr_OpMultiply, S("x"), S("x"), "undefined", Pair("x", "x", "string", "string")},
        {"x / 2", Scr_OpDivide, S("x"), I(2), "undefined", Pair("x", "2", "string", "int")},
        {"a < b", Scr_OpLess, S("a"), S("b"), "undefined", Pair("a", "b", "string", "string")},
        {"(1, 2, 3) < 1", Scr_OpLess, Vec(1, 2, 3), I(1), "undefined",
         Pair("(1, 2, 3)", "(1, 1, 1)", "vector", "vector")},
        {"undefined + undefined", Scr_OpAdd, U(), U(), "undefined",
         Pair("undefined", "undefined", "undefined", "undefined")},
        {"array == array", Scr_OpEqual, [=] { return ScrTest_Object(array); }, [=] { return ScrTest_Object(other); },
         "undefined", Pair("array", "array", "object", "object")},
        {"struct + 1", Scr_OpAdd, [=] { return ScrTest_Object(structure); }, I(1), "undefined",
         Pair("struct", "1", "object", "int")},
        {"function + 1", Scr_OpAdd, [=] { return function; }, I(1), "undefined",
         Pair("function", "1", "function", "int")},
        {"codepos == codepos", Scr_OpEqual, [=] { return codepos; }, [=] { return codepos; }, "undefined",
         Pair("codepos", "codepos", "codepos", "codepos")},
    };
    for (const BinaryCase &c : cases)
        EXPECT_TRUE(Run(c));
    // The string was an operand of several refused operations above. That it can no longer be
    // found shows that the error path drops its references too.
    EXPECT_EQ(Scr_FindString("x", inst), 0) << "operands are released";

    // A pending message stands.
    scr_instance[inst].recordOnly = 1;
    Scr_SetPendingError(inst, "first message");
    ScriptValue a = ScrTest_Int(1);
    ScriptValue b = ScrTest_String("y");
    // An int and a string would give an error of their own here. The earlier message is kept, yet
    // the left slot still becomes undefined.
    Scr_OpBitAnd(inst, &a, &b);
    EXPECT_STREQ(scr_instance[inst].errorMessage, "first message");
    EXPECT_EQ(a.type, VAR_UNDEFINED);
    // While errors are only recorded, arrays compare by identity.
    ScriptValue x = ScrTest_Object(array);
    ScriptValue y = ScrTest_Object(array);
    Scr_AddObjectRef(inst, array);
    Scr_OpEqual(inst, &x, &y);
    EXPECT_EQ(Describe(x), "int 1");
    scr_instance[inst].recordOnly = 0;
    Scr_ClearErrorState(inst);
}

TEST_F(OperatorTest, ConcatenationStopsAt8192Bytes)
{
    // The limit includes the terminator: 4095 + 4096 characters and one byte for the end make
    // exactly 8192, while 4096 + 4096 would need 8193.
    const std::string a4096(4096, 'a');
    const std::string b4096(4096, 'b');
    const std::string b4095(4095, 'b');
    EXPECT_TRUE(Run({"4095 + 4096", Scr_OpAdd, S(b4095), S(a4096), "string " + b4095 + a4096, ""}));
    // Only the first 1023 characters of the message survive. The opening words and the quote take
    // 15, so the expected text ends after 1008 letters of the first operand and never reaches the
    // second.
    const std::string message = "cannot concat \"" + a4096 + "\" and \"" + b4096 + "\" - max string length exceeded";
    EXPECT_TRUE(Run({"4096 + 4096", Scr_OpAdd, S(a4096), S(b4096), "undefined", message.substr(0, 1023)}));
    // The refused operands are released, just as they are after a successful concatenation.
    EXPECT_EQ(Scr_FindString(a4096.c_str(), inst), 0);
}

TEST_F(OperatorTest, UnaryOperatorsCastsAndSizes)
{
    // NaN casts to true because it is not equal to zero. The operator ! goes by the same cast,
    // which is why its error for undefined speaks of a cast to bool. The size is known for strings
    // but not for numbers or vectors.
    const struct
    {
        const char *label;
        void (*op)(int, ScriptValue *);
        Make a;
        std::string result;
        std::string error;
    } cases[] = {
        {"!0", Scr_OpNot, I(0), "int 1", ""},
        {"!2.5", Scr_OpNot, F(2.5f), "int 0", ""},
        {"bool(NaN)", Scr_CastToBool, F(NaN), "int 1", ""},
        {"bool(7)", Scr_CastToBool, I(7), "int 1", ""},
        {"bool(x)", Scr_CastToBool, S("x"), "undefined", "cannot cast string to bool"},
        {"!undefined", Scr_OpNot, U(), "undefined", "cannot cast undefined to bool"},
        {"~5", Scr_OpBitNot, I(5), "int -6", ""},
        {"~1.5", Scr_OpBitNot, F(1.5f), "undefined", "~ cannot be applied to \"float\""},
        {"size abc", Scr_SizeOfValue, S("abc"), "int 3", ""},
        {"size 1", Scr_SizeOfValue, I(1), "undefined", "size cannot be applied to int"},
        {"size (1, 2, 3)", Scr_SizeOfValue, Vec(1, 2, 3), "undefined", "size cannot be applied to vector"},
    };
    // A refused operand leaves undefined in the slot. No row expects a string or a vector as its
    // result, so nothing has to be released after the comparison.
    for (const auto &c : cases)
    {
        ScriptValue a = c.a();
        EXPECT_EQ(ScrTest_RuntimeError([&] { c.op(inst, &a); }), c.error) << c.label;
        EXPECT_EQ(Describe(a), c.result) << c.label;
    }
    // The array gets four children at the indexes 0 to 3, and its size is their number. A struct,
    // tried further down without any fields, has the size 1.
    const uint32_t array = Scr_NewArray(inst);
    for (int i = 0; i < 4; i++)
        Scr_NewIndexedChild(inst, array, i);
    ScriptValue value = ScrTest_Object(array);
    Scr_SizeOfValue(inst, &value);
    EXPECT_EQ(Describe(value), "int 4");
    EXPECT_TRUE(Scr_IsFreeObject(inst, array)) << "the size consumed the only reference";
    value = ScrTest_Object(Scr_NewStruct(inst));
    Scr_SizeOfValue(inst, &value);
    EXPECT_EQ(Describe(value), "int 1");

    // Casts to text.
    ScriptValue loc = ScrTest_String("LOC_KEY");
    loc.type = VAR_LOCALIZED_STRING;
    ScriptValue copy = loc;
    // This cast reports failure by its return value and leaves the message pending, with nothing
    // raised. The state is therefore cleared by hand before the next check.
    EXPECT_FALSE(Scr_CastToString(inst, &copy));
    EXPECT_STREQ(scr_instance[inst].errorMessage, "cannot cast localized string to string");
    Scr_ClearErrorState(inst);
    // The debug form accepts what the cast refuses: a localized string gives its key, and an
    // object gives the name of its kind.
    ScriptValue debug = ScrTest_String("LOC_KEY");
    debug.type = VAR_LOCALIZED_STRING;
    Scr_ValueDebugString(inst, &debug);
    EXPECT_EQ(Describe(debug), "string LOC_KEY");
    ScriptValue entity = ScrTest_Object(Scr_NewStruct(inst));
    Scr_ValueDebugString(inst, &entity);
    EXPECT_EQ(Describe(entity), "string struct");
}

TEST_F(OperatorTest, VectorsAreBuiltFromThreeNumbers)
{
    // The function is given the top slot and works downwards: x is on top, z lowest, and the
    // vector replaces the lowest slot. Integers are promoted, so 3, 2.5 and 1 from the bottom up
    // become (1, 2.5, 3).
    ScriptValue stack[3] = {ScrTest_Int(3), ScrTest_Float(2.5f), ScrTest_Int(1)};  // z, y, x (top)
    Scr_BuildVector(inst, &stack[2]);
    EXPECT_EQ(Describe(stack[0]), "vector (1, 2.5, 3)");

    // The index in the error counts the slots from the bottom, starting at 1: a bad z at position
    // 0 gives 1, and a bad x on top gives 3.
    const struct
    {
        int bad;  // position of the bad value: 0 lowest, 2 top
        uint32_t index;
    } cases[] = {{2, 3}, {1, 2}, {0, 1}};
    for (const auto &c : cases)
    {
        ScriptValue values[3] = {ScrTest_Int(1), ScrTest_Int(2), ScrTest_Int(3)};
        values[c.bad] = ScrTest_String("no");
        // First with errors raised: the call does not return, so the check behind it is not run.
        // The lowest slot must still become undefined and the string be released.
        std::string error = ScrTest_RuntimeError([&] {
            Scr_BuildVector(inst, &values[2]);
            EXPECT_EQ(scr_instance[inst].errorArgIndex, 99u) << "not reached";
        });
        EXPECT_EQ(error, "type string is not a float");
        EXPECT_EQ(values[0].type, VAR_UNDEFINED);
        EXPECT_EQ(Scr_FindString("no", inst), 0);
        // The index names the operand (read before the error state is cleared).
        values[0] = ScrTest_Int(1);
        values[1] = ScrTest_Int(2);
        values[2] = ScrTest_Int(3);
        values[c.bad] = ScrTest_String("no");
        // With errors only recorded the call returns normally, and the index can be read before
        // Scr_ClearErrorState is called. The slots were filled again because the first call
        // consumed them.
        scr_instance[inst].recordOnly = 1;
        Scr_BuildVector(inst, &values[2]);
        EXPECT_EQ(scr_instance[inst].errorArgIndex, c.index);
        scr_instance[inst].recordOnly = 0;
        Scr_ClearErrorState(inst);
    }
}

TEST_F(OperatorTest, ConstantFolding)
{
    ScriptValue a = ScrTest_Int(40);
    ScriptValue b = ScrTest_Int(2);
    // Folding applies the operator of the opcode to two constants in the same way as at run time,
    // with the result in the left slot. Opcode 113 adds, so 40 and 2 give 42.
    Scr_FoldBinaryOp(inst, 113, &a, &b);
    EXPECT_EQ(Describe(a), "int 42");
    a = ScrTest_Int(40);
    b = ScrTest_Int(2);
    // An opcode outside the range is ignored without an error, and the left value stays as it was.
    Scr_FoldBinaryOp(inst, 118, &a, &b);
    EXPECT_EQ(Describe(a), "int 40") << "only opcodes 102 to 117 fold";
    a = ScrTest_Int(1);
    b = ScrTest_Int(2);
    Scr_FoldBinaryOp(inst, 107, &a, &b);
    EXPECT_EQ(Describe(a), "int 1");
}
}  // namespace
