// The net channel.
#include "network/net_chan.h"

#include "network/msg.h"
#include "network/net_oob.h"
#include "server/server.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <cstring>

// Numbers outgoing messages, cuts long ones into pieces, and on the receiving side drops stale
// packets and joins the pieces again. Netchan_Init comes first, since it declares the dvars that
// the rest reads, and Netchan_SetupChannel then readies one NetChannel per peer. Netchan_Transmit
// sends a short message whole, but only the first piece of a long one; further calls of
// Netchan_SendNextFragment send the rest while sendingFragments is set. Netchan_Receive answers
// true only when a complete message stands in the buffer. Nothing is sent again here: a loss shows
// up only as a gap in the sequence numbers.
const DvarRecord *showpackets;
const DvarRecord *showdrop;
const DvarRecord *packetDebug;
const DvarRecord *net_profile;
const DvarRecord *net_showprofile;
const DvarRecord *net_minigraph;
const DvarRecord *msg_printEntityNums;
const DvarRecord *msg_dumpEnts;
const DvarRecord *msg_hudelemspew;

// Follows net_profile but holds only 0 (off) or 2 (on); NET_UpdateProfileState is what changes it.
int32_t netProfileState;
int32_t netchan_qport;

namespace
{
CommandNode netDumpProfileCommand;

// showpackets 2, or 1 for a peer that is not the loopback.
bool Netchan_ShowCondition(const NetChannel *chan)
{
    int level = Dvar_GetInt(showpackets);
    return level == 2 || (level == 1 && chan->remoteAddress.type != ADDR_LOOPBACK);
}

// Dropped packets are also reported under showpackets, so that setting alone shows both the
// traffic and its losses.
bool Netchan_DropCondition(const NetChannel *chan) { return Dvar_GetBool(showdrop) || Netchan_ShowCondition(chan); }

// Tests one bit of net_showprofile: 2 and 3 print the packet sizes, 0 and 1 do not.
bool Netchan_ShowProfile() { return netProfileState && (Dvar_GetInt(net_showprofile) & 2); }

// Starts a packet: the sequence word and, from the client side, the qport.
void Netchan_BeginPacket(const NetChannel *chan, MsgBuffer *packet, uint8_t *buffer, uint32_t sequenceWord)
{
    // The packet is built in the caller's array, which must hold PACKET_BUFFER_SIZE bytes and
    // outlive the packet.
    MSG_InitBuffer(packet, buffer, PACKET_BUFFER_SIZE);
    MSG_WriteInt32(packet, static_cast<int32_t>(sequenceWord));
    // Only packets from the client side carry the qport; Netchan_Receive skips the same two bytes
    // when its channel is the server's. The two conditions must change together, or all that
    // follows is read two bytes off.
    if (chan->source == NS_CLIENT1)
        MSG_WriteInt16(packet, chan->qport);
}
}  // namespace

void Netchan_Init(int number)
{
    // The qport travels as 16 bits, so it is cut to that range here: 70000 becomes 4464.
    netchan_qport = number & 0xFFFF;
    showpackets = Dvar_DeclareInt("showpackets", 0, 0, 2, DVAR_FLAG_NONE, "Show packets");
    showdrop = Dvar_DeclareBool("showdrop", false, DVAR_FLAG_NONE, "Show dropped packets");
    packetDebug = Dvar_DeclareBool("packetDebug", false, DVAR_FLAG_NONE, "Enable packet debugging information");
    net_profile = Dvar_DeclareInt("net_profile", 0, 0, 2, DVAR_FLAG_NONE, "Profile network performance");
    net_showprofile = Dvar_DeclareInt("net_showprofile", 0, 0, 3, DVAR_FLAG_NONE, "Show network profiling display");
    net_minigraph = Dvar_DeclareBool("net_minigraph", false, DVAR_FLAG_NONE, "Show the small network profile display");
    msg_printEntityNums = Dvar_DeclareBool("msg_printEntityNums", false, DVAR_FLAG_NONE, "Print entity numbers");
    msg_dumpEnts = Dvar_DeclareBool("msg_dumpEnts", false, DVAR_FLAG_NONE, "Print snapshot entity info");
    msg_hudelemspew = Dvar_DeclareBool("msg_hudelemspew", false, DVAR_FLAG_NONE, "Debug hudelem fields changing");
    Cmd_AddCommand("net_dumpprofile", NET_DumpProfile_f, &netDumpProfileCommand);
}

