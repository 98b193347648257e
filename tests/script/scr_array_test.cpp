/*
 * Checks script arrays: copy on write, lookup by integer and string keys, the walk from newest to
 * oldest element, the element limit, the pool of child records, and which game data outlives a
 * restart. The tests keep their arrays in two variables, a and b. A write first asks
 * Scr_ArrayForWrite for an array the variable may change, which makes or copies one if needed, and
 * then finds or creates the element by its name. A copy gives the variable a new array id, so ids
 * fetched before a write to a shared array may belong to the other holder. Two tests make random
 * changes from fixed seeds and compare with a model and with a recorded hash.
 */
#include "tests/script/scr_test_support.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace
{
// The helpers take the id of a variable, not of an array, because a write can replace the array
// that the variable holds.
class ArrayTest : public ScriptTest
{
protected:
    // A struct with two locals a and b, standing in for a function's locals.
    void SetUp() override
    {
        ScriptTest::SetUp();
        locals = Scr_NewStruct(inst);
        // The two children have the names 1 and 2. Tests that need more variables add them to the
        // same struct under 3, 4 and 5.
        a = Scr_NewChild(inst, locals, 1);
        b = Scr_NewChild(inst, locals, 2);
    }

    // a[index] = value, as the interpreter writes an element.
    void Write(uint32_t variable, int index, ScriptValue value)
    {
        // Has to come before the element is looked up: it creates the array for an undefined
        // variable and copies a shared one, and an element found in the old array would change the
        // other holder's data.
        const uint32_t array = Scr_ArrayForWrite(inst, variable);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(array, 0u);
        // Integer keys are turned into child names by Scr_IndexName; string keys use the interned
        // string itself as the name.
        const uint32_t element = Scr_GetOrCreateChildId(inst, array, Scr_IndexName(index));
        Scr_StoreChildValue(inst, element, &value);
    }

    ScriptValue Read(uint32_t variable, ScriptValue index)
    {
        // Works on a copy of the variable's value. Scr_IndexValue puts the result in place of the
        // key, which is why index is returned; it came by value, so the caller's key is unchanged.
        ScriptValue container = Scr_CopyChildValue(inst, variable);
        Scr_IndexValue(inst, &container, &index);
        return index;
    }

    // b = a, as a plain assignment copies a value.
    void Assign(uint32_t to, uint32_t from)
    {
        // Both variables hold the same array afterwards. The elements are copied only when one of
        // the two is written.
        const ScriptValue value = Scr_CopyChildValue(inst, from);
        Scr_StoreChildValue(inst, to, &value);
    }

    std::vector<ScriptValue> Keys(uint32_t variable)
    {
        // Leaves a new array of the keys on top of the stack, where the next line picks up its id.
        Scr_PushArrayKeys(Scr_ChildValue(inst, variable), inst);
        const uint32_t keys = scr_vm[inst].stackTop->u.objectId;
        std::vector<ScriptValue> result;
        // The key array has the indexes 0, 1, 2 and so on, so reading it by index gives the keys
        // in the order in which they were put in.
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
    // Fetched while b is the only holder, to see whether the next write keeps the same array.
    const uint32_t original = Scr_ChildValue(inst, b);
    Write(b, 2, ScrTest_Int(12));
    EXPECT_EQ(Scr_ChildValue(inst, b), original) << "only b holds it: changed in place";

    Assign(a, b);
    // The first write while the array is shared: a moves to a copy, and b stays with the original.
    Write(a, 0, ScrTest_Int(99));
    EXPECT_NE(Scr_ChildValue(inst, a), Scr_ChildValue(inst, b));
    EXPECT_EQ(Read(b, ScrTest_Int(0)).u.intValue, 10);
    EXPECT_EQ(Read(a, ScrTest_Int(0)).u.intValue, 99);
    // Element 2 was never written through a, so its value shows that the copy took all elements
    // and not just the one being changed.
    EXPECT_EQ(Read(a, ScrTest_Int(2)).u.intValue, 12);
    // The count leaves out the first holder: with b as the only one it is 0.
    EXPECT_EQ(Scr_ObjectRefCount(inst, original), 0u);

    // The copy lists its keys in reverse order of the original.
    const std::vector<ScriptValue> keysOfB = Keys(b);
    const std::vector<ScriptValue> keysOfA = Keys(a);
    ASSERT_EQ(keysOfB.size(), 3u);
    // b was filled with 0, 1, 2, so its walk gives 2, 1, 0. The copy was created in that order,
    // which makes 0 its newest element. Writing 99 to the existing key 0 did not move it.
    EXPECT_EQ(keysOfB[0].u.intValue, 2);
    EXPECT_EQ(keysOfB[2].u.intValue, 0);
    EXPECT_EQ(keysOfA[0].u.intValue, 0);
    EXPECT_EQ(keysOfA[2].u.intValue, 2);
}

TEST_F(ArrayTest, NestedArraysAreCopiedDeeply)
{
    const uint32_t outer = Scr_ArrayForWrite(inst, b);
    const uint32_t first = Scr_GetOrCreateChildId(inst, outer, Scr_IndexName(0));
    // Works on an element as on any variable: the undefined element 0 becomes an array.
    const uint32_t inner = Scr_ArrayForWrite(inst, first);
    const uint32_t innerElement = Scr_GetOrCreateChildId(inst, inner, Scr_IndexName(0));
    const ScriptValue one = ScrTest_Int(1);
    Scr_StoreChildValue(inst, innerElement, &one);

    Assign(a, b);
    // Separates a from b. The ids outer and first still belong to b, so the elements have to be
    // looked up again from the copy.
    const uint32_t copy = Scr_ArrayForWrite(inst, a);
    const uint32_t copiedFirst = Scr_FindIndexedChild(inst, copy, 0);
    const uint32_t copiedInner = Scr_ArrayForWrite(inst, copiedFirst);
    EXPECT_NE(copiedInner, inner);
    const ScriptValue two = ScrTest_Int(2);
    Scr_StoreChildValue(inst, Scr_FindIndexedChild(inst, copiedInner, 0), &two);
    // Storing 2 through a left the inner array of b at 1. Had the copy shared its inner array,
    // this would read 2.
    EXPECT_EQ(Scr_ChildScriptValue(inst, Scr_FindIndexedChild(inst, inner, 0)).u.intValue, 1);
}

TEST_F(ArrayTest, KeysComeNewestFirstWithTheirTypes)
{
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    for (int i = 0; i < 3; i++)
    {
        // Creates the element under a key that is not there yet, with no value until the next
        // store.
        const uint32_t e = Scr_NewIndexedChild(inst, array, i);
        const ScriptValue v = ScrTest_Int(i);
        Scr_StoreChildValue(inst, e, &v);
    }
    const ScriptString name = Scr_InternString("named", 0, inst);
    Scr_NewChild(inst, array, name);
    // The array holds the key from here on, so the reference from interning can be given up.
    Scr_StringRelease(inst, name);
    Scr_NewIndexedChild(inst, array, -5);
    // Elements without a value are listed too: "named" and -5 were never given one, and the keys
    // are still five.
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

    // Each row relies on what was stored above: a holds the string "abc" and b a vector. The first
    // index past the end is 3 for both.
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
    // 8388608 is 2^23. The limits are not symmetric: on the negative side -8290306 is still
    // accepted, and -8290307 raises.
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(c, ScrTest_Int(8388608)); }), "array index 8388608 out of range");
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(c, ScrTest_Int(-8290307)); }), "array index -8290307 out of range");
    // Inside the range, so the key is valid and merely absent.
    EXPECT_EQ(Read(c, ScrTest_Int(-8290306)).type, VAR_UNDEFINED);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(c, ScrTest_Float(0.5f)); }), "float is not an array index");

    const uint32_t d = Scr_NewChild(inst, locals, 4);
    const ScriptValue s = ScrTest_Object(Scr_NewStruct(inst));
    Scr_StoreChildValue(inst, d, &s);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Read(d, ScrTest_Int(0)); }), "struct is not an array");
    // Reading from the struct raised the error above; the index of the argument at fault must not
    // stay set for the next error.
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
        // Writing names characters and components for strings and vectors, where removal says for
        // every type that it is not an array. Hence the two columns.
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
    // An undefined variable is where the two differ most: a write would make an array of it, while
    // a removal raises.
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
    // Only the copy held by a lost its element.
    EXPECT_EQ(Scr_ArraySize(inst, Scr_ChildValue(inst, a)), 1);
    EXPECT_EQ(Scr_ArraySize(inst, Scr_ChildValue(inst, b)), 2) << "the removal copied the shared array";
    ScriptValue missing = ScrTest_String("absent");
    Scr_RemoveArrayElement(inst, a, &missing);  // no error
    // Scr_FindString gives 0 for text that is not in the string list. The key's last reference was
    // used up by the removal even though no element had that key.
    EXPECT_EQ(Scr_FindString("absent", inst), 0) << "the key's reference was released";
    ScriptValue bad = ScrTest_Int(9000000);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_RemoveArrayElement(inst, a, &bad); }), "array index 9000000 out of range");
    ScriptValue badType = ScrTest_Float(1);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_RemoveArrayElement(inst, a, &badType); }), "float is not an array index");
}

