// The frame's time step and its event pump.
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include "universal/cmd.h"
#include "universal/com_frame.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Com_DeclareCommonDvars();
        Dvar_AssignFloat(com_timescale, 1.0f);
        Dvar_AssignFloat(com_timescaleCheat, 1.0f);
        Dvar_AssignInt(com_fixedtime, 0);
        Com_SetTimeScaleBase(1.0f);
        Cbuf_Startup();
        capture_.emplace();
    }

    void TearDown() override { capture_.reset(); }

    // What was printed since SetUp or the last call.
    std::string Printed()
    {
        std::string all = capture_->Text();
        capture_.emplace();
        return all;
    }

    std::optional<PrintCapture> capture_;
};
}  // namespace

TEST_F(FrameTest, TimeScalesFixedTimeAndMinimum)
{
    struct Case
    {
        float timescale;
        int fixedtime;
        int elapsed;
        int msec;
    } cases[] = {
        {1.0f, 0, 20, 20}, {0.5f, 0, 20, 10}, {0.001f, 0, 20, 1}, {2.0f, 0, 7, 14},
        {1.0f, 50, 3, 50}, {1.0f, 0, 0, 1},   {0.25f, 0, 6, 2},   {1.0f, 50, 900, 50},
    };
    for (const Case &c : cases)
    {
        Dvar_AssignFloat(com_timescaleCheat, c.timescale);
        Dvar_AssignInt(com_fixedtime, c.fixedtime);
        EXPECT_EQ(Com_FrameMsecFromElapsed(c.elapsed), c.msec)
            << "timescale " << c.timescale << " fixedtime " << c.fixedtime << " elapsed " << c.elapsed;
    }
}

TEST_F(FrameTest, HitchWarningAndCap)
{
    struct Case
    {
        int elapsed;
        int msec;
        const char *warning;  // null: none
    } cases[] = {
        {500, 500, nullptr},
        {501, 501, "Hitch warning: 501 msec frame time\n"},
        {700, 700, "Hitch warning: 700 msec frame time\n"},
        {6000, 5000, "Hitch warning: 6000 msec frame time\n"},
        {499999, 5000, "Hitch warning: 499999 msec frame time\n"},
        {500000, 5000, nullptr},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(Com_FrameMsecFromElapsed(c.elapsed), c.msec) << c.elapsed;
        std::string printed = Printed();
        if (c.warning)
            EXPECT_EQ(printed, std::string("^3") + c.warning);
        else
            EXPECT_EQ(printed, "") << c.elapsed;
    }
}

TEST_F(FrameTest, ConsoleEventsBecomeCommandLinesInOrder)
{
    Sys_ClearEventQueue();
    for (const char *line : {"first", "second"})
    {
        char *block = static_cast<char *>(Z_Malloc(static_cast<int>(std::strlen(line)) + 1));
        std::strcpy(block, line);
        Sys_QueEvent(0, SYS_EVENT_CONSOLE, 0, 0, static_cast<int>(std::strlen(line)) + 1, block);
    }
    Com_EventLoop();
    ASSERT_EQ(Sys_PendingEventCount(), 0);
    EXPECT_EQ(std::string(cbuf_buffers[0].data, static_cast<size_t>(cbuf_buffers[0].curSize)), "first\nsecond\n");
}

