// The record coders: random records through every field table come back as
// they were written, and the rules of each coder (entity types and their
// lists, the player state's prediction shortcut, arrays, objectives and hud
// elements, client information) show in the bits they write.
#include "network/msg.h"
#include "network/net_fields.h"

#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Passed as the time to the writer and to the reader of each random message. RandomWord takes half
// of its time words from the 300 units that end here (249700 to 250000) and half from the whole
// 32-bit range, so times near the reference and times unrelated to it are both coded.
constexpr int REFERENCE_TIME = 250000;
// SetUp hands this centre to the codec, and RandomWord spreads its origin values around the same
// point. The two uses must agree, since the distance from the centre is what the generator varies
// to reach both origin forms.
const float testMapCenter[3] = {1200.0f, -3400.0f, 100.0f};

// Returns the float's bit pattern, not its rounded value: W(1.0f) is 0x3F800000, and W(-0.0f)
// differs from W(0.0f). The record tests compare whole structs byte by byte, so a sign of zero
// lost in coding counts as a failure.
int32_t W(float value)
{
    int32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// The offset is in bytes, as the field tables give it, and four bytes are written whatever type
// the member has. The caller must pass an offset with a whole word left in the record.
void StoreWord(void *record, int offset, int32_t word)
{
    std::memcpy(static_cast<uint8_t *>(record) + offset, &word, 4);
}

// A word that the field's kind carries without loss.
int32_t RandomWord(std::mt19937 &rng, int bits)
{
    // Both ends are included. The 64-bit type is needed for 32-bit fields, whose upper end of
    // 4294967295 does not fit an int32_t.
    auto range = [&rng](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(rng); };
    // Draws a point on the grid that the precision defines. For -6 to 6 by 10 there are 120 steps,
    // and step 45 gives -6 + 45 / 10 = -1.5. The order of the arithmetic matters: the same sum
    // done another way can round to a neighbouring float, and the byte comparison would then fail.
    auto ranged = [&](float minimum, float maximum, float precision) {
        int64_t steps = static_cast<int64_t>(precision * (maximum - minimum));
        return W(minimum + static_cast<float>(range(0, steps)) / precision);
    };
    // A positive kind is a plain unsigned width: 5 gives 0 to 31. At 32 the upper half of the
    // range wraps to negative numbers in the cast, so every bit pattern can occur.
    if (bits > 0)
        return static_cast<int32_t>(range(0, (int64_t{1} << bits) - 1));
    // These two kinds are signed widths, so -8 gives -128 to 127 and -16 gives -32768 to 32767.
    // They must be handled before the switch, which has no case for them and would report a
    // missing generator.
    if (bits == -8 || bits == -16)
        return static_cast<int32_t>(range(-(int64_t{1} << (-bits - 1)), (int64_t{1} << (-bits - 1)) - 1));
    switch (bits)
    {
    case DELTA_FLOAT:
    case DELTA_RAW_FLOAT:
    case DELTA_SMALL_INTEGRAL_FLOAT:
    case DELTA_HUD_COORD:
        // Four shapes of float get equal shares: the two zeros, whole numbers, numbers with a
        // quarter left over, and arbitrary bit patterns. The last may be a NaN, which does no harm
        // because words are stored and compared as bits and not as floats.
        switch (range(0, 3))
        {
        case 0:
            return range(0, 1) ? W(0.0f) : W(-0.0f);
        case 1:
            return W(static_cast<float>(range(-4096, 4095)));
        case 2:
            return W(static_cast<float>(range(-2048, 2047)) + 0.25f);
        default:
            return static_cast<int32_t>(rng());
        }
    case DELTA_ORIGIN_X:
    case DELTA_ORIGIN_Y:
    case DELTA_ORIGIN_Z: {
        int axis = bits == DELTA_ORIGIN_X ? 0 : bits == DELTA_ORIGIN_Y ? 1 : 2;
        int spread = axis == 2 ? 60000 : 30000;
        // Near moves take the short form, far ones the long form.
        return W(testMapCenter[axis] + static_cast<float>(range(-spread, spread)));
    }
    case DELTA_ANGLE16:
        // One step is 360 / 65536 of a degree, so 16384 steps are 90 degrees. The product fits a
        // float's 24-bit mantissa exactly, which lets the angle come back bit for bit.
        return W(static_cast<float>(range(-32768, 32767)) * (360.0f / 65536.0f));
    case DELTA_ANGLE16_OR_ZERO:
        // One draw in five is the plain zero word; the other four are ordinary 16-bit angles.
        return range(0, 4) ? W(static_cast<float>(range(-32768, 32767)) * (360.0f / 65536.0f)) : 0;
    case DELTA_FLAG_WORD:
        return static_cast<int32_t>(range(0, 0xFFFFFF));
    case DELTA_TIME:
        return range(0, 1) ? static_cast<int32_t>(REFERENCE_TIME - range(0, 300)) : static_cast<int32_t>(rng());
    case DELTA_GROUND_ENTITY:
        // A quarter of the draws is forced to 1022, which a uniform draw from 0 to 1023 would hit
        // only about once in a thousand.
        return static_cast<int32_t>(range(0, 3) ? range(0, 1023) : 1022);
    case DELTA_HUNDREDTHS:
        return static_cast<int32_t>(range(0, 127) * 100);
    case DELTA_EVENT:
    case DELTA_EVENT_PARM:
        return static_cast<int32_t>(range(0, 255));
    case DELTA_FONT_SCALE:
        // Gives 1.0 to 7.3 in tenths. RandomizePlayerState builds its font scales with the same
        // expression, so both land on the same floats.
        return W(static_cast<float>(range(0, 63)) / 10.0f + 1.0f);
    case DELTA_COLOR: {
        // Colour alpha is limited to the bytes that five bits can be widened to, with the top bits
        // repeated below: 31 becomes 255 and 16 becomes 132. A byte between two such values, for
        // example 100 between 99 and 107, is not drawn because it would not come back unchanged.
        int alpha5 = static_cast<int>(range(0, 31));
        uint8_t color[4] = {static_cast<uint8_t>(range(0, 255)), static_cast<uint8_t>(range(0, 255)),
                            static_cast<uint8_t>(range(0, 255)), static_cast<uint8_t>((alpha5 << 3) | (alpha5 >> 2))};
        int32_t word;
        std::memcpy(&word, color, 4);
        return word;
    }
    case DELTA_RANGED_0_1_BY_100:
        return ranged(0.0f, 1.0f, 100.0f);
    case DELTA_RANGED_0_1_BY_1000:
        return ranged(0.0f, 1.0f, 1000.0f);
    case DELTA_RANGED_M1_1_BY_100:
        return ranged(-1.0f, 1.0f, 100.0f);
    case DELTA_RANGED_M1_1_BY_10:
        return ranged(-1.0f, 1.0f, 10.0f);
    case DELTA_RANGED_M90_90_BY_10:
        return ranged(-90.0f, 90.0f, 10.0f);
    case DELTA_RANGED_M180_180_BY_10:
        return ranged(-180.0f, 180.0f, 10.0f);
    case DELTA_RANGED_M6_6_BY_10:
        return ranged(-6.0f, 6.0f, 10.0f);
    case DELTA_RANGED_M400_400_BY_10:
        return ranged(-400.0f, 400.0f, 10.0f);
    default:
        // A kind that a table uses but this switch lacks fails the test here instead of passing
        // quietly as zeros. ADD_FAILURE is used because the ASSERT macros return without a value
        // and cannot stand in a function that returns one.
        ADD_FAILURE() << "no generator for kind " << bits;
        return 0;
    }
}

// Gives each row (from the first one on) a new value with the chance given.
void RandomizeRows(std::mt19937 &rng, void *record, const DeltaFieldList &list, double chance, int firstRow = 0)
{
    // Each row is drawn on its own, and a chosen row may happen to receive the value it had. The
    // chance is therefore an upper bound on how many rows really differ, and a record may stay
    // unchanged.
    std::bernoulli_distribution change(chance);
    for (int i = firstRow; i < list.count; i++)
    {
        if (change(rng))
            StoreWord(record, list.fields[i].offset, RandomWord(rng, list.fields[i].bits));
    }
}

// One buffer serves both directions: a test writes through msg_, then takes as many independent
// readers of the same bytes as it needs. The codec's centre and client archiving switch live
// outside the fixture, so SetUp and TearDown set them around each test.
class FieldsRoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        MSG_SetDeltaCodecState(testMapCenter, 1);
        Reset();
    }
    void TearDown() override { MSG_SetDeltaCodecState(nullptr, 1); }

    // Starts a new message in the same memory. Entity numbers are coded relative to the one
    // before, so the reference has to be reset too, or the first number of the new message would
    // be counted from the last one of the old.
    void Reset()
    {
        std::memset(data_.get(), 0, DATA_SIZE);
        MSG_InitBuffer(&msg_, data_.get(), DATA_SIZE);
        MSG_ResetEntityRef(&msg_);
    }

    // Each call gives a fresh cursor over the bytes written so far, limited to msg_.cursize. The
    // bytes are shared and not copied, so Reset or further writing changes what an existing reader
    // sees. Its entity reference is reset as the writer's was, which keeps the two in step.
    MsgBuffer Reader()
    {
        MsgBuffer reader;
        std::memset(&reader, 0, sizeof(reader));
        MSG_InitForReading(&reader, data_.get(), msg_.cursize);
        MSG_StartReading(&reader);
        MSG_ResetEntityRef(&reader);
        return reader;
    }

    static constexpr int DATA_SIZE = 65536;
    std::unique_ptr<uint8_t[]> data_{new uint8_t[DATA_SIZE]};
    MsgBuffer msg_;
    // The fixed seed makes failures repeatable. GoogleTest builds a new fixture for each test, so
    // each starts the sequence from the beginning and does not depend on which tests ran before
    // it.
    std::mt19937 rng_{20240611u};
};

