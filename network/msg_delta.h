// Delta coding of records field by field.  A record is sent as the changes
// against a base record of the same type, walking a field table in the
// table's own order: the count of rows up to the last changed one, then each
// of those rows by its kind.  Readers mirror the writers exactly; a reader
// with the same table and the same base gets the writer's record back (within
// the precision of the lossy kinds).  Nothing here raises an error: the
// message's overflow flag tells the owner whether the message held together.
#pragma once

#include "universal/base.h"

struct MsgBuffer;

// Field kinds: above 0 an unsigned integer of that many bits, -1 to -32 a
// signed one, 0 a float, and the special kinds below.
enum DeltaFieldKind : int32_t
{
    DELTA_FLOAT = 0,
    DELTA_RANGED_M400_400_BY_10 = -72,
    DELTA_RANGED_M6_6_BY_10 = -73,
    DELTA_RANGED_M180_180_BY_10 = -74,
    DELTA_RANGED_M90_90_BY_10 = -75,
    DELTA_RANGED_M1_1_BY_10 = -76,
    DELTA_RANGED_M1_1_BY_100 = -77,
    DELTA_RANGED_0_1_BY_1000 = -80,
    DELTA_RANGED_0_1_BY_100 = -81,
    DELTA_COLOR = -85,
    DELTA_FONT_SCALE = -86,
    DELTA_ANGLE16 = -87,
    DELTA_RAW_FLOAT = -88,
    DELTA_SMALL_INTEGRAL_FLOAT = -89,
    DELTA_ORIGIN_Z = -90,
    DELTA_ORIGIN_Y = -91,
    DELTA_ORIGIN_X = -92,
    DELTA_EVENT_PARM = -93,
    DELTA_EVENT = -94,
    DELTA_HUNDREDTHS = -95,
    DELTA_GROUND_ENTITY = -96,
    DELTA_TIME = -97,
    DELTA_FLAG_WORD = -98,
    DELTA_HUD_COORD = -99,
    DELTA_ANGLE16_OR_ZERO = -100,
};

// How a row's changed bit is handled.
enum DeltaChangeHint : uint8_t
{
    DELTA_HINT_NONE = 0,
    DELTA_HINT_PLAIN = 1,      // coded like DELTA_HINT_NONE
    DELTA_HINT_ALWAYS = 2,     // no changed bit: coded whenever it lies within the count
    DELTA_HINT_PREDICTED = 3,  // player state: covered by the prediction bit
};

// One row of a field table.  Every coded field is one 4-byte word.
struct DeltaFieldDef
{
    const char *name;
    int32_t offset;
    int32_t bits;
    uint8_t changeHint;
};

// What the writers get beyond the two records.
struct DeltaWriteContext
{
    int32_t clientNum;             // the receiving client
    float predictedOrigin[3];      // the origin the client reported with its last moves
    int32_t predictedCommandTime;  // and the command time it reported
    int32_t deltaTime;             // server time of the delta base; 0 without one, -1 for baselines
    int32_t fromBaseline;          // 1 while an entity is coded against its baseline
    int32_t archived;              // 1 for the server's own snapshot archive: no prediction shortcuts
};

// State the codec shares with the snapshot writer, refreshed before any
// message of a frame is written.
struct DeltaCodecState
{
    float mapCenter[3];     // the origin kinds code positions relative to it
    int32_t clientArchive;  // 0: the player-state writer leaves out no predicted field
};
extern DeltaCodecState msgDelta;

void MSG_SetDeltaCodecState(const float mapCenter[3], int clientArchive);

// --- Fields --------------------------------------------------------------------------

// Whether the 4 bytes at a and at b are the same: such a field is unchanged
// whatever its kind (the quick test before MSG_ValuesAreEqual).
inline bool MSG_SameWord(const void *a, const void *b)
{
    uint32_t x;
    uint32_t y;
    __builtin_memcpy(&x, a, 4);
    __builtin_memcpy(&y, b, 4);
    return x == y;
}
// Whether a field (the 4 bytes at from and at to) would be coded as unchanged.
bool MSG_ValuesAreEqual(int bits, const void *from, const void *to);
// Writes one field of the record to against the record from.  With force the
// base is 0 and the changed bit is 1 without comparing.
void MSG_WriteDeltaField(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const void *from, const void *to,
                         const DeltaFieldDef *field, bool force);
// Records what MSG_WriteDeltaField writes (without force).
struct DeltaRecording;
void MSG_RecordDeltaField(DeltaRecording *rec, int time, const void *from, const void *to, const DeltaFieldDef *field);
// Reads one field into the record to; from is the base (0 with force).
void MSG_ReadDeltaField(MsgBuffer *msg, int time, const void *from, void *to, const DeltaFieldDef *field, bool force);

