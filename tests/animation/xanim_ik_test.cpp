// Inverse kinematics on a 22-bone player model built in code: binding, the
// ik_ variables, the state store with eviction and the stale-slot message,
// feature weights, foot planting on flat ground, on a 30-unit step (also
// with a thigh and shin of different lengths) and over a pit, the aim-pitch
// adjustment, the skeleton with IK switched off, and the hand-test and
// hand-grip adjustments with the grip tags of an attached weapon.
#include "tests/animation/anim_test_fixture.h"

#include "collision/collision.h"
#include "tests/support/box_world.h"
#include "universal/com_frame.h"
#include "universal/math_matrix.h"

#include <cmath>
#include <deque>

namespace
{
constexpr int kEntity = 3;
constexpr float kAnkle = 4.7739468f;
constexpr float kPelvisZ = 35.0f;
constexpr float kOriginX = 100.0f;
constexpr float kOriginY = 200.0f;

IKEntityInfo g_entities[1024];
BoxWorld g_world;
bool g_haveControllers = false;
float g_controllers[6][3];

bool FakeGetEntity(int number, IKEntityInfo *out)
{
    *out = g_entities[number];
    return out->inUse;
}

void FakeTrace(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
               int pass, int mask)
{
    g_world.Trace(result, start, mins, maxs, end, pass, mask);
}

bool FakeControllers(int, float out[6][3])
{
    if (g_haveControllers)
        std::memcpy(out, g_controllers, sizeof(g_controllers));
    return g_haveControllers;
}

const IKGameImports kImports = {FakeGetEntity, FakeTrace, FakeControllers};

// One bone of the test rig in the model's space: position and axis rows.
struct RigBone
{
    const char *name;
    int parent;
    float pos[3];
    float rows[3][3];
};

constexpr float I3[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Leg bones: x forward, z to the right, so the knee bends forward.
constexpr float LEFT_LEG[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
// The right side mirrors its x and y axes.
constexpr float RIGHT_LEG[3][3] = {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}};

struct Rig
{
    std::vector<RigBone> bones;
};

// A standing player; the knees bend forward, joining a thigh and a shin of
// the given lengths.
Rig PlayerRig(float thigh = 16.0f, float shin = 16.0f)
{
    const float hipZ = 33.0f;
    const float drop = hipZ - kAnkle;
    // The knee's height above the ankle and its distance forward.
    const float kneeAbove = (drop * drop + shin * shin - thigh * thigh) / (2.0f * drop);
    const float kneeX = std::sqrt(shin * shin - kneeAbove * kneeAbove);
    Rig rig;
    auto add = [&](const char *name, int parent, float x, float y, float z, const float(*rows)[3]) {
        RigBone b{name, parent, {x, y, z}, {}};
        std::memcpy(b.rows, rows, sizeof(b.rows));
        rig.bones.push_back(b);
    };
    add("tag_origin", -1, 0, 0, 0, I3);
    add("j_mainroot", 0, 0, 0, kPelvisZ, I3);
    add("j_spinelower", 1, 0, 0, 40, I3);
    add("j_spineupper", 2, 0, 0, 46, I3);
    add("j_spine4", 3, 0, 0, 52, I3);
    add("j_neck", 4, 0, 0, 60, I3);
    add("j_head", 5, 0, 0, 64, I3);
    add("j_clavicle_le", 4, 0, 3, 56, I3);
    add("j_shoulder_le", 7, 0, 8, 56, I3);
    add("j_elbow_le", 8, 10, 8, 54, I3);
    add("j_wrist_le", 9, 20, 6, 56, I3);
    add("j_clavicle_ri", 4, 0, -3, 56, I3);
    add("j_shoulder_ri", 11, 0, -8, 56, I3);
    add("j_elbow_ri", 12, 10, -8, 54, I3);
    add("j_wrist_ri", 13, 20, -6, 56, I3);
    add("j_hip_le", 1, 0, 4, hipZ, LEFT_LEG);
    add("j_knee_le", 15, kneeX, 4, kAnkle + kneeAbove, LEFT_LEG);
    add("j_ankle_le", 16, 0, 4, kAnkle, I3);
    add("j_hip_ri", 1, 0, -4, hipZ, RIGHT_LEG);
    add("j_knee_ri", 18, kneeX, -4, kAnkle + kneeAbove, RIGHT_LEG);
    add("j_ankle_ri", 19, 0, -4, kAnkle, I3);
    add("tag_weapon_right", 14, 24, -6, 56, I3);
    return rig;
}

struct BuiltModel
{
    XModel model = {};
    std::vector<uint16_t> names;
    std::vector<uint8_t> parents;
    std::vector<std::array<int16_t, 4>> quats;
    std::vector<std::array<float, 4>> trans;
};

struct V3
{
    float x, y, z;
};

V3 Pos(const BoneMatrix &m) { return {m.trans[0], m.trans[1], m.trans[2]}; }

// Row 0 (the x axis) of a final bone matrix.
V3 AxisX(const BoneMatrix &m)
{
    float rows[3][3];
    Math_QuatToMatrix33(m.quat, rows);
    return {rows[0][0], rows[0][1], rows[0][2]};
}

#define EXPECT_V3_NEAR(a, bx, by, bz, tol)                                                                             \
    do                                                                                                                 \
    {                                                                                                                  \
        const V3 v_ = (a);                                                                                             \
        EXPECT_NEAR(v_.x, (bx), (tol));                                                                                \
        EXPECT_NEAR(v_.y, (by), (tol));                                                                                \
        EXPECT_NEAR(v_.z, (bz), (tol));                                                                                \
    } while (0)

class IKTest : public AnimTest
{
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        IK_ResetStates();
        IK_Init();
        for (const char *name : {"ik_enable", "ik_optimization", "ik_enable_player_terrain", "ik_enable_ai_terrain"})
            Dvar_AssignBoolByName(name, true);
        for (const char *name : {"ik_pelvis_test", "ik_foot_test", "ik_hand_test"})
            Dvar_AssignBoolByName(name, false);
        IK_SetGameImports(&kImports);
        std::memset(g_entities, 0, sizeof(g_entities));
        g_haveControllers = false;
        g_world.Clear();
        g_world.SetFloor(0.0f);
        IKEntityInfo &e = g_entities[kEntity];
        e.inUse = true;
        e.eType = 1;
        e.groundEntityNum = 1022;
        e.otherEntityNum = -1;
        e.origin[0] = kOriginX;
        e.origin[1] = kOriginY;
        e.hasClient = true;
        e.connectionState = 2;
        com_frameCount = 100;
    }

    void TearDown() override
    {
        for (DObj &d : dobjs_)
            DObj_Release(&d);
        dobjs_.clear();
        IK_SetGameImports(nullptr);
        IK_ResetStates();
        AnimTest::TearDown();
    }

    XModel *BuildModel(const Rig &rig)
    {
        models_.emplace_back();
        BuiltModel &m = models_.back();
        const int count = static_cast<int>(rig.bones.size());
        for (int i = 0; i < count; i++)
        {
            const RigBone &b = rig.bones[static_cast<size_t>(i)];
            m.names.push_back(Str(b.name));
            if (b.parent < 0)
                continue;
            const RigBone &p = rig.bones[static_cast<size_t>(b.parent)];
            m.parents.push_back(static_cast<uint8_t>(i - b.parent));
            // Local rotation: child rows times the parent's transposed rows;
            // local translation: the offset in the parent's axes.
            float local[3][3];
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    local[r][c] =
                        b.rows[r][0] * p.rows[c][0] + b.rows[r][1] * p.rows[c][1] + b.rows[r][2] * p.rows[c][2];
            float q[4];
            Math_QuatFromAxis(local, q);
            Math_NormalizeQuat(q);
            std::array<int16_t, 4> qi;
            for (int c = 0; c < 4; c++)
                qi[static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(q[c] * 32767.0f));
            m.quats.push_back(qi);
            const float d[3] = {b.pos[0] - p.pos[0], b.pos[1] - p.pos[1], b.pos[2] - p.pos[2]};
            std::array<float, 4> t = {};
            for (int r = 0; r < 3; r++)
                t[static_cast<size_t>(r)] = d[0] * p.rows[r][0] + d[1] * p.rows[r][1] + d[2] * p.rows[r][2];
            m.trans.push_back(t);
        }
        m.model.name = "ik_test_body";
        m.model.numBones = static_cast<uint8_t>(count);
        m.model.numRootBones = 1;
        m.model.boneNames = m.names.data();
        m.model.parentList = m.parents.data();
        m.model.boneQuats = reinterpret_cast<int16_t(*)[4]>(m.quats.data());
        m.model.boneTrans = reinterpret_cast<float(*)[4]>(m.trans.data());
        m.model.radius = 40.0f;
        m.model.numLods = 1;
        return &m.model;
    }

    DObj *BuildDObj(const std::vector<XModel *> &models, int entity = kEntity, const char *attachBone = nullptr)
    {
        std::vector<DObjModelEntry> entries;
        for (size_t i = 0; i < models.size(); i++)
            entries.push_back({models[i], i > 0 && attachBone ? Str(attachBone) : static_cast<uint16_t>(0), 0});
        dobjs_.emplace_back();
        DObj *dobj = &dobjs_.back();
        *dobj = {};
        DObj_BuildFromModelsWithFlags(entries.data(), static_cast<int>(entries.size()), nullptr, dobj, entity + 1, true,
                                      false, -1);
        return dobj;
    }

    DObj *PlayerDObj() { return BuildDObj({BuildModel(PlayerRig())}); }

    // One skeleton frame at a level time: the bone set closed over what IK
    // needs, the entity's time stamped, all bones posed.
    BoneMatrix *Pose(DObj *dobj, int time)
    {
        com_frameCount++;
        DObj_ClearSkeletonSets(dobj);
        DObj_SetSkeletonBuffer(dobj, buffer_, com_frameCount);
        uint32_t set[4] = {0, 0, 0, 0};
        for (int b = 0; b < dobj->numBones; b++)
            Bones_Set(set, b);
        DObj_AddDependentBones(dobj, set);
        IK_SetEntityTime(dobj->entityRef - 1, time);
        DObj_CalcBoneMatrices(dobj, set);
        return buffer_;
    }

    std::vector<BoneMatrix> PoseWithoutIK(DObj *dobj)
    {
        Dvar_AssignBoolByName("ik_enable", false);
        BoneMatrix *bones = Pose(dobj, 5000);
        Dvar_AssignBoolByName("ik_enable", true);
        return std::vector<BoneMatrix>(bones, bones + dobj->numBones);
    }

    static IKState *StateOf(const DObj *dobj) { return dobj->ikStateSlot ? &ikStates[dobj->ikStateSlot - 1] : nullptr; }

    static int Bone(const char *name)
    {
        for (int i = 0; i < IK_BONE_COUNT; i++)
            if (std::strcmp(ik_boneNameTexts[i], name) == 0)
                return i;
        return -1;
    }

    void AddBox(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        const float mins[3] = {x0, y0, z0};
        const float maxs[3] = {x1, y1, z1};
        g_world.AddBox(mins, maxs);
    }

    std::deque<BuiltModel> models_;
    std::deque<DObj> dobjs_;
    BoneMatrix buffer_[DOBJ_MAX_BONES];
};

bool AllFinite(const BoneMatrix *bones, int count)
{
    for (int b = 0; b < count; b++)
        for (float v : {bones[b].quat[0], bones[b].quat[1], bones[b].quat[2], bones[b].quat[3], bones[b].trans[0],
                        bones[b].trans[1], bones[b].trans[2]})
            if (!std::isfinite(v))
                return false;
    return true;
}
}  // namespace

