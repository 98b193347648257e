// Delta coding of fields: the field kinds with their bit layouts, the
// unchanged test, entity and client numbers, and the framing of one record.
#include "network/msg_delta.h"

#include "network/msg.h"
#include "network/msg_delta_local.h"
#include "network/net_chan.h"
#include "network/net_fields.h"
#include "network/net_records.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

DeltaCodecState msgDelta;
bool msgDeltaWide = Sys_HasAvx2();
bool msgReplayImages = true;

void MSG_SetDeltaCodecState(const float mapCenter[3], int clientArchive)
{
    for (int i = 0; i < 3; i++)
        msgDelta.mapCenter[i] = mapCenter ? mapCenter[i] : 0.0f;
    msgDelta.clientArchive = clientArchive;
}

namespace
{
void MSG_Record(DeltaRecording *rec, uint8_t kind, uint32_t value, int count)
{
    if (rec->packed)
    {
        // The packed form no longer holds every write.
        rec->count = rec->recorded;
        rec->packed = 0;
    }
    if (rec->count >= rec->capacity)
    {
        rec->full = true;
        return;
    }
    rec->writes[rec->count++] = {kind, static_cast<uint8_t>(count), value};
    rec->recorded = rec->count;
    (kind == DELTA_WRITE_RAW ? rec->rawBytes : rec->bits) += count;
}

}  // namespace

// The writes of a recording, by the names of the message writes they stand
// for, so that one writer template serves both.
void MSG_WriteZeroBit(DeltaRecording *rec) { MSG_Record(rec, DELTA_WRITE_BIT, 0, 1); }
void MSG_WriteOneBit(DeltaRecording *rec) { MSG_Record(rec, DELTA_WRITE_BIT, 1, 1); }
void MSG_WriteZeroBits(DeltaRecording *rec, int count) { MSG_Record(rec, DELTA_WRITE_ZEROS, 0, count); }
void MSG_PutBits(DeltaRecording *rec, int32_t value, int bits)
{
    if (bits <= 0 || bits > 32)
    {
        rec->full = true;  // no field codes such a count
        return;
    }
    MSG_Record(rec, DELTA_WRITE_BITS, static_cast<uint32_t>(value) & MSG_LowMask(bits), bits);
}
void MSG_WriteUInt8(DeltaRecording *rec, int value) { MSG_Record(rec, DELTA_WRITE_RAW, value & 0xFF, 1); }
void MSG_WriteInt16(DeltaRecording *rec, int value) { MSG_Record(rec, DELTA_WRITE_RAW, value & 0xFFFF, 2); }
void MSG_WriteInt32(DeltaRecording *rec, int32_t value)
{
    MSG_Record(rec, DELTA_WRITE_RAW, static_cast<uint32_t>(value), 4);
}

