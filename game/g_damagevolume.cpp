// Damage volumes of the world: places (world fire, for one) that hurt what
// stands in them every interval for a while.  The game keeps them in a table
// of 512 slots; a slot whose end time has passed is free again.
#include "game/g_level_local.h"
#include "game/g_combat_local.h"
#include "game/game.h"
#include "server/server.h"
#include "universal/com_math.h"

#include <algorithm>

#include <cstring>

namespace
{
GameDamageVolume damageVolumes[MAX_DAMAGE_VOLUMES];
int damageVolumeHighMark;
}  // namespace

void G_ClearDamageVolumes()
{
    std::memset(damageVolumes, 0, sizeof(damageVolumes));
    damageVolumeHighMark = 0;
}

void G_AddDamageVolume(const float point[3], float radius, int damage, float interval, float duration, int kind,
                       int valueB, int valueA)
{
    if (!SV_IsRunning())
        return;
    const int now = G_LevelTime();
    for (int i = 0; i < MAX_DAMAGE_VOLUMES; ++i)
    {
        GameDamageVolume &volume = damageVolumes[i];
        if (volume.endTime > now)
            continue;
        volume.origin[0] = point[0];
        volume.origin[1] = point[1];
        volume.origin[2] = point[2];
        volume.radiusSquared = radius * radius;
        volume.damage = damage;
        volume.intervalMs = std::clamp(Math_TruncateToInt(interval * 1000.0f), 0, G_TIME_SPAN_LIMIT_MS);
        volume.endTime = now + std::clamp(Math_TruncateToInt(duration * 1000.0f), 0, G_TIME_SPAN_LIMIT_MS);
        volume.kind = kind;
        volume.valueA = valueA;
        volume.valueB = valueB;
        if (i + 1 > damageVolumeHighMark)
            damageVolumeHighMark = i + 1;
        return;
    }
}

const GameDamageVolume *G_DamageVolumes(int *highMark)
{
    *highMark = damageVolumeHighMark;
    return damageVolumes;
}
