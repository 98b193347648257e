// Quit and the configuration writers.
#pragma once

// Console command "quit": ends the process in order with status 0.
[[noreturn]] void Com_Quit_f();
// The same ordered shutdown, ending with the given exit status.
[[noreturn]] void Com_QuitWithStatus(int status);
void Com_ShutdownGameSubsystems();
[[noreturn]] void Sys_QuitProcess(int status = 0);

void Com_WriteConfig_f();
void Com_WriteDefaults_f();
// Header, archived dvars and the channel filter, in the "players" folder.
void Com_WritePlayerConfig(const char *name);
// Header and the defaults, in the game folder.
void Com_WriteConfigFile(const char *name);
