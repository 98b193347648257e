// The built-in call interface: reading the arguments of a running built-in,
// pushing results and engine arguments, building arrays on the stack and
// relaying class fields to the game's field handlers; and the interpreter's call
// of a built-in (OP_CallNative, OP_CallNativeMethod).
#include "script/scr_vm_local.h"

#include "game/game.h"
#include "universal/com_string.h"
#include "universal/sys_main.h"

#include <cmath>

// Gives built-ins their view of one instance's value stack. Vm_CallBuiltin points the stack at the
// arguments and runs the built-in, which reads them by index and then pushes results. argCount and
// resultCount are the shared state: they tell the interpreter what is left to pop and whether a
// result is there. The same pushes let the engine build arrays and set fields, and the game's
// field handlers run on slots borrowed from the machine, apart from the real stack.
ScriptVm scr_vm[SCRIPT_INSTANCE_COUNT];
ScriptBuiltin scr_builtins[SCRIPT_INSTANCE_COUNT][SCR_BUILTIN_COUNT];

namespace
{
// Argument 0 is the top slot and higher indexes lie deeper: index 2 is stackTop - 2. The message
// counts from 1, so index 3 is reported as parameter 4. Raising can return where errors are
// recorded, so callers have to cope with null.
ScriptValue *Bi_Arg(int index, int instance)
{
    ScriptVm &vm = scr_vm[instance];
    if (index < 0 || index >= vm.argCount)
    {
        Scr_RaiseInternalError(instance, Com_FormatTemp("parameter %d does not exist", index + 1), false);
        return nullptr;
    }
    return vm.stackTop - index;
}

void Bi_TypeError(int index, int instance, const char *format, int type)
{
    scr_instance[instance].errorArgIndex = static_cast<uint32_t>(index + 1);
    Scr_RaiseInternalError(instance, Com_FormatTemp(format, Scr_TypeName(type)), false);
}
}  // namespace

// Slot 0 is a base marker, so the first push lands in stack[1] and SCR_STACK_SIZE - 1 values fit.
// Old values are not released here.
void Scr_InitValueStack(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    vm.stackLimit = &vm.stack[SCR_STACK_SIZE - 1];
    vm.stackTop = &vm.stack[0];
    vm.stack[0].type = VAR_CODEPOS;
    vm.stack[0].u.intValue = 0;
    vm.callDepth = 0;
    vm.slotFrames = 0;
    vm.immediateMode = 0;
    vm.terminalError = 0;
    vm.argCount = 0;
    vm.resultCount = 0;
}

// The caller still has to set type and value of the slot it gets. Arguments are popped first, so a
// built-in has to finish reading them, and using texts borrowed from them, before its first push.
ScriptValue *Scr_PushSlot(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    Vm_PopArgs(instance);
    // stackTop names the last used slot, so the stack is full once it equals the limit. A null
    // limit means the stack was not set up.
    if (vm.stackTop == vm.stackLimit || !vm.stackLimit)
        Sys_Error("%s", "Internal script stack overflow");
    vm.resultCount++;
    return ++vm.stackTop;
}

// --- Arguments --------------------------------------------------------------------

int Scr_ArgCount(int instance) { return scr_vm[instance].argCount; }

int Scr_ArgType(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    return arg ? arg->type : VAR_UNDEFINED;
}

const char *Scr_ArgTypeName(int index, int instance) { return Scr_TypeName(Scr_ArgType(index, instance)); }

int Scr_ArgObjectKind(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (!arg)
        return 0;
    if (arg->type != VAR_OBJECT)
    {
        Scr_RaiseInternalError(instance, Com_FormatTemp("type %s is not an object", Scr_TypeName(arg->type)), false);
        return 0;
    }
    return Scr_ObjectType(instance, arg->u.objectId);
}

// The id is borrowed: the stack slot keeps the reference, so a caller that holds the object past
// the first push needs its own.
uint32_t Scr_ArgObject(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (!arg)
        return 0;
    if (arg->type != VAR_OBJECT)
    {
        Bi_TypeError(index, instance, "type %s is not an object", arg->type);
        return 0;
    }
    return arg->u.objectId;
}

