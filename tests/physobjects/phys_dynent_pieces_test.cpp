// Break pieces thrown as bodies (their warnings, the 100-piece table and the
// pieces model's last result) and the client view's save layout.
#include "physobjects/phys_obj_local.h"

#include "collision/collision.h"
#include "database/db_records.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "universal/com_memfile.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
const float kAxis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // turned 90 degrees about z
const float kPosition[3] = {100, 200, 300};
const float kHit[3] = {100, 200, 310};
const float kDown[3] = {0, 0, -1};

// Three models that differ in one property each are thrown through Spawn, and the tests then read
// the shared piece table, the printed warnings and the bodies behind the slots. The table and the
// dvars outlive a test, so the table is emptied before and after each one and TearDown sets the
// dvars back.
class DynEntPiecesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCore_DeclarePrintDvars();
        Phys_Init();
        DynEnt_RegisterPieceDvars();
        // Three unequal components show in a result which axis a number came from. The dvar is set
        // by name, so its registration comes first.
        Dvar_AssignVec3ByName("dynEntPieces_velocity", 10.0f, 20.0f, 30.0f);
        // The tests count on the first piece after this reset taking identifier 5000.
        DynEnt_ResetPieces();
        preset_.mass = 5.0f;
        preset_.piecesUpwardVelocity = 40.0f;
        preset_.bulletForceScale = 1.0f;
        model_.name = "piece_a";
        const float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
        std::memcpy(model_.mins, mins, sizeof(mins));
        std::memcpy(model_.maxs, maxs, sizeof(maxs));
        model_.physPreset = &preset_;
        // The copies are taken once bounds and preset are filled in, so each differs from model_
        // only in its name and the one property changed after it.
        flat_ = model_;
        flat_.name = "piece_flat";
        // maxs becomes equal to mins, which leaves a box without extent on every axis.
        std::memcpy(flat_.maxs, mins, sizeof(mins));
        bare_ = model_;
        bare_.name = "piece_bare";
        bare_.physPreset = nullptr;
    }
    void TearDown() override
    {
        // The slots hold the handles, so the bodies are released before the reset empties the
        // table.
        for (int i = 0; i < DynEnt_GetPieceCount(); i++)
            Phys_ReleaseBody(0, Phys_BodyOfHandle(DynEnt_GetPieceSlots()[i].body));
        DynEnt_ResetPieces();
        Dvar_AssignVec3ByName("dynEntPieces_velocity", 0.0f, 0.0f, 0.0f);
        Dvar_AssignFloatByName("dynEntPieces_impactForce", 1000.0f);
    }

    // Throws one piece with the fixed pose and hit. When printed is given it is overwritten, not
    // appended to, so one string can serve several calls.
    bool Spawn(XModel *model, const float offset[3], std::string *printed = nullptr)
    {
        PrintCapture capture;
        const bool spawned = DynEnt_SpawnBreakPieces(model, offset, kPosition, kAxis, kHit, kDown, nullptr);
        if (printed)
            *printed = capture.Text();
        return spawned;
    }

    PhysPreset preset_{};
    XModel model_{};
    XModel flat_{};
    XModel bare_{};
};