// A player state whose arrays hold values the coder carries without loss.
void RandomizePlayerState(std::mt19937 &rng, PlayerNetState *ps, double chance)
{
    auto range = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    std::bernoulli_distribution change(chance);
    RandomizeRows(rng, ps, playerStateFieldList, chance);
    if (change(rng))
    {
        // The ranges follow the widths on the wire: a signed short for the first three stats, six
        // bits for stats[3] and eight for stats[4]. Larger values would not survive the trip.
        ps->stats[range(0, 2)] = range(-32768, 32767);
        ps->stats[3] = range(0, 63);
        ps->stats[4] = range(0, 255);
    }
    for (int i = 0; i < MAX_WEAPONS; i++)
    {
        // Asking twice squares the chance, so 0.8 becomes 0.64 and 0.2 becomes 0.04. At the lower
        // setting most weapon slots keep their values.
        if (change(rng) && change(rng))
        {
            ps->ammo[i] = range(0, 1023);
            ps->ammoclip[i] = range(0, 127);
            ps->heatpercent[i] = static_cast<float>(range(0, 127));
            ps->overheat[i] = static_cast<uint8_t>(range(0, 1));
        }
    }
    for (ObjectiveState &objective : ps->objectives)
    {
        if (!change(rng))
            continue;
        // The state is set by hand because it is not a row of the objective table; it travels in
        // three bits ahead of the rows.
        objective.state = range(0, 7);
        RandomizeRows(rng, &objective, objectiveFieldList, 0.5);
    }
    for (hudelem *array : {ps->hudArchived, ps->hudCurrent})
    {
        if (!change(rng))
            continue;
        // Elements in use must form an unbroken run from index 0, because the coder stops at the
        // first one whose type is 0. The array is cleared first, and each used element then gets a
        // type from 1 to 15, overriding a 0 that the random rows may have given it.
        int inUse = range(0, MAX_HUDELEMS_PER_PLAYER);
        std::memset(array, 0, sizeof(hudelem) * MAX_HUDELEMS_PER_PLAYER);
        for (int i = 0; i < inUse; i++)
        {
            RandomizeRows(rng, &array[i], hudElemFieldList, 0.7);
            array[i].type = range(1, 15);
            // The font scale's coding starts at 1: an element's 0 (never set) is
            // kept only while its base is 0 as well.
            array[i].fontScale = static_cast<float>(range(0, 63)) / 10.0f + 1.0f;
        }
    }
    if (change(rng))
    {
        for (uint8_t &model : ps->weaponModels)
            model = static_cast<uint8_t>(range(0, 255));
    }
}
}  // namespace