ScriptEntityRef Scr_ArgEntityRef(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (arg && arg->type == VAR_OBJECT && Scr_ObjectType(instance, arg->u.objectId) == VAR_ENTITY)
        return Scr_EntityRefOfObject(instance, arg->u.objectId);
    if (arg)
    {
        const int type = arg->type == VAR_OBJECT ? Scr_ObjectType(instance, arg->u.objectId) : arg->type;
        Bi_TypeError(index, instance, "type %s is not an entity", type);
    }
    return ScriptEntityRef{0, 0, 0};
}

void Scr_ArgVector(int index, float *out, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (arg && arg->type == VAR_VECTOR)
    {
        const ScriptVec3 v = Scr_VectorComponents(arg->u.vectorValue);
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
        return;
    }
    out[0] = out[1] = out[2] = 0.0f;
    if (arg)
        Bi_TypeError(index, instance, "type %s is not a vector", arg->type);
}

uint32_t Scr_ArgLocStringId(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (arg && arg->type == VAR_LOCALIZED_STRING)
        return arg->u.stringValue;
    if (arg)
        Bi_TypeError(index, instance, "type %s is not a localized string", arg->type);
    return 0;
}

const char *Scr_ArgLocString(int index, int instance)
{
    const uint32_t id = Scr_ArgLocStringId(index, instance);
    return id ? Scr_StringText(id, instance) : "";
}

// Converts the argument in its own stack slot, so later reads of the same index see the converted
// value. The slot keeps the string's reference.
uint32_t Scr_ArgStringId(int index, int instance)
{
    ScriptValue *arg = Bi_Arg(index, instance);
    if (!arg)
        return 0;
    if (!Scr_CastToString(instance, arg))
    {
        scr_instance[instance].errorArgIndex = static_cast<uint32_t>(index + 1);
        Scr_RaiseInternalError(instance, scr_instance[instance].errorMessage, false);
        return 0;
    }
    return arg->u.stringValue;
}

const char *Scr_ArgString(int index, int instance)
{
    const uint32_t id = Scr_ArgStringId(index, instance);
    return id ? Scr_StringText(id, instance) : "";
}

// Undefined counts as absent and gives 0 without an error. An index past the last argument still
// raises one, so test Scr_ArgCount first.
uint32_t Scr_ArgOptionalStringId(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (!arg || arg->type == VAR_UNDEFINED)
        return 0;
    return Scr_ArgStringId(index, instance);
}

uint32_t Scr_ArgLowercaseStringId(int index, int instance)
{
    const uint32_t id = Scr_ArgStringId(index, instance);
    if (!id)
        return 0;
    // A nonzero id proves the index valid, so the slot is reached directly. Storing the lowercase
    // id there keeps the slot and the returned id the same.
    ScriptValue *arg = scr_vm[instance].stackTop - index;
    arg->u.stringValue = Scr_StringToLowercase(instance, id, 0);
    return arg->u.stringValue;
}

const char *Scr_ArgDebugText(int index, int instance)
{
    ScriptValue *arg = Bi_Arg(index, instance);
    if (!arg)
        return "";
    Scr_ValueDebugString(instance, arg);
    return Scr_StringText(arg->u.stringValue, instance);
}

float Scr_ArgFloat(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (!arg)
        return 0.0f;
    if (arg->type == VAR_FLOAT)
        return arg->u.floatValue;
    // An int is widened: 7 becomes 7.0. Large ones are rounded, so 16777217 comes back as
    // 16777216.
    if (arg->type == VAR_INT)
        return static_cast<float>(arg->u.intValue);
    Bi_TypeError(index, instance, "type %s is not a float", arg->type);
    return 0.0f;
}

// Unlike Scr_ArgFloat this converts nothing: a float is a type error even when whole, such as 2.0.
int32_t Scr_ArgInt(int index, int instance)
{
    const ScriptValue *arg = Bi_Arg(index, instance);
    if (!arg)
        return 0;
    if (arg->type == VAR_INT)
        return arg->u.intValue;
    Bi_TypeError(index, instance, "type %s is not an int", arg->type);
    return 0;
}

