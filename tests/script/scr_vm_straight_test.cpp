// The interpreter's own handlers for its hottest paths: the int operators
// (alone and a comparison with the conditional jump that reads it), and a
// script call with its return, which each take the general path wherever
// that one could release, raise or meet a limit.
#include "tests/script/scr_test_support.h"

#include "script/scr_opcodes.h"
#include "tests/support/error_capture.h"
#include "tests/support/script_assembler.h"

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
using Label = ScriptAssembler::Label;

constexpr uint16_t N_A = 1;
constexpr uint16_t N_B = 2;

class VmStraightTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        Reset();
    }

    void Reset()
    {
        scr_vm[inst].callDepth = 0;
        Scr_CreateLevelObjects(inst);
    }

    void Load()
    {
        const uint8_t *code = as.Finish();
        scr_instance[inst].programStart = reinterpret_cast<const char *>(code);
        scr_instance[inst].programEnd = reinterpret_cast<const char *>(code + as.Size());
    }

    // Calls a function on the level object with the arguments (first one
    // first, pushed by push) and returns its result.
    template <class Push>
    ScriptValue Call(Label function, int argCount, Push &&push)
    {
        push();
        Scr_CallLevelFunction(inst, as.Offset(function), argCount);
        const ScriptValue result = *scr_vm[inst].stackTop;
        Scr_AddScriptValueRef(inst, &result);
        Scr_ClearArgs(inst);
        return result;
    }
    ScriptValue CallInts(Label function, int32_t a, int32_t b)
    {
        return Call(function, 2, [&] {
            Scr_PushInt(b, inst);
            Scr_PushInt(a, inst);
        });
    }

    ScriptAssembler as;
};

// The operators with handlers of their own, and what each gives on two
// ints: arithmetic wraps at 32 bits, comparisons give 0 or 1.
struct IntOperator
{
    uint8_t opcode;
    const char *name;
    int32_t (*reference)(int64_t x, int64_t y);
};

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

const IntOperator INT_OPERATORS[] = {
    {OP_Add, "+", [](int64_t x, int64_t y) { return Wrap(x + y); }},
    {OP_Subtract, "-", [](int64_t x, int64_t y) { return Wrap(x - y); }},
    {OP_Multiply, "*", [](int64_t x, int64_t y) { return Wrap(x * y); }},
    {OP_Equal, "==", [](int64_t x, int64_t y) { return static_cast<int32_t>(x == y); }},
    {OP_NotEqual, "!=", [](int64_t x, int64_t y) { return static_cast<int32_t>(x != y); }},
    {OP_Less, "<", [](int64_t x, int64_t y) { return static_cast<int32_t>(x < y); }},
    {OP_Greater, ">", [](int64_t x, int64_t y) { return static_cast<int32_t>(x > y); }},
    {OP_LessEqual, "<=", [](int64_t x, int64_t y) { return static_cast<int32_t>(x <= y); }},
    {OP_GreaterEqual, ">=", [](int64_t x, int64_t y) { return static_cast<int32_t>(x >= y); }},
};

bool IsComparison(uint8_t opcode) { return opcode >= OP_Equal && opcode <= OP_GreaterEqual; }

