// The interpreter on assembled byte code: calls, threads, built-ins, waits,
// notifies, end conditions, the loop guard, runtime errors and the limits.
#include "tests/script/scr_test_support.h"

#include "script/scr_opcodes.h"
#include "tests/support/error_capture.h"
#include "tests/support/script_assembler.h"
#include "universal/dvar.h"

#include <string>

namespace
{
using Label = ScriptAssembler::Label;

// Field and local names (canonical ids) used by the programs below.
constexpr uint16_t N_A = 1;
constexpr uint16_t N_B = 2;
// These ids stay clear of the local ids 1 and 2, so a program cannot mistake a level field for one
// of its locals. The programs report through these fields and the tests read them back with
// LevelField. A field no script has stored yet reads as VAR_UNDEFINED, which the tests use as
// proof that a piece of script did not run.
constexpr uint16_t F_RESULT = 10;
constexpr uint16_t F_OTHER = 11;
constexpr uint16_t F_ORDER = 12;

// A test assembles its functions into as, calls Load, and only then runs them: Call gives a
// function's result at once, Start begins a thread whose effects are read from level fields, often
// after some Scr_RunFrame calls. Strings are interned while assembling, because their ids are
// written into the byte code as 16-bit operands.
class VmTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        scr_vm[inst].callDepth = 0;
        Scr_CreateLevelObjects(inst);
        // Threads on entities and entity objects need the class tables. Rebuild has to repeat this
        // loop, or a test that uses entities after an error would run without them.
        for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
            Scr_CreateClassObjects(inst, c);
    }

    void TearDown() override
    {
        // Tests that drive the clock leave it under test control when they end, and the built-ins
        // they register sit in a global table that outlives the fixture. Both are put back here,
        // so that the next test neither inherits a moved clock nor calls a lambda of this one.
        TestClock_Release();
        for (auto &builtin : scr_builtins[inst])
            builtin = ScriptBuiltin{};
        ScriptTest::TearDown();
    }

    // Must follow the last emitted instruction, and as.Offset is used only after it. The instance
    // gets plain pointers to the start and the end of the code, against which positions are
    // measured. Rebuild calls this again on the same assembler, so one program can be run, fail,
    // and be run once more within a test.
    void Load()
    {
        const uint8_t *code = as.Finish();
        scr_instance[inst].programStart = reinterpret_cast<const char *>(code);
        scr_instance[inst].programEnd = reinterpret_cast<const char *>(code + as.Size());
    }

    // Calls a function on the level object with int arguments (first
    // argument first) and returns its result.
    ScriptValue Call(Label function, std::initializer_list<int> args = {})
    {
        std::vector<int> list(args);
        // The stack is filled last argument first, which leaves the first argument on top. For
        // f(6, 7) the pushes are 7, then 6.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            Scr_PushInt(*it, inst);
        Scr_CallLevelFunction(inst, as.Offset(function), static_cast<int>(list.size()));
        const ScriptValue result = *scr_vm[inst].stackTop;
        // The copy needs a reference of its own before Scr_ClearArgs drops the one the stack
        // holds, or a returned string or array could be gone by the time the test looks at it. In
        // return, a caller that gets such a value has to release it with Scr_ReleaseScriptValue,
        // as the string and array tests do. Ints need nothing.
        Scr_AddScriptValueRef(inst, &result);
        Scr_ClearArgs(inst);
        return result;
    }

    // The handle returned for a new thread keeps a removed-thread object alive even when the
    // thread has already ended. Releasing it at once lets the tests compare free object counts
    // without a stray object for each started thread.
    void Start(Label function) { Scr_ReleaseThreadHandle(Scr_StartLevelThread(inst, as.Offset(function), 0), inst); }

    ScriptValue LevelField(uint16_t name) { return Scr_ReadField(inst, scr_instance[inst].levelObject, name); }

    // Runs work with developer on, so that a runtime error is printed and
    // ends the map; returns the raised message (prints in printed_).  The
    // instance is rebuilt afterwards, as the map's end would.
    template <class F>
    std::string DeveloperError(F &&work)
    {
        // Both flags are set again on each use, because the rebuild at the end brings the instance
        // back to its state without developer. Tests rely on that: after this call they go on with
        // runs that are expected to survive their errors.
        scr_instance[inst].reportFlag = 1;
        scr_vm[inst].developer = 1;
        // The message stays empty when work raises nothing, so comparing the result with
        // Raised(...) also fails if the expected error never came.
        CapturedError error;
        printed_ = ScrTest_Prints([&] { error = Test_CaptureError(work); });
        Rebuild();
        return error.message;
    }

    // Repeats the steps of SetUp on a reset instance and then loads the program again, since the
    // reset instance needs its code pointers. Level fields, waiting threads and records taken by a
    // test are gone afterwards. The built-ins stay registered, so a program that calls them can be
    // run again directly.
    void Rebuild()
    {
        ScrTest_ResetInstance(inst);
        scr_vm[inst].callDepth = 0;
        Scr_CreateLevelObjects(inst);
        for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
            Scr_CreateClassObjects(inst, c);
        Load();
    }

    // The text carried by the raised error, which differs from what is printed: the printed report
    // has its own frame of asterisks and adds code positions. Tests compare this one with error
    // messages and search printed_ for the other.
    static std::string Raised(const std::string &message)
    {
        return "\025script runtime error\n(see console for details)\n" + message;
    }

    // Holds the prints of the latest DeveloperError call only; each call overwrites it, so it has
    // to be examined before the next one.
    std::string printed_;

    // level.<name> = <int>
    void StoreLevelInt(uint16_t name, uint8_t value) { as.Op(OP_PushIntU8).U8(value).Op(OP_StoreLevelField).U16(name); }

    // A function: <on> waittill(<name>); level.<field> = <value>, where on is
    // OP_PushSelf or OP_PushLevel.
    Label WaitThenStore(uint8_t on, uint16_t name, uint16_t field, uint8_t value)
    {
        const Label l = as.NewLabel();
        as.Bind(l);
        // The name goes on the stack first and the object second, then OP_WaitNotify suspends the
        // thread. After the wake-up the notify's arguments lie above the frame mark, and
        // OP_DropToFrameMark removes those the function did not take. The code after it therefore
        // starts from an empty frame, whatever the notify sent.
        as.Params({}).Op(OP_PushString).U16(name).Op(on).Op(OP_WaitNotify).Op(OP_DropToFrameMark);
        StoreLevelInt(field, value);
        as.Op(OP_EndFunction);
        return l;
    }

    // A function: level waittill(<name>); level.order = level.order * 10 + k;
    // once, or for ever when looping.
    Label OrderWaiter(uint16_t name, uint8_t k, bool looping)
    {
        const Label l = as.NewLabel();
        as.Bind(l);
        as.Params({});
        const Label top = as.NewLabel();
        // The label is bound after the parameter prologue, so a looping waiter jumps back to its
        // wait without running the prologue again. It registers anew on each round, which is why
        // the order of its registration can change from one round to the next.
        if (looping)
            as.Bind(top);
        as.Op(OP_PushString).U16(name).Op(OP_PushLevel).Op(OP_WaitNotify).Op(OP_DropToFrameMark);
        // Appends one decimal digit, so the number spells the order in which waiters resumed, the
        // first one leftmost. From 0, waiter 3 gives 0 * 10 + 3 = 3 and waiter 1 then gives 3 * 10
        // + 1 = 31. This works for digits 1 to 9 and needs an int in the field to start with.
        as.Op(OP_PushLevelField).U16(F_ORDER).Op(OP_PushIntU8).U8(10).Op(OP_Multiply).Op(OP_PushIntU8).U8(k);
        as.Op(OP_Add).Op(OP_StoreLevelField).U16(F_ORDER);
        if (looping)
            as.Op(OP_JumpBack).Back16(top);
        else
            as.Op(OP_EndFunction);
        return l;
    }

    // A function: level.order = 0; level notify(<name>).
    Label OrderNotifier(uint16_t name)
    {
        const Label l = as.NewLabel();
        as.Bind(l);
        as.Params({});
        // The zero has to be stored before the notify, as the waiters multiply the field. It also
        // clears the digits of an earlier round when the same notifier is started twice.
        StoreLevelInt(F_ORDER, 0);
        as.Op(OP_PushNotifyMark).Op(OP_PushString).U16(name).Op(OP_PushLevel).Op(OP_Notify).Op(OP_EndFunction);
        return l;
    }

    // A function: level endon(<name>); wait 1; level.<field> = <value>.
    Label EndOnThenStore(uint16_t name, uint16_t field, uint8_t value)
    {
        const Label l = as.NewLabel();
        as.Bind(l);
        // The wait lasts 60 ticks on this instance. A test that wants to show that the end
        // condition worked has to run more frames than that, usually 70, since before then the
        // field would be undefined in any case.
        as.Params({}).Op(OP_PushString).U16(name).Op(OP_PushLevel).Op(OP_EndOn).Op(OP_PushIntU8).U8(1).Op(OP_Wait);
        StoreLevelInt(field, value);
        as.Op(OP_EndFunction);
        return l;
    }

    // Kept in the fixture rather than in the test body, because the instance points at the
    // assembled code for as long as the test runs and Rebuild loads it again.
    ScriptAssembler as;
};

// A value of any other type becomes a number no test produces, so a wrong type shows up as an
// ordinary mismatch in EXPECT_EQ. Some tests also compare with -999999 directly to state that a
// field has not been written yet.
int32_t IntOf(const ScriptValue &v) { return v.type == VAR_INT ? v.u.intValue : -999999; }

TEST_F(VmTest, CallsRecursionAndIntegerEncodings)
{
    // f(a, b) = a * b + 1
    const Label f = as.NewLabel();
    as.Bind(f);
    // Locals are numbered from the newest back: with parameters a and b, b is local 0 and a is
    // local 1. Declaring another local later moves both up by one. Here 6 * 7 + 1 gives 43.
    as.Params({N_A, N_B}).Op(OP_PushLocal1).Op(OP_PushLocal0).Op(OP_Multiply).Op(OP_PushIntU8).U8(1).Op(OP_Add);
    as.Op(OP_ReturnValue);
    // fib(n)
    const Label fib = as.NewLabel();
    const Label recurse = as.NewLabel();
    as.Bind(fib);
    // For n below 2 the jump is not taken and n itself is returned; otherwise control goes on at
    // recurse.
    as.Params({N_A}).Op(OP_PushLocal0).Op(OP_PushIntU8).U8(2).Op(OP_Less).Op(OP_JumpIfFalse).Forward16(recurse);
    as.Op(OP_PushLocal0).Op(OP_ReturnValue);
    as.Bind(recurse);
    as.Op(OP_PushArgMark).Op(OP_PushLocal0).Op(OP_PushIntU8).U8(1).Op(OP_Subtract).Op(OP_CallScript).CodePos(fib);
    // The result of fib(n - 1) is still on the stack while this call is prepared. The mark pushed
    // before the argument separates the two, so the callee takes one argument and leaves the
    // earlier result for the addition.
    as.Op(OP_PushArgMark).Op(OP_PushLocal0).Op(OP_PushIntU8).U8(2).Op(OP_Subtract).Op(OP_CallScript).CodePos(fib);
    as.Op(OP_Add).Op(OP_ReturnValue);
    // Integer pushes and an undefined opcode byte.
    const Label ints = as.NewLabel();
    as.Bind(ints);
    // The byte 0xff does nothing and the next instruction follows it directly. The negative pushes
    // store a magnitude: 0 stays 0 and 65535 becomes -65535. Adding 100000 gives 34465, which only
    // comes out if each operand was read with its full width.
    as.Params({}).Op(0xff).Op(OP_PushIntNegU8).U8(0).Op(OP_PushIntNegU16).U16(65535).Op(OP_Add);
    as.Op(OP_PushInt32).I32(100000).Op(OP_Add).Op(OP_ReturnValue);
    // Fewer arguments than parameters leave the rest undefined.
    const Label missing = as.NewLabel();
    as.Bind(missing);
    // The call passes 1 for a, and local 0 is b, so the value returned is the one that got no
    // argument.
    as.Params({N_A, N_B}).Op(OP_PushLocal0).Op(OP_ReturnValue);
    Load();

    EXPECT_EQ(IntOf(Call(f, {6, 7})), 43);
    // The calls nest twenty deep, from fib(20) down to fib(1), which stays below the call depth
    // that StacksAreBounded runs into.
    EXPECT_EQ(IntOf(Call(fib, {20})), 6765);
    EXPECT_EQ(IntOf(Call(ints)), 100000 - 65535);
    EXPECT_EQ(Call(missing, {1}).type, VAR_UNDEFINED);
    EXPECT_EQ(scr_vm[inst].callDepth, 0);
    // An empty stack has its top at entry 0. This is checked after many tests' calls, because a
    // value left behind would not change any result but would move the top a little further with
    // each call.
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]) << "every value went";
}

