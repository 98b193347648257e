// A client in the game as the protocol has it, on top of TestClient: what it
// learnt from the game state, its snapshot ring and its moves.  Used by the
// tests that put clients into a running map, in this process or another.
#pragma once

#include "network/net_records.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/snapshot_reader.h"
#include "tests/support/test_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The buttons of a user command, by the bit each one sets.
namespace TestButton
{
constexpr int32_t ATTACK = 0x1;
constexpr int32_t SPRINT = 0x2;
constexpr int32_t MELEE = 0x4;
constexpr int32_t USE = 0x8;
constexpr int32_t RELOAD = 0x10;
constexpr int32_t USE_RELOAD = 0x20;
constexpr int32_t LEAN_LEFT = 0x40;
constexpr int32_t LEAN_RIGHT = 0x80;
constexpr int32_t PRONE = 0x100;
constexpr int32_t CROUCH = 0x200;
constexpr int32_t JUMP = 0x400;
constexpr int32_t ADS = 0x800;
constexpr int32_t HOLD_BREATH = 0x2000;
constexpr int32_t FRAG = 0x4000;
constexpr int32_t SMOKE = 0x8000;  // the secondary off-hand
}  // namespace TestButton

// What a player does in each move: the stick (-127 to 127 each way), the
// view direction he wants in degrees (pitch, yaw, roll), the buttons held
// and the weapon asked for.  Jumping, crouching and going prone are buttons:
// a user command carries no up move.
struct TestInput
{
    int8_t forward = 0;
    int8_t right = 0;
    float viewAngles[3] = {0.0f, 0.0f, 0.0f};
    int32_t buttons = 0;
    int weapon = -1;   // -1: the weapon the player state holds
    int offHand = -1;  // -1: the off-hand weapon the player state holds
};

struct TestPlayer
{
    // make() returns the client (TestClient is neither copied nor moved).
    template <class MakeClient>
    explicit TestPlayer(MakeClient make) : net(make())
    {}
    TestPlayer(uint16_t port, int qport) : net(port, qport) {}

    TestClient net;
    SnapshotReader reader;
    int32_t checksumFeed = 0;
    int clientNum = -1;
    int commandTime = 0;
    int lastSnapshotTime = 0;
    std::shared_ptr<SnapshotView> last;
    int fullSnapshots = 0;
    int deltaSnapshots = 0;
    int gameStates = 0;       // taken while in the game (a map change)
    int dropEvery = 0;        // drop every n-th server datagram (0: none)
    bool standStill = false;  // moves without walking or turning
    // When set, every move carries this input instead of the ramp of walking
    // and turning (and standStill does not apply).
    std::optional<TestInput> input;
    // Buttons pressed on top of the input (or the ramp) for the next
    // pressMoves moves, then released.
    int32_t pressButtons = 0;
    int pressMoves = 0;
    // The last move sent since the game state (none: serverTime 0).
    InputCommand lastMove{};
    // The texts of the client commands sent, by sequence: a server message is
    // scrambled with the text of the command its first word names.
    std::map<int32_t, std::string> sentCommands;
    int datagramCount = 0;
    // The texts of the server commands taken, in order.
    std::vector<std::string> serverCommandTexts;
    // The config strings as the last game state gave them.
    std::vector<std::string> configstrings;
    // The damaged destructibles the last game state listed.
    std::vector<GameStateReading::Destructible> destructibles;
    // The entity numbers of the rope ends tied to script entities.
    std::vector<int32_t> ropeEntityNumbers;
    // When set, sees every server message ReadChannelDatagram puts together
    // and decodes, before it is read.
    std::function<void(const ServerMessage &)> onMessage;

