// The record writers that walk a table's plan and write through the word
// writer (MSG_WriteDeltaStruct, MSG_WriteEntityDelta, a recording replayed
// into a message, and the rows of MSG_WriteDeltaRows), and the writers
// compiled for the entity tables, against the plain form written here: the
// count found row by row with MSG_ValuesAreEqual, then every row up to it
// through MSG_WriteDeltaField, each write on its own.
// Both must leave the same bytes, cursors and overflow flag, over random
// records and edge values of every kind, and near the end of a message
// where writes start to fail.
#include "network/msg.h"
#include "network/msg_delta_local.h"
#include "network/net_fields.h"

#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int REFERENCE_TIME = 250000;
const float testMapCenter[3] = {1200.4f, -3400.6f, 100.5f};

int32_t W(float value)
{
    int32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

int32_t LoadWord(const void *record, int offset)
{
    int32_t word;
    std::memcpy(&word, static_cast<const uint8_t *>(record) + offset, 4);
    return word;
}

void StoreWord(void *record, int offset, int32_t word)
{
    std::memcpy(static_cast<uint8_t *>(record) + offset, &word, 4);
}

// Words at the edges of the kinds: zeros of both signs, not-a-numbers and
// infinities, whole floats at the ends of the 13- and 12-bit forms and just
// past them, halves where origins round, times around the reference, the
// world's entity number, integers at their widths' ends.
const std::vector<int32_t> &EdgeWords()
{
    static const std::vector<int32_t> words = [] {
        std::vector<int32_t> w = {0,
                                  static_cast<int32_t>(0x80000000u),
                                  0x7FC00000,
                                  static_cast<int32_t>(0xFFC00000u),
                                  0x7F800001,
                                  0x7F800000,
                                  static_cast<int32_t>(0xFF800000u),
                                  1,
                                  -1,
                                  2,
                                  3,
                                  99,
                                  100,
                                  199,
                                  -100,
                                  127,
                                  128,
                                  255,
                                  256,
                                  1022,
                                  1023,
                                  0xFFFF,
                                  0x10000,
                                  0xFFFFFF,
                                  0x1000000,
                                  INT32_MAX,
                                  REFERENCE_TIME,
                                  REFERENCE_TIME - 255,
                                  REFERENCE_TIME - 256,
                                  REFERENCE_TIME + 1};
        for (float f : {-4096.0f, 4095.0f,  4096.0f,       -4097.0f, -2048.0f, 2047.0f,   2048.0f, -2049.0f, 4095.5f,
                        0.5f,     -0.5f,    1.5f,          -1.5f,    63.5f,    -64.5f,    100.4f,  163.6f,   162.6f,
                        1200.5f,  -3400.5f, 1.0f,          -1.0f,    0.005f,   0.995f,    0.0005f, 90.0f,    -90.0f,
                        180.0f,   -180.0f,  6.0f,          -6.0f,    400.0f,   -400.0f,   401.0f,  359.99f,  0.0027f,
                        3.0e9f,   -3.0e9f,  2147483648.0f, 1.0e-45f, 33968.0f, -31568.0f, 65636.0f})
            w.push_back(W(f));
        return w;
    }();
    return words;
}

int32_t RandomWord(std::mt19937 &rng)
{
    const std::vector<int32_t> &edges = EdgeWords();
    switch (rng() % 4)
    {
    case 0:
        return edges[rng() % edges.size()];
    case 1:
        return W(static_cast<float>(static_cast<int>(rng() % 20000) - 10000) * 0.25f);
    case 2:
        return static_cast<int32_t>(rng() % 1024);
    default:
        return static_cast<int32_t>(rng());
    }
}

struct Table
{
    const char *name;
    const DeltaFieldList *list;
    int size;       // of the record
    int countBits;  // of the last-changed count
};

std::vector<Table> Tables()
{
    std::vector<Table> tables;
    for (int i = 0; i < ENTITY_FIELD_LIST_COUNT; i++)
        tables.push_back({"entity", &entityStateFieldLists[i], sizeof(EntityNetState), ENTITY_COUNT_BITS});
    tables.push_back({"archived entity", &archivedEntityFieldList, sizeof(EntitySnapshotRecord), 7});
    tables.push_back({"client", &clientStateFieldList, sizeof(ClientNetInfo), 6});
    tables.push_back({"player", &playerStateFieldList, sizeof(PlayerNetState), 8});
    tables.push_back({"hud element", &hudElemFieldList, sizeof(hudelem), 6});
    tables.push_back({"objective", &objectiveFieldList, sizeof(ObjectiveState), 3});
    return tables;
}

// The plain form of one record.
void PlainRecord(MsgBuffer *msg, const void *from, const void *to, bool force, const DeltaFieldList &list,
                 int countBits, int indexBits, bool leadingBit)
{
    int lastChanged = 0;
    for (int i = list.count - 1; i >= 0 && !lastChanged; i--)
    {
        const int offset = list.fields[i].offset;
        if (!MSG_ValuesAreEqual(list.fields[i].bits, static_cast<const uint8_t *>(from) + offset,
                                static_cast<const uint8_t *>(to) + offset))
            lastChanged = i + 1;
    }
    if (!lastChanged && !force)
        return;
    if (leadingBit)
        MSG_WriteOneBit(msg);
    MSG_WriteEntityNumberDelta(msg, LoadWord(to, 0), indexBits);
    MSG_WriteZeroBit(msg);
    if (!lastChanged)
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_PutBits(msg, lastChanged, countBits);
    for (int i = 0; i < lastChanged; i++)
        MSG_WriteDeltaField(nullptr, msg, REFERENCE_TIME, from, to, &list.fields[i], false);
}

// One record pair of a sequence written into one message.
struct Pair
{
    std::vector<uint8_t> from;
    std::vector<uint8_t> to;
    bool force;
};

enum class Writer
{
    PLAIN,
    STRUCT,     // MSG_WriteDeltaFields: for the entity tables their compiled writers
    GENERAL,    // MSG_WriteDeltaFieldsGeneral: the plan's walk for every table
    RECORDING,  // recorded once, replayed
};

void WriteRecord(Writer writer, MsgBuffer *msg, const Pair &pair, const Table &table, bool leadingBit, int indexBits)
{
    const void *from = pair.from.data();
    const void *to = pair.to.data();
    const DeltaFieldList &list = *table.list;
    switch (writer)
    {
    case Writer::PLAIN:
        PlainRecord(msg, from, to, pair.force, list, table.countBits, indexBits, leadingBit);
        break;
    case Writer::STRUCT:
        MSG_WriteDeltaFields(msg, REFERENCE_TIME, from, to, pair.force, list.fields, list.count, table.countBits,
                             indexBits, leadingBit);
        break;
    case Writer::GENERAL:
        MSG_WriteDeltaFieldsGeneral(msg, REFERENCE_TIME, from, to, pair.force, list.fields, list.count, table.countBits,
                                    indexBits, leadingBit);
        break;
    case Writer::RECORDING: {
        std::vector<DeltaRecordedWrite> writes(DELTA_MAX_RECORD_WRITES);
        DeltaRecording rec;
        MSG_StartRecording(&rec, writes.data(), DELTA_MAX_RECORD_WRITES);
        const bool any =
            MSG_RecordDeltaFields(&rec, REFERENCE_TIME, from, to, pair.force, list.fields, list.count, table.countBits);
        ASSERT_FALSE(rec.full);
        if (!any)
            return;
        if (leadingBit)
            MSG_WriteOneBit(msg);
        MSG_WriteEntityNumberDelta(msg, LoadWord(to, 0), indexBits);
        MSG_ReplayRecording(msg, &rec);
        break;
    }
    }
}

class DeltaWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        MSG_SetDeltaCodecState(testMapCenter, 1);
    }
    void TearDown() override { MSG_SetDeltaCodecState(nullptr, 1); }

    // Writes the pairs with each writer into a message of the capacity
    // (after a few header bytes and bits) and expects the same message.
    void ExpectSameMessages(const std::vector<Pair> &pairs, const Table &table, int capacity, const char *what,
                            int indexBits = ENTITY_INDEX_BITS)
    {
        std::vector<std::vector<uint8_t>> data;
        std::vector<MsgBuffer> messages;
        const Writer writers[] = {Writer::PLAIN, Writer::STRUCT, Writer::GENERAL, Writer::RECORDING};
        const char *names[] = {"plain form", "struct writer", "general walk", "replayed recording"};
        for (Writer writer : writers)
        {
            data.emplace_back(capacity + 16, 0xA5);
            MsgBuffer msg;
            MSG_InitBuffer(&msg, data.back().data(), capacity);
            MSG_ResetEntityRef(&msg);
            if (capacity >= 8)
            {
                // A message does not start at a byte boundary, nor right after its bits.
                MSG_WriteInt32(&msg, 0x12345678);
                MSG_PutBits(&msg, 5, 3);
                MSG_WriteUInt8(&msg, 0x9C);
            }
            for (size_t i = 0; i < pairs.size(); i++)
                WriteRecord(writer, &msg, pairs[i], table, i % 3 == 1, indexBits);
            messages.push_back(msg);
        }
        const MsgBuffer &plain = messages[0];
        for (size_t k = 1; k < messages.size(); k++)
        {
            const MsgBuffer &fast = messages[k];
            SCOPED_TRACE(testing::Message()
                         << what << ", " << table.name << " table of " << table.list->count << " rows, capacity "
                         << capacity << ", numbers of " << indexBits << " bits, " << names[k]);
            ASSERT_EQ(fast.overflowed, plain.overflowed);
            ASSERT_EQ(fast.cursize, plain.cursize);
            ASSERT_EQ(fast.bit, plain.bit);
            ASSERT_EQ(fast.lastEntityRef, plain.lastEntityRef);
            ASSERT_EQ(0, std::memcmp(data[k].data(), data[0].data(), plain.cursize));
        }
    }

    // A random pair of the table: rows change with the chance given, take
    // edge words or random ones; numbers rise by small and large steps.
    Pair RandomPair(const Table &table, double chance, int *number)
    {
        Pair pair{std::vector<uint8_t>(table.size), std::vector<uint8_t>(table.size), rng_() % 8 == 0};
        for (size_t i = 0; i < pair.from.size(); i++)
            pair.from[i] = static_cast<uint8_t>(rng_());
        const DeltaFieldList &list = *table.list;
        for (int i = 0; i < list.count; i++)
            StoreWord(pair.from.data(), list.fields[i].offset, RandomWord(rng_));
        pair.to = pair.from;
        std::bernoulli_distribution change(chance);
        for (int i = 0; i < list.count; i++)
        {
            if (change(rng_))
                StoreWord(pair.to.data(), list.fields[i].offset, RandomWord(rng_));
        }
        *number += rng_() % 4 == 0 ? static_cast<int>(rng_() % 40) : 1;
        StoreWord(pair.from.data(), 0, *number & 1023);
        StoreWord(pair.to.data(), 0, *number & 1023);
        return pair;
    }

    std::mt19937 rng_{83u};
};

