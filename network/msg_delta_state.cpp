// The coders of the snapshot records: entities by the field list of their
// type, archived entities, client information, player states with their
// arrays, objectives and hud elements.
#include "network/net_fields.h"

#include "network/msg.h"
#include "network/net_chan.h"
#include "playersim/playersim.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
const uint8_t msgZeroRecord[sizeof(PlayerNetState)] = {};

template <typename Record>
const Record *MSG_BaseOrZero(const Record *from)
{
    static_assert(sizeof(Record) <= sizeof(msgZeroRecord));
    return from ? from : reinterpret_cast<const Record *>(msgZeroRecord);
}

bool MSG_FieldUnchanged(const void *from, const void *to, const DeltaFieldDef *field)
{
    const uint8_t *fromField = static_cast<const uint8_t *>(from) + field->offset;
    const uint8_t *toField = static_cast<const uint8_t *>(to) + field->offset;
    return MSG_SameWord(fromField, toField) || MSG_ValuesAreEqual(field->bits, fromField, toField);
}

// Whether length bytes at a and at b are the same: sixty-four bytes a step
// for the large arrays of a player state, the last step overlapping the one
// before it.
bool MSG_SameBytes(const void *a, const void *b, size_t length)
{
    const uint8_t *x = static_cast<const uint8_t *>(a);
    const uint8_t *y = static_cast<const uint8_t *>(b);
    if (length < 16)
        return !std::memcmp(x, y, length);
    auto same16 = [x, y](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + at)));
    };
    size_t at = 0;
    for (; at + 64 <= length; at += 64)
    {
        const __m128i all =
            _mm_and_si128(_mm_and_si128(same16(at), same16(at + 16)), _mm_and_si128(same16(at + 32), same16(at + 48)));
        if (_mm_movemask_epi8(all) != 0xFFFF)
            return false;
    }
    for (; at + 16 <= length; at += 16)
    {
        if (_mm_movemask_epi8(same16(at)) != 0xFFFF)
            return false;
    }
    return at == length || _mm_movemask_epi8(same16(length - 16)) == 0xFFFF;
}

bool MSG_DumpEntities() { return Dvar_GetBool(msg_dumpEnts); }

// Truncation toward zero as the processor does it (the lowest integer for
// values out of range and for what is not a number).
int32_t MSG_TruncateToInt(float value)
{
    if (value >= -2147483648.0f && value < 2147483648.0f)
        return static_cast<int32_t>(value);
    return INT32_MIN;
}

// --- Player-state prediction ------------------------------------------------------------

constexpr int PLAYER_STATE_COUNT_BITS = 8;
constexpr int EF_VEHICLE_RIDE_TOLERANCE = 0x4000;  // a player on a vehicle: a looser origin match
constexpr int EF_VIEW_ANGLES_SENT = 0x2;
constexpr int OTHERFLAG_VIEW_ANGLES_SENT = 0x2;
constexpr int PM_VIEW_ANGLES_SENT = 5;

// The prediction bit: 0 when the client has predicted this state itself, so
// that its origin, velocity and the rows marked predicted can be left out.
bool MSG_PlayerStateNeedsPrediction(const DeltaWriteContext *ctx, const PlayerNetState *to)
{
    if (ctx->archived || !msgDelta.clientArchive)
        return true;
    float distanceSquared = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        float d = to->origin[i] - ctx->predictedOrigin[i];
        distanceSquared += d * d;
    }
    float limit = (to->eFlags & EF_VEHICLE_RIDE_TOLERANCE) ? 100.0f : 0.01f;
    if (distanceSquared <= limit && ctx->predictedCommandTime == to->commandTime)
        return false;
    return true;
}

bool MSG_ViewAnglesAreSent(const DeltaWriteContext *ctx, const PlayerNetState *from, const PlayerNetState *to)
{
    return ctx->archived || (to->otherFlags & OTHERFLAG_VIEW_ANGLES_SENT) ||
           ((from->eFlags ^ to->eFlags) & EF_VIEW_ANGLES_SENT) || to->pm_type == PM_VIEW_ANGLES_SENT;
}

