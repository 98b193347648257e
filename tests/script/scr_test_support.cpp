#include "tests/script/scr_test_support.h"

#include "animation/animation.h"
#include "game/game.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <cstring>

void ScrTest_ResetInstance(int instance)
{
    // The animation system holds two strings of instance 0 for as long as the
    // process runs ("end" and the empty duplicate-parts record). Wiping the
    // list under them would leave stale indices that a later restart of the
    // game subsystems releases a second time: give them back first and take
    // them again from the fresh list.
    const bool heldDuplicateParts = instance == 0 && DObj_NoDuplicatePartsString() != 0;
    const bool heldEndString = instance == 0 && XAnim_EndString() != 0;
    if (heldDuplicateParts)
        DObj_FreeNoDuplicatePartsString();
    if (heldEndString)
        XAnim_ReleaseEndString();
    scr_stringTable[instance].initialised = false;
    Scr_StringListInit(instance);
    if (heldDuplicateParts)
        DObj_InitNoDuplicatePartsString();
    if (heldEndString)
        XAnim_InitNodePool();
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