TEST_F(DeltaWriterTest, RandomRecordsOfEveryTableMatchThePlainForm)
{
    for (const Table &table : Tables())
    {
        for (double chance : {0.02, 0.1, 0.5, 1.0})
        {
            int number = -1;
            std::vector<Pair> pairs;
            for (int i = 0; i < 60; i++)
                pairs.push_back(RandomPair(table, chance, &number));
            ExpectSameMessages(pairs, table, 1 << 17, "random rows");
        }
    }
}

TEST_F(DeltaWriterTest, EveryRowNoRowAndTheLastRowAlone)
{
    for (const Table &table : Tables())
    {
        const DeltaFieldList &list = *table.list;
        int number = 10;
        std::vector<Pair> pairs;
        // No row changed (forced and not), every row changed, each edge word
        // against each other in every row at once, the last row alone.
        Pair same = RandomPair(table, 0.0, &number);
        pairs.push_back(same);
        same.force = !same.force;
        pairs.push_back(same);
        pairs.push_back(RandomPair(table, 1.0, &number));
        const std::vector<int32_t> &edges = EdgeWords();
        for (size_t a = 0; a < edges.size(); a += 3)
        {
            for (size_t b = 0; b < edges.size(); b++)
            {
                Pair pair = RandomPair(table, 0.0, &number);
                for (int i = 0; i < list.count; i++)
                {
                    StoreWord(pair.from.data(), list.fields[i].offset, edges[(a + i) % edges.size()]);
                    StoreWord(pair.to.data(), list.fields[i].offset, edges[(b + i * 7) % edges.size()]);
                }
                pairs.push_back(pair);
            }
        }
        Pair last = RandomPair(table, 0.0, &number);
        StoreWord(last.to.data(), list.fields[list.count - 1].offset,
                  LoadWord(last.from.data(), list.fields[list.count - 1].offset) ^ 0x10);
        pairs.push_back(last);
        ExpectSameMessages(pairs, table, 1 << 20, "edge words");
    }
}

TEST_F(DeltaWriterTest, EachWordOfTheRecordAloneWithNumbersOfEveryWidth)
{
    // One word of the record differs at a time, every word in turn (the
    // words of no row too, which leave the record unchanged), so that each
    // word finds its own row; the records' numbers in the entity form and in
    // plain forms whose first bits take one step (20 bits beside a 7-bit
    // count) and more than a word (22 bits), those with one table.
    for (const Table &table : Tables())
    {
        for (int indexBits : {ENTITY_INDEX_BITS, 6, 20, 22})
        {
            if (indexBits != ENTITY_INDEX_BITS && table.list != &entityStateFieldLists[0])
                continue;
            int number = 3;
            std::vector<Pair> pairs;
            for (int word = 0; word < table.size / 4; word++)
            {
                Pair pair = RandomPair(table, 0.0, &number);
                pair.force = false;
                const std::vector<int32_t> &edges = EdgeWords();
                StoreWord(pair.to.data(), word * 4,
                          word % 2 ? LoadWord(pair.from.data(), word * 4) ^ (1 << (word % 32))
                                   : edges[static_cast<size_t>(word) % edges.size()]);
                pairs.push_back(pair);
            }
            ExpectSameMessages(pairs, table, 1 << 20, "one word alone", indexBits);
        }
    }
}

TEST_F(DeltaWriterTest, WordsOnBothSidesOfTheCompareGroupsDifferTogether)
{
    // The entity writers compare a record sixteen words at a time and its
    // last words in two overlapping blocks (64 to 67 and 67 to 70): two
    // words that differ at once, on both sides of each group edge, in the
    // shared word and in the last one, each find their own row.
    static_assert(sizeof(EntityNetState) / 4 == 71);
    const int pairsOfWords[][2] = {{15, 16}, {31, 32}, {47, 48}, {63, 64}, {66, 67}, {67, 68},
                                   {64, 70}, {1, 70},  {0, 67},  {16, 63}, {32, 69}, {48, 68}};
    for (int i = 0; i < ENTITY_FIELD_LIST_COUNT; i++)
    {
        const Table table{"entity", &entityStateFieldLists[i], sizeof(EntityNetState), ENTITY_COUNT_BITS};
        int number = 5;
        std::vector<Pair> pairs;
        for (const auto &words : pairsOfWords)
        {
            Pair pair = RandomPair(table, 0.0, &number);
            pair.force = false;
            for (int word : words)
                StoreWord(pair.to.data(), word * 4, LoadWord(pair.from.data(), word * 4) ^ (0x100 << (word % 8)));
            pairs.push_back(pair);
        }
        ExpectSameMessages(pairs, table, 1 << 16, "two words at the compare's edges");
    }
}

// Two words of one value for a kind whose other bytes may still be the same
// value (origins, angles, hundredths, ranges); false for the other kinds.
bool SameValueWords(int kind, int32_t *a, int32_t *b)
{
    if (kind == DELTA_ORIGIN_X || kind == DELTA_ORIGIN_Y || kind == DELTA_ORIGIN_Z)
        *a = W(10.2f), *b = W(10.3f);
    else if (kind == DELTA_ANGLE16 || kind == DELTA_ANGLE16_OR_ZERO)
        *a = W(1.0f), *b = W(1.001f);
    else if (kind == DELTA_HUNDREDTHS)
        *a = 100, *b = 199;
    else if (kind <= DELTA_RANGED_M400_400_BY_10 && kind >= DELTA_RANGED_0_1_BY_100)
        *a = W(0.5f), *b = W(0.5000001f);
    else
        return false;
    return true;
}

TEST_F(DeltaWriterTest, TheCountStepsDownPastHighRowsOfTheSameValue)
{
    // The highest differing row is one whose value stays: the count comes
    // from a lower row (the first one, or none at all), past other such rows
    // on the way, across the row sets of the longer tables.
    for (const Table &table : Tables())
    {
        const DeltaFieldList &list = *table.list;
        int number = 5;
        std::vector<Pair> pairs;
        int lowerSameRow = -1;
        for (int row = 1; row < list.count; row++)
        {
            int32_t a = 0;
            int32_t b = 0;
            if (!SameValueWords(list.fields[row].bits, &a, &b))
                continue;
            for (bool lowChanged : {true, false})
            {
                Pair pair = RandomPair(table, 0.0, &number);
                pair.force = false;
                StoreWord(pair.from.data(), list.fields[row].offset, a);
                StoreWord(pair.to.data(), list.fields[row].offset, b);
                ASSERT_TRUE(MSG_ValuesAreEqual(list.fields[row].bits, pair.from.data() + list.fields[row].offset,
                                               pair.to.data() + list.fields[row].offset))
                    << table.name << " row " << row;
                if (lowerSameRow >= 0)
                {
                    int32_t c = 0;
                    int32_t d = 0;
                    SameValueWords(list.fields[lowerSameRow].bits, &c, &d);
                    StoreWord(pair.from.data(), list.fields[lowerSameRow].offset, c);
                    StoreWord(pair.to.data(), list.fields[lowerSameRow].offset, d);
                }
                if (lowChanged)
                    StoreWord(pair.to.data(), list.fields[0].offset,
                              LoadWord(pair.from.data(), list.fields[0].offset) ^ 1);
                pairs.push_back(pair);
            }
            lowerSameRow = row;
        }
        if (!pairs.empty())
            ExpectSameMessages(pairs, table, 1 << 20, "high rows of the same value");
    }
}

TEST_F(DeltaWriterTest, MessagesThatRunOutOfRoomOverflowAlike)
{
    // The same records into ever smaller messages: the writes near the end
    // fail where the plain form's fail, and an overflowed message still
    // holds what did fit.
    for (int t : {0, 1, ENTITY_FIELD_LIST_COUNT + 2})
    {
        const Table table = Tables()[t];
        int number = -1;
        std::vector<Pair> pairs;
        for (int i = 0; i < 12; i++)
            pairs.push_back(RandomPair(table, 0.6, &number));
        for (int capacity = 0; capacity <= 1600; capacity += capacity < 80 ? 1 : 7)
            ExpectSameMessages(pairs, table, capacity, "a short message");
    }
}

