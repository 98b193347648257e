// What a script debugger uses: statements compiled outside a load pass and
// run at once, the "$" object expressions, the byte-code walkers and the
// built-in look-ups by name.
#include "tests/script/scr_compiler_fixture.h"

#include "script/scr_opcodes.h"
#include "tests/support/script_assembler.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Tests the script debugger's support in three areas: compiling and running single statements,
// walking byte code, and forwarding built-in name look-ups to the game. The compile tests wrap a
// statement in a function, parse it, emit it with the load pass switched off, then check the
// bytes, the error text or the effect of running it. The walker tests assemble byte code by hand
// and address it by fixed offsets, so inserting an instruction shifts the offsets after it. All of
// them work on the shared per-instance state, so flags and call depths changed for a check are put
// back afterwards.
ScriptNode *Node(ScriptNodeWord w) { return Scr_WordPtr<ScriptNode>(w); }

// Adds objects for every script class to the compiler fixture, and a helper that compiles one
// statement at a time. Each compile clears the previous error first, so Error() speaks for the
// latest statement only.
class DebuggerCompileTest : public CompilerTest
{
protected:
    void SetUp() override
    {
        CompilerTest::SetUp();
        for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
            Scr_CreateClassObjects(inst, c);
    }

    // The first statement of f() in text, compiled as the debugger does
    // (outside a load pass); its bytes, and the code position in *code.
    std::vector<uint8_t> CompileStatement(const std::string &body, const char **code = nullptr)
    {
        // The error state is shared by the instance, so a refusal left from an earlier statement
        // would otherwise show up in this one's Error().
        Scr_ClearErrorState(inst);
        Scr_InitAllocNode(inst);
        void *root = nullptr;
        const std::string text = "f() { " + body + " }";
        Scr_BuildParseTree(inst, text.c_str(), &root, 0);
        EXPECT_NE(root, nullptr) << body;
        // On a parse failure the result is empty and *code is left as it was, so callers should
        // start it at nullptr.
        if (!root)
            return {};
        ScriptOrderedList *items = Scr_WordPtr<ScriptOrderedList>(static_cast<ScriptPair *>(root)->second);
        // The payload starts at the second list element, here and for the statements below, which
        // is why both reads go through first->next.
        ScriptNode *function = Node(items->first->next->value);
        ScriptOrderedList *statements = Scr_WordPtr<ScriptOrderedList>(function->field[2]);
        // The flag is lowered only around the emit and raised again below, because Compile() in
        // the same test expects the load pass to be active.
        scr_instance[inst].loadPassActive = 0;
        // A zero-byte allocation returns the current write position without moving it. Taken
        // before and after the emit, the two positions bracket exactly the bytes of this
        // statement.
        const uint8_t *start = static_cast<const uint8_t *>(Scr_AllocScriptOperand(0));
        Scr_EmitDebuggerStatement(inst, statements->first->next->value);
        const uint8_t *end = static_cast<const uint8_t *>(Scr_AllocScriptOperand(0));
        scr_instance[inst].loadPassActive = 1;
        if (code)
            *code = reinterpret_cast<const char *>(start);
        // The vector is a copy for comparing. The emitted bytes stay in the script buffer, and
        // *code points at those, so a statement can still be run after others are compiled.
        return std::vector<uint8_t>(start, end);
    }
};

