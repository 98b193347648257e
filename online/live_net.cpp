// The kit's network layer: its start with the machine's own address and the
// STUN servers, the table of address handles through which peers routed by
// the kit are named, and packets carried over the kit's socket router.
#include "online/live_local.h"

#include "network/net_address.h"
#include "universal/com_print.h"
#include "universal/sys_services.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

const char *const live_stunServers[LIVE_STUN_SERVER_COUNT] = {"stun-us.volantis.example", "stun-eu.volantis.example"};

namespace
{
// One security id under which the peer of a slot has been registered. The id has a meaning only
// while inUse is set.
struct LiveSecurityAssociation
{
    uint8_t id[LIVE_SECURITY_ID_SIZE];
    uint8_t inUse;
};

// A slot is taken exactly when its handle is set, and it then owns one reference to that handle.
// The same peer may be registered under up to three security ids.
struct LiveAddressHandleSlot
{
    qbAddrHandle *handle;
    LiveSecurityAssociation associations[3];
    int32_t state;  // -1 free, 0 registered
};

// Live_NetStart sets the starting and failed states, and vxNetPump turns a starting state into its
// ready state or into failure.
int live_netStartState = LIVE_NETSTART_NEVER;
uint16_t live_gamePort = LIVE_DEFAULT_GAME_PORT;
// The index into this table is what NetEndpoint carries as addressHandle, so a slot must not move
// while it is registered.
LiveAddressHandleSlot live_handles[LIVE_ADDRESS_HANDLE_COUNT];
bool live_handlesReady;
LiveHostLookup live_hostLookup;

// Does not release the handle. The caller has to keep the pointer and release it, or the table's
// reference is lost.
void Live_ClearHandleSlot(LiveAddressHandleSlot *slot)
{
    std::memset(slot, 0, sizeof(*slot));
    slot->state = -1;
}

// Fills the table on first use. Zeroed storage alone would not do, because a state of 0 means
// registered and a free slot needs -1.
void Live_EnsureHandleTable()
{
    if (live_handlesReady)
        return;
    for (LiveAddressHandleSlot &slot : live_handles)
        Live_ClearHandleSlot(&slot);
    live_handlesReady = true;
}

void Live_LookupHostWithLibrary(LiveHostEntry *entry)
{
    // One byte longer than the length passed on, so the name ends in a zero even if gethostname
    // cuts it without writing one.
    char name[257] = {};
    if (gethostname(name, 256) != 0)
        return;
    entry->hasName = true;
    // The result lies in storage owned by the library and may be overwritten by a later lookup, so
    // what is needed is copied into entry. The flags in entry show how far the lookup came.
    const hostent *host = gethostbyname(name);
    if (!host)
        return;
    entry->resolved = true;
    std::snprintf(entry->name, sizeof(entry->name), "%s", host->h_name ? host->h_name : "");
    // Stops at the null that ends the alias list, or after four aliases.
    for (int i = 0; host->h_aliases && host->h_aliases[i] && i < 4; i++)
    {
        std::snprintf(entry->aliases[i], sizeof(entry->aliases[i]), "%s", host->h_aliases[i]);
        entry->aliasCount = i + 1;
    }
    if (host->h_addrtype == AF_INET && host->h_addr_list && host->h_addr_list[0])
    {
        entry->ipv4 = true;
        // The library gives the address in network order, so byte 0 is the first number of the
        // dotted form.
        std::memcpy(entry->firstAddress, host->h_addr_list[0], 4);
    }
}

int Live_FreeHandleSlotCount()
{
    int count = 0;
    for (const LiveAddressHandleSlot &slot : live_handles)
        count += !slot.handle;
    return count;
}

// The handle is only read, and the caller keeps its reference. The kit's port is in host order and
// the endpoint's in network order, hence the htons.
void Live_FillEndpointFromHandle(NetEndpoint *endpoint, qbAddrHandle *handle, int slotIndex)
{
    LiveCommonAddr address{};
    Live_Kit()->HandleCommonAddr(handle, &address);
    endpoint->type = ADDR_IP;
    std::memcpy(endpoint->ip, address.publicAddr.ip, 4);
    endpoint->port = htons(address.publicAddr.port);
    endpoint->addressHandle = slotIndex;
}
}  // namespace

