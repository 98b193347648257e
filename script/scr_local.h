// Script engine internals shared by the script folder and its tests.
#pragma once

#include "script/script.h"

#include <cstring>
#include <initializer_list>

struct HunkUserArena;

// The components of a script vector.  A vector constant lives inside the
// byte code, whose operands are unaligned: vectors are copied out, never read
// through their float pointer.
struct ScriptVec3
{
    float x, y, z;
};
inline ScriptVec3 Scr_VectorComponents(const float *vector)
{
    ScriptVec3 v;
    std::memcpy(&v, vector, sizeof(v));
    return v;
}

// --- Memory tree ---------------------------------------------------------------

constexpr int MT_NODE_COUNT = 65536;
constexpr int MT_NODE_SIZE = 12;
constexpr int MT_CLASS_COUNT = 17;
constexpr int MT_MAX_SIZE = 65535;

struct MemTreeNode
{
    // The links a tree walk keeps in a free block's first node; the classes
    // are kept as bits, so only node 0's (always 0) are written.
    uint16_t left;
    uint16_t right;
    uint8_t rest[8];
};
static_assert(sizeof(MemTreeNode) == MT_NODE_SIZE);

struct ScriptMemoryTree
{
    alignas(16) MemTreeNode nodes[MT_NODE_COUNT];
    uint16_t head[MT_CLASS_COUNT];
};

extern ScriptMemoryTree scr_memTree[SCRIPT_INSTANCE_COUNT];
extern MemTreeNode *MT_NodeBase[SCRIPT_INSTANCE_COUNT];

// Size class of a request (0 to 13); sizes above MT_MAX_SIZE report and raise.
int MT_GetSize(int instance, int size);
uint32_t MT_Priority(uint32_t index);

// --- String list ---------------------------------------------------------------

constexpr int SL_TABLE_SIZE = 25000;
constexpr int SL_MAX_LOWERCASE = 8192;  // byte length of a lower-case form, terminator included
constexpr int SL_FILENAME_SIZE = 1024;

enum StringUser : int32_t
{
    SL_USER_GAME = 1,
    SL_USER_LOADPASS = 2,
    SL_USER_DATABASE = 4,
    SL_USER_DATABASE_UNLOAD = 8,
};

struct ScriptStringRecord
{
    uint16_t refCount;
    uint8_t users;
    uint8_t lengthByte;
    char text[1];
};

struct StringTableEntry
{
    uint32_t link;   // bits 0-15 next entry, bits 16-17 state
    uint32_t value;  // used: the string; free: the previous free entry
};

struct ScriptStringTable
{
    StringTableEntry entries[SL_TABLE_SIZE];
    bool initialised;
    int32_t refilledEntry;  // -1: none
};

extern ScriptStringTable scr_stringTable[SCRIPT_INSTANCE_COUNT];

uint32_t SL_HashSlot(const char *text, int byteLength);
// Interns the join of a string and a right part: text holds both (the left
// string's leftLength bytes first) and byteLength counts its terminator.
// The same string as Scr_InternStringOfSize(instance, text, 0, byteLength);
// when the left string is one of the last two joins made, only the right
// part is hashed.
ScriptString SL_InternJoinedString(int instance, uint32_t left, const char *text, int leftLength, int byteLength);
ScriptStringRecord *SL_Record(int instance, uint32_t stringIndex);
int SL_UsedStringCount(int instance);

// --- Variables -----------------------------------------------------------------

constexpr uint32_t VAR_OBJECT_POOL = 32767;  // ids 0 to 32,766
constexpr uint32_t VAR_OBJECT_LAST = 32765;  // last id handed out
constexpr uint32_t VAR_CHILD_POOL = 262144;  // records 0 to 262,143
constexpr uint32_t VAR_CHILD_LAST = 262141;  // last slot used
constexpr uint32_t VAR_HASH_SIZE = 262141;

constexpr uint32_t VAR_STAT_FREE = 0x00;
constexpr uint32_t VAR_STAT_MEMBER = 0x20;
constexpr uint32_t VAR_STAT_HEAD = 0x40;
constexpr uint32_t VAR_STAT_DETACHED = 0x60;
constexpr uint32_t VAR_STAT_MASK = 0x60;
constexpr uint32_t VAR_TYPE_MASK = 0x1F;
// Set on a function's locals object once it registers an end condition.
constexpr uint32_t VAR_ENDON_FLAG = 0x80;
constexpr uint32_t VAR_NAME_SHIFT = 8;

constexpr uint32_t VAR_OBJECT_KEY_BASE = 0x10000;
constexpr uint32_t VAR_NOTIFY_TABLE_NAME = 0x17FFE;
constexpr uint32_t VAR_SAVED_STACK_NAME = 0x17FFF;
constexpr uint32_t VAR_INT_KEY_OFFSET = 0x800000;
constexpr int32_t VAR_MIN_INDEX = -8290306;
constexpr int32_t VAR_MAX_INDEX = 8388607;
constexpr int VAR_MAX_ARRAY_ELEMENTS = 65535;
constexpr uint32_t VAR_MAX_REFCOUNT = 0xFFFF;

struct ScriptVariable
{
    uint32_t slotId;
    uint32_t slotPrev;
    uint32_t value;
    uint32_t objectInfo;
    uint32_t statusWord;
    uint32_t link;
    uint32_t sibling;
};
static_assert(sizeof(ScriptVariable) == 28);

struct ScriptVariableTable
{
    ScriptVariable objects[VAR_OBJECT_POOL];
    ScriptVariable children[VAR_CHILD_POOL];
    bool built;
};

extern ScriptVariableTable scr_variables[SCRIPT_INSTANCE_COUNT];

struct ScriptClassEntry
{
    char letter;
    const char *name;
    uint32_t fieldTable;
    uint32_t entityTable;
};

struct ScriptInstanceRecord
{
    uint8_t *keyFieldList;
    uint16_t canonicalIdCount;
    uint8_t reportFlag;
    uint8_t developerScript;
    uint8_t recordOnly;
    const char *errorMessage;
    uint32_t errorArgIndex;  // signed use: -1 means "the called function"
    uint32_t time;
    int32_t waitingThreadsMs;  // spent in Scr_RunWaitingThreads since the game frame's reset
    uint32_t timeArray;
    uint32_t waitRegistrations;
    uint32_t levelObject;
    uint32_t gameVariable;
    uint32_t animObject;
    uint32_t pendingEntities;
    uint32_t scratchVariable;
    uint8_t vmInitialised;
    uint32_t checksum;
    uint32_t missingFieldObject;
    uint32_t missingFieldName;
    void *programArena;
    const char *programStart;
    const char *programEnd;
    // Beside the record: the class map, the canonical id table and the
    // interpreter state the value operations consult.
    ScriptClassEntry classes[SCRIPT_CLASS_COUNT];
    uint16_t canonicalIds[65536];
    uint8_t loadPassActive;
    uint8_t levelLoading;
};

