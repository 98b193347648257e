// In-game traffic over 127.0.0.1: a client that has its game state sends its
// moves, becomes active with the first one and follows the snapshots it is
// sent, full at first and then delta-coded against what it acknowledged;
// also with packets lost, and across map changes and restarts.
#include "tests/server/sv_test_support.h"
#include "tools/writers/bsp_writer.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/server_process.h"
#include "tests/support/snapshot_reader.h"
#include "tests/support/test_player.h"
#include "universal/com_frame.h"
#include "universal/com_memory.h"
#include "universal/info_string.h"
#include "universal/sys_services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include <unistd.h>
#include <string>

namespace
{
class TrafficTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        base_ = MakeTempFolder("trafficbase");
        home_ = MakeTempFolder("traffichome");
        ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_alpha.mapbsp", TestBsp_BoxRoomFileText()},
                                                  {"maps/mp/mp_beta.mapbsp", TestBsp_BoxRoomFileText()}}));
        TestFs_Start(base_, home_);
        ReadyMapStart(false);
        Run("map mp_alpha");
        ASSERT_EQ(svMap.state, SS_GAME);
    }

    void TearDown() override
    {
        SV_ShutdownServer("EXE_SERVERQUIT");
        ServerTest::TearDown();
        RemoveTree(base_);
        RemoveTree(home_);
    }

    std::string base_;
    std::string home_;
};

// A client in the game (see TestPlayer), of this test's server or of one in
// another process.
struct Player : TestPlayer
{
    Player(ServerTest *test, int qport) : TestPlayer([=] { return test->MakeClient(qport); }) {}
    Player(uint16_t port, int qport) : TestPlayer(port, qport) {}
};

// A few entities of the stand-in game's level, linked into the world.
void LinkEntities(int count)
{
    for (int number = 10; number < 10 + count; number++)
    {
        GameEntityHead *ent = reinterpret_cast<GameEntityHead *>(SV_GentityNum(number));
        ASSERT_NE(ent, nullptr);
        ent->s.number = number;
        ent->s.eType = ET_GENERAL;
        ent->s.lerp.pos.trBase[0] = static_cast<float>(number * 16);
        ent->r.svFlags = 0;
        ent->r.contents = 1;
        ent->r.maxs[0] = ent->r.maxs[1] = ent->r.maxs[2] = 8.0f;
        ent->r.mins[0] = ent->r.mins[1] = ent->r.mins[2] = -8.0f;
        SV_AddEntityToWorld(SV_GentityNum(number));
    }
}

// The client's view of a snapshot equals the frame the server built for it.
void ExpectSameAsServerFrame(const SnapshotView &view, int slot)
{
    const ServerClient &client = svs.clients[slot];
    const ClientSnapshotFrame &frame = client.frames[view.messageSequence & (PACKET_BACKUP - 1)];
    EXPECT_EQ(view.serverTime, frame.serverTime);
    // A player's own view angles travel only when the server marks them sent
    // (the client predicts them otherwise), and the wire carries corpseIndex
    // in 3 bits: a connecting player's -1 (no corpse) reaches the client as 7;
    // statistic 3 travels in 6 bits, so the game's -1 arrives as 63.
    // Every other byte arrives as built.
    PlayerNetState built = frame.ps;
    std::memcpy(built.viewangles, view.ps.viewangles, sizeof(built.viewangles));
    built.corpseIndex &= 7;
    built.stats[3] &= 63;
    EXPECT_EQ(std::memcmp(&view.ps, &built, sizeof(view.ps)), 0) << "player state of " << view.messageSequence;
    ASSERT_EQ(static_cast<int>(view.entities.size()), frame.num_entities);
    for (int i = 0; i < frame.num_entities; i++)
    {
        const EntityNetState &state = *SV_SnapshotEntity(frame.first_entity + i);
        auto found = view.entities.find(state.number);
        ASSERT_NE(found, view.entities.end()) << state.number;
        EXPECT_EQ(std::memcmp(&found->second, &state, sizeof(state)), 0) << "entity " << state.number;
    }
    ASSERT_EQ(static_cast<int>(view.clients.size()), frame.num_clients);
    for (int i = 0; i < frame.num_clients; i++)
    {
        const ClientNetInfo &state = sv_snapshotClients[(frame.first_client + i) % svs.numSnapshotClients];
        auto found = view.clients.find(state.clientIndex);
        ASSERT_NE(found, view.clients.end()) << state.clientIndex;
        EXPECT_EQ(std::memcmp(&found->second, &state, sizeof(state)), 0) << "client " << state.clientIndex;
    }
}