// The channel stores the two buffer pointers and frees neither, so the caller must keep both alive
// as long as the channel is used. Without a send buffer, only messages shorter than FRAGMENT_SIZE
// can be sent.
void Netchan_SetupChannel(int source, NetChannel *chan, NetEndpoint remoteAddress, int qport,
                          uint8_t *fragmentSendBuffer, int fragmentSendBufferSize, uint8_t *fragmentBuffer,
                          int fragmentBufferSize)
{
    std::memset(chan, 0, sizeof(*chan));
    chan->source = source;
    chan->remoteAddress = remoteAddress;
    chan->qport = qport;
    chan->fragmentSendBuffer = fragmentSendBuffer;
    chan->fragmentSendBufferSize = fragmentSendBufferSize;
    chan->fragmentBuffer = fragmentBuffer;
    chan->fragmentBufferSize = fragmentBufferSize;
    // Starting one above incomingSequence lets the peer's first packet pass the test for old
    // packets: 1 is greater than 0, and 1 - 0 - 1 counts no drops.
    chan->outgoingSequence = 1;
    chan->incomingSequence = 0;
    NET_UpdateProfileState();
}

// Begin a new message only when sendingFragments is back to 0: this call rewinds the send offset,
// and a long message overwrites the send buffer that the remaining pieces are read from.
bool Netchan_Transmit(NetChannel *chan, int length, const uint8_t *data)
{
    NET_UpdateProfileState();
    // A message sent in pieces is copied into the channel's send buffer first,
    // so it must fit there too.
    if (length < 0 || length > MAX_NETCHAN_MESSAGE ||
        (length >= FRAGMENT_SIZE && (!chan->fragmentSendBuffer || length > chan->fragmentSendBufferSize)))
    {
        Com_RaiseError(ERR_DROP, "\025Netchan_Transmit: length = %i", length);
        return false;
    }

    chan->fragmentSendOffset = 0;
    if (length >= FRAGMENT_SIZE)
    {
        chan->sendingFragments = 1;
        chan->fragmentSendLength = length;
        // Unlike memcpy, memmove allows data to overlap the send buffer.
        std::memmove(chan->fragmentSendBuffer, data, length);
        Netchan_SendNextFragment(chan);
        // True means that the message was taken over by the channel; the outcome of sending the
        // first piece is not passed on.
        return true;
    }

    uint8_t buffer[PACKET_BUFFER_SIZE];
    MsgBuffer packet;
    Netchan_BeginPacket(chan, &packet, buffer, static_cast<uint32_t>(chan->outgoingSequence));
    // The number is used up whether or not the send succeeds, which is why the print below
    // subtracts 1.
    chan->outgoingSequence++;
    if (Dvar_GetBool(packetDebug))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Adding %i byte payload to packet\n", length);
    MSG_WriteBlock(&packet, data, length);
    if (Dvar_GetBool(packetDebug))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Sending %i byte packet\n", packet.cursize);

    bool sent = NET_SendRawPacket(chan->source, packet.cursize, packet.data, chan->remoteAddress);
    if (Netchan_ShowProfile())
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] send%s: %i\n", NET_SourceName(chan->source), "", packet.cursize);
    if (Netchan_ShowCondition(chan))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] send->%u.%u.%u.%u (%4i bytes) : s=%i ack=%i\n",
                           NET_SourceName(chan->source), chan->remoteAddress.ip[0], chan->remoteAddress.ip[1],
                           chan->remoteAddress.ip[2], chan->remoteAddress.ip[3], packet.cursize,
                           chan->outgoingSequence - 1, chan->incomingSequence);
    return sent;
}

