// A level for the actor tests that walk the line of nodes: the box room as
// the clip map, the line of nine nodes across it, an actor of the axis at its
// west end and a player of the allies at its east end facing west.  The
// tests' sense services are put back after each test.
#pragma once

#include "tests/game/g_script_calls.h"

#include "ai/ai_local.h"
#include "tests/ai/ai_node_line.h"
#include "tests/ai/ai_test_level.h"

#include <string>
#include <vector>

#include "tools/writers/bsp_writer.h"

class RoomLineTest : public ScriptCallTest
{
protected:
    // Mounts the folder, loads the box room as the map of the name and keeps
    // the sense services.
    void LoadRoom(const std::string &folder, const std::string &map)
    {
        Mount(folder);
        mod_.Write(map, TestBsp_BoxRoomFileText());
        LoadClipMap(map.c_str());
        savedSenses_ = g_aiSenses;
    }
    void TearDown() override
    {
        Actor_ResetAll();
        Sentient_ClearPool();
        g_pathData = PathData{};
        g_scriptNodeCount = 0;
        Path_ForgetNetwork();
        g_aiSenses = savedSenses_;
        CM_ResetClipMap();
        ScriptCallTest::TearDown();
    }

    void Line()
    {
        TestNodes_Reset(nodes_, summaries_);
        TestNodes_Line(nodes_, summaries_);
    }

    // The line of nodes in empty pools, the actor of the axis at its west end
    // (its state stack set, sight 8,192 units) on the entity of the number,
    // and the player of the allies at its east end.
    void SpawnActorAndPlayer(int actorEnt)
    {
        Line();
        Sentient_ClearPool();
        Actor_ResetAll();

        gentity *ent = Entity(actorEnt);
        const float origin[3] = {TestNodes_LineX(0), 0.0f, 0.0f};
        G_SetEntityOrigin(ent, origin);
        actor_ = TestActor_Spawn(ent);
        Sentient_SetTeam(actor_->sentient, AI_TEAM_AXIS);
        Actor_InitStateStack(actor_);
        actor_->physics.clipMask = 0x2820011;
        actor_->maxsightdistsqrd = 8192.0f * 8192.0f;

        player_ = PlayingPlayer(0);
        const float at[3] = {TestNodes_LineX(TEST_LINE_NODES - 1), 0.0f, 0.0f};
        StandOnFloor(player_->client->ps, at[0], at[1], 180.0f, 0.0f);
        G_SetEntityOrigin(player_, at);
        player_->sentient = Sentient_Alloc();
        player_->sentient->ent = player_;
        Sentient_SetTeam(player_->sentient, AI_TEAM_ALLIES);
    }

    int SubState() const { return actor_->eSubState[actor_->stateLevel]; }

    Actor *actor_ = nullptr;
    gentity *player_ = nullptr;
    AISenseServices savedSenses_{};
    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
};