TEST_F(DeltaWriterTest, TablesThatShareARecentSlotTakeTheirOwnWriters)
{
    // The public writers take the writer of the plan last found in the
    // table's slot (chosen by the table's address) when that plan is the
    // table's: a table in turn with a shorter count of the same rows, and
    // with its rows in the other order at another address of the same slot
    // (a table without a plan), is each written by its own rows and count.
    const DeltaFieldList &general = entityStateFieldLists[0];
    const auto slotOf = [](const void *table) { return (reinterpret_cast<uintptr_t>(table) >> 6) & 15; };
    std::vector<DeltaFieldDef> storage(general.count + 64);
    DeltaFieldDef *copy = nullptr;
    for (DeltaFieldDef &at : storage)
    {
        if (&at + general.count <= storage.data() + storage.size() && slotOf(&at) == slotOf(general.fields))
        {
            copy = &at;
            break;
        }
    }
    ASSERT_NE(copy, nullptr);
    std::reverse_copy(general.fields, general.fields + general.count, copy);
    const DeltaFieldList lists[] = {general, {general.fields, 20}, general, {copy, general.count}, {copy, 33}};

    const Table table = Tables()[0];
    int number = -1;
    for (int round = 0; round < 40; round++)
    {
        const Pair pair = RandomPair(table, 0.5, &number);
        for (const DeltaFieldList &list : lists)
        {
            for (bool fields : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "round " << round << ", " << list.count << " rows"
                                                << (list.fields == copy ? " of the copy" : "")
                                                << (fields ? ", MSG_WriteDeltaFields" : ", MSG_WriteDeltaStruct"));
                const int countBits = fields ? ENTITY_COUNT_BITS : MSG_SignificantBits(list.count);
                uint8_t expected[1024] = {};
                uint8_t written[1024] = {};
                MsgBuffer plain;
                MsgBuffer msg;
                MSG_InitBuffer(&plain, expected, sizeof(expected) - 16);
                MSG_InitBuffer(&msg, written, sizeof(written) - 16);
                MSG_ResetEntityRef(&plain);
                MSG_ResetEntityRef(&msg);
                PlainRecord(&plain, pair.from.data(), pair.to.data(), pair.force, list, countBits, ENTITY_INDEX_BITS,
                            true);
                if (fields)
                    MSG_WriteDeltaFields(&msg, REFERENCE_TIME, pair.from.data(), pair.to.data(), pair.force,
                                         list.fields, list.count, countBits, ENTITY_INDEX_BITS, true);
                else
                    MSG_WriteDeltaStruct(nullptr, &msg, REFERENCE_TIME, pair.from.data(), pair.to.data(), pair.force,
                                         list.fields, list.count, ENTITY_INDEX_BITS, true);
                ASSERT_EQ(msg.cursize, plain.cursize);
                ASSERT_EQ(msg.bit, plain.bit);
                ASSERT_EQ(0, std::memcmp(written, expected, sizeof(expected)));
            }
        }
    }
}

// A word moved from another across the points where the kinds change form:
// float steps across rounding, angle units and the short origin form, whole
// steps across the whole-number forms, integer steps across widths and the
// time form, one bit flipped, or any word.
int32_t SteppedWord(std::mt19937 &rng, int32_t from)
{
    static const float floatSteps[] = {1.0e-4f, 0.0054f, 0.0056f, 0.05f,  0.1f,    0.49f,   0.5f,
                                       0.51f,   1.0f,    63.0f,   63.5f,  64.0f,   64.5f,   -63.5f,
                                       -64.0f,  -64.5f,  -65.0f,  360.0f, 4096.0f, 65536.0f};
    static const int32_t integerSteps[] = {1, -1, 2, 99, 100, 255, 256, -255, -256, 1 << 16, 1 << 24};
    switch (rng() % 4)
    {
    case 0: {
        float value;
        std::memcpy(&value, &from, 4);
        return W(value + floatSteps[rng() % std::size(floatSteps)]);
    }
    case 1:
        return static_cast<int32_t>(static_cast<uint32_t>(from) +
                                    static_cast<uint32_t>(integerSteps[rng() % std::size(integerSteps)]));
    case 2:
        return from ^ static_cast<int32_t>(1u << (rng() % 32));
    default:
        return RandomWord(rng);
    }
}

TEST_F(DeltaWriterTest, CompiledEntityWritersMatchTheGeneralWalkAtTheKindsEdges)
{
    // Every entity table, whose records the writers compiled for them write,
    // with the entity lists' count width and MSG_WriteDeltaStruct's: rows
    // stepped from edge words across the points where their kinds change
    // form, in a roomy message and in ones that fill up, where the last
    // records go to the general walk and the writes start to fail.
    std::vector<Table> tables;
    for (int i = 0; i < ENTITY_FIELD_LIST_COUNT; i++)
    {
        const DeltaFieldList *list = &entityStateFieldLists[i];
        bool seen = false;
        for (int j = 0; j < i; j++)
            seen = seen || entityStateFieldLists[j].fields == list->fields;
        if (seen)
            continue;
        tables.push_back({"entity", list, sizeof(EntityNetState), ENTITY_COUNT_BITS});
        tables.push_back({"entity (struct count)", list, sizeof(EntityNetState),
                          MSG_SignificantBits(static_cast<uint32_t>(list->count))});
    }
    for (const Table &table : tables)
    {
        const DeltaFieldList &list = *table.list;
        int number = -1;
        std::vector<Pair> pairs;
        for (int i = 0; i < 200; i++)
        {
            Pair pair = RandomPair(table, 0.0, &number);
            for (int row = 0; row < list.count; row++)
            {
                if (rng_() % 4 == 0)
                    StoreWord(pair.to.data(), list.fields[row].offset,
                              SteppedWord(rng_, LoadWord(pair.from.data(), list.fields[row].offset)));
            }
            pairs.push_back(pair);
        }
        ExpectSameMessages(pairs, table, 1 << 17, "stepped rows");
        const std::vector<Pair> first(pairs.begin(), pairs.begin() + 16);
        for (int capacity = 0; capacity <= 900; capacity += capacity < 64 ? 1 : 9)
            ExpectSameMessages(first, table, capacity, "a message that fills up");
    }
}

TEST_F(DeltaWriterTest, EntityDeltasFollowTheListOfTheNewType)
{
    // MSG_WriteEntityDelta picks the list by the new type; the plain form
    // with that list gives the same message.
    for (int type = 0; type < 24; type++)
    {
        const DeltaFieldList *list = MSG_GetEntityFieldList(type);
        const Table table{"entity", list, sizeof(EntityNetState), ENTITY_COUNT_BITS};
        int number = -1;
        std::vector<uint8_t> plainData(1 << 16), fastData(1 << 16);
        MsgBuffer plain, fast;
        MSG_InitBuffer(&plain, plainData.data(), 1 << 16);
        MSG_InitBuffer(&fast, fastData.data(), 1 << 16);
        MSG_ResetEntityRef(&plain);
        MSG_ResetEntityRef(&fast);
        for (int i = 0; i < 40; i++)
        {
            Pair pair = RandomPair(table, 0.3, &number);
            EntityNetState from, to;
            std::memcpy(&from, pair.from.data(), sizeof(from));
            std::memcpy(&to, pair.to.data(), sizeof(to));
            to.eType = type;
            PlainRecord(&plain, &from, &to, pair.force, *list, ENTITY_COUNT_BITS, ENTITY_INDEX_BITS, false);
            MSG_WriteEntityDelta(nullptr, &fast, REFERENCE_TIME, &from, &to, pair.force);
        }
        SCOPED_TRACE(type);
        ASSERT_EQ(fast.cursize, plain.cursize);
        ASSERT_EQ(fast.bit, plain.bit);
        ASSERT_EQ(0, std::memcmp(fastData.data(), plainData.data(), plain.cursize));
    }
}

TEST_F(DeltaWriterTest, RowsChosenByTheWritersOwnRulesMatchFieldByField)
{
    // MSG_WriteDeltaRows (the player state's rows) against MSG_WriteDeltaField
    // row by row: any set of rows written, some of them forced, the count
    // anywhere, in roomy and in short messages.
    for (const Table &table : Tables())
    {
        const DeltaFieldList &list = *table.list;
        for (int round = 0; round < 40; round++)
        {
            int number = 0;
            const Pair pair = RandomPair(table, round % 2 ? 0.3 : 0.9, &number);
            uint32_t written[DELTA_MAX_ROWS / 32] = {};
            uint32_t forced[DELTA_MAX_ROWS / 32] = {};
            for (int i = 0; i < list.count; i++)
            {
                if (rng_() % 3)
                    written[i >> 5] |= 1u << (i & 31);
                if ((written[i >> 5] & (1u << (i & 31))) && rng_() % 4 == 0)
                    forced[i >> 5] |= 1u << (i & 31);
            }
            const int lastChanged = round % 5 == 0 ? list.count : static_cast<int>(rng_() % (list.count + 1));
            const int capacity = round % 4 == 3 ? static_cast<int>(rng_() % 200) : 1 << 16;
            std::vector<uint8_t> plainData(capacity + 16), fastData(capacity + 16);
            MsgBuffer plain, fast;
            MSG_InitBuffer(&plain, plainData.data(), capacity);
            MSG_InitBuffer(&fast, fastData.data(), capacity);
            for (MsgBuffer *msg : {&plain, &fast})
            {
                if (capacity >= 8)
                    MSG_PutBits(msg, 3, 5);
            }
            for (int i = 0; i < lastChanged; i++)
            {
                if (written[i >> 5] & (1u << (i & 31)))
                    MSG_WriteDeltaField(nullptr, &plain, REFERENCE_TIME, pair.from.data(), pair.to.data(),
                                        &list.fields[i], (forced[i >> 5] >> (i & 31)) & 1u);
                else
                    MSG_WriteZeroBit(&plain);
            }
            MSG_WriteDeltaRows(&fast, REFERENCE_TIME, pair.from.data(), pair.to.data(), list.fields, list.count,
                               lastChanged, written, forced);
            SCOPED_TRACE(testing::Message() << table.name << " table, round " << round << ", capacity " << capacity);
            ASSERT_EQ(fast.overflowed, plain.overflowed);
            ASSERT_EQ(fast.cursize, plain.cursize);
            ASSERT_EQ(fast.bit, plain.bit);
            ASSERT_EQ(0, std::memcmp(fastData.data(), plainData.data(), plain.cursize));
        }
    }
}

// Rounds as the protocol has it: x + 0.5 rounded down, with what is no
// integer as the lowest one.
int32_t RoundedHalfUp(float value)
{
    const float rounded = std::floor(value + 0.5f);
    if (rounded >= -2147483648.0f && rounded < 2147483648.0f)
        return static_cast<int32_t>(rounded);
    return std::numeric_limits<int32_t>::min();
}

// One field of the kind written from one word to another, ready to be read.
MsgBuffer WrittenField(int kind, int32_t from, int32_t to, std::vector<uint8_t> *data)
{
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data->data(), static_cast<int>(data->size()));
    const DeltaFieldDef field{"field", 0, kind, 0};
    MSG_WriteDeltaField(nullptr, &msg, 0, &from, &to, &field, false);
    MSG_InitForReading(&msg, data->data(), msg.cursize);
    MSG_StartReading(&msg);
    return msg;
}

