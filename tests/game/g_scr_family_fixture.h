// One script per family of built-ins, written by the test from its table of
// cases: each case is a script function "case_<name>(p, q, e, s)" holding the
// case's calls, run with two players (p, client 0, and q, client 1), an
// entity that is no player (e) and a text (s).  A run gives back what the
// script reported, what it printed, the game commands the two clients were
// sent, and the error it raised.  Developer scripts are kept, so
// developer-only built-ins run too.
#pragma once

#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"
#include "tests/server/sv_game_client_slots.h"

#include "server/server.h"
#include "tests/support/error_capture.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

using ScriptLines = std::vector<std::string>;

// What one case's run left behind.
struct ScriptCaseRun
{
    ScriptLines reports;
    std::string printed;
    ScriptLines sent;  // "<slot>:<command>" in the order of the slots
    std::string error;
};

// A case of a family table: its function name and body.
struct ScriptCaseSource
{
    std::string name;
    std::string body;
};

class ScriptFamilyTest : public GameCoreTest
{
protected:
    // Writes and compiles the script of the cases (mod folder tag) with the
    // test built-ins "report" and those of extraLookup.
    void Compile(const char *tag, const std::vector<ScriptCaseSource> &cases,
                 void *(*extraLookup)(const char *, int *) = nullptr)
    {
        extraLookup_ = extraLookup;
        std::string script;
        for (const ScriptCaseSource &c : cases)
            script += FunctionName(c.name) + "(p, q, e, s)\n{\n" + c.body + "\n}\n";
        ASSERT_TRUE(mod_.Mount(tag));
        mod_.Write(std::string(tag) + ".gsc", script);
        Scr_ApplyDeveloperSettings(true, true, false, 0);
        std::vector<std::string> names;
        for (const ScriptCaseSource &c : cases)
            names.push_back(FunctionName(c.name));
        std::vector<int> offsets;
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile(tag, names, Lookup, &offsets));
        for (size_t i = 0; i < cases.size(); i++)
            functions_[cases[i].name] = offsets[i];
        compiled_ = true;
    }

    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_reports.clear();
        {
            PrintCapture quiet;
            Con_StartChannels();
        }
        Dvar_AssignBool(g_logTimeStampInSeconds, false);
        ActivateClients();
        p_ = GamePlayer(0);
        I_CopyBounded(g_clients[0].clientState.name, "Zed", sizeof(g_clients[0].clientState.name));
        q_ = GamePlayer(1);
        I_CopyBounded(g_clients[1].clientState.name, "Ann", sizeof(g_clients[1].clientState.name));
        I_CopyBounded(g_clients[1].clientState.clanAbbrev, "IM", sizeof(g_clients[1].clientState.clanAbbrev));
        e_ = Entity(100);
    }

    void TearDown() override
    {
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
            TestSlots_SetActive(i, false);
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        if (compiled_)
            mod_.Unmount();
        {
            PrintCapture quiet;
            Con_StartChannels();
        }
        GameCoreTest::TearDown();
    }

    // Runs the case with the text s at level time 5000 and the script print
    // channel "script"; a script error ends the run and is caught with what
    // it raised.
    ScriptCaseRun Run(const std::string &name, const std::string &s = "")
    {
        ScriptCaseRun run;
        if (freshConfigstrings_)
        {
            SV_ReleaseConfigstrings();
            SV_InitConfigstrings();
        }
        g_reports.clear();
        level.time = 5000;
        level.scriptPrintChannel = CON_CHANNEL_SCRIPT;
        for (int i = 0; i < 2; i++)
            TestSlots_TakeCommands(i);
        Scr_PushString(s.c_str(), 0);
        G_PushEntityToScript(e_);
        G_PushEntityToScript(q_);
        G_PushEntityToScript(p_);
        const CapturedError error =
            ScriptRows_RunCaught(e_, functions_.at(name), 4, &run.printed, {.developerScripts = true});
        if (error.raised)
            run.error = error.message.empty() ? "<raised>" : error.message;
        run.reports = g_reports;
        for (int i = 0; i < 2; i++)
        {
            for (const std::string &command : TestSlots_TakeCommands(i))
                run.sent.push_back(std::to_string(i) + ":" + command);
        }
        // A drop error's recovery forgets the game's arrays and the clients;
        // the config strings it forgets are made afresh by the next run, so
        // that what this run left stays to be looked at.
        ScriptRows_RestoreEntityArrays();
        ActivateClients();
        freshConfigstrings_ = !run.error.empty();
        return run;
    }

    // Clients 0 and 1 are connected and take commands.
    void ActivateClients()
    {
        TestSlots_Prepare(level.maxclients);
        for (int i = 0; i < 2; i++)
        {
            TestSlots_SetActive(i, true);
            g_clients[i].connected = CON_CONNECTED;
        }
    }

    GameScriptMod mod_;
    gentity *p_ = nullptr;
    gentity *q_ = nullptr;
    gentity *e_ = nullptr;

private:
    // Case functions are named apart from the built-ins they call.
    static std::string FunctionName(const std::string &name) { return "case_" + name; }

    static void *Lookup(const char *name, int *developer)
    {
        *developer = 0;
        if (!std::strcmp(name, "report"))
            return reinterpret_cast<void *>(ScriptReport_Builtin);
        return extraLookup_ ? extraLookup_(name, developer) : nullptr;
    }

    static inline void *(*extraLookup_)(const char *, int *) = nullptr;
    std::map<std::string, int> functions_;
    bool compiled_ = false;
    bool freshConfigstrings_ = false;
};
