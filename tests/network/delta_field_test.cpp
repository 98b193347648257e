// Delta coding of single fields: the exact bits of every field kind at its
// edge values, the unchanged test, entity and client numbers and the framing
// of one record.
#include "network/msg.h"
#include "network/msg_delta.h"

#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
int32_t W(float value)
{
    int32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

float F(int32_t word)
{
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// The bytes lie in memory as r, g, b, a, and the word's numeric value follows the host's byte
// order. Bases and expected results are both built here, so a comparison of the two does not
// depend on that order.
int32_t Color(int r, int g, int b, int a)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                        static_cast<uint8_t>(a)};
    int32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// One step of the expected wire: n packed bits, or a raw value of 1, 2 or 4 bytes.
struct Op
{
    enum Kind
    {
        BITS,
        RAW8,
        RAW16,
        RAW32
    } kind;
    // Width in bits for raw values too (8, 16 or 32), because ExpectWire sums it to get the length
    // of the whole message.
    int n;
    // 64 bits wide, so that the wildcard -1 stays apart from the 32-bit value 0xFFFFFFFF. A word
    // with its top bit set must therefore be cast to uint32_t before it goes into Raw32, or it
    // turns negative and is not checked.
    int64_t value;  // -1 with RAW/BITS: any value
};

Op Bits(int n, int64_t value) { return {Op::BITS, n, value}; }
Op Bit(int value) { return {Op::BITS, 1, value}; }
Op Raw8(int64_t value) { return {Op::RAW8, 8, value}; }
Op Raw16(int64_t value) { return {Op::RAW16, 16, value}; }
Op Raw32(int64_t value) { return {Op::RAW32, 32, value}; }

struct FieldCase
{
    const char *what;
    int bits;
    int32_t from;
    int32_t to;
    std::vector<Op> wire;  // after the changed bit
    // Differs from `to` where the kind loses precision: hundredths of 12345 come back as 12300,
    // and a flag word of 0x01ABCDEF loses its top byte.
    int32_t decoded;       // what the reader stores
};

constexpr int REFERENCE_TIME = 100000;

class DeltaFieldTest : public ::testing::Test
{
protected:
    // The centre is set before any field is coded because the long origin forms are offsets from
    // it. Its fractions are deliberate: 1000.2 rounds down to 1000 and 50.6 rounds up to 51, the
    // numbers used in the origin cases.
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        const float center[3] = {1000.2f, -2000.0f, 50.6f};
        MSG_SetDeltaCodecState(center, 1);
        Reset();
    }
    // The codec state lives outside the fixture, so it is replaced here and this map centre does
    // not carry over into the tests that follow.
    void TearDown() override { MSG_SetDeltaCodecState(nullptr, 1); }

    // Needed before each new message within a test: bit counts are taken from the start of msg_,
    // and entity numbers are coded against the last one written. After the reset the last number
    // acts as -1, so number 0 is "the next one".
    void Reset()
    {
        std::memset(data_, 0, sizeof(data_));
        MSG_InitBuffer(&msg_, data_, sizeof(data_));
        MSG_ResetEntityRef(&msg_);
    }

    // Gives an independent cursor over the bytes written so far, so one message can be read once
    // op by op and once through the decoder. It reads data_ in place and takes its length from
    // msg_.cursize: call it after the last write, and do not Reset while the reader is in use.
    MsgBuffer Reader()
    {
        MsgBuffer reader;
        std::memset(&reader, 0, sizeof(reader));
        MSG_InitForReading(&reader, data_, msg_.cursize);
        MSG_StartReading(&reader);
        MSG_ResetEntityRef(&reader);
        return reader;
    }

    // Checks the wire of what msg_ holds op by op, after alreadyRead bits,
    // and that nothing else follows.
    void ExpectWire(MsgBuffer *reader, const std::vector<Op> &wire, int alreadyRead = 0)
    {
        // Bits the caller has already taken from the reader still count, since the total is
        // compared with the whole message.
        int used = alreadyRead;
        for (size_t i = 0; i < wire.size(); i++)
        {
            const Op &op = wire[i];
            int64_t got = 0;
            switch (op.kind)
            {
            case Op::BITS:
                // The mask drops whatever lies above the n bits asked for, for example 31 for n =
                // 5. A width of 32 has its own branch because shifting a 32-bit one by 32 is
                // undefined.
                got = static_cast<uint32_t>(MSG_GetBits(reader, op.n)) & (op.n == 32 ? 0xFFFFFFFFu : (1u << op.n) - 1);
                break;
            case Op::RAW8:
                got = MSG_ReadUInt8(reader);
                break;
            case Op::RAW16:
                // Masked to an unsigned value: the angle word 0xC000, if sign-extended to -16384,
                // still compares as 49152.
                got = MSG_ReadInt16(reader) & 0xFFFF;
                break;
            case Op::RAW32:
                got = static_cast<uint32_t>(MSG_ReadInt32(reader));
                break;
            }
            used += op.n;
            if (op.value >= 0)
            {
                EXPECT_EQ(got, op.value) << "step " << i;
            }
        }
        EXPECT_FALSE(reader->overflowed);
        // Asks the writer's buffer, not the reader, for its length. Reading the expected ops alone
        // would not notice extra bits after them; the sum does. The reader must therefore have
        // started at the beginning of msg_.
        EXPECT_EQ(MSG_GetUsedBitCount(&msg_), used) << "the message holds another wire";
    }

    uint8_t data_[512];
    MsgBuffer msg_;
};