// 65535 is the largest number 16 bits can hold; one element more would turn such a count into 0.
TEST_F(ArrayTest, ArraysStopBeforeTheirCountWraps)
{
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    // Fills the keys 0 to 65534, so 65535 below is the first key that is not taken.
    for (int i = 0; i < VAR_MAX_ARRAY_ELEMENTS; i++)
        ASSERT_NE(Scr_NewIndexedChild(inst, array, i), 0u) << i;
    EXPECT_EQ(Scr_ArraySize(inst, array), 65535);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_NewIndexedChild(inst, array, 65535); }),
              "array cannot hold more than 65535 elements");
    EXPECT_EQ(Scr_ArraySize(inst, array), 65535);
    // The refused element was not left behind half made.
    EXPECT_EQ(Scr_FindIndexedChild(inst, array, 65535), 0u);
}

// The names of an array's elements, newest first, as every walk visits them.
std::vector<uint32_t> NamesNewestFirst(uint32_t array)
{
    std::vector<uint32_t> names;
    // The walk ends at id 0, which is no child.
    for (uint32_t v = Scr_NewestChild(TEST_INSTANCE, array); v; v = Scr_OlderSibling(TEST_INSTANCE, v))
        names.push_back(Scr_ChildName(TEST_INSTANCE, v));
    return names;
}

