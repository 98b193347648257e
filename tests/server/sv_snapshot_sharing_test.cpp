// The snapshots of a frame share their deltas: each pair of records is coded
// once and the coding replayed into every message that codes the same pair.
// Each message must still be what coding every record on its own makes:
// here every message of a run of frames is checked against that coding
// (MSG_WriteEntityDelta and MSG_WriteClientStateDelta written directly),
// through the cases where sharing could go wrong: clients whose bases come
// from different frames, an entity that changes and changes back, entities
// that appear, leave and stop broadcasting, a baseline that changes after
// deltas were coded against it, archived snapshots among live ones, both
// rings wrapping, and a client dropping out.  A second run rewrites the
// players' weapon arrays, objectives, weapon models and hud elements by
// several writers (the comparison of those parts is left out when the
// server knows them unchanged): the messages must still be that coding,
// and the archive must still give back each player's state.  Two more runs
// check what the frames and the archive keep from frame to frame: each
// frame's player state after every build, and each archive message against
// the coding of each live record on its own.
#include "tests/server/sv_test_support.h"

#include "game/game.h"
#include "universal/sys_services.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace
{
constexpr int CLIENTS = 4;
constexpr int ENTITIES = 12;
constexpr int SVC_SNAPSHOT = 10;
constexpr int LIST_END = 9999;

struct FakeEntity
{
    GameEntityHead head;
    int32_t game[16];
};
FakeEntity g_world[ENTITIES];

class SnapshotSharingTest : public GameMapServerTest
{
protected:
    ServerClient *Place(int slot)
    {
        ServerClient *client = SetUpSlot(slot);
        G_ConnectClient(slot, 0);
        G_ClientEnterGame(slot);
        return client;
    }

    // The server's side of a client in the slot, as a new connection finds
    // it: every frame cleared.
    ServerClient *SetUpSlot(int slot)
    {
        ServerClient *client = &svs.clients[slot];
        std::memset(static_cast<void *>(client), 0, sizeof(*client));
        NetEndpoint address{};
        address.type = ADDR_BOT;
        address.port = static_cast<uint16_t>(slot);
        Netchan_SetupChannel(NS_SERVER, &client->netchan, address, 100 + slot, client->netchanSendBuffer,
                             sizeof(client->netchanSendBuffer), client->netchanFragmentBuffer,
                             sizeof(client->netchanFragmentBuffer));
        client->state = CS_ACTIVE;
        client->rate = 25000;
        client->snapshotMsec = 50;
        client->serverId = sv_serverId;
        client->statsPacketMask = STATS_PACKETS_COMPLETE;
        std::snprintf(client->name, sizeof(client->name), "P%d", slot);
        client->gentity = SV_GentityNum(slot);
        return client;
    }

    void PlaceClientsAndEntities();
    void PlacePlayersWithArrays();
    void CheckEveryListedRingSlot();
};

void PlaceFake(int number)
{
    FakeEntity &e = g_world[number];
    std::memset(&e, 0, sizeof(e));
    e.head.s.number = number;
    e.head.s.eType = ET_GENERAL;
    e.head.s.lerp.pos.trBase[0] = 16.0f * static_cast<float>(number);
    e.head.s.lerp.pos.trBase[2] = 8.0f;
    e.head.r.linked = 1;
    for (int i = 0; i < 3; i++)
    {
        e.head.r.absmin[i] = -4.0f;
        e.head.r.absmax[i] = 4.0f;
    }
    std::memset(&svMap.svEntities[number], 0, sizeof(SvEntity));  // no clusters: seen by all
}

const EntityNetState *RingEntity(const ClientSnapshotFrame *frame, int index)
{
    return SV_SnapshotEntity(frame->first_entity + index);
}

const ClientNetInfo *RingClient(const ClientSnapshotFrame *frame, int index)
{
    return &sv_snapshotClients[(frame->first_client + index) % svs.numSnapshotClients];
}

// The snapshot item of a message as coding each record against its base on
// its own writes it: the header (its flags byte taken from the message under
// test), the player state, the entities and the client states.
std::vector<uint8_t> ReferenceSnapshot(const ServerClient *client, int deltaNum, int flags)
{
    const ClientSnapshotFrame *to = &client->frames[client->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
    const ClientSnapshotFrame *from =
        deltaNum ? &client->frames[(client->netchan.outgoingSequence - deltaNum) & (PACKET_BACKUP - 1)] : nullptr;
    std::vector<uint8_t> buffer(MAX_MSGLEN);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_WriteUInt8(&msg, SVC_SNAPSHOT);
    MSG_WriteInt32(&msg, svsHeader.time);
    MSG_WriteInt32(&msg, svsHeader.physicsTime);
    MSG_WriteUInt8(&msg, deltaNum);
    MSG_WriteUInt8(&msg, flags);
    DeltaWriteContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.clientNum = static_cast<int>(client - svs.clients);
    ctx.deltaTime = from ? from->serverTime : 0;
    MSG_WritePlayerStateDelta(&ctx, &msg, svsHeader.time, from ? &from->ps : nullptr, &to->ps);

    MSG_ResetEntityRef(&msg);
    const int fromEntities = from ? from->num_entities : 0;
    for (int oldIndex = 0, newIndex = 0; oldIndex < fromEntities || newIndex < to->num_entities;)
    {
        const EntityNetState *newEnt = newIndex < to->num_entities ? RingEntity(to, newIndex) : nullptr;
        const EntityNetState *oldEnt = oldIndex < fromEntities ? RingEntity(from, oldIndex) : nullptr;
        const int newNum = newEnt ? newEnt->number : LIST_END;
        const int oldNum = oldEnt ? oldEnt->number : LIST_END;
        if (newNum == oldNum)
        {
            MSG_WriteEntityDelta(&ctx, &msg, svsHeader.time, oldEnt, newEnt, false);
            oldIndex++;
            newIndex++;
        }
        else if (newNum < oldNum)
        {
            ctx.fromBaseline = 1;
            MSG_WriteEntityDelta(&ctx, &msg, svsHeader.time, &svMap.svEntities[newNum].baseline.es, newEnt, true);
            ctx.fromBaseline = 0;
            newIndex++;
        }
        else
        {
            MSG_WriteEntityDelta(&ctx, &msg, svsHeader.time, oldEnt, nullptr, true);
            oldIndex++;
        }
    }
    MSG_WriteEntityNumberDelta(&msg, ENTITYNUM_NONE, ENTITY_INDEX_BITS);

    MSG_ResetEntityRef(&msg);
    const int fromClients = from ? from->num_clients : 0;
    for (int oldIndex = 0, newIndex = 0; oldIndex < fromClients || newIndex < to->num_clients;)
    {
        const ClientNetInfo *newCs = newIndex < to->num_clients ? RingClient(to, newIndex) : nullptr;
        const ClientNetInfo *oldCs = oldIndex < fromClients ? RingClient(from, oldIndex) : nullptr;
        const int newNum = newCs ? newCs->clientIndex : LIST_END;
        const int oldNum = oldCs ? oldCs->clientIndex : LIST_END;
        if (newNum == oldNum)
        {
            MSG_WriteClientStateDelta(&ctx, &msg, svsHeader.time, oldCs, newCs, false);
            oldIndex++;
            newIndex++;
        }
        else if (newNum < oldNum)
        {
            MSG_WriteClientStateDelta(&ctx, &msg, svsHeader.time, nullptr, newCs, true);
            newIndex++;
        }
        else
        {
            MSG_WriteClientStateDelta(&ctx, &msg, svsHeader.time, oldCs, nullptr, true);
            oldIndex++;
        }
    }
    MSG_WriteZeroBit(&msg);
    buffer.resize(static_cast<size_t>(msg.cursize));
    return buffer;
}

// The world of one frame: entity 5 moves away and back every other frame
// (so a base two frames old has its very bytes under another frame), 6
// moves every frame, 7 appears in frame 4, 8 leaves in frame 6, 9 hides
// behind a broadcast that ends in frame 3, 10 is seen by client 2 only
// from frame 5; the players move every frame but client 3's, which stands.
void SetWorld(int frame)
{
    g_world[5].head.s.lerp.pos.trBase[1] = frame % 2 ? 40.0f : 0.0f;
    g_world[6].head.s.lerp.pos.trBase[1] = 8.0f * static_cast<float>(frame);
    g_world[6].head.s.lerp.pos.trTime = svs.time;
    g_world[7].head.r.linked = frame >= 4;
    g_world[8].head.r.linked = frame < 6;
    if (frame == 0)
    {
        g_world[9].head.r.svFlags = 0x01;
        g_world[9].head.r.broadcastTime = svs.time + 100;  // ends two frames on
    }
    if (frame == 5)
    {
        g_world[10].head.r.clientMask[0] = ~(1u << 2);
        g_world[10].head.r.clientMask[1] = ~0u;
    }
    for (int slot = 0; slot < CLIENTS - 1; slot++)
    {
        auto *ps = static_cast<PlayerNetState *>(SV_GameClientNum(slot));
        ps->origin[0] = static_cast<float>(frame * (slot + 1));
        ps->commandTime = svs.time;
    }
    G_ClientStateRecord(0)->team = frame / 3;  // a public state that changes now and then
}

// The message each active client was just sent, written again, against the
// coding of each record on its own; the count of messages checked.  onEach
// sees each message checked: the slot, its delta number and its bytes.
template <class OnEach>
int CheckSentMessages(const int *sequences, OnEach onEach)
{
    int checked = 0;
    for (int slot = 0; slot < CLIENTS; slot++)
    {
        SCOPED_TRACE(slot);
        ServerClient *client = &svs.clients[slot];
        if (client->state != CS_ACTIVE || client->netchan.outgoingSequence != sequences[slot] + 1)
            continue;
        // The message just sent, written again as the server wrote it.
        client->netchan.outgoingSequence--;
        const ClientSnapshotFrame &base = client->frames[client->deltaMessage & (PACKET_BACKUP - 1)];
        const int deltaNum = client->deltaMessage > 0 && base.serverTime > 0
                                 ? client->netchan.outgoingSequence - client->deltaMessage
                                 : 0;
        std::vector<uint8_t> written(MAX_MSGLEN);
        MsgBuffer msg;
        MSG_InitBuffer(&msg, written.data(), static_cast<int>(written.size()));
        SV_WriteClientSnapshot(client, &msg);
        written.resize(static_cast<size_t>(msg.cursize));
        EXPECT_EQ(written, ReferenceSnapshot(client, deltaNum, written.size() > 10 ? written[10] : 0));
        onEach(slot, deltaNum, written);
        client->netchan.outgoingSequence++;
        checked++;
    }
    return checked;
}

TEST_F(SnapshotSharingTest, EveryMessageIsWhatCodingEachRecordOnItsOwnWrites)
{
    PlaceClientsAndEntities();
    // Sent to all whatever the clusters, these are in the archive too.
    for (int number : {4, 5, 6, 7})
        g_world[number].head.r.svFlags = 0x10;
    // Both rings wrap during the run.
    svs.nextSnapshotEntities = 2 * svs.numSnapshotEntities - 150;
    svs.nextSnapshotClients = 2 * svs.numSnapshotClients - 40;

    int checked = 0;
    int deltas = 0;
    int archived = 0;
    for (int frame = 0; frame < 16; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);
        // Client c acknowledges the message 1 + c % 3 before this one.
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            const int back = 1 + slot % 3;
            client.deltaMessage = client.netchan.outgoingSequence > back ? client.netchan.outgoingSequence - back : -1;
        }
        // Client 1 watches a replay for three frames; client 3 drops out.
        G_SetClientArchiveTime(1, frame >= 8 && frame < 11 ? 100 : 0);
        if (frame == 12)
            svs.clients[3].state = CS_ZOMBIE;

        int sequences[CLIENTS];  // of the messages this frame sends
        for (int slot = 0; slot < CLIENTS; slot++)
            sequences[slot] = svs.clients[slot].netchan.outgoingSequence;
        SV_SendAllSnapshots();

        auto checkMessages = [&] {
            checked += CheckSentMessages(sequences, [&](int slot, int deltaNum, const std::vector<uint8_t> &written) {
                ASSERT_GT(written.size(), 11u);
                EXPECT_EQ(written[9], deltaNum);
                deltas += deltaNum != 0;
                archived += slot == 1 && G_ClientArchiveTime(1) > 0;
            });
        };
        checkMessages();
        if (frame == 4)
        {
            // A baseline that changes after the frame's deltas were coded
            // against it: the messages written after code against the new one.
            svMap.svEntities[7].baseline.es.lerp.pos.trBase[2] = 1.0f;
            checkMessages();
        }
    }
    // The run went through what it means to: messages of every client,
    // nearly all of them deltas, replays among them, both rings past their end.
    EXPECT_GE(checked, 50);
    EXPECT_GE(deltas, 40);
    EXPECT_GE(archived, 2);
    EXPECT_GT(svs.nextSnapshotEntities, 2 * svs.numSnapshotEntities);
    EXPECT_GT(svs.nextSnapshotClients, 2 * svs.numSnapshotClients);
    svs.clients[3].state = CS_ACTIVE;  // leaves with the others
}

