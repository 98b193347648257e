// Memory of the engine: the hunk (one block used from both ends, each end
// with a permanent and a temporary mark), the system heap, user arenas, the
// file-data hash of loaded definition files, the scratch stack, and the
// shared string copies of the configuration layer.
//
// Everything here except the heap functions is used from the main thread
// only and takes no lock.
#pragma once

#include "universal/base.h"

// A pointer to a zone asset of any type (database/database.h).
union XAssetHeader;

// --- Hunk ---------------------------------------------------------------------

constexpr int32_t HUNK_SIZE_FASTFILE = 10 * 1024 * 1024;  // with useFastFile set
constexpr int32_t HUNK_SIZE_NO_FASTFILE = 160 * 1024 * 1024;
constexpr int32_t HUNK_BLOCK_ALIGNMENT = 4096;
constexpr uint32_t HUNK_TEMP_MAGIC = 0x89537892;        // live low temporary block
constexpr uint32_t HUNK_TEMP_MAGIC_FREED = 0x89537893;  // released low temporary block

// The used low range is [base, base + lowTemp); the used high range is
// [base + total - highTemp, base + total).  lowTemp + highTemp <= total.
struct HunkState
{
    uint8_t *base;     // null until Hunk_CreateMain
    void *allocation;  // what the system returned, for releasing
    int32_t total;
    int32_t lowPermanent;
    int32_t lowTemp;  // never below lowPermanent
    int32_t highPermanent;
    int32_t highTemp;  // never below highPermanent
};
static_assert(sizeof(HunkState) == 28);

// Header in front of every low temporary block (the caller's memory begins
// right after it, 16-byte aligned).
struct HunkTempHeader
{
    uint32_t magic;
    int32_t size;  // bytes the block took from lowTemp, alignment skip and header included
    int32_t unused[2];
};
static_assert(sizeof(HunkTempHeader) == 16);

extern HunkState com_hunk;

// Creates the hunk (10 MB with useFastFile, else 160 MB, page-aligned and
// zeroed) and registers "meminfo" and "pmeminfo".
void Hunk_CreateMain();
void Hunk_Shutdown();

// Permanent high memory, zero-filled.  Exhaustion is a drop error.
void *Hunk_AllocAlign(int size, int alignment);
void *Hunk_Alloc(int size);  // alignment 32
// Permanent low memory, zero-filled; discards all low temporary memory.
void *Hunk_AllocLowAlign(int size, int alignment);
void *Hunk_AllocLowBlock(int size);  // alignment 32

// Low temporary blocks: not cleared, released newest first.  Before the hunk
// exists they come from (and go back to) the system heap, zeroed.
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *address);
// High temporary memory: 16-byte aligned, not cleared, dropped as a whole.
void *Hunk_AllocateTempMemoryHigh(int size);

void Hunk_ResetTempLow();
void Hunk_ResetTempHigh();
// The current low (high) temporary memory becomes permanent; returns the
// previous permanent mark for the matching restore.
int Hunk_KeepLowTemp();
void Hunk_RestoreLowMark(int mark);
int Hunk_KeepHighTemp();
void Hunk_RestoreHighMark(int mark);
int Hunk_LowPermanentUsed();
int Hunk_HighPermanentUsed();
int Hunk_PermanentUsed();
// Move both marks of one end back (or all four) and prune the file data that
// lived in the released range.
void Hunk_ResetLowTo(int mark);
void Hunk_ResetHighTo(int mark);
void Hunk_ClearAll();
bool Hunk_ContainsPointer(const void *address);

void Hunk_MemInfo_f();
void Hunk_PMemInfo_f();
// Reads one word in every 256 bytes of the permanent memory and prints the
// time taken.
void Com_TouchMemory();

// --- System heap --------------------------------------------------------------

// Zeroed heap memory; when the heap is exhausted the program stops.
void *Z_Malloc(int size);
void *Z_MallocUncleared(int size);
// Zeroed heap memory or null.
void *Z_TryMalloc(int size);
// 4,096-aligned zeroed heap memory (stops the program on failure).
void *Z_MallocPageAligned(int size);
void *Z_MallocPageAlignedChecked(int size);
// Fresh zeroed pages from the system, untouched until used (stops the
// program on failure); released with Z_UnmapPages and the same size.
void *Z_MapZeroedPagesChecked(int size);
void Z_UnmapPages(void *address, int size);
void Z_FreeBlock(void *address);
void Com_FreeBuffer(void *address);

// --- Shared strings -------------------------------------------------------------

// The pooled copy of text in the script string list of the instance (one
// reference taken).
const char *Com_DuplicateString(const char *text, int instance);
// Drops one reference of the pooled string with exactly this text.
void Com_ReleaseString(const char *text, int instance);
// Duplicates text into *slot, releasing what the slot held.
void Com_ReplaceString(const char **slot, const char *text, int instance);