    // Reads a game state message: its commands, the checksum feed, the
    // client number, the baselines and the map's server id from the system
    // information.
    bool ReadGameState(const ServerMessage &message);
    // ReadGameState, then answers the pure check.
    bool TakeGameState(const ServerMessage &message);
    void TakeCommand(const ClientCommandText &command);
    // Sends a reliable client command, kept for the scramble of the answers.
    bool SendCommand(const std::string &text);
    // The message of one move (or a batch) with times after the last one,
    // as it goes into the channel.
    NetBytes BuildMoves(int count = 1, bool delta = true);
    // Sends BuildMoves' message.
    bool SendMoves(int count = 1, bool delta = true);
    // Keeps the moves' clock from falling behind the newest snapshot's time,
    // as a real client's clock does.  The server holds a move more than a
    // second old to a second ago, so two such moves in one of its frames get
    // the same time and the second is no move at all; it still becomes the
    // previous move, which then holds a jump button that was never seen
    // pressed.  Players that play in real time (rounds on a slow machine take
    // longer than their 50 ms) keep up through this, each move as long as
    // the round it stands for, so that no one move makes up for many.
    void FollowServerClock()
    {
        if (last && commandTime < last->serverTime)
            commandTime = last->serverTime;
    }
    // Presses the buttons for the next moves, then lets them go.
    void Press(int32_t buttons, int moves = 1)
    {
        pressButtons = buttons;
        pressMoves = moves;
    }
    void Fire(int moves = 1) { Press(TestButton::ATTACK, moves); }
    void Throw(int moves = 1) { Press(TestButton::FRAG, moves); }
    void Use(int moves = 1) { Press(TestButton::USE, moves); }
    void Melee(int moves = 1) { Press(TestButton::MELEE, moves); }

    // The reliable commands of chat and votes.
    bool Say(const std::string &text) { return SendCommand("say " + text); }
    bool SayTeam(const std::string &text) { return SendCommand("say_team " + text); }
    // "callvote" with the vote's words (e.g. "map mp_other").
    bool CallVote(const std::string &vote) { return SendCommand("callvote " + vote); }
    // "vote" with the choice ("yes", "no", "1", ...).
    bool Vote(const std::string &choice) { return SendCommand("vote " + choice); }

    // From the newest snapshot (all zero before the first): the player's
    // own state, and another entity by its number (null when the snapshot
    // does not carry it).  A snapshot leaves out the player's own view
    // angles as a rule (the client keeps them), so State() puts in the view
    // the last move gives with the snapshot's delta angles.
    PlayerNetState State() const;
    std::array<float, 3> Origin() const;
    std::array<float, 3> ViewAngles() const;
    int Health() const { return State().stats[0]; }
    int Weapon() const { return State().weapon; }
    const EntityNetState *Entity(int number) const;
    // Reads one sequenced server datagram: once it completes a message, the
    // message is unscrambled and decoded, and its commands and its snapshot
    // are taken; a game state (the server's next map) is taken and answered
    // as on joining.  True when it carried a snapshot; a message that does
    // not read leaves its error in *error.
    bool ReadChannelDatagram(const NetBytes &datagram, std::string *error);
    // Reads every waiting server message; returns the number of snapshots.
    int ReceiveSnapshots(std::string *error, int waitMs = 50);
};

// The view (pitch, yaw in degrees) that looks from the player's eye, his
// origin raised by his view height, straight at the point.
std::array<float, 2> TestPlayer_AimAt(const TestPlayer &player, const float point[3]);

// A player who plays by himself, for the tests and benchmarks that load a
// server with many players.  Each move he walks with a stick he changes about
// every second, looks at the nearest player of another team his snapshot
// carries (any other player where there are no teams), a little off, or lets
// his view wander while he sees none, and now and then fires a short burst
// of the weapon in hand; one burst in twenty is a thrown grenade instead.
class TestSkirmisher
{
public:
    explicit TestSkirmisher(unsigned seed) : random_(seed) {}
    // Sets the player's input for his next move.
    void Steer(TestPlayer *player);
    int firingMoves = 0;  // moves sent with the trigger held
    int throws = 0;       // grenades thrown
    int aimedMoves = 0;   // moves that looked at another player

private:
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::mt19937 random_;
    int stickMoves_ = 0;  // moves until the stick changes
    int8_t forward_ = 0, right_ = 0;
    float yaw_ = 0.0f, pitch_ = 0.0f;  // the view while he sees nobody
    float turn_ = 0.0f;                // degrees a move while he sees nobody
    int burstMoves_ = 0;               // moves left of the burst
    int pauseMoves_ = 20;              // moves until the next burst
};

