// Build identity.
#include "universal/com_build.h"

#include "universal/com_string.h"

namespace
{
constexpr const char *VERSION_MAJOR = "1";
constexpr const char *VERSION_MINOR = "7";
constexpr int BUILD_NUMBER = 1144;
constexpr const char *CHANGE_LIST = "241023";
// Same value as CHANGE_LIST in number form; the two are separate constants, so change them
// together.
constexpr int CHANGE_LIST_NUMBER = 241023;
constexpr const char *BUILD_TAG = "BUILD";
constexpr const char *BUILD_DATE = "Wed Feb 11 12:46:58 2009";

// Static storage keeps the returned pointer valid after the call; a caller that needs both texts
// must copy the first.
char com_buildText[128];
}  // namespace

int Com_BuildNumber() { return BUILD_NUMBER; }

const char *Com_ChangeListText() { return CHANGE_LIST; }

int Com_ChangeListNumber() { return CHANGE_LIST_NUMBER; }

const char *Com_BuildTag() { return BUILD_TAG; }

const char *Com_ProductName() { return "Ironmarch Multiplayer"; }

const char *Com_ShortProductName() { return "QEL_KyK MP"; }

const char *Com_BuildVersionString()
{
    // The text begins 1.7.1144 CL(241023) BUILD and ends with the date: 50 characters, which fit
    // the buffer with their terminator.
    Com_FormatBuffer(com_buildText, sizeof(com_buildText), "%s.%s.%d CL(%s) %s %s", VERSION_MAJOR, VERSION_MINOR,
                     BUILD_NUMBER, CHANGE_LIST, BUILD_TAG, BUILD_DATE);
    return com_buildText;
}

const char *Com_LogBuildString()
{
    Com_FormatBuffer(com_buildText, sizeof(com_buildText), "%d %s %s CL(%s)", BUILD_NUMBER, BUILD_TAG, CHANGE_LIST,
                     BUILD_DATE);
    return com_buildText;
}
