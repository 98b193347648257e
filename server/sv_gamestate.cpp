// Game state transfer.
#include "server/sv_local.h"

// Least form: no game state is built, so the client stays in CS_CONNECTED.
void SV_SendClientGameState(ServerClient *) {}
