// Destructibles: definition and piece files, the stage rule, piece damage
// and its limits, and the game-state section with its reader.
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"

#include "animation/animation.h"
#include "database/db_records.h"
#include "game/game.h"
#include "game/g_world.h"
#include "network/msg.h"
#include "script/script.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/mod_folder_fs.h"
#include "tests/support/print_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_memfile.h"
#include "universal/com_memory.h"
#include "vehicles/vehicles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Drives the destructible code through its own functions, first from files and then on data built
// in memory. One fixture writes definition and piece texts into a mod folder and loads them back,
// checking the returned pointer and the printed message. The other joins a three-piece definition,
// a pool slot and a bare entity numbered 77, then damages, saves, sends and reloads them. The slot
// pool, the list of disabled labels and the read block are shared by the whole program, so the
// second fixture resets the pool and the labels before each test. Stage thresholds are fractions
// of a piece's full health, and -1 stands both for the health of a destroyed piece and for no
// stage.
#define DESTRUCTIBLE_TEST_GAME "mods/desttest"

namespace
{
// Allocations the loaders keep stay reachable here for the life of the
// test program, as hunk memory would.
void *TestAlloc(int size)
{
    // Never destroyed, so the leak check at exit still finds them.
    static std::vector<void *> *kept = new std::vector<void *>;
    // The block comes zero-filled from the C heap and not from the hunk, so clearing the hunk
    // between tests does not take it away.
    kept->push_back(std::calloc(1, static_cast<size_t>(size)));
    return kept->back();
}

// Tests on this fixture write a text into the mod folder and then load it by name. The folder is
// set up once for the suite, while the hunk is cleared around each test, so files written by one
// test are still there for the next and need names of their own.
class DestructibleFileTest : public ::testing::Test
{
protected:
    // Fills base_ and home_, so it has to run before WriteFile can build a path; gtest calls it
    // once, ahead of the first test of the suite.
    static void SetUpTestSuite()
    {
        TestCore_DeclarePrintDvars();
        ASSERT_TRUE(TestFs_StartModFolderOnce("desttest", DESTRUCTIBLE_TEST_GAME, base_, home_));
    }
    void SetUp() override
    {
        Hunk_ClearAll();
        // Set again before each test because these tests put their input in loose files.
        Test_UseFastFile(false);
    }
    void TearDown() override { Hunk_ClearAll(); }

    // The name is relative to the mod folder and carries its subfolder, as in
    // destructibledef/d_gap. No extension is added, and the bytes go out as given, magic word
    // included.
    static void WriteFile(const std::string &name, const std::string &bytes)
    {
        WriteWholeFile(home_ + "/" DESTRUCTIBLE_TEST_GAME "/" + name, bytes);
    }

