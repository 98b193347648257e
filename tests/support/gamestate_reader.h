// The client side of the game state: reads a decoded server message that
// carries one (the reliable commands before it, the config-string entries,
// the entity baselines, the client number and the checksum feed), and
// uploads the statistics block a server asks for before it sends one.
#pragma once

#include "network/net_records.h"
#include "tests/support/test_client.h"

#include <map>
#include <string>
#include <vector>

struct GameStateEntry
{
    int index;
    std::string text;
    bool explicitIndex;  // sent with its index rather than as the next one
};

struct GameStateReading
{
    std::string error;  // empty when the message read cleanly
    std::vector<ClientCommandText> serverCommands;
    int32_t reliableSequence = 0;
    int configstringCount = 0;  // as the message announced it
    std::vector<GameStateEntry> entries;
    std::map<int, EntityNetState> baselines;
    int32_t clientNum = -1;
    int32_t checksumFeed = 0;
    int dynEntCount = 0;        // moved dynamic entities in section 5
    int destructibleCount = 0;  // damaged destructibles in section 6
    // Section 7: the entity number of each rope end tied to a script entity
    // (-1 where no entity has the end's name), in the map's constraint order.
    std::vector<int32_t> ropeEntityNumbers;
    struct Destructible
    {
        int entity;
        std::vector<int> health;  // per piece, in piece order
    };
    std::vector<Destructible> destructibles;  // section 6 in order

    // Every config string as the client ends up with it: the entries sent,
    // over the constant texts, over empty texts.
    std::vector<std::string> Configstrings() const;
};

// Reads the body (what follows the plain lastClientCommand word) of a game
// state message.  The rope section carries no count: the client knows from
// its map how many rope ends are tied to script entities (ropeEntityEnds);
// -1 takes the number set for the map the server info names.
GameStateReading GameState_Read(const NetBytes &body, int ropeEntityEnds = -1);
// What a client knows of a map: the number of its rope ends tied to script
// entities.  A map not set has none.
void GameState_SetMapRopeEntityEnds(const std::string &mapname, int ends);

// One "stats" packet: the qport, the packet's number, then length bytes of
// fill.
NetBytes GameState_StatsPacket(int qport, int number, int length, uint8_t fill);
// Sends the seven statistics packets of a client's statistics block, each
// after the answer to the one before.
bool GameState_SendStats(TestClient *client, uint8_t fill = 0);
// Sends the seven packets at once; the seven answers are left to be read.
bool GameState_SendStatsAtOnce(TestClient *client);