namespace
{
// --- The word writer ------------------------------------------------------------------
//
// Writes into a message with its cursors held in registers and the bits
// gathered in a 32-bit word, which goes out in one store when it fills or a
// raw value comes.  The layout is the message's own: bits fill the bit byte
// in use and then take new bytes at the byte cursor, raw values go at the
// byte cursor.  It runs only where a room check has shown that no write of
// the record can fail (the caller's bound, and 8 bytes more for the stores,
// which may clear bytes past the end of the message).  The gathered bits
// stay in a 32-bit register: a 64-bit one would live in register pairs and
// stack slots on this target.
struct MsgWordWriter
{
    uint8_t *data;
    int cursize;
    int bit;           // the bit cursor of the bits put out
    uint32_t pending;  // bits not yet put out, the next one lowest
    int count;         // their number, at most 32
};

MSG_HOT_INLINE void MSG_StartWords(MsgWordWriter *w, const MsgBuffer *msg)
{
    w->data = msg->data;
    w->cursize = msg->cursize;
    w->bit = msg->bit;
    w->pending = 0;
    w->count = 0;
}

// Puts out the gathered bits as the bit writer of the message would.
MSG_HOT_INLINE void MSG_FlushWords(MsgWordWriter *w)
{
    if (!w->count)
        return;
    int shift = w->bit & 7;
    if (shift == 0)
    {
        w->bit = w->cursize * 8;  // no bit byte in use: new ones at the byte cursor
    }
    else if ((w->bit >> 3) != w->cursize - 1)
    {
        // Raw bytes follow the bit byte in use: its room first, the rest at
        // the byte cursor.
        const int room = 8 - shift;
        w->data[w->bit >> 3] |= static_cast<uint8_t>(w->pending << shift);
        if (w->count <= room)
        {
            w->bit += w->count;
            w->pending = 0;
            w->count = 0;
            return;
        }
        w->pending >>= room;
        w->count -= room;
        w->bit = w->cursize * 8;
        shift = 0;
    }
    // One 64-bit store (an SSE2 word: no register pair shifts) over the bit
    // byte in use, whose bits below the cursor stay, and the new bytes.
    uint8_t *out = w->data + (w->bit >> 3);
    const uint32_t kept = shift ? *out & ((1u << shift) - 1u) : 0u;
    __m128i word = _mm_sll_epi64(_mm_cvtsi32_si128(static_cast<int>(w->pending)), _mm_cvtsi32_si128(shift));
    word = _mm_or_si128(word, _mm_cvtsi32_si128(static_cast<int>(kept)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), word);
    w->bit += w->count;
    w->cursize = (w->bit + 7) >> 3;
    w->pending = 0;
    w->count = 0;
}

MSG_HOT_INLINE void MSG_FinishWords(MsgWordWriter *w, MsgBuffer *msg)
{
    MSG_FlushWords(w);
    msg->cursize = w->cursize;
    msg->bit = w->bit;
}

// value holds no bits above the count (1 to 32).
MSG_HOT_INLINE void MSG_GatherBits(MsgWordWriter *w, uint32_t value, int bits)
{
    if (w->count + bits > 32)
        MSG_FlushWords(w);
    w->pending |= value << w->count;  // the count is below 32 here
    w->count += bits;
}

MSG_HOT_INLINE void MSG_WriteRawWord(MsgWordWriter *w, uint32_t value, int bytes)
{
    MSG_FlushWords(w);
    std::memcpy(w->data + w->cursize, &value, 4);
    w->cursize += bytes;
}

// The writes of the word writer, by the names of the message writes.
MSG_HOT_INLINE void MSG_WriteZeroBit(MsgWordWriter *w)
{
    if (w->count == 32)
        MSG_FlushWords(w);
    w->count++;
}
MSG_HOT_INLINE void MSG_WriteOneBit(MsgWordWriter *w) { MSG_GatherBits(w, 1, 1); }
MSG_HOT_INLINE void MSG_WriteZeroBits(MsgWordWriter *w, int count)
{
    if (count <= 0)
        return;
    if (w->count + count > 32)
    {
        // The word's room first, then whole words of zeros.
        count -= 32 - w->count;
        w->count = 32;
        MSG_FlushWords(w);
        for (; count > 32; count -= 32)
        {
            w->count = 32;
            MSG_FlushWords(w);
        }
    }
    w->count += count;
}
// 0 to 32 bits: the writers leave longer counts to the message's own writer.
MSG_HOT_INLINE void MSG_PutBits(MsgWordWriter *w, int32_t value, int bits)
{
    if (bits > 0)
        MSG_GatherBits(w, static_cast<uint32_t>(value) & MSG_LowMask(bits), bits);
}
MSG_HOT_INLINE void MSG_WriteUInt8(MsgWordWriter *w, int value)
{
    MSG_WriteRawWord(w, static_cast<uint32_t>(value), 1);
}
MSG_HOT_INLINE void MSG_WriteInt16(MsgWordWriter *w, int value)
{
    MSG_WriteRawWord(w, static_cast<uint32_t>(value), 2);
}
MSG_HOT_INLINE void MSG_WriteInt32(MsgWordWriter *w, int32_t value)
{
    MSG_WriteRawWord(w, static_cast<uint32_t>(value), 4);
}

// Room is known: one store.
MSG_HOT_INLINE void MSG_WriteRawBytes(MsgWordWriter *w, uint32_t value, int count)
{
    if (count > 0)
        MSG_WriteRawWord(w, value, count);
}

uint32_t MSG_ReadBitsIfAny(MsgBuffer *msg, int bits)
{
    if (bits <= 0)
        return 0;
    return static_cast<uint32_t>(MSG_GetBits(msg, bits));
}

float MSG_ReadSmallWhole(MsgBuffer *msg, float oldValue, int bias, int looseBits)
{
    uint32_t x = static_cast<uint32_t>(MSG_GetBits(msg, looseBits)) & MSG_LowMask(looseBits);
    x |= static_cast<uint32_t>(MSG_ReadUInt8(msg) & 0xFF) << looseBits;
    int32_t oldBiased = static_cast<int32_t>(static_cast<uint32_t>(MSG_TruncateFloat(oldValue)) + bias);
    return static_cast<float>(static_cast<int32_t>((x ^ static_cast<uint32_t>(oldBiased)) - bias));
}

MSG_HOT_INLINE void MSG_WriteChangedOrigin(MsgWordWriter *w, int axis, int32_t roundedNew, int32_t roundedOld)
{
    MsgHeadBits bits{0, 0};
    MSG_WriteChangedOrigin(&bits, axis, roundedNew, roundedOld);
    MSG_GatherBits(w, bits.value, bits.count);
}

float MSG_ReadOrigin(MsgBuffer *msg, int bits, float oldValue)
{
    if (!MSG_ReadSingleBit(msg))
    {
        int32_t v = MSG_GetBits(msg, 7);
        return oldValue + static_cast<float>(v - 64);
    }
    bool isZ = bits == DELTA_ORIGIN_Z;
    uint32_t bias = isZ ? 0x10000u : 0x8000u;
    int width = isZ ? 17 : 16;
    uint32_t center = static_cast<uint32_t>(MSG_CenterComponent(MSG_OriginAxis(bits)));
    uint32_t v = static_cast<uint32_t>(MSG_GetBits(msg, width)) & MSG_LowMask(width);
    uint32_t oldBiased = static_cast<uint32_t>(MSG_TruncateFloat(oldValue)) - center + bias;
    return static_cast<float>(static_cast<int32_t>((v ^ oldBiased) + center - bias));
}

int32_t MSG_ReadColor(MsgBuffer *msg, int32_t oldWord)
{
    uint8_t color[4];
    std::memcpy(color, &oldWord, 4);
    if (MSG_ReadSingleBit(msg) == 1)
    {
        color[3] = color[3] == 0 ? 255 : 0;
    }
    else
    {
        if (MSG_ReadSingleBit(msg) != 1)
        {
            for (int i = 0; i < 3; i++)
                color[i] = static_cast<uint8_t>(MSG_ReadUInt8(msg));
        }
        int alpha5 = MSG_GetBits(msg, 5) & 31;
        color[3] = static_cast<uint8_t>((alpha5 << 3) | (alpha5 >> 2));
    }
    int32_t word;
    std::memcpy(&word, color, 4);
    return word;
}

DeltaRow MSG_RowOfKind(int bits)
{
    DeltaRow row = MSG_RowShapeOfKind(bits);
    if (row.code == ROW_RANGED)
        row.width = static_cast<uint8_t>(MSG_RangedWidth(row.index));
    return row;
}

DeltaRow MSG_RowOfField(const DeltaFieldDef &field)
{
    DeltaRow row = MSG_RowOfKind(field.bits);
    row.offset = field.offset;
    row.always = field.changeHint == DELTA_HINT_ALWAYS;
    return row;
}

template <class Out>
void MSG_WriteFieldValue(Out *msg, int time, int bits, int32_t newWord, int32_t oldWord)
{
    MSG_WriteRowValue(msg, time, MSG_RowOfKind(bits), newWord, oldWord);
}

int32_t MSG_ReadInteger(MsgBuffer *msg, int32_t oldWord, int width, bool isSigned)
{
    if (MSG_ReadSingleBit(msg) != 1)
        return 0;
    int looseBits = width & 7;
    uint32_t x = MSG_ReadBitsIfAny(msg, looseBits) & MSG_LowMask(looseBits);
    for (int shift = looseBits; shift < width; shift += 8)
        x |= static_cast<uint32_t>(MSG_ReadUInt8(msg) & 0xFF) << shift;
    uint32_t value = (x ^ static_cast<uint32_t>(oldWord)) & MSG_LowMask(width);
    if (isSigned && width < 32 && (value & (1u << (width - 1))))
        value |= ~MSG_LowMask(width);
    return static_cast<int32_t>(value);
}

int32_t MSG_ReadFieldValue(MsgBuffer *msg, int time, int bits, int32_t oldWord)
{
    float oldValue = MSG_WordFloat(oldWord);
    if (MSG_IntegerWidth(bits))
        return MSG_ReadInteger(msg, oldWord, MSG_IntegerWidth(bits), bits < 0);
    if (const RangedKind *ranged = MSG_FindRangedKind(bits))
        return MSG_FloatWord(MSG_ReadRangedFloat(msg, oldValue, ranged->minimum, ranged->maximum, ranged->precision));
    if (MSG_IsOriginKind(bits))
        return MSG_FloatWord(MSG_ReadOrigin(msg, bits, oldValue));
    switch (bits)
    {
    case DELTA_FLOAT:
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_ReadSingleBit(msg) == 1 ? static_cast<int32_t>(0x80000000u) : 0;
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_FloatWord(MSG_ReadSmallWhole(msg, oldValue, 4096, 5));
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_RAW_FLOAT:
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_SMALL_INTEGRAL_FLOAT:
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_FloatWord(MSG_ReadSmallWhole(msg, oldValue, 4096, 5));
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_HUD_COORD:
        if (MSG_ReadSingleBit(msg) != 1)
            return 0;
        if (MSG_ReadSingleBit(msg) != 1)
            return MSG_FloatWord(MSG_ReadSmallWhole(msg, oldValue, 2048, 4));
        return MSG_ReadInt32(msg) ^ oldWord;
    case DELTA_FLAG_WORD:
        if (MSG_ReadSingleBit(msg) != 1)
            return static_cast<int32_t>(static_cast<uint32_t>(oldWord) ^ (1u << (MSG_GetBits(msg, 5) & 31)));
        else
        {
            uint32_t value = 0;
            for (int shift = 0; shift < 24; shift += 8)
                value |= static_cast<uint32_t>(MSG_ReadUInt8(msg) & 0xFF) << shift;
            return static_cast<int32_t>(value);
        }
    case DELTA_TIME:
        if (MSG_ReadSingleBit(msg) != 1)
            return static_cast<int32_t>(static_cast<uint32_t>(time) -
                                        (static_cast<uint32_t>(MSG_GetBits(msg, 8)) & 0xFF));
        return MSG_ReadInt32(msg);
    case DELTA_GROUND_ENTITY:
        if (MSG_ReadSingleBit(msg) == 1)
            return ENTITYNUM_WORLD;
        if (MSG_ReadSingleBit(msg) == 1)
            return 0;
        {
            int32_t low = MSG_GetBits(msg, 2) & 3;
            return low + 4 * (MSG_ReadUInt8(msg) & 0xFF);
        }
    case DELTA_HUNDREDTHS:
        return (MSG_GetBits(msg, 7) & 127) * 100;
    case DELTA_EVENT:
    case DELTA_EVENT_PARM:
        return MSG_ReadUInt8(msg) & 0xFF;
    case DELTA_ANGLE16:
        return MSG_FloatWord(MSG_ReadAngle16(msg));
    case DELTA_ANGLE16_OR_ZERO:
        if (MSG_ReadSingleBit(msg) != 1)
            return 0;
        return MSG_FloatWord(MSG_ReadAngle16(msg));
    case DELTA_FONT_SCALE:
        return MSG_FloatWord(static_cast<float>(MSG_GetBits(msg, 6) & 63) / 10.0f + 1.0f);
    case DELTA_COLOR:
        return MSG_ReadColor(msg, oldWord);
    default:
        return MSG_ReadInteger(msg, oldWord, 32, false);
    }
}

bool MSG_PrintEntityNums() { return Dvar_GetBool(msg_printEntityNums); }
}  // namespace

// --- Fields --------------------------------------------------------------------------

bool MSG_ValuesAreEqual(int bits, const void *from, const void *to)
{
    const int32_t fromWord = MSG_LoadWord(from, 0);
    const int32_t toWord = MSG_LoadWord(to, 0);
    return fromWord == toWord || MSG_RowValuesEqual(MSG_RowOfKind(bits), fromWord, toWord);
}

namespace
{
template <class Out>
void MSG_WriteField(Out *msg, int time, const void *from, const void *to, const DeltaFieldDef *field, bool force)
{
    const uint8_t *fromField = static_cast<const uint8_t *>(from) + field->offset;
    const uint8_t *toField = static_cast<const uint8_t *>(to) + field->offset;
    if (field->changeHint != DELTA_HINT_ALWAYS)
    {
        if (!force && (MSG_SameWord(fromField, toField) || MSG_ValuesAreEqual(field->bits, fromField, toField)))
        {
            MSG_WriteZeroBit(msg);
            return;
        }
        MSG_WriteOneBit(msg);
    }
    int32_t oldWord = force ? 0 : MSG_LoadWord(from, field->offset);
    MSG_WriteFieldValue(msg, time, field->bits, MSG_LoadWord(to, field->offset), oldWord);
}
}  // namespace

void MSG_WriteDeltaField(const DeltaWriteContext *, MsgBuffer *msg, int time, const void *from, const void *to,
                         const DeltaFieldDef *field, bool force)
{
    MSG_WriteField(msg, time, from, to, field, force);
}

void MSG_RecordDeltaField(DeltaRecording *rec, int time, const void *from, const void *to, const DeltaFieldDef *field)
{
    MSG_WriteField(rec, time, from, to, field, false);
}

