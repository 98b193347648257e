// The compiler: byte code of each construct against the opcode tables, the
// peephole merges, constant folding, locals, control flow and case tables,
// developer code, the checksum, linking across files, every compile limit,
// and compiled scripts run on the interpreter.
#include "tests/script/scr_compiler_fixture.h"

#include "tests/support/error_capture.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
// Built-ins the tests call: functions print into g_printed.
std::string g_printed;
// Appends the text of argument 0 to g_printed, so a test can tell what a script passed and in
// which order its calls ran.
void TestPrint() { g_printed += Scr_ArgString(0, TEST_INSTANCE); }
// Returns the number of arguments and ignores their values: testvalue(1, 2) gives 2, testvalue(1,
// 2, 3, 4, 5, 6) gives 6.
void TestValue() { Scr_PushInt(Scr_ArgCount(TEST_INSTANCE), TEST_INSTANCE); }
// Leaves a mark in g_printed when it runs. The test that expects exactly "hello" there thereby
// also proves that a dropped developer block did not call it.
void DevPrint() { g_printed += "dev"; }
void MethodPrint(uint32_t, int) { g_printed += "method"; }

// Resolves a built-in by name for the compiler. The developer flag is written for devprint alone;
// for the other names it keeps whatever the caller put there. In the numbered names below, the
// size test is needed because a plain "b" has no character after position 0, would pass the digit
// search and would hand std::stoi an empty string, which throws.
void *FunctionLookup(const char *name, int *developer)
{
    const std::string n = name;
    if (n == "testprint")
        return reinterpret_cast<void *>(&TestPrint);
    if (n == "testvalue")
        return reinterpret_cast<void *>(&TestValue);
    if (n == "devprint")
    {
        *developer = 1;
        return reinterpret_cast<void *>(&DevPrint);
    }
    // b0 .. b1100: distinct handlers that are never called.
    if (n.size() > 1 && n[0] == 'b' && n.find_first_not_of("0123456789", 1) == std::string::npos)
        return reinterpret_cast<void *>(static_cast<uintptr_t>(0x1000 + 16 * std::stoi(n.substr(1))));
    // Null means that no built-in has this name. The tests that expect "unknown function" rely on
    // it for names such as g, missing and nothere.
    return nullptr;
}

// Resolves a built-in method. Methods have a lookup of their own, so methodprint is found here and
// not through FunctionLookup, and the developer flag is left untouched.
void *MethodLookup(const char *name, int *)
{
    return std::string(name) == "methodprint" ? reinterpret_cast<void *>(&MethodPrint) : nullptr;
}

// Adds to the fixture the test built-ins and helpers for the three ways a test compiles: BodyOf
// for code that must be correct, CompileRaising for an error that is raised, and ExpectLimit for
// both sides of a limit. Tests that compare an error text call Compile directly.
class ScriptCompilerTest : public CompilerTest
{
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        // g_printed lives as long as the test program. Without clearing it, the tests that compare
        // it as a whole would also see the text of earlier tests.
        g_printed.clear();
        G_SetTestBuiltinLookups(FunctionLookup, MethodLookup);
    }

    // Compiles a file without errors and returns f's bytes.
    std::vector<uint8_t> BodyOf(const std::string &text, const char *name = "f")
    {
        // The error is checked with EXPECT, not ASSERT, because a fatal assertion can only be used
        // in a function returning void. After a failed compile the helper therefore still goes on
        // to Body, and the script text in the message tells which source failed.
        const std::string error = Compile(text);
        EXPECT_EQ(error, "") << text;
        return Body(name);
    }

    // Compiles as the file "test" and returns the error it raised.
    CapturedError CompileRaising(const std::string &text)
    {
        // Takes the load entry directly instead of Compile, since the caller wants the raised
        // error itself and not a returned error text.
        Source("test", text);
        return Test_CaptureError([&] { Load("test"); });
    }

    // Joins count copies of piece; a count of 0 gives an empty string.
    static std::string Repeat(const std::string &piece, int count)
    {
        std::string out;
        for (int i = 0; i < count; i++)
            out += piece;
        return out;
    }

    // A limit of the compiler: head, limit things (item(i) the text of
    // thing i) and tail compile (then atLimit checks what it must); with one
    // thing more they raise an error naming the limit.
    void ExpectLimit(int limit, const std::string &head, const std::function<std::string(int)> &item,
                     const std::string &tail, const char *exceeded, const std::function<void()> &atLimit = {})
    {
        // Tries the limit itself first and then one more, for example 512 and 513 cases, so a
        // limit that is off by one in either direction fails the test.
        for (int count : {limit, limit + 1})
        {
            // A fresh pass per round keeps the things counted in the first round from adding to
            // the second.
            OpenPass();
            std::string text = head;
            for (int i = 0; i < count; i++)
                text += item(i);
            const CapturedError error = CompileRaising(text + tail);
            // An error must be raised in exactly one of the two rounds: at the limit count > limit
            // is false, at limit + 1 it is true. The count in the message tells the rounds apart.
            EXPECT_EQ(error.raised, count > limit) << count;
            // The message is searched for the name of the limit rather than compared as a whole.
            // In the round that fits, atLimit runs while the pass is still open, so it can look at
            // the compiler's counters.
            if (count > limit)
                EXPECT_NE(error.message.find(exceeded), std::string::npos) << error.message;
            else if (atLimit)
                atLimit();
        }
    }
};

// The compile runs before the expected bytes are built (they read the
// canonical ids and strings the compile made).
#define EXPECT_BODY(compiled, ...)                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        const std::vector<uint8_t> compiledBody = (compiled);                                                          \
        EXPECT_EQ(compiledBody, __VA_ARGS__);                                                                          \
    } while (0)

// Checks the type before reading the union. The check is not fatal: on a wrong type the test is
// marked as failed and intValue is still returned.
int IntOf(const ScriptValue &v)
{
    EXPECT_EQ(v.type, VAR_INT);
    return v.u.intValue;
}

// --- Constants -----------------------------------------------------------------

TEST_F(ScriptCompilerTest, IntConstantsUseTheShortestPush)
{
    struct Case
    {
        const char *literal;
        Code push;
    };
    // The literals sit on both sides of each change of width: 255 is the last value with a
    // one-byte operand and 65535 the last with two bytes. Negative numbers have pushes of their
    // own that hold the magnitude, so -255 is OP_PushIntNegU8 with the byte 255. -65536 no longer
    // fits those and takes the signed 32-bit form.
    const Case cases[] = {
        {"0", Code().op(OP_PushIntZero)},
        {"255", Code().op(OP_PushIntU8).u8(255)},
        {"256", Code().op(OP_PushIntU16).u16(256)},
        {"65535", Code().op(OP_PushIntU16).u16(65535)},
        {"65536", Code().op(OP_PushInt32).i32(65536)},
        {"-255", Code().op(OP_PushIntNegU8).u8(255)},
        {"-256", Code().op(OP_PushIntNegU16).u16(256)},
        {"-65535", Code().op(OP_PushIntNegU16).u16(65535)},
        {"-65536", Code().op(OP_PushInt32).i32(-65536)},
    };
    for (const Case &c : cases)
    {
        // The loop needs a new pass per literal, because the program position checked at its end
        // holds for the first function of a pass.
        OpenPass();
        Code expected;
        // The push is wrapped in the smallest function that returns a value. OP_EndFunction closes
        // the function even though OP_ReturnValue stands right before it.
        expected.op(OP_CloseParams).raw(c.push.bytes.data(), c.push.bytes.size()).op(OP_ReturnValue).op(OP_EndFunction);
        SCOPED_TRACE(c.literal);
        EXPECT_BODY(BodyOf(std::string("f()\n{\n    return ") + c.literal + ";\n}\n"), Bytes(expected));
        // Every file's code starts with one lone OP_EndFunction.
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(scr_instance[inst].programStart)[0], OP_EndFunction);
        // The lone opcode occupies offset 0, so the first function of the program starts at offset
        // 1.
        EXPECT_EQ(Function("f") - reinterpret_cast<const uint8_t *>(scr_instance[inst].programStart), 1);
    }
}

