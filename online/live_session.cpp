// The advertised game session: the advertisement record, its serialised
// form, and the kit operations that create, update and delete the session.
#include "online/live_local.h"

#include "network/net_address.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cstdio>
#include <cstring>

namespace
{
// Holds the one advertised session and runs its life through kit tasks. A Start function puts a
// task into the caller's slot, and the matching Poll function is called until it stops answering
// that the task is pending. The create poll stores the session's id and key in the shared record
// and marks it created, which MatchMakingInfo_UpdateDue needs before it counts time.
// MatchMakingInfo_Serialize writes the record with the typed writers, which rest on
// qbBitBuffer_WriteBits.
MatchMakingInfo live_matchMakingInfo;
// A copy of the address last put into a record by Live_StartSessionCreate; releasing it leaves
// that record alone.
LiveCommonAddr live_advertisedAddress;

// The poll's kit task after the platform kept its connection; null (and the
// failure printed) when there is none to ask.
qbRemoteTask *Live_PollableTask(const LiveTaskSlot *slot, const char *what)
{
    if (!Live_GetMatchMaking() || !slot || !slot->task)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retreive session %s status\n", what);
        return nullptr;
    }
    Live_Kit()->KeepConnection();
    return slot->task;
}
}  // namespace

// Appends the low bits of value, lowest first. The width may be 32 at most, as a larger shift of a
// 32-bit value is undefined.
void qbBitBuffer_WriteBits(qbBitBuffer *buffer, uint32_t value, int bits)
{
    // A value that does not fit is dropped whole and the mark stays set. The writers return
    // nothing, so the mark is the one sign of a lost value.
    if (buffer->bitCount + bits > LIVE_BIT_BUFFER_SIZE * 8)
    {
        buffer->overflowed = 1;
        return;
    }
    for (int i = 0; i < bits; i++, buffer->bitCount++)
    {
        // Zero bits are cleared explicitly, so old content of the buffer does not matter. Writing
        // 5 in 3 bits at position 6 sets bit 6 of byte 0, clears its bit 7 and sets bit 0 of byte
        // 1.
        const uint8_t mask = static_cast<uint8_t>(1u << (buffer->bitCount & 7));
        if ((value >> i) & 1)
            buffer->data[buffer->bitCount >> 3] |= mask;
        else
            buffer->data[buffer->bitCount >> 3] &= static_cast<uint8_t>(~mask);
    }
}

void qbBitBuffer_WriteInt32(qbBitBuffer *buffer, int32_t value)
{
    qbBitBuffer_WriteBits(buffer, QB_TYPE_INT32, 8);
    qbBitBuffer_WriteBits(buffer, static_cast<uint32_t>(value), 32);
}

void qbBitBuffer_WriteUInt32(qbBitBuffer *buffer, uint32_t value)
{
    qbBitBuffer_WriteBits(buffer, QB_TYPE_UINT32, 8);
    qbBitBuffer_WriteBits(buffer, value, 32);
}

void qbBitBuffer_WriteBlob(qbBitBuffer *buffer, const void *data, int length)
{
    qbBitBuffer_WriteBits(buffer, QB_TYPE_BLOB, 8);
    // The length takes a tag of its own: a blob of 4 bytes fills 8 + 40 + 32 = 80 bits.
    qbBitBuffer_WriteUInt32(buffer, static_cast<uint32_t>(length));
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    for (int i = 0; i < length; i++)
        qbBitBuffer_WriteBits(buffer, bytes[i], 8);
}

MatchMakingInfo *Live_GetMatchMakingInfo() { return &live_matchMakingInfo; }

void MatchMakingInfo_SetNetcodeVersion(MatchMakingInfo *info, int version)
{
    info->values[MATCHMAKING_VALUE_NETCODE_VERSION] = version;
}

void MatchMakingInfo_SetSlotValue(MatchMakingInfo *info, int index, int value)
{
    // Other indices are ignored, and the value is cut to a byte: 256 is stored as 0.
    if (index >= 0 && index < 4)
        info->slotValues[index] = static_cast<uint8_t>(value);
}

void MatchMakingInfo_SetUpdatePending(MatchMakingInfo *info, bool pending) { info->updatePending = pending ? 1 : 0; }

void MatchMakingInfo_SetSessionCreated(MatchMakingInfo *info, bool created) { info->sessionCreated = created ? 1 : 0; }

