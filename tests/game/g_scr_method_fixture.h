// Table tests of script methods: each row is a few script statements the
// test writes, compiled into one script as the body of "row<n>(p, q, e, h)"
// (p a connected, playing player on server slot 0, q a second player on
// slot 1, e a script model, h a hud element) and run with the player as
// self.  A row states what "report" records, the error the run raises (a
// part of its text, "" for none) and the game commands the server queued
// for slot 0; code before and after a row sets up and reads what a script
// cannot see (printed_ holds what the row printed).  Rows run in order on
// the same level, so a row sees what the rows before it left.
#pragma once

#include "tests/game/g_core_fixture.h"
#include "tests/game/g_script_fixture.h"
#include "tests/game/g_script_notes.h"
#include "tests/game/g_script_rows.h"
#include "tests/server/sv_game_client_slots.h"

#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct MethodRow
{
    std::string body;
    std::vector<std::string> reports = {};
    std::string error = {};
    std::vector<std::string> commands = {};
    std::function<void()> before = {};
    std::function<void()> after = {};
};

class ScriptMethodTest : public GameCoreTest
{
protected:
    static constexpr int PLAYER = 0;
    static constexpr int OTHER_PLAYER = 1;
    static constexpr int MODEL_ENTITY = 100;
    static constexpr int HUD_ELEM = 0;
    static constexpr const char *MAP_PATH = "maps/mp/mp_methods.mapbsp";

    void SetUp() override
    {
        GameCoreTest::SetUp();
        level.time = 10000;
        TestSlots_Prepare(level.maxclients);
        TestSlots_SetActive(PLAYER, true);
        TestSlots_SetActive(OTHER_PLAYER, true);
        player_ = PlayingPlayer(PLAYER);
        PlayingPlayer(OTHER_PLAYER);
        model_ = Entity(MODEL_ENTITY);
        G_SetScriptStringText(&model_->classname, "script_model");
    }

    void TearDown() override
    {
        Scr_ApplyDeveloperSettings(false, false, false, 0);
        UnlinkAllEntities();
        if (clipMapLoaded_)
            CM_ResetClipMap();
        if (mounted_)
            mod_.Unmount();
        GameCoreTest::TearDown();
    }

    // Compiles the rows into one script and runs them in order, each
    // checked against its reports, error and commands.
    // The prelude holds script functions the rows call.
    void RunRows(const char *name, const std::vector<MethodRow> &rows, const std::string &prelude = "")
    {
        std::string script = prelude;
        for (size_t i = 0; i < rows.size(); i++)
            script += "row" + std::to_string(i) + "(p, q, e, h)\n{\n" + rows[i].body + "\n}\n";
        ASSERT_TRUE(mod_.Mount(name));
        mounted_ = true;
        mod_.Write(std::string(name) + ".gsc", script);
        // The box room, so that placed entities link into the world.
        const Bytes room = TestBsp_BuildFile(TestBsp_BoxRoom());
        mod_.Write(MAP_PATH, std::string(room.begin(), room.end()));
        LoadClipMap(MAP_PATH);
        clipMapLoaded_ = true;
        std::vector<std::string> names;
        for (size_t i = 0; i < rows.size(); i++)
            names.push_back("row" + std::to_string(i));
        std::vector<int> functions;
        ASSERT_NO_FATAL_FAILURE(ScriptRows_Compile(name, names, ScriptRows_ReportEntLookup, &functions)) << script;
        TestSlots_TakeCommands(PLAYER);

        for (size_t i = 0; i < rows.size(); i++)
        {
            const MethodRow &row = rows[i];
            SCOPED_TRACE("row " + std::to_string(i) + ": " + row.body);
            if (row.before)
                row.before();
            const std::string error = RunRow(functions[i]);
            if (!error.empty())
                RestoreAfterError();
            EXPECT_EQ(g_reports, row.reports);
            if (row.error.empty())
                EXPECT_EQ(error, "");
            else
                EXPECT_NE(error.find(row.error), std::string::npos) << "error: " << error;
            EXPECT_EQ(TestSlots_TakeCommands(PLAYER), row.commands);
            if (row.after)
                row.after();
        }
    }

    // The recovery from a raised error ends the map: the next row has the
    // room, the config strings and the active slots again.
    void RestoreAfterError()
    {
        UnlinkAllEntities();
        LoadClipMap(MAP_PATH);
        ScriptRows_RestoreConfigstrings();
        ScriptRows_ReactivateSlots(2);  // PLAYER and OTHER_PLAYER
    }

    // Runs one row's function with script errors ending the run; the error
    // raised ("" for none).
    std::string RunRow(int function)
    {
        g_reports.clear();
        // A captured error's recovery makes the server forget the arrays.
        ScriptRows_RestoreEntityArrays();
        G_PushHudElemToScript(HUD_ELEM);
        G_PushEntityToScript(model_);
        G_PushEntityToScript(&g_entities[OTHER_PLAYER]);
        G_PushEntityToScript(player_);
        // Threads woken by the row's notifications run after it.
        const CapturedError error = ScriptRows_RunCaught(player_, function, 4, &printed_, {.runWaitingThreads = true});
        return error.raised ? error.message : "";
    }

    GameClient &Client() { return *player_->client; }
    PlayerNetState &Ps() { return player_->client->ps; }

    GameScriptMod mod_;
    bool mounted_ = false;
    bool clipMapLoaded_ = false;
    std::string printed_;  // what the last row printed
    gentity *player_ = nullptr;
    gentity *model_ = nullptr;
};
