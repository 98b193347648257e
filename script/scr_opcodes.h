// The byte code: opcode numbers and instruction lengths shared by the
// compiler and the interpreter.
#pragma once

#include "universal/base.h"

#include <cstring>

enum ScriptOpcode : uint8_t
{
    OP_EndFunction = 0x00,
    OP_ReturnValue = 0x01,
    OP_PushUndefined = 0x02,
    OP_PushIntZero = 0x03,
    OP_PushIntU8 = 0x04,
    OP_PushIntNegU8 = 0x05,
    OP_PushIntU16 = 0x06,
    OP_PushIntNegU16 = 0x07,
    OP_PushInt32 = 0x08,
    OP_PushFloat = 0x09,
    OP_PushString = 0x0a,
    OP_PushLocalizedString = 0x0b,
    OP_PushVectorConst = 0x0c,
    OP_SelectLevel = 0x0d,
    OP_SelectAnim = 0x0e,
    OP_PushSelf = 0x0f,
    OP_PushLevel = 0x10,
    OP_PushGame = 0x11,
    OP_PushAnim = 0x12,
    OP_PushAnimation = 0x13,
    OP_SelectGameVariable = 0x14,
    OP_PushFunctionPointer = 0x15,
    OP_DeclareLocal = 0x16,
    OP_DropLocals = 0x17,
    OP_PushLocal0 = 0x18,
    OP_PushLocal1 = 0x19,
    OP_PushLocal2 = 0x1a,
    OP_PushLocal3 = 0x1b,
    OP_PushLocal4 = 0x1c,
    OP_PushLocal5 = 0x1d,
    OP_PushLocal = 0x1e,
    OP_IndexLocal = 0x1f,
    OP_Index = 0x20,
    OP_SelectLocalElement0 = 0x21,
    OP_SelectLocalElement = 0x22,
    OP_SelectElement = 0x23,
    OP_DeleteElement = 0x24,
    OP_PushNewArray = 0x25,
    OP_SelectSelf = 0x26,
    OP_PushLevelField = 0x27,
    OP_PushAnimField = 0x28,
    OP_PushSelfField = 0x29,
    OP_PushField = 0x2a,
    OP_SelectLevelField = 0x2b,
    OP_SelectAnimField = 0x2c,
    OP_SelectSelfField = 0x2d,
    OP_SelectField = 0x2e,
    OP_DeleteField = 0x2f,
    OP_DeclareParam = 0x30,
    OP_TakeParam0 = 0x31,
    OP_TakeParam = 0x32,
    OP_TakeNotifyArg = 0x33,
    OP_DropToFrameMark = 0x34,
    OP_CloseParams = 0x35,
    OP_SelectLocal0 = 0x36,
    OP_SelectLocal = 0x37,
    OP_StoreLevelField = 0x38,
    OP_Store = 0x39,
    OP_StoreAnimField = 0x3a,
    OP_StoreSelfField = 0x3b,
    OP_StoreLocal0 = 0x3c,
    OP_StoreLocal = 0x3d,
    OP_CallNative0 = 0x3e,
    OP_CallNative5 = 0x43,
    OP_CallNative = 0x44,
    OP_CallNativeMethod0 = 0x45,
    OP_CallNativeMethod5 = 0x4a,
    OP_CallNativeMethod = 0x4b,
    OP_Wait = 0x4c,
    OP_WaitFrameEnd = 0x4d,
    OP_PushArgMark = 0x4e,
    OP_CallScriptNoArgs = 0x4f,
    OP_CallScript = 0x50,
    OP_CallScriptPointer = 0x51,
    OP_CallScriptMethod = 0x52,
    OP_CallScriptMethodPointer = 0x53,
    OP_StartThread = 0x54,
    OP_StartThreadPointer = 0x55,
    OP_StartMethodThread = 0x56,
    OP_StartMethodThreadPointer = 0x57,
    OP_Pop = 0x58,
    OP_SelectObjectOfTop = 0x59,
    OP_SelectObjectOfLocal = 0x5a,
    OP_ToBool = 0x5b,
    OP_Not = 0x5c,
    OP_BitNot = 0x5d,
    OP_JumpIfFalse = 0x5e,
    OP_JumpIfTrue = 0x5f,
    OP_JumpIfFalseKeep = 0x60,
    OP_JumpIfTrueKeep = 0x61,
    OP_Jump = 0x62,
    OP_JumpBack = 0x63,
    OP_Increment = 0x64,
    OP_Decrement = 0x65,
    OP_BitOr = 0x66,
    OP_BitXor = 0x67,
    OP_BitAnd = 0x68,
    OP_Equal = 0x69,
    OP_NotEqual = 0x6a,
    OP_Less = 0x6b,
    OP_Greater = 0x6c,
    OP_LessEqual = 0x6d,
    OP_GreaterEqual = 0x6e,
    OP_ShiftLeft = 0x6f,
    OP_ShiftRight = 0x70,
    OP_Add = 0x71,
    OP_Subtract = 0x72,
    OP_Multiply = 0x73,
    OP_Divide = 0x74,
    OP_Modulo = 0x75,
    OP_Size = 0x76,
    OP_WaitMatch = 0x77,
    OP_WaitNotify = 0x78,
    OP_Notify = 0x79,
    OP_EndOn = 0x7a,
    OP_PushNotifyMark = 0x7b,
    OP_Switch = 0x7c,
    OP_CaseTable = 0x7d,
    OP_MakeVector = 0x7e,
    OP_Nop = 0x7f,
    OP_LeaveInterpreter = 0x80,
    OP_DebugPushEntity = 0x81,
    OP_DebugPushObject = 0x82,
    OP_DebugPushLocalByName = 0x83,
    OP_DebugSelectLocalByName = 0x84,
    OP_Skip1 = 0x85,
    OP_Skip1Alt = 0x86,
};

constexpr int OP_COUNT = 135;

// Length in bytes of the instruction at code (opcode and operands); bytes
// that are no opcode are one-byte instructions.
int Scr_InstructionLength(const uint8_t *code);

// The operand of type T stored (unaligned) at a code position.
template <class T>
inline T Scr_ReadOperand(const char *at)
{
    T value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// The case-table key of an int switch value (sign-extended from 24 bits,
// moved up by 0x800000).
inline uint32_t Scr_SwitchIntKey(int32_t value) { return ((static_cast<uint32_t>(value) << 8) >> 8) + 0x800000u; }
// Where a switch on key goes, given its case table's count field: the
// target of the first entry of that key; else the target of a last entry of
// key 0 (default); else the position after the table.
const char *Scr_SwitchCaseTarget(const char *table, uint32_t key);
