// Voice between players and the squads' map markers in the players' states.
#include "game/g_entity_local.h"

#include "server/server.h"
#include "universal/dvar.h"

namespace
{
bool ShareTeam(const GameClient &a, const GameClient &b)
{
    return a.clientState.team && a.clientState.team == b.clientState.team;
}
}  // namespace

// Each player in the game hears a talker of its team (or one without a
// team), in the same session state or through dead chat, unless it muted
// the talker or takes no voice; a talker hears itself only with local echo.
void G_BroadcastVoice(gentity *talker, const VoicePacket *packet)
{
    if (!talker || !packet || !talker->client)
        return;
    const int talkerNum = G_EntityNumber(talker);
    GameClient &speaker = *talker->client;
    speaker.lastVoiceTime = level.time;
    for (int listenerNum = 0; listenerNum < MAX_GAME_CLIENTS; listenerNum++)
    {
        const gentity &listenerEnt = g_entities[listenerNum];
        if (!listenerEnt.r.inUse || !listenerEnt.client)
            continue;
        const GameClient &listener = *listenerEnt.client;
        if (listener.sessionState != SESS_STATE_INTERMISSION && !Dvar_GetBool(voice_global) &&
            !ShareTeam(listener, speaker) && speaker.clientState.team != TEAM_FREE)
            continue;
        const bool sameState = listener.sessionState == speaker.sessionState;
        const bool eitherDead = listener.sessionState == SESS_STATE_DEAD || speaker.sessionState == SESS_STATE_DEAD;
        if (!sameState && !(eitherDead && Dvar_GetBool(voice_deadChat)))
            continue;
        if (listenerNum == talkerNum && !Dvar_GetBool(voice_localEcho))
            continue;
        if (SV_ClientHasMuted(listenerNum, talkerNum) || !SV_ClientWantsVoice(listenerNum))
            continue;
        SV_QueueVoicePacket(talkerNum, listenerNum, packet);
    }
}

// With the flag set, every member of the squad gets the map position packed
// as two bytes and the valid bit; otherwise the valid bit goes.
void G_SetSquadMapMarker(const float *position, int squadWord, int active)
{
    Squad_SetObjective(squadWord, position, active);
    int packed = 0;
    if (active)
    {
        packed = (static_cast<int>(position[0] * 255.0f) & 0xFF) |
                 (static_cast<int>(position[1] * 255.0f) & 0xFF) << 8 | 0x10000;
    }
    for (int i = 0; i < MAX_GAME_CLIENTS; i++)
    {
        if (!g_entities[i].r.inUse || !g_entities[i].client || Squad_GetClientSquadState(i) != squadWord)
            continue;
        int &location = g_entities[i].client->clientState.squadTargetLocation;
        location = active ? packed : location & ~0x10000;
    }
}
