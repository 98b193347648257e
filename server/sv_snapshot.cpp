// Snapshots: for each client that is due, the frame of what it may see (its
// player state, the entities visible from its eye, every player's public
// state), built live or from the archive; then one message per due client
// with its pending server commands and the frame delta-coded against the one
// it last acknowledged; then the frame's archive message.
#include "server/sv_local.h"

#include "collision/collision.h"
#include "game/game.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

EntityNetState sv_snapshotEntities[SNAPSHOT_ENTITY_RECORDS];
ClientNetInfo sv_snapshotClients[MAX_SNAPSHOT_CLIENTS_RING];

bool sv_entityRuns = true;

namespace
{
constexpr float NO_FOG_DISTANCE_SQ = 3.4028235e38f;
constexpr int MAX_BOX_LEAFS = 128;
constexpr int SVC_SNAPSHOT = 10;
constexpr int LIST_END = 9999;
constexpr int MAX_DELTA_AGE = 28;  // the ring holds 32 frames; a few are in flight

uint8_t sv_archiveMessageBuffer[MAX_MSGLEN];
uint8_t sv_clientDue[MAX_CLIENTS];

// Bandwidth statistics.
struct BandwidthStats
{
    int32_t codedThisFrame;
    int32_t uncodedThisFrame;
    int32_t codedHistory[20];
    int32_t uncodedHistory[20];
    int32_t codedPeak;
    int32_t uncodedPeak;
    int32_t frameCounter;
    double ratioAccumulator;
    int32_t ratioCount;
};
BandwidthStats sv_bandwidth;

// --- Deltas shared within a frame ---------------------------------------------------------
//
// Most clients acknowledged the same earlier frame, so their snapshots code
// the same entity against the same base: the comparison and the coding are
// done once a frame, kept as the writes they make, and replayed into each
// message that codes the same pair (the number before them is coded per
// message, against the message's last one).

constexpr int SHARED_DELTA_WRITES = 1 << 17;
constexpr int SHARED_DELTA_MAX_WRITES = 4096;  // one record's writes at most

DeltaRecordedWrite sv_sharedDeltaWrites[SHARED_DELTA_WRITES];
int sv_sharedDeltaWritesUsed;
int sv_sharedDeltaTime = -1;
float sv_sharedDeltaCenter[3];

template <class Record, int NUMBERS, int ENTRIES>
struct SharedDeltas
{
    struct Entry
    {
        int next;
        bool force;
        bool writes;
        Record from;
        Record to;
        DeltaRecording rec;
    };
    int heads[NUMBERS];
    int used;
    Entry entries[ENTRIES];

    void Reset()
    {
        std::memset(heads, 0xFF, sizeof(heads));
        used = 0;
    }

    const Entry *Find(int number, const Record *from, const Record *to, bool force) const
    {
        for (int i = heads[number]; i >= 0; i = entries[i].next)
        {
            const Entry &entry = entries[i];
            if (entry.force == force && !std::memcmp(&entry.to, to, sizeof(Record)) &&
                !std::memcmp(&entry.from, from, sizeof(Record)))
                return &entry;
        }
        return nullptr;
    }

    // The entry of the pair, coded with the recorder when new; null when the
    // frame's room is used up (the caller then writes the delta itself).
    template <class RecordDelta>
    const Entry *FindOrAdd(int number, const Record *from, const Record *to, bool force, RecordDelta recordDelta)
    {
        const Entry *entry = Find(number, from, to, force);
        return entry ? entry : Add(number, from, to, force, recordDelta);
    }

    template <class RecordDelta>
    const Entry *Add(int number, const Record *from, const Record *to, bool force, RecordDelta recordDelta)
    {
        const int room = SHARED_DELTA_WRITES - sv_sharedDeltaWritesUsed;
        if (used >= ENTRIES || room <= 0)
            return nullptr;
        Entry &entry = entries[used];
        MSG_StartRecording(&entry.rec, sv_sharedDeltaWrites + sv_sharedDeltaWritesUsed,
                           room < SHARED_DELTA_MAX_WRITES ? room : SHARED_DELTA_MAX_WRITES);
        entry.writes = recordDelta(&entry.rec);
        if (entry.rec.full)
            return nullptr;
        sv_sharedDeltaWritesUsed += entry.rec.count;
        entry.force = force;
        entry.from = *from;
        entry.to = *to;
        entry.next = heads[number];
        heads[number] = used++;
        return &entry;
    }
};

SharedDeltas<EntityNetState, MAX_GENTITIES, 4096> sv_sharedEntityDeltas;
SharedDeltas<ClientNetInfo, MAX_CLIENTS, 1024> sv_sharedClientDeltas;

// --- Content ids of the ring slots ---------------------------------------------------------
//
// Every ring slot carries an id of its bytes.  The appends give two slots
// the same id only when they copy the same record of one build pass (below)
// or a live record unchanged since the pass that gave it its id, so equal
// ids mean equal bytes, and a pair of slots finds its shared delta by the
// two ids without comparing a byte.  Different ids may still hold equal
// bytes (an entity that changed and changed back): that costs one coding of
// the pair, no more.  0 is no id: a slot no append has written.
using ContentId = uint64_t;
constexpr ContentId NO_CONTENT_ID = 0;
constexpr ContentId ZERO_RECORD_ID = ~ContentId{0};  // the zeros a new client state is coded against

// The id and the number of each slot's record, kept apart from the records
// so that the list writers read a record only when they code it.
struct RingSlotKey
{
    ContentId id;
    int32_t number;  // the entity number or the client index
    int32_t record;  // entity slots: the index of the slot's record in sv_snapshotEntities
};
RingSlotKey sv_snapshotEntityKeys[NUM_SNAPSHOT_ENTITIES];
RingSlotKey sv_snapshotClientKeys[MAX_SNAPSHOT_CLIENTS_RING];
ContentId sv_nextContentId = 1;

ContentId SV_NewContentId() { return sv_nextContentId++; }

// A build pass: the snapshots built one after the other in one frame, while
// nothing runs that changes an entity or a client state, so each client's
// frame copies the same live records.  A snapshot built on its own is a pass
// of its own.
uint64_t sv_buildPass;
bool sv_inBuildPass;

void SV_BeginBuildPassUnlessInOne()
{
    if (!sv_inBuildPass)
        sv_buildPass++;
}

// The id of a live record in this pass: the one it had in the last pass
// that saw it when its bytes are the same, a new one otherwise.
template <class Record, int COUNT>
struct LiveRecordIds
{
    uint64_t pass[COUNT];
    ContentId id[COUNT];
    Record last[COUNT];

    ContentId For(int index, const Record *record)
    {
        if (pass[index] == sv_buildPass)
            return id[index];
        pass[index] = sv_buildPass;
        if (id[index] == NO_CONTENT_ID || std::memcmp(&last[index], record, sizeof(Record)))
        {
            std::memcpy(&last[index], record, sizeof(Record));
            id[index] = SV_NewContentId();
        }
        return id[index];
    }
};

LiveRecordIds<EntityNetState, MAX_GENTITIES> sv_liveEntityIds;
LiveRecordIds<ClientNetInfo, MAX_CLIENTS> sv_liveClientIds;

// --- The entity records of the ring's slots -------------------------------------------------
//
// The viewers of a pass list mostly the same live records: an entity slot
// names its record in sv_snapshotEntities instead of holding a copy, and a
// live record is written there once for all the slots that list it under
// one id.  Records are written only by appends, one at most each, in turn
// through the store: a slot still in the ring (at most NUM_SNAPSHOT_ENTITIES
// appends back) names a record written at most NUM_SNAPSHOT_ENTITIES writes
// before its own append, since a live record older than that is written
// again, so no record a slot names is overwritten while the slot is read.
uint64_t sv_entityRecordWrites;   // the records written, ever
int32_t sv_nextEntityRecord = 1;  // record 0 is the zeros of a slot no append has written

// The record of each entity number's live bytes, by the id they had.
struct StoredLiveEntity
{
    ContentId id;          // NO_CONTENT_ID: none yet
    uint64_t usableUntil;  // the last sv_entityRecordWrites under which a slot may still name it
    int32_t record;
};
StoredLiveEntity sv_storedLiveEntities[MAX_GENTITIES];

int32_t SV_WriteEntityRecord(const EntityNetState *state)
{
    const int32_t record = sv_nextEntityRecord;
    std::memcpy(&sv_snapshotEntities[record], state, sizeof(*state));
    if (++sv_nextEntityRecord == SNAPSHOT_ENTITY_RECORDS)
        sv_nextEntityRecord = 1;
    sv_entityRecordWrites++;
    return record;
}

__attribute__((noinline)) int32_t SV_RewriteLiveEntityRecord(StoredLiveEntity *stored, ContentId id,
                                                             const EntityNetState *state)
{
    stored->id = id;
    stored->usableUntil = sv_entityRecordWrites + static_cast<uint64_t>(NUM_SNAPSHOT_ENTITIES);
    stored->record = SV_WriteEntityRecord(state);
    return stored->record;
}

// The record of a live entity's bytes under the pass's id, written when
// the number has none of that id or one too old for the ring's slots
// (written more than NUM_SNAPSHOT_ENTITIES writes ago).  Every viewer of a
// pass but the first finds it stored: that check is kept in line.
inline int32_t SV_LiveEntityRecord(int number, ContentId id, const EntityNetState *state)
{
    StoredLiveEntity &stored = sv_storedLiveEntities[number & (MAX_GENTITIES - 1)];
    if (stored.id == id && sv_entityRecordWrites <= stored.usableUntil)
        return stored.record;
    return SV_RewriteLiveEntityRecord(&stored, id, state);
}

// The frame's shared deltas between two ring slots, found by their ids.
struct SharedIdDeltas
{
    static constexpr int ENTRIES = 8192;
    static constexpr int SLOTS = 2 * ENTRIES;  // a power of two
    struct Entry
    {
        ContentId from;
        ContentId to;
        bool force;
        bool writes;
        DeltaRecording rec;
    };
    // A slot holds (tag << INDEX_BITS) | the entry's index; a slot whose tag
    // is not the current one is free.  A reset takes a new tag instead of
    // clearing the table, which it does only when the tags run out.
    static constexpr int INDEX_BITS = 13;
    static_assert(ENTRIES <= 1 << INDEX_BITS);
    static constexpr uint32_t TAG_LIMIT = 1u << (32 - INDEX_BITS);
    uint32_t slots[SLOTS];
    uint32_t tag = 1;  // the zeros of an untouched table are free
    int used;
    Entry entries[ENTRIES];

    // The last pair found for each lane (an entity number or a client index)
    // with what its replay needs.  The clients of a frame mostly ask for the
    // same pair of an entity one after the other, in the order of the
    // numbers: this spares them the table's chain of dependent reads.
    static constexpr int LANES = MAX_GENTITIES;
    struct alignas(64) Recent
    {
        ContentId from;
        ContentId to;
        uint32_t generation;  // of the table when it was found
        bool force;
        bool writes;
        DeltaRecording rec;
    };
    Recent recent[LANES];
    uint32_t generation = 1;  // raised by every reset, so that no recent pair outlives one

    void Reset()
    {
        if (++tag == TAG_LIMIT)
        {
            std::memset(slots, 0, sizeof(slots));
            tag = 1;
        }
        used = 0;
        generation++;
    }

    // The entry index a slot holds, or -1 when it is free.
    int IndexAt(uint32_t slot) const
    {
        const uint32_t value = slots[slot];
        return value >> INDEX_BITS == tag ? static_cast<int>(value & ((1u << INDEX_BITS) - 1)) : -1;
    }

    // The ids of one frame differ in their low words.
    static uint32_t Hash(ContentId from, ContentId to, bool force)
    {
        const uint32_t mixed = static_cast<uint32_t>(from) * 0x9E3779B1u ^ static_cast<uint32_t>(to) * 0x85EBCA77u;
        return (mixed ^ (mixed >> 15)) + (force ? 1u : 0u);
    }

    // The slot of the pair: its entry's, or the free one where it goes.
    uint32_t SlotOf(ContentId from, ContentId to, bool force) const
    {
        uint32_t slot = Hash(from, to, force) & (SLOTS - 1);
        for (;; slot = (slot + 1) & (SLOTS - 1))
        {
            const int index = IndexAt(slot);
            if (index < 0)
                return slot;
            const Entry &entry = entries[index];
            if (entry.from == from && entry.to == to && entry.force == force)
                return slot;
        }
    }

    const Entry *At(uint32_t slot) const
    {
        const int index = IndexAt(slot);
        return index >= 0 ? &entries[index] : nullptr;
    }

    // The entry of the pair, coded with the recorder when new; null when the
    // frame's room is used up (the caller then writes the delta itself).
    template <class RecordDelta>
    const Entry *FindOrAdd(ContentId from, ContentId to, bool force, RecordDelta recordDelta)
    {
        const uint32_t slot = SlotOf(from, to, force);
        const Entry *found = At(slot);
        return found ? found : Add(slot, from, to, force, recordDelta);
    }

    // The lane's recent pair when it is this pair, else null.
    const Recent *RecentPair(int lane, ContentId from, ContentId to, bool force) const
    {
        const Recent &last = recent[lane & (LANES - 1)];
        if (last.generation == generation && last.from == from && last.to == to && last.force == force)
            return &last;
        return nullptr;
    }

    // FindOrAdd through the lane's recent pair.
    template <class RecordDelta>
    const Recent *FindOrAddInLane(int lane, ContentId from, ContentId to, bool force, RecordDelta recordDelta)
    {
        if (const Recent *hit = RecentPair(lane, from, to, force))
            return hit;
        Recent &last = recent[lane & (LANES - 1)];
        const Entry *entry = FindOrAdd(from, to, force, recordDelta);
        if (!entry)
            return nullptr;
        last.from = from;
        last.to = to;
        last.generation = generation;
        last.force = force;
        last.writes = entry->writes;
        last.rec = entry->rec;
        return &last;
    }

