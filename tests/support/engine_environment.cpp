// Every test program prepares the engine core as process entry does before
// anything prints, formats text or raises an error: the numbered locks, the
// main thread's identity and thread-local block, the parser states and the
// dvar system.
#include "universal/com_parse.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"

#include <gtest/gtest.h>

namespace
{
class EngineCoreEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Sys_InitLocks();
        Sys_InitThreadInfo();
        Com_InitParserStates();
        if (!Dvar_IsSystemUp())
            Dvar_Startup();
    }
};

const ::testing::Environment *const engine_environment = ::testing::AddGlobalTestEnvironment(new EngineCoreEnvironment);
}  // namespace
