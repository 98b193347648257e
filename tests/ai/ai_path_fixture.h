// A level for the path tests: a fresh level, a cleared hunk, and empty node
// storage installed as the level's path data, to which a test adds its nodes.
#pragma once

#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/game.h"
#include "tests/ai/ai_node_line.h"
#include "tests/ai/ai_test_level.h"
#include "tests/support/error_capture.h"
#include "universal/com_memory.h"

class PathLevelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestLevel_Reset();
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
        TestNodes_Reset(nodes_, summaries_);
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
