// The bottom of the file system: wrappers over the C library's buffered
// streams, and the helpers that turn a base folder, a game folder and a
// relative name into an operating-system path.  Seek origins use the
// engine's numbering everywhere (FS_SEEK_*).
#pragma once

#include "universal/base.h"

#include <cstdio>

constexpr int FS_SEEK_CUR = 0;
constexpr int FS_SEEK_END = 1;
constexpr int FS_SEEK_SET = 2;

constexpr int FS_OS_PATH_SIZE = 256;  // 255 characters and the terminator

FILE *Sys_FileOpenAppend(const char *path);
FILE *Sys_FileOpenWriteText(const char *path);
FILE *Sys_FileOpenWrite(const char *path);
FILE *Sys_FileOpenReadText(const char *path);
FILE *Sys_FileOpenRead(const char *path);
FILE *Sys_FileOpenReadWrite(const char *path);
FILE *Sys_FileOpenCreateReadWrite(const char *path);
int Sys_FileRead(void *buffer, int length, FILE *file);
int Sys_FileWrite(const void *buffer, int length, FILE *file);
// Origins 0 current, 1 end, 2 start; any other origin moves nothing and
// returns 0.
int Sys_FileSeek(FILE *file, int offset, int origin);
int Sys_FileTell(FILE *file);
// The length; the position is unchanged afterwards.
int Sys_FileLength(FILE *file);
void Sys_FileClose(FILE *file);

// base + '/' + game folder + '/' + name into out (256 bytes), runs of slashes
// collapsed.  An empty or null game folder means the current game folder.  A
// path that would exceed 255 characters is fatal, or the empty text when
// quiet is non-zero.
void FS_BuildOSPath(const char *base, const char *gameFolder, const char *relativeName, char *out, int quiet);
void FS_BuildOSPathChecked(const char *base, const char *gameFolder, const char *relativeName, char *out);
// Creates every parent folder of an OS path; 1 when the path is refused
// (it holds ".." or "::"), else 0.
int FS_MakeParentDirs(const char *osPath);
bool FS_OSPathExists(const char *osPath);
int FS_RemoveOSPath(const char *osPath);
// Writes the bytes to a temporary file beside the path, flushes it to the
// disk and renames it over the path, so that the old file stays whole until
// the new one is; false (with an error, the old file untouched) on failure.
bool FS_ReplaceOSFile(const char *osPath, const void *data, int length);
// Copies a regular file through FS_ReplaceOSFile; false (with an error,
// the destination untouched) when the source is no readable file or the
// destination cannot be written.
bool FS_CopyFile(const char *fromOSPath, const char *toOSPath);
bool FS_FileCompare(const char *osPath1, const char *osPath2);
void FS_NormalizeSlashes(char *text);
void FS_CollapseSlashes(char *text);
// Letters a-z folded to upper case, '\\' and ':' taken as '/'.
int FS_PathCompare(const char *a, const char *b);
// 0 when equal under the same folding, else -1.
int FS_FilenameCompare(const char *a, const char *b);
void FS_FormatBspPath(char *out, int size, const char *mapName);
const char *FS_MapNameFromPath(const char *path);
const char *FS_ShiftString(const char *text, int shift);
const char *FS_FindShifted(const char *text, const char *pattern, int shift);
// True when the path contains ".." or "::" (a path that could climb out of
// its folder); prints the refusal warning when it does.
bool FS_RefuseRelativePath(const char *osPath);
