// Bit-stream messages: the bit layout, raw values, split reading, strings,
// angles, ranged floats, keyed deltas and the overflow rules.
#include "network/msg.h"

#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <string>
#include <vector>

namespace
{
class MsgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        std::memset(data_, 0xEE, sizeof(data_));
        MSG_InitBuffer(&msg_, data_, sizeof(data_));
    }

    // Reads back what msg_ holds.
    MsgBuffer Reader()
    {
        MsgBuffer reader;
        std::memset(&reader, 0, sizeof(reader));
        MSG_InitForReading(&reader, data_, msg_.cursize);
        MSG_StartReading(&reader);
        return reader;
    }

    uint8_t data_[256];
    MsgBuffer msg_;
};
}  // namespace

TEST_F(MsgTest, BitsAndRawBytesInterleave)
{
    // 3 bits, a raw byte, 6 bits: byte 0 = the 3 bits and the first 5 of the
    // 6, byte 1 = the raw byte, byte 2 = the last bit.
    MSG_PutBits(&msg_, 0x5, 3);  // 101
    MSG_WriteUInt8(&msg_, 0xC3);
    MSG_PutBits(&msg_, 0x2B, 6);  // 101011
    ASSERT_EQ(msg_.cursize, 3);
    EXPECT_EQ(data_[0], 0x5 | ((0x2B & 0x1F) << 3));
    EXPECT_EQ(data_[1], 0xC3);
    EXPECT_EQ(data_[2], 0x2B >> 5);
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 3 * 8 - 7);

    MsgBuffer reader = Reader();
    EXPECT_EQ(MSG_GetBits(&reader, 3), 0x5);
    EXPECT_EQ(MSG_ReadUInt8(&reader), 0xC3);
    EXPECT_EQ(MSG_GetBits(&reader, 6), 0x2B);
    EXPECT_FALSE(reader.overflowed);
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);  // the rest of the last bit byte
    EXPECT_EQ(MSG_GetBits(&reader, 8), -1);
    EXPECT_TRUE(reader.overflowed);
}

TEST_F(MsgTest, RawValuesAreLittleEndian)
{
    MSG_WriteInt16(&msg_, 0x1234);
    MSG_WriteInt32(&msg_, static_cast<int32_t>(0x89ABCDEF));
    MSG_WriteInt64(&msg_, 0x0102030405060708LL);
    const uint8_t expected[] = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 8, 7, 6, 5, 4, 3, 2, 1};
    ASSERT_EQ(msg_.cursize, 14);
    EXPECT_EQ(0, std::memcmp(data_, expected, sizeof(expected)));

    MsgBuffer reader = Reader();
    EXPECT_EQ(MSG_ReadInt16(&reader), 0x1234);
    EXPECT_EQ(MSG_ReadInt32(&reader), static_cast<int32_t>(0x89ABCDEF));
    EXPECT_EQ(MSG_ReadInt64(&reader), 0x0102030405060708LL);
    EXPECT_FALSE(reader.overflowed);

    const struct
    {
        uint8_t bytes[2];
        int32_t value;
    } shorts[] = {{{0xFF, 0x7F}, 32767}, {{0x00, 0x80}, -32768}, {{0xFF, 0xFF}, -1}};
    for (const auto &s : shorts)
    {
        uint8_t copy[2] = {s.bytes[0], s.bytes[1]};
        MsgBuffer r{};
        MSG_InitForReading(&r, copy, 2);
        MSG_StartReading(&r);
        EXPECT_EQ(MSG_ReadInt16(&r), s.value);
    }
}