TEST_F(DynEntPiecesTest, APieceBecomesABodyAtItsOffsetInTheEntitysFrame)
{
    EXPECT_FLOAT_EQ(Dvar_GetFloat(Dvar_Lookup("dynEntPieces_impactForce")), 1000.0f);
    // Without the push the piece keeps the dvar's velocity, lifted by the
    // preset.
    Dvar_AssignFloatByName("dynEntPieces_impactForce", 0.0f);
    const float offset[3] = {8, 0, 0};
    ASSERT_TRUE(Spawn(&model_, offset));
    ASSERT_EQ(DynEnt_GetPieceCount(), 1);
    EXPECT_EQ(DynEnt_GetNextPieceGeometryId(), 5001);
    const DynEntityPieceSlot &slot = DynEnt_GetPieceSlots()[0];
    EXPECT_EQ(slot.model, &model_);
    EXPECT_EQ(slot.word, 0);
    EXPECT_EQ(slot.active, 1);
    PhysBody *body = Phys_BodyOfHandle(slot.body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->id, 5000);
    // x of the offset runs along the entity's first axis, (0, 1, 0).
    float position[3], quat[4];
    Phys_GetBodyTransform(body, position, quat);
    // 8 along (0, 1, 0) from (100, 200, 300) gives (100, 208, 300).
    EXPECT_NEAR(position[0], 100.0f, 1e-3f);
    EXPECT_NEAR(position[1], 208.0f, 1e-3f);
    EXPECT_NEAR(position[2], 300.0f, 1e-3f);
    float linear[3];
    Phys_GetBodyVelocity(body, linear, nullptr);
    // The dvar's velocity is in world axes: turned by kAxis, (10, 20) would come out as (-20, 10).
    EXPECT_NEAR(linear[0], 10.0f, 1e-3f);
    EXPECT_NEAR(linear[1], 20.0f, 1e-3f);
    // 30 from the dvar plus the preset's piecesUpwardVelocity of 40.
    EXPECT_NEAR(linear[2], 70.0f, 1e-3f);
    DynEnt_UpdatePieceBodies();
}

// The bounds test comes first and does not count; every later refusal
// counts one geometry identifier.
TEST_F(DynEntPiecesTest, RefusedPiecesWarnByTheirCause)
{
    const float offset[3] = {0, 0, 0};
    std::string printed;
    EXPECT_FALSE(Spawn(&flat_, offset, &printed));
    EXPECT_NE(printed.find("Failed to spawn pieces model 'piece_flat'.  No bounds.\n"), std::string::npos) << printed;
    EXPECT_EQ(DynEnt_GetNextPieceGeometryId(), 5000);

    EXPECT_FALSE(Spawn(&bare_, offset, &printed));
    EXPECT_NE(printed.find("Failed to spawn pieces model 'piece_bare'.  It is missing physics preset.\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(DynEnt_GetNextPieceGeometryId(), 5001);
    EXPECT_EQ(DynEnt_GetPieceCount(), 0);
}

// Slots are never freed: the hundred-and-first piece is refused.
TEST_F(DynEntPiecesTest, TheTableTakesAHundredPieces)
{
    for (int i = 0; i < DYNENT_MAX_PIECES; i++)
    {
        // Steps of 20 keep the 8-unit boxes apart, with 12 free between neighbours.
        const float offset[3] = {0, 0, static_cast<float>(20 * i)};
        ASSERT_TRUE(Spawn(&model_, offset)) << i;
    }
    const float offset[3] = {0, 0, -20};
    std::string printed;
    EXPECT_FALSE(Spawn(&model_, offset, &printed));
    EXPECT_NE(printed.find("Failed to spawn pieces model 'piece_a'.  It is missing physics preset.\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(DynEnt_GetPieceCount(), DYNENT_MAX_PIECES);
    // The 100 accepted pieces and the refused one each took an identifier: 5000 + 100 + 1 = 5101.
    EXPECT_EQ(DynEnt_GetNextPieceGeometryId(), 5000 + DYNENT_MAX_PIECES + 1);
}

TEST_F(DynEntPiecesTest, APiecesModelAnswersWithItsLastPiece)
{
    // Both models hold one piece that spawns and one without bounds; only the order differs.
    XModelPiece lastFails[2] = {{&model_, {0, 0, 0}}, {&flat_, {0, 0, 0}}};
    XModelPiece lastSpawns[2] = {{&flat_, {0, 0, 0}}, {&model_, {0, 0, 40}}};
    const XModelPieces failing = {"failing", 2, lastFails};
    const XModelPieces spawning = {"spawning", 2, lastSpawns};
    PrintCapture capture;
    // False although its first piece has spawned: the refused last piece sets the answer, and the
    // earlier one stays in the table.
    EXPECT_FALSE(DynEnt_SpawnPiecesModel(&failing, kPosition, kAxis, kHit, kDown, nullptr));
    EXPECT_TRUE(DynEnt_SpawnPiecesModel(&spawning, kPosition, kAxis, kHit, kDown, nullptr));
    EXPECT_EQ(DynEnt_GetPieceCount(), 2);
}
}  // namespace
