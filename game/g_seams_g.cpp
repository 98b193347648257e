// The tag look-up and the script radius damage that the entity methods call,
// with the least behaviour those methods need until their own families are
// built.
#include "game/g_scr_local.h"

#include "script/script.h"
#include "server/server.h"
#include "universal/com_string.h"

// SEAM(game): the shared cache of the tag look-ups of scripts.
ScriptTagCache g_scriptTagCache;

// SEAM(game): looks the tag up every time (the cache is filled, not read).
int G_GetEntityTagMatrix(gentity *ent, uint32_t tagName, ScriptTagCache *cache, int errors)
{
    if (SV_EntityHasDObj(ent) && G_GetEntityTagOrientationByName(ent, tagName, cache->axis))
    {
        cache->entnum = G_EntityNumber(ent);
        cache->time = level.time;
        cache->name = static_cast<uint16_t>(tagName);
        return 1;
    }
    if (!errors)
        return 0;
    if (!ent->model)
        Scr_RaiseError(
            Com_FormatTemp("entity has no model defined (classname '%s')", G_ScriptStringText(ent->classname)), 0);
    SV_PrintEntityModelInfo(ent);
    Scr_RaiseArgError(0,
                      Com_FormatTemp("tag '%s' does not exist in model '%s' (or any attached submodels)",
                                     G_ScriptStringText(tagName), G_ScriptStringText(G_ModelNameForIndex(ent->model))),
                      0);
    return 0;
}

// SEAM(game): the arguments of "radiusdamage" without the weapon and the
// players' exemption: the attacker is argument 4 when given (else the world),
// the means of death argument 5 when given (else MOD_EXPLOSIVE).
void G_ScriptRadiusDamage(gentity *inflictor)
{
    float origin[3];
    Scr_ArgVector(0, origin, 0);
    const float range = Scr_ArgFloat(1, 0);
    const float maxDamage = Scr_ArgFloat(2, 0);
    const float minDamage = Scr_ArgFloat(3, 0);
    const int count = Scr_ArgCount(0);
    gentity *attacker = &g_entities[ENTITYNUM_WORLD];
    if (count > 4 && Scr_ArgType(4, 0) != VAR_UNDEFINED)
        attacker = G_ScriptArgEntity(4);
    int mod = MOD_EXPLOSIVE;
    if (count > 5 && Scr_ArgType(5, 0) != VAR_UNDEFINED)
        mod = G_ScriptArgMeansOfDeath(5);
    G_DamageInRadius(origin, inflictor, attacker, maxDamage, minDamage, range, 1.0f, nullptr, inflictor, mod, -1);
}