// A frame whose client list is the very list of its base (the same states,
// the same order) codes that list as its end bit alone, without walking it;
// any other list is coded pair by pair.  Here the lists stay the same for
// a few frames at a time and then differ from the base by a state that
// changes (client 0's team every third frame), a client that joins at the
// end of the list (3, in frame 5), and one that leaves from its middle (1,
// in frame 9): every message must still be what coding each record on its
// own writes.
TEST_F(SnapshotSharingTest, AClientListIsCodedAsNothingOnlyWhenItIsItsBasesList)
{
    for (int slot = 0; slot < CLIENTS - 1; slot++)
        Place(slot);
    std::memset(static_cast<void *>(&svs.clients[CLIENTS - 1]), 0, sizeof(ServerClient));  // free until frame 5
    for (int number = 0; number < ENTITIES; number++)
        PlaceFake(number);
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), ENTITIES, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());

    int sameLists = 0;
    int otherLists = 0;
    for (int frame = 0; frame < 14; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);
        if (frame == 5)
            Place(CLIENTS - 1);
        if (frame == 9)
            svs.clients[1].state = CS_ZOMBIE;
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            client.deltaMessage = client.netchan.outgoingSequence > 1 ? client.netchan.outgoingSequence - 1 : -1;
        }
        int sequences[CLIENTS];
        for (int slot = 0; slot < CLIENTS; slot++)
            sequences[slot] = svs.clients[slot].netchan.outgoingSequence;
        SV_SendAllSnapshots();
        CheckSentMessages(sequences, [&](int slot, int deltaNum, const std::vector<uint8_t> &) {
            if (!deltaNum)
                return;
            const ServerClient &client = svs.clients[slot];
            const ClientSnapshotFrame &built = client.frames[client.netchan.outgoingSequence & (PACKET_BACKUP - 1)];
            const ClientSnapshotFrame &base = client.frames[client.deltaMessage & (PACKET_BACKUP - 1)];
            if (built.clientListId != 0 && built.clientListId == base.clientListId)
                sameLists++;
            else
                otherLists++;
        });
    }
    // Both ways were taken, the first by most messages.
    EXPECT_GE(sameLists, 15);
    EXPECT_GE(otherLists, 8);
    svs.clients[1].state = CS_ACTIVE;  // leaves with the others
}

PlayerNetState *LivePlayerState(int slot) { return static_cast<PlayerNetState *>(SV_GameClientNum(slot)); }

