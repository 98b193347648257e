// The user's message store and push messages: reading and handling the
// store's messages, and the game invites sent to and received from friends.
#include "online/live_local.h"

#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

#include <arpa/inet.h>
#include <cstring>

namespace
{
// Bytes 0 to 7 hold the session id and bytes 8 to 17 the invite address. While the session id is
// all zero, Live_SendInvites sends nothing.
uint8_t live_joinBlock[LIVE_JOIN_BLOCK_SIZE];

constexpr int LIVE_INVITE_ADDRESS_OFFSET = 8;  // after the session id
// Four bytes of address type, four of IP and two of port, as Live_MakeInviteAddress lays them out.
constexpr int LIVE_INVITE_ADDRESS_SIZE = 10;
constexpr int32_t LIVE_INVITE_ADDRESS_IPV4 = 4;

// The values are compared directly with the type in the service's message header, so they must not
// be renumbered. Types without an entry end in the default branch of Live_HandleMessage.
enum LiveMessageType
{
    LIVE_MESSAGE_PROPOSAL = 1,
    LIVE_MESSAGE_ACCEPTED = 2,
    LIVE_MESSAGE_REJECTED = 3,
    LIVE_MESSAGE_ENDED = 4,
    LIVE_MESSAGE_ONLINE = 9,
    LIVE_MESSAGE_OFFLINE = 10,
    LIVE_MESSAGE_CANCELLED = 34,
    LIVE_MESSAGE_ONLINE_AGAIN = 35,
    LIVE_MESSAGE_PROFILE = 36,
    LIVE_MESSAGE_CUSTOM = 40,
};

// Handles one message of the store; true when it is to be deleted.
bool Live_HandleMessage(const qbMessageHeader &header)
{
    const char *sender = header.senderName;
    switch (header.type)
    {
    case LIVE_MESSAGE_PROPOSAL:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "User %s wants to be your friend\n", sender);
        // False leaves the message in the store, so the next Live_PollMessages meets it again and
        // prints the line again.
        return false;
    case LIVE_MESSAGE_ACCEPTED:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "User %s accepted our proposal :)\n", sender);
        return true;
    case LIVE_MESSAGE_REJECTED:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "User %s rejected our proposal ;_;\n", sender);
        return true;
    case LIVE_MESSAGE_ENDED:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "User %s doesn't want to be our friend anymore ;_;\n", sender);
        return true;
    case LIVE_MESSAGE_ONLINE:
    case LIVE_MESSAGE_ONLINE_AGAIN:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "****Friend %s is online****\n", sender);
        return false;
    case LIVE_MESSAGE_OFFLINE:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "****Friend %s is offline****\n", sender);
        return false;
    case LIVE_MESSAGE_CANCELLED:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "User %s canceled friend request ?!;\n", sender);
        return true;
    case LIVE_MESSAGE_PROFILE: {
        static qbBitBuffer payload;
        // The buffer is static and keeps its bytes between calls. Without this, the tail of a
        // longer earlier payload would follow a shorter one.
        std::memset(&payload, 0, sizeof(payload));
        const int size = header.payloadSize < LIVE_BIT_BUFFER_SIZE ? header.payloadSize : LIVE_BIT_BUFFER_SIZE;
        if (size > 0 && header.payload)
            std::memcpy(payload.data, header.payload, static_cast<size_t>(size));
        // The reader counts in bits, so a payload of 12 bytes gives 96. A size of zero or less
        // gives an empty buffer.
        payload.bitCount = size > 0 ? size * 8 : 0;
        qbBitReader reader;
        qbBitReader_Init(&reader, &payload);
        LivePublicProfile discarded{};
        // The profile is read into a local that is gone on return, so nothing of it is kept and
        // the message stays in the store.
        discarded.Deserialize(&reader);
        return false;
    }
    case LIVE_MESSAGE_CUSTOM: {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Received message in VX message store (%u bytes).\n",
                           static_cast<unsigned>(header.payloadSize));
        static uint8_t bytes[MSG_MAX_STRING_CHARS * 2];
        // A missing payload or a size of zero or less becomes 0, and a longer payload is cut to
        // the buffer. The copy below therefore never runs past either limit.
        const int size = header.payloadSize > 0 && header.payload
                             ? (header.payloadSize < static_cast<int>(sizeof(bytes)) ? header.payloadSize
                                                                                     : static_cast<int>(sizeof(bytes)))
                             : 0;
        if (size > 0)
            std::memcpy(bytes, header.payload, static_cast<size_t>(size));
        MsgBuffer message{};
        MSG_InitForReading(&message, bytes, size);
        char tag[MSG_MAX_STRING_CHARS];
        // Reading the tag moves the read position on, so Live_ReceiveInvite can continue with the
        // invite text from the same message.
        MSG_ReadStringToBuffer(&message, tag, sizeof(tag));
        if (!I_CompareCaseless(tag, LIVE_INVITE_TAG))
        {
            Live_ReceiveInvite(&message, header.senderId);
            // The invite is deleted whether Live_ReceiveInvite took it or refused it, so it is
            // handled once.
            return true;
        }
        if (!I_CompareCaseless(tag, "invitecoop"))
        {
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Ignoring game invite from other exe\n");
            // Kept in the store, since it belongs to another program.
            return false;
        }
        Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM,
                                "Unknown custom message in VX message store (%u bytes) - read a string and got: %s\n",
                                static_cast<unsigned>(header.payloadSize), tag);
        // Custom messages with an unknown tag are deleted, unlike unknown message types below,
        // which stay in the store.
        return true;
    }
    default:
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Don't have a handler for messagetype %i\n", header.type);
        return false;
    }
}