void MSG_ReadDeltaField(MsgBuffer *msg, int time, const void *from, void *to, const DeltaFieldDef *field, bool force)
{
    int32_t oldWord = force ? 0 : MSG_LoadWord(from, field->offset);
    if (field->changeHint != DELTA_HINT_ALWAYS && MSG_ReadSingleBit(msg) != 1)
    {
        MSG_StoreWord(to, field->offset, oldWord);
        return;
    }
    MSG_StoreWord(to, field->offset, MSG_ReadFieldValue(msg, time, field->bits, oldWord));
}

// --- Entity and client numbers ----------------------------------------------------------

void MSG_WriteEntityNumberDelta(MsgBuffer *msg, int number, int indexBits)
{
    if (msg->lastEntityRef != INT32_MAX && number == msg->lastEntityRef + 1)
    {
        MSG_WriteOneBit(msg);  // the next number: one bit
    }
    else if (msg->maxsize - msg->cursize >= 8 && static_cast<unsigned>(indexBits) <= 30u)
    {
        // With room for every bit (at most indexBits + 2) no write can fail:
        // the bits go in one write.
        MsgHeadBits head{0, 0};
        MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        MSG_GatherBits(&w, head.value, head.count);
        MSG_FinishWords(&w, msg);
    }
    else
    {
        MSG_WriteNumberAgainst(msg, msg->lastEntityRef, number, indexBits);
    }
    msg->lastEntityRef = number;
}

int MSG_ReadEntityNumber(MsgBuffer *msg, int indexBits)
{
    int number;
    if (MSG_ReadSingleBit(msg) == 1)
    {
        number = msg->lastEntityRef + 1;
        if (MSG_PrintEntityNums())
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Entity num: 1 bit (inc)\n");
    }
    else if (indexBits == ENTITY_INDEX_BITS && MSG_ReadSingleBit(msg) != 1)
    {
        number = msg->lastEntityRef + (MSG_GetBits(msg, 4) & 15);
        if (MSG_PrintEntityNums())
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Entity num: %i bits (delta)\n", 6);
    }
    else
    {
        number = static_cast<int>(static_cast<uint32_t>(MSG_GetBits(msg, indexBits)) & MSG_LowMask(indexBits));
        if (MSG_PrintEntityNums())
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Entity num: %i bits (full)\n",
                               indexBits == ENTITY_INDEX_BITS ? indexBits + 2 : indexBits + 1);
    }
    if (MSG_PrintEntityNums())
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Read entity num %i\n", number);
    msg->lastEntityRef = number;
    return number;
}

// --- Whole records ---------------------------------------------------------------------

int MSG_SignificantBits(uint32_t value) { return MSG_SignificantBitsOf(value); }

int MSG_LastChangedField(const void *from, const void *to, const DeltaFieldDef *table, int count)
{
    for (int i = count - 1; i >= 0; i--)
    {
        const uint8_t *fromField = static_cast<const uint8_t *>(from) + table[i].offset;
        const uint8_t *toField = static_cast<const uint8_t *>(to) + table[i].offset;
        if (!MSG_SameWord(fromField, toField) && !MSG_ValuesAreEqual(table[i].bits, fromField, toField))
            return i + 1;
    }
    return 0;
}

namespace
{
// --- The tables' walk ---------------------------------------------------------------------
//
// A record is compared with its base sixteen bytes at a time; only the rows
// in the words that differ are looked at, and of those only the kinds with
// a value rule (angles, origins, hundredths, ranges) by their values: other
// bytes are another value for every other kind.  A plan of each table holds
// its row at each word of the record and its rows made ready for the
// writers.  A table whose rows do not each own a word is walked row by row.

constexpr int PLAN_MAX_WORDS = 1024;
constexpr int PLAN_MAX_TABLES = 64;

static_assert(ENTITY_WORDS > 64 && ENTITY_WORDS <= 72 && ENTITY_WORDS <= PLAN_MAX_WORDS);

CompiledWriter MSG_FindCompiledWriter(const DeltaFieldDef *table, int count);

struct DeltaFieldPlan
{
    const DeltaFieldDef *table;
    int count;
    CompiledWriter compiled;  // nulls: the table has none
    int words;                // the record's words up to its last row
    int rowWords;             // the words of the row bit sets that hold rows
    bool usable;
    bool entityRecord;                  // the table codes entity states: records of ENTITY_WORDS words
    int16_t rowOfWord[PLAN_MAX_WORDS];  // -1 none
    bool anyAlways;                     // a row without a changed bit
    uint32_t always[ROW_WORDS];
    uint32_t valueRule[ROW_WORDS];
    DeltaRow rows[DELTA_MAX_ROWS];
    // The whole blocks of four words below words & ~3 that hold a row: the
    // compare skips the others (the arrays between a table's rows).
    // Four such blocks in a row are compared as one group of sixteen words,
    // by its first block; blocks holds the others.
    int groupCount;
    int16_t groups[PLAN_MAX_WORDS / 16];
    int blockCount;
    int16_t blocks[PLAN_MAX_WORDS / 4];
    // The 64-byte stretches of the record (by offset / 64) that hold a row.
    int lineCount;
    int16_t lines[PLAN_MAX_WORDS / 16];
};

struct DeltaFieldPlans
{
    DeltaFieldPlan plans[PLAN_MAX_TABLES];
    int count;
};

void MSG_BuildPlan(DeltaFieldPlan *plan, const DeltaFieldDef *table, int count)
{
    std::memset(plan, 0, sizeof(*plan));
    std::memset(plan->rowOfWord, 0xFF, sizeof(plan->rowOfWord));
    plan->table = table;
    plan->count = count;
    plan->compiled = MSG_FindCompiledWriter(table, count);
    plan->usable = count <= DELTA_MAX_ROWS;
    plan->rowWords = (count + 31) / 32;
    for (int i = 0; plan->usable && i < count; i++)
    {
        const int offset = table[i].offset;
        const int word = offset / 4;
        if (offset < 0 || offset % 4 || word >= PLAN_MAX_WORDS || plan->rowOfWord[word] >= 0)
        {
            plan->usable = false;
            break;
        }
        plan->rowOfWord[word] = static_cast<int16_t>(i);
        if (word + 1 > plan->words)
            plan->words = word + 1;
        plan->rows[i] = MSG_RowOfField(table[i]);
        if (plan->rows[i].always)
        {
            plan->always[i >> 5] |= 1u << (i & 31);
            plan->anyAlways = true;
        }
        if (plan->rows[i].valueRule)
            plan->valueRule[i >> 5] |= 1u << (i & 31);
    }
    for (int line = 0; plan->usable && line * 16 < plan->words; line++)
    {
        for (int word = line * 16; word < line * 16 + 16 && word < plan->words; word++)
        {
            if (plan->rowOfWord[word] >= 0)
            {
                plan->lines[plan->lineCount++] = static_cast<int16_t>(line);
                break;
            }
        }
    }
    for (int block = 0; plan->usable && block * 4 + 4 <= plan->words; block++)
    {
        const int16_t *row = &plan->rowOfWord[block * 4];
        if (row[0] >= 0 || row[1] >= 0 || row[2] >= 0 || row[3] >= 0)
            plan->blocks[plan->blockCount++] = static_cast<int16_t>(block);
    }
    int singles = 0;
    for (int i = 0; i < plan->blockCount;)
    {
        const int16_t *run = &plan->blocks[i];
        if (i + 4 <= plan->blockCount && run[1] == run[0] + 1 && run[2] == run[0] + 2 && run[3] == run[0] + 3)
        {
            plan->groups[plan->groupCount++] = run[0];
            i += 4;
            continue;
        }
        plan->blocks[singles++] = plan->blocks[i++];
    }
    plan->blockCount = singles;
}

// The plans of the protocol's tables, made once.
const DeltaFieldPlan *MSG_SearchPlan(const DeltaFieldDef *table, int count)
{
    static const DeltaFieldPlans *plans = [] {
        static DeltaFieldPlans built;
        auto add = [](const DeltaFieldList &list) {
            for (int i = 0; i < built.count; i++)
            {
                if (built.plans[i].table == list.fields && built.plans[i].count == list.count)
                    return;
            }
            if (built.count < PLAN_MAX_TABLES)
                MSG_BuildPlan(&built.plans[built.count++], list.fields, list.count);
        };
        for (const DeltaFieldList &list : entityStateFieldLists)
        {
            add(list);
            for (int i = 0; i < built.count; i++)
            {
                if (built.plans[i].table == list.fields)
                    built.plans[i].entityRecord = built.plans[i].words <= ENTITY_WORDS;
            }
        }
        add(clientStateFieldList);
        add(playerStateFieldList);
        add(archivedEntityFieldList);
        add(objectiveFieldList);
        add(hudElemFieldList);
        return &built;
    }();
    for (int i = 0; i < plans->count; i++)
    {
        const DeltaFieldPlan &plan = plans->plans[i];
        if (plan.table == table && plan.count == count)
            return plan.usable ? &plan : nullptr;
    }
    return nullptr;
}

// The plan last found for a table is tried first, from a slot chosen by the
// table's address: the writers take turns between a few tables.  A slot is
// one pointer, and the plan it points to says whose plan it is.  The public
// writers' entry stubs read the slots too, under the assembly name.
__attribute__((used)) std::atomic<const DeltaFieldPlan *> msgRecentPlans[16] asm("msg_recent_plans");
static_assert(sizeof(std::atomic<const DeltaFieldPlan *>) == 4 &&
                  std::atomic<const DeltaFieldPlan *>::is_always_lock_free,
              "a slot is one pointer, which the entry stubs load");

inline std::atomic<const DeltaFieldPlan *> &MSG_RecentPlanSlot(const DeltaFieldDef *table)
{
    return msgRecentPlans[(reinterpret_cast<uintptr_t>(table) >> 6) & 15];
}

// The plan in the table's slot when it is the table's; null otherwise.
MSG_HOT_INLINE const DeltaFieldPlan *MSG_RecentPlan(const DeltaFieldDef *table, int count)
{
    const DeltaFieldPlan *plan = MSG_RecentPlanSlot(table).load(std::memory_order_acquire);
    return plan && plan->table == table && plan->count == count ? plan : nullptr;
}

MSG_HOT_INLINE const DeltaFieldPlan *MSG_FindPlan(const DeltaFieldDef *table, int count)
{
    if (const DeltaFieldPlan *recent = MSG_RecentPlan(table, count))
        return recent;
    std::atomic<const DeltaFieldPlan *> &slot = MSG_RecentPlanSlot(table);
    const DeltaFieldPlan *plan = MSG_SearchPlan(table, count);
    if (plan)
        slot.store(plan, std::memory_order_release);
    return plan;
}

// Sets the rows of the differing words in bits (differ, first word 0) in
// differing; returns the highest such row + 1, 0 for none.
template <int WORD_SETS>
MSG_HOT_INLINE int MSG_MapDifferingWords(const DeltaFieldPlan &plan, const uint32_t *differ, int words,
                                         uint32_t differing[ROW_WORDS])
{
    int top = 0;
    for (int set = 0; set < (WORD_SETS ? WORD_SETS : (words + 31) / 32); set++)
    {
        for (uint32_t bits = differ[set]; bits; bits &= bits - 1)
        {
            const int row = plan.rowOfWord[set * 32 + __builtin_ctz(bits)];
            if (row >= 0)
            {
                differing[row >> 5] |= 1u << (row & 31);
                top = row + 1 > top ? row + 1 : top;
            }
        }
    }
    return top;
}

// The words of a group of sixteen that are the same, as bits by word, in
// the wide form: two 256-bit compares.  The wide registers' upper halves are
// cleared at the end, for the SSE code that follows.
MSG_HOT_INLINE uint32_t MSG_SameWords16Wide(const uint8_t *a, const uint8_t *b)
{
    uint32_t same;
    uint32_t high;
    __asm__("vmovdqu (%[a]), %%ymm0\n\t"
            "vpcmpeqd (%[b]), %%ymm0, %%ymm0\n\t"
            "vmovdqu 32(%[a]), %%ymm1\n\t"
            "vpcmpeqd 32(%[b]), %%ymm1, %%ymm1\n\t"
            "vmovmskps %%ymm0, %[same]\n\t"
            "vmovmskps %%ymm1, %[high]\n\t"
            "vzeroupper\n\t"
            "shll $8, %[high]\n\t"
            "orl %[high], %[same]\n\t"
            : [same] "=&r"(same), [high] "=&r"(high)
            : [a] "r"(a), [b] "r"(b), "m"(*reinterpret_cast<const uint8_t(*)[64]>(a)),
              "m"(*reinterpret_cast<const uint8_t(*)[64]>(b))
            : "xmm0", "xmm1", "cc");
    return same;
}

// The differing words of the plan's groups of sixteen words, each given to
// addWord, in the wide form or the SSE2 one.
template <bool WIDE, class AddWord>
MSG_HOT_INLINE void MSG_AddDifferingGroups(const DeltaFieldPlan &plan, const uint8_t *a, const uint8_t *b,
                                           const AddWord &addWord)
{
    auto same4 = [a, b](int word) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + word * 4)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + word * 4)));
    };
    for (int i = 0; i < plan.groupCount; i++)
    {
        const int word = plan.groups[i] * 4;
        uint32_t same;
        if constexpr (WIDE)
        {
            same = MSG_SameWords16Wide(a + word * 4, b + word * 4);
        }
        else
        {
            const __m128i low = _mm_packs_epi32(same4(word), same4(word + 4));
            const __m128i high = _mm_packs_epi32(same4(word + 8), same4(word + 12));
            same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        }
        for (uint32_t bits = same ^ 0xFFFFu; bits; bits &= bits - 1)
            addWord(word + __builtin_ctz(bits));
    }
}