    // Adds the pair in its free slot.
    template <class RecordDelta>
    const Entry *Add(uint32_t slot, ContentId from, ContentId to, bool force, RecordDelta recordDelta)
    {
        const int room = SHARED_DELTA_WRITES - sv_sharedDeltaWritesUsed;
        if (used >= ENTRIES || room <= 0)
            return nullptr;
        Entry &entry = entries[used];
        MSG_StartRecording(&entry.rec, sv_sharedDeltaWrites + sv_sharedDeltaWritesUsed,
                           room < SHARED_DELTA_MAX_WRITES ? room : SHARED_DELTA_MAX_WRITES);
        entry.writes = recordDelta(&entry.rec);
        if (entry.rec.full)
            return nullptr;
        sv_sharedDeltaWritesUsed += entry.rec.count;
        entry.from = from;
        entry.to = to;
        entry.force = force;
        slots[slot] = tag << INDEX_BITS | static_cast<uint32_t>(used++);
        return &entry;
    }
};

SharedIdDeltas sv_sharedEntityIdDeltas;
SharedIdDeltas sv_sharedClientIdDeltas;

// The baselines the frame's shared deltas were coded against, by entry: a
// baseline is found by its entity number and checked byte for byte, as it
// is not a ring slot with an id.
constexpr int SHARED_BASELINES = 2048;
constexpr ContentId BASELINE_ID = ContentId{1} << 62;  // | the number; no counter gets there
EntityNetState sv_sharedBaselines[SHARED_BASELINES];
int sv_sharedBaselinesUsed;
int32_t sv_sharedBaselineOfEntry[SharedIdDeltas::ENTRIES];
}  // namespace

bool sv_baselineCompareVector = true;

// Whether two entity states hold the same bytes (padding included, as with
// memcmp): the xors of 16-byte blocks are or-ed together and tested once,
// as the states compared here are nearly always the same and an early exit
// would only add branches.  The last block overlaps the one before it.
bool SV_SameEntityState(const EntityNetState *a, const EntityNetState *b)
{
    static_assert(sizeof(EntityNetState) >= 16);
    if (!sv_baselineCompareVector)
        return !std::memcmp(a, b, sizeof(EntityNetState));
    const auto *pa = reinterpret_cast<const unsigned char *>(a);
    const auto *pb = reinterpret_cast<const unsigned char *>(b);
    constexpr size_t size = sizeof(EntityNetState);
    __m128i diff = _mm_setzero_si128();
#pragma GCC unroll 32
    for (size_t at = 0; at + 16 <= size; at += 16)
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pa + at)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + at))));
    if (size % 16)
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pa + size - 16)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb + size - 16))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
}

namespace
{

// --- Runs of entity deltas shared within a frame -----------------------------------------
//
// Clients that see the same entities and acknowledged the same frame take
// the same steps through their two lists one after the other (the same
// pairs of slot ids, the same new slots coded from their baselines, the
// same removed ones), so their lists hold the same bits but for the numbers
// that follow a gap (their own entity, one masked from them, a pair of
// another base).  Each message keeps its runs of steps: their kinds and
// keys, where each step's bits begin (after its number) and end, and the
// bytes the run wrote.  A later message whose next step is one of those,
// with its number leaving the bit cursor at the same place in its byte
// (the number is coded against its own last one), copies the bits of that
// step and of every following step of the run its lists take too, in one
// go: inside a run the numbers are coded against each other, and a step of
// the same keys (and, for a new slot, the same baseline bytes) codes the
// same bits in every message.

constexpr int ENTITY_RUN_STEPS = 1 << 15;
constexpr int ENTITY_RUN_BYTES = 1 << 18;
constexpr int32_t RUN_STEP_WRITES_NOTHING = -1;  // the head mark's size of such a step
constexpr int ENTITY_RUN_ROOM = 32;              // the bytes past a copied run that a message must have free

// The kinds of step of the lists' merge.
enum EntityRunStepKind : int32_t
{
    RUN_STEP_PAIR = 0,     // a slot of each list, one number: the delta between them
    RUN_STEP_NEW = 1,      // a slot of the new list alone: its delta from the number's baseline
    RUN_STEP_REMOVED = 2,  // a slot of the old list alone: the number removed
};

// A step of a run: its kind, the slots' keys as the lists hold them (their
// records are not compared), and where its bits begin and end.
struct alignas(16) EntityRunStep
{
    RingSlotKey oldKey;  // a new slot's step: the record is the index of the baseline's copy
    RingSlotKey newKey;
    int32_t kind;
    int32_t runEnd;   // one past the run's last step
    int32_t image;    // the offset of the run's bytes in sv_entityRunBytes
    int32_t lastRef;  // the message's last number after the step
    MsgRunMark head;  // after the number, from the run's first byte (size RUN_STEP_WRITES_NOTHING: none)
    MsgRunMark end;   // after the record
};
static_assert(sizeof(EntityRunStep) == 64);
static_assert(sizeof(RingSlotKey) == 16 && offsetof(RingSlotKey, number) == 8);
EntityRunStep sv_entityRunSteps[ENTITY_RUN_STEPS];
int sv_entityRunStepsUsed;
uint8_t sv_entityRunBytes[ENTITY_RUN_BYTES + 16];  // 16 more: the copies read in 16-byte steps
int sv_entityRunBytesUsed;

// Whether two keys hold the same id and number, their first 12 bytes.
inline bool SV_SameRunKey(const RingSlotKey *stepKey, const RingSlotKey *key)
{
    const __m128i same = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(stepKey)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(key)));
    return (_mm_movemask_epi8(same) & 0x0FFF) == 0x0FFF;
}

// Whether a step is the pair of these two slots: their ids and numbers, the
// first 12 bytes of each key.
inline bool SV_RunStepIsPair(const EntityRunStep *step, const RingSlotKey *oldKey, const RingSlotKey *newKey)
{
    const __m128i sameOld = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(&step->oldKey)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(oldKey)));
    const __m128i sameNew = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(&step->newKey)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(newKey)));
    return (_mm_movemask_epi8(_mm_and_si128(sameOld, sameNew)) & 0x0FFF) == 0x0FFF;
}

// The last kept step of each entity number that writes, by the place its
// number leaves the bit cursor in its byte; a start of another generation
// is none.
struct EntityRunStart
{
    uint32_t generation;
    int32_t step;
};
EntityRunStart sv_entityRunStarts[MAX_GENTITIES][8];
uint32_t sv_entityRunGeneration = 1;

void SV_ResetEntityRuns()
{
    sv_entityRunStepsUsed = 0;
    sv_entityRunBytesUsed = 0;
    if (++sv_entityRunGeneration == 0)
    {
        std::memset(sv_entityRunStarts, 0, sizeof(sv_entityRunStarts));
        sv_entityRunGeneration = 1;
    }
}

// The run a message is writing: opened by a pair that writes, closed (its
// bytes kept and its steps made starts) by the first step it cannot take.
struct EntityRunRecorder
{
    int first = -1;     // the run's first step; -1: no run open
    int imageByte = 0;  // the message byte its image starts at

    // A step after the message wrote it: head is where the number left it
    // (for a step that wrote), the message stands at its end.
    void Step(const MsgBuffer *msg, int kind, const RingSlotKey &oldKey, const RingSlotKey &newKey, bool wrote,
              MsgRunMark head)
    {
        if (first < 0)
        {
            if (!wrote || sv_entityRunStepsUsed >= ENTITY_RUN_STEPS)
                return;
            first = sv_entityRunStepsUsed;
            imageByte = (head.bit & 7) ? head.bit >> 3 : head.size;
        }
        else if (sv_entityRunStepsUsed >= ENTITY_RUN_STEPS)
        {
            Close(msg);
            return;
        }
        EntityRunStep &step = sv_entityRunSteps[sv_entityRunStepsUsed++];
        const MsgRunMark end = MSG_RunMarkOf(msg);
        step.oldKey = oldKey;
        step.newKey = newKey;
        step.kind = kind;
        step.lastRef = msg->lastEntityRef;
        step.head = wrote ? MsgRunMark{head.bit - imageByte * 8, head.size - imageByte}
                          : MsgRunMark{end.bit - imageByte * 8, RUN_STEP_WRITES_NOTHING};
        step.end = {end.bit - imageByte * 8, end.size - imageByte};
    }

    void Close(const MsgBuffer *msg)
    {
        if (first < 0)
            return;
        const int run = first;
        first = -1;
        const int length = msg->cursize - imageByte;
        if (msg->overflowed || length < 0 || length > ENTITY_RUN_BYTES - sv_entityRunBytesUsed)
        {
            sv_entityRunStepsUsed = run;
            return;
        }
        std::memcpy(sv_entityRunBytes + sv_entityRunBytesUsed, msg->data + imageByte, static_cast<size_t>(length));
        for (int i = run; i < sv_entityRunStepsUsed; i++)
        {
            EntityRunStep &step = sv_entityRunSteps[i];
            step.runEnd = sv_entityRunStepsUsed;
            step.image = sv_entityRunBytesUsed;
            if (step.head.size != RUN_STEP_WRITES_NOTHING)
                sv_entityRunStarts[step.lastRef & (MAX_GENTITIES - 1)][step.head.bit & 7] = {sv_entityRunGeneration, i};
        }
        sv_entityRunBytesUsed += length;
    }
};

// The shared deltas hold for one server time and one map centre.
void SV_ReadySharedDeltas(int time)
{
    if (time == sv_sharedDeltaTime && !std::memcmp(sv_sharedDeltaCenter, msgDelta.mapCenter, sizeof(float) * 3))
        return;
    sv_sharedDeltaTime = time;
    std::memcpy(sv_sharedDeltaCenter, msgDelta.mapCenter, sizeof(float) * 3);
    sv_sharedDeltaWritesUsed = 0;
    sv_sharedEntityDeltas.Reset();
    sv_sharedClientDeltas.Reset();
    sv_sharedEntityIdDeltas.Reset();
    sv_sharedClientIdDeltas.Reset();
    sv_sharedBaselinesUsed = 0;
    SV_ResetEntityRuns();
}

// A shared entity delta into a message: the entity number, coded against
// the message's last one, then the recorded writes; nothing when the pair
// codes as unchanged.
template <class Entry>
void SV_ReplayEntityDelta(MsgBuffer *msg, const Entry &entry, int number)
{
    if (!entry.writes)
        return;
    MSG_ReplayNumberedRecording(msg, false, number, ENTITY_INDEX_BITS, &entry.rec);
}

// A shared client-state delta into a message: the bit of a present client,
// its index coded against the message's last one, then the recorded writes;
// nothing when the pair codes as unchanged.
template <class Entry>
void SV_ReplayClientDelta(MsgBuffer *msg, const Entry &entry, int clientIndex)
{
    if (!entry.writes)
        return;
    MSG_ReplayNumberedRecording(msg, true, clientIndex, CLIENT_INDEX_BITS, &entry.rec);
}

// MSG_WriteEntityDelta of a present entity, through the frame's shared deltas.
void SV_WriteSharedEntityDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const EntityNetState *from,
                               const EntityNetState *to, bool force)
{
    // The same bytes code as unchanged in every field: nothing to write.
    if (!force && !std::memcmp(from, to, sizeof(*to)))
        return;
    const int number = to->number & (MAX_GENTITIES - 1);
    const auto *entry = sv_sharedEntityDeltas.FindOrAdd(number, from, to, force, [&](DeltaRecording *rec) {
        return MSG_RecordEntityDelta(rec, time, from, to, force);
    });
    if (!entry)
    {
        MSG_WriteEntityDelta(ctx, msg, time, from, to, force);
        return;
    }
    SV_ReplayEntityDelta(msg, *entry, to->number);
}

// MSG_WriteClientStateDelta of a present client, through the frame's shared
// deltas; a null base is zeros.
void SV_WriteSharedClientDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const ClientNetInfo *from,
                               const ClientNetInfo *to, bool force)
{
    static const ClientNetInfo zero{};
    const ClientNetInfo *base = from ? from : &zero;
    if (!force && !std::memcmp(base, to, sizeof(*to)))
        return;
    const int number = to->clientIndex & (MAX_CLIENTS - 1);
    const auto *entry = sv_sharedClientDeltas.FindOrAdd(number, base, to, force, [&](DeltaRecording *rec) {
        return MSG_RecordDeltaStruct(rec, time, base, to, force, clientStateFieldList.fields,
                                     clientStateFieldList.count);
    });
    if (!entry)
    {
        MSG_WriteClientStateDelta(ctx, msg, time, from, to, force);
        return;
    }
    SV_ReplayClientDelta(msg, *entry, to->clientIndex);
}

// SV_WriteSharedEntityDelta of two ring slots (unforced), by their ids; the
// number comes from the new slot's key, so a replayed delta reads no record.
void SV_WriteRingEntityDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const EntityNetState *from,
                             ContentId fromId, const EntityNetState *to, ContentId toId, int toNumber)
{
    if (fromId == NO_CONTENT_ID || toId == NO_CONTENT_ID)
    {
        SV_WriteSharedEntityDelta(ctx, msg, time, from, to, false);
        return;
    }
    // The same id is the same bytes: unchanged in every field.
    if (fromId == toId)
        return;
    const auto *entry =
        sv_sharedEntityIdDeltas.FindOrAddInLane(toNumber, fromId, toId, false, [&](DeltaRecording *rec) {
            return std::memcmp(from, to, sizeof(*to)) != 0 && MSG_RecordEntityDelta(rec, time, from, to, false);
        });
    if (!entry)
    {
        if (std::memcmp(from, to, sizeof(*to)))
            MSG_WriteEntityDelta(ctx, msg, time, from, to, false);
        return;
    }
    SV_ReplayEntityDelta(msg, *entry, toNumber);
}

// SV_WriteSharedEntityDelta of a ring slot against its entity's baseline
// (forced), found by the entity number and the slot's id.
// Returns the index in sv_sharedBaselines of the copy of the baseline whose
// shared delta it replayed, or -1 when it coded the delta by the bytes.
int SV_WriteBaselineEntityDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const EntityNetState *from,
                                int baselineNumber, const EntityNetState *to, ContentId toId, int toNumber)
{
    if (toId == NO_CONTENT_ID)
    {
        SV_WriteSharedEntityDelta(ctx, msg, time, from, to, true);
        return -1;
    }
    const ContentId fromId = BASELINE_ID | static_cast<ContentId>(baselineNumber);
    const uint32_t slot = sv_sharedEntityIdDeltas.SlotOf(fromId, toId, true);
    const SharedIdDeltas::Entry *entry = sv_sharedEntityIdDeltas.At(slot);
    if (entry)
    {
        const int index = static_cast<int>(entry - sv_sharedEntityIdDeltas.entries);
        if (!SV_SameEntityState(&sv_sharedBaselines[sv_sharedBaselineOfEntry[index]], from))
            entry = nullptr;  // the baseline changed since: coded by its bytes
    }
    else if (sv_sharedBaselinesUsed < SHARED_BASELINES)
    {
        entry = sv_sharedEntityIdDeltas.Add(slot, fromId, toId, true, [&](DeltaRecording *rec) {
            return MSG_RecordEntityDelta(rec, time, from, to, true);
        });
        if (entry)
        {
            const int index = static_cast<int>(entry - sv_sharedEntityIdDeltas.entries);
            sv_sharedBaselines[sv_sharedBaselinesUsed] = *from;
            sv_sharedBaselineOfEntry[index] = sv_sharedBaselinesUsed++;
        }
    }
    if (!entry)
    {
        SV_WriteSharedEntityDelta(ctx, msg, time, from, to, true);
        return -1;
    }
    SV_ReplayEntityDelta(msg, *entry, toNumber);
    return sv_sharedBaselineOfEntry[entry - sv_sharedEntityIdDeltas.entries];
}

