#include "tests/script/scr_test_support.h"

#include <vector>

namespace
{
class ArrayTest : public ScriptTest
{
protected:
    // A struct with two locals a and b, standing in for a function's locals.
    void SetUp() override
    {
        ScriptTest::SetUp();
        locals = Scr_NewStruct(inst);
        a = Scr_NewChild(inst, locals, 1);
        b = Scr_NewChild(inst, locals, 2);
    }

    // a[index] = value, as the interpreter writes an element.
    void Write(uint32_t variable, int index, ScriptValue value)
    {
        const uint32_t array = Scr_ArrayForWrite(inst, variable);
        ASSERT_NE(array, 0u);
        const uint32_t element = Scr_GetOrCreateChildId(inst, array, Scr_IndexName(index));
        Scr_StoreChildValue(inst, element, &value);
    }

    ScriptValue Read(uint32_t variable, ScriptValue index)
    {
        ScriptValue container = Scr_CopyChildValue(inst, variable);
        Scr_IndexValue(inst, &container, &index);
        return index;
    }

    // b = a, as a plain assignment copies a value.
    void Assign(uint32_t to, uint32_t from)
    {
        const ScriptValue value = Scr_CopyChildValue(inst, from);
        Scr_StoreChildValue(inst, to, &value);
    }

    std::vector<ScriptValue> Keys(uint32_t variable)
    {
        Scr_PushArrayKeys(Scr_ChildValue(inst, variable), inst);
        const uint32_t keys = scr_vm[inst].stackTop->u.objectId;
        std::vector<ScriptValue> result;
        for (int i = 0; i < Scr_ArraySize(inst, keys); i++)
            result.push_back(Scr_ChildScriptValue(inst, Scr_FindIndexedChild(inst, keys, i)));
        return result;
    }

    uint32_t locals = 0;
    uint32_t a = 0;
    uint32_t b = 0;
};

TEST_F(ArrayTest, WritesCopyASharedArrayAndChangeAPrivateOneInPlace)
{
    Write(b, 0, ScrTest_Int(10));
    Write(b, 1, ScrTest_Int(11));
    const uint32_t original = Scr_ChildValue(inst, b);
    Write(b, 2, ScrTest_Int(12));
    EXPECT_EQ(Scr_ChildValue(inst, b), original) << "only b holds it: changed in place";

    Assign(a, b);
    Write(a, 0, ScrTest_Int(99));
    EXPECT_NE(Scr_ChildValue(inst, a), Scr_ChildValue(inst, b));
    EXPECT_EQ(Read(b, ScrTest_Int(0)).u.intValue, 10);
    EXPECT_EQ(Read(a, ScrTest_Int(0)).u.intValue, 99);
    EXPECT_EQ(Read(a, ScrTest_Int(2)).u.intValue, 12);
    EXPECT_EQ(Scr_ObjectRefCount(inst, original), 0u);

    // The copy lists its keys in reverse order of the original.
    const std::vector<ScriptValue> keysOfB = Keys(b);
    const std::vector<ScriptValue> keysOfA = Keys(a);
    ASSERT_EQ(keysOfB.size(), 3u);
    EXPECT_EQ(keysOfB[0].u.intValue, 2);
    EXPECT_EQ(keysOfB[2].u.intValue, 0);
    EXPECT_EQ(keysOfA[0].u.intValue, 0);
    EXPECT_EQ(keysOfA[2].u.intValue, 2);
}

TEST_F(ArrayTest, NestedArraysAreCopiedDeeply)
{
    const uint32_t outer = Scr_ArrayForWrite(inst, b);
    const uint32_t first = Scr_GetOrCreateChildId(inst, outer, Scr_IndexName(0));
    const uint32_t inner = Scr_ArrayForWrite(inst, first);
    const uint32_t innerElement = Scr_GetOrCreateChildId(inst, inner, Scr_IndexName(0));
    const ScriptValue one = ScrTest_Int(1);
    Scr_StoreChildValue(inst, innerElement, &one);

    Assign(a, b);
    const uint32_t copy = Scr_ArrayForWrite(inst, a);
    const uint32_t copiedFirst = Scr_FindIndexedChild(inst, copy, 0);
    const uint32_t copiedInner = Scr_ArrayForWrite(inst, copiedFirst);
    EXPECT_NE(copiedInner, inner);
    const ScriptValue two = ScrTest_Int(2);
    Scr_StoreChildValue(inst, Scr_FindIndexedChild(inst, copiedInner, 0), &two);
    EXPECT_EQ(Scr_ChildScriptValue(inst, Scr_FindIndexedChild(inst, inner, 0)).u.intValue, 1);
}

TEST_F(ArrayTest, KeysComeNewestFirstWithTheirTypes)
{
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    for (int i = 0; i < 3; i++)
    {
        const uint32_t e = Scr_NewIndexedChild(inst, array, i);
        const ScriptValue v = ScrTest_Int(i);
        Scr_StoreChildValue(inst, e, &v);
    }
    const ScriptString name = Scr_InternString("named", 0, inst);
    Scr_NewChild(inst, array, name);
    Scr_StringRelease(inst, name);
    Scr_NewIndexedChild(inst, array, -5);
    const std::vector<ScriptValue> keys = Keys(a);
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].type, VAR_INT);
    EXPECT_EQ(keys[0].u.intValue, -5);
    EXPECT_EQ(ScrTest_Text(keys[1]), "named");
    EXPECT_EQ(keys[2].u.intValue, 2);
    EXPECT_EQ(keys[3].u.intValue, 1);
    EXPECT_EQ(keys[4].u.intValue, 0);
}

