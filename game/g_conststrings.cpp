// The names the game compares and sends by script string id, interned once
// at every level start.
#include "game/g_local.h"

#include "script/script.h"

ConstScriptStrings scr_const;

uint16_t G_RegisterConstString(const char *text) { return Scr_InternGameString(text, 0); }

void G_RegisterConstStrings()
{
#define GAME_CONST_STRING_REGISTER(field, text) scr_const.field = G_RegisterConstString(text);
    GAME_CONST_STRINGS(GAME_CONST_STRING_REGISTER)
#undef GAME_CONST_STRING_REGISTER
}