TEST_F(IKTest, VariablesAreDeclaredWithTheirDefaultsAndSurviveAReset)
{
    const struct
    {
        const char *name;
        int value;
    } table[] = {{"ik_enable", 1},
                 {"ik_optimization", 1},
                 {"ik_debug", 0},
                 {"ik_pelvis_test", 0},
                 {"ik_foot_test", 0},
                 {"ik_hand_test", 0},
                 {"ik_left_hand_lerp_test", 0},
                 {"ik_right_hand_lerp_test", 0},
                 {"ik_enable_player_hand", 0},
                 {"ik_enable_player_terrain", 1},
                 {"ik_enable_ai_hand", 0},
                 {"ik_enable_ai_terrain", 1}};
    for (const auto &row : table)
    {
        const DvarRecord *dvar = Dvar_Lookup(row.name);
        ASSERT_NE(dvar, nullptr) << row.name;
        EXPECT_EQ(dvar->flags & 0x4080, 0x4080) << row.name;
        EXPECT_EQ(row.name == std::string("ik_debug") ? dvar->resetValue.integer : int(dvar->resetValue.enabled),
                  row.value)
            << row.name;
    }
    // A reset clears the tables; the next operation runs the start-up again
    // and the variables keep their values.
    // (They are cheat-protected: a declaration keeps a changed value only
    // with cheats on.)
    ASSERT_NE(Dvar_Lookup("sv_cheats"), nullptr);
    const bool cheats = Dvar_Lookup("sv_cheats")->current.enabled;
    Dvar_AssignBoolByName("sv_cheats", true);
    Dvar_AssignBoolByName("ik_foot_test", true);
    IK_ResetStates();
    EXPECT_FALSE(IK_TablesInitialised());
    DObj *dobj = PlayerDObj();
    EXPECT_TRUE(IK_DObjUsesIK(dobj));
    EXPECT_TRUE(IK_TablesInitialised());
    EXPECT_TRUE(Dvar_Lookup("ik_foot_test")->current.enabled);
    Dvar_AssignBoolByName("sv_cheats", cheats);
}

