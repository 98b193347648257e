// Path nodes, stored path data, visibility, the node tree, chains,
// proximity queries, claims and the search, over small synthetic networks.
#include "ai/ai_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "tests/ai/ai_path_fixture.h"
#include "tests/support/error_capture.h"
#include "tests/support/print_capture.h"
#include "script/script.h"
#include "universal/com_math.h"
#include "universal/com_memory.h"

namespace
{
// Tests here share one pattern: add nodes, give them links through Install or Grid, then query.
// The order matters, because Install sizes the visibility table from g_pathData.nodeCount and
// writes link counts into nodes that must already exist.
class PathTest : public PathLevelTest
{
protected:
    void SetUp() override
    {
        PathLevelTest::SetUp();
        // The base set-up has by now reset the level and cleared the hunk, so the pool starts over
        // on the fresh level, not on the one a previous test left.
        Path_ResetDisconnectPool();
    }

    // links[i] lists {target, dist} of node i, in link order.
    void Install(const std::vector<std::vector<std::pair<int, float>>> &links, const uint8_t *vis = nullptr)
    {
        // Path_InstallNetwork gets one flat array with no marks between nodes. The order of the
        // nodes and the totalLinkCount set in this loop tell where one node's links end and the
        // next one's begin, so both have to be right before the call. There may be no more entries
        // in links than nodes.
        std::vector<PathLink> all;
        for (size_t i = 0; i < links.size(); i++)
        {
            nodes_[i].totalLinkCount = static_cast<uint16_t>(links[i].size());
            for (auto [target, dist] : links[i])
            {
                PathLink link{};
                link.nodeNum = static_cast<uint16_t>(target);
                link.dist = dist;
                all.push_back(link);
            }
        }
        // The extra byte keeps the vector from being empty, so data() points at real storage even
        // where Path_VisBytes gives 0. An all-zero table means that no two different nodes see
        // each other.
        std::vector<uint8_t> zeros(Path_VisBytes(g_pathData.nodeCount) + 1, 0);
        Path_InstallNetwork(all.data(), static_cast<uint32_t>(all.size()), vis ? vis : zeros.data(),
                            Path_VisBytes(g_pathData.nodeCount));
        // Every installed link is made usable here, so that a test need not run Path_PreSpawnInit,
        // which does the same among other resets, before it searches.
        for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
            nodes_[i].usableLinkCount = static_cast<int16_t>(nodes_[i].totalLinkCount);
    }

    // A w x h grid with spacing 100, each node linked to its 4 neighbours.
    void Grid(int w, int h)
    {
        // Nodes are added row by row, so the node at column x of row y has index y * w + x: in a
        // grid 5 wide, node 6 is at (100, 100) and node 24 at (400, 400). This holds only if no
        // node was added before.
        std::vector<std::vector<std::pair<int, float>>> links(w * h);
        for (int y = 0; y < h; y++)
        {
            for (int x = 0; x < w; x++)
            {
                AddNode(100.0f * x, 100.0f * y);
                const int i = y * w + x;
                // The link order is left, right, lower y, higher y. It is part of what the tests
                // rely on, since the search settles equal costs by the order in which links put
                // nodes into its open list.
                if (x > 0)
                    links[i].push_back({i - 1, 100.0f});
                if (x + 1 < w)
                    links[i].push_back({i + 1, 100.0f});
                if (y > 0)
                    links[i].push_back({i - w, 100.0f});
                if (y + 1 < h)
                    links[i].push_back({i + w, 100.0f});
            }
        }
        Install(links);
    }

    std::vector<int> PathTo(const pathnode *goal)
    {
        // The search leaves only parent links, from the goal back to the start, so each node goes
        // in at the front and the result reads from start to goal. The walk ends at the start
        // node, whose parent is null. Call it before the next search, which overwrites the
        // parents.
        std::vector<int> indices;
        for (const pathnode *node = goal; node; node = Path_SearchParent(node))
            indices.insert(indices.begin(), static_cast<int>(Path_NodeIndex(node)));
        return indices;
    }

    Sentient *NewSentient(int team)
    {
        // The sentient has no entity yet. A test that needs a position, or the way back from
        // entity to sentient, sets those links itself.
        Sentient *sentient = Sentient_Alloc();
        sentient->aiteam = team;
        return sentient;
    }
};

// The string number is narrowed to 16 bits, the width that the tests store in targetname and
// target. The same text gives the same number, which is how a target finds its node.
uint16_t Name(const char *text) { return static_cast<uint16_t>(Scr_InternString(text, 1, 0)); }

std::vector<uint8_t> Encode(const std::vector<uint8_t> &bytes)
{
    // The buffer is sized for the worst case before coding, then cut to the length the encoder
    // returns. Coding can grow the data: three bytes 7, 0, 9 become four. Empty input gives an
    // empty result.
    std::vector<uint8_t> out(bytes.size() * 2 + 2);
    out.resize(Path_EncodeVis(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data()));
    return out;
}

// --- Records -----------------------------------------------------------------------------

TEST_F(PathTest, TheNegotiationStartNodeAndItsTraversalScriptComeFromTheMarkedPoint)
{
    AddNode(0.0f, 0.0f);
    pathnode &begin = AddNode(100.0f, 0.0f, 0.0f, NODE_NEGOTIATION_BEGIN);
    begin.animscript = 7;
    begin.animscriptHandle = 1234;
    ActorPath path{};
    Path_InitRecord(&path);
    // The script starts with values that differ from the expected 1234 and 7, so the last two
    // checks pass only if the call really writes both fields.
    PathAnimScript script{-1, 0};
    EXPECT_EQ(Path_NegotiationStartNode(&path), nullptr);  // no path
    EXPECT_FALSE(Path_NegotiationAnimScript(&path, &script));
    path.pointCount = 3;
    // A point with node number -1 belongs to no node. The start index counts points, not nodes:
    // index 1 picks points[1], whose nodeNum 1 then picks the begin node.
    path.points[0].nodeNum = -1;
    path.points[1].nodeNum = 1;
    path.points[2].nodeNum = 0;
    // The begin node is on the path already, yet the answer stays null until negotiationStartIndex
    // is set. The lookup goes by that index and does not scan the points for a node of the right
    // type.
    EXPECT_EQ(Path_NegotiationStartNode(&path), nullptr);  // no negotiation
    path.negotiationStartIndex = 1;
    EXPECT_EQ(Path_NegotiationStartNode(&path), &begin);
    ASSERT_TRUE(Path_NegotiationAnimScript(&path, &script));
    EXPECT_EQ(script.handle, 1234);
    EXPECT_EQ(script.name, 7);
}

TEST_F(PathTest, PoolsHoldSixteenActorsAndEightySentientsWithTheirDefaults)
{
    Actor_ResetAll();
    std::vector<Actor *> actors;
    for (int i = 0; i < MAX_ACTORS; i++)
        actors.push_back(Actor_Alloc());
    // Slots are handed out in array order, so the sixteenth actor is element 15. A full pool
    // answers with null and raises no error.
    EXPECT_EQ(actors.back(), &AI_ActorArray()[15]);
    EXPECT_EQ(Actor_Alloc(), nullptr);
    // An actor gets these values from a separate call after its allocation, while a sentient,
    // checked further down, has its defaults as soon as Sentient_Alloc returns.
    Actor_SetDefaults(actors[0]);
    EXPECT_EQ(actors[0]->finalaccuracy, -6969.0f);
    EXPECT_EQ(actors[0]->physics.groundEntityNum, 1022);
    EXPECT_EQ(actors[0]->physics.clipMask, 0x2820011);
    EXPECT_EQ(actors[0]->physics.msec, 50);
    EXPECT_FLOAT_EQ(actors[0]->accuracy, 0.2f);
    EXPECT_EQ(actors[0]->exposedduration, 5000);
    Actor_ResetAll();

    // This needs an empty sentient pool, since the first allocation must be slot 0. ASSERT stops
    // at the first slot out of order, as the checks on slot 79 would mean nothing after that.
    for (int i = 0; i < MAX_SENTIENTS; i++)
        ASSERT_EQ(Sentient_Alloc(), Sentient_ForIndex(i));
    Sentient *last = Sentient_ForIndex(79);
    EXPECT_TRUE(last->inUse);
    EXPECT_FLOAT_EQ(last->maxvisibledist, 8192.0f);
    EXPECT_FLOAT_EQ(last->attackeraccuracy, 1.0f);
    EXPECT_EQ(Sentient_Alloc(), nullptr);

    EXPECT_STREQ(Sentient_TeamName(2), "allies");
    // Each row is a team and its opponent. Teams 1 and 2 oppose each other, while 0 and 3 have no
    // opponent and give 0.
    const int opposing[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 0}};
    for (const auto &row : opposing)
        EXPECT_EQ(AI_OpposingTeam(row[0]), row[1]);
}