TEST_F(ArrayTest, SixtyFiveThousandFiveHundredThirtyFiveElementsOfEitherKeyKindAndNoMore)
{
    // String keys (as many as the string list holds beside the rest) through
    // the built-ins' path, the others integer keys through the interpreter's
    // (look up, create when absent).
    constexpr int STRING_KEYS = 20000;
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    for (int i = 0; i < STRING_KEYS; i++)
    {
        // The texts "0" to "19999" are string keys and do not meet the integer keys, which begin
        // at 20000. Together they are 20000 + 45535 = 65535 elements.
        const ScriptString name = Scr_InternString(std::to_string(i).c_str(), 0, inst);
        ASSERT_NE(Scr_NewChild(inst, array, name), 0u) << i;
        Scr_StringRelease(inst, name);  // the array holds the key
    }
    for (int i = STRING_KEYS; i < VAR_MAX_ARRAY_ELEMENTS; i++)
        ASSERT_NE(Scr_GetOrCreateChildId(inst, array, Scr_IndexName(i)), 0u) << i;
    EXPECT_EQ(Scr_ArraySize(inst, array), 65535);
    // The key -1 is new, so this call has to create an element, and the limit applies to it as it
    // does to Scr_NewChild below.
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_GetOrCreateChildId(inst, array, Scr_IndexName(-1)); }),
              "array cannot hold more than 65535 elements");
    const ScriptString extra = Scr_InternString("one more", 0, inst);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_NewChild(inst, array, extra); }),
              "array cannot hold more than 65535 elements");
    // Gives back the test's own reference from interning; the insertion was refused.
    Scr_StringRelease(inst, extra);
    EXPECT_EQ(Scr_ArraySize(inst, array), 65535);
    EXPECT_EQ(Scr_FindIndexedChild(inst, array, -1), 0u);
    // Existing elements are still found and written at the limit.
    EXPECT_EQ(Scr_GetOrCreateChildId(inst, array, Scr_IndexName(65534)), Scr_FindIndexedChild(inst, array, 65534));
    // The last string key that was added, found among all the others.
    EXPECT_NE(Scr_FindChild(inst, array, Scr_FindString("19999", inst)), 0u);
    Scr_ClearChildValue(inst, a);
    EXPECT_EQ(Scr_FindString("19999", inst), 0) << "freeing the array released its keys";
}

