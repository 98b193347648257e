// User commands on the wire: the base taken from the player's state, the
// keyed delta of each command against the one before it, and what a reader
// makes of it.
#include "network/msg.h"
#include "network/net_records.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/com_print.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct Coded
{
    uint8_t bytes[512];
    MsgBuffer msg;
};

void WriteOne(Coded *coded, int32_t key, const InputCommand &from, const InputCommand &to)
{
    std::memset(coded->bytes, 0, sizeof(coded->bytes));
    MSG_InitBuffer(&coded->msg, coded->bytes, sizeof(coded->bytes));
    MSG_WriteUsercmdDelta(&coded->msg, key, &from, &to);
}

InputCommand ReadOne(Coded *coded, int32_t key, const InputCommand &from, int length = -1)
{
    MsgBuffer reader;
    MSG_InitForReading(&reader, coded->bytes, length < 0 ? coded->msg.cursize : length);
    MSG_StartReading(&reader);
    InputCommand to;
    MSG_ReadUsercmdDelta(&reader, key, &from, &to);
    return to;
}

InputCommand Command(int serverTime)
{
    InputCommand cmd;
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.serverTime = serverTime;
    return cmd;
}

bool SameCommand(const InputCommand &a, const InputCommand &b) { return !std::memcmp(&a, &b, sizeof(a)); }
}  // namespace

TEST(UsercmdBase, TakesWeaponsAnglesAndButtonsFromThePlayerState)
{
    static PlayerNetState ps;
    std::memset(&ps, 0, sizeof(ps));
    ps.weapon = 7;
    ps.offHandIndex = 3;
    ps.viewangles[0] = 10.0f;
    ps.delta_angles[0] = 5.0f;
    ps.viewangles[1] = -90.0f;
    ps.viewangles[2] = 45.0f;  // roll is never taken
    InputCommand cmd;
    MSG_UsercmdBaseFromPlayerState(&ps, &cmd);
    EXPECT_EQ(cmd.weapon, 7);
    EXPECT_EQ(cmd.offHandIndex, 3);
    EXPECT_EQ(cmd.angles[0], static_cast<int>(5.0f * 182.04445f));
    EXPECT_EQ(cmd.angles[1], static_cast<int>(-90.0f * 182.04445f) & 0xFFFF);
    EXPECT_EQ(cmd.angles[2], 0);
    EXPECT_EQ(cmd.buttons, 0);  // otherFlags lacks 0x4: no buttons

    struct
    {
        int eFlags;
        float leanf;
        float posFrac;
        int pmFlags;
        int buttons;
    } const cases[] = {
        {0x8, 0.0f, 0.0f, 0, 0x100},
        {0x4, 0.0f, 0.0f, 0, 0x200},
        {0xC, 0.5f, 0.0f, 0, 0x100 | 0x80},
        {0, -0.5f, 1.0f, 0, 0x40 | 0x800},
        {0, 0.0f, 0.0f, static_cast<int>(0x80000000u), 0x2},
    };
    for (const auto &c : cases)
    {
        ps.otherFlags = 0x4;
        ps.eFlags = c.eFlags;
        ps.leanf = c.leanf;
        ps.fWeaponPosFrac = c.posFrac;
        ps.pm_flags = c.pmFlags;
        MSG_UsercmdBaseFromPlayerState(&ps, &cmd);
        EXPECT_EQ(cmd.buttons, c.buttons) << c.eFlags << " " << c.leanf;
    }
}

TEST(UsercmdDelta, ATimeStepAloneCostsTenBits)
{
    Coded coded;
    const InputCommand from = Command(1000);
    InputCommand to = from;
    to.serverTime += 8;
    WriteOne(&coded, 0x5A5A1234, from, to);
    EXPECT_EQ(MSG_GetUsedBitCount(&coded.msg), 1 + 8 + 1);
    EXPECT_TRUE(SameCommand(ReadOne(&coded, 0x5A5A1234, from), to));
}