// The rows whose words differ, as bits by row index.  Returns the highest
// differing row + 1, 0 (nothing set) when no row's words differ.
inline int MSG_PlanDifferingRows(const DeltaFieldPlan &plan, const void *from, const void *to,
                                 uint32_t differing[ROW_WORDS])
{
    const uint8_t *a = static_cast<const uint8_t *>(from);
    const uint8_t *b = static_cast<const uint8_t *>(to);
    std::memset(differing, 0, sizeof(uint32_t) * ROW_WORDS);
    if (plan.entityRecord)
    {
        uint32_t differ[3];
        if (!MSG_CompiledDifferingWords(a, b, differ))
            return 0;
        return MSG_MapDifferingWords<3>(plan, differ, ENTITY_WORDS, differing);
    }
    // The rows of the differing words of each block at once: few words
    // differ, so a block that is the same costs its compare and one test.
    int top = 0;
    auto addWord = [&plan, differing, &top](int word) {
        const int row = plan.rowOfWord[word];
        if (row >= 0)
        {
            differing[row >> 5] |= 1u << (row & 31);
            top = row + 1 > top ? row + 1 : top;
        }
    };
    // The form is chosen once, outside the loop, so that each loop keeps
    // its values in registers.
    if (msgDeltaWide)
        MSG_AddDifferingGroups<true>(plan, a, b, addWord);
    else
        MSG_AddDifferingGroups<false>(plan, a, b, addWord);
    for (int i = 0; i < plan.blockCount; i++)
    {
        const int word = plan.blocks[i] * 4;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + word * 4));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + word * 4));
        uint32_t bits = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)))) ^ 15u;
        for (; bits; bits &= bits - 1)
            addWord(word + __builtin_ctz(bits));
    }
    for (int word = plan.words & ~3; word < plan.words; word++)
    {
        if (!MSG_SameWord(a + word * 4, b + word * 4))
            addWord(word);
    }
    return top;
}

// The count up to the last changed row: the highest differing row (below
// top, the highest one + 1) that is not the same value by its kind's rule.
// The rows found the same on the way leave differing.
inline int MSG_PlanLastChanged(const DeltaFieldPlan &plan, const void *from, const void *to,
                               uint32_t differing[ROW_WORDS], int top)
{
    // The highest row decides at once unless its kind has a value rule.
    if (!((plan.valueRule[(top - 1) >> 5] >> ((top - 1) & 31)) & 1u))
        return top;
    for (int w = (top - 1) >> 5; w >= 0; w--)
    {
        while (differing[w])
        {
            const int high = 31 - __builtin_clz(differing[w]);
            const DeltaRow &row = plan.rows[w * 32 + high];
            if (!((plan.valueRule[w] >> high) & 1u) ||
                !MSG_RowValuesEqual(row, MSG_LoadWord(from, row.offset), MSG_LoadWord(to, row.offset)))
                return w * 32 + high + 1;
            differing[w] &= ~(1u << high);
        }
    }
    return 0;
}

// The rows a delta may write through their kind into written (those whose
// words differ, which the walk tests by their value rule, and those without
// a changed bit); returns the count up to the last changed row.
inline int MSG_PlanWrites(const DeltaFieldPlan &plan, const void *from, const void *to, uint32_t written[ROW_WORDS])
{
    const int top = MSG_PlanDifferingRows(plan, from, to, written);
    const int lastChanged = top ? MSG_PlanLastChanged(plan, from, to, written, top) : 0;
    if (plan.anyAlways)
    {
        for (int w = 0; w < plan.rowWords; w++)
            written[w] |= plan.always[w];
    }
    return lastChanged;
}

