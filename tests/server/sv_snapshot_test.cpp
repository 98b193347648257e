// The server's side of in-game traffic, piece by piece: the rate gate, the
// reliable command queue, move batches, the entity selection rules of a
// snapshot on a small world of three clusters, delta bases, the archive and
// its lookups, world linking, and the drops that protect the other clients.
#include "tests/server/sv_test_support.h"

#include "collision/collision.h"
#include "game/game.h"
#include "network/huffman.h"
#include "tests/support/snapshot_reader.h"
#include "universal/com_constcs.h"
#include "universal/com_string.h"

#include "universal/math_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

namespace
{
class SnapshotTest : public GameMapServerTest
{
protected:
    // A client in a slot at an address that nothing is sent to (a bot's),
    // which is neither loopback nor on the local network.
    ServerClient *Place(int slot, int state, int addressType = ADDR_BOT)
    {
        ServerClient *client = &svs.clients[slot];
        std::memset(static_cast<void *>(client), 0, sizeof(*client));
        NetEndpoint address{};
        address.type = static_cast<decltype(address.type)>(addressType);
        address.port = static_cast<uint16_t>(slot);
        Netchan_SetupChannel(NS_SERVER, &client->netchan, address, 100 + slot, client->netchanSendBuffer,
                             sizeof(client->netchanSendBuffer), client->netchanFragmentBuffer,
                             sizeof(client->netchanFragmentBuffer));
        client->state = state;
        client->rate = 5000;
        client->snapshotMsec = 50;
        client->serverId = sv_serverId;
        client->statsPacketMask = STATS_PACKETS_COMPLETE;
        std::snprintf(client->name, sizeof(client->name), "P%d", slot);
        if (state == CS_ACTIVE)
        {
            client->gentity = SV_GentityNum(slot);
            G_ConnectClient(slot, 0);
            G_ClientEnterGame(slot);
            // It controls its own body, as a spawned player does.
            PlayerState(slot)->otherFlags |= 0x4;
        }
        return client;
    }

    static PlayerNetState *PlayerState(int slot) { return static_cast<PlayerNetState *>(SV_GameClientNum(slot)); }
    static GameEntityHead *Entity(int number) { return reinterpret_cast<GameEntityHead *>(SV_GentityNum(number)); }

    // Hands a client message (the operations after the header) to the server
    // as the packet handler would, Huffman-coded.
    void Process(ServerClient *client, const NetBytes &payload)
    {
        NetBytes coded = NetPeer::HuffmanEncode(payload);
        coded.resize(coded.size() + 4);
        MsgBuffer msg;
        MSG_InitForReading(&msg, coded.data(), static_cast<int>(coded.size() - 4));
        MSG_StartReading(&msg);
        SV_ProcessClientMessage(client, &msg);
    }

    InputCommand Move(int serverTime)
    {
        InputCommand cmd;
        std::memset(&cmd, 0, sizeof(cmd));
        cmd.serverTime = serverTime;
        return cmd;
    }

    int32_t MoveKey(const ServerClient *client)
    {
        const ReliableCommand &acked = client->reliableCommands[client->reliableAcknowledge & 127];
        return Snapshot_MoveKey(svMap.checksumFeed, client->messageAcknowledge, acked.text);
    }

    InputCommand BaseOf(int slot)
    {
        InputCommand base;
        MSG_UsercmdBaseFromPlayerState(PlayerState(slot), &base);
        return base;
    }

    void Archive(int frames, void (*each)(int time) = nullptr)
    {
        for (int i = 0; i < frames; i++)
        {
            svs.time += 50;
            if (each)
                each(svs.time);
            SV_SendAllSnapshots();
        }
    }
};

// --- Rate control ----------------------------------------------------------------------

TEST(SnapshotRate, MessageTimeIsSizeAndOverheadOverRate)
{
    struct
    {
        int bytes;
        int rate;
        int msec;
    } const cases[] = {
        {1000, 5000, 209}, {100, 5000, 29}, {1500, 5000, 309}, {60000, 5000, 309},
        {1000, 25000, 41}, {0, 1000, 48},   {1164, 90000, 13},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SV_RateDelayMsec(c.bytes, c.rate), c.msec) << c.bytes << " at " << c.rate;
}

TEST_F(SnapshotTest, TheRateGateSpacesMessagesAndLocalClientsGoEveryFrame)
{
    ServerClient *client = Place(1, CS_ACTIVE);
    uint8_t buffer[8192];
    auto deliver = [&](int length) {
        MsgBuffer msg;
        MSG_InitBuffer(&msg, buffer, sizeof(buffer));
        for (int i = 0; i < length; i++)
            MSG_WriteUInt8(&msg, (i * 131 + 7) & 0xFF);
        SV_DeliverClientMessage(&msg, client);
        return client->frames[(client->netchan.outgoingSequence - 1) & 31].messageSize;
    };
    // A large message: its coded size at the rate, rate-delayed.
    const int size = deliver(900);
    ASSERT_GE(size, 700);
    EXPECT_EQ(client->nextSnapshotTime - svs.time, SV_RateDelayMsec(size, 5000));
    EXPECT_EQ(client->rateDelayed, 1);
    // A small one waits the snapshot interval instead.
    deliver(20);
    EXPECT_EQ(client->nextSnapshotTime - svs.time, 50);
    EXPECT_EQ(client->rateDelayed, 0);

    // The server's cap on the rate is at least 1,000.
    SetDvar("sv_maxRate", "500");
    deliver(20);
    EXPECT_EQ(sv_maxRate->current.integer, 1000);
    SetDvar("sv_maxRate", "5000");

    // A loopback client is due again at the next frame.
    ServerClient *local = Place(2, CS_ACTIVE, ADDR_LOOPBACK);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer, sizeof(buffer));
    MSG_WriteInt32(&msg, 0);
    MSG_WriteUInt8(&msg, 12);
    SV_DeliverClientMessage(&msg, local);
    EXPECT_EQ(local->nextSnapshotTime, svs.time - 1);
}

// --- The reliable command queue ---------------------------------------------------------

TEST_F(SnapshotTest, QueuedCommandsReplaceTheOnesTheySupersede)
{
    ServerClient *client = Place(1, CS_ACTIVE);
    SV_QueueServerCommand(client, 1, "d 12 first");
    SV_QueueServerCommand(client, 1, "d 13 other");
    SV_QueueServerCommand(client, 1, "d 12 second");
    ASSERT_EQ(client->reliableSequence, 2);
    EXPECT_STREQ(client->reliableCommands[1].text, "d 13 other");
    EXPECT_STREQ(client->reliableCommands[2].text, "d 12 second");
    // 'x' commands are never replaced.
    SV_QueueServerCommand(client, 1, "x 1");
    SV_QueueServerCommand(client, 1, "x 1");
    EXPECT_EQ(client->reliableSequence, 4);

    // A loading client keeps only important commands.
    ServerClient *loading = Place(2, CS_CLIENTLOADING);
    SV_QueueServerCommand(loading, 1, "e kept");
    SV_QueueServerCommand(loading, 0, "e dropped");
    EXPECT_EQ(loading->reliableSequence, 1);
    loading->state = CS_ACTIVE;
    SV_QueueServerCommand(loading, 0, "c unimportant");
    loading->state = CS_CLIENTLOADING;
    SV_QueueServerCommand(loading, 1, "f important");
    EXPECT_EQ(loading->reliableSequence, 2);
    EXPECT_STREQ(loading->reliableCommands[2].text, "f important");
}

