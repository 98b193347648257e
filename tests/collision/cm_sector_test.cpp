// The entity sector tree: building, linking, relinking, unlinking and area
// queries, checked against a brute-force scan of the same boxes.
#include "tests/collision/cm_test_support.h"

#include "network/net_records.h"
#include "server/server.h"

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

namespace
{
constexpr int kEntities = 1024;

struct GameEntityRecord
{
    EntityNetState state;
    EntityServerInfo info;
};

class SectorTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        entities_.assign(kEntities, GameEntityRecord{});
        SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities_.data()), kEntities, sizeof(GameEntityRecord),
                               nullptr, 0);
        for (int i = 0; i < kEntities; ++i)
        {
            SvSectorLink link = SV_SvEntitySectorLink(SV_SvEntityForNum(i));
            *link.sector = 0;
            *link.nextEntityInSector = 0;
            *link.contents = 0;
        }
    }

    void TearDown() override
    {
        for (int i = 0; i < kEntities; ++i)
            *SV_SvEntitySectorLink(SV_SvEntityForNum(i)).sector = 0;
        SV_SetGameEntityArrays(nullptr, 0, 0, nullptr, 0);
        CollisionTest::TearDown();
    }

    // A world of the given extent (a floor brush) with one empty submodel.
    void LoadWorld(float sizeX, float sizeY)
    {
        TestBspMap map;
        map.materials = {{"stone", 0, TEST_CONTENTS_SOLID}};
        map.brushes.push_back({{-sizeX / 2, -sizeY / 2, -16}, {sizeX / 2, sizeY / 2, 0}, 0, {}, 0});
        map.submodelCount = 1;  // no brushes: no contents
        map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
        Com_UnloadBsp();
        CM_ResetClipMap();
        ASSERT_FALSE(LoadMapBytes("sectors", TestBsp_BuildFile(map)).raised);
        CM_BuildSectorTree();
    }

    void Link(int n, const float mins[3], const float maxs[3], int contents = TEST_CONTENTS_SOLID,
              ClipHandle handle = TEMP_BOX_HANDLE)
    {
        EntityServerInfo &info = entities_[size_t(n)].info;
        info.contents = contents;
        for (int k = 0; k < 3; ++k)
        {
            info.absmin[k] = mins[k];
            info.absmax[k] = maxs[k];
        }
        CM_LinkEntityToSectors(SV_SvEntityForNum(n), mins, maxs, handle);
    }

    int SectorOf(int n) { return *SV_SvEntitySectorLink(SV_SvEntityForNum(n)).sector; }

    std::set<int> BruteForce(const float mins[3], const float maxs[3], int mask) const
    {
        std::set<int> found;
        for (int n = 0; n < kEntities; ++n)
        {
            const EntityServerInfo &info = entities_[size_t(n)].info;
            if (!*SV_SvEntitySectorLink(SV_SvEntityForNum(n)).sector || !(info.contents & mask))
                continue;
            bool touches = true;
            for (int k = 0; k < 3; ++k)
                if (info.absmin[k] > maxs[k] || mins[k] > info.absmax[k])
                    touches = false;
            if (touches)
                found.insert(n);
        }
        return found;
    }

    std::set<int> Query(const float mins[3], const float maxs[3], int mask)
    {
        std::vector<int> list(kEntities);
        const int count = CM_AreaEntities(mins, maxs, list.data(), kEntities, mask);
        return std::set<int>(list.begin(), list.begin() + count);
    }

    static int FreeNodeCount()
    {
        int count = 0;
        for (int n = cm_sectorTree.firstFree; n && count <= SECTOR_NODE_COUNT; n = cm_sectorTree.nodes[n].parent)
            ++count;
        return count;
    }

    std::vector<GameEntityRecord> entities_;
};

TEST_F(SectorTest, RootSplitsOnTheLongerSide)
{
    LoadWorld(8192, 4096);
    EXPECT_EQ(cm_sectorTree.nodes[1].axis, 0);
    EXPECT_EQ(cm_sectorTree.nodes[1].dist, 0.0f);
    float mins[3], maxs[3];
    CM_GetSectorTreeBounds(mins, maxs);
    EXPECT_EQ(mins[0], -4097.0f);  // the world model's bounds, widened by 1
    EXPECT_EQ(maxs[2], 1.0f);
    LoadWorld(4096, 4096);
    EXPECT_EQ(cm_sectorTree.nodes[1].axis, 1);
    EXPECT_EQ(FreeNodeCount(), SECTOR_NODE_COUNT - 2);
}

