// The scripts' maths, vector, random-number, string and array built-ins.
// Angles are in degrees; every function reads its arguments by position and
// pushes one result.  The random functions draw from the program's seeded
// generator, so a level replays the same numbers for the same seed.
#include "game/g_scr_local.h"

#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/math_matrix.h"
#include "universal/math_random.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr int SERVER_INSTANCE = 0;
constexpr float DEGREES_TO_RADIANS = 0.017453292519943295f;
constexpr float RADIANS_TO_DEGREES = 57.29577951308232f;
// Strings these functions build are held in a buffer of this many bytes.
constexpr int SCRIPT_TEXT_BUFFER = 1024;
// These limits size arrays on the stack. Scr_ReadVectorArray compares the script's array with them
// before it copies anything, so raising one costs stack space and nothing else.
constexpr int MAX_SPHERE_TEST_POINTS = 256;
constexpr int MAX_SCORED_SPAWN_POINTS = 256;
constexpr int MAX_TRANSFORM_POINTS = 128;
constexpr int TRANSFORM_MATRIX_ELEMENTS = 16;

float ArgFloat(int index) { return Scr_ArgFloat(index, SERVER_INSTANCE); }

void ArgVector(int index, float *out) { Scr_ArgVector(index, out, SERVER_INSTANCE); }

void PushFloat(float value) { Scr_PushFloat(value, SERVER_INSTANCE); }

void PushVector(const float *v) { Scr_PushVector(v, SERVER_INSTANCE); }

// The type code of an argument, objects by their kind (array, entity ...).
int ArgKind(int index)
{
    const int type = Scr_ArgType(index, SERVER_INSTANCE);
    // Folding the two type codes into one lets callers compare directly with VAR_ARRAY or
    // VAR_VECTOR without unpacking objects first.
    return type == VAR_OBJECT ? Scr_ArgObjectKind(index, SERVER_INSTANCE) : type;
}

// The array of an argument; anything else raises the message with the
// argument's type name in place of %s.
uint32_t ArgArray(int index, const char *message)
{
    // The message must hold exactly one %s. On a wrong type the result is 0, which stands for no
    // array.
    const int kind = ArgKind(index);
    if (kind != VAR_ARRAY)
    {
        Scr_RaiseArgError(index, Com_FormatTemp(message, Scr_TypeName(kind)), SERVER_INSTANCE);
        return 0;
    }
    return Scr_ArgObject(index, SERVER_INSTANCE);
}

ScriptValue ArrayElement(uint32_t array, int index)
{
    // The element is found by its position in the array, counted from 0, and not by a script key.
    return Scr_ChildScriptValue(SERVER_INSTANCE, Scr_ArrayElementByIndex(SERVER_INSTANCE, array, index));
}

// x wrapped into [0, 360): x minus the whole turns below it.
float AngleTurnFraction(float x)
{
    // Rounding down and not towards zero is what makes negative angles work: -90 is -0.25 turns,
    // the floor is -1, and the remaining 0.75 turns give 270. For 450 the result is 90.
    const float turns = x / 360.0f;
    return 360.0f * (turns - std::floor(turns));
}

// A string argument held by one reference while a function works on its
// text, released on every way out (a raised error included).
class HeldStringArg
{
public:
    // The added reference keeps the text alive while the function reads other arguments and pushes
    // results. An id of 0 holds no string, so it is neither referenced nor released.
    explicit HeldStringArg(int index) : id_(Scr_ArgStringId(index, SERVER_INSTANCE))
    {
        if (id_)
            Scr_StringAddRef(id_, SERVER_INSTANCE);
    }
    ~HeldStringArg()
    {
        if (id_)
            Scr_StringRelease(SERVER_INSTANCE, id_);
    }
    // A copy would release the same reference a second time when it is destroyed, so copying is
    // ruled out.
    HeldStringArg(const HeldStringArg &) = delete;
    HeldStringArg &operator=(const HeldStringArg &) = delete;
    const char *Text() const { return id_ ? Scr_StringText(id_, SERVER_INSTANCE) : ""; }

private:
    uint32_t id_;
};

}  // namespace

