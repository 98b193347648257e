// The snapshot archive: every server frame of a running game is written as
// one bit-coded message into a 32 MB ring (client states against a recent
// full frame, entities against their baselines); decoded frames are kept in
// three smaller rings.  It serves replays (the archive time), past player
// states and past origins (lag compensation).
#include "server/sv_local.h"

#include "game/game.h"
#include "universal/com_error.h"
#include "universal/com_print.h"

#include <cstring>
#include <emmintrin.h>
#include <initializer_list>

uint8_t sv_archivedSnapshotBuffer[ARCHIVED_SNAPSHOT_BUFFER_SIZE];
ArchivedSnapshotFrame sv_archivedSnapshotFrames[NUM_ARCHIVED_FRAMES];
CachedSnapshotFrame sv_cachedSnapshotFrames[NUM_CACHED_FRAMES];
EntitySnapshotRecord sv_cachedSnapshotEntities[NUM_CACHED_ENTITIES];
ArchivedClientRecord sv_cachedSnapshotClients[NUM_CACHED_CLIENTS];
bool sv_archiveWritesUnchangedClients = true;
bool sv_archiveDefersBaselines = true;

namespace
{
// The stamps of each cached client record's player state (none: a record
// the archive decoded).
PlayerStateStamps sv_cachedClientStamps[NUM_CACHED_CLIENTS];

constexpr int MAX_BASE_DEPTH = 4;
constexpr int PAST_ORIGIN_WINDOW_MS = 400;

void SV_CheckCounter(int32_t counter, const char *message)
{
    if (counter >= RING_COUNTER_LIMIT)
        Com_RaiseError(ERR_FATAL, "\025%s", message);
}

DeltaWriteContext SV_ArchiveContext()
{
    DeltaWriteContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.clientNum = -1;
    ctx.archived = 1;
    return ctx;
}

bool SV_ArchivedFrameReadable(int frameNumber)
{
    if (frameNumber < 0 || frameNumber >= svs.nextArchivedSnapshotFrames ||
        frameNumber < svs.nextArchivedSnapshotFrames - NUM_ARCHIVED_FRAMES)
        return false;
    const ArchivedSnapshotFrame &frame = sv_archivedSnapshotFrames[frameNumber % NUM_ARCHIVED_FRAMES];
    return frame.start >= svs.nextArchivedSnapshotBuffer - ARCHIVED_SNAPSHOT_BUFFER_SIZE;
}

bool SV_CachedFrameUsable(const CachedSnapshotFrame *frame)
{
    return frame->first_entity > svs.nextCachedSnapshotEntities - NUM_CACHED_ENTITIES &&
           frame->first_client > svs.nextCachedSnapshotClients - NUM_CACHED_CLIENTS;
}

// Each client slot's player state as the archive codes it (what
// G_GetClientPlayerState gives), kept from frame to frame with the stamps of
// the live runs it was copied from: a run whose live stamp is still the
// kept one is not copied again.
struct ArchivedPlayerState
{
    PlayerNetState ps;
    PlayerStateStamps stamps;  // 0s: none
};
ArchivedPlayerState sv_archivePlayerStates[MAX_CLIENTS];
PlayerNetState sv_archivePlayerStateScratch;

// A slot's live player state (null when the client has none to archive) and
// the stamps of its runs: the ones the build of this send took, while they
// still hold.  Slot < MAX_CLIENTS.
const PlayerNetState *SV_StampedLivePlayerState(int slot, PlayerStateStamps *stamps)
{
    *stamps = PlayerStateStamps{};
    const PlayerNetState *live = G_ClientPlayerStateRecord(slot);
    if (!live)
        return nullptr;
    if (!SV_SendStampsOf(slot, live, stamps))
    {
        if (slot + 1 < MAX_CLIENTS)
            SV_PrefetchShadows(SV_PlayerStateShadows(slot + 1));
        *stamps = SV_StampPlayerState(SV_PlayerStateShadows(slot), live);
    }
    return live;
}

// The slot's kept copy brought up to its live player state of those stamps.
const PlayerNetState *SV_KeepArchivePlayerState(int slot, const PlayerNetState *live, const PlayerStateStamps &stamps)
{
    ArchivedPlayerState &kept = sv_archivePlayerStates[slot];
    const int held = SV_SamePlayerStateRuns(kept.stamps, stamps);
    SV_CopyPlayerStateRuns(&kept.ps, live, held);
    if (!(held & PS_SAME_TAIL))
    {
        // As G_GetClientPlayerState leaves the copy.
        for (int i = 0; i < MAX_HUDELEMS_PER_PLAYER && kept.ps.hudCurrent[i].type != 0; i++)
            std::memset(&kept.ps.hudCurrent[i], 0, sizeof(kept.ps.hudCurrent[i]));
    }
    kept.stamps = stamps;
    return &kept.ps;
}

// The live player state of a client as the archive keeps it, with the
// stamps of its runs, or null when the client has none to archive.
const PlayerNetState *SV_ArchivePlayerState(int slot, PlayerStateStamps *stamps)
{
    *stamps = PlayerStateStamps{};
    if (slot < 0 || slot >= MAX_CLIENTS)
        return G_GetClientPlayerState(slot, &sv_archivePlayerStateScratch) ? &sv_archivePlayerStateScratch : nullptr;
    const PlayerNetState *live = SV_StampedLivePlayerState(slot, stamps);
    return live ? SV_KeepArchivePlayerState(slot, live, *stamps) : nullptr;
}

// --- Entity codings kept from frame to frame -------------------------------------------
//
// Most linked entities reach the archive with the bytes they had the frame
// before, and each is coded against its baseline: the bits are those of the
// frame before but for the rows that code a time against the message's time
// or a position against the map's centre.  An entity met twice with the same
// record, baseline and centre is recorded once and replayed while they
// stay, unless a time row of the record differs from its baseline's (the
// time the row codes against moves every frame): those are coded each time.
constexpr int ARCHIVED_CODING_WRITES = 256;  // a longer coding is not kept

struct ArchivedEntityCoding
{
    // The record last coded, and the one the next frame composes beside
    // it: a record that changed takes the other's place without a copy.
    EntitySnapshotRecord records[2];
    int32_t current;
    EntitySnapshotRecord baseline;
    float mapCenter[3];
    bool seen;      // records[current] holds the last record coded
    bool recorded;  // rec holds the coding of that record against baseline and centre
    DeltaRecording rec;
    DeltaRecordedWrite writes[ARCHIVED_CODING_WRITES];
};
ArchivedEntityCoding sv_archivedEntityCodings[MAX_GENTITIES];

// The offsets of the archived table's time rows.
struct TimeRows
{
    int count = 0;
    int32_t offsets[DELTA_MAX_ROWS];
};

const TimeRows &SV_ArchivedTimeRows()
{
    static const TimeRows rows = [] {
        TimeRows listed;
        for (int i = 0; i < archivedEntityFieldList.count && listed.count < DELTA_MAX_ROWS; i++)
        {
            if (archivedEntityFieldList.fields[i].bits == DELTA_TIME)
                listed.offsets[listed.count++] = archivedEntityFieldList.fields[i].offset;
        }
        return listed;
    }();
    return rows;
}

// Whether a time row of the record holds another word than the base's (a
// row outside the record counts as one).
bool SV_CodesATime(const EntitySnapshotRecord *base, const EntitySnapshotRecord *record)
{
    const auto *from = reinterpret_cast<const uint8_t *>(base);
    const auto *to = reinterpret_cast<const uint8_t *>(record);
    const TimeRows &rows = SV_ArchivedTimeRows();
    for (int i = 0; i < rows.count; i++)
    {
        const int32_t offset = rows.offsets[i];
        if (offset < 0 || offset > static_cast<int32_t>(sizeof(EntitySnapshotRecord)) - 4 ||
            std::memcmp(from + offset, to + offset, 4))
            return true;
    }
    return false;
}

// Where the record of an entity is composed for this frame's archive.
EntitySnapshotRecord *SV_ArchivedRecordOf(int number)
{
    ArchivedEntityCoding &kept = sv_archivedEntityCodings[number & (MAX_GENTITIES - 1)];
    return &kept.records[kept.current ^ 1];
}

// MSG_WriteDeltaArchivedEntity of a present entity against its baseline
// (forced), through its kept coding; the record is the one composed at
// SV_ArchivedRecordOf(number).
void SV_WriteKeptArchivedEntity(const DeltaWriteContext *ctx, MsgBuffer *msg, int number,
                                const EntitySnapshotRecord *baseline, const EntitySnapshotRecord *record)
{
    ArchivedEntityCoding &kept = sv_archivedEntityCodings[number & (MAX_GENTITIES - 1)];
    const bool sameRecord = kept.seen && !std::memcmp(&kept.records[kept.current], record, sizeof(*record));
    const bool same = sameRecord && !std::memcmp(&kept.baseline, baseline, sizeof(*baseline)) &&
                      !std::memcmp(kept.mapCenter, msgDelta.mapCenter, sizeof(kept.mapCenter));
    if (same && kept.recorded)
    {
        MSG_ReplayNumberedRecording(msg, false, number, ENTITY_INDEX_BITS, &kept.rec);
        return;
    }
    if (same && !SV_CodesATime(baseline, record))
    {
        MSG_StartRecording(&kept.rec, kept.writes, ARCHIVED_CODING_WRITES);
        const bool writes = MSG_RecordDeltaStruct(&kept.rec, svsHeader.time, baseline, record, true,
                                                  archivedEntityFieldList.fields, archivedEntityFieldList.count);
        if (writes && !kept.rec.full)
        {
            kept.recorded = true;
            MSG_ReplayNumberedRecording(msg, false, number, ENTITY_INDEX_BITS, &kept.rec);
            return;
        }
    }
    MSG_WriteDeltaArchivedEntity(ctx, msg, svsHeader.time, baseline, record, true);
    if (!same)
    {
        if (!sameRecord)
        {
            if (record == &kept.records[kept.current ^ 1])
                kept.current ^= 1;
            else
                kept.records[kept.current] = *record;
        }
        // A coding is recorded only when the kept baseline and centre are
        // the ones it is coded against, so they need to be the latest ones
        // only once the record holds: a record that changes every frame (a
        // moving player) never copies them.
        if (sameRecord || !sv_archiveDefersBaselines)
        {
            kept.baseline = *baseline;
            std::memcpy(kept.mapCenter, msgDelta.mapCenter, sizeof(kept.mapCenter));
        }
        kept.seen = true;
        kept.recorded = false;
    }
}

// Writes the entity part of an archive frame; a full frame also caches each record.
void SV_WriteArchivedEntities(MsgBuffer *msg, CachedSnapshotFrame *cached)
{
    DeltaWriteContext ctx = SV_ArchiveContext();
    ctx.fromBaseline = 1;
    for (int number = 0; number < svsHeader.numEntities && number < MAX_GENTITIES; number++)
    {
        SV_PrefetchEntityHead(number + 4);
        GameEntityHead *ent = SV_EntityHead(number);
        if (!ent || !ent->r.linked)
            continue;
        const SvEntity *svEnt = &svMap.svEntities[number];
        if (!ent->r.broadcastTime)
        {
            if (ent->r.svFlags & 0x01)
                continue;
            if (!(ent->r.svFlags & 0x18) && svEnt->numClusters == 0)
                continue;
            if (ent->r.svFlags & 0x80)
                continue;
        }
        // Every byte of the record is written below (it has no padding).
        static_assert(sizeof(EntitySnapshotRecord) == sizeof(EntityNetState) + sizeof(int32_t) * 3 + sizeof(float) * 6);
        EntitySnapshotRecord &record = *SV_ArchivedRecordOf(number);
        std::memcpy(&record.es, &ent->s, sizeof(record.es));
        record.es.number = number;
        record.svFlags = ent->r.broadcastTime ? 0x08 : ent->r.svFlags;
        record.clientMask[0] = static_cast<int32_t>(ent->r.clientMask[0]);
        record.clientMask[1] = static_cast<int32_t>(ent->r.clientMask[1]);
        std::memcpy(record.absmin, ent->r.absmin, sizeof(record.absmin));
        std::memcpy(record.absmax, ent->r.absmax, sizeof(record.absmax));
        SV_WriteKeptArchivedEntity(&ctx, msg, number, &svEnt->baseline, &record);
        if (cached)
        {
            SV_CheckCounter(svsHeader.nextCachedSnapshotEntities, "svsHeader.nextCachedSnapshotEntities wrapped");
            sv_cachedSnapshotEntities[svsHeader.nextCachedSnapshotEntities % NUM_CACHED_ENTITIES] = record;
            svsHeader.nextCachedSnapshotEntities++;
            cached->num_entities++;
        }
    }
    MSG_WriteEntityNumberDelta(msg, ENTITYNUM_NONE, ENTITY_INDEX_BITS);
}

// Whether two client states hold the same bytes: nine 16-byte blocks and a
// word (the library's compare costs several times as much for so few bytes).
bool SV_SameClientState(const ClientNetInfo *a, const ClientNetInfo *b)
{
    static_assert(sizeof(ClientNetInfo) == 9 * 16 + 4);
    const auto *x = reinterpret_cast<const uint8_t *>(a);
    const auto *y = reinterpret_cast<const uint8_t *>(b);
    auto differ = [x, y](int block) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + block * 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + block * 16)));
    };
    const __m128i low = _mm_or_si128(_mm_or_si128(differ(0), differ(1)), _mm_or_si128(differ(2), differ(3)));
    const __m128i high = _mm_or_si128(_mm_or_si128(differ(4), differ(5)), _mm_or_si128(differ(6), differ(7)));
    const __m128i all = _mm_or_si128(_mm_or_si128(low, high), differ(8));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_setzero_si128())) == 0xFFFF &&
           !std::memcmp(x + 9 * 16, y + 9 * 16, 4);
}