TEST_F(SnapshotTest, The129thUnacknowledgedCommandOverflowsTheQueue)
{
    ServerClient *client = Place(1, CS_ACTIVE);
    // Written one by one (a lagging client acknowledges nothing).
    for (int i = 1; i <= 128; i++)
    {
        client->reliableSent = client->reliableSequence;  // as if sent
        SV_QueueServerCommand(client, 1, Com_FormatTemp("x %d", i));
    }
    EXPECT_EQ(client->reliableSequence, 128);
    EXPECT_EQ(client->dropReason, nullptr);
    client->reliableSent = client->reliableSequence;
    PrintCapture capture;
    SV_QueueServerCommand(client, 1, "x 129");
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("===== pending server commands ====="), std::string::npos);
    EXPECT_NE(printed.find("cmd   129:    10000: x 129"), std::string::npos);
    ASSERT_NE(client->dropReason, nullptr);
    EXPECT_STREQ(client->dropReason, "EXE_SERVERCOMMANDOVERFLOW");
    EXPECT_STREQ(client->reliableCommands[129 & 127].text, "w \"EXE_SERVERCOMMANDOVERFLOW\"");
    // The drop happens with the next message.
    MsgBuffer msg;
    SV_BeginClientMessage(client, &msg);
    SV_FinishClientMessage(client, &msg);
    EXPECT_EQ(client->state, CS_ZOMBIE);
}

// --- Move batches --------------------------------------------------------------------------

TEST_F(SnapshotTest, TheFirstMoveMakesALoadingClientActiveAndLaterOnesRunInOrder)
{
    ServerClient *client = Place(0, CS_CLIENTLOADING);
    client->gentity = nullptr;
    svs.clients[0].pureStatus = 1;
    Process(client, Snapshot_BuildMoves({Move(100)}, BaseOf(0), MoveKey(client)));
    ASSERT_EQ(client->state, CS_ACTIVE);
    EXPECT_EQ(client->lastInputCommand.serverTime, 100);
    EXPECT_EQ(client->deltaMessage, -1);

    // 100, 150, 150, 120 after 100: only 120 runs, the last of the batch.
    Process(client, Snapshot_BuildMoves({Move(100), Move(150), Move(150), Move(120)}, BaseOf(0), MoveKey(client)));
    EXPECT_EQ(client->lastInputCommand.serverTime, 120);
    EXPECT_EQ(PlayerState(0)->commandTime, 120);  // the game ran it
}

TEST_F(SnapshotTest, BadMoveCountsAndCutPacketsRunNothing)
{
    ServerClient *client = Place(0, CS_CLIENTLOADING);
    client->pureStatus = 1;
    for (int count : {0, 33})
    {
        uint8_t buffer[64];
        MsgBuffer msg;
        MSG_InitBuffer(&msg, buffer, sizeof(buffer));
        MSG_PutBits(&msg, 0, 3);
        MSG_WriteUInt8(&msg, count);
        PrintCapture capture;
        Process(client, NetBytes(buffer, buffer + msg.cursize));
        EXPECT_NE(capture.Text().find(count ? "cmdCount > MAX_PACKET_USERCMDS\n" : "cmdCount < 1\n"),
                  std::string::npos);
        EXPECT_EQ(client->state, CS_CLIENTLOADING);
    }
    // A batch cut short: what could not be read is not input.
    NetBytes moves = Snapshot_BuildMoves({Move(100), Move(150)}, BaseOf(0), MoveKey(client));
    moves.resize(6);
    Process(client, moves);
    EXPECT_EQ(client->state, CS_CLIENTLOADING);
    EXPECT_EQ(client->lastInputCommand.serverTime, 0);
}

TEST_F(SnapshotTest, AMessageThatDecodesPastTheScratchBlockDropsTheClient)
{
    ServerClient *client = Place(0, CS_ACTIVE);
    // The shortest code repeated: far more than 131,072 decoded bytes.
    int shortest = 0;
    for (int symbol = 0; symbol < 256; symbol++)
    {
        if (Huff_CodeLength(&msgHuffTree, symbol) < Huff_CodeLength(&msgHuffTree, shortest))
            shortest = symbol;
    }
    const NetBytes payload(200000, static_cast<uint8_t>(shortest));
    PrintCapture capture;
    Process(client, payload);
    EXPECT_EQ(client->state, CS_ZOMBIE);
    EXPECT_NE(capture.Text().find("EXE_SERVERMESSAGEOVERFLOW"), std::string::npos);
}

// --- Entity selection -------------------------------------------------------------------------

struct FakeEntity
{
    GameEntityHead head;
    int32_t game[16];
};
FakeEntity g_world[20];

// Three clusters: the eye's row sees clusters 0, 1 and 4 (and 5 to 7 are
// only reached through lastCluster searches).
const uint8_t kEyeRow[1] = {0x13};

void PlaceFake(int number, std::initializer_list<int> clusters, float x = 0.0f)
{
    FakeEntity &e = g_world[number];
    std::memset(&e, 0, sizeof(e));
    e.head.s.number = number;
    e.head.r.linked = 1;
    for (int i = 0; i < 3; i++)
    {
        e.head.r.absmin[i] = (i == 0 ? x : 0.0f) - 4.0f;
        e.head.r.absmax[i] = (i == 0 ? x : 0.0f) + 4.0f;
    }
    SvEntity &sv = svMap.svEntities[number];
    std::memset(&sv, 0, sizeof(sv));
    for (int cluster : clusters)
        sv.clusternums[sv.numClusters++] = cluster;
}

// A world of count linked entities, entity n in cluster n % 3 and every
// tenth from 7 on sent to everyone.
void LinkWorldOfThreeClusters(FakeEntity *world, int count)
{
    std::memset(world, 0, sizeof(FakeEntity) * static_cast<size_t>(count));
    for (int number = 0; number < count; number++)
    {
        FakeEntity &e = world[number];
        e.head.s.number = number;
        e.head.r.linked = 1;
        SvEntity &sv = svMap.svEntities[number];
        std::memset(&sv, 0, sizeof(sv));
        sv.clusternums[sv.numClusters++] = number % 3;
        if (number % 10 == 7)
            e.head.r.svFlags = 0x08;  // to everyone
    }
}

std::vector<int> Selected(const ClientSnapshotFrame &frame)
{
    std::vector<int> numbers;
    for (int i = 0; i < frame.num_entities; i++)
        numbers.push_back(SV_SnapshotEntity(frame.first_entity + i)->number);
    return numbers;
}