// The invite message of the current game.  The join password is never
// part of it: an invite is readable by whoever the service delivers it to,
// so its last field is always empty.
void Live_WriteInvite(MsgBuffer *message)
{
    // The fields must keep the order in which Live_HandleMessage and Live_ReceiveInvite read them:
    // tag, text, user id, join block, last string.
    MSG_WriteString(message, LIVE_INVITE_TAG);
    MSG_WriteString(message, LIVE_INVITE_TEXT);
    const uint64_t userId = Live_GetUserId();
    MSG_WriteBlock(message, &userId, sizeof(userId));
    uint8_t block[LIVE_JOIN_BLOCK_SIZE];
    // The address is written into a copy, so live_joinBlock itself keeps what was stored in it.
    std::memcpy(block, live_joinBlock, sizeof(block));
    LiveCommonAddr local{};
    // Only a running server with a known local address puts its own address in. In other cases the
    // address bytes of the join block go out as they are.
    if (SV_IsRunning() && Live_GetLocalCommonAddress(&local))
        Live_MakeInviteAddress(local.publicAddr.ip, block + LIVE_INVITE_ADDRESS_OFFSET);
    MSG_WriteBlock(message, block, sizeof(block));
    // The field has to be written even though it is empty, because the receiver reads a string
    // here and refuses an invite that ends early.
    MSG_WriteString(message, "");
}
}  // namespace

// Hands out the buffer itself, LIVE_JOIN_BLOCK_SIZE bytes long. What is written there goes into
// the next invite.
uint8_t *Live_GetJoinBlock() { return live_joinBlock; }

// Copies the ten address bytes. The two ranges may overlap, which is why this is a memmove.
void Live_CopyInviteAddress(uint8_t *destination, const uint8_t *source)
{
    std::memmove(destination, source, LIVE_INVITE_ADDRESS_SIZE);
}

// Needs room for ten bytes at out. The type is stored in the machine's byte order and the port in
// network order, so a port of 0x1234 becomes the bytes 12 34. The copies make no demand on the
// alignment of out.
void Live_MakeInviteAddress(const uint8_t *ip, uint8_t *out)
{
    const int32_t type = LIVE_INVITE_ADDRESS_IPV4;
    const uint16_t port = htons(LIVE_INVITE_PORT);
    std::memcpy(out, &type, 4);
    std::memcpy(out + 4, ip, 4);
    std::memcpy(out + 8, &port, 2);
}