TEST_F(DeltaWriterTest, OriginsRoundHalfUpAndFloatsTakeTheShortFormOnlyWhenWhole)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.5f,     -0.5f,    1.5f,          -1.5f,          2.49999f,    -2.5f,
                            63.5f,    -64.5f,   8388607.5f,    -8388607.5f,    8388608.0f,  16777215.0f,
                            3.0e9f,   -3.0e9f,  2147483520.0f, -2147483648.0f, nan,         0.0f,
                            -0.0f,    1.0e-45f, -1.0e-45f,     4095.0f,        -4096.0f,    4095.5f,
                            -4096.5f, 4096.0f,  -4097.0f,      0.49999997f,    -0.49999997f};
    for (float a : values)
    {
        for (float b : values)
        {
            SCOPED_TRACE(testing::Message() << a << " to " << b);
            const int32_t from = W(a);
            const int32_t to = W(b);
            const bool sameRounded = RoundedHalfUp(a) == RoundedHalfUp(b);
            EXPECT_EQ(MSG_ValuesAreEqual(DELTA_ORIGIN_X, &from, &to), from == to || sameRounded);
            if (from == to || sameRounded)
                continue;
            // The short form codes the difference of the rounded values + 64.
            std::vector<uint8_t> data(64);
            MsgBuffer msg = WrittenField(DELTA_ORIGIN_X, from, to, &data);
            ASSERT_EQ(MSG_ReadSingleBit(&msg), 1);
            const int64_t difference = int64_t{RoundedHalfUp(b)} - RoundedHalfUp(a);
            const bool shortForm = difference >= -64 && difference <= 63;
            ASSERT_EQ(MSG_ReadSingleBit(&msg), shortForm ? 0 : 1);
            if (shortForm)
            {
                EXPECT_EQ(MSG_GetBits(&msg, 7), difference + 64);
            }
        }
    }
    // The float kind's 13-bit form: the new value whole within -4096 to 4095,
    // the old value's integer part as well.
    for (float a : values)
    {
        for (float b : values)
        {
            const int32_t from = W(a);
            const int32_t to = W(b);
            if (from == to || to == 0 || to == static_cast<int32_t>(0x80000000u))
                continue;
            SCOPED_TRACE(testing::Message() << a << " to " << b);
            std::vector<uint8_t> data(64);
            MsgBuffer msg = WrittenField(DELTA_FLOAT, from, to, &data);
            ASSERT_EQ(MSG_GetBits(&msg, 2), 3);  // changed, not a zero
            const bool whole = b >= -4096.0f && b <= 4095.0f && std::trunc(b) == b;
            const bool oldInRange = !std::isnan(a) && std::trunc(a) >= -4096.0f && std::trunc(a) <= 4095.0f;
            EXPECT_EQ(MSG_ReadSingleBit(&msg), whole && oldInRange ? 0 : 1);
        }
    }
}
}  // namespace

namespace
{
// One write of a hand-made recording, done on a message or recorded.
struct TestWrite
{
    int kind;  // DELTA_WRITE_*
    int count;
    uint32_t value;
};

// What a message holds before a replay: lead 0 to 8 bits; 9 to 16, 1 to 8
// bits and a raw byte after them.
void WriteLead(MsgBuffer *msg, int lead)
{
    MSG_PutBits(msg, 0x5A5A, lead > 8 ? lead - 8 : lead);
    if (lead > 8)
        MSG_WriteUInt8(msg, 0xC3);
}

// Clears the bits of a random write's value that its kind and count do not
// write.
void KeepTheValueInItsCount(TestWrite *write)
{
    if (write->kind == DELTA_WRITE_BITS && write->count < 32)
        write->value &= (1u << write->count) - 1u;
    if (write->kind == DELTA_WRITE_RAW && write->count < 4)
        write->value &= (1u << (write->count * 8)) - 1u;
    if (write->kind == DELTA_WRITE_ZEROS)
        write->value = 0;
}

void DoWrite(MsgBuffer *msg, const TestWrite &write)
{
    switch (write.kind)
    {
    case DELTA_WRITE_BIT:
        if (write.value)
            MSG_WriteOneBit(msg);
        else
            MSG_WriteZeroBit(msg);
        break;
    case DELTA_WRITE_BITS:
        MSG_PutBits(msg, static_cast<int32_t>(write.value), write.count);
        break;
    case DELTA_WRITE_RAW:
        if (write.count == 1)
            MSG_WriteUInt8(msg, static_cast<int>(write.value));
        else if (write.count == 2)
            MSG_WriteInt16(msg, static_cast<int>(write.value));
        else
            MSG_WriteInt32(msg, static_cast<int32_t>(write.value));
        break;
    default:
        for (int i = 0; i < write.count; i++)
            MSG_WriteZeroBit(msg);
        break;
    }
}

void RecordWrite(DeltaRecording *rec, const TestWrite &write)
{
    switch (write.kind)
    {
    case DELTA_WRITE_BIT:
        if (write.value)
            MSG_WriteOneBit(rec);
        else
            MSG_WriteZeroBit(rec);
        break;
    case DELTA_WRITE_BITS:
        MSG_PutBits(rec, static_cast<int32_t>(write.value), write.count);
        break;
    case DELTA_WRITE_RAW:
        if (write.count == 1)
            MSG_WriteUInt8(rec, static_cast<int>(write.value));
        else if (write.count == 2)
            MSG_WriteInt16(rec, static_cast<int>(write.value));
        else
            MSG_WriteInt32(rec, static_cast<int32_t>(write.value));
        break;
    default:
        MSG_WriteZeroBits(rec, write.count);
        break;
    }
}
}  // namespace

TEST_F(DeltaWriterTest, PackedRecordingsReplayAsTheirWrites)
{
    // Runs of bits that meet 32 exactly, pass it by one, zero runs longer
    // than a word and raw values between them, replayed packed from every
    // bit offset and into messages that run out of room, against the same
    // writes made one by one.
    std::mt19937 random(77);
    // Two messages of one capacity after the same lead of bits, a raw byte
    // after some (a bit byte before raw bytes): a for the writes one by one,
    // b for the replay.
    struct Messages
    {
        std::vector<uint8_t> expected;
        std::vector<uint8_t> actual;
        MsgBuffer a;
        MsgBuffer b;
        Messages(int capacity, int lead) : expected(capacity + 16, 0xAB), actual(capacity + 16, 0xAB)
        {
            MSG_InitBuffer(&a, expected.data(), capacity);
            MSG_InitBuffer(&b, actual.data(), capacity);
            for (MsgBuffer *msg : {&a, &b})
                WriteLead(msg, lead);
        }
        bool Same() const { return !std::memcmp(expected.data(), actual.data(), a.cursize); }
    };
    const int kinds[] = {DELTA_WRITE_BIT, DELTA_WRITE_BITS, DELTA_WRITE_RAW, DELTA_WRITE_ZEROS};
    const int rawCounts[] = {1, 2, 4};
    int packedRounds = 0;
    for (int round = 0; round < 300; round++)
    {
        std::vector<TestWrite> writes;
        const int length = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < length; i++)
        {
            TestWrite write{kinds[random() % 4], 1, static_cast<uint32_t>(random())};
            if (write.kind == DELTA_WRITE_BIT)
                write.value &= 1u;
            else if (write.kind == DELTA_WRITE_BITS)
                write.count = round % 3 == 0 ? (i % 2 ? 32 : 31) : 1 + static_cast<int>(random() % 32);
            else if (write.kind == DELTA_WRITE_RAW)
                write.count = rawCounts[random() % 3];
            else
                write.count = round % 5 == 0 ? 255 : 1 + static_cast<int>(random() % 70);
            KeepTheValueInItsCount(&write);
            writes.push_back(write);
        }
        std::vector<DeltaRecordedWrite> store(2 * length + 2);
        DeltaRecording rec;
        MSG_StartRecording(&rec, store.data(), static_cast<int>(store.size()));
        for (const TestWrite &write : writes)
            RecordWrite(&rec, write);
        MSG_PackRecording(&rec);
        ASSERT_FALSE(rec.full);
        packedRounds += rec.packed > 0;
        for (int lead = 0; lead < 16; lead++)
        {
            for (int capacity : {4096, 2 + static_cast<int>(random() % 200)})
            {
                Messages m(capacity, lead);
                MsgBuffer &a = m.a;
                MsgBuffer &b = m.b;
                for (const TestWrite &write : writes)
                    DoWrite(&a, write);
                MSG_ReplayRecording(&b, &rec);
                ASSERT_EQ(a.overflowed, b.overflowed) << "round " << round << " lead " << lead;
                ASSERT_EQ(a.cursize, b.cursize) << "round " << round << " lead " << lead;
                ASSERT_EQ(a.bit, b.bit) << "round " << round << " lead " << lead;
                ASSERT_TRUE(m.Same()) << "round " << round << " lead " << lead;
            }
        }
        // After a number (the next one, a small step, a far one, a client's,
        // with and without a leading bit): the same as the number written
        // and then the replay, also at the edge of the room the one-pass
        // replay asks for.
        struct Numbered
        {
            int last;
            int number;
            int indexBits;
            bool leading;
        };
        const Numbered numbered[] = {
            {4, 5, ENTITY_INDEX_BITS, false},     {4, 19, ENTITY_INDEX_BITS, false},
            {4, 20, ENTITY_INDEX_BITS, false},    {40, 3, ENTITY_INDEX_BITS, false},
            {-1, 1023, ENTITY_INDEX_BITS, false}, {7, 8, CLIENT_INDEX_BITS, true},
            {7, 63, CLIENT_INDEX_BITS, true},     {INT32_MAX, INT32_MIN, ENTITY_INDEX_BITS, true}};
        const Numbered &n = numbered[round % 8];
        const int lead = round % 16;
        // The capacities: about the size of the result (where the message
        // overflows or just holds it) and about the room asked.
        const int roomAsked = (lead > 8 ? 2 : 1) + rec.rawBytes + (rec.bits >> 3) + 24;
        const int size = (lead > 8 ? 2 : 1) + rec.rawBytes + (rec.bits + 7) / 8 + 5;
        for (int capacity : {size - 5, size - 2, size - 1, size, roomAsked - 1, roomAsked, roomAsked + 1, 4096})
        {
            const std::string where = "round " + std::to_string(round) + " capacity " + std::to_string(capacity);
            Messages m(capacity, lead);
            MsgBuffer &a = m.a;
            MsgBuffer &b = m.b;
            a.lastEntityRef = n.last;
            b.lastEntityRef = n.last;
            if (n.leading)
                MSG_WriteOneBit(&a);
            MSG_WriteEntityNumberDelta(&a, n.number, n.indexBits);
            MSG_ReplayRecording(&a, &rec);
            MSG_ReplayNumberedRecording(&b, n.leading, n.number, n.indexBits, &rec);
            ASSERT_EQ(a.overflowed, b.overflowed) << where;
            ASSERT_EQ(a.cursize, b.cursize) << where;
            ASSERT_EQ(a.bit, b.bit) << where;
            ASSERT_EQ(a.lastEntityRef, b.lastEntityRef) << where;
            ASSERT_TRUE(m.Same()) << where;
        }
    }
    EXPECT_GT(packedRounds, 150);  // most recordings had a packed form to replay
}