// The weapon arrays and the tail (objectives, weapon models, hud elements)
// of player states as the game's writers leave them, frame by frame: a
// script's hud element on player 0 that counts for a few frames, holds,
// gains a neighbour and goes back to what it was; an objective and the last
// weapon model slot on player 1, which also fires a few shots and then
// holds; player 0's heat that is not a number for a while (the same bytes
// each frame, yet never equal); player 2 following player 0 from frame 7
// (its arrays and tail copies of player 0's); the very last hud field and
// the last overheat slot of player 3 set and cleared.
void SetTails(int frame)
{
    PlayerNetState *p0 = LivePlayerState(0);
    if (frame >= 2)
    {
        p0->hudArchived[0].type = 1;
        p0->hudArchived[0].value = static_cast<float>(frame < 5 ? frame : 5);
    }
    if (frame == 8)
        p0->hudArchived[1].type = 2;
    if (frame == 10)
        p0->hudArchived[1].type = 0;  // the bytes of frames 5 to 7 again
    PlayerNetState *p1 = LivePlayerState(1);
    p1->objectives[2].state = frame >= 3 ? 1 : 0;
    p1->weaponModels[MAX_WEAPONS - 1] = static_cast<uint8_t>(frame >= 5 && frame < 9 ? 7 : 0);
    p1->ammoclip[3] = 30 - (frame < 2 ? 2 : frame < 5 ? frame : 5);
    p0->heatpercent[7] = frame >= 6 && frame < 10 ? std::nanf("") : 0.0f;
    if (frame >= 7)
    {
        PlayerNetState *p2 = LivePlayerState(2);
        std::memcpy(p2->ammo, p0->ammo,
                    offsetof(PlayerNetState, overheat) + sizeof(p0->overheat) - offsetof(PlayerNetState, ammo));
        std::memcpy(&p2->objectives, &p0->objectives,
                    offsetof(PlayerNetState, hudCurrent) + sizeof(p0->hudCurrent) -
                        offsetof(PlayerNetState, objectives));
    }
    PlayerNetState *p3 = LivePlayerState(3);
    p3->hudCurrent[MAX_HUDELEMS_PER_PLAYER - 1].flags = frame >= 4 && frame < 6 ? 1 : 0;
    p3->overheat[MAX_WEAPONS - 1] = frame >= 3 && frame < 8 ? 1 : 0;
}

TEST_F(SnapshotSharingTest, RewrittenPlayerStateArraysAreCodedAsTheyAre)
{
    PlaceClientsAndEntities();
    for (int slot = 0; slot < CLIENTS; slot++)
        LivePlayerState(slot)->otherFlags |= 0x4;  // archived with their player states

    int checked = 0;
    int decoded = 0;
    for (int frame = 0; frame < 14; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);
        SetTails(frame);
        int sequences[CLIENTS];
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            const int back = 1 + slot % 2;
            client.deltaMessage = client.netchan.outgoingSequence > back ? client.netchan.outgoingSequence - back : -1;
            sequences[slot] = client.netchan.outgoingSequence;
        }
        SV_SendAllSnapshots();
        checked += CheckSentMessages(sequences, [](int, int, const std::vector<uint8_t> &) {});

        // The frame's archive message, read back, holds the live player states.
        const CachedSnapshotFrame *archived = SV_GetCachedSnapshot(svs.nextArchivedSnapshotFrames - 1, 0);
        ASSERT_NE(archived, nullptr);
        decoded += archived->usesDelta;
        ASSERT_EQ(archived->num_clients, CLIENTS);
        for (int i = 0; i < archived->num_clients; i++)
        {
            const ArchivedClientRecord &record =
                sv_cachedSnapshotClients[(archived->first_client + i) % NUM_CACHED_CLIENTS];
            SCOPED_TRACE(record.cs.clientIndex);
            auto live = std::make_unique<PlayerNetState>();
            ASSERT_TRUE(G_GetClientPlayerState(record.cs.clientIndex, live.get()));
            ASSERT_TRUE(record.hasPlayerState);
            // What the archive carries of the arrays and the tail as they
            // are: the ammunition, the overheat flags, the objectives, the
            // weapon models and the hud elements in use.
            EXPECT_EQ(std::memcmp(record.ps.ammo, live->ammo, sizeof(live->ammo)), 0);
            EXPECT_EQ(std::memcmp(record.ps.ammoclip, live->ammoclip, sizeof(live->ammoclip)), 0);
            EXPECT_EQ(std::memcmp(record.ps.overheat, live->overheat, sizeof(live->overheat)), 0);
            EXPECT_EQ(std::memcmp(record.ps.objectives, live->objectives, sizeof(live->objectives)), 0);
            EXPECT_EQ(std::memcmp(record.ps.weaponModels, live->weaponModels, sizeof(live->weaponModels)), 0);
            int inUse = 0;
            while (inUse < MAX_HUDELEMS_PER_PLAYER && live->hudArchived[inUse].type != 0)
                inUse++;
            EXPECT_EQ(std::memcmp(record.ps.hudArchived, live->hudArchived, inUse * sizeof(hudelem)), 0);
            if (inUse < MAX_HUDELEMS_PER_PLAYER)
            {
                EXPECT_EQ(record.ps.hudArchived[inUse].type, 0);
            }
        }
    }
    EXPECT_GE(checked, 4 * 12);
    EXPECT_GE(decoded, 10);  // most archive frames are deltas, read back from their bytes
}
// A stamp stands for the bytes of a run: two runs given the same stamp must
// hold the same bytes, wherever the bytes that differ lie.  The shadow keeps
// only the blocks that are not zeros, one word of flags for each 32 blocks:
// here the bytes change in the first block of a word after zeros up to its
// start, in blocks the shadow dropped and then meets again, and at the
// run's last block.
//
// The stamps read the runs with 16-byte vectors or, on processors with
// AVX2, with 32-byte ones: each test of them runs with both forms.
class PlayerStateStampTest : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam() && !Sys_HasAvx2())
            GTEST_SKIP() << "the processor has no AVX2";
        saved_ = sv_stampWide;
        sv_stampWide = GetParam();
    }
    void TearDown() override { sv_stampWide = saved_; }

