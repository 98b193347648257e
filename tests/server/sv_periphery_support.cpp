/*
 * Writes a throwaway base folder, starts a server on its map inside the test process, and steps
 * clients through joining it. A client here has no thread of its own: after it sends, it pumps the
 * server through the fixture and then looks at what came back. EnterGame comes after Join, since
 * it needs a connected client and the values learnt while joining.
 */
#include "tests/server/sv_periphery_support.h"

#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/gamestate_reader.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"
#include "universal/info_string.h"

#include <cstdlib>
#include <cstring>

void MapServerTest::SetUp()
{
    ServerTest::SetUp();
    base_ = MakeTempFolder("peripherybase");
    home_ = MakeTempFolder("peripheryhome");
    ASSERT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_alpha.mapbsp", TestBsp_BoxRoomFileText()}}));
    for (const auto &file : baseFiles_)
        ASSERT_TRUE(ZipTest_WriteRaw(base_ + "/" + file.first, file.second));
    // Set before the file system starts, so that the start finds it; the folders are complete by
    // then too.
    Dvar_AssignStringByName("fs_game", game_.c_str());
    TestFs_Start(base_, home_);
    ReadyMapStart(false);
    if (beforeMap_)
        beforeMap_();
    Cmd_ExecuteLine("map mp_alpha");
    ASSERT_EQ(svMap.state, SS_GAME);
}

void MapServerTest::TearDown()
{
    SV_ShutdownServer("EXE_SERVERQUIT");
    ServerTest::TearDown();
    Dvar_AssignStringByName("fs_game", "");
    // A failed ASSERT in SetUp skips the test body but not this method, so the file system may
    // never have started.
    if (FS_Initialized())
        FS_ShutdownSearchPath();
    RemoveTree(base_);
    RemoveTree(home_);
}

std::string PeripheryTest_ArchiveOfSize(int size, int seed)
{
    std::string data;
    for (int i = 0; i < 200; i++)
        data.push_back(static_cast<char>((i * 31 + seed * 7) & 0xFF));
    const std::vector<ZipTestMember> members = {{"readme.txt", data}};
    // Built once without a comment to learn the size of the rest; each comment character then adds
    // one byte. If the bare archive took 320 bytes, a size of 1000 would need 680 characters. size
    // must not be below the bare size.
    const int bare = static_cast<int>(ZipTest_Build(members).size());
    ZipTestOptions options;
    options.comment.assign(static_cast<size_t>(size - bare), static_cast<char>('a' + seed % 26));
    return ZipTest_Build(members, options);
}

bool JoinedClient::Join(const std::string &name, const UserinfoPairs &extra)
{
    if (!test_->ConnectClient(&net, name, nullptr, extra) || !GameState_SendStats(&net))
        return false;
    // Each try sends an empty command message and reads until a game state turns up; between tries
    // the server runs a frame of 1000 ms.
    for (int attempt = 0; attempt < 3; attempt++)
    {
        if (!net.SendMessage(TestClient::BuildClientCommands({})))
            return false;
        test_->PumpServer(200);
        ServerMessage message;
        while (net.ReceiveMessage(&message, 200))
        {
            if (ReadGameState(message))
                return true;
        }
        test_->RunFrames(1, 1000);
    }
    return false;
}

bool JoinedClient::Command(const std::string &text, bool lose)
{
    if (!net.SendReliableCommand(text, lose))
        return false;
    if (!lose)
        test_->PumpServer(200);
    return true;
}

bool JoinedClient::EnterGame()
{
    // The pure check with no archives reported: the check value is the feed.
    if (!Command("cp @ " + std::to_string(checksumFeed)))
        return false;
    InputCommand command;
    std::memset(&command, 0, sizeof(command));
    commandTime += 50;
    command.serverTime = commandTime;
    static PlayerNetState noState;
    InputCommand base;
    MSG_UsercmdBaseFromPlayerState(&noState, &base);
    const int32_t key = Snapshot_MoveKey(checksumFeed, net.messageAcknowledge, net.lastServerCommandText);
    if (!net.SendMessage(Snapshot_BuildMoves({command}, base, key, false)))
        return false;
    test_->PumpServer(200);
    return clientNum >= 0 && svs.clients[clientNum].state == CS_ACTIVE;
}

std::vector<ServerMessageReading> JoinedClient::ReceiveAll(int waitMs)
{
    std::vector<ServerMessageReading> readings;
    ServerMessage message;
    while (net.ReceiveMessage(&message, waitMs))
    {
        // Only the first message gets the full wait: 50 drops to 10 for the rest, while 5 stays 5.
        waitMs = waitMs < 10 ? waitMs : 10;
        ServerMessageReading reading = reader.Read(message);
        // Must come before the move below, which empties the reading.
        for (const ClientCommandText &command : reading.serverCommands)
            TakeCommand(command);
        readings.push_back(std::move(reading));
    }
    return readings;
}