// SV_WriteSharedClientDelta of a ring slot against a ring slot (unforced) or
// against zeros (a null from, forced), by their ids.
void SV_WriteRingClientDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const ClientNetInfo *from,
                             ContentId fromId, const ClientNetInfo *to, ContentId toId, int toNumber, bool force)
{
    if (fromId == NO_CONTENT_ID || toId == NO_CONTENT_ID)
    {
        SV_WriteSharedClientDelta(ctx, msg, time, from, to, force);
        return;
    }
    if (!force && fromId == toId)
        return;
    static const ClientNetInfo zero{};
    const ClientNetInfo *base = from ? from : &zero;
    const auto *entry =
        sv_sharedClientIdDeltas.FindOrAddInLane(toNumber, fromId, toId, force, [&](DeltaRecording *rec) {
            if (!force && !std::memcmp(base, to, sizeof(*to)))
                return false;
            return MSG_RecordDeltaStruct(rec, time, base, to, force, clientStateFieldList.fields,
                                         clientStateFieldList.count);
        });
    if (!entry)
    {
        if (force || std::memcmp(base, to, sizeof(*to)))
            MSG_WriteClientStateDelta(ctx, msg, time, from, to, force);
        return;
    }
    SV_ReplayClientDelta(msg, *entry, toNumber);
}

bool SV_ClusterVisible(const uint8_t *pvs, int cluster)
{
    return cluster >= 0 && (pvs[cluster >> 3] & (1 << (cluster & 7)));
}

// The cluster rule shared by the live selection and the game's visibility
// test: a listed cluster in the PVS, or, when the list overflowed, one from
// the last listed through lastCluster.
bool SV_EntityClustersVisible(const SvEntity *svEnt, const uint8_t *pvs)
{
    for (int i = 0; i < svEnt->numClusters; i++)
    {
        if (SV_ClusterVisible(pvs, svEnt->clusternums[i]))
            return true;
    }
    if (!svEnt->lastCluster)
        return false;
    for (int cluster = svEnt->clusternums[svEnt->numClusters - 1]; cluster <= svEnt->lastCluster; cluster++)
    {
        if (SV_ClusterVisible(pvs, cluster))
            return true;
    }
    return false;
}

bool SV_ClientMaskHides(const uint32_t *mask, int clientNum)
{
    // Only client numbers below 64 index the two-word mask.
    return clientNum >= 0 && clientNum < MAX_CLIENTS && (mask[clientNum >> 5] & (1u << (clientNum & 31)));
}

// The words of a record streamed to a slot whose first HEAD words come
// before its first 16-byte boundary: those one at a time, then 16 bytes a
// store, then the words after the last boundary one at a time.  The counts
// are the record's and the slot's, known here, so the stores are laid out
// without a loop.
template <class Record, size_t HEAD>
inline void SV_StreamRecordWords(int *out, const int *in)
{
    constexpr size_t WORDS = sizeof(Record) / 4;
    static_assert(HEAD < 4 && HEAD <= WORDS);
    constexpr size_t BODY_END = HEAD + (WORDS - HEAD) / 4 * 4;
#pragma GCC unroll 4
    for (size_t i = 0; i < HEAD; i++)
        _mm_stream_si32(out + i, in[i]);
#pragma GCC unroll 128
    for (size_t i = HEAD; i < BODY_END; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
#pragma GCC unroll 4
    for (size_t i = BODY_END; i < WORDS; i++)
        _mm_stream_si32(out + i, in[i]);
}

// Copies a record into its ring slot with stores that bypass the cache: the
// ring is far larger than the cache, a slot is read back only when a later
// frame codes against it, and a plain store would first read the line it
// fills.  The words before the slot's first 16-byte boundary and after its
// last go one at a time.
template <class Record>
void SV_CopyRingRecord(Record *slot, const Record *record)
{
    static_assert(sizeof(Record) % 4 == 0 && alignof(Record) >= 4);
    const auto *in = reinterpret_cast<const int *>(record);
    auto *out = reinterpret_cast<int *>(slot);
    switch ((reinterpret_cast<uintptr_t>(out) >> 2) & 3)
    {
    case 0:
        SV_StreamRecordWords<Record, 0>(out, in);
        break;
    case 1:
        SV_StreamRecordWords<Record, 3>(out, in);
        break;
    case 2:
        SV_StreamRecordWords<Record, 2>(out, in);
        break;
    default:
        SV_StreamRecordWords<Record, 1>(out, in);
        break;
    }
}

// The ring slot of an append counter (counter % size) without a division
// for each record: the slot of the counter after the last append is kept,
// and worked out again when the counter or the size is another.
struct RingAppendSlot
{
    int32_t counter = -1;
    int32_t size = 0;
    int32_t slot = 0;
    // How many times an append found another counter or size than the one
    // the last append left (the counter set from outside, a new ring size):
    // slots written before such a jump may stand for other counters.
    uint32_t jumps = 0;

    int For(int32_t next, int32_t ringSize)
    {
        if (next != counter || ringSize != size)
        {
            counter = next;
            size = ringSize;
            slot = next % ringSize;
            jumps++;
        }
        return slot;
    }
    void Advance()
    {
        counter++;
        if (++slot == size)
            slot = 0;
    }
};
RingAppendSlot sv_entityAppendSlot;
RingAppendSlot sv_clientAppendSlot;

// Appends a record to the frame: a live entity's (number >= 0, under the
// pass's id) or one of its own (number < 0, a new id).
void SV_AppendSnapshotEntity(ClientSnapshotFrame *frame, const EntityNetState *state, ContentId id, int liveNumber)
{
    if (svs.nextSnapshotEntities >= RING_COUNTER_LIMIT)
        Com_RaiseError(ERR_FATAL, "\025svs.nextSnapshotEntities wrapped");
    const int slot = sv_entityAppendSlot.For(svs.nextSnapshotEntities, svs.numSnapshotEntities);
    sv_snapshotEntityKeys[slot].record =
        liveNumber >= 0 ? SV_LiveEntityRecord(liveNumber, id, state) : SV_WriteEntityRecord(state);
    sv_snapshotEntityKeys[slot].id = id;
    sv_snapshotEntityKeys[slot].number = state->number;
    svs.nextSnapshotEntities++;
    sv_entityAppendSlot.Advance();
    frame->num_entities++;
}

void SV_AppendSnapshotClient(ClientSnapshotFrame *frame, const ClientNetInfo *state, ContentId id)
{
    if (svs.nextSnapshotClients >= RING_COUNTER_LIMIT)
        Com_RaiseError(ERR_FATAL, "\025svs.nextSnapshotClients wrapped");
    const int slot = sv_clientAppendSlot.For(svs.nextSnapshotClients, svs.numSnapshotClients);
    // The ring holds 32 frames of every client slot's client states: while
    // every client is sent every frame, a slot meets the state of the same
    // client again, most often unchanged, under the same id.
    if (sv_snapshotClientKeys[slot].id != id)
        SV_CopyRingRecord(&sv_snapshotClients[slot], state);
    sv_snapshotClientKeys[slot].id = id;
    sv_snapshotClientKeys[slot].number = state->clientIndex;
    svs.nextSnapshotClients++;
    sv_clientAppendSlot.Advance();
    frame->num_clients++;
}

}  // namespace

namespace
{
// The rules of one entity for one viewer, as they read the entity now: a
// broadcast that expires is cleared by the first snapshot that meets it,
// which alone then skips the hiding flag and the client mask.
bool SV_LiveEntityTaken(GameEntityHead *ent, const SvEntity *svEnt, int number, int viewer, const float *eye,
                        const uint8_t *pvs, float fogDistSq)
{
    bool flagRules = true;
    if (ent->r.broadcastTime < 0 || (ent->r.broadcastTime > 0 && ent->r.broadcastTime - svs.time >= 0))
        return true;
    if (ent->r.broadcastTime > 0)
    {
        // Expired this frame: only the broadcast flags and visibility decide.
        ent->r.broadcastTime = 0;
        flagRules = false;
    }
    if (flagRules && (ent->r.svFlags & 0x01))
        return false;
    if (flagRules && SV_ClientMaskHides(ent->r.clientMask, viewer))
        return false;
    if (ent->r.svFlags & 0x18)
        return true;
    if (number < MAX_CLIENTS && (ent->s.lerp.eFlags & 0x4000) && ent->s.lerp.u.player.vehicleSeat == 0)
        return false;
    if (svEnt->numClusters == 0 || !pvs)
        return true;
    if (!SV_EntityClustersVisible(svEnt, pvs))
        return false;
    if (fogDistSq != 0.0f && Math_BoxWithinDistance(ent->r.absmin, ent->r.absmax, eye, fogDistSq))
        return false;
    return true;
}

// What the viewer-independent rules leave of an entity for every viewer of
// a pass (an entity they hide from all is not listed).
enum LiveEntityKind : uint8_t
{
    LIVE_BROADCAST = 0,  // broadcast now: taken
    LIVE_MASKED = 1,     // taken unless the client mask hides it
    LIVE_VISIBLE = 2,    // the client mask, then the PVS and the fog
    LIVE_EXPIRING = 3,   // a broadcast that ends this frame: the rules in full
};

// 32 bytes, so that the walks index the list with a shift (the server
// entity is svMap.svEntities[number]).
struct LiveEntity
{
    GameEntityHead *ent;
    ContentId id;
    int32_t number;
    LiveEntityKind kind;
    uint32_t clientMask[2];  // the entity's, as the pass found it
    int32_t stateNumber;     // the number its state holds, as the pass found it
};
static_assert(sizeof(void *) > 4 || sizeof(LiveEntity) == 32);

LiveEntity sv_liveEntities[MAX_GENTITIES];
int sv_numLiveEntities;
uint64_t sv_liveEntitiesPass;

// The listed entities of a pass that a viewer with a PVS row may take before
// the rules of the viewer are applied: those of the other kinds, and the
// LIVE_VISIBLE ones whose clusters the row shows (the cluster rule alone),
// as bits in list order: worked out once a pass for each row, as the
// viewers of one cluster share theirs.  Most listed entities are out of a
// row's sight, and a build visits only the entities of its row's bits.
struct PvsRowShows
{
    const uint8_t *pvs;
    uint64_t pass;
    uint32_t bits[MAX_GENTITIES / 32];
    bool expiring;  // a candidate is a broadcast that ends this frame
};
constexpr int PVS_ROWS_KEPT = 16;
PvsRowShows sv_pvsRowShows[PVS_ROWS_KEPT];
int sv_pvsRowNext;

// Sets the bit of list entry i in a row and notes a broadcast that ends.
void SV_ShowLiveEntity(PvsRowShows *row, int i)
{
    row->bits[i >> 5] |= 1u << (i & 31);
    if (sv_liveEntities[i].kind == LIVE_EXPIRING)
        row->expiring = true;
}

void SV_ClearRowShows(PvsRowShows *row, const uint8_t *pvs)
{
    row->pvs = pvs;
    row->pass = sv_buildPass;
    std::memset(row->bits, 0, sizeof(uint32_t) * ((sv_numLiveEntities + 31) / 32));
    row->expiring = false;
}

const PvsRowShows *SV_LiveEntitiesShownBy(const uint8_t *pvs)
{
    // Viewers one after the other mostly share a row: the last one found
    // is tried first.
    static int lastFound;
    if (sv_pvsRowShows[lastFound].pass == sv_buildPass && sv_pvsRowShows[lastFound].pvs == pvs)
        return &sv_pvsRowShows[lastFound];
    for (const PvsRowShows &row : sv_pvsRowShows)
    {
        if (row.pass == sv_buildPass && row.pvs == pvs)
        {
            lastFound = static_cast<int>(&row - sv_pvsRowShows);
            return &row;
        }
    }
    lastFound = sv_pvsRowNext;
    PvsRowShows &row = sv_pvsRowShows[sv_pvsRowNext];
    sv_pvsRowNext = (sv_pvsRowNext + 1) % PVS_ROWS_KEPT;
    SV_ClearRowShows(&row, pvs);
    for (int i = 0; i < sv_numLiveEntities; i++)
    {
        const LiveEntity &live = sv_liveEntities[i];
        if (live.kind != LIVE_VISIBLE || SV_EntityClustersVisible(&svMap.svEntities[live.number], pvs))
            SV_ShowLiveEntity(&row, i);
    }
    return &row;
}

// Every listed entity of the pass, as bits in list order (for a viewer
// without a PVS row).
PvsRowShows sv_allLiveEntityShows;

const PvsRowShows *SV_AllLiveEntities()
{
    if (sv_allLiveEntityShows.pass == sv_buildPass)
        return &sv_allLiveEntityShows;
    SV_ClearRowShows(&sv_allLiveEntityShows, nullptr);
    for (int i = 0; i < sv_numLiveEntities; i++)
        SV_ShowLiveEntity(&sv_allLiveEntityShows, i);
    return &sv_allLiveEntityShows;
}

// The appends of the viewers of one pass that share a PVS row (or have
// none) and meet no fog test: such viewers take every candidate but their
// own entity and those whose client mask hides them, with the same keys.
// The first of them applies the rules and keeps here a key for every
// candidate in list order; the others copy them, leaving out the ones of
// those rules.  The record of a candidate the first one did not take (its
// own entity, one its mask hides) is one no append of the pass may have
// written yet: each viewer that takes it finds it itself (a pending key,
// listed with the masked ones among the specials).
struct RowTakes
{
    // A key that a viewer may leave out (a mask) or looks up (pending).
    struct Special
    {
        int32_t entry;
        int32_t listIndex;  // in sv_liveEntities
        bool pending;
    };
    const uint8_t *pvs;
    uint64_t pass;         // 0: none (or one being made)
    uint64_t usableUntil;  // the least of its taken records' (see StoredLiveEntity)
    int32_t count;
    int32_t specialCount;
    int32_t pendingCount;
    RingSlotKey keys[MAX_GENTITIES];
    int32_t numbers[MAX_GENTITIES];   // the entity numbers, rising
    Special specials[MAX_GENTITIES];  // by entry, rising
};
// Those of sv_pvsRowShows[i] in sv_rowTakes[i]; those of a viewer without a
// PVS row in the last.
RowTakes sv_rowTakes[PVS_ROWS_KEPT + 1];

// The kept appends of a row, made in this pass for its rules, else null.
RowTakes *SV_RowTakesOf(const PvsRowShows *shows)
{
    RowTakes &takes = sv_rowTakes[shows == &sv_allLiveEntityShows ? PVS_ROWS_KEPT : shows - sv_pvsRowShows];
    return takes.pass == sv_buildPass && takes.pvs == shows->pvs ? &takes : nullptr;
}

// The row's place for its appends, emptied for a viewer to make them.
RowTakes *SV_StartRowTakes(const PvsRowShows *shows)
{
    RowTakes &takes = sv_rowTakes[shows == &sv_allLiveEntityShows ? PVS_ROWS_KEPT : shows - sv_pvsRowShows];
    takes.pvs = shows->pvs;
    takes.pass = 0;
    takes.usableUntil = ~uint64_t{0};
    takes.count = 0;
    takes.specialCount = 0;
    takes.pendingCount = 0;
    return &takes;
}

// The linked entities in number order with what the viewer-independent
// rules leave of each, once a pass.
void SV_ListLiveEntities()
{
    if (sv_liveEntitiesPass == sv_buildPass)
        return;
    sv_liveEntitiesPass = sv_buildPass;
    int count = 0;
    for (int number = 0; number < svMap.numEntities && number < MAX_GENTITIES; number++)
    {
        SV_PrefetchEntityHead(number + 4);
        GameEntityHead *ent = SV_EntityHead(number);
        if (!ent || !ent->r.linked)
            continue;
        const SvEntity *svEnt = &svMap.svEntities[number];
        LiveEntityKind kind;
        if (ent->r.broadcastTime < 0 || (ent->r.broadcastTime > 0 && ent->r.broadcastTime - svs.time >= 0))
            kind = LIVE_BROADCAST;
        else if (ent->r.broadcastTime > 0)
            kind = LIVE_EXPIRING;
        else if (ent->r.svFlags & 0x01)
            continue;
        else if (ent->r.svFlags & 0x18)
            kind = LIVE_MASKED;
        else if (number < MAX_CLIENTS && (ent->s.lerp.eFlags & 0x4000) && ent->s.lerp.u.player.vehicleSeat == 0)
            continue;
        else if (svEnt->numClusters == 0)
            kind = LIVE_MASKED;
        else
            kind = LIVE_VISIBLE;
        LiveEntity &live = sv_liveEntities[count++];
        live.ent = ent;
        live.id = sv_liveEntityIds.For(number, &ent->s);
        live.number = number;
        live.kind = kind;
        live.clientMask[0] = ent->r.clientMask[0];
        live.clientMask[1] = ent->r.clientMask[1];
        live.stateNumber = ent->s.number;
    }
    sv_numLiveEntities = count;
}
}  // namespace