TEST_F(PathTest, AFreedSentientLeavesNoEnemyMeleeSpotOrClaimBehind)
{
    gentity *ents = &g_entities[5];
    ents[0].s.number = 5;
    ents[1].s.number = 6;
    Sentient *a = NewSentient(1);
    Sentient *b = NewSentient(2);
    a->ent = &ents[0];
    // Entity and sentient point at each other, and both directions are set by hand. Sentient_Free
    // has to clear the entity's side, which is checked at the end.
    ents[0].sentient = a;
    b->ent = &ents[1];
    ents[1].sentient = b;
    pathnode &node = AddNode(0, 0);
    Install({{}});
    Path_ClaimNode(&node, a);
    // The 5 is the entity number of a. The slot must read 0 once a is freed, or b would go on
    // counting an attacker that no longer exists.
    b->meleeAttackers[2] = 5;
    // b is a dog hunting a; a player stands on a.
    Actor_ResetAll();
    ents[1].actor = Actor_Alloc();
    GameClient client{};
    g_entities[7].client = &client;
    g_entities[7].s.number = 7;
    Sentient *standing = NewSentient(2);
    standing->ent = &g_entities[7];
    // The player stands on entity 5, which is a's. Freeing a must move the player's ground to
    // 1022, the same number an actor has as its default ground.
    client.ps.groundEntityNum = 5;
    // With this call everything that can refer to a is in place: claim, melee slot, ground and
    // enemy. The free below has to undo all of them, so each must be set before it.
    Sentient_SetEnemy(b, &ents[0], 0);
    EXPECT_EQ(a->targetedBy, 1);
    Sentient_Free(a);
    EXPECT_EQ(b->meleeAttackers[2], 0);
    EXPECT_EQ(client.ps.groundEntityNum, 1022);
    EXPECT_EQ(EntHandle_Target(b->enemy), nullptr);
    EXPECT_EQ(b->enemyEventTime, 0);
    Actor_ResetAll();
    // An owner number of 0 stands for no owner, and a free time of 0 means the node can be taken
    // at once. A claim still in force would show PATH_CLAIM_FOREVER instead.
    EXPECT_EQ(node.claimOwner.number, 0);
    EXPECT_EQ(node.freeTime[0], 0);
    EXPECT_EQ(ents[0].sentient, nullptr);
    EXPECT_FALSE(Sentient_ForIndex(0)->inUse);
}

// --- Path node record ----------------------------------------------------------------------

TEST_F(PathTest, PreSpawnInitClearsTheRunTimeBytesAndMakesEveryLinkUsable)
{
    pathnode &node = AddNode(0, 0);
    AddNode(50, 0);
    Install({{{1, 50.0f}}, {}});
    node.angles = 90.0f;
    // Bytes 68 to 127 hold the run-time state. They are filled with a pattern that is neither 0
    // nor 0xFF, so a byte the init leaves alone shows up in the loop below. Moving a field in
    // pathnode changes these offsets.
    std::memset(reinterpret_cast<uint8_t *>(&node) + 68, 0xAB, 60);
    node.links[0].badPlaceCount[2] = 3;
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(&node), reinterpret_cast<uint8_t *>(&node) + 68);
    Path_PreSpawnInit();
    for (int b = 68; b < 128; b++)
    {
        // A 16-bit -1 is two bytes of 0xFF, so bytes 96 and 97 are the exception to the zeros.
        const int expected = (b == 96 || b == 97) ? 0xFF : 0;  // turretEntNum -1
        if (b == 92 || b == 93)
            continue;  // usableLinkCount, checked below
        EXPECT_EQ(reinterpret_cast<uint8_t *>(&node)[b], expected) << "byte " << b;
    }
    EXPECT_EQ(node.usableLinkCount, 1);
    EXPECT_EQ(node.links[0].badPlaceCount[2], 0);
    // The init works out forward from the yaw: 90 degrees gives (cos 90, sin 90) = (0, 1). The
    // tolerance is there because the cosine does not come out as exactly 0 in floating point.
    EXPECT_NEAR(node.forward[0], 0.0f, 1e-6f);
    EXPECT_NEAR(node.forward[1], 1.0f, 1e-6f);
    // Only the first 36 bytes are compared with the copy. The init must leave those alone, while
    // forward, which it recomputes, is checked by value above.
    EXPECT_EQ(0, std::memcmp(before.data(), &node, 36));
}

TEST_F(PathTest, StancesBadPlaceCountsAndNodeNumbers)
{
    pathnode &node = AddNode(0, 0);
    AddNode(10, 0);
    Install({{{1, 10.0f}}, {}});
    // The result is a bit set that starts at 7 and loses a bit for each forbidden stance. Standing
    // is bit 1, so PNF_DONTSTAND leaves 6; crouching and prone together are 6, so forbidding both
    // leaves 1. Flags 0x1C forbid all three.
    const struct
    {
        uint16_t flags;
        int stances;
    } cases[] = {{0, 7}, {PNF_DONTSTAND, 6}, {PNF_DONTCROUCH | PNF_DONTPRONE, 1}, {0x1C, 0}};
    for (const auto &row : cases)
    {
        node.spawnflags = row.flags;
        EXPECT_EQ(Path_NodeAllowedStances(&node), row.stances);
    }
    node.links[0].badPlaceCount[1] = 2;
    // The arguments are the from node, the to node and the team. Node 1 has no link back to node
    // 0, and a missing link counts as 0 and is no error.
    EXPECT_EQ(Path_LinkBadPlaceCount(0, 1, 1), 2);
    EXPECT_EQ(Path_LinkBadPlaceCount(1, 0, 1), 0);
    // Stored node numbers are one higher than the index, with 0 for no node. With two nodes, 2 is
    // the last valid number and names nodes_[1], and 3 raises the error.
    EXPECT_EQ(Path_LoadNode(0), nullptr);
    EXPECT_EQ(Path_LoadNode(2), &nodes_[1]);
    const CapturedError error = Test_CaptureError([] { Path_LoadNode(3); });
    EXPECT_NE(error.message.find("Path_LoadNode: node out of range (3)"), std::string::npos);
}

// --- Stored path data ------------------------------------------------------------------------

TEST_F(PathTest, VisibilityRunsCodeAsTheStoredFormatSays)
{
    // A header below 0x80 counts zeros that are followed by one plain byte: 02 05 is 0, 0, 5. From
    // 0x80 up to 0xFE, 255 less the header counts plain bytes: FC is three. A lone zero stays
    // among the plain bytes, two zeros start a run. The 300 zeros become 127 + 1, 127 + 1 and 43 +
    // 1.
    const struct
    {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> coded;
    } cases[] = {
        {{0, 0, 5}, {0x02, 0x05}},
        {{7, 0, 9}, {0xFC, 0x07, 0x00, 0x09}},
        {{7, 0, 0, 9}, {0xFE, 0x07, 0x02, 0x09}},
        {{0, 0, 0}, {0x02, 0x00}},
        {std::vector<uint8_t>(300, 0), {0x7F, 0x00, 0x7F, 0x00, 0x2B, 0x00}},
        {{}, {}},
    };
    for (const auto &row : cases)
    {
        EXPECT_EQ(Encode(row.bytes), row.coded);
        // The spare byte gives the empty row a buffer with a real address. It is not part of the
        // decoded data and is cut off before the comparison.
        std::vector<uint8_t> decoded(row.bytes.size() + 1, 0xEE);
        EXPECT_TRUE(Path_DecodeVis(row.coded.data(), static_cast<uint32_t>(row.coded.size()), decoded.data(),
                                   static_cast<uint32_t>(row.bytes.size())));
        decoded.resize(row.bytes.size());
        EXPECT_EQ(decoded, row.bytes);
    }
    // Mixed streams round-trip.
    std::vector<uint8_t> mixed;
    // Multiples of 7 and 11 give single plain bytes, neighbours such as 21 and 22, and zero runs
    // of up to seven. That makes the encoder change often between its two kinds of run.
    for (int i = 0; i < 700; i++)
        mixed.push_back(static_cast<uint8_t>((i % 7 == 0 || i % 11 == 0) ? i : 0));
    const std::vector<uint8_t> coded = Encode(mixed);
    std::vector<uint8_t> back(mixed.size());
    ASSERT_TRUE(Path_DecodeVis(coded.data(), static_cast<uint32_t>(coded.size()), back.data(),
                               static_cast<uint32_t>(back.size())));
    EXPECT_EQ(back, mixed);
    // Runs that end early, a header 255 and a run past the decoded size are refused.
    const uint8_t cut[] = {0xFC, 0x07};
    const uint8_t bad[] = {0xFF};
    const uint8_t longRun[] = {0x05, 0x01};
    uint8_t out[4];
    // The first stream promises three plain bytes and holds one. The second is the header value
    // that no run uses. The third would write five zeros and one byte into an output of three.
    EXPECT_FALSE(Path_DecodeVis(cut, 2, out, 3));
    EXPECT_FALSE(Path_DecodeVis(bad, 1, out, 3));
    EXPECT_FALSE(Path_DecodeVis(longRun, 2, out, 3));
}

// Forgets the installed links and visibility and reads them back from the lump.
bool ReadBack(std::vector<pathnode> &nodes, const uint8_t *lump, uint32_t length)
{
    // The counts are set to 0 and the visibility pointer to null, so whatever a test finds
    // afterwards can only have come from the lump. The lump must be built before this call, since
    // it is made from the links that are dropped here. Types and names of the nodes stay, and the
    // reader needs them to mark negotiation links.
    for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
        nodes[i].totalLinkCount = 0;
    Path_ForgetNetwork();
    g_pathData.visBits = nullptr;
    return Path_ReadLumpChecked(lump, length);
}

