// Network addresses and the UDP socket.
#include "network/net_address.h"

#include "network/msg.h"
#include "online/online.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

const DvarRecord *net_noudp;
const DvarRecord *net_ip;
const DvarRecord *net_port;

uint8_t localAddresses[NET_MAX_LOCAL_ADDRESSES][4];
int32_t numLocalAddresses;

namespace
{
int ipSocket = -1;

// The address to bind for the net_ip text: every local address for "" or
// "localhost", else a dotted quad or the first IPv4 address of a host name; a
// name that cannot be resolved also gives every local address.
in_addr_t NET_BindAddressFor(const char *name)
{
    if (!name[0] || !I_CompareCaseless(name, "localhost"))
        return htonl(INADDR_ANY);
    if (name[0] >= '0' && name[0] <= '9')
        return inet_addr(name);
    hostent *host = gethostbyname(name);
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list[0])
        return htonl(INADDR_ANY);
    in_addr_t address;
    std::memcpy(&address, host->h_addr_list[0], sizeof(address));
    return address;
}

int UDP_OpenSocket(const char *name, int port)
{
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Opening IP socket: %s:%i\n", name, port);

    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: socket: %s", std::strerror(errno));
        return -1;
    }
    int on = 1;
    if (ioctl(fd, FIONBIO, &on) < 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: ioctl FIONBIO:%s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: setsockopt SO_BROADCAST:%s\n",
                           std::strerror(errno));
        close(fd);
        return -1;
    }
    // A short buffer drops datagrams while a frame runs; the server works
    // with a smaller one, so a refusal is only reported.
    int receiveBuffer = NET_SOCKET_RECEIVE_BUFFER;
    socklen_t optionLength = sizeof(receiveBuffer);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, optionLength) < 0 ||
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &optionLength) < 0 ||
        receiveBuffer < NET_SOCKET_RECEIVE_BUFFER)
        Com_PrintWarningToChannel(
            CON_CHANNEL_SYSTEM,
            "WARNING: UDP_OpenSocket: receive buffer of %i bytes, %i asked for (see net.core.rmem_max)\n",
            receiveBuffer, NET_SOCKET_RECEIVE_BUFFER);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = NET_BindAddressFor(name);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: UDP_OpenSocket: bind: %s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void NET_EndpointFromSockaddr(const sockaddr_in &address, NetEndpoint *endpoint)
{
    endpoint->type = ADDR_IP;
    std::memcpy(endpoint->ip, &address.sin_addr.s_addr, 4);
    endpoint->port = address.sin_port;
}

int NET_CompareBytes(const uint8_t *a, const uint8_t *b, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}
}  // namespace

// --- The socket -----------------------------------------------------------------

void NET_Init()
{
    net_noudp = Dvar_DeclareBool("net_noudp", false, DVAR_FLAG_WRITE_PROTECTED, "no udp");
    if (net_noudp->current.enabled || ipSocket >= 0)
        return;
    NET_BindIPSocket();
}

void NET_BindIPSocket()
{
    net_ip = Dvar_DeclareString("net_ip", "localhost", DVAR_FLAG_LATCHED, "Network IP Address");
    net_port = Dvar_DeclareInt("net_port", NET_DEFAULT_PORT, 0, 999999, DVAR_FLAG_LATCHED, "Network port");
    int firstPort = net_port->current.integer;
    // The text is copied: opening the socket writes net_port, never net_ip,
    // but the record's text belongs to the dvar system.
    char name[256];
    I_CopyBounded(name, Dvar_GetString(net_ip), sizeof(name));

    for (int i = 0; i < NET_PORT_TRIES; i++)
    {
        int port = firstPort + i;
        int fd = UDP_OpenSocket(name, port);
        if (fd < 0)
            continue;
        ipSocket = fd;
        Sys_SetPolledSocket(fd);
        Dvar_AssignInt(net_port, port);
        Sys_FindLocalAddresses();
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "WARNING: Couldn't allocate IP port");
}