TEST_F(SnapshotTest, TheLiveEntityRulesOnAWorldOfThreeClusters)
{
    PlaceFake(0, {1});  // the viewer's own entity
    PlaceFake(1, {1});  // in a visible cluster
    PlaceFake(2, {2});  // in a hidden one
    PlaceFake(3, {1});
    g_world[3].head.r.linked = 0;
    PlaceFake(4, {1});
    g_world[4].head.r.svFlags = 0x01;  // never sent
    PlaceFake(5, {2});
    g_world[5].head.r.svFlags = 0x01;
    g_world[5].head.r.broadcastTime = -1;  // ... unless broadcasting
    PlaceFake(6, {1});
    g_world[6].head.r.clientMask[0] = 1;  // hidden from client 0
    PlaceFake(7, {2}, 5000.0f);
    g_world[7].head.r.svFlags = 0x10;  // to everyone, beyond the fog too
    PlaceFake(8, {}, 5000.0f);         // no clusters: taken without the fog test
    PlaceFake(9, {1});
    g_world[9].head.s.lerp.eFlags = 0x4000;  // a player slot riding in seat 0
    PlaceFake(10, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    svMap.svEntities[10].lastCluster = 5;  // 2 through 5 searched: 4 is visible
    PlaceFake(11, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    svMap.svEntities[11].lastCluster = 3;
    PlaceFake(12, {1}, 5000.0f);  // visible, but beyond the fog
    PlaceFake(13, {1});
    g_world[13].head.r.svFlags = 0x01;
    g_world[13].head.r.broadcastTime = svs.time - 1;  // expires in this frame
    PlaceFake(14, {0});
    g_world[14].head.r.broadcastTime = svs.time;  // not yet passed
    g_world[14].head.r.svFlags = 0x01;
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 15, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());

    static ClientSnapshotFrame frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.first_entity = svs.nextSnapshotEntities;
    frame.ps.clientNum = 0;
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    SV_SelectLiveEntities(&frame, eye, kEyeRow, 1.0e6f);
    EXPECT_EQ(Selected(frame), (std::vector<int>{1, 5, 7, 8, 10, 13, 14}));
    EXPECT_EQ(g_world[13].head.r.broadcastTime, 0);

    // Without a PVS (an eye outside every cluster) the cluster rules fall
    // away; without fog nothing is too far.
    std::memset(&frame, 0, sizeof(frame));
    frame.first_entity = svs.nextSnapshotEntities;
    SV_SelectLiveEntities(&frame, eye, nullptr, 0.0f);
    EXPECT_EQ(Selected(frame), (std::vector<int>{1, 2, 5, 7, 8, 10, 11, 12, 14}));
}

// The viewers of one build pass share what each PVS row shows: a viewer
// must still get what its own row, its own number and its own client mask
// give, whichever rows came before in the pass, with more rows in the pass
// than are kept at once and rows met again after others pushed them out.
TEST_F(SnapshotTest, ViewersOfOnePassGetWhatTheirOwnRowShows)
{
    // Entity n sits in cluster n % 8; 3 also in 6, and 5 is hidden from
    // viewers 2 and 9 by its client mask.
    for (int number = 0; number < 16; number++)
        PlaceFake(number, {number % 8});
    svMap.svEntities[3].clusternums[svMap.svEntities[3].numClusters++] = 6;
    g_world[5].head.r.clientMask[0] = (1u << 2) | (1u << 9);
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 16, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());

    // Forty viewers over 24 rows: row r holds (r % 16) * 17 + 1 (rows 16 to
    // 23 repeat the bytes of rows 0 to 7 at other addresses).
    uint8_t rows[24][1];
    for (int r = 0; r < 24; r++)
        rows[r][0] = static_cast<uint8_t>((r % 16) * 17 + 1);
    auto rowOf = [](int viewer) { return viewer < 24 ? viewer : (viewer * 7) % 24; };
    const float eye[3] = {0.0f, 0.0f, 0.0f};

    // Each viewer on its own: a pass of its own.
    std::vector<std::vector<int>> alone;
    static ClientSnapshotFrame frame;
    for (int viewer = 0; viewer < 40; viewer++)
    {
        std::memset(&frame, 0, sizeof(frame));
        frame.first_entity = svs.nextSnapshotEntities;
        frame.ps.clientNum = viewer % 16;
        SV_SelectLiveEntities(&frame, eye, rows[rowOf(viewer)], 0.0f);
        alone.push_back(Selected(frame));
    }
    // Row 3 (0x34) sees clusters 2, 4 and 5; row 2 (0x23) clusters 0, 1 and
    // 5, where viewer 2 does not get its own entity, nor 5 through the mask.
    EXPECT_EQ(alone[3], (std::vector<int>{2, 4, 5, 10, 12, 13}));
    EXPECT_EQ(alone[2], (std::vector<int>{0, 1, 8, 9, 13}));

    // All in one pass.
    {
        const SnapshotBuildPass pass;
        for (int viewer = 0; viewer < 40; viewer++)
        {
            SCOPED_TRACE(viewer);
            std::memset(&frame, 0, sizeof(frame));
            frame.first_entity = svs.nextSnapshotEntities;
            frame.ps.clientNum = viewer % 16;
            SV_SelectLiveEntities(&frame, eye, rows[rowOf(viewer)], 0.0f);
            EXPECT_EQ(Selected(frame), alone[viewer]);
        }
    }
}

// A world of more entities than one word of list bits holds: whatever
// their place in the list, a viewer gets the entities of its row's
// clusters and those sent to everyone from any cluster, never its own,
// both with a PVS row and without one; a broadcast that expires goes to the
// first viewer of the pass alone, which clears it.
TEST_F(SnapshotTest, TheRulesHoldAcrossAWorldOfManyEntities)
{
    constexpr int COUNT = 100;
    static FakeEntity world[COUNT];
    LinkWorldOfThreeClusters(world, COUNT);
    world[77].head.r.svFlags = 0x01;
    world[77].head.r.broadcastTime = svs.time - 1;  // expires in this frame
    world[95].head.r.svFlags = 0x01;                // never sent
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(world), COUNT, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());

    const uint8_t row[1] = {0x05};  // clusters 0 and 2
    auto expected = [](int viewer, bool withRow, bool first) {
        std::vector<int> numbers;
        for (int number = 0; number < COUNT; number++)
        {
            if (number == viewer || number == 95 || (number == 77 && !first))
                continue;
            if (!withRow || number % 3 != 1 || number % 10 == 7)
                numbers.push_back(number);
        }
        return numbers;
    };
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    static ClientSnapshotFrame frame;
    {
        const SnapshotBuildPass pass;
        for (int viewer : {40, 0, 63, 99})
        {
            SCOPED_TRACE(viewer);
            std::memset(&frame, 0, sizeof(frame));
            frame.first_entity = svs.nextSnapshotEntities;
            frame.ps.clientNum = viewer;
            SV_SelectLiveEntities(&frame, eye, row, 0.0f);
            EXPECT_EQ(Selected(frame), expected(viewer, true, viewer == 40));
        }
    }
    EXPECT_EQ(world[77].head.r.broadcastTime, 0);
    std::memset(&frame, 0, sizeof(frame));
    frame.first_entity = svs.nextSnapshotEntities;
    frame.ps.clientNum = 33;
    SV_SelectLiveEntities(&frame, eye, nullptr, 0.0f);
    EXPECT_EQ(Selected(frame), expected(33, false, false));
}

// Viewers of one pass that share a row copy the appends of the first of
// them that the rules treat alike: whatever the order of the viewers, their
// own entities, client masks, fog, the frame's limit and the ring's end,
// each must get the slots the rules give it entity by entity, each slot
// holding the bytes its entity had when it was appended, pass after pass
// while the states change.
TEST_F(SnapshotTest, ViewersSharingARowGetTheSlotsTheRulesGiveEach)
{
    constexpr int COUNT = 90;
    static FakeEntity world[COUNT];
    LinkWorldOfThreeClusters(world, COUNT);
    for (int number = 0; number < COUNT; number++)
        world[number].head.r.absmax[0] = 8.0f + static_cast<float>(number);
    world[12].head.r.clientMask[0] = (1u << 3) | (1u << 30);  // hidden from viewers 3 and 30
    world[47].head.r.clientMask[1] = 1u << (40 - 32);         // a broadcast hides it from none
    world[47].head.r.broadcastTime = -1;
    world[15].head.r.clientMask[0] = ~0u;  // hidden from all
    world[15].head.r.clientMask[1] = ~0u;
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(world), COUNT, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());

    const uint8_t rowA[1] = {0x05};  // clusters 0 and 2
    const uint8_t rowB[1] = {0x02};  // cluster 1
    struct Viewer
    {
        int number;
        const uint8_t *row;
        float fogDistSq;
        int already;  // entities the frame holds before the live ones
    };
    const Viewer viewers[] = {{3, rowA, 0.0f, 0},      {6, rowA, 0.0f, 0},
                              {9, rowA, 0.0f, 0},      {1, rowA, 0.0f, 0},
                              {30, rowA, 0.0f, 0},     {4, rowB, 0.0f, 0},
                              {7, rowB, 0.0f, 0},      {6, rowA, 0.0f, 0},
                              {2, rowA, 0.0f, 0},      {47, nullptr, 0.0f, 0},
                              {40, nullptr, 0.0f, 0},  {0, nullptr, 0.0f, 0},
                              {5, nullptr, 900.0f, 0}, {8, rowA, 900.0f, 0},
                              {11, rowA, 0.0f, 0},     {12, rowA, 0.0f, MAX_SNAPSHOT_ENTITIES - 20},
                              {0, rowB, 0.0f, 0},      {89, rowB, 0.0f, MAX_SNAPSHOT_ENTITIES - 1}};
    const float eye[3] = {0.0f, 0.0f, 0.0f};

    // Three passes of every viewer, entities 6 and 9 (viewers) and 20 moving
    // between them, from a counter just before the ring's end.
    auto play = [&](bool shared) {
        const bool saved = sv_selectShared;
        sv_selectShared = shared;
        svs.nextSnapshotEntities = 5 * svs.numSnapshotEntities - 100;
        std::vector<std::vector<int>> got;
        for (int step = 0; step < 3; step++)
        {
            for (int number : {6, 9, 20})
                world[number].head.s.lerp.pos.trBase[0] = static_cast<float>(step * 10 + number);
            const SnapshotBuildPass pass;
            for (const Viewer &viewer : viewers)
            {
                static ClientSnapshotFrame frame;
                std::memset(&frame, 0, sizeof(frame));
                frame.ps.clientNum = viewer.number;
                frame.num_entities = viewer.already;
                frame.first_entity = svs.nextSnapshotEntities - viewer.already;
                SV_SelectLiveEntities(&frame, eye, viewer.row, viewer.fogDistSq);
                std::vector<int> numbers;
                for (int i = viewer.already; i < frame.num_entities; i++)
                {
                    const EntityNetState *kept = SV_SnapshotEntity(frame.first_entity + i);
                    numbers.push_back(kept->number);
                    EXPECT_EQ(std::memcmp(kept, &world[kept->number].head.s, sizeof(*kept)), 0)
                        << "viewer " << viewer.number << " entity " << kept->number;
                }
                got.push_back(numbers);
            }
        }
        sv_selectShared = saved;
        return got;
    };
    const std::vector<std::vector<int>> plain = play(false);
    const std::vector<std::vector<int>> shared = play(true);
    ASSERT_EQ(plain.size(), shared.size());
    for (size_t i = 0; i < plain.size(); i++)
        EXPECT_EQ(shared[i], plain[i]) << "call " << i;
    // Row A seen by viewer 3: no 12 and no 15 (their masks), no 3 (its
    // own), the rest of clusters 0 and 2 and those sent to everyone.
    std::vector<int> rowA3;
    for (int number = 0; number < COUNT; number++)
    {
        if (number != 3 && number != 12 && number != 15 && (number % 3 != 1 || number % 10 == 7))
            rowA3.push_back(number);
    }
    EXPECT_EQ(plain[0], rowA3);
    EXPECT_EQ(plain[15].size(), 20u);  // the frame's limit
    EXPECT_EQ(plain[17].size(), 1u);
    // The broadcast that names viewer 40 in its mask goes to it all the same.
    EXPECT_NE(std::find(plain[10].begin(), plain[10].end(), 47), plain[10].end());
}

