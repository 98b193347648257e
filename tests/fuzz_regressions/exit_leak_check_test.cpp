// The program's immediate exit (Sys_ExitProcess, which skips the C library's
// exit handlers) still lets the leak checker of a sanitizer build run: a
// process that drops a block and leaves that way ends with the checker's
// failure status.  Without the sanitizer the status is the process's own.
#include "universal/sys_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_LEAK_CHECKER 1
#endif
#endif

namespace
{
void *volatile exitTest_block;

// Allocates a block and forgets it; the stack that held its address is
// written over afterwards, so that only a leak is left.
__attribute__((noinline)) void DropBlock()
{
    exitTest_block = std::malloc(4096);
    exitTest_block = nullptr;
}

__attribute__((noinline)) void OverwriteStack()
{
    volatile char area[8192];
    std::memset(const_cast<char *>(area), 0, sizeof(area));
}

// The exit status of a child that leaks a block and exits with status 0.
int ExitStatusOfLeakingChild()
{
    const pid_t child = fork();
    if (child == 0)
    {
        // The checker's report is not this test's output.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        DropBlock();
        OverwriteStack();
        Sys_ExitProcess(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
}  // namespace

TEST(ExitLeakCheck, TheImmediateExitRunsTheLeakChecker)
{
    const int status = ExitStatusOfLeakingChild();
#ifdef TEST_LEAK_CHECKER
    const char *options = std::getenv("ASAN_OPTIONS");
    if (options && std::strstr(options, "detect_leaks=0"))
        GTEST_SKIP() << "leak checks are off (ASAN_OPTIONS=" << options << ")";
    EXPECT_NE(status, 0) << "the leak went unreported";
    EXPECT_NE(status, -1);
#else
    EXPECT_EQ(status, 0);
#endif
}
