// The command tests' recording command.
#pragma once

#include "universal/cmd.h"

#include <string>
#include <vector>

// Every call of the recording command appends its joined arguments.
inline std::vector<std::string> cmdTest_calls;

inline void CmdTest_Record_f()
{
    char joined[CMD_MAX_LINE];
    Cmd_ConcatArguments(1, joined, sizeof(joined));
    cmdTest_calls.emplace_back(joined);
}