TEST_F(ScriptCompilerTest, ConstantExpressionsFoldAndVectorsBuild)
{
    // The multiplication binds tighter and both steps are done at compile time: 3 * 4 = 12, then 2
    // + 12 = 14, which leaves a single push.
    EXPECT_BODY(BodyOf("f()\n{\n    return 2 + 3 * 4;\n}\n"),
                Bytes(Code().op(OP_CloseParams).op(OP_PushIntU8).u8(14).op(OP_ReturnValue).op(OP_EndFunction)));

    OpenPass();
    // A parameter on one side stops the folding. The constant 2 is still pushed first, so OP_Add
    // finds its operands in source order.
    std::vector<uint8_t> body = BodyOf("f(x)\n{\n    return 2 + x;\n}\n");
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("x"))
                              .op(OP_CloseParams)
                              .op(OP_PushIntU8)
                              .u8(2)
                              .op(OP_PushLocal0)
                              .op(OP_Add)
                              .op(OP_ReturnValue)
                              .op(OP_EndFunction)));

    OpenPass();
    body = BodyOf("f()\n{\n    return \"a\" + \"b\";\n}\n");
    // Joining two constant strings folds as well: the byte code holds one push of "ab" and no
    // OP_Add.
    EXPECT_EQ(body,
              Bytes(Code().op(OP_CloseParams).op(OP_PushString).u16(Str("ab")).op(OP_ReturnValue).op(OP_EndFunction)));

    OpenPass();
    body = BodyOf("f()\n{\n    return (1, 2.5, -3);\n}\n");
    // With three constant components the vector is built at compile time: 12 bytes of floats
    // follow the opcode in the order x, y, z, and the ints 1 and -3 are already converted.
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_CloseParams)
                              .op(OP_PushVectorConst)
                              .f32(1)
                              .f32(2.5f)
                              .f32(-3)
                              .op(OP_ReturnValue)
                              .op(OP_EndFunction)));

    // The list holds z first: 3 is deferred, x pushes it, then 1 is pushed.
    OpenPass();
    body = BodyOf("f(x)\n{\n    return (1, x, 3);\n}\n");
    // One component that is not constant makes the whole vector a run-time one. The parts are
    // pushed last first, 3, x, 1, and OP_MakeVector combines them.
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("x"))
                              .op(OP_CloseParams)
                              .op(OP_PushIntU8)
                              .u8(3)
                              .op(OP_PushLocal0)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_MakeVector)
                              .op(OP_ReturnValue)
                              .op(OP_EndFunction)));
}

TEST_F(ScriptCompilerTest, VectorsKeepTheirComponentOrderAtRunTime)
{
    // Each component that is read gets a decimal place of its own, so two swapped components
    // change the sum. v is built by OP_MakeVector because of x, while w is a vector constant; the
    // two forms must agree on the order.
    ASSERT_EQ(Compile("f(x)\n{\n    v = (1, x, 3);\n    w = (4, 5, 6);\n"
                      "    return v[0] + v[1] * 10 + v[2] * 100 + w[0] * 1000 + w[2] * 10000;\n}\n"),
              "");
    const ScriptValue result = Run("f", {2});
    ASSERT_EQ(result.type, VAR_FLOAT);
    // With x = 2, v is (1, 2, 3) and gives 1 + 20 + 300; w adds 4 * 1000 and 6 * 10000, in total
    // 64321. The result is a float because vector components are floats.
    EXPECT_EQ(result.u.floatValue, 1 + 20 + 300 + 4000 + 60000);
}

// A vector constant sits unaligned inside the byte code: copying it, turning
// it into text and computing with it read it without a misaligned load (the
// sanitizer build stops on one).  Constants at consecutive offsets cover
// every alignment.
TEST_F(ScriptCompilerTest, VectorConstantsOfTheByteCodeAreReadAtAnyAlignment)
{
    // The script takes vector constants through assignment, text, +, -, *, /, == and indexing, so
    // that many paths of the interpreter read them.
    ASSERT_EQ(Compile("f()\n{\n    v = (1, 2, 3);\n    w = v;\n    testprint(\"v \" + w);\n"
                      "    a = (4, 5, 6); b = (7, 8, 9); c = (1, 1, 1);\n"
                      "    return (a + b - c)[2] * 1000 + (w * v)[1] * 10 + (a == w) + (w == v) + (b / c)[0];\n}\n"),
              "");
    const ScriptValue result = Run("f");
    ASSERT_EQ(result.type, VAR_FLOAT);
    // a + b - c is (10, 12, 14), whose last component gives 14000. (w * v)[1] is 2 * 2 and gives
    // 40, a == w gives 0, w == v gives 1 and (b / c)[0] gives 7: 14048 in total.
    EXPECT_EQ(result.u.floatValue, (6 + 9 - 1) * 1000 + 4 * 10 + 0 + 1 + 7);
    EXPECT_EQ(g_printed, "v (1, 2, 3)");
}

TEST_F(ScriptCompilerTest, ConstantErrors)
{
    // Each "1 + (" leaves a constant waiting until the operand inside the parentheses is compiled,
    // so the nesting depth decides how many wait at once. The y in the middle must be a parameter,
    // as a constant there would let the whole expression fold.
    const std::string values32 = Repeat("1 + (", 32) + "y" + Repeat(")", 32);
    const std::string values33 = Repeat("1 + (", 33) + "y" + Repeat(")", 33);
    // An empty error text stands for a source that must compile, which lets one loop check both
    // outcomes. The last two rows are the two sides of the same limit.
    const struct
    {
        std::string text;
        const char *error;
    } cases[] = {
        {"f()\n{\n    return 1 / 0;\n}\n", "divide by 0"},
        {"f()\n{\n    return (1, 2);\n}\n", "expression list must have 1 or 3 parameters"},
        {"f()\n{\n    return (1, \"a\", 3);\n}\n", "type string is not a float"},
        {"f(y)\n{\n    return " + values32 + ";\n}\n", ""},
        {"f(y)\n{\n    return " + values33 + ";\n}\n", "VALUE_STACK_SIZE exceeded"},
    };
    for (const auto &c : cases)
    {
        OpenPass();
        EXPECT_EQ(Compile(c.text), c.error) << c.text;
    }
    OpenPass();
    // The last row of the table ended in an error, so the expression at the limit is compiled
    // again in a new pass before it can run.
    ASSERT_EQ(Compile("f(y)\n{\n    return " + values32 + ";\n}\n"), "");
    // The 32 ones are added to y: 10 + 32 = 42. No waiting constant was lost or used twice.
    EXPECT_EQ(IntOf(Run("f", {10})), 42);
}

// Left-associative chains nest only in the tree: the parser builds them in
// a loop, and the compiler refuses one too deep to walk instead of running
// out of call stack.
TEST_F(ScriptCompilerTest, ChainsTooLongToWalkAreRefused)
{
    // 100,000 terms, fields or elements; names alternate so that no name
    // needs more than its 65,535 references.
    constexpr int HALF = 50000;
    // The rows cover the different kinds of chain: sums, fields read and written, elements read
    // and written, .size, and a sum of constants in a loop condition. The last row, with 1,000
    // additions, must still compile, so the refusal does not catch long but usable expressions.
    const struct
    {
        std::string text;
        const char *error;
    } cases[] = {
        {"f(a, b)\n{\n    return a" + Repeat(" + b + a", HALF) + ";\n}\n", "bad syntax"},
        {"f()\n{\n    return level" + Repeat(".c.d", HALF) + ";\n}\n", "bad syntax"},
        {"f()\n{\n    level" + Repeat(".e.g", HALF) + " = 1;\n}\n", "bad syntax"},
        {"f(h)\n{\n    return h" + Repeat("[0][1]", HALF) + ";\n}\n", "bad syntax"},
        {"f(i)\n{\n    i" + Repeat("[0][1]", HALF) + " = 1;\n}\n", "bad syntax"},
        {"f(j)\n{\n    return j" + Repeat(".size.size", HALF) + ";\n}\n", "bad syntax"},
        {"f()\n{\n    while (1" + Repeat(" + 1 + 2", HALF) + ")\n        wait 1;\n}\n", "bad syntax"},
        {"f(a, b)\n{\n    return a" + Repeat(" + b + a", 500) + ";\n}\n", ""},
    };
    for (const auto &c : cases)
    {
        OpenPass();
        // The sources run to hundreds of thousands of characters, so a failure shows just the
        // first 40.
        EXPECT_EQ(Compile(c.text), c.error) << c.text.substr(0, 40);
    }
    // Runs the program of the table's last row, which therefore must stay the one that compiles:
    // with a = 3 and b = 1 each of the 500 pieces adds 1 + 3, which makes 2003.
    EXPECT_EQ(IntOf(Run("f", {3, 1})), 3 + 500 * (1 + 3));
}