// Sends packets of the previous map until the game state arrives.
void ReceiveGameStateAfterStale(TrafficTest *test, Player *player)
{
    for (int attempt = 0; attempt < 3; attempt++)
    {
        ASSERT_TRUE(player->net.SendMessage(TestClient::BuildClientCommands({})));
        test->PumpServer();
        ServerMessage message;
        while (player->net.ReceiveMessage(&message, 200))
        {
            if (player->TakeGameState(message))
                return;
        }
        test->RunFrames(1, 1000);
    }
    FAIL() << "no game state";
}

// Connects, uploads the statistics, asks for and reads the game state.
void JoinServer(TrafficTest *test, Player *player, const std::string &name)
{
    ASSERT_TRUE(test->ConnectClient(&player->net, name));
    ASSERT_TRUE(GameState_SendStats(&player->net));
    ReceiveGameStateAfterStale(test, player);
}

// Runs frames of 50 ms with a move after each, checking every snapshot
// against the frame the server built.
void Play(TrafficTest *test, Player *player, int frames, int slot = 0)
{
    for (int frame = 0; frame < frames; frame++)
    {
        if (GameEntityHead *mover = reinterpret_cast<GameEntityHead *>(SV_GentityNum(10)); mover && mover->r.linked)
        {
            mover->s.lerp.pos.trBase[1] += 4.0f;
            SV_AddEntityToWorld(SV_GentityNum(10));
        }
        test->RunFrames(1, 50);
        std::string error;
        const int received = player->ReceiveSnapshots(&error);
        ASSERT_EQ(error, "");
        if (received)
            ExpectSameAsServerFrame(*player->last, slot);
        ASSERT_TRUE(player->SendMoves());
        test->PumpServer(200);
    }
}
}  // namespace

TEST_F(TrafficTest, AClientBecomesActiveAndFollowsDeltaSnapshots)
{
    LinkEntities(3);
    Player player(this, 1101);
    JoinServer(this, &player, "Runner");
    ASSERT_EQ(svs.clients[0].state, CS_CLIENTLOADING);
    EXPECT_EQ(player.clientNum, 0);

    ASSERT_TRUE(player.SendMoves());
    PumpServer();
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);

    RunFrames(1, 50);
    std::string error;
    const int count = player.ReceiveSnapshots(&error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(count, 1);
    ASSERT_EQ(error, "");
    EXPECT_EQ(player.last->deltaNum, 0);  // the first one in full
    ExpectSameAsServerFrame(*player.last, 0);
    EXPECT_EQ(player.last->entities.size(), 3u);
    EXPECT_EQ(player.last->clients.count(0), 1u);
    EXPECT_EQ(player.last->ps.clientNum, 0);

    ASSERT_TRUE(player.SendMoves());
    PumpServer();
    Play(this, &player, 60);
    EXPECT_EQ(player.fullSnapshots, 1);
    EXPECT_GE(player.deltaSnapshots, 55);
    // The moves ran, in order: the newest is the last one sent.
    EXPECT_EQ(svs.clients[0].lastInputCommand.serverTime, player.commandTime);
    EXPECT_EQ(svs.clients[0].lastInputCommand.forwardMove, static_cast<int8_t>(player.commandTime / 50 % 100));
    // The game ran them: its player's command time reached the next-to-last
    // move at least (a move more than a second behind the level runs from
    // a second ago).
    EXPECT_GE(player.last->ps.commandTime, player.commandTime - 50);
}