TEST_F(ArrayTest, ElementsTakeChildRecordsAndStopWhenThePoolIsEmpty)
{
    const uint32_t before = Scr_FreeChildCount(inst);
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    for (int i = 0; i < 1000; i++)
        Scr_NewIndexedChild(inst, array, i);
    // One record for each element, and none for the array itself.
    EXPECT_EQ(Scr_FreeChildCount(inst), before - 1000);

    // Fill the rest of the child pool with elements of more arrays.
    std::vector<uint32_t> arrays;
    // One array cannot take the whole pool because of its own limit, so a new one is started after
    // 65535 elements. The number left is counted down here and checked against the pool
    // afterwards.
    for (uint32_t left = Scr_FreeChildCount(inst); left > 0;)
    {
        const uint32_t more = Scr_NewArray(inst);
        arrays.push_back(more);
        for (int i = 0; i < VAR_MAX_ARRAY_ELEMENTS && left > 0; i++, left--)
            ASSERT_NE(Scr_NewIndexedChild(inst, more, i), 0u);
    }
    EXPECT_EQ(Scr_FreeChildCount(inst), 0u);
    // The array holds only 1000 elements, so it is the empty pool that refuses this one and not
    // the array's limit.
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_NewIndexedChild(inst, array, 1000); }),
              "exceeded maximum number of script variables");
    EXPECT_EQ(Scr_ArraySize(inst, array), 1000) << "nothing changed";
    EXPECT_EQ(Scr_FindIndexedChild(inst, array, 1000), 0u);
    // These arrays are in no variable. Dropping the reference from their creation frees them and
    // returns their records.
    for (uint32_t more : arrays)
        Scr_DropObjectRef(inst, more);
    Scr_ClearChildValue(inst, a);
    EXPECT_EQ(Scr_FreeChildCount(inst), before);
}

TEST_F(ArrayTest, WalksStartAtTheNewestElementAfterRemovals)
{
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    const ScriptString named = Scr_InternString("named", 0, inst);
    for (int i = 0; i < 6; i++)
        Scr_NewIndexedChild(inst, array, i);
    Scr_NewChild(inst, array, named);
    Scr_NewIndexedChild(inst, array, -3);
    // The number in named stays valid for the comparisons below, because the array's key keeps the
    // string alive.
    Scr_StringRelease(inst, named);
    ScriptValue key = ScrTest_Int(5);  // the newest integer key
    Scr_RemoveArrayElement(inst, a, &key);
    key = ScrTest_Int(0);  // the oldest
    Scr_RemoveArrayElement(inst, a, &key);
    key = ScrTest_Int(2);  // one in the middle
    Scr_RemoveArrayElement(inst, a, &key);
    key = ScrTest_Int(-3);  // the newest of all
    Scr_RemoveArrayElement(inst, a, &key);
    // Created in the order 0 to 5, named, -3. After 5, 0, 2 and -3 are removed, 1, 3, 4 and named
    // are left, and the walk gives them backwards.
    EXPECT_EQ(NamesNewestFirst(array),
              (std::vector<uint32_t>{named, Scr_IndexName(4), Scr_IndexName(3), Scr_IndexName(1)}));
    // Key 0 was the oldest until its removal; now it is key 1.
    EXPECT_EQ(Scr_OldestChild(inst, array), Scr_FindIndexedChild(inst, array, 1));
    // A key written again after its removal is the newest element.
    Write(a, 2, ScrTest_Int(22));
    EXPECT_EQ(NamesNewestFirst(array),
              (std::vector<uint32_t>{Scr_IndexName(2), named, Scr_IndexName(4), Scr_IndexName(3), Scr_IndexName(1)}));
    EXPECT_EQ(Scr_ArraySize(inst, array), 5);
    ScriptValue size = Scr_CopyChildValue(inst, a);
    // Replaces the array value with its element count, in place.
    Scr_SizeOfValue(inst, &size);
    EXPECT_EQ(size.type, VAR_INT);
    EXPECT_EQ(size.u.intValue, 5);
}

