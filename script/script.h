// Script engine: memory tree, string list, variables, objects and arrays,
// entity objects and class fields, value operators, and the built-in call
// interface, as the rest of the engine reaches them.
#pragma once

#include "universal/base.h"

// --- Shared script types -----------------------------------------------------

constexpr int SCRIPT_INSTANCE_COUNT = 2;  // 0 server scripts, 1 client scripts

// The number of an interned text of one instance's string list; 0 is none.
using ScriptString = uint16_t;

enum ScriptValueType : int32_t
{
    VAR_UNDEFINED = 0,
    VAR_OBJECT = 1,
    VAR_STRING = 2,
    VAR_LOCALIZED_STRING = 3,
    VAR_VECTOR = 4,
    VAR_FLOAT = 5,
    VAR_INT = 6,
    VAR_CODEPOS = 7,
    VAR_PRECODEPOS = 8,
    VAR_FUNCTION = 9,
    VAR_STACK = 10,
    VAR_ANIMATION = 11,
    VAR_DEVELOPER_CODEPOS = 12,
    // Object kinds.
    VAR_THREAD = 13,
    VAR_NOTIFY_THREAD = 14,
    VAR_TIME_THREAD = 15,
    VAR_CHILD_THREAD = 16,
    VAR_STRUCT = 17,
    VAR_REMOVED_ENTITY = 18,
    VAR_ENTITY = 19,
    VAR_ARRAY = 20,
    VAR_REMOVED_THREAD = 21,
    VAR_TYPE_COUNT = 22,
};

struct ScriptSavedStack;

union ScriptValueUnion
{
    int32_t intValue;
    float floatValue;
    uint32_t stringValue;  // ScriptString, widened
    uint32_t objectId;
    const float *vectorValue;
    const char *codePosValue;
    ScriptSavedStack *stackValue;
    uint32_t rawValue;
};

struct ScriptValue
{
    ScriptValueUnion u;
    int32_t type;
};
static_assert(sizeof(ScriptValue) == 8);

// The game record an entity object stands for.
struct ScriptEntityRef
{
    uint16_t entnum;
    uint16_t classnum;
    uint16_t client;
};
static_assert(sizeof(ScriptEntityRef) == 6);

// Printable name of a type code (0 to 21).
const char *Scr_TypeName(int type);

// --- Memory tree ---------------------------------------------------------------

void MT_Init(int instance);
uint16_t MT_AllocIndex(int instance, int size);
void MT_FreeIndex(int instance, uint32_t index, int size);
// The tag names the user for diagnostics only.
void *MT_AllocBlock(int size, const char *tag, int instance);
void MT_FreeBlock(void *address, int size, int instance);
bool MT_SizeFitsBlock(int instance, int oldSize, int newSize);
void MT_PrintFreeBuckets(int instance);
int MT_CountSubtreeNodes(int instance, uint32_t node);

// The current script arena: a user arena of the hunk that the compiler, the
// keys-file reader and the clip-map loader take bytes from.
struct HunkUserArena;
void Scr_SetScriptHunkUser(HunkUserArena *arena);
void *Scr_AllocScriptBytes(int size);
void *Scr_AllocScriptOperand(int size);
void Scr_SetScriptHunkPos(void *position);

// --- String list ---------------------------------------------------------------