// Replaces the lookup used by the next Live_NetStart. A null pointer brings back the library
// lookup.
void Live_SetHostLookup(LiveHostLookup lookup) { live_hostLookup = lookup; }

int Live_NetStartState() { return live_netStartState; }

// Begins a start, for the online network if flag is true and for the LAN if not. A LAN start is
// replaced only by an online one, and an online start still under way only by a LAN one. Once
// online is ready, the call does nothing, whatever the flag.
void Live_NetStart(bool flag)
{
    switch (live_netStartState)
    {
    case LIVE_NETSTART_LAN:
    case LIVE_NETSTART_LAN_READY:
        if (!flag)
            return;
        break;
    case LIVE_NETSTART_ONLINE:
        if (flag)
            return;
        break;
    case LIVE_NETSTART_ONLINE_READY:
        return;
    default:
        break;
    }

    LiveKit *kit = Live_Kit();
    if (!kit->NetCreate())
    {
        // The state remembers the last failure, so repeated attempts do not print the same line
        // again.
        if (live_netStartState != LIVE_NETSTART_NO_LAYER)
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Could not obtain local IP address.\n");
        live_netStartState = LIVE_NETSTART_NO_LAYER;
        return;
    }
    // Also drops the registered address handles, so slot indices held in endpoints from before are
    // no longer valid.
    Live_NetStop();

    LiveNetStartParams params = kit->DefaultStartParams();
    LiveHostEntry host{};
    (live_hostLookup ? live_hostLookup : Live_LookupHostWithLibrary)(&host);
    LiveNetAddr local{{127, 0, 0, 1}, 0};
    if (host.hasName && host.resolved)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Hostname: %s\n", host.name);
        for (int i = 0; i < host.aliasCount; i++)
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Alias: %s\n", host.aliases[i]);
        if (host.ipv4)
        {
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "PC IP: %u.%u.%u.%u\n", host.firstAddress[0], host.firstAddress[1],
                               host.firstAddress[2], host.firstAddress[3]);
            std::memcpy(local.ip, host.firstAddress, 4);
        }
    }
    params.localAddressCount = 1;
    params.localAddresses[0] = local;
    for (int i = 0; i < LIVE_STUN_SERVER_COUNT; i++)
        params.stunServers[i] = live_stunServers[i];
    params.startFlag = flag;
    params.settings[0] = 1.0f;
    params.settings[1] = 3.0f;

    // Kept for Live_ConnectAddressHandle, which needs the port when a peer turns out to be this
    // machine.
    live_gamePort = params.gamePort;
    if (kit->NetStart(params))
    {
        // The start has only begun here. The ready states are reached through vxNetPump, which
        // must be called until then.
        live_netStartState = flag ? LIVE_NETSTART_ONLINE : LIVE_NETSTART_LAN;
        return;
    }
    if (live_netStartState != LIVE_NETSTART_FAILED)
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Failed to start network system.\n");
    live_netStartState = LIVE_NETSTART_FAILED;
}

// The handles are unregistered while the network is still up, and the kit is stopped only if it is
// not stopped already. live_netStartState is left to the caller.
void Live_NetStop()
{
    LiveKit *kit = Live_Kit();
    kit->NetCreate();
    Live_UnregisterAllAddressHandles();
    kit->ClearAddressMap();
    if (kit->NetStatus() != LIVE_NET_STATUS_STOPPED)
        kit->NetStop();
}

// Blocks and pumps the network while an online start is under way. True means only that the start
// is no longer pending, which includes a failed one, so the outcome has to be read from
// Live_NetStartState.
bool Live_WaitForNetStart(int limitMs)
{
    const int32_t start = Sys_ElapsedMilliseconds();
    while (live_netStartState == LIVE_NETSTART_ONLINE)
    {
        if (Sys_ElapsedMilliseconds() - start > limitMs)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM,
                                      "The online network did not start within %i ms; going on without it\n", limitMs);
            return false;
        }
        vxNetPump();
    }
    return true;
}

