/*
 * Writes straight into the server's global client slots and world-link table, so a test arranges
 * what the voice relay reads and then looks at what it queued. Slot and packet numbers are used as
 * given, so callers keep them in range.
 */
#include "tests/game/g_server_clients.h"

#include "server/sv_local.h"

#include <cstring>

namespace
{
void ResetSlots(int state, uint8_t voiceEnabled)
{
    for (ServerClient &client : svs.clients)
    {
        client.state = state;
        client.voiceEnabled = voiceEnabled;
        // Emptying the queue needs just the count; old voicePackets entries stay behind it.
        client.voicePacketCount = 0;
        std::memset(client.muted, 0, sizeof(client.muted));
    }
}
}  // namespace

void GameTestServer_CreateClients() { ResetSlots(CS_ACTIVE, 1); }

void GameTestServer_ReleaseClients() { ResetSlots(CS_FREE, 0); }

void GameTestServer_SetWantsVoice(int clientNum, bool wants) { svs.clients[clientNum].voiceEnabled = wants ? 1 : 0; }

void GameTestServer_SetMuted(int listener, int talker, bool muted)
{
    svs.clients[listener].muted[talker] = muted ? 1 : 0;
}

int GameTestServer_VoicePacketCount(int listener) { return svs.clients[listener].voicePacketCount; }

int GameTestServer_VoicePacketTalker(int listener, int index) { return svs.clients[listener].voicePackets[index].talker; }

void GameTestServer_ClearWorldEntities() { std::memset(svMap.svEntities, 0, sizeof(svMap.svEntities)); }
