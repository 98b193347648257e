// Info strings and the field-table reader of the definition files.
#include "universal/info_string.h"

#include "animation/animation.h"
#include "game/game.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/dvar.h"
#include "universal/sys_thread.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// Two value buffers for the main thread and two shared by the others; the
// selector is flipped by every call, so a result survives one further call.
char info_valueBuffers[2][2][MAX_INFO_VALUE];
// Holds 0 or 1 and starts at 0, so the first call hands out slot 1 of its side.
int info_valueSelector;

char *Info_NextValueBuffer()
{
    info_valueSelector ^= 1;
    // Row 0 belongs to the main thread, row 1 to the rest.
    const int side = Sys_OnMainThread() ? 0 : 1;
    return info_valueBuffers[side][info_valueSelector];
}

// Copies characters up to the next backslash or the end into out (capacity
// bytes); the count reaching capacity is a drop error.  Returns the stopping
// position.
const char *Info_ReadValueForKeyPart(const char *s, char *out, int capacity)
{
    int count = 0;
    while (*s && *s != '\\')
    {
        // The last byte is kept for the terminator: with a capacity of 8,192, 8,191 characters fit
        // and the next one raises the error.
        if (count >= capacity - 1)
            Com_RaiseError(ERR_DROP, "\025Info_ValueForKey: oversize key %d", count + 1);
        out[count++] = *s++;
    }
    out[count] = 0;
    return s;
}

// Walks the string pair by pair, copying each key and value into local buffers, and closes the gap
// in place at the first match. A string without the key is left unchanged.
void Info_RemoveKeyBounded(char *info, const char *key, int capacity, const char *oversizeMessage)
{
    // The copy loops below have no bound of their own and depend on this check having limited the
    // whole string.
    if (std::strlen(info) > static_cast<size_t>(capacity - 1))
        Com_RaiseError(ERR_DROP, "%s", oversizeMessage);
    // A backslash ends a stored key, so a key containing one could never match.
    if (std::strchr(key, '\\'))
        return;

    char *s = info;
    for (;;)
    {
        // Remembers the position before the leading backslash, so that removal takes the separator
        // along with the pair.
        char *start = s;
        if (*s == '\\')
            ++s;
        // The whole string is shorter than capacity, so a key or a value
        // always fits the buffers.
        char pkey[BIG_INFO_STRING];
        char value[BIG_INFO_STRING];
        char *o = pkey;
        while (*s != '\\')
        {
            // The string ended inside a key: a last key without a value is not a pair and is never
            // removed.
            if (!*s)
                return;
            *o++ = *s++;
        }
        *o = 0;
        ++s;
        o = value;
        while (*s != '\\' && *s)
            *o++ = *s++;
        *o = 0;

        if (!std::strcmp(key, pkey))
        {
            // Source and destination overlap, hence memmove; the extra byte carries the
            // terminator. Removing "a" from "\a\1\b\2" moves "\b\2" to the front.
            std::memmove(start, s, std::strlen(s) + 1);
            return;
        }
        if (!*s)
            return;
    }
}

