// Value operators and casts.  Every routine consumes its operands: the left
// slot receives the result and every reference an operand held is released.
#include "script/scr_local.h"

#include "universal/com_string.h"

#include <cmath>
#include <cstring>

namespace
{
// Scr_OpEqual takes floats closer than this as equal, while the ordering operators compare
// exactly. So 1.0 and 1.0000005 are equal, and the first is also less than the second.
constexpr float SCR_FLOAT_TOLERANCE = 1e-6f;
constexpr int SCR_MAX_CONCAT = 8192;  // bytes, terminator included

void Op_Raise(int instance, const char *message) { Scr_RaiseInternalError(instance, message, false); }

void Op_SetInt(ScriptValue *a, int32_t value)
{
    a->type = VAR_INT;
    a->u.intValue = value;
}

void Op_SetFloat(ScriptValue *a, float value)
{
    a->type = VAR_FLOAT;
    a->u.floatValue = value;
}

// Clears the slot without releasing what it held, so a caller must have saved or released the
// reference first.
void Op_SetUndefined(ScriptValue *a)
{
    a->type = VAR_UNDEFINED;
    a->u.intValue = 0;
}

// Overwrites the slot without a release, so it suits a slot that owns no reference. When no vector
// comes back the slot turns undefined, and no VAR_VECTOR value made here carries a null pointer.
void Op_SetVector(int instance, ScriptValue *a, float x, float y, float z)
{
    a->u.vectorValue = Scr_NewVector(instance, x, y, z);
    a->type = a->u.vectorValue ? VAR_VECTOR : VAR_UNDEFINED;
}

// The slot is cleared before the saved copy is released, so it does not name a reference that is
// already gone, and a later release of the same slot acts on undefined.
void Op_Release(int instance, ScriptValue *a)
{
    const ScriptValue old = *a;
    Op_SetUndefined(a);
    Scr_ReleaseScriptValue(instance, &old);
}

// The format takes one %s, the name of the operand's type. The message is built before the
// release, which resets the type to undefined and would change the name.
void Op_ReleaseAndRaise(int instance, ScriptValue *a, const char *format)
{
    const char *message = Com_FormatTemp(format, Scr_TypeName(a->type));
    Op_Release(instance, a);
    Op_Raise(instance, message);
}

// Two's complement arithmetic without signed overflow.
int32_t Op_Wrap(uint32_t value) { return static_cast<int32_t>(value); }

const char *Op_AnimationText(int instance, const ScriptValue *a)
{
    const char *name = Scr_AnimationDisplayName(instance, a->u.rawValue);
    return name ? name : Scr_TypeName(VAR_ANIMATION);
}

// Interning comes before the release, so text may point into something the old value keeps alive.
void Op_ReplaceWithText(int instance, ScriptValue *a, const char *text)
{
    const ScriptString s = Scr_InternString(text, 0, instance);
    Op_Release(instance, a);
    a->type = VAR_STRING;
    a->u.stringValue = s;
}

void Op_VectorOf(int instance, ScriptValue *a, float f) { Op_SetVector(instance, a, f, f, f); }

bool Op_BothInts(const ScriptValue *a, const ScriptValue *b) { return a->type == VAR_INT && b->type == VAR_INT; }
}  // namespace

// Ends with both slots undefined and their references released. The text of the operands goes into
// the message only when no error message is recorded yet; otherwise an empty message is raised.
void Scr_MismatchError(int instance, ScriptValue *a, ScriptValue *b)
{
    // The types are saved now because Scr_ValueDebugString turns both operands into strings.
    const int typeA = a->type;
    const int typeB = b->type;
    char message[SCR_ERROR_MESSAGE_SIZE];
    message[0] = 0;
    if (!scr_instance[instance].errorMessage)
    {
        Scr_ValueDebugString(instance, a);
        Scr_ValueDebugString(instance, b);
        I_CopyBounded(message,
                      Com_FormatTemp("pair '%s' and '%s' has unmatching types '%s' and '%s'",
                                     Scr_StringText(a->u.stringValue, instance),
                                     Scr_StringText(b->u.stringValue, instance), Scr_TypeName(typeA),
                                     Scr_TypeName(typeB)),
                      sizeof(message));
    }
    Op_Release(instance, a);
    Op_Release(instance, b);
    Op_Raise(instance, message);
}

