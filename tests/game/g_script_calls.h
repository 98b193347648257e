// Tables of script calls and what they give.  Each case becomes one function
// of a script file the test writes; the function logs values through the
// test built-in "log", and a run of it gives the logged values as text or
// the script error that ended it.
//
// Logged values read: "undefined", "i 12" (int), "f 0.5" (float), "s text"
// (string), "l text" (localized string), "v 1 0 0" (vector), "a 65537"
// (animation), and "[i 1, s a]" for an array (its elements in order).
// Numbers compare with a small tolerance, everything else exactly.
#pragma once

#include "game/g_combat_local.h"
#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_rows.h"

#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/com_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ScriptCallCase
{
    // The body of the case's function: statements that call log(), or one
    // expression whose value is logged.
    const char *code;
    // What is logged, one entry per log() call joined by " | "; a range
    // "in f 0 5" checks that every value logged is of the type and lies in
    // [0, 5).  Null when the case ends with an error.
    const char *expected;
    // A text the script error holds; null when none is raised.
    const char *error = nullptr;
};

inline std::vector<std::string> g_scriptCallLog;

// The test built-ins the case scripts may call, by name: "log" and
// "testent(n)" (the entity of number n) always, others as a test adds them.
inline std::map<std::string, void (*)()> g_scriptCallBuiltins;

inline std::string ScriptCall_Number(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(value));
    return text;
}

inline std::string ScriptCall_Render(const ScriptValue &value)
{
    switch (value.type)
    {
    case VAR_UNDEFINED:
        return "undefined";
    case VAR_INT:
        return "i " + std::to_string(value.u.intValue);
    case VAR_FLOAT:
        return "f " + ScriptCall_Number(value.u.floatValue);
    case VAR_STRING:
        return std::string("s ") + Scr_StringText(value.u.stringValue, 0);
    case VAR_LOCALIZED_STRING:
        return std::string("l ") + Scr_StringText(value.u.stringValue, 0);
    case VAR_ANIMATION:
        return "a " + std::to_string(value.u.intValue);
    case VAR_VECTOR: {
        float v[3];
        std::memcpy(v, value.u.vectorValue, sizeof(v));
        return "v " + ScriptCall_Number(v[0]) + " " + ScriptCall_Number(v[1]) + " " + ScriptCall_Number(v[2]);
    }
    case VAR_OBJECT:
        if (Scr_ObjectType(0, value.u.objectId) == VAR_ARRAY)
        {
            std::string text = "[";
            const int count = Scr_ArraySize(0, value.u.objectId);
            for (int i = 0; i < count; i++)
            {
                text += i ? ", " : "";
                text += ScriptCall_Render(Scr_ChildScriptValue(0, Scr_ArrayElementByIndex(0, value.u.objectId, i)));
            }
            return text + "]";
        }
        return std::string("object ") + Scr_TypeName(Scr_ObjectType(0, value.u.objectId));
    default:
        return Scr_TypeName(value.type);
    }
}

// "log(value)": records the value as text.  Arguments are read from the
// stack as the built-ins read them: the argument's own value.
inline void ScriptCall_Log()
{
    ScriptValue value{};
    value.type = Scr_ArgType(0, 0);
    switch (value.type)
    {
    case VAR_INT:
        value.u.intValue = Scr_ArgInt(0, 0);
        break;
    case VAR_FLOAT:
        value.u.floatValue = Scr_ArgFloat(0, 0);
        break;
    case VAR_STRING:
        value.u.stringValue = Scr_ArgStringId(0, 0);
        break;
    case VAR_LOCALIZED_STRING:
        value.u.stringValue = Scr_ArgLocStringId(0, 0);
        break;
    case VAR_ANIMATION:
        value.u.intValue = static_cast<int32_t>(Scr_ArgAnim(0, nullptr, 0));
        break;
    case VAR_VECTOR: {
        static float vector[3];
        Scr_ArgVector(0, vector, 0);
        value.u.vectorValue = vector;
        break;
    }
    case VAR_OBJECT:
        value.u.objectId = Scr_ArgObject(0, 0);
        break;
    default:
        break;
    }
    g_scriptCallLog.push_back(ScriptCall_Render(value));
}

inline void ScriptCall_TestEnt() { G_PushEntityToScript(G_EntityForNumber(Scr_ArgInt(0, 0))); }

