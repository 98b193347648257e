// Game client commands on a running game type: a client joins a server
// running the sample's own game types ("dm" first, "tdm" when an input asks
// for it), with cheats on (the map starts as "devmap"), votes allowed and a
// second player (a test client the map's script adds) to vote with.  The
// map's script also reads every player's statistics each frame, so that a
// statistics block the client sends reaches the game's readers.  An input
// is parts separated by "\n##\n"; the low two bits of a part's first byte
// say what the rest is:
//   0  the text of one reliable command with the next sequence number
//      ("callvote", "vote", "say", "say_team", "kill", "userinfo", "mr",
//      "setviewpos", "give", "take", "follownext" and whatever else);
//   1  user commands (44-byte records, at most 8), coded against the player
//      state's base, delta-coded when the next byte is odd; each record's
//      time is taken as a step of 1 to 64 ms after the one before it;
//   2  the statistics block (8,192 bytes, the rest zero) sent as the seven
//      "stats" packets of the connected client, in the order the next
//      seven bytes give (a packet number each);
//   3  the other game type from the next input on (at most once every 256
//      inputs: the map starts again and the client joins again).
// In a command's text the byte 1 stands for the joined client's name and
// the byte 2 for the second player's, so that the commands that look a
// player up by name ("callvote kick", "tempBanUser") find one.  With bit 3 of the first byte set the command is the second
// player's instead (its vote, or a vote it calls); with bit 4 set the
// running vote's time is up after the part (a called vote lasts thirty
// seconds of server time, longer than any input runs), and a frame runs to
// settle it.  With bit 2 set a server frame runs after the part; three
// always run after the input.
#include "fuzz/server_player.h"

#include "game/game.h"
#include "game/g_world.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/server_process.h"
#include "tools/writers/bsp_writer.h"
#include "universal/cmd.h"
#include "universal/com_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
FuzzJoinedClient fuzz_client;
constexpr const char *GAME_FOLDER = "mods/fuzzgame";
constexpr int FRAME = 4;
constexpr int SECOND_PLAYER = 8;
constexpr int VOTE_ENDS = 16;
const char *fuzz_gameType = "dm";
bool fuzz_switchAsked = false;
int fuzz_inputsSinceStart = 0;

const char *const MAP_SCRIPT = R"(// The fuzzed map: a second player to vote with, and the statistics of
// every player read each frame.
main()
{
    level thread addSecondPlayer();
    level thread readStatistics();
}

addSecondPlayer()
{
    wait 0.5;
    if (level.players.size < 2)
        addtestclient();
}

readStatistics()
{
    for (;;)
    {
        wait 0.05;
        players = getentarray("player", "classname");
        for (i = 0; i < players.size; i++)
        {
            for (s = 0; s < 3500; s += 37)
                value = players[i] getstat(s);
        }
    }
}
)";

std::string MapFile()
{
    TestBspMap map = TestBsp_BoxRoom();
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    const char *const spawns[][3] = {{"mp_dm_spawn", "-128 -128 16", ""},
                                     {"mp_dm_spawn", "128 128 16", ""},
                                     {"mp_tdm_spawn", "-128 128 16", "allies"},
                                     {"mp_tdm_spawn", "128 -128 16", "axis"},
                                     {"mp_tdm_spawn", "0 0 16", ""}};
    for (const auto &spawn : spawns)
    {
        map.entities += std::string("{\n\"classname\" \"") + spawn[0] + "\"\n\"origin\" \"" + spawn[1] +
                        "\"\n\"angles\" \"0 90 0\"\n";
        if (spawn[2][0])
            map.entities += std::string("\"script_noteworthy\" \"") + spawn[2] + "\"\n";
        map.entities += "}\n";
    }
    return TestBsp_FileText(map);
}

void StartMap()
{
    FuzzServer &server = FuzzServer_Get();
    static FuzzFolders folders;
    if (FuzzServer_MakeFolders(&folders, "fuzzgame"))
    {
        FuzzServer_WriteSampleGameBase(folders.base, GAME_FOLDER, "mp_fuzzgame", MapFile(),
                                       {"_callbacksetup.gsc", "_sample.gsc", "dm.gsc", "tdm.gsc"}, MAP_SCRIPT);
    }
    fuzz_client.player.reset();
    server.SetDvar("g_allowVote", "1");
    FuzzServer_StartMap(folders.base, folders.home, GAME_FOLDER, fuzz_gameType, "devmap mp_fuzzgame");
    server.SetDvar("sv_reconnectlimit", "0");
    // Every command of an input counts, however fast they come.
    server.SetDvar("sv_floodProtect", "0");
    // The second player joins half a second in.
    server.RunFrames(12, 50);
    fuzz_inputsSinceStart = 0;
}