// MSG_WriteClientStateDelta of a slot's state (forced) against the base's
// record of it (null: none).  A delta frame codes each client's state
// against the base's record of the same client, and most often the state
// is still the base's: then its coding is the number and the head of a
// record with nothing changed, written at once.  The state's clientIndex is
// the slot.
void SV_WriteArchivedClientState(const DeltaWriteContext *ctx, MsgBuffer *msg, int slot, const ClientNetInfo *from,
                                 const ClientNetInfo *state)
{
    static const ClientNetInfo zero{};
    if (sv_archiveWritesUnchangedClients && SV_SameClientState(from ? from : &zero, state))
    {
        MSG_WriteUnchangedStruct(msg, slot, clientStateFieldList.count, CLIENT_INDEX_BITS, true);
        return;
    }
    MSG_WriteClientStateDelta(ctx, msg, svsHeader.time, from, state, true);
}

const CachedSnapshotFrame *SV_FindArchiveDeltaBase()
{
    const int newest = svsHeader.nextCachedSnapshotFrames - 1;
    for (int i = newest; i >= 0 && i > newest - NUM_CACHED_FRAMES; i--)
    {
        const CachedSnapshotFrame *frame = &sv_cachedSnapshotFrames[i % NUM_CACHED_FRAMES];
        if (frame->archivedFrame < svsHeader.nextArchivedSnapshotFrames - svsHeader.fps || frame->usesDelta)
            continue;
        if (frame->first_entity < svsHeader.nextCachedSnapshotEntities - NUM_CACHED_ENTITIES ||
            frame->first_client < svsHeader.nextCachedSnapshotClients - NUM_CACHED_CLIENTS)
            return nullptr;
        return frame;
    }
    return nullptr;
}