const EntityNetState *SV_SnapshotEntity(int counter)
{
    return &sv_snapshotEntities[sv_snapshotEntityKeys[counter % svs.numSnapshotEntities].record];
}

SnapshotBuildPass::SnapshotBuildPass()
{
    sv_buildPass++;
    sv_inBuildPass = true;
}

SnapshotBuildPass::~SnapshotBuildPass() { sv_inBuildPass = false; }

bool sv_selectShared = true;

void SV_SelectLiveEntities(ClientSnapshotFrame *frame, const float *eye, const uint8_t *pvs, float fogDistSq)
{
    SV_BeginBuildPassUnlessInOne();
    SV_ListLiveEntities();
    const int viewer = frame->ps.clientNum;
    const PvsRowShows *shows = pvs ? SV_LiveEntitiesShownBy(pvs) : SV_AllLiveEntities();
    const uint32_t *candidates = shows->bits;
    // The appends of the list, as SV_AppendSnapshotEntity makes them, with
    // the counters kept here and put back at the end (and before an error).
    // (A ring without slots is left to SV_AppendSnapshotEntity.)
    const int32_t ringSize = svs.numSnapshotEntities;
    const bool appendsHere = ringSize > 0;
    int32_t next = svs.nextSnapshotEntities;
    int32_t taken = frame->num_entities;
    int32_t slot = appendsHere ? sv_entityAppendSlot.For(next, ringSize) : 0;
    auto putBack = [&] {
        if (!appendsHere)
            return;
        svs.nextSnapshotEntities = next;
        frame->num_entities = taken;
        sv_entityAppendSlot.counter = next;
        sv_entityAppendSlot.size = ringSize;
        sv_entityAppendSlot.slot = slot;
    };

    // A viewer without a fog test: the row's kept appends serve, when all
    // their records still hold after the writes of the pending ones and the
    // counter has room for all of them.
    RowTakes *making = nullptr;
    if (sv_selectShared && appendsHere && !shows->expiring && (!pvs || fogDistSq == 0.0f))
    {
        const RowTakes *takes = SV_RowTakesOf(shows);
        if (takes && sv_entityRecordWrites + static_cast<uint64_t>(takes->pendingCount) <= takes->usableUntil &&
            static_cast<int64_t>(next) + takes->count <= RING_COUNTER_LIMIT)
        {
            // Entries [from, to) into the ring, as far as the frame has room.
            auto copy = [&](int from, int to) {
                int left = to - from;
                if (left > MAX_SNAPSHOT_ENTITIES - taken)
                    left = MAX_SNAPSHOT_ENTITIES - taken;
                while (left > 0)
                {
                    const int run = left < ringSize - slot ? left : ringSize - slot;
                    std::memcpy(&sv_snapshotEntityKeys[slot], &takes->keys[from], sizeof(RingSlotKey) * run);
                    from += run;
                    left -= run;
                    next += run;
                    taken += run;
                    slot += run;
                    if (slot == ringSize)
                        slot = 0;
                }
            };
            const int32_t *numbers = takes->numbers;
            const int own = static_cast<int>(std::lower_bound(numbers, numbers + takes->count, viewer) - numbers);
            int skipped = own < takes->count && numbers[own] == viewer ? own : takes->count;
            int at = 0;
            const RowTakes::Special *special = takes->specials;
            const RowTakes::Special *const specialsEnd = special + takes->specialCount;
            for (;;)
            {
                const int entry = special < specialsEnd && special->entry < skipped ? special->entry : skipped;
                if (entry >= takes->count)
                    break;
                copy(at, entry);
                at = entry + 1;
                if (entry == skipped)
                {
                    if (special < specialsEnd && special->entry == skipped)
                        special++;
                    skipped = takes->count;
                    continue;
                }
                const LiveEntity &live = sv_liveEntities[special->listIndex];
                const bool pending = special->pending;
                special++;
                if (taken >= MAX_SNAPSHOT_ENTITIES ||
                    (live.kind != LIVE_BROADCAST && SV_ClientMaskHides(live.clientMask, viewer)))
                    continue;
                RingSlotKey &key = sv_snapshotEntityKeys[slot];
                if (pending)
                {
                    key.record = SV_LiveEntityRecord(live.number, live.id, &live.ent->s);
                    key.id = live.id;
                    key.number = live.stateNumber;
                }
                else
                {
                    key = takes->keys[entry];
                }
                next++;
                if (++slot == ringSize)
                    slot = 0;
                taken++;
            }
            copy(at, takes->count);
            putBack();
            return;
        }
        making = SV_StartRowTakes(shows);
    }
    // A candidate into the kept appends: a key the builder appended, or a
    // pending one; masked ones and pending ones are special.
    auto keep = [&making](int i, const RingSlotKey *key) {
        const LiveEntity &live = sv_liveEntities[i];
        const int entry = making->count++;
        making->numbers[entry] = live.number;
        const bool masked = (live.kind == LIVE_MASKED || live.kind == LIVE_VISIBLE) &&
                            (live.clientMask[0] != 0 || live.clientMask[1] != 0);
        if (key)
        {
            making->keys[entry] = *key;
            const uint64_t until = sv_storedLiveEntities[live.number & (MAX_GENTITIES - 1)].usableUntil;
            if (until < making->usableUntil)
                making->usableUntil = until;
        }
        else
        {
            making->pendingCount++;
        }
        if (masked || !key)
            making->specials[making->specialCount++] = RowTakes::Special{entry, i, key == nullptr};
    };

    // The candidates in list order: the set bits of each word, lowest first.
    const int words = (sv_numLiveEntities + 31) / 32;
    for (int word = 0; word < words; word++)
    {
        for (uint32_t bits = candidates[word]; bits; bits &= bits - 1)
        {
            const int i = word * 32 + __builtin_ctz(bits);
            const LiveEntity &live = sv_liveEntities[i];
            if (live.number == viewer)
            {
                if (making)
                    keep(i, nullptr);
                continue;
            }
            GameEntityHead *ent = live.ent;
            switch (live.kind)
            {
            case LIVE_BROADCAST:
                break;
            case LIVE_MASKED:
                if (SV_ClientMaskHides(live.clientMask, viewer))
                {
                    if (making)
                        keep(i, nullptr);
                    continue;
                }
                break;
            case LIVE_VISIBLE:
                // A candidate of the row: its clusters are in the PVS.
                if (SV_ClientMaskHides(live.clientMask, viewer))
                {
                    if (making)
                        keep(i, nullptr);
                    continue;
                }
                if (pvs && fogDistSq != 0.0f && Math_BoxWithinDistance(ent->r.absmin, ent->r.absmax, eye, fogDistSq))
                    continue;
                break;
            case LIVE_EXPIRING:
                if (!SV_LiveEntityTaken(ent, &svMap.svEntities[live.number], live.number, viewer, eye, pvs, fogDistSq))
                    continue;
                break;
            }
            if (!appendsHere)
            {
                if (frame->num_entities < MAX_SNAPSHOT_ENTITIES)
                    SV_AppendSnapshotEntity(frame, &ent->s, live.id, live.number);
                continue;
            }
            if (taken >= MAX_SNAPSHOT_ENTITIES)
            {
                making = nullptr;  // the list is cut short: not one to copy
                continue;
            }
            if (next >= RING_COUNTER_LIMIT)
            {
                putBack();
                Com_RaiseError(ERR_FATAL, "\025svs.nextSnapshotEntities wrapped");
            }
            RingSlotKey &key = sv_snapshotEntityKeys[slot];
            key.record = SV_LiveEntityRecord(live.number, live.id, &ent->s);
            key.id = live.id;
            key.number = live.stateNumber;
            if (making)
                keep(i, &key);
            next++;
            if (++slot == ringSize)
                slot = 0;
            taken++;
        }
    }
    if (making)
        making->pass = sv_buildPass;
    putBack();
}

