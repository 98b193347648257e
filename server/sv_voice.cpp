// Voice relay.
#include "server/sv_local.h"

// Least form: voice data is not relayed.
void SV_ReceiveVoiceFromActive(ServerClient *, MsgBuffer *) {}

void SV_ReceiveVoiceFromLoading(ServerClient *, MsgBuffer *) {}

// Least form: no voice packet is ever queued, so none is sent.
void SV_SendClientVoiceData(ServerClient *) {}
