// The map's entity text: the reader of entity blocks shared by the static
// models and the filter that builds the game's entity string.
#include "collision/cm_entities.h"

#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_string.h"

#include <cstring>

namespace
{
bool Ent_IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Reads one token into out (bounded): "{", "}", a quoted string (without
// its quotes) or a bare word.  False at the end of the text.
bool Ent_ReadToken(EntityTextCursor *cursor, char *out, int outSize, bool *quoted)
{
    const char *p = cursor->pos;
    const char *end = cursor->end;
    for (;;)
    {
        while (p < end && (Ent_IsSpace(*p) || *p == 0))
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
    *quoted = false;
    if (*p == '"')
    {
        *quoted = true;
        ++p;
        while (p < end && *p != '"')
        {
            if (n < outSize - 1)
                out[n++] = *p;
            ++p;
        }
        if (p < end)
            ++p;
    }
    else if (*p == '{' || *p == '}')
    {
        out[n++] = *p++;
    }
    else
    {
        while (p < end && !Ent_IsSpace(*p) && *p != 0 && *p != '{' && *p != '}' && *p != '"')
        {
            if (n < outSize - 1)
                out[n++] = *p;
            ++p;
        }
    }
    out[n] = 0;
    cursor->pos = p;
    return true;
}
}  // namespace

bool CM_ReadEntityBlock(EntityTextCursor *cursor, EntityBlock *block)
{
    block->pairCount = 0;
    char token[ENTITY_VALUE_SIZE];
    bool quoted = false;
    if (!Ent_ReadToken(cursor, token, sizeof(token), &quoted))
        return false;
    if (quoted || std::strcmp(token, "{") != 0)
        Com_RaiseError(ERR_DROP, "\025Entity text: found %s when expecting {", token);
    int chars = 0;
    for (;;)
    {
        char key[ENTITY_VALUE_SIZE];
        if (!Ent_ReadToken(cursor, key, sizeof(key), &quoted))
            Com_RaiseError(ERR_DROP, "\025Entity text: end of text without closing brace");
        if (!quoted && std::strcmp(key, "}") == 0)
            return true;
        if (!quoted && std::strcmp(key, "{") == 0)
            Com_RaiseError(ERR_DROP, "\025Entity text: found { inside an entity");
        char value[ENTITY_VALUE_SIZE];
        if (!Ent_ReadToken(cursor, value, sizeof(value), &quoted))
            Com_RaiseError(ERR_DROP, "\025Entity text: end of text without closing brace");
        if (!quoted && (std::strcmp(value, "}") == 0 || std::strcmp(value, "{") == 0))
            Com_RaiseError(ERR_DROP, "\025Entity text: closing brace without data");
        if (block->pairCount == ENTITY_MAX_PAIRS)
            Com_RaiseError(ERR_DROP, "\025Entity text: more than %i keys in one entity", ENTITY_MAX_PAIRS);
        chars += static_cast<int>(std::strlen(key) + std::strlen(value) + 2);
        if (chars > ENTITY_MAX_CHARS)
            Com_RaiseError(ERR_DROP, "\025Entity text: more than %i characters in one entity", ENTITY_MAX_CHARS);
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