// Sends the piece at fragmentSendOffset. All pieces of a message share one sequence number, marked
// with FRAGMENT_BIT, and differ in their start offset. A message of two full pieces and 100 bytes
// goes out as FRAGMENT_SIZE, FRAGMENT_SIZE and 100; the short piece tells the receiver that the
// message is complete.
bool Netchan_SendNextFragment(NetChannel *chan)
{
    NET_UpdateProfileState();
    uint8_t buffer[PACKET_BUFFER_SIZE];
    MsgBuffer packet;
    Netchan_BeginPacket(chan, &packet, buffer, static_cast<uint32_t>(chan->outgoingSequence) | FRAGMENT_BIT);

    int pieceLength = chan->fragmentSendLength - chan->fragmentSendOffset;
    if (pieceLength > FRAGMENT_SIZE)
        pieceLength = FRAGMENT_SIZE;
    if (pieceLength < 0)
        pieceLength = 0;
    // Start, then length, then bytes: Netchan_Receive reads them in this order.
    MSG_WriteInt32(&packet, chan->fragmentSendOffset);
    MSG_WriteInt16(&packet, pieceLength);
    MSG_WriteBlock(&packet, chan->fragmentSendBuffer + chan->fragmentSendOffset, pieceLength);

    bool sent = NET_SendRawPacket(chan->source, packet.cursize, packet.data, chan->remoteAddress);
    if (Netchan_ShowProfile())
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] send%s: %i\n", NET_SourceName(chan->source), " fragment",
                           packet.cursize);
    if (Netchan_ShowCondition(chan))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] send %4i : s=%i fragment=%i,%i\n", NET_SourceName(chan->source),
                           packet.cursize, chan->outgoingSequence - 1, chan->fragmentSendOffset, pieceLength);

    // The offset moves on even when the send failed, so each piece is tried once.
    chan->fragmentSendOffset += pieceLength;
    // A full piece that ends the message is followed by an empty last piece.
    if (chan->fragmentSendOffset == chan->fragmentSendLength && pieceLength != FRAGMENT_SIZE)
    {
        // Only now does the number advance. Moving it between pieces would make the receiver take
        // each one for the start of another message.
        chan->outgoingSequence++;
        chan->sendingFragments = 0;
    }
    return sent;
}

