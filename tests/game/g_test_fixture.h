// Shared set-up of the game-module tests: a zeroed entity array and level
// record that the server reads, the config-string table and the skeleton
// arena as the server's map start leaves them,
// the hunk with in-memory models registered under their names (so that the
// server's model registration finds them without a file), and model
// instances built on those models.
#pragma once

#include "game/g_local.h"

#include "animation/animation.h"
#include "script/script.h"
#include "collision/collision.h"
#include "server/server.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "universal/com_constcs.h"
#include "universal/com_gamedata.h"
#include "universal/com_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

// A bone of an in-memory model: its name, the index of its parent in the
// model (-1: a root bone, listed first) and its offset from the parent.
struct GameTestBone
{
    const char *name;
    int parent;
    float offset[3];
};

struct GameTestModel
{
    XModel model = {};
    std::string name;
    std::vector<uint16_t> names;
    std::vector<uint8_t> parentOffsets;
    std::vector<int16_t> quats;
    std::vector<float> trans;
    std::vector<uint8_t> classes;
    std::vector<XModelBaseMat> baseMats;
    std::vector<XModelBoneBounds> bounds;
};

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
        m.name = name;
        int roots = 0;
        while (roots < static_cast<int>(bones.size()) && bones[static_cast<size_t>(roots)].parent < 0)
            roots++;
        for (size_t i = 0; i < bones.size(); i++)
        {
            const GameTestBone &b = bones[i];
            m.names.push_back(Scr_InternString(b.name, 0, 0));
            m.classes.push_back(0);
            XModelBaseMat mat = {{0, 0, 0, 1}, {b.offset[0], b.offset[1], b.offset[2]}, 2};
            if (b.parent >= 0)
            {
                for (int c = 0; c < 3; c++)
                    mat.trans[c] += m.baseMats[static_cast<size_t>(b.parent)].trans[c];
                m.parentOffsets.push_back(static_cast<uint8_t>(static_cast<int>(i) - b.parent));
                m.quats.insert(m.quats.end(), {0, 0, 0, 32767});
                m.trans.insert(m.trans.end(), {b.offset[0], b.offset[1], b.offset[2], 0.0f});
            }
            m.baseMats.push_back(mat);
            m.bounds.push_back({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0});
        }
        m.model.name = m.name.c_str();
        m.model.numBones = static_cast<uint8_t>(bones.size());
        m.model.numRootBones = static_cast<uint8_t>(roots);
        m.model.boneNames = m.names.data();
        m.model.parentList = m.parentOffsets.data();
        m.model.boneQuats = reinterpret_cast<int16_t(*)[4]>(m.quats.data());
        m.model.boneTrans = reinterpret_cast<float(*)[4]>(m.trans.data());
        m.model.boneClasses = m.classes.data();
        m.model.baseMats = m.baseMats.data();
        m.model.boneBounds = m.bounds.data();
        m.model.radius = 10.0f;
        m.model.numLods = 1;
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
