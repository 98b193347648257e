// Script arrays: objects whose children are elements keyed by ints, strings
// or object ids.  Arrays behave as values: a write through a variable that
// shares its array with others makes that variable's own copy first.
#include "script/scr_local.h"

#include "universal/com_memory.h"
#include "universal/com_string.h"

#include <cstring>
#include <utility>

namespace
{
// --- Element index -------------------------------------------------------------
//
// Array elements are child records that sit in no hash chain of the child
// pool (they are detached records, like standalone values); each array finds
// its own elements through an index of its own.  Integer keys from 0 up to
// the dense capacity are found by position in a table of ids, as scripts
// build arrays by appending; every other key (negative or far integers,
// strings, object keys) sits in a small open-addressed table of (name, id)
// pairs.  Both tables hold ids, which stay stable while records move.

using ArrayIndex = ScriptArrayIndex;

constexpr uint32_t ARR_MIN_DENSE = 8;
constexpr uint32_t ARR_MIN_HASH = 8;

uint32_t Arr_DensePos(uint32_t name) { return Scr_ArrayDensePos(name); }

uint32_t Arr_HashHome(uint32_t name, uint32_t mask)
{
    const uint32_t h = name * 0x9E3779B1u;
    return (h ^ (h >> 15)) & mask;
}

void Arr_HashPut(ArrayIndex &x, uint32_t name, uint32_t id)
{
    uint32_t i = Arr_HashHome(name, x.hashMask);
    while (x.hash[2 * i + 1])
        i = (i + 1) & x.hashMask;
    x.hash[2 * i] = name;
    x.hash[2 * i + 1] = id;
    x.hashCount++;
}

// Puts every hashed element into a new table of the capacity; those that
// the dense table now covers move there.
void Arr_HashRebuild(ArrayIndex &x, uint32_t capacity)
{
    uint32_t *old = x.hash;
    const uint32_t oldCapacity = old ? x.hashMask + 1 : 0;
    x.hash = static_cast<uint32_t *>(Z_Malloc(static_cast<int>(capacity * 2 * sizeof(uint32_t))));
    x.hashMask = capacity - 1;
    x.hashCount = 0;
    for (uint32_t i = 0; i < oldCapacity; i++)
    {
        const uint32_t name = old[2 * i];
        const uint32_t id = old[2 * i + 1];
        if (!id)
            continue;
        const uint32_t pos = Arr_DensePos(name);
        if (pos < x.denseCap)
        {
            x.dense[pos] = id;
            x.denseCount++;
        }
        else
            Arr_HashPut(x, name, id);
    }
    Z_FreeBlock(old);
}

// A dense block keeps its room (entries it holds, the capacity or more) in
// the word before its first entry.
uint32_t Arr_DenseRoom(const uint32_t *dense) { return dense ? dense[-1] : 0; }

uint32_t *Arr_NewDense(uint32_t room)
{
    uint32_t *block = static_cast<uint32_t *>(Z_MallocUncleared(static_cast<int>((room + 1) * sizeof(uint32_t))));
    block[0] = room;
    return block + 1;
}

// Per instance, the largest dense block an array gave back, kept for the
// next array that grows: a script that fills arrays over and over reuses
// one block instead of mapping and faulting in fresh pages for each.
uint32_t *arr_spareDense[SCRIPT_INSTANCE_COUNT];

void Arr_FreeDense(uint32_t *dense) { Z_FreeBlock(dense ? dense - 1 : nullptr); }

// Frees a dense block, or keeps it as the spare when it is the largest.
void Arr_ReleaseDense(int instance, uint32_t *dense)
{
    if (Arr_DenseRoom(dense) > Arr_DenseRoom(arr_spareDense[instance]))
        std::swap(dense, arr_spareDense[instance]);
    Arr_FreeDense(dense);
}

void Arr_GrowDense(int instance, ArrayIndex &x, uint32_t capacity)
{
    if (capacity > Arr_DenseRoom(x.dense))
    {
        uint32_t *dense = arr_spareDense[instance];
        if (Arr_DenseRoom(dense) >= capacity)
            arr_spareDense[instance] = nullptr;
        else
            dense = Arr_NewDense(capacity);
        if (x.dense)
            std::memcpy(dense, x.dense, x.denseCap * sizeof(uint32_t));
        Arr_ReleaseDense(instance, x.dense);
        x.dense = dense;
    }
    std::memset(x.dense + x.denseCap, 0, (capacity - x.denseCap) * sizeof(uint32_t));
    x.denseCap = capacity;
    if (x.hashCount)
        Arr_HashRebuild(x, x.hashMask + 1);
}

// Takes the name out of the open-addressed table; the pairs behind it that
// would no longer be found move back into the gap.
void Arr_HashRemove(ArrayIndex &x, uint32_t name)
{
    if (!x.hash)
        return;
    const uint32_t mask = x.hashMask;
    uint32_t gap = Arr_HashHome(name, mask);
    for (;; gap = (gap + 1) & mask)
    {
        if (!x.hash[2 * gap + 1])
            return;
        if (x.hash[2 * gap] == name)
            break;
    }
    x.hashCount--;
    for (uint32_t j = (gap + 1) & mask; x.hash[2 * j + 1]; j = (j + 1) & mask)
    {
        const uint32_t home = Arr_HashHome(x.hash[2 * j], mask);
        // The pair at j stays when its home lies cyclically in (gap, j].
        const bool stays = gap < j ? home > gap && home <= j : home > gap || home <= j;
        if (stays)
            continue;
        x.hash[2 * gap] = x.hash[2 * j];
        x.hash[2 * gap + 1] = x.hash[2 * j + 1];
        gap = j;
    }
    x.hash[2 * gap] = 0;
    x.hash[2 * gap + 1] = 0;
}

void Arr_Raise(int instance, const char *message) { Scr_RaiseInternalError(instance, message, false); }

void Arr_RaiseContainer(int instance, const char *message)
{
    scr_instance[instance].errorArgIndex = 1;
    Arr_Raise(instance, message);
}

bool Arr_IsArrayObject(int instance, const ScriptValue &value)
{
    return value.type == VAR_OBJECT && Scr_ObjectType(instance, value.u.objectId) == VAR_ARRAY;
}

// Name of what a value is for a message: the kind for an object.
const char *Arr_ValueKindName(int instance, const ScriptValue &value)
{
    if (value.type == VAR_OBJECT)
        return Scr_TypeName(Scr_ObjectType(instance, value.u.objectId));
    return Scr_TypeName(value.type);
}

// Gives variable v its own copy of the shared array it holds; returns it.
uint32_t Arr_CopyOnWrite(int instance, uint32_t variableId, uint32_t array)
{
    // Others still hold the array, so it stays alive while it is copied.
    Scr_DropObjectRef(instance, array);
    const uint32_t copy = Scr_NewArray(instance);
    Var_Child(instance, variableId).value = copy;  // the variable's reference moved to the copy
    Scr_CopyArrayElements(instance, array, copy);
    return copy;
}

// Makes a script field on the entity object of the missing-field pair that
// holds a new array.
uint32_t Arr_NewEntityFieldArray(int instance)
{
    const ScriptInstanceRecord &record = scr_instance[instance];
    const uint32_t child = Scr_GetOrCreateChildId(instance, record.missingFieldObject, record.missingFieldName);
    if (!child)
        return 0;
    return Scr_ChildArray(instance, child);
}

// The class field of the missing-field pair, read through the game; type
// undefined when the class has no such field.  *present tells whether it has.
ScriptValue Arr_MissingFieldValue(int instance, bool *present)
{
    const ScriptInstanceRecord &record = scr_instance[instance];
    const uint32_t entry = Scr_ClassFieldEntry(instance, record.missingFieldObject, record.missingFieldName);
    *present = entry != 0;
    if (!entry)
    {
        ScriptValue none;
        none.type = VAR_UNDEFINED;
        none.u.intValue = 0;
        return none;
    }
    return Scr_ReadClassField(instance, record.missingFieldObject, record.missingFieldName);
}

// A class field that holds an array belongs to the game: script may read it,
// but a write would land in a copy that nobody holds.
void Arr_RefuseClassFieldValue(int instance, ScriptValue *value, bool forWrite)
{
    if (value->type == VAR_OBJECT)
    {
        const bool isArray = Scr_ObjectType(instance, value->u.objectId) == VAR_ARRAY;
        const char *kind = Scr_TypeName(Scr_ObjectType(instance, value->u.objectId));
        Scr_ReleaseScriptValue(instance, value);
        if (isArray)
            Arr_RaiseContainer(instance, "read-only array cannot be changed");
        else
            Arr_RaiseContainer(instance, Com_FormatTemp("%s is not an array", kind));
        return;
    }
    const int type = value->type;
    Scr_ReleaseScriptValue(instance, value);
    if (forWrite && (type == VAR_STRING || type == VAR_LOCALIZED_STRING))
        Arr_RaiseContainer(instance, "string characters cannot be individually changed");
    else if (forWrite && type == VAR_VECTOR)
        Arr_RaiseContainer(instance, "vector components cannot be individually changed");
    else
        Arr_RaiseContainer(instance, Com_FormatTemp("%s is not an array", Scr_TypeName(type)));
}

bool Arr_ShouldPrune(int instance, const ScriptValue &value)
{
    if (value.type == VAR_OBJECT)
        return Scr_ObjectType(instance, value.u.objectId) != VAR_ARRAY;
    return value.type >= VAR_CODEPOS && value.type <= VAR_ANIMATION;
}

void Arr_Prune(int instance, uint32_t array)
{
    uint32_t v = Scr_NewestChild(instance, array);
    while (v)
    {
        const uint32_t older = Scr_OlderSibling(instance, v);
        const ScriptValue value = Scr_ChildScriptValue(instance, v);
        if (Arr_ShouldPrune(instance, value))
            Scr_RemoveChild(instance, array, Scr_ChildName(instance, v));
        else if (value.type == VAR_OBJECT)
            Arr_Prune(instance, value.u.objectId);
        v = older;
    }
}
}  // namespace