private:
    bool saved_ = false;
};
INSTANTIATE_TEST_SUITE_P(Forms, PlayerStateStampTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Wide" : "Sse2"; });

TEST_P(PlayerStateStampTest, TwoRunsGivenOneStampHoldTheSameBytes)
{
    struct Write
    {
        int block;
        uint32_t value;
    };
    const std::vector<std::vector<Write>> states = {
        {{0, 1}, {32, 5}},   {{0, 1}},   {{0, 1}, {32, 5}},  {{0, 1}, {33, 5}},
        {{0, 1}, {64, 7}},   {{0, 1}},   {{0, 1}, {64, 7}},  {},
        {{40, 2}},           {},         {{40, 2}},          {{51, 3}},
        {{51, 3}, {166, 4}}, {{166, 4}}, {{31, 9}, {32, 9}}, {{32, 9}},
        {{31, 9}, {32, 9}},
    };
    auto shadows = std::make_unique<PlayerStateShadows>();
    auto ps = std::make_unique<PlayerNetState>();
    struct Seen
    {
        std::vector<uint8_t> bytes;
        uint64_t stamp;
    };
    std::vector<Seen> weapons;
    std::vector<Seen> tails;
    for (int round = 0; round < 2; round++)
    {
        for (const auto &writes : states)
        {
            std::memset(ps.get(), 0, sizeof(PlayerNetState));
            auto *bytes = reinterpret_cast<uint8_t *>(ps.get());
            for (const Write &w : writes)
            {
                if (w.block * 64 < static_cast<int>(PLAYER_WEAPONS_SIZE))
                    std::memcpy(bytes + PLAYER_WEAPONS_OFFSET + w.block * 64, &w.value, 4);
                std::memcpy(bytes + PLAYER_TAIL_OFFSET + w.block * 64, &w.value, 4);
            }
            const PlayerStateStamps stamps = SV_StampPlayerState(shadows.get(), ps.get());
            EXPECT_NE(stamps.weapons, 0u);
            EXPECT_NE(stamps.tail, 0u);
            weapons.push_back(
                {{bytes + PLAYER_WEAPONS_OFFSET, bytes + PLAYER_WEAPONS_OFFSET + PLAYER_WEAPONS_SIZE}, stamps.weapons});
            tails.push_back({{bytes + PLAYER_TAIL_OFFSET, bytes + PLAYER_TAIL_OFFSET + PLAYER_TAIL_SIZE}, stamps.tail});
        }
    }
    for (const std::vector<Seen> *seen : {&weapons, &tails})
    {
        for (size_t i = 0; i < seen->size(); i++)
        {
            for (size_t j = i + 1; j < seen->size(); j++)
            {
                if ((*seen)[i].stamp == (*seen)[j].stamp)
                {
                    EXPECT_EQ((*seen)[i].bytes, (*seen)[j].bytes) << "states " << i << " and " << j;
                }
            }
        }
    }
}

// A run of zeros read against its shadow is read 16 or 32 bytes at a time on
// the boundaries the record happens to lie on: a single byte that is no
// longer zero, wherever it lies in the run and wherever the record lies,
// gives the run a new stamp.
TEST_P(PlayerStateStampTest, AnyByteThatLeavesZeroGivesANewStamp)
{
    auto buffer = std::make_unique<std::array<uint8_t, sizeof(PlayerNetState) + 128>>();
    auto shadows = std::make_unique<PlayerStateShadows>();
    struct Run
    {
        size_t offset;
        size_t size;
        uint64_t PlayerStateStamps::*stamp;
    };
    for (const Run &run : {Run{PLAYER_WEAPONS_OFFSET, PLAYER_WEAPONS_SIZE, &PlayerStateStamps::weapons},
                           Run{PLAYER_TAIL_OFFSET, PLAYER_TAIL_SIZE, &PlayerStateStamps::tail}})
    {
        for (size_t shift : {0, 4, 8, 12, 16, 20, 28, 36, 60})
        {
            // The record 64-byte aligned, then moved by shift.
            const uintptr_t base = (reinterpret_cast<uintptr_t>(buffer->data()) + 63) & ~uintptr_t{63};
            auto *bytes = reinterpret_cast<uint8_t *>(base + shift);
            auto *ps = reinterpret_cast<PlayerNetState *>(bytes);
            for (size_t at : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{31}, size_t{32}, size_t{47},
                              size_t{63}, size_t{64}, size_t{100}, size_t{127}, size_t{128}, size_t{1000},
                              run.size - 33, run.size - 32, run.size - 17, run.size - 16, run.size - 5, run.size - 1})
            {
                SCOPED_TRACE(testing::Message() << "run at " << run.offset << ", shift " << shift << ", byte " << at);
                std::memset(bytes, 0, sizeof(PlayerNetState));
                const uint64_t zeros = SV_StampPlayerState(shadows.get(), ps).*run.stamp;
                EXPECT_EQ(SV_StampPlayerState(shadows.get(), ps).*run.stamp, zeros);
                bytes[run.offset + at] = 0x40;
                const uint64_t one = SV_StampPlayerState(shadows.get(), ps).*run.stamp;
                EXPECT_NE(one, zeros);
                bytes[run.offset + at] = 0;
                EXPECT_NE(SV_StampPlayerState(shadows.get(), ps).*run.stamp, one);
            }
        }
    }
}

// Both forms, each with shadows of its own, follow one record through a
// series of changes: bytes set and cleared at spots over the whole of both
// runs, with the record on each 4-byte shift of a 32-byte boundary.  Every
// state keeps or renews the stamps alike in both.
TEST(PlayerStateStampForms, BothFormsKeepAndRenewTheSameStamps)
{
    if (!Sys_HasAvx2())
        GTEST_SKIP() << "the processor has no AVX2";
    const bool saved = sv_stampWide;
    auto buffer = std::make_unique<std::array<uint8_t, sizeof(PlayerNetState) + 128>>();
    auto narrow = std::make_unique<PlayerStateShadows>();
    auto wide = std::make_unique<PlayerStateShadows>();
    uint32_t seed = 12345;
    auto nextRandom = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int renewed = 0;
    int kept = 0;
    for (size_t shift = 0; shift < 32; shift += 4)
    {
        const uintptr_t base = (reinterpret_cast<uintptr_t>(buffer->data()) + 63) & ~uintptr_t{63};
        auto *bytes = reinterpret_cast<uint8_t *>(base + shift);
        auto *ps = reinterpret_cast<PlayerNetState *>(bytes);
        std::memset(bytes, 0, sizeof(PlayerNetState));
        *narrow = PlayerStateShadows{};
        *wide = PlayerStateShadows{};
        PlayerStateStamps lastNarrow{};
        PlayerStateStamps lastWide{};
        for (int step = 0; step < 300; step++)
        {
            SCOPED_TRACE(testing::Message() << "shift " << shift << ", step " << step);
            // Most steps change nothing or one byte; some put back zeros.
            const uint32_t pick = nextRandom() % 8;
            const size_t runOffset = (nextRandom() & 1) ? PLAYER_WEAPONS_OFFSET : PLAYER_TAIL_OFFSET;
            const size_t runSize = runOffset == PLAYER_WEAPONS_OFFSET ? PLAYER_WEAPONS_SIZE : PLAYER_TAIL_SIZE;
            const size_t at = runOffset + nextRandom() % runSize;
            if (pick < 3)
                bytes[at] = static_cast<uint8_t>(1 + nextRandom() % 255);
            else if (pick < 5)
                bytes[at] = 0;
            else if (pick == 5)
                std::memset(bytes + runOffset, 0, runSize);
            sv_stampWide = false;
            const PlayerStateStamps n = SV_StampPlayerState(narrow.get(), ps);
            sv_stampWide = true;
            const PlayerStateStamps w = SV_StampPlayerState(wide.get(), ps);
            EXPECT_EQ(n.weapons == lastNarrow.weapons, w.weapons == lastWide.weapons);
            EXPECT_EQ(n.tail == lastNarrow.tail, w.tail == lastWide.tail);
            renewed += (n.weapons != lastNarrow.weapons) + (n.tail != lastNarrow.tail);
            kept += (n.weapons == lastNarrow.weapons) + (n.tail == lastNarrow.tail);
            lastNarrow = n;
            lastWide = w;
        }
    }
    sv_stampWide = saved;
    // The series has both outcomes many times.
    EXPECT_GT(renewed, 100);
    EXPECT_GT(kept, 100);
}

// Arrays and a tail that are not zeros, each player's own.
void FillArraysAndTail(int slot)
{
    PlayerNetState *ps = LivePlayerState(slot);
    ps->otherFlags |= 0x4;
    ps->ammo[2 + slot] = 60;
    ps->objectives[slot].state = 1;
    ps->weaponModels[slot] = 3;
    ps->hudArchived[0].type = 1 + slot;
    ps->hudCurrent[0].type = 1;
}

// Every player and entity placed, and the arrays given to the server.
void SnapshotSharingTest::PlaceClientsAndEntities()
{
    for (int slot = 0; slot < CLIENTS; slot++)
        Place(slot);
    for (int number = 0; number < ENTITIES; number++)
        PlaceFake(number);
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_world), ENTITIES, sizeof(FakeEntity), SV_GameClientNum(0),
                           G_ClientRecordSize());
}

// The same, and each player's own arrays and tail.
void SnapshotSharingTest::PlacePlayersWithArrays()
{
    PlaceClientsAndEntities();
    for (int slot = 0; slot < CLIENTS; slot++)
        FillArraysAndTail(slot);
}