extern ScriptInstanceRecord scr_instance[SCRIPT_INSTANCE_COUNT];

// Pool access.
inline ScriptVariable &Var_Object(int instance, uint32_t id) { return scr_variables[instance].objects[id]; }
inline ScriptVariable &Var_Child(int instance, uint32_t id) { return scr_variables[instance].children[id]; }
inline uint32_t Var_ChildId(int instance, const ScriptVariable *record)
{
    return static_cast<uint32_t>(record - scr_variables[instance].children);
}
inline uint32_t Var_TypeOf(const ScriptVariable &v) { return v.statusWord & VAR_TYPE_MASK; }
inline uint32_t Var_StatusOf(const ScriptVariable &v) { return v.statusWord & VAR_STAT_MASK; }
inline uint32_t Var_NameOf(const ScriptVariable &v) { return v.statusWord >> VAR_NAME_SHIFT; }

uint32_t Scr_HomeSlot(uint32_t parent, uint32_t name);
uint32_t Scr_FindChild(int instance, uint32_t parent, uint32_t name);
uint32_t Scr_FindChildSlot(int instance, uint32_t parent, uint32_t name);
uint32_t Scr_FindObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId);
uint32_t Scr_FindIndexedChild(int instance, uint32_t parent, int32_t index);
uint32_t Scr_IdAtSlot(int instance, uint32_t slot);
// The plain record reads, inline: the interpreter makes them on every call
// and return.
inline int Scr_ChildType(int instance, uint32_t id) { return static_cast<int>(Var_TypeOf(Var_Child(instance, id))); }
inline uint32_t Scr_ChildValue(int instance, uint32_t id) { return Var_Child(instance, id).value; }
inline uint32_t Scr_ChildName(int instance, uint32_t id) { return Var_NameOf(Var_Child(instance, id)); }
inline uint32_t Scr_ChildObjectKey(int instance, uint32_t id)
{
    return Scr_ChildName(instance, id) - VAR_OBJECT_KEY_BASE;
}
inline bool Scr_IsFreeObject(int instance, uint32_t id)
{
    return Var_StatusOf(Var_Object(instance, id)) == VAR_STAT_FREE;
}
inline bool Scr_IsFieldObject(int instance, uint32_t id) { return Var_TypeOf(Var_Object(instance, id)) <= VAR_ENTITY; }
inline uint32_t Scr_ObjectNameField(int instance, uint32_t id) { return Var_NameOf(Var_Object(instance, id)); }
// The notify name a waiting thread (or an end-condition proxy) holds: bits
// 8-23 of its status word; 0 for a parked thread.
inline uint32_t Scr_ThreadNotifyName(int instance, uint32_t thread)
{
    return Scr_ObjectNameField(instance, thread) & 0xFFFF;
}
inline uint32_t Scr_ObjectRefCount(int instance, uint32_t id) { return Var_Object(instance, id).value & 0xFFFF; }
inline uint32_t Scr_NewestChild(int instance, uint32_t parent) { return Var_Object(instance, parent).sibling; }
uint32_t Scr_OldestChild(int instance, uint32_t parent);
uint32_t Scr_OlderSibling(int instance, uint32_t child);

uint32_t Scr_GetOrCreateChild(int instance, uint32_t parent, uint32_t name);
uint32_t Scr_GetOrCreateChildId(int instance, uint32_t parent, uint32_t name);
uint32_t Scr_GetOrCreateObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId);
uint32_t Scr_GetOrCreateIndexedSlot(int instance, uint32_t parent, int32_t index);
uint32_t Scr_NewChild(int instance, uint32_t parent, uint32_t name);
uint32_t Scr_NewObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId);
uint32_t Scr_NewIndexedChild(int instance, uint32_t parent, int32_t index);
uint32_t Scr_InsertFirstObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId);
uint32_t Scr_NewStandaloneValue(int instance);
void Scr_FreeStandaloneValue(int instance, uint32_t id);
uint32_t Scr_ChildStruct(int instance, uint32_t childId);
uint32_t Scr_ChildArray(int instance, uint32_t childId);
uint32_t Scr_AllocObject(int instance, int kind);
uint32_t Scr_NewThreadObject(int instance, uint32_t self);
uint32_t Scr_NewCallFrame(int instance, uint32_t self, uint32_t parentFrame);

ScriptValue Scr_CopyChildValue(int instance, uint32_t childId);
void Scr_StoreChildValue(int instance, uint32_t childId, const ScriptValue *value);
void Scr_SetNewChildValue(int instance, uint32_t childId, const ScriptValue *value);
void Scr_ClearChildValue(int instance, uint32_t childId);
// Only objects, strings and vectors (types 1 to 4) hold references; the
// other values pass without a call.
inline void Scr_AddScriptValueRef(int instance, const ScriptValue *value)
{
    if (static_cast<uint32_t>(value->type) - 1u < 4u)
        Scr_AddValueRef(instance, value->type, value->u);
}
inline void Scr_ReleaseScriptValue(int instance, const ScriptValue *value)
{
    if (static_cast<uint32_t>(value->type) - 1u < 4u)
        Scr_ReleaseValue(instance, value->type, value->u);
}
void Scr_AddVectorRef(int instance, const float *vector);
void Scr_ReleaseEmptyObject(int instance, uint32_t id);

void Scr_RemoveChild(int instance, uint32_t parent, uint32_t name);
void Scr_RemoveChildIfPresent(int instance, uint32_t parent, uint32_t name);
void Scr_RemoveObjectKeyedChild(int instance, uint32_t parent, uint32_t objectId);
void Scr_RemoveChildAtSlot(int instance, uint32_t parent, uint32_t slot);
// Removes child id of parent, a record the caller found already (an array
// element is then removed without a second look-up in the array's index).
void Scr_RemoveChildRecord(int instance, uint32_t parent, uint32_t id);
void Scr_RemoveNewestChild(int instance, uint32_t parent);
void Scr_ClearChildren(int instance, uint32_t id);
void Scr_EmptyObject(int instance, uint32_t id);

uint32_t Scr_FreeChildCount(int instance);
// Gives the interpreter's spare local records back to the child pool; false
// when there were none.
bool Scr_ReturnSpareRecords(int instance);
uint32_t Scr_FreeObjectCount(int instance);

inline uint32_t Scr_IndexName(int32_t index) { return (static_cast<uint32_t>(index) + VAR_INT_KEY_OFFSET) & 0xFFFFFF; }

// --- Arrays ----------------------------------------------------------------------