// The player-state table's rows by their rules, as bits by row index.
constexpr int ROW_WORDS = DELTA_MAX_ROWS / 32;

// The row masks of one way a state is coded (archived or not, angles sent or
// not, prediction bit set or not).
struct PlayerRowRules
{
    // The rows decided by a rule of their own (angles by whether they are
    // sent, predicted rows by the prediction bit): changed ones among them,
    // and the table's other rows, which change when their words differ and
    // their values by the kind's rule.
    uint32_t ownChanged[ROW_WORDS];
    uint32_t byValue[ROW_WORDS];
    // The rows written through their kind whatever their words (those with no
    // changed bit, the predicted ones coded against 0) and, of those, the
    // predicted ones; the others written so when their words differ.
    uint32_t alwaysWritten[ROW_WORDS];
    uint32_t forced[ROW_WORDS];
    uint32_t writtenIfDiffering[ROW_WORDS];
};

struct PlayerRowMasks
{
    PlayerRowRules rules[8];  // by MSG_PlayerRowRulesIndex
};

constexpr int MSG_PlayerRowRulesIndex(bool archived, bool anglesSent, bool predictionBit)
{
    return (archived ? 4 : 0) | (anglesSent ? 2 : 0) | (predictionBit ? 1 : 0);
}

const PlayerRowMasks &MSG_PlayerRowMasks()
{
    static const PlayerRowMasks masks = [] {
        uint32_t rows[ROW_WORDS] = {};       // the table's rows
        uint32_t always[ROW_WORDS] = {};     // no changed bit
        uint32_t angle[ROW_WORDS] = {};      // 16-bit angles
        uint32_t predicted[ROW_WORDS] = {};  // covered by the prediction bit
        for (int i = 0; i < playerStateFieldList.count && i < DELTA_MAX_ROWS; i++)
        {
            const DeltaFieldDef &field = playerStateFieldList.fields[i];
            const uint32_t bit = 1u << (i & 31);
            rows[i >> 5] |= bit;
            if (field.changeHint == DELTA_HINT_ALWAYS)
                always[i >> 5] |= bit;
            if (field.changeHint == DELTA_HINT_PREDICTED)
                predicted[i >> 5] |= bit;
            if (field.bits == DELTA_ANGLE16)
                angle[i >> 5] |= bit;
        }
        PlayerRowMasks m{};
        for (int archived = 0; archived < 2; archived++)
        {
            for (int anglesSent = 0; anglesSent < 2; anglesSent++)
            {
                for (int predictionBit = 0; predictionBit < 2; predictionBit++)
                {
                    PlayerRowRules &r = m.rules[MSG_PlayerRowRulesIndex(archived, anglesSent, predictionBit)];
                    for (int w = 0; w < ROW_WORDS; w++)
                    {
                        const uint32_t ownPredicted = archived ? 0u : predicted[w] & ~angle[w];
                        const uint32_t ownRule = angle[w] | ownPredicted;
                        r.ownChanged[w] =
                            ((anglesSent ? angle[w] : 0u) | (predictionBit ? ownPredicted : 0u)) & rows[w];
                        r.byValue[w] = ~ownRule & rows[w];
                        const uint32_t unsentAngles = anglesSent ? 0u : angle[w] & ~always[w];
                        const uint32_t written = archived ? 0u : predicted[w] & ~always[w] & ~unsentAngles;
                        r.forced[w] = predictionBit ? written : 0u;
                        r.alwaysWritten[w] = always[w] | r.forced[w];
                        r.writtenIfDiffering[w] = ~always[w] & ~unsentAngles & ~written;
                    }
                }
            }
        }
        return m;
    }();
    return masks;
}

// --- Player-state arrays ----------------------------------------------------------------

