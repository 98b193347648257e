// Anim trees: "animtrees/%s.atr" parsed into the animations that are used,
// entry indexes in the order the file and its properties give, waiting
// slots patched with the animation values, the parse errors at their line,
// the tree limits, and the built-in arguments that carry animations.
#include "tests/script/scr_load_fixture.h"

#include "animation/animation.h"
#include "tools/writers/anim_file_writer.h"

#include <cstring>

namespace
{
// No tree text here lists void or void_loop. The loader puts them in by itself when a block in use
// has no child in use, as in 0{1{2:void}}, so they need clip files as well.
const char *const CLIPS[] = {"void", "void_loop", "walk", "run", "idle", "a", "b", "x", "y", "z", "other", "jump"};

void *AllocFromHunk(int size) { return Hunk_AllocAlign(size, 4); }

// The tree as entry indexes: a leaf "i:clip", a blend "i{children}".
std::string Dump(const XAnimSet *set, int index = 0)
{
    // The entry's index comes first and its children follow, depth first. A root with the leaves
    // walk and run gives "0{1:walk,2:run}", so one string comparison checks the shape, the names
    // and the numbering together.
    std::string text = std::to_string(index);
    if (XAnim_IsLeafAnim(set, index))
        return text + ":" + XAnim_EntryName(set, index);
    text += "{";
    for (int n = 0; n < XAnim_ChildCount(set, index); n++)
        text += (n ? "," : "") + Dump(set, XAnim_NthChildIndex(set, index, n));
    return text + "}";
}

// The tests share one order of calls: start the file system, open a load pass, register
// references, close the script pass, then build the trees. References store only names and slot
// addresses. Parsing and patching wait for the build.
class AnimTreeLoadTest : public LoadPassTest
{
protected:
    // The file system with the tree files and a clip file for every name a
    // tree may keep ("void_loop" loops).
    static void StartWithTrees(const std::vector<std::pair<std::string, std::string>> &trees,
                               const std::vector<ZipTestMember> &scripts = {})
    {
        // Scripts, trees and clips are gathered in one list, because StartFs is called once with
        // all of them.
        std::vector<ZipTestMember> members = scripts;
        for (const auto &[name, text] : trees)
            members.push_back({"animtrees/" + name + ".atr", text});
        for (const char *clip : CLIPS)
        {
            TestAnimFile file = TestAnim_TwoBonesThreeFrames();
            // strcmp gives 0 for equal strings, so the negation makes void_loop the one looping
            // clip.
            file.looping = !std::strcmp(clip, "void_loop");
            members.push_back({std::string("xanim/") + clip, file.Build().bytes});
        }
        StartFs(members);
    }