TEST_F(VmTest, BuiltinsTakeArgumentsAndAnErrorGivesUndefined)
{
    // Built-ins are plain function pointers, so the lambdas cannot capture anything. What they
    // report has to go through a static variable, and they name TEST_INSTANCE instead of the
    // fixture's inst.
    static int entnumSeen = -1;
    scr_builtins[inst][5].function = [] {
        int sum = 0;
        for (int i = 0; i < Scr_ArgCount(TEST_INSTANCE); i++)
            sum += Scr_ArgInt(i, TEST_INSTANCE);
        Scr_PushInt(sum, TEST_INSTANCE);
    };
    // Asks for the fourth argument of a call that has one. Indices count from 0 in the code and
    // from 1 in the message, so index 3 is reported as parameter 4.
    scr_builtins[inst][6].function = [] { Scr_PushInt(Scr_ArgInt(3, TEST_INSTANCE), TEST_INSTANCE); };
    // The reference packs the entity's number into the low 16 bits and its class above them.
    // Entity 5 of class 1 with the argument 2 gives 1 * 100 + 2 = 102, and entnumSeen receives 5.
    scr_builtins[inst][7].method = [](uint32_t entref, int) {
        entnumSeen = static_cast<int>(entref & 0xFFFF);
        Scr_PushInt(static_cast<int>(entref >> 16) * 100 + Scr_ArgInt(0, TEST_INSTANCE), TEST_INSTANCE);
    };
    const Label sum = as.NewLabel();
    as.Bind(sum);
    as.Params({}).Op(OP_PushIntU8).U8(3).Op(OP_PushIntU8).U8(4).Op(0x40).U16(5).Op(OP_ReturnValue);
    const Label bad = as.NewLabel();
    as.Bind(bad);
    // The failing call's value is stored in the level field and then 9 is returned. That shows
    // both what the call left on the stack and that the following instructions still ran with the
    // stack in order.
    as.Params({}).Op(OP_PushIntU8).U8(1).Op(0x3f).U16(6).Op(OP_StoreLevelField).U16(F_RESULT);
    as.Op(OP_PushIntU8).U8(9).Op(OP_ReturnValue);
    const Label method = as.NewLabel();
    as.Bind(method);
    as.Params({}).Op(OP_PushIntU8).U8(2).Op(OP_DebugPushEntity).U32(1).U32(5).Op(0x46).U16(7).Op(OP_ReturnValue);
    const Label notEntity = as.NewLabel();
    as.Bind(notEntity);
    // The level object is a struct, not an entity, so the method call fails and leaves undefined.
    // Adding 8 to that gives undefined again, which is what the function returns without
    // developer.
    as.Params({}).Op(OP_PushIntU8).U8(2).Op(OP_PushLevel).Op(0x46).U16(7).Op(OP_PushIntU8).U8(8).Op(OP_Add);
    as.Op(OP_ReturnValue);
    Load();
    // The script pushes this entity by class and number. OP_DebugPushEntity does not create a
    // missing object but raises "unknown object", so it has to exist before the call.
    Scr_EntityObject(inst, 5, 1, 0);

    EXPECT_EQ(IntOf(Call(sum)), 7);
    scr_instance[inst].reportFlag = 1;
    EXPECT_EQ(IntOf(Call(bad)), 9) << "the thread goes on";
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED) << "the built-in's result is undefined";
    EXPECT_EQ(IntOf(Call(method)), 102);
    EXPECT_EQ(entnumSeen, 5);
    EXPECT_EQ(Call(notEntity).type, VAR_UNDEFINED);
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
    EXPECT_EQ(DeveloperError([&] { Call(bad); }), Raised("parameter 4 does not exist"));
    Scr_EntityObject(inst, 5, 1, 0);
    EXPECT_EQ(DeveloperError([&] { Call(notEntity); }), Raised("struct is not an entity"));
}

TEST_F(VmTest, TheFurtherRaisesCarryTheirTextOrKeepTheFirstMessageWhileLoading)
{
    // An error with an extra text replaces the pending message and reports
    // both; a load error while the level loads keeps the first message.
    scr_builtins[inst][5].function = [] {
        // Both built-ins first leave a pending message and then raise another one. Which of the
        // two reaches the error tells the raises apart: "stale" must be replaced, "first" must
        // survive.
        Scr_SetPendingError(TEST_INSTANCE, "stale");
        Scr_RaiseErrorWithText("bad anim", "in tree \"dog\"", TEST_INSTANCE);
    };
    scr_builtins[inst][6].function = [] {
        Scr_SetPendingError(TEST_INSTANCE, "first");
        Scr_RaiseLoadError("second", TEST_INSTANCE);
    };
    const Label withText = as.NewLabel();
    as.Bind(withText);
    as.Params({}).Op(0x3f).U16(5).Op(OP_PushIntU8).U8(1).Op(OP_ReturnValue);
    const Label loading = as.NewLabel();
    as.Bind(loading);
    as.Params({}).Op(0x3f).U16(6).Op(OP_PushIntU8).U8(1).Op(OP_ReturnValue);
    Load();
    EXPECT_EQ(DeveloperError([&] { Call(withText); }), Raised("bad anim\nin tree \"dog\""));
    // The printed header carries the message and then a colon before the code position, while the
    // extra text is joined to the raised message on a line of its own. The search ends at the
    // colon, so it does not depend on where the call lies in the program.
    EXPECT_NE(printed_.find("script runtime error *******\nbad anim: "), std::string::npos) << printed_;
    EXPECT_EQ(DeveloperError([&] {
                  // Set inside the run so that it holds exactly while the built-in raises. Without
                  // it this would not be a load error during loading, which is the case where the
                  // first message wins.
                  scr_instance[inst].levelLoading = 1;
                  Call(loading);
              }),
              Raised("first"));
    scr_instance[inst].levelLoading = 0;

    // The stack's top goes back to its first entry.
    Scr_PushInt(4, inst);
    // An int is enough as the entry to drop, since it holds no reference that would be lost with
    // it.
    Scr_ResetStackTop(inst);
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
}

TEST_F(VmTest, RuntimeErrorsReportTheCallChainAndTheThreadGoesOn)
{
    const Label g = as.NewLabel();
    const Label f = as.NewLabel();
    const Label main = as.NewLabel();
    as.Bind(g);
    // Pushes 1 and 0 and divides. The fault lies two script calls below main, so the report has a
    // chain to show.
    as.Params({}).Op(OP_PushIntU8).U8(1).Op(OP_PushIntZero).Op(OP_Divide).Op(OP_ReturnValue);
    as.Bind(f);
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(g).Op(OP_ReturnValue);
    as.Bind(main);
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(f).Op(OP_PushIntU8).U8(5).Op(OP_Add).Op(OP_ReturnValue);
    Load();
    // Developer off: the report goes to the log only and the thread goes on
    // with the substitute value.
    scr_instance[inst].reportFlag = 1;
    ScriptValue result = Call(main);
    // The substitute for the failed division is a float zero, so main's addition gives a float:
    // 0.0 + 5 = 5.0. This is why the result is compared as floatValue and not through IntOf.
    ASSERT_EQ(result.type, VAR_FLOAT) << "0 (the substitute) + 5";
    EXPECT_EQ(result.u.floatValue, 5.0f);
    scr_instance[inst].reportFlag = 0;
    // With the report flag off the same run prints nothing, yet the substitute value and the
    // result stay the same. The flag decides only about the output.
    EXPECT_EQ(ScrTest_Prints([&] { result = Call(main); }), "");
    EXPECT_EQ(result.u.floatValue, 5.0f);

    // Developer on: the report shows the chain and ends the map.
    EXPECT_EQ(DeveloperError([&] { Call(main); }), Raised("divide by 0"));
    // Positions are printed as offsets from the start of the program, so g's own offset is added
    // to the five bytes into g at which the division is reported.
    const std::string at = [&](int offset) { return "@ " + std::to_string(offset) + "\n"; }(as.Offset(g) + 5);
    EXPECT_NE(printed_.find("\n******* script runtime error *******\ndivide by 0: " + at), std::string::npos)
        << printed_;
    // The chain has one "called from" line for each script call above the fault: g called from f,
    // and f called from main. The outermost frame appears under "started from" instead, so the
    // count is 2 and not 3.
    size_t calledFrom = 0;
    for (size_t p = printed_.find("called from:\n"); p != std::string::npos; p = printed_.find("called from:\n", p + 1))
        calledFrom++;
    EXPECT_EQ(calledFrom, 2u) << printed_;
    EXPECT_NE(printed_.find("started from:\n"), std::string::npos);
    EXPECT_NE(printed_.find("************************************\n"), std::string::npos);
}

TEST_F(VmTest, AnErrorInsideATightLoopIsSkippedEachTimeAndTheLoopGoesOn)
{
    // i = 0; while (i < 5) { s = i / 0; i++; } return i;
    constexpr uint16_t I = N_A, S = N_B;
    const Label loop = as.NewLabel();
    const Label top = as.NewLabel();
    const Label done = as.NewLabel();
    as.Bind(loop);
    as.Params({}).Op(OP_DeclareLocal).U16(I).Op(OP_DeclareLocal).U16(S);
    as.Op(OP_PushIntZero).Op(OP_StoreLocal).U8(1);
    as.Bind(top);
    as.Op(OP_PushLocal1).Op(OP_PushIntU8).U8(5).Op(OP_Less).Op(OP_JumpIfFalse).Forward16(done);
    as.Op(OP_PushLocal1).Op(OP_PushIntZero).Op(OP_Divide).Op(OP_StoreLocal0);
    // A step on a local takes three instructions: select the local, change it, store it back. It
    // comes after the faulting statement in the body, so i reaches 5 only if each error lets the
    // rest of the iteration run; a loop cut short by the error would return less.
    as.Op(OP_SelectLocal).U8(1).Op(OP_Increment).Op(OP_Store).Op(OP_JumpBack).Back16(top);
    as.Bind(done);
    as.Op(OP_PushLocal1).Op(OP_ReturnValue);
    Load();
    EXPECT_EQ(IntOf(Call(loop)), 5) << "each faulting division is skipped and the loop runs on";
    EXPECT_EQ(scr_vm[inst].callDepth, 0);
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]) << "every value went";
}

TEST_F(VmTest, ThreadsReturnAtOnceOrLeaveUndefinedWhenTheyWait)
{
    const Label quick = as.NewLabel();
    as.Bind(quick);
    as.Params({N_A}).Op(OP_PushLocal0).Op(OP_ReturnValue);
    const Label slow = as.NewLabel();
    as.Bind(slow);
    as.Params({N_A}).Op(OP_PushFloat).F32(0.05f).Op(OP_Wait);
    as.Op(OP_PushLocal0).Op(OP_StoreLevelField).U16(F_RESULT).Op(OP_EndFunction);
    const Label main = as.NewLabel();
    as.Bind(main);
    // The last operand of OP_StartThread is the number of arguments on the stack. The value of
    // quick's thread stays on the stack beneath the second start, whose value is stored in
    // level.other, and main finally returns the 5 left below.
    as.Params({}).Op(OP_PushIntU8).U8(5).Op(OP_StartThread).CodePos(quick).U32(1);
    // The thread is suspended in its wait when control comes back, so there is no return value yet
    // and the starter gets undefined.
    as.Op(OP_PushIntU8).U8(8).Op(OP_StartThread).CodePos(slow).U32(1).Op(OP_StoreLevelField).U16(F_OTHER);
    as.Op(OP_ReturnValue);
    Load();

    EXPECT_EQ(IntOf(Call(main)), 5);
    EXPECT_EQ(LevelField(F_OTHER).type, VAR_UNDEFINED);
    // 0.05 s is 3 ticks at 60 a second.
    for (int frame = 0; frame < 3; frame++)
    {
        Scr_RunFrame(inst);
        EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED) << frame;
    }
    Scr_RunFrame(inst);
    EXPECT_EQ(IntOf(LevelField(F_RESULT)), 8);

    // A started thread that ended at once: the handle names a removed thread.
    const uint32_t handle = Scr_StartLevelThread(inst, as.Offset(quick), 0);
    EXPECT_EQ(Scr_ObjectType(inst, handle), VAR_REMOVED_THREAD);
    Scr_ReleaseThreadHandle(handle, inst);
    // With the thread gone, the handle was the last thing holding the object, so releasing it
    // frees the record.
    EXPECT_TRUE(Scr_IsFreeObject(inst, handle));
}

