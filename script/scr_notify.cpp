// Threads that wait: saved stacks, waits for a time, for the end of the time
// step and for notifies, end conditions, notify delivery and the scheduler
// that resumes threads once per script time step.
#include "script/scr_local.h"
#include "script/scr_opcodes.h"

#include "universal/com_string.h"
#include "universal/com_error.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstring>

namespace
{
// Four bytes of resume position, two of value count, two of block size, four of locals object and
// the time byte at offset 12 make 13. The resume position is copied as 4 bytes, so the layout
// rests on 4-byte pointers.
constexpr int SAVED_HEADER = 13;
constexpr int SAVED_ENTRY = 5;
// Wake times are kept in 24 bits, so this limit, 0xFFFFFE, keeps a long wait from wrapping round
// to the current time. At 20 ticks a second a whole-second wait of 838860 (16777200 ticks) passes
// and 838861 (16777220) is refused.
constexpr uint32_t MAX_WAIT_TICKS = 16777214;

// The names that a wait or an end condition was registered under, on any
// object, since the instance's variables were built (a name stays in the
// set when its registrations end).  A notify of a name outside the set
// finds no list in any object's notify table, so its delivery looks
// nothing up.  Beside it: whether "death_or_disconnect" was ever one of
// them, which a "death" or "disconnect" notify of the server also delivers.
constexpr uint32_t NOTIFY_NAME_LIMIT = 0x10000;
struct RegisteredNotifyNames
{
    // One bit per name in 2048 words: name 70 is bit 6 of word 2. Bits are set one by one and
    // cleared together by Scr_ForgetNotifyNames.
    uint32_t bits[NOTIFY_NAME_LIMIT / 32];
    bool deathOrDisconnect;
};
RegisteredNotifyNames scr_notifyNames[SCRIPT_INSTANCE_COUNT];

// Reached from NotifyList whenever it may create a list, so a name is in the set before its first
// registration exists. NotifyNameRegistered depends on that order to turn names away without a
// lookup.
void RegisterNotifyName(int instance, uint32_t name)
{
    RegisteredNotifyNames &names = scr_notifyNames[instance];
    if (name < NOTIFY_NAME_LIMIT)
        names.bits[name / 32] |= 1u << (name % 32);
    // Once the flag is true the text is not looked at again, so the string compare stops costing
    // anything after the first such registration. Instances other than 0 never set it.
    if (!names.deathOrDisconnect && instance == 0)
    {
        const char *text = Scr_StringText(name, instance);
        names.deathOrDisconnect = text[0] == 'd' && !std::strcmp(text, "death_or_disconnect");
    }
}

// False when no object can hold a registration for the name (a name past
// the set's range always may).
bool NotifyNameRegistered(int instance, uint32_t name)
{
    // A name past the range has no bit to test, so it counts as registered and the caller goes on
    // to the real lookup. That costs time but loses no notify.
    return name >= NOTIFY_NAME_LIMIT || (scr_notifyNames[instance].bits[name / 32] & (1u << (name % 32)));
}

// --- Saved stacks: {resumePos, valueCount, blockSize, localsObject, timeByte}
// then {u8 type, u32 value} per value, lowest first ----------------------------

struct SavedStack
{
    // The block comes from the memory tree and has one owner at a time: the code that took it, or
    // the list child or thread child whose VAR_STACK value points to it.
    uint8_t *block;
};

// The accessors go through memcpy because the block is plain bytes without a struct type, and the
// values after the 13-byte header do not fall on 4-byte boundaries.
const char *SS_ResumePos(const uint8_t *b)
{
    const char *p;
    std::memcpy(&p, b, 4);
    return p;
}
void SS_SetResumePos(uint8_t *b, const char *p) { std::memcpy(b, &p, 4); }
uint16_t SS_Count(const uint8_t *b)
{
    uint16_t n;
    std::memcpy(&n, b + 4, 2);
    return n;
}
void SS_SetCount(uint8_t *b, uint16_t n) { std::memcpy(b + 4, &n, 2); }
// The size picks the size class when the block is freed, so it must stay in the class the block
// was allocated from. Lowering the value count, as CutStack and ReleaseOrPark do, leaves it alone.
uint16_t SS_Size(const uint8_t *b)
{
    uint16_t n;
    std::memcpy(&n, b + 6, 2);
    return n;
}
void SS_SetSize(uint8_t *b, uint16_t n) { std::memcpy(b + 6, &n, 2); }
uint32_t SS_Locals(const uint8_t *b)
{
    uint32_t n;
    std::memcpy(&n, b + 8, 4);
    return n;
}
void SS_SetLocals(uint8_t *b, uint32_t n) { std::memcpy(b + 8, &n, 4); }
// Entry 2 starts at byte 13 + 5 * 2 = 23, with its type there and its value in bytes 24 to 27. The
// copy takes no reference; the block still owns the value.
ScriptValue SS_Entry(const uint8_t *b, int i)
{
    ScriptValue v;
    v.type = b[SAVED_HEADER + SAVED_ENTRY * i];
    std::memcpy(&v.u.rawValue, b + SAVED_HEADER + SAVED_ENTRY * i + 1, 4);
    return v;
}
void SS_SetEntry(uint8_t *b, int i, const ScriptValue &v)
{
    b[SAVED_HEADER + SAVED_ENTRY * i] = static_cast<uint8_t>(v.type);
    std::memcpy(b + SAVED_HEADER + SAVED_ENTRY * i + 1, &v.u.rawValue, 4);
}

// Gives back the bytes alone. The values in the block must have been released or moved to the
// value stack before this.
void SS_Free(int instance, uint8_t *b) { MT_FreeBlock(b, SS_Size(b), instance); }

ScriptValue StackValue(uint8_t *block)
{
    ScriptValue v;
    v.type = VAR_STACK;
    v.u.stackValue = reinterpret_cast<ScriptSavedStack *>(block);
    return v;
}

uint8_t *BlockOf(const ScriptValue &v) { return reinterpret_cast<uint8_t *>(v.u.stackValue); }

ScriptValue ObjectValue(uint32_t id)
{
    ScriptValue v;
    v.type = VAR_OBJECT;
    v.u.objectId = id;
    return v;
}

// Replaces the type bits and keeps the rest of the status word, so a name or wake time stored
// there survives a change of kind.
void SetKind(int instance, uint32_t id, int kind)
{
    ScriptVariable &rec = Var_Object(instance, id);
    rec.statusWord = (rec.statusWord & ~VAR_TYPE_MASK) | static_cast<uint32_t>(kind);
}

// The field holds 24 bits, for a notify name or a wake time depending on the thread's kind. The
// low 8 bits of the word are kept.
void SetNameField(int instance, uint32_t id, uint32_t name)
{
    ScriptVariable &rec = Var_Object(instance, id);
    rec.statusWord = (rec.statusWord & 0xFF) | ((name & 0xFFFFFF) << VAR_NAME_SHIFT);
}

// The thread takes over the caller's reference to the name, which Scr_EndNotifyWait or
// Scr_UnregisterEndCondition releases later. Name 0 marks a parked thread, which waits for no
// notify.
void Scr_MarkThreadWaiting(int instance, uint32_t thread, uint32_t name)
{
    SetKind(instance, thread, VAR_NOTIFY_THREAD);
    SetNameField(instance, thread, name);
}

// The wake time stored here is what TakeWaitingStack uses to find the list that holds the thread,
// so it must equal the time the list is filed under.
void Scr_MarkThreadTimed(int instance, uint32_t thread, uint32_t time)
{
    SetKind(instance, thread, VAR_TIME_THREAD);
    SetNameField(instance, thread, time);
}

// Releases the notify name a waiting thread holds and makes it running.
void Scr_EndNotifyWait(int instance, uint32_t thread)
{
    // Read before the field is cleared, since the field is the sole record here of which string to
    // release.
    const uint32_t name = Scr_ThreadNotifyName(instance, thread);
    SetNameField(instance, thread, 0);
    SetKind(instance, thread, VAR_THREAD);
    if (name)
        Scr_StringRelease(instance, name);
}

// Saves the running thread's stack (see the interpreter's frames); the
// thread object becomes the interpreter's locals object.
uint8_t *Scr_SaveThreadStack(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    // Comes before the locals object and its chain of parents are read, because the block records
    // the function objects and not the interpreter's slots.
    Vm_GiveFramesObjects(instance);
    // The slot at threadBase is not saved. With threadBase at slot 4 and top at slot 7, n is 3 and
    // the block takes 13 + 15 = 28 bytes.
    const int n = static_cast<int>(r.top - r.threadBase);
    const int size = SAVED_HEADER + SAVED_ENTRY * n;
    uint8_t *block = static_cast<uint8_t *>(MT_AllocBlock(size, "thread stack", instance));
    if (!block)
        Sys_Error("%s", "failed memory allocation for script usage");
    SS_SetResumePos(block, r.codePos);
    SS_SetCount(block, static_cast<uint16_t>(n));
    SS_SetSize(block, static_cast<uint16_t>(size));
    SS_SetLocals(block, r.localsObject);
    // The low byte of the time of saving. Scr_RunWaitingThreads compares it with the time of
    // resuming to tell whether the thread has let a time step pass.
    block[12] = static_cast<uint8_t>(scr_instance[instance].time & 0xFF);
    vm.localSlotTop -= r.localCount;
    uint32_t locals = r.localsObject;
    for (int i = n - 1; i >= 0; i--)
    {
        // The value moves from the stack to the block with its reference, so no count changes. The
        // slot is made undefined so that nothing releases the value a second time.
        ScriptValue v = *r.top;
        r.top->type = VAR_UNDEFINED;
        r.top--;
        if (v.type == VAR_CODEPOS)
        {
            // A code position marks where a function was called. Its frame is popped here and the
            // caller's resume position, kept in the frame, is written into the entry, so the block
            // can rebuild the calls without the frames.
            vm.callDepth--;
            vm.currentFrame = &vm.frames[vm.callDepth];
            v.u.codePosValue = vm.currentFrame->resumePos;
            vm.localSlotTop -= vm.currentFrame->localCount;
            // Steps to the caller's object along with the popped frame. When the loop ends, locals
            // is the thread's first function, which is the thread object itself.
            locals = Scr_ParentFrame(instance, locals);
        }
        SS_SetEntry(block, i, v);
    }
    // The loop popped one frame for each call inside the thread; this pops the frame of the thread
    // itself.
    vm.callDepth--;
    vm.currentFrame = &vm.frames[vm.callDepth];
    Scr_AddObjectRef(instance, locals);
    // Callers read the thread's id from here right after saving, so they must not keep the value
    // it had before.
    r.localsObject = locals;
    return block;
}

// The thread leaves suspended: its result slot is undefined.
void LeaveSuspended(int instance)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    // The result goes in the slot just above the thread's base. For a thread resumed by
    // Scr_RunWaitingThreads that is stack[1], where the scheduler picks it up and releases it.
    r.top = r.threadBase + 1;
    r.top->type = VAR_UNDEFINED;
    r.top->u.intValue = 0;
}

