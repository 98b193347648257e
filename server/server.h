// The server, as the engine core reaches it.
#pragma once

#include "network/net.h"

int SV_GameConsoleCommand();
void SV_PreShutdownHook();
void SV_ProcessPacket(NetEndpoint source, MsgBuffer *msg);
void SV_RegisterDvars();
void SV_RunFrame(int msec);
void SV_RunPendingGameFrame();
void SV_SetConfigValueForKey(int firstIndex, int count, const char *key, const char *value);
void SV_SetConfigstring(int index, const char *text);
void SV_ShutdownGameModule();
void SV_ShutdownServer(const char *reason);
// Records one connectionless packet in the server's network profile.
void SV_NetProfileRecordPacket(int length);
// The server's section of the network profile dump.
void SV_PrintNetProfile();
