// The map's entity text: the reader of entity blocks shared by the static
// models and the filter that builds the game's entity string.
#include "collision/cm_entities.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_string.h"

#include <cstring>

namespace
{
// Reads one token (its first outSize - 1 characters into out): "{", "}", a
// quoted string (without its quotes) or a bare word; *length is the whole
// token's length.  False at the end of the text.
bool Ent_ReadToken(EntityTextCursor *cursor, char *out, int outSize, int *length)
{
    const char *p = cursor->pos;
    const char *end = cursor->end;
    for (;;)
    {
        while (p < end && (I_IsWhiteSpace(*p) || *p == 0))
            ++p;
        if (p + 1 < end && p[0] == '/' && p[1] == '/')
        {
            while (p < end && *p != '\n')
                ++p;
            continue;
        }
        break;
    }
    if (p >= end)
    {
        cursor->pos = end;
        return false;
    }
    int n = 0;
    auto take = [&](char c) {
        if (n < outSize - 1)
            out[n] = c;
        ++n;
    };
    if (*p == '"')
    {
        ++p;
        while (p < end && *p != '"')
            take(*p++);
        if (p < end)
            ++p;
    }
    else if (*p == '{' || *p == '}')
    {
        take(*p++);
    }
    else
    {
        while (p < end && !I_IsWhiteSpace(*p) && *p != 0 && *p != '{' && *p != '}' && *p != '"')
            take(*p++);
    }
    out[n < outSize - 1 ? n : outSize - 1] = 0;
    *length = n;
    cursor->pos = p;
    return true;
}

// Counts a key or value into the block's characters: each is kept with its
// terminator, and the block holds at most ENTITY_MAX_CHARS of them.
void Ent_CountChars(int *chars, int length)
{
    if (*chars + length > ENTITY_MAX_CHARS - 1)
        Com_RaiseError(ERR_DROP, "\025G_AddSpawnVarToken: MAX_SPAWN_VARS");
    *chars += length + 1;
}
}  // namespace

// STAND-IN(game): the game's spawn-variable parser (G_ParseSpawnVars and
// G_LookupSpawnVar) reads the blocks, with the same limits and texts, once
// the game module has one.
bool CM_ReadEntityBlock(EntityTextCursor *cursor, EntityBlock *block)
{
    block->pairCount = 0;
    char token[ENTITY_VALUE_SIZE];
    int length = 0;
    if (!Ent_ReadToken(cursor, token, sizeof(token), &length))
        return false;
    if (token[0] != '{')
        Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: found %s when expecting {", token);
    int chars = 0;
    for (;;)
    {
        char key[ENTITY_VALUE_SIZE];
        int keyLength = 0;
        if (!Ent_ReadToken(cursor, key, sizeof(key), &keyLength))
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: EOF without closing brace");
        if (key[0] == '}')
            return true;
        char value[ENTITY_VALUE_SIZE];
        int valueLength = 0;
        if (!Ent_ReadToken(cursor, value, sizeof(value), &valueLength))
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: EOF without closing brace");
        if (value[0] == '}')
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: closing brace without data");
        if (block->pairCount == ENTITY_MAX_PAIRS)
            Com_RaiseError(ERR_DROP, "\025G_ParseSpawnVars: MAX_SPAWN_VARS");
        Ent_CountChars(&chars, keyLength);
        Ent_CountChars(&chars, valueLength);
        EntityPair &pair = block->pairs[block->pairCount++];
        I_CopyBounded(pair.key, key, sizeof(pair.key));
        I_CopyBounded(pair.value, value, sizeof(pair.value));
    }
}

const char *CM_EntityBlockValue(const EntityBlock *block, const char *key)
{
    for (int i = 0; i < block->pairCount; ++i)
        if (I_CompareCaseless(block->pairs[i].key, key) == 0)
            return block->pairs[i].value;
    return nullptr;
}