// Finds the list of threads to resume at a time, keyed by thread with the saved stack as value.
// Returns 0 when the instance has no time array or, without create, when nothing waits for that
// time.
uint32_t TimeList(int instance, uint32_t time, bool create)
{
    const uint32_t timeArray = scr_instance[instance].timeArray;
    if (!timeArray)
        return 0;
    const uint32_t child =
        create ? Scr_GetOrCreateChildId(instance, timeArray, time) : Scr_FindChild(instance, timeArray, time);
    if (!child)
        return 0;
    return create ? Scr_ChildArray(instance, child) : Scr_ChildValue(instance, child);
}

// The scheduler takes threads from the newest end, so a thread put in at the head runs after those
// appended to the same list. The list's child takes over the block.
void AddToTimeList(int instance, uint32_t thread, uint8_t *block, uint32_t time, bool head)
{
    const uint32_t list = TimeList(instance, time, true);
    const uint32_t child = head ? Scr_InsertFirstObjectKeyedChild(instance, list, thread)
                                : Scr_NewObjectKeyedChild(instance, list, thread);
    const ScriptValue value = StackValue(block);
    Scr_SetNewChildValue(instance, child, &value);
    Scr_MarkThreadTimed(instance, thread, time);
}

// AddToTimeList (at the newest end) with the list already found.
void AppendToTimeList(int instance, uint32_t list, uint32_t thread, uint8_t *block, uint32_t time)
{
    const uint32_t child = Scr_NewObjectKeyedChild(instance, list, thread);
    const ScriptValue value = StackValue(block);
    Scr_SetNewChildValue(instance, child, &value);
    Scr_MarkThreadTimed(instance, thread, time);
}

// The list of registrations on object for a notify name.
uint32_t NotifyList(int instance, uint32_t object, uint32_t name, bool create)
{
    // Must come before the list is made, or a notify sent later would be turned away by the name
    // set although a registration exists.
    if (create)
        RegisterNotifyName(instance, name);
    uint32_t tableChild = Scr_FindChild(instance, object, VAR_NOTIFY_TABLE_NAME);
    if (!tableChild)
    {
        if (!create)
            return 0;
        tableChild = Scr_GetOrCreateChildId(instance, object, VAR_NOTIFY_TABLE_NAME);
    }
    // The levels are object, notify table, name, then one child per waiting thread or end
    // condition. A waiting thread's child has a VAR_STACK value; an end condition's child has
    // none.
    const uint32_t table = Scr_ChildArray(instance, tableChild);
    const uint32_t entry =
        create ? Scr_GetOrCreateChildId(instance, table, name) : Scr_FindChild(instance, table, name);
    if (!entry)
        return 0;
    return Scr_ChildArray(instance, entry);
}

// Removes the registration (a child of list, 0 for none) from list, object's
// list for name in its notify table, and the containers that become empty.
void RemoveFromFoundList(int instance, uint32_t object, uint32_t table, uint32_t name, uint32_t list,
                         uint32_t registration)
{
    // Works from the inside out: the registration, then the list if empty, then the table if
    // empty. The caller must hold a reference to the object if the removals could drop its last
    // one.
    if (registration)
        Scr_RemoveChildRecord(instance, list, registration);
    if (!Scr_NewestChild(instance, list))
        Scr_RemoveChild(instance, table, name);
    if (!Scr_NewestChild(instance, table))
        Scr_RemoveChild(instance, object, VAR_NOTIFY_TABLE_NAME);
}