TEST_F(DeltaWriterTest, NumberedReplaysCopyTheBytesMadeAtEachBitPosition)
{
    // Short recordings replayed after a number from every bit position, with
    // and without raw bytes after the bit byte, each position twice (the
    // replay that makes its bytes and one that copies them), with the copies
    // on and off, into messages with just the room the one-pass replay asks
    // and more; then every recording again, one after another: always the
    // bytes of the writes made one by one.
    std::mt19937 random(91);
    const int kinds[] = {DELTA_WRITE_BIT, DELTA_WRITE_BITS, DELTA_WRITE_RAW, DELTA_WRITE_ZEROS};
    const int rawCounts[] = {1, 2, 4};
    constexpr int RECORDINGS = 400;
    std::vector<std::vector<TestWrite>> writes(RECORDINGS);
    std::vector<std::vector<DeltaRecordedWrite>> stores(RECORDINGS);
    std::vector<DeltaRecording> recs(RECORDINGS);
    // First a few that end at a byte's end after a short head, with and
    // without raw bytes after, or hold raw bytes only.
    const std::vector<std::vector<TestWrite>> fixed = {
        {{DELTA_WRITE_BIT, 1, 1}},
        {{DELTA_WRITE_BITS, 3, 5}},
        {{DELTA_WRITE_BITS, 6, 0x2D}, {DELTA_WRITE_RAW, 2, 0xBEEF}},
        {{DELTA_WRITE_BITS, 7, 0x55}, {DELTA_WRITE_RAW, 1, 0x99}},
        {{DELTA_WRITE_RAW, 4, 0x12345678u}},
        {{DELTA_WRITE_RAW, 1, 0x42}, {DELTA_WRITE_BIT, 1, 1}, {DELTA_WRITE_RAW, 2, 0x7777}},
        {{DELTA_WRITE_ZEROS, 5, 0}, {DELTA_WRITE_RAW, 1, 0xA5}, {DELTA_WRITE_BITS, 9, 0x1FF}},
    };
    int withImages = 0;
    for (int r = 0; r < RECORDINGS; r++)
    {
        const int length = r < static_cast<int>(fixed.size()) ? 0 : 1 + static_cast<int>(random() % 12);
        if (length == 0)
            writes[r] = fixed[r];
        for (int i = 0; i < length; i++)
        {
            TestWrite write{kinds[random() % 4], 1, static_cast<uint32_t>(random())};
            if (write.kind == DELTA_WRITE_BIT)
                write.value &= 1u;
            else if (write.kind == DELTA_WRITE_BITS)
                write.count = 1 + static_cast<int>(random() % 32);
            else if (write.kind == DELTA_WRITE_RAW)
                write.count = rawCounts[random() % 3];
            else
                write.count = 1 + static_cast<int>(random() % 40);
            KeepTheValueInItsCount(&write);
            writes[r].push_back(write);
        }
        stores[r].resize(2 * writes[r].size() + 2 + 160);  // room for the image slots
        MSG_StartRecording(&recs[r], stores[r].data(), static_cast<int>(stores[r].size()));
        for (const TestWrite &write : writes[r])
            RecordWrite(&recs[r], write);
        MSG_PackRecording(&recs[r]);
        ASSERT_FALSE(recs[r].full);
        withImages += recs[r].imageStride != 0;
    }
    EXPECT_GT(withImages, RECORDINGS / 2);
    struct Numbered
    {
        int last;
        int number;
        int indexBits;
        bool leading;
    };
    const Numbered numbered[] = {{4, 5, ENTITY_INDEX_BITS, false},  {4, 19, ENTITY_INDEX_BITS, false},
                                 {40, 3, ENTITY_INDEX_BITS, false}, {-1, 1023, ENTITY_INDEX_BITS, false},
                                 {7, 8, CLIENT_INDEX_BITS, true},   {7, 63, CLIENT_INDEX_BITS, true}};
    // lead: 0 to 8 bits; 9 to 16: 1 to 8 bits and a raw byte after them.
    auto check = [&](int r, int lead, const Numbered &n, int capacity) {
        std::vector<uint8_t> expected(capacity + 64, 0xAB);
        std::vector<uint8_t> actual(capacity + 64, 0xCD);
        MsgBuffer a;
        MsgBuffer b;
        MSG_InitBuffer(&a, expected.data(), capacity);
        MSG_InitBuffer(&b, actual.data(), capacity);
        for (MsgBuffer *msg : {&a, &b})
        {
            WriteLead(msg, lead);
            msg->lastEntityRef = n.last;
        }
        if (n.leading)
            MSG_WriteOneBit(&a);
        MSG_WriteEntityNumberDelta(&a, n.number, n.indexBits);
        for (const TestWrite &write : writes[r])
            DoWrite(&a, write);
        MSG_ReplayNumberedRecording(&b, n.leading, n.number, n.indexBits, &recs[r]);
        const std::string where = "recording " + std::to_string(r) + " lead " + std::to_string(lead) + " number " +
                                  std::to_string(n.number) + " capacity " + std::to_string(capacity);
        EXPECT_EQ(a.overflowed, b.overflowed) << where;
        EXPECT_EQ(a.cursize, b.cursize) << where;
        EXPECT_EQ(a.bit, b.bit) << where;
        EXPECT_EQ(a.lastEntityRef, b.lastEntityRef) << where;
        EXPECT_TRUE(!std::memcmp(expected.data(), actual.data(), a.cursize)) << where;
        return !::testing::Test::HasFailure();
    };
    for (bool images : {true, false})
    {
        msgReplayImages = images;
        for (int r = 0; r < RECORDINGS; r += r < static_cast<int>(fixed.size()) ? 1 : 7)
        {
            // The message holds the lead (at most 2 bytes), then the room asked.
            const int asked = 2 + recs[r].rawBytes + (recs[r].bits >> 3) + 24;
            for (int lead = 0; lead <= 16; lead++)
                for (int pass = 0; pass < 2; pass++)
                    for (int capacity : {asked, asked + 50, 4096})
                        ASSERT_TRUE(check(r, lead, numbered[(r + lead) % 6], capacity));
        }
    }
    msgReplayImages = true;
    for (int r = 0; r < RECORDINGS; r++)
        ASSERT_TRUE(check(r, r % 17, numbered[r % 6], 4096));
    for (int r = RECORDINGS - 1; r >= 0; r--)
        ASSERT_TRUE(check(r, r % 17, numbered[r % 6], 4096));
}