int Scr_ReadVectorArray(int argIndex, uint32_t array, float (*out)[3], int maxCount, const char *label)
{
    const int count = Scr_ArraySize(SERVER_INSTANCE, array);
    // The size is checked before the first copy, so out is never written past maxCount entries. A
    // refused array returns 0, the same count as an empty one.
    if (count > maxCount)
    {
        Scr_RaiseArgError(
            argIndex, Com_FormatTemp("contents of vector array are too large (must be <= %d) (%s)", maxCount, label),
            SERVER_INSTANCE);
        return 0;
    }
    for (int i = 0; i < count; i++)
    {
        const ScriptValue value = ArrayElement(array, i);
        // Elements are checked one at a time while copying. When a later one is no vector, the
        // earlier ones are already in out, but the returned 0 tells the caller to use none of
        // them.
        if (value.type != VAR_VECTOR)
        {
            Scr_RaiseArgError(argIndex, Com_FormatTemp("contents of array must be vectors (%s)", label),
                              SERVER_INSTANCE);
            return 0;
        }
        // Vector constants live in the byte code, unaligned: copied, never read as floats.
        std::memcpy(out[i], value.u.vectorValue, sizeof(out[i]));
    }
    return count;
}

// --- Numbers --------------------------------------------------------------------------------

void GScr_Sin() { PushFloat(std::sin(ArgFloat(0) * DEGREES_TO_RADIANS)); }

void GScr_Cos() { PushFloat(std::cos(ArgFloat(0) * DEGREES_TO_RADIANS)); }

void GScr_Tan()
{
    const float radians = ArgFloat(0) * DEGREES_TO_RADIANS;
    const float cosine = std::cos(radians);
    // The tangent is built from sine and cosine so that a zero cosine can be reported as a script
    // error before the division. Only an exact zero is caught; angles close to 90 give very large
    // values.
    if (cosine == 0.0f)
    {
        Scr_RaiseError("divide by 0", SERVER_INSTANCE);
        return;
    }
    PushFloat(std::sin(radians) / cosine);
}

namespace
{
// The value of argument 0 after checking it lies in -1 to 1.
float ArcArgument()
{
    const float x = ArgFloat(0);
    // Arc sine and arc cosine have no real result outside -1 to 1, so such a value is reported
    // with its number. Both ends are allowed.
    if (x < -1.0f || x > 1.0f)
        Scr_RaiseError(Com_FormatTemp("%g out of range", x), SERVER_INSTANCE);
    return x;
}
}  // namespace

void GScr_Asin()
{
    const float x = ArcArgument();
    // The result lies between -90 and 90 degrees; arc cosine below covers 0 to 180 instead.
    PushFloat(std::asin(x) * RADIANS_TO_DEGREES);
}

void GScr_Acos()
{
    const float x = ArcArgument();
    PushFloat(std::acos(x) * RADIANS_TO_DEGREES);
}

void GScr_Atan() { PushFloat(std::atan(ArgFloat(0)) * RADIANS_TO_DEGREES); }

void GScr_Sqrt() { PushFloat(std::sqrt(ArgFloat(0))); }

void GScr_Abs() { PushFloat(std::fabs(ArgFloat(0))); }

void GScr_Min()
{
    const float a = ArgFloat(0);
    const float b = ArgFloat(1);
    // The first argument is returned on a tie, and also when either one is not a number, because
    // the comparison is then false.
    PushFloat(b < a ? b : a);
}

void GScr_Max()
{
    const float a = ArgFloat(0);
    const float b = ArgFloat(1);
    PushFloat(b > a ? b : a);
}

void GScr_Floor() { PushFloat(std::floor(ArgFloat(0))); }