// The same, the list looked up.
void RemoveFromNotifyList(int instance, uint32_t object, uint32_t name, uint32_t id)
{
    // A missing table or name is no error: the function returns with nothing changed, so a
    // registration that is already gone can be removed again.
    const uint32_t tableChild = Scr_FindChild(instance, object, VAR_NOTIFY_TABLE_NAME);
    if (!tableChild)
        return;
    const uint32_t table = Scr_ChildValue(instance, tableChild);
    const uint32_t entry = Scr_FindChild(instance, table, name);
    if (!entry)
        return;
    const uint32_t list = Scr_ChildValue(instance, entry);
    RemoveFromFoundList(instance, object, table, name, list, Scr_FindObjectKeyedChild(instance, list, id));
}

// Files the reverse of a notify list: self, then the waiting thread or proxy, then the object it
// waits on. A thread's wait is filed under its self object, an end condition under the function
// that set it.
void AddWaitRegistration(int instance, uint32_t self, uint32_t id, uint32_t object)
{
    const uint32_t registrations = scr_instance[instance].waitRegistrations;
    const uint32_t entry = Scr_GetOrCreateObjectKeyedChild(instance, registrations, self);
    const uint32_t list = Scr_ChildArray(instance, entry);
    const uint32_t child = Scr_NewObjectKeyedChild(instance, list, id);
    // This reference belongs to the value stored below, apart from the one the caller holds from
    // the value stack and drops itself.
    Scr_AddObjectRef(instance, object);
    const ScriptValue value = ObjectValue(object);
    Scr_SetNewChildValue(instance, child, &value);
}

// Returns 0 when any level is missing, which is also the answer for a parked thread or one that
// waits for a time. No reference is added, so callers that go on to remove the registration take
// one first.
uint32_t WaitRegistrationObject(int instance, uint32_t self, uint32_t id)
{
    const uint32_t registrations = scr_instance[instance].waitRegistrations;
    if (!registrations)
        return 0;
    const uint32_t entry = Scr_FindObjectKeyedChild(instance, registrations, self);
    if (!entry)
        return 0;
    const uint32_t child = Scr_FindObjectKeyedChild(instance, Scr_ChildValue(instance, entry), id);
    return child ? Scr_ChildValue(instance, child) : 0;
}

// Removes the registration (a child of list, 0 for none) from list, self's
// list of registrations, and the list when it becomes empty.
void RemoveFromOwnList(int instance, uint32_t self, uint32_t list, uint32_t registration)
{
    if (registration)
        Scr_RemoveChildRecord(instance, list, registration);
    // An empty list must not stay, because HasEndConditions takes the presence of the entry as its
    // answer.
    if (!Scr_NewestChild(instance, list))
        Scr_RemoveObjectKeyedChild(instance, scr_instance[instance].waitRegistrations, self);
}

void RemoveWaitRegistration(int instance, uint32_t self, uint32_t id)
{
    const uint32_t registrations = scr_instance[instance].waitRegistrations;
    if (!registrations)
        return;
    const uint32_t entry = Scr_FindObjectKeyedChild(instance, registrations, self);
    if (!entry)
        return;
    const uint32_t list = Scr_ChildValue(instance, entry);
    RemoveFromOwnList(instance, self, list, Scr_FindObjectKeyedChild(instance, list, id));
}

// Scr_CancelNotifyWait for a thread that delivery found in list, object's
// list for the thread's notify name (table: object's notify table; waiting:
// the thread's child of list): the same removals in the same order, without
// looking the list or the child up again.  False when the thread's
// registration does not name object (then nothing is done).  last keeps
// the self and registration list of the call before, as long as that list
// is still there: the threads one notify wakes mostly share their self.
struct OwnList
{
    uint32_t self;
    uint32_t list;  // 0: none known
};

bool CancelDeliveredWait(int instance, uint32_t object, uint32_t table, uint32_t list, uint32_t waiting,
                         uint32_t thread, OwnList &last)
{
    const uint32_t self = Scr_ThreadSelf(instance, thread);
    // The remembered list is used only for the same self; a different self goes through the lookup
    // below.
    uint32_t own = last.list && last.self == self ? last.list : 0;
    if (!own)
    {
        const uint32_t registrations = scr_instance[instance].waitRegistrations;
        const uint32_t entry = registrations ? Scr_FindObjectKeyedChild(instance, registrations, self) : 0;
        own = entry ? Scr_ChildValue(instance, entry) : 0;
    }
    const uint32_t child = own ? Scr_FindObjectKeyedChild(instance, own, thread) : 0;
    // Forgotten before the early return, so a wait that does not match, or a list that ends here,
    // leaves nothing for the next call to reuse.
    last.list = 0;
    if (!child || Scr_ChildValue(instance, child) != object)
        return false;
    const uint32_t name = Scr_ThreadNotifyName(instance, thread);
    // Removing the thread's registration gives up that registration's hold on the object, which
    // the removals here still work on; this reference keeps it until they are done.
    Scr_AddObjectRef(instance, object);
    RemoveFromFoundList(instance, object, table, name, list, waiting);
    RemoveFromOwnList(instance, self, own, child);
    if (Scr_NewestChild(instance, own))
        last = OwnList{self, own};  // the list stays, with its entry
    Scr_DropObjectRef(instance, object);
    // Comes last because it clears and releases the notify name, which the removals above still
    // use as a key.
    Scr_EndNotifyWait(instance, thread);
    return true;
}

// Scr_VmEndOn files its registrations under the function object, so an entry for the function
// means that at least one end condition is still set.
bool HasEndConditions(int instance, uint32_t function)
{
    const uint32_t registrations = scr_instance[instance].waitRegistrations;
    return registrations && Scr_FindObjectKeyedChild(instance, registrations, function);
}

// Ends one function object of a suspended thread.
void EndFunctionObject(int instance, uint32_t function)
{
    Scr_TerminateThreadObject(instance, function);
    Scr_DropObjectRef(instance, function);
}

// Ends the functions of a saved stack from the top down to the caller of
// the function `stop` (0: all of them).  Returns true when stop was met: the
// stack then resumes in stop's caller at the current time.
bool CutStack(int instance, uint32_t stop, uint32_t thread, uint8_t *block)
{
    // With entries {a, code position, b, c} and stop the function on top, c and b are released,
    // the code position becomes an undefined value and the count drops to 2. The caller then goes
    // on as if the call had returned undefined.
    uint32_t locals = SS_Locals(block);
    for (int i = SS_Count(block) - 1; i >= 0; i--)
    {
        ScriptValue v = SS_Entry(block, i);
        if (v.type != VAR_CODEPOS)
        {
            Scr_ReleaseScriptValue(instance, &v);
            continue;
        }
        // Read before the function object ends, since the way to the caller goes through it.
        const uint32_t parent = Scr_ParentFrame(instance, locals);
        const bool ended = locals == stop;
        EndFunctionObject(instance, locals);
        locals = parent;
        if (ended)
        {
            // The slot that held the return position becomes the call's result, and that position,
            // still in v, becomes the place to resume.
            SS_SetEntry(block, i, ScriptValue{{0}, VAR_UNDEFINED});
            SS_SetResumePos(block, v.u.codePosValue);
            SS_SetLocals(block, parent);
            SS_SetCount(block, static_cast<uint16_t>(i + 1));
            // The block is reused and passes to the time list, so the caller must not touch it
            // after a true return. After a false one it has been freed.
            AddToTimeList(instance, thread, block, scr_instance[instance].time, false);
            return true;
        }
    }
    // The first function is the thread itself.
    Scr_TerminateThreadObject(instance, locals);
    SS_Free(instance, block);
    Scr_DropObjectRef(instance, locals);
    return false;
}

