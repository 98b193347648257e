// The bytes on the wire of a played match stay the same: eight players
// join the box room, spawn with a rifle and play 300 frames of 50 ms as
// skirmishers (walking, turning, aiming at each other and firing), with the
// frame clock, the time source and the game's random seed all set by the
// test.  Every message the server sends them is recorded and compared byte
// for byte with the recording kept in tests/server/wire/match_messages.z.
//
// That recording is the one place where expected bytes come from the
// program itself: it was made with the server as it stood before the
// snapshot writer was reworked for speed, and it is there to prove that the
// rework sends exactly what the server sent before.  Run the test with
// IRONMARCH_RECORD_WIRE=1 to write it again (only after a change meant to
// alter the bytes).
//
// A message is recorded as the client reads it: its channel sequence, its
// four plain bytes and its Huffman-decoded, unscrambled body.  The scramble
// key comes from the challenge, which depends on the clients' ports and the
// server's secret and so differs from run to run; the Huffman code and the
// scramble are fixed functions of the body and that key, so equal bodies
// mean equal datagrams.  The one other number drawn at random that reaches
// the clients, the checksum feed of the game state, is set by the test.
#include "tests/server/sv_test_support.h"

#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/server_process.h"
#include "tests/support/test_player.h"
#include "tools/writers/bsp_writer.h"
#include "universal/math_random.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int PLAYERS = 8;
constexpr int FRAMES = 300;
constexpr int FRAME_MSEC = 50;

std::string RecordingPath() { return std::string(IRONMARCH_SAMPLE_SOURCE) + "/../tests/server/wire/match_messages.z"; }

// The callbacks of the match: the rifle and the grenade are cached at the
// start, and every player spawns with them at a point of a grid given by his
// entity number.  Hits do no damage.
std::string MatchCallbacks()
{
    // The quiet callbacks after these two.
    const std::string quiet = TestGame_QuietCallbacks();
    const std::string connect = "\nCodeCallback_PlayerConnect()\n{\n}\n";
    return "CodeCallback_StartGameType()\n{\n"
           "    precacheitem(\"rifle_mp\");\n"
           "    precacheitem(\"frag_grenade_mp\");\n"
           "}\n"
           "CodeCallback_PlayerConnect()\n{\n"
           "    n = self getentitynumber();\n"
           "    self.sessionstate = \"playing\";\n"
           "    self.maxhealth = 100;\n"
           "    self.health = 100;\n"
           "    self spawn(((n % 4) * 120 - 180, (n - n % 4) * 30 - 60, 0), (0, n * 45, 0));\n"
           "    self giveweapon(\"rifle_mp\");\n"
           "    self givemaxammo(\"rifle_mp\");\n"
           "    self giveweapon(\"frag_grenade_mp\");\n"
           "    self givemaxammo(\"frag_grenade_mp\");\n"
           "    self setspawnweapon(\"rifle_mp\");\n"
           "    self switchtoweapon(\"rifle_mp\");\n"
           "}\n" +
           quiet.substr(quiet.find(connect) + connect.size());
}

// One message as recorded: the player it went to and its bytes (see above;
// a connectionless datagram is recorded whole).
struct Recorded
{
    int player;
    std::string bytes;
};

std::string MessageBytes(const ServerMessage &message)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; i++)
    {
        bytes[i] = static_cast<char>(static_cast<uint32_t>(message.sequence) >> (8 * i));
        bytes[4 + i] = static_cast<char>(static_cast<uint32_t>(message.lastClientCommand) >> (8 * i));
    }
    bytes.append(message.body.begin(), message.body.end());
    return bytes;
}

// The recording as one block: per message its player (one byte), its
// length (four bytes, low first) and its bytes; kept compressed.
std::string Flatten(const std::vector<Recorded> &messages)
{
    std::string flat;
    for (const Recorded &message : messages)
    {
        flat.push_back(static_cast<char>(message.player));
        for (int i = 0; i < 4; i++)
            flat.push_back(static_cast<char>(message.bytes.size() >> (8 * i)));
        flat += message.bytes;
    }
    return flat;
}

