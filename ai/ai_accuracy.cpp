// Weapon accuracy graphs for AI shooters: short text files of (x, y) knots,
// one for AI shooting at AI and one for AI shooting at players, read while a
// weapon file is loaded and attached to its definition.
#include "ai/ai.h"
#include "ai/ai_local.h"

#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int ACCURACY_CHANNEL = 15;
// The tag is compared as 14 raw bytes with no terminator, so the text to parse starts at byte 14
// of the file.
constexpr int ACCURACY_MAGIC_LENGTH = 14;
constexpr int ACCURACY_TEXT_MAX = 8191;
constexpr int ACCURACY_KNOT_MAX = 15;
constexpr size_t ACCURACY_NAME_MAX = 63;

// Indexed by graph number, so the order must match the names array in AI_LoadWeaponAccuracyFile
// and the per-graph arrays in WeaponDef.
const char *const accuracyFolders[2] = {"aivsai", "aivsplayer"};

// A graph name comes from a weapon file: it must stay a plain name below its
// folder.
bool IsSafeGraphName(const char *name)
{
    // The longest prefix, "accuracy/aivsplayer/", has 20 characters; with 63 more an accepted name
    // needs 84 bytes and fits the 128-byte path uncut.
    if (std::strlen(name) > ACCURACY_NAME_MAX)
        return false;
    if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':'))
        return false;
    // Two dots are refused anywhere, so "a..b" fails as well, while a subfolder such as
    // "rifles/long" passes.
    return !std::strstr(name, "..");
}

bool IsKnotEnd(const char *token) { return !token[0] || !std::strcmp(token, "}"); }

// Parses into a local array and writes to weapDef after the last check, so a refused graph leaves
// the definition as it was. Once the file is open, each way out closes it.
bool LoadAccuracyGraph(WeaponDef *weapDef, int graph, const char *name)
{
    char path[128];
    std::snprintf(path, sizeof(path), "accuracy/%s/%s", accuracyFolders[graph], name);
    // The path is built before this check so that the warning can show it; a refused name is never
    // opened.
    if (!IsSafeGraphName(name))
    {
        Com_PrintWarningToChannel(ACCURACY_CHANNEL, "WARNING: Could not load ai weapon accuracy file '%s'\n", path);
        return false;
    }
    FileHandle file;
    const int fileLength = FS_FOpenFileRead(path, &file, 0);
    if (fileLength < 0)
    {
        Com_PrintWarningToChannel(ACCURACY_CHANNEL, "WARNING: Could not load ai weapon accuracy file '%s'\n", path);
        return false;
    }
    char magic[ACCURACY_MAGIC_LENGTH];
    if (FS_Read(magic, ACCURACY_MAGIC_LENGTH, file) != ACCURACY_MAGIC_LENGTH ||
        std::memcmp(magic, "WEAPONACCUFILE", ACCURACY_MAGIC_LENGTH) != 0)
    {
        Com_PrintWarningToChannel(ACCURACY_CHANNEL,
                                  "WARNING: \"%s\" does not appear to be an ai weapon accuracy file\n", path);
        FS_CloseHandle(file);
        return false;
    }
    // The file length includes the tag. A file holding nothing but the tag gives 0 here, leaves
    // the buffer empty and is refused below for want of knots.
    const int textLength = fileLength - ACCURACY_MAGIC_LENGTH;
    if (textLength > ACCURACY_TEXT_MAX)
    {
        Com_PrintWarningToChannel(ACCURACY_CHANNEL,
                                  "WARNING: \"%s\" Is too long of an ai weapon accuracy file to parse\n", path);
        FS_CloseHandle(file);
        return false;
    }
    std::vector<char> text(ACCURACY_TEXT_MAX + 1, 0);
    if (textLength > 0)
    {
        const int got = FS_Read(text.data(), textLength, file);
        // Ends the text at what was really read; a failed read leaves an empty string.
        text[got > 0 ? got : 0] = 0;
    }
    FS_CloseHandle(file);

    float knots[ACCURACY_KNOT_MAX][2];
    int knotCount = 0;
    bool tooMany = false;
    Com_BeginParseSession(path);
    const char *cursor = text.data();
    const int declared = Com_ReadIntToken(&cursor);
    for (;;)
    {
        const char *token = Com_ReadToken(&cursor);
        if (IsKnotEnd(token))
            break;
        const float x = static_cast<float>(std::atof(token));
        token = Com_ReadToken(&cursor);
        // An x without a y is dropped and not counted, so it shows up as a mismatch if the
        // declared count includes it.
        if (IsKnotEnd(token))
            break;
        // The count is checked before a sixteenth pair is stored.
        if (knotCount == ACCURACY_KNOT_MAX)
        {
            tooMany = true;
            break;
        }
        knots[knotCount][0] = x;
        knots[knotCount][1] = static_cast<float>(std::atof(token));
        knotCount++;
    }
    // The loop leaves by break in every case, so the session is closed here before any of the
    // checks below can return.
    Com_EndParseSession();

    if (tooMany)
    {
        Com_PrintWarningToChannel(ACCURACY_CHANNEL, "WARNING: \"%s\" has too many graph knots\n", path);
        return false;
    }
    if (declared != knotCount)
    {
        Com_PrintErrorToChannel(ACCURACY_CHANNEL, "ERROR: \"%s\" Error in parsing an ai weapon accuracy file\n", path);
        return false;
    }
    if (!knotCount || knots[knotCount - 1][0] != 1.0f)
    {
        Com_PrintErrorToChannel(ACCURACY_CHANNEL, "ERROR: \"%s\" Range must be 0.0 to 1.0\n", path);
        return false;
    }
    // The knots live on the stack and must be copied to memory that outlasts the call. Three knots
    // take 3 * 8 = 24 bytes.
    auto *copy = static_cast<float(*)[2]>(Hunk_AllocLowAlign(knotCount * static_cast<int>(sizeof(knots[0])), 4));
    std::memcpy(copy, knots, knotCount * sizeof(knots[0]));
    // The current and the original pointer share one array, so a change made through either shows
    // in both.
    weapDef->accuracyGraphKnots[graph] = copy;
    weapDef->originalAccuracyGraphKnots[graph] = copy;
    weapDef->accuracyGraphKnotCount[graph] = knotCount;
    weapDef->originalAccuracyGraphKnotCount[graph] = knotCount;
    return true;
}
}  // namespace

bool AI_LoadWeaponAccuracyFile(WeaponDef *weapDef)
{
    const char *const names[2] = {weapDef->aiVsAiAccuracyGraph, weapDef->aiVsPlayerAccuracyGraph};
    for (int graph = 0; graph < 2; graph++)
    {
        const int type = weapDef->weaponType;
        // A weapon of another type loads nothing and still counts as success.
        if (type != 0 && type != 2 && type != 4)
            continue;
        if (!names[graph] || !names[graph][0])
            continue;
        // Stops at the first bad graph; if the second one fails, the first stays attached.
        if (!LoadAccuracyGraph(weapDef, graph, names[graph]))
            return false;
    }
    return true;
}
