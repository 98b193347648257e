// World collision, as the engine core reaches it.
#pragma once

void CM_RecoveryHook();
void CM_ResetClipMap();
void Com_ClearWorldInUse();
void Com_FreeBspFile();