TEST(UsercmdDelta, TimesOutsideOneByteGoAsAWholeInt)
{
    for (int step : {-1, 256, 100000})
    {
        Coded coded;
        const InputCommand from = Command(5000);
        const InputCommand to = Command(5000 + step);
        WriteOne(&coded, 0, from, to);
        EXPECT_EQ(MSG_GetUsedBitCount(&coded.msg), 1 + 32 + 1) << step;
        EXPECT_EQ(ReadOne(&coded, 0, from).serverTime, 5000 + step);
    }
}

// A peer picks the base time: a one-byte step from the top of the range wraps
// round as the writer's unsigned step does, and nothing overflows.
TEST(UsercmdDelta, AOneByteStepFromTheTopOfTheRangeWraps)
{
    Coded coded;
    const InputCommand from = Command(INT32_MAX);
    const InputCommand to = Command(INT32_MIN + 113);
    WriteOne(&coded, 0, from, to);
    EXPECT_EQ(MSG_GetUsedBitCount(&coded.msg), 1 + 8 + 1);
    EXPECT_EQ(ReadOne(&coded, 0, from).serverTime, INT32_MIN + 113);
}

TEST(UsercmdDelta, SmallAndBigChangesRoundTripUnderAKey)
{
    InputCommand from = Command(2000);
    from.weapon = 4;
    from.angles[0] = 100;
    struct Change
    {
        const char *name;
        void (*apply)(InputCommand *);
    } const changes[] = {
        {"yaw", [](InputCommand *c) { c->angles[1] = 0xFFFF; }},
        {"fire", [](InputCommand *c) { c->buttons |= 1; }},
        {"moves",
         [](InputCommand *c) {
             c->forwardMove = -127;
             c->rightMove = 64;
         }},
        {"weapon", [](InputCommand *c) { c->weapon = 9; }},
        {"offhand and roll",
         [](InputCommand *c) {
             c->offHandIndex = 2;
             c->angles[2] = 1234;
         }},
        {"buttons", [](InputCommand *c) { c->buttons = 0x0FFFFFFF; }},
        {"location",
         [](InputCommand *c) {
             c->buttons = 0x10000;
             c->selectedLocation[0] = -5;
             c->selectedLocation[1] = 77;
         }},
        {"melee charge",
         [](InputCommand *c) {
             c->buttons = 0x4;
             c->meleeChargeYaw = 90.0f;
             c->meleeChargeDist = 200;
         }},
    };
    for (int32_t key : {0, 0x13572468, -1})
    {
        for (const Change &change : changes)
        {
            InputCommand to = from;
            to.serverTime += 50;
            change.apply(&to);
            Coded coded;
            WriteOne(&coded, key, from, to);
            const InputCommand read = ReadOne(&coded, key, from);
            EXPECT_TRUE(SameCommand(read, to)) << change.name << " key " << key;
        }
    }
}

TEST(UsercmdDelta, AnotherKeyReadsOtherValues)
{
    const InputCommand from = Command(100);
    InputCommand to = from;
    to.serverTime = 150;
    to.angles[0] = 4000;
    to.forwardMove = 100;
    to.weapon = 3;
    Coded coded;
    WriteOne(&coded, 0x11111111, from, to);
    EXPECT_TRUE(SameCommand(ReadOne(&coded, 0x11111111, from), to));
    EXPECT_FALSE(SameCommand(ReadOne(&coded, 0x22222222, from), to));
}

TEST(UsercmdDelta, ASelectedLocationAloneIsNotSent)
{
    const InputCommand from = Command(100);
    InputCommand to = from;
    to.serverTime = 110;
    to.selectedLocation[0] = 9;
    Coded coded;
    WriteOne(&coded, 0, from, to);
    EXPECT_EQ(MSG_GetUsedBitCount(&coded.msg), 1 + 8 + 1);
    EXPECT_EQ(ReadOne(&coded, 0, from).selectedLocation[0], 0);
}