TEST_F(VmTest, WaitTicksAndTheirLimits)
{
    // The callback emits only the instruction that pushes the duration, so the programs differ in
    // nothing but the value and type given to OP_Wait.
    auto waitThread = [&](auto push) {
        const Label l = as.NewLabel();
        as.Bind(l);
        as.Params({});
        push();
        as.Op(OP_Wait).Op(OP_EndFunction);
        return l;
    };
    const Label one = waitThread([&] { as.Op(OP_PushIntU8).U8(1); });
    const Label small = waitThread([&] { as.Op(OP_PushFloat).F32(0.001f); });
    const Label zero = waitThread([&] { as.Op(OP_PushFloat).F32(-0.0f); });
    // The two values lie on either side of the limit. 279620 s is 279620 * 60 = 16777200 ticks,
    // which still fits into the 24-bit time (at most 16777215), while 279621 s would be 16777260.
    const Label longest = waitThread([&] { as.Op(OP_PushInt32).I32(279620); });
    const Label tooLong = waitThread([&] { as.Op(OP_PushInt32).I32(279621); });
    const Label negative = waitThread([&] { as.Op(OP_PushIntNegU8).U8(1); });
    const Label negativeFloat = waitThread([&] { as.Op(OP_PushFloat).F32(-0.5f); });
    const Label text = waitThread([&] { as.Op(OP_PushString).U16(Scr_InternString("x", 0, inst)); });
    Load();
    auto wakeTimes = [&] {
        // Threads waiting for a time sit in the time array under the tick at which they wake. The
        // walk goes from the newest entry to the oldest, so the list comes out in the reverse of
        // the order in which the ticks were first used.
        std::vector<uint32_t> times;
        for (uint32_t v = Scr_NewestChild(inst, scr_instance[inst].timeArray); v; v = Scr_OlderSibling(inst, v))
            times.push_back(Scr_ChildName(inst, v));
        return times;
    };
    // No frame has run yet, so the time is 0 and each wake tick equals the length of the wait.
    // Running a frame first would shift the numbers and let the shortest waits finish.
    Start(one);
    Start(small);
    Start(zero);
    Start(longest);
    EXPECT_EQ(wakeTimes(), (std::vector<uint32_t>{16777200, 0, 1, 60}))
        << "1 s is 60 ticks; a tiny non-zero wait is one tick; -0 is no wait";
    const struct
    {
        Label thread;
        const char *message;
    } errors[] = {{tooLong, "wait is too long"},
                  {negative, "negative wait is not allowed"},
                  {negativeFloat, "negative wait is not allowed"},
                  {text, "type string is not a float"}};
    for (const auto &e : errors)
    {
        Start(e.thread);  // reported, the wait skipped, the thread ended
        // The four valid waits are still the only entries: a rejected wait must neither add a tick
        // to the array nor disturb those that are there.
        EXPECT_EQ(wakeTimes().size(), 4u);
    }
    for (const auto &e : errors)
        EXPECT_EQ(DeveloperError([&] { Start(e.thread); }), Raised(e.message));
}

TEST_F(VmTest, NotifiesWakeWaitersInOrderWithTheirArguments)
{
    const ScriptString go = Scr_InternString("go", 0, inst);
    // waiter k: waittill("go", a, b); level.result = a; level.other = b;
    //           level.order = level.order * 10 + k
    auto waiter = [&](uint8_t k) {
        const Label l = as.NewLabel();
        as.Bind(l);
        as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_DeclareLocal).U16(N_B);
        as.Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_WaitNotify);
        // The first argument goes to local 1, which is a, and the second to local 0, which is b.
        // Arguments are taken one at a time from the top, so the order of the two instructions
        // matters. What is left above the frame mark, here the third argument, is dropped.
        as.Op(OP_TakeNotifyArg).U8(1).Op(OP_TakeNotifyArg).U8(0).Op(OP_DropToFrameMark);
        as.Op(OP_PushLocal1).Op(OP_StoreLevelField).U16(F_RESULT);
        as.Op(OP_PushLocal0).Op(OP_StoreLevelField).U16(F_OTHER);
        as.Op(OP_PushLevelField).U16(F_ORDER).Op(OP_PushIntU8).U8(10).Op(OP_Multiply).Op(OP_PushIntU8).U8(k);
        as.Op(OP_Add).Op(OP_StoreLevelField).U16(F_ORDER).Op(OP_EndFunction);
        return l;
    };
    const Label first = waiter(1);
    const Label second = waiter(2);
    // notifier: level.order = 0; level notify("go", 1, 2, 3)
    const Label notifier = as.NewLabel();
    as.Bind(notifier);
    as.Params({});
    StoreLevelInt(F_ORDER, 0);
    // The arguments go on the stack last first, above the mark, followed by the name and the
    // object. For notify("go", 1, 2, 3) that is 3, 2, 1, "go", level. The mark tells OP_Notify
    // where this notify's arguments end.
    as.Op(OP_PushNotifyMark).Op(OP_PushIntU8).U8(3).Op(OP_PushIntU8).U8(2).Op(OP_PushIntU8).U8(1);
    as.Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_Notify).Op(OP_EndFunction);
    Load();

    Start(first);
    Start(second);
    Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_ORDER).type, VAR_UNDEFINED) << "nothing wakes without the notify";
    Start(notifier);
    EXPECT_EQ(IntOf(LevelField(F_ORDER)), 0) << "woken threads run in the next pass";
    Scr_RunFrame(inst);
    // Waiter 2 registered last and resumes first: 0 * 10 + 2 = 2. Waiter 1 follows: 2 * 10 + 1 =
    // 21.
    EXPECT_EQ(IntOf(LevelField(F_ORDER)), 21) << "the later registration resumes first";
    EXPECT_EQ(IntOf(LevelField(F_RESULT)), 1);
    EXPECT_EQ(IntOf(LevelField(F_OTHER)), 2) << "the third argument was dropped";
    EXPECT_EQ(Scr_FindChild(inst, scr_instance[inst].levelObject, VAR_NOTIFY_TABLE_NAME), 0u)
        << "the notify table went with its last registration";
}

TEST_F(VmTest, OneNotifyWakesWaitersAndFiresEndConditionsRegisteredBetweenThem)
{
    const ScriptString go = Scr_InternString("go", 0, inst);
    const Label first = OrderWaiter(go, 1, false);
    const Label ender = EndOnThenStore(go, F_RESULT, 1);
    const Label third = OrderWaiter(go, 3, false);
    const Label notifier = OrderNotifier(go);
    Load();

    // The order of the starts is the order of the registrations, with the end condition between
    // the two waiters. The notify has to handle all three kinds of entries in one walk although it
    // removes them as it goes.
    Start(first);
    Start(ender);
    Start(third);
    Scr_RunFrame(inst);
    Start(notifier);
    Scr_RunFrame(inst);
    // Waiter 3 gives 0 * 10 + 3 = 3, then waiter 1 gives 3 * 10 + 1 = 31. The ended thread
    // contributes no digit, and its neighbours on both sides are still reached.
    EXPECT_EQ(IntOf(LevelField(F_ORDER)), 31) << "both waiters woke, the later registration first";
    // Runs past the 60 ticks of ender's wait. Had its function survived the notify, it would have
    // stored 1 by now.
    for (int i = 0; i < 70; i++)
        Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED) << "the end condition ended its function";
    EXPECT_EQ(Scr_FindChild(inst, scr_instance[inst].levelObject, VAR_NOTIFY_TABLE_NAME), 0u);
    EXPECT_EQ(Scr_NewestChild(inst, scr_instance[inst].waitRegistrations), 0u) << "no registration is left";
}

// Waiters of one notify with different selves, in turns, one self also
// waiting on another object and one with an end condition among them: each
// thread's registration goes from its own self's list, the later
// registration resumes first, and the second round leaves the records as
// the first did.
TEST_F(VmTest, WaitersOfOneNotifyWithMixedSelvesLeaveOnlyTheirOwnRegistrations)
{
    const ScriptString go = Scr_InternString("go", 0, inst);
    const ScriptString x = Scr_InternString("x", 0, inst);
    const Label loops[5] = {OrderWaiter(go, 1, true), OrderWaiter(go, 2, true), OrderWaiter(go, 3, true),
                            OrderWaiter(go, 4, true), OrderWaiter(go, 5, true)};
    const Label holder = WaitThenStore(OP_PushSelf, x, F_RESULT, 2);
    const Label ender = EndOnThenStore(go, F_OTHER, 1);
    const Label notifier = OrderNotifier(go);
    Load();
    // Starts the thread with the entity as its self. The loops still wait on the level, so self
    // and the object waited on differ; holder is the one that waits on its self.
    auto onEntity = [&](int entnum, Label function) {
        Scr_ReleaseThreadHandle(Scr_StartEntityThread(inst, entnum, 0, as.Offset(function), 0, 0), inst);
    };
    // Registrations for "go" alternate between the level, entity 3 and entity 4 as self. Entity 3
    // also has the wait for "x" between its two waits for "go", so removing its registrations by
    // self alone, without looking at the thread, would take the wrong one.
    Start(loops[0]);
    onEntity(3, loops[1]);
    onEntity(3, holder);
    onEntity(4, ender);
    onEntity(4, loops[2]);
    Start(loops[3]);
    onEntity(3, loops[4]);
    Scr_RunFrame(inst);

    Start(notifier);
    Scr_RunFrame(inst);
    EXPECT_EQ(IntOf(LevelField(F_ORDER)), 54321) << "the later registration first";
    for (int i = 0; i < 70; i++)
        Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_OTHER).type, VAR_UNDEFINED) << "the end condition ended its function";
    // Counted only now, after the ender is gone and the five loops are waiting again. The second
    // round starts and ends in this same state, so any difference afterwards is a record that was
    // leaked or released twice.
    const uint32_t freeChildren = Scr_FreeChildCount(inst);
    const uint32_t freeObjects = Scr_FreeObjectCount(inst);

    // They registered again newest first: now the oldest resumes first.
    Start(notifier);
    Scr_RunFrame(inst);
    // The first round resumed 5, 4, 3, 2, 1, and each loop registered again in that order. Waiter
    // 1 is therefore the newest registration now and resumes first, which gives 12345.
    EXPECT_EQ(IntOf(LevelField(F_ORDER)), 12345);
    EXPECT_EQ(Scr_FreeChildCount(inst), freeChildren);
    EXPECT_EQ(Scr_FreeObjectCount(inst), freeObjects);

    // Entity 3's wait on itself kept its registration through both rounds.
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED);
    // The engine's notify on entity 3 reaches the one wait for "x". With it gone the entity's
    // notify table has no entry left and is removed as well, which the last check looks for.
    Scr_NotifyEntity(inst, 3, 0, x, 0);
    Scr_RunFrame(inst);
    EXPECT_EQ(IntOf(LevelField(F_RESULT)), 2);
    EXPECT_EQ(Scr_FindChild(inst, Scr_FindEntityObject(inst, 3, 0), VAR_NOTIFY_TABLE_NAME), 0u);
}

TEST_F(VmTest, MatchingWaitsCompareTheFirstArguments)
{
    const ScriptString go = Scr_InternString("go", 0, inst);
    const ScriptString red = Scr_InternString("red", 0, inst);
    const Label waiter = as.NewLabel();
    as.Bind(waiter);
    // The value to match goes on the stack below the name, and the operand of OP_WaitMatch gives
    // how many values are compared, here one.
    as.Params({}).Op(OP_PushString).U16(red).Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_WaitMatch).U8(1);
    as.Op(OP_DropToFrameMark);
    StoreLevelInt(F_RESULT, 1);
    as.Op(OP_EndFunction);
    auto notifier = [&](std::initializer_list<uint16_t> stringArgs) {
        const Label l = as.NewLabel();
        as.Bind(l);
        // The 7 is pushed first and so becomes the last argument. The strings pushed after it come
        // first, so notifier({red}) sends "red", 7.
        as.Params({}).Op(OP_PushNotifyMark).Op(OP_PushIntU8).U8(7);
        for (uint16_t s : stringArgs)
            as.Op(OP_PushString).U16(s);
        as.Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_Notify).Op(OP_EndFunction);
        return l;
    };
    const Label noArgs = as.NewLabel();
    as.Bind(noArgs);
    as.Params({}).Op(OP_PushNotifyMark).Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_Notify).Op(OP_EndFunction);
    const Label blue = notifier({Scr_InternString("blue", 0, inst)});
    const Label matching = notifier({red});
    Load();

    // One waiter stands through three notifies. A notify with no argument and one with "blue" do
    // not match and must leave its registration in place, otherwise the third would have nobody to
    // wake.
    Start(waiter);
    Start(noArgs);
    Start(blue);
    Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED);
    Start(matching);  // "red", 7: extra arguments are not compared
    Scr_RunFrame(inst);
    EXPECT_EQ(IntOf(LevelField(F_RESULT)), 1);
}

TEST_F(VmTest, EndConditionsEndTheFunctionThatRegisteredThem)
{
    const ScriptString stop = Scr_InternString("stop", 0, inst);
    const Label e = EndOnThenStore(stop, F_RESULT, 1);
    // caller(): e(); level.other = 2
    const Label caller = as.NewLabel();
    as.Bind(caller);
    // The result of e is popped because the call is a statement. It is there even when e is ended
    // by its end condition instead of returning: the caller is resumed with a value in that place.
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(e).Op(OP_Pop);
    StoreLevelInt(F_OTHER, 2);
    as.Op(OP_EndFunction);
    // self-stopping: endon("stop"); notify("stop"); level.order = 3
    const Label own = as.NewLabel();
    as.Bind(own);
    // The function notifies the very name it registered as its end. It is the running function
    // that ends here, not a suspended one, so the store below must not be reached even though no
    // wait lies between.
    as.Params({}).Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_EndOn);
    as.Op(OP_PushNotifyMark).Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_Notify);
    StoreLevelInt(F_ORDER, 3);
    as.Op(OP_EndFunction);
    const Label notifier = as.NewLabel();
    as.Bind(notifier);
    as.Params({}).Op(OP_PushNotifyMark).Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_Notify).Op(OP_EndFunction);
    Load();

    Start(caller);
    Scr_RunFrame(inst);
    // e's registration names its proxy, which waits on the level with no stack.
    const uint32_t registered = Scr_NewestChild(inst, scr_instance[inst].waitRegistrations);
    ASSERT_NE(registered, 0u);
    // Goes from the registration to its value, an object with an entry keyed by whatever is
    // waiting. For a thread in a wait that key would be the thread; for an end condition it is the
    // proxy.
    const uint32_t proxy = Scr_ChildObjectKey(inst, Scr_NewestChild(inst, Scr_ChildValue(inst, registered)));
    EXPECT_TRUE(Scr_IsEndConditionProxy(inst, proxy));
    EXPECT_FALSE(Scr_IsEndConditionProxy(inst, scr_instance[inst].levelObject));
    Start(notifier);
    EXPECT_EQ(IntOf(LevelField(F_OTHER)), -999999) << "the caller waits for the next pass";
    Scr_RunFrame(inst);
    EXPECT_EQ(IntOf(LevelField(F_OTHER)), 2) << "the caller went on";
    // Waits out the 60 ticks that e asked for, to show that its wait was cancelled and not merely
    // left behind when the caller resumed.
    for (int i = 0; i < 70; i++)
        Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED) << "the function that registered it ended";
    EXPECT_EQ(Scr_NewestChild(inst, scr_instance[inst].waitRegistrations), 0u);

    Start(own);
    EXPECT_EQ(LevelField(F_ORDER).type, VAR_UNDEFINED) << "ended right after its own notify";
}