TEST_F(MsgTest, RawReadsAtEveryOffsetAndSplitPointGiveTheStreamsBytes)
{
    // Twelve bytes split at every point, each raw reader at every offset:
    // the little-endian value of the bytes there, read in place in the first
    // buffer or across the two alike, and past the end the failure value
    // with the cursor left.
    const uint8_t stream[12] = {0x01, 0x82, 0x7F, 0xFF, 0x00, 0x80, 0x5A, 0xA5, 0xC3, 0x3C, 0xFE, 0x10};
    for (int split = 0; split <= 12; split++)
    {
        std::vector<uint8_t> head(stream, stream + split);
        std::vector<uint8_t> tail(stream + split, stream + 12);
        for (int width : {1, 2, 4})
        {
            for (int at = 0; at <= 12; at++)
            {
                MsgBuffer r{};
                MSG_InitForReadingSplit(&r, head.data(), split, tail.data(), 12 - split);
                MSG_StartReading(&r);
                r.readcount = at;
                uint32_t bytes = 0;
                for (int i = 0; i < width && at + i < 12; i++)
                    bytes |= static_cast<uint32_t>(stream[at + i]) << (8 * i);
                const bool fits = at + width <= 12;
                const int32_t read = width == 1   ? MSG_ReadUInt8(&r)
                                     : width == 2 ? MSG_ReadInt16(&r)
                                                  : MSG_ReadInt32(&r);
                const int32_t expected = !fits        ? -1
                                         : width == 1 ? static_cast<int32_t>(bytes)
                                         : width == 2 ? static_cast<int16_t>(bytes)
                                                      : static_cast<int32_t>(bytes);
                EXPECT_EQ(read, expected) << "split " << split << " width " << width << " at " << at;
                EXPECT_EQ(r.readcount, fits ? at + width : at) << "split " << split << " width " << width;
                EXPECT_EQ(r.overflowed != 0, !fits) << "split " << split << " width " << width << " at " << at;
            }
        }
    }
}

TEST_F(MsgTest, ReadsPastTheEndSetOverflowAndReturnTheFailureValues)
{
    uint8_t bytes[3] = {1, 2, 3};
    MsgBuffer r{};
    MSG_InitForReading(&r, bytes, 3);
    MSG_StartReading(&r);
    EXPECT_EQ(MSG_ReadInt32(&r), -1);
    EXPECT_TRUE(r.overflowed);
    EXPECT_EQ(r.readcount, 0);
    EXPECT_EQ(MSG_ReadInt16(&r), 0x0201);
    EXPECT_EQ(MSG_ReadInt16(&r), -1);
    EXPECT_EQ(MSG_ReadInt64(&r), 0);
    uint8_t block[4] = {};
    MSG_ReadBlock(&r, block, 4);
    EXPECT_EQ(block[0], 0xFF);
    EXPECT_EQ(block[3], 0xFF);
    EXPECT_EQ(r.readcount, 2);
    EXPECT_EQ(MSG_ReadUInt8(&r), 3);
    EXPECT_EQ(MSG_ReadUInt8(&r), -1);
    EXPECT_EQ(MSG_ReadAngle16(&r), -360.0f / 65536.0f);
}

TEST_F(MsgTest, WritesThatDoNotFitSetOverflowAndWriteNothing)
{
    uint8_t small[6];
    std::memset(small, 0xEE, sizeof(small));
    MsgBuffer m;
    MSG_InitBuffer(&m, small, sizeof(small));
    MSG_WriteInt32(&m, 7);
    MSG_WriteInt32(&m, 8);  // 2 bytes left
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.cursize, 4);
    EXPECT_EQ(small[4], 0xEE);
    // PutBits wants 4 free bytes before it starts, even for one bit.
    MSG_InitBuffer(&m, small, sizeof(small));
    MSG_WriteUInt8(&m, 1);
    MSG_WriteUInt8(&m, 2);
    MSG_WriteUInt8(&m, 3);
    MSG_PutBits(&m, 1, 1);
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.cursize, 3);
    // Single bits need only the one new bit byte.
    MSG_InitBuffer(&m, small, sizeof(small));
    MSG_WriteBlock(&m, "abcde", 5);
    MSG_WriteOneBit(&m);
    EXPECT_FALSE(m.overflowed);
    for (int i = 0; i < 7; i++)
        MSG_WriteZeroBit(&m);
    EXPECT_FALSE(m.overflowed);
    MSG_WriteOneBit(&m);
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.cursize, 6);
    EXPECT_EQ(small[5], 0x01);
}

