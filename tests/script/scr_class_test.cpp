#include "tests/script/scr_test_support.h"

#include "game/game.h"

#include <vector>

namespace
{
// Field handlers of the game's test hook with one record per entity number: field 3 is an int the
// game keeps, field 4 an array it keeps, field 5 refuses every write.
struct FakeGame
{
    int health[8] = {};
    uint32_t array = 0;
    std::vector<int> writes;  // field indexes written
    int lastWrittenType = -1;
};
FakeGame g_game;

void FakeRead(int, int entnum, int fieldIndex)
{
    if (fieldIndex == 3)
        Scr_PushInt(g_game.health[entnum], TEST_INSTANCE);
    else if (fieldIndex == 4 && g_game.array)
        Scr_PushObject(g_game.array, TEST_INSTANCE);
}

bool FakeWrite(int, int entnum, int fieldIndex)
{
    if (fieldIndex == 5)
        return false;
    g_game.writes.push_back(fieldIndex);
    g_game.lastWrittenType = Scr_ArgType(0, TEST_INSTANCE);
    if (fieldIndex == 3 && g_game.lastWrittenType == VAR_INT)
        g_game.health[entnum] = Scr_ArgInt(0, TEST_INSTANCE);
    return true;
}

class ClassTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        g_game = FakeGame();
        for (int c = 0; c < SCRIPT_CLASS_COUNT; c++)
            Scr_CreateClassObjects(inst, c);
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, "health", 3, inst);
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, "things", 4, inst);
        Scr_AddClassField(SCRIPT_CLASS_ENTITY, "stubborn", 5, inst);
        G_SetObjectFieldTestHandlers(FakeRead, FakeWrite);
        healthName = Scr_CanonicalStringId(inst, "health");
        thingsName = Scr_CanonicalStringId(inst, "things");
        stubbornName = Scr_CanonicalStringId(inst, "stubborn");
        customName = Scr_CanonicalStringId(inst, "custom");
    }

    // What a script variable holding the entity would do: push it.
    uint32_t Hold(int entnum)
    {
        const uint32_t id = Scr_EntityObject(inst, entnum, SCRIPT_CLASS_ENTITY, 0);
        Scr_AddObjectRef(inst, id);
        return id;
    }

    void StoreField(uint32_t object, uint32_t name, ScriptValue value)
    {
        const uint32_t slot = Scr_FieldForWrite(inst, object, name);
        Scr_StoreField(inst, slot ? Scr_IdAtSlot(inst, slot) : 0, &value);
    }

    uint32_t healthName = 0;
    uint32_t thingsName = 0;
    uint32_t stubbornName = 0;
    uint32_t customName = 0;
};

TEST_F(ClassTest, ClassesByLetterAndFieldsByName)
{
    EXPECT_EQ(Scr_ClassOfLetter(inst, 'e'), 0);
    EXPECT_EQ(Scr_ClassOfLetter(inst, 'h'), 1);
    EXPECT_EQ(Scr_ClassOfLetter(inst, 'p'), 2);
    EXPECT_EQ(Scr_ClassOfLetter(inst, 'v'), 3);
    EXPECT_EQ(Scr_ClassOfLetter(inst, 'x'), -1);
    const ScriptString health = Scr_InternString("health", 0, inst);
    EXPECT_EQ(Scr_FindClassField(SCRIPT_CLASS_ENTITY, Scr_StringText(health, inst), inst), 3);
    EXPECT_EQ(Scr_FindClassField(SCRIPT_CLASS_ENTITY, "things", inst), 4);
    EXPECT_EQ(Scr_FindClassField(SCRIPT_CLASS_HUDELEM, "health", inst), -1);
    EXPECT_EQ(Scr_FindClassField(SCRIPT_CLASS_ENTITY, "nonexistent", inst), -1);
}

