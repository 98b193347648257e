// Script variables and objects: a fixed object pool and a fixed child pool
// per instance.  Children are found by hashing (owner, name) into the child
// pool itself; a record is at once a hash slot (its first two words) and the
// storage of the variable whose id equals its index (the other five).
#include "script/scr_local.h"

#include "universal/com_compiledout.h"

#include <cstring>

ScriptVariableTable scr_variables[SCRIPT_INSTANCE_COUNT];
ScriptInstanceRecord scr_instance[SCRIPT_INSTANCE_COUNT];

namespace
{
const char *const scr_typeNames[VAR_TYPE_COUNT] = {
    "undefined",      "object", "string",    "localized string",  "vector", "float",  "int",    "codepos", "precodepos",
    "function",       "stack",  "animation", "developer codepos", "thread", "thread", "thread", "thread",  "struct",
    "removed entity", "entity", "array",     "removed thread",
};

struct VectorHeader
{
    uint16_t refCount;  // references minus one
    uint8_t spare;
    uint8_t constant;  // non-zero: part of the byte code, never counted
};
static_assert(sizeof(VectorHeader) == 4);

ScriptVariable *Objects(int instance) { return scr_variables[instance].objects; }

// Objects handed out.  With the running frames that keep their locals in
// slots (each stands for the call-frame object it would have) it must stay
// below the pool's size.
uint32_t var_objectsInUse[SCRIPT_INSTANCE_COUNT];
ScriptVariable *Children(int instance) { return scr_variables[instance].children; }

// --- Record words ------------------------------------------------------------
//
// The pools are static storage, zero until first written, and the child pool
// alone is several MB.  So that building them writes (and maps) nothing but
// the head, the slot words and the free ring's link are stored relative to
// the record's index: a record that reads as all zeros is free, pairs slot i
// with id i, and sits in the ring between i - 1 and i + 1.

uint32_t Rec_SlotId(const ScriptVariable *r, uint32_t i) { return r[i].slotId ^ i; }
void Rec_SetSlotId(ScriptVariable *r, uint32_t i, uint32_t id) { r[i].slotId = id ^ i; }
uint32_t Rec_Link(const ScriptVariable *r, uint32_t i) { return r[i].link ^ i; }
void Rec_SetLink(ScriptVariable *r, uint32_t i, uint32_t slot) { r[i].link = slot ^ i; }
uint32_t Rec_SlotPrev(const ScriptVariable *r, uint32_t i) { return r[i].slotPrev ^ (i - 1); }
void Rec_SetSlotPrev(ScriptVariable *r, uint32_t i, uint32_t slot) { r[i].slotPrev = slot ^ (i - 1); }
// The free ring's next slot, kept in the value word of a free id.
uint32_t Rec_FreeNext(const ScriptVariable *r, uint32_t id) { return r[id].value ^ (id + 1); }
void Rec_SetFreeNext(ScriptVariable *r, uint32_t id, uint32_t slot) { r[id].value = slot ^ (id + 1); }

// --- Free lists (a ring of free slots through record 0) ------------------------

// The ring 0, 1, ..., last, back to 0: every record in between already reads
// so while untouched; only the two ends are written.
void Pool_Build(ScriptVariable *r, uint32_t last)
{
    Rec_SetSlotPrev(r, 0, last);
    Rec_SetFreeNext(r, last, 0);
}

[[gnu::always_inline]] inline void Pool_Unlink(ScriptVariable *r, uint32_t slot)
{
    const uint32_t id = Rec_SlotId(r, slot);
    const uint32_t next = Rec_FreeNext(r, id);
    const uint32_t prev = Rec_SlotPrev(r, slot);
    Rec_SetFreeNext(r, Rec_SlotId(r, prev), next);
    Rec_SetSlotPrev(r, next, prev);
}

bool Pool_Empty(const ScriptVariable *r) { return Rec_FreeNext(r, 0) == 0; }

// Takes the slot after the head and its paired id.
[[gnu::always_inline]] inline void Pool_TakeFirst(ScriptVariable *r, uint32_t *slot, uint32_t *id)
{
    *slot = Rec_FreeNext(r, 0);
    *id = Rec_SlotId(r, *slot);
    Pool_Unlink(r, *slot);
}

[[gnu::always_inline]] inline void Pool_Free(ScriptVariable *r, uint32_t slot, uint32_t id)
{
    const uint32_t next = Rec_FreeNext(r, 0);
    Rec_SetSlotId(r, slot, id);
    Rec_SetLink(r, id, slot);
    Rec_SetFreeNext(r, id, next);
    r[id].statusWord = 0;
    Rec_SetSlotPrev(r, slot, 0);
    Rec_SetSlotPrev(r, next, slot);
    Rec_SetFreeNext(r, 0, slot);
}

uint32_t Pool_FreeCount(const ScriptVariable *r)
{
    uint32_t count = 0;
    for (uint32_t s = Rec_FreeNext(r, 0); s; s = Rec_FreeNext(r, Rec_SlotId(r, s)))
        count++;
    return count;
}

// --- Exhaustion ----------------------------------------------------------------

constexpr const char *VAR_EXHAUSTED = "exceeded maximum number of script variables";

void Var_SetStatus(ScriptVariable &v, uint32_t status) { v.statusWord = (v.statusWord & ~VAR_STAT_MASK) | status; }

// Moves variable id from slot `from` to the free slot `to`; the sibling links
// that point at its slot follow it.
void Var_MoveToSlot(int instance, uint32_t from, uint32_t to, uint32_t id)
{
    ScriptVariable *c = Children(instance);
    const uint32_t newer = Rec_SlotPrev(c, from);
    const uint32_t older = c[id].sibling;
    Rec_SetSlotId(c, to, id);
    Rec_SetSlotPrev(c, to, newer);
    if (newer)
        c[Rec_SlotId(c, newer)].sibling = to;
    if (older)
        Rec_SetSlotPrev(c, older, to);
}

// Exchanges the slot words of slots h and t and redirects every sibling link
// that pointed at either.
void Var_SwapSlots(int instance, uint32_t h, uint32_t t)
{
    ScriptVariable *c = Children(instance);
    const uint32_t v = Rec_SlotId(c, h);
    const uint32_t m = Rec_SlotId(c, t);
    const uint32_t vNewer = Rec_SlotPrev(c, h);
    const uint32_t vOlder = c[v].sibling;
    const uint32_t mNewer = Rec_SlotPrev(c, t);
    const uint32_t mOlder = c[m].sibling;
    auto remap = [h, t](uint32_t x) { return x == h ? t : x == t ? h : x; };
    Rec_SetSlotId(c, h, m);
    Rec_SetSlotId(c, t, v);
    Rec_SetSlotPrev(c, h, remap(mNewer));
    Rec_SetSlotPrev(c, t, remap(vNewer));
    c[v].sibling = remap(vOlder);
    c[m].sibling = remap(mOlder);
    if (vNewer && vNewer != t)
        c[Rec_SlotId(c, vNewer)].sibling = t;
    if (vOlder && vOlder != t)
        Rec_SetSlotPrev(c, vOlder, t);
    if (mNewer && mNewer != h)
        c[Rec_SlotId(c, mNewer)].sibling = h;
    if (mOlder && mOlder != h)
        Rec_SetSlotPrev(c, mOlder, h);
}

// Creates a variable of the chain of home slot h; returns its slot.
uint32_t Var_CreateAtHome(int instance, uint32_t h)
{
    ScriptVariable *c = Children(instance);
    const uint32_t v = Rec_SlotId(c, h);
    const uint32_t st = Var_StatusOf(c[v]);
    if (st == VAR_STAT_FREE)
    {
        if (Var_StatusOf(c[h]) == VAR_STAT_FREE && v != h)
        {
            const uint32_t s2 = Rec_Link(c, h);
            Rec_SetSlotId(c, h, h);
            Rec_SetLink(c, h, h);
            Rec_SetSlotId(c, s2, v);
            Rec_SetLink(c, v, s2);
            const uint32_t successor = Rec_FreeNext(c, h);
            Rec_SetFreeNext(c, h, Rec_FreeNext(c, v));
            Rec_SetFreeNext(c, v, successor);
        }
        Pool_Unlink(c, h);
        const uint32_t id = Rec_SlotId(c, h);
        c[id].statusWord = VAR_STAT_HEAD;
        Rec_SetLink(c, id, h);
        return h;
    }
    if (st == VAR_STAT_HEAD)
    {
        if (Var_StatusOf(c[h]) == VAR_STAT_FREE)
        {
            const uint32_t s2 = Rec_Link(c, h);
            Pool_Unlink(c, s2);
            Var_MoveToSlot(instance, h, s2, v);
            Var_SetStatus(c[v], VAR_STAT_MEMBER);
            Rec_SetSlotId(c, h, h);
            c[h].statusWord = VAR_STAT_HEAD;
            Rec_SetLink(c, h, s2);
            return h;
        }
        uint32_t s;
        uint32_t id;
        Pool_TakeFirst(c, &s, &id);
        Rec_SetLink(c, id, Rec_Link(c, v));
        Rec_SetLink(c, v, s);
        c[id].statusWord = VAR_STAT_MEMBER;
        return s;
    }
    // The home slot is borrowed by a member of another chain or a detached
    // variable: move the occupant to a free slot.
    uint32_t s2;
    uint32_t id;
    if (Var_StatusOf(c[h]) == VAR_STAT_FREE)
    {
        id = h;
        s2 = Rec_Link(c, h);
        Pool_Unlink(c, s2);
    }
    else
        Pool_TakeFirst(c, &s2, &id);
    Var_MoveToSlot(instance, h, s2, v);
    if (st == VAR_STAT_MEMBER)
    {
        uint32_t t = Rec_Link(c, v);
        for (;;)
        {
            const uint32_t w = Rec_SlotId(c, t);
            if (Rec_Link(c, w) == h)
            {
                Rec_SetLink(c, w, s2);
                break;
            }
            t = Rec_Link(c, w);
        }
    }
    else
        Rec_SetLink(c, v, s2);
    Rec_SetSlotId(c, h, id);
    c[id].statusWord = VAR_STAT_HEAD;
    Rec_SetLink(c, id, h);
    return h;
}

bool Var_IsArray(int instance, uint32_t parent) { return Var_TypeOf(Objects(instance)[parent]) == VAR_ARRAY; }

// Checks that a child can be created under parent; false after the raise
// returned (errors only recorded).
bool Var_CanCreateChild(int instance, uint32_t parent)
{
    if (Pool_Empty(Children(instance)) && !Scr_ReturnSpareRecords(instance))
    {
        Scr_RaiseExhaustedError(VAR_EXHAUSTED, instance);
        return false;
    }
    if (Var_IsArray(instance, parent) &&
        (Objects(instance)[parent].objectInfo & 0xFFFF) >= static_cast<uint32_t>(VAR_MAX_ARRAY_ELEMENTS))
    {
        // The 16-bit element count would wrap.
        scr_instance[instance].errorArgIndex = 1;
        Scr_RaiseInternalError(instance, "array cannot hold more than 65535 elements", true);
        return false;
    }
    return true;
}

void Var_AddKeyRef(int instance, uint32_t name)
{
    if (name >= 1 && name <= 0xFFFF)
        Scr_StringAddRef(name, instance);
    else if (name >= VAR_OBJECT_KEY_BASE && name < VAR_NOTIFY_TABLE_NAME)
        Scr_AddObjectRef(instance, name - VAR_OBJECT_KEY_BASE);
}

void Var_ReleaseKeyRef(int instance, uint32_t name)
{
    if (name >= 1 && name <= 0xFFFF)
        Scr_StringRelease(instance, name);
    else if (name >= VAR_OBJECT_KEY_BASE && name < VAR_NOTIFY_TABLE_NAME)
        Scr_DropObjectRef(instance, name - VAR_OBJECT_KEY_BASE);
}

// An array element: a detached record from the head of the free list, found
// through the array's own index instead of a hash chain.
[[gnu::always_inline]] inline uint32_t Var_CreateElement(int instance, uint32_t parent, uint32_t name)
{
    ScriptVariable *c = Children(instance);
    uint32_t s;
    uint32_t id;
    Pool_TakeFirst(c, &s, &id);
    c[id].statusWord = VAR_STAT_DETACHED | (name << VAR_NAME_SHIFT);
    Rec_SetLink(c, id, s);
    c[id].value = 0;
    c[id].objectInfo = 0;
    c[id].sibling = 0;
    Rec_SetSlotPrev(c, s, 0);
    Objects(instance)[parent].objectInfo++;
    Var_AddKeyRef(instance, name);
    Scr_ArrayIndexAdd(instance, parent, name, id);
    return s;
}

// Creates the child (slot returned) with the name, type undefined; the array
// count and key references follow.  0 when it could not be created.
uint32_t Var_Create(int instance, uint32_t parent, uint32_t name)
{
    if (!Var_CanCreateChild(instance, parent))
        return 0;
    if (Var_IsArray(instance, parent))
        return Var_CreateElement(instance, parent, name);
    const uint32_t s = Var_CreateAtHome(instance, Scr_HomeSlot(parent, name));
    ScriptVariable *c = Children(instance);
    const uint32_t id = Rec_SlotId(c, s);
    c[id].statusWord = (c[id].statusWord & VAR_STAT_MASK) | (name << VAR_NAME_SHIFT);
    c[id].value = 0;
    c[id].objectInfo = 0;
    c[id].sibling = 0;
    Rec_SetSlotPrev(c, s, 0);
    return s;
}

// The slot a child occupies: an array element's own link, or the hash
// chain's answer.
uint32_t Var_SlotOf(int instance, uint32_t parent, uint32_t id)
{
    if (Var_IsArray(instance, parent))
        return Rec_Link(Children(instance), id);
    return Scr_FindChildSlot(instance, parent, Var_NameOf(Children(instance)[id]));
}

// Links the child at slot in front of the parent's newest child, which sits
// at newestSlot (0: the parent has none).
[[gnu::always_inline]] inline void Var_LinkNewest(int instance, uint32_t parent, uint32_t slot, uint32_t newestSlot)
{
    ScriptVariable *c = Children(instance);
    ScriptVariable &owner = Objects(instance)[parent];
    const uint32_t id = Rec_SlotId(c, slot);
    if (newestSlot)
    {
        c[id].sibling = newestSlot;
        Rec_SetSlotPrev(c, newestSlot, slot);
    }
    else
    {
        c[id].sibling = 0;
        Rec_SetSlotPrev(Objects(instance), parent, id);
    }
    Rec_SetSlotPrev(c, slot, 0);
    owner.sibling = id;
}

void Var_AppendNewest(int instance, uint32_t parent, uint32_t slot)
{
    const uint32_t newest = Objects(instance)[parent].sibling;
    Var_LinkNewest(instance, parent, slot, newest ? Var_SlotOf(instance, parent, newest) : 0);
}

// A new element of the array, linked as its newest (the name is not in it);
// its id, 0 when it could not be created.  An element's own link gives the
// slot of the newest one.
uint32_t Var_NewElement(int instance, uint32_t parent, uint32_t name)
{
    // The usual case, a free record and room in the count, without the call.
    const ScriptVariable &owner = Objects(instance)[parent];
    if ((Pool_Empty(Children(instance)) ||
         (owner.objectInfo & 0xFFFF) >= static_cast<uint32_t>(VAR_MAX_ARRAY_ELEMENTS)) &&
        !Var_CanCreateChild(instance, parent))
        return 0;
    const uint32_t newest = owner.sibling;
    const uint32_t s = Var_CreateElement(instance, parent, name);
    Var_LinkNewest(instance, parent, s, newest ? Rec_Link(Children(instance), newest) : 0);
    return Rec_SlotId(Children(instance), s);
}

void Var_InsertOldest(int instance, uint32_t parent, uint32_t slot)
{
    ScriptVariable *c = Children(instance);
    ScriptVariable &owner = Objects(instance)[parent];
    const uint32_t id = Rec_SlotId(c, slot);
    const uint32_t oldest = Rec_SlotPrev(Objects(instance), parent);
    c[id].sibling = 0;
    if (oldest && owner.sibling)
    {
        const uint32_t oldestSlot = Var_SlotOf(instance, parent, oldest);
        c[oldest].sibling = slot;
        Rec_SetSlotPrev(c, slot, oldestSlot);
    }
    else
    {
        Rec_SetSlotPrev(c, slot, 0);
        owner.sibling = id;
    }
    Rec_SetSlotPrev(Objects(instance), parent, id);
}

// Takes the child at slot s out of its hash chain; returns the slot that the
// detached child occupies afterwards.
uint32_t Var_Detach(int instance, uint32_t parent, uint32_t s)
{
    ScriptVariable *c = Children(instance);
    const uint32_t v = Rec_SlotId(c, s);
    if (Var_IsArray(instance, parent))
    {
        // An element is detached already; it leaves the array's index.
        Objects(instance)[parent].objectInfo--;
        Scr_ArrayIndexRemove(instance, parent, Var_NameOf(c[v]));
        return s;
    }
    uint32_t now = s;
    if (Var_StatusOf(c[v]) == VAR_STAT_HEAD)
    {
        if (Rec_Link(c, v) != s)
        {
            const uint32_t t = Rec_Link(c, v);
            const uint32_t m = Rec_SlotId(c, t);
            Var_SwapSlots(instance, s, t);
            Var_SetStatus(c[m], VAR_STAT_HEAD);
            now = t;
        }
    }
    else if (Var_StatusOf(c[v]) == VAR_STAT_MEMBER)
    {
        const uint32_t h = Scr_HomeSlot(parent, Var_NameOf(c[v]));
        uint32_t w = Rec_SlotId(c, h);
        while (Rec_Link(c, w) != s)
            w = Rec_SlotId(c, Rec_Link(c, w));
        Rec_SetLink(c, w, Rec_Link(c, v));
    }
    Var_SetStatus(c[v], VAR_STAT_DETACHED);
    Rec_SetLink(c, v, now);
    return now;
}

void Var_UnlinkSibling(int instance, uint32_t parent, uint32_t slot)
{
    ScriptVariable *c = Children(instance);
    ScriptVariable &owner = Objects(instance)[parent];
    const uint32_t id = Rec_SlotId(c, slot);
    const uint32_t newer = Rec_SlotPrev(c, slot);
    const uint32_t older = c[id].sibling;
    if (newer)
        c[Rec_SlotId(c, newer)].sibling = older;
    else
        owner.sibling = older ? Rec_SlotId(c, older) : 0;
    if (older)
        Rec_SetSlotPrev(c, older, newer);
    else
        Rec_SetSlotPrev(Objects(instance), parent, newer ? Rec_SlotId(c, newer) : 0);
}

// Releases the key and value of a detached, unlinked child and frees it.
[[gnu::always_inline]] inline void Var_FinishRemoval(int instance, uint32_t slot, bool wasArray)
{
    ScriptVariable *c = Children(instance);
    const uint32_t id = Rec_SlotId(c, slot);
    const ScriptValue value = Scr_ChildScriptValue(instance, id);
    const uint32_t name = Var_NameOf(c[id]);
    c[id].statusWord = VAR_STAT_DETACHED;  // undefined while its references go
    if (wasArray)
        Var_ReleaseKeyRef(instance, name);
    Scr_ReleaseScriptValue(instance, &value);
    Pool_Free(c, Rec_Link(c, id), id);
}

void Var_RemoveAtSlot(int instance, uint32_t parent, uint32_t slot)
{
    const bool wasArray = Var_IsArray(instance, parent);
    const uint32_t now = Var_Detach(instance, parent, slot);
    Var_UnlinkSibling(instance, parent, now);
    Var_FinishRemoval(instance, now, wasArray);
}

void Var_FreeObject(int instance, uint32_t id)
{
    ScriptVariable *o = Objects(instance);
    if (Var_TypeOf(o[id]) == VAR_ARRAY)
        Scr_ArrayIndexClear(instance, id);
    o[id].statusWord = 0;
    o[id].objectInfo = 0;
    o[id].sibling = 0;
    Pool_Free(o, id, id);
    var_objectsInUse[instance]--;
}

// A vector constant of the byte code has the opcode that pushes it where a
// counted vector has its header's constant byte; it may sit at any address,
// so only that byte is read before the vector is known to be counted.
bool Vec_IsConstant(const float *vector) { return reinterpret_cast<const uint8_t *>(vector)[-1] != 0; }

// The header of a counted vector (a memory-tree block, aligned).
VectorHeader *Vec_Header(const float *vector)
{
    return reinterpret_cast<VectorHeader *>(const_cast<float *>(vector)) - 1;
}
}  // namespace