TEST_F(MsgTest, SplitBuffersReadAsOneStream)
{
    uint8_t head[3] = {10, 11, 12};
    uint8_t tail[2] = {0xA5, 14};
    MsgBuffer r{};
    MSG_InitForReadingSplit(&r, head, 3, tail, 2);
    MSG_StartReading(&r);
    EXPECT_EQ(r.maxsize, 5);
    for (int expected : {10, 11, 12})
        EXPECT_EQ(MSG_ReadUInt8(&r), expected);
    // A bit read starting at byte 3 takes its bits from the split buffer.
    EXPECT_EQ(MSG_GetBits(&r, 4), 0x5);
    EXPECT_EQ(MSG_GetBits(&r, 4), 0xA);
    EXPECT_EQ(MSG_ReadUInt8(&r), 14);
    EXPECT_FALSE(r.overflowed);
    EXPECT_EQ(MSG_ReadUInt8(&r), -1);

    // Raw values and blocks straddle the two buffers.
    MSG_StartReading(&r);
    MSG_ReadUInt8(&r);
    MSG_ReadUInt8(&r);
    EXPECT_EQ(MSG_ReadInt16(&r), static_cast<int16_t>(12 | (0xA5 << 8)));
    MSG_StartReading(&r);
    uint8_t all[5];
    MSG_ReadBlock(&r, all, 5);
    EXPECT_EQ(0, std::memcmp(all, "\x0a\x0b\x0c\xa5\x0e", 5));
    EXPECT_EQ(MSG_GetUsedBitCount(&r), 40);
}

TEST_F(MsgTest, StringLimitsAndQuoteCleaning)
{
    std::string limit(1023, 'x');
    MSG_WriteString(&msg_, "");
    EXPECT_EQ(msg_.cursize, 1);

    uint8_t big[2048];
    MsgBuffer m;
    MSG_InitBuffer(&m, big, sizeof(big));
    MSG_WriteString(&m, limit.c_str());
    EXPECT_EQ(m.cursize, 1024);
    MSG_InitBuffer(&m, big, sizeof(big));
    MSG_WriteString(&m, (limit + "y").c_str());
    EXPECT_EQ(m.cursize, 1);
    EXPECT_EQ(big[0], 0);
    EXPECT_FALSE(m.overflowed);

    // All or nothing: a string that does not fit writes no byte.
    uint8_t tiny[4];
    MSG_InitBuffer(&m, tiny, sizeof(tiny));
    MSG_WriteString(&m, "abcd");
    EXPECT_TRUE(m.overflowed);
    EXPECT_EQ(m.cursize, 0);

    MSG_InitBuffer(&msg_, data_, sizeof(data_));
    MSG_WriteString(&msg_, "it\x92s");
    MsgBuffer reader = Reader();
    char text[16];
    MSG_ReadStringToBuffer(&reader, text, sizeof(text));
    EXPECT_STREQ(text, "it's");
}

TEST_F(MsgTest, StringReadersStayInStep)
{
    MSG_WriteString(&msg_, "abcdef");
    MSG_WriteString(&msg_, "50% off\nrest");
    MSG_WriteString(&msg_, "x%y");
    MSG_WriteUInt8(&msg_, 'a');  // no terminator before the end
    MsgBuffer reader = Reader();

    char text[16];
    MSG_ReadStringToBuffer(&reader, text, 4);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(reader.readcount, 7);

    MSG_ReadStringLine(&reader, text, sizeof(text));
    EXPECT_STREQ(text, "50. off");
    MSG_ReadStringToBuffer(&reader, text, sizeof(text));
    EXPECT_STREQ(text, "rest");
    EXPECT_STREQ(MSG_ReadLongString(&reader), "x.y");
    EXPECT_FALSE(reader.overflowed);
    MSG_ReadStringToBuffer(&reader, text, sizeof(text));
    EXPECT_STREQ(text, "a");
    EXPECT_TRUE(reader.overflowed);
}

TEST_F(MsgTest, ReliableCommandCopy)
{
    char out[8];
    MSG_CopyReliableCommand("say 5%\x92", out, sizeof(out));
    EXPECT_STREQ(out, "say 5.'");
    MSG_CopyReliableCommand("abcdefghij", out, sizeof(out));
    EXPECT_STREQ(out, "abcdefg");
    MSG_CopyReliableCommand("", out, sizeof(out));
    EXPECT_STREQ(out, "");
}