// Unwinds a stack whose thread lost what it waited for: functions end from
// the top; the thread parks at the first function that still has end
// conditions of its own.
void ReleaseOrPark(int instance, uint32_t thread, uint8_t *block)
{
    // The count and the locals object in the block are lowered with each step, so that the block
    // describes exactly what is left at whatever point the walk stops.
    uint32_t locals = SS_Locals(block);
    for (int i = SS_Count(block) - 1; i >= 0; i--)
    {
        ScriptValue v = SS_Entry(block, i);
        // The test is made at the code position, before the function above it ends. The first
        // function has no code position under it and is tested after the loop instead.
        if (v.type == VAR_CODEPOS && HasEndConditions(instance, locals))
            break;
        if (v.type != VAR_CODEPOS)
        {
            Scr_ReleaseScriptValue(instance, &v);
            SS_SetCount(block, static_cast<uint16_t>(i));
            continue;
        }
        const uint32_t parent = Scr_ParentFrame(instance, locals);
        EndFunctionObject(instance, locals);
        locals = parent;
        SS_SetLocals(block, locals);
        SS_SetCount(block, static_cast<uint16_t>(i));
    }
    // Locals differs from the thread only when the loop stopped early at a called function with
    // end conditions. When it ran to the bottom, the thread's own conditions decide.
    if (locals != thread || HasEndConditions(instance, thread))
    {
        // Parked: kept until one of its end conditions fires or its object goes.
        Scr_ResetFrameSelf(instance, locals);
        // There is nothing left to resume in this function. If an end condition ends it later,
        // CutStack writes the caller's position here.
        SS_SetResumePos(block, nullptr);
        Scr_MarkThreadWaiting(instance, thread, 0);
        // A parked thread is in no notify or time list, so the thread object itself keeps the
        // stack, under a name of its own.
        const uint32_t child = Scr_GetOrCreateChildId(instance, thread, VAR_SAVED_STACK_NAME);
        const ScriptValue value = StackValue(block);
        Scr_StoreChildValue(instance, child, &value);
        return;
    }
    Scr_TerminateThreadObject(instance, thread);
    SS_Free(instance, block);
    Scr_DropObjectRef(instance, thread);
}

// Takes the saved stack of thread T wherever it waits; null when it has none.
uint8_t *TakeWaitingStack(int instance, uint32_t thread)
{
    // The kind and the name field together say where the stack is: a notify thread with a name has
    // it in that object's list, one with name 0 keeps it itself, and a timed thread has it in the
    // list of its wake time.
    const int kind = Scr_ObjectType(instance, thread);
    const uint32_t name = Scr_ObjectNameField(instance, thread);
    if (kind == VAR_NOTIFY_THREAD && (name & 0xFFFF))
    {
        const uint32_t self = Scr_ThreadSelf(instance, thread);
        // The thread stores the name but not the object, so the object comes from the reverse
        // registration; with both, the notify list can be found.
        const uint32_t object = WaitRegistrationObject(instance, self, thread);
        uint8_t *block = nullptr;
        const uint32_t list = object ? NotifyList(instance, object, name & 0xFFFF, false) : 0;
        const uint32_t child = list ? Scr_FindObjectKeyedChild(instance, list, thread) : 0;
        if (child)
        {
            const ScriptValue v = Scr_ChildScriptValue(instance, child);
            if (v.type == VAR_STACK)
                block = BlockOf(v);
            Var_Child(instance, child).statusWord &= ~VAR_TYPE_MASK;  // the block is taken
        }
        // Runs after the block has been detached from the child, because it removes that child. It
        // also makes the thread a running one again and releases the name.
        Scr_CancelNotifyWait(instance, thread);
        return block;
    }
    if (kind == VAR_NOTIFY_THREAD)
    {
        const uint32_t child = Scr_FindChild(instance, thread, VAR_SAVED_STACK_NAME);
        if (!child)
            return nullptr;
        const ScriptValue v = Scr_ChildScriptValue(instance, child);
        // Clearing the type makes the child hold nothing, so the removal that follows cannot
        // release the block being handed to the caller.
        Var_Child(instance, child).statusWord &= ~VAR_TYPE_MASK;
        Scr_RemoveChild(instance, thread, VAR_SAVED_STACK_NAME);
        SetKind(instance, thread, VAR_THREAD);
        return v.type == VAR_STACK ? BlockOf(v) : nullptr;
    }
    if (kind == VAR_TIME_THREAD)
    {
        const uint32_t list = TimeList(instance, name, false);
        const uint32_t child = list ? Scr_FindObjectKeyedChild(instance, list, thread) : 0;
        if (!child)
            return nullptr;
        const ScriptValue v = Scr_ChildScriptValue(instance, child);
        Var_Child(instance, child).statusWord &= ~VAR_TYPE_MASK;
        // Keeps the thread alive while the list entry keyed by it is removed.
        Scr_AddObjectRef(instance, thread);
        Scr_RemoveObjectKeyedChild(instance, list, thread);
        Scr_DropObjectRef(instance, thread);
        // An empty list of a later time goes, but the current time's list stays even when empty,
        // because delivery and the scheduler may be holding it. The scheduler removes it at the
        // end of the step.
        if (!Scr_NewestChild(instance, list) && name != scr_instance[instance].time)
            Scr_RemoveChild(instance, scr_instance[instance].timeArray, name);
        SetKind(instance, thread, VAR_THREAD);
        return BlockOf(v);
    }
    return nullptr;
}

// An end condition fired: the function that registered it ends, with what
// it called.
void FireEndCondition(int instance, uint32_t proxy)
{
    // A proxy is made with the function as its self, so this gives the function to end. It is
    // read, and a reference taken, before the proxy is marked removed.
    const uint32_t function = Scr_ThreadSelf(instance, proxy);
    Scr_AddObjectRef(instance, function);
    Scr_MarkThreadRemoved(instance, proxy);
    // Only the thread at the bottom of the calls has a wait kind, so the function's own object
    // cannot tell whether the code is suspended.
    const uint32_t thread = Scr_TopThread(instance, function);
    const int kind = Scr_ObjectType(instance, thread);
    if (kind == VAR_NOTIFY_THREAD || kind == VAR_TIME_THREAD)
    {
        uint8_t *block = TakeWaitingStack(instance, thread);
        if (block)
            CutStack(instance, function, thread, block);
    }
    else if (kind == VAR_THREAD)
    {
        // The thread is on the interpreter's stack now, so its stack cannot be cut here. The
        // function's frame and those it called get the removed marker as resume position, which
        // the interpreter meets when it goes back to them.
        ScriptVm &vm = scr_vm[instance];
        for (int f = vm.callDepth; f >= 1; f--)
        {
            if (vm.frames[f].localsObject != function)
                continue;
            for (int g = f; g <= vm.callDepth; g++)
            {
                // A frame with slot locals is a function its caller's thread
                // called.
                const uint32_t locals = vm.frames[g].localsObject;
                if (!vm.frames[g].slotLocals && (!locals || Scr_TopThread(instance, locals) != thread))
                    break;
                vm.frames[g].resumePos = scr_removedThreadMarker;
            }
            break;
        }
    }
    Scr_DropObjectRef(instance, function);
}