void Prepare()
{
    static bool mapStarted;
    if (fuzz_switchAsked && fuzz_inputsSinceStart >= 256)
    {
        fuzz_gameType = std::strcmp(fuzz_gameType, "dm") ? "dm" : "tdm";
        mapStarted = false;
    }
    fuzz_switchAsked = false;
    fuzz_inputsSinceStart++;
    FuzzClient_Join(fuzz_client, mapStarted, StartMap);
}

void SendMoves(const uint8_t *bytes, size_t length)
{
    const bool delta = length > 0 && (bytes[0] & 1);
    std::vector<InputCommand> commands;
    int32_t time = fuzz_client.lastState.commandTime;
    for (size_t at = 1; at + sizeof(InputCommand) <= length && commands.size() < 8; at += sizeof(InputCommand))
    {
        InputCommand command;
        std::memcpy(&command, bytes + at, sizeof(command));
        time += 1 + (static_cast<uint32_t>(command.serverTime) & 63);
        command.serverTime = time;
        // A client's own angle is a real number of degrees.
        if (!std::isfinite(command.meleeChargeYaw) || std::fabs(command.meleeChargeYaw) > 360.0f)
            command.meleeChargeYaw = 0.0f;
        commands.push_back(command);
    }
    FuzzClient_SendMessage(fuzz_client, FuzzClient_Moves(fuzz_client, commands, delta));
}

void SendStats(const uint8_t *bytes, size_t length)
{
    const NetEndpoint from = fuzz_client.player->net.Peer().Address();
    uint8_t order[STATS_PACKET_COUNT] = {0, 1, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < STATS_PACKET_COUNT && i < length; i++)
        order[i] = bytes[i];
    std::string block(bytes + std::min<size_t>(length, STATS_PACKET_COUNT), bytes + length);
    block.resize(STATS_BLOCK_SIZE);
    for (const uint8_t packet : order)
    {
        const int number = packet % 8;  // 7: a number the server refuses
        const int offset = std::min(STATS_BLOCK_SIZE, STATS_PACKET_SIZE * number);
        const int size = std::min(STATS_PACKET_SIZE, STATS_BLOCK_SIZE - offset);
        std::string datagram = std::string(4, '\xff') + "stats" + '\0';
        datagram += static_cast<char>(fuzz_client.qport & 0xff);
        datagram += static_cast<char>(fuzz_client.qport >> 8);
        datagram += static_cast<char>(number);
        datagram += block.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
        FuzzServer_Deliver(from, reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size());
    }
}

// The connected player other than the joined client, or -1.
int SecondPlayer()
{
    for (int i = 0; i < level.maxclients; i++)
    {
        if (i != fuzz_client.slot && g_clients[i].connected == CON_CONNECTED)
            return i;
    }
    return -1;
}

// The player's name as the game looks it up (the players of this server
// have no clan tag, so their names are shown as they are).
std::string DisplayName(int slot) { return slot < 0 ? std::string() : g_clients[slot].clientState.name; }

// The command's text with the players' names in place of bytes 1 and 2.
std::string CommandText(const uint8_t *bytes, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length && bytes[i]; i++)
    {
        if (bytes[i] == 1)
            text += DisplayName(fuzz_client.slot);
        else if (bytes[i] == 2)
            text += DisplayName(SecondPlayer());
        else
            text += static_cast<char>(bytes[i]);
    }
    return text;
}

// Runs a command line as the second player's, as the server hands a
// client's command to the game.
void SecondPlayerCommand(const std::string &text)
{
    const int slot = SecondPlayer();
    if (slot < 0)
        return;
    Fuzz_RunTrapped([&] {
        Cmd_PushServerTokens(text.c_str());
        G_DispatchClientCommand(slot);
        Cmd_PopServerTokens();
    });
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    FuzzClient_SyncKeys(fuzz_client);
    for (const std::string &part : Fuzz_SplitParts(data, size))
    {
        if (part.empty())
            continue;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(part.data()) + 1;
        const size_t length = part.size() - 1;
        switch (part[0] & 3)
        {
        case 0:
            if (part[0] & SECOND_PLAYER)
                SecondPlayerCommand(CommandText(bytes, length));
            else
                FuzzClient_SendCommand(fuzz_client, CommandText(bytes, length).c_str());
            break;
        case 1:
            SendMoves(bytes, length);
            break;
        case 2:
            SendStats(bytes, length);
            break;
        default:
            fuzz_switchAsked = true;
            break;
        }
        if ((part[0] & VOTE_ENDS) && level.voteTime)
            level.voteTime = level.time;
        if (part[0] & (FRAME | VOTE_ENDS))
            Fuzz_RunTrapped([] { SV_RunFrame(50); });
        FuzzClient_SyncKeys(fuzz_client);
    }
    for (int frame = 0; frame < 3; frame++)
        Fuzz_RunTrapped([] { SV_RunFrame(50); });
    FuzzClient_SyncKeys(fuzz_client);
}