// --- Recorded deltas -------------------------------------------------------------------

// A coded delta kept as the writes that make it, so that one comparison of a
// record with a base serves every message that codes the same change.  The
// writes are replayed, not copied as bytes: bits continue the message's bit
// byte and raw bytes land at its end, wherever the message stands.
enum DeltaWriteKind : uint8_t
{
    DELTA_WRITE_BIT = 0,    // one bit (MSG_WriteZeroBit / MSG_WriteOneBit)
    DELTA_WRITE_BITS = 1,   // count bits (MSG_PutBits)
    DELTA_WRITE_RAW = 2,    // count raw bytes of the value, low first (1, 2 or 4)
    DELTA_WRITE_ZEROS = 3,  // count zero bits, each as MSG_WriteZeroBit
};

struct DeltaRecordedWrite
{
    uint8_t kind;
    uint8_t count;
    uint32_t value;
};

struct DeltaRecording
{
    DeltaRecordedWrite *writes;  // room for capacity writes
    int32_t capacity;
    int32_t count;        // the writes in use: the recorded ones, then the packed ones
                          // and their image slots
    int32_t bits;         // the bits of the writes of the first two kinds
    int32_t rawBytes;     // the bytes of the raw writes
    bool full;            // a write found no room: the recording is not usable
    int32_t recorded;     // the writes as recorded, writes[0] to writes[recorded - 1]
    int32_t packed;       // after them the same writes packed (0: none): runs of bits
                          // as DELTA_WRITE_BITS of up to 32, and the raw writes
    int32_t imageStride;  // with a packed form, the bytes of the slot after it for
                          // its image at each bit position (0: no slots)
};

// The writes of a recording, under the names of the message writes they
// stand for.
void MSG_WriteZeroBit(DeltaRecording *rec);
void MSG_WriteOneBit(DeltaRecording *rec);
void MSG_WriteZeroBits(DeltaRecording *rec, int count);  // 1 to 255 of them
void MSG_PutBits(DeltaRecording *rec, int32_t value, int bits);
void MSG_WriteUInt8(DeltaRecording *rec, int value);
void MSG_WriteInt16(DeltaRecording *rec, int value);
void MSG_WriteInt32(DeltaRecording *rec, int32_t value);

void MSG_StartRecording(DeltaRecording *rec, DeltaRecordedWrite *writes, int capacity);
// Adds the packed form of the writes so far, which replays faster where no
// write can fail, when it is shorter and there is room for it; a write
// recorded after it drops it.  The record writers finish their recordings.
// With room for them, a short packed form also gets a slot per position in
// the bit byte: the numbered replay keeps there the bytes it makes at that
// position, and a later replay at the same position copies them.
void MSG_PackRecording(DeltaRecording *rec);
// Writes the recorded writes into the message as the writer would have
// written them there, overflow included.
void MSG_ReplayRecording(MsgBuffer *msg, const DeltaRecording *rec);

// --- Entity and client numbers ----------------------------------------------------------

constexpr int ENTITY_INDEX_BITS = 10;
constexpr int CLIENT_INDEX_BITS = 6;

// Codes a number against the message's last coded number (numbers of one list
// rise); indexBits 10 for entities, 6 for clients.
void MSG_WriteEntityNumberDelta(MsgBuffer *msg, int number, int indexBits);
int MSG_ReadEntityNumber(MsgBuffer *msg, int indexBits);
// A recorded record after its number: a one bit first when leadingBit, then
// MSG_WriteEntityNumberDelta and MSG_ReplayRecording, the same bits and the
// same overflow.  It keeps the bytes it makes in the recording's image slots
// (see MSG_PackRecording), so one thread at a time replays a recording.
void MSG_ReplayNumberedRecording(MsgBuffer *msg, bool leadingBit, int number, int indexBits, const DeltaRecording *rec);

// A place in a message's writes: the bit cursor (cursize * 8 when no bit
// byte is in use, so that one place has one mark) and the bytes in use.
struct MsgRunMark
{
    int32_t bit;
    int32_t size;
};
// Where the message stands now.
MsgRunMark MSG_RunMarkOf(const MsgBuffer *msg);
// Where it would stand after the number, coded against its last number
// (MSG_WriteEntityNumberDelta), were it written now; nothing is written.
MsgRunMark MSG_RunMarkAfterNumber(const MsgBuffer *msg, int number, int indexBits);
// Copies a run of writes kept from another message: what that message got
// from its mark start (after a number) to its mark end, the marks counted
// from image, the run's first byte (the bit byte start stands in, or the
// first byte after it).  The number goes first, coded against this
// message's last one; at its end the message stands where the writes
// themselves would have left it, lastNumber its last number.  The caller
// makes sure that the number leaves this message's bit cursor where start
// stands in its byte, and that the message has room for the run's bytes
// and 32 more (no write could have failed).  The image holds 16 readable
// bytes after end.
void MSG_ReplayNumberedRun(MsgBuffer *msg, int number, int indexBits, const uint8_t *image, MsgRunMark start,
                           MsgRunMark end, int lastNumber);