// Reads the client records of an archive frame into the cached client ring.
void SV_ReadArchivedClients(MsgBuffer *msg, int time, CachedSnapshotFrame *frame, const CachedSnapshotFrame *base)
{
    int baseIndex = 0;
    while (!msg->overflowed && MSG_ReadSingleBit(msg) == 1)
    {
        if (frame->num_clients >= MAX_CLIENTS)
        {
            msg->overflowed = 1;  // more records than client slots
            return;
        }
        const int number = MSG_ReadEntityNumber(msg, CLIENT_INDEX_BITS);
        const ArchivedClientRecord *from = nullptr;
        if (base)
        {
            while (baseIndex < base->num_clients)
            {
                const ArchivedClientRecord *candidate =
                    &sv_cachedSnapshotClients[(base->first_client + baseIndex) % NUM_CACHED_CLIENTS];
                if (candidate->cs.clientIndex >= number)
                {
                    if (candidate->cs.clientIndex == number)
                        from = candidate;
                    break;
                }
                baseIndex++;
            }
        }
        SV_CheckCounter(svs.nextCachedSnapshotClients, "svs.nextCachedSnapshotClients wrapped");
        ArchivedClientRecord *record = &sv_cachedSnapshotClients[svs.nextCachedSnapshotClients % NUM_CACHED_CLIENTS];
        sv_cachedClientStamps[svs.nextCachedSnapshotClients % NUM_CACHED_CLIENTS] = PlayerStateStamps{};
        MSG_ReadDeltaClientState(msg, time, from ? &from->cs : nullptr, &record->cs, number);
        record->hasPlayerState = MSG_ReadSingleBit(msg) == 1;
        if (record->hasPlayerState)
            MSG_ReadDeltaPlayerState(msg, time, from && from->hasPlayerState ? &from->ps : nullptr, &record->ps, false);
        else
            std::memset(&record->ps, 0, sizeof(record->ps));
        svs.nextCachedSnapshotClients++;
        frame->num_clients++;
    }
}

