// Operations of other work that the spawn-point script functions call, with
// the behaviour they need until that work exists.
#include "game/g_local.h"

#include "script/script.h"
#include "universal/com_string.h"

#include <cstring>

namespace
{
constexpr int SERVER_INSTANCE = 0;
}

// SEAM(game): the vector-array reader of the maths built-ins.
int Scr_ReadVectorArray(int argIndex, uint32_t array, float (*out)[3], int maxCount, const char *label)
{
    const int count = Scr_ArraySize(SERVER_INSTANCE, array);
    if (count > maxCount)
    {
        Scr_RaiseArgError(
            argIndex, Com_FormatTemp("contents of vector array are too large (must be <= %d) (%s)", maxCount, label),
            SERVER_INSTANCE);
        return 0;
    }
    for (int i = 0; i < count; i++)
    {
        const ScriptValue value =
            Scr_ChildScriptValue(SERVER_INSTANCE, Scr_ArrayElementByIndex(SERVER_INSTANCE, array, i));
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