TEST(UsercmdDelta, MeleeChargeYawReadsBackAsASignedAngle)
{
    InputCommand from = Command(100);
    from.buttons = 0x4;
    from.meleeChargeYaw = 270.0f;
    // Unchanged: the base's units taken as 0 to 65535.
    InputCommand to = from;
    to.serverTime = 120;
    to.weapon = 1;  // a big change carries the melee fields
    Coded coded;
    WriteOne(&coded, 0, from, to);
    EXPECT_FLOAT_EQ(ReadOne(&coded, 0, from).meleeChargeYaw, 270.0f);

    // Sent as changed: units 49152 come back as a signed 16-bit value.
    InputCommand zero = from;
    zero.meleeChargeYaw = 0.0f;
    WriteOne(&coded, 0, zero, to);
    EXPECT_FLOAT_EQ(ReadOne(&coded, 0, zero).meleeChargeYaw, -90.0f);

    // -90 degrees is the base's 270 in 16-bit units (49152): the yaw goes as
    // unchanged (one bit), so the reader keeps 270.
    InputCommand same = from;
    same.serverTime = 120;
    same.meleeChargeYaw = -90.0f;
    WriteOne(&coded, 0, from, same);
    // time 1+8, two change bits, the small fields (5), roll, buttons, weapon
    // and off-hand (1 each), the yaw's changed bit and the distance (1 each)
    EXPECT_EQ(MSG_GetUsedBitCount(&coded.msg), 1 + 8 + 2 + 5 + 4 + 2);
    EXPECT_FLOAT_EQ(ReadOne(&coded, 0, from).meleeChargeYaw, 270.0f);

    // And the other way round: a base of -90 and a new 270 are one angle too;
    // the reader takes the base's units as 0 to 65535, so 270 again.
    InputCommand negative = from;
    negative.meleeChargeYaw = -90.0f;
    InputCommand positive = same;
    positive.meleeChargeYaw = 270.0f;
    WriteOne(&coded, 0, negative, positive);
    EXPECT_EQ(MSG_GetUsedBitCount(&coded.msg), 1 + 8 + 2 + 5 + 4 + 2);
    EXPECT_FLOAT_EQ(ReadOne(&coded, 0, negative).meleeChargeYaw, 270.0f);
}

TEST(UsercmdDelta, ButtonsAboveBit27AreRefused)
{
    // The 27-bit field cannot carry bit 28 or 31: a base that has them keeps
    // them into a big change, which the reader refuses.
    for (int32_t base : {0x10000000, static_cast<int32_t>(0x80000000u)})
    {
        InputCommand from = Command(100);
        from.buttons = base;
        InputCommand to = from;
        to.serverTime = 110;
        to.weapon = 5;
        Coded coded;
        WriteOne(&coded, 0, from, to);
        TestCore_DeclarePrintDvars();
        PrintCapture capture;
        const InputCommand read = ReadOne(&coded, 0, from);
        const std::string printed = capture.Text();
        EXPECT_EQ(read.buttons, base);
        EXPECT_EQ(read.weapon, 5);  // the rest of the command stands
        EXPECT_NE(printed.find("client sent an invalid buttons value " + std::to_string(base)), std::string::npos);
    }
}

TEST(UsercmdDelta, ACutCommandLeavesTheMessageOverflowed)
{
    const InputCommand from = Command(100);
    InputCommand to = from;
    to.serverTime = 100000;
    to.angles[0] = 5;
    Coded coded;
    WriteOne(&coded, 0, from, to);
    MsgBuffer reader;
    MSG_InitForReading(&reader, coded.bytes, 3);
    MSG_StartReading(&reader);
    InputCommand read;
    MSG_ReadUsercmdDelta(&reader, 0, &from, &read);
    EXPECT_TRUE(reader.overflowed);
}
