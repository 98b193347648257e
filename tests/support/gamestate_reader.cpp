#include "tests/support/gamestate_reader.h"

#include "network/msg.h"
#include "network/net_fields.h"
#include "tests/support/snapshot_reader.h"
#include "universal/com_constcs.h"
#include "universal/info_string.h"

#include <cstring>
#include <map>

namespace
{
constexpr int CONFIGSTRING_COUNT = 3056;
constexpr int STATS_BYTES = 8192;
constexpr int STATS_PACKET_BYTES = 1240;

std::map<std::string, int> &MapRopeEntityEnds()
{
    static std::map<std::string, int> ends;
    return ends;
}
}  // namespace

void GameState_SetMapRopeEntityEnds(const std::string &mapname, int ends) { MapRopeEntityEnds()[mapname] = ends; }

std::vector<std::string> GameStateReading::Configstrings() const
{
    std::vector<std::string> texts(CONFIGSTRING_COUNT);
    for (int row = 0; row < COM_CONSTANT_CONFIG_STRING_COUNT; row++)
    {
        const int index = Com_ConstantConfigStringIndex(row);
        if (index > 0 && index < CONFIGSTRING_COUNT)
            texts[index] = Com_ConstantConfigStringText(row);
    }
    for (const GameStateEntry &entry : entries)
    {
        if (entry.index >= 0 && entry.index < CONFIGSTRING_COUNT)
            texts[entry.index] = entry.text;
    }
    return texts;
}

GameStateReading GameState_Read(const NetBytes &body, int ropeEntityEnds)
{
    GameStateReading reading;
    NetBytes copy = body;
    copy.push_back(0);  // room for an empty message
    MsgBuffer msg;
    std::memset(&msg, 0, sizeof(msg));
    MSG_InitForReading(&msg, copy.data(), static_cast<int>(body.size()));
    MSG_StartReading(&msg);
    MSG_ResetEntityRef(&msg);

    int op = MSG_ReadUInt8(&msg);
    while (op == 8)
    {
        reading.serverCommands.push_back(Snapshot_ReadServerCommand(&msg));
        op = MSG_ReadUInt8(&msg);
    }
    if (op != 1)
    {
        reading.error = "no game state operation: " + std::to_string(op);
        return reading;
    }
    reading.reliableSequence = MSG_ReadInt32(&msg);
    if (MSG_ReadUInt8(&msg) != 2)
    {
        reading.error = "no config strings";
        return reading;
    }
    reading.configstringCount = MSG_ReadInt16(&msg);
    int last = -1;
    for (int i = 0; i < reading.configstringCount && !msg.overflowed; i++)
    {
        GameStateEntry entry;
        entry.explicitIndex = MSG_ReadSingleBit(&msg) != 1;
        entry.index = entry.explicitIndex ? MSG_GetBits(&msg, 12) : last + 1;
        entry.text = MSG_ReadLongString(&msg);
        last = entry.index;
        reading.entries.push_back(entry);
    }
    op = MSG_ReadUInt8(&msg);
    while (op == 3 && !msg.overflowed)
    {
        const int number = MSG_ReadEntityNumber(&msg, 10);
        EntityNetState nothing{};
        EntityNetState state{};
        MSG_ReadDeltaEntity(&msg, 0, &nothing, &state, number);
        reading.baselines[number] = state;
        op = MSG_ReadUInt8(&msg);
    }
    if (op != 12)
    {
        reading.error = "no end of the baselines: " + std::to_string(op);
        return reading;
    }
    reading.clientNum = MSG_ReadInt32(&msg);
    reading.checksumFeed = MSG_ReadInt32(&msg);
    // Section 5: moved dynamic entities, each an int16 id, three 32-bit
    // origin components, four quaternion bytes and a body bit (with six
    // 32-bit velocity components after a set bit); int16 -1 ends it.
    op = MSG_ReadUInt8(&msg);
    if (op != 5)
    {
        reading.error = "section 5 missing: " + std::to_string(op);
        return reading;
    }
    while (!msg.overflowed && MSG_ReadInt16(&msg) != -1)
    {
        // The 32-bit values are bit fields of the stream, not aligned words.
        for (int i = 0; i < 3; i++)
            MSG_GetBits(&msg, 32);
        for (int i = 0; i < 4; i++)
            MSG_ReadUInt8(&msg);
        if (MSG_ReadSingleBit(&msg))
        {
            for (int i = 0; i < 6; i++)
                MSG_GetBits(&msg, 32);
        }
        reading.dynEntCount++;
    }
    // Section 6: damaged destructibles, each an int16 entity number, a piece
    // count byte and that many int16 healths; int16 1023 ends it.
    op = MSG_ReadUInt8(&msg);
    if (op != 6)
    {
        reading.error = "section 6 missing: " + std::to_string(op);
        return reading;
    }
    for (int entity = MSG_ReadInt16(&msg); !msg.overflowed && entity != 1023; entity = MSG_ReadInt16(&msg))
    {
        GameStateReading::Destructible destructible{entity, {}};
        const int pieces = MSG_ReadUInt8(&msg);
        if (pieces < 1 || pieces > 32)
        {
            reading.error = "section 6: " + std::to_string(pieces) + " pieces";
            return reading;
        }
        for (int i = 0; i < pieces; i++)
            destructible.health.push_back(MSG_ReadInt16(&msg));
        reading.destructibles.push_back(destructible);
        reading.destructibleCount++;
    }
    // Section 7: one int32 per rope end tied to a script entity, in the map's
    // constraint order, with no count and no terminator; a world without
    // such ropes writes nothing.  The end operation 12 follows.
    op = MSG_ReadUInt8(&msg);
    if (op != 7)
    {
        reading.error = "section 7 missing: " + std::to_string(op);
        return reading;
    }
    if (ropeEntityEnds < 0)
    {
        const std::string mapname = Info_ValueForKey(reading.Configstrings()[0].c_str(), "mapname");
        auto found = MapRopeEntityEnds().find(mapname);
        ropeEntityEnds = found != MapRopeEntityEnds().end() ? found->second : 0;
    }
    for (int i = 0; i < ropeEntityEnds && !msg.overflowed; i++)
        reading.ropeEntityNumbers.push_back(MSG_ReadInt32(&msg));
    op = MSG_ReadUInt8(&msg);
    if (op != 12)
    {
        reading.error = "section 12 missing: " + std::to_string(op);
        return reading;
    }
    // The Huffman code's last byte may decode to a few symbols more: what
    // follows the end operation is not read.
    if (msg.overflowed)
        reading.error = "the message ended early";
    return reading;
}