// --- Peephole merges ---------------------------------------------------------------

TEST_F(ScriptCompilerTest, PeepholeMerges)
{
    // An element of local 2 by index: the index, then OP_IndexLocal 2.
    EXPECT_BODY(BodyOf("f(a, b, c)\n{\n    return a[1];\n}\n"), Bytes(Code()
                                                                          .op(OP_DeclareParam)
                                                                          .u16(Id("a"))
                                                                          .op(OP_DeclareParam)
                                                                          .u16(Id("b"))
                                                                          .op(OP_DeclareParam)
                                                                          .u16(Id("c"))
                                                                          .op(OP_CloseParams)
                                                                          .op(OP_PushIntU8)
                                                                          .u8(1)
                                                                          .op(OP_IndexLocal)
                                                                          .u8(2)
                                                                          .op(OP_ReturnValue)
                                                                          .op(OP_EndFunction)));

    // A call without arguments, plain or as a method on self.
    for (const char *call : {"g();", "self g();"})
    {
        OpenPass();
        // Both spellings must give the same bytes. Self is already the object of the running
        // function, so naming it adds no push, and without arguments there is no OP_PushArgMark
        // either. OP_Pop drops the result, because the call stands as a statement.
        const std::vector<uint8_t> body = BodyOf(std::string("f()\n{\n    ") + call + "\n}\ng()\n{\n}\n");
        EXPECT_EQ(
            body,
            Bytes(Code().op(OP_CloseParams).op(OP_CallScriptNoArgs).pos(Function("g")).op(OP_Pop).op(OP_EndFunction)))
            << call;
    }

    // A leading not turns the test into OP_JumpIfTrue.
    OpenPass();
    // The jump distance counts from the byte after its operand: OP_PushIntU8, its 1, OP_Wait and
    // OP_EndFunction are the 4 bytes skipped. The first OP_EndFunction belongs to the branch,
    // which ends the function on the spot because nothing follows the if; the second is the
    // function's own.
    EXPECT_BODY(BodyOf("f(x)\n{\n    if (!x)\n        wait 1;\n}\n"), Bytes(Code()
                                                                                .op(OP_DeclareParam)
                                                                                .u16(Id("x"))
                                                                                .op(OP_CloseParams)
                                                                                .op(OP_PushLocal0)
                                                                                .op(OP_JumpIfTrue)
                                                                                .u16(4)
                                                                                .op(OP_PushIntU8)
                                                                                .u8(1)
                                                                                .op(OP_Wait)
                                                                                .op(OP_EndFunction)
                                                                                .op(OP_EndFunction)));

    // Fields of self, level and anim, and a store into a new local.
    OpenPass();
    // In an assignment the right side comes first, so the field store is the last opcode of its
    // statement. The local x is likewise declared after its value has been pushed.
    std::vector<uint8_t> body = BodyOf("f()\n{\n    self.a = 1;\n    level.b = self.c;\n    x = anim.d;\n}\n");
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_CloseParams)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_StoreSelfField)
                              .u16(Id("a"))
                              .op(OP_PushSelfField)
                              .u16(Id("c"))
                              .op(OP_StoreLevelField)
                              .u16(Id("b"))
                              .op(OP_PushAnimField)
                              .u16(Id("d"))
                              .op(OP_DeclareLocal)
                              .u16(Id("x"))
                              .op(OP_StoreLocal0)
                              .op(OP_EndFunction)));

    // A field of a local, a method thread on self, compound assignment and ++.
    OpenPass();
    body = BodyOf("f(x)\n{\n    x.y += 2;\n    self thread g(1);\n    x.z++;\n}\ng(a)\n{\n}\n");
    // A compound assignment on a field selects the object twice, once to read the value and once
    // more to store the sum. The thread on self takes no object push and no OP_PushArgMark; its
    // argument count follows the code position as a 32-bit number, here 1.
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("x"))
                              .op(OP_CloseParams)
                              .op(OP_SelectObjectOfLocal)
                              .u8(0)
                              .op(OP_PushField)
                              .u16(Id("y"))
                              .op(OP_PushIntU8)
                              .u8(2)
                              .op(OP_Add)
                              .op(OP_SelectObjectOfLocal)
                              .u8(0)
                              .op(OP_SelectField)
                              .u16(Id("y"))
                              .op(OP_Store)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_StartThread)
                              .pos(Function("g"))
                              .u32(1)
                              .op(OP_Pop)
                              .op(OP_SelectObjectOfLocal)
                              .u8(0)
                              .op(OP_SelectField)
                              .u16(Id("z"))
                              .op(OP_Increment)
                              .op(OP_Store)
                              .op(OP_EndFunction)));

    OpenPass();
    body = BodyOf("f(a)\n{\n    a += 2;\n    a++;\n    b[0] = a;\n}\n");
    // a += 2 becomes a read, an add and a merged store, while a++ selects the variable and changes
    // it in place. In b[0] = a the value and the index are pushed before b is declared, which is
    // why a is still read as local 0; after the declaration b has that number.
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("a"))
                              .op(OP_CloseParams)
                              .op(OP_PushLocal0)
                              .op(OP_PushIntU8)
                              .u8(2)
                              .op(OP_Add)
                              .op(OP_StoreLocal0)
                              .op(OP_SelectLocal0)
                              .op(OP_Increment)
                              .op(OP_Store)
                              .op(OP_PushLocal0)
                              .op(OP_PushIntZero)
                              .op(OP_DeclareLocal)
                              .u16(Id("b"))
                              .op(OP_SelectLocalElement0)
                              .op(OP_Store)
                              .op(OP_EndFunction)));
}

// --- Calls -----------------------------------------------------------------------

TEST_F(ScriptCompilerTest, BuiltinAndScriptCalls)
{
    // Arguments are pushed last first, as the run from 6 down to 1 shows, and the object of a
    // method call comes after them. With one argument the count is part of the opcode
    // (OP_CallNative0 + 1); with six it is a byte operand of OP_CallNative, placed before the
    // table index.
    std::vector<uint8_t> body = BodyOf("f(e)\n{\n    testprint(\"x\");\n    e methodprint(1);\n"
                                       "    testprint(\"y\");\n    return testvalue(1, 2, 3, 4, 5, 6);\n}\n");
    // Built-ins share the table in order of first use.
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("e"))
                              .op(OP_CloseParams)
                              .op(OP_PushString)
                              .u16(Str("x"))
                              .op(OP_CallNative0 + 1)
                              .u16(0)
                              .op(OP_Pop)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_PushLocal0)
                              .op(OP_CallNativeMethod0 + 1)
                              .u16(1)
                              .op(OP_Pop)
                              .op(OP_PushString)
                              .u16(Str("y"))
                              .op(OP_CallNative0 + 1)
                              .u16(0)
                              .op(OP_Pop)
                              .op(OP_PushIntU8)
                              .u8(6)
                              .op(OP_PushIntU8)
                              .u8(5)
                              .op(OP_PushIntU8)
                              .u8(4)
                              .op(OP_PushIntU8)
                              .u8(3)
                              .op(OP_PushIntU8)
                              .u8(2)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_CallNative)
                              .u8(6)
                              .u16(2)
                              .op(OP_ReturnValue)
                              .op(OP_EndFunction)));
    // Four calls take three entries, since the second testprint reuses index 0.
    EXPECT_EQ(scr_compileShared[inst].builtinCount, 3);
    EXPECT_EQ(scr_builtins[inst][0].function, &TestPrint);
    // Functions and methods share one table and one numbering but are read through different
    // members, so entry 1 is checked through method and entry 0 through function.
    EXPECT_EQ(scr_builtins[inst][1].method, &MethodPrint);

    // Script calls with arguments, function pointers, and a file function
    // that hides a built-in of its name.
    OpenPass();
    // The script's own testprint is found before the built-in that FunctionLookup would offer, so
    // ::testprint pushes a code position. A call through a pointer pushes the pointer last, above
    // the arguments. Threads take no OP_PushArgMark and carry their argument count instead.
    body = BodyOf("f()\n{\n    p = ::testprint;\n    [[p]](3);\n    thread [[p]]();\n    return g(1, 2);\n}\n"
                  "g(a, b)\n{\n    return a - b;\n}\ntestprint(a)\n{\n    return a;\n}\n");
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_CloseParams)
                              .op(OP_PushFunctionPointer)
                              .pos(Function("testprint"))
                              .op(OP_DeclareLocal)
                              .u16(Id("p"))
                              .op(OP_StoreLocal0)
                              .op(OP_PushArgMark)
                              .op(OP_PushIntU8)
                              .u8(3)
                              .op(OP_PushLocal0)
                              .op(OP_CallScriptPointer)
                              .op(OP_Pop)
                              .op(OP_PushLocal0)
                              .op(OP_StartThreadPointer)
                              .u32(0)
                              .op(OP_Pop)
                              .op(OP_PushArgMark)
                              .op(OP_PushIntU8)
                              .u8(2)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_CallScript)
                              .pos(Function("g"))
                              .op(OP_ReturnValue)
                              .op(OP_EndFunction)));
    // Had the name gone to the built-in, the table would hold an entry.
    EXPECT_EQ(scr_compileShared[inst].builtinCount, 0);
    // g(1, 2) pushes 2 and then 1, and a must receive the 1: 1 - 2 = -1. With the parameters
    // swapped the result would be 1.
    EXPECT_EQ(IntOf(Run("f")), -1);
}

