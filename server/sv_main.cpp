// Stand-in for the server until its front door is built: no map ever runs,
// so frames, packets and shutdowns have nothing to act on.
#include "server/server.h"

int SV_GameConsoleCommand() { return 0; }

void SV_PreShutdownHook() {}

void SV_ProcessPacket(NetEndpoint, MsgBuffer *) {}

void SV_RegisterDvars() {}

void SV_RunFrame(int) {}

void SV_RunPendingGameFrame() {}

void SV_SetConfigValueForKey(int, int, const char *, const char *) {}

void SV_SetConfigstring(int, const char *) {}

void SV_ShutdownGameModule() {}

void SV_ShutdownServer(const char *) {}

void SV_NetProfileRecordPacket(int) { NET_UpdateProfileState(); }

void SV_PrintNetProfile() {}
