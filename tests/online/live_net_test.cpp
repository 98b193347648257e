// Network start, address handles and packets routed through the kit.
#include "tests/online/live_test_support.h"

#include <arpa/inet.h>
#include <vector>

namespace
{
// Leaves the entry as it was handed over, so the start gets neither a name nor an address from the
// lookup.
void LiveTest_NoHostName(LiveHostEntry *) {}

// Gives a name but sets no address. A start has to treat this half answer like no answer at all
// and fall back to loopback.
void LiveTest_UnresolvedHost(LiveHostEntry *entry)
{
    entry->hasName = true;
    std::strcpy(entry->name, "nowhere");
}

// Walks one process through its start states. The flag picks the LAN or the internet branch, and
// the pump moves that branch to its ready state; netStarts counts how often the layer was really
// started.
TEST_F(LiveTest, NetworkStartStatesFollowTheFlagAndThePump)
{
    PrintCapture capture;
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_NEVER);
    Live_NetStart(false);
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_LAN);
    // The start by itself stops at LAN; it takes a pump to reach LAN_READY.
    vxNetPump();
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_LAN_READY);
    // A second plain start does nothing; an internet start restarts.
    Live_NetStart(false);
    EXPECT_EQ(kit().netStarts, 1);
    // A network started for the LAN does not satisfy an internet request, so the count goes from 1
    // to 2 and the ready state is lost until the next pump.
    Live_NetStart(true);
    EXPECT_EQ(kit().netStarts, 2);
    EXPECT_TRUE(kit().lastStart.startFlag);
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_ONLINE);
    Live_NetStart(true);  // already starting for the internet
    EXPECT_EQ(kit().netStarts, 2);
    vxNetPump();
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_ONLINE_READY);
    // Once the internet network is ready it serves both kinds of request: neither call starts the
    // layer again, and the count stays at 2.
    Live_NetStart(false);
    Live_NetStart(true);
    EXPECT_EQ(kit().netStarts, 2);

    const std::string printed = capture.Text();
    // The three lines are searched as one string, which also checks that they follow each other in
    // this order.
    EXPECT_NE(printed.find("Hostname: arena.example\nAlias: arena\nPC IP: 192.168.7.20\n"), std::string::npos);
    const LiveNetStartParams &params = kit().lastStart;
    ASSERT_EQ(params.localAddressCount, 1);
    // The bytes c0 a8 07 14 are 192, 168, 7 and 20, the address printed above, stored with its
    // first number first.
    EXPECT_EQ(std::memcmp(params.localAddresses[0].ip, "\xc0\xa8\x07\x14", 4), 0);
    EXPECT_STREQ(params.stunServers[0], live_stunServers[0]);
    EXPECT_STREQ(params.stunServers[1], live_stunServers[1]);
    EXPECT_FLOAT_EQ(params.settings[0], 1.0f);
    EXPECT_FLOAT_EQ(params.settings[1], 3.0f);
}

TEST_F(LiveTest, AHostWithoutAnAddressStartsOnLoopback)
{
    for (LiveHostLookup lookup : {LiveTest_NoHostName, LiveTest_UnresolvedHost})
    {
        // Without this reset the second round would find the network already started. A second
        // plain start does nothing, so the second lookup would not be tried.
        Live_ResetForTest();
        Live_SetHostLookup(lookup);
        PrintCapture capture;
        Live_NetStart(false);
        EXPECT_EQ(capture.Text().find("Hostname:"), std::string::npos);
        ASSERT_EQ(kit().lastStart.localAddressCount, 1);
        // 7f 00 00 01 is 127.0.0.1. The list of local addresses still has one entry, so the layer
        // is not started with an empty one.
        EXPECT_EQ(std::memcmp(kit().lastStart.localAddresses[0].ip, "\x7f\x00\x00\x01", 4), 0);
    }
}