TEST_F(VmTest, TheLoopGuardEndsOrWarns)
{
    // Every call of the built-in moves the clock on by a second; the loop
    // would ask it six times.
    static int calls = 0;
    // TearDown releases the clock again, also when an expectation in this test fails.
    TestClock_Now();
    scr_builtins[inst][1].function = [] {
        TestClock_Advance(1000);
        // True for the first five calls and false for the sixth, so the loop would end by itself
        // if the guard did not act. The test therefore cannot hang, and a missing guard shows as
        // level.result being 1 and calls being 6.
        Scr_PushInt(++calls < 6, TEST_INSTANCE);
    };
    // loop(): while (tick()) {}  level.result = 1;
    const Label loop = as.NewLabel();
    const Label top = as.NewLabel();
    const Label done = as.NewLabel();
    as.Bind(loop);
    as.Params({});
    as.Bind(top);
    // The jump back is where the loop repeats without a wait, so no frame passes between two calls
    // of the built-in. Time moves on only through the clock that the built-in advances.
    as.Op(OP_CallNative0).U16(1).Op(OP_JumpIfFalse).Forward16(done).Op(OP_JumpBack).Back16(top);
    as.Bind(done);
    StoreLevelInt(F_RESULT, 1);
    as.Op(OP_EndFunction);
    // starter(): loop(); level.other = 2;  -- the starter goes on.
    const Label starter = as.NewLabel();
    as.Bind(starter);
    // Starts the loop as a thread of its own instead of calling it, because the guard ends a whole
    // thread. Only a separate thread leaves a starter behind that can go on to store 2.
    as.Params({}).Op(OP_StartThread).CodePos(loop).U32(0).Op(OP_Pop);
    StoreLevelInt(F_OTHER, 2);
    as.Op(OP_EndFunction);
    Load();

    // The third second passes the 2.5 s: the thread ends there, its starter
    // goes on.  While the level loads the warning is the one printed.
    struct Phase
    {
        bool loading;
        const char *printed;
    };
    for (const Phase &phase :
         {Phase{false, "script runtime error: potential infinite loop in script - killing thread.\n"},
          Phase{true, "script runtime warning: potential infinite loop in script.\n"}})
    {
        calls = 0;
        scr_instance[inst].levelLoading = phase.loading;
        const std::string printed = ScrTest_Prints([&] { Start(starter); });
        EXPECT_NE(printed.find(phase.printed), std::string::npos) << printed;
        EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED) << phase.loading;
        EXPECT_EQ(IntOf(LevelField(F_OTHER)), 2) << phase.loading;
        // After two calls 2000 ms have passed, which is below 2500; the third brings 3000 and the
        // guard acts. The count is the same in both phases, so the thread ends during loading too,
        // and only the text printed is different.
        EXPECT_EQ(calls, 3) << phase.loading;
        EXPECT_EQ(scr_vm[inst].callDepth, 0);
        scr_instance[inst].levelLoading = 0;
        // Gives the next phase empty level fields. Without this, the 2 stored by the first phase
        // would satisfy the check of the second.
        Rebuild();
    }

    // With developer on the error is raised and reported: the map ends.
    calls = 0;
    EXPECT_EQ(DeveloperError([&] { Start(starter); }), Raised("potential infinite loop in script"));
    EXPECT_EQ(calls, 3);
    EXPECT_NE(printed_.find("potential infinite loop in script"), std::string::npos) << printed_;
}

// A reported error ends the map from inside a script called by a script:
// before it unwinds, the runs it leaves are forgotten, so that the shutdown
// and the next map find no script running and no error pending.
TEST_F(VmTest, AnErrorThatEndsTheMapLeavesNoRunBehind)
{
    // inner(): x = 1 / 0;  outer(): inner();
    const Label inner = as.NewLabel();
    as.Bind(inner);
    as.Params({}).Op(OP_PushIntU8).U8(1).Op(OP_PushIntZero).Op(OP_Divide).Op(OP_Pop).Op(OP_EndFunction);
    const Label outer = as.NewLabel();
    as.Bind(outer);
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(inner).Op(OP_Pop).Op(OP_EndFunction);
    Load();

    // Sets the flags by hand instead of using DeveloperError, because that rebuilds the instance
    // before returning. The checks below are about the state the error itself leaves behind.
    scr_instance[inst].reportFlag = 1;
    scr_vm[inst].developer = 1;
    CapturedError error;
    ScrTest_Prints([&] { error = Test_CaptureError([&] { Start(outer); }); });
    EXPECT_EQ(error.message, Raised("divide by 0"));
    EXPECT_EQ(scr_vm[inst].callDepth, 0);
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
    // The slot stack holds the locals of running functions. Two functions were active at the
    // fault, and neither may leave its slots taken.
    EXPECT_EQ(scr_vm[inst].localSlotTop, &scr_vm[inst].slots[0]);
    EXPECT_EQ(scr_instance[inst].errorMessage, nullptr);
}

TEST_F(VmTest, StacksAreBounded)
{
    // r(): r()  -- the 31st level cannot call further.
    const Label r = as.NewLabel();
    as.Bind(r);
    // Each level calls the next before it can return, so the recursion ends only at the limit.
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(r).Op(OP_ReturnValue);
    const Label pushes = as.NewLabel();
    const Label again = as.NewLabel();
    as.Bind(pushes);
    as.Params({});
    as.Bind(again);
    // Each pass adds a value and nothing takes one off, so the value stack fills within a single
    // function and without any nested call.
    as.Op(OP_PushIntZero).Op(OP_JumpBack).Back16(again);
    const Label locals = as.NewLabel();
    const Label more = as.NewLabel();
    as.Bind(locals);
    as.Params({});
    as.Bind(more);
    // Declaring the same name again takes a new slot each time instead of reusing the old one, so
    // this loop fills the stack of locals.
    as.Op(OP_DeclareLocal).U16(N_A).Op(OP_JumpBack).Back16(more);
    Load();

    const std::string overflow = "script stack overflow (too many embedded function calls)";
    scr_instance[inst].reportFlag = 1;
    // Without developer the innermost call fails and gives undefined, and that value is handed up
    // through all the returns. Depth and stack are then back where they were, so hitting this
    // limit is an ordinary recoverable error.
    EXPECT_EQ(Call(r).type, VAR_UNDEFINED);
    EXPECT_EQ(scr_vm[inst].callDepth, 0);
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
    EXPECT_EQ(DeveloperError([&] { Call(r); }), Raised(overflow));

    // Values and locals that would run past their stacks end the map even
    // without developer.
    for (Label endless : {pushes, locals})
    {
        scr_instance[inst].reportFlag = 0;
        // Captured directly, because DeveloperError would switch developer on and hide the point
        // of this part: these two limits end the map on their own.
        CapturedError error;
        ScrTest_Prints([&] { error = Test_CaptureError([&] { Start(endless); }); });
        EXPECT_EQ(error.message, Raised(overflow));
        Rebuild();
    }
}
}  // namespace

namespace
{
TEST_F(VmTest, TheUsageDumpGroupsWaitingThreadsByCallChain)
{
    // w(): a = []; b = a; wait 1;
    const Label w = as.NewLabel();
    as.Bind(w);
    // The array is stored in a, which is local 1, and then in b, which is local 0, so both locals
    // of a thread refer to the same object.
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_DeclareLocal).U16(N_B).Op(OP_PushNewArray).Op(OP_StoreLocal).U8(1);
    as.Op(OP_PushLocal1).Op(OP_StoreLocal0).Op(OP_PushIntU8).U8(1).Op(OP_Wait);
    // Marks the instruction after the wait. A suspended thread is reported at the place where it
    // will go on, not at the wait itself.
    const Label resume = as.NewLabel();
    as.Bind(resume);
    as.Op(OP_EndFunction);
    Load();

    EXPECT_EQ(ScrTest_Prints([] { Scr_DumpScriptThreads(TEST_INSTANCE); }), "") << "no thread waits";
    Start(w);
    Start(w);
    // Two threads with the same call chain share one entry with a count. Each uses 4 records, so
    // the entry shows 8, and the total below it shows 8 again because there is no other chain.
    std::string expected = "********************************\n"
                           "count: 2, var usage: 8, endon usage: 0\n"
                           "@ " +
                           std::to_string(as.Offset(resume)) +
                           "\n"
                           "********************************\n"
                           "var usage: 8, endon usage: 0\n"
                           "\n";
    for (const char *name : {"entity", "hudelem", "pathnode", "vehiclenode"})
        expected += std::string("ent type '") + name + "'... count: 0, var usage: 0\n";
    expected += "********************************\n";
    // Each thread: its locals object (1), two locals (1 each) and the array
    // they share counted once (1).
    EXPECT_EQ(ScrTest_Prints([] { Scr_DumpScriptThreads(TEST_INSTANCE); }), expected);
}
}  // namespace

namespace
{
TEST_F(VmTest, FrameEndWaitersResumeAfterTheRestOfTheirTime)
{
    const Label frameEnd = as.NewLabel();
    as.Bind(frameEnd);
    as.Params({}).Op(OP_WaitFrameEnd);
    as.Op(OP_PushLevelField).U16(F_ORDER).Op(OP_PushIntU8).U8(10).Op(OP_Multiply).Op(OP_PushIntU8).U8(1).Op(OP_Add);
    as.Op(OP_StoreLevelField).U16(F_ORDER).Op(OP_EndFunction);
    const Label zero = as.NewLabel();
    as.Bind(zero);
    // A wait of zero ends its turn without moving to a later tick, so the thread comes back within
    // the same frame as the one waiting for the frame's end.
    as.Params({}).Op(OP_PushIntZero).Op(OP_Wait);
    as.Op(OP_PushLevelField).U16(F_ORDER).Op(OP_PushIntU8).U8(10).Op(OP_Multiply).Op(OP_PushIntU8).U8(2).Op(OP_Add);
    as.Op(OP_StoreLevelField).U16(F_ORDER).Op(OP_EndFunction);
    const Label setup = as.NewLabel();
    as.Bind(setup);
    as.Params({});
    StoreLevelInt(F_ORDER, 0);
    as.Op(OP_EndFunction);
    Load();
    Start(setup);
    Start(frameEnd);
    Start(zero);
    Scr_RunFrame(inst);
    // frameEnd was started first but resumes last: the zero wait gives 0 * 10 + 2 = 2 and the
    // frame's end then gives 2 * 10 + 1 = 21. The other order would give 12.
    EXPECT_EQ(IntOf(LevelField(F_ORDER)), 21);
}

TEST_F(VmTest, EngineNotifiesReachEntityObjects)
{
    const ScriptString hit = Scr_InternString("hit", 0, inst);
    // self waittill("hit", a); level.result = a;
    const Label waiter = as.NewLabel();
    as.Bind(waiter);
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_PushString).U16(hit).Op(OP_PushSelf).Op(OP_WaitNotify);
    as.Op(OP_TakeNotifyArg).U8(0).Op(OP_DropToFrameMark).Op(OP_PushLocal0).Op(OP_StoreLevelField).U16(F_RESULT);
    as.Op(OP_EndFunction);
    Load();
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(inst, 3, 0, as.Offset(waiter), 0, 0), inst);
    // An entity without an object: the arguments still go.
    Scr_PushString("lost", inst);
    // Entity 9 was never given an object, so there is nothing to notify. The one argument
    // announced by the count must be taken off the stack all the same, or each such notify would
    // leave a value there.
    Scr_NotifyEntity(inst, 9, 0, hit, 1);
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
    // The string existed only for this argument. Not finding it any more shows that its reference
    // was released and not just the stack's top moved.
    EXPECT_EQ(Scr_FindString("lost", inst), 0);
    Scr_PushInt(77, inst);
    Scr_NotifyEntity(inst, 3, 0, hit, 1);
    // The arguments leave the engine's stack during the notify itself. The waiting thread keeps
    // its own copy until the next frame runs it, as the 77 below confirms.
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
    Scr_RunFrame(inst);
    EXPECT_EQ(IntOf(LevelField(F_RESULT)), 77);
}