namespace
{
void SV_AddLiveEntities(ClientSnapshotFrame *frame, const float *eye, float fogDistSq)
{
    const int cluster = CM_ClusterOfLeaf(CM_LeafForPoint(eye));
    SV_SelectLiveEntities(frame, eye, cluster >= 0 ? CM_GetClusterVisibility(cluster) : nullptr, fogDistSq);
}

bool SV_BoxInPvs(const float *mins, const float *maxs, const uint8_t *pvs)
{
    uint16_t leafs[MAX_BOX_LEAFS];
    int lastLeaf = 0;
    const int count = CM_ListLeafsInBox(mins, maxs, leafs, MAX_BOX_LEAFS, &lastLeaf);
    for (int i = 0; i < count; i++)
    {
        if (SV_ClusterVisible(pvs, CM_ClusterOfLeaf(leafs[i])))
            return true;
    }
    return false;
}

// A replayed entity moves its times to the present.
void SV_ShiftEntityTimes(EntityNetState *state, int timeDelta)
{
    if (state->lerp.pos.trTime)
        state->lerp.pos.trTime += timeDelta;
    if (state->lerp.apos.trTime)
        state->lerp.apos.trTime += timeDelta;
    if (state->time2)
        state->time2 += timeDelta;
    if (state->eType == ET_GENERAL || state->eType == ET_MISSILE || state->eType == 77)
        state->lerp.u.anonymous.data[0] += timeDelta;
}

void SV_AddArchivedEntities(ClientSnapshotFrame *frame, const CachedSnapshotFrame *cached, const float *eye,
                            float fogDistSq, int timeDelta)
{
    const int cluster = CM_ClusterOfLeaf(CM_LeafForPoint(eye));
    if (cluster < 0)
        return;
    const uint8_t *pvs = CM_GetClusterVisibility(cluster);
    const int viewer = frame->ps.clientNum;
    for (int i = 0; i < cached->num_entities; i++)
    {
        const EntitySnapshotRecord &record =
            sv_cachedSnapshotEntities[(cached->first_entity + i) % NUM_CACHED_ENTITIES];
        if (SV_ClientMaskHides(reinterpret_cast<const uint32_t *>(record.clientMask), viewer))
            continue;
        if (record.es.number == viewer)
            continue;
        if (!(record.svFlags & 0x18))
        {
            if (!SV_BoxInPvs(record.absmin, record.absmax, pvs))
                continue;
            if (fogDistSq != 0.0f && Math_BoxWithinDistance(record.absmin, record.absmax, eye, fogDistSq))
                continue;
        }
        if (frame->num_entities >= MAX_SNAPSHOT_ENTITIES)
            break;
        EntityNetState state = record.es;
        SV_ShiftEntityTimes(&state, timeDelta);
        SV_AppendSnapshotEntity(frame, &state, SV_NewContentId(), -1);
    }
}

// The archived frame a positive archive time asks for; null for a live snapshot.
const CachedSnapshotFrame *SV_ChooseArchivedFrame(int clientNum)
{
    int t = G_ClientArchiveTime(clientNum);
    if (t <= 0)
        return nullptr;
    const CachedSnapshotFrame *frame = SV_FindArchivedFrame(&t);
    SV_NoteGameRecordWrites();
    G_SetClientArchiveTime(clientNum, frame ? t : 0);
    return frame;
}

// The ring slots of a frame's records in order, without a division for each.
struct RingCursor
{
    RingCursor(int first, int count, int size) : slot(count > 0 ? first % size : 0), size(size) {}
    void Next()
    {
        if (++slot == size)
            slot = 0;
    }
    int slot;
    int size;
};

void SV_WriteEntityList(MsgBuffer *msg, const DeltaWriteContext *baseContext, const ClientSnapshotFrame *from,
                        const ClientSnapshotFrame *to)
{
    DeltaWriteContext ctx = *baseContext;
    // Nothing the writes below call changes the time or the frames' counts:
    // they are read once.
    const int time = svsHeader.time;
    SV_ReadySharedDeltas(time);
    MSG_ResetEntityRef(msg);
    const int fromCount = from ? from->num_entities : 0;
    const int toCount = to->num_entities;
    // The two lists walk the ring's keys; a record is reached from its key
    // only when it is coded.
    const RingSlotKey *const keys = sv_snapshotEntityKeys;
    const RingSlotKey *const keysEnd = keys + svs.numSnapshotEntities;
    const RingSlotKey *newKey = keys + RingCursor(to->first_entity, toCount, svs.numSnapshotEntities).slot;
    const RingSlotKey *oldKey =
        keys + RingCursor(from ? from->first_entity : 0, fromCount, svs.numSnapshotEntities).slot;
    int newLeft = toCount;
    int oldLeft = fromCount;
    auto next = [keys, keysEnd](const RingSlotKey *&key) {
        if (++key == keysEnd)
            key = keys;
    };
    auto stateOf = [](const RingSlotKey *key) { return &sv_snapshotEntities[key->record]; };
    auto writeFromBaseline = [&] {
        const int newNum = newKey->number;
        ctx.fromBaseline = 1;
        const int baseline = SV_WriteBaselineEntityDelta(
            &ctx, msg, time, &svsHeader.svEntities[newNum & (MAX_GENTITIES - 1)].baseline.es,
            newNum & (MAX_GENTITIES - 1), stateOf(newKey), newKey->id, newNum);
        ctx.fromBaseline = 0;
        newLeft--;
        next(newKey);
        return baseline;
    };
    auto writeRemoval = [&] {
        MSG_WriteEntityDelta(&ctx, msg, time, stateOf(oldKey), nullptr, true);
        oldLeft--;
        next(oldKey);
    };
    auto advanceBoth = [&] {
        oldLeft--;
        next(oldKey);
        newLeft--;
        next(newKey);
    };
    // A pair of one number: two slots of one id code as nothing, and a pair
    // that its lane found last is replayed from there, both without the call.
    auto writePair = [&](int number, ContentId oldId, ContentId newId) {
        if (oldId != newId || newId == NO_CONTENT_ID)
        {
            const auto *recent = oldId != NO_CONTENT_ID && newId != NO_CONTENT_ID
                                     ? sv_sharedEntityIdDeltas.RecentPair(number, oldId, newId, false)
                                     : nullptr;
            if (recent)
                SV_ReplayEntityDelta(msg, *recent, number);
            else
                SV_WriteRingEntityDelta(&ctx, msg, time, stateOf(oldKey), oldId, stateOf(newKey), newId, number);
        }
        advanceBoth();
    };
    if (!sv_entityRuns)
    {
        // The lists merge by number; once one has ended, the rest of the
        // other is new entities (from their baselines) or removed ones.
        while (oldLeft > 0 && newLeft > 0)
        {
            const int newNum = newKey->number;
            const int oldNum = oldKey->number;
            if (newNum == oldNum)
                writePair(newNum, oldKey->id, newKey->id);
            else if (newNum < oldNum)
                writeFromBaseline();
            else
                writeRemoval();
        }
        while (newLeft > 0)
            writeFromBaseline();
        while (oldLeft > 0)
            writeRemoval();
        MSG_WriteEntityNumberDelta(msg, ENTITYNUM_NONE, ENTITY_INDEX_BITS);
        return;
    }

    // The same merge through the frame's runs: each step, the next of the
    // merge (a pair, a new slot or a removed one), is copied with the run of
    // steps a kept step starts when there is one of its kind and keys for
    // the place its number leaves the cursor at, else written and kept in
    // the message's own run.
    auto nextKind = [&] {
        if (oldLeft > 0 && newLeft > 0)
        {
            const int newNum = newKey->number;
            const int oldNum = oldKey->number;
            return newNum == oldNum ? RUN_STEP_PAIR : newNum < oldNum ? RUN_STEP_NEW : RUN_STEP_REMOVED;
        }
        return newLeft > 0 ? RUN_STEP_NEW : RUN_STEP_REMOVED;
    };
    // Whether a kept step of the kind of the merge's next step is that step:
    // its keys, and for a new slot the very bytes of the baseline.
    auto stepIsNext = [&](const EntityRunStep *step, int kind) {
        if (step->kind != kind)
            return false;
        if (kind == RUN_STEP_PAIR)
            return SV_RunStepIsPair(step, oldKey, newKey);
        if (kind == RUN_STEP_REMOVED)
            return SV_SameRunKey(&step->oldKey, oldKey);
        const int number = newKey->number & (MAX_GENTITIES - 1);
        return SV_SameRunKey(&step->newKey, newKey) &&
               SV_SameEntityState(&sv_sharedBaselines[step->oldKey.record], &svsHeader.svEntities[number].baseline.es);
    };
    auto advance = [&](int kind) {
        if (kind != RUN_STEP_NEW)
        {
            oldLeft--;
            next(oldKey);
        }
        if (kind != RUN_STEP_REMOVED)
        {
            newLeft--;
            next(newKey);
        }
    };
    EntityRunRecorder recorder;
    while (oldLeft > 0 || newLeft > 0)
    {
        const int kind = nextKind();
        const RingSlotKey *const key = kind == RUN_STEP_REMOVED ? oldKey : newKey;
        const int number = key->number;
        if (kind == RUN_STEP_PAIR && (oldKey->id == NO_CONTENT_ID || newKey->id == NO_CONTENT_ID))
        {
            // Slots without ids are coded by their bytes, outside the runs.
            recorder.Close(msg);
            writePair(number, oldKey->id, newKey->id);
            continue;
        }
        if (kind == RUN_STEP_PAIR && oldKey->id == newKey->id)
        {
            recorder.Step(msg, kind, *oldKey, *newKey, false, MsgRunMark{});
            advanceBoth();
            continue;
        }
        const MsgRunMark head = MSG_RunMarkAfterNumber(msg, number, ENTITY_INDEX_BITS);
        const EntityRunStart &start = sv_entityRunStarts[number & (MAX_GENTITIES - 1)][head.bit & 7];
        if (start.generation == sv_entityRunGeneration && !msg->overflowed)
        {
            const EntityRunStep *const first = &sv_entityRunSteps[start.step];
            // The run's bytes up to a step's end fit when its end's size is
            // within this of its start's.
            const int limit = first->head.size + (msg->maxsize - msg->cursize - ENTITY_RUN_ROOM);
            if (first->end.size <= limit && stepIsNext(first, kind))
            {
                recorder.Close(msg);
                advance(kind);
                // The steps that follow while the merge takes them.  Pairs go
                // in stretches where neither list's keys wrap round the ring:
                // a pair whose keys the lists hold next is the merge's next
                // step, with no test of the kind, the counts or the ring's end.
                const EntityRunStep *step = first + 1;
                const EntityRunStep *const runEnd = sv_entityRunSteps + first->runEnd;
                // One message wrote a run's steps in order, so their ends
                // never fall back: when the last one fits, every one does,
                // and the stretches leave out the test of each step's end.
                const bool runFits = (runEnd - 1)->end.size <= limit;
                auto takePairs = [&](auto checkEnds, int stretch) {
                    int taken = 0;
                    while (taken < stretch && step->kind == RUN_STEP_PAIR &&
                           SV_RunStepIsPair(step, oldKey + taken, newKey + taken) &&
                           (!decltype(checkEnds)::value || step->end.size <= limit))
                    {
                        step++;
                        taken++;
                    }
                    return taken;
                };
                while (step < runEnd && (oldLeft > 0 || newLeft > 0))
                {
                    if (step->kind == RUN_STEP_PAIR && oldLeft > 0 && newLeft > 0)
                    {
                        int stretch = static_cast<int>(runEnd - step);
                        stretch = std::min(stretch, std::min(oldLeft, newLeft));
                        stretch = std::min(stretch, static_cast<int>(std::min(keysEnd - oldKey, keysEnd - newKey)));
                        const int taken =
                            runFits ? takePairs(std::false_type{}, stretch) : takePairs(std::true_type{}, stretch);
                        if (taken == 0)
                            break;
                        oldLeft -= taken;
                        newLeft -= taken;
                        oldKey += taken;
                        newKey += taken;
                        if (oldKey == keysEnd)
                            oldKey = keys;
                        if (newKey == keysEnd)
                            newKey = keys;
                        continue;
                    }
                    const int stepKind = nextKind();
                    if (step->end.size > limit || !stepIsNext(step, stepKind))
                        break;
                    advance(stepKind);
                    step++;
                }
                const EntityRunStep *const last = step - 1;
                MSG_ReplayNumberedRun(msg, number, ENTITY_INDEX_BITS, sv_entityRunBytes + first->image, first->head,
                                      last->end, last->lastRef);
                continue;
            }
        }
        const int bit = msg->bit;
        const int cursize = msg->cursize;
        const RingSlotKey oldStepKey = kind == RUN_STEP_NEW ? RingSlotKey{} : *oldKey;
        const RingSlotKey newStepKey = kind == RUN_STEP_REMOVED ? RingSlotKey{} : *newKey;
        if (kind == RUN_STEP_PAIR)
        {
            writePair(number, oldKey->id, newKey->id);
        }
        else if (kind == RUN_STEP_REMOVED)
        {
            writeRemoval();
        }
        else if (newKey->id == NO_CONTENT_ID)
        {
            recorder.Close(msg);
            writeFromBaseline();
            continue;
        }
        else
        {
            const int baseline = writeFromBaseline();
            if (baseline < 0)
            {
                // Coded by the bytes of a baseline that changed: not kept.
                recorder.Close(msg);
                continue;
            }
            RingSlotKey baselineKey = oldStepKey;
            baselineKey.record = baseline;
            recorder.Step(msg, kind, baselineKey, newStepKey, true, head);
            continue;
        }
        recorder.Step(msg, kind, oldStepKey, newStepKey, msg->bit != bit || msg->cursize != cursize, head);
    }
    recorder.Close(msg);
    MSG_WriteEntityNumberDelta(msg, ENTITYNUM_NONE, ENTITY_INDEX_BITS);
}

void SV_WriteClientList(ServerClient *client, MsgBuffer *msg, const DeltaWriteContext *ctx,
                        const ClientSnapshotFrame *from, const ClientSnapshotFrame *to)
{
    // Nothing the writes below call changes the time or the frames' counts
    // (a drop ends the list): they are read once.
    const int time = svsHeader.time;
    SV_ReadySharedDeltas(time);
    MSG_ResetEntityRef(msg);
    // Two frames of one live list hold the same states under the same ids,
    // in the same order: each pair codes as nothing, so the list does.
    if (from && from->clientListId != 0 && from->clientListId == to->clientListId &&
        from->num_clients == to->num_clients)
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    const int fromCount = from ? from->num_clients : 0;
    const int toCount = to->num_clients;
    // The two lists walk the ring's keys, as the entity list does.
    const RingSlotKey *const keys = sv_snapshotClientKeys;
    const RingSlotKey *const keysEnd = keys + svs.numSnapshotClients;
    const RingSlotKey *newKey = keys + RingCursor(to->first_client, toCount, svs.numSnapshotClients).slot;
    const RingSlotKey *oldKey =
        keys + RingCursor(from ? from->first_client : 0, fromCount, svs.numSnapshotClients).slot;
    int newLeft = toCount;
    int oldLeft = fromCount;
    auto next = [keys, keysEnd](const RingSlotKey *&key) {
        if (++key == keysEnd)
            key = keys;
    };
    auto stateOf = [keys](const RingSlotKey *key) { return &sv_snapshotClients[key - keys]; };
    while (oldLeft > 0 || newLeft > 0)
    {
        const int newNum = newLeft > 0 ? newKey->number : LIST_END;
        const int oldNum = oldLeft > 0 ? oldKey->number : LIST_END;
        if (newNum == oldNum)
        {
            // Most client states are unchanged: two slots of one id code as
            // nothing, and a pair that its lane found last is replayed from
            // there, both without the call.
            const ContentId oldId = oldKey->id;
            const ContentId newId = newKey->id;
            if (oldId != newId || newId == NO_CONTENT_ID)
            {
                const auto *recent = oldId != NO_CONTENT_ID && newId != NO_CONTENT_ID
                                         ? sv_sharedClientIdDeltas.RecentPair(newNum, oldId, newId, false)
                                         : nullptr;
                if (recent)
                    SV_ReplayClientDelta(msg, *recent, newNum);
                else
                    SV_WriteRingClientDelta(ctx, msg, time, stateOf(oldKey), oldId, stateOf(newKey), newId, newNum,
                                            false);
            }
            oldLeft--;
            next(oldKey);
            newLeft--;
            next(newKey);
        }
        else if (newNum < oldNum)
        {
            // A new client state codes against zeros, as in every message
            // that meets it first: most often its lane's recent pair.
            const ContentId newId = newKey->id;
            const auto *recent = newId != NO_CONTENT_ID
                                     ? sv_sharedClientIdDeltas.RecentPair(newNum, ZERO_RECORD_ID, newId, true)
                                     : nullptr;
            if (recent)
                SV_ReplayClientDelta(msg, *recent, newNum);
            else
                SV_WriteRingClientDelta(ctx, msg, time, nullptr, ZERO_RECORD_ID, stateOf(newKey), newId, newNum, true);
            newLeft--;
            next(newKey);
        }
        else
        {
            if (oldNum <= msg->lastEntityRef)
            {
                Com_PrintToChannel(
                    CON_CHANNEL_SERVER,
                    "** Client index LE msg->lastEntityRef:\n**   lastEntityRef is %d  clientIndex is %d\n**   newnum %d  oldnum %d  from_num_clients %d  to_num_clients %d\n**   from_first_client %d  to_first_client %d  numSnapshotClients %d\n",
                    msg->lastEntityRef, oldNum, newNum, oldNum, fromCount, toCount, from ? from->first_client : 0,
                    to->first_client, svs.numSnapshotClients);
                MSG_WriteZeroBit(msg);
                SV_DisconnectClient(client, "EXE_TRANSMITERROR", true);
                return;
            }
            MSG_WriteClientStateDelta(ctx, msg, time, stateOf(oldKey), nullptr, true);
            oldLeft--;
            next(oldKey);
        }
    }
    MSG_WriteZeroBit(msg);
}

void SV_UpdateBandwidthStats(int dueCount)
{
    BandwidthStats &stats = sv_bandwidth;
    for (int i = 0; i < 19; i++)
    {
        stats.codedHistory[i] = stats.codedHistory[i + 1];
        stats.uncodedHistory[i] = stats.uncodedHistory[i + 1];
    }
    stats.codedHistory[19] = stats.codedThisFrame;
    stats.uncodedHistory[19] = stats.uncodedThisFrame;
    if (stats.codedThisFrame > stats.codedPeak)
        stats.codedPeak = stats.codedThisFrame;
    if (stats.uncodedThisFrame > stats.uncodedPeak)
        stats.uncodedPeak = stats.uncodedThisFrame;
    if (++stats.frameCounter <= 19)
        return;
    stats.frameCounter = 0;
    double coded = 0.0;
    double uncoded = 0.0;
    for (int i = 0; i < 20; i++)
    {
        coded += stats.codedHistory[i];
        uncoded += stats.uncodedHistory[i];
    }
    const double bps = coded / 20.0;
    const double ubps = uncoded / 20.0;
    const double ratio = ubps > 0.0 ? (1.0 - bps / ubps) * 100.0 : 0.0;
    stats.ratioAccumulator += ratio;
    stats.ratioCount++;
    Com_PrintDeveloperToChannel(
        CON_CHANNEL_SERVER, "bpspc(%2.0f) bps(%2.0f) pk(%i) ubps(%2.0f) upk(%i) cr(%2.2f) acr(%2.2f)\n", bps / dueCount,
        bps, stats.codedPeak, ubps, stats.uncodedPeak, ratio, stats.ratioAccumulator / stats.ratioCount);
}
}  // namespace