    static void Reference(const char *tree, const char *animation, uint32_t *slot)
    {
        // The last argument is the side the tree is counted under, here always 1. The slot's
        // address is kept until the trees are built, so the variable behind it must live that
        // long.
        Scr_AddAnimReference(inst, tree, animation, slot, 1);
    }
};

// Unused entries are dropped before indexes are given out: with only run in use, walk takes no
// index and run becomes entry 1. A block's children get consecutive indexes after all of its
// siblings, so two blocks are 1 and 2, and their leaves x, y and z are 3, 4 and 5.
TEST_F(AnimTreeLoadTest, OnlyTheAnimationsInUseAreKeptInTheFilesOrder)
{
    const struct
    {
        const char *text;
        // Names referenced before the build. "root" stands for entry 0 and needs no line in the
        // tree text.
        std::vector<const char *> used;
        std::string tree;
        // Sets com_animCheck for the case. With it on, walk stays entry 1 though only run is
        // referenced.
        bool animCheck = false;
    } cases[] = {
        {"walk\nrun\nidle\n", {"run"}, "0{1:run}"},
        {"walk\nidle\n", {"root"}, "0{1:void}"},                          // nothing used
        {"walk\nbody\n{\n  a\n  b\n}\n", {"body"}, "0{1{2:void}}"},       // the head is used
        {"body : loopsync\n{\n  a\n}\n", {"body"}, "0{1{2:void_loop}}"},  // ... with loopsync
        {"other\nbody\n{\n  a\n  b\n}\n", {"other"}, "0{1:other}"},       // the head goes too
        {"other\nbody : forceload\n{\n  a\n  b\n}\n", {"other"}, "0{1:other,2{3:a,4:b}}"},
        {"other\nbody : complete\n{\n  a\n  b\n}\n", {"body"}, "0{1{2:a,3:b}}"},  // complete on a used block
        {"other\nbody : complete\n{\n  a\n  b\n}\n", {"a"}, "0{1{2:a}}"},         // ... on an unused one
        {"walk\nrun\n", {"run"}, "0{1:walk,2:run}", true},                        // com_animCheck keeps all
        {"first\n{\n  x\n  y\n}\nsecond : additive\n{\n  z\n}\n", {"x", "y", "z"}, "0{1{3:x,4:y},2{5:z}}"},
        {"second : additive\n{\n  z\n}\nfirst\n{\n  x\n}\n", {"x", "z"}, "0{1{3:x},2{4:z}}"},  // additive last
        {"body :\n{\n  a\n}\n", {"a"}, "0{1{2:a}}"},  // ':' without properties, then the block
        {"// a comment\nWALK\nRun\n", {"run"}, "0{1:run}"},
    };
    for (const auto &c : cases)
    {
        StartWithTrees({{"mp_test", c.text}});
        Scr_BeginLoadScripts(inst, 1);
        // Written on every round, also with 0, so the one case that turns the check on does not
        // change the cases after it.
        Com_SetAnimCheck(c.animCheck ? 1 : 0, inst);
        // Sized before the first reference: the addresses of the elements are handed out below,
        // and a vector that grew later would move them.
        std::vector<uint32_t> slots(c.used.size());
        for (size_t i = 0; i < c.used.size(); i++)
            Reference("mp_test", c.used[i], &slots[i]);
        // The script pass is closed before the trees are built, once all references of the case
        // are known.
        Scr_EndScriptLoadPass(inst);
        ASSERT_FALSE(Test_CaptureError([] { Scr_LoadAnimTrees(inst, AllocFromHunk, 1, false); }).raised) << c.text;
        // Tree indexes count from 1, in the order in which the trees were first referenced.
        const XAnimSet *set = Scr_AnimTreeByIndex(1, inst);
        ASSERT_NE(set, nullptr) << c.text;
        EXPECT_EQ(Dump(set), c.tree) << c.text;
        // Tree names are matched without regard to case; the reference was made as "mp_test".
        EXPECT_EQ(Scr_FindAnimTree(inst, "MP_TEST"), set);
        Scr_EndAnimTreeLoadPass(inst);
        EXPECT_EQ(Scr_FindAnimTree(inst, "mp_test"), nullptr) << "only while the pass has its tree names";
        // Forgets the trees, so that mp_test is tree 1 again in the next round.
        Scr_UnloadAllScripts(inst);
    }
}

TEST_F(AnimTreeLoadTest, WaitingSlotsReceiveTreeAndAnimationIndexes)
{
    StartWithTrees({{"mp_test", "walk\nrun\nidle\n"}, {"mp_other", "other\n"}});
    Scr_BeginLoadScripts(inst, 1);
    // Slots of byte code are unaligned.
    alignas(4) uint8_t code[9] = {};
    uint32_t idle = 0, root = 0, other = 0;
    // Upper case here and lower case at offset 5: both name the same entry, and each waiting slot
    // has to be patched, not just the first.
    Reference("mp_test", "RUN", reinterpret_cast<uint32_t *>(code + 1));
    Reference("mp_test", "idle", &idle);
    Reference("mp_test", "run", reinterpret_cast<uint32_t *>(code + 5));
    Reference("mp_test", "root", &root);
    Reference("mp_other", "other", &other);
    Scr_EndScriptLoadPass(inst);
    // Taken after the script pass is closed, so the difference from here on is what the tree
    // builds alone add.
    const uint32_t before = scr_instance[inst].checksum;
    // The last argument decides whether the tree is worked into the checksum: yes for tree 1, no
    // for tree 2.
    Scr_AnimTreeParse(inst, 1, AllocFromHunk, 1, true);
    Scr_AnimTreeParse(inst, 2, AllocFromHunk, 1, false);

    uint32_t run1, run2;
    // Copied out bytewise, since reading a uint32_t through an unaligned pointer is undefined
    // behaviour.
    std::memcpy(&run1, code + 1, 4);
    std::memcpy(&run2, code + 5, 4);
    // The tree index is in the upper 16 bits and the entry index in the lower. walk is unused and
    // dropped, so run is entry 1 of tree 1, 0x10001, and idle is entry 2, 0x10002.
    EXPECT_EQ(run1, 0x10001u);
    EXPECT_EQ(run2, 0x10001u);
    EXPECT_EQ(idle, 0x10002u);
    EXPECT_EQ(root, 0x10000u) << "root is entry 0";
    EXPECT_EQ(other, 0x20001u) << "the second tree";
    EXPECT_EQ(code[0], 0);
    EXPECT_EQ(code[8], 0) << "nothing beyond the slots is written";

    // The root blend (index 0, children from 1, two children, flags 0),
    // then each leaf's index; the second tree was built without.
    uint32_t expected = before;
    // Each number is added after multiplying the sum so far by 31, so the order of the terms
    // matters as much as their values. The uint32_t sum wraps modulo 2^32.
    expected = (((expected * 31 + 0) * 31 + 1) * 31 + 2) * 31 + 0;
    // The leaves follow in index order: run is 1, idle is 2.
    expected = expected * 31 + 1;
    expected = expected * 31 + 2;
    EXPECT_EQ(scr_instance[inst].checksum, expected);

    // Kept to compare with after the second parse below: a tree built anew would most likely have
    // another address.
    const XAnimSet *test = Scr_AnimTreeByIndex(1, inst);
    EXPECT_EQ(Scr_AnimTreeIndex(test, inst), 1);
    EXPECT_EQ(Scr_AnimTreeIndex(Scr_AnimTreeByIndex(2, inst), inst), 2);
    EXPECT_STREQ(Scr_AnimationDisplayName(inst, 0x10002), "idle");
    // The tree has the entries 0, 1 and 2, so 3 is the first index past its end.
    EXPECT_EQ(Scr_AnimationDisplayName(inst, 0x10003), nullptr) << "beyond the tree";
    EXPECT_EQ(Scr_AnimationDisplayName(inst, 0x30000), nullptr) << "no such tree";
    // A tree already built is not parsed again.
    Scr_AnimTreeParse(inst, 1, AllocFromHunk, 1, true);
    EXPECT_EQ(Scr_AnimTreeByIndex(1, inst), test);
    // The repeated call also passed true, so a rebuild would have added the same seven numbers...
    // to the sum a second time.
    EXPECT_EQ(scr_instance[inst].checksum, expected);
}

// Two groups of errors: those the parser meets while reading the text, reported with the source
// line, and those that show only when the tree is put together, reported by names.
TEST_F(AnimTreeLoadTest, BadTreesEndTheLoadWithTheirMessage)
{
    const struct
    {
        const char *text;
        const char *used;
        // The error and, after the line break, the source line it is reported at. That is the line
        // where the parser notices: "a :" followed by b is reported at b, because only the missing
        // '{' shows that a is no block. At the end of the file it is the last line.
        std::string message;
    } cases[] = {
        {"a\na\n", "a", "duplicate animation\na"},
        {"a b\n", "a", "FIXME: aliases not yet implemented\na b"},
        {"a = 1\n", "a", "bad token\na = 1"},
        {"a : fast\n{\n  b\n}\n", "b", "unknown anim property\na : fast"},
        {"a :\nb\n", "b", "properties cannot be applied to primitive animations\nb"},
        {"a\n{ b\n}\n", "b", "token not allowed after '{'\n{ b"},
        {"a\n{\n  b\n} c\n", "b", "token not allowed after '}'\n} c"},
        {"{\n  b\n}\n", "b", "no animation specified for this block\n{"},
        {"a\n{\n  b\n", "b", "unexpected end of file\n  b"},
        {"a\n}\n", "a", "bad token\n}"},
    };
    for (const auto &c : cases)
    {
        StartWithTrees({{"mp_test", c.text}});
        // Set for the parse errors and put back to 0 at the end of each round, so the second table
        // below runs with the flag off.
        scr_instance[inst].reportFlag = 1;
        Scr_BeginLoadScripts(inst, 1);
        uint32_t slot = 0;
        Reference("mp_test", c.used, &slot);
        Scr_EndScriptLoadPass(inst);
        const CapturedError error = Test_CaptureError([] { Scr_LoadAnimTrees(inst, AllocFromHunk, 1, false); });
        EXPECT_EQ(error.level, 1) << c.text;
        // CompileError adds the frame that compile errors share; the hint about the console is the
        // last line of the message.
        EXPECT_EQ(error.message, CompileError(c.message) + "(see console for details)\n") << c.text;
        Scr_UnloadAllScripts(inst);
        scr_instance[inst].reportFlag = 0;
    }

    // Errors found once the file is parsed.
    const struct
    {
        // The tree that is referenced. The file on disk is always mp_test.atr, so "nothere" has no
        // file to load.
        const char *tree;
        const char *text;
        const char *used;
        // Two lines "a" in one block are caught by the parser, above. The same x in the blocks p
        // and q is caught here, and the message names the file instead of a line.
        std::string message;
    } built[] = {
        {"mp_test", "a\n", "jump", "\025animation 'jump' not defined in anim tree 'mp_test'"},
        {"mp_test", "p\n{\n  x\n}\nq\n{\n  x\n}\n", "x", "\025duplicate animation 'x' in 'animtrees/mp_test.atr'"},
        {"nothere", "a\n", "a", "unknown anim tree 'nothere'"},
    };
    for (const auto &c : built)
    {
        StartWithTrees({{"mp_test", c.text}});
        Scr_BeginLoadScripts(inst, 1);
        uint32_t slot = 0;
        Reference(c.tree, c.used, &slot);
        Scr_EndScriptLoadPass(inst);
        const CapturedError error = Test_CaptureError([] { Scr_LoadAnimTrees(inst, AllocFromHunk, 1, false); });
        EXPECT_EQ(error.level, 1) << c.text;
        // Compared whole and without the compile error frame, as no source line belongs to these
        // errors.
        EXPECT_EQ(error.message, c.message) << c.text;
        Scr_UnloadAllScripts(inst);
    }
}

TEST_F(AnimTreeLoadTest, TreeCountAndNameLengthAreBounded)
{
    // No tree files at all: a reference only registers the name, so 127 trees can be counted
    // without one of them existing.
    StartWithTrees({});
    Scr_BeginLoadScripts(inst, 1);
    // Static, so that the lambdas without a capture may name it. The last slot serves the
    // reference that is refused and then the one to the known tree.
    static uint32_t slots[128];
    for (int i = 1; i <= 127; i++)
        Reference(("t" + std::to_string(i)).c_str(), "a", &slots[i - 1]);
    EXPECT_EQ(scr_animTree[inst].treeCount[1], 127);
    const CapturedError full = Test_CaptureError([] { Reference("t128", "a", &slots[127]); });
    EXPECT_EQ(full.message, "\025too many anim trees: 't128' would be tree 128 of one side (at most 127)");
    EXPECT_EQ(scr_animTree[inst].treeCount[1], 127);
    // A known tree is found again, not counted.
    ASSERT_FALSE(Test_CaptureError([] { Reference("T1", "b", &slots[127]); }).raised);
    // "T1" is the "t1" registered above, so it needs no place of its own even though the side is
    // full.
    EXPECT_EQ(scr_animTree[inst].treeCount[1], 127);
    Scr_UnloadAllScripts(inst);

    // The file name "animtrees/%s.atr" holds names of 49 characters.
    Scr_BeginLoadScripts(inst, 1);
    // "animtrees/" has 10 characters and ".atr" has 4, so the longest path is 10 + 49 + 4 = 63
    // characters, or 64 bytes with the terminating zero.
    const std::string longest(49, 'n');
    const std::string tooLong(50, 'n');
    ASSERT_FALSE(Test_CaptureError([&] { Reference(longest.c_str(), "a", &slots[0]); }).raised);
    const CapturedError error = Test_CaptureError([&] { Reference(tooLong.c_str(), "a", &slots[1]); });
    EXPECT_EQ(error.message, "\025anim tree name '" + tooLong + "' is longer than 49 characters");
    // The unload emptied the table, so the longest name is the one tree counted; the name that was
    // refused left no entry.
    EXPECT_EQ(scr_animTree[inst].treeCount[1], 1);
    // Tree names reach the file system only once checked.
    const CapturedError outside = Test_CaptureError([&] { Reference("../../etc/x", "a", &slots[2]); });
    EXPECT_EQ(outside.message, "\025Filename '../../etc/x' is not a relative path inside the game folders");
    EXPECT_EQ(scr_animTree[inst].treeCount[1], 1);
}

TEST_F(AnimTreeLoadTest, UsingAnimTreeNamesTheTreeOfTheFileBeingCompiled)
{
    StartWithTrees({{"mp_test", "walk\nrun\n"}});
    // With sv_running on, the compiler's calls use side 1 and report bad names. With it off they
    // use side 0 and pass bad names over, which the end of this test checks.
    Dvar_AssignBoolByName("sv_running", true);
    Scr_BeginLoadScripts(inst, 1);
    // Compile errors of the compiler's calls, at their source position.
    const struct
    {
        const char *tree;
        std::string message;
    } refused[] = {
        {"mp-test", "bad anim tree name"},
        {"n123456789n123456789n123456789n123456789n123456789",
         "anim tree name 'n123456789n123456789n123456789n123456789n123456789' is longer than 49 characters"},
    };
    for (const auto &c : refused)
    {
        // Needed on each round: recovering from the error of the round before stops the server,
        // and a bad name would then raise nothing.
        Dvar_AssignBoolByName("sv_running", true);
        const CapturedError error = Test_CaptureError([&] { Scr_UsingAnimTree(inst, c.tree, 0); });
        // rfind from position 0 can match only at the start, so this compares the beginning of the
        // message and leaves out the source line after it.
        EXPECT_EQ(error.message.rfind(CompileError(c.message), 0), 0u) << error.message;
    }
    uint32_t slot = 0;
    // Both names above were refused, so no tree is in effect and an animation has nothing to
    // belong to.
    const CapturedError none = Test_CaptureError([&] { Scr_AddAnimationUse(inst, &slot, 1, 0); });
    EXPECT_EQ(none.message.rfind(CompileError("#using_animtree was not specified"), 0), 0u) << none.message;

    // The operands of two uses in the program, one of an animation the tree
    // lacks.  (The recovery from the errors above stopped the "server".)
    Dvar_AssignBoolByName("sv_running", true);
    Scr_UsingAnimTree(inst, "mp_test", 0);
    EXPECT_NE(Scr_UsingAnimTreeReferences(inst), 0u);
    EXPECT_EQ(Scr_UsingAnimTreeIndex(inst), 1);
    // Two groups of five bytes, each one byte followed by a four-byte operand: the operands are at
    // offsets 1 and 6.
    auto *code = static_cast<uint8_t *>(Scr_AllocScriptBytes(10));
    // Moves the end of the program to just behind the ten bytes, so that both operands count as
    // part of it.
    scr_compileShared[inst].programSize =
        static_cast<int>(reinterpret_cast<const char *>(code + 10) - scr_instance[inst].programStart);
    Scr_AddAnimationUse(inst, reinterpret_cast<uint32_t *>(code + 1), Scr_InternString("run", 0, inst), 0);
    Scr_AddAnimationUse(inst, reinterpret_cast<uint32_t *>(code + 6), Scr_InternString("jump", 0, inst), 0);
    Scr_EndScriptLoadPass(inst);
    const CapturedError missing = Test_CaptureError([] { Scr_LoadAnimTrees(inst, AllocFromHunk, 1, false); });
    // These bytes come from no script text, so the place of the source line in the message is
    // empty.
    EXPECT_EQ(missing.message, "\025Client script compile error\nanimation 'jump' not defined in anim tree "
                               "'mp_test'\n\n(see console for details)\n");
    uint32_t run;
    // run was patched although the load ended with the error about jump.
    std::memcpy(&run, code + 1, 4);
    EXPECT_EQ(run, 0x10001u);
    Scr_UnloadAllScripts(inst);

    // Outside a running server the trees are those of side 0, and a bad
    // name is passed over.
    Dvar_AssignBoolByName("sv_running", false);
    Scr_BeginLoadScripts(inst, 0);
    ASSERT_FALSE(Test_CaptureError([] { Scr_UsingAnimTree(inst, "mp-test", 0); }).raised);
    EXPECT_EQ(Scr_UsingAnimTreeReferences(inst), 0u);
    Scr_UsingAnimTree(inst, "mp_test", 0);
    // Each side counts its own trees, so mp_test is tree 1 here too.
    EXPECT_EQ(scr_animTree[inst].treeCount[0], 1);
    EXPECT_EQ(Scr_UsingAnimTreeIndex(inst), 1);
}

TEST_F(AnimTreeLoadTest, BuiltInsReadAnimationsAndTreesFromTheirArguments)
{
    StartWithTrees({{"mp_a", "walk\n"}, {"mp_b", "run\n"}});
    Scr_BeginLoadScripts(inst, 1);
    uint32_t walk = 0, run = 0;
    Reference("mp_a", "walk", &walk);
    Reference("mp_b", "run", &run);
    Scr_EndScriptLoadPass(inst);
    // The slots walk and run hold their values only from here on; the arguments below are made
    // from them.
    Scr_LoadAnimTrees(inst, AllocFromHunk, 1, false);
    Scr_EndAnimTreeLoadPass(inst);
    XAnimTree treeA{Scr_AnimTreeByIndex(1, inst), 0};
    XAnimTree treeB{Scr_AnimTreeByIndex(2, inst), 0};
    ASSERT_NE(treeA.anims, nullptr);
    ASSERT_NE(treeB.anims, nullptr);

    // Arguments as the interpreter leaves them: argument 0 on top.
    auto setArgs = [](std::initializer_list<ScriptValue> values) {
        // Values are pushed in list order and the last one ends on top, so it is argument 0. The
        // list {2, 7, anim} gives anim as argument 0, 7 as argument 1 and 2 as argument 2.
        Scr_ClearArgs(inst);
        for (const ScriptValue &v : values)
            *Scr_PushSlot(inst) = v;
        scr_vm[inst].argCount = static_cast<int>(values.size());
        scr_vm[inst].resultCount = 0;
    };
    ScriptValue anim;
    anim.type = VAR_ANIMATION;
    anim.u.rawValue = walk;

    setArgs({ScrTest_Int(2), ScrTest_Int(7), anim});
    // Without a tree to compare with, an animation of any tree is accepted. The next call passes
    // the tree it belongs to.
    EXPECT_EQ(Scr_ArgAnim(0, nullptr, inst), 0x10001u);
    EXPECT_EQ(Scr_ArgAnim(0, &treeA, inst), 0x10001u);
    // An anim tree argument is an integer holding the tree's index, so 2 gives mp_b.
    EXPECT_EQ(Scr_ArgAnimTree(2, inst), treeB.anims);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_ArgAnim(0, &treeB, inst); }),
              "anim 'walk' in animtree 'mp_a' does not belong to the entity's animtree 'mp_b'");
    EXPECT_EQ(Scr_ArgType(0, inst), VAR_UNDEFINED) << "the argument is released";
    // Builds on the failed call above, which left argument 0 undefined.
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_ArgAnimTree(0, inst); }), "type undefined is not an animtree");
    // Argument 1 is the integer 7, the right type but no loaded tree.
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_ArgAnimTree(1, inst); }), "bad anim tree");
    // Arguments are numbered from 0 in the call and from 1 in the message.
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_ArgAnim(3, nullptr, inst); }), "parameter 4 does not exist");
    setArgs({ScrTest_Int(7)});
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_ArgAnim(0, nullptr, inst); }), "type int is not an anim");
    setArgs({ScrTest_Int(0)});
    // Indexes begin at 1, so 0 is not a tree either.
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_ArgAnimTree(0, inst); }), "bad anim tree");

    // An animation's debug text is its name in its tree.
    ScriptValue runValue;
    runValue.type = VAR_ANIMATION;
    runValue.u.rawValue = run;
    // Replaces the value by its text in place; the string it then holds has to be released below.
    Scr_ValueDebugString(inst, &runValue);
    EXPECT_EQ(ScrTest_Text(runValue), "run");
    Scr_ReleaseScriptValue(inst, &runValue);
    Scr_ClearArgs(inst);
}
TEST_F(AnimTreeLoadTest, ScriptsRunWithTheAnimationsTheirTreeWasBuiltWith)
{
    const char *script = "#using_animtree(\"mp_test\");\n"
                         "\n"
                         "main()\n"
                         "{\n"
                         "    return %idle;\n"
                         "}\n";
    const char *broken = "#using_animtree(\"mp_test\");\n"
                         "\n"
                         "main()\n"
                         "{\n"
                         "    return %jump;\n"
                         "}\n";
    StartWithTrees({{"mp_test", "walk\nrun\nidle\n"}}, {{"maps/anim.gsc", script}, {"maps/broken.gsc", broken}});
    Dvar_AssignBoolByName("sv_running", true);  // the server's trees, side 1
    scr_instance[inst].reportFlag = 1;
    Scr_BeginLoadScripts(inst, 1);
    // Compiling registers %idle as a use of mp_test. The operand gets its value only when the
    // trees are loaded, so the call of main has to come after that.
    ASSERT_NE(Scr_ReadAndCompileScript(inst, "maps/anim"), 0u);
    const int main = Scr_FindScriptFunction(inst, "maps/anim", "main");
    ASSERT_GT(main, 0);
    Scr_EndScriptLoadPass(inst);
    ASSERT_FALSE(Test_CaptureError([] { Scr_LoadAnimTrees(inst, AllocFromHunk, 1, true); }).raised);
    Scr_EndAnimTreeLoadPass(inst);

    Scr_CreateLevelObjects(inst);
    scr_vm[inst].callDepth = 0;
    Scr_CallLevelFunction(inst, main, 0);
    // What main returns is left on the stack and read like an argument.
    EXPECT_EQ(Scr_ArgType(0, inst), VAR_ANIMATION);
    EXPECT_EQ(Scr_ArgAnim(0, nullptr, inst), 0x10001u) << "only idle is used: it is entry 1";
    Scr_ClearArgs(inst);
    Scr_UnloadAllScripts(inst);

    // An animation the tree lacks is reported at the script's line.
    Dvar_AssignBoolByName("sv_running", true);
    Scr_BeginLoadScripts(inst, 1);
    // The script compiles although the tree has no jump: the tree file is read only by the load
    // below.
    ASSERT_NE(Scr_ReadAndCompileScript(inst, "maps/broken"), 0u);
    Scr_EndScriptLoadPass(inst);
    const CapturedError error = Test_CaptureError([] { Scr_LoadAnimTrees(inst, AllocFromHunk, 1, true); });
    EXPECT_EQ(error.message, "\025Client script compile error\nanimation 'jump' not defined in anim tree 'mp_test'\n"
                             "    return %jump;\n(see console for details)\n");
    scr_instance[inst].reportFlag = 0;
}
}  // namespace
