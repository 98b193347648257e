// The script instance the script targets fill: a fresh string list,
// variable pools and virtual machine, made now and then because the strings
// an input interns stay behind it.
#pragma once

#include "script/scr_local.h"

#include <cstring>

// The test instance: instance 0 also holds the engine's own strings (dvar
// values, the animation system's), which a start-over would pull out from
// under them.
constexpr int FUZZ_SCRIPT_INSTANCE = 1;

inline void FuzzScript_ResetInstance()
{
    constexpr int instance = FUZZ_SCRIPT_INSTANCE;
    scr_stringTable[instance].initialised = false;
    Scr_StringListInit(instance);
    scr_variables[instance].built = false;
    Scr_InitVariablePools(instance);
    std::memset(&scr_instance[instance], 0, sizeof(scr_instance[instance]));
    Scr_InitInstanceVM(instance);
    scr_vm[instance].callDepth = 1;
    scr_instance[instance].recordOnly = 1;
}

// Starts the instance over before the first input and then every 256th (a
// start-over costs far more than a parse).
inline void FuzzScript_ResetNowAndThen()
{
    static int runs;
    if (runs++ % 256 == 0)
    {
        FuzzScript_ResetInstance();
        scr_vm[FUZZ_SCRIPT_INSTANCE].callDepth = 0;
        Scr_CreateLevelObjects(FUZZ_SCRIPT_INSTANCE);
    }
}