TEST_F(DebuggerCompileTest, DollarNamesEntitiesAndLiveThreadsAndStatementsLeaveTheInterpreter)
{
    const uint32_t thread = Scr_NewThreadObject(inst, 0);
    const uint32_t structure = Scr_NewStruct(inst);
    const int entityClass = Scr_ClassOfLetter(inst, 'e');
    // The class number is cast to unsigned in the expected bytes below, so a failed look-up has to
    // stop the test here.
    ASSERT_GE(entityClass, 0);

    // $e5 and $e0 push entities; the statement ends with OP_LeaveInterpreter.
    const std::vector<uint8_t> e5 = CompileStatement("level.a = $e5;");
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(e5, Bytes(Code()
                            .op(OP_DebugPushEntity)
                            .u32(static_cast<uint32_t>(entityClass))
                            .u32(5)
                            .op(OP_StoreLevelField)
                            .u16(Id("a"))
                            .op(OP_LeaveInterpreter)));
    const std::vector<uint8_t> e0 = CompileStatement("level.a = $e0;");
    EXPECT_EQ(Error(), "");
    // One opcode byte, four bytes of class and four of entity number make 9, so index 5 is the
    // first byte of the number. The size is asserted first to keep the indexing in bounds.
    ASSERT_GE(e0.size(), 9u);
    EXPECT_EQ(e0[0], OP_DebugPushEntity);
    EXPECT_EQ(e0[5], 0);

    const std::string liveThread = "level.b = $t" + std::to_string(thread) + ";";
    const std::vector<uint8_t> live = CompileStatement(liveThread);
    EXPECT_EQ(
        live,
        Bytes(Code().op(OP_DebugPushObject).u16(thread).op(OP_StoreLevelField).u16(Id("b")).op(OP_LeaveInterpreter)));
    EXPECT_EQ(Error(), "");

    // A "$" expression and the error it must give. The expression is a std::string because one
    // entry is built from an object id known only at run time.
    struct Refused
    {
        std::string expression;
        const char *error;
    };
    const Refused refused[] = {
        {"$a1", "argument expressions not supported in statements"},
        {"$t" + std::to_string(structure), "bad expression"},  // not a thread
        {"$t0", "bad expression"},
        {"$t40000", "bad expression"},
        {"$e00", "bad expression"},
        {"$e", "bad expression"},
        {"$e5x", "bad expression"},
        {"$zz", "bad expression"},
    };
    for (const Refused &r : refused)
    {
        CompileStatement("level.a = " + r.expression + ";");
        EXPECT_EQ(Error(), r.error) << r.expression;
    }

    // During a load pass "$" is refused.
    Scr_ClearErrorState(inst);
    EXPECT_EQ(Compile("f() { level.a = $e5; }"), "$ can only be used in the script debugger");
    Scr_DropObjectRef(inst, structure);
    Scr_DropObjectRef(inst, thread);
}

TEST_F(DebuggerCompileTest, AnImmediateStatementRunsOnTheLevelOrOnAGivenThread)
{
    const uint32_t target = Scr_NewThreadObject(inst, 0);
    const char *code = nullptr;
    CompileStatement("level.x = $t" + std::to_string(target) + ";", &code);
    ASSERT_EQ(Error(), "");
    // This statement sits in the buffer between the two that are run. Each run starts at its own
    // code position and ends at that statement's OP_LeaveInterpreter.
    CompileStatement("level.y = 7;");
    ASSERT_EQ(Error(), "");
    const char *second = nullptr;
    CompileStatement("level.z = 9;", &second);
    const uint16_t fieldX = Id("x"), fieldZ = Id("z");
    ClosePass();
    scr_instance[inst].recordOnly = 0;
    ScriptVm &vm = scr_vm[inst];
    // Counted before the run, with the target thread already allocated, so any object the run
    // leaves behind shows up as a lower count afterwards.
    const int freeBefore = Scr_FreeObjectCount(inst);

    // Thread 0 means no thread is supplied: the statement runs on the level with a temporary
    // thread of its own.
    Scr_RunImmediateStatement(inst, code, 0);
    const ScriptValue x = Scr_ReadField(inst, scr_instance[inst].levelObject, fieldX);
    EXPECT_EQ(x.type, VAR_OBJECT);
    EXPECT_EQ(x.u.objectId, target);
    Scr_ReleaseScriptValue(inst, &x);
    // The run must leave the interpreter at rest: no frames, the stack top back at slot 0,
    // immediate mode off and no pending results.
    EXPECT_EQ(vm.callDepth, 0);
    EXPECT_EQ(vm.stackTop, &vm.stack[0]);
    EXPECT_EQ(vm.immediateMode, 0);
    EXPECT_EQ(vm.resultCount, 0);
    EXPECT_EQ(Scr_FreeObjectCount(inst), freeBefore) << "the statement's own thread is freed";

    const uint32_t thread = Scr_NewThreadObject(inst, scr_instance[inst].levelObject);
    Scr_AddObjectRef(inst, scr_instance[inst].levelObject);
    Scr_RunImmediateStatement(inst, second, thread);
    EXPECT_EQ(Scr_ReadField(inst, scr_instance[inst].levelObject, fieldZ).u.intValue, 9);
    EXPECT_FALSE(Scr_IsFreeObject(inst, thread)) << "a given thread stays its caller's";
    EXPECT_EQ(vm.callDepth, 0);
    EXPECT_EQ(vm.stackTop, &vm.stack[0]);
    Scr_DropObjectRef(inst, thread);
    Scr_DropObjectRef(inst, target);
}