ScriptArrayIndex scr_arrayIndex[SCRIPT_INSTANCE_COUNT][VAR_OBJECT_POOL];

uint32_t Scr_ArrayFindHashed(const ScriptArrayIndex &x, uint32_t name)
{
    for (uint32_t i = Arr_HashHome(name, x.hashMask);; i = (i + 1) & x.hashMask)
    {
        const uint32_t id = x.hash[2 * i + 1];
        if (!id || x.hash[2 * i] == name)
            return id;
    }
}

void Scr_ArrayIndexAddOutside(int instance, uint32_t array, uint32_t name, uint32_t id)
{
    ArrayIndex &x = scr_arrayIndex[instance][array];
    const uint32_t pos = Arr_DensePos(name);
    // The dense table grows (doubling) to take a key just above it while it
    // is at least half full; other keys are hashed.
    const uint32_t capacity = x.denseCap ? 2 * x.denseCap : ARR_MIN_DENSE;
    if (pos < capacity && 2 * x.denseCount >= x.denseCap)
        Arr_GrowDense(instance, x, capacity);
    if (pos < x.denseCap)
    {
        x.dense[pos] = id;
        x.denseCount++;
        return;
    }
    if (!x.hash || 2 * (x.hashCount + 1) > x.hashMask + 1)
        Arr_HashRebuild(x, x.hash ? 2 * (x.hashMask + 1) : ARR_MIN_HASH);
    Arr_HashPut(x, name, id);
}