std::vector<Recorded> Unflatten(const std::string &flat)
{
    std::vector<Recorded> messages;
    size_t at = 0;
    while (at + 5 <= flat.size())
    {
        const int player = static_cast<uint8_t>(flat[at]);
        uint32_t length = 0;
        for (int i = 0; i < 4; i++)
            length |= static_cast<uint32_t>(static_cast<uint8_t>(flat[at + 1 + i])) << (8 * i);
        at += 5;
        if (length > flat.size() - at)
            break;
        messages.push_back({player, flat.substr(at, length)});
        at += length;
    }
    return messages;
}

bool WriteRecording(const std::string &path, const std::vector<Recorded> &messages)
{
    const std::string flat = Flatten(messages);
    uLongf size = compressBound(static_cast<uLong>(flat.size()));
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef *>(flat.data()), static_cast<uLong>(flat.size()),
                  9) != Z_OK)
        return false;
    const uint32_t whole = static_cast<uint32_t>(flat.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(&whole), sizeof(whole));
    out.write(reinterpret_cast<const char *>(packed.data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool ReadRecording(const std::string &path, std::vector<Recorded> *messages)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t whole = 0;
    if (file.size() < sizeof(whole))
        return false;
    std::memcpy(&whole, file.data(), sizeof(whole));
    std::string flat(whole, '\0');
    uLongf size = whole;
    if (uncompress(reinterpret_cast<Bytef *>(flat.data()), &size,
                   reinterpret_cast<const Bytef *>(file.data() + sizeof(whole)),
                   static_cast<uLong>(file.size() - sizeof(whole))) != Z_OK ||
        size != whole)
        return false;
    *messages = Unflatten(flat);
    return true;
}

// The match, run by hand inside a process of its own (see below).
class WireMatch : public ServerTest
{
public:
    void TestBody() override {}
    void SetUp() override
    {
        ServerTest::SetUp();
        base_ = MakeTempFolder("wirebase");
        home_ = MakeTempFolder("wirehome");
        std::vector<ZipTestMember> members;
        for (ZipTestMember &member : TestGame_MapStartFiles())
        {
            if (member.name == "maps/mp/gametypes/_callbacksetup.gsc")
                member.data = MatchCallbacks();
            members.push_back(member);
        }
        members.push_back({"maps/mp/mp_wire.mapbsp", TestBsp_BoxRoomFileText(), true});
        ASSERT_TRUE(TestFs_WriteMinimalBase(base_, members));
        TestFs_Start(base_, home_);
        ReadyMapStart(false);
        SetDvar("g_gametype", "dm");
        SetDvar("sv_maxclients", "8");
        TestClock_Now();
        Run("map mp_wire");
        ASSERT_EQ(svMap.state, SS_GAME);
        // The map start drew its checksum feed at random, and the game seeded
        // its random numbers from the wall clock.
        svMap.checksumFeed = 0x00830083;
        std::srand(83);
        Math_SetRandomSeed(83);
    }

    void TearDown() override
    {
        SV_ShutdownServer("EXE_SERVERQUIT");
        ServerTest::TearDown();
        RemoveTree(base_);
        RemoveTree(home_);
    }

    struct Player : TestPlayer
    {
        Player(ServerTest *test, int qport, unsigned seed)
            : TestPlayer([=] { return test->MakeClient(qport); }), skirmisher(seed)
        {}
        TestSkirmisher skirmisher;
    };

    // Joins the players (each takes his game state), plays the frames and
    // hands back every message the server sent them, in the order taken.
    std::vector<Recorded> PlayMatch()
    {
        std::vector<Recorded> recorded;
        std::vector<std::unique_ptr<Player>> players;
        for (int i = 0; i < PLAYERS; i++)
        {
            players.push_back(std::make_unique<Player>(this, 8300 + i, 830u + static_cast<unsigned>(i)));
            Player &player = *players.back();
            player.onMessage = [&recorded, i](const ServerMessage &message) {
                recorded.push_back({i, MessageBytes(message)});
            };
            EXPECT_TRUE(ConnectClient(&player.net, "Wire" + std::to_string(i)));
            EXPECT_TRUE(GameState_SendStats(&player.net));
            bool joined = false;
            for (int attempt = 0; attempt < 3 && !joined; attempt++)
            {
                EXPECT_TRUE(player.net.SendMessage(TestClient::BuildClientCommands({})));
                PumpServer();
                ServerMessage message;
                while (!joined && player.net.ReceiveMessage(&message, 200))
                {
                    joined = player.TakeGameState(message);
                    recorded.push_back({i, MessageBytes(message)});
                }
                if (!joined)
                    RunFrames(1, 1000);
            }
            EXPECT_TRUE(joined) << "player " << i;
            if (!joined)
                return recorded;
            EXPECT_TRUE(player.SendMoves());
            PumpServer();
        }
        for (int frame = 0; frame < FRAMES; frame++)
        {
            RunFrames(1, FRAME_MSEC);
            TestClock_Advance(FRAME_MSEC);
            for (int i = 0; i < PLAYERS; i++)
            {
                Player &player = *players[i];
                NetBytes datagram;
                while (player.net.Peer().ReceiveDatagram(&datagram, 0))
                {
                    if (NetPeer::IsOutOfBand(datagram))
                    {
                        recorded.push_back({i, std::string(datagram.begin(), datagram.end())});
                        continue;
                    }
                    std::string error;
                    player.ReadChannelDatagram(datagram, &error);
                    EXPECT_EQ(error, "") << "player " << i << ", frame " << frame;
                }
                player.skirmisher.Steer(&player);
                EXPECT_TRUE(player.SendMoves());
            }
            PumpServer(200);
        }
        int firing = 0;
        for (const auto &player : players)
        {
            EXPECT_GE(player->deltaSnapshots, FRAMES - 10) << "a player not kept in the game";
            firing += player->skirmisher.firingMoves;
        }
        EXPECT_GT(firing, 0);
        return recorded;
    }

    std::string base_;
    std::string home_;
};
}  // namespace