// An engine notify looks an entity's waits up only for a name some wait or
// end condition was registered under: an end condition alone is such a name,
// and a name nobody waits for still takes its arguments off the stack.
TEST_F(VmTest, AnEndConditionAloneLetsAnEngineNotifyEndItsFunction)
{
    const ScriptString stop = Scr_InternString("stop", 0, inst);
    const ScriptString other = Scr_InternString("other", 0, inst);
    // self endon("stop"); wait 1; level.result = 1;
    const Label ender = as.NewLabel();
    as.Bind(ender);
    // The end condition is on self, the entity, and the wait that follows is a timed one. No wait
    // for a notify is registered anywhere, so the name "stop" is known through the end condition
    // alone.
    as.Params({}).Op(OP_PushString).U16(stop).Op(OP_PushSelf).Op(OP_EndOn).Op(OP_PushIntU8).U8(1).Op(OP_Wait);
    StoreLevelInt(F_RESULT, 1);
    as.Op(OP_EndFunction);
    Load();
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(inst, 3, 0, as.Offset(ender), 0, 0), inst);
    Scr_PushString("unheard", inst);
    // The name "other" is interned but nothing waits for it. The entity does have an object with a
    // registration, so this takes a different way through the notify than an entity without an
    // object.
    Scr_NotifyEntity(inst, 3, 0, other, 1);
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
    EXPECT_EQ(Scr_FindString("unheard", inst), 0);
    Scr_NotifyEntity(inst, 3, 0, stop, 0);
    for (int i = 0; i < 30; i++)
        Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED) << "the end condition ended its function";
}

TEST_F(VmTest, AFreedEntityEndsItsWaitersUnlessAnEndConditionParksThem)
{
    const ScriptString hit = Scr_InternString("hit", 0, inst);
    const ScriptString stop = Scr_InternString("stop", 0, inst);
    const Label plain = WaitThenStore(OP_PushSelf, hit, F_RESULT, 1);
    // parked: level endon("stop"); self waittill("hit"); level.other = 1
    const Label parked = as.NewLabel();
    as.Bind(parked);
    // The end condition is on the level and the wait is on the entity. Freeing the entity takes
    // away the object of the wait but leaves the end condition, and that is the one thing that can
    // still end this thread.
    as.Params({}).Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_EndOn);
    as.Op(OP_PushString).U16(hit).Op(OP_PushSelf).Op(OP_WaitNotify).Op(OP_DropToFrameMark);
    StoreLevelInt(F_OTHER, 1);
    as.Op(OP_EndFunction);
    const Label stopper = as.NewLabel();
    as.Bind(stopper);
    as.Params({}).Op(OP_PushNotifyMark).Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_Notify).Op(OP_EndFunction);
    Load();
    // Taken before the threads and the entity's object exist. It is reached again only when both
    // threads, the entity and the stopper's thread are gone.
    const uint32_t freeBefore = Scr_FreeObjectCount(inst);
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(inst, 4, 0, as.Offset(plain), 0, 0), inst);
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(inst, 4, 0, as.Offset(parked), 0, 0), inst);
    Scr_FreeEntityObject(4, 0, inst);
    Scr_RunFrame(inst);  // the removed entity is cleaned at the frame's end
    EXPECT_EQ(Scr_FindEntityObject(inst, 4, 0), 0u);
    Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED);
    EXPECT_EQ(LevelField(F_OTHER).type, VAR_UNDEFINED);
    EXPECT_LT(Scr_FreeObjectCount(inst), freeBefore) << "the parked thread is still there";
    Start(stopper);
    Scr_RunFrame(inst);
    EXPECT_EQ(LevelField(F_OTHER).type, VAR_UNDEFINED);
    // The notify ended the parked thread without resuming it, so level.other stays unwritten while
    // its objects come back.
    EXPECT_EQ(Scr_FreeObjectCount(inst), freeBefore) << "its end condition ended it";
}

TEST_F(VmTest, StoppingTheInstanceLeavesNoThread)
{
    const ScriptString go = Scr_InternString("go", 0, inst);
    const Label waits = as.NewLabel();
    as.Bind(waits);
    // The same name is both an end condition and a wait of this thread, so stopping has to remove
    // two registrations for it, beside the plain timed wait of the other function.
    as.Params({}).Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_EndOn);
    as.Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_WaitNotify).Op(OP_EndFunction);
    const Label sleeps = as.NewLabel();
    as.Bind(sleeps);
    as.Params({}).Op(OP_PushIntU8).U8(5).Op(OP_Wait).Op(OP_EndFunction);
    Load();
    // Created before the counts are taken, so that it is part of the baseline. It is the one
    // object that a stop with false as its argument is expected to keep.
    Scr_CreateGameVariable(inst);
    const uint32_t freeObjects = Scr_FreeObjectCount(inst);
    const uint32_t freeChildren = Scr_FreeChildCount(inst);
    for (int i = 0; i < 3; i++)
    {
        Start(waits);
        Start(sleeps);
    }
    EXPECT_TRUE(Scr_IsInstanceActive(inst));
    Scr_StopInstance(inst, false);
    EXPECT_FALSE(Scr_IsInstanceActive(inst));
    EXPECT_NE(scr_instance[inst].gameVariable, 0u) << "kept across the restart";
    // What the threads held came back; the level objects and class tables went too.
    EXPECT_GT(Scr_FreeObjectCount(inst), freeObjects);
    EXPECT_GE(Scr_FreeChildCount(inst), freeChildren);
    // Looks at each object that is still in use. Thread kinds lie in one range from VAR_THREAD to
    // VAR_CHILD_THREAD, so the test for being outside it covers the kinds in between too.
    for (uint32_t id = 1; id <= VAR_OBJECT_LAST; id++)
    {
        if (Scr_IsFreeObject(inst, id))
            continue;
        const int kind = Scr_ObjectType(inst, id);
        EXPECT_TRUE(kind < VAR_THREAD || kind > VAR_CHILD_THREAD) << "thread object " << id << " kind " << kind;
    }
    Scr_StopInstance(inst, false);  // stopping again does nothing
    // The stop removed the level objects; making them again is what lets the instance count as
    // active once more.
    Scr_CreateLevelObjects(inst);
    EXPECT_TRUE(Scr_IsInstanceActive(inst));
}

TEST(VmServerInstance, DeathAlsoNotifiesDeathOrDisconnect)
{
    // These tests use instance 0, the server's, and not the fixture's instance, so they do their
    // own setup and cleanup. What they check, the tick rate and the extra notify for "death",
    // belongs to this instance.
    constexpr int server = 0;
    ScrTest_ResetInstance(server);
    scr_vm[server].callDepth = 0;
    Scr_CreateLevelObjects(server);
    const ScriptString death = Scr_InternString("death", 0, server);
    const ScriptString both = Scr_InternString("death_or_disconnect", 0, server);
    ScriptAssembler as;
    auto waiter = [&](ScriptString name, uint8_t k) {
        const Label l = as.NewLabel();
        as.Bind(l);
        as.Params({}).Op(OP_PushString).U16(name).Op(OP_PushLevel).Op(OP_WaitNotify).Op(OP_DropToFrameMark);
        // Builds the same decimal record of the resume order as OrderWaiter does, but with this
        // test's own assembler.
        as.Op(OP_PushLevelField).U16(F_ORDER).Op(OP_PushIntU8).U8(10).Op(OP_Multiply).Op(OP_PushIntU8).U8(k);
        as.Op(OP_Add).Op(OP_StoreLevelField).U16(F_ORDER).Op(OP_EndFunction);
        return l;
    };
    const Label onBoth = waiter(both, 1);
    const Label onDeath = waiter(death, 2);
    const Label second = as.NewLabel();
    as.Bind(second);
    as.Params({}).Op(OP_PushIntU8).U8(1).Op(OP_Wait).Op(OP_EndFunction);
    const Label notifier = as.NewLabel();
    as.Bind(notifier);
    as.Params({}).Op(OP_PushIntZero).Op(OP_StoreLevelField).U16(F_ORDER);
    as.Op(OP_PushNotifyMark).Op(OP_PushString).U16(death).Op(OP_PushLevel).Op(OP_Notify).Op(OP_EndFunction);
    const uint8_t *code = as.Finish();
    scr_instance[server].programStart = reinterpret_cast<const char *>(code);
    scr_instance[server].programEnd = reinterpret_cast<const char *>(code + as.Size());
    // Both waits are registered before the notifier runs. It sends only "death", so the waiter for
    // "death_or_disconnect" can be woken only by the notify that the interpreter adds.
    for (Label l : {onDeath, onBoth, notifier})
        Scr_ReleaseThreadHandle(Scr_StartLevelThread(server, as.Offset(l), 0), server);
    // The server instance runs 20 ticks a second, and declares sv_clientside.
    Scr_ReleaseThreadHandle(Scr_StartLevelThread(server, as.Offset(second), 0), server);
    // A wait of 1 s entered at time 0 appears under tick 20, against tick 60 on the instance used
    // by the other tests.
    EXPECT_NE(Scr_FindChild(server, scr_instance[server].timeArray, 20), 0u);
    EXPECT_NE(Dvar_Lookup("sv_clientside"), nullptr);
    Scr_RunFrame(server);
    // Woken first, "death_or_disconnect" resumes last.
    const ScriptValue order = Scr_ReadField(server, scr_instance[server].levelObject, F_ORDER);
    EXPECT_EQ(order.type, VAR_INT);
    // The "death" waiter adds its 2 first and the "death_or_disconnect" waiter its 1 second: 0 *
    // 10 + 2 = 2, then 21.
    EXPECT_EQ(order.u.intValue, 21);
    Scr_StopInstance(server, true);
    // The code belongs to an assembler that is local to this test. The global instance record
    // outlives it, so the pointers have to be cleared before the test returns.
    scr_instance[server].programStart = nullptr;
    scr_instance[server].programEnd = nullptr;
}
// The engine's "death" of an entity wakes a wait for "death_or_disconnect"
// on it, though nothing waits for "death" itself.
TEST(VmServerInstance, AnEntityDeathFromTheEngineWakesItsDeathOrDisconnectWait)
{
    constexpr int server = 0;
    ScrTest_ResetInstance(server);
    scr_vm[server].callDepth = 0;
    Scr_CreateLevelObjects(server);
    // Needed here and not in the test above, because this one runs a thread on an entity.
    for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
        Scr_CreateClassObjects(server, c);
    const ScriptString death = Scr_InternString("death", 0, server);
    const ScriptString both = Scr_InternString("death_or_disconnect", 0, server);
    ScriptAssembler as;
    // self waittill("death_or_disconnect"); level.result = 5;
    const Label waiter = as.NewLabel();
    as.Bind(waiter);
    as.Params({}).Op(OP_PushString).U16(both).Op(OP_PushSelf).Op(OP_WaitNotify).Op(OP_DropToFrameMark);
    as.Op(OP_PushIntU8).U8(5).Op(OP_StoreLevelField).U16(F_RESULT).Op(OP_EndFunction);
    const uint8_t *code = as.Finish();
    scr_instance[server].programStart = reinterpret_cast<const char *>(code);
    scr_instance[server].programEnd = reinterpret_cast<const char *>(code + as.Size());
    Scr_ReleaseThreadHandle(Scr_StartEntityThread(server, 3, 0, as.Offset(waiter), 0, 0), server);
    // Sent for entity 3 without arguments. The name "death" has no registration of its own on this
    // entity, so an early exit for unknown names must not skip the second name.
    Scr_NotifyEntity(server, 3, 0, death, 0);
    Scr_RunFrame(server);
    const ScriptValue result = Scr_ReadField(server, scr_instance[server].levelObject, F_RESULT);
    EXPECT_EQ(result.type, VAR_INT);
    EXPECT_EQ(result.u.intValue, 5);
    Scr_StopInstance(server, true);
    scr_instance[server].programStart = nullptr;
    scr_instance[server].programEnd = nullptr;
}
}  // namespace