TEST_F(LiveTest, StartFailuresAreReportedOnceEach)
{
    kit().netCreatable = false;
    {
        PrintCapture capture;
        Live_NetStart(false);
        // The same failure a second time must leave the state alone and add no second message.
        Live_NetStart(false);
        const std::string printed = capture.Text();
        EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_NO_LAYER);
        const size_t first = printed.find("Could not obtain local IP address.\n");
        ASSERT_NE(first, std::string::npos);
        // Searching from one character past the first hit finds a second copy if there is one;
        // npos therefore means the text was printed once.
        EXPECT_EQ(printed.find("Could not obtain local IP address.\n", first + 1), std::string::npos);
    }
    kit().netCreatable = true;
    kit().netStartSucceeds = false;
    {
        PrintCapture capture;
        Live_NetStart(false);
        // The internet flag makes no difference here: the state stays FAILED and both calls
        // together print one message.
        Live_NetStart(true);
        const std::string printed = capture.Text();
        EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_FAILED);
        const size_t first = printed.find("Failed to start network system.\n");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(printed.find("Failed to start network system.\n", first + 1), std::string::npos);
    }
    // From the failed state the next start goes ahead.
    kit().netStartSucceeds = true;
    // Nothing was reset in between, so this shows that FAILED is not a final state and a later
    // start can still succeed.
    Live_NetStart(false);
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_LAN);
}

TEST_F(LiveTest, TheMapStartsWaitEndsOnALayerErrorOrAtItsLimit)
{
    // A start error from the layer ends the wait at once.
    Live_NetStart(true);
    // Scripts the layer's status pump by pump: still starting after the first, a negative error
    // after the second. That is why exactly two pumps are expected below.
    kit().statusAfterPumps = {LIVE_NET_STATUS_STARTING, -2};
    // True means that the wait ended before its limit, not that the network is up. The caller has
    // to look at the state, which is FAILED here.
    EXPECT_TRUE(Live_WaitForNetStart(LIVE_NET_START_WAIT_MS));
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_FAILED);
    EXPECT_EQ(kit().pumps, 2);

    // A layer that never gets ready is waited for no longer than the limit.
    Live_NetStart(true);
    kit().statusAfterPumps = {LIVE_NET_STATUS_STARTING};
    // Each pump moves the test clock on by 500 ms, so the limit of 10000 ms is reached after about
    // 20 pumps without real waiting.
    kit().pumpAdvanceMs = 500;
    const int start = TestClock_Now();
    PrintCapture capture;
    EXPECT_FALSE(Live_WaitForNetStart(LIVE_NET_START_WAIT_MS));
    EXPECT_GE(TestClock_Now() - start, LIVE_NET_START_WAIT_MS);
    // The wait may overrun by one pump at most, since time moves on inside a pump: the allowed
    // range is 10000 to 10500 ms.
    EXPECT_LE(TestClock_Now() - start, LIVE_NET_START_WAIT_MS + 500);
    // Running out of time is not recorded as a failure; the state is still that of a start under
    // way.
    EXPECT_EQ(Live_NetStartState(), LIVE_NETSTART_ONLINE);
    EXPECT_NE(capture.Text().find("The online network did not start within 10000 ms"), std::string::npos);
}

