/*
 * Exercises the script variable pools of the test instance through the Scr_ calls: child lookup by
 * hash, sibling order, reference counts, pool limits, vectors and object-keyed arrays. The fixture
 * rebuilds the instance before each test, so ids are handed out from 1 again and tests can rely on
 * literal object ids and exact free counts. Objects own children, found by parent and name
 * together, while standalone values draw on the same child records without having a parent. Calls
 * expected to fail go through ScrTest_RuntimeError, which turns the unwinding script error into
 * text and clears the error state so that the test can go on.
 */
#include "tests/script/scr_test_support.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <vector>

namespace
{
using VariableTest = ScriptTest;

// Walks from the newest child along the older-sibling links until id 0 ends the list. The result
// keeps list order, so comparing it checks the links as well as the set of names.
std::vector<uint32_t> ChildNamesNewestFirst(uint32_t parent)
{
    std::vector<uint32_t> names;
    for (uint32_t v = Scr_NewestChild(TEST_INSTANCE, parent); v; v = Scr_OlderSibling(TEST_INSTANCE, v))
        names.push_back(Scr_ChildName(TEST_INSTANCE, v));
    return names;
}

// An int value holds no reference, so tests can overwrite or remove such children without any
// string, vector or object count changing.
void SetInt(uint32_t child, int32_t value)
{
    const ScriptValue v = ScrTest_Int(value);
    Scr_StoreChildValue(TEST_INSTANCE, child, &v);
}

TEST_F(VariableTest, TypeNames)
{
    // Indexed by type number, so the order must follow the type constants and there must be an
    // entry for each value below VAR_TYPE_COUNT. Types 13 to 16 share one name, so a name alone
    // does not identify a type.
    const char *expected[] = {"undefined",
                              "object",
                              "string",
                              "localized string",
                              "vector",
                              "float",
                              "int",
                              "codepos",
                              "precodepos",
                              "function",
                              "stack",
                              "animation",
                              "developer codepos",
                              "thread",
                              "thread",
                              "thread",
                              "thread",
                              "struct",
                              "removed entity",
                              "entity",
                              "array",
                              "removed thread"};
    for (int t = 0; t < VAR_TYPE_COUNT; t++)
        EXPECT_STREQ(Scr_TypeName(t), expected[t]) << t;
}

TEST_F(VariableTest, ChildrenSharingAHomeSlotCoexist)
{
    std::vector<uint32_t> objects;
    for (int i = 0; i < 6; i++)
        objects.push_back(Scr_NewStruct(inst));
    // The literals below depend on these ids: parents 4, 5 and 6 must exist, and the pairs (5, 7)
    // and (6, 6) must both hash to slot 13.
    ASSERT_EQ(objects[4], 5u);
    ASSERT_EQ(objects[5], 6u);
    ASSERT_EQ(Scr_HomeSlot(5, 7), 13u);
    ASSERT_EQ(Scr_HomeSlot(6, 6), 13u);

    const uint32_t a = Scr_NewChild(inst, 5, 7);
    const uint32_t b = Scr_NewChild(inst, 6, 6);
    SetInt(a, 57);
    SetInt(b, 66);
    EXPECT_EQ(Scr_FindChild(inst, 5, 7), a);
    EXPECT_EQ(Scr_FindChild(inst, 6, 6), b);
    // Mixes the parent of one child with the name of the other: a match needs both.
    EXPECT_EQ(Scr_FindChild(inst, 5, 6), 0u);

    // A child whose home slot is the slot the chain member borrowed.
    const uint32_t memberSlot = Scr_FindChildSlot(inst, 6, 6);
    ASSERT_NE(memberSlot, 13u);
    uint32_t name = 1;
    // Searches for a name under object 4 that hashes to the borrowed slot, so that the next
    // creation has to claim it from b.
    while (Scr_HomeSlot(4, name) != memberSlot)
        name++;
    const uint32_t c = Scr_NewChild(inst, 4, name);
    SetInt(c, 4);
    EXPECT_EQ(Scr_FindChildSlot(inst, 4, name), memberSlot);
    EXPECT_EQ(Scr_FindChild(inst, 4, name), c);
    EXPECT_EQ(Scr_FindChild(inst, 6, 6), b) << "the moved member keeps its id";
    EXPECT_EQ(Scr_ChildScriptValue(inst, b).u.intValue, 66);

    // Removing the head leaves the other findable, and the other way round.
    const uint32_t headName = Scr_ChildName(inst, Scr_IdAtSlot(inst, 13));
    // Either child may be at the head of the chain, so its name decides: 7 means a under object 5,
    // otherwise it is b under object 6.
    const uint32_t headParent = headName == 7 ? 5 : 6;
    Scr_RemoveChild(inst, headParent, headName);
    const uint32_t other = headParent == 5 ? b : a;
    EXPECT_EQ(Scr_FindChild(inst, headParent == 5 ? 6 : 5, headParent == 5 ? 6 : 7), other);
    EXPECT_EQ(Scr_FindChild(inst, headParent, headName), 0u);
    EXPECT_EQ(Scr_FindChild(inst, 4, name), c);
}

// Random creations and removals on a few objects, checked against a model
// of each object's children in creation order.
TEST_F(VariableTest, HashChainsAndSiblingListsStayConsistent)
{
    // The fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 random(106);
    std::vector<uint32_t> objects;
    for (int i = 0; i < 8; i++)
        objects.push_back(Scr_NewStruct(inst));
    std::map<uint32_t, std::list<std::pair<uint32_t, uint32_t>>> model;  // object -> (name, id) oldest first
    std::vector<uint32_t> standalone;                                    // detached records borrowing home slots
    for (int step = 0; step < 20000; step++)
    {
        if (step % 7 == 0)
        {
            // Above 40 records a free is forced; otherwise a coin flip decides. The list therefore
            // peaks at 41, and an empty list always grows.
            if (standalone.size() > 40 || (random() % 2 && !standalone.empty()))
            {
                Scr_FreeStandaloneValue(inst, standalone.back());
                standalone.pop_back();
            }
            else
                standalone.push_back(Scr_NewStandaloneValue(inst));
        }
        const uint32_t parent = objects[random() % objects.size()];
        auto &children = model[parent];
        // Names chosen so that many collide in home slots.
        const uint32_t name = 1 + random() % 600;
        auto found = std::find_if(children.begin(), children.end(), [name](auto &p) { return p.first == name; });
        const int action = static_cast<int>(random() % 4);
        if (found == children.end())
        {
            if (action == 0 && !children.empty())
            {
                // Newest-first removal.
                Scr_RemoveNewestChild(inst, parent);
                // The model is oldest first, so its back is the newest child.
                children.pop_back();
                continue;
            }
            const uint32_t id = Scr_NewChild(inst, parent, name);
            ASSERT_NE(id, 0u);
            // The value encodes both name and owner: name 12 under object 3 stores 12003. A lookup
            // that lands on another child's record shows up as a wrong number.
            SetInt(id, static_cast<int32_t>(name * 1000 + parent));
            children.push_back({name, id});
        }
        else if (action != 3)
        {
            Scr_RemoveChild(inst, parent, name);
            children.erase(found);
        }
        if (step % 1000 == 0 || step == 19999)
        {
            for (auto &[object, list] : model)
            {
                std::vector<uint32_t> expected;
                // Reversed to match the newest-first order of the sibling list.
                for (auto it = list.rbegin(); it != list.rend(); ++it)
                {
                    expected.push_back(it->first);
                    ASSERT_EQ(Scr_FindChild(inst, object, it->first), it->second);
                    ASSERT_EQ(Scr_ChildScriptValue(inst, it->second).u.intValue,
                              static_cast<int32_t>(it->first * 1000 + object));
                }
                ASSERT_EQ(ChildNamesNewestFirst(object), expected) << "step " << step;
            }
        }
    }
    // Emptying every object returns every record.
    for (uint32_t id : standalone)
        Scr_FreeStandaloneValue(inst, id);
    // Dropping the creation reference frees the object together with its children. Standalone
    // values have no owner to do this, hence the separate loop above.
    for (uint32_t object : objects)
        Scr_DropObjectRef(inst, object);
    EXPECT_EQ(Scr_FreeChildCount(inst), VAR_CHILD_LAST - 1);  // the interpreter's scratch variable stays
    EXPECT_EQ(Scr_FreeObjectCount(inst), VAR_OBJECT_LAST);
}

TEST_F(VariableTest, PoolsHoldTheirRecordsAndReportExhaustion)
{
    // Objects 1 to 32,765.
    for (uint32_t i = 1; i <= VAR_OBJECT_LAST; i++)
        ASSERT_EQ(Scr_NewStruct(inst), i);
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_NewArray(inst); }), "exceeded maximum number of script variables");
    // Stays set even though the helper has already cleared the error state.
    EXPECT_EQ(scr_vm[inst].terminalError, 1);
    Scr_DropObjectRef(inst, 77);
    Scr_DropObjectRef(inst, 99);
    EXPECT_EQ(Scr_NewStruct(inst), 99u) << "the last freed id comes first";
    EXPECT_EQ(Scr_NewStruct(inst), 77u);

    // Children and standalone values share the 262,141 records.
    const uint32_t owner = 1;
    const uint32_t free = Scr_FreeChildCount(inst);
    EXPECT_EQ(free, VAR_CHILD_LAST - 1);
    // Leaves exactly one record, which the standalone value then takes, showing that both kinds
    // use up the same pool.
    for (uint32_t i = 0; i < free - 1; i++)
        ASSERT_NE(Scr_NewChild(inst, owner, 1 + i), 0u);
    ASSERT_NE(Scr_NewStandaloneValue(inst), 0u);
    EXPECT_EQ(Scr_FreeChildCount(inst), 0u);
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_NewChild(inst, 2, 5); }), "exceeded maximum number of script variables");
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_NewStandaloneValue(inst); }),
              "exceeded maximum number of script variables");
    EXPECT_EQ(Scr_NewestChild(inst, 2), 0u) << "nothing changed";
    Scr_ClearChildren(inst, owner);
    // One short of the earlier count, because the standalone value is not a child of owner and
    // survives the clearing.
    EXPECT_EQ(Scr_FreeChildCount(inst), free - 1);
}