// Appends the notify's arguments to a woken thread's stack: the one just
// above the mark first, so that the first argument ends on top.
uint8_t *AppendArguments(int instance, uint8_t *block, ScriptValue *argsTop)
{
    // The arguments lie between the VAR_PRECODEPOS mark and argsTop. The second test stops the
    // search at the bottom of the stack when no mark is found.
    ScriptValue *mark = argsTop;
    while (mark->type != VAR_PRECODEPOS && mark > scr_vm[instance].stack)
        mark--;
    int extra = static_cast<int>(argsTop - mark);
    const int count = SS_Count(block);
    // The resumed thread must fit on the value stack: arguments beyond that
    // are not delivered (the receiving variables stay undefined).
    const int room = SCR_STACK_SIZE - 64 - count;
    if (extra > room)
        extra = room > 0 ? room : 0;
    if (!extra)
        return block;
    const int oldSize = SS_Size(block);
    const int newSize = SAVED_HEADER + SAVED_ENTRY * (count + extra);
    // Blocks come in power-of-two counts of 12-byte nodes, so growing often needs no move. Three
    // values take 28 bytes and get a block of 4 nodes, or 48 bytes, which holds up to 7 values;
    // the eighth makes 53 bytes and needs a larger block.
    if (!MT_SizeFitsBlock(instance, oldSize, newSize))
    {
        uint8_t *grown = static_cast<uint8_t *>(MT_AllocBlock(newSize, "thread stack", instance));
        std::memcpy(grown, block, oldSize);
        MT_FreeBlock(block, oldSize, instance);
        block = grown;
    }
    // Written after a move as well as without one, since the size must follow the count. Without a
    // move the new size is in the same class, so the block is still freed correctly.
    SS_SetSize(block, static_cast<uint16_t>(newSize));
    // The first argument (on top) must end on top: keep the ones nearest
    // to it when some are dropped.
    const ScriptValue *first = argsTop - extra + 1;
    for (int i = 0; i < extra; i++)
    {
        const ScriptValue v = first[i];
        // The saved stack gets its own reference, because the sender releases its arguments after
        // delivery and several threads may receive the same ones.
        Scr_AddScriptValueRef(instance, &v);
        SS_SetEntry(block, count + i, v);
    }
    SS_SetCount(block, static_cast<uint16_t>(count + extra));
    return block;
}

// A matching wait compares the values saved last with the arguments.
bool Matches(int instance, const uint8_t *block, ScriptValue *argsTop, int k)
{
    // A matching wait with no values to compare accepts each notify of its name.
    if (!k)
        return true;
    ScriptValue *mark = argsTop;
    while (mark->type != VAR_PRECODEPOS && mark > scr_vm[instance].stack)
        mark--;
    // A notify with fewer arguments than the wait compares is no match; further arguments are
    // ignored.
    if (argsTop - mark < k)
        return false;
    const int count = SS_Count(block);
    for (int i = 0; i < k; i++)
    {
        // The saved values run upward while the arguments run down from the top. With 5 saved
        // values and k = 2, entry 3 is compared with the top argument and entry 4 with the one
        // under it.
        ScriptValue a = SS_Entry(block, count - k + i);
        ScriptValue b = argsTop[-i];
        // The comparison works on copies and leaves its result in a, so both get references of
        // their own and the originals in the block and on the stack stay usable.
        Scr_AddScriptValueRef(instance, &a);
        Scr_AddScriptValueRef(instance, &b);
        Scr_OpEqual(instance, &a, &b);
        ScriptInstanceRecord &record = scr_instance[instance];
        // A comparison that fails is reported at the waiting thread's position, not the sender's.
        // The error is then cleared and counts as no match, so delivery to the other waiters goes
        // on.
        if (record.errorMessage)
        {
            Scr_ReportRuntimeError(instance, SS_ResumePos(block), count - k + i + 1, record.errorMessage, nullptr);
            Scr_ClearErrorState(instance);
            return false;
        }
        // The first pair that does not compare as a nonzero integer ends the test.
        if (a.type != VAR_INT || !a.u.intValue)
            return false;
    }
    return true;
}

uint32_t ArgObject(int instance, const ScriptValue &value, int index)
{
    // Object kinds up to VAR_ENTITY can carry waits and notifies. For a refused object the message
    // names its kind, not just that it is an object.
    if (value.type == VAR_OBJECT && Scr_ObjectType(instance, value.u.objectId) <= VAR_ENTITY)
        return value.u.objectId;
    scr_instance[instance].errorArgIndex = static_cast<uint32_t>(index);
    const char *name =
        value.type == VAR_OBJECT ? Scr_TypeName(Scr_ObjectType(instance, value.u.objectId)) : Scr_TypeName(value.type);
    Scr_RaiseInternalError(instance, Com_FormatTemp("%s is not an object", name), false);
    return 0;
}

void RequireName(int instance, const ScriptValue &value, int index, const char *message)
{
    if (value.type == VAR_STRING)
        return;
    // A negative index leaves the recorded argument position as it was; Scr_VmEndOn passes -1 for
    // this.
    if (index >= 0)
        scr_instance[instance].errorArgIndex = static_cast<uint32_t>(index);
    Scr_RaiseInternalError(instance, message, false);
}
}  // namespace

// --- Waits ----------------------------------------------------------------------

bool Scr_VmWait(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    ScriptInstanceRecord &record = scr_instance[instance];
    // Script time steps per second: 60 for instance 1 and 20 for the others, so a wait of 2 is 120
    // or 40 ticks.
    const double perSecond = instance == 1 ? 60.0 : 20.0;
    const ScriptValue value = *r.top;
    double ticks = 0;
    if (value.type == VAR_FLOAT)
    {
        const float seconds = value.u.floatValue;
        if (seconds < 0.0f)
            Scr_RaiseInternalError(instance, "negative wait is not allowed", false);
        // Rounds to the nearest tick: at 20 a second, 0.12 seconds is 2.4 and becomes 2. A wait of
        // 0.01 seconds is 0.2 and would round to none, so the next test raises it to 1 and a
        // nonzero wait does let time pass.
        ticks = std::floor(static_cast<double>(seconds) * perSecond + 0.5);
        if (ticks == 0 && seconds != 0.0f)
            ticks = 1;
        // Written as a negated test so that a wait that is not a number is refused too, since each
        // comparison with it is false.
        if (!(ticks <= MAX_WAIT_TICKS))
        {
            record.errorArgIndex = 2;
            Scr_RaiseInternalError(instance, "wait is too long", false);
        }
    }
    else if (value.type == VAR_INT)
    {
        if (value.u.intValue < 0)
        {
            record.errorArgIndex = 2;
            Scr_RaiseInternalError(instance, "negative wait is not allowed", false);
        }
        ticks = static_cast<double>(value.u.intValue) * perSecond;
        if (ticks > MAX_WAIT_TICKS)
        {
            record.errorArgIndex = 2;
            Scr_RaiseInternalError(instance, "wait is too long", false);
        }
    }
    else
    {
        record.errorArgIndex = 2;
        Scr_RaiseInternalError(instance, Com_FormatTemp("type %s is not a float", Scr_TypeName(value.type)), false);
    }
    // A wait of 0 resumes at the current time, so it does not restart the loop timer; a loop that
    // waits only 0 still counts as running on.
    if (ticks != 0)
        vm.loopTimerStart = Sys_ElapsedMilliseconds();
    // Wraps at 24 bits to fit the name field that stores it: time 0xFFFFFE plus 3 ticks gives 1.
    const uint32_t wake = (record.time + static_cast<uint32_t>(ticks)) & 0xFFFFFF;
    // The duration is popped before the save, or it would be saved as one of the thread's values.
    r.top->type = VAR_UNDEFINED;
    r.top--;
    uint8_t *block = Scr_SaveThreadStack(instance);
    AddToTimeList(instance, r.localsObject, block, wake, false);
    LeaveSuspended(instance);
    return Scr_VmLeaveSuspended(instance);
}