TEST_F(FieldsRoundTripTest, RandomEntitiesOfEveryType)
{
    DeltaWriteContext ctx{};
    for (int round = 0; round < 40; round++)
    {
        Reset();
        std::vector<EntityNetState> bases, states;
        // Numbers rise by 1 to 20 from entity to entity, which exercises the relative coding of
        // entity numbers with gaps of different sizes.
        int number = 0;
        for (int eType = 0; eType <= ET_EVENTS + 8; eType++)
        {
            // The base holds values of the kinds the new type's list gives its
            // words, under a type of its own; the new state changes a part of
            // the rows of its list, and everything outside the list stays as
            // the base has it.
            const DeltaFieldList *list = MSG_GetEntityFieldList(eType);
            EntityNetState from{};
            // The base gets a type unrelated to the new one, so a coder that chose its list from
            // the base would be caught. Randomizing starts at row 1 below because row 0 is eType
            // and must keep the value set here.
            from.eType = std::uniform_int_distribution<int>(0, ET_EVENTS + 8)(rng_);
            RandomizeRows(rng_, &from, *list, 0.8, 1);
            EntityNetState to = from;
            to.eType = eType;
            // Odd rounds change about a tenth of the rows and even rounds up to six tenths, so
            // both long runs of unchanged rows and dense changes are covered.
            RandomizeRows(rng_, &to, *list, round % 2 ? 0.1 : 0.6, 1);
            number += std::uniform_int_distribution<int>(1, 20)(rng_);
            from.number = to.number = number;
            bases.push_back(from);
            states.push_back(to);
            MSG_WriteEntityDelta(&ctx, &msg_, REFERENCE_TIME, &from, &to, true);
        }
        ASSERT_FALSE(msg_.overflowed);

        MsgBuffer reader = Reader();
        for (size_t i = 0; i < states.size(); i++)
        {
            SCOPED_TRACE(states[i].eType);
            int read = MSG_ReadEntityNumber(&reader, ENTITY_INDEX_BITS);
            ASSERT_EQ(read, states[i].number);
            EntityNetState got;
            // The filler makes an unwritten word visible: whatever the reader neither decodes nor
            // copies from the base stays 0xCD and fails the comparison.
            std::memset(&got, 0xCD, sizeof(got));
            ASSERT_EQ(MSG_ReadDeltaEntity(&reader, REFERENCE_TIME, &bases[i], &got, read), 0);
            ASSERT_EQ(std::memcmp(&got, &states[i], sizeof(got)), 0) << "round " << round;
        }
        EXPECT_FALSE(reader.overflowed);
    }
}

