// What the collision sector tree keeps in and reads of the server's entities:
// the link fields of each SvEntity and the game entity's contents and
// absolute bounds.
#include "server/sv_local.h"

#include "collision/collision.h"
#include "network/net_records.h"

int SV_SvEntityNum(const SvEntity *svEntity) { return static_cast<int>(svEntity - svMap.svEntities); }

SvEntity *SV_SvEntityForNum(int entityNum) { return &svMap.svEntities[entityNum]; }

SvSectorLink SV_SvEntitySectorLink(SvEntity *svEntity)
{
    const int number = SV_SvEntityNum(svEntity);
    return {&svEntity->sector, &svMap.sectorNextEntity[number], &svMap.sectorLinkContents[number], svEntity->linkMins,
            svEntity->linkMaxs};
}

namespace
{
const EntityServerInfo *SV_ServerInfoOf(int entityNum)
{
    if (entityNum < 0 || entityNum >= svMap.numEntities)
        return nullptr;
    const GameEntityHead *entity = SV_EntityHead(entityNum);
    return entity ? &entity->r : nullptr;
}
}  // namespace

int SV_GEntityContents(int entityNum)
{
    const EntityServerInfo *info = SV_ServerInfoOf(entityNum);
    return info ? info->contents : 0;
}

void SV_GEntityAbsBounds(int entityNum, float mins[3], float maxs[3])
{
    const EntityServerInfo *info = SV_ServerInfoOf(entityNum);
    for (int k = 0; k < 3; ++k)
    {
        mins[k] = info ? info->absmin[k] : 0.0f;
        maxs[k] = info ? info->absmax[k] : 0.0f;
    }
}
