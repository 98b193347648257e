// The common start-up: the command line split into start-up lines, every
// subsystem brought up in its fixed order, the configuration files, the
// common zones, and then every start-up line run as a command.
#pragma once

#include "universal/base.h"

struct DvarRecord;

constexpr int COM_MAX_STARTUP_LINES = 32;

// The common dvars, declared by Com_DeclareCommonDvars.
extern const DvarRecord *com_dedicated;
// The value names of "dedicated", ending with a null entry.
extern const char *const com_dedicatedNames[];
extern const DvarRecord *com_useFastFile;
extern const DvarRecord *com_smpAllowed;
extern const DvarRecord *com_developer;
extern const DvarRecord *com_developerScript;
extern const DvarRecord *com_logfile;
extern const DvarRecord *com_timescale;
extern const DvarRecord *com_timescaleCheat;  // "timescale"
extern const DvarRecord *com_fixedtime;
extern const DvarRecord *com_svRunning;
extern const DvarRecord *com_doubleSidedRaycasts;  // "doublesided_raycasts"
extern const DvarRecord *com_svPaused;
extern const DvarRecord *com_clPaused;
extern const DvarRecord *com_testForDpadItem;        // "g_testForDpadItem"
extern const DvarRecord *com_rifleGrenadeSwitchFix;  // "rifleGrenadeSwitchFix"
extern const DvarRecord *com_filterOutput;
extern const DvarRecord *com_animCheck;
extern const DvarRecord *com_logAppend;
// "dynEnt_explodeMaxEnts": the most dynamic entities one explosion wakes.
extern const DvarRecord *com_dynEntExplodeMaxEnts;

void Com_Startup(char *commandLine);
void Com_StartSubsystems(char *commandLine);
// Loads the start-up zones in their order (the mod zone when one exists).
void Com_LoadStartupZones();
void Com_SplitCommandLine(char *text);
int Com_StartupLineCount();
const char *Com_StartupLine(int index);
void Com_ApplyStartupSets(const char *name);
bool Com_CheckStartupSafeMode();
void Com_ExecStartupConfigs(int commandBuffer, const char *configPath);
void Com_ForceSafeMode();
void Com_DeclareCommonDvars();
void Com_ToggleLoadingDefaults(int commandBuffer);
void Com_ApplyScriptDeveloperSettings();
bool Com_StartupComplete();

void Com_Crash_f();
void Com_Freeze_f();
void Com_Assert_f();

// True when data comes from zone files ("useFastFile").
bool Com_UsingFastFiles();