// A build copies into its frame only the runs of the player state (weapon
// arrays, tail) that the frame does not already hold from the build 32
// messages before; after every build the frame must hold the live state
// (or zeros where it builds none), whatever happened to the frame and the
// record in between: runs that change and change back, a heat that is not
// a number, frames built as zeros, a slot taken again by a new client.
TEST_F(SnapshotSharingTest, EveryBuiltFrameHoldsItsPlayerStateWhateverTheSlotHeldBefore)
{
    PlacePlayersWithArrays();

    static const PlayerNetState zeros{};
    int checked = 0;
    int runsLeftOut = 0;
    int reusedWithTheSameStamp = 0;
    uint64_t tailStampBeforeReuse = 0;
    for (int frame = 0; frame < 110; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);  // the heads change every frame, but client 3's
        // Player 0's hud value steps every 10 frames and comes back every 50:
        // the frame built 32 messages before holds other bytes, or the same
        // bytes under an older stamp.
        LivePlayerState(0)->hudArchived[0].value = static_cast<float>((frame / 10) % 5);
        // From frame 70 on, player 0's ammo of weapon 40 and a hud element
        // far down its tail come and go: a frame slot holds blocks of zeros
        // where the live runs do not, and the other way round.
        LivePlayerState(0)->ammo[40] = frame >= 70 && (frame / 7) % 2 ? 5 : 0;
        LivePlayerState(0)->hudCurrent[20].value = frame >= 70 && (frame / 9) % 2 ? 3.0f : 0.0f;
        // Player 1's heat is not a number from frame 20 to 59, then its bytes
        // of before again.
        LivePlayerState(1)->heatpercent[9] = frame >= 20 && frame < 60 ? std::nanf("") : 0.0f;
        // Player 2 is built without its state from frame 30 to 69 (every
        // frame slot gets zeros), while its record stays the same.
        svs.clients[2].gentity = frame >= 30 && frame < 70 ? nullptr : SV_GentityNum(2);
        // Player 3's slot is taken again at frame 40, by a client whose
        // player state holds the very bytes of before.
        if (frame == 40)
        {
            tailStampBeforeReuse = svs.clients[3]
                                       .frames[(svs.clients[3].netchan.outgoingSequence - 1) & (PACKET_BACKUP - 1)]
                                       .psStamps.tail;
            SetUpSlot(3);
        }

        int sequences[CLIENTS];
        PlayerStateStamps heldBefore[CLIENTS];
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            const int back = 1 + slot % 2;
            client.deltaMessage = client.netchan.outgoingSequence > back ? client.netchan.outgoingSequence - back : -1;
            sequences[slot] = client.netchan.outgoingSequence;
            heldBefore[slot] = client.framePsHeld[sequences[slot] & (PACKET_BACKUP - 1)];
        }
        SV_SendAllSnapshots();

        for (int slot = 0; slot < CLIENTS; slot++)
        {
            SCOPED_TRACE(slot);
            const ServerClient &client = svs.clients[slot];
            if (client.netchan.outgoingSequence != sequences[slot] + 1)
                continue;  // held back by its rate
            const ClientSnapshotFrame &built = client.frames[sequences[slot] & (PACKET_BACKUP - 1)];
            const bool withState = client.gentity != nullptr;
            EXPECT_EQ(std::memcmp(&built.ps, withState ? LivePlayerState(slot) : &zeros, sizeof(PlayerNetState)), 0);
            checked++;
            const PlayerStateStamps &held = heldBefore[slot];
            runsLeftOut += (held.weapons != 0 && held.weapons == built.psStamps.weapons) +
                           (held.tail != 0 && held.tail == built.psStamps.tail);
            if (slot == 3 && frame == 40)
                reusedWithTheSameStamp += built.psStamps.tail == tailStampBeforeReuse;
        }
        // The messages are still what coding each record on its own writes.
        CheckSentMessages(sequences, [](int, int, const std::vector<uint8_t> &) {});
    }
    EXPECT_GE(checked, 400);
    // The copies were left out where the frames held the runs, and the new
    // client of slot 3 met a live tail of an unchanged stamp.
    EXPECT_GE(runsLeftOut, 200);
    EXPECT_EQ(reusedWithTheSameStamp, 1);
}

// An append leaves out the copy into a ring slot whose id is already the
// record's.  With the client ring exactly 32 frames of every client's list
// long, each slot meets the state of the same client again; with an entity
// ring of an odd length, slots meet other entities.  After every build each
// listed ring slot must hold the live record it stands for, through client
// states that change and change back, a client that leaves the lists (the
// others move up a slot), replayed frames among the live ones, and a
// baseline-coded entity that appears late.  An append of a live list
// whose slots still hold that list's ids from one ring before reads no key:
// the test runs with that form and with the key by key one.
void SnapshotSharingTest::CheckEveryListedRingSlot()
{
    PlaceClientsAndEntities();
    const int entityRing = svs.numSnapshotEntities;
    const int clientRing = svs.numSnapshotClients;
    svs.numSnapshotClients = 32 * CLIENTS * CLIENTS;
    svs.numSnapshotEntities = 32 * 40 + 7;
    svs.nextSnapshotClients = 0;
    svs.nextSnapshotEntities = 0;

    int checked = 0;
    int sameBytesAgain = 0;  // slots that met the bytes they held
    for (int frame = 0; frame < 160; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);  // client 0's team changes every third frame
        // From frame 100 on the lists stay the same for more than a ring.
        if (frame >= 100)
            G_ClientStateRecord(0)->team = 0;
        // Client 1's name changes from frame 40 to 49 and then is what it was.
        std::snprintf(G_ClientStateRecord(1)->name, sizeof(G_ClientStateRecord(1)->name), "%s",
                      frame >= 40 && frame < 50 ? "Renamed" : "P1");
        // Client 2 is not listed (a record of another index) from frame 60 to 69.
        G_ClientStateRecord(2)->clientIndex = frame >= 60 && frame < 70 ? 3 : 2;
        // Client 3 watches a replay from frame 75 to 79.
        G_SetClientArchiveTime(3, frame >= 75 && frame < 80 ? 100 : 0);
        int sequences[CLIENTS];
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            client.deltaMessage = client.netchan.outgoingSequence > 1 ? client.netchan.outgoingSequence - 1 : -1;
            sequences[slot] = client.netchan.outgoingSequence;
        }
        // The slots this frame's lists take, as they were before.
        const int firstClient = svs.nextSnapshotClients;
        std::vector<ClientNetInfo> before(CLIENTS * CLIENTS);
        for (int i = 0; i < CLIENTS * CLIENTS; i++)
            before[i] = sv_snapshotClients[(firstClient + i) % svs.numSnapshotClients];
        SV_SendAllSnapshots();
        for (int i = 0; i < svs.nextSnapshotClients - firstClient && i < CLIENTS * CLIENTS; i++)
            sameBytesAgain += !std::memcmp(&before[i], &sv_snapshotClients[(firstClient + i) % svs.numSnapshotClients],
                                           sizeof(ClientNetInfo));

        for (int slot = 0; slot < CLIENTS; slot++)
        {
            SCOPED_TRACE(slot);
            const ServerClient &client = svs.clients[slot];
            if (client.netchan.outgoingSequence != sequences[slot] + 1 || G_ClientArchiveTime(slot) > 0)
                continue;  // held back by its rate, or a replay
            const ClientSnapshotFrame &built = client.frames[sequences[slot] & (PACKET_BACKUP - 1)];
            for (int i = 0; i < built.num_clients; i++)
            {
                const ClientNetInfo *cs = RingClient(&built, i);
                EXPECT_EQ(std::memcmp(cs, G_ClientStateRecord(cs->clientIndex), sizeof(ClientNetInfo)), 0) << i;
            }
            for (int i = 0; i < built.num_entities; i++)
            {
                const EntityNetState *es = RingEntity(&built, i);
                EXPECT_EQ(std::memcmp(es, &g_world[es->number].head.s, sizeof(EntityNetState)), 0) << i;
            }
            checked++;
        }
        CheckSentMessages(sequences, [](int, int, const std::vector<uint8_t> &) {});
    }
    G_ClientStateRecord(2)->clientIndex = 2;
    svs.numSnapshotEntities = entityRing;
    svs.numSnapshotClients = clientRing;
    EXPECT_GE(checked, 350);
    // Most client slots met an unchanged state of the same client.
    EXPECT_GE(sameBytesAgain, 30 * CLIENTS * CLIENTS);
}