// Converts in place and reports success. Ints and floats hold no reference and are simply
// overwritten; a type without a conversion here, localized strings included, leaves a pending
// error and an undefined slot.
bool Scr_CastToString(int instance, ScriptValue *a)
{
    switch (a->type)
    {
    case VAR_STRING:
        return true;
    case VAR_INT:
        a->u.stringValue = Scr_InternIntText(instance, a->u.intValue);
        a->type = VAR_STRING;
        return true;
    case VAR_FLOAT:
        a->u.stringValue = Scr_InternFloatText(a->u.floatValue, instance);
        a->type = VAR_STRING;
        return true;
    case VAR_VECTOR: {
        const ScriptString s = Scr_InternVectorText(instance, a->u.vectorValue);
        Op_Release(instance, a);
        a->u.stringValue = s;
        a->type = VAR_STRING;
        return true;
    }
    default:
        Scr_SetPendingError(instance, Com_FormatTemp("cannot cast %s to string", Scr_TypeName(a->type)));
        Op_Release(instance, a);
        return false;
    }
}

// Each branch leaves a VAR_STRING in the slot, which Scr_MismatchError relies on when it reads
// u.stringValue of both operands.
void Scr_ValueDebugString(int instance, ScriptValue *a)
{
    switch (a->type)
    {
    case VAR_OBJECT:
        Op_ReplaceWithText(instance, a, Scr_TypeName(Scr_ObjectType(instance, a->u.objectId)));
        return;
    case VAR_STRING:
    case VAR_VECTOR:
    case VAR_FLOAT:
    case VAR_INT:
        Scr_CastToString(instance, a);
        return;
    case VAR_LOCALIZED_STRING:
        a->type = VAR_STRING;
        return;
    case VAR_ANIMATION:
        Op_ReplaceWithText(instance, a, Op_AnimationText(instance, a));
        return;
    default:
        Op_ReplaceWithText(instance, a, Scr_TypeName(a->type));
        return;
    }
}

// Brings a mixed pair to one type by changing one side in place: an int beside a float becomes a
// float, and a number beside a vector becomes a vector of three equal components. For (1, 2, 3)
// and 2, the 2 becomes (2, 2, 2). Equal types pass untouched, whatever they are, so callers still
// have to check that the type suits them.
void Scr_PromoteNumbers(int instance, ScriptValue *a, ScriptValue *b)
{
    if (a->type == b->type)
        return;
    ScriptValue *sides[2] = {a, b};
    for (int i = 0; i < 2; i++)
    {
        ScriptValue *x = sides[i];
        ScriptValue *y = sides[1 - i];
        if (x->type == VAR_FLOAT && y->type == VAR_INT)
        {
            // Ints beyond 24 bits can lose their low digits here: 16777217 becomes 16777216.
            Op_SetFloat(y, static_cast<float>(y->u.intValue));
            return;
        }
        if (x->type == VAR_VECTOR && y->type == VAR_FLOAT)
        {
            Op_VectorOf(instance, y, y->u.floatValue);
            return;
        }
        if (x->type == VAR_VECTOR && y->type == VAR_INT)
        {
            Op_VectorOf(instance, y, static_cast<float>(y->u.intValue));
            return;
        }
    }
    Scr_MismatchError(instance, a, b);
}

// The bitwise operators, shifts and modulo take two ints and promote nothing. Ints carry no
// reference, so b needs no release.
void Scr_OpBitOr(int instance, ScriptValue *a, ScriptValue *b)
{
    if (!Op_BothInts(a, b))
        return Scr_MismatchError(instance, a, b);
    a->u.intValue |= b->u.intValue;
}

void Scr_OpBitXor(int instance, ScriptValue *a, ScriptValue *b)
{
    if (!Op_BothInts(a, b))
        return Scr_MismatchError(instance, a, b);
    a->u.intValue ^= b->u.intValue;
}

void Scr_OpBitAnd(int instance, ScriptValue *a, ScriptValue *b)
{
    if (!Op_BothInts(a, b))
        return Scr_MismatchError(instance, a, b);
    a->u.intValue &= b->u.intValue;
}

void Scr_OpShiftLeft(int instance, ScriptValue *a, ScriptValue *b)
{
    if (!Op_BothInts(a, b))
        return Scr_MismatchError(instance, a, b);
    // The count is cut to its low five bits, so 1 << 33 gives 2, and the unsigned shift may move a
    // bit into the sign.
    a->u.intValue = Op_Wrap(static_cast<uint32_t>(a->u.intValue) << (b->u.intValue & 31));
}

