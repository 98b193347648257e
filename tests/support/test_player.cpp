#include "tests/support/test_player.h"

#include "tests/support/gamestate_reader.h"
#include "universal/info_string.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
const PlayerNetState &NoPlayerState()
{
    static PlayerNetState none;
    return none;
}
}  // namespace

bool TestPlayer::ReadGameState(const ServerMessage &message)
{
    const GameStateReading reading = GameState_Read(message.body);
    if (!reading.error.empty())
        return false;
    for (const ClientCommandText &command : reading.serverCommands)
        TakeCommand(command);
    checksumFeed = reading.checksumFeed;
    clientNum = reading.clientNum;
    reader = SnapshotReader(reading.baselines);
    last.reset();
    configstrings = reading.Configstrings();
    net.serverId = std::atoi(Info_ValueForKey(configstrings[1].c_str(), "sv_serverid"));
    return true;
}

bool TestPlayer::TakeGameState(const ServerMessage &message)
{
    if (!ReadGameState(message))
        return false;
    // The pure check with no archives: the check value is the feed.
    sentCommands[net.nextCommandSequence] = "cp @ " + std::to_string(checksumFeed);
    return net.SendClientCommand(sentCommands[net.nextCommandSequence]);
}

void TestPlayer::TakeCommand(const ClientCommandText &command)
{
    if (command.sequence <= net.reliableAcknowledge)
        return;
    net.reliableAcknowledge = command.sequence;
    net.lastServerCommandText = command.text;
    serverCommandTexts.push_back(command.text);
    // A new system information (config string 1) carries the server id.
    if (!command.text.compare(0, 4, "d 1 "))
        net.serverId = std::atoi(Info_ValueForKey(command.text.c_str() + 4, "sv_serverid"));
}

bool TestPlayer::SendCommand(const std::string &text)
{
    sentCommands[net.nextCommandSequence] = text;
    return net.SendClientCommand(text);
}

NetBytes TestPlayer::BuildMoves(int count, bool delta)
{
    std::vector<InputCommand> commands;
    for (int i = 0; i < count; i++)
    {
        InputCommand command;
        std::memset(&command, 0, sizeof(command));
        commandTime += 50;
        command.serverTime = commandTime;
        if (!standStill)
        {
            command.forwardMove = static_cast<int8_t>(commandTime / 50 % 100);
            command.angles[1] = commandTime & 0xFFFF;
        }
        commands.push_back(command);
    }
    InputCommand base;
    MSG_UsercmdBaseFromPlayerState(last ? &last->ps : &NoPlayerState(), &base);
    const int32_t key = Snapshot_MoveKey(checksumFeed, net.messageAcknowledge, net.lastServerCommandText);
    return Snapshot_BuildMoves(commands, base, key, delta);
}

bool TestPlayer::SendMoves(int count, bool delta) { return net.SendMessage(BuildMoves(count, delta)); }

bool TestPlayer::ReadChannelDatagram(const NetBytes &datagram, std::string *error)
{
    NetBytes whole;
    if (!net.Peer().ReceiveChannelPacket(datagram, &whole) || whole.size() < 4)
        return false;
    ServerMessage message;
    message.sequence = net.Peer().IncomingSequence();
    message.lastClientCommand = static_cast<int32_t>(whole[0] | whole[1] << 8 | whole[2] << 16 | whole[3] << 24);
    NetBytes coded(whole.begin() + 4, whole.end());
    auto named = sentCommands.find(message.lastClientCommand);
    TestClient::Scramble(net.challenge ^ message.sequence, named != sentCommands.end() ? named->second : "",
                         coded.data(), coded.size());
    message.body = NetPeer::HuffmanDecode(coded);
    net.messageAcknowledge = message.sequence;
    const ServerMessageReading reading = reader.Read(message);
    if (!reading.error.empty())
    {
        *error = reading.error;
        return false;
    }
    for (const ClientCommandText &command : reading.serverCommands)
        TakeCommand(command);
    if (!reading.hasSnapshot)
        return false;
    (reading.snapshot->deltaNum ? deltaSnapshots : fullSnapshots)++;
    last = reading.snapshot;
    return true;
}

int TestPlayer::ReceiveSnapshots(std::string *error, int waitMs)
{
    int snapshots = 0;
    for (;;)
    {
        NetBytes datagram;
        if (!net.Peer().ReceiveDatagram(&datagram, waitMs))
            return snapshots;
        waitMs = waitMs < 10 ? waitMs : 10;
        if (NetPeer::IsOutOfBand(datagram))
            continue;
        datagramCount++;
        if (dropEvery && datagramCount % dropEvery == 0)
            continue;  // lost on the way
        std::string readError;
        if (ReadChannelDatagram(datagram, &readError))
            snapshots++;
        if (!readError.empty())
        {
            *error = readError;
            return snapshots;
        }
    }
}
