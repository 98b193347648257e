// The services the game module uses to hand its entity and client arrays to
// the server and to reach them again by number.
#include "server/sv_local.h"

#include "universal/com_string.h"

#include <cstring>

void SV_SetGameEntityArrays(gentity *gentities, int numEntities, int gentitySize, void *gameClients,
                            int gameClientSize)
{
    svMap.gentities = gentities;
    svMap.numEntities = numEntities;
    svMap.gentitySize = gentitySize;
    svMap.gameClients = gameClients;
    svMap.gameClientSize = gameClientSize;
}

gentity *SV_GentityNum(int number)
{
    if (!svMap.gentities || number < 0)
        return nullptr;
    return reinterpret_cast<gentity *>(reinterpret_cast<uint8_t *>(svMap.gentities) + number * svMap.gentitySize);
}

void *SV_GameClientNum(int number)
{
    if (!svMap.gameClients || number < 0)
        return nullptr;
    return static_cast<uint8_t *>(svMap.gameClients) + number * svMap.gameClientSize;
}

void SV_SetGentityNumber(gentity *entity, int number)
{
    const int32_t value = number;
    std::memcpy(static_cast<void *>(entity), &value, sizeof(value));
}

// STAND-IN(server): the skeleton arena of the game-module services is not
// built yet: no model instance takes bone matrices from it, so there is
// nothing to reset.
void SV_ResetSkeletonArena() {}

namespace
{
float sv_mapCenter[3];
} // namespace

void SV_SetMapCenter(const float *point)
{
    for (int i = 0; i < 3; i++)
        sv_mapCenter[i] = point[i];
    SV_SetConfigstring(12, Com_FormatTemp("%g %g %g", sv_mapCenter[0], sv_mapCenter[1], sv_mapCenter[2]));
}

const float *SV_GetMapCenter() { return sv_mapCenter; }
