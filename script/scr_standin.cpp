// STAND-IN(script): stand-in for the script engine until it is built.  The script string list
// keeps interned texts (index 0 means none) so that callers that duplicate
// and release strings through it work; nothing else runs scripts yet.
#include "script/script.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <deque>

namespace
{
struct StandInString
{
    std::string text;
    int refs;
};

std::deque<StandInString> &StringsOf(int instance)
{
    static std::deque<StandInString> lists[2];
    std::deque<StandInString> &list = lists[instance & 1];
    if (list.empty())
        list.push_back({std::string(), 0}); // index 0: no string
    return list;
}
} // namespace

void Com_SetAnimCheck(int, int) {}

void *MT_AllocBlock(int size, const char *, int) { return std::calloc(1, static_cast<size_t>(size)); }

void MT_FreeBlock(void *address, int, int) { std::free(address); }

void Scr_ApplyDeveloperSettings(bool, bool, bool, int) {}

int Scr_FindScriptFunction(int, const char *, const char *) { return 0; }

uint32_t Scr_FindString(const char *text, int instance)
{
    std::deque<StandInString> &list = StringsOf(instance);
    for (uint32_t i = 1; i < list.size(); i++)
        if (list[i].refs > 0 && list[i].text == text)
            return i;
    return 0;
}

void Scr_InitVariablePools(int) {}

void Scr_InitInstanceVM(int) {}

uint32_t Scr_InternStringForUser(int instance, const char *text, int, int)
{
    std::deque<StandInString> &list = StringsOf(instance);
    uint32_t index = Scr_FindString(text, instance);
    if (index)
    {
        list[index].refs++;
        return index;
    }
    for (uint32_t i = 1; i < list.size(); i++)
    {
        if (list[i].refs == 0)
        {
            list[i] = {text, 1};
            return i;
        }
    }
    list.push_back({text, 1});
    return static_cast<uint32_t>(list.size() - 1);
}

void Scr_PushInt(int, int) {}

void Scr_PushStringId(uint32_t, int) {}

// STAND-IN(script): no value stack exists yet.
void Scr_PushFloat(float, int) {}

// STAND-IN(script): see above.
void Scr_AppendArrayValue(int) {}

void Scr_ReleaseThreadHandle(uint32_t, int) {}

void Scr_ShutdownVariables(int) {}

void Scr_StringListInit(int instance) { StringsOf(instance); }

void Scr_StringListReleaseUser(int, int) {}

void Scr_StringListShutdown(int) {}

void Scr_StringRelease(int instance, uint32_t stringIndex)
{
    std::deque<StandInString> &list = StringsOf(instance);
    if (stringIndex == 0 || stringIndex >= list.size() || list[stringIndex].refs <= 0)
        return;
    if (--list[stringIndex].refs == 0)
        list[stringIndex].text.clear();
}

const char *Scr_StringText(uint32_t stringIndex, int instance)
{
    std::deque<StandInString> &list = StringsOf(instance);
    if (stringIndex == 0 || stringIndex >= list.size())
        return nullptr;
    return list[stringIndex].text.c_str();
}

uint32_t Scr_InternString(const char *text, int userBits, int instance)
{
    return Scr_InternStringForUser(instance, text, userBits, 0);
}

// STAND-IN(script): strings of a given byte length, binary records among them; the
// stored text is the bytes before the last one (the terminator).
uint32_t Scr_InternStringOfSize(int instance, const char *bytes, int, int byteLength)
{
    std::deque<StandInString> &list = StringsOf(instance);
    const std::string text(bytes, byteLength > 0 ? static_cast<size_t>(byteLength - 1) : 0);
    for (uint32_t i = 1; i < list.size(); i++)
    {
        if (list[i].refs > 0 && list[i].text == text)
        {
            list[i].refs++;
            return i;
        }
    }
    for (uint32_t i = 1; i < list.size(); i++)
    {
        if (list[i].refs == 0)
        {
            list[i] = {text, 1};
            return i;
        }
    }
    list.push_back({text, 1});
    return static_cast<uint32_t>(list.size() - 1);
}

// STAND-IN(script): the length is not needed to find the string here.
void Scr_StringReleaseSized(int instance, uint32_t stringIndex, int) { Scr_StringRelease(instance, stringIndex); }

// STAND-IN(script): one more reference.
void Scr_StringAddRef(uint32_t stringIndex, int instance)
{
    std::deque<StandInString> &list = StringsOf(instance);
    if (stringIndex != 0 && stringIndex < list.size() && list[stringIndex].refs > 0)
        list[stringIndex].refs++;
}

void Scr_StringAddUser(uint32_t, int, int) {}

void Scr_StringListTransferUser(int, int, int) {}

namespace
{
uint32_t scr_nextObjectId[2];
int32_t scr_levelLoading[2];

void Scr_LowerCopy(const char *text, std::string *out)
{
    out->assign(text);
    for (char &c : *out)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}
} // namespace

uint32_t Scr_NewArray(int instance) { return ++scr_nextObjectId[instance & 1]; }

void Scr_ReleaseObject(int, uint32_t) {}

void Scr_SetLevelLoading(int value, int instance) { scr_levelLoading[instance & 1] = value; }

uint32_t Scr_FindLowercaseString(const char *text, int instance)
{
    std::string lower;
    Scr_LowerCopy(text, &lower);
    return Scr_FindString(lower.c_str(), instance);
}

uint32_t Scr_InternLowercaseStringTagged(const char *text, int, int userBits, int type)
{
    std::string lower;
    Scr_LowerCopy(text, &lower);
    return Scr_InternStringForUser(0, lower.c_str(), userBits, type);
}

void MT_PrintFreeBuckets(int) {}

void Scr_DumpScriptThreads(int) {}
