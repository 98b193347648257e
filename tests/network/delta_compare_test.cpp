// The record compares of the compiled delta writers (entity records of 71
// words, archived ones of 80) in their two forms, SSE2 and 256-bit: both find
// exactly the words that differ, at every alignment the records take, and
// the writers built on them write the same bits.
#include "network/msg.h"
#include "network/msg_delta_local.h"
#include "network/net_fields.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int WORDS = ENTITY_WORDS;
constexpr int MOST_WORDS = ARCHIVED_WORDS;

enum CompareForm
{
    FORM_SSE2,
    FORM_WIDE,
};

struct CompareCase
{
    CompareForm form;
    int words;
};

void PrintTo(const CompareCase &c, std::ostream *out)
{
    *out << (c.form == FORM_WIDE ? "wide" : "SSE2") << " form, " << c.words << " words";
}

// Sets the compare's form for one test and puts the system's choice back.
class FormChoice
{
public:
    explicit FormChoice(bool wide) : saved(msgDeltaWide) { msgDeltaWide = wide; }
    ~FormChoice() { msgDeltaWide = saved; }
    FormChoice(const FormChoice &) = delete;
    FormChoice &operator=(const FormChoice &) = delete;

private:
    bool saved;
};

uint32_t Word(const uint8_t *record, int word)
{
    uint32_t value;
    std::memcpy(&value, record + word * 4, 4);
    return value;
}

void SetWord(uint8_t *record, int word, uint32_t value) { std::memcpy(record + word * 4, &value, 4); }

// Two records placed at byte offsets of their own within one buffer, the way
// arrays of 284-byte records fall on every 4-byte offset of a line.
struct PlacedPair
{
    std::vector<uint8_t> storage = std::vector<uint8_t>(2 * 64 + 2 * MOST_WORDS * 4 + 64);
    uint8_t *a;
    uint8_t *b;

    PlacedPair(int offsetA, int offsetB)
    {
        // 64-byte aligned bases, then the offsets.
        uint8_t *base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
        a = base + offsetA;
        b = base + 64 * ((MOST_WORDS * 4 + 63) / 64 + 1) + offsetB;
    }
};

class RecordCompareTest : public testing::TestWithParam<CompareCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().form == FORM_WIDE && !Sys_HasAvx2())
            GTEST_SKIP() << "the processor runs no 256-bit integer vector code";
    }

    int Words() const { return GetParam().words; }

    bool Compare(const uint8_t *a, const uint8_t *b, uint32_t differ[3]) const
    {
        const bool wide = GetParam().form == FORM_WIDE;
        if (GetParam().words == ENTITY_WORDS)
            return wide ? MSG_CompiledDifferingWordsWide(a, b, differ) : MSG_CompiledDifferingWordsNarrow(a, b, differ);
        FormChoice choice(wide);
        return MSG_CompiledDifferingWordsOf<ARCHIVED_WORDS>(a, b, differ);
    }

    // Checks the compare of a and b against the words that differ, one by one.
    void ExpectDiffer(const uint8_t *a, const uint8_t *b, const char *what) const
    {
        uint32_t expected[3] = {0, 0, 0};
        for (int word = 0; word < Words(); word++)
        {
            if (Word(a, word) != Word(b, word))
                expected[word >> 5] |= 1u << (word & 31);
        }
        uint32_t differ[3] = {0xDEADBEEFu, 0xDEADBEEFu, 0xDEADBEEFu};
        const bool any = Compare(a, b, differ);
        SCOPED_TRACE(what);
        ASSERT_EQ(differ[0], expected[0]);
        ASSERT_EQ(differ[1], expected[1]);
        ASSERT_EQ(differ[2], expected[2]);
        ASSERT_EQ(any, (expected[0] | expected[1] | expected[2]) != 0);
    }
};

// The offsets of the two records within their lines: every 4-byte step of a
// 32-byte stretch for one, a few for the other.
const int offsetsA[] = {0, 4, 8, 12, 16, 20, 24, 28, 60};
const int offsetsB[] = {0, 4, 12, 28, 36};