const char *Scr_TypeName(int type)
{
    if (type < 0 || type >= VAR_TYPE_COUNT)
        return "unknown";
    return scr_typeNames[type];
}

void Scr_InitVariablePools(int instance)
{
    ScriptVariableTable &table = scr_variables[instance];
    // Built once: ids already handed out stay valid.
    if (table.built)
        return;
    // The first build finds the pools as the program started, all zeros; a
    // later one (after the flag was cleared) starts them over from zeros.
    static bool everBuilt[SCRIPT_INSTANCE_COUNT];
    if (everBuilt[instance])
    {
        std::memset(table.objects, 0, sizeof(table.objects));
        std::memset(table.children, 0, sizeof(table.children));
        Scr_ArrayIndexClearAll(instance);
        Scr_ForgetNotifyNames(instance);
    }
    everBuilt[instance] = true;
    Pool_Build(table.objects, VAR_OBJECT_LAST);
    var_objectsInUse[instance] = 0;
    scr_vm[instance].spareCount = 0;
    Pool_Build(table.children, VAR_CHILD_LAST);
    table.built = true;
}

uint32_t Scr_FreeChildCount(int instance)
{
    return Pool_FreeCount(Children(instance)) + static_cast<uint32_t>(scr_vm[instance].spareCount);
}