void Sys_FindLocalAddresses()
{
    char hostName[256 + 1];
    if (gethostname(hostName, 256) < 0)
        return;
    hostName[256] = 0;
    hostent *host = gethostbyname(hostName);
    if (!host)
        return;
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Hostname: %s\n", host->h_name);
    for (char **alias = host->h_aliases; alias && *alias; alias++)
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Alias: %s\n", *alias);
    if (host->h_addrtype != AF_INET)
        return;
    numLocalAddresses = 0;
    for (char **entry = host->h_addr_list; *entry && numLocalAddresses < NET_MAX_LOCAL_ADDRESSES - 1; entry++)
    {
        uint8_t *ip = localAddresses[numLocalAddresses++];
        std::memcpy(ip, *entry, 4);
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "IP: %i.%i.%i.%i\n", ip[0], ip[1], ip[2], ip[3]);
    }
}

namespace
{
// --- The waiting datagrams in one system call --------------------------------------

constexpr int RECEIVE_BATCH_MAX = 64;
// Larger than any UDP datagram over IPv4 (65,507 bytes), so a slot always
// holds a whole one and the caller's buffer decides what is too long.
constexpr int RECEIVE_SLOT_SIZE = 65536;

struct ReceivedDatagram
{
    sockaddr_in address;
    int length;
};

uint8_t receiveSlots[RECEIVE_BATCH_MAX][RECEIVE_SLOT_SIZE];
ReceivedDatagram receivedDatagrams[RECEIVE_BATCH_MAX];
int receivedCount;     // datagrams taken from the socket by the last call
int receivedNext;      // the next of them to hand out
bool socketSeenQuiet;  // the console poll just found nothing waiting
int32_t receivedTime;  // the clock when the last call took its datagrams
bool packetTimeHeld;   // the last read handed out one of them (not yet taken)

// Takes every datagram waiting on the socket, up to the batch, in their order.
// Returns the count, or -1 with errno set when the socket reports an error
// before the first one (an error after a datagram is reported by the next
// call, so errors and datagrams keep their order).
// The headers of the receive batch, made once: a call changes only the
// lengths of the headers of the datagrams it takes (their address length
// among them, which is set back before the next call), and every datagram
// taken has its whole sender address written.
mmsghdr receiveHeaders[RECEIVE_BATCH_MAX];
iovec receivePieces[RECEIVE_BATCH_MAX];
bool receiveHeadersMade;
int receiveHeadersUsed;  // headers the last call may have written into

int NET_ReceiveWaitingDatagrams()
{
    if (!receiveHeadersMade)
    {
        for (int i = 0; i < RECEIVE_BATCH_MAX; i++)
        {
            receivePieces[i].iov_base = receiveSlots[i];
            receivePieces[i].iov_len = RECEIVE_SLOT_SIZE;
            std::memset(&receiveHeaders[i], 0, sizeof(receiveHeaders[i]));
            std::memset(&receivedDatagrams[i].address, 0, sizeof(receivedDatagrams[i].address));
            receiveHeaders[i].msg_hdr.msg_name = &receivedDatagrams[i].address;
            receiveHeaders[i].msg_hdr.msg_namelen = sizeof(receivedDatagrams[i].address);
            receiveHeaders[i].msg_hdr.msg_iov = &receivePieces[i];
            receiveHeaders[i].msg_hdr.msg_iovlen = 1;
        }
        receiveHeadersMade = true;
    }
    for (int i = 0; i < receiveHeadersUsed; i++)
    {
        receiveHeaders[i].msg_hdr.msg_namelen = sizeof(receivedDatagrams[i].address);
        receiveHeaders[i].msg_hdr.msg_controllen = 0;
        receiveHeaders[i].msg_hdr.msg_flags = 0;
        receiveHeaders[i].msg_len = 0;
    }
    const int count = recvmmsg(ipSocket, receiveHeaders, RECEIVE_BATCH_MAX, 0, nullptr);
    // The header after the last datagram taken is set back too: the call
    // may have begun to fill it before the socket ran dry.
    receiveHeadersUsed = (count > 0 ? count : 0) + 1;
    if (receiveHeadersUsed > RECEIVE_BATCH_MAX)
        receiveHeadersUsed = RECEIVE_BATCH_MAX;
    for (int i = 0; i < count; i++)
        receivedDatagrams[i].length = static_cast<int>(receiveHeaders[i].msg_len);
    if (count > 0)
        receivedTime = Sys_ElapsedMilliseconds();
    return count;
}
}  // namespace