    // Static because SetUpTestSuite has no fixture object to store into, and each test gets a new
    // one.
    static inline std::string base_;
    static inline std::string home_;
};

// Each text breaks one rule, so each message can be tied to its cause: a piece's magic word on a
// definition, a semicolon, a double quote, and a body one character over the limit.
TEST_F(DestructibleFileTest, RefusedFilesGiveTheirMessages)
{
    struct Case
    {
        // Serves as the file name and also appears in the expected message, so the two must be
        // changed together.
        const char *name;
        std::string bytes;
        const char *message;
    };
    const Case cases[] = {
        {"d_magic", "DESTRUCTIBLEPIECE\\piece0\\p", "ERROR: file [d_magic] is not a destructible file\n"},
        {"d_semi", "DESTRUCTIBLEDEF\\piece0\\p;x", "ERROR: destructible file [d_semi] is not valid\n"},
        {"d_quote", "DESTRUCTIBLEDEF\\piece0\\\"p", "ERROR: destructible file [d_quote] is not valid\n"},
        {"d_big", "DESTRUCTIBLEDEF" + std::string(16384, 'a'), "ERROR: destructible file [d_big] is too big\n"},
    };
    for (const Case &c : cases)
    {
        WriteFile(std::string("destructibledef/") + c.name, c.bytes);
        // A new capture for each case keeps the message of an earlier file from satisfying the
        // search for this one.
        PrintCapture capture;
        EXPECT_EQ(DestructibleDef_LoadFile(c.name, TestAlloc), nullptr) << c.name;
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << c.name << ": " << capture.Text();
    }
    PrintCapture capture;
    EXPECT_EQ(DestructibleDef_LoadFile("d_absent", TestAlloc), nullptr);
    EXPECT_NE(capture.Text().find("ERROR: destructible 'd_absent' not found\n"), std::string::npos);
}

TEST_F(DestructibleFileTest, ADefinitionWithoutAPieceZeroModelFails)
{
    // piece2 alone makes three pieces; piece 0 then has no stage-0 model.
    WriteFile("destructibledef/d_gap", "DESTRUCTIBLEDEF\\piece2\\p_none\\piece2Health\\50");
    EXPECT_EQ(DestructibleDef_LoadFile("d_gap", TestAlloc), nullptr);
    // The largest text that fits is read (and fails only for its missing model).
    std::string full = "\\clientOnly\\1";
    // Builds a body of exactly 16383 characters. The text starts at 13 and grows by 53 a turn, so
    // it leaves the loop at 13 + 308 x 53 = 16337. Stopping 60 short leaves room for one more
    // pair, whatever the last turn adds.
    while (full.size() < 16383 - 60)
        full += "\\z\\" + std::string(50, 'a');
    // The right side is worked out before the append, so full.size() is still 16337 here: 3
    // characters of key and 43 of value bring the text to 16383.
    full += "\\y\\" + std::string(16383 - full.size() - 3, 'a');
    ASSERT_EQ(full.size(), 16383u);
    WriteFile("destructibledef/d_full", "DESTRUCTIBLEDEF" + full);
    PrintCapture capture;
    EXPECT_EQ(DestructibleDef_LoadFile("d_full", TestAlloc), nullptr);
    // The load returns null in any case for want of a model, so only the missing "too big" text
    // shows that the length was accepted.
    EXPECT_EQ(capture.Text().find("too big"), std::string::npos) << capture.Text();
}

TEST_F(DestructibleFileTest, PieceFileReadsStageFlagsTextsAndRefusals)
{
    // A suffix D1 to D4 names the stage a key belongs to, and a key without a suffix belongs to
    // stage 0. That is why loopSound is looked for in stages[0] below.
    WriteFile("destructiblepiece/p_flags",
              "DESTRUCTIBLEPIECE\\breakHealthD1\\50\\explosiveDamageOnlyD2\\1\\explosiveDamageOnlyD4\\0"
              "\\breakNotifyD1\\door_off\\loopSound\\hum");
    DestructiblePiece piece{};
    // A value the file does not set, so that the zero found after loading can only come from the
    // loader clearing the record.
    piece.health = 99;
    ASSERT_EQ(DestructiblePiece_LoadFile("p_flags", &piece), &piece);
    EXPECT_EQ(piece.health, 0);                           // the record is zeroed first
    EXPECT_FLOAT_EQ(piece.stages[1].breakHealth, 50.0f);  // divided by 100 by the definition
    // The field is tested through its flag bit here, while stage 4, given as 0, must have no bits
    // set at all.
    EXPECT_EQ(piece.stages[2].explosiveDamageOnly & DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY, 1);
    EXPECT_EQ(piece.stages[4].explosiveDamageOnly, 0);
    EXPECT_STREQ(piece.stages[1].breakNotify, "door_off");
    EXPECT_STREQ(piece.stages[0].loopSound, "hum");

    // The piece limit is lower than the definition's: 8192 characters after the magic word are
    // already refused here, where a definition takes 16383.
    WriteFile("destructiblepiece/p_big", "DESTRUCTIBLEPIECE" + std::string(8192, 'a'));
    WriteFile("destructiblepiece/p_semi", "DESTRUCTIBLEPIECE\\loopSound\\a;b");
    PrintCapture capture;
    EXPECT_EQ(DestructiblePiece_LoadFile("p_big", &piece), nullptr);
    EXPECT_EQ(DestructiblePiece_LoadFile("p_semi", &piece), nullptr);
    EXPECT_NE(capture.Text().find("ERROR: destructible piece file [p_big] is to big\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("ERROR: destructible piece file [p_semi] is not valid\n"), std::string::npos);
}

TEST_F(DestructibleFileTest, ScalesSharesAndThresholdsMustBeFiniteAndAreHeld)
{
    // A piece whose model is the default model (the file is absent).
    WriteFile("destructiblepiece/p_crate",
              "DESTRUCTIBLEPIECE\\model\\crate\\breakHealth\\100\\modelD1\\crate\\breakHealthD1\\50");
    // The bad number sits in a piece file, yet the refusal is expected from the definition that
    // uses it, with the stage and the piece index in the message.
    WriteFile("destructiblepiece/p_nan", "DESTRUCTIBLEPIECE\\model\\crate\\breakHealth\\100\\breakHealthD1\\nan");
    const std::string crate = "DESTRUCTIBLEDEF\\piece0\\p_crate\\piece0Health\\100";
    // A sound piece 0 that the cases extend. With it in front, a bad key for piece 1 shows that
    // the message carries the index of the failing piece and not just 0.
    const struct
    {
        const char *name;
        std::string text;
        const char *refusal;  // null: the definition loads
    } refused[] = {
        {"d_nan_scale", crate + "\\explosiveDamageScale0\\nan", "explosiveDamageScale of piece 0"},
        {"d_inf_scale", crate + "\\bulletDamageScale0\\inf", "bulletDamageScale of piece 0"},
        {"d_minus_inf", crate + "\\piece1\\p_crate\\bulletDamageScale1\\-inf", "bulletDamageScale of piece 1"},
        {"d_past_float", crate + "\\explosiveDamageScale0\\1e39", "explosiveDamageScale of piece 0"},
        {"d_nan_break", "DESTRUCTIBLEDEF\\piece0\\p_crate\\piece1\\p_nan", "breakHealthD1 of piece 1"},
    };
    for (const auto &c : refused)
    {
        WriteFile(std::string("destructibledef/") + c.name, c.text);
        PrintCapture capture;
        EXPECT_EQ(DestructibleDef_LoadFile(c.name, TestAlloc), nullptr) << c.name;
        // The whole sentence is matched, so it must name the definition, the key and the piece.
        // 1e39 counts as not finite because the largest float is about 3.4e38.
        EXPECT_NE(capture.Text().find(std::string("ERROR: destructible '") + c.name + "': " + c.refusal +
                                      " is not a finite number\n"),
                  std::string::npos)
            << capture.Text();
    }

    // Finite numbers past the range are held to 0 .. 100; integers past the
    // int range are read as its ends, not wrapped.
    WriteFile("destructibledef/d_huge", crate + "\\bulletDamageScale0\\1e30\\explosiveDamageScale0\\-5"
                                                "\\damageEntity0\\99999999999\\parentDamage0\\-99999999999"
                                                "\\piece1\\p_crate\\piece1Health\\99999999999\\damageEntity1\\40"
                                                "\\bulletDamageScale1\\100\\explosiveDamageScale1\\0.5");
    const DestructibleDef *def = DestructibleDef_LoadFile("d_huge", TestAlloc);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->numPieces, 2);
    EXPECT_FLOAT_EQ(def->pieces[0].bulletDamageScale, 100.0f);
    EXPECT_FLOAT_EQ(def->pieces[0].explosiveDamageScale, 0.0f);
    // Percentages are divided by 100 first and held afterwards. 99999999999 is read as 2147483647,
    // becomes about 21474836 and is held to 100; holding it before the division would give 1.
    EXPECT_FLOAT_EQ(def->pieces[0].damageEntity, 100.0f);
    EXPECT_FLOAT_EQ(def->pieces[0].parentDamage, 0.0f);
    // Health has no upper limit of 100; it stops at the end of the int range, where the reading of
    // the number stops.
    EXPECT_EQ(def->pieces[1].health, 2147483647);
    EXPECT_FLOAT_EQ(def->pieces[1].damageEntity, 0.4f);
    // Damage scales are taken as written, without the division by 100 that damageEntity and
    // breakHealth get: 100 stays 100 and 0.5 stays 0.5, while damageEntity 40 becomes 0.4.
    EXPECT_FLOAT_EQ(def->pieces[1].bulletDamageScale, 100.0f);
    EXPECT_FLOAT_EQ(def->pieces[1].explosiveDamageScale, 0.5f);
    EXPECT_FLOAT_EQ(def->pieces[1].stages[1].breakHealth, 0.5f);
}

// --- In-memory definitions ----------------------------------------------------------------

XModel NamedModel(const char *name)
{
    // The model keeps the pointer and not a copy, so the name must outlive it; the callers pass
    // literals. The rest is zero, which makes it a model without bones.
    XModel model{};
    model.name = name;
    return model;
}
// Stages hold the addresses of these models and the tests compare by address, so they live as long
// as the program.
XModel modelA = NamedModel("stage_a");
XModel modelB = NamedModel("stage_b");
XModel modelC = NamedModel("stage_c");
XModel modelD = NamedModel("stage_d");

// Gives the piece one stage per threshold, in order, each with its model; later stages keep a null
// model and so do not count. At most five thresholds fit, and the fifth stage shows modelA again.
// Both scales are 1, so damage reaches the health unscaled.
void SetStages(DestructiblePiece &piece, int health, std::initializer_list<float> thresholds)
{
    XModel *models[] = {&modelA, &modelB, &modelC, &modelD, &modelA};
    // Clears parent, label and shares as well, so those have to be set after this call and not
    // before it.
    piece = {};
    piece.health = health;
    piece.bulletDamageScale = 1.0f;
    piece.explosiveDamageScale = 1.0f;
    int s = 0;
    for (float t : thresholds)
    {
        piece.stages[s].model = models[s];
        piece.stages[s].breakHealth = t;
        s++;
    }
}

// The stage is the first whose threshold the health still reaches. With 1.0 and 0.5, full health
// gives stage 0, and 60 of 100 is below 1.0 but not below 0.5, so stage 1. At 10 no threshold is
// met and the piece is gone, except that piece 0 keeps its last model. When all five stages are in
// use, piece 0 gets -1 too.
TEST(DestructibleStage, StageRuleFollowsThresholdsAndModels)
{
    DestructiblePiece twoStages;
    SetStages(twoStages, 100, {1.0f, 0.5f});
    DestructiblePiece fiveStages;
    SetStages(fiveStages, 100, {1.0f, 0.8f, 0.6f, 0.4f, 0.2f});
    struct Case
    {
        const DestructiblePiece *piece;
        int health;
        bool piece0;
        int stage;
    } cases[] = {
        {&twoStages, 100, true, 0},   {&twoStages, 60, true, 1},   {&twoStages, 10, true, 1},
        {&twoStages, 10, false, -1},  {&twoStages, -1, true, 1},   {&fiveStages, 10, true, -1},
        {&fiveStages, 10, false, -1}, {&fiveStages, 45, false, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Destructible_GetPieceStage(c.piece, c.health, c.piece0), c.stage) << c.health << " " << c.piece0;
    // With no model in any stage there is nothing to fall back on, so even piece 0 at full health
    // has no stage.
    DestructiblePiece none{};
    none.health = 100;
    EXPECT_EQ(Destructible_GetPieceStage(&none, 100, true), -1);
}

// Holds one destructible with pieces in a small tree: piece 2 hangs on piece 0 and takes half of
// its damage, piece 1 hangs on piece 2 with a share of 0. The definition points into pieces_, so a
// test can change a threshold or share and the next call sees it.
class DestructibleDamageTest : public ::testing::Test
{
protected:
    // The order matters: the pool is emptied before a slot is taken, the pieces are filled before
    // their parents are set, and the entity gets its slot before the model list is built.
    void SetUp() override
    {
        Destructible_ResetPool();
        Destructible_EnableAllPieces();
        def_ = {};
        def_.name = "test_dest";
        def_.numPieces = 3;
        def_.pieces = pieces_;
        SetStages(pieces_[0], 100, {1.0f, 0.5f});
        SetStages(pieces_[1], 100, {1.0f, 0.6f, 0.3f, 0.1f});
        SetStages(pieces_[2], 100, {1.0f, 0.5f});
        pieces_[1].parentPiece = 2;  // not a child of piece 0
        pieces_[2].parentPiece = 0;
        pieces_[2].parentDamage = 0.5f;
        std::memset(static_cast<void *>(&ent_), 0, sizeof(ent_));
        ent_.s.number = 77;
        ent_.s.eType = ET_SCRIPTMOVER;
        ent_.s.lerp.eFlags = 0x20000;
        // Slots are numbered from 1 here, so this is the pool's index 0.
        DestructibleState *slot = Destructible_GetSlotOneBased(1);
        slot->def = &def_;
        ent_.destructible = slot;
        DObjModelEntry models[8] = {{&modelD, 0, 0}};
        // The list starts with one base model and has room for 8. This first build also gives the
        // pieces their starting health and stores entity number 77 in the slot, which the tests
        // below count on.
        count_ = Destructible_BuildModelList(&ent_, models, 1, 8);
        models0_ = models[0].model;
    }
    // The pool's slots point at this fixture's definition: none stays in use.
    void TearDown() override { Destructible_ResetPool(); }
    // Gives -1 for a piece that is destroyed or hidden, so tests compare with -1 and not with 0.
    int Health(int piece) const { return Destructible_GetPieceHealth(ent_.destructible, piece); }

    DestructibleDef def_;
    DestructiblePiece pieces_[3];
    gentity ent_;
    int count_ = 0;
    XModel *models0_ = nullptr;
};

// Piece 0's model replaces the base model at index 0 and pieces 1 and 2 are appended, so the count
// is 3 and not 4.
TEST_F(DestructibleDamageTest, ModelListTakesPieceModelsAndKeepsHealth)
{
    EXPECT_EQ(count_, 3);
    EXPECT_EQ(models0_, &modelA);
    EXPECT_EQ(ent_.takedamage, 1);
    EXPECT_EQ(ent_.destructible->entity, 77);
    Destructible_DamagePiece(&ent_, 1, 30, nullptr, nullptr, MOD_EXPLOSIVE, false, nullptr);
    DObjModelEntry models[8] = {{&modelD, 0, 0}};
    EXPECT_EQ(Destructible_BuildModelList(&ent_, models, 1, 8), 3);
    EXPECT_EQ(Health(1), 70);  // a second build keeps the health
    EXPECT_EQ(models[1].model, &modelB);
    // A corpse gets no piece models: the count stays at the one model passed in.
    ent_.s.eType = ET_PLAYER_CORPSE;
    EXPECT_EQ(Destructible_BuildModelList(&ent_, models, 1, 8), 1);
}

// Health is kept in 16 bits. 100 - 65636 is -65536, whose low 16 bits are 0, and 100 - 100000
// would wrap to 31172, a healthier piece than before. Results below zero must become -1 and
// results above the range 32767.
TEST_F(DestructibleDamageTest, HealthIsClampedInsteadOfWrapping)
{
    struct Case
    {
        int damage;
        int health;
    } cases[] = {{30, 70}, {130, -1}, {65636, -1}, {100000, -1}, {-100000, 32767}};
    for (const Case &c : cases)
    {
        ent_.destructible->health[1] = 100;
        Destructible_DamagePiece(&ent_, 1, c.damage, nullptr, nullptr, MOD_EXPLOSIVE, false, nullptr);
        EXPECT_EQ(Health(1), c.health) << c.damage;
    }
}

TEST_F(DestructibleDamageTest, ExplosiveOnlyStageStopsBullets)
{
    // With thresholds 1.0, 0.6, 0.3 and 0.1, stage 2 covers health 30 to 59. A bullet that would
    // carry the piece from 70 to 25, in stage 3, is therefore stopped at 31.
    pieces_[1].stages[2].explosiveDamageOnly = DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY;
    struct Case
    {
        int from;
        int damage;
        int mod;
        int health;
    } cases[] = {
        {70, 45, MOD_RIFLE_BULLET, 31},    // would reach stage 3: held at stage 2
        {70, 65, MOD_RIFLE_BULLET, 5},     // stage -1 is no larger stage: destroyed
        {31, 10, MOD_RIFLE_BULLET, 31},    // in the explosive-only stage: ignored
        {31, 10, MOD_GRENADE_SPLASH, 21},  // splash moves it on
        {70, 45, MOD_EXPLOSIVE, 25},
    };
    for (const Case &c : cases)
    {
        ent_.destructible->health[1] = static_cast<int16_t>(c.from);
        Destructible_DamagePiece(&ent_, 1, c.damage, nullptr, nullptr, c.mod, false, nullptr);
        EXPECT_EQ(Health(1), c.health) << c.from << " " << c.damage << " " << c.mod;
    }
}

// A child takes its share of the hit on its parent, cut to a whole number: 21 x 0.5 = 10.5 passes
// 10. Piece 1 hangs on piece 2 but has a share of 0, so it stays at 100.
TEST_F(DestructibleDamageTest, DamagePassesToChildrenAndStopsOnLoops)
{
    Destructible_DamagePiece(&ent_, 0, 21, nullptr, nullptr, MOD_EXPLOSIVE, true, nullptr);
    EXPECT_EQ(Health(0), 79);  // piece 0 is its own default parent: no echo
    EXPECT_EQ(Health(2), 90);  // half, truncated
    EXPECT_EQ(Health(1), 100);
    Destructible_DamagePiece(&ent_, 0, 1, nullptr, nullptr, MOD_EXPLOSIVE, true, nullptr);
    EXPECT_EQ(Health(2), 90);  // half of 1 passes nothing
    // A loop 1 -> 2 -> 1 passing all damage ends.
    pieces_[1].parentDamage = 1.0f;
    pieces_[2].parentPiece = 1;
    pieces_[2].parentDamage = 1.0f;
    Destructible_DamagePiece(&ent_, 1, 1, nullptr, nullptr, MOD_EXPLOSIVE, true, nullptr);
    // How many rounds a loop runs is left open; what must hold is that the call returns, the piece
    // was hurt, and its health did not fall below -1.
    EXPECT_LT(Health(1), 100);
    EXPECT_GE(Health(1), -1);
}

TEST_F(DestructibleDamageTest, GameStateWritesOnlyDamagedAndTheReaderBoundsIt)
{
    // Starts each message from an empty buffer, so cursize is the length of one game-state
    // section. The returned copy is used just for that; the data itself is in bytes.
    auto write = [](uint8_t *bytes, int size) {
        MsgBuffer msg{};
        MSG_InitBuffer(&msg, bytes, size);
        Destructible_WriteGameState(&msg);
        return msg;
    };
    // With the fixture's 1.0, any loss would leave stage 0 at once. At 0.8, health 90 is hurt but
    // still in stage 0, which is the case that must not be written.
    pieces_[1].stages[0].breakHealth = 0.8f;
    uint8_t bytes[256];
    MsgBuffer msg = write(bytes, sizeof(bytes));
    EXPECT_EQ(msg.cursize, 2);  // the terminator alone
    // The low byte comes first. 1023, the number that marks a free slot, also ends the list.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 1023);

    Destructible_DamagePiece(&ent_, 1, 10, nullptr, nullptr, MOD_EXPLOSIVE, false, nullptr);  // still stage 0
    EXPECT_EQ(write(bytes, sizeof(bytes)).cursize, 2);
    Destructible_DamagePiece(&ent_, 1, 40, nullptr, nullptr, MOD_EXPLOSIVE, false, nullptr);  // stage 1
    msg = write(bytes, sizeof(bytes));
    // One entry is a 2-byte entity number, a 1-byte piece count and 2 bytes of health per piece, 9
    // bytes for three pieces, followed by the 2-byte terminator: 11 in all.
    ASSERT_EQ(msg.cursize, 2 + 1 + 3 * 2 + 2);

    MsgBuffer in{};
    MSG_InitForReading(&in, bytes, msg.cursize);
    EXPECT_EQ(Destructible_ReadState(&in, 0), 1023);
    // The reader stores into one shared block, so its contents must be checked before the next
    // read.
    const DestructibleReadBlock *block = Destructible_ReadBlock();
    ASSERT_EQ(block->count, 1);
    EXPECT_EQ(block->entries[0].entity, 77);
    EXPECT_EQ(block->entries[0].pieceCount, 3);
    EXPECT_EQ(block->entries[0].health[0], 100);
    EXPECT_EQ(block->entries[0].health[1], 50);

    // 40 entries, then one of 200 pieces: the reader stops at its 32.
    uint8_t hostile[40 * 5 + 8];
    MsgBuffer out{};
    MSG_InitBuffer(&out, hostile, sizeof(hostile));
    // Entries of one piece take 5 bytes, so 40 of them and the terminator need 202 of the 208
    // bytes. The reader must keep 32 and still reach the terminator, as its return value shows.
    for (int i = 0; i < 40; i++)
    {
        MSG_WriteInt16(&out, i);
        MSG_WriteUInt8(&out, 1);
        MSG_WriteInt16(&out, 5);
    }
    MSG_WriteInt16(&out, 1023);
    in = {};
    MSG_InitForReading(&in, hostile, out.cursize);
    EXPECT_EQ(Destructible_ReadState(&in, 0), 1023);
    EXPECT_EQ(Destructible_ReadBlock()->count, 32);
    uint8_t many[16];
    out = {};
    MSG_InitBuffer(&out, many, sizeof(many));
    MSG_WriteInt16(&out, 3);
    // The message ends right after a count of 200. The reader stores no entry and still returns
    // 1023, so its caller sees a finished list.
    MSG_WriteUInt8(&out, 200);
    in = {};
    MSG_InitForReading(&in, many, out.cursize);
    EXPECT_EQ(Destructible_ReadState(&in, 0), 1023);
    EXPECT_EQ(Destructible_ReadBlock()->count, 0);
}

// The game state lists at most 32 damaged destructibles: of 33 damaged
// ones, the first 32 slots go (9 bytes each for three pieces) and the
// terminator follows.
TEST_F(DestructibleDamageTest, TheGameStateListsAtMostThirtyTwoDamagedDestructibles)
{
    pieces_[1].stages[0].breakHealth = 0.8f;
    for (int n = 1; n <= 33; n++)
    {
        DestructibleState *slot = Destructible_GetSlotOneBased(n);
        slot->def = &def_;
        // Entity numbers follow the slot numbers, so slot 32 is entity 132 and the last written
        // entry shows where the list stopped.
        slot->entity = static_cast<uint16_t>(100 + n);
        // No model list is built for these slots, so their health has to be filled in by hand.
        for (int piece = 0; piece < 3; piece++)
            slot->health[piece] = static_cast<int16_t>(def_.pieces[piece].health);
        slot->health[1] = 50;  // stage 1
    }
    uint8_t bytes[512];
    MsgBuffer msg{};
    MSG_InitBuffer(&msg, bytes, sizeof(bytes));
    Destructible_WriteGameState(&msg);
    ASSERT_EQ(msg.cursize, 32 * (2 + 1 + 3 * 2) + 2);
    EXPECT_EQ(bytes[31 * 9] | bytes[31 * 9 + 1] << 8, 132);  // the 32nd entry is slot 32's
    EXPECT_EQ(bytes[32 * 9] | bytes[32 * 9 + 1] << 8, 1023);
}

TEST_F(DestructibleDamageTest, LabelsHidePiecesAndAnEleventhIsRefused)
{
    pieces_[2].pieceLabel = 5000;
    // Ten labels fill the list. The next one, 5000, is dropped and must not read as disabled, and
    // it is accepted once the list has been emptied.
    for (uint32_t label = 1; label <= 10; label++)
        Destructible_DisablePiecesByLabel(label);
    PrintCapture capture;
    Destructible_DisablePiecesByLabel(5000);
    EXPECT_FALSE(Destructible_IsLabelDisabled(5000));
    Destructible_EnableAllPieces();
    EXPECT_FALSE(Destructible_IsLabelDisabled(1));
    ent_.destructible->entity = DESTRUCTIBLE_FREE_ENTITY;  // no rebuild of a test entity
    Destructible_DisablePiecesByLabel(5000);
    ent_.destructible->entity = 77;
    DObjModelEntry models[8] = {{&modelD, 0, 0}};
    // The base entry and piece 1 are left. Hiding takes effect in this build, which also sets the
    // hidden piece's health to -1.
    EXPECT_EQ(Destructible_BuildModelList(&ent_, models, 1, 8), 2);
    EXPECT_EQ(Health(2), -1);
    EXPECT_EQ(Destructible_GetPieceHealth(ent_.destructible, 3), -1);
    EXPECT_EQ(DestructibleDef_GetPieceMaxHealth(&def_, -1), -1);
    EXPECT_EQ(DestructibleDef_FindPieceIndex(&def_, 5000), 2);
}

// A hit part is an index into the models shown, not a piece number. Once piece 1 is gone its model
// leaves the list, so index 1 now means piece 2. Index 3 is past the last shown piece and hurts
// none.
TEST_F(DestructibleDamageTest, HitPartChoosesThePieceShownAtThatModel)
{
    for (DestructiblePiece &piece : pieces_)
        piece.stages[0].breakHealth = 0.5f;  // 10 damage leaves every piece in stage 0
    // Without this a hit on piece 0 would also take 5 from piece 2 and spoil the expected 100.
    pieces_[2].parentDamage = 0.0f;
    const float dir[3] = {1.0f, 0.0f, 0.0f};
    const float point[3] = {0.0f, 0.0f, 0.0f};
    struct Case
    {
        int hitPart;
        bool hidePiece1;
        int hurt;  // the piece that loses 10; -1 none
    } cases[] = {{0, false, 0}, {1, false, 1}, {2, false, 2}, {1, true, 2}, {3, false, -1}};
    for (const Case &c : cases)
    {
        for (int i = 0; i < 3; i++)
            ent_.destructible->health[i] = 100;
        if (c.hidePiece1)
            ent_.destructible->health[1] = -1;
        Destructible_Damage(&ent_, nullptr, dir, point, 10, MOD_RIFLE_BULLET, c.hitPart, 0);
        for (int i = 0; i < 3; i++)
        {
            const int expected = i == c.hurt ? 90 : (i == 1 && c.hidePiece1 ? -1 : 100);
            EXPECT_EQ(Health(i), expected) << "hitPart " << c.hitPart << " piece " << i;
        }
    }
}

// A skeleton of the base model and two piece models: the piece shown at a
// model index, its hit flags by label, and the bone lookups.
TEST_F(DestructibleDamageTest, ModelsOfASkeletonNameTheirPiecesAndBones)
{
    // The game's names, as its level start interns them.
    scr_const.left_tread = static_cast<uint16_t>(Scr_InternLowercaseString("left_tread", 0, 0));
    scr_const.right_tread = static_cast<uint16_t>(Scr_InternLowercaseString("right_tread", 0, 0));
    scr_const.tank_armor = static_cast<uint16_t>(Scr_InternLowercaseString("tank_armor", 0, 0));
    ent_.destructible->health[1] = 50;  // piece 1 in stage 2: modelC
    XModel withBone = NamedModel("with_bone");
    uint16_t bones[2] = {static_cast<uint16_t>(Scr_InternLowercaseString("tag_a", 0, 0)),
                         static_cast<uint16_t>(Scr_InternLowercaseString("tag_b", 0, 0))};
    withBone.numBones = 2;
    withBone.boneNames = bones;
    XModel *models[4] = {&modelD, &modelC, &modelA, &withBone};
    uint8_t storage[sizeof(models) + 4] = {};
    std::memcpy(storage, models, sizeof(models));
    DObj dobj{};
    dobj.numModels = 4;
    dobj.models = reinterpret_cast<XModel **>(storage);

    EXPECT_EQ(Destructible_FindPieceByModel(ent_.destructible, &dobj, 1), 1);
    // Two pieces showing the same model cannot be told apart by it; the lower piece number wins.
    EXPECT_EQ(Destructible_FindPieceByModel(ent_.destructible, &dobj, 2), 0);  // pieces 0 and 2 show modelA
    // Piece 1 has modelD for its stage 3, but a piece is matched by the model of its present
    // stage, so the base model belongs to no piece.
    EXPECT_EQ(Destructible_FindPieceByModel(ent_.destructible, &dobj, 0), -1);
    EXPECT_EQ(Destructible_FindPieceByModel(ent_.destructible, &dobj, 4), -1);  // past the skeleton's models
    struct Case
    {
        uint32_t label;
        uint32_t flags;
    } cases[] = {{scr_const.left_tread, 32}, {scr_const.right_tread, 32}, {scr_const.tank_armor, 16}, {0, 0}};
    for (const Case &c : cases)
    {
        pieces_[1].pieceLabel = c.label;
        EXPECT_EQ(Destructible_HitPieceFlags(ent_.destructible, &dobj, 1), c.flags) << c.label;
    }
    pieces_[1].pieceLabel = 0;

    EXPECT_EQ(Destructible_FindBoneModel(&dobj, bones[1]), 3);
    // An unknown bone gives 0, which is also the index of the base model, so a caller cannot tell
    // the two apart from the result.
    EXPECT_EQ(Destructible_FindBoneModel(&dobj, Scr_InternLowercaseString("tag_none", 0, 0)), 0);
    int bone = -1;
    EXPECT_TRUE(Destructible_FindBoneIndex(&withBone, bones[1], 10, &bone));
    // The bone's place in the model, 1, is added to the starting index passed in, 10.
    EXPECT_EQ(bone, 11);
    EXPECT_FALSE(Destructible_FindBoneIndex(&modelA, bones[1], 0, &bone));
}

// The pool saved and loaded: the in-use count, then a slot number and a
// 720-byte record per slot in use; loaded records look their definition up
// again.  A count or slot outside the pool, or an entity number past the
// free mark (1023), is refused.
TEST_F(DestructibleDamageTest, SaveStateRestoresTheSlotsInUse)
{
    ent_.destructible->health[1] = 70;
    ent_.destructible->burnStartTime = 1234;
    DestructibleState *second = Destructible_AllocSlot();
    // The fixture holds index 0 because its slot carries entity 77, so the next free slot is index
    // 1.
    ASSERT_EQ(Destructible_SlotIndex(second), 1);
    second->entity = 90;
    second->health[0] = 5;
    std::vector<uint8_t> buffer(4096);
    MemFile out;
    MemFile_InitForWriting(&out, static_cast<int>(buffer.size()), buffer.data(), false, false);
    // The cases further down patch values at fixed byte positions, which needs the bytes stored
    // plainly. The reader has to switch run encoding off as well.
    MemFile_StopRunEncoding(&out);
    Destructible_WriteSaveState(&out);
    MemFile_BeginSegment(&out, -1);
    ASSERT_FALSE(out.failed);

    auto load = [&](const std::vector<uint8_t> &bytes) {
        MemFile in;
        MemFile_InitForReading(&in, static_cast<int>(bytes.size()), bytes.data(), false);
        MemFile_StopRunEncoding(&in);
        // Lets a refused file come back as a false result that the cases can compare.
        in.errorIsFatal = 0;
        return Destructible_ReadSaveState(&in);
    };
    const std::vector<uint8_t> saved(buffer.begin(), buffer.begin() + out.size);
    // Empties the pool so that the values checked next can only have come from the saved bytes.
    Destructible_ResetPool();
    ASSERT_TRUE(load(saved));
    EXPECT_EQ(Destructible_InUseCount(), 2);
    DestructibleState *first = Destructible_GetSlotOneBased(1);
    EXPECT_EQ(first->entity, 77);
    EXPECT_EQ(first->health[1], 70);
    EXPECT_EQ(first->burnStartTime, 1234);
    // The definition is looked up by name, and test_dest exists only as this fixture's object, so
    // the slot comes back without one.
    EXPECT_EQ(first->def, nullptr);
    EXPECT_EQ(Destructible_GetSlotOneBased(2)->entity, 90);
    EXPECT_EQ(Destructible_GetSlotOneBased(2)->health[0], 5);
    EXPECT_EQ(Destructible_GetSlotOneBased(3)->entity, DESTRUCTIBLE_FREE_ENTITY);

    // The payload starts after the segment's length word: the count, then
    // slot 0's number and record, then slot 1's number.
    const size_t count = 4, slotOne = 4 + 4 + 4 + DESTRUCTIBLE_SAVE_RECORD_SIZE;
    ASSERT_EQ(saved.size(), 4 + 4 + 2 * (4 + DESTRUCTIBLE_SAVE_RECORD_SIZE));
    struct Case
    {
        size_t at;
        int32_t value;
        bool loads;
    } cases[] = {{count, 64, false},   {count, -1, false},        {slotOne, 63, true},        {slotOne, 64, false},
                 {slotOne, -1, false}, {slotOne + 4, 1023, true}, {slotOne + 4, 1024, false}, {slotOne + 4, -1, false}};
    for (const Case &c : cases)
    {
        // Each case patches a new copy, so exactly one word differs from a file that loads.
        std::vector<uint8_t> bytes = saved;
        std::memcpy(&bytes[c.at], &c.value, sizeof(c.value));
        Destructible_ResetPool();
        EXPECT_EQ(load(bytes), c.loads) << c.at << " " << c.value;
    }
}

TEST_F(DestructibleDamageTest, RadiusDamageFallsOffWithDistance)
{
    // Every piece sits at the entity's origin; the blast is 50 of radius 100 away.
    ent_.r.currentOrigin[0] = 50.0f;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // Each piece is hit by the blast itself; a share from piece 0 would hurt piece 2 a second
    // time.
    pieces_[2].parentDamage = 0.0f;
    pieces_[0].damageEntity = 0.4f;
    ent_.destructible->entity = DESTRUCTIBLE_FREE_ENTITY;
    // 5 + (15 - 5)(1 - 0.5) = 10 for each piece (no stage changes).
    const float left = Destructible_RadiusDamage(&ent_, origin, 15.0f, 5.0f, 100.0f, MOD_EXPLOSIVE, nullptr);
    EXPECT_EQ(Health(0), 90);
    EXPECT_EQ(Health(1), 90);
    EXPECT_EQ(Health(2), 90);
    // The result is what goes on to the entity: piece 0 passes 0.4 of its 10, and the other pieces
    // have a share of 0.
    EXPECT_FLOAT_EQ(left, 0.4f * 10.0f);
    // Out of reach: nothing.
    ent_.r.currentOrigin[0] = 100.0f;
    // The distance now equals the radius, and the edge itself is already out of reach.
    EXPECT_EQ(Destructible_RadiusDamage(&ent_, origin, 15.0f, 5.0f, 100.0f, MOD_EXPLOSIVE, nullptr), 0.0f);
    EXPECT_EQ(Health(1), 90);
}

TEST_F(DestructibleDamageTest, HugeHitsAndScalesAreHeldBeforeTheyAreCounted)
{
    // The largest scale and share a definition keeps, and hits as large as
    // the damage code passes on.
    pieces_[0].bulletDamageScale = 100.0f;
    pieces_[0].explosiveDamageScale = 100.0f;
    pieces_[0].damageEntity = 100.0f;
    pieces_[2].parentDamage = 100.0f;
    // trunc(1,000 x 100 x 100) = 10,000,000 passed on; 2^30 x 100 is held.
    EXPECT_EQ(Destructible_Damage(&ent_, nullptr, nullptr, nullptr, 1000, MOD_PISTOL_BULLET, 0, 0), 10000000);
    // Destroyed, but piece 0 keeps its last stage and model, so hit part 0 still finds it in the
    // loop below.
    EXPECT_EQ(Health(0), -1);
    EXPECT_EQ(Health(2), -1);  // the child took 100 times the scaled hit
    for (const int mod : {MOD_PISTOL_BULLET, MOD_EXPLOSIVE})
    {
        // 2^30 x 100 x 100 is far past the int range, so the result is held at 2^30, with the same
        // limit below zero.
        EXPECT_EQ(Destructible_Damage(&ent_, nullptr, nullptr, nullptr, 1 << 30, mod, 0, 0), 1 << 30) << mod;
        EXPECT_EQ(Destructible_Damage(&ent_, nullptr, nullptr, nullptr, -(1 << 30), mod, 0, 0), -(1 << 30)) << mod;
    }
    const float down[3] = {0.0f, 0.0f, -1.0f};
    const float point[3] = {0.0f, 0.0f, 0.0f};
    // 3.0e38 still fits a float but no int, so it must be held before it is turned into whole
    // damage.
    Destructible_BulletDamage(&ent_, down, point, 3.0e38f, MOD_PISTOL_BULLET, 1);
    EXPECT_EQ(Health(1), -1);

    // A blast past the float range breaks every piece in reach.
    for (int i = 0; i < 3; i++)
        ent_.destructible->health[i] = 100;
    pieces_[2].parentDamage = 0.0f;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // Equal inner and outer damage gives no falloff. The scale of 100 then carries 3.0e38 past the
    // float range, so infinity comes back and must still count as a destroying hit.
    const float left = Destructible_RadiusDamage(&ent_, origin, 3.0e38f, 3.0e38f, 100.0f, MOD_EXPLOSIVE, nullptr);
    EXPECT_EQ(Health(0), -1);
    EXPECT_EQ(Health(1), -1);
    EXPECT_EQ(Health(2), -1);
    EXPECT_EQ(left, INFINITY);  // the caller clamps it as it counts it
}

TEST_F(DestructibleDamageTest, TreadHealthFractionReadsTheNamedPiece)
{
    pieces_[1].pieceLabel = Scr_InternLowercaseString("left_tread", 0, 0);
    Destructible_DamagePiece(&ent_, 1, 25, nullptr, nullptr, MOD_EXPLOSIVE, false, nullptr);
    // 25 off 100 leaves 0.75. The next call shows that the case of the name does not matter.
    EXPECT_FLOAT_EQ(VEH_PieceHealthFraction(ent_.destructible, "left_tread", 0.9f), 0.75f);
    EXPECT_FLOAT_EQ(VEH_PieceHealthFraction(ent_.destructible, "LEFT_TREAD", 0.9f), 0.75f);
    // No such piece, a name never interned, or no instance: the default.
    Scr_InternLowercaseString("right_tread", 0, 0);
    EXPECT_FLOAT_EQ(VEH_PieceHealthFraction(ent_.destructible, "right_tread", 0.9f), 0.9f);
    // Pieces 0 and 2 have label 0 and full health, so taking an unknown name for label 0 would
    // give 1.0 here instead of the default.
    EXPECT_FLOAT_EQ(VEH_PieceHealthFraction(ent_.destructible, "no_such_piece_name_zz", 0.9f), 0.9f);
    EXPECT_FLOAT_EQ(VEH_PieceHealthFraction(nullptr, "left_tread", 0.4f), 0.4f);
}

}  // namespace