TEST_F(MsgTest, Angles)
{
    MSG_WriteAngle16(&msg_, 90.0f);
    MSG_WriteAngle16(&msg_, -90.0f);
    MSG_WriteAngle8(&msg_, 90.0f);
    MSG_WriteAngle8(&msg_, 359.0f);
    EXPECT_EQ(data_[0] | (data_[1] << 8), 16384);
    EXPECT_EQ(data_[2] | (data_[3] << 8), 0xC000);
    EXPECT_EQ(data_[4], 64);
    EXPECT_EQ(data_[5], 255);
    MsgBuffer reader = Reader();
    EXPECT_FLOAT_EQ(MSG_ReadAngle16(&reader), 90.0f);
    EXPECT_FLOAT_EQ(MSG_ReadAngle16(&reader), -90.0f);
}

TEST_F(MsgTest, RangedFloats)
{
    // [0, 1] in steps of 1/100 takes 7 bits; 0.5 against 0 codes 50.
    EXPECT_EQ(MSG_WriteRangedFloat(nullptr, 0.0f, 0.5f, 0.0f, 1.0f, 100.0f), 50u);
    EXPECT_EQ(msg_.cursize, 0);
    MSG_WriteRangedFloat(&msg_, 0.0f, 0.5f, 0.0f, 1.0f, 100.0f);
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 7);
    EXPECT_EQ(data_[0], 50);
    // Values outside the range are clamped.
    MSG_WriteRangedFloat(&msg_, 0.25f, 7.0f, 0.0f, 1.0f, 100.0f);
    MsgBuffer reader = Reader();
    EXPECT_FLOAT_EQ(MSG_ReadRangedFloat(&reader, 0.0f, 0.0f, 1.0f, 100.0f), 0.5f);
    EXPECT_FLOAT_EQ(MSG_ReadRangedFloat(&reader, 0.25f, 0.0f, 1.0f, 100.0f), 1.0f);
    EXPECT_FALSE(reader.overflowed);

    // A range too fine to compress travels as the raw 32 bits.
    MSG_InitBuffer(&msg_, data_, sizeof(data_));
    MSG_WriteRangedFloat(&msg_, 1.5f, -2.25f, -1e9f, 1e9f, 100.0f);
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 32);
    reader = Reader();
    EXPECT_FLOAT_EQ(MSG_ReadRangedFloat(&reader, 1.5f, -1e9f, 1e9f, 100.0f), -2.25f);
}

// A NaN, as a new value or as the base a damaged message left, counts as the
// range's minimum.
TEST_F(MsgTest, RangedFloatsTakeANaNAsTheMinimum)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(MSG_WriteRangedFloat(nullptr, 0.0f, nan, 0.0f, 1.0f, 100.0f), 0u);
    MSG_WriteRangedFloat(&msg_, 0.0f, 0.5f, 0.0f, 1.0f, 100.0f);
    MsgBuffer reader = Reader();
    EXPECT_FLOAT_EQ(MSG_ReadRangedFloat(&reader, nan, 0.0f, 1.0f, 100.0f), 0.5f);
}

