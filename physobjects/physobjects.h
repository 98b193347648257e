// Physics objects and destruction, as the start-up reaches them.
#pragma once

void Phys_Init();
void Ragdoll_Init();

struct MsgBuffer;
// The physics world's current time in milliseconds.
int Phys_GetTime();
// The game-state sections of the dynamic entities, the destructible pieces and
// the rope entity numbers, written after their operation bytes.
void DynEnt_WriteGameState(MsgBuffer *msg);
void Destructible_WriteGameState(MsgBuffer *msg);
void Rope_WriteEntityNumbers(MsgBuffer *msg);