// Splits a rendered value into its words and numbers.
inline std::vector<std::string> ScriptCall_Tokens(const std::string &text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (const char c : text)
    {
        if (c == ' ' || c == ',' || c == '[' || c == ']')
        {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
            if (c == '[' || c == ']')
                tokens.emplace_back(1, c);
            continue;
        }
        token += c;
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

inline bool ScriptCall_IsNumber(const std::string &token, double *value)
{
    char *end = nullptr;
    *value = std::strtod(token.c_str(), &end);
    return !token.empty() && end && !*end;
}

inline bool ScriptCall_Matches(const std::string &expected, const std::string &logged)
{
    const std::vector<std::string> a = ScriptCall_Tokens(expected);
    const std::vector<std::string> b = ScriptCall_Tokens(logged);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
    {
        double x = 0.0, y = 0.0;
        if (ScriptCall_IsNumber(a[i], &x) && ScriptCall_IsNumber(b[i], &y))
        {
            if (std::fabs(x - y) > 1e-3 * std::fmax(1.0, std::fabs(x)))
                return false;
            continue;
        }
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Whether every logged value is of the range's type and lies in [low, high).
inline bool ScriptCall_InRange(const std::string &range, const std::vector<std::string> &logged)
{
    const std::vector<std::string> words = ScriptCall_Tokens(range);
    const double low = std::strtod(words[2].c_str(), nullptr);
    const double high = std::strtod(words[3].c_str(), nullptr);
    if (logged.empty())
        return false;
    for (const std::string &entry : logged)
    {
        const std::vector<std::string> value = ScriptCall_Tokens(entry);
        double x = 0.0;
        if (value.size() != 2 || value[0] != words[1] || !ScriptCall_IsNumber(value[1], &x) || x < low || x >= high)
            return false;
    }
    return true;
}

inline std::string ScriptCall_Join(const std::vector<std::string> &logged)
{
    std::string text;
    for (size_t i = 0; i < logged.size(); i++)
        text += (i ? " | " : "") + logged[i];
    return text;
}

// A level whose one script file holds the functions of a table of cases
// ("c0", "c1" ...), compiled by one load pass of a mod folder.
class ScriptCallTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        if (!Scr_IsInstanceActive(0))
            Scr_CreateLevelObjects(0);
        g_scriptCallLog.clear();
        g_scriptCallBuiltins = {{"log", &ScriptCall_Log}, {"testent", &ScriptCall_TestEnt}};
    }

    void TearDown() override
    {
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        if (mounted_)
            mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Mounts the mod folder; files the cases need are written after this.
    void Mount(const std::string &name)
    {
        ASSERT_TRUE(mod_.Mount(name));
        mounted_ = true;
        name_ = name;
        G_SetTestBuiltinLookups(&ScriptCall_Lookup, nullptr);
    }

    // Writes the file of the cases (after the header lines given) and
    // compiles it with one load pass; ends that pass's anim-tree half too.
    void Compile(const std::vector<ScriptCallCase> &cases, const std::string &header = "")
    {
        if (compiled_)
        {
            // A second pass over the same file: the first one's scripts and
            // objects go first.
            Scr_StopInstance(0, true);
            for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
                Scr_FreeClassObjects(0, classnum);
            Scr_UnloadAllScripts(0);
            Scr_CreateLevelObjects(0);
        }
        compiled_ = true;
        // Anim trees of a server's scripts (an error's recovery stops the server).
        Dvar_AssignBool(com_svRunning, true);
        std::string text = header;
        for (size_t i = 0; i < cases.size(); i++)
        {
            const std::string code = cases[i].code;
            text += "c" + std::to_string(i) + "()\n{\n";
            text += code.find("log(") == std::string::npos ? "    log(" + code + ");\n" : "    " + code + "\n";
            text += "}\n";
        }
        mod_.Write(name_ + ".gsc", text);
        Scr_BeginLoadScripts(0, 1);
        // Class fields a test registers are known to the compiler.
        if (classFields_)
        {
            GameScriptMod::MakeClassObjects();
            classFields_();
        }
        ASSERT_NE(Scr_ReadAndCompileScript(0, name_.c_str()), 0u) << text;
        offsets_.clear();
        for (size_t i = 0; i < cases.size(); i++)
            offsets_.push_back(Scr_FindScriptFunction(0, name_.c_str(), ("c" + std::to_string(i)).c_str()));
        if (!classFields_)
            GameScriptMod::MakeClassObjects();
        Scr_EndScriptLoadPass(0);
        Scr_LoadAnimTrees(
            0, [](int size) { return Hunk_AllocAlign(size, 4); }, 1, false);
        Scr_EndAnimTreeLoadPass(0);
    }

    // Runs case i as a thread of the world entity: what it logged and the
    // error that ended it.
    CapturedError Run(size_t i, std::string *printed = nullptr)
    {
        g_scriptCallLog.clear();
        return ScriptRows_RunCaught(&g_entities[ENTITYNUM_WORLD], offsets_[i], 0, printed);
    }

    // Runs every case and compares what it logged or raised.  An error ends
    // the map (the level's hunk goes with it): afterError, when given, puts
    // back what the next cases need.
    void RunAll(const std::vector<ScriptCallCase> &cases, const std::function<void()> &afterError = {})
    {
        for (size_t i = 0; i < cases.size(); i++)
        {
            const ScriptCallCase &c = cases[i];
            const CapturedError error = Run(i);
            const std::string logged = ScriptCall_Join(g_scriptCallLog);
            if (error.raised && afterError)
                afterError();
            if (c.error)
            {
                EXPECT_TRUE(error.raised) << c.code << " logged " << logged;
                EXPECT_NE(error.message.find(c.error), std::string::npos)
                    << c.code << ": " << error.message << " (expected " << c.error << ")";
                EXPECT_TRUE(g_scriptCallLog.empty()) << c.code << ": the error ends the call, yet logged " << logged;
                continue;
            }
            EXPECT_FALSE(error.raised) << c.code << ": " << error.message;
            const std::string expected = c.expected;
            if (expected.rfind("in ", 0) == 0)
                EXPECT_TRUE(ScriptCall_InRange(expected, g_scriptCallLog)) << c.code << " logged " << logged;
            else
                EXPECT_TRUE(ScriptCall_Matches(expected, logged))
                    << c.code << " logged " << logged << ", expected " << expected;
        }
    }

    static void *ScriptCall_Lookup(const char *name, int *developer)
    {
        *developer = 0;
        const auto found = g_scriptCallBuiltins.find(name);
        return found == g_scriptCallBuiltins.end() ? nullptr : reinterpret_cast<void *>(found->second);
    }

    // Registers class fields (run after the class objects are made, before compiling).
    std::function<void()> classFields_;
    GameScriptMod mod_;
    bool mounted_ = false;
    bool compiled_ = false;
    std::string name_;
    std::vector<int> offsets_;
};