TEST_F(SnapshotSharingTest, EveryListedRingSlotHoldsItsLiveRecord)
{
    const uint64_t met = sv_keptClientRunsMet;
    ASSERT_TRUE(sv_keepClientRuns);
    CheckEveryListedRingSlot();
    // The lists of the last frames met their own slots of a ring before.
    EXPECT_GE(sv_keptClientRunsMet - met, 20u * CLIENTS);
}

TEST_F(SnapshotSharingTest, EveryListedRingSlotHoldsItsLiveRecordReadKeyByKey)
{
    sv_keepClientRuns = false;
    const uint64_t met = sv_keptClientRunsMet;
    CheckEveryListedRingSlot();
    sv_keepClientRuns = true;
    EXPECT_EQ(sv_keptClientRunsMet, met);
}

// The bytes of the newest archive frame, as stored (none run past the
// buffer's end in these tests).
std::vector<uint8_t> NewestStoredArchive()
{
    const ArchivedSnapshotFrame &stored =
        sv_archivedSnapshotFrames[(svs.nextArchivedSnapshotFrames - 1) % NUM_ARCHIVED_FRAMES];
    const uint8_t *start = sv_archivedSnapshotBuffer + stored.start % ARCHIVED_SNAPSHOT_BUFFER_SIZE;
    return std::vector<uint8_t>(start, start + stored.size);
}

// The archive message of the frame just sent, as coding each client's state
// (G_GetClientPlayerState's copy) and each entity on its own writes it: a
// full frame against zeros, a delta frame against the cached records of the
// full frame it names.
std::vector<uint8_t> ReferenceArchive(const std::vector<uint8_t> &stored)
{
    MsgBuffer in;
    std::vector<uint8_t> readable(stored);
    readable.resize(readable.size() + 8);
    MSG_InitForReading(&in, readable.data(), static_cast<int>(stored.size()));
    MSG_StartReading(&in);
    const bool full = MSG_ReadSingleBit(&in) == 1;
    const CachedSnapshotFrame *base = nullptr;
    if (!full)
    {
        const int baseNumber = MSG_ReadInt32(&in);
        for (const CachedSnapshotFrame &frame : sv_cachedSnapshotFrames)
        {
            if (frame.archivedFrame == baseNumber && !frame.usesDelta && frame.serverTime > 0)
                base = &frame;
        }
        EXPECT_NE(base, nullptr);
        if (!base)
            return {};
    }

    std::vector<uint8_t> buffer(MAX_MSGLEN);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer.data(), static_cast<int>(buffer.size()));
    DeltaWriteContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.clientNum = -1;
    ctx.archived = 1;
    if (full)
    {
        MSG_WriteOneBit(&msg);
    }
    else
    {
        MSG_WriteZeroBit(&msg);
        MSG_WriteInt32(&msg, base->archivedFrame);
    }
    MSG_WriteInt32(&msg, svsHeader.time);
    MSG_WriteInt32(&msg, svsHeader.physicsTime);
    MSG_ResetEntityRef(&msg);
    auto ps = std::make_unique<PlayerNetState>();
    for (int slot = 0; slot < SV_MaxClients(); slot++)
    {
        if (svs.clients[slot].state < CS_CONNECTED)
            continue;
        const ArchivedClientRecord *from = nullptr;
        for (int i = 0; base && i < base->num_clients; i++)
        {
            const ArchivedClientRecord *candidate =
                &sv_cachedSnapshotClients[(base->first_client + i) % NUM_CACHED_CLIENTS];
            if (candidate->cs.clientIndex == slot)
                from = candidate;
        }
        ClientNetInfo cs{};
        if (const ClientNetInfo *live = G_ClientStateRecord(slot))
            cs = *live;
        cs.clientIndex = slot;
        MSG_WriteClientStateDelta(&ctx, &msg, svsHeader.time, from ? &from->cs : nullptr, &cs, true);
        if (G_GetClientPlayerState(slot, ps.get()))
        {
            MSG_WriteOneBit(&msg);
            MSG_WritePlayerStateDelta(&ctx, &msg, svsHeader.time, from && from->hasPlayerState ? &from->ps : nullptr,
                                      ps.get());
        }
        else
        {
            MSG_WriteZeroBit(&msg);
        }
    }
    MSG_WriteZeroBit(&msg);
    MSG_ResetEntityRef(&msg);
    ctx.fromBaseline = 1;
    for (int number = 0; number < svMap.numEntities; number++)
    {
        const GameEntityHead *ent = reinterpret_cast<const GameEntityHead *>(SV_GentityNum(number));
        if (!ent->r.linked)
            continue;
        if (!ent->r.broadcastTime &&
            ((ent->r.svFlags & 0x01) || (!(ent->r.svFlags & 0x18) && svMap.svEntities[number].numClusters == 0) ||
             (ent->r.svFlags & 0x80)))
            continue;
        EntitySnapshotRecord record;
        std::memset(&record, 0, sizeof(record));
        record.es = ent->s;
        record.es.number = number;
        record.svFlags = ent->r.broadcastTime ? 0x08 : ent->r.svFlags;
        record.clientMask[0] = static_cast<int32_t>(ent->r.clientMask[0]);
        record.clientMask[1] = static_cast<int32_t>(ent->r.clientMask[1]);
        std::memcpy(record.absmin, ent->r.absmin, sizeof(record.absmin));
        std::memcpy(record.absmax, ent->r.absmax, sizeof(record.absmax));
        MSG_WriteDeltaArchivedEntity(&ctx, &msg, svsHeader.time, &svMap.svEntities[number].baseline, &record, true);
    }
    MSG_WriteEntityNumberDelta(&msg, ENTITYNUM_NONE, ENTITY_INDEX_BITS);
    buffer.resize(static_cast<size_t>(msg.cursize));
    return buffer;
}

// The archive codes each player's state from a copy it keeps, refreshed
// only in the runs whose bytes changed, and its entities as they are: each
// frame's message must be what coding each live record on its own writes,
// through current hud elements in use (which the archive's copy clears up
// to the first empty one) that come and go, players who lose and regain
// their state, the rewritten arrays and tails of the players, entities that
// change, appear and leave, an unchanged one whose time or baseline codes
// otherwise, and full frames among the deltas.
TEST_F(SnapshotSharingTest, EveryArchiveMessageIsWhatCodingEachLiveRecordOnItsOwnWrites)
{
    PlacePlayersWithArrays();
    for (int number : {4, 5, 6, 7})
        g_world[number].head.r.svFlags = 0x10;  // archived whatever the clusters
    g_world[11].head.r.svFlags = 0x80;          // shown to a squad: never archived

    int fullFrames = 0;
    int deltaFrames = 0;
    for (int frame = 0; frame < 50; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);
        SetTails(frame % 14);
        // Entity 4 stays as it is but for a time set at frame 2, which codes
        // against the message's time while it is less than 256 ms old, and
        // a baseline that changes at frame 30.
        if (frame == 2)
            g_world[4].head.s.lerp.pos.trTime = svs.time;
        if (frame == 30)
            svMap.svEntities[4].baseline.es.lerp.apos.trBase[0] = 90.0f;
        // Player 0's current hud elements: three in use and changing, then
        // the first one empty (nothing is cleared), then none.
        PlayerNetState *p0 = LivePlayerState(0);
        for (int i = 0; i < 3; i++)
        {
            p0->hudCurrent[i].type = frame < 30 && !(frame >= 15 && i == 0) ? 1 : 0;
            p0->hudCurrent[i].value = static_cast<float>(frame / 4 + i);
        }
        // Player 2 has no state of its own to archive from frame 10 to 24.
        if (frame >= 10 && frame < 25)
            LivePlayerState(2)->otherFlags &= ~0x4;
        else
            LivePlayerState(2)->otherFlags |= 0x4;
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            client.deltaMessage = client.netchan.outgoingSequence > 1 ? client.netchan.outgoingSequence - 1 : -1;
        }
        const int cachedFrames = svs.nextCachedSnapshotFrames;
        SV_SendAllSnapshots();
        const bool full = svs.nextCachedSnapshotFrames != cachedFrames;

        const std::vector<uint8_t> bytes = NewestStoredArchive();
        ASSERT_FALSE(bytes.empty());
        fullFrames += full;
        deltaFrames += !full;
        EXPECT_EQ(bytes, ReferenceArchive(bytes));
        if (full)
        {
            // The cached records are G_GetClientPlayerState's copies.
            const CachedSnapshotFrame &cached =
                sv_cachedSnapshotFrames[(svs.nextCachedSnapshotFrames - 1) % NUM_CACHED_FRAMES];
            ASSERT_EQ(cached.num_clients, CLIENTS);
            auto ps = std::make_unique<PlayerNetState>();
            for (int i = 0; i < cached.num_clients; i++)
            {
                const ArchivedClientRecord &record =
                    sv_cachedSnapshotClients[(cached.first_client + i) % NUM_CACHED_CLIENTS];
                EXPECT_EQ(record.hasPlayerState, G_GetClientPlayerState(record.cs.clientIndex, ps.get()) ? 1 : 0);
                EXPECT_EQ(std::memcmp(&record.ps, ps.get(), sizeof(PlayerNetState)), 0);
            }
        }
    }
    EXPECT_GE(fullFrames, 2);
    EXPECT_GE(deltaFrames, 40);
}

