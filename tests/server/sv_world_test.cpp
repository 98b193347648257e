// The server's world on a loaded box room: entities link into the collision
// sector tree (seen by area queries as they move and leave), and traces and
// sight tests meet the linked entities after the world.
#include "tests/server/sv_test_support.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "physobjects/physobjects.h"
#include "tools/writers/bsp_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
struct WorldEntity
{
    GameEntityHead head;
    int32_t game[16];
};
WorldEntity g_entities[64];

// Surfaces are reached less the trace's distance epsilon of 0.125 units.
constexpr float kEpsilon = 0.125f;

class WorldTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        map_ = std::make_unique<ServerTestMap>(WorldMap());
        std::memset(g_entities, 0, sizeof(g_entities));
        for (int i = 0; i < 64; i++)
        {
            g_entities[i].head.s.number = i;
            std::memset(&svMap.svEntities[i], 0, sizeof(SvEntity));
        }
        SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_entities), 64, sizeof(WorldEntity), nullptr, 0);
    }

    void TearDown() override
    {
        for (int i = 0; i < 64; i++)
            SV_RemoveEntityFromWorld(Gentity(i));
        SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
        map_.reset();
        ServerTest::TearDown();
    }

    // The box room, unless the test names another map.
    virtual const TestBspMap *WorldMap() { return nullptr; }

    static gentity *Gentity(int number) { return reinterpret_cast<gentity *>(&g_entities[number]); }

    // A solid 16-unit cube centred on the point, linked.
    static void LinkCube(int number, float x, float y, float z, int contents = 1)
    {
        GameEntityHead &e = g_entities[number].head;
        e.r.contents = contents;
        for (int k = 0; k < 3; k++)
        {
            e.r.mins[k] = -8.0f;
            e.r.maxs[k] = 8.0f;
        }
        e.r.currentOrigin[0] = x;
        e.r.currentOrigin[1] = y;
        e.r.currentOrigin[2] = z;
        SV_AddEntityToWorld(Gentity(number));
    }

    static std::vector<int> Area(const float mins[3], const float maxs[3], int mask = -1)
    {
        int list[16];
        const int count = CM_AreaEntities(mins, maxs, list, 16, mask);
        return std::vector<int>(list, list + count);
    }

    std::unique_ptr<ServerTestMap> map_;
};

TEST_F(WorldTest, LinkingMovingAndUnlinkingAreSeenByAreaQueries)
{
    const float nearMins[3] = {90, 90, 50}, nearMaxs[3] = {110, 110, 70};
    const float farMins[3] = {-110, -110, 50}, farMaxs[3] = {-90, -90, 70};
    LinkCube(1, 100, 100, 64);
    EXPECT_NE(svMap.svEntities[1].sector, 0);
    EXPECT_EQ(Area(nearMins, nearMaxs), (std::vector<int>{1}));
    EXPECT_EQ(Area(farMins, farMaxs), (std::vector<int>{}));
    EXPECT_EQ(Area(nearMins, nearMaxs, 2), (std::vector<int>{}));  // no contents in the mask

    // A second entity on the other side of the room, then the first moves
    // over to it: the area lists follow.
    LinkCube(2, -100, -100, 64);
    EXPECT_EQ(Area(farMins, farMaxs), (std::vector<int>{2}));
    LinkCube(1, -100, -95, 64);
    EXPECT_EQ(Area(nearMins, nearMaxs), (std::vector<int>{}));
    EXPECT_EQ(Area(farMins, farMaxs), (std::vector<int>{1, 2}));
    const float room[3][2] = {{-256, 256}, {-256, 256}, {0, 256}};
    const float roomMins[3] = {room[0][0], room[1][0], room[2][0]};
    const float roomMaxs[3] = {room[0][1], room[1][1], room[2][1]};
    EXPECT_EQ(Area(roomMins, roomMaxs), (std::vector<int>{1, 2}));

    SV_RemoveEntityFromWorld(Gentity(1));
    EXPECT_EQ(svMap.svEntities[1].sector, 0);
    EXPECT_EQ(Area(roomMins, roomMaxs), (std::vector<int>{2}));
    // Losing its contents takes an entity out of the tree too.
    g_entities[2].head.r.contents = 0;
    SV_AddEntityToWorld(Gentity(2));
    EXPECT_EQ(svMap.svEntities[2].sector, 0);
    EXPECT_EQ(Area(roomMins, roomMaxs, -1), (std::vector<int>{}));
}