TEST_F(LiveTest, AHandleHoldsThreeSecurityIdsAndTheTableHoldsAllSlots)
{
    qbAddrHandle *peer = kit().MakeHandle("peer");
    const uint8_t ids[4][8] = {{1}, {2}, {3}, {4}};
    int slot = -1;
    bool isNew = false;
    PrintCapture capture;
    ASSERT_TRUE(Live_RegisterAddressHandle(peer, ids[0], &slot, &isNew));
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(isNew);
    EXPECT_NE(capture.Text().find("Registered new address handle (peer) in slot 0 of 164, 163 remain\n"),
              std::string::npos);
    // One reference belongs to MakeHandle and one to the table, so the table keeps the handle
    // alive by itself.
    EXPECT_EQ(kit().HandleRefs(peer), 2);
    for (int i = 0; i < 3; i++)
    {
        // The rounds register ids[1], ids[2] and then ids[0] again. The first two fill the
        // remaining places, and the repeated id succeeds because it needs no new one.
        EXPECT_TRUE(Live_RegisterAddressHandle(peer, ids[i < 2 ? i + 1 : 0], &slot, &isNew)) << i;
        EXPECT_FALSE(isNew);
        EXPECT_EQ(slot, 0);
    }
    PrintCapture full;
    EXPECT_FALSE(Live_RegisterAddressHandle(peer, ids[3], &slot, &isNew));
    EXPECT_NE(full.Text().find("WARNING: Out of security associations\n"), std::string::npos);
    EXPECT_TRUE(Live_RegisterAddressHandle(peer, ids[2], &slot, &isNew));  // the first three stay

    // Starts at 1 because peer already holds slot 0; 163 more handles fill slots 1 to 163. They
    // share a name and a security id, so neither of these makes two handles the same.
    for (int i = 1; i < LIVE_ADDRESS_HANDLE_COUNT; i++)
        ASSERT_TRUE(Live_RegisterAddressHandle(kit().MakeHandle("more"), ids[0], &slot, &isNew)) << i;
    EXPECT_EQ(slot, 163);
    PrintCapture tableFull;
    // The table being full gives the same warning as a handle with too many ids, though the cause
    // differs.
    EXPECT_FALSE(Live_RegisterAddressHandle(kit().MakeHandle("one too many"), ids[0], &slot, &isNew));
    EXPECT_NE(tableFull.Text().find("WARNING: Out of security associations\n"), std::string::npos);

    char text[32];
    // 164 is one past the last slot and stands for loopback. 165 lies beyond that too, and leaves
    // an empty text.
    EXPECT_TRUE(Live_AddressHandleToText(164, text, sizeof(text)));
    EXPECT_STREQ(text, "loopback");
    EXPECT_FALSE(Live_AddressHandleToText(165, text, sizeof(text)));
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(Live_AddressHandleToText(0, text, sizeof(text)));
    EXPECT_STREQ(text, "peer");
    Live_UnregisterAddressHandle(peer);
    // Unregistering gives back the table's reference, from 2 to 1. Slot 0 is then a valid index
    // without a handle, which has a text of its own but still returns false.
    EXPECT_EQ(kit().HandleRefs(peer), 1);
    EXPECT_FALSE(Live_AddressHandleToText(0, text, sizeof(text)));
    EXPECT_STREQ(text, "unregistered address");
    Live_UnregisterAddressHandle(nullptr);
}

TEST_F(LiveTest, TheCheckClosesTimedOutRoutes)
{
    StartOnline();
    qbAddrHandle *live = kit().MakeHandle("live");
    qbAddrHandle *dead = kit().MakeHandle("dead");
    const uint8_t id[8] = {9};
    int slot;
    bool isNew;
    // The order of registration matters: live gets slot 0 and dead gets slot 1, and the checks
    // below use those numbers.
    ASSERT_TRUE(Live_RegisterAddressHandle(live, id, &slot, &isNew));
    ASSERT_TRUE(Live_RegisterAddressHandle(dead, id, &slot, &isNew));
    kit().SetRouteStatus(dead, LIVE_ROUTE_CLOSED);
    PrintCapture capture;
    // The test does not call the check itself; the pump runs it and finds the closed route.
    vxNetPump();
    EXPECT_NE(capture.Text().find("Secure socket timed out.\n"), std::string::npos);
    char text[32];
    EXPECT_TRUE(Live_AddressHandleToText(0, text, sizeof(text)));
    EXPECT_FALSE(Live_AddressHandleToText(1, text, sizeof(text)));
    // Dropping a timed-out route also returns the table's reference, leaving the one from
    // MakeHandle.
    EXPECT_EQ(kit().HandleRefs(dead), 1);

    kit().hasRouter = false;
    PrintCapture noRouter;
    // Without a router, the pump and the check it runs each print their own line, so a single pump
    // gives both.
    vxNetPump();
    const std::string printed = noRouter.Text();
    EXPECT_NE(printed.find("vxNetPump():No socket router.\n"), std::string::npos);
    EXPECT_NE(printed.find("vxCheckConnections():No socket router.\n"), std::string::npos);
}

