// The dynamic-entity section of the game state: the entities that have
// moved from their spawn place, with their pose and their body's velocities.
#include "collision/collision.h"
#include "network/msg.h"
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <cstring>

namespace
{
// Writes the moved dynamic entities into a message as records ended by the id -1, and steps over
// such a list when reading. A record is the id, the position, the packed rotation and one bit,
// followed by two velocities if the bit is set. Writer and reader must keep the same order and
// sizes, since nothing in the message marks the fields.
int32_t BitsOf(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void WriteEntities(MsgBuffer *msg, int kind, int count)
{
    for (int i = 0; i < count; i++)
    {
        const DynEntityClientState *client = DynEnt_GetClientState(i, kind);
        const DynEntityPose *pose = DynEnt_GetPose(i, kind);
        if (!(client->flags & DYNENT_CLIENT_MOVED))
            continue;
        // An entity flagged as moved that lies at its spawn origin again, within 0.01, is left
        // out.
        if (Math_ComponentsWithin(pose->origin, DynEnt_GetDef(i, kind)->origin, 0.01f, 3))
            continue;
        MSG_WriteInt16(msg, DynEnt_MakeId(i, kind));
        DynEnt_WriteVec3Bits(msg, pose->origin);
        DynEnt_WriteQuatBytes(msg, pose->quat);
        if (!client->body)
        {
            MSG_WriteZeroBit(msg);
            continue;
        }
        MSG_WriteOneBit(msg);
        float linear[3], angular[3];
        Phys_GetBodyVelocity(Phys_BodyOfHandle(client->body), linear, angular);
        DynEnt_WriteVec3Bits(msg, linear);
        DynEnt_WriteVec3Bits(msg, angular);
    }
}
}  // namespace

void DynEnt_WriteQuatBytes(MsgBuffer *msg, const float quat[4])
{
    for (int i = 0; i < 4; i++)
    {
        // The fraction is cut off: 0.3 becomes 38.4, then 38, and is sent as 166, which reads back
        // as 0.296875.
        const float scaled = quat[i] * 128.0f;
        MSG_WriteUInt8(msg, static_cast<uint8_t>(static_cast<int32_t>(scaled) + 128));
    }
}

void DynEnt_ReadQuatBytes(MsgBuffer *msg, float quat[4])
{
    for (int i = 0; i < 4; i++)
        quat[i] = static_cast<float>(MSG_ReadUInt8(msg) - 128) * 0.0078125f;
    // The bytes are coarse, so the length has to be brought back to 1.
    Math_NormalizeQuat(quat);
}

void DynEnt_WriteVec3Bits(MsgBuffer *msg, const float v[3])
{
    for (int i = 0; i < 3; i++)
        MSG_PutBits(msg, BitsOf(v[i]), 32);
}

void DynEnt_ReadVec3Bits(MsgBuffer *msg, float v[3])
{
    for (int i = 0; i < 3; i++)
    {
        const int32_t bits = MSG_GetBits(msg, 32);
        std::memcpy(&v[i], &bits, sizeof(float));
    }
}

void DynEnt_WriteGameState(MsgBuffer *msg)
{
    const int before = msg->cursize;
    if (cm.dynEntPhysicsStates[0] && cm.dynEntPoses[0])
        WriteEntities(msg, 0, cm.numMapModelDynEnts);
    if (cm.dynEntPhysicsStates[1] && cm.dynEntPoses[1])
        WriteEntities(msg, 1, cm.dynEntCount[1]);
    // Written even when no entity was, because the reader stops on it.
    MSG_WriteInt16(msg, -1);
    Com_DispatchPrintText(CON_CHANNEL_DONTFILTER,
                          Com_FormatTemp("--\nDynEnt_WriteGameState wrote %i bytes\n--\n", msg->cursize - before));
}

void DynEnt_ReadGameState(MsgBuffer *msg)
{
    // The overflow test ends the loop on a message that is cut short before the -1.
    while (MSG_ReadInt16(msg) != -1 && !msg->overflowed)
    {
        float v[3];
        DynEnt_ReadVec3Bits(msg, v);
        float quat[4];
        DynEnt_ReadQuatBytes(msg, quat);
        if (MSG_ReadSingleBit(msg))
        {
            DynEnt_ReadVec3Bits(msg, v);
            DynEnt_ReadVec3Bits(msg, v);
        }
    }
}