bool NET_GetPacket(NetEndpoint *from, MsgBuffer *msg)
{
    packetTimeHeld = false;
    if (ipSocket < 0)
        return false;
    const bool quiet = socketSeenQuiet;
    socketSeenQuiet = false;
    if (receivedNext >= receivedCount)
    {
        // Only when every datagram taken before is handed out does the socket
        // get asked again, so none can overtake another.
        receivedNext = 0;
        receivedCount = 0;
        if (quiet)
            return false;  // asked a moment ago: nothing was there
        const int count = NET_ReceiveWaitingDatagrams();
        if (count <= 0)
        {
            int error = count < 0 ? errno : EAGAIN;
            if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNREFUSED)
                return false;
            // Nothing was received, so the sender is unknown: it prints as 0.0.0.0:0.
            NetEndpoint unknown{};
            sockaddr_in none{};
            NET_EndpointFromSockaddr(none, &unknown);
            Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "NET_GetPacket: %s from %s\n", std::strerror(error),
                                    NET_FormatAddress(unknown));
            return false;
        }
        receivedCount = count;
    }
    const int slot = receivedNext++;
    const ReceivedDatagram &datagram = receivedDatagrams[slot];
    const int room = msg->maxsize > 0 ? msg->maxsize : 0;
    const int length = datagram.length < room ? datagram.length : room;
    std::memcpy(msg->data, receiveSlots[slot], static_cast<size_t>(length));
    NET_EndpointFromSockaddr(datagram.address, from);
    msg->readcount = 0;
    // A datagram that fills the whole buffer may have been cut short.
    if (length >= msg->maxsize)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Oversize packet from %s\n", NET_FormatAddress(*from));
        return false;
    }
    msg->cursize = static_cast<int32_t>(length);
    packetTimeHeld = true;
    return true;
}

bool NET_TakePacketTime(int32_t *time)
{
    if (!packetTimeHeld)
        return false;
    packetTimeHeld = false;
    *time = receivedTime;
    return true;
}

bool NET_PeekWaitingPacket(NetEndpoint *from, const uint8_t **data, int *length)
{
    if (ipSocket < 0 || receivedNext >= receivedCount)
        return false;
    const ReceivedDatagram &datagram = receivedDatagrams[receivedNext];
    NET_EndpointFromSockaddr(datagram.address, from);
    *data = receiveSlots[receivedNext];
    *length = datagram.length;
    return true;
}

bool NET_PollPacket(NetEndpoint *from, MsgBuffer *msg) { return NET_GetPacket(from, msg); }

bool NET_PollServerPacket(NetEndpoint *from, MsgBuffer *msg) { return NET_GetPacket(from, msg); }

void NET_NoteSocketQuiet(bool quiet) { socketSeenQuiet = quiet; }

namespace
{
// --- The frame's datagrams in one system call ---------------------------------------------

constexpr int SEND_BATCH_MAX = 64;
constexpr int SEND_BATCH_DATAGRAM = 1400;  // longer ones go on their own

struct QueuedDatagram
{
    sockaddr_in address;
    int length;
    uint8_t data[SEND_BATCH_DATAGRAM];
};

bool sendBatchOpen;
int sendBatchCount;
QueuedDatagram sendBatch[SEND_BATCH_MAX];

void NET_PrintSendFailure(int error)
{
    Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "Sys_SendPacket: %s\n", std::strerror(error));
}