TEST_F(LiveTest, RoutedPacketsCarryTheirLengthAndReportTheRoutersResult)
{
    qbAddrHandle *peer = kit().MakeHandle("peer");
    const uint8_t id[8] = {1};
    int slot;
    bool isNew;
    ASSERT_TRUE(Live_RegisterAddressHandle(peer, id, &slot, &isNew));
    NetEndpoint to{};
    to.type = ADDR_IP;
    to.addressHandle = slot;

    std::vector<uint8_t> packet(LIVE_MAX_ROUTED_PACKET);
    // Neighbouring bytes differ, so a payload shifted by one place would show. The last one,
    // packet[1261], is 1261 - 4 * 256 = 237.
    for (size_t i = 0; i < packet.size(); i++)
        packet[i] = static_cast<uint8_t>(i);
    // The result counts the two length bytes put in front: 1262 + 2 = 1264.
    EXPECT_EQ(Live_SendPacket(1262, packet.data(), &to), 1264);
    ASSERT_EQ(kit().sent.size(), 1u);
    ASSERT_EQ(kit().sent[0].size(), 1264u);
    // The length goes out low byte first: 1262 is 4 * 256 + 238, so the bytes are 238 and 4.
    EXPECT_EQ(kit().sent[0][0], 1262 & 0xff);
    EXPECT_EQ(kit().sent[0][1], 1262 >> 8);
    EXPECT_EQ(kit().sent[0][2], 0);
    EXPECT_EQ(kit().sent[0][1263], packet[1261]);
    packet.push_back(0);
    // One byte over the largest payload is refused with its own code before it reaches the router,
    // as the unchanged sent count shows.
    EXPECT_EQ(Live_SendPacket(1263, packet.data(), &to), -6);
    EXPECT_EQ(kit().sent.size(), 1u);

    // The router's own failure reaches the caller.
    kit().sendResult = -4;
    EXPECT_EQ(Live_SendPacket(10, packet.data(), &to), -4);
    EXPECT_EQ(kit().HandleRefs(peer), 2);  // the send's reference is returned

    kit().SetRouteStatus(peer, LIVE_ROUTE_CONNECTING);
    {
        PrintCapture capture;
        // A route that is still connecting drops the packet; it is not queued for later.
        EXPECT_EQ(Live_SendPacket(10, packet.data(), &to), -1);
        EXPECT_NE(capture.Text().find("DROPPING 10 byte packet because we're still connecting to the remote address\n"),
                  std::string::npos);
    }
    // One index below the table and one just past it. Both give no handle, hence addrHandle=0 in
    // the text, while socketRouter=1 shows that the router was there.
    for (int index : {-1, 164})
    {
        to.addressHandle = index;
        PrintCapture capture;
        EXPECT_EQ(Live_SendPacket(20, packet.data(), &to), -1);
        EXPECT_NE(capture.Text().find("DROPPING 20 byte packet because we're still connecting to the remote address "
                                      "(addrHandle=0, socketRouter=1)\n"),
                  std::string::npos)
            << index;
    }
}

