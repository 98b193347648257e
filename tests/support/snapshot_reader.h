// The client side of snapshots: reads the server commands and the snapshot of
// a decoded server message, keeps the client's ring of 32 received frames,
// and rebuilds each delta-coded snapshot from the frame it names and the
// entity baselines of the game state.  It also writes the client's moves:
// user commands coded with the key of the connection.
#pragma once

#include "network/msg.h"
#include "network/net_records.h"
#include "tests/support/test_client.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct SnapshotView
{
    int32_t messageSequence = 0;  // the channel sequence it came with
    int32_t serverTime = 0;
    int32_t physicsTime = 0;
    int deltaNum = 0;
    int flags = 0;
    PlayerNetState ps{};
    std::map<int, EntityNetState> entities;
    std::map<int, ClientNetInfo> clients;
};

// One download item of a server message (operation 9).
struct DownloadBlockView
{
    enum Kind
    {
        DATA,      // block number, (block 0) file size, data; no data: the end
        ERROR,     // the error text
        REDIRECT,  // the address, the file size, the stay-disconnected flag
    } kind = DATA;
    int32_t block = 0;
    int32_t fileSize = -1;  // block 0 and redirects only
    std::string data;
    std::string text;  // error text or redirect address
    int32_t disconnected = 0;
};

// Reads the item after its operation byte; false when the message ends early.
bool Download_ReadBlock(MsgBuffer *msg, DownloadBlockView *view);

struct ServerMessageReading
{
    std::string error;  // empty when the message read cleanly
    std::vector<ClientCommandText> serverCommands;
    bool hasSnapshot = false;
    std::shared_ptr<SnapshotView> snapshot;
    std::vector<DownloadBlockView> downloads;
};

class SnapshotReader
{
public:
    // The entity baselines come from the game state.
    explicit SnapshotReader(std::map<int, EntityNetState> baselines = {}) : baselines_(std::move(baselines)) {}

    // Reads one message; on success the snapshot joins the ring under its
    // channel sequence.
    ServerMessageReading Read(const ServerMessage &message);

private:
    std::map<int, EntityNetState> baselines_;
    std::shared_ptr<SnapshotView> frames_[32];
};

// What follows a server command operation (8): the command's sequence and
// its text.
ClientCommandText Snapshot_ReadServerCommand(MsgBuffer *msg);
// The key of a move batch: checksumFeed ^ messageAcknowledge ^ the hash of
// the server command the client last acknowledged (at most 32 characters).
int32_t Snapshot_MoveKey(int32_t checksumFeed, int32_t messageAcknowledge, const std::string &lastServerCommand);
// A client message of one move batch (operation 0 delta-coded, 1 not) and the
// end: the count, the commands coded one after the other from the base, the
// four trailer words.
NetBytes Snapshot_BuildMoves(const std::vector<InputCommand> &commands, const InputCommand &base, int32_t key,
                             bool delta = true);