// Offset 0 lets a test pass the address of a single int32_t as the whole record.
DeltaFieldDef Row(int bits, uint8_t hint = 0) { return DeltaFieldDef{"value", 0, bits, hint}; }
}  // namespace

// Each case is checked twice, against the exact wire and through the decoder, so a writer and a
// reader that are wrong in the same way still fail.
TEST_F(DeltaFieldTest, EveryKindCodesItsEdgeValues)
{
    // Many kinds send old XOR new. 0 to 5 in 10 bits gives 5: the low 2 bits are 1, then 5 >> 2 =
    // 1 as a byte. Whole floats are biased by 4096 first: 3 and 7 become 4099 and 4103, whose XOR
    // is 4. The short origin form sends the rounded difference plus 64: 100 to 163 is 63, sent as
    // 127, and the reader adds 63 to the unrounded base, giving 163.4. A difference of 64 needs
    // the long form, which yields the rounded 164. Ranged kinds send (value - minimum) * steps, so
    // 500 clamped to 90 is 180 * 10 = 1800.
    const FieldCase cases[] = {
        // Unsigned and signed integers: low (n mod 8) bits, then raw bytes.
        {"10 bits 5 to 0", 10, 5, 0, {Bit(0)}, 0},
        {"10 bits 0 to 5", 10, 0, 5, {Bit(1), Bits(2, 1), Raw8(1)}, 5},
        {"32 bits", 32, 0x11223344, 0x55667788, {Bit(1), Raw8(0xCC), Raw8(0x44), Raw8(0x44), Raw8(0x44)}, 0x55667788},
        {"3 bits", 3, 2, 5, {Bit(1), Bits(3, 7)}, 5},
        {"signed 8 bits -3", -8, 0, -3, {Bit(1), Raw8(0xFD)}, -3},
        {"signed 16 bits -32768", -16, 7, -32768, {Bit(1), Raw8(7), Raw8(0x80)}, -32768},
        // Floats.
        {"float 3 to 7",
         DELTA_FLOAT,
         W(3.0f),
         W(7.0f),
         {Bit(1), Bit(0), Bits(5, (4103 ^ 4099) & 31), Raw8((4103 ^ 4099) >> 5)},
         W(7.0f)},
        {"float 3 to 7.5",
         DELTA_FLOAT,
         W(3.0f),
         W(7.5f),
         {Bit(1), Bit(1), Raw32(static_cast<uint32_t>(W(3.0f) ^ W(7.5f)))},
         W(7.5f)},
        {"float 7 to -0", DELTA_FLOAT, W(7.0f), W(-0.0f), {Bit(0), Bit(1)}, W(-0.0f)},
        {"float 7 to +0", DELTA_FLOAT, W(7.0f), W(0.0f), {Bit(0), Bit(0)}, 0},
        {"float -4096", DELTA_FLOAT, W(4095.0f), W(-4096.0f), {Bit(1), Bit(0), Bits(5, 31), Raw8(255)}, W(-4096.0f)},
        {"float 4096 is too big",
         DELTA_FLOAT,
         0,
         W(4096.0f),
         {Bit(1), Bit(1), Raw32(static_cast<uint32_t>(W(4096.0f)))},
         W(4096.0f)},
        {"float base out of range", DELTA_FLOAT, W(5000.0f), W(1.0f), {Bit(1), Bit(1), Raw32(-1)}, W(1.0f)},
        {"raw float", DELTA_RAW_FLOAT, W(1.0f), W(2.0f), {Raw32(static_cast<uint32_t>(W(1.0f) ^ W(2.0f)))}, W(2.0f)},
        {"small integral float",
         DELTA_SMALL_INTEGRAL_FLOAT,
         W(1.0f),
         W(-2.0f),
         {Bit(0), Bits(5, 31), Raw8(255)},
         W(-2.0f)},
        {"small integral float, -0", DELTA_SMALL_INTEGRAL_FLOAT, W(1.0f), W(-0.0f), {Bit(1), Raw32(-1)}, W(-0.0f)},
        // Hud coordinates.
        {"hud coordinate 0", DELTA_HUD_COORD, W(5.0f), 0, {Bit(0)}, 0},
        {"hud coordinate 12 bits",
         DELTA_HUD_COORD,
         W(5.0f),
         W(100.0f),
         {Bit(1), Bit(0), Bits(4, ((2148 ^ 2053) & 15)), Raw8((2148 ^ 2053) >> 4)},
         W(100.0f)},
        {"hud coordinate from 3000", DELTA_HUD_COORD, W(3000.0f), W(100.0f), {Bit(1), Bit(1), Raw32(-1)}, W(100.0f)},
        // Flag words: one changed bit by its index, else the low 24 bits.
        {"flag word one bit", DELTA_FLAG_WORD, 0x00F0, 0x40F0, {Bit(0), Bits(5, 14)}, 0x40F0},
        {"flag word top bit",
         DELTA_FLAG_WORD,
         0,
         static_cast<int32_t>(0x80000000u),
         {Bit(0), Bits(5, 31)},
         static_cast<int32_t>(0x80000000u)},
        {"flag word two bits",
         DELTA_FLAG_WORD,
         0,
         0x01ABCDEF,
         {Bit(1), Raw8(0xEF), Raw8(0xCD), Raw8(0xAB)},
         0x00ABCDEF},
        // Times against the reference time.
        {"time 255 before", DELTA_TIME, 0, REFERENCE_TIME - 255, {Bit(0), Bits(8, 255)}, REFERENCE_TIME - 255},
        {"time at the reference", DELTA_TIME, 0, REFERENCE_TIME, {Bit(0), Bits(8, 0)}, REFERENCE_TIME},
        {"time 256 before",
         DELTA_TIME,
         0,
         REFERENCE_TIME - 256,
         {Bit(1), Raw32(REFERENCE_TIME - 256)},
         REFERENCE_TIME - 256},
        {"time after", DELTA_TIME, 0, REFERENCE_TIME + 1, {Bit(1), Raw32(REFERENCE_TIME + 1)}, REFERENCE_TIME + 1},
        // Ground entities.
        {"ground world", DELTA_GROUND_ENTITY, 5, 1022, {Bit(1)}, 1022},
        {"ground 0", DELTA_GROUND_ENTITY, 5, 0, {Bit(0), Bit(1)}, 0},
        {"ground 1023", DELTA_GROUND_ENTITY, 5, 1023, {Bit(0), Bit(0), Bits(2, 3), Raw8(255)}, 1023},
        // Hundredths, events.
        {"hundredths", DELTA_HUNDREDTHS, 0, 12345, {Bits(7, 123)}, 12300},
        {"event", DELTA_EVENT, 0, 200, {Raw8(200)}, 200},
        {"event parameter", DELTA_EVENT_PARM, 0, 255, {Raw8(255)}, 255},
        // Origins, against the map centre (1000, -2000, 51 once rounded).
        {"origin x short form", DELTA_ORIGIN_X, W(100.4f), W(162.6f), {Bit(0), Bits(7, 127)}, W(100.4f + 63.0f)},
        {"origin x long form",
         DELTA_ORIGIN_X,
         W(100.4f),
         W(163.6f),
         {Bit(1), Bits(16, ((164 - 1000 + 0x8000) ^ (100 - 1000 + 0x8000)))},
         W(164.0f)},
        {"origin y down 64", DELTA_ORIGIN_Y, W(0.0f), W(-64.0f), {Bit(0), Bits(7, 0)}, W(-64.0f)},
        {"origin z long form",
         DELTA_ORIGIN_Z,
         W(10.0f),
         W(60000.0f),
         {Bit(1), Bits(17, ((60000 - 51 + 0x10000) ^ (10 - 51 + 0x10000)) & 0x1FFFF)},
         W(60000.0f)},
        // Angles.
        {"angle 90", DELTA_ANGLE16, W(10.0f), W(90.0f), {Raw16(16384)}, W(90.0f)},
        {"angle or zero, zero", DELTA_ANGLE16_OR_ZERO, W(90.0f), 0, {Bit(0)}, 0},
        {"angle or zero, -90", DELTA_ANGLE16_OR_ZERO, 0, W(-90.0f), {Bit(1), Raw16(0xC000)}, W(-90.0f)},
        // Font scale: tenths above 1.
        {"font scale 1.5", DELTA_FONT_SCALE, 0, W(1.5f), {Bits(6, 5)}, W(1.5f)},
        // Colours.
        {"colour alpha 0 to 255",
         DELTA_COLOR,
         Color(10, 20, 30, 0),
         Color(10, 20, 30, 255),
         {Bit(1)},
         Color(10, 20, 30, 255)},
        {"colour alpha 255 to 0",
         DELTA_COLOR,
         Color(10, 20, 30, 255),
         Color(10, 20, 30, 0),
         {Bit(1)},
         Color(10, 20, 30, 0)},
        {"colour alpha 0 to 128",
         DELTA_COLOR,
         Color(10, 20, 30, 0),
         Color(10, 20, 30, 128),
         {Bit(0), Bit(1), Bits(5, 16)},
         Color(10, 20, 30, 132)},
        {"colour new rgb",
         DELTA_COLOR,
         Color(10, 20, 30, 0),
         Color(1, 2, 3, 255),
         {Bit(0), Bit(0), Raw8(1), Raw8(2), Raw8(3), Bits(5, 31)},
         Color(1, 2, 3, 255)},
        // Ranged floats.
        {"ranged 0..1 by 100", DELTA_RANGED_0_1_BY_100, W(0.0f), W(0.5f), {Bits(7, 50)}, W(0.5f)},
        {"ranged 0..1 by 1000", DELTA_RANGED_0_1_BY_1000, W(0.0f), W(1.0f), {Bits(10, 1000)}, W(1.0f)},
        {"ranged -1..1 by 100", DELTA_RANGED_M1_1_BY_100, W(-1.0f), W(1.0f), {Bits(8, 200)}, W(1.0f)},
        {"ranged -1..1 by 10", DELTA_RANGED_M1_1_BY_10, W(-1.0f), W(0.0f), {Bits(5, 10)}, W(0.0f)},
        {"ranged -90..90 clamps", DELTA_RANGED_M90_90_BY_10, W(-90.0f), W(500.0f), {Bits(11, 1800)}, W(90.0f)},
        {"ranged -180..180", DELTA_RANGED_M180_180_BY_10, W(-180.0f), W(180.0f), {Bits(12, 3600)}, W(180.0f)},
        {"ranged -6..6", DELTA_RANGED_M6_6_BY_10, W(-6.0f), W(6.0f), {Bits(7, 120)}, W(6.0f)},
        {"ranged -400..400", DELTA_RANGED_M400_400_BY_10, W(-400.0f), W(400.0f), {Bits(13, 8000)}, W(400.0f)},
    };
    for (const FieldCase &c : cases)
    {
        SCOPED_TRACE(c.what);
        Reset();
        DeltaFieldDef field = Row(c.bits);
        DeltaWriteContext ctx{};
        MSG_WriteDeltaField(&ctx, &msg_, REFERENCE_TIME, &c.from, &c.to, &field, false);
        // An overflowed message has no meaningful wire to compare, so the test stops here instead
        // of going on to the reads.
        ASSERT_FALSE(msg_.overflowed);

        MsgBuffer reader = Reader();
        // Every case must change the value as its kind sees it; otherwise the message would be a
        // single 0 bit. The ops of the case start after this bit, hence the 1 passed on as already
        // read.
        EXPECT_EQ(MSG_ReadSingleBit(&reader), 1) << "changed bit";
        ExpectWire(&reader, c.wire, 1);

        MsgBuffer decoder = Reader();
        // A pattern that no case expects, so a decoder that stores nothing fails even where the
        // result should be 0.
        int32_t decoded = 0x5A5A5A5A;
        MSG_ReadDeltaField(&decoder, REFERENCE_TIME, &c.from, &decoded, &field, false);
        EXPECT_FALSE(decoder.overflowed);
        EXPECT_EQ(decoded, c.decoded) << "as floats: " << F(decoded) << " for " << F(c.decoded);
    }
}

