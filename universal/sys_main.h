// The process on Linux: entry, the system event queue, terminal output and
// the three ways the process ends.
#pragma once

#include "universal/base.h"

enum SysEventType : int32_t
{
    SYS_EVENT_NONE = 0,
    SYS_EVENT_CONSOLE = 3,
};

struct SysEvent
{
    int32_t time;
    int32_t type;
    int32_t value;
    int32_t value2;
    int32_t dataLength;
    void *data;
};
static_assert(sizeof(SysEvent) == 24);

constexpr int SYS_EVENT_RING_SIZE = 256;
// The most standard input keeps of one console line while it waits for the
// line break; the rest of a longer line is dropped.
constexpr int SYS_CONSOLE_LINE_MAX = 16384;

// The process entry: prepares the engine core, starts up and runs the main
// loop forever.
ATTR_NORETURN void Sys_Main(int argc, char **argv);

// Joins argv[1..] with single blanks into a new heap text (empty with no
// arguments).  The text lives until the process ends.
char *Sys_JoinCommandLine(int argc, char **argv);

// Rounding to nearest, every floating-point exception masked and cleared,
// extended x87 precision: the C library's default environment, installed
// before every frame.
void Sys_RestoreDefaultFloatState();

void Sys_PrintVersionBanner(int argc, char **argv);
void Sys_PrintBanner(const char *install);

SysEvent Sys_NextEvent();
void Sys_QueEvent(int time, int type, int value, int value2, int dataLength, void *data);
void Sys_ClearEventQueue();
int Sys_PendingEventCount();
const char *Sys_ConsoleInput();
void Sys_DrainConsoleInput();
// Which descriptor console lines are read from (0, standard input, unless a
// test points it elsewhere); reopening also forgets a pending partial line.
void Sys_SetConsoleInputDescriptor(int fd);
bool Sys_ConsoleInputOpen();
// The network socket that the console poll asks about in the same system
// call (-1: none), and whether the last poll found nothing to read on it.
// The packet pump then need not ask the socket itself a moment later.
void Sys_SetPolledSocket(int fd);
bool Sys_PolledSocketWasQuiet();
// Sys_NextEvent for a caller that does not need the time of "none": the
// next queued event (a console line polled first when none is queued) into
// event, or false with event untouched and the clock not read.
bool Sys_TakeQueuedEvent(SysEvent *event);

void Sys_PrintText(const char *text);
void Sys_PrintWarning(const char *fmt, ...) ATTR_PRINTF(1, 2);
ATTR_NORETURN void Sys_Error(const char *fmt, ...) ATTR_PRINTF(1, 2);
ATTR_NORETURN void Sys_ExitProcess(int status);
ATTR_NORETURN void Sys_OutOfMemory(const char *file, int line);

void Sys_EnableTtyConsole();
void Sys_DisableTtyConsole();
void Sys_SetStdinBlocking(bool blocking);

void *Sys_LoadDll(const char *name, char *pathOut, void **entryOut, int argument);
void Sys_UnloadDll(void *library);
ATTR_NORETURN void Sys_UnableToLoadLibrary();
// Other programs are started with an argument vector (the program's path
// first, a null entry last), never through a shell.  atExit: started once
// the process quits (which it does at once).
constexpr int SYS_PROCESS_MAX_ARGUMENTS = 16;
void Sys_StartProcess(const char *const *arguments, bool atExit);
// Starts the program in a child process; returns the child's id (-1 when
// it could not be started).
int Sys_ForkProcess(const char *const *arguments);
void Sys_OpenURL(const char *url, bool atExit);
void Sys_IgnoreFloatSignal(int signal);
