// A fixed-capacity cache of records looked up by a 64-bit key.  The records
// live in a pool of equal-sized slots that the owner provides; a red-black
// tree indexes them by key.  When the pool is full, a new key recycles the
// next slot (round robin) that has not been used for a minimum time, after
// telling the owner through a callback.  The cache allocates no memory.
//
// Not safe for concurrent use: one insertion at a time in the whole process.
#pragma once

#include "universal/base.h"

constexpr int32_t KEYCACHE_RED = 0;
constexpr int32_t KEYCACHE_BLACK = 1;

// The head of every pool slot; the owner's data follows it, and its first
// 32-bit word is the slot's last-use stamp (written by the owner).
struct KeyCacheNode
{
    uint32_t keyLow;
    uint32_t keyHigh;
    int32_t colour;
    KeyCacheNode *parent;
    KeyCacheNode *left;
    KeyCacheNode *right;
};
static_assert(sizeof(KeyCacheNode) == 24);

typedef KeyCacheNode *(*KeyCacheNodeSource)();
typedef void (*KeyCacheEvict)(KeyCacheNode *slot);

struct KeyCache
{
    // The nil node: black, both children point to the cache itself (which is
    // the nil node), its parent to the top node.
    KeyCacheNode nil;
    // The top node: its left child is the root (the nil node when empty).
    KeyCacheNode top;
    KeyCacheNodeSource nodeSource;
    uint8_t *poolBase;
    int32_t stride;       // bytes per slot, node head included
    int32_t capacity;     // slots
    int32_t minAge;       // a slot may be recycled when now - stamp >= minAge
    int32_t usedCount;    // slots handed out so far; never decreased
    int32_t cursor;       // where the next recycling search starts
    int32_t now;          // the current time, written by the owner
    uint8_t taken;        // set to 1 each time a slot is handed out
    KeyCacheEvict evict;  // may be null
};
static_assert(sizeof(KeyCache) == 88);

void KeyCache_Init(KeyCache *cache, void *poolBase, int stride, int capacity, int minAge, KeyCacheEvict evict);
void KeyCache_InitTree(KeyCache *cache, KeyCacheNodeSource nodeSource);
// Empties the tree; slots handed out before stay counted as used and are
// recycled later like any other.
void KeyCache_Clear(KeyCache *cache);
// The slot holding the key, or a new slot for it; null when every slot is
// younger than the minimum age.
KeyCacheNode *KeyCache_FindOrAdd(KeyCache *cache, uint32_t keyLow, uint32_t keyHigh);
// The same without naming the cache for the node source (only meaningful
// inside KeyCache_FindOrAdd or with another node source).
KeyCacheNode *KeyCache_Insert(KeyCache *cache, uint32_t keyLow, uint32_t keyHigh);
// The node source of every cache: a fresh slot while the pool has one, else a
// recycled one; works on the cache whose insertion is in progress.
KeyCacheNode *KeyCache_TakeNode();
void KeyCache_Remove(KeyCache *cache, KeyCacheNode *slot);
// The slot holding the key, or null; changes nothing.
KeyCacheNode *KeyCache_Find(const KeyCache *cache, uint32_t keyLow, uint32_t keyHigh);

// The last-use stamp of a slot: the first word of the owner's data.
inline int32_t *KeyCache_SlotStamp(KeyCacheNode *slot) { return reinterpret_cast<int32_t *>(slot + 1); }
