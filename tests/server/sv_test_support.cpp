/*
 * Holds the fixtures that let tests drive the real server code inside the test process, without a
 * map or with a small generated one. The base fixture opens an engine socket, rebuilds the server
 * state for a test and puts that state together by hand instead of starting a map. Test clients
 * send to that socket, and their pump callback makes the server read and answer what has arrived.
 * The map fixture adds a loaded room and the game on top, and takes them down in reverse order.
 * Server state is global, so a test depends on the reset at its start and the restoring at its
 * end.
 */
#include "tests/server/sv_test_support.h"

#include "ai/ai.h"
#include "game/game.h"

#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "collision/collision.h"
#include "tools/writers/bsp_writer.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/game_install.h"
#include "tests/support/live_fake_kit.h"
#include "tests/support/server_process.h"
#include "universal/com_memory.h"

#include <arpa/inet.h>
#include <cstring>

// The port is given in host byte order and stored in network order, as the engine's addresses keep
// it.
NetEndpoint ServerTest_InternetAddress(uint8_t last, uint16_t port)
{
    NetEndpoint address{};
    address.type = ADDR_IP;
    address.ip[0] = 198;
    address.ip[1] = 51;
    address.ip[2] = 100;
    address.ip[3] = last;
    address.port = htons(port);
    return address;
}

// The message reads from the caller's buffer, which must outlive it and have room for MAX_MSGLEN
// bytes, because that is the capacity declared even for a short packet.
MsgBuffer ServerTest_Message(uint8_t *buffer, const NetBytes &bytes)
{
    std::memcpy(buffer, bytes.data(), bytes.size());
    MsgBuffer msg;
    MSG_InitBuffer(&msg, buffer, MAX_MSGLEN);
    msg.cursize = static_cast<int32_t>(bytes.size());
    return msg;
}

std::string ServerTest::Run(const std::string &line)
{
    PrintCapture capture;
    Cmd_ExecuteLine(line.c_str());
    return capture.Text();
}

// The hunk is created only if no earlier test did so. Setting sv_serverId to 0 drops the id that
// StartServer put there.
void ServerTest::ReadyMapStart(bool useFastFile)
{
    Test_UseFastFile(useFastFile);
    if (!com_hunk.base)
        Hunk_CreateMain();
    SetDvar("g_gametype", "tdm");
    SetDvar("sv_mapRotation", "");
    SetDvar("sv_mapRotationCurrent", "");
    SV_ShutdownServer("EXE_SERVERQUIT");
    sv_serverId = 0;
}

void ServerTest::SetDvar(const char *name, const char *value)
{
    const DvarRecord *dvar = Dvar_Lookup(name);
    if (dvar)
        Dvar_AssignText(dvar, value);
    else
        Dvar_AssignTextByName(name, value);
}

void ServerTest::SetUp()
{
    NetTest_InitTransport();
    enginePort_ = NetTest_OpenEngineSocket();
    ASSERT_NE(enginePort_, 0);
    static bool registered;
    // Commands and dvars outlive a single test, so they are registered once per process; later
    // tests only assign values.
    if (!registered)
    {
        registered = true;
        Cbuf_Startup();
        SV_RegisterDvars();
    }
    // Starting the file system turns translation on, and some tests switch
    // zones on: the tests of other files run with both as they found them.
    const DvarRecord *translate = Dvar_Lookup("loc_translate");
    translateWas_ = Dvar_GetBool(translate);
    useFastFileWas_ = Com_UsingFastFiles();
    StartServer();
}

void ServerTest::StartServer()
{
    TestClock_Release();
    SV_ShutdownServer("EXE_SERVERQUIT");
    // Wiped only after the shutdown, which still needs the old contents to let go of what they
    // refer to.
    std::memset(&svs, 0, sizeof(svs));
    std::memset(&svMap, 0, sizeof(svMap));
    FakeKit_Install();

    SetDvar("dedicated", "2");
    SetDvar("developer", "1");
    SetDvar("cl_paused", "0");
    SetDvar("sv_fps", "20");
    SetDvar("sv_timeout", "240");
    SetDvar("sv_connectTimeout", "45");
    SetDvar("sv_zombietime", "2");
    SetDvar("sv_reconnectlimit", "3");
    SetDvar("sv_minPing", "0");
    SetDvar("sv_maxPing", "0");
    SetDvar("sv_privateClients", "0");
    SetDvar("sv_privatePassword", "");
    SetDvar("rcon_password", "");
    SetDvar("g_password", "");
    SetDvar("sv_vxlsgerror", "0");
    SetDvar("sv_hostname", "ZeRUrAHost");
    SetDvar("sv_pure", "1");
    SetDvar("sv_voice", "0");

    SV_Startup();
    // This server runs without a map start, so no level start clears the
    // sentient pool that the clients connected before took their sentients
    // from: clear it here as a level start does.
    Sentient_ResetAll();
    // From here on the fields a map start would fill are set by hand, after SV_Startup.
    Dvar_AssignText(sv_mapname, "mp_test");
    svMap.state = SS_GAME;
    sv_serverId = 0x10;
    svs.time = 300;  // as after a map start's settling frames

    // Nothing an earlier test left on the socket reaches this one.
    static uint8_t drain[MAX_MSGLEN];
    MsgBuffer msg;
    NetEndpoint from;
    MSG_InitBuffer(&msg, drain, sizeof(drain));
    while (NET_GetPacket(&from, &msg))
        MSG_InitBuffer(&msg, drain, sizeof(drain));
}