void Scr_StringListInit(int instance);
void Scr_StringListShutdown(int instance);
const char *Scr_StringText(uint32_t stringIndex, int instance);
int Scr_StringLength(int instance, uint32_t stringIndex);
ScriptString Scr_StringFromText(int instance, const char *text);
void Scr_StringAddRef(uint32_t stringIndex, int instance);
void Scr_StringRelease(int instance, uint32_t stringIndex);
void Scr_StringReleaseSized(int instance, uint32_t stringIndex, int byteLength);
ScriptString Scr_InternStringOfSize(int instance, const char *text, int userBits, int byteLength);
ScriptString Scr_InternString(const char *text, int userBits, int instance);
// The tag names the caller's kind of use for diagnostics only.
ScriptString Scr_InternStringForUser(int instance, const char *text, int userBits, int tag = 0);
ScriptString Scr_InternGameString(const char *text, int instance);
ScriptString Scr_InternLowercaseString(const char *text, int userBits, int instance);
// Lower-case intern with a diagnostic tag: (text, user bits, tag, instance).
ScriptString Scr_InternLowercaseStringTagged(const char *text, int userBits, int tag, int instance);
ScriptString Scr_FindString(const char *text, int instance);
ScriptString Scr_FindLowercaseString(const char *text, int instance);
ScriptString Scr_StringToLowercase(int instance, uint32_t stringIndex, int userBits);
void Scr_StringSlotAssign(uint16_t *slot, uint32_t stringIndex, int instance);
void Scr_StringSlotAssignText(uint16_t *slot, const char *text);
void Scr_StringAddUser(uint32_t stringIndex, int userBits, int instance);
void Scr_StringGiveToUser(int instance, uint32_t stringIndex, int userBits);
void Scr_StringListTransferUser(int fromUserBits, int toUserBits, int instance);
void Scr_StringListReleaseUser(int instance, int userBits);
// Canonical form of a relative file name: lower case, forward slashes.
ScriptString Scr_CanonicalFileName(int instance, const char *name);
ScriptString Scr_InternVectorText(int instance, const float *vector);
ScriptString Scr_InternIntText(int instance, int value);
ScriptString Scr_InternFloatText(float value, int instance);

// Canonical identifiers of the current load pass (field and local names).
uint32_t Scr_CanonicalStringId(int instance, const char *text);
uint32_t Scr_CanonicalIdFromString(int instance, uint32_t stringIndex);
void Scr_ClearCanonicalIds(int instance);

// --- Variables and objects -----------------------------------------------------

void Scr_InitVariablePools(int instance);
uint32_t Scr_NewArray(int instance);
uint32_t Scr_NewStruct(int instance);
void Scr_AddObjectRef(int instance, uint32_t id);
void Scr_DropObjectRef(int instance, uint32_t id);
void Scr_ReleaseObject(int instance, uint32_t id);
void Scr_AddValueRef(int instance, int type, ScriptValueUnion value);
void Scr_ReleaseValue(int instance, int type, ScriptValueUnion value);
const float *Scr_NewVector(int instance, float x, float y, float z);
void Scr_ReleaseVector(int instance, const float *vector);
void Scr_EmptyAllStructs(int instance);
void Scr_ClearErrorState(int instance);

// --- Arrays and the game variable ---------------------------------------------

int Scr_ArraySize(int instance, uint32_t array);
uint32_t Scr_ArrayElementByIndex(int instance, uint32_t array, int index);
// The value a variable holds (no reference is taken) and an object's kind
// (VAR_THREAD .. VAR_REMOVED_THREAD).
ScriptValue Scr_ChildScriptValue(int instance, uint32_t id);
int Scr_ObjectType(int instance, uint32_t id);
void Scr_PushArrayKeys(uint32_t array, int instance);
void Scr_CreateGameVariable(int instance);
void Scr_FreeGameVariable(int instance);
void Scr_KeepGameVariable(int instance, bool freeIt);

// --- Object classes, entity objects and key fields ----------------------------

enum ScriptClass : int32_t
{
    SCRIPT_CLASS_ENTITY = 0,
    SCRIPT_CLASS_HUDELEM = 1,
    SCRIPT_CLASS_PATHNODE = 2,
    SCRIPT_CLASS_VEHICLENODE = 3,
    SCRIPT_CLASS_COUNT = 4,
};