TEST_F(SectorTest, LinkSplitTouchAndUnlink)
{
    LoadWorld(8192, 4096);
    // Touching the root's plane (max x = 0): stays in the root.
    const float a0[3] = {-10, -10, 0}, a1[3] = {0, 10, 10};
    Link(1, a0, a1);
    EXPECT_EQ(SectorOf(1), 1);
    // Wholly on the +x side: linked below the root, in a child made for it.
    const float b0[3] = {100, 100, 0}, b1[3] = {120, 120, 10};
    Link(2, b0, b1);
    const int sector = SectorOf(2);
    EXPECT_NE(sector, 1);
    EXPECT_EQ(cm_sectorTree.nodes[1].children[0] != 0, true);
    EXPECT_EQ(cm_sectorTree.nodes[1].entityContents & TEST_CONTENTS_SOLID, TEST_CONTENTS_SOLID);
    // A clip model without contents removes the entity.
    Link(2, b0, b1, TEST_CONTENTS_SOLID, 1);
    EXPECT_EQ(SectorOf(2), 0);
    // Unlinking the last entity below the root returns its nodes to the pool.
    CM_UnlinkEntityFromSectors(SV_SvEntityForNum(1));
    EXPECT_EQ(SectorOf(1), 0);
    EXPECT_EQ(cm_sectorTree.nodes[1].children[0], 0);
    EXPECT_EQ(cm_sectorTree.nodes[1].children[1], 0);
    EXPECT_EQ(cm_sectorTree.nodes[1].entityContents, 0);
    EXPECT_EQ(FreeNodeCount(), SECTOR_NODE_COUNT - 2);
    CM_UnlinkEntityFromSectors(SV_SvEntityForNum(1));  // not linked: nothing
}

TEST_F(SectorTest, SmallRegionsAreNotSplit)
{
    // World bounds 1024 by 512: the root's halves are 512 by 512, which
    // are not split, so everything stays in the root.
    LoadWorld(1022, 510);
    for (int n = 0; n < 20; ++n)
    {
        const float mins[3] = {100.0f + n, 10, 0}, maxs[3] = {110.0f + n, 20, 10};
        Link(n, mins, maxs);
    }
    EXPECT_EQ(cm_sectorTree.nodes[1].children[0], 0);
    EXPECT_EQ(cm_sectorTree.nodes[1].children[1], 0);
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(SectorOf(n), 1);
    const float q0[3] = {105, 0, 0}, q1[3] = {105, 30, 5};
    EXPECT_EQ(Query(q0, q1, -1).size(), 6u);  // entities 0 to 5 reach x 105
}

TEST_F(SectorTest, AreaQueriesMatchABruteForceScan)
{
    LoadWorld(8192, 8192);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-4000.0f, 4000.0f), size(1.0f, 200.0f);
    auto randomBox = [&](float mins[3], float maxs[3]) {
        for (int k = 0; k < 3; ++k)
        {
            mins[k] = place(random);
            maxs[k] = mins[k] + size(random);
        }
    };
    for (int round = 0; round < 6; ++round)
    {
        for (int n = 0; n < kEntities; ++n)
        {
            const int action = int(random() % 4);
            if (action == 0 && round > 0)
                CM_UnlinkEntityFromSectors(SV_SvEntityForNum(n));
            else
            {
                float mins[3], maxs[3];
                randomBox(mins, maxs);
                Link(n, mins, maxs, (random() % 2) ? 1 : 2);
            }
        }
        for (int q = 0; q < 60; ++q)
        {
            float mins[3], maxs[3];
            randomBox(mins, maxs);
            for (int k = 0; k < 2; ++k)
                maxs[k] += 1500.0f * float(q % 3);
            const int mask = q % 2 ? 1 : 3;
            EXPECT_EQ(Query(mins, maxs, mask), BruteForce(mins, maxs, mask)) << "round " << round << " query " << q;
        }
    }
    // Every node still has room to answer; with capacity reached the count
    // is exactly the capacity.
    const float all0[3] = {-5000, -5000, -5000}, all1[3] = {5000, 5000, 5000};
    int few[5];
    EXPECT_EQ(CM_AreaEntities(all0, all1, few, 5, 3), 5);
    // Everything unlinked: the pool is whole again.
    for (int n = 0; n < kEntities; ++n)
        CM_UnlinkEntityFromSectors(SV_SvEntityForNum(n));
    EXPECT_EQ(FreeNodeCount(), SECTOR_NODE_COUNT - 2);
}

