// User commands on the wire: each command is coded against the one before it
// (the first against a base made from the player's state), with the changed
// flags and values XORed with a per-connection key, and from the middle of
// the record on with that key combined with the command's own time.
#include "network/msg.h"
#include "network/net_records.h"

#include "universal/com_print.h"

#include <cstring>

namespace
{
// Gates the charge yaw and distance at the end of a full record, on both the write and the read
// side.
constexpr int32_t BUTTON_MELEE_CHARGE = 0x4;
// Either of these two bits is enough to put the selected location into a full record.
constexpr int32_t BUTTONS_LOCATION = 0x10000 | 0x40000;
constexpr int32_t BUTTONS_VALID = 0x0FFFFFFF;  // bits 0 to 27
// 65536 units make a full turn, so 90 degrees becomes 16384.
constexpr float ANGLE_TO_UNITS = 182.04445f;

// Truncates toward zero and does not wrap, so callers mask with 0xFFFF: -90 degrees gives -16384,
// which masks to 49152.
int32_t AngleUnits(float degrees) { return static_cast<int32_t>(degrees * ANGLE_TO_UNITS); }

// Only the lowest bit of the key matters here: with an odd key a 0 goes out as 1.
void WriteKeyedBit(MsgBuffer *msg, int bit, int32_t key) { MSG_PutBits(msg, (bit ^ key) & 1, 1); }

int ReadKeyedBit(MsgBuffer *msg, int32_t key) { return (MSG_ReadSingleBit(msg) ^ key) & 1; }

// A 0 bit when the low 16 bits are unchanged, else a 1 bit and the raw short.
void WriteKeyedShort(MsgBuffer *msg, int32_t key, int32_t from, int32_t to)
{
    if ((from & 0xFFFF) == (to & 0xFFFF))
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_WriteInt16(msg, (to ^ key) & 0xFFFF);
}

// An unchanged value comes back exactly as in the base, while a changed one is always in 0 to
// 65535. The leading flag bit is not keyed, only the short is.
int32_t ReadKeyedShort(MsgBuffer *msg, int32_t key, int32_t from)
{
    if (MSG_ReadSingleBit(msg) != 1)
        return from;
    return (MSG_ReadInt16(msg) ^ key) & 0xFFFF;
}

// A 0 bit when unchanged, else a 1 bit and the raw byte.
template <typename Byte>
void WriteKeyedRawByte(MsgBuffer *msg, int32_t key, Byte from, Byte to)
{
    if (from == to)
    {
        MSG_WriteZeroBit(msg);
        return;
    }
    MSG_WriteOneBit(msg);
    MSG_WriteUInt8(msg, (static_cast<uint8_t>(to) ^ key) & 0xFF);
}

// The byte passes through uint8_t, which drops the upper key bits before the cast back, so a
// signed Byte of -1 travels as 0xFF ^ key and returns as -1.
template <typename Byte>
Byte ReadKeyedRawByte(MsgBuffer *msg, int32_t key, Byte from)
{
    if (MSG_ReadSingleBit(msg) != 1)
        return from;
    return static_cast<Byte>(static_cast<uint8_t>(MSG_ReadUInt8(msg) ^ key));
}

// The group of fields a small change sends: yaw and pitch, the first button
// and the two movement bytes.
void WriteSmallFields(MsgBuffer *msg, int32_t key, const InputCommand *from, const InputCommand *to)
{
    WriteKeyedBit(msg, to->buttons & 1, key);
    WriteKeyedShort(msg, key, from->angles[0], to->angles[0]);
    WriteKeyedShort(msg, key, from->angles[1], to->angles[1]);
    WriteKeyedRawByte(msg, key, from->forwardMove, to->forwardMove);
    WriteKeyedRawByte(msg, key, from->rightMove, to->rightMove);
}

// Must read in the order WriteSmallFields writes. The button is ORed in, so the caller has to
// clear bit 0 of to->buttons first or a released button would stay set.
void ReadSmallFields(MsgBuffer *msg, int32_t key, const InputCommand *from, InputCommand *to)
{
    to->buttons |= ReadKeyedBit(msg, key);
    to->angles[0] = ReadKeyedShort(msg, key, from->angles[0]);
    to->angles[1] = ReadKeyedShort(msg, key, from->angles[1]);
    to->forwardMove = ReadKeyedRawByte(msg, key, from->forwardMove);
    to->rightMove = ReadKeyedRawByte(msg, key, from->rightMove);
}
}  // namespace

