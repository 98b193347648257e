// The server's side of the client slots, for the game's client tests.
#pragma once

#include <string>

// Every slot free and from its own address (slot n from 10.0.0.n).
void TestSlots_Prepare(int maxClients);
void TestSlots_SetLocal(int slot, bool local);
void TestSlots_SetCommandAngles(int slot, int pitch, int yaw, int roll);
// The slot holds an active client with an empty server-command queue.
void TestSlots_SetActive(int slot);
// The newest server command queued for the slot; empty when none.
std::string TestSlots_NewestCommand(int slot);
// True once the server has dropped the slot's client.
bool TestSlots_IsDropped(int slot);