TEST_F(FrameTest, BadEventTypeIsFatal)
{
    EXPECT_EXIT(
        {
            Sys_ClearEventQueue();
            Sys_QueEvent(0, 1, 0, 0, 0, nullptr);
            Com_RunTrapped([] { Com_EventLoop(); });
            if (Com_PendingErrorLevel() == ERR_FATAL)
                Com_RecoverFromError();
            _exit(3);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: .*Com_EventLoop: bad event type 1");
}

TEST(EventQueue, FullRingDropsTheOldestEvent)
{
    Sys_ClearEventQueue();
    PrintCapture capture;
    for (int i = 0; i < SYS_EVENT_RING_SIZE + 1; i++)
    {
        char *block = static_cast<char *>(Z_Malloc(8));
        block[0] = static_cast<char>('a' + i % 26);
        Sys_QueEvent(1000 + i, SYS_EVENT_CONSOLE, 0, 0, 2, block);
    }
    EXPECT_EQ(capture.Text(), "Sys_QueEvent: overflow\n");
    EXPECT_EQ(Sys_PendingEventCount(), SYS_EVENT_RING_SIZE);
    SysEvent first = Sys_NextEvent();
    EXPECT_EQ(first.time, 1001);  // event 0 was dropped
    Z_FreeBlock(first.data);
    while (Sys_PendingEventCount() > 0)
        Z_FreeBlock(Sys_NextEvent().data);
    SysEvent none = Sys_NextEvent();
    EXPECT_EQ(none.type, SYS_EVENT_NONE);
}

int eventClock_reads;
int EventClock_Read() { return 7000 + eventClock_reads++; }

// The pump's take hands out the queued events as the next-event call does,
// and answers "none" without reading the clock; the next-event call still
// gives "none" the clock's time.
TEST(EventQueue, TakingAQueuedEventReadsNoClockForNone)
{
    Sys_ClearEventQueue();
    eventClock_reads = 0;
    Sys_SetTimeSource(EventClock_Read);
    char *block = static_cast<char *>(Z_Malloc(2));
    block[0] = 'a';
    block[1] = 0;
    Sys_QueEvent(1234, SYS_EVENT_CONSOLE, 5, 6, 2, block);
    SysEvent event{};
    ASSERT_TRUE(Sys_TakeQueuedEvent(&event));
    EXPECT_EQ(event.time, 1234);
    EXPECT_EQ(event.type, SYS_EVENT_CONSOLE);
    EXPECT_EQ(event.value, 5);
    EXPECT_EQ(event.value2, 6);
    EXPECT_EQ(event.data, block);
    Z_FreeBlock(block);
    SysEvent untouched{};
    untouched.time = -3;
    EXPECT_FALSE(Sys_TakeQueuedEvent(&untouched));
    EXPECT_EQ(untouched.time, -3);
    EXPECT_EQ(eventClock_reads, 0);
    const SysEvent none = Sys_NextEvent();
    EXPECT_EQ(none.type, SYS_EVENT_NONE);
    EXPECT_EQ(none.time, 7000);
    Sys_SetTimeSource(nullptr);
}

TEST(ConsoleInput, LinesAreJoinedUpToTheirLineBreak)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Sys_SetConsoleInputDescriptor(fds[0]);
    Sys_ClearEventQueue();

    auto nextLine = []() -> std::string {
        SysEvent event = Sys_NextEvent();
        if (event.type != SYS_EVENT_CONSOLE)
            return "<none>";
        std::string line(static_cast<const char *>(event.data));
        EXPECT_EQ(event.dataLength, static_cast<int>(line.size()) + 1);
        Z_FreeBlock(event.data);
        return line;
    };

    ASSERT_EQ(write(fds[1], "status\n", 7), 7);
    EXPECT_EQ(nextLine(), "status");

    // A line in pieces, and one longer than a single 256-byte read.
    ASSERT_EQ(write(fds[1], "ma", 2), 2);
    EXPECT_EQ(nextLine(), "<none>");
    ASSERT_EQ(write(fds[1], "p mp_x\r\n", 8), 8);
    EXPECT_EQ(nextLine(), "map mp_x");

    std::string longLine(300, 'y');
    ASSERT_EQ(write(fds[1], longLine.data(), longLine.size()), static_cast<ssize_t>(longLine.size()));
    EXPECT_EQ(nextLine(), "<none>");
    EXPECT_EQ(nextLine(), "<none>");
    ASSERT_EQ(write(fds[1], "\nnext\n", 6), 6);
    EXPECT_EQ(nextLine(), longLine);
    EXPECT_EQ(nextLine(), "next");

    // End of input: a last unterminated line still counts, then polling stops.
    ASSERT_EQ(write(fds[1], "last", 4), 4);
    close(fds[1]);
    EXPECT_EQ(nextLine(), "<none>");
    EXPECT_EQ(nextLine(), "last");
    EXPECT_FALSE(Sys_ConsoleInputOpen());
    EXPECT_EQ(nextLine(), "<none>");
    close(fds[0]);
    Sys_SetConsoleInputDescriptor(0);
}

namespace
{
// A UDP socket bound to a free loopback port, whose address it fills; -1
// when the system refuses one.
int BindLoopbackUdp(sockaddr_in *address)
{
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    if (udp < 0)
        return -1;
    *address = {};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(*address);
    if (bind(udp, reinterpret_cast<sockaddr *>(address), sizeof(*address)) != 0 ||
        getsockname(udp, reinterpret_cast<sockaddr *>(address), &length) != 0)
    {
        close(udp);
        return -1;
    }
    return udp;
}
}  // namespace

// The console poll watches the network socket in the same select: it says
// the socket was quiet only when nothing waited on it, so the packet pump
// never passes over a datagram that had come.
TEST(ConsoleInput, ThePollSaysTheSocketWasQuietOnlyWhenNothingWaits)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    sockaddr_in address{};
    const int udp = BindLoopbackUdp(&address);
    ASSERT_GE(udp, 0);
    Sys_SetConsoleInputDescriptor(fds[0]);
    Sys_SetPolledSocket(udp);
    Sys_ClearEventQueue();
    auto send = [&] { ASSERT_EQ(sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 1); };
    auto take = [&] {
        char byte;
        ASSERT_EQ(recv(udp, &byte, 1, 0), 1);
    };

    EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
    EXPECT_TRUE(Sys_PolledSocketWasQuiet());
    send();
    EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
    EXPECT_FALSE(Sys_PolledSocketWasQuiet());

    // A console line and a datagram at once: the line comes, the datagram
    // is seen.
    ASSERT_EQ(write(fds[1], "status\n", 7), 7);
    SysEvent line = Sys_NextEvent();
    ASSERT_EQ(line.type, SYS_EVENT_CONSOLE);
    Z_FreeBlock(line.data);
    EXPECT_FALSE(Sys_PolledSocketWasQuiet());
    take();
    EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
    EXPECT_TRUE(Sys_PolledSocketWasQuiet());

    // The poll that reads the console's end still asked the socket; after
    // it nothing is polled, so nothing is known.
    close(fds[1]);
    EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
    EXPECT_FALSE(Sys_ConsoleInputOpen());
    EXPECT_TRUE(Sys_PolledSocketWasQuiet());
    EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
    EXPECT_FALSE(Sys_PolledSocketWasQuiet());

    // A console descriptor that is not open fails the whole poll: no line,
    // and nothing is known of the socket either.
    const int closed = dup(fds[0]);
    ASSERT_GE(closed, 0);
    close(closed);
    Sys_SetConsoleInputDescriptor(closed);
    EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
    EXPECT_FALSE(Sys_PolledSocketWasQuiet());

    Sys_SetPolledSocket(-1);
    close(udp);
    close(fds[0]);
    Sys_SetConsoleInputDescriptor(0);
}

