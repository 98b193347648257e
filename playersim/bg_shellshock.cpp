// Shellshock files and the 16 shellshock records built from the shock
// variables.
#include "playersim/bg_local.h"

#include "filesystem/filesystem.h"
#include "filesystem/fs_text.h"
#include "universal/com_compiledout.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

#include <cmath>
#include <cstring>

namespace
{
// Moves shellshock settings between three places: text files under shock/, the bg_shock variables,
// and a fixed array of parameter records. Loading hands a file's text and a fixed list of names to
// the variable system, saving dumps the same list to a file, and a separate parse copies the
// variables' current values into the record the caller passes. Loading fills no record by itself;
// a parse has to follow for a record to take new values. Load and save share one path check, which
// runs before they touch a file.
ShellshockParams bg_shellshockParams[SHELLSHOCK_COUNT];

constexpr int SHOCK_NAME_MAX = 63;
// The longest accepted name gives 6 + 63 + 6 = 75 characters with the folder and the extension,
// which leaves room for the terminator.
constexpr int SHOCK_PATH_SIZE = 128;
constexpr int SHOCK_SAVE_BUFFER_SIZE = 65536;

// Load and save both pass this list, so a variable missing here is neither read from a shock file
// nor written to one, even if the parse below uses it.
const char *const bg_shockDvarNames[] = {
    "bg_shock_screenType",
    "bg_shock_screenBlurBlendTime",
    "bg_shock_screenBlurBlendFadeTime",
    "bg_shock_screenFlashWhiteFadeTime",
    "bg_shock_screenFlashShotFadeTime",
    "bg_shock_viewKickPeriod",
    "bg_shock_viewKickRadius",
    "bg_shock_viewKickFadeTime",
    "bg_shock_soundLoop",
    "bg_shock_soundLoopSilent",
    "bg_shock_soundEnd",
    "bg_shock_soundEndAbort",
    "bg_shock_sound",
    "bg_shock_soundFadeInTime",
    "bg_shock_soundFadeOutTime",
    "bg_shock_soundLoopFadeTime",
    "bg_shock_soundLoopEndDelay",
    "bg_shock_soundRoomType",
    "bg_shock_soundDryLevel",
    "bg_shock_soundWetLevel",
    "bg_shock_soundModEndDelay",
    "bg_shock_lookControl",
    "bg_shock_lookControl_maxpitchspeed",
    "bg_shock_lookControl_maxyawspeed",
    "bg_shock_lookControl_mousesensitivityscale",
    "bg_shock_lookControl_fadeTime",
    "bg_shock_movement",
};
constexpr int SHOCK_DVAR_COUNT = ARRAY_COUNT(bg_shockDvarNames);
static_assert(SHOCK_DVAR_COUNT == 27);

// Seconds to whole milliseconds, halves up.
int32_t BG_SecondsToMsec(const DvarRecord *dvar)
{
    // Floor keeps the rounding direction the same below zero, where a plain cast would cut towards
    // zero: 1.2344 gives 1234 and -1.0006 gives -1001.
    return static_cast<int32_t>(std::floor(dvar->current.value * 1000.0f + 0.5f));
}

// Copies at most 64 characters; a 64-character text is not terminated.
void BG_CopyShockText(char (&destination)[64], const DvarRecord *dvar)
{
    const size_t length = std::strlen(dvar->current.string);
    const size_t copied = length < sizeof(destination) ? length : sizeof(destination);
    // Clearing the whole field first leaves no tail of a longer earlier text behind a shorter new
    // one.
    std::memset(destination, 0, sizeof(destination));
    std::memcpy(destination, dvar->current.string, copied);
}

// A shock name may not climb out of the shock folder or name a drive or an
// absolute path.
bool BG_IsSafeShockName(const char *name)
{
    if (name[0] == '/' || name[0] == '\\')
        return false;
    // The test for two dots is a plain substring match, so "a..b" is refused as well. A forward
    // slash inside the name passes: "a/b" leads to shock/a/b.shock.
    return !std::strstr(name, "..") && !std::strchr(name, ':') && !std::strchr(name, '\\');
}

// The shock file's path, or false (with the error printed) when the name is
// unsafe or the path would not fit.
bool BG_ShockPath(const char *name, char (&path)[SHOCK_PATH_SIZE])
{
    // The null test must come first, because the name check reads the first character at once.
    if (!name || !BG_IsSafeShockName(name))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PLAYERWEAP, "invalid shellshock name '%s'\n", name ? name : "");
        return false;
    }
    if (static_cast<int>(std::strlen(name)) > SHOCK_NAME_MAX ||
        Com_FormatBuffer(path, sizeof(path), "shock/%s.shock", name) >= SHOCK_PATH_SIZE)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PLAYERWEAP, "filename too long: 'shock/%s.shock'\n", name);
        return false;
    }
    return true;
}
}  // namespace

ShellshockParams *BG_ShellshockRecord(int index)
{
    // An index outside the array falls back to record 0, so the result is never null, but a caller
    // that writes through it then changes record 0.
    if (index < 0 || index >= SHELLSHOCK_COUNT)
        index = 0;
    return &bg_shellshockParams[index];
}

