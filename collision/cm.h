// World collision, as the engine core reaches it.
#pragma once

void CM_RecoveryHook();
void CM_ResetClipMap();
// Warn when the collision map or the common world is unloaded while in use.
void CM_CheckCollisionNotInUse();
void Com_CheckWorldNotInUse();
void Com_ClearWorldInUse();
void Com_FreeBspFile();