std::string Part(int mode, const std::string &text) { return std::string(1, static_cast<char>(mode)) + text; }

std::string MovePart(int count, int buttons)
{
    std::string bytes(1, '\1');
    for (int i = 0; i < count; i++)
    {
        InputCommand command{};
        command.serverTime = 50;
        command.forwardMove = 127;
        command.rightMove = static_cast<int8_t>(-40 + 20 * i);
        command.angles[1] = 1000 * i;
        command.buttons = buttons;
        bytes.append(reinterpret_cast<const char *>(&command), sizeof(command));
    }
    return Part(1 | FRAME, bytes);
}

std::vector<std::string> Seeds()
{
    std::string block(STATS_BLOCK_SIZE, '\0');
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<char>(i * 7);
    return {
        Fuzz_JoinParts({MovePart(4, 0), MovePart(8, 1), Part(FRAME, "kill"), MovePart(2, 0)}),
        Fuzz_JoinParts({Part(0, "callvote map_restart"), Part(FRAME, "vote yes"), Part(0, "vote no"),
                        Part(FRAME, "callvote g_gametype tdm"), Part(0, "callvote kick 1")}),
        // A vote the second player passes, one it fails, one whose time runs
        // out, and the kicks and bans of players found by name.
        Fuzz_JoinParts({Part(FRAME, "callvote map_restart"), Part(SECOND_PLAYER | FRAME, "vote yes")}),
        Fuzz_JoinParts({Part(FRAME, "callvote g_gametype tdm"), Part(SECOND_PLAYER | FRAME, "vote no"),
                        Part(SECOND_PLAYER | FRAME, "callvote kick \1"), Part(FRAME, "vote no")}),
        Fuzz_JoinParts({Part(FRAME, "callvote kick \2"), Part(VOTE_ENDS, ""), Part(0, "callvote tempBanUser \2"),
                        Part(SECOND_PLAYER | VOTE_ENDS, "vote yes")}),
        Fuzz_JoinParts({Part(FRAME, "callvote map mp_fuzzgame"), Part(SECOND_PLAYER | VOTE_ENDS, "vote yes"),
                        Part(FRAME, "callvote map_rotate"), Part(SECOND_PLAYER, "callvote tempBanClient 0"),
                        Part(SECOND_PLAYER | FRAME, "callvote typemap dm mp_nosuchmap"), Part(VOTE_ENDS, "")}),
        Fuzz_JoinParts({Part(FRAME, "callvote typemap tdm mp_fuzzgame"), Part(0, "vote yes"),
                        Part(SECOND_PLAYER, "vote yes"), Part(VOTE_ENDS, ""), Part(FRAME, "callvote clientkick 1"),
                        Part(SECOND_PLAYER | VOTE_ENDS, "vote no")}),
        Fuzz_JoinParts({Part(0, "say hello all"), Part(0, "say_team hello team"),
                        Part(FRAME, "userinfo \"\\name\\Renamed\\rate\\25000\\snaps\\30\"")}),
        Fuzz_JoinParts({Part(FRAME, "setviewpos 10 20 30 90"), Part(0, "give health 50"), Part(0, "take health 20"),
                        Part(FRAME, "give all"), Part(0, "god"), Part(0, "noclip")}),
        Fuzz_JoinParts(
            {Part(0, "mr 3 0 team_marinesopfor"), Part(FRAME, "follownext"), Part(0, "followprev"), Part(0, "score")}),
        Fuzz_JoinParts({Part(2 | FRAME, std::string("\0\1\2\3\4\5\6", 7) + block)}),
        Fuzz_JoinParts({Part(2, std::string("\6\5\4\3\2\1\7", 7) + block.substr(0, 3000)), MovePart(1, 0)}),
        Fuzz_JoinParts({Part(3, ""), MovePart(2, 0)}),
    };
}
}  // namespace

FUZZ_TARGET(server_game, Run, Seeds);