// The entity ring's append counter stops short of wrapping: the append
// that would take it past its limit is a fatal error.
TEST_F(SnapshotTest, TheEntityRingCounterDoesNotWrap)
{
    PlaceFake(0, {});
    PlaceFake(1, {});
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 2, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());
    static ClientSnapshotFrame frame;
    std::memset(&frame, 0, sizeof(frame));
    static const float eye[3] = {0.0f, 0.0f, 0.0f};
    // The last append the counter allows: viewer 0 gets entity 1.
    svs.nextSnapshotEntities = RING_COUNTER_LIMIT - 1;
    frame.first_entity = svs.nextSnapshotEntities;
    SV_SelectLiveEntities(&frame, eye, nullptr, 0.0f);
    EXPECT_EQ(frame.num_entities, 1);
    EXPECT_EQ(svs.nextSnapshotEntities, RING_COUNTER_LIMIT);
    // Viewer 5 gets both: the second append is one too many.
    EXPECT_EXIT(
        {
            svs.nextSnapshotEntities = RING_COUNTER_LIMIT - 1;
            frame.num_entities = 0;
            frame.ps.clientNum = 5;
            if (Com_RunTrapped([] { SV_SelectLiveEntities(&frame, eye, nullptr, 0.0f); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "svs.nextSnapshotEntities wrapped");
}

// The ring keeps every byte of a state, its last ones too, on both sides of
// the ring's end.
TEST_F(SnapshotTest, TheRingHoldsEachStateByteForByteAcrossItsEnd)
{
    PlaceFake(0, {});
    PlaceFake(1, {});
    PlaceFake(2, {});
    for (int number = 1; number <= 2; number++)
    {
        auto *bytes = reinterpret_cast<uint8_t *>(&g_world[number].head.s);
        for (size_t i = 0; i < sizeof(EntityNetState); i++)
            bytes[i] = static_cast<uint8_t>(i * 7 + number * 31 + 1);
        g_world[number].head.s.number = number;
    }
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 3, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());
    // Shift 0: the second lands in slot 0; then slots 0 to 4, which begin
    // at every offset from a 16-byte boundary a slot can have.
    for (int shift = 0; shift < 5; shift++)
    {
        SCOPED_TRACE(shift);
        svs.nextSnapshotEntities = 3 * svs.numSnapshotEntities - 1 + shift;
        static ClientSnapshotFrame frame;
        std::memset(&frame, 0, sizeof(frame));
        frame.first_entity = svs.nextSnapshotEntities;
        const float eye[3] = {0.0f, 0.0f, 0.0f};
        SV_SelectLiveEntities(&frame, eye, nullptr, 0.0f);
        ASSERT_EQ(Selected(frame), (std::vector<int>{1, 2}));
        for (int i = 0; i < 2; i++)
        {
            const EntityNetState &kept = *SV_SnapshotEntity(frame.first_entity + i);
            EXPECT_EQ(std::memcmp(&kept, &g_world[i + 1].head.s, sizeof(kept)), 0) << i;
        }
    }
}

// Slots of later passes that list the same unchanged state share its record:
// a state that changes (or changes back) must go to a record of its own, so
// that every slot still in the ring keeps the bytes it was appended with,
// and viewers of one pass see the same bytes.
TEST_F(SnapshotTest, EverySlotKeepsTheBytesOfItsAppendWhileTheStatesChange)
{
    PlaceFake(0, {});
    PlaceFake(1, {});
    PlaceFake(2, {});
    auto fill = [](int number, int pattern) {
        auto *bytes = reinterpret_cast<uint8_t *>(&g_world[number].head.s);
        for (size_t i = 0; i < sizeof(EntityNetState); i++)
            bytes[i] = static_cast<uint8_t>(i * 5 + pattern * 13 + 3);
        g_world[number].head.s.number = number;
    };
    fill(1, 1);
    fill(2, 2);
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 3, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());
    struct Appended
    {
        int counter;
        EntityNetState bytes;
    };
    std::vector<Appended> appended;
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    // Entity 2 never changes; entity 1 changes, changes back, stays.
    const int patterns[] = {1, 1, 4, 1, 1, 5, 5, 1, 4, 4};
    for (int step = 0; step < 10; step++)
    {
        SCOPED_TRACE(step);
        fill(1, patterns[step]);
        // Two viewers in one pass, then one in a pass of its own.
        for (int viewer = 0; viewer < 2; viewer++)
        {
            std::optional<SnapshotBuildPass> pass;
            if (viewer == 0)
                pass.emplace();
            for (int inPass = 0; inPass < (viewer == 0 ? 2 : 1); inPass++)
            {
                static ClientSnapshotFrame frame;
                std::memset(&frame, 0, sizeof(frame));
                frame.first_entity = svs.nextSnapshotEntities;
                SV_SelectLiveEntities(&frame, eye, nullptr,
                                      0.0f);  // viewer 0: the entity of its own player is left out
                ASSERT_EQ(Selected(frame), (std::vector<int>{1, 2}));
                for (int i = 0; i < 2; i++)
                    appended.push_back({frame.first_entity + i, g_world[i + 1].head.s});
            }
        }
    }
    for (const Appended &slot : appended)
        EXPECT_EQ(std::memcmp(SV_SnapshotEntity(slot.counter), &slot.bytes, sizeof(slot.bytes)), 0) << slot.counter;
}

// The client ring's append counter stops short of wrapping too.
TEST_F(SnapshotTest, TheClientRingCounterDoesNotWrap)
{
    Place(0, CS_ACTIVE);
    Place(1, CS_ACTIVE);
    // Two client states, one append left: the second is the fatal error.
    EXPECT_EXIT(
        {
            svs.nextSnapshotClients = RING_COUNTER_LIMIT - 1;
            if (Com_RunTrapped([] { SV_BuildClientSnapshot(&svs.clients[0]); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "svs.nextSnapshotClients wrapped");
    // Two appends left: both are made.
    svs.nextSnapshotClients = RING_COUNTER_LIMIT - 2;
    SV_BuildClientSnapshot(&svs.clients[0]);
    const ClientSnapshotFrame &frame = svs.clients[0].frames[svs.clients[0].netchan.outgoingSequence & 31];
    EXPECT_EQ(frame.num_clients, 2);
    EXPECT_EQ(svs.nextSnapshotClients, RING_COUNTER_LIMIT);
}

TEST_F(SnapshotTest, AFrameHoldsThePlayerStateAndTheClientsWhoseIndexMatches)
{
    Place(0, CS_ACTIVE);
    Place(1, CS_ACTIVE);
    Place(2, CS_CONNECTED);
    G_ClientStateRecord(1)->clientIndex = 5;  // does not match its slot
    PlayerState(0)->origin[0] = 123.0f;
    SV_BuildClientSnapshot(&svs.clients[0]);
    const ClientSnapshotFrame &frame = svs.clients[0].frames[svs.clients[0].netchan.outgoingSequence & 31];
    EXPECT_EQ(frame.ps.origin[0], 123.0f);
    ASSERT_EQ(frame.num_clients, 1);
    EXPECT_EQ(sv_snapshotClients[frame.first_client % svs.numSnapshotClients].clientIndex, 0);

    PlayerState(0)->clientNum = 2000;
    const CapturedError error = Test_CaptureError([] { SV_BuildClientSnapshot(&svs.clients[0]); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_NE(error.message.find("SV_BuildClientSnapshot: bad gEnt"), std::string::npos);
}

// The slot a frame is built in still holds the state of its last lap: a
// frame built without the player's state must code zeros, not that state.
TEST_F(SnapshotTest, AFrameBuiltWithoutThePlayersStateHoldsZeros)
{
    const struct
    {
        const char *why;
        void (*set)(ServerClient *client);
    } cases[] = {
        {"no game entity", [](ServerClient *client) { client->gentity = nullptr; }},
        {"a zombie", [](ServerClient *client) { client->state = CS_ZOMBIE; }},
        {"no map in play", [](ServerClient *) { svMap.state = SS_LOADING; }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.why);
        Place(0, CS_ACTIVE);
        svMap.state = SS_GAME;
        ServerClient *client = &svs.clients[0];
        ClientSnapshotFrame &frame = client->frames[client->netchan.outgoingSequence & 31];
        std::memset(&frame.ps, 0xAB, sizeof(frame.ps));
        c.set(client);
        SV_BuildClientSnapshot(client);
        static const PlayerNetState zeros{};
        EXPECT_EQ(std::memcmp(&frame.ps, &zeros, sizeof(zeros)), 0);
        client->state = CS_ACTIVE;
        svMap.state = SS_GAME;
    }
}

TEST_F(SnapshotTest, TheGamesVisibilityTest)
{
    PlaceFake(1, {0});
    PlaceFake(2, {});
    PlaceFake(3, {});
    g_world[3].head.r.broadcastTime = 5;  // any broadcast time, passed or not
    PlaceFake(4, {0});
    g_world[4].head.r.svFlags = 0x01;
    PlaceFake(5, {});
    g_world[5].head.r.svFlags = 0x08;
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 6, sizeof(FakeEntity), nullptr, 0);
    const float point[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(SV_EntityVisibleFromPoint(point, 1), 1);
    EXPECT_EQ(SV_EntityVisibleFromPoint(point, 2), 0);  // no clusters
    EXPECT_EQ(SV_EntityVisibleFromPoint(point, 3), 1);
    EXPECT_EQ(SV_EntityVisibleFromPoint(point, 4), 0);
    EXPECT_EQ(SV_EntityVisibleFromPoint(point, 5), 1);
    const CapturedError error = Test_CaptureError([&] { SV_EntityVisibleFromPoint(point, 1024); });
    EXPECT_NE(error.message.find("SV_SvEntityForGentity: bad gEnt 1024"), std::string::npos);
}

// --- Delta bases -------------------------------------------------------------------------------

TEST_F(SnapshotTest, ADeltaBaseIsUsedOnlyWhileBothRingsHoldIt)
{
    ServerClient *client = Place(0, CS_ACTIVE);
    client->netchan.outgoingSequence = 40;
    uint8_t buffer[MAX_MSGLEN];
    auto deltaNumFor = [&](int deltaMessage, int firstEntity, int firstClient, int serverTime) {
        client->deltaMessage = deltaMessage;
        ClientSnapshotFrame &base = client->frames[deltaMessage & 31];
        base.first_entity = firstEntity;
        base.first_client = firstClient;
        base.num_entities = 0;
        base.num_clients = 0;
        base.serverTime = serverTime;
        ClientSnapshotFrame &now = client->frames[40 & 31];
        now.num_entities = 0;
        now.num_clients = 0;
        SV_UpdateSvsHeader();
        MsgBuffer msg;
        MSG_InitBuffer(&msg, buffer, sizeof(buffer));
        SV_WriteClientSnapshot(client, &msg);
        return static_cast<int>(buffer[9]);  // byte 10, two times, then deltaNum
    };
    svs.nextSnapshotEntities = svs.numSnapshotEntities + 500;
    svs.nextSnapshotClients = svs.numSnapshotClients + 500;
    EXPECT_EQ(deltaNumFor(38, 600, 600, 9000), 2);
    EXPECT_EQ(deltaNumFor(12, 600, 600, 9000), 28);
    EXPECT_EQ(deltaNumFor(11, 600, 600, 9000), 0);  // 29 back: out of date
    EXPECT_EQ(deltaNumFor(38, 499, 600, 9000), 0);  // its entities left the ring
    EXPECT_EQ(deltaNumFor(38, 600, 499, 9000), 0);  // its client states did
    EXPECT_EQ(deltaNumFor(38, 600, 600, 0), 0);     // it carried no snapshot
}

// --- The archive ---------------------------------------------------------------------------------

void MoveClientZero(int time)
{
    PlayerNetState *ps = static_cast<PlayerNetState *>(SV_GameClientNum(0));
    ps->origin[0] = static_cast<float>(time);
    ps->stats[0] = 100;
    ps->commandTime = time;
}

TEST_F(SnapshotTest, PastOriginsAndStatesComeBackFromTheArchive)
{
    Place(0, CS_ACTIVE);
    Archive(30, MoveClientZero);
    const int now = svs.time;

    // The frames archived 50 and 100 ms back (archived frame N - 1 is this frame).
    float origin[3];
    ASSERT_EQ(SV_GetPastClientOrigin(0, now - 100, origin), 1);
    EXPECT_EQ(origin[0], static_cast<float>(now - 50));
    ASSERT_EQ(SV_GetPastClientOrigin(0, now - 75, origin), 1);
    EXPECT_FLOAT_EQ(origin[0], static_cast<float>(now - 25));  // halfway between two samples

    static PlayerNetState ps;
    ClientNetInfo cs;
    int t = 200;
    ASSERT_EQ(SV_GetPastClientState(0, &t, &ps, &cs), 1);
    EXPECT_EQ(t, 200);
    EXPECT_EQ(ps.origin[0], static_cast<float>(now - 150));
    EXPECT_EQ(ps.commandTime, now);  // shifted to the present
    EXPECT_EQ(cs.clientIndex, 0);

    // Further back than the archive holds: from its first frame.
    t = 90000;
    ASSERT_EQ(SV_GetPastClientState(0, &t, &ps, &cs), 1);
    EXPECT_EQ(t, 30 * 1000 / 20);
    EXPECT_EQ(ps.origin[0], static_cast<float>(now - 29 * 50));
}

TEST_F(SnapshotTest, AMinuteOfArchiveClampsTheTimeAskedFor)
{
    Place(0, CS_ACTIVE);
    Archive(1250, MoveClientZero);
    static PlayerNetState ps;
    ClientNetInfo cs;
    int t = 90000;
    ASSERT_EQ(SV_GetPastClientState(0, &t, &ps, &cs), 1);
    EXPECT_EQ(t, 60000);
    // The first readable frame from 1,200 back: one whose full base is
    // still in the archive, at most a second later.
    EXPECT_LE(ps.origin[0], static_cast<float>(svs.time - 1179 * 50));
    EXPECT_GE(ps.origin[0], static_cast<float>(svs.time - 1199 * 50));
}

TEST_F(SnapshotTest, ArchivedFramesReadBackAcrossTheEndOfTheBuffer)
{
    std::memset(g_world, 0, sizeof(g_world));
    Place(0, CS_ACTIVE);
    PlaceFake(20 - 1, {});
    g_world[19].head.r.broadcastTime = -1;  // broadcasting without clusters
    g_world[19].head.s.eType = ET_GENERAL;
    g_world[19].head.s.lerp.pos.trBase[2] = 77.0f;
    g_world[19].head.s.lerp.pos.trTime = 5000;
    std::memcpy(&g_world[0], SV_GentityNum(0), sizeof(GameEntityHead));
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 20, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());
    svs.nextArchivedSnapshotBuffer = ARCHIVED_SNAPSHOT_BUFFER_SIZE - 10;  // the next message wraps
    Archive(3, MoveClientZero);
    const int newest = svs.nextArchivedSnapshotFrames - 1;
    ASSERT_GT(sv_archivedSnapshotFrames[0].start % ARCHIVED_SNAPSHOT_BUFFER_SIZE + sv_archivedSnapshotFrames[0].size,
              ARCHIVED_SNAPSHOT_BUFFER_SIZE);  // the first message is split
    // Forget the cache so that every frame is decoded from its message.
    svs.nextCachedSnapshotEntities += NUM_CACHED_ENTITIES;
    svs.nextCachedSnapshotClients += NUM_CACHED_CLIENTS;
    for (int frameNumber = 0; frameNumber <= newest; frameNumber++)
    {
        SCOPED_TRACE(frameNumber);
        const CachedSnapshotFrame *frame = SV_GetCachedSnapshot(frameNumber, 0);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->num_clients, 1);
        const ArchivedClientRecord &record = sv_cachedSnapshotClients[frame->first_client % NUM_CACHED_CLIENTS];
        EXPECT_EQ(record.cs.clientIndex, 0);
        ASSERT_EQ(record.hasPlayerState, 1);
        EXPECT_EQ(record.ps.origin[0], static_cast<float>(frame->serverTime));
        ASSERT_EQ(frame->num_entities, 1);
        const EntitySnapshotRecord &entity = sv_cachedSnapshotEntities[frame->first_entity % NUM_CACHED_ENTITIES];
        EXPECT_EQ(entity.es.number, 19);
        EXPECT_EQ(entity.svFlags, 0x08);
        EXPECT_EQ(entity.es.lerp.pos.trBase[2], 77.0f);
    }

    // A replay: the frame half a second back, its times moved to now.
    Archive(10, MoveClientZero);
    G_SetClientArchiveTime(0, 500);
    SV_BuildClientSnapshot(&svs.clients[0]);
    EXPECT_EQ(G_ClientArchiveTime(0), 500);
    const ClientSnapshotFrame &frame = svs.clients[0].frames[svs.clients[0].netchan.outgoingSequence & 31];
    ASSERT_EQ(frame.num_entities, 1);
    const EntityNetState &replayed = *SV_SnapshotEntity(frame.first_entity);
    EXPECT_EQ(replayed.number, 19);
    EXPECT_EQ(replayed.lerp.pos.trTime, 5000 + 450);  // the frame is 450 ms old
    ASSERT_EQ(frame.num_clients, 1);
}

// --- World linking -------------------------------------------------------------------------------

TEST_F(SnapshotTest, LinkingPacksTheSolidAndBoundsTheEntity)
{
    PlaceFake(1, {});
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 5, sizeof(FakeEntity), nullptr, 0);
    GameEntityHead &e = g_world[1].head;
    e.r.linked = 0;
    e.r.contents = 1;
    e.r.mins[0] = e.r.mins[1] = -10.0f;
    e.r.maxs[0] = e.r.maxs[1] = 15.0f;
    e.r.mins[2] = 0.0f;
    e.r.maxs[2] = 70.0f;
    e.r.currentOrigin[0] = 100.0f;
    e.r.currentAngles[1] = 90.0004f;
    SV_AddEntityToWorld(reinterpret_cast<gentity *>(&g_world[1]));
    EXPECT_EQ(e.s.solid, 15 | 1 << 8 | 102 << 16);
    EXPECT_EQ(e.r.linked, 1);
    EXPECT_EQ(e.r.currentAngles[1], 90.0f);  // snapped
    const float r = Math_BoxRadius(e.r.mins, e.r.maxs);
    EXPECT_FLOAT_EQ(e.r.absmin[0], 100.0f - r - 1.0f);
    EXPECT_FLOAT_EQ(e.r.absmax[2], r + 1.0f);
    EXPECT_EQ(svMap.svEntities[1].numClusters, 1);
    EXPECT_NE(svMap.svEntities[1].sector, 0);

    // A box of (-10, -10, 0)-(10, 10, 20): a radius of the square root of 600.
    e.r.mins[2] = 0.0f;
    e.r.maxs[0] = e.r.maxs[1] = 10.0f;
    e.r.maxs[2] = 20.0f;
    e.r.currentAngles[1] = 0.0f;
    SV_AddEntityToWorld(reinterpret_cast<gentity *>(&g_world[1]));
    EXPECT_NEAR(e.r.absmax[0] - 100.0f, std::sqrt(600.0f) + 1.0f, 1e-4);

    // A brush model turning about z keeps its height; a tilted one does not.
    e.r.bmodel = 1;
    e.r.currentAngles[1] = 45.0f;
    SV_AddEntityToWorld(reinterpret_cast<gentity *>(&g_world[1]));
    EXPECT_EQ(e.s.solid, 0xFFFFFF);
    EXPECT_FLOAT_EQ(e.r.absmax[2], 21.0f);
    EXPECT_FLOAT_EQ(e.r.absmax[0], 100.0f + Math_BoxRadius2D(e.r.mins, e.r.maxs) + 1.0f);
    e.r.currentAngles[0] = 30.0f;
    SV_AddEntityToWorld(reinterpret_cast<gentity *>(&g_world[1]));
    EXPECT_FLOAT_EQ(e.r.absmax[2], Math_BoxRadius(e.r.mins, e.r.maxs) + 1.0f);

    // No contents: linked for snapshots, but out of the sector tree.
    e.r.bmodel = 0;
    e.r.contents = 0;
    SV_AddEntityToWorld(reinterpret_cast<gentity *>(&g_world[1]));
    EXPECT_EQ(e.s.solid, 0);
    EXPECT_EQ(e.r.linked, 1);
    EXPECT_EQ(svMap.svEntities[1].sector, 0);
    SV_RemoveEntityFromWorld(reinterpret_cast<gentity *>(&g_world[1]));
    EXPECT_EQ(e.r.linked, 0);

    const CapturedError error = Test_CaptureError([] { SV_AddEntityToWorld(nullptr); });
    EXPECT_NE(error.message.find("SV_SvEntityForGentity: bad gEnt 0"), std::string::npos);
}

TEST_F(SnapshotTest, TraceSkipsAndShapesOfTouching)
{
    PlaceFake(3, {});
    PlaceFake(4, {});
    g_world[4].head.r.ownerNum.number = 3 + 1;
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), 5, sizeof(FakeEntity), nullptr, 0);
    TraceSkipInfo skip;
    SV_SetupTraceSkip(&skip, 4);
    EXPECT_EQ(skip.passEntityNum, 4);
    EXPECT_EQ(skip.passOwnerNum, 3);
    EXPECT_EQ(skip.skipSelf + skip.skipSiblings + skip.skipChildren, 3);
    EXPECT_EQ(skip.skipOwner, 0);
    SV_SetupTraceSkip(&skip, ENTITYNUM_NONE);
    EXPECT_EQ(skip.passOwnerNum, -1);

    // The open air of the room: nothing is hit.
    TraceResult result;
    const float start[3] = {0, 0, 100};
    const float end[3] = {0, 0, 50};
    const float zero[3] = {0, 0, 0};
    SV_Trace(&result, start, zero, zero, end, &skip, -1, 1, 1, 1, 0, 0);
    EXPECT_EQ(result.fraction, 1.0f);
    EXPECT_EQ(result.hitType, 0);
    EXPECT_EQ(SV_TracePassed(start, zero, zero, end, 1023, 1023, -1, 0, 0, 1), 1);
    EXPECT_EQ(SV_ContentsAtPoint(start, 1023, -1), 0);

    // A vertical cylinder of radius 16, and a disc of radius 100 whose bounds
    // reach 64 past it (as a trigger_disk's do).
    GameEntityHead &e = g_world[3].head;
    e.r.maxs[2] = 64.0f;
    gentity *entity = reinterpret_cast<gentity *>(&g_world[3]);
    struct
    {
        uint8_t flags;
        float entityMaxsX;
        float mins[3];
        float maxs[3];
        bool touches;
    } const cases[] = {
        // centre 14 from the axis, r = 4 + 16
        {0x20, 16, {10, -4, 10}, {18, 4, 20}, true},
        {0x20, 16, {20, -4, 10}, {28, 4, 20}, false},   // 24 from the axis
        {0x20, 16, {10, -4, 70}, {18, 4, 80}, false},   // above the cylinder
        {0x20, 16, {10, -4, -20}, {18, 4, -5}, false},  // below its origin
        // The disc has no height test: a box 4 wide touches it within 104 of the axis.
        {0x40, 164, {90, -4, 70}, {98, 4, 80}, true},
        {0x40, 164, {-4, -4, 5000}, {4, 4, 5010}, true},
        {0x40, 164, {96, -4, 0}, {104, 4, 8}, true},    // 100 from the axis
        {0x40, 164, {104, -4, 0}, {112, 4, 8}, false},  // 108 from the axis
        {0x40, 164, {300, -4, 0}, {308, 4, 8}, false},
    };
    for (const auto &c : cases)
    {
        e.r.svFlags = c.flags;
        e.r.maxs[0] = c.entityMaxsX;
        EXPECT_EQ(SV_BoxTouchesEntity(c.mins, c.maxs, entity), c.touches) << int(c.flags) << " " << c.mins[0];
    }
}
}  // namespace

namespace
{
// The printable character whose code is longest.
int LongestCodedCharacter()
{
    int longest = 'a';
    for (int c = 33; c < 127; c++)
    {
        if (c != '%' && c != '"' && Huff_CodeLength(&msgHuffTree, c) > Huff_CodeLength(&msgHuffTree, longest))
            longest = c;
    }
    return longest;
}
}  // namespace

TEST_F(SnapshotTest, AMessageWhoseCodeWouldNotFitDropsOnlyThatClient)
{
    ServerClient *heavy = Place(1, CS_ACTIVE);
    ServerClient *other = Place(2, CS_ACTIVE);
    heavy->nextSnapshotTime = other->nextSnapshotTime = svs.time;
    const int c = LongestCodedCharacter();
    ASSERT_GE(Huff_CodeLength(&msgHuffTree, c), 9);
    // Pending commands that fit a message as they are but not once coded.
    const std::string text(1000, static_cast<char>(c));
    for (int sequence = 1; sequence <= 118; sequence++)
    {
        ReliableCommand &entry = heavy->reliableCommands[sequence & 127];
        std::snprintf(entry.text, sizeof(entry.text), "%s", text.c_str());
        entry.important = 1;
    }
    heavy->reliableSequence = 118;
    const int otherSequence = other->netchan.outgoingSequence;

    PrintCapture capture;
    SV_SendAllSnapshots();
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("WARNING: client disconnected for msg overflow: P1"), std::string::npos);
    EXPECT_NE(printed.find("EXE_SERVERMESSAGEOVERFLOW"), std::string::npos);
    EXPECT_EQ(heavy->state, CS_ZOMBIE);
    // The map and the other client go on.
    EXPECT_EQ(svMap.state, SS_GAME);
    EXPECT_EQ(other->state, CS_ACTIVE);
    EXPECT_EQ(other->netchan.outgoingSequence, otherSequence + 1);
}