// Sends the queued datagrams in their order; each one that fails prints its
// failure as a single send would.
void NET_SendQueuedDatagrams()
{
    mmsghdr messages[SEND_BATCH_MAX];
    iovec pieces[SEND_BATCH_MAX];
    const int count = sendBatchCount;
    sendBatchCount = 0;
    for (int i = 0; i < count; i++)
    {
        pieces[i].iov_base = sendBatch[i].data;
        pieces[i].iov_len = static_cast<size_t>(sendBatch[i].length);
        std::memset(&messages[i], 0, sizeof(messages[i]));
        messages[i].msg_hdr.msg_name = &sendBatch[i].address;
        messages[i].msg_hdr.msg_namelen = sizeof(sendBatch[i].address);
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    int sent = 0;
    while (sent < count && ipSocket >= 0)
    {
        const int done = sendmmsg(ipSocket, messages + sent, static_cast<unsigned>(count - sent), 0);
        if (done > 0)
        {
            sent += done;
            continue;
        }
        // The first datagram left failed: it alone is given up.
        NET_PrintSendFailure(done < 0 ? errno : EIO);
        sent++;
    }
}
}  // namespace

void NET_BeginSendBatch()
{
    if (sendBatchCount)
        NET_SendQueuedDatagrams();
    sendBatchOpen = true;
}

bool NET_SendBatchIsOpen() { return sendBatchOpen; }

void NET_EndSendBatch()
{
    sendBatchOpen = false;
    if (sendBatchCount)
        NET_SendQueuedDatagrams();
}

bool Sys_SendPacket(int length, const void *data, NetEndpoint to, bool routed)
{
    if (routed)
        return Live_SendPacket(length, data, &to) >= 0;
    switch (to.type)
    {
    case ADDR_IP:
    case ADDR_BROADCAST:
        break;
    case ADDR_IPX:
    case ADDR_BROADCAST_IPX:
        return true;  // no IPX socket exists
    default:
        Com_RaiseError(ERR_FATAL, "NET_SendPacket: bad address type");
        return false;
    }
    if (ipSocket < 0)
        return true;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = to.port;
    if (to.type == ADDR_BROADCAST)
        address.sin_addr.s_addr = INADDR_BROADCAST;
    else
        std::memcpy(&address.sin_addr.s_addr, to.ip, 4);
    if (sendBatchOpen && length >= 0 && length <= SEND_BATCH_DATAGRAM)
    {
        if (sendBatchCount == SEND_BATCH_MAX)
            NET_SendQueuedDatagrams();
        QueuedDatagram &queued = sendBatch[sendBatchCount++];
        queued.address = address;
        queued.length = length;
        std::memcpy(queued.data, data, static_cast<size_t>(length));
        return true;
    }
    // What was queued goes first.
    if (sendBatchCount)
        NET_SendQueuedDatagrams();
    if (sendto(ipSocket, data, length, 0, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0)
    {
        NET_PrintSendFailure(errno);
        return false;
    }
    return true;
}

void NET_WaitForInput(int milliseconds)
{
    // A batch left open (a frame cut short by an error) is sent before sleeping.
    NET_EndSendBatch();
    // Datagrams already taken from the socket are input that is there now.
    if (receivedNext < receivedCount)
        return;
    fd_set readable;
    FD_ZERO(&readable);
    int highest = -1;
    if (Sys_ConsoleInputOpen())
    {
        FD_SET(STDIN_FILENO, &readable);
        highest = STDIN_FILENO;
    }
    if (ipSocket >= 0)
    {
        FD_SET(ipSocket, &readable);
        if (ipSocket > highest)
            highest = ipSocket;
    }
    timeval timeout;
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = (milliseconds % 1000) * 1000;
    select(highest + 1, &readable, nullptr, nullptr, &timeout);
}

// --- Address text -----------------------------------------------------------------

bool Sys_ResolveHostAddress(const char *host, NetEndpoint *out)
{
    in_addr_t address;
    if (host[0] >= '0' && host[0] <= '9')
    {
        address = inet_addr(host);  // an unreadable quad gives 255.255.255.255
    }
    else
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
            return false;
        address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(found);
    }
    out->type = ADDR_IP;
    std::memcpy(out->ip, &address, 4);
    out->port = 0;
    return true;
}