TEST_F(PathTest, TheLumpRoundTripsLinksAndVisibility)
{
    for (int i = 0; i < 5; i++)
        AddNode(40.0f * i, 0);
    pathnode &begin = nodes_[3];
    pathnode &end = nodes_[4];
    begin.type = NODE_NEGOTIATION_BEGIN;
    end.type = NODE_NEGOTIATION_END;
    // The shared name ties the begin node to its end node. The number itself has no meaning here;
    // only the equality counts.
    begin.target = end.targetname = 77;
    std::vector<uint8_t> vis(Path_VisBytes(5));
    vis[0] = 0x81;
    vis[2] = 0x10;
    Install({{{1, 40.0f}}, {{0, 40.0f}, {2, 40.5f}}, {}, {{4, 15.0f}}, {}}, vis.data());
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> lump(Path_BuildLump(&length));
    // version 8, count 5, then node 0: one link to 1 of 40.0.
    const uint8_t head[] = {8, 0, 0, 0, 5, 0, 1, 0, 1, 0, 0x00, 0x00, 0x20, 0x42};
    // The 14 bytes are 4 of version, 2 of node count, 2 of link count, 2 of target and 4 of
    // distance, each low byte first; 40.0 is 0x42200000 as a float. The length is checked first
    // because memcmp reads all 14.
    ASSERT_GE(length, sizeof(head));
    EXPECT_EQ(0, std::memcmp(lump.get(), head, sizeof(head)));

    ASSERT_TRUE(ReadBack(nodes_, lump.get(), length));
    ASSERT_EQ(nodes_[1].totalLinkCount, 2);
    EXPECT_EQ(nodes_[1].links[1].nodeNum, 2);
    EXPECT_FLOAT_EQ(nodes_[1].links[1].dist, 40.5f);
    EXPECT_EQ(nodes_[0].links[0].negotiationLink, 0);
    // A stored link is only a target and a distance, so this mark is not in the lump. The reader
    // works it out from the types and names of the two nodes.
    EXPECT_EQ(nodes_[3].links[0].negotiationLink, 1);
    ASSERT_EQ(g_pathData.visBytes, Path_VisBytes(5));
    EXPECT_EQ(std::vector<uint8_t>(g_pathData.visBits, g_pathData.visBits + g_pathData.visBytes), vis);
}

// A link read from the lump is a negotiation link only from a begin node to
// the end node its target names: another end node, or a begin node and an
// end node that both name nothing, make plain links.
TEST_F(PathTest, ReadLinksAreNegotiationLinksOnlyWhereTheTargetNamesTheEnd)
{
    AddNode(0, 0, 0, NODE_NEGOTIATION_BEGIN).target = 77;
    AddNode(40, 0, 0, NODE_NEGOTIATION_END).targetname = 77;
    AddNode(80, 0, 0, NODE_NEGOTIATION_END).targetname = 78;
    AddNode(120, 0, 0, NODE_NEGOTIATION_BEGIN);
    AddNode(160, 0, 0, NODE_NEGOTIATION_END);
    // The three links that matter compare the names 77 with 77, 77 with 78, and two names that are
    // both unset. Only the first pair may give a negotiation link.
    Install({{{1, 15.0f}, {2, 15.0f}}, {}, {}, {{4, 15.0f}}, {}});
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> lump(Path_BuildLump(&length));
    ASSERT_TRUE(ReadBack(nodes_, lump.get(), length));
    ASSERT_EQ(nodes_[0].totalLinkCount, 2);
    EXPECT_EQ(nodes_[0].links[0].negotiationLink, 1);
    EXPECT_EQ(nodes_[0].links[1].negotiationLink, 0);
    ASSERT_EQ(nodes_[3].totalLinkCount, 1);
    EXPECT_EQ(nodes_[3].links[0].negotiationLink, 0);
}

TEST_F(PathTest, OneNodeStoresNoVisibilityAndVersionSevenGivesNoLinks)
{
    pathnode &node = AddNode(0, 0);
    Install({{}});
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> lump(Path_BuildLump(&length));
    // The sum is 4 + 2 + 2 bytes. A single node has no pair to store, so no visibility bytes
    // follow its block.
    EXPECT_EQ(length, 8u);  // version, count, one empty block

    // These leftover values must be gone after the read. A lump of the older version gives false
    // and raises no error, and the node is left without links and out of any chain.
    node.totalLinkCount = 3;
    node.chainId = 2;
    node.chainParent = 0;
    const uint8_t old[] = {7, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(Path_ReadLumpChecked(old, sizeof(old)));
    EXPECT_EQ(node.totalLinkCount, 0);
    EXPECT_EQ(node.chainId, 0);
    EXPECT_EQ(node.chainParent, -1);
    EXPECT_EQ(node.overlapNodes[0], -1);
}

TEST_F(PathTest, BadStoredPathDataIsADropErrorBeforeAnyBufferIsFilled)
{
    for (int i = 0; i < 11; i++)
        AddNode(40.0f * i, 0);
    struct Case
    {
        const char *name;
        std::vector<uint8_t> lump;
        const char *message;
    };
    // This is a complete set of eleven link blocks, each with a count of 0, but with no visibility
    // after it. It serves as the base of other cases and, as it stands, as the one that lacks
    // visibility.
    std::vector<uint8_t> good = {8, 0, 0, 0, 11, 0};
    for (int i = 0; i < 11; i++)
        good.insert(good.end(), {0, 0});
    // Eleven nodes need 11 * 10 = 110 bits, which round up to 14 bytes. The code 0D 00 is thirteen
    // zeros and one plain zero, so it fills the table exactly.
    const uint32_t visBytes = Path_VisBytes(11);  // 14 bytes: 0x0D zeros then one
    std::vector<uint8_t> goodWithVis = good;
    goodWithVis.insert(goodWithVis.end(), {0x0D, 0x00});
    // The target 11 is the first index past eleven nodes. All else in this lump is valid, so only
    // the target check can refuse it.
    std::vector<uint8_t> linkOutOfRange = {8, 0, 0, 0, 11, 0, 1, 0, 11, 0, 0, 0, 0x20, 0x42};
    for (int i = 1; i < 11; i++)
        linkOutOfRange.insert(linkOutOfRange.end(), {0, 0});
    linkOutOfRange.insert(linkOutOfRange.end(), {0x0D, 0x00});
    std::vector<uint8_t> visPastLump = good;
    // The header 0xF0 promises 255 - 240 = 15 plain bytes and only two follow, so the run would
    // read past the end of the lump.
    visPastLump.insert(visPastLump.end(), {0xF0, 1, 2});
    // The first row states 10 nodes where the level has 11 and gets a message of its own. The
    // second ends in the middle of a target number. Each row holds a single fault, so that a case
    // points at one check.
    const std::vector<Case> cases = {
        {"count", {8, 0, 0, 0, 10, 0}, "Path node count mismatch in bsp file. Recompile the map to fix."},
        {"cut", {8, 0, 0, 0, 11, 0, 1, 0, 3}, "corrupt"},
        {"target", linkOutOfRange, "corrupt"},
        {"vis", visPastLump, "corrupt"},
        {"no vis", good, "corrupt"},
    };
    for (const Case &row : cases)
    {
        const CapturedError error =
            Test_CaptureError([&] { Path_ReadLumpChecked(row.lump.data(), static_cast<uint32_t>(row.lump.size())); });
        EXPECT_TRUE(error.raised) << row.name;
        EXPECT_EQ(error.level, ERR_DROP) << row.name;
        EXPECT_NE(error.message.find(row.message), std::string::npos) << row.name << ": " << error.message;
    }
    EXPECT_EQ(visBytes, 14u);
    // A sound lump is read last, after five refusals, which shows that a refused read leaves
    // nothing behind that stops the next one.
    EXPECT_TRUE(Path_ReadLumpChecked(goodWithVis.data(), static_cast<uint32_t>(goodWithVis.size())));
}

// Eleven nodes without links but node 0's one link, then the visibility
// runs of eleven nodes.
std::vector<uint8_t> LumpWithOneLink(uint16_t target, float dist)
{
    // The target is written low byte first, as the lump stores it. Nothing here checks its range,
    // so that tests can build lumps the reader has to refuse.
    std::vector<uint8_t> lump = {
        8, 0, 0, 0, 11, 0, 1, 0, static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8)};
    uint8_t bits[4];
    // The distance is copied as raw bits, so NaN and the infinities reach the reader unchanged.
    std::memcpy(bits, &dist, 4);
    lump.insert(lump.end(), bits, bits + 4);
    for (int i = 1; i < 11; i++)
        lump.insert(lump.end(), {0, 0});
    lump.insert(lump.end(), {0x0D, 0x00});
    return lump;
}

// A link of a node to itself (the search once took one of -5 as a shorter
// way to the node it was expanding) and distances no search can add up are
// refused as the lump is read; the longest sound distance is read.
TEST_F(PathTest, StoredLinksToTheNodeItselfOrOfUnusableDistanceAreDropErrors)
{
    for (int i = 0; i < 11; i++)
        AddNode(40.0f * i, 0);
    const float inf = std::numeric_limits<float>::infinity();
    // A null fault marks a row that must be read. The range is closed at both ends: 0 and
    // PATH_MAX_LINK_DIST pass, while the next float above the limit does not. The row with target
    // 0 and distance -5 breaks two rules and reports the self-link, so that check comes first.
    const struct
    {
        uint16_t target;
        float dist;
        const char *fault;  // null: read
    } cases[] = {
        {0, -5.0f, "link of a node to itself"},
        {0, 40.0f, "link of a node to itself"},
        {1, -5.0f, "link distance out of range"},
        {1, -0.001f, "link distance out of range"},
        {1, std::nanf(""), "link distance out of range"},
        {1, inf, "link distance out of range"},
        {1, -inf, "link distance out of range"},
        {1, 1.0e38f, "link distance out of range"},
        {1, std::nextafter(PATH_MAX_LINK_DIST, inf), "link distance out of range"},
        {1, PATH_MAX_LINK_DIST, nullptr},
        {1, 0.0f, nullptr},
        {10, 256.0f, nullptr},
    };
    for (const auto &row : cases)
    {
        SCOPED_TRACE(testing::Message() << row.target << " " << row.dist);
        // Each row starts without a network, so links that an accepted row installed cannot be
        // taken for those of the next.
        Path_ForgetNetwork();
        const std::vector<uint8_t> lump = LumpWithOneLink(row.target, row.dist);
        const CapturedError error =
            Test_CaptureError([&] { Path_ReadLumpChecked(lump.data(), static_cast<uint32_t>(lump.size())); });
        if (!row.fault)
        {
            EXPECT_FALSE(error.raised) << error.message;
            ASSERT_EQ(nodes_[0].totalLinkCount, 1);
            // Exact equality is right here, because the reader passes the float on without any
            // arithmetic.
            EXPECT_EQ(nodes_[0].links[0].dist, row.dist);
            continue;
        }
        EXPECT_EQ(error.level, ERR_DROP);
        // The whole message is compared, including the control character in front of it, so a
        // change to its wording has to be made here as well.
        EXPECT_EQ(error.message,
                  std::string("\025Path data in bsp file is corrupt (") + row.fault + "). Recompile the map to fix.");
    }
    // The limit keeps the sum of every link of the largest network finite.
    EXPECT_TRUE(std::isfinite(PATH_MAX_LINK_DIST * static_cast<float>(PATH_MAX_TOTAL_LINKS)));
}

