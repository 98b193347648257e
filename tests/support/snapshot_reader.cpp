/*
 * Decodes a server message body in one forward pass, rebuilds the full snapshot it carries, and
 * codes user commands for the other direction. SnapshotReader::Read takes leading server commands,
 * then at most one snapshot, then download blocks, and expects the end operation last. A delta
 * snapshot is merged with an earlier frame from frames_, so one reader has to see all messages of
 * its connection that later ones build on. Failures come back as the error text of the reading,
 * beside whatever was read before them.
 */
#include "tests/support/snapshot_reader.h"

#include "network/msg_delta.h"
#include "network/net_fields.h"

#include <cstring>

namespace
{
constexpr int OP_SERVER_COMMAND = 8;
constexpr int OP_SNAPSHOT = 10;
constexpr int OP_END = 12;
constexpr int OP_DOWNLOAD = 9;
constexpr int ENTITY_END = 1023;
constexpr int PAST_END = 9999;

// Each character is weighted by its position, from 119 up, and read as signed, so bytes from 128
// up subtract. The unsigned sum wraps instead of overflowing. For "a" it is 97 * 119 = 11543, and
// 11543 ^ 11 ^ 0 gives 11548.
int32_t HashKeyText(const std::string &text, int n)
{
    uint32_t sum = 0;
    for (int i = 0; i < n && i < static_cast<int>(text.size()); i++)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])) * (119 + i));
    const int32_t h = static_cast<int32_t>(sum);
    return h ^ (h >> 10) ^ (h >> 20);
}
}  // namespace

ClientCommandText Snapshot_ReadServerCommand(MsgBuffer *msg)
{
    ClientCommandText command;
    command.sequence = MSG_ReadInt32(msg);
    char text[1024];
    MSG_ReadStringToBuffer(msg, text, sizeof(text));
    command.text = text;
    return command;
}

int32_t Snapshot_MoveKey(int32_t checksumFeed, int32_t messageAcknowledge, const std::string &lastServerCommand)
{
    return checksumFeed ^ messageAcknowledge ^ HashKeyText(lastServerCommand, 32);
}

// Each command is coded against the one before it and the first against base, so a reader needs
// the same base and key. The delta flag changes just the operation number, not how the commands
// are coded.
NetBytes Snapshot_BuildMoves(const std::vector<InputCommand> &commands, const InputCommand &base, int32_t key,
                             bool delta)
{
    std::vector<uint8_t> buffer(4096);
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer.data(), static_cast<int>(buffer.size()));
    MSG_PutBits(&msg, delta ? 0 : 1, 3);
    MSG_WriteUInt8(&msg, static_cast<int>(commands.size()));
    InputCommand from = base;
    for (const InputCommand &command : commands)
    {
        MSG_WriteUsercmdDelta(&msg, key, &from, &command);
        from = command;
    }
    for (int i = 0; i < 4; i++)
        MSG_WriteInt32(&msg, 0);
    MSG_PutBits(&msg, 3, 3);
    return NetBytes(buffer.begin(), buffer.begin() + msg.cursize);
}

bool Download_ReadBlock(MsgBuffer *msg, DownloadBlockView *view)
{
    char text[1024];
    view->block = MSG_ReadInt32(msg);
    if (view->block == -1)
    {
        view->kind = DownloadBlockView::REDIRECT;
        MSG_ReadStringToBuffer(msg, text, sizeof(text));
        view->text = text;
        view->fileSize = MSG_ReadInt32(msg);
        view->disconnected = MSG_ReadInt32(msg);
        return !msg->overflowed;
    }
    // Block 0 alone carries a file size, and a size of -1 there means an error text follows in
    // place of data. Later blocks leave fileSize untouched.
    if (view->block == 0)
    {
        view->fileSize = MSG_ReadInt32(msg);
        if (view->fileSize == -1)
        {
            view->kind = DownloadBlockView::ERROR;
            MSG_ReadStringToBuffer(msg, text, sizeof(text));
            view->text = text;
            return !msg->overflowed;
        }
    }
    view->kind = DownloadBlockView::DATA;
    // The mask turns a negative 16-bit result into a length from 0 to 65535, for example -32768
    // into 32768. Checking it against the bytes left comes before the resize, so a cut-off block
    // fails with no data stored.
    const int length = MSG_ReadInt16(msg) & 0xFFFF;
    if (msg->overflowed || length > msg->cursize - msg->readcount)
        return false;
    view->data.resize(static_cast<size_t>(length));
    if (length)
        MSG_ReadBlock(msg, view->data.data(), length);
    return !msg->overflowed;
}