void vxNetPump()
{
    LiveKit *kit = Live_Kit();
    kit->NetCreate();
    if (kit->NetStatus() == LIVE_NET_STATUS_STARTING)
        kit->NetPump();
    // Asked again, because the pump just above may have finished the start.
    const int status = kit->NetStatus();
    if (status != LIVE_NET_STATUS_STARTED)
    {
        // Only the values -3 to -1 count as failure. With other values short of started, the state
        // stays and the next call looks again.
        if (status >= -3 && status <= -1)
            live_netStartState = LIVE_NETSTART_FAILED;
        return;
    }
    // Only the two starting states move on, so a state that is already ready is unchanged by
    // further pumping.
    if (live_netStartState == LIVE_NETSTART_LAN)
        live_netStartState = LIVE_NETSTART_LAN_READY;
    else if (live_netStartState == LIVE_NETSTART_ONLINE)
        live_netStartState = LIVE_NETSTART_ONLINE_READY;
    if (kit->HasSocketRouter())
        kit->RouterPump();
    else
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "vxNetPump():No socket router.\n");
    vxCheckConnections();
}

// Frees the slots of peers whose route has closed. Slots are cleared in place and nothing moves,
// so unregistering inside the loop is sound.
void vxCheckConnections()
{
    LiveKit *kit = Live_Kit();
    if (!kit->HasSocketRouter())
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "vxCheckConnections():No socket router.\n");
        return;
    }
    Live_EnsureHandleTable();
    for (LiveAddressHandleSlot &slot : live_handles)
    {
        if (slot.handle && kit->RouteStatus(slot.handle) == LIVE_ROUTE_CLOSED)
        {
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Secure socket timed out.\n");
            Live_UnregisterAddressHandle(slot.handle);
        }
    }
}

// Finds or makes the slot for a peer and adds the security id to it. The caller keeps its own
// reference to handle and must release it whatever the answer. *isNew is true only when a slot was
// newly taken.
bool Live_RegisterAddressHandle(qbAddrHandle *handle, const uint8_t *securityId, int *slotIndex, bool *isNew)
{
    *isNew = false;
    if (!handle)
        return false;
    Live_EnsureHandleTable();
    LiveKit *kit = Live_Kit();
    int freeSlot = -1;
    int found = -1;
    for (int i = 0; i < LIVE_ADDRESS_HANDLE_COUNT; i++)
    {
        if (!live_handles[i].handle)
        {
            // The first free slot is only remembered, as the peer may still turn up further on.
            // With slot 0 taken by another peer, slot 1 free and the same peer in slot 2, the
            // result is slot 2.
            if (freeSlot < 0)
                freeSlot = i;
            continue;
        }
        if (kit->HandlesEqual(live_handles[i].handle, handle))
        {
            found = i;
            break;
        }
    }
    if (found < 0)
    {
        if (freeSlot < 0)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: Out of security associations\n");
            return false;
        }
        LiveAddressHandleSlot &slot = live_handles[freeSlot];
        slot.state = 0;
        std::memcpy(slot.associations[0].id, securityId, LIVE_SECURITY_ID_SIZE);
        slot.associations[0].inUse = 1;
        // The table takes its own reference, which lasts until the slot is unregistered.
        slot.handle = kit->AddRefHandle(handle);
        *slotIndex = freeSlot;
        *isNew = true;
        char text[32] = {};
        kit->HandleText(handle, text, sizeof(text));
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Registered new address handle (%s) in slot %u of %u, %u remain\n", text,
                           static_cast<unsigned>(freeSlot), static_cast<unsigned>(LIVE_ADDRESS_HANDLE_COUNT),
                           static_cast<unsigned>(Live_FreeHandleSlotCount()));
        return true;
    }
    *slotIndex = found;
    LiveAddressHandleSlot &slot = live_handles[found];
    for (const LiveSecurityAssociation &association : slot.associations)
    {
        // The peer is known under this id already, so there is nothing to add.
        if (association.inUse && !std::memcmp(association.id, securityId, LIVE_SECURITY_ID_SIZE))
            return true;
    }
    for (LiveSecurityAssociation &association : slot.associations)
    {
        if (!association.inUse)
        {
            std::memcpy(association.id, securityId, LIVE_SECURITY_ID_SIZE);
            association.inUse = 1;
            return true;
        }
    }
    // A fourth id for the same peer ends here with false. The slot and its three ids stay as they
    // are.
    Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "WARNING: Out of security associations\n");
    return false;
}