TEST_F(VariableTest, ReferencesFreeWhatTheyHeldLast)
{
    const uint32_t outer = Scr_NewStruct(inst);
    const uint32_t inner = Scr_NewArray(inst);
    const uint32_t field = Scr_NewChild(inst, outer, 10);
    const ScriptValue innerValue = ScrTest_Object(inner);
    Scr_StoreChildValue(inst, field, &innerValue);  // the child takes the only reference
    const uint32_t text = Scr_NewChild(inst, inner, Scr_IndexName(0));
    ScriptValue s = ScrTest_String("kept by the inner array");
    Scr_StoreChildValue(inst, text, &s);
    // With this extra reference the first drop leaves outer alive. The second frees it and
    // cascades through field to inner, and from there to the string.
    Scr_AddObjectRef(inst, outer);
    Scr_DropObjectRef(inst, outer);
    EXPECT_FALSE(Scr_IsFreeObject(inst, outer));
    Scr_DropObjectRef(inst, outer);
    EXPECT_TRUE(Scr_IsFreeObject(inst, outer));
    EXPECT_TRUE(Scr_IsFreeObject(inst, inner));
    EXPECT_EQ(Scr_FindString("kept by the inner array", inst), 0);

    // A count at its 16-bit limit refuses another reference.
    const uint32_t popular = Scr_NewStruct(inst);
    // Writes the count directly instead of taking tens of thousands of references. The refused
    // call must leave it at 0xFFFF, since one more would wrap 16 bits to 0.
    Var_Object(inst, popular).value = 0xFFFF;
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_AddObjectRef(inst, popular); }),
              "exceeded maximum number of script object references");
    EXPECT_EQ(Scr_ObjectRefCount(inst, popular), 0xFFFFu);
}