void GScr_Ceil() { PushFloat(std::ceil(ArgFloat(0))); }

void GScr_Int()
{
    // The conversion depends on the argument's own type, so vectors, objects and undefined are
    // refused by name and not turned into 0. Text is read as far as it is a decimal number:
    // "12abc" gives 12 and "abc" gives 0.
    switch (Scr_ArgType(0, SERVER_INSTANCE))
    {
    case VAR_STRING:
        // strtol holds a number past the int range at its end.
        Scr_PushInt(static_cast<int>(std::strtol(Scr_ArgString(0, SERVER_INSTANCE), nullptr, 10)), SERVER_INSTANCE);
        return;
    case VAR_FLOAT:
        // The fraction is dropped towards zero, so -2.7 becomes -2, where GScr_Floor would give
        // -3.
        Scr_PushInt(Math_TruncateToInt(Scr_ArgFloat(0, SERVER_INSTANCE)), SERVER_INSTANCE);
        return;
    case VAR_INT:
        Scr_PushInt(Scr_ArgInt(0, SERVER_INSTANCE), SERVER_INSTANCE);
        return;
    default:
        Scr_RaiseArgError(0, Com_FormatTemp("cannot cast %s to int", Scr_ArgTypeName(0, SERVER_INSTANCE)),
                          SERVER_INSTANCE);
        return;
    }
}

void GScr_AngleClamp180()
{
    const float a = AngleTurnFraction(ArgFloat(0));
    // The wrapped angle lies in 0 to 360, and its upper half is moved down by a full turn: 270
    // becomes -90. Exactly 180 stays 180, so -180 also comes out as 180.
    PushFloat(a > 180.0f ? a - 360.0f : a);
}

void GScr_AbsAngleClamp180()
{
    const float a = AngleTurnFraction(ArgFloat(0));
    // The size of the turn without its direction: 270 and -90 both give 90, and the result does
    // not exceed 180.
    PushFloat(a > 180.0f ? 360.0f - a : a);
}

// --- Random numbers ---------------------------------------------------------------------------

void GScr_RandomInt()
{
    const int n = Scr_ArgInt(0, SERVER_INSTANCE);
    // The smallest accepted argument is 1. The refused number is printed to the script channel
    // first, since the error text itself does not carry it.
    if (n < 1)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "RandomInt parm: %d  ", n);
        Scr_RaiseError("RandomInt parm must be positive integer.\n", SERVER_INSTANCE);
        return;
    }
    Scr_PushInt(Math_SeededRandomInt(0, n), SERVER_INSTANCE);
}

void GScr_RandomIntRange()
{
    const int a = Scr_ArgInt(0, SERVER_INSTANCE);
    const int b = Scr_ArgInt(1, SERVER_INSTANCE);
    // Equal bounds are refused here as an empty range, while the float version below accepts them.
    if (a >= b)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "RandomIntRange parms: %d %d ", a, b);
        Scr_RaiseError("RandomIntRange range must be positive integer.\n", SERVER_INSTANCE);
        return;
    }
    Scr_PushInt(Math_SeededRandomInt(a, b), SERVER_INSTANCE);
}

void GScr_RandomFloat() { PushFloat(Math_SeededRandomRange(0.0f, ArgFloat(0))); }

void GScr_RandomFloatRange()
{
    const float a = ArgFloat(0);
    const float b = ArgFloat(1);
    // Only reversed bounds are refused; a equal to b goes through to the generator.
    if (b < a)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Scr_RandomFloatRange parms: %f %f ", a, b);
        Scr_RaiseError("Scr_RandomFloatRange range must be positive float.\n", SERVER_INSTANCE);
        return;
    }
    PushFloat(Math_SeededRandomRange(a, b));
}

// --- Vectors ------------------------------------------------------------------------------------

