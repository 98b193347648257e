// The simplest map entities: script markers (info_notnull, info_notnull_big)
// that only sit where the map put them, and primary lights (light), which
// become server entities carrying the light's colour, intensity, radius and
// cone for scripts to read and change.  Also the placing and scale of the
// entity-information labels.
#include "game/g_entity_local.h"
#include "game/g_dvars_local.h"

#include "collision/collision.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/math_vector.h"

#include <cmath>

namespace
{
constexpr int FL_PRIMARY_LIGHT = 0x1000;
constexpr float ENTINFO_FOV_DEGREES = 40.0f;
constexpr float ENTINFO_TEXT_SIZE = 0.75f * 1.5890048f;
constexpr float ENTINFO_SCALE_DISTANCE = 384.0f;
constexpr int ENTINFO_ALL_ENTS = 1;  // g_entinfo modes up to this one show every entity

// A normalised colour component as a byte: times 255, rounded, clamped.
uint8_t ColorByte(float component)
{
    const float scaled = std::floor(component * 255.0f + 0.5f);
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}
}  // namespace

void SP_info_notnull(gentity *ent) { G_SetEntityOrigin(ent, ent->r.currentOrigin); }

void SP_light(gentity *ent)
{
    int lightNum = 0;
    if (!G_LevelSpawnVarInt("pl#", "0", &lightNum))
    {
        G_FreeEntity(ent);
        return;
    }
    if (lightNum < 0 || static_cast<uint32_t>(lightNum) >= comMap.numPrimaryLights || !comMap.primaryLights)
        Com_RaiseError(ERR_DROP, "\025light at (%g %g %g) names primary light %i; the map has %u",
                       ent->r.currentOrigin[0], ent->r.currentOrigin[1], ent->r.currentOrigin[2], lightNum,
                       comMap.numPrimaryLights);
    const PrimaryLight &light = comMap.primaryLights[lightNum];

    ent->s.index = lightNum;
    float normalized[3];
    auto &state = ent->s.lerp.u.primaryLight;
    state.intensity = Math_NormalizeColor(light.color, normalized);
    for (int k = 0; k < 3; k++)
        state.colorAndExp[k] = ColorByte(normalized[k]);
    state.colorAndExp[3] = light.byte2;
    state.radius = light.radius;
    state.cosHalfFovOuter = light.cosOuter;
    state.cosHalfFovInner = light.cosInner;

    float towardLight[3];
    Math_ScaleVec3(light.dir, -1.0f, towardLight);
    float angles[3];
    Math_DirectionToAngles(towardLight, angles);
    const float origin[3] = {ent->r.currentOrigin[0], ent->r.currentOrigin[1], ent->r.currentOrigin[2]};
    G_SetEntityOrigin(ent, origin);
    G_SetEntityAngles(ent, angles);

    for (int k = 0; k < 3; k++)
    {
        ent->r.mins[k] = -light.radius;
        ent->r.maxs[k] = light.radius;
    }
    ent->s.eType = ET_PRIMARY_LIGHT;
    ent->handler = ENT_HANDLER_PRIMARY_LIGHT;
    ent->flags |= FL_PRIMARY_LIGHT;
    SV_AddEntityToWorld(ent);
}

float G_EntInfoTextScale()
{
    return std::tan(ENTINFO_FOV_DEGREES * static_cast<float>(MATH_DEG2RAD)) * ENTINFO_TEXT_SIZE *
           Dvar_GetFloat(g_entinfo_scale);
}

void G_EntInfoLabel(const gentity *ent, const float *viewer, float *centre, float *scale, float *distance)
{
    for (int k = 0; k < 3; k++)
        centre[k] = 0.5f * (ent->r.absmin[k] + ent->r.absmax[k]);
    *distance = Math_DistanceVec3(viewer, ent->r.currentOrigin);
    *scale = G_EntInfoTextScale();
    const float maxDist = Dvar_GetFloat(g_entinfo_maxdist);
    if (Dvar_GetInt(g_entinfo) <= ENTINFO_ALL_ENTS && maxDist > 0.0f && *distance > maxDist)
        return;
    *scale *= *distance / ENTINFO_SCALE_DISTANCE;
}
