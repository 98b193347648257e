// Shared fixture of the script tests: a fresh client-side instance (1) for
// every test, with script errors unwinding as they do inside a running
// script, and helpers that catch them and the printed text.
#pragma once

#include "script/scr_local.h"

#include <gtest/gtest.h>

#include <string>

constexpr int TEST_INSTANCE = 1;

// Rebuilds the instance's memory tree, string list, variable pools and
// interpreter start state, as if the process had just started.
void ScrTest_ResetInstance(int instance);

// Runs work; returns the script runtime error it raised ("" for none) and
// clears the error state.
template <class F>
std::string ScrTest_RuntimeError(F &&work, int instance = TEST_INSTANCE)
{
    try
    {
        work();
    }
    catch (const ScriptErrorUnwind &)
    {
        const char *message = scr_instance[instance].errorMessage;
        std::string text = message ? message : "(no message)";
        Scr_ClearErrorState(instance);
        return text;
    }
    return "";
}

// Everything printed while work runs.
std::string ScrTest_CapturePrints(void (*work)(void *), void *context);
template <class F>
std::string ScrTest_Prints(F &&work)
{
    return ScrTest_CapturePrints([](void *c) { (*static_cast<F *>(c))(); }, &work);
}

inline ScriptValue ScrTest_Int(int32_t v)
{
    ScriptValue value;
    value.type = VAR_INT;
    value.u.intValue = v;
    return value;
}

inline ScriptValue ScrTest_Float(float v)
{
    ScriptValue value;
    value.type = VAR_FLOAT;
    value.u.floatValue = v;
    return value;
}

inline ScriptValue ScrTest_Undefined()
{
    ScriptValue value;
    value.type = VAR_UNDEFINED;
    value.u.intValue = 0;
    return value;
}

ScriptValue ScrTest_String(const char *text, int instance = TEST_INSTANCE);
ScriptValue ScrTest_Vector(float x, float y, float z, int instance = TEST_INSTANCE);
ScriptValue ScrTest_Object(uint32_t id);
std::string ScrTest_Text(const ScriptValue &value, int instance = TEST_INSTANCE);

class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    static constexpr int inst = TEST_INSTANCE;
};