void Scr_ArrayIndexRemove(int instance, uint32_t array, uint32_t name)
{
    ArrayIndex &x = scr_arrayIndex[instance][array];
    const uint32_t pos = Arr_DensePos(name);
    if (pos < x.denseCap)
    {
        if (x.dense[pos])
        {
            x.dense[pos] = 0;
            x.denseCount--;
        }
        return;
    }
    Arr_HashRemove(x, name);
}

void Scr_ArrayIndexClear(int instance, uint32_t array)
{
    ArrayIndex &x = scr_arrayIndex[instance][array];
    Arr_ReleaseDense(instance, x.dense);
    Z_FreeBlock(x.hash);
    x = ArrayIndex{};
}

void Scr_ArrayIndexClearAll(int instance)
{
    for (uint32_t id = 0; id < VAR_OBJECT_POOL; id++)
        Scr_ArrayIndexClear(instance, id);
    Arr_FreeDense(arr_spareDense[instance]);
    arr_spareDense[instance] = nullptr;
}

int Scr_ArraySize(int instance, uint32_t array)
{
    return static_cast<int>(Var_Object(instance, array).objectInfo & 0xFFFF);
}

bool Scr_IsValidArrayIndex(int32_t index) { return static_cast<uint32_t>(index) + 8290306u < 16678914u; }

uint32_t Scr_ArrayIndexName(int32_t index) { return Scr_IndexName(index); }

uint32_t Scr_ArrayElementByIndex(int instance, uint32_t array, int index)
{
    return Scr_GetOrCreateChildId(instance, array, Scr_IndexName(index));
}