void MatchMakingInfo_Serialize(MatchMakingInfo *info, qbBitBuffer *buffer)
{
    // The kit's part, as the kit writes it.
    uint8_t address[LIVE_COMMON_ADDR_SIZE] = {};
    // The kit turns the address into its byte form first; that form, not the structure in memory,
    // is what goes out.
    Live_Kit()->SerializeCommonAddr(info->hostAddr, address);
    qbBitBuffer_WriteBlob(buffer, address, LIVE_COMMON_ADDR_SIZE);
    qbBitBuffer_WriteBlob(buffer, &info->sessionId, sizeof(info->sessionId));
    qbBitBuffer_WriteBlob(buffer, info->sessionKey, LIVE_SECURITY_KEY_SIZE);
    // The slot values are bytes in memory but go out as 32-bit integers, which is how
    // LiveSearchResultHead reads them.
    for (uint8_t value : info->slotValues)
        qbBitBuffer_WriteInt32(buffer, value);
    for (uint32_t value : info->kitValues)
        qbBitBuffer_WriteUInt32(buffer, value);
    // The game's part.
    for (int32_t value : info->values)
        qbBitBuffer_WriteInt32(buffer, value);
    // The changes so far are now in the buffer. A later change must set the flag again, and
    // Live_PollSessionUpdate sets it when the update fails.
    info->updatePending = 0;
}

// With a minimum of 5000 and a maximum of 30000, a change made at 3000 is due at 5000, while an
// unchanged record is due at 30000. Time before the session exists is not counted.
bool MatchMakingInfo_UpdateDue(MatchMakingInfo *info, uint32_t elapsed, uint32_t minimum, uint32_t maximum)
{
    if (!info->sessionCreated)
        return false;
    info->elapsed += elapsed;
    if (info->elapsed >= maximum || (info->elapsed >= minimum && info->updatePending))
    {
        // Counting starts again from zero; time beyond the limit is not carried over.
        info->elapsed = 0;
        return true;
    }
    return false;
}

const LiveCommonAddr &Live_GetAdvertisedAddress() { return live_advertisedAddress; }

void Live_ReleaseAdvertisedAddress() { std::memset(&live_advertisedAddress, 0, sizeof(live_advertisedAddress)); }

void Live_StartSessionCreate(LiveTaskSlot *slot, MatchMakingInfo *info)
{
    Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "Adverting netcodeversion %i\n",
                                info->values[MATCHMAKING_VALUE_NETCODE_VERSION]);
    LiveKit *kit = Live_Kit();
    qbLobbyInterface *matchMaking = Live_GetMatchMaking();
    LiveCommonAddr local{};
    const bool hasLocal = Live_GetLocalCommonAddress(&local);

    char addressText[24] = {};
    const char *ip = Dvar_GetString(net_ip);
    // "localhost" stands for no address given; any other text replaces the public address found by
    // the kit.
    if (std::strcmp(ip, "localhost") != 0)
    {
        // 24 bytes hold the longest dotted address with its port, 21 characters and the
        // terminator; a longer host name is cut.
        std::snprintf(addressText, sizeof(addressText), "%s:%i", ip, Dvar_GetInt(net_port));
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "IP specified on command line, setting to: %s\n", addressText);
    }
    if (!matchMaking || !hasLocal || !slot)
        return;

    LiveNetAddr publicAddr = local.publicAddr;
    if (addressText[0])
    {
        // An address that cannot be parsed is advertised as zeros; there is no return to the
        // public address found before.
        if (!kit->ParseAddress(addressText, &publicAddr))
            std::memset(&publicAddr, 0, sizeof(publicAddr));
    }
    else
    {
        // The public address found by the kit stays, but its port gives way to the one the game is
        // set to use.
        publicAddr.port = static_cast<uint16_t>(Dvar_GetInt(net_port));
    }
    char chosen[256] = {};
    kit->AddressText(publicAddr, chosen, sizeof(chosen));
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Advertising on %s\n", chosen);

    live_advertisedAddress.local = local.local;
    live_advertisedAddress.publicAddr = publicAddr;
    live_advertisedAddress.valid = 1;
    // The record must have the address before CreateSession is handed the record.
    info->hostAddr = live_advertisedAddress;

    slot->task = kit->CreateSession(matchMaking, info);
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(2);
    }
}