bool Scr_VmWaitFrameEnd(int instance)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    uint8_t *block = Scr_SaveThreadStack(instance);
    // Goes in at the head of the current time's list, so the thread resumes in this step but after
    // the threads appended to that list, including those a notify wakes meanwhile.
    AddToTimeList(instance, r.localsObject, block, scr_instance[instance].time, true);
    LeaveSuspended(instance);
    return Scr_VmLeaveSuspended(instance);
}

bool Scr_VmWaitNotify(int instance, bool)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    const uint32_t object = ArgObject(instance, r.top[0], 2);
    RequireName(instance, r.top[-1], 3, "first parameter of waittill must evaluate to a string");
    const uint32_t name = r.top[-1].u.stringValue;
    // The slots are cleared without a release because their references live on: the object's is
    // dropped below once the registration has its own, and the name's goes to the thread.
    r.top[0].type = VAR_UNDEFINED;
    r.top[-1].type = VAR_UNDEFINED;
    r.top -= 2;
    // A matching wait is saved alike: it resumes at its count byte, still
    // unread.
    uint8_t *block = Scr_SaveThreadStack(instance);
    // Read after the save, which has replaced the running function's object with the thread's; the
    // wait belongs to the whole thread.
    const uint32_t thread = r.localsObject;
    const uint32_t list = NotifyList(instance, object, name, true);
    const uint32_t child = Scr_NewObjectKeyedChild(instance, list, thread);
    // From here the notify list owns the block, and delivery, an end condition or the end of the
    // object takes it out again.
    const ScriptValue value = StackValue(block);
    Scr_SetNewChildValue(instance, child, &value);
    // The second half of the registration. Both halves must exist, since cancelling a wait finds
    // the object through this one and then the list through the object.
    AddWaitRegistration(instance, Scr_ThreadSelf(instance, thread), thread, object);
    Scr_DropObjectRef(instance, object);
    Scr_MarkThreadWaiting(instance, thread, name);  // the name's reference passes to the thread
    LeaveSuspended(instance);
    return Scr_VmLeaveSuspended(instance);
}

void Scr_VmEndOn(int instance)
{
    ScriptRegisters &r = scr_vm[instance].regs;
    const uint32_t object = ArgObject(instance, r.top[0], 1);
    RequireName(instance, r.top[-1], -1, "first parameter of endon must evaluate to a string");
    const uint32_t name = r.top[-1].u.stringValue;
    r.top[0].type = VAR_UNDEFINED;
    r.top[-1].type = VAR_UNDEFINED;
    r.top -= 2;
    // The proxy holds the function's object, which ends the condition with it.
    Vm_GiveFramesObjects(instance);
    const uint32_t function = r.localsObject;
    // Marks the function object as one that has set an end condition. The mark goes on the
    // function and not on the thread, since a called function can end alone.
    Var_Object(instance, function).statusWord |= VAR_ENDON_FLAG;
    Scr_AddObjectRef(instance, function);
    const uint32_t proxy = Scr_NewThreadObject(instance, function);
    const uint32_t list = NotifyList(instance, object, name, true);
    // The child gets no value, and that is how delivery tells an end condition from a waiting
    // thread, whose child holds a saved stack.
    Scr_NewObjectKeyedChild(instance, list, proxy);
    AddWaitRegistration(instance, function, proxy, object);
    Scr_MarkThreadWaiting(instance, proxy, name);
    // The proxy now lives by its registrations, so the reference from its creation is given up
    // here.
    Scr_DropObjectRef(instance, proxy);
    Scr_DropObjectRef(instance, object);
}

void Scr_VmNotify(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    const uint32_t object = ArgObject(instance, r.top[0], 2);
    RequireName(instance, r.top[-1], 1, "first parameter of notify must evaluate to a string");
    const uint32_t name = r.top[-1].u.stringValue;
    r.top[0].type = VAR_UNDEFINED;
    r.top[-1].type = VAR_UNDEFINED;
    r.top -= 2;
    // The position goes through the frame because delivery may end this very function.
    // FireEndCondition then overwrites the frame's resume position, and the read after delivery
    // picks up the marker in place of the old position.
    vm.currentFrame->resumePos = r.codePos;
    Scr_DeliverNotify(instance, object, name, r.top);
    r.codePos = vm.currentFrame->resumePos;
    Scr_DropObjectRef(instance, object);
    Scr_StringRelease(instance, name);
    // Delivery gave each woken thread its own references, so the sender's arguments are released
    // here down to the mark, which is popped last.
    while (r.top->type != VAR_PRECODEPOS && r.top > r.threadBase)
    {
        const ScriptValue old = *r.top;
        r.top->type = VAR_UNDEFINED;
        r.top--;
        Scr_ReleaseScriptValue(instance, &old);
    }
    r.top->type = VAR_UNDEFINED;
    r.top--;
}

// --- Delivery --------------------------------------------------------------------