void Scr_OpShiftRight(int instance, ScriptValue *a, ScriptValue *b)
{
    if (!Op_BothInts(a, b))
        return Scr_MismatchError(instance, a, b);
    // The signed shift keeps the sign: -8 >> 1 gives -4. A count of 32 shifts by 0.
    a->u.intValue >>= (b->u.intValue & 31);
}

void Scr_OpModulo(int instance, ScriptValue *a, ScriptValue *b)
{
    if (!Op_BothInts(a, b))
        return Scr_MismatchError(instance, a, b);
    if (!b->u.intValue)
    {
        Op_SetInt(a, 0);
        Op_Raise(instance, "divide by 0");
        return;
    }
    // The most negative int modulo -1 would trap in the division.
    a->u.intValue = b->u.intValue == -1 ? 0 : a->u.intValue % b->u.intValue;
}

// Uses its own conversions instead of Scr_PromoteNumbers: a number or vector beside a string
// becomes text, so "ammo " + 5 gives "ammo 5". A vector plus a single number is a mismatch,
// although subtract, multiply and divide accept that pair.
void Scr_OpAdd(int instance, ScriptValue *a, ScriptValue *b)
{
    if (a->type != b->type)
    {
        ScriptValue *sides[2] = {a, b};
        bool converted = false;
        for (int i = 0; i < 2 && !converted; i++)
        {
            ScriptValue *x = sides[i];
            ScriptValue *y = sides[1 - i];
            if (x->type == VAR_STRING && (y->type == VAR_FLOAT || y->type == VAR_INT || y->type == VAR_VECTOR))
            {
                Scr_CastToString(instance, y);
                converted = true;
            }
            else if (x->type == VAR_FLOAT && y->type == VAR_INT)
            {
                Op_SetFloat(y, static_cast<float>(y->u.intValue));
                converted = true;
            }
        }
        if (!converted)
            return Scr_MismatchError(instance, a, b);
    }
    switch (a->type)
    {
    case VAR_STRING: {
        // Both pointers refer to text held by the operands' strings and are of use only until
        // those are released.
        const char *left = Scr_StringText(a->u.stringValue, instance);
        const char *right = Scr_StringText(b->u.stringValue, instance);
        const int leftLength = Scr_StringLength(instance, a->u.stringValue);
        const int rightLength = Scr_StringLength(instance, b->u.stringValue);
        // The 1 is the terminator: 4096 and 4095 characters just fit, 4096 and 4096 do not.
        if (leftLength + rightLength + 1 > SCR_MAX_CONCAT)
        {
            char message[SCR_ERROR_MESSAGE_SIZE];
            I_CopyBounded(message,
                          Com_FormatTemp("cannot concat \"%s\" and \"%s\" - max string length exceeded", left, right),
                          sizeof(message));
            Op_Release(instance, a);
            Op_Release(instance, b);
            Op_Raise(instance, message);
            return;
        }
        char text[SCR_MAX_CONCAT];
        std::memcpy(text, left, leftLength);
        std::memcpy(text + leftLength, right, rightLength);
        text[leftLength + rightLength] = 0;
        const ScriptString joined =
            SL_InternJoinedString(instance, a->u.stringValue, text, leftLength, leftLength + rightLength + 1);
        Op_Release(instance, a);
        Op_Release(instance, b);
        a->type = VAR_STRING;
        a->u.stringValue = joined;
        return;
    }
    case VAR_VECTOR: {
        const ScriptVec3 x = Scr_VectorComponents(a->u.vectorValue);
        const ScriptVec3 y = Scr_VectorComponents(b->u.vectorValue);
        ScriptValue result;
        // The sum goes into a separate slot because a still owns its vector; writing it straight
        // into a would lose that reference.
        Op_SetVector(instance, &result, x.x + y.x, x.y + y.y, x.z + y.z);
        Op_Release(instance, a);
        Op_Release(instance, b);
        *a = result;
        return;
    }
    case VAR_FLOAT:
        a->u.floatValue = a->u.floatValue + b->u.floatValue;
        return;
    case VAR_INT:
        // Adding as unsigned makes overflow wrap: 2147483647 + 1 gives -2147483648.
        a->u.intValue = Op_Wrap(static_cast<uint32_t>(a->u.intValue) + static_cast<uint32_t>(b->u.intValue));
        return;
    default:
        Scr_MismatchError(instance, a, b);
        return;
    }
}