void MSG_WritePlayerStats(MsgBuffer *msg, const PlayerNetState *from, const PlayerNetState *to)
{
    int mask = 0;
    for (int i = 0; i < MAX_PLAYER_STATS; i++)
    {
        if (from->stats[i] != to->stats[i])
            mask |= 1 << i;
    }
    if (!mask)
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_PutBits(msg, mask, MAX_PLAYER_STATS);
    for (int i = 0; i < 3; i++)
    {
        if (mask & (1 << i))
            MSG_WriteInt16(msg, to->stats[i]);
    }
    if (mask & 8)
        MSG_PutBits(msg, to->stats[3], 6);
    if (mask & 16)
        MSG_WriteUInt8(msg, to->stats[4] & 0xFF);
}

void MSG_ReadPlayerStats(MsgBuffer *msg, PlayerNetState *to)
{
    if (MSG_ReadSingleBit(msg) != 1)
        return;
    int mask = MSG_GetBits(msg, MAX_PLAYER_STATS);
    for (int i = 0; i < 3; i++)
    {
        if (mask & (1 << i))
            to->stats[i] = MSG_ReadInt16(msg);
    }
    if (mask & 8)
        to->stats[3] = MSG_GetBits(msg, 6) & 63;
    if (mask & 16)
        to->stats[4] = MSG_ReadUInt8(msg) & 0xFF;
}

// Four 32-bit lane results (all ones or zeros) narrowed to one bit a slot.
inline uint32_t MSG_LaneBits(__m128i q0, __m128i q1, __m128i q2, __m128i q3)
{
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
}

// The slots at..at+15 of two per-weapon arrays that differ as == compares
// them, as bits by slot: a float that is not a number differs from
// everything, zeros of both signs are equal.
inline uint32_t MSG_DifferingSlots(const int32_t *from, const int32_t *to, int at)
{
    auto same = [from, to, at](int q) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at + 4 * q)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(to + at + 4 * q)));
    };
    return ~MSG_LaneBits(same(0), same(1), same(2), same(3)) & 0xFFFFu;
}

inline uint32_t MSG_DifferingSlots(const float *from, const float *to, int at)
{
    auto same = [from, to, at](int q) {
        return _mm_castps_si128(_mm_cmpeq_ps(_mm_loadu_ps(from + at + 4 * q), _mm_loadu_ps(to + at + 4 * q)));
    };
    return ~MSG_LaneBits(same(0), same(1), same(2), same(3)) & 0xFFFFu;
}

inline uint32_t MSG_DifferingSlots(const uint8_t *from, const uint8_t *to, int at)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(to + at));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu;
}

// A per-weapon array is sent as its changed slots: a set bit, the slot in 8
// bits and the value (as `sent` gives it) in `bits`; a clear bit ends the list.
// The slots are found sixteen at a time and written in their order; floats
// are compared as floats.
template <typename T, typename Sent>
void MSG_WriteWeaponArray(MsgBuffer *msg, const T *from, const T *to, int bits, Sent sent)
{
    static_assert(MAX_WEAPONS % 16 == 0 && MAX_WEAPONS <= 256);
    // An unchanged array is the closing bit alone.
    for (int at = 0; at < MAX_WEAPONS; at += 16)
    {
        for (uint32_t differing = MSG_DifferingSlots(from, to, at); differing; differing &= differing - 1)
        {
            const int i = at + __builtin_ctz(differing);
            MSG_WriteOneBit(msg);
            MSG_PutBits(msg, i, 8);
            MSG_PutBits(msg, sent(to[i]), bits);
        }
    }
    MSG_WriteZeroBit(msg);
}

// More slots than there are weapons overflow the message.
template <typename T>
void MSG_ReadWeaponArray(MsgBuffer *msg, T *to, int bits)
{
    for (int n = 0; n <= MAX_WEAPONS; n++)
    {
        if (MSG_ReadSingleBit(msg) != 1)
            return;
        if (n == MAX_WEAPONS)
            break;
        int index = MSG_GetBits(msg, 8) & 0xFF;
        to[index] = static_cast<T>(static_cast<uint32_t>(MSG_GetBits(msg, bits)) & ((1u << bits) - 1u));
    }
    msg->overflowed = 1;
}