float Scr_ArgFiniteFloat(int index, int instance)
{
    const float value = Scr_ArgFloat(index, instance);
    if (std::isfinite(value))
        return value;
    Scr_RaiseArgError(index, "the number is not finite", instance);
    // Reached only where errors are recorded and the built-in goes on.
    return 0.0f;
}

void Scr_ArgFiniteVector(int index, float *out, int instance)
{
    Scr_ArgVector(index, out, instance);
    if (std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]))
        return;
    Scr_RaiseArgError(index, "a component of the vector is not finite", instance);
    out[0] = out[1] = out[2] = 0.0f;
}

// --- Results and engine arguments ---------------------------------------------------

void Scr_PushInt(int value, int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_INT;
    slot->u.intValue = value;
}

void Scr_PushBool(int value, int instance) { Scr_PushInt(value, instance); }

void Scr_PushFloat(float value, int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_FLOAT;
    slot->u.floatValue = value;
}

namespace
{
// Pushes the text, interned, as a value of that string type.
void Bi_PushInternedText(const char *text, int instance, int32_t type)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    // The slot reads as undefined until the string is there. If interning raises, whoever pops the
    // stack finds nothing to release in it.
    slot->type = VAR_UNDEFINED;
    slot->u.stringValue = Scr_InternString(text, 0, instance);
    slot->type = type;
}
}  // namespace

void Scr_PushString(const char *text, int instance) { Bi_PushInternedText(text, instance, VAR_STRING); }

void Scr_PushStringId(uint32_t stringIndex, int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_UNDEFINED;
    Scr_StringAddRef(stringIndex, instance);
    slot->u.stringValue = stringIndex;
    slot->type = VAR_STRING;
}

void Scr_PushLocString(const char *text, int instance) { Bi_PushInternedText(text, instance, VAR_LOCALIZED_STRING); }

void Scr_PushVector(const float *vector, int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_UNDEFINED;
    slot->u.vectorValue = Scr_NewVector(instance, vector[0], vector[1], vector[2]);
    if (slot->u.vectorValue)
        slot->type = VAR_VECTOR;
}

void Scr_PushObject(uint32_t id, int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_UNDEFINED;
    Scr_AddObjectRef(instance, id);
    slot->u.objectId = id;
    slot->type = VAR_OBJECT;
}

// The entity's object is created on first use, so this may allocate. Without one, undefined is
// pushed, which keeps the number of results the same.
void Scr_PushEntity(int entnum, int classnum, int instance, int client)
{
    const uint32_t id = Scr_EntityObject(instance, entnum, classnum, client);
    if (!id)
    {
        Scr_PushUndefined(instance);
        return;
    }
    Scr_PushObject(id, instance);
}

// No reference is added, in contrast to Scr_PushObject: the one the new array starts with becomes
// the stack's.
void Scr_PushNewArray(int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_UNDEFINED;
    slot->u.objectId = Scr_NewArray(instance);
    slot->type = VAR_OBJECT;
}

void Scr_PushNewStruct(int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_UNDEFINED;
    slot->u.objectId = Scr_NewStruct(instance);
    slot->type = VAR_OBJECT;
}

void Scr_PushAnim(uint32_t animation, int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_ANIMATION;
    slot->u.rawValue = animation;
}

void Scr_PushUndefined(int instance)
{
    ScriptValue *slot = Scr_PushSlot(instance);
    slot->type = VAR_UNDEFINED;
    slot->u.intValue = 0;
}

void Scr_ClearArgs(int instance) { Vm_PopArgs(instance); }

// Moves the pointer alone: values above stack[0] are not released and the counts stay as they are.
void Scr_ResetStackTop(int instance) { scr_vm[instance].stackTop = &scr_vm[instance].stack[0]; }

