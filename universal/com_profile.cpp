// Stand-in for player profiles until they are built: no profile is ever
// active, so start-up runs only the start-up configuration files.
#include "universal/com_profile.h"

#include "universal/com_error.h"
#include "universal/com_startup.h"

void Com_ProfileStartup(int commandBuffer) { Com_ExecStartupConfigs(commandBuffer, nullptr); }

bool Com_HasPlayerProfile() { return false; }

int Com_BuildProfilePath(char *buf, int size, const char *, ...)
{
    if (size > 0)
        buf[0] = 0;
    Com_RaiseError(ERR_FATAL, "Tried to use a player profile before it was set.  This is probably a menu bug.\n");
    return 0;
}