// False covers stale and malformed packets, but also a good piece of a message that is still
// incomplete. On true, msg is positioned at the payload.
bool Netchan_Receive(NetChannel *chan, MsgBuffer *msg)
{
    NET_UpdateProfileState();
    const char *sourceName = NET_SourceName(chan->source);

    MSG_StartReading(msg);
    int32_t sequence = MSG_ReadInt32(msg);
    // The fragment mark sits in the sign bit, so a marked word reads as negative; it is cleared
    // before sequence numbers are compared.
    bool fragmented = sequence < 0;
    if (fragmented)
        sequence = static_cast<int32_t>(static_cast<uint32_t>(sequence) & ~FRAGMENT_BIT);
    if (chan->source == NS_SERVER)
        MSG_ReadInt16(msg);  // the qport: the caller has matched it already
    int fragmentStart = 0;
    int fragmentLength = 0;
    if (fragmented)
    {
        fragmentStart = MSG_ReadInt32(msg);
        fragmentLength = MSG_ReadInt16(msg);
    }
    // A packet too short for its header carries no sequence number at all.
    if (msg->overflowed)
        return false;

    if (Netchan_ShowProfile())
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] recieve%s: %i\n", sourceName, fragmented ? " fragment" : "",
                           msg->cursize);
    if (Netchan_ShowCondition(chan))
    {
        if (fragmented)
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] recv %4i : s=%i fragment=%i,%i\n", sourceName, msg->cursize,
                               sequence, fragmentStart, fragmentLength);
        else
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] recv %4i : s=%i\n", sourceName, msg->cursize, sequence);
    }

    // Refuses duplicates as well as late packets: after 9 has been accepted, 9 and 8 are dropped
    // and 10 passes.
    if (sequence <= chan->incomingSequence)
    {
        if (Netchan_DropCondition(chan))
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] %s: Out of order packet %i at %i\n", sourceName,
                               NET_FormatAddress(chan->remoteAddress), sequence, chan->incomingSequence);
        return false;
    }

    // Numbers skipped since the last complete message: 12 arriving after 9 gives 2. Each piece of
    // a fragmented message computes this afresh, because incomingSequence stays put until the last
    // one.
    chan->dropped = sequence - chan->incomingSequence - 1;
    if (chan->dropped > 0 && Netchan_DropCondition(chan))
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "[%s] %s: Dropped %i packets at %i\n", sourceName,
                           NET_FormatAddress(chan->remoteAddress), chan->dropped, sequence);

    if (!fragmented)
    {
        chan->incomingSequence = sequence;
        return true;
    }

    // A piece with another number abandons whatever was gathered for the earlier message, so
    // pieces of two messages never mix.
    if (sequence != chan->fragmentSequence)
    {
        chan->fragmentSequence = sequence;
        chan->fragmentLength = 0;
    }
    // Pieces must arrive in order without gaps, as each has to start where the gathered bytes end.
    // A repeated piece is dropped without harm to those bytes; after a lost one, the later pieces
    // of that message fail here too.
    if (fragmentStart != chan->fragmentLength)
    {
        if (Netchan_DropCondition(chan))
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s:Dropped a message fragment\n",
                               NET_FormatAddress(chan->remoteAddress));
        return false;
    }
    // The length comes from the packet, so it is checked against the bytes that really arrived and
    // against the room left in the fragment buffer before anything is copied.
    if (fragmentLength < 0 || msg->readcount + fragmentLength > msg->cursize ||
        chan->fragmentLength + fragmentLength > chan->fragmentBufferSize)
    {
        if (Netchan_DropCondition(chan))
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s:illegal fragment length\n",
                               NET_FormatAddress(chan->remoteAddress));
        return false;
    }
    MSG_ReadBlock(msg, chan->fragmentBuffer + chan->fragmentLength, fragmentLength);
    chan->fragmentLength += fragmentLength;
    if (fragmentLength == FRAGMENT_SIZE)
        return false;  // more pieces follow

    // The 4 is the sequence word put in front of the joined message.
    if (chan->fragmentLength + 4 > msg->maxsize)
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "%s:fragmentLength %i > msg->maxsize\n",
                           NET_FormatAddress(chan->remoteAddress), chan->fragmentLength);
        return false;
    }

    // The whole message now stands in msg as if it had come unfragmented.
    uint32_t word = static_cast<uint32_t>(sequence);
    // Written low byte first and without the fragment mark: 0x01020304 becomes 04 03 02 01. The
    // qport is not put back, so the payload starts at byte 4 for either source.
    msg->data[0] = static_cast<uint8_t>(word);
    msg->data[1] = static_cast<uint8_t>(word >> 8);
    msg->data[2] = static_cast<uint8_t>(word >> 16);
    msg->data[3] = static_cast<uint8_t>(word >> 24);
    if (chan->fragmentLength > 0)
        std::memcpy(msg->data + 4, chan->fragmentBuffer, chan->fragmentLength);
    msg->cursize = chan->fragmentLength + 4;
    // The gathered bytes now live in msg, so the fragment buffer is free for the next message.
    chan->fragmentLength = 0;
    MSG_StartReading(msg);
    // Steps over the rebuilt sequence word, leaving the read position at the payload.
    MSG_ReadInt32(msg);
    // Set only once the message is complete; doing it at the first piece would make the following
    // ones look like duplicates.
    chan->incomingSequence = sequence;
    return true;
}

// Called on channel setup and on each send and receive, so a change of net_profile takes effect
// with the next packet. It acts and prints only when profiling switches between on and off; going
// from 1 to 2 changes nothing.
void NET_UpdateProfileState()
{
    int profile = Dvar_GetInt(net_profile);
    if (profile && !netProfileState)
    {
        netProfileState = 2;
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Net Profiling turned on: %s\n", "server");
    }
    else if (!profile && netProfileState)
    {
        netProfileState = 0;
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Net Profiling turned off\n");
    }
}

void NET_DumpProfile_f()
{
    // Tests the state rather than the dvar, so a net_profile set just now counts only after the
    // next NET_UpdateProfileState.
    if (!netProfileState)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER,
                           "Network profiling is not on. Set net_profile to turn on network profiling\n");
        return;
    }
    SV_PrintNetProfile();
}