TEST_F(ScriptCompilerTest, MethodCallsAndThreadsOnAnObject)
{
    // The four statements combine call or thread with a direct name or a pointer. Unlike a call on
    // self, a call on e needs OP_PushArgMark even without arguments, because the object has to be
    // pushed. [[::g]] stays a call through a pointer although its target is known at compile time.
    const std::vector<uint8_t> body =
        BodyOf("f(e)\n{\n    e g();\n    e thread g();\n    e [[::g]]();\n    e thread [[::g]]();\n}\n"
               "g()\n{\n}\n");
    const uint8_t *g = Function("g");
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("e"))
                              .op(OP_CloseParams)
                              .op(OP_PushArgMark)
                              .op(OP_PushLocal0)
                              .op(OP_CallScriptMethod)
                              .pos(g)
                              .op(OP_Pop)
                              .op(OP_PushLocal0)
                              .op(OP_StartMethodThread)
                              .pos(g)
                              .u32(0)
                              .op(OP_Pop)
                              .op(OP_PushArgMark)
                              .op(OP_PushLocal0)
                              .op(OP_PushFunctionPointer)
                              .pos(g)
                              .op(OP_CallScriptMethodPointer)
                              .op(OP_Pop)
                              .op(OP_PushLocal0)
                              .op(OP_PushFunctionPointer)
                              .pos(g)
                              .op(OP_StartMethodThreadPointer)
                              .u32(0)
                              .op(OP_Pop)
                              .op(OP_EndFunction)));
}

// The call limit comes first, then developer-only built-ins, then the size of the built-in table.
// The table counts distinct built-ins: thing 0 calls b0 twice, so 1,025 calls must still fit 1,024
// entries.
TEST_F(ScriptCompilerTest, CallLimitsAndDeveloperBuiltins)
{
    // args255 collects 0 to 254. The last round puts ", 255" into args256, which then becomes the
    // full list of 256 values once args255 is placed in front of it.
    std::string args255, args256;
    for (int i = 0; i < 256; i++)
        (i < 255 ? args255 : args256) += (i ? ", " : "") + std::to_string(i);
    args256 = args255 + args256;
    // 255 arguments are the most that compile; a call with many arguments stores its count in one
    // byte.
    EXPECT_EQ(Compile("f()\n{\n    testvalue(" + args255 + ");\n}\n"), "");
    OpenPass();
    EXPECT_EQ(Compile("f()\n{\n    testvalue(" + args256 + ");\n}\n"), "parameter count exceeds 256");

    // A developer-only built-in outside /# ... #/ leaves no bytes.
    OpenPass();
    // The argument push and the OP_Pop disappear together with the call, so nothing is left on the
    // operand stack.
    EXPECT_BODY(BodyOf("f()\n{\n    devprint(\"x\");\n    wait 1;\n}\n"),
                Bytes(Code().op(OP_CloseParams).op(OP_PushIntU8).u8(1).op(OP_Wait).op(OP_EndFunction)));
    OpenPass();
    // Dropping the call is possible just as long as nobody uses its result. Here x would be left
    // without a value, so it is an error.
    EXPECT_EQ(Compile("f()\n{\n    x = devprint();\n}\n"),
              "return value of developer command can not be accessed if not in a /# ... #/ comment");
    OpenPass();
    // With the flag on, the same kind of call is compiled like any other built-in, with a table
    // entry and an OP_Pop. The flag is set after the pass is opened and before the source is
    // compiled.
    scr_instance[inst].developerScript = 1;
    EXPECT_BODY(BodyOf("f()\n{\n    devprint();\n}\n"),
                Bytes(Code().op(OP_CloseParams).op(OP_CallNative0).u16(0).op(OP_Pop).op(OP_EndFunction)));
    // Switched off again by hand, so the passes opened later in this test compile as normal
    // script.
    scr_instance[inst].developerScript = 0;

    // 1,024 distinct built-ins fit the table; one more does not.
    ExpectLimit(
        1024, "f()\n{\n", [](int i) { return "    b" + std::to_string(i) + "();\n" + (i == 0 ? "    b0();\n" : ""); },
        "}\n", "SCR_FUNC_TABLE_SIZE exceeded", [&] { EXPECT_EQ(scr_compileShared[inst].builtinCount, 1024); });
}

TEST_F(ScriptCompilerTest, NotificationStatements)
{
    const std::vector<uint8_t> body =
        BodyOf("f(e)\n{\n    e endon(\"x\");\n    e notify(\"y\", 1);\n    e waittill(\"z\", a, b);\n"
               "    e waittillmatch(\"w\", 2);\n    waittillframeend;\n}\n");
    // The wait declares a and b one after the other, and both are filled through index 0, because
    // the newest local has number 0. For the same reason e has moved from local 0 to local 2 by
    // the time waittillmatch pushes it. The operand 1 of OP_WaitMatch is the number of values to
    // compare, here the single 2.
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("e"))
                              .op(OP_CloseParams)
                              .op(OP_PushString)
                              .u16(Str("x"))
                              .op(OP_PushLocal0)
                              .op(OP_EndOn)
                              .op(OP_PushNotifyMark)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_PushString)
                              .u16(Str("y"))
                              .op(OP_PushLocal0)
                              .op(OP_Notify)
                              .op(OP_PushString)
                              .u16(Str("z"))
                              .op(OP_PushLocal0)
                              .op(OP_WaitNotify)
                              .op(OP_DeclareLocal)
                              .u16(Id("a"))
                              .op(OP_TakeNotifyArg)
                              .u8(0)
                              .op(OP_DeclareLocal)
                              .u16(Id("b"))
                              .op(OP_TakeNotifyArg)
                              .u8(0)
                              .op(OP_DropToFrameMark)
                              .op(OP_PushIntU8)
                              .u8(2)
                              .op(OP_PushString)
                              .u16(Str("w"))
                              .op(OP_PushLocal2)
                              .op(OP_WaitMatch)
                              .u8(1)
                              .op(OP_DropToFrameMark)
                              .op(OP_WaitFrameEnd)
                              .op(OP_EndFunction)));
}

// --- Locals ----------------------------------------------------------------------