TEST_P(RecordCompareTest, FindsEachWordAndEachPairOfWordsThatDiffer)
{
    std::mt19937 rng(83);
    for (int offsetA : offsetsA)
    {
        for (int offsetB : offsetsB)
        {
            SCOPED_TRACE(testing::Message() << "offsets " << offsetA << " and " << offsetB);
            PlacedPair pair(offsetA, offsetB);
            for (int word = 0; word < Words(); word++)
            {
                const uint32_t value = rng();
                SetWord(pair.a, word, value);
                SetWord(pair.b, word, value);
            }
            ExpectDiffer(pair.a, pair.b, "the same records");
            // A difference in any one bit of a word makes it differ: the
            // lowest, the highest, one of each byte in turn.
            for (int word = 0; word < Words(); word++)
            {
                const uint32_t bit = word % 3 == 0 ? 1u : word % 3 == 1 ? 0x80000000u : 1u << (8 * (word % 4) + 3);
                SetWord(pair.b, word, Word(pair.a, word) ^ bit);
                ExpectDiffer(pair.a, pair.b, "one word");
                SetWord(pair.b, word, Word(pair.a, word));
            }
            for (int first = 0; first < Words(); first++)
            {
                for (int second = first + 1; second < Words(); second++)
                {
                    SetWord(pair.b, first, ~Word(pair.a, first));
                    SetWord(pair.b, second, Word(pair.a, second) + 1);
                    ExpectDiffer(pair.a, pair.b, "two words");
                    SetWord(pair.b, first, Word(pair.a, first));
                    SetWord(pair.b, second, Word(pair.a, second));
                }
            }
        }
    }
}