bool Scr_ReturnSpareRecords(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    if (!vm.spareCount)
        return false;
    ScriptVariable *c = Children(instance);
    while (vm.spareCount)
    {
        const uint32_t id = vm.spareRecords[--vm.spareCount];
        Pool_Free(c, Rec_Link(c, id), id);
    }
    return true;
}
uint32_t Scr_FreeObjectCount(int instance) { return Pool_FreeCount(Objects(instance)); }

uint32_t Scr_HomeSlot(uint32_t parent, uint32_t name) { return (parent + name) % VAR_HASH_SIZE + 1; }

uint32_t Scr_FindChildSlot(int instance, uint32_t parent, uint32_t name)
{
    const ScriptVariable *c = Children(instance);
    if (Var_IsArray(instance, parent))
    {
        const uint32_t id = Scr_ArrayFindElement(instance, parent, name);
        return id ? Rec_Link(c, id) : 0;
    }
    const uint32_t home = Scr_HomeSlot(parent, name);
    uint32_t s = home;
    uint32_t v = Rec_SlotId(c, s);
    if (Var_StatusOf(c[v]) != VAR_STAT_HEAD)
        return 0;
    for (;;)
    {
        if (Var_NameOf(c[v]) == name)
            return s;
        s = Rec_Link(c, v);
        if (s == home)
            return 0;
        v = Rec_SlotId(c, s);
    }
}