TEST_F(DeltaFieldTest, TimesAtTheEndsOfTheIntegerRangeTakeTheShortFormOnlyWithin255Before)
{
    // The short form needs the time to lie 0 to 255 before the message's
    // time in whole numbers: a time more than 2^31 away whose 32-bit
    // difference would wrap into that range takes the whole word.
    struct
    {
        int32_t messageTime;
        int32_t value;
        bool shortForm;
    } const cases[] = {
        {INT32_MIN + 5, INT32_MAX - 2, false},  // 2^32 - 8 after: wraps to 8
        {INT32_MIN, INT32_MAX, false},          // wraps to 1
        {INT32_MIN + 255, INT32_MIN, true},     // 255 before
        {INT32_MAX, INT32_MAX - 255, true},     // 255 before
        {INT32_MAX, INT32_MIN, false},          // 2^32 - 1 before
        {INT32_MIN, INT32_MIN + 1, false},      // 1 after
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.messageTime));
        Reset();
        DeltaFieldDef field = Row(DELTA_TIME);
        // None of the values below is 0, so each of them counts as changed against this base.
        const int32_t base = 0;
        MSG_WriteDeltaField(nullptr, &msg_, c.messageTime, &base, &c.value, &field, false);
        ASSERT_FALSE(msg_.overflowed);
        MsgBuffer reader = Reader();
        EXPECT_EQ(MSG_ReadSingleBit(&reader), 1) << "changed bit";
        // Taken in 64 bits because the 32-bit difference can overflow: INT32_MIN - INT32_MAX is
        // -(2^32 - 1), which would wrap to 1 and look like a short form.
        const int64_t before = static_cast<int64_t>(c.messageTime) - c.value;
        if (c.shortForm)
            ExpectWire(&reader, {Bit(0), Bits(8, before)}, 1);
        else
            ExpectWire(&reader, {Bit(1), Raw32(static_cast<uint32_t>(c.value))}, 1);
        MsgBuffer decoder = Reader();
        int32_t decoded = 0;
        MSG_ReadDeltaField(&decoder, c.messageTime, &base, &decoded, &field, false);
        EXPECT_EQ(decoded, c.value);
    }
}