// The order of a copy shows in what scripts see when they list the keys, so it is fixed here
// together with the values.
TEST_F(ArrayTest, ACopyListsTheElementsInReverseOrder)
{
    // Keys of both kinds, some removed before the copy.
    for (int i = 0; i < 5; i++)
        Write(b, i * 100 - 200, ScrTest_Int(i));
    const ScriptValue text = ScrTest_String("seven");
    const uint32_t original = Scr_ChildValue(inst, b);
    const ScriptString seven = Scr_InternString("seven", 0, inst);
    Scr_StoreChildValue(inst, Scr_GetOrCreateChildId(inst, original, seven), &text);
    Scr_StringRelease(inst, seven);
    ScriptValue key = ScrTest_Int(0);
    // The keys were -200, -100, 0, 100, 200 and "seven". Without 0 five are left, and the copy
    // must not bring it back.
    Scr_RemoveArrayElement(inst, b, &key);
    const std::vector<uint32_t> names = NamesNewestFirst(original);
    ASSERT_EQ(names.size(), 5u);

    Assign(a, b);
    // Two things happen in this call: a gets its copy of the shared array, and then 1000 is added
    // to it as the newest element.
    Write(a, 1000, ScrTest_Int(9));  // copy on write
    const uint32_t copy = Scr_ChildValue(inst, a);
    ASSERT_NE(copy, original);
    // The copy is made walking from newest to oldest, so its own walk is the original's backwards,
    // with 1000 in front.
    std::vector<uint32_t> expected(names.rbegin(), names.rend());
    expected.insert(expected.begin(), Scr_IndexName(1000));
    EXPECT_EQ(NamesNewestFirst(copy), expected);
    EXPECT_EQ(NamesNewestFirst(original), names) << "the shared array is unchanged";
    EXPECT_EQ(Read(a, ScrTest_Int(-200)).u.intValue, 0);
    EXPECT_EQ(Read(a, ScrTest_Int(200)).u.intValue, 4);
    EXPECT_EQ(ScrTest_Text(Read(a, ScrTest_String("seven"))), "seven");
    EXPECT_EQ(Read(a, ScrTest_Int(0)).type, VAR_UNDEFINED);
}