namespace
{
enum class Arith
{
    Subtract,
    Multiply,
};

// Shared body of subtract and multiply. Vectors are worked component by component, so (1, 2, 3) *
// 2 is promoted to (1, 2, 3) * (2, 2, 2) and gives (2, 4, 6), not a dot product.
void Op_Arith(int instance, ScriptValue *a, ScriptValue *b, Arith op)
{
    Scr_PromoteNumbers(instance, a, b);
    if (a->type != b->type)
        return;  // the promotion raised and returned
    switch (a->type)
    {
    case VAR_FLOAT:
        a->u.floatValue = op == Arith::Subtract ? a->u.floatValue - b->u.floatValue : a->u.floatValue * b->u.floatValue;
        return;
    case VAR_INT: {
        const uint32_t x = static_cast<uint32_t>(a->u.intValue);
        const uint32_t y = static_cast<uint32_t>(b->u.intValue);
        // Unsigned arithmetic keeps the low 32 bits: 65536 * 65536 gives 0.
        a->u.intValue = Op_Wrap(op == Arith::Subtract ? x - y : x * y);
        return;
    }
    case VAR_VECTOR: {
        const ScriptVec3 x = Scr_VectorComponents(a->u.vectorValue);
        const ScriptVec3 y = Scr_VectorComponents(b->u.vectorValue);
        ScriptValue result;
        if (op == Arith::Subtract)
            Op_SetVector(instance, &result, x.x - y.x, x.y - y.y, x.z - y.z);
        else
            Op_SetVector(instance, &result, x.x * y.x, x.y * y.y, x.z * y.z);
        Op_Release(instance, a);
        Op_Release(instance, b);
        *a = result;
        return;
    }
    default:
        Scr_MismatchError(instance, a, b);
        return;
    }
}

// Compares after promotion: 1 for a < b (less) or a > b (greater).
bool Op_Order(int instance, ScriptValue *a, ScriptValue *b, bool less, bool *result)
{
    Scr_PromoteNumbers(instance, a, b);
    if (a->type != b->type)
        return false;
    if (a->type == VAR_FLOAT)
    {
        *result = less ? a->u.floatValue < b->u.floatValue : a->u.floatValue > b->u.floatValue;
        return true;
    }
    if (a->type == VAR_INT)
    {
        *result = less ? a->u.intValue < b->u.intValue : a->u.intValue > b->u.intValue;
        return true;
    }
    // Vectors, strings and other types that match each other still have no order.
    Scr_MismatchError(instance, a, b);
    return false;
}

// Two strict tests serve four operators: negate turns "greater" into "less or equal" and "less"
// into "greater or equal". For 3 <= 3, the test 3 > 3 is false and the flip gives 1. When Op_Order
// fails, a stays as the error path left it.
void Op_OrderResult(int instance, ScriptValue *a, ScriptValue *b, bool less, bool negate)
{
    bool result = false;
    if (Op_Order(instance, a, b, less, &result))
        Op_SetInt(a, (result != negate) ? 1 : 0);
}
}  // namespace

void Scr_OpSubtract(int instance, ScriptValue *a, ScriptValue *b) { Op_Arith(instance, a, b, Arith::Subtract); }

void Scr_OpMultiply(int instance, ScriptValue *a, ScriptValue *b) { Op_Arith(instance, a, b, Arith::Multiply); }

// Ints divide to a float, so 7 / 2 gives 3.5 and 6 / 2 gives 3.0. A zero divisor stores a zero
// result first and then raises.
void Scr_OpDivide(int instance, ScriptValue *a, ScriptValue *b)
{
    Scr_PromoteNumbers(instance, a, b);
    if (a->type != b->type)
        return;
    switch (a->type)
    {
    case VAR_FLOAT:
        if (b->u.floatValue == 0.0f)
        {
            Op_SetFloat(a, 0.0f);
            Op_Raise(instance, "divide by 0");
            return;
        }
        a->u.floatValue = a->u.floatValue / b->u.floatValue;
        return;
    case VAR_INT:
        if (!b->u.intValue)
        {
            Op_SetFloat(a, 0.0f);
            Op_Raise(instance, "divide by 0");
            return;
        }
        // A double holds both ints exactly, which a float cannot do for large ones.
        Op_SetFloat(a, static_cast<float>(static_cast<double>(a->u.intValue) / static_cast<double>(b->u.intValue)));
        return;
    case VAR_VECTOR: {
        const ScriptVec3 x = Scr_VectorComponents(a->u.vectorValue);
        const ScriptVec3 y = Scr_VectorComponents(b->u.vectorValue);
        ScriptValue result;
        // One zero component in the divisor decides the whole result: (4, 6, 8) / (2, 0, 4) gives
        // (0, 0, 0) and an error.
        const bool zero = y.x == 0.0f || y.y == 0.0f || y.z == 0.0f;
        if (zero)
            Op_SetVector(instance, &result, 0.0f, 0.0f, 0.0f);
        else
            Op_SetVector(instance, &result, x.x / y.x, x.y / y.y, x.z / y.z);
        Op_Release(instance, a);
        Op_Release(instance, b);
        *a = result;
        if (zero)
            Op_Raise(instance, "divide by 0");
        return;
    }
    default:
        Scr_MismatchError(instance, a, b);
        return;
    }
}