// A delta archive frame writes a client state that holds its base record's
// bytes without the table's writer, and replays an entity's coding while
// its record, baseline and the map's centre stay the same (the baseline it
// keeps may be an old one while the record changes).  Each frame's message must still be what coding each
// live record on its own writes, through client states that change and
// change back to the base's bytes, a time that codes against the message's
// time (less than 256 ms old, then older), a client that leaves the archive
// and comes back (no base record at first), new bases, and an entity that
// stops moving while its baseline changes.
void PlayArchiveOfKeptCodings(bool fastForms)
{
    sv_archiveWritesUnchangedClients = fastForms;
    sv_archiveDefersBaselines = fastForms;
    g_world[4].head.r.svFlags = 0x10;  // archived whatever the clusters
    int fullFrames = 0;
    for (int frame = 0; frame < 48; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);
        // Player 1 is hurt at frames 5 and 27; player 2's rank changes at
        // frame 8 and goes back at frame 12, before the base changes, and
        // again from frame 14 to 33, across a change of base; player 3
        // leaves at frame 14 and is back at frame 17.
        if (frame == 5 || frame == 27)
            G_ClientStateRecord(1)->lastDamageTime = svs.time;
        G_ClientStateRecord(2)->rank = (frame >= 8 && frame < 12) || (frame >= 14 && frame < 34) ? 9 : 0;
        svs.clients[3].state = frame >= 14 && frame < 17 ? CS_FREE : CS_ACTIVE;
        // Entity 4 moves until frame 9 and from 20 to 24; its baseline
        // changes at frames 11 and 13, while it stands, at 22, while it
        // moves, and at 26, the frame after it stops again.
        if (frame < 10 || (frame >= 20 && frame < 25))
            g_world[4].head.s.lerp.pos.trBase[1] = 4.0f * static_cast<float>(frame);
        if (frame == 11 || frame == 13 || frame == 22 || frame == 26)
            svMap.svEntities[4].baseline.es.lerp.pos.trBase[0] += 1.0f;
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            client.deltaMessage = client.netchan.outgoingSequence > 1 ? client.netchan.outgoingSequence - 1 : -1;
        }
        const int cachedFrames = svs.nextCachedSnapshotFrames;
        SV_SendAllSnapshots();
        fullFrames += svs.nextCachedSnapshotFrames != cachedFrames;

        const std::vector<uint8_t> bytes = NewestStoredArchive();
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, ReferenceArchive(bytes));
    }
    EXPECT_GE(fullFrames, 2);
    sv_archiveWritesUnchangedClients = true;
    sv_archiveDefersBaselines = true;
}

TEST_F(SnapshotSharingTest, ArchiveCodingsKeptFromFrameToFrameWriteWhatCodingEachRecordWrites)
{
    PlacePlayersWithArrays();
    PlayArchiveOfKeptCodings(true);
}

TEST_F(SnapshotSharingTest, ArchiveCodingsKeptTheSimpleWayWriteWhatCodingEachRecordWrites)
{
    PlacePlayersWithArrays();
    PlayArchiveOfKeptCodings(false);
}

// While the messages go out, the game can still change the players' states
// (a client dropped there runs the game's disconnect and its scripts): the
// archive written after them must code each state as it is then, not as
// the snapshot build found it.  Here a client is dropped in the send loop
// and, while the drop is handled (on its console line), the other players'
// weapon arrays and tails change.
int sv_dropEdits;
char sv_dropRedirect[2];  // each line flushes what came before

void EditPlayersOnceTheDropHasBegun(char *)
{
    if (svs.clients[3].state != CS_ZOMBIE || sv_dropEdits)
        return;
    sv_dropEdits++;
    for (int slot = 0; slot < 3; slot++)
    {
        PlayerNetState *ps = LivePlayerState(slot);
        ps->ammo[1] += 5;
        ps->hudArchived[0].value += 1.0f;
    }
}

TEST_F(SnapshotSharingTest, StatesChangedByADropWhileTheMessagesGoOutAreArchivedAsTheyAre)
{
    PlacePlayersWithArrays();

    for (int frame = 0; frame < 8; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            client.deltaMessage = client.netchan.outgoingSequence > 1 ? client.netchan.outgoingSequence - 1 : -1;
        }
        const bool dropFrame = frame == 5;
        if (dropFrame)
        {
            svs.clients[3].dropReason = "EXE_DISCONNECTED";
            sv_dropEdits = 0;
            Com_StartPrintRedirect(sv_dropRedirect, sizeof(sv_dropRedirect), EditPlayersOnceTheDropHasBegun);
        }
        SV_SendAllSnapshots();
        if (dropFrame)
        {
            Com_StopPrintRedirect();
            ASSERT_EQ(sv_dropEdits, 1);
        }

        const std::vector<uint8_t> bytes = NewestStoredArchive();
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, ReferenceArchive(bytes));
    }
    EXPECT_EQ(svs.clients[3].state, CS_ZOMBIE);
}

// Writes the client's message after a lead of bits into a message of maxsize
// bytes, with the entity runs copied or not; bytes gets what it wrote.
MsgBuffer WriteSnapshotAfterLead(ServerClient *client, bool runs, int lead, int maxsize, std::vector<uint8_t> *bytes)
{
    sv_entityRuns = runs;
    bytes->assign(MAX_MSGLEN, 0);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, bytes->data(), maxsize);
    if (lead > 0)
        MSG_PutBits(&msg, 0x2B, lead);
    SV_WriteClientSnapshot(client, &msg);
    bytes->resize(static_cast<size_t>(msg.cursize));
    return msg;
}
}  // namespace