TEST_F(PathTest, NodeIndicesPastTheNetworkAreRefused)
{
    AddNode(0, 0);
    AddNode(40, 0);
    EXPECT_EQ(Path_NodeByIndex(1), &nodes_[1]);
    // Here the index counts from 0, unlike the number given to Path_LoadNode, so 2 is the first
    // bad one for two nodes. The largest value is what -1 becomes as an unsigned index.
    for (uint32_t index : {2u, 0xFFFFu, 0xFFFFFFFFu})
    {
        const CapturedError error = Test_CaptureError([&] { Path_NodeByIndex(index); });
        EXPECT_TRUE(error.raised) << index;
        EXPECT_EQ(error.level, ERR_DROP) << index;
        EXPECT_NE(error.message.find("node out of range"), std::string::npos) << error.message;
    }
}

TEST_F(PathTest, PathsAreSavedOnlyForAPlainMapName)
{
    AddNode(0, 0);
    Install({{}});
    // The names hold a parent directory, a forward slash, a backslash, and nothing at all. Each is
    // refused with a drop error.
    for (const char *name : {"../mp_sample", "mods/mp_sample", "mp\\sample", ""})
    {
        Path_SetGameMapName(name);
        PrintCapture quiet;
        const CapturedError error = Test_CaptureError([] { Path_SavePaths(); });
        EXPECT_EQ(error.level, ERR_DROP) << name;
        EXPECT_NE(error.message.find("refusing to write paths for map"), std::string::npos) << name;
    }
    // The map name is kept outside the fixture, whose TearDown does not name it, so the test takes
    // its own name away again.
    Path_SetGameMapName(nullptr);
}

// --- Visibility and the tree -------------------------------------------------------------------

TEST_F(PathTest, VisibilityBitsAnswerSeeAndPotentiallySee)
{
    const uint32_t n = 6;
    for (uint32_t i = 0; i < n; i++)
        AddNode(10.0f * i, 0);
    std::vector<uint8_t> vis(Path_VisBytes(n));
    // Each pair of nodes has two bits in one table. The potential bit is lo + n * (hi - 1) and the
    // sight bit hi + n * lo. With lo below hi, the first has its column at or below its row and
    // the second above it, so the two never share a bit. Here they are 1 + 6 * 3 = 19 and 5 + 6 *
    // 2 = 17.
    const auto set = [&](uint32_t bit) { vis[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8)); };
    set(1 + n * (4 - 1));  // potential: lo 1, hi 4
    set(5 + n * 2);        // sight: lo 2, hi 5
    Install(std::vector<std::vector<std::pair<int, float>>>(n), vis.data());
    EXPECT_TRUE(Path_NodesVisible(&nodes_[1], &nodes_[4]));
    // The order of the arguments must not matter, since the bit is found from the lower and the
    // higher index.
    EXPECT_TRUE(Path_NodesVisible(&nodes_[4], &nodes_[1]));
    EXPECT_FALSE(Path_NodesSeeEachOther(&nodes_[1], &nodes_[4]));
    EXPECT_TRUE(Path_NodesSeeEachOther(&nodes_[5], &nodes_[2]));
    // The two answers are independent. A sight bit alone does not make the pair potentially
    // visible, just as the potential bit above gives no sight.
    EXPECT_FALSE(Path_NodesVisible(&nodes_[2], &nodes_[5]));
    for (uint32_t i = 0; i < n; i++)
    {
        // A node sees itself although the table has no bit for it, so this case is answered
        // without a lookup.
        EXPECT_TRUE(Path_NodesVisible(&nodes_[i], &nodes_[i]));
        EXPECT_TRUE(Path_NodesSeeEachOther(&nodes_[i], &nodes_[i]));
    }
}

TEST_F(PathTest, CoverNodesLookFromTheirSide)
{
    pathnode &right = AddNode(100, 200, 8, NODE_COVER_RIGHT);
    right.angles = 0.0f;
    float eye[3];
    Path_NodeEyePoint(&right, eye);
    EXPECT_FLOAT_EQ(eye[0], 100.0f);
    // The eye is 64 above the node: 8 + 64 = 72. Without PNF_ANGLESVALID the yaw is not used and
    // the eye stays over the origin.
    EXPECT_FLOAT_EQ(eye[2], 72.0f);
    right.spawnflags |= PNF_ANGLESVALID;
    Path_NodeEyePoint(&right, eye);
    EXPECT_NEAR(eye[0], 100.0f, 1e-4f);
    // Yaw 0 looks along +x, so the right-hand side is -y, and the eye moves 44 units that way: 200
    // - 44 = 156.
    EXPECT_NEAR(eye[1], 156.0f, 1e-4f);
    EXPECT_FLOAT_EQ(eye[2], 72.0f);
}

TEST_F(PathTest, TheTreeSplitsOnTheWiderAxisAndKeepsSmallSetsInOneLeaf)
{
    // Both counts go back to 0, so each build starts from an empty tree. The index array is static
    // and outlives the call, as the returned tree is read after the lambda has ended. A tree from
    // an earlier build must not be used after the next one.
    const auto build = [&](const std::vector<std::pair<float, float>> &points) {
        g_pathData.nodeCount = 0;
        g_pathData.treeNodeCount = 0;
        for (auto [x, y] : points)
            AddNode(x, y);
        static uint16_t indices[PATH_MAX_NODES];
        for (uint32_t i = 0; i < g_pathData.nodeCount; i++)
            indices[i] = static_cast<uint16_t>(i);
        return Path_BuildNodeTree(indices, static_cast<int>(g_pathData.nodeCount));
    };
    const PathNodeTree *three = build({{0, 0}, {1000, 0}, {0, 1000}});
    // An axis of -1 marks a leaf. Three nodes stay together even though they lie 1000 apart, so a
    // set can be too small to split whatever its extent.
    EXPECT_EQ(three->axis, -1);
    EXPECT_EQ(three->u.s.nodeCount, 3);

    std::vector<std::pair<float, float>> square;
    // The spacing of 19 keeps a hundred nodes within 171 units each way. Such a narrow set is not
    // split either, however many nodes it has.
    for (int i = 0; i < 100; i++)
        square.push_back({static_cast<float>(i % 10) * 19.0f, static_cast<float>(i / 10) * 19.0f});
    const PathNodeTree *one = build(square);
    EXPECT_EQ(one->axis, -1);
    EXPECT_EQ(one->u.s.nodeCount, 100);

    std::vector<std::pair<float, float>> column;
    for (int i = 0; i < 10; i++)
        column.push_back({50.0f, 100.0f * i});
    const PathNodeTree *split = build(column);
    // All x are equal, so only y can split the set. The plane at 450 is the middle of 0 to 900 and
    // halfway between the fifth and the sixth node.
    EXPECT_EQ(split->axis, 1);
    EXPECT_FLOAT_EQ(split->dist, 450.0f);
}

// --- Proximity -----------------------------------------------------------------------------------

TEST_F(PathTest, RadiusQueriesUseTheTreeTypeMaskAndHeight)
{
    for (int i = 0; i < 100; i++)
        AddNode(64.0f * (i % 10), 64.0f * (i / 10));
    // Only the summaries are changed, not the nodes. The query has to take type and height from
    // there for the expected result to come out.
    summaries_[11].typeBits |= PATH_SUMMARY_DONTLINK_BIT;
    summaries_[12].origin[2] = 300.0f;
    summaries_[1].typeBits = 1u << NODE_COVER_STAND;
    Install(std::vector<std::vector<std::pair<int, float>>>(100));
    pathsort_t results[64];
    const float origin[3] = {64.0f, 64.0f, 0.0f};
    // The point is on node 11. A radius of 70 takes in its four neighbours at 64, which are 1, 10,
    // 12 and 21, but not the diagonals at about 90. Node 12 is 300 up and outside the band of 100.
    const int count = Path_NodesInRadius(origin, 70.0f, 100.0f, results, 64, -2);
    std::vector<int> found;
    for (int i = 0; i < count; i++)
        found.push_back(static_cast<int>(Path_NodeIndex(results[i].node)));
    // The indices are sorted first so that the test does not depend on the order in which the tree
    // gives its results.
    std::sort(found.begin(), found.end());
    // 11 is DONTLINK, 12 is too high.
    EXPECT_EQ(found, (std::vector<int>{1, 10, 21}));
    EXPECT_EQ(Path_NodesInRadius(origin, 70.0f, 100.0f, results, 64, 1 << NODE_COVER_STAND), 1);
    // Mask -1 has every bit set and lets node 11 in as well, so the count goes from three to four.
    // Mask -2 lacks the lowest bit and leaves that node out.
    EXPECT_EQ(Path_NodesInRadius(origin, 70.0f, 100.0f, results, 64, -1), 4);
    // All but the raised node's height and distance would fit here, so the limit of 5 is what ends
    // the query and keeps it inside the caller's array.
    EXPECT_EQ(Path_NodesInRadius(origin, 1000.0f, 1000.0f, results, 5, -1), 5);
}