// Random writes and removals of integer keys (negative, small, far) and
// string keys, checked against a model of the elements in creation order.
TEST_F(ArrayTest, KeysOfBothKindsStayFoundInTheirOrderThroughRandomChanges)
{
    // The generator's numbers are fixed by the C++ standard for a given seed, and plain remainders
    // are used on them, so a failing step comes back at the same place on each run.
    std::mt19937 random(110);
    std::vector<ScriptString> strings;
    // These references are held through the whole run, so a string keeps its number even while no
    // element uses it as a key.
    for (int i = 0; i < 50; i++)
        strings.push_back(Scr_InternString(("key" + std::to_string(i)).c_str(), 0, inst));
    // Fetched once: a is the only holder throughout, so no write replaces the array.
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    std::vector<std::pair<uint32_t, int32_t>> model;  // (name, value), oldest first
    for (int step = 0; step < 30000; step++)
    {
        uint32_t name;
        const int kind = static_cast<int>(random() % 8);
        // Half of the steps take a key from 0 to 2999, an eighth from -1 to -100, an eighth a key
        // far out in steps of 65536, and a quarter one of the 50 strings.
        if (kind < 4)
            name = Scr_IndexName(static_cast<int32_t>(random() % 3000));  // mostly a dense run
        else if (kind == 4)
            name = Scr_IndexName(-static_cast<int32_t>(random() % 100) - 1);
        else if (kind == 5)
            name = Scr_IndexName(static_cast<int32_t>(random() % 40) * 65536 + 100000);
        else
            name = strings[random() % strings.size()];
        auto found = std::find_if(model.begin(), model.end(), [name](auto &e) { return e.first == name; });
        // About one step in three removes. A name that is not in the model is left alone.
        if (random() % 3 == 0)
        {
            if (found != model.end())
            {
                Scr_RemoveChild(inst, array, name);
                model.erase(found);
            }
            continue;
        }
        const uint32_t id = Scr_GetOrCreateChildId(inst, array, name);
        ASSERT_NE(id, 0u);
        const ScriptValue value = ScrTest_Int(step);
        Scr_StoreChildValue(inst, id, &value);
        // A new key goes to the end as the newest. A key that exists keeps its place and only
        // changes its value.
        if (found == model.end())
            model.push_back({name, step});
        else
            found->second = step;
        if (step % 3000 == 0 || step == 29999)
        {
            ASSERT_EQ(Scr_ArraySize(inst, array), static_cast<int>(model.size()));
            std::vector<uint32_t> expected;
            // The model is kept oldest first, so it is read from the end to match the walk.
            for (auto it = model.rbegin(); it != model.rend(); ++it)
            {
                expected.push_back(it->first);
                const uint32_t element = Scr_FindChild(inst, array, it->first);
                ASSERT_NE(element, 0u) << it->first;
                ASSERT_EQ(Scr_ChildScriptValue(inst, element).u.intValue, it->second);
            }
            ASSERT_EQ(NamesNewestFirst(array), expected) << "step " << step;
        }
    }
    // Given back before the array is cleared, so that the array's keys hold the last references
    // and clearing it has to remove the strings.
    for (ScriptString s : strings)
        Scr_StringRelease(inst, s);
    Scr_ClearChildValue(inst, a);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(Scr_FindString(("key" + std::to_string(i)).c_str(), inst), 0) << "keys released";
}

// A child of another object whose home slot an element's record occupies
// moves the element's record elsewhere; the element keeps its id, value and
// place in the walk.
TEST_F(ArrayTest, AnElementWhoseRecordIsClaimedByAHashedChildStaysFound)
{
    const uint32_t array = Scr_ArrayForWrite(inst, a);
    for (int i = 0; i < 3; i++)
        Write(a, i, ScrTest_Int(10 + i));
    // An element has an id, which others may keep, and a slot, where its record lies. Only the
    // slot may change here.
    const uint32_t middle = Scr_FindIndexedChild(inst, array, 1);
    const uint32_t slot = Scr_FindChildSlot(inst, array, Scr_IndexName(1));
    ASSERT_NE(slot, 0u);
    const uint32_t owner = Scr_NewStruct(inst);
    uint32_t name = 1;
    // The home slot follows from the owner and the name, so names are tried until one falls on the
    // slot that element 1 occupies.
    while (Scr_HomeSlot(owner, name) != slot)
        name++;
    const uint32_t field = Scr_NewChild(inst, owner, name);
    // The new child gets its home slot and the array's element gives way; the next line finds that
    // element's record elsewhere.
    EXPECT_EQ(Scr_FindChildSlot(inst, owner, name), slot);
    EXPECT_NE(Scr_FindChildSlot(inst, array, Scr_IndexName(1)), slot);
    EXPECT_EQ(Scr_FindIndexedChild(inst, array, 1), middle);
    EXPECT_EQ(Read(a, ScrTest_Int(1)).u.intValue, 11);
    EXPECT_EQ(NamesNewestFirst(array), (std::vector<uint32_t>{Scr_IndexName(2), Scr_IndexName(1), Scr_IndexName(0)}));
    EXPECT_EQ(Scr_FindChild(inst, owner, name), field);
    ScriptValue key = ScrTest_Int(1);
    // Removing the element after its record moved also has to leave its neighbours in the walk
    // linked: 2 is then followed by 0.
    Scr_RemoveArrayElement(inst, a, &key);
    EXPECT_EQ(NamesNewestFirst(array), (std::vector<uint32_t>{Scr_IndexName(2), Scr_IndexName(0)}));
    Scr_DropObjectRef(inst, owner);
}