TEST_F(ScriptCompilerTest, LocalVariableErrors)
{
    // A variable counts as initialised when every path that reaches its use has set it. A while
    // (c) may run no round at all, so its x does not count. In while (1) the one way out is the
    // break after x = 1, so it does. A branch or case that returns is left out of the question,
    // since it never reaches the use.
    const struct
    {
        const char *text;
        const char *error;
    } cases[] = {
        {"f()\n{\n    return x;\n}\n", "uninitialised variable 'x'"},
        {"f(c)\n{\n    if (c)\n        x = 1;\n    return x;\n}\n", "uninitialised variable 'x'"},
        {"f()\n{\n    return;\n    x = 1;\n}\n", "unreachable code"},
        {"f()\n{\n    x++;\n}\n", "uninitialised variable 'x'"},
        {"f(c)\n{\n    while (c)\n        x = 1;\n    return x;\n}\n", "uninitialised variable 'x'"},
        {"f(c)\n{\n    if (c)\n        x = 1;\n    else\n        x = 2;\n    return x;\n}\n", ""},
        {"f(c)\n{\n    if (c)\n        return 0;\n    else\n        x = 2;\n    return x;\n}\n", ""},
        {"f()\n{\n    while (1)\n    {\n        x = 1;\n        break;\n    }\n    return x;\n}\n", ""},
        {"f(c)\n{\n    switch (c)\n    {\n    case 1:\n        return 5;\n    default:\n        y = 3;\n    }\n"
         "    return y;\n}\n",
         ""},
    };
    for (const auto &c : cases)
    {
        OpenPass();
        EXPECT_EQ(Compile(c.text), c.error) << c.text;
    }
    OpenPass();
    ASSERT_EQ(Compile("f(c)\n{\n    if (c)\n        x = 1;\n    else\n        x = 2;\n    return x;\n}\n"), "");
    // Running one branch checks that x, declared separately in both branches, is the same local
    // for the return that follows them.
    EXPECT_EQ(IntOf(Run("f", {1})), 1);

    // 64 distinct names fit a block; the 65th does not.
    ExpectLimit(
        64, "f()\n{\n", [](int i) { return "    v" + std::to_string(i) + " = 1;\n"; }, "}\n",
        "LOCAL_VAR_STACK_SIZE exceeded");
}

TEST_F(ScriptCompilerTest, LoopLocalsAreDeclaredBeforeTheLoop)
{
    // x gets its number before the loop starts, so no round declares it again, and c is local 1
    // from the first test on.
    const std::vector<uint8_t> body =
        BodyOf("f(c)\n{\n    while (c)\n    {\n        x = c;\n        c = 0;\n    }\n}\n");
    // Both distances count from the byte after their operand. The exit jump skips 1 + 1 + 1 + 2
    // bytes of body and the 3 bytes of OP_JumpBack, which makes 8. The jump back covers those 8,
    // the 3 bytes of the test and the 1 byte of OP_PushLocal1, which makes 12.
    EXPECT_EQ(body, Bytes(Code()
                              .op(OP_DeclareParam)
                              .u16(Id("c"))
                              .op(OP_CloseParams)
                              .op(OP_DeclareLocal)
                              .u16(Id("x"))
                              .op(OP_PushLocal1)  // loop start
                              .op(OP_JumpIfFalse)
                              .u16(8)
                              .op(OP_PushLocal1)
                              .op(OP_StoreLocal0)
                              .op(OP_PushIntZero)
                              .op(OP_StoreLocal)
                              .u8(1)
                              .op(OP_JumpBack)
                              .u16(12)
                              .op(OP_EndFunction)));
}

// --- Control flow ------------------------------------------------------------------

TEST_F(ScriptCompilerTest, IfElseEndsEachBranchWhenItEndsTheFunction)
{
    // Where a jump over the else would stand, the first branch ends the function instead:
    // OP_EndFunction takes the place of the jump's opcode and its 4 operand bytes stay 0. They
    // still count for the distance to the else: 2 + 1 + 1 + 4 = 8.
    EXPECT_BODY(BodyOf("f(x)\n{\n    if (x)\n        return 1;\n    else\n        return 2;\n}\n"),
                Bytes(Code()
                          .op(OP_DeclareParam)
                          .u16(Id("x"))
                          .op(OP_CloseParams)
                          .op(OP_PushLocal0)
                          .op(OP_JumpIfFalse)
                          .u16(8)
                          .op(OP_PushIntU8)
                          .u8(1)
                          .op(OP_ReturnValue)
                          .op(OP_EndFunction)
                          .u32(0)
                          .op(OP_PushIntU8)
                          .u8(2)
                          .op(OP_ReturnValue)
                          .op(OP_EndFunction)
                          .op(OP_EndFunction)));

    OpenPass();
    // Since a statement follows, the first branch now ends in a real jump: 2 + 3 + 1 + 5 = 11
    // bytes to the else, and 2 + 3 + 1 = 6 bytes over it. Both branches declare y for themselves
    // and leave it as local 0, so the shared return can read it with a single opcode.
    EXPECT_BODY(BodyOf("f(x)\n{\n    if (x)\n        y = 1;\n    else\n        y = 2;\n    return y;\n}\n"),
                Bytes(Code()
                          .op(OP_DeclareParam)
                          .u16(Id("x"))
                          .op(OP_CloseParams)
                          .op(OP_PushLocal0)
                          .op(OP_JumpIfFalse)
                          .u16(11)
                          .op(OP_PushIntU8)
                          .u8(1)
                          .op(OP_DeclareLocal)
                          .u16(Id("y"))
                          .op(OP_StoreLocal0)
                          .op(OP_Jump)
                          .i32(6)
                          .op(OP_PushIntU8)
                          .u8(2)
                          .op(OP_DeclareLocal)
                          .u16(Id("y"))
                          .op(OP_StoreLocal0)
                          .op(OP_PushLocal0)
                          .op(OP_ReturnValue)
                          .op(OP_EndFunction)));
    // Takes both branches of the one compiled program, which checks the two jump distances at run
    // time.
    EXPECT_EQ(IntOf(Run("f", {1})), 1);
    EXPECT_EQ(IntOf(Run("f", {0})), 2);
}

TEST_F(ScriptCompilerTest, TheChecksumFoldsRequestedOpcodesWithBranchTails)
{
    // Requested: the file's lone OP_EndFunction, OP_DeclareLocal and
    // OP_TakeParam0 (merged), OP_CloseParams, the condition, the test and
    // the body; the if's tail counts as 1 whatever it is.
    const uint32_t head = Fold(0, {OP_EndFunction, OP_DeclareLocal, OP_TakeParam0, OP_CloseParams, OP_PushLocal0,
                                   OP_JumpIfFalse, OP_PushIntU8, OP_Wait});
    Compile("f(x)\n{\n    if (x)\n        wait 1;\n}\n");
    // Fold multiplies by 31 and adds the opcode, but the branch's tail is a bare + 1 without the
    // multiplication. That is why it is written outside the Fold list.
    EXPECT_EQ(Checksum(), Fold(head + 1, {OP_EndFunction}));
    OpenPass();
    Compile("f(x)\n{\n    if (x)\n        wait 1;\n    wait 1;\n}\n");
    // The if now ends by falling through to the second wait instead of ending the function, yet
    // its share of the checksum is the same 1.
    EXPECT_EQ(Checksum(), Fold(head + 1, {OP_PushIntU8, OP_Wait, OP_EndFunction}));

    // if/else: each branch's tail counts as 1.
    OpenPass();
    Compile("f(x)\n{\n    if (x)\n        wait 1;\n    else\n        wait 2;\n}\n");
    // The else continues from the sum of the first branch: its two opcodes are folded onto head +
    // 1 and its own tail then adds 1. Operands such as the 2 of the wait do not enter the sum.
    const uint32_t elseSum = Fold(head + 1, {OP_PushIntU8, OP_Wait}) + 1;
    EXPECT_EQ(Checksum(), Fold(elseSum, {OP_EndFunction}));
    OpenPass();
    Compile("f(x)\n{\n    if (x)\n        wait 1;\n    else\n        wait 2;\n    wait 3;\n}\n");
    EXPECT_EQ(Checksum(), Fold(elseSum, {OP_PushIntU8, OP_Wait, OP_EndFunction}));

    // Developer code leaves neither bytes nor a trace in the checksum.
    OpenPass();
    // With developer script off the whole block is gone, including the local x that it would have
    // declared.
    EXPECT_BODY(BodyOf("f()\n{\n    /#\n    wait 1;\n    x = 2;\n    #/\n    wait 2;\n}\n"),
                Bytes(Code().op(OP_CloseParams).op(OP_PushIntU8).u8(2).op(OP_Wait).op(OP_EndFunction)));
    EXPECT_EQ(Checksum(), Fold(0, {OP_EndFunction, OP_CloseParams, OP_PushIntU8, OP_Wait, OP_EndFunction}));
    // Kept with developer_script on, it drops its own locals, and the
    // checksum still ignores it.
    OpenPass();
    scr_instance[inst].developerScript = 1;
    // The block's code is kept, and OP_DropLocals 1 removes x at its end. The code after the block
    // therefore starts with the same locals as it would without it.
    EXPECT_BODY(BodyOf("f()\n{\n    /#\n    x = 1;\n    wait x;\n    #/\n    wait 2;\n}\n"),
                Bytes(Code()
                          .op(OP_CloseParams)
                          .op(OP_PushIntU8)
                          .u8(1)
                          .op(OP_DeclareLocal)
                          .u16(Id("x"))
                          .op(OP_StoreLocal0)
                          .op(OP_PushLocal0)
                          .op(OP_Wait)
                          .op(OP_DropLocals)
                          .u8(1)
                          .op(OP_PushIntU8)
                          .u8(2)
                          .op(OP_Wait)
                          .op(OP_EndFunction)));
    // The sum is the same as with the block left out, so switching developer script on does not
    // change the checksum of this program.
    EXPECT_EQ(Checksum(), Fold(0, {OP_EndFunction, OP_CloseParams, OP_PushIntU8, OP_Wait, OP_EndFunction}));
    scr_instance[inst].developerScript = 0;
    OpenPass();
    EXPECT_EQ(Compile("f()\n{\n}\n/#\ng()\n{\n    wait 1;\n}\n#/\n"), "");
    // The three bytes are the program's first OP_EndFunction and f's OP_CloseParams and
    // OP_EndFunction; the function g in the developer block adds none.
    EXPECT_EQ(ProgramSize(), 3);
    EXPECT_EQ(Checksum(), Fold(0, {OP_EndFunction, OP_CloseParams, OP_EndFunction}));
}