// Fields not set here stay zero, including serverTime, so a first command with a time of 256 or
// more is sent with its full time.
void MSG_UsercmdBaseFromPlayerState(const PlayerNetState *ps, InputCommand *cmd)
{
    std::memset(cmd, 0, sizeof(*cmd));
    cmd->weapon = static_cast<uint8_t>(ps->weapon);
    cmd->offHandIndex = static_cast<uint8_t>(ps->offHandIndex);
    // Removes the delta angles from the view angles and wraps to 16 bits: a view of 100 with a
    // delta of 10 gives 16384. The third angle stays zero.
    for (int i = 0; i < 2; i++)
        cmd->angles[i] = static_cast<int32_t>((ps->viewangles[i] - ps->delta_angles[i]) * ANGLE_TO_UNITS) & 0xFFFF;
    // Without this flag the base has no buttons set at all.
    if (!(ps->otherFlags & 0x4))
        return;
    // 0x8 wins when both flags are set, so at most one of 0x100 and 0x200 is set.
    if (ps->eFlags & 0x8)
        cmd->buttons |= 0x100;
    else if (ps->eFlags & 0x4)
        cmd->buttons |= 0x200;
    if (ps->leanf > 0.0f)
        cmd->buttons |= 0x80;
    else if (ps->leanf < 0.0f)
        cmd->buttons |= 0x40;
    if (ps->fWeaponPosFrac != 0.0f)
        cmd->buttons |= 0x800;
    // A negative value means that the sign bit of pm_flags is set.
    if (ps->pm_flags < 0)
        cmd->buttons |= 0x2;
}

void MSG_WriteUsercmdDelta(MsgBuffer *msg, int32_t key, const InputCommand *from, const InputCommand *to)
{
    // Unsigned subtraction turns a step back in time into a huge delta: 1000 to 1050 gives 50 and
    // fits the byte, while 1000 to 999 gives 0xFFFFFFFF and takes the full time.
    const uint32_t timeDelta = static_cast<uint32_t>(to->serverTime) - static_cast<uint32_t>(from->serverTime);
    if (timeDelta < 256)
    {
        MSG_WriteOneBit(msg);
        MSG_WriteUInt8(msg, static_cast<int>(timeDelta));
    }
    else
    {
        MSG_WriteZeroBit(msg);
        MSG_WriteInt32(msg, to->serverTime);
    }

    // Button bit 0 is left out because the small group carries it, so pressing only that button
    // does not force the full record.
    const bool bigChange = (from->buttons & ~1) != (to->buttons & ~1) || from->weapon != to->weapon ||
                           from->offHandIndex != to->offHandIndex || from->angles[2] != to->angles[2] ||
                           from->meleeChargeYaw != to->meleeChargeYaw || from->meleeChargeDist != to->meleeChargeDist;
    const bool smallChange = from->angles[0] != to->angles[0] || from->angles[1] != to->angles[1] ||
                             (from->buttons & 1) != (to->buttons & 1) || from->forwardMove != to->forwardMove ||
                             from->rightMove != to->rightMove;
    // The reader can form this key only after it has decoded serverTime, which is why the time
    // goes first and without a key.
    const int32_t timeKey = key ^ to->serverTime;

    // The flags after the time are 0 for no change, 1 0 for the small group alone and 1 1 for the
    // full record. They use the plain key in every case.
    if (!bigChange && !smallChange)
    {
        WriteKeyedBit(msg, 0, key);
        return;
    }
    WriteKeyedBit(msg, 1, key);
    if (!bigChange)
    {
        WriteKeyedBit(msg, 0, key);
        WriteSmallFields(msg, timeKey, from, to);
        return;
    }
    WriteKeyedBit(msg, 1, key);
    // In a full record the small group uses the plain key; sent alone, it uses the time key. The
    // reader must make the same choice or the values decode wrongly.
    WriteSmallFields(msg, key, from, to);
    WriteKeyedShort(msg, timeKey, from->angles[2], to->angles[2]);
    // Bit 0 has already gone out with the small group, so the shift leaves bits 1 to 27, which are
    // 27 bits.
    MSG_WriteDeltaKeyBits(msg, timeKey, from->buttons >> 1, to->buttons >> 1, 27);
    MSG_WriteDeltaKeyBits(msg, timeKey, from->weapon, to->weapon, 8);
    MSG_WriteDeltaKeyBits(msg, timeKey, from->offHandIndex, to->offHandIndex, 8);
    // Tested on the new buttons, which the reader has decoded by this point, so no extra flag is
    // needed. Moving these fields ahead of the buttons would break that.
    if (to->buttons & BUTTONS_LOCATION)
    {
        WriteKeyedRawByte(msg, timeKey, from->selectedLocation[0], to->selectedLocation[0]);
        WriteKeyedRawByte(msg, timeKey, from->selectedLocation[1], to->selectedLocation[1]);
    }
    if (to->buttons & BUTTON_MELEE_CHARGE)
    {
        // Compared as the 16-bit units the reader sees: 270 and -90 degrees
        // are one angle on the wire.
        const int32_t fromUnits = AngleUnits(from->meleeChargeYaw) & 0xFFFF;
        const int32_t toUnits = AngleUnits(to->meleeChargeYaw) & 0xFFFF;
        if (fromUnits == toUnits)
        {
            MSG_WriteZeroBit(msg);
        }
        else
        {
            MSG_WriteOneBit(msg);
            MSG_WriteInt16(msg, (toUnits ^ timeKey) & 0xFFFF);
        }
        MSG_WriteDeltaKeyBits(msg, timeKey, from->meleeChargeDist, to->meleeChargeDist, 8);
    }
}