void MSG_WriteObjectives(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const PlayerNetState *from,
                         const PlayerNetState *to)
{
    if (MSG_SameBytes(from->objectives, to->objectives, sizeof(to->objectives)))
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    for (int i = 0; i < MAX_OBJECTIVES; i++)
    {
        const ObjectiveState *oldObjective = &from->objectives[i];
        const ObjectiveState *newObjective = &to->objectives[i];
        MSG_PutBits(msg, newObjective->state, 3);
        if (!MSG_LastChangedField(oldObjective, newObjective, objectiveFieldList.fields, objectiveFieldList.count))
        {
            MSG_WriteZeroBit(msg);
            continue;
        }
        MSG_WriteOneBit(msg);
        for (int j = 0; j < objectiveFieldList.count; j++)
            MSG_WriteDeltaField(ctx, msg, time, oldObjective, newObjective, &objectiveFieldList.fields[j], false);
    }
}

void MSG_ReadObjectives(MsgBuffer *msg, int time, const PlayerNetState *from, PlayerNetState *to)
{
    if (MSG_ReadSingleBit(msg) != 1)
        return;
    for (int i = 0; i < MAX_OBJECTIVES; i++)
    {
        to->objectives[i].state = MSG_GetBits(msg, 3) & 7;
        if (MSG_ReadSingleBit(msg) != 1)
            continue;
        for (int j = 0; j < objectiveFieldList.count; j++)
            MSG_ReadDeltaField(msg, time, &from->objectives[i], &to->objectives[i], &objectiveFieldList.fields[j],
                               false);
    }
}
}  // namespace

// --- Entities ------------------------------------------------------------------------

bool MSG_RecordEntityDelta(DeltaRecording *rec, int time, const EntityNetState *from, const EntityNetState *to,
                           bool force)
{
    const DeltaFieldList *list = MSG_GetEntityFieldList(to->eType);
    return MSG_RecordDeltaFields(rec, time, from, to, force, list->fields, list->count, ENTITY_COUNT_BITS);
}

void MSG_WriteEntityDelta(const DeltaWriteContext *, MsgBuffer *msg, int time, const EntityNetState *from,
                          const EntityNetState *to, bool force)
{
    if (!to)
    {
        MSG_WriteEntityNumberDelta(msg, from->number, ENTITY_INDEX_BITS);
        MSG_WriteOneBit(msg);
        return;
    }
    const DeltaFieldList *list = MSG_GetEntityFieldList(to->eType);
    MSG_WriteDeltaFields(msg, time, from, to, force, list->fields, list->count, ENTITY_COUNT_BITS, ENTITY_INDEX_BITS,
                         false);
}

int MSG_ReadDeltaEntity(MsgBuffer *msg, int time, const EntityNetState *from, EntityNetState *to, int number)
{
    if (MSG_ReadSingleBit(msg) == 1)
        return 1;
    if (MSG_ReadSingleBit(msg) != 1)
    {
        std::memmove(to, from, sizeof(*to));
        to->number = number;
        return 0;
    }
    int lastChanged = MSG_GetBits(msg, ENTITY_COUNT_BITS);
    if (lastChanged < 0)
    {
        msg->overflowed = 1;
        return 0;
    }
    // Fields outside the new type's list, and the rows after the count, keep
    // the base's values.
    EntityNetState base = *from;  // to may be the base itself
    *to = base;
    to->number = number;
    if (lastChanged >= 1)
        MSG_ReadDeltaField(msg, time, &base, to, &entityStateFieldLists[0].fields[0], false);
    const DeltaFieldList *list = MSG_GetEntityFieldList(to->eType);
    if (lastChanged > list->count)
    {
        msg->overflowed = 1;
        return 0;
    }
    if (MSG_DumpEntities())
        Com_PrintToChannel(CON_CHANNEL_CLIENT, "%3i: changed ent, eType %s\n", number, BG_EventName(to->eType));
    for (int i = 1; i < lastChanged; i++)
        MSG_ReadDeltaField(msg, time, &base, to, &list->fields[i], false);
    return 0;
}

