// Player profiles: folders "profiles/<name>/" inside the "players" folder,
// each holding a profile's "config_mp.cfg" and statistics files.  The active
// profile's name is the read-only dvar com_playerProfile ("" for none) and,
// across runs, the first token of "profiles/active.txt".
#pragma once

#include "universal/base.h"

struct DvarRecord;

extern const DvarRecord *com_playerProfile;

// Declares the profile dvars, activates the profile that
// "profiles/active.txt" names (when its folder exists) and runs the start-up
// configuration files, with the profile's "config_mp.cfg" when one is active.
void Com_ProfileStartup(int commandBuffer);
bool Com_HasPlayerProfile();
// True when a profile name may name a folder of "players/profiles": not
// empty, no "..", no separator ('/', '\\', ':') and so no absolute path.
bool Com_IsSafeProfileName(const char *name);
// "profiles/<active name>/" followed by the formatted text.  Returns the
// length when the whole text fits, else cuts it and returns size.  Without an
// active profile this is a fatal error: test Com_HasPlayerProfile first.
int Com_BuildProfilePath(char *buf, int size, const char *fmt, ...) ATTR_PRINTF(3, 4);
// The same with the given profile name.
int Com_BuildNamedProfilePath(char *buf, int size, const char *name, const char *fmt, ...) ATTR_PRINTF(4, 5);
// True when a profile folder of that name exists (ignoring case).
bool Com_ProfileExists(const char *name);
// Makes an existing profile active and reloads the configuration with its
// "config_mp.cfg".
void Com_SelectProfile(int commandBuffer, const char *name);
// Creates the profile folder; true when it exists afterwards.
bool Com_CreateProfile(const char *name);
// As Com_CreateProfile, but false when the profile already existed.
bool Com_CreateNewProfile(const char *name);
// Removes an existing profile folder with everything below it; deleting the
// active profile leaves no profile active.
bool Com_DeleteProfile(const char *name);
// Replaces the first occurrence of pattern in a dvar's text; a result longer
// than 255 characters is refused.
void Com_ReplaceInDvarString(const char *dvarName, const char *pattern, const char *replacement);