TEST_F(ScriptCompilerTest, LoopsBreakAndContinue)
{
    // No test for a loop without a condition or on a true constant.
    for (const char *loop : {"for (;;)", "while (1)"})
    {
        OpenPass();
        SCOPED_TRACE(loop);
        // Both heads must give identical bytes. The break jumps 3 bytes ahead, over OP_JumpBack
        // and its operand. The jump back is written even though the break is always taken before
        // it, and covers 2 + 1 + 5 + 3 = 11 bytes.
        EXPECT_BODY(BodyOf(std::string("f()\n{\n    ") + loop + "\n    {\n        wait 1;\n        break;\n    }\n}\n"),
                    Bytes(Code()
                              .op(OP_CloseParams)
                              .op(OP_PushIntU8)
                              .u8(1)
                              .op(OP_Wait)
                              .op(OP_Jump)
                              .i32(3)
                              .op(OP_JumpBack)
                              .u16(11)
                              .op(OP_EndFunction)));
    }

    OpenPass();
    // continue is a forward jump to the end of the body, here 3 bytes over the wait to
    // OP_JumpBack, and not a jump back of its own. The exit jump covers 1 + 3 + 5 + 3 + 3 = 15
    // bytes; the jump back adds the 4 bytes of the loop test and makes 19.
    EXPECT_BODY(
        BodyOf("f(c)\n{\n    while (c)\n    {\n        if (c)\n            continue;\n        wait 1;\n    }\n}\n"),
        Bytes(Code()
                  .op(OP_DeclareParam)
                  .u16(Id("c"))
                  .op(OP_CloseParams)
                  .op(OP_PushLocal0)
                  .op(OP_JumpIfFalse)
                  .u16(15)
                  .op(OP_PushLocal0)
                  .op(OP_JumpIfFalse)
                  .u16(5)
                  .op(OP_Jump)
                  .i32(3)
                  .op(OP_PushIntU8)
                  .u8(1)
                  .op(OP_Wait)
                  .op(OP_JumpBack)
                  .u16(19)
                  .op(OP_EndFunction)));

    // A second break right after the first cannot be reached and is refused as well. A switch
    // accepts break but not continue, unless a loop surrounds it.
    const struct
    {
        const char *text;
        const char *error;
    } cases[] = {
        {"f()\n{\n    break;\n}\n", "illegal break statement"},
        {"f()\n{\n    while (1)\n    {\n        break;\n        break;\n    }\n}\n", "illegal break statement"},
        {"f(c)\n{\n    switch (c)\n    {\n    case 1:\n        continue;\n    }\n}\n", "illegal continue statement"},
        {"f()\n{\n    continue;\n}\n", "illegal continue statement"},
        {"f()\n{\n    while (0)\n        wait 1;\n}\n", "conditional expression cannot be always false"},
        {"f()\n{\n    for (; 0;)\n        wait 1;\n}\n", "conditional expression cannot be always false"},
    };
    for (const auto &c : cases)
    {
        OpenPass();
        EXPECT_EQ(Compile(c.text), c.error) << c.text;
    }

    // for with a continue, a break inside a switch inside the loop, and the
    // increment after the continue point.
    OpenPass();
    ASSERT_EQ(Compile("f(n)\n{\n    s = 0;\n    for (i = 0; i < n; i++)\n    {\n        if (i == 2)\n"
                      "            continue;\n        switch (i)\n        {\n        case 4:\n            break;\n"
                      "        default:\n            s += i;\n        }\n    }\n    return s;\n}\n"),
              "");
    // i = 2 is skipped by the continue and i = 4 by the break, which leaves the switch and not the
    // loop: 0 + 1 + 3 + 5 = 9. If continue missed the increment, i would stay at 2 and the loop
    // would not end.
    EXPECT_EQ(IntOf(Run("f", {6})), 0 + 1 + 3 + 5);
}

