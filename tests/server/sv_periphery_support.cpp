#include "tests/server/sv_periphery_support.h"

#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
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
    ASSERT_TRUE(TestFs_WriteMinimalBase(base_, {{"maps/mp/mp_alpha.mapbsp", TestBsp_BoxRoomFileText()}}));
    for (const auto &file : baseFiles_)
        ASSERT_TRUE(ZipTest_WriteRaw(base_ + "/" + file.first, file.second));
    Dvar_AssignStringByName("fs_game", game_.c_str());
    TestFs_Start(base_, home_);
    Dvar_AssignBoolByName("useFastFile", false);
    if (!com_hunk.base)
        Hunk_CreateMain();
    SetDvar("g_gametype", "tdm");
    SetDvar("sv_mapRotation", "");
    SetDvar("sv_mapRotationCurrent", "");
    SV_ShutdownServer("EXE_SERVERQUIT");
    sv_serverId = 0;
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
    const int bare = static_cast<int>(ZipTest_Build(members).size());
    ZipTestOptions options;
    options.comment.assign(static_cast<size_t>(size - bare), static_cast<char>('a' + seed % 26));
    return ZipTest_Build(members, options);
}

void JoinedClient::TakeCommand(const ClientCommandText &command)
{
    if (command.sequence <= net.reliableAcknowledge)
        return;
    net.reliableAcknowledge = command.sequence;
    net.lastServerCommandText = command.text;
    if (!command.text.compare(0, 4, "d 1 "))
        net.serverId = std::atoi(Info_ValueForKey(command.text.c_str() + 4, "sv_serverid"));
}

bool JoinedClient::Join(const std::string &name, const UserinfoPairs &extra)
{
    if (!test_->ConnectClient(&net, name, nullptr, extra) || !GameState_SendStats(&net))
        return false;
    for (int attempt = 0; attempt < 3; attempt++)
    {
        if (!net.SendMessage(TestClient::BuildClientCommands({})))
            return false;
        test_->PumpServer(200);
        ServerMessage message;
        while (net.ReceiveMessage(&message, 200))
        {
            const GameStateReading reading = GameState_Read(message.body);
            if (!reading.error.empty())
                continue;
            for (const ClientCommandText &command : reading.serverCommands)
                TakeCommand(command);
            checksumFeed = reading.checksumFeed;
            clientNum = reading.clientNum;
            reader = SnapshotReader(reading.baselines);
            const std::vector<std::string> texts = reading.Configstrings();
            net.serverId = std::atoi(Info_ValueForKey(texts[1].c_str(), "sv_serverid"));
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
        waitMs = waitMs < 10 ? waitMs : 10;
        ServerMessageReading reading = reader.Read(message);
        for (const ClientCommandText &command : reading.serverCommands)
            TakeCommand(command);
        readings.push_back(std::move(reading));
    }
    return readings;
}