TEST_F(IKTest, BindingNeedsAllTwentyTwoBonesInTheRootModel)
{
    DObj *full = PlayerDObj();
    IKState *state = IK_ClaimState(kEntity, full);
    ASSERT_TRUE(state->bonesBound);
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        EXPECT_EQ(state->boneIndex[i], i);  // the rig lists the IK bones in order
        EXPECT_EQ(state->dobjToIK[i], i + 1);
    }

    // "tag_weapon_right" on an attached weapon model, not on the body.
    Rig body = PlayerRig();
    body.bones.pop_back();
    Rig weapon;
    weapon.bones.push_back({"tag_weapon_right", -1, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    DObj *split = BuildDObj({BuildModel(body), BuildModel(weapon)}, 4, "j_wrist_ri");
    g_entities[4] = g_entities[kEntity];
    EXPECT_FALSE(IK_ClaimState(4, split)->bonesBound);
    const std::vector<BoneMatrix> plain = PoseWithoutIK(split);
    const BoneMatrix *bones = Pose(split, 10000);
    EXPECT_EQ(std::memcmp(plain.data(), bones, plain.size() * sizeof(BoneMatrix)), 0);
}

TEST_F(IKTest, StatesAreEvictedByTheirLastUsedFrameAndStaleSlotsAreRepaired)
{
    DObj *proto = PlayerDObj();
    static DObj copies[IK_STATE_COUNT + 1];
    for (int i = 0; i <= IK_STATE_COUNT; i++)
    {
        copies[i] = *proto;
        copies[i].ikStateSlot = 0;
    }
    for (int i = 0; i < IK_STATE_COUNT; i++)
    {
        IKState *state = IK_ClaimState(i, &copies[i]);
        EXPECT_EQ(state, &ikStates[i]);
        state->lastUsedFrame = 50 + (i % 7);
        state->limbs[0].measured = 1;
        state->limbs[0].upperLen = 11.0f;
        state->footGround[0] = 3.0f;
    }
    // Frames 50 at indices 0, 7, 14...: the lowest index of the lowest stamp.
    ikStates[0].lastUsedFrame = 51;
    EXPECT_EQ(IKImport_GetDObjIKStateIndex(7, &copies[7]), &ikStates[7]);
    EXPECT_EQ(copies[7].ikStateSlot, 8);
    IKState *taken = IK_ClaimState(600, &copies[IK_STATE_COUNT]);
    EXPECT_EQ(taken, &ikStates[7]);
    EXPECT_EQ(taken->lastUsedFrame, 51);
    EXPECT_EQ(taken->entityNumber, 600);
    EXPECT_EQ(taken->limbsMeasured, 0);
    // The previous owner's measured limb and settled heights stay.
    EXPECT_EQ(taken->limbs[0].measured, 1);
    EXPECT_EQ(taken->limbs[0].upperLen, 11.0f);
    EXPECT_EQ(taken->footGround[0], 3.0f);

    // The evicted instance finds its slot stale, says so, and finds nothing.
    PrintCapture capture;
    EXPECT_EQ(IKImport_GetDObjIKStateIndex(7, &copies[7]), nullptr);
    EXPECT_EQ(capture.Text(), "IKImport_GetDObjIKStateIndex() failed (entityNum = 7)\n");
    EXPECT_EQ(copies[7].ikStateSlot, 0);

    // Entity number 1023 and above matches by owner and instance only.
    EXPECT_EQ(IKImport_GetDObjIKStateIndex(1023, &copies[9]), &ikStates[9]);
    // An instance rebuilt for the same entity and owner takes the state over.
    DObj rebuilt = *proto;
    rebuilt.ikStateSlot = 0;
    EXPECT_EQ(IKImport_GetDObjIKStateIndex(12, &rebuilt), &ikStates[12]);
    EXPECT_EQ(ikStates[12].dobj, &rebuilt);
    EXPECT_EQ(ikStates[12].footGround[0], 3.0f);
    EXPECT_TRUE(ikStates[12].bonesBound);
}

TEST_F(IKTest, AnEntityTimeReachesEveryStateInUseOfThatEntityOnly)
{
    DObj *proto = PlayerDObj();
    static DObj copies[IK_STATE_COUNT + 2];
    for (DObj &copy : copies)
    {
        copy = *proto;
        copy.ikStateSlot = 0;
    }
    auto times = [] {
        std::vector<int> out;
        for (const IKState &state : ikStates)
            out.push_back(state.time);
        return out;
    };
    // Two instances of entity 5 (slots 0 and 2) and one of entity 6.
    IK_ClaimState(5, &copies[0]);
    IK_ClaimState(6, &copies[1]);
    IK_ClaimState(5, &copies[2]);
    IK_SetEntityTime(5, 700);
    std::vector<int> expected(IK_STATE_COUNT, 0);
    expected[0] = expected[2] = 700;
    EXPECT_EQ(times(), expected);
    IK_SetEntityTime(6, 710);
    expected[1] = 710;
    EXPECT_EQ(times(), expected);
    IK_SetEntityTime(7, 720);  // no state of its own
    EXPECT_EQ(times(), expected);

    // Every record taken: the next claim evicts the least recently used
    // (slot 2 here), whose entity number changes.
    for (int i = 3; i < IK_STATE_COUNT; i++)
        IK_ClaimState(100 + i, &copies[i])->lastUsedFrame = 10;
    ikStates[0].lastUsedFrame = ikStates[1].lastUsedFrame = 10;
    EXPECT_EQ(IK_ClaimState(600, &copies[IK_STATE_COUNT]), &ikStates[2]);
    IK_SetEntityTime(5, 800);
    expected[0] = 800;
    EXPECT_EQ(times(), expected);
    IK_SetEntityTime(600, 810);
    expected[2] = 810;
    EXPECT_EQ(times(), expected);
    IK_SetEntityTime(100 + IK_STATE_COUNT - 1, 820);  // the last record
    expected[IK_STATE_COUNT - 1] = 820;
    EXPECT_EQ(times(), expected);

    // Switched off, nothing moves.
    Dvar_AssignBoolByName("ik_enable", false);
    IK_SetEntityTime(5, 900);
    EXPECT_EQ(times(), expected);
    Dvar_AssignBoolByName("ik_enable", true);

    // After a reset no record is in use until one is claimed again.
    IK_ResetStates();
    IK_Init();
    IK_SetEntityTime(5, 1000);
    IK_SetEntityTime(600, 1000);
    EXPECT_EQ(times(), std::vector<int>(IK_STATE_COUNT, 0));
    copies[IK_STATE_COUNT + 1].ikStateSlot = 0;
    EXPECT_EQ(IK_ClaimState(600, &copies[IK_STATE_COUNT + 1]), &ikStates[0]);
    IK_SetEntityTime(600, 1010);
    std::vector<int> fresh(IK_STATE_COUNT, 0);
    fresh[0] = 1010;
    EXPECT_EQ(times(), fresh);
}

TEST_F(IKTest, FeatureWeightsBlendOverTheirTimes)
{
    DObj *dobj = PlayerDObj();
    IKState *state = IK_ClaimState(kEntity, dobj);
    IKEntityInfo &e = g_entities[kEntity];
    auto at = [&](int time, int feature, float blend) {
        state->time = time;
        return IK_UpdateFeatureWeight(state, feature, blend);
    };
    // Feature 6 has only the base gate.  A first update after more than a
    // second starts from 0 and moves by its whole step.
    EXPECT_FLOAT_EQ(at(10000, 6, 0.3f), 1.0f);
    e.lerpEFlags = 0x8000;  // closes the base gate
    EXPECT_NEAR(at(10100, 6, 0.3f), 2.0f / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(at(10100, 6, 0.3f), state->features[6].weight);  // same time: unchanged
    EXPECT_FLOAT_EQ(at(10400, 6, 0.3f), 0.0f);
    e.lerpEFlags = 0;
    EXPECT_NEAR(at(10500, 6, 0.3f), 1.0f / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(at(10700, 6, 0.3f), 1.0f);
    EXPECT_EQ(state->features[6].active, 1);
    // Blend time 0 jumps: the vehicle feature.
    e.lerpEFlags = 0x4000;
    EXPECT_FLOAT_EQ(at(10750, 7, 0.0f), 1.0f);
    e.lerpEFlags = 0x14000;
    EXPECT_FLOAT_EQ(at(10800, 7, 0.0f), 0.0f);
    // Trajectory types 10 to 12 fade everything out over 0.1 s.
    e.lerpEFlags = 0;
    e.trType = 11;
    EXPECT_NEAR(at(10750, 6, 0.3f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(at(10800, 6, 0.3f), 0.0f);
    // A clock that went back moves nothing.
    e.trType = 0;
    EXPECT_FLOAT_EQ(at(10500, 6, 0.3f), 0.0f);
    // Terrain follows the variable of players.
    e.trType = 0;
    Dvar_AssignBoolByName("ik_enable_player_terrain", false);
    EXPECT_FLOAT_EQ(at(12000, 1, 0.3f), 0.0f);
}

TEST_F(IKTest, SwitchedOffTheSkeletonIsTheOneWithoutIK)
{
    DObj *dobj = PlayerDObj();
    // The same model on an entity that is no player never gets IK.
    DObj *other = BuildDObj({&models_.back().model}, 9);
    g_entities[9] = g_entities[kEntity];
    g_entities[9].eType = 0;
    std::vector<BoneMatrix> reference(Pose(other, 10000), buffer_ + other->numBones);
    for (bool optimized : {true, false})
    {
        Dvar_AssignBoolByName("ik_optimization", optimized);
        Dvar_AssignBoolByName("ik_enable", false);
        EXPECT_FALSE(IK_DObjUsesIK(dobj));
        const BoneMatrix *bones = Pose(dobj, 10000);
        EXPECT_EQ(std::memcmp(reference.data(), bones, reference.size() * sizeof(BoneMatrix)), 0);
        EXPECT_EQ(dobj->ikStateSlot, 0);
        for (const IKState &state : ikStates)
            EXPECT_FALSE(state.inUse);
    }
}

TEST_F(IKTest, FeetStayOnFlatGround)
{
    DObj *dobj = PlayerDObj();
    const std::vector<BoneMatrix> plain = PoseWithoutIK(dobj);
    for (bool optimized : {true, false})
    {
        SCOPED_TRACE(optimized ? "early pass" : "late pass");
        IK_ResetStates();
        dobj->ikStateSlot = 0;
        Dvar_AssignBoolByName("ik_optimization", optimized);
        for (int time = 10000; time <= 10200; time += 50)
        {
            const BoneMatrix *bones = Pose(dobj, time);
            IKState *state = StateOf(dobj);
            ASSERT_NE(state, nullptr);
            ASSERT_TRUE(state->limbsMeasured);
            EXPECT_NEAR(state->features[1].weight, 1.0f, 1e-6f);
            EXPECT_NEAR(state->footGround[0], 0.0f, 0.05f);
            EXPECT_NEAR(state->footGround[1], 0.0f, 0.05f);
            EXPECT_EQ(state->pelvisOffset, 0.0f);
            ASSERT_TRUE(AllFinite(bones, dobj->numBones));
            for (const char *name : {"j_mainroot", "j_ankle_le", "j_ankle_ri", "j_knee_le", "j_knee_ri", "j_wrist_le",
                                     "j_wrist_ri", "j_head"})
            {
                SCOPED_TRACE(name);
                const int b = Bone(name);
                EXPECT_V3_NEAR(Pos(bones[b]), plain[b].trans[0], plain[b].trans[1], plain[b].trans[2], 0.06f);
            }
        }
    }
}

TEST_F(IKTest, AThirtyUnitStepUnderOneFoot)
{
    // The step covers the left foot's trace point (5 units left of the
    // ankle, at y + 9), not the right one's.  Legs of 16 + 16, and of 18 + 14,
    // whose two limb biases differ (a swap of them bends the knee wrongly).
    AddBox(kOriginX - 40, kOriginY + 1, -10, kOriginX + 40, kOriginY + 60, 30);
    const struct
    {
        float thigh, shin;
    } legs[] = {{16.0f, 16.0f}, {18.0f, 14.0f}};
    for (const auto &leg : legs)
    {
        DObj *dobj = BuildDObj({BuildModel(PlayerRig(leg.thigh, leg.shin))});
        const std::vector<BoneMatrix> plain = PoseWithoutIK(dobj);
        for (bool optimized : {true, false})
        {
            SCOPED_TRACE(::testing::Message() << "thigh " << leg.thigh << (optimized ? " early pass" : " late pass"));
            Dvar_AssignBoolByName("ik_optimization", optimized);
            IK_ResetStates();
            dobj->ikStateSlot = 0;
            const BoneMatrix *bones = Pose(dobj, 10000);
            IKState *state = StateOf(dobj);
            ASSERT_NE(state, nullptr);
            ASSERT_TRUE(state->limbsMeasured);
            EXPECT_NEAR(state->limbs[2].upperLen, leg.thigh, 1e-3f);
            EXPECT_NEAR(state->limbs[2].lowerLen, leg.shin, 1e-3f);
            // First step: nothing to smooth from; the higher ground is limited
            // to 17 above the origin, and the heights differ by less than 18.
            EXPECT_FLOAT_EQ(state->footGround[0], 17.0f);
            EXPECT_NEAR(state->footGround[1], 0.0f, 0.05f);
            EXPECT_EQ(state->pelvisOffset, 0.0f);
            const int left = Bone("j_ankle_le"), right = Bone("j_ankle_ri"), pelvis = Bone("j_mainroot");
            EXPECT_V3_NEAR(Pos(bones[left]), plain[left].trans[0], plain[left].trans[1], kAnkle + 17.0f, 0.06f);
            EXPECT_V3_NEAR(Pos(bones[right]), plain[right].trans[0], plain[right].trans[1], kAnkle, 0.06f);
            EXPECT_V3_NEAR(Pos(bones[pelvis]), 0.0f, 0.0f, kPelvisZ, 0.01f);
            ASSERT_TRUE(AllFinite(bones, dobj->numBones));
            // Each knee still joins thigh and shin of their measured lengths,
            // bent forward in its animated plane.
            for (const char *side : {"le", "ri"})
            {
                SCOPED_TRACE(side);
                const std::string s = side;
                const V3 hip = Pos(bones[Bone(("j_hip_" + s).c_str())]);
                const V3 knee = Pos(bones[Bone(("j_knee_" + s).c_str())]);
                const V3 ankle = Pos(bones[Bone(("j_ankle_" + s).c_str())]);
                EXPECT_NEAR(std::hypot(knee.x - hip.x, knee.y - hip.y, knee.z - hip.z), leg.thigh, 0.02f);
                EXPECT_NEAR(std::hypot(ankle.x - knee.x, ankle.y - knee.y, ankle.z - knee.z), leg.shin, 0.02f);
                EXPECT_GT(knee.x, 0.0f);
            }
        }
    }
}

TEST_F(IKTest, WalkingOntoAStepRisesSmoothly)
{
    // The step begins 9 units ahead; the player walks 2 units a frame.
    AddBox(kOriginX + 9, kOriginY + 1, -10, kOriginX + 200, kOriginY + 60, 30);
    DObj *dobj = PlayerDObj();
    Pose(dobj, 10000);
    IKState *state = StateOf(dobj);
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->footGround[0], 0.0f, 0.05f);
    float previous = state->footGround[0];
    bool rose = false;
    for (int frame = 1; frame <= 40; frame++)
    {
        g_entities[kEntity].origin[0] = kOriginX + 2.0f * frame;
        Pose(dobj, 10000 + 50 * frame);
        const float rise = state->footGround[0] - previous;
        // 55 units a second at rate 0.8 (standing velocity), 50 ms a frame.
        EXPECT_LE(rise, 55.0f * 0.8f * 0.05f + 1e-3f) << "frame " << frame;
        EXPECT_GE(rise, -1e-3f) << "frame " << frame;
        if (!rose && rise > 0.0f)
        {
            EXPECT_NEAR(rise, 2.2f, 1e-3f) << "the first rise is the speed limit";
            rose = true;
        }
        previous = state->footGround[0];
        EXPECT_NEAR(state->footGround[1], 0.0f, 0.05f);
    }
    EXPECT_TRUE(rose);
    EXPECT_FLOAT_EQ(state->footGround[0], 17.0f);
    EXPECT_NEAR(buffer_[Bone("j_ankle_le")].trans[2], kAnkle + 17.0f, 0.06f);
}

TEST_F(IKTest, OverAPitTheFeetStayWithinEighteenAndThePelvisDrops)
{
    // Ground at 0 under the right foot only; the floor at -30 elsewhere.
    g_world.SetFloor(-30.0f);
    AddBox(kOriginX - 40, kOriginY - 60, -40, kOriginX + 40, kOriginY - 1, 0);
    g_entities[kEntity].velocity[0] = 100.0f;  // moving: no standing-still limits
    DObj *dobj = PlayerDObj();
    const std::vector<BoneMatrix> plain = PoseWithoutIK(dobj);
    const BoneMatrix *bones = Pose(dobj, 10000);
    IKState *state = StateOf(dobj);
    ASSERT_NE(state, nullptr);
    EXPECT_NEAR(state->footGround[1], 0.0f, 0.05f);
    // The lower foot is raised by (30 - 18): the difference becomes 18.
    EXPECT_NEAR(state->footGround[1] - state->footGround[0], 18.0f, 1e-4f);
    const float reach = 16.0f + 16.0f + kAnkle - 1.5f + state->footGround[0];
    EXPECT_NEAR(state->pelvisOffset, reach - kPelvisZ, 0.01f);
    EXPECT_NEAR(state->pelvisOffset, -17.7f, 0.1f);
    const int pelvis = Bone("j_mainroot");
    EXPECT_NEAR(bones[pelvis].trans[2], kPelvisZ + state->pelvisOffset, 0.01f);
    EXPECT_NEAR(bones[Bone("j_ankle_le")].trans[2], kAnkle - 18.0f, 0.06f);
    // The hands follow the pelvis.
    const int wrist = Bone("j_wrist_ri");
    EXPECT_NEAR(bones[wrist].trans[2], plain[wrist].trans[2] + state->pelvisOffset, 0.06f);
    ASSERT_TRUE(AllFinite(bones, dobj->numBones));
}

TEST_F(IKTest, AimPitchMovesAndTurnsThePelvis)
{
    const struct
    {
        float pitch;
        bool crouched;
        V3 offset;  // at |pitch| 90
    } table[] = {
        {0.0f, false, {0, 0, 0}},          {45.0f, false, {-5.5f, 0, -1.7f}}, {90.0f, false, {-5.5f, 0, -1.7f}},
        {-45.0f, false, {5.1f, 0, -3.5f}}, {-90.0f, false, {5.1f, 0, -3.5f}}, {90.0f, true, {-3.1f, 0, 2.5f}},
        {-60.0f, true, {2.1f, 0, 4.5f}},
    };
    for (const auto &row : table)
    {
        SCOPED_TRACE(::testing::Message() << "pitch " << row.pitch << (row.crouched ? " crouched" : ""));
        IK_ResetStates();
        g_entities[kEntity].viewangles[0] = row.pitch;
        g_entities[kEntity].lerpEFlags = row.crouched ? 0x4 : 0;
        DObj *dobj = PlayerDObj();
        const BoneMatrix *bones = Pose(dobj, 10000);
        IKState *state = StateOf(dobj);
        ASSERT_NE(state, nullptr);
        EXPECT_FLOAT_EQ(state->features[5].weight, 1.0f);
        EXPECT_FLOAT_EQ(state->features[10].weight, row.crouched ? 1.0f : 0.0f);
        const float a = std::pow(std::fabs(row.pitch) / 90.0f, 1.5f);
        const int pelvis = Bone("j_mainroot");
        EXPECT_V3_NEAR(Pos(bones[pelvis]), a * row.offset.x, 0.0f, kPelvisZ + a * row.offset.z + state->pelvisOffset,
                       0.01f);
        const float turn = row.pitch * 0.3f * 3.14159265f / 180.0f;
        EXPECT_V3_NEAR(AxisX(bones[pelvis]), std::cos(turn), 0.0f, -std::sin(turn), 1e-3f);
        // The feet stay planted whatever the body does.
        EXPECT_NEAR(bones[Bone("j_ankle_le")].trans[2], kAnkle, 0.06f);
        ASSERT_TRUE(AllFinite(bones, dobj->numBones));
    }
}

TEST_F(IKTest, ALimbOfNoLengthIsLeftAlone)
{
    // The left elbow sits on the shoulder.
    Rig rig = PlayerRig();
    std::memcpy(rig.bones[9].pos, rig.bones[8].pos, sizeof(rig.bones[9].pos));
    DObj *dobj = BuildDObj({BuildModel(rig)});
    const std::vector<BoneMatrix> plain = PoseWithoutIK(dobj);
    for (bool optimized : {true, false})
    {
        Dvar_AssignBoolByName("ik_optimization", optimized);
        const BoneMatrix *bones = Pose(dobj, 10000);
        IKState *state = StateOf(dobj);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->limbs[0].measured, 0);
        EXPECT_EQ(state->limbsMeasured, 0);
        ASSERT_TRUE(AllFinite(bones, dobj->numBones));
        for (int b = 0; b < dobj->numBones; b++)
        {
            SCOPED_TRACE(b);
            EXPECT_V3_NEAR(Pos(bones[b]), plain[b].trans[0], plain[b].trans[1], plain[b].trans[2], 1e-3f);
        }
    }
}

TEST_F(IKTest, EachFootSmoothsWithItsOwnFallbackAndTimeStep)
{
    // No ground at all under the left foot: its traces miss and it falls
    // back to the origin's height.  The right foot walks onto a 10-unit step.
    g_world.ClearFloor();
    AddBox(0, kOriginY - 100, -40, kOriginX + 9, kOriginY - 1, 0);
    AddBox(kOriginX + 9, kOriginY - 100, -40, kOriginX + 300, kOriginY - 1, 10);
    DObj *dobj = PlayerDObj();
    Pose(dobj, 10000);
    IKState *state = StateOf(dobj);
    ASSERT_NE(state, nullptr);
    float previous = state->footGround[1];
    bool rose = false;
    for (int frame = 1; frame <= 30 && !rose; frame++)
    {
        g_entities[kEntity].origin[0] = kOriginX + 2.0f * frame;
        Pose(dobj, 10000 + 50 * frame);
        EXPECT_FLOAT_EQ(state->footGround[0], 0.0f);
        const float rise = state->footGround[1] - previous;
        previous = state->footGround[1];
        if (rise > 1e-3f)
        {
            // The left foot's fallback (rate + 10) would let it jump to 10.
            EXPECT_NEAR(rise, 55.0f * 0.8f * 0.05f, 1e-3f);
            rose = true;
        }
    }
    EXPECT_TRUE(rose);
}

TEST_F(IKTest, ControllerAnglesTwistTheSpine)
{
    g_haveControllers = true;
    std::memset(g_controllers, 0, sizeof(g_controllers));
    g_controllers[0][1] = 30.0f;  // lower back yaw
    DObj *dobj = PlayerDObj();
    const BoneMatrix *bones = Pose(dobj, 10000);
    IKState *state = StateOf(dobj);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(state->features[12].weight, 1.0f);
    // Standing: 0.6 of the angle, turned in the model's space.
    const float yaw = 18.0f * 3.14159265f / 180.0f;
    EXPECT_V3_NEAR(AxisX(bones[Bone("j_spinelower")]), std::cos(yaw), std::sin(yaw), 0.0f, 1e-3f);
    EXPECT_V3_NEAR(AxisX(bones[Bone("j_mainroot")]), 1.0f, 0.0f, 0.0f, 1e-3f);
}

TEST_F(IKTest, AVehicleRiderSitsWithTheFeetBelowThePelvis)
{
    const struct
    {
        float lean;
        float pelvisDrop;
        V3 hand;
    } table[] = {{0.0f, 0.0f, {0, 0, 0}}, {1.0f, 18.0f, {-8.5f, -3.0f, -26.0f}}};
    for (const auto &row : table)
    {
        SCOPED_TRACE(::testing::Message() << "lean " << row.lean);
        IK_ResetStates();
        g_entities[kEntity].lerpEFlags = 0x4000;
        g_entities[kEntity].leanf = row.lean;
        DObj *dobj = PlayerDObj();
        const std::vector<BoneMatrix> plain = PoseWithoutIK(dobj);
        const BoneMatrix *bones = Pose(dobj, 10000);
        IKState *state = StateOf(dobj);
        ASSERT_NE(state, nullptr);
        EXPECT_FLOAT_EQ(state->features[7].weight, 1.0f);
        EXPECT_FLOAT_EQ(state->features[1].weight, 0.0f);  // no foot planting in a vehicle
        const float pelvisZ = kPelvisZ - row.pelvisDrop;
        EXPECT_V3_NEAR(Pos(bones[Bone("j_mainroot")]), 0.0f, -1.0f, pelvisZ, 0.01f);
        EXPECT_NEAR(bones[Bone("j_ankle_le")].trans[2], pelvisZ - 28.0f, 0.06f);
        EXPECT_NEAR(bones[Bone("j_ankle_ri")].trans[2], pelvisZ - 28.0f, 0.06f);
        const int wrist = Bone("j_wrist_ri");
        EXPECT_V3_NEAR(Pos(bones[wrist]), plain[wrist].trans[0] + row.hand.x, plain[wrist].trans[1] + row.hand.y,
                       plain[wrist].trans[2] + row.hand.z, 0.06f);
        ASSERT_TRUE(AllFinite(bones, dobj->numBones));
    }
}

namespace
{
// The hand adjustments on a state set up as a pass has it: every bone
// requested, the limbs measured, a work pose of the rig's positions without
// turns, and the hand targets at the wrists.  The weapon hangs on
// "tag_weapon_right" and carries the two grip tags.
class IKHandTest : public IKTest
{
protected:
    static Rig WeaponRig(bool gripTags)
    {
        Rig rig;
        rig.bones.push_back({"tag_weapon", -1, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
        if (gripTags)
        {
            // The left grip turned a quarter about z.
            rig.bones.push_back({"left_hand_ik", 0, {6, 0, 2}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});
            rig.bones.push_back({"right_hand_ik", 0, {-3, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
        }
        else
        {
            rig.bones.push_back({"tag_flash", 0, {20, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
        }
        return rig;
    }

    DObj *Armed(bool gripTags = true)
    {
        return BuildDObj({BuildModel(PlayerRig()), BuildModel(WeaponRig(gripTags))}, kEntity, "tag_weapon_right");
    }

    IKState *PassState(DObj *dobj)
    {
        IKState *state = IK_ClaimState(kEntity, dobj);
        EXPECT_TRUE(state->bonesBound);
        IK_BindPoseBuffers(state, input_, work_, deltas_, workWorld_, inputWorld_);
        const Rig rig = PlayerRig();
        for (int i = 0; i < IK_BONE_COUNT; i++)
        {
            IK_MatIdentity(work_[i]);
            const int parent = ik_boneParents[i];
            for (int c = 0; c < 3; c++)
                work_[i].m[3][c] = rig.bones[static_cast<size_t>(i)].pos[c] -
                                   (parent < 0 ? 0.0f : rig.bones[static_cast<size_t>(parent)].pos[c]);
        }
        std::memcpy(input_, work_, sizeof(input_));
        std::memset(state->requestedBones, 0xff, sizeof(state->requestedBones));
        state->limbsMeasured = 1;
        state->modifiedIKBones = 0;
        state->time = 10000;
        state->wristTargets[0] = IK_WorkWorld(state, 10);
        state->wristTargets[1] = IK_WorkWorld(state, 14);
        return state;
    }

    static V3 At(const IKMatrix &m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
    static V3 Row(const IKMatrix &m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
    static void Unrequest(IKState *state, int ikBone)
    {
        const int b = state->boneIndex[ikBone];
        state->requestedBones[b >> 5] &= ~(0x80000000u >> (b & 31));
    }

    IKMatrix input_[IK_BONE_COUNT], work_[IK_BONE_COUNT], deltas_[IK_BONE_COUNT], workWorld_[IK_BONE_COUNT],
        inputWorld_[IK_BONE_COUNT];
};
}  // namespace

TEST_F(IKHandTest, ABoneIsCalculatedWhileItsInstanceBoneIsRequested)
{
    IKState *state = PassState(Armed());
    EXPECT_TRUE(IK_IsBoneCalculated(state, 10));
    Unrequest(state, 10);
    EXPECT_FALSE(IK_IsBoneCalculated(state, 10));
    EXPECT_TRUE(IK_IsBoneCalculated(state, 14));
}

TEST_F(IKHandTest, GripTagsComeFromTheAttachedModelOnly)
{
    IKMatrix tag;
    IKState *state = PassState(Armed());
    ASSERT_TRUE(IKImport_GetGripTag(state, 0, &tag));
    EXPECT_V3_NEAR(At(tag), 6.0f, 0.0f, 2.0f, 1e-4f);
    EXPECT_V3_NEAR(Row(tag, 0), 0.0f, 1.0f, 0.0f, 1e-4f);
    EXPECT_V3_NEAR(Row(tag, 1), -1.0f, 0.0f, 0.0f, 1e-4f);
    ASSERT_TRUE(IKImport_GetGripTag(state, 1, &tag));
    EXPECT_V3_NEAR(At(tag), -3.0f, 0.0f, 1.0f, 1e-4f);
    EXPECT_V3_NEAR(Row(tag, 0), 1.0f, 0.0f, 0.0f, 1e-4f);

    // No attached model, an attached model without the tags, or the tag on
    // the body itself: no grip tag.
    IK_ResetStates();
    EXPECT_FALSE(IKImport_GetGripTag(PassState(PlayerDObj()), 0, &tag));
    IK_ResetStates();
    EXPECT_FALSE(IKImport_GetGripTag(PassState(Armed(false)), 1, &tag));
    Rig body = PlayerRig();
    body.bones.push_back({"left_hand_ik", 10, {21, 6, 56}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    IK_ResetStates();
    DObj *onBody = BuildDObj({BuildModel(body), BuildModel(WeaponRig(false))}, kEntity, "tag_weapon_right");
    EXPECT_FALSE(IKImport_GetGripTag(PassState(onBody), 0, &tag));
}

TEST_F(IKHandTest, TheHandTestMovesEachRequestedWristTarget)
{
    const struct
    {
        int time;
        float w2;
        bool rightRequested;
    } table[] = {{0, 1.0f, true}, {785, 0.5f, true}, {2356, 1.0f, false}};
    for (const auto &row : table)
    {
        SCOPED_TRACE(row.time);
        IK_ResetStates();
        IKState *state = PassState(PlayerDObj());
        state->time = row.time;
        state->features[2].weight = row.w2;
        if (!row.rightRequested)
            Unrequest(state, 14);
        const V3 left = At(state->wristTargets[0]), right = At(state->wristTargets[1]);
        IK_ApplyHandTest(state);
        const float s = std::sin(static_cast<float>(row.time) / 500.0f);
        const float dx = (1.0f + s) * 2.0f * row.w2, dz = (1.0f + s) * 3.0f * row.w2;
        EXPECT_EQ(state->handTestTime, row.time);
        EXPECT_V3_NEAR(At(state->wristTargets[0]), left.x + dx, left.y, left.z + dz, 1e-4f);
        if (row.rightRequested)
            EXPECT_V3_NEAR(At(state->wristTargets[1]), right.x + dx, right.y, right.z + dz, 1e-4f);
        else
            EXPECT_V3_NEAR(At(state->wristTargets[1]), right.x, right.y, right.z, 0.0f);
    }
}

TEST_F(IKHandTest, TheLeftHandTakesTheWeaponsGrip)
{
    // The grip in the world: the tag (6, 0, 2) turned a quarter, on bone 21
    // at (24, -6, 56); the left wrist starts at (20, 6, 56).
    const struct
    {
        float w3;
        V3 at;
    } table[] = {{1.0f, {30.0f, -6.0f, 58.0f}}, {0.5f, {25.0f, 0.0f, 57.0f}}};
    for (const auto &row : table)
    {
        SCOPED_TRACE(row.w3);
        IK_ResetStates();
        IKState *state = PassState(Armed());
        state->features[3].weight = row.w3;
        IK_ApplyLeftHandGrip(state);
        EXPECT_EQ(state->leftGripTime, 10000);
        EXPECT_V3_NEAR(At(state->handGripTags[0]), 6.0f, 0.0f, 2.0f, 1e-4f);
        EXPECT_V3_NEAR(At(state->wristTargets[0]), row.at.x, row.at.y, row.at.z, 1e-4f);
        if (row.w3 == 1.0f)
            EXPECT_V3_NEAR(Row(state->wristTargets[0], 0), 0.0f, 1.0f, 0.0f, 1e-4f);
    }
    // Limbs not measured: nothing at all.
    IK_ResetStates();
    IKState *state = PassState(Armed());
    state->limbsMeasured = 0;
    state->features[3].weight = 1.0f;
    IK_ApplyLeftHandGrip(state);
    EXPECT_EQ(state->leftGripTime, 0);
    EXPECT_V3_NEAR(At(state->wristTargets[0]), 20.0f, 6.0f, 56.0f, 0.0f);
}

TEST_F(IKHandTest, TheRightHandGripRisesAndFallsByFourASecond)
{
    Dvar_AssignBoolByName("ik_enable_player_hand", true);
    IKState *state = PassState(Armed());
    state->rightGripTime = 9900;
    IK_ApplyRightHandGrip(state);
    EXPECT_EQ(state->rightGripTime, 10000);
    EXPECT_NEAR(state->gripAccumulators[1], 0.4f, 1e-5f);
    // The right wrist (20, -6, 56) goes 0.4 of the way to the grip at
    // (21, -6, 57); the weapon 0.4 of the way to holding its grip tag in the
    // hand (from (4, 0, 0) to (3, 0, -1) off the wrist).
    EXPECT_V3_NEAR(At(state->wristTargets[1]), 20.4f, -6.0f, 56.4f, 1e-4f);
    EXPECT_V3_NEAR(At(state->workPose[21]), 3.6f, 0.0f, -0.4f, 1e-4f);
    EXPECT_TRUE(state->modifiedIKBones & (1u << 21));

    // Not allowed any more: it falls back to 0 in 0.1 s and nothing moves.
    Dvar_AssignBoolByName("ik_enable_player_hand", false);
    const V3 wrist = At(state->wristTargets[1]);
    state->modifiedIKBones = 0;
    state->time = 10100;
    IK_ApplyRightHandGrip(state);
    EXPECT_EQ(state->gripAccumulators[1], 0.0f);
    EXPECT_V3_NEAR(At(state->wristTargets[1]), wrist.x, wrist.y, wrist.z, 0.0f);
    EXPECT_EQ(state->modifiedIKBones, 0u);
}

TEST_F(IKHandTest, TheRightHandGripIsAllowedByTheVariables)
{
    const struct
    {
        bool lerpTest, playerHand, aiHand, weapon;
        int entity, time;
        bool allowed;
    } table[] = {
        {true, false, false, false, 3, 10000, true},   // 10000 mod 3000 = 1000
        {true, false, false, false, 3, 11000, false},  // 2000
        {true, false, false, false, 1023, 1499, true}, {false, true, false, true, 3, 10000, true},
        {false, true, false, false, 3, 10000, false},  // no "right_hand_ik" bone
        {false, false, true, true, 3, 10000, false},   // a player takes the player variable
        {false, false, true, true, 100, 10000, true},  {false, true, false, true, 100, 10000, false},
    };
    for (const auto &row : table)
    {
        SCOPED_TRACE(::testing::Message() << "entity " << row.entity << " time " << row.time);
        Dvar_AssignBoolByName("ik_right_hand_lerp_test", row.lerpTest);
        Dvar_AssignBoolByName("ik_enable_player_hand", row.playerHand);
        Dvar_AssignBoolByName("ik_enable_ai_hand", row.aiHand);
        IK_ResetStates();
        IKState *state = PassState(Armed(row.weapon));
        state->entityNumber = row.entity;
        state->time = row.time;
        EXPECT_EQ(IKImport_RightHandGripEnabled(state), row.allowed);
    }
    Dvar_AssignBoolByName("ik_right_hand_lerp_test", false);
    Dvar_AssignBoolByName("ik_enable_ai_hand", false);
    Dvar_AssignBoolByName("ik_enable_player_hand", false);
}