// The normal (1,024-byte) and the big (8,192-byte) form of setting a pair.
void Info_SetValueBounded(char *info, const char *key, const char *value, bool big)
{
    const int capacity = big ? BIG_INFO_STRING : MAX_INFO_STRING;
    // Tested against the same limit as the removal below, so an oversize string is reported here
    // and never reaches the error raised there.
    if (std::strlen(info) > static_cast<size_t>(capacity - 1))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "\025Info_SetValueForKey: oversize infostring");
        return;
    }
    // A null value acts like an empty one: the key is removed and nothing is added.
    if (!value)
        value = "";

    // Backslashes, semicolons and double quotes are left out of the value;
    // only its first capacity - 1 characters are looked at.
    char cleaned[BIG_INFO_STRING];
    int cleanedLength = 0;
    for (int i = 0; i < capacity - 1 && value[i]; ++i)
    {
        const char c = value[i];
        // Dropped characters close up: a;b"c is stored as abc.
        if (c == '\\' || c == ';' || c == '"')
            continue;
        cleaned[cleanedLength++] = c;
    }
    cleaned[cleanedLength] = 0;

    // Keys are refused rather than cleaned. All three key tests come before the removal, so a
    // refused key leaves the string untouched.
    if (std::strchr(key, '\\'))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "\025Can't use keys with a \\\nkey: '%s'\nvalue: '%s'", key, value);
        return;
    }
    if (std::strchr(key, ';'))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "\025Can't use keys with a semicolon\nkey: '%s'\nvalue: '%s'", key,
                           value);
        return;
    }
    if (std::strchr(key, '"'))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "\025Can't use keys with a \"\nkey: '%s'\nvalue: '%s'", key, value);
        return;
    }

    // The old pair goes first, so its length does not count against the new one. If the new pair
    // is refused further down, the key is already gone from the string.
    if (big)
        Info_RemoveKey_Big(info, key);
    else
        Info_RemoveKey(info, key);
    // Also reached when cleaning left nothing, as with the value ";;".
    if (!cleanedLength)
        return;

    // A pair cut to the buffer would store a wrong value: it is refused like
    // one that could not be formatted at all.
    char pair[BIG_INFO_STRING];
    // Key "name" and value "bob" give "\name\bob", a length of 9.
    const int pairLength = Com_FormatBuffer(pair, capacity, "\\%s\\%s", key, cleaned);
    if (pairLength < 1 || pairLength >= capacity)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                           "\025Info buffer length exceeded, not including key/value pair in response\n");
        return;
    }

    const size_t infoLength = std::strlen(info);
    // Measured after the removal. In the normal form, 1,014 characters plus a pair of 9 make 1,023
    // and fit; one more is refused.
    if (infoLength + static_cast<size_t>(pairLength) > static_cast<size_t>(capacity - 1))
    {
        if (big)
            Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                               "\025Big info string length exceeded\nkey: '%s'\nvalue: '%s'\nInfo string:\n%s\n", key,
                               value, info);
        else
            Com_PrintToChannel(CON_CHANNEL_SYSTEM,
                               "\025Info string length exceeded\nkey: '%s'\nvalue: '%s'\nInfo string:\n%s\n", key,
                               value, info);
        return;
    }
    std::memcpy(info + infoLength, pair, static_cast<size_t>(pairLength) + 1);
}

// Writes all size bytes: strncpy fills the rest of a short value with zeros. It does not terminate
// a long one, so the last byte is forced to zero and a 64-byte field keeps at most 63 characters.
void Info_CopyTextField(char *destination, const char *value, size_t size)
{
    std::strncpy(destination, value, size);
    destination[size - 1] = 0;
}