namespace
{
// One built-in per reader: it reads argument 0 (or one past the arguments)
// of a call with a float argument.
TEST_F(VmTest, ArgumentReadersNameTheirTypeErrors)
{
    // The built-in cannot capture the reader of the current case, so it calls through this
    // pointer. Each case exchanges the pointer while the byte code stays the same.
    static void (*reader)() = nullptr;
    scr_builtins[inst][2].function = [] { reader(); };
    const Label withFloat = as.NewLabel();
    as.Bind(withFloat);
    // The call has exactly one argument, a float. Index 0 therefore leads to a type error, and any
    // higher index to a missing parameter, which the message counts from 1: index 1 gives
    // "parameter 2".
    as.Params({}).Op(OP_PushFloat).F32(2.5f).Op(0x3f).U16(2).Op(OP_ReturnValue);
    Load();
    const struct
    {
        void (*read)();
        const char *message;
    } cases[] = {
        {[] { Scr_ArgInt(0, TEST_INSTANCE); }, "type float is not an int"},
        {[] { Scr_ArgObject(0, TEST_INSTANCE); }, "type float is not an object"},
        {[] { Scr_ArgEntityRef(0, TEST_INSTANCE); }, "type float is not an entity"},
        {[] {
             float v[3];
             Scr_ArgVector(0, v, TEST_INSTANCE);
         },
         "type float is not a vector"},
        {[] { Scr_ArgLocString(0, TEST_INSTANCE); }, "type float is not a localized string"},
        {[] { Scr_ArgOptionalStringId(1, TEST_INSTANCE); }, "parameter 2 does not exist"},
        {[] { Scr_ArgType(3, TEST_INSTANCE); }, "parameter 4 does not exist"},
    };
    for (const auto &c : cases)
    {
        // Has to be set before the call, since the built-in reads the pointer only when the script
        // reaches it.
        reader = c.read;
        EXPECT_EQ(DeveloperError([&] { Call(withFloat); }), Raised(c.message));
        scr_builtins[inst][2].function = [] { reader(); };
    }
    // Readers that accept the float.
    static float read = 0;
    reader = [] {
        // Read before the string reader, which turns the argument into a string in its place on
        // the stack. In the other order the float reader would no longer find a float.
        read = Scr_ArgFloat(0, TEST_INSTANCE);
        Scr_PushString(Scr_ArgString(0, TEST_INSTANCE), TEST_INSTANCE);
    };
    const ScriptValue text = Call(withFloat);
    EXPECT_EQ(read, 2.5f);
    EXPECT_EQ(ScrTest_Text(text), "2.5") << "the string reader converts in place";
    // Call added a reference to the string it returned; this gives it back.
    Scr_ReleaseScriptValue(inst, &text);
}
}  // namespace

namespace
{
TEST(ScriptOpcodes, InstructionLengths)
{
    // Opcodes are grouped by the length of the whole instruction, the opcode byte included. The
    // undefined byte 0xff counts as one byte, which agrees with the interpreter stepping over it
    // in CallsRecursionAndIntegerEncodings.
    const struct
    {
        int length;
        std::vector<int> opcodes;
    } lengths[] = {
        {2, {0x04, 0x05, 0x17, 0x1e, 0x1f, 0x22, 0x32, 0x33, 0x37, 0x3d, 0x5a, 0x77, 0x85, 0x86}},
        {3, {0x06, 0x07, 0x0a, 0x0b, 0x16, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e,
             0x2f, 0x30, 0x38, 0x3a, 0x3b, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x45, 0x46,
             0x47, 0x48, 0x49, 0x4a, 0x5e, 0x5f, 0x60, 0x61, 0x63, 0x82, 0x83, 0x84}},
        {4, {0x44, 0x4b}},
        {5, {0x08, 0x09, 0x13, 0x15, 0x4f, 0x50, 0x52, 0x55, 0x57, 0x62, 0x7c}},
        {9, {0x54, 0x56, 0x81}},
        {13, {0x0c}},
        {1, {0x00, 0x01, 0x02, 0x03, 0x0d, 0x18, 0x20, 0x39, 0x4c, 0x58, 0x66, 0x75, 0x7f, 0x80, 0x87, 0xff}},
    };
    for (const auto &l : lengths)
        for (int op : l.opcodes)
        {
            // Only four bytes are provided even for instructions of up to 13 bytes. For these
            // opcodes the length has to follow from the opcode, not from operands that are not
            // there.
            const uint8_t code[4] = {static_cast<uint8_t>(op), 0, 0, 0};
            EXPECT_EQ(Scr_InstructionLength(code), l.length) << std::hex << op;
        }
    // This opcode's length depends on its operand: a count of 3 follows in two bytes, low byte
    // first. The result is 3 bytes of head and 8 for each entry, 3 + 8 * 3 = 27.
    const uint8_t table[3] = {0x7d, 3, 0};
    EXPECT_EQ(Scr_InstructionLength(table), 3 + 8 * 3);
}

TEST_F(VmTest, EachRuntimeErrorHasItsMessage)
{
    const ScriptString name = Scr_InternString("name", 0, inst);
    using Emit = void (*)(ScriptAssembler &, ScriptString);
    const struct
    {
        // Emits the faulting instructions into the assembler it is given. The lambdas are kept as
        // plain function pointers and capture nothing, so the one string they need is passed in.
        Emit body;
        const char *message;
    } cases[] = {
        {[](ScriptAssembler &a, ScriptString) { a.Op(OP_PushIntU8).U8(1).Op(OP_CallScriptPointer); },
         "int is not a function pointer"},
        {[](ScriptAssembler &a, ScriptString) {
             // The mark and the argument are valid; the 1 pushed last stands where the self
             // belongs. The call fails on it before the code position is used, which is why a
             // position of 0 will do.
             a.Op(OP_PushArgMark).Op(OP_PushIntU8).U8(1).Op(OP_PushIntU8).U8(1).Op(OP_CallScriptMethod).U32(0);
         },
         "int is not an object"},
        {[](ScriptAssembler &a, ScriptString) { a.Op(OP_PushIntU8).U8(1).Op(OP_PushLevel).Op(OP_WaitNotify); },
         "first parameter of waittill must evaluate to a string"},
        {[](ScriptAssembler &a, ScriptString s) {
             a.Op(OP_PushString).U16(s).Op(OP_PushIntU8).U8(1).Op(OP_WaitNotify);
         },
         "int is not an object"},
        {[](ScriptAssembler &a, ScriptString) {
             a.Op(OP_PushNotifyMark).Op(OP_PushIntU8).U8(1).Op(OP_PushLevel).Op(OP_Notify);
         },
         "first parameter of notify must evaluate to a string"},
        {[](ScriptAssembler &a, ScriptString s) {
             a.Op(OP_PushNotifyMark).Op(OP_PushString).U16(s).Op(OP_PushNewArray).Op(OP_Notify);
         },
         "array is not an object"},
        {[](ScriptAssembler &a, ScriptString) { a.Op(OP_PushIntU8).U8(1).Op(OP_PushLevel).Op(OP_EndOn); },
         "first parameter of endon must evaluate to a string"},
        {[](ScriptAssembler &a, ScriptString s) { a.Op(OP_PushString).U16(s).Op(OP_PushIntU8).U8(2).Op(OP_EndOn); },
         "int is not an object"},
        {[](ScriptAssembler &a, ScriptString s) {
             // The local holds a string when it is stepped. The select, step and store sequence
             // must still leave the stack in order when the step in its middle fails.
             a.Op(OP_DeclareLocal).U16(N_A).Op(OP_PushString).U16(s).Op(OP_StoreLocal0).Op(OP_SelectLocal0);
             a.Op(OP_Increment).Op(OP_Store);
         },
         "++ must be applied to an int (applied to string)"},
        {[](ScriptAssembler &a, ScriptString) {
             // The local is declared but never assigned, so the step meets undefined.
             a.Op(OP_DeclareLocal).U16(N_A).Op(OP_SelectLocal0).Op(OP_Decrement).Op(OP_Store);
         },
         "-- must be applied to an int (applied to undefined)"},
        {[](ScriptAssembler &a, ScriptString) {
             // The case table is empty, so there is no branch to take and execution goes on behind
             // it once the error is reported.
             a.Op(OP_PushFloat).F32(1).Op(OP_Switch).I32(1).Op(OP_CaseTable).U16(0);
         },
         "cannot switch on float"},
        {[](ScriptAssembler &a, ScriptString) {
             // This int is one more than 8388607, the largest value of a signed 24-bit number.
             // Unlike the float above, its type is accepted by the switch and only its size is
             // wrong.
             a.Op(OP_PushInt32).I32(8388608).Op(OP_Switch).I32(1).Op(OP_CaseTable).U16(0);
         },
         "switch index 8388608 out of range"},
        {[](ScriptAssembler &a, ScriptString) { a.Op(OP_DebugPushEntity).U32(0).U32(77); }, "unknown object"},
        {[](ScriptAssembler &a, ScriptString) { a.Op(OP_DebugSelectLocalByName).U16(99); },
         "cannot create a new local variable in the debugger"},
        {[](ScriptAssembler &a, ScriptString) {
             // The local whose element is selected has no value yet. The key is examined first, so
             // the message is about the key and not about the local.
             a.Op(OP_DeclareLocal).U16(N_A).Op(OP_PushFloat).F32(1).Op(OP_SelectLocalElement0);
         },
         "float is not an array index"},
        {[](ScriptAssembler &a, ScriptString) {
             a.Op(OP_DeclareLocal).U16(N_A).Op(OP_PushInt32).I32(-8290307).Op(OP_SelectLocalElement0);
         },
         "array index -8290307 out of range"},
        {[](ScriptAssembler &a, ScriptString) { a.Op(OP_PushNewArray).Op(OP_SelectObjectOfTop); },
         "array is not an object"},
    };
    std::vector<Label> labels;
    for (const auto &c : cases)
    {
        labels.push_back(as.NewLabel());
        as.Bind(labels.back());
        as.Params({});
        c.body(as, name);
        // Reached only if the error let the thread go on, so a result of 42 shows that execution
        // resumed behind the faulty instructions. The stack check that follows shows that nothing
        // of them was left over.
        as.Op(OP_PushIntU8).U8(42).Op(OP_ReturnValue);
    }
    // Too many arguments for the parameters.
    const Label one = as.NewLabel();
    as.Bind(one);
    as.Params({N_A}).Op(OP_PushLocal0).Op(OP_ReturnValue);
    Load();
    scr_instance[inst].reportFlag = 1;
    for (size_t i = 0; i < labels.size(); i++)
    {
        // Without developer the thread goes on after the report.
        EXPECT_EQ(IntOf(Call(labels[i])), 42) << cases[i].message;
        EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]) << cases[i].message;
        EXPECT_EQ(DeveloperError([&] { Call(labels[i]); }), Raised(cases[i].message));
        // The rebuild in DeveloperError has cleared the flag, and the next case expects its first
        // run to be reported again.
        scr_instance[inst].reportFlag = 1;
    }
    // Without developer the surplus argument does not stop the function, which still returns an
    // int. Only the type is checked here.
    EXPECT_EQ(Call(one, {1, 2}).type, VAR_INT);
    EXPECT_EQ(DeveloperError([&] { Call(one, {1, 2}); }), Raised("function called with too many parameters"));
}

TEST_F(VmTest, CodePositionsPrintAsOffsets)
{
    as.Op(OP_Nop);
    Load();
    const char *start = scr_instance[inst].programStart;
    EXPECT_EQ(ScrTest_Prints([&] { Scr_PrintCodePos(inst, 0, start + 1, 0); }), "@ 1\n");
    EXPECT_EQ(ScrTest_Prints([&] { Scr_PrintCodePos(inst, 0, nullptr, 0); }), "<frozen thread>\n");
    EXPECT_EQ(ScrTest_Prints([&] { Scr_PrintCodePos(inst, 0, scr_removedThreadMarker, 0); }), "<removed thread>\n");
    // A position that lies outside the program altogether. Its distance from the program's start
    // depends on where the two happen to lie in memory, so the check is limited to the beginning
    // of the text.
    static const char outside[] = "not byte code";
    const std::string printed = ScrTest_Prints([&] { Scr_PrintCodePos(inst, 0, outside, 0); });
    EXPECT_EQ(printed.rfind("@ ", 0), 0u) << "never read as text: " << printed;
}
}  // namespace

// Engine code raises on the server's instance: while errors are only
// recorded the first message is kept and the raise returns; inside a running
// script it unwinds like any runtime error.
TEST(ScriptServerErrors, TheFirstMessageCountsAndARunningScriptUnwinds)
{
    ScrTest_ResetInstance(0);
    ScriptInstanceRecord &record = scr_instance[0];
    // Stands for the time when errors are only noted down: the raise returns to its caller, so two
    // can be made in a row.
    record.recordOnly = 1;
    Scr_RaiseServerError("first", false);
    Scr_RaiseServerError("second", false);
    ASSERT_NE(record.errorMessage, nullptr);
    EXPECT_STREQ(record.errorMessage, "first");
    EXPECT_EQ(scr_vm[0].terminalError, 0);
    // Has to happen before the second part. The kept message "first" would otherwise still be
    // pending when the next error is raised.
    Scr_ClearErrorState(0);
    record.recordOnly = 0;

    // A depth above 0 is what makes the raise treat a script as running, so no byte code is needed
    // for this part. Since the depth was set by hand it is also set back by hand.
    scr_vm[0].callDepth = 1;
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_RaiseServerError("while running", false); }, 0), "while running");
    scr_vm[0].callDepth = 0;
    ScrTest_ResetInstance(0);
}

TEST(ScriptTime, RewindingStepsBackOneTickAndWraps)
{
    ScrTest_ResetInstance(TEST_INSTANCE);
    scr_instance[TEST_INSTANCE].time = 5;
    Scr_RewindTime(TEST_INSTANCE);
    EXPECT_EQ(scr_instance[TEST_INSTANCE].time, 4u);
    scr_instance[TEST_INSTANCE].time = 0;
    Scr_RewindTime(TEST_INSTANCE);
    // Time is kept in 24 bits: one tick before 0 is 0xFFFFFF, not the largest 32-bit value. The
    // longest wait accepted by WaitTicksAndTheirLimits stays within the same range.
    EXPECT_EQ(scr_instance[TEST_INSTANCE].time, 0xFFFFFFu);
    ScrTest_ResetInstance(TEST_INSTANCE);
}