TEST_F(DeltaFieldTest, UnchangedFieldsCostOneBitAndKeepTheBase)
{
    // Each pair with different words meets in what its kind can express: 1201 and 1299 are both 12
    // hundreds, 100.2 and 99.6 both round to 100, and 0.5 and 0.501 are both step 50 of 100.
    struct
    {
        const char *what;
        int bits;
        int32_t from;
        int32_t to;
    } const cases[] = {
        {"same bytes", 10, 77, 77},
        {"same 16-bit angle", DELTA_ANGLE16, W(90.0f), W(90.001f)},
        {"same hundredths", DELTA_HUNDREDTHS, 1201, 1299},
        {"same rounded origin", DELTA_ORIGIN_X, W(100.2f), W(99.6f)},
        {"same ranged step", DELTA_RANGED_0_1_BY_100, W(0.5f), W(0.501f)},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(MSG_ValuesAreEqual(c.bits, &c.from, &c.to));
        Reset();
        DeltaFieldDef field = Row(c.bits);
        MSG_WriteDeltaField(nullptr, &msg_, REFERENCE_TIME, &c.from, &c.to, &field, false);
        EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 1);
        MsgBuffer reader = Reader();
        int32_t decoded = 0;
        MSG_ReadDeltaField(&reader, REFERENCE_TIME, &c.from, &decoded, &field, false);
        // The reader ends up with the base, not with the writer's new value: for the hundredths
        // pair it holds 1201 while the writer has 1299.
        EXPECT_EQ(decoded, c.from);
    }
    // Raw floats that differ in any bit are changed, -0 against +0 included.
    int32_t plusZero = W(0.0f), minusZero = W(-0.0f);
    // The two zeros are equal as floats and differ in the top bit alone, so the comparison has to
    // be made on the words. The float kind has its own code for -0, which would be lost if they
    // counted as equal.
    EXPECT_FALSE(MSG_ValuesAreEqual(DELTA_RAW_FLOAT, &plusZero, &minusZero));
    EXPECT_FALSE(MSG_ValuesAreEqual(DELTA_FLOAT, &plusZero, &minusZero));
}