void SV_ReadArchivedEntities(MsgBuffer *msg, int time, CachedSnapshotFrame *frame)
{
    for (;;)
    {
        const int number = MSG_ReadEntityNumber(msg, ENTITY_INDEX_BITS);
        if (msg->overflowed || number == ENTITYNUM_NONE || number < 0 || number >= MAX_GENTITIES)
            return;
        SV_CheckCounter(svs.nextCachedSnapshotEntities, "svs.nextCachedSnapshotEntities wrapped");
        EntitySnapshotRecord *record = &sv_cachedSnapshotEntities[svs.nextCachedSnapshotEntities % NUM_CACHED_ENTITIES];
        MSG_ReadDeltaArchivedEntity(msg, time, &svMap.svEntities[number].baseline, record, number);
        svs.nextCachedSnapshotEntities++;
        frame->num_entities++;
    }
}

CachedSnapshotFrame *SV_OpenCachedFrame(int archivedFrame, int usesDelta)
{
    SV_CheckCounter(svs.nextCachedSnapshotFrames, "svs.nextCachedSnapshotFrames wrapped");
    CachedSnapshotFrame *frame = &sv_cachedSnapshotFrames[svs.nextCachedSnapshotFrames % NUM_CACHED_FRAMES];
    frame->archivedFrame = archivedFrame;
    frame->num_entities = 0;
    frame->num_clients = 0;
    frame->first_entity = svs.nextCachedSnapshotEntities;
    frame->first_client = svs.nextCachedSnapshotClients;
    frame->usesDelta = usesDelta;
    return frame;
}
}  // namespace