namespace
{
// Pushes the number of the vector argument, or of the two vector arguments.
void PushOfVector(float (*of)(const float *))
{
    // The vector is copied to a local array before the passed function sees it, so one helper
    // serves each one-vector query that yields a number.
    float v[3];
    ArgVector(0, v);
    PushFloat(of(v));
}

void PushOfVectors(float (*of)(const float *, const float *))
{
    // Both vectors are read in argument order before the call. A new two-vector query that yields
    // a float only needs a function with this signature.
    float a[3], b[3];
    ArgVector(0, a);
    ArgVector(1, b);
    PushFloat(of(a, b));
}
}  // namespace

void GScr_Distance() { PushOfVectors(Math_DistanceVec3); }
void GScr_DistanceSquared() { PushOfVectors(Math_DistanceSquaredVec3); }
void GScr_Distance2d() { PushOfVectors(Math_Distance2D); }
void GScr_Length() { PushOfVector(Math_LengthVec3); }

void GScr_LengthSquared() { PushOfVector(Math_LengthSquaredVec3); }
void GScr_VectorDot() { PushOfVectors(Math_DotVec3); }

void GScr_VectorCross()
{
    float a[3], b[3], out[3];
    ArgVector(0, a);
    ArgVector(1, b);
    Math_CrossVec3(a, b, out);
    PushVector(out);
}

void GScr_VectorLerp()
{
    // The count must be exactly three; a missing fraction is not given a default.
    if (Scr_ArgCount(SERVER_INSTANCE) != 3)
    {
        Scr_RaiseError("wrong number of arguments to vectorlerp", SERVER_INSTANCE);
        return;
    }
    float a[3], b[3], out[3];
    ArgVector(0, a);
    ArgVector(1, b);
    const float t = ArgFloat(2);
    for (int k = 0; k < 3; k++)
        out[k] = a[k] + t * (b[k] - a[k]);
    PushVector(out);
}

void GScr_VectorToAngles()
{
    if (Scr_ArgCount(SERVER_INSTANCE) != 1)
    {
        Scr_RaiseError("wrong number of arguments to vectortoangle!", SERVER_INSTANCE);
        return;
    }
    float v[3], angles[3];
    ArgVector(0, v);
    Math_DirectionToAngles(v, angles);
    PushVector(angles);
}

namespace
{
// Pushes one of the direction vectors of the angles argument: 0 forward,
// 1 right, 2 up.
void PushAnglesVector(int which)
{
    float angles[3], axis[3][3];
    ArgVector(0, angles);
    // All three directions are computed and one is pushed, so which must be 0, 1 or 2; it indexes
    // the rows directly.
    Math_AnglesToVectors(angles, axis[0], axis[1], axis[2]);
    PushVector(axis[which]);
}
}  // namespace

void GScr_AnglesToForward() { PushAnglesVector(0); }
void GScr_AnglesToRight() { PushAnglesVector(1); }
void GScr_AnglesToUp() { PushAnglesVector(2); }

void GScr_CombineAngles()
{
    float a[3], b[3];
    ArgVector(0, a);
    ArgVector(1, b);
    float axisA[3][3], axisB[3][3], combined[3][3];
    Math_AnglesToAxisMatrix(a, axisA);
    Math_AnglesToAxisMatrix(b, axisB);
    // Matrix products depend on order, so swapping the two arguments generally gives other angles.
    // Going through matrices matters because adding pitch, yaw and roll directly would not combine
    // two rotations correctly.
    Math_MultiplyMatrix33(axisB, axisA, combined);
    float angles[3];
    Math_AnglesFromAxis(combined, angles);
    PushVector(angles);
}

void GScr_Closer()
{
    float reference[3], a[3], b[3];
    ArgVector(0, reference);
    ArgVector(1, a);
    ArgVector(2, b);
    // Answers 1 when the second argument is strictly nearer to the reference than the third; equal
    // distances give 0. Comparing squares gives the same order as comparing distances and needs no
    // square root.
    Scr_PushInt(Math_DistanceSquaredVec3(reference, b) > Math_DistanceSquaredVec3(reference, a) ? 1 : 0,
                SERVER_INSTANCE);
}