int Live_PollSessionCreate(LiveTaskSlot *slot)
{
    qbRemoteTask *task = Live_PollableTask(slot, "create");
    if (!task)
        return 2;
    LiveKit *kit = Live_Kit();
    const int status = kit->TaskStatus(task);
    if (status == LIVE_TASK_STATUS_PENDING)
        return 0;
    // A failed task ends here, before its result or error code is asked for.
    if (status != LIVE_TASK_STATUS_DONE)
        return 2;

    qbLobbyInterface *matchMaking = Live_GetMatchMaking();
    qbSessionCreateResult result{};
    const bool read = kit->GetTaskResult(matchMaking, task, &result);
    if (read)
    {
        // The key is registered under the session id, passed as its raw bytes.
        Live_RegisterSecurityKey(reinterpret_cast<const uint8_t *>(&result.sessionId), result.sessionKey);
        // The result goes into the shared record, whichever record the creation was started with.
        live_matchMakingInfo.sessionId = result.sessionId;
        std::memcpy(live_matchMakingInfo.sessionKey, result.sessionKey, LIVE_SECURITY_KEY_SIZE);
        live_matchMakingInfo.sessionCreated = 1;
    }
    // The error code is asked for even when the result was read; an error is then raised, but the
    // answer still depends on the read alone.
    const int code = kit->ErrorCode(matchMaking);
    if (code != QB_NO_ERROR)
    {
        Live_RaiseTaskError(slot, "VX session create error %i - '%s'\n", code);
    }
    // A creation whose result cannot be read has no session to advertise.
    return read ? 1 : 2;
}

void Live_StartSessionUpdate(LiveTaskSlot *slot, MatchMakingInfo *info)
{
    LiveKit *kit = Live_Kit();
    qbLobbyInterface *matchMaking = Live_GetMatchMaking();
    LiveCommonAddr local{};
    // The local address is just a condition here: the record keeps the address chosen at creation.
    if (!matchMaking || !Live_GetLocalCommonAddress(&local) || !slot)
        return;
    slot->task = kit->UpdateSession(matchMaking, info);
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(3);
    }
}

namespace
{
// The common end of the update and delete polls: the kit's error code, 0
// when the task finished without one.
int Live_PollFinishedTask(LiveTaskSlot *slot, const char *what, int *code)
{
    qbRemoteTask *task = Live_PollableTask(slot, what);
    if (!task)
        return 2;
    LiveKit *kit = Live_Kit();
    const int status = kit->TaskStatus(task);
    // On this way out the code is not written, so the callers' 0 stands and they report no kit
    // error for a pending or failed task.
    if (status != LIVE_TASK_STATUS_DONE)
        return Live_TaskResultFromStatus(status, 0);
    qbLobbyInterface *matchMaking = Live_GetMatchMaking();
    // The result is fetched before the error code, in the same order as in the create poll; its
    // content is not wanted.
    kit->GetTaskResult(matchMaking, task, nullptr);
    *code = kit->ErrorCode(matchMaking);
    return Live_TaskResultFromStatus(status, *code);
}
}  // namespace

int Live_PollSessionUpdate(LiveTaskSlot *slot)
{
    int code = 0;
    const int result = Live_PollFinishedTask(slot, "update", &code);
    if (code != QB_NO_ERROR)
    {
        Live_FreeTaskSlot(slot);
        char name[64];
        Live_GetLobbyErrorText(code, name, sizeof(name));
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "VX session update error %i - '%s'\n", code, name);
        // Serialising cleared the flag. Setting it again makes the update due after the minimum
        // time instead of the maximum.
        if (live_matchMakingInfo.sessionCreated)
            live_matchMakingInfo.updatePending = 1;
    }
    return result;
}

void Live_StartSessionDelete(LiveTaskSlot *slot, uint64_t sessionId)
{
    LiveKit *kit = Live_Kit();
    const bool layer = kit->NetCreate();
    qbLobbyInterface *matchMaking = Live_GetMatchMaking();
    // Id 0 means there is no session to delete. NetCreate has been called by then, whatever the
    // outcome of this test.
    if (!matchMaking || !layer || !slot || !sessionId)
        return;
    slot->task = kit->DeleteSession(matchMaking, sessionId);
    if (!slot->task)
    {
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(4);
    }
}

int Live_PollSessionDelete(LiveTaskSlot *slot)
{
    int code = 0;
    const int result = Live_PollFinishedTask(slot, "delete", &code);
    if (code != QB_NO_ERROR)
    {
        // The result was worked out before this call, so raising the error does not change what
        // the caller gets.
        Live_RaiseTaskError(slot, "VX session delete error %i - '%s'\n", code);
    }
    return result;
}