TEST_F(TrafficTest, ALossyClientStillDecodesEverySnapshot)
{
    LinkEntities(2);
    Player player(this, 1102);
    JoinServer(this, &player, "Lossy");
    ASSERT_TRUE(player.SendMoves());
    PumpServer();
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
    player.dropEvery = 3;
    Play(this, &player, 45);
    EXPECT_GE(player.deltaSnapshots, 20);
    EXPECT_LE(player.fullSnapshots, 2);  // the bases acknowledged are still held
    EXPECT_GE(player.datagramCount, 40);
}

TEST_F(TrafficTest, MapChangesAndRestartsBringTheClientBackIntoTheGame)
{
    SetDvar("sv_mapRotation", "map mp_beta map mp_alpha");
    Player player(this, 1103);
    JoinServer(this, &player, "Stayer");
    ASSERT_TRUE(player.SendMoves());
    PumpServer();
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
    Play(this, &player, 3);

    for (const char *command : {"map mp_beta", "map_restart", "map_rotate"})
    {
        SCOPED_TRACE(command);
        const int oldId = player.net.serverId;
        Run(command);
        EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
        ASSERT_TRUE(GameState_SendStats(&player.net));
        ReceiveGameStateAfterStale(this, &player);
        EXPECT_NE(player.net.serverId, oldId);
        EXPECT_EQ(player.net.serverId, sv_serverId);
        ASSERT_TRUE(player.SendMoves());
        PumpServer();
        EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
        const int before = player.fullSnapshots;
        Play(this, &player, 5);
        EXPECT_EQ(player.fullSnapshots, before + 1);
        EXPECT_GE(player.deltaSnapshots, 3);
    }

    // A fast restart keeps the client in the game: it is told, and its next
    // snapshot comes in full.
    com_frameTime += 1000;  // a later engine frame than the map start's
    Run("fast_restart");
    std::string text;
    ASSERT_TRUE(player.net.Peer().ReceiveOutOfBandText(&text));
    EXPECT_EQ(text, "fastrestart");
    EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
    const int before = player.fullSnapshots;
    Play(this, &player, 5);
    EXPECT_EQ(player.net.serverId, sv_serverId);  // learnt from the new system information
    EXPECT_EQ(player.fullSnapshots, before + 1);
    EXPECT_GE(player.deltaSnapshots, 3);
}

// A clock that is a millisecond later at every read, so that two reads
// never give the same time.
int32_t stepClock_now;
int StepClock_Read() { return stepClock_now++; }

// The slot of the message the client was sent last.
int LastSentSlot(const ServerClient &client) { return (client.netchan.outgoingSequence - 1) & (PACKET_BACKUP - 1); }