NetBytes GameState_StatsPacket(int qport, int number, int length, uint8_t fill)
{
    NetBytes payload = {'s', 't', 'a', 't', 's', 0};
    payload.push_back(static_cast<uint8_t>(qport));
    payload.push_back(static_cast<uint8_t>(qport >> 8));
    payload.push_back(static_cast<uint8_t>(number));
    payload.insert(payload.end(), static_cast<size_t>(length), fill);
    return payload;
}

namespace
{
// How many bytes of the block the statistics packet of that number carries.
int StatsPacketLength(int packet) { return std::min(STATS_PACKET_BYTES, STATS_BYTES - packet * STATS_PACKET_BYTES); }
}  // namespace

bool GameState_SendStats(TestClient *client, uint8_t fill)
{
    for (int packet = 0; packet * STATS_PACKET_BYTES < STATS_BYTES; packet++)
    {
        const NetBytes payload = GameState_StatsPacket(client->Qport(), packet, StatsPacketLength(packet), fill);
        if (!client->Peer().SendOutOfBandData(payload))
            return false;
        if (client->pump)
            client->pump();
        std::string reply;
        if (!client->Peer().ReceiveOutOfBandText(&reply))
            return false;
    }
    return true;
}

bool GameState_SendStatsAtOnce(TestClient *client)
{
    for (int packet = 0; packet * STATS_PACKET_BYTES < STATS_BYTES; packet++)
    {
        if (!client->Peer().SendOutOfBandData(
                GameState_StatsPacket(client->Qport(), packet, StatsPacketLength(packet), 0)))
            return false;
    }
    return true;
}
