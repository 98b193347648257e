// The server, as the engine core reaches it.
#pragma once

#include "network/network.h"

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

// --- Services the game module calls ---------------------------------------------

struct gentity;
// Records the game's entity and client arrays (again whenever they grow).
void SV_SetGameEntityArrays(gentity *gentities, int numEntities, int gentitySize, void *gameClients,
                            int gameClientSize);
void SV_GetUserinfo(int clientNum, char *buffer, int size);
void SV_SetUserinfo(int clientNum, const char *text);
// Compares two texts (passwords) in time that depends only on their lengths.
bool SV_TextEqualConstantTime(const char *a, const char *b);
// Connects one bot; its game entity, or null when no slot is free.
gentity *SV_ConnectBot();
void SV_SetClientStat(int clientNum, int index, int value);
void SV_MatchEnd();