TEST_P(RecordCompareTest, FindsTheWordsOfRandomRecords)
{
    std::mt19937 rng(284);
    for (int round = 0; round < 2000; round++)
    {
        PlacedPair pair(offsetsA[round % std::size(offsetsA)], offsetsB[round % std::size(offsetsB)]);
        // From none to every word differing, in bits of any place.
        const uint32_t chance = rng() % 101;
        for (int word = 0; word < Words(); word++)
        {
            const uint32_t value = rng();
            SetWord(pair.a, word, value);
            SetWord(pair.b, word, rng() % 100 < chance ? value ^ (1u << (rng() % 32)) : value);
        }
        ExpectDiffer(pair.a, pair.b, "random records");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RecordCompareTest,
                         testing::Values(CompareCase{FORM_SSE2, ENTITY_WORDS}, CompareCase{FORM_WIDE, ENTITY_WORDS},
                                         CompareCase{FORM_SSE2, ARCHIVED_WORDS},
                                         CompareCase{FORM_WIDE, ARCHIVED_WORDS}),
                         [](const testing::TestParamInfo<CompareCase> &info) {
                             return std::string(info.param.form == FORM_WIDE ? "Wide" : "Sse2") + "Of" +
                                    std::to_string(info.param.words);
                         });

// The rows of the player state whose words differ, by the plan's compare in
// both forms: each word alone, words close together across the compare's
// groups of sixteen, and random changes.
TEST(RecordCompareFormsTest, PlayerStatePlansFindTheSameRowsInBothForms)
{
    if (!Sys_HasAvx2())
        GTEST_SKIP() << "the processor runs no 256-bit integer vector code";
    const DeltaFieldList &list = playerStateFieldList;
    constexpr int STATE_WORDS = sizeof(PlayerNetState) / 4;
    std::mt19937 rng(11);
    std::vector<uint32_t> from(STATE_WORDS);
    for (uint32_t &word : from)
        word = rng();
    auto expectRows = [&list, &from](const std::vector<uint32_t> &to, const char *what) {
        uint32_t expected[DELTA_MAX_ROWS / 32] = {};
        for (int i = 0; i < list.count; i++)
        {
            const int word = list.fields[i].offset / 4;
            if (from[word] != to[word])
                expected[i >> 5] |= 1u << (i & 31);
        }
        for (int wide = 0; wide < 2; wide++)
        {
            FormChoice choice(wide != 0);
            uint32_t differing[DELTA_MAX_ROWS / 32];
            SCOPED_TRACE(testing::Message() << what << (wide ? ", wide form" : ", SSE2 form"));
            ASSERT_TRUE(MSG_DifferingRows(from.data(), to.data(), list.fields, list.count, differing));
            for (int w = 0; w < DELTA_MAX_ROWS / 32; w++)
                ASSERT_EQ(differing[w], expected[w]) << "row word " << w;
        }
    };
    std::vector<uint32_t> to = from;
    for (int word = 0; word < STATE_WORDS; word++)
    {
        to[word] ^= 1u << (word % 32);
        expectRows(to, "one word");
        for (int other = word + 1; other < STATE_WORDS && other <= word + 17; other++)
        {
            to[other] = ~to[other];
            expectRows(to, "two words");
            to[other] = from[other];
        }
        to[word] = from[word];
    }
    for (int round = 0; round < 200; round++)
    {
        const uint32_t chance = rng() % 101;
        for (int word = 0; word < STATE_WORDS; word++)
            to[word] = rng() % 100 < chance ? from[word] + 1 + rng() % 7 : from[word];
        expectRows(to, "random words");
    }
}

// Pairs of records, mostly zero words, the later one of each differing in
// a few words (more for some records than for others); each pair keeps its
// index as its number.
template <class Record>
void FillRecordPairs(std::mt19937 &rng, std::vector<Record> *from, std::vector<Record> *to)
{
    constexpr int RECORD_WORDS = static_cast<int>(sizeof(Record) / 4);
    for (size_t e = 0; e < from->size(); e++)
    {
        uint8_t *f = reinterpret_cast<uint8_t *>(&(*from)[e]);
        uint8_t *t = reinterpret_cast<uint8_t *>(&(*to)[e]);
        for (int word = 0; word < RECORD_WORDS; word++)
        {
            const uint32_t value = rng() % 4 ? 0u : rng();
            SetWord(f, word, value);
            SetWord(t, word, rng() % (e % 8 + 2) ? value : rng());
        }
        SetWord(f, 0, static_cast<uint32_t>(e));
        SetWord(t, 0, static_cast<uint32_t>(e));
    }
}

// The messages one writing made in the SSE2 form (0) and the wide one (1),
// and their bit counts.
struct WrittenInForms
{
    std::vector<uint8_t> data[2];
    int used[2] = {0, 0};
    bool overflowed[2] = {false, false};
};

// Runs write (message, form) once in each form, each into a message of its
// own.
template <class Write>
WrittenInForms WriteInBothForms(const Write &write)
{
    WrittenInForms written;
    for (int wide = 0; wide < 2; wide++)
    {
        FormChoice choice(wide != 0);
        written.data[wide].assign(1 << 16, 0);
        MsgBuffer msg;
        MSG_InitBuffer(&msg, written.data[wide].data(), static_cast<int>(written.data[wide].size()));
        MSG_ResetEntityRef(&msg);
        write(&msg, wide);
        written.overflowed[wide] = msg.overflowed;
        written.used[wide] = MSG_GetUsedBitCount(&msg);
    }
    return written;
}

void ExpectTheSameWrites(const WrittenInForms &written)
{
    ASSERT_FALSE(written.overflowed[0]);
    ASSERT_FALSE(written.overflowed[1]);
    ASSERT_EQ(written.used[0], written.used[1]);
    ASSERT_EQ(written.data[0], written.data[1]);
}

// Entity and archived entity deltas that change now and then, written in
// both forms: the same bits, and the same rows found by the plans.
TEST(RecordCompareFormsTest, WritersWriteTheSameBitsInBothForms)
{
    if (!Sys_HasAvx2())
        GTEST_SKIP() << "the processor runs no 256-bit integer vector code";
    MSG_InitHuffman();
    const float center[3] = {0, 0, 0};
    MSG_SetDeltaCodecState(center, 0);
    constexpr int ENTITIES = 64;
    std::mt19937 rng(7);
    std::vector<EntityNetState> from(ENTITIES);
    std::vector<EntityNetState> to(ENTITIES);
    FillRecordPairs(rng, &from, &to);
    for (int list = 0; list < ENTITY_FIELD_LIST_COUNT; list++)
    {
        const DeltaFieldList &fields = entityStateFieldLists[list];
        std::vector<uint32_t> rows[2];
        const WrittenInForms written = WriteInBothForms([&](MsgBuffer *msg, int wide) {
            for (int e = 0; e < ENTITIES; e++)
            {
                MSG_WriteDeltaStruct(nullptr, msg, 1000, &from[e], &to[e], e % 5 == 0, fields.fields, fields.count,
                                     ENTITY_INDEX_BITS, true);
                uint32_t differing[DELTA_MAX_ROWS / 32];
                if (MSG_DifferingRows(&from[e], &to[e], fields.fields, fields.count, differing))
                    rows[wide].insert(rows[wide].end(), std::begin(differing), std::end(differing));
            }
        });
        SCOPED_TRACE(testing::Message() << "entity field list " << list);
        ExpectTheSameWrites(written);
        ASSERT_EQ(rows[0], rows[1]);
    }
    // The archived entities: the entity's words and the archive's own.
    std::vector<EntitySnapshotRecord> archivedFrom(ENTITIES);
    std::vector<EntitySnapshotRecord> archivedTo(ENTITIES);
    FillRecordPairs(rng, &archivedFrom, &archivedTo);
    const WrittenInForms written = WriteInBothForms([&](MsgBuffer *msg, int) {
        for (int e = 0; e < ENTITIES; e++)
            MSG_WriteDeltaArchivedEntity(nullptr, msg, 1000, &archivedFrom[e], &archivedTo[e], e % 5 == 0);
    });
    SCOPED_TRACE("archived entities");
    ExpectTheSameWrites(written);
}
}  // namespace