// MSG_PlanWrites with the value rules applied to every row.
int MSG_PlanChanges(const DeltaFieldPlan &plan, const void *from, const void *to, uint32_t written[ROW_WORDS])
{
    const int lastChanged = MSG_PlanWrites(plan, from, to, written);
    for (int w = 0; w < plan.rowWords; w++)
    {
        for (uint32_t bits = written[w] & plan.valueRule[w] & ~plan.always[w]; bits; bits &= bits - 1)
        {
            const int row = w * 32 + __builtin_ctz(bits);
            const DeltaRow &def = plan.rows[row];
            if (MSG_RowValuesEqual(def, MSG_LoadWord(from, def.offset), MSG_LoadWord(to, def.offset)))
                written[w] &= ~(1u << (row & 31));
        }
    }
    return lastChanged;
}

// Writes rows 0 to lastChanged - 1: those in written by their kind (a row
// with a value rule as unchanged when its value is the same; a row in forced
// against a base of 0, its changed bit 1), the others as zero bits (a run of
// them at once).  CHOSEN: the rows were chosen by a writer's own rules, and
// forced holds rows; else the last row is known to have changed, and forced
// is null.
template <bool CHOSEN, class Out>
__attribute__((noinline)) void MSG_WriteRows(Out *out, int time, const void *from, const void *to, const DeltaRow *rows,
                                             int lastChanged, const uint32_t written[ROW_WORDS], const uint32_t *forced)
{
    int next = 0;  // the first row not yet written
    for (int w = 0; w * 32 < lastChanged; w++)
    {
        uint32_t bits = written[w];
        if (lastChanged - w * 32 < 32)
            bits &= (1u << (lastChanged - w * 32)) - 1u;
        for (; bits; bits &= bits - 1)
        {
            const int i = w * 32 + __builtin_ctz(bits);
            if (i > next)
                MSG_WriteZeroBits(out, i - next);
            next = i + 1;
            const DeltaRow &row = rows[i];
            const int32_t newWord = MSG_LoadWord(to, row.offset);
            if (CHOSEN && ((forced[w] >> (i & 31)) & 1u))
            {
                if (!row.always)
                    MSG_WriteOneBit(out);
                MSG_WriteRowValue(out, time, row, newWord, 0);
                continue;
            }
            const int32_t oldWord = MSG_LoadWord(from, row.offset);
            if (!row.always && row.code == ROW_ORIGIN)
            {
                // The rounded values both decide and code the row.
                const int32_t roundedNew = MSG_RoundFloat(MSG_WordFloat(newWord));
                const int32_t roundedOld = MSG_RoundFloat(MSG_WordFloat(oldWord));
                if (roundedNew == roundedOld)
                {
                    MSG_WriteZeroBit(out);
                    continue;
                }
                MSG_WriteChangedOrigin(out, row.index, roundedNew, roundedOld);
                continue;
            }
            if (!row.always)
            {
                if ((CHOSEN || i + 1 < lastChanged) &&
                    (newWord == oldWord || (row.valueRule && MSG_RowValuesEqual(row, oldWord, newWord))))
                {
                    MSG_WriteZeroBit(out);
                    continue;
                }
                MSG_WriteOneBit(out);
            }
            MSG_WriteRowValue(out, time, row, newWord, oldWord);
        }
    }
    if (lastChanged > next)
        MSG_WriteZeroBits(out, lastChanged - next);
}

// After the record's number: not removed, then unchanged, or the count and

template <class Out>
void MSG_WriteRecordBody(Out *out, int time, const void *from, const void *to, const DeltaRow *rows, int countBits,
                         int lastChanged, const uint32_t written[ROW_WORDS])
{
    MSG_WriteRecordHead(out, countBits, lastChanged);
    if (lastChanged)
        MSG_WriteRows<false>(out, time, from, to, rows, lastChanged, written, nullptr);
}

}  // namespace

int MSG_ChangedFields(const void *from, const void *to, const DeltaFieldDef *table, int count,
                      uint32_t written[DELTA_MAX_ROWS / 32])
{
    if (const DeltaFieldPlan *plan = MSG_FindPlan(table, count))
        return MSG_PlanChanges(*plan, from, to, written);
    std::memset(written, 0, sizeof(uint32_t) * ROW_WORDS);
    for (int i = 0; i < count && i < DELTA_MAX_ROWS; i++)
    {
        const uint8_t *fromField = static_cast<const uint8_t *>(from) + table[i].offset;
        const uint8_t *toField = static_cast<const uint8_t *>(to) + table[i].offset;
        if (table[i].changeHint == DELTA_HINT_ALWAYS ||
            !(MSG_SameWord(fromField, toField) || MSG_ValuesAreEqual(table[i].bits, fromField, toField)))
            written[i >> 5] |= 1u << (i & 31);
    }
    return MSG_LastChangedField(from, to, table, count);
}

void MSG_PrefetchRows(const void *record, const DeltaFieldDef *table, int count)
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
        return;
    // A stretch of 64 bytes of the record lies in at most two lines.
    const char *base = static_cast<const char *>(record);
    for (int i = 0; i < plan->lineCount; i++)
    {
        _mm_prefetch(base + plan->lines[i] * 64, _MM_HINT_T0);
        _mm_prefetch(base + plan->lines[i] * 64 + 63, _MM_HINT_T0);
    }
}

bool MSG_DifferingRows(const void *from, const void *to, const DeltaFieldDef *table, int count,
                       uint32_t differing[DELTA_MAX_ROWS / 32])
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
        return false;
    MSG_PlanDifferingRows(*plan, from, to, differing);
    return true;
}

void MSG_RecordChangedFields(DeltaRecording *rec, int time, const void *from, const void *to,
                             const DeltaFieldDef *table, int lastChanged, const uint32_t written[DELTA_MAX_ROWS / 32])
{
    int unchanged = 0;  // the run of unchanged rows not yet written
    for (int i = 0; i < lastChanged; i++)
    {
        if (i < DELTA_MAX_ROWS && !(written[i >> 5] & (1u << (i & 31))))
        {
            unchanged++;
            continue;
        }
        if (unchanged)
            MSG_WriteZeroBits(rec, unchanged);
        unchanged = 0;
        MSG_RecordDeltaField(rec, time, from, to, &table[i]);
    }
}

namespace
{

MSG_HOT_INLINE int MSG_WriteRecord(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                                   const DeltaFieldDef *table, int count, int countBits, int indexBits, bool leadingBit)
{
    const int startBits = MSG_UsedBits(msg);
    const int number = MSG_LoadWord(to, 0);
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
    {
        // A table without a plan: row by row.
        const int lastChanged = MSG_LastChangedField(from, to, table, count);
        if (!lastChanged && !force)
            return 0;
        if (leadingBit)
            MSG_WriteOneBit(msg);
        MSG_WriteEntityNumberDelta(msg, number, indexBits);
        MSG_WriteZeroBit(msg);
        if (!lastChanged)
        {
            MSG_WriteZeroBit(msg);
            return MSG_UsedBits(msg) - startBits;
        }
        MSG_WriteOneBit(msg);
        MSG_PutBits(msg, lastChanged, countBits);
        for (int i = 0; i < lastChanged; i++)
            MSG_WriteDeltaField(nullptr, msg, time, from, to, &table[i], false);
        return MSG_UsedBits(msg) - startBits;
    }
    uint32_t written[ROW_WORDS];
    const int lastChanged = MSG_PlanWrites(*plan, from, to, written);
    if (!lastChanged && !force)
        return 0;
    // (Counts and numbers of more than 32 bits, which no table has, go the
    // long way.)
    if (msg->maxsize - msg->cursize >= MSG_RecordRoom(count) && indexBits <= 32 && countBits <= 32)
    {
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        if (indexBits + countBits <= 27)
        {
            // The leading bit, the number (at most indexBits + 2 bits) and
            // the record's head (at most countBits + 2) in one step.
            MsgHeadBits head{0, 0};
            if (leadingBit)
                MSG_WriteOneBit(&head);
            MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
            MSG_WriteRecordHead(&head, countBits, lastChanged);
            MSG_GatherBits(&w, head.value, head.count);
            if (lastChanged)
                MSG_WriteRows<false>(&w, time, from, to, plan->rows, lastChanged, written, nullptr);
        }
        else
        {
            if (leadingBit)
                MSG_WriteOneBit(&w);
            MSG_WriteNumberAgainst(&w, msg->lastEntityRef, number, indexBits);
            MSG_WriteRecordBody(&w, time, from, to, plan->rows, countBits, lastChanged, written);
        }
        MSG_FinishWords(&w, msg);
        msg->lastEntityRef = number;
    }
    else
    {
        // Near the end of the message every write goes on its own, so that
        // the message overflows where it would.
        if (leadingBit)
            MSG_WriteOneBit(msg);
        MSG_WriteEntityNumberDelta(msg, number, indexBits);
        MSG_WriteRecordBody(msg, time, from, to, plan->rows, countBits, lastChanged, written);
    }
    return MSG_UsedBits(msg) - startBits;
}

}  // namespace