void MSG_WriteDeltaArchivedEntity(const DeltaWriteContext *ctx, MsgBuffer *msg, int time,
                                  const EntitySnapshotRecord *from, const EntitySnapshotRecord *to, bool force)
{
    if (!to)
    {
        MSG_WriteEntityNumberDelta(msg, from->es.number, ENTITY_INDEX_BITS);
        MSG_WriteOneBit(msg);
        return;
    }
    MSG_WriteDeltaStruct(ctx, msg, time, from, to, force, archivedEntityFieldList.fields, archivedEntityFieldList.count,
                         ENTITY_INDEX_BITS, false);
}

int MSG_ReadDeltaArchivedEntity(MsgBuffer *msg, int time, const EntitySnapshotRecord *from, EntitySnapshotRecord *to,
                                int number)
{
    return MSG_ReadDeltaStruct(msg, time, from, to, number, archivedEntityFieldList.fields,
                               archivedEntityFieldList.count, sizeof(EntitySnapshotRecord));
}

// --- Client information --------------------------------------------------------------

void MSG_WriteClientStateDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const ClientNetInfo *from,
                               const ClientNetInfo *to, bool force)
{
    const ClientNetInfo *base = MSG_BaseOrZero(from);
    if (!to)
    {
        MSG_WriteOneBit(msg);
        MSG_WriteEntityNumberDelta(msg, base->clientIndex, CLIENT_INDEX_BITS);
        MSG_WriteOneBit(msg);
        return;
    }
    MSG_WriteDeltaStruct(ctx, msg, time, base, to, force, clientStateFieldList.fields, clientStateFieldList.count,
                         CLIENT_INDEX_BITS, true);
}

int MSG_ReadDeltaClientState(MsgBuffer *msg, int time, const ClientNetInfo *from, ClientNetInfo *to, int number)
{
    return MSG_ReadDeltaStruct(msg, time, MSG_BaseOrZero(from), to, number, clientStateFieldList.fields,
                               clientStateFieldList.count, sizeof(ClientNetInfo));
}

// --- Hud elements ----------------------------------------------------------------------

void MSG_WriteDeltaHudElems(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const hudelem *from,
                            const hudelem *to, int count)
{
    static const hudelem zeroElems[MAX_HUDELEMS_PER_PLAYER] = {};
    if (!from)
        from = zeroElems;
    if (count > MAX_HUDELEMS_PER_PLAYER)
        count = MAX_HUDELEMS_PER_PLAYER;
    int inUse = 0;
    while (inUse < count && to[inUse].type != 0)
        inUse++;
    MSG_PutBits(msg, inUse, 5);
    for (int i = 0; i < inUse; i++)
    {
        int last = MSG_LastChangedField(&from[i], &to[i], hudElemFieldList.fields, hudElemFieldList.count);
        last = last > 0 ? last - 1 : 0;
        MSG_PutBits(msg, last, 6);
        for (int j = 0; j <= last; j++)
            MSG_WriteDeltaField(ctx, msg, time, &from[i], &to[i], &hudElemFieldList.fields[j], false);
    }
}

void MSG_ReadDeltaHudElems(MsgBuffer *msg, int time, const hudelem *from, hudelem *to, int count)
{
    static const hudelem zeroElems[MAX_HUDELEMS_PER_PLAYER] = {};
    if (!from)
        from = zeroElems;
    if (count > MAX_HUDELEMS_PER_PLAYER)
        count = MAX_HUDELEMS_PER_PLAYER;
    int inUse = MSG_GetBits(msg, 5) & 31;
    if (inUse > count)
    {
        msg->overflowed = 1;
        return;
    }
    for (int i = 0; i < inUse; i++)
    {
        int last = MSG_GetBits(msg, 6);
        if (last < 0 || last >= hudElemFieldList.count)
        {
            msg->overflowed = 1;
            return;
        }
        hudelem base = from[i];  // to may be the base itself
        to[i] = base;
        for (int j = 0; j <= last; j++)
            MSG_ReadDeltaField(msg, time, &base, &to[i], &hudElemFieldList.fields[j], false);
    }
    for (int i = inUse; i < count && to[i].type != 0; i++)
        std::memset(&to[i], 0, sizeof(to[i]));
}

