// Script built-ins called from a compiled test script on a level without a
// map start: the test writes one script of small functions, each calling a
// built-in with the arguments it is given, and runs them with self set to a
// player or a script entity.  "note" records what the functions hand back;
// script errors end the run and come back as the error text.  The players
// are connected, playing players on server slots that keep the commands
// the game sends them.
#pragma once

#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"

#include "script/script.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <map>
#include <regex>
#include <string>
#include <vector>

// A value pushed as a script argument.
struct ScriptArg
{
    enum Kind
    {
        INT,
        FLOAT,
        STRING,
        VECTOR,
        ENTITY,
        UNDEFINED,
    } kind;
    float v[3] = {0, 0, 0};
    std::string text;
    gentity *ent = nullptr;
};
inline ScriptArg AInt(int v) { return {ScriptArg::INT, {float(v), 0, 0}, "", nullptr}; }
inline ScriptArg AFloat(float v) { return {ScriptArg::FLOAT, {v, 0, 0}, "", nullptr}; }
inline ScriptArg AStr(const char *v) { return {ScriptArg::STRING, {0, 0, 0}, v, nullptr}; }
inline ScriptArg AVec(float x, float y, float z) { return {ScriptArg::VECTOR, {x, y, z}, "", nullptr}; }
inline ScriptArg AEnt(gentity *v) { return {ScriptArg::ENTITY, {0, 0, 0}, "", v}; }
inline ScriptArg AUndef() { return {ScriptArg::UNDEFINED, {0, 0, 0}, "", nullptr}; }
using ScriptArgs = std::vector<ScriptArg>;

class EntityScriptTest : public GameCoreTest
{
protected:
    // Mounts a mod folder holding the script and compiles it; every line
    // "name(...) {" of the script is a function the test may run.
    // The lookup gives the test's built-ins ("note" by default).
    void LoadScript(const char *name, const std::string &script, TestBuiltinLookup lookup = ScriptNote_Lookup)
    {
        TestSlots_Prepare(level.maxclients);
        g_notes.clear();
        name_ = name;
        ASSERT_TRUE(mod_.Mount(name));
        mod_.Write(std::string(name) + ".gsc", script);
        Scr_CreateLevelObjects(0);
        G_SetTestBuiltinLookups(lookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        GameScriptMod::MakeClassObjects();
        G_RegisterEntityFields();
        ASSERT_NE(Scr_ReadAndCompileScript(0, name), 0u);
        const std::regex header(R"(^(\w+)\([^)]*\)\s*\{)", std::regex::multiline);
        for (auto it = std::sregex_iterator(script.begin(), script.end(), header); it != std::sregex_iterator(); ++it)
        {
            const std::string function = (*it)[1];
            functions_[function] = Scr_FindScriptFunction(0, name, function.c_str());
            ASSERT_NE(functions_[function], 0) << function;
        }
        GameScriptMod::EndPass();
        // The test's scripts come from a mod folder; only the rows about
        // impure scripts want that known.
        Scr_SetImpureScripts(false);
        Scr_ApplyDeveloperSettings(true, false, false, 0);
    }

    // The box room of the map writer as the level's clip map (after LoadScript).
    void LoadRoom()
    {
        mod_.Write("maps/mp/mp_methods.mapbsp", TestBsp_BoxRoomFileText());
        LoadClipMap("maps/mp/mp_methods.mapbsp");
        roomLoaded_ = true;
    }

    void TearDown() override
    {
        UnlinkAllEntities();
        if (roomLoaded_)
            CM_ResetClipMap();
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        Scr_SetImpureScripts(false);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // A connected, playing player whose server slot keeps what it is sent.
    static gentity *Player(int number)
    {
        gentity *ent = PlayingPlayer(number);
        ent->maxhealth = 100;
        TestSlots_SetActive(number, true);
        TestSlots_TakeCommands(number);
        return ent;
    }

    // A script entity of the class, taken from the entity array.
    static gentity *ScriptEntity(uint16_t classname)
    {
        gentity *ent = G_Spawn();
        Scr_StringRelease(0, ent->classname);
        Scr_StringAddRef(classname, 0);
        ent->classname = classname;
        return ent;
    }

    static void Push(const ScriptArgs &args)
    {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
        {
            switch (it->kind)
            {
            case ScriptArg::INT:
                Scr_PushInt(static_cast<int>(it->v[0]), 0);
                break;
            case ScriptArg::FLOAT:
                Scr_PushFloat(it->v[0], 0);
                break;
            case ScriptArg::STRING:
                Scr_PushString(it->text.c_str(), 0);
                break;
            case ScriptArg::VECTOR:
                Scr_PushVector(it->v, 0);
                break;
            case ScriptArg::ENTITY:
                G_PushEntityToScript(it->ent);
                break;
            case ScriptArg::UNDEFINED:
                Scr_PushUndefined(0);
                break;
            }
        }
    }

    // Runs the function on self with the arguments, script errors ending
    // the run; the error raised ("" for none).  g_notes holds what it noted.
    std::string Run(gentity *self, const std::string &function, const ScriptArgs &args = {})
    {
        g_notes.clear();
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        Push(args);
        CapturedError error;
        {
            PrintCapture quiet;
            error = Test_CaptureError([&] {
                Scr_ReleaseThreadHandle(
                    G_StartEntityThread(self, functions_.at(function), static_cast<int>(args.size())), 0);
            });
        }
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        return error.message;
    }

    GameScriptMod mod_;
    bool roomLoaded_ = false;
    std::string name_;
    std::map<std::string, int> functions_;
};

// The error text carries the message (or is empty when none is expected).
#define EXPECT_SCRIPT_ERROR(error, text)                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        const std::string expected_ = (text);                                                                          \
        if (expected_.empty())                                                                                         \
            EXPECT_EQ((error), "");                                                                                    \
        else                                                                                                           \
            EXPECT_NE((error).find(expected_), std::string::npos)                                                      \
                << "error: " << (error) << "\nwanted: " << expected_;                                                  \
    } while (0)
