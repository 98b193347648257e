// Every test program starts the script string lists and variable pools of
// both instances as the engine start-up does before anything interns a
// string or makes a script object, and the server instance's interpreter,
// which runs the level's scripts at every map start.
#include "script/script.h"
#include "tests/support/error_capture.h"

#include <gtest/gtest.h>

namespace
{
class ScriptEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        TestCore_StartScriptStrings();
        Scr_InitInstanceVM(0);
    }
};

const ::testing::Environment *const script_environment = ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);
}  // namespace