// The area query of the tree as it read the entities before the server
// walked each node's list itself: through the sector accessors, entity by
// entity.  Kept to prove that the list, its order and the capacity stop
// stay the same.
void EntityByEntityArea(int nodeIndex, const float mins[3], const float maxs[3], std::vector<int> &list,
                        size_t maxCount, int mask, int &fullStops)
{
    while (nodeIndex)
    {
        const SectorNode &node = cm_sectorTree.nodes[nodeIndex];
        if (!(node.entityContents & mask))
            return;
        for (uint16_t next = node.firstEntity; next;)
        {
            const int entityNum = next - 1;
            next = *SV_SvEntitySectorLink(SV_SvEntityForNum(entityNum)).nextEntityInSector;
            if (!(SV_GEntityContents(entityNum) & mask))
                continue;
            float absmin[3], absmax[3];
            SV_GEntityAbsBounds(entityNum, absmin, absmax);
            bool touches = true;
            for (int k = 0; k < 3; ++k)
                if (absmin[k] > maxs[k] || mins[k] > absmax[k])
                    touches = false;
            if (!touches)
                continue;
            if (list.size() == maxCount)
            {
                ++fullStops;
                return;
            }
            list.push_back(entityNum);
        }
        const int axis = node.axis;
        if (maxs[axis] > node.dist)
        {
            if (mins[axis] < node.dist)
            {
                EntityByEntityArea(node.children[0], mins, maxs, list, maxCount, mask, fullStops);
                nodeIndex = node.children[1];
            }
            else
                nodeIndex = node.children[0];
        }
        else
        {
            if (mins[axis] >= node.dist)
                return;
            nodeIndex = node.children[1];
        }
    }
}

TEST_F(SectorTest, AreaQueriesListWhatTheEntityByEntityPathListsInItsOrder)
{
    LoadWorld(8192, 8192);
    std::mt19937 random(31);
    std::uniform_real_distribution<float> place(-4000.0f, 4000.0f), size(1.0f, 600.0f);
    auto randomBox = [&](float mins[3], float maxs[3]) {
        for (int k = 0; k < 3; ++k)
        {
            mins[k] = place(random);
            maxs[k] = mins[k] + size(random);
        }
    };
    // Entities past the game's count have no contents: the last few are
    // linked but lie outside the arrays the game registered.
    for (int n = 0; n < kEntities; ++n)
    {
        float mins[3], maxs[3];
        randomBox(mins, maxs);
        Link(n, mins, maxs, 1 << (random() % 3));
    }
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(entities_.data()), kEntities - 24, sizeof(GameEntityRecord),
                           nullptr, 0);
    int capacityStops = 0;
    for (int q = 0; q < 400; ++q)
    {
        SCOPED_TRACE(q);
        float mins[3], maxs[3];
        randomBox(mins, maxs);
        for (int k = 0; k < 2; ++k)
            maxs[k] += 1000.0f * float(q % 4);
        const int mask = q % 5 == 0 ? -1 : 1 + q % 7;
        // Every third query with a small capacity, so that the walk stops
        // at a full list in some of its branches.
        const size_t capacity = q % 3 == 0 ? 3 + q % 9 : kEntities;
        std::vector<int> expected;
        int fullStops = 0;
        EntityByEntityArea(1, mins, maxs, expected, capacity, mask, fullStops);
        capacityStops += fullStops;
        std::vector<int> listed(capacity, -1);
        const int count = CM_AreaEntities(mins, maxs, listed.data(), int(capacity), mask);
        listed.resize(size_t(count));
        EXPECT_EQ(listed, expected);
    }
    EXPECT_GT(capacityStops, 20);  // the full-list stop is among the cases
}

