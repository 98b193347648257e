// Player methods called by compiled test scripts: two connected, playing
// players (0 and 1) whose server slots queue the game commands they are
// sent, a script of the test's own compiled by one load pass, and runs of its
// functions on a player (or another entity) with arguments, reading what the
// script reported, the error it raised, and the commands that were sent.
#pragma once

#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"

#include "script/script.h"
#include "server/server.h"
#include "tests/server/sv_game_client_slots.h"
#include "tests/support/error_capture.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace player_method_test
{
using Lines = std::vector<std::string>;

inline void *Lookup(const char *name, int *developer)
{
    *developer = 0;
    if (!std::strcmp(name, "report"))
        return reinterpret_cast<void *>(ScriptReport_Builtin);
    if (!std::strcmp(name, "note"))
        return reinterpret_cast<void *>(ScriptNote_Builtin);
    return nullptr;
}

// A value pushed as a script argument.
using Arg = ScriptRowArg;
inline Arg U() { return {Arg::UNDEFINED}; }
inline Arg I(int v) { return {Arg::INT, double(v)}; }
inline Arg F(double v) { return {Arg::FLOAT, v}; }
inline Arg S(const std::string &v) { return {Arg::STRING, 0, v}; }
inline Arg L(const std::string &v) { return {Arg::LOCSTRING, 0, v}; }
inline Arg E(gentity *v) { return {Arg::ENTITY, 0, "", v}; }
inline Arg V(float x, float y, float z)
{
    Arg a{Arg::VECTOR};
    a.v[0] = x;
    a.v[1] = y;
    a.v[2] = z;
    return a;
}
}  // namespace player_method_test

class PlayerMethodTest : public GameCoreTest
{
protected:
    using Arg = player_method_test::Arg;
    using Lines = player_method_test::Lines;

    // Compiles the script (file "<tag>.gsc") and finds its functions.
    void Load(const char *tag, const char *script, const std::vector<std::string> &functions)
    {
        g_reports.clear();
        g_notes.clear();
        tag_ = tag;
        TestSlots_Prepare(level.maxclients);
        level.initializing = 1;  // config strings are registered on demand
        level.time = 5000;
        ASSERT_TRUE(mod_.Mount(tag));
        mod_.Write(std::string(tag) + ".gsc", script);
        std::vector<int> offsets;
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile(tag, functions, player_method_test::Lookup, &offsets));
        for (size_t i = 0; i < functions.size(); i++)
            functions_[functions[i]] = offsets[i];
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        for (int i = 0; i < 2; i++)
        {
            gentity *ent = PlayingPlayer(i);
            ent->handler = ENT_HANDLER_CLIENT;
            ent->client->maxhealth = 100;
            ent->s.groundEntityNum = ENTITYNUM_WORLD;
            TestSlots_SetActive(i, true);
            TestSlots_TakeCommands(i);
        }
    }

    void TearDown() override
    {
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
            TestSlots_SetActive(i, false);
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Runs the function on self with the arguments, script errors ending the
    // run; the error raised ("" for none).  What it reported is in g_reports,
    // what it printed in printed_.  The error's recovery releases the config
    // strings and the slots: the strings are started again with the test's
    // own, and the players' slots are active again.
    std::string Run(gentity *self, const std::string &function, const std::vector<Arg> &args = {})
    {
        g_reports.clear();
        ScriptRows_Push(args);
        const CapturedError error = ScriptRows_RunCaught(self, functions_.at(function), int(args.size()), &printed_);
        if (ScriptRows_RestoreConfigstrings())
            SetConfigstrings();
        if (error.raised)
            ScriptRows_ReactivateSlots(2);
        return error.message;
    }

    // The config strings the test's methods read.
    virtual void SetConfigstrings() {}

    static Lines Sent(int slot) { return TestSlots_TakeCommands(slot); }

    GameScriptMod mod_;
    std::string tag_;
    std::map<std::string, int> functions_;
    std::string printed_;
};