TEST_F(FieldsRoundTripTest, RandomArchivedEntitiesAndClientStates)
{
    DeltaWriteContext ctx{};
    ctx.archived = 1;
    for (int round = 0; round < 40; round++)
    {
        Reset();
        EntitySnapshotRecord fromEntity{}, toEntity{};
        RandomizeRows(rng_, &fromEntity, archivedEntityFieldList, 0.7);
        toEntity = fromEntity;
        RandomizeRows(rng_, &toEntity, archivedEntityFieldList, 0.3);
        // The number is no row of the table. It is sent ahead of the record and given to the
        // reader as an argument, so it is set after the random rows and equal on both sides.
        fromEntity.es.number = toEntity.es.number = 1000;

        ClientNetInfo fromClient{}, toClient{};
        RandomizeRows(rng_, &fromClient, clientStateFieldList, 0.7);
        toClient = fromClient;
        RandomizeRows(rng_, &toClient, clientStateFieldList, 0.3);
        fromClient.clientIndex = toClient.clientIndex = 17;

        MSG_WriteDeltaArchivedEntity(&ctx, &msg_, REFERENCE_TIME, &fromEntity, &toEntity, true);
        MSG_WriteClientStateDelta(&ctx, &msg_, REFERENCE_TIME, &fromClient, &toClient, true);
        // From nothing: every field against zeros.
        MSG_WriteClientStateDelta(&ctx, &msg_, REFERENCE_TIME, nullptr, &toClient, true);
        ASSERT_FALSE(msg_.overflowed);

        MsgBuffer reader = Reader();
        EntitySnapshotRecord gotEntity;
        std::memset(&gotEntity, 0xCD, sizeof(gotEntity));
        int number = MSG_ReadEntityNumber(&reader, ENTITY_INDEX_BITS);
        ASSERT_EQ(MSG_ReadDeltaArchivedEntity(&reader, REFERENCE_TIME, &fromEntity, &gotEntity, number), 0);
        EXPECT_EQ(std::memcmp(&gotEntity, &toEntity, sizeof(gotEntity)), 0);

        // The bases come in the order of the two writes above, since the reader has to use the
        // base the writer used. With a null base the client is rebuilt from zeros and must end up
        // the same.
        for (const ClientNetInfo *base :
             {static_cast<const ClientNetInfo *>(&fromClient), static_cast<const ClientNetInfo *>(nullptr)})
        {
            ClientNetInfo gotClient;
            std::memset(&gotClient, 0xCD, sizeof(gotClient));
            // A 1 bit stands before each client number. The caller takes it, and then the number,
            // before MSG_ReadDeltaClientState is called.
            ASSERT_EQ(MSG_ReadSingleBit(&reader), 1);
            number = MSG_ReadEntityNumber(&reader, CLIENT_INDEX_BITS);
            ASSERT_EQ(number, 17);
            ASSERT_EQ(MSG_ReadDeltaClientState(&reader, REFERENCE_TIME, base, &gotClient, number), 0);
            EXPECT_EQ(std::memcmp(&gotClient, &toClient, sizeof(gotClient)), 0);
        }
        EXPECT_FALSE(reader.overflowed);
    }
}