namespace
{
// Pops the top value (a result the engine pushed) and returns it.
ScriptValue Bi_PopTop(int instance)
{
    ScriptVm &vm = scr_vm[instance];
    const ScriptValue value = *vm.stackTop;
    vm.stackTop->type = VAR_UNDEFINED;
    vm.stackTop--;
    vm.resultCount--;
    return value;
}
}  // namespace

// Expects the array just below the value. Pushing both and appending takes resultCount from 1 to 2
// and back to 1, so the finished array is one result. The size is the new index: elements 0 to 2
// are followed by 3.
void Scr_AppendArrayValue(int instance)
{
    ScriptValue value = Bi_PopTop(instance);
    const ScriptValue &below = *scr_vm[instance].stackTop;
    const uint32_t array = below.u.objectId;
    const uint32_t child = Scr_NewIndexedChild(instance, array, Scr_ArraySize(instance, array));
    if (!child)
    {
        Scr_ReleaseScriptValue(instance, &value);
        return;
    }
    Scr_SetNewChildValue(instance, child, &value);
}

// Same stack layout as Scr_AppendArrayValue, but the key may exist already, hence
// Scr_StoreChildValue, which replaces an old value.
void Scr_AppendKeyedArrayValue(uint32_t stringIndex, int instance)
{
    ScriptValue value = Bi_PopTop(instance);
    const ScriptValue &below = *scr_vm[instance].stackTop;
    const uint32_t child = Scr_GetOrCreateChildId(instance, below.u.objectId, stringIndex);
    if (!child)
    {
        Scr_ReleaseScriptValue(instance, &value);
        return;
    }
    Scr_StoreChildValue(instance, child, &value);
}

void Scr_SetObjectFieldFromStack(uint32_t id, uint32_t name, int instance)
{
    ScriptVm &vm = scr_vm[instance];
    // Has to come before Scr_StoreField: for an entity without such a child it returns 0 and notes
    // object and name, which Scr_StoreField picks up when given child id 0.
    const uint32_t slot = Scr_FieldForWrite(instance, id, name);
    vm.resultCount = 0;
    ScriptValue value = *vm.stackTop;
    vm.stackTop->type = VAR_UNDEFINED;
    vm.stackTop--;
    // For an entity, 0 means the field may belong to the game. For other objects it is a failure,
    // so the popped value is released.
    if (!slot && Scr_ObjectType(instance, id) != VAR_ENTITY)
    {
        Scr_ReleaseScriptValue(instance, &value);
        return;
    }
    Scr_StoreField(instance, slot ? Scr_IdAtSlot(instance, slot) : 0, &value);
}

void Scr_SetEntityFieldFromStack(int entnum, int classnum, uint32_t name, int instance)
{
    const uint32_t id = Scr_EntityObject(instance, entnum, classnum, 0);
    if (!id)
    {
        ScriptVm &vm = scr_vm[instance];
        vm.resultCount = 0;
        const ScriptValue value = *vm.stackTop;
        vm.stackTop->type = VAR_UNDEFINED;
        vm.stackTop--;
        Scr_ReleaseScriptValue(instance, &value);
        return;
    }
    Scr_SetObjectFieldFromStack(id, name, instance);
}

// --- Class fields kept by the game -------------------------------------------------

namespace
{
// Puts the value stack back when a field handler returns or raises.
struct StackRestore
{
    ScriptVm &vm;
    ScriptValue *top;
    ScriptValue *limit;
    int32_t argCount;
    explicit StackRestore(ScriptVm &machine)
        : vm(machine), top(machine.stackTop), limit(machine.stackLimit), argCount(machine.argCount)
    {}
    ~StackRestore()
    {
        // Marked empty without a release: a value still wanted has to be copied out first, as
        // Scr_GetGameFieldValue does.
        vm.directSlots[1].type = VAR_UNDEFINED;
        vm.stackTop = top;
        vm.stackLimit = limit;
        vm.argCount = argCount;
    }
    StackRestore(const StackRestore &) = delete;
    StackRestore &operator=(const StackRestore &) = delete;
};
}  // namespace