TEST_F(SnapshotTest, AnOverflowingMessageIsRebuiltFromThePendingCommands)
{
    ServerClient *client = Place(1, CS_ACTIVE);
    int shortest = 'a';
    for (int c = 33; c < 127; c++)
    {
        if (c != '%' && c != '"' && Huff_CodeLength(&msgHuffTree, c) < Huff_CodeLength(&msgHuffTree, shortest))
            shortest = c;
    }
    const std::string text(1020, static_cast<char>(shortest));
    for (int sequence = 1; sequence <= 128; sequence++)
    {
        ReliableCommand &entry = client->reliableCommands[sequence & 127];
        std::snprintf(entry.text, sizeof(entry.text), "%s", text.c_str());
        entry.important = 1;
    }
    client->reliableSequence = 128;
    MsgBuffer msg;
    PrintCapture capture;
    SV_BeginClientMessage(client, &msg);  // 128 x 1,026 bytes: more than a message holds
    EXPECT_TRUE(msg.overflowed);
    SV_FinishClientMessage(client, &msg);
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("WARNING: msg overflowed for P1, trying to recover"), std::string::npos);
    EXPECT_NE(printed.find("-- Unacknowledged Server Commands for client 1:P1 --"), std::string::npos);
    EXPECT_EQ(client->state, CS_ACTIVE);
    // As many as fit while size + text + 6 stays within 131,071: 127 of the
    // 128 (each is 1 + 4 + 1,021 bytes), then the end byte.
    EXPECT_FALSE(msg.overflowed);
    EXPECT_EQ(msg.cursize, 4 + 127 * 1026 + 1);
    EXPECT_EQ(client->reliableSent, 128);  // never lowered
}