TEST_F(MsgTest, KeyedValuesRoundTrip)
{
    const int32_t key = 0x5A3C961F;
    MSG_WriteKeyedBits(&msg_, 0x1F5, key, 9);
    MSG_WriteDeltaKeyInt16(&msg_, key, 100, 0x10064);  // same low 16 bits
    MSG_WriteDeltaKeyInt16(&msg_, key, 100, -300);
    MSG_WriteDeltaKeyUInt8(&msg_, key, 7, 7);
    MSG_WriteDeltaKeyUInt8(&msg_, key, 7, 200);
    MSG_WriteDeltaKeyBits(&msg_, key, 3, 3, 5);
    MSG_WriteDeltaKeyBits(&msg_, key, 3, 17, 5);
    MSG_WriteKeyedBits(&msg_, -1, key, 32);

    MsgBuffer reader = Reader();
    EXPECT_EQ(MSG_ReadKeyedBits(&reader, key, 9), 0x1F5);
    EXPECT_EQ(MSG_ReadDeltaKeyInt16(&reader, key, 100), 100);
    EXPECT_EQ(MSG_ReadDeltaKeyInt16(&reader, key, 100), -300);
    EXPECT_EQ(MSG_ReadDeltaKeyUInt8(&reader, key, 7), 7);
    EXPECT_EQ(MSG_ReadDeltaKeyUInt8(&reader, key, 7), 200);
    EXPECT_EQ(MSG_ReadDeltaKeyBits(&reader, key, 3, 5), 3);
    EXPECT_EQ(MSG_ReadDeltaKeyBits(&reader, key, 3, 5), 17);
    EXPECT_EQ(MSG_ReadKeyedBits(&reader, key, 32), -1);
    EXPECT_FALSE(reader.overflowed);
}

TEST_F(MsgTest, SavedWriteStateUndoesLaterWrites)
{
    MSG_ResetEntityRef(&msg_);
    EXPECT_EQ(msg_.lastEntityRef, -1);
    MSG_PutBits(&msg_, 0x3, 2);
    MsgWriteState state;
    MSG_SaveWriteState(&msg_, &state);
    MSG_PutBits(&msg_, 0x3F, 6);
    MSG_WriteInt32(&msg_, 99);
    msg_.lastEntityRef = 12;
    MSG_RestoreWriteState(&msg_, &state);
    EXPECT_EQ(msg_.cursize, 1);
    EXPECT_EQ(msg_.lastEntityRef, -1);
    EXPECT_EQ(data_[0], 0x3);
    MSG_PutBits(&msg_, 0x1, 2);
    EXPECT_EQ(data_[0], 0x7);

    MSG_Discard(&msg_);
    EXPECT_TRUE(msg_.overflowed);
    EXPECT_EQ(msg_.cursize, 0);
}

namespace
{
// One write of the layout tests: a raw byte or a bit field of 1 to 32 bits.
struct LayoutItem
{
    bool raw;
    uint32_t value;
    int bits;  // 8 for a raw byte
};

// count random writes and the bytes the layout gives them: bits fill the bit
// byte in use, least significant first, and a new bit byte is taken at the end
// of the message when it is full; raw bytes go at the end.
struct LayoutModel
{
    std::vector<LayoutItem> items;
    std::vector<uint8_t> bytes;
    int bit = 0;  // the absolute bit cursor after the last write
};

LayoutModel RandomLayout(uint32_t *seed, int count)
{
    auto next = [seed] {
        *seed = *seed * 1664525u + 1013904223u;
        return *seed >> 8;
    };
    LayoutModel model;
    for (int i = 0; i < count; i++)
    {
        LayoutItem item{};
        item.raw = next() % 4 == 0;
        item.bits = item.raw ? 8 : 1 + static_cast<int>(next() % 32);
        item.value = next() ^ (next() << 16);
        if (item.bits < 32)
            item.value &= (1u << item.bits) - 1u;
        if (item.raw)
            model.bytes.push_back(static_cast<uint8_t>(item.value));
        else
            for (int b = 0; b < item.bits; b++)
            {
                if ((model.bit & 7) == 0)
                {
                    model.bit = static_cast<int>(model.bytes.size()) * 8;
                    model.bytes.push_back(0);
                }
                if ((item.value >> b) & 1)
                    model.bytes[model.bit >> 3] |= static_cast<uint8_t>(1 << (model.bit & 7));
                model.bit++;
            }
        model.items.push_back(item);
    }
    return model;
}

// Writes the items with MSG_PutBits and MSG_WriteUInt8.
void WriteLayout(MsgBuffer *msg, const std::vector<LayoutItem> &items)
{
    for (const LayoutItem &item : items)
        if (item.raw)
            MSG_WriteUInt8(msg, static_cast<int>(item.value));
        else
            MSG_PutBits(msg, static_cast<int32_t>(item.value), item.bits);
}
}  // namespace