TEST_F(SectorTest, ABoxInASplitPlaneStopsThere)
{
    LoadWorld(8192, 4096);
    const float b0[3] = {100, 100, 0}, b1[3] = {120, 120, 10};
    Link(3, b0, b1);
    const float c0[3] = {-120, 100, 0}, c1[3] = {-100, 120, 10};
    Link(4, c0, c1);
    // Flat in the root's plane x = 0: neither side's entities.
    const float p0[3] = {0, -1000, -1000}, p1[3] = {0, 1000, 1000};
    EXPECT_TRUE(Query(p0, p1, -1).empty());
    const float q0[3] = {-1000, -1000, -1000}, q1[3] = {1000, 1000, 1000};
    EXPECT_EQ(Query(q0, q1, -1), (std::set<int>{3, 4}));
}
}  // namespace

namespace
{
// The tree and every entity's link, as bytes.
std::vector<uint8_t> SectorState(int entities)
{
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t *>(&cm_sectorTree),
                               reinterpret_cast<const uint8_t *>(&cm_sectorTree + 1));
    auto add = [&bytes](const void *p, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
    };
    for (int n = 0; n < entities; ++n)
    {
        const SvSectorLink link = SV_SvEntitySectorLink(SV_SvEntityForNum(n));
        add(link.sector, sizeof(*link.sector));
        add(link.nextEntityInSector, sizeof(*link.nextEntityInSector));
        add(link.contents, sizeof(*link.contents));
        add(link.mins, 3 * sizeof(float));
        add(link.maxs, 3 * sizeof(float));
    }
    return bytes;
}

// A link into a node without children that can take none leaves out the
// walk over the node's entities: the tree and the links come out the same,
// byte for byte, as with the walk.  Players' boxes walk a few units at a
// time, now and then jump across the world or leave it, in a world whose
// root cannot split, one that splits down to the smallest regions, and one
// so wide that the free nodes run out.
TEST_F(SectorTest, LinksIntoLeavesThatTakeNoChildLeaveTheTreeAsTheWalkDoes)
{
    struct World
    {
        float size[2];
        float spread;
    } const worlds[] = {{{1022, 510}, 250}, {{8192, 8192}, 4000}, {{65536, 65536}, 32000}};
    const bool saved = cm_sectorSkipsClosedLeaves;
    bool ranOutOfNodes = false;
    for (const World &world : worlds)
    {
        SCOPED_TRACE(world.size[0]);
        std::vector<std::vector<uint8_t>> states[2];
        for (int skips = 0; skips < 2; ++skips)
        {
            cm_sectorSkipsClosedLeaves = skips != 0;
            LoadWorld(world.size[0], world.size[1]);
            for (int i = 0; i < kEntities; ++i)
            {
                SvSectorLink link = SV_SvEntitySectorLink(SV_SvEntityForNum(i));
                *link.sector = 0;
                *link.nextEntityInSector = 0;
                *link.contents = 0;
            }
            std::mt19937 random(11);
            std::uniform_real_distribution<float> place(-world.spread, world.spread), step(-6.0f, 6.0f);
            std::vector<std::array<float, 3>> at(kEntities);
            for (auto &p : at)
                p = {place(random), place(random), 0.0f};
            for (int round = 0; round < 8; ++round)
            {
                for (int n = 0; n < kEntities; ++n)
                {
                    const int action = int(random() % 16);
                    if (action == 0 && round > 0)
                    {
                        CM_UnlinkEntityFromSectors(SV_SvEntityForNum(n));
                        continue;
                    }
                    if (action == 1)
                        at[size_t(n)] = {place(random), place(random), 0.0f};
                    else
                    {
                        at[size_t(n)][0] += step(random);
                        at[size_t(n)][1] += step(random);
                    }
                    const auto &p = at[size_t(n)];
                    const float mins[3] = {p[0] - 15, p[1] - 15, p[2]}, maxs[3] = {p[0] + 15, p[1] + 15, p[2] + 70};
                    Link(n, mins, maxs);
                }
                ranOutOfNodes |= FreeNodeCount() == 0;
                states[skips].push_back(SectorState(kEntities));
            }
        }
        ASSERT_EQ(states[0].size(), states[1].size());
        for (size_t r = 0; r < states[0].size(); ++r)
            EXPECT_TRUE(states[0][r] == states[1][r]) << "round " << r;
    }
    cm_sectorSkipsClosedLeaves = saved;
    EXPECT_TRUE(ranOutOfNodes);
}
}  // namespace