TEST_F(ArrayTest, IndexingStringsVectorsAndArrays)
{
    const ScriptValue abc = ScrTest_String("abc");
    Scr_StoreChildValue(inst, a, &abc);
    EXPECT_EQ(ScrTest_Text(Read(a, ScrTest_Int(1))), "b");
    const ScriptValue v = ScrTest_Vector(1, 2, 3);
    Scr_StoreChildValue(inst, b, &v);
    const ScriptValue z = Read(b, ScrTest_Int(2));
    EXPECT_EQ(z.type, VAR_FLOAT);
    EXPECT_EQ(z.u.floatValue, 3.0f);

    const struct
    {
        uint32_t variable;
        ScriptValue index;
        const char *message;
    } errors[] = {
        {a, ScrTest_Int(3), "string index 3 out of range"},
        {a, ScrTest_Int(-1), "string index -1 out of range"},
        {a, ScrTest_Float(1), "float is not a string index"},
        {b, ScrTest_Int(3), "vector index 3 out of range"},
        {b, ScrTest_Int(-1), "vector index -1 out of range"},
        {b, ScrTest_Undefined(), "undefined is not a vector index"},
    };
    for (const auto &e : errors)
    {
        EXPECT_EQ(ScrTest_RuntimeError([&] { Read(e.variable, e.index); }), e.message);
    }

    // Arrays: missing elements read as undefined, bad keys raise.
    const uint32_t c = Scr_NewChild(inst, locals, 3);
    Write(c, 4, ScrTest_Int(44));
    EXPECT_EQ(Read(c, ScrTest_Int(5)).type, VAR_UNDEFINED);
    EXPECT_EQ(Read(c, ScrTest_Int(4)).u.intValue, 44);
    EXPECT_EQ(Read(c, ScrTest_String("missing")).type, VAR_UNDEFINED);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(c, ScrTest_Int(8388608)); }), "array index 8388608 out of range");
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(c, ScrTest_Int(-8290307)); }), "array index -8290307 out of range");
    EXPECT_EQ(Read(c, ScrTest_Int(-8290306)).type, VAR_UNDEFINED);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(c, ScrTest_Float(0.5f)); }), "float is not an array index");

    const uint32_t d = Scr_NewChild(inst, locals, 4);
    const ScriptValue s = ScrTest_Object(Scr_NewStruct(inst));
    Scr_StoreChildValue(inst, d, &s);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(d, ScrTest_Int(0)); }), "struct is not an array");
    EXPECT_EQ(scr_instance[inst].errorArgIndex, 0u);  // cleared with the message
    const uint32_t e = Scr_NewChild(inst, locals, 5);
    const ScriptValue number = ScrTest_Int(7);
    Scr_StoreChildValue(inst, e, &number);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(e, ScrTest_Int(0)); }), "int is not an array, string, or vector");
}

TEST_F(ArrayTest, WritingAndRemovingRefuseWhatIsNotAnArray)
{
    const struct
    {
        ScriptValue value;
        const char *write;
        const char *remove;
    } cases[] = {
        {ScrTest_String("text"), "string characters cannot be individually changed", "string is not an array"},
        {ScrTest_Vector(0, 0, 0), "vector components cannot be individually changed", "vector is not an array"},
        {ScrTest_Int(3), "int is not an array", "int is not an array"},
        {ScrTest_Object(Scr_NewStruct(inst)), "struct is not an array", "struct is not an array"},
    };
    for (const auto &c : cases)
    {
        Scr_StoreChildValue(inst, a, &c.value);
        Scr_AddScriptValueRef(inst, &c.value);
        EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_ArrayForWrite(inst, a); }), c.write);
        ScriptValue key = ScrTest_Int(0);
        EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_RemoveArrayElement(inst, a, &key); }), c.remove);
    }
    ScriptValue key = ScrTest_Int(0);
    Scr_ClearChildValue(inst, b);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_RemoveArrayElement(inst, b, &key); }), "undefined is not an array");
}

