// The datagrams sent between NET_BeginSendBatch and NET_EndSendBatch leave
// together at the end, in the order they were sent; one that fails prints
// its failure alone and the others still go; a datagram too long for the
// queue sends the queue first.
#include "network/net_address.h"
#include "tests/support/net_peer.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
int CountOf(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

bool Send(const std::string &text, NetEndpoint to)
{
    return Sys_SendPacket(static_cast<int>(text.size()), text.data(), to);
}
}  // namespace

TEST(NetSendBatchTest, QueuedDatagramsLeaveInOrderAndEachFailurePrintsAlone)
{
    NetTest_InitTransport();
    ASSERT_NE(NetTest_OpenEngineSocket(), 0);
    NetPeer peer;
    const NetEndpoint to = peer.Address();
    NetEndpoint nowhere = to;
    nowhere.port = 0;  // refused by the system
    const std::string longer(2000, 'L');

    PrintCapture capture;
    NET_BeginSendBatch();
    EXPECT_TRUE(Send("one", to));
    EXPECT_TRUE(Send("lost", nowhere));  // queued: the failure comes later
    EXPECT_TRUE(Send("two", to));
    NetBytes early;
    EXPECT_FALSE(peer.ReceiveDatagram(&early, 50)) << "sent before the batch ended";
    EXPECT_TRUE(Send(longer, to));
    EXPECT_TRUE(Send("three", to));
    EXPECT_TRUE(Send("lost again", nowhere));
    NET_EndSendBatch();

    std::vector<std::string> received;
    NetBytes datagram;
    while (received.size() < 4 && peer.ReceiveDatagram(&datagram, 1000))
        received.emplace_back(datagram.begin(), datagram.end());
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two", longer, "three"}));
    EXPECT_EQ(CountOf(capture.Text(), "Sys_SendPacket: "), 2) << capture.Text();

    // Outside a batch a failure is the send's own answer.
    PrintCapture single;
    EXPECT_FALSE(Send("lost", nowhere));
    EXPECT_TRUE(Send("four", to));
    ASSERT_TRUE(peer.ReceiveDatagram(&datagram, 1000));
    EXPECT_EQ(std::string(datagram.begin(), datagram.end()), "four");
    EXPECT_EQ(CountOf(single.Text(), "Sys_SendPacket: "), 1);
}
