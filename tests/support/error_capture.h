// Runs engine code under an armed error trap and reports the error it raised.
// A raised error is cleared through the real recovery on the test clock, a
// second after the previous one, so that tests never add up to an error
// burst; the real clock is back in place afterwards.
#pragma once

#include "universal/com_error.h"

#include <string>
#include <utility>

struct CapturedError
{
    bool raised = false;
    int level = -1;  // the stored level (script and localization errors are 1)
    std::string message;
};

// Moves the test clock on by the given milliseconds, installs it as the time
// source that Sys_ElapsedMilliseconds reads, and returns the new time.  The
// test clock runs far behind the real one and only moves forward.
int TestClock_Advance(int milliseconds);
// The test clock's current time; installs it as the time source.
int TestClock_Now();
// Puts the real clock back.
void TestClock_Release();

// Copies the pending error, recovers from it at least one second (on the test
// clock) after the previous test error, and returns what was raised.
CapturedError Test_RecoverCapturedError();

template <class F>
CapturedError Test_CaptureError(F &&work)
{
    if (!Com_RunTrapped(std::forward<F>(work)))
        return CapturedError{};
    return Test_RecoverCapturedError();
}

// Starts the dvar system once per process and declares the dvars that the
// print path reads ("developer", "logfile", "log_append",
// "com_filter_output") as the start-up does; their values are left alone.
void TestCore_DeclarePrintDvars();

// The string lists and variable pools of every script instance, made as the
// engine's start-up makes them before anything interns a string (string
// dvars intern their texts) or makes a script object.
void TestCore_StartScriptStrings();
