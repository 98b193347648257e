// File downloads over 127.0.0.1: a loading client fetches the mod's archives
// in 2,048-byte blocks with acknowledgements (and survives a lost one), a
// stalled window is sent again after a second, names outside the offered
// archives are refused, and a web redirect is sent when the client takes one.
#include "tests/server/sv_periphery_support.h"

#include <string>
#include <vector>

namespace
{
const std::string kFour = PeripheryTest_ArchiveOfSize(4096, 1);
const std::string kThree = PeripheryTest_ArchiveOfSize(3000, 2);
const std::string kOdd = PeripheryTest_ArchiveOfSize(700, 3);

class DownloadTest : public MapServerTest
{
protected:
    void SetUp() override
    {
        baseFiles_ = {{"mods/dl/four.zqd", kFour},
                      {"mods/dl/three.zqd", kThree},
                      {"mods/dl/q?x#y.zqd", kOdd},
                      {"elsewhere/stray.zqd", kOdd},
                      {"main/config_mp.cfg", "seta rcon_password secret\n"},
                      {"default_mp.cfg", "seta rcon_password secret\n"}};
        game_ = "mods/dl";
        MapServerTest::SetUp();
    }
};

struct Transfer
{
    std::string data;
    std::vector<std::pair<int, int>> blocks;  // block number and length, as they arrived
    int fileSize = -1;
    bool ended = false;
    std::vector<DownloadBlockView> others;  // errors and redirects
    int firstBlockTime[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int repeatTime = -1;  // svs.time a block came a second time
};

// Asks for a file and follows it as a client does: each block due next is
// kept and acknowledged, others are ignored.  The acknowledgement of
// loseAck is lost on the way (the next packet carries it again); the first
// message with block loseBlock is lost.
Transfer Fetch(ServerTest *test, JoinedClient *client, const std::string &name, int loseAck = -1, int loseBlock = -1)
{
    Transfer transfer;
    EXPECT_TRUE(client->Command("download " + name));
    int expected = 0;
    bool blockLost = false;
    for (int frame = 0; frame < 100 && !transfer.ended; frame++)
    {
        test->RunFrames(1, 50);
        for (const ServerMessageReading &reading : client->ReceiveAll())
        {
            EXPECT_EQ(reading.error, "");
            for (const DownloadBlockView &view : reading.downloads)
            {
                if (view.kind != DownloadBlockView::DATA)
                {
                    transfer.others.push_back(view);
                    transfer.ended = true;
                    continue;
                }
                if (view.block < 8)
                {
                    if (transfer.firstBlockTime[view.block] < 0)
                        transfer.firstBlockTime[view.block] = svs.time;
                    else if (transfer.repeatTime < 0)
                        transfer.repeatTime = svs.time;
                }
                if (view.block == loseBlock && !blockLost)
                {
                    blockLost = true;
                    continue;
                }
                if (view.block != expected)
                    continue;
                if (view.block == 0)
                    transfer.fileSize = view.fileSize;
                transfer.blocks.push_back({view.block, static_cast<int>(view.data.size())});
                transfer.data += view.data;
                expected++;
                EXPECT_TRUE(client->Command("nextdl " + std::to_string(view.block), view.block == loseAck));
                if (view.data.empty())
                    transfer.ended = true;
            }
        }
    }
    return transfer;
}

// A game state is longer than one fragment: its pieces go out one per rate
// delay (about 0.3 s apart at the default sv_maxRate of 5,000), and the
// client reads it when the last piece has come.
bool IsGameState(const ServerMessageReading &reading)
{
    return reading.error == "no end operation: 1";  // a game state, not a snapshot or a download message
}

// The whole game states that come in the next frames.
int GameStatesWithin(ServerTest *test, JoinedClient *client, int frames)
{
    int count = 0;
    for (int frame = 0; frame < frames; frame++)
    {
        test->RunFrames(1, 50);
        for (const ServerMessageReading &reading : client->ReceiveAll())
            count += IsGameState(reading);
    }
    return count;
}

// Runs frames until a whole game state has come; false when none came
// within three seconds.
bool AwaitGameState(ServerTest *test, JoinedClient *client)
{
    for (int frame = 0; frame < 60; frame++)
    {
        test->RunFrames(1, 50);
        for (const ServerMessageReading &reading : client->ReceiveAll())
        {
            if (IsGameState(reading))
                return true;
        }
    }
    return false;
}
}  // namespace

TEST_F(DownloadTest, TwoArchivesArriveByteExactWithAnAcknowledgementLost)
{
    JoinedClient client(this, 2701);
    ASSERT_TRUE(client.Join("Fetcher", {{"rate", "25000"}}));
    ASSERT_EQ(svs.clients[client.clientNum].state, CS_CLIENTLOADING);

    PrintCapture capture;
    const Transfer four = Fetch(this, &client, "mods/dl/four.zqd", 1);
    ASSERT_TRUE(four.ended);
    EXPECT_EQ(four.fileSize, 4096);
    const std::vector<std::pair<int, int>> fourBlocks = {{0, 2048}, {1, 2048}, {2, 0}};
    EXPECT_EQ(four.blocks, fourBlocks);
    EXPECT_TRUE(four.data == kFour);

    const Transfer three = Fetch(this, &client, "mods/dl/three.zqd", 0);
    ASSERT_TRUE(three.ended);
    EXPECT_EQ(three.fileSize, 3000);
    const std::vector<std::pair<int, int>> threeBlocks = {{0, 2048}, {1, 952}, {2, 0}};
    EXPECT_EQ(three.blocks, threeBlocks);
    EXPECT_TRUE(three.data == kThree);

    // Both ends were acknowledged: the server closed the downloads.
    RunFrames(2, 50);
    const std::string printed = capture.Text();
    EXPECT_NE(printed.find("clientDownload: 0 : beginning \"mods/dl/four.zqd\""), std::string::npos);
    EXPECT_NE(printed.find("clientDownload: 0 : file \"mods/dl/four.zqd\" completed"), std::string::npos);
    EXPECT_NE(printed.find("clientDownload: 0 : file \"mods/dl/three.zqd\" completed"), std::string::npos);
    EXPECT_EQ(svs.clients[0].downloadName[0], 0);
    EXPECT_EQ(svs.clients[0].downloadFile, 0);
    EXPECT_EQ(svs.clients[0].state, CS_CLIENTLOADING);
}

TEST_F(DownloadTest, AStalledWindowIsSentAgainAfterASecond)
{
    JoinedClient client(this, 2702);
    ASSERT_TRUE(client.Join("Patient", {{"rate", "25000"}}));
    const Transfer three = Fetch(this, &client, "mods/dl/three.zqd", -1, 1);
    ASSERT_TRUE(three.ended);
    EXPECT_TRUE(three.data == kThree);
    // Block 2 came on time but was not due; after a second without an
    // acknowledgement the window went again from block 1.
    ASSERT_GE(three.repeatTime, 0);
    EXPECT_GT(three.repeatTime - three.firstBlockTime[2], 1000 - 50);
    EXPECT_LE(three.repeatTime - three.firstBlockTime[1], 1000 + 2 * 50);
}

TEST_F(DownloadTest, OnlyOfferedArchivesCanBeFetched)
{
    JoinedClient client(this, 2703);
    ASSERT_TRUE(client.Join("Prober", {{"rate", "25000"}}));
    struct Case
    {
        const char *name;
        const char *error;
    };
    const Case cases[] = {
        {"../main/config_mp.cfg", "EXE_AUTODL_FILENOTONSERVER\025../main/config_mp.cfg"},
        {"default_mp.cfg", "EXE_AUTODL_FILENOTONSERVER\025default_mp.cfg"},
        {"main/config_mp.cfg", "EXE_AUTODL_FILENOTONSERVER\025main/config_mp.cfg"},
        {"main/zq_00.zqd", "EXE_CANTAUTODLGAMEPAK\025main/zq_00.zqd"},
        {"elsewhere/stray.zqd", "EXE_AUTODL_FILENOTONSERVER\025elsewhere/stray.zqd"},
        {"mods/dl/missing.zqd", "EXE_AUTODL_FILENOTONSERVER\025mods/dl/missing.zqd"},
    };
    for (const Case &c : cases)
    {
        PrintCapture capture;
        const Transfer transfer = Fetch(this, &client, c.name);
        ASSERT_EQ(transfer.others.size(), 1u) << c.name;
        EXPECT_EQ(transfer.others[0].kind, DownloadBlockView::ERROR) << c.name;
        EXPECT_EQ(transfer.others[0].text, c.error);
        EXPECT_TRUE(transfer.data.empty()) << c.name;
        EXPECT_EQ(svs.clients[0].downloadName[0], 0);
        EXPECT_EQ(capture.Text().find("beginning"), std::string::npos) << c.name;
    }

    SetDvar("sv_allowDownload", "0");
    const Transfer disabled = Fetch(this, &client, "mods/dl/four.zqd");
    ASSERT_EQ(disabled.others.size(), 1u);
    EXPECT_EQ(disabled.others[0].text, "EXE_AUTODL_SERVERDISABLED_PURE\025mods/dl/four.zqd");
    SetDvar("sv_allowDownload", "1");
}

TEST(DownloadNames, OnlyArchivesOfTheReferencedListPass)
{
    // Checked before the file system is asked: none of these ever opens.
    for (const char *name : {"../mods/dl/four.zqd", "/mods/dl/four.zqd", "mods\\dl\\four.zqd", "mods/dl:four.zqd",
                             "mods/dl/four.cfg", ".zqd", "", "mods/dl/four"})
        EXPECT_FALSE(SV_IsDownloadableName(name)) << name;
}

TEST_F(DownloadTest, AWebClientIsRedirectedAndFallsBackToStreaming)
{
    SetDvar("sv_wwwDownload", "1");
    SetDvar("sv_wwwBaseURL", "http://dl.example/files");
    JoinedClient client(this, 2704);
    ASSERT_TRUE(client.Join("Surfer", {{"rate", "25000"}, {"cl_wwwDownload", "1"}}));

    PrintCapture capture;
    Transfer odd = Fetch(this, &client, "mods/dl/q?x#y.zqd");
    ASSERT_EQ(odd.others.size(), 1u);
    EXPECT_EQ(odd.others[0].kind, DownloadBlockView::REDIRECT);
    // The name cannot turn into a query or a fragment of the address.
    EXPECT_EQ(odd.others[0].text, "http://dl.example/files/mods/dl/q%3Fx%23y.zqd");
    EXPECT_EQ(odd.others[0].fileSize, 700);
    EXPECT_EQ(odd.others[0].disconnected, 0);
    EXPECT_NE(capture.Text().find("Redirecting client 'Surfer' to http://dl.example/files/mods/dl/q%3Fx%23y.zqd"),
              std::string::npos);

    // After "ack" the web carries the file: no download data is added.
    ASSERT_TRUE(client.Command("wwwdl ack"));
    ASSERT_TRUE(client.Command("download mods/dl/four.zqd"));
    RunFrames(3, 50);
    for (const ServerMessageReading &reading : client.ReceiveAll())
        EXPECT_TRUE(reading.downloads.empty());

    // "fail": the next request is streamed from block 0.
    PrintCapture failed;
    ASSERT_TRUE(client.Command("wwwdl fail"));
    EXPECT_NE(failed.Text().find("Client 'Surfer' reported that the http download of "
                                 "'http://dl.example/files/mods/dl/q%3Fx%23y.zqd' failed, falling back to a server "
                                 "download"),
              std::string::npos);
    // The game state is sent again; the download waits until all of it has
    // gone out.
    ASSERT_TRUE(AwaitGameState(this, &client));
    const Transfer four = Fetch(this, &client, "mods/dl/four.zqd");
    ASSERT_TRUE(four.ended);
    EXPECT_TRUE(four.others.empty());
    EXPECT_TRUE(four.data == kFour);
    SetDvar("sv_wwwDownload", "0");
    SetDvar("sv_wwwBaseURL", "");
}

TEST_F(DownloadTest, ProtocolFaultsDropTheClient)
{
    struct Case
    {
        std::vector<std::string> commands;
        const char *reason;
    };
    const Case cases[] = {
        {{"download mods/dl/four.zqd", "nextdl 3"}, "broken download"},
        {{"wwwdl ack"}, "Unexpected www download message."},
    };
    int qport = 2710;
    for (const Case &c : cases)
    {
        JoinedClient client(this, qport++);
        ASSERT_TRUE(client.Join("Faulty", {{"rate", "25000"}}));
        const int slot = client.clientNum;
        PrintCapture capture;
        for (const std::string &command : c.commands)
        {
            ASSERT_TRUE(client.Command(command));
            RunFrames(1, 50);
        }
        EXPECT_EQ(svs.clients[slot].state, CS_ZOMBIE) << c.reason;
        EXPECT_NE(capture.Text().find(c.reason), std::string::npos) << capture.Text();
        RunFrames(50, 50);  // the zombie slot is freed
    }
}

TEST_F(DownloadTest, AFastClientGetsThreeBlocksAMessageAndCanAskForThemAgainOrStop)
{
    SetDvar("sv_maxRate", "0");
    JoinedClient client(this, 2720);
    ASSERT_TRUE(client.Join("Quick", {{"rate", "90000"}}));
    ASSERT_TRUE(client.Command("download mods/dl/four.zqd"));
    // The blocks of the next message that carries any (such a message comes
    // in fragments, one a frame).
    auto blocksOfNextFrame = [&] {
        for (int frame = 0; frame < 12; frame++)
        {
            RunFrames(1, 50);
            for (const ServerMessageReading &reading : client.ReceiveAll())
            {
                std::vector<int> blocks;
                for (const DownloadBlockView &view : reading.downloads)
                    blocks.push_back(view.block);
                if (!blocks.empty())
                    return blocks;
            }
        }
        return std::vector<int>();
    };
    // 90,000 bytes a second at 50 ms a message: three blocks in one message.
    EXPECT_EQ(blocksOfNextFrame(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(blocksOfNextFrame().empty());

    // retransdl of the block due next sends the window again at once.
    ASSERT_TRUE(client.Command("retransdl 0"));
    EXPECT_EQ(blocksOfNextFrame(), (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(client.Command("retransdl 1"));  // not the block due: ignored
    EXPECT_TRUE(blocksOfNextFrame().empty());

    // stopdl ends it: nothing more is sent, even after a second.
    ASSERT_TRUE(client.Command("stopdl"));
    EXPECT_EQ(svs.clients[0].downloadName[0], 0);
    EXPECT_EQ(svs.clients[0].downloadRequested, 0);
    RunFrames(25, 50);
    for (const ServerMessageReading &reading : client.ReceiveAll())
        EXPECT_TRUE(reading.downloads.empty());

    // donedl: the client has what it needs and gets the game state again.
    ASSERT_TRUE(client.Command("donedl"));
    EXPECT_TRUE(AwaitGameState(this, &client));
    SetDvar("sv_maxRate", "5000");
}

// Blocks the server has read ahead but not yet put into a message cannot be
// acknowledged: a client that claims all of them before they came is dropped
// and the file is never reported complete.
TEST_F(DownloadTest, BlocksNeverSentCannotBeAcknowledged)
{
    JoinedClient client(this, 2730);
    ASSERT_TRUE(client.Join("Hasty", {{"rate", "25000"}}));
    const int slot = client.clientNum;
    ASSERT_TRUE(client.Command("download mods/dl/four.zqd"));
    RunFrames(1, 50);  // reads blocks 0 to 2 ahead, sends block 0 (one a message at this rate)
    PrintCapture capture;
    ASSERT_TRUE(client.Command("nextdl 0"));
    ASSERT_TRUE(client.Command("nextdl 1"));
    ASSERT_TRUE(client.Command("nextdl 2"));
    RunFrames(1, 50);
    const std::string printed = capture.Text();
    EXPECT_EQ(printed.find("completed"), std::string::npos) << printed;
    EXPECT_NE(printed.find("broken download"), std::string::npos) << printed;
    EXPECT_EQ(svs.clients[slot].state, CS_ZOMBIE);
    RunFrames(50, 50);  // the zombie slot is freed
}

// "donedl" brings back the game state, but sixty of them in one packet bring
// back one, and another comes only after the resend interval.  The windows
// are long enough for a whole game state to arrive in its fragments.
TEST_F(DownloadTest, ManyDoneDownloadsBringBackOneGameState)
{
    JoinedClient client(this, 2731);
    ASSERT_TRUE(client.Join("Eager", {{"rate", "25000"}}));
    // The game state of the join went out through the same gate: its
    // interval runs out first.
    RunFrames(20, 50);
    for (int i = 0; i < 59; i++)
        ASSERT_TRUE(client.Command("donedl", true));  // lost: the next packet carries them all
    ASSERT_TRUE(client.Command("donedl"));
    // Half a second later, while the game state is still on its way, one
    // more is asked for: too early, it brings nothing (a game state sent
    // then would also push out the rest of the first one at once).
    int count = GameStatesWithin(this, &client, 10);
    ASSERT_TRUE(client.Command("donedl"));
    count += GameStatesWithin(this, &client, 50);
    EXPECT_EQ(count, 1);

    // Over a second after the first was sent: the next request is served.
    ASSERT_TRUE(client.Command("donedl"));
    EXPECT_EQ(GameStatesWithin(this, &client, 60), 1);
}

// Three seconds after a finished download, twenty "donedl" sent one at a
// time, a tenth of a second apart, bring back a game state about once a
// second.  With the server id of the map the commands run; packets of an
// older map run only the commands allowed before the client is active
// ("donedl" is not one), but they acknowledge messages sent after the game
// state, so the lost game state is sent again, as often.
TEST_F(DownloadTest, SpacedDoneDownloadsAfterADownloadBringBackAGameStateEachSecond)
{
    for (const bool staleServerId : {false, true})
    {
        JoinedClient client(this, staleServerId ? 2733 : 2732);
        ASSERT_TRUE(client.Join("Patient", {{"rate", "25000"}}));
        const Transfer transfer = Fetch(this, &client, "mods/dl/three.zqd");
        ASSERT_TRUE(transfer.ended);
        EXPECT_EQ(transfer.data, kThree);
        RunFrames(60, 50);
        client.ReceiveAll();
        if (staleServerId)
            client.net.serverId = (client.net.serverId + 0x10) & 0xFF;
        int count = 0;
        for (int i = 0; i < 20; i++)
        {
            ASSERT_TRUE(client.Command("donedl"));
            count += GameStatesWithin(this, &client, 2);
        }
        count += GameStatesWithin(this, &client, 40);
        EXPECT_GE(count, 2) << staleServerId;
        EXPECT_LE(count, 4) << staleServerId;
        ASSERT_TRUE(client.Command("disconnect"));
        RunFrames(50, 50);
    }
}