TEST_F(ScriptCompilerTest, SwitchCaseTables)
{
    const std::vector<uint8_t> body =
        BodyOf("f(x)\n{\n    switch (x)\n    {\n    case \"a\":\n        return 1;\n    case 1:\n        return 2;\n"
               "    case \"b\":\n        return 3;\n    case 2:\n        return 4;\n    }\n}\n");
    // The code position is kept because the case addresses are written relative to it, and because
    // f is later called by hand with a string.
    const uint8_t *f = Function("f");
    // The table follows the four case bodies, sorted by descending key: the
    // int keys ((v + 0x800000) mod 2^24) lie above every string number.
    const uint32_t a = Str("a"), b = Str("b");
    Code expected;
    // The head takes 10 bytes, so the four bodies of 3 bytes start at f + 10, 13, 16 and 19. The
    // operand of OP_Switch counts from f + 10: 12 bytes of bodies and the opcode of OP_CaseTable
    // make 13, which points at the number of entries.
    expected.op(OP_DeclareParam).u16(Id("x")).op(OP_CloseParams).op(OP_PushLocal0).op(OP_Switch).i32(13);
    expected.op(OP_PushIntU8).u8(1).op(OP_ReturnValue);
    expected.op(OP_PushIntU8).u8(2).op(OP_ReturnValue);
    expected.op(OP_PushIntU8).u8(3).op(OP_ReturnValue);
    expected.op(OP_PushIntU8).u8(4).op(OP_ReturnValue);
    expected.op(OP_CaseTable).u16(4);
    expected.u32(0x800002).pos(f + 19).u32(0x800001).pos(f + 13);
    // Which of the two strings has the higher number is not fixed, so the order is worked out
    // here. The address must follow its key: "a" leads to f + 10 and "b" to f + 16 in either
    // order.
    expected.u32(std::max(a, b)).pos(f + (a > b ? 10 : 16)).u32(std::min(a, b)).pos(f + (a > b ? 16 : 10));
    expected.op(OP_EndFunction);
    EXPECT_EQ(body, Bytes(expected));

    EXPECT_EQ(IntOf(Run("f", {2})), 4);
    scr_instance[inst].recordOnly = 0;
    // Run takes int arguments only, so the string is pushed by hand and f is called by its offset
    // from the start of the program. The earlier Run has already ended the pass, which it does
    // before running anything.
    Scr_PushString("b", inst);
    Scr_CallLevelFunction(inst, static_cast<int>(reinterpret_cast<const char *>(f) - scr_instance[inst].programStart),
                          1);
    // The result is left on top of the stack, so it is read before Scr_ClearArgs removes it.
    EXPECT_EQ(IntOf(*scr_vm[inst].stackTop), 3);
    Scr_ClearArgs(inst);
    EXPECT_EQ(IntOf(Run("f", {2})), 4);
    // 3 matches no case and there is no default, so f runs to its end without returning a value.
    EXPECT_EQ(Run("f", {3}).type, VAR_UNDEFINED);

    // The int range follows from the key formula: 8388607 becomes 0xFFFFFF, the highest 24-bit
    // key, while 8388608 would wrap round to 0 and land among the string numbers. The two "missing
    // case statement" rows show that no statement may stand before the first case or after a
    // break.
    const struct
    {
        const char *text;
        const char *error;
    } cases[] = {
        {"f(x)\n{\n    switch (x)\n    {\n    case 1:\n        break;\n    case 1:\n        break;\n    }\n}\n",
         "duplicate case expression"},
        {"f(x)\n{\n    switch (x)\n    {\n    case -1:\n        break;\n    }\n}\n",
         "case expression must be an int or string"},
        {"f(x)\n{\n    switch (x)\n    {\n    case 8388607:\n        break;\n    }\n}\n", ""},
        {"f(x)\n{\n    switch (x)\n    {\n    case 8388608:\n        break;\n    }\n}\n",
         "case index 8388608 out of range"},
        {"f(x)\n{\n    switch (x)\n    {\n        wait 1;\n    case 1:\n        break;\n    }\n}\n",
         "missing case statement"},
        {"f(x)\n{\n    switch (x)\n    {\n    case 1:\n        break;\n        wait 1;\n    }\n}\n",
         "missing case statement"},
        {"f()\n{\ncase 1:\n    wait 1;\n}\n", "illegal case statement"},
        {"f()\n{\ndefault:\n    wait 1;\n}\n", "illegal default statement"},
    };
    for (const auto &c : cases)
    {
        OpenPass();
        EXPECT_EQ(Compile(c.text), c.error) << c.text;
    }
}

TEST_F(ScriptCompilerTest, ASwitchKeepsAtMost512BreakingCases)
{
    // Every case ends in a break, so each one adds a jump that has to be pointed at the end of the
    // switch. Distinct ints keep the duplicate check out of the way.
    ExpectLimit(
        512, "f(x)\n{\n    switch (x)\n    {\n",
        [](int i) { return "    case " + std::to_string(i) + ":\n        break;\n"; }, "    }\n}\n",
        "MAX_SWITCH_CASES exceeded", [&] { EXPECT_NE(Function("f"), nullptr); });
}

TEST_F(ScriptCompilerTest, JumpsThatDoNotFitSixteenBitsAreCompileErrors)
{
    // Each statement is 5 bytes (OP_PushIntU8 1, OP_StoreLevelField name).
    const std::string fits = Repeat("        level.a = 1;\n", 13000);
    // 13,200 statements of 5 bytes are 66,000 bytes, above the 65,535 that a 16-bit distance can
    // hold. The 13,000 of the source that fits are 65,000 and leave room for the jumps around the
    // body.
    const std::string tooLong = Repeat("        level.a = 1;\n", 13200);
    EXPECT_EQ(Compile("f(c)\n{\n    if (c)\n    {\n" + fits + "    }\n}\n"), "");
    // The three heads reach the limit through different jumps: the if has just a forward one, for
    // (;;) has no test and so just the jump back, and the while has both.
    for (const char *head : {"if (c)", "while (c)", "for (;;)"})
    {
        OpenPass();
        const std::string error = Compile(std::string("f(c)\n{\n    ") + head + "\n    {\n" + tooLong + "    }\n}\n");
        EXPECT_NE(error.find("does not fit"), std::string::npos) << head << ": " << error;
    }
}

TEST_F(ScriptCompilerTest, FunctionsThatNeedTooManyOperandSlots)
{
    // Builds g(g(...g()...)). The mark of an outer call is pushed before its argument is worked
    // out, so the marks of all the open calls lie on the operand stack at the same time and the
    // depth decides how many slots f needs.
    const auto nested = [&](int depth) {
        return "f()\n{\n    return " + Repeat("g(", depth) + Repeat(")", depth) + ";\n}\ng(a)\n{\n}\n";
    };
    EXPECT_EQ(Compile(nested(10)), "");
    OpenPass();
    EXPECT_EQ(Compile(nested(64)), "function exceeds operand stack size");
}

// --- Developer code and files --------------------------------------------------------

TEST_F(ScriptCompilerTest, DeveloperBlocksAtFileLevel)
{
    // Written once for the whole table: the file stays in the test's folder, and the cases that
    // include it load it in their own pass.
    Source("devlib", "/#\ndevf()\n{\n}\n#/\n");
    // The first two rows share one text and differ in the flag: with developer script off g does
    // not exist at all, with it on g exists but normal code may not refer to it. The same rule
    // holds across an #include, as the devlib rows show.
    const struct
    {
        const char *text;
        bool developerScript;
        const char *error;
    } cases[] = {
        {"f()\n{\n    g();\n}\n/#\ng()\n{\n}\n#/\n", false, "unknown function"},
        {"f()\n{\n    g();\n}\n/#\ng()\n{\n}\n#/\n", true,
         "normal script cannot reference a function in a /# ... #/ comment"},
        {"/#\nf()\n{\n    g();\n}\ng()\n{\n}\n#/\n", true, ""},
        {"#include devlib;\nf()\n{\n    devf();\n}\n", true,
         "normal script cannot reference a function in a /# ... #/ comment"},
        {"#include devlib;\n/#\nf()\n{\n    devf();\n}\n#/\n", true, ""},
        {"/#\n/#\nf()\n{\n}\n#/\n", false, "cannot recurse /#"},
        {"#/\nf()\n{\n}\n", false, "#/ has no matching /#"},
        {"/#\nf()\n{\n}\n", false, "/# has no matching #/"},
        {"/#\n#using_animtree(\"generic\");\n#/\n", false, "cannot put #using_animtree inside /# ... #/ comment"},
        {"f()\n{\n    /#\n    /#\n    wait 1;\n    #/\n    #/\n}\n", false, "cannot recurse /#"},
        {"f()\n{\n    return %run;\n}\n", false, "#using_animtree was not specified"},
        {"f()\n{\n    return #animtree;\n}\n", false, "#using_animtree was not specified"},
        {"f()\n{\n    return self.self;\n}\n", false, "self field can only be used in the script debugger"},
        {"f()\n{\n    $e0 = 1;\n}\n", false, "$ and self field can only be used in the script debugger"},
        {"f()\n{\n    return game.a;\n}\n", false, "not an object"},
        {"f()\n{\n    game[\"a\"] = 1;\n}\n", false, ""},
        {"f()\n{\n    return (self).a;\n}\n", false, ""},
    };
    for (const auto &c : cases)
    {
        OpenPass();
        // Set for every row, after its pass is opened. The last row has it off, so the test also
        // leaves it off.
        scr_instance[inst].developerScript = c.developerScript ? 1 : 0;
        EXPECT_EQ(Compile(c.text), c.error) << c.text;
    }
}

