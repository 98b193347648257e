// Player methods called by compiled test scripts: two connected, playing
// players (0 and 1) whose server slots queue the game commands they are
// sent, a script of the test's own compiled by one load pass, and runs of its
// functions on a player (or another entity) with arguments, reading what the
// script reported, the error it raised, and the commands that were sent.
#pragma once

#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"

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
struct Arg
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
    std::string text;
    gentity *ent = nullptr;
    float v[3] = {0, 0, 0};
};
inline Arg U() { return {Arg::UNDEFINED, 0, ""}; }
inline Arg I(int v) { return {Arg::INT, double(v), ""}; }
inline Arg F(double v) { return {Arg::FLOAT, v, ""}; }
inline Arg S(const std::string &v) { return {Arg::STRING, 0, v}; }
inline Arg L(const std::string &v) { return {Arg::LOCSTRING, 0, v}; }
inline Arg E(gentity *v) { return {Arg::ENTITY, 0, "", v}; }
inline Arg V(float x, float y, float z)
{
    Arg a{Arg::VECTOR, 0, ""};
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
        Scr_CreateLevelObjects(0);
        G_SetTestBuiltinLookups(player_method_test::Lookup, nullptr);
        Scr_BeginLoadScripts(0, 1);
        GameScriptMod::MakeClassObjects();
        ASSERT_NE(Scr_ReadAndCompileScript(0, tag), 0u);
        for (const std::string &name : functions)
        {
            functions_[name] = Scr_FindScriptFunction(0, tag, name.c_str());
            ASSERT_NE(functions_[name], 0) << name;
        }
        GameScriptMod::EndPass();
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

    static void Push(const std::vector<Arg> &args)
    {
        for (auto it = args.rbegin(); it != args.rend(); ++it)
        {
            switch (it->kind)
            {
            case Arg::UNDEFINED:
                Scr_PushUndefined(0);
                break;
            case Arg::INT:
                Scr_PushInt(static_cast<int>(it->number), 0);
                break;
            case Arg::FLOAT:
                Scr_PushFloat(static_cast<float>(it->number), 0);
                break;
            case Arg::STRING:
                Scr_PushString(it->text.c_str(), 0);
                break;
            case Arg::LOCSTRING:
                Scr_PushLocString(it->text.c_str(), 0);
                break;
            case Arg::VECTOR:
                Scr_PushVector(it->v, 0);
                break;
            case Arg::ENTITY:
                G_PushEntityToScript(it->ent);
                break;
            }
        }
    }

    // Runs the function on self with the arguments, script errors ending the
    // run; the error raised ("" for none).  What it reported is in g_reports,
    // what it printed in printed_.  The error's recovery releases the config
    // strings and the slots: the strings are started again with the test's
    // own, and the players' slots are active again.
    std::string Run(gentity *self, const std::string &function, const std::vector<Arg> &args = {})
    {
        g_reports.clear();
        Scr_ApplyDeveloperSettings(true, false, true, 0);
        Push(args);
        CapturedError error;
        {
            PrintCapture capture;
            error = Test_CaptureError([&] {
                Scr_ReleaseThreadHandle(G_StartEntityThread(self, functions_.at(function), int(args.size())), 0);
            });
            printed_ = capture.Text();
        }
        Scr_ApplyDeveloperSettings(true, false, false, 0);
        if (!SV_ConfigstringId(0))
        {
            SV_InitConfigstrings();
            SetConfigstrings();
        }
        if (error.raised)
        {
            for (int i = 0; i < 2; i++)
                TestSlots_SetActive(i, true);
        }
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