// Looks the peer up by the kit's comparison, not by pointer, so another handle to the same peer
// also works. A handle that is not in the table is ignored.
void Live_UnregisterAddressHandle(qbAddrHandle *handle)
{
    if (!handle)
        return;
    Live_EnsureHandleTable();
    LiveKit *kit = Live_Kit();
    for (LiveAddressHandleSlot &slot : live_handles)
    {
        if (slot.handle && kit->HandlesEqual(slot.handle, handle))
        {
            // The pointer is kept because clearing the slot wipes it, and the reference is
            // released last.
            qbAddrHandle *held = slot.handle;
            kit->UnregisterAddr(held);
            Live_ClearHandleSlot(&slot);
            kit->ReleaseHandle(held);
            return;
        }
    }
}

// Leaves the whole table free. Endpoints that still carry a slot index then get no handle from
// Live_GetAddressHandle.
void Live_UnregisterAllAddressHandles()
{
    Live_EnsureHandleTable();
    LiveKit *kit = Live_Kit();
    for (LiveAddressHandleSlot &slot : live_handles)
    {
        qbAddrHandle *held = slot.handle;
        if (held)
            kit->UnregisterAddr(held);
        Live_ClearHandleSlot(&slot);
        if (held)
            kit->ReleaseHandle(held);
    }
}

bool Live_AddressHandleToText(int slotIndex, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return false;
    // A call that fails on the index leaves an empty string rather than old text.
    std::memset(buffer, 0, static_cast<size_t>(size));
    // The loopback value has no handle behind it, so it is answered before the table is touched.
    if (slotIndex == LIVE_LOOPBACK_HANDLE)
    {
        std::snprintf(buffer, static_cast<size_t>(size), "loopback");
        return true;
    }
    if (slotIndex < 0 || slotIndex > LIVE_LOOPBACK_HANDLE)
        return false;
    Live_EnsureHandleTable();
    if (live_handles[slotIndex].handle)
    {
        Live_Kit()->HandleText(live_handles[slotIndex].handle, buffer, size);
        return true;
    }
    // The text is filled in even though the answer is false, so it can be printed either way.
    std::snprintf(buffer, static_cast<size_t>(size), "unregistered address");
    return false;
}

// Writes the address of the endpoint's peer, or this machine's own address for loopback. The
// buffer must hold LIVE_COMMON_ADDR_SIZE bytes; address may be null if only the bytes are wanted.
bool Live_SerializeAddressHandle(const NetEndpoint *endpoint, uint8_t *buffer, int size, LiveCommonAddr *address)
{
    if (!endpoint || !buffer || size < LIVE_COMMON_ADDR_SIZE)
        return false;
    LiveKit *kit = Live_Kit();
    LiveCommonAddr common{};
    if (endpoint->addressHandle == LIVE_LOOPBACK_HANDLE)
    {
        if (!Live_GetLocalCommonAddress(&common))
            return false;
    }
    else
    {
        qbAddrHandle *handle = Live_GetAddressHandle(endpoint);
        if (!handle)
            return false;
        const bool known = kit->HandleCommonAddr(handle, &common);
        // Released before the answer is tested, so both ways out give the reference back.
        kit->ReleaseHandle(handle);
        if (!known)
            return false;
    }
    kit->SerializeCommonAddr(common, buffer);
    if (address)
        *address = common;
    return true;
}

// There is no return value: on failure the buffer is left as an empty string. The local address
// has to be known, as the kit needs it to decode the serialized one.
void Live_AddressToText(const uint8_t *serialized, int length, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    std::memset(buffer, 0, static_cast<size_t>(size));
    LiveCommonAddr local{};
    if (!serialized || length < LIVE_COMMON_ADDR_SIZE || !Live_GetLocalCommonAddress(&local))
        return;
    LiveKit *kit = Live_Kit();
    LiveCommonAddr address{};
    if (kit->CommonAddrFromSerialized(serialized, length, local, &address))
        kit->AddressText(address.publicAddr, buffer, size);
}

// Adds a reference that the caller must release with ReleaseHandle. An index outside the table or
// a free slot gives null.
qbAddrHandle *Live_GetAddressHandle(const NetEndpoint *endpoint)
{
    if (!endpoint || endpoint->addressHandle < 0 || endpoint->addressHandle >= LIVE_ADDRESS_HANDLE_COUNT)
        return nullptr;
    Live_EnsureHandleTable();
    qbAddrHandle *handle = live_handles[endpoint->addressHandle].handle;
    return handle ? Live_Kit()->AddRefHandle(handle) : nullptr;
}

