// Quit and the configuration writers.
#pragma once

// Console command "quit": ends the process in order with status 0.
[[noreturn]] void Com_Quit_f();
void Com_ShutdownGameSubsystems();
[[noreturn]] void Sys_QuitProcess();

void Com_WriteConfig_f();
void Com_WriteDefaults_f();
// Header, archived dvars and the channel filter, in the "players" folder.
void Com_WritePlayerConfig(const char *name);
// Header and the defaults, in the game folder.
void Com_WriteConfigFile(const char *name);
