// STAND-IN(game): the game's side of squads and voice until the game module is built: squad markers and
// obituaries are not shown, and voice is heard by every other player that wants it.
#include "game/game.h"

#include "server/server.h"

// STAND-IN(game): no member state holds a map marker yet.
void G_SetSquadMapMarker(const float *, int, int) {}

// STAND-IN(game): no obituary event reaches a client yet.
void G_SquadObituaryToClient(int, int, int) {}

// STAND-IN(game):
void G_SquadObituaryToSquad(int, int, int) {}

// STAND-IN(game): without teams, session states and the voice dvars, every
// other player that wants voice and has not muted the talker hears it.
void G_RelayVoicePacket(gentity *talker, const VoicePacket *packet)
{
    if (!talker || !packet)
        return;
    const int talkerNum = SV_NumForGentity(talker);
    for (int listener = 0; listener < 64; listener++)
    {
        if (listener == talkerNum || !SV_ClientWantsVoice(listener) || SV_ClientHasMuted(listener, talkerNum))
            continue;
        SV_QueueVoicePacket(talkerNum, listener, packet);
    }
}