bool Live_InitSecurityKey(uint8_t *id, uint8_t *key)
{
    LiveKit *kit = Live_Kit();
    return kit->HasSecurityKeyMap() && kit->InitKey(id, key);
}

bool Live_RegisterSecurityKey(const uint8_t *id, const uint8_t *key)
{
    LiveKit *kit = Live_Kit();
    if (!kit->HasSecurityKeyMap())
        return false;
    return kit->RegisterKey(id, key);
}

// Gives the router's result, which covers the packet and its two-byte prefix, or -1 when there is
// no connected route and -6 when the packet is too long.
int Live_SendPacket(int length, const void *data, const NetEndpoint *endpoint)
{
    LiveKit *kit = Live_Kit();
    qbAddrHandle *handle = Live_GetAddressHandle(endpoint);
    const bool router = kit->HasSocketRouter();
    if (!handle || !router)
    {
        Com_PrintErrorToChannel(
            CON_CHANNEL_SYSTEM,
            "DROPPING %i byte packet because we're still connecting to the remote address (addrHandle=%d, socketRouter=%d)\n",
            length, handle ? 1 : 0, router ? 1 : 0);
        // The handle may exist while the router is missing, and its reference has to be given back
        // then too.
        if (handle)
            kit->ReleaseHandle(handle);
        return -1;
    }
    int result;
    if (kit->RouteStatus(handle) != LIVE_ROUTE_CONNECTED)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM,
                                "DROPPING %i byte packet because we're still connecting to the remote address\n",
                                length);
        result = -1;
    }
    else if (static_cast<uint32_t>(length) > LIVE_MAX_ROUTED_PACKET)
    {
        result = -6;
    }
    else
    {
        // The length goes in front in two bytes, so a packet of 100 bytes is sent as 102.
        // LIVE_MAX_ROUTED_PACKET must therefore fit in 16 bits.
        uint8_t routed[LIVE_MAX_ROUTED_PACKET + 2];
        const uint16_t routedLength = static_cast<uint16_t>(length);
        std::memcpy(routed, &routedLength, 2);
        std::memcpy(routed + 2, data, static_cast<size_t>(length));
        result = kit->RouterSend(handle, routed, length + 2);
    }
    kit->ReleaseHandle(handle);
    return result;
}

// Gives the packet's length without its prefix, or 0 if the packet was dropped. It is -9 while the
// router is not ready, and other results of zero or less come from the router. The buffer needs
// room for the two prefix bytes as well.
int Live_ReceivePacket(NetEndpoint *from, void *buffer, int size)
{
    LiveKit *kit = Live_Kit();
    if (!kit->HasSocketRouter() || kit->RouterState() != LIVE_ROUTER_READY)
        return -9;
    qbAddrHandle *handle = nullptr;
    const int result = kit->RouterReceive(buffer, size, &handle);
    if (result <= 0 || !handle)
    {
        if (handle)
            kit->ReleaseHandle(handle);
        return result;
    }
    uint8_t id[LIVE_SECURITY_ID_SIZE];
    kit->HandleSecurityId(handle, id);
    int slotIndex = -1;
    bool isNew = false;
    // Senders are entered in the table on arrival, so a reply can name them by slot. If the table
    // cannot take the sender, or the packet is shorter than its prefix, it is dropped.
    if (!Live_RegisterAddressHandle(handle, id, &slotIndex, &isNew) || result < 2)
    {
        kit->ReleaseHandle(handle);
        return 0;
    }
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    // Moves the data over the prefix in the same buffer, so the ranges overlap: of 102 bytes
    // received, 100 are left at the start.
    std::memmove(bytes, bytes + 2, static_cast<size_t>(result - 2));
    std::memset(from, 0, sizeof(*from));
    Live_FillEndpointFromHandle(from, handle, slotIndex);
    kit->ReleaseHandle(handle);
    return result - 2;
}

