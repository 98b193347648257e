#include "universal/com_recordcache.h"

#include <cstring>

namespace
{
// The cache whose insertion is in progress: the node source takes no argument.
KeyCache *keyCache_inserting;

inline KeyCacheNode *KeyCache_Nil(KeyCache *cache) { return &cache->nil; }

// Keys order as unsigned 64-bit numbers: high words first.
int KeyCache_CompareKeys(uint32_t lowA, uint32_t highA, uint32_t lowB, uint32_t highB)
{
    if (highA != highB)
        return highA < highB ? -1 : 1;
    if (lowA != lowB)
        return lowA < lowB ? -1 : 1;
    return 0;
}

KeyCacheNode *KeyCache_SlotAt(KeyCache *cache, int index)
{
    return reinterpret_cast<KeyCacheNode *>(cache->poolBase + static_cast<size_t>(index) * cache->stride);
}

// Points the link of parent that held oldChild at newChild; the top node's
// left link is the root.
void KeyCache_ReplaceChild(KeyCacheNode *parent, KeyCacheNode *oldChild, KeyCacheNode *newChild)
{
    if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

// One side of a node: its left or its right link.  Every tree operation
// below is written for one side and mirrored by swapping the two.
using KeyCacheSide = KeyCacheNode *KeyCacheNode::*;

inline KeyCacheSide KeyCache_OtherSide(KeyCacheSide side)
{
    return side == &KeyCacheNode::left ? &KeyCacheNode::right : &KeyCacheNode::left;
}

// Turns x down to the given side: its child on the other side takes its
// place (a left rotation when side is the left link).
void KeyCache_Rotate(KeyCache *cache, KeyCacheNode *x, KeyCacheSide side)
{
    const KeyCacheSide other = KeyCache_OtherSide(side);
    KeyCacheNode *nil = KeyCache_Nil(cache);
    KeyCacheNode *y = x->*other;
    x->*other = y->*side;
    if (y->*side != nil)
        (y->*side)->parent = x;
    y->parent = x->parent;
    KeyCache_ReplaceChild(x->parent, x, y);
    y->*side = x;
    x->parent = y;
}

void KeyCache_InsertFixup(KeyCache *cache, KeyCacheNode *z)
{
    // The top node is black, so the loop stops at the root.
    while (z->parent->colour == KEYCACHE_RED)
    {
        KeyCacheNode *parent = z->parent;
        KeyCacheNode *grand = parent->parent;
        // side: where parent hangs below grand; the uncle is on the other.
        const KeyCacheSide side = parent == grand->left ? &KeyCacheNode::left : &KeyCacheNode::right;
        const KeyCacheSide other = KeyCache_OtherSide(side);
        KeyCacheNode *uncle = grand->*other;
        if (uncle->colour == KEYCACHE_RED)
        {
            parent->colour = KEYCACHE_BLACK;
            uncle->colour = KEYCACHE_BLACK;
            grand->colour = KEYCACHE_RED;
            z = grand;
            continue;
        }
        if (z == parent->*other)
        {
            z = parent;
            KeyCache_Rotate(cache, z, side);
            parent = z->parent;
        }
        parent->colour = KEYCACHE_BLACK;
        grand->colour = KEYCACHE_RED;
        KeyCache_Rotate(cache, grand, other);
    }
    cache->top.left->colour = KEYCACHE_BLACK;
}

void KeyCache_RemoveFixup(KeyCache *cache, KeyCacheNode *x)
{
    KeyCacheNode *top = &cache->top;
    while (x->parent != top && x->colour == KEYCACHE_BLACK)
    {
        KeyCacheNode *parent = x->parent;
        // side: where x hangs below parent; its sibling w is on the other.
        const KeyCacheSide side = x == parent->left ? &KeyCacheNode::left : &KeyCacheNode::right;
        const KeyCacheSide other = KeyCache_OtherSide(side);
        KeyCacheNode *w = parent->*other;
        if (w->colour == KEYCACHE_RED)
        {
            w->colour = KEYCACHE_BLACK;
            parent->colour = KEYCACHE_RED;
            KeyCache_Rotate(cache, parent, side);
            w = parent->*other;
        }
        if ((w->*side)->colour == KEYCACHE_BLACK && (w->*other)->colour == KEYCACHE_BLACK)
        {
            w->colour = KEYCACHE_RED;
            x = parent;
            continue;
        }
        if ((w->*other)->colour == KEYCACHE_BLACK)
        {
            (w->*side)->colour = KEYCACHE_BLACK;
            w->colour = KEYCACHE_RED;
            KeyCache_Rotate(cache, w, other);
            w = parent->*other;
        }
        w->colour = parent->colour;
        parent->colour = KEYCACHE_BLACK;
        (w->*other)->colour = KEYCACHE_BLACK;
        KeyCache_Rotate(cache, parent, side);
        break;
    }
    x->colour = KEYCACHE_BLACK;
}
}  // namespace

void KeyCache_InitTree(KeyCache *cache, KeyCacheNodeSource nodeSource)
{
    memset(&cache->nil, 0, sizeof(cache->nil));
    memset(&cache->top, 0, sizeof(cache->top));
    KeyCacheNode *nil = KeyCache_Nil(cache);
    nil->colour = KEYCACHE_BLACK;
    nil->left = nil;
    nil->right = nil;
    nil->parent = &cache->top;
    cache->top.colour = KEYCACHE_BLACK;
    cache->top.left = nil;
    cache->top.right = nil;
    cache->nodeSource = nodeSource;
}

void KeyCache_Init(KeyCache *cache, void *poolBase, int stride, int capacity, int minAge, KeyCacheEvict evict)
{
    KeyCache_InitTree(cache, KeyCache_TakeNode);
    cache->poolBase = static_cast<uint8_t *>(poolBase);
    cache->stride = stride;
    cache->capacity = capacity;
    cache->minAge = minAge;
    cache->usedCount = 0;
    cache->cursor = 0;
    cache->now = 0;
    cache->taken = 0;
    cache->evict = evict;
}

void KeyCache_Clear(KeyCache *cache)
{
    KeyCacheNode *nil = KeyCache_Nil(cache);
    cache->top.left = nil;
    nil->parent = &cache->top;
    // Slots handed out so far are out of the tree now; a null parent tells
    // the recycler not to unlink them again.
    for (int i = 0; i < cache->usedCount; i++)
        KeyCache_SlotAt(cache, i)->parent = nullptr;
}

KeyCacheNode *KeyCache_Find(const KeyCache *cache, uint32_t keyLow, uint32_t keyHigh)
{
    const KeyCacheNode *nil = &cache->nil;
    KeyCacheNode *node = cache->top.left;
    while (node != nil)
    {
        int order = KeyCache_CompareKeys(keyLow, keyHigh, node->keyLow, node->keyHigh);
        if (order == 0)
            return node;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

KeyCacheNode *KeyCache_Insert(KeyCache *cache, uint32_t keyLow, uint32_t keyHigh)
{
    if (KeyCacheNode *found = KeyCache_Find(cache, keyLow, keyHigh))
        return found;
    if (!cache->nodeSource)
        return nullptr;
    KeyCacheNode *slot = cache->nodeSource();
    if (!slot)
        return nullptr;

    // A recycled slot left the tree and may have rotated it: find the link
    // for the new key again from the root.
    KeyCacheNode *nil = KeyCache_Nil(cache);
    KeyCacheNode *parent = &cache->top;
    KeyCacheNode **link = &cache->top.left;
    while (*link != nil)
    {
        parent = *link;
        link =
            KeyCache_CompareKeys(keyLow, keyHigh, parent->keyLow, parent->keyHigh) < 0 ? &parent->left : &parent->right;
    }
    slot->keyLow = keyLow;
    slot->keyHigh = keyHigh;
    slot->colour = KEYCACHE_RED;
    slot->left = nil;
    slot->right = nil;
    slot->parent = parent;
    *link = slot;
    KeyCache_InsertFixup(cache, slot);
    return slot;
}

KeyCacheNode *KeyCache_FindOrAdd(KeyCache *cache, uint32_t keyLow, uint32_t keyHigh)
{
    keyCache_inserting = cache;
    KeyCacheNode *slot = KeyCache_Insert(cache, keyLow, keyHigh);
    keyCache_inserting = nullptr;
    return slot;
}

KeyCacheNode *KeyCache_TakeNode()
{
    KeyCache *cache = keyCache_inserting;
    if (!cache || cache->capacity <= 0)
        return nullptr;
    if (cache->usedCount < cache->capacity)
    {
        KeyCacheNode *slot = KeyCache_SlotAt(cache, cache->usedCount);
        cache->usedCount++;
        cache->taken = 1;
        return slot;
    }
    if (cache->cursor < 0 || cache->cursor >= cache->capacity)
        cache->cursor = 0;
    int start = cache->cursor;
    do
    {
        KeyCacheNode *slot = KeyCache_SlotAt(cache, cache->cursor);
        int32_t age =
            static_cast<int32_t>(static_cast<uint32_t>(cache->now) - static_cast<uint32_t>(*KeyCache_SlotStamp(slot)));
        if (age >= cache->minAge)
        {
            if (cache->evict)
                cache->evict(slot);
            if (slot->parent)
                KeyCache_Remove(cache, slot);
            cache->taken = 1;
            return slot;
        }
        cache->cursor = cache->cursor + 1 == cache->capacity ? 0 : cache->cursor + 1;
    } while (cache->cursor != start);
    return nullptr;
}

void KeyCache_Remove(KeyCache *cache, KeyCacheNode *slot)
{
    KeyCacheNode *nil = KeyCache_Nil(cache);
    if (!slot || slot == nil || !slot->parent)
        return;

    // With two children the in-order predecessor takes the slot's place in
    // the tree (links and colour), so that slots never move in memory.
    KeyCacheNode *y = slot;
    int32_t removedColour = y->colour;
    KeyCacheNode *x;
    if (slot->left == nil)
    {
        x = slot->right;
        x->parent = slot->parent;
        KeyCache_ReplaceChild(slot->parent, slot, x);
    }
    else if (slot->right == nil)
    {
        x = slot->left;
        x->parent = slot->parent;
        KeyCache_ReplaceChild(slot->parent, slot, x);
    }
    else
    {
        y = slot->left;
        while (y->right != nil)
            y = y->right;
        removedColour = y->colour;
        x = y->left;
        if (y->parent == slot)
        {
            x->parent = y;
        }
        else
        {
            x->parent = y->parent;
            KeyCache_ReplaceChild(y->parent, y, x);
            y->left = slot->left;
            y->left->parent = y;
        }
        y->parent = slot->parent;
        KeyCache_ReplaceChild(slot->parent, slot, y);
        y->right = slot->right;
        y->right->parent = y;
        y->colour = slot->colour;
    }
    if (removedColour == KEYCACHE_BLACK)
        KeyCache_RemoveFixup(cache, x);
    // The fix-up may have used the nil node's parent; give it back its own.
    nil->parent = &cache->top;
    nil->colour = KEYCACHE_BLACK;
    slot->parent = nullptr;
    slot->left = nil;
    slot->right = nil;
}