// The index of an array's elements (names to child ids): an array's
// children are detached records that only this index finds.  Integer keys
// from 0 up to the dense capacity are found by position; every other key in
// an open-addressed table of (name, id) pairs.
struct ScriptArrayIndex
{
    uint32_t *dense;  // id of integer key k at [k], 0 when absent
    uint32_t denseCap;
    uint32_t denseCount;
    uint32_t *hash;  // pairs (name, id); id 0 marks an empty place
    uint32_t hashMask;
    uint32_t hashCount;
};
extern ScriptArrayIndex scr_arrayIndex[SCRIPT_INSTANCE_COUNT][VAR_OBJECT_POOL];

// The dense position of a name: its integer key, or (a name below the
// integer keys, which wraps) a value above every capacity.
inline uint32_t Scr_ArrayDensePos(uint32_t name) { return name - VAR_INT_KEY_OFFSET; }
uint32_t Scr_ArrayFindHashed(const ScriptArrayIndex &index, uint32_t name);
inline uint32_t Scr_ArrayFindElement(int instance, uint32_t array, uint32_t name)
{
    const ScriptArrayIndex &x = scr_arrayIndex[instance][array];
    const uint32_t pos = Scr_ArrayDensePos(name);
    if (pos < x.denseCap)
        return x.dense[pos];
    return x.hash ? Scr_ArrayFindHashed(x, name) : 0;
}
// Adds a name the dense table does not cover (it may grow to take it).
void Scr_ArrayIndexAddOutside(int instance, uint32_t array, uint32_t name, uint32_t id);
inline void Scr_ArrayIndexAdd(int instance, uint32_t array, uint32_t name, uint32_t id)
{
    ScriptArrayIndex &x = scr_arrayIndex[instance][array];
    const uint32_t pos = Scr_ArrayDensePos(name);
    if (pos < x.denseCap)
    {
        x.dense[pos] = id;
        x.denseCount++;
        return;
    }
    Scr_ArrayIndexAddOutside(instance, array, name, id);
}
void Scr_ArrayIndexRemove(int instance, uint32_t array, uint32_t name);
// Drops the whole index of one array, or of every array of the instance.
void Scr_ArrayIndexClear(int instance, uint32_t array);
void Scr_ArrayIndexClearAll(int instance);

bool Scr_IsValidArrayIndex(int32_t index);
uint32_t Scr_ArrayIndexName(int32_t index);
uint32_t Scr_ArrayForWrite(int instance, uint32_t variableId);
void Scr_IndexValue(int instance, ScriptValue *container, ScriptValue *index);
void Scr_RemoveArrayElement(int instance, uint32_t variableId, ScriptValue *key);
void Scr_CopyArrayElements(int instance, uint32_t source, uint32_t dest);

// --- Classes and fields ----------------------------------------------------------

ScriptValue Scr_ReadField(int instance, uint32_t object, uint32_t name);
ScriptValue Scr_ReadVariable(int instance, uint32_t childId);
ScriptValue Scr_ReadClassField(int instance, uint32_t entityObject, uint32_t name);
uint32_t Scr_FieldForWrite(int instance, uint32_t object, uint32_t name);
void Scr_StoreField(int instance, uint32_t childId, ScriptValue *value);
void Scr_SetEntityField(int instance, uint32_t entityObject, uint32_t name, ScriptValue *value);
void Scr_RemoveField(int instance, uint32_t object, uint32_t name, ScriptValue *scratch);
void Scr_StoreFieldObject(int instance, uint32_t childId, ScriptValue *value);
uint32_t Scr_FieldObjectOfChild(int instance, uint32_t childId);
// The class-field entry of the missing-field pair, or 0.
uint32_t Scr_ClassFieldEntry(int instance, uint32_t entityObject, uint32_t name);

// --- Operators and casts --------------------------------------------------------

