// Voice relay.
#include "server/sv_local.h"

// STAND-IN(server): the voice relay is not built yet: the voice packets of a
// "v" packet are neither read nor relayed.
void SV_ReceiveVoiceFromActive(ServerClient *, MsgBuffer *) {}

// STAND-IN(server): as above, for players still connecting or loading.
void SV_ReceiveVoiceFromLoading(ServerClient *, MsgBuffer *) {}

// Least form: no voice packet is ever queued, so none is sent.
void SV_SendClientVoiceData(ServerClient *) {}
