// Network addresses and the server's one UDP socket: opening it on the first
// free port of ten, non-blocking reads, sends, address text in both
// directions, orderings and the LAN test.
#pragma once

#include "universal/base.h"

struct MsgBuffer;
struct DvarRecord;

enum NetAddressType : int32_t
{
    ADDR_BOT = 0,        // a bot client: no network address
    ADDR_BAD = 1,        // text that could not be parsed or resolved
    ADDR_LOOPBACK = 2,   // the in-process loopback queues
    ADDR_BROADCAST = 3,  // 255.255.255.255 on port
    ADDR_IP = 4,
    ADDR_IPX = 5,
    ADDR_BROADCAST_IPX = 6,
};

// Earlier names of the address types, still used by the engine core's address
// helpers.
constexpr NetAddressType NA_BOT = ADDR_BOT;
constexpr NetAddressType NA_BAD = ADDR_BAD;
constexpr NetAddressType NA_LOOPBACK = ADDR_LOOPBACK;
constexpr NetAddressType NA_BROADCAST = ADDR_BROADCAST;
constexpr NetAddressType NA_IP = ADDR_IP;
constexpr NetAddressType NA_IPX = ADDR_IPX;
constexpr NetAddressType NA_BROADCAST_IPX = ADDR_BROADCAST_IPX;

// A network address, passed and copied by value.
struct NetEndpoint
{
    NetAddressType type;
    uint8_t ip[4];  // first octet first, as on the wire
    uint16_t port;  // network byte order; the local client number for
                    // loopback, the bot's serial number for bots
    uint8_t ipx[10];
    int32_t addressHandle;  // the online services' own; never set here
};
static_assert(sizeof(NetEndpoint) == 24);

constexpr int NET_DEFAULT_PORT = 28960;
constexpr int NET_PORT_TRIES = 10;
// The receive buffer the socket asks for: room for a frame's worth of
// datagrams (up to 1,024 of them) while the server is busy between reads.
// The system caps it (net.core.rmem_max on Linux); a smaller grant is
// reported at start-up.
constexpr int NET_SOCKET_RECEIVE_BUFFER = 2 * 1024 * 1024;
constexpr int NET_MAX_LOCAL_ADDRESSES = 16;  // at most 15 are kept
constexpr int NET_ADDRESS_TEXT_SIZE = 64;

extern const DvarRecord *net_noudp;
extern const DvarRecord *net_ip;
extern const DvarRecord *net_port;

// This host's IPv4 addresses, for the LAN test.
extern uint8_t localAddresses[NET_MAX_LOCAL_ADDRESSES][4];
extern int32_t numLocalAddresses;

// Declares net_noudp and, unless it is set or the socket is open, opens the
// socket (NET_BindIPSocket).
void NET_Init();
// Declares net_ip and net_port and opens the socket on the first free port of
// net_port .. net_port + 9; writes the port it got back into net_port.
void NET_BindIPSocket();
void Sys_FindLocalAddresses();

// Reads one waiting datagram into msg (its data and maxsize; cursize and
// readcount are set) and its sender into from.  A datagram that fills the
// whole buffer is taken as cut short and dropped.
bool NET_GetPacket(NetEndpoint *from, MsgBuffer *msg);
// The same read for the engine core's packet pumps.
bool NET_PollPacket(NetEndpoint *from, MsgBuffer *msg);
bool NET_PollServerPacket(NetEndpoint *from, MsgBuffer *msg);
// The datagram that the next read hands out when it was taken from the
// socket already (its sender, its bytes and their count, the bytes valid
// until that read); false when the next read would ask the socket.  Nothing
// is consumed: a handler looks ahead to ready what the next one will touch.
bool NET_PeekWaitingPacket(NetEndpoint *from, const uint8_t **data, int *length);
// Tells the next read that the socket was just seen with nothing waiting, so
// that it answers "none" without asking the socket; false withdraws that.
// The hint serves one read only.
void NET_NoteSocketQuiet(bool quiet);
// The clock's time (Sys_ElapsedMilliseconds) when the datagram that the last
// read handed out was taken from the socket: every datagram of one receive
// call had arrived by then, and the clock is read once per call.  True once
// per datagram handed out; false when the last read handed out none.
bool NET_TakePacketTime(int32_t *time);
// Sends one datagram to an IPv4 or broadcast address; true without sending
// when no socket is open and for IPX.  Any other type is a fatal error.  A
// routed packet goes through the online services' router instead, and the
// answer is whether the router took it.
bool Sys_SendPacket(int length, const void *data, NetEndpoint to, bool routed = false);
// Between these two, the datagrams of Sys_SendPacket (up to 1,400 bytes) are
// queued and then sent in order with one system call; a failure is printed
// for each datagram that fails, and Sys_SendPacket answers true for a queued
// one.  A longer datagram, or one sent outside a batch, first sends the
// queue.  Waiting for input ends a batch left open.
void NET_BeginSendBatch();
void NET_EndSendBatch();
// True between NET_BeginSendBatch and NET_EndSendBatch.
bool NET_SendBatchIsOpen();
// Sleeps until console input or a datagram arrives, or the time passes.
void NET_WaitForInput(int milliseconds);

// "localhost" (exactly) is the loopback; else a host, optionally followed by
// a colon and a port (28960 when absent, cut to 16 bits).
bool NET_StringToAddress(const char *text, NetEndpoint *out);
// A dotted quad or host name into an IPv4 address with port 0.
bool Sys_ResolveHostAddress(const char *host, NetEndpoint *out);
// The text form, in a static buffer that the next call overwrites.
const char *NET_FormatAddress(NetEndpoint address);

int NET_CompareAdrSigned(const NetEndpoint *a, const NetEndpoint *b);
int NET_CompareBaseAdrSigned(const NetEndpoint *a, const NetEndpoint *b);
bool NET_AddressesEqual(NetEndpoint a, NetEndpoint b);
bool NET_BaseAddressesEqual(NetEndpoint a, NetEndpoint b);
bool NET_IsLocalAddressType(NetEndpoint address);
bool NET_AddressIsOnLan(NetEndpoint address);

const char *Sys_GetInstallPath();
// Throttled code-warning report: does nothing in this program.
void Com_ReportCodeWarning(const char *name, int intervalMilliseconds, int channel);