// A called function's locals and its locals object, wherever something can
// see them: a suspended thread's frames, an end condition's proxy, the usage
// dump, the object limit and the release when the thread ends.
namespace
{
constexpr uint16_t N_C = 3;

TEST_F(VmTest, EveryFrameOfASuspendedThreadHasItsLocalsObject)
{
    // g(x): y = 7; wait 1; level.result = x; level.order = y;
    const Label g = as.NewLabel();
    const Label resume = as.NewLabel();
    as.Bind(g);
    // Once y is declared it is local 0 and the parameter x is local 1. Storing 7 into local 0
    // therefore leaves x at 5.
    as.Params({N_B}).Op(OP_DeclareLocal).U16(N_C).Op(OP_PushIntU8).U8(7).Op(OP_StoreLocal0);
    as.Op(OP_PushIntU8).U8(1).Op(OP_Wait);
    as.Bind(resume);
    as.Op(OP_PushLocal1).Op(OP_StoreLevelField).U16(F_RESULT).Op(OP_PushLocal0).Op(OP_StoreLevelField).U16(F_ORDER);
    as.Op(OP_EndFunction);
    // t(): a = 3; g(5); level.other = a;
    const Label t = as.NewLabel();
    const Label afterCall = as.NewLabel();
    as.Bind(t);
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_PushIntU8).U8(3).Op(OP_StoreLocal0);
    // The call is made while t has a local of its own, so two frames with different locals are
    // suspended together when g waits.
    as.Op(OP_PushArgMark).Op(OP_PushIntU8).U8(5).Op(OP_CallScript).CodePos(g);
    as.Bind(afterCall);
    as.Op(OP_Pop).Op(OP_PushLocal0).Op(OP_StoreLevelField).U16(F_OTHER).Op(OP_EndFunction);
    Load();

    const uint32_t freeChildren = Scr_FreeChildCount(inst);
    const uint32_t freeObjects = Scr_FreeObjectCount(inst);
    Start(t);
    // The dump walks the saved stack's objects: g's (1 + x + y) and, through
    // its frame mark, t's (1 + a).
    std::string expected = "********************************\n"
                           "count: 1, var usage: 5, endon usage: 0\n"
                           "@ " +
                           std::to_string(as.Offset(resume)) + "\ncalled from:\n@ " +
                           std::to_string(as.Offset(afterCall)) +
                           "\n"
                           "********************************\n"
                           "var usage: 5, endon usage: 0\n"
                           "\n";
    for (const char *name : {"entity", "hudelem", "pathnode", "vehiclenode"})
        expected += std::string("ent type '") + name + "'... count: 0, var usage: 0\n";
    expected += "********************************\n";
    EXPECT_EQ(ScrTest_Prints([] { Scr_DumpScriptThreads(TEST_INSTANCE); }), expected);

    // g's locals object is a call frame whose children are x then y, and
    // whose parent is the thread's object holding a.
    const uint32_t list = Scr_ChildValue(inst, Scr_NewestChild(inst, scr_instance[inst].timeArray));
    // The first tick in the time array leads to its list of waiting threads, and the key of an
    // entry in that list is the thread object. Only one thread waits, so the newest entry is the
    // right one at both steps.
    const uint32_t thread = Scr_ChildObjectKey(inst, Scr_NewestChild(inst, list));
    uint32_t frame = 0;
    // Looks through the object records for a call frame. The search may stop at the first hit,
    // since g is the only called function suspended here; t runs in the thread object itself.
    for (uint32_t id = 1; id <= VAR_OBJECT_LAST && !frame; id++)
        if (!Scr_IsFreeObject(inst, id) && Scr_ObjectType(inst, id) == VAR_CHILD_THREAD)
            frame = id;
    ASSERT_NE(frame, 0u);
    // A called function's frame has the calling frame as its parent. The self, in contrast, is the
    // same for all frames of the thread, and here it is the level object.
    EXPECT_EQ(Scr_ParentFrame(inst, frame), thread);
    EXPECT_EQ(Scr_TopThread(inst, frame), thread);
    EXPECT_EQ(Scr_ThreadSelf(inst, frame), scr_instance[inst].levelObject);
    const uint32_t x = Scr_OldestChild(inst, frame);
    ASSERT_NE(x, 0u);
    const uint32_t y = Scr_NewerSibling(inst, frame, x);
    ASSERT_NE(y, 0u);
    EXPECT_EQ(Scr_ChildName(inst, x), N_B);
    EXPECT_EQ(IntOf(Scr_ChildScriptValue(inst, x)), 5);
    EXPECT_EQ(Scr_ChildName(inst, y), N_C);
    EXPECT_EQ(IntOf(Scr_ChildScriptValue(inst, y)), 7);
    EXPECT_EQ(Scr_ChildName(inst, Scr_OldestChild(inst, thread)), N_A);

    // Resumed, every local is where it was declared; when the thread ends
    // every record it took is back.
    for (int frameCount = 0; frameCount <= 60; frameCount++)
        Scr_RunFrame(inst);
    EXPECT_EQ(IntOf(LevelField(F_RESULT)), 5);
    EXPECT_EQ(IntOf(LevelField(F_ORDER)), 7);
    EXPECT_EQ(IntOf(LevelField(F_OTHER)), 3);
    // The three results stay behind as children of the level object and are the only records not
    // returned.
    EXPECT_EQ(Scr_FreeChildCount(inst), freeChildren - 3) << "the three level fields";
    EXPECT_EQ(Scr_FreeObjectCount(inst), freeObjects);
}

TEST_F(VmTest, AnEndConditionOfACalledFunctionHoldsItsLocalsObject)
{
    const ScriptString stop = Scr_InternString("stop", 0, inst);
    // h(): level notify("stop"); level.order = 3;
    const Label h = as.NewLabel();
    as.Bind(h);
    as.Params({}).Op(OP_PushNotifyMark).Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_Notify);
    StoreLevelInt(F_ORDER, 3);
    as.Op(OP_EndFunction);
    // g(p): q = 2; level endon("stop"); h(); level.result = 1;
    const Label g = as.NewLabel();
    as.Bind(g);
    as.Params({N_B}).Op(OP_DeclareLocal).U16(N_C).Op(OP_PushIntU8).U8(2).Op(OP_StoreLocal0);
    as.Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_EndOn);
    // Here h runs its notify while g, which holds the end condition, is suspended in the call and
    // not in a wait.
    as.Op(OP_CallScriptNoArgs).CodePos(h).Op(OP_Pop);
    StoreLevelInt(F_RESULT, 1);
    as.Op(OP_EndFunction);
    // t(): g(4); level.other = 2;
    const Label t = as.NewLabel();
    as.Bind(t);
    as.Params({}).Op(OP_PushArgMark).Op(OP_PushIntU8).U8(4).Op(OP_CallScript).CodePos(g).Op(OP_Pop);
    StoreLevelInt(F_OTHER, 2);
    as.Op(OP_EndFunction);
    // The proxy's self is g's call frame, with p and q as its children.
    scr_builtins[inst][1].function = [] {
        const uint32_t registered = Scr_NewestChild(TEST_INSTANCE, scr_instance[TEST_INSTANCE].waitRegistrations);
        // The registration's key is the object of the function that registered. The built-in looks
        // at it while that function is still running, so its locals have to be visible as children
        // at this moment and not only after a wait.
        const uint32_t function = Scr_ChildObjectKey(TEST_INSTANCE, registered);
        const uint32_t p = Scr_OldestChild(TEST_INSTANCE, function);
        // Short-circuiting matters here: p may be 0 if the frame has no children, and the checks
        // behind it would then look at no record.
        const bool seen = Scr_ObjectType(TEST_INSTANCE, function) == VAR_CHILD_THREAD && p &&
                          Scr_ChildName(TEST_INSTANCE, p) == N_B &&
                          IntOf(Scr_ChildScriptValue(TEST_INSTANCE, p)) == 4 &&
                          Scr_ChildName(TEST_INSTANCE, Scr_NewerSibling(TEST_INSTANCE, function, p)) == N_C;
        Scr_PushInt(seen, TEST_INSTANCE);
    };
    // k(): g2 as g, but asks the built-in before h.
    const Label g2 = as.NewLabel();
    as.Bind(g2);
    as.Params({N_B}).Op(OP_DeclareLocal).U16(N_C).Op(OP_PushIntU8).U8(2).Op(OP_StoreLocal0);
    as.Op(OP_PushString).U16(stop).Op(OP_PushLevel).Op(OP_EndOn);
    as.Op(OP_CallNative0).U16(1).Op(OP_StoreLevelField).U16(F_RESULT).Op(OP_EndFunction);
    const Label k = as.NewLabel();
    as.Bind(k);
    as.Params({}).Op(OP_PushArgMark).Op(OP_PushIntU8).U8(4).Op(OP_CallScript).CodePos(g2).Op(OP_Pop);
    as.Op(OP_EndFunction);
    Load();

    Start(k);
    EXPECT_EQ(IntOf(LevelField(F_RESULT)), 1);
    // The first part has stored 1 in level.result, the same value that g would store if it wrongly
    // went on. Only with fresh level fields can the check for undefined below mean anything.
    Rebuild();

    // The notify of h, which g called after registering, ends h at once and
    // g with it; t goes on.
    const uint32_t freeObjects = Scr_FreeObjectCount(inst);
    Start(t);
    EXPECT_EQ(LevelField(F_ORDER).type, VAR_UNDEFINED) << "h ended right after its notify";
    EXPECT_EQ(LevelField(F_RESULT).type, VAR_UNDEFINED) << "g ended when h returned";
    EXPECT_EQ(IntOf(LevelField(F_OTHER)), 2);
    EXPECT_EQ(Scr_NewestChild(inst, scr_instance[inst].waitRegistrations), 0u);
    // The frames of g and h, the proxy and the thread have all been given back, although none of
    // the three called bodies but t's ran to its end.
    EXPECT_EQ(Scr_FreeObjectCount(inst), freeObjects);
}

TEST_F(VmTest, RunningFramesCountTowardTheObjectLimit)
{
    // main(): a(); a(): b(); b(): x = []; -- with every frame an object, the
    // array is the fourth object the call takes (the thread is the first).
    const Label b = as.NewLabel();
    as.Bind(b);
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_PushNewArray).Op(OP_StoreLocal0).Op(OP_EndFunction);
    const Label a = as.NewLabel();
    as.Bind(a);
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(b).Op(OP_Pop).Op(OP_EndFunction);
    const Label main = as.NewLabel();
    as.Bind(main);
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(a).Op(OP_Pop).Op(OP_EndFunction);
    Load();

    // With room for four, the thread, the frames of a and b, and the array just fit. With room for
    // three the array is the one that fails. The two cases together pin the number of objects to
    // exactly four.
    for (const uint32_t room : {4u, 3u})
    {
        std::vector<uint32_t> taken;
        // Takes up objects until only the wanted number is free. The rebuild at the end of the
        // pass gives them all back.
        for (uint32_t n = Scr_FreeObjectCount(inst); n > room; n--)
            taken.push_back(Scr_AllocObject(inst, VAR_STRUCT));
        // Developer stays off: running out of variables ends the map by itself, and the first case
        // has to be able to finish without an error.
        CapturedError error;
        ScrTest_Prints([&] { error = Test_CaptureError([&] { Call(main); }); });
        if (room == 4)
            EXPECT_EQ(error.message, "") << "four objects fit";
        else
            EXPECT_EQ(error.message, Raised("exceeded maximum number of script variables"));
        Rebuild();
    }
}

TEST_F(VmTest, RecordsOfEndedLocalsStayWithinTheChildLimit)
{
    // f(): a = 1; b = 2; c = 3;  main(): f();
    const Label f = as.NewLabel();
    as.Bind(f);
    as.Params({});
    // The declared name doubles as the value, giving a = 1, b = 2 and c = 3. Each new local is
    // local 0 at the time of its store.
    for (const uint16_t name : {N_A, N_B, N_C})
        as.Op(OP_DeclareLocal).U16(name).Op(OP_PushIntU8).U8(static_cast<uint8_t>(name)).Op(OP_StoreLocal0);
    as.Op(OP_EndFunction);
    const Label main = as.NewLabel();
    as.Bind(main);
    as.Params({}).Op(OP_CallScriptNoArgs).CodePos(f).Op(OP_Pop).Op(OP_EndFunction);
    Load();

    const uint32_t before = Scr_FreeChildCount(inst);
    Call(main);
    EXPECT_EQ(Scr_FreeChildCount(inst), before) << "f's three records count as free";
    // Every free record can be taken, those f used last included.
    uint32_t taken = 0;
    // Counts the values that could really be made, where 0 stands for a failure. The free count
    // alone could be right while the records of f's ended locals were out of reach, and then taken
    // would fall short of before.
    for (uint32_t n = 0; n < before; n++)
        taken += Scr_NewStandaloneValue(inst) != 0;
    EXPECT_EQ(taken, before);
    EXPECT_EQ(Scr_FreeChildCount(inst), 0u);
    // The pool is empty at this point; the rebuild fills it again, so the cleanup does not work on
    // an exhausted instance.
    Rebuild();
}