// The entity lists copy the runs of steps that messages of the frame wrote
// before them.  Here the odd entities move every frame and the even ones
// every other frame, so the lists write a delta for most; entities 9 and 11
// appear and leave in turn (coded from their baselines, and removed), and
// the baseline of 11 changes after a frame's runs coded against it; clients
// 0 to 2 acknowledge the message before and client 3 the one before that
// (another base, which holds the bytes of the others' for the even entities
// only when they move this frame), entity 8 is masked from client 1 and the
// players move (the runs break there).  Each
// client's message is written again after every lead of 0 to 7 bits and
// into messages that run out of room at every byte of the list: with the
// copies and without them, the same bytes, place and overflow.
TEST_F(SnapshotSharingTest, EntityListsThatCopyRunsWriteWhatTheyWriteWithoutThem)
{
    PlaceClientsAndEntities();
    g_world[8].head.r.clientMask[0] = 1u << 1;
    const bool saved = sv_entityRuns;
    int compared = 0;
    for (int frame = 0; frame < 8; frame++)
    {
        SCOPED_TRACE(frame);
        svs.time += 50;
        SetWorld(frame);
        for (int number = 4; number < ENTITIES; number++)
        {
            const int moves = number % 2 ? frame : frame / 2;
            g_world[number].head.s.lerp.pos.trBase[1] = 8.0f * static_cast<float>(moves + number);
            g_world[number].head.s.lerp.pos.trBase[0] = static_cast<float>((moves * 37 + number * 11) % 200);
        }
        g_world[9].head.r.linked = frame % 2 == 0;
        g_world[11].head.r.linked = frame % 2 == 1;
        int sequences[CLIENTS];
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            ServerClient &client = svs.clients[slot];
            const int back = slot == 3 ? 2 : 1;
            client.deltaMessage = client.netchan.outgoingSequence > back ? client.netchan.outgoingSequence - back : -1;
            sequences[slot] = client.netchan.outgoingSequence;
        }
        sv_entityRuns = true;
        SV_SendAllSnapshots();
        CheckSentMessages(sequences, [](int, int, const std::vector<uint8_t> &) {});
        // The baseline of an entity that appears changes after the runs that
        // code against it were kept.
        if (frame == 5)
            svMap.svEntities[11].baseline.es.lerp.pos.trBase[2] = 3.0f;

        // Each message again, written with the copies and then without.
        for (int slot = 0; slot < CLIENTS; slot++)
        {
            SCOPED_TRACE(slot);
            ServerClient *client = &svs.clients[slot];
            if (client->netchan.outgoingSequence != sequences[slot] + 1)
                continue;
            client->netchan.outgoingSequence--;
            std::vector<uint8_t> with;
            std::vector<uint8_t> without;
            int full = 0;
            for (int lead = 0; lead < 8; lead++)
            {
                SCOPED_TRACE(lead);
                const MsgBuffer a = WriteSnapshotAfterLead(client, true, lead, MAX_MSGLEN, &with);
                const MsgBuffer b = WriteSnapshotAfterLead(client, false, lead, MAX_MSGLEN, &without);
                EXPECT_EQ(with, without);
                EXPECT_EQ(a.overflowed, 0);
                EXPECT_EQ(a.bit & 7, b.bit & 7);
                EXPECT_EQ(a.lastEntityRef, b.lastEntityRef);
                full = a.cursize;
                compared++;
            }
            for (int maxsize = 12; maxsize <= full + 40; maxsize++)
            {
                SCOPED_TRACE(maxsize);
                const MsgBuffer a = WriteSnapshotAfterLead(client, true, 7, maxsize, &with);
                const MsgBuffer b = WriteSnapshotAfterLead(client, false, 7, maxsize, &without);
                EXPECT_EQ(with, without);
                EXPECT_EQ(a.overflowed, b.overflowed);
                compared++;
            }
            client->netchan.outgoingSequence++;
        }
    }
    sv_entityRuns = saved;
    EXPECT_GE(compared, 8 * CLIENTS * 20);
}

// A run long enough that a message runs out of room well inside it: 160
// entities move every frame, so each list holds a pair that writes for
// every one of them, and the second client's list copies the first one's
// run.  Its message is written again into messages of every size up to the
// whole and past it: with the copies and without, the same bytes and the
// same overflow, whether the room ends before, inside or after the run.
namespace
{
constexpr int LONG_RUN_ENTITIES = 160;
FakeEntity g_longRunWorld[LONG_RUN_ENTITIES];
}  // namespace

TEST_F(SnapshotSharingTest, ALongCopiedRunStopsWhereTheMessageRunsOutOfRoom)
{
    constexpr int players = 2;
    for (int slot = 0; slot < players; slot++)
        Place(slot);
    for (int number = 0; number < LONG_RUN_ENTITIES; number++)
    {
        FakeEntity &e = g_longRunWorld[number];
        std::memset(&e, 0, sizeof(e));
        e.head.s.number = number;
        e.head.s.eType = ET_GENERAL;
        e.head.s.lerp.pos.trBase[2] = 8.0f;
        e.head.r.linked = 1;
        for (int i = 0; i < 3; i++)
        {
            e.head.r.absmin[i] = -4.0f;
            e.head.r.absmax[i] = 4.0f;
        }
        std::memset(&svMap.svEntities[number], 0, sizeof(SvEntity));
    }
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_longRunWorld), LONG_RUN_ENTITIES, sizeof(FakeEntity),
                           SV_GameClientNum(0), G_ClientRecordSize());
    const bool saved = sv_entityRuns;
    sv_entityRuns = true;
    for (int frame = 0; frame < 3; frame++)
    {
        svs.time += 50;
        for (int number = players; number < LONG_RUN_ENTITIES; number++)
        {
            g_longRunWorld[number].head.s.lerp.pos.trBase[0] = static_cast<float>((frame * 37 + number * 11) % 500);
            g_longRunWorld[number].head.s.lerp.pos.trBase[1] = 8.0f * static_cast<float>(frame + number);
        }
        for (int slot = 0; slot < players; slot++)
        {
            ServerClient &client = svs.clients[slot];
            client.deltaMessage = client.netchan.outgoingSequence > 1 ? client.netchan.outgoingSequence - 1 : -1;
            client.nextSnapshotTime = svs.time;  // due every frame, whatever the rate made of the last message
        }
        const int sequence = svs.clients[1].netchan.outgoingSequence;
        SV_SendAllSnapshots();
        ASSERT_EQ(svs.clients[1].netchan.outgoingSequence, sequence + 1);
    }

    ServerClient *client = &svs.clients[1];
    client->netchan.outgoingSequence--;
    std::vector<uint8_t> with;
    std::vector<uint8_t> without;
    for (int lead = 0; lead < 8; lead++)
    {
        SCOPED_TRACE(lead);
        // Written whole with the copies first, the message keeps its own run
        // at this lead for the smaller ones to copy.
        WriteSnapshotAfterLead(client, true, lead, MAX_MSGLEN, &with);
        const int full = WriteSnapshotAfterLead(client, false, lead, MAX_MSGLEN, &without).cursize;
        ASSERT_EQ(with, without);
        // Each of the 158 pairs writes at least its changed origin.
        ASSERT_GT(full, 2 * (LONG_RUN_ENTITIES - players));
        for (int maxsize = 12; maxsize <= full + 40; maxsize++)
        {
            SCOPED_TRACE(maxsize);
            const MsgBuffer a = WriteSnapshotAfterLead(client, true, lead, maxsize, &with);
            const MsgBuffer b = WriteSnapshotAfterLead(client, false, lead, maxsize, &without);
            ASSERT_EQ(with, without);
            ASSERT_EQ(a.overflowed, b.overflowed);
            ASSERT_EQ(a.bit & 7, b.bit & 7);
        }
    }
    client->netchan.outgoingSequence++;
    sv_entityRuns = saved;
}

// The baseline check tells two states apart by any one byte, the padding
// and the last bytes (read by an overlapping block) included, in both forms.
TEST(EntityStateCompareForms, AnyOneDifferentByteMakesTwoStatesDiffer)
{
    const bool saved = sv_baselineCompareVector;
    for (const bool vector : {false, true})
    {
        sv_baselineCompareVector = vector;
        EntityNetState a;
        std::memset(&a, 0x5a, sizeof(a));
        a.number = 7;
        EntityNetState b = a;
        EXPECT_TRUE(SV_SameEntityState(&a, &b)) << vector;
        for (size_t at = 0; at < sizeof(a); at++)
        {
            for (const unsigned char bit : {0x01, 0x80})
            {
                b = a;
                reinterpret_cast<unsigned char *>(&b)[at] ^= bit;
                EXPECT_FALSE(SV_SameEntityState(&a, &b)) << vector << " byte " << at << " bit " << int(bit);
                EXPECT_FALSE(SV_SameEntityState(&b, &a)) << vector << " byte " << at << " bit " << int(bit);
            }
        }
    }
    sv_baselineCompareVector = saved;
}