TEST_F(LiveTest, ReceivedPacketsLoseTheirLengthAndNameTheirSender)
{
    qbAddrHandle *peer = kit().MakeHandle("peer");
    // The first two bytes are the length, low byte first: 5 + 0 * 256 = 5, followed by the five
    // characters.
    kit().QueueReceive(peer, {5, 0, 'h', 'e', 'l', 'l', 'o'});
    kit().QueueReceive(peer, {0, 0});
    uint8_t buffer[64];
    NetEndpoint from{};
    EXPECT_EQ(Live_ReceivePacket(&from, buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    EXPECT_EQ(from.type, ADDR_IP);
    // The test has not registered this peer, so the receive itself puts the sender into the table,
    // in the first free slot.
    EXPECT_EQ(from.addressHandle, 0);
    EXPECT_EQ(std::memcmp(from.ip, "\xc0\x00\x02\x09", 4), 0);
    // The packet holding just a zero length also gives 0, so a caller cannot tell it from an empty
    // queue.
    EXPECT_EQ(Live_ReceivePacket(&from, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(Live_ReceivePacket(&from, buffer, sizeof(buffer)), 0);  // nothing waiting
    kit().routerState = 0;
    // A router that exists but is in state 0 gives the same error as having no router.
    EXPECT_EQ(Live_ReceivePacket(&from, buffer, sizeof(buffer)), -9);
    kit().hasRouter = false;
    EXPECT_EQ(Live_ReceivePacket(&from, buffer, sizeof(buffer)), -9);
}

TEST_F(LiveTest, SecurityKeysNeedTheKeyMap)
{
    const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t key[16] = {9};
    EXPECT_TRUE(Live_RegisterSecurityKey(id, key));
    ASSERT_EQ(kit().registeredKeys.size(), 1u);
    EXPECT_EQ(kit().registeredKeys[0].first, std::vector<uint8_t>(id, id + 8));
    kit().hasKeyMap = false;
    EXPECT_FALSE(Live_RegisterSecurityKey(id, key));
}
}  // namespace

namespace
{
TEST_F(LiveTest, ARoutedSendReportsWhatTheRouteDid)
{
    qbAddrHandle *peer = kit().MakeHandle("peer");
    const uint8_t id[8] = {1};
    int slot;
    bool isNew;
    ASSERT_TRUE(Live_RegisterAddressHandle(peer, id, &slot, &isNew));
    NetEndpoint to{};
    to.type = ADDR_IP;
    to.addressHandle = slot;
    const char data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(Sys_SendPacket(4, data, to, true));
    // The routed result becomes a plain yes or no for the caller: a negative number turns into
    // false.
    kit().sendResult = -3;
    EXPECT_FALSE(Sys_SendPacket(4, data, to, true));
    to.addressHandle = -1;
    // Clears the scripted failure, so that the bad handle is the one reason left for false.
    kit().sendResult = 0;
    EXPECT_FALSE(Sys_SendPacket(4, data, to, true));
    // The send that failed with -3 did reach the router and is counted; the one with handle -1 did
    // not.
    EXPECT_EQ(kit().sent.size(), 2u);
}
}  // namespace

namespace
{
TEST_F(LiveTest, ConnectingOpensARouteOnceAndReopensAClosedOne)
{
    StartOnline();
    uint8_t serialized[LIVE_COMMON_ADDR_SIZE] = {};
    const uint8_t id[8] = {3};
    NetEndpoint endpoint{};

    // Our own address is the loopback endpoint on the layer's game port.
    kit().SerializeCommonAddr(kit().local, serialized);
    // The layer recognises its own address and opens no route for it.
    ASSERT_TRUE(Live_ConnectAddressHandle(&endpoint, serialized, id));
    EXPECT_EQ(endpoint.addressHandle, LIVE_LOOPBACK_HANDLE);
    EXPECT_EQ(std::memcmp(endpoint.ip, "\x7f\x00\x00\x01", 4), 0);
    EXPECT_EQ(endpoint.port, htons(3074));

    const LiveCommonAddr remote = {{{198, 51, 100, 4}, 4000}, {{198, 51, 100, 4}, 4000}, 1};
    kit().SerializeCommonAddr(remote, serialized);
    kit().mapHandle = kit().MakeHandle("remote", LIVE_ROUTE_CONNECTING);
    ASSERT_TRUE(Live_ConnectAddressHandle(&endpoint, serialized, id));
    EXPECT_EQ(endpoint.addressHandle, 0);
    EXPECT_EQ(endpoint.type, ADDR_IP);
    EXPECT_EQ(kit().connected.size(), 1u);
    EXPECT_EQ(Live_GetRouteState(0), 0);
    ASSERT_TRUE(Live_ConnectAddressHandle(&endpoint, serialized, id));
    EXPECT_EQ(kit().connected.size(), 1u);  // known and still connecting
    kit().SetRouteStatus(kit().mapHandle, LIVE_ROUTE_CONNECTED);
    EXPECT_EQ(Live_GetRouteState(0), 1);
    // Slot 5 holds no handle. The three answers are thus 0 while connecting, 1 when connected and
    // 2 for a slot without a route.
    EXPECT_EQ(Live_GetRouteState(5), 2);

    // The refresh takes the address from the handle, or loopback.
    std::memset(endpoint.ip, 0xff, 4);
    Live_RefreshEndpointAddress(&endpoint);
    EXPECT_EQ(std::memcmp(endpoint.ip, "\xc0\x00\x02\x09", 4), 0);
    endpoint.addressHandle = LIVE_LOOPBACK_HANDLE;
    Live_RefreshEndpointAddress(&endpoint);
    EXPECT_EQ(std::memcmp(endpoint.ip, "\x7f\x00\x00\x01", 4), 0);

    serialized[0] = 0;  // unreadable
    EXPECT_FALSE(Live_ConnectAddressHandle(&endpoint, serialized, id));
    // A failed connect also clears the handle. The endpoint held the loopback handle before, and
    // keeping it would send later packets to the wrong place.
    EXPECT_EQ(endpoint.addressHandle, -1);
}

TEST_F(LiveTest, AHandlesAddressIsSerialisedAndReadBackAsText)
{
    StartOnline();
    uint8_t serialized[LIVE_COMMON_ADDR_SIZE] = {};
    const uint8_t id[8] = {3};
    const LiveCommonAddr remote = {{{198, 51, 100, 4}, 4000}, {{198, 51, 100, 4}, 4000}, 1};
    kit().SerializeCommonAddr(remote, serialized);
    kit().mapHandle = kit().MakeHandle("remote", LIVE_ROUTE_CONNECTING);
    NetEndpoint endpoint{};
    ASSERT_TRUE(Live_ConnectAddressHandle(&endpoint, serialized, id));

    // The handle's common address (the fake kit's 192.0.2.9:28961), then the
    // local one for the loopback handle; a buffer under 25 bytes holds none.
    uint8_t out[LIVE_COMMON_ADDR_SIZE] = {};
    LiveCommonAddr common{};
    ASSERT_TRUE(Live_SerializeAddressHandle(&endpoint, out, sizeof(out), &common));
    EXPECT_EQ(std::memcmp(common.publicAddr.ip, "\xc0\x00\x02\x09", 4), 0);
    char text[64];
    Live_AddressToText(out, sizeof(out), text, sizeof(text));
    EXPECT_STREQ(text, "192.0.2.9:28961");
    // One byte short of a full record: the text is emptied, so the address from the call before
    // does not remain in it.
    Live_AddressToText(out, LIVE_COMMON_ADDR_SIZE - 1, text, sizeof(text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(Live_SerializeAddressHandle(&endpoint, out, LIVE_COMMON_ADDR_SIZE - 1, nullptr));
    endpoint.addressHandle = LIVE_LOOPBACK_HANDLE;
    ASSERT_TRUE(Live_SerializeAddressHandle(&endpoint, out, sizeof(out), &common));
    // For loopback the result is the layer's own public address and not 127.0.0.1.
    EXPECT_EQ(std::memcmp(&common.publicAddr, &kit().local.publicAddr, sizeof(common.publicAddr)), 0);
    endpoint.addressHandle = 7;  // a free slot
    EXPECT_FALSE(Live_SerializeAddressHandle(&endpoint, out, sizeof(out), nullptr));
}
}  // namespace