TEST_F(DebuggerCompileTest, StatementsThatNeedABlockAreRefused)
{
    for (const char *statement : {"return;", "if (1) level.a = 1;", "break;"})
    {
        CompileStatement(statement);
        EXPECT_EQ(Error(), "statement not supported in the debugger") << statement;
    }
    CompileStatement("level.a = b;");
    EXPECT_EQ(Error(), "unreachable code") << "a debugger statement has no locals";
}

TEST_F(DebuggerCompileTest, BuiltinEntriesForwardToTheGameLookups)
{
    G_SetTestBuiltinLookups(
        [](const char *name, int *developer) -> void * {
            *developer = 1;
            return std::strcmp(name, "dbgfunc") == 0 ? reinterpret_cast<void *>(+[] {}) : nullptr;
        },
        [](const char *name, int *developer) -> void * {
            *developer = 0;
            return std::strcmp(name, "dbgmethod") == 0 ? reinterpret_cast<void *>(+[](uint32_t, int) {}) : nullptr;
        });
    const char *name = "dbgfunc";
    int developer = 0;
    EXPECT_EQ(reinterpret_cast<void *>(Scr_FindBuiltinFunctionEntry(&name, &developer)),
              reinterpret_cast<void *>(G_FindScriptFunction(&name, &developer)));
    EXPECT_NE(Scr_FindBuiltinFunctionEntry(&name, &developer), nullptr);
    EXPECT_EQ(developer, 1);
    // The name is passed by address, so it is set afresh before a different look-up.
    name = "dbgmethod";
    EXPECT_NE(Scr_FindBuiltinMethodEntry(&name, &developer), nullptr);
    name = "nosuchbuiltin_x";
    EXPECT_EQ(Scr_FindBuiltinMethodEntry(&name, &developer), nullptr);
}

// --- The walkers -------------------------------------------------------------------

class DebuggerWalkTest : public ScriptTest
{
protected:
    ScriptAssembler as;
    const char *At(int offset) const { return code_ + offset; }
    void Load() { code_ = reinterpret_cast<const char *>(as.Finish()); }
    const char *code_ = nullptr;
};

TEST_F(DebuggerWalkTest, SkipToStopStepsOverWholeInstructions)
{
    // Operand bytes that look like stop opcodes are stepped over.
    as.Op(OP_PushIntU8).U8(OP_Nop).Op(OP_PushInt32).I32(0x80808080).Op(OP_Jump).I32(0).Op(OP_PushString).U16(0x7f7f);
    as.Op(OP_DebugPushObject).U16(1);
    as.Op(OP_Skip1).U8(0x80).Op(0x90);
    // The table takes 11 bytes: the opcode, a two-byte count and one entry of two four-byte words.
    // Starting at 21 it ends at 31, so OP_LeaveInterpreter is at 32 and OP_Nop at 33. A walker
    // that ignored the count would stop inside the entry.
    as.Op(OP_CaseTable).U16(1).U32(0x7f7f7f7f).U32(0x80808080).Op(OP_LeaveInterpreter);
    as.Op(OP_Nop);
    Load();
    EXPECT_EQ(Scr_SkipToStopOpcode(At(0)), OP_DebugPushObject);
    EXPECT_EQ(Scr_SkipToStopOpcode(At(18)), 0x90) << "an undefined opcode stops";
    EXPECT_EQ(Scr_SkipToStopOpcode(At(21)), OP_LeaveInterpreter);
    EXPECT_EQ(Scr_SkipToStopOpcode(At(33)), OP_Nop);
}