namespace
{
// The line (or segment) from argument 0 to argument 1 and the point of
// argument 2: the line's start a and end b, its direction d = b - a, the
// point's offset from a and the squared length of d; false, after the
// argument error, when the two ends are one point.
struct LineAndPoint
{
    // The offset and the direction are both measured from a, so their dot product divided by
    // lengthSquared is the position along the line: 0 at a and 1 at b.
    float a[3], b[3], d[3], toPoint[3];
    float lengthSquared;
};

bool ReadLineAndPoint(LineAndPoint *line, const char *sameEndsError)
{
    float p[3];
    ArgVector(0, line->a);
    ArgVector(1, line->b);
    ArgVector(2, p);
    Math_SubtractVec3(line->b, line->a, line->d);
    Math_SubtractVec3(p, line->a, line->toPoint);
    line->lengthSquared = Math_DotVec3(line->d, line->d);
    // Both callers divide by this length, so equal ends must be caught here. On false the caller
    // returns without pushing a result.
    if (line->lengthSquared == 0.0f)
    {
        Scr_RaiseArgError(0, sameEndsError, SERVER_INSTANCE);
        return false;
    }
    return true;
}
}  // namespace

void GScr_VectorFromLineToPoint()
{
    LineAndPoint line;
    if (!ReadLineAndPoint(&line, "The two points on the line must be different from each other"))
        return;
    float out[3];
    // The part of the offset that runs along the line is taken away, leaving the part at right
    // angles to it. For a line from (0,0,0) to (10,0,0) and the point (3,4,0), the fraction is 30
    // / 100 = 0.3 and the result is (0,4,0).
    Math_MultiplyAddVec3(line.toPoint, -(Math_DotVec3(line.d, line.toPoint) / line.lengthSquared), line.d, out);
    PushVector(out);
}

void GScr_PointOnSegmentNearestToPoint()
{
    LineAndPoint line;
    if (!ReadLineAndPoint(&line, "Line segment must not have zero length"))
        return;
    // The nearest point on the endless line, as a fraction of the segment. With ends (0,0,0) and
    // (10,0,0), the point (3,4,0) gives 0.3 and so (3,0,0), while (15,2,0) gives 1.5 and so the
    // end b.
    const float t = Math_DotVec3(line.d, line.toPoint) / line.lengthSquared;
    // Outside 0 to 1 the nearest place is one of the ends. Pushing the stored end returns it
    // exactly, with no rounding from the multiplication.
    if (t < 0.0f)
    {
        PushVector(line.a);
        return;
    }
    if (t > 1.0f)
    {
        PushVector(line.b);
        return;
    }
    float out[3];
    Math_MultiplyAddVec3(line.a, t, line.d, out);
    PushVector(out);
}

