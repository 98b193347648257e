// Shared set-up of the game-module tests: a zeroed entity array and level
// record that the server reads, the config-string table and the skeleton
// arena as the server's map start leaves them,
// the hunk with in-memory models registered under their names (so that the
// server's model registration finds them without a file), and model
// instances built on those models.
#pragma once

#include "game/g_entity_local.h"

#include "animation/animation.h"
#include "script/script.h"
#include "collision/collision.h"
#include "server/server.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "tests/support/test_model.h"
#include "universal/com_constcs.h"
#include "universal/com_gamedata.h"
#include "universal/com_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

// A bone of an in-memory model, and the model.
using GameTestBone = TestModelBone;
using GameTestModel = TestModel;

// The server's map start leaves these behind (declared in its private
// header, which cannot be included beside the game's).
void SV_InitConfigstrings();
void SV_ReleaseConfigstrings();
void SV_ResetSkeletonArena();

class GameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Test_UseFastFile(false);
        if (!com_hunk.base)
            Hunk_CreateMain();
        Hunk_ClearAll();
        Hunk_ClearFileData();
        Com_InitConstantConfigStrings();
        SV_InitConfigstrings();
        DObj_InitRegistry();
        XAnim_InitNodePool();
        if (!DObj_NoDuplicatePartsString())
            DObj_InitNoDuplicatePartsString();
        G_ClearCachedModels();
        std::memset(g_entities, 0, sizeof(g_entities));
        level = GameLevel{};
        level.gentities = g_entities;
        level.num_entities = ENTITYNUM_FIRST_GENERAL;
        level.initializing = 1;
        level.frameTime = 50;
        std::memset(clients_, 0, sizeof(clients_));
        SV_SetGameEntityArrays(g_entities, MAX_GENTITIES, sizeof(gentity), clients_, sizeof(GameClient));
        SV_ResetSkeletonArena();
    }

    void TearDown() override
    {
        for (int n = 0; n < MAX_GENTITIES; n++)
            DObj_FreeForServerEntity(n);
        SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
        SV_ReleaseConfigstrings();
        G_ClearCachedModels();
        Hunk_ClearAll();
        Hunk_ClearFileData();
    }

    // An entity in use with its number.
    static gentity *Entity(int number)
    {
        gentity *ent = &g_entities[number];
        ent->s.number = number;
        ent->r.inUse = 1;
        if (number >= level.num_entities)
            level.num_entities = number + 1;
        return ent;
    }

    // A player entity with its client record.
    gentity *Player(int number)
    {
        gentity *ent = Entity(number);
        ent->client = &clients_[number];
        ent->s.eType = ET_PLAYER;
        return ent;
    }

    static void *HunkEntry(int size) { return Hunk_Alloc(size); }

    // A model held in memory and registered under its name, as loading it
    // from a file would register it.
    XModel *Model(const char *name, const std::vector<GameTestBone> &bones)
    {
        models_.emplace_back();
        GameTestModel &m = models_.back();
        TestModel_Build(m, name, bones);
        Hunk_StoreFileData(FILEDATA_MODEL, name, &m.model, HunkEntry);
        return &m.model;
    }

    // The entity gets the model (registered while the level initialises) and its instance.
    static void GiveModel(gentity *ent, const char *modelName)
    {
        G_SetEntityModel(ent, modelName);
        G_RebuildEntityDObj(ent);
    }

    static uint32_t Str(const char *text) { return Scr_InternString(text, 0, 0); }

    GameClient clients_[MAX_GAME_CLIENTS];
    std::deque<GameTestModel> models_;
};

inline void ExpectVec3Near(const float *v, float x, float y, float z, const char *what, float tolerance = 1e-3f)
{
    EXPECT_NEAR(v[0], x, tolerance) << what;
    EXPECT_NEAR(v[1], y, tolerance) << what;
    EXPECT_NEAR(v[2], z, tolerance) << what;
}