TEST_F(FieldsRoundTripTest, RemovalsAndUnchangedRecords)
{
    DeltaWriteContext ctx{};
    EntityNetState entity{};
    entity.number = 33;
    entity.eType = ET_ITEM;
    ClientNetInfo client{};
    client.clientIndex = 4;

    // An unchanged entity that must still be listed costs its number and two bits.
    MSG_WriteEntityDelta(&ctx, &msg_, 0, &entity, &entity, false);
    // With the last argument false an unchanged entity writes nothing at all, not even its number.
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 0);
    MSG_WriteEntityDelta(&ctx, &msg_, 0, &entity, &entity, true);
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 12 + 2);
    MSG_WriteEntityDelta(&ctx, &msg_, 0, &entity, nullptr, false);
    // The same number again costs 6 bits instead of 12, because it is coded relative to the
    // previous one. A null new state then adds the single removal bit.
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 12 + 2 + 6 + 1);
    // Client numbers start from a fresh reference. The reader does the same reset at the same
    // point in the message; without it the client number would be decoded relative to entity 33.
    MSG_ResetEntityRef(&msg_);
    MSG_WriteClientStateDelta(&ctx, &msg_, 0, &client, nullptr, false);

    MsgBuffer reader = Reader();
    EntityNetState got{};
    EXPECT_EQ(MSG_ReadEntityNumber(&reader, ENTITY_INDEX_BITS), 33);
    EXPECT_EQ(MSG_ReadDeltaEntity(&reader, 0, &entity, &got, 33), 0);
    EXPECT_EQ(std::memcmp(&got, &entity, sizeof(got)), 0);
    EXPECT_EQ(MSG_ReadEntityNumber(&reader, ENTITY_INDEX_BITS), 33);
    // A return of 1 means the record was removed, and 0 that it was decoded.
    EXPECT_EQ(MSG_ReadDeltaEntity(&reader, 0, &entity, &got, 33), 1);
    MSG_ResetEntityRef(&reader);
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
    EXPECT_EQ(MSG_ReadEntityNumber(&reader, CLIENT_INDEX_BITS), 4);
    ClientNetInfo gotClient{};
    EXPECT_EQ(MSG_ReadDeltaClientState(&reader, 0, &client, &gotClient, 4), 1);
    EXPECT_FALSE(reader.overflowed);
}

TEST_F(FieldsRoundTripTest, EntityListsFollowTheNewType)
{
    DeltaWriteContext ctx{};
    // An item that becomes a missile is written with the missile list, and
    // the reader takes the list from the type it has just read.
    EntityNetState item{};
    item.number = 12;
    item.eType = ET_ITEM;
    EntityNetState missile = item;
    missile.eType = ET_MISSILE;
    missile.lerp.u.missile.launchTime = REFERENCE_TIME - 10;
    MSG_WriteEntityDelta(&ctx, &msg_, REFERENCE_TIME, &item, &missile, false);
    MsgBuffer reader = Reader();
    ASSERT_EQ(MSG_ReadEntityNumber(&reader, ENTITY_INDEX_BITS), 12);
    // The first bit after the number tells removal and the second tells change. Only a changed
    // entity goes on with a row count, which is the index of the last changed row plus one:
    // launchTime is row 14, so 15 is sent.
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
    const DeltaFieldList *missileList = MSG_GetEntityFieldList(ET_MISSILE);
    int launchRow = 0;
    while (std::strcmp(missileList->fields[launchRow].name, "lerp.u.missile.launchTime"))
        launchRow++;
    EXPECT_EQ(MSG_GetBits(&reader, ENTITY_COUNT_BITS), launchRow + 1);

    MsgBuffer decoder = Reader();
    EntityNetState got{};
    int number = MSG_ReadEntityNumber(&decoder, ENTITY_INDEX_BITS);
    EXPECT_EQ(MSG_ReadDeltaEntity(&decoder, REFERENCE_TIME, &item, &got, number), 0);
    EXPECT_EQ(std::memcmp(&got, &missile, sizeof(got)), 0);

    // A player entity codes its first two origin rows without a changed bit.
    Reset();
    EntityNetState player{};
    player.number = 2;
    player.eType = ET_PLAYER;
    EntityNetState moved = player;
    moved.lerp.u.player.movementDir = -5;  // row 3
    MSG_WriteEntityDelta(&ctx, &msg_, 0, &player, &moved, false);
    // number (1 + 1 + 4), 0, 1, count 4 in 7 bits, eType's 0 bit, two short-form
    // origins of 8 bits, movementDir: changed, non-zero, one raw byte.
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 6 + 2 + 7 + 1 + 8 + 8 + 10);

    // A helicopter sends its count in 7 bits; 60 is beyond its 59 rows.
    Reset();
    // The message is built by hand because the writer does not produce such a count. The limit
    // depends on the type, which arrives in row 0 after the count: 60 would be valid for the 70
    // rows of the general list, so the reader can reject it only once it knows the type.
    MSG_WriteEntityNumberDelta(&msg_, 40, ENTITY_INDEX_BITS);
    MSG_WriteZeroBit(&msg_);
    MSG_WriteOneBit(&msg_);
    MSG_PutBits(&msg_, 60, ENTITY_COUNT_BITS);
    MSG_WriteOneBit(&msg_);  // eType changed
    MSG_WriteOneBit(&msg_);  // non-zero
    MSG_WriteUInt8(&msg_, ET_HELICOPTER);
    MsgBuffer bad = Reader();
    number = MSG_ReadEntityNumber(&bad, ENTITY_INDEX_BITS);
    EntityNetState zero{}, helicopter{};
    MSG_ReadDeltaEntity(&bad, 0, &zero, &helicopter, number);
    EXPECT_TRUE(bad.overflowed);
}

