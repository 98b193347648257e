// The player profile the statistics targets read and write for: the
// command system, the profile "Fuzzer" (its folder below the home folder's
// "players/profiles/") and the statistics commands and dvars, with
// stats_backup as given.
#pragma once

#include "online/online.h"
#include "universal/cmd.h"
#include "universal/com_profile.h"
#include "universal/dvar.h"

inline void FuzzOnline_StartProfile(bool backup)
{
    if (!Cmd_FindCommand("exec"))
        Cmd_Startup();
    com_playerProfile = Dvar_DeclareString("com_playerProfile", "", DVAR_FLAG_READ_ONLY, "Player profile");
    Dvar_AssignFromString(com_playerProfile, "Fuzzer");
    LiveStorage_RegisterCommands();
    Dvar_AssignBoolByName("stats_backup", backup);
}