uint32_t Scr_ArrayForWrite(int instance, uint32_t variableId)
{
    if (!variableId)
    {
        bool present = false;
        ScriptValue value = Arr_MissingFieldValue(instance, &present);
        if (value.type == VAR_UNDEFINED)
            return Arr_NewEntityFieldArray(instance);
        Arr_RefuseClassFieldValue(instance, &value, true);
        return 0;
    }
    // The usual case first: an array that only this variable holds.
    const ScriptVariable &variable = Var_Child(instance, variableId);
    if (Var_TypeOf(variable) == VAR_OBJECT)
    {
        const ScriptVariable &owner = Var_Object(instance, variable.value);
        if (Var_TypeOf(owner) == VAR_ARRAY && !(owner.value & 0xFFFF))
            return variable.value;
    }
    const ScriptValue value = Scr_ChildScriptValue(instance, variableId);
    switch (value.type)
    {
    case VAR_UNDEFINED:
        return Scr_ChildArray(instance, variableId);
    case VAR_OBJECT: {
        const uint32_t id = value.u.objectId;
        if (Var_TypeOf(Var_Object(instance, id)) != VAR_ARRAY)
        {
            Arr_RaiseContainer(instance,
                               Com_FormatTemp("%s is not an array", Scr_TypeName(Scr_ObjectType(instance, id))));
            return 0;
        }
        if (!Scr_ObjectRefCount(instance, id))
            return id;
        return Arr_CopyOnWrite(instance, variableId, id);
    }
    case VAR_STRING:
        Arr_RaiseContainer(instance, "string characters cannot be individually changed");
        return 0;
    case VAR_VECTOR:
        Arr_RaiseContainer(instance, "vector components cannot be individually changed");
        return 0;
    default:
        Arr_RaiseContainer(instance, Com_FormatTemp("%s is not an array", Scr_TypeName(value.type)));
        return 0;
    }
}

void Scr_CopyArrayElements(int instance, uint32_t source, uint32_t dest)
{
    for (uint32_t v = Scr_NewestChild(instance, source); v; v = Scr_OlderSibling(instance, v))
    {
        // The destination starts empty and the source's names are distinct.
        const uint32_t child = Scr_NewChild(instance, dest, Scr_ChildName(instance, v));
        if (!child)
            return;
        const ScriptValue value = Scr_ChildScriptValue(instance, v);
        if (Arr_IsArrayObject(instance, value))
        {
            const uint32_t nested = Scr_ChildArray(instance, child);
            Scr_CopyArrayElements(instance, value.u.objectId, nested);
            continue;
        }
        Scr_AddScriptValueRef(instance, &value);
        Scr_StoreChildValue(instance, child, &value);
    }
}

void Scr_IndexValue(int instance, ScriptValue *container, ScriptValue *index)
{
    // The common case first: an integer element of an array that others
    // still hold (the container is a copy of a variable's value).
    if (container->type == VAR_OBJECT && index->type == VAR_INT && Scr_IsValidArrayIndex(index->u.intValue))
    {
        const uint32_t array = container->u.objectId;
        ScriptVariable &owner = Var_Object(instance, array);
        if (Var_TypeOf(owner) == VAR_ARRAY && (owner.value & 0xFFFF))
        {
            const uint32_t element = Scr_ArrayFindElement(instance, array, Scr_IndexName(index->u.intValue));
            if (element)
                *index = Scr_CopyChildValue(instance, element);
            else
            {
                index->type = VAR_UNDEFINED;
                index->u.intValue = 0;
            }
            owner.value--;
            return;
        }
    }
    switch (container->type)
    {
    case VAR_STRING: {
        if (index->type != VAR_INT)
        {
            Arr_Raise(instance, Com_FormatTemp("%s is not a string index", Scr_TypeName(index->type)));
            return;
        }
        const int k = index->u.intValue;
        const char *text = Scr_StringText(container->u.stringValue, instance);
        if (k < 0 || k >= Scr_StringLength(instance, container->u.stringValue))
        {
            Arr_Raise(instance, Com_FormatTemp("string index %d out of range", k));
            return;
        }
        const char character[2] = {text[k], 0};
        index->u.stringValue = Scr_InternStringOfSize(instance, character, 0, 2);
        index->type = VAR_STRING;
        Scr_ReleaseScriptValue(instance, container);
        return;
    }
    case VAR_VECTOR: {
        if (index->type != VAR_INT)
        {
            Arr_Raise(instance, Com_FormatTemp("%s is not a vector index", Scr_TypeName(index->type)));
            return;
        }
        const uint32_t k = static_cast<uint32_t>(index->u.intValue);
        if (k > 2)
        {
            Arr_Raise(instance, Com_FormatTemp("vector index %d out of range", index->u.intValue));
            return;
        }
        const ScriptVec3 v = Scr_VectorComponents(container->u.vectorValue);
        index->u.floatValue = k == 0 ? v.x : k == 1 ? v.y : v.z;
        index->type = VAR_FLOAT;
        Scr_ReleaseScriptValue(instance, container);
        return;
    }
    case VAR_OBJECT: {
        const uint32_t array = container->u.objectId;
        if (Scr_ObjectType(instance, array) != VAR_ARRAY)
        {
            Arr_RaiseContainer(instance,
                               Com_FormatTemp("%s is not an array", Scr_TypeName(Scr_ObjectType(instance, array))));
            return;
        }
        uint32_t name;
        if (index->type == VAR_INT)
        {
            if (!Scr_IsValidArrayIndex(index->u.intValue))
            {
                Arr_Raise(instance, Com_FormatTemp("array index %d out of range", index->u.intValue));
                return;
            }
            name = Scr_IndexName(index->u.intValue);
        }
        else if (index->type == VAR_STRING)
        {
            name = index->u.stringValue;
            Scr_StringRelease(instance, index->u.stringValue);
        }
        else
        {
            Arr_Raise(instance, Com_FormatTemp("%s is not an array index", Scr_TypeName(index->type)));
            return;
        }
        const uint32_t element = Scr_FindChild(instance, array, name);
        if (element)
            *index = Scr_CopyChildValue(instance, element);
        else
        {
            index->type = VAR_UNDEFINED;
            index->u.intValue = 0;
        }
        Scr_DropObjectRef(instance, array);
        return;
    }
    default:
        Arr_RaiseContainer(instance,
                           Com_FormatTemp("%s is not an array, string, or vector", Scr_TypeName(container->type)));
        return;
    }
}