TEST_F(PathTest, NearestNodeOnItsSpotNeedsNoTraceAndHeightBandHolds)
{
    AddNode(0, 0, 0);
    AddNode(500, 0, -200);
    AddNode(1000, 0, 70);
    Install({{{1, 10.0f}}, {{0, 10.0f}}, {{0, 10.0f}}});
    pathsort_t results[64];
    int count = 0;
    const float onSpot[3] = {5.0f, -5.0f, 20.0f};
    EXPECT_EQ(Path_NearestNode(onSpot, results, -2, 192.0f, &count, 64, 0), &nodes_[0]);
    const float aboveLow[3] = {500.0f, 10.0f, 0.0f};
    // Node 1 lies 200 below the point, more than the band of 184. With the point lowered by 120
    // the gap is 80 and the node is found. The next query starts 190 below node 2 and misses it by
    // 6.
    EXPECT_EQ(Path_NodesInRadius(aboveLow, 192.0f, 184.0f, results, 64, -2), 0);
    float lowered[3] = {aboveLow[0], aboveLow[1], aboveLow[2] - 120.0f};
    EXPECT_EQ(Path_NodesInRadius(lowered, 192.0f, 184.0f, results, 64, -2), 1);
    float belowHigh[3] = {1000.0f, 0.0f, -120.0f};
    EXPECT_EQ(Path_NodesInRadius(belowHigh, 192.0f, 184.0f, results, 64, -2), 0);
}

// --- Chains ------------------------------------------------------------------------------------

TEST_F(PathTest, ChainsAreNumberedInTheOrderOfTheirHeads)
{
    // 0 -> 1 -> 2 and 3 -> 4; 5 stands alone.
    const uint16_t a = Name("chain_a"), b = Name("chain_b"), c = Name("chain_c");
    // Each pair is targetname and target, with 0 for none. A node leads to the node whose
    // targetname equals its target.
    const uint16_t names[][2] = {{0, a}, {a, b}, {b, 0}, {0, c}, {c, 0}, {0, 0}};
    for (int i = 0; i < 6; i++)
    {
        pathnode &node = AddNode(100.0f * i, 0);
        node.targetname = names[i][0];
        node.target = names[i][1];
    }
    Path_BuildChains();
    // The columns are chain id, depth and parent. Ids and depths count from 1, so 0 means that the
    // node is in no chain; a head has depth 1 and parent -1.
    const int expected[][3] = {{1, 1, -1}, {1, 2, 0}, {1, 3, 1}, {2, 1, -1}, {2, 2, 3}, {0, 0, -1}};
    for (int i = 0; i < 6; i++)
    {
        EXPECT_EQ(nodes_[i].chainId, expected[i][0]) << i;
        EXPECT_EQ(nodes_[i].chainDepth, expected[i][1]) << i;
        EXPECT_EQ(nodes_[i].chainParent, expected[i][2]) << i;
    }
    EXPECT_EQ(g_pathData.chainNodeCount, 5u);
    // The order array keeps each chain's nodes together and puts the second chain first: 3, 4,
    // then 0. chainOrderOfNode is its inverse, so node 0 gives position 2.
    EXPECT_EQ(g_pathData.chainOrder[0], 3);
    EXPECT_EQ(g_pathData.chainOrder[1], 4);
    EXPECT_EQ(g_pathData.chainOrder[2], 0);
    EXPECT_EQ(g_pathData.chainOrderOfNode[0], 2);
    const float near[3] = {190.0f, 0.0f, 0.0f};
    // The second argument may be any node of the chain to look in. Node 2 at x = 200 is 10 units
    // away. Without such a node there is no chain to look in, and the result is null.
    EXPECT_EQ(Path_NearestChainNode(near, &nodes_[0]), &nodes_[2]);
    EXPECT_EQ(Path_NearestChainNode(near, nullptr), nullptr);
}

TEST_F(PathTest, MalformedChainsAreDropErrors)
{
    const struct
    {
        std::vector<std::pair<uint16_t, uint16_t>> nodes;  // {targetname, target}
        const char *message;
    } cases[] = {
        {{{11, 0}, {0, 11}, {0, 11}}, "multiple nodes target node with name"},
        {{{11, 11}}, "targets itself"},
        {{{11, 12}, {12, 11}}, "found chain loop including node with name"},
    };
    // The numbers 11 and 12 in the cases are positions in this array, because the strings get
    // their real numbers only at run time. The zeros below them stand for no name.
    const uint16_t names[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Name("loop_a"), Name("loop_b")};
    for (const auto &row : cases)
    {
        // Each row builds its own small network, so the nodes of the row before must not count.
        g_pathData.nodeCount = 0;
        for (auto [name, target] : row.nodes)
        {
            pathnode &node = AddNode(0, 0);
            node.targetname = names[name];
            node.target = names[target];
        }
        const CapturedError error = Test_CaptureError([] { Path_BuildChains(); });
        EXPECT_EQ(error.level, ERR_DROP);
        EXPECT_NE(error.message.find(row.message), std::string::npos) << error.message;
    }
}

// --- Claims and disconnects -----------------------------------------------------------------------

TEST_F(PathTest, ClaimsReservationsAndOverlaps)
{
    pathnode &node = AddNode(0, 0);
    pathnode &overlap = AddNode(10, 0);
    // Overlaps are stored as node indices and entered on both sides, so a claim on either node can
    // find the other.
    node.overlapNodes[0] = 1;
    overlap.overlapNodes[0] = 0;
    Install({{}, {}});
    gentity *ents = &g_entities[5];
    Sentient *a = NewSentient(1);
    Sentient *b = NewSentient(1);
    a->ent = &ents[0];
    b->ent = &ents[1];
    ents[1].r.currentOrigin[0] = 500.0f;
    Path_ClaimNode(&node, a);
    EXPECT_EQ(a->node, &node);
    EXPECT_EQ(node.freeTime[0], PATH_CLAIM_FOREVER);
    // Claiming one node counts on its neighbour too, which is how an overlapping node learns that
    // its place is taken. The release below has to bring this count back to 0.
    EXPECT_EQ(overlap.overlapClaimCount, 1);
    EXPECT_TRUE(Path_CanClaimNode(&node, a));
    EXPECT_FALSE(Path_CanClaimNode(&node, b));
    Path_RelinquishNode(a);
    EXPECT_EQ(a->node, nullptr);
    EXPECT_EQ(node.freeTime[0], 0);
    EXPECT_EQ(overlap.overlapClaimCount, 0);
    EXPECT_EQ(overlap.freeTime[0], 0);
    EXPECT_TRUE(Path_CanClaimNode(&node, b));

    // The reservation is aimed at team 2 alone. The sentient of team 1 may still take the node
    // while the one of team 2 has to wait.
    Path_ReserveNodeAgainstTeam(&node, 2);
    Sentient *enemy = NewSentient(2);
    enemy->ent = &ents[1];
    EXPECT_FALSE(Path_CanClaimNode(&node, enemy));
    EXPECT_TRUE(Path_CanClaimNode(&node, b));
    // The clock is moved one millisecond past the end of the reservation. Nothing has to clear it,
    // because the claim check compares its time with level.time.
    level.time += PATH_RESERVE_MS + 1;
    EXPECT_TRUE(Path_CanClaimNode(&node, enemy));
}

// --- Search -------------------------------------------------------------------------------------

TEST_F(PathTest, SearchFindsTheShortestPathOnAGrid)
{
    Grid(5, 5);
    EXPECT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[0], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[0]), (std::vector<int>{0}));
    // The search counter must go up by exactly one for each search. The start and goal being the
    // same node, as above, still gives a valid path of one node.
    const int32_t counter = Path_SearchCounter();
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[24], nullptr, false));
    EXPECT_EQ(Path_SearchCounter(), counter + 1);
    // Node 24 is four steps right and four up, so the path has eight links, nine nodes and a cost
    // of 800.
    EXPECT_EQ(PathTo(&nodes_[24]).size(), 9u);
    EXPECT_FLOAT_EQ(nodes_[24].costSoFar, 800.0f);

    // Equal totals: the most recently inserted entry is expanded first, so
    // the path leaves 0 through its last link (up) before its first (right).
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[6], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[6]), (std::vector<int>{0, 5, 6}));
}

TEST_F(PathTest, BadPlacesAndBusyNegotiationsSteerTheSearch)
{
    // 0 -> 1 -> 3 short, 0 -> 2 -> 3 long.
    AddNode(0, 0);
    AddNode(100, 0);
    AddNode(0, 300);
    AddNode(200, 0);
    // The way over node 1 costs 200 and the one over node 2 costs 600, so the search leaves node 1
    // only for a stated reason.
    Install({{{1, 100.0f}, {2, 300.0f}}, {{3, 100.0f}}, {{3, 300.0f}}, {}});
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[3]), (std::vector<int>{0, 1, 3}));
    // The count is kept per team. Team 1 has to go round, while team 2 still takes the same link
    // in the search after the next.
    nodes_[0].links[0].badPlaceCount[1] = 1;
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[3]), (std::vector<int>{0, 2, 3}));
    ASSERT_TRUE(Path_FindPath(2, &nodes_[0], &nodes_[3], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[3]), (std::vector<int>{0, 1, 3}));
    nodes_[0].links[0].badPlaceCount[1] = 0;

    // Two actor paths use node 1: 2 x 300 extra makes the 400-unit detour cheaper.
    nodes_[1].negotiationUsers = 2;
    // The short way now costs 200 + 2 * 300 = 800 against 600. This is an added cost and no ban:
    // without the other way, node 1 could still be used.
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[3]), (std::vector<int>{0, 2, 3}));
    nodes_[1].negotiationUsers = 0;

    // A negotiation link whose begin node has an overlapping claim is never taken.
    nodes_[1].type = NODE_NEGOTIATION_BEGIN;
    nodes_[3].type = NODE_NEGOTIATION_END;
    // The types are set after the links were installed and negotiationLink is not touched, so the
    // search tells a negotiation by the types of the two nodes.
    nodes_[1].overlapClaimCount = 1;
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[3]), (std::vector<int>{0, 2, 3}));
    // Both ways are now closed, one by the claim and one by the bad place. With the last argument
    // true the search ignores bad places and gets through over node 2; the claimed negotiation
    // stays closed.
    nodes_[0].links[1].badPlaceCount[1] = 1;
    EXPECT_FALSE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, false));
    EXPECT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, true));
}

