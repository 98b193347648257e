// Small shared routines: the quit-on-error test, half floats and packed
// vectors for model data, a bounded string hash, memory fill and copy, the
// local time, wildcard file-name filters, the comment stripper, free lists and
// the few sound-alias routines that sit with them.
#pragma once

#include "universal/base.h"

struct SoundAliasList;

// --- Error recovery ---------------------------------------------------------

// True when the dvar "QuitOnError" is set or "r_vc_compile" is 2.  The answer
// is cached while the dvar system is up and the cached value is returned once
// it is down.
bool Com_QuitOnErrorSet();
void Com_UpdateQuitOnError();
// The script interpreter's long-loop warning asks this; always false here.
bool Com_IsLoopCheckForced();
// The script built-in "bbprint": nothing to do on a server.
void Com_BbPrint();

// --- Half floats and packed vectors ---------------------------------------

// A half: bit 15 the sign, then a 5-bit exponent (bias 15) and a 10-bit
// mantissa; every exponent is an ordinary number, so 0x7FFF means 131,008.
// A pair holds the first value in its high 16 bits.
void Com_HalfPairToFloats(uint32_t pair, float out[2]);
uint32_t Com_FloatsToHalfPair(const float in[2]);

// A packed unit vector: bytes 0..2 are x, y, z; byte 3 is a scale index s;
// each component is (byte - 127) * (s + 192) / 32385.
void Com_UnpackUnitVec(uint32_t packed, float out[3]);
uint32_t Com_PackUnitVec(const float vector[3]);
uint16_t Com_PackDir2(const float vector[2]);
uint32_t Com_PackQuat32(const float quat[4]);
// Writes three 16-bit words and returns (word 0 << 16) | word 1.
uint32_t Com_PackQuat48(const float quat[4], uint16_t out[3]);

// --- Hashing and memory -----------------------------------------------------

// Sum of the first n characters (signed bytes) times (119 + position), folded
// as h ^ (h >> 10) ^ (h >> 20); 0 for n <= 0 or an empty text.
int32_t Com_HashStringN(const char *text, int n);
void Com_FillBytes(void *address, int value, int count);
void Com_CopyBytes(void *destination, const void *source, int count);

// --- Time -------------------------------------------------------------------

// The nine fields of a local broken-down time.
struct ComTime
{
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t dayOfMonth;
    int32_t month;      // 0..11
    int32_t year;       // years since 1900
    int32_t weekday;    // 0 Sunday
    int32_t dayOfYear;  // 0..365
    int32_t daylight;   // the daylight-saving flag
};
static_assert(sizeof(ComTime) == 36);

// The calendar time in seconds; when out is given also the local time (out is
// left as it was when the local time cannot be made).
int32_t Com_RealTime(ComTime *out);
void Com_CopyTime(const ComTime *source, ComTime *destination);

// --- Filters and text -------------------------------------------------------

// Wildcard match: '*' (any run), '?' (any one character), "[...]" classes with
// ranges.  A filter matches every name it is a prefix of.
bool Com_FilterMatch(const char *filter, const char *name, bool caseSensitive);
// The same on copies of filter and path (each cut to 63 characters) in which
// every ':' and '\\' is '/'.
bool Com_FilterPath(const char *filter, const char *path, bool caseSensitive);
// Removes "//" and "/* */" comments in place, keeping the line breaks inside
// block comments; returns the new length.  text must not be null.
int Com_StripComments(char *text);

// --- Free lists -------------------------------------------------------------

// Each free item's first word points to the next free item.
struct ComFreeList
{
    void *head;
    int32_t inUse;
};
static_assert(sizeof(ComFreeList) == 8);

void Com_InitFreeList(void *items, ComFreeList *list, int stride, int count);
void *Com_FreeListPop(ComFreeList *list);
void Com_FreeListPush(ComFreeList *list, void *item);
int Com_ListLength(const ComFreeList *list);

// --- Sound aliases ----------------------------------------------------------

// With fast files the zone's sound asset of that name (null when only the
// default exists), otherwise the alias list read from the alias files.
SoundAliasList *Com_FindSoundAlias(const char *name);
// Stands for a client-side asset lookup (materials, sound handles) by name:
// always 0 on the server.
int Com_NoAssetHandle(const char *name = nullptr);