bool Math_BoxWithinDistance(const float *mins, const float *maxs, const float *point, float distSq)
{
    float total = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        float d = 0.0f;
        if (point[i] < mins[i])
            d = mins[i] - point[i];
        else if (point[i] > maxs[i])
            d = point[i] - maxs[i];
        total += d * d;
    }
    return total > distSq;
}

namespace
{
// How far ahead of the block it reads a stamp asks for a run's zero blocks:
// they come from memory, and a shorter distance left the stamp waiting on
// them.  A build asks for the same stretch at the start of each run of the
// next slot's record once it has stamped its own, so that the next stamp
// starts on bytes already on their way.
constexpr int RUN_PREFETCH_AHEAD = 4096;

inline __m128i SV_Load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// The number of blocks from b on that the shadow has as zeros: up to its
// next kept block, or to the end of the run.
template <class Shadow>
inline int SV_ShadowZeroRun(const Shadow *shadow, int b)
{
    for (int at = b;;)
    {
        if (at >= Shadow::blocks)
            return Shadow::blocks - b;
        const uint32_t word = shadow->nonzero[at >> 5] >> (at & 31);
        if (word)
        {
            const int next = at + __builtin_ctz(word);
            return (next < Shadow::blocks ? next : Shadow::blocks) - b;
        }
        at += 32 - (at & 31);  // the rest of this word's blocks are zeros
    }
}

// The bytes that differ between two blocks, as set bits of the result.
inline __m128i SV_BlockDifference(const uint8_t *a, const uint8_t *b)
{
    return _mm_or_si128(
        _mm_or_si128(_mm_xor_si128(SV_Load16(a), SV_Load16(b)), _mm_xor_si128(SV_Load16(a + 16), SV_Load16(b + 16))),
        _mm_or_si128(_mm_xor_si128(SV_Load16(a + 32), SV_Load16(b + 32)),
                     _mm_xor_si128(SV_Load16(a + 48), SV_Load16(b + 48))));
}

inline __m128i SV_BlockBits(const uint8_t *p)
{
    return _mm_or_si128(_mm_or_si128(SV_Load16(p), SV_Load16(p + 16)),
                        _mm_or_si128(SV_Load16(p + 32), SV_Load16(p + 48)));
}

inline bool SV_AllZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF; }

// The bits of every byte of a stretch of whole blocks [p, end), asking for
// the bytes RUN_PREFETCH_AHEAD on as it goes.  The first and the last 16
// bytes are read as they lie, the 16-byte units between on their boundary
// (an or takes those as its operand, without a load of their own); the
// reads overlap where the stretch is off a boundary.
inline __m128i SV_StretchBits(const uint8_t *p, const uint8_t *end)
{
    __m128i a = _mm_or_si128(SV_Load16(p), SV_Load16(end - 16));
    __m128i b = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    __m128i d = _mm_setzero_si128();
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~uintptr_t{15};
    uintptr_t q = (reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15};
    for (; q + 64 <= last; q += 64)
    {
        _mm_prefetch(reinterpret_cast<const char *>(q) + RUN_PREFETCH_AHEAD, _MM_HINT_T0);
        a = _mm_or_si128(a, _mm_load_si128(reinterpret_cast<const __m128i *>(q)));
        b = _mm_or_si128(b, _mm_load_si128(reinterpret_cast<const __m128i *>(q + 16)));
        c = _mm_or_si128(c, _mm_load_si128(reinterpret_cast<const __m128i *>(q + 32)));
        d = _mm_or_si128(d, _mm_load_si128(reinterpret_cast<const __m128i *>(q + 48)));
    }
    _mm_prefetch(reinterpret_cast<const char *>(q) + RUN_PREFETCH_AHEAD, _MM_HINT_T0);
    for (; q < last; q += 16)
        a = _mm_or_si128(a, _mm_load_si128(reinterpret_cast<const __m128i *>(q)));
    return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
}

// Whether a run holds the shadow's bytes: its zero blocks are read in
// stretches, the others compared with the shadow's.
template <class Shadow>
bool SV_RunMatchesShadow(const Shadow *shadow, const uint8_t *run)
{
    // The kept blocks are asked for at once, so that their reads overlap.
    for (uint32_t k = 0; k < shadow->nonzeroCount; k++)
        _mm_prefetch(reinterpret_cast<const char *>(shadow->bytes + k * 64), _MM_HINT_T0);
    __m128i differing = _mm_setzero_si128();
    const uint8_t *kept = shadow->bytes;
    for (int b = 0; b < Shadow::blocks;)
    {
        const int zeros = SV_ShadowZeroRun(shadow, b);
        // The zeros of a run are bytes the game does not touch from frame
        // to frame: they have left the caches, and the reads of one block
        // at a time wait on memory: the blocks RUN_PREFETCH_AHEAD on are asked
        // for ahead.
        if (zeros > 0)
            differing = _mm_or_si128(differing, SV_StretchBits(run + b * 64, run + (b + zeros) * 64));
        b += zeros;
        if (b < Shadow::blocks)
        {
            differing = _mm_or_si128(differing, SV_BlockDifference(run + b * 64, kept));
            kept += 64;
            b++;
        }
    }
    return SV_AllZero(differing);
}

// The same reads 32 bytes at a time, for processors with AVX2.  Kept out of
// line: the callers are SSE2 code.
__attribute__((target("avx2"))) inline __m256i SV_Load32(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

__attribute__((target("avx2"))) inline __m256i SV_BlockDifferenceWide(const uint8_t *a, const uint8_t *b)
{
    return _mm256_or_si256(_mm256_xor_si256(SV_Load32(a), SV_Load32(b)),
                           _mm256_xor_si256(SV_Load32(a + 32), SV_Load32(b + 32)));
}

// As SV_StretchBits, with the 32-byte units between the first and the last
// 32 bytes read on their boundary, four to a step (two lines asked for).
__attribute__((target("avx2"))) inline __m256i SV_StretchBitsWide(const uint8_t *p, const uint8_t *end)
{
    __m256i a = _mm256_or_si256(SV_Load32(p), SV_Load32(end - 32));
    __m256i b = _mm256_setzero_si256();
    __m256i c = _mm256_setzero_si256();
    __m256i d = _mm256_setzero_si256();
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~uintptr_t{31};
    uintptr_t q = (reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t{31};
    for (; q + 128 <= last; q += 128)
    {
        _mm_prefetch(reinterpret_cast<const char *>(q) + RUN_PREFETCH_AHEAD, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(q) + RUN_PREFETCH_AHEAD + 64, _MM_HINT_T0);
        a = _mm256_or_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i *>(q)));
        b = _mm256_or_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i *>(q + 32)));
        c = _mm256_or_si256(c, _mm256_load_si256(reinterpret_cast<const __m256i *>(q + 64)));
        d = _mm256_or_si256(d, _mm256_load_si256(reinterpret_cast<const __m256i *>(q + 96)));
    }
    _mm_prefetch(reinterpret_cast<const char *>(q) + RUN_PREFETCH_AHEAD, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(q) + RUN_PREFETCH_AHEAD + 64, _MM_HINT_T0);
    for (; q < last; q += 32)
        a = _mm256_or_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i *>(q)));
    return _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
}

template <class Shadow>
__attribute__((target("avx2"), noinline)) bool SV_RunMatchesShadowWide(const Shadow *shadow, const uint8_t *run)
{
    for (uint32_t k = 0; k < shadow->nonzeroCount; k++)
        _mm_prefetch(reinterpret_cast<const char *>(shadow->bytes + k * 64), _MM_HINT_T0);
    __m256i differing = _mm256_setzero_si256();
    const uint8_t *kept = shadow->bytes;
    for (int b = 0; b < Shadow::blocks;)
    {
        const int zeros = SV_ShadowZeroRun(shadow, b);
        if (zeros > 0)
            differing = _mm256_or_si256(differing, SV_StretchBitsWide(run + b * 64, run + (b + zeros) * 64));
        b += zeros;
        if (b < Shadow::blocks)
        {
            differing = _mm256_or_si256(differing, SV_BlockDifferenceWide(run + b * 64, kept));
            kept += 64;
            b++;
        }
    }
    const bool same = _mm256_testz_si256(differing, differing) != 0;
    _mm256_zeroupper();
    return same;
}

uint64_t sv_nextPlayerStateStamp = 1;

template <class Shadow>
void SV_PrefetchRunStart(const PlayerNetState *ps)
{
    const char *run = reinterpret_cast<const char *>(ps) + Shadow::offset;
    constexpr int bytes = RUN_PREFETCH_AHEAD < Shadow::blocks * 64 ? RUN_PREFETCH_AHEAD : Shadow::blocks * 64;
    for (int at = 0; at < bytes; at += 64)
        _mm_prefetch(run + at, _MM_HINT_T0);
}

// The shadow of a new run, under a new stamp.
template <class Shadow>
void SV_RenewShadow(Shadow *shadow, const uint8_t *run)
{
    std::memset(shadow->nonzero, 0, sizeof(shadow->nonzero));
    uint32_t count = 0;
    for (int b = 0; b < Shadow::blocks; b++)
    {
        if (SV_AllZero(SV_BlockBits(run + b * 64)))
            continue;
        shadow->nonzero[b >> 5] |= 1u << (b & 31);
        std::memcpy(shadow->bytes + count * 64, run + b * 64, 64);
        count++;
    }
    shadow->nonzeroCount = count;
    shadow->stamp = sv_nextPlayerStateStamp++;
}

template <bool WIDE, class Shadow>
uint64_t SV_StampRun(Shadow *shadow, const PlayerNetState *ps)
{
    const uint8_t *run = reinterpret_cast<const uint8_t *>(ps) + Shadow::offset;
    bool same;
    if constexpr (WIDE)
        same = shadow->stamp != 0 && SV_RunMatchesShadowWide(shadow, run);
    else
        same = shadow->stamp != 0 && SV_RunMatchesShadow(shadow, run);
    if (!same)
    {
        SV_RenewShadow(shadow, run);
        if constexpr (Shadow::offset == PLAYER_WEAPONS_OFFSET)
        {
            shadow->withNaN = false;
            for (int i = 0; i < MAX_WEAPONS; i++)
                shadow->withNaN |= std::isnan(ps->heatpercent[i]);
        }
    }
    return shadow->withNaN ? 0 : shadow->stamp;
}
}  // namespace

bool sv_stampWide = Sys_HasAvx2();

PlayerStateStamps SV_StampPlayerState(PlayerStateShadows *shadows, const PlayerNetState *ps)
{
    // The form is chosen once for both runs.
    PlayerStateStamps stamps;
    if (sv_stampWide)
    {
        stamps.weapons = SV_StampRun<true>(&shadows->weapons, ps);
        stamps.tail = SV_StampRun<true>(&shadows->tail, ps);
    }
    else
    {
        stamps.weapons = SV_StampRun<false>(&shadows->weapons, ps);
        stamps.tail = SV_StampRun<false>(&shadows->tail, ps);
    }
    return stamps;
}

