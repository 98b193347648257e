// Errors and recovery: levels, the recovery's visible effects, bursts and the
// ways an error stops the process.
#include "universal/com_error.h"

#include "tests/support/error_capture.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>

namespace
{
class ComErrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The declaration comes first because the two assignments below look their dvars up by
        // name.
        TestCore_DeclarePrintDvars();
        Dvar_AssignInt(Dvar_Lookup("logfile"), 0);
        Dvar_AssignBool(Dvar_Lookup("com_filter_output"), false);
        ::testing::internal::CaptureStderr();
        Con_StartChannels();
        ::testing::internal::GetCapturedStderr();
    }

    // Releases the test clock, so time moved by one test does not carry into the next.
    void TearDown() override { TestClock_Release(); }

    // Starts a new burst: one error, then a second of quiet on the test clock.
    // Death-test children already have their standard error captured.
    static void StartNewBurst(bool capture = true)
    {
        // Google Test allows one standard error capture at a time, so starting a second one inside
        // a death-test child would abort it.
        if (capture)
            ::testing::internal::CaptureStderr();
        Test_CaptureError([] { Com_RaiseError(ERR_DROP, "before the burst"); });
        if (capture)
            ::testing::internal::GetCapturedStderr();
        TestClock_Advance(1000);
    }

    // Eight errors 150 ms apart: none is part of a burst.
    static void RaiseSpacedErrors(const char *message)
    {
        for (int i = 0; i < 8; i++)
        {
            // 150 ms is above the 100 ms at which the burst count restarts. Eight errors are more
            // than the five that would end the process if they were counted together.
            TestClock_Advance(150);
            ::testing::internal::CaptureStderr();
            ASSERT_TRUE(Com_RunTrapped([message] { Com_RaiseError(ERR_DROP, "%s", message); }));
            Com_RecoverFromError();  // at the clock's own pace, not one second later
            ::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(Com_ErrorPending());
        }
    }

    // In a death-test child: five errors 50 ms apart, each followed by
    // "survived <i>" while the process lives; BURST_ENDS_AT_THE_FIFTH is what
    // the child prints when the fifth is fatal.
    [[noreturn]] static void RaiseQuickBurstOfFive()
    {
        // The fifth error has i equal to 4, so "survived 3" is the last such line when the burst
        // is fatal. Status 7 differs from the expected 1, so a child that outlives the loop fails
        // its test.
        for (int i = 0; i < 5; i++)
        {
            TestClock_Advance(50);
            if (Com_RunTrapped([i] { Com_RaiseError(ERR_DROP, "burst %d", i); }))
                Com_RecoverFromError();
            fprintf(stderr, "survived %d\n", i);
        }
        exit(7);
    }
    // Requiring "survived 3" proves that the fourth error was survived; the middle group lets
    // other printed lines come between.
    static constexpr const char *BURST_ENDS_AT_THE_FIFTH = "survived 3\n(.|\n)*Sys_Error: burst 4\n";

    // Moves the test clock forward until it reads target (modulo 2^32).
    static void MoveTestClockTo(int target)
    {
        // Advancing by 0 reads the clock. The unsigned difference also reaches a target behind the
        // current time by going round: from 100 to 50 it is 2^32 - 50.
        uint32_t delta = static_cast<uint32_t>(target) - static_cast<uint32_t>(TestClock_Advance(0));
        while (delta)
        {
            // The advance takes an int, while delta can be nearly 2^32, so the way is cut into at
            // most four steps of up to 2^30 ms.
            const uint32_t step = std::min(delta, 1u << 30);
            TestClock_Advance(static_cast<int>(step));
            delta -= step;
        }
    }

    static std::string ErrorMessageDvar()
    {
        const DvarRecord *dvar = Dvar_Lookup("com_errorMessage");
        // The fallback text stands for a dvar that has not been declared yet.
        return dvar ? dvar->current.string : "<none>";
    }

    // Raises, recovers and returns what the recovery printed.
    static std::string RaiseAndRecover(int level, const char *message, CapturedError *errorOut = nullptr)
    {
        ::testing::internal::CaptureStderr();
        // The capture also recovers, which is why nothing may be pending below. The message goes
        // through "%s", so a percent sign in it is not read as a format.
        CapturedError error = Test_CaptureError([&] { Com_RaiseError(level, "%s", message); });
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(error.raised);
        EXPECT_FALSE(Com_ErrorPending());
        if (errorOut)
            *errorOut = error;
        return printed;
    }

    // Run under a trap, this leaves the error pending, because nothing here recovers from it. The
    // tests of pending errors start from that state.
    static void RaiseDropNoRecover() { Com_RaiseError(ERR_DROP, "first"); }
};