// --- Whole records ---------------------------------------------------------------------

// The number of significant bits of a value (0 for 0).
int MSG_SignificantBits(uint32_t value);
// Index + 1 of the last row whose value differs between the two records; 0
// when none does.
int MSG_LastChangedField(const void *from, const void *to, const DeltaFieldDef *table, int count);
// Writes to against from (both non-null; the record's number is its first
// word): nothing when unchanged unless forced.  Returns the bits written.
int MSG_WriteDeltaStruct(const DeltaWriteContext *ctx, MsgBuffer *msg, int time, const void *from, const void *to,
                         bool force, const DeltaFieldDef *table, int count, int indexBits, bool leadingBit);
// MSG_WriteDeltaStruct with the count coded in countBits bits (the entity
// lists share one width whatever their length) and no context.
int MSG_WriteDeltaFields(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                         const DeltaFieldDef *table, int count, int countBits, int indexBits, bool leadingBit);
// MSG_WriteDeltaFields by the general walk of the table's plan, also for the
// tables that have a writer compiled for them (the entity tables): the
// reference those writers match bit for bit.
int MSG_WriteDeltaFieldsGeneral(MsgBuffer *msg, int time, const void *from, const void *to, bool force,
                                const DeltaFieldDef *table, int count, int countBits, int indexBits, bool leadingBit);
// What MSG_WriteDeltaStruct writes, forced, of a record whose rows of a
// table of count rows all hold its base's words: the number (after a one
// bit with leadingBit) and the head of a record with no changed row, the
// same bits and the same overflow.
void MSG_WriteUnchangedStruct(MsgBuffer *msg, int number, int count, int indexBits, bool leadingBit);
// The most rows a table may have; a record of up to that many rows codes
// as at most this many writes (a row as 8 at most, with the run of unchanged
// rows before it).
constexpr int DELTA_MAX_ROWS = 256;
constexpr int DELTA_MAX_RECORD_WRITES = DELTA_MAX_ROWS * 8 + 8;
// The rows of a record that its delta writes through their kind (the changed
// ones and those coded without a changed bit), as bits by row index in
// written; returns what MSG_LastChangedField returns.
int MSG_ChangedFields(const void *from, const void *to, const DeltaFieldDef *table, int count,
                      uint32_t written[DELTA_MAX_ROWS / 32]);
// The rows of a record whose words differ from the base's, as bits by row
// index; false (nothing set) for a table without a word of its own per row.
bool MSG_DifferingRows(const void *from, const void *to, const DeltaFieldDef *table, int count,
                       uint32_t differing[DELTA_MAX_ROWS / 32]);
// Asks the processor ahead for the parts of a record that hold the table's
// rows (a hint only: nothing is read or changed); no effect for a table
// that has no plan.
void MSG_PrefetchRows(const void *record, const DeltaFieldDef *table, int count);
// Records rows 0 to lastChanged - 1: those in written by their kind, the
// others as zero bits.
void MSG_RecordChangedFields(DeltaRecording *rec, int time, const void *from, const void *to,
                             const DeltaFieldDef *table, int lastChanged, const uint32_t written[DELTA_MAX_ROWS / 32]);
// Records what MSG_WriteDeltaStruct writes after the record's number (with
// the leading bit and the number left to the caller); false when it writes
// nothing at all.
bool MSG_RecordDeltaStruct(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                           const DeltaFieldDef *table, int count);
// Writes rows 0 to lastChanged - 1 of a table as MSG_WriteDeltaField would
// write each: the rows in written with force as forced gives it (a row in
// written whose value is the same, unforced, costs its 0 bit), the others as
// a 0 bit each.  For writers with rules of their own about which rows change.
void MSG_WriteDeltaRows(MsgBuffer *msg, int time, const void *from, const void *to, const DeltaFieldDef *table,
                        int count, int lastChanged, const uint32_t written[DELTA_MAX_ROWS / 32],
                        const uint32_t forced[DELTA_MAX_ROWS / 32]);
// MSG_RecordDeltaStruct with the count coded in countBits bits.
bool MSG_RecordDeltaFields(DeltaRecording *rec, int time, const void *from, const void *to, bool force,
                           const DeltaFieldDef *table, int count, int countBits);
// Reads a record whose leading bit and number the caller has read; from is
// the base (size bytes).  Returns 1 when the record was removed.
int MSG_ReadDeltaStruct(MsgBuffer *msg, int time, const void *from, void *to, int number, const DeltaFieldDef *table,
                        int count, int size);