void MSG_ReadUsercmdDelta(MsgBuffer *msg, int32_t key, const InputCommand *from, InputCommand *to)
{
    const InputCommand base = *from;  // to may be from itself
    *to = base;
    // The time delta wraps as the writer computed it: a peer's base time
    // near the top of the range must not overflow the addition.
    if (MSG_ReadSingleBit(msg) == 1)
        to->serverTime =
            static_cast<int32_t>(static_cast<uint32_t>(base.serverTime) + static_cast<uint32_t>(MSG_ReadUInt8(msg)));
    else
        to->serverTime = MSG_ReadInt32(msg);

    // With no change, everything but the time stays as copied from the base.
    if (!ReadKeyedBit(msg, key))
        return;
    const int32_t timeKey = key ^ to->serverTime;
    // Makes room for the bit that ReadSmallFields ORs in; the other buttons keep their base
    // values.
    to->buttons &= ~1;
    if (!ReadKeyedBit(msg, key))
    {
        ReadSmallFields(msg, timeKey, &base, to);
        return;
    }

    ReadSmallFields(msg, key, &base, to);
    to->angles[2] = ReadKeyedShort(msg, timeKey, base.angles[2]);
    // Bit 0 comes from the small group just read, and the higher bits from the wire or from the
    // base.
    if (MSG_ReadSingleBit(msg) == 1)
        to->buttons = (to->buttons & 1) | (MSG_ReadKeyedBits(msg, timeKey, 27) << 1);
    else
        to->buttons = (to->buttons & 1) | (base.buttons & ~1);
    if (MSG_ReadSingleBit(msg) == 1)
        to->weapon = static_cast<uint8_t>(MSG_ReadKeyedBits(msg, timeKey, 8));
    if (MSG_ReadSingleBit(msg) == 1)
        to->offHandIndex = static_cast<uint8_t>(MSG_ReadKeyedBits(msg, timeKey, 8));
    if (to->buttons & BUTTONS_LOCATION)
    {
        to->selectedLocation[0] = ReadKeyedRawByte(msg, timeKey, base.selectedLocation[0]);
        to->selectedLocation[1] = ReadKeyedRawByte(msg, timeKey, base.selectedLocation[1]);
    }
    if (to->buttons & BUTTON_MELEE_CHARGE)
    {
        int32_t units;
        // A sent yaw is sign-extended and a kept one is not: 0xC000 gives -90 degrees when sent
        // and 270 when kept, which is the same direction.
        if (MSG_ReadSingleBit(msg) == 1)
            units = static_cast<int16_t>(MSG_ReadInt16(msg) ^ timeKey);
        else
            units = AngleUnits(base.meleeChargeYaw) & 0xFFFF;
        to->meleeChargeYaw = static_cast<float>(units) * (360.0f / 65536.0f);
        if (MSG_ReadSingleBit(msg) == 1)
            to->meleeChargeDist = static_cast<uint8_t>(MSG_ReadKeyedBits(msg, timeKey, 8));
    }
    // Reached only by full records. On a bad value all buttons return to the base, bit 0 included,
    // while the other decoded fields stay.
    if (to->buttons & ~BUTTONS_VALID)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "client sent an invalid buttons value %i\n", to->buttons);
        to->buttons = base.buttons;
    }
}