void SV_WriteArchivedSnapshot(MsgBuffer *msg)
{
    DeltaWriteContext ctx = SV_ArchiveContext();
    const CachedSnapshotFrame *base = SV_FindArchiveDeltaBase();

    if (base)
    {
        MSG_WriteZeroBit(msg);
        MSG_WriteInt32(msg, base->archivedFrame);
        MSG_WriteInt32(msg, svsHeader.time);
        MSG_WriteInt32(msg, svsHeader.physicsTime);
        MSG_ResetEntityRef(msg);
        int baseIndex = 0;
        for (int slot = 0; slot < svsHeader.maxClients; slot++)
        {
            if (svs.clients[slot].state < CS_CONNECTED)
                continue;
            const ArchivedClientRecord *from = nullptr;
            PlayerStateStamps fromStamps{};
            while (baseIndex < base->num_clients)
            {
                const int ringIndex = (base->first_client + baseIndex) % NUM_CACHED_CLIENTS;
                const ArchivedClientRecord *candidate = &sv_cachedSnapshotClients[ringIndex];
                const int index = candidate->cs.clientIndex;
                if (index >= slot)
                {
                    if (index == slot)
                    {
                        from = candidate;
                        fromStamps = sv_cachedClientStamps[ringIndex];
                    }
                    break;
                }
                baseIndex++;
            }
            // The base's next record is the next slot's most often: its
            // number and the rows the player-state writer compares come in
            // while this slot is written (the records lie 15 KB apart).
            if (baseIndex + 1 < base->num_clients)
            {
                const ArchivedClientRecord *next =
                    &sv_cachedSnapshotClients[(base->first_client + baseIndex + 1) % NUM_CACHED_CLIENTS];
                __builtin_prefetch(&next->cs);
                MSG_PrefetchRows(&next->ps, playerStateFieldList.fields, playerStateFieldList.count);
            }
            const ClientNetInfo *live = G_ClientStateRecord(slot);
            ClientNetInfo cs;
            if (live)
                cs = *live;
            else
                std::memset(&cs, 0, sizeof(cs));
            cs.clientIndex = slot;
            SV_WriteArchivedClientState(&ctx, msg, slot, from ? &from->cs : nullptr, &cs);
            PlayerStateStamps stamps;
            const PlayerNetState *fromPs = from && from->hasPlayerState ? &from->ps : nullptr;
            const PlayerNetState *ps = nullptr;
            int same = 0;
            if (slot < MAX_CLIENTS)
            {
                if (const PlayerNetState *live = SV_StampedLivePlayerState(slot, &stamps))
                {
                    // Runs of the same stamp hold the same bytes: their comparison is left out.
                    same = fromPs ? SV_SamePlayerStateRuns(fromStamps, stamps) : 0;
                    // With both runs left out the writer reads no byte that
                    // the kept copy changes (it clears only hud elements):
                    // the live record serves, and the copy waits.
                    ps = same == PS_SAME_BOTH_RUNS && SV_PlayerRowsOutsideRuns()
                             ? live
                             : SV_KeepArchivePlayerState(slot, live, stamps);
                }
            }
            else if ((ps = SV_ArchivePlayerState(slot, &stamps)) != nullptr)
            {
                same = fromPs ? SV_SamePlayerStateRuns(fromStamps, stamps) : 0;
            }
            if (ps)
            {
                MSG_WriteOneBit(msg);
                MSG_WritePlayerStateDeltaKnowing(&ctx, msg, svsHeader.time, fromPs, ps, same);
            }
            else
            {
                MSG_WriteZeroBit(msg);
            }
        }
        MSG_WriteZeroBit(msg);
        MSG_ResetEntityRef(msg);
        SV_WriteArchivedEntities(msg, nullptr);
        return;
    }

    MSG_WriteOneBit(msg);
    MSG_WriteInt32(msg, svsHeader.time);
    MSG_WriteInt32(msg, svsHeader.physicsTime);
    SV_CheckCounter(svsHeader.nextCachedSnapshotFrames, "svsHeader.nextCachedSnapshotFrames wrapped");
    CachedSnapshotFrame *cached = &sv_cachedSnapshotFrames[svsHeader.nextCachedSnapshotFrames % NUM_CACHED_FRAMES];
    cached->archivedFrame = svsHeader.nextArchivedSnapshotFrames;
    cached->serverTime = svsHeader.time;
    cached->physicsTime = svsHeader.physicsTime;
    cached->num_entities = 0;
    cached->num_clients = 0;
    cached->first_entity = svsHeader.nextCachedSnapshotEntities;
    cached->first_client = svsHeader.nextCachedSnapshotClients;
    cached->usesDelta = 0;
    MSG_ResetEntityRef(msg);
    for (int slot = 0; slot < svsHeader.maxClients; slot++)
    {
        if (svs.clients[slot].state < CS_CONNECTED)
            continue;
        SV_CheckCounter(svsHeader.nextCachedSnapshotClients, "svsHeader.nextCachedSnapshotClients wrapped");
        const int ringIndex = svsHeader.nextCachedSnapshotClients % NUM_CACHED_CLIENTS;
        ArchivedClientRecord *record = &sv_cachedSnapshotClients[ringIndex];
        sv_cachedClientStamps[ringIndex] = PlayerStateStamps{};
        const ClientNetInfo *live = G_ClientStateRecord(slot);
        if (live)
            record->cs = *live;
        else
            std::memset(&record->cs, 0, sizeof(record->cs));
        record->cs.clientIndex = slot;
        MSG_WriteClientStateDelta(&ctx, msg, svsHeader.time, nullptr, &record->cs, true);
        PlayerStateStamps stamps;
        if (const PlayerNetState *ps = SV_ArchivePlayerState(slot, &stamps))
        {
            record->ps = *ps;
            record->hasPlayerState = 1;
            sv_cachedClientStamps[ringIndex] = stamps;
            MSG_WriteOneBit(msg);
            MSG_WritePlayerStateDelta(&ctx, msg, svsHeader.time, nullptr, &record->ps);
        }
        else
        {
            std::memset(&record->ps, 0, sizeof(record->ps));
            record->hasPlayerState = 0;
            MSG_WriteZeroBit(msg);
        }
        svsHeader.nextCachedSnapshotClients++;
        cached->num_clients++;
    }
    MSG_WriteZeroBit(msg);
    MSG_ResetEntityRef(msg);
    SV_WriteArchivedEntities(msg, cached);
    svsHeader.nextCachedSnapshotFrames++;
}