TEST_F(FieldsRoundTripTest, RandomPlayerStatesThroughTheArchive)
{
    DeltaWriteContext ctx{};
    ctx.archived = 1;
    auto from = std::make_unique<PlayerNetState>();
    auto to = std::make_unique<PlayerNetState>();
    auto got = std::make_unique<PlayerNetState>();
    for (int round = 0; round < 30; round++)
    {
        Reset();
        std::memset(from.get(), 0, sizeof(PlayerNetState));
        RandomizePlayerState(rng_, from.get(), 0.8);
        *to = *from;
        // Every third round changes most of the state; the rounds between change about a fifth of
        // it.
        RandomizePlayerState(rng_, to.get(), round % 3 ? 0.2 : 0.9);
        MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
        ASSERT_FALSE(msg_.overflowed);

        MsgBuffer reader = Reader();
        std::memset(got.get(), 0xCD, sizeof(PlayerNetState));
        MSG_ReadDeltaPlayerState(&reader, REFERENCE_TIME, from.get(), got.get(), false);
        EXPECT_FALSE(reader.overflowed);
        ASSERT_EQ(std::memcmp(got.get(), to.get(), sizeof(PlayerNetState)), 0) << "round " << round;
    }
    // From nothing, into the base itself.
    Reset();
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, nullptr, to.get());
    MsgBuffer reader = Reader();
    MSG_ReadDeltaPlayerState(&reader, REFERENCE_TIME, nullptr, got.get(), false);
    EXPECT_EQ(std::memcmp(got.get(), to.get(), sizeof(PlayerNetState)), 0);
    Reset();
    *got = *from;
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    reader = Reader();
    // The same object is base and destination here, so the result must be right even though the
    // base is overwritten while it is being read. It starts as a copy of the state that the writer
    // used as base.
    MSG_ReadDeltaPlayerState(&reader, REFERENCE_TIME, got.get(), got.get(), false);
    EXPECT_EQ(std::memcmp(got.get(), to.get(), sizeof(PlayerNetState)), 0);
}

namespace
{
// Looks rows up by name so that the expected counts follow the table. An unknown name records a
// failure and yields row 0, and the calling test carries on.
int PlayerRow(const char *name)
{
    for (int i = 0; i < playerStateFieldList.count; i++)
    {
        if (!std::strcmp(playerStateFieldList.fields[i].name, name))
            return i;
    }
    ADD_FAILURE() << name;
    return 0;
}
}  // namespace

TEST_F(FieldsRoundTripTest, PredictionShortcut)
{
    auto from = std::make_unique<PlayerNetState>();
    auto to = std::make_unique<PlayerNetState>();
    auto got = std::make_unique<PlayerNetState>();
    std::memset(from.get(), 0, sizeof(PlayerNetState));
    from->origin[0] = 10.0f;
    from->commandTime = 400;
    *to = *from;
    to->origin[0] = 250.5f;  // where the client says it is
    to->velocity[1] = 3.0f;
    to->commandTime = 500;
    to->legsAnim = 7;  // row 13: the count covers the predicted rows 5 to 12

    DeltaWriteContext ctx{};
    // Both the predicted origin and the predicted command time equal those of the new state, so
    // the writer may leave the predicted rows to the client.
    ctx.predictedOrigin[0] = 250.5f;
    ctx.predictedCommandTime = 500;

    // Standing where it predicted itself: P = 0 and each predicted row is one 0 bit.
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    MsgBuffer reader = Reader();
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    ASSERT_EQ(MSG_GetBits(&reader, 8), PlayerRow("legsAnim") + 1);
    PlayerNetState *scratch = got.get();
    *scratch = *from;
    // The rows are walked in table order because they have no markers of their own. Each of the
    // others is decoded through MSG_ReadDeltaField just to move the cursor by the right number of
    // bits.
    for (int i = 0; i <= PlayerRow("legsAnim"); i++)
    {
        const DeltaFieldDef *field = &playerStateFieldList.fields[i];
        if (field->changeHint == DELTA_HINT_PREDICTED)
            EXPECT_EQ(MSG_ReadSingleBit(&reader), 0) << field->name;
        else
            MSG_ReadDeltaField(&reader, REFERENCE_TIME, from.get(), scratch, field, false);
    }
    EXPECT_EQ(scratch->commandTime, 500);
    EXPECT_EQ(scratch->legsAnim, 7);
    // The client keeps its own origin: the reader leaves the base.
    MsgBuffer decoder = Reader();
    MSG_ReadDeltaPlayerState(&decoder, REFERENCE_TIME, from.get(), got.get(), true);
    EXPECT_EQ(got->origin[0], 10.0f);
    EXPECT_EQ(got->velocity[1], 0.0f);
    EXPECT_EQ(got->legsAnim, 7);

    // Without client archiving P = 1 and every predicted row goes against 0,
    // changed or not: origin[0] costs its changed bit and its 32-bit pattern.
    Reset();
    const float center[3] = {0, 0, 0};
    MSG_SetDeltaCodecState(center, 0);
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    reader = Reader();
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
    ASSERT_EQ(MSG_GetBits(&reader, 8), PlayerRow("legsAnim") + 1);
    for (int i = 0; i < PlayerRow("origin[0]"); i++)
        MSG_ReadDeltaField(&reader, REFERENCE_TIME, from.get(), scratch, &playerStateFieldList.fields[i], false);
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
    EXPECT_EQ(MSG_ReadInt32(&reader), W(250.5f));
    decoder = Reader();
    MSG_ReadDeltaPlayerState(&decoder, REFERENCE_TIME, from.get(), got.get(), true);
    EXPECT_EQ(got->origin[0], 250.5f);
    EXPECT_EQ(got->velocity[1], 3.0f);
    EXPECT_FALSE(decoder.overflowed);

    // A player on a vehicle may be up to 10 units off and still predicted.
    Reset();
    MSG_SetDeltaCodecState(center, 1);
    // The prediction is 259.0 - 250.5 = 8.5 units off, inside the vehicle's limit of 10. With the
    // flag cleared below, the same distance is too much and P becomes 1.
    to->eFlags = 0x4000;
    ctx.predictedOrigin[0] = 259.0f;
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    reader = Reader();
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    to->eFlags = 0;
    Reset();
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    reader = Reader();
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
}

