/*
 * Turns a table number and a row number into a lookup, or a direct handler call, in the game's
 * built-in tables, so callers need none of the row types.
 */
#include "tests/game/g_script_builtin_rows.h"

#include "game/g_entity_local.h"
#include "game/g_scr_local.h"

#include <iterator>

namespace
{
// The index wraps by the row count instead of being checked: in a table of 4 rows, 10 gives row 2.
// A negative index turns into a huge unsigned value first, so -1 in a table of 3 rows gives row 0,
// not the last.
template <class Row, size_t Count>
const Row &RowOf(const Row (&table)[Count], int index)
{
    return table[static_cast<size_t>(index) % Count];
}

// Function rows have another handler type, so table 0 has no case here and would land on the
// entity methods.
const BuiltinDef<BuiltinMethodHandler> &MethodRow(int table, int index)
{
    switch (table)
    {
    case 1:
        return RowOf(playerMethodTable, index);
    case 2:
        return RowOf(scriptMoverMethodTable, index);
    case 3:
        return RowOf(hudElemMethodTable, index);
    default:
        return RowOf(entityMethodTable, index);
    }
}
}  // namespace

int GameScriptRows_Size(int table)
{
    switch (table)
    {
    case 0:
        return static_cast<int>(std::size(scriptFunctionTable));
    case 1:
        return static_cast<int>(std::size(playerMethodTable));
    case 2:
        return static_cast<int>(std::size(scriptMoverMethodTable));
    case 3:
        return static_cast<int>(std::size(hudElemMethodTable));
    default:
        return static_cast<int>(std::size(entityMethodTable));
    }
}

const char *GameScriptRows_Name(int table, int index)
{
    return table == 0 ? RowOf(scriptFunctionTable, index).name : MethodRow(table, index).name;
}

bool GameScriptRows_Developer(int table, int index)
{
    return (table == 0 ? RowOf(scriptFunctionTable, index).developer : MethodRow(table, index).developer) != 0;
}

void GameScriptRows_CallFunction(int index) { RowOf(scriptFunctionTable, index).handler(); }

void GameScriptRows_CallMethod(int table, int index, uint32_t entref, int client)
{
    MethodRow(table, index).handler(entref, client);
}

bool GameScriptRows_EntityInUse(int number)
{
    // The range tests come first so that a bad number never indexes the array.
    return number >= 0 && number < MAX_GENTITIES && g_entities[number].r.inUse;
}

void GameScriptRows_PushEntity(int number) { G_PushEntityToScript(G_EntityForNumber(number)); }

int GameScriptRows_EntityCount() { return MAX_GENTITIES; }

int GameScriptRows_WorldEntity() { return ENTITYNUM_WORLD; }
