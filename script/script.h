// Script engine, as the engine core reaches it.
#pragma once

#include "universal/base.h"

void Com_SetAnimCheck(int value, int index);
void *MT_AllocBlock(int size, const char *tag, int instance);
void MT_FreeBlock(void *address, int size, int instance);
void Scr_ApplyDeveloperSettings(bool debugOn, bool developerScript, bool developer, int instance);
int Scr_FindScriptFunction(int instance, const char *fileName, const char *functionName);
uint32_t Scr_FindString(const char *text, int instance);
void Scr_InitVariablePools(int instance);
void Scr_InitInstanceVM(int instance);
uint32_t Scr_InternStringForUser(int instance, const char *text, int user, int type);
uint32_t Scr_InternString(const char *text, int userBits, int instance);
// Finds or adds the string of exactly byteLength bytes (terminator included;
// binary records may hold zero bytes) and gives one reference as the other
// interns do.
uint32_t Scr_InternStringOfSize(int instance, const char *bytes, int userBits, int byteLength);
// Scr_StringRelease for a string whose byte length the caller gives.
void Scr_StringReleaseSized(int instance, uint32_t stringIndex, int byteLength);
void Scr_StringAddRef(uint32_t stringIndex, int instance);
void Scr_StringAddUser(uint32_t stringIndex, int userBits, int instance);
void Scr_PushInt(int value, int instance);
void Scr_PushStringId(uint32_t stringIndex, int instance);
void Scr_PushFloat(float value, int instance);
// Pops the top value and appends it to the array below it.
void Scr_AppendArrayValue(int instance);
void Scr_ReleaseThreadHandle(uint32_t threadHandle, int instance);
void Scr_ShutdownVariables(int instance);
void Scr_StringListInit(int instance);
void Scr_StringListReleaseUser(int instance, int user);
void Scr_StringListTransferUser(int fromUserBits, int toUserBits, int instance);
void Scr_StringListShutdown(int instance);
void Scr_StringRelease(int instance, uint32_t stringIndex);
const char *Scr_StringText(uint32_t stringIndex, int instance);
// Script objects and the level-loading flag (least forms until the variable
// system exists: ids count up from 1, releases do nothing).
uint32_t Scr_NewArray(int instance);
void Scr_ReleaseObject(int instance, uint32_t id);
void Scr_SetLevelLoading(int value, int instance);
uint32_t Scr_FindLowercaseString(const char *text, int instance);
uint32_t Scr_InternLowercaseStringTagged(const char *text, int unused, int userBits, int type);
void MT_PrintFreeBuckets(int instance);
void Scr_DumpScriptThreads(int instance);