// Without a messaging interface *task is left alone, so the caller must have given it a value
// beforehand.
void Live_StartGetMessages(qbRemoteTask **task)
{
    qbLobbyInterface *messaging = Live_GetMessaging();
    if (!messaging)
        return;
    *task = Live_Kit()->GetMessages(messaging, 0, LIVE_MESSAGE_STORE_READ);
}

// Live_PollSlotTask does the polling and error handling; the lambda only adds the step for a
// finished task. The messages themselves are read from the store by Live_PollMessages.
int Live_PollGetMessages(int index)
{
    return Live_PollSlotTask(index, Live_GetMessaging, "VX get messages error %i - '%s'\n",
                             [](LiveKit *kit, qbLobbyInterface *messaging, qbRemoteTask *task) {
                                 if (kit->GetTaskResult(messaging, task, nullptr))
                                     Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Messages retrieved ok\n");
                             });
}

void Live_StartSendPushMessage(LiveTaskSlot *slot, const uint64_t *userIds, int count, const MsgBuffer *message)
{
    qbLobbyInterface *messaging = Live_GetMessaging();
    if (!messaging || !slot || !userIds || !message)
        return;
    slot->task = Live_Kit()->SendPushMessage(messaging, userIds, count, message->data, message->cursize);
    if (!slot->task)
    {
        // When the task cannot be started the slot is given back here, so the caller must not go
        // on using it.
        Live_FreeTaskSlot(slot);
        Live_RaiseConnectionError(1);
    }
}

// Gives 0 while the task is running. Once it has ended, the slot is freed here and the caller must
// not free it a second time.
int Live_PollSendPushMessage(LiveTaskSlot *slot)
{
    qbLobbyInterface *messaging = Live_GetMessaging();
    if (!messaging || !slot || !slot->task)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to retrieve send push message task status\n");
        return 2;
    }
    LiveKit *kit = Live_Kit();
    kit->KeepConnection();
    const int status = kit->TaskStatus(slot->task);
    if (status == LIVE_TASK_STATUS_PENDING)
        return 0;
    int code = QB_NO_ERROR;
    if (status == LIVE_TASK_STATUS_DONE)
    {
        kit->GetTaskResult(messaging, slot->task, nullptr);
        // A finished task may still have failed. The error code is therefore asked for after the
        // result has been collected, and both it and the status decide the return value.
        code = kit->ErrorCode(messaging);
        if (code != QB_NO_ERROR)
        {
            Live_RaiseTaskError(slot, "VX send push message error %i - '%s'\n", code);
        }
    }
    // Comes after Live_RaiseTaskError, which is still given the slot.
    Live_FreeTaskSlot(slot);
    return Live_TaskResultFromStatus(status, code);
}

void Live_PollMessages()
{
    qbLobbyInterface *messaging = Live_GetMessaging();
    if (!messaging)
        return;
    LiveKit *kit = Live_Kit();
    const int count = kit->MessageCount(messaging);
    if (count)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%i messages in store!\n", count);
    // A deleted message leaves the store, and the next one takes its place.
    for (int index = 0; index < kit->MessageCount(messaging);)
    {
        qbMessageHeader header{};
        // Leaving the loop here keeps it from asking for the same index forever. The messages not
        // reached stay for the next call.
        if (!kit->GetMessage(messaging, index, &header))
            break;
        // With three messages of which only the second is deleted, index goes 0, 1, 1, 2: the
        // third has moved to index 1, and the count of 2 then ends the loop.
        if (Live_HandleMessage(header))
            kit->DeleteMessage(messaging, header.messageId);
        else
            index++;
    }
}

