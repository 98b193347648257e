// The script instance the script targets fill, started over now and then
// because the strings an input interns stay behind it.
#pragma once

#include "tests/script/scr_test_support.h"

// The test instance: instance 0 also holds the engine's own strings (dvar
// values, the animation system's), which a start-over would pull out from
// under them.
constexpr int FUZZ_SCRIPT_INSTANCE = TEST_INSTANCE;

// Starts the instance over before the first input and then every 256th (a
// start-over costs far more than a parse), with its level objects made.
inline void FuzzScript_ResetNowAndThen()
{
    static int runs;
    if (runs++ % 256 == 0)
    {
        ScrTest_ResetInstance(FUZZ_SCRIPT_INSTANCE);
        scr_vm[FUZZ_SCRIPT_INSTANCE].callDepth = 0;
        Scr_CreateLevelObjects(FUZZ_SCRIPT_INSTANCE);
    }
}
