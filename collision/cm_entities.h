// Private to the collision folder: reading the blocks of a map's entity text.
#pragma once

#include "universal/base.h"

constexpr int ENTITY_MAX_PAIRS = 64;
constexpr int ENTITY_MAX_CHARS = 2048;
constexpr int ENTITY_VALUE_SIZE = 64;  // 63 characters of key or value text

struct EntityPair
{
    char key[ENTITY_VALUE_SIZE];
    char value[ENTITY_VALUE_SIZE];
};

struct EntityBlock
{
    int pairCount;
    EntityPair pairs[ENTITY_MAX_PAIRS];
};

struct EntityTextCursor
{
    const char *pos;
    const char *end;
};

// Reads the next "{ key value ... }" block; false when no block is left.  A
// malformed block is a drop error.
bool CM_ReadEntityBlock(EntityTextCursor *cursor, EntityBlock *block);
// The value of a key (letter case ignored), or null.
const char *CM_EntityBlockValue(const EntityBlock *block, const char *key);