// The match plays in a fresh run of this program, with only this test
// selected: the dvars and the game state that the program's other tests
// leave behind would change what the server sends.  The run writes what it
// recorded to the file IRONMARCH_WIRE_PLAY names.
TEST(WireIdentityTest, AMatchSendsTheSameBytesAsTheRecording)
{
    if (const char *into = std::getenv("IRONMARCH_WIRE_PLAY"))
    {
        WireMatch match;
        match.SetUp();
        ASSERT_FALSE(HasFailure());
        std::vector<Recorded> played;
        {
            PrintCapture quiet;
            played = match.PlayMatch();
        }
        match.TearDown();
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(WriteRecording(into, played)) << into;
        return;
    }
    const std::string folder = MakeTempFolder("wireplay");
    const std::string into = folder + "/played.z";
    const std::string log = folder + "/log.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        setenv("IRONMARCH_WIRE_PLAY", into.c_str(), 1);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
        {
            dup2(out, 1);
            dup2(out, 2);
        }
        execl("/proc/self/exe", "test_server", "--gtest_filter=WireIdentityTest.AMatchSendsTheSameBytesAsTheRecording",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream logFile(log);
    const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    std::vector<Recorded> played;
    const bool read = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadRecording(into, &played);
    RemoveTree(folder);
    ASSERT_TRUE(read) << "the match did not play:\n"
                      << logText.substr(logText.size() > 4000 ? logText.size() - 4000 : 0);

    if (const char *record = std::getenv("IRONMARCH_RECORD_WIRE"); record && std::string(record) == "1")
    {
        ASSERT_TRUE(WriteRecording(RecordingPath(), played)) << RecordingPath();
        GTEST_SKIP() << "recorded " << played.size() << " messages to " << RecordingPath();
    }
    std::vector<Recorded> expected;
    ASSERT_TRUE(ReadRecording(RecordingPath(), &expected)) << RecordingPath();
    for (size_t i = 0; i < played.size() && i < expected.size(); i++)
    {
        ASSERT_EQ(played[i].player, expected[i].player) << "message " << i;
        const std::string &got = played[i].bytes;
        const std::string &want = expected[i].bytes;
        if (got != want)
        {
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                at++;
            FAIL() << "message " << i << " to player " << played[i].player << " differs from byte " << at << " ("
                   << got.size() << " bytes, the recording has " << want.size() << ")";
        }
    }
    EXPECT_EQ(played.size(), expected.size());
}
