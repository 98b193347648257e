// The server's side of the client slots for the game's client tests: the
// address, the newest user command and the queued game commands of a slot.
// The game's test program links this file (the server's private header
// cannot be included beside the game's), so it alone reads the server's
// records.
#include "tests/server/sv_game_client_slots.h"

#include "server/sv_local.h"

#include "universal/dvar.h"

#include <cstring>
#include <string>
#include <vector>

void TestSlots_Prepare(int maxClients)
{
    if (!sv_maxclients)
        sv_maxclients = Dvar_Lookup("sv_maxclients");
    Dvar_AssignInt(sv_maxclients, maxClients);
    for (int i = 0; i < MAX_CLIENTS; i++)
    {
        ServerClient &client = svs.clients[i];
        client.userinfo[0] = '\0';
        client.netchan.remoteAddress = NetEndpoint{};
        client.netchan.remoteAddress.type = ADDR_IP;
        // Slot n comes from 10.0.0.n.
        client.netchan.remoteAddress.ip[0] = 10;
        client.netchan.remoteAddress.ip[3] = static_cast<uint8_t>(i);
        client.lastInputCommand = InputCommand{};
        client.state = CS_FREE;
    }
}

void TestSlots_SetLocal(int slot, bool local)
{
    svs.clients[slot].netchan.remoteAddress.type = local ? ADDR_LOOPBACK : ADDR_IP;
}

void TestSlots_SetCommandAngles(int slot, int pitch, int yaw, int roll)
{
    InputCommand &cmd = svs.clients[slot].lastInputCommand;
    cmd.angles[0] = pitch;
    cmd.angles[1] = yaw;
    cmd.angles[2] = roll;
}

void TestSlots_SetActive(int slot, bool active)
{
    ServerClient &client = svs.clients[slot];
    client.state = active ? CS_ACTIVE : CS_FREE;
    client.isBot = false;
    client.reliableSent = client.reliableAcknowledge = client.reliableSequence;
}

std::vector<std::string> TestSlots_TakeCommands(int slot)
{
    ServerClient &client = svs.clients[slot];
    std::vector<std::string> texts;
    for (int sequence = client.reliableSent + 1; sequence <= client.reliableSequence; sequence++)
        texts.emplace_back(client.reliableCommands[sequence & (MAX_RELIABLE_COMMANDS - 1)].text);
    client.reliableSent = client.reliableAcknowledge = client.reliableSequence;
    return texts;
}

bool TestSlots_IsDropped(int slot) { return svs.clients[slot].state == CS_ZOMBIE; }