TEST_F(DeltaWriterTest, NumberedRunsCopyAnotherMessagesWritesFromAnyStepToAnyLaterOne)
{
    // A list of numbered steps (some write nothing, as unchanged pairs do)
    // is written into a source message after every lead; then each run of
    // steps from one that writes to any later one is copied into messages
    // with other leads and other last numbers, wherever the first number
    // leaves the cursor where it stood in the source: the bytes, the place
    // and the last number must be those of the steps written one by one,
    // and so must they be after more writes.  The source's bits before the
    // run and after it (in the bytes the run shares) must not come along.
    std::mt19937 random(57);
    const int kinds[] = {DELTA_WRITE_BIT, DELTA_WRITE_BITS, DELTA_WRITE_RAW, DELTA_WRITE_ZEROS};
    const int rawCounts[] = {1, 2, 4};
    struct Step
    {
        int number;
        std::vector<TestWrite> writes;  // none: the step writes nothing
    };
    std::vector<Step> steps;
    for (int i = 0, number = 2; i < 14; i++)
    {
        number += i % 5 == 3 ? 7 : 1;  // mostly the next number, now and then a gap
        Step step{number, {}};
        // Steps 2 and 9 write nothing; step 5 a raw byte alone after its
        // number, step 6 a bit alone.
        const int length = i == 2 || i == 9 ? 0 : 1 + static_cast<int>(random() % 6);
        for (int w = 0; w < length; w++)
        {
            TestWrite write{kinds[random() % 4], 1, static_cast<uint32_t>(random())};
            if (i == 5)
                write = {DELTA_WRITE_RAW, 1, 0x5Au};
            else if (i == 6)
                write = {DELTA_WRITE_BIT, 1, 1u};
            else if (write.kind == DELTA_WRITE_BITS)
                write.count = 1 + static_cast<int>(random() % 32);
            else if (write.kind == DELTA_WRITE_RAW)
                write.count = rawCounts[random() % 3];
            else if (write.kind == DELTA_WRITE_ZEROS)
                write.count = 1 + static_cast<int>(random() % 20);
            KeepTheValueInItsCount(&write);
            if (write.kind == DELTA_WRITE_BIT)
                write.value &= 1u;
            step.writes.push_back(write);
            if (i == 5 || i == 6)
                break;
        }
        steps.push_back(step);
    }
    const int count = static_cast<int>(steps.size());
    // Steps first to last into a message that stands after a lead and a
    // last number; the marks after each step's number and after the step.
    auto writeSteps = [&](MsgBuffer *msg, int first, int last, std::vector<MsgRunMark> *heads,
                          std::vector<MsgRunMark> *ends) {
        for (int i = first; i <= last; i++)
        {
            if (!steps[i].writes.empty())
            {
                if (heads)
                    (*heads)[i] = MSG_RunMarkAfterNumber(msg, steps[i].number, ENTITY_INDEX_BITS);
                MSG_WriteEntityNumberDelta(msg, steps[i].number, ENTITY_INDEX_BITS);
                for (const TestWrite &write : steps[i].writes)
                    DoWrite(msg, write);
            }
            if (ends)
                (*ends)[i] = MSG_RunMarkOf(msg);
        }
    };
    auto lastWriting = [&](int first, int last) {
        int number = -1;
        for (int i = first; i <= last; i++)
            if (!steps[i].writes.empty())
                number = steps[i].number;
        return number;
    };
    int copied = 0;
    for (int sourceLead = 0; sourceLead <= 16; sourceLead++)
    {
        std::vector<uint8_t> sourceData(4096 + 16, 0);
        MsgBuffer source;
        MSG_InitBuffer(&source, sourceData.data(), 4096);
        WriteLead(&source, sourceLead);
        source.lastEntityRef = -1;
        std::vector<MsgRunMark> heads(count);
        std::vector<MsgRunMark> ends(count);
        writeSteps(&source, 0, count - 1, &heads, &ends);
        // The marks from the run's first byte: the bit byte the first
        // number leaves in use, or the first byte after it.
        const MsgRunMark firstHead = heads[0];
        const int imageByte = (firstHead.bit & 7) ? firstHead.bit >> 3 : firstHead.size;
        auto fromImage = [imageByte](MsgRunMark mark) {
            return MsgRunMark{mark.bit - imageByte * 8, mark.size - imageByte};
        };
        for (int first = 0; first < count; first++)
        {
            if (steps[first].writes.empty())
                continue;
            for (int last = first; last < count; last++)
            {
                for (int lead = 0; lead <= 16; lead++)
                {
                    for (int before : {-1, 1, 5, 14})
                    {
                        const int lastNumber = steps[first].number - before;
                        std::vector<uint8_t> expected(1024 + 64, 0xAB);
                        std::vector<uint8_t> actual(1024 + 64, 0xCD);
                        MsgBuffer a;
                        MsgBuffer b;
                        MSG_InitBuffer(&a, expected.data(), 1024);
                        MSG_InitBuffer(&b, actual.data(), 1024);
                        for (MsgBuffer *msg : {&a, &b})
                        {
                            WriteLead(msg, lead);
                            msg->lastEntityRef = before < 0 ? -1 : lastNumber;
                        }
                        const MsgRunMark head = MSG_RunMarkAfterNumber(&b, steps[first].number, ENTITY_INDEX_BITS);
                        if ((head.bit & 7) != (heads[first].bit & 7))
                            continue;
                        writeSteps(&a, first, last, nullptr, nullptr);
                        MSG_ReplayNumberedRun(&b, steps[first].number, ENTITY_INDEX_BITS, sourceData.data() + imageByte,
                                              fromImage(heads[first]), fromImage(ends[last]), lastWriting(first, last));
                        copied++;
                        const std::string where = "source lead " + std::to_string(sourceLead) + " steps " +
                                                  std::to_string(first) + " to " + std::to_string(last) + " lead " +
                                                  std::to_string(lead) + " before " + std::to_string(before);
                        for (int more = 0; more < 2; more++)
                        {
                            EXPECT_EQ(a.overflowed, b.overflowed) << where;
                            EXPECT_EQ(a.cursize, b.cursize) << where;
                            EXPECT_EQ(MSG_RunMarkOf(&a).bit, MSG_RunMarkOf(&b).bit) << where;
                            EXPECT_EQ(a.lastEntityRef, b.lastEntityRef) << where;
                            ASSERT_TRUE(!std::memcmp(expected.data(), actual.data(), a.cursize)) << where;
                            // More writes continue both alike.
                            for (MsgBuffer *msg : {&a, &b})
                            {
                                MSG_WriteOneBit(msg);
                                MSG_WriteUInt8(msg, 0x3C);
                                MSG_PutBits(msg, 0x15, 5);
                            }
                        }
                    }
                }
            }
        }
    }
    // Every first step met a lead that leaves the cursor where its source did.
    EXPECT_GT(copied, 2000);
}

TEST_F(DeltaWriterTest, APackedRecordingIsShorterAndAWriteAfterItDropsIt)
{
    std::vector<DeltaRecordedWrite> store(64);
    DeltaRecording rec;
    MSG_StartRecording(&rec, store.data(), 64);
    for (int i = 0; i < 10; i++)
        MSG_WriteOneBit(&rec);
    MSG_WriteInt16(&rec, 0x1234);
    MSG_WriteZeroBits(&rec, 40);
    MSG_PackRecording(&rec);
    // 10 bits, the raw value, 40 zeros: 12 writes, packed as 4 (the 10
    // bits, the raw value, 32 zeros and 8); then the image slots: 10 bytes
    // at most after a 4-byte head, 16 bytes each, 8 of them and 16 bytes
    // after them (18 writes).
    EXPECT_EQ(12, rec.recorded);
    EXPECT_EQ(4, rec.packed);
    EXPECT_EQ(16, rec.imageStride);
    EXPECT_EQ(rec.recorded + rec.packed + 18, rec.count);
    MSG_WriteOneBit(&rec);
    EXPECT_EQ(0, rec.packed);
    EXPECT_EQ(13, rec.recorded);
    EXPECT_EQ(13, rec.count);
    // No room for the packed writes: the recording stays as it is.
    DeltaRecording tight;
    MSG_StartRecording(&tight, store.data(), 3);
    MSG_WriteOneBit(&tight);
    MSG_WriteOneBit(&tight);
    MSG_WriteOneBit(&tight);
    MSG_PackRecording(&tight);
    EXPECT_FALSE(tight.full);
    EXPECT_EQ(0, tight.packed);
    EXPECT_EQ(3, tight.count);
}

namespace
{
// The player state's rows written plainly, one field at a time: the
// prediction bit, the count up to the last changed row (angles changed when
// sent, predicted rows when the bit is 1, the others by their values), then
// each row by its rule.  The arrays after the rows are the same in the
// tests' pairs: a 0 bit each for the stats, the four weapon arrays, the
// objectives, the hud elements and the weapon models.
void PlainPlayerState(MsgBuffer *msg, const DeltaWriteContext &ctx, const PlayerNetState *from,
                      const PlayerNetState *to, bool prediction, bool anglesSent)
{
    const DeltaFieldList &list = playerStateFieldList;
    if (prediction)
        MSG_WriteOneBit(msg);
    else
        MSG_WriteZeroBit(msg);
    auto changed = [&](const DeltaFieldDef &field) {
        if (field.bits == DELTA_ANGLE16)
            return anglesSent;
        if (field.changeHint == DELTA_HINT_PREDICTED && !ctx.archived)
            return prediction;
        const uint8_t *a = reinterpret_cast<const uint8_t *>(from) + field.offset;
        const uint8_t *b = reinterpret_cast<const uint8_t *>(to) + field.offset;
        return !MSG_ValuesAreEqual(field.bits, a, b);
    };
    int lastChanged = 0;
    for (int i = list.count - 1; i >= 0 && !lastChanged; i--)
    {
        if (changed(list.fields[i]))
            lastChanged = i + 1;
    }
    MSG_PutBits(msg, lastChanged, 8);
    for (int i = 0; i < lastChanged; i++)
    {
        const DeltaFieldDef &field = list.fields[i];
        if (field.changeHint == DELTA_HINT_ALWAYS)
            MSG_WriteDeltaField(nullptr, msg, REFERENCE_TIME, from, to, &field, false);
        else if (field.bits == DELTA_ANGLE16 && !anglesSent)
            MSG_WriteZeroBit(msg);
        else if (field.changeHint == DELTA_HINT_PREDICTED && !ctx.archived)
        {
            if (prediction)
                MSG_WriteDeltaField(nullptr, msg, REFERENCE_TIME, from, to, &field, true);
            else
                MSG_WriteZeroBit(msg);
        }
        else
            MSG_WriteDeltaField(nullptr, msg, REFERENCE_TIME, from, to, &field, false);
    }
    for (int i = 0; i < 8; i++)
        MSG_WriteZeroBit(msg);
}
}  // namespace

TEST_F(DeltaWriterTest, PlayerStateRowsMatchTheRowByRowRules)
{
    // Random rows (edge values of every kind among them) under each of the
    // writer's rules: archived or not, the client's prediction kept or
    // missed, view angles sent or not, and the client archive off.
    std::mt19937 rng(4242);
    const DeltaFieldList &list = playerStateFieldList;
    auto from = std::make_unique<PlayerNetState>();
    auto to = std::make_unique<PlayerNetState>();
    std::vector<uint8_t> expected(1 << 14);
    std::vector<uint8_t> actual(1 << 14);
    for (int round = 0; round < 2000; round++)
    {
        std::memset(from.get(), 0, sizeof(PlayerNetState));
        const double change = (round % 4) * 0.3;
        for (int i = 0; i < list.count; i++)
            StoreWord(from.get(), list.fields[i].offset, RandomWord(rng));
        std::memcpy(to.get(), from.get(), sizeof(PlayerNetState));
        for (int i = 0; i < list.count; i++)
        {
            if (std::uniform_real_distribution<double>(0, 1)(rng) < change * 0.2 ||
                (round % 7 == 0 && i == round % list.count))
                StoreWord(to.get(), list.fields[i].offset, RandomWord(rng));
        }
        // The flags that send the view angles stay clear unless asked for.
        to->otherFlags &= ~0x2;
        to->eFlags = (to->eFlags & ~0x2) | (from->eFlags & 0x2);
        if (to->pm_type == 5)
            to->pm_type = 4;
        const bool askAngles = round % 5 == 1;
        if (askAngles)
            to->otherFlags |= 0x2;
        DeltaWriteContext ctx{};
        ctx.archived = round % 6 == 3;
        const bool keepPrediction = round % 3 != 0;
        for (int i = 0; i < 3; i++)
            ctx.predictedOrigin[i] = keepPrediction ? to->origin[i] : to->origin[i] + 5.0f;
        ctx.predictedCommandTime = to->commandTime;
        const int clientArchive = round % 8 != 7;
        MSG_SetDeltaCodecState(testMapCenter, clientArchive);
        float d2 = 0.0f;
        for (int i = 0; i < 3; i++)
            d2 += (to->origin[i] - ctx.predictedOrigin[i]) * (to->origin[i] - ctx.predictedOrigin[i]);
        const float limit = (to->eFlags & 0x4000) ? 100.0f : 0.01f;
        const bool prediction = ctx.archived || !clientArchive || !(d2 <= limit);
        const bool anglesSent = ctx.archived || askAngles;

        MsgBuffer a;
        MsgBuffer b;
        MSG_InitBuffer(&a, expected.data(), static_cast<int>(expected.size()));
        MSG_InitBuffer(&b, actual.data(), static_cast<int>(actual.size()));
        PlainPlayerState(&a, ctx, from.get(), to.get(), prediction, anglesSent);
        MSG_WritePlayerStateDelta(&ctx, &b, REFERENCE_TIME, from.get(), to.get());
        ASSERT_EQ(a.cursize, b.cursize) << "round " << round;
        ASSERT_EQ(a.bit, b.bit) << "round " << round;
        ASSERT_EQ(0, std::memcmp(expected.data(), actual.data(), a.cursize)) << "round " << round;
    }
    MSG_SetDeltaCodecState(testMapCenter, 1);
}