namespace
{
// Asks ahead for the first stretch of both runs of a record.
void SV_PrefetchPlayerStateRuns(const PlayerNetState *ps)
{
    SV_PrefetchRunStart<decltype(PlayerStateShadows::weapons)>(ps);
    SV_PrefetchRunStart<decltype(PlayerStateShadows::tail)>(ps);
}

// Asks ahead for the lines of a client's next frame that every build
// writes: the player state outside its runs and the frame's counters.
void SV_PrefetchFrameOutsideRuns(const ServerClient *client)
{
    const ClientSnapshotFrame *frame = &client->frames[client->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
    const uintptr_t at = reinterpret_cast<uintptr_t>(frame);
    auto ask = [at](size_t start, size_t end) {
        for (uintptr_t line = (at + start) & ~uintptr_t{63}; line < at + end; line += 64)
            _mm_prefetch(reinterpret_cast<const char *>(line), _MM_HINT_T0);
    };
    ask(0, PLAYER_WEAPONS_OFFSET);
    ask(PLAYER_WEAPONS_OFFSET + PLAYER_WEAPONS_SIZE, PLAYER_TAIL_OFFSET);
    ask(PLAYER_TAIL_OFFSET + PLAYER_TAIL_SIZE, sizeof(ClientSnapshotFrame));
}
}  // namespace

void SV_PrefetchShadows(const PlayerStateShadows *shadows)
{
    _mm_prefetch(reinterpret_cast<const char *>(&shadows->weapons), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(&shadows->tail), _MM_HINT_T0);
}

int SV_SamePlayerStateRuns(const PlayerStateStamps &from, const PlayerStateStamps &to)
{
    int same = 0;
    if (from.weapons != 0 && from.weapons == to.weapons)
        same |= PS_SAME_WEAPON_ARRAYS;
    if (from.tail != 0 && from.tail == to.tail)
        same |= PS_SAME_TAIL;
    return same;
}

bool SV_PlayerRowsOutsideRuns()
{
    static const bool outside = [] {
        auto overlaps = [](size_t at, size_t end, size_t runOffset, size_t runSize) {
            return at < runOffset + runSize && end > runOffset;
        };
        for (int i = 0; i < playerStateFieldList.count; i++)
        {
            const int32_t offset = playerStateFieldList.fields[i].offset;
            if (offset < 0)
                return false;
            const size_t at = static_cast<size_t>(offset);
            const size_t end = at + sizeof(int32_t);
            if (overlaps(at, end, PLAYER_WEAPONS_OFFSET, PLAYER_WEAPONS_SIZE) ||
                overlaps(at, end, PLAYER_TAIL_OFFSET, PLAYER_TAIL_SIZE))
                return false;
        }
        return true;
    }();
    return outside;
}

void SV_CopyPlayerStateRuns(PlayerNetState *to, const PlayerNetState *from, int held)
{
    auto *out = reinterpret_cast<uint8_t *>(to);
    const auto *in = reinterpret_cast<const uint8_t *>(from);
    size_t start = 0;
    auto copyTo = [&](size_t end) {
        if (end > start)
            std::memcpy(out + start, in + start, end - start);
    };
    if (held & PS_SAME_WEAPON_ARRAYS)
    {
        copyTo(PLAYER_WEAPONS_OFFSET);
        start = PLAYER_WEAPONS_OFFSET + PLAYER_WEAPONS_SIZE;
    }
    if (held & PS_SAME_TAIL)
    {
        copyTo(PLAYER_TAIL_OFFSET);
        start = PLAYER_TAIL_OFFSET + PLAYER_TAIL_SIZE;
    }
    copyTo(sizeof(PlayerNetState));
}

uint64_t sv_gameRecordWrites;

namespace
{
// The shadows of each client slot's live player state.
PlayerStateShadows sv_playerStateShadows[MAX_CLIENTS];

// Which 64-byte blocks of each run of a frame's player state are not all
// zeros, as the build of the frame left them, under the stamps the runs
// had then (0: not known).  A later build of the frame whose run changed
// since copies the blocks that are not zeros on either side only: the
// others are zeros in both.
template <class Shadow>
struct RunBlocks
{
    uint64_t stamp;
    uint32_t nonzero[(Shadow::blocks + 31) / 32];
};
struct alignas(64) FrameRunBlocks
{
    RunBlocks<decltype(PlayerStateShadows::weapons)> weapons;
    RunBlocks<decltype(PlayerStateShadows::tail)> tail;
};
FrameRunBlocks sv_frameRunBlocks[MAX_CLIENTS][PACKET_BACKUP];

// Brings a frame's run from the bytes of stamp held to the live ones of
// the shadow's stamp, when the blocks of both are known; true when it did.
template <class Shadow>
bool SV_CopyRunBlocks(PlayerNetState *to, const PlayerNetState *from, RunBlocks<Shadow> *kept, const Shadow &shadow,
                      uint64_t held, uint64_t live)
{
    const bool known = held != 0 && kept->stamp == held && live != 0 && shadow.stamp == live;
    if (known)
    {
        auto *out = reinterpret_cast<uint8_t *>(to) + Shadow::offset;
        const auto *in = reinterpret_cast<const uint8_t *>(from) + Shadow::offset;
        for (int w = 0; w < (Shadow::blocks + 31) / 32; w++)
        {
            for (uint32_t bits = kept->nonzero[w] | shadow.nonzero[w]; bits; bits &= bits - 1)
            {
                const int b = w * 32 + __builtin_ctz(bits);
                std::memcpy(out + b * 64, in + b * 64, 64);
            }
        }
    }
    // What the frame holds after the build: the live run.
    kept->stamp = live != 0 && shadow.stamp == live ? live : 0;
    std::memcpy(kept->nonzero, shadow.nonzero, sizeof(kept->nonzero));
    return known;
}

// A send of all snapshots: its builds, its messages and its archive.  The
// stamps a build takes are kept with the send and the count of game record
// writes they were taken under, for the archive of the same send.
uint64_t sv_sendSerial;
bool sv_inSend;

struct SendStamps
{
    const PlayerNetState *record;
    uint64_t send;
    uint64_t gameRecordWrites;
    PlayerStateStamps stamps;
};
SendStamps sv_sendStamps[MAX_CLIENTS];

// The snapshots sent while one lives are one send (an error that unwinds
// through them ends it too).
struct SendWindow
{
    SendWindow()
    {
        sv_sendSerial++;
        sv_inSend = true;
    }
    ~SendWindow() { sv_inSend = false; }
    SendWindow(const SendWindow &) = delete;
    SendWindow &operator=(const SendWindow &) = delete;
};

void SV_KeepSendStamps(size_t slot, const PlayerNetState *record, const PlayerStateStamps &stamps)
{
    SendStamps &kept = sv_sendStamps[slot];
    kept.record = sv_inSend ? record : nullptr;
    kept.send = sv_sendSerial;
    kept.gameRecordWrites = sv_gameRecordWrites;
    kept.stamps = stamps;
}

struct LiveClient
{
    const ClientNetInfo *cs;
    ContentId id;
    int32_t number;  // its client index (the slot's number)
};

LiveClient sv_liveClients[MAX_CLIENTS];
int sv_numLiveClients;
uint64_t sv_liveClientsPass;
// The id of the pass's live list: the last pass's when it lists the same
// states under the same ids, a new one otherwise.
ContentId sv_liveClientListId = NO_CONTENT_ID;
ContentId sv_lastLiveClientIds[MAX_CLIENTS];

// The client states every live snapshot of a pass lists: those of the
// connected slots whose record holds their own index, in slot order.
void SV_ListLiveClients()
{
    if (sv_liveClientsPass == sv_buildPass)
        return;
    sv_liveClientsPass = sv_buildPass;
    int count = 0;
    const int maxClients = SV_MaxClients();
    for (int slot = 0; slot < maxClients; slot++)
    {
        if (svs.clients[slot].state <= CS_ZOMBIE)
            continue;
        const ClientNetInfo *cs = G_ClientStateRecord(slot);
        if (!cs || cs->clientIndex != slot)
            continue;
        sv_liveClients[count].cs = cs;
        sv_liveClients[count].id = slot < MAX_CLIENTS ? sv_liveClientIds.For(slot, cs) : SV_NewContentId();
        sv_liveClients[count].number = slot;
        count++;
    }
    bool sameList = sv_liveClientListId != NO_CONTENT_ID && count == sv_numLiveClients && count <= MAX_CLIENTS;
    for (int i = 0; i < count && sameList; i++)
        sameList = sv_lastLiveClientIds[i] == sv_liveClients[i].id;
    if (!sameList)
    {
        sv_liveClientListId = count <= MAX_CLIENTS ? SV_NewContentId() : NO_CONTENT_ID;
        for (int i = 0; i < count && i < MAX_CLIENTS; i++)
            sv_lastLiveClientIds[i] = sv_liveClients[i].id;
    }
    sv_numLiveClients = count;
}
// A run of client ring slots that a live list's append wrote: the slots
// from slot on took the ids of list (count of them) at the append counter
// counter, with the ring of ringSize and the appends' jumps then.  Within
// one count of jumps a counter always lands on counter % ringSize, so an
// append whose counter is exactly one ring later than the run's is the
// first since then to reach any of its slots: they still hold the list's
// ids, and an append of the same list there would copy nothing.  Runs are
// kept by their first slot, one to a place; a run that lost its place is
// only an append that reads its keys.
struct KeptClientRun
{
    ContentId list;
    int32_t slot;
    int32_t count;
    int32_t counter;
    int32_t ringSize;
    uint32_t jumps;
};
// A prime: the first slots of equal lists, multiples of their length, fall
// on distinct places for one ring of them.
constexpr int KEPT_CLIENT_RUNS = 4093;
KeptClientRun sv_keptClientRuns[KEPT_CLIENT_RUNS];
}  // namespace

bool sv_keepClientRuns = true;
uint64_t sv_keptClientRunsMet;

namespace
{
// The pass's live client states into the frame, as SV_AppendSnapshotClient
// appends each, with the ring counters kept here and put back at the end
// (and before an error).
void SV_AppendLiveClients(ClientSnapshotFrame *frame)
{
    const int32_t ringSize = svs.numSnapshotClients;
    int32_t next = svs.nextSnapshotClients;
    int32_t slot = sv_clientAppendSlot.For(next, ringSize);
    const int32_t first = frame->num_clients;
    auto putBack = [&](int appended) {
        svs.nextSnapshotClients = next;
        frame->num_clients = first + appended;
        sv_clientAppendSlot.counter = next;
        sv_clientAppendSlot.slot = slot;
    };
    const int32_t count = sv_numLiveClients;
    const int32_t firstCounter = next;
    const int32_t firstSlot = slot;
    KeptClientRun &run = sv_keptClientRuns[static_cast<uint32_t>(slot) % KEPT_CLIENT_RUNS];
    const bool listKept = sv_liveClientListId != NO_CONTENT_ID && count > 0 && count <= ringSize;
    if (sv_keepClientRuns && listKept && run.list == sv_liveClientListId && run.slot == slot && run.count == count &&
        run.ringSize == ringSize && run.jumps == sv_clientAppendSlot.jumps &&
        static_cast<int64_t>(next) - run.counter == ringSize &&
        static_cast<int64_t>(next) + count <= RING_COUNTER_LIMIT)
    {
        // The slots hold the list's ids: the appends only count.
        next += count;
        slot += count;
        if (slot >= ringSize)
            slot -= ringSize;
        putBack(count);
        run.counter = firstCounter;
        sv_keptClientRunsMet++;
        return;
    }
    for (int i = 0; i < sv_numLiveClients; i++)
    {
        if (next >= RING_COUNTER_LIMIT)
        {
            putBack(i);
            Com_RaiseError(ERR_FATAL, "\025svs.nextSnapshotClients wrapped");
        }
        const LiveClient &live = sv_liveClients[i];
        // The ring holds 32 frames of every client slot's client states:
        // while every client is sent every frame, a slot meets the state of
        // the same client again, most often unchanged, under the same id.
        // An id is given to the state of one client index only, so a key
        // of the same id holds the number already.
        RingSlotKey &key = sv_snapshotClientKeys[slot];
        if (key.id != live.id)
        {
            SV_CopyRingRecord(&sv_snapshotClients[slot], live.cs);
            key.id = live.id;
            key.number = live.number;
        }
        next++;
        if (++slot == ringSize)
            slot = 0;
    }
    putBack(sv_numLiveClients);
    if (listKept)
        run = KeptClientRun{sv_liveClientListId, firstSlot, count, firstCounter, ringSize, sv_clientAppendSlot.jumps};
}
}  // namespace

PlayerStateShadows *SV_PlayerStateShadows(int slot) { return &sv_playerStateShadows[slot]; }

namespace
{
// The live player state that this send's build of the client is to stamp,
// or null where it is not due or its build takes none (or raises an error
// on it).  A guess only where the send's own steps before the build change
// what it reads: stamps kept for a record the build does not stamp are
// never used, and a record stamped here again by the build gets the same.
const PlayerNetState *SV_BuildStampsRecord(const ServerClient *client)
{
    if (client->state == CS_FREE || client->nextSnapshotTime > svs.time || client->netchan.sendingFragments)
        return nullptr;
    if (!SV_IsActiveOrZombie(client) || !client->gentity || client->state == CS_ZOMBIE)
        return nullptr;
    if (svMap.state != SS_GAME || svs.numSnapshotEntities <= 0 || svs.numSnapshotClients <= 0)
        return nullptr;
    const auto *live = static_cast<const PlayerNetState *>(SV_GameClientNum(SV_ClientNum(client)));
    if (!live || static_cast<uint32_t>(live->clientNum) > 1023)
        return nullptr;
    return live;
}

// Stamps the live player states of the due clients before their builds, in
// one sweep: each stamp reads some 14 KB that no other step of the build
// needs, and read between the builds they push out of the near caches the
// entity lists that every build walks.  A build takes the stamps kept here
// while they hold (SV_SendStampsOf): the same record, in the same send, and
// no call that may change a game record since.
void SV_StampDueClientsAhead(int maxClients)
{
    if (maxClients > MAX_CLIENTS)
        maxClients = MAX_CLIENTS;
    const PlayerNetState *next = nullptr;
    int nextSlot = 0;
    auto findNext = [&](int from) {
        next = nullptr;
        for (nextSlot = from; nextSlot < maxClients; nextSlot++)
        {
            if ((next = SV_BuildStampsRecord(&svs.clients[nextSlot])) != nullptr)
                return;
        }
    };
    findNext(0);
    while (next)
    {
        const int slot = nextSlot;
        const PlayerNetState *live = next;
        findNext(slot + 1);
        // The next record's shadows and the start of its runs come in while
        // this one is stamped.
        if (next)
        {
            SV_PrefetchShadows(&sv_playerStateShadows[nextSlot]);
            SV_PrefetchPlayerStateRuns(next);
        }
        SV_KeepSendStamps(static_cast<size_t>(slot), live, SV_StampPlayerState(&sv_playerStateShadows[slot], live));
    }
}
}  // namespace

bool SV_SendStampsOf(int slot, const PlayerNetState *record, PlayerStateStamps *stamps)
{
    if (!sv_inSend || slot < 0 || slot >= MAX_CLIENTS)
        return false;
    const SendStamps &kept = sv_sendStamps[slot];
    if (kept.record != record || kept.send != sv_sendSerial || kept.gameRecordWrites != sv_gameRecordWrites)
        return false;
    *stamps = kept.stamps;
    return true;
}

void SV_BuildClientSnapshot(ServerClient *client)
{
    SV_BeginBuildPassUnlessInOne();
    const int frameSlot = client->netchan.outgoingSequence & (PACKET_BACKUP - 1);
    ClientSnapshotFrame *frame = &client->frames[frameSlot];
    frame->physicsTime = svMap.physicsTime;
    frame->num_entities = 0;
    frame->num_clients = 0;
    frame->clientListId = 0;                // none until the build has appended the pass's live list
    frame->psStamps = PlayerStateStamps{};  // none until the build has the player state
    // What ps holds stays known only where the build writes it in full below.
    const PlayerStateStamps held = client->framePsHeld[frameSlot];
    client->framePsHeld[frameSlot] = PlayerStateStamps{};
    // A frame built without the player's state codes zeros.
    if (!client->gentity || client->state == CS_ZOMBIE)
    {
        std::memset(&frame->ps, 0, sizeof(frame->ps));
        return;
    }
    frame->first_entity = svs.nextSnapshotEntities;
    frame->first_client = svs.nextSnapshotClients;
    if (svMap.state != SS_GAME || svs.numSnapshotEntities <= 0 || svs.numSnapshotClients <= 0)
    {
        std::memset(&frame->ps, 0, sizeof(frame->ps));
        return;
    }

    const int clientNum = SV_ClientNum(client);
    const CachedSnapshotFrame *archived = SV_ChooseArchivedFrame(clientNum);
    const int timeDelta = archived ? svs.time - archived->serverTime : 0;

    const void *record = SV_GameClientNum(clientNum);
    if (!record)
    {
        std::memset(&frame->ps, 0, sizeof(frame->ps));
        return;
    }
    const auto *live = static_cast<const PlayerNetState *>(record);
    if (static_cast<uint32_t>(live->clientNum) > 1023)
    {
        std::memcpy(&frame->ps, record, sizeof(frame->ps));
        Com_RaiseError(ERR_DROP, "\025SV_BuildClientSnapshot: bad gEnt");
    }
    PlayerStateStamps stamps{};
    const uintptr_t at = reinterpret_cast<uintptr_t>(client) - reinterpret_cast<uintptr_t>(svs.clients);
    if (at < sizeof(svs.clients))
    {
        const size_t slot = at / sizeof(ServerClient);
        // The send stamps its due records ahead of the builds: those stamps
        // are taken while they hold.
        const bool stampedAhead = SV_SendStampsOf(static_cast<int>(slot), live, &stamps);
        if (!stampedAhead)
        {
            // The next slot's shadows are read by the next build.
            if (slot + 1 < MAX_CLIENTS)
                SV_PrefetchShadows(&sv_playerStateShadows[slot + 1]);
            stamps = SV_StampPlayerState(&sv_playerStateShadows[slot], live);
            SV_KeepSendStamps(slot, live, stamps);
        }
        // The parts of the next slot's frame that its build writes (and the
        // start of its runs, for a build that stamps them) come in while
        // this build goes on.
        if (slot + 1 < MAX_CLIENTS && slot + 1 < static_cast<size_t>(SV_MaxClients()))
        {
            if (!stampedAhead)
            {
                if (const void *next = SV_GameClientNum(static_cast<int>(slot) + 1))
                    SV_PrefetchPlayerStateRuns(static_cast<const PlayerNetState *>(next));
            }
            SV_PrefetchFrameOutsideRuns(&svs.clients[slot + 1]);
            _mm_prefetch(
                reinterpret_cast<const char *>(
                    &sv_frameRunBlocks[slot + 1][svs.clients[slot + 1].netchan.outgoingSequence & (PACKET_BACKUP - 1)]),
                _MM_HINT_T0);
        }
    }
    int copied = SV_SamePlayerStateRuns(held, stamps);
    if (at < sizeof(svs.clients))
    {
        const size_t slot = at / sizeof(ServerClient);
        if (slot < MAX_CLIENTS)
        {
            FrameRunBlocks &blocks = sv_frameRunBlocks[slot][frameSlot];
            const PlayerStateShadows &shadows = sv_playerStateShadows[slot];
            // A run the frame holds keeps its blocks as they are.
            if (!(copied & PS_SAME_WEAPON_ARRAYS) &&
                SV_CopyRunBlocks(&frame->ps, live, &blocks.weapons, shadows.weapons, held.weapons, stamps.weapons))
                copied |= PS_SAME_WEAPON_ARRAYS;
            if (!(copied & PS_SAME_TAIL) &&
                SV_CopyRunBlocks(&frame->ps, live, &blocks.tail, shadows.tail, held.tail, stamps.tail))
                copied |= PS_SAME_TAIL;
        }
    }
    SV_CopyPlayerStateRuns(&frame->ps, live, copied);
    frame->psStamps = stamps;
    client->framePsHeld[frameSlot] = stamps;

    float eye[3] = {frame->ps.origin[0], frame->ps.origin[1], frame->ps.origin[2] + frame->ps.viewHeightCurrent};
    Math_OffsetAlongRight(eye, frame->ps.viewangles[1], frame->ps.leanf, 16.0f, 20.0f);
    float fogDistSq = G_FogOpaqueDistanceSq();
    if (fogDistSq == NO_FOG_DISTANCE_SQ)
        fogDistSq = 0.0f;

    if (archived)
        SV_AddArchivedEntities(frame, archived, eye, fogDistSq, timeDelta);
    else
        SV_AddLiveEntities(frame, eye, fogDistSq);

    if (archived)
    {
        for (int i = 0; i < archived->num_clients; i++)
            SV_AppendSnapshotClient(frame,
                                    &sv_cachedSnapshotClients[(archived->first_client + i) % NUM_CACHED_CLIENTS].cs,
                                    SV_NewContentId());
        return;
    }
    SV_ListLiveClients();
    SV_AppendLiveClients(frame);
    frame->clientListId = sv_liveClientListId;
}

int SV_EntityVisibleFromPoint(const float *point, int entityNumber)
{
    if (entityNumber < 0 || entityNumber >= MAX_GENTITIES)
        Com_RaiseError(ERR_DROP, "\025SV_SvEntityForGentity: bad gEnt %d", entityNumber);
    GameEntityHead *ent = SV_EntityHead(entityNumber);
    if (!ent || !ent->r.linked)
        return 0;
    if (ent->r.broadcastTime)
        return 1;
    if (ent->r.svFlags & 0x01)
        return 0;
    if (ent->r.svFlags & 0x18)
        return 1;
    const SvEntity *svEnt = &svMap.svEntities[entityNumber];
    if (svEnt->numClusters == 0)
        return 0;
    // A point outside every cluster has no PVS to index: as in a snapshot,
    // the entity is then visible.
    const int cluster = CM_ClusterOfLeaf(CM_LeafForPoint(point));
    if (cluster < 0)
        return 1;
    if (!SV_EntityClustersVisible(svEnt, CM_GetClusterVisibility(cluster)))
        return 0;
    const float fogDistSq = G_FogOpaqueDistanceSq();
    if (fogDistSq == NO_FOG_DISTANCE_SQ)
        return 1;
    return Math_BoxWithinDistance(ent->r.absmin, ent->r.absmax, point, fogDistSq) ? 0 : 1;
}

namespace
{
// Asks ahead for the lines of a ring's keys that a frame's list walks, in
// the order the list writer reads them.
void SV_PrefetchRingKeys(const RingSlotKey *keys, int ringSize, int first, int count)
{
    if (ringSize <= 0 || first < 0 || count <= 0)
        return;
    int slot = first % ringSize;
    for (int left = count < ringSize ? count : ringSize; left > 0;)
    {
        const int run = left < ringSize - slot ? left : ringSize - slot;
        const uintptr_t end = reinterpret_cast<uintptr_t>(keys + slot + run);
        for (uintptr_t line = reinterpret_cast<uintptr_t>(keys + slot) & ~uintptr_t{63}; line < end; line += 64)
            _mm_prefetch(reinterpret_cast<const char *>(line), _MM_HINT_T0);
        left -= run;
        slot = 0;
    }
}

// Asks ahead for what a client's snapshot message reads first: the
// player-state rows it compares and the ring keys of both lists, those of
// the frame just built and of the frame it is likely coded against.  The
// keys of the older frame were written a frame or more ago and have left
// the near caches since.
void SV_PrefetchSnapshotRows(const ServerClient *client)
{
    const ClientSnapshotFrame *frame = &client->frames[client->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
    MSG_PrefetchRows(&frame->ps, playerStateFieldList.fields, playerStateFieldList.count);
    SV_PrefetchRingKeys(sv_snapshotEntityKeys, svs.numSnapshotEntities, frame->first_entity, frame->num_entities);
    if (client->deltaMessage <= 0)
        return;
    const ClientSnapshotFrame *base = &client->frames[client->deltaMessage & (PACKET_BACKUP - 1)];
    MSG_PrefetchRows(&base->ps, playerStateFieldList.fields, playerStateFieldList.count);
    SV_PrefetchRingKeys(sv_snapshotEntityKeys, svs.numSnapshotEntities, base->first_entity, base->num_entities);
    // Two frames of one live client list code as nothing, without reading a key.
    if (base->clientListId == 0 || base->clientListId != frame->clientListId)
    {
        SV_PrefetchRingKeys(sv_snapshotClientKeys, svs.numSnapshotClients, frame->first_client, frame->num_clients);
        SV_PrefetchRingKeys(sv_snapshotClientKeys, svs.numSnapshotClients, base->first_client, base->num_clients);
    }
}
}  // namespace

void SV_WriteClientSnapshot(ServerClient *client, MsgBuffer *msg)
{
    ClientSnapshotFrame *frame = &client->frames[client->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
    frame->serverTime = svsHeader.time;
    frame->physicsTime = svsHeader.physicsTime;

    const ClientSnapshotFrame *base = nullptr;
    int deltaNum = 0;
    if (client->deltaMessage > 0 && client->state == CS_ACTIVE)
    {
        const int age = client->netchan.outgoingSequence - client->deltaMessage;
        const ClientSnapshotFrame *candidate = &client->frames[client->deltaMessage & (PACKET_BACKUP - 1)];
        if (age > MAX_DELTA_AGE || age <= 0)
        {
            Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "%s: Delta request from out of date packet.\n",
                                        client->name);
        }
        else if (candidate->first_entity < svsHeader.nextSnapshotEntities - svsHeader.numSnapshotEntities)
        {
            Com_PrintWarningToChannel(
                CON_CHANNEL_SERVER,
                "%s: Delta request from out of date entities - delta against entity %i, oldest is %i, current is %i.  Their old snapshot had %i entities in it\n",
                client->name, candidate->first_entity, svsHeader.nextSnapshotEntities - svsHeader.numSnapshotEntities,
                svsHeader.nextSnapshotEntities, candidate->num_entities);
        }
        else if (candidate->first_client < svs.nextSnapshotClients - svsHeader.numSnapshotClients)
        {
            // The base's client states have left their ring: in full.
        }
        else if (candidate->serverTime <= 0)
        {
            // The acknowledged message carried no snapshot (a game state, or
            // a message of the loading client): nothing to code against.
        }
        else
        {
            base = candidate;
            deltaNum = age;
        }
    }

    if (client->state == CS_ACTIVE)
        client->snapshotActive = 1;
    else if (client->state == CS_CONNECTED || client->state == CS_CLIENTLOADING)
        client->snapshotActive = 0;
    int flags = svsHeader.snapshotServerFlag;
    if (client->rateDelayed)
        flags |= 1;
    if (!client->snapshotActive)
        flags |= 2;

    MSG_WriteUInt8(msg, SVC_SNAPSHOT);
    MSG_WriteInt32(msg, svsHeader.time);
    MSG_WriteInt32(msg, svsHeader.physicsTime);
    MSG_WriteUInt8(msg, deltaNum);
    MSG_WriteUInt8(msg, flags);

    DeltaWriteContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.clientNum = SV_ClientNum(client);
    ctx.deltaTime = base ? base->serverTime : 0;
    // Runs of the same stamp hold the same bytes: their comparison is left out.
    const int same = base ? SV_SamePlayerStateRuns(base->psStamps, frame->psStamps) : 0;
    MSG_WritePlayerStateDeltaKnowing(&ctx, msg, svsHeader.time, base ? &base->ps : nullptr, &frame->ps, same);
    SV_WriteEntityList(msg, &ctx, base, frame);
    SV_WriteClientList(client, msg, &ctx, base, frame);
    for (int i = 0; i < Dvar_GetInt(sv_padPackets) && !msg->overflowed; i++)
        MSG_WriteUInt8(msg, 0);
}

void SV_CountDeliveredBytes(int coded, int uncoded)
{
    sv_bandwidth.codedThisFrame += coded;
    sv_bandwidth.uncodedThisFrame += uncoded;
}

void SV_SendAllSnapshots()
{
    sv_bandwidth.codedThisFrame = 0;
    sv_bandwidth.uncodedThisFrame = 0;
    std::memset(sv_clientDue, 0, sizeof(sv_clientDue));
    const int maxClients = SV_MaxClients();
    int dueCount = 0;

    const SendWindow send;
    SV_StampDueClientsAhead(maxClients);
    // The snapshots below are built from the same live records.
    std::optional<SnapshotBuildPass> pass;
    pass.emplace();

    for (int i = 0; i < maxClients; i++)
    {
        ServerClient *client = &svs.clients[i];
        if (client->state == CS_FREE || client->nextSnapshotTime > svs.time)
            continue;
        dueCount++;
        if (client->netchan.sendingFragments)
        {
            const int unsent = client->netchan.fragmentSendLength - client->netchan.fragmentSendOffset;
            client->nextSnapshotTime = svs.time + SV_ClientRateDelayMsec(client, unsent);
            SV_SendPendingFragment(client, &client->netchan);
            continue;
        }
        sv_clientDue[i] = 1;
        if (SV_IsActiveOrZombie(client))
            SV_BuildClientSnapshot(client);
    }
    pass.reset();

    SV_UpdateSvsHeader();
    NET_BeginSendBatch();
    int nextDue = 0;
    for (int i = 0; i < maxClients; i++)
    {
        if (!sv_clientDue[i])
            continue;
        ServerClient *client = &svs.clients[i];
        // While this message is written, the next one's player-state rows
        // come in.
        if (nextDue <= i)
            nextDue = i + 1;
        while (nextDue < maxClients && !sv_clientDue[nextDue])
            nextDue++;
        if (nextDue < maxClients && SV_IsActiveOrZombie(&svs.clients[nextDue]))
            SV_PrefetchSnapshotRows(&svs.clients[nextDue]);
        MsgBuffer msg;
        SV_BeginClientMessage(client, &msg);
        if (SV_IsActiveOrZombie(client))
            SV_WriteClientSnapshot(client, &msg);
        SV_FinishClientMessage(client, &msg);
        SV_SendClientVoiceData(client);
    }

    SV_StampBatchedSends();
    NET_EndSendBatch();
    if (Dvar_GetBool(sv_showAverageBPS) && dueCount > 0)
        SV_UpdateBandwidthStats(dueCount);

    MsgBuffer archive;
    const bool archiving = svMap.state == SS_GAME;
    if (archiving)
    {
        MSG_InitBuffer(&archive, sv_archiveMessageBuffer, sizeof(sv_archiveMessageBuffer));
        SV_WriteArchivedSnapshot(&archive);
    }
    SV_ReadBackSvsHeader();
    if (archiving)
    {
        if (archive.overflowed)
            Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER,
                                        "SV_ArchiveSnapshot: ignoring snapshot because it overflowed.\n");
        else
            SV_StoreArchivedSnapshot(archive.data, archive.cursize);
    }
}
