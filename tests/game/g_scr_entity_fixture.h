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
#include "tests/game/g_script_rows.h"

#include "script/script.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <map>
#include <regex>
#include <string>
#include <vector>

// A value pushed as a script argument.
using ScriptArg = ScriptRowArg;
inline ScriptArg AInt(int v) { return {ScriptArg::INT, double(v)}; }
inline ScriptArg AFloat(float v) { return {ScriptArg::FLOAT, v}; }
inline ScriptArg AStr(const char *v) { return {ScriptArg::STRING, 0, v}; }
inline ScriptArg AVec(float x, float y, float z) { return {ScriptArg::VECTOR, 0, "", nullptr, {x, y, z}}; }
inline ScriptArg AEnt(gentity *v) { return {ScriptArg::ENTITY, 0, "", v}; }
inline ScriptArg AUndef() { return {ScriptArg::UNDEFINED}; }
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
        const std::regex header(R"(^(\w+)\([^)]*\)\s*\{)", std::regex::multiline);
        std::vector<std::string> names;
        for (auto it = std::sregex_iterator(script.begin(), script.end(), header); it != std::sregex_iterator(); ++it)
            names.push_back((*it)[1]);
        std::vector<int> offsets;
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile(name, names, lookup, &offsets, G_RegisterEntityFields));
        for (size_t i = 0; i < names.size(); i++)
            functions_[names[i]] = offsets[i];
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

    // Runs the function on self with the arguments, script errors ending
    // the run; the error raised ("" for none).  g_notes holds what it noted.
    std::string Run(gentity *self, const std::string &function, const ScriptArgs &args = {})
    {
        g_notes.clear();
        ScriptRows_Push(args);
        const CapturedError error = ScriptRows_RunCaught(self, functions_.at(function), static_cast<int>(args.size()));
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