// Covers calls to functions of other files, #include with and without a cycle, and the errors of
// both. In the limit at the end each thing is the same call other::g(), so entries are counted per
// call and not per distinct function.
TEST_F(ScriptCompilerTest, LinkingAcrossFiles)
{
    Source("other", "g()\n{\n    return 7;\n}\n");
    Source("lib", "h()\n{\n    return 3;\n}\n");
    Source("mid", "#include lib;\nk()\n{\n}\n");
    // Two files that include each other. Loading either one must not load the other without end,
    // and each must find the other's function.
    Source("cycle_a", "#include cycle_b;\na()\n{\n    return b() + 1;\n}\n");
    Source("cycle_b", "#include cycle_a;\nb()\n{\n    return 10;\n}\n");

    // other::g before other is compiled: patched when other is linked; the
    // third file finds it compiled and writes it at once.
    ASSERT_EQ(Compile("#include lib;\nf()\n{\n    return other::g() + h();\n}\n"), "");
    Source("third", "t()\n{\n    return other::g();\n}\n");
    // third is loaded into the same pass as test. Without that, other would not be compiled yet
    // and the case of an already known position would not be covered.
    ASSERT_NE(Load("third"), 0u);
    EXPECT_EQ(Body("t", "third"), Bytes(Code()
                                            .op(OP_CloseParams)
                                            .op(OP_CallScriptNoArgs)
                                            .pos(Function("g", "other"))
                                            .op(OP_ReturnValue)
                                            .op(OP_EndFunction)));
    // g gives 7 and h gives 3. The sum is right only if the position patched in later and the one
    // found through the #include both lead to the right function.
    EXPECT_EQ(IntOf(Run("f")), 10);

    OpenPass();
    ASSERT_EQ(Compile("#include cycle_a;\nf()\n{\n    return a();\n}\n"), "");
    // f calls a in cycle_a, which calls b in cycle_b and adds 1: 10 + 1 = 11.
    EXPECT_EQ(IntOf(Run("f")), 11);

    // Including lib puts its names beside the file's own, so a second h clashes. The names are not
    // passed on: mid includes lib, and mid::h() is still unknown.
    const struct
    {
        const char *text;
        const char *error;
    } cases[] = {
        {"f()\n{\n}\nf()\n{\n}\n", "function 'f' already defined"},
        {"#include lib;\nh()\n{\n}\n", "function 'h' already defined in 'test.gsc'"},
        {"#include lib;\n#include lib;\nf()\n{\n}\n", "Duplicate #include"},
        {"#include nothere;\nf()\n{\n}\n", "Could not find script 'nothere'"},
        {"f()\n{\n    g();\n}\n", "unknown function"},
        {"f()\n{\n    mid::h();\n}\n", "unknown function"},
        {"f()\n{\n    other::nothere();\n}\n", "unknown function"},
    };
    for (const auto &c : cases)
    {
        OpenPass();
        EXPECT_EQ(Compile(c.text), c.error) << c.text;
    }

    // 1,024 precache entries fit one pass; one more does not.
    ExpectLimit(
        1024, "f()\n{\n", [](int) { return std::string("    other::g();\n"); }, "}\n", "MAX_PRECACHE_ENTRIES exceeded",
        [&] { EXPECT_EQ(Error(), ""); });
}

TEST_F(ScriptCompilerTest, LinkErrorsAreReportedAtTheReference)
{
    // Cleared before the compile, because this test needs the error raised and its report printed.
    scr_instance[inst].recordOnly = 0;
    CapturedError error;
    // The two helpers are nested: the outer one returns the printed text, and the raised error
    // leaves the lambda through the variable declared above.
    const std::string printed =
        ScrTest_Prints([&] { error = CompileRaising("f()\n{\n    wait 1;\n    missing();\n}\n"); });
    EXPECT_TRUE(error.raised);
    EXPECT_NE(printed.find("unknown function: (file 'test.gsc', line 4)"), std::string::npos) << printed;
    // The report also quotes the source line with its indentation.
    EXPECT_NE(printed.find("    missing();\n"), std::string::npos) << printed;
}

// --- Running compiled scripts --------------------------------------------------------

TEST_F(ScriptCompilerTest, TheInterpreterWorkloadsRunFromSource)
{
    ASSERT_EQ(
        Compile("count(n)\n{\n    i = 0;\n    s = 0;\n    while (i < n)\n    {\n        s = s + i * 2 % 7;\n"
                "        i++;\n    }\n    return s;\n}\n\n"
                "fib(n)\n{\n    if (n < 2)\n        return n;\n    return fib(n - 1) + fib(n - 2);\n}\n\n"
                "array(n)\n{\n    a = [];\n    i = 0;\n    while (i < n)\n    {\n        a[i] = i;\n        i++;\n"
                "    }\n    s = 0;\n    i = 0;\n    while (i < n)\n    {\n        s = s + a[i];\n        i++;\n"
                "    }\n    return s;\n}\n"),
        "");
    int expectedCount = 0;
    // Repeats the script's expression in C++, where * and % likewise have equal rank and go from
    // left to right. The remainders repeat every 7 rounds with a sum of 21, which gives 2998 for
    // 1000 rounds.
    for (int i = 0; i < 1000; i++)
        expectedCount += i * 2 % 7;
    EXPECT_EQ(IntOf(Run("count", {1000})), expectedCount);
    // Two calls per level in one expression check that a nested call leaves the first result and
    // the local n of its caller alone.
    EXPECT_EQ(IntOf(Run("fib", {15})), 610);
    // The elements hold 0 to 999, whose sum is 499500. A lost or overwritten element would lower
    // it.
    EXPECT_EQ(IntOf(Run("array", {1000})), 999 * 1000 / 2);
}

TEST_F(ScriptCompilerTest, BuiltinsRunAndRuntimeErrorsNameFileAndLine)
{
    ASSERT_EQ(
        Compile("f()\n{\n    testprint(\"hello\");\n    /#\n    devprint();\n    #/\n    return testvalue(1, 2);\n}\n"
                "g(a)\n{\n    x = 1;\n    return a / 0;\n}\n"),
        "");
    EXPECT_EQ(IntOf(Run("f")), 2);
    // The exact text also shows that devprint in the developer block did not run, as it would have
    // added "dev".
    EXPECT_EQ(g_printed, "hello");

    scr_vm[inst].developer = 1;
    CapturedError error;
    // The inner capture keeps the raised error from leaving the lambda, so the outer one can
    // return what was printed until then. a is a parameter, so a / 0 is not folded and fails when
    // g runs, unlike the constant 1 / 0, which fails to compile.
    const std::string printed = ScrTest_Prints([&] { error = Test_CaptureError([&] { Run("g", {1}); }); });
    EXPECT_NE(printed.find("divide by 0"), std::string::npos) << printed;
    EXPECT_NE(printed.find("(file 'test.gsc', line 12)"), std::string::npos) << printed;
    scr_vm[inst].developer = 0;
    // The error cut the run of g short, so the instance is reset before the fixture takes it down.
    ScrTest_ResetInstance(inst);
}
}  // namespace

namespace
{
// Every reference the parse tree holds is released or handed on: once the
// pass ends, names held only by the pass are gone, constants stay with the
// program.
TEST_F(ScriptCompilerTest, CompilingConsumesTheTreesStringReferences)
{
    // The script is compiled but not run. It brings together parameters, locals, fields, a thread
    // call, a folded string, a compound assignment on an element and a string case, so that names
    // and constants pass through many parts of the compiler.
    ASSERT_EQ(Compile("f(a)\n{\n    b = a;\n    c = b + 1;\n    b += c;\n    b[\"k\" + \"ey\"] += 1;\n    "
                      "level.fieldname = \"konst\";\n"
                      "    self thread g(b);\n    switch (c)\n    {\n    case \"label\":\n        break;\n    }\n"
                      "    return b;\n}\ng(x)\n{\n    wait 0.5;\n}\n"),
              "");
    // Must come before the checks, since the pass itself holds references to names while it is
    // open.
    ClosePass();
    // A string without references is no longer found and gives 0. k and ey are in the list because
    // folding replaced them with "key"; a reference left over from the two parts would keep them
    // alive.
    for (const char *name : {"a", "b", "c", "x", "f", "g", "fieldname", "k", "ey"})
        EXPECT_EQ(Scr_FindString(name, inst), 0) << name;
    for (const char *constant : {"konst", "label", "key"})
    {
        const ScriptString s = Scr_FindString(constant, inst);
        // Fatal on purpose, so that the record of string 0 is not read when a constant is gone.
        ASSERT_NE(s, 0) << constant;
        // A higher count would mean that a reference of the parse tree was not released. "key" is
        // the strictest case, as its element is both read and stored by the += and must still end
        // with a count of 1.
        EXPECT_EQ(SL_Record(inst, s)->refCount, 1) << constant;  // the program's reference
    }
}
}  // namespace