uint32_t Scr_FindChild(int instance, uint32_t parent, uint32_t name)
{
    if (Var_IsArray(instance, parent))
        return Scr_ArrayFindElement(instance, parent, name);
    const uint32_t s = Scr_FindChildSlot(instance, parent, name);
    return s ? Rec_SlotId(Children(instance), s) : 0;
}

uint32_t Scr_FindObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId)
{
    return Scr_FindChild(instance, parent, VAR_OBJECT_KEY_BASE + objectId);
}

uint32_t Scr_FindIndexedChild(int instance, uint32_t parent, int32_t index)
{
    return Scr_FindChild(instance, parent, Scr_IndexName(index));
}

uint32_t Scr_IdAtSlot(int instance, uint32_t slot) { return Rec_SlotId(Children(instance), slot); }

ScriptValue Scr_ChildScriptValue(int instance, uint32_t id)
{
    ScriptValue value;
    value.u.rawValue = Children(instance)[id].value;
    value.type = static_cast<int32_t>(Var_TypeOf(Children(instance)[id]));
    return value;
}

int Scr_ObjectType(int instance, uint32_t id) { return static_cast<int>(Var_TypeOf(Objects(instance)[id])); }
uint32_t Scr_OldestChild(int instance, uint32_t parent)
{
    return Objects(instance)[parent].sibling ? Rec_SlotPrev(Objects(instance), parent) : 0;
}

