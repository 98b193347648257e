#include "tests/script/scr_test_support.h"

#include "game/game.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <cstring>

void ScrTest_ResetInstance(int instance)
{
    scr_stringTable[instance].initialised = false;
    Scr_StringListInit(instance);
    scr_variables[instance].built = false;
    Scr_InitVariablePools(instance);
    std::memset(&scr_instance[instance], 0, sizeof(scr_instance[instance]));
    Scr_InitInstanceVM(instance);
    // As if inside a running script: errors unwind to the caller.
    scr_vm[instance].callDepth = 1;
    scr_vm[instance].errorJumpDepth = 0;
}

std::string ScrTest_CapturePrints(void (*work)(void *), void *context)
{
    TestCore_DeclarePrintDvars();
    PrintCapture capture;
    work(context);
    return capture.Text();
}

ScriptValue ScrTest_String(const char *text, int instance)
{
    ScriptValue value;
    value.type = VAR_STRING;
    value.u.stringValue = Scr_InternString(text, 0, instance);
    return value;
}

ScriptValue ScrTest_Vector(float x, float y, float z, int instance)
{
    ScriptValue value;
    value.type = VAR_VECTOR;
    value.u.vectorValue = Scr_NewVector(instance, x, y, z);
    return value;
}

ScriptValue ScrTest_Object(uint32_t id)
{
    ScriptValue value;
    value.type = VAR_OBJECT;
    value.u.objectId = id;
    return value;
}

std::string ScrTest_Text(const ScriptValue &value, int instance)
{
    if (value.type != VAR_STRING && value.type != VAR_LOCALIZED_STRING)
        return "<not a string>";
    return Scr_StringText(value.u.stringValue, instance);
}

void ScriptTest::SetUp() { ScrTest_ResetInstance(inst); }

void ScriptTest::TearDown()
{
    G_SetObjectFieldTestHandlers(nullptr, nullptr);
    Scr_SetScriptHunkUser(nullptr);
    scr_vm[inst].callDepth = 0;
}
