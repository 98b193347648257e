// Address text in both directions, the orderings, the LAN test, and opening
// the socket (in child processes, since the socket is opened once per
// process).
#include "network/network.h"

#include "tests/support/error_capture.h"
#include "tests/support/net_peer.h"
#include "tests/support/print_capture.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
NetEndpoint Ip(int a, int b, int c, int d, int port = 0)
{
    NetEndpoint e{};
    e.type = ADDR_IP;
    e.ip[0] = static_cast<uint8_t>(a);
    e.ip[1] = static_cast<uint8_t>(b);
    e.ip[2] = static_cast<uint8_t>(c);
    e.ip[3] = static_cast<uint8_t>(d);
    e.port = htons(static_cast<uint16_t>(port));
    return e;
}

NetEndpoint OfType(NetAddressType type, int port = 0)
{
    NetEndpoint e{};
    e.type = type;
    e.port = htons(static_cast<uint16_t>(port));
    return e;
}

// A UDP socket on 127.0.0.1 at an ephemeral port; 0 on failure.
int BindEphemeral(uint16_t *port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) < 0)
        return -1;
    *port = ntohs(address.sin_port);
    return fd;
}

void SetNetDvars(const char *ip, int port)
{
    TestCore_DeclarePrintDvars();
    Dvar_AssignTextByName("net_ip", ip);
    Dvar_AssignTextByName("net_port", std::to_string(port).c_str());
}

class NetAddressTest : public ::testing::Test
{
protected:
    void SetUp() override { TestCore_DeclarePrintDvars(); }
    void TearDown() override { numLocalAddresses = 0; }
};
}  // namespace