void ServerTest::TearDown()
{
    SV_ShutdownServer("EXE_SERVERQUIT");
    Dvar_AssignText(sv_mapname, "");
    TestClock_Release();
    if (const DvarRecord *translate = Dvar_Lookup("loc_translate"))
        Dvar_AssignBool(translate, translateWas_);
    Test_UseFastFile(useFastFileWas_);
}

// Waits up to waitMs for the first packet only, then takes whatever else is queued. With three
// packets waiting it returns 3; with none in time, 0. The message is set up again before each
// receive, since the last packet left its size and read position in it.
int ServerTest::PumpServer(int waitMs)
{
    static uint8_t data[MAX_MSGLEN];
    MsgBuffer msg;
    NetEndpoint from;
    MSG_InitBuffer(&msg, data, sizeof(data));
    if (!NetTest_ReceiveEnginePacket(&from, &msg, waitMs))
        return 0;
    int handled = 0;
    do
    {
        SV_ProcessPacket(from, &msg);
        handled++;
        MSG_InitBuffer(&msg, data, sizeof(data));
    } while (NET_GetPacket(&from, &msg));
    return handled;
}

// The callback keeps a pointer to this fixture, so the client must not outlive it.
TestClient ServerTest::MakeClient(int qport)
{
    return TestClient(enginePort_, qport, [this] { PumpServer(); });
}

// True only if the server's answer begins with "connectResponse". A refusal that arrives as an
// answer still reaches reply, but reply stays untouched when the challenge or the connect itself
// fails.
bool ServerTest::ConnectClient(TestClient *client, const std::string &name, std::string *reply,
                               const UserinfoPairs &extra)
{
    std::string answer;
    if (!client->GetChallenge())
        return false;
    UserinfoPairs pairs = {{"name", name}};
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    if (!client->Connect(pairs, &answer))
        return false;
    if (reply)
        *reply = answer;
    return answer.rfind("connectResponse", 0) == 0;
}

void ServerTest::RunFrames(int count, int msec)
{
    for (int i = 0; i < count; i++)
        SV_RunFrame(msec);
}

// Fills a slot without a handshake. Address and qport derive from the slot, so slot 3 gets a last
// byte of 4 and qport 5003, and no two slots look like the same client. The times are set to now
// so that the slot does not start out timed out.
void ServerTest::OccupySlot(int slot, int state)
{
    ServerClient *client = &svs.clients[slot];
    std::memset(client, 0, sizeof(*client));
    client->state = state;
    client->netchan.remoteAddress.type = ADDR_IP;
    client->netchan.remoteAddress.ip[0] = 10;
    client->netchan.remoteAddress.ip[3] = static_cast<uint8_t>(slot + 1);
    client->netchan.remoteAddress.port = htons(1000);
    client->netchan.qport = 5000 + slot;
    client->lastPacketTime = svs.time;
    client->lastConnectTime = svs.time;
    I_CopyBounded(client->name, "filler", sizeof(client->name));
}

// --- A loaded box room --------------------------------------------------------------

ServerTestMap::ServerTestMap(const TestBspMap *map)
{
    base_ = MakeTempFolder("svmapbase");
    home_ = MakeTempFolder("svmaphome");
    TestBspMap room = map ? *map : TestBsp_BoxRoom();
    // Set on the copy, so the caller's map stays unchanged.
    room.withVisibility = true;
    const Bytes bytes = TestBsp_BuildFile(room);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(TestGame_WriteMapBase(base_, {{"maps/mp/mp_room.mapbsp", text}}));
    TestFs_Start(base_, home_);
    Test_UseFastFile(false);
    if (!com_hunk.base)
        Hunk_CreateMain();
    // The file stays loaded until CM_LoadMap has built the collision map from it; the sector tree
    // comes last because it needs that map.
    Com_ReadBspFile("maps/mp/mp_room.mapbsp");
    int32_t checksum = 0;
    CM_LoadMap("maps/mp/mp_room.mapbsp", &checksum);
    Com_FreeBspFile();
    CM_BuildSectorTree();
}

ServerTestMap::~ServerTestMap()
{
    CM_ResetClipMap();
    Hunk_ClearAll();
    RemoveTree(base_);
    RemoveTree(home_);
}

void GameMapServerTest::SetUp()
{
    ServerTest::SetUp();
    map_ = std::make_unique<ServerTestMap>();
    G_InitGame(0, 0, 0, 0);  // the game's level records
    // Kept because a test may point the server at its own entity array; TearDown needs the game's.
    gameEntities_ = svMap.gentities;
    gameEntitySize_ = svMap.gentitySize;
    svMap.state = SS_GAME;
    svs.time = 10000;
}

void GameMapServerTest::TearDown()
{
    // Put back first, so that the disconnects and the game shutdown below work on the game's own
    // entities.
    SV_SetGameEntityArrays(gameEntities_, 80, gameEntitySize_, G_ClientRecord(0), G_ClientRecordSize());
    // The players placed leave as the server lets them go, before the game ends.
    for (int slot = 0; slot < MAX_CLIENTS; slot++)
    {
        if (svs.clients[slot].state == CS_ACTIVE)
            ClientDisconnect(slot);
    }
    ShutdownGame(1);  // the scripts and weapon definitions go with the map
    svMap.state = SS_DEAD;
    // Cleared once the game is gone, so the base TearDown's server shutdown finds no entity arrays
    // to follow.
    SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
    map_.reset();
    ServerTest::TearDown();
}
