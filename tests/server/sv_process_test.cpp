// A client in another process reaches the running server over 127.0.0.1.
#include "tests/server/sv_test_support.h"

#include "universal/info_string.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{
class OtherProcessTest : public ServerTest
{};

// The client side, run in the child: every answer is written to the pipe as
// a length and the text.
void OtherProcess_RunClient(uint16_t port, int out)
{
    // Made after the fork, so the client belongs to the child alone.
    TestClient client(port, 2468);
    auto put = [out](const std::string &text) {
        const uint32_t length = static_cast<uint32_t>(text.size());
        // A failed or short write ends the child with status 3, which the parent's exit status
        // check reports.
        if (write(out, &length, sizeof(length)) != sizeof(length) ||
            write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            _exit(3);
    };
    std::string reply;
    put(client.Request("getstatus 7", &reply) ? reply : "no status");
    put(client.Request("getinfo 8", &reply) ? reply : "no info");
    put(client.GetChallenge() ? "challenge" : "no challenge");
    put(client.Connect({{"name", "Remote"}}, &reply) ? reply : "no connect");
    // _exit skips the exit handlers and stream flushes the child inherited from the test program,
    // and keeps it from returning into the test body.
    _exit(client.Ok() ? 0 : 2);
}

std::string OtherProcess_Read(int in)
{
    uint32_t length = 0;
    if (read(in, &length, sizeof(length)) != sizeof(length) || length > 65536)
        return "<nothing>";
    std::string text(length, '\0');
    size_t got = 0;
    // A pipe read may return fewer bytes than asked for, so this goes on until the whole text is
    // in.
    while (got < length)
    {
        const ssize_t n = read(in, &text[got], length - got);
        if (n <= 0)
            return "<cut>";
        got += static_cast<size_t>(n);
    }
    return text;
}

TEST_F(OtherProcessTest, AnotherProcessGetsTheAnswersAndConnects)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipeEnds[0]);
        OtherProcess_RunClient(enginePort_, pipeEnds[1]);
    }
    // With the parent's copy of the write end closed, a read sees the end of the pipe once the
    // child is gone, instead of blocking.
    close(pipeEnds[1]);

    // The server runs its frames and packets here until the client is done.
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        PumpServer(20);
        SV_RunFrame(20);
        // WNOHANG keeps the loop turning: the child waits for answers that only this process can
        // give.
        if (waitpid(child, &status, WNOHANG) == child)
            break;
    }
    // If the deadline passes, status is still -1, which does not count as a normal exit, so the
    // test stops before reading the pipe.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The replies are read in the order the child wrote them.
    const std::string statusReply = OtherProcess_Read(pipeEnds[0]);
    const std::string infoReply = OtherProcess_Read(pipeEnds[0]);
    const std::string challenge = OtherProcess_Read(pipeEnds[0]);
    const std::string connect = OtherProcess_Read(pipeEnds[0]);
    close(pipeEnds[0]);

    ASSERT_EQ(statusReply.rfind("statusResponse\n", 0), 0u) << statusReply;
    // 15 is the length of "statusResponse\n"; the info string starts after it. For
    // "infoResponse\n" it is 13.
    EXPECT_STREQ(Info_ValueForKey(statusReply.c_str() + 15, "challenge"), "7");
    EXPECT_STREQ(Info_ValueForKey(statusReply.c_str() + 15, "mapname"), "mp_test");
    ASSERT_EQ(infoReply.rfind("infoResponse\n", 0), 0u) << infoReply;
    EXPECT_STREQ(Info_ValueForKey(infoReply.c_str() + 13, "mapname"), "mp_test");
    EXPECT_EQ(challenge, "challenge");
    EXPECT_EQ(connect, "connectResponse ");
    EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
    EXPECT_STREQ(svs.clients[0].name, "Remote");
}
}  // namespace