void SV_StoreArchivedSnapshot(const uint8_t *data, int size)
{
    SV_CheckCounter(svs.nextArchivedSnapshotBuffer, "svs.nextArchivedSnapshotBuffer wrapped");
    SV_CheckCounter(svs.nextArchivedSnapshotFrames, "svs.nextArchivedSnapshotFrames wrapped");
    ArchivedSnapshotFrame &frame = sv_archivedSnapshotFrames[svs.nextArchivedSnapshotFrames % NUM_ARCHIVED_FRAMES];
    frame.start = svs.nextArchivedSnapshotBuffer;
    frame.size = size;
    const int position = svs.nextArchivedSnapshotBuffer % ARCHIVED_SNAPSHOT_BUFFER_SIZE;
    const int first = size < ARCHIVED_SNAPSHOT_BUFFER_SIZE - position ? size : ARCHIVED_SNAPSHOT_BUFFER_SIZE - position;
    std::memcpy(sv_archivedSnapshotBuffer + position, data, static_cast<size_t>(first));
    if (first < size)
        std::memcpy(sv_archivedSnapshotBuffer, data + first, static_cast<size_t>(size - first));
    svs.nextArchivedSnapshotBuffer += size;
    svs.nextArchivedSnapshotFrames++;
}

const CachedSnapshotFrame *SV_GetCachedSnapshot(int archivedFrame, int depth)
{
    if (!SV_ArchivedFrameReadable(archivedFrame) || depth > MAX_BASE_DEPTH)
        return nullptr;

    const int newest = svs.nextCachedSnapshotFrames - 1;
    for (int i = newest; i >= 0 && i > newest - NUM_CACHED_FRAMES; i--)
    {
        const CachedSnapshotFrame *frame = &sv_cachedSnapshotFrames[i % NUM_CACHED_FRAMES];
        if (frame->archivedFrame != archivedFrame)
            continue;
        if (SV_CachedFrameUsable(frame))
            return frame;
        break;
    }

    const ArchivedSnapshotFrame &stored = sv_archivedSnapshotFrames[archivedFrame % NUM_ARCHIVED_FRAMES];
    const int position = stored.start % ARCHIVED_SNAPSHOT_BUFFER_SIZE;
    MsgBuffer msg;
    std::memset(&msg, 0, sizeof(msg));
    if (position + stored.size > ARCHIVED_SNAPSHOT_BUFFER_SIZE)
        MSG_InitForReadingSplit(&msg, sv_archivedSnapshotBuffer + position, ARCHIVED_SNAPSHOT_BUFFER_SIZE - position,
                                sv_archivedSnapshotBuffer, stored.size - (ARCHIVED_SNAPSHOT_BUFFER_SIZE - position));
    else
        MSG_InitForReading(&msg, sv_archivedSnapshotBuffer + position, stored.size);
    MSG_StartReading(&msg);
    MSG_ResetEntityRef(&msg);

    CachedSnapshotFrame *frame;
    if (MSG_ReadSingleBit(&msg) == 1)
    {
        frame = SV_OpenCachedFrame(archivedFrame, 0);
        frame->serverTime = MSG_ReadInt32(&msg);
        frame->physicsTime = MSG_ReadInt32(&msg);
        SV_ReadArchivedClients(&msg, frame->serverTime, frame, nullptr);
    }
    else
    {
        const int baseNumber = MSG_ReadInt32(&msg);
        if (msg.overflowed || baseNumber < svs.nextArchivedSnapshotFrames - NUM_ARCHIVED_FRAMES ||
            !SV_ArchivedFrameReadable(baseNumber))
            return nullptr;
        const CachedSnapshotFrame *base = SV_GetCachedSnapshot(baseNumber, depth + 1);
        if (!base)
            return nullptr;
        // The new client records (at most one per client slot) must not
        // overwrite the base's while they are read against them.
        if (svs.nextCachedSnapshotClients + MAX_CLIENTS > base->first_client + NUM_CACHED_CLIENTS)
            return nullptr;
        frame = SV_OpenCachedFrame(archivedFrame, 1);
        frame->serverTime = MSG_ReadInt32(&msg);
        frame->physicsTime = MSG_ReadInt32(&msg);
        SV_ReadArchivedClients(&msg, frame->serverTime, frame, base);
    }
    MSG_ResetEntityRef(&msg);
    SV_ReadArchivedEntities(&msg, frame->serverTime, frame);
    if (msg.overflowed)
        Com_RaiseError(ERR_DROP, "\025SV_GetCachedSnapshot: end of message");
    svs.nextCachedSnapshotFrames++;
    return frame;
}