TEST_F(WorldTest, LineAndBoxTracesStopAtTheNearestLinkedEntity)
{
    LinkCube(1, 100, 100, 64);
    LinkCube(2, 100, -100, 64);
    LinkCube(3, 150, -100, 64, 2);  // contents outside the traces' mask
    const float zero[3] = {0, 0, 0};
    const float small[2][3] = {{-4, -4, -4}, {4, 4, 4}};
    TraceSkipInfo none;
    SV_SetupTraceSkip(&none, ENTITYNUM_NONE);
    TraceSkipInfo skipTwo;
    SV_SetupTraceSkip(&skipTwo, 2);

    struct
    {
        const char *what;
        float start[3];
        float end[3];
        bool box;
        const TraceSkipInfo *skip;
        float fraction;
        int entity;  // CM_TraceHitEntityNum
    } const cases[] = {
        // Along y across the room both ways: the nearer cube is hit, its
        // face 92 units from the start.
        {"up y", {100, -200, 64}, {100, 200, 64}, false, &none, (92 - kEpsilon) / 400, 2},
        {"down y", {100, 200, 64}, {100, -200, 64}, false, &none, (92 - kEpsilon) / 400, 1},
        {"past a skipped entity", {100, -200, 64}, {100, 200, 64}, false, &skipTwo, (292 - kEpsilon) / 400, 1},
        {"a box", {100, -200, 64}, {100, 200, 64}, true, &none, (88 - kEpsilon) / 400, 2},
        {"a box past a skipped entity", {100, -200, 64}, {100, 200, 64}, true, &skipTwo, (288 - kEpsilon) / 400, 1},
        // Along y through the cube of other contents to the wall at 256.
        {"to the wall", {150, -200, 64}, {150, 300, 64}, false, &none, (456 - kEpsilon) / 500, ENTITYNUM_WORLD},
        {"short of every entity", {0, 0, 64}, {50, 50, 64}, false, &none, 1.0f, ENTITYNUM_NONE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        TraceResult result;
        SV_Trace(&result, c.start, c.box ? small[0] : zero, c.box ? small[1] : zero, c.end, c.skip, 1, 0, 0, 0, 0, 0);
        EXPECT_NEAR(result.fraction, c.fraction, 1e-5f);
        EXPECT_EQ(CM_TraceHitEntityNum(&result), c.entity);
        if (c.entity != ENTITYNUM_NONE)
        {
            EXPECT_EQ(result.hitType, 1);
        }
    }

    // The entity's face normal comes back.
    TraceResult result;
    const float start[3] = {0, 100, 64}, end[3] = {200, 100, 64};
    SV_Trace(&result, start, zero, zero, end, &none, 1, 0, 0, 0, 0, 0);
    EXPECT_NEAR(result.fraction, (92 - kEpsilon) / 200, 1e-5f);
    EXPECT_EQ(result.hitId, 1);
    EXPECT_EQ(result.normal[0], -1.0f);
}

// The box trace against one entity leaves out an entity whose grown bounds
// both ends of the path lie beyond before the slab test runs; every path
// gives what the slab test and the trace of the entity's box give: paths
// through the cube along each axis both ways, past its corners and edges,
// beyond one face, starting inside, and with coordinates that are not numbers.
TEST_F(WorldTest, BoxTracesAgainstAnEntityGiveWhatTheSlabTestAndTheBoxTraceGive)
{
    LinkCube(4, 40, -30, 64);
    const GameEntityHead &cube = g_entities[4].head;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float half = 5.0f;
    const auto reference = [&](const BoxClip &clip) {
        TraceResult result;
        std::memset(&result, 0, sizeof(result));
        result.fraction = 1.0f;
        float mins[3], maxs[3];
        for (int k = 0; k < 3; k++)
        {
            mins[k] = cube.r.absmin[k] - clip.extentsPlusOne[k];
            maxs[k] = cube.r.absmax[k] + clip.extentsPlusOne[k];
        }
        if (CM_RayMissesBounds(&clip.ray, mins, maxs, result.fraction))
            return result;
        const float boxMins[3] = {-half, -half, -half}, boxMaxs[3] = {half, half, half}, angles[3] = {0, 0, 0};
        CM_TraceAgainstPlacedModel(&result, clip.start, clip.end, boxMins, boxMaxs, SV_ClipHandleForEntity(Gentity(4)),
                                   1, cube.r.currentOrigin, angles);
        if (result.fraction < 1.0f)
        {
            result.hitType = 1;
            result.hitId = 4;
        }
        return result;
    };
    // Offsets from the cube's centre.
    const float paths[][2][3] = {
        {{-60, 0, 0}, {60, 0, 0}},    {{60, 0, 0}, {-60, 0, 0}},    {{0, -60, 0}, {0, 60, 0}},
        {{0, 60, 0}, {0, -60, 0}},    {{0, 0, -60}, {0, 0, 60}},    {{0, 0, 60}, {0, 0, -60}},
        {{-60, -60, 0}, {60, 60, 0}}, {{-60, 20, 0}, {20, -60, 0}}, {{-60, 40, 5}, {40, -60, 5}},
        {{-30, 0, 0}, {-20, 0, 0}},   {{-60, 0, 0}, {-20, 30, 0}},  {{-40, 90, 0}, {40, 90, 0}},
        {{0, 0, 0}, {60, 10, 0}},     {{12, 12, 12}, {14, 14, 14}}, {{-15, -15, -15}, {-14, 15, 15}},
        {{nan, 0, 0}, {60, 0, 0}},    {{-60, 0, 0}, {60, nan, 0}},  {{-inf, 0, 0}, {inf, 0, 0}},
        {{-inf, 0, 0}, {-60, 0, 0}},
    };
    int hits = 0;
    for (const auto &path : paths)
    {
        BoxClip clip;
        std::memset(&clip, 0, sizeof(clip));
        for (int k = 0; k < 3; k++)
        {
            clip.halfExtents[k] = half;
            clip.extentsPlusOne[k] = half + 1.0f;
            clip.start[k] = clip.ray.start[k] = cube.r.currentOrigin[k] + path[0][k];
            clip.end[k] = clip.ray.end[k] = cube.r.currentOrigin[k] + path[1][k];
        }
        CM_ComputeRayInverseDelta(&clip.ray);
        clip.passEntityNum = ENTITYNUM_NONE;
        clip.passOwnerNum = -1;
        clip.contentmask = 1;
        SCOPED_TRACE(testing::Message() << "from " << path[0][0] << " " << path[0][1] << " " << path[0][2] << " to "
                                        << path[1][0] << " " << path[1][1] << " " << path[1][2]);
        TraceResult result;
        std::memset(&result, 0, sizeof(result));
        result.fraction = 1.0f;
        SV_ClipMoveToEntity(&clip, &svMap.svEntities[4], &result);
        const TraceResult expected = reference(clip);
        EXPECT_EQ(std::memcmp(&result, &expected, sizeof(result)), 0);
        hits += result.fraction < 1.0f;
    }
    EXPECT_GE(hits, 8);
}

TEST_F(WorldTest, SightIsBlockedByLinkedEntitiesThatAreNotPassed)
{
    LinkCube(1, 100, 100, 64);
    const float start[3] = {0, 0, 64}, end[3] = {200, 200, 64}, zero[3] = {0, 0, 0};
    const float clearEnd[3] = {-200, 200, 64};
    const float box[2][3] = {{-4, -4, -4}, {4, 4, 4}};
    int hint = 0;
    EXPECT_NE(SV_SightTracePoint(&hint, start, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0, 0), 0);
    hint = 0;
    EXPECT_EQ(SV_SightTracePoint(&hint, start, end, 1, ENTITYNUM_NONE, 1, 0, 0), 0);  // passed
    hint = 0;
    EXPECT_EQ(SV_SightTracePoint(&hint, start, clearEnd, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0, 0), 0);
    hint = 0;
    EXPECT_NE(SV_SightTrace(&hint, start, box[0], box[1], end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1), 0);
    hint = 0;
    EXPECT_EQ(SV_SightTrace(&hint, start, box[0], box[1], end, ENTITYNUM_NONE, 1, 1), 0);
    hint = 0;
    EXPECT_EQ(SV_SightTrace(&hint, start, box[0], box[1], end, ENTITYNUM_NONE, ENTITYNUM_NONE, 2), 0);  // mask
    EXPECT_EQ(SV_TracePassed(start, zero, zero, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0, 0, 0), 0);
    EXPECT_EQ(SV_TracePassed(start, box[0], box[1], clearEnd, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0, 0, 0), 1);

    // After it moves away the line is clear.
    LinkCube(1, -100, -100, 64);
    hint = 0;
    EXPECT_EQ(SV_SightTracePoint(&hint, start, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0, 0), 0);
    EXPECT_EQ(SV_TracePassed(start, zero, zero, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0, 0, 0), 1);
}
// An entity traced by its bone hit boxes (svFlags 0x02) when a trace asks
// for them: the hit box of its one bone (part class 1, 16 units wide) stops
// the line, not the entity's 40-unit box, and the hit names the part.
TEST_F(WorldTest, HitBoxTracesMeetTheBonesOfAModelInstance)
{
    static uint8_t boneClass = 1;
    static uint16_t boneName = 77;
    static XModelBoneBounds bounds = {{-8, -8, -8}, {8, 8, 8}, {0, 0, 0}, 3 * 8 * 8};
    static XModel model = {};
    model.numBones = 1;
    model.numRootBones = 1;
    model.boneClasses = &boneClass;
    model.boneNames = &boneName;
    model.boneBounds = &bounds;
    static struct
    {
        XModel *models[1];
        uint8_t parents[4];  // the parent bytes follow the model pointers
    } list = {{&model}, {DOBJ_NO_PARENT}};
    static BoneMatrix bone = {{0, 0, 0, 1}, {0, 0, 0}, 2.0f};
    constexpr int kSlot = 17;
    DObj *instance = DObj_RecordAtSlot(kSlot);
    std::memset(instance, 0, sizeof(*instance));
    instance->numModels = 1;
    instance->numBones = 1;
    instance->models = list.models;
    instance->boneMatrices = &bone;
    dobj_serverSlotMap[5] = kSlot;

    GameEntityHead &e = g_entities[5].head;
    e.r.contents = 1;
    e.r.svFlags = 0x02;
    for (int k = 0; k < 3; k++)
    {
        e.r.mins[k] = -20.0f;
        e.r.maxs[k] = 20.0f;
    }
    e.r.currentOrigin[0] = 100.0f;
    e.r.currentOrigin[2] = 64.0f;
    SV_AddEntityToWorld(Gentity(5));

    TraceSkipInfo none;
    SV_SetupTraceSkip(&none, ENTITYNUM_NONE);
    const float zero[3] = {0, 0, 0};
    struct
    {
        const char *what;
        float z;
        int hitBoxes;
        float fraction;
        int partIndex;
    } const cases[] = {
        {"the hit box", 64, 1, (100 - 8) / 200.0f, 1},
        {"above the hit box, inside the entity box", 80, 1, 1.0f, 254},
        {"the entity box without hit boxes", 64, 0, (100 - 20 - kEpsilon) / 200.0f, 0},  // parts cleared
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        const float start[3] = {0, 0, c.z}, end[3] = {200, 0, c.z};
        TraceResult result;
        SV_Trace(&result, start, zero, zero, end, &none, 1, 1, c.hitBoxes, 0, 0, 0);
        EXPECT_NEAR(result.fraction, c.fraction, 1e-5f);
        EXPECT_EQ(result.partIndex, c.partIndex);
        EXPECT_EQ(result.partName, c.partIndex == 1 ? 77 : 0);
        EXPECT_EQ(SV_TracePassed(start, zero, zero, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 1, c.hitBoxes, 0),
                  c.fraction == 1.0f ? 1 : 0);
    }
    // Traces against the one entity always take its hit boxes.
    const float start[3] = {0, 0, 64}, end[3] = {200, 0, 64};
    TraceResult result;
    SV_TraceAgainstEntity(&result, start, end, 5, 1, 1);
    EXPECT_NEAR(result.fraction, (100 - 8) / 200.0f, 1e-5f);
    EXPECT_EQ(result.partIndex, 1);
    // The hit boxes are found through the box kept for the model test, not
    // through the entity's own bounds: shrunk to 2 units, they leave out a
    // line 5 units above the origin, which still meets the hit box.
    for (int k = 0; k < 3; k++)
    {
        e.r.mins[k] = -2.0f;
        e.r.maxs[k] = 2.0f;
    }
    SV_AddEntityToWorld(Gentity(5));
    const float above[3] = {0, 0, 69}, aboveEnd[3] = {200, 0, 69};
    SV_TraceAgainstEntity(&result, above, aboveEnd, 5, 1, 1);
    EXPECT_NEAR(result.fraction, (100 - 8) / 200.0f, 1e-5f);
    EXPECT_EQ(result.partIndex, 1);
    SV_TraceAgainstEntity(&result, above, aboveEnd, 5, 1, 0);  // by the bounds alone: missed
    EXPECT_EQ(result.fraction, 1.0f);

    dobj_serverSlotMap[5] = 0;
    std::memset(instance, 0, sizeof(*instance));
}

// A line against one entity is first left out when both its ends lie beyond
// the same face of the entity's bounds: the result must be the one of the
// plain path, the slab test of the bounds and then the trace of the clip
// model.  The ends are drawn from the faces' values and their neighbours
// (one float step either side), so that many lines graze, touch or run
// along a face.
TEST_F(WorldTest, ALineAgainstAnEntityGivesWhatTheSlabTestAndTheModelTraceGive)
{
    const float centre[3] = {40.0f, -24.0f, 64.0f};
    LinkCube(4, centre[0], centre[1], centre[2]);
    const GameEntityHead &e = g_entities[4].head;
    std::vector<float> values[3];
    for (int k = 0; k < 3; k++)
    {
        for (const float face : {e.r.absmin[k], e.r.absmax[k]})
        {
            values[k].push_back(face);
            values[k].push_back(std::nextafter(face, -1e9f));
            values[k].push_back(std::nextafter(face, 1e9f));
            values[k].push_back(face - 1.0f);
            values[k].push_back(face + 1.0f);
        }
        values[k].push_back(centre[k]);
    }
    std::mt19937 random(31);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    int hits = 0, misses = 0;
    for (int n = 0; n < 4000; n++)
    {
        float start[3];
        float end[3];
        for (int k = 0; k < 3; k++)
        {
            start[k] = values[k][random() % values[k].size()];
            end[k] = values[k][random() % values[k].size()];
        }
        TraceResult fast;
        SV_TraceAgainstEntity(&fast, start, end, 4, 1, 0);

        TraceResult plain;
        std::memset(&plain, 0, sizeof(plain));
        plain.fraction = 1.0f;
        TraceRay ray;
        std::memcpy(ray.start, start, sizeof(ray.start));
        std::memcpy(ray.end, end, sizeof(ray.end));
        CM_ComputeRayInverseDelta(&ray);
        if (!CM_RayMissesBounds(&ray, e.r.absmin, e.r.absmax, 1.0f))
            CM_TraceAgainstPlacedModel(&plain, start, end, zero, zero, SV_ClipHandleForEntity(Gentity(4)), 1,
                                       e.r.currentOrigin, e.r.currentAngles);
        SCOPED_TRACE(testing::Message() << n << ": " << start[0] << " " << start[1] << " " << start[2] << " to "
                                        << end[0] << " " << end[1] << " " << end[2]);
        EXPECT_EQ(std::memcmp(&fast.fraction, &plain.fraction, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(fast.normal, plain.normal, sizeof(fast.normal)), 0);
        EXPECT_EQ(fast.startSolid, plain.startSolid);
        EXPECT_EQ(fast.allSolid, plain.allSolid);
        EXPECT_EQ(fast.hitId, plain.fraction < 1.0f ? 4 : 0);
        (plain.fraction < 1.0f || plain.startSolid ? hits : misses)++;
    }
    // The table holds both kinds.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

// A floor of 8,192 units square: the sector tree splits it down to 512-unit
// nodes, so the walks cross many planes and entities sit at every depth.
class BigWorldTest : public WorldTest
{
protected:
    const TestBspMap *WorldMap() override
    {
        floor_.materials = {{"stone", 0, TEST_CONTENTS_SOLID}};
        floor_.brushes.push_back({{-4096, -4096, -16}, {4096, 4096, 0}, 0, {}, 0});
        floor_.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
        return &floor_;
    }

    TestBspMap floor_;
};

TEST_F(BigWorldTest, TheWalksFindWhatABruteForceScanOfTheEntitiesFinds)
{
    std::mt19937 random(24);
    std::uniform_real_distribution<float> across(-4000.0f, 4000.0f), height(32.0f, 200.0f);
    for (int i = 1; i < 64; i++)
        LinkCube(i, across(random), across(random), height(random));
    // A few entities that straddle the big split planes stay in high nodes.
    LinkCube(60, 0, 0, 100);
    LinkCube(61, 2048, -1000, 100);
    LinkCube(62, -1000, 2048, 100);

    const float zero[3] = {0, 0, 0};
    const float half[3] = {6, 6, 6};
    const float box[2][3] = {{-6, -6, -6}, {6, 6, 6}};
    TraceSkipInfo none;
    SV_SetupTraceSkip(&none, ENTITYNUM_NONE);
    int hits = 0;
    for (int n = 0; n < 300; n++)
    {
        SCOPED_TRACE(n);
        // Every fourth line runs between two entities, so that most hit.
        float start[3] = {across(random), across(random), height(random)};
        float end[3] = {across(random), across(random), height(random)};
        if (n % 4 == 0)
        {
            std::memcpy(start, g_entities[1 + n % 63].head.r.currentOrigin, sizeof(start));
            start[0] += 40.0f;
            std::memcpy(end, g_entities[1 + (n * 7) % 63].head.r.currentOrigin, sizeof(end));
        }

        // The nearest entity by testing each one on its own.
        float nearestLine = 1.0f, nearestBox = 1.0f;
        int lineEntity = ENTITYNUM_NONE;
        for (int i = 1; i < 64; i++)
        {
            TraceResult one;
            SV_TraceAgainstEntity(&one, start, end, i, 1, 0);
            if (one.fraction < nearestLine)
            {
                nearestLine = one.fraction;
                lineEntity = i;
            }
            BoxClip clip;
            std::memset(&clip, 0, sizeof(clip));
            for (int k = 0; k < 3; k++)
            {
                clip.halfExtents[k] = half[k];
                clip.extentsPlusOne[k] = half[k] + 1.0f;
                clip.start[k] = clip.ray.start[k] = start[k];
                clip.end[k] = clip.ray.end[k] = end[k];
            }
            CM_ComputeRayInverseDelta(&clip.ray);
            clip.passEntityNum = ENTITYNUM_NONE;
            clip.passOwnerNum = -1;
            clip.contentmask = 1;
            TraceResult boxed;
            std::memset(&boxed, 0, sizeof(boxed));
            boxed.fraction = 1.0f;
            SV_ClipMoveToEntity(&clip, &svMap.svEntities[i], &boxed);
            if (boxed.fraction < nearestBox)
                nearestBox = boxed.fraction;
        }
        hits += nearestLine < 1.0f;

        TraceResult line;
        SV_Trace(&line, start, zero, zero, end, &none, 1, 0, 0, 0, 0, 0);
        EXPECT_EQ(line.fraction, nearestLine);
        EXPECT_EQ(CM_TraceHitEntityNum(&line), lineEntity);
        TraceResult boxed;
        SV_Trace(&boxed, start, box[0], box[1], end, &none, 1, 0, 0, 0, 0, 0);
        EXPECT_EQ(boxed.fraction, nearestBox);

        int hint = 0;
        EXPECT_EQ(SV_SightTracePoint(&hint, start, end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, 0, 0) != 0,
                  nearestLine < 1.0f);
        hint = 0;
        EXPECT_EQ(SV_SightTrace(&hint, start, box[0], box[1], end, ENTITYNUM_NONE, ENTITYNUM_NONE, 1) != 0,
                  nearestBox < 1.0f);
    }
    EXPECT_GT(hits, 50);  // the table is not one of misses only
}

// The node walks of the traces (one call per sector node) test the same
// entities in the same order as the per-entity path through the sector
// accessors: every node's result is compared with that path, byte for byte,
// over random traces, masks, pass entities and owners.
TEST_F(BigWorldTest, TheNodeWalksGiveWhatTheEntityByEntityPathGives)
{
    std::mt19937 random(83);
    std::uniform_real_distribution<float> across(-4000.0f, 4000.0f), height(32.0f, 200.0f), unit(0.0f, 1.0f);
    const int contentsTable[] = {1, 2, 3, 0x10};
    for (int i = 1; i < 64; i++)
    {
        // Clusters of entities, many straddling the split planes near the centre.
        const float spread = i % 3 == 0 ? 600.0f : 4000.0f;
        LinkCube(i, across(random) * spread / 4000.0f, across(random) * spread / 4000.0f, height(random),
                 contentsTable[i % 4]);
        g_entities[i].head.r.ownerNum.number = i % 5 == 0 ? static_cast<uint16_t>(1 + i / 5) : 0;
    }
    // Some entities change their contents after they were linked: the box
    // walk must test both the contents they were linked with and the ones
    // they have now.
    for (int i = 1; i < 64; i += 6)
        g_entities[i].head.r.contents = contentsTable[(i + 1) % 4];

    const auto referenceBox = [](const BoxClip *clip, uint16_t first, TraceResult *result) {
        for (uint16_t next = first; next;)
        {
            SvEntity *svEntity = SV_SvEntityForNum(next - 1);
            const SvSectorLink link = SV_SvEntitySectorLink(svEntity);
            next = *link.nextEntityInSector;
            if (*link.contents & clip->contentmask)
                SV_ClipMoveToEntity(clip, svEntity, result);
        }
    };
    const auto referenceLine = [](const LineClip *clip, uint16_t first, TraceResult *result) {
        for (uint16_t next = first; next;)
        {
            SvEntity *svEntity = SV_SvEntityForNum(next - 1);
            next = *SV_SvEntitySectorLink(svEntity).nextEntityInSector;
            SV_PointTraceToEntity(clip, svEntity, result);
        }
    };
    const auto freshResult = [](float fraction) {
        TraceResult result;
        std::memset(&result, 0, sizeof(result));
        result.fraction = fraction;
        return result;
    };

    int nodes = 0, hits = 0;
    for (int n = 0; n < 200; n++)
    {
        SCOPED_TRACE(n);
        // Two traces in three run from beside one entity to another, so that most hit.
        float start[3] = {across(random) / 4, across(random) / 4, height(random)};
        float end[3] = {across(random), across(random), height(random)};
        if (n % 3)
        {
            std::memcpy(start, g_entities[1 + (n * 7) % 63].head.r.currentOrigin, sizeof(start));
            start[1] += 30.0f;
            std::memcpy(end, g_entities[1 + n % 63].head.r.currentOrigin, sizeof(end));
        }
        const int mask = contentsTable[n % 4] | (n % 7 == 0 ? 1 : 0);
        const int pass = n % 2 ? 1 + (n * 7) % 63 : ENTITYNUM_NONE;
        const float fraction = n % 5 < 3 ? 1.0f : unit(random);

        BoxClip box;
        std::memset(&box, 0, sizeof(box));
        for (int k = 0; k < 3; k++)
        {
            box.halfExtents[k] = 4.0f + static_cast<float>(n % 4);
            box.extentsPlusOne[k] = box.halfExtents[k] + 1.0f;
            box.start[k] = box.ray.start[k] = start[k];
            box.end[k] = box.ray.end[k] = end[k];
        }
        CM_ComputeRayInverseDelta(&box.ray);
        box.passEntityNum = pass;
        box.passOwnerNum = pass == ENTITYNUM_NONE ? -1 : 1 + n % 3;
        box.contentmask = mask;

        TraceSkipInfo skip;
        SV_SetupTraceSkip(&skip, pass);
        LineClip line;
        std::memset(&line, 0, sizeof(line));
        for (int k = 0; k < 3; k++)
        {
            line.ray.start[k] = start[k];
            line.ray.end[k] = end[k];
        }
        CM_ComputeRayInverseDelta(&line.ray);
        line.skip = n % 6 == 5 ? nullptr : &skip;
        line.contentmask = mask;

        for (int node = 1; node < SECTOR_NODE_COUNT; node++)
        {
            const uint16_t first = cm_sectorTree.nodes[node].firstEntity;
            if (!first)
                continue;
            nodes++;
            TraceResult expected = freshResult(fraction), got = freshResult(fraction);
            referenceBox(&box, first, &expected);
            SV_ClipMoveToNodeEntities(&box, first, &got);
            EXPECT_EQ(std::memcmp(&expected, &got, sizeof(got)), 0) << "box, node " << node;
            hits += expected.fraction < fraction;

            expected = freshResult(fraction);
            got = freshResult(fraction);
            referenceLine(&line, first, &expected);
            SV_PointTraceToNodeEntities(&line, first, &got);
            EXPECT_EQ(std::memcmp(&expected, &got, sizeof(got)), 0) << "line, node " << node;
            hits += expected.fraction < fraction;
        }
    }
    EXPECT_GT(nodes, 1000);  // the lists are spread over many nodes
    EXPECT_GT(hits, 50);     // and the traces meet their entities
}

// The trace counter's value now (taking a stamp moves it on by one).
int TraceStamp()
{
    TraceScratch stamp;
    CM_NewTraceStamp(&stamp);
    return stamp.visitCount;
}

// A trace made with a fast path off and then on: both must give the same
// bytes (into a result full of other bytes) and take as many trace stamps.
// Returns the fast path's result; the flag is left on.
template <typename Trace>
TraceResult TraceBothForms(bool *fastPath, Trace trace)
{
    TraceResult results[2];
    int stamps[2];
    for (int fast = 0; fast < 2; fast++)
    {
        *fastPath = fast != 0;
        std::memset(&results[fast], 0xA5, sizeof(TraceResult));
        const int before = TraceStamp();
        trace(&results[fast]);
        stamps[fast] = TraceStamp() - before;
    }
    EXPECT_EQ(std::memcmp(&results[0], &results[1], sizeof(TraceResult)), 0);
    EXPECT_EQ(stamps[0], stamps[1]);
    return results[1];
}

// A room of solid walls (contents 1) holding a door of glass (contents
// 0x10, a dynamic brush entity in the middle of the room) and, linked by
// the test, a cube of contents 0x100.
class EmptyMaskTest : public WorldTest
{
protected:
    void SetUp() override
    {
        Phys_Init();
        DynEnt_RegisterDvars();
        WorldTest::SetUp();
        DynEnt_InitEntities();
    }

    void TearDown() override
    {
        sv_traceSkipsDryWorld = true;
        WorldTest::TearDown();
    }

    const TestBspMap *WorldMap() override
    {
        room_ = TestBsp_BoxRoom();
        room_.materials.push_back({"glass", 0, 0x10});
        room_.brushes.push_back({{-8, -64, 0}, {8, 64, 128}, 1, {}, 1});
        room_.submodelCount = 1;
        room_.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                         "{\n\"classname\" \"dyn_brushmodel\"\n\"model\" \"*1\"\n\"health\" \"100\"\n}\n";
        return &room_;
    }

    TestBspMap room_;
};

// A trace whose mask the world does not hold skips the world trace for the
// result of one that met nothing: for every mask, with the world, the
// linked cube and the dynamic door each holding a content in turn and
// nothing holding the last, every path gives with the short way what the
// full traces give, byte for byte (into a result full of other bytes), and
// takes as many trace stamps.
TEST_F(EmptyMaskTest, MasksTheWorldDoesNotHoldGiveWhatTheFullTraceGives)
{
    LinkCube(1, 100, 0, 64, 0x100);
    TraceSkipInfo none;
    SV_SetupTraceSkip(&none, ENTITYNUM_NONE);
    const float zero[3] = {0, 0, 0};
    const float box[2][3] = {{-4, -4, -4}, {4, 4, 4}};
    // Along x through the door (x 0) and the cube (x 100) to the wall at 256.
    const float start[3] = {-200, 0, 64}, end[3] = {300, 0, 64}, inDoor[3] = {0, 0, 64};

    struct
    {
        const char *what;
        int mask;
        bool meets;  // the full line trace stops short of its end
    } const masks[] = {
        {"world", 1, true},
        {"linked cube", 0x100, true},
        {"dynamic door", 0x10, true},
        {"nothing", 0x4000, false},
        {"nothing, two contents", 0x4000 | 0x8, false},
    };
    struct
    {
        const char *what;
        const float *start;
        const float *end;
        bool isBox;
        int staticModels;
    } const paths[] = {
        {"line", start, end, false, 0},        {"line with static models", start, end, false, 1},
        {"box", start, end, true, 0},          {"point test", inDoor, inDoor, false, 0},
        {"box test", inDoor, inDoor, true, 0},
    };
    for (int pass = 0; pass < 2; pass++)
    {
        // The second pass with the cube unlinked: its contents are then held
        // by nothing.
        if (pass == 1)
            SV_RemoveEntityFromWorld(Gentity(1));
        for (const auto &m : masks)
        {
            for (const auto &p : paths)
            {
                SCOPED_TRACE(std::string(m.what) + ", " + p.what + (pass ? ", cube unlinked" : ""));
                const TraceResult result = TraceBothForms(&sv_traceSkipsDryWorld, [&](TraceResult *out) {
                    SV_Trace(out, p.start, p.isBox ? box[0] : zero, p.isBox ? box[1] : zero, p.end, &none, m.mask, 0, 0,
                             p.staticModels, 0, 0);
                });
                if (p.start != p.end && !p.isBox)
                {
                    const bool held = m.meets && !(pass == 1 && m.mask == 0x100);
                    EXPECT_EQ(result.fraction < 1.0f, held);
                }
            }
        }
    }
    // The door is met as a dynamic entity, the cube as an entity.
    sv_traceSkipsDryWorld = true;
    TraceResult door;
    SV_Trace(&door, start, zero, zero, end, &none, 0x10, 0, 0, 0, 0, 0);
    EXPECT_EQ(door.hitType, 3);  // a brush dynamic entity
    LinkCube(1, 100, 0, 64, 0x100);
    TraceResult cube;
    SV_Trace(&cube, start, zero, zero, end, &none, 0x100, 0, 0, 0, 0, 0);
    EXPECT_EQ(cube.hitType, 1);  // an entity
    EXPECT_EQ(cube.hitId, 1);

    // The world's own line trace: a mask its leaves do not hold reaches the
    // end without writing the hit point, and takes its stamp.
    float hit[3] = {7, 7, 7};
    float fraction = 0.0f;
    const int before = TraceStamp();
    EXPECT_EQ(CM_WorldLineTrace(start, end, 0x10, -1, hit, &fraction), 0);
    EXPECT_EQ(TraceStamp() - before, 2);
    EXPECT_EQ(fraction, 1.0f);
    EXPECT_EQ(hit[0], 7.0f);
    // The walls are met: the wall at x 256 stops the line 456 units along.
    EXPECT_EQ(CM_WorldLineTrace(start, end, 1, -1, hit, &fraction), TEST_SURFACE_FLAGS_STONE);
    EXPECT_NEAR(fraction, (456 - kEpsilon) / 500, 1e-5f);
}
}  // namespace

namespace
{
// The box room with a block of water (contents 0x20) on its floor, up to
// z 32, for a client's entity (3) tracing a box of 16 by 16 by 8 down onto
// it, as a player's ground traces do.
class RepeatedWorldTraceTest : public WorldTest
{
protected:
    static constexpr int WATER = 0x20;
    static constexpr int CLIENT = 3;

    void TearDown() override
    {
        sv_traceRepeatsWorld = true;
        WorldTest::TearDown();
    }

    const TestBspMap *WorldMap() override
    {
        room_ = TestBsp_BoxRoom();
        room_.materials.push_back({"water", 0, WATER});
        room_.brushes.push_back({{-64, -64, 0}, {64, 64, 32}, 1, {}, 0});
        return &room_;
    }

    // The trace with the kept world results and without them: both give the
    // same bytes (into a result full of other bytes) and take as many
    // stamps.  The plain trace leaves the kept results alone, so the kept
    // form sees the traces made through it only.
    static TraceResult Both(const float start[3], const float end[3], const float box[2][3], int pass, int mask)
    {
        TraceSkipInfo skip;
        SV_SetupTraceSkip(&skip, pass);
        return TraceBothForms(&sv_traceRepeatsWorld, [&](TraceResult *out) {
            SV_Trace(out, start, box[0], box[1], end, &skip, mask, 0, 0, 0, 0, 0);
        });
    }

    TestBspMap room_;
};

// A client's world trace made again gives what the full trace gives, and
// no kept result is given to a trace that differs from it in its mask, its
// box, its end or the bits of its start, nor after another map is loaded;
// the linked entities are traced every time, and other clients' traces and
// slanted traces between keep nothing from the client.
TEST_F(RepeatedWorldTraceTest, AClientsRepeatedWorldTraceGivesWhatTheFullTraceGives)
{
    const float box[2][3] = {{-8, -8, 0}, {8, 8, 8}};
    const float raised[2][3] = {{-8, -8, 4}, {8, 8, 12}};  // the same box 4 units up
    const float top[3] = {0, 0, 60}, low[3] = {0, 0, 30}, lower[3] = {0, 0, 20}, aside[3] = {40, 0, 30};
    const float negativeZero[3] = {-0.0f, 0, 60};
    const int both = WATER | TEST_CONTENTS_SOLID;
    // Down onto the water, 28 units of 30 less the epsilon.
    const float ontoWater = (28 - kEpsilon) / 30;

    struct Step
    {
        const char *what;
        const float *start;
        const float *end;
        const float (*box)[3];
        int pass;
        int mask;
        float fraction;  // what the trace gives
    } const steps[] = {
        {"down onto the water", top, low, box, CLIENT, WATER, ontoWater},
        {"the same again", top, low, box, CLIENT, WATER, ontoWater},
        {"the same with the solid mask", top, low, box, CLIENT, TEST_CONTENTS_SOLID, 1.0f},
        {"the same with the water mask", top, low, box, CLIENT, WATER, ontoWater},
        {"the box raised", top, low, raised, CLIENT, WATER, 1.0f},
        {"the box again", top, low, box, CLIENT, WATER, ontoWater},
        {"further down", top, lower, box, CLIENT, WATER, (28 - kEpsilon) / 40},
        {"a slanted trace", top, aside, box, CLIENT, WATER, (28 - kEpsilon) / 30},
        {"further down again", top, lower, box, CLIENT, WATER, (28 - kEpsilon) / 40},
        {"another client's trace", top, low, raised, CLIENT + 1, WATER, 1.0f},
        {"further down once more", top, lower, box, CLIENT, WATER, (28 - kEpsilon) / 40},
        {"from -0 across", negativeZero, low, box, CLIENT, WATER, ontoWater},
        {"from 0 across", top, low, box, CLIENT, WATER, ontoWater},
    };
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.what);
        EXPECT_NEAR(Both(step.start, step.end, step.box, step.pass, step.mask).fraction, step.fraction, 1e-6f);
    }

    // A solid cube linked across the path (its top at z 56) between two
    // equal traces: the second meets it, 4 units down.
    EXPECT_NEAR(Both(top, low, box, CLIENT, both).fraction, ontoWater, 1e-6f);
    LinkCube(5, 0, 0, 48);
    const TraceResult cube = Both(top, low, box, CLIENT, both);
    EXPECT_NEAR(cube.fraction, (4 - kEpsilon) / 30, 1e-6f);
    EXPECT_EQ(cube.hitId, 5);
    SV_RemoveEntityFromWorld(Gentity(5));

    // The room with its water only up to z 16: the same trace reaches its
    // end.
    EXPECT_NEAR(Both(top, low, box, CLIENT, WATER).fraction, ontoWater, 1e-6f);
    map_.reset();
    TestBspMap shallow = room_;
    shallow.brushes.back().maxs[2] = 16;
    map_ = std::make_unique<ServerTestMap>(&shallow);
    EXPECT_EQ(Both(top, low, box, CLIENT, WATER).fraction, 1.0f);
    EXPECT_EQ(Both(top, low, box, CLIENT, WATER).fraction, 1.0f);
}
}  // namespace
