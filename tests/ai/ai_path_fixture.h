// A level for the path tests: the game's dvars, a cleared hunk, entities and
// sentients, and empty node storage installed as the level's path data, to
// which a test adds its nodes.
#pragma once

#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/game.h"
#include "tests/ai/ai_node_line.h"
#include "tests/support/error_capture.h"
#include "universal/com_memory.h"

class PathLevelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        if (!ai_pathNegotiationOverlapCost)
            G_RegisterGameDvars();
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
        EntHandle_InitRegistry();
        level = GameLevel{};
        level.time = 10000;
        std::memset(g_entities, 0, sizeof(g_entities));
        level.gentities = g_entities;
        TestNodes_Reset(nodes_, summaries_);
        Sentient_ClearPool();
    }
    void TearDown() override
    {
        g_pathData = PathData{};
        g_scriptNodeCount = 0;
        Path_ForgetNetwork();
        Hunk_ClearAll();
    }

    pathnode &AddNode(float x, float y, float z = 0.0f, int type = NODE_PATHNODE)
    {
        return TestNodes_Add(nodes_, summaries_, x, y, z, type);
    }

    std::vector<pathnode> nodes_;
    std::vector<PathNodeSummary> summaries_;
};