TEST_F(SnapshotTest, ThePureCheckComparesTheReportedArchives)
{
    ServerClient *client = Place(1, CS_CONNECTED);
    svMap.checksumFeed = 1000;
    struct
    {
        const char *command;
        int status;
    } const cases[] = {
        {"cp @ 1000", 1},   {"cp @ 1001", 2},     {"cp @", 2},
        {"cp x 1000", 2},   {"cp @ 5 5 1002", 2},  // the same checksum twice
        {"cp @ 7 1000", 2},                        // not an archive the server referenced
        {"vdr", 0},                                // forgets the check
        {"CP @ 1000", 0},                          // names are exact: this one goes to the game
    };
    for (const auto &c : cases)
    {
        client->pureStatus = 3;  // none of the results
        uint8_t buffer[256];
        MsgBuffer msg;
        MSG_InitBuffer(&msg, buffer, sizeof(buffer));
        MSG_PutBits(&msg, 2, 3);
        MSG_WriteInt32(&msg, client->lastClientCommand + 1);
        MSG_WriteString(&msg, c.command);
        MSG_PutBits(&msg, 3, 3);
        Process(client, NetBytes(buffer, buffer + msg.cursize));
        EXPECT_EQ(client->pureStatus, c.command[0] == 'C' ? 3 : c.status) << c.command;
    }
}