void Scr_OpLess(int instance, ScriptValue *a, ScriptValue *b) { Op_OrderResult(instance, a, b, true, false); }
void Scr_OpGreater(int instance, ScriptValue *a, ScriptValue *b) { Op_OrderResult(instance, a, b, false, false); }
void Scr_OpLessEqual(int instance, ScriptValue *a, ScriptValue *b) { Op_OrderResult(instance, a, b, false, true); }
void Scr_OpGreaterEqual(int instance, ScriptValue *a, ScriptValue *b) { Op_OrderResult(instance, a, b, true, true); }

// Numbers and vectors are promoted first, so 2 equals 2.0, and (2, 2, 2) equals 2.
void Scr_OpEqual(int instance, ScriptValue *a, ScriptValue *b)
{
    Scr_PromoteNumbers(instance, a, b);
    if (a->type != b->type)
        return;
    int32_t equal = 0;
    switch (a->type)
    {
    case VAR_UNDEFINED:
        equal = 1;
        break;
    case VAR_OBJECT: {
        // Comparing an array raises an error unless the instance has recordOnly set, where the ids
        // decide.
        const bool arrays = Scr_ObjectType(instance, a->u.objectId) == VAR_ARRAY ||
                            Scr_ObjectType(instance, b->u.objectId) == VAR_ARRAY;
        if (arrays && !scr_instance[instance].recordOnly)
            return Scr_MismatchError(instance, a, b);
        // Objects are equal only as the same object, not by their fields. The ids are compared
        // before the release zeroes them.
        equal = a->u.objectId == b->u.objectId;
        Op_Release(instance, a);
        Op_Release(instance, b);
        break;
    }
    case VAR_STRING:
    case VAR_LOCALIZED_STRING:
        // Equal handles stand for equal text because strings are interned.
        equal = a->u.stringValue == b->u.stringValue;
        Op_Release(instance, a);
        Op_Release(instance, b);
        break;
    case VAR_VECTOR: {
        const ScriptVec3 x = Scr_VectorComponents(a->u.vectorValue);
        const ScriptVec3 y = Scr_VectorComponents(b->u.vectorValue);
        // No tolerance applies to vectors, unlike the plain float case below.
        equal = x.x == y.x && x.y == y.y && x.z == y.z;
        Op_Release(instance, a);
        Op_Release(instance, b);
        break;
    }
    case VAR_FLOAT: {
        const float difference = static_cast<float>(std::fabs(a->u.floatValue - b->u.floatValue));
        equal = difference < SCR_FLOAT_TOLERANCE;
        break;
    }
    case VAR_INT:
    case VAR_FUNCTION:
    case VAR_ANIMATION:
        equal = a->u.rawValue == b->u.rawValue;
        break;
    default:
        return Scr_MismatchError(instance, a, b);
    }
    Op_SetInt(a, equal);
}

void Scr_OpNotEqual(int instance, ScriptValue *a, ScriptValue *b)
{
    Scr_OpEqual(instance, a, b);
    // A refused array comparison leaves a undefined, and there is no result to flip.
    if (a->type == VAR_INT)
        a->u.intValue = !a->u.intValue;
}

