// A table of script calls of the game's built-ins, compiled as one script
// file the test writes: row n becomes the function "c<n>" holding the row's
// statements.  Each row runs as a thread of the level; a script error ends
// the run and is returned as its message.  The scripts reach test entities
// through "ent(n)" (entity n), record values through "report(value)", and
// the table's fixture checks what the call left behind.
#pragma once

#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"
#include "tests/support/error_capture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// One call of the table: the script statements, the script error they raise
// ("" for none), and what the test checks afterwards.
struct ScriptStatementCase
{
    const char *statements;
    const char *error;
    std::function<void()> check;
};

// How a script error that ends the run is reported, before its message.
constexpr char SCRIPT_ERROR_HEAD[] = "\025script runtime error\n(see console for details)\n";

// The event entities of an event among the records in use.
inline std::vector<gentity *> ScriptCallTable_Events(int event)
{
    std::vector<gentity *> found;
    for (int n = 0; n < level.num_entities; n++)
    {
        if (g_entities[n].r.inUse && g_entities[n].s.eType == ET_EVENTS + event)
            found.push_back(&g_entities[n]);
    }
    return found;
}

// Frees every event entity (each row then looks for its own).
inline void ScriptCallTable_FreeEvents()
{
    for (int n = 0; n < level.num_entities; n++)
    {
        if (g_entities[n].r.inUse && g_entities[n].s.eType >= ET_EVENTS)
            G_FreeEntity(&g_entities[n]);
    }
}

// A float an event carries in a data word.
inline float ScriptCallTable_DataFloat(const gentity *ent, int word)
{
    float value = 0.0f;
    std::memcpy(&value, &ent->s.lerp.u.anonymous.data[word], sizeof(value));
    return value;
}

class GameScriptCallTable : public GameCoreTest
{
protected:
    void TearDown() override
    {
        if (mounted_)
        {
            Scr_ApplyDeveloperSettings(false, false, false, 0);
            mod_.Unmount();
        }
        GameCoreTest::TearDown();
    }

    // Mounts the mod folder the script goes into (Compile does it when no
    // test did it first).
    void Mount(const char *tag)
    {
        ASSERT_TRUE(mod_.Mount(tag));
        mounted_ = true;
    }

    // Writes the script of the rows and compiles it in one load pass.
    void Compile(const char *tag, const std::vector<ScriptStatementCase> &cases)
    {
        if (!mounted_)
            Mount(tag);
        script_ = tag;
        std::string text;
        for (size_t n = 0; n < cases.size(); n++)
            text += "c" + std::to_string(n) + "()\n{\n    " + cases[n].statements + "\n}\n";
        mod_.Write(script_ + ".gsc", text);
        std::vector<std::string> names;
        for (size_t n = 0; n < cases.size(); n++)
            names.push_back("c" + std::to_string(n));
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile(script_, names, ScriptRows_ReportEntLookup, &functions_));
    }

    // Runs row n with script errors ending the run: the error raised ("" for none).
    std::string RunRow(size_t n)
    {
        g_reports.clear();
        const CapturedError error = ScriptRows_RunCaught(&g_entities[0], functions_.at(n), 0);
        return error.message;
    }

    // Runs every row: a row without an error must raise none; a row with one
    // must raise exactly that script error.  Then the row's check.  The
    // accepted calls run first, in the table's order, and the refused ones
    // after them: the recovery from a script error that ends the run ends
    // the map's server state as a map end does (config strings, client
    // slots, model instances, the clip map), so a refused call's row checks
    // only what the game keeps (entities, events, the level, dvars).
    void RunTable(const std::vector<ScriptStatementCase> &cases, const std::function<void()> &beforeEachRow = {})
    {
        for (const bool refused : {false, true})
        {
            for (size_t n = 0; n < cases.size(); n++)
            {
                const ScriptStatementCase &c = cases[n];
                if ((c.error[0] != 0) != refused)
                    continue;
                SCOPED_TRACE(c.statements);
                if (beforeEachRow)
                    beforeEachRow();
                const std::string error = RunRow(n);
                EXPECT_EQ(error, refused ? std::string(SCRIPT_ERROR_HEAD) + c.error : std::string());
                if (c.check)
                    c.check();
            }
        }
    }

    GameScriptMod mod_;
    bool mounted_ = false;
    std::string script_;
    std::vector<int> functions_;
};
