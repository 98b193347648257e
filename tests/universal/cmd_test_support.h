// Helpers shared by the command tests: print capture and a recording command.
#pragma once

#include "universal/cmd.h"
#include "universal/com_print.h"

#include <string>
#include <vector>

// Collects everything printed between construction and Stop().
class CmdPrintCapture
{
public:
    CmdPrintCapture()
    {
        active = this;
        Com_StartPrintRedirect(buffer, sizeof(buffer), Flush);
    }
    ~CmdPrintCapture()
    {
        if (active == this)
            Stop();
    }
    std::string Stop()
    {
        Com_StopPrintRedirect();
        active = nullptr;
        return text;
    }

private:
    static void Flush(char *chunk)
    {
        if (active)
            active->text += chunk;
    }
    static inline CmdPrintCapture *active;
    char buffer[65536];
    std::string text;
};

// Every call of the recording command appends its joined arguments.
inline std::vector<std::string> cmdTest_calls;

inline void CmdTest_Record_f()
{
    char joined[CMD_MAX_LINE];
    Cmd_ConcatArguments(1, joined, sizeof(joined));
    cmdTest_calls.emplace_back(joined);
}