void Scr_RemoveArrayElement(int instance, uint32_t variableId, ScriptValue *key)
{
    if (!variableId)
    {
        bool present = false;
        ScriptValue value = Arr_MissingFieldValue(instance, &present);
        Arr_RefuseClassFieldValue(instance, &value, false);
        return;
    }
    const ScriptValue value = Scr_ChildScriptValue(instance, variableId);
    if (!Arr_IsArrayObject(instance, value))
    {
        Arr_RaiseContainer(instance, Com_FormatTemp("%s is not an array", Arr_ValueKindName(instance, value)));
        return;
    }
    uint32_t array = value.u.objectId;
    if (Scr_ObjectRefCount(instance, array))
        array = Arr_CopyOnWrite(instance, variableId, array);
    if (key->type == VAR_INT)
    {
        if (!Scr_IsValidArrayIndex(key->u.intValue))
        {
            Arr_Raise(instance, Com_FormatTemp("array index %d out of range", key->u.intValue));
            return;
        }
        Scr_RemoveChildIfPresent(instance, array, Scr_IndexName(key->u.intValue));
        return;
    }
    if (key->type == VAR_STRING)
    {
        const uint32_t name = key->u.stringValue;
        Scr_StringRelease(instance, name);
        key->type = VAR_UNDEFINED;
        Scr_RemoveChildIfPresent(instance, array, name);
        return;
    }
    Arr_Raise(instance, Com_FormatTemp("%s is not an array index", Scr_TypeName(key->type)));
}

void Scr_PushArrayKeys(uint32_t array, int instance)
{
    Scr_PushNewArray(instance);
    for (uint32_t v = Scr_NewestChild(instance, array); v; v = Scr_OlderSibling(instance, v))
    {
        const uint32_t name = Scr_ChildName(instance, v);
        if (name <= 0xFFFF)
            Scr_PushStringId(name, instance);
        else if (name >= VAR_NOTIFY_TABLE_NAME)
            Scr_PushInt(static_cast<int32_t>(name - VAR_INT_KEY_OFFSET), instance);
        else
            continue;
        Scr_AppendArrayValue(instance);
    }
}

void Scr_CreateGameVariable(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    if (record.gameVariable)
        return;
    const uint32_t id = Scr_NewStandaloneValue(instance);
    if (!id)
        return;
    record.gameVariable = id;
    Scr_ChildArray(instance, id);
}

void Scr_FreeGameVariable(int instance)
{
    ScriptInstanceRecord &record = scr_instance[instance];
    if (!record.gameVariable)
        return;
    const uint32_t id = record.gameVariable;
    record.gameVariable = 0;
    Scr_FreeStandaloneValue(instance, id);
}

void Scr_KeepGameVariable(int instance, bool freeIt)
{
    if (freeIt)
    {
        Scr_FreeGameVariable(instance);
        return;
    }
    const uint32_t id = scr_instance[instance].gameVariable;
    if (!id)
        return;
    const ScriptValue value = Scr_ChildScriptValue(instance, id);
    if (Arr_IsArrayObject(instance, value))
        Arr_Prune(instance, value.u.objectId);
}