bool NET_StringToAddress(const char *text, NetEndpoint *out)
{
    if (!std::strcmp(text, "localhost"))
    {
        std::memset(out, 0, sizeof(*out));
        out->type = ADDR_LOOPBACK;
        return true;
    }
    char base[1024];
    I_CopyBounded(base, text, sizeof(base));
    char *portText = std::strchr(base, ':');
    if (portText)
        *portText++ = 0;
    if (!Sys_ResolveHostAddress(base, out) ||
        (out->ip[0] == 255 && out->ip[1] == 255 && out->ip[2] == 255 && out->ip[3] == 255))
    {
        out->type = ADDR_BAD;
        return false;
    }
    int port = portText ? std::atoi(portText) : NET_DEFAULT_PORT;
    out->port = htons(static_cast<uint16_t>(port));
    return true;
}

const char *NET_FormatAddress(NetEndpoint address)
{
    static char text[NET_ADDRESS_TEXT_SIZE];
    unsigned port = ntohs(address.port);
    if (address.type == ADDR_LOOPBACK)
        Com_FormatBuffer(text, sizeof(text), "loopback");
    else if (address.type == ADDR_IP)
        Com_FormatBuffer(text, sizeof(text), "%i.%i.%i.%i:%u", address.ip[0], address.ip[1], address.ip[2],
                         address.ip[3], port);
    else
    {
        const uint8_t *x = address.ipx;
        Com_FormatBuffer(text, sizeof(text), "%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x:%u", x[0], x[1], x[2], x[3],
                         x[4], x[5], x[6], x[7], x[8], x[9], port);
    }
    return text;
}

// --- Orderings -----------------------------------------------------------------------

int NET_CompareAdrSigned(const NetEndpoint *a, const NetEndpoint *b)
{
    if (a->type != b->type)
        return a->type - b->type;
    switch (a->type)
    {
    case ADDR_LOOPBACK:
        return 0;
    case ADDR_IP:
        if (a->port != b->port)
            return a->port - b->port;
        return NET_CompareBytes(a->ip, b->ip, 4);
    case ADDR_IPX:
        if (a->port != b->port)
            return a->port - b->port;
        return NET_CompareBytes(a->ipx, b->ipx, 10);
    default:
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "NET_CompareAdrSigned: bad address type\n");
        return 0;
    }
}

int NET_CompareBaseAdrSigned(const NetEndpoint *a, const NetEndpoint *b)
{
    if (a->type != b->type)
        return a->type - b->type;
    switch (a->type)
    {
    case ADDR_BOT:
    case ADDR_LOOPBACK:
        return a->port - b->port;
    case ADDR_IP:
        return NET_CompareBytes(a->ip, b->ip, 4);
    case ADDR_IPX:
        return NET_CompareBytes(a->ipx, b->ipx, 10);
    default:
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "NET_CompareBaseAdrSigned: bad address type\n");
        return 0;
    }
}

bool NET_AddressesEqual(NetEndpoint a, NetEndpoint b) { return NET_CompareAdrSigned(&a, &b) == 0; }

bool NET_BaseAddressesEqual(NetEndpoint a, NetEndpoint b) { return NET_CompareBaseAdrSigned(&a, &b) == 0; }

bool NET_IsLocalAddressType(NetEndpoint address) { return address.type == ADDR_BOT || address.type == ADDR_LOOPBACK; }

bool NET_AddressIsOnLan(NetEndpoint address)
{
    if (address.type == ADDR_LOOPBACK || address.type == ADDR_IPX)
        return true;
    const uint8_t *ip = address.ip;
    if (address.type == ADDR_IP)
    {
        if (ip[0] == 10 || ip[0] == 127)
            return true;
        if ((ip[0] == 169 && ip[1] == 254) || (ip[0] == 192 && ip[1] == 168))
            return true;
        if (ip[0] == 172 && ip[1] >= 16 && ip[1] <= 31)
            return true;
    }
    // The same /24 network as one of this host's addresses.
    for (int i = 0; i < numLocalAddresses && i < NET_MAX_LOCAL_ADDRESSES; i++)
    {
        if (!std::memcmp(ip, localAddresses[i], 3))
            return true;
    }
    return false;
}

// --- Services for other subsystems -------------------------------------------------

const char *Sys_GetInstallPath() { return Sys_InstallDirectory(); }

void Com_ReportCodeWarning(const char *, int, int) {}
