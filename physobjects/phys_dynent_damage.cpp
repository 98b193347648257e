// Damage to the map's dynamic entities: on the server it lowers their health
// and takes them out of collision.
#include "collision/collision.h"
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// Lowers the health of dynamic entities on the server and unlinks those that are out of play, so
// the server tree's queries and traces no longer meet them. Single hits and radius damage both end
// in LoseHealth, after the definition's flags have been checked. Radius damage takes its
// candidates from the box query, so it does not reach an entity that is already unlinked.
constexpr int DYNENT_RADIUS_MASK = 0x802011;
constexpr int DYNENT_RADIUS_CAPACITY = 4096;
constexpr int DYNENT_TYPE_DESTRUCT = 2;
constexpr int DYNENT_NO_DAMAGE = 0x4;
constexpr int DYNENT_NO_SPLASH = 0x8;

DvarRecord *damageRadiusScale;

// A destructible entity stays until its health is below 1: from 100, a hit of 30 leaves it linked
// at 70. Other types go at the first hit, whatever the damage.
void LoseHealth(int index, int kind, int damage)
{
    DynEntityServerState *state = DynEnt_GetServerState(index, kind);
    state->health -= damage;
    if (DynEnt_GetDef(index, kind)->type != DYNENT_TYPE_DESTRUCT || state->health < 1)
    {
        state->flags &= static_cast<uint16_t>(~DYNENT_SERVER_ACTIVE);
        DynEnt_UnlinkEntity(kind + 2, index);
    }
}

// Measures towards the definition's origin. Only v is normalised, so coneDir must have unit
// length; a coneCos of 0.5 then admits less than 60 degrees off the axis.
bool PassesCone(const DynEntDef *def, const float origin[3], float coneCos, const float *coneDir)
{
    if (!coneDir || coneCos == -1.0f)
        return true;
    float v[3];
    for (int i = 0; i < 3; i++)
        v[i] = def->origin[i] - origin[i];
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length < 0.00001f)
        return true;
    return (v[0] * coneDir[0] + v[1] * coneDir[1] + v[2] * coneDir[2]) / length > coneCos;
}
}  // namespace

void DynEnt_RegisterDvars()
{
    damageRadiusScale = Dvar_DeclareFloat("dynEnt_damageRadiusScale", 1.0f, 0.0f, 1.0f, 0x180,
                                          "Scale applied to radius for radius damage");
}

void DynEnt_ApplyDamage(int index, int kind, const float *, const float *, int damage, int isSplash)
{
    if (index < 0 || index >= DynEnt_GetCount(kind + 2))
        return;
    const DynEntDef *def = DynEnt_GetDef(index, kind);
    if ((def->flags & DYNENT_NO_DAMAGE) || (isSplash && (def->flags & DYNENT_NO_SPLASH)))
        return;
    LoseHealth(index, kind, damage);
}

void DynEnt_RadiusDamage(const float *origin, float radius, float coneCos, const float *coneDir, float innerDamage,
                         float outerDamage)
{
    const float r = radius * Dvar_GetFloat(damageRadiusScale);
    if (r == 0.0f)
        return;
    float mins[3], maxs[3];
    for (int i = 0; i < 3; i++)
    {
        mins[i] = origin[i] - r * 1.4142135f;
        maxs[i] = origin[i] + r * 1.4142135f;
    }
    const int maxEnts = Dvar_GetInt(com_dynEntExplodeMaxEnts);
    static uint16_t found[DYNENT_RADIUS_CAPACITY];
    for (int kind = 0; kind < 2; kind++)
    {
        int count = DynEnt_BoxQuery(kind, mins, maxs, DYNENT_RADIUS_MASK, DYNENT_RADIUS_CAPACITY, found);
        // Sorting is needed only when some must be dropped, so that the nearest are kept. A
        // negative limit counts as 0.
        if (maxEnts < count)
        {
            std::sort(found, found + count, [&](uint16_t a, uint16_t b) {
                return DynEnt_BoxDistanceSq(DynEnt_GetColl(kind + 2, a), origin) <
                       DynEnt_BoxDistanceSq(DynEnt_GetColl(kind + 2, b), origin);
            });
            count = std::max(maxEnts, 0);
        }
        // The indices were copied out before any damage, so unlinking in this loop cannot disturb
        // the tree walk.
        for (int i = 0; i < count; i++)
        {
            const int index = found[i];
            const DynEntDef *def = DynEnt_GetDef(index, kind);
            const float d2 = DynEnt_BoxDistanceSq(DynEnt_GetColl(kind + 2, index), origin);
            // The query box reaches beyond the sphere, so its corners are cut off here.
            if (d2 >= r * r)
                continue;
            if (!PassesCone(def, origin, coneCos, coneDir))
                continue;
            const float d = std::sqrt(d2);
            if (def->flags & (DYNENT_NO_SPLASH | DYNENT_NO_DAMAGE))
                continue;
            // Falls off linearly: inner 100, outer 20, r 200 and d 50 give 20 + 80 * 0.75 = 80.
            const float damage = outerDamage + (innerDamage - outerDamage) * (1.0f - d / r);
            LoseHealth(index, kind, Math_DamageToInt(damage));
        }
    }
}

void G_HitLocationToJoint(int hitLocation, uint32_t *joint)
{
    static const char *const joints[18] = {
        nullptr,      "j_head",     "j_head",     "j_neck",     "j_spineupper", "j_spinelower",
        "j_elbow_ri", "j_elbow_le", "j_wrist_ri", "j_wrist_le", "j_wrist_ri",   "j_wrist_le",
        "j_knee_ri",  "j_knee_le",  "j_ankle_ri", "j_ankle_le", "j_ankle_ri",   "j_ankle_le",
    };
    *joint = 0;
    // Location 0 has a null name and must not be looked up; it and values outside the table give
    // joint 0.
    if (hitLocation > 0 && hitLocation < 18)
        *joint = Scr_FindLowercaseString(joints[hitLocation], 0);
}