uint32_t Scr_OlderSibling(int instance, uint32_t child)
{
    const uint32_t slot = Children(instance)[child].sibling;
    return slot ? Rec_SlotId(Children(instance), slot) : 0;
}

uint32_t Scr_NewerSibling(int instance, uint32_t parent, uint32_t child)
{
    const uint32_t slot = Var_SlotOf(instance, parent, child);
    const uint32_t newer = slot ? Rec_SlotPrev(Children(instance), slot) : 0;
    return newer ? Rec_SlotId(Children(instance), newer) : 0;
}

// --- Creation -------------------------------------------------------------------

uint32_t Scr_GetOrCreateChild(int instance, uint32_t parent, uint32_t name)
{
    const uint32_t s = Scr_FindChildSlot(instance, parent, name);
    if (s)
        return s;
    const uint32_t created = Var_Create(instance, parent, name);
    if (created)
        Var_AppendNewest(instance, parent, created);
    return created;
}

uint32_t Scr_GetOrCreateChildId(int instance, uint32_t parent, uint32_t name)
{
    if (Var_IsArray(instance, parent))
    {
        // An element is found through its array's index, not by its slot.
        const uint32_t id = Scr_ArrayFindElement(instance, parent, name);
        return id ? id : Var_NewElement(instance, parent, name);
    }
    const uint32_t s = Scr_GetOrCreateChild(instance, parent, name);
    return s ? Rec_SlotId(Children(instance), s) : 0;
}