TEST_F(DeltaFieldTest, ForcedAndAlwaysSentFields)
{
    DeltaFieldDef field = Row(-88);
    int32_t from = W(5.0f), to = W(5.0f);
    // Forced: the changed bit is 1 and the value is coded against 0.
    MSG_WriteDeltaField(nullptr, &msg_, 0, &from, &to, &field, true);
    MsgBuffer reader = Reader();
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
    // The word arrives whole because the base is taken as 0. Coded against the real base, which is
    // the same 5.0, an XOR would leave nothing but zeros.
    EXPECT_EQ(MSG_ReadInt32(&reader), W(5.0f));
    MsgBuffer decoder = Reader();
    int32_t decoded = 0;
    // Nothing in the message tells a forced field from an ordinary changed one, so the reader must
    // be given the same flag as the writer.
    MSG_ReadDeltaField(&decoder, 0, &from, &decoded, &field, true);
    EXPECT_EQ(decoded, W(5.0f));

    // Hint 2: no changed bit, coded whenever it is reached.
    Reset();
    DeltaFieldDef always = Row(1, DELTA_HINT_ALWAYS);
    int32_t one = 1;
    // Old and new value are equal on purpose: without the hint this field would cost a single 0
    // bit and its value would not be sent.
    MSG_WriteDeltaField(nullptr, &msg_, 0, &one, &one, &always, false);
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 2);  // the integer's zero bit and its one bit
    MsgBuffer alwaysReader = Reader();
    decoded = 0;
    // The reader learns from the row's hint that no changed bit precedes the value. With a
    // different hint it would take the integer's first bit for the changed bit.
    MSG_ReadDeltaField(&alwaysReader, 0, &one, &decoded, &always, false);
    EXPECT_EQ(decoded, 1);
}