// A random mix of bit fields and raw bytes against a model of the layout: bits
// fill the bit byte in use, least significant first, and a new bit byte is
// taken at the end of the message when it is full; raw bytes go at the end.
// Read back through a split at every eighth position.
TEST(MsgBitStream, RandomFieldsMatchTheLayoutModel)
{
    uint32_t seed = 7;
    for (int round = 0; round < 40; round++)
    {
        const LayoutModel layout = RandomLayout(&seed, 60);
        const std::vector<LayoutItem> &items = layout.items;
        const std::vector<uint8_t> &model = layout.bytes;
        const int modelBit = layout.bit;

        std::vector<uint8_t> data(model.size() + 8, 0xEE);
        MsgBuffer msg;
        MSG_InitBuffer(&msg, data.data(), static_cast<int>(data.size()));
        WriteLayout(&msg, items);
        ASSERT_FALSE(msg.overflowed);
        ASSERT_EQ(msg.cursize, static_cast<int>(model.size()));
        ASSERT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + msg.cursize), model) << "round " << round;
        ASSERT_EQ(msg.bit, modelBit);

        for (size_t split = 0; split <= model.size(); split += 8)
        {
            std::vector<uint8_t> first(model.begin(), model.begin() + split);
            std::vector<uint8_t> second(model.begin() + split, model.end());
            MsgBuffer reader;
            MSG_InitForReadingSplit(&reader, first.data(), static_cast<int>(first.size()), second.data(),
                                    static_cast<int>(second.size()));
            MSG_StartReading(&reader);
            for (const LayoutItem &item : items)
            {
                uint32_t got = item.raw ? static_cast<uint32_t>(MSG_ReadUInt8(&reader))
                                        : static_cast<uint32_t>(MSG_GetBits(&reader, item.bits));
                ASSERT_EQ(got, item.value) << "round " << round << " split " << split;
            }
            EXPECT_FALSE(reader.overflowed);
            // Past the last bit byte the reader fails without wrapping.
            MSG_GetBits(&reader, 9);
            EXPECT_TRUE(reader.overflowed);
        }
    }
}

TEST(MsgBitStream, ReadEndingInsideAValueConsumesWhatThereIs)
{
    // 12 bits held; a 16-bit read fails, leaving the cursor at the end.
    uint8_t bytes[2] = {0xAB, 0x0C};
    MsgBuffer reader;
    MSG_InitForReading(&reader, bytes, 2);
    MSG_StartReading(&reader);
    EXPECT_EQ(MSG_GetBits(&reader, 4), 0xB);
    EXPECT_EQ(MSG_GetBits(&reader, 16), -1);
    EXPECT_TRUE(reader.overflowed);
    EXPECT_EQ(reader.readcount, 2);
    EXPECT_EQ(reader.bit, 16);
}

// Bits and raw bytes written with only the 4 spare bytes a bit write needs,
// or a few more: the writes near the end of the capacity take other paths
// than those with room, give the layout the model has (bits fill the bit
// byte in use, least significant first; a new bit byte and raw bytes go at
// the end), and touch no byte past the capacity.
TEST(MsgBitStream, WritesNearTheEndOfTheCapacityStayInside)
{
    uint32_t seed = 11;
    for (int round = 0; round < 40; round++)
    {
        const LayoutModel layout = RandomLayout(&seed, 40);
        const std::vector<uint8_t> &model = layout.bytes;
        const int modelBit = layout.bit;
        for (int spare : {4, 5, 7, 8})
        {
            const int capacity = static_cast<int>(model.size()) + spare;
            std::vector<uint8_t> data(capacity + 8, 0xEE);
            MsgBuffer msg;
            MSG_InitBuffer(&msg, data.data(), capacity);
            WriteLayout(&msg, layout.items);
            ASSERT_FALSE(msg.overflowed);
            ASSERT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + msg.cursize), model)
                << "round " << round << " spare " << spare;
            ASSERT_EQ(msg.bit, modelBit);
            ASSERT_EQ(std::vector<uint8_t>(data.begin() + capacity, data.end()), std::vector<uint8_t>(8, 0xEE))
                << "round " << round << " spare " << spare;
        }
    }
}