uint32_t Scr_GetOrCreateObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId)
{
    return Scr_GetOrCreateChildId(instance, parent, VAR_OBJECT_KEY_BASE + objectId);
}

uint32_t Scr_GetOrCreateIndexedSlot(int instance, uint32_t parent, int32_t index)
{
    return Scr_GetOrCreateChild(instance, parent, Scr_IndexName(index));
}

uint32_t Scr_NewChild(int instance, uint32_t parent, uint32_t name)
{
    if (Var_IsArray(instance, parent))
        return Var_NewElement(instance, parent, name);
    const uint32_t s = Var_Create(instance, parent, name);
    if (!s)
        return 0;
    Var_AppendNewest(instance, parent, s);
    return Rec_SlotId(Children(instance), s);
}

uint32_t Scr_NewObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId)
{
    return Scr_NewChild(instance, parent, VAR_OBJECT_KEY_BASE + objectId);
}

uint32_t Scr_NewIndexedChild(int instance, uint32_t parent, int32_t index)
{
    return Scr_NewChild(instance, parent, Scr_IndexName(index));
}

uint32_t Scr_InsertFirstObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId)
{
    const uint32_t s = Var_Create(instance, parent, VAR_OBJECT_KEY_BASE + objectId);
    if (!s)
        return 0;
    Var_InsertOldest(instance, parent, s);
    return Rec_SlotId(Children(instance), s);
}

uint32_t Scr_NewStandaloneValue(int instance)
{
    ScriptVariable *c = Children(instance);
    if (Pool_Empty(c) && !Scr_ReturnSpareRecords(instance))
    {
        Scr_RaiseExhaustedError(VAR_EXHAUSTED, instance);
        return 0;
    }
    uint32_t s;
    uint32_t id;
    Pool_TakeFirst(c, &s, &id);
    c[id].statusWord = VAR_STAT_DETACHED;
    Rec_SetLink(c, id, s);
    c[id].value = 0;
    c[id].objectInfo = 0;
    c[id].sibling = 0;
    Rec_SetSlotPrev(c, s, 0);
    return id;
}

void Scr_FreeStandaloneValue(int instance, uint32_t id)
{
    ScriptVariable *c = Children(instance);
    const ScriptValue value = Scr_ChildScriptValue(instance, id);
    c[id].statusWord = VAR_STAT_DETACHED;
    Scr_ReleaseScriptValue(instance, &value);
    Pool_Free(c, Rec_Link(c, id), id);
}

uint32_t Scr_AllocObject(int instance, int kind)
{
    ScriptVariable *o = Objects(instance);
    if (Pool_Empty(o) ||
        var_objectsInUse[instance] + static_cast<uint32_t>(scr_vm[instance].slotFrames) >= VAR_OBJECT_LAST)
    {
        Scr_RaiseExhaustedError(VAR_EXHAUSTED, instance);
        return 0;
    }
    uint32_t s;
    uint32_t id;
    Pool_TakeFirst(o, &s, &id);
    var_objectsInUse[instance]++;
    ScriptVariable &rec = o[id];
    rec.statusWord = VAR_STAT_DETACHED | static_cast<uint32_t>(kind);
    rec.value = 0;
    rec.objectInfo = 0;
    Rec_SetLink(o, id, id);
    rec.sibling = 0;
    Rec_SetSlotPrev(o, id, 0);
    return id;
}

uint32_t Scr_NewArray(int instance) { return Scr_AllocObject(instance, VAR_ARRAY); }
uint32_t Scr_NewStruct(int instance) { return Scr_AllocObject(instance, VAR_STRUCT); }

uint32_t Scr_NewThreadObject(int instance, uint32_t self)
{
    const uint32_t id = Scr_AllocObject(instance, VAR_THREAD);
    if (id)
        Objects(instance)[id].objectInfo = self;
    return id;
}

