// A running server inside the test process: the engine socket on 127.0.0.1,
// the server's dvars, the server set running directly (with a map name but
// no map loaded), and a pump that hands the datagrams that reached the
// engine socket to the server's packet handler.
#pragma once

#include "server/sv_local.h"
#include "online/online.h"
#include "tests/support/error_capture.h"
#include "tests/support/net_peer.h"
#include "tests/support/print_capture.h"
#include "tests/support/test_client.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Shuts a running server down and starts it again with the default
    // settings, running "mp_test" (without loading anything).
    void StartServer();
    // Hands every datagram waiting on the engine socket to the server; waits
    // up to waitMs for the first one.  Returns the number handled.
    int PumpServer(int waitMs = 1000);
    // A client of this server whose requests pump the server in between.
    TestClient MakeClient(int qport);
    // Challenge and connect; true when the answer was connectResponse.
    bool ConnectClient(TestClient *client, const std::string &name, std::string *reply = nullptr,
                       const UserinfoPairs &extra = {});
    // Runs whole server frames of msec each.
    void RunFrames(int count, int msec);
    // A slot made to look taken by someone at 10.0.0.n.
    void OccupySlot(int slot, int state);
    void SetDvar(const char *name, const char *value);
    // Runs one console line and hands back what it printed.
    std::string Run(const std::string &line);
    // Readies a map start on the file system already started: the read mode,
    // the hunk the clip map is built in (as after the start-up), the game
    // type, no map rotation and no server running.
    void ReadyMapStart(bool useFastFile);

    uint16_t enginePort_ = 0;

private:
    bool translateWas_ = false;
    bool useFastFileWas_ = false;
};

// The address of a sender that is not on this host's network: nothing is
// ever sent there from a socket bound to 127.0.0.1.
NetEndpoint ServerTest_InternetAddress(uint8_t last, uint16_t port);
// A datagram message over the given bytes, as the packet pump hands it on.
MsgBuffer ServerTest_Message(uint8_t *buffer, const NetBytes &bytes);

// The clip map of a box room (see TestBsp_BoxRoom) split at x = 0 into two
// leafs of clusters 0 and 1 that see each other, loaded as the map start
// loads it (from base and home folders of its own, removed with it), with
// an empty sector tree.
struct TestBspMap;
class ServerTestMap
{
public:
    // map: another map to load in place of the box room.
    explicit ServerTestMap(const TestBspMap *map = nullptr);
    ~ServerTestMap();

private:
    std::string base_;
    std::string home_;
};

// A server test on the box room with the game's level records in play: the
// map is in the game state at server time 10000.  The tear-down puts the
// game's own entity records back (a test may have put fakes in place or
// shut the server down), lets the active players go and ends the game.
class GameMapServerTest : public ServerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<ServerTestMap> map_;
    gentity *gameEntities_ = nullptr;
    int gameEntitySize_ = 0;
};
