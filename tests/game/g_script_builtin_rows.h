// The rows of the game's script built-in tables by number, for code outside
// the game module that calls built-ins by their place in the tables (the
// script built-ins' fuzz target, which also runs the server and so cannot
// see the game's own headers).  Tables: 0 functions, 1 player methods,
// 2 mover methods, 3 hud element methods, 4 entity methods.
#pragma once

#include <cstdint>

constexpr int GAME_SCRIPT_TABLE_COUNT = 5;

int GameScriptRows_Size(int table);
const char *GameScriptRows_Name(int table, int index);
// Whether only a developer's script may call it.
bool GameScriptRows_Developer(int table, int index);
// Calls the row's handler as the interpreter calls it, inside a built-in
// call whose arguments it then reads.
void GameScriptRows_CallFunction(int index);
void GameScriptRows_CallMethod(int table, int index, uint32_t entref, int client);
// The game's entities: in use, and pushed as a script value.
bool GameScriptRows_EntityInUse(int number);
void GameScriptRows_PushEntity(int number);
int GameScriptRows_EntityCount();
int GameScriptRows_WorldEntity();