TEST_F(FieldsRoundTripTest, ViewAnglesGoOnlyWhenAsked)
{
    auto from = std::make_unique<PlayerNetState>();
    auto to = std::make_unique<PlayerNetState>();
    auto got = std::make_unique<PlayerNetState>();
    std::memset(from.get(), 0, sizeof(PlayerNetState));
    *to = *from;
    to->viewangles[1] = 45.0f;
    DeltaWriteContext ctx{};

    // A view-angle change alone is not sent and does not extend the count.
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    MsgBuffer reader = Reader();
    MSG_ReadSingleBit(&reader);
    EXPECT_EQ(MSG_GetBits(&reader, 8), 0);

    struct
    {
        const char *what;
        int otherFlags;
        int eFlags;
        int pmType;
        int archived;
    } const sendCases[] = {
        {"otherFlags 0x2", 0x2, 0, 0, 0},
        {"eFlags 0x2 toggled", 0, 0x2, 0, 0},
        {"pm_type 5", 0, 0, 5, 0},
        {"archived", 0, 0, 0, 1},
    };
    for (const auto &c : sendCases)
    {
        SCOPED_TRACE(c.what);
        Reset();
        // All four conditions are assigned in each pass, so the one that was on in the previous
        // case is switched off again and each case proves its own condition.
        to->otherFlags = c.otherFlags;
        to->eFlags = c.eFlags;
        to->pm_type = c.pmType;
        ctx.archived = c.archived;
        MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
        MsgBuffer decoder = Reader();
        MSG_ReadDeltaPlayerState(&decoder, REFERENCE_TIME, from.get(), got.get(), !c.archived);
        EXPECT_EQ(got->viewangles[1], 45.0f);
    }
}

