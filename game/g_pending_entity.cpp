// TEMPORARY (delete when game/g_entity.cpp and game/g_frame.cpp land): the
// records and the two services of those files that the entity utilities
// need to link, so that this branch builds on its own.
#include "game/g_local.h"

#include "universal/com_error.h"

GameLevel level;
gentity g_entities[MAX_GENTITIES];

const EntityHandler entityHandlers[ENT_HANDLER_COUNT] = {};

const EntityHandler &G_EntityHandler(const gentity *ent)
{
    if (ent->handler >= ENT_HANDLER_COUNT)
        Com_RaiseError(ERR_DROP, "\x15G_EntityHandler: bad handler row %i", ent->handler);
    return entityHandlers[ent->handler];
}

void G_QueueEntityEvent(gentity *ent, int event, int eventParm)
{
    int32_t *sequence = ent->client ? &ent->client->ps.eventSequence : &ent->s.eventSequence;
    int32_t *events = ent->client ? ent->client->ps.events : ent->s.events;
    int32_t *parms = ent->client ? ent->client->ps.eventParms : ent->s.eventParms;
    events[*sequence & 3] = event;
    parms[*sequence & 3] = eventParm;
    *sequence = (*sequence + 1) & 255;
    ent->lastEventTime = level.time;
}