TEST_F(VmStraightTest, IntOperatorsAndTheJumpsThatReadThemMatchAReference)
{
    // For each operator: value(a, b) = a op b; ifFalse(a, b) and ifTrue(a, b)
    // return 10 + (a op b) through a conditional jump on the comparison.
    struct Functions
    {
        Label value, ifFalse, ifTrue;
    };
    std::vector<Functions> functions;
    for (const IntOperator &op : INT_OPERATORS)
    {
        Functions f{as.NewLabel(), as.NewLabel(), as.NewLabel()};
        as.Bind(f.value);
        as.Params({N_A, N_B}).Op(OP_PushLocal1).Op(OP_PushLocal0).Op(op.opcode).Op(OP_ReturnValue);
        for (const bool onTrue : {false, true})
        {
            const Label taken = as.NewLabel();
            as.Bind(onTrue ? f.ifTrue : f.ifFalse);
            as.Params({N_A, N_B}).Op(OP_PushLocal1).Op(OP_PushLocal0).Op(op.opcode);
            as.Op(onTrue ? OP_JumpIfTrue : OP_JumpIfFalse).Forward16(taken);
            as.Op(OP_PushIntU8).U8(onTrue ? 10 : 11).Op(OP_ReturnValue);
            as.Bind(taken);
            as.Op(OP_PushIntU8).U8(onTrue ? 11 : 10).Op(OP_ReturnValue);
        }
        functions.push_back(f);
    }
    Load();

    const int32_t edges[] = {INT_MIN, INT_MIN + 1, -65536, -2, -1, 0, 1, 2, 65535, INT_MAX - 1, INT_MAX};
    std::vector<std::pair<int32_t, int32_t>> operands;
    for (int32_t a : edges)
        for (int32_t b : edges)
            operands.emplace_back(a, b);
    std::mt19937 random(84);
    for (int k = 0; k < 400; k++)
    {
        const int32_t a = static_cast<int32_t>(random());
        // Every fourth pair equal, every fourth a neighbour.
        const int32_t b = k % 4 == 0 ? a : k % 4 == 1 ? Wrap(int64_t{a} + 1) : static_cast<int32_t>(random());
        operands.emplace_back(a, b);
    }
    for (size_t o = 0; o < std::size(INT_OPERATORS); o++)
    {
        const IntOperator &op = INT_OPERATORS[o];
        for (const auto &[a, b] : operands)
        {
            const int32_t expected = op.reference(a, b);
            const ScriptValue value = CallInts(functions[o].value, a, b);
            ASSERT_EQ(value.type, VAR_INT) << a << " " << op.name << " " << b;
            ASSERT_EQ(value.u.intValue, expected) << a << " " << op.name << " " << b;
            if (!IsComparison(op.opcode))
                continue;
            for (Label jump : {functions[o].ifFalse, functions[o].ifTrue})
            {
                const ScriptValue branch = CallInts(jump, a, b);
                ASSERT_EQ(branch.type, VAR_INT);
                ASSERT_EQ(branch.u.intValue, 10 + expected) << a << " " << op.name << " " << b;
            }
        }
    }

    // An operand that is not an int takes the operators' shared path: a
    // float operand gives a float sum and a comparison of the values.
    const ScriptValue sum = Call(functions[0].value, 2, [&] {
        Scr_PushFloat(0.5f, inst);
        Scr_PushInt(2, inst);
    });
    ASSERT_EQ(sum.type, VAR_FLOAT);
    EXPECT_EQ(sum.u.floatValue, 2.5f);
    const size_t less = 5;
    ASSERT_EQ(INT_OPERATORS[less].opcode, OP_Less);
    for (const bool jump : {false, true})
    {
        const ScriptValue compared = Call(jump ? functions[less].ifFalse : functions[less].value, 2, [&] {
            Scr_PushFloat(2.5f, inst);
            Scr_PushInt(2, inst);
        });
        ASSERT_EQ(compared.type, VAR_INT);
        EXPECT_EQ(compared.u.intValue, jump ? 11 : 1);
    }
    EXPECT_EQ(scr_vm[inst].callDepth, 0);
}

TEST_F(VmStraightTest, CallsCountTheirSelfAndReleaseItWhenOnlyTheCallHeldIt)
{
    // chain(d): d > 0 calls chain(d - 1) on the same self; returns 5.
    const Label chain = as.NewLabel();
    const Label bottom = as.NewLabel();
    as.Bind(chain);
    as.Params({N_A}).Op(OP_PushLocal0).Op(OP_PushIntZero).Op(OP_Greater).Op(OP_JumpIfFalse).Forward16(bottom);
    as.Op(OP_PushArgMark).Op(OP_PushLocal0).Op(OP_PushIntU8).U8(1).Op(OP_Subtract).Op(OP_CallScript).CodePos(chain);
    as.Op(OP_Pop);
    as.Bind(bottom);
    as.Op(OP_PushIntU8).U8(5).Op(OP_ReturnValue);
    // onNewArray(): [] chain(2), so that only the calls hold the array.
    const Label onNewArray = as.NewLabel();
    as.Bind(onNewArray);
    as.Params({}).Op(OP_PushArgMark).Op(OP_PushIntU8).U8(2).Op(OP_PushNewArray);
    as.Op(OP_CallScriptMethod).CodePos(chain).Op(OP_ReturnValue);
    Load();

    const uint32_t freeObjects = Scr_FreeObjectCount(inst);
    const uint32_t freeChildren = Scr_FreeChildCount(inst);
    const ScriptValue result = Call(onNewArray, 0, [] {});
    EXPECT_EQ(result.type, VAR_INT);
    EXPECT_EQ(result.u.intValue, 5);
    EXPECT_EQ(Scr_FreeObjectCount(inst), freeObjects) << "the array went with the last call";
    EXPECT_EQ(Scr_FreeChildCount(inst), freeChildren);

    // Each call of the chain takes one reference to its self: the highest
    // count of the level object that still lets the chain run falls by one
    // for each call more.  The one above it raises.
    const uint32_t level = scr_instance[inst].levelObject;
    int highest[3] = {};
    for (int depth = 0; depth < 3; depth++)
    {
        for (uint32_t count = VAR_MAX_REFCOUNT - 8; count <= VAR_MAX_REFCOUNT; count++)
        {
            ScriptVariable &record = Var_Object(inst, level);
            const uint32_t before = record.value;
            record.value = (before & ~0xFFFFu) | count;
            CapturedError error;
            ScrTest_Prints(
                [&] { error = Test_CaptureError([&] { Call(chain, 1, [&] { Scr_PushInt(depth, inst); }); }); });
            if (error.message.empty())
            {
                EXPECT_EQ(Scr_ObjectRefCount(inst, level), count) << "every reference came back";
                record.value = before;
                highest[depth] = static_cast<int>(count);
                continue;
            }
            EXPECT_NE(error.message.find("exceeded maximum number of script object references"), std::string::npos)
                << error.message;
            ScrTest_ResetInstance(inst);
            Reset();
            Load();
            break;
        }
    }
    EXPECT_EQ(highest[0] - highest[1], 1);
    EXPECT_EQ(highest[1] - highest[2], 1);
}
}  // namespace