void Scr_OpBitOr(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpBitXor(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpBitAnd(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpShiftLeft(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpShiftRight(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpModulo(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpAdd(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpSubtract(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpMultiply(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpDivide(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpLess(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpGreater(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpLessEqual(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpGreaterEqual(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpEqual(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpNotEqual(int instance, ScriptValue *a, ScriptValue *b);
void Scr_OpNot(int instance, ScriptValue *a);
void Scr_OpBitNot(int instance, ScriptValue *a);
void Scr_CastToBool(int instance, ScriptValue *a);
void Scr_SizeOfValue(int instance, ScriptValue *a);
void Scr_BuildVector(int instance, ScriptValue *top);
void Scr_PromoteNumbers(int instance, ScriptValue *a, ScriptValue *b);
void Scr_MismatchError(int instance, ScriptValue *a, ScriptValue *b);
bool Scr_CastToString(int instance, ScriptValue *a);
void Scr_ValueDebugString(int instance, ScriptValue *a);
void Scr_FoldBinaryOp(int instance, int opcode, ScriptValue *a, ScriptValue *b);

// --- Errors and the value stack ---------------------------------------------------

constexpr int SCR_ERROR_MESSAGE_SIZE = 1024;
constexpr int SCR_STACK_SIZE = 2048;
constexpr int SCR_MAX_FRAMES = 32;

// What a script runtime error throws; only the interpreter catches it.
struct ScriptErrorUnwind
{
    int32_t instance;
};

// A called function starts with its locals in slots: each local is a child
// record of no object, named, whose id the local slot stack holds, and the
// frame holds the call's self (slotLocals set, localsObject 0).  The frame
// takes a call-frame object when something may see it: the thread suspends,
// the function registers an end condition or declares a name twice; the
// records then become the object's children in declaration order.
struct ScriptFrame
{
    const char *resumePos;
    uint32_t localsObject;
    int32_t localCount;
    ScriptValue *savedTop;
    ScriptValue *savedBase;
    int32_t savedBaseType;
    uint32_t self;       // slot locals only: the self (one reference)
    uint8_t slotLocals;  // the function's locals are in slots, without an object
};

struct ScriptRegisters
{
    const char *codePos;
    uint32_t localsObject;
    int32_t localCount;
    ScriptValue *top;
    ScriptValue *threadBase;
};

constexpr int SCR_LOCAL_SLOTS = 2048;

// The interpreter state of one instance.
struct ScriptVm
{
    // Each slot holds its local's record (a pointer into the child pool, so
    // that a local is reached without its id's address computed; a local
    // left without a record holds record 0's).
    ScriptVariable **localSlotTop;
    ScriptValue *stackLimit;
    int32_t callDepth;
    ScriptFrame *currentFrame;
    ScriptValue *stackTop;
    uint8_t immediateMode;
    uint8_t developer;
    uint8_t terminalError;
    int32_t resultCount;
    int32_t argCount;
    ScriptFrame frames[SCR_MAX_FRAMES];
    ScriptValue stack[SCR_STACK_SIZE];
    // A push above directSlots[0] lands in directResult (game field reads).
    ScriptValue directSlots[2];
    ScriptRegisters regs;
    int32_t nestedThreads;
    int32_t errorJumpDepth;
    uint8_t opcode;
    int32_t loopTimerStart;
    // Backward jumps left until the loop guard reads the clock again; a
    // built-in call sets it to 0 so that the next jump reads it.
    int32_t jumpsUntilClockRead;
    // Bottom entry (index 0) is never read as a local.
    ScriptVariable *slots[SCR_LOCAL_SLOTS + 1];
    const char *errorExtraText;
    // Running frames with slot locals: each still counts as an object of the
    // variable table, so that object creation fails where it would if every
    // frame had its object.
    int32_t slotFrames;
    // Records of ended slot locals, kept for the next declarations; they
    // count as free records (Scr_FreeChildCount) and go back to the pool
    // when it runs out.
    int32_t spareCount;
    uint32_t spareRecords[SCR_LOCAL_SLOTS];
};

// Built-in handlers, filled at link time; functions and methods share the
// table.
using ScriptFunctionHandler = void (*)();
using ScriptMethodHandler = void (*)(uint32_t entref, int client);
struct ScriptBuiltin
{
    ScriptFunctionHandler function;
    ScriptMethodHandler method;
};
constexpr int SCR_BUILTIN_COUNT = 1024;
extern ScriptBuiltin scr_builtins[SCRIPT_INSTANCE_COUNT][SCR_BUILTIN_COUNT];

uint32_t Scr_InterpretThread(int instance);
uint32_t Scr_EnterFunction(int instance, uint32_t localsObject, const char *codePos, int argCount);
// Forgets every interpreter run of the instance (call depth 0, empty stacks,
// no pending error) before an error unwinds past them to end the map.
void Scr_AbandonRuns(int instance);
void Scr_ReportRuntimeError(int instance, const char *codePos, int positionIndex, const char *message,
                            const char *extraText);
void Scr_PrintCodePos(int instance, int channel, const char *codePos, int positionIndex);
bool Scr_IsInProgram(int instance, const char *codePos);
extern const char scr_removedThreadMarker[1];

// Waits, notifications and end conditions, run by the interpreter; each
// returns true when the running thread suspended.
bool Scr_VmWait(int instance);
bool Scr_VmWaitFrameEnd(int instance);
bool Scr_VmWaitNotify(int instance, bool match);
void Scr_VmNotify(int instance);
void Scr_VmEndOn(int instance);
void Scr_DeliverNotify(int instance, uint32_t object, uint32_t name, ScriptValue *argsTop);
// Empties the set of names waits and end conditions were registered under;
// only while no object holds a notify table (the variables built anew).
void Scr_ForgetNotifyNames(int instance);
void Scr_CutThreadStack(int instance, uint32_t function, uint32_t thread, ScriptSavedStack *stack);
void Scr_UnregisterEndCondition(int instance, uint32_t object, uint32_t proxy);
// Whether the object is a waiting thread whose notify registration holds no
// saved stack: an end-condition proxy.  Nothing on this server calls it.
bool Scr_IsEndConditionProxy(int instance, uint32_t object);
void Scr_CancelNotifyWait(int instance, uint32_t thread);
uint32_t Scr_NewerSibling(int instance, uint32_t parent, uint32_t child);

// Thread objects.
inline uint32_t Scr_ThreadSelf(int instance, uint32_t thread) { return Var_Object(instance, thread).objectInfo; }
// The calling function's locals object of a called function's; 0 for the
// first function of a thread (or no live frame).
inline uint32_t Scr_ParentFrame(int instance, uint32_t frame)
{
    const ScriptVariable &rec = Var_Object(instance, frame);
    if (!frame || Var_StatusOf(rec) == VAR_STAT_FREE || Var_TypeOf(rec) != VAR_CHILD_THREAD)
        return 0;
    return Var_NameOf(rec);
}
uint32_t Scr_TopThread(int instance, uint32_t frame);
void Scr_MarkThreadRunning(int instance, uint32_t thread);
void Scr_TerminateThreadObject(int instance, uint32_t frame);
void Scr_MarkThreadRemoved(int instance, uint32_t thread);
void Scr_ResetFrameSelf(int instance, uint32_t frame);
bool Scr_VmLeaveSuspended(int instance);
// Gives every frame of the running thread that has slot locals its call-frame
// object, the locals becoming its children in declaration order; the
// interpreter's localsObject is then the running function's object.
void Vm_GiveFramesObjects(int instance);
float Scr_ObjectUsage(int instance, uint32_t object);

extern ScriptVm scr_vm[SCRIPT_INSTANCE_COUNT];

// Pops and releases the arguments of the builtin, notify or call that took
// them last.
inline void Vm_PopArgs(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    while (vm.argCount)
    {
        const ScriptValue old = *vm.stackTop;
        vm.stackTop->type = VAR_UNDEFINED;
        vm.stackTop--;
        vm.argCount--;
        Scr_ReleaseScriptValue(instance, &old);
    }
}

void Scr_InitValueStack(int instance);
// Raise procedure shared by every runtime error; returns only while errors
// are merely recorded.
void Scr_RaiseInternalError(int instance, const char *message, bool terminal);
void Scr_SetPendingError(int instance, const char *message);
bool Scr_ErrorsOnlyRecorded(int instance);
ScriptValue Scr_GetGameFieldValue(int instance, int classnum, int entnum, int client, int fieldIndex);
bool Scr_SetGameFieldFromValue(int instance, int classnum, int entnum, int client, int fieldIndex, ScriptValue *value);
ScriptValue *Scr_PushSlot(int instance);

// Ends waits and end conditions registered on an object being freed.
void Scr_EndWaitsOnObject(int instance, uint32_t id);
// Display name of an animation value (anim-tree index and animation index),
// or null when its tree is not loaded.
const char *Scr_AnimationDisplayName(int instance, uint32_t animation);

// --- Front end: lexer, parse tree, parser, compile error reports -----------

struct ParseValue
{
    uint32_t value;
    int32_t pos;
};
static_assert(sizeof(ParseValue) == 8);

enum ScriptToken : int32_t
{
    TOK_END = 0,
    TOK_BAD_TOKEN = 258,
    TOK_IDENTIFIER = 259,
    TOK_STRING = 260,
    TOK_LOCALIZED_STRING = 261,
    TOK_LBRACE = 262,
    TOK_RBRACE = 263,
    TOK_LPAREN = 264,
    TOK_RPAREN = 265,
    TOK_LBRACKET = 266,
    TOK_RBRACKET = 267,
    TOK_OROR = 268,
    TOK_ANDAND = 269,
    TOK_OR = 270,
    TOK_XOR = 271,
    TOK_AND = 272,
    TOK_EQ = 273,
    TOK_NE = 274,
    TOK_LT = 275,
    TOK_GT = 276,
    TOK_LE = 277,
    TOK_GE = 278,
    TOK_SHL = 279,
    TOK_SHR = 280,
    TOK_PLUS = 281,
    TOK_MINUS = 282,
    TOK_STAR = 283,
    TOK_SLASH = 284,
    TOK_PERCENT = 285,
    TOK_NOT = 286,
    TOK_TILDE = 287,
    TOK_INTEGER = 288,
    TOK_FLOAT = 289,
    TOK_DOT = 290,
    TOK_COMMA = 291,
    TOK_COLON = 292,
    TOK_SEMICOLON = 293,
    TOK_ASSIGN = 294,
    TOK_QUESTION = 295,
    TOK_RETURN = 296,
    TOK_WAIT = 297,
    TOK_THREAD = 298,
    TOK_UNDEFINED = 299,
    TOK_SELF = 300,
    TOK_LEVEL = 301,
    TOK_GAME = 302,
    TOK_ANIM = 303,
    TOK_IF = 304,
    TOK_ELSE = 305,
    TOK_WHILE = 306,
    TOK_FOR = 307,
    TOK_INC = 308,
    TOK_DEC = 309,
    TOK_OR_ASSIGN = 310,
    TOK_XOR_ASSIGN = 311,
    TOK_AND_ASSIGN = 312,
    TOK_SHL_ASSIGN = 313,
    TOK_SHR_ASSIGN = 314,
    TOK_PLUS_ASSIGN = 315,
    TOK_MINUS_ASSIGN = 316,
    TOK_MUL_ASSIGN = 317,
    TOK_DIV_ASSIGN = 318,
    TOK_MOD_ASSIGN = 319,
    TOK_SIZE = 320,
    TOK_USING_ANIMTREE = 321,
    TOK_ANIMTREE = 322,
    TOK_INCLUDE = 323,
    TOK_DOUBLE_COLON = 324,
    TOK_FILE_PATH = 325,
    TOK_WAITTILL = 326,
    TOK_WAITTILLMATCH = 327,
    TOK_WAITTILLFRAMEEND = 328,
    TOK_NOTIFY = 329,
    TOK_SWITCH = 330,
    TOK_CASE = 331,
    TOK_DEFAULT = 332,
    TOK_BREAK = 333,
    TOK_CONTINUE = 334,
    TOK_ENDON = 335,
    TOK_FALSE = 336,
    TOK_TRUE = 337,
    TOK_BREAKPOINT = 338,
    TOK_PROF_BEGIN = 339,
    TOK_PROF_END = 340,
    TOK_DEV_BEGIN = 341,
    TOK_DEV_END = 342,
    TOK_DOLLAR = 343,
    TOK_BREAKON = 344,
};

constexpr int SCR_LEXER_BUFFER_SIZE = 16384;
constexpr int SCR_MAX_STRING_LENGTH = 8192;
// Deepest recursion of the parser, and of the compiler's walks over one
// expression, before a source is refused with "bad syntax" rather than
// exhausting the call stack.  The compiler's walks take about two steps per
// level the parser nests, and also meet the long chains of terms, fields and
// elements that the parser builds without nesting.
constexpr int SCR_MAX_PARSE_DEPTH = 2000;
constexpr int SCR_MAX_EMIT_DEPTH = 2 * SCR_MAX_PARSE_DEPTH;

// Prepares the process-wide lexer for one parse: its input (Scr_ScannerInput)
// delivers the mode character, then text up to its terminating zero byte.
void Scr_LexerBegin(int instance, int userBits, char modeChar, const char *text);
void Scr_LexerEnd();
int Scr_ScanToken();
const ParseValue &Scr_LexerValue();
int32_t Scr_LexerLastLexemePos();
// The string references a parse takes for its tokens (a parse without user
// bits), each with its token's source position, kept while the parse and
// the compile of its tree run: what an abandoned parse or compile did not
// consume goes back.  The parser notes a token's string replaced by
// another; the compile notes the names it released outside the functions
// and, before each function, that everything before the function's end may
// be consumed.
void Scr_TreeStringsBegin(int instance, bool track);
void Scr_TreeStringTaken(uint32_t stringIndex, int32_t pos);
void Scr_TreeStringReplaced(uint32_t taken, uint32_t replacement);
void Scr_TreeStringConsumed(uint32_t stringIndex);
void Scr_TreeStringsConsumedThrough(int32_t pos);
// Gives back the references of the tokens after the consumed part and ends
// the record; a finished compile ends it without giving anything back.
void Scr_TreeStringsGiveBack();
void Scr_TreeStringsEnd();

enum ScriptNodeKind : int32_t
{
    NODE_NOP = 0,
    NODE_ASSIGNMENT = 2,
    NODE_LOCAL_VARIABLE = 5,
    NODE_PRIMITIVE_EXPRESSION = 8,
    NODE_INTEGER = 9,
    NODE_FLOAT = 10,
    NODE_MINUS_INTEGER = 11,
    NODE_MINUS_FLOAT = 12,
    NODE_STRING = 13,
    NODE_ISTRING = 14,
    NODE_ARRAY_VARIABLE = 15,
    NODE_FIELD_VARIABLE = 17,
    NODE_VARIABLE = 19,
    NODE_FUNCTION = 20,
    NODE_CALL_EXPRESSION = 21,
    NODE_LOCAL_FUNCTION = 22,
    NODE_FAR_FUNCTION = 23,
    NODE_FUNCTION_POINTER = 24,
    NODE_CALL = 25,
    NODE_METHOD = 26,
    NODE_CALL_EXPRESSION_STATEMENT = 27,
    NODE_SCRIPT_CALL = 28,
    NODE_RETURN_VALUE = 29,
    NODE_RETURN = 30,
    NODE_WAIT = 31,
    NODE_SCRIPT_THREAD_CALL = 32,
    NODE_UNDEFINED = 33,
    NODE_SELF = 34,
    NODE_LEVEL = 36,
    NODE_GAME = 37,
    NODE_ANIM = 38,
    NODE_IF = 39,
    NODE_IF_ELSE = 40,
    NODE_WHILE = 41,
    NODE_FOR = 42,
    NODE_INC = 43,
    NODE_DEC = 44,
    NODE_BINARY_EQUALS = 45,
    NODE_STATEMENT_LIST = 46,
    NODE_DEVELOPER_STATEMENT_LIST = 47,
    NODE_EXPRESSION_LIST = 48,
    NODE_BOOL_OR = 49,
    NODE_BOOL_AND = 50,
    NODE_BINARY = 51,
    NODE_BOOL_NOT = 52,
    NODE_BOOL_COMPLEMENT = 53,
    NODE_SIZE = 54,
    NODE_SELF_FIELD = 55,
    NODE_WAITTILL = 57,
    NODE_WAITTILLMATCH = 58,
    NODE_WAITTILLFRAMEEND = 59,
    NODE_NOTIFY = 60,
    NODE_ENDON = 61,
    NODE_SWITCH = 62,
    NODE_CASE = 63,
    NODE_DEFAULT = 64,
    NODE_BREAK = 65,
    NODE_CONTINUE = 66,
    NODE_EXPRESSION = 67,
    NODE_EMPTY_ARRAY = 68,
    NODE_ANIMATION = 69,
    NODE_FUNCTION_DEFINITION = 70,
    NODE_DEVELOPER_BEGIN = 71,
    NODE_DEVELOPER_END = 72,
    NODE_USING_ANIMTREE = 73,
    NODE_FALSE = 74,
    NODE_TRUE = 75,
    NODE_ANIMTREE = 76,
    NODE_BREAKON = 77,
    NODE_BREAKPOINT = 78,
    NODE_PROF_BEGIN = 79,
    NODE_PROF_END = 80,
    NODE_OBJECT = 82,
    NODE_STATEMENT = 85,
    NODE_INCLUDE = 88,
};

// A tree word: a pointer, a string number, an int, float bits, a position
// or an opcode.  Pointers are 32 bits on this target.
using ScriptNodeWord = uint32_t;
static_assert(sizeof(void *) == 4, "parse-tree words hold pointers");

struct ScriptNode
{
    int32_t kind;
    ScriptNodeWord field[8];  // only the words the kind uses are allocated
};

struct ScriptListEntry
{
    ScriptNodeWord value;
    ScriptListEntry *next;
};
static_assert(sizeof(ScriptListEntry) == 8);

// Ordered list header: {first (the sentinel), last}.
struct ScriptOrderedList
{
    ScriptListEntry *first;
    ScriptListEntry *last;
};
static_assert(sizeof(ScriptOrderedList) == 8);

struct ScriptPair
{
    ScriptNodeWord first;
    ScriptNodeWord second;
};
static_assert(sizeof(ScriptPair) == 8);

inline ScriptNodeWord Scr_Word(const void *p) { return static_cast<ScriptNodeWord>(reinterpret_cast<uintptr_t>(p)); }
template <class T>
inline T *Scr_WordPtr(ScriptNodeWord w)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(w));
}

void Scr_InitAllocNode(int instance);
void Scr_ShutdownAllocNode(int instance);
bool Scr_HasNodeArena(int instance);
ScriptNode *Scr_NewNode(int instance, int32_t kind, std::initializer_list<ScriptNodeWord> fields);
// A node of a kind with zero to eight fields, in order.
inline ScriptNode *Scr_NewNode0(int instance, int32_t kind) { return Scr_NewNode(instance, kind, {}); }
inline ScriptNode *Scr_NewNode1(int instance, int32_t kind, ScriptNodeWord a)
{
    return Scr_NewNode(instance, kind, {a});
}
inline ScriptNode *Scr_NewNode2(int instance, int32_t kind, ScriptNodeWord a, ScriptNodeWord b)
{
    return Scr_NewNode(instance, kind, {a, b});
}
inline ScriptNode *Scr_NewNode3(int instance, int32_t kind, ScriptNodeWord a, ScriptNodeWord b, ScriptNodeWord c)
{
    return Scr_NewNode(instance, kind, {a, b, c});
}
inline ScriptNode *Scr_NewNode4(int instance, int32_t kind, ScriptNodeWord a, ScriptNodeWord b, ScriptNodeWord c,
                                ScriptNodeWord d)
{
    return Scr_NewNode(instance, kind, {a, b, c, d});
}
inline ScriptNode *Scr_NewNode5(int instance, int32_t kind, ScriptNodeWord a, ScriptNodeWord b, ScriptNodeWord c,
                                ScriptNodeWord d, ScriptNodeWord e)
{
    return Scr_NewNode(instance, kind, {a, b, c, d, e});
}
inline ScriptNode *Scr_NewNode6(int instance, int32_t kind, ScriptNodeWord a, ScriptNodeWord b, ScriptNodeWord c,
                                ScriptNodeWord d, ScriptNodeWord e, ScriptNodeWord f)
{
    return Scr_NewNode(instance, kind, {a, b, c, d, e, f});
}
inline ScriptNode *Scr_NewNode7(int instance, int32_t kind, ScriptNodeWord a, ScriptNodeWord b, ScriptNodeWord c,
                                ScriptNodeWord d, ScriptNodeWord e, ScriptNodeWord f, ScriptNodeWord g)
{
    return Scr_NewNode(instance, kind, {a, b, c, d, e, f, g});
}
inline ScriptNode *Scr_NewNode8(int instance, int32_t kind, ScriptNodeWord a, ScriptNodeWord b, ScriptNodeWord c,
                                ScriptNodeWord d, ScriptNodeWord e, ScriptNodeWord f, ScriptNodeWord g,
                                ScriptNodeWord h)
{
    return Scr_NewNode(instance, kind, {a, b, c, d, e, f, g, h});
}
ScriptOrderedList *Scr_NewList(int instance, ScriptNodeWord value);
ScriptOrderedList *Scr_ListAppend(int instance, ScriptOrderedList *list, ScriptNodeWord value);
// Front-first lists: the header is one word, the head entry; the empty list
// is a NODE_NOP node whose only word serves as the null head.
ScriptNodeWord Scr_ListPrepend(int instance, ScriptNodeWord value, ScriptNodeWord list);
ScriptPair *Scr_NewPair(int instance, ScriptNodeWord first, ScriptNodeWord second);
ScriptOrderedList *Scr_ListConcat(ScriptOrderedList *first, ScriptOrderedList *second);

// Parses the text the lexer was pointed at; root is null after a syntax
// error that did not end the load.  Returns the grammar's result (0 accepted,
// 1 syntax error, 2 nesting too deep).
int Scr_BuildParseTree(int instance, const char *text, void **root, int userBits);
extern int scr_precacheCount[SCRIPT_INSTANCE_COUNT];

// Compile error reports: the current source (file name and text) that error
// positions refer to.
void Scr_SetCurrentSource(int instance, const char *fileName, const char *text);
void Scr_PrintSourcePos(int instance, int channel, const char *fileName, const char *text, int32_t pos);
void Scr_ReportCompileError(int instance, int32_t pos, const char *fmt, ...) ATTR_PRINTF(3, 4);

// Source buffers and the opcode-to-source-position table, kept while the
// instance's report flag is set.
struct ScriptOpcodeWriterMarks
{
    const char *lastOpcodeAt;  // address of the opcode just written
    bool statementStart;       // flag 1 survives only while this is set
    int developerState;        // 2: inside a discarded developer block
};
extern ScriptOpcodeWriterMarks scr_opcodeMarks[SCRIPT_INSTANCE_COUNT];

void Scr_InitOpcodeLookup(int instance);
void Scr_ShutdownOpcodeLookup(int instance);
void Scr_AddSourceBuffer(int instance, const char *fileName, const char *codePos, const char *text, int length);
void AddOpcodePos(int instance, int32_t sourcePos, int flags);
void RemoveOpcodePos(int instance);
void AddFunctionStartOpcodePos(int instance, int32_t sourcePos);
int Scr_FindSourceBufferIndex(int instance, const char *codePos);
// Source position k of the opcode holding codePos; false when none is known.
bool Scr_SourcePosOfCodePos(int instance, const char *codePos, int k, int32_t *pos);
// File name and zero-split text of buffer index; false when there is none.
bool Scr_SourceBufferOf(int instance, int index, const char **fileName, const char **text);

// --- Compiler ----------------------------------------------------------------

constexpr int LOCAL_VAR_STACK_SIZE = 64;
constexpr int VALUE_STACK_SIZE = 32;
constexpr int MAX_PRECACHE_ENTRIES = 1024;
constexpr int MAX_SWITCH_CASES = 512;
constexpr int SCR_FUNC_TABLE_SIZE = SCR_BUILTIN_COUNT;
constexpr int SCR_PROGRAM_ARENA_SIZE = 1048576;
// Operand slots a function may keep, counting 32 for each call level.
constexpr int SCR_FUNCTION_STACK_LIMIT = 2047;

// The current source (file name and text) of the file being compiled is
// saved before another file becomes current and restored afterwards.
void Scr_PushCurrentSource(int instance);
void Scr_PopCurrentSource(int instance);
// "%s.gsc" of a canonical name: longer names are cut.
constexpr int SCR_SCRIPT_PATH_SIZE = 64;

// A file named by an #include (include 1) or by a file::function reference.
struct PrecacheEntry
{
    uint16_t fileName;
    uint8_t include;
    int32_t pos;
};
static_assert(sizeof(PrecacheEntry) == 8);

enum BlockExit : int32_t
{
    EXIT_NONE = 0,
    EXIT_CONTINUE = 1,
    EXIT_BREAK = 2,
    EXIT_RETURN = 3,
};

// The local variables of one scope: the first inheritedCount names are the
// enclosing scope's, in its order.
struct LocalBlock
{
    int32_t exitKind;
    int32_t declaredCount;
    int32_t inheritedCount;
    int32_t varCount;
    uint8_t initBits[8];
    uint16_t varNames[LOCAL_VAR_STACK_SIZE];
};

// A constant expression not emitted yet.  A folded constant owns its
// reference; a literal borrows the parse tree's.
struct ScriptConstant
{
    ScriptValue value;
    int32_t pos;
    bool owned;
};

struct JumpRecord
{
    uint8_t *operand;
    const char *after;
    JumpRecord *next;
};

struct CaseRecord
{
    uint32_t key;
    const char *codePos;
    int32_t pos;
    CaseRecord *next;
};

// Where break and continue of the innermost loop or switch go: a loop saves
// these, sets its own and restores them when it ends.
struct LoopTargets
{
    bool breakAllowed;
    JumpRecord *breakJumps;
    bool continueAllowed;
    JumpRecord *continueJumps;
    LocalBlock **breakBlocks;
    int32_t *breakBlockCount;
    LocalBlock *breakTargetBlock;
    LocalBlock **continueBlocks;
    int32_t *continueBlockCount;
};

// The compiler's state of one instance while it compiles a file.
struct CompileState : LoopTargets
{
    uint8_t *emitPos;
    const char *prevOpcodeAt;
    uint32_t fileFunctions;
    uint32_t fileReferences;
    int32_t stackDepth;
    int32_t maxStackDepth;
    int32_t maxCallStackDepth;
    bool keepStrings;
    bool inDeveloperBlock;
    int32_t developerBlockPos;
    bool firstFunction;
    bool firstDeveloperFunction;
    CaseRecord *switchCases;
    bool noCreateLocals;
    PrecacheEntry *precacheNext;
    ScriptConstant deferredConsts[VALUE_STACK_SIZE];
};

// What the load pass, the parser and the compiler share.  The rest of the
// shared state lives beside it: the precache count (scr_precacheCount), the
// canonical ids and loadPassActive (scr_instance), the opcode marks
// (scr_opcodeMarks) and the built-in table (scr_builtins).
struct CompileSharedState
{
    int32_t deferredConstCount;
    uint32_t compiledFiles;
    uint32_t fileFunctionTables;
    uint32_t fileReferenceTables;
    uint32_t builtinFunctionCache;
    uint32_t builtinMethodCache;
    int32_t programSize;
    int32_t builtinCount;
};

extern CompileState scr_compile[SCRIPT_INSTANCE_COUNT];
extern CompileSharedState scr_compileShared[SCRIPT_INSTANCE_COUNT];

// File level and linking.
void Scr_CompileParseTree(int instance, void *parseTree, uint32_t fileFunctions, uint32_t fileReferences,
                          uint32_t compiledFileChild, PrecacheEntry *precache, int startIndex);
void Scr_EmitFunctionReference(int instance, ScriptNodeWord functionNode, int32_t pos);
void Scr_AddPrecacheEntry(int instance, uint32_t fileName, int32_t pos, bool include, uint32_t *functions,
                          uint32_t *references);
void Scr_CheckFunctionRedefinition(int instance, uint32_t variable, uint32_t name, int32_t pos);
void Scr_LinkFunctionReferences(int instance, uint32_t referenceList, const ScriptValue *target, bool final);
void Scr_ReportCompileErrorAtCodePos(int instance, const char *codePos, const char *fmt, ...) ATTR_PRINTF(3, 4);

// Opcode writer and constants.
const char *Scr_ProgramEnd();

// The program's end and opcode marks before code that is compiled only to be
// thrown away (developer code outside a developer script).
struct ScriptDiscardMark
{
    const char *end = nullptr;
    const char *lastOpcodeAt = nullptr;
    const char *prevOpcodeAt = nullptr;
};
ScriptDiscardMark Scr_MarkDiscardedCode(int instance);
// Cuts the program back to the mark.
void Scr_DiscardCodeSince(int instance, const ScriptDiscardMark &mark);
void Scr_WriteOpcode(int instance, int opcode, int stackChange, int callKind);
void Scr_EmitValue(int instance, ScriptConstant *constant);
void Scr_EmitIntConstant(int instance, int32_t value, int32_t pos);
bool Scr_DeferConstant(int instance, const ScriptConstant *constant);
// Writes a forward u16 offset from after to the current end; false (after a
// compile error at pos) when it does not fit.
bool Scr_PatchForward16(int instance, uint8_t *operand, const char *after, int32_t pos);

// Memory for the analysis blocks, jump and case records of one file,
// zero-filled; released as a whole when the file is compiled.
void *Scr_CompilerAlloc(int size);
void Scr_ResetCompilerMemory();

// Locals and the analysis pass.
void Scr_AnalyzeStatementNode(int instance, ScriptNodeWord statement, LocalBlock *block);
void Scr_RegisterLocalVariable(ScriptNodeWord lvalue, LocalBlock *block);
int Scr_FindLocalVariable(int instance, uint32_t name, int32_t pos, bool create, LocalBlock *block);
bool Scr_EvalConstantPrimitive(int instance, ScriptNodeWord primitive, ScriptConstant *out);
bool Scr_EvalConstantOperator(int instance, ScriptNodeWord left, ScriptNodeWord right, int opcode, int32_t pos,
                              ScriptConstant *out);
// Applies the operator to two constants, consuming both; false after
// reporting the operator's error as a compile error.
bool Scr_FoldConstants(int instance, ScriptConstant *left, ScriptConstant *right, int opcode, int32_t pos,
                       ScriptConstant *out);
LocalBlock *Scr_NewLocalBlock();
void Scr_AddBlockName(LocalBlock *block, uint32_t name);
void Scr_EnterBlock(LocalBlock *enclosing, LocalBlock *nested);
void Scr_LeaveBlock(int instance, LocalBlock *block);
void Scr_JoinBlocks(LocalBlock *enclosing, LocalBlock **blocks, int count);
void Scr_AppendBlock(LocalBlock **array, int32_t *count, LocalBlock *block);

// Expressions and statements.
bool Scr_EmitExpression(int instance, ScriptNodeWord expression, ScriptConstant *out, LocalBlock *block);
void Scr_EmitExpressionValue(int instance, ScriptNodeWord expression, LocalBlock *block);
void Scr_EmitFunctionBody(int instance, ScriptNode *function, int32_t namePos, int32_t endPos, LocalBlock *top);
void Scr_CompileStatementNode(int instance, ScriptNodeWord statement, bool last, int32_t endPos, LocalBlock *block);

// The load pass (scr_loadpass.cpp): compiles a file once per pass and
// returns its functions object, 0 when the file is missing.
uint32_t Scr_LoadAndCompileFile(int instance, const char *fileName, PrecacheEntry *precache, int startIndex);

// Anim trees (scr_animtree.cpp): the current file's #using_animtree, and the
// operands of OP_PushAnimation waiting for their animation values.
void Scr_UsingAnimTree(int instance, const char *treeName, int32_t pos);
void Scr_AddAnimationUse(int instance, uint32_t *slot, uint32_t animationName, int32_t pos);
// The source text of a script or anim-tree file (null when missing), also
// recorded as a source buffer at the code position.
const char *Scr_LoadSourceText(int instance, const char *fileName, const char *codePos);

// --- Anim trees -------------------------------------------------------------------

constexpr int SCR_ANIMTREE_SLOTS = 128;     // per side; slot 0 is never a tree
constexpr int SCR_ANIMTREE_PATH_SIZE = 64;  // "animtrees/%s.atr"
constexpr int SCR_ANIMTREE_MAX_NAME = 49;   // what the path buffer holds
constexpr int SCR_ANIMTREE_SIDES = 2;

struct XAnimSet;
struct AnimTreeState
{
    uint32_t treeNames;  // per canonical tree name: its entry object
    uint32_t parseRoot;
    uint32_t usingAnimTree;  // references object of the current #using_animtree
    XAnimSet *trees[SCR_ANIMTREE_SIDES][SCR_ANIMTREE_SLOTS];
    char treeNameTexts[SCR_ANIMTREE_SIDES][SCR_ANIMTREE_SLOTS][SCR_ANIMTREE_MAX_NAME + 1];  // for messages
    int32_t treeCount[SCR_ANIMTREE_SIDES];
    int32_t usingAnimTreeIndex;
    uint8_t animTreePassActive;
};
extern AnimTreeState scr_animTree[SCRIPT_INSTANCE_COUNT];

// Opens the anim-tree half of a load pass for a side.
void Scr_BeginAnimTreePass(int instance, int side);
uint32_t Scr_GetAnimTreeReferences(int instance, const char *treeName, int side, int *treeIndex);
void Scr_ClearUsingAnimTree(int instance);
// 0 while the file has no #using_animtree.
uint32_t Scr_UsingAnimTreeReferences(int instance);
int Scr_UsingAnimTreeIndex(int instance);
// True when every character is a letter, a digit or '_' (the empty text too).
bool Scr_IsIdentifier(const char *text);

// The game script library's look-ups of built-in functions and methods by
// name: the handler, or null; *developer is set to 1 for a developer-only
// built-in.
ScriptFunctionHandler G_FindScriptFunction(const char **name, int *developer);
ScriptMethodHandler G_FindScriptMethod(const char **name, int *developer);

// --- Scanner input ------------------------------------------------------------------
// What the lexer reads: the text at the cursor, then the pending text.

void Scr_SetScannerInput(int instance, const char *text, const char *pending);
// Delivers at most capacity characters, a line at a time; 0 at the end of
// the input (and once, possibly, when the cursor moves to the pending text).
int Scr_ScannerInput(int instance, char *buffer, int capacity);

// --- Script debugger support ------------------------------------------------------
// Nothing on the server calls these; they serve a script debugger.

// The step mode of Scr_NextInstruction that follows script calls.
constexpr int SCR_STEP_INTO = 2;

// Runs compiled statement code (ended by OP_LeaveInterpreter) on a thread,
// or on a new thread of the level object when thread is 0.
void Scr_RunImmediateStatement(int instance, const char *codePos, uint32_t thread);
// From codePos, the first opcode that stops a debugger walk: OP_Nop, the
// debugger opcodes OP_LeaveInterpreter to OP_DebugSelectLocalByName, or an
// undefined byte.
int Scr_SkipToStopOpcode(const char *codePos);
// The position of the instruction that runs after the one at codePos (whose
// opcode is opcode) with top the value on top of the stack; null when a
// function ends without a caller frame to return to.
const char *Scr_NextInstruction(int instance, const ScriptValue *top, const char *codePos, int opcode, int mode);
ScriptFunctionHandler Scr_FindBuiltinFunctionEntry(const char **name, int *developer);
ScriptMethodHandler Scr_FindBuiltinMethodEntry(const char **name, int *developer);
// Compiles one statement of the debugger (no local block) followed by
// OP_LeaveInterpreter.
void Scr_EmitDebuggerStatement(int instance, ScriptNodeWord statement);
// The debugger's "$" object expressions ("$t<object>", "$<class letter><entity>").
void Scr_EmitDebuggerObject(int instance, uint32_t name, int32_t pos);