// Networks installed without the reader's checks: a self-link of -5 (which
// once put the node being expanded back into the open list with its back
// link cleared: a crash), and NaN or infinite distances on the way to a node
// that cannot be reached (a NaN cost once reopened its nodes for ever).
TEST_F(PathTest, SelfLinksAndNonFiniteCostsEndTheSearch)
{
    AddNode(0, 0);
    AddNode(100, 0);
    AddNode(200, 0);
    AddNode(1000, 1000);  // unreachable
    const float inf = std::numeric_limits<float>::infinity();
    Install({{{0, -5.0f}, {1, 100.0f}}, {{1, -5.0f}, {0, 100.0f}, {2, 100.0f}}, {{1, 100.0f}}, {}});
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[2], nullptr, false));
    EXPECT_EQ(PathTo(&nodes_[2]), (std::vector<int>{0, 1, 2}));
    EXPECT_FLOAT_EQ(nodes_[2].costSoFar, 200.0f);
    // No link leads to node 3, so the search has to empty its open list to fail. This is where a
    // node that keeps coming back would hold it for ever.
    EXPECT_FALSE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, false));
    for (const float dist : {std::nanf(""), inf, -inf})
    {
        SCOPED_TRACE(dist);
        Path_ForgetNetwork();
        Install({{{1, dist}}, {{0, 100.0f}, {2, 100.0f}}, {{1, dist}}, {}});
        EXPECT_FALSE(Path_FindPath(1, &nodes_[0], &nodes_[3], nullptr, false));
        // Node 1 can be reached only over a link of non-finite length, yet the result is node 2,
        // the one nearest to the goal. So the nodes behind such a link are still expanded, each a
        // limited number of times.
        EXPECT_EQ(Path_FindPathOrNearest(1, &nodes_[0], &nodes_[3]), &nodes_[2]);
    }
}

// Every variant gives the start node its own cost scale: a scale left by an
// earlier search (here NaN) once made the link back into the start look
// shorter, so that the start took a parent.
TEST_F(PathTest, TheStartNodeTakesItsCostScaleInEverySearch)
{
    Grid(3, 1);
    nodes_[0].costScale = std::nanf("");
    ASSERT_TRUE(Path_FindPath(1, &nodes_[0], &nodes_[2], nullptr, false));
    // A start node with a parent would close the parent links into a ring, and a walk such as
    // PathTo would not end. Node 1 links back to node 0, so the search does test this.
    EXPECT_EQ(Path_SearchParent(&nodes_[0]), nullptr);
    EXPECT_EQ(nodes_[0].costSoFar, 0.0f);
    EXPECT_EQ(nodes_[0].costScale, 1.0f);
    EXPECT_FLOAT_EQ(nodes_[2].costSoFar, 200.0f);
}

TEST_F(PathTest, OrNearestAndClosestReachableEndOnTheBestExpandedNode)
{
    Grid(3, 1);
    // The node is added after Grid has installed the links, so no link leads to it or away from
    // it.
    AddNode(1000, 1000);  // unreachable
    pathnode *nearest = Path_FindPathOrNearest(1, &nodes_[0], &nodes_[3]);
    EXPECT_EQ(nearest, &nodes_[2]);
    const float point[3] = {190.0f, 0.0f, 0.0f};
    EXPECT_EQ(Path_FindClosestReachableNode(1, &nodes_[0], point), &nodes_[2]);
    const float high[3] = {190.0f, 0.0f, 200.0f};
    // The point is 200 above the nodes. Node 2 is still the closest seen from above, but it no
    // longer qualifies, and the search falls back to the start node.
    EXPECT_EQ(Path_FindClosestReachableNode(1, &nodes_[0], high), &nodes_[0]);
}
}  // namespace

namespace
{
using Pairs = std::vector<std::pair<const char *, const char *>>;

// A spawn block of key/value pairs.
struct Block
{
    SpawnVarSet set{};
    explicit Block(const std::vector<std::pair<const char *, const char *>> &pairs)
    {
        set.numSpawnVars = static_cast<int32_t>(pairs.size());
        for (size_t i = 0; i < pairs.size(); i++)
        {
            set.spawnVars[i][0] = pairs[i].first;
            set.spawnVars[i][1] = pairs[i].second;
        }
        // The set is marked valid only once all its pairs are in. The pairs must fit the set's
        // array, as the loop does not check that.
        set.spawnVarsValid = 1;
    }
};

TEST_F(PathTest, SpawnedNodesTakeTheirKeysAndTheirTypesFixedFlags)
{
    // A yaw of -90 is stored as 270. PNF_ANGLESVALID is set only where an angles key is given.
    // Turret and negotiation end take their fixed flags in place of the given ones, the key "type"
    // does not override the classname, and "SpawnFlags" is read in spite of its capitals. Flags 28
    // forbid every stance and are dropped with a warning.
    const struct
    {
        const char *classname;
        std::vector<std::pair<const char *, const char *>> keys;
        float yaw;
        uint16_t flags;
        int type;
    } cases[] = {
        {"node_pathnode", {{"origin", "1 2 3"}, {"angles", "0 -90 0"}}, 270.0f, PNF_ANGLESVALID, NODE_PATHNODE},
        {"node_pathnode", {{"origin", "1 2 3"}}, 0.0f, 0, NODE_PATHNODE},
        {"node_cover_stand", {{"spawnflags", "4"}}, 0.0f, 0, NODE_COVER_STAND},
        {"node_pathnode", {{"SpawnFlags", "28"}}, 0.0f, 0, NODE_PATHNODE},
        {"node_turret", {{"spawnflags", "8"}}, 0.0f, PNF_PRIORITY, NODE_TURRET},
        {"node_negotiation_end", {{"spawnflags", "1"}, {"type", "3"}}, 0.0f, PNF_NOTCHAIN, NODE_NEGOTIATION_END},
    };
    for (const auto &row : cases)
    {
        g_pathData.nodeCount = 0;
        Block block(row.keys);
        PrintCapture capture;
        SP_PathNode(&block.set, row.classname);
        const std::string printed = capture.Text();
        ASSERT_EQ(g_pathData.nodeCount, 1u) << row.classname;
        const pathnode &node = nodes_[0];
        EXPECT_FLOAT_EQ(node.angles, row.yaw) << row.classname;
        EXPECT_EQ(node.spawnflags, row.flags) << row.classname;
        EXPECT_EQ(node.type, row.type) << row.classname;
        // The row with flags 28 is told by its first value, so every row needs at least one key.
        // The warning must appear for that row and for no other.
        const bool noStances = row.keys[0].second == std::string("28");
        EXPECT_EQ(printed.find("has no allowed stances; allowing all instead") != std::string::npos, noStances);
    }
    const CapturedError error = Test_CaptureError([] {
        Block block(Pairs{});
        SP_PathNode(&block.set, "node_nothing");
    });
    EXPECT_NE(error.message.find("node_nothing doesn't have a spawn function"), std::string::npos);
}

TEST_F(PathTest, ANodeKeyOfNoFiniteNumberEndsTheMap)
{
    // One key of each kind gets a value that parses as a number but is not finite. A single such
    // coordinate would make every later distance useless, so the spawn ends in an error.
    for (const Pairs &keys : {Pairs{{"origin", "nan 0 0"}}, Pairs{{"angles", "0 inf 0"}}, Pairs{{"radius", "-inf"}}})
    {
        Block block(keys);
        const CapturedError error = Test_CaptureError([&] { Path_SpawnNode(&block.set, NODE_PATHNODE); });
        EXPECT_TRUE(error.raised) << keys[0].first;
        EXPECT_NE(error.message.find("is not a finite number"), std::string::npos) << error.message;
    }
}

TEST_F(PathTest, TheNodeAfterTheLimitIsRefusedWithItsCount)
{
    // Only the count is raised; no nodes are added. The spawn therefore has to refuse before it
    // touches a slot, and the count must stay as it is. The message gives the number it would have
    // become, 8192 + 1.
    g_pathData.nodeCount = PATH_MAX_NODES;
    Block block(Pairs{{"origin", "0 0 0"}});
    PrintCapture capture;
    Path_SpawnNode(&block.set, NODE_PATHNODE);
    EXPECT_EQ(g_pathData.nodeCount, static_cast<uint32_t>(PATH_MAX_NODES));
    EXPECT_NE(capture.Text().find("PATH_MAX_NODES (8192) exceeded.  Nodecount: 8193\n"), std::string::npos);
}
}  // namespace