TEST_F(DebuggerWalkTest, NextInstructionFollowsJumpsSwitchesReturnsAndCalls)
{
    const ScriptAssembler::Label target = as.NewLabel();
    const ScriptAssembler::Label caseOne = as.NewLabel();
    const ScriptAssembler::Label caseName = as.NewLabel();
    const ScriptAssembler::Label fallback = as.NewLabel();
    const ScriptAssembler::Label table = as.NewLabel();
    as.Op(OP_JumpIfFalse).Forward16(target);     // 0
    as.Op(OP_JumpIfTrueKeep).Forward16(target);  // 3
    as.Op(OP_Jump).Rel32(target);                // 6
    as.Op(OP_Increment).Op(OP_Store);            // 11
    as.Op(OP_CallScript).CodePos(target);        // 13
    as.Op(OP_CallScriptPointer);                 // 18
    as.Op(OP_Switch).Rel32(table);               // 19
    as.Op(OP_EndFunction);                       // 24
    as.Bind(target);                             // 25
    as.Op(OP_JumpBack).Back16(target);           // 25
    as.Bind(caseOne);
    as.Op(OP_Nop);  // 28
    as.Bind(caseName);
    as.Op(OP_Nop);  // 29
    as.Bind(fallback);
    as.Op(OP_Nop);   // 30
    as.Bind(table);  // 31: the count field
    // Three entries of key and code position. The integer key goes through Scr_SwitchIntKey, the
    // string key is the raw string value, and key 0 marks the default.
    as.U16(3).U32(Scr_SwitchIntKey(1)).CodePos(caseOne).U32(0x1234).CodePos(caseName).U32(0).CodePos(fallback);
    Load();
    const int inst = ScriptTest::inst;
    // Feeds the walker the opcode stored at the offset, with a chosen value as the stack top. Mode
    // 0 steps over calls.
    const auto next = [&](const ScriptValue &top, int offset, int mode = 0) {
        return Scr_NextInstruction(inst, &top, At(offset), static_cast<uint8_t>(*At(offset)), mode);
    };
    ScriptValue word;
    word.type = VAR_STRING;
    word.u.stringValue = 0x1234;
    ScriptValue other = word;
    other.u.stringValue = 0x4321;
    // An undefined value cannot be cast to a condition. It also serves as the stack top where the
    // next position does not depend on one.
    ScriptValue vector;
    vector.type = VAR_UNDEFINED;

    EXPECT_EQ(next(ScrTest_Int(0), 0), At(25));
    EXPECT_EQ(next(ScrTest_Int(1), 0), At(3));
    EXPECT_EQ(next(ScrTest_Float(2.0f), 3), At(25));
    EXPECT_EQ(next(ScrTest_Int(0), 3), At(6));
    EXPECT_EQ(next(vector, 0), At(3)) << "a condition that cannot be cast is not taken";
    EXPECT_EQ(scr_instance[inst].errorMessage, nullptr) << "and its error is forgotten";
    EXPECT_EQ(next(vector, 6), At(25));
    // The backward jump at 25 targets itself, so the next position equals the current one.
    EXPECT_EQ(next(vector, 25), At(25));
    EXPECT_EQ(next(vector, 11), At(13)) << "the store of an increment goes with it";

    // Stepping over the call passes its opcode and four-byte position, 13 + 5 = 18; stepping into
    // it lands on the callee at 25.
    EXPECT_EQ(next(vector, 13), At(18));
    EXPECT_EQ(next(vector, 13, SCR_STEP_INTO), At(25));
    ScriptValue pointer;
    pointer.type = VAR_FUNCTION;
    pointer.u.codePosValue = At(28);
    EXPECT_EQ(next(pointer, 18, SCR_STEP_INTO), At(28));
    EXPECT_EQ(next(ScrTest_Int(3), 18, SCR_STEP_INTO), At(19)) << "not a function pointer";

    EXPECT_EQ(next(ScrTest_Int(1), 19), At(28));
    EXPECT_EQ(next(word, 19), At(29));
    EXPECT_EQ(next(other, 19), At(30)) << "the default entry";
    // 8388608 is 2 to the power 23.
    EXPECT_EQ(next(ScrTest_Int(8388608), 19), At(30)) << "an int out of range takes the default";

    ScriptVm &vm = scr_vm[inst];
    vm.callDepth = 0;
    EXPECT_EQ(next(vector, 24), nullptr);
    vm.callDepth = 2;
    // With a depth of 2 the return position is read from frames[1], the entry at depth minus one.
    // At depth 0 there is nothing to return to, hence the null above.
    vm.frames[1].resumePos = At(6);
    EXPECT_EQ(next(vector, 24), At(6));
    vm.frames[1].resumePos = scr_removedThreadMarker;
    EXPECT_EQ(next(vector, 24), nullptr);
    vm.callDepth = SCR_MAX_FRAMES - 1;
    EXPECT_EQ(next(vector, 13, SCR_STEP_INTO), At(18)) << "no room for another frame";
    // The VM state is shared by the instance, so the faked depth must not outlive the test.
    vm.callDepth = 0;
}
}  // namespace