TEST_F(ClassTest, EntityObjectsAreReusedWhileHeldOrCarryingFields)
{
    const uint32_t first = Hold(7);
    EXPECT_EQ(Scr_EntityObject(inst, 7, SCRIPT_CLASS_ENTITY, 0), first);
    const ScriptEntityRef ref = Scr_EntityRefOfObject(inst, first);
    EXPECT_EQ(ref.entnum, 7);
    EXPECT_EQ(ref.classnum, SCRIPT_CLASS_ENTITY);
    // Script drops its only reference to a field-less object: it goes.
    Scr_DropObjectRef(inst, first);
    EXPECT_EQ(Scr_FindEntityObject(inst, 7, SCRIPT_CLASS_ENTITY), 0u);
    EXPECT_TRUE(Scr_IsFreeObject(inst, first));

    // A script field keeps the object alive without a script reference.
    const uint32_t second = Hold(7);
    StoreField(second, customName, ScrTest_Int(12));
    Scr_DropObjectRef(inst, second);
    EXPECT_EQ(Scr_FindEntityObject(inst, 7, SCRIPT_CLASS_ENTITY), second);
    const ScriptValue custom = Scr_ReadField(inst, second, customName);
    EXPECT_EQ(custom.type, VAR_INT);
    EXPECT_EQ(custom.u.intValue, 12);

    // Copying fields onto another entity.
    Scr_CopyEntityFields(7, 2, SCRIPT_CLASS_ENTITY, inst);
    const uint32_t copy = Scr_FindEntityObject(inst, 2, SCRIPT_CLASS_ENTITY);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(Scr_ReadField(inst, copy, customName).u.intValue, 12);
}

TEST_F(ClassTest, AFreedEntityLosesItsFieldsAtTheEndOfTheFrame)
{
    const uint32_t id = Hold(3);
    StoreField(id, customName, ScrTest_String("remembered"));
    Scr_FreeEntityObject(3, SCRIPT_CLASS_ENTITY, inst);
    EXPECT_EQ(Scr_ObjectType(inst, id), VAR_REMOVED_ENTITY);
    EXPECT_EQ(Scr_FindEntityObject(inst, 3, SCRIPT_CLASS_ENTITY), 0u);
    Scr_FreePendingEntities(inst);
    EXPECT_FALSE(Scr_IsFreeObject(inst, id)) << "script still holds it";
    EXPECT_EQ(Scr_ReadField(inst, id, customName).type, VAR_UNDEFINED);
    EXPECT_EQ(Scr_FindString("remembered", inst), 0);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_FieldForWrite(inst, id, customName); }),
              "cannot set field of removed entity");
    Scr_DropObjectRef(inst, id);
    EXPECT_TRUE(Scr_IsFreeObject(inst, id));
    // The next object for that entity number is a new one.
    EXPECT_EQ(Scr_ObjectType(inst, Scr_EntityObject(inst, 3, SCRIPT_CLASS_ENTITY, 0)), VAR_ENTITY);
}

TEST_F(ClassTest, ClassFieldsGoThroughTheGame)
{
    g_game.health[1] = 100;
    const uint32_t id = Hold(1);
    const ScriptValue health = Scr_ReadField(inst, id, healthName);
    EXPECT_EQ(health.type, VAR_INT);
    EXPECT_EQ(health.u.intValue, 100);

    // The game takes the write: no script field appears.
    StoreField(id, healthName, ScrTest_Int(40));
    EXPECT_EQ(g_game.health[1], 40);
    EXPECT_EQ(Scr_FindChild(inst, id, healthName), 0u);
    EXPECT_EQ(Scr_ReadField(inst, id, healthName).u.intValue, 40);

    // A field the game refuses becomes a script field.
    StoreField(id, stubbornName, ScrTest_Int(9));
    EXPECT_NE(Scr_FindChild(inst, id, stubbornName), 0u);

    // Removing a class field writes undefined through the game.
    ScriptValue scratch = ScrTest_Int(0);
    Scr_RemoveField(inst, id, healthName, &scratch);
    EXPECT_EQ(g_game.writes.back(), 3);
    EXPECT_EQ(g_game.lastWrittenType, VAR_UNDEFINED);

    // A removed object field reads undefined; non-entities have no class fields.
    const uint32_t other = Scr_NewStruct(inst);
    EXPECT_EQ(Scr_ReadField(inst, other, healthName).type, VAR_UNDEFINED);
}