const CachedSnapshotFrame *SV_FindArchivedFrame(int *t)
{
    int fps = Dvar_GetInt(sv_fps);
    if (fps < 1)
        fps = 1;
    const int newest = svs.nextArchivedSnapshotFrames;
    int frameNumber = static_cast<int>(newest - static_cast<int64_t>(*t) * fps / 1000);
    if (static_cast<int64_t>(newest) - static_cast<int64_t>(*t) * fps / 1000 < newest - NUM_ARCHIVED_FRAMES)
    {
        *t = 1200000 / fps;
        frameNumber = newest - NUM_ARCHIVED_FRAMES;
    }
    if (frameNumber < 0)
    {
        *t = static_cast<int>(static_cast<int64_t>(newest) * 1000 / fps);
        frameNumber = 0;
    }
    for (; frameNumber < newest; frameNumber++)
    {
        if (const CachedSnapshotFrame *frame = SV_GetCachedSnapshot(frameNumber, 0))
            return frame;
    }
    return nullptr;
}

int SV_GetPastClientState(int clientNum, int *t, PlayerNetState *ps, ClientNetInfo *cs)
{
    if (clientNum < 0 || clientNum >= MAX_CLIENTS)
        return 0;
    if (*t > 0)
    {
        const CachedSnapshotFrame *frame = SV_FindArchivedFrame(t);
        if (frame)
        {
            const ArchivedClientRecord *record = nullptr;
            for (int i = 0; i < frame->num_clients; i++)
            {
                const ArchivedClientRecord *candidate =
                    &sv_cachedSnapshotClients[(frame->first_client + i) % NUM_CACHED_CLIENTS];
                if (candidate->cs.clientIndex == clientNum)
                {
                    record = candidate;
                    break;
                }
            }
            if (!record || !record->hasPlayerState)
                return 0;
            *ps = record->ps;
            *cs = record->cs;
            const int delta = svs.time - frame->serverTime;
            for (int32_t *value : {&ps->commandTime, &ps->pm_time, &ps->foliageSoundTime, &ps->jumpTime,
                                   &ps->viewHeightLerpTime, &ps->shellshockTime})
            {
                if (*value)
                    *value += delta;
            }
            ps->deltaTime += delta;
            for (int i = 0; i < MAX_HUDELEMS_PER_PLAYER && ps->hudArchived[i].type != 0; i++)
            {
                hudelem &elem = ps->hudArchived[i];
                for (int32_t *value : {&elem.time, &elem.scaleStartTime, &elem.moveStartTime})
                {
                    if (*value)
                        *value += delta;
                }
                if (elem.fadeStartTime)
                {
                    elem.fadeStartTime += delta;
                    if (elem.fadeStartTime > svs.time)
                        elem.fadeStartTime = svs.time;
                }
            }
            return 1;
        }
        *t = 0;
    }
    if (svs.clients[clientNum].state != CS_ACTIVE || !G_GetClientPlayerState(clientNum, ps))
        return 0;
    if (const ClientNetInfo *live = G_ClientStateRecord(clientNum))
        *cs = *live;
    return 1;
}