TEST_F(ArrayTest, TheGameVariableKeepsPlainDataAcrossARestart)
{
    Scr_CreateGameVariable(inst);
    const uint32_t gameVariable = scr_instance[inst].gameVariable;
    ASSERT_NE(gameVariable, 0u);
    Scr_CreateGameVariable(inst);
    EXPECT_EQ(scr_instance[inst].gameVariable, gameVariable) << "created once";

    const uint32_t game = Scr_ArrayForWrite(inst, gameVariable);
    // Stores a value under a string key and returns the child's id, which the nested array below
    // is built on.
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
    // Begins as undefined; Scr_ArrayForWrite then turns it into an array.
    const uint32_t nestedChild = put(game, "nested", ScrTest_Undefined());
    const uint32_t nested = Scr_ArrayForWrite(inst, nestedChild);
    put(nested, "kept", ScrTest_Int(1));
    put(nested, "entity", ScrTest_Object(Scr_NewStruct(inst)));
    put(nested, "function", function);

    // With false the plain values stay and objects, functions and animations go, inside nested
    // arrays as well. With true, further down, the whole variable goes.
    Scr_KeepGameVariable(inst, false);
    auto has = [&](uint32_t array, const char *key) {
        // Looks the text up without interning it. If the string is gone, no element can have it as
        // a key, and the second lookup is left out.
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
    // The variable was cleaned in place: its id is the same as before.
    EXPECT_EQ(scr_instance[inst].gameVariable, gameVariable);

    Scr_KeepGameVariable(inst, true);
    EXPECT_EQ(scr_instance[inst].gameVariable, 0u);
    // The array itself was freed, and with it the text "allies", which had no other holder.
    EXPECT_TRUE(Scr_IsFreeObject(inst, game));
    EXPECT_EQ(Scr_FindString("allies", inst), 0);
}
}  // namespace

// Arrays filled one after another (the index of a freed array may serve the
// next one): an array finds only its own elements, whatever an earlier,
// larger one left behind, while it grows and while another one is alive.
TEST_F(ArrayTest, ArraysFilledOneAfterAnotherFindOnlyTheirOwnElements)
{
    // Leaves a large freed array behind, so the smaller ones that follow take over used records.
    for (int i = 0; i < 5000; i++)
        Write(a, i, ScrTest_Int(i));
    Scr_ClearChildValue(inst, a);
    const int sizes[] = {4096, 3, 700, 9, 5001, 17};
    for (int size : sizes)
    {
        // a takes what an earlier, often larger, array gave back; b, written
        // while a is alive, has a block of its own.
        for (int i = 0; i < size; i++)
            Write(a, i * 2, ScrTest_Int(i + 1));
        // Written after a is filled and while it is alive; the checks of a below also show that
        // this changed nothing there.
        Write(b, 0, ScrTest_Int(-1));
        const uint32_t array = Scr_ChildValue(inst, a);
        ASSERT_EQ(Scr_ArraySize(inst, array), size);
        // Only even keys were written, with key k holding k / 2 + 1: key 6 holds 4. Odd keys, and
        // the 16 keys from 2 * size on, must be absent, even where an earlier, larger array had
        // them.
        for (int k = 0; k < 2 * size + 16; k++)
        {
            const uint32_t element = Scr_FindIndexedChild(inst, array, k);
            if (k % 2 || k >= 2 * size)
                ASSERT_EQ(element, 0u) << "size " << size << " key " << k;
            else
                ASSERT_EQ(Scr_ChildScriptValue(inst, element).u.intValue, k / 2 + 1) << size;
        }
        EXPECT_EQ(Read(a, ScrTest_Int(2 * size + 1)).type, VAR_UNDEFINED);
        EXPECT_EQ(Read(b, ScrTest_Int(0)).u.intValue, -1);
        EXPECT_EQ(Read(b, ScrTest_Int(1)).type, VAR_UNDEFINED);
        Scr_ClearChildValue(inst, a);
        Scr_ClearChildValue(inst, b);
    }
}