void GScr_Matrix4x4TransformPoints()
{
    // The object is fetched only when the argument is an array; otherwise 0 stands in and is
    // refused together with arrays of the wrong size.
    const uint32_t matrixArray = ArgKind(0) == VAR_ARRAY ? Scr_ArgObject(0, SERVER_INSTANCE) : 0;
    if (!matrixArray || Scr_ArraySize(SERVER_INSTANCE, matrixArray) != TRANSFORM_MATRIX_ELEMENTS)
    {
        Scr_RaiseArgError(0, "first parameter passed to Matrix4x4TransformPoints must be float[16]", SERVER_INSTANCE);
        return;
    }
    float m[TRANSFORM_MATRIX_ELEMENTS];
    for (int i = 0; i < TRANSFORM_MATRIX_ELEMENTS; i++)
    {
        const ScriptValue value = ArrayElement(matrixArray, i);
        // Scripts may write whole numbers such as 0 and 1 in the matrix, and these arrive as
        // integers. They are converted, and other types end the call.
        if (value.type == VAR_FLOAT)
            m[i] = value.u.floatValue;
        else if (value.type == VAR_INT)
            m[i] = static_cast<float>(value.u.intValue);
        else
        {
            Scr_RaiseArgError(0, "contents of transformation matrix array must be numbers", SERVER_INSTANCE);
            return;
        }
    }
    float points[MAX_TRANSFORM_POINTS][3];
    const int count = Scr_ReadVectorArray(1, Scr_ArgObject(1, SERVER_INSTANCE), points, MAX_TRANSFORM_POINTS,
                                          "debug geometry points");
    // The result array is pushed first, and each vector pushed after it is then appended to it.
    // The push and the append must stay paired, and the output keeps the order of the input
    // points.
    Scr_PushNewArray(SERVER_INSTANCE);
    for (int i = 0; i < count; i++)
    {
        const float *p = points[i];
        const float out[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[3],
                              m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[7],
                              m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[11]};
        PushVector(out);
        Scr_AppendArrayValue(SERVER_INSTANCE);
    }
}

void GScr_CollisionTestPointsInSphere()
{
    const uint32_t array = ArgArray(0, "Parameter '%s' must be an array");
    if (ArgKind(1) != VAR_VECTOR)
    {
        Scr_RaiseArgError(1,
                          Com_FormatTemp("Parameter '%s' must be a vector (3D point origin)", Scr_TypeName(ArgKind(1))),
                          SERVER_INSTANCE);
        return;
    }
    // The type is compared strictly, so a whole-number radius such as 100 is refused and the
    // script has to pass a float.
    if (ArgKind(2) != VAR_FLOAT)
    {
        Scr_RaiseArgError(
            2,
            Com_FormatTemp("Parameter '%s' must be a floating point value (sphere radius)", Scr_TypeName(ArgKind(2))),
            SERVER_INSTANCE);
        return;
    }
    float points[MAX_SPHERE_TEST_POINTS][3];
    const int count = Scr_ReadVectorArray(0, array, points, MAX_SPHERE_TEST_POINTS, "spawn points");
    float centre[3];
    ArgVector(1, centre);
    const float radius = ArgFloat(2);
    // Comparing squared distances with the squared radius avoids a square root for each point.
    const float radiusSquared = radius * radius;
    Scr_PushNewArray(SERVER_INSTANCE);
    for (int i = 0; i < count; i++)
    {
        const float distanceSquared = Math_DistanceSquaredVec3(points[i], centre);
        // Each result packs two answers into a vector: x is 1 inside the sphere and 0 outside, y
        // is the squared distance. With radius 5, a point 3 away gives (1, 9, 0), and one exactly
        // 5 away counts as outside and gives (0, 25, 0).
        const float result[3] = {distanceSquared < radiusSquared ? 1.0f : 0.0f, distanceSquared, 0.0f};
        PushVector(result);
        Scr_AppendArrayValue(SERVER_INSTANCE);
    }
}

// --- Strings and arrays --------------------------------------------------------------------------

void GScr_IsSubStr()
{
    const char *text = Scr_ArgString(0, SERVER_INSTANCE);
    const char *part = Scr_ArgString(1, SERVER_INSTANCE);
    // Letter case matters, and an empty second argument is found in any text.
    Scr_PushBool(std::strstr(text, part) != nullptr, SERVER_INSTANCE);
}