namespace
{
TEST_F(PathTest, APlayersNearestNodeIsCachedUntilItWalksMoreThanAHundredUnits)
{
    AddNode(0, 0);
    AddNode(101, 0);
    AddNode(60, 300);
    Install({{{1, 101.0f}}, {{0, 101.0f}}, {{0, 300.0f}}});
    gentity &player = g_entities[3];
    GameClient client{};
    player.client = &client;
    player.s.number = 3;
    Sentient *sentient = NewSentient(2);
    sentient->ent = &player;
    // The first call fills the cache with node 0 and the position it was found from. The distance
    // walked is measured from that position.
    EXPECT_EQ(Sentient_NearestNode(sentient), &nodes_[0]);
    EXPECT_EQ(sentient->cachedNodeApprox, 0);
    // 100 units away, on node 1's spot: still the cached node.
    player.r.currentOrigin[0] = 100.0f;
    EXPECT_EQ(Sentient_NearestNode(sentient), &nodes_[0]);
    // 101 units: a new search.
    player.r.currentOrigin[0] = 101.0f;
    EXPECT_EQ(Sentient_NearestNode(sentient), &nodes_[1]);
    // A new search also moves the cached position, so the next hundred units count from here.
    EXPECT_FLOAT_EQ(sentient->cachedNodePos[0], 101.0f);

    // Moving every frame: the cache is dropped once per second, staggered by
    // the entity number (50 x 3 + time a multiple of 1000).
    int trueAt = -1;
    // Twenty frames of 50 ms cover exactly one second, so the drop must come once. For entity 3 it
    // is due when 150 + time is a multiple of 1000: 10850 + 150 = 11000. The -1 check fails if it
    // comes a second time.
    for (int t = 10000; t < 11000; t += 50)
    {
        level.time = t;
        if (Sentient_UpdateMoved(sentient, true))
        {
            EXPECT_EQ(trueAt, -1);
            trueAt = t;
        }
    }
    EXPECT_EQ(trueAt, 10850);
}
}  // namespace

namespace
{
TEST_F(PathTest, FootstepsComeEveryFiveHundredMillisecondsOfGroundMovement)
{
    auto state = std::make_unique<ActorPhysicsState>();
    ActorPhysics_Init(state.get());
    state->entityNum = 90;
    state->physicsMode = AIPHYS_NORMAL_RELATIVE;
    // 50 ms a think: the timer reaches 500 on the tenth and keeps the rest.
    for (int think = 1; think <= 12; think++)
    {
        Actor_PostPhysics(state.get());
        // After ten thinks 500 becomes 0, and twelve leave 100. The timer is therefore not 0 when
        // the airborne case below has to clear it.
        EXPECT_EQ(state->footstepTimer, (50 * think) % 500) << think;
    }
    // Airborne, or in a mode without ground: the timer is cleared.
    state->groundEntityNum = 1023;
    Actor_PostPhysics(state.get());
    EXPECT_EQ(state->footstepTimer, 0);
    // The ground is put back before the mode changes, so each check has a single cause for the
    // cleared timer. The 300 below is needed for the same reason, since the timer is 0 already.
    state->groundEntityNum = 1022;
    state->physicsMode = AIPHYS_NOCLIP;
    state->footstepTimer = 300;
    Actor_PostPhysics(state.get());
    EXPECT_EQ(state->footstepTimer, 0);
    // A dead actor's timer stays.
    state->physicsMode = AIPHYS_NORMAL_RELATIVE;
    state->footstepTimer = 300;
    state->alive = 0;
    Actor_PostPhysics(state.get());
    EXPECT_EQ(state->footstepTimer, 300);
}

TEST_F(PathTest, AnActorRestingOnTheWorldWithoutAMoveStaysPutWithNoVelocity)
{
    auto state = std::make_unique<ActorPhysicsState>();
    ActorPhysics_Init(state.get());
    state->origin[0] = 12.0f;
    // A velocity without a delta is no move. The call must clear it, along with the old touches,
    // and leave the origin alone.
    state->velocity[0] = 40.0f;
    state->touchCount = 3;
    EXPECT_EQ(Actor_Physics(state.get()), 1);  // no trace is needed
    EXPECT_FLOAT_EQ(state->origin[0], 12.0f);
    EXPECT_FLOAT_EQ(state->velocity[0], 0.0f);
    EXPECT_EQ(state->touchCount, 0);
    EXPECT_EQ(state->bumpEntityNum, 1023);
    // Noclip moves by the delta without collision.
    state->physicsMode = AIPHYS_NOCLIP;
    state->delta[2] = 5.0f;
    Actor_Physics(state.get());
    EXPECT_FLOAT_EQ(state->origin[2], 5.0f);
}
}  // namespace