// Only ints and floats have a truth value; strings, objects and undefined are released and raise
// an error. Ints are brought to 0 or 1, so 7 becomes 1.
void Scr_CastToBool(int instance, ScriptValue *a)
{
    if (a->type == VAR_INT)
    {
        a->u.intValue = a->u.intValue != 0;
        return;
    }
    if (a->type == VAR_FLOAT)
    {
        Op_SetInt(a, a->u.floatValue != 0.0f);
        return;
    }
    Op_ReleaseAndRaise(instance, a, "cannot cast %s to bool");
}

void Scr_OpNot(int instance, ScriptValue *a)
{
    Scr_CastToBool(instance, a);
    if (a->type == VAR_INT)
        a->u.intValue = !a->u.intValue;
}

void Scr_OpBitNot(int instance, ScriptValue *a)
{
    if (a->type == VAR_INT)
    {
        a->u.intValue = ~a->u.intValue;
        return;
    }
    Op_ReleaseAndRaise(instance, a, "~ cannot be applied to \"%s\"");
}

// An array gives its element count, other objects give 1 and a string its length; anything else,
// localized strings and undefined included, raises an error. The size is read before the release,
// which may free the value.
void Scr_SizeOfValue(int instance, ScriptValue *a)
{
    if (a->type == VAR_OBJECT)
    {
        const uint32_t id = a->u.objectId;
        const int size = Scr_ObjectType(instance, id) == VAR_ARRAY ? Scr_ArraySize(instance, id) : 1;
        Op_Release(instance, a);
        Op_SetInt(a, size);
        return;
    }
    if (a->type == VAR_STRING)
    {
        const int size = Scr_StringLength(instance, a->u.stringValue);
        Op_Release(instance, a);
        Op_SetInt(a, size);
        return;
    }
    Op_ReleaseAndRaise(instance, a, "size cannot be applied to %s");
}

// Takes three stacked values, x on top and z lowest, and leaves the vector in the lowest slot, top
// - 2. Ints are accepted and converted.
void Scr_BuildVector(int instance, ScriptValue *top)
{
    ScriptValue *values[3] = {top, top - 1, top - 2};  // x, y, z
    float components[3];
    for (int i = 0; i < 3; i++)
    {
        ScriptValue *v = values[i];
        if (v->type == VAR_FLOAT)
            components[i] = v->u.floatValue;
        else if (v->type == VAR_INT)
            components[i] = static_cast<float>(v->u.intValue);
        else
        {
            // Counts from the lowest slot: a bad x gives 3, y gives 2 and z gives 1.
            scr_instance[instance].errorArgIndex = static_cast<uint32_t>(3 - i);
            const char *message = Com_FormatTemp("type %s is not a float", Scr_TypeName(v->type));
            char kept[SCR_ERROR_MESSAGE_SIZE];
            I_CopyBounded(kept, message, sizeof(kept));
            for (ScriptValue *each : values)
                Op_Release(instance, each);
            Op_Raise(instance, kept);
            return;
        }
    }
    // No release is needed: all three slots hold numbers, already copied to components.
    Op_SetVector(instance, values[2], components[0], components[1], components[2]);
}

// Maps the byte code's operator numbers to the routines above: 102 is 0x66, OP_BitOr, and 117 is
// 0x75, OP_Modulo. The parser stores the same numbers in its nodes, so both lists must change
// together. Other numbers leave the operands unchanged and raise nothing.
void Scr_FoldBinaryOp(int instance, int opcode, ScriptValue *a, ScriptValue *b)
{
    switch (opcode)
    {
    case 102:
        return Scr_OpBitOr(instance, a, b);
    case 103:
        return Scr_OpBitXor(instance, a, b);
    case 104:
        return Scr_OpBitAnd(instance, a, b);
    case 105:
        return Scr_OpEqual(instance, a, b);
    case 106:
        return Scr_OpNotEqual(instance, a, b);
    case 107:
        return Scr_OpLess(instance, a, b);
    case 108:
        return Scr_OpGreater(instance, a, b);
    case 109:
        return Scr_OpLessEqual(instance, a, b);
    case 110:
        return Scr_OpGreaterEqual(instance, a, b);
    case 111:
        return Scr_OpShiftLeft(instance, a, b);
    case 112:
        return Scr_OpShiftRight(instance, a, b);
    case 113:
        return Scr_OpAdd(instance, a, b);
    case 114:
        return Scr_OpSubtract(instance, a, b);
    case 115:
        return Scr_OpMultiply(instance, a, b);
    case 116:
        return Scr_OpDivide(instance, a, b);
    case 117:
        return Scr_OpModulo(instance, a, b);
    default:
        return;
    }
}
