// STAND-IN(script): the parts of the script engine not built yet: anim trees
// and load passes.
#include "script/scr_local.h"

// STAND-IN(script): anim trees are not loaded yet, so there is no check state.
void Com_SetAnimCheck(int, int) {}

// STAND-IN(script): no scripts are compiled yet: no function exists.
int Scr_FindScriptFunction(int, const char *, const char *) { return 0; }

// STAND-IN(script): no anim tree is loaded, so no animation has a display name.
const char *Scr_AnimationDisplayName(int, uint32_t) { return nullptr; }