// The messages of one frame leave in one batch and take its time; the
// packets of one receive take the time they were taken from the socket; a
// ping is the difference of the two.  With one message in the batch or
// several, and a message sent outside any batch reads the clock itself.
TEST_F(TrafficTest, MessagesOfOneSendAndPacketsOfOneReceiveShareTheirTimes)
{
    constexpr int PLAYERS = 3;
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < PLAYERS; i++)
    {
        players.push_back(std::make_unique<Player>(this, 1300 + i));
        JoinServer(this, players.back().get(), "Timed" + std::to_string(i));
        ASSERT_TRUE(players.back()->SendMoves());
        PumpServer();
        ASSERT_EQ(svs.clients[i].state, CS_ACTIVE);
    }
    for (int round = 0; round < 2; round++)
    {
        RunFrames(1, 50);
        for (auto &player : players)
        {
            std::string error;
            player->ReceiveSnapshots(&error);
            ASSERT_EQ(error, "");
            ASSERT_TRUE(player->SendMoves());
        }
        PumpServer();
    }

    // Plays a frame with the clients of `due` due, then each of them answers;
    // their times of that frame come back.
    auto playFrame = [&](const std::vector<int> &due, std::vector<ClientFrameTimes> *times, int32_t *sendStart,
                         int32_t *sendEnd) {
        for (int i = 0; i < PLAYERS; i++)
        {
            ServerClient &client = svs.clients[i];
            // Only this frame counts towards the ping.
            for (ClientFrameTimes &slot : client.frameTimes)
                slot = {};
            const bool isDue = std::find(due.begin(), due.end(), i) != due.end();
            client.nextSnapshotTime = isDue ? 0 : svs.time + 100000;
        }
        *sendStart = stepClock_now;
        RunFrames(1, 50);
        *sendEnd = stepClock_now;
        for (int i : due)
        {
            std::string error;
            ASSERT_EQ(players[i]->ReceiveSnapshots(&error), 1) << i;
            ASSERT_EQ(error, "");
            ASSERT_TRUE(players[i]->SendMoves());
        }
        // The answers are all waiting: one receive takes them.
        ASSERT_EQ(PumpServer(), static_cast<int>(due.size()));
        times->clear();
        for (int i : due)
        {
            const ServerClient &client = svs.clients[i];
            const int slot = LastSentSlot(client);
            EXPECT_EQ(client.frames[slot].messageSent, client.frameTimes[slot].messageSent) << i;
            EXPECT_EQ(client.frames[slot].messageAcked, client.frameTimes[slot].messageAcked) << i;
            times->push_back(client.frameTimes[slot]);
        }
    };

    stepClock_now = 500000;
    Sys_SetTimeSource(StepClock_Read);
    std::vector<ClientFrameTimes> times;
    int32_t start = 0;
    int32_t end = 0;
    for (const std::vector<int> &due : {std::vector<int>{0, 1, 2}, std::vector<int>{1}})
    {
        SCOPED_TRACE(due.size());
        playFrame(due, &times, &start, &end);
        ASSERT_FALSE(HasFatalFailure());
        for (const ClientFrameTimes &frame : times)
        {
            EXPECT_EQ(frame.messageSent, times[0].messageSent);
            EXPECT_EQ(frame.messageAcked, times[0].messageAcked);
        }
        EXPECT_GE(times[0].messageSent, start);
        EXPECT_LT(times[0].messageSent, end);
        EXPECT_GE(times[0].messageAcked, end);
        SV_CalcClientPings();
        for (int i : due)
            EXPECT_EQ(svs.clients[i].ping, times[0].messageAcked - times[0].messageSent) << i;
    }

    // Outside a batch: the clock at the delivery.
    ServerClient &client = svs.clients[2];
    uint8_t data[64] = {};
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data, sizeof(data));
    MSG_WriteInt32(&msg, client.lastClientCommand);
    MSG_WriteUInt8(&msg, 12);
    const int32_t before = stepClock_now;
    SV_DeliverClientMessage(&msg, &client);
    const int32_t after = stepClock_now;
    const int slot = LastSentSlot(client);
    EXPECT_GE(client.frameTimes[slot].messageSent, before);
    EXPECT_LT(client.frameTimes[slot].messageSent, after);
    EXPECT_EQ(client.frameTimes[slot].messageAcked, -1);

    // A packet taken before a send that claims to acknowledge a message of
    // that send is timed no earlier than the message.
    Player &guesser = *players[0];
    ServerClient &guessed = svs.clients[0];
    guesser.net.messageAcknowledge = guessed.netchan.outgoingSequence;
    ASSERT_TRUE(guesser.SendMoves());
    static uint8_t taken[MAX_MSGLEN];
    MsgBuffer early;
    MSG_InitBuffer(&early, taken, sizeof(taken));
    NetEndpoint from{};
    ASSERT_TRUE(NetTest_ReceiveEnginePacket(&from, &early, 200));
    guessed.nextSnapshotTime = 0;
    RunFrames(1, 50);
    const int guessedSlot = LastSentSlot(guessed);
    ASSERT_EQ(guessedSlot, guesser.net.messageAcknowledge & (PACKET_BACKUP - 1));
    ASSERT_EQ(guessed.frameTimes[guessedSlot].messageAcked, -1);
    SV_ProcessPacket(from, &early);
    EXPECT_EQ(guessed.frameTimes[guessedSlot].messageAcked, guessed.frameTimes[guessedSlot].messageSent);
}