TEST_F(NetAddressTest, TextToAddress)
{
    const struct
    {
        const char *text;
        bool ok;
        NetAddressType type;
        int ip[4];
        int port;
    } cases[] = {
        {"10.0.0.1", true, ADDR_IP, {10, 0, 0, 1}, 28960},
        {"10.0.0.1:70000", true, ADDR_IP, {10, 0, 0, 1}, 4464},
        {"192.168.1.20:50000", true, ADDR_IP, {192, 168, 1, 20}, 50000},
        {"255.255.255.255", false, ADDR_BAD, {}, 0},
        {"1.2.x", false, ADDR_BAD, {}, 0},  // an unreadable quad
        {"127.0.0.1:0", true, ADDR_IP, {127, 0, 0, 1}, 0},
    };
    for (const auto &c : cases)
    {
        NetEndpoint out{};
        EXPECT_EQ(NET_StringToAddress(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out.type, c.type) << c.text;
        if (!c.ok)
            continue;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(out.ip[i], c.ip[i]) << c.text;
        EXPECT_EQ(ntohs(out.port), c.port) << c.text;
    }

    // Exactly "localhost" is the loopback, every other field zero.
    NetEndpoint out;
    std::memset(&out, 0x5A, sizeof(out));
    EXPECT_TRUE(NET_StringToAddress("localhost", &out));
    NetEndpoint loopback{};
    loopback.type = ADDR_LOOPBACK;
    EXPECT_EQ(0, std::memcmp(&out, &loopback, sizeof(out)));
}

TEST_F(NetAddressTest, HostNamesGoToTheResolver)
{
    // Only the exact text "localhost" is the loopback: with a port it is a
    // host name for the resolver (the system maps it to 127.0.0.1).
    NetEndpoint out{};
    if (!NET_StringToAddress("localhost:5000", &out))
        GTEST_SKIP() << "no resolver entry for localhost";
    EXPECT_EQ(out.type, ADDR_IP);
    EXPECT_EQ(out.ip[0], 127);
    EXPECT_EQ(ntohs(out.port), 5000);
    NetEndpoint capital{};
    ASSERT_TRUE(NET_StringToAddress("Localhost", &capital));
    EXPECT_EQ(capital.type, ADDR_IP);
    EXPECT_EQ(ntohs(capital.port), 28960);

    NetEndpoint untouched = Ip(1, 2, 3, 4, 5);
    EXPECT_FALSE(Sys_ResolveHostAddress("no-such-host.invalid", &untouched));
    EXPECT_EQ(untouched.ip[0], 1);
    NetEndpoint bad{};
    EXPECT_FALSE(NET_StringToAddress("no-such-host.invalid:28960", &bad));
    EXPECT_EQ(bad.type, ADDR_BAD);
}

TEST_F(NetAddressTest, AddressToText)
{
    EXPECT_STREQ(NET_FormatAddress(Ip(10, 0, 0, 1, 50000)), "10.0.0.1:50000");
    EXPECT_STREQ(NET_FormatAddress(OfType(ADDR_LOOPBACK, 3)), "loopback");
    EXPECT_STREQ(NET_FormatAddress(OfType(ADDR_BOT, 7)), "00000000.000000000000:7");
    NetEndpoint ipx = OfType(ADDR_IPX, 26000);
    for (int i = 0; i < 10; i++)
        ipx.ipx[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_STREQ(NET_FormatAddress(ipx), "a0a1a2a3.a4a5a6a7a8a9:26000");
}

TEST_F(NetAddressTest, OrderingsAndEquality)
{
    NetEndpoint a = Ip(10, 0, 0, 1, 1000);
    NetEndpoint samePort = Ip(10, 0, 0, 2, 1000);
    NetEndpoint otherPort = Ip(10, 0, 0, 1, 1001);
    EXPECT_LT(NET_CompareAdrSigned(&a, &samePort), 0);
    EXPECT_GT(NET_CompareAdrSigned(&samePort, &a), 0);
    EXPECT_NE(NET_CompareAdrSigned(&a, &otherPort), 0);
    EXPECT_TRUE(NET_AddressesEqual(a, a));
    EXPECT_FALSE(NET_AddressesEqual(a, otherPort));
    EXPECT_TRUE(NET_BaseAddressesEqual(a, otherPort));
    EXPECT_FALSE(NET_BaseAddressesEqual(a, samePort));
    // Bytes compare unsigned.
    NetEndpoint high = Ip(200, 0, 0, 1, 1000);
    EXPECT_GT(NET_CompareAdrSigned(&high, &a), 0);
    // Different types order by type.
    NetEndpoint loop = OfType(ADDR_LOOPBACK);
    EXPECT_EQ(NET_CompareAdrSigned(&loop, &a), ADDR_LOOPBACK - ADDR_IP);

    // Loopback addresses are all one address, but their numbers tell them
    // apart host-only; bots are told apart only host-only.
    EXPECT_TRUE(NET_AddressesEqual(OfType(ADDR_LOOPBACK, 0), OfType(ADDR_LOOPBACK, 1)));
    EXPECT_FALSE(NET_BaseAddressesEqual(OfType(ADDR_LOOPBACK, 0), OfType(ADDR_LOOPBACK, 1)));
    EXPECT_TRUE(NET_AddressesEqual(OfType(ADDR_BOT, 1), OfType(ADDR_BOT, 2)));
    EXPECT_FALSE(NET_BaseAddressesEqual(OfType(ADDR_BOT, 1), OfType(ADDR_BOT, 2)));
    EXPECT_TRUE(NET_BaseAddressesEqual(OfType(ADDR_BOT, 2), OfType(ADDR_BOT, 2)));

    EXPECT_TRUE(NET_IsLocalAddressType(OfType(ADDR_BOT)));
    EXPECT_TRUE(NET_IsLocalAddressType(OfType(ADDR_LOOPBACK)));
    EXPECT_FALSE(NET_IsLocalAddressType(a));
}

TEST_F(NetAddressTest, LanClasses)
{
    numLocalAddresses = 0;
    const struct
    {
        NetEndpoint address;
        bool lan;
    } cases[] = {
        {Ip(10, 1, 2, 3), true},     {Ip(127, 0, 0, 1), true},   {Ip(169, 254, 9, 9), true},
        {Ip(169, 253, 9, 9), false}, {Ip(192, 168, 0, 1), true}, {Ip(192, 169, 0, 1), false},
        {Ip(172, 15, 0, 1), false},  {Ip(172, 16, 0, 1), true},  {Ip(172, 31, 255, 255), true},
        {Ip(172, 32, 0, 1), false},  {Ip(8, 8, 8, 8), false},    {OfType(ADDR_LOOPBACK), true},
        {OfType(ADDR_IPX), true},    {OfType(ADDR_BOT), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NET_AddressIsOnLan(c.address), c.lan) << NET_FormatAddress(c.address);

    // The same /24 network as an address of this host is the LAN too.
    localAddresses[0][0] = 192;
    localAddresses[0][1] = 0;
    localAddresses[0][2] = 2;
    localAddresses[0][3] = 5;
    numLocalAddresses = 1;
    EXPECT_TRUE(NET_AddressIsOnLan(Ip(192, 0, 2, 77)));
    EXPECT_FALSE(NET_AddressIsOnLan(Ip(192, 0, 3, 5)));
}

TEST_F(NetAddressTest, SendsToNonNetworkTypes)
{
    // IPX has no socket: nothing is sent and the send counts as done.
    EXPECT_TRUE(Sys_SendPacket(4, "abcd", OfType(ADDR_IPX)));
    EXPECT_TRUE(Sys_SendPacket(4, "abcd", OfType(ADDR_BROADCAST_IPX)));
}

TEST(NetAddressDeathTest, SendToAnotherTypeIsFatal)
{
    EXPECT_EXIT(
        {
            TestCore_DeclarePrintDvars();
            Sys_SendPacket(4, "abcd", OfType(ADDR_LOOPBACK));
        },
        ::testing::ExitedWithCode(1), "NET_SendPacket: bad address type");
}

// The socket tests run in child processes: the socket is opened once per
// process and never closed.
TEST(NetSocketDeathTest, TakenPortMovesToTheNextFree)
{
    uint16_t taken = 0;
    int blocker = BindEphemeral(&taken);
    ASSERT_GE(blocker, 0);
    ASSERT_LT(taken, 65535 - NET_PORT_TRIES);
    EXPECT_EXIT(
        {
            SetNetDvars("127.0.0.1", taken);
            NET_BindIPSocket();
            int bound = Dvar_LookupInt("net_port");
            // The socket works: a datagram from a peer arrives.
            NetPeer peer;
            peer.SetTargetPort(static_cast<uint16_t>(bound));
            peer.SendOutOfBandText("ping");
            uint8_t data[256];
            MsgBuffer msg;
            MSG_InitBuffer(&msg, data, sizeof(data));
            NetEndpoint from{};
            const bool got = NetTest_ReceiveEnginePacket(&from, &msg);
            bool ok = bound > taken && bound < taken + NET_PORT_TRIES && got && msg.cursize == 8 &&
                      !std::memcmp(data + 4, "ping", 4) && NET_AddressesEqual(from, peer.Address());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Opening IP socket: 127.0.0.1:" + std::to_string(taken) +
            "\n(.|\n)*WARNING: UDP_OpenSocket: bind: (.|\n)*Opening IP socket: 127.0.0.1:" + std::to_string(taken + 1) +
            "\n");
    close(blocker);
}

TEST(NetSocketDeathTest, PortIsCutToSixteenBits)
{
    uint16_t port = 0;
    int probe = BindEphemeral(&port);
    ASSERT_GE(probe, 0);
    close(probe);
    EXPECT_EXIT(
        {
            SetNetDvars("127.0.0.1", 65536 + port);
            NET_BindIPSocket();
            // net_port keeps the number it was given; the socket has its low
            // 16 bits.
            NetPeer peer;
            peer.SetTargetPort(port);
            peer.SendOutOfBandText("x");
            uint8_t data[64];
            MsgBuffer msg;
            MSG_InitBuffer(&msg, data, sizeof(data));
            NetEndpoint from{};
            const bool got = NetTest_ReceiveEnginePacket(&from, &msg);
            std::exit(got && Dvar_LookupInt("net_port") == 65536 + port ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetSocketDeathTest, OversizeDatagramIsDropped)
{
    uint16_t port = 0;
    int probe = BindEphemeral(&port);
    ASSERT_GE(probe, 0);
    close(probe);
    EXPECT_EXIT(
        {
            SetNetDvars("127.0.0.1", port);
            NET_BindIPSocket();
            NetPeer peer;
            peer.SetTargetPort(static_cast<uint16_t>(Dvar_LookupInt("net_port")));
            peer.SendDatagram(NetBytes(16, 'a'));  // fills the 16-byte buffer
            peer.SendDatagram(NetBytes(15, 'b'));
            uint8_t data[16];
            MsgBuffer msg;
            MSG_InitBuffer(&msg, data, sizeof(data));
            NetEndpoint from{};
            // The first read drops the cut-short datagram; the next one delivers.
            const bool good = NetTest_ReceiveEnginePacket(&from, &msg) && msg.cursize == 15 && data[0] == 'b';
            std::exit(good ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Oversize packet from 127.0.0.1:");
}

// Datagrams queued up from several senders, more than one read of the socket
// takes, come out one by one in the order they were sent, each with its
// sender; one too long for the buffer is dropped in its place.  Waiting for
// input while taken datagrams are still to be read returns at once.
TEST(NetSocketDeathTest, QueuedDatagramsKeepTheirOrder)
{
    uint16_t port = 0;
    int probe = BindEphemeral(&port);
    ASSERT_GE(probe, 0);
    close(probe);
    EXPECT_EXIT(
        {
            SetNetDvars("127.0.0.1", port);
            NET_BindIPSocket();
            NetPeer peers[3];
            constexpr int COUNT = 150;
            constexpr int OVERSIZE = 77;
            for (int i = 0; i < COUNT; i++)
            {
                peers[i % 3].SetTargetPort(static_cast<uint16_t>(Dvar_LookupInt("net_port")));
                NetBytes datagram(i == OVERSIZE ? 64 : 1 + i % 40, static_cast<uint8_t>(i));
                if (!peers[i % 3].SendDatagram(datagram))
                    std::exit(2);
            }
            uint8_t data[64];
            MsgBuffer msg;
            MSG_InitBuffer(&msg, data, sizeof(data));
            NetEndpoint from{};
            int expected = 0;
            bool ok = true;
            int peeks = 0;
            const auto start = std::chrono::steady_clock::now();
            while (ok && expected < COUNT)
            {
                if (expected == OVERSIZE)
                    expected++;
                if (expected > 0)
                    NET_WaitForInput(10000);  // a datagram is waiting: no sleep
                // A look at the next datagram taken already shows what the
                // read then hands out, and takes nothing.
                NetEndpoint peekedFrom{};
                const uint8_t *peeked = nullptr;
                int peekedLength = -1;
                const bool peek =
                    NET_PeekWaitingPacket(&peekedFrom, &peeked, &peekedLength) && expected != OVERSIZE + 1;
                const NetBytes peekedBytes = peek ? NetBytes(peeked, peeked + peekedLength) : NetBytes();
                ok = NetTest_ReceiveEnginePacket(&from, &msg) && msg.cursize == 1 + expected % 40 &&
                     data[0] == static_cast<uint8_t>(expected) && data[msg.cursize - 1] == data[0] &&
                     NET_AddressesEqual(from, peers[expected % 3].Address());
                if (peek)
                {
                    peeks++;
                    ok =
                        ok && NET_AddressesEqual(peekedFrom, from) && peekedBytes == NetBytes(data, data + msg.cursize);
                }
                expected++;
            }
            // Nothing is left over, no wait slept, and most reads were
            // looked at before (all but the first of each socket read).
            const uint8_t *left = nullptr;
            int leftLength = 0;
            ok = ok && !NET_GetPacket(&from, &msg) && !NET_PeekWaitingPacket(&from, &left, &leftLength) &&
                 std::chrono::steady_clock::now() - start < std::chrono::seconds(5) && peeks >= COUNT - 10;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Oversize packet from 127.0.0.1:");
}

int stepClock_now;
int StepClock_Read() { return stepClock_now++; }

// The datagrams taken by one read of the socket carry the time of that read,
// handed over once for each; a read that hands out nothing has none.
TEST(NetSocketDeathTest, TheDatagramsOfOneReceiveShareItsTime)
{
    uint16_t port = 0;
    int probe = BindEphemeral(&port);
    ASSERT_GE(probe, 0);
    close(probe);
    EXPECT_EXIT(
        {
            SetNetDvars("127.0.0.1", port);
            NET_BindIPSocket();
            stepClock_now = 100;
            Sys_SetTimeSource(StepClock_Read);
            NetPeer peer;
            peer.SetTargetPort(static_cast<uint16_t>(Dvar_LookupInt("net_port")));
            uint8_t data[64];
            MsgBuffer msg;
            MSG_InitBuffer(&msg, data, sizeof(data));
            NetEndpoint from{};
            int32_t time = -1;
            bool ok = !NET_TakePacketTime(&time);
            int32_t times[4] = {};
            // Three datagrams in one read, then one alone.
            for (const int first : {0, 3})
            {
                const int count = first ? 1 : 3;
                for (int i = 0; i < count; i++)
                    ok = ok && peer.SendDatagram(NetBytes(4, static_cast<uint8_t>(i)));
                const int32_t before = stepClock_now;
                for (int i = first; i < first + count; i++)
                {
                    ok = ok && NetTest_ReceiveEnginePacket(&from, &msg) && data[0] == i - first &&
                         NET_TakePacketTime(&times[i]) && !NET_TakePacketTime(&time);
                    ok = ok && times[i] >= before && times[i] < stepClock_now;
                }
                ok = ok && !NET_GetPacket(&from, &msg) && !NET_TakePacketTime(&time);
            }
            ok = ok && times[0] == times[1] && times[1] == times[2] && times[3] > times[0];
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The socket asks for a receive buffer that holds a frame's datagrams; the
// system grants up to twice its cap (Linux counts its own bookkeeping in).
TEST(NetSocketDeathTest, TheSocketAsksForALargeReceiveBuffer)
{
    uint16_t port = 0;
    int probe = BindEphemeral(&port);
    ASSERT_GE(probe, 0);
    close(probe);
    long cap = 0;
    if (FILE *file = std::fopen("/proc/sys/net/core/rmem_max", "r"))
    {
        if (std::fscanf(file, "%ld", &cap) != 1)
            cap = 0;
        std::fclose(file);
    }
    ASSERT_GT(cap, 0) << "no net.core.rmem_max";
    const long expected = std::min<long>(NET_SOCKET_RECEIVE_BUFFER, 2 * cap);
    EXPECT_EXIT(
        {
            SetNetDvars("127.0.0.1", port);
            NET_BindIPSocket();
            // The engine's socket is the one bound to net_port.
            int granted = 0;
            for (int fd = 3; fd < 1024 && !granted; fd++)
            {
                sockaddr_in bound{};
                socklen_t length = sizeof(bound);
                if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0 &&
                    bound.sin_family == AF_INET && ntohs(bound.sin_port) == Dvar_LookupInt("net_port"))
                {
                    length = sizeof(granted);
                    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
                }
            }
            std::exit(granted >= expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetSocketDeathTest, NoUdpOpensNothing)
{
    EXPECT_EXIT(
        {
            TestCore_DeclarePrintDvars();
            Dvar_DeclareBool("net_noudp", false, DVAR_FLAG_WRITE_PROTECTED, "no udp");
            Dvar_AssignBoolByName("net_noudp", true);
            PrintCapture capture;
            NET_Init();
            const bool quiet = capture.Text().find("Opening IP socket") == std::string::npos;
            std::exit(quiet && Dvar_LookupBool("net_noudp") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