void Scr_ResetClassMap(int instance);
void Scr_CreateClassObjects(int instance, int classnum);
void Scr_FreeClassObjects(int instance, int classnum);
void Scr_AddClassField(int classnum, const char *name, uint32_t fieldIndex, int instance);
int Scr_FindClassField(int classnum, const char *stringText, int instance);
int Scr_ClassOfLetter(int instance, int letter);
uint32_t Scr_EntityObject(int instance, int entnum, int classnum, int client);
uint32_t Scr_FindEntityObject(int instance, int entnum, int classnum);
ScriptEntityRef Scr_EntityRefOfObject(int instance, uint32_t id);
void Scr_FreeEntityObject(int entnum, int classnum, int instance);
void Scr_FreePendingEntities(int instance);
void Scr_CopyEntityFields(int sourceEntnum, int destEntnum, int classnum, int instance);
void Scr_LoadKeysFiles(const char *folder, const char *extension, int instance);
void Scr_AddFields(int instance, const char *path);
uint32_t Scr_FindKeyField(const char *name, uint8_t *typeOut, int instance);

// --- Built-in call interface (arguments and results) --------------------------

int Scr_ArgCount(int instance);
int Scr_ArgType(int index, int instance);
const char *Scr_ArgTypeName(int index, int instance);
int Scr_ArgObjectKind(int index, int instance);
uint32_t Scr_ArgObject(int index, int instance);
ScriptEntityRef Scr_ArgEntityRef(int index, int instance);
void Scr_ArgVector(int index, float *out, int instance);
uint32_t Scr_ArgLocStringId(int index, int instance);
const char *Scr_ArgLocString(int index, int instance);
uint32_t Scr_ArgStringId(int index, int instance);
const char *Scr_ArgString(int index, int instance);
uint32_t Scr_ArgOptionalStringId(int index, int instance);
uint32_t Scr_ArgLowercaseStringId(int index, int instance);
const char *Scr_ArgDebugText(int index, int instance);
float Scr_ArgFloat(int index, int instance);
int32_t Scr_ArgInt(int index, int instance);
// A position, a radius or another value that is used as a place or a size:
// NaN or infinity (in any component) raises an argument error.
float Scr_ArgFiniteFloat(int index, int instance);
void Scr_ArgFiniteVector(int index, float *out, int instance);

void Scr_PushInt(int value, int instance);
void Scr_PushBool(int value, int instance);
void Scr_PushFloat(float value, int instance);
void Scr_PushString(const char *text, int instance);
void Scr_PushStringId(uint32_t stringIndex, int instance);
void Scr_PushLocString(const char *text, int instance);
void Scr_PushVector(const float *vector, int instance);
void Scr_PushObject(uint32_t id, int instance);
void Scr_PushEntity(int entnum, int classnum, int instance, int client);
void Scr_PushNewArray(int instance);
void Scr_PushNewStruct(int instance);
void Scr_PushAnim(uint32_t animation, int instance);
void Scr_PushUndefined(int instance);
void Scr_AppendArrayValue(int instance);
void Scr_AppendKeyedArrayValue(uint32_t stringIndex, int instance);
void Scr_SetObjectFieldFromStack(uint32_t id, uint32_t name, int instance);
void Scr_SetEntityFieldFromStack(int entnum, int classnum, uint32_t name, int instance);
void Scr_ClearArgs(int instance);
// The value stack's top back to its first entry (nothing on this server calls it).
void Scr_ResetStackTop(int instance);

// Raising script errors from engine code.
void Scr_RaiseError(const char *message, int instance);
void Scr_RaiseArgError(int argIndex, const char *message, int instance);
// Raises with an extra text that the report prints after the message; the
// message replaces a pending one.  Nothing on this server calls it.
void Scr_RaiseErrorWithText(const char *message, const char *extraText, int instance);
// While the level loads: keeps only the first message and always unwinds;
// otherwise raises as Scr_RaiseError does, leaving the argument index.
// Nothing on this server calls it.
void Scr_RaiseLoadError(const char *message, int instance);
void Scr_RaiseExhaustedError(const char *message, int instance);
// Raises on the server's instance (0) from engine code.
void Scr_RaiseServerError(const char *message, bool terminal);

// --- Script instances and engine-to-script calls ------------------------------
// Code offsets count from the start of the instance's program.