// --- Players -------------------------------------------------------------------------

namespace
{
// The player-state writer; same (PS_SAME_ flags) names the parts the caller
// vouches hold the same bytes in both states: their comparison is left out
// and each is the 0 bit the comparison would have written.
void MSG_WritePlayerState(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const PlayerNetState *from,
                          const PlayerNetState *to, int same)
{
    from = MSG_BaseOrZero(from);
    const DeltaFieldDef *fields = playerStateFieldList.fields;
    const int count = playerStateFieldList.count;

    bool predictionBit = MSG_PlayerStateNeedsPrediction(ctx, to);
    if (predictionBit)
        MSG_WriteOneBit(msg);
    else
        MSG_WriteZeroBit(msg);

    bool anglesSent = MSG_ViewAnglesAreSent(ctx, from, to);
    // A row whose word is the same is unchanged (its own rules aside).
    uint32_t differing[ROW_WORDS];
    const bool planned = count <= DELTA_MAX_ROWS && MSG_DifferingRows(from, to, fields, count, differing);
    if (!planned)
    {
        for (uint32_t &word : differing)
            word = ~0u;  // every row is compared by its value
    }
    const PlayerRowRules &rules =
        MSG_PlayerRowMasks().rules[MSG_PlayerRowRulesIndex(ctx->archived, anglesSent, predictionBit)];
    // The last changed row: one of the own rule's changed rows, or a row
    // whose word differs and whose value does by its kind's rule.
    int lastChanged = 0;
    for (int w = ROW_WORDS - 1; w >= 0 && !lastChanged; w--)
    {
        const uint32_t own = rules.ownChanged[w];
        uint32_t candidates = own | (differing[w] & rules.byValue[w]);
        while (candidates)
        {
            const int high = 31 - __builtin_clz(candidates);
            const int i = w * 32 + high;
            if (((own >> high) & 1u) || !MSG_FieldUnchanged(from, to, &fields[i]))
            {
                lastChanged = i + 1;
                break;
            }
            candidates &= ~(1u << high);
        }
    }
    MSG_PutBits(msg, lastChanged, PLAYER_STATE_COUNT_BITS);

    // The rows coded through their kind (a row written so whose value is the
    // same costs its 0 bit), the predicted ones against 0; the others are a
    // 0 bit each.  Only rows below the count.
    uint32_t written[ROW_WORDS];
    uint32_t forced[ROW_WORDS];
    const int wholeWords = lastChanged >> 5;
    for (int w = 0; w < wholeWords; w++)
    {
        written[w] = rules.alwaysWritten[w] | (differing[w] & rules.writtenIfDiffering[w]);
        forced[w] = rules.forced[w];
    }
    if (wholeWords < ROW_WORDS)
    {
        const uint32_t keep = (1u << (lastChanged & 31)) - 1u;
        written[wholeWords] =
            (rules.alwaysWritten[wholeWords] | (differing[wholeWords] & rules.writtenIfDiffering[wholeWords])) & keep;
        forced[wholeWords] = rules.forced[wholeWords] & keep;
        for (int w = wholeWords + 1; w < ROW_WORDS; w++)
            written[w] = forced[w] = 0;
    }
    MSG_WriteDeltaRows(msg, time, from, to, fields, count, lastChanged, written, forced);

    MSG_WritePlayerStats(msg, from, to);
    if (same & PS_SAME_WEAPON_ARRAYS)
    {
        // The four weapon arrays unchanged.
        MSG_WriteZeroBit(msg);
        MSG_WriteZeroBit(msg);
        MSG_WriteZeroBit(msg);
        MSG_WriteZeroBit(msg);
    }
    else
    {
        MSG_WriteWeaponArray(msg, from->ammo, to->ammo, 10, [](int32_t v) { return v > 1023 ? 1023 : v; });
        MSG_WriteWeaponArray(msg, from->ammoclip, to->ammoclip, 7, [](int32_t v) { return v > 127 ? 127 : v; });
        MSG_WriteWeaponArray(msg, from->heatpercent, to->heatpercent, 7, MSG_TruncateToInt);
        MSG_WriteWeaponArray(msg, from->overheat, to->overheat, 1, [](uint8_t v) { return static_cast<int>(v); });
    }
    if (same & PS_SAME_TAIL)
    {
        // Objectives, hud elements and weapon models unchanged.
        MSG_WriteZeroBit(msg);
        MSG_WriteZeroBit(msg);
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteObjectives(ctx, msg, time, from, to);

    if (MSG_SameBytes(from->hudArchived, to->hudArchived, sizeof(to->hudArchived)) &&
        MSG_SameBytes(from->hudCurrent, to->hudCurrent, sizeof(to->hudCurrent)))
    {
        MSG_WriteZeroBit(msg);
    }
    else
    {
        MSG_WriteOneBit(msg);
        MSG_WriteDeltaHudElems(ctx, msg, time, from->hudArchived, to->hudArchived, MAX_HUDELEMS_PER_PLAYER);
        MSG_WriteDeltaHudElems(ctx, msg, time, from->hudCurrent, to->hudCurrent, MAX_HUDELEMS_PER_PLAYER);
    }

    if (MSG_SameBytes(from->weaponModels, to->weaponModels, sizeof(to->weaponModels)))
    {
        MSG_WriteZeroBit(msg);
    }
    else
    {
        MSG_WriteOneBit(msg);
        MSG_WriteBlock(msg, to->weaponModels, sizeof(to->weaponModels));
    }
}
}  // namespace

void MSG_WritePlayerStateDelta(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const PlayerNetState *from,
                               const PlayerNetState *to)
{
    MSG_WritePlayerState(ctx, msg, time, from, to, 0);
}

void MSG_WritePlayerStateDeltaKnowing(const DeltaWriteContext *ctx, MsgBuffer *msg, int time,
                                      const PlayerNetState *from, const PlayerNetState *to, int same)
{
    MSG_WritePlayerState(ctx, msg, time, from, to, same);
}

void MSG_ReadDeltaPlayerState(MsgBuffer *msg, int time, const PlayerNetState *from, PlayerNetState *to, bool predicted)
{
    // Every row and array entry is read against its own base value before it
    // is stored, so to may be the base itself.
    from = MSG_BaseOrZero(from);
    if (from != to)
        std::memcpy(to, from, sizeof(*to));

    bool predictionBit = MSG_ReadSingleBit(msg) == 1;
    int lastChanged = MSG_GetBits(msg, PLAYER_STATE_COUNT_BITS);
    if (lastChanged < 0 || lastChanged > playerStateFieldList.count)
    {
        msg->overflowed = 1;
        return;
    }
    for (int i = 0; i < lastChanged; i++)
    {
        const DeltaFieldDef *field = &playerStateFieldList.fields[i];
        // A predicted row of a state the client has not predicted comes against 0.
        bool forced = predicted && predictionBit && field->changeHint == DELTA_HINT_PREDICTED;
        MSG_ReadDeltaField(msg, time, from, to, field, forced);
    }

    MSG_ReadPlayerStats(msg, to);
    MSG_ReadWeaponArray(msg, to->ammo, 10);
    MSG_ReadWeaponArray(msg, to->ammoclip, 7);
    MSG_ReadWeaponArray(msg, to->heatpercent, 7);
    MSG_ReadWeaponArray(msg, to->overheat, 1);
    MSG_ReadObjectives(msg, time, from, to);

    if (MSG_ReadSingleBit(msg) == 1)
    {
        MSG_ReadDeltaHudElems(msg, time, from->hudArchived, to->hudArchived, MAX_HUDELEMS_PER_PLAYER);
        MSG_ReadDeltaHudElems(msg, time, from->hudCurrent, to->hudCurrent, MAX_HUDELEMS_PER_PLAYER);
    }

    if (MSG_ReadSingleBit(msg) == 1)
        MSG_ReadBlock(msg, to->weaponModels, sizeof(to->weaponModels));
}