TEST_F(FieldsRoundTripTest, PlayerStateArrays)
{
    auto from = std::make_unique<PlayerNetState>();
    auto to = std::make_unique<PlayerNetState>();
    auto got = std::make_unique<PlayerNetState>();
    std::memset(from.get(), 0, sizeof(PlayerNetState));
    *to = *from;
    DeltaWriteContext ctx{};
    ctx.archived = 1;
    // viewangles count as changed in the archive: keep them out of the way
    // by reading the rows back generically.
    to->stats[0] = -2;
    to->stats[3] = 63;
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    MsgBuffer reader = Reader();
    MSG_ReadSingleBit(&reader);
    int count = MSG_GetBits(&reader, 8);
    for (int i = 0; i < count; i++)
        MSG_ReadDeltaField(&reader, REFERENCE_TIME, from.get(), got.get(), &playerStateFieldList.fields[i], false);
    // Two changed stats, 0 and 3: bit 1, mask 01001, a raw short, 6 bits; then
    // the empty array groups, objectives, hud elements and models.
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
    // Bit i of the mask stands for stats[i], so stats 0 and 3 give 1 + 8 = 9.
    EXPECT_EQ(MSG_GetBits(&reader, 5), 9);
    EXPECT_EQ(MSG_ReadInt16(&reader), -2);
    EXPECT_EQ(MSG_GetBits(&reader, 6), 63);
    // Seven groups are left: four weapon arrays, the objectives, the hud elements and the weapon
    // models. Each spends one 0 bit when nothing in it changed.
    for (int group = 0; group < 7; group++)
        EXPECT_EQ(MSG_ReadSingleBit(&reader), 0) << group;
    EXPECT_FALSE(reader.overflowed);

    // Ammunition above what the field holds is sent as its maximum.
    Reset();
    to->ammo[9] = 2000;
    to->ammoclip[200] = 500;
    to->heatpercent[3] = 55.75f;
    to->overheat[255] = 1;
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    MsgBuffer decoder = Reader();
    MSG_ReadDeltaPlayerState(&decoder, REFERENCE_TIME, from.get(), got.get(), false);
    EXPECT_EQ(got->ammo[9], 1023);
    EXPECT_EQ(got->ammoclip[200], 127);
    // Heat is sent as a whole number, so the fraction of 55.75 is dropped and not rounded up.
    EXPECT_EQ(got->heatpercent[3], 55.0f);
    EXPECT_EQ(got->overheat[255], 1);
    EXPECT_EQ(got->stats[0], -2);

    // Objectives where only the state changed: bit 1, then 3 bits and a 0 bit each.
    Reset();
    *to = *from;
    to->objectives[4].state = 4;
    to->objectives[9].state = 1;
    ctx.archived = 0;  // standing where it predicted itself: no row to send
    MSG_WritePlayerStateDelta(&ctx, &msg_, REFERENCE_TIME, from.get(), to.get());
    reader = Reader();
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    EXPECT_EQ(MSG_GetBits(&reader, 8), 0);
    for (int group = 0; group < 5; group++)
        EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 1);
    for (int i = 0; i < MAX_OBJECTIVES; i++)
    {
        // Once one objective differs, the states of all of them are sent, not only of the two that
        // changed. The 0 bit after each state says that none of its rows follow.
        EXPECT_EQ(MSG_GetBits(&reader, 3), to->objectives[i].state);
        EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    }
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    EXPECT_EQ(MSG_GetUsedBitCount(&msg_), 1 + 8 + 5 + 1 + MAX_OBJECTIVES * 4 + 2);
}

TEST_F(FieldsRoundTripTest, HudElementArrays)
{
    DeltaWriteContext ctx{};
    hudelem from[MAX_HUDELEMS_PER_PLAYER] = {};
    hudelem to[MAX_HUDELEMS_PER_PLAYER] = {};
    for (int i = 0; i < 6; i++)
    {
        from[i].type = 1;
        from[i].x = static_cast<float>(i);
        to[i] = from[i];
    }
    to[0].color.a = 0;   // row 0 unchanged, nothing else either
    to[1].value = 7.0f;  // row 17
    to[2].type = 0;      // the third element is empty: only two are sent
    to[3].value = 3.0f;

    MSG_WriteDeltaHudElems(&ctx, &msg_, REFERENCE_TIME, from, to, MAX_HUDELEMS_PER_PLAYER);
    MsgBuffer reader = Reader();
    // The count stops at the first empty element of the new array, so the change to to[3].value is
    // not sent although that element is in use.
    EXPECT_EQ(MSG_GetBits(&reader, 5), 2);
    // An element in which nothing changed still sends last = 0 and its colour's 0 bit.
    EXPECT_EQ(MSG_GetBits(&reader, 6), 0);
    EXPECT_EQ(MSG_ReadSingleBit(&reader), 0);
    // Hud elements send the index of the last changed row, not a count as entities do: value is
    // row 17 and 17 is sent. An index of 0 therefore cannot tell an unchanged element from one
    // whose colour changed, which is why row 0 still follows with its own changed bit.
    EXPECT_EQ(MSG_GetBits(&reader, 6), 17);

    MsgBuffer decoder = Reader();
    hudelem got[MAX_HUDELEMS_PER_PLAYER];
    std::memcpy(got, from, sizeof(got));
    MSG_ReadDeltaHudElems(&decoder, REFERENCE_TIME, from, got, MAX_HUDELEMS_PER_PLAYER);
    EXPECT_FALSE(decoder.overflowed);
    EXPECT_EQ(std::memcmp(&got[0], &to[0], sizeof(hudelem) * 2), 0);
    // From the first element not sent up to the first empty one, all are cleared.
    for (int i = 2; i < MAX_HUDELEMS_PER_PLAYER; i++)
        EXPECT_EQ(got[i].type, 0) << i;

    // A last index beyond the 40 rows is a bad message.
    Reset();
    MSG_PutBits(&msg_, 1, 5);
    MSG_PutBits(&msg_, 40, 6);
    MsgBuffer bad = Reader();
    MSG_ReadDeltaHudElems(&bad, REFERENCE_TIME, from, got, MAX_HUDELEMS_PER_PLAYER);
    EXPECT_TRUE(bad.overflowed);
}