TEST_F(DeltaFieldTest, EntityNumbersCodeAgainstTheLastOne)
{
    // The numbers visit each form: 5 is a step of 6 from -1, 6 is the next number, 20 is a step of
    // 14, and 40 is a step of 20, too large for the 4-bit form.
    MSG_WriteEntityNumberDelta(&msg_, 5, ENTITY_INDEX_BITS);
    MSG_WriteEntityNumberDelta(&msg_, 6, ENTITY_INDEX_BITS);
    MSG_WriteEntityNumberDelta(&msg_, 20, ENTITY_INDEX_BITS);
    MSG_WriteEntityNumberDelta(&msg_, 40, ENTITY_INDEX_BITS);
    MSG_WriteEntityNumberDelta(&msg_, 1023, ENTITY_INDEX_BITS);
    MSG_WriteEntityNumberDelta(&msg_, 3, ENTITY_INDEX_BITS);  // out of order: the full form
    // The last number follows the latest write even when it goes down, so both sides measure the
    // next step from 3.
    EXPECT_EQ(msg_.lastEntityRef, 3);

    MsgBuffer reader = Reader();
    // A 1 bit means the next number. Otherwise 0 is followed by a selector: 0 for a step in 4
    // bits, 1 for the number itself in 10 bits.
    ExpectWire(&reader, {Bit(0), Bit(0), Bits(4, 6), Bit(1), Bit(0), Bit(0), Bits(4, 14), Bit(0), Bit(1), Bits(10, 40),
                         Bit(0), Bit(1), Bits(10, 1023), Bit(0), Bit(1), Bits(10, 3)});

    MsgBuffer decoder = Reader();
    // The decoder keeps its own last number, starting where the writer's did, so the numbers must
    // be read in the order they were written.
    for (int expected : {5, 6, 20, 40, 1023, 3})
        EXPECT_EQ(MSG_ReadEntityNumber(&decoder, ENTITY_INDEX_BITS), expected);
    EXPECT_FALSE(decoder.overflowed);

    // Client numbers: one bit for the next one, else the number in 6 bits.
    Reset();
    MSG_WriteEntityNumberDelta(&msg_, 0, CLIENT_INDEX_BITS);
    MSG_WriteEntityNumberDelta(&msg_, 9, CLIENT_INDEX_BITS);
    MsgBuffer clients = Reader();
    // Client numbers have no small-step form and hence no selector bit: 9 takes a 0 bit and 6
    // bits, although its step from 0 is below 16.
    ExpectWire(&clients, {Bit(1), Bit(0), Bits(6, 9)});
    MsgBuffer clientDecoder = Reader();
    EXPECT_EQ(MSG_ReadEntityNumber(&clientDecoder, CLIENT_INDEX_BITS), 0);
    EXPECT_EQ(MSG_ReadEntityNumber(&clientDecoder, CLIENT_INDEX_BITS), 9);
}