void Scr_DeliverNotify(int instance, uint32_t object, uint32_t name, ScriptValue *argsTop)
{
    // A woken thread does not run here: it moves to the current time's list and the scheduler
    // resumes it. End conditions do act at once.
    ScriptInstanceRecord &record = scr_instance[instance];
    if (instance == 0 && scr_notifyNames[instance].deathOrDisconnect)
    {
        // Both names begin with 'd': the first letter turns most names away.
        const char *text = Scr_StringText(name, instance);
        if (text[0] == 'd' && (!std::strcmp(text, "death") || !std::strcmp(text, "disconnect")))
        {
            const ScriptString both = Scr_FindString("death_or_disconnect", instance);
            if (both)
                Scr_DeliverNotify(instance, object, both, argsTop);
        }
    }
    if (!NotifyNameRegistered(instance, name))
        return;
    const uint32_t tableChild = Scr_FindChild(instance, object, VAR_NOTIFY_TABLE_NAME);
    const uint32_t table = tableChild ? Scr_ChildValue(instance, tableChild) : 0;
    const uint32_t entry = table ? Scr_FindChild(instance, table, name) : 0;
    const uint32_t list = entry ? Scr_ChildValue(instance, entry) : 0;
    if (!list)
        return;
    // Removing the last registration removes the list from the table, so this reference keeps it
    // readable until the loop has seen that it is empty.
    Scr_AddObjectRef(instance, list);
    // The list of the current time, once a woken thread went there (only the
    // end of the time step removes it).
    uint32_t timeList = 0;
    OwnList own{0, 0};
    const uint8_t savedRecordOnly = record.recordOnly;
    // Set while arguments are compared, where Matches looks for a recorded error message. The
    // earlier value is put back afterwards, so nested deliveries keep the outer one's setting.
    record.recordOnly = 1;
    uint32_t child = Scr_OldestChild(instance, list);
    while (child)
    {
        const uint32_t id = Scr_ChildObjectKey(instance, child);
        const ScriptValue value = Scr_ChildScriptValue(instance, child);
        if (value.type != VAR_STACK)
        {
            // An end condition.
            Scr_AddObjectRef(instance, id);
            // Read before the registrations go, since the second removal needs it to find the
            // function's list.
            const uint32_t self = Scr_ThreadSelf(instance, id);
            Scr_UnregisterEndCondition(instance, object, id);
            RemoveWaitRegistration(instance, self, id);
            FireEndCondition(instance, id);
            Scr_DropObjectRef(instance, id);
            // Ending a function can change or remove lists found earlier, so what was remembered
            // is dropped and the walk starts again from the oldest child. Matching waits that were
            // passed over may be compared a second time.
            timeList = 0;
            own.list = 0;
            child = Scr_OldestChild(instance, list);
            continue;
        }
        uint8_t *block = BlockOf(value);
        const char *resume = SS_ResumePos(block);
        // A saved matching wait resumes at its count byte, so the byte before the resume position
        // is its opcode and the byte at it is the number of values to compare.
        const bool matching = static_cast<uint8_t>(resume[-1]) == OP_WaitMatch;
        if (matching && !Matches(instance, block, argsTop, static_cast<uint8_t>(resume[0])))
        {
            own.list = 0;
            // A wait that does not match stays registered, so the walk must step past it; starting
            // again from the oldest would meet it forever.
            child = Scr_NewerSibling(instance, list, child);
            continue;
        }
        Var_Child(instance, child).statusWord &= ~VAR_TYPE_MASK;  // the block is taken
        Scr_AddObjectRef(instance, id);
        // The shortcut does nothing when the thread's registration names another object, and the
        // full cancel then takes over. Either way the thread ends up running and without a notify
        // name.
        if (!CancelDeliveredWait(instance, object, table, list, child, id, own))
            Scr_CancelNotifyWait(instance, id);
        // A matching wait skips its count byte and gets no arguments, as its values have done
        // their work; a plain wait gets the arguments on its stack.
        if (matching)
            SS_SetResumePos(block, resume + 1);
        else
            block = AppendArguments(instance, block, argsTop);
        if (!timeList)
            timeList = TimeList(instance, record.time, true);
        // Threads are appended oldest waiter first, while the scheduler takes the newest entry
        // first, so among the threads one notify wakes the latest waiter resumes first.
        AppendToTimeList(instance, timeList, id, block, record.time);
        Scr_DropObjectRef(instance, id);
        child = Scr_OldestChild(instance, list);
    }
    record.recordOnly = savedRecordOnly;
    Scr_DropObjectRef(instance, list);
}

// Does not hand back the saved stack: the callers detach it from the list's child first, because
// removing the child would otherwise take the block with it.
void Scr_CancelNotifyWait(int instance, uint32_t thread)
{
    const uint32_t self = Scr_ThreadSelf(instance, thread);
    const uint32_t object = WaitRegistrationObject(instance, self, thread);
    const uint32_t name = Scr_ThreadNotifyName(instance, thread);
    if (object)
    {
        Scr_AddObjectRef(instance, object);
        RemoveFromNotifyList(instance, object, name, thread);
        RemoveWaitRegistration(instance, self, thread);
        Scr_DropObjectRef(instance, object);
    }
    Scr_EndNotifyWait(instance, thread);
}

// Waiting threads and proxies share the same kind. What separates them is the registration's value
// in the notify list, so a thread with no registration, such as a parked one, gives false.
bool Scr_IsEndConditionProxy(int instance, uint32_t object)
{
    if (Scr_ObjectType(instance, object) != VAR_NOTIFY_THREAD)
        return false;
    const uint32_t waitsOn = WaitRegistrationObject(instance, Scr_ThreadSelf(instance, object), object);
    if (!waitsOn)
        return false;
    const uint32_t list = NotifyList(instance, waitsOn, Scr_ThreadNotifyName(instance, object), false);
    const uint32_t registration = list ? Scr_FindObjectKeyedChild(instance, list, object) : 0;
    return registration && Scr_ChildScriptValue(instance, registration).type != VAR_STACK;
}

// Removes the notify-list half alone. Each caller here follows it with RemoveWaitRegistration,
// having read the proxy's self beforehand.
void Scr_UnregisterEndCondition(int instance, uint32_t object, uint32_t proxy)
{
    const uint32_t name = Scr_ThreadNotifyName(instance, proxy);
    RemoveFromNotifyList(instance, object, name, proxy);
    SetNameField(instance, proxy, 0);
    if (name)
        Scr_StringRelease(instance, name);
}

void Scr_EndWaitsOnObject(int instance, uint32_t object)
{
    // Each pass looks the table up again, because ending one thread can remove other
    // registrations, their lists or the table. The loop ends when the table is gone.
    for (;;)
    {
        const uint32_t tableChild = Scr_FindChild(instance, object, VAR_NOTIFY_TABLE_NAME);
        if (!tableChild)
            return;
        const uint32_t table = Scr_ChildValue(instance, tableChild);
        const uint32_t entry = Scr_NewestChild(instance, table);
        if (!entry)
        {
            Scr_RemoveChild(instance, object, VAR_NOTIFY_TABLE_NAME);
            return;
        }
        const uint32_t list = Scr_ChildValue(instance, entry);
        const uint32_t registration = Scr_NewestChild(instance, list);
        if (!registration)
        {
            Scr_RemoveChild(instance, table, Scr_ChildName(instance, entry));
            continue;
        }
        const uint32_t id = Scr_ChildObjectKey(instance, registration);
        const ScriptValue value = Scr_ChildScriptValue(instance, registration);
        Scr_AddObjectRef(instance, id);
        if (value.type == VAR_STACK)
        {
            // Detaches the block before the cancel removes its child; ReleaseOrPark then owns it.
            Var_Child(instance, registration).statusWord &= ~VAR_TYPE_MASK;
            Scr_CancelNotifyWait(instance, id);
            ReleaseOrPark(instance, id, BlockOf(value));
        }
        else
        {
            const uint32_t function = Scr_ThreadSelf(instance, id);
            Scr_UnregisterEndCondition(instance, object, id);
            RemoveWaitRegistration(instance, function, id);
            const uint32_t thread = Scr_TopThread(instance, function);
            Scr_MarkThreadRemoved(instance, id);
            // The condition can no longer fire, so its function is not ended for it. A parked
            // thread, though, may have been kept by this condition alone, so its stack is taken
            // and judged again. A thread waiting on a name or a time is left as it is.
            if (Scr_ObjectType(instance, thread) == VAR_NOTIFY_THREAD && !(Scr_ThreadNotifyName(instance, thread)))
            {
                uint8_t *block = TakeWaitingStack(instance, thread);
                if (block)
                    ReleaseOrPark(instance, thread, block);
            }
        }
        Scr_DropObjectRef(instance, id);
    }
}