ScriptValue Scr_GetGameFieldValue(int instance, int classnum, int entnum, int, int fieldIndex)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptValue result;
    {
        StackRestore restore(vm);
        // The reader's one push lands in directResult; a second one finds the
        // stack full.
        vm.argCount = 0;
        // With argCount at 0, the push inside the handler pops nothing, and the running built-in
        // keeps its arguments.
        vm.stackTop = &vm.directSlots[0];
        vm.stackLimit = &vm.directSlots[1];
        vm.directSlots[1].type = VAR_UNDEFINED;
        vm.directSlots[1].u.intValue = 0;
        G_GetObjectField(classnum, entnum, fieldIndex);
        result = vm.directSlots[1];
    }
    vm.resultCount = 0;
    return result;
}

// On true the value is used up. On false the game did not take the field, and the caller may store
// the value elsewhere.
bool Scr_SetGameFieldFromValue(int instance, int classnum, int entnum, int, int fieldIndex, ScriptValue *value)
{
    ScriptVm &vm = scr_vm[instance];
    StackRestore restore(vm);
    // The writer reads the value as argument 0.
    vm.directSlots[1] = *value;
    vm.stackTop = &vm.directSlots[1];
    vm.argCount = 1;
    const bool handled = G_SetObjectField(classnum, entnum, fieldIndex);
    // argCount is still 1 if the writer left its argument in place, so the value is released here.
    // At 0 it has been popped already.
    if (handled && vm.argCount)
        Scr_ReleaseScriptValue(instance, &vm.directSlots[1]);
    return handled;
}

// --- The built-in call of the interpreter ----------------------------------------

void Vm_CallBuiltin(int instance, RunState &state, int argCount, bool method)
{
    ScriptVm &vm = scr_vm[instance];
    ScriptRegisters &r = vm.regs;
    const uint16_t index = Vm_Read<uint16_t>(r.codePos);
    const ScriptBuiltin &builtin = scr_builtins[instance][index % SCR_BUILTIN_COUNT];
    uint32_t entref = 0;
    int client = 0;
    if (method)
    {
        // The base lies below all values of the call: with two arguments and the object on top,
        // r.top - 3.
        state.nativeBase = r.top - argCount - 1;
        const ScriptValue object = *r.top;
        if (object.type != VAR_OBJECT || Scr_ObjectType(instance, object.u.objectId) != VAR_ENTITY)
        {
            vm.argCount = 0;
            vm.stackTop = r.top;
            Vm_RaiseIndexed(instance, -1, Com_FormatTemp("%s is not an entity", Vm_KindName(instance, object)));
            return;
        }
        const ScriptEntityRef ref = Scr_EntityRefOfObject(instance, object.u.objectId);
        // Entity number in the low 16 bits, class number above: entity 5 of class 1 gives 0x10005.
        entref = ref.entnum | (static_cast<uint32_t>(ref.classnum) << 16);
        client = ref.client;
        // ref was read beforehand because dropping the reference may free the object. The slot is
        // emptied first, so the stack no longer names it.
        r.top->type = VAR_UNDEFINED;
        r.top--;
        Scr_DropObjectRef(instance, object.u.objectId);
    }
    else
        state.nativeBase = r.top - argCount;
    vm.argCount = argCount;
    vm.stackTop = r.top;
    vm.currentFrame->resumePos = r.codePos;
    vm.resultCount = 0;
    vm.jumpsUntilClockRead = 0;
    if (method && builtin.method)
        builtin.method(entref, client);
    else if (!method && builtin.function)
        builtin.function();
    r.top = vm.stackTop;
    r.codePos = vm.currentFrame->resumePos;
    // Runs when the built-in left its arguments alone. A push has already popped them and set
    // argCount to 0; popping again would remove the results.
    while (vm.argCount)
    {
        Vm_Pop(instance);
        vm.argCount--;
    }
    vm.stackTop = r.top;
    // The script expects a value from a call, so a built-in without a result yields undefined.
    if (!vm.resultCount)
        Vm_Push(instance, Vm_Undefined());
    else
        vm.resultCount = 0;
}