void BG_ParseShellshockParams(ShellshockParams *params)
{
    params->screenBlurFadeTime = BG_SecondsToMsec(bg_shock_screenBlurBlendFadeTime);
    params->screenBlurBlendTime = BG_SecondsToMsec(bg_shock_screenBlurBlendTime);
    params->screenFlashWhiteFadeTime = BG_SecondsToMsec(bg_shock_screenFlashWhiteFadeTime);
    params->screenFlashShotFadeTime = BG_SecondsToMsec(bg_shock_screenFlashShotFadeTime);
    params->screenType = bg_shock_screenType->current.integer;
    params->screenFixedTime = 3000;
    const float period = bg_shock_viewKickPeriod->current.value;
    // The rate is the period's inverse per millisecond: 0.5 seconds gives 0.002. Periods of a
    // millisecond or less, zero and negatives included, give 1, which is also the formula's value
    // at 0.001, so there is no jump and no division by zero.
    params->viewKickRate = period <= 0.001f ? 1.0f : 0.001f / period;
    params->viewKickRadius = bg_shock_viewKickRadius->current.value;
    params->soundEnabled = bg_shock_sound->current.enabled;
    BG_CopyShockText(params->soundLoop, bg_shock_soundLoop);
    BG_CopyShockText(params->soundLoopSilent, bg_shock_soundLoopSilent);
    BG_CopyShockText(params->soundEnd, bg_shock_soundEnd);
    BG_CopyShockText(params->soundEndAbort, bg_shock_soundEndAbort);
    params->soundFadeInTime = BG_SecondsToMsec(bg_shock_soundFadeInTime);
    params->soundFadeOutTime = BG_SecondsToMsec(bg_shock_soundFadeOutTime);
    params->soundDryLevel = bg_shock_soundDryLevel->current.value;
    params->soundWetLevel = bg_shock_soundWetLevel->current.value;
    BG_CopyShockText(params->soundRoomType, bg_shock_soundRoomType);
    // The server has no client sound channels: no channel volume is written.
    params->soundModEndDelay = BG_SecondsToMsec(bg_shock_soundModEndDelay);
    params->soundLoopFadeTime = BG_SecondsToMsec(bg_shock_soundLoopFadeTime);
    params->soundLoopEndDelay = BG_SecondsToMsec(bg_shock_soundLoopEndDelay);
    params->lookControl = bg_shock_lookControl->current.enabled;
    params->lookControlFadeTime = BG_SecondsToMsec(bg_shock_lookControl_fadeTime);
    params->lookControlMouseScale = bg_shock_lookControl_mousesensitivityscale->current.value;
    params->lookControlMaxPitchSpeed = bg_shock_lookControl_maxpitchspeed->current.value;
    params->lookControlMaxYawSpeed = bg_shock_lookControl_maxyawspeed->current.value;
    params->movement = bg_shock_movement->current.enabled;
}

int BG_LoadShellshockFile(const char *name)
{
    char path[SHOCK_PATH_SIZE];
    if (!BG_ShockPath(name, path))
        return 0;
    const char *text = Com_LoadRawTextFile(path);
    if (!text)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_PLAYERWEAP, "couldn't open '%s'.\n", path);
        // The path is overwritten with the default's name so that the comparison below is given
        // the name of the file whose text it reads.
        I_CopyBounded(path, "shock/default.shock", sizeof(path));
        text = Com_LoadRawTextFile(path);
        if (!text)
        {
            Com_PrintErrorToChannel(
                CON_CHANNEL_PLAYERWEAP,
                "couldn't open 'shock/default.shock'. This is a default shock file that you should have.\n");
            return 0;
        }
    }
    // The server has no client sound channels, so the list holds the shock
    // variables only.
    bool optional[SHOCK_DVAR_COUNT] = {};
    // No entry is marked optional. The result is kept in a local because the text is released
    // before the return.
    const int result = Dvar_CompareWithFile(bg_shockDvarNames, optional, SHOCK_DVAR_COUNT, text, path);
    Com_UnloadRawTextFile(text);
    return result;
}

int BG_SaveShellshockFile(const char *name)
{
    char path[SHOCK_PATH_SIZE];
    if (!BG_ShockPath(name, path))
        return 0;
    char *buffer = new char[SHOCK_SAVE_BUFFER_SIZE];
    int result = 0;
    // The values are dumped before the file is opened, so a failed dump leaves a file already on
    // disk untouched.
    if (Dvar_DumpValuesToBuffer(bg_shockDvarNames, SHOCK_DVAR_COUNT, buffer, SHOCK_SAVE_BUFFER_SIZE))
    {
        FileHandle file;
        if (FSH_FOpenFile(path, &file, 1) >= 0)
        {
            FS_WriteBuffer(buffer, static_cast<int>(std::strlen(buffer)), file);
            FS_CloseHandle(file);
            result = 1;
        }
    }
    // Each path after the allocation comes through here, whether the dump, the open or neither
    // failed.
    delete[] buffer;
    return result;
}

void BG_RegisterShockVolumeDvars()
{
    // One volume per client sound channel; the server has none, so the loop
    // normally declares nothing.
    static char names[64][64];
    // The count is capped at the 64 rows of the name table, since the loop writes one row per
    // channel.
    const int count = BG_ClientChannelCount() < 64 ? BG_ClientChannelCount() : 64;
    for (int i = 0; i < count; i++)
    {
        Com_FormatBuffer(names[i], sizeof(names[i]), "bg_shock_volume_%s", BG_ClientChannelName());
        Dvar_DeclareFloat(names[i], 0.5f, 0.0f, 1.0f, 0x80, "");
    }
}
