// The server's side of the client slots, for the game's client tests.
#pragma once

#include <string>
#include <vector>

// Every slot free and from its own address (slot n from 10.0.0.n).
void TestSlots_Prepare(int maxClients);
void TestSlots_SetLocal(int slot, bool local);
void TestSlots_SetCommandAngles(int slot, int pitch, int yaw, int roll);
// The slot holds an active client (or is free) with nothing queued to send.
void TestSlots_SetActive(int slot, bool active);
// The game commands queued for the slot since the last call, oldest first;
// they count as sent.
std::vector<std::string> TestSlots_TakeCommands(int slot);
// True once the server has dropped the slot's client.
bool TestSlots_IsDropped(int slot);
