/*
 * Both routines read raw byte code: one measures an instruction from its first byte, the other
 * looks up a switch key in a case table. They share the table's layout, a 16-bit count followed by
 * 8-byte entries, each a 32-bit key and then a target.
 */
#include "script/scr_opcodes.h"

#include <cstring>

int Scr_InstructionLength(const uint8_t *code)
{
    switch (code[0])
    {
    case 0x04:
    case 0x05:
    case 0x17:
    case 0x1e:
    case 0x1f:
    case 0x22:
    case 0x32:
    case 0x33:
    case 0x37:
    case 0x3d:
    case 0x5a:
    case 0x77:
    case 0x85:
    case 0x86:
        return 2;
    case 0x06:
    case 0x07:
    case 0x0a:
    case 0x0b:
    case 0x16:
    case 0x38:
    case 0x3a:
    case 0x3b:
    case 0x5e:
    case 0x5f:
    case 0x60:
    case 0x61:
    case 0x63:
    case 0x82:
    case 0x83:
    case 0x84:
        return 3;
    case 0x44:
    case 0x4b:
        return 4;
    case 0x08:
    case 0x09:
    case 0x13:
    case 0x15:
    case 0x4f:
    case 0x50:
    case 0x52:
    case 0x55:
    case 0x57:
    case 0x62:
    case 0x7c:
        return 5;
    case 0x54:
    case 0x56:
    case 0x81:
        return 9;
    case 0x0c:
        return 13;
    case 0x7d: {
        uint16_t count;
        std::memcpy(&count, code + 1, 2);
        // Opcode byte, count and entries: a table of 3 cases takes 3 + 8 * 3 = 27 bytes.
        return 3 + 8 * count;
    }
    default:
        if ((code[0] >= 0x27 && code[0] <= 0x30) || (code[0] >= 0x3e && code[0] <= 0x43) ||
            (code[0] >= 0x45 && code[0] <= 0x4a))
            return 3;
        return 1;
    }
}

const char *Scr_SwitchCaseTarget(const char *table, uint32_t key)
{
    const uint16_t count = Scr_ReadOperand<uint16_t>(table);
    const char *cursor = table + 2;
    const char *fallback = nullptr;
    for (int i = 0; i < count; i++, cursor += 8)
    {
        const uint32_t entryKey = Scr_ReadOperand<uint32_t>(cursor);
        const char *target = Scr_ReadOperand<const char *>(cursor + 4);
        if (entryKey == key)
            return target;
        if (i == count - 1 && !entryKey)
            fallback = target;
    }
    // The loop has moved cursor behind the last entry; with a count of 0 that is table + 2.
    return fallback ? fallback : cursor;
}
