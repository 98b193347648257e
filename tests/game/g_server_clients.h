// The server's client slots as the game's voice relay reads them, for tests
// that cannot include the server's private header beside the game's: slots
// made active with voice wanted, their mute flags and the voice packets
// queued for them.
#pragma once

// Makes the server's 64 slots active, wanting voice, muting nobody and with
// no packet queued; Release leaves them free.
void GameTestServer_CreateClients();
void GameTestServer_ReleaseClients();
void GameTestServer_SetWantsVoice(int clientNum, bool wants);
void GameTestServer_SetMuted(int listener, int talker, bool muted);
// The talkers of the packets queued for the listener, in order.
int GameTestServer_VoicePacketCount(int listener);
int GameTestServer_VoicePacketTalker(int listener, int index);

// Forgets the server's world links of every entity (for a test that loads a
// clip map and links entities into it).
void GameTestServer_ClearWorldEntities();