// A table with a compiled writer goes straight to it.  The public writers
// call nothing before the jump to the compiled writer (so that its
// arguments stay where they are): a table not in its slot, or one without a
// compiled writer, goes on to a second function, which finds its plan.  The
// second functions have the public writers' arguments and are reached by a
// jump from assembly: they keep the ordinary calling convention (external,
// under assembly names).
int MSG_WriteDeltaFieldsFound(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                              const DeltaFieldDef *table, int count, int countBits, int indexBits,
                              bool leadingBit) asm("msg_write_delta_fields_found");
int MSG_WriteDeltaStructFound(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const void *from, const void *to,
                              bool force, const DeltaFieldDef *table, int count, int indexBits,
                              bool leadingBit) asm("msg_write_delta_struct_found");

__attribute__((noinline)) int MSG_WriteDeltaFieldsFound(MsgBuffer *msg, int time, const void *from, const void *to,
                                                        bool force, const DeltaFieldDef *table, int count,
                                                        int countBits, int indexBits, bool leadingBit)
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (plan && plan->compiled.writeFields)
        return plan->compiled.writeFields(msg, time, from, to, force, table, count, countBits, indexBits, leadingBit);
    return MSG_WriteDeltaFieldsGeneral(msg, time, from, to, force, table, count, countBits, indexBits, leadingBit);
}

__attribute__((noinline)) int MSG_WriteDeltaStructFound(const DeltaWriteContext *ctx, MsgBuffer *msg, int time,
                                                        const void *from, const void *to, bool force,
                                                        const DeltaFieldDef *table, int count, int indexBits,
                                                        bool leadingBit)
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (plan && plan->compiled.writeStruct)
        return plan->compiled.writeStruct(ctx, msg, time, from, to, force, table, count, indexBits, leadingBit);
    return MSG_WriteRecord(msg, time, from, to, force, table, count, MSG_SignificantBits(static_cast<uint32_t>(count)),
                           indexBits, leadingBit);
}

// The two public writers look in the table's slot and jump to the plan's
// compiled writer when the slot holds the table's plan and the plan has one,
// else to the function that finds the plan, with the caller's arguments left
// on the stack as they are: the arguments of every writer they jump to are
// theirs.  (A call from C++ would copy all ten of them.)  The table and the
// count are the sixth and seventh arguments (MSG_WriteDeltaFields) or the
// seventh and eighth.  They are written in
// assembly as a whole, under their C++ names, so that no compiler adds code
// of its own to them; a change of their declarations in the header shows as
// a missing symbol when linking.  They touch neither the stack pointer nor a
// register the caller keeps, so that their frame is the caller's return
// address alone.
static_assert(sizeof(void *) == 4, "the writers' jumps read the 32-bit stack arguments");
static_assert(offsetof(DeltaFieldPlan, table) == 0 && offsetof(DeltaFieldPlan, count) == 4 &&
                  offsetof(DeltaFieldPlan, compiled) + offsetof(CompiledWriter, writeStruct) == 8 &&
                  offsetof(DeltaFieldPlan, compiled) + offsetof(CompiledWriter, writeFields) == 12,
              "the entry stubs read the plan's table, count and compiled writers at these offsets");
// The slot of a table: (table >> 6) & 15, as MSG_RecentPlanSlot chooses it.
#define MSG_ENTRY_STUB(name, tableOffset, countOffset, writerOffset, found)                                            \
    ".p2align 4\n"                                                                                                     \
    ".globl " name "\n"                                                                                                \
    ".type " name ", @function\n" name ":\n"                                                                           \
    "    .cfi_startproc\n"                                                                                             \
    "    movl " tableOffset "(%esp), %eax\n"                                                                           \
    "    movl %eax, %edx\n"                                                                                            \
    "    shrl $6, %edx\n"                                                                                              \
    "    andl $15, %edx\n"                                                                                             \
    "    movl msg_recent_plans(,%edx,4), %edx\n"                                                                       \
    "    testl %edx, %edx\n"                                                                                           \
    "    je 1f\n"                                                                                                      \
    "    cmpl (%edx), %eax\n"                                                                                          \
    "    jne 1f\n"                                                                                                     \
    "    movl " countOffset "(%esp), %eax\n"                                                                           \
    "    cmpl 4(%edx), %eax\n"                                                                                         \
    "    jne 1f\n"                                                                                                     \
    "    movl " writerOffset "(%edx), %eax\n"                                                                          \
    "    testl %eax, %eax\n"                                                                                           \
    "    je 1f\n"                                                                                                      \
    "    jmp *%eax\n"                                                                                                  \
    "1:  jmp " found "\n"                                                                                              \
    "    .cfi_endproc\n"                                                                                               \
    ".size " name ", .-" name "\n"
__asm__(".pushsection .text\n" MSG_ENTRY_STUB("_Z20MSG_WriteDeltaFieldsP9MsgBufferiPKvS2_bPK13DeltaFieldDefiiib", "24",
                                              "28", "12", "msg_write_delta_fields_found")
            MSG_ENTRY_STUB("_Z20MSG_WriteDeltaStructPK17DeltaWriteContextP9MsgBufferiPKvS5_bPK13DeltaFieldDefiib", "28",
                           "32", "8", "msg_write_delta_struct_found") ".popsection\n");
#undef MSG_ENTRY_STUB

int MSG_WriteDeltaFieldsGeneral(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                                const DeltaFieldDef *table, int count, int countBits, int indexBits, bool leadingBit)
{
    return MSG_WriteRecord(msg, time, from, to, force, table, count, countBits, indexBits, leadingBit);
}

namespace
{
// Every table of entityStateFieldLists, and the server's archived entities,
// which it codes as often.
const CompiledEntries *const msgCompiledWriterGroups[] = {
    &msgCompiledPlayerWriters,   &msgCompiledItemWriters,  &msgCompiledEffectWriters,  &msgCompiledVehicleWriters,
    &msgCompiledAircraftWriters, &msgCompiledActorWriters, &msgCompiledArchiveWriters,
};

CompiledWriter MSG_FindCompiledWriter(const DeltaFieldDef *table, int count)
{
    for (const CompiledEntries *group : msgCompiledWriterGroups)
    {
        for (int i = 0; i < group->count; i++)
        {
            const CompiledEntry &entry = group->entries[i];
            if (entry.table == table && entry.count == count)
                return entry.write;
        }
    }
    return {nullptr, nullptr, nullptr};
}
}  // namespace

void MSG_WriteDeltaRows(MsgBuffer *msg, int time, const void *from, const void *to, const DeltaFieldDef *table,
                        int count, int lastChanged, const uint32_t written[DELTA_MAX_ROWS / 32],
                        const uint32_t forced[DELTA_MAX_ROWS / 32])
{
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (!plan)
    {
        for (int i = 0; i < lastChanged; i++)
        {
            if (i < DELTA_MAX_ROWS && ((written[i >> 5] >> (i & 31)) & 1u))
                MSG_WriteDeltaField(nullptr, msg, time, from, to, &table[i], (forced[i >> 5] >> (i & 31)) & 1u);
            else
                MSG_WriteZeroBit(msg);
        }
        return;
    }
    if (msg->maxsize - msg->cursize >= MSG_RecordRoom(count))
    {
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        MSG_WriteRows<true>(&w, time, from, to, plan->rows, lastChanged, written, forced);
        MSG_FinishWords(&w, msg);
    }
    else
    {
        MSG_WriteRows<true>(msg, time, from, to, plan->rows, lastChanged, written, forced);
    }
}

bool MSG_RecordDeltaFields(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                           const DeltaFieldDef *table, int count, int countBits)
{
    uint32_t written[ROW_WORDS];
    const DeltaFieldPlan *plan = MSG_FindPlan(table, count);
    if (plan && plan->compiled.recordFields && static_cast<unsigned>(countBits - 1) < 32u)
        return plan->compiled.recordFields(rec, time, from, to, force, countBits);
    const int lastChanged =
        plan ? MSG_PlanWrites(*plan, from, to, written) : MSG_ChangedFields(from, to, table, count, written);
    if (lastChanged == 0 && !force)
        return false;
    if (plan)
    {
        MSG_WriteRecordBody(rec, time, from, to, plan->rows, countBits, lastChanged, written);
    }
    else
    {
        MSG_WriteZeroBit(rec);
        if (lastChanged == 0)
        {
            MSG_WriteZeroBit(rec);
        }
        else
        {
            MSG_WriteOneBit(rec);
            MSG_PutBits(rec, lastChanged, countBits);
            MSG_RecordChangedFields(rec, time, from, to, table, lastChanged, written);
        }
    }
    MSG_PackRecording(rec);
    return true;
}

bool MSG_RecordDeltaStruct(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                           const DeltaFieldDef *table, int count)
{
    return MSG_RecordDeltaFields(rec, time, from, to, force, table, count,
                                 MSG_SignificantBits(static_cast<uint32_t>(count)));
}

// --- Recorded deltas -------------------------------------------------------------------

