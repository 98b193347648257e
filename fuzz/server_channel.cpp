// In-channel client messages after a real connect: a client joins a server
// running a box-room map (challenge, connect, statistics, game state, first
// move), and each input is a series of messages from its address.  An input
// is parts separated by "\n##\n"; the low two bits of a part's first byte
// say what the rest is:
//   0  a whole datagram (channel header, fragments, anything; connectionless
//      ones such as voice, statistics and keep-alives too);
//   1  a message body (operations in the bit stream) that the client frames,
//      Huffman-codes and scrambles as a real client does;
//   2  the text of one reliable command with the next sequence number;
//   3  user commands (44-byte records, at most 8) coded with the right key
//      against the player state's base, delta-coded when the next byte is
//      odd.
// With bit 2 of that byte set a server frame runs after the part; one
// always runs after the input.  With bit 3 set, server frames run before the
// part until the download asked for has been answered: the block the client
// acknowledges next has reached it, or the name was refused.  The answer
// rides in the client's next message, which waits until the pieces of a
// long message before it (a game state, a block) have gone out at the
// client's rate, several frames; a real client too acknowledges a block
// once it came.  The client always has qport 3000, as the seeds' datagrams
// carry it.  The mod folder holds an archive that clients may download.  A
// client the input got dropped joins again before the next one.
#include "fuzz/server_player.h"