uint32_t Scr_NewCallFrame(int instance, uint32_t self, uint32_t parentFrame)
{
    const uint32_t id = Scr_AllocObject(instance, VAR_CHILD_THREAD);
    if (id)
    {
        ScriptVariable &rec = Objects(instance)[id];
        rec.objectInfo = self;
        rec.statusWord = (rec.statusWord & 0xFF) | (parentFrame << VAR_NAME_SHIFT);
    }
    return id;
}

namespace
{
// The object a child variable holds; an undefined child gets a new object of
// that kind.
uint32_t Scr_ChildObject(int instance, uint32_t childId, int kind)
{
    ScriptVariable &child = Children(instance)[childId];
    if (Var_TypeOf(child) != VAR_UNDEFINED)
        return child.value;
    const uint32_t id = Scr_AllocObject(instance, kind);
    child.value = id;
    child.statusWord |= VAR_OBJECT;
    return id;
}
}  // namespace

uint32_t Scr_ChildStruct(int instance, uint32_t childId) { return Scr_ChildObject(instance, childId, VAR_STRUCT); }

uint32_t Scr_ChildArray(int instance, uint32_t childId) { return Scr_ChildObject(instance, childId, VAR_ARRAY); }

// --- Values ---------------------------------------------------------------------

ScriptValue Scr_CopyChildValue(int instance, uint32_t childId)
{
    const ScriptValue value = Scr_ChildScriptValue(instance, childId);
    Scr_AddScriptValueRef(instance, &value);
    return value;
}

void Scr_StoreChildValue(int instance, uint32_t childId, const ScriptValue *value)
{
    ScriptVariable &child = Children(instance)[childId];
    const ScriptValue old = Scr_ChildScriptValue(instance, childId);
    child.value = value->u.rawValue;
    child.statusWord = (child.statusWord & ~VAR_TYPE_MASK) | static_cast<uint32_t>(value->type);
    Scr_ReleaseScriptValue(instance, &old);
}

void Scr_SetNewChildValue(int instance, uint32_t childId, const ScriptValue *value)
{
    ScriptVariable &child = Children(instance)[childId];
    child.value = value->u.rawValue;
    child.statusWord |= static_cast<uint32_t>(value->type);
}

void Scr_ClearChildValue(int instance, uint32_t childId)
{
    ScriptVariable &child = Children(instance)[childId];
    const ScriptValue old = Scr_ChildScriptValue(instance, childId);
    child.statusWord &= ~VAR_TYPE_MASK;
    Scr_ReleaseScriptValue(instance, &old);
}

void Scr_AddValueRef(int instance, int type, ScriptValueUnion value)
{
    switch (type)
    {
    case VAR_OBJECT:
        Scr_AddObjectRef(instance, value.objectId);
        break;
    case VAR_STRING:
    case VAR_LOCALIZED_STRING:
        Scr_StringAddRef(value.stringValue, instance);
        break;
    case VAR_VECTOR:
        Scr_AddVectorRef(instance, value.vectorValue);
        break;
    default:
        break;
    }
}

void Scr_ReleaseValue(int instance, int type, ScriptValueUnion value)
{
    switch (type)
    {
    case VAR_OBJECT:
        Scr_DropObjectRef(instance, value.objectId);
        break;
    case VAR_STRING:
    case VAR_LOCALIZED_STRING:
        Scr_StringRelease(instance, value.stringValue);
        break;
    case VAR_VECTOR:
        Scr_ReleaseVector(instance, value.vectorValue);
        break;
    default:
        break;
    }
}

const float *Scr_NewVector(int instance, float x, float y, float z)
{
    uint8_t *block = static_cast<uint8_t *>(MT_AllocBlock(16, "vector", instance));
    if (!block)
        return nullptr;
    VectorHeader header = {0, 0, 0};
    std::memcpy(block, &header, sizeof(header));
    float *floats = reinterpret_cast<float *>(block + 4);
    floats[0] = x;
    floats[1] = y;
    floats[2] = z;
    return floats;
}

void Scr_AddVectorRef(int instance, const float *vector)
{
    if (Vec_IsConstant(vector))
        return;
    VectorHeader *header = Vec_Header(vector);
    if (header->refCount == VAR_MAX_REFCOUNT)
    {
        Scr_RaiseExhaustedError("exceeded maximum number of script vector references", instance);
        return;
    }
    header->refCount++;
}

void Scr_ReleaseVector(int instance, const float *vector)
{
    if (Vec_IsConstant(vector))
        return;
    VectorHeader *header = Vec_Header(vector);
    if (header->refCount)
    {
        header->refCount--;
        return;
    }
    MT_FreeBlock(header, 16, instance);
}

void Scr_AddObjectRef(int instance, uint32_t id)
{
    ScriptVariable &rec = Objects(instance)[id];
    if ((rec.value & 0xFFFF) == VAR_MAX_REFCOUNT)
    {
        Scr_RaiseExhaustedError("exceeded maximum number of script object references", instance);
        return;
    }
    rec.value++;
}

