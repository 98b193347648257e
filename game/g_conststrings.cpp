// The names the game compares and sends by script string id, interned once
// at every level start.
#include "game/g_level_local.h"

#include "script/script.h"

ConstScriptStrings scr_const;

uint16_t G_RegisterConstString(const char *text) { return Scr_InternGameString(text, 0); }

void G_RegisterConstStrings()
{
#define GAME_CONST_STRING_REGISTER(field, text) scr_const.field = G_RegisterConstString(text);
    GAME_CONST_STRINGS(GAME_CONST_STRING_REGISTER)
#undef GAME_CONST_STRING_REGISTER
    // Eight names are registered a second time into the same fields; the
    // ids stay what they were, since an interned text keeps its id.
    scr_const.script_vehicle_collision = G_RegisterConstString("script_vehicle_collision");
    scr_const.script_vehicle_collmap = G_RegisterConstString("script_vehicle_collmap");
    scr_const.script_vehicle_corpse = G_RegisterConstString("script_vehicle_corpse");
    scr_const.front_left = G_RegisterConstString("front_left");
    scr_const.front_right = G_RegisterConstString("front_right");
    scr_const.pain = G_RegisterConstString("pain");
    scr_const.stop = G_RegisterConstString("stop");
    scr_const.death = G_RegisterConstString("death");
}