// A console that the epoll set takes (a pipe) and one it refuses (a regular
// file, which the poll then asks about) give the same lines and the same
// word on the socket at every step.
TEST(ConsoleInput, TheSetAndThePollSayTheSame)
{
    for (const bool fromFile : {false, true})
    {
        SCOPED_TRACE(fromFile ? "regular file" : "pipe");
        int console = -1;
        int writer = -1;
        char path[] = "/tmp/ironmarch_console_XXXXXX";
        if (fromFile)
        {
            const int file = mkstemp(path);
            ASSERT_GE(file, 0);
            ASSERT_EQ(write(file, "status\n", 7), 7);
            close(file);
            console = open(path, O_RDONLY | O_NONBLOCK);
            unlink(path);
        }
        else
        {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            console = fds[0];
            writer = fds[1];
            fcntl(console, F_SETFL, O_NONBLOCK);
            ASSERT_EQ(write(writer, "status\n", 7), 7);
        }
        ASSERT_GE(console, 0);
        sockaddr_in address{};
        const int udp = BindLoopbackUdp(&address);
        ASSERT_GE(udp, 0);
        auto send = [&] {
            ASSERT_EQ(sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 1);
        };
        Sys_SetConsoleInputDescriptor(console);
        Sys_SetPolledSocket(udp);
        Sys_ClearEventQueue();

        send();
        SysEvent line = Sys_NextEvent();
        ASSERT_EQ(line.type, SYS_EVENT_CONSOLE);
        EXPECT_STREQ(static_cast<const char *>(line.data), "status");
        Z_FreeBlock(line.data);
        EXPECT_FALSE(Sys_PolledSocketWasQuiet());
        char byte;
        ASSERT_EQ(recv(udp, &byte, 1, 0), 1);
        // Nothing more on either: the pipe stays open, the file ends.
        EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
        EXPECT_TRUE(Sys_PolledSocketWasQuiet());
        EXPECT_EQ(Sys_ConsoleInputOpen(), !fromFile);
        send();
        EXPECT_EQ(Sys_NextEvent().type, SYS_EVENT_NONE);
        EXPECT_FALSE(Sys_PolledSocketWasQuiet());
        ASSERT_EQ(recv(udp, &byte, 1, 0), 1);

        Sys_SetPolledSocket(-1);
        close(udp);
        close(console);
        if (writer >= 0)
            close(writer);
        Sys_SetConsoleInputDescriptor(0);
    }
}