namespace
{
// The record's number is its first word; MSG_WriteDeltaStruct takes it from there, as it gets no
// number argument. With four int32_t members there is no padding, so whole records can be compared
// with memcmp.
struct Pair
{
    int32_t number;
    int32_t a;
    int32_t b;
    int32_t c;
};

// The order of the rows is part of the format: a record sends a count up to its last changed row,
// and the reader walks the same rows. `number` has no row because it is coded ahead of them.
const DeltaFieldDef pairFields[] = {
    {"a", static_cast<int32_t>(offsetof(Pair, a)), 8, 0},
    {"b", static_cast<int32_t>(offsetof(Pair, b)), 16, 0},
    {"c", static_cast<int32_t>(offsetof(Pair, c)), 4, 0},
};
}  // namespace

TEST_F(DeltaFieldTest, RecordFraming)
{
    Pair from{7, 1, 2, 3};
    Pair same = from;
    // Unchanged: nothing, unless forced; forced: the number and two 0 bits.
    EXPECT_EQ(MSG_WriteDeltaStruct(nullptr, &msg_, 0, &from, &same, false, pairFields, 3, 10, false), 0);
    // Not even the number was written, so the next record is still coded from -1.
    EXPECT_EQ(msg_.cursize, 0);
    // One leading bit, then number 7 as a step of 8 from -1 (0, 0 and 4 bits), then 0 for not
    // removed and 0 for no changed row: 9 bits.
    EXPECT_EQ(MSG_WriteDeltaStruct(nullptr, &msg_, 0, &from, &same, true, pairFields, 3, 10, true), 1 + 6 + 2);

    // Changed: the count runs to the last changed row, in 2 bits for 3 rows.
    Pair to{7, 9, 2, 3};
    // Number 7 again is a step of 0, which still takes the 6-bit small-step form. The last 10 bits
    // are row a: changed, not zero, and the byte 9 ^ 1 = 8. The rows after it cost nothing.
    EXPECT_EQ(MSG_WriteDeltaStruct(nullptr, &msg_, 0, &from, &to, false, pairFields, 3, 10, true), 1 + 6 + 2 + 2 + 10);

    MsgBuffer reader = Reader();
    ExpectWire(&reader, {Bit(1), Bit(0), Bit(0), Bits(4, 8), Bit(0), Bit(0),              // forced, unchanged
                         Bit(1), Bit(0), Bit(0), Bits(4, 0), Bit(0), Bit(1), Bits(2, 1),  // changed, count 1
                         Bit(1), Bit(1), Raw8(9 ^ 1)});

    MsgBuffer decoder = Reader();
    Pair got{};
    // The leading bit and the number belong to the caller; MSG_ReadDeltaStruct starts at the
    // removed bit and is handed the number.
    ASSERT_EQ(MSG_ReadSingleBit(&decoder), 1);
    int number = MSG_ReadEntityNumber(&decoder, 10);
    EXPECT_EQ(MSG_ReadDeltaStruct(&decoder, 0, &from, &got, number, pairFields, 3, sizeof(Pair)), 0);
    EXPECT_EQ(std::memcmp(&got, &from, sizeof(Pair)), 0);
    ASSERT_EQ(MSG_ReadSingleBit(&decoder), 1);
    number = MSG_ReadEntityNumber(&decoder, 10);
    EXPECT_EQ(number, 7);
    // Cleared so that b and c, which are not in the wire, must be filled from the base by this
    // read and cannot be left over from the previous one.
    got = Pair{};
    EXPECT_EQ(MSG_ReadDeltaStruct(&decoder, 0, &from, &got, number, pairFields, 3, sizeof(Pair)), 0);
    EXPECT_EQ(std::memcmp(&got, &to, sizeof(Pair)), 0);
    EXPECT_FALSE(decoder.overflowed);

    // Removed: a 1 bit after the number.
    Reset();
    // The read below is given the number directly, so the message holds just the removed bit.
    MSG_WriteOneBit(&msg_);
    MsgBuffer removed = Reader();
    EXPECT_EQ(MSG_ReadDeltaStruct(&removed, 0, &from, &got, 7, pairFields, 3, sizeof(Pair)), 1);

    // A count above the row count marks the message overflowed and keeps the record.
    Reset();
    MSG_WriteZeroBit(&msg_);
    MSG_WriteOneBit(&msg_);
    // Two bits are needed to express counts 0 to 2, which leaves 3 as a value that fits the width
    // but not the table.
    MSG_PutBits(&msg_, 3, 2);  // a count of 3 for a table of 2 rows
    MsgBuffer bad = Reader();
    // Its number differs from the base's 7 and from the 7 passed in, so a record written before
    // the count was checked would show.
    Pair kept{1, 1, 1, 1};
    EXPECT_EQ(MSG_ReadDeltaStruct(&bad, 0, &from, &kept, 7, pairFields, 2, sizeof(Pair)), 0);
    EXPECT_TRUE(bad.overflowed);
    EXPECT_EQ(kept.number, 1);
}