void MSG_StartRecording(DeltaRecording *rec, DeltaRecordedWrite *writes, int capacity)
{
    rec->writes = writes;
    rec->capacity = capacity;
    rec->count = 0;
    rec->bits = 0;
    rec->rawBytes = 0;
    rec->full = false;
    rec->recorded = 0;
    rec->packed = 0;
    rec->imageStride = 0;
}

void MSG_PackRecording(DeltaRecording *rec)
{
    if (rec->full || rec->packed)
        return;
    const int recorded = rec->recorded;
    int out = recorded;
    bool room = true;
    uint32_t value = 0;  // the bits of the run not yet put out, the first lowest
    int bits = 0;
    auto put = [rec, &out, &room](uint8_t kind, int count, uint32_t v) {
        if (out >= rec->capacity || out - rec->recorded >= rec->recorded)
        {
            room = false;  // no room, or no shorter than the writes themselves
            return;
        }
        rec->writes[out++] = {kind, static_cast<uint8_t>(count), v};
    };
    auto putRun = [&] {
        if (bits)
            put(DELTA_WRITE_BITS, bits, value);
        value = 0;
        bits = 0;
    };
    for (int i = 0; i < recorded && room; i++)
    {
        const DeltaRecordedWrite &write = rec->writes[i];
        if (write.kind == DELTA_WRITE_RAW)
        {
            putRun();
            put(DELTA_WRITE_RAW, write.count, write.value);
        }
        else if (write.kind == DELTA_WRITE_ZEROS)
        {
            for (int left = write.count; left > 0;)
            {
                if (bits == 32)
                    putRun();
                const int take = left < 32 - bits ? left : 32 - bits;
                bits += take;
                left -= take;
            }
        }
        else
        {
            // One bit or up to 32, recorded with no bits above the count.
            if (bits + write.count > 32)
                putRun();
            value |= write.value << bits;  // bits is below 32 here
            bits += write.count;
        }
    }
    if (room)
        putRun();
    if (!room)
        return;
    rec->packed = out - recorded;
    rec->count = out;
    // After them, when there is room, a slot for the form's image at each
    // bit position, marked as not made yet; 16 bytes after the last slot
    // let the replay copy an image in 16-byte steps.  (The slots of an
    // earlier packed form went with it: only a packed form's are read.)
    rec->imageStride = 0;
    const int most = MSG_ReplayImageMostBytes(rec);
    if (most > REPLAY_IMAGE_MAX_BYTES)
        return;
    const int stride = (REPLAY_IMAGE_HEAD_BYTES + most + 7) & ~7;
    const int writes = (8 * stride + 16) / static_cast<int>(sizeof(DeltaRecordedWrite));
    if (rec->capacity - out < writes)
        return;
    uint8_t *slots = reinterpret_cast<uint8_t *>(rec->writes + out);
    const ReplayImageHead notMade{REPLAY_IMAGE_NOT_MADE, 0, 0};
    for (int shift = 0; shift < 8; shift++)
        std::memcpy(slots + shift * stride, &notMade, sizeof(notMade));
    rec->imageStride = stride;
    rec->count = out + writes;
}

namespace
{
void MSG_ReplayRaw(MsgBuffer *msg, const DeltaRecordedWrite &write)
{
    if (write.count == 1)
        MSG_WriteUInt8(msg, static_cast<int>(write.value));
    else if (write.count == 2)
        MSG_WriteInt16(msg, static_cast<int>(write.value));
    else
        MSG_WriteInt32(msg, static_cast<int32_t>(write.value));
}
}  // namespace

namespace
{
// The packed writes of a recording through the compiled writers' bit
// writer: the message's bit position is taken once, each run of bits is one
// shift into the gathered word, and a word goes out whole when it fills.
MSG_HOT_INLINE void MSG_ReplayPacked(MsgCompiledBits *w, const DeltaRecording *rec)
{
    const DeltaRecordedWrite *write = rec->writes + rec->recorded;
    const DeltaRecordedWrite *end = write + rec->packed;
    for (; write < end; write++)
    {
        if (write->kind == DELTA_WRITE_RAW)
        {
            MSG_CompiledRaw(w, write->value, write->count);
            continue;
        }
        // Fewer than 32 gathered, then at most 32 more.
        MSG_CompiledZerosAndSettle(w, 0);
        MSG_CompiledPut(w, write->value, write->count);
    }
}
}  // namespace

namespace
{
// The head bits (at most 32, none above the count) into a message's bytes as
// the bit writes would put them: first the rest of the bit byte in use, then
// new bit bytes at the end.  The caller has made sure of 4 bytes of room.
MSG_HOT_INLINE void MSG_PutHeadBits(uint8_t *data, int *bitIn, int *cursizeIn, uint32_t value, int count)
{
    int bit = *bitIn;
    const int shift = bit & 7;
    if (shift)
    {
        const int byte = bit >> 3;
        data[byte] = static_cast<uint8_t>((data[byte] & ((1u << shift) - 1u)) | (value << shift));
        const int room = 8 - shift;
        if (count < room)
        {
            *bitIn = bit + count;
            return;
        }
        value >>= room;
        count -= room;
        bit = (byte + 1) * 8;
    }
    if (count)
    {
        const int cursize = *cursizeIn;
        std::memcpy(data + cursize, &value, 4);
        bit = cursize * 8 + count;
        *cursizeIn = cursize + ((count + 7) >> 3);
    }
    *bitIn = bit;
}

// The head bits, then the image kept at the bit position they leave, into
// the message, which has room for 4 head bytes and the image's bytes rounded
// up to 16.  The message's fields are kept in locals: its bytes' stores
// could otherwise be taken for stores to them.
MSG_HOT_INLINE void MSG_PutHeadAndImage(MsgBuffer *msg, uint32_t value, int count, const uint8_t *slot)
{
    uint8_t *const data = msg->data;
    int bit = msg->bit;
    int cursize = msg->cursize;
    ReplayImageHead head;
    std::memcpy(&head, slot, sizeof(head));
    const uint8_t *bytes = slot + REPLAY_IMAGE_HEAD_BYTES;
    // A head that stays in the bit byte in use (the next number's one bit,
    // mostly) goes in with the image's bits there, in one store.
    const int before = bit & 7;
    const bool inByte = before && before + count < 8;
    if (!inByte)
        MSG_PutHeadBits(data, &bit, &cursize, value, count);
    uint8_t *end = data + cursize;
    // Most images are 16 bytes or less: one step.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(end), _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
    for (int i = 16; i < head.length; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(end + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)));
    if (inByte)
    {
        const int byte = bit >> 3;
        data[byte] = static_cast<uint8_t>((data[byte] & ((1u << before) - 1u)) | (value << before) | head.bitByte);
        bit = head.bit <= 8 ? byte * 8 + head.bit : (cursize - 1) * 8 + head.bit;
        msg->bit = bit;
        msg->cursize = cursize + head.length;
        return;
    }
    const int shift = bit & 7;
    if (shift)
    {
        // The image's cursor counts from the bit byte, then from the bytes
        // at the end: a cursor in or just after the bit byte stays by it.
        const int byte = bit >> 3;
        data[byte] = static_cast<uint8_t>((data[byte] & ((1u << shift) - 1u)) | head.bitByte);
        bit = head.bit <= 8 ? byte * 8 + head.bit : (cursize - 1) * 8 + head.bit;
    }
    else if (head.bit)
    {
        bit = cursize * 8 + head.bit;
    }
    msg->bit = bit;
    msg->cursize = cursize + head.length;
}

// Keeps in the slot what the packed writes just did to the message from the
// cursor bit and the end cursize: the bytes they added at the end, the bits
// they put in the bit byte in use, and the cursor, counted from the bit byte
// (just after it: 8) or else from the first byte added, less 1 when there is
// a bit byte (position 0: 0 when no bit went out).  Nothing is kept when the
// bytes do not fit the slot.  Out of line: once per position.
[[gnu::noinline]] void MSG_KeepReplayImage(uint8_t *slot, const DeltaRecording *rec, const MsgBuffer *msg, int bit,
                                           int cursize)
{
    const int length = msg->cursize - cursize;
    if (length < 0 || length > rec->imageStride - REPLAY_IMAGE_HEAD_BYTES)
        return;
    const int shift = bit & 7;
    ReplayImageHead head{0, static_cast<uint8_t>(length), 0};
    if (shift)
    {
        const int byte = bit >> 3;
        head.bitByte = static_cast<uint8_t>(msg->data[byte] & ~((1u << shift) - 1u));
        head.bit =
            static_cast<uint16_t>(msg->bit <= (byte + 1) * 8 ? msg->bit - byte * 8 : msg->bit - (cursize - 1) * 8);
    }
    else if (msg->bit != bit)
    {
        head.bit = static_cast<uint16_t>(msg->bit - cursize * 8);
    }
    std::memcpy(slot + REPLAY_IMAGE_HEAD_BYTES, msg->data + cursize, static_cast<size_t>(length));
    std::memcpy(slot, &head, sizeof(head));
}
}  // namespace