// --- Scheduler -------------------------------------------------------------------

void Scr_RunWaitingThreads(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    ScriptInstanceRecord &record = scr_instance[instance];
    const uint32_t list = TimeList(instance, record.time, false);
    if (!list)
        return;
    const int startMs = Sys_ElapsedMilliseconds();
    vm.loopTimerStart = startMs;
    Scr_AddObjectRef(instance, list);
    r.threadBase = &vm.stack[0];
    vm.nestedThreads = 0;
    // The list is read afresh each time, so threads added while others run, by a wait of 0 or a
    // notify, still resume in this step.
    while (Scr_NewestChild(instance, list))
    {
        const uint32_t child = Scr_NewestChild(instance, list);
        const uint32_t thread = Scr_ChildObjectKey(instance, child);
        uint8_t *block = BlockOf(Scr_ChildScriptValue(instance, child));
        Var_Child(instance, child).statusWord &= ~VAR_TYPE_MASK;
        // The entry is removed before the thread runs, since the thread may wait again at the same
        // time and be added anew.
        Scr_RemoveChildRecord(instance, list, child);

        // The saved values go back above the permanent frame mark.
        vm.frames[0].resumePos = SS_ResumePos(block);
        vm.callDepth = 1;
        const int count = SS_Count(block);
        r.top = &vm.stack[0];
        for (int i = 0; i < count; i++)
        {
            // Values move back with their references. For {x, code position p, y} the stack gets
            // x, p and y in slots 1 to 3, frame 1 gets p as its resume position and the call depth
            // becomes 2.
            const ScriptValue v = SS_Entry(block, i);
            *++r.top = v;
            if (v.type == VAR_CODEPOS)
            {
                vm.frames[vm.callDepth].resumePos = v.u.codePosValue;
                vm.callDepth++;
            }
        }
        r.codePos = SS_ResumePos(block);
        r.localsObject = SS_Locals(block);
        SetKind(instance, thread, VAR_THREAD);
        SetNameField(instance, thread, 0);
        // The block stores just the innermost function's object; the objects of the frames below
        // come from following its parents. Slot locals are set to 0 because the variables now live
        // in these objects.
        uint32_t locals = r.localsObject;
        for (int f = vm.callDepth; f >= 1; f--)
        {
            vm.frames[f].localsObject = locals;
            vm.frames[f].slotLocals = 0;
            locals = Scr_ParentFrame(instance, locals);
        }
        vm.localSlotTop = &vm.slots[0];
        // Goes from the outermost frame up so that the slot pointers lie in call order, each
        // frame's together. Saving a stack relies on this when it lowers localSlotTop by each
        // frame's count.
        for (int f = 1; f <= vm.callDepth; f++)
        {
            const uint32_t function = vm.frames[f].localsObject;
            int declared = 0;
            for (uint32_t v = Scr_OldestChild(instance, function); v; v = Scr_NewerSibling(instance, function, v))
            {
                // Children with names above 0xFFFF are not declared locals and must not take a
                // slot, or the slots after them would shift.
                if (Scr_ChildName(instance, v) > 0xFFFF)
                    continue;
                *++vm.localSlotTop = &Var_Child(instance, v);
                declared++;
            }
            vm.frames[f].localCount = declared;
        }
        vm.currentFrame = &vm.frames[vm.callDepth];
        r.localCount = vm.currentFrame->localCount;
        // A thread saved at time 300 has byte 44; resumed at 301 the byte is 45 and the loop timer
        // restarts. After a wait of 0 the bytes agree, so the time it has already run still
        // counts.
        if (block[12] != static_cast<uint8_t>(record.time & 0xFF))
            vm.loopTimerStart = Sys_ElapsedMilliseconds();
        // The values are on the stack by now, so just the bytes are freed.
        SS_Free(instance, block);
        const uint32_t done = Scr_InterpretThread(instance);
        if (done)
            Scr_DropObjectRef(instance, done);
        // Copied and cleared before the release, so the slot no longer refers to the value while
        // it is being released.
        const ScriptValue result = vm.stack[1];
        vm.stack[1].type = VAR_UNDEFINED;
        Scr_ReleaseScriptValue(instance, &result);
    }
    Scr_DropObjectRef(instance, list);
    Scr_ClearChildValue(instance, record.scratchVariable);
    vm.stackTop = &vm.stack[0];
    vm.callDepth = 0;
    vm.currentFrame = &vm.frames[0];
    // Removes the list that TakeWaitingStack and delivery leave in place during the step; it may
    // be gone already, hence the tolerant call.
    Scr_RemoveChildIfPresent(instance, record.timeArray, record.time);
    record.waitingThreadsMs += Sys_ElapsedMilliseconds() - startMs;
}

void Scr_NotifyEntity(int instance, int entnum, int classnum, uint32_t name, int argCount)
{
    ScriptVm &vm = scr_vm[instance];
    Vm_PopArgs(instance);
    // With no registration of the name anywhere the delivery finds nothing,
    // and the entity's object need not be looked up.
    const bool deliverable =
        NotifyNameRegistered(instance, name) || (instance == 0 && scr_notifyNames[instance].deathOrDisconnect);
    const uint32_t object = deliverable ? Scr_FindEntityObject(instance, entnum, classnum) : 0;
    ScriptValue *const mark = vm.stackTop - argCount;
    if (object)
    {
        const ScriptValue saved = *mark;
        // Delivery finds the arguments by searching down for a mark, so the slot just under them
        // is made one for the call and then restored. With two arguments that is the slot at
        // stackTop - 2.
        mark->type = VAR_PRECODEPOS;
        const int32_t results = vm.resultCount;
        // Delivery starts with no results counted; the saved count comes back before the arguments
        // are taken off it below.
        vm.resultCount = 0;
        Scr_DeliverNotify(instance, object, name, vm.stackTop);
        vm.resultCount = results;
        *mark = saved;
    }
    // Runs whether or not an object was found, since the caller hands over its arguments in both
    // cases.
    for (int i = 0; i < argCount; i++)
    {
        const ScriptValue old = *vm.stackTop;
        vm.stackTop->type = VAR_UNDEFINED;
        vm.stackTop--;
        Scr_ReleaseScriptValue(instance, &old);
    }
    vm.resultCount -= argCount;
}

// Function 0 ends the whole stack. The block is used up either way: freed, or moved to the current
// time's list when function was met.
void Scr_CutThreadStack(int instance, uint32_t function, uint32_t thread, ScriptSavedStack *stack)
{
    CutStack(instance, function, thread, reinterpret_cast<uint8_t *>(stack));
}

void Scr_ResetWaitingThreadsTime(int instance) { scr_instance[instance].waitingThreadsMs = 0; }

int Scr_WaitingThreadsTime(int instance) { return scr_instance[instance].waitingThreadsMs; }

// Clears the bits and the combined-name flag together. Registrations must be gone by then, since
// notifies of their names would no longer reach them.
void Scr_ForgetNotifyNames(int instance) { scr_notifyNames[instance] = {}; }
