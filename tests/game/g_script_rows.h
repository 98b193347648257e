// Pieces the fixtures of script-calling tests share: the values a test
// pushes as a script function's arguments, the load pass that compiles the
// test's one script file and finds its functions, a run of a function with
// script errors ending it, and putting back what a script error's recovery
// takes away from the server (the game's arrays, the config strings, the
// client slots).
#pragma once

#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/server/sv_game_client_slots.h"

#include "script/script.h"
#include "server/server.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A value pushed as a script argument.
struct ScriptRowArg
{
    enum Kind
    {
        UNDEFINED,
        INT,
        FLOAT,
        STRING,
        LOCSTRING,
        VECTOR,
        ENTITY,
    } kind;
    double number = 0;
    std::string text = {};
    gentity *ent = nullptr;
    float v[3] = {0, 0, 0};
};

// A test built-in: entity n of the array (argument 0) as a script object.
inline void ScriptRows_EntBuiltin() { G_PushEntityToScript(&g_entities[Scr_ArgInt(0, 0)]); }

// The test built-ins "report" and "ent(n)".
inline void *ScriptRows_ReportEntLookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "report"))
        return reinterpret_cast<void *>(&ScriptReport_Builtin);
    if (!std::strcmp(name, "ent"))
        return reinterpret_cast<void *>(&ScriptRows_EntBuiltin);
    return nullptr;
}

// Pushes the arguments, the last first, so that the first is argument 0.
inline void ScriptRows_Push(const std::vector<ScriptRowArg> &args)
{
    for (auto it = args.rbegin(); it != args.rend(); ++it)
    {
        switch (it->kind)
        {
        case ScriptRowArg::UNDEFINED:
            Scr_PushUndefined(0);
            break;
        case ScriptRowArg::INT:
            Scr_PushInt(static_cast<int>(it->number), 0);
            break;
        case ScriptRowArg::FLOAT:
            Scr_PushFloat(static_cast<float>(it->number), 0);
            break;
        case ScriptRowArg::STRING:
            Scr_PushString(it->text.c_str(), 0);
            break;
        case ScriptRowArg::LOCSTRING:
            Scr_PushLocString(it->text.c_str(), 0);
            break;
        case ScriptRowArg::VECTOR:
            Scr_PushVector(it->v, 0);
            break;
        case ScriptRowArg::ENTITY:
            G_PushEntityToScript(it->ent);
            break;
        }
    }
}

// One load pass of the test's script file (already written to the mounted
// mod folder): the level's script objects, the test's built-ins, the class
// objects (then afterClassObjects, for fields a test registers), the file
// compiled and the functions named found, in order, into *offsets.  Each
// must be there (a fatal failure otherwise).
inline void ScriptRows_Compile(const std::string &file, const std::vector<std::string> &functions,
                               TestBuiltinLookup lookup, std::vector<int> *offsets,
                               const std::function<void()> &afterClassObjects = {})
{
    Scr_CreateLevelObjects(0);
    G_SetTestBuiltinLookups(lookup, nullptr);
    Scr_BeginLoadScripts(0, 1);
    GameScriptMod::MakeClassObjects();
    if (afterClassObjects)
        afterClassObjects();
    ASSERT_NE(Scr_ReadAndCompileScript(0, file.c_str()), 0u) << file;
    offsets->clear();
    for (const std::string &name : functions)
    {
        offsets->push_back(Scr_FindScriptFunction(0, file.c_str(), name.c_str()));
        ASSERT_NE(offsets->back(), 0) << name;
    }
    GameScriptMod::EndPass();
}

struct ScriptRunOptions
{
    bool developerScripts = false;   // developer-only built-ins run too
    bool runWaitingThreads = false;  // threads the run woke run before it ends
};

// Runs the function as a thread of self on the argCount arguments pushed,
// with script errors ending the run; the error that ended it.  *printed,
// when given, gets what the run printed.
inline CapturedError ScriptRows_RunCaught(gentity *self, int function, int argCount, std::string *printed = nullptr,
                                          ScriptRunOptions options = {})
{
    Scr_ApplyDeveloperSettings(true, options.developerScripts, true, 0);
    CapturedError error;
    {
        PrintCapture capture;
        error = Test_CaptureError([&] {
            Scr_ReleaseThreadHandle(G_StartEntityThread(self, function, argCount), 0);
            if (options.runWaitingThreads)
                Scr_RunWaitingThreads(0);
        });
        if (printed)
            *printed = capture.Text();
    }
    Scr_ApplyDeveloperSettings(true, options.developerScripts, false, 0);
    return error;
}

// What the recovery from a script error takes away.  The server forgets
// the game's entity and client arrays:
inline void ScriptRows_RestoreEntityArrays()
{
    SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
}

// It releases the config strings: they are started again (true) when they
// are gone.
inline bool ScriptRows_RestoreConfigstrings()
{
    if (SV_ConfigstringId(0))
        return false;
    SV_InitConfigstrings();
    return true;
}

// It frees the client slots: slots 0 to count - 1 are active again.
inline void ScriptRows_ReactivateSlots(int count)
{
    for (int i = 0; i < count; i++)
        TestSlots_SetActive(i, true);
}
