#include "tests/support/error_capture.h"

#include "script/script.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <algorithm>

namespace
{
// Errors recovered on the test clock lie far before those recovered on the
// real clock, so that a recovery on the real clock after them never counts
// as part of their burst.
constexpr int TEST_CLOCK_LAG = 1000000;
// Kept in 64 bits and read, as the engine's clock is, modulo 2^32: a run of
// millions of recovered errors (a fuzz run) moves it past the 32-bit range.
int64_t testClock_now = -(1 << 30);

int TestClock_Read() { return static_cast<int>(testClock_now); }
}  // namespace

int TestClock_Now()
{
    Sys_SetTimeSource(TestClock_Read);
    return TestClock_Read();
}

void TestClock_Release() { Sys_SetTimeSource(nullptr); }

int TestClock_Advance(int milliseconds)
{
    testClock_now += milliseconds;
    return TestClock_Now();
}

CapturedError Test_RecoverCapturedError()
{
    CapturedError error;
    error.raised = Com_ErrorPending();
    if (!error.raised)
        return error;
    error.level = Com_PendingErrorLevel();
    error.message = Com_ErrorMessage();
    TestClock_Release();
    testClock_now = std::max<int64_t>(testClock_now + 1000, Sys_ElapsedMilliseconds() - TEST_CLOCK_LAG);
    TestClock_Now();
    Com_RecoverFromError();
    TestClock_Release();
    return error;
}

void TestCore_DeclarePrintDvars()
{
    if (!Dvar_IsSystemUp())
        Dvar_Startup();
    Com_DeclareCommonDvars();
}

void TestCore_StartScriptStrings()
{
    for (int instance = 0; instance < SCRIPT_INSTANCE_COUNT; instance++)
    {
        Scr_StringListInit(instance);
        Scr_InitVariablePools(instance);
    }
}