TEST_F(SnapshotTest, TheUserinfoSettingsTheServerTakes)
{
    ServerClient *client = Place(1, CS_CONNECTED);
    struct
    {
        const char *userinfo;
        int rate;
        int snapshotMsec;
        int voice;
        int www;
    } const cases[] = {
        {"\\name\\Ann", 5000, 50, 0, 0},
        {"\\rate\\999\\snaps\\0", 1000, 1000, 0, 0},
        {"\\rate\\95000\\snaps\\40\\cl_voice\\1\\cl_wwwDownload\\1", 90000, 33, 1, 1},
        {"\\rate\\4999\\snaps\\20\\cl_voice\\1\\cl_wwwDownload\\0", 4999, 50, 0, 0},
        {"\\rate\\25000\\snaps\\-3\\cl_voice\\0", 25000, 1000, 0, 0},
    };
    for (const auto &c : cases)
    {
        std::snprintf(client->userinfo, sizeof(client->userinfo), "%s\\clanAbbrev\\LONGCLAN", c.userinfo);
        SV_ApplyUserinfo(client);
        EXPECT_EQ(client->rate, c.rate) << c.userinfo;
        EXPECT_EQ(client->snapshotMsec, c.snapshotMsec) << c.userinfo;
        EXPECT_EQ(client->voiceEnabled, c.voice) << c.userinfo;
        EXPECT_EQ(client->wwwAccepted, c.www) << c.userinfo;
        EXPECT_STREQ(client->clanAbbrev, "LONG");
    }
    // A client on the local network is never rate-limited.
    client->netchan.remoteAddress.type = ADDR_LOOPBACK;
    SetDvar("dedicated", "1");
    SV_ApplyUserinfo(client);
    EXPECT_EQ(client->rate, 99999);
    SetDvar("dedicated", "2");  // an internet server takes the client's own rate
    SV_ApplyUserinfo(client);
    EXPECT_EQ(client->rate, 25000);
}