// Fractions of a millisecond are cut off, not rounded: "1.5" gives 1500 and "0.0016" gives 1. Text
// that does not start with a number gives 0.
int32_t Info_SecondsToMilliseconds(const char *value)
{
    // Out-of-range numbers are held at the integer's limits.
    const double milliseconds = std::strtod(value, nullptr) * 1000.0;
    // Only NaN differs from itself. It would pass both limit tests below and reach the cast, which
    // is undefined for it.
    if (milliseconds != milliseconds)
        return 0;
    if (milliseconds <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (milliseconds >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int32_t>(milliseconds);
}
}  // namespace

// Takes its buffer before the null check, so even a call with null arguments advances the
// rotation. Values of pairs that do not match pass through the same buffer, so a failed lookup
// overwrites it too.
const char *Info_ValueForKey(const char *info, const char *key)
{
    char *value = Info_NextValueBuffer();
    if (!info || !key)
        return "";

    const char *s = info;
    // The leading backslash is optional: "a\1" reads like "\a\1".
    if (*s == '\\')
        ++s;
    char pkey[MAX_INFO_KEY];
    for (;;)
    {
        s = Info_ReadValueForKeyPart(s, pkey, MAX_INFO_KEY);
        // The string ended right after a key, or was empty: there is no value to return.
        if (!*s)
            return "";
        ++s;
        s = Info_ReadValueForKeyPart(s, value, MAX_INFO_VALUE);
        if (!I_CompareCaseless(key, pkey))
            return value;
        if (!*s)
            return "";
        ++s;
    }
}

void Info_RemoveKey(char *info, const char *key)
{
    Info_RemoveKeyBounded(info, key, MAX_INFO_STRING, "\025Info_RemoveKey: oversize infostring");
}

void Info_RemoveKey_Big(char *info, const char *key)
{
    Info_RemoveKeyBounded(info, key, BIG_INFO_STRING, "\025Info_RemoveKey_Big: oversize infostring");
}

void Info_SetValueForKey(char *info, const char *key, const char *value)
{
    Info_SetValueBounded(info, key, value, false);
}

void Info_SetValueForKeyLarge(char *info, const char *key, const char *value)
{
    Info_SetValueBounded(info, key, value, true);
}

// Steps through a string one call at a time. At the end both outputs are empty and the cursor
// stays on the terminator.
void Info_NextPair(const char **cursor, char *keyOut, char *valueOut)
{
    const char *s = *cursor;
    if (*s == '\\')
        ++s;
    keyOut[0] = 0;
    valueOut[0] = 0;

    char *o = keyOut;
    while (*s != '\\')
    {
        // A last key without a value is still delivered, with an empty value.
        if (!*s)
        {
            *o = 0;
            *cursor = s;
            return;
        }
        *o++ = *s++;
    }
    *o = 0;
    ++s;

    o = valueOut;
    while (*s != '\\' && *s)
        *o++ = *s++;
    *o = 0;
    *cursor = s;
}

bool Info_ReadFieldsIntoRecord(void *record, const InfoFieldDef *fields, int fieldCount, const char *info,
                               int customLimit, InfoCustomParser customParser, InfoTypeZeroHandler typeZeroHandler)
{
    if (fieldCount == 0)
        return true;
    if (fieldCount < 0)
        return false;

    auto *base = static_cast<uint8_t *>(record);
    // A missing model does not stop the loop: the remaining rows are still read and the failure is
    // reported at the end. A refusing custom parser returns at once, leaving the fields of earlier
    // rows written.
    bool modelMissing = false;
    for (int i = 0; i < fieldCount; ++i)
    {
        const InfoFieldDef &field = fields[i];
        // Rows with a negative type are skipped.
        if (field.type < 0)
            continue;
        // The value sits in a rotating buffer. A handler or parser that does one further lookup
        // can still use it; a second lookup on the same thread overwrites it.
        const char *value = Info_ValueForKey(info, field.name);
        if (!value[0])
            continue;
        uint8_t *destination = base + field.offset;

        switch (field.type)
        {
        case IFT_HANDLER:
            if (typeZeroHandler)
                typeZeroHandler(destination, value);
            break;
        case IFT_STRING_1024:
            Info_CopyTextField(reinterpret_cast<char *>(destination), value, 1024);
            break;
        case IFT_STRING_64:
            Info_CopyTextField(reinterpret_cast<char *>(destination), value, 64);
            break;
        case IFT_STRING_256:
            Info_CopyTextField(reinterpret_cast<char *>(destination), value, 256);
            break;
        case IFT_INT: {
            const int32_t number = static_cast<int32_t>(std::strtol(value, nullptr, 10));
            std::memcpy(destination, &number, sizeof(number));
            break;
        }
        case IFT_BOOL: {
            // Any nonzero number counts as true, "-3" included; a word such as "true" has no
            // digits and gives 0.
            const int32_t flag = std::strtol(value, nullptr, 10) != 0 ? 1 : 0;
            std::memcpy(destination, &flag, sizeof(flag));
            break;
        }
        case IFT_FLOAT: {
            const float number = static_cast<float>(std::strtod(value, nullptr));
            std::memcpy(destination, &number, sizeof(number));
            break;
        }
        case IFT_MILLISECONDS: {
            const int32_t milliseconds = Info_SecondsToMilliseconds(value);
            std::memcpy(destination, &milliseconds, sizeof(milliseconds));
            break;
        }
        case IFT_EFFECT:
        case IFT_MATERIAL:
            break;
        case IFT_MODEL: {
            XModel *model = Model_RegisterWithHunk(value);
            // The pointer is stored even when it is null.
            std::memcpy(destination, &model, sizeof(model));
            if (!model)
                modelMissing = true;
            break;
        }
        case IFT_SOUND:
            // The handle is written only if the dvar exists and is 0; otherwise the field keeps
            // its content.
            if (g_connectpaths && g_connectpaths->current.integer == 0)
            {
                const int32_t handle = Com_NoAssetHandle(value);
                std::memcpy(destination, &handle, sizeof(handle));
            }
            break;
        default:
            // Types 0 to 11 are handled above, so the type is at least 12 here. The limit is
            // exclusive: with customLimit 15, types 12 to 14 go to the parser and 15 raises the
            // error.
            if (customLimit > 0 && field.type < customLimit && customParser)
            {
                // The parser gets the record's start and the offset, not the destination, so it
                // can reach other fields as well.
                if (!customParser(record, value, field.type, field.offset))
                    return false;
                break;
            }
            Com_RaiseError(ERR_DROP, "\025Bad field type %i\n", field.type);
        }
    }
    return !modelMissing;
}

bool Info_ReadFields(void *record, const InfoFieldDef *fields, int fieldCount, const char *info, int customLimit,
                     InfoCustomParser customParser, InfoTypeZeroHandler typeZeroHandler)
{
    return Info_ReadFieldsIntoRecord(record, fields, fieldCount, info, customLimit, customParser, typeZeroHandler);
}