TEST_F(DeltaWriterTest, PlayerStateArraysChangeAtAnyByte)
{
    // One byte changed anywhere in an array, at the ends of the compared
    // steps too, sends the array: the message grows past the unchanged one.
    auto from = std::make_unique<PlayerNetState>();
    auto to = std::make_unique<PlayerNetState>();
    std::memset(from.get(), 0, sizeof(PlayerNetState));
    std::vector<uint8_t> data(1 << 16);
    auto bitsOf = [&](const PlayerNetState *state) {
        MsgBuffer msg;
        MSG_InitBuffer(&msg, data.data(), static_cast<int>(data.size()));
        DeltaWriteContext ctx{};
        ctx.archived = 1;
        MSG_WritePlayerStateDelta(&ctx, &msg, REFERENCE_TIME, from.get(), state);
        return MSG_GetUsedBitCount(&msg);
    };
    const int unchanged = bitsOf(from.get());
    struct Array
    {
        const char *name;
        size_t offset;
        size_t size;
    };
    const Array arrays[] = {
        {"hudArchived", offsetof(PlayerNetState, hudArchived), sizeof(from->hudArchived)},
        {"hudCurrent", offsetof(PlayerNetState, hudCurrent), sizeof(from->hudCurrent)},
        {"weaponModels", offsetof(PlayerNetState, weaponModels), sizeof(from->weaponModels)},
        {"objectives", offsetof(PlayerNetState, objectives), sizeof(from->objectives)},
        {"ammo", offsetof(PlayerNetState, ammo), sizeof(from->ammo)},
    };
    for (const Array &array : arrays)
    {
        for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{63}, size_t{64}, array.size / 2, array.size - 17,
                          array.size - 16, array.size - 1})
        {
            std::memcpy(to.get(), from.get(), sizeof(PlayerNetState));
            reinterpret_cast<uint8_t *>(to.get())[array.offset + at] = 1;
            EXPECT_GT(bitsOf(to.get()), unchanged) << array.name << " byte " << at;
        }
    }
    // Heat is compared as floats: a slot that is not a number in both is
    // sent, zeros of both signs are the same.
    for (int slot : {0, 3, 100, MAX_WEAPONS - 1})
    {
        std::memcpy(to.get(), from.get(), sizeof(PlayerNetState));
        to->heatpercent[slot] = -0.0f;
        EXPECT_EQ(bitsOf(to.get()), unchanged) << "heat slot " << slot;
        // A base with the slot not a number, coded against itself.
        auto base = std::make_unique<PlayerNetState>(*from);
        base->heatpercent[slot] = std::numeric_limits<float>::quiet_NaN();
        std::swap(from, base);
        const int sameBase = bitsOf(from.get());
        std::swap(from, base);
        EXPECT_GT(sameBase, unchanged) << "heat slot " << slot;
    }
}

TEST_F(DeltaWriterTest, PlayerStateArraysListTheirChangedSlotsInOrder)
{
    // Each weapon array lists its changed slots from the lowest: a 1 bit, the
    // slot in 8 bits and the value (ammo 10 bits up to 1023, clip 7 bits up to
    // 127, heat 7 bits of its truncation, overheat 1 bit), then a 0 bit.
    // Slots at both ends of sixteen-slot steps, heat that is not a number in
    // both (sent) and a zero of the other sign (not sent).
    auto from = std::make_unique<PlayerNetState>();
    std::memset(from.get(), 0, sizeof(PlayerNetState));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    from->heatpercent[47] = nan;
    auto to = std::make_unique<PlayerNetState>(*from);
    const std::vector<std::pair<int, int>> ammo = {{0, 5}, {15, 1023}, {16, 7}, {31, 1}, {200, 1023}, {255, 3}};
    const std::vector<std::pair<int, int>> clip = {{1, 127}, {17, 9}, {128, 127}};
    const std::vector<std::pair<int, int>> heat = {{2, 55}, {47, 0}, {240, 127}};
    const std::vector<std::pair<int, int>> overheat = {{0, 1}, {16, 1}, {254, 1}};
    to->ammo[0] = 5, to->ammo[15] = 5000, to->ammo[16] = 7, to->ammo[31] = 1, to->ammo[200] = 1023;
    to->ammo[255] = 3;
    to->ammoclip[1] = 128, to->ammoclip[17] = 9, to->ammoclip[128] = 127;
    to->heatpercent[2] = 55.75f, to->heatpercent[240] = 127.0f, to->heatpercent[99] = -0.0f;
    to->overheat[0] = 1, to->overheat[16] = 1, to->overheat[254] = 1;

    std::vector<uint8_t> data(1 << 16);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, data.data(), static_cast<int>(data.size()));
    DeltaWriteContext ctx{};
    ctx.archived = 1;
    MSG_WritePlayerStateDelta(&ctx, &msg, REFERENCE_TIME, from.get(), to.get());
    ASSERT_FALSE(msg.overflowed);

    // The rows (none changed, none forced) and the unchanged stats come first.
    MsgBuffer in{};
    MSG_InitForReading(&in, data.data(), msg.cursize);
    EXPECT_EQ(MSG_ReadSingleBit(&in), 1);
    const int rows = MSG_GetBits(&in, 8);
    ASSERT_GE(rows, 0);
    ASSERT_LE(rows, playerStateFieldList.count);
    auto scratch = std::make_unique<PlayerNetState>(*from);
    for (int i = 0; i < rows; i++)
        MSG_ReadDeltaField(&in, REFERENCE_TIME, from.get(), scratch.get(), &playerStateFieldList.fields[i], false);
    EXPECT_EQ(MSG_ReadSingleBit(&in), 0);
    struct Listed
    {
        const char *name;
        int bits;
        const std::vector<std::pair<int, int>> *slots;
    };
    for (const Listed &array : {Listed{"ammo", 10, &ammo}, Listed{"ammoclip", 7, &clip}, Listed{"heat", 7, &heat},
                                Listed{"overheat", 1, &overheat}})
    {
        std::vector<std::pair<int, int>> read;
        while (MSG_ReadSingleBit(&in) == 1 && read.size() <= MAX_WEAPONS)
        {
            const int slot = MSG_GetBits(&in, 8);
            read.emplace_back(slot, MSG_GetBits(&in, array.bits));
        }
        EXPECT_EQ(read, *array.slots) << array.name;
    }
    // Objectives, hud elements and weapon models unchanged.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(MSG_ReadSingleBit(&in), 0);
    EXPECT_FALSE(in.overflowed);
}

TEST_F(DeltaWriterTest, EntityNumbersInOneWriteMatchTheirBitsOneByOne)
{
    // The next number as one bit, a step below 16 as 0, 0 and 4 bits, any
    // other as 0, 1 and 10 bits; a client number as 0 and 6 bits.  Written
    // after bits and a raw byte (a bit byte in use before the end), into
    // messages from no room to plenty.
    struct Case
    {
        int last;
        int number;
        int indexBits;
    };
    const Case cases[] = {{-1, 0, 10},
                          {4, 5, 10},
                          {4, 4, 10},
                          {4, 19, 10},
                          {4, 20, 10},
                          {40, 3, 10},
                          {-1, 1023, 10},
                          {7, 8, 6},
                          {7, 9, 6},
                          {7, 63, 6},
                          {INT32_MAX, INT32_MIN, 10},
                          {INT32_MAX - 2, INT32_MIN + 5, 10},
                          {-1, 0, 6}};
    for (const Case &c : cases)
    {
        for (int lead = 0; lead < 16; lead++)
        {
            for (int capacity = 0; capacity <= 14; capacity++)
            {
                std::vector<uint8_t> expected(32, 0xAB);
                std::vector<uint8_t> actual(32, 0xAB);
                MsgBuffer a;
                MsgBuffer b;
                MSG_InitBuffer(&a, expected.data(), capacity);
                MSG_InitBuffer(&b, actual.data(), capacity);
                for (MsgBuffer *msg : {&a, &b})
                {
                    for (int i = 0; i < lead % 9; i++)
                        MSG_WriteOneBit(msg);
                    if (lead > 8)
                        MSG_WriteUInt8(msg, 0x3C);
                    msg->lastEntityRef = c.last;
                }
                const int64_t step = static_cast<int64_t>(c.number) - c.last;
                if (step == 1)
                {
                    MSG_WriteOneBit(&a);
                }
                else
                {
                    MSG_WriteZeroBit(&a);
                    if (c.indexBits == ENTITY_INDEX_BITS && step >= 0 && step < 16)
                    {
                        MSG_WriteZeroBit(&a);
                        MSG_PutBits(&a, static_cast<int32_t>(step), 4);
                    }
                    else
                    {
                        if (c.indexBits == ENTITY_INDEX_BITS)
                            MSG_WriteOneBit(&a);
                        MSG_PutBits(&a, c.number, c.indexBits);
                    }
                }
                a.lastEntityRef = c.number;
                MSG_WriteEntityNumberDelta(&b, c.number, c.indexBits);
                const std::string where = std::to_string(c.number) + " after " + std::to_string(c.last) + ", lead " +
                                          std::to_string(lead) + ", capacity " + std::to_string(capacity);
                ASSERT_EQ(a.overflowed, b.overflowed) << where;
                ASSERT_EQ(a.cursize, b.cursize) << where;
                ASSERT_EQ(a.bit, b.bit) << where;
                ASSERT_EQ(a.lastEntityRef, b.lastEntityRef) << where;
                ASSERT_EQ(0, std::memcmp(expected.data(), actual.data(), a.cursize)) << where;
            }
        }
    }
}