int SV_FrameMsec()
{
    int fps = Dvar_GetInt(sv_fps);
    if (fps < 1)
        fps = 1;
    return 1000 / fps;
}

int SV_GetPastClientOrigin(int clientNum, int time, float *out)
{
    const int frameMsec = SV_FrameMsec();
    if (frameMsec < 1)
        return 0;
    const int want = svs.time - time;
    const int steps = PAST_ORIGIN_WINDOW_MS / frameMsec;
    static PlayerNetState ps;
    ClientNetInfo cs;
    float newerOrigin[3] = {0.0f, 0.0f, 0.0f};
    int newerTime = 0;
    bool haveNewer = false;
    int t = 0;
    for (int k = 0; k <= steps; k++, t += frameMsec)
    {
        int asked = t;
        if (!SV_GetPastClientState(clientNum, &asked, &ps, &cs))
            continue;
        t = asked;
        if (ps.stats[0] <= 0 || (ps.otherFlags & 0x06) != 0x04)
            return 0;
        if (t == want)
        {
            std::memcpy(out, ps.origin, sizeof(ps.origin));
            return 1;
        }
        if (t < want)
        {
            std::memcpy(newerOrigin, ps.origin, sizeof(newerOrigin));
            newerTime = t;
            haveNewer = true;
            continue;
        }
        if (!haveNewer)
        {
            std::memcpy(out, ps.origin, sizeof(ps.origin));
            return 1;
        }
        const float frac = t == newerTime ? 1.0f : static_cast<float>(t - want) / static_cast<float>(t - newerTime);
        for (int i = 0; i < 3; i++)
            out[i] = ps.origin[i] + frac * (newerOrigin[i] - ps.origin[i]);
        return 1;
    }
    return 0;
}