// --- User arenas --------------------------------------------------------------

constexpr int HUNK_USER_ARENA_DATA_OFFSET = 64;  // first free byte of a new block

// The header of every arena block.  The arena is addressed by its first
// block; in the first block current names the block allocations come from.
struct HunkUserArena
{
    HunkUserArena *current;
    HunkUserArena *next;
    int32_t blockSize;  // header included
    uint8_t *end;
    uint8_t *position;  // first free byte
    const char *name;   // not copied
    uint8_t fixed;      // 1: running out is fatal
    uint8_t flag1;
    uint8_t flag2;
    uint8_t pad;
    int32_t category;
};
static_assert(sizeof(HunkUserArena) <= HUNK_USER_ARENA_DATA_OFFSET);
static_assert(sizeof(HunkUserArena) == 32);

constexpr int HUNK_DEBUG_ARENA_SIZE = 32 * 1024 * 1024;

HunkUserArena *Hunk_CreateUserArena(int blockSize, const char *name, bool fixed, bool flag1, bool flag2, int category);
void *Hunk_UserAlloc(HunkUserArena *arena, int size, int alignment);
void *Hunk_UserAllocUnaligned(HunkUserArena *arena, int size);
char *Hunk_CopyStringToArena(HunkUserArena *arena, const char *text);
void Hunk_SetUserArenaPos(HunkUserArena *arena, void *position);
void Hunk_ResetUserArena(HunkUserArena *arena);
void Hunk_DestroyUserArena(HunkUserArena *arena);

void Hunk_InitDebugMemory();
void *Hunk_AllocFromDebugArena(int size);
void Hunk_ResetDebugArena();
void Hunk_ClearDebugArena();
// The debug arena (null before Hunk_InitDebugMemory and after the clear).
extern HunkUserArena *com_debugArena;

// --- File-data hash -------------------------------------------------------------

constexpr int HUNK_FILE_DATA_HASH_SIZE = 1024;

constexpr int FILEDATA_TRAVERSE_SCRIPT = 1;
constexpr int FILEDATA_ANIM_SET = 2;  // unnamed list
constexpr int FILEDATA_MODEL_PARTS = 4;
constexpr int FILEDATA_MODEL = 5;
constexpr int FILEDATA_ANIMATION = 6;
constexpr int FILEDATA_PHYS_PRESET = 7;
constexpr int FILEDATA_PHYS_CONSTRAINTS = 8;
constexpr int FILEDATA_DESTRUCTIBLE_DEF = 9;
constexpr int FILEDATA_MODEL_PIECES = 11;

struct HunkFileData
{
    void *data;
    HunkFileData *next;
    uint8_t type;
    char name[1];  // zero-terminated, allocated with the entry
};

struct HunkAnonymousFileData
{
    void *data;
    HunkAnonymousFileData *next;
    uint8_t type;
};

typedef void *(*HunkFileDataAlloc)(int size);
typedef void (*ComAssetCallback)(XAssetHeader header, void *context);

// Adds an entry (no check for an existing one) and returns the entry's copy
// of the name, which callers keep as the asset's name.
const char *Hunk_StoreFileData(int type, const char *name, void *data, HunkFileDataAlloc alloc);
// The data of the newest entry of this type and name (letter case ignored).
void *Hunk_LookupFileData(int type, const char *name);
void Hunk_ReplaceFileData(int type, const char *name, void *data);
void Hunk_AddAnonymousFileData(int type, void *data, HunkFileDataAlloc alloc);
// Only type 5 (models) is walked; other types call nothing.
void Hunk_ForEachFileData(int type, ComAssetCallback callback, void *context);
int Hunk_ListFileData(int type, XAssetHeader *list, int capacity);
// Unlinks every entry whose record lies in released hunk memory.
void Hunk_PruneFileData();
// Forgets every entry (the hunk's shutdown).
void Hunk_ClearFileData();

void Com_ForEachAsset(int type, ComAssetCallback callback, void *context, bool includeOverridden);
int Com_ListAssetsOfType(int type, XAssetHeader *list, int capacity);

// --- Scratch stack ------------------------------------------------------------

constexpr int COM_SCRATCH_SIZE = 512 * 1024;

struct ComScratchBlock
{
    int32_t offset;
    int32_t size;
};
static_assert(sizeof(ComScratchBlock) == 8);

// Takes size bytes (rounded up to 4) from the top; pop with the same block.
void Com_ScratchPush(ComScratchBlock *block, int size);
void *Com_ScratchPointer(const ComScratchBlock *block);
void Com_ScratchPop(const ComScratchBlock *block);
int Com_ScratchAlloc(int size);
void *Com_ScratchAddress(int offset);
void Com_ScratchSetTop(int offset);
int Com_ScratchTop();
void Com_ScratchReset();

void Com_EmptyTempHook();