TEST_F(DeltaWriterTest, CompiledRecordingsAndTheirReplaysMatchTheGeneralWalkAtEveryBitOffset)
{
    // Every table with a compiled writer (the entity tables and the
    // archived entities), rows stepped across their kinds' edges: the
    // general walk written straight into the message is the reference for
    // the compiled writer (both count widths), for the compiled recording
    // replayed after the number written on its own, and for the numbered
    // replay.  Each starts at every bit offset 0 to 63, with the bit byte in
    // use at the end of the message or before a raw byte, in a roomy
    // message and in ones that fill up during the record.
    std::vector<Table> tables;
    for (int i = 0; i < ENTITY_FIELD_LIST_COUNT; i++)
    {
        bool seen = false;
        for (int j = 0; j < i; j++)
            seen = seen || entityStateFieldLists[j].fields == entityStateFieldLists[i].fields;
        if (!seen)
            tables.push_back({"entity", &entityStateFieldLists[i], sizeof(EntityNetState), ENTITY_COUNT_BITS});
    }
    tables.push_back({"archived entity", &archivedEntityFieldList, sizeof(EntitySnapshotRecord), 7});
    enum Way
    {
        GENERAL,
        COMPILED_FIELDS,
        COMPILED_STRUCT,
        RECORDING,
        NUMBERED_RECORDING,
    };
    const char *wayNames[] = {"general walk", "compiled writer", "compiled writer (struct count)",
                              "recording after the number", "numbered recording"};
    std::vector<DeltaRecordedWrite> writes(DELTA_MAX_RECORD_WRITES);
    for (const Table &table : tables)
    {
        const DeltaFieldList &list = *table.list;
        const int structCountBits = MSG_SignificantBits(static_cast<uint32_t>(list.count));
        int number = -1;
        for (int round = 0; round < 10; round++)
        {
            Pair pair = RandomPair(table, 0.0, &number);
            for (int row = 0; row < list.count; row++)
            {
                if (rng_() % 3 == 0)
                    StoreWord(pair.to.data(), list.fields[row].offset,
                              SteppedWord(rng_, LoadWord(pair.from.data(), list.fields[row].offset)));
            }
            const bool leadingBit = round % 2;
            const int last = round % 3 == 0 ? number - 1 : number - 1 - static_cast<int>(rng_() % 30);
            for (int countBits : {table.countBits, structCountBits})
            {
                DeltaRecording rec;
                MSG_StartRecording(&rec, writes.data(), DELTA_MAX_RECORD_WRITES);
                const bool any = MSG_RecordDeltaFields(&rec, REFERENCE_TIME, pair.from.data(), pair.to.data(),
                                                       pair.force, list.fields, list.count, countBits);
                ASSERT_FALSE(rec.full);
                for (int offset = 0; offset < 64; offset++)
                {
                    for (bool rawAfter : {false, true})
                    {
                        // Roomy, then about the size of the record's end.
                        for (int room : {4096, 5, 17, 40})
                        {
                            const int lead = 1 + offset / 8 + (rawAfter ? 1 : 0);
                            const int capacity = room == 4096 ? room : lead + room;
                            std::vector<std::vector<uint8_t>> data;
                            std::vector<MsgBuffer> messages;
                            for (Way way : {GENERAL, COMPILED_FIELDS, COMPILED_STRUCT, RECORDING, NUMBERED_RECORDING})
                            {
                                if (way == COMPILED_STRUCT && countBits != structCountBits)
                                {
                                    messages.push_back(messages[0]);
                                    data.push_back(data[0]);
                                    continue;
                                }
                                data.emplace_back(capacity + 16, 0x5C);
                                MsgBuffer msg;
                                MSG_InitBuffer(&msg, data.back().data(), capacity);
                                for (int i = 0; i < offset; i += 16)
                                    MSG_PutBits(&msg, 0x6A5 + i, offset - i < 16 ? offset - i : 16);
                                if (rawAfter)
                                    MSG_WriteUInt8(&msg, 0xE7);
                                msg.lastEntityRef = last;
                                const void *from = pair.from.data();
                                const void *to = pair.to.data();
                                switch (way)
                                {
                                case GENERAL:
                                    MSG_WriteDeltaFieldsGeneral(&msg, REFERENCE_TIME, from, to, pair.force, list.fields,
                                                                list.count, countBits, ENTITY_INDEX_BITS, leadingBit);
                                    break;
                                case COMPILED_FIELDS:
                                    MSG_WriteDeltaFields(&msg, REFERENCE_TIME, from, to, pair.force, list.fields,
                                                         list.count, countBits, ENTITY_INDEX_BITS, leadingBit);
                                    break;
                                case COMPILED_STRUCT:
                                    MSG_WriteDeltaStruct(nullptr, &msg, REFERENCE_TIME, from, to, pair.force,
                                                         list.fields, list.count, ENTITY_INDEX_BITS, leadingBit);
                                    break;
                                case RECORDING:
                                    if (!any)
                                        break;
                                    if (leadingBit)
                                        MSG_WriteOneBit(&msg);
                                    MSG_WriteEntityNumberDelta(&msg, LoadWord(to, 0), ENTITY_INDEX_BITS);
                                    MSG_ReplayRecording(&msg, &rec);
                                    break;
                                case NUMBERED_RECORDING:
                                    if (any)
                                        MSG_ReplayNumberedRecording(&msg, leadingBit, LoadWord(to, 0),
                                                                    ENTITY_INDEX_BITS, &rec);
                                    break;
                                }
                                messages.push_back(msg);
                            }
                            const MsgBuffer &reference = messages[0];
                            for (size_t k = 1; k < messages.size(); k++)
                            {
                                SCOPED_TRACE(testing::Message()
                                             << table.name << " table of " << list.count << " rows, round " << round
                                             << ", count of " << countBits << " bits, offset " << offset
                                             << (rawAfter ? " before a raw byte" : "") << ", capacity " << capacity
                                             << ", " << wayNames[k]);
                                ASSERT_EQ(messages[k].overflowed, reference.overflowed);
                                ASSERT_EQ(messages[k].cursize, reference.cursize);
                                ASSERT_EQ(messages[k].bit, reference.bit);
                                ASSERT_EQ(messages[k].lastEntityRef, reference.lastEntityRef);
                                ASSERT_EQ(0, std::memcmp(data[k].data(), data[0].data(), reference.cursize));
                            }
                        }
                    }
                }
            }
        }
    }
}

// A record that holds its base's words, forced, is its number and the head
// of a record with no changed row: the shortcut must write what the table's
// writer writes, with and without the leading bit, for numbers coded in
// each form (the next one, a small and a large step, one below the last),
// after a lead of 0 to 7 bits, and into messages that run out of room.
TEST(UnchangedStructs, AnUnchangedRecordIsWhatTheWriterWritesForIt)
{
    struct
    {
        const DeltaFieldList *list;
        int indexBits;
        int size;
    } const tables[] = {
        {&clientStateFieldList, CLIENT_INDEX_BITS, static_cast<int>(sizeof(ClientNetInfo))},
        {&archivedEntityFieldList, ENTITY_INDEX_BITS, static_cast<int>(sizeof(EntitySnapshotRecord))},
    };
    struct
    {
        int last;
        int number;
    } const numbers[] = {{-1, 0}, {3, 4}, {3, 9}, {3, 60}, {10, 2}, {0, 0}};
    std::mt19937 random(83);
    DeltaWriteContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.archived = 1;
    for (const auto &table : tables)
    {
        std::vector<uint8_t> record(static_cast<size_t>(table.size));
        for (uint8_t &byte : record)
            byte = static_cast<uint8_t>(random());
        for (const auto &n : numbers)
        {
            const int32_t number = n.number;
            std::memcpy(record.data(), &number, sizeof(number));
            for (const bool leadingBit : {false, true})
            {
                for (int lead = 0; lead < 8; lead++)
                {
                    for (int capacity = 0; capacity <= 40; capacity += capacity < 24 ? 1 : 16)
                    {
                        SCOPED_TRACE(testing::Message()
                                     << "rows " << table.list->count << " from " << n.last << " to " << number
                                     << " leading " << leadingBit << " lead " << lead << " room " << capacity);
                        std::vector<uint8_t> expected(64, 0xA5);
                        std::vector<uint8_t> written(64, 0xA5);
                        MsgBuffer a;
                        MsgBuffer b;
                        MSG_InitBuffer(&a, expected.data(), capacity);
                        MSG_InitBuffer(&b, written.data(), capacity);
                        for (MsgBuffer *msg : {&a, &b})
                        {
                            MSG_PutBits(msg, 0x55, lead);
                            msg->lastEntityRef = n.last;
                        }
                        MSG_WriteDeltaStruct(&ctx, &a, 1000, record.data(), record.data(), true, table.list->fields,
                                             table.list->count, table.indexBits, leadingBit);
                        MSG_WriteUnchangedStruct(&b, number, table.list->count, table.indexBits, leadingBit);
                        EXPECT_EQ(b.overflowed, a.overflowed);
                        EXPECT_EQ(b.cursize, a.cursize);
                        EXPECT_EQ(b.bit, a.bit);
                        EXPECT_EQ(b.lastEntityRef, a.lastEntityRef);
                        EXPECT_EQ(written, expected);
                    }
                }
            }
        }
    }
}