void MSG_ReplayNumberedRecording(MsgBuffer *msg, bool leadingBit, int number, int indexBits, const DeltaRecording *rec)
{
    // With room for the number's bits (at most indexBits + 3), every write
    // and the bit writer's margin, no write can fail: one pass of the bit
    // writer.
    if (rec->packed && static_cast<unsigned>(indexBits) <= 29u &&
        msg->maxsize - msg->cursize >= rec->rawBytes + (rec->bits >> 3) + 24)
    {
        const uint32_t lead = leadingBit ? 1u : 0u;
        MsgHeadBits head{lead, static_cast<int>(lead)};
        MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
        msg->lastEntityRef = number;
        // A form with image slots: its bytes at the position the head leaves
        // are copied, kept by the first replay there.  The room asked holds
        // the head's 4 bytes and the image's rounded up to 16 as well.
        if (rec->imageStride && msgReplayImages)
        {
            // A head that ends on a byte's end leaves no bit byte in use.
            const int shift = ((msg->bit & 7) + head.count) & 7;
            uint8_t *slot =
                reinterpret_cast<uint8_t *>(rec->writes + rec->recorded + rec->packed) + shift * rec->imageStride;
            uint16_t made;
            std::memcpy(&made, slot, sizeof(made));
            if (made != REPLAY_IMAGE_NOT_MADE)
            {
                MSG_PutHeadAndImage(msg, head.value, head.count, slot);
                return;
            }
            // The first replay there: the head, the packed writes through the
            // bit writer, and what they did kept.
            MSG_PutHeadBits(msg->data, &msg->bit, &msg->cursize, head.value, head.count);
            const int bit = msg->bit;
            const int cursize = msg->cursize;
            MsgCompiledBits w;
            MSG_StartCompiledBits(&w, msg);
            MSG_ReplayPacked(&w, rec);
            MSG_FinishCompiledBits(&w, msg);
            MSG_KeepReplayImage(slot, rec, msg, bit, cursize);
            return;
        }
        MsgCompiledBits w;
        MSG_StartCompiledBits(&w, msg);
        MSG_CompiledPut(&w, head.value, head.count);  // at most 7 + 32 bits
        MSG_ReplayPacked(&w, rec);
        MSG_FinishCompiledBits(&w, msg);
        return;
    }
    if (leadingBit)
        MSG_WriteOneBit(msg);
    MSG_WriteEntityNumberDelta(msg, number, indexBits);
    MSG_ReplayRecording(msg, rec);
}

MsgRunMark MSG_RunMarkOf(const MsgBuffer *msg) { return {(msg->bit & 7) ? msg->bit : msg->cursize * 8, msg->cursize}; }

MsgRunMark MSG_RunMarkAfterNumber(const MsgBuffer *msg, int number, int indexBits)
{
    MsgHeadBits head{0, 0};
    MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
    // The bits fill the bit byte in use, then new bytes at the end.
    const int shift = msg->bit & 7;
    if (shift && shift + head.count < 8)
        return {msg->bit + head.count, msg->cursize};
    const int rest = shift ? head.count - (8 - shift) : head.count;
    return {msg->cursize * 8 + rest, msg->cursize + ((rest + 7) >> 3)};
}

void MSG_ReplayNumberedRun(MsgBuffer *msg, int number, int indexBits, const uint8_t *image, MsgRunMark start,
                           MsgRunMark end, int lastNumber)
{
    MsgHeadBits head{0, 0};
    MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
    uint8_t *const data = msg->data;
    int bit = msg->bit;
    int cursize = msg->cursize;
    MSG_PutHeadBits(data, &bit, &cursize, head.value, head.count);
    // The run's bits in the bit byte in use: those above the cursor, up to
    // the run's end when it ends in that byte (the other message's later
    // bits may follow there).
    const int shift = bit & 7;
    const int startByte = start.bit >> 3;
    const bool inStartByte = shift && end.bit < (startByte + 1) * 8;
    if (shift)
    {
        const uint32_t below = (1u << shift) - 1u;
        const uint32_t upTo = inStartByte ? (1u << (end.bit & 7)) - 1u : 0xFFu;
        const int byte = bit >> 3;
        data[byte] = static_cast<uint8_t>((data[byte] & below) | (image[startByte] & upTo & ~below));
    }
    // Its bytes at the end, in 16-byte steps.
    const int length = end.size - start.size;
    const uint8_t *from = image + start.size;
    uint8_t *to = data + cursize;
    for (int i = 0; i < length; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
    if (inStartByte)
    {
        msg->bit = bit + (end.bit - start.bit);
    }
    else
    {
        // The cursor in the bytes added: its byte keeps the run's bits only.
        msg->bit = end.bit + (cursize - start.size) * 8;
        if (end.bit & 7)
            data[msg->bit >> 3] &= static_cast<uint8_t>((1u << (end.bit & 7)) - 1u);
    }
    msg->cursize = cursize + length;
    msg->lastEntityRef = lastNumber;
}

void MSG_ReplayRecording(MsgBuffer *msg, const DeltaRecording *rec)
{
    // With room for every write and the word writer's margin, no write can
    // fail: the writes go through the word writer.
    if (msg->maxsize - msg->cursize >= rec->rawBytes + (rec->bits >> 3) + 16)
    {
        if (rec->packed)
        {
            // Runs of up to 32 bits and raw writes.
            MsgCompiledBits bits;
            MSG_StartCompiledBits(&bits, msg);
            MSG_ReplayPacked(&bits, rec);
            MSG_FinishCompiledBits(&bits, msg);
            return;
        }
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        for (int i = 0; i < rec->recorded; i++)
        {
            const DeltaRecordedWrite &write = rec->writes[i];
            if (write.kind == DELTA_WRITE_RAW)
                MSG_WriteRawWord(&w, write.value, write.count);
            else if (write.kind == DELTA_WRITE_ZEROS)
                MSG_WriteZeroBits(&w, write.count);
            else
                MSG_GatherBits(&w, write.value, write.count);  // recorded with no bits above the count
        }
        MSG_FinishWords(&w, msg);
        return;
    }
    // Near the end of the message every write goes as the writer made it,
    // so that the message overflows where it would have.
    for (int i = 0; i < rec->recorded; i++)
    {
        const DeltaRecordedWrite &write = rec->writes[i];
        if (write.kind == DELTA_WRITE_RAW)
            MSG_ReplayRaw(msg, write);
        else if (write.kind == DELTA_WRITE_BITS)
            MSG_PutBits(msg, static_cast<int32_t>(write.value), write.count);
        else if (write.kind == DELTA_WRITE_ZEROS)
            MSG_WriteZeroBits(msg, write.count);
        else if (write.value)
            MSG_WriteOneBit(msg);
        else
            MSG_WriteZeroBit(msg);
    }
}

int MSG_ReadDeltaStruct(MsgBuffer *msg, int time, const void *from, void *to, int number, const DeltaFieldDef *table,
                        int count, int size)
{
    if (MSG_ReadSingleBit(msg) == 1)
        return 1;
    if (MSG_ReadSingleBit(msg) != 1)
    {
        std::memmove(to, from, static_cast<size_t>(size));
        // The number is not a table row: the base may carry another one.
        MSG_StoreWord(to, 0, number);
        return 0;
    }
    int lastChanged = MSG_GetBits(msg, MSG_SignificantBits(static_cast<uint32_t>(count)));
    if (lastChanged < 0 || lastChanged > count)
    {
        msg->overflowed = 1;
        return 0;
    }
    MSG_StoreWord(to, 0, number);
    for (int i = 0; i < lastChanged; i++)
        MSG_ReadDeltaField(msg, time, from, to, &table[i], false);
    for (int i = lastChanged; i < count; i++)
        MSG_StoreWord(to, table[i].offset, MSG_LoadWord(from, table[i].offset));
    return 0;
}

void MSG_WriteUnchangedStruct(MsgBuffer *msg, int number, int count, int indexBits, bool leadingBit)
{
    // As MSG_WriteRecord writes a record with no changed row: at once where
    // it has room for the record, else write by write.
    const int countBits = MSG_SignificantBits(static_cast<uint32_t>(count));
    if (msg->maxsize - msg->cursize >= MSG_RecordRoom(count) && indexBits >= 0 && countBits + indexBits <= 27)
    {
        MsgHeadBits head{0, 0};
        if (leadingBit)
            MSG_WriteOneBit(&head);
        MSG_WriteNumberAgainst(&head, msg->lastEntityRef, number, indexBits);
        MSG_WriteRecordHead(&head, countBits, 0);
        MsgWordWriter w;
        MSG_StartWords(&w, msg);
        MSG_GatherBits(&w, head.value, head.count);
        MSG_FinishWords(&w, msg);
        msg->lastEntityRef = number;
        return;
    }
    if (leadingBit)
        MSG_WriteOneBit(msg);
    MSG_WriteEntityNumberDelta(msg, number, indexBits);
    MSG_WriteRecordHead(msg, countBits, 0);
}