void Scr_DropObjectRef(int instance, uint32_t id)
{
    ScriptVariable &rec = Objects(instance)[id];
    const uint32_t count = rec.value & 0xFFFF;
    if (count)
    {
        rec.value--;
        if (count == 1 && Var_TypeOf(rec) == VAR_ENTITY && !rec.sibling)
        {
            // Only the class's entity table holds it now, and it carries no
            // fields: the object goes, a later push makes a new one.
            rec.statusWord = (rec.statusWord & ~VAR_TYPE_MASK) | VAR_REMOVED_ENTITY;
            const uint32_t classnum = Var_NameOf(rec) & 3;
            const uint32_t table = scr_instance[instance].classes[classnum].entityTable;
            const uint32_t entnum = rec.objectInfo & 0x3FFF;
            const uint32_t client = (rec.objectInfo >> 14) & 3;
            const int32_t key = static_cast<int32_t>(instance == 1 && client ? client * 1536 + entnum : entnum);
            if (table)
                Scr_RemoveChildIfPresent(instance, table, Scr_IndexName(key));
        }
        return;
    }
    if (rec.sibling)
    {
        rec.value = 1;  // the temporary reference held while emptying
        Scr_ClearChildren(instance, id);
        if ((rec.value & 0xFFFF) != 1)
        {
            rec.value--;
            return;
        }
    }
    Var_FreeObject(instance, id);
}

void Scr_ReleaseObject(int instance, uint32_t id) { Scr_DropObjectRef(instance, id); }

void Scr_ReleaseEmptyObject(int instance, uint32_t id)
{
    ScriptVariable &rec = Objects(instance)[id];
    if (rec.value & 0xFFFF)
        rec.value--;
    else
        Var_FreeObject(instance, id);
}

// --- Removal ----------------------------------------------------------------------

void Scr_RemoveChild(int instance, uint32_t parent, uint32_t name) { Scr_RemoveChildIfPresent(instance, parent, name); }

void Scr_RemoveChildIfPresent(int instance, uint32_t parent, uint32_t name)
{
    const uint32_t s = Scr_FindChildSlot(instance, parent, name);
    if (s)
        Var_RemoveAtSlot(instance, parent, s);
}

void Scr_RemoveObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId)
{
    Scr_RemoveChildIfPresent(instance, parent, VAR_OBJECT_KEY_BASE + objectId);
}

void Scr_RemoveChildAtSlot(int instance, uint32_t parent, uint32_t slot) { Var_RemoveAtSlot(instance, parent, slot); }

void Scr_RemoveChildRecord(int instance, uint32_t parent, uint32_t id)
{
    Var_RemoveAtSlot(instance, parent, Var_SlotOf(instance, parent, id));
}

void Scr_RemoveNewestChild(int instance, uint32_t parent)
{
    const uint32_t newest = Objects(instance)[parent].sibling;
    if (newest)
        Scr_RemoveChildRecord(instance, parent, newest);
}

void Scr_ClearChildren(int instance, uint32_t id)
{
    ScriptVariable *c = Children(instance);
    ScriptVariable &owner = Objects(instance)[id];
    const bool wasArray = Var_TypeOf(owner) == VAR_ARRAY;
    // Every child leaves its hash chain before any value is released, so that
    // releases which free other objects never disturb the chains walked here.
    // An array's elements are in no chain: its index and count go at once.
    if (wasArray)
    {
        owner.objectInfo &= ~0xFFFFu;
        Scr_ArrayIndexClear(instance, id);
        // Then the elements leave in one walk, newest first: taken off the
        // array as a whole, each is freed as the walk passes it.
        while (owner.sibling)
        {
            uint32_t v = owner.sibling;
            owner.sibling = 0;
            Rec_SetSlotPrev(Objects(instance), id, 0);
            while (v)
            {
                const uint32_t olderSlot = c[v].sibling;
                const uint32_t older = olderSlot ? Rec_SlotId(c, olderSlot) : 0;
                Var_FinishRemoval(instance, Rec_Link(c, v), true);
                v = older;
            }
        }
        return;
    }
    for (uint32_t v = owner.sibling; v;)
    {
        const uint32_t s = Scr_FindChildSlot(instance, id, Var_NameOf(c[v]));
        Var_Detach(instance, id, s);
        const uint32_t olderSlot = c[v].sibling;
        v = olderSlot ? Rec_SlotId(c, olderSlot) : 0;
    }
    while (owner.sibling)
    {
        const uint32_t v = owner.sibling;
        const uint32_t slot = Rec_Link(c, v);
        Var_UnlinkSibling(instance, id, slot);
        Var_FinishRemoval(instance, slot, false);
    }
}

void Scr_EmptyObject(int instance, uint32_t id)
{
    Scr_AddObjectRef(instance, id);
    Scr_ClearChildren(instance, id);
    Scr_DropObjectRef(instance, id);
}

void Scr_EmptyAllStructs(int instance)
{
    for (uint32_t id = 1; id <= VAR_OBJECT_LAST; id++)
    {
        if (Scr_IsFreeObject(instance, id))
            continue;
        const int kind = Scr_ObjectType(instance, id);
        if (kind != VAR_STRUCT && kind != VAR_REMOVED_ENTITY)
            continue;
        Scr_EndWaitsOnObject(instance, id);
        Scr_EmptyObject(instance, id);
    }
}