ServerMessageReading SnapshotReader::Read(const ServerMessage &message)
{
    ServerMessageReading reading;
    NetBytes copy = message.body;
    copy.resize(copy.size() + 8, 0);
    MsgBuffer msg;
    std::memset(&msg, 0, sizeof(msg));
    MSG_InitForReading(&msg, copy.data(), static_cast<int>(message.body.size()));
    MSG_StartReading(&msg);
    MSG_ResetEntityRef(&msg);

    int op = MSG_ReadUInt8(&msg);
    while (op == OP_SERVER_COMMAND && !msg.overflowed)
    {
        reading.serverCommands.push_back(Snapshot_ReadServerCommand(&msg));
        op = MSG_ReadUInt8(&msg);
    }
    if (op == OP_SNAPSHOT)
    {
        auto view = std::make_shared<SnapshotView>();
        view->messageSequence = message.sequence;
        view->serverTime = MSG_ReadInt32(&msg);
        view->physicsTime = MSG_ReadInt32(&msg);
        view->deltaNum = MSG_ReadUInt8(&msg);
        view->flags = MSG_ReadUInt8(&msg);
        std::shared_ptr<SnapshotView> base;
        if (view->deltaNum)
        {
            // Message 40 with deltaNum 3 needs frame 37, kept in slot 37 & 31 = 5. That slot still
            // holds frame 5 if 37 was never read, so the stored sequence is compared as well.
            base = frames_[(message.sequence - view->deltaNum) & 31];
            if (!base || base->messageSequence != message.sequence - view->deltaNum)
            {
                reading.error = "delta base " + std::to_string(message.sequence - view->deltaNum) + " not held";
                return reading;
            }
        }
        const int time = view->serverTime;
        MSG_ReadDeltaPlayerState(&msg, time, base ? &base->ps : nullptr, &view->ps, true);

        // Entities: the base's list merged with the numbers that come.
        MSG_ResetEntityRef(&msg);
        // Without a base both iterators are the view's own end, so nothing is copied; inserting
        // into a std::map keeps them valid.
        auto oldIt = base ? base->entities.begin() : view->entities.end();
        auto oldEnd = base ? base->entities.end() : view->entities.end();
        for (;;)
        {
            const int number = MSG_ReadEntityNumber(&msg, 10);
            if (msg.overflowed)
            {
                reading.error = "entities ended early";
                return reading;
            }
            // The merge relies on ascending numbers. With base entities 3, 7 and 12 and a message
            // naming 7 and then the end mark, 3 is copied, 7 is decoded from its old state, and
            // PAST_END lets 12 be copied too.
            const int newNum = number == ENTITY_END ? PAST_END : number;
            while (oldIt != oldEnd && oldIt->first < newNum)
            {
                view->entities[oldIt->first] = oldIt->second;  // unchanged
                ++oldIt;
            }
            if (number == ENTITY_END)
                break;
            EntityNetState from{};
            if (oldIt != oldEnd && oldIt->first == number)
            {
                from = oldIt->second;
                ++oldIt;
            }
            else if (baselines_.count(number))
            {
                from = baselines_[number];
            }
            EntityNetState to{};
            // A true result leaves the entity out of the view. Its base entry was already stepped
            // over, so it is not copied later either.
            if (!MSG_ReadDeltaEntity(&msg, time, &from, &to, number))
                view->entities[number] = to;
        }

        // Client states, each behind a 1 bit; the list ends with a 0 bit.
        MSG_ResetEntityRef(&msg);
        auto oldCs = base ? base->clients.begin() : view->clients.end();
        auto oldCsEnd = base ? base->clients.end() : view->clients.end();
        for (;;)
        {
            const int more = MSG_ReadSingleBit(&msg);
            const int number = more == 1 ? MSG_ReadEntityNumber(&msg, 6) : PAST_END;
            if (msg.overflowed)
            {
                reading.error = "client states ended early";
                return reading;
            }
            while (oldCs != oldCsEnd && oldCs->first < number)
            {
                view->clients[oldCs->first] = oldCs->second;
                ++oldCs;
            }
            if (more != 1)
                break;
            ClientNetInfo from{};
            const bool haveBase = oldCs != oldCsEnd && oldCs->first == number;
            if (haveBase)
            {
                from = oldCs->second;
                ++oldCs;
            }
            ClientNetInfo to{};
            // Clients have no baselines: one the base lacks is decoded with a null old state.
            if (!MSG_ReadDeltaClientState(&msg, time, haveBase ? &from : nullptr, &to, number))
                view->clients[number] = to;
        }
        reading.hasSnapshot = true;
        reading.snapshot = view;
        // Stored once the client list has been read to its end, so a cut-off snapshot never
        // becomes a base. The caller's reading shares this object, and changing it would change
        // what later deltas start from.
        frames_[message.sequence & 31] = view;
        // Any padding bytes, then the end.
        do
            op = MSG_ReadUInt8(&msg);
        while (op == 0 && !msg.overflowed);
    }
    while (op == OP_DOWNLOAD && !msg.overflowed)
    {
        DownloadBlockView view;
        if (!Download_ReadBlock(&msg, &view))
        {
            reading.error = "download block ended early";
            return reading;
        }
        reading.downloads.push_back(view);
        op = MSG_ReadUInt8(&msg);
    }
    // The frame is already stored by now, so an error set here can stand beside hasSnapshot;
    // callers need to check both.
    if (op != OP_END)
        reading.error = "no end operation: " + std::to_string(op);
    else if (msg.overflowed)
        reading.error = "the message ended early";
    return reading;
}