#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/info_string.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace
{
// The client in the game.
FuzzJoinedClient fuzz_client;
constexpr int FUZZ_QPORT = 3000;  // the qport of FuzzJoinedClient
constexpr const char *GAME_FOLDER = "mods/fuzzchan";
constexpr const char *DOWNLOAD_NAME = "mods/fuzzchan/fuzzdl.zqd";
constexpr int FRAME = 4;        // a server frame runs after the part
constexpr int AWAIT_BLOCK = 8;  // frames run before the part until the download was answered

// At most two seconds of server time for one block to come: a game state
// sent again just before it (after "donedl" or "wwwdl fail") goes first, in
// five fragments about 0.3 s apart at the default rate, then the block's
// own message in two.
constexpr int DOWNLOAD_WAIT_FRAMES = 40;

// Runs server frames until the download asked for has been answered: the
// file is open and the block due next has come to the client (the server
// has put it in a message and sent every piece of that message).  It ends
// at once when no download runs (none asked for, refused or ended) or the
// client is gone.
void AwaitDownloadBlock()
{
    for (int frame = 0; frame < DOWNLOAD_WAIT_FRAMES; frame++)
    {
        const ServerClient &client = svs.clients[0];
        if (client.state < CS_CONNECTED || !client.downloadName[0] ||
            (client.downloadFile && client.downloadSentBlocks > client.downloadAckBlock &&
             !client.netchan.sendingFragments))
            return;
        Fuzz_RunTrapped([] { SV_RunFrame(50); });
    }
}

// Starts the map the client plays on: the first time on a base folder made
// here, later again when the server went down or a client can no longer
// join.
void StartMap()
{
    FuzzServer &server = FuzzServer_Get();
    static FuzzFolders folders;
    if (FuzzServer_MakeFolders(&folders, "fuzzchan"))
    {
        // The map and what the game's start reads.
        if (!TestGame_WriteMapBase(folders.base, {{"maps/mp/mp_alpha.mapbsp", TestBsp_BoxRoomFileText()}}))
            Fuzz_Finding("the base folder could not be written");
        // The mod's archive, of three download blocks and a bit.
        const std::string archive = ZipTest_Build({{"readme.txt", std::string(6500, 'r')}});
        Fuzz_WriteFile(folders.base + "/" + DOWNLOAD_NAME, archive.data(), archive.size());
    }
    fuzz_client.player.reset();
    FuzzServer_StartMap(folders.base, folders.home, GAME_FOLDER, "tdm", "map mp_alpha");
    // Joins again right after a drop.
    server.SetDvar("sv_reconnectlimit", "0");
    server.SetDvar("sv_allowDownload", "1");
    server.SetDvar("sv_voice", "1");
}

void Prepare()
{
    // The server of the harness starts without a map loaded.
    static bool mapStarted;
    FuzzClient_Join(fuzz_client, mapStarted, StartMap);
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    FuzzClient_SyncKeys(fuzz_client);
    TestClient &net = fuzz_client.player->net;
    for (const std::string &part : Fuzz_SplitParts(data, size))
    {
        if (part.empty())
            continue;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(part.data()) + 1;
        const size_t length = part.size() - 1;
        if (part[0] & AWAIT_BLOCK)
        {
            AwaitDownloadBlock();
            FuzzClient_SyncKeys(fuzz_client);
        }
        switch (part[0] & 3)
        {
        case 0:
            FuzzServer_Deliver(net.Peer().Address(), bytes, length);
            break;
        case 1:
            FuzzClient_SendMessage(fuzz_client, NetBytes(bytes, bytes + length));
            break;
        case 2: {
            const std::string text = std::string(reinterpret_cast<const char *>(bytes), length).c_str();
            FuzzClient_SendCommand(fuzz_client, text);
            break;
        }
        case 3: {
            const bool delta = length > 0 && (bytes[0] & 1);
            std::vector<InputCommand> commands;
            for (size_t at = 1; at + sizeof(InputCommand) <= length && commands.size() < 8; at += sizeof(InputCommand))
            {
                InputCommand command;
                std::memcpy(&command, bytes + at, sizeof(command));
                // A client's own angle is a real number of degrees.
                if (!std::isfinite(command.meleeChargeYaw) || std::fabs(command.meleeChargeYaw) > 360.0f)
                    command.meleeChargeYaw = 0.0f;
                commands.push_back(command);
            }
            FuzzClient_SendMessage(fuzz_client, FuzzClient_Moves(fuzz_client, commands, delta));
            break;
        }
        }
        if (part[0] & 4)
            Fuzz_RunTrapped([] { SV_RunFrame(50); });
        FuzzClient_SyncKeys(fuzz_client);
    }
    Fuzz_RunTrapped([] { SV_RunFrame(50); });
    FuzzClient_SyncKeys(fuzz_client);
}

std::string Part(int mode, const void *data, size_t size)
{
    std::string part(1, static_cast<char>(mode));
    part.append(static_cast<const char *>(data), size);
    return part;
}

std::string Part(int mode, const std::string &text) { return Part(mode, text.data(), text.size()); }

std::string MovePart(bool delta, int count)
{
    std::string bytes(1, delta ? '\1' : '\0');
    for (int i = 0; i < count; i++)
    {
        InputCommand command{};
        command.serverTime = 350 + 50 * i;
        command.forwardMove = 127;
        command.rightMove = -40;
        command.angles[1] = 1000 * i;
        command.buttons = 1 << i;
        command.weapon = static_cast<uint8_t>(i);
        bytes.append(reinterpret_cast<const char *>(&command), sizeof(command));
    }
    return Part(3, bytes);
}

// A connectionless datagram: four 0xFF bytes, the command word and its end,
// then binary data.
std::string Oob(const std::string &word, const std::string &data = std::string())
{
    return std::string(4, '\xff') + word + '\0' + data;
}

std::string Qport() { return std::string{static_cast<char>(FUZZ_QPORT & 0xFF), static_cast<char>(FUZZ_QPORT >> 8)}; }

std::vector<std::string> Seeds()
{
    const NetBytes commands = TestClient::BuildClientCommands({{1, "userinfo \"\\name\\Other\\rate\\5000\""}});
    // Voice from the player: one packet of 12 bytes, then one of two packets.
    const std::string voice = Oob("v", Qport() + '\1' + '\x0c' + std::string(12, 'v'));
    const std::string voiceTwo = Oob("v", Qport() + '\2' + '\3' + "abc" + '\1' + "d");
    // Statistics packets 0 and the last, short one again.
    const int last = STATS_PACKET_COUNT - 1;
    const std::string stats = Oob("stats", Qport() + '\0' + std::string(STATS_PACKET_SIZE, '\x01'));
    const std::string statsLast = Oob("stats", Qport() + static_cast<char>(last) +
                                                   std::string(STATS_BLOCK_SIZE - last * STATS_PACKET_SIZE, '\x02'));
    const std::string download = std::string("download ") + DOWNLOAD_NAME;
    // A body that does not compress, so that the channel sends it in
    // fragments.
    std::string noise;
    for (uint32_t x = 12345; noise.size() < 4000;)
    {
        x = x * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(x >> 24));
    }
    return {
        Fuzz_JoinParts({MovePart(true, 3)}),
        Fuzz_JoinParts({MovePart(false, 1), MovePart(true, 8)}),
        Fuzz_JoinParts({Part(2, "userinfo \"\\name\\Renamed\\rate\\25000\\snaps\\30\""), Part(2, "cp @ 123")}),
        Fuzz_JoinParts({Part(2, "muteplayer 1"), Part(2, "unmuteplayer 1"), Part(2, "vdr 1 2 3")}),
        Fuzz_JoinParts({Part(2, "disconnect")}),
        Fuzz_JoinParts({Part(1, commands.data(), commands.size())}),
        Fuzz_JoinParts({Part(1, noise), Part(0, Oob("XX"))}),
        Fuzz_JoinParts({Part(0, std::string("\x05\x00\x00\x00\xb8\x0b\x10\x01\x02", 9))}),
        Fuzz_JoinParts(
            {Part(0, std::string("\x06\x00\x00\x80\xb8\x0b\x00\x00\x00\x00\x10\x00", 12) + std::string(16, 'x'))}),
        Fuzz_JoinParts({Part(FRAME, voice), Part(0, voiceTwo), Part(FRAME, Oob("XX"))}),
        Fuzz_JoinParts({Part(0, Oob("XX")), Part(0, stats), Part(FRAME, statsLast)}),
        // A whole download: the request, each block acknowledged once it
        // came (the last, empty one ends it), and the client's "done".
        Fuzz_JoinParts({Part(2 | FRAME, download), Part(2 | AWAIT_BLOCK, "nextdl 0"), Part(2 | AWAIT_BLOCK, "nextdl 1"),
                        Part(2 | AWAIT_BLOCK, "nextdl 2"), Part(2 | AWAIT_BLOCK, "nextdl 3"),
                        Part(2 | AWAIT_BLOCK, "nextdl 4"), Part(2 | FRAME, "donedl")}),
        // Stopped, sent again, refused names, a web download's words.
        Fuzz_JoinParts({Part(2 | FRAME, download), Part(2 | AWAIT_BLOCK, "retransdl"), Part(2, "stopdl"),
                        Part(2 | FRAME, "download main/zq_00.zqd"), Part(2 | AWAIT_BLOCK, "download ../x.zqd"),
                        Part(2 | AWAIT_BLOCK, "wwwdl fail"), Part(2, "wwwdl done")}),
    };
}
}  // namespace

FUZZ_TARGET(server_channel, Run, Seeds);