TEST_F(VmTest, AKilledThreadReleasesTheLocalsOfEveryFunction)
{
    static int calls = 0;
    TestClock_Now();
    scr_builtins[inst][1].function = [] {
        TestClock_Advance(1000);
        // Answers true each time, so the loop has no end of its own and only the guard can stop
        // the thread.
        Scr_PushInt(1, TEST_INSTANCE);
        calls++;
    };
    // g(x): y = x; while (tick()) {}
    const Label g = as.NewLabel();
    const Label top = as.NewLabel();
    const Label done = as.NewLabel();
    as.Bind(g);
    // Both x and y of g refer to the array that t's a also holds. Killing the thread has to drop
    // all three references, in two different functions, before the array can go.
    as.Params({N_B}).Op(OP_DeclareLocal).U16(N_C).Op(OP_PushLocal1).Op(OP_StoreLocal0);
    as.Bind(top);
    as.Op(OP_CallNative0).U16(1).Op(OP_JumpIfFalse).Forward16(done).Op(OP_JumpBack).Back16(top);
    as.Bind(done);
    as.Op(OP_EndFunction);
    // t(): a = []; g(a);
    const Label t = as.NewLabel();
    as.Bind(t);
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_PushNewArray).Op(OP_StoreLocal0);
    as.Op(OP_PushArgMark).Op(OP_PushLocal0).Op(OP_CallScript).CodePos(g).Op(OP_Pop).Op(OP_EndFunction);
    Load();

    const uint32_t freeChildren = Scr_FreeChildCount(inst);
    const uint32_t freeObjects = Scr_FreeObjectCount(inst);
    const std::string printed = ScrTest_Prints([&] { Start(t); });
    EXPECT_NE(printed.find("killing thread"), std::string::npos) << printed;
    // Each call adds 1000 ms, and the third is the first to pass the guard's 2500 ms.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Scr_FreeChildCount(inst), freeChildren);
    EXPECT_EQ(Scr_FreeObjectCount(inst), freeObjects) << "the array, the frames and the thread went";
    EXPECT_EQ(scr_vm[inst].localSlotTop, &scr_vm[inst].slots[0]);
}
}  // namespace

TEST_F(VmTest, ElementsOfALocalArrayAreReadWrittenAndCopiedThroughTheInterpreter)
{
    // Locals a (local 1) and b (local 0); a = []; a[0] = 5; then each case.
    const ScriptString word = Scr_InternString("word", 0, inst);
    using Emit = void (*)(ScriptAssembler &, ScriptString);
    const struct
    {
        Emit body;
        int expected;  // -1: undefined; -2: the string
    } cases[] = {
        // b = a; b[0] = 7: b's write copies the shared array, a keeps 5.
        {[](ScriptAssembler &x, ScriptString) {
             x.Op(OP_PushLocal1).Op(OP_StoreLocal0);
             // A write to an element takes its value first and then the key; selecting the element
             // uses up the key, and the store uses up the value. OP_SelectLocalElement0 works on
             // local 0, which is b, and OP_SelectLocalElement names its local in an operand.
             x.Op(OP_PushIntU8).U8(7).Op(OP_PushIntZero).Op(OP_SelectLocalElement0).Op(OP_Store);
             x.Op(OP_PushIntZero).Op(OP_IndexLocal).U8(1);
         },
         5},
        {[](ScriptAssembler &x, ScriptString) {
             x.Op(OP_PushLocal1).Op(OP_StoreLocal0);
             x.Op(OP_PushIntU8).U8(7).Op(OP_PushIntZero).Op(OP_SelectLocalElement0).Op(OP_Store);
             // The same writes as in the case before, but read back from b. The two cases together
             // show that the new value went into the copy and only there.
             x.Op(OP_PushIntZero).Op(OP_IndexLocal).U8(0);
         },
         7},
        // a[0] = a[0] + 1 writes the existing element in place.
        {[](ScriptAssembler &x, ScriptString) {
             // Reads the element, adds 1 and writes it back under the same key: 5 + 1 = 6. The
             // array is held by a alone, so no copy is needed.
             x.Op(OP_PushIntZero).Op(OP_IndexLocal).U8(1).Op(OP_PushIntU8).U8(1).Op(OP_Add);
             x.Op(OP_PushIntZero).Op(OP_SelectLocalElement).U8(1).Op(OP_Store);
             x.Op(OP_PushIntZero).Op(OP_IndexLocal).U8(1);
         },
         6},
        // An absent key below the present one's and above it.
        {[](ScriptAssembler &x, ScriptString) { x.Op(OP_PushIntU8).U8(3).Op(OP_IndexLocal).U8(1); }, -1},
        {[](ScriptAssembler &x, ScriptString) {
             // Stores a[2] and then reads a[1], a key that lies between the two present ones, 0
             // and 2.
             x.Op(OP_PushIntU8).U8(9).Op(OP_PushIntU8).U8(2).Op(OP_SelectLocalElement).U8(1).Op(OP_Store);
             x.Op(OP_PushIntU8).U8(1).Op(OP_IndexLocal).U8(1);
         },
         -1},
        // A string element over the int, read back with its reference.
        {[](ScriptAssembler &x, ScriptString s) {
             x.Op(OP_PushString).U16(s).Op(OP_PushIntZero).Op(OP_SelectLocalElement).U8(1).Op(OP_Store);
             x.Op(OP_PushIntZero).Op(OP_IndexLocal).U8(1);
         },
         -2},
        // An int over the string releases it.
        {[](ScriptAssembler &x, ScriptString s) {
             // The string replaces the 5 and the 8 replaces the string. The reference the element
             // held must be gone by then, which the comparison of refCount with wordRefs after
             // each case checks.
             x.Op(OP_PushString).U16(s).Op(OP_PushIntZero).Op(OP_SelectLocalElement).U8(1).Op(OP_Store);
             x.Op(OP_PushIntU8).U8(8).Op(OP_PushIntZero).Op(OP_SelectLocalElement).U8(1).Op(OP_Store);
             x.Op(OP_PushIntZero).Op(OP_IndexLocal).U8(1);
         },
         8},
    };
    std::vector<Label> labels;
    for (const auto &c : cases)
    {
        labels.push_back(as.NewLabel());
        as.Bind(labels.back());
        as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_DeclareLocal).U16(N_B);
        as.Op(OP_PushNewArray).Op(OP_StoreLocal).U8(1);
        // Each case starts from a fresh array with the single element a[0] = 5, made in the case's
        // own function. No case depends on what an earlier one did.
        as.Op(OP_PushIntU8).U8(5).Op(OP_PushIntZero).Op(OP_SelectLocalElement).U8(1).Op(OP_Store);
        c.body(as, word);
        as.Op(OP_ReturnValue);
    }
    Load();
    const uint32_t objectsBefore = Scr_FreeObjectCount(inst);
    const uint32_t childrenBefore = Scr_FreeChildCount(inst);
    // The string was interned by the test itself, so the count is not zero here. What matters is
    // that each case brings it back to this number.
    const uint32_t wordRefs = SL_Record(inst, word)->refCount;
    for (size_t k = 0; k < labels.size(); k++)
    {
        ScriptValue result = Call(labels[k]);
        if (cases[k].expected == -1)
            EXPECT_EQ(result.type, VAR_UNDEFINED) << k;
        else if (cases[k].expected == -2)
        {
            EXPECT_EQ(result.type, VAR_STRING) << k;
            EXPECT_EQ(result.u.stringValue, word) << k;
            EXPECT_EQ(SL_Record(inst, word)->refCount, wordRefs + 1) << k << ": the result's reference only";
        }
        else
            EXPECT_EQ(IntOf(result), cases[k].expected) << k;
        // Must come before the three counts are compared, because the result still holds a
        // reference to the string in the string case.
        Scr_ReleaseScriptValue(inst, &result);
        EXPECT_EQ(SL_Record(inst, word)->refCount, wordRefs) << k;
        EXPECT_EQ(Scr_FreeObjectCount(inst), objectsBefore) << k << ": every array went";
        EXPECT_EQ(Scr_FreeChildCount(inst), childrenBefore) << k << ": every element went";
    }
    EXPECT_EQ(scr_vm[inst].stackTop, &scr_vm[inst].stack[0]);
}

// fill(): a = []; i = 0; while (i < 40) { a[i] = i * 3; i++; } return a;
// Every element after the first few is made by the write of a key inside the
// index's dense range; the result lists the keys newest first with their
// values, and an element that the full child pool cannot give raises.
TEST_F(VmTest, AFilledLocalArrayHoldsEveryElementAndStopsWhenRecordsRunOut)
{
    const Label fill = as.NewLabel();
    const Label top = as.NewLabel();
    const Label done = as.NewLabel();
    as.Bind(fill);
    // The array a is local 1 and the counter i is local 0, so i can be used both as the key and in
    // the value.
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_DeclareLocal).U16(N_B);
    as.Op(OP_PushNewArray).Op(OP_StoreLocal).U8(1).Op(OP_PushIntZero).Op(OP_StoreLocal0);
    as.Bind(top);
    as.Op(OP_PushLocal0).Op(OP_PushIntU8).U8(40).Op(OP_Less).Op(OP_JumpIfFalse).Forward16(done);
    as.Op(OP_PushLocal0).Op(OP_PushIntU8).U8(3).Op(OP_Multiply);
    // The value i * 3 already lies on the stack; i is pushed once more as the key, and the store
    // writes the product under it.
    as.Op(OP_PushLocal0).Op(OP_SelectLocalElement).U8(1).Op(OP_Store);
    as.Op(OP_SelectLocal0).Op(OP_Increment).Op(OP_Store).Op(OP_JumpBack).Back16(top);
    as.Bind(done);
    as.Op(OP_PushLocal1).Op(OP_ReturnValue);
    Load();

    const uint32_t childrenBefore = Scr_FreeChildCount(inst);
    ScriptValue result = Call(fill);
    ASSERT_EQ(result.type, VAR_OBJECT);
    const uint32_t array = result.u.objectId;
    ASSERT_EQ(Scr_ArraySize(inst, array), 40);
    int key = 39;
    // Goes from the newest element to the oldest, so the keys must come as 39, 38 and so on down
    // to 0. Each is also looked up by its index, which has to lead to the same record as the walk.
    for (uint32_t v = Scr_NewestChild(inst, array); v; v = Scr_OlderSibling(inst, v), key--)
    {
        ASSERT_EQ(Scr_ChildName(inst, v), Scr_IndexName(key));
        EXPECT_EQ(IntOf(Scr_ChildScriptValue(inst, v)), key * 3);
        EXPECT_EQ(Scr_FindIndexedChild(inst, array, key), v);
    }
    // Down to -1 means that the walk met exactly 40 elements; a chain that broke off early would
    // leave a higher number.
    EXPECT_EQ(key, -1);
    Scr_ReleaseScriptValue(inst, &result);
    EXPECT_EQ(Scr_FreeChildCount(inst), childrenBefore) << "every element went";

    // With few records left the fill stops at the element it cannot make:
    // keys 9, 12 and 17 here, each inside the dense range of its time.
    for (const uint32_t room : {11u, 14u, 19u})
    {
        for (uint32_t n = Scr_FreeChildCount(inst); n > room; n--)
            Scr_NewStandaloneValue(inst);
        CapturedError error;
        ScrTest_Prints([&] { error = Test_CaptureError([&] { Call(fill); }); });
        EXPECT_EQ(error.message, Raised("exceeded maximum number of script variables")) << room;
        Rebuild();
    }
}

TEST_F(VmTest, StepsOfALocalChangeItsIntByOne)
{
    // a = 10; a--; a--; a++; return a;  (local 0, then local 1 under a newer b)
    const Label newest = as.NewLabel();
    as.Bind(newest);
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_PushIntU8).U8(10).Op(OP_StoreLocal0);
    // Each step reads and writes the local itself and leaves nothing on the stack for the next
    // one: 10 goes to 9, 8 and, with the increment, back to 9.
    as.Op(OP_SelectLocal0).Op(OP_Decrement).Op(OP_Store).Op(OP_SelectLocal0).Op(OP_Decrement).Op(OP_Store);
    as.Op(OP_SelectLocal0).Op(OP_Increment).Op(OP_Store).Op(OP_PushLocal0).Op(OP_ReturnValue);
    const Label older = as.NewLabel();
    as.Bind(older);
    as.Params({}).Op(OP_DeclareLocal).U16(N_A).Op(OP_DeclareLocal).U16(N_B);
    // a is declared first and is therefore local 1, so its steps need the form of the select with
    // an operand. The result is 9 for a plus 50 for b, which is 59.
    as.Op(OP_PushIntU8).U8(10).Op(OP_StoreLocal).U8(1).Op(OP_PushIntU8).U8(50).Op(OP_StoreLocal0);
    as.Op(OP_SelectLocal).U8(1).Op(OP_Decrement).Op(OP_Store).Op(OP_SelectLocal).U8(1).Op(OP_Decrement).Op(OP_Store);
    as.Op(OP_SelectLocal).U8(1).Op(OP_Increment).Op(OP_Store);
    as.Op(OP_PushLocal1).Op(OP_PushLocal0).Op(OP_Add).Op(OP_ReturnValue);
    Load();
    EXPECT_EQ(IntOf(Call(newest)), 9);
    EXPECT_EQ(IntOf(Call(older)), 59) << "the older local stepped, the newer one kept";
}