void GScr_GetSubStr()
{
    // The source text is measured first and copied from later, with other arguments read in
    // between, so the string is held for the whole function.
    const HeldStringArg source(0);
    const int start = Scr_ArgInt(1, SERVER_INSTANCE);
    const int length = static_cast<int>(std::strlen(source.Text()));
    int end = length;
    if (Scr_ArgCount(SERVER_INSTANCE) > 2)
        end = std::min(Scr_ArgInt(2, SERVER_INSTANCE), length);
    // A start before the string reads from its first character.
    const int first = std::max(start, 0);
    std::string piece;
    // A start at or past the end, or a negative end, skips the copy and pushes an empty string
    // without an error.
    if (first < end)
    {
        // One byte of the limit is kept for the terminator, so 1023 characters are the longest
        // piece allowed.
        if (end - first > SCRIPT_TEXT_BUFFER - 1)
        {
            Scr_RaiseError("string too long", SERVER_INSTANCE);
            return;
        }
        piece.assign(source.Text() + first, static_cast<size_t>(end - first));
    }
    Scr_PushString(piece.c_str(), SERVER_INSTANCE);
}

void GScr_ToLower()
{
    const HeldStringArg source(0);
    // The lowering works in place, so it is done on a private copy; the held script string may be
    // shared and must not change.
    std::string lower = source.Text();
    if (lower.size() >= static_cast<size_t>(SCRIPT_TEXT_BUFFER))
    {
        Scr_RaiseError("string too long", SERVER_INSTANCE);
        return;
    }
    I_LowerCase(lower.data());
    Scr_PushString(lower.c_str(), SERVER_INSTANCE);
}

void GScr_StrTok()
{
    const HeldStringArg source(0);
    const HeldStringArg delimiters(1);
    Scr_PushNewArray(SERVER_INSTANCE);
    std::string piece;
    // Empty pieces are dropped, so delimiters in a row, at the start or at the end add nothing:
    // "a,,b," split at "," gives "a" and "b".
    const auto appendPiece = [&piece]() {
        if (piece.empty())
            return;
        Scr_PushString(piece.c_str(), SERVER_INSTANCE);
        Scr_AppendArrayValue(SERVER_INSTANCE);
        piece.clear();
    };
    for (const char *c = source.Text(); *c; c++)
    {
        // The second argument is a set of single characters, each of which cuts, and not one long
        // separator. If it is empty nothing cuts, and the whole text comes back as one piece.
        if (std::strchr(delimiters.Text(), *c))
        {
            appendPiece();
            continue;
        }
        piece += *c;
        // The length is tested after each added character, so an overlong piece is refused as soon
        // as it reaches 1024. The limit is per piece; the whole text may be longer.
        if (piece.size() >= static_cast<size_t>(SCRIPT_TEXT_BUFFER))
        {
            Scr_RaiseError("string too long", SERVER_INSTANCE);
            return;
        }
    }
    // The last piece has no delimiter after it, so it has to be added once the loop ends.
    appendPiece();
}

void GScr_GetArrayKeys()
{
    const uint32_t array = ArgArray(0, "Parameter (%s) must be an array");
    Scr_PushArrayKeys(array, SERVER_INSTANCE);
}

void GScr_QsortScoredSpawnpointsAscending()
{
    const uint32_t array = ArgArray(0, "Parameter '%s' must be an array");
    float points[MAX_SCORED_SPAWN_POINTS][3];
    const int count = Scr_ReadVectorArray(0, array, points, MAX_SCORED_SPAWN_POINTS, "scored spawn points");
    int order[MAX_SCORED_SPAWN_POINTS];
    for (int i = 0; i < count; i++)
        order[i] = i;
    // The score is the y component, the same place where GScr_CollisionTestPointsInSphere puts the
    // squared distance. Only indices are moved: scores 9, 1, 4 give the order 1, 2, 0. Points with
    // equal scores may come out in either order.
    std::sort(order, order + count, [&points](int a, int b) { return points[a][1] < points[b][1]; });
    // The sorted points go into a new array, and the script's own array keeps its order.
    Scr_PushNewArray(SERVER_INSTANCE);
    for (int i = 0; i < count; i++)
    {
        PushVector(points[order[i]]);
        Scr_AppendArrayValue(SERVER_INSTANCE);
    }
}
