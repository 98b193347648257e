// Operating-system services: the numbered recursive locks, the millisecond
// clocks, the standard folders, directory listing and directory helpers, the
// user name, the system dvars and a few leaf helpers.
#pragma once

#include "universal/base.h"

struct NetEndpoint;
struct sockaddr;

// The numbered locks.  Numbers not named here are created and never taken.
enum CriticalSection : int32_t
{
    CRITSECT_FX_HANDLES = 0,        // the effect handle table
    CRITSECT_PRINT = 2,             // the console log
    CRITSECT_ERROR = 4,             // the error state
    CRITSECT_FX_ALLOC = 8,          // effect pool allocation
    CRITSECT_PRINT_REDIRECT = 10,   // the print redirect buffer
    CRITSECT_MISSING_ASSET = 16,    // the missing-asset log
    CRITSECT_PHYSICS = 17,          // physics world access
    CRITSECT_PHYSICS_OBJECTS = 18,  // physics object creation and run
    CRITSECT_DESTRUCTIBLE_AA = 19,  // the destructible auto-activation callback
    CRITSECT_ONLINE = 20,           // the online-service glue
    CRITSECT_IK = 25,               // inverse kinematics
    CRITSECT_PHYSICS_ALLOC = 26,    // the physics library's allocation hook
    CRITSECT_FLAME = 28,            // flame pools and emitters: 28 + n, one lock each
    CRITSECT_FLAME_LAST = 36,
    CRITSECT_CBUF = 39,    // the two command buffers
    CRITSECT_CURVES = 40,  // curve slots
    CRITSECT_COUNT = 44,
};
constexpr int CRITSECT_FLAME_COUNT = CRITSECT_FLAME_LAST - CRITSECT_FLAME + 1;

// Creates the 44 recursive mutexes; runs first at process start.
void Sys_InitLocks();
// No range check: callers pass the numbers above.
void Sys_AcquireLock(int number);
void Sys_ReleaseLock(int number);

// Milliseconds since the first call (the first call returns 0..999); wraps in
// 32 bits.
int32_t Sys_ElapsedMilliseconds();
// Replaces the clock that Sys_ElapsedMilliseconds reads (tests); null
// restores the real clock.
void Sys_SetTimeSource(int (*source)());
// Wall-clock milliseconds, truncated to 32 bits.
int32_t Sys_AbsoluteMilliseconds();
// Sys_ElapsedMilliseconds and the wall clock in microseconds
// from one reading of the clock; with a time source set the milliseconds are
// the source's.
int32_t Sys_ElapsedMillisecondsAndWall(int64_t *wallMicroseconds);

// The real user's login name, or "player".
const char *Sys_UserName();
// The command "in_restart" and the dvars "arch" and "username".
void Sys_DeclareSystemDvars();

constexpr int SYS_PATH_SIZE = 256;  // 255 characters and the terminator

void Sys_SetHomePathOverride(const char *path);
void Sys_SetInstallDirectory(const char *path);
void Sys_SetCdPath(const char *path);
const char *Sys_CdPath();
// HOME followed by "/.zerura", made (mode 0700) on first use; "" without HOME.
const char *Sys_DefaultHomePath();
const char *Sys_CurrentDirectory();
const char *Sys_InstallDirectory();

// mkdir with mode 0777 (less the umask); the C library's result.
int Sys_CreateDirectory(const char *path);
bool Sys_DirectoryHasEntries(const char *path);
// Deletes a folder and everything below it; always returns 1.
int Sys_RemoveDirectoryTree(const char *path);
// Modification time in seconds, or -1.
int32_t Sys_FileModificationTime(const char *path);
void Sys_AddFileMode(const char *path, int bits);

constexpr int SYS_MAX_LISTED_FILES = 8191;

struct HunkUserArena;

// Lists a folder: names with the extension (ignoring case; "/" lists
// sub-folders), or, with a filter, every name below the folder that passes it.
// Returns a null-terminated list freed with Hunk_DestroyOwningArena, or null
// (count 0) when nothing was found.
char **Sys_ListFiles(const char *folder, const char *extension, const char *filter, int *countOut, bool wantFolders);
void Sys_ListFilesRecursive(HunkUserArena *arena, const char *base, const char *subfolder, const char *filter,
                            char **names, int *count);
// Frees a list of Sys_ListFiles (null does nothing).
void Hunk_DestroyOwningArena(char **list);

bool Sys_IsLANAddress(const NetEndpoint *endpoint);
// Whether the processor and the system run 256-bit integer vector code
// (AVX2).  The hottest compares have a wide form for such processors and an
// SSE2 one for the rest, with the same results; each keeps its choice in a
// flag of its own, set from this once.
bool Sys_HasAvx2();
void Sys_SockaddrToEndpoint(const sockaddr *address, NetEndpoint *endpoint);

// 22 (invalid argument) for a null pointer or too small a destination, else
// copies and returns 0.
int Com_CopyBytesChecked(void *destination, int destinationSize, const void *source, int count);
// Lowers text in place; returns the address of its terminator (null for null).
char *Sys_StringToLower(char *text);
void Math_RoundVec3(float vector[3]);

int Sys_SeekFileHandle(int handle, int offset, int origin);
int Sys_ReadFileHandleItems(void *buffer, int size, int count, int handle);