TEST_F(ComErrorTest, ScriptAndLocalizationLevelsAreStoredAsDrop)
{
    const struct
    {
        int raised;
        int stored;
    } cases[] = {
        {ERR_DROP, ERR_DROP},         {ERR_SCRIPT, ERR_DROP},           {ERR_SCRIPT_DROP, ERR_DROP},
        {ERR_LOCALIZATION, ERR_DROP}, {ERR_DISCONNECT, ERR_DISCONNECT}, {ERR_SERVERDISCONNECT, ERR_SERVERDISCONNECT}};
    for (const auto &c : cases)
    {
        CapturedError error;
        RaiseAndRecover(c.raised, "leveled", &error);
        EXPECT_EQ(error.level, c.stored) << c.raised;
        // The level may be changed on the way, but the text must arrive as it was raised.
        EXPECT_EQ(error.message, "leveled");
    }
}

TEST_F(ComErrorTest, DropErrorPrintsTheBannerRecordsTheMessageAndEmptiesCommandBuffers)
{
    Cbuf_AddText(0, "echo queued\n");
    // Without queued text the check for an empty buffer after the recovery would prove nothing.
    ASSERT_GT(cbuf_buffers[0].curSize, 0);
    std::string printed = RaiseAndRecover(ERR_DROP, "\025EXE_ERR_SOMETHING");
    EXPECT_NE(printed.find("********************\nERROR: \025"
                           "EXE_ERR_SOMETHING\n********************\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("^1"), std::string::npos) << "the leading colour code is dropped at the terminal";
    EXPECT_EQ(ErrorMessageDvar(), "\025EXE_ERR_SOMETHING");
    EXPECT_EQ(cbuf_buffers[0].curSize, 0);
    EXPECT_EQ(cbuf_buffers[1].curSize, 0);

    // The title dvar must exist after a drop as well, read-only and with an empty text.
    const DvarRecord *title = Dvar_Lookup("com_errorTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->flags & DVAR_FLAG_READ_ONLY);
    EXPECT_STREQ(title->current.string, "");
}

TEST_F(ComErrorTest, DisconnectLeavesTheErrorMessageAndPrintsDisconnecting)
{
    // Gives the message dvar a known value that the disconnect must not replace. It has to come
    // before the text is queued, because a drop empties the command buffers.
    RaiseAndRecover(ERR_DROP, "before");
    Cbuf_AddText(0, "echo kept\n");
    int queued = cbuf_buffers[0].curSize;
    std::string printed = RaiseAndRecover(ERR_DISCONNECT, "kicked");
    EXPECT_NE(printed.find("********************\nDisconnecting: kicked\n********************\n"), std::string::npos)
        << printed;
    EXPECT_EQ(ErrorMessageDvar(), "before");
    EXPECT_EQ(cbuf_buffers[0].curSize, queued) << "only a drop empties the command buffers";
    // Clears the text that the disconnect left queued, so later tests do not find it.
    Cbuf_Startup();
}

TEST_F(ComErrorTest, ServerDisconnectRecordsWithoutPrinting)
{
    std::string printed = RaiseAndRecover(ERR_SERVERDISCONNECT, "quietly");
    // Looks for the message alone, so other output of the recovery would not fail the test.
    EXPECT_EQ(printed.find("quietly"), std::string::npos) << printed;
    EXPECT_EQ(ErrorMessageDvar(), "quietly");
}

TEST_F(ComErrorTest, ReportReturnsToTheCallerBetweenTwoRules)
{
    bool returned = false;
    ::testing::internal::CaptureStderr();
    // A report comes back to the line after the raise, so the trap sees no error and returns
    // false.
    bool unwound = Com_RunTrapped([&] {
        Com_RaiseError(ERR_REPORT, "just so you know %d", 7);
        returned = true;
    });
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(unwound);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(Com_ErrorPending());
    // The whole output is compared: a report has its own rules and no "ERROR:" prefix.
    EXPECT_EQ(printed, "\n==========================\njust so you know 7\n==========================\n");
    // The text stays readable although no error is pending.
    EXPECT_STREQ(Com_ErrorMessage(), "just so you know 7");

    // A report needs no trap.
    ::testing::internal::CaptureStderr();
    Com_RaiseError(ERR_REPORT, "untrapped");
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Com_ErrorPending());
}

TEST_F(ComErrorTest, UnwindSkipsTheRestOfTheWorkAndRunsDestructors)
{
    // Its destructor sets the flag, which shows that the error unwinds the stack through C++
    // destructors instead of jumping past them.
    struct Guard
    {
        bool *flag;
        ~Guard() { *flag = true; }
    };
    bool destroyed = false, after = false;
    CapturedError error = Test_CaptureError([&] {
        Guard guard{&destroyed};
        Com_RaiseError(ERR_DROP, "unwinding %s", "now");
        after = true;
    });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.message, "unwinding now");
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(after);
    EXPECT_FALSE(Com_IsErrorTrapArmed());
}

TEST_F(ComErrorTest, InnermostTrapCatchesAndTheFunctionTrapReportsIt)
{
    bool outerReached = false;
    bool outer = Com_RunTrapped([&] {
        // The inner trap takes the error and returns true, so the outer work runs to its end and
        // the outer trap returns false. The error itself stays pending.
        bool inner = Com_RunTrapped([] { Com_RaiseError(ERR_DROP, "inner"); });
        EXPECT_TRUE(inner);
        // Leaving the inner trap must not disarm the outer one.
        EXPECT_TRUE(Com_IsErrorTrapArmed());
        outerReached = true;
    });
    EXPECT_FALSE(outer);
    EXPECT_TRUE(outerReached);
    // The recovery is needed before the next raise below, since a second error while one is
    // pending stops the process.
    EXPECT_TRUE(Test_RecoverCapturedError().raised);

    int context = 0;
    // The function form passes the context pointer through to the callback and, like the other
    // form, returns true when an error was caught.
    EXPECT_FALSE(Com_TrapErrors([](void *ctx) { *static_cast<int *>(ctx) = 5; }, &context));
    EXPECT_EQ(context, 5);
    EXPECT_TRUE(Com_TrapErrors([](void *) { Com_RaiseError(ERR_DROP, "fn"); }, nullptr));
    CapturedError error = Test_RecoverCapturedError();
    EXPECT_EQ(error.message, "fn");
}

TEST_F(ComErrorTest, LongMessagesAreCutTo4095Characters)
{
    std::string longText(5000, 'm');
    CapturedError error;
    RaiseAndRecover(ERR_SERVERDISCONNECT, longText.c_str(), &error);
    // 4095 characters and a terminator fill 4096 bytes; the 905 characters beyond them are
    // dropped.
    EXPECT_EQ(error.message, std::string(4095, 'm'));
}

TEST_F(ComErrorTest, ErrorsFarApartNeverStopTheProcess)
{
    // Separates this test from errors raised earlier, whose count could otherwise carry over.
    StartNewBurst();
    RaiseSpacedErrors("spaced");
}

TEST_F(ComErrorTest, TheClocksWrapNeitherStartsNorHidesABurst)
{
    // The millisecond clock wraps in 32 bits; errors are spaced by their gap
    // modulo 2^32 on either side of it.  A new burst's start (an error, then
    // two seconds on the test clock) leaves the clock 120 ms before the wrap.
    MoveTestClockTo(INT32_MAX - 2120);
    StartNewBurst();
    // The clock now stands 120 ms before the wrap, so the first step of 150 ms ends 30 ms past it.
    RaiseSpacedErrors("spaced across the wrap");
    // The child moves the clock back to before the wrap and raises errors 50 ms apart. The third
    // falls at 150 ms, past the wrap, and the count must still reach five.
    EXPECT_EXIT(
        {
            MoveTestClockTo(INT32_MAX - 2120);
            StartNewBurst(false);
            RaiseQuickBurstOfFive();
        },
        ::testing::ExitedWithCode(1), BURST_ENDS_AT_THE_FIFTH);
}

TEST_F(ComErrorTest, FourQuickErrorsSurviveAndTheFifthIsFatal)
{
    EXPECT_EXIT(
        {
            StartNewBurst(false);
            RaiseQuickBurstOfFive();
        },
        ::testing::ExitedWithCode(1), BURST_ENDS_AT_THE_FIFTH);
}

TEST_F(ComErrorTest, GapOfExactly99MsStillCountsAsABurst)
{
    EXPECT_EXIT(
        {
            StartNewBurst(false);
            for (int i = 0; i < 5; i++)
            {
                // One millisecond under the limit, so each error still adds to the count and the
                // fifth is fatal.
                TestClock_Advance(99);
                if (Com_RunTrapped([i] { Com_RaiseError(ERR_DROP, "burst %d", i); }))
                    Com_RecoverFromError();
            }
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: burst 4\n");

    // With 100 ms between them the count restarts every time.
    StartNewBurst();
    // Six errors are one more than a burst allows, so the loop gets through only if a gap of
    // exactly 100 ms restarts the count.
    for (int i = 0; i < 6; i++)
    {
        TestClock_Advance(100);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(Com_RunTrapped([] { Com_RaiseError(ERR_DROP, "spaced"); }));
        Com_RecoverFromError();
        ::testing::internal::GetCapturedStderr();
    }
}

TEST_F(ComErrorTest, FatalAndUnknownLevelsStopTheProcess)
{
    // Being under a trap does not save the process from a fatal error, and the leading control
    // byte of the message is kept in the output.
    EXPECT_EXIT(
        {
            if (Com_RunTrapped([] { Com_RaiseError(ERR_FATAL, "\025really %s", "fatal"); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: \025really fatal\n");
    // 42 is none of the known levels and must end the process as a fatal error does.
    EXPECT_EXIT(
        {
            if (Com_RunTrapped([] { Com_RaiseError(42, "strange level"); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: strange level\n");
}

TEST_F(ComErrorTest, SecondErrorWhilePendingStopsWithTheFirstMessage)
{
    // Nothing recovers between the two raises. The second ends the process, yet the first message
    // is printed, since that is the error still pending.
    EXPECT_EXIT(
        {
            Com_RunTrapped(RaiseDropNoRecover);
            Com_RunTrapped([] { Com_RaiseError(ERR_DROP, "second"); });
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: first\n");
}

TEST_F(ComErrorTest, ErrorWithoutATrapIsFatal)
{
    // Even a drop, which is otherwise recoverable, ends the process when there is no trap to
    // unwind to.
    EXPECT_EXIT(
        {
            Com_RaiseError(ERR_DROP, "nowhere to go");
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: nowhere to go\n");
}

TEST_F(ComErrorTest, WorkerThreadErrorEndsTheProcessWithItsMessage)
{
    EXPECT_EXIT(
        {
            std::thread worker([] {
                // The worker catches its own error but does not recover from it; it ends the
                // process with the pending message. The exit after the join is reached only if
                // that fails.
                if (Com_RunTrapped([] { Com_RaiseError(ERR_DROP, "worker %d failed", 3); }))
                    Com_FatalWithPendingError();
            });
            worker.join();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: worker 3 failed\n");
}

TEST_F(ComErrorTest, CheckPendingErrorUnwindsOnlyWhenPending)
{
    // With nothing pending the check simply returns, so the trap reports no error.
    EXPECT_FALSE(Com_RunTrapped([] { Com_CheckPendingError(); }));
    Com_RunTrapped(RaiseDropNoRecover);
    bool after = false;
    // Unwinding again for an error that is already pending does not count as a second error: the
    // process lives on and the first message is kept.
    EXPECT_TRUE(Com_RunTrapped([&] {
        Com_CheckPendingError();
        after = true;
    }));
    EXPECT_FALSE(after);
    // Also clears the pending error, which would otherwise still be there for the next test.
    EXPECT_EQ(Test_RecoverCapturedError().message, "first");
}

TEST_F(ComErrorTest, ErrorCommandRaisesDropWithAnArgumentAndFatalWithout)
{
    // The command reads its arguments from the token stack. Having a second token selects the
    // drop; its text does not appear in the message.
    Cmd_PushTokens("error now");
    ::testing::internal::CaptureStderr();
    CapturedError error = Test_CaptureError([] { Com_Error_f(); });
    ::testing::internal::GetCapturedStderr();
    // The recovery emptied the token stacks.
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Testing drop error");
    EXPECT_EQ(ErrorMessageDvar(), "\025Testing drop error");

    // With the command name alone there is no argument, so the same command raises a fatal error.
    EXPECT_EXIT(
        {
            Cmd_PushTokens("error");
            if (Com_RunTrapped([] { Com_Error_f(); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: \025Testing fatal error\n");
}

TEST_F(ComErrorTest, QuitOnErrorEndsTheProcessWithStatusZeroAfterADrop)
{
    // Status 0 tells this way out from both the 1 of a fatal error and the 7 of a child that
    // carried on. The pattern also requires the error to be printed before the quitting line.
    EXPECT_EXIT(
        {
            Dvar_AssignTextByName("QuitOnError", "1");
            TestClock_Advance(1000);
            if (Com_RunTrapped([] { Com_RaiseError(ERR_DROP, "drop then quit"); }))
                Com_RecoverFromError();
            exit(7);
        },
        ::testing::ExitedWithCode(0), "ERROR: drop then quit\n(.|\n)*quitting...\n");
}

TEST_F(ComErrorTest, SetErrorMessageDvarsDeclaresReadOnlyDvars)
{
    // Called without any error being raised: the call alone must declare both dvars with their
    // descriptions and set the message.
    Com_SetErrorMessageDvars("from the stats code");
    const DvarRecord *message = Dvar_Lookup("com_errorMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->flags & DVAR_FLAG_READ_ONLY);
    EXPECT_STREQ(message->current.string, "from the stats code");
    EXPECT_STREQ(message->description, "Most recent error message");
    EXPECT_STREQ(Dvar_Lookup("com_errorTitle")->description, "Title of the most recent error message");
}
}  // namespace