// The records that elements take and give back, and the order in which an
// array's elements release their keys and values, stay as the pool handed
// them out before elements were created and freed in one pass: a mix of
// fills, removals, copies, nested arrays, string keys and values and freed
// arrays gives the same ids.  The expected hash was recorded with the code
// before that change; it proves nothing else.
TEST_F(ArrayTest, ElementsTakeAndReturnTheSameRecordsAsBefore)
{
    std::mt19937 random(84);
    uint32_t hash = 2166136261u;
    // Multiplying after each word makes the order count: the same ids handed out in another
    // sequence give another hash.
    auto mix = [&hash](uint32_t word) { hash = (hash ^ word) * 16777619u; };
    const uint32_t vars = Scr_NewStruct(inst);
    std::vector<uint32_t> holders;
    for (uint32_t n = 1; n <= 6; n++)
        holders.push_back(Scr_NewChild(inst, vars, n));
    // Taken after the six holders are created, as they stay until the end of the test.
    const uint32_t freeBefore = Scr_FreeChildCount(inst);
    for (int step = 0; step < 4000; step++)
    {
        const uint32_t holder = holders[random() % holders.size()];
        // 0 clears a holder, 1 shares an array, 2 removes an element, 3 uses a string key, 4 nests
        // an array, 5 stores a string, and the other fourteen store an integer.
        const int action = static_cast<int>(random() % 20);
        if (action == 0)
        {
            Scr_ClearChildValue(inst, holder);
            continue;
        }
        if (action == 1)
        {
            Assign(holder, holders[random() % holders.size()]);
            continue;
        }
        // Copies the array first if action 1 left it shared, so the ids of copies go into the hash
        // as well.
        const uint32_t array = Scr_ArrayForWrite(inst, holder);
        mix(array);
        if (action == 2)
        {
            const int key = static_cast<int>(random() % 300);
            ScriptValue index = ScrTest_Int(key);
            Scr_RemoveArrayElement(inst, holder, &index);
            continue;
        }
        // Drawn even when action 3 replaces the name. Skipping the draw would shift all later
        // random numbers and with them the hash.
        uint32_t name = Scr_IndexName(static_cast<int32_t>(random() % 300));
        if (action == 3)
            name = Scr_InternString(("k" + std::to_string(random() % 40)).c_str(), 0, inst);
        const uint32_t element = Scr_GetOrCreateChildId(inst, array, name);
        if (action == 3)
            Scr_StringRelease(inst, name);
        mix(element);
        // A value from an earlier step has to go first: Scr_ArrayForWrite for action 4 raises on
        // an integer or a string.
        if (Scr_ChildType(inst, element) != VAR_UNDEFINED)
            Scr_ClearChildValue(inst, element);
        if (action == 4)
        {
            // A nested array with a few elements of its own.
            const uint32_t nested = Scr_ArrayForWrite(inst, element);
            for (int i = 0; i < 3; i++)
                mix(Scr_GetOrCreateChildId(inst, nested, Scr_IndexName(i)));
            continue;
        }
        const ScriptValue value =
            action == 5 ? ScrTest_String(("v" + std::to_string(step % 7)).c_str()) : ScrTest_Int(step);
        Scr_StoreChildValue(inst, element, &value);
    }
    for (uint32_t holder : holders)
        Scr_ClearChildValue(inst, holder);
    // Every record taken on the way, by copies and nested arrays too, is back in the pool.
    EXPECT_EQ(Scr_FreeChildCount(inst), freeBefore);
    // The order of the free records: the ids that new elements get now.
    const uint32_t array = Scr_ArrayForWrite(inst, holders[0]);
    // The hash so far covers ids handed out during the run. These 2000 add the order in which the
    // freed records now wait.
    for (int i = 0; i < 2000; i++)
        mix(Scr_NewIndexedChild(inst, array, i));
    // Changes with any id and also with the sequence of random draws, so adding or moving a step
    // above needs a newly recorded value.
    EXPECT_EQ(hash, 178194586u);
    Scr_DropObjectRef(inst, vars);
}