void Scr_CreateLevelObjects(int instance);
void Scr_RunFrame(int instance);
void Scr_RunWaitingThreads(int instance);
// The milliseconds Scr_RunWaitingThreads took since the last reset (the game
// resets the account at the start of each of its frames).
void Scr_ResetWaitingThreadsTime(int instance);
int Scr_WaitingThreadsTime(int instance);
// Steps the script time back one tick, so that a caller can resume waiting
// threads at once and then run the frame, ending at the same time.
void Scr_RewindTime(int instance);
void Scr_StopInstance(int instance, bool freeGameVariable);
bool Scr_IsInstanceActive(int instance);
void Scr_MarkTimeoutStart(int instance);
uint32_t Scr_StartLevelThread(int instance, int codeOffset, int argCount);
uint32_t Scr_StartEntityThread(int instance, int entnum, int classnum, int codeOffset, int argCount, int client);
void Scr_CallLevelFunction(int instance, int codeOffset, int argCount);
// Makes the byte code from start to end the instance's program: the code
// offsets the thread and call functions take count from start.
void Scr_SetProgramCode(int instance, const char *start, const char *end);
void Scr_CallEntityFunction(int instance, int entnum, int classnum, int codeOffset, int argCount);
void Scr_NotifyEntity(int instance, int entnum, int classnum, uint32_t name, int argCount);
bool Scr_IsLiveThread(uint32_t thread, int instance);

// --- Load passes --------------------------------------------------------------
// A load pass reads and compiles a level's script files into one program
// arena; the anim-tree half then builds the anim trees they name.

void Scr_BeginLoadScripts(int instance, int animTreeSide);
// The file's functions object, or 0 when the file is missing.
uint32_t Scr_ReadAndCompileScript(int instance, const char *fileName);
// The function's code offset from the program start, or 0; only while the
// pass's script half is open.
int Scr_FindScriptFunction(int instance, const char *fileName, const char *functionName);
void Scr_LevelScriptsLoadedHook();
void Scr_EndScriptLoadPass(int instance);
void Scr_EndAnimTreeLoadPass(int instance);
void Scr_UnloadAllScripts(int instance);
// Set when a script was read from a loose file with no mod folder.
bool Scr_ImpureScriptsLoaded();
void Scr_SetImpureScripts(bool value);

// --- Anim trees -----------------------------------------------------------------
// An animation value holds the tree index in its high 16 bits and the
// animation index in its low 16 bits.

struct XAnimSet;
struct XAnimTree;
using ScriptAnimAllocFn = void *(*)(int size);
// Engine code's use of an animation: the 4-byte slot receives the animation
// value when the tree is built.
void Scr_AddAnimReference(int instance, const char *treeName, const char *animName, void *slot, int side);
// Builds every tree registered on the side; the trees fold into the compile
// checksum when checksum is set.
void Scr_LoadAnimTrees(int instance, ScriptAnimAllocFn alloc, int side, bool checksum);
void Scr_AnimTreeParse(int instance, int treeIndex, ScriptAnimAllocFn alloc, int side, bool checksum);
// The animation set of a tree built in the open pass, or null.
XAnimSet *Scr_FindAnimTree(int instance, const char *treeName);
XAnimSet *Scr_AnimTreeByIndex(int index, int instance);
int Scr_AnimTreeIndex(const XAnimSet *set, int instance);
void Com_SetAnimCheck(int value, int instance);
// Built-in arguments: an animation value (checked against the tree when one
// is given) and an anim tree index.
uint32_t Scr_ArgAnim(int index, const XAnimTree *tree, int instance);
XAnimSet *Scr_ArgAnimTree(int index, int instance);

// --- Instance settings and start-up -------------------------------------------

void Scr_ApplyDeveloperSettings(bool debugOn, bool developerScript, bool developer, int instance);
void Scr_InitInstanceVM(int instance);
void Scr_ReleaseThreadHandle(uint32_t threadHandle, int instance);
void Scr_ShutdownVariables(int instance);
void Scr_SetLevelLoading(int value, int instance);
void Scr_DumpScriptThreads(int instance);