TEST_F(VariableTest, VectorsAreCountedUnlessConstant)
{
    const float *v = Scr_NewVector(inst, 1.0f, 2.0f, 3.0f);
    Scr_AddVectorRef(inst, v);
    Scr_ReleaseVector(inst, v);
    EXPECT_EQ(v[1], 2.0f);
    // A 4-byte header precedes the three floats, making a 16-byte block. Its tree index is the
    // distance from the node base to that header, counted in nodes.
    const uint16_t block = static_cast<uint16_t>((reinterpret_cast<const MemTreeNode *>(v - 1)) - MT_NodeBase[inst]);
    Scr_ReleaseVector(inst, v);
    // The block went back to the tree: the next 16-byte request gets it.
    EXPECT_EQ(MT_AllocIndex(inst, 16), block);

    // The first two header bytes are the reference count, and 0x80 in the last byte marks the
    // vector as constant. This one lives on the stack, so releasing it must never hand it to the
    // memory tree, however often that happens.
    alignas(4) uint8_t constant[16] = {0, 0, 0, 0x80};
    const float components[3] = {4.0f, 5.0f, 6.0f};
    std::memcpy(constant + 4, components, sizeof(components));
    const float *c = reinterpret_cast<const float *>(constant + 4);
    for (int i = 0; i < 3; i++)
        Scr_ReleaseVector(inst, c);
    Scr_AddVectorRef(inst, c);
    EXPECT_EQ(constant[0], 0);
    EXPECT_EQ(c[2], 6.0f);

    const float *limited = Scr_NewVector(inst, 0, 0, 0);
    // Sets only the 16-bit count at the start of the header to its limit.
    reinterpret_cast<uint16_t *>(const_cast<float *>(limited) - 1)[0] = 0xFFFF;
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_AddVectorRef(inst, limited); }),
              "exceeded maximum number of script vector references");
}

TEST_F(VariableTest, ObjectKeysAndOldestInsertion)
{
    const uint32_t array = Scr_NewArray(inst);
    const uint32_t key = Scr_NewStruct(inst);
    Scr_NewIndexedChild(inst, array, 1);
    Scr_InsertFirstObjectKeyedChild(inst, array, key);
    EXPECT_EQ(Scr_ObjectRefCount(inst, key), 1u) << "the array holds its key object";
    // The object-keyed child was created second yet is listed last, because it was inserted at the
    // oldest end. Its name is VAR_OBJECT_KEY_BASE plus the object id, here 2.
    EXPECT_EQ(ChildNamesNewestFirst(array), (std::vector<uint32_t>{Scr_IndexName(1), VAR_OBJECT_KEY_BASE + key}));
    EXPECT_EQ(Scr_ArraySize(inst, array), 2);
    EXPECT_NE(Scr_FindObjectKeyedChild(inst, array, key), 0u);
    Scr_RemoveObjectKeyedChild(inst, array, key);
    EXPECT_EQ(Scr_ObjectRefCount(inst, key), 0u);
    EXPECT_EQ(Scr_ArraySize(inst, array), 1);
}
}  // namespace