namespace
{
// A line of five nodes 100 apart along x, linked both ways.
void Line(const std::function<pathnode &(float, float)> &add,
          const std::function<void(const std::vector<std::vector<std::pair<int, float>>> &, const uint8_t *)> &install,
          const uint8_t *vis)
{
    // Adding and installing come in as functions because those members of the fixture are
    // protected and this is a free function. Links go to the lower neighbour first, then to the
    // higher one.
    std::vector<std::vector<std::pair<int, float>>> links(5);
    for (int i = 0; i < 5; i++)
    {
        add(100.0f * i, 0.0f);
        if (i > 0)
            links[i].push_back({i - 1, 100.0f});
        if (i < 4)
            links[i].push_back({i + 1, 100.0f});
    }
    install(links, vis);
}

// Sets the direct-sight bit of two nodes of an n-node table.
void SetSight(uint8_t *vis, int n, int a, int b)
{
    // Ordering the two makes the argument order irrelevant. For n = 5 and nodes 2 and 4 the bit is
    // 4 + 5 * 2 = 14, which is bit 6 of byte 1. The nodes must differ: an equal pair would hit a
    // bit that belongs to potential visibility.
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int bit = hi + n * lo;
    vis[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
}

TEST_F(PathTest, PlanesAndCylindersBoundTheSearch)
{
    Grid(3, 3);
    const int team = AI_TEAM_AXIS;
    // Only column x = 0 lies inside x <= 50.
    const float normals[1][2] = {{1.0f, 0.0f}};
    const float dists[1] = {50.0f};
    // A node is inside if normal * position <= dist in x and y. Here that is x <= 50, which leaves
    // nodes 0, 3 and 6.
    const PathPlanes planes{normals, dists, 1};
    pathnode *found = Path_FindPathWithPlanes(team, &nodes_[0], &nodes_[6], nullptr, planes, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(PathTo(found), (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(Path_FindPathWithPlanes(team, &nodes_[0], &nodes_[8], nullptr, planes, false), nullptr);
    // Node 2 is at x = 200, so this search starts outside the plane. It gives null even though its
    // goal is inside.
    EXPECT_EQ(Path_FindPathWithPlanes(team, &nodes_[2], &nodes_[6], nullptr, planes, false), nullptr);
    // A bad place on 0 -> 3 leaves a detour only outside the plane.
    for (int k = 0; k < nodes_[0].totalLinkCount; k++)
    {
        if (nodes_[0].links[k].nodeNum == 3)
            nodes_[0].links[k].badPlaceCount[team] = 1;
    }
    EXPECT_EQ(Path_FindPathWithPlanes(team, &nodes_[0], &nodes_[6], nullptr, planes, false), nullptr);
    EXPECT_NE(Path_FindPathWithPlanes(team, &nodes_[0], &nodes_[6], nullptr, planes, true), nullptr);
    EXPECT_TRUE(Path_FindPath(team, &nodes_[0], &nodes_[6], nullptr, false));

    // A cylinder of radius 150 around the start admits (100, 100) but not (200, 200).
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    const float near[3] = {100.0f, 100.0f, 0.0f};
    const float far[3] = {200.0f, 200.0f, 0.0f};
    // Node 4 is about 141 from the centre and node 8 about 283, against a radius of 150. A
    // negative height leaves no node inside, not even those level with the centre.
    EXPECT_EQ(Path_FindPathInCylinderNoPlanes(team, &nodes_[0], near, centre, 150.0f, 10.0f), &nodes_[4]);
    EXPECT_EQ(Path_FindPathInCylinderNoPlanes(team, &nodes_[0], far, centre, 150.0f, 10.0f), nullptr);
    EXPECT_EQ(Path_FindPathInCylinderNoPlanes(team, &nodes_[0], near, centre, 150.0f, -1.0f), nullptr);
    const float wide[1] = {150.0f};
    const PathPlanes widePlanes{normals, wide, 1};
    EXPECT_EQ(Path_FindPathInCylinder(team, &nodes_[0], near, centre, 150.0f, 10.0f, widePlanes), &nodes_[4]);
    // Both limits apply together. Node 4 at x = 100 is within the plane at 150 but beyond the one
    // at 50, though the cylinder admits it each time.
    EXPECT_EQ(Path_FindPathInCylinder(team, &nodes_[0], near, centre, 150.0f, 10.0f, planes), nullptr);
}

TEST_F(PathTest, FleeingEndsAtTheFarthestNodeUnlessItSeesTheStart)
{
    std::vector<uint8_t> vis(Path_VisBytes(5) + 1, 0);
    const auto add = [this](float x, float y) -> pathnode & { return AddNode(x, y); };
    const auto install = [this](const std::vector<std::vector<std::pair<int, float>>> &links, const uint8_t *v) {
        Install(links, v);
    };
    Line(add, install, vis.data());
    const float from[3] = {0.0f, 0.0f, 0.0f};
    const float normals[1][2] = {{1.0f, 0.0f}};
    const float dists[1] = {1000.0f};
    const float narrow[1] = {250.0f};
    // R 300 is reached at node 3; R 1000 is never reached.
    EXPECT_EQ(Path_FindPathAway(AI_TEAM_AXIS, &nodes_[0], from, 300.0f, PathPlanes{normals, dists, 1}), &nodes_[3]);
    EXPECT_EQ(Path_FindPathAway(AI_TEAM_AXIS, &nodes_[0], from, 1000.0f, PathPlanes{normals, dists, 1}), &nodes_[4]);
    EXPECT_EQ(Path_FindPathAway(AI_TEAM_AXIS, &nodes_[0], from, 1000.0f, PathPlanes{normals, narrow, 1}), &nodes_[2]);
    EXPECT_EQ(Path_FindPathAwayNoPlanes(AI_TEAM_AXIS, from, from, 1000.0f), &nodes_[4]);

    // The farthest node in sight of the start is refused with planes only.
    g_pathData = PathData{};
    // Clearing the path data also drops the pointers to the test's own storage, so they are put
    // back before Line adds its nodes again from index 0.
    g_pathData.nodes = nodes_.data();
    g_pathData.summaries = summaries_.data();
    Path_ForgetNetwork();
    SetSight(vis.data(), 5, 0, 4);
    Line(add, install, vis.data());
    EXPECT_EQ(Path_FindPathAway(AI_TEAM_AXIS, &nodes_[0], from, 1000.0f, PathPlanes{normals, dists, 1}), nullptr);
    EXPECT_EQ(Path_FindPathAwayNoPlanes(AI_TEAM_AXIS, from, from, 1000.0f), &nodes_[4]);
}

// Stands for a goal area in the search below: of the five nodes, only 0 and 1 are inside. The
// second argument is the caller's data, which this test does not need.
bool BelowX150(const pathnode *node, void *) { return node->origin[0] < 150.0f; }

TEST_F(PathTest, SightSearchesEndAtANodeThatSeesTheGoalNode)
{
    std::vector<uint8_t> vis(Path_VisBytes(5) + 1, 0);
    // Of all pairs only 2 and 4 see each other, so a search for sight of node 4 can end only at
    // node 2 or at node 4 itself.
    SetSight(vis.data(), 5, 2, 4);
    Line([this](float x, float y) -> pathnode & { return AddNode(x, y); },
         [this](const std::vector<std::vector<std::pair<int, float>>> &links, const uint8_t *v) { Install(links, v); },
         vis.data());
    const float start[3] = {0.0f, 0.0f, 0.0f};
    const float goal[3] = {400.0f, 0.0f, 0.0f};
    // The distance limit is given squared. Within 250 of the goal are nodes 2, 3 and 4, and node 2
    // is the first of them on the way that sees node 4.
    EXPECT_EQ(Path_FindPathToSightInGoal(AI_TEAM_AXIS, start, goal, &nodes_[4], 250.0f * 250.0f, nullptr, nullptr),
              &nodes_[2]);
    // Within 150 of the goal only nodes 3 and 4 qualify, and only 4 sees itself.
    EXPECT_EQ(Path_FindPathToSightInGoal(AI_TEAM_AXIS, start, goal, &nodes_[4], 150.0f * 150.0f, nullptr, nullptr),
              &nodes_[4]);
    // A goal area that ends before node 2 leaves nothing to reach.
    EXPECT_EQ(Path_FindPathToSightInGoal(AI_TEAM_AXIS, start, goal, &nodes_[4], 250.0f * 250.0f, BelowX150, nullptr),
              nullptr);
    const float normals[1][2] = {{1.0f, 0.0f}};
    const float dists[1] = {1000.0f};
    EXPECT_EQ(Path_FindPathToSightOfNode(AI_TEAM_AXIS, start, PathPlanes{normals, dists, 1}, goal, &nodes_[4],
                                         250.0f * 250.0f, nullptr, nullptr),
              &nodes_[2]);

    // The node seeing a sentient: searched from the searcher's nearest node.
    Sentient *seen = NewSentient(AI_TEAM_ALLIES);
    Sentient *searcher = NewSentient(AI_TEAM_AXIS);
    seen->ent = &g_entities[10];
    searcher->ent = &g_entities[11];
    Math_CopyVec3(goal, g_entities[10].r.currentOrigin);
    Math_CopyVec3(start, g_entities[11].r.currentOrigin);
    // No positions or nodes are passed in. Both ends come from the entities: the nearest node to
    // the searcher is 0, and the one to be seen from is 4.
    EXPECT_EQ(Path_FindNodeSeeing(AI_TEAM_AXIS, seen, searcher), &nodes_[2]);
}

TEST_F(PathTest, ReleasesWithAReservationKeepTheOwnerUntilTheirTime)
{
    AddNode(0.0f, 0.0f);
    Sentient *a = NewSentient(AI_TEAM_AXIS);
    Sentient *b = NewSentient(AI_TEAM_AXIS);
    struct Row
    {
        int delay;  // -1: the standard reservation
        int32_t freeTime;
        bool ownerKept;
    };
    // The free time is the level time of 10000 plus the delay: 2000 gives 12000, and the standard
    // reservation adds 5000. A delay of 0 or less releases the node at once and forgets the owner.
    const Row rows[] = {{2000, 12000, true}, {-1, 15000, true}, {0, 0, false}, {-5, 0, false}};
    for (const Row &row : rows)
    {
        Path_ClaimNode(&nodes_[0], a);
        if (row.delay == -1)
            Path_RelinquishNodeReserved(a);
        else
            Path_RelinquishNodeWithDelay(a, row.delay);
        // The sentient lets go of the node in every case. What a reservation keeps is the owner on
        // the node's side, so the former owner may come back while another has to wait.
        EXPECT_EQ(a->node, nullptr);
        EXPECT_EQ(nodes_[0].freeTime[0], row.freeTime) << row.delay;
        EXPECT_EQ(Path_NodeOwner(&nodes_[0]) == a, row.ownerKept) << row.delay;
        EXPECT_EQ(Path_CanClaimNode(&nodes_[0], b), !row.ownerKept) << row.delay;
        EXPECT_TRUE(Path_CanClaimNode(&nodes_[0], a));
        Path_RelinquishNode(a);
    }
}

TEST_F(PathTest, ATurretNodeWithoutATurretFacesTheDefaultArc)
{
    pathnode &node = AddNode(0.0f, 0.0f, 0.0f, NODE_TURRET);
    node.turretEntNum = -1;
    float minYaw = 0.0f, maxYaw = 0.0f;
    EXPECT_FALSE(Path_TurretNodeHasTurret(&node));
    Path_TurretNodeYawArc(&node, &minYaw, &maxYaw);
    // The default arc is 90 degrees wide and passes through 0, so its lower end, 315, is the
    // larger number. Code that uses the arc must allow for that.
    EXPECT_FLOAT_EQ(minYaw, 315.0f);
    EXPECT_FLOAT_EQ(maxYaw, 45.0f);
    // An entity without turret data is no turret either.
    node.turretEntNum = 12;
    g_entities[12].r.inUse = 1;
    EXPECT_FALSE(Path_TurretNodeHasTurret(&node));
}

// A sentient whose entity is gone gives its node up to the one it hands it
// to, which then holds it; the giver keeps no node.
TEST_F(PathTest, AClaimedNodeIsHandedOnToAnotherSentient)
{
    pathnode &node = AddNode(0.0f, 0.0f);
    Sentient *giver = NewSentient(AI_TEAM_AXIS);
    Sentient *taker = NewSentient(AI_TEAM_AXIS);
    // Giving without having a node is allowed and leaves the taker as it was.
    Sentient_GiveClaimedNode(giver, taker);
    EXPECT_EQ(taker->node, nullptr);
    Path_ClaimNode(&node, giver);
    Sentient_GiveClaimedNode(giver, taker);
    EXPECT_EQ(giver->node, nullptr);
    EXPECT_EQ(taker->node, &node);
    EXPECT_EQ(Path_NodeOwner(&node), taker);
    EXPECT_EQ(node.freeTime[0], PATH_CLAIM_FOREVER);
}

// A bad place's sector: the node's 2D distance less 15 within the radius of
// 0, inside the height band and the yaw arc.
TEST_F(PathTest, NodesInACylinderSectorCountFifteenUnitsOfTheirDistanceOff)
{
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    struct Row
    {
        float x, y, z;
        bool inside;
    };
    // The last three rows are 30 units away and count as 15, well within 20. The arc alone or the
    // height alone decides them.
    const Row rows[] = {
        {34.0f, 0.0f, 0.0f, true},    // 34 - 15 = 19 <= 20
        {36.0f, 0.0f, 0.0f, false},   // 21 > 20
        {0.0f, 30.0f, 0.0f, true},    // yaw 90 lies in (-45, 135)
        {-30.0f, 0.0f, 0.0f, false},  // yaw 180 does not
        {30.0f, 0.0f, 11.0f, false},  // above the band of 10
    };
    for (const Row &row : rows)
    {
        g_pathData.nodeCount = 0;
        const pathnode &node = AddNode(row.x, row.y, row.z);
        EXPECT_EQ(Path_NodeInCylinderSector(&node, centre, 20.0f, -45.0f, 135.0f, 10.0f), row.inside)
            << row.x << " " << row.y << " " << row.z;
    }
    g_pathData.nodeCount = 0;
    AddNode(0.0f, 0.0f, 0.0f, NODE_PATHNODE);
    AddNode(0.0f, 0.0f, 0.0f, NODE_COVER_LEFT);
    AddNode(0.0f, 0.0f, 0.0f, NODE_PATHNODE);
    // A type mask has one bit for each type, at the position of its number. The walk skips node 1,
    // which is of another type, and returns null after the last match.
    const uint32_t pathMask = 1u << NODE_PATHNODE;
    EXPECT_EQ(Path_FirstNodeOfTypes(pathMask), &nodes_[0]);
    EXPECT_EQ(Path_NextNodeOfTypes(&nodes_[0], pathMask), &nodes_[2]);
    EXPECT_EQ(Path_NextNodeOfTypes(&nodes_[2], pathMask), nullptr);
    EXPECT_TRUE(Path_IsNthNode(&nodes_[1], 1));
}
}  // namespace