TEST_F(SnapshotTest, FloodProtectionIgnoresTheFifthCommandOfABurst)
{
    ServerClient *client = Place(1, CS_ACTIVE);
    SetDvar("sv_floodprotect", "4");
    // Whether the command went on to the game: an ignored one is reported
    // and its sequence still counts as executed.
    auto command = [&](const char *text) {
        const int sequence = client->lastClientCommand + 1;
        uint8_t buffer[256];
        MsgBuffer msg;
        MSG_InitBuffer(&msg, buffer, sizeof(buffer));
        MSG_PutBits(&msg, 2, 3);
        MSG_WriteInt32(&msg, client->lastClientCommand + 1);
        MSG_WriteString(&msg, text);
        MSG_PutBits(&msg, 3, 3);
        PrintCapture capture;
        Process(client, NetBytes(buffer, buffer + msg.cursize));
        EXPECT_EQ(client->lastClientCommand, sequence) << text;
        return capture.Text().find("client text ignored for P1") == std::string::npos;
    };
    std::vector<bool> passed;
    for (int i = 0; i < 5; i++)
    {
        passed.push_back(command("say hello"));
        svs.time += 100;
    }
    EXPECT_EQ(passed, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_TRUE(command("score"));  // never ignored
    svs.time += 800;
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(command("say again")) << i;
}

TEST_F(SnapshotTest, TheGameModuleServices)
{
    // The end time moves config string 11 only by more than 500 ms.
    Com_InitConstantConfigStrings();
    SV_InitConfigstrings();
    SV_SetConfigstring(11, "120000");
    SV_SetGameEndTime(120400);
    EXPECT_STREQ(SV_ConfigstringText(11), "120000");
    SV_SetGameEndTime(120501);
    EXPECT_STREQ(SV_ConfigstringText(11), "120501");

    // Commands to one client, to all, or to nobody.
    ServerClient *one = Place(1, CS_ACTIVE);
    ServerClient *two = Place(2, CS_ACTIVE);
    SV_SendGameCommand(64, 1, "e nobody");
    SV_SendGameCommand(-2, 1, "e nobody");
    EXPECT_EQ(one->reliableSequence + two->reliableSequence, 0);
    SV_SendGameCommand(2, 1, "e two");
    SV_SendGameCommand(-1, 1, "e all");
    EXPECT_EQ(one->reliableSequence, 1);
    EXPECT_EQ(two->reliableSequence, 2);

    EXPECT_EQ(SV_GetClientGuid(64), 0);
    SV_GameDropClient(64, "EXE_PLAYERKICKED");
    SV_GameDropClient(1, "EXE_PLAYERKICKED");
    EXPECT_EQ(one->state, CS_ZOMBIE);

    SV_ResetSkeletonArena();
    const int frame = SV_SkeletonFrame();
    EXPECT_GE(frame, 1);
    SV_RunGameFrame();
    EXPECT_EQ(SV_SkeletonFrame(), frame + 2);  // the tick and the game's frame each start one
    EXPECT_FALSE(SV_EntityHasDObj(SV_GentityNum(1)));
    EXPECT_EQ(SV_GetEntityBoneIndex(SV_GentityNum(1), 5), -1);

    // Drop-level errors (each ends the map).
    char info[64];
    const CapturedError small = Test_CaptureError([&] { SV_GetServerinfo(info, 0); });
    EXPECT_NE(small.message.find("SV_GetServerinfo: bufferSize == 0"), std::string::npos);
    svMap.state = SS_GAME;
    const CapturedError late = Test_CaptureError([] { SV_GameHunkAlloc(16); });
    EXPECT_NE(late.message.find("Hunk_Alloc can only be called in G_InitGame"), std::string::npos);
}

TEST_F(SnapshotTest, TheBandwidthLineAveragesTwentyFrames)
{
    Place(1, CS_ACTIVE);
    SetDvar("sv_showAverageBPS", "1");
    PrintCapture capture;
    for (int frame = 0; frame < 20; frame++)
    {
        svs.time += 50;
        svs.clients[1].nextSnapshotTime = svs.time;
        SV_SendAllSnapshots();
    }
    SetDvar("sv_showAverageBPS", "0");
    const std::string printed = capture.Text();
    const size_t at = printed.find("bpspc(");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(printed.find("bpspc(", at + 1), std::string::npos);  // once in 20 frames
    EXPECT_NE(printed.find(" acr("), std::string::npos);
}

TEST_F(SnapshotTest, ADeltaFrameIsNotDecodedOverItsOwnBase)
{
    Place(0, CS_ACTIVE);
    Place(1, CS_ACTIVE);
    Archive(3, MoveClientZero);  // frame 0 full and cached, 1 and 2 against it
    const CachedSnapshotFrame *base = SV_GetCachedSnapshot(0, 0);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->num_clients, 2);
    const int first = base->first_client;
    // The two records of frame 2 would land on the ring slots just before
    // the base's and on its first one.
    svs.nextCachedSnapshotClients = first + NUM_CACHED_CLIENTS - 1;
    EXPECT_EQ(SV_GetCachedSnapshot(2, 0), nullptr);
    // With room to spare it decodes.
    svs.nextCachedSnapshotClients = first + 100;
    const CachedSnapshotFrame *frame = SV_GetCachedSnapshot(2, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->usesDelta, 1);
    EXPECT_EQ(frame->num_clients, 2);
    EXPECT_EQ(sv_cachedSnapshotClients[frame->first_client % NUM_CACHED_CLIENTS].ps.origin[0],
              static_cast<float>(frame->serverTime));
}

TEST_F(SnapshotTest, AFailedPureCheckSendsALastSnapshotAndDropsTheClient)
{
    SetDvar("sv_pure", "1");
    ServerClient *client = Place(1, CS_ACTIVE);
    client->pureStatus = 2;
    const int sequence = client->netchan.outgoingSequence;
    PrintCapture capture;
    Process(client, TestClient::BuildClientCommands({}));
    EXPECT_EQ(client->state, CS_ZOMBIE);
    EXPECT_NE(capture.Text().find("EXE_UNPURECLIENTDETECTED"), std::string::npos);
    EXPECT_EQ(client->netchan.outgoingSequence, sequence + 1);  // the last message went out

    // A client that never ran the check is dropped at its first moves.
    ServerClient *unchecked = Place(2, CS_CLIENTLOADING);
    Process(unchecked, Snapshot_BuildMoves({Move(100)}, BaseOf(2), MoveKey(unchecked)));
    EXPECT_EQ(unchecked->state, CS_ZOMBIE);
    SetDvar("sv_pure", "0");
}