TEST_F(ArrayTest, RemovingElements)
{
    Write(b, 0, ScrTest_Int(0));
    Write(b, 1, ScrTest_Int(1));
    Assign(a, b);
    ScriptValue key = ScrTest_Int(0);
    Scr_RemoveArrayElement(inst, a, &key);
    EXPECT_EQ(Scr_ArraySize(inst, Scr_ChildValue(inst, a)), 1);
    EXPECT_EQ(Scr_ArraySize(inst, Scr_ChildValue(inst, b)), 2) << "the removal copied the shared array";
    ScriptValue missing = ScrTest_String("absent");
    Scr_RemoveArrayElement(inst, a, &missing);  // no error
    EXPECT_EQ(Scr_FindString("absent", inst), 0) << "the key's reference was released";
    ScriptValue bad = ScrTest_Int(9000000);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_RemoveArrayElement(inst, a, &bad); }), "array index 9000000 out of range");
    ScriptValue badType = ScrTest_Float(1);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_RemoveArrayElement(inst, a, &badType); }), "float is not an array index");
}

TEST_F(ArrayTest, ArraysStopBeforeTheirCountWraps)
{
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    for (int i = 0; i < VAR_MAX_ARRAY_ELEMENTS; i++)
        ASSERT_NE(Scr_NewIndexedChild(inst, array, i), 0u) << i;
    EXPECT_EQ(Scr_ArraySize(inst, array), 65535);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_NewIndexedChild(inst, array, 65535); }),
              "array cannot hold more than 65535 elements");
    EXPECT_EQ(Scr_ArraySize(inst, array), 65535);
    EXPECT_EQ(Scr_FindIndexedChild(inst, array, 65535), 0u);
}

TEST_F(ArrayTest, TheGameVariableKeepsPlainDataAcrossARestart)
{
    Scr_CreateGameVariable(inst);
    const uint32_t gameVariable = scr_instance[inst].gameVariable;
    ASSERT_NE(gameVariable, 0u);
    Scr_CreateGameVariable(inst);
    EXPECT_EQ(scr_instance[inst].gameVariable, gameVariable) << "created once";

    const uint32_t game = Scr_ArrayForWrite(inst, gameVariable);
    auto put = [&](uint32_t array, const char *key, ScriptValue value) {
        const ScriptString name = Scr_InternString(key, 0, inst);
        const uint32_t child = Scr_GetOrCreateChildId(inst, array, name);
        Scr_StringRelease(inst, name);
        Scr_StoreChildValue(inst, child, &value);
        return child;
    };
    put(game, "number", ScrTest_Int(5));
    put(game, "ratio", ScrTest_Float(0.5f));
    put(game, "name", ScrTest_String("allies"));
    put(game, "origin", ScrTest_Vector(1, 2, 3));
    put(game, "nothing", ScrTest_Undefined());
    put(game, "struct", ScrTest_Object(Scr_NewStruct(inst)));
    ScriptValue function;
    function.type = VAR_FUNCTION;
    function.u.intValue = 1234;
    put(game, "callback", function);
    ScriptValue anim;
    anim.type = VAR_ANIMATION;
    anim.u.rawValue = 0x10002;
    put(game, "anim", anim);
    const uint32_t nestedChild = put(game, "nested", ScrTest_Undefined());
    const uint32_t nested = Scr_ArrayForWrite(inst, nestedChild);
    put(nested, "kept", ScrTest_Int(1));
    put(nested, "entity", ScrTest_Object(Scr_NewStruct(inst)));
    put(nested, "function", function);

    Scr_KeepGameVariable(inst, false);
    auto has = [&](uint32_t array, const char *key) {
        const ScriptString name = Scr_FindString(key, inst);
        return name && Scr_FindChild(inst, array, name);
    };
    for (const char *kept : {"number", "ratio", "name", "origin", "nothing", "nested"})
        EXPECT_TRUE(has(game, kept)) << kept;
    for (const char *gone : {"struct", "callback", "anim"})
        EXPECT_FALSE(has(game, gone)) << gone;
    EXPECT_TRUE(has(nested, "kept"));
    EXPECT_FALSE(has(nested, "entity"));
    EXPECT_FALSE(has(nested, "function"));
    EXPECT_EQ(scr_instance[inst].gameVariable, gameVariable);

    Scr_KeepGameVariable(inst, true);
    EXPECT_EQ(scr_instance[inst].gameVariable, 0u);
    EXPECT_TRUE(Scr_IsFreeObject(inst, game));
    EXPECT_EQ(Scr_FindString("allies", inst), 0);
}
}  // namespace
