// Info strings as peers send them (userinfo, server answers) and as asset
// definition files store them: lookups, the pair walk, edits in the normal and
// the large buffer, and a read into a record through a field table.
// Input: info string, "\n##\n", key, "\n##\n", value.
#include "fuzz/fuzz.h"
#include "universal/info_string.h"

#include <cstddef>
#include <cstring>

namespace
{
struct InfoRecord
{
    char text1024[1024];
    char text64[64];
    char text256[256];
    int32_t number;
    int32_t flag;
    float real;
    int32_t milliseconds;
    char handled[64];
};

void TypeZero(void *destination, const char *value)
{
    std::strncpy(static_cast<char *>(destination), value, 63);
    static_cast<char *>(destination)[63] = 0;
}

bool Custom(void *, const char *value, int, int) { return value[0] != '!'; }

const InfoFieldDef infoFields[] = {
    {"text", offsetof(InfoRecord, text1024), IFT_STRING_1024},
    {"name", offsetof(InfoRecord, text64), IFT_STRING_64},
    {"desc", offsetof(InfoRecord, text256), IFT_STRING_256},
    {"count", offsetof(InfoRecord, number), IFT_INT},
    {"flag", offsetof(InfoRecord, flag), IFT_BOOL},
    {"scale", offsetof(InfoRecord, real), IFT_FLOAT},
    {"time", offsetof(InfoRecord, milliseconds), IFT_MILLISECONDS},
    {"handled", offsetof(InfoRecord, handled), IFT_HANDLER},
    {"fx", 0, IFT_EFFECT},
    {"material", 0, IFT_MATERIAL},
    {"custom", 0, IFT_CUSTOM_FIRST},
};

void CopyBounded(char *out, size_t size, const std::string &text)
{
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

void Run(const uint8_t *data, size_t size)
{
    Fuzz_InitCore();
    std::vector<std::string> parts = Fuzz_SplitParts(data, size);
    parts.resize(3);
    // Texts end at their first NUL, as they do when they come off the wire.
    for (std::string &part : parts)
        part = part.c_str();
    const std::string &info = parts[0];
    const char *key = parts[1].c_str();
    const char *value = parts[2].c_str();

    Fuzz_RunTrapped([&] {
        Info_ValueForKey(info.c_str(), key);

        static char pairKey[MAX_INFO_KEY];
        static char pairValue[MAX_INFO_VALUE];
        const char *cursor = info.c_str();
        for (int guard = 0; *cursor && guard < BIG_INFO_STRING; guard++)
            Info_NextPair(&cursor, pairKey, pairValue);

        static char normal[MAX_INFO_STRING];
        CopyBounded(normal, sizeof(normal), info);
        Info_SetValueForKey(normal, key, value);
        Info_RemoveKey(normal, key);
        Info_SetValueForKey(normal, key, value);

        static char big[BIG_INFO_STRING];
        CopyBounded(big, sizeof(big), info);
        Info_SetValueForKeyLarge(big, key, value);
        Info_RemoveKey_Big(big, key);

        InfoRecord record{};
        Info_ReadFields(&record, infoFields, sizeof(infoFields) / sizeof(infoFields[0]), normal, IFT_CUSTOM_FIRST + 1,
                        Custom, TypeZero);
    });
}

std::vector<std::string> Seeds()
{
    return {
        Fuzz_JoinParts({"\\name\\player\\rate\\25000\\snaps\\20\\cl_punkbuster\\0", "name", "other"}),
        Fuzz_JoinParts(
            {"\\text\\hello\\name\\n\\desc\\d\\count\\12\\flag\\1\\scale\\0.5\\time\\1.25\\handled\\h\\custom\\x",
             "count", "-3"}),
        Fuzz_JoinParts({"key\\value\\\\empty\\", "", "a;b\"c\\d"}),
    };
}
}  // namespace

FUZZ_TARGET(universal_info, Run, Seeds);
