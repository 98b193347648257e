/*
 * Plays a client's side of a running game: server datagrams are unscrambled, decoded and applied,
 * and moves built from the resulting state go out. A game state resets what the player knows;
 * after it, snapshots replace one another and server commands advance the acknowledged sequence.
 * The acknowledged message and the last command text feed the key of the next moves, so reading
 * and moving share that state. Sent command texts are kept by sequence because later server
 * messages are unscrambled with them. Steering only fills in the input, which takes effect when
 * moves are next built.
 */
#include "tests/support/test_player.h"

#include "tests/support/gamestate_reader.h"
#include "universal/info_string.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
const PlayerNetState &NoPlayerState()
{
    static PlayerNetState none;
    return none;
}
// A view angle in degrees as the command's 16-bit angle units.
int32_t AngleToCommandUnits(float degrees)
{
    // The mask wraps negative angles and full turns into 0 to 65535: -90 degrees gives -16384,
    // which becomes 49152, and 360 gives 0.
    return static_cast<int32_t>(std::lround(degrees * 65536.0 / 360.0)) & 0xFFFF;
}
}  // namespace

PlayerNetState TestPlayer::State() const
{
    PlayerNetState ps = last ? last->ps : NoPlayerState();
    if (lastMove.serverTime)
    {
        for (int axis = 0; axis < 3; axis++)
        {
            float angle = static_cast<float>(lastMove.angles[axis] & 0xFFFF) * (360.0f / 65536.0f);
            // fmod keeps the sign of its input, so a negative result gets a turn added before the
            // fold around zero: 49152 units with a delta of 0 are 270 degrees and come out as -90.
            angle = std::fmod(angle + ps.delta_angles[axis], 360.0f);
            if (angle < 0.0f)
                angle += 360.0f;
            ps.viewangles[axis] = angle > 180.0f ? angle - 360.0f : angle;
        }
    }
    return ps;
}

std::array<float, 3> TestPlayer::Origin() const
{
    const PlayerNetState ps = State();
    return {ps.origin[0], ps.origin[1], ps.origin[2]};
}

std::array<float, 3> TestPlayer::ViewAngles() const
{
    const PlayerNetState ps = State();
    return {ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]};
}

const EntityNetState *TestPlayer::Entity(int number) const
{
    if (!last)
        return nullptr;
    auto found = last->entities.find(number);
    // The pointer leads into the snapshot held by last, so it should not be kept across a call
    // that takes a newer snapshot or a game state.
    return found != last->entities.end() ? &found->second : nullptr;
}

bool TestPlayer::ReadGameState(const ServerMessage &message)
{
    const GameStateReading reading = GameState_Read(message.body);
    // A message that does not read as a game state returns before any member changes, so a caller
    // can try one message after another.
    if (!reading.error.empty())
        return false;
    for (const ClientCommandText &command : reading.serverCommands)
        TakeCommand(command);
    checksumFeed = reading.checksumFeed;
    destructibles = reading.destructibles;
    ropeEntityNumbers = reading.ropeEntityNumbers;
    clientNum = reading.clientNum;
    reader = SnapshotReader(reading.baselines);
    // With the old snapshot and move cleared, State() shows no view from before this game state.
    // commandTime is kept, so the times of the moves go on rising.
    last.reset();
    lastMove = InputCommand{};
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
    // A command seen before is skipped, so a repeated one is neither listed twice nor able to set
    // the acknowledged sequence back.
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
    // Filed under the sequence before the send; ReadChannelDatagram finds the text by the number
    // in a message's first word.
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
        if (input)
        {
            // The server adds its delta angles to the command's: the
            // command carries the wanted view less them.
            const PlayerNetState ps = State();
            command.forwardMove = input->forward;
            command.rightMove = input->right;
            // With a wanted yaw of 90 and a delta of 30, 60 degrees go out as 10923 units, and
            // State() adds the 30 back.
            for (int axis = 0; axis < 3; axis++)
                command.angles[axis] = AngleToCommandUnits(input->viewAngles[axis] - ps.delta_angles[axis]);
            command.buttons = input->buttons;
            command.weapon = static_cast<uint8_t>(input->weapon >= 0 ? input->weapon : ps.weapon);
            command.offHandIndex = static_cast<uint8_t>(input->offHand >= 0 ? input->offHand : ps.offHandIndex);
        }
        else if (!standStill)
        {
            command.forwardMove = static_cast<int8_t>(commandTime / 50 % 100);
            command.angles[1] = commandTime & 0xFFFF;
        }
        // Counted per move and not per call: a batch of three with pressMoves at 2 holds the
        // buttons in its first two moves.
        if (pressMoves > 0)
        {
            command.buttons |= pressButtons;
            pressMoves--;
        }
        commands.push_back(command);
    }
    // The base comes from the player state, whose view angles the snapshot
    // leaves out; the server takes them from its own state, which a move it
    // skipped leaves behind.  The first move's angles are therefore always
    // sent whole: the base's differ from them.
    InputCommand base;
    const PlayerNetState ps = State();
    MSG_UsercmdBaseFromPlayerState(&ps, &base);
    if (!commands.empty())
    {
        for (int axis = 0; axis < 2; axis++)
            base.angles[axis] = (commands.front().angles[axis] + 1) & 0xFFFF;
    }
    // Set only after the base is built, because State() derives the base's view from the previous
    // move. An empty batch keeps the old move.
    if (!commands.empty())
        lastMove = commands.back();
    const int32_t key = Snapshot_MoveKey(checksumFeed, net.messageAcknowledge, net.lastServerCommandText);
    return Snapshot_BuildMoves(commands, base, key, delta);
}

bool TestPlayer::SendMoves(int count, bool delta) { return net.SendMessage(BuildMoves(count, delta)); }

