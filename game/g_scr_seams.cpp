// Least-behaviour handlers of the built-ins whose families are not built
// yet: each reads nothing and pushes nothing, so the script sees undefined;
// methods make the object check their family makes first.  A family's source
// takes its handlers out of these lists as it defines them.
#include "game/g_scr_local.h"

#include "script/script.h"

#define FUNCTION_SEAM(handler)                                                                                         \
    void handler() {}
#define ENTITY_METHOD_SEAM(handler)                                                                                    \
    void handler(uint32_t entref, int) { G_MethodEntity(entref); }
#define PLAYER_METHOD_SEAM(handler)                                                                                    \
    void handler(uint32_t entref, int) { G_MethodPlayer(entref); }



// SEAM(game): the bomb launch method.