// Joins players to a server in another process, each step for all of them
// before the next: the challenge, the connect (as namePrefix and the
// player's number), the statistics, the game state, the first move.  False
// at the first step that fails, which *failure names.
template <class Player>
bool TestPlayer_TryJoinAll(std::vector<std::unique_ptr<Player>> &players, const std::string &namePrefix,
                           std::string *failure)
{
    auto fail = [failure](size_t i, const std::string &what) {
        *failure = "player " + std::to_string(i) + ": " + what;
        return false;
    };
    std::string reply;
    for (size_t i = 0; i < players.size(); i++)
    {
        TestClient &net = players[i]->net;
        if (!net.GetChallenge())
            return fail(i, "no challenge");
        if (!net.Connect({{"name", namePrefix + std::to_string(i)}}, &reply))
            return fail(i, "no answer to the connect");
        if (reply.rfind("connectResponse", 0) != 0)
            return fail(i, "the connect was answered " + reply);
        if (!GameState_SendStatsAtOnce(&net))
            return fail(i, "the statistics could not be sent");
    }
    for (size_t i = 0; i < players.size(); i++)
    {
        TestClient &net = players[i]->net;
        for (int answer = 0; answer < 7; answer++)
        {
            if (!net.Peer().ReceiveOutOfBandText(&reply))
                return fail(i, "no answer to the statistics");
        }
        net.serverId = 0;  // packets of no map: the game state comes
        if (!net.SendMessage(TestClient::BuildClientCommands({})))
            return fail(i, "could not ask for the game state");
    }
    for (size_t i = 0; i < players.size(); i++)
    {
        Player &player = *players[i];
        bool joined = false;
        ServerMessage message;
        while (!joined && player.net.ReceiveMessage(&message, 3000))
            joined = player.TakeGameState(message);
        if (!joined)
            return fail(i, "no game state");
        if (!player.SendMoves())
            return fail(i, "the first move could not be sent");
    }
    return true;
}

// TestPlayer_TryJoinAll, whose failure is a fatal failure of the calling
// test (HasFatalFailure).
template <class Player>
void TestPlayer_JoinAll(std::vector<std::unique_ptr<Player>> &players, const std::string &namePrefix)
{
    std::string failure;
    ASSERT_TRUE(TestPlayer_TryJoinAll(players, namePrefix, &failure)) << failure;
}

// Plays rounds of about 50 ms: in each, every player reads what came and
// moves.  A read error or a failed send is a fatal failure of the calling
// test.  Players holds pointers (plain or owning) to the players.
template <class Players>
void TestPlayer_PlayRounds(const Players &players, int rounds)
{
    for (int round = 0; round < rounds; round++)
    {
        for (const auto &player : players)
        {
            std::string error;
            player->ReceiveSnapshots(&error, 1);
            ASSERT_EQ(error, "");
            player->FollowServerClock();
            ASSERT_TRUE(player->SendMoves());
        }
        usleep(50 * 1000);
    }
}

// Whether the player has taken a server command of exactly the text.
inline bool TestPlayer_Received(const TestPlayer &player, const std::string &text)
{
    const auto &texts = player.serverCommandTexts;
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Plays rounds until the player has taken the command (true) or the rounds
// run out.
template <class Players>
bool TestPlayer_PlayUntil(const Players &players, const TestPlayer &player, const std::string &text, int rounds)
{
    for (int round = 0; round < rounds && !TestPlayer_Received(player, text); round++)
        TestPlayer_PlayRounds(players, 1);
    return TestPlayer_Received(player, text);
}