bool TestPlayer::ReadChannelDatagram(const NetBytes &datagram, std::string *error)
{
    NetBytes whole;
    // A datagram that does not complete a message ends here, as does a message too short to hold
    // the command sequence in its first four bytes.
    if (!net.Peer().ReceiveChannelPacket(datagram, &whole) || whole.size() < 4)
        return false;
    ServerMessage message;
    message.sequence = net.Peer().IncomingSequence();
    message.lastClientCommand = static_cast<int32_t>(whole[0] | whole[1] << 8 | whole[2] << 16 | whole[3] << 24);
    NetBytes coded(whole.begin() + 4, whole.end());
    auto named = sentCommands.find(message.lastClientCommand);
    // Has to come before the Huffman decoding, since the scramble lies over the coded bytes. A
    // sequence with no kept text uses an empty one.
    TestClient::Scramble(net.challenge ^ message.sequence, named != sentCommands.end() ? named->second : "",
                         coded.data(), coded.size());
    message.body = NetPeer::HuffmanDecode(coded);
    if (onMessage)
        onMessage(message);
    // Acknowledged before the body is read, so even a game state or a message that fails to read
    // counts in the key of the next moves.
    net.messageAcknowledge = message.sequence;
    // A game state in the game (the next map, or the same one sent again):
    // the player starts over in it as on joining.
    if (GameState_Read(message.body).error.empty())
    {
        gameStates++;
        TakeGameState(message);
        return false;
    }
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
        // Only the first wait may take the full time; later ones last 10 ms at most, so the loop
        // ends soon after the waiting datagrams run out.
        waitMs = waitMs < 10 ? waitMs : 10;
        if (NetPeer::IsOutOfBand(datagram))
        {
            // Before the game state of its next map the server asks for the
            // statistics again.
            const std::string text(datagram.begin() + 4, datagram.end());
            if (text.rfind("requeststats", 0) == 0)
                GameState_SendStatsAtOnce(&net);
            continue;
        }
        datagramCount++;
        // With dropEvery at 3 the third, sixth and ninth datagrams are lost. Out-of-band packets
        // are handled above and not counted.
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

std::array<float, 2> TestPlayer_AimAt(const TestPlayer &player, const float point[3])
{
    const PlayerNetState ps = player.State();
    const float dx = point[0] - ps.origin[0], dy = point[1] - ps.origin[1];
    // Measured from the eye: a point 100 units ahead and 100 above it gives a pitch of -45.
    const float dz = point[2] - (ps.origin[2] + ps.viewHeightCurrent);
    constexpr float DEGREES = 180.0f / 3.14159265f;
    // A positive pitch looks down.
    return {-std::atan2(dz, std::hypot(dx, dy)) * DEGREES, std::atan2(dy, dx) * DEGREES};
}

void TestSkirmisher::Steer(TestPlayer *player)
{
    if (!player->input)
        player->input = TestInput{};
    TestInput &input = *player->input;
    if (--stickMoves_ <= 0)
    {
        stickMoves_ = Between(10, 30);
        forward_ = static_cast<int8_t>(Between(-127, 127));
        right_ = static_cast<int8_t>(Between(-127, 127));
        turn_ = static_cast<float>(Between(-15, 15));
    }
    input.forward = forward_;
    input.right = right_;

    // The nearest other player in the snapshot, of another team where
    // there are teams (a team of 0 is none).
    const PlayerNetState ps = player->State();
    int myTeam = 0;
    if (player->last)
    {
        auto mine = player->last->clients.find(ps.clientNum);
        if (mine != player->last->clients.end())
            myTeam = mine->second.team;
    }
    const EntityNetState *target = nullptr;
    float nearest = 0.0f;
    if (player->last)
    {
        for (const auto &[number, entity] : player->last->entities)
        {
            if (entity.eType != ET_PLAYER || number == ps.clientNum)
                continue;
            auto info = player->last->clients.find(number);
            if (myTeam != 0 && info != player->last->clients.end() && info->second.team == myTeam)
                continue;
            const float *at = entity.lerp.pos.trBase;
            const float distance = std::hypot(at[0] - ps.origin[0], at[1] - ps.origin[1], at[2] - ps.origin[2]);
            // nearest starts at 0, so the first candidate can only get in through the test for no
            // target yet.
            if (!target || distance < nearest)
            {
                target = &entity;
                nearest = distance;
            }
        }
    }
    if (target)
    {
        // At his chest, up to four degrees off either way.
        const float *at = target->lerp.pos.trBase;
        const float chest[3] = {at[0], at[1], at[2] + 40.0f};
        const std::array<float, 2> aim = TestPlayer_AimAt(*player, chest);
        pitch_ = aim[0] + static_cast<float>(Between(-40, 40)) * 0.1f;
        yaw_ = aim[1] + static_cast<float>(Between(-40, 40)) * 0.1f;
        aimedMoves++;
    }
    else
    {
        // Turns on from the yaw of the last aim, so the view does not jump when the target is
        // gone.
        yaw_ = std::fmod(yaw_ + turn_, 360.0f);
        pitch_ = static_cast<float>(Between(-10, 10));
    }
    input.viewAngles[0] = pitch_;
    input.viewAngles[1] = yaw_;

    input.buttons = 0;
    if (burstMoves_ > 0)
    {
        burstMoves_--;
        input.buttons = TestButton::ATTACK;
        firingMoves++;
    }
    else if (--pauseMoves_ <= 0)
    {
        pauseMoves_ = Between(20, 60);
        // The grenade goes through Throw because input.buttons is rebuilt on every call, while a
        // press lasts its two moves by itself.
        if (Between(1, 20) == 1)
        {
            player->Throw(2);
            throws++;
        }
        else
            burstMoves_ = Between(2, 6);
    }
}