void Live_ReceiveInvite(MsgBuffer *message, uint64_t senderId)
{
    // A machine that runs a server takes no invites. The caller still deletes the message.
    if (SV_IsRunning())
        return;
    char text[256];
    uint64_t inviterId = 0;
    uint8_t block[LIVE_JOIN_BLOCK_SIZE];
    char password[128];
    MSG_ReadStringToBuffer(message, text, sizeof(text));
    MSG_ReadBlock(message, &inviterId, sizeof(inviterId));
    MSG_ReadBlock(message, block, sizeof(block));
    // An old sender may still put a join password here; it is read past and
    // dropped at once, never kept or printed.
    MSG_ReadStringToBuffer(message, password, sizeof(password));
    std::memset(password, 0, sizeof(password));
    // Checked after the last read and before any field is used, as a short payload leaves the
    // fields without proper content.
    if (message->overflowed)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Ignoring a game invite that ends early\n");
        return;
    }
    // The payload's id is the sender's word; the store's header is the
    // service's.  An invite that claims another sender is refused.
    if (inviterId != senderId)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Ignoring a game invite whose sender does not match its id\n");
        return;
    }
    // Only invites from users in the friend list are accepted; a negative index means the sender
    // is not in it.
    const int index = Live_FindFriendByUserId(inviterId);
    if (index < 0)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_DONTFILTER,
                                  "Huh, got an invite, but couldn't find a friend index. Hax?\nInvitestring was: %s\n",
                                  text);
        return;
    }
    // The friend list is first changed from here on, so an invite refused above leaves it as it
    // was.
    LiveFriend *entry = Live_GetFriend(index);
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Received invite from %s.\n", Live_GetFriendName(entry->nameIndex));
    entry->online = 1;
    entry->inviteReceived = 1;
    std::memcpy(entry->joinBlock, block, sizeof(block));
    I_CopyBounded(entry->inviteText, text, LIVE_INVITE_TEXT_SIZE);
    // The accessor returns a reference, so this makes the inviter the selected friend. A later
    // invite moves the selection again.
    Live_SelectedFriend() = index;
}

// Meant to be called regularly with the time since the last call. From a countdown of 120 ms,
// calls of 50 ms leave 70, 20 and then 0, and the third call goes on to send.
void Live_SendInvites(int tag, int elapsedMs, int periodMs)
{
    int &countdown = Live_InviteCountdown();
    countdown -= elapsedMs;
    if (countdown < 0)
        countdown = 0;
    if (countdown > 0)
        return;
    // Restarted before the checks below, so a round with nothing to send also waits a full period
    // before the next look.
    countdown = periodMs;

    bool pending = false;
    for (int i = 0; i < LIVE_MAX_FRIENDS && !pending; i++)
        pending = Live_GetFriend(i)->invitePending != 0;
    if (!pending)
        return;
    static const uint8_t noSession[8] = {};
    // The pending flags are still set at this point, so the invites go out in a later round, once
    // a session id is there.
    if (!std::memcmp(live_joinBlock, noSession, sizeof(noSession)))
        return;

    static uint8_t bytes[LIVE_INVITE_MESSAGE_SIZE];
    MsgBuffer message{};
    MSG_InitBuffer(&message, bytes, sizeof(bytes));
    // The message is the same for all friends, so it is written once and shared by the batches.
    Live_WriteInvite(&message);

    uint64_t ids[LIVE_INVITE_BATCH];
    int collected = 0;
    for (int i = 0; i < LIVE_MAX_FRIENDS; i++)
    {
        LiveFriend *entry = Live_GetFriend(i);
        if (entry->invitePending)
        {
            ids[collected++] = entry->userId;
            // Cleared when the friend is put into a batch, not when the service has delivered. A
            // friend marked again is invited again in a later round.
            entry->invitePending = 0;
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sending invite to %s.\n", Live_GetFriendName(entry->nameIndex));
        }
        // The second condition sends the last, partly filled batch and stands outside the pending
        // test, so it works even if the last friend is not invited. With a batch size of 4, nine
        // invites would go out as 4, 4 and 1.
        if (collected == LIVE_INVITE_BATCH || (i == LIVE_MAX_FRIENDS - 1 && collected > 0))
        {
            LiveTaskSlot *slot = Live_AllocTaskSlot(Live_GetTaskSlot(0), tag, LIVE_TASK_INVITE);
            Live_StartSendPushMessage(slot, ids, collected, &message);
            collected = 0;
        }
    }
}