bool Live_ConnectAddressHandle(NetEndpoint *endpoint, const uint8_t *serializedAddress, const uint8_t *securityId)
{
    // Clears out closed routes first, which frees their slots for the new peer.
    vxCheckConnections();
    std::memset(endpoint, 0, sizeof(*endpoint));
    // Stays at -1 unless a slot is found. The function can return true with this value, so the
    // caller must test it before sending.
    endpoint->addressHandle = -1;
    LiveCommonAddr local{};
    if (!Live_GetLocalCommonAddress(&local))
        return false;
    LiveKit *kit = Live_Kit();
    LiveCommonAddr peer{};
    if (!kit->CommonAddrFromSerialized(serializedAddress, LIVE_COMMON_ADDR_SIZE, local, &peer))
        return false;
    // Both the local and the public address must match for the peer to be this machine. Two
    // machines behind one router can share the public address, so that alone is not enough.
    if (!std::memcmp(&peer.local, &local.local, sizeof(peer.local)) &&
        !std::memcmp(&peer.publicAddr, &local.publicAddr, sizeof(peer.publicAddr)))
    {
        endpoint->type = ADDR_IP;
        const uint8_t loopback[4] = {127, 0, 0, 1};
        std::memcpy(endpoint->ip, loopback, 4);
        endpoint->port = htons(kit->NetCreate() ? live_gamePort : LIVE_DEFAULT_GAME_PORT);
        endpoint->addressHandle = LIVE_LOOPBACK_HANDLE;
        return true;
    }
    qbAddrHandle *handle = kit->HandleForAddress(peer, securityId);
    if (!handle)
        return true;
    int slotIndex = -1;
    bool isNew = false;
    if (Live_RegisterAddressHandle(handle, securityId, &slotIndex, &isNew))
    {
        // A route that is connecting or connected already is left alone; only a new peer or a
        // closed route starts a connection.
        if (isNew || kit->RouteStatus(handle) == LIVE_ROUTE_CLOSED)
            kit->RouterConnect(handle);
        Live_FillEndpointFromHandle(endpoint, handle, slotIndex);
    }
    // The table holds its own reference by now, so the one from HandleForAddress is given back.
    kit->ReleaseHandle(handle);
    return true;
}

// Gives 0 while connecting, 1 when connected and 2 for the rest, including a free slot or a
// missing router.
int Live_GetRouteState(int slotIndex)
{
    LiveKit *kit = Live_Kit();
    NetEndpoint endpoint{};
    // A temporary endpoint lets Live_GetAddressHandle do the range check and take the reference.
    endpoint.addressHandle = slotIndex;
    qbAddrHandle *handle = Live_GetAddressHandle(&endpoint);
    if (!kit->HasSocketRouter() || !handle)
    {
        if (handle)
            kit->ReleaseHandle(handle);
        return 2;
    }
    const int status = kit->RouteStatus(handle);
    kit->ReleaseHandle(handle);
    if (status == LIVE_ROUTE_CONNECTING)
        return 0;
    return status == LIVE_ROUTE_CONNECTED ? 1 : 2;
}

// The IP is cleared first, so an endpoint of another type or with a free slot ends up with zeros.
// For a registered peer the port is refreshed too, while for loopback it stays.
void Live_RefreshEndpointAddress(NetEndpoint *endpoint)
{
    std::memset(endpoint->ip, 0, sizeof(endpoint->ip));
    if (endpoint->type != ADDR_IP)
        return;
    if (endpoint->addressHandle == LIVE_LOOPBACK_HANDLE)
    {
        const uint8_t loopback[4] = {127, 0, 0, 1};
        std::memcpy(endpoint->ip, loopback, 4);
        return;
    }
    if (qbAddrHandle *handle = Live_GetAddressHandle(endpoint))
    {
        Live_FillEndpointFromHandle(endpoint, handle, endpoint->addressHandle);
        Live_Kit()->ReleaseHandle(handle);
    }
}

void Live_ResetForTest()
{
    live_netStartState = LIVE_NETSTART_NEVER;
    live_gamePort = LIVE_DEFAULT_GAME_PORT;
    // Lowered first, as Live_EnsureHandleTable would otherwise return at once. The slots are then
    // wiped without a call to the kit, unlike in Live_UnregisterAllAddressHandles.
    live_handlesReady = false;
    Live_EnsureHandleTable();
    Live_ReleaseAdvertisedAddress();
    std::memset(Live_GetMatchMakingInfo(), 0, sizeof(MatchMakingInfo));
}