// The real program with 64 clients over 127.0.0.1: every one of them is put
// in the game and follows its delta-coded snapshots, one per 50 ms tick.
TEST(TrafficProcessTest, SixtyFourClientsPlayAtOnce)
{
    const std::string base = MakeTempFolder("trafficprocbase");
    const std::string home = MakeTempFolder("trafficprochome");
    ASSERT_TRUE(TestGame_WriteMapBase(base, {{"maps/mp/mp_many.mapbsp", TestBsp_BoxRoomFileText()}}));
    const std::string port = TestProcess_FreeUdpPort();
    ServerProcess server({"+set", "fs_basepath", base, "+set", "useFastFile",   "0",  "+set", "dedicated",     "1",
                          "+set", "net_port",    port, "+set", "ui_maxclients", "64", "+set", "sv_maxclients", "64",
                          "+map", "mp_many"},
                         home);
    ASSERT_TRUE(server.WaitForStderr("Server: mp_many\n", 20000)) << server.Stderr();
    ASSERT_TRUE(server.WaitForStderr("-----------------------------------\n", 20000)) << server.Stderr();
    const int opened = ServerProcess_OpenedPort(server.Stderr());
    ASSERT_NE(opened, 0) << server.Stderr();

    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 64; i++)
        players.push_back(std::make_unique<Player>(static_cast<uint16_t>(opened), 3000 + i));
    TestPlayer_JoinAll(players, "Many");
    ASSERT_FALSE(HasFatalFailure()) << server.Stderr();
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(players[i]->clientNum, i);
    // About two seconds of play: every client reads what came and sends a move.
    for (int round = 0; round < 40; round++)
    {
        for (auto &player : players)
        {
            std::string error;
            player->ReceiveSnapshots(&error, 1);
            ASSERT_EQ(error, "");
            ASSERT_TRUE(player->SendMoves());
        }
        usleep(50 * 1000);
    }
    for (int i = 0; i < 64; i++)
    {
        SCOPED_TRACE(i);
        Player &player = *players[i];
        std::string error;
        player.ReceiveSnapshots(&error, 20);
        ASSERT_EQ(error, "");
        EXPECT_GE(player.deltaSnapshots, 10);  // of about 40 ticks
        ASSERT_TRUE(player.last);
        EXPECT_EQ(player.last->ps.clientNum, i);
        EXPECT_EQ(player.last->clients.size(), 64u);
    }
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(20000), 0) << server.Stderr();
    RemoveTree(base);
    RemoveTree(home);
}

// Every frame of a game with a client (its moves, the server and game frames,
// the snapshots) reads its dvars through the records the start-up keeps:
// nothing searches the registry by name.
TEST_F(TrafficTest, FramesOfAGameSearchNoDvarByName)
{
    LinkEntities(2);
    Player player(this, 1103);
    JoinServer(this, &player, "Counted");
    ASSERT_TRUE(player.SendMoves());
    PumpServer();
    ASSERT_EQ(svs.clients[0].state, CS_ACTIVE);
    Play(this, &player, 5);

    const uint32_t before = Dvar_NameSearchCount();
    Play(this, &player, 20);
    EXPECT_EQ(Dvar_NameSearchCount(), before);
    EXPECT_GE(player.deltaSnapshots, 15);
}