TEST_F(ClassTest, ArraysKeptByTheGameAreReadOnlyToScripts)
{
    g_game.array = Scr_NewArray(inst);  // the game's own reference
    const uint32_t element = Scr_NewIndexedChild(inst, g_game.array, 0);
    const ScriptValue five = ScrTest_Int(5);
    Scr_StoreChildValue(inst, element, &five);
    const uint32_t id = Hold(2);

    // Reading gives a private copy.
    const ScriptValue read = Scr_ReadField(inst, id, thingsName);
    ASSERT_EQ(read.type, VAR_OBJECT);
    EXPECT_NE(read.u.objectId, g_game.array);
    EXPECT_EQ(Scr_ArraySize(inst, read.u.objectId), 1);
    EXPECT_EQ(Scr_ObjectRefCount(inst, g_game.array), 0u);

    // Writing an element of it is refused, shared or not.
    EXPECT_EQ(Scr_FieldForWrite(inst, id, thingsName), 0u);
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_ArrayForWrite(inst, 0); }), "read-only array cannot be changed");
    Scr_AddObjectRef(inst, g_game.array);  // someone else holds it too
    Scr_FieldForWrite(inst, id, thingsName);
    EXPECT_EQ(ScrTest_RuntimeError([] { Scr_ArrayForWrite(inst, 0); }), "read-only array cannot be changed");
    ScriptValue key = ScrTest_Int(0);
    Scr_FieldForWrite(inst, id, thingsName);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_RemoveArrayElement(inst, 0, &key); }),
              "read-only array cannot be changed");
    EXPECT_EQ(Scr_ObjectRefCount(inst, g_game.array), 1u) << "every reference the game lent came back";
    EXPECT_EQ(Scr_ArraySize(inst, g_game.array), 1);

    // A field without a class field, or whose value is undefined, becomes a
    // script field holding a new array.
    Scr_FieldForWrite(inst, id, customName);
    const uint32_t made = Scr_ArrayForWrite(inst, 0);
    EXPECT_NE(made, 0u);
    EXPECT_EQ(Scr_ChildValue(inst, Scr_FindChild(inst, id, customName)), made);
    g_game.array = 0;
    Scr_FieldForWrite(inst, id, thingsName);
    EXPECT_NE(Scr_ArrayForWrite(inst, 0), 0u);
    EXPECT_NE(Scr_FindChild(inst, id, thingsName), 0u);
}

TEST_F(ClassTest, FieldObjectsAndFieldWrites)
{
    const uint32_t holder = Scr_NewStruct(inst);
    const uint32_t child = Scr_NewChild(inst, holder, 1);
    ScriptValue array = ScrTest_Object(Scr_NewArray(inst));
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_StoreFieldObject(inst, child, &array); }), "array is not a field object");
    ScriptValue number = ScrTest_Int(1);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_StoreFieldObject(inst, child, &number); }), "int is not a field object");
    ScriptValue structure = ScrTest_Object(Scr_NewStruct(inst));
    Scr_StoreFieldObject(inst, child, &structure);
    EXPECT_EQ(Scr_FieldObjectOfChild(inst, child), structure.u.objectId);

    const uint32_t list = Scr_NewArray(inst);
    EXPECT_EQ(ScrTest_RuntimeError([&] { Scr_FieldForWrite(inst, list, customName); }), "cannot set field of array");
    // Threads and structs get the field created.
    EXPECT_NE(Scr_FieldForWrite(inst, holder, customName), 0u);
}
}  // namespace