namespace
{
// Static models in the sector tree: twenty crates along x in a wide world.
class StaticModelTreeTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        WriteBoxModel("crate");
        TestBspMap map;
        map.materials = {{"stone", 0, TEST_CONTENTS_SOLID}};
        map.brushes.push_back({{-4096, -2048, -16}, {4096, 2048, 0}, 0, {}, 0});
        map.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
        for (int i = 0; i < 20; ++i)
            map.entities += "{\n\"classname\" \"misc_model\"\n\"model\" \"crate\"\n\"origin\" \"" +
                            std::to_string(-3800 + 400 * i) + " 0 0\"\n}\n";
        ASSERT_FALSE(LoadMapBytes("crates", TestBsp_BuildFile(map)).raised);
        ASSERT_EQ(cm.numStaticModels, 20);
        CM_BuildSectorTree();
    }

    // The nearest hit over every static model, tested one by one.
    TraceResult BruteForce(const float start[3], const float end[3])
    {
        TraceResult r{};
        r.fraction = 1.0f;
        for (int i = 0; i < cm.numStaticModels; ++i)
            CM_TraceStaticModel(&cm.staticModels[i], &r, start, end, TEST_CONTENTS_SOLID);
        return r;
    }
};

TEST_F(StaticModelTreeTest, TheTreeHoldsEveryStaticModel)
{
    int stored = 0;
    for (int n = 1; n < SECTOR_NODE_COUNT; ++n)
        for (uint16_t next = cm_sectorTree.nodes[n].firstStaticModel; next;
             next = cm.staticModels[next - 1].nextInSector)
            ++stored;
    EXPECT_EQ(stored, 20);
    EXPECT_EQ(cm_sectorTree.nodes[1].staticModelContents, TEST_CONTENTS_SOLID);
    EXPECT_NE(cm_sectorTree.nodes[1].children[0], 0);  // split further down
}

TEST_F(StaticModelTreeTest, LineTracesAndSightMatchModelByModel)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> x(-4000.0f, 4000.0f), yz(-20.0f, 30.0f);
    int hits = 0;
    for (int i = 0; i < 300; ++i)
    {
        const float start[3] = {x(random), yz(random), yz(random)}, end[3] = {x(random), yz(random), yz(random)};
        TraceResult r{};
        r.fraction = 1.0f;
        CM_LineTraceStaticModels(&r, start, end, TEST_CONTENTS_SOLID);
        const TraceResult expected = BruteForce(start, end);
        EXPECT_EQ(r.fraction, expected.fraction) << i;
        EXPECT_EQ(CM_SightTraceStaticModels(start, end, TEST_CONTENTS_SOLID), expected.fraction < 1.0f ? 0 : 1) << i;
        if (expected.fraction < 1.0f)
        {
            ++hits;
            EXPECT_EQ(r.hitId, WORLD_ENTITY_NUM);
        }
    }
    EXPECT_GT(hits, 20);
    // The mask decides: nothing of contents 2.
    const float a[3] = {-4000, 0, 8}, b[3] = {4000, 0, 8};
    EXPECT_EQ(CM_SightTraceStaticModels(a, b, 2), 1);
    EXPECT_EQ(CM_SightTraceStaticModels(a, b, TEST_CONTENTS_SOLID), 0);
}

TEST(SphereSegmentTest, SphereMissesSegment)
{
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    const float near[3] = {5, 1, 0}, far[3] = {5, 3, 0}, beyond[3] = {9, 1, 0};
    EXPECT_EQ(CM_SphereMissesSegment(a, b, near, 2.0f, 1.0f), 0);
    EXPECT_EQ(CM_SphereMissesSegment(a, b, far, 2.0f, 1.0f), 1);
    EXPECT_EQ(CM_SphereMissesSegment(a, b, beyond, 2.0f, 0.5f), 1);  // only up to fraction 0.5
    const float p[3] = {1, 1, 0};
    EXPECT_EQ(CM_SphereMissesSegment(a, a, p, 2.0f, 1.0f), 0);  // a zero-length segment: the start point
    TraceRay ray{{-10, 0, 0}, {10, 0, 0}, {}};
    CM_ComputeRayInverseDelta(&ray);
    const float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
    float enter = 0.0f, leave = 1.0f;
    EXPECT_EQ(CM_ClipRayToBounds(&ray, mins, maxs, &enter, &leave), 0);
    EXPECT_FLOAT_EQ(enter, 0.45f);
    EXPECT_FLOAT_EQ(leave, 0.55f);
}
}  // namespace
