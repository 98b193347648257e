// Configuration text (a ".cfg" file, a command line, a console line) through
// the command buffer: the basic commands and the dvar commands, as the
// configuration files at start-up use them.
#include "fuzz/fuzz.h"
#include "universal/cmd.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

namespace
{
void Run(const uint8_t *data, size_t size)
{
    Fuzz_InitCore();
    static bool started;
    if (!started)
    {
        started = true;
        Cmd_Startup();
        Cbuf_Startup();
        Dvar_DeclareCommands();
    }
    // Inputs create dvars, which are never removed: long before the table
    // is full (a full table is a fatal error, as an operator's own config
    // with thousands of names would meet it) the dvars start over, declared
    // again in the order of the start-up so that the core's dvars keep their
    // places.
    if (Dvar_Count() > 3000)
    {
        Dvar_FreeStringValues();
        Dvar_Startup();
        Com_DeclareCommonDvars();
    }
    // Text ends at its first NUL, as a file read as text does.
    const std::string text = std::string(reinterpret_cast<const char *>(data), size).c_str();
    Fuzz_RunTrapped([&] {
        Cbuf_AddText(0, text.c_str());
        Cbuf_AddText(0, "\n");
        Cbuf_RunBuffer(0);
        // "wait" leaves the rest for later frames.
        for (int frame = 0; frame < 4; frame++)
            Cbuf_RunBuffer(0);
    });
    // Nothing an input queued reaches the next one.
    Cbuf_Startup();
}

std::vector<std::string> Seeds()
{
    return {
        "set sv_hostname \"My server\"\nseta g_gametype dm\nsets ui_info 1\nsetu name player\n",
        "set a \"set b 2; vstr c\"; set c echo\nvstr a\ntoggle b 1 2 3\nreset b\n",
        "// comment\nset x 1; wait; set y 2\n/* block */ setfromdvar z x\nsettotime t\ncmdlist\n",
        "dvar_bool flag 1\ndvar_int count 3 0 10\ndvar_float scale 0.5 0 1\nunbindall\nexec missing.cfg\n",
    };
}
}  // namespace

FUZZ_TARGET(universal_cmdbuf, Run, Seeds);
